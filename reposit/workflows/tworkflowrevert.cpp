// Reverting a workflow to its saved version, with the tasks, scheduler, e-mail task and session
// configurations that belong to it; whether anything needs reverting; the marks a never-saved
// workflow's tasks take; and the dependents a workflow lists.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/revertscope.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/export/trevmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

enum : unsigned {
    kTwrevertReplaceFailed = 103,
    kTwrevertNeverSaved = 121,
    kTwrevertFetchFailed = 122,
    kTwrevertNameUsed = 123,
    kTwrevertGraphFailed = 124,
    kTwrevertNoLongerReusable = 130,
    kTwrevertNowNew = 131,
    kTwrevertUnchanged = 139,
    kTwrevertNowNewTemporary = 141,
};

constexpr uint32_t kTwrevertNoConfirm = 0x1;
constexpr uint32_t kTwrevertAsChild = 0x2;
constexpr uint32_t kTwrevertSilent = 0x8;
constexpr uint32_t kTwrevertEventsByIdKeepInPlace = 0x6;
constexpr uint32_t kTwrevertSchedulerType = 69;
constexpr uint32_t kTwrevertEmailType = 65;
constexpr uint32_t kTwrevertSessionConfigType = 72;
constexpr uint32_t kTwrevertSessionType = 68;
constexpr int kTwrevertShortcutMode = 1;
// The update kind of session configurations.
constexpr uint32_t kTwrevertUpdateConfigs = 0x4;

// Dependency filter bits a workflow honours.
enum : uint32_t {
    kDepServer = 0x100,
    kDepScheduler = 0x200,
    kDepEmail = 0x400,
    kDepTasks = 0x800,
    kDepInstances = 0x1000,
    kDepSessionInstances = 0x40000,
    kDepNoSessionTasks = 0x80000,
};

