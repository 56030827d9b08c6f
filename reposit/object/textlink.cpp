/*
 * Link records that tie an extension, named by type and subtype, to a database type, a
 * transformation type, a template or a connection kind, or that name an attribute hidden for such
 * a pair. Most of the classes also build themselves from plug-in XML: pluginConstructUsing reads
 * the element's attributes and tests them alone, then pluginOnPostCreate tests some links against
 * what the plug-in defines. A connection link owns its hidden-attribute entries and stamps its own
 * ends on them as they arrive, so its own attributes must be read before its children. Failures go
 * through plgelem::refuse or the context's error.
 */
#include "reposit/object/textlink.h"

#include <memory>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tplugin.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepDbtyp2Extension, TRepositObject, CLASSID_TRepDbtyp2Extension)
QV_IMPLEMENT_SERIAL(TRepWidgetType2Extension, TRepositObject, CLASSID_TRepWidgetType2Extension)
QV_IMPLEMENT_SERIAL(TRepTmpl2Extension, TRepositObject, CLASSID_TRepTmpl2Extension)
QV_IMPLEMENT_SERIAL(TRepExtension2CnxAttr, TRepositObject, CLASSID_TRepExtension2CnxAttr)
QV_IMPLEMENT_SERIAL(TRepConection2ExtnAttr, TRepositObject, CLASSID_TRepConection2ExtnAttr)
QV_IMPLEMENT_SERIAL(TRepPluginCnx2Extn, TRepositObject, CLASSID_TRepPluginCnx2Extn)

namespace {

// Attribute ids, matched against getAttributeID() on import and passed to setAttribute on export,
// so one number serves both directions. An id with no case in an import switch falls to the
// default branch and is skipped without an error.
constexpr int kTextlinkAttrConnectionNumber = 19;
constexpr int kTextlinkAttrConnectionSubtype = 20;
constexpr int kTextlinkAttrConnectionType = 21;
constexpr int kTextlinkAttrIsDefault = 120;
constexpr int kTextlinkAttrTemplateId = 324;
constexpr int kAttrExtensionType = 375;
constexpr int kAttrExtensionSubtype = 376;
constexpr int kTextlinkAttrSupportPartitions = 390;
constexpr int kTextlinkAttrIsForAllPartitions = 463;
constexpr int kAttrCnxAttributeId = 470;
constexpr int kAttrExtnAttributeId = 471;
constexpr int kAttrDbType = 474;

// Element ids of the two child kinds that TRepPluginCnx2Extn::pluginHandleElement keeps.
constexpr int kElemHiddenCnxAttrToExtension = 145;
constexpr int kElemHiddenExtnAttrToConnection = 146;

// Extension subtypes of plug-in database-type links lie above this.
constexpr uint32_t kSDKSubtypeFloor = 200000;

// Database types that no extension link may name.
constexpr uint32_t kRefusedDbTypes[] = {0, 1, 9, 10, 11, 13, 14};

// Message codes given to plgelem::refuse, followed by the values that failed. The arguments differ
// from code to code, so a call and its code have to be changed together.
enum : unsigned {
    TEXTLINK_MSG_BAD_DBTYPE = 32016,
    MSG_BAD_EXTENSION_TYPE = 58002,
    TEXTLINK_MSG_BAD_CONNECTION_TYPE = 58003,
    TEXTLINK_MSG_BAD_CONNECTION_SUBTYPE = 58026,
    MSG_BAD_ATTRIBUTE_ID = 58029,
    MSG_DUPLICATE_EXTENSION_DBTYPE = 58048,
    MSG_UNKNOWN_CONNECTION = 58049,
    MSG_UNKNOWN_DBTYPE = 58050,
    MSG_BAD_EXTENSION_SUBTYPE = 58054,
    MSG_REFUSED_DBTYPE = 58055,
    MSG_DUPLICATE_CNX_LINK = 58081,
    MSG_DUPLICATE_HIDDEN_CNX_ATTR = 58131,
    MSG_DUPLICATE_HIDDEN_EXTN_ATTR = 58132,
    MSG_HIDDEN_ATTR_UNDEFINED = 58134,
    TEXTLINK_MSG_BAD_CONNECTION_NUMBER = 58136,
    TEXTLINK_MSG_SUBTYPE_NOT_SDK = 58153,
    TEXTLINK_MSG_PARTITION_OPTIONS = 58156,
    MSG_DUPLICATE_PLUGIN_DBTYPE_LINK = 58161,
    TEXTLINK_MSG_BAD_TEMPLATE_ID = 58175,
};

// Partition options read from the three option attributes; 1 when the pair is consistent.
int partitionOptionsConsistent(uint32_t options) {
    // Masks both bits and compares with the full pair, because a plain nonzero test would also
    // reject a single bit. Neither bit or one of them gives 1; both together give 0.
    return (options & (LINK_OPT_ALL_PARTITIONS | LINK_OPT_NO_PARTITIONS)) !=
                   (LINK_OPT_ALL_PARTITIONS | LINK_OPT_NO_PARTITIONS)
               ? 1
               : 0;
}

}  // namespace

