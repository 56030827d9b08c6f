// Workflows that exist only in memory: the debugging, data-profiling and remote runs. The caller
// hands in every id; the names come from what is run. A link between two instances is made here
// too, for these builders and for the copies.

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdbgcfg.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfdefvar.h"

namespace {

// The same number is used as the start task's m_taskType and as the object type of its instance,
// so the two agree. The session constant below is used the same way for a session task built here.
constexpr unsigned kTwtransStartType = 62;
constexpr unsigned kTwtransSessionType = 68;
// Only the instance is given this number; the worklet it runs is fetched from the repository, and
// its type is not assigned here.
constexpr unsigned kTwtransWorkletType = 70;
// The session parameter that names the object a debugging or profiling run is about.
constexpr int kTwtransNameParam = 2;
constexpr int kTwtransShortcutMode = 1;

// The start task of a transient workflow: not reusable, enabled and valid, owned by the workflow
// once its instance is added.
std::unique_ptr<TStartWorkflowTask> twtransStartTask(TWorkflow& workflow, unsigned id) {
    // Repository, subject id and name are all read from the workflow, so the workflow must have
    // them before this is called.
    auto task = std::make_unique<TStartWorkflowTask>();
    task->m_taskType = kTwtransStartType;
    task->changeReposit(workflow.getRepository());
    task->initNewTask();
    task->setSubjectId(workflow.getSubjectId(1));
    task->m_reusable = 0;
    task->m_taskId = id;
    // A workflow named DebugWorkFlow_m1 gets a start task named StartDebugWorkFlow_m1.
    task->setName(QvUString(u"Start") + workflow.getName());
    task->setEnabled(1);
    task->setValid(1);
    return task;
}

// The run's own scheduler; the caller owns it.
std::unique_ptr<TRepScheduler> twtransScheduler(const TWorkflow& workflow, unsigned id) {
    // Reads the workflow's repository and subject id, so it has to run after those are set. Its id
    // goes into m_objectId, and the builders store the same id in the workflow's m_schedulerId.
    auto scheduler = std::make_unique<TRepScheduler>();
    scheduler->changeReposit(workflow.getRepository());
    scheduler->initNewScheduler();
    scheduler->m_subjectId = workflow.getSubjectId(1);
    scheduler->m_reusable = 0;
    scheduler->m_objectId = id;
    scheduler->setName(QvUString(u"Scheduler"));
    return scheduler;
}

// Adds instance with its task; what the workflow did not take is destroyed.
void twtransAdd(TWorkflow& workflow, TTaskInstance* instance, TRepTask* task) {
    if (workflow.addNewDebugInstance(instance) != 0) return;
    bool taskHeld = false;
    // The search is by pointer. A task found in the workflow's list must survive, because deleting
    // it would leave the list pointing at freed memory.
    for (const TRepTask* held : workflow.getTasks())
        if (held == task) taskHeld = true;
    delete instance;
    if (!taskHeld) delete task;
}

}  // namespace

// Binds an instance to its task and to this workflow but does not add it; the builders do that
// afterwards through twtransAdd. The task must already have its name, since the instance's name is
// built from it: prefix Debug and task StartDebugWorkFlow_m1 give DebugInst_StartDebugWorkFlow_m1.
// With a null instance or task nothing is changed.
void TWorkflow::setTransientSettings(TTaskInstance* instance, TRepTask* task, unsigned taskType,
                                     unsigned instanceId, const QvUString& prefix) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(task != nullptr)) return;
    instance->setObjectId(instanceId);
    instance->setObjectType(taskType);
    instance->setWorkflow(this);
    instance->setTask(task);
    // Named after binding the task, which names an instance of a non-reusable task after it.
    instance->setObjectName(QvUString::format(u"%sInst_%s", prefix.c_str(), task->getName().c_str()));
    instance->changeReposit(getRepository());
    // Every kind answers 1: it marks the instance new and gives it a tree.
    (void)instance->initNewInstance();
}

