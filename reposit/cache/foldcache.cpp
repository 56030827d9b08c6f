/*
 * Keeps the objects of one repository folder in memory, with one list per kind, and answers
 * look-ups by id, name, business name and shortcut from them before turning to the repository.
 * Each list indexes its objects under a snapshot of their keys, so whatever changes an id or name
 * has to be followed by re-keying, either through a change notice or through a catch-up pass after
 * a missed look-up. The add methods sort objects into the folder's own lists or the foreign ones,
 * pull in the parts a mapping or mapplet uses and may take a lock. The getters fetch what is not
 * held and hand over ownership according to whether the cache kept it. On destruction the objects
 * are unlocked, untied from one another and then deleted once, whichever lists they reached.
 */
#include "reposit/cache/foldcache.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>

#include "reposit/cache/wkltcache.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

// Reports name the folder cache's own source, as every cache report does.
#define FC_ASSERT(expr) ((expr) ? true : (qvassert("common/reposit/rcachmgr", __LINE__), false))
#define FC_REPORT() qvassert("common/reposit/rcachmgr", __LINE__)

namespace {

// The host's answer to creation-information request 220, and the creation flag it stands for.
struct FoldcacheCreateInfoRow {
    int answer;
    uint32_t flag;
};
// An answer of 2, for example, yields flag 64. An answer that matches no row leaves the flag at 0,
// see getAppCreateInfoFlag().
constexpr FoldcacheCreateInfoRow kFoldcacheCreateInfoFlags[] = {{1, 2}, {2, 64}, {4, 4}, {6, 256}};

constexpr unsigned kShortcutFind = 1;             // fetch mode: find out whether the id names a shortcut
constexpr unsigned kFoldcacheFetchWithParts = 3;  // fetch mode of workflows, configurations and schedulers

// Gives 0 both for an object that is no shortcut and for a shortcut without an id yet. The
// shortcut index therefore leaves 0 out, and unsettledNow() picks up the second case.
template <class T>
uint32_t shortcutIdOf(const T* object) {
    const TRepShortCut* shortcut = object->getShortcutObject();
    return shortcut != nullptr ? shortcut->getObjectId() : 0;
}

// Compares the object's present name, ignoring case. Candidates from a name index need this test
// because they are filed under the name they had when they were last indexed.
template <class T>
int nameIs(const T* object, const QvUString& name) {
    return qvUStricmp(object->getName().c_str(), name.c_str()) == 0 ? 1 : 0;
}

// The counterpart of nameIs() for the business name, needed for the same reason: the index may lag
// behind the object.
template <class T>
int businessNameIs(const T* object, const QvUString& name) {
    return qvUStricmp(object->getBusinessName().c_str(), name.c_str()) == 0 ? 1 : 0;
}

// The candidates of a by-name index from the most recently added to the first, that still carry
// the name and pass the test. stop is set when the element ends the scan without a result.
template <class T, class Test>
T* lastMatch(const std::vector<T*>* candidates, const QvUString& name, Test test) {
    // A null list means that nothing is filed under the name, so the caller goes on to the
    // repository.
    if (candidates == nullptr) return nullptr;
    // The index lists are kept in the order of adding, so walking backwards meets the newest
    // object first.
    for (auto it = candidates->rbegin(); it != candidates->rend(); ++it) {
        T* object = *it;
        // An object renamed since it was indexed is passed over without ending the scan.
        if (!nameIs(object, name)) continue;
        bool stop = false;
        if (test(object, stop)) return object;
        // Gives up although older candidates are left: the test decided that this element hides
        // them.
        if (stop) return nullptr;
    }
    return nullptr;
}

// The look-up test of kinds whose most recent deleted object of a name hides the older ones.
template <class T>
bool untilDeleted(T* object, bool& stop) {
    // With an older live object and a newer deleted one of the same name, the scan meets the
    // deleted one first, sets stop and finds nothing. The older one is not answered, and the
    // caller asks the repository unless it was told to use the cache alone.
    stop = object->isDeleted() != 0;
    return !stop;
}

}  // namespace

// ---- TFolderCacheList ----

template <class T>
std::u16string TFolderCacheList<T>::fold(const QvUString& name) {
    // Folds unit by unit, so the key has the length of the name, and spellings that differ only in
    // case share one key. The name look-ups fold their argument in the same way; a different
    // folding on either side would make them miss.
    std::u16string folded;
    folded.reserve(name.length());
    for (size_t i = 0; i < name.length(); ++i) folded.push_back(qvUFoldCase(name.c_str()[i]));
    return folded;
}

// Takes the snapshot of the keys under which the object is indexed. The indexes can be cleared of
// the object only with these same values, so a new snapshot may replace the old one only between
// unindex() and index().
template <class T>
void TFolderCacheList<T>::keysOf(const T* object, Keys& keys) {
    keys.id = object->getObjectId();
    keys.shortcutId = shortcutIdOf(object);
    keys.name = object->getName();
    // Only some classes have a business name. For the others the field stays as it is, empty from
    // the start, and the business name index skips them.
    if constexpr (requires { object->getBusinessName(); }) keys.businessName = object->getBusinessName();
}

// Tells whether the snapshot still describes the object. While it does, rekeyHeld() leaves the
// indexes alone, which keeps a pass over many unchanged elements cheap.
template <class T>
bool TFolderCacheList<T>::sameKeys(const T* object, const Keys& keys) {
    if (keys.id != object->getObjectId() || keys.shortcutId != shortcutIdOf(object) ||
        keys.name != object->getName())
        return false;
    // For classes with a business name this last comparison decides; the others already matched on
    // everything they have.
    if constexpr (requires { object->getBusinessName(); })
        return keys.businessName == object->getBusinessName();
    return true;
}

// An object counts as unsettled while its own id or that of its shortcut may still be assigned: it
// is new, or the id is 0. Such elements are listed apart so that settle() can look at them without
// walking the whole list.
template <class T>
bool TFolderCacheList<T>::unsettledNow(const T* object) {
    if (object->isNew() || object->getObjectId() == 0) return true;
    const TRepShortCut* shortcut = object->getShortcutObject();
    return shortcut != nullptr && (shortcut->isNew() || shortcut->getObjectId() == 0);
}

// Moves an element to its present keys and returns 1 if they had changed, otherwise 0. Its order
// number is not part of what is renewed, so the element keeps its place among the others in every
// index it moves to.
template <class T>
int TFolderCacheList<T>::rekeyHeld(T* object, Keys& keys) const {
    int changed = 0;
    if (!sameKeys(object, keys)) {
        // The order of these three calls matters: the old entries can be found only through the
        // old snapshot, which keysOf() overwrites, and index() needs the new one.
        unindex(object, keys);
        keysOf(object, keys);
        index(object, keys);
        changed = 1;
    }
    // Only settle() takes an element off the unsettled list, so that it is listed once.
    if (!keys.unsettled && unsettledNow(object)) {
        // The flag and the list entry go together. The flag is what keeps an element from being
        // listed twice when it is re-keyed repeatedly before it settles.
        keys.unsettled = true;
        m_unsettled.push_back(object);
    }
    return changed;
}

// The entry point for a single object that may or may not be held; 0 means either not held or
// unchanged. The const_cast serves the look-up, since the map is keyed by non-const pointers.
template <class T>
int TFolderCacheList<T>::rekey(const T* object) {
    auto it = m_keys.find(const_cast<T*>(object));
    return it == m_keys.end() ? 0 : rekeyHeld(it->first, it->second);
}

// Re-keys the unsettled elements and drops those that have received their ids. The list is
// compacted in place: of three elements where the middle one has settled, the third moves to
// position 1, kept ends at 2 and the list is cut to two.
template <class T>
int TFolderCacheList<T>::settle() const {
    // Reset at the start because this pass is what brings the unsettled elements up to date.
    m_unsettledStale = false;
    int changed = 0;
    size_t kept = 0;
    // rekeyHeld lists nothing here: every element visited is flagged already.
    for (size_t i = 0; i < m_unsettled.size(); ++i) {
        T* object = m_unsettled[i];
        // The look-up cannot miss: remove() takes an element off the unsettled list before it
        // erases its keys, and clear() empties both.
        Keys& keys = m_keys.find(object)->second;
        changed |= rekeyHeld(object, keys);
        if (unsettledNow(object))
            m_unsettled[kept++] = object;
        else
            keys.unsettled = false;
    }
    m_unsettled.resize(kept);
    return changed;
}

// Keeps an index list sorted by order of adding, which lastMatch() relies on for newest first and
// byShortcut() for oldest first. The usual case is a plain append; only a re-keyed element has to
// be placed further forward.
template <class T>
void TFolderCacheList<T>::insertInOrder(std::vector<T*>& list, T* object, uint64_t order) const {
    // Looks the order up through m_keys, so everything in an index list must have its entry there.
    // append() creates the entry before indexing, and remove() unindexes before erasing it.
    auto orderOf = [this](T* held) { return m_keys.find(held)->second.order; };
    // Elements are indexed in list order, save after a change of keys.
    if (list.empty() || orderOf(list.back()) < order) {
        list.push_back(object);
        return;
    }
    // In a list with orders 2, 5 and 9, an element of order 4 is placed before 5, giving 2, 4, 5,
    // 9.
    auto at = std::lower_bound(list.begin(), list.end(), order,
                               [&orderOf](T* held, uint64_t wanted) { return orderOf(held) < wanted; });
    list.insert(at, object);
}

// Files the element under the given keys. The id index holds the earliest added element of an id
// directly in the entry and the rest, sorted, in a second list, since an id usually has a single
// holder.
template <class T>
void TFolderCacheList<T>::index(T* object, const Keys& keys) const {
    IdEntry& entry = m_byId[keys.id];
    // The subscript creates a missing entry with an empty first, which marks it as fresh.
    if (entry.first == nullptr) {
        entry.first = object;
    } else if (keys.order < m_keys.find(entry.first)->second.order) {
        // The newcomer was added before the present first, which happens after a change of id. If
        // first has order 7 and the element order 3, the one with 7 moves to the front of the rest
        // and the one with 3 takes its place.
        entry.more.insert(entry.more.begin(), entry.first);
        entry.first = object;
    } else {
        insertInOrder(entry.more, object, keys.order);
    }
    // Id 0 is left out here, unlike in the id index above, where new objects share the entry for 0
    // until they receive ids.
    if (keys.shortcutId != 0) insertInOrder(m_byShortcut[keys.shortcutId], object, keys.order);
    insertInOrder(m_byName[fold(keys.name)], object, keys.order);
    if (!keys.businessName.isEmpty())
        insertInOrder(m_byBusinessName[fold(keys.businessName)], object, keys.order);
}

// Removes the element from every index it was filed in. The keys must be those of the last index()
// call, not the object's present ones, or entries would be left behind under the old name or id.
template <class T>
void TFolderCacheList<T>::unindex(T* object, const Keys& keys) const {
    // A list that runs empty is erased with its key, so a name that nobody holds any more is found
    // as absent and not as an empty list.
    auto drop = [object](auto& map, const auto& key) {
        auto it = map.find(key);
        if (it == map.end()) return;
        std::vector<T*>& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
        if (list.empty()) map.erase(it);
    };
    if (auto it = m_byId.find(keys.id); it != m_byId.end()) {
        IdEntry& entry = it->second;
        if (entry.first == object) {
            if (entry.more.empty()) {
                m_byId.erase(it);
            } else {
                // The next in order moves up, so that first stays the earliest added holder of the
                // id and is never null in an entry that exists.
                entry.first = entry.more.front();
                entry.more.erase(entry.more.begin());
            }
        } else {
            entry.more.erase(std::remove(entry.more.begin(), entry.more.end(), object), entry.more.end());
        }
    }
    if (keys.shortcutId != 0) drop(m_byShortcut, keys.shortcutId);
    drop(m_byName, fold(keys.name));
    if (!keys.businessName.isEmpty()) drop(m_byBusinessName, fold(keys.businessName));
}

