// Copying, replacing and appending a workflow: what is copied deep, what is shared, what merges
// into the objects the target holds, and how links are rebuilt. The engine decides each child's
// fate; the workflow only takes the engine's answer. Every match by id or name goes through an
// index, so that large workflows copy in n log n.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyhlp.h"
#include "reposit/object/tinvldt.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/vars/svarparam.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/workflows/tworkflow.h"

namespace {

constexpr uint32_t kTwcopyEventSeq = 46;
constexpr uint32_t kTwcopyInstanceCopyFlags = 0x200;
// The longest name TwcopyNameIndex::unique builds with a counter, digits included.
constexpr size_t kTwcopyMaxName = 79;

// The source of a copy operation: a workflow other than the target, else null after reporting.
TWorkflow* twcopySource(TRepositObject* source, const TWorkflow* self) {
    // Working from itself is refused because the replace methods empty the target's lists before
    // they read the source's; with one object as both, the source would be empty by then.
    if (!QVASSERT(source != nullptr)) return nullptr;
    if (!QVASSERT(source->IsKindOf(QV_RUNTIME_CLASS(TWorkflow))) || !QVASSERT(source != self)) return nullptr;
    return dynamic_cast<TWorkflow*>(source);
}

// The id fills the upper 32 bits and the type the lower 32, so two different pairs cannot share a
// key: id 5 with type 2 gives 0x0000000500000002. The id is widened first, since shifting a 32-bit
// value by 32 is undefined.
uint64_t twcopyTaskKey(uint32_t id, uint32_t type) {
    return (uint64_t{id} << 32) | type;
}

// Instance names in use, ignoring case: the name a new instance gets is found without a scan.
class TwcopyNameIndex {
  public:
    void add(const QvUString& name) { m_names.insert(qvUFoldText(name)); }
    bool has(const QvUString& name) const { return m_names.count(qvUFoldText(name)) != 0; }
    // The workflow's rule for a unique instance name: the name when free, else the name followed
    // by the first free counter, the name shortened until the whole fits.
    QvUString unique(const QvUString& name) const {
        // With "load" and "load1" in use, "load" becomes "load2". The result is not entered in the
        // index, so the caller has to add it before asking for the next name.
        QvUString candidate = name;
        QvUString base = name;
        for (int counter = 1; has(candidate); ++counter) {
            candidate = QvUString::format(u"%s%d", base.c_str(), counter);
            // The base stays shortened for later counters. A taken name of 79 characters loses one
            // for the counter 1 and a second one when the counter reaches 10. The test for an
            // empty base ends the loop when there is nothing left to cut.
            while (candidate.length() > kTwcopyMaxName && !base.isEmpty()) {
                base = base.subString(0, base.length() - 1);
                candidate = QvUString::format(u"%s%d", base.c_str(), counter);
            }
        }
        return candidate;
    }

  private:
    std::unordered_set<std::u16string> m_names;
};

// The tasks of a task set by (id, type), and by address.
class TwcopyTaskIndex {
  public:
    // The index is a snapshot of the list. Tasks appended to the list later have to go through
    // insert, or holds and find will not know them.
    explicit TwcopyTaskIndex(const TWorkflow::TaskList& tasks) {
        for (TRepTask* task : tasks)
            if (task != nullptr) note(task);
    }
    void note(TRepTask* task) {
        // emplace keeps the first task under a key, so find goes on returning that one when a
        // second object has the same id and type. The address set records both, which is why holds
        // and find can answer differently.
        m_byKey.emplace(twcopyTaskKey(task->getTaskId(), task->getTaskType()), task);
        m_held.insert(task);
    }
    bool holds(const TRepTask* task) const { return m_held.count(task) != 0; }
    TRepTask* find(uint32_t id, uint32_t type) const {
        auto found = m_byKey.find(twcopyTaskKey(id, type));
        return found == m_byKey.end() ? nullptr : found->second;
    }
    // Adds task to set unless it is there; a second object under the same key is reported.
    void insert(TWorkflow::TaskList& set, TRepTask* task) {
        // Being present is decided by address, so the same task offered twice is listed once. A
        // different object with the same key is reported but still appended.
        if (holds(task)) return;
        TRepTask* same = find(task->getTaskId(), task->getTaskType());
        QVASSERT(same == nullptr || same == task);
        set.append(task);
        note(task);
    }

  private:
    std::unordered_map<uint64_t, TRepTask*> m_byKey;
    std::unordered_set<const TRepTask*> m_held;
};

// Takes the marked members out of list, keeping the order of the others.
template <class T>
void twcopyCompact(RWTValOrderedVector<T*>& list, const std::unordered_set<const T*>& taken) {
    if (taken.empty()) return;
    // The survivors are moved down in place and the surplus is cut from the end, which shifts
    // nothing. From a, b, c, d with b taken the list becomes a, c, d, d and then a, c, d. The
    // objects themselves are not freed.
    size_t kept = 0;
    for (size_t i = 0; i < list.entries(); ++i)
        if (taken.count(list[i]) == 0) list[kept++] = list[i];
    while (list.entries() > kept) list.removeAt(list.entries() - 1);
}

// Puts back, at the end, the members of saved that list no longer holds.
template <class T>
void twcopyPutBack(RWTValOrderedVector<T*>& list, RWTValOrderedVector<T*>& saved) {
    // The set also collects what is appended here, so a pointer that occurs twice in saved is put
    // back once, and nulls are dropped. It serves both to undo a failed step and to join the
    // previous members to the new ones after a successful append; in both cases saved ends up
    // empty.
    std::unordered_set<const T*> held;
    for (T* item : list) held.insert(item);
    for (T* item : saved)
        if (item != nullptr && held.insert(item).second) list.append(item);
    saved.clear();
}

}  // namespace

// ---- ownership helpers ----

void TWorkflow::takeScheduler(TRepScheduler* scheduler, bool borrowed) {
    // The previous scheduler is freed only when it is a different object and is not borrowed.
    // Passing the current pointer again therefore frees nothing and just sets the borrowed bit
    // anew, which borrowWhatCacheHolds relies on. A null scheduler leaves the bit cleared.
    if (m_scheduler != scheduler && (m_borrowed & kBorrowsScheduler) == 0) delete m_scheduler;
    m_scheduler = scheduler;
    m_borrowed = borrowed && scheduler != nullptr ? (m_borrowed | kBorrowsScheduler)
                                                  : (m_borrowed & ~kBorrowsScheduler);
}

// Follows the rules of takeScheduler with a bit of its own, so that the e-mail task and the
// scheduler can be owned or borrowed independently of each other.
void TWorkflow::takeEmailTask(TRepTask* email, bool borrowed) {
    if (m_emailTask != email && (m_borrowed & kBorrowsEmailTask) == 0) delete m_emailTask;
    m_emailTask = email;
    m_borrowed =
        borrowed && email != nullptr ? (m_borrowed | kBorrowsEmailTask) : (m_borrowed & ~kBorrowsEmailTask);
}

