#pragma once
// The folder cache interface and the repository cache manager interface. A folder cache holds
// the fetched objects of one folder of one repository; the repository cache manager holds what
// is not bound to a folder (connections, server registrations) and the folder caches. The base
// classes fix the operations every concrete cache shares and give defaults that read straight
// from the repository or report that a concrete cache must supply the operation.
//
// Objects handed out by the getters are borrowed: they stay with the cache that holds them (or,
// for a cache that keeps nothing, with the caller, as the concrete cache documents).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class zostream;
class TRepositoryBase;
class TRepositObject;
class TRepSource;
class TRepDBD;
class TRepTarget;
class TRepTable;
class TRepWidget;
class TMappletWidget;
class TLoaderMapping;
class TRepTask;
class TSessionTask;
class TSessionConfig;
class TRepScheduler;
class TWorkflow;
class TRepConnection;
class TRepServerInfo;
class TRepCube;
class TRepDimension;
class TRepLevelHierarchy;
class TGenericObject;
class TPriKeys;
class TUpdateObjectContext;
class TResultsViewCache;
class RMultiNextSeq;
class TRepositCacheManager;
class TRepVersionProps;
class TTaskInstance;
class TCacheManager;
class TDependency;

// The host's answer to whether a long fetch should stop. The library only calls shouldAbort.
class TCacheAbortHandler {
  public:
    virtual ~TCacheAbortHandler() = default;
    virtual int onAbortRequested(TCacheManager* cache) = 0;
    // 1 stops the deep fetch of a workflow before the given task instance.
    virtual int shouldAbort(TTaskInstance* instance, TCacheManager* cache) = 0;
};

// Switches a repository's current folder for the life of the scope: by-name look-ups and fetches
// read in the current folder, and the folder the caller was in must come back whatever happens.
class TAutoSetResetSubjectId {
  public:
    // repository is not owned and must outlive the guard.
    TAutoSetResetSubjectId(TRepositoryBase* repository, unsigned folderId);
    ~TAutoSetResetSubjectId();
    TAutoSetResetSubjectId(const TAutoSetResetSubjectId&) = delete;
    TAutoSetResetSubjectId& operator=(const TAutoSetResetSubjectId&) = default;

  private:
    unsigned m_savedId = 0;
    TRepositoryBase* m_repository = nullptr;
};

// Object-type numbers the caches dispatch on.
enum eCacheObjectType : unsigned {
    CACHE_SOURCE = 1,
    CACHE_TARGET = 2,
    CACHE_MAPPING = 21,
    CACHE_DBD = 22,
    CACHE_WIDGET = 23,
    CACHE_ALL_TARGETS = 24,
    CACHE_ALL_SOURCES = 25,
    CACHE_CUBE = 30,
    CACHE_DIMENSION = 31,
    CACHE_SERVER = 41,
    CACHE_MAPPLET = 44,
    CACHE_SCHEDULER = 69,
    CACHE_WORKLET = 70,
    CACHE_WORKFLOW = 71,
    CACHE_SESSION_CONFIG = 72,
    CACHE_ALL_TASKS = 82,
};

class TCacheManager {
  public:
    TCacheManager() = default;
    // A copy shares the results-view list of the original, so caches are not copied.
    TCacheManager(const TCacheManager&) = delete;
    TCacheManager& operator=(const TCacheManager&) = delete;

    // ---- virtual operations, in slot order ----
    // Tells every results-view cache still holding this cache to drop it.
    virtual ~TCacheManager();
    // 1 for caches of the same folder of the same repository location.
    virtual int operator==(const TCacheManager& other);
    virtual TRepositoryBase* getRepository() const = 0;
    virtual unsigned getSubjectId() const;
    virtual QvUString getFolderName();
    virtual const QvUString& getRepositoryName() const;
    virtual int isConnected();
    [[nodiscard]] virtual int connect();
    // Not owned.
    virtual TRepositCacheManager* getRepositCacheManager();
    virtual void setRepositCacheManager(TRepositCacheManager* manager);
    // Not owned.
    virtual TCacheAbortHandler* getAbortHandler();
    virtual void setAbortHandler(TCacheAbortHandler* handler);

