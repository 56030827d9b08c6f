// The deep fetch of a workflow: the repository's workflow fetch brings the task record's children
// and the contents, which the merge steps move into the workflow; and how a workflow follows the
// objects it refers to when they change or go.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/workinfo.h"

namespace {

// Repository failures that stop a merge; any other is recorded and the merge goes on.
constexpr int kTwfetchFatalErrors = 0x1031E;
constexpr unsigned kTwfetchTaskObjectType = 82;
constexpr unsigned kTwfetchServerObjectType = 41;
constexpr eQVShortCutMode kTwfetchShortcutMode = 1;

enum : unsigned {
    kTwfetchMsgMissingTask = 32893,
    kTwfetchMsgEmail = 32636,
    kTwfetchMsgScheduler = 32637,
    kTwfetchMsgServer = 32638,
};

enum : uint32_t {
    kTwfetchUpdateEmail = 0x02,
    kTwfetchUpdateScheduler = 0x08,
    kTwfetchUpdateServer = 0x10,
    kTwfetchUpdateMetaExt = 0x100,
    kTwfetchUpdateAll = 0x200,
    kTwfetchUpdateEveryBit = 0xFF,
};

bool twfetchFatal() {
    return (TRepositoryBase::getLastError() & kTwfetchFatalErrors) != 0;
}

QvUString twfetchMissingTaskText(const TTaskInstance& instance) {
    return QvUString::format(qvGetMsg(kTwfetchMsgMissingTask).c_str(), instance.getObjectTypeName().c_str(),
                             instance.getDispName().c_str());
}

// A fetched variable as the merge finds it: its instance, a hash of its name folded, and its place
// in the fetched list, ordered in that sequence.
struct TwfetchVariableEntry {
    uint32_t instanceId;
    uint32_t hash;
    size_t at;
    bool operator<(const TwfetchVariableEntry& other) const {
        if (instanceId != other.instanceId) return instanceId < other.instanceId;
        if (hash != other.hash) return hash < other.hash;
        return at < other.at;
    }
};

// FNV-1a over the folded code units: names equal ignoring case hash alike.
uint32_t twfetchFoldedHash(const QvUString& name) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < name.length(); ++i) {
        hash = (hash ^ qvUFoldCase(name[i])) * 16777619u;
    }
    return hash;
}

// Equal ignoring case as the folded names compare: code unit by code unit, folded.
bool twfetchSameFolded(const QvUString& a, const QvUString& b) {
    if (a.length() != b.length()) return false;
    for (size_t i = 0; i < a.length(); ++i)
        if (qvUFoldCase(a[i]) != qvUFoldCase(b[i])) return false;
    return true;
}

struct TwfetchTaskKey {
    uint32_t id;
    uint32_t type;
    bool operator==(const TwfetchTaskKey& other) const { return id == other.id && type == other.type; }
};
struct TwfetchTaskKeyHash {
    size_t operator()(const TwfetchTaskKey& k) const {
        return std::hash<uint64_t>()((uint64_t(k.type) << 32) | k.id);
    }
};

}  // namespace

// ---- deep fetch ----

int TWorkflow::deepFetch(unsigned /*flags*/) {
    if (isNew() || m_isFetched != 0) {
        if (!isNew()) {
            std::unordered_set<const TWorkflow*> walked;
            runCacheTasks(walked);
        }
        m_isFetched = 1;
        return 0;
    }
    TRepositoryBase* repository = getRepository();
    QVASSERT(m_taskId != 0 && getSubjectId(1) != 0);
    if (!QVASSERT(repository != nullptr)) return -1;
    TShallowWorkflowInfo before;
    before.m_schedulerId = m_schedulerId;
    before.m_serverId = m_serverId;
    before.m_suspensionEmailId = m_emailTaskId;
    TWorkflow* self = this;
    if (repository->fetchWorkflow(getSubjectId(1), getTaskId(), getPersistentVersionNumber(0),
                                  getUTCLastSavedTime(0), self, kTwfetchShortcutMode, 0) != 0)
        return -1;
    if (reportMergeDiff(&before, nullptr) != 0) {
        setModified(1);
        setValid(0);
    }
    if (isLocked() || isParentLocked()) setParentLocked(1);
    m_isFetched = 1;
    return 0;
}