// The cache is asked for the object under the same id and the two pointers are compared: an equal
// id alone is not enough, since the workflow may hold its own object under it. A match only sets
// the borrowed bit. This has to run before a new scheduler or e-mail task is taken, because the
// take would otherwise delete an object the cache still holds.
void TWorkflow::borrowWhatCacheHolds(TCacheManager* cache) {
    if (cache == nullptr) return;
    if (m_scheduler != nullptr &&
        cache->getScheduler(m_scheduler->getObjectId(), 0, 0, 1, 0, 0) == m_scheduler)
        takeScheduler(m_scheduler, true);
    if (m_emailTask != nullptr && cache->getTask(m_emailTask->getObjectId(), 0, 0, 1, 0, 0, 0) == m_emailTask)
        takeEmailTask(m_emailTask, true);
}

// The object is marked and parked instead of deleted, so pointers to it that are still around
// during the replace stay valid.
void TWorkflow::retire(TRepositObject* object) {
    if (object == nullptr) return;
    object->setDeleted(1);
    m_retired.append(object);
}

namespace {

// A reusable scheduler or e-mail task the engine reuses or replaces stays where it is held (its
// folder's or a cache's): the workflow runs it without taking it over.
bool twcopyHeldElsewhere(TRepositObject* object, TDeepCopy* copy) {
    return object->isReusable() != 0 && copy->isReusedOrReplacedObject(object) != 0;
}

}  // namespace

// ---- member-wise copy ----

void TWorkflow::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TWorkflow*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    // The target's cache manager is read before the base copy and put back at the end, so a
    // workflow that already has one keeps it. The source's is taken only when the target had none.
    TCacheManager* cache = m_cacheManager;
    TRepTask::bitwiseCopy(source);
    // Ids, flags and names are assigned here, but not the scheduler, the e-mail task or the lists.
    // Copying those pointers would give two workflows the same objects to free. Until the caller
    // has dealt with the objects, the ids may therefore name others than the pointers do.
    m_emailTaskId = other->m_emailTaskId;
    m_schedulerId = other->m_schedulerId;
    m_schedulerVersion = other->m_schedulerVersion;
    m_isFetched = other->m_isFetched;
    m_serverId = other->m_serverId;
    m_serverName = other->m_serverName;
    m_highestConditionId = other->m_highestConditionId;
    m_highestVariableId = other->m_highestVariableId;
    m_workflowFlags = other->m_workflowFlags;
    m_outputStream = other->m_outputStream;
    m_workflowDeleted = other->m_workflowDeleted;
    m_isInvalidated = other->m_isInvalidated;
    m_isService = other->m_isService;
    m_isRunnableService = other->m_isRunnableService;
    m_deletedWithParent = other->m_deletedWithParent;
    m_cacheManager = cache != nullptr ? cache : other->m_cacheManager;
}

namespace {

// The target's references are destroyed in each case, even when none are copied, so a 1 can also
// mean an empty list. The callers treat 0 as failure.
int twcopyTakeRefs(RWTPtrSortedVector<TInvalidateRef>* target, const TWorkflow* source, bool copyThem) {
    if (!QVASSERT(target != nullptr)) return 0;
    target->clearAndDestroy();
    if (!copyThem || source->getInvalidateRefs() == nullptr) return 1;
    return TInvalidateRef::copyInvalidateRefs(source->getInvalidateRefs(), target);
}

}  // namespace

// ---- copy ----

int TWorkflow::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    // The order matters: tasks come before instances, because an instance is tied to its copied
    // task through the engine's record of what was copied. On failure the method returns 0 and
    // leaves what it has copied so far in the target.
    TWorkflow* src = twcopySource(source, this);
    if (src == nullptr) return 0;
    // The task-level copy leaves the containers and owned objects alone (bitwiseCopy).
    if (TRepTask::copyObject(source, flags, copy) == 0) return 0;
    if (copyVariables(src, flags, copy) == 0) return 0;
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    // With an engine and no keep-in-place flag the references are cleared and not copied.
    if (twcopyTakeRefs(m_invalidateRefs.get(), src, copy == nullptr || (flags & kCopyKeepInPlace) != 0) == 0)
        return 0;
    // Without an engine nothing decides where the children go: only the task data is copied.
    if (copy == nullptr) return 1;

    TwcopyTaskIndex taskIndex(m_tasks);
    for (TRepTask* task : src->m_tasks) {
        if (task == nullptr || task->isDeleted()) continue;
        auto* target = dynamic_cast<TRepTask*>(copy->processObject(task, 0, nullptr));
        if (target == nullptr) return 0;
        // A reusable task the engine reuses or replaces stays where it is held already (its
        // folder's or another workflow's): the copy runs it without taking it over.
        if (target->isReusable() != 0 && copy->isReusedOrReplacedObject(target) != 0) continue;
        taskIndex.insert(m_tasks, target);
    }
    for (TTaskInstance* instance : src->m_taskInstances) {
        if (instance == nullptr || instance->isDeleted()) continue;
        TRepTask* task = instance->getTask();
        // The deleted task was passed over in the loop above and has no copy, so an instance of it
        // would have nothing to run.
        if (task != nullptr && task->isDeleted()) continue;
        auto* made = dynamic_cast<TTaskInstance*>(instance->createDeepCopy(kTwcopyInstanceCopyFlags, copy));
        if (made == nullptr) return 0;
        made->setWorkflow(this);
        // The task is asked of the engine and not looked up in m_tasks, because a reused reusable
        // task was left out of that list on purpose.
        auto* newTask = dynamic_cast<TRepTask*>(copy->getNewObject(task));
        QVASSERT(task == nullptr || newTask != nullptr);
        if (newTask != nullptr) made->setTask(newTask);
        m_taskInstances.append(made);
    }
    if (copyEvents(src, flags, copy) == 0) return 0;
    if (src->m_scheduler != nullptr) {
        auto* scheduler = dynamic_cast<TRepScheduler*>(copy->processObject(src->m_scheduler, 0, nullptr));
        if (scheduler == nullptr) return 0;
        // When the engine answers with the scheduler already held, its borrowed state stays as it
        // was. Asking twcopyHeldElsewhere in that case could turn an owned reusable scheduler into
        // a borrowed one, and then nobody would free it. The e-mail task below is treated the same
        // way.
        takeScheduler(scheduler, scheduler == m_scheduler ? (m_borrowed & kBorrowsScheduler) != 0
                                                          : twcopyHeldElsewhere(scheduler, copy));
    }
    if (src->m_emailTask != nullptr) {
        auto* email = dynamic_cast<TRepTask*>(copy->processObject(src->m_emailTask, 0, nullptr));
        if (email == nullptr) return 0;
        takeEmailTask(email, email == m_emailTask ? (m_borrowed & kBorrowsEmailTask) != 0
                                                  : twcopyHeldElsewhere(email, copy));
    }
    // copyServerId, called with keep 0, leaves m_serverId alone when the source has no server.
    // Starting at 0 makes sure that no id left by the task-level copy passes for an assignment and
    // keeps the run-on-server bit.
    m_serverId = 0;
    if (copyServerId(src, copy, 0, 0) == 0) return 0;
    m_isFetched = 1;
    createVarParamManager(nullptr);
    return 1;
}

