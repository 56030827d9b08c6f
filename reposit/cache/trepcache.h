#pragma once
// The agent cache of the repository server: the key under which it finds an object, and the
// part of the cache that objects handed out by it need to give themselves back.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/platform/collections/rwfwd.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/runtime/nebthread.h"
#include "reposit/platform/runtime/nebtime.h"

class TObject;
class TRepAgentCache;
class NRTS;
class TRepObjectType;
class TRepAttrCategory;
class TRepObjectAttr;
class TRepServerLocaleVar;
class TRepCnxSubtype;
class TRepSessionExtension;
class TRepDbtyp2Extension;
class TRepWidgetType2Extension;
class TRepositoryInfo;
class TSessionInfo;
class TSessionPersistentFileInfo;
class TMapVariable;

// Key of an object in the agent cache. The owning cache is no part of the key's value.
class TRepCacheId {
  public:
    TRepCacheId() = default;
    // name: null gives an empty name; the text is copied.
    TRepCacheId(uint32_t objectId, uint32_t folderId, uint32_t objectType, uint32_t parentId,
                uint32_t versionNumber, int shortcut, uint32_t flags, const QvUString* name);
    // A copy starts without an owning cache; an assigned key keeps its own.
    TRepCacheId(const TRepCacheId& other);
    TRepCacheId& operator=(const TRepCacheId& other);
    ~TRepCacheId() = default;

    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getFolderId() const { return m_folderId; }
    uint32_t getParentId() const { return m_parentId; }
    uint32_t getVersionNumber() const { return m_versionNumber; }
    int IsShortCut() const { return m_shortcut; }
    uint32_t getFlags() const { return m_flags; }
    const QvUString& getName() const { return m_name; }
    uint32_t getCheckedOutUserId() const { return m_checkedOutUserId; }
    TRepAgentCache* getRepCache() const { return m_repCache; }

    void setObjectType(uint32_t v) { m_objectType = v; }
    void setObjectId(uint32_t v) { m_objectId = v; }
    void setFolderId(uint32_t v) { m_folderId = v; }
    void setParentId(uint32_t v) { m_parentId = v; }
    void setVersionNumber(uint32_t v) { m_versionNumber = v; }
    void setIsShortCut(int v) { m_shortcut = v; }
    void setFlags(uint32_t v) { m_flags = v; }
    void setName(const QvUString& name) { m_name = name; }
    void setCheckedOutUserId(uint32_t v) { m_checkedOutUserId = v; }
    // Binds the key to the cache that holds its object (not owned).
    void setRepCache(TRepAgentCache* cache) { m_repCache = cache; }

    // Equal when folder, type, parent, version, shortcut flag and flags agree, the names agree or
    // one is empty, and the object ids agree or one is 0 while the names agree. 1 or 0.
    int operator==(const TRepCacheId& other) const;

    // Writes the numbers of the key as 8-bit text into buf (at least kDumpSize bytes); returns buf.
    static constexpr size_t kDumpSize = 122;
    char* dump(char* buf) const;

  private:
    uint32_t m_objectType = 0;
    uint32_t m_objectId = 0;
    uint32_t m_folderId = 0;
    uint32_t m_parentId = 0;
    uint32_t m_versionNumber = 0;
    int m_shortcut = 0;
    uint32_t m_flags = 0;
    QvUString m_name;
    uint32_t m_checkedOutUserId = 0;
    TRepAgentCache* m_repCache = nullptr;
};

// Hash of a key for the agent cache's map; a named key leaves the object id out.
uint32_t hashRepCacheId(const TRepCacheId& key);

// One entry of the agent cache: the stored object with its use count, its place in the age ring,
// the time it was stored, and its link in the cache's hash bucket.
class TRepCacheHolder {
  public:
    TRepCacheHolder() = default;
    TRepCacheHolder(TObject* object, const NEBTimeValue& storedAt, uint32_t useCount);
    // Deletes the object.
    ~TRepCacheHolder();
    // A holder owns its object: a member-wise copy would delete it twice.
    TRepCacheHolder(const TRepCacheHolder&) = delete;
    TRepCacheHolder& operator=(const TRepCacheHolder&) = delete;

    TObject* m_object = nullptr;  // owned
    uint32_t m_useCount = 0;
    TRepCacheHolder* m_newer = nullptr;  // toward the newest; the newest leads to the oldest
    TRepCacheHolder* m_older = nullptr;  // toward the oldest; the oldest leads to the newest
    NEBTimeValue m_storedAt;
    // The object's own key while the holder is in the map, and the next holder of its bucket.
    const TRepCacheId* m_key = nullptr;
    TRepCacheHolder* m_bucketNext = nullptr;
};

