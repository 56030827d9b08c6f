#pragma once
// The client's folder cache: the working set of one folder of one repository. It keeps the
// folder's objects in one list per kind, beside them the objects of other folders that they refer
// to through shortcuts, takes a read lock on what it adds, fetches what a caller asks for and it
// does not hold, and on destruction releases every lock and deletes what it owns.
//
// Ownership: sources belong to their database definitions and are never deleted here; every
// other object in a list of this folder, and the foreign targets, transformations, mapplets and
// database definitions, belong to the cache. Pointers handed out are borrowed.
//
// Look-ups by id, name and shortcut id go through indexes built as objects are added, so they do
// not walk the lists. An object whose id, name or shortcut changes while held is re-keyed alone:
// the save re-keys each object it writes and settles the new objects under them, a rename in
// memory (setName and the other name setters) tells the object's watcher, the cache, which re-keys
// it there and then, and whoever else changes a held object's keys in memory says so through
// objectKeysChanged. An object that another cache follows hears no rename here: a look-up that
// finds nothing re-keys those few first. An index never answers with a stale key: callers check
// the value.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepFolder;
class TRepInitProps;
class TWidgetInstance;
class TFolderCacheManager;

// One list of a folder cache with its indexes. The list keeps insertion order; each index maps a
// key to the elements that had it when they were last keyed, in list order. Elements are not
// owned. Elements that are new (or have no id yet) are "unsettled": a save gives them their ids,
// and also to those written as parts of another object, so after a save step they are re-keyed,
// once, by the next look-up that finds nothing. A miss never walks the settled elements.
template <class T>
class TFolderCacheList {
  public:
    using Element = T;
    explicit TFolderCacheList(size_t capacity = 64) : m_items(capacity) {}

    const RWTValOrderedVector<T*>& items() const { return m_items; }
    size_t entries() const { return m_items.entries(); }
    // The cache told of every element taken in or let go (not owned; null for none).
    void setOwner(TFolderCacheManager* owner) { m_owner = owner; }
    void append(T* object);
    // The element's place in list order; false when it is not held.
    bool orderOf(const T* object, uint64_t& order) const;
    int containsPointer(const T* object) const { return m_keys.count(const_cast<T*>(object)) ? 1 : 0; }
    // The held element equal to object (the same pointer, or equal by the class's operator==), or
    // null. Answers from the indexes as they stand.
    T* findEqual(const T* object) const;
    // The first element, in list order, whose id is id; null when none.
    T* firstWithId(uint32_t id) const;
    // The elements indexed under a name, business name or shortcut id, in list order; callers
    // check the current value, since an element renamed away stays listed until the next catch-up.
    const std::vector<T*>* withName(const QvUString& name) const;
    const std::vector<T*>* withBusinessName(const QvUString& name) const;
    const std::vector<T*>* withShortcutId(uint32_t id) const;
    // Takes the element out of the list and the indexes; 1 when it was there.
    [[nodiscard]] int remove(T* object);
    void clear();
    // Re-keys one held element whose id, names or shortcut may have changed; 1 when any had.
    // Anything not held is left alone.
    int rekey(const T* object);
    // A save step ran: the unsettled elements may have received ids.
    void keysMayHaveChanged() { m_unsettledStale = true; }
    // Re-keys the unsettled elements and forgets those that are settled now; 1 when a key changed.
    int settle() const;
    // Re-keys every element, walking the whole list; 1 when a key changed.
    int reindex() const;
    // How many elements are unsettled (new or without an id).
    size_t unsettledEntries() const { return m_unsettled.size(); }

    static std::u16string fold(const QvUString& name);