// Expects an empty variable list, since it appends without matching. The flags and the engine are
// ignored: each live variable is copied without an engine and then given this workflow as owner.
// At the first failure it returns 0 with the earlier copies still listed.
int TWorkflow::copyVariables(const TWorkflow* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr)) return 0;
    QVASSERT(m_variables.isEmpty());
    for (TWorkflowVariable* variable : source->m_variables) {
        if (variable == nullptr || variable->isDeleted()) continue;
        auto* made = dynamic_cast<TWorkflowVariable*>(variable->createDeepCopy(0, nullptr));
        if (made == nullptr) return 0;
        made->setOwner(this);
        m_variables.append(made);
    }
    return 1;
}

// Works like copyVariables, again for an empty list and without an engine, but an event is given
// no owner.
int TWorkflow::copyEvents(const TWorkflow* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr)) return 0;
    QVASSERT(m_events.isEmpty());
    for (TWorkflowEvent* event : source->m_events) {
        if (event == nullptr || event->isDeleted()) continue;
        auto* made = dynamic_cast<TWorkflowEvent*>(event->createDeepCopy(0, nullptr));
        if (made == nullptr) return 0;
        m_events.append(made);
    }
    return 1;
}

// ---- replace ----

int TWorkflow::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    TWorkflow* src = twcopySource(source, this);
    if (src == nullptr) return 0;
    // The target keeps its own identity through a replace. The member-wise copy would overwrite
    // these fields with the source's values, so they are saved first and written back before the
    // result is looked at, which covers a failed base replace too. Only the run-on-server bit of
    // the flags is restored; the other bits stay as the base replace left them.
    const uint32_t taskId = m_taskId, serverId = m_serverId, schedulerId = m_schedulerId,
                   emailId = m_emailTaskId, serverBit = m_workflowFlags & kRunOnServer;
    const int invalidated = m_isInvalidated;
    const int result = TRepTask::replaceObject(source, flags, copy);
    m_taskId = taskId;
    m_serverId = serverId;
    m_schedulerId = schedulerId;
    m_emailTaskId = emailId;
    m_workflowFlags = (m_workflowFlags & ~kRunOnServer) | serverBit;
    m_isInvalidated = invalidated;
    if (result == 0) return 0;

    const bool keep = (flags & kCopyKeepInPlace) != 0;
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    if (twcopyTakeRefs(m_invalidateRefs.get(), src, copy == nullptr || keep) == 0) return 0;
    // A replace of the workflow's own data ends here, before a list is touched, and so gets by
    // without an engine. Everything below needs one.
    if ((flags & kCopyOwnDataOnly) != 0) return 1;
    if (!QVASSERT(copy != nullptr)) return 0;

    // When children are kept in place the task list stays as it is, and replaceInstances then
    // finds the tasks in it by id and type.
    if (!keep) {
        TaskList oldTasks(64);
        if (replaceTasks(src, copy, oldTasks, static_cast<int>(flags & kCopyMatchById), 0) == 0) {
            twcopyPutBack(m_tasks, oldTasks);
            return 0;
        }
    }
    // The variables are set aside until the instances are settled and numbered. The failure exits
    // from here up to replaceVariables have to put them back, or the workflow would lose them.
    VariableList oldVariables(m_variables.entries() + 1);
    for (TWorkflowVariable* variable : m_variables) oldVariables.append(variable);
    m_variables.clear();
    InstanceList replaced(64), oldInstances(64);
    if (replaceInstances(src, copy, replaced, oldInstances, 0, flags) == 0 ||
        replaceEvents(src, flags, nullptr) == 0) {
        twcopyPutBack(m_variables, oldVariables);
        return 0;
    }
    // What the cache holds is let go of below, not freed.
    borrowWhatCacheHolds(m_cacheManager);
    // A source without a scheduler takes the target's away even when children are kept in place.
    // With keep set and a scheduler in the source, the target's stays untouched. The e-mail task
    // follows the same pattern.
    if (src->m_scheduler == nullptr) {
        takeScheduler(nullptr, false);
    } else if (!keep) {
        auto* scheduler = dynamic_cast<TRepScheduler*>(copy->processObject(src->m_scheduler, 0, nullptr));
        if (scheduler == nullptr) {
            twcopyPutBack(m_variables, oldVariables);
            return 0;
        }
        takeScheduler(scheduler, scheduler == m_scheduler ? (m_borrowed & kBorrowsScheduler) != 0
                                                          : twcopyHeldElsewhere(scheduler, copy));
    }
    if (src->m_emailTask == nullptr) {
        takeEmailTask(nullptr, false);
    } else if (!keep) {
        auto* email = dynamic_cast<TRepTask*>(copy->processObject(src->m_emailTask, 0, nullptr));
        if (email == nullptr) {
            twcopyPutBack(m_variables, oldVariables);
            return 0;
        }
        takeEmailTask(email, email == m_emailTask ? (m_borrowed & kBorrowsEmailTask) != 0
                                                  : twcopyHeldElsewhere(email, copy));
    }
    // The chain stops at the first step that fails: ids are counted, then allocated, then handed
    // out. It has to come before replaceVariables, which finds the built-in variables by the ids
    // of their instances.
    if (copyServerId(src, copy, keep ? 1 : 0, (flags & kCopyKeepServer) != 0 ? 1 : 0) == 0 ||
        copy->countIds(this, src, 1, keep ? 1 : 0, 0, 0) == 0 || copy->allocateNewIds() == 0 ||
        copy->setIds(this, keep ? static_cast<uint32_t>(kCopyShallowIds) : 0u) == 0) {
        twcopyPutBack(m_variables, oldVariables);
        return 0;
    }
    // No put-back on failure here: replaceVariables takes over oldVariables and empties it on its
    // own exits, freeing what it did not keep.
    if (replaceVariables(src, copy, oldVariables, replaced) == 0) return 0;
    createVarParamManager(nullptr);
    return 1;
}