void TWorkflow::runCacheTasks(std::unordered_set<const TWorkflow*>& walked) {
    // A workflow read whole carries copies of the reusable tasks it runs, read with it (a worklet
    // with its own copies, a session without the mapping an archive never carries). Fetched for a
    // folder's cache, it runs the cache's tasks instead, as one whose instances are fetched apart
    // does; each copy is set aside, freed with the workflow, so that nothing pointing at it is
    // left dangling. A task the cache cannot give keeps its copy. Only a folder's cache frees the
    // tasks it gives by the task list's rule (handOverTasks).
    auto* cache = dynamic_cast<TFolderCacheManager*>(m_cacheManager);
    if (cache == nullptr || cache->getSubjectId() != getSubjectId(1) || !walked.insert(this).second) return;
    std::vector<TRepTask*> carried;
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task != this && task->isReusable() != 0 && task->getTaskId() != 0)
            carried.push_back(task);
    const unsigned refTime = getChildMaxLastSaved(getParentRefTime());
    for (TRepTask* copy : carried) {
        TRepTask* shared = copy->getTaskType() == kWorklet
                               ? cache->getWorklet(copy->getTaskId(), 0, refTime, 0, 1, 1, 0)
                               : cache->getTask(copy->getTaskId(), 0, refTime, 0, 1, 1, 1);
        if (shared == nullptr || shared->getTaskType() != copy->getTaskType()) continue;
        // The cache's worklet, read whole too, runs the cache's tasks as well.
        if (auto* worklet = dynamic_cast<TWorkflow*>(shared); worklet != nullptr && worklet->isFetched() != 0)
            worklet->runCacheTasks(walked);
        if (shared != copy && shareTask(copy, shared) != 0) retire(copy);
    }
    // A session instance's component that carried a copy of a reusable task runs the cache's.
    std::unordered_set<const TRepositObject*> kept;
    for (const TRepositObject* object : m_retired)
        if (const auto* task = dynamic_cast<const TRepTask*>(object);
            task != nullptr && task->isReusable() != 0)
            kept.insert(task);
    if (kept.empty()) return;
    const auto folderTask = [cache, refTime](const TRepTask& copy) -> TRepTask* {
        TRepTask* shared = cache->getTask(copy.getTaskId(), 0, refTime, 0, 1, 1, 1);
        return shared != nullptr && shared->getTaskType() == copy.getTaskType() ? shared : nullptr;
    };
    for (TTaskInstance* instance : m_taskInstances)
        if (auto* session = dynamic_cast<TSessionInstance*>(instance))
            session->runFolderTasks(kept, folderTask);
}

int TWorkflow::buildWorkflow(TObject* fetched) {
    auto* info = dynamic_cast<TWorkflowInfo*>(fetched);
    if (!QVASSERT(info != nullptr && m_isFetched == 0 && m_taskInstances.isEmpty())) return -1;
    m_variables.clearAndDestroy();
    if (mergeEvents(info->getEvents()) != 0 || mergeInstancesAndTasks(info->getInstances()) != 0 ||
        mergeDependencies(info->getLinks()) != 0 || mergeVariables(info->getVariables()) != 0)
        return -1;
    if (reportMergeDiff(info, nullptr) != 0) {
        setModified(1);
        setValid(0);
    }
    setModifiedFlag();
    return 0;
}

int TWorkflow::mergeEvents(RWTValOrderedVector<TWorkflowEvent*>* list) {
    if (list == nullptr) return 0;
    for (TWorkflowEvent* event : *list)
        if (QVASSERT(event != nullptr)) m_events.append(event);
    list->clear();
    return 0;
}

