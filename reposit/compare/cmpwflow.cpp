// What lies below paired sessions, workflows and worklets: session components, transformation
// instances of sessions, workflow-task records, events, workflow variables and task instances.
// Everything is read from the secondary-object lists that compareTasks fetched; a source owner
// missing from them is fetched alone unless its pair says to skip the fetch.

#include <algorithm>

#include "reposit/compare/cmpmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

// Components of this type are matched and counted in compareSessionComponent, but no task pair is
// stored for them.
constexpr uint32_t kSessionConfigType = 72;
constexpr uint32_t kCmpwflowSessionType = 68;
constexpr uint32_t kCmpwflowWorkletType = 70;

}  // namespace

// One owned-element step: its framing messages, its secondary-object list and per-owner fetch.
struct TCompareManager::OwnedStep {
    // The heading is a format that takes the owner's name; the closing message is appended as it
    // stands.
    int heading, closing;  // 0: none
    // The list index and the fetch below must name the same kind of element, since a single fetch
    // stands in for an entry missing from that list.
    int list;
    int (ICompareFetcher::*fetch)(unsigned, unsigned, RWTPtrSortedVector<secObjElem>&);
};

// Finds the elements of both owners by id and version and hands them to the given compare
// function. The source side has three outcomes: its entry is in the list, it is missing and
// skipFetch is set, or it is missing and gets fetched. The closing message is written only on
// success, so a failed step leaves its heading without one.
int TCompareManager::runOwnedStep(const OwnedStep& step, unsigned sourceId, unsigned sourceVersion,
                                  unsigned targetId, unsigned targetVersion, const QvUString& name,
                                  int skipFetch, const std::function<int(ElemList&, ElemList&)>& compare) {
    if (step.heading) append(QvUString::format(qvGetMsg(step.heading).c_str(), name.c_str()));
    // Stands in for a side that has no elements. If the target has no entry and the source fetch
    // is skipped, both arguments of compare are this same object, so a compare function must not
    // add to its lists.
    ElemList empty(1);
    secObjsInfo* targetEntry = findOwner(m_secondary[step.list][kTargetSide], targetId, targetVersion);
    // A missing target entry is not fetched; it simply counts as having no elements.
    ElemList& targets = targetEntry ? targetEntry->elements : empty;
    int rc = 0;
    if (secObjsInfo* sourceEntry = findOwner(m_secondary[step.list][kSourceSide], sourceId, sourceVersion)) {
        rc = compare(sourceEntry->elements, targets);
    } else if (skipFetch) {
        // The compare still runs with no sources, so that a two-way comparison can report the
        // target elements as unmatched.
        rc = compare(empty, targets);
    } else {
        if (!QVASSERT(sourceFetcher != nullptr)) return -1;
        // Fetched elements belong to this call and are destroyed right after the compare, so a
        // compare function must not keep pointers to them. Marks on target elements from the list
        // do survive.
        ElemList fetched(64);
        if ((sourceFetcher->*step.fetch)(sourceId, sourceVersion, fetched) != 0) {
            copyFetcherError(*sourceFetcher);
            fetched.clearAndDestroy();
            return -1;
        }
        rc = compare(fetched, targets);
        fetched.clearAndDestroy();
    }
    if (rc != 0) return -1;
    if (step.closing) appendMessage(step.closing);
    return 0;
}

// ---- sessions ----

int TCompareManager::compareSession(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                    unsigned targetVersion, const QvUString& name, int skipFetch) {
    // The two steps are independent and each has its own option; with neither set, the session
    // pair counts as compared and 0 is returned.
    if (options.isCompareSessionComponent() &&
        compareSessionComponent(sourceId, sourceVersion, targetId, targetVersion, name, skipFetch) != 0)
        return -1;
    if (options.isDeployFolders &&
        compareSwidgetinsts(sourceId, sourceVersion, targetId, targetVersion, name, skipFetch) != 0)
        return -1;
    return 0;
}

// Binds the session-component messages, list and fetch to the overload that compares two element
// lists. The step is a constant, so one static copy serves each call.
int TCompareManager::compareSessionComponent(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                             unsigned targetVersion, const QvUString& name, int skipFetch) {
    static const OwnedStep step{51204, 51207, kSessionComponents, &ICompareFetcher::fetchSessionComponents};
    return runOwnedStep(step, sourceId, sourceVersion, targetId, targetVersion, name, skipFetch,
                        [this](ElemList& s, ElemList& t) { return compareSessionComponent(s, t); });
}