// Returns 1 once both the instance and its task are in the workflow, otherwise 0. The instance
// must already be bound to a task.
int TWorkflow::addNewDebugInstance(TTaskInstance* instance) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getTask() != nullptr)) return 0;
    if (!QVASSERT(add(instance) != 0)) return 0;
    TRepTask* task = instance->getTask();
    // Several instances may run one task, so a task already in the list is not added a second
    // time.
    if (!m_tasks.contains(task)) {
        // The instance gives up its ownership before the workflow takes the task, so that the two
        // do not both own it.
        if (instance->ownsTask() != 0) instance->releaseTask();
        if (add(task) == 0) return 0;
    }
    addBuiltInVariables(instance);
    return 1;
}

// A null from is accepted quietly and makes no link, while a null to trips the assertion. In both
// cases the out pointers are left as they were.
void TWorkflow::createLink(TTaskInstance* from, TTaskInstance* to, TTaskDependency** outFrom,
                           TTaskDependency** outTo) {
    if (from == nullptr || !QVASSERT(to != nullptr)) return;
    // One link is two records, one for each end. Linking instance 5 to instance 9 gives both
    // records the ids (5, 9); they differ in the instance they are made for. Both instances
    // therefore need their object ids before they are linked.
    auto* leaving = new TTaskDependency(from->getObjectId(), to->getObjectId(), from);
    auto* entering = new TTaskDependency(from->getObjectId(), to->getObjectId(), to);
    // Only the leaving record is given a condition, built from an empty string.
    leaving->setCondition(new TWorkflowExpr(QvUString()));
    leaving->pairWith(entering);
    from->addDependency(leaving);
    to->addDependency(entering);
    // Either out pointer may be null when the caller has no use for that record.
    if (outFrom != nullptr) *outFrom = leaving;
    if (outTo != nullptr) *outTo = entering;
}

namespace {

// What the debugging and data-profiling workflows start with: the workflow's own data, its start
// task and instance (the scheduler follows). The start instance goes to start.
void twtransCommonStart(TWorkflow& workflow, QvDebuggerConfig& config, const TDebugObjectIds& ids,
                        const QvUString& prefix, const char16_t* nameFormat, TTaskInstance*& start) {
    const QvUString objectName = config.getSessParamValue(kTwtransNameParam);
    workflow.setObjectType(TWorkflow::kWorkflow);
    workflow.m_taskId = ids.workflowId;
    // Subject id and name are set before the start task is built, because twtransStartTask copies
    // both.
    workflow.setSubjectId(config.getFolderId());
    workflow.setName(QvUString::format(nameFormat, objectName.c_str()));
    workflow.initNewTask();
    workflow.setupDefaultVariables();
    TStartWorkflowTask* task = twtransStartTask(workflow, ids.startTaskId).release();
    auto* instance = new TStartWorkflowInstance;
    workflow.setTransientSettings(instance, task, kTwtransStartType, ids.startInstanceId, prefix);
    twtransAdd(workflow, instance, task);
    start = instance;
}

// The session task of a run built from a mapping; the caller owns it.
TSessionTask* twtransSessionTask(TWorkflow& workflow, unsigned id) {
    auto* session = new TSessionTask;
    session->m_taskId = id;
    session->m_taskType = kTwtransSessionType;
    session->changeReposit(workflow.getRepository());
    session->initNewTask();
    return session;
}

// A task the configuration names, fetched from the repository (the caller owns it), or null.
template <class T>
T* twtransFetch(TWorkflow& workflow, unsigned folderId, unsigned id) {
    TRepositObject* fetched = nullptr;
    const int result = workflow.getRepository()->fetchTask(
        folderId, id, 0, workflow.getChildMaxLastSaved(workflow.getParentRefTime()), fetched,
        kTwtransShortcutMode);
    // Takes hold of the object before the result is looked at, so anything handed back along with
    // a failing result is still freed.
    std::unique_ptr<TRepositObject> owned(fetched);
    if (result != 0) return nullptr;
    // An id that names another kind of object, such as a session where a worklet is wanted, makes
    // the cast null. The object is then destroyed on return and the caller sees null, just as for
    // a failed fetch.
    auto* task = dynamic_cast<T*>(owned.get());
    if (task != nullptr) owned.release();
    return task;
}

}  // namespace

