// The XML form of target definitions: the TARGET element with its keywords, columns, indexes and
// attached objects, how import rebuilds a target from it, the resolution of foreign keys once
// every object of the document exists, and the repair of XML targets of older releases.

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tstxml.h"
#include "reposit/source_target/ttarget.h"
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
    // A further child that may come only once needs the next free bit, 4. The value 3 would
    // overlap both marks, so reading one child would count as having read the other.
    kTtargetxmlOnceFlatFile = 1,
    kTtargetxmlOnceXmlInfo = 2,
};

// Element ids of the vocabulary.
enum : int {
    TTARGETXML_XE_FIELDATTRIBUTE = 18,
    TTARGETXML_XE_FLATFILE = 23,
    TTARGETXML_XE_GROUP = 29,
    TTARGETXML_XE_KEYWORD = 36,
    TTARGETXML_XE_METADATAEXTENSION = 43,
    TTARGETXML_XE_TABLEATTRIBUTE = 101,
    TTARGETXML_XE_TARGET = 102,
    TTARGETXML_XE_TARGETFIELD = 104,
    TTARGETXML_XE_TARGETINDEX = 105,
    TTARGETXML_XE_TARGETINDEXFIELD = 106,
    TTARGETXML_XE_XMLINFO = 123,
};

// Attribute ids of the vocabulary.
enum : int {
    TTARGETXML_XA_BUSINESSNAME = 9,
    TTARGETXML_XA_CONSTRAINT = 25,
    TTARGETXML_XA_CRCVALUE = 28,
    TTARGETXML_XA_DATABASETYPE = 33,
    TTARGETXML_XA_DATATYPE = 34,
    TTARGETXML_XA_DESCRIPTION = 45,
    TTARGETXML_XA_FIELDNUMBER = 74,
    TTARGETXML_XA_GROUP = 98,
    TTARGETXML_XA_KEYTYPE = 136,
    TTARGETXML_XA_NAME = 165,
    TTARGETXML_XA_NULLABLE = 169,
    TTARGETXML_XA_OBJECTVERSION = 173,
    TTARGETXML_XA_PICTURETEXT = 203,
    TTARGETXML_XA_PRECISION = 211,
    // Doubles as the id of the datum a foreign key column saves in constructUsing and looks for
    // again in onPostCreate, so both places have to use the same constant.
    TTARGETXML_XA_REFERENCEDFIELD = 226,
    TTARGETXML_XA_REFERENCEDTABLE = 227,
    TTARGETXML_XA_SCALE = 253,
    TTARGETXML_XA_TABLEOPTIONS = 309,
    TTARGETXML_XA_TABLETYPE = 310,
    TTARGETXML_XA_UNIQUE = 345,
    TTARGETXML_XA_VALUE = 351,
    TTARGETXML_XA_VERSIONNUMBER = 357,
};

// Each number belongs together with the arguments its call hands over for formatting, so a message
// text and its calls have to be changed as a pair.
enum : int {
    TTARGETXML_MSG_UNKNOWN_GROUP = 32022,
    TTARGETXML_MSG_NO_ODBC_TYPE = 32023,
    TTARGETXML_MSG_BAD_INT_ATTRIBUTE = 32025,
    MSG_BAD_TABLE_TYPE = 32032,
    TTARGETXML_MSG_TYPE_WITHOUT_GROUPS = 32033,
    TTARGETXML_MSG_IDS_FAILED = 32034,
    TTARGETXML_MSG_UNKNOWN_DATATYPE = 32038,
    MSG_NO_DATATYPE = 32056,
    TTARGETXML_MSG_NO_DEFAULT_FIELDS = 32058,
    TTARGETXML_MSG_NO_NATIVE_TYPE_NAME = 32060,
    TTARGETXML_MSG_NO_REFERENCED_FIELD = 32061,
    TTARGETXML_MSG_NO_ATTRIBUTE_NAME = 32063,
    TTARGETXML_MSG_GROUP_ID_UNKNOWN = 32066,
    TTARGETXML_MSG_NO_TABLE_ATTRIBUTES = 32068,
    TTARGETXML_MSG_NO_FIELD_ATTRIBUTES = 32070,
    MSG_UNKNOWN_DB_TYPE = 32175,
    TTARGETXML_MSG_NO_FLAT_FILE = 32267,
    TTARGETXML_MSG_BAD_PICTURE = 32268,
    MSG_BAD_FIELD_NAME = 51122,
    MSG_NO_INDEX_NAME = 62041,
};

// Level for a reference that cannot be named during export. That case is only reported and the
// column is still written, unlike the export failures that return -1.
constexpr int kTtargetxmlReferenceLevel = 11;
// The object type under which a foreign key column looks up the target it refers to among the
// imported objects.
constexpr uint32_t kTtargetxmlTargetObjectType = 2;
// Passed to the registry wherever a question depends on which side of a mapping the definition
// stands, so that the target's answer comes back.
constexpr uint32_t kTargetSide = 2;
// Targets of this type have their XML description repaired in phase 8, just before they are
// validated. It is also one of the checksum types below.
constexpr uint32_t kTtargetxmlXMLType = 12;

