/*
 * Turns the "PLUGIN" element of a definition document into a catalogue record with a list of
 * components, and moves such records to and from archives. On import, pluginConstructUsing reads
 * the attributes and sets the repository that later checks use, pluginHandleElement files one
 * child per call, and pluginOnPostCreate runs the closing checks. These steps share the import
 * context: failures are marked there, and its imported-plugin record holds the child objects,
 * while the plug-in itself keeps only a (type, id) component for the kinds that register. Each
 * plug-in owns its component list outright, so copies are deep.
 */
#include "reposit/object/tplugin.h"

#include <cstdint>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/plgelem.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/template.h"
#include "reposit/object/timpplg.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tplgvldt.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/imphlp.h"
#include "reposit/xml/importplg.h"
#include "reposit/xml/imppars.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TRepPluginComponent, TRepositObject, CLASSID_TRepPluginComponent)
QV_IMPLEMENT_SERIAL(TRepPlugin, TRepositObject, CLASSID_TRepPlugin)

const QvUChar* const TRepPlugin::kOwnVendorName = u"Vexmoriant";

namespace {

// Attribute ids of the "PLUGIN" element.
constexpr int kTpluginAttrName = 165;
constexpr int kTpluginAttrId = 371;
constexpr int kAttrVendorName = 372;
constexpr int kAttrVendorId = 373;
constexpr int kTpluginAttrDescription = 45;
constexpr int kAttrVersion = 356;

// Element ids of the children of "PLUGIN".
constexpr int kElemDBType = 126;
constexpr int kElemExtension = 127;
constexpr int kElemDbtyp2Extension = 134;
constexpr int kElemCnx2Extension = 135;
constexpr int kElemConnection = 136;
constexpr int kElemMEDomain = 137;
constexpr int kElemTemplate = 148;

// Class ids of the children that a plug-in files.
constexpr unsigned short kClassDbtyp2Extension = 544;
constexpr unsigned short kClassPluginCnx2Extn = 2108;

enum : unsigned {
    TPLUGIN_MSG_EXPORT_ELEMENT = 32071,
    MSG_NO_COMPONENTS = 58021,
    MSG_BAD_VERSION = 58036,
    MSG_BAD_VENDOR_ID = 58118,
    MSG_BAD_PLUGIN_ID = 58119,
    MSG_VENDOR_MISMATCH = 58120,
    MSG_UNKNOWN_CONNECTION_TYPE = 58003,
    MSG_UNKNOWN_EXTENSION_TYPE = 58194,
};

// Object type and component-type bit of every kind of registered object that has an object
// type.
struct TpluginComponentTypeRow {
    uint32_t objectType;
    uint32_t componentType;
};
// No value appears twice in either column, so the table can be searched both ways: object type 73
// gives bit 16, and bit 16 gives 73. Domains (1), database types (2) and templates (512) have no
// row, so pluginHandleElement names their bits directly.
constexpr TpluginComponentTypeRow kComponentTypes[] = {
    {78, 4}, {79, 8}, {73, 16}, {74, 32}, {75, 64}, {76, 128}, {77, 256}, {100, 1024}, {103, 2048},
};

// A non-zero unsigned number: digits with at most a leading "+", within 32 bits.
[[nodiscard]] bool readNonZeroUInt(const QvUString& text, uint32_t& value) {
    // Must come before the loop, which subtracts '0' from every character except "+" without
    // checking that it is a digit.
    if (!TPluginValidator::isValidUInt(text.c_str())) return false;
    uint64_t number = 0;
    for (QvUChar c : text.str()) {
        if (c == u'+') continue;
        number = number * 10 + static_cast<uint64_t>(c - u'0');
        // Tested after each digit, so the 64-bit number cannot wrap: it is at most 4294967295
        // before a step, and ten times that plus 9 still fits. The text "4294967296" is refused at
        // its last digit, where 429496729 * 10 + 6 passes the limit.
        if (number > UINT32_MAX) return false;
    }
    // Zero is stored as well before it is refused, so value may have changed after a false; text
    // turned down earlier leaves it untouched.
    value = static_cast<uint32_t>(number);
    return value != 0;
}

// Tests a class by its number alone, for kinds whose C++ type is not named here. A null object, or
// an id without a runtime class, counts as no match.
bool isKindOfClass(const TRepositObject* object, unsigned short classId) {
    const TRuntimeClass* rtClass = QvRuntimeClassManager::getRuntimeClass(classId);
    return object != nullptr && rtClass != nullptr && object->IsKindOf(rtClass);
}

}  // namespace

