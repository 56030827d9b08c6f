#pragma once
// The caches of one export: a folder's export cache (the objects fetched from one folder, kept
// until the export ends) and the repository-level manager that creates one per folder and holds
// what belongs to no folder of the repository (objects of the global repository, connections and
// servers). Objects are fetched once and deleted once: composite objects (mappings, mapplets,
// sessions, worklets, workflows) are detached from the objects they refer to before anything is
// deleted, because each referenced object is held, and deleted, by its own cache entry.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tflatindex.h"

class TDepGraph;
class TDependency;
class TRepositObject;
class TRepDBD;
class TExpCacheManager;

// Key and entry of the export caches. A probe carries no object; an entry may own its object.
class THashObject {
  public:
    THashObject() = default;
    // The type passes through foldType.
    THashObject(unsigned folderId, unsigned objectType, unsigned objectId, unsigned versionNumber);
    // The key of object (four zeros for null); with owns set the entry deletes it.
    THashObject(TRepositObject* object, int owns);
    // An owning entry is the only holder of its object: copies would delete it twice.
    THashObject(const THashObject&) = delete;
    THashObject& operator=(const THashObject&) = delete;
    ~THashObject();

    // this is the stored entry, probe the key sought: version 0 in the probe matches any version.
    int operator==(const THashObject& probe) const;

    unsigned getFolderId() const { return m_folderId; }
    unsigned getObjectId() const { return m_objectId; }
    unsigned getObjectType() const { return m_objectType; }
    unsigned getVersionNumber() const { return m_versionNumber; }
    TRepositObject* getObject() const { return m_object; }
    int getOwns() const { return m_owns; }
    // Hands the object over to the caller; the entry forgets it.
    TRepositObject* takeObject();

    // The category an object type is kept under.
    static unsigned foldType(unsigned objectType);
    // The 32-bit integer mix both tables hash with.
    static uint32_t mix(uint32_t k);
    static uint32_t tableHash(const THashObject& key);
    static uint32_t gdrHash(const THashObject& key);
    static int isGDRId(unsigned objectId) { return objectId >= 0x80000000u ? 1 : 0; }

  private:
    unsigned m_folderId = 0;
    unsigned m_objectId = 0;
    unsigned m_objectType = 0;
    unsigned m_versionNumber = 0;
    TRepositObject* m_object = nullptr;
    int m_owns = 0;
};

// A chained table of owned entries with a fixed bucket count; a bucket keeps insertion order.
// Beside the buckets, every entry is indexed by its folder, type and id: the bucket count stays
// what the folder's size gave at the start, so a bucket may hold thousands of entries, and a
// look-up or removal reads only the versions of the one object it is after.
class THashObjectTable {
  public:
    using HashFn = uint32_t (*)(const THashObject&);
    // expected: how many entries the table is likely to hold, so that the index is sized once.
    THashObjectTable(unsigned buckets, HashFn hash, size_t expected = 0);
    THashObjectTable(const THashObjectTable&) = delete;
    THashObjectTable& operator=(const THashObjectTable&) = delete;
    // Deletes the entries that are left (each deleting what it owns).
    ~THashObjectTable();

    unsigned bucketCount() const { return static_cast<unsigned>(m_buckets.size()); }
    unsigned bucketOf(const THashObject& key) const { return m_hash(key) % bucketCount(); }
    size_t entries() const { return m_entries; }
    // The first stored entry equal to probe, or null.
    THashObject* find(const THashObject& probe) const;
    void insert(THashObject* entry);
    // Takes the first entry equal to probe out; the caller owns it. Null when none.
    THashObject* remove(const THashObject& probe);
    // Every entry, bucket by bucket.
    template <class F>
    void forEach(F&& f) const {
        for (const Bucket& bucket : m_buckets)
            for (THashObject* entry : bucket.slots)
                if (entry != nullptr) f(entry);
    }
    // Takes every entry out; the caller owns them, bucket by bucket.
    std::vector<THashObject*> takeAll();