// Takes the object in by its address: appending the same pointer again does nothing. An equal but
// different object is not noticed here, so the add methods ask findEqual() first. Nothing is
// copied; the list holds the pointer.
template <class T>
void TFolderCacheList<T>::append(T* object) {
    auto [it, added] = m_keys.try_emplace(object);
    if (!added) return;
    m_items.append(object);
    // The order has to be set before index(), which sorts by it. Numbers only grow, so a later
    // element sorts after the earlier ones even when some have been removed.
    it->second.order = m_nextOrder++;
    keysOf(object, it->second);
    index(object, it->second);
    if (unsettledNow(object)) {
        it->second.unsettled = true;
        m_unsettled.push_back(object);
    }
    // The owner is told first, because objectHeld() is where it may attach itself as the object's
    // watcher. Only then does it make sense to ask whether it follows the object; those it does
    // not follow are listed in m_unheard.
    if (m_owner != nullptr) m_owner->objectHeld(object);
    if (m_owner == nullptr || !m_owner->follows(object)) m_unheard.push_back(object);
}

// Leaves order untouched and returns false when the object is not in this list.
template <class T>
bool TFolderCacheList<T>::orderOf(const T* object, uint64_t& order) const {
    auto it = m_keys.find(const_cast<T*>(object));
    if (it == m_keys.end()) return false;
    order = it->second.order;
    return true;
}

// Checks every element against its snapshot, whether or not a change was announced, and returns 1
// if something moved. It costs a pass over the whole list, unlike settle(), which visits only the
// unsettled elements.
template <class T>
int TFolderCacheList<T>::reindex() const {
    int changed = 0;
    for (T* object : m_items) changed |= rekeyHeld(object, m_keys.find(object)->second);
    // rekeyHeld() can only add to the unsettled list, so settle() has to run as well to take off
    // the elements that have their ids by now.
    return settle() | changed;
}

// Searches only the elements filed under the object's id, so an element whose id changed without
// re-keying is missed. New objects share id 0 and are told apart by their own equality test.
template <class T>
T* TFolderCacheList<T>::indexedEqual(const T* object) const {
    // Every class held here is equal only to objects with its own id (or only to itself).
    auto it = m_byId.find(object->getObjectId());
    if (it == m_byId.end()) return nullptr;
    // The id is compared again because a held element may have changed its id since it was filed
    // here.
    auto equal = [object](T* held) {
        return held->getObjectId() == object->getObjectId() && *held == *object;
    };
    if (equal(it->second.first)) return it->second.first;
    for (T* held : it->second.more)
        if (equal(held)) return held;
    return nullptr;
}

// The same pointer is recognised first, which works even when its id has changed since it was
// indexed. Otherwise an equal element is looked for, and the result may then be a different object
// from the one asked about; the add methods tell the two cases apart.
template <class T>
T* TFolderCacheList<T>::findEqual(const T* object) const {
    if (containsPointer(object)) return const_cast<T*>(object);
    // No catch-up here: every add asks, and nearly every add misses, so a pass over the list per
    // add would make filling a cache quadratic. Ids change in a save, which re-indexes after.
    return indexedEqual(object);
}

// Answers from the index as it stands, without catching up; null means that a caller who needs
// certainty has to refresh and ask again.
template <class T>
T* TFolderCacheList<T>::indexedWithId(uint32_t id) const {
    auto it = m_byId.find(id);
    if (it == m_byId.end()) return nullptr;
    // A held object whose id changed since it was indexed no longer answers to this one.
    if (it->second.first->getObjectId() == id) return it->second.first;
    for (T* held : it->second.more)
        if (held->getObjectId() == id) return held;
    return nullptr;
}

// The quick look-up comes first, and the catch-up pass is paid for only when it misses. A second
// look is taken only if that pass reports that keys moved.
template <class T>
T* TFolderCacheList<T>::firstWithId(uint32_t id) const {
    if (T* held = indexedWithId(id)) return held;
    return catchUp() ? indexedWithId(id) : nullptr;
}

// Returns the list of elements filed under the folded name. It is returned at once if at least one
// element still has the name, so it may also contain renamed ones and callers must compare each
// name again. The pointer leads into the index and holds only until that index changes.
template <class T>
const std::vector<T*>* TFolderCacheList<T>::withName(const QvUString& name) const {
    const std::u16string key = fold(name);
    const std::vector<T*>* found = find(m_byName, key);
    if (found != nullptr)
        for (const T* held : *found)
            if (nameIs(held, name)) return found;
    // After a change the name has to be looked up anew: re-keying may have erased the list that
    // found pointed to. If nothing moved, the earlier result stands, null included.
    return catchUp() ? find(m_byName, key) : found;
}

// Works as withName() does, with the same duties for the caller. An empty business name finds
// nothing, since such elements are not indexed.
template <class T>
const std::vector<T*>* TFolderCacheList<T>::withBusinessName(const QvUString& name) const {
    const std::u16string key = fold(name);
    const std::vector<T*>* found = find(m_byBusinessName, key);
    if (found != nullptr)
        for (const T* held : *found)
            if (businessNameIs(held, name)) return found;
    return catchUp() ? find(m_byBusinessName, key) : found;
}

// Works as withName() does, with the shortcut's id as key. Objects that are no shortcut are not
// filed here, so id 0 finds nothing.
template <class T>
const std::vector<T*>* TFolderCacheList<T>::withShortcutId(uint32_t id) const {
    const std::vector<T*>* found = find(m_byShortcut, id);
    if (found != nullptr)
        for (const T* held : *found)
            if (shortcutIdOf(held) == id) return found;
    return catchUp() ? find(m_byShortcut, id) : found;
}

// Takes the object out of the list without deleting it; it then belongs to the caller. Returns 0
// if the list does not hold that very pointer.
template <class T>
int TFolderCacheList<T>::remove(T* object) {
    auto it = m_keys.find(object);
    if (it == m_keys.end()) return 0;
    // Out of the indexes under the keys it was indexed with, not by rebuilding them.
    unindex(object, it->second);
    // The flag stands for exactly one entry in the unsettled list, so a single find is enough and
    // cannot miss.
    if (it->second.unsettled) m_unsettled.erase(std::find(m_unsettled.begin(), m_unsettled.end(), object));
    m_unheard.erase(std::remove(m_unheard.begin(), m_unheard.end(), object), m_unheard.end());
    m_keys.erase(it);
    (void)m_items.remove(object);  // keyed above, so listed
    // Told last, when the list no longer knows the object: objectReleased() asks the lists whether
    // one of them still holds it, and would otherwise find it here.
    if (m_owner != nullptr) m_owner->objectReleased(object);
    return 1;
}

// Empties the list and its indexes without deleting the elements and without telling the owner.
// The elements keep their change watcher, so an owner that clears a list has to detach itself
// beforehand, as the destructor does. The order numbers are not restarted here.
template <class T>
void TFolderCacheList<T>::clear() {
    m_items.clear();
    m_keys.clear();
    m_byId.clear();
    m_byShortcut.clear();
    m_byName.clear();
    m_byBusinessName.clear();
    m_unsettled.clear();
    m_unsettledStale = false;
    m_unheard.clear();
}

// ---- construction and destruction ----

TFolderCacheManager::TFolderCacheManager(TRepositoryBase* repository, unsigned folderId, int ownsRepository)
    : m_repository(repository), m_ownsRepository(ownsRepository), m_folderId(folderId) {
    // Either problem is reported, but construction goes on. The methods that need the repository
    // test it again.
    FC_ASSERT(repository != nullptr);
    FC_ASSERT(folderId != 0);
    // From here on each list reports to this cache what it takes in and lets go.
    forEachList([this](auto& list) { list.setOwner(this); });
}

// Runs in phases whose order matters. Watchers are detached and locks released while all objects
// and the repository still exist, then the ties between objects are cut, then the objects are
// deleted, and the repository and the folder go last.
TFolderCacheManager::~TFolderCacheManager() {
    // What the cache lets go of or deletes below must not call back into it.
    forEachList([this](auto& list) {
        list.setOwner(nullptr);
        // Only this cache's own registration is withdrawn; an object watched by another cache
        // stays watched by it.
        for (auto* object : list.items())
            if (object->getChangeWatcher() == this) object->setChangeWatcher(nullptr);
    });
    m_changed.clear();
    // Has to come before the lists are emptied, since it finds the locked objects through them.
    releaseAllLocks();

    // An expanded form held in a list of its own is deleted with that list, not with its mapping.
    for (TLoaderMapping* mapping : m_mappings.items()) {
        // Covers only forms that a list here holds as well. Once untied, such a form is no longer
        // reachable from its mapping, so clearChildren() does not delete what the list will delete
        // later.
        TLoaderMapping* expanded = mapping->getExpandedMapping(0);
        if (expanded != nullptr &&
            (m_mappings.containsPointer(expanded) || m_foreignObjects.contains(expanded)))
            expanded->deleteExpandedMapping();
    }
    // A task both a workflow and a list here hold goes by the workflow's rule: the cache frees a
    // reusable one, the workflow its own. What the workflows keep counts as deleted here.
    std::unordered_set<const void*> deleted;
    // Tells the workflows which tasks this cache deletes itself. Worklets are tasks too, but sit
    // in a list of their own and need the cast to be looked up there.
    auto cacheHolds = [this](const TRepTask* task) {
        if (m_tasks.containsPointer(task)) return true;
        const auto* worklet = dynamic_cast<const TWorkflow*>(task);
        return worklet != nullptr && m_worklets.containsPointer(worklet) != 0;
    };
    for (TWorkflow* worklet : m_worklets.items()) worklet->handOverTasks(cacheHolds, deleted);
    for (TWorkflow* workflow : m_workflows.items()) workflow->handOverTasks(cacheHolds, deleted);

    // The ties are cut for all lists before the first delete, because an object in one list may
    // refer to objects in another that goes earlier.
    for (TLoaderMapping* mapping : m_mappings.items()) clearChildren(mapping);
    for (TMappletWidget* mapplet : m_mapplets.items()) clearChildren(mapplet);
    // Of the tasks in this list only sessions refer to mappings, connections and configurations
    // that have to be let go of.
    for (TRepTask* task : m_tasks.items())
        if (task->getObjectType() == TSessionTask::kSessionType) clearChildren(task);
    for (TWorkflow* worklet : m_worklets.items()) clearChildren(worklet);
    for (TWorkflow* workflow : m_workflows.items()) clearChildren(workflow);

    // Each object is deleted once, whichever lists it reached.
    auto destroy = [&deleted](auto& list) {
        // The set is shared by all lists and already contains the tasks left to the workflows, so
        // an object held in two lists is deleted with the first one and skipped in the second.
        for (auto* object : list.items())
            if (deleted.insert(object).second) delete object;
        list.clear();
    };
    // Sources are dropped without a delete, as they belong to their definitions, which are
    // destroyed next. The foreign sources further down are treated alike.
    m_sources.clear();
    destroy(m_dbds);
    destroy(m_targets);
    destroy(m_widgets);
    destroy(m_mapplets);
    destroy(m_mappings);
    destroy(m_tasks);
    destroy(m_sessionConfigs);
    destroy(m_schedulers);
    destroy(m_worklets);
    destroy(m_workflows);
    m_foreignSources.clear();
    destroy(m_foreignDbds);
    for (TRepositObject* object : m_foreignObjects.items()) {
        if (!deleted.insert(object).second) continue;
        // The passes above covered only the folder's own lists, so a foreign object has its ties
        // cut here, just before it is deleted.
        clearChildren(object);
        delete object;
    }
    m_foreignObjects.clear();

    // A repository passed in without ownership stays with whoever supplied it.
    if (m_ownsRepository && m_repository != nullptr) {
        delete m_repository;
        m_repository = nullptr;
    }
    delete m_folder;
    m_folder = nullptr;
}