// ==== component ====

const QvField<TRepPluginComponent> TRepPluginComponent::s_fields[] = {
    {1, &TRepPluginComponent::m_componentId},      {2, &TRepPluginComponent::m_componentType},
    {3, &TRepPluginComponent::m_componentVersion}, {4, &TRepPluginComponent::m_isOwner},
    {5, &TRepPluginComponent::m_vendorId},
};

TRepPluginComponent::~TRepPluginComponent() = default;

void TRepPluginComponent::serialize(QvArchive& ar) const {
    // The base part goes first and deserialize reads in the same order; both sides must change
    // together or archives can no longer be read.
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepPluginComponent::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    // Without a context or a repository base in the archive, m_repository stays as it was.
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        m_repository = ar.getContext()->getRepBase();
}

int TRepPluginComponent::operator==(const TRepositObject& other) const {
    // This test has to precede the static_cast, which checks nothing itself. An object of another
    // class is simply unequal.
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepPluginComponent&>(other);
    return m_componentType == o.m_componentType && m_componentId == o.m_componentId ? 1 : 0;
}

int TRepPluginComponent::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepPluginComponent&>(other);
    // The type decides first and the id only breaks ties: (2, 9) sorts before (4, 1).
    if (m_componentType != o.m_componentType) return m_componentType < o.m_componentType ? 1 : 0;
    return m_componentId < o.m_componentId ? 1 : 0;
}

int TRepPluginComponent::exportPluginXMLNode(TXMLNode*, TXMLNode*, TXMLExportContext*) {
    // newNode is left as the caller passed it, although 0 is returned.
    return 0;
}

// ==== plug-in ====

const QvField<TRepPlugin> TRepPlugin::s_fields[] = {
    {1, &TRepPlugin::m_vendorId},   {2, &TRepPlugin::m_vendorName},        {3, &TRepPlugin::m_pluginId},
    {4, &TRepPlugin::m_name},       {5, &TRepPlugin::m_description},       {6, &TRepPlugin::m_version},
    {9, &TRepPlugin::m_bitOptions}, qvField<&TRepPlugin::m_components>(8),
};

TRepPlugin::TRepPlugin() : m_components(new RWTPtrOrderedVector<TRepPluginComponent>(5)) {}

TRepPlugin::TRepPlugin(const TRepPlugin& other)
    : TRepositObject(other),
      m_vendorId(other.m_vendorId),
      m_vendorName(other.m_vendorName),
      m_pluginId(other.m_pluginId),
      m_name(other.m_name),
      m_description(other.m_description),
      m_version(other.m_version),
      m_bitOptions(other.m_bitOptions) {
    // m_components is still null here from its initializer in the class, so copyComponents finds
    // no old list to destroy.
    copyComponents(other);
}

TRepPlugin& TRepPlugin::operator=(const TRepPlugin& other) {
    // Saves a needless copy. The component list itself would survive self-assignment, because
    // copyComponents finishes the new list before it destroys the old one.
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    m_vendorId = other.m_vendorId;
    m_vendorName = other.m_vendorName;
    m_pluginId = other.m_pluginId;
    m_name = other.m_name;
    m_description = other.m_description;
    m_version = other.m_version;
    m_bitOptions = other.m_bitOptions;
    copyComponents(other);
    return *this;
}

