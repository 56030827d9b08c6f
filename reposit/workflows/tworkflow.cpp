/*
 * Holds a workflow, or a worklet of the same class, with its task instances, tasks, variables,
 * events and optional scheduler and email task. Instances run tasks and are joined by links kept
 * as one half at each end, so edits have to keep the instance list, the task list and both halves
 * in step. The workflow destroys what it holds, except what the m_borrowed bits mark as another
 * workflow's or what a hand-over leaves to a cache. assignIds numbers the workflow before its
 * parts, the archive pair moves the whole object as tagged fields, and logStart has to succeed
 * before logEnd can.
 */
#include "reposit/workflows/tworkflow.h"

#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvarlists.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvconvert.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/wfclassids.h"
#include "reposit/workflows/wfreadidx.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TWorkflow, TRepTask, CLASSID_TWorkflow)

namespace {

// The import machinery gives a workflow the cache it takes ids and names from through this.
const QvXmlKindOpsRegistration s_workflowXmlOps(QV_RUNTIME_CLASS(TWorkflow), [] {
    TXmlKindOps ops;
    // The cast is unchecked: it relies on this entry being registered for TWorkflow's runtime
    // class, so the object passed in must be a TWorkflow.
    ops.setCacheManager = [](TRepositObject* o, TCacheManager* c) {
        static_cast<TWorkflow*>(o)->setCacheManager(c);
    };
    return ops;
}());

// Bounds only the numbered names that getUniqueInstanceName makes up; a name that is already free
// is returned at whatever length it came.
constexpr size_t kTworkflowMaxNameLength = 79;
// The workflow's log-file attribute.
constexpr uint32_t kLogFileAttrId = 2;

// Instance, event and variable names all compare without regard to case through this one function,
// so "Load" and "LOAD" count as the same name.
bool tworkflowSameName(const QvUString& a, const QvUString& b) {
    return a.equalsIgnoreCase(b) != 0;
}

}  // namespace

// The other constructor delegates here, so the type, object version and reference list are set up
// in one place. A worklet starts as kWorkflow too and needs its type changed afterwards.
TWorkflow::TWorkflow() : m_invalidateRefs(std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5)) {
    m_taskType = kWorkflow;
    setCurObjVersion(1);
}

TWorkflow::TWorkflow(const QvUChar* name, uint32_t taskId) : TWorkflow() {
    if (name != nullptr) setName(QvUString(name));
    m_taskId = taskId;
}

// The order matters: the read index goes while the lists are still whole, and borrowed lists are
// emptied before the destroying calls reach them.
TWorkflow::~TWorkflow() {
    wfxDropReadIndex(*this);
    // Borrowed instances and tasks are another workflow's to destroy.
    if ((m_borrowed & kBorrowsContents) != 0) {
        m_taskInstances.clear();
        m_tasks.clear();
    }
    // Instances are destroyed while the tasks they point at still exist. Lists emptied above have
    // nothing left to destroy here, but m_retired is destroyed even when the contents are
    // borrowed.
    m_taskInstances.clearAndDestroy();
    m_persistValues.clearAndDestroy();
    m_variables.clearAndDestroy();
    m_events.clearAndDestroy();
    m_tasks.clearAndDestroy();
    m_retired.clearAndDestroy();
    // The scheduler and the email task each have their own bit, so a workflow can own one and
    // borrow the other, whatever holds for its instances.
    if ((m_borrowed & kBorrowsScheduler) == 0) delete m_scheduler;
    if ((m_borrowed & kBorrowsEmailTask) == 0) delete m_emailTask;
    m_runLog.reset();
    delete m_varParamManager;
    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
}

QvUString TWorkflow::getObjectTypeName() const {
    if (m_taskType == kWorkflow) return QvUString(u"Workflow");
    QVASSERT(m_taskType == kWorklet);
    return QvUString(u"Worklet");
}

// ---- instances ----

int TWorkflow::add(TTaskInstance* instance) {
    // An accepted instance belongs to the workflow, whose destructor or remove() deletes it. A
    // return of 0 means nothing was taken, so the caller still has to deal with the instance.
    if (instance == nullptr || m_taskInstances.contains(instance)) return 0;
    m_taskInstances.append(instance);
    return 1;
}

// Deletes the instance and touches nothing else: its links at other instances, its task and its
// variables stay. removeInstance is the call that takes those apart first.
int TWorkflow::remove(TTaskInstance* instance) {
    if (instance == nullptr || !m_taskInstances.remove(instance)) return 0;
    delete instance;
    return 1;
}