// Rebuilds m_tasks from the engine's answers and moves the previous members to oldTasks. For a
// replace the leftovers are retired or set aside at the end; for an append they stay in oldTasks
// for the caller to join again. The match-by-id argument is not used, as matching is left to the
// engine.
int TWorkflow::replaceTasks(const TWorkflow* source, TDeepCopy* copy, TaskList& oldTasks, int, int append) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(copy != nullptr)) return 0;
    for (TRepTask* task : m_tasks) oldTasks.append(task);
    m_tasks.clear();
    std::unordered_set<const TRepTask*> old;
    for (TRepTask* task : oldTasks) old.insert(task);
    std::unordered_set<const TRepTask*> taken;
    TwcopyTaskIndex taskIndex(m_tasks);
    int result = 1;
    for (TRepTask* task : source->m_tasks) {
        if (task == nullptr || task->isDeleted()) continue;
        int skipped = 0;
        TRepositObject* object = copy->processObject(task, 0, &skipped);
        // An answer that is this very workflow would make it a member of its own task list. A
        // skipped task is passed over before the null test, so it does not count as a failure.
        if (object == this || skipped != 0) continue;
        auto* target = dynamic_cast<TRepTask*>(object);
        if (target == nullptr) {
            // An append gives up at a task the engine has no answer for, so that the caller can
            // restore the old list. A replace reports it and goes on with the next task.
            if (append != 0) {
                result = 0;
                break;
            }
            QVASSERT(false);
            continue;
        }
        // A non-reusable task that lives on is noted so that it leaves oldTasks; what remains
        // there is what the source no longer uses.
        if (copy->isReusedOrReplacedObject(target) && !target->isReusable() && !task->isReusable()) {
            QVASSERT(old.count(target) != 0);
            taken.insert(target);
        }
        // A reusable task the engine reuses or replaces from elsewhere (its folder's or another
        // workflow's) stays where it is held: the workflow runs it without taking it over.
        if (target->isReusable() != 0 && copy->isReusedOrReplacedObject(target) != 0 &&
            old.count(target) == 0)
            continue;
        // A reusable task that was in the old list also gets here, so the workflow goes on listing
        // what it listed before. Two source tasks mapped to the same target are listed once.
        taskIndex.insert(m_tasks, target);
    }
    // Done before the early return, so that a caller who puts oldTasks back after a failure or an
    // append finds only tasks that were not carried over as replaced ones.
    twcopyCompact(oldTasks, taken);
    if (result == 0 || append != 0) return result;
    // A non-reusable task nothing uses any more goes with the replace; the workflow keeps it,
    // marked deleted, until it goes itself.
    for (TRepTask* task : oldTasks) {
        if (task == nullptr) continue;
        if (task->isReusable() != 0 || taskIndex.holds(task)) continue;
        // A worklet is itself a workflow and carries a second deleted mark, which has to be set
        // besides the one retire sets.
        if (task->getTaskType() == kWorklet) {
            if (auto* worklet = dynamic_cast<TWorkflow*>(task)) worklet->setWorkflowDeleted(1);
            retire(task);
        } else {
            retire(task);
        }
    }
    // A reusable task left over is not deleted: set aside, it goes as the task list's rule says.
    for (TRepTask* task : oldTasks)
        if (task != nullptr && task->isReusable() != 0 && !taskIndex.holds(task)) m_retired.append(task);
    oldTasks.clear();
    return 1;
}

// Rebuilds m_taskInstances from the source. replaced receives the previous instances that were
// replaced, each once. After a replace, old is empty and its leftovers are retired; after an
// append, old holds the untouched previous instances, which the caller must add back.
int TWorkflow::replaceInstances(const TWorkflow* source, TDeepCopy* copy, InstanceList& replaced,
                                InstanceList& old, int append, uint32_t flags) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(copy != nullptr)) return 0;
    const bool keep = (flags & kCopyKeepInPlace) != 0;
    for (TTaskInstance* instance : m_taskInstances) old.append(instance);
    m_taskInstances.clear();
    // The lookup list: the previous instances and those added, by id (the first wins) and name.
    std::unordered_map<uint32_t, TTaskInstance*> byId;
    TwcopyNameIndex names;
    std::unordered_set<const TTaskInstance*> held, inOld, taken;
    const size_t expected = old.entries() + source->m_taskInstances.entries();
    byId.reserve(expected);
    held.reserve(expected);
    inOld.reserve(old.entries());
    taken.reserve(old.entries());
    // Only an append renames, so only an append needs the names in use.
    for (TTaskInstance* instance : old) {
        if (instance == nullptr) continue;
        byId.emplace(instance->getObjectId(), instance);
        if (append != 0) names.add(instance->getObjectName());
        inOld.insert(instance);
    }
    TwcopyTaskIndex taskIndex(m_tasks);
    // An append does not pass the caller's flags on, apart from the keep-server bit. A replace
    // passes them all and adds the instance-link flag.
    uint32_t instanceFlags = append != 0 ? kCopyAppendInstances : (flags | kCopyInstanceLinks);
    instanceFlags |= flags & kCopyKeepServer;

    for (TTaskInstance* from : source->m_taskInstances) {
        if (from == nullptr || from->isDeleted()) continue;
        auto found = byId.find(from->getObjectId());
        TTaskInstance* match = found == byId.end() ? nullptr : found->second;
        TTaskInstance* made = nullptr;
        int skipped = 0;
        // An instance comes about in one of three ways: the engine decides; or, kept in place, the
        // previous instance with the same id is overwritten; or, with no such instance, a fresh
        // copy is made without the engine.
        if (!keep) {
            made = dynamic_cast<TTaskInstance*>(copy->processObject(from, instanceFlags, &skipped));
        } else if (match != nullptr) {
            if (TDeepCopy::replaceObject(from, match, instanceFlags, nullptr, 0) == 0) {
                twcopyCompact(old, taken);
                if (append != 0) twcopyPutBack(m_taskInstances, old);
                return 0;
            }
            match->setModified(0);
            made = match;
        } else {
            made = dynamic_cast<TTaskInstance*>(from->createDeepCopy(instanceFlags, nullptr));
        }
        // Tested before the null check, so that an instance the engine skipped on purpose is not
        // taken for a failure.
        if (skipped != 0) continue;
        if (made == nullptr) {
            if (append != 0) {
                // The previous instances go back rather than being lost with the failed append.
                twcopyCompact(old, taken);
                twcopyPutBack(m_taskInstances, old);
                return 0;
            }
            QVASSERT(false);
            continue;
        }
        const bool engineReplaced = copy->isReplacedObject(made) != 0;
        // A replaced instance keeps its name: the name is already in the index as its own, so
        // asking for a unique one would turn "load" into "load1" without need.
        if (append != 0 && !engineReplaced) made->setObjectName(names.unique(made->getObjectName()));
        TRepTask* task = nullptr;
        // Kept in place, the instances were made without the engine, which therefore cannot say
        // which task belongs to them; the task is found by id and type in the workflow's own list
        // instead.
        if (keep) {
            task = taskIndex.find(from->getTaskId(), from->getTaskType());
            // A reusable task is the folder's, not in the workflow's list: the instance runs the
            // one the source runs.
            if (task == nullptr && from->getTask() != nullptr && from->getTask()->isReusable() != 0)
                task = from->getTask();
        } else {
            task = dynamic_cast<TRepTask*>(copy->getNewObject(from->getTask()));
        }
        QVASSERT(task != nullptr);
        if (task != nullptr) {
            // A non-reusable task bears the name of its instance, so it has to follow a rename
            // made above. A reusable task may be run by others and keeps its name.
            if (task->isReusable() == 0) task->setName(made->getObjectName());
            if (made->getTask() != task) made->setTask(task);
        }
        made->setWorkflow(this);
        if (engineReplaced && (!keep || match != nullptr)) {
            QVASSERT(inOld.count(made) != 0);
            // The set lets an instance into replaced once, even when two source instances lead to
            // it. It also marks what has to leave old.
            if (taken.insert(made).second) replaced.append(made);
        }
        // An instance already listed is not listed again. Newly added ones enter the indexes at
        // once, so that the next source instance can match them by id and, in an append, does not
        // get a name they already use.
        if (held.insert(made).second) {
            m_taskInstances.append(made);
            byId.emplace(made->getObjectId(), made);
            if (append != 0) names.add(made->getObjectName());
        }
    }
    twcopyCompact(old, taken);
    // After an append the previous instances stay in old for appendObject to join again. After a
    // replace those not carried over are retired.
    if (append == 0) {
        for (TTaskInstance* instance : old)
            if (instance != nullptr && held.count(instance) == 0) retire(instance);
        old.clear();
    }
    return 1;
}

