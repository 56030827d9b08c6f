// The XML form of source definitions: the SOURCE element with its field tree, typed attribute
// values and attached objects, how import rebuilds a source and its database definition from it,
// the resolution of foreign keys once every source of the document exists, and the repair of XML
// sources of older releases.

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/export/ieutils.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tstxml.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/impreaders.h"
#include "reposit/xml/xmliewrp.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// The children a definition holds once, one bit each of its read-once mark.
enum : uint32_t {
    // Each value must be a separate bit because readOnce keeps them in one mark; another child
    // read once would take 8.
    kTsrcxmlOnceFlatFile = 1,
    kTsrcxmlOnceXmlInfo = 2,
    kTsrcxmlOnceSeblInfo = 4,
};

using stxml::addElement;
using stxml::failImport;
using stxml::msgText;

// Element ids of the vocabulary.
enum : int {
    TSRCXML_XE_DBD = 12,
    TSRCXML_XE_ERPSRCINFO = 17,
    TSRCXML_XE_FIELDATTRIBUTE = 18,
    TSRCXML_XE_FLATFILE = 23,
    TSRCXML_XE_GROUP = 29,
    TSRCXML_XE_METADATAEXTENSION = 43,
    TSRCXML_XE_SEBLSRCINFO = 87,
    TSRCXML_XE_SOURCE = 95,
    TSRCXML_XE_SOURCEFIELD = 97,
    TSRCXML_XE_TABLEATTRIBUTE = 101,
    TSRCXML_XE_XMLINFO = 123,
};

// Attribute ids of the vocabulary.
enum : int {
    TSRCXML_XA_BUSINESSNAME = 9,
    TSRCXML_XA_CRCVALUE = 28,
    TSRCXML_XA_DATABASE_SUBTYPE = 32,
    TSRCXML_XA_DATABASETYPE = 33,
    TSRCXML_XA_DATATYPE = 34,
    TSRCXML_XA_DBDNAME = 38,
    TSRCXML_XA_DESCRIPTION = 45,
    TSRCXML_XA_FIELDNUMBER = 74,
    TSRCXML_XA_FIELDTYPE = 75,
    TSRCXML_XA_GROUP = 98,
    TSRCXML_XA_HIDDEN = 100,
    TSRCXML_XA_IBMCOMP = 103,
    TSRCXML_XA_KEYTYPE = 136,
    TSRCXML_XA_LENGTH = 139,
    TSRCXML_XA_LEVEL = 140,
    TSRCXML_XA_NAME = 165,
    TSRCXML_XA_NULLABLE = 169,
    TSRCXML_XA_OBJECTVERSION = 173,
    TSRCXML_XA_OCCURS = 175,
    TSRCXML_XA_OFFSET = 176,
    TSRCXML_XA_OWNERNAME = 187,
    TSRCXML_XA_PHYSICALLENGTH = 201,
    TSRCXML_XA_PHYSICALOFFSET = 202,
    TSRCXML_XA_PICTURETEXT = 203,
    TSRCXML_XA_PRECISION = 211,
    TSRCXML_XA_REDEFINES = 218,
    TSRCXML_XA_REFERENCEDDBD = 225,
    TSRCXML_XA_REFERENCEDFIELD = 226,
    TSRCXML_XA_REFERENCEDTABLE = 227,
    TSRCXML_XA_SCALE = 253,
    TSRCXML_XA_SHIFTSTATE = 265,
    TSRCXML_XA_USAGE = 346,
    TSRCXML_XA_USAGE_FLAGS = 347,
    TSRCXML_XA_VALUE = 351,
    TSRCXML_XA_VERSIONNUMBER = 357,
};

// Numbers for msgText and qvGetMsg. Some end the import through failImport, while others are only
// warnings after which reading goes on, so how a number is reported matters as much as its text.
enum : int {
    TSRCXML_MSG_UNKNOWN_GROUP = 32022,
    TSRCXML_MSG_NO_ODBC_TYPE = 32023,
    TSRCXML_MSG_BAD_INT_ATTRIBUTE = 32025,
    MSG_NO_REFERENCED_FIELD_IMPORT = 32026,
    MSG_NO_REFERENCED_SOURCE = 32027,
    MSG_TYPE_WITHOUT_GROUPS = 32028,
    TSRCXML_MSG_IDS_FAILED = 32030,
    TSRCXML_MSG_UNKNOWN_DATATYPE = 32038,
    TSRCXML_MSG_MISSING_ATTRIBUTE = 32056,
    TSRCXML_MSG_NO_DEFAULT_FIELDS = 32057,
    TSRCXML_MSG_NO_NATIVE_TYPE_NAME = 32060,
    TSRCXML_MSG_NO_REFERENCED_FIELD = 32061,
    TSRCXML_MSG_NO_ATTRIBUTE_NAME = 32062,
    TSRCXML_MSG_GROUP_ID_UNKNOWN = 32066,
    TSRCXML_MSG_NO_TABLE_ATTRIBUTES = 32067,
    TSRCXML_MSG_NO_FIELD_ATTRIBUTES = 32069,
    MSG_UNKNOWN_USAGE = 32103,
    TSRCXML_MSG_UNKNOWN_DB_TYPE = 32111,
    MSG_BAD_SIGN_FLAGS = 32118,
    MSG_BAD_OCCURS = 32173,
    TSRCXML_MSG_BAD_NUMBER = 32174,
    TSRCXML_MSG_NO_FLAT_FILE = 32267,
    TSRCXML_MSG_BAD_PICTURE = 32268,
    MSG_NO_KEY_TYPES = 32344,
    MSG_UPGRADE_FAILED = 32355,
    MSG_NO_DBD_NAME = 62030,
};

constexpr int kTsrcxmlReferenceLevel = 11;
constexpr uint32_t kTsrcxmlSourceObjectType = 1;
constexpr uint32_t kSourceSide = 1;
// validateField exempts this same type from the precision range by writing 12 directly, so the two
// places belong together.
constexpr uint32_t kXMLType = 12;
constexpr uint32_t kIdocType = 11;
constexpr uint32_t kIdocSubType = 12;
constexpr uint32_t kShiftAttribute = 24;  // shift-sensitive data without shift code
// All 32 bits set. Sign flags added with a bitwise or cannot change it, so it can still be
// recognized after they are merged in.
constexpr uint32_t kUnknownUsage = 0xFFFFFFFFu;

// Database types whose SOURCE carries an empty checksum for the document writer to fill.
constexpr uint32_t kTsrcxmlChecksumTypes[] = {0, 10, 11, 12, 13, 14};