// Takes an instance out along with its links, its variables and, if no other instance runs it, its
// task. With destroy at 0 the instance is left to the caller, still pointing at its task, which
// may by then have left the task list. The borrowed branch ignores destroy, since the object
// belongs elsewhere.
int TWorkflow::removeInstance(TTaskInstance* instance, int destroy) {
    if ((m_borrowed & kBorrowsContents) != 0) {
        // A borrowed instance only leaves this workflow's lists: its links, its task and the
        // instance stay the lending workflow's, unchanged.
        if (!QVASSERT(instance != nullptr) || !m_taskInstances.remove(instance)) return 0;
        // The instance has already left the list, so a match found here is another user of the
        // task, and the task stays listed for it.
        TRepTask* task = instance->getTask();
        bool used = false;
        for (const TTaskInstance* held : m_taskInstances)
            if (held != nullptr && held->getTask() == task) used = true;
        if (task != nullptr && !used) (void)m_tasks.remove(task);  // one not held leaves nothing to drop
        return 1;
    }
    if (!QVASSERT(instance != nullptr && instance->getWorkflow() == this)) return 0;
    // The id is read up front because it decides the direction of every link below and later
    // selects the variables to remove.
    const uint32_t id = instance->getObjectId();
    // The links: this end's half, then the other end's half of the same link, which frees the
    // shared condition.
    const RWTValOrderedVector<TTaskDependency*>& links = instance->getDependencies();
    // links refers to the instance's live list, which removeDependency shrinks. Walking from the
    // end keeps the entries not yet visited in place, and the bounds test covers more than one
    // entry leaving in a step.
    for (size_t i = links.entries(); i-- > 0;) {
        if (i >= links.entries()) continue;
        TTaskDependency* half = links[i];
        if (half == nullptr) continue;
        // A half carries both ids. With a link from 4 to 7, removing 4 finds leaving true and 7 as
        // the other end, so 4 is taken from 7's predecessors; removing 7 takes it from 4's
        // successors instead.
        const bool leaving = half->getFromInstanceId() == id;
        QVASSERT(leaving || half->getToInstanceId() == id);
        TTaskInstance* other =
            findInstanceById(leaving ? half->getToInstanceId() : half->getFromInstanceId());
        // A link whose other end is not found, or that leads back to the instance itself, has no
        // second half to undo, so its half stays in the instance's own list.
        if (other == nullptr || other == instance) continue;
        if (leaving)
            (void)other->getPredecessors().remove(instance);  // a half link not listed leaves nothing
        else
            (void)other->getSuccessors().remove(instance);  // as above
        // The two ids are copied before the half is removed, because half must not be read after
        // that; the key then finds the matching half at the other end.
        const TTaskDependency key(half->getFromInstanceId(), half->getToInstanceId(), nullptr);
        instance->removeDependency(half);
        for (TTaskDependency* otherHalf : other->getDependencies())
            if (otherHalf != nullptr && *otherHalf == key) {
                // The loop has to stop here, as the removal changes the list it is iterating over.
                other->removeDependency(otherHalf);
                break;
            }
    }
    TRepTask* task = instance->getTask();
    bool taskLeft = false;
    if (task != nullptr) {
        // The instance is still listed at this point, so it counts itself: a count of 1 means it
        // is the last user and the task leaves, while 2 means another instance still runs it.
        size_t users = 0;
        for (const TTaskInstance* held : m_taskInstances)
            if (held != nullptr && held->getTask() == task) ++users;
        if (users < 2) {
            taskLeft = m_tasks.remove(task);
            QVASSERT(taskLeft);
        }
    }
    removeVariables(id);
    (void)m_taskInstances.remove(instance);  // one not held leaves nothing to drop
    if (destroy != 0) {
        // The task left with its last user: set aside, it goes as the task list's rule says (a
        // cache may hold it too).
        if (taskLeft) {
            // The pointer is cut before the delete so that the instance's destruction cannot reach
            // the task, which m_retired now holds until the destructor or handOverTasks deals with
            // it.
            instance->setTask(nullptr);
            m_retired.append(task);
        }
        delete instance;
    }
    return 1;
}

// Scans the given list, or the workflow's own when list is null, and returns the first instance
// with the id. The visit counter is only a tally, so relaxed ordering is enough.
TTaskInstance* TWorkflow::getTaskInstance(uint32_t id, const InstanceList* list) const {
    const InstanceList& from = list != nullptr ? *list : m_taskInstances;
    for (TTaskInstance* instance : from) {
        s_instancesVisited.fetch_add(1, std::memory_order_relaxed);
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->getObjectId() == id) return instance;
    }
    return nullptr;
}

// Builds an index for callers with many ids to resolve. try_emplace keeps the first instance of a
// repeated id, which is the one getTaskInstance would return, and the whole pass is added to the
// visit counter at once.
std::unordered_map<uint32_t, TTaskInstance*> TWorkflow::instancesById() const {
    std::unordered_map<uint32_t, TTaskInstance*> byId;
    byId.reserve(m_taskInstances.entries());
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) byId.try_emplace(instance->getObjectId(), instance);
    s_instancesVisited.fetch_add(m_taskInstances.entries(), std::memory_order_relaxed);
    return byId;
}

// While the copied-id map is set it alone answers: an id missing from it gives null and does not
// fall back to scanning the instances.
TTaskInstance* TWorkflow::findInstanceOfCopiedId(uint32_t id) const {
    if (m_instancesByCopiedId == nullptr) return findInstanceById(id);
    const auto found = m_instancesByCopiedId->find(id);
    return found != m_instancesByCopiedId->end() ? found->second : nullptr;
}

// A taskType of 0 accepts every type, and skipDeleted at 0 lets deleted instances match too. The
// first match in list order wins.
TTaskInstance* TWorkflow::findInstanceByName(const QvUString& name, uint32_t taskType,
                                             int skipDeleted) const {
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        if (taskType != 0 && instance->getObjectType() != taskType) continue;
        if (skipDeleted != 0 && instance->isDeleted()) continue;
        if (tworkflowSameName(instance->getObjectName(), name)) return instance;
    }
    return nullptr;
}

// Returns 0 for "not found", so callers must treat 0 as no id. Deleted instances are passed over.
uint32_t TWorkflow::getTaskInstanceId(const QvUString& name) const {
    const TTaskInstance* instance = findInstanceByName(name, 0, 1);
    return instance != nullptr ? instance->getObjectId() : 0;
}

// Null means the workflow has no instances at all, whereas an empty list means none has the type;
// callers must handle both. The caller owns the list but not the instances in it.
std::unique_ptr<TWorkflow::InstanceList> TWorkflow::getAllInstances(uint32_t taskType) const {
    if (m_taskInstances.isEmpty()) return nullptr;
    auto out = std::make_unique<InstanceList>(20);
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr) || instance->getObjectType() != taskType) continue;
        QVASSERT(!instance->isDeleted());
        out->append(instance);
    }
    return out;
}

// Keeps the null and empty results of getAllInstances apart: null stays null, and no match gives
// an empty id list.
std::unique_ptr<RWTValOrderedVector<uint32_t>> TWorkflow::getAllInstanceIds(uint32_t taskType) const {
    std::unique_ptr<InstanceList> instances = getAllInstances(taskType);
    if (!instances) return nullptr;
    auto out = std::make_unique<RWTValOrderedVector<uint32_t>>(20);
    for (TTaskInstance* instance : *instances) out->append(instance->getObjectId());
    return out;
}

// Both the id and the type must match, so tasks of different types that share an id are told
// apart. Null again means that there are no instances at all.
std::unique_ptr<TWorkflow::InstanceList> TWorkflow::getInstancesByTaskId(uint32_t taskId,
                                                                         uint32_t taskType) const {
    if (m_taskInstances.isEmpty()) return nullptr;
    auto out = std::make_unique<InstanceList>(20);
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->getTaskId() == taskId && instance->getObjectType() == taskType) out->append(instance);
    }
    return out;
}

std::unique_ptr<RWTValOrderedVector<uint32_t>> TWorkflow::getInstanceIdsByTaskId(uint32_t taskId,
                                                                                 uint32_t taskType) const {
    std::unique_ptr<InstanceList> instances = getInstancesByTaskId(taskId, taskType);
    if (!instances) return nullptr;
    auto out = std::make_unique<RWTValOrderedVector<uint32_t>>(20);
    for (TTaskInstance* instance : *instances) out->append(instance->getObjectId());
    return out;
}