std::unique_ptr<TDependency> twrevertRecord(TRepositObject* object) {
    return std::unique_ptr<TDependency>(
        TDependency::createDependencyFromObject(object, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
}

TGraphNode* twrevertNode(TDepGraph* graph, TRepositObject* object) {
    if (graph == nullptr) return nullptr;
    std::unique_ptr<TDependency> record = twrevertRecord(object);
    return record != nullptr ? graph->findNode(record.get()) : nullptr;
}

uint64_t twrevertTaskKey(uint32_t id, uint32_t type) {
    return (uint64_t(type) << 32) | id;
}

TDepObject* twrevertRecorded(const TGraphNode* node) {
    return node != nullptr ? dynamic_cast<TDepObject*>(node->getObject()) : nullptr;
}

// Reverts a child the saved workflow names: 0 when it needed reverting and its revert failed.
[[nodiscard]] int twrevertChild(TRevertManager* manager, TRepositObject* child) {
    const int needed = child->doRevert(manager, 0, 0);
    if (child->revert(manager, kTwrevertAsChild) == 0) return 1;
    return needed != 0 && manager->isRevertedObject(child) == 0 ? 0 : 1;
}

// The session configuration that a session instance's configuration component refers to; null for
// any other instance or a session instance without one.
TSessionConfig* twrevertSessionConfig(TTaskInstance* instance) {
    auto* session = dynamic_cast<TSessionInstance*>(instance);
    TComponentInstance* component = session != nullptr ? session->getSessionConfigComponent() : nullptr;
    if (component == nullptr) return nullptr;
    auto* configComponent = dynamic_cast<TConfigInstance*>(component);
    if (!QVASSERT(configComponent != nullptr)) return nullptr;
    TSessionConfig* config = configComponent->getConfig();
    QVASSERT(config != nullptr);
    return config;
}

// The tasks the session instances' components of a workflow run.
std::unordered_set<const TRepositObject*> twrevertComponentTasks(TWorkflow& workflow) {
    std::unordered_set<const TRepositObject*> runs;
    for (TTaskInstance* instance : workflow.getTaskInstances())
        if (auto* session = dynamic_cast<TSessionInstance*>(instance))
            for (const TComponentInstance* component : session->getComponents())
                if (component != nullptr && component->isSessionConfig() == 0 &&
                    component->getRefObject() != nullptr)
                    runs.insert(component->getRefObject());
    return runs;
}

// A fetched saved version: detached from what the cache owns and from whatever the reverted
// workflow's session instances now run, then destroyed with the tasks of its own nobody else runs.
struct TwrevertSavedDeleter {
    TWorkflow* reverted = nullptr;
    void operator()(TWorkflow* saved) const {
        if (saved == nullptr) return;
        if (reverted != nullptr) {
            const std::unordered_set<const TRepositObject*> runs = twrevertComponentTasks(*reverted);
            for (TTaskInstance* instance : saved->getTaskInstances())
                if (auto* session = dynamic_cast<TSessionInstance*>(instance))
                    for (TComponentInstance* component : session->getComponents())
                        if (component != nullptr && component->isSessionConfig() == 0 &&
                            runs.count(component->getRefObject()) != 0)
                            (void)component->setRefObject(nullptr);
        }
        saved->clearChildrenAfterRevert();
        delete saved;
    }
};
using TwrevertSaved = std::unique_ptr<TWorkflow, TwrevertSavedDeleter>;

}  // namespace

int TWorkflow::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(getRepository() != nullptr)) return -1;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) {
        manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return -1;
    }
    TRepositoryBase* repository = getRepository();
    const bool asChild = (flags & kTwrevertAsChild) != 0;
    const bool silent = (flags & kTwrevertSilent) != 0;
    if (!asChild && repository->taskExists(m_taskId, 0, 0) == 0) {
        // Never saved (or deleted by someone else): it stays, as a new workflow.
        if (!silent) manager->reportError(kTwrevertNeverSaved, m_name);
        // Reverting does not depend on the host giving the locks back.
        (void)cache->writeUnlock(this);
        (void)cache->readUnlock(this);
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        markNonReusableTasksNew();
        if (!silent) manager->reportError(isTemporary() ? kTwrevertNowNewTemporary : kTwrevertNowNew, m_name);
        return -1;
    }

    TDepGraph* graph = manager->getDepGraph();
    if (!QVASSERT(graph != nullptr)) return -1;
    std::unique_ptr<TDependency> record = twrevertRecord(this);
    if (!QVASSERT(record != nullptr)) return -1;
    record->setIsNewVersion(0);
    if (!asChild) {
        if (buildRevertGraph(repository, graph, record) != 0) {
            manager->reportError(kTwrevertGraphFailed, m_name);
            return -1;
        }
    }
    TDepObject* recorded = twrevertRecorded(twrevertNode(graph, this));
    QVASSERT(recorded != nullptr);
    const uint32_t lastSaved = recorded != nullptr ? recorded->getUTCLastSaved() : 0;
    if (doRevert(manager, 0, lastSaved) == 0 && doRevertChildren(manager, graph, 0) == 0) return -1;
    if ((flags & (kTwrevertNoConfirm | kTwrevertAsChild)) == 0 &&
        manager->confirmRevert(getTaskType(), m_name) == 0)
        return -1;
    manager->fixUIBeforeRevert(this);
    if (m_isFetched != 0 && revertChildren(manager, graph, flags | kTwrevertAsChild) != 0) return -1;

    TRepositObject* fetched = nullptr;
    int result = 0;
    {
        void* held = repository->getCacheManager();
        repository->setCacheManager(nullptr);
        result = repository->fetchTask(getSubjectId(1), m_taskId, 0, 0, fetched, kTwrevertShortcutMode);
        repository->setCacheManager(held);
    }
    TwrevertSaved saved(dynamic_cast<TWorkflow*>(fetched), TwrevertSavedDeleter{this});
    if (saved == nullptr) delete fetched;
    if (result != 0 || saved == nullptr) {
        manager->reportError(kTwrevertFetchFailed, m_name);
        return -1;
    }
    // A scheduler or e-mail task the saved version brings that the cache does not hold is a copy
    // of its own (a host that keeps workflows whole hands them over): it goes with the saved
    // version, which only lets go of the cache's.
    saved->borrowWhatCacheHolds(cache);
    std::unique_ptr<TRepScheduler> savedOwnScheduler(
        (saved->m_borrowed & kBorrowsScheduler) == 0 ? saved->m_scheduler : nullptr);
    std::unique_ptr<TRepTask> savedOwnEmail((saved->m_borrowed & kBorrowsEmailTask) == 0 ? saved->m_emailTask
                                                                                         : nullptr);
    saved->m_borrowed |= kBorrowsScheduler | kBorrowsEmailTask;
    auto nameTaken = [&] { return saved->isReusable() != 0 && cache->isNameUsed(saved.get()) != 0; };
    if (nameTaken()) {
        manager->reportError(kTwrevertNameUsed, m_name);
        return -1;
    }
    if (isReusable() != 0 && saved->isReusable() == 0) {
        manager->reportError(kTwrevertNoLongerReusable, m_name);
        return -1;
    }
    // The saved version's instances run the tasks this workflow just took back, or the cache's
    // reusable ones, as this workflow's do; the copies of its own it was read with (a host that
    // keeps workflows whole hands them over, and so does a fetch outside the cache) go now. Its
    // task list then only borrows this workflow's.
    auto runSavedOnHeldTasks = [this, cache](TWorkflow* from) {
        std::unordered_map<uint64_t, TRepTask*> held;
        held.reserve(m_tasks.entries());
        for (TRepTask* task : m_tasks)
            if (task != nullptr) held.emplace(twrevertTaskKey(task->getTaskId(), task->getTaskType()), task);
        const std::unordered_set<const TRepTask*> ours(m_tasks.begin(), m_tasks.end());
        TaskList copies(from->m_tasks.entries() + 1);
        std::unordered_map<uint64_t, TRepTask*> ownCopies;
        for (TRepTask* task : from->m_tasks) {
            if (task == nullptr || ours.count(task) != 0) continue;
            copies.append(task);
            if (task->isReusable() == 0)
                ownCopies.emplace(twrevertTaskKey(task->getTaskId(), task->getTaskType()), task);
        }
        from->m_tasks.clear();
        for (TRepTask* task : m_tasks) from->m_tasks.append(task);
        std::unordered_set<TRepTask*> adopted;
        bool ran = true;
        for (TTaskInstance* instance : from->m_taskInstances) {
            if (instance == nullptr) continue;
            const uint64_t key = twrevertTaskKey(instance->getTaskId(), instance->getTaskType());
            auto found = held.find(key);
            TRepTask* task = found != held.end() ? found->second : nullptr;
            if (task == nullptr) {
                // A task of the saved version's own that this workflow no longer holds (a replace
                // set it aside, and it stays so until the workflow goes): the saved version's copy
                // becomes this workflow's own. The cache holds no workflow's own task.
                if (auto copy = ownCopies.find(key); copy != ownCopies.end()) {
                    task = copy->second;
                    ownCopies.erase(copy);
                    adopted.insert(task);
                    m_tasks.append(task);
                    from->m_tasks.append(task);
                    held.emplace(key, task);
                } else {
                    task = instance->getTaskType() == kWorklet
                               ? cache->getWorklet(instance->getTaskId(), 0, 0, 0, 1, 0, 0)
                               : cache->getTask(instance->getTaskId(), 0, 0, 0, 1, 0, 0);
                    // Another workflow's own task is not one to run.
                    if (task != nullptr && task->isReusable() == 0) task = nullptr;
                }
            }
            if (task == nullptr) {
                ran = false;
                break;
            }
            instance->setTask(task);
        }
        if (!ran) {
            // Whatever an instance still runs is let go of before the copies go, those taken over
            // as well.
            from->clearChildrenAfterRevert();
            for (TRepTask* task : adopted) (void)m_tasks.remove(task);
            adopted.clear();
        }
        for (TRepTask* task : copies)
            if (adopted.count(task) == 0) delete task;
        return ran;
    };
    if (m_isFetched == 0) {
        // A workflow held as its header takes back its header alone, whatever the host hands
        // over; the scheduler and e-mail task the saved version names are reverted below.
        TRepScheduler* scheduler = saved->m_scheduler;
        TRepTask* email = saved->m_emailTask;
        const int borrowed = saved->m_borrowed & (kBorrowsScheduler | kBorrowsEmailTask);
        saved->m_scheduler = nullptr;
        saved->m_emailTask = nullptr;
        saved->clearDeepFetchedInfo();
        saved->m_scheduler = scheduler;
        saved->m_emailTask = email;
        saved->m_borrowed = (saved->m_borrowed & ~(kBorrowsScheduler | kBorrowsEmailTask)) | borrowed;
        saved->m_isFetched = 0;
    } else {
        // A host that keeps the workflow whole hands it over complete, with its own tasks.
        if (saved->m_isFetched == 0) {
            // The saved version finds its tasks among this workflow's; it only borrows them.
            for (TRepTask* task : m_tasks) saved->m_tasks.append(task);
            if (saved->deepFetch(0) != 0) {
                manager->reportError(kTwrevertFetchFailed, m_name);
                return -1;
            }
        }
        if (!runSavedOnHeldTasks(saved.get())) {
            manager->reportError(kTwrevertFetchFailed, m_name);
            return -1;
        }
        // This workflow's instances in one table instead of a walk of them for each saved one.
        const std::unordered_map<uint32_t, TTaskInstance*> ownById = instancesById();
        for (TTaskInstance* instance : saved->m_taskInstances) {
            if (instance == nullptr) continue;
            const auto found = ownById.find(instance->getObjectId());
            const TTaskInstance* own = found != ownById.end() ? found->second : nullptr;
            const TRepTask* task = instance->getTask();
            const bool wanted =
                own != nullptr ? own->isFetched() != 0 : (task != nullptr && task->isFetched() != 0);
            if (wanted && instance->deepFetch() != 0) {
                manager->reportError(kTwrevertFetchFailed, m_name);
                return -1;
            }
        }
    }
    manager->fixUIAfterRevert(this, saved.get());
    if (nameTaken()) {
        manager->reportError(kTwrevertNameUsed, m_name);
        return -1;
    }

    TCopyGraph copyGraph(repository, repository, nullptr);
    TDeepCopy engine;
    engine.setCopyStateManager(new TRevertStateManager(&copyGraph, 0));
    engine.setSourceRepository(repository);
    engine.setTargetRepository(repository);
    if (copyGraph.addObject(saved.get(), 0) == 0) {
        manager->reportError(kTwrevertGraphFailed, m_name);
        return -1;
    }
    copyGraph.buildGraphHash();

    engine.initCopy();
    saved->setCacheManager(cache);
    // A scheduler or e-mail task the workflow runs that the cache holds (reusable or not: a workflow
    // held in a folder cache runs the cache's) is the cache's: the replace below lets go of it
    // without freeing it.
    borrowWhatCacheHolds(cache);
    // A saved version read on its own names its reusable scheduler by id alone.
    TRepScheduler* savedScheduler = saved->m_scheduler;
    if (savedScheduler == nullptr && saved->m_schedulerId != 0)
        savedScheduler = cache->getScheduler(saved->m_schedulerId, 0, 0, 0, 1, 0);
    const bool wasParentLocked = isLocked() != 0 || isParentLocked() != 0;
    const bool done =
        TDeepCopy::replaceObject(saved.get(), this, kTwrevertEventsByIdKeepInPlace, &engine, 0) != 0 &&
        revertScheduler(manager, cache, savedScheduler) != 0 &&
        revertEMail(manager, cache, saved->m_emailTask) != 0 && revertSessionConfigurations(manager) != 0;
    if (!done) {
        manager->reportError(kTwrevertReplaceFailed, m_name);
        return -1;
    }
    setLastSaved(saved->getLastSaved());
    const int savedModified = saved->isModified() != 0 ? 1 : 0;
    clearStatus();
    setModified(savedModified);
    if (wasParentLocked) setParentLocked(1);
    saved.reset();
    manager->setRevertedObject(this);
    return 0;
}