  private:
    // The keys an element was indexed under, and its place in the list.
    struct Keys {
        uint64_t order = 0;
        uint32_t id = 0;
        uint32_t shortcutId = 0;
        QvUString name;
        QvUString businessName;
        bool unsettled = false;  // listed in m_unsettled
    };
    template <class Map, class Key>
    static const std::vector<T*>* find(const Map& map, const Key& key) {
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }
    static void keysOf(const T* object, Keys& keys);
    static bool sameKeys(const T* object, const Keys& keys);
    static bool unsettledNow(const T* object);
    // Re-keys the element when its keys changed and lists it as unsettled when it is; 1 when a key
    // changed.
    int rekeyHeld(T* object, Keys& keys) const;
    // What a look-up that found nothing does first: settles the unsettled after a save step, and
    // re-keys the elements whose renames this cache does not hear of.
    int catchUp() const {
        int changed = m_unsettledStale ? settle() : 0;
        for (T* object : m_unheard) changed |= rekeyHeld(object, m_keys.find(object)->second);
        return changed;
    }
    T* indexedWithId(uint32_t id) const;
    T* indexedEqual(const T* object) const;
    void index(T* object, const Keys& keys) const;
    void unindex(T* object, const Keys& keys) const;
    void insertInOrder(std::vector<T*>& list, T* object, uint64_t order) const;

    RWTValOrderedVector<T*> m_items;
    TFolderCacheManager* m_owner = nullptr;  // not owned
    // Every element with the keys it is indexed under; also the membership test.
    mutable std::unordered_map<T*, Keys> m_keys;
    uint64_t m_nextOrder = 0;
    // Ids are nearly always unique: the first element sits in the entry itself, so that a look-up
    // reaches it without a further allocation to read.
    struct IdEntry {
        T* first = nullptr;
        std::vector<T*> more;
    };
    mutable std::unordered_map<uint32_t, IdEntry> m_byId;
    mutable std::unordered_map<uint32_t, std::vector<T*>> m_byShortcut;
    mutable std::unordered_map<std::u16string, std::vector<T*>> m_byName;
    mutable std::unordered_map<std::u16string, std::vector<T*>> m_byBusinessName;
    // The elements a save may still give ids to, each once; usually a handful, however long the list.
    mutable std::vector<T*> m_unsettled;
    mutable bool m_unsettledStale = false;
    // The elements another watcher follows, so that their renames are not heard here; usually none.
    std::vector<T*> m_unheard;
};

// An unordered list of pointers of other folders, with a set for the membership test.
template <class T>
class TFolderCachePtrList {
  public:
    explicit TFolderCachePtrList(size_t capacity = 64) : m_items(capacity) {}
    const RWTValOrderedVector<T*>& items() const { return m_items; }
    int contains(const T* object) const { return m_members.count(const_cast<T*>(object)) ? 1 : 0; }
    // Appends object unless that pointer is there; 1 when appended.
    int appendOnce(T* object) {
        if (!m_members.insert(object).second) return 0;
        m_items.append(object);
        return 1;
    }
    void clear() {
        m_items.clear();
        m_members.clear();
    }

  private:
    RWTValOrderedVector<T*> m_items;
    std::unordered_set<T*> m_members;
};

// The cache follows the status and write lock of every object it holds (TObjectChangeWatcher),
// so that a save looks only at the objects that changed since they were last found to need
// nothing. An object already followed by another cache cannot be followed here as well: from then
// on the save of this cache looks at every held object, as the base does.
class TFolderCacheManager : public TCacheManager, private TObjectChangeWatcher {
  public:
    // Results of the add operations.
    enum : int {
        kAddHeld = 0,      // the object is held; the cache owns it as the ownership rules say
        kAddFailed = -1,   // null object
        kAddNotTaken = 1,  // another object equal to it is held; the caller still owns it
    };
    // Mask of the creation-information bits an add leaves alone when any is set.
    static constexpr uint32_t kCreateInfoMask = 0x3FF;