// Unlike getInstancesByTaskId, this compares the id without the type and returns an empty list,
// not null, for a workflow without instances.
std::unique_ptr<TWorkflow::InstanceList> TWorkflow::listAllInstances(uint32_t taskId) const {
    auto out = std::make_unique<InstanceList>(20);
    for (TTaskInstance* instance : m_taskInstances)
        if (QVASSERT(instance != nullptr) && instance->getTaskId() == taskId) out->append(instance);
    return out;
}

// Matches the task object itself instead of its id, so another copy of the same task does not
// count. Matches are added to whatever out already holds.
void TWorkflow::getInstancesOfTask(const TRepTask* task, InstanceList& out) const {
    for (TTaskInstance* instance : m_taskInstances)
        if (QVASSERT(instance != nullptr) && instance->getTask() == task) out.append(instance);
}

void TWorkflow::getInstancesOfType(InstanceList& out, uint32_t taskType) const {
    for (TTaskInstance* instance : m_taskInstances)
        if (QVASSERT(instance != nullptr) && instance->getObjectType() == taskType) out.append(instance);
}

// Each link has a half at both ends, so only the half held by the target instance is taken. For a
// link from 4 to 7, the half in 7 is appended and the one in 4 is passed over, which lists the
// link once.
void TWorkflow::getAllInputDependencies(RWTValOrderedVector<TTaskDependency*>& out) const {
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        for (TTaskDependency* link : instance->getDependencies())
            if (link != nullptr && link->getToInstanceId() == instance->getObjectId()) out.append(link);
    }
}

// Replaces the log-file attribute's value with the current name plus ".log", so a workflow named
// "nightly" gets "nightly.log". A value set earlier is overwritten, and without an attribute root
// nothing happens.
void TWorkflow::setupDefaultLogfileName() {
    TRepObjectAttr* root = getAttributeRoot();
    if (root == nullptr) return;
    const TRepositoryBase* repository = getRepository();
    QVASSERT(repository != nullptr && repository->getObjectType(getTaskType()) != nullptr);
    TRepObjectAttr* logFile = root->find(kLogFileAttrId);
    if (!QVASSERT(logFile != nullptr)) return;
    QvUString fileName = getName();
    fileName += u".log";
    logFile->setValue(fileName);
}

// Asks the cache for a worklet or a workflow according to this object's own kind. The outputs are
// cleared first, so a null cache, which returns -1, leaves zeros and an empty name instead of old
// values.
int TWorkflow::getTaskId(const QvUString& name, TCacheManager* cache, uint32_t& id, uint32_t& version,
                         uint32_t& extra, QvUString* foundName) {
    id = version = extra = 0;
    if (foundName != nullptr) foundName->clear();
    if (!QVASSERT(cache != nullptr)) return -1;
    return isWorklet() != 0 ? cache->getWorkletId(name, id, version, extra, foundName)
                            : cache->getWorkflowId(name, id, version, extra, foundName);
}

// Folds every failure into 0, so use the longer overload when the reason or the version is needed.
uint32_t TWorkflow::getTaskId(const QvUString& name, TCacheManager* cache) {
    uint32_t id = 0, version = 0, extra = 0;
    return getTaskId(name, cache, id, version, extra, nullptr) == 0 ? id : 0;
}

// Returns the name unchanged if no instance has it, otherwise the name with the lowest free number
// from 1 up. With "load" and "load1" taken, the first scan moves on to "load1", the second to
// "load2", and the third finds no clash. Deleted instances still block their names.
QvUString TWorkflow::getUniqueInstanceName(const QvUString& name, const InstanceList* list) const {
    const InstanceList& from = list != nullptr ? *list : m_taskInstances;
    QvUString candidate = name;
    QvUString base = name;
    int counter = 1;
    // Each clash moves to the next counter and scans again; the scan ends at the first free name.
    for (bool clash = true; clash;) {
        clash = false;
        for (const TTaskInstance* instance : from) {
            if (instance == nullptr || !tworkflowSameName(instance->getObjectName(), candidate)) continue;
            candidate = QvUString::format(u"%s%d", base.c_str(), counter);
            // The number must survive the length limit, so the base gives way: a 79-character base
            // with "1" makes 80, and dropping one character brings it back to 79. The base stays
            // shortened for later numbers.
            while (candidate.length() > kTworkflowMaxNameLength && !base.isEmpty()) {
                base = base.subString(0, base.length() - 1);
                candidate = QvUString::format(u"%s%d", base.c_str(), counter);
            }
            ++counter;
            clash = true;
            break;
        }
    }
    return candidate;
}

// Looks only at this workflow's direct instances, not inside nested worklets, and compares ids, so
// a different copy of the worklet object counts as held.
int TWorkflow::holdsWorklet(const TWorkflow* worklet) const {
    if (worklet == nullptr) return 0;
    const uint32_t id = worklet->getObjectId();
    for (size_t i = 0; i < m_taskInstances.entries(); ++i) {
        const TTaskInstance* instance = m_taskInstances[i];
        if (instance != nullptr && instance->getTaskId() == id) return 1;
    }
    return 0;
}

// ---- tasks ----

int TWorkflow::add(TRepTask* task) {
    // A task taken in is destroyed with the workflow, and one that is not reusable picks up the
    // workflow's lock state at once. A return of 0 leaves the task with the caller.
    if (task == nullptr || m_tasks.contains(task)) return 0;
    m_tasks.append(task);
    propagateLockToChild(task);
    return 1;
}