// Separates an expanded form from its mapping and hands it to the caller. Null means that there is
// no form, or that a list here holds it and will delete it; in the second case the form has been
// untied all the same.
TLoaderMapping* TFolderCacheManager::takeExpandedMapping(TLoaderMapping* mapping) {
    if (!FC_ASSERT(mapping != nullptr)) return nullptr;
    TLoaderMapping* expanded = mapping->getExpandedMapping(0);
    if (expanded == nullptr) return nullptr;
    // Undoing the expansion also unties the form from the mapping it was made from.
    expanded->deleteExpandedMapping();
    return m_mappings.containsPointer(expanded) || m_foreignObjects.contains(expanded) ? nullptr : expanded;
}

// Sends one request for all existing objects that carry lock flags, then goes through the same
// snapshot again to clear the local state. New objects and those without flags are not part of the
// request and go through the single unlock functions. The result is 1 whatever the host answers.
int TFolderCacheManager::releaseAllLocks() {
    FC_ASSERT(m_repository != nullptr);
    // A copy of the lists' contents, taken once so that both passes below see the same objects.
    // Foreign objects and definitions are not part of it.
    RWTValOrderedVector<TRepositObject*> held(256);
    getAllObjects(held, 0);
    // Sized for the case that every object is locked, with one place extra so that an empty cache
    // does not ask for a size of 0.
    RWTPtrOrderedVector<TRepositObject> unlock(held.entries() + 1);
    for (TRepositObject* object : held)
        if (object->getLockFlags() != 0 && !object->isNew()) unlock.append(object);
    // One request for everything; what the host answers does not change what is released here.
    if (m_repository != nullptr && !unlock.isEmpty()) (void)m_repository->multiObjUnlock(unlock, 0);
    unlock.clear();
    for (TRepositObject* object : held) {
        // What went in the request is released locally only: unlocking it with the host as well
        // would hand each lock back twice.
        if (object->getLockFlags() != 0 && !object->isNew()) {
            forgetLocks(object);
            continue;
        }
        // Releasing is best effort: a lock the host keeps is the host's to clear.
        (void)writeUnlock(object);
        // Mappings are locked through their mapplets, which the lock functions decide; a mapping
        // without a read lock has nothing to release here.
        if (object->getLockFlags() & TRepositObject::LK_READ) (void)readUnlock(object);
    }
    return 1;
}

// Makes an object let go of others that the cache deletes through their own lists, so that its
// deletion does not touch them. Types without such ties fall through to the default and stay as
// they are.
void TFolderCacheManager::clearChildren(TRepositObject* object) {
    if (!FC_ASSERT(object != nullptr)) return;
    switch (object->getObjectType()) {
        case CACHE_MAPPING: {
            auto* mapping = dynamic_cast<TLoaderMapping*>(object);
            if (!FC_ASSERT(mapping != nullptr)) break;
            // The form is deleted along with its mapping. It is untied first, so that the mapping
            // keeps no pointer to it, and cleared in the same way, since its lists name shared
            // objects too.
            if (TLoaderMapping* expanded = mapping->getExpandedMapping(0)) {
                expanded->deleteExpandedMapping();
                clearChildren(expanded);
                delete expanded;
            }
            mapping->m_dbdList.clear();
            mapping->m_usedObjects.clear();
            mapping->m_parkedDBDs.clear();
            mapping->m_parkedWidgets.clear();
            break;
        }
        case CACHE_MAPPLET: {
            auto* mapplet = dynamic_cast<TMappletWidget*>(object);
            if (!FC_ASSERT(mapplet != nullptr)) break;
            // A mapplet's parts are listed on the mapping inside it. Only the lists are emptied;
            // the mapping itself is left to the mapplet.
            TLoaderMapping* mapping = mapplet->getMapping();
            if (!FC_ASSERT(mapping != nullptr)) break;
            mapping->m_dbdList.clear();
            mapping->m_usedObjects.clear();
            mapping->m_parkedDBDs.clear();
            mapping->m_parkedWidgets.clear();
            break;
        }
        case TSessionTask::kSessionType: {
            auto* session = dynamic_cast<TSessionTask*>(object);
            if (!FC_ASSERT(session != nullptr)) break;
            RWTValSortedVector<unsigned> scratch(5);
            session->appendTaskSet(scratch);
            // The mapping and the configuration may sit in lists of their own, so the session must
            // not keep pointing at them.
            session->setMapping(nullptr);
            session->getLoadedConnections().clear();
            session->setSessionConfig(nullptr);
            session->clearComponents();
            break;
        }
        case CACHE_WORKLET:
        case CACHE_WORKFLOW: {
            auto* workflow = dynamic_cast<TWorkflow*>(object);
            if (!FC_ASSERT(workflow != nullptr)) break;
            RWTValSortedVector<unsigned> scratch(5);
            workflow->appendTaskSet(scratch);
            // A reusable scheduler or e-mail task is the cache's. The workflow's own, or one it
            // borrows, stays for its destructor, which frees only what it owns.
            if (workflow->m_scheduler != nullptr && workflow->m_scheduler->isReusable() != 0)
                workflow->m_scheduler = nullptr;
            if (workflow->m_emailTask != nullptr && workflow->m_emailTask->isReusable() != 0)
                workflow->m_emailTask = nullptr;
            break;
        }
        default:
            break;
    }
}

// ---- folder ----

unsigned TFolderCacheManager::getSubjectId() const {
    FC_ASSERT(m_repository != nullptr);
    return m_folderId;
}

// Fetches the folder once and makes it current in the repository. Returns 0 on success and also
// when it was done before, -1 without a repository or when the fetch fails. After a failure
// nothing is kept, so the call can be repeated.
int TFolderCacheManager::connect() {
    FC_ASSERT(m_repository != nullptr);
    FC_ASSERT(m_folderId != 0);
    if (m_folder != nullptr) return 0;
    if (m_repository == nullptr) return -1;
    auto folder = std::make_unique<TRepFolder>();
    if (m_repository->fetchFolder(m_folderId, folder.get()) != 0) return -1;
    // Handed over only after a successful fetch; until then the smart pointer frees the folder on
    // an early return.
    m_folder = folder.release();
    m_folderName = m_folder->getFolderName();
    m_repository->makeFolderCurrent(m_folderId, *m_folder);
    return 0;
}

// Works without connect(): the name is taken from the connected folder, or else read from the
// repository the first time. If that fails, the result is empty and the next call tries again.
QvUString TFolderCacheManager::getFolderName() {
    if (m_folderName.isEmpty()) {
        if (m_folder != nullptr) {
            m_folderName = m_folder->getFolderName();
        } else if (m_repository != nullptr) {
            // A temporary folder, read for its name alone. m_folder stays null, so a later
            // connect() still does its full work.
            TRepFolder folder;
            if (m_repository->fetchFolder(m_folderId, &folder) == 0) m_folderName = folder.getFolderName();
        }
    }
    return m_folderName;
}

// ---- ours, stamps and folder checks ----

int TFolderCacheManager::isOurPlace(const TRepositObject* object) const {
    // A shortcut is judged by where the shortcut itself lives, not by where the object behind it
    // does. An object from another folder therefore counts as ours when it is reached through a
    // shortcut in this one.
    const TRepShortCut* shortcut = object->getShortcutObject();
    const TRepositoryBase* repository =
        shortcut != nullptr ? shortcut->getRepository() : object->getRepository();
    const unsigned folderId = shortcut != nullptr ? shortcut->getSubjectId(0) : object->getSubjectId(1);
    if (!FC_ASSERT(repository != nullptr) || !FC_ASSERT(m_repository != nullptr)) return 0;
    // Both parts are needed: the same folder number in a different repository does not count.
    return folderId == getSubjectId() && repository->getRepositID() == m_repository->getRepositID() ? 1 : 0;
}

// Besides the place, a table that is part of a shortcut is turned away. The add methods then hold
// it as foreign, without a lock.
int TFolderCacheManager::isOurObject(TRepTable* table) const {
    if (!FC_ASSERT(table != nullptr)) return 0;
    return isOurPlace(table) && !table->isPartOfShortCut() ? 1 : 0;
}

// For mappings the place alone decides; there is no test for being part of a shortcut as there is
// for tables and definitions.
int TFolderCacheManager::isOurObject(TLoaderMapping* mapping) const {
    if (!FC_ASSERT(mapping != nullptr)) return 0;
    return isOurPlace(mapping);
}

int TFolderCacheManager::isOurObject(TRepDBD* dbd) const {
    if (!FC_ASSERT(dbd != nullptr)) return 0;
    return isOurPlace(dbd) && !dbd->isPartOfShortCut() ? 1 : 0;
}

// Reports an object that belongs to this folder neither itself nor through its shortcut. It only
// reports: the caller goes on and uses the object.
void TFolderCacheManager::checkFolder(const TRepositObject* object) const {
    if (object->getSubjectId(1) == m_folderId) return;
    const TRepShortCut* shortcut = object->getShortcutObject();
    FC_ASSERT(shortcut != nullptr && shortcut->getSubjectId(0) == m_folderId);
}

