/*
 * Holds the parts of a mapping, answers questions about them, fetches its children and frees what
 * it owns. While m_mappletWidget is set, getId and the status calls below are passed on to it, so
 * a mapplet's state lives in one place. Instances are found by id or name through an index that is
 * brought up to date at each question. A mapping and its expanded copy point at each other, and
 * whichever goes first has to clear both ends. Ownership differs within one list, so the
 * destructor first takes out what others free and then deletes the rest.
 */
#include "reposit/mappings/loadmap.h"

#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dimensional_erp/tsapinfo.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapopt.h"
#include "reposit/mappings/tmaptarg.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TLoaderMapping, TExtensibleObject, 280)

namespace {
// What the XML import asks of a mapping it creates.
TXmlKindOps mappingXmlOps() {
    // Each function gets a plain repository object and casts it back. Another class is asserted
    // when a mapplet transformation is to be made, and answered with 0 or null by the two
    // questions.
    TXmlKindOps ops;
    ops.createMappletWidget = [](TRepositObject* o) {
        if (auto* mapping = dynamic_cast<TLoaderMapping*>(o); QVASSERT(mapping != nullptr)) mapping->createMappletWidget();
    };
    ops.isMapplet = [](const TRepositObject* o) {
        const auto* mapping = dynamic_cast<const TLoaderMapping*>(o);
        return mapping != nullptr ? mapping->isMapplet() : 0;
    };
    ops.getMappletWidget = [](const TRepositObject* o) -> TRepositObject* {
        const auto* mapping = dynamic_cast<const TLoaderMapping*>(o);
        return mapping != nullptr ? mapping->getMappletWidget() : nullptr;
    };
    return ops;
}
// A static object, so the functions are tied to the class while the program's statics are
// initialised, with no call needed from elsewhere.
const QvXmlKindOpsRegistration s_loadmapXmlOps(QV_RUNTIME_CLASS(TLoaderMapping), mappingXmlOps());
}  // namespace

namespace {
constexpr size_t kLoadmapListCapacity = 64;

// The list must hold each object once, since a repeated pointer would be deleted twice. Null
// entries do no harm.
template <class T>
void destroyAll(RWTValOrderedVector<T*>& list) {
    for (T* element : list) delete element;
    list.clear();
}

// Keeps the order in which values first appear: 4, 7, 4 becomes 4, 7. Each append searches the
// whole list.
template <class T>
void loadmapAppendOnce(RWTValOrderedVector<T>& list, const T& value) {
    if (!list.contains(value)) list.append(value);
}
}  // namespace

// ---- life cycle ----

TLoaderMapping::TLoaderMapping()
    : m_versionProps(std::make_unique<TRepVersionProps>()),
      m_invalidateRefs(std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5)) {
    m_curObjVersion = 1;
}

// The default constructor runs first, so the version properties and the list of references exist
// before name and id are set. A null name leaves the name as that constructor made it.
TLoaderMapping::TLoaderMapping(const QvUChar* name, uint32_t mappingId) : TLoaderMapping() {
    if (name != nullptr) m_name = name;
    m_objectId = mappingId;
}