  private:
    // A bucket's entries in insertion order; a removed entry leaves an empty slot until the
    // bucket is compacted.
    struct Bucket {
        std::vector<THashObject*> slots;
        size_t empty = 0;
    };
    // Any folder, type and id is a valid key, the all-zero one included: `used` tells a stored
    // key from the flat index's free slot.
    struct Key {
        unsigned folderId = 0, objectType = 0, objectId = 0;
        unsigned used = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        uint64_t operator()(const Key& key) const;
    };
    // An entry, its slot in its bucket, and its version, so that choosing among the versions of
    // one object reads no entry.
    struct Placed {
        THashObject* entry;
        size_t slot;
        unsigned version;
        bool matches(const THashObject& probe) const {
            return version == probe.getVersionNumber() || probe.getVersionNumber() == 0;
        }
    };
    // The entries of one object, in insertion order; nearly always one.
    struct Versions {
        Placed first;
        std::vector<Placed> more;
    };
    static Key keyOf(const THashObject& entry) {
        return {entry.getFolderId(), entry.getObjectType(), entry.getObjectId(), 1};
    }
    void compact(Bucket& bucket);

    std::vector<Bucket> m_buckets;
    // Flat, so that a look-up is a probe or two in one array rather than a walk through nodes.
    rpflat::FlatIndex<Key, Versions, KeyHash> m_byKey;
    HashFn m_hash;
    size_t m_entries = 0;
};

// The database definitions released by the caches: a definition owns its sources, so it is
// deleted once, with them, when the last holder has let go.
using TExpDbdSink = std::unordered_set<TRepDBD*>;

class TExportCache : public TCacheManager {
  public:
    // Only the manager makes caches; graph is required. Neither is owned.
    TExportCache(unsigned folderId, TExpCacheManager* cacheManager, TDepGraph* graph);
    ~TExportCache() override;