// Asks the host once and remembers the flag, including a flag of 0.
unsigned TFolderCacheManager::getAppCreateInfoFlag() {
    if (m_createInfoKnown) return m_createInfoFlag;
    int answer = 0;
    // The host receives the address of answer and writes through it. If it writes nothing, answer
    // stays 0, which matches no row, and the flag is 0.
    SendRepMessage(eRepMsgCreateInfo, reinterpret_cast<long>(&answer), 0,
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
    m_createInfoKnown = 1;
    m_createInfoFlag = 0;
    for (const FoldcacheCreateInfoRow& row : kFoldcacheCreateInfoFlags)
        if (row.answer == answer) m_createInfoFlag = row.flag;
    return m_createInfoFlag;
}

// Marks who created the object, but only if none of the creation bits is set, so an earlier mark
// survives and a repeated add changes nothing. The other bits are kept.
template <class T>
void TFolderCacheManager::stamp(T* object) {
    if ((object->getCreateInfo() & kCreateInfoMask) != 0) return;
    object->setCreateInfo(object->getCreateInfo() | getAppCreateInfoFlag());
}

// ---- adding ----

int TFolderCacheManager::addSource(TRepSource* source) {
    // Files the source's definition first and then the source. The two are judged separately, so
    // either may go to the foreign list while the other is ours. kAddNotTaken means that a
    // different, equal source is already held.
    if (!FC_ASSERT(source != nullptr)) return kAddFailed;
    stamp(source);
    TRepDBD* dbd = source->getDBD();
    if (FC_ASSERT(dbd != nullptr)) {
        FC_ASSERT(dbd->getRepository() != nullptr);
        if (isOurObject(dbd)) {
            TRepDBD* held = m_dbds.findEqual(dbd);
            if (held == nullptr)
                m_dbds.append(dbd);
            else
                FC_ASSERT(held == dbd);
        } else {
            // Foreign definitions may come by again with another mapping, hence the add that keeps
            // one entry.
            m_foreignDbds.appendOnce(dbd);
        }
    }
    FC_ASSERT(source->getRepository() != nullptr);
    if (!isOurObject(source)) {
        // Foreign sources are kept track of but not locked, and the caller gets the same answer as
        // for one of ours.
        m_foreignSources.appendOnce(source);
        return kAddHeld;
    }
    TRepSource* held = m_sources.findEqual(source);
    if (held == nullptr) {
        m_sources.append(source);
        // A lock refused as held or conflicting (-1, -4) is shown to the user by the lock step;
        // any refusal leaves the object held unlocked.
        (void)readLock(source);
        return kAddHeld;
    }
    if (!FC_ASSERT(held == source)) return kAddNotTaken;
    return kAddHeld;
}

// Goes through the source, as addSource() files the definition along with it. A definition without
// a source gives kAddFailed and is not filed.
int TFolderCacheManager::addDbd(TRepDBD* dbd) {
    if (!FC_ASSERT(dbd != nullptr)) return kAddFailed;
    return addSource(dbd->getSource());
}

// A foreign target is held, to be deleted with the cache, but neither indexed nor locked. For one
// of ours, the lock is tried only when it is first taken in; a repeated add changes nothing.
int TFolderCacheManager::addTarget(TRepTarget* target) {
    if (!FC_ASSERT(target != nullptr)) return kAddFailed;
    stamp(target);
    FC_ASSERT(target->getRepository() != nullptr);
    if (!isOurObject(target)) {
        m_foreignObjects.appendOnce(target);
        return kAddHeld;
    }
    TRepTarget* held = m_targets.findEqual(target);
    if (held == nullptr) {
        m_targets.append(target);
        // A lock refused as held or conflicting (-1, -4) is shown to the user by the lock step;
        // any refusal leaves the object held unlocked.
        (void)readLock(target);
        return kAddHeld;
    }
    return FC_ASSERT(held == target) ? kAddHeld : kAddNotTaken;
}

// Follows addTarget(), except that only a reusable transformation is locked; any other is held
// without a lock.
int TFolderCacheManager::addWidget(TRepWidget* widget) {
    if (!FC_ASSERT(widget != nullptr)) return kAddFailed;
    stamp(widget);
    FC_ASSERT(widget->getRepository() != nullptr);
    if (!isOurObject(widget)) {
        m_foreignObjects.appendOnce(widget);
        return kAddHeld;
    }
    TRepWidget* held = m_widgets.findEqual(widget);
    if (held == nullptr) {
        m_widgets.append(widget);
        // A lock refused as held or conflicting (-1, -4) is shown to the user by the lock step;
        // any refusal leaves the object held unlocked.
        if (widget->isReusable()) (void)readLock(widget);
        return kAddHeld;
    }
    return FC_ASSERT(held == widget) ? kAddHeld : kAddNotTaken;
}

// Takes one of three ways: a shortcut goes to addMappletsAndAllWidgets(), which sorts own from
// foreign; a mapplet already held is left as it is; a new one is appended together with the parts
// of its mapping. A lock is tried in all cases but the one where another, equal mapplet is held.
int TFolderCacheManager::addMapplet(TMappletWidget* mapplet) {
    if (!FC_ASSERT(mapplet != nullptr)) return kAddFailed;
    stamp(mapplet);
    FC_ASSERT(mapplet->getRepository() != nullptr);
    TLoaderMapping* mapping = mapplet->getMapping();
    if (isOurObject(mapplet)) {
        checkFolder(mapplet);
        FC_ASSERT(mapping != nullptr);
    }
    int result = kAddHeld;
    if (mapplet->getShortcutObject() != nullptr) {
        result = addMappletsAndAllWidgets(mapplet);
    } else if (TMappletWidget* held = m_mapplets.findEqual(mapplet)) {
        if (!FC_ASSERT(held == mapplet)) result = kAddNotTaken;
    } else {
        m_mapplets.append(mapplet);
        if (mapping != nullptr) addMappingsWidgets(mapping);
    }
    // A mapplet the cache did not take stays the caller's, and so does its lock.
    // A lock refused as held or conflicting (-1, -4) is shown to the user by the lock step; any
    // refusal leaves the mapplet held unlocked.
    if (result != kAddNotTaken) (void)readLock(mapplet);
    return result;
}

// Files a mapplet with all its parts, recursively through addMappingsWidgets() when mapplets
// contain mapplets. It takes no lock itself; addMapplet() does that for the mapplet it was given.
int TFolderCacheManager::addMappletsAndAllWidgets(TMappletWidget* mapplet) {
    if (!FC_ASSERT(mapplet != nullptr)) return kAddFailed;
    stamp(mapplet);
    TLoaderMapping* mapping = mapplet->getMapping();
    FC_ASSERT(mapping != nullptr);
    FC_ASSERT(mapplet->getRepository() != nullptr);
    bool added = false;
    if (isOurObject(mapplet)) {
        if (TMappletWidget* held = m_mapplets.findEqual(mapplet))
            return FC_ASSERT(held == mapplet) ? kAddHeld : kAddNotTaken;
        m_mapplets.append(mapplet);
        added = true;
    } else {
        added = m_foreignObjects.appendOnce(mapplet) != 0;
    }
    // The parts are walked only when the mapplet is new here. As it is filed before its parts, one
    // that comes up again further down is found held, which ends the recursion.
    if (added && mapping != nullptr) {
        addMappingsWidgets(mapping);
        mapping->setWidgetDependencyPointers();
    }
    return kAddHeld;
}

// Files the definitions first and then the other objects the mapping uses. The answer is kAddHeld
// even if single parts were not taken, so callers learn about those only through the reports.
int TFolderCacheManager::addMappingsWidgets(TLoaderMapping* mapping) {
    if (!FC_ASSERT(mapping != nullptr)) return kAddFailed;
    for (TRepDBD* dbd : mapping->m_dbdList)
        if (FC_ASSERT(dbd != nullptr)) addDbd(dbd);
    for (TRepositObject* object : mapping->m_usedObjects) {
        if (!FC_ASSERT(object != nullptr)) continue;
        // Types not named here are expected to be transformations; the cast reports anything else,
        // which is then skipped.
        switch (object->getObjectType()) {
            case CACHE_SOURCE:
                break;  // sources came with their definitions
            case CACHE_TARGET:
                // Another object held under the same key is reported by the add; the mapping keeps its own.
                if (auto* target = dynamic_cast<TRepTarget*>(object); FC_ASSERT(target != nullptr))
                    (void)addTarget(target);
                break;
            case CACHE_MAPPLET:
                if (auto* mapplet = dynamic_cast<TMappletWidget*>(object); FC_ASSERT(mapplet != nullptr))
                    addMappletsAndAllWidgets(mapplet);
                break;
            default:
                // As for targets.
                if (auto* widget = dynamic_cast<TRepWidget*>(object); FC_ASSERT(widget != nullptr))
                    (void)addWidget(widget);
                break;
        }
    }
    return kAddHeld;
}

// Files a mapping and its parts but takes no lock. Repeated adds of the same mapping stop before
// the parts are walked again.
int TFolderCacheManager::addMapping(TLoaderMapping* mapping) {
    if (!FC_ASSERT(mapping != nullptr)) return kAddFailed;
    // When mappings are expanded in memory, the stored form is filed in place of the expanded one
    // passed in. The object held afterwards may thus differ from the argument, which
    // getMappingImpl() allows for.
    if (m_expandMappingsInMemory && mapping->getUnexpandedMapping() != nullptr)
        mapping = mapping->getUnexpandedMapping();
    stamp(mapping);
    if (TLoaderMapping* held = m_mappings.findEqual(mapping))
        return FC_ASSERT(held == mapping) ? kAddHeld : kAddNotTaken;
    m_mappings.append(mapping);
    addMappingsWidgets(mapping);
    return kAddHeld;
}

namespace {

// Appends object unless an equal one is held: the same object is already held, another one is not
// taken and stays the caller's.
template <class T>
int holdOnce(TFolderCacheList<T>& list, T* object) {
    if (T* held = list.findEqual(object))
        return FC_ASSERT(held == object) ? TFolderCacheManager::kAddHeld : TFolderCacheManager::kAddNotTaken;
    list.append(object);
    return TFolderCacheManager::kAddHeld;
}

}  // namespace

int TFolderCacheManager::addTask(TRepTask* task) {
    if (!FC_ASSERT(task != nullptr)) return kAddFailed;
    // Workflows and worklets have lists of their own; one given here is kept all the same.
    FC_ASSERT(task->getObjectType() != CACHE_WORKFLOW && task->getObjectType() != CACHE_WORKLET);
    stamp(task);
    return holdOnce(m_tasks, task);
}

// Like the other adds that end in holdOnce(), this one files the object without locking it and
// without looking at whether it is foreign.
int TFolderCacheManager::addSessionConfig(TSessionConfig* config) {
    if (!FC_ASSERT(config != nullptr)) return kAddFailed;
    stamp(config);
    return holdOnce(m_sessionConfigs, config);
}

int TFolderCacheManager::addScheduler(TRepScheduler* scheduler) {
    if (!FC_ASSERT(scheduler != nullptr)) return kAddFailed;
    stamp(scheduler);
    return holdOnce(m_schedulers, scheduler);
}

int TFolderCacheManager::addWorkflow(TWorkflow* workflow) {
    if (!FC_ASSERT(workflow != nullptr)) return kAddFailed;
    FC_ASSERT(workflow->getObjectType() == CACHE_WORKFLOW);
    stamp(workflow);
    return holdOnce(m_workflows, workflow);
}

int TFolderCacheManager::addWorklet(TWorkflow* worklet) {
    if (!FC_ASSERT(worklet != nullptr)) return kAddFailed;
    FC_ASSERT(worklet->getObjectType() == CACHE_WORKLET);
    return holdOnce(m_worklets, worklet);
}

// Takes out the held mapping that equals the argument, which may be another object than the one
// passed. The mapping is not deleted and its parts stay held. The result is 0 whether or not one
// was found.
int TFolderCacheManager::removeMapping(TLoaderMapping* mapping) {
    if (!FC_ASSERT(mapping != nullptr)) return 0;
    // Held, as just found.
    if (TLoaderMapping* held = m_mappings.findEqual(mapping)) (void)m_mappings.remove(held);
    return 0;
}

// Calls f with each of the folder's own lists. The lists have different element types, so f must
// be generic. The foreign lists are not visited.
template <class F>
void TFolderCacheManager::forEachList(F&& f) {
    f(m_dbds);
    f(m_sources);
    f(m_targets);
    f(m_widgets);
    f(m_mapplets);
    f(m_mappings);
    f(m_tasks);
    f(m_sessionConfigs);
    f(m_schedulers);
    f(m_workflows);
    f(m_worklets);
}

int TFolderCacheManager::saveModifiedData(zostream* log, unsigned flags) {
    // New objects take the current folder with their ids, and the save's look-ups ask there: the
    // save works in this cache's folder, whatever the host left current.
    std::optional<TAutoSetResetSubjectId> inFolder;
    // The optional keeps the folder change alive until the method returns; an object declared
    // inside the if would undo it before the save begins.
    if (m_repository != nullptr && getSubjectId() != 0) inFolder.emplace(m_repository, getSubjectId());
    const int result = TCacheManager::saveModifiedData(log, flags);
    // The save is where new objects receive their ids, so the unsettled elements are re-keyed
    // right after it. This runs whatever the result, as a save that failed part way may have
    // assigned some ids already.
    forEachList([](auto& list) { list.settle(); });
    return result;
}

// Unlike objectRenamed(), this also tells every list that keys may have changed, whether or not it
// holds the object. A change of id can thus be followed up beyond the object that was named.
void TFolderCacheManager::objectKeysChanged(TRepositObject* object) {
    if (!FC_ASSERT(object != nullptr)) return;
    forEachList([object](auto& list) {
        using Element = typename std::decay_t<decltype(list)>::Element;
        // Lists whose element type does not fit are skipped by the cast. Where the type fits but
        // the object is not held, rekey() does nothing.
        if (const auto* held = dynamic_cast<const Element*>(object)) list.rekey(held);
        list.keysMayHaveChanged();
    });
}

// ---- following what changes ----

namespace {

// getAllObjects lists sources, targets, transformations, mapplets, mappings, tasks, session
// configurations, schedulers, workflows and worklets, in that order and each list in its own.
enum : unsigned {
    kPlaceSources,
    kPlaceTargets,
    kPlaceWidgets,
    kPlaceMapplets,
    kPlaceMappings,
    kPlaceTasks,
    kPlaceSessionConfigs,
    kPlaceSchedulers,
    kPlaceWorkflows,
    kPlaceWorklets,
};
// The rank fills the top 8 bits and the order number the lower 56, so that comparing two places as
// plain numbers first compares the lists. Order 5 among the transformations, which have rank 2,
// becomes 0x0200000000000005: after every target and before every mapplet.
constexpr unsigned kPlaceShift = 56;

// Returns false and leaves place untouched if the type does not fit or the list does not hold the
// object.
template <class T>
bool placeIn(const TFolderCacheList<T>& list, unsigned rank, const TRepositObject* object, uint64_t& place) {
    const auto* element = dynamic_cast<const T*>(object);
    uint64_t order = 0;
    if (element == nullptr || !list.orderOf(element, order)) return false;
    place = (uint64_t{rank} << kPlaceShift) | order;
    return true;
}

}  // namespace

// Definitions and foreign objects have no place, as getAllObjects() does not list them. False
// therefore does not mean that the cache does not hold the object at all.
bool TFolderCacheManager::placeOf(const TRepositObject* object, uint64_t& place) const {
    // The first list that holds the object gives its place, as getAllObjects lists a task once,
    // where it first meets it.
    return placeIn(m_sources, kPlaceSources, object, place) ||
           placeIn(m_targets, kPlaceTargets, object, place) ||
           placeIn(m_widgets, kPlaceWidgets, object, place) ||
           placeIn(m_mapplets, kPlaceMapplets, object, place) ||
           placeIn(m_mappings, kPlaceMappings, object, place) ||
           placeIn(m_tasks, kPlaceTasks, object, place) ||
           placeIn(m_sessionConfigs, kPlaceSessionConfigs, object, place) ||
           placeIn(m_schedulers, kPlaceSchedulers, object, place) ||
           placeIn(m_workflows, kPlaceWorkflows, object, place) ||
           placeIn(m_worklets, kPlaceWorklets, object, place);
}

// An object has a single watcher. If another cache is already registered, this one will not hear
// of changes, so it sets m_changesShared, after which takeChangedObjects() answers that it cannot
// name them.
void TFolderCacheManager::objectHeld(TRepositObject* object) {
    TObjectChangeWatcher* watcher = object->getChangeWatcher();
    if (watcher == nullptr)
        object->setChangeWatcher(this);
    else if (watcher != this)
        m_changesShared = true;
    // Taking an object in counts as a change: it may come new or locked.
    if (object->getChangeWatcher() == this) m_changed.insert(object);
}

// Called after a list has let go. An object can sit in two lists, for instance a workflow that was
// also given to addTask(), and it stays watched until the last one releases it.
void TFolderCacheManager::objectReleased(TRepositObject* object) {
    uint64_t place = 0;
    if (placeOf(object, place)) return;  // still held by another list
    // Definitions are outside the places that placeOf() knows, so their list has to be asked
    // separately.
    if (auto* dbd = dynamic_cast<TRepDBD*>(object); dbd != nullptr && m_dbds.containsPointer(dbd)) return;
    m_changed.erase(object);
    if (object->getChangeWatcher() == this) object->setChangeWatcher(nullptr);
}

void TFolderCacheManager::objectChanged(TRepositObject* object) {
    m_changed.insert(object);
}

// A rename moves the object to its new name in the lists that hold it, but does not enter it among
// the changed objects; that is left to objectChanged().
void TFolderCacheManager::objectRenamed(TRepositObject* object) {
    forEachList([object](auto& list) {
        using Element = typename std::decay_t<decltype(list)>::Element;
        if (const auto* held = dynamic_cast<const Element*>(object)) list.rekey(held);
    });
}

// Uses the pointer only as a key and does not look into the object, which may be on its way out.
void TFolderCacheManager::objectGone(TRepositObject* object) {
    m_changed.erase(object);
}

// Moves the recorded changes into the caller's vector, each with its place, and forgets them here.
// A result of 0 means that the record is incomplete because another cache watches some objects, so
// the caller has to examine all of them; nothing is taken in that case.
int TFolderCacheManager::takeChangedObjects(std::vector<TChangedObject>& changed) {
    if (m_changesShared) return 0;
    changed.reserve(changed.size() + m_changed.size());
    // Objects without a place are left out. Entries arrive unsorted, and one object can appear
    // twice, for example when a definition and its source both changed. The place allows the
    // caller to sort them and to spot the repeats.
    auto take = [this, &changed](TRepositObject* object) {
        uint64_t place = 0;
        if (object != nullptr && placeOf(object, place)) changed.push_back({place, object});
    };
    for (TRepositObject* object : m_changed) {
        take(object);
        // A definition is saved as its source, and a mapplet's mapping reads its status from
        // the mapplet: what changed in the one may make the other need a save.
        if (auto* dbd = dynamic_cast<TRepDBD*>(object))
            take(dbd->getSource());
        else if (auto* mapplet = dynamic_cast<TMappletWidget*>(object))
            take(mapplet->getMapping());
    }
    // Whatever the caller does not finish with has to come back through keepChangedObject(), or it
    // will not be offered again until it next changes.
    m_changed.clear();
    return 1;
}

// Puts an object back for the next takeChangedObjects(). One that this cache does not watch, such
// as an object released in the meantime, is ignored.
void TFolderCacheManager::keepChangedObject(TRepositObject* object) {
    if (object != nullptr && object->getChangeWatcher() == this) m_changed.insert(object);
}

size_t TFolderCacheManager::unsettledEntries() const {
    size_t n = 0;
    // forEachList() is not const, hence the cast; the function passed to it only reads.
    const_cast<TFolderCacheManager*>(this)->forEachList([&n](auto& list) { n += list.unsettledEntries(); });
    return n;
}

// The full pass over every list, for when ids or names may have changed without notice.
void TFolderCacheManager::reindex() {
    forEachList([](auto& list) { list.reindex(); });
}

// ---- every object of a kind ----

void TFolderCacheManager::getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned type) const {
    // Type 0 asks for every kind. The previous contents of the caller's vector are dropped.
    objects.clear();
    auto appendAll = [&objects](const auto& list) {
        for (auto* object : list.items()) objects.append(object);
    };
    // Tasks, workflows and worklets are not appended twice.
    std::unordered_set<const TRepositObject*> tasksIn;
    // A workflow or worklet that was given to addTask() sits in the task list too. The set lets it
    // be listed once, at its first position.
    auto appendTask = [&](TRepositObject* task) {
        if (tasksIn.insert(task).second) objects.append(task);
    };
    // The order of the blocks below is the one the kPlace ranks encode. Moving one without the
    // other would make the places of changed objects disagree with this listing.
    const bool all = type == 0;
    if (all || type == CACHE_SOURCE || type == CACHE_ALL_SOURCES) appendAll(m_sources);
    if (all || type == CACHE_TARGET || type == CACHE_ALL_TARGETS) appendAll(m_targets);
    // CACHE_WIDGET stands for all transformations, whereas a particular transformation type
    // filters the list. Mapplets are excluded because they have their own list and block.
    const bool everyWidget = all || type == CACHE_WIDGET;
    if (everyWidget || (TRepObjectType::isWidget(type) && type != CACHE_MAPPLET)) {
        for (TRepWidget* widget : m_widgets.items())
            if (everyWidget || widget->getObjectType() == type) objects.append(widget);
    }
    if (all || type == CACHE_MAPPLET) appendAll(m_mapplets);
    if (all || type == CACHE_MAPPING) appendAll(m_mappings);
    // CACHE_ALL_TASKS covers the task list only. Workflows and worklets in their own lists come
    // with type 0 or with their own type, which is why synchronize() asks for them separately.
    const bool everyTask = all || type == CACHE_ALL_TASKS;
    if (everyTask || TRepObjectType::isTask(type)) {
        for (TRepTask* task : m_tasks.items())
            if (everyTask || task->getObjectType() == type) appendTask(task);
    }
    if (all || type == CACHE_SESSION_CONFIG) appendAll(m_sessionConfigs);
    if (all || type == CACHE_SCHEDULER) appendAll(m_schedulers);
    if (all || type == CACHE_WORKFLOW)
        for (TWorkflow* workflow : m_workflows.items()) appendTask(workflow);
    if (all || type == CACHE_WORKLET)
        for (TWorkflow* worklet : m_worklets.items()) appendTask(worklet);
}