// Removes the links whose two ends are both replaced instances, as addNewLinks builds those again
// from the source and they would otherwise exist twice. A link to an instance outside replaced
// stays. The source argument is not used.
int TWorkflow::removeOldLinks(const TWorkflow*, const InstanceList& replaced) {
    std::unordered_set<const TTaskInstance*> members;
    for (TTaskInstance* instance : replaced) members.insert(instance);
    for (TTaskInstance* instance : replaced) {
        if (!QVASSERT(instance != nullptr)) continue;
        const RWTValOrderedVector<TTaskDependency*>& links = instance->getDependencies();
        // links refers to the live list, which shrinks as halves are removed; going backwards
        // keeps the positions still to be visited valid. The test inside covers a round that
        // shortened the list by more than one entry.
        for (size_t i = links.entries(); i-- > 0;) {
            if (i >= links.entries()) continue;
            TTaskDependency* half = links[i];
            if (half == nullptr) continue;
            TTaskDependency* twin = half->getTwin();
            TTaskInstance* other = twin != nullptr ? twin->getParent() : nullptr;
            if (other == nullptr || members.count(other) == 0) continue;
            // A link is stored as two halves, one with each instance, so both have to go. When the
            // two ends are the same instance, only this half is removed in this round.
            if (other != instance) other->removeDependency(twin);
            instance->removeDependency(half);
        }
    }
    return 1;
}

// Creates the source's links between the corresponding target instances. The engine must already
// know those instances, and the highest condition id must be up to date, because each new
// condition draws its number from nextConditionId.
int TWorkflow::addNewLinks(const TWorkflow* source, TDeepCopy* copy) {
    if (!QVASSERT(source != nullptr) || !QVASSERT(copy != nullptr)) return 0;
    for (TTaskInstance* from : source->m_taskInstances) {
        if (from == nullptr) continue;
        auto* target = dynamic_cast<TTaskInstance*>(copy->getNewObject(from));
        if (target == nullptr) continue;
        const RWTValOrderedVector<TTaskDependency*>& links = from->getDependencies();
        for (size_t i = links.entries(); i-- > 0;) {
            const TTaskDependency* half = links[i];
            // The two ends of a link each list it, so it is taken up only at the end it starts
            // from. A link from 3 to 7 is created while visiting 3 and passed over while visiting
            // 7.
            if (half == nullptr || half->getFromInstanceId() != from->getObjectId()) continue;
            TTaskInstance* to = half->getDependentInstance(half->getToInstanceId());
            if (to == nullptr || to == from) continue;
            auto* targetTo = dynamic_cast<TTaskInstance*>(copy->getNewObject(to));
            if (targetTo == nullptr) continue;
            TTaskDependency* made = nullptr;
            createLink(target, targetTo, &made, nullptr);
            // createLink may leave made null; without a link or its condition there is nothing to
            // number or to give a text.
            if (made == nullptr || made->getCondition() == nullptr) continue;
            made->getCondition()->setConditionId(nextConditionId());
            if (half->getCondition() != nullptr)
                made->getCondition()->setConditionText(half->getCondition()->getConditionText());
        }
    }
    return 1;
}

// Matches the source's events with the previous ones, by id or by name depending on the flags, and
// overwrites the matched objects so that pointers to them stay good. The new list follows the
// source's order, and previous events without a match are deleted, also on the failure exits.
int TWorkflow::replaceEvents(const TWorkflow* source, uint32_t flags, TDeepCopy* copy) {
    if (!QVASSERT(source != nullptr)) return 0;
    EventList previous(m_events.entries() + 1);
    for (TWorkflowEvent* event : m_events) previous.append(event);
    m_events.clear();
    const bool byIdentity = (flags & kCopyMatchById) != 0;
    // The previous events by id or by folded name.
    std::unordered_map<uint32_t, std::vector<TWorkflowEvent*>> byId;
    std::unordered_map<std::u16string, std::vector<TWorkflowEvent*>> byName;
    for (TWorkflowEvent* event : previous) {
        if (event == nullptr) continue;
        if (byIdentity)
            byId[event->getId()].push_back(event);
        else
            byName[qvUFoldText(event->getName())].push_back(event);
    }
    std::unordered_set<const TWorkflowEvent*> taken;
    auto pick = [&taken](std::vector<TWorkflowEvent*>* candidates) -> TWorkflowEvent* {
        if (candidates == nullptr) return nullptr;
        // Each previous event is handed out at most once, oldest position first. If source and
        // target both hold two events with the same folded name, the first goes with the first and
        // the second with the second.
        while (!candidates->empty()) {
            TWorkflowEvent* event = candidates->front();
            candidates->erase(candidates->begin());
            if (taken.insert(event).second) return event;
        }
        return nullptr;
    };
    auto dropUnmatched = [&] {
        for (TWorkflowEvent* event : previous)
            if (event != nullptr && taken.count(event) == 0) delete event;
        previous.clear();
    };
    for (TWorkflowEvent* from : source->m_events) {
        if (from == nullptr || from->isDeleted()) continue;
        TWorkflowEvent* event = nullptr;
        if (byIdentity) {
            auto found = byId.find(from->getId());
            event = pick(found == byId.end() ? nullptr : &found->second);
        } else {
            auto found = byName.find(qvUFoldText(from->getName()));
            event = pick(found == byName.end() ? nullptr : &found->second);
        }
        // Owns a new event until replaceObject has succeeded, so the failure exits free it. For a
        // matched event it is empty and the release below does nothing.
        std::unique_ptr<TWorkflowEvent> made;
        if (event != nullptr) {
            // The engine is told which target id stands for the source's id, for matched and new
            // events alike.
            if (copy != nullptr) copy->addIds(kTwcopyEventSeq, from->getId(), event->getId(), 0, 0);
        } else {
            made = std::make_unique<TWorkflowEvent>();
            if (copy != nullptr) {
                made->changeReposit(getRepository());
                if (made->assignIds(nullptr) != 0) {
                    dropUnmatched();
                    return 0;
                }
                copy->addIds(kTwcopyEventSeq, from->getId(), made->getId(), 0, 0);
            }
            // The new event takes the source's id, which is the key a later match by id looks for.
            if (byIdentity) made->m_eventId = from->getId();
            event = made.get();
        }
        if (event->replaceObject(from, 0, nullptr) == 0) {
            dropUnmatched();
            return 0;
        }
        made.release();
        m_events.append(event);
    }
    dropUnmatched();
    return 1;
}