int TWorkflow::revertChildren(TRevertManager* manager, TDepGraph* graph, uint32_t flags) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(graph != nullptr) || !QVASSERT(getRepository() != nullptr))
        return 0;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return 0;
    TGraphNode* node = twrevertNode(graph, this);
    if (!QVASSERT(node != nullptr)) return 0;
    TaskList kept(m_tasks.entries() + 1);
    for (TRepTask* task : m_tasks) kept.append(task);
    const std::unordered_set<const TRepTask*> owned(kept.begin(), kept.end());
    // The workflow's own tasks, those it holds and those a replace set aside, are taken back in
    // place: fetched through the cache, one would be held there as well as by the workflow.
    std::unordered_map<uint64_t, TRepTask*> ownByKey;
    ownByKey.reserve(kept.entries() + m_retired.entries());
    for (TRepTask* task : kept)
        if (task != nullptr && task->isReusable() == 0)
            ownByKey.emplace(twrevertTaskKey(task->getTaskId(), task->getTaskType()), task);
    std::unordered_set<const TRepTask*> retired;
    for (TRepositObject* object : m_retired)
        if (auto* task = dynamic_cast<TRepTask*>(object); task != nullptr && task->isReusable() == 0)
            if (ownByKey.emplace(twrevertTaskKey(task->getTaskId(), task->getTaskType()), task).second)
                retired.insert(task);
    m_tasks.clear();
    node->visit();
    RWTValOrderedVector<TGraphNode*> children(8);
    node->getChildren(children);
    std::unordered_set<const TRepTask*> held;
    for (TGraphNode* child : children) {
        const TDependency* dependency = child != nullptr ? child->getObject() : nullptr;
        if (dependency == nullptr) continue;
        const uint32_t type = dependency->getObjectType();
        if (type == kTwrevertSchedulerType) continue;
        if (type == kTwrevertEmailType && dependency->getIsSusEmail() != 0) continue;
        if (!QVASSERT(type != 0)) continue;
        const auto own = ownByKey.find(twrevertTaskKey(dependency->getObjectId(), type));
        // A task of the workflow's own that it no longer holds is read for the workflow, which
        // takes it over; the cache keeps reusable tasks only.
        const int keep = dependency->getIsReusable() != 0 ? 1 : 0;
        TRepTask* task = own != ownByKey.end() ? own->second
                         : type == kWorklet
                             ? cache->getWorklet(dependency->getObjectId(), 0, 0, 0, keep, 0, 0)
                             : cache->getTask(dependency->getObjectId(), 0, 0, 0, keep, 0, 0);
        if (task == nullptr) continue;
        // A task's -1 also says it had nothing to revert (a new one is warned of); what fails it
        // reports to the manager itself.
        if (child->isVisited() == 0) (void)task->revert(manager, flags);
        // A reusable task the workflow did not hold is the cache's: the workflow runs it through
        // its instances and must not take it over, or both would free it.
        const bool wasRetired = retired.count(task) != 0;
        if (task->isReusable() != 0 && owned.count(task) == 0) continue;
        if (held.insert(task).second) {
            if (wasRetired) (void)m_retired.remove(task);
            m_tasks.append(task);
        }
        if (task->isDeleted() && task->isReusable() == 0) task->setDeleted(0);
    }
    // A task the saved state no longer has stays with the workflow, marked deleted when it is its
    // own, until the workflow goes.
    for (TRepTask* task : kept) {
        if (task == nullptr || held.count(task) != 0) continue;
        if (task->isReusable() == 0)
            retire(task);
        else
            m_retired.append(task);
    }
    return 0;
}

