#pragma once
// The cache manager an import reads and creates its objects through: the objects of one target
// folder that the import file brings, in front of the cache manager of the target folder (or, when
// the import has none, of the repository itself). It hands out temporary ids without a server
// call, makes the default session configuration on demand and keeps what must be deleted once the
// import is over. Objects already saved can be released while memory is short and read back from
// the repository when the import refers to them again.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"

class TLookupObject;
class TImportManager;
class TRepDBD;

// One entry of the import folder cache: a reusable object and the lookup entry of the import file
// that names it. A holder outlives its object: an evicted object leaves the holder empty, and the
// object read back fills it again.
class TImpCacheHolder {
  public:
    // object is owned while held; lookup is borrowed.
    explicit TImpCacheHolder(TRepositObject* object, TLookupObject* lookup = nullptr)
        : m_object(object), m_lookup(lookup) {}
    // A holder shares its object with nobody: the cache deletes it once.
    TImpCacheHolder(const TImpCacheHolder&) = delete;
    TImpCacheHolder& operator=(const TImpCacheHolder&) = delete;
    // The object is not deleted here: the cache decides whom it goes to.
    virtual ~TImpCacheHolder() { m_object = nullptr; }

    // Both hold objects whose display and extra names are equal ignoring case.
    virtual int operator==(const TImpCacheHolder& other) const;

    TRepositObject* getObject() const { return m_object; }
    TLookupObject* getLookup() const { return m_lookup; }
    void setLookup(TLookupObject* lookup) { m_lookup = lookup; }
    // The bound lookup entry is marked removed (its object was released).
    int isRemoved() const;
    // Deletes the object and tells the bound lookup entry it is gone.
    void removeObject();
    // Only an empty holder takes an object (reported otherwise, nothing changed).
    void setObject(TRepositObject* object);
    // Gives up the object without deleting it: it went to whoever deletes it now.
    void releaseObject() { m_object = nullptr; }
    // Gives up the object, as removeObject does, for the caller to delete.
    TRepositObject* detachObject();
    // Holds another object in the place of the one held (which is not deleted).
    void replaceObject(TRepositObject* object) { m_object = object; }

  private:
    TRepositObject* m_object;  // owned while held
    TLookupObject* m_lookup;   // borrowed
};

// An object saved to the repository that the import file refers to again: a candidate for
// eviction while memory is short.
class TDynCacheEntry {
  public:
    // Takes the lookup entry's next reference as it is now: the entry keeps its place when it
    // changes later.
    explicit TDynCacheEntry(TLookupObject* lookup);
    TDynCacheEntry(const TDynCacheEntry&) = delete;
    TDynCacheEntry& operator=(const TDynCacheEntry&) = delete;
    virtual ~TDynCacheEntry() = default;

    // Same lookup entry.
    virtual int operator==(const TDynCacheEntry& other) const { return m_lookup == other.m_lookup ? 1 : 0; }
    // The next reference lies nearer in the file.
    virtual int operator<(const TDynCacheEntry& other) const;

    // Releases the object through its folder's import cache. 0.
    int evict();
    // Reads the object back when it was released: 0, or -1 when it could not be had.
    [[nodiscard]] int reload();
    int isEvicted() const { return m_evicted; }
    TLookupObject* getLookup() const { return m_lookup; }
    uint32_t getLocation() const { return m_location; }

  private:
    int m_evicted = 0;
    TLookupObject* m_lookup;  // borrowed
    uint32_t m_location;
};

// The eviction candidates of one import, in the order of their next reference when registered:
// the last one is needed furthest ahead. Shared by the folder caches of the import.
class TDynCacheHandler {
  public:
    TDynCacheHandler() = default;
    TDynCacheHandler(const TDynCacheHandler&) = delete;
    TDynCacheHandler& operator=(const TDynCacheHandler&) = delete;
    ~TDynCacheHandler() = default;

    int isRegistered(TLookupObject* lookup) const;
    void registerObject(TLookupObject* lookup);
    void unregisterObject(TLookupObject* lookup);
    // Evicts the last entry not yet evicted: 0, or -1 when none is left.
    [[nodiscard]] int evictOne();
    // Reads back every evicted entry from the last up to the given one: 0, or the first failure.
    int reloadUpTo(TLookupObject* lookup);
    size_t entries() const { return m_entries.size(); }

  private:
    // An entry's place: its next reference when registered, then its registration number.
    using Key = std::pair<uint32_t, uint64_t>;
    std::map<Key, std::unique_ptr<TDynCacheEntry>> m_entries;
    std::unordered_map<const TLookupObject*, Key> m_byLookup;
    std::set<Key> m_live;            // not evicted
    std::set<Key> m_awaitingReload;  // evicted and not read back
    uint64_t m_nextSequence = 0;
};