// Database types whose TARGET carries an empty checksum for the document writer to fill.
constexpr uint32_t kTtargetxmlChecksumTypes[] = {9, 12, 13};

using stxml::addElement;
using stxml::failImport;
using stxml::msgText;

// Keeps the sign: a scale of -2 is written as "-2", which the import reads back with a signed
// conversion.
QvUString ttargetxmlDecimal(int value) {
    return QvUString::format(u"%d", value);
}

// Passes a missing repository on as a missing registry, so callers need one check for both cases.
NRTS* ttargetxmlRegistryOf(TRepositoryBase* repository) {
    return repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
}

}  // namespace

// ==== export ====

int TRepTarget::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    NRTS* registry = ttargetxmlRegistryOf(m_repository);
    if (!QVASSERT(registry != nullptr)) return -1;
    // The children below hang on this element. A later return of -1 does not take it out again, so
    // after a failure the parent may hold a half-written TARGET.
    TXMLNode node = addElement(*parent, TTARGETXML_XE_TARGET, newNode);
    // For a shortcut, the name and the description come from the shortcut itself, while the
    // remaining attributes and the children come from this object.
    node.setAttribute(TTARGETXML_XA_NAME, m_shortcut != nullptr ? m_shortcut->m_name : m_name);
    node.setAttribute(TTARGETXML_XA_BUSINESSNAME, m_businessName);
    node.setAttribute(TTARGETXML_XA_OBJECTVERSION, getCurObjVersion());
    node.setAttribute(TTARGETXML_XA_DESCRIPTION,
                      m_shortcut != nullptr ? m_shortcut->m_comments : m_description);
    node.setAttribute(TTARGETXML_XA_CONSTRAINT, m_constraint);
    node.setAttribute(TTARGETXML_XA_TABLEOPTIONS, m_tableOptions);
    // A type without a text leaves the attribute out, and the import then keeps the table type the
    // new object started with. An empty value or NONE is accepted there as well and gives
    // TABLE_NONE.
    const QvUString tableType = tableTypeToText(static_cast<int>(m_tableType));
    if (!tableType.isEmpty()) node.setAttribute(TTARGETXML_XA_TABLETYPE, tableType);
    node.setAttribute(TTARGETXML_XA_DATABASETYPE, registry->getDBName(m_dbType));
    // The listed types differ from each other, so the attribute is set at most once. The import
    // has no case for it and passes it over.
    for (uint32_t type : kTtargetxmlChecksumTypes)
        if (m_dbType == type) node.setAttribute(TTARGETXML_XA_CRCVALUE, QvUString());
    node.setAttribute(TTARGETXML_XA_VERSIONNUMBER, getVersionNumber(0));

    // A target written without the keywords it has in the repository would lose them on import.
    if (fetchKeywords() != 0) return -1;
    // The list is dereferenced without a check, so this loop has to stay behind the successful
    // fetchKeywords call.
    for (TKeyWord* keyword : *m_keywords) {
        if (!QVASSERT(keyword != nullptr)) continue;
        TXMLNode child = addElement(node, TTARGETXML_XE_KEYWORD, nullptr);
        child.setAttribute(TTARGETXML_XA_NAME, keyword->m_text);
    }
    // Shift-sensitive data is written: the import reads it back for targets, and leaving it out
    // would lose a target's setting on every round trip.
    if (m_flatFile != nullptr && usesFlatFile() && stxml::exportFlatFileInfo(m_flatFile, node, 0) != 0)
        return -1;
    if (m_xmlInfo != nullptr && m_xmlInfo->exportXMLNode(&node, context, nullptr) != 0) return -1;
    // Groups have to be written before the columns: a column names its group in an attribute, and
    // its constructUsing fails the import when the table does not know that group yet.
    if (m_groups != nullptr) {
        for (TTableGroup* group : *m_groups) {
            // A deleted group would come back to life on import.
            if (!QVASSERT(group != nullptr) || group->isDeleted()) continue;
            if (group->exportXMLNode(&node, context, nullptr) != 0) return -1;
        }
    }
    // Columns go out in chain order and the import appends them in document order, so the order
    // survives a round trip. Deleted columns need no test here because their own exportXMLNode
    // skips them, whereas groups and indexes are filtered by this method.
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (f->exportXMLNode(&node, context, nullptr) != 0) return -1;
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex)
        if (!i->isDeleted() && i->exportXMLNode(&node, context, nullptr) != 0) return -1;
    if (exportTableAttributes(node, context) != 0) return -1;
    return exportMetaExtensions(node, context);
}