// Matches by variable id. A matched built-in variable is kept with its own content, a matched
// user-defined one is overwritten, and one without a match is copied. The previous variables that
// were not matched are deleted at the end, also after a failure.
int TWorkflow::replaceUserDefinedVariables(const TWorkflow* source) {
    if (!QVASSERT(source != nullptr)) return 0;
    VariableList previous(m_variables.entries() + 1);
    for (TWorkflowVariable* variable : m_variables) previous.append(variable);
    m_variables.clear();
    std::unordered_map<uint32_t, std::vector<TWorkflowVariable*>> byId;
    for (TWorkflowVariable* variable : previous)
        if (variable != nullptr) byId[variable->getId()].push_back(variable);
    std::unordered_set<const TWorkflowVariable*> taken;
    int result = 1;
    for (TWorkflowVariable* from : source->m_variables) {
        if (from == nullptr || from->isDeleted()) continue;
        TWorkflowVariable* kept = nullptr;
        auto found = byId.find(from->getId());
        if (found != byId.end()) {
            // Several previous variables may share an id, for example 0; the first one not yet
            // used is taken, so that none is listed twice.
            for (TWorkflowVariable* candidate : found->second)
                if (taken.count(candidate) == 0) {
                    kept = candidate;
                    break;
                }
        }
        if (kept != nullptr) {
            taken.insert(kept);
            if (kept->isBuiltIn() == 0 && kept->replaceObject(from, 0, nullptr) == 0) result = 0;
        } else {
            kept = dynamic_cast<TWorkflowVariable*>(from->createDeepCopy(0, nullptr));
            if (kept == nullptr) {
                result = 0;
                break;
            }
        }
        // Reached after a failed overwrite as well: the variable is already marked as taken and
        // would not be freed below, so it has to be listed before the loop ends.
        kept->setOwner(this);
        m_variables.append(kept);
        if (result == 0) break;
    }
    for (TWorkflowVariable* variable : previous)
        if (variable != nullptr && taken.count(variable) == 0) delete variable;
    return result;
}

// Fills m_variables again from oldVariables and the source: built-in variables by instance, then
// user-defined ones in the source's order, then ids for those that have none. It owns oldVariables
// from the start; what is not marked as taken is freed, and the list is empty on return.
int TWorkflow::replaceVariables(const TWorkflow* source, TDeepCopy* copy, VariableList& oldVariables,
                                const InstanceList& replaced) {
    // What is known of each entry of oldVariables, by position: whether it was kept (the owning
    // list holds a variable once), whether it is a live built-in, whether it has no id yet.
    enum : unsigned char { kTaken = 1, kLiveBuiltIn = 2, kUnnumbered = 4 };
    std::vector<unsigned char> state;
    // Before state is filled no entry can be marked as taken, so entries beyond its size count as
    // unused.
    auto release = [&] {
        for (size_t i = 0; i < oldVariables.entries(); ++i)
            if (oldVariables[i] != nullptr && (i >= state.size() || (state[i] & kTaken) == 0))
                delete oldVariables[i];
        oldVariables.clear();
    };
    if (!QVASSERT(source != nullptr) || !QVASSERT(copy != nullptr)) {
        release();
        return 0;
    }
    // Anything still listed joins the old ones, so that it is kept or freed with them; it takes
    // no part in the highest id.
    const size_t previous = oldVariables.entries();
    for (TWorkflowVariable* variable : m_variables) oldVariables.append(variable);
    // Positions are stored in 32 bits in InstanceEntry, so the count has to fit.
    if (!QVASSERT(oldVariables.entries() < UINT32_MAX)) {
        release();
        return 0;
    }
    m_variables = VariableList(oldVariables.entries() + 1);
    state.assign(oldVariables.entries(), 0);

    // Built-in variables by instance id, and user-defined ones by folded name and data type, each
    // list from the end of oldVariables first. The built-in lists are runs of one sorted array of
    // (instance id, position) rather than a table of small lists: a workflow has thousands. A
    // workflow's variables lie scattered, so this one pass reads all it needs of each (the
    // highest id too), and the numbering at the end visits only those that may lack an id.
    struct InstanceEntry {
        uint32_t instanceId;
        uint32_t at;
    };
    std::vector<InstanceEntry> byInstance;
    std::unordered_map<std::u16string, std::vector<size_t>> byName;
    byInstance.reserve(oldVariables.entries());
    m_highestVariableId = 0;
    for (size_t i = oldVariables.entries(); i-- > 0;) {
        TWorkflowVariable* variable = oldVariables[i];
        if (variable == nullptr) continue;
        // Only the variables handed over count here; i at or above previous belongs to those just
        // added from m_variables.
        if (i < previous && variable->m_variableId > m_highestVariableId)
            m_highestVariableId = variable->m_variableId;
        const bool deleted = variable->isDeleted() != 0, builtIn = variable->isBuiltIn() != 0;
        byInstance.push_back({variable->m_taskInstanceId, static_cast<uint32_t>(i)});
        state[i] = static_cast<unsigned char>((builtIn && !deleted ? kLiveBuiltIn : 0) |
                                              (variable->m_variableId == 0 ? kUnnumbered : 0));
        // The separator keeps name and type apart: without it, name "v1" with type 2 and name "v"
        // with type 12 would have the same key.
        if (!deleted && !builtIn)
            byName[qvUFoldText(variable->getName()) + u'\x1f' +
                   std::u16string(QvUString::format(u"%u", variable->m_dataType).str())]
                .push_back(i);
    }
    // By instance id, then from the end of oldVariables: positions are unique, so no stable sort
    // (and no buffer as large as the array) is needed.
    std::sort(byInstance.begin(), byInstance.end(), [](const InstanceEntry& a, const InstanceEntry& b) {
        // Entries (7, 2), (3, 1) and (7, 5) end up as (3, 1), (7, 5), (7, 2): one run for each
        // instance id, highest position first.
        return a.instanceId != b.instanceId ? a.instanceId < b.instanceId : a.at > b.at;
    });
    // Positions in m_variables that may still lack an id, in order.
    std::vector<size_t> unnumbered;
    std::vector<const TTaskInstance*> replacedSet(replaced.begin(), replaced.end());
    // std::less is used because it gives a total order for pointers to unrelated objects, which
    // the plain operator does not promise. The search below has to use the same order.
    std::sort(replacedSet.begin(), replacedSet.end(), std::less<const TTaskInstance*>());
    for (TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        if (!std::binary_search(replacedSet.begin(), replacedSet.end(), instance,
                                std::less<const TTaskInstance*>())) {
            // An instance that was not replaced is new here and gets fresh built-in variables.
            // createDefaultVariables appends an unknown number of them, so the range from before
            // to the new end is noted for numbering.
            const size_t before = m_variables.entries();
            createDefaultVariables(instance, m_variables);
            for (size_t at = before; at < m_variables.entries(); ++at) unnumbered.push_back(at);
            continue;
        }
        // Finds the start of the run for this instance id; the loop then ends at the first entry
        // with another id, or at once when the instance has no variables.
        auto first =
            std::lower_bound(byInstance.begin(), byInstance.end(), instance->getObjectId(),
                             [](const InstanceEntry& entry, uint32_t id) { return entry.instanceId < id; });
        for (auto it = first; it != byInstance.end() && it->instanceId == instance->getObjectId(); ++it) {
            unsigned char& flags = state[it->at];
            if ((flags & kTaken) != 0) continue;
            QVASSERT((flags & kLiveBuiltIn) != 0);
            flags |= kTaken;
            // Noted before the append, when the number of entries is the position the variable is
            // about to get.
            if ((flags & kUnnumbered) != 0) unnumbered.push_back(m_variables.entries());
            m_variables.append(oldVariables[it->at]);
        }
    }
    for (TWorkflowVariable* from : source->m_variables) {
        if (from == nullptr || from->isDeleted() || from->isBuiltIn()) continue;
        TWorkflowVariable* kept = nullptr;
        auto found = byName.find(qvUFoldText(from->getName()) + u'\x1f' +
                                 std::u16string(QvUString::format(u"%u", from->m_dataType).str()));
        if (found != byName.end())
            for (size_t candidate : found->second)
                if ((state[candidate] & kTaken) == 0) {
                    // The candidates were collected from the end of oldVariables, so of several
                    // with the same name and type the last one is used first.
                    state[candidate] |= kTaken;
                    kept = oldVariables[candidate];
                    break;
                }
        if (kept != nullptr) {
            // The overwrite may bring the source's id along, so the target's is saved and written
            // back. The variable is appended before the overwrite because it is already marked as
            // taken: on failure release passes over it, and m_variables must hold it.
            const uint32_t id = kept->m_variableId;
            m_variables.append(kept);
            if (kept->replaceObject(from, 0, nullptr) == 0) {
                release();
                return 0;
            }
            kept->m_variableId = id;
            if (id == 0) unnumbered.push_back(m_variables.entries() - 1);
        } else {
            kept = dynamic_cast<TWorkflowVariable*>(from->createDeepCopy(0, nullptr));
            if (kept == nullptr) {
                release();
                return 0;
            }
            // The copy carries the source's id, which may already be in use here; 0 makes the loop
            // at the end give it one of this workflow's.
            kept->m_variableId = 0;
            unnumbered.push_back(m_variables.entries());
            m_variables.append(kept);
        }
        kept->setOwner(this);
        kept->m_workflowId = getObjectId();
    }
    release();
    // As assignVariableIds would number them, in list order, without reading every variable again.
    for (size_t at : unnumbered) {
        // A noted position only may lack an id. A variable that createDefaultVariables already
        // numbered is left as it is.
        TWorkflowVariable* variable = m_variables[at];
        if (variable == nullptr || variable->m_variableId != 0) continue;
        variable->m_variableId = nextWorkflowVariableId();
        variable->m_workflowId = getTaskId();
    }
    return 1;
}