int TWorkflow::getTaskVersionsToFetch(const InstanceList* instances,
                                      RWTValOrderedVector<unsigned>*& versions) {
    versions = nullptr;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr) || instances == nullptr) return 0;
    const unsigned refTime = getChildMaxLastSaved(getParentRefTime());
    if (refTime == 0 || m_cacheManager == nullptr || repository->isVersioningEnabled() == 0) return 0;
    RWTValOrderedVector<unsigned> ids(instances->entries());
    for (const TTaskInstance* instance : *instances)
        if (instance != nullptr && instance->getTaskVersion() == 0) ids.append(instance->getTaskId());
    if (ids.isEmpty()) return 0;
    auto fetched = std::make_unique<RWTValOrderedVector<unsigned>>(ids.entries());
    if (repository->multiGetVersionsToFetch(getSubjectId(1), kTwfetchTaskObjectType, ids, *fetched,
                                            refTime) != 0)
        return twfetchFatal() ? -1 : 0;
    if (fetched->entries() != ids.entries()) return 0;
    versions = fetched.release();
    return 0;
}

int TWorkflow::mergeInstancesAndTasks(InstanceList* list) {
    if (!QVASSERT(list != nullptr)) return -1;
    RWTValOrderedVector<unsigned>* fetchedVersions = nullptr;
    if (getTaskVersionsToFetch(list, fetchedVersions) != 0) return -1;
    const std::unique_ptr<RWTValOrderedVector<unsigned>> versions(fetchedVersions);
    size_t versionsTaken = 0;
    // The tasks held, by id and type and by address, so that each instance finds its task at once.
    std::unordered_map<TwfetchTaskKey, TRepTask*, TwfetchTaskKeyHash> tasksByKey;
    std::unordered_set<const TRepTask*> held;
    for (TRepTask* task : m_tasks) {
        if (task == nullptr) continue;
        tasksByKey.emplace(TwfetchTaskKey{task->getTaskId(), task->getTaskType()}, task);
        held.insert(task);
    }
    int result = 0;
    // The instances that stay in the list are packed to its front as the walk goes, so that taking
    // instances out costs nothing per instance.
    size_t kept = 0;
    size_t i = 0;
    for (; i < list->entries(); ++i) {
        TTaskInstance* instance = (*list)[i];
        if (!QVASSERT(instance != nullptr)) {
            (*list)[kept++] = instance;
            continue;
        }
        unsigned version = instance->getTaskVersion();
        if (version == 0 && versions) {
            // A list shorter than the instances that need it leaves the rest at version 0.
            version = versionsTaken < versions->entries() ? (*versions)[versionsTaken] : 0;
            ++versionsTaken;
        }
        // An instance read with its own task hands it to the workflow, which keeps the tasks.
        TRepTask* task = instance->ownsTask() != 0 ? instance->releaseTask() : instance->getTask();
        // A reusable task the instance already runs without owning it is its folder's (an
        // import's or a cache's), which destroys it: the workflow does not take it over.
        const bool borrowed =
            task != nullptr && instance->ownsTask() == 0 && task->isReusable() != 0 && held.count(task) == 0;
        if (task == nullptr) {
            auto found = tasksByKey.find(TwfetchTaskKey{instance->getTaskId(), instance->getTaskType()});
            if (found != tasksByKey.end()) task = found->second;
        }
        // A reusable task the cache gives stays the cache's: the instance runs it, the list does
        // not take it.
        bool cached = false;
        if (task == nullptr) {
            TRepTask* fetched = nullptr;
            if (fetchTask(instance->getTaskId(), version, instance->getTaskType(), fetched) == 1) {
                task = fetched;
                cached = m_cacheManager != nullptr && task->isReusable() != 0;
            }
        }
        if (task == nullptr) {
            setValid(0);
            setInvalidateReason(twfetchMissingTaskText(*instance), instance, 0);
            (*list)[kept++] = instance;
            if (twfetchFatal()) {
                result = -1;
                ++i;
                break;
            }
            continue;
        }
        instance->changeReposit(getRepository());
        if (cached) {
            // Found again by the instances after this one, and never listed.
            held.insert(task);
            tasksByKey.emplace(TwfetchTaskKey{task->getTaskId(), task->getTaskType()}, task);
        } else if (!borrowed && held.insert(task).second) {
            m_tasks.append(task);
            propagateLockToChild(task);
            tasksByKey.emplace(TwfetchTaskKey{task->getTaskId(), task->getTaskType()}, task);
        }
        instance->setWorkflow(this);
        instance->setTask(task);
        if (instance->updateTaskToInstance() == -1) {
            // The instance stays the list's; the task it runs is the workflow's.
            (*list)[kept++] = instance;
            result = -1;
            ++i;
            break;
        }
        m_taskInstances.append(instance);
    }
    // What the walk did not reach stays in order behind what it kept.
    for (; i < list->entries(); ++i) (*list)[kept++] = (*list)[i];
    while (list->entries() > kept) list->removeLast();
    return result;
}