// Returns 0 both for a written column and for a deleted one that is skipped, and -1 when the
// export of the whole target has to stop.
int TTargetField::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (isDeleted()) return 0;
    if (!QVASSERT(parent != nullptr)) return -1;
    TRepTable* table = m_parentTable;
    NRTS* registry = ttargetxmlRegistryOf(context.getReposit());
    if (!QVASSERT(registry != nullptr)) return -1;
    QvUString typeName;
    // Looked up before the element is added, so a native type without a name leaves no empty
    // TARGETFIELD behind. The document carries the type's name and not its number, and the import
    // turns the name back into a number through the registry of its own repository.
    if (registry->getNativeTypeName(m_nativeType, typeName) != 0) {
        context << msgText(TTARGETXML_MSG_NO_NATIVE_TYPE_NAME, m_name.c_str(), m_nativeType);
        return -1;
    }
    TXMLNode node = addElement(*parent, TTARGETXML_XE_TARGETFIELD, newNode);
    node.setAttribute(TTARGETXML_XA_NAME, m_name);
    node.setAttribute(TTARGETXML_XA_BUSINESSNAME, m_businessName);
    node.setAttribute(TTARGETXML_XA_DESCRIPTION, m_description);
    node.setAttribute(TTARGETXML_XA_DATATYPE, typeName);
    QvUString keyText;
    keyTypeToText(m_keyFlags, 2, keyText);
    node.setAttribute(TTARGETXML_XA_KEYTYPE, keyText);
    node.setAttribute(TTARGETXML_XA_PRECISION, ttargetxmlDecimal(m_precision));
    node.setAttribute(TTARGETXML_XA_SCALE, ttargetxmlDecimal(m_scale));
    node.setAttribute(TTARGETXML_XA_FIELDNUMBER, m_fieldNumber);
    // Any value other than 0 is written as NOTNULL. The import mirrors this: NULL in any letter
    // case gives 0, and any other text gives 1.
    node.setAttribute(TTARGETXML_XA_NULLABLE, QvUString(m_nullType != 0 ? u"NOTNULL" : u"NULL"));
    node.setAttribute(TTARGETXML_XA_PICTURETEXT, m_pictureText);
    // The reference travels as a table and a column name because ids are handed out anew on
    // import. An id on a column that is no longer a foreign key is not written. When the names
    // cannot be found, the column goes out without its reference and the export continues.
    if (m_refFieldId != 0 && isForeignKey()) {
        QvUString fieldName, tableName, dbdName;
        if (context.fetchRefFieldInfo(table, m_refFieldId, fieldName, tableName, dbdName) == 0) {
            node.setAttribute(TTARGETXML_XA_REFERENCEDFIELD, fieldName);
            node.setAttribute(TTARGETXML_XA_REFERENCEDTABLE, tableName);
        } else {
            context.outputMsg(msgText(TTARGETXML_MSG_NO_REFERENCED_FIELD, m_name.c_str()),
                              kTtargetxmlReferenceLevel);
        }
    }
    // The group id becomes a name for the same reason as the reference, but here an unknown id
    // stops the export. A group id of 0 means the column belongs to no group.
    if (m_groupId != 0 && table != nullptr) {
        TTableGroup* group = table->getGroup(m_groupId);
        if (group == nullptr) {
            context << msgText(TTARGETXML_MSG_GROUP_ID_UNKNOWN, m_name.c_str(), m_groupId);
            return -1;
        }
        node.setAttribute(TTARGETXML_XA_GROUP, group->getName());
    }
    if (m_fieldAttrs == nullptr || table == nullptr || !table->hasFieldAttributes()) return 0;
    // Deleted attribute values are left out, so they do not return with the next import.
    for (TTableFieldAttr* attr : *m_fieldAttrs) {
        if (!QVASSERT(attr != nullptr) || attr->isDeleted()) continue;
        QvUString name, description, value;
        // The registry is asked for an integer attribute first and for a text attribute second.
        // The lookup that succeeds also decides which member holds the value: an integer attribute
        // with m_intValue 5 is written as "5", a text attribute writes m_textValue unchanged. An
        // id that neither lookup knows stops the export, since the element would have no name.
        if (registry->getFieldAttrIntDisplayName(name, description, table->getDbType(), 0, kTargetSide,
                                                 attr->m_attrId, 0)) {
            value = ttargetxmlDecimal(attr->m_intValue);
        } else if (registry->getFieldAttrCharDisplayName(name, description, table->getDbType(), 0,
                                                         kTargetSide, attr->m_attrId, 0)) {
            value = attr->m_textValue;
        } else {
            context << msgText(TTARGETXML_MSG_NO_ATTRIBUTE_NAME, attr->m_attrId, m_name.c_str());
            return -1;
        }
        TXMLNode child = addElement(node, TTARGETXML_XE_FIELDATTRIBUTE, nullptr);
        child.setAttribute(TTARGETXML_XA_NAME, name);
        child.setAttribute(TTARGETXML_XA_VALUE, value);
    }
    return 0;
}

int TTargetIndex::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TTARGETXML_XE_TARGETINDEX, newNode);
    node.setAttribute(TTARGETXML_XA_NAME, m_name);
    node.setBoolAttribute(TTARGETXML_XA_UNIQUE, m_unique != 0 ? 1 : 0);
    node.setAttribute(TTARGETXML_XA_DESCRIPTION, m_description);
    // The result of this check is not used: an index without columns is still written, as an
    // element without children.
    QVASSERT(m_firstIndexField != nullptr);
    for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField)
        if (!f->isDeleted() && f->exportXMLNode(&node, context, nullptr) != 0) return -1;
    return 0;
}