// ==== database type to extension ====

const QvField<TRepDbtyp2Extension> TRepDbtyp2Extension::s_fields[] = {
    {1, &TRepDbtyp2Extension::m_dbType},
    {2, &TRepDbtyp2Extension::m_extType},
    {3, &TRepDbtyp2Extension::m_extSubtype},
    {4, &TRepDbtyp2Extension::m_bitOptions},
};

// Defined here rather than in the class, as for the other links; the fields clean up after
// themselves.
TRepDbtyp2Extension::~TRepDbtyp2Extension() = default;

// The base part goes first, then the fields listed in s_fields. deserialize reads in the same
// order, so a change to one needs the same change in the other.
void TRepDbtyp2Extension::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The parent argument is ignored and the base is given null, so a link read from an archive learns
// nothing here about the object that holds it.
void TRepDbtyp2Extension::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Identity is the database type with the extension's type and subtype. The options are left out,
// so two links that differ only in LINK_OPT_DEFAULT are equal.
int TRepDbtyp2Extension::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepDbtyp2Extension&>(other);
    return m_dbType == o.m_dbType && m_extType == o.m_extType && m_extSubtype == o.m_extSubtype ? 1 : 0;
}

void TRepDbtyp2Extension::bitwiseCopy(const TRepositObject* source) {
    // A null source, this object itself or an object of another class is turned away before
    // anything is copied, which also makes the static_cast below valid.
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return;
    TRepositObject::bitwiseCopy(source);
    const auto& o = static_cast<const TRepDbtyp2Extension&>(*source);
    m_dbType = o.m_dbType;
    m_extType = o.m_extType;
    m_extSubtype = o.m_extSubtype;
    m_bitOptions = o.m_bitOptions;
}

// Writes only the database type and the default flag; the extension's type and subtype are not put
// on the element. The result is 0 both after writing and when the parent is unusable.
int TRepDbtyp2Extension::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return 0;
    TXMLNode element = parent->addChild(TElement(u"ALLOWEDDBTYPE", nullptr));
    // The caller may pass null when it has no use for the new element.
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kAttrDbType), m_dbType);
    element.setBoolAttribute(static_cast<unsigned>(kTextlinkAttrIsDefault),
                             (m_bitOptions & LINK_OPT_DEFAULT) ? 1 : 0);
    return 0;
}