    int operator==(const TCacheManager& other) override;
    TRepositoryBase* getRepository() const override;
    unsigned getSubjectId() const override { return m_folderId; }
    // The export cache manager, seen through its repository-level base.
    TRepositCacheManager* getRepositCacheManager() override;
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const override;
    TRepSource* getSource(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TRepDBD* getDbd(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                    int skipDeleted) override;
    TRepTarget* getTarget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TRepWidget* getWidget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TLoaderMapping* getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted) override;
    TMappletWidget* getMapplet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TMappletWidget* getMappletFromWidgetId(unsigned widgetId, unsigned version, unsigned extra, int cacheOnly,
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
    TRepConnection* getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    TRepServerInfo* getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    // Each hands the object to the cache: 0 when held afterwards, -1 when its dependents failed.
    [[nodiscard]] int addSource(TRepSource* source) override;
    [[nodiscard]] int addTarget(TRepTarget* target) override;
    [[nodiscard]] int addWidget(TRepWidget* widget) override;
    [[nodiscard]] int addMapping(TLoaderMapping* mapping) override;
    [[nodiscard]] int addMapplet(TMappletWidget* mapplet) override;
    [[nodiscard]] int addTask(TRepTask* task) override;
    [[nodiscard]] int addSessionConfig(TSessionConfig* config) override;
    [[nodiscard]] int addScheduler(TRepScheduler* scheduler) override;
    [[nodiscard]] int addWorkflow(TWorkflow* workflow) override;
    [[nodiscard]] int addWorklet(TWorkflow* worklet) override;
    [[nodiscard]] int addConnection(TRepConnection* connection) override;
    [[nodiscard]] int addServer(TRepServerInfo* server) override;

    // ---- appended operations ----
    // The client's cache of the same folder; not owned, may be null.
    virtual TCacheManager* getClientCache() const { return m_clientCache; }
    virtual void setClientCache(TCacheManager* cache) { m_clientCache = cache; }
    // Fetch flags: 1 expanded mapping (and no shortcut search), 2 deep fetch, 4 the record is a
    // shortcut, 8 the record is visible. The object stays with whichever cache holds it.
    virtual TRepositObject* getObject(unsigned objectId, unsigned objectType, unsigned version,
                                      unsigned fourth, int cacheOnly, int sixth, int seventh, unsigned flags);
    // The objects of a group of sources, targets or transformations, fetching what no cache holds
    // in one request. A new vector that the caller deletes (not its objects); null when the first
    // record is of another kind or the repository fails. Records whose reply failed are listed in
    // failed (when given, not owned) and left out of the result.
    virtual RWTValOrderedVector<TRepositObject*>* getObjects(
        RWTPtrOrderedVector<TDependency>* records, RWTValOrderedVector<TDependency*>* failed = nullptr);
    virtual TLoaderMapping* getMappingImpl(int expanded, unsigned id, unsigned version, unsigned extra,
                                           int cacheOnly, int addToCache, int skipDeleted);

    // The bucket count for a folder of n objects.
    static unsigned getHashSize(unsigned n);
    unsigned getHashSizeOfTable() const { return m_hashSize; }
    // What the cache holds, for inspection.
    size_t tableEntries() const { return m_objectTable ? m_objectTable->entries() : 0; }
    const RWTValOrderedVector<TRepositObject*>& heldObjects() const { return m_heldObjects; }
    const RWTValOrderedVector<TRepositObject*>& deletedList() const { return m_deletedList; }
    size_t expandedMappingCount() const { return m_expandedMappings ? m_expandedMappings->entries() : 0; }

    // ---- shared with the manager ----
    TRepositObject* getObjectInCache(const THashObject& key, unsigned flags);
    TRepositObject* getObjectInClientCache(const THashObject& key, unsigned flags);
    TRepositObject* findObjectInExportCache(const THashObject& key, unsigned flags);
    TLoaderMapping* findExpandedMapping(unsigned mappingId);
    int objectBelongToCache(TRepositObject* object);
    [[nodiscard]] int addObject(TRepositObject* object);
    // 0 when a reference was dropped (the object taken out at the last), -1 when not held here.
    [[nodiscard]] int removeAndDeleteObject(TRepositObject* object);
    void clearCompositeObjects();
    void deleteExpandedMapping();
    [[nodiscard]] static int addDependentObjects(TRepositObject* object, TExpCacheManager* manager);
    // Detaches a composite object from what it refers to; database definitions it owned go to
    // dbds (when given), whose holder deletes each once.
    static void clearChildren(TRepositObject* object, TExpDbdSink* dbds);
    // Deletes an object a cache owned: a source or definition goes to dbds instead.
    static void disposeObject(TRepositObject* object, TExpDbdSink& dbds);

  private:
    TExpDbdSink& dbdSink();
    void insertObject(TRepositObject* object);
    void markObjectFetched(TRepositObject* object);
    TRepositObject* fetchShortcutAndLatestObject(unsigned objectId, unsigned objectType, unsigned version,
                                                 unsigned fourth, int cacheOnly, int sixth, int seventh,
                                                 unsigned flags);
    // The expanded copy of plain, cut from it and entered; null when it cannot be made.
    TLoaderMapping* enterExpandedCopy(TLoaderMapping* plain);
    // Completes a task, worklet or workflow just fetched: 0, or non-zero when it failed (then it
    // is deleted).
    [[nodiscard]] int completeFetched(TRepositObject* object, unsigned objectType);
    TRepositObject* typedGet(unsigned keyType, unsigned id, unsigned version, int cacheOnly);
    void holdOnce(TRepositObject* object);
    void deleteObject(TRepositObject* object);
    void removeObject(TRepositObject* object);
    [[nodiscard]] int removeAndDeleteDepedentObjects(TRepositObject* object);
    [[nodiscard]] int removeAndDeleteMappingDepedents(TRepositObject* object);
    [[nodiscard]] int removeAndDeleteMappletDepedents(TRepositObject* object);
    [[nodiscard]] int removeAndDeleteSessionDepedents(TRepositObject* object);
    // The reusable tasks its overriding components run, except those in flowHeld (its workflow's).
    [[nodiscard]] int removeAndDeleteSessionInstanceDepedents(
        TRepositObject* object, const std::unordered_set<const TRepositObject*>& flowHeld);
    [[nodiscard]] int removeAndDeleteWorkflowDepedents(TRepositObject* object);
    void deleteObjectsInCache();
    void listDeleted(TRepositObject* object);
    void releaseMappingLists(TLoaderMapping* mapping);

    std::unique_ptr<THashObjectTable> m_objectTable;
    // Owned; null once the manager has deleted them.
    std::unique_ptr<RWTValOrderedVector<TLoaderMapping*>> m_expandedMappings;
    RWTValOrderedVector<TRepositObject*> m_heldObjects{20};  // owned, each once
    RWTValOrderedVector<TRepositObject*> m_deletedList{20};  // owned, each once
    // Membership of the two owned lists, so that "unless there already" stays constant time.
    std::unordered_set<TRepositObject*> m_heldSet;
    std::unordered_set<TRepositObject*> m_deletedSet;
    // DBD id to definition, 23 buckets; the definitions are not owned through this table.
    std::vector<std::vector<std::pair<unsigned, TRepDBD*>>> m_dbdTable;
    unsigned m_folderId = 0;
    TCacheManager* m_clientCache = nullptr;      // not owned
    TExpCacheManager* m_cacheManager = nullptr;  // not owned
    TDepGraph* m_graph = nullptr;                // not owned
    unsigned m_hashSize = 0;
    TExpDbdSink m_ownDbds;          // used only without a manager
    TExpDbdSink* m_sink = nullptr;  // the manager's, or m_ownDbds
};

// The caches holding the objects of one export of one repository.
class TExpCacheManager : public TRepositCacheManager {
  public:
    // None of the three is owned; clientCacheManager may be null.
    TExpCacheManager(TRepositoryBase* repository, TDepGraph* graph, TRepositCacheManager* clientCacheManager);
    // The manager owns its caches and holdings: copies would delete them twice.
    TExpCacheManager(const TExpCacheManager&) = delete;
    TExpCacheManager& operator=(const TExpCacheManager&) = delete;
    ~TExpCacheManager() override;