int TWorkflow::doRevertChildren(TRevertManager* manager, TDepGraph* graph, int warn) {
    if (!QVASSERT(graph != nullptr)) return 0;
    TGraphNode* node = twrevertNode(graph, this);
    if (!QVASSERT(node != nullptr)) return 0;
    RWTValOrderedVector<TGraphNode*> children(8);
    node->getChildren(children);
    size_t count = children.entries();
    QVASSERT(count != 0);
    int found = 0;
    if (doRevertScheduler(manager, children, found, warn) != 0) return 1;
    if (found != 0 && count > 0) --count;
    const unsigned configs = hasSessionConfig(children);
    count = count > configs ? count - configs : 0;
    if (doRevertEMail(manager, children, found, warn) != 0) return 1;
    if (found != 0 && count > 0) --count;
    QVASSERT(count != 0);
    // Tasks were added or removed.
    if (count != m_tasks.entries()) return 1;
    for (TRepTask* task : m_tasks) {
        if (task == nullptr) continue;
        TDepObject* recorded = twrevertRecorded(twrevertNode(graph, task));
        if (recorded == nullptr) return 1;
        if (task->doRevert(manager, warn, recorded->getUTCLastSaved()) != 0) return 1;
        if (task->getTaskType() == kWorklet && task->isFetched() != 0) {
            auto* worklet = dynamic_cast<TWorkflow*>(task);
            if (worklet != nullptr && worklet->doRevertChildren(manager, graph, 0) != 0) return 1;
        }
    }
    if (doRevertSessionConfigurations(manager, warn) == 0) {
        if (manager != nullptr) manager->reportWarning(kTwrevertUnchanged, m_name);
        return 0;
    }
    return 1;
}