int TRepDbtyp2Extension::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    // Kept as text for the refusal message after the loop, since m_extType holds only the resolved
    // number.
    QvUString extensionTypeText;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kAttrDbType:
                if (!plgelem::readUInt(value, m_dbType))
                    return plgelem::refuse(context, TEXTLINK_MSG_BAD_DBTYPE, value.c_str());
                break;
            case kAttrExtensionType:
                extensionTypeText = value;
                // The third argument is 0 for extension types and 1 for connection types in all
                // the resolve calls of these links.
                if (!plgelem::resolveObjectType(m_repository, value, 0, m_extType))
                    return plgelem::refuse(context, MSG_BAD_EXTENSION_TYPE, value.c_str());
                break;
            case kAttrExtensionSubtype:
                if (!plgelem::readPositiveUInt(value, m_extSubtype))
                    return plgelem::refuse(context, MSG_BAD_EXTENSION_SUBTYPE, value.c_str());
                // The floor itself is refused: 200000 fails and 200001 is the first subtype
                // accepted. The test sits inside the case, so it applies only when the element
                // carries a subtype.
                if (m_extSubtype <= kSDKSubtypeFloor)
                    return plgelem::refuse(context, TEXTLINK_MSG_SUBTYPE_NOT_SDK, m_extSubtype,
                                           kSDKSubtypeFloor);
                break;
            case kTextlinkAttrIsDefault:
                // A true value sets the bit; a false one leaves the options as they were and does
                // not clear it.
                if (attribute.getBoolValue()) m_bitOptions |= LINK_OPT_DEFAULT;
                break;
            default:
                break;
        }
    }
    // Runs after the loop because XML attributes have no fixed order and the message quotes the
    // extension type, which may be read last. Database type 9 is refused, for example, while 12
    // passes.
    for (uint32_t refused : kRefusedDbTypes)
        if (m_dbType == refused)
            return plgelem::refuse(context, MSG_REFUSED_DBTYPE, m_dbType, extensionTypeText.c_str());

    TRepositObject* parent = context->getParent();
    // The parent decides what counts as a duplicate. Under a plug-in the whole triple must differ
    // from the links already recorded; under a session extension the database type alone must
    // differ. Any other parent, or none, gets no duplicate test.
    if (parent != nullptr && parent->IsKindOf(QV_RUNTIME_CLASS(TRepPlugin))) {
        TImportedPlugin* record = context->getImportedPlugin();
        if (record != nullptr)
            for (TRepositObject* object : record->getDbtyp2ExtnList()) {
                // The cast is unchecked, so this list must hold nothing but TRepDbtyp2Extension
                // objects.
                const auto* link = static_cast<const TRepDbtyp2Extension*>(object);
                // Compares the same three fields as operator==. With (type 5, subtype 200001,
                // database type 12) recorded, a second such link is refused even if its default
                // flag differs, while database type 15 is accepted.
                if (link->m_extType == m_extType && link->m_extSubtype == m_extSubtype &&
                    link->m_dbType == m_dbType)
                    return plgelem::refuse(context, MSG_DUPLICATE_PLUGIN_DBTYPE_LINK, m_extType, m_extSubtype,
                                           m_dbType);
            }
    } else if (const auto* extension = dynamic_cast<const TRepSessionExtension*>(parent)) {
        // An extension without a list of allowed types has nothing to clash with, so the link is
        // accepted.
        if (const auto* allowed = extension->getAllowedDbTypes())
            for (const TRepDbtyp2Extension* link : *allowed)
                if (link != nullptr && link->m_dbType == m_dbType)
                    return plgelem::refuse(context, MSG_DUPLICATE_EXTENSION_DBTYPE, m_dbType,
                                           extension->getName().c_str());
    }
    return 1;
}

void TRepDbtyp2Extension::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // A document may put the link outside a plug-in: it fails.
    if (context->getParent() == nullptr || context->getImportedPlugin() == nullptr) {
        // Sets the error directly, without a message code, unlike the refusals that go through
        // plgelem::refuse.
        context->setError(1);
        return;
    }
    // A link under any other parent, such as a session extension, ends here without an error; the
    // lookup below covers only links placed directly under a plug-in.
    if (!context->getParent()->IsKindOf(QV_RUNTIME_CLASS(TRepPlugin))) return;
    // A plug-in links its extensions only to the database types it defines itself.
    for (TRepositObject* object : context->getImportedPlugin()->getDBTypeList()) {
        const auto* dbType = dynamic_cast<const TRepDBType*>(object);
        if (dbType != nullptr && dbType->getId() == m_dbType) return;
    }
    // Reached when no type in the plug-in's list has this id, which includes an empty list.
    plgelem::refuse(context, MSG_UNKNOWN_DBTYPE, m_dbType);
}

// ==== transformation type to extension ====

const QvField<TRepWidgetType2Extension> TRepWidgetType2Extension::s_fields[] = {
    {1, &TRepWidgetType2Extension::m_widgetType},
    {2, &TRepWidgetType2Extension::m_extType},
    {3, &TRepWidgetType2Extension::m_extSubtype},
    {4, &TRepWidgetType2Extension::m_bitOptions},
};

TRepWidgetType2Extension::~TRepWidgetType2Extension() = default;