// Settles which side destroys a task that both the workflow and a cache hold. A reusable one
// leaves this list undestroyed and stays with the cache; one that is not reusable stays here and
// goes into kept, so the caller can tell that the workflow will still destroy it.
void TWorkflow::handOverTasks(const std::function<bool(const TRepTask*)>& cacheHolds,
                              std::unordered_set<const void*>& kept) {
    // left is the next slot to write, so survivors close up in their old order. From A, B and C
    // with A handed over, B moves to slot 0 and C to slot 1, and the tail is cut back to two
    // entries.
    size_t left = 0;
    for (size_t i = 0; i < m_tasks.entries(); ++i) {
        TRepTask* task = m_tasks[i];
        if (task != nullptr && cacheHolds(task)) {
            if (task->isReusable() != 0) continue;
            kept.insert(task);
        }
        m_tasks[left++] = task;
    }
    while (m_tasks.entries() > left) m_tasks.removeLast();
    // What a replace or a revert set aside goes by the same rule.
    left = 0;
    for (size_t i = 0; i < m_retired.entries(); ++i) {
        TRepositObject* object = m_retired[i];
        // The set-aside list holds repository objects of any kind. Whatever is not a task gives
        // null here and stays for the destructor.
        auto* task = dynamic_cast<TRepTask*>(object);
        if (task != nullptr && cacheHolds(task)) {
            if (task->isReusable() != 0) continue;
            kept.insert(task);
        }
        m_retired[left++] = object;
    }
    while (m_retired.entries() > left) m_retired.removeLast();
}

void TWorkflow::handOverCopies(const std::function<bool(const TRepositObject*)>& listed,
                               std::unordered_set<const void*>& kept) {
    // Borrowed instances and tasks are another workflow's, which goes by the rule itself.
    if ((m_borrowed & kBorrowsContents) == 0) {
        // Listed tasks are sorted out by whether they are reusable, but a listed instance goes
        // into kept without that test, as it always stays with its workflow.
        handOverTasks([&listed](const TRepTask* task) { return listed(task); }, kept);
        for (const TTaskInstance* instance : m_taskInstances)
            if (instance != nullptr && listed(instance)) kept.insert(instance);
    }
    // A borrowed scheduler is not this workflow's to hand over, so its bit is tested before the
    // list is asked; the email task below follows the same pattern.
    if (m_scheduler != nullptr && (m_borrowed & kBorrowsScheduler) == 0 && listed(m_scheduler)) {
        if (m_scheduler->isReusable() != 0)
            takeScheduler(m_scheduler, true);
        else
            kept.insert(m_scheduler);
    }
    if (m_emailTask != nullptr && (m_borrowed & kBorrowsEmailTask) == 0 && listed(m_emailTask)) {
        if (m_emailTask->isReusable() != 0)
            takeEmailTask(m_emailTask, true);
        else
            kept.insert(m_emailTask);
    }
}

// Puts a shared task in the place of the workflow's own copy, in the list and in each instance
// that runs it. All refusals come before the first write, so a return of 0 changes nothing. After
// a return of 1 the workflow no longer refers to the copy, and the caller has to dispose of it.
int TWorkflow::shareTask(TRepTask* copy, TRepTask* shared) {
    if (copy == nullptr || shared == nullptr || copy == shared) return 0;
    // Starting at the entry count, an index no entry can have, marks the copy as not found. If the
    // shared task is already listed the call is refused, since replacing the copy would list it
    // twice and destroy it twice.
    size_t at = m_tasks.entries();
    for (size_t i = 0; i < m_tasks.entries(); ++i) {
        if (m_tasks[i] == shared) return 0;
        if (m_tasks[i] == copy) at = i;
    }
    if (at == m_tasks.entries()) return 0;
    // An instance that owns the copy would lose track of what it has to free if its pointer were
    // swapped.
    for (const TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr && instance->getTask() == copy && instance->ownsTask() != 0) return 0;
    m_tasks[at] = shared;
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr && instance->getTask() == copy) instance->setTask(shared);
    return 1;
}

// Id and type are matched together, as the same id may occur under another type; null means no
// such task is listed.
TRepTask* TWorkflow::getTask(uint32_t taskId, uint32_t taskType) const {
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->getTaskId() == taskId && task->getTaskType() == taskType) return task;
    return nullptr;
}

// As with getAllInstances, null means an empty task list and an empty result means no task of the
// type.
std::unique_ptr<TWorkflow::TaskList> TWorkflow::getAllTasks(uint32_t taskType) const {
    if (m_tasks.isEmpty()) return nullptr;
    auto out = std::make_unique<TaskList>(64);
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->getTaskType() == taskType) out->append(task);
    return out;
}

// Always returns a list, even an empty one, so callers need no null check here. Deleted tasks are
// included.
std::unique_ptr<TWorkflow::TaskList> TWorkflow::getAllNonReusableTasks() const {
    auto out = std::make_unique<TaskList>(64);
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->isReusable() == 0) out->append(task);
    return out;
}

namespace {

// The non-reusable task whose name an instance shares, or null.
TRepTask* ownTask(const TTaskInstance* instance) {
    // An empty agreed name means the two names were never tied together, so the pair takes no part
    // in renaming. Reusable tasks are left out because their name is not tied to a single
    // instance.
    if (instance == nullptr || instance->isDeleted() || instance->getAgreedName().isEmpty()) return nullptr;
    TRepTask* task = instance->getTask();
    return task != nullptr && !task->isDeleted() && task->isReusable() == 0 ? task : nullptr;
}

// The first instance, here or in a non-reusable worklet within, renamed differently on both sides.
const TTaskInstance* conflictingRename(const TWorkflow& workflow) {
    for (const TTaskInstance* instance : workflow.getTaskInstances()) {
        const TRepTask* task = ownTask(instance);
        if (task == nullptr) continue;
        const QvUString& agreed = instance->getAgreedName();
        const QvUString& name = instance->getObjectName();
        // All three names must differ. With "load" agreed, "a" on the instance and "b" on the task
        // is a conflict, while "a" on both sides, or a change on one side only, is not.
        if (name != agreed && task->getName() != agreed && name != task->getName()) return instance;
        if (const auto* worklet = dynamic_cast<const TWorkflow*>(task))
            if (const TTaskInstance* inner = conflictingRename(*worklet)) return inner;
    }
    return nullptr;
}

void carryRenames(TWorkflow& workflow) {
    for (TTaskInstance* instance : workflow.getTaskInstances()) {
        TRepTask* task = ownTask(instance);
        if (task == nullptr) continue;
        // The side that moved away from the agreed name wins. If "load" was agreed and the
        // instance says "load2", the task becomes "load2" and is marked modified; if only the task
        // says "load3", the instance takes that name instead.
        if (instance->getObjectName() != instance->getAgreedName()) {
            if (task->getName() != instance->getObjectName()) {
                task->setName(instance->getObjectName());
                task->setModified(1);
            }
        } else if (task->getName() != instance->getObjectName()) {
            instance->setObjectName(task->getName());
        }
        // Both names are equal by now, so this becomes the base against which the next rename is
        // measured. Without it, the same change would look new on every later call.
        instance->setAgreedName(instance->getObjectName());
        if (auto* worklet = dynamic_cast<TWorkflow*>(task)) carryRenames(*worklet);
    }
}

}  // namespace