// The bounded object cache of the repository server's agent, shared by all its threads. Users
// hold stored objects through use counts; a full cache replaces its oldest unused entry; a write
// fence keeps entries out of reach while the agent writes and makes those stored before stale.
// It also keeps the agent's repository-wide metadata and a few entries it builds itself.
//
// Locks: the cache mutex guards the entries, the ring, the map and the fence; the metadata lock
// guards the repository information, the widget-type extensions and the version. No operation
// holds both, none calls another locked operation under the cache mutex, and no object is
// destroyed while the cache mutex is held.
class TRepAgentCache {
  public:
    TRepAgentCache() : TRepAgentCache(32, 0) {}
    TRepAgentCache(uint32_t capacity, int writesAllowed);
    // Frees every unused entry with its object and the metadata it holds; an entry still in use
    // is reported and its object left to its users.
    virtual ~TRepAgentCache();
    TRepAgentCache(const TRepAgentCache&) = delete;
    TRepAgentCache& operator=(const TRepAgentCache&) = delete;

    int areWritesAllowed() const { return m_writesAllowed; }
    void setCacheDebugMode(int mode) { m_debugMode.store(mode, std::memory_order_relaxed); }

    // Null while empty. Set once by the host before the cache is shared.
    const QvUString* getRepoName() const { return m_repoName.isEmpty() ? nullptr : &m_repoName; }
    const QvUString* getRepoGID() const { return m_repoGID.isEmpty() ? nullptr : &m_repoGID; }
    void setRepoName(const QvUString& name) { m_repoName = name; }
    void setRepoGID(const QvUString& gid) { m_repoGID = gid; }

    // Stores obj (which must carry a key of this cache) as stored at storedAt, held by useCount
    // users (at least 1); the cache then owns it. 0 when stored; -1 when obj has no key, is
    // already cached, a write is open or every entry of a full cache is in use: obj stays the
    // caller's.
    [[nodiscard]] int addObject(TObject* obj, const NEBTimeValue& storedAt, uint32_t useCount);
    // The object stored under key with its use count raised by one; null when there is none, it
    // is stale or a write is open. The object stays the cache's.
    TObject* getObject(const TRepCacheId& key);
    // Gives back one use of a cached object; 0 when its entry was found, -1 otherwise.
    [[nodiscard]] int releaseObject(TObject* obj);
    // Open and close a repository write (nesting); nothing when writes are not allowed.
    void writeCallStarts();
    void writeCallEnds();

    // Current use count of the entry found under obj's key, or -1 when there is none.
    long useCount(const TObject* obj) const;
    // Number of entries stored.
    size_t entries() const;

    // ---- metadata, set once by the host before the cache is shared; no lock ----
    // The cache takes every list over and clears its elements' repository references.
    // The registry becomes the cache's, which frees the one it held before and frees this one when
    // it goes; a registry already held by a cache is refused, so that none is freed twice.
    void setNRTS(NRTS* registry);
    NRTS* getNRTS() const { return m_nrts; }
    void setObjectListPtr(RWTPtrOrderedVector<TRepObjectType>* list);
    RWTPtrOrderedVector<TRepObjectType>* getObjectListPtr() const { return m_objectTypes; }
    void setFlatObjectListPtr(RWTPtrOrderedVector<TRepObjectType>* list);
    RWTPtrOrderedVector<TRepObjectType>* getFlatObjectListPtr() const { return m_flatObjectTypes; }
    void setCategoryListPtr(RWTPtrOrderedVector<TRepAttrCategory>* list);
    RWTPtrOrderedVector<TRepAttrCategory>* getCategoryListPtr() const { return m_categories; }
    void setVariables(RWTPtrOrderedVector<TRepServerLocaleVar>* list);
    RWTPtrOrderedVector<TRepServerLocaleVar>* getVariables() const { return m_variables; }
    void setMMDSessionConfigAttr(RWTValOrderedVector<TRepObjectAttr*>* list);
    RWTValOrderedVector<TRepObjectAttr*>* getMMDSessionConfigAttr() const { return m_sessionConfigAttrs; }
    void setAllObjectAttr(RWTValOrderedVector<TRepObjectAttr*>* list);
    RWTValOrderedVector<TRepObjectAttr*>* getAllObjectAttr() const { return m_allObjectAttrs; }
    void setMMDTaskAttr(RWTValOrderedVector<TRepObjectAttr*>* list);
    RWTValOrderedVector<TRepObjectAttr*>* getMMDTaskAttr() const { return m_taskAttrs; }
    void setRepositCodePageId(uint32_t id) { m_codePageId = id; }
    uint32_t getRepositCodePageId() const { return m_codePageId; }
    void setConnectionTypes(RWTPtrSortedVector<TRepCnxSubtype>* list);
    void setExtensions(RWTPtrOrderedVector<TRepSessionExtension>* list);
    // Takes the list's elements into a list of the cache's; the container stays the caller's.
    void setDbtyp2Extns(RWTPtrOrderedVector<TRepDbtyp2Extension>* list);
    // The lists set; null, reported, while none was set.
    RWTPtrSortedVector<TRepCnxSubtype>* getConnectionTypes() const;
    RWTPtrOrderedVector<TRepSessionExtension>* getExtensions() const;
    RWTPtrOrderedVector<TRepDbtyp2Extension>* getDbtyp2Extns() const;