// ---- append ----

int TWorkflow::appendObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    // Adds the source's tasks, instances and links to those the workflow has, while its own
    // variables and events stay. The previous members are set aside during the id steps and joined
    // to the new ones afterwards, which puts them at the end of the lists.
    TWorkflow* src = twcopySource(source, this);
    if (src == nullptr || !QVASSERT(copy != nullptr)) return 0;
    TaskList previousTasks(64);
    if (replaceTasks(src, copy, previousTasks, static_cast<int>(flags & kCopyMatchById), 1) == 0) {
        twcopyPutBack(m_tasks, previousTasks);
        return 0;
    }
    VariableList savedVariables(m_variables.entries() + 1);
    EventList savedEvents(m_events.entries() + 1);
    for (TWorkflowVariable* variable : m_variables) savedVariables.append(variable);
    for (TWorkflowEvent* event : m_events) savedEvents.append(event);
    m_variables.clear();
    m_events.clear();
    // Leaves the instances out: on a failed append replaceInstances has already put them back
    // itself, and the later exit does so before calling this.
    auto restore = [&] {
        twcopyPutBack(m_events, savedEvents);
        twcopyPutBack(m_tasks, previousTasks);
        twcopyPutBack(m_variables, savedVariables);
    };
    InstanceList replaced(64), old(64);
    if (replaceInstances(src, copy, replaced, old, 1, 0) == 0) {
        restore();
        return 0;
    }
    // Comes before the instances are joined and before addNewLinks, so that only links from before
    // the append can be removed.
    removeOldLinks(src, replaced);
    bool counted = true;
    // The scheduler and the e-mail task are not taken from the source in an append, so they are
    // counted against themselves. After one failed count the remaining ones are skipped and the
    // exit below restores the lists.
    if (m_scheduler != nullptr) counted = copy->countIds(m_scheduler, m_scheduler, 1, 0, 0, 0) != 0;
    if (counted && m_emailTask != nullptr)
        counted = copy->countIds(m_emailTask, m_emailTask, 1, 0, 0, 0) != 0;
    if (counted) counted = copy->countIds(this, src, 1, 0, 0, 0) != 0;
    for (size_t i = 0; counted && i < m_taskInstances.entries(); ++i)
        if (m_taskInstances[i] != nullptr)
            counted = copy->countIds(m_taskInstances[i], nullptr, 1, 0, 0, 0) != 0;
    if (!counted || copy->allocateNewIds() == 0 || copy->setIds(this, 0) == 0) {
        twcopyPutBack(m_taskInstances, old);
        restore();
        return 0;
    }
    // Has to be collected before the put-back below, which empties old. What m_taskInstances holds
    // beyond these is new and gets built-in variables at the end.
    std::unordered_set<const TTaskInstance*> known;
    for (TTaskInstance* instance : replaced) known.insert(instance);
    for (TTaskInstance* instance : old) known.insert(instance);
    twcopyPutBack(m_events, savedEvents);
    twcopyPutBack(m_tasks, previousTasks);
    twcopyPutBack(m_taskInstances, old);
    // Called once the previous instances are back and before addNewLinks, so that the new
    // conditions get numbers that no existing link uses.
    setHighestConditionId();
    addNewLinks(src, copy);
    twcopyPutBack(m_variables, savedVariables);
    // The previous variables must be listed again by now, as their ids decide where the new
    // numbers start.
    setHighestWorkflowVariableId();
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr && known.count(instance) == 0) createDefaultVariables(instance, m_variables);
    // The new built-in variables take ids above the highest the workflow holds.
    assignVariableIds();
    return 1;
}