TRepPlugin::~TRepPlugin() {
    // Deleting the vector alone would free the pointers but not the components, so these are
    // destroyed first.
    if (m_components != nullptr) m_components->clearAndDestroy();
    delete m_components;
}

// Builds the replacement in full before touching the current list, so an allocation that throws
// leaves the plug-in with its old components. A source whose list is null yields an empty list,
// not a null one, and null entries are left out, so the copy can be shorter than the source.
void TRepPlugin::copyComponents(const TRepPlugin& other) {
    // The argument is a capacity, not a number of entries: the list starts empty and grows by the
    // appends below.
    auto fresh = std::make_unique<RWTPtrOrderedVector<TRepPluginComponent>>(
        other.m_components != nullptr ? other.m_components->entries() : 5);
    if (other.m_components != nullptr)
        for (const TRepPluginComponent* component : *other.m_components)
            if (component != nullptr) fresh->append(new TRepPluginComponent(*component));
    if (m_components != nullptr) m_components->clearAndDestroy();
    delete m_components;
    m_components = fresh.release();
}

void TRepPlugin::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepPlugin::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TRepPlugin::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepPlugin&>(other);
    // Name and version do not count, so two versions of one plug-in compare equal.
    return m_vendorId == o.m_vendorId && m_pluginId == o.m_pluginId ? 1 : 0;
}

int TRepPlugin::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TRepPlugin&>(other);
    // The plug-in id matters only within one vendor: vendor 1 with plug-in 9 sorts before vendor 2
    // with plug-in 3.
    if (m_vendorId != o.m_vendorId) return m_vendorId < o.m_vendorId ? 1 : 0;
    return m_pluginId < o.m_pluginId ? 1 : 0;
}

// For example, 78 gives 4. Since 0 is no component type in the table, pluginHandleElement reads it
// as an unknown kind and refuses the child.
uint32_t TRepPlugin::getComponentType(uint32_t objectType) {
    for (const TpluginComponentTypeRow& row : kComponentTypes)
        if (row.objectType == objectType) return row.componentType;
    return 0;
}

// Matches one exact value, not a mask: 4 gives 78, but the combination 4 | 8 = 12 gives 0.
uint32_t TRepPlugin::getObjectType(uint32_t componentType) {
    for (const TpluginComponentTypeRow& row : kComponentTypes)
        if (row.componentType == componentType) return row.objectType;
    return 0;
}

// Appends without looking for an equal component, so adding the same type and id twice leaves two
// entries.
int TRepPlugin::addComponent(TRepPluginComponent* component) {
    if (!QVASSERT(component != nullptr)) return -1;
    // The list can be null after a failed read; a new one is made so that the append below has a
    // target.
    if (!QVASSERT(m_components != nullptr)) m_components = new RWTPtrOrderedVector<TRepPluginComponent>(5);
    m_components->append(component);
    return 0;
}

int TRepPlugin::exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) {
    // The progress text goes out before the parent is checked, so it appears even when no element
    // gets written.
    if (context != nullptr) {
        QvUString text;
        text.sprint(qvGetMsg(TPLUGIN_MSG_EXPORT_ELEMENT).c_str(), u"PLUGIN", m_name.c_str());
        *context << text;
    }
    // Nothing can be written without a parent; the caller's mistake is reported and passed over.
    if (!QVASSERT(parent != nullptr && !parent->isEmpty())) return 0;
    TXMLNode element = parent->addChild(TElement(u"PLUGIN", nullptr));
    // Set only once the element exists. With a null or empty parent newNode keeps its former
    // content, and the return value is 0 in both cases.
    if (newNode != nullptr) *newNode = element;
    element.setAttribute(static_cast<unsigned>(kTpluginAttrName), m_name);
    element.setAttribute(static_cast<unsigned>(kTpluginAttrId), m_pluginId);
    element.setAttribute(static_cast<unsigned>(kAttrVendorName), m_vendorName);
    element.setAttribute(static_cast<unsigned>(kAttrVendorId), m_vendorId);
    element.setAttribute(static_cast<unsigned>(kTpluginAttrDescription), m_description);
    element.setAttribute(static_cast<unsigned>(kAttrVersion), m_version);
    return 0;
}