// An index column is tied to its table column by name alone, so the name is all that has to be
// written.
int TTargetIndexFld::exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode* newNode) {
    if (!QVASSERT(parent != nullptr)) return -1;
    TXMLNode node = addElement(*parent, TTARGETXML_XE_TARGETINDEXFIELD, newNode);
    node.setAttribute(TTARGETXML_XA_NAME, m_name);
    return 0;
}

// ==== import ====

int TRepTarget::constructUsing(TImportContext* context) {
    // Takes in only the attributes of TARGET and returns 1 on success, 0 on failure. The child
    // elements arrive later through handleElement, and onPostCreate completes the target once its
    // children are attached.
    if (!QVASSERT(context != nullptr)) return 0;
    TRepositoryBase* repository = context->getReposit();
    NRTS* registry = ttargetxmlRegistryOf(repository);
    if (!QVASSERT(registry != nullptr)) {
        context->setError(1);
        return 0;
    }
    // handleElement takes its registry from m_repository, so the target has to belong to the
    // importing repository before the first child is read.
    if (m_repository != repository) changeReposit(repository);
    // Stands as the version when the element has no OBJECTVERSION, and is the value handed to
    // readUnsignedAttribute as the current one when it has.
    setCurObjVersion(1);
    // Read ahead of the loop because attributes can come in any order: with DATABASETYPE before
    // NAME, the message about an unknown type would otherwise lack the target's name.
    m_name = context->getAttrValue(*getAttributeName(TTARGETXML_XA_NAME));
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case TTARGETXML_XA_NAME:
                m_name = value;
                break;
            case TTARGETXML_XA_BUSINESSNAME:
                m_businessName = value;
                break;
            case TTARGETXML_XA_OBJECTVERSION:
                setCurObjVersion(readUnsignedAttribute(context, attribute, getCurObjVersion()));
                break;
            case TTARGETXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case TTARGETXML_XA_CONSTRAINT:
                m_constraint = value;
                break;
            case TTARGETXML_XA_TABLEOPTIONS:
                m_tableOptions = value;
                break;
            case TTARGETXML_XA_TABLETYPE:
                // Dimension and fact tables come back as what they were exported as.
                if (value.isEmpty() || value.equalsIgnoreCase(u"NONE")) {
                    m_tableType = TABLE_NONE;
                } else if (value.equalsIgnoreCase(tableTypeToText(TABLE_DIMENSION))) {
                    m_tableType = TABLE_DIMENSION;
                } else if (value.equalsIgnoreCase(tableTypeToText(TABLE_FACT))) {
                    m_tableType = TABLE_FACT;
                } else {
                    // An unknown text fails the import and is not taken as TABLE_NONE, since that
                    // would change the kind of table without notice.
                    failImport(context, msgText(MSG_BAD_TABLE_TYPE, value.c_str()));
                    return 0;
                }
                break;
            case TTARGETXML_XA_DATABASETYPE: {
                // The name is looked up for the target side. An unknown one ends the import of
                // this target, because its columns and their native types are read in terms of the
                // database type.
                const unsigned type = registry->getDBType(value, kTargetSide);
                if (type == NRTS::kUnknownType) {
                    failImport(context, msgText(MSG_UNKNOWN_DB_TYPE, value.c_str(), m_name.c_str()));
                    return 0;
                }
                m_dbType = type;
                resetNRTSFlags();
                break;
            }
            default:
                break;
        }
    }
    // Placed after the loop, since the database type is known for certain only when all attributes
    // have been read.
    setAttributes();
    // The defaults are filled in again whenever they are asked for (copy, merge, export).
    (void)setDefaultMetaExtVal(0);
    // Marks the keyword list as complete, so the keywords that handleElement appends are not taken
    // for a list that has yet to be fetched from the repository.
    m_keywordsFetched = 1;
    // Types with fixed columns get them here, before any child is read. handleElement relies on
    // this: under the same condition it creates no column and only looks up the existing ones by
    // name.
    if (!registry->dbTypeInfoAreFieldsEditable(m_dbType, getDbSubType(), kTargetSide) &&
        canGetDefaultFields() && !setDefaultFields()) {
        failImport(context, msgText(TTARGETXML_MSG_NO_DEFAULT_FIELDS, getName().c_str()));
        return 0;
    }
    return 1;
}