    // repository: never null; deleted by the destructor when ownsRepository is non-zero.
    TFolderCacheManager(TRepositoryBase* repository, unsigned folderId, int ownsRepository);
    // The cache owns what it holds; a copy would free it twice, so caches are not copied.
    TFolderCacheManager(const TFolderCacheManager&) = delete;
    TFolderCacheManager& operator=(const TFolderCacheManager&) = delete;
    ~TFolderCacheManager() override;

    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override;
    // Empty when the folder cannot be read.
    QvUString getFolderName() override;
    // 0 when the folder is known, -1 when it could not be read. Makes the folder the
    // repository's current one and leaves it so.
    [[nodiscard]] int connect() override;
    TRepositCacheManager* getRepositCacheManager() override { return m_repositCacheManager; }
    void setRepositCacheManager(TRepositCacheManager* manager) override { m_repositCacheManager = manager; }
    TCacheAbortHandler* getAbortHandler() override { return m_abortHandler; }
    void setAbortHandler(TCacheAbortHandler* handler) override { m_abortHandler = handler; }
    void setExpandMappingsInMemory(int expand) { m_expandMappingsInMemory = expand; }
    // The folder read by connect; null until connected. Stays the cache's.
    const TRepFolder* getFolder() const { return m_folder; }

    // Empties objects, then appends the held objects of that kind (0 every kind; 25 sources, 24
    // targets, 23 every transformation but mapplets, 82 every task, or one object type).
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const override;

    // ---- getters by id: a held object, else (unless cache-only) fetched through the repository
    // and, with addToCache, added. A fetched object that is not added belongs to the caller (for a
    // source: its database definition, which owns it).
    TRepDBD* getDbd(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                    int skipDeleted) override;
    TRepSource* getSource(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TRepTarget* getTarget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TRepWidget* getWidget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TMappletWidget* getMapplet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TMappletWidget* getMappletFromWidgetId(unsigned widgetId, unsigned version, unsigned extra, int cacheOnly,
                                           int addToCache, int skipDeleted) override;
    TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TLoaderMapping* getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted) override;
    TRepTask* getTask(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                      int skipDeleted, int deep) override;
    TSessionConfig* getSessCfg(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TRepScheduler* getScheduler(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                                int skipDeleted) override;
    TWorkflow* getWorkflow(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                           int skipDeleted, int deep) override;
    TWorkflow* getWorklet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted, int deep) override;

    // ---- ids by name: the most recently added held match, else (unless cache-only) the
    // repository's answer in this folder; 0 when none.
    unsigned getSourceId(const QvUString& name, const QvUString& dbdName, int cacheOnly) override;
    unsigned getSourceIdFromBusinessName(const QvUString& businessName, QvUString* outName,
                                         QvUString* outDbdName) override;
    unsigned getTargetId(const QvUString& name, int cacheOnly) override;
    unsigned getTargetIdFromBusinessName(const QvUString& businessName, QvUString* outName) override;
    unsigned getWidgetId(const QvUString& name, unsigned widgetType, int cacheOnly) override;
    unsigned getTaskId(const QvUString& name, unsigned taskType, int cacheOnly) override;
    unsigned getSessCfgId(const QvUString& name, int cacheOnly) override;
    unsigned getSchedulerId(const QvUString& name, int cacheOnly) override;
    unsigned getWorkflowId(const QvUString& name, int cacheOnly) override;
    unsigned getWorkletId(const QvUString& name, int cacheOnly) override;
    unsigned getDefaultSessionConfigId() override;
    // folderId is not used: the cache looks in its own folder.
    unsigned getMappingId(const QvUString& name, unsigned folderId, int cacheOnly) override;
    unsigned getMappletId(const QvUString& name, unsigned folderId, int cacheOnly) override;
    using TCacheManager::getDefaultSessionConfigId;
    using TCacheManager::getMappingId;
    using TCacheManager::getMappletId;
    using TCacheManager::getSchedulerId;
    using TCacheManager::getSessCfgId;
    using TCacheManager::getTaskId;
    using TCacheManager::getWorkflowId;
    using TCacheManager::getWorkletId;