// Stores the attributes in whatever order the document gives them and only afterwards checks them
// against each other, because the vendor's name and id may come either way round. The first
// failure ends the method, and the fields read up to then keep their new values, so the object is
// only partly filled after a 0.
int TRepPlugin::pluginConstructUsing(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    // Needed before the name checks below, and again in pluginOnPostCreate, where the validators
    // are built on m_repository.
    m_repository = context->getRepository();
    zostream* log = context->getMessageStream();
    for (unsigned i = 0; i < context->getAttributeCount(); ++i) {
        TXmlImpAttribute attribute(context->getAttribute(i));
        const QvUString& value = attribute.getValue();
        switch (attribute.getAttributeID()) {
            case kAttrVendorName:
                m_vendorName = value;
                break;
            case kAttrVendorId:
                // A given id of 0 is refused just like text that is no number or exceeds 32 bits.
                if (!readNonZeroUInt(value, m_vendorId)) {
                    context->setError(1);
                    TXMLImpHelper::outputMsg(log, MSG_BAD_VENDOR_ID, value.c_str());
                    return 0;
                }
                break;
            case kTpluginAttrId:
                if (!readNonZeroUInt(value, m_pluginId)) {
                    context->setError(1);
                    TXMLImpHelper::outputMsg(log, MSG_BAD_PLUGIN_ID, value.c_str());
                    return 0;
                }
                break;
            case kTpluginAttrDescription:
                m_description = value;
                break;
            case kTpluginAttrName:
                m_name = value;
                break;
            case kAttrVersion:
                m_version = value;
                break;
            // Attributes with other ids are passed over without an error.
            default:
                break;
        }
    }
    // Each check on a validator of its own: the first name check fixes the validator's set.
    if (!TPluginValidator(m_repository).checkName(m_name, log, 0) ||
        !TPluginValidator(m_repository).checkName(m_vendorName, log, 0)) {
        context->setError(1);
        return 0;
    }
    const bool ownVendorName = m_vendorName.equalsIgnoreCase(QvUString(kOwnVendorName));
    // Name and id must both be the reserved ones, or neither: id 1 with a different vendor name
    // fails, and so does the reserved name, in upper or lower case, with id 2. Comparing the two
    // truth values covers both mismatches.
    if (ownVendorName != (m_vendorId == kOwnVendorId)) {
        context->setError(1);
        TXMLImpHelper::outputMsg(log, MSG_VENDOR_MISMATCH, m_vendorId, m_vendorName.c_str());
        return 0;
    }
    if (!TPluginValidator::checkVersionFormat(m_version.c_str())) {
        context->setError(1);
        TXMLImpHelper::outputMsg(log, MSG_BAD_VERSION, m_vendorName.c_str(), m_name.c_str(),
                                 m_version.c_str());
        return 0;
    }
    return 1;
}