// Returns the object that stands for the element: the new child, the flat file description, or
// this target when the element has no object of its own. A null result is not always an error, as
// some unsuitable elements only cause a warning and leave the error state alone.
TRepositObject* TRepTarget::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    NRTS* registry = ttargetxmlRegistryOf(m_repository);
    if (!QVASSERT(registry != nullptr)) {
        context->setError(1);
        return nullptr;
    }
    if ((elementId == TTARGETXML_XE_TARGETFIELD || elementId == TTARGETXML_XE_GROUP) &&
        canGetDefaultFields() == 1 &&
        !registry->dbTypeInfoAreFieldsEditable(m_dbType, getDbSubType(), kTargetSide)) {
        // The type fixes its columns: only their descriptions come from the document.
        if (TTableField* f = getField(context->getAttrValue(*getAttributeName(TTARGETXML_XA_NAME))))
            f->m_description = context->getAttrValue(*getAttributeName(TTARGETXML_XA_DESCRIPTION));
        return this;
    }
    switch (elementId) {
        case TTARGETXML_XE_FLATFILE:
            // One file description per definition: a second would take the place of the first.
            if (!readOnce(context, kTtargetxmlOnceFlatFile)) return nullptr;
            // Nothing is created for a type that does not use a flat file. If m_flatFile is still
            // null afterwards, the element is dropped with a warning and the import goes on.
            if (usesFlatFile())
                if (TRepFileDesc* desc = context->createFlatFile(0)) setFlatFileObject(desc);
            if (m_flatFile == nullptr) {
                context->reportNumberedWarning(
                    TTARGETXML_MSG_NO_FLAT_FILE,
                    QvUString::format(qvGetMsg(TTARGETXML_MSG_NO_FLAT_FILE).c_str(), m_name.c_str()));
                return nullptr;
            }
            return m_flatFile;
        case TTARGETXML_XE_TABLEATTRIBUTE:
            if (!hasTableAttributes()) {
                context->reportNumberedWarning(
                    TTARGETXML_MSG_NO_TABLE_ATTRIBUTES,
                    QvUString::format(qvGetMsg(TTARGETXML_MSG_NO_TABLE_ATTRIBUTES).c_str(), m_name.c_str()));
                return nullptr;
            }
            if (!QVASSERT(m_attributes != nullptr)) return nullptr;
            // The flags are cleared first because validateAtts sets them again for the current
            // state of the attributes. This happens for each TABLEATTRIBUTE element, so a value
            // read earlier can influence which attributes count as used for the next one.
            m_attributes->clearUsedFlag();
            // Run for the used and shown flags: a value that does not validate is kept as stored.
            (void)validateAtts(m_attributes, nullptr, nullptr, QvUString(), 0, nullptr);
            return context->handleTableAttribute(m_attributes, this, nullptr, 0, 0, nullptr, nullptr) !=
                           nullptr
                       ? this
                       : nullptr;
        // One per definition: a second would take the place of the first.
        case TTARGETXML_XE_XMLINFO:
            // Checked before the object is created, so a repeated element leaves nothing to
            // delete. The first one goes on to the general creation below.
            if (!readOnce(context, kTtargetxmlOnceXmlInfo)) return nullptr;
            break;
        case TTARGETXML_XE_KEYWORD: {
            if (!QVASSERT(m_keywords != nullptr)) return nullptr;
            const QvUString text = context->getAttrValue(*getAttributeName(TTARGETXML_XA_NAME));
            // The new keyword belongs to the list from here on. A keyword without text is skipped
            // silently and does not fail the import.
            if (!text.isEmpty()) m_keywords->append(new TKeyWord(text, 0, 0));
            return this;
        }
        default:
            break;
    }
    // From here until it is attached, the object belongs to this method, so a path that gives up
    // on it has to delete it.
    TRepositObject* object = context->createObject(elementId, 1);
    if (object == nullptr) {
        context->setError(1);
        return nullptr;
    }
    // The parent has to be set before constructUsing, which refuses a column without a table: it
    // needs the table's database type to find the native type and its groups to resolve the GROUP
    // attribute.
    if (elementId == TTARGETXML_XE_TARGETFIELD)
        if (auto* f = dynamic_cast<TTargetField*>(object)) f->setParentTable(this);
    if (object->constructUsing(context) != 1) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    switch (elementId) {
        case TTARGETXML_XE_GROUP:
            return importGroup(context, object, TTARGETXML_MSG_TYPE_WITHOUT_GROUPS);
        case TTARGETXML_XE_TARGETFIELD: {
            auto* f = dynamic_cast<TTargetField*>(object);
            if (!QVASSERT(f != nullptr)) break;
            // A rejected name leaves the switch before the column is linked into the chain, so the
            // deletion at the end can free it without leaving a pointer in the target.
            if (!f->checkFieldName(nullptr)) {
                failImport(context, msgText(MSG_BAD_FIELD_NAME, f->m_name.c_str()));
                break;
            }
            appendImportedField(f);
            return f;
        }
        case TTARGETXML_XE_TARGETINDEX: {
            auto* index = dynamic_cast<TTargetIndex*>(object);
            if (!QVASSERT(index != nullptr)) break;
            appendImportedIndex(index);
            return index;
        }
        case TTARGETXML_XE_XMLINFO: {
            auto* info = dynamic_cast<TTargXMLInfo*>(object);
            if (!QVASSERT(info != nullptr)) break;
            setXMLInfo(info);
            return info;
        }
        case TTARGETXML_XE_METADATAEXTENSION:
            return importMetaExtension(context, object);
        default:
            break;
    }
    // Reached after a failed cast, a bad column name, or an element id that has no case above. The
    // object has not been attached in any of these cases.
    delete object;
    return nullptr;
}