    // ---- metadata under the metadata lock ----
    // Repository information and widget-type extensions are accepted once: 0 when taken over,
    // -1 for a missing list or when one is held already (the list then stays the caller's). The
    // repository information is kept as given; the extensions move into a list of the cache's.
    // The getters give null while a write is open, and null, reported, while none was set.
    RWTPtrOrderedVector<TRepositoryInfo>* getRepositoryInfo();
    [[nodiscard]] int setRepositoryInfo(RWTPtrOrderedVector<TRepositoryInfo>* list);
    RWTPtrOrderedVector<TRepWidgetType2Extension>* getWidgetType2Extension();
    [[nodiscard]] int setWidgetType2Extension(RWTPtrOrderedVector<TRepWidgetType2Extension>* list);
    // 0 with both numbers when both are set (non-zero); else -1 and the outputs untouched.
    [[nodiscard]] int getRepositoryVersion(uint32_t* version, uint32_t* second);
    void setRepositoryVersion(uint32_t version, uint32_t second);

    // ---- entries the cache builds itself ----
    // The server variables of a server, each element counting as one use; null when not cached.
    RWTPtrOrderedVector<TRepServerLocaleVar>* getKXServerVariables(uint32_t serverId);
    // Stores copies of the list's pointers under a key of the server; the cache then owns the
    // elements, the container stays the caller's. 0 when stored; -1 for a missing or empty list
    // or when the entry cannot be stored, and then the elements are untouched and the caller's.
    [[nodiscard]] int setKXServerVariables(uint32_t serverId, RWTPtrOrderedVector<TRepServerLocaleVar>* list);
    // A session's stored parts under its object id, folder id and version number, counting one
    // use when handed out; null when not cached. Storing takes the information over (0) or leaves
    // it the caller's, untouched (-1: missing, already cached, a write open or the cache full).
    TSessionInfo* getSessionInfo(uint32_t id1, uint32_t id2, uint32_t id3);
    [[nodiscard]] int setSessionInfo(uint32_t id1, uint32_t id2, uint32_t id3, TSessionInfo* info);
    // A session's persistent-file records, each counting one use; null when not cached. Storing
    // takes the list itself and its elements over (0), or leaves them the caller's, untouched
    // (-1: missing or empty, already cached, a write open or the cache full).
    RWTPtrOrderedVector<TSessionPersistentFileInfo>* getSessionPersistentFileInfo(uint32_t id1, uint32_t id2);
    [[nodiscard]] int setSessionPersistentFileInfo(uint32_t id1, uint32_t id2,
                                                   RWTPtrOrderedVector<TSessionPersistentFileInfo>* list);

    // Persisted mapping variables are never cached: always null, and -1 (the list stays the
    // caller's).
    RWTPtrOrderedVector<TMapVariable>* getSessionPersistedMapVars(uint32_t id,
                                                                  RWTPtrOrderedVector<TMapVariable>* list);
    [[nodiscard]] int setSessionPersistedMapVars(uint32_t id, RWTPtrOrderedVector<TMapVariable>* list);
    // Reserved object types of the entries the cache builds itself.
    static constexpr uint32_t kServerVariablesType = 900001;
    static constexpr uint32_t kMapVariablesType = 900002;
    static constexpr uint32_t kSessionInfoType = 900003;
    static constexpr uint32_t kPersistentFileInfoType = 900004;