// Checks the whole tree, nested worklets included, before changing any name, so a return of -1
// means that no rename was carried over. The instance reported may lie inside a worklet.
int TWorkflow::takeInstanceRenames(QvUString* reason) {
    if (const TTaskInstance* instance = conflictingRename(*this)) {
        if (reason != nullptr)
            *reason =
                QvUString::format(u"the task instance \"%s\" was renamed to \"%s\" and its task to \"%s\"",
                                  instance->getAgreedName().c_str(), instance->getObjectName().c_str(),
                                  instance->getTask()->getName().c_str());
        return -1;
    }
    carryRenames(*this);
    return 0;
}

// A reusable task is not governed by the workflow's lock and is skipped. For the rest, a lock on
// the workflow itself or on its parent counts as a parent lock.
void TWorkflow::propagateLockToChild(TRepTask* task) {
    if (task == nullptr || task->isReusable() != 0) return;
    task->setParentLocked(isLocked() || isParentLocked() ? 1 : 0);
}

// Passes the state down to every instance, but only to a scheduler and tasks that are not
// reusable, since the reusable ones exist outside this workflow.
void TWorkflow::setParentLocked(int locked) {
    TRepositObject::setParentLocked(locked);
    if (m_scheduler != nullptr && m_scheduler->isReusable() == 0) m_scheduler->setParentLocked(locked);
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) instance->setParentLocked(locked);
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->isReusable() == 0) task->setParentLocked(locked);
}

// Resets the state flags through the workflow and its own parts: the invalidated flag and the
// new-variable marks are cleared, while deleted tasks, reusable tasks and a reusable scheduler are
// left alone.
void TWorkflow::changeStatus() {
    TRepTask::changeStatus();
    setInvalidated(0);
    for (TRepTask* task : m_tasks)
        if (task != nullptr && !task->isDeleted() && task->isReusable() == 0) task->changeStatus();
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) instance->changeStatus();
    for (TWorkflowVariable* variable : m_variables)
        if (variable != nullptr) variable->m_isNewVariable = 0;
    if (m_scheduler != nullptr && m_scheduler->isReusable() == 0) m_scheduler->changeStatus();
}

// Only ever sets the flag: one instance whose task is modified in a way that invalidates its
// dependents is enough, and finding none leaves an earlier mark in place.
void TWorkflow::setModifiedFlag() {
    for (TTaskInstance* instance : m_taskInstances) {
        const TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
        if (task != nullptr && task->isModified() && task->invalidatesDependents()) {
            setModified(1);
            return;
        }
    }
}

// Adds the ids of every task reached from here to the sorted set, each once, but it is not a plain
// query: it also cuts every instance loose from its task. Do not call it on a workflow whose
// instances are still to be used.
void TWorkflow::appendTaskSet(RWTValSortedVector<unsigned>& taskIds) {
    // Each task of the workflow's own is walked once, however many instances run it.
    std::unordered_set<const TRepTask*> walked;
    // The id is recorded for every task, but only one that is not reusable is descended into, and
    // the walked set stops it from being entered again through a second instance. The test against
    // this keeps the workflow from walking itself.
    auto walk = [this, &taskIds, &walked](TRepTask* task) {
        const unsigned id = task->getObjectId();
        if (!taskIds.contains(id)) taskIds.insert(id);
        // What a task of the workflow's own holds goes the same way (a worklet's instances).
        if (task->isReusable() == 0 && task != this && walked.insert(task).second)
            task->appendTaskSet(taskIds);
    };
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        // A session instance's components name tasks that others hold; once the instance no
        // longer knows its session it would take them for its own and free them.
        if (auto* session = dynamic_cast<TSessionInstance*>(instance)) {
            // Its own tasks no one else holds: they go now, or never.
            if ((m_borrowed & kBorrowsContents) == 0) session->releaseOwnTasks();
            // The ids gathered here are not used; the call is made for what it does to the
            // session's components, and it has to come before the instance loses its task below.
            RWTValSortedVector<unsigned long> scratch(5);
            session->appendTaskSet(scratch);
        }
        if (TRepTask* task = instance->getTask()) {
            walk(task);
            // The task is walked first, as the instance can no longer lead to it after this.
            instance->setTask(nullptr);
        }
    }
    // Picks up tasks that no instance runs. Those already reached through an instance add nothing
    // the second time.
    for (TRepTask* task : m_tasks)
        if (task != nullptr) walk(task);
    m_embeddedWorklets.clear();
}

// ---- variables and events ----

TWorkflowEvent* TWorkflow::findEventById(uint32_t id) const {
    for (TWorkflowEvent* event : m_events)
        if (event != nullptr && event->getId() == id) return event;
    return nullptr;
}

TWorkflowEvent* TWorkflow::findEventByName(const QvUString& name) const {
    for (TWorkflowEvent* event : m_events)
        if (event != nullptr && tworkflowSameName(event->getName(), name)) return event;
    return nullptr;
}

// Resolves a token for a user-defined variable, returning 0 when found and -1 otherwise. out is
// null on every failure, so a stale pointer cannot be taken for a result.
int TWorkflow::userDefVariableLookup(const QvUString& token, TWorkflowVariable*& out) const {
    out = nullptr;
    size_t length = 0;
    int kind = -1;
    if (TWorkflowVariable::containsValidTokenSyntax(token, 0, length, kind) == 0 ||
        kind != TWorkflowVariable::kUserDefinedToken)
        return -1;
    // The first two characters are the token's prefix; variables are stored by the name that
    // follows them.
    const QvUString name = token.subString(2);
    for (TWorkflowVariable* variable : m_variables)
        if (variable != nullptr && tworkflowSameName(variable->getName(), name)) {
            out = variable;
            return 0;
        }
    return -1;
}