// The order matters. Entries owned elsewhere leave the lists while their objects are still alive,
// because the tests read their type. Only then are the lists destroyed: DBDs go before the used
// objects, and a source still listed there would be freed twice.
TLoaderMapping::~TLoaderMapping() {
    clearNodes();
    clearSrcNodes();
    // A mapplet transformation that reading made is freed once, below, whatever the list says.
    if (m_readMappletWidget != nullptr)
        for (size_t i = m_usedObjects.entries(); i-- > 0;)
            if (m_usedObjects[i] == m_readMappletWidget) m_usedObjects.removeAt(i);
    // Sources belong to their DBDs and the own mapplet transformation holds this mapping.
    for (size_t i = 0; i < m_usedObjects.entries();) {
        // The index moves on only when an entry stays, since removal shifts the next one into its
        // place.
        TRepTable* definition = m_usedObjects[i];
        if (definition != nullptr && definition->getObjectType() == WIDGET_SOURCE) {
            m_usedObjects.removeAt(i);
        } else if (definition != nullptr && definition->getObjectType() == WIDGET_MAPPLET) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(definition);
            QVASSERT(mapplet != nullptr);
            // Only the mapplet transformation of this very mapping is let go, with its pointer
            // back cleared. One that holds another mapping stays listed and is deleted with the
            // rest.
            if (mapplet != nullptr && mapplet->getMapping() == this) {
                m_usedObjects.removeAt(i);
                mapplet->setMapping(nullptr);
                m_mappletWidget = nullptr;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    // Parked sources are likewise their parked DBDs'.
    for (size_t i = m_parkedWidgets.entries(); i-- > 0;)
        if (m_parkedWidgets[i] != nullptr && m_parkedWidgets[i]->getObjectType() == WIDGET_SOURCE)
            m_parkedWidgets.removeAt(i);
    // Instances go first: their link records may name each other as peers.
    for (TWidgetInstance* instance : m_widgetInstances) delete instance;
    m_widgetInstances.clear();
    destroyAll(m_parkedInstances);
    destroyAll(m_dbdList);
    destroyAll(m_usedObjects);
    destroyAll(m_parkedDBDs);
    destroyAll(m_parkedWidgets);
    destroyAll(m_targetInfo);
    destroyAll(m_analyzeDependencies);
    m_erpPrograms.clearAndDestroy();
    m_metaExchangeA.clearAndDestroy();
    m_metaExchangeB.clearAndDestroy();
    // This list is only emptied; the groups are deleted through m_loadGroups on the next line.
    m_loadGroupsByOrder.clear();
    m_loadGroups.clearAndDestroy();
    delete m_shortcut;
    m_variables.clearAndDestroy();
    m_carriedObjects.clearAndDestroy();
    m_expandedMapplets.clearAndDestroy();
    m_sapInfo.reset();
    if (m_readMappletWidget != nullptr) {
        // The link is cut before the delete because a mapplet transformation takes the mapping it
        // holds along, and this mapping is already being destroyed.
        if (m_readMappletWidget->getMapping() == this) m_readMappletWidget->setMapping(nullptr);
        if (m_mappletWidget == m_readMappletWidget) m_mappletWidget = nullptr;
        delete m_readMappletWidget;
        m_readMappletWidget = nullptr;
    }
    // The smart pointer frees the vector but not the objects its entries point to, so these are
    // destroyed here.
    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
    detachExpansionLinks();
}

// Each partner is changed only if it still points back here, as it may have been linked to another
// mapping since.
void TLoaderMapping::detachExpansionLinks() {
    // Neither the expanded copy nor the mapping this one was expanded from is deleted here.
    if (m_expandedMapping != nullptr && m_expandedMapping->m_unexpandedMapping == this)
        m_expandedMapping->m_unexpandedMapping = nullptr;
    if (m_unexpandedMapping != nullptr && m_unexpandedMapping->m_expandedMapping == this)
        m_unexpandedMapping->m_expandedMapping = nullptr;
    m_expandedMapping = nullptr;
    m_unexpandedMapping = nullptr;
}

int TLoaderMapping::init() {
    return 0;
}

// A second call asserts and keeps the existing object. The link is made in both directions, and
// from then on the forwarded status calls below reach the new object. It is not added to
// m_usedObjects.
void TLoaderMapping::createMappletWidget() {
    if (!QVASSERT(m_mappletWidget == nullptr)) return;
    auto* widget = new TMappletWidget;
    m_mappletWidget = widget;
    widget->setMapping(this);
}

// ---- identity ----

int TLoaderMapping::operator==(const TRepositObject& other) const {
    // Class and id decide; name and version do not count. The other object must be of this
    // object's class or derived from it, so the test can turn out differently with the sides
    // swapped.
    return other.IsInstanceOf(GetRuntimeClass()) && other.getObjectId() == m_objectId ? 1 : 0;
}

QvUString TLoaderMapping::getObjectTypeName() const {
    return QvUString(isMapplet() ? u"mapplet" : u"mapping");
}

// A shortcut's folder wins unless the caller asks for the mapping's own: with a shortcut, 0 gives
// the shortcut's subject id and 1 gives m_subjectId.
uint32_t TLoaderMapping::getSubjectId(int ownOnly) const {
    return m_shortcut != nullptr && ownOnly == 0 ? m_shortcut->getSubjectId(1) : m_subjectId;
}

// For a mapplet this is the id of its mapplet transformation. setMappingId changes m_objectId
// only, so it does not alter this answer for a mapplet.
uint32_t TLoaderMapping::getId() const {
    return m_mappletWidget != nullptr ? m_mappletWidget->getObjectId() : m_objectId;
}

void TLoaderMapping::setMappingName(const QvUString& name) {
    setName(name);
    fixVersionProps();
}

void TLoaderMapping::setMappingId(uint32_t id, int propagate) {
    m_objectId = id;
    if (!propagate) return;
    // Each variable keeps its own copy of the mapping id, which would go on naming the old mapping
    // if it were not rewritten.
    for (TRepositObject* record : m_variables) {
        auto* variable = dynamic_cast<TMapVariable*>(record);
        if (QVASSERT(variable != nullptr)) variable->m_mappingId = id;
    }
}

// The mapping takes over the shortcut and deletes the one before it. Without the first test,
// setting the same shortcut again would free the object that is being kept. Null just drops the
// old one.
void TLoaderMapping::setShortcutObject(TRepShortCut* shortcut) {
    if (shortcut == m_shortcut) return;
    delete m_shortcut;
    m_shortcut = shortcut;
}

// Only ever raises the flag. For a mapplet the question goes to the mapplet transformation.
void TLoaderMapping::invalidateSessions() {
    if (isModified()) m_invalidateSessions = 1;
}

// A time that was asked for wins. With 0, the latest version gives 0 and an older one its own
// reference time: if m_refTime is 500, an older version answers 500 for 0 and 700 for 700.
uint32_t TLoaderMapping::getChildMaxLastSaved(uint32_t time) const {
    if (time != 0) return time;
    return isLatestVersion() ? 0 : m_refTime;
}

// ---- status: a mapplet's is its mapplet transformation's ----

#define QV_MAPPLET_FORWARD_SET(Name)             \
    void TLoaderMapping::Name(int on) {          \
        if (m_mappletWidget != nullptr)          \
            m_mappletWidget->Name(on);           \
        else                                     \
            TExtensibleObject::Name(on);         \
    }
// The base class name in front of the call is needed: without it the virtual call would come back
// to this same method and never end.
#define QV_MAPPLET_FORWARD_IS(Name)                                                                     \
    int TLoaderMapping::Name() const {                                                                  \
        return m_mappletWidget != nullptr ? m_mappletWidget->Name() : TExtensibleObject::Name();        \
    }

// A status needs its setter and its question forwarded alike, or a mapplet would store the state
// in one object and read it from another.
QV_MAPPLET_FORWARD_SET(setFetched)
QV_MAPPLET_FORWARD_SET(setNew)
QV_MAPPLET_FORWARD_SET(setDeleted)
QV_MAPPLET_FORWARD_SET(setModified)
QV_MAPPLET_FORWARD_SET(setSaved)
QV_MAPPLET_FORWARD_SET(setTemporary)
QV_MAPPLET_FORWARD_SET(setForceSave)
QV_MAPPLET_FORWARD_SET(setNewVersion)
QV_MAPPLET_FORWARD_IS(isFetched)
QV_MAPPLET_FORWARD_IS(isNew)
QV_MAPPLET_FORWARD_IS(isDeleted)
QV_MAPPLET_FORWARD_IS(isModified)
QV_MAPPLET_FORWARD_IS(isSaved)
QV_MAPPLET_FORWARD_IS(isTemporary)
QV_MAPPLET_FORWARD_IS(isForceSave)
QV_MAPPLET_FORWARD_IS(isNewVersion)
QV_MAPPLET_FORWARD_IS(isCheckedOutVersion)
QV_MAPPLET_FORWARD_IS(isLocked)

void TLoaderMapping::clearStatus() {
    if (m_mappletWidget != nullptr)
        m_mappletWidget->clearStatus();
    else
        TExtensibleObject::clearStatus();
}

int TLoaderMapping::hasChanged(int a, int b) {
    return m_mappletWidget != nullptr ? m_mappletWidget->hasChanged(a, b) : TExtensibleObject::hasChanged(a, b);
}

// ---- expanded form ----

TLoaderMapping* TLoaderMapping::getExpandedMapping(int build) {
    // Builds on the first request only, and later calls return the stored copy. With build 0 the
    // answer is whatever exists, possibly null. After a failure nothing is stored, so the next
    // call with build set tries again.
    if (m_expandedMapping == nullptr && build) {
        TLoaderMapping* copy = nullptr;
        // A failed expansion leaves no expanded mapping: the caller gets null.
        (void)getExpandedMapping(copy, 0, nullptr, nullptr, 1, 1);
        QVASSERT(copy == m_expandedMapping);
    }
    return m_expandedMapping;
}

// A copy that is replaced loses its link back but is not deleted, so the caller must still hold
// it. Null only detaches.
void TLoaderMapping::setExpandedMapping(TLoaderMapping* expanded) {
    if (m_expandedMapping != nullptr && m_expandedMapping != expanded)
        m_expandedMapping->m_unexpandedMapping = nullptr;
    m_expandedMapping = expanded;
    if (expanded != nullptr) expanded->m_unexpandedMapping = this;
}

// Undoes the expansion of this copy and frees its mapplet transformations; the object itself is
// not deleted here.
void TLoaderMapping::deleteExpandedMapping() {
    // Detaching is harmless on any copy; the rest undoes what only an expansion did.
    if (m_unexpandedMapping != nullptr && m_unexpandedMapping->m_expandedMapping == this)
        m_unexpandedMapping->m_expandedMapping = nullptr;
    m_unexpandedMapping = nullptr;
    // A mapping that was not expanded is done once its link is cut. For an expanded one, giving
    // ids back comes next, while the definitions are still alive.
    if (!m_expanded) return;
    // A qualifier whose partner is gone has no definition left to give its id back to.
    (void)unexpandMapping();
    // The copy's mapplet transformations are its own (the cache does not share them), and each
    // takes the mapplet mapping it holds along.
    std::unordered_set<const TRepTable*> mapplets;
    // Definitions are collected from both lists and deleted at the end, so no type test reads a
    // freed object. With S, M, M in the used objects and M among the parked ones, where M is a
    // mapplet transformation, S stays and M is deleted once.
    std::vector<TRepTable*> doomed;
    auto takeMapplets = [&](RWTValOrderedVector<TRepTable*>& list) {
        std::vector<TRepTable*> kept;
        kept.reserve(list.entries());
        for (TRepTable* definition : list) {
            // The copy's own mapplet transformation stays in the list, even though its type
            // matches.
            if (definition != nullptr && definition->getObjectType() == WIDGET_MAPPLET &&
                definition != m_mappletWidget) {
                if (mapplets.insert(definition).second) doomed.push_back(definition);
            } else {
                kept.push_back(definition);
            }
        }
        // Equal sizes mean that nothing was taken, so the list needs no rebuilding.
        if (kept.size() == list.entries()) return;
        list.clear();
        for (TRepTable* definition : kept) list.append(definition);
    };
    takeMapplets(m_usedObjects);
    takeMapplets(m_parkedWidgets);
    for (TRepTable* definition : doomed) delete definition;
}

// ---- look-ups ----

std::u16string TLoaderMapping::instanceNameKey(const QvUString& name, uint32_t widgetType) {
    // The type first, as two units, then the name folded unit by unit as equalsIgnoreCase
    // compares it: equal keys are exactly the names that compare equal.
    std::u16string key;
    key.reserve(name.length() + 2);
    // A unit holds 16 bits, so the type is split: 0x00010002 becomes 1 and 2. The prefix has a
    // fixed length, so a type cannot run into the name that follows.
    key.push_back(static_cast<char16_t>(widgetType >> 16));
    key.push_back(static_cast<char16_t>(widgetType & 0xFFFFu));
    for (size_t i = 0; i < name.length(); ++i) key.push_back(qvUFoldCase(name.c_str()[i]));
    return key;
}

// The lists are indexed step by step. While the change counts stand still, only entries from taken
// onwards are read: with 3 taken and 5 listed, positions 3 and 4 are added. A moved count or a
// shorter list starts the index over, because stored positions may then name other instances.
void TLoaderMapping::updateInstanceIndexes() const {
    InstanceIndexes& indexes = m_instanceIndexes;
    const size_t entries = m_widgetInstances.entries();
    // The count belongs to the instance class and not to this mapping, so a change to an instance
    // elsewhere may cause a rebuild too. That costs time but does not alter an answer.
    const uint64_t keyChanges = TWidgetInstance::indexedKeyChanges();
    if (indexes.listChanges != m_widgetInstances.changes() || indexes.keyChanges != keyChanges ||
        indexes.taken > entries) {
        indexes.byId.clear();
        indexes.byName.clear();
        indexes.taken = 0;
        indexes.listChanges = m_widgetInstances.changes();
        indexes.keyChanges = keyChanges;
    }
    for (size_t i = indexes.taken; i < entries; ++i) {
        TWidgetInstance* instance = m_widgetInstances[i];
        if (instance == nullptr) continue;
        instance->markKeyIndexed();
        // An existing key is left alone, so the first holder wins: ids 7, 9, 7 at positions 0 to 2
        // leave 7 at position 0.
        indexes.byId.try_emplace(instance->getObjectId(), i);
        indexes.byName.try_emplace(instanceNameKey(instance->getInstanceName(), instance->getObjectType()),
                                   i);
    }
    indexes.taken = entries;
}

// The first instance with that id, as a walk of the list would find it.
TWidgetInstance* TLoaderMapping::getWidgetInstance(uint32_t instanceId) const {
    // A hit is checked against the instance itself before it is returned. If it no longer fits,
    // the index is marked stale and asked once more; after two failed passes the answer is null.
    for (int pass = 0; pass < 2; ++pass) {
        updateInstanceIndexes();
        auto it = m_instanceIndexes.byId.find(instanceId);
        if (it == m_instanceIndexes.byId.end()) return nullptr;
        TWidgetInstance* held = m_widgetInstances[it->second];
        if (held != nullptr && held->getObjectId() == instanceId) return held;
        // Only a change the list and the instances did not count gets here: built anew, the
        // index answers as the walk does.
        m_instanceIndexes.listChanges = ~m_widgetInstances.changes();
    }
    return nullptr;
}

// The first instance with that type and name, as a walk of the list would find it.
TWidgetInstance* TLoaderMapping::findInstanceByName(const QvUString& name, uint32_t widgetType) const {
    // The key depends on the arguments alone, so one serves both passes.
    const std::u16string key = instanceNameKey(name, widgetType);
    for (int pass = 0; pass < 2; ++pass) {
        updateInstanceIndexes();
        auto it = m_instanceIndexes.byName.find(key);
        if (it == m_instanceIndexes.byName.end()) return nullptr;
        TWidgetInstance* held = m_widgetInstances[it->second];
        if (held != nullptr && held->getObjectType() == widgetType &&
            held->getInstanceName().equalsIgnoreCase(name))
            return held;
        // A number never equals its own complement, so the next update is certain to see a
        // difference and rebuild.
        m_instanceIndexes.listChanges = ~m_widgetInstances.changes();
    }
    return nullptr;
}

TRepDBD* TLoaderMapping::getDBD(uint32_t id) const {
    // Several DBDs may share an id, because add tells them apart by identity. The one added first
    // is returned.
    for (TRepDBD* dbd : m_dbdList)
        if (dbd != nullptr && dbd->getObjectId() == id) return dbd;
    return nullptr;
}

// The id alone is not enough: a source and a target with the same id are different definitions, so
// the type must match too.
TRepTable* TLoaderMapping::getWidget(uint32_t objectId, uint32_t widgetType) const {
    for (TRepTable* definition : m_usedObjects)
        if (definition != nullptr && definition->getObjectId() == objectId && definition->getObjectType() == widgetType)
            return definition;
    return nullptr;
}

// ---- containers ----

RWTValOrderedVector<TRepDBD*>* TLoaderMapping::getAllDBDs() const {
    // The list getters that return a pointer share a rule: null when there is nothing to search,
    // otherwise a new list that the caller must delete. The objects in it stay with the mapping.
    if (m_dbdList.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TRepDBD*>(kLoadmapListCapacity);
    for (TRepDBD* dbd : m_dbdList) out->append(dbd);
    return out;
}

RWTValOrderedVector<TMapTargetInfo*>* TLoaderMapping::getAllMapTargetInfo() const {
    if (m_targetInfo.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TMapTargetInfo*>(kLoadmapListCapacity);
    for (TMapTargetInfo* info : m_targetInfo) out->append(info);
    return out;
}

// Null means that the mapping has no instances at all, while an empty list means that none is of
// this type. Callers have to expect both.
RWTValOrderedVector<TWidgetInstance*>* TLoaderMapping::getAllInstances(uint32_t widgetType) const {
    if (m_widgetInstances.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TWidgetInstance*>(kLoadmapListCapacity);
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getWidgetType() == widgetType) out->append(instance);
    return out;
}

RWTValOrderedVector<TRepTable*>* TLoaderMapping::getAllWidgets(uint32_t widgetType) const {
    if (m_usedObjects.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TRepTable*>(kLoadmapListCapacity);
    for (TRepTable* definition : m_usedObjects)
        if (definition != nullptr && definition->getObjectType() == widgetType) out->append(definition);
    return out;
}

// Each id is given once, although two listed DBDs may carry the same one.
RWTValOrderedVector<uint32_t>* TLoaderMapping::getAllDBDIds() const {
    if (m_dbdList.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<uint32_t>(kLoadmapListCapacity);
    for (TRepDBD* dbd : m_dbdList)
        if (dbd != nullptr) loadmapAppendOnce(*out, dbd->getObjectId());
    return out;
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getAllInstanceIds(uint32_t widgetType) const {
    if (m_widgetInstances.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<uint32_t>(kLoadmapListCapacity);
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getWidgetType() == widgetType)
            loadmapAppendOnce(*out, instance->getObjectId());
    return out;
}

// Walks the target records, each of which pairs a target instance with one upstream instance. With
// the pairs 5-2, 5-3 and 6-2, target 5 gives instances 2 and 3 as far as their type fits. An
// instance named by several records appears once, and a record whose upstream instance is not in
// the list is asserted and skipped.
RWTValOrderedVector<TWidgetInstance*>* TLoaderMapping::getInstancesByTargetId(uint32_t targetInstanceId,
                                                                              uint32_t widgetType) const {
    if (m_targetInfo.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TWidgetInstance*>(kLoadmapListCapacity);
    for (TMapTargetInfo* info : m_targetInfo) {
        if (info == nullptr || info->m_targetInstanceId != targetInstanceId || info->m_targetWidgetType != WIDGET_TARGET)
            continue;
        TWidgetInstance* instance = getWidgetInstance(info->m_upstreamInstanceId);
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->getWidgetType() == widgetType) loadmapAppendOnce(*out, instance);
    }
    return out;
}

RWTValOrderedVector<uint32_t>* TLoaderMapping::getInstanceIdsByTargetId(uint32_t targetInstanceId,
                                                                        uint32_t widgetType) const {
    // The intermediate list is ours to free, which the smart pointer does on each way out. A null
    // result is passed on as null.
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> instances(getInstancesByTargetId(targetInstanceId, widgetType));
    if (!instances) return nullptr;
    auto* out = new RWTValOrderedVector<uint32_t>(kLoadmapListCapacity);
    for (TWidgetInstance* instance : *instances) loadmapAppendOnce(*out, instance->getObjectId());
    return out;
}

// Compares the definition's id only, so instances of different types whose definitions share an id
// all appear.
RWTValOrderedVector<TWidgetInstance*>* TLoaderMapping::listAllInstances(uint32_t widgetId) const {
    if (m_widgetInstances.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TWidgetInstance*>(kLoadmapListCapacity);
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getWidgetId() == widgetId) out->append(instance);
    return out;
}

RWTValOrderedVector<TRepTable*>* TLoaderMapping::getAllNonReusableWidgets() const {
    if (m_usedObjects.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TRepTable*>(kLoadmapListCapacity);
    // Definitions that are not of class TRepWidget give null in the cast and are left out,
    // whatever their own reusable state.
    for (TRepTable* definition : m_usedObjects)
        if (auto* widget = dynamic_cast<TRepWidget*>(definition); widget != nullptr && widget->m_reusable == 0)
            out->append(definition);
    return out;
}

// Adds to the caller's list without clearing it, as the two methods after it do.
void TLoaderMapping::getAllInputDependencies(RWTValOrderedVector<TWidgetDependency*>& out) const {
    for (TWidgetInstance* instance : m_widgetInstances)
        if (QVASSERT(instance != nullptr)) instance->getInputDependencies(&out);
}

void TLoaderMapping::getAllMapOptions(RWTValOrderedVector<TMapOptions*>& out) const {
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getOptions() != nullptr)
            for (TMapOptions* option : *instance->getOptions()) out.append(option);
}

void TLoaderMapping::getAllAnalyzeDependencies(RWTValOrderedVector<TWidgetDependency*>& out) const {
    for (TWidgetDependency* d : m_analyzeDependencies) out.append(d);
}

// All four overloads return 1 when the object was taken and 0 when it was not. After a 0 the
// object still belongs to the caller, since the mapping deletes only what its lists hold.
int TLoaderMapping::add(TRepDBD* dbd) {
    if (!QVASSERT(dbd != nullptr)) return 0;
    // DBDs are told apart by identity: a second object with the same id is another DBD.
    if (m_dbdList.contains(dbd)) return 0;
    m_dbdList.append(dbd);
    return 1;
}

int TLoaderMapping::add(TRepTable* definition) {
    if (!QVASSERT(definition != nullptr)) return 0;
    // Ids first: the class check compares names.
    const uint32_t id = definition->getObjectId();
    const uint32_t type = definition->getObjectType();
    for (TRepTable* held : m_usedObjects)
        if (held != nullptr && held->getObjectId() == id && held->getObjectType() == type &&
            held->IsInstanceOf(definition->GetRuntimeClass()))
            return 0;
    m_usedObjects.append(definition);
    // A definition used only here takes over the lock state the mapping has at this moment, its
    // own or its parent's. A reusable one is left as it is.
    if (!definition->isReusable()) definition->setParentLocked(isLocked() || isParentLocked() ? 1 : 0);
    return 1;
}

int TLoaderMapping::add(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    // An instance equals another only with its id and a kind it is one of (no kind overrides the
    // id or the equality): the id index finds the first holder of the id.
    const uint32_t id = instance->getObjectId();
    TWidgetInstance* first = getWidgetInstance(id);
    // An id that the index does not know settles the matter without a single comparison, which
    // keeps adding many new instances cheap.
    if (first != nullptr) {
        if (*first == *instance) return 0;
        // Another kind holds the id first: only then is the rest of the list asked.
        for (TWidgetInstance* held : m_widgetInstances)
            if (held != nullptr && held->TWidgetInstance::getObjectId() == id && *held == *instance) return 0;
    }
    m_widgetInstances.append(instance);
    return 1;
}

// Records are compared by value, so an equal record in another object is refused too.
int TLoaderMapping::add(TMapTargetInfo* info) {
    if (!QVASSERT(info != nullptr)) return 0;
    for (TMapTargetInfo* held : m_targetInfo)
        if (held != nullptr && *held == *info) return 0;
    m_targetInfo.append(info);
    return 1;
}

int TLoaderMapping::addSourceToWidgetList(TRepDBD* dbd) {
    if (!QVASSERT(dbd != nullptr) || !QVASSERT(dbd->getSource() != nullptr)) return 1;
    // The source is listed so that look-ups find it, but it still belongs to its DBD. The
    // destructor takes source entries out before it deletes the list.
    m_usedObjects.append(dbd->getSource());
    return 1;
}

// Removes and deletes the first listed instance equal to the argument, which need not be the same
// object. It leaves the list before it is deleted, so the list does not hold a freed pointer. A 0
// means that none was equal and nothing was freed.
int TLoaderMapping::remove(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    for (size_t i = 0; i < m_widgetInstances.entries(); ++i) {
        TWidgetInstance* held = m_widgetInstances[i];
        if (held != nullptr && *held == *instance) {
            m_widgetInstances.removeAt(i);
            // The argument may be the listed object itself: it goes with it.
            delete held;
            return 1;
        }
    }
    return 0;
}

// ---- ids ----

void TLoaderMapping::setHighestInstanceId() {
    // Starting from 0 makes the result depend on the present list only: ids 4, 9, 7 give 9, and an
    // empty list gives 0.
    m_highestInstanceId = 0;
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr && instance->getObjectId() > m_highestInstanceId)
            m_highestInstanceId = instance->getObjectId();
}

uint32_t TLoaderMapping::nextHighestWidgetId() {
    // A stored 0 means that the highest id is not known yet, so the definitions are searched once.
    // Ids 3 and 8 give 9 on the first call and 10 on the next, which only counts on.
    if (m_highestWidgetId == 0)
        for (TRepTable* definition : m_usedObjects)
            if (definition != nullptr && definition->getObjectId() > m_highestWidgetId)
                m_highestWidgetId = definition->getObjectId();
    return ++m_highestWidgetId;
}

// ---- fetching children ----

int TLoaderMapping::fetchDBD(uint32_t objectId, uint32_t version, uint32_t time, TRepDBD*& out) {
    // The output is cleared first, so a failure before any fetch leaves null and not an old
    // pointer.
    out = nullptr;
    const uint32_t refTime = getChildMaxLastSaved(time);
    // When there is a cache manager its answer is final: a miss gives 0 and the repository is not
    // asked. Without one the repository's 0 for success is turned into this method's 1.
    if (m_cacheManager != nullptr) {
        out = m_cacheManager->getDbd(objectId, version, refTime, 0, 1, 1);
        return out != nullptr ? 1 : 0;
    }
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->fetchDBD(objectId, version, refTime, out, 1, 0) == 0 ? 1 : 0;
}

// Works as fetchDBD does, with the same reference time rule and the same 1 for success.
int TLoaderMapping::fetchTarget(uint32_t objectId, uint32_t version, uint32_t time, TRepTarget*& out) {
    out = nullptr;
    const uint32_t refTime = getChildMaxLastSaved(time);
    if (m_cacheManager != nullptr) {
        out = m_cacheManager->getTarget(objectId, version, refTime, 0, 1, 1);
        return out != nullptr ? 1 : 0;
    }
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->fetchTarget(objectId, version, refTime, out, 1, 0) == 0 ? 1 : 0;
}

int TLoaderMapping::fetchWidget(uint32_t objectId, uint32_t widgetType, uint32_t version, uint32_t time,
                                TRepTable*& out) {
    out = nullptr;
    const uint32_t refTime = getChildMaxLastSaved(time);
    if (m_cacheManager != nullptr) {
        // The cache has a separate getter for each kind. A mapplet is asked for by the id of its
        // mapplet transformation, and a type not named here goes to the general getter.
        switch (widgetType) {
            case WIDGET_SOURCE:
                out = m_cacheManager->getSource(objectId, version, refTime, 0, 1, 1);
                break;
            case WIDGET_TARGET:
                out = m_cacheManager->getTarget(objectId, version, refTime, 0, 1, 1);
                break;
            case WIDGET_MAPPLET:
                out = m_cacheManager->getMappletFromWidgetId(objectId, version, refTime, 0, 1, 1);
                break;
            default:
                out = m_cacheManager->getWidget(objectId, version, refTime, 0, 1, 1);
                break;
        }
        return out != nullptr ? 1 : 0;
    }
    if (!QVASSERT(m_repository != nullptr)) return 0;
    // Reached only when this mapping has no cache manager, and the repository is then told to work
    // without one as well. Fetching a DBD or a target leaves that setting alone.
    m_repository->setCacheManager(nullptr);
    int result;
    if (widgetType == WIDGET_MAPPLET) {
        // The repository fills a pointer of exactly this type, and a reference to the general
        // pointer would not bind to it, so a local stands in between. It starts as null, so out
        // stays null if nothing is set.
        TMappletWidget* mapplet = nullptr;
        result = m_repository->fetchMappletFromWidgetId(objectId, version, refTime, mapplet, 1, nullptr, 0);
        out = mapplet;
    } else {
        result = m_repository->fetchWidget(objectId, version, refTime, widgetType, this, out, 1, 0, 0);
    }
    return result == 0 ? 1 : 0;
}

#undef QV_MAPPLET_FORWARD_SET
#undef QV_MAPPLET_FORWARD_IS