// Returns 0 on success and -1 on failure. A failure inside the switch comes after the workflow has
// been named and given its scheduler, and nothing here undoes that.
int TWorkflow::createDebugWorkflow(QvDebuggerConfig* config, const TDebugObjectIds& ids) {
    if (!QVASSERT(config != nullptr) || !QVASSERT(getRepository() != nullptr)) return -1;
    // The second value matters only when the first is not 0: 1 and 0 is refused, 1 and 1 goes on,
    // and 0 goes on with any second value. The test comes before the workflow is changed.
    if (config->getEntryCheckFirst() != 0 && config->getEntryCheckSecond() != 1) return -1;
    const QvUString prefix(u"Debug");
    TTaskInstance* start = nullptr;
    twtransCommonStart(*this, *config, ids, prefix, u"DebugWorkFlow_%s", start);
    takeScheduler(twtransScheduler(*this, ids.schedulerId).release(), false);
    m_schedulerId = ids.schedulerId;

    // Worklet and session runs fetch an existing task by the configured id; a mapping run builds a
    // new session task instead.
    switch (config->getConfigKind()) {
        case QvDebuggerConfig::kRunWorklet: {
            QVASSERT(config->getWorkletId() != 0);
            auto* worklet = twtransFetch<TWorkflow>(*this, config->getFolderId(), config->getWorkletId());
            if (worklet == nullptr) return -1;
            // The fetched worklet is loaded in depth before an instance is bound to it. Until then
            // it belongs to this function, which must delete it on failure.
            if (worklet->deepFetch(0) != 0) {
                delete worklet;
                return -1;
            }
            auto* instance = new TWorkletInstance;
            setTransientSettings(instance, worklet, kTwtransWorkletType, ids.workletInstanceId, prefix);
            twtransAdd(*this, instance, worklet);
            createLink(start, instance);
            break;
        }
        case QvDebuggerConfig::kRunSession: {
            QVASSERT(config->getSessionId() != 0);
            auto* session = twtransFetch<TRepTask>(*this, config->getFolderId(), config->getSessionId());
            if (session == nullptr) return -1;
            auto* instance = new TSessionInstance;
            setTransientSettings(instance, session, kTwtransSessionType, ids.sessionInstanceId, prefix);
            // The instance is filled in before it is added, so on failure the workflow has been
            // given neither object and both are deleted here.
            if (instance->createTransientSessionInst(config, prefix) != 0) {
                delete instance;
                delete session;
                return -1;
            }
            twtransAdd(*this, instance, session);
            createLink(start, instance);
            break;
        }
        case QvDebuggerConfig::kRunMappingSession: {
            TSessionTask* session = twtransSessionTask(*this, ids.sessionTaskId);
            auto* instance = new TSessionInstance;
            setTransientSettings(instance, session, kTwtransSessionType, ids.sessionInstanceId, prefix);
            // The shallow variant goes with a session task built here rather than fetched; the
            // profiling workflow uses the same pair.
            if (instance->createShallowTransientSessionInst(config, prefix) != 0) {
                delete instance;
                delete session;
                return -1;
            }
            twtransAdd(*this, instance, session);
            createLink(start, instance);
            break;
        }
        default:
            // Any other kind runs nothing beyond the start.
            break;
    }
    return 0;
}