// Tries the user-defined variables first and then the built-in ones, which need an instance name
// as well as a variable name. A built-in token that names no instance is refused.
int TWorkflow::workflowVariableLookup(const QvUString& token, TWorkflowVariable*& out) const {
    out = nullptr;
    if (!TWorkflowVariable::isValidTokenSyntax(token)) return -1;
    if (userDefVariableLookup(token, out) == 0) return 0;
    QvUString instanceName, variableName;
    if (TWorkflowVariable::parseBuiltInVariable(token, instanceName, variableName) == 0 ||
        instanceName.isEmpty())
        return -1;
    // Different instances can have built-in variables of the same name, so the variable name alone
    // is not enough to pick one.
    for (TWorkflowVariable* variable : m_variables) {
        if (variable == nullptr || variable->isBuiltIn() == 0 || variable->isDeleted()) continue;
        if (tworkflowSameName(variable->m_taskInstanceName, instanceName) &&
            tworkflowSameName(variable->getName(), variableName)) {
            out = variable;
            return 0;
        }
    }
    return -1;
}

int TWorkflow::checkVariableDataTypes(const TWorkflowVariable* target, const TWorkflowVariable* source) {
    if (!QVASSERT(target != nullptr && source != nullptr)) return 0;
    constexpr uint32_t kLowest = 1000, kNull = 1020, kBeyond = 1021;
    const uint32_t to = target->m_converterType;
    const uint32_t from = source->m_converterType;
    // Only types from 1001 to 1020 are compared; a value outside that range on either side answers
    // 0 without asking the converter.
    if (to <= kLowest || from <= kLowest || to >= kBeyond || from >= kBeyond) return 0;
    // A null-typed source fits any other accepted target, so 1020 into 1005 gives 1 straight away.
    // Null into null still goes to the converter.
    if (from == kNull && to != kNull) return 1;
    return QvConverterFactory::isConvertible(static_cast<int>(from), static_cast<int>(to));
}

// ---- ids ----

int TWorkflow::assignIds(TCacheManager* cacheManager) {
    // The base step comes first because the variables and events below copy this workflow's own
    // id. A failure later on returns -1 but does not take back ids already handed out.
    if (TRepTask::assignIds(cacheManager) != 0) return -1;
    // A task of the workflow's own is stored with it: one added without ids draws them here.
    for (TRepTask* task : m_tasks) {
        if (task == nullptr || task->isReusable() != 0 || task->getTaskId() != 0) continue;
        // Ids are drawn through a repository, so a task added without one takes the workflow's
        // first.
        if (task->getRepository() == nullptr) task->changeReposit(getRepository());
        if (task->assignIds(cacheManager) != 0) return -1;
    }
    // So is a task of an instance's own that the instance's component runs.
    for (TTaskInstance* instance : m_taskInstances)
        if (auto* session = dynamic_cast<TSessionInstance*>(instance))
            if (session->assignOwnTaskIds(cacheManager) != 0) return -1;
    assignExpressionIds();
    assignVariableIds();
    // The stored id follows the attached object: with no email task it becomes 0, even if an id
    // was read earlier. The scheduler's id and version below work the same way, so attach both
    // objects before calling this.
    if (m_emailTask != nullptr) {
        if (m_emailTask->assignIds(cacheManager) != 0) return -1;
        m_emailTaskId = m_emailTask->getTaskId();
        QVASSERT(m_emailTaskId != 0);
    } else {
        m_emailTaskId = 0;
    }
    if (m_scheduler != nullptr) {
        if (m_scheduler->assignIds(cacheManager) != 0) return -1;
        m_schedulerId = m_scheduler->getObjectId();
        QVASSERT(m_schedulerId != 0);
        m_schedulerVersion = m_scheduler->getVersionNumber(0);
    } else {
        m_schedulerId = m_schedulerVersion = 0;
    }
    // The events are given no cache manager from here, only the workflow's repository, and their
    // outcome becomes the result of the whole call.
    return assignEventIds(nullptr);
}

// Works from the input halves, so a condition shared by both halves of a link is met once.
// Conditions that already have an id keep it.
int TWorkflow::assignExpressionIds() {
    RWTValOrderedVector<TTaskDependency*> inputs(64);
    getAllInputDependencies(inputs);
    for (TTaskDependency* link : inputs) {
        TWorkflowExpr* condition = link->getCondition();
        if (condition != nullptr && condition->getConditionId() == 0)
            condition->setConditionId(nextConditionId());
    }
    return 0;
}

// A variable that has an id is skipped completely, so its workflow id is not rewritten either. The
// workflow needs its own id by now, since it is copied into each new variable.
int TWorkflow::assignVariableIds() {
    for (TWorkflowVariable* variable : m_variables) {
        if (variable == nullptr || variable->m_variableId != 0) continue;
        variable->m_variableId = nextWorkflowVariableId();
        variable->m_workflowId = getTaskId();
    }
    return 0;
}

// Gives every event the repository, an id and the ids of its workflow and folder. It stops at the
// first failure, leaving the events after it as they were.
int TWorkflow::assignEventIds(TCacheManager* cacheManager) {
    for (TWorkflowEvent* event : m_events) {
        if (event == nullptr) continue;
        event->changeReposit(getRepository());
        // An event stored without an id could not be told from another: the workflow's ids fail.
        if (event->assignIds(cacheManager) != 0 || event->getId() == 0) {
            TRepositoryBase* repository = getRepository();
            // A more exact error already recorded by the failed call is kept; this general message
            // is only used when there is none.
            if (repository != nullptr && repository->getError().isEmpty())
                repository->setError(QvUString::format(u"No id for the event %s of the %s %s.",
                                                       event->getName().c_str(), getTypeString(0).c_str(),
                                                       getName().c_str()));
            return -1;
        }
        event->m_workflowId = getTaskId();
        event->m_folderId = getSubjectId(1);
    }
    return 0;
}

// Recounts from zero, so the mark can also go down after variables are removed: ids 3, 9 and 5
// give 9, and no variables give 0.
void TWorkflow::setHighestWorkflowVariableId() {
    m_highestVariableId = 0;
    for (const TWorkflowVariable* variable : m_variables)
        if (variable != nullptr && variable->m_variableId > m_highestVariableId)
            m_highestVariableId = variable->m_variableId;
}

// Reads the input halves only, which is enough because both halves of a link share one condition.
// Links without a condition do not count.
void TWorkflow::setHighestConditionId() {
    m_highestConditionId = 0;
    RWTValOrderedVector<TTaskDependency*> inputs(64);
    getAllInputDependencies(inputs);
    for (const TTaskDependency* link : inputs)
        if (link->getCondition() != nullptr && link->getCondition()->getConditionId() > m_highestConditionId)
            m_highestConditionId = link->getCondition()->getConditionId();
}