int TWorkflow::mergeDependencies(RWTValOrderedVector<TTaskDependency*>* list) {
    m_highestConditionId = 0;
    if (list == nullptr) return 0;
    std::unordered_map<uint32_t, TTaskInstance*> byId;
    byId.reserve(m_taskInstances.entries());
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) byId.emplace(instance->getObjectId(), instance);
    for (const TTaskDependency* record : *list) {
        if (!QVASSERT(record != nullptr)) continue;
        auto from = byId.find(record->getFromInstanceId());
        auto to = byId.find(record->getToInstanceId());
        if (from == byId.end() || to == byId.end()) {
            setValid(0);
            continue;
        }
        // The record keeps its own condition and goes with the fetched contents; the two halves
        // share one copy of it.
        TWorkflowExpr* condition = nullptr;
        if (const TWorkflowExpr* fetched = record->getCondition()) {
            condition = new TWorkflowExpr(fetched->getConditionText());
            condition->setConditionId(fetched->getConditionId());
            if (fetched->getConditionId() > m_highestConditionId)
                m_highestConditionId = fetched->getConditionId();
        }
        auto* leaving = new TTaskDependency(*record);
        auto* entering = new TTaskDependency(*record);
        leaving->setCondition(condition);
        leaving->pairWith(entering);
        leaving->setParent(from->second);
        entering->setParent(to->second);
        from->second->addDependency(leaving);
        to->second->addDependency(entering);
    }
    return 0;
}

int TWorkflow::mergeVariables(RWTValOrderedVector<TWorkflowVariable*>* list) {
    setupDefaultVariables();
    if (list == nullptr) {
        assignVariableIds();
        return 0;
    }
    m_highestVariableId = 0;
    // The fetched variables by instance, then by a hash of the folded name, then by place in the
    // list: one sorted array, searched without making a key per look-up, since a workflow of
    // thousands of instances has several variables each.
    std::vector<TwfetchVariableEntry> fetched;
    fetched.reserve(list->entries());
    for (size_t i = 0; i < list->entries(); ++i) {
        const TWorkflowVariable* variable = (*list)[i];
        if (!QVASSERT(variable != nullptr)) continue;
        if (variable->m_variableId > m_highestVariableId) m_highestVariableId = variable->m_variableId;
        fetched.push_back({variable->m_taskInstanceId, twfetchFoldedHash(variable->getName()), i});
    }
    std::sort(fetched.begin(), fetched.end());
    for (TWorkflowVariable* variable : m_variables) {
        if (variable == nullptr) continue;
        const QvUString& name = variable->getName();
        const TwfetchVariableEntry key{variable->m_taskInstanceId, twfetchFoldedHash(name), 0};
        const TWorkflowVariable* match = nullptr;
        // The first namesake in the list wins, as a walk of the list in order would find it.
        for (auto it = std::lower_bound(fetched.begin(), fetched.end(), key);
             match == nullptr && it != fetched.end() && it->instanceId == key.instanceId &&
             it->hash == key.hash;
             ++it)
            if (twfetchSameFolded((*list)[it->at]->getName(), name)) match = (*list)[it->at];
        variable->m_variableId = match != nullptr ? match->m_variableId : nextWorkflowVariableId();
    }
    size_t kept = 0;
    for (size_t i = 0; i < list->entries(); ++i) {
        TWorkflowVariable* variable = (*list)[i];
        if (variable == nullptr || variable->isBuiltIn() != 0) {
            (*list)[kept++] = variable;
            continue;
        }
        variable->setOwner(this);
        m_variables.append(variable);
    }
    while (list->entries() > kept) list->removeLast();
    return 0;
}