class TImportFolderCache : public TCacheManager {
  public:
    // Sequence counters: kinds 1 to 54 are used; every counter starts below the first id given.
    static constexpr size_t kSequenceCounters = 57;
    static constexpr int32_t kFirstCounter = -2;
    static constexpr size_t kBuckets = 64;

    // The target folder's name and id (reported when empty or 0).
    TImportFolderCache(const QvUString& folderName, unsigned folderId);
    // For an import that reads through a cache without naming its folder: repository and target
    // are borrowed; target may be null until the import knows its target folder.
    TImportFolderCache(TRepositoryBase* repository, TCacheManager* target);
    // Collects every held object the target cache does not own and deletes it.
    ~TImportFolderCache() override;

    // ---- overrides of the folder cache interface ----
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override;
    QvUString getFolderName() override { return m_folderName; }
    int isConnected() override { return 1; }
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const override;
    // The objects listed are the target's: their changes are the target's too, so that a save
    // after every object looks at what changed instead of every object held.
    [[nodiscard]] int takeChangedObjects(std::vector<TChangedObject>& changed) override;
    void keepChangedObject(TRepositObject* object) override;
    TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TLoaderMapping* getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted) override;
    TRepTask* getTask(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                      int skipDeleted, int deep) override;
    // The four below answer from the held objects only.
    TSessionConfig* getSessCfg(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TRepScheduler* getScheduler(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                                int skipDeleted) override;
    TWorkflow* getWorkflow(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                           int skipDeleted, int deep) override;
    TWorkflow* getWorklet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted, int deep) override;
    TRepConnection* getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    // Always the target cache's form that reads the repository and keeps what it read.
    TRepServerInfo* getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    unsigned getTaskId(const QvUString& name, unsigned taskType, int cacheOnly) override;
    unsigned getSessCfgId(const QvUString& name, int cacheOnly) override;
    unsigned getSchedulerId(const QvUString& name, int cacheOnly) override;
    unsigned getWorkflowId(const QvUString& name, int cacheOnly) override;
    unsigned getWorkletId(const QvUString& name, int cacheOnly) override;
    unsigned getDefaultSessionConfigId() override;
    unsigned getMappingId(const QvUString& name, unsigned folderId, int cacheOnly) override;
    unsigned getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) override;
    unsigned getServerId(const QvUString& name, int cacheOnly) override;
    [[nodiscard]] int addTask(TRepTask* task) override;
    [[nodiscard]] int addSessionConfig(TSessionConfig* config) override;
    [[nodiscard]] int addScheduler(TRepScheduler* scheduler) override;
    [[nodiscard]] int addWorkflow(TWorkflow* workflow) override;
    [[nodiscard]] int addWorklet(TWorkflow* worklet) override;
    // Temporary ids, never asked of the server: counting down from -3, a block of count ids
    // receiving its lowest. The ids are negative numbers in the unsigned out value.
    [[nodiscard]] int getNextSequence(const char* sequenceName, unsigned* firstValue,
                                      unsigned count) override;
    [[nodiscard]] int getNextSequences(RWTPtrOrderedVector<RMultiNextSeq>& requests) override;
    [[nodiscard]] int synchronize(const TUpdateObjectContext* context) override;
    TWorkflow* getLockableObject(TWorkflow* workflow, RWTValOrderedVector<TWorkflow*>& worklets) override;
    // Bring keys in line with the held sources (or targets): records of deleted tables and of
    // tables left without key fields go, new keys come in, renamed ones follow. The folder id and
    // cacheOnly are not used: only what this cache holds is looked at. 0.
    [[nodiscard]] int getAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId,
                                          int cacheOnly) override;
    [[nodiscard]] int getAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId,
                                          int cacheOnly) override;

    // ---- operations of its own ----
    // Folder names equal ignoring case.
    virtual int operator==(const TImportFolderCache& other) const;
    virtual TRepositoryBase* getTargetRepository() const { return m_repository; }
    // The held object of that type and id; without cacheOnly, else the target cache's (or the
    // repository's) answer. A fetched object belongs to the caller unless it is a source, which
    // stays with its database definition here.
    virtual TRepositObject* getObject(unsigned id, unsigned objectType, int cacheOnly);
    // The id of the object of that name: held first, then (without cacheOnly) the target cache's or
    // the repository's. 0 when none.
    virtual unsigned getObjectID(const QvUString& name, unsigned objectType, const QvUString& extraName,
                                 int cacheOnly);
    // Adds the entry's object and binds the entry to its holder. 0 or -1.
    [[nodiscard]] virtual int addObject(TLookupObject* lookup);
    // The cache takes the object: 0, or -1 when another object holds its key.
    virtual int addObject(TRepositObject* object);
    // Deletes a held object and marks its lookup entry removed. 0 or -1.
    [[nodiscard]] virtual int removeObject(TRepositObject* object);
    // Puts newObject where oldObject was; oldObject is not deleted. 0 or -1.
    [[nodiscard]] virtual int replaceObject(TRepositObject* oldObject, TRepositObject* newObject);

    // The held object of that name, reading an evicted one back; without cacheOnly, else the target
    // cache's or the repository's answer.
    TRepositObject* getObject(const QvUString& name, unsigned objectType, const QvUString& extraName,
                              int cacheOnly);
    // The object held under the reusable object's key (which must be it), or null.
    TRepositObject* findObject(TRepositObject* object);
    // Hands every held object that the target cache does not own to the list (once), for the
    // caller to delete, and empties the cache.
    void getAllObjectsToDelete(RWTPtrOrderedVector<TRepositObject>& list);
    // An object of the import that must go when the import is over; the cache takes it.
    void addObjectToDelete(TRepositObject* object);
    // Whether the cache frees object (or, for a definition, its root source) when it lets go:
    // held, non-reusable or listed for deletion.
    int listsObject(const TRepositObject* object) const;
    // Repository access with this folder current (restored afterwards).
    unsigned findObjectIdFromRepository(const QvUString& name, unsigned objectType,
                                        const QvUString& extraName);
    TRepositObject* fetchFromRepository(unsigned id, unsigned objectType);
    unsigned getObjectIdFromTargetCache(const QvUString& name, unsigned objectType,
                                        const QvUString& extraName);
    TRepositObject* getObjectFromTargetCache(unsigned id, unsigned objectType);
    // Saves the target cache's changed objects: its result.
    [[nodiscard]] int saveToRepository(zostream* log);

    TCacheManager* getTargetCacheMgr() const { return m_target; }
    void setTargetCacheMgr(TCacheManager* target) { m_target = target; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }
    TImportManager* getImportManager() const { return m_importManager; }
    void setImportManager(TImportManager* manager) { m_importManager = manager; }
    TDynCacheHandler* getDynCacheHandler() const { return m_dynCache; }
    void setDynCacheHandler(TDynCacheHandler* handler) { m_dynCache = handler; }

    // The key of an object, and of a (name, type, extra name) triple: type, name and extra name
    // apart, ignoring case.
    static QvUString getKey(const TRepositObject& object);
    static QvUString getKey(const QvUString& name, unsigned objectType, const QvUString& extraName);

  private:
    TImpCacheHolder* getCacheHolder(const QvUString& key) const;
    TImpCacheHolder* getCacheHolder(const TRepositObject& object) const;
    TRepositObject* getTaskObj(unsigned id);
    // The first held object of that type and id in table order, then the first non-reusable one.
    TRepositObject* findHeldById(unsigned id, unsigned objectType, bool tasksOnly);
    void indexById(TImpCacheHolder* holder);
    void setExpandMode() { m_expandMode = 1; }
    void resetExpandMode() { m_expandMode = 0; }
    int isInExpandMode() const { return m_expandMode; }
    void setCreateInfo(TRepositObject* object);
    void appendNonReusable(TRepositObject* object);
    void takeOutNonReusable(TRepositObject* object);
    // Deletes a held object, or the database definition that holds a fetched source.
    void destroyObject(TRepositObject* object);

    struct Slot {
        TImpCacheHolder* holder;
        uint32_t bucket;
        uint32_t position;
    };

    TCacheManager* m_target = nullptr;        // borrowed
    TRepositoryBase* m_repository = nullptr;  // borrowed
    // The reusable objects: holders in table order (by bucket, then as added), and by key.
    std::vector<std::vector<std::unique_ptr<TImpCacheHolder>>> m_buckets;
    std::unordered_map<QvUString, Slot> m_byKey;
    size_t m_holderCount = 0;
    // Held objects by type and id, as they were when added; a look-up checks what it finds.
    std::unordered_map<uint32_t, std::vector<Slot>> m_byId;
    std::unordered_map<const TImpCacheHolder*, Slot> m_slotOf;
    TImportManager* m_importManager = nullptr;  // borrowed
    TDynCacheHandler* m_dynCache = nullptr;     // borrowed
    int m_expandMode = 0;
    // The non-reusable objects in the order added; taken-out ones leave a hole until compacted.
    std::vector<TRepositObject*> m_nonReusable;
    std::unordered_map<const TRepositObject*, size_t> m_nonReusableAt;
    size_t m_nonReusableHoles = 0;
    unsigned m_folderId = 0;
    int32_t m_counters[kSequenceCounters];
    QvUString m_folderName;
    std::vector<TRepositObject*> m_objectsToDelete;  // owned
    std::unordered_set<const TRepositObject*> m_objectsToDeleteSet;
    // The default session configuration last found or made; checked before it is trusted.
    const TImpCacheHolder* m_defaultConfigHolder = nullptr;
    // Database definitions read for a source asked by id: the source lives in its definition.
    std::unordered_map<const TRepositObject*, std::unique_ptr<TRepDBD>> m_fetchedDbds;
};