// A null repository gives a null registry, which lets callers cover both cases with one test.
NRTS* tsrcxmlRegistryOf(TRepositoryBase* repository) {
    return repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
}

// Flat files of these types keep their shift data in the fields, not the description.
int flatFileFlag(uint32_t dbType) {
    return dbType == 0 || dbType == 7 ? 0 : 1;
}

// The result of the lookup is dereferenced at once, so an id passed here must exist in the
// vocabulary.
const QvUString& tsrcxmlAttrName(int id) {
    return *getAttributeName(id);
}

}  // namespace

// ==== export ====

int TRepSource::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // Returns 0 on success and -1 on failure. The children are written in an order that import
    // depends on: the file description comes before the table attributes, because the shift
    // attribute is copied into it, and groups come before fields, which look their group up by
    // name while being read.
    if (!QVASSERT(parent != nullptr)) return -1;
    NRTS* registry = tsrcxmlRegistryOf(m_repository);
    TXMLNode node = addElement(*parent, TSRCXML_XE_SOURCE, newNode);
    if (!QVASSERT(m_dbd != nullptr) || !QVASSERT(registry != nullptr)) return -1;
    const uint32_t type = m_dbd->getDbType();
    // A shortcut is written under its own name and comments, and the database definition then goes
    // by the name of its shortcut too. validate keeps this pair consistent: both are shortcuts or
    // neither is.
    node.setAttribute(TSRCXML_XA_NAME, m_shortcut != nullptr ? m_shortcut->m_name : m_name);
    if (m_shortcut != nullptr) {
        TRepShortCut* dbdShortcut = m_dbd->getShortcutObject();
        node.setAttribute(TSRCXML_XA_DBDNAME,
                          QVASSERT(dbdShortcut != nullptr) ? dbdShortcut->m_name : QvUString());
    } else {
        node.setAttribute(TSRCXML_XA_DBDNAME, m_dbd->getName());
    }
    node.setAttribute(TSRCXML_XA_BUSINESSNAME, m_businessName);
    node.setAttribute(TSRCXML_XA_OBJECTVERSION, m_dbd->getCurObjVersion());
    node.setAttribute(TSRCXML_XA_DESCRIPTION, m_shortcut != nullptr ? m_shortcut->m_comments : m_description);
    node.setAttribute(TSRCXML_XA_OWNERNAME, m_ownerName);
    if (type == 0) node.setBoolAttribute(TSRCXML_XA_IBMCOMP, m_ibmComp != 0 ? 1 : 0);
    node.setAttribute(TSRCXML_XA_DATABASETYPE, registry->getDBName(type));
    node.setAttribute(TSRCXML_XA_VERSIONNUMBER, getVersionNumber(0));
    // The subtype is left out for types that have none, and import reads a missing one as no
    // change to the subtype.
    if (registry->dbTypeHasSubTypes(type, kSourceSide))
        node.setAttribute(TSRCXML_XA_DATABASE_SUBTYPE,
                          registry->getDBSubTypeName(type, m_dbd->getDbSubType()));
    for (uint32_t t : kTsrcxmlChecksumTypes)
        if (type == t) node.setAttribute(TSRCXML_XA_CRCVALUE, QvUString());

    if (m_flatFile != nullptr && usesFlatFile() &&
        stxml::exportFlatFileInfo(m_flatFile, node, flatFileFlag(type)) != 0)
        return -1;
    if (m_xmlInfo != nullptr && m_xmlInfo->exportXMLNode(&node, context, nullptr) != 0) return -1;
    if (m_seblInfo != nullptr) {
        TXMLNode erp = addElement(node, TSRCXML_XE_ERPSRCINFO, nullptr);
        // The context points at this source only while the nested information is written. The
        // previous parent is put back before the result is tested, so that a failure does not
        // leave the context changed either.
        TRepositObject* previous = context.getParentObject();
        context.setParentObject(this);
        const int result = m_seblInfo->exportXMLNode(&erp, context, nullptr);
        context.setParentObject(previous);
        if (result != 0) return -1;
    }
    if (m_groups != nullptr) {
        for (TTableGroup* group : *m_groups) {
            // A deleted group would come back to life on import.
            if (!QVASSERT(group != nullptr) || group->isDeleted()) continue;
            if (group->exportXMLNode(&node, context, nullptr) != 0) return -1;
        }
    }
    if (exportTableAttributes(node, context) != 0) return -1;
    // The offsets, lengths, levels and numbers written must be those of the current layout.
    m_dbd->fixOffsets(nullptr);
    // One call writes the whole top level, since the first field goes on to write its siblings and
    // each field writes its own children.
    if (m_firstField != nullptr && m_firstField->exportXMLNode(&node, context, nullptr) != 0) return -1;
    // Hidden fields are written after the tree, one by one. Since exportXMLNode also follows
    // sibling links, a hidden field must have none, or its followers would be written again;
    // handleElement clears the link before listing one.
    if (m_hiddenFields != nullptr)
        for (TSourceField* f : *m_hiddenFields)
            if (QVASSERT(f != nullptr) && f->exportXMLNode(&node, context, nullptr) != 0) return -1;
    return exportMetaExtensions(node, context);
}

// Writes this field and all siblings behind it, so it is meant for the head of a list. To write
// one field with its children, use exportSourceField.
int TSourceField::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (exportSourceField(parent, context, newNode) != 0) return -1;
    // Behind a deleted first field each written sibling is handed back in its place.
    TXMLNode* out = isDeleted() ? newNode : nullptr;
    for (TSourceField* f = m_sibling; f != nullptr; f = f->m_sibling)
        if (f->exportSourceField(parent, context, out) != 0) return -1;
    return 0;
}

