#pragma once
// A cache manager for clients that import workflow objects: it holds the tasks, session
// configurations, schedulers, workflows and worklets being imported, finds them by id and name,
// and hands out ids from process-wide counters without asking the repository. Mappings,
// connections and servers are the target folder's cache's.

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/collections/rwtordvec.h"

class TImpCacheManager : public TCacheManager {
  public:
    // Both borrowed; either may be null and set later.
    explicit TImpCacheManager(TCacheManager* targetCache = nullptr, TRepositoryBase* repository = nullptr);
    // Deletes every object it holds and every object on its deleted list.
    ~TImpCacheManager() override;

    void setTargetCacheMgr(TCacheManager* targetCache) { m_target = targetCache; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }

    TRepositoryBase* getRepository() const override { return m_repository; }
    int isConnected() override { return 1; }
    // Type 0 lists every kind, 82 every task.
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const override;
    TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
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
    // Held objects only, the last added first; 0 when none.
    unsigned getTaskId(const QvUString& name, unsigned taskType, int cacheOnly) override;
    unsigned getSessCfgId(const QvUString& name, int cacheOnly) override;
    unsigned getSchedulerId(const QvUString& name, int cacheOnly) override;
    unsigned getWorkflowId(const QvUString& name, int cacheOnly) override;
    unsigned getWorkletId(const QvUString& name, int cacheOnly) override;
    // Makes the default configuration when the manager holds none; 0 when it holds some but none
    // is the default.
    unsigned getDefaultSessionConfigId() override;
    unsigned getMappingId(const QvUString& name, unsigned folderId, int cacheOnly) override;
    unsigned getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) override;
    unsigned getServerId(const QvUString& name, int cacheOnly) override;
    // Unlike the other renaming operations this one answers 1 when the name stayed and 0 when it
    // changed, and does not mark the configuration modified; its callers test it that way.
    int makeSessCfgNameUnique(TSessionConfig* config) override;
    QvUString getUniqueSessCfgName(const QvUString& baseName, unsigned exceptId) override;
    // 0 when the object is held afterwards (the manager owns it), -1 when refused.
    [[nodiscard]] int addTask(TRepTask* task) override;
    [[nodiscard]] int addSessionConfig(TSessionConfig* config) override;
    [[nodiscard]] int addScheduler(TRepScheduler* scheduler) override;
    [[nodiscard]] int addWorkflow(TWorkflow* workflow) override;
    [[nodiscard]] int addWorklet(TWorkflow* worklet) override;
    // count ids of the named sequence into firstValue[0 .. count - 1], from counters shared by
    // every manager of the process.
    [[nodiscard]] int getNextSequence(const char* sequenceName, unsigned* firstValue,
                                      unsigned count) override;

    // The manager takes an object it does not hold already. 0.
    int addToDeletedList(TRepositObject* object);

  private:
    RWTValOrderedVector<TRepTask*> m_tasks{64};
    RWTValOrderedVector<TSessionConfig*> m_configs{64};
    RWTValOrderedVector<TRepScheduler*> m_schedulers{64};
    RWTValOrderedVector<TWorkflow*> m_workflows{64};
    RWTValOrderedVector<TWorkflow*> m_worklets{64};
    RWTValOrderedVector<TRepositObject*> m_deleted{64};
    TCacheManager* m_target;        // borrowed
    TRepositoryBase* m_repository;  // borrowed
};