void TWorkflow::clearChildrenAfterRevert() {
    RWTValSortedVector<unsigned long> scratch;
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        // A session instance's components refer to tasks of the cache's session; once the
        // instance no longer knows its session it would take them for its own and free them. The
        // tasks of its own it runs in their place nobody else holds: they go now, or never.
        if (auto* session = dynamic_cast<TSessionInstance*>(instance)) {
            if ((m_borrowed & kBorrowsContents) == 0) session->releaseOwnTasks();
            session->appendTaskSet(scratch);
        }
        instance->setTask(nullptr);
    }
    if ((m_borrowed & kBorrowsContents) != 0) m_taskInstances.clear();
    m_tasks.clear();
    m_scheduler = nullptr;
    m_emailTask = nullptr;
    m_borrowed &= ~(kBorrowsScheduler | kBorrowsEmailTask | kBorrowsContents);
}

unsigned TWorkflow::hasSessionConfig(const RWTValOrderedVector<TGraphNode*>& children) {
    unsigned count = 0;
    for (const TGraphNode* child : children) {
        const TDependency* dependency = child != nullptr ? child->getObject() : nullptr;
        if (dependency != nullptr && dependency->getObjectType() == kTwrevertSessionConfigType) ++count;
    }
    return count;
}

int TWorkflow::hasScheduler(const RWTValOrderedVector<TGraphNode*>& children, TDepObject*& found) const {
    found = nullptr;
    for (const TGraphNode* child : children) {
        TDepObject* recorded = twrevertRecorded(child);
        if (recorded != nullptr && recorded->getObjectType() == kTwrevertSchedulerType) {
            found = recorded;
            return 1;
        }
    }
    return 0;
}