// Writes one field with its subtree and no siblings. Common attributes come first, those of
// elementary items next, then field attributes and children. The answer is 0 on success and -1
// when the element cannot be completed.
int TSourceField::exportSourceField(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr) || !QVASSERT(m_parentSource != nullptr)) return -1;
    NRTS* registry = tsrcxmlRegistryOf(m_parentSource->getRepository());
    if (!QVASSERT(registry != nullptr)) return -1;
    // A deleted field counts as success and writes nothing. Its children are left out with it,
    // just as validate passes over what lies below a deleted field.
    if (isDeleted()) return 0;
    TRepSource* source = m_parentSource;
    const uint32_t dbType = source->getDbType();
    const uint32_t dbSubType = source->getDbSubType();
    TXMLNode node = addElement(*parent, TSRCXML_XE_SOURCEFIELD, newNode);
    node.setAttribute(TSRCXML_XA_NAME, m_name);
    node.setAttribute(TSRCXML_XA_BUSINESSNAME, m_businessName);
    node.setAttribute(TSRCXML_XA_DESCRIPTION, m_description);
    QvUString itemType;
    fieldItemTypeToText(static_cast<int>(m_fieldType), itemType);
    node.setAttribute(TSRCXML_XA_FIELDTYPE, itemType);
    node.setAttribute(TSRCXML_XA_LEVEL, m_level);
    node.setAttribute(TSRCXML_XA_OFFSET, m_offset);
    node.setAttribute(TSRCXML_XA_LENGTH, m_length);
    node.setAttribute(TSRCXML_XA_PHYSICALOFFSET, m_physicalOffset);
    node.setAttribute(TSRCXML_XA_PHYSICALLENGTH, m_physicalLength);
    node.setAttribute(TSRCXML_XA_FIELDNUMBER, m_fieldNumber);
    node.setBoolAttribute(TSRCXML_XA_HIDDEN, m_hidden != 0 ? 1 : 0);
    node.setAttribute(TSRCXML_XA_OCCURS, m_occurs);
    if (m_groupId != 0) {
        // The group travels by name, since ids are given out anew on import. An id without a group
        // ends the export, because import could not restore the link.
        TTableGroup* group = source->getGroup(m_groupId);
        if (group == nullptr) {
            context << msgText(TSRCXML_MSG_GROUP_ID_UNKNOWN, m_name.c_str(), m_groupId);
            return -1;
        }
        node.setAttribute(TSRCXML_XA_GROUP, group->getName());
    }
    if (!m_redefines.isEmpty()) node.setAttribute(TSRCXML_XA_REDEFINES, m_redefines);
    // A group item carries no datatype, key or scale, so these are written for elementary items
    // only. Import likewise demands a datatype for elementary items alone.
    if (m_fieldType == ITEM_ELEMENT) {
        node.setAttribute(TSRCXML_XA_PRECISION, static_cast<unsigned>(m_precision));
        QvUString typeName;
        if (registry->getNativeTypeName(m_nativeType, typeName) != 0) {
            context << msgText(TSRCXML_MSG_NO_NATIVE_TYPE_NAME, m_name.c_str(), m_nativeType);
            return -1;
        }
        node.setAttribute(TSRCXML_XA_DATATYPE, typeName);
        QvUString text;
        keyTypeToText(m_keyType, 1, text);
        node.setAttribute(TSRCXML_XA_KEYTYPE, text);
        // An unknown usage leaves the attribute out, while the sign flags held in the same m_usage
        // are written in either case. Import joins the two again.
        if (usageFlagsToText(m_usage, text)) node.setAttribute(TSRCXML_XA_USAGE, text);
        signFlagsToText(m_usage, text);
        node.setAttribute(TSRCXML_XA_USAGE_FLAGS, text);
        // A negative scale travels as its 32-bit pattern.
        node.setAttribute(TSRCXML_XA_SCALE, static_cast<unsigned>(m_scale));
        // Any nonzero null type is written as NOTNULL, so import brings it back as 1.
        node.setAttribute(TSRCXML_XA_NULLABLE, QvUString(m_nullType != 0 ? u"NOTNULL" : u"NULL"));
        node.setAttribute(TSRCXML_XA_PICTURETEXT, m_pictureText);
        // The reference is written as three names because field ids do not hold beyond this
        // repository. If they cannot be found, a message is put out and the field goes without its
        // reference; the export still succeeds.
        if (m_refFieldId != 0 && isForeignKey()) {
            QvUString fieldName, tableName, dbdName;
            if (context.fetchRefFieldInfo(source, m_refFieldId, fieldName, tableName, dbdName) == 0) {
                node.setAttribute(TSRCXML_XA_REFERENCEDFIELD, fieldName);
                node.setAttribute(TSRCXML_XA_REFERENCEDTABLE, tableName);
                node.setAttribute(TSRCXML_XA_REFERENCEDDBD, dbdName);
            } else {
                context.outputMsg(msgText(TSRCXML_MSG_NO_REFERENCED_FIELD, m_name.c_str()),
                                  kTsrcxmlReferenceLevel);
            }
        }
        if (source->isShiftSensitiveWithoutShiftData())
            node.setAttribute(TSRCXML_XA_SHIFTSTATE,
                              QvUString(m_kindFlags != 0 ? u"SHIFT-OUT" : u"SHIFT-IN"));
    }
    if (m_fieldAttrs != nullptr && source->hasFieldAttributes()) {
        for (TTableFieldAttr* attr : *m_fieldAttrs) {
            if (!QVASSERT(attr != nullptr) || attr->isDeleted()) continue;
            QvUString name, description, value;
            // The attribute id is looked up first among the text attributes and then among the
            // integer ones; the list in which it is found decides which stored value is written.
            if (registry->getFieldAttrCharDisplayName(name, description, dbType, dbSubType, kSourceSide,
                                                      attr->m_attrId, 0)) {
                value = attr->m_textValue;
            } else if (registry->getFieldAttrIntDisplayName(name, description, dbType, dbSubType, kSourceSide,
                                                            attr->m_attrId, 0)) {
                // For this type and subtype the integer stands for a name, which is written in its
                // place. Elsewhere a value of 5 is written simply as the digit 5.
                if (dbType == kIdocType && dbSubType == kIdocSubType)
                    getIdocFieldAttributeName(attr->m_intValue, value);
                else
                    value = QvUString::format(u"%d", attr->m_intValue);
            }
            // An attribute the registry does not know under this type is reported and left out,
            // without ending the export.
            if (name.isEmpty()) {
                context << msgText(TSRCXML_MSG_NO_ATTRIBUTE_NAME, m_name.c_str(), attr->m_attrId);
                continue;
            }
            TXMLNode child = addElement(node, TSRCXML_XE_FIELDATTRIBUTE, nullptr);
            child.setAttribute(TSRCXML_XA_NAME, name);
            child.setAttribute(TSRCXML_XA_VALUE, value);
        }
    }
    // Starting with the first child is enough, since exportXMLNode follows the sibling links of
    // that level.
    if (m_firstChild != nullptr && m_firstChild->exportXMLNode(&node, context, nullptr) != 0) return -1;
    return 0;
}

// ==== import ====