    // Getters by id take the object id, the version (0 current), a number passed to the fetch,
    // cache-only (never fetch), add (keep what was fetched) and skip-deleted (a held object
    // marked deleted counts as absent).
    virtual TRepositObject* getRepositObject(unsigned objectType, unsigned id, unsigned version,
                                             unsigned extra, int cacheOnly, int addToCache, int skipDeleted,
                                             int deep);
    // The id of the object of that kind and name (0 when none); dbdName is needed for sources.
    virtual unsigned getObjectId(const QvUString& name, unsigned objectType, unsigned subtype,
                                 const QvUString* dbdName);
    // A name that no other object of that kind holds; exceptId is the object being named.
    virtual QvUString getUniqueObjectName(const QvUString& baseName, const QvUString* dbdName,
                                          unsigned objectType, unsigned subtype, unsigned exceptId);
    virtual void getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const;
    virtual TRepSource* getSource(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                  int addToCache, int skipDeleted);
    [[nodiscard]] virtual int getAllSources(RWTPtrSortedVector<TGenericObject>& sources);
    virtual TRepDBD* getDbd(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                            int skipDeleted);
    virtual TRepTarget* getTarget(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                  int addToCache, int skipDeleted);
    [[nodiscard]] virtual int getAllTargets(RWTPtrSortedVector<TGenericObject>& targets);
    virtual TRepWidget* getWidget(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                  int addToCache, int skipDeleted);
    [[nodiscard]] virtual int getAllWidgets(RWTPtrSortedVector<TGenericObject>& widgets);
    virtual TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted);
    virtual TLoaderMapping* getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                               int addToCache, int skipDeleted);
    virtual TMappletWidget* getMapplet(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted);
    virtual TMappletWidget* getMappletFromWidgetId(unsigned widgetId, unsigned version, unsigned extra,
                                                   int cacheOnly, int addToCache, int skipDeleted);
    virtual TMappletWidget* getMappletFromMappingId(unsigned mappingId, unsigned version, unsigned extra,
                                                    int cacheOnly, int addToCache, int skipDeleted);
    virtual TRepTask* getTask(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                              int skipDeleted, int deep);
    virtual TSessionConfig* getSessCfg(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted);
    virtual TRepScheduler* getScheduler(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                        int addToCache, int skipDeleted);
    virtual TWorkflow* getWorkflow(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                   int addToCache, int skipDeleted, int deep);
    virtual TWorkflow* getWorklet(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                  int addToCache, int skipDeleted, int deep);
    virtual TRepConnection* getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted);
    virtual TRepServerInfo* getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted);

    // Id look-ups by name: 0 when none.
    virtual unsigned getSourceId(const QvUString& name, const QvUString& dbdName, int cacheOnly);
    // outName and outDbdName may be null.
    virtual unsigned getSourceIdFromBusinessName(const QvUString& businessName, QvUString* outName,
                                                 QvUString* outDbdName);
    virtual unsigned getTargetId(const QvUString& name, int cacheOnly);
    virtual unsigned getTargetIdFromBusinessName(const QvUString& businessName, QvUString* outName);
    virtual unsigned getWidgetId(const QvUString& name, unsigned widgetType, int cacheOnly);
    virtual unsigned getCubeId(const QvUString& name, int cacheOnly);
    virtual unsigned getDimensionId(const QvUString& name, int cacheOnly);
    virtual TRepLevelHierarchy* getLevelInstance(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                                 int addToCache, int skipDeleted);
    virtual TRepDimension* getDimension(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                        int addToCache, int skipDeleted);
    virtual TRepCube* getCube(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                              int skipDeleted, unsigned cubeOption);
    virtual unsigned getTaskId(const QvUString& name, unsigned taskType, int cacheOnly);
    // The forms with outputs return the repository's status; outName may be null.
    [[nodiscard]] virtual int getTaskId(const QvUString& name, unsigned taskType, unsigned& id,
                                        unsigned& version, unsigned& extra, QvUString* outName, int flag);
    virtual unsigned getSessCfgId(const QvUString& name, int cacheOnly);
    [[nodiscard]] virtual int getSessCfgId(const QvUString& name, unsigned& id, unsigned& version,
                                           unsigned& extra, QvUString* outName);
    virtual unsigned getSchedulerId(const QvUString& name, int cacheOnly);
    [[nodiscard]] virtual int getSchedulerId(const QvUString& name, unsigned& id, unsigned& version,
                                             unsigned& extra, QvUString* outName);
    virtual unsigned getWorkflowId(const QvUString& name, int cacheOnly);
    [[nodiscard]] virtual int getWorkflowId(const QvUString& name, unsigned& id, unsigned& version,
                                            unsigned& extra, QvUString* outName);
    virtual unsigned getWorkletId(const QvUString& name, int cacheOnly);
    [[nodiscard]] virtual int getWorkletId(const QvUString& name, unsigned& id, unsigned& version,
                                           unsigned& extra, QvUString* outName);
    virtual unsigned getDefaultSessionConfigId();
    [[nodiscard]] virtual int getDefaultSessionConfigId(unsigned& id, unsigned& version, unsigned& extra);
    // Mappings and mapplets are looked up in folderId; the repository's current folder is
    // restored afterwards.
    virtual unsigned getMappingId(const QvUString& name, unsigned folderId, int cacheOnly);
    [[nodiscard]] virtual int getMappingId(const QvUString& name, unsigned& id, unsigned& version,
                                           unsigned& extra, QvUString* outName, unsigned folderId);
    virtual unsigned getMappletId(const QvUString& name, unsigned folderId, int cacheOnly);
    [[nodiscard]] virtual int getMappletId(const QvUString& name, unsigned& id, unsigned& version,
                                           unsigned& extra, QvUString* outName, unsigned folderId);
    // Appends borrowed sessions; returns the vector's entry count.
    virtual int getSessionsForMapping(RWTPtrOrderedVector<TSessionTask>& sessions, unsigned mappingId);
    virtual unsigned getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly);
    virtual unsigned getServerId(const QvUString& name, int cacheOnly);

    // The object a shortcut refers to.
    virtual TRepSource* getSourceFromShortcutId(unsigned shortcutId);
    virtual TRepTarget* getTargetFromShortcutId(unsigned shortcutId);
    virtual TRepWidget* getWidgetFromShortcutId(unsigned shortcutId);
    virtual TMappletWidget* getMappletFromShortcutId(unsigned shortcutId);
    virtual TLoaderMapping* getMappingFromShortcutId(unsigned shortcutId);
    virtual TRepTask* getTaskFromShortcutId(unsigned shortcutId);
    virtual TWorkflow* getWorkletFromShortcutId(unsigned shortcutId);
    virtual TWorkflow* getWorkflowFromShortcutId(unsigned shortcutId);
    virtual void deleteShortcutToTask(TRepTask* task);
    virtual void deleteShortcutToWorklet(TWorkflow* worklet);
    virtual void deleteShortcutToWorkflow(TWorkflow* workflow);

    // Renaming in place: 1 when the name changed, else 0.
    virtual int makeNameUnique(TLoaderMapping* mapping);
    // Also renames the business name of sources and targets, with a line to log (may be null)
    // when it changes.
    virtual int makeNameUnique(TRepTable* table, zostream* log);
    virtual int makeTaskNameUnique(TRepTask* task);
    virtual int makeSessCfgNameUnique(TSessionConfig* config);
    virtual int makeSchedulerNameUnique(TRepScheduler* scheduler);
    virtual int makeWorkflowNameUnique(TWorkflow* workflow);
    virtual int makeWorkletNameUnique(TWorkflow* worklet);
    virtual int makeConnectionNameUnique(TRepConnection* connection);
    virtual int makeServerNameUnique(TRepServerInfo* server);
    virtual unsigned isNameUsed(TRepositObject* object);
    virtual void setFetchingMapping(int fetching);
    virtual QvUString getUniqueSourceName(const QvUString& baseName, const QvUString* dbdName,
                                          unsigned exceptId);
    virtual QvUString getUniqueTargetName(const QvUString& baseName, unsigned exceptId);
    virtual QvUString getUniqueWidgetName(const QvUString& baseName, unsigned widgetType, unsigned exceptId);
    virtual QvUString getUniqueMappingName(const QvUString& baseName, unsigned exceptId);
    virtual QvUString getUniqueTaskName(const QvUString& baseName, unsigned taskType, unsigned exceptId);
    virtual QvUString getUniqueWorkletName(const QvUString& baseName, unsigned exceptId);
    virtual QvUString getUniqueWorkflowName(const QvUString& baseName, unsigned exceptId);
    virtual QvUString getUniqueSessCfgName(const QvUString& baseName, unsigned exceptId);
    virtual QvUString getUniqueSchedulerName(const QvUString& baseName, unsigned exceptId);

    // Adding hands the object to the cache; removing takes it back out.
    [[nodiscard]] virtual int addSource(TRepSource* source);
    [[nodiscard]] virtual int addTarget(TRepTarget* target);
    [[nodiscard]] virtual int addWidget(TRepWidget* widget);
    [[nodiscard]] virtual int addMapping(TLoaderMapping* mapping);
    [[nodiscard]] virtual int addMapplet(TMappletWidget* mapplet);
    [[nodiscard]] virtual int addTask(TRepTask* task);
    [[nodiscard]] virtual int addSessionConfig(TSessionConfig* config);
    [[nodiscard]] virtual int addScheduler(TRepScheduler* scheduler);
    [[nodiscard]] virtual int addWorkflow(TWorkflow* workflow);
    [[nodiscard]] virtual int addWorklet(TWorkflow* worklet);
    [[nodiscard]] virtual int addConnection(TRepConnection* connection);
    [[nodiscard]] virtual int addServer(TRepServerInfo* server);
    virtual int removeSource(TRepSource* source);
    virtual int removeTarget(TRepTarget* target);
    virtual int removeWidget(TRepWidget* widget);
    virtual int removeMapping(TLoaderMapping* mapping);
    virtual int removeMapplet(TMappletWidget* mapplet);
    virtual int removeTask(TRepTask* task);
    virtual int removeSessionConfig(TSessionConfig* config);
    virtual int removeScheduler(TRepScheduler* scheduler);
    virtual int removeWorkflow(TWorkflow* workflow);
    virtual int removeWorklet(TWorkflow* worklet);
    virtual int removeConnection(TRepConnection* connection);
    virtual int removeServer(TRepServerInfo* server);

    // 1 when the logged-in user may not write in the repository's current folder.
    virtual int isReadOnly();
    // 1 when isReadOnly: the operation on what is then refused, and the repository's error
    // (getError) names the folder, the user and the right that is missing. 0 without a
    // repository or user to decide for.
    int refusesWriteIn(const QvUString& operation, const QvUString& what);
    // Before an object is edited: 1 when it may be edited, else 0.
    [[nodiscard]] virtual int writeIntentLock(TRepositObject* object);
    [[nodiscard]] virtual int writeIntentUnlock(TRepositObject* object);
    // 0 or -1.
    [[nodiscard]] virtual int getNextSequence(const char* sequenceName, unsigned* firstValue, unsigned count);
    [[nodiscard]] virtual int getNextSequences(RWTPtrOrderedVector<RMultiNextSeq>& requests);
    [[nodiscard]] virtual int synchronize(const TUpdateObjectContext* context);
    // The cached workflow or worklet whose lock governs a non-reusable worklet (null for a
    // reusable one, or when the parent is not cached). worklets is not used here.
    virtual TWorkflow* getLockableObject(TWorkflow* workflow, RWTValOrderedVector<TWorkflow*>& worklets);
    virtual int isCheckedOut(unsigned id, unsigned version);
    // 1 on success, 0 on failure.
    [[nodiscard]] virtual int readLock(TRepositObject* object);
    [[nodiscard]] virtual int readUnlock(TRepositObject* object);
    [[nodiscard]] virtual int writeLock(TRepositObject* object);
    [[nodiscard]] virtual int writeUnlock(TRepositObject* object);
    virtual int executeLock(TRepositObject* object);
    virtual int executeUnlock(TRepositObject* object);
    // 1 when some held object needs saving; 0 for a read-only folder.
    virtual int isModified();
    // Appends the objects to save (borrowed), in save order; returns their count.
    virtual int getAllModifiedObjects(RWTValOrderedVector<TRepositObject*>& objects);
    // Saves the changed objects; log may be null; flags are the save options. The save's status.
    [[nodiscard]] virtual int saveModifiedData(zostream* log, unsigned flags);
    // Marks invalid the valid held workflows that run the task. 0.
    virtual int invalidateWorkflowsWithTask(const TRepTask* task);
    virtual int isOpenInClientTool(const TRepositObject* object) const;
    virtual void refresh();
    virtual void syncMappingIfOpen(const TLoaderMapping* mapping, RWTValOrderedVector<TRepTable*>& tables,
                                   int flag);
    virtual void syncWorkflowDependenciesIfOpen(const TWorkflow* workflow);
    virtual void getAllWorkletsMadeReusable(RWTPtrOrderedVector<TRepTask>& worklets);
    virtual int fixTaskParentIdOnFetch(TRepTask* task);
    virtual int lockIfCheckedOut(TRepositObject* object);
    // The lists take the repository's form of these look-ups; entries belong to the caller.
    [[nodiscard]] virtual int findFKSourceDependencies(TRepSource* source,
                                                       RWTPtrOrderedVector<TGenericObject>& dependents);
    [[nodiscard]] virtual int findFKTargetDependencies(TRepTarget* target,
                                                       RWTPtrOrderedVector<TGenericObject>& dependents);
    // The dependency-record form, for a dependency analysis: fills records with new records (the
    // caller's, of record's class) of the tables the source or target of record refers to through
    // foreign keys. 0, or non-zero when the cache cannot list them, as this base cannot.
    [[nodiscard]] virtual int findFKSourceDependencies(TDependency* record,
                                                       RWTPtrOrderedVector<TDependency>& records, int flag);
    [[nodiscard]] virtual int findFKTargetDependencies(TDependency* record,
                                                       RWTPtrOrderedVector<TDependency>& records, int flag);
    // The key records of the folder's tables, one per table in table-id order; the records in keys
    // are the caller's. A cache-only request of this base has nothing to add: 0.
    [[nodiscard]] virtual int getAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId,
                                                  int cacheOnly);
    [[nodiscard]] virtual int getAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned folderId,
                                                  int cacheOnly);
    // Appended after the interface's own operations, so that their order stays as it is.
    // The object's id, name, business name or shortcut may have changed in memory (a save gave it
    // its ids, a rename a new name): a cache that indexes its objects by those keys re-keys it.
    // Nothing by default.
    virtual void objectKeysChanged(TRepositObject* object);
    // A held object that changed, with its place in the order getAllObjects (type 0) lists the
    // held objects.
    struct TChangedObject {
        uint64_t place;
        TRepositObject* object;
    };
    // A cache that follows what changes in the objects it holds moves into changed the held
    // objects that changed since the last call, each with its place, and answers 1; a save then
    // looks at these alone, and hands back through keepChangedObject those that may still need a
    // save later (new, locked, force-save or modified). The base follows nothing and answers 0: a
    // save looks at every held object.
    [[nodiscard]] virtual int takeChangedObjects(std::vector<TChangedObject>& changed);
    virtual void keepChangedObject(TRepositObject* object);

    // ---- non-virtual members ----
    // The results-view caches holding this cache; they are told when it goes. Not owned.
    void addRVCacheReference(TResultsViewCache* cache);
    void removeRVCacheReference(TResultsViewCache* cache);
    // A business name that no source (isSource non-zero) or target holds.
    QvUString getUniqueBusinessName(const QvUString& baseName, int isSource);
    // The version records of the non-reusable worklets of a workflow or reusable worklet, as the
    // repository holds them, corrected by what this cache has changed; the records belong to the
    // caller. compareVersion (0 for none) is the version to read instead. 0 or -1.
    [[nodiscard]] int getNRWletForDiff(unsigned parentId, unsigned version,
                                       RWTPtrOrderedVector<TRepVersionProps>& list, unsigned compareVersion);
    // Tells the held non-reusable worklets of a reusable workflow or worklet whether their parent
    // is locked.
    void propagateLockToFetchedChildren(TWorkflow* workflow, int locked);
    // The workflow or worklet of that id, from the cache or fetched into it (then the cache's);
    // deep completes its contents. Null when it cannot be had, when deep cannot complete it, or
    // when the cache does not take the one fetched.
    TWorkflow* fetchWorkflowWorklet(unsigned id, unsigned version, int deep);

    // Object kinds: 1 or 0.
    static int isTaskType(unsigned objectType);
    static int isWidgetType(unsigned objectType);
    static int isConnectionType(unsigned objectType);

    // Lock functions shared by every cache. A new object is locked and unlocked locally only.
    // readLockStatic and executeLockStatic show lock failures -1 and -4 to the user.
    [[nodiscard]] static int readLockStatic(TRepositObject* object);
    [[nodiscard]] static int readUnlockStatic(TRepositObject* object);
    // A status: 0 locked (or already locked), -5..-1 the failure.
    [[nodiscard]] static int writeLockStatic(TRepositObject* object);
    // A status: the unlock's result, -1 without a write lock.
    [[nodiscard]] static int writeUnlockStatic(TRepositObject* object);
    static int executeLockStatic(TRepositObject* object);
    static int executeUnlockStatic(TRepositObject* object);

    // Limit of the unique-name searches: a look-up that keeps answering "taken" must not spin.
    static constexpr unsigned kMaxUniqueNameTries = 100000;
    // Generated names are shorter than this.
    static constexpr size_t kMaxGeneratedNameLength = 80;

  protected:
    // The repository-level manager makes connection and server names unique by the same search.
    friend class TRepositCacheManager;

    void resetRVCacheList();
    // Clears the object's read and write lock bits without asking the host: for locks already
    // handed back in one request.
    static void forgetLocks(TRepositObject* object);

    // The unique-name search. lookup answers the id holding a candidate (0 when free); a
    // candidate held by exceptId is free. tries receives the count of numbers tried plus one
    // (1 when the wanted name was free). Gives an empty name, reported, when the limit is reached.
    using NameLookup = std::function<unsigned(const QvUString& candidate)>;
    static QvUString uniqueName(const QvUString& baseName, unsigned exceptId, const NameLookup& lookup,
                                unsigned& tries);
    // The common rename: name receives the unique form of its current value; 1 when a number was
    // added, 0 when it kept its value, -1 (reported, name unchanged) when the search failed.
    [[nodiscard]] static int renameUnique(QvUString& name, unsigned ownId, const NameLookup& lookup);
    // The object, or null when a particular version was asked for and it holds another.
    static TRepositObject* keepVersion(TRepositObject* object, unsigned version);

  private:
    // The repository-level cache that answers for connections and servers: the one this cache
    // belongs to, or for a cache opened on its own one of its own, made on first use.
    TRepositCacheManager* repositoryLevelCache();

    std::unique_ptr<RWTValOrderedVector<TResultsViewCache*>> m_rvCaches;  // caches not owned
    std::unique_ptr<TRepositCacheManager> m_ownRepositoryLevel;
};