    // ---- held objects by the id of the shortcut through which they are held; never fetched.
    TRepSource* getSourceFromShortcutId(unsigned shortcutId) override;
    TRepTarget* getTargetFromShortcutId(unsigned shortcutId) override;
    TRepWidget* getWidgetFromShortcutId(unsigned shortcutId) override;
    TMappletWidget* getMappletFromShortcutId(unsigned shortcutId) override;
    TLoaderMapping* getMappingFromShortcutId(unsigned shortcutId) override;

    // ---- adding: kAddHeld, kAddFailed or kAddNotTaken (see above).
    [[nodiscard]] int addSource(TRepSource* source) override;
    int addDbd(TRepDBD* dbd);
    [[nodiscard]] int addTarget(TRepTarget* target) override;
    [[nodiscard]] int addWidget(TRepWidget* widget) override;
    [[nodiscard]] int addMapping(TLoaderMapping* mapping) override;
    [[nodiscard]] int addMapplet(TMappletWidget* mapplet) override;
    [[nodiscard]] int addTask(TRepTask* task) override;
    [[nodiscard]] int addSessionConfig(TSessionConfig* config) override;
    [[nodiscard]] int addScheduler(TRepScheduler* scheduler) override;
    [[nodiscard]] int addWorkflow(TWorkflow* workflow) override;
    [[nodiscard]] int addWorklet(TWorkflow* worklet) override;
    // Takes an equal mapping out of the mapping list; it is not deleted and goes back to the
    // caller. Always 0.
    int removeMapping(TLoaderMapping* mapping) override;

    // ---- maintenance
    // The repository's own results.
    [[nodiscard]] int getNextSequence(const char* sequenceName, unsigned* firstValue,
                                      unsigned count) override;
    [[nodiscard]] int getNextSequences(RWTPtrOrderedVector<RMultiNextSeq>& requests) override;
    // 0 on success or for a read-only folder, -1 at the first failure.
    [[nodiscard]] int synchronize(const TUpdateObjectContext* context) override;
    // The workflow or worklet whose lock covers workflow, or null; worklets receives the
    // containers found, outermost first.
    TWorkflow* getLockableObject(TWorkflow* workflow, RWTValOrderedVector<TWorkflow*>& worklets) override;
    // With deep set: the task's own deep fetch, then for a workflow or worklet the fetch of every
    // task instance, asking the abort handler before each. 0, or -1 on failure or abort.
    [[nodiscard]] int deepFetch(TRepTask* task, int deep);

    // Brings every index up to date with the held objects' current ids, names and shortcuts,
    // walking every list.
    void reindex();
    // Re-keys the object in the lists that hold it, and lets the next miss settle the new objects.
    void objectKeysChanged(TRepositObject* object) override;
    // After the save (failed or not) the new objects the save gave ids to are re-keyed; the
    // objects it wrote were re-keyed as each was written.
    [[nodiscard]] int saveModifiedData(zostream* log, unsigned flags) override;
    // How many held objects are still unsettled, over every list.
    size_t unsettledEntries() const;
    // The held objects that changed since the last call (see TCacheManager); 0 once an object was
    // found followed by another cache.
    [[nodiscard]] int takeChangedObjects(std::vector<TChangedObject>& changed) override;
    void keepChangedObject(TRepositObject* object) override;
    // How many held objects wait to be looked at by the next save.
    size_t changedEntries() const { return m_changed.size(); }

    // The lists tell the cache of what they take in and let go.
    void objectHeld(TRepositObject* object);
    // Whether this cache is the object's watcher, and so hears of its renames.
    bool follows(const TRepositObject* object) const {
        return object->getChangeWatcher() == static_cast<const TObjectChangeWatcher*>(this);
    }
    void objectReleased(TRepositObject* object);

    // The one operation the cache adds to the interface: a mapping, expanded by the repository
    // when expand is set.
    virtual TLoaderMapping* getMappingImpl(int expand, unsigned id, unsigned version, unsigned extra,
                                           int cacheOnly, int addToCache, int skipDeleted);

