/*
 * Keeps a register of imported objects grouped by folder and folder version, and a comparable
 * description of one object named in an import document. The register's add, remove and lookup
 * methods find the entry through getVersionInf and then work on that entry's object list; lookups
 * scan it in order, so the first match wins. The register deletes its entries but not the objects
 * listed in them, so an object has to be removed here before it is deleted elsewhere. Lookup
 * records stand apart from the register and own the records added as their dependencies.
 */
#include "reposit/xml/impreg.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/reposobj.h"
#include "reposit/xml/xmlkinds.h"

namespace {

constexpr int kSourceType = 1;
constexpr uint32_t kImpregMappingType = 21;
constexpr uint32_t kMappletWidgetType = 44;

}  // namespace

ImpFolderInfo_t::ImpFolderInfo_t(const QvUString& folderName, const QvUString& folderVersionName)
    : m_folderVersionName(folderVersionName), m_folderName(folderName) {}

// ---- TImportedReposit ----

TImportedReposit::~TImportedReposit() {
    clear();
}

void TImportedReposit::clear() {
    // Frees the entries and empties the list. A pointer obtained from getVersionInf dangles
    // afterwards, while the imported objects live on.
    m_entries.clearAndDestroy();
}

// Linear scan over the entries. addObject asks here before it creates one, so "Sales" and "SALES"
// share an entry, which keeps the spelling of the first call.
ImpFolderInfo_t* TImportedReposit::getVersionInf(const QvUString& folderName,
                                                 const QvUString& folderVersionName) const {
    for (ImpFolderInfo_t* entry : m_entries) {
        if (!QVASSERT(entry != nullptr)) continue;
        if (entry->m_folderName.equalsIgnoreCase(folderName) &&
            entry->m_folderVersionName.equalsIgnoreCase(folderVersionName))
            return entry;
    }
    return nullptr;
}

int TImportedReposit::addObject(const QvUString& folderName, const QvUString& folderVersionName,
                                TRepositObject* object) {
    if (object == nullptr) return -1;
    ImpFolderInfo_t* entry = getVersionInf(folderName, folderVersionName);
    if (entry == nullptr) {
        entry = new ImpFolderInfo_t(folderName, folderVersionName);
        m_entries.append(entry);
    }
    // Identity is the pointer: adding the same object twice lists it once, but two objects with
    // equal names both stay, and a lookup returns the earlier one.
    if (!entry->m_objects.contains(object)) entry->m_objects.append(object);
    return 0;
}

int TImportedReposit::removeObject(const QvUString& folderName, const QvUString& folderVersionName,
                                   TRepositObject* object) {
    if (object == nullptr) return -1;
    ImpFolderInfo_t* entry = getVersionInf(folderName, folderVersionName);
    if (entry == nullptr) return -1;
    (void)entry->m_objects.remove(object);  // one not listed leaves nothing to forget
    // The entry stays even when its last object has gone, so a later removal in that folder
    // version still returns 0 and not -1.
    return 0;
}

TRepositObject* TImportedReposit::getSource(const QvUString& folderName, const QvUString& folderVersionName,
                                            const QvUString& sourceName, const QvUString& dbdName) const {
    ImpFolderInfo_t* entry = getVersionInf(folderName, folderVersionName);
    if (entry == nullptr) return nullptr;
    for (TRepositObject* object : entry->m_objects) {
        if (!QVASSERT(object != nullptr) || object->getObjectType() != static_cast<uint32_t>(kSourceType))
            continue;
        if (!QVASSERT(isXmlKindOf(object, XCLS_TRepSource))) continue;
        if (object->getDispName().equalsIgnoreCase(sourceName) &&
            object->getExtraName().equalsIgnoreCase(dbdName))
            return object;
    }
    return nullptr;
}