// Same layout as the database-type link: base part, then the table's fields, mirrored by
// deserialize.
void TRepWidgetType2Extension::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepWidgetType2Extension::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TRepWidgetType2Extension::operator==(const TRepositObject& other) const {
    // Callers compare links of this one kind; the other object is read as one without a test.
    const auto* o = dynamic_cast<const TRepWidgetType2Extension*>(&other);
    // An object of another class makes the cast null and compares as unequal, before any of its
    // fields is read.
    if (o == nullptr) return 0;
    // The options take no part, so a changed option does not make a different link.
    return m_widgetType == o->m_widgetType && m_extType == o->m_extType && m_extSubtype == o->m_extSubtype
               ? 1
               : 0;
}

// ==== template to extension ====

const QvField<TRepTmpl2Extension> TRepTmpl2Extension::s_fields[] = {
    {1, &TRepTmpl2Extension::m_templateId},
    {2, &TRepTmpl2Extension::m_extType},
    {3, &TRepTmpl2Extension::m_extSubtype},
    {4, &TRepTmpl2Extension::m_bitOptions},
};

TRepTmpl2Extension::~TRepTmpl2Extension() = default;

// Must stay in step with deserialize below: base part first, then the block of fields.
void TRepTmpl2Extension::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepTmpl2Extension::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Template id, extension type and extension subtype decide equality; m_bitOptions does not.
int TRepTmpl2Extension::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepTmpl2Extension&>(other);
    return m_templateId == o.m_templateId && m_extType == o.m_extType && m_extSubtype == o.m_extSubtype ? 1
                                                                                                        : 0;
}

// Clears the four fields of this class only; whatever TRepositObject holds, and m_repository, stay
// as they are.
void TRepTmpl2Extension::reset() {
    m_templateId = 0;
    m_extType = 0;
    m_extSubtype = 0;
    m_bitOptions = 0;
}

void TRepTmpl2Extension::bitwiseCopy(const TRepositObject* source) {
    // The class test comes before the base copy, so a source of the wrong kind leaves the base
    // part untouched as well.
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return;
    TRepositObject::bitwiseCopy(source);
    const auto& o = static_cast<const TRepTmpl2Extension&>(*source);
    m_templateId = o.m_templateId;
    m_extType = o.m_extType;
    m_extSubtype = o.m_extSubtype;
    m_bitOptions = o.m_bitOptions;
}

// Only the template id is written. The default bit needs no attribute, because import sets it on
// each link it accepts.
int TRepTmpl2Extension::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext*) {
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return 0;
    TXMLNode element = parent->addChild(TElement(u"ALLOWEDTEMPLATE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTextlinkAttrTemplateId), m_templateId);
    return 0;
}

int TRepTmpl2Extension::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        // The text is parsed only when the id matches, through the short-circuit of &&; other
        // attributes are passed over.
        if (attribute.getAttributeID() == kTextlinkAttrTemplateId &&
            !plgelem::readUInt(attribute.getValue(), m_templateId))
            return plgelem::refuse(context, TEXTLINK_MSG_BAD_TEMPLATE_ID, attribute.getValue().c_str());
    }
    // The element has no attribute for this that the loop reads, so each link read from a plug-in
    // is marked as default.
    m_bitOptions |= LINK_OPT_DEFAULT;
    return 1;
}

// Nothing is looked up after creation, so a template id that the plug-in does not define is not
// refused at this point.
void TRepTmpl2Extension::pluginOnPostCreate(TPluginImportContext*) {}

// ==== hidden connection attribute ====

const QvField<TRepExtension2CnxAttr> TRepExtension2CnxAttr::s_fields[] = {
    {1, &TRepExtension2CnxAttr::m_extType}, {2, &TRepExtension2CnxAttr::m_extSubtype},
    {3, &TRepExtension2CnxAttr::m_cnxType}, {4, &TRepExtension2CnxAttr::m_cnxSubtype},
    {5, &TRepExtension2CnxAttr::m_attrId},
};

TRepExtension2CnxAttr::~TRepExtension2CnxAttr() = default;