int TWorkflow::mergeFetchedAttributes(TRepObjectAttr* tree, TRepObjectAttr* fetchedTree, unsigned mask) {
    if (tree == nullptr || fetchedTree == nullptr) return 0;
    const std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> mine(tree->flattenTree());
    const std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> theirs(fetchedTree->flattenTree());
    if (!mine || !theirs || mine->entries() != theirs->entries()) return 0;
    for (size_t i = 0; i < mine->entries(); ++i)
        if ((*mine)[i]->getAttrId() != (*theirs)[i]->getAttrId()) return QVASSERT(false) ? 1 : 0;
    const auto bits = static_cast<int32_t>(mask);
    for (size_t i = 0; i < mine->entries(); ++i) {
        TRepObjectAttr* node = (*mine)[i];
        const TRepObjectAttr* fetched = (*theirs)[i];
        if ((fetched->getFlags() & bits) != bits) continue;
        node->setValue(fetched->getAttrValue());
        node->setFlags(bits);
        node->setPrevValue(fetched->getPrevValue());
    }
    return 1;
}

int TWorkflow::fetchTask(unsigned taskId, unsigned version, unsigned objectType, TRepTask*& task) {
    TRepositoryBase* repository = getRepository();
    // The workflow's own e-mail task goes as its borrowed mark says; one the cache gives it stays
    // the cache's.
    const bool email = &task == &m_emailTask;
    if (email)
        takeEmailTask(nullptr, false);
    else
        delete task;
    task = nullptr;
    if (!QVASSERT(repository != nullptr)) return 0;
    const unsigned refTime = getChildMaxLastSaved(getParentRefTime());
    if (m_cacheManager != nullptr) {
        task = objectType == kWorklet ? m_cacheManager->getWorklet(taskId, version, refTime, 0, 1, 1, 0)
                                      : m_cacheManager->getTask(taskId, version, refTime, 0, 1, 1, 0);
        if (email && task != nullptr) m_borrowed |= kBorrowsEmailTask;
        return task != nullptr ? 1 : 0;
    }
    TRepositObject* fetched = nullptr;
    if (repository->fetchTask(getSubjectId(1), taskId, version, refTime, fetched, kTwfetchShortcutMode) ==
        0) {
        task = dynamic_cast<TRepTask*>(fetched);
        if (task != nullptr) return 1;
    }
    delete fetched;
    return 0;
}

int TWorkflow::fetchScheduler(unsigned schedulerId, unsigned version, TRepScheduler*& scheduler) {
    // The same for the workflow's own scheduler.
    const bool own = &scheduler == &m_scheduler;
    if (own)
        takeScheduler(nullptr, false);
    else
        delete scheduler;
    scheduler = nullptr;
    TRepositoryBase* repository = getRepository();
    const unsigned refTime = getChildMaxLastSaved(getParentRefTime());
    if (m_cacheManager != nullptr) {
        scheduler = m_cacheManager->getScheduler(schedulerId, version, refTime, 0, 1, 1);
        if (own && scheduler != nullptr) m_borrowed |= kBorrowsScheduler;
        return scheduler != nullptr ? 1 : 0;
    }
    if (!QVASSERT(repository != nullptr)) return 0;
    TRepositObject* fetched = nullptr;
    if (repository->fetchScheduler(getSubjectId(1), schedulerId, version, refTime, fetched,
                                   kTwfetchShortcutMode) == 0) {
        scheduler = dynamic_cast<TRepScheduler*>(fetched);
        if (scheduler != nullptr) return 1;
    }
    delete fetched;
    return 0;
}

void TWorkflow::clearDeepFetchedInfo() {
    takeScheduler(nullptr, false);
    takeEmailTask(nullptr, false);
    m_events.clearAndDestroy();
    m_variables.clearAndDestroy();
    if ((m_borrowed & kBorrowsContents) != 0) {
        m_taskInstances.clear();
        m_tasks.clear();
        m_borrowed &= ~kBorrowsContents;
    }
    m_taskInstances.clearAndDestroy();
    // A reusable task may be a cache's as well: set aside, it goes as the task list's rule says.
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->isReusable() != 0) m_retired.append(task);
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->isReusable() == 0) delete task;
    m_tasks.clear();
    m_highestConditionId = 0;
    m_highestVariableId = 0;
}

