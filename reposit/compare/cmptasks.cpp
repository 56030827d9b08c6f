// The task comparison: fetches the tasks of both folders with the lists of what lies below them,
// splits the tasks into workflows, worklets, sessions and the rest, and compares each group; and
// the ids of the components of paired non-session tasks.

#include <unordered_map>
#include <vector>

#include "reposit/compare/cmpmgr.h"
#include "reposit/platform/assert/qvassert.h"

namespace {

// These three type numbers steer tasks into groups in compareTasks, and they have to agree with
// the words for 68, 70 and 71 in the table below.
constexpr uint32_t kCmptasksSessionType = 68;
constexpr uint32_t kCmptasksWorkletType = 70;
constexpr uint32_t kWorkflowType = 71;

struct TaskTypeName {
    unsigned type;
    const QvUChar* word;
};

// The numbers jump from 71 to 91, so the table is searched by value and cannot be indexed by type.
constexpr TaskTypeName kTaskTypeNames[] = {
    {58, u"command"},        {59, u"decision"},       {60, u"event wait"},       {61, u"event raise"},
    {62, u"start workflow"}, {63, u"abort workflow"}, {64, u"stop workflow"},    {65, u"email"},
    {66, u"timer"},          {67, u"assignment"},     {68, u"session"},          {69, u"unknown/scheduler"},
    {70, u"worklet"},        {71, u"workflow"},       {91, u"workflow control"},
};

}  // namespace

// Indexed by the elementKind of a session component. componentKindWord tests against the same 7,
// so a new kind means changing the size, the declaration and that test together.
const QvUChar* const TCompareManager::s_componentKindNames[7] = {
    u"",
    u"config",
    u"pre-session command",
    u"post-session success command",
    u"post-session failure command",
    u"success email",
    u"failure email",
};

// A linear search that falls back to a word instead of null, so callers can pass the result
// straight to a format call. Type 65 gives "email", while 72 is not in the table and gives
// "unknown". The strings are literals and must not be freed.
const QvUChar* TCompareManager::getTaskTypeName(unsigned taskType) {
    for (const TaskTypeName& entry : kTaskTypeNames)
        if (entry.type == taskType) return entry.word;
    return u"unknown";
}

// Destroys the records as well as emptying the lists, so pointers into them are dead afterwards.
// compareTasks calls this at its start and not at its end: the lists stay filled for steps that
// look up owners later.
void TCompareManager::clearSecondaryLists() {
    for (auto& pair : m_secondary)
        for (auto& list : pair) list.clearAndDestroy();
    for (auto& list : m_workflowTasks) list.clearAndDestroy();
}

// Target side before source side, each from its own folder through its own fetcher.
int TCompareManager::fetchSecondaryLists() {
    using FolderFetch = int (ICompareFetcher::*)(unsigned, RWTPtrSortedVector<secObjsInfo>&);
    // The member pointer lets one lambda serve each kind of list held in m_secondary. The error is
    // copied from the fetcher that failed, and whatever was fetched before the failure stays until
    // the next clearSecondaryLists.
    auto both = [this](int list, FolderFetch fetch) {
        if ((targetFetcher->*fetch)(targetFolderId, m_secondary[list][kTargetSide]) == -1) {
            copyFetcherError(*targetFetcher);
            return -1;
        }
        if ((sourceFetcher->*fetch)(sourceFolderId, m_secondary[list][kSourceSide]) == -1) {
            copyFetcherError(*sourceFetcher);
            return -1;
        }
        return 0;
    };
    if (options.isCompareSessionComponent()) {
        if (both(kSessionComponents, &ICompareFetcher::fetchSessionComponents) != 0) return -1;
        if (both(kSessionInstComponents, &ICompareFetcher::fetchSessionInstComponents) != 0) return -1;
    }
    // The workflow-task records have their own type and lists, so the lambda above cannot fetch
    // them and its two calls are spelled out here.
    if (options.isDeployFolders) {
        if (targetFetcher->fetchWorkflowTasks(targetFolderId, m_workflowTasks[kTargetSide]) == -1) {
            copyFetcherError(*targetFetcher);
            return -1;
        }
        if (sourceFetcher->fetchWorkflowTasks(sourceFolderId, m_workflowTasks[kSourceSide]) == -1) {
            copyFetcherError(*sourceFetcher);
            return -1;
        }
        if (both(kSessWidgetInstances, &ICompareFetcher::fetchSessWidgetInstances) != 0) return -1;
    }
    // Each list is fetched under the same option that later guards its step in compareWorkflow. If
    // the two conditions drift apart, runOwnedStep finds no target elements and fetches the
    // sources owner by owner.
    if (options.isCompareEvent() && both(kEvents, &ICompareFetcher::fetchEvents) != 0) return -1;
    if (options.isCompareWrkflwVar() &&
        both(kWorkflowVariables, &ICompareFetcher::fetchWorkflowVariables) != 0)
        return -1;
    if (options.isCompareTaskinst() && both(kTaskInstances, &ICompareFetcher::fetchTaskInstances) != 0)
        return -1;
    return 0;
}