// Null has two meanings for the caller: with the context's error set the child was refused,
// without it the element was merely not one to keep. A child that passes is put in the record's
// list for its kind, and most kinds also add a component that carries the version found in the
// context.
TRepositObject* TRepPlugin::pluginHandleElement(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    const int elementId = context->getElementId();
    // Owned here until it is filed, so every early return destroys the child.
    std::unique_ptr<TRepositObject> child(context->createObject(elementId));
    if (!child) {
        context->setError(1);
        return nullptr;
    }
    // Cleared before the child is read, so that a child that sets no version does not get the one
    // left by the child before it. The components built below take the version from here.
    context->setComponentVersion(QvUString());
    TImportedPlugin* record = context->getImportedPlugin();
    // Any result but 1 counts as a failure; without a record there would be no list to file the
    // child in.
    if (child->pluginConstructUsing(context) != 1 || record == nullptr) {
        context->setError(1);
        return nullptr;
    }
    // In each case a failed class check breaks out to the error exit after the switch while the
    // unique_ptr still owns the child. It is released only when no further check can refuse it.
    switch (elementId) {
        case kElemMEDomain: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepMMDMxtnDomain)))) break;
            auto* domain = static_cast<TRepMMDMxtnDomain*>(child.release());
            record->getDomainList().append(domain);
            // Fails only for a null component.
            (void)addComponent(new TRepPluginComponent(TRepPluginComponent::COMP_MEDOMAIN,
                                                       domain->getDomainId(), context->getComponentVersion(),
                                                       1));
            return domain;
        }
        // An extension link, like the connection link in the next case, goes into the record but
        // gets no component and leaves the current library list alone.
        case kElemDbtyp2Extension:
            if (!QVASSERT(isKindOfClass(child.get(), kClassDbtyp2Extension))) break;
            // Appended before it is released, so the child still has an owner if the append
            // throws.
            record->getDbtyp2ExtnList().append(child.get());
            return child.release();
        case kElemCnx2Extension:
            if (!QVASSERT(isKindOfClass(child.get(), kClassPluginCnx2Extn))) break;
            record->getCnx2ExtnList().append(child.get());
            return child.release();
        case kElemConnection: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepCnxSubtype)))) break;
            // Read while the unique_ptr still holds the object, so that the refusal below also
            // destroys it.
            const uint32_t cnxType = static_cast<TRepCnxSubtype*>(child.get())->getCnxType();
            const uint32_t componentType = getComponentType(cnxType);
            // A document may leave the type out or name an object type that is no connection kind.
            if (componentType == 0) {
                context->setError(1);
                TXMLImpHelper::outputMsg(
                    context->getMessageStream(), MSG_UNKNOWN_CONNECTION_TYPE,
                    plgelem::objectTypeName(context->getRepository(), cnxType, 0).c_str());
                return nullptr;
            }
            auto* kind = static_cast<TRepCnxSubtype*>(child.release());
            record->getConnectionList().append(kind);
            // Fails only for a null component.
            (void)addComponent(new TRepPluginComponent(componentType, kind->getCnxSubtype(),
                                                       context->getComponentVersion(), 1));
            // Replaces the library list set by an earlier child, so the context now points at the
            // one belonging to this connection. It must stay valid while the context uses it,
            // which is why the list comes from the filed object.
            context->setCurrentLibList(kind->getLibraries());
            return kind;
        }
        case kElemTemplate: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepTemplate)))) break;
            auto* pluginTemplate = static_cast<TRepTemplate*>(child.release());
            record->getTemplateList().append(pluginTemplate);
            // Fails only for a null component.
            (void)addComponent(new TRepPluginComponent(TRepPluginComponent::COMP_TEMPLATE,
                                                       pluginTemplate->getTemplateId(),
                                                       context->getComponentVersion(), 1));
            context->setCurrentLibList(pluginTemplate->getLibraries());
            return pluginTemplate;
        }
        case kElemDBType: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepDBType)))) break;
            auto* dbType = static_cast<TRepDBType*>(child.release());
            record->getDBTypeList().append(dbType);
            // Fails only for a null component.
            (void)addComponent(new TRepPluginComponent(TRepPluginComponent::COMP_DBTYPE, dbType->getId(),
                                                       context->getComponentVersion(), 1));
            context->setCurrentLibList(&dbType->getLibraries());
            return dbType;
        }
        case kElemExtension: {
            if (!QVASSERT(child->IsKindOf(QV_RUNTIME_CLASS(TRepSessionExtension)))) break;
            // Extensions use the same table as connections: type 79 gives 8, 100 gives 1024 and
            // 103 gives 2048.
            const uint32_t componentType =
                getComponentType(static_cast<TRepSessionExtension*>(child.get())->getExtnType());
            // A document may leave the extension type out.
            if (componentType == 0) {
                context->setError(1);
                TXMLImpHelper::outputMsg(context->getMessageStream(), MSG_UNKNOWN_EXTENSION_TYPE, u"");
                return nullptr;
            }
            auto* extension = static_cast<TRepSessionExtension*>(child.release());
            record->getExtensionList().append(extension);
            // Fails only for a null component.
            (void)addComponent(new TRepPluginComponent(componentType, extension->getExtnSubType(),
                                                       context->getComponentVersion(), 1));
            context->setCurrentLibList(extension->getLibraries());
            return extension;
        }
        // By now the child has been created and read, so one that fails to read has already set
        // the error above, even if its kind would be dropped here.
        default:
            // Not a child a plug-in takes: dropped without an error.
            return nullptr;
    }
    // Reached only through the break after a failed class check; the child is destroyed on return.
    context->setError(1);
    return nullptr;
}