int TRepSource::constructUsing(TImportContext* context) {
    // Returns 1 when the definition is ready to receive its child elements and 0 when import must
    // stop. Only the attributes of the SOURCE element are read here; fields, groups and the rest
    // arrive later through handleElement.
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    NRTS* registry = tsrcxmlRegistryOf(repository);
    if (!QVASSERT(registry != nullptr)) {
        context->setError(1);
        return 0;
    }
    if (m_repository != repository) changeReposit(repository);
    // The source and its definition are linked in both directions. Fields read later are refused
    // without m_dbd, and isDBDValid reaches the source through dbd.m_source. An object of the
    // wrong class is deleted here, as nothing else holds it.
    if (m_dbd == nullptr) {
        TRepositObject* made = context->createObject(TSRCXML_XE_DBD, -1);
        auto* dbd = dynamic_cast<TRepDBD*>(made);
        if (!QVASSERT(dbd != nullptr)) {
            delete made;
            context->setError(1);
            return 0;
        }
        dbd->changeReposit(repository);
        dbd->m_source = this;
        m_dbd = dbd;
    }
    // The value that stays when the document gives no object version.
    m_dbd->setCurObjVersion(1);
    QvUString subTypeText;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case TSRCXML_XA_NAME:
                m_name = value;
                break;
            case TSRCXML_XA_BUSINESSNAME:
                m_businessName = value;
                break;
            case TSRCXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case TSRCXML_XA_OWNERNAME:
                m_ownerName = value;
                break;
            case TSRCXML_XA_IBMCOMP:
                m_ibmComp = attribute.getBoolValue() ? 1 : 0;
                break;
            case TSRCXML_XA_DATABASETYPE: {
                const unsigned type = registry->getDBType(value, kSourceSide);
                if (type == NRTS::kUnknownType) {
                    failImport(context, msgText(TSRCXML_MSG_UNKNOWN_DB_TYPE, value.c_str()));
                    return 0;
                }
                m_dbd->m_dbType = type;
                // Repeated after each change of type or subtype, because the type rules asked for
                // later depend on both.
                resetNRTSFlags();
                break;
            }
            case TSRCXML_XA_DATABASE_SUBTYPE:
                // Only kept for now: a subtype name has meaning only within a database type, and
                // the document may give the two attributes in either order.
                subTypeText = value;
                break;
            case TSRCXML_XA_DBDNAME:
                m_dbd->setName(value);
                break;
            case TSRCXML_XA_OBJECTVERSION:
                m_dbd->setCurObjVersion(readUnsignedAttribute(context, attribute, m_dbd->getCurObjVersion()));
                break;
            default:
                break;
        }
    }
    if (m_name.isEmpty()) {
        failImport(context, msgText(TSRCXML_MSG_MISSING_ATTRIBUTE, tsrcxmlAttrName(TSRCXML_XA_NAME).c_str()));
        return 0;
    }
    if (m_dbd->getName().isEmpty()) {
        failImport(context, msgText(MSG_NO_DBD_NAME, m_name.c_str()));
        return 0;
    }
    const uint32_t type = m_dbd->getDbType();
    // The kind is derived from the database type and not read from the document, so it ends up as
    // one of the two values isDBDValid accepts.
    m_dbd->setKind(registry->isDBTypeRelational(type) ? TRepDBD::KIND_RELATIONAL : TRepDBD::KIND_OTHER);
    m_physicalName = m_name;
    if (!subTypeText.isEmpty()) {
        m_dbd->m_dbSubType = getDbSubTypeFromName(type, subTypeText, repository);
        resetNRTSFlags();
    }
    // Placed after the type and subtype are settled, since which attributes a source has depends
    // on them.
    setAttributes();
    // The defaults are filled in again whenever they are asked for (copy, merge, export).
    (void)setDefaultMetaExtVal(0);
    // A type whose fields cannot be edited gets them from its defaults now. handleElement relies
    // on this: for such a source it looks up the fields made here and takes only their
    // descriptions.
    if (!registry->dbTypeInfoAreFieldsEditable(type, getDbSubType(), kSourceSide) && canGetDefaultFields() &&
        !setDefaultFields()) {
        failImport(context, msgText(TSRCXML_MSG_NO_DEFAULT_FIELDS, getName().c_str()));
        return 0;
    }
    return 1;
}