// The two ends are archived with the attribute id, so an entry can be read back without the
// connection link that filled them in.
void TRepExtension2CnxAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepExtension2CnxAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// All five fields count. Within one connection link the four ends are the same for each entry, so
// there the result comes down to the attribute id.
int TRepExtension2CnxAttr::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepExtension2CnxAttr&>(other);
    return m_extType == o.m_extType && m_extSubtype == o.m_extSubtype && m_cnxType == o.m_cnxType &&
                   m_cnxSubtype == o.m_cnxSubtype && m_attrId == o.m_attrId
               ? 1
               : 0;
}

void TRepExtension2CnxAttr::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return;
    TRepositObject::bitwiseCopy(source);
    const auto& o = static_cast<const TRepExtension2CnxAttr&>(*source);
    // Copies the ends through the same setter that the connection link uses, so the four fields
    // change together.
    setEnds(o.m_extType, o.m_extSubtype, o.m_cnxType, o.m_cnxSubtype);
    m_attrId = o.m_attrId;
}

// Extension first, then connection. All four parameters have the same type, so swapped arguments
// would compile and quietly name a different pair.
void TRepExtension2CnxAttr::setEnds(uint32_t extType, uint32_t extSubtype, uint32_t cnxType,
                                    uint32_t cnxSubtype) {
    m_extType = extType;
    m_extSubtype = extSubtype;
    m_cnxType = cnxType;
    m_cnxSubtype = cnxSubtype;
}

// Reads the attribute id and nothing else. The four ends are not on the element;
// TRepPluginCnx2Extn::pluginHandleElement supplies them from the enclosing link once this returns.
int TRepExtension2CnxAttr::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        if (attribute.getAttributeID() == kAttrCnxAttributeId &&
            !plgelem::readPositiveUInt(attribute.getValue(), m_attrId))
            return plgelem::refuse(context, MSG_BAD_ATTRIBUTE_ID, attribute.getValue().c_str());
    }
    return 1;
}

// ==== hidden extension attribute ====

const QvField<TRepConection2ExtnAttr> TRepConection2ExtnAttr::s_fields[] = {
    {1, &TRepConection2ExtnAttr::m_extType}, {2, &TRepConection2ExtnAttr::m_extSubtype},
    {3, &TRepConection2ExtnAttr::m_cnxType}, {4, &TRepConection2ExtnAttr::m_cnxSubtype},
    {5, &TRepConection2ExtnAttr::m_attrId},
};

TRepConection2ExtnAttr::~TRepConection2ExtnAttr() = default;

// Written as the base part and then five fields, in the layout that deserialize expects.
void TRepConection2ExtnAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepConection2ExtnAttr::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The attribute id here is one of the extension's, yet the connection ends count too: the same
// extension attribute may be hidden for one connection kind and not for another.
int TRepConection2ExtnAttr::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepConection2ExtnAttr&>(other);
    return m_extType == o.m_extType && m_extSubtype == o.m_extSubtype && m_cnxType == o.m_cnxType &&
                   m_cnxSubtype == o.m_cnxSubtype && m_attrId == o.m_attrId
               ? 1
               : 0;
}

void TRepConection2ExtnAttr::bitwiseCopy(const TRepositObject* source) {
    if (!QVASSERT(source != nullptr && source != this && source->IsKindOf(GetRuntimeClass()))) return;
    // Self-copy is stopped here along with null and foreign objects, so the setters below always
    // work from a distinct source.
    TRepositObject::bitwiseCopy(source);
    const auto& o = static_cast<const TRepConection2ExtnAttr&>(*source);
    setExtension(o.m_extType, o.m_extSubtype);
    setConnection(o.m_cnxType, o.m_cnxSubtype);
    m_attrId = o.m_attrId;
}

// Unlike the hidden connection attribute, this element may name its connection type and subtype.
// Bad text in them is refused, but under a connection link the values are then replaced by that
// link's own.
int TRepConection2ExtnAttr::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kTextlinkAttrConnectionSubtype:
                if (!plgelem::readPositiveUInt(value, m_cnxSubtype))
                    return plgelem::refuse(context, TEXTLINK_MSG_BAD_CONNECTION_SUBTYPE, value.c_str());
                break;
            case kTextlinkAttrConnectionType:
                if (!plgelem::resolveObjectType(m_repository, value, 1, m_cnxType))
                    return plgelem::refuse(context, TEXTLINK_MSG_BAD_CONNECTION_TYPE, value.c_str());
                break;
            case kAttrExtnAttributeId:
                if (!plgelem::readPositiveUInt(value, m_attrId))
                    return plgelem::refuse(context, MSG_BAD_ATTRIBUTE_ID, value.c_str());
                break;
            default:
                break;
        }
    }
    return 1;
}