    // Detaches an object from the children that caches own separately, before it is deleted.
    static void clearChildren(TRepositObject* object);
    // Takes the expanded form off a mapping, before the mapping changes under it. What comes back
    // is the caller's to free (clearChildren, then delete); null when the mapping has none, or
    // when a list of this cache holds the form and frees it with the list.
    TLoaderMapping* takeExpandedMapping(TLoaderMapping* mapping);

  protected:
    int addMappletsAndAllWidgets(TMappletWidget* mapplet);
    int addMappingsWidgets(TLoaderMapping* mapping);
    int isOurObject(TRepTable* table) const;
    int isOurObject(TLoaderMapping* mapping) const;
    int isOurObject(TRepDBD* dbd) const;
    // The application's creation flag, asked from the host once.
    unsigned getAppCreateInfoFlag();
    // Returns 1.
    int releaseAllLocks();
    void propagateInitPropsAfterFetch(TLoaderMapping* mapping, int overwrite);
    // 1 when a property value was copied into the instance, else 0.
    int propagateInitProps(TRepTable* widget, TWidgetInstance* instance, int overwrite);

  private:
    template <class T>
    T* fetchTaskKind(TFolderCacheList<T>& list, int (TFolderCacheManager::*add)(T*), unsigned mode,
                     unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache, int deep);
    template <class T>
    T* heldAnswer(T* held, int skipDeleted) const;
    template <class T>
    void stamp(T* object);
    // Reports an object held here whose folder, and whose shortcut's folder, is another one.
    void checkFolder(const TRepositObject* object) const;
    int isOurPlace(const TRepositObject* object) const;
    int workletEmbeddedIn(TWorkflow* container, TWorkflow* worklet) const;
    void updateAndLock(TRepTask* task, const TUpdateObjectContext* context, int& failed);
    // Calls f on each of the lists, in a fixed order.
    template <class F>
    void forEachList(F&& f);
    // The object's place in the order getAllObjects (type 0) lists it; false when not listed.
    bool placeOf(const TRepositObject* object, uint64_t& place) const;
    void objectChanged(TRepositObject* object) override;
    // Re-keys the renamed object in the lists that hold it, without touching any other.
    void objectRenamed(TRepositObject* object) override;
    void objectGone(TRepositObject* object) override;

    TFolderCacheList<TRepDBD> m_dbds;
    TFolderCacheList<TRepSource> m_sources;
    TFolderCacheList<TRepTarget> m_targets;
    TFolderCacheList<TRepWidget> m_widgets;
    TFolderCacheList<TMappletWidget> m_mapplets;
    TFolderCacheList<TLoaderMapping> m_mappings;
    TFolderCacheList<TRepTask> m_tasks;
    TFolderCacheList<TSessionConfig> m_sessionConfigs;
    TFolderCacheList<TRepScheduler> m_schedulers;
    TFolderCacheList<TWorkflow> m_workflows;
    TFolderCacheList<TWorkflow> m_worklets;
    TFolderCachePtrList<TRepositObject> m_foreignObjects;   // owned
    TFolderCachePtrList<TRepSource> m_foreignSources;       // not owned
    TFolderCachePtrList<TRepDBD> m_foreignDbds;             // owned
    TRepositoryBase* m_repository = nullptr;                // owned when m_ownsRepository
    TRepositCacheManager* m_repositCacheManager = nullptr;  // not owned
    TCacheAbortHandler* m_abortHandler = nullptr;           // not owned
    int m_ownsRepository = 0;
    int m_createInfoKnown = 0;
    uint32_t m_createInfoFlag = 0;
    int m_expandMappingsInMemory = 0;
    unsigned m_folderId = 0;
    QvUString m_folderName;
    TRepFolder* m_folder = nullptr;  // owned
    // Held objects whose status or write lock changed, or that were taken in, since the last save
    // looked; and whether an object followed by another cache was met.
    std::unordered_set<TRepositObject*> m_changed;
    bool m_changesShared = false;
};