// Appends in document order without walking the whole chain each time. With columns A, B, C and no
// remembered tail, the first call walks from A to C and links D; the next one starts at D and
// links E at once.
void TRepTarget::appendImportedField(TTargetField* field) {
    // The old link is cut first. Otherwise a column that came with a successor would bring it into
    // the chain, and the remembered tail would no longer be the last one.
    field->m_sibling = nullptr;
    field->setParentTable(this);
    TTargetField* last = m_importLastField != nullptr ? m_importLastField : m_firstField;
    while (last != nullptr && last->m_sibling != nullptr) last = last->m_sibling;
    if (last == nullptr)
        m_firstField = field;
    else
        last->setSibling(field);
    // Valid only while the elements of this target are being read. onPostCreate clears it in phase
    // 0.
    m_importLastField = field;
}

// Works like appendImportedField, with its own remembered tail. The index learns its target only
// here, so its constructUsing cannot rely on m_target.
void TRepTarget::appendImportedIndex(TTargetIndex* index) {
    index->m_nextIndex = nullptr;
    index->m_target = this;
    TTargetIndex* last = m_importLastIndex != nullptr ? m_importLastIndex : m_firstIndex;
    while (last != nullptr && last->m_nextIndex != nullptr) last = last->m_nextIndex;
    if (last == nullptr)
        m_firstIndex = index;
    else
        last->m_nextIndex = index;
    m_importLastIndex = index;
}

// Phases 0 and 8 have steps of their own. The flat file check, the conversion, the ids and the
// calls to the columns run in each phase this method is called for, so these steps have to
// tolerate being repeated.
void TRepTarget::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    if (phase == 0) {
        // The remembered tails are dropped once reading is over, since they would dangle as soon
        // as the column or index they point to is deleted.
        m_importLastField = nullptr;
        m_importLastIndex = nullptr;
    }
    // A document may lack the FLATFILE element for a type that needs one. An empty description
    // fills the gap and gets its repository before it is attached.
    if (m_flatFile == nullptr && usesFlatFile()) {
        auto* desc = new TRepFileDesc;
        desc->setRepository(m_repository);
        setFlatFileObject(desc);
    }
    // Converted before ids are given out, so that any object the conversion adds can receive one
    // as well.
    if (convertVersionTo(getClassVersion()) != 0) {
        context->setError(1);
        return;
    }
    // Ids have to exist before phase 8, when foreign keys in other targets copy the m_fieldId of
    // the columns they refer to.
    if (assignIds(context->getCacheManager()) != 0) {
        failImport(context, msgText(TTARGETXML_MSG_IDS_FAILED, m_name.c_str()));
        return;
    }
    // The first column that raises an error ends the whole method, so neither the repair nor the
    // validation runs on a target that has already failed.
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        f->onPostCreate(phase, context);
        if (context->getError()) return;
    }
    if (phase == 0) postCreateMetaExtensions(context);
    // Only -1 counts as a failure of the repair. It runs before the validation below, so that the
    // validation sees the repaired description.
    if (phase == 8 && m_dbType == kTtargetxmlXMLType && repairXMLInfo(m_xmlInfo, 0, context) == -1) {
        context->setError(1);
        return;
    }
    // An ordinary target is validated in phase 8, after its own columns have resolved their
    // references. A shortcut is checked in phase 0 already, and again if phase 8 is reached.
    if (phase == 8 || (phase == 0 && m_shortcut != nullptr)) {
        TCacheManager* cache = context->getCacheManager();
        if (!QVASSERT(cache != nullptr)) {
            context->setError(1);
            return;
        }
        QvUString text;
        // Any result other than 1 fails the import. The message is the text filled in by validate,
        // or the target's own error text when that is empty.
        if (validate(cache, text, 0) != 1) failImport(context, text.isEmpty() ? getError() : text);
    }
}