// The owner here is the session's instance in a workflow or worklet, so the lookup uses the
// instance id with the version of the object that holds it. The elements have the same form as
// those of a session and go through the same compare.
int TCompareManager::compareSessionInstComponent(unsigned sourceInstanceId, unsigned sourceOwnerVersion,
                                                 unsigned targetInstanceId, unsigned targetOwnerVersion,
                                                 const QvUString& name, int skipFetch) {
    static const OwnedStep step{51329, 51330, kSessionInstComponents,
                                &ICompareFetcher::fetchSessionInstComponents};
    return runOwnedStep(step, sourceInstanceId, sourceOwnerVersion, targetInstanceId, targetOwnerVersion,
                        name, skipFetch,
                        [this](ElemList& s, ElemList& t) { return compareSessionComponent(s, t); });
}

// The lambda captures the session ids by reference, which holds because runOwnedStep calls it
// before returning. Both messages are 0, so the step adds no framing lines.
int TCompareManager::compareSwidgetinsts(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                         unsigned targetVersion, const QvUString& name, int skipFetch) {
    static const OwnedStep step{0, 0, kSessWidgetInstances, &ICompareFetcher::fetchSessWidgetInstances};
    return runOwnedStep(
        step, sourceId, sourceVersion, targetId, targetVersion, name, skipFetch,
        [&](ElemList& s, ElemList& t) { return compareSwidgetinsts(sourceId, targetId, s, t); });
}

namespace {

// Kind 4 gives "post-session failure command"; 7 and above give an empty word instead of reading
// past the array.
const QvUChar* componentKindWord(uint32_t kind) {
    return kind < 7 ? TCompareManager::s_componentKindNames[kind] : u"";
}

}  // namespace

// Components pair by object type and component kind, not by name.
int TCompareManager::compareSessionComponent(ElemList& sources, ElemList& targets) {
    // A single forward walk: j is not reset between sources, so both lists must be in ascending
    // objectType order. With source types 65 and 72 against target types 65, 68 and 72, all of one
    // kind, the first source pairs at 0 and moves j to 1; the second passes over 68 and pairs at
    // 2.
    const size_t n = targets.entries();
    size_t j = 0;
    for (secObjElem* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        secObjElem* partner = nullptr;
        while (j < n) {
            secObjElem* target = targets[j];
            // The target belongs to a later type, so this source has no partner. j stays where it
            // is because the next source may still pair with that target.
            if (target && source->objectType < target->objectType) break;
            if (target && target->objectType == source->objectType &&
                target->elementKind == source->elementKind) {
                partner = target;
                break;
            }
            ++j;
        }
        if (!partner) {
            // The counter goes up even when differences are not shown; the option governs only the
            // text.
            options.notFound++;
            (void)batcher.setCount(297, 6001, options.notFound);  // a known sub-code: it cannot fail
            if (options.isShowDifferences())
                append(options.notFoundTag + QvUString::format(qvGetMsg(51206).c_str(),
                                                               componentKindWord(source->elementKind),
                                                               source->name.c_str()));
            continue;
        }
        options.matches++;
        (void)batcher.setCount(297, 6002, options.matches);  // a known sub-code: it cannot fail
        if (options.isShowMatches())
            append(options.matchTag + QvUString::format(qvGetMsg(51205).c_str(),
                                                        componentKindWord(source->elementKind),
                                                        source->name.c_str()));
        // A non-zero matchedBy marks the target as taken, which the two-way pass below tests.
        partner->matchedBy = source->elementId;
        // A session configuration is compared on its own; its component keeps the position.
        if (source->objectType == kSessionConfigType) continue;
        // Normally each pair that gets here is stored. In non-reusable mode the target must be
        // non-reusable, and the source either non-reusable too or accepted by matchSrcRTask. The
        // order of the tests matters: matchSrcRTask is asked only when the target qualifies and
        // the source is not itself non-reusable.
        if (!options.nonReusableMode) {
            setNewId(42, source->elementId, partner->elementId, source->name.c_str());
        } else if (isNonReusable(kTargetTasks, partner->elementId) &&
                   (isNonReusable(kSourceTasks, source->elementId) ||
                    matchSrcRTask(source->elementId, source->name))) {
            setNewId(42, source->elementId, partner->elementId, source->name.c_str());
        }
        ++j;
    }
    // Has to follow the merge, which sets the marks. The text is formatted here because message
    // 51206 takes the kind word as well as the name.
    if (options.isTwowayCompare()) {
        for (const secObjElem* target : targets) {
            if (!target || target->matchedBy != 0) continue;
            elementNotFoundText(QvUString::format(
                qvGetMsg(51206).c_str(), componentKindWord(target->elementKind), target->name.c_str()));
        }
    }
    return 0;
}