int TWorkflow::hasEMail(const RWTValOrderedVector<TGraphNode*>& children, TDepObject*& found) const {
    found = nullptr;
    for (const TGraphNode* child : children) {
        TDepObject* recorded = twrevertRecorded(child);
        if (recorded != nullptr && recorded->getObjectType() == kTwrevertEmailType &&
            recorded->getIsSusEmail() != 0) {
            found = recorded;
            return 1;
        }
    }
    return 0;
}

int TWorkflow::doRevertScheduler(TRevertManager* manager, const RWTValOrderedVector<TGraphNode*>& children,
                                 int& found, int warn) {
    TDepObject* child = nullptr;
    found = hasScheduler(children, child);
    if (found == 0) return m_scheduler != nullptr ? 1 : 0;
    if (m_scheduler == nullptr) return 1;
    return m_scheduler->doRevert(manager, warn, child->getUTCLastSaved()) != 0 ? 1 : 0;
}

int TWorkflow::doRevertEMail(TRevertManager* manager, const RWTValOrderedVector<TGraphNode*>& children,
                             int& found, int warn) {
    TDepObject* child = nullptr;
    found = hasEMail(children, child);
    if (found == 0) return m_emailTask != nullptr ? 1 : 0;
    if (m_emailTask == nullptr) return 1;
    return m_emailTask->doRevert(manager, warn, child->getUTCLastSaved()) != 0 ? 1 : 0;
}

int TWorkflow::doRevertSessionConfigurations(TRevertManager* manager, int warn) {
    for (TTaskInstance* instance : m_taskInstances) {
        TSessionConfig* config = twrevertSessionConfig(instance);
        if (config != nullptr && config->doRevert(manager, warn, 0) != 0) return 1;
    }
    return 0;
}