TRepositObject* TImportedReposit::getObject(const QvUString& folderName, const QvUString& folderVersionName,
                                            int objectType, const QvUString& objectName,
                                            const QvUString& dbdName) const {
    // Sources are told apart by database definition name as well; for the other types dbdName is
    // ignored.
    if (objectType == kSourceType) return getSource(folderName, folderVersionName, objectName, dbdName);
    ImpFolderInfo_t* entry = getVersionInf(folderName, folderVersionName);
    if (entry == nullptr) return nullptr;
    const uint32_t type = static_cast<uint32_t>(objectType);
    for (TRepositObject* object : entry->m_objects) {
        if (!QVASSERT(object != nullptr)) continue;
        // Objects of other types are compared directly, ignoring case. One of type 21 needs a
        // closer look, because it may be a mapping or a mapplet that stands for the widget it
        // holds.
        if (object->getObjectType() != kImpregMappingType) {
            if (object->getObjectType() == type && object->getDispName().equalsIgnoreCase(objectName))
                return object;
            continue;
        }
        const TXmlKindOps* ops = findXmlKindOps(object);
        // An object without operations, or without isMapplet among them, counts as a plain
        // mapping.
        const int mapplet = (ops != nullptr && ops->isMapplet != nullptr) ? ops->isMapplet(object) : 0;
        if (type == kImpregMappingType) {
            // Mapplets are stored as type 21 too, so a request for mappings has to pass over them.
            // The name must match exactly, case included.
            if (!mapplet && object->getDispName() == objectName) return object;
        } else if (type == kMappletWidgetType) {
            if (!QVASSERT(isXmlKindOf(object, XCLS_TLoaderMapping))) continue;
            TRepositObject* widget = (ops != nullptr && ops->getMappletWidget != nullptr)
                                         ? ops->getMappletWidget(object)
                                         : nullptr;
            if (widget == nullptr) continue;
            if (!QVASSERT(widget->getObjectType() == kMappletWidgetType)) continue;
            // The widget's own name is compared, and the widget is returned in place of the listed
            // object.
            if (widget->getDispName() == objectName) return widget;
        }
    }
    return nullptr;
}

// ---- ObjectLookup_t ----

ObjectLookup_t::ObjectLookup_t(const QvUString& name, int elementId, const QvUString& text1,
                               const QvUString& text2, const QvUString& text3, const QvUString& text4,
                               const QvUString& text5, const QvUString& text6)
    : m_name(name), m_texts{text1, text2, text3, text4, text5, text6, QvUString()}, m_elementId(elementId) {}

// Member initialisers run first, so the new record starts without dependencies and with 0 in
// m_value2; copyFrom touches neither.
ObjectLookup_t::ObjectLookup_t(const ObjectLookup_t& other) {
    copyFrom(other);
}

ObjectLookup_t& ObjectLookup_t::operator=(const ObjectLookup_t& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

// Destroying a record deletes its dependencies through Destroyer, and theirs in turn. A record may
// therefore stand in one list at most and must not depend on itself, directly or through others.
ObjectLookup_t::~ObjectLookup_t() = default;

void ObjectLookup_t::copyFrom(const ObjectLookup_t& other) {
    m_name = other.m_name;
    for (int i = 0; i < 7; ++i) m_texts[i] = other.m_texts[i];
    m_elementId = other.m_elementId;
    m_refElementId = other.m_refElementId;
    m_value1 = other.m_value1;
}

int ObjectLookup_t::operator==(const ObjectLookup_t& other) const {
    if (!m_name.equalsIgnoreCase(other.m_name)) return 0;
    for (int i = 0; i < 6; ++i) {
        if (!m_texts[i].equalsIgnoreCase(other.m_texts[i])) return 0;
    }
    return m_elementId == other.m_elementId && m_refElementId == other.m_refElementId &&
                   m_value1 == other.m_value1
               ? 1
               : 0;
}

void ObjectLookup_t::addDependency(ObjectLookup_t* dependency) {
    // Made on first use, so getDependencies returns null until something is added. The appended
    // record must come from new, because the list deletes it.
    if (!m_dependencies) m_dependencies.reset(new RWTPtrOrderedVector<ObjectLookup_t>(5));
    m_dependencies->append(dependency);
}