// Writes the connection by type name, since import resolves a name and not a number. Returns 0
// once written and -1 when nothing was.
int TRepConection2ExtnAttr::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                                TXMLExportContext* context) {
    if (!QVASSERT(context != nullptr && parent != nullptr && !parent->isEmpty())) return -1;
    const QvUString typeName = plgelem::objectTypeName(context->getReposit(), m_cnxType, 1);
    // Tested before addChild, so a type without a name leaves no incomplete element under the
    // parent.
    if (typeName.isEmpty()) return -1;
    TXMLNode element = parent->addChild(TElement(u"HIDDENEXTENSIONATTRIBUTE", nullptr));
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTextlinkAttrConnectionType), typeName);
    element.setAttribute(static_cast<unsigned>(kTextlinkAttrConnectionSubtype), m_cnxSubtype);
    element.setAttribute(static_cast<unsigned>(kAttrExtnAttributeId), m_attrId);
    return 0;
}

// ==== connection kind to extension ====

const QvField<TRepPluginCnx2Extn> TRepPluginCnx2Extn::s_fields[] = {
    {1, &TRepPluginCnx2Extn::m_extType},    {2, &TRepPluginCnx2Extn::m_extSubtype},
    {3, &TRepPluginCnx2Extn::m_cnxNumber},  {4, &TRepPluginCnx2Extn::m_cnxType},
    {5, &TRepPluginCnx2Extn::m_cnxSubtype}, {6, &TRepPluginCnx2Extn::m_bitOptions},
};

// The lists cannot share entries with the other link, because each destructor destroys its own;
// copyLists makes new ones.
TRepPluginCnx2Extn::TRepPluginCnx2Extn(const TRepPluginCnx2Extn& other)
    : TRepositObject(other),
      m_extType(other.m_extType),
      m_extSubtype(other.m_extSubtype),
      m_cnxNumber(other.m_cnxNumber),
      m_cnxType(other.m_cnxType),
      m_cnxSubtype(other.m_cnxSubtype),
      m_bitOptions(other.m_bitOptions) {
    copyLists(other);
}

TRepPluginCnx2Extn& TRepPluginCnx2Extn::operator=(const TRepPluginCnx2Extn& other) {
    // Needed for more than speed: copyLists empties this link's lists first, so assigning a link
    // to itself would destroy the entries it is about to copy.
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    m_extType = other.m_extType;
    m_extSubtype = other.m_extSubtype;
    m_cnxNumber = other.m_cnxNumber;
    m_cnxType = other.m_cnxType;
    m_cnxSubtype = other.m_cnxSubtype;
    m_bitOptions = other.m_bitOptions;
    copyLists(other);
    return *this;
}

// The link owns the entries of both lists. Pointers handed out by pluginHandleElement point to
// these same objects and end with the link.
TRepPluginCnx2Extn::~TRepPluginCnx2Extn() {
    m_hiddenCnxAttrs.clearAndDestroy();
    m_hiddenExtnAttrs.clearAndDestroy();
}

// Replaces both lists with fresh copies in the same order, skipping null entries. The old entries
// are destroyed first, so other must not be this object.
void TRepPluginCnx2Extn::copyLists(const TRepPluginCnx2Extn& other) {
    m_hiddenCnxAttrs.clearAndDestroy();
    m_hiddenExtnAttrs.clearAndDestroy();
    for (const TRepExtension2CnxAttr* entry : other.m_hiddenCnxAttrs)
        if (entry != nullptr) m_hiddenCnxAttrs.append(new TRepExtension2CnxAttr(*entry));
    for (const TRepConection2ExtnAttr* entry : other.m_hiddenExtnAttrs)
        if (entry != nullptr) m_hiddenExtnAttrs.append(new TRepConection2ExtnAttr(*entry));
}