// ---- getters by id ----

// A held object answers the getters by id without a fetch; a deleted one is no answer when
// deleted objects are skipped.
template <class T>
T* TFolderCacheManager::heldAnswer(T* held, int skipDeleted) const {
    // Null is the getter's final answer here: a held object marked deleted is not fetched again
    // from the repository.
    if (skipDeleted && held->isDeleted()) return nullptr;
    checkFolder(held);
    return held;
}

// A held definition answers whatever version and extra say; they matter only for a fetch. With
// addToCache the fetched object belongs to the cache, and without it to the caller, who has to
// delete it.
TRepDBD* TFolderCacheManager::getDbd(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                     int addToCache, int skipDeleted) {
    if (!FC_ASSERT(id != 0)) return nullptr;
    // With an id that is held, the getter ends here even when the answer is null because the
    // object is deleted.
    if (TRepDBD* held = m_dbds.firstWithId(id)) return heldAnswer(held, skipDeleted);
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepDBD* fetched = nullptr;
    const int status = m_repository->fetchDBD(id, version, extra, fetched, kShortcutFind, 0);
    // Takes charge of what the fetch returned before the status is looked at, so an object
    // delivered along with an error is freed too.
    std::unique_ptr<TRepDBD> dbd(fetched);
    // A definition holds one source in this cache; one without is no answer.
    if (status != 0 || dbd == nullptr || dbd->getSource() == nullptr) return nullptr;
    if (addToCache) {
        if (isOurObject(dbd.get())) {
            // The definition is filed before its source, so that addSource() below finds this same
            // definition already held.
            if (m_dbds.findEqual(dbd.get()) == nullptr) m_dbds.append(dbd.get());
        } else {
            m_foreignDbds.appendOnce(dbd.get());
        }
        // The source belongs to its definition; another held under its key is reported by the add.
        (void)addSource(dbd->getSource());
    }
    checkFolder(dbd.get());
    return dbd.release();
}

// Sources are not fetched by themselves: the repository names the definition that the source
// belongs to, and getDbd() brings both. An id without a definition gives null.
TRepSource* TFolderCacheManager::getSource(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                           int addToCache, int skipDeleted) {
    if (!FC_ASSERT(id != 0)) return nullptr;
    if (TRepSource* held = m_sources.firstWithId(id)) return heldAnswer(held, skipDeleted);
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    const unsigned dbdId = m_repository->getSourceDBDId(id);
    if (dbdId == 0) return nullptr;
    TRepDBD* dbd = getDbd(dbdId, version, extra, cacheOnly, addToCache, skipDeleted);
    return dbd != nullptr ? dbd->getSource() : nullptr;
}

// When the fetched target equals one already held, the held one is returned and the fetched copy
// is freed on the way out. Otherwise ownership goes as in getDbd().
TRepTarget* TFolderCacheManager::getTarget(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                           int addToCache, int skipDeleted) {
    if (!FC_ASSERT(id != 0)) return nullptr;
    if (TRepTarget* held = m_targets.firstWithId(id)) return heldAnswer(held, skipDeleted);
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepTarget* fetched = nullptr;
    const int status = m_repository->fetchTarget(id, version, extra, fetched, kShortcutFind, 0);
    std::unique_ptr<TRepTarget> target(fetched);
    if (status != 0 || target == nullptr) return nullptr;
    if (addToCache) {
        if (!isOurObject(target.get())) {
            m_foreignObjects.appendOnce(target.get());
        } else if (TRepTarget* held = m_targets.findEqual(target.get())) {
            // Asked through a shortcut's id for a target already held: the held one answers.
            return held;
        } else {
            m_targets.append(target.get());
            // A lock refused as held or conflicting (-1, -4) is shown to the user by the lock step;
            // any refusal leaves the object held unlocked.
            (void)readLock(target.get());
        }
    }
    checkFolder(target.get());
    return target.release();
}