int TTargetField::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    NRTS* registry = ttargetxmlRegistryOf(context->getReposit());
    TRepTable* table = m_parentTable;
    if (!QVASSERT(registry != nullptr) || !QVASSERT(table != nullptr)) {
        context->setError(1);
        return 0;
    }
    // Taken before the loop because the messages for a bad field number or an unknown group name
    // the column, and NAME may follow those attributes.
    m_name = context->getAttrValue(*getAttributeName(TTARGETXML_XA_NAME));
    // These three are only collected in the loop. The type and the reference are worked out
    // afterwards, when the key type and both halves of the reference are known whatever their
    // order.
    QvUString typeText, refTable, refField;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case TTARGETXML_XA_NAME:
                m_name = value;
                break;
            case TTARGETXML_XA_BUSINESSNAME:
                m_businessName = value;
                break;
            case TTARGETXML_XA_DESCRIPTION:
                m_description = value;
                break;
            case TTARGETXML_XA_DATATYPE:
                typeText = value;
                break;
            case TTARGETXML_XA_KEYTYPE:
                m_keyFlags = TXMLImpHelper::getKeyType(value, 0);
                break;
            case TTARGETXML_XA_PRECISION:
                m_precision = static_cast<int>(
                    readUnsignedAttribute(context, attribute, static_cast<uint32_t>(m_precision)));
                break;
            case TTARGETXML_XA_SCALE:
                // Negative scales are written as such and must come back.
                m_scale = attribute.getLValue();
                break;
            case TTARGETXML_XA_FIELDNUMBER: {
                // The check works on a copy because the attribute's value is a constant reference,
                // and the number is then converted from that same copy.
                QvUString text = value;
                const QvUString detail =
                    *getElementName(TTARGETXML_XE_TARGETFIELD) + QvUString(u" ") + m_name;
                if (!isValidUnsignedText(context, text, *getAttributeName(TTARGETXML_XA_FIELDNUMBER),
                                         detail.c_str(), 0)) {
                    context->setError(1);
                    return 0;
                }
                m_fieldNumber = qvUToUI(text.c_str());
                break;
            }
            case TTARGETXML_XA_NULLABLE:
                m_nullType = value.equalsIgnoreCase(u"NULL") ? 0 : 1;
                break;
            case TTARGETXML_XA_PICTURETEXT:
                m_pictureText = value;
                break;
            case TTARGETXML_XA_REFERENCEDFIELD:
                refField = value;
                break;
            case TTARGETXML_XA_REFERENCEDTABLE:
                refTable = value;
                break;
            case TTARGETXML_XA_GROUP: {
                // Finds the group by name and keeps its id. This works only if the GROUP elements
                // stand before the columns, which is the order the export writes.
                TTableGroup* group = table->getGroup(value);
                if (group == nullptr) {
                    failImport(context, msgText(TTARGETXML_MSG_UNKNOWN_GROUP, value.c_str(), m_name.c_str()));
                    return 0;
                }
                m_groupId = group->getId();
                break;
            }
            default:
                break;
        }
    }
    if (typeText.isEmpty()) {
        failImport(context, msgText(MSG_NO_DATATYPE, getAttributeName(TTARGETXML_XA_DATATYPE)->c_str()));
        return 0;
    }
    unsigned native = 0;
    int odbc = 0;
    // The type name is meaningful only together with the table's database type. Any result other
    // than 0 fails the import.
    if (registry->getNativeType(native, table->getDbType(), typeText.c_str(), &odbc, 0) != 0) {
        failImport(context, msgText(TTARGETXML_MSG_UNKNOWN_DATATYPE, typeText.c_str(), m_name.c_str()));
        return 0;
    }
    m_nativeType = native;
    m_dataType = odbc;
    // Asks again for the ODBC type, now by native type number, and this second answer is the one
    // that stays in m_dataType. Here only -1 is a failure.
    if (registry->getODBCDataType(m_nativeType, odbc) == -1) {
        failImport(context, msgText(TTARGETXML_MSG_NO_ODBC_TYPE, m_name.c_str()));
        return 0;
    }
    m_dataType = odbc;
    // Derived from the ODBC type and the precision, so it has to follow both the type lookup and
    // the attribute loop.
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, m_precision, 0, 1);
    auto* definition = dynamic_cast<TRepSourceTarget*>(table);
    // An unsuitable picture costs only the picture: it is cleared with a warning and the column is
    // kept. For a type without formats, or a table that is not a source or target definition, the
    // text stays unchecked.
    if (!m_pictureText.isEmpty() && definition != nullptr && NRTSDbTypeHasFormat(definition) &&
        !isValidDisplayFormat(m_pictureText.c_str(), static_cast<int>(m_nativeType), context->getReposit())) {
        context->reportWarning(msgText(TTARGETXML_MSG_BAD_PICTURE, m_pictureText.c_str(), m_name.c_str()), 1);
        m_pictureText.clear();
    }
    // The other target may come later in the document, so only the names are saved, for example
    // "ORDERS.ORDER_ID", and onPostCreate resolves them in phase 8. Nothing is saved unless the
    // column is a foreign key and both names are present.
    if (isForeignKey() && !refTable.isEmpty() && !refField.isEmpty())
        context->saveData(this, new TXmlImpStoreData(TTARGETXML_XA_REFERENCEDFIELD,
                                                     refTable + QvUString(u".") + refField, 0));
    // Done before the FIELDATTRIBUTE children arrive through handleElement, so the initial values
    // cannot overwrite those from the document.
    initializeAttrs();
    return 1;
}