// Needs the repository set by pluginConstructUsing and the components added by
// pluginHandleElement, so it has to run after both. It stops at the first error, which leaves the
// remaining children without their closing step.
void TRepPlugin::pluginOnPostCreate(TPluginImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    // Extension links and connection links add no component, so a plug-in that holds nothing else
    // is refused here too.
    if (!QVASSERT(m_components != nullptr) || m_components->isEmpty()) {
        context->setError(1);
        TXMLImpHelper::outputMsg(context->getMessageStream(), MSG_NO_COMPONENTS, m_name.c_str(),
                                 m_vendorName.c_str());
        return;
    }
    int replaces = 0;
    // Only borrows the plug-ins: the vector goes out of scope without clearAndDestroy, which
    // leaves the objects themselves alone.
    RWTPtrOrderedVector<TRepPlugin> documentPlugins;
    context->getPlugins(documentPlugins);
    if (!TPluginValidator(m_repository)
             .checkDuplicatePluginNameAndId(m_vendorId, m_pluginId, m_vendorName, m_name, documentPlugins,
                                            replaces, context->getReplaceRegistered(),
                                            context->getAllowProtected(), context->getMessageStream())) {
        context->setError(1);
        return;
    }
    // Handed to the context only after the check has passed, so a refused plug-in does not change
    // the setting.
    context->setReplacesRegistered(replaces);
    TImportedPlugin* record = context->getImportedPlugin();
    if (record == nullptr) return;
    // The children finish in a fixed order: database types, extensions and connections, then
    // domains, then the two kinds of link and the templates. Their order in the document matters
    // only within one list.
    const RWTPtrOrderedVector<TRepositObject>* const before[] = {
        &record->getDBTypeList(), &record->getExtensionList(), &record->getConnectionList()};
    for (const auto* list : before)
        for (TRepositObject* object : *list) {
            object->pluginOnPostCreate(context);
            // pluginOnPostCreate returns nothing, so the context's error is the only sign that a
            // child failed.
            if (context->getError()) return;
        }
    // Domains need a loop of their own: their list holds TRepMMDMxtnDomain pointers, and a vector
    // of that type cannot stand in an array of pointers to TRepositObject vectors.
    for (TRepMMDMxtnDomain* domain : record->getDomainList()) {
        domain->pluginOnPostCreate(context);
        if (context->getError()) return;
    }
    const RWTPtrOrderedVector<TRepositObject>* const after[] = {
        &record->getDbtyp2ExtnList(), &record->getCnx2ExtnList(), &record->getTemplateList()};
    for (const auto* list : after)
        for (TRepositObject* object : *list) {
            object->pluginOnPostCreate(context);
            if (context->getError()) return;
        }
}