// Six plain fields follow the base part. The hidden-attribute lists are not in s_fields, so their
// entries are not written with the link.
void TRepPluginCnx2Extn::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepPluginCnx2Extn::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// The connection number is part of the identity: the same extension and connection kind may be
// linked once as number 1 and again as number 2. Options and hidden-attribute lists are not
// compared.
int TRepPluginCnx2Extn::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepPluginCnx2Extn&>(other);
    return m_extType == o.m_extType && m_extSubtype == o.m_extSubtype && m_cnxNumber == o.m_cnxNumber &&
                   m_cnxType == o.m_cnxType && m_cnxSubtype == o.m_cnxSubtype
               ? 1
               : 0;
}

int TRepPluginCnx2Extn::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    m_repository = context->getRepository();
    // Type names are resolved through the repository in the loop, so the link cannot be read
    // without one.
    if (!QVASSERT(m_repository != nullptr)) return plgelem::refuse(context, 0);
    // Both type names are kept as written, for the duplicate message at the end.
    QvUString extTypeText;
    QvUString cnxTypeText;
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kAttrExtensionType:
                extTypeText = value;
                if (!plgelem::resolveObjectType(m_repository, value, 0, m_extType))
                    return plgelem::refuse(context, MSG_BAD_EXTENSION_TYPE, value.c_str());
                break;
            case kAttrExtensionSubtype:
                if (!plgelem::readPositiveUInt(value, m_extSubtype))
                    return plgelem::refuse(context, MSG_BAD_EXTENSION_SUBTYPE, value.c_str());
                break;
            case kTextlinkAttrConnectionNumber:
                if (!plgelem::readPositiveUInt(value, m_cnxNumber))
                    return plgelem::refuse(context, TEXTLINK_MSG_BAD_CONNECTION_NUMBER, value.c_str());
                break;
            case kTextlinkAttrConnectionSubtype:
                if (!plgelem::readPositiveUInt(value, m_cnxSubtype))
                    return plgelem::refuse(context, TEXTLINK_MSG_BAD_CONNECTION_SUBTYPE, value.c_str());
                break;
            case kTextlinkAttrConnectionType:
                cnxTypeText = value;
                if (!plgelem::resolveObjectType(m_repository, value, 1, m_cnxType))
                    return plgelem::refuse(context, TEXTLINK_MSG_BAD_CONNECTION_TYPE, value.c_str());
                break;
            case kTextlinkAttrIsDefault:
                if (attribute.getBoolValue()) m_bitOptions |= LINK_OPT_DEFAULT;
                break;
            case kTextlinkAttrSupportPartitions:
                // The sense is inverted: only an explicit false sets LINK_OPT_NO_PARTITIONS.
                // Leaving the attribute out therefore has the same effect as true.
                if (!attribute.getBoolValue()) m_bitOptions |= LINK_OPT_NO_PARTITIONS;
                break;
            case kTextlinkAttrIsForAllPartitions:
                if (attribute.getBoolValue()) m_bitOptions |= LINK_OPT_ALL_PARTITIONS;
                break;
            default:
                break;
        }
    }
    // Waits for the whole loop, as the two attributes may come in either order. SUPPORTPARTITIONS
    // false with ISFORALLPARTITIONS true sets both bits and is refused; either one alone passes.
    if (!partitionOptionsConsistent(m_bitOptions))
        return plgelem::refuse(context, TEXTLINK_MSG_PARTITION_OPTIONS, u"ISFORALLPARTITIONS",
                               u"SUPPORTPARTITIONS");
    // A document may put the link outside a plug-in: it fails.
    TImportedPlugin* record = context->getImportedPlugin();
    if (record == nullptr) return plgelem::refuse(context, 0);
    // Compares with the links recorded so far. This link must not be in the list yet, or it would
    // match itself and be refused.
    for (TRepositObject* object : record->getCnx2ExtnList())
        if (object != nullptr && object->operator==(*this))
            return plgelem::refuse(context, MSG_DUPLICATE_CNX_LINK, extTypeText.c_str(), m_extSubtype,
                                   cnxTypeText.c_str(), m_cnxSubtype, m_cnxNumber);
    return 1;
}