// Follows getTarget(), but the fetch delivers a general table whose class has to be checked, and
// only reusable transformations are locked.
TRepWidget* TFolderCacheManager::getWidget(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                           int addToCache, int skipDeleted) {
    if (!FC_ASSERT(id != 0)) return nullptr;
    if (TRepWidget* held = m_widgets.firstWithId(id)) return heldAnswer(held, skipDeleted);
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    m_repository->setCacheManager(static_cast<TCacheManager*>(this));
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepTable* fetched = nullptr;
    const int status = m_repository->fetchWidget(id, version, extra, fetched, kShortcutFind, 0, 0);
    std::unique_ptr<TRepTable> table(fetched);
    if (status != 0 || table == nullptr) return nullptr;
    // Checked while table still owns the object, so that one of the wrong class is freed on
    // return. Only then does ownership pass on under the narrower type.
    if (!FC_ASSERT(dynamic_cast<TRepWidget*>(table.get()) != nullptr)) return nullptr;
    std::unique_ptr<TRepWidget> widget(static_cast<TRepWidget*>(table.release()));
    if (addToCache) {
        if (!isOurObject(widget.get())) {
            m_foreignObjects.appendOnce(widget.get());
        } else if (TRepWidget* held = m_widgets.findEqual(widget.get())) {
            // The copy just fetched is freed here; the caller receives the object the cache
            // already had.
            return held;
        } else {
            m_widgets.append(widget.get());
            // A lock refused as held or conflicting (-1, -4) is shown to the user by the lock step;
            // any refusal leaves the object held unlocked.
            if (widget->isReusable()) (void)readLock(widget.get());
        }
    }
    checkFolder(widget.get());
    return widget.release();
}

// Fetches and files a mapplet together with its parts through addMapplet(), which also takes the
// lock. The id is that of the mapplet as a transformation, as the fetch call shows.
TMappletWidget* TFolderCacheManager::getMapplet(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                                int addToCache, int skipDeleted) {
    if (!FC_ASSERT(id != 0)) return nullptr;
    if (TMappletWidget* held = m_mapplets.firstWithId(id)) return heldAnswer(held, skipDeleted);
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    m_repository->setCacheManager(static_cast<TCacheManager*>(this));
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TMappletWidget* fetched = nullptr;
    const int status =
        m_repository->fetchMappletFromWidgetId(id, version, extra, fetched, kShortcutFind, nullptr, 0);
    std::unique_ptr<TMappletWidget> mapplet(fetched);
    if (status != 0 || mapplet == nullptr) return nullptr;
    // Done before the add and independently of it, so that a mapplet the cache does not keep has
    // its dependencies set as well.
    if (FC_ASSERT(mapplet->getMapping() != nullptr)) mapplet->getMapping()->setWidgetDependencyPointers();
    if (addToCache) {
        // Another, equal mapplet was held: that one answers, and the fetched copy is freed on
        // return.
        if (addMapplet(mapplet.get()) == kAddNotTaken) return m_mapplets.findEqual(mapplet.get());
    }
    return mapplet.release();
}

// getMapplet() already takes the transformation's id, so both getters give the same answer.
TMappletWidget* TFolderCacheManager::getMappletFromWidgetId(unsigned widgetId, unsigned version,
                                                            unsigned extra, int cacheOnly, int addToCache,
                                                            int skipDeleted) {
    return getMapplet(widgetId, version, extra, cacheOnly, addToCache, skipDeleted);
}

// An id of 0 gives null without a report, unlike in the getters for tables. skipDeleted has no
// effect: a held mapping answers even if it is deleted.
TLoaderMapping* TFolderCacheManager::getMappingImpl(int expand, unsigned id, unsigned version, unsigned extra,
                                                    int cacheOnly, int addToCache, int /*skipDeleted*/) {
    if (id == 0) return nullptr;
    if (TLoaderMapping* held = m_mappings.firstWithId(id)) return held;
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    m_repository->setCacheManager(static_cast<TCacheManager*>(this));
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TLoaderMapping* fetched = nullptr;
    const int status =
        m_repository->fetchMapping(id, version, extra, fetched, kShortcutFind, nullptr, expand, 0);
    std::unique_ptr<TLoaderMapping> mapping(fetched);
    // Only -1 is a failure of this fetch.
    if (status == -1 || mapping == nullptr) return nullptr;
    if (addToCache && addMapping(mapping.get()) == kAddNotTaken) {
        // addMapping() compares the stored form when mappings are expanded in memory. The same
        // substitution is needed here, or the look-up could ask with a different object from the
        // one that was refused.
        TLoaderMapping* key = mapping.get();
        if (m_expandMappingsInMemory && key->getUnexpandedMapping() != nullptr)
            key = key->getUnexpandedMapping();
        return m_mappings.findEqual(key);
    }
    // With addToCache the mapping now belongs to the cache, otherwise to the caller.
    return mapping.release();
}

TLoaderMapping* TFolderCacheManager::getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                                int addToCache, int skipDeleted) {
    return getMappingImpl(0, id, version, extra, cacheOnly, addToCache, skipDeleted);
}

TLoaderMapping* TFolderCacheManager::getExpandedMapping(unsigned id, unsigned version, unsigned extra,
                                                        int cacheOnly, int addToCache, int skipDeleted) {
    // A form the cache does not keep comes expanded from the repository.
    if (!addToCache) return getMappingImpl(1, id, version, extra, cacheOnly, addToCache, skipDeleted);
    // One the cache keeps is kept as stored: the plain getter, and a copy made from it, never
    // answer a form with its mapplets expanded. The expanded form is built from it and goes with it.
    TLoaderMapping* mapping = getMappingImpl(0, id, version, extra, cacheOnly, addToCache, skipDeleted);
    if (mapping == nullptr) return nullptr;
    // As the repository expands: only a valid mapping with mapplets' instances has a form of its own.
    if (!m_expandMappingsInMemory &&
        (mapping->isExpanded() != 0 || mapping->hasMappletInstances() == 0 || mapping->isValid() == 0))
        return mapping;
    return mapping->getExpandedMapping(1);
}

// The shared body of the task getters: the held object, else one fetched in the given mode, of
// the wanted class, added when asked, then deep-fetched. An object the cache did not keep is freed
// when the deep fetch fails.
template <class T>
T* TFolderCacheManager::fetchTaskKind(TFolderCacheList<T>& list, int (TFolderCacheManager::*add)(T*),
                                      unsigned mode, unsigned id, unsigned version, unsigned extra,
                                      int cacheOnly, int addToCache, int deep) {
    if (id == 0) return nullptr;
    // A deep fetch is applied to a held object as well. If it fails, the answer is null, but the
    // object stays in the cache.
    if (T* held = list.firstWithId(id)) return deepFetch(held, deep) == 0 ? held : nullptr;
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    m_repository->setCacheManager(static_cast<TCacheManager*>(this));
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepositObject* fetched = nullptr;
    if (m_repository->fetchTask(m_folderId, id, version, extra, fetched, mode) != 0) {
        // The fetch may have handed out an object despite its error; deleting a null pointer does
        // nothing.
        delete fetched;
        return nullptr;
    }
    if (fetched == nullptr) return nullptr;
    std::unique_ptr<TRepositObject> owner(fetched);
    // The fetch returns the general base class. An object of another kind than the list holds is
    // reported, and owner frees it.
    auto* object = dynamic_cast<T*>(fetched);
    if (!FC_ASSERT(object != nullptr)) return nullptr;
    if (addToCache) {
        // Another, equal object is already held: it is deep-fetched and returned in place of the
        // new one, which owner frees.
        if ((this->*add)(object) == kAddNotTaken) {
            T* kept = list.findEqual(object);
            return kept != nullptr && deepFetch(kept, deep) == 0 ? kept : nullptr;
        }
        // From here the cache owns the object. Without this release a failing deep fetch below
        // would delete something that the list still holds.
        owner.release();
    }
    if (deepFetch(object, deep) != 0) return nullptr;
    owner.release();
    return object;
}

// The task getters ignore skipDeleted, so a held task that is marked deleted is still answered.
TRepTask* TFolderCacheManager::getTask(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int /*skipDeleted*/, int deep) {
    return fetchTaskKind(m_tasks, &TFolderCacheManager::addTask, kShortcutFind, id, version, extra, cacheOnly,
                         addToCache, deep);
}

TWorkflow* TFolderCacheManager::getWorkflow(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                            int addToCache, int /*skipDeleted*/, int deep) {
    return fetchTaskKind(m_workflows, &TFolderCacheManager::addWorkflow, kFoldcacheFetchWithParts, id,
                         version, extra, cacheOnly, addToCache, deep);
}

TWorkflow* TFolderCacheManager::getWorklet(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                           int addToCache, int /*skipDeleted*/, int deep) {
    return fetchTaskKind(m_worklets, &TFolderCacheManager::addWorklet, kFoldcacheFetchWithParts, id, version,
                         extra, cacheOnly, addToCache, deep);
}

// A held configuration answers at once, deleted or not. Of a fetched one that equals a held one,
// the held one is returned and the new one freed.
TSessionConfig* TFolderCacheManager::getSessCfg(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                                int addToCache, int /*skipDeleted*/) {
    if (id == 0) return nullptr;
    if (TSessionConfig* held = m_sessionConfigs.firstWithId(id)) return held;
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepositObject* fetched = nullptr;
    const int status = m_repository->fetchSessionConfig(m_folderId, id, CACHE_SESSION_CONFIG, version, extra,
                                                        fetched, kFoldcacheFetchWithParts);
    std::unique_ptr<TRepositObject> owner(fetched);
    if (status != 0 || fetched == nullptr) return nullptr;
    auto* config = dynamic_cast<TSessionConfig*>(fetched);
    if (!FC_ASSERT(config != nullptr)) return nullptr;
    if (addToCache && addSessionConfig(config) == kAddNotTaken) return m_sessionConfigs.findEqual(config);
    owner.release();
    return config;
}

// Follows getSessCfg() in every respect, with the scheduler's own fetch and list.
TRepScheduler* TFolderCacheManager::getScheduler(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                                 int addToCache, int /*skipDeleted*/) {
    if (id == 0) return nullptr;
    if (TRepScheduler* held = m_schedulers.firstWithId(id)) return held;
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return nullptr;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepositObject* fetched = nullptr;
    const int status =
        m_repository->fetchScheduler(m_folderId, id, version, extra, fetched, kFoldcacheFetchWithParts);
    std::unique_ptr<TRepositObject> owner(fetched);
    if (status != 0 || fetched == nullptr) return nullptr;
    auto* scheduler = dynamic_cast<TRepScheduler*>(fetched);
    if (!FC_ASSERT(scheduler != nullptr)) return nullptr;
    if (addToCache && addScheduler(scheduler) == kAddNotTaken) return m_schedulers.findEqual(scheduler);
    owner.release();
    return scheduler;
}

// ---- ids by name ----

unsigned TFolderCacheManager::getSourceId(const QvUString& name, const QvUString& dbdName, int cacheOnly) {
    // Sources of different definitions may share a name, so the definition's name has to match as
    // well. A source that fails the test does not end the scan. The deleted state is not looked at
    // here, unlike in getTargetId().
    TRepSource* held = lastMatch(m_sources.withName(name), name, [&dbdName](TRepSource* source, bool&) {
        const TRepDBD* dbd = source->getDBD();
        return dbd != nullptr && qvUStricmp(dbd->getName().c_str(), dbdName.c_str()) == 0;
    });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString spareText;
    // The spare variables only receive results that are not needed. A failed search gives 0, which
    // stands for not found in all these look-ups.
    return m_repository->findSourceId(name, dbdName, id, spare, spare2, spareText, 0, 0, 1) == 0 ? id : 0;
}