// Neither counted nor reported: only the ids of the pairs are kept, under their sessions.
int TCompareManager::compareSwidgetinsts(unsigned sourceSessionId, unsigned targetSessionId,
                                         ElemList& sources, ElemList& targets) {
    // Unpaired sources fall to an empty handler and matchedBy is left alone, so this step gives no
    // not-found lines in either direction.
    return mergeByName(
        sources, targets, true,
        [&](secObjElem& source, secObjElem& target) {
            setNewId(10004, source.elementId, target.elementId, source.name.c_str(), sourceSessionId,
                     targetSessionId);
            return 0;
        },
        [](secObjElem&) {});
}

// ---- workflows and worklets ----

int TCompareManager::compareWorkflow(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                     unsigned targetVersion, const QvUString& name, int isWorkflow,
                                     int skipFetch) {
    // A worklet that holds itself, directly or further down, is entered once.
    const auto key = std::make_pair(sourceId, targetId);
    // The set holds the pairs now being compared, from the outermost inwards. If pair (10, 20)
    // holds worklet pair (11, 21) and that holds itself, the second entry of (11, 21) returns 0 at
    // once. A worklet used twice side by side is still compared both times, since its pair is
    // erased in between.
    if (!QVASSERT(m_workletPath.count(key) == 0)) return 0;
    m_workletPath.insert(key);
    // Failures are gathered in rc and not returned directly, so that the erase at the end is
    // reached; a pair left in the set would make later comparisons of it return early.
    int rc = 0;
    if (options.isDeployFolders && compareWorkflowTask(sourceId, sourceVersion, targetId, targetVersion) != 0)
        rc = -1;
    if (rc == 0 && options.isCompareEvent() &&
        compareEvents(sourceId, sourceVersion, targetId, targetVersion, name, skipFetch) != 0)
        rc = -1;
    if (rc == 0 && options.isCompareWrkflwVar() &&
        compareWrkflwVars(sourceId, sourceVersion, targetId, targetVersion, name, skipFetch) != 0)
        rc = -1;
    // The only step here that can lead back into compareWorkflow, through nested worklets.
    // isWorkflow is handed down unchanged, so a worklet inside a workflow is still compared with
    // the workflow's value.
    if (rc == 0 && options.isCompareTaskinst() &&
        compareTaskInsts(sourceId, sourceVersion, targetId, targetVersion, name, isWorkflow, skipFetch) != 0)
        rc = -1;
    m_workletPath.erase(key);
    return rc;
}

// Stores id pairs for the workflow's own task (type 42) and scheduler (type 47) and writes no
// message. It takes no skipFetch: a source record missing from the list is fetched.
int TCompareManager::compareWorkflowTask(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                         unsigned targetVersion) {
    // A binary search, so the list must be sorted by the record's own operator< and hold no null
    // entries. The key carries only the workflow id and version, so ordering and equality have to
    // rest on those two.
    auto find = [](const RWTPtrSortedVector<wrkflwTaskInfo>& list, unsigned id, unsigned version) {
        wrkflwTaskInfo key;
        key.workflowId = id;
        key.workflowVersion = version;
        wrkflwTaskInfo* const* begin = list.data();
        wrkflwTaskInfo* const* end = begin + list.entries();
        auto it = std::lower_bound(begin, end, &key,
                                   [](const wrkflwTaskInfo* a, const wrkflwTaskInfo* b) { return *a < *b; });
        return it != end && **it == key ? *it : nullptr;
    };
    const wrkflwTaskInfo* target = find(m_workflowTasks[kTargetSide], targetId, targetVersion);
    // Without the target's record there is nothing to pair its task and scheduler with.
    if (!QVASSERT(target != nullptr)) return 0;
    // Declared at this level because source may point to it until the end of the function.
    wrkflwTaskInfo fetched;
    const wrkflwTaskInfo* source = find(m_workflowTasks[kSourceSide], sourceId, sourceVersion);
    if (!source) {
        if (!QVASSERT(sourceFetcher != nullptr)) return -1;
        // The id and version are filled in first, as they tell the fetcher which record to
        // complete.
        fetched.workflowId = sourceId;
        fetched.workflowVersion = sourceVersion;
        if (sourceFetcher->fetchWorkflowTask(fetched) != 0) {
            copyFetcherError(*sourceFetcher);
            return -1;
        }
        source = &fetched;
    }
    // An id of 0 on either side means there is nothing to pair, so the task and the scheduler are
    // each stored only when both ids are set.
    if (!options.nonReusableMode) {
        if (source->taskId && target->taskId) setNewId(42, source->taskId, target->taskId);
        if (source->schedulerId && target->schedulerId)
            setNewId(47, source->schedulerId, target->schedulerId);
        return 0;
    }
    // The same rule as for session components: a non-reusable target task takes a non-reusable
    // source task, or one that matchSrcRTask accepts.
    if (isNonReusable(kTargetTasks, target->taskId) &&
        (isNonReusable(kSourceTasks, source->taskId) || matchSrcRTask(source->taskId)))
        setNewId(42, source->taskId, target->taskId);
    // A source scheduler that is not non-reusable can still be paired if its id is found in
    // schedulerMarks, where its entry is then set to 1. If it is not there, no scheduler pair is
    // stored and the step still succeeds.
    if (isNonReusable(kTargetSchedulers, target->schedulerId)) {
        if (isNonReusable(kSourceSchedulers, source->schedulerId)) {
            setNewId(47, source->schedulerId, target->schedulerId);
        } else {
            const size_t at = schedulerMarks.index(source->schedulerId);
            if (at != RW_NPOS) {
                schedulerMarks[at] = 1;
                setNewId(47, source->schedulerId, target->schedulerId);
            }
        }
    }
    return 0;
}