// Returns the object that is to receive the elements nested in this one, or null when the element
// is refused or left out. Null does not always mean failure: only some of these paths set the
// context's error, while others give a warning and let the import go on.
TRepositObject* TRepSource::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    NRTS* registry = tsrcxmlRegistryOf(m_repository);
    if (!QVASSERT(registry != nullptr) || !QVASSERT(m_dbd != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    const uint32_t type = m_dbd->getDbType();
    if ((elementId == TSRCXML_XE_SOURCEFIELD || elementId == TSRCXML_XE_GROUP) && canGetDefaultFields() &&
        !registry->dbTypeInfoAreFieldsEditable(type, getDbSubType(), kSourceSide)) {
        // The type fixes its fields: only their descriptions come from the document.
        if (TTableField* f = getField(context->getAttrValue(tsrcxmlAttrName(TSRCXML_XA_NAME))))
            f->m_description = context->getAttrValue(tsrcxmlAttrName(TSRCXML_XA_DESCRIPTION));
        return this;
    }
    switch (elementId) {
        case TSRCXML_XE_FLATFILE:
            // One file description per definition: a second would take the place of the first.
            if (!readOnce(context, kTsrcxmlOnceFlatFile)) return nullptr;
            // A type without a flat file ignores the element, and the test below then warns
            // without ending the import. The flag must match the one used on export, which
            // flatFileFlag ensures on both sides.
            if (usesFlatFile())
                if (TRepFileDesc* desc = context->createFlatFile(flatFileFlag(type))) setFlatFileObject(desc);
            if (m_flatFile == nullptr) {
                context->reportNumberedWarning(
                    TSRCXML_MSG_NO_FLAT_FILE,
                    QvUString::format(qvGetMsg(TSRCXML_MSG_NO_FLAT_FILE).c_str(), m_name.c_str()));
                return nullptr;
            }
            return m_flatFile;
        case TSRCXML_XE_ERPSRCINFO:
            // This element is only a wrapper. By naming itself as the receiver, the source gets
            // the SEBLSRCINFO nested inside through this same method.
            return this;
        // One of each per definition: a second would take the place of the first.
        case TSRCXML_XE_XMLINFO:
            if (!readOnce(context, kTsrcxmlOnceXmlInfo)) return nullptr;
            break;
        case TSRCXML_XE_SEBLSRCINFO:
            if (!readOnce(context, kTsrcxmlOnceSeblInfo)) return nullptr;
            break;
        case TSRCXML_XE_TABLEATTRIBUTE: {
            // Type 0 is let through even without table attributes, so that the shift attribute can
            // still reach the file description. The matching warning for it follows once the
            // attribute has been read.
            if (!hasTableAttributes() && type != 0) {
                context->reportNumberedWarning(
                    TSRCXML_MSG_NO_TABLE_ATTRIBUTES,
                    QvUString::format(qvGetMsg(TSRCXML_MSG_NO_TABLE_ATTRIBUTES).c_str(), m_name.c_str()));
                return nullptr;
            }
            if (m_attributes != nullptr) {
                // The order counts: validateAtts marks attribute 24 as unused, so its used mark
                // has to be set afterwards to last.
                m_attributes->clearUsedFlag();
                // Run for the used and shown flags: a value that does not validate is kept as stored.
                (void)validateAtts(m_attributes, nullptr, nullptr, QvUString(), 0, nullptr);
                if (usesFlatFile())
                    if (TRepObjectAttr* shift = m_attributes->find(kShiftAttribute, 0)) shift->setUsed(1);
            }
            TRepObjectAttr* read =
                context->handleTableAttribute(m_attributes, this, nullptr, 0, 0, nullptr, nullptr);
            if (read == nullptr) return nullptr;
            // Any value other than the text 0 switches shift sensitivity on, and 0 leaves it as it
            // was. This needs a file description to be present already.
            if (read->getAttrId() == kShiftAttribute && usesFlatFile() && read->getAttrValue() != u"0" &&
                m_flatFile != nullptr)
                m_flatFile->setShiftSensitive(1);
            if (type == 0 && !hasTableAttributes()) {
                context->reportNumberedWarning(
                    TSRCXML_MSG_NO_TABLE_ATTRIBUTES,
                    QvUString::format(qvGetMsg(TSRCXML_MSG_NO_TABLE_ATTRIBUTES).c_str(), m_name.c_str()));
                return nullptr;
            }
            break;
        }
        default:
            break;
    }
    TRepositObject* object = context->createObject(elementId, 0);
    if (object == nullptr) {
        context->setError(1);
        return nullptr;
    }
    // Has to come before constructUsing, which refuses a field without a source and asks the
    // source for its type and groups.
    if (elementId == TSRCXML_XE_SOURCEFIELD)
        if (auto* f = dynamic_cast<TSourceField*>(object)) f->setParentTable(this);
    // Only 1 counts as success, since constructUsing of a field can fail with 0 or with -1.
    if (object->constructUsing(context) != 1) {
        context->setError(1);
        TObjectIEUtils::deleteObject(object);
        return nullptr;
    }
    // The finished object is attached here. A case that hands it over returns; one that breaks off
    // leads to its deletion at the end, so an attached object must never leave by a break.
    switch (elementId) {
        case TSRCXML_XE_GROUP:
            return importGroup(context, object, MSG_TYPE_WITHOUT_GROUPS);
        case TSRCXML_XE_METADATAEXTENSION:
            return importMetaExtension(context, object);
        case TSRCXML_XE_SEBLSRCINFO: {
            auto* info = dynamic_cast<TRepSEBLInfo*>(object);
            if (!QVASSERT(info != nullptr)) break;
            setSEBLInfo(info);
            return info;
        }
        case TSRCXML_XE_SOURCEFIELD: {
            auto* f = dynamic_cast<TSourceField*>(object);
            if (!QVASSERT(f != nullptr)) break;
            // The name can be checked only now, after constructUsing has read it. A refused field
            // has not been linked anywhere yet and can simply be deleted.
            if (!f->checkFieldName(nullptr)) {
                failImport(context, getError());
                break;
            }
            f->m_sibling = nullptr;
            f->setParentTable(this);
            noteTableFieldLinks();
            // Hidden fields go into their own list and not into the sibling chain, which is how
            // validate expects to find them when it compares the mark with the list.
            if (f->m_hidden) {
                if (m_hiddenFields == nullptr) m_hiddenFields = new RWTPtrOrderedVector<TSourceField>(64);
                m_hiddenFields->append(f);
                return f;
            }
            // Appended through the last one imported, so that wide records take no walk per field.
            TSourceField* last = m_importLastField != nullptr ? m_importLastField : m_firstField;
            while (last != nullptr && last->m_sibling != nullptr) last = last->m_sibling;
            if (last == nullptr)
                m_firstField = f;
            else
                last->m_sibling = f;
            // Remembering the tail keeps the import of n fields at about n steps; walking from the
            // head for each would take roughly n * n / 2, or 50 million for 10000 fields.
            m_importLastField = f;
            return f;
        }
        case TSRCXML_XE_XMLINFO: {
            auto* info = dynamic_cast<TSrcXMLInfo*>(object);
            if (!QVASSERT(info != nullptr)) break;
            setXMLInfo(info);
            return info;
        }
        default:
            break;
    }
    // A source read here belongs to the definition its reading built: the two go together.
    TObjectIEUtils::deleteObject(object);
    return nullptr;
}

// Called once the elements are read, with a phase number. Defaults, ids and the fields' own work
// run in every call, metadata extensions in phase 0, and the XML repair and the final check in
// phase 8. A failure sets the context's error and ends the call at once.
void TRepSource::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    if (!QVASSERT(m_repository != nullptr && tsrcxmlRegistryOf(m_repository) != nullptr) ||
        !QVASSERT(m_dbd != nullptr)) {
        context->setError(1);
        return;
    }
    // The remembered tail is good only while elements are being read. Later changes to the list
    // could leave it pointing at the wrong field.
    m_importLastField = nullptr;
    // A type that uses a flat file gets an empty description if the document gave none. Doing this
    // after reading lets a FLATFILE element take precedence.
    if (m_flatFile == nullptr && usesFlatFile()) {
        auto* desc = new TRepFileDesc;
        desc->setRepository(m_repository);
        setFlatFileObject(desc);
    }
    if (convertVersionTo(getClassVersion()) != 0) {
        context->setError(1);
        return;
    }
    // Ids have to exist before references are resolved, because a foreign key stores the m_fieldId
    // of its target, and before validate, which compares the first field's id with the stored one.
    if (m_dbd->assignIds(context->getCacheManager()) != 0) {
        failImport(context, msgText(TSRCXML_MSG_IDS_FAILED, m_name.c_str()));
        return;
    }
    m_dbd->setModified(1);
    // Only the top level is visited here; each field calls its own children. The error is tested
    // after each one so that a failure deep in the tree stops the whole pass.
    for (TSourceField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        f->onPostCreate(phase, context);
        if (context->getError()) return;
    }
    if (m_seblInfo != nullptr) {
        // The nested information finds its source through the context, so this source is made
        // current for the call and the previous object is restored afterwards.
        TRepositObject* previous = context->getCurrentObject();
        context->setCurrentObject(this);
        m_seblInfo->onPostCreate(phase, context);
        context->setCurrentObject(previous);
    }
    if (phase == 0) postCreateMetaExtensions(context);
    // Only -1 is a failure; other answers let the import go on. The repair comes before validate
    // so that the check sees the repaired state.
    if (phase == 8 && m_dbd->getDbType() == kXMLType && repairXMLInfo(m_xmlInfo, 1, context) == -1) {
        failImport(context, msgText(MSG_UPGRADE_FAILED, m_name.c_str()));
        return;
    }
    // The check waits for phase 8, when the foreign keys have been resolved. A shortcut is checked
    // in phase 0 as well.
    if (phase == 8 || (phase == 0 && m_shortcut != nullptr)) {
        TCacheManager* cache = context->getCacheManager();
        if (!QVASSERT(cache != nullptr)) {
            context->setError(1);
            return;
        }
        QvUString text;
        // Some rules leave their text in the object and not in the argument, hence the fallback to
        // getError(). Business names are not checked here, because 0 is passed.
        if (validate(cache, text, 0) != 1) failImport(context, text.isEmpty() ? getError() : text);
    }
}