// ---- without an engine ----

int TWorkflow::shallowCopy(TRepositObject* source, uint32_t flags) {
    TWorkflow* src = twcopySource(source, this);
    if (src == nullptr) return 0;
    if (TRepTask::copyObject(source, flags, nullptr) == 0) return 0;
    // The e-mail task is shared, not copied: the borrowed bit keeps this workflow from freeing it,
    // so the copy depends on whoever holds the task. Tasks and instances are not copied at all
    // here.
    takeEmailTask(src->m_emailTask, true);
    if (src->m_scheduler != nullptr) {
        // A reusable scheduler is shared in the same way, while one of the source's own is copied,
        // and this workflow then owns the copy.
        if (src->m_scheduler->isReusable() != 0) {
            takeScheduler(src->m_scheduler, true);
        } else {
            auto* made = dynamic_cast<TRepScheduler*>(src->m_scheduler->createDeepCopy(0, nullptr));
            if (!QVASSERT(made != nullptr)) return 0;
            takeScheduler(made, false);
        }
    }
    if (copyVariables(src, flags, nullptr) == 0 || copyEvents(src, flags, nullptr) == 0) return 0;
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    if (twcopyTakeRefs(m_invalidateRefs.get(), src, true) == 0) return 0;
    createVarParamManager(nullptr);
    return 1;
}

int TWorkflow::shallowCopyToAppend(TRepositObject* source, uint32_t flags) {
    TWorkflow* src = twcopySource(source, this);
    if (src == nullptr) return 0;
    if (TRepTask::copyObject(source, flags, nullptr) == 0) return 0;
    // Objects of its own are destroyed before the lists are refilled. If the contents are already
    // borrowed from an earlier call, only the pointers are dropped by the clear calls that follow.
    if ((m_borrowed & kBorrowsContents) == 0) {
        m_taskInstances.clearAndDestroy();
        m_tasks.clearAndDestroy();
    }
    m_taskInstances.clear();
    m_tasks.clear();
    for (TTaskInstance* instance : src->m_taskInstances) m_taskInstances.append(instance);
    for (TRepTask* task : src->m_tasks) m_tasks.append(task);
    m_borrowed |= kBorrowsContents;
    takeEmailTask(nullptr, false);
    m_serverId = 0;
    createVarParamManager(nullptr);
    return 1;
}

int TWorkflow::shallowReplace(TRepositObject* source, uint32_t flags) {
    TWorkflow* src = twcopySource(source, this);
    if (src == nullptr) return 0;
    // The base part (status, locks, last-saved data) and the version data survive the replace.
    TDescriptionValuePair saved;
    // The qualified call copies just the TRepositObject part; the pair serves as a plain holder
    // for it until it is written back below.
    saved.TRepositObject::bitwiseCopy(this);
    const uint32_t version = m_versionNumber, lastSaved = m_utcLastSaved, visible = m_isVisible,
                   versionStatus = m_versionStatus, refTime = m_utcRefTime;
    if (TRepTask::replaceObject(source, flags, nullptr) == 0) return 0;
    borrowWhatCacheHolds(m_cacheManager);
    // borrowWhatCacheHolds has just marked what the cache holds, so an e-mail task from there is
    // let go of here and not deleted.
    takeEmailTask(src->m_emailTask, true);

    TRepScheduler* from = src->m_scheduler;
    // Same choice as in shallowCopy: a reusable scheduler is shared as borrowed, any other is
    // copied and owned.
    auto shareOrCopy = [this, from]() -> int {
        if (from->isReusable() != 0) {
            takeScheduler(from, true);
            return 1;
        }
        auto* made = dynamic_cast<TRepScheduler*>(from->createDeepCopy(0, nullptr));
        if (!QVASSERT(made != nullptr)) return 0;
        takeScheduler(made, false);
        return 1;
    };
    if (from == nullptr) {
        takeScheduler(nullptr, false);
    } else if (m_scheduler != nullptr && m_scheduler != from && m_scheduler->isReusable() == 0 &&
               (m_borrowed & kBorrowsScheduler) == 0 && m_scheduler->getObjectId() == from->getObjectId()) {
        // Reached when the workflow owns a non-reusable scheduler with the source's id: it is
        // overwritten in place, so pointers to it stay good. In the other cases with a source
        // scheduler it is shared or copied.
        if (m_scheduler->replaceObject(from, 0, nullptr) == 0) return 0;
    } else if (shareOrCopy() == 0) {
        return 0;
    }
    // The added flag makes the events match by id whatever the caller passed; the variables match
    // by id in any case.
    if (replaceUserDefinedVariables(src) == 0 || replaceEvents(src, flags | kCopyMatchById, nullptr) == 0)
        return 0;
    // Written back after the replace steps, so that nothing they changed in the base part or the
    // version fields remains.
    TRepositObject::bitwiseCopy(&saved);
    m_versionNumber = version;
    m_utcLastSaved = lastSaved;
    m_isVisible = visible;
    m_versionStatus = versionStatus;
    m_utcRefTime = refTime;
    if (assignIds(nullptr) != 0) return 0;
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    if (twcopyTakeRefs(m_invalidateRefs.get(), src, true) == 0) return 0;
    createVarParamManager(nullptr);
    setModified(1);
    return 1;
}

// ---- server and identity ----

int TWorkflow::copyServerId(const TWorkflow* source, TDeepCopy* copy, int keep, int keepServer) {
    // A worklet has no server of its own and loses both id and bit. With keepServer set nothing
    // changes. Otherwise a source server gives its own id when keep is set, or the id of the
    // engine's counterpart when it is not; a source without one clears the id only when keep is
    // set.
    if (!QVASSERT(source != nullptr)) return 1;
    if (isWorklet()) {
        m_serverId = 0;
        m_workflowFlags &= ~kRunOnServer;
        return 1;
    }
    if (keepServer != 0) return 1;
    if (source->m_serverId != 0) {
        if (TRepServerInfo* server = const_cast<TWorkflow*>(source)->getServer()) {
            if (keep != 0) {
                m_serverId = server->getObjectId();
            } else if (copy != nullptr) {
                if (TRepositObject* target = copy->processObject(server, 0, nullptr))
                    m_serverId = target->getObjectId();
            }
        }
    } else if (keep != 0) {
        m_serverId = 0;
    }
    // The run-on-server bit goes with a server assignment.
    if (m_serverId != 0)
        m_workflowFlags = source->m_workflowFlags;
    else
        m_workflowFlags &= ~kRunOnServer;
    return 1;
}

// Adds the location to the base comparison. The answer on location is in the return value, not in
// identical: 0 stands for a failed base comparison, a null source or a different location.
int TWorkflow::isIdentical(TRepositObject* source, int& identical) {
    identical = 1;
    if (TRepTask::isIdentical(source, identical) == 0 || source == nullptr) return 0;
    return TCopyObjectHelper::isSameLocation(getRepository(), source->getRepository()) != 0 ? 1 : 0;
}