// Accepts only FIELDATTRIBUTE. Another element gives null without raising an error here, while an
// attribute for a table that has no column attributes is reported.
TRepositObject* TTargetField::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr) || context->getElementId() != TTARGETXML_XE_FIELDATTRIBUTE)
        return nullptr;
    TRepTable* table = m_parentTable;
    if (table == nullptr || !table->hasFieldAttributes()) {
        context->reportError(msgText(TTARGETXML_MSG_NO_FIELD_ATTRIBUTES, m_name.c_str(),
                                     table != nullptr ? table->getName().c_str() : u""),
                             1);
        return nullptr;
    }
    NRTS* registry = ttargetxmlRegistryOf(context->getReposit());
    if (!QVASSERT(registry != nullptr)) return nullptr;
    RWTPtrOrderedVector<fieldAttributeInfo> infos;
    // The list of known attributes is filled for this call and destroyed at its end. That is why
    // the loop below sets a result and breaks, even on failure, and does not return from inside.
    registry->listFieldAttrs(table->getDbType(), 0, kTargetSide, infos);
    QVASSERT(!infos.isEmpty());
    const QvUString name = context->getAttrValue(*getAttributeName(TTARGETXML_XA_NAME));
    const QvUString value = context->getAttrValue(*getAttributeName(TTARGETXML_XA_VALUE));
    TRepositObject* result = this;
    for (const fieldAttributeInfo* info : infos) {
        // Names are compared without regard to case and the first match ends the search. A name
        // that matches nothing is ignored, and the column is still returned.
        if (info == nullptr || !name.equalsIgnoreCase(QvUString(info->name))) continue;
        // A value type other than 0 marks an integer attribute: "42" is stored as the number 42
        // along with its text, while "abc" fails the import. A text attribute stores 0 as its
        // number.
        if (info->valueType != 0) {
            if (!isIntegerValue(value.c_str())) {
                failImport(context, msgText(TTARGETXML_MSG_BAD_INT_ATTRIBUTE, name.c_str(), m_name.c_str()));
                result = nullptr;
                break;
            }
            setFieldAttr(info->id, TTableFieldAttr::VALUE_INT, qvUToI(value.c_str()), value);
        } else {
            setFieldAttr(info->id, TTableFieldAttr::VALUE_TEXT, 0, value);
        }
        break;
    }
    infos.clearAndDestroy();
    return result;
}

void TTargetField::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // References wait for this phase because the target they name, and the id of its column, may
    // not exist earlier.
    if (phase == 8) {
        if (TXmlImpStoreDataList* data = context->retrieveData(this)) {
            for (const TXmlImpStoreData* datum : *data) {
                if (datum == nullptr || datum->getId() != TTARGETXML_XA_REFERENCEDFIELD) continue;
                const QvUString& text = datum->getText();
                // Splits at the first dot. For "ORDERS.ORDER_ID" it is at position 6, so the
                // target name is "ORDERS" and the column name starts at position 7. A column name
                // that itself contains dots stays whole.
                const size_t dot = text.find(u'.');
                if (!QVASSERT(dot != QvUString::npos)) continue;
                TRepositObject* found = context->getImportedObject(kTtargetxmlTargetObjectType,
                                                                   text.subString(0, dot), QvUString());
                auto* target = dynamic_cast<TRepTarget*>(found);
                // A target that was not imported, or a column it does not have, leaves
                // m_refFieldId unchanged and raises no error here.
                if (target == nullptr) continue;
                if (auto* column = dynamic_cast<TTargetField*>(target->getField(text.subString(dot + 1))))
                    m_refFieldId = column->m_fieldId;
            }
        }
    }
    // The document holds a single group per column, so the output group follows it unless one is
    // already set: group 3 with output 0 gives 3, while an output group of 5 stays. Repeating this
    // in a later phase changes nothing.
    if (m_groupId != 0 && m_outputGroupId == 0) m_outputGroupId = m_groupId;
}

int TTargetIndex::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        switch (attribute.getAttributeID()) {
            case TTARGETXML_XA_NAME:
                m_name = attribute.getValue();
                break;
            case TTARGETXML_XA_DESCRIPTION:
                m_description = attribute.getValue();
                break;
            case TTARGETXML_XA_UNIQUE:
                m_unique = attribute.getBoolValue() ? 1 : 0;
                break;
            default:
                break;
        }
    }
    if (m_name.isEmpty()) {
        // The message takes the target from the context because the index is linked to its target
        // only after this method has succeeded.
        const TRepositObject* target = context->getCurrentObject();
        failImport(context, msgText(MSG_NO_INDEX_NAME, context->getElementName().c_str(),
                                    target != nullptr ? target->getDispName().c_str() : u""));
        return 0;
    }
    return 1;
}

TRepositObject* TTargetIndex::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    TRepositObject* object = context->createObject(context->getElementId(), 1);
    if (object == nullptr) {
        context->setError(1);
        return nullptr;
    }
    auto* field = dynamic_cast<TTargetIndexFld*>(object);
    // Set before constructUsing, whose message about a missing column name mentions the index.
    if (field != nullptr) field->m_index = this;
    if (object->constructUsing(context) != 1) {
        context->setError(1);
        delete object;
        return nullptr;
    }
    // An object of another kind is constructed and then dropped without an error, since an index
    // can hold only index columns.
    if (field == nullptr) {
        delete object;
        return nullptr;
    }
    appendIndexField(field);
    return field;
}

// Requires a name but does not check that the target has such a column. The index may be missing,
// in which case the message simply leaves its name empty.
int TTargetIndexFld::constructUsing(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_name = context->getAttrValue(*getAttributeName(TTARGETXML_XA_NAME));
    if (m_name.isEmpty()) {
        failImport(context, msgText(MSG_NO_INDEX_NAME, context->getElementName().c_str(),
                                    m_index != nullptr ? m_index->m_name.c_str() : u""));
        return 0;
    }
    return 1;
}