int TWorkflow::revertSessionConfigurations(TRevertManager* manager) {
    for (TTaskInstance* instance : m_taskInstances) {
        TSessionConfig* config = twrevertSessionConfig(instance);
        if (config == nullptr) continue;
        if (twrevertChild(manager, config) == 0) return 0;
        // The instance's overrides follow the configuration as it is now. An instance whose tree
        // no longer matches keeps its overrides and is marked invalid, naming it; the configuration
        // is reverted all the same.
        (void)followTaskOf(*instance);
        TUpdateObjectContext context;
        context.setUpdateFlags(kTwrevertUpdateConfigs);
        context.getObjects().append(config);
        (void)instance->updateObject(context);
    }
    return 1;
}

int TWorkflow::revertScheduler(TRevertManager* manager, TCacheManager* cache, TRepScheduler* saved) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(cache != nullptr)) return 0;
    if (saved == nullptr) {
        takeScheduler(nullptr, false);
        m_schedulerId = 0;
        return 1;
    }
    TRepScheduler* scheduler = cache->getScheduler(saved->getObjectId(), 0, 0, 0, 1, 0);
    if (!QVASSERT(scheduler != nullptr)) return 0;
    if (twrevertChild(manager, scheduler) == 0) return 0;
    // The cache's scheduler stays the cache's.
    takeScheduler(scheduler, true);
    m_schedulerId = scheduler->getObjectId();
    return 1;
}

int TWorkflow::revertEMail(TRevertManager* manager, TCacheManager* cache, TRepTask* saved) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(cache != nullptr)) return 0;
    if (saved == nullptr) {
        takeEmailTask(nullptr, false);
    } else {
        TRepTask* email = cache->getTask(saved->getObjectId(), 0, 0, 0, 1, 0, 1);
        if (!QVASSERT(email != nullptr)) return 0;
        if (twrevertChild(manager, email) == 0) return 0;
        // The cache's e-mail task stays the cache's.
        takeEmailTask(email, true);
    }
    m_emailTaskId = m_emailTask != nullptr ? m_emailTask->getTaskId() : 0;
    return 1;
}

void TWorkflow::markNonReusableTasksDeleted() {
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->isReusable() == 0) task->setDeleted(1);
}

void TWorkflow::markNonReusableTasksNew() {
    for (TRepTask* task : m_tasks) {
        if (task == nullptr || task->isNew() != 0 || task->isReusable() != 0) continue;
        task->setNew(1);
        task->setModified(1);
        if (task->getTaskType() == kWorklet)
            if (auto* worklet = dynamic_cast<TWorkflow*>(task)) worklet->markNonReusableTasksNew();
    }
    if (m_scheduler != nullptr && m_scheduler->isReusable() == 0) {
        m_scheduler->setNew(1);
        m_scheduler->setModified(1);
    }
    if (m_emailTask != nullptr && m_emailTask->isReusable() == 0) {
        m_emailTask->setNew(1);
        m_emailTask->setModified(1);
    }
}

int TWorkflow::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    const uint32_t filter = collector->getFilter();
    if ((filter & kDepScheduler) != 0 && m_scheduler != nullptr)
        collector->addChild(m_scheduler, kDepScheduler);
    if ((filter & kDepServer) != 0 && m_serverId != 0)
        if (TRepServerInfo* server = getServer()) collector->addChild(server, kDepServer);
    if ((filter & kDepEmail) != 0 && m_emailTask != nullptr) collector->addChild(m_emailTask, kDepEmail);
    if ((filter & (kDepInstances | kDepSessionInstances)) != 0) {
        for (TTaskInstance* instance : m_taskInstances) {
            if (instance == nullptr) continue;
            const TRepTask* task = instance->getTask();
            QVASSERT(task != nullptr);
            const bool session = task != nullptr && task->getObjectType() == kTwrevertSessionType;
            if (session && (filter & kDepSessionInstances) != 0)
                collector->addChild(instance, kDepSessionInstances);
            else if ((filter & kDepInstances) != 0)
                collector->addChild(instance, kDepInstances);
        }
    }
    if ((filter & kDepTasks) != 0) {
        for (TRepTask* task : m_tasks) {
            if (task == nullptr) continue;
            if ((filter & kDepNoSessionTasks) != 0 && task->getObjectType() == kTwrevertSessionType) continue;
            collector->addChild(task, kDepTasks);
        }
    }
    return 1;
}