    TRepositoryBase* getRepository() const override { return m_repository; }
    TRepConnection* getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    TRepServerInfo* getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    unsigned getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) override;
    unsigned getServerId(const QvUString& name, int cacheOnly) override;

    // ---- appended operations ----
    // The export cache of the folder, made on first demand; null for folder 0.
    using TRepositCacheManager::getFolderCache;
    virtual TExportCache* getFolderCache(unsigned folderId);
    virtual TRepositCacheManager* getClientCacheManager() const { return m_clientCacheManager; }
    // The object held for that identity (kept by the caches), or null; null also when folder, id
    // or type is 0. The last five arguments are those of TExportCache::getObject.
    virtual TRepositObject* getObject(uint32_t folderId, uint32_t objectId, uint32_t objectType,
                                      uint32_t versionNumber, uint32_t fourth, int cacheOnly, int sixth,
                                      int seventh, uint32_t flags);
    void setClientCacheManager(TRepositCacheManager* manager) { m_clientCacheManager = manager; }
    // Deletes every cache and everything they and the manager hold, as the destructor does, and
    // leaves the manager empty and usable: an export that has ended keeps none of what it fetched.
    void releaseObjects();
    TDepGraph* getGraph() const { return m_graph; }

    // ---- used by the export caches ----
    [[nodiscard]] int addObject(TRepositObject* object);
    [[nodiscard]] int removeAndDeleteObject(TRepositObject* object);
    TRepositObject* getGDRObject(const THashObject& key, int cacheOnly);
    TRepositObject* getGlobalObject(const THashObject& key, int cacheOnly);
    [[nodiscard]] int addGlobalObject(TRepositObject* object);
    // A fetched object the caller owns, or null; the repository works for the key's folder meanwhile.
    TRepositObject* getObjectFromRepository(const THashObject& key, unsigned flags);
    TRepositObject* findCorrespondingShortcutInClientCache(const THashObject& key);
    void addToHiddenContainer(TRepositObject* object);
    TExpDbdSink& dbdSink() { return m_dbds; }

    // What the manager holds, for inspection.
    size_t folderCacheCount() const { return m_folderCaches.entries(); }
    size_t gdrEntries() const { return m_gdrTable ? m_gdrTable->entries() : 0; }
    size_t hiddenCount() const { return m_hiddenContainer ? m_hiddenContainer->entries() : 0; }
    size_t connectionCount() const { return m_connections ? m_connections->entries() : 0; }
    size_t serverCount() const { return m_servers ? m_servers->entries() : 0; }

  private:
    RWTValOrderedVector<TExportCache*> m_folderCaches{10};                    // owned
    TRepositoryBase* m_repository = nullptr;                                  // not owned
    TRepositCacheManager* m_clientCacheManager = nullptr;                     // not owned
    TDepGraph* m_graph = nullptr;                                             // not owned
    std::unique_ptr<THashObjectTable> m_gdrTable;                             // 23 buckets
    std::unique_ptr<RWTValOrderedVector<TRepConnection*>> m_connections;      // owned
    std::unique_ptr<RWTValOrderedVector<TRepServerInfo*>> m_servers;          // owned
    std::unique_ptr<RWTValOrderedVector<TRepositObject*>> m_hiddenContainer;  // owned, each once
    TExpDbdSink m_dbds;                                                       // deleted last
};