class TRepositCacheManager {
  public:
    TRepositCacheManager() = default;
    TRepositCacheManager(const TRepositCacheManager&) = default;
    TRepositCacheManager& operator=(const TRepositCacheManager&) = default;

    // ---- virtual operations, in slot order ----
    virtual ~TRepositCacheManager();
    virtual TRepositoryBase* getRepository() const = 0;
    // Fetched objects are handed to the caller when the manager keeps nothing.
    virtual TRepConnection* getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted);
    virtual TRepServerInfo* getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted);
    virtual unsigned getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly);
    virtual unsigned getServerId(const QvUString& name, int cacheOnly);
    // 1 when the name changed.
    virtual int makeConnectionNameUnique(TRepConnection* connection);
    virtual int makeServerNameUnique(TRepServerInfo* server);
    [[nodiscard]] virtual int addConnection(TRepConnection* connection);
    [[nodiscard]] virtual int addServer(TRepServerInfo* server);
    [[nodiscard]] virtual int readLock(TRepositObject* object);
    [[nodiscard]] virtual int readUnlock(TRepositObject* object);
    [[nodiscard]] virtual int writeLock(TRepositObject* object);
    [[nodiscard]] virtual int writeUnlock(TRepositObject* object);
    virtual int executeLock(TRepositObject* object);
    virtual int executeUnlock(TRepositObject* object);
    // 0 on success, -1 on failure; the entries belong to the caller.
    [[nodiscard]] virtual int listConnections(RWTPtrOrderedVector<TGenericObject>& connections,
                                              unsigned connectionType, int connectionSubtype);
    virtual TRepConnection* createNewConnection(unsigned connectionType, unsigned connectionSubtype);
    virtual TRepServerInfo* createNewServer();
    // 1 on success, -1 on failure; every entry is marked as a server object.
    [[nodiscard]] virtual int listServers(RWTPtrOrderedVector<TGenericObject>& servers);
    virtual void updateAllViews(TUpdateObjectContext* context);
    [[nodiscard]] virtual int saveToRepository(TRepServerInfo* server, zostream* log);
    [[nodiscard]] virtual int saveToRepository(TRepConnection* connection, zostream* log);
    virtual TCacheManager* getFolderCache(unsigned folderId, int create, TRepositoryBase* repository);
    virtual const RWTPtrOrderedVector<TCacheManager>* getFolderCaches();
};

// Draws count consecutive values of the named sequence through the cache manager when one is
// given, else straight from the repository: 0 with the first value in first, or -1 with first
// left as it was (also when neither is given).
[[nodiscard]] int drawSequence(TCacheManager* cacheManager, TRepositoryBase* repository, const char* sequence,
                               unsigned count, uint32_t& first);