int TCompareManager::compareEvents(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                   unsigned targetVersion, const QvUString& name, int skipFetch) {
    static const OwnedStep step{51212, 51215, kEvents, &ICompareFetcher::fetchEvents};
    return runOwnedStep(step, sourceId, sourceVersion, targetId, targetVersion, name, skipFetch,
                        [this](ElemList& s, ElemList& t) { return compareEvents(s, t); });
}

int TCompareManager::compareEvents(ElemList& sources, ElemList& targets) {
    // The event pair is stored under type 46, and the mark on the target keeps it out of the
    // two-way report below.
    auto pair = [this](secObjElem& source, secObjElem& target) {
        elementMatched(51213, source.name, true);
        setNewId(46, source.elementId, target.elementId, source.name.c_str());
        target.matchedBy = source.elementId;
        return 0;
    };
    auto alone = [this](secObjElem& source) { elementNotFound(51214, source.name); };
    if (mergeByName(sources, targets, false, pair, alone) != 0) return -1;
    // Runs after the merge because it depends on the marks set there; a target still at 0 had no
    // source partner.
    if (options.isTwowayCompare())
        for (const secObjElem* target : targets)
            if (target && target->matchedBy == 0) elementNotFound(51214, target->name);
    return 0;
}

int TCompareManager::compareWrkflwVars(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                       unsigned targetVersion, const QvUString& name, int skipFetch) {
    static const OwnedStep step{51222, 51227, kWorkflowVariables, &ICompareFetcher::fetchWorkflowVariables};
    return runOwnedStep(step, sourceId, sourceVersion, targetId, targetVersion, name, skipFetch,
                        [this](ElemList& s, ElemList& t) { return compareWrkflwVars(s, t); });
}

int TCompareManager::compareWrkflwVars(ElemList& sources, ElemList& targets) {
    static const QvUString none;
    auto pair = [this](secObjElem& source, secObjElem& target) {
        // Variables get no id pair, so any non-zero value will do as the mark.
        target.matchedBy = 1;
        // A date text that cannot be read is never taken for an equal one.
        int outcome = 2;
        // A missing text is compared as an empty one. The target goes first and the source second:
        // the sign of outcome picks the message below, so swapping them would swap 51224 and
        // 51225. On failure outcome is set back to 2, whatever the call left in it.
        if (CompareDates(target.extraText ? *target.extraText : none,
                         source.extraText ? *source.extraText : none, outcome) != 0)
            outcome = 2;
        if (outcome == 0) {
            elementMatched(51223, source.name, true);
            return 0;
        }
        // Anything but 0 counts as outdated. An outcome of 1 or -1 also gets a line when outdated
        // items are shown; 2 is counted without a line, since neither message describes it.
        options.outdated++;
        (void)batcher.setCount(297, 6003, options.outdated);  // a known sub-code: it cannot fail
        if (options.isShowOutdated() && (outcome == 1 || outcome == -1))
            append(options.outdatedTag +
                   QvUString::format(qvGetMsg(outcome == 1 ? 51224 : 51225).c_str(), source.name.c_str()));
        return 0;
    };
    auto alone = [this](secObjElem& source) { elementNotFound(51226, source.name); };
    if (mergeByName(sources, targets, false, pair, alone) != 0) return -1;
    if (options.isTwowayCompare())
        for (const secObjElem* target : targets)
            if (target && target->matchedBy == 0) elementNotFound(51226, target->name);
    return 0;
}