    // Debug message numbers, logged at level 4096.
    static constexpr unsigned kMsgWriteOpens = 51452;
    static constexpr unsigned kMsgWriteCloses = 51453;
    static constexpr unsigned kMsgCacheFull = 51454;
    static constexpr unsigned kMsgEntriesStored = 51455;

  private:
    friend class RAMMDCacheAutoGuard;

    // Runs between the decision to store and the entry becoming visible, under the cache mutex,
    // so that a store that fails leaves the caller's data untouched.
    using BeforeStore = void (*)(TObject* obj, void* arg);
    [[nodiscard]] int addObject(TObject* obj, const NEBTimeValue& storedAt, uint32_t useCount,
                                BeforeStore before, void* arg);

    // All under the cache mutex.
    TRepCacheHolder* find(const TRepCacheId& key) const;
    // Finds a live entry and lets take() count its use under the lock; a stale unused entry is
    // unlinked under the lock and deleted after it, so no destructor runs with the mutex held.
    template <class Result, class Take>
    Result lookUp(const TRepCacheId& key, Take take);
    void insert(TRepCacheHolder* holder, const TRepCacheId* key);
    void addAtFront(TRepCacheHolder* holder);
    void moveToFront();
    const TRepCacheId* remove(TRepCacheHolder* holder);
    TRepCacheHolder* findReleaseCandidate() const;
    bool isStale(const TRepCacheHolder* holder) const;

    void logDebug(unsigned msgNo) const;
    void logDebug(unsigned msgNo, unsigned value) const;

    void acquireMMDLock();
    void releaseMMDLock();

    const uint32_t m_capacity;
    const int m_writesAllowed;
    std::atomic<int> m_writeInProgress{0};
    NEBTimeValue m_lastWriteEnd;
    uint32_t m_openWrites = 0;
    std::atomic<int> m_debugMode{0};
    TRepCacheHolder* m_newest = nullptr;
    std::unique_ptr<NEBThreadMutex> m_cacheMutex;
    std::unique_ptr<NEBThreadMutex> m_mdLock;
    // The entry map: one bucket per entry of capacity, each a chain in insertion order.
    std::vector<TRepCacheHolder*> m_buckets;
    size_t m_entryCount = 0;

    NRTS* m_nrts = nullptr;  // owned, like every list below and its elements
    RWTPtrOrderedVector<TRepObjectType>* m_objectTypes = nullptr;
    RWTPtrOrderedVector<TRepAttrCategory>* m_categories = nullptr;
    RWTPtrOrderedVector<TRepServerLocaleVar>* m_variables = nullptr;
    uint32_t m_codePageId = 0xFFFFFFFFu;
    RWTValOrderedVector<TRepObjectAttr*>* m_sessionConfigAttrs = nullptr;
    RWTValOrderedVector<TRepObjectAttr*>* m_allObjectAttrs = nullptr;
    RWTValOrderedVector<TRepObjectAttr*>* m_taskAttrs = nullptr;
    RWTPtrOrderedVector<TRepObjectType>* m_flatObjectTypes = nullptr;
    RWTPtrSortedVector<TRepCnxSubtype>* m_connectionTypes = nullptr;
    RWTPtrOrderedVector<TRepSessionExtension>* m_extensions = nullptr;
    RWTPtrOrderedVector<TRepDbtyp2Extension>* m_dbtyp2Extns = nullptr;            // the cache's own list
    RWTPtrOrderedVector<TRepositoryInfo>* m_repositoryInfo = nullptr;             // under the metadata lock
    RWTPtrOrderedVector<TRepWidgetType2Extension>* m_widgetType2Extns = nullptr;  // the same
    QvUString m_repoGID;
    QvUString m_repoName;
    uint32_t m_repVersion = 0;
    uint32_t m_repVersion2 = 0;
};

// Holds the metadata lock of a cache for the life of the guard (none for a null cache).
class RAMMDCacheAutoGuard {
  public:
    explicit RAMMDCacheAutoGuard(TRepAgentCache* cache);
    ~RAMMDCacheAutoGuard() { releaseLock(); }
    RAMMDCacheAutoGuard(const RAMMDCacheAutoGuard&) = delete;
    RAMMDCacheAutoGuard& operator=(const RAMMDCacheAutoGuard&) = delete;
    // Releases the lock and forgets the cache; a second call does nothing.
    void releaseLock();

  private:
    TRepAgentCache* m_cache;
};