// Takes the two hidden-attribute kinds. The unique_ptr holds the child until a list has it, so
// each early return destroys the child.
TRepositObject* TRepPluginCnx2Extn::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    std::unique_ptr<TRepositObject> child = plgelem::readChild(context, elementId);
    if (!child) return nullptr;
    if (elementId == kElemHiddenCnxAttrToExtension) {
        if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepExtension2CnxAttr))))
            return plgelem::refuse(context, 0), nullptr;
        auto* entry = static_cast<TRepExtension2CnxAttr*>(child.get());
        // Has to come before the duplicate test, because operator== compares the ends as well as
        // the id. It copies the link's values as they are now; a later change to the link would
        // not reach the entry.
        entry->setEnds(m_extType, m_extSubtype, m_cnxType, m_cnxSubtype);
        for (const TRepExtension2CnxAttr* held : m_hiddenCnxAttrs)
            if (held->operator==(*entry)) {
                // With attribute 7 already held, a second entry for 7 ends here and is destroyed
                // on return, while 8 is appended.
                plgelem::refuse(context, MSG_DUPLICATE_HIDDEN_CNX_ATTR, entry->getAttrId());
                return nullptr;
            }
        m_hiddenCnxAttrs.append(entry);
        // The list owns the entry from the append on. release() stops the unique_ptr from deleting
        // it, and the caller gets a pointer to the listed object.
        return child.release();
    }
    if (elementId == kElemHiddenExtnAttrToConnection) {
        if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepConection2ExtnAttr))))
            return plgelem::refuse(context, 0), nullptr;
        auto* entry = static_cast<TRepConection2ExtnAttr*>(child.get());
        // Overwrites any connection named on the element, so entries always carry the ends of the
        // link that holds them.
        entry->setExtension(m_extType, m_extSubtype);
        entry->setConnection(m_cnxType, m_cnxSubtype);
        // Each list is checked only against itself: the same number may stand once as a hidden
        // connection attribute and once as a hidden extension attribute.
        for (const TRepConection2ExtnAttr* held : m_hiddenExtnAttrs)
            if (held->operator==(*entry)) {
                plgelem::refuse(context, MSG_DUPLICATE_HIDDEN_EXTN_ATTR, entry->getAttrId());
                return nullptr;
            }
        m_hiddenExtnAttrs.append(entry);
        return child.release();
    }
    // A child of another kind was read but is not kept; it is destroyed here, and this method sets
    // no error for it.
    return nullptr;
}

// Checks the link against the connections in the plug-in's own record: the connection kind must be
// there, and it must define each hidden connection attribute. The hidden extension attributes are
// not checked here.
void TRepPluginCnx2Extn::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // Without a plug-in record there is no list to search, so the link fails.
    if (context->getImportedPlugin() == nullptr) {
        context->setError(1);
        return;
    }
    TRepCnxSubtype* kind = nullptr;
    for (TRepositObject* object : context->getImportedPlugin()->getConnectionList()) {
        auto* candidate = dynamic_cast<TRepCnxSubtype*>(object);
        // Type and subtype must both match. The connection number is not compared, and the first
        // match is used.
        if (candidate != nullptr && candidate->getCnxType() == m_cnxType &&
            candidate->getCnxSubtype() == m_cnxSubtype) {
            kind = candidate;
            break;
        }
    }
    if (kind == nullptr) {
        plgelem::refuse(context, MSG_UNKNOWN_CONNECTION,
                        plgelem::objectTypeName(m_repository, m_cnxType, 0).c_str(), m_cnxSubtype);
        return;
    }
    for (const TRepExtension2CnxAttr* entry : m_hiddenCnxAttrs) {
        TRepObjectAttr* tree = kind->getAttributes();
        // A kind without an attribute tree defines nothing, so any hidden attribute then counts as
        // undefined. The first one not found is reported and ends the check.
        if (tree != nullptr && tree->find(entry->getAttrId(), 0) != nullptr) continue;
        plgelem::refuse(context, MSG_HIDDEN_ATTR_UNDEFINED, entry->getAttrId(),
                        plgelem::objectTypeName(m_repository, m_extType, 0).c_str(), m_extSubtype,
                        plgelem::objectTypeName(m_repository, m_cnxType, 0).c_str(), m_cnxSubtype);
        return;
    }
}