TRepServerInfo* TWorkflow::getServer() {
    if (m_cacheManager == nullptr || m_serverId == 0) return nullptr;
    return m_cacheManager->getServer(m_serverId, 0, 1, 1);
}

// ---- following saved objects ----

int TWorkflow::followTaskOf(TTaskInstance& instance) {
    if (instance.updateTaskToInstance() == 0) return 0;
    // Left as it was, the instance would be saved with overrides its task has no place for.
    instance.setIsValidFlag(0);
    setValid(0);
    setInvalidateReason(
        QvUString::format(u"The attributes of %s \"%s\" no longer match its task \"%s\"",
                          instance.getObjectTypeName().c_str(), instance.getDispName().c_str(),
                          instance.getTask() != nullptr ? instance.getTask()->getDispName().c_str() : u""),
        &instance, 0);
    return -1;
}

int TWorkflow::updateObject(const TUpdateObjectContext* context) {
    if (!QVASSERT(context != nullptr)) return 0;
    uint32_t flags = context->getUpdateFlags();
    if ((flags & kTwfetchUpdateAll) != 0) flags |= kTwfetchUpdateEveryBit;
    const RWTValOrderedVector<TRepositObject*>& objects = context->getObjects();
    if ((flags & kTwfetchUpdateMetaExt) != 0) {
        auto* definition = objects.isEmpty() ? nullptr : dynamic_cast<TRepMMDMetaExt*>(objects[0]);
        if (!QVASSERT(definition != nullptr)) return 0;
        return propagateMetaExtPromote(definition);
    }
    bool changed = false;
    // A deleted child is dropped, and destroyed unless it is borrowed or the cache's (its holder
    // frees it); the reason names it, so it is recorded first.
    if ((flags & kTwfetchUpdateScheduler) != 0 && m_scheduler != nullptr && m_scheduler->isDeleted()) {
        setInvalidateReason(qvGetMsg(kTwfetchMsgScheduler), m_scheduler, 0);
        borrowWhatCacheHolds(m_cacheManager);
        takeScheduler(nullptr, false);
        m_schedulerId = 0;
        setValid(0);
        changed = true;
    }
    if ((flags & kTwfetchUpdateEmail) != 0 && m_emailTask != nullptr && m_emailTask->isDeleted()) {
        setInvalidateReason(qvGetMsg(kTwfetchMsgEmail), m_emailTask, 0);
        borrowWhatCacheHolds(m_cacheManager);
        takeEmailTask(nullptr, false);
        m_emailTaskId = 0;
        setValid(0);
        changed = true;
    }
    if ((flags & kTwfetchUpdateServer) != 0 && m_serverId != 0) {
        for (TRepositObject* object : objects) {
            if (object == nullptr || object->getObjectType() != kTwfetchServerObjectType ||
                object->getObjectId() != m_serverId || !object->isDeleted())
                continue;
            setInvalidateReason(qvGetMsg(kTwfetchMsgServer), object, 0);
            m_serverId = 0;
            changed = true;
            break;
        }
    }
    for (size_t i = m_taskInstances.entries(); i-- > 0;) {
        if (i >= m_taskInstances.entries()) continue;
        TTaskInstance* instance = m_taskInstances[i];
        TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
        if (!QVASSERT(task != nullptr)) continue;
        if (task->isReusable() == 0) {
            // A task or instance whose tree no longer matches keeps what it had; the workflow follows the
            // rest.
            (void)task->updateObject(context);
            if (task->isModified()) changed = true;
        }
        if (task->isDeleted()) {
            setValid(0);
            setInvalidateReason(twfetchMissingTaskText(*instance), instance, 0);
            // Taken from this workflow's own list, it can only fail on a broken workflow.
            if (!QVASSERT(removeInstance(instance, 1) != 0)) return -1;
            changed = true;
            continue;
        }
        if (followTaskOf(*instance) != 0) changed = true;
        (void)instance->updateObject(*context);
        if (instance->isModified()) changed = true;
    }
    if (changed) setModified(1);
    return 0;
}