unsigned TFolderCacheManager::getSourceIdFromBusinessName(const QvUString& businessName, QvUString* outName,
                                                          QvUString* outDbdName) {
    // An empty business name would match every source that has none, so it is answered as not
    // found.
    if (businessName.isEmpty()) return 0;
    if (const auto* candidates = m_sources.withBusinessName(businessName)) {
        // Scans by hand from the newest to the oldest, as lastMatch() compares the plain name.
        // Deleted sources are passed over and do not hide an older live one.
        for (auto it = candidates->rbegin(); it != candidates->rend(); ++it) {
            TRepSource* source = *it;
            if (source->isDeleted() || !businessNameIs(source, businessName)) continue;
            // The output names are optional and are written only when something is found, so a
            // caller's values survive a miss.
            if (outName != nullptr) *outName = source->getName();
            if (outDbdName != nullptr && source->getDBD() != nullptr)
                *outDbdName = source->getDBD()->getName();
            return source->getObjectId();
        }
    }
    if (!FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString name, dbdName;
    // A failed search finds nothing, whatever the host left in id; its error stays on the repository.
    if (m_repository->findSourceIdFromBusinessName(businessName, name, dbdName, id, spare, spare2, 0, 1) != 0)
        return 0;
    if (id != 0) {
        if (outName != nullptr) *outName = name;
        if (outDbdName != nullptr) *outDbdName = dbdName;
    }
    return id;
}

// The newest held target of the name decides: if it is deleted, the older ones are not considered
// and the repository is asked, unless cacheOnly is set, which gives 0.
unsigned TFolderCacheManager::getTargetId(const QvUString& name, int cacheOnly) {
    FC_ASSERT(m_repository != nullptr);
    TRepTarget* held = lastMatch(m_targets.withName(name), name, untilDeleted<TRepTarget>);
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || m_repository == nullptr) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, version = 0, spare = 0;
    QvUString spareText;
    // A failed search finds nothing, whatever the host left in id; its error stays on the repository.
    if (m_repository->findTargetId(name, id, version, spare, spareText, 0, 0, 1) != 0) return 0;
    return id;
}

// Follows getSourceIdFromBusinessName(): deleted targets are passed over, the repository is asked
// next, and outName is written only on success.
unsigned TFolderCacheManager::getTargetIdFromBusinessName(const QvUString& businessName, QvUString* outName) {
    if (businessName.isEmpty()) return 0;
    if (const auto* candidates = m_targets.withBusinessName(businessName)) {
        for (auto it = candidates->rbegin(); it != candidates->rend(); ++it) {
            TRepTarget* target = *it;
            if (target->isDeleted() || !businessNameIs(target, businessName)) continue;
            if (outName != nullptr) *outName = target->getName();
            return target->getObjectId();
        }
    }
    if (!FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString name;
    // A failed search finds nothing, whatever the host left in id; its error stays on the repository.
    if (m_repository->findTargetIdFromBusinessName(businessName, name, id, spare, spare2, 0, 1) != 0)
        return 0;
    if (id != 0 && outName != nullptr) *outName = name;
    return id;
}

unsigned TFolderCacheManager::getWidgetId(const QvUString& name, unsigned widgetType, int cacheOnly) {
    if (widgetType == CACHE_MAPPLET) return getMappletId(name, 0u, 0);
    FC_ASSERT(m_repository != nullptr);
    TRepWidget* held =
        lastMatch(m_widgets.withName(name), name, [widgetType](TRepWidget* widget, bool& stop) {
            // Transformations of another type or not reusable neither match nor stop the scan.
            // Only a deleted one of the wanted type hides those added before it.
            if (widget->getObjectType() != widgetType || !widget->isReusable()) return false;
            stop = widget->isDeleted() != 0;
            return !stop;
        });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || m_repository == nullptr) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, version = 0, spare = 0;
    QvUString spareText;
    // A failed search finds nothing, whatever the host left in id; its error stays on the repository.
    if (m_repository->findWidgetId(name, widgetType, id, version, spare, spareText, 0, 0, 1) != 0) return 0;
    return id;
}

// A name alone is not enough: the type has to match and the task has to be reusable. Candidates
// that fail are passed over.
unsigned TFolderCacheManager::getTaskId(const QvUString& name, unsigned taskType, int cacheOnly) {
    TRepTask* held = lastMatch(m_tasks.withName(name), name, [taskType](TRepTask* task, bool&) {
        return task->getObjectType() == taskType && task->isReusable();
    });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString spareText;
    return m_repository->findTaskId(name, taskType, id, spare, spare2, spareText, 0, 1) == 0 ? id : 0;
}

// The most recently added configuration of that name answers, with no further test.
unsigned TFolderCacheManager::getSessCfgId(const QvUString& name, int cacheOnly) {
    TSessionConfig* held =
        lastMatch(m_sessionConfigs.withName(name), name, [](TSessionConfig*, bool&) { return true; });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString spareText;
    return m_repository->findSessionConfigId(name, id, spare, spare2, spareText, 0, 1) == 0 ? id : 0;
}

// Deleted and non-reusable schedulers are passed over without ending the scan, so an older live
// one of the same name is still found. That differs from targets, where a deleted one ends it.
unsigned TFolderCacheManager::getSchedulerId(const QvUString& name, int cacheOnly) {
    TRepScheduler* held = lastMatch(m_schedulers.withName(name), name, [](TRepScheduler* scheduler, bool&) {
        return scheduler->isReusable() && !scheduler->isDeleted();
    });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString spareText;
    return m_repository->findSchedulerId(name, id, spare, spare2, spareText, 0, 1) == 0 ? id : 0;
}

unsigned TFolderCacheManager::getWorkflowId(const QvUString& name, int cacheOnly) {
    TWorkflow* held = lastMatch(m_workflows.withName(name), name, [](TWorkflow*, bool&) { return true; });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString spareText;
    return m_repository->findTaskId(name, CACHE_WORKFLOW, id, spare, spare2, spareText, 0, 1) == 0 ? id : 0;
}

// Only reusable worklets can be found by name. One embedded in a container under the same name is
// skipped.
unsigned TFolderCacheManager::getWorkletId(const QvUString& name, int cacheOnly) {
    TWorkflow* held = lastMatch(m_worklets.withName(name), name,
                                [](TWorkflow* worklet, bool&) { return worklet->isReusable() != 0; });
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || !FC_ASSERT(m_repository != nullptr)) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, spare = 0, spare2 = 0;
    QvUString spareText;
    return m_repository->findTaskId(name, CACHE_WORKLET, id, spare, spare2, spareText, 0, 1) == 0 ? id : 0;
}

// The folder parameter is ignored: held objects and the search in the repository both concern this
// cache's own folder.
unsigned TFolderCacheManager::getMappletId(const QvUString& name, unsigned /*folderId*/, int cacheOnly) {
    FC_ASSERT(m_repository != nullptr);
    TMappletWidget* held = lastMatch(m_mapplets.withName(name), name, untilDeleted<TMappletWidget>);
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || m_repository == nullptr) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, version = 0, spare = 0;
    QvUString spareText;
    return m_repository->findMappletId(name, id, version, spare, spareText, 0, 0, 1) == 0 ? id : 0;
}

// As for mapplets, the folder parameter has no effect and a deleted mapping hides older ones of
// its name.
unsigned TFolderCacheManager::getMappingId(const QvUString& name, unsigned /*folderId*/, int cacheOnly) {
    FC_ASSERT(m_repository != nullptr);
    TLoaderMapping* held = lastMatch(m_mappings.withName(name), name, untilDeleted<TLoaderMapping>);
    if (held != nullptr) return held->getObjectId();
    if (cacheOnly || m_repository == nullptr) return 0;
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0, version = 0, spare = 0;
    QvUString spareText;
    return m_repository->findMappingId(name, id, version, spare, spareText, 0, 0, 1) == 0 ? id : 0;
}

unsigned TFolderCacheManager::getDefaultSessionConfigId() {
    const auto& configs = m_sessionConfigs.items();
    // Runs from the last configuration to the first; with three entries it visits 2, 1 and 0, and
    // with none the body is not entered, although the index is unsigned.
    for (size_t i = configs.entries(); i-- > 0;)
        if (configs[i]->isDefault()) return configs[i]->getObjectId();
    if (!FC_ASSERT(m_repository != nullptr)) return 0;
    unsigned id = 0, spare = 0, spare2 = 0;
    // The default belongs to the project and not to the folder, so the project's id is passed and
    // the current folder is left alone.
    return m_repository->getDefaultSessionConfigId(m_repository->getProjId(), id, spare, spare2) == 0 ? id
                                                                                                      : 0;
}

// ---- held objects by shortcut id ----

namespace {

// The first undeleted element held through that shortcut; when every one is deleted, the last.
template <class T>
T* byShortcut(const std::vector<T*>* candidates, unsigned shortcutId) {
    if (candidates == nullptr) return nullptr;
    T* last = nullptr;
    for (T* object : *candidates) {
        // The list may contain objects whose shortcut has changed since they were indexed.
        if (shortcutIdOf(object) != shortcutId) continue;
        if (!object->isDeleted()) return object;
        last = object;
    }
    return last;
}

}  // namespace

// The getters by shortcut id answer from the held objects only and do not fetch. A deleted source
// is answered when no live one is held through the shortcut.
TRepSource* TFolderCacheManager::getSourceFromShortcutId(unsigned shortcutId) {
    return byShortcut(m_sources.withShortcutId(shortcutId), shortcutId);
}

TRepTarget* TFolderCacheManager::getTargetFromShortcutId(unsigned shortcutId) {
    return byShortcut(m_targets.withShortcutId(shortcutId), shortcutId);
}

TRepWidget* TFolderCacheManager::getWidgetFromShortcutId(unsigned shortcutId) {
    return byShortcut(m_widgets.withShortcutId(shortcutId), shortcutId);
}

TMappletWidget* TFolderCacheManager::getMappletFromShortcutId(unsigned shortcutId) {
    return byShortcut(m_mapplets.withShortcutId(shortcutId), shortcutId);
}

// Stricter than the getters above: a deleted mapping is not answered, not even when it is the sole
// candidate.
TLoaderMapping* TFolderCacheManager::getMappingFromShortcutId(unsigned shortcutId) {
    const auto* candidates = m_mappings.withShortcutId(shortcutId);
    if (candidates == nullptr) return nullptr;
    for (TLoaderMapping* mapping : *candidates)
        if (shortcutIdOf(mapping) == shortcutId && !mapping->isDeleted()) return mapping;
    return nullptr;
}

// ---- sequences ----

int TFolderCacheManager::getNextSequence(const char* sequenceName, unsigned* firstValue, unsigned count) {
    if (!FC_ASSERT(m_repository != nullptr)) return -1;
    return m_repository->getNextSequence(sequenceName, firstValue, count);
}

int TFolderCacheManager::getNextSequences(RWTPtrOrderedVector<RMultiNextSeq>& requests) {
    if (!FC_ASSERT(m_repository != nullptr)) return -1;
    return m_repository->multiNextSeq(requests);
}

// ---- deep fetch ----

int TFolderCacheManager::deepFetch(TRepTask* task, int deep) {
    // Not asked for counts as done, so callers can pass their flag through and test the result for
    // 0.
    if (!deep) return 0;
    if (!FC_ASSERT(task != nullptr)) return -1;
    // The task's own parts come first; only workflows and worklets go on to the tasks they
    // contain.
    if (task->deepFetch(0) != 0) return -1;
    const unsigned type = task->getObjectType();
    if (type != CACHE_WORKFLOW && type != CACHE_WORKLET) return 0;
    auto* workflow = dynamic_cast<TWorkflow*>(task);
    if (!FC_ASSERT(workflow != nullptr)) return 0;
    for (TTaskInstance* instance : workflow->getTaskInstances()) {
        if (!FC_ASSERT(instance != nullptr)) continue;
        // The handler is asked before each instance, so a long fetch can be stopped between two of
        // them. An abort looks like a failure to the caller, and the instances already fetched
        // stay as they are.
        if (m_abortHandler != nullptr && m_abortHandler->shouldAbort(instance, this) == 1) return -1;
        // Here only -1 counts as a failure, whereas the task's own deep fetch above fails with any
        // value but 0.
        if (instance->deepFetch() == -1) return -1;
        FC_ASSERT(instance->getTask() != nullptr);
    }
    return 0;
}