namespace {

// Reads an unsigned number attribute; a bad text is reported as a warning and answers 0.
[[nodiscard]] int readUnsigned(TImportContext* context, const TXmlImpAttribute& attribute, int attributeId,
                               const QvUString& fieldName, uint32_t& out) {
    QvUString text = attribute.getValue();
    // For OCCURS the context is passed on to the number check; for the other attributes it is
    // withheld and the warning is built here, naming the element and the field.
    if (attributeId == TSRCXML_XA_OCCURS) {
        if (!isValidUnsignedText(context, text, tsrcxmlAttrName(attributeId), nullptr, 0)) return 0;
    } else if (!isValidUnsignedText(nullptr, text, tsrcxmlAttrName(attributeId), nullptr, 0)) {
        context->reportWarning(
            msgText(TSRCXML_MSG_BAD_NUMBER, text.c_str(), tsrcxmlAttrName(attributeId).c_str(),
                    getElementName(TSRCXML_XE_SOURCEFIELD)->c_str(), fieldName.c_str()),
            1);
        return 0;
    }
    // Written only after the text has passed, so a refused number leaves the caller's member at
    // its old value.
    out = attribute.getULValue();
    return 1;
}

}  // namespace

// Returns 1 on success; 0 and -1 both make the callers delete the field. Values that stand alone
// go straight into members in the loop. Those that depend on each other, such as datatype, sign
// flags and reference, are kept as texts and settled afterwards, so the order of attributes in the
// document does not matter.
int TSourceField::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    TRepSource* source = m_parentSource;
    NRTS* registry = tsrcxmlRegistryOf(context->getReposit());
    if (!QVASSERT(registry != nullptr)) {
        context->setError(1);
        return 0;
    }
    // A field is read only as part of a source of a database definition; a document that gives it
    // on its own, or under a source that has none, is refused.
    if (source == nullptr || source->getDBD() == nullptr) {
        context->reportError(
            QvUString::format(u"SOURCEFIELD %s is not inside a SOURCE of a database definition",
                              context->getAttrValue(tsrcxmlAttrName(TSRCXML_XA_NAME)).c_str()),
            1);
        context->setError(1);
        return 0;
    }
    if (m_repository != context->getReposit()) changeReposit(context->getReposit());
    const uint32_t dbType = source->getDbType();
    const bool xmlSource = dbType == kXMLType;
    // Read ahead of the loop so that messages about other attributes can name the field even if
    // NAME comes later.
    m_name = context->getAttrValue(tsrcxmlAttrName(TSRCXML_XA_NAME));
    QvUString typeText, usageText, signText, refField, refTable, refDbd;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        const int id = attribute.getAttributeID();
        switch (id) {
            case TSRCXML_XA_NAME:
                m_name = value;
                break;
            case TSRCXML_XA_BUSINESSNAME:
                m_businessName = value;
                break;
            case TSRCXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case TSRCXML_XA_FIELDTYPE:
                // Anything but GRPITEM, in upper or lower case, is taken as an elementary item,
                // which then has to have a datatype.
                m_fieldType = value.equalsIgnoreCase(u"GRPITEM") ? ITEM_GROUP : ITEM_ELEMENT;
                break;
            case TSRCXML_XA_LEVEL:
                if (!readUnsigned(context, attribute, id, m_name, m_level)) return 0;
                break;
            case TSRCXML_XA_OFFSET:
            case TSRCXML_XA_LENGTH:
            case TSRCXML_XA_PHYSICALOFFSET: {
                uint32_t& member = id == TSRCXML_XA_OFFSET   ? m_offset
                                   : id == TSRCXML_XA_LENGTH ? m_length
                                                             : m_physicalOffset;
                // XML sources lay their fields out themselves.
                if (xmlSource)
                    member = readUnsignedAttribute(context, attribute, member);
                else if (!readUnsigned(context, attribute, id, m_name, member))
                    return 0;
                break;
            }
            case TSRCXML_XA_PHYSICALLENGTH:
                if (!readUnsigned(context, attribute, id, m_name, m_physicalLength)) return 0;
                break;
            case TSRCXML_XA_FIELDNUMBER:
                if (!readUnsigned(context, attribute, id, m_name, m_fieldNumber)) return 0;
                break;
            case TSRCXML_XA_OCCURS:
                if (!readUnsigned(context, attribute, id, m_name, m_occurs)) return 0;
                break;
            case TSRCXML_XA_HIDDEN:
                m_hidden = attribute.getBoolValue() ? 1 : 0;
                break;
            case TSRCXML_XA_GROUP: {
                // The group must already be part of the source, so GROUP elements have to stand
                // before the fields that use them. An unknown name ends the import.
                TTableGroup* group = source->getGroup(value);
                if (group == nullptr) {
                    failImport(context, msgText(TSRCXML_MSG_UNKNOWN_GROUP, m_name.c_str(), value.c_str()));
                    return 0;
                }
                m_groupId = group->getId();
                break;
            }
            case TSRCXML_XA_REDEFINES:
                m_redefines = value;
                break;
            case TSRCXML_XA_PRECISION:
                m_precision = static_cast<int>(
                    readUnsignedAttribute(context, attribute, static_cast<uint32_t>(m_precision)));
                break;
            case TSRCXML_XA_DATATYPE:
                typeText = value;
                break;
            case TSRCXML_XA_KEYTYPE:
                m_keyType = TXMLImpHelper::getKeyType(value, 1);
                // A key type under a database type that has none is dropped with a warning. As the
                // field then no longer counts as a foreign key, a reference given with it is not
                // kept either.
                if (m_keyType != 0 && !NRTSDbTypeHasKeyType(source)) {
                    m_keyType = 0;
                    context->reportWarning(msgText(MSG_NO_KEY_TYPES, m_name.c_str(), value.c_str()), 1);
                }
                break;
            case TSRCXML_XA_USAGE:
                usageText = value;
                // This assignment replaces the whole value. The sign flags are therefore merged in
                // after the loop, or a USAGE attribute that comes second would wipe them out.
                m_usage = static_cast<uint32_t>(usageFlagsFromText(value));
                break;
            case TSRCXML_XA_USAGE_FLAGS:
                signText = value;
                break;
            // For example, -2 is written as 4294967294, and the cast turns that back into -2.
            case TSRCXML_XA_SCALE:
                // Written as the 32-bit pattern, so a negative scale comes back.
                m_scale = static_cast<int>(
                    readUnsignedAttribute(context, attribute, static_cast<uint32_t>(m_scale)));
                break;
            case TSRCXML_XA_NULLABLE:
                // Only the text NULL, in any case, gives 0; every other text makes the field NOT
                // NULL.
                m_nullType = value.equalsIgnoreCase(u"NULL") ? 0 : 1;
                break;
            case TSRCXML_XA_PICTURETEXT:
                m_pictureText = value;
                break;
            case TSRCXML_XA_REFERENCEDFIELD:
                refField = value;
                break;
            case TSRCXML_XA_REFERENCEDTABLE:
                refTable = value;
                break;
            case TSRCXML_XA_REFERENCEDDBD:
                refDbd = value;
                break;
            case TSRCXML_XA_SHIFTSTATE:
                if (value.equalsIgnoreCase(u"SHIFT-OUT")) setShiftState(1);
                break;
            default:
                break;
        }
    }
    if (m_name.isEmpty()) {
        failImport(context, msgText(TSRCXML_MSG_MISSING_ATTRIBUTE, tsrcxmlAttrName(TSRCXML_XA_NAME).c_str()));
        return 0;
    }
    if (!signText.isEmpty()) {
        int flags = 0;
        if (!signFlagsFromText(signText, flags)) {
            failImport(context, msgText(MSG_BAD_SIGN_FLAGS, m_name.c_str()));
            return 0;
        }
        m_usage |= static_cast<uint32_t>(flags);
    }
    // Tested after the sign flags are merged, which cannot disturb a value with all bits set. Only
    // type 0 refuses an unknown usage.
    if (m_usage == kUnknownUsage && dbType == 0) {
        failImport(context, msgText(MSG_UNKNOWN_USAGE, m_name.c_str(), usageText.c_str()));
        return -1;
    }
    if (m_fieldType == ITEM_ELEMENT) {
        if (typeText.isEmpty()) {
            failImport(context,
                       msgText(TSRCXML_MSG_MISSING_ATTRIBUTE, tsrcxmlAttrName(TSRCXML_XA_FIELDTYPE).c_str()));
            return 0;
        }
        unsigned native = 0;
        int odbc = 0;
        // The name is looked up within the source's database type, so the same type name can lead
        // to different native types in different databases.
        if (registry->getNativeType(native, dbType, typeText.c_str(), &odbc, 0) != 0) {
            failImport(context, msgText(TSRCXML_MSG_UNKNOWN_DATATYPE, m_name.c_str(), typeText.c_str()));
            return 0;
        }
        m_nativeType = native;
        if (registry->getODBCDataType(m_nativeType, odbc) == -1) {
            failImport(context, msgText(TSRCXML_MSG_NO_ODBC_TYPE, m_name.c_str()));
            return 0;
        }
        // Taken from the registry and not from the document, which keeps it equal to the value
        // validateField later compares it with.
        m_dataType = odbc;
    }
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, m_precision, 0, 1);
    // A display format that does not suit the native type is cleared with a warning, and the field
    // itself is kept. The native type must be known by now.
    if (!m_pictureText.isEmpty() && NRTSDbTypeHasFormat(source) &&
        !isValidDisplayFormat(m_pictureText.c_str(), static_cast<int>(m_nativeType), context->getReposit())) {
        context->reportWarning(msgText(TSRCXML_MSG_BAD_PICTURE, m_name.c_str(), m_pictureText.c_str()), 1);
        m_pictureText.clear();
    }
    // The target may stand further down in the document, so only its names are stored, joined as
    // DBD.TABLE.FIELD, and looked up in phase 8. All three parts are needed; if one is missing, no
    // reference is made.
    if (isForeignKey() && !refDbd.isEmpty() && !refTable.isEmpty() && !refField.isEmpty())
        context->saveData(
            this, new TXmlImpStoreData(TSRCXML_XA_REFERENCEDFIELD,
                                       refDbd + QvUString(u".") + refTable + QvUString(u".") + refField, 0));
    initializeAttrs();
    return 1;
}