// Built like the mapping run of createDebugWorkflow, but without the entry check and whatever kind
// the configuration holds.
int TWorkflow::createDataProfileWorkflow(QvDebuggerConfig* config, const TDebugObjectIds& ids) {
    if (!QVASSERT(config != nullptr) || !QVASSERT(getRepository() != nullptr)) return -1;
    const QvUString prefix(u"DataProfile");
    TTaskInstance* start = nullptr;
    twtransCommonStart(*this, *config, ids, prefix, u"DataProfile_%s", start);
    takeScheduler(twtransScheduler(*this, ids.schedulerId).release(), false);
    m_schedulerId = ids.schedulerId;
    TSessionTask* session = twtransSessionTask(*this, ids.sessionTaskId);
    auto* instance = new TSessionInstance;
    setTransientSettings(instance, session, kTwtransSessionType, ids.sessionInstanceId, prefix);
    // This writes to the caller's configuration, which keeps the new kind after the return. It has
    // to come before the next call, which is passed that configuration.
    config->setConfigKind(QvDebuggerConfig::kRunMappingSession);
    if (instance->createShallowTransientSessionInst(config, prefix) != 0) {
        delete instance;
        delete session;
        return -1;
    }
    instance->set_FPIIF(1);
    twtransAdd(*this, instance, session);
    createLink(start, instance);
    return 0;
}

// The reference tells the caller who holds the instance: it becomes null once the workflow has
// taken it. After a -1 with the pointer still set, the workflow has not taken it.
int TWorkflow::createRemoteWorkflow(TTaskInstance*& instance, const TFakeWFId& ids) {
    if (!QVASSERT(instance != nullptr)) return -1;
    setObjectType(kWorkflow);
    m_taskId = ids.getWorkflowId();
    setSubjectId(ids.getSubjectId());
    // An instance named s_load gives the workflow RemoteWorkflow_s_load, the start task
    // StartRemoteWorkflow_s_load and the start instance RemoteInst_StartRemoteWorkflow_s_load.
    setName(QvUString::format(u"RemoteWorkflow_%s", instance->getObjectName().c_str()));
    initNewTask();
    setupDefaultVariables();

    std::unique_ptr<TStartWorkflowTask> startTask = twtransStartTask(*this, ids.getStartTaskNodeId());
    auto start = std::make_unique<TStartWorkflowInstance>();
    start->setObjectId(ids.getStartInstNodeId());
    start->setObjectType(kTwtransStartType);
    start->setWorkflow(this);
    start->setTask(startTask.get());
    start->setObjectName(QvUString::format(u"RemoteInst_%s", startTask->getName().c_str()));
    start->changeReposit(getRepository());
    // Both smart pointers still own their objects here, so a failure frees them. The instance is
    // released only after add has answered 1.
    if (start->initNewInstance() == 0 || add(start.get()) != 1) return -1;
    TTaskInstance* startInstance = start.release();
    if (add(startTask.get()) != 1) return -1;
    startTask.release();
    addBuiltInVariables(startInstance);

    takeScheduler(twtransScheduler(*this, ids.getSchedulerId()).release(), false);
    m_schedulerId = ids.getSchedulerId();

    TTaskInstance* run = instance;
    TRepTask* task = run->getTask();
    if (!QVASSERT(task != nullptr)) return -1;
    run->changeReposit(getRepository());
    run->setWorkflow(this);
    // This is a reference to the instance's own list, not a copy, so it shrinks as the loop
    // removes links. Taking the last one each time removes three links in the order 2, 1, 0, and
    // the loop ends only because each call shortens the list.
    const RWTValOrderedVector<TTaskDependency*>& links = run->getDependencies();
    while (!links.isEmpty()) run->removeDependency(links[links.entries() - 1]);
    // The neighbours from the instance's earlier place go too, so that the link from the new start
    // is the only one it has in this workflow.
    run->getSuccessors().clear();
    run->getPredecessors().clear();
    if (add(run) != 1) return -1;
    // The workflow holds the instance from here on, whatever follows.
    instance = nullptr;
    if (run->ownsTask() != 0) run->releaseTask();
    if (add(task) != 1) return -1;
    addBuiltInVariables(run);
    createLink(startInstance, run);
    return 0;
}