// ---- lockable object ----

int TFolderCacheManager::workletEmbeddedIn(TWorkflow* container, TWorkflow* worklet) const {
    return container->getEmbeddedWorklets().contains(worklet) ? 1 : 0;
}

// Finds the object to lock for a workflow or worklet. A workflow or a reusable worklet is its own
// answer, with path left alone; any other worklet is covered by the nearest container that is one
// or the other. Path receives the containers, outermost first. If workflow W embeds worklet A, and
// A embeds B, neither being reusable, asking for B returns W with the path W, A.
TWorkflow* TFolderCacheManager::getLockableObject(TWorkflow* workflow,
                                                  RWTValOrderedVector<TWorkflow*>& path) {
    if (!FC_ASSERT(workflow != nullptr)) return nullptr;
    if (workflow->isWorkflow() || workflow->isReusable()) return workflow;

    // Walks out through the held containers; a cycle of worklets embedding each other ends it.
    TWorkflow* current = workflow;
    // Starts with the worklet itself, so that a chain leading back to it is recognised as well.
    std::unordered_set<TWorkflow*> visited{workflow};
    for (;;) {
        // Workflows are tried before worklets because finding one ends the search: nothing
        // encloses a workflow.
        for (TWorkflow* held : m_workflows.items()) {
            if (workletEmbeddedIn(held, current)) {
                path.insertAt(0, held);
                return held;
            }
        }
        TWorkflow* outer = nullptr;
        for (TWorkflow* held : m_worklets.items()) {
            if (held != current && workletEmbeddedIn(held, current)) {
                outer = held;
                break;
            }
        }
        // No held container embeds the present worklet, so the search goes on in the repository.
        if (outer == nullptr) break;
        path.insertAt(0, outer);
        // A reusable worklet can be locked by itself, so whatever encloses it does not matter.
        if (outer->isReusable()) return outer;
        // A container met for the second time means that the embedding runs in a circle. The
        // answer is null, and path keeps what was collected.
        if (!FC_ASSERT(visited.insert(outer).second)) return nullptr;
        current = outer;
    }

    // Not among the held objects: the repository knows the worklet's place.
    if (!FC_ASSERT(m_repository != nullptr)) return nullptr;
    TCacheWorkletHierarchy* fetched = nullptr;
    int fetchStatus = 0;
    {
        // The inner block ends the folder change as soon as the fetch is done; the getters called
        // below set the folder again when they fetch.
        TAutoSetResetSubjectId folder(m_repository, m_folderId);
        // Asks from the outermost worklet reached so far, since the containers between it and the
        // starting point are already in path.
        fetchStatus = m_repository->fetchWorkletHierarchy(m_folderId, current->getObjectId(), fetched);
    }
    std::unique_ptr<TCacheWorkletHierarchy> hierarchy(fetched);
    // A hierarchy the host failed to fetch is not trusted, even if it handed one out.
    if (fetchStatus != 0 || hierarchy == nullptr) return nullptr;
    RWTValOrderedVector<TRepWFlowHierarchy*> nodes(16);
    hierarchy->flatten(nodes);
    if (!FC_ASSERT(!nodes.isEmpty())) return nullptr;
    TWorkflow* found = nullptr;
    for (size_t i = nodes.entries(); i-- > 0;) {
        const TRepWFlowHierarchy* node = nodes[i];
        // Only the node at index 0 may be fetched from the repository; the others are looked up in
        // the cache alone. With three nodes the loop visits 2 and 1 from the cache and then 0.
        const int cacheOnly = i != 0 ? 1 : 0;
        found = node->getTaskType() == CACHE_WORKFLOW ? getWorkflow(node->getId(), 0, 0, cacheOnly, 1, 0, 0)
                                                      : getWorklet(node->getId(), 0, 0, cacheOnly, 1, 0, 0);
        // A node that cannot be had is left out of path and the walk goes on. If that happens at
        // index 0, the result is null.
        if (found == nullptr) continue;
        path.insertAt(0, found);
        // As in the walk above, the first reusable worklet is what gets locked, and the nodes
        // further out are not needed.
        if (found->isWorklet() && found->isReusable()) break;
    }
    return found;
}

// ---- synchronisation ----

void TFolderCacheManager::updateAndLock(TRepTask* task, const TUpdateObjectContext* context, int& failed) {
    // The failure flag carries over between calls, so after one failure further calls do nothing.
    if (failed) return;
    if (task->updateObject(context) != 0) {
        failed = 1;
        return;
    }
    // Only a task that the update has changed needs a write lock, and only if it has none yet. A
    // refused lock counts as a failure, because the change could not be saved.
    if (task->isModified() && !task->isLocked() && !writeLock(task)) failed = 1;
}

// Updates in the order of reusable tasks, reusable worklets, workflows and finally the worklets
// that no container takes care of. It stops with -1 at the first failure, leaving what was updated
// before as it is. A read-only cache has nothing to bring in line and returns 0.
int TFolderCacheManager::synchronize(const TUpdateObjectContext* context) {
    if (isReadOnly()) return 0;
    FC_ASSERT(context != nullptr);
    int failed = 0;
    RWTValOrderedVector<TRepositObject*> held(10);

    getAllObjects(held, CACHE_ALL_TASKS);
    for (TRepositObject* object : held) {
        auto* task = dynamic_cast<TRepTask*>(object);
        if (!FC_ASSERT(task != nullptr)) continue;
        if (task->isReusable()) updateAndLock(task, context, failed);
        if (failed) return -1;
    }

    getAllObjects(held, CACHE_WORKLET);
    // Kept apart because held is filled anew for the workflows, while the worklets are needed
    // again at the end.
    RWTValOrderedVector<TWorkflow*> worklets(held.entries() + 1);
    for (TRepositObject* object : held) {
        auto* worklet = dynamic_cast<TWorkflow*>(object);
        if (!FC_ASSERT(worklet != nullptr)) continue;
        worklets.append(worklet);
        if (worklet->isReusable()) updateAndLock(worklet, context, failed);
        if (failed) return -1;
    }

    getAllObjects(held, CACHE_WORKFLOW);
    std::unordered_set<const TWorkflow*> embedded;
    for (TRepositObject* object : held) {
        auto* workflow = dynamic_cast<TWorkflow*>(object);
        if (!FC_ASSERT(workflow != nullptr)) continue;
        for (TWorkflow* inner : workflow->getEmbeddedWorklets()) embedded.insert(inner);
        updateAndLock(workflow, context, failed);
        if (failed) return -1;
    }

    // Embedded worklets are brought in line by their containers.
    for (TWorkflow* worklet : worklets)
        for (TWorkflow* inner : worklet->getEmbeddedWorklets())
            if (inner != worklet) embedded.insert(inner);
    // What is left here is neither reusable nor embedded in anything held. A worklet that lists
    // itself is not counted as embedded, or it would be left out altogether.
    for (TWorkflow* worklet : worklets) {
        if (worklet->isReusable() || embedded.count(worklet)) continue;
        updateAndLock(worklet, context, failed);
        if (failed) return -1;
    }
    return 0;
}

// ---- initialisation properties ----

void TFolderCacheManager::propagateInitPropsAfterFetch(TLoaderMapping* mapping, int overwrite) {
    // Passes the properties of the transformations held here on to their instances in a freshly
    // fetched mapping. Instances whose transformation is not in the folder's list are not given
    // values.
    if (!FC_ASSERT(mapping != nullptr)) return;
    // The instances of each transformation, in the mapping's order.
    std::unordered_map<const TRepWidget*, std::vector<TWidgetInstance*>> byWidget;
    for (TWidgetInstance* instance : mapping->m_widgetInstances) {
        if (!FC_ASSERT(instance != nullptr)) continue;
        if (instance->getInitProps() != nullptr) instance->getInitProps()->clearStatusFlags();
        // Grouping first allows one pass over the instances and not one per transformation.
        // Instances whose object is no transformation are collected under null, which matches no
        // element of the list.
        byWidget[dynamic_cast<const TRepWidget*>(instance->getWidget())].push_back(instance);
    }
    for (TRepWidget* widget : m_widgets.items()) {
        auto it = byWidget.find(widget);
        if (it == byWidget.end()) continue;
        for (TWidgetInstance* instance : it->second) propagateInitProps(widget, instance, overwrite);
    }
}

// Brings an instance's properties in line with those of its transformation: values are copied,
// positions follow, deletions are carried over and missing properties are added. The result is 1
// only if a value was copied; the other changes do not count towards it.
int TFolderCacheManager::propagateInitProps(TRepTable* table, TWidgetInstance* instance, int overwrite) {
    if (!FC_ASSERT(table != nullptr) || !FC_ASSERT(instance != nullptr)) return 0;
    FC_ASSERT(table->getObjectType() == instance->getObjectType());
    // Sources and targets have no properties to pass on, so they are done before the cast that
    // would report them.
    if (table->getObjectType() == CACHE_SOURCE || table->getObjectType() == CACHE_TARGET) return 0;
    auto* widget = dynamic_cast<TRepWidget*>(table);
    if (!FC_ASSERT(widget != nullptr)) return 0;
    TRepInitProps* own = widget->getInitProps();
    TRepInitProps* theirs = instance->getInitProps();
    if (own == nullptr || theirs == nullptr) return 0;

    int copied = 0;
    bool reorder = false;
    // New properties are collected and inserted after the loop, once the existing ones have been
    // put in order.
    RWTValOrderedVector<TRepInitProp*> added(10);
    for (TRepInitProp* prop : *own->getProps()) {
        if (!FC_ASSERT(prop != nullptr)) continue;
        TRepInitProp* target = theirs->findById(prop->m_propId);
        if (target != nullptr && !prop->isDeleted()) {
            // A value the user changed on the instance is replaced only with overwrite. A property
            // marked as having its own value keeps it in either case.
            if ((overwrite || !target->isModified()) &&
                !(target->m_propKind & TRepInitProp::KIND_OWN_VALUE)) {
                target->m_value = prop->m_value;
                target->m_description = prop->m_description;
                copied = 1;
            }
            // The position follows the transformation even where the value was kept. The list is
            // not rearranged here, only marked for it.
            if (target->m_index != prop->m_index) {
                target->m_index = prop->m_index;
                reorder = true;
            }
        } else if (target != nullptr) {
            // Deleted on the transformation means deleted on the instance; a property already
            // marked is left alone.
            if (!target->isDeleted()) target->setDeleted(1);
        } else if (!prop->isDeleted()) {
            std::unique_ptr<TRepositObject> copy(prop->createDeepCopy(0, nullptr));
            // The copy stays in the smart pointer until its class is confirmed, so an unexpected
            // one is freed.
            auto* newProp = dynamic_cast<TRepInitProp*>(copy.get());
            if (!FC_ASSERT(newProp != nullptr)) continue;
            copy.release();
            // The copy must look untouched: it is marked as coming from the transformation and
            // loses the edit and status marks it brought along.
            newProp->m_propKind = TRepInitProp::KIND_FROM_WIDGET;
            newProp->clearEditFlags();
            newProp->clearStatus();
            added.append(newProp);
        }
    }
    // Positions changed in place: the list is filled again in position order so that it follows them.
    if (reorder) {
        // Everything is taken out, sorted and inserted again, and what the list refuses is freed,
        // so that no property is lost or left without an owner. The stable sort keeps the former
        // order among equal positions: B at 1, A at 1 and C at 0 become C, B, A.
        RWTValOrderedVector<TRepInitProp*> all = theirs->takeAll();
        std::stable_sort(all.begin(), all.end(), [](const TRepInitProp* a, const TRepInitProp* b) {
            return a->m_index < b->m_index;
        });
        for (TRepInitProp* prop : all)
            if (!theirs->insert(prop)) delete prop;
    }
    for (TRepInitProp* prop : added)
        if (!theirs->insert(prop)) delete prop;  // an id listed twice on the transformation
    return copied;
}

#undef FC_ASSERT
#undef FC_REPORT