// ---- run log ----

int TWorkflow::logStart(uint32_t serverId, uint32_t runType, const QvUString& serverName,
                        const QvUString& logFile, const QvUString& userName, const QvDate& startTime,
                        uint32_t runStatusCode, uint32_t serverNetworkId,
                        const QvUString& serverNetworkName) {
    // Any earlier run's record is dropped before the new one is attempted, so after a failed start
    // there is no log, and logEnd and getRunId return -1.
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    m_runLog.reset();
    unsigned runId = 0;
    // The run id comes from a repository sequence. If the start is then not recorded, the number
    // is spent and the next run gets another.
    if (repository->getNextSequence("TASKRUNSEQ", &runId, 1) != 0) return -1;
    auto log = std::make_unique<TRepWorkflowLog>();
    log->setWorkflowId(getTaskId());
    log->setName(getName());
    log->setSubjectId(getSubjectId(1));
    log->setWorkflowRunId(runId);
    log->setRunStatusCode(runStatusCode);
    log->setRunType(runType);
    log->setServerId(serverId);
    log->setServerName(serverName);
    log->setUserName(userName);
    log->setLogFile(logFile);
    log->setStartTime(startTime);
    log->setServerNetworkId(serverNetworkId);
    log->setServerNetworkName(serverNetworkName);
    log->setTaskLogVersion(getVersionNumber(0));
    // The record becomes the workflow's current run only once the repository has accepted it, so
    // logEnd cannot close a run whose start was not stored.
    if (repository->logWorkflowStart(log.get()) != 0) return -1;
    m_runLog = std::move(log);
    return 0;
}

// Completes the record that logStart made and stores it. The record is kept afterwards, so the run
// id can still be read until the next logStart.
int TWorkflow::logEnd(uint32_t runStatusCode, uint32_t errorCode, const QvUString& errorMessage,
                      const QvDate& endTime) {
    if (!m_runLog) return -1;
    m_runLog->setRunStatusCode(runStatusCode);
    m_runLog->setRunErrCode(errorCode);
    m_runLog->setRunErrMsg(errorMessage);
    m_runLog->setEndTime(endTime);
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->logWorkflowEnd(m_runLog.get());
}

// The workflow keeps ownership, and the next logStart frees this record, so do not hold the
// pointer across runs. It is null if no run has been started.
TRepWorkflowRunLog* TWorkflow::workflowRunLog() const {
    return m_runLog.get();
}

// Leaves runId untouched when it returns -1, so check the result before using the number.
int TWorkflow::getRunId(uint32_t& runId) const {
    if (!m_runLog) return -1;
    runId = m_runLog->getWorkflowRunId();
    return 0;
}

// ---- archive ----

struct TWorkflow::Archive {
    // These numbers identify fields in stored data, so they must not be changed or reused. 12 and
    // 13 are no longer written; if they turn up in an archive, the reader skips them as unknown
    // fields.
    enum : short {
        TAG_FETCHED = 1,
        TAG_TASKS = 2,
        TAG_INSTANCES = 3,
        TAG_VARIABLES = 4,
        TAG_PERSIST_VALUES = 5,
        TAG_EVENTS = 6,
        TAG_SERVER_ID = 7,
        TAG_SCHEDULER_ID = 8,
        TAG_EMAIL_ID = 9,
        TAG_SCHEDULER = 10,
        TAG_EMAIL = 11,
        TAG_RETIRED12 = 12,
        TAG_RETIRED13 = 13,
        TAG_FLAGS = 14,
        TAG_SCHEDULER_VERSION = 15,
        TAG_INVALIDATE_REFS = 16,
        TAG_INVALIDATED = 17,
        TAG_SERVICE = 18,
        TAG_RUNNABLE_SERVICE = 19,
    };
    // A single owned object in place of held; a second one for the same field fails the read.
    template <class T>
    static void readOne(QvArchive& ar, T*& held) {
        // The object is read in full before the check, so the extra one can be freed here; the
        // first one read stays in place and the archive is marked as failed.
        T* read = ar.readOwnedObject<T>(T::staticRuntimeClass());
        if (held != nullptr) {
            delete read;
            qvFailRead(ar);
            return;
        }
        held = read;
    }
};

// Writes the base part first and then one tagged object, in the order deserialize expects. Tasks
// are written before instances, so that a task is met in the list that owns it before an instance
// refers to it.
void TWorkflow::serialize(QvArchive& ar) const {
    TRepTask::serialize(ar);
    ar.writeObjectBegin();
    ar.writeInt(Archive::TAG_FETCHED, m_isFetched);
    if (ar.getSerRefObjects() != 0) {
        qvWriteArray(ar, Archive::TAG_TASKS, m_tasks);
    } else {
        // Reusable tasks and worklets travel by reference elsewhere.
        TaskList own(m_tasks.entries());
        // Leaves out null, reusable and worklet entries. An instance that runs one of these may
        // still bring it along, which is why the reader collects tasks from instances too.
        for (TRepTask* task : m_tasks)
            if (task != nullptr && task->isReusable() == 0 && task->getObjectType() != kWorklet)
                own.append(task);
        qvWriteArray(ar, Archive::TAG_TASKS, own);
    }
    qvWriteArray(ar, Archive::TAG_INSTANCES, m_taskInstances);
    qvWriteArray(ar, Archive::TAG_VARIABLES, m_variables);
    qvWriteArray(ar, Archive::TAG_PERSIST_VALUES, m_persistValues);
    qvWriteArray(ar, Archive::TAG_EVENTS, m_events);
    ar.writeUInt(Archive::TAG_SERVER_ID, m_serverId);
    ar.writeUInt(Archive::TAG_SCHEDULER_ID, m_schedulerId);
    ar.writeUInt(Archive::TAG_SCHEDULER_VERSION, m_schedulerVersion);
    ar.writeUInt(Archive::TAG_EMAIL_ID, m_emailTaskId);
    ar.writeUInt(Archive::TAG_FLAGS, m_workflowFlags);
    // An absent object writes no tag at all, so the reader's pointer stays as it was; only the id
    // fields above are always present.
    if (m_scheduler != nullptr) ar.writeObject(Archive::TAG_SCHEDULER, m_scheduler);
    if (m_emailTask != nullptr) ar.writeObject(Archive::TAG_EMAIL, m_emailTask);
    if (m_invalidateRefs) qvWriteArray(ar, Archive::TAG_INVALIDATE_REFS, *m_invalidateRefs);
    ar.writeInt(Archive::TAG_INVALIDATED, m_isInvalidated);
    ar.writeInt(Archive::TAG_SERVICE, m_isService);
    ar.writeInt(Archive::TAG_RUNNABLE_SERVICE, m_isRunnableService);
    ar.writeObjectEnd();
}