// The secondary lists must be complete before the groups are compared, because the steps below a
// paired task read from them. Returns 0, or -1 after the first failure.
int TCompareManager::compareTasks() {
    if (!QVASSERT(sourceFetcher != nullptr && targetFetcher != nullptr)) return -1;
    clearSecondaryLists();
    if (fetchSecondaryLists() != 0) return -1;

    // These two lists own the fetched records, so each exit from here on has to destroy them.
    RWTPtrSortedVector<objectInfo> targets(64);
    RWTPtrOrderedVector<objectInfo> sources(64);
    if (targetFetcher->fetchTasks(targetFolderId, targets) == -1) {
        copyFetcherError(*targetFetcher);
        // A failed fetch may have left some records behind, so the list is destroyed on this path
        // too.
        targets.clearAndDestroy();
        return -1;
    }
    if (sourceFetcher->fetchTasks(sourceFolderId, sources) == -1) {
        copyFetcherError(*sourceFetcher);
        targets.clearAndDestroy();
        sources.clearAndDestroy();
        return -1;
    }
    // Each task's own type names its entry, without first asking whether the type has any.
    applyDeployedVersions(sources, true, false, 0, false);

    // The groups share the records of the two lists; a subsequence of the sorted target list is
    // sorted already, so each insertion lands at the end.
    enum { kWorkflows, kWorklets, kSessions, kOthers, kGroups };
    // A type without a group of its own lands in kOthers, for example 65 (email) or 58 (command).
    auto groupOf = [](uint32_t type) {
        return type == kWorkflowType          ? kWorkflows
               : type == kCmptasksWorkletType ? kWorklets
               : type == kCmptasksSessionType ? kSessions
                                              : kOthers;
    };
    // kGroups is the last enumerator and so gives the number of groups; a new group goes before
    // it. These lists only borrow their records: calling clearAndDestroy on them as well would
    // free the records twice.
    std::vector<RWTPtrSortedVector<objectInfo>> targetGroups(kGroups);
    std::vector<RWTPtrOrderedVector<objectInfo>> sourceGroups(kGroups);
    for (objectInfo* target : targets)
        if (QVASSERT(target != nullptr)) targetGroups[groupOf(target->objectType)].insert(target);
    for (objectInfo* source : sources)
        if (QVASSERT(source != nullptr)) sourceGroups[groupOf(source->objectType)].append(source);

    // Workflows come last, after the sessions, worklets and other tasks they can hold. A failure
    // skips the remaining groups but still reaches the cleanup at the end.
    int rc = 0;
    if (options.isCompareTask() && compareOtherTasks(targetGroups[kOthers], sourceGroups[kOthers]) != 0)
        rc = -1;
    if (rc == 0 && options.isCompareSessions() &&
        compareSessions(targetGroups[kSessions], sourceGroups[kSessions]) != 0)
        rc = -1;
    if (rc == 0 && options.isCompareWorklet() &&
        compareWorkflows(targetGroups[kWorklets], sourceGroups[kWorklets], 0) != 0)
        rc = -1;
    if (rc == 0 && options.isCompareWorkflow() &&
        compareWorkflows(targetGroups[kWorkflows], sourceGroups[kWorkflows], 1) != 0)
        rc = -1;
    targets.clearAndDestroy();
    sources.clearAndDestroy();
    return rc;
}

// Relies on the task pairs stored under type 42, so it has to run after the steps that store them;
// a source component whose task has no pair is passed over.
int TCompareManager::compareNonSessionComponents() {
    if (!QVASSERT(sourceFetcher != nullptr && targetFetcher != nullptr)) return -1;
    RWTPtrOrderedVector<objectInfo> targets(64), sources(64);
    auto fail = [&](const ICompareFetcher& fetcher) {
        copyFetcherError(fetcher);
        targets.clearAndDestroy();
        sources.clearAndDestroy();
        return -1;
    };
    if (targetFetcher->fetchNonSessionComponents(targetFolderId, targets) != 0) return fail(*targetFetcher);
    if (sourceFetcher->fetchNonSessionComponents(sourceFolderId, sources) != 0) return fail(*sourceFetcher);

    // The target records of each (owning task, type) in list order, so that a source record looks
    // only at the components of the task its own task was paired with.
    std::unordered_map<uint64_t, std::vector<const objectInfo*>> byTask;
    // The owner id fills the high 32 bits and the type the low 32, so owner 5 with type 65 gives 5
    // * 2^32 + 65. The cast must come before the shift, or the id would be shifted out of a 32-bit
    // value.
    for (const objectInfo* target : targets)
        if (QVASSERT(target != nullptr))
            byTask[(uint64_t(target->objectId) << 32) | target->objectType].push_back(target);
    for (const objectInfo* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        // In these records objectId is the owning task, and 0 from getNewId means that task was
        // not paired.
        const unsigned pairedTask = getNewId(42, source->objectId);
        if (pairedTask == 0) continue;
        auto it = byTask.find((uint64_t(pairedTask) << 32) | source->objectType);
        if (it == byTask.end()) continue;
        for (const objectInfo* target : it->second) {
            if (!target->name.equalsIgnoreCase(source->name) ||
                !target->groupName.equalsIgnoreCase(source->groupName))
                continue;
            // The component's own id is in extraId. The first target that agrees in both name and
            // group name, ignoring case, is taken.
            setNewId(47, source->extraId, target->extraId, source->groupName.c_str());
            break;
        }
    }
    targets.clearAndDestroy();
    sources.clearAndDestroy();
    return 0;
}