int TCompareManager::compareTaskInsts(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                      unsigned targetVersion, const QvUString& name, int isWorkflow,
                                      int skipFetch) {
    // The step looks up instances by their owner. The lambda also passes on both owner versions,
    // which the list overload needs to find the components of a session instance.
    static const OwnedStep step{51208, 51211, kTaskInstances, &ICompareFetcher::fetchTaskInstances};
    return runOwnedStep(step, sourceId, sourceVersion, targetId, targetVersion, name, skipFetch,
                        [&](ElemList& s, ElemList& t) {
                            return compareTaskInsts(sourceVersion, targetVersion, s, t, isWorkflow,
                                                    skipFetch);
                        });
}

// Pairs the task instances of two workflows or worklets and, for tasks defined inside them, goes
// on into the paired sessions and worklets straight away. The reports of nested objects therefore
// appear between the lines of this list.
int TCompareManager::compareTaskInsts(unsigned sourceOwnerVersion, unsigned targetOwnerVersion,
                                      ElemList& sources, ElemList& targets, int isWorkflow, int skipFetch) {
    // Messages 51209 and 51210 take the type word first and the name second.
    auto line = [](int number, const secObjElem& e) {
        return QvUString::format(qvGetMsg(number).c_str(), getTaskTypeName(e.objectType), e.name.c_str());
    };
    auto pair = [&](secObjElem& source, secObjElem& target) {
        options.matches++;
        (void)batcher.setCount(297, 6002, options.matches);  // a known sub-code: it cannot fail
        if (options.isShowMatches()) append(options.matchTag + line(51209, source));
        // The instance pair is stored before any descent, so it is in place when the nested steps
        // run and also when one of them fails.
        setNewId(43, source.elementId, target.elementId, source.name.c_str());
        target.matchedBy = source.elementId;
        // For a task instance elementKind holds the id of the task it refers to, unlike in session
        // components, where it is an index into the kind names.
        const unsigned sourceTask = source.elementKind, targetTask = target.elementKind;
        // Outside non-reusable mode the task pair is stored for each paired instance. In that mode
        // it is stored only further down, once the source task has qualified.
        if (!options.nonReusableMode) setNewId(42, sourceTask, targetTask);
        if (isNonReusable(kTargetTasks, targetTask)) {
            // A task defined inside the workflow: its pair is compared here, unless the source
            // task is reusable and nobody can claim it yet.
            if (!isNonReusable(kSourceTasks, sourceTask) && !matchSrcRTask(sourceTask, source.name)) {
                // Only a worklet met while comparing a worklet is put aside for later, with both
                // task ids and versions. Under a workflow, or for another task type, the descent
                // is skipped and the instance still counts as matched.
                if (isWorkflow == 0 && source.objectType == kCmpwflowWorkletType)
                    addDeferredWorklet(sourceTask, targetTask, source.refVersion, target.refVersion,
                                       source.name);
                return 0;
            }
            setNewId(42, sourceTask, targetTask);
            // The nested compare uses refVersion, the version of the task itself, and not the
            // version of the workflow or worklet that holds the instance.
            if (source.objectType == kCmpwflowSessionType)
                return compareSession(sourceTask, source.refVersion, targetTask, target.refVersion,
                                      source.name, skipFetch);
            // The recursion ends at a worklet that holds itself because compareWorkflow turns away
            // a pair it is already working on.
            if (source.objectType == kCmpwflowWorkletType)
                return compareWorkflow(sourceTask, source.refVersion, targetTask, target.refVersion,
                                       source.name, isWorkflow, skipFetch);
            return 0;
        }
        // The target session is not defined inside this owner, so only the components attached to
        // the instance are compared. They are looked up by instance id and owner version, not by
        // task id and refVersion.
        if (source.objectType == kCmpwflowSessionType && options.isCompareSessionComponent())
            return compareSessionInstComponent(source.elementId, sourceOwnerVersion, target.elementId,
                                               targetOwnerVersion, source.name, skipFetch);
        return 0;
    };
    auto alone = [&](secObjElem& source) {
        options.notFound++;
        (void)batcher.setCount(297, 6001, options.notFound);  // a known sub-code: it cannot fail
        if (options.isShowDifferences()) append(options.notFoundTag + line(51210, source));
    };
    if (mergeByName(sources, targets, true, pair, alone) != 0) return -1;
    // Target instances that no source instance claimed are reported with their own type word and
    // name, again relying on the marks set during the merge.
    if (options.isTwowayCompare())
        for (const secObjElem* target : targets)
            if (target && target->matchedBy == 0) elementNotFoundText(line(51210, *target));
    return 0;
}