// Fills in a newly made workflow: list entries are appended to whatever is there, and a second
// scheduler or email task makes the read fail. Failures are recorded in the archive, not returned,
// so callers must check it.
void TWorkflow::deserialize(QvArchive& ar, TObject* parent) {
    TRepTask::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    if (ar.isFailed() || ar.readObjectBegin() != 0) {
        if (!ar.isFailed()) qvFailRead(ar);
        return;
    }
    short tag = 0;
    // Fields are picked by tag, so their order does not matter to this loop, a missing one keeps
    // its current value, and an unknown one is skipped.
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        switch (tag) {
            case Archive::TAG_FETCHED:
                m_isFetched = ar.readInt();
                break;
            case Archive::TAG_SERVER_ID:
                m_serverId = ar.readUInt();
                break;
            case Archive::TAG_SCHEDULER_ID:
                m_schedulerId = ar.readUInt();
                break;
            case Archive::TAG_SCHEDULER_VERSION:
                m_schedulerVersion = ar.readUInt();
                break;
            case Archive::TAG_EMAIL_ID:
                m_emailTaskId = ar.readUInt();
                break;
            case Archive::TAG_FLAGS:
                m_workflowFlags = ar.readUInt();
                break;
            case Archive::TAG_INVALIDATED:
                m_isInvalidated = ar.readInt();
                break;
            case Archive::TAG_SERVICE:
                m_isService = ar.readInt();
                break;
            case Archive::TAG_RUNNABLE_SERVICE:
                m_isRunnableService = ar.readInt();
                break;
            case Archive::TAG_TASKS:
                qvReadOwnedArray<TRepTask>(ar, [this](TRepTask* task) { m_tasks.append(task); });
                break;
            case Archive::TAG_INSTANCES:
                qvReadOwnedArray<TTaskInstance>(ar, [this](TTaskInstance* instance) {
                    // The back pointer is set first, because removeInstance refuses an instance
                    // whose workflow is not this one.
                    instance->setWorkflow(this);
                    m_taskInstances.append(instance);
                    // A task the instance met first (one the list above left out) is kept here.
                    if (TRepTask* task = instance->releaseTask()) add(task);
                });
                break;
            case Archive::TAG_VARIABLES:
                qvReadOwnedArray<TWorkflowVariable>(ar, [this](TWorkflowVariable* variable) {
                    variable->setOwner(this);
                    m_variables.append(variable);
                });
                break;
            case Archive::TAG_PERSIST_VALUES:
                qvReadOwnedArray<TWflowVarPersistValue>(
                    ar, [this](TWflowVarPersistValue* value) { m_persistValues.append(value); });
                break;
            case Archive::TAG_EVENTS:
                qvReadOwnedArray<TWorkflowEvent>(ar,
                                                 [this](TWorkflowEvent* event) { m_events.append(event); });
                break;
            case Archive::TAG_SCHEDULER:
                Archive::readOne(ar, m_scheduler);
                break;
            case Archive::TAG_EMAIL:
                Archive::readOne(ar, m_emailTask);
                break;
            case Archive::TAG_INVALIDATE_REFS:
                if (!m_invalidateRefs)
                    m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
                qvReadOwnedArray<TInvalidateRef>(
                    ar, [this](TInvalidateRef* ref) { m_invalidateRefs->insert(ref); });
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    // Bytes cut before the end marker fail the archive here.
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    // Nothing more is tied together after a failed read. What was read so far is already in the
    // lists, and the destructor frees it.
    if (ar.isFailed()) return;
    // A task a session instance's component carried in and nothing here claimed: the instance's
    // own stays the instance's; a copy of a reusable one is kept until the workflow goes (read
    // for a folder's cache, the workflow runs the cache's task instead).
    std::vector<TRepTask*> copies;
    // This has to wait until every field is read, since a task that looks unclaimed may belong to
    // a list that comes later in the archive.
    for (TTaskInstance* instance : m_taskInstances)
        if (auto* session = dynamic_cast<TSessionInstance*>(instance)) session->claimCarriedTasks(ar, copies);
    for (TRepTask* copy : copies) m_retired.append(copy);
    // A workflow read without a repository keeps the cache manager it had.
    if (getRepository() != nullptr)
        m_cacheManager = static_cast<TCacheManager*>(getRepository()->getCacheManager());
}

// ---- the variable library ----

SVarParamManager* TWorkflow::createVarParamManager(QvUString* error) {
    // The old manager is freed and the pointer cleared before the new one is made, so a failed
    // creation leaves null and the destructor cannot free it twice. Pointers from earlier calls
    // become invalid. The workflow owns the result, and null comes with a reason if error was
    // given.
    delete m_varParamManager;
    m_varParamManager = nullptr;
    QvUString reason;
    m_varParamManager = SVarParamManager::create(QvUString(u"qvrepvar.dll"), reason);
    if (m_varParamManager == nullptr) {
        if (error != nullptr) *error = reason;
        return nullptr;
    }
    // This ties the manager to the workflow, which is the object lookUpWorkflowVariable below
    // expects to be handed.
    m_varParamManager->setWorkflow(this);
    return m_varParamManager;
}

// Answers the variable library's workflow questions through the workflow bound to it.
namespace {

// The library passes a plain TObject, so the checked cast turns away null and anything that is not
// a workflow with -1. The variable returned still belongs to the workflow.
[[nodiscard]] int lookUpWorkflowVariable(const QvUString& name, TObject* workflow, TObject*& out) {
    out = nullptr;
    auto* flow = dynamic_cast<TWorkflow*>(workflow);
    if (flow == nullptr) return -1;
    TWorkflowVariable* variable = nullptr;
    if (flow->workflowVariableLookup(name, variable) != 0) return -1;
    out = variable;
    return 0;
}

// The comma expression installs the resolver during static initialization, before any manager is
// created in normal use; the flag exists only to make that happen.
const bool s_workflowLookupInstalled = (SVarParamManager::setWorkflowResolver(&lookUpWorkflowVariable), true);

}  // namespace