// Takes in either a field attribute, which changes this field and returns it, or a nested field,
// which is linked as the last child and returned so that deeper elements go to it. Null means that
// the element was not taken.
TRepositObject* TSourceField::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepSource* source = m_parentSource;
    NRTS* registry = tsrcxmlRegistryOf(context->getReposit());
    if (!QVASSERT(source != nullptr) || !QVASSERT(registry != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    const int elementId = context->getElementId();
    if (elementId == TSRCXML_XE_FIELDATTRIBUTE) {
        if (!source->hasFieldAttributes()) {
            context->reportNumberedWarning(
                TSRCXML_MSG_NO_FIELD_ATTRIBUTES,
                QvUString::format(qvGetMsg(TSRCXML_MSG_NO_FIELD_ATTRIBUTES).c_str(), m_name.c_str(),
                                  source->getName().c_str()));
            return nullptr;
        }
        const uint32_t dbType = source->getDbType();
        const uint32_t dbSubType = source->getDbSubType();
        RWTPtrOrderedVector<fieldAttributeInfo> infos;
        registry->listFieldAttrs(dbType, dbSubType, kSourceSide, infos);
        QVASSERT(!infos.isEmpty());
        QvUString name = context->getAttrValue(tsrcxmlAttrName(TSRCXML_XA_NAME));
        QvUString value = context->getAttrValue(tsrcxmlAttrName(TSRCXML_XA_VALUE));
        // The reverse of the export step that writes names for this type's integers. It has to run
        // before the lookup and the integer test below, which work with the converted texts.
        if (dbType == kIdocType && dbSubType == kIdocSubType) convertIdocFieldAttribute(name, value);
        // The outcome is kept in a variable, and failures break out of the loop, so that the list
        // entries are destroyed below on every path. A name that matches no entry changes nothing
        // and is not an error.
        TRepositObject* result = this;
        for (const fieldAttributeInfo* info : infos) {
            if (info == nullptr || !name.equalsIgnoreCase(QvUString(info->name))) continue;
            if (info->valueType != 0) {
                // A nonzero value type asks for an integer. A text such as 12a ends the import
                // here instead of being cut to 12 by qvUToI.
                if (!isIntegerText(value.c_str())) {
                    failImport(context, msgText(TSRCXML_MSG_BAD_INT_ATTRIBUTE, name.c_str(), m_name.c_str()));
                    result = nullptr;
                    break;
                }
                setFieldAttr(info->id, TTableFieldAttr::VALUE_INT, qvUToI(value.c_str()), value);
            } else {
                setFieldAttr(info->id, TTableFieldAttr::VALUE_TEXT, qvUToI(value.c_str()), value);
            }
            break;
        }
        infos.clearAndDestroy();
        return result;
    }
    TRepositObject* object = context->createObject(elementId, 0);
    if (object == nullptr) {
        context->setError(1);
        return nullptr;
    }
    auto* child = dynamic_cast<TSourceField*>(object);
    // A field holds fields and their attributes only: anything else a text puts there is refused.
    if (child == nullptr) {
        failImport(context, QvUString::format(u"The element %s is not read inside the field %s of %s.",
                                              context->getElementName().c_str(), m_name.c_str(),
                                              source->getName().c_str()));
        delete object;
        return nullptr;
    }
    // The layout passes walk the tree recursively: a record nested deeper than any real one is
    // refused rather than built.
    size_t depth = 1;
    // Counts the new child plus this field and its ancestors: below a top-level field the child is
    // at depth 2. A field already at the maximum depth can take no child. The second condition
    // ends the walk as soon as the limit is passed.
    for (const TSourceField* p = this; p != nullptr && depth <= kMaxSourceFieldDepth; p = p->m_parentField)
        ++depth;
    if (depth > kMaxSourceFieldDepth) {
        failImport(context, QvUString::format(u"The fields below %s are nested too deeply.", m_name.c_str()));
        delete object;
        return nullptr;
    }
    // The source must be set before constructUsing, as for top-level fields. The parent field and
    // sibling links follow only after success, so a failed child can be deleted without unlinking
    // it.
    child->setParentTable(source);
    if (child->constructUsing(context) != 1) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    child->m_sibling = nullptr;
    // The depth count above climbs through this link, and validateField compares levels across it
    // for type 0.
    child->m_parentField = this;
    noteTableFieldLinks();
    TSourceField* last = m_importLastChild != nullptr ? m_importLastChild : m_firstChild;
    while (last != nullptr && last->m_sibling != nullptr) last = last->m_sibling;
    if (last == nullptr)
        m_firstChild = child;
    else
        last->m_sibling = child;
    // The same remembered tail as for top-level fields, kept per parent; onPostCreate clears it
    // once reading is over.
    m_importLastChild = child;
    return child;
}

// Resolves this field's stored references in phase 8 and then passes the call on to its children.
// By that phase the other sources of the document can be looked up and their fields have ids.
void TSourceField::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    m_importLastChild = nullptr;
    if (phase == 8) {
        if (TXmlImpStoreDataList* data = context->retrieveData(this)) {
            for (const TXmlImpStoreData* datum : *data) {
                if (datum == nullptr || datum->getId() != TSRCXML_XA_REFERENCEDFIELD) continue;
                const QvUString& text = datum->getText();
                const size_t first = text.find(u'.');
                // Without this guard, a text with no dot would give npos + 1, which wraps round to
                // 0 and searches from the start again.
                const size_t second = first == QvUString::npos ? QvUString::npos : text.find(u'.', first + 1);
                if (!QVASSERT(second != QvUString::npos)) continue;
                // In HR.EMP.ID the dots are at 2 and 6: the definition is the first 2 characters,
                // the table 6 - 2 - 1 = 3 characters from position 3, and the field everything
                // from position 7.
                const QvUString dbdName = text.subString(0, first);
                const QvUString tableName = text.subString(first + 1, second - first - 1);
                const QvUString fieldName = text.subString(second + 1);
                auto* table = dynamic_cast<TRepTable*>(
                    context->getImportedObject(kTsrcxmlSourceObjectType, tableName, dbdName));
                // A missing table or field is only a warning. The field is kept, m_refFieldId
                // stays as it was, and the remaining stored data is still worked through.
                if (table == nullptr) {
                    context->reportWarning(
                        msgText(MSG_NO_REFERENCED_SOURCE, m_name.c_str(),
                                m_parentSource != nullptr ? m_parentSource->getName().c_str() : u""),
                        1);
                    continue;
                }
                if (TTableField* field = table->getField(fieldName))
                    m_refFieldId = field->m_fieldId;
                else
                    context->reportWarning(
                        msgText(MSG_NO_REFERENCED_FIELD_IMPORT, fieldName.c_str(), tableName.c_str()), 1);
            }
        }
    }
    // The output group follows the group only while it is unset, so repeated calls in later phases
    // do not overwrite a value already there.
    if (m_groupId != 0 && m_outputGroupId == 0) m_outputGroupId = m_groupId;
    // Recursion is bounded because handleElement refuses fields nested below kMaxSourceFieldDepth.
    // An error in one child stops its remaining siblings, and the callers above test for it too.
    for (TSourceField* f = m_firstChild; f != nullptr; f = f->m_sibling) {
        f->onPostCreate(phase, context);
        if (context->getError()) return;
    }
}
