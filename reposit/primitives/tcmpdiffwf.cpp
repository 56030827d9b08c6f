// The comparers of session parts, workflow parts and worklet versions, and the texts of
// schedules. The row itself and the generic comparers are in tcmpdiff.cpp.

#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "reposit/cache/cachemgr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcmpdiffpair.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Catalogue numbers of the labels and texts this file shows.
enum : int {
    kMsgSessionConfig = 22701,
    kMsgComponents = 22702,
    kMsgTaskInstances = 22704,
    kMsgVariables = 22706,
    kMsgEvents = 22707,
    kMsgSourceExtensions = 22711,
    kMsgTargetExtensions = 22712,
    kMsgSessWidgets = 22713,
    kMsgWorkletVersions = 22723,
    kMsgHashKeys = 22759,
    kMsgPartitions = 22762,
    kMsgDelta = 22769,
    kMsgStart = 22780,
    kMsgEndOn = 22781,
    kMsgEndAfter = 22782,
    kMsgForever = 22783,
    kMsgRunOnServerInit = 22784,
    kMsgRunOnDemand = 22785,
    kMsgRunContinuous = 22786,
    kMsgRunOnce = 22787,
    kMsgRunEvery = 22788,
    // First of seven consecutive catalogue numbers, 22798 to 22804, which getWeeklyOptions reaches
    // by adding an offset of 0 to 6. The other six have no name here, so a change of this value
    // shifts them too.
    kMsgFirstWeekday = 22798,
    // First of five consecutive numbers, 22805 to 22809, one for each entry of kWeekBits. The run
    // starts right after the weekday run, so neither can grow without renumbering.
    kMsgFirstWeek = 22805,
    kMsgDeletedVersion = 22814,
    kMsgVersion = 12426,
};

// The Start task of a workflow.
constexpr uint32_t kStartTaskType = 62;

// Run options, schedule options: the first bit of the table that is set decides.
struct BitText {
    // A mask to test with &, not a bit position.
    int bit;
    int msg;
};
// The order of the rows is the priority. Options 0x21 have both the on-demand and the continuous
// bit, and give the on-demand text because 0x01 stands before 0x20.
constexpr BitText kRunOptions[] = {
    {0x10, kMsgRunOnServerInit}, {0x01, kMsgRunOnDemand}, {0x20, kMsgRunContinuous}};
// The index of a mask here is also its offset from kMsgFirstWeek, so the order of the entries must
// follow the order of the catalogue texts.
constexpr int kWeekBits[] = {0x02, 0x04, 0x08, 0x10, 0x20};

// A catalogue text used as a format, with one integer argument. The text comes from outside, so
// only its integer conversions take the argument (the first one; later ones and any other
// conversion are shown as written), and widths are bounded.
QvUString formatWithInteger(const QvUString& format, long long value) {
    // Bounds both the width and the precision. With at most 64 of each, a converted number with
    // its sign or prefix stays well inside the 160 characters of the buffer below.
    constexpr size_t kMaxWidth = 64;
    QvUString out;
    // Set once the value has been placed. There is one argument only, so a second "%d" is copied
    // as text rather than converted.
    bool used = false;
    const std::u16string_view text = format.view();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != u'%') {
            out.append(text[i++]);
            continue;
        }
        // A doubled percent sign is an escape for one. It is handled before the parsing of a
        // conversion, so it neither uses up the value nor shows twice.
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            out.append(u'%');
            i += 2;
            continue;
        }
        size_t j = i + 1;
        // The conversion is rebuilt here from the characters recognised below, and it is this
        // string, not the catalogue text, that reaches snprintf. Each accepted character is plain
        // ASCII, so narrowing it to char loses nothing.
        std::string spec = "%";
        while (j < text.size() &&
               (text[j] == u'-' || text[j] == u'+' || text[j] == u' ' || text[j] == u'0' || text[j] == u'#'))
            spec.push_back(static_cast<char>(text[j++]));
        size_t width = 0;
        bool bounded = true;
        // Reads a run of digits into both the number and the rebuilt conversion. The bound is
        // checked at each digit and bounded never goes back to true, so a very long run that wraps
        // n around is still refused. No digits give 0.
        auto digits = [&]() {
            size_t n = 0;
            while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
                n = n * 10 + static_cast<size_t>(text[j] - u'0');
                if (n > kMaxWidth) bounded = false;
                spec.push_back(static_cast<char>(text[j++]));
            }
            return n;
        };
        width = digits();
        if (j < text.size() && text[j] == u'.') {
            spec.push_back('.');
            ++j;
            // The number itself is not needed: a precision that is too large is refused through
            // bounded.
            digits();
        }
        while (j < text.size() && (text[j] == u'l' || text[j] == u'h')) ++j;
        // A text that ends inside a conversion gives a null character here, which matches no
        // conversion and leads to the copy at the end of the loop.
        const QvUChar conversion = j < text.size() ? text[j] : u'\0';
        const bool signedConversion = conversion == u'd' || conversion == u'i';
        const bool unsignedConversion =
            conversion == u'u' || conversion == u'x' || conversion == u'X' || conversion == u'o';
        // Everything else falls through to be copied as written. "%s" or "%*d" would make snprintf
        // read an argument that was not passed, and "%100d" is over the bound. A refused
        // conversion leaves used unset, so a later "%d" can still take the value.
        if (!used && bounded && width <= kMaxWidth && (signedConversion || unsignedConversion)) {
            // The length given in the text was skipped and is replaced by the one that fits the
            // argument, a long long. "%5ld" with 42 becomes "%5lld" and gives "   42"; without
            // this the conversion and the argument could differ in size.
            spec += "ll";
            spec.push_back(static_cast<char>(conversion));
            char buffer[160];
            if (signedConversion)
                std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
            else
                std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned long long>(value));
            out.append(QvUString(buffer));
            used = true;
            i = j + 1;
            continue;
        }
        // Not ours to fill: shown as it stands.
        const size_t end = conversion != u'\0' ? j + 1 : j;
        // Copies from the percent sign through the conversion character, if there is one. For a
        // lone "%" at the end of the text, end equals the text size, so just that sign is copied
        // and the loop ends.
        out.append(QvUString(std::u16string(text.substr(i, end - i))));
        i = end;
    }
    return out;
}

// Appends its own " %d" to the catalogue label and fills it through formatWithInteger. The record
// must not be null; addVersionPropsPair passes whichever side exists.
QvUString tcmpdiffwfVersionText(const TRepVersionProps* record) {
    QvUString text =
        formatWithInteger(qvGetMsg(kMsgVersion) + u" %d", static_cast<long long>(record->getVersionNumber()));
    // Added after the formatting, so a percent sign in this text is shown as it is.
    if (record->isDeletedStatus()) text += qvGetMsg(kMsgDeletedVersion);
    return text;
}

// Session extensions are paired only with one of their own kind.
QvUChar extensionKind(TRepSessionExtension* extension) {
    // The first kind that matches wins, in the order target, source, DSQ. The letter becomes part
    // of the pairing key, and a null character makes the caller leave the extension out.
    if (extension->isTargetSessionExtension()) return u'T';
    if (extension->isSourceSessionExtension()) return u'S';
    return extension->isDSQSessionExtension() ? u'D' : u'\0';
}

}  // namespace

// ---- sessions ----

int TDiffNODE::compareComponentInstance(RWTPtrSortedVector<TComponentInstance>& first,
                                        RWTPtrSortedVector<TComponentInstance>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results) {
    // The result of the assertion is tested as well, so a wrong call returns here instead of going
    // on to use the null pointer. The other comparers guard their arguments in the same way.
    if (!QVASSERT(results != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto* configGroup = new (std::nothrow) TDiffNODE(kMsgSessionConfig, NONE);
    if (!QVASSERT(configGroup != nullptr)) return -1;
    // From here on the row is in the caller's list, so the later error returns leave it there and
    // must not delete it.
    results->append(configGroup);
    auto* componentGroup = new (std::nothrow) TDiffNODE(kMsgComponents, NONE);
    if (!QVASSERT(componentGroup != nullptr)) return -1;
    results->append(componentGroup);

    // Takes the first session configuration out of the list and returns it, or null if there is
    // none. The caller's list is changed: it is one entry shorter afterwards.
    auto takeConfig = [](RWTPtrSortedVector<TComponentInstance>& list) -> TComponentInstance* {
        for (size_t i = 0; i < list.entries(); ++i)
            if (list[i] != nullptr && list[i]->isSessionConfig()) return list.removeAt(i);
        return nullptr;
    };
    // This must come before the walk. A configuration left in the lists would be compared among
    // the components and listed in their group as well as in its own.
    TComponentInstance* firstConfig = takeConfig(first);
    TComponentInstance* secondConfig = takeConfig(second);

    RWTPtrOrderedVector<TDiffNODE>* components = componentGroup->requestChildList();
    RWTPtrOrderedVector<TDiffNODE>* configs = configGroup->requestChildList();
    if (components == nullptr || configs == nullptr) return -1;
    auto keys = [](TComponentInstance* component, cmpdiff::KeySet& set) {
        if (!QVASSERT(component != nullptr)) return false;
        // The type is the whole key. A component replaced by another of the same type is therefore
        // compared with it as a pair, whatever the two are called.
        set.addNumber(u't', component->m_componentType);
        return true;
    };
    // A component that cannot be compared leaves the list short: the comparison fails.
    bool failed = false;
    // A failure is remembered but does not stop the walk, so the remaining components still get
    // their comparison. The second callback receives the components that only the second side has.
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TComponentInstance* component, TComponentInstance* partner) {
            failed |= component->compareDiff(partner, *components, partner != nullptr ? BOTH : FIRST, 0) != 0;
        },
        [&](TComponentInstance* component) {
            failed |= component->compareDiff(nullptr, *components, SECOND, 0) != 0;
        });

    // The two configurations are compared directly, without keys, since at most one was taken from
    // each side. With none on either side the result is -1, although the components have already
    // been compared.
    if (firstConfig != nullptr)
        failed |=
            firstConfig->compareDiff(secondConfig, *configs, secondConfig != nullptr ? BOTH : FIRST, 0) != 0;
    else if (secondConfig != nullptr)
        failed |= secondConfig->compareDiff(nullptr, *configs, SECOND, 0) != 0;
    else
        return -1;
    return failed ? -1 : 0;
}

// Puts both group rows into the results first and then sends each extension to one of them. Two
// empty lists add nothing, while one extension on either side is enough for both headings to
// appear.
int TDiffNODE::compareSessionExtension(RWTPtrSortedVector<TRepSessionExtension>& first,
                                       RWTPtrSortedVector<TRepSessionExtension>& second,
                                       RWTPtrOrderedVector<TDiffNODE>* results, int matchById) {
    if (!QVASSERT(results != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto* sourceGroup = new (std::nothrow) TDiffNODE(kMsgSourceExtensions, NONE);
    if (!QVASSERT(sourceGroup != nullptr)) return -1;
    results->append(sourceGroup);
    auto* targetGroup = new (std::nothrow) TDiffNODE(kMsgTargetExtensions, NONE);
    if (!QVASSERT(targetGroup != nullptr)) return -1;
    results->append(targetGroup);
    RWTPtrOrderedVector<TDiffNODE>* sources = sourceGroup->requestChildList();
    RWTPtrOrderedVector<TDiffNODE>* targets = targetGroup->requestChildList();
    if (sources == nullptr || targets == nullptr) return -1;

    int result = 0;
    auto keys = [matchById](TRepSessionExtension* extension, cmpdiff::KeySet& set) {
        // A deleted extension gets no key, and so counts as absent: its counterpart on the other
        // side is not paired with it.
        if (!QVASSERT(extension != nullptr) || extension->isDeleted()) return false;
        const QvUChar kind = extensionKind(extension);
        if (kind == u'\0') return false;
        // The kind goes into the key together with the id or the name, so a source and a target
        // extension with the same widget instance id 7 have different keys. Only one key is set:
        // under matchById the name is no fallback.
        if (matchById)
            set.addNumber(kind, extension->getSessWidgInstId());
        else
            set.addExact(kind, extension->getObjectName());
        return true;
    };
    // There are two groups for three kinds. Whatever is not a target extension, DSQ extensions
    // included, goes under the source heading.
    auto target = [&](TRepSessionExtension* extension) -> RWTPtrOrderedVector<TDiffNODE>& {
        return extension->isTargetSessionExtension() ? *targets : *sources;
    };
    // Results are joined with |=, so one nonzero answer keeps the total nonzero while the walk
    // goes on. matchById is passed on for pairs only; an extension without a partner gets 0.
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TRepSessionExtension* extension, TRepSessionExtension* partner) {
            result |= partner != nullptr ? extension->compareDiff(partner, target(extension), BOTH, matchById)
                                         : extension->compareDiff(nullptr, target(extension), FIRST, 0);
        },
        [&](TRepSessionExtension* extension) {
            result |= extension->compareDiff(nullptr, target(extension), SECOND, 0);
        });
    return result;
}

// Adds its rows under the given parent and makes no heading of its own. The overload that takes
// two sessions creates the heading and then calls this one.
int TDiffNODE::compareSessWidgetInstances(RWTPtrSortedVector<TSessWidgetInstance>& first,
                                          RWTPtrSortedVector<TSessWidgetInstance>& second, TDiffNODE* parent,
                                          int matchById) {
    if (!QVASSERT(parent != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    RWTPtrOrderedVector<TDiffNODE>* target = parent->requestChildList();
    if (target == nullptr) return 0;
    auto keys = [matchById](TSessWidgetInstance* instance, cmpdiff::KeySet& set) {
        if (!QVASSERT(instance != nullptr)) return false;
        // Under matchById the instance has two keys, so one whose id has changed can still be
        // found by its name. The widget type is part of both, which keeps a source from pairing
        // with a target of the same name or number.
        if (matchById) set.addNumber(u'i', instance->getWidgetType(), instance->getInstanceId());
        set.addNumberAndName(u'n', instance->getWidgetType(), instance->getInstanceName(), true);
        return true;
    };
    // An instance whose rows could not be made whole fails the comparison.
    int result = 0;
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TSessWidgetInstance* instance, TSessWidgetInstance* partner) {
            if (instance->compareDiff(partner, *target, partner != nullptr ? BOTH : FIRST, 0) != 0)
                result = -1;
        },
        [&](TSessWidgetInstance* instance) {
            if (instance->compareDiff(nullptr, *target, SECOND, 0) != 0) result = -1;
        });
    return result;
}

// Either session may be null and then counts as having no widget instances, but not both. The
// heading is added before the lists are looked at, so it appears even when both are empty.
int TDiffNODE::compareSessWidgetInstances(TSessionTask* first, TSessionTask* second,
                                          RWTPtrOrderedVector<TDiffNODE>* results, int matchById) {
    if (!QVASSERT(results != nullptr)) return 0;
    if (first == nullptr && second == nullptr) return -1;
    auto* group = new (std::nothrow) TDiffNODE(kMsgSessWidgets, NONE);
    if (!QVASSERT(group != nullptr)) return -1;
    results->append(group);
    RWTPtrSortedVector<TSessWidgetInstance> none;
    // The second side is compared through a copy of the list, so a change to the list during the
    // comparison does not reach the second session. It stays empty when that session is null.
    RWTPtrSortedVector<TSessWidgetInstance> secondCopy;
    if (second != nullptr) secondCopy = second->getSessWidgetInstances();
    return compareSessWidgetInstances(first != nullptr ? first->getSessWidgetInstances() : none, secondCopy,
                                      group, matchById);
}

// Builds a single row that holds the key names of both sides as lines, instead of one row for each
// key. Both input lists are empty on return, unless an early return was taken.
int TDiffNODE::compareHashKeys(RWTPtrSortedVector<THashKey>& first, RWTPtrSortedVector<THashKey>& second,
                               RWTPtrOrderedVector<TDiffNODE>* results) {
    if (!QVASSERT(results != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto* row = new (std::nothrow) TDiffNODE(kMsgHashKeys, BOTH);
    if (!QVASSERT(row != nullptr)) return 0;
    results->append(row);
    // Each side's names go straight into its own lines, so the two sides may differ in length.
    for (THashKey* key : first)
        if (QVASSERT(key != nullptr) && !key->isDeleted()) row->m_firstValues.append(key->getName());
    for (THashKey* key : second)
        if (QVASSERT(key != nullptr) && !key->isDeleted()) row->m_secondValues.append(key->getName());
    // Only the lists are emptied. The row has taken the names and keeps no pointer to the keys.
    first.clear();
    second.clear();
    // Deleted keys were left out above, so they do not count here. Unequal numbers settle the
    // matter, and the early return also keeps the loop below from indexing past the shorter side.
    if (row->m_firstValues.entries() != row->m_secondValues.entries()) {
        row->m_flags = DIFFERENT;
        return 0;
    }
    // Names are compared by position and without regard to case. Lines "ID, Name" against "id,
    // NAME" are equal; "A, B" against "B, A" are different.
    for (size_t i = 0; i < row->m_firstValues.entries(); ++i) {
        if (qvUStricmp(row->m_firstValues[i].c_str(), row->m_secondValues[i].c_str()) != 0) {
            row->m_flags = DIFFERENT;
            break;
        }
    }
    return 0;
}

// Adds one summary row with the number of partitions on each side, followed by the rows of the
// partitions. Those go into the same list as the summary, not below it.
int TDiffNODE::compareWidgetPartition(RWTPtrSortedVector<TWidgetPartition>& first,
                                      RWTPtrSortedVector<TWidgetPartition>& second,
                                      RWTPtrOrderedVector<TDiffNODE>* results) {
    if (!QVASSERT(results != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto* summary = new (std::nothrow) TDiffNODE(kMsgPartitions, NONE);
    if (!QVASSERT(summary != nullptr)) return 0;
    results->append(summary);
    // Counted before the walk, which is given the lists as modifiable references.
    const int firstCount = static_cast<int>(first.entries());
    const int secondCount = static_cast<int>(second.entries());
    // The counts are shown on both sides, a missing side as 0; the presence tells which is empty.
    summary->setValues(QvUString::format(u"%d", firstCount), QvUString::format(u"%d", secondCount), BOTH);
    // Set after setValues, which was given BOTH so that both numbers are filled in. For 3
    // partitions against none the row shows "3" and "0", and the node type is worked out from the
    // first side being present and the second not.
    summary->m_nodeType = getNodeType(BOTH, firstCount != 0, secondCount != 0);
    auto keys = [](TWidgetPartition* partition, cmpdiff::KeySet& set) {
        if (!QVASSERT(partition != nullptr)) return false;
        set.addExact(u'n', partition->getObjectName());
        return true;
    };
    cmpdiff::walk(
        first, second, keys, keys,
        // A partition's row answers no failure: a partner of another type is a misuse report.
        [&](TWidgetPartition* partition, TWidgetPartition* partner) {
            (void)partition->compareDiff(partner, *results, partner != nullptr ? BOTH : FIRST, 0);
        },
        [&](TWidgetPartition* partition) { (void)partition->compareDiff(nullptr, *results, SECOND, 0); });
    return 0;
}

// Adds no heading and needs no check for empty lists, because a walk over two empty lists has
// nothing to compare. Ranges pair by their exact name.
int TDiffNODE::comparePartitionKeyRange(RWTPtrSortedVector<TPartitionKeyRange>& first,
                                        RWTPtrSortedVector<TPartitionKeyRange>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results) {
    if (!QVASSERT(results != nullptr)) return 0;
    auto keys = [](TPartitionKeyRange* range, cmpdiff::KeySet& set) {
        if (!QVASSERT(range != nullptr)) return false;
        set.addExact(u'n', range->getName());
        return true;
    };
    cmpdiff::walk(
        first, second, keys, keys,
        // A key range's row answers no failure: a partner of another type is a misuse report.
        [&](TPartitionKeyRange* range, TPartitionKeyRange* partner) {
            (void)range->compareDiff(partner, *results, partner != nullptr ? BOTH : FIRST, 0);
        },
        [&](TPartitionKeyRange* range) { (void)range->compareDiff(nullptr, *results, SECOND, 0); });
    return 0;
}

// ---- workflows ----

int TDiffNODE::compareWorkflowOthers(TWorkflow* first, TWorkflow* second,
                                     RWTPtrOrderedVector<TDiffNODE>* results, int matchById, int) {
    if (!QVASSERT(results != nullptr)) return 0;
    if (first == nullptr && second == nullptr) return -1;
    // These lists are filtered views that borrow the pointers. The workflows keep their elements,
    // so nothing here may be destroyed at the end. Index 0 is the first workflow and index 1 the
    // second.
    RWTPtrOrderedVector<TTaskInstance> instances[2] = {RWTPtrOrderedVector<TTaskInstance>(8),
                                                       RWTPtrOrderedVector<TTaskInstance>(8)};
    RWTPtrOrderedVector<TWorkflowVariable> variables[2] = {RWTPtrOrderedVector<TWorkflowVariable>(8),
                                                           RWTPtrOrderedVector<TWorkflowVariable>(8)};
    RWTPtrOrderedVector<TWorkflowEvent> events[2] = {RWTPtrOrderedVector<TWorkflowEvent>(8),
                                                     RWTPtrOrderedVector<TWorkflowEvent>(8)};
    TWorkflow* workflows[2] = {first, second};
    for (int side = 0; side < 2; ++side) {
        const TWorkflow* workflow = workflows[side];
        // A missing workflow leaves its three lists empty, so everything in the other one is
        // compared without a partner.
        if (workflow == nullptr) continue;
        for (TTaskInstance* instance : workflow->getTaskInstances())
            if (QVASSERT(instance != nullptr) && !instance->isDeleted()) instances[side].append(instance);
        // Variables the system defines are the same everywhere and never shown.
        for (TWorkflowVariable* variable : workflow->getVariables())
            if (QVASSERT(variable != nullptr) && !variable->isDeleted() && !variable->isBuiltIn())
                variables[side].append(variable);
        for (TWorkflowEvent* event : workflow->getEvents())
            if (QVASSERT(event != nullptr) && !event->isDeleted()) events[side].append(event);
    }
    int result = 0;
    // Creates a heading in the results and returns the list for the rows below it, or null if that
    // fails. It has a side effect, so it is called only after a section is known to have something
    // to show.
    auto group = [&](int messageId) -> RWTPtrOrderedVector<TDiffNODE>* {
        auto* row = new (std::nothrow) TDiffNODE(static_cast<unsigned>(messageId), NONE);
        if (!QVASSERT(row != nullptr)) return nullptr;
        results->append(row);
        return row->requestChildList();
    };
    // One side is enough for the heading. The filtering above comes first, so a workflow whose
    // variables are all deleted or built in gets no empty variables heading.
    if (!instances[0].isEmpty() || !instances[1].isEmpty()) {
        if (auto* target = group(kMsgTaskInstances))
            result |= compareWorkflowInstances(instances[0], instances[1], target, matchById);
    }
    if (!variables[0].isEmpty() || !variables[1].isEmpty()) {
        if (auto* target = group(kMsgVariables))
            result |= compareWorkflowVariables(variables[0], variables[1], target, matchById);
    }
    if (!events[0].isEmpty() || !events[1].isEmpty()) {
        if (auto* target = group(kMsgEvents))
            result |= compareWorkflowEvents(events[0], events[1], target, matchById);
    }
    // Runs whether or not the sections above had anything, on the workflows themselves rather than
    // the filtered lists. Either of the two may be null here.
    result |= compareMMDMetaExt(first, second, results);
    return result;
}

// Pairs the tasks and leaves the rows to compareInstances. The answer is 0 in every case, so the
// caller learns about differences from the rows only.
int TDiffNODE::compareWorkflowInstances(RWTPtrOrderedVector<TTaskInstance>& first,
                                        RWTPtrOrderedVector<TTaskInstance>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results, int matchById) {
    if (!QVASSERT(results != nullptr)) return 0;
    auto keys = [matchById](TTaskInstance* instance, cmpdiff::KeySet& set) {
        if (!QVASSERT(instance != nullptr)) return false;
        const uint32_t type = instance->getObjectType();
        // Tested before matchById, so that Start tasks pair by their type alone, even when their
        // ids or names differ.
        if (type == kStartTaskType)
            set.addNumber(u's', type);
        else if (matchById)
            set.addNumber(u'i', type, instance->getObjectId());
        else
            set.addNumberAndName(u'n', type, instance->getObjectName(), true);
        return true;
    };
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TTaskInstance* instance, TTaskInstance* partner) {
            if (partner != nullptr)
                instance->compareInstances(partner, *results, BOTH, matchById);
            else
                instance->compareInstances(nullptr, *results, FIRST, 0);
        },
        [&](TTaskInstance* instance) { instance->compareInstances(nullptr, *results, SECOND, 0); });
    return 0;
}

namespace {

// Variables and events pair by id under matchById, and by name when the ids differ or without it.
template <class T>
void compareByIdOrName(RWTPtrOrderedVector<T>& first, RWTPtrOrderedVector<T>& second,
                       RWTPtrOrderedVector<TDiffNODE>& results, int matchById) {
    auto keys = [matchById](T* element, cmpdiff::KeySet& set) {
        if (!QVASSERT(element != nullptr)) return false;
        // The name is added in both modes. A renamed variable can thus be found by its id, and one
        // that was created again under a new id by its name.
        if (matchById) set.addNumber(u'i', element->getId());
        set.addFolded(u'n', element->getName());
        return true;
    };
    // A variable's or event's comparison answers 0 in every case: its rows are its answer.
    cmpdiff::walk(
        first, second, keys, keys,
        [&](T* element, T* partner) {
            if (partner != nullptr)
                (void)element->compareDiff(partner, results, TDiffNODE::BOTH, matchById);
            else
                (void)element->compareDiff(nullptr, results, TDiffNODE::FIRST, 0);
        },
        [&](T* element) { (void)element->compareDiff(nullptr, results, TDiffNODE::SECOND, 0); });
}

}  // namespace

int TDiffNODE::compareWorkflowVariables(RWTPtrOrderedVector<TWorkflowVariable>& first,
                                        RWTPtrOrderedVector<TWorkflowVariable>& second,
                                        RWTPtrOrderedVector<TDiffNODE>* results, int matchById) {
    if (!QVASSERT(results != nullptr)) return 0;
    compareByIdOrName(first, second, *results, matchById);
    return 0;
}

int TDiffNODE::compareWorkflowEvents(RWTPtrOrderedVector<TWorkflowEvent>& first,
                                     RWTPtrOrderedVector<TWorkflowEvent>& second,
                                     RWTPtrOrderedVector<TDiffNODE>* results, int matchById) {
    if (!QVASSERT(results != nullptr)) return 0;
    compareByIdOrName(first, second, *results, matchById);
    return 0;
}

int TDiffNODE::compareTaskDependencies(RWTValOrderedVector<TTaskDependency*>* first,
                                       RWTValOrderedVector<TTaskDependency*>* second,
                                       RWTPtrOrderedVector<TDiffNODE>* results, int matchById,
                                       int endSelector) {
    if (!QVASSERT(first != nullptr && second != nullptr && results != nullptr)) return 0;
    if (first->isEmpty() && second->isEmpty()) return 0;
    // Finds the task at one end of a link: the "from" task when endSelector is not 0, the "to"
    // task when it is 0. That task, not the link, supplies the keys below.
    auto end = [endSelector](TTaskDependency* link) {
        return link->getDependentInstance(endSelector != 0 ? link->getFromInstanceId()
                                                           : link->getToInstanceId());
    };
    // A link whose end cannot be found cannot be paired or shown by it: reported and left out.
    auto firstKeys = [&](TTaskDependency* link, cmpdiff::KeySet& set) {
        if (!QVASSERT(link != nullptr) || link->isDeleted()) return false;
        TTaskInstance* instance = end(link);
        if (!QVASSERT(instance != nullptr)) return false;
        if (instance->getObjectType() == kStartTaskType) {
            set.addNumber(u's', kStartTaskType);
            return true;
        }
        // The task's id is only an extra key under matchById; its folded name is there in both
        // modes.
        if (matchById) set.addNumber(u'i', instance->getObjectId());
        set.addFolded(u'n', instance->getObjectName());
        return true;
    };
    auto secondKeys = [&](TTaskDependency* link, cmpdiff::KeySet& set) {
        if (!QVASSERT(link != nullptr) || link->isDeleted()) return false;
        TTaskInstance* instance = end(link);
        if (!QVASSERT(instance != nullptr)) return false;
        if (instance->getObjectType() == kStartTaskType) set.addNumber(u's', kStartTaskType);
        if (matchById) set.addNumber(u'i', instance->getObjectId());
        set.addFolded(u'n', instance->getObjectName());
        return true;
    };
    // The links' own comparison gets the selector inverted: 0 becomes 1, and any other value
    // becomes 0.
    const int lastArgument = endSelector == 0 ? 1 : 0;
    // A link's comparison answers 0 in every case: its rows are its answer.
    cmpdiff::walk(
        *first, *second, firstKeys, secondKeys,
        [&](TTaskDependency* link, TTaskDependency* partner) {
            (void)link->compareDiff(partner, *results, partner != nullptr ? BOTH : FIRST, lastArgument);
        },
        [&](TTaskDependency* link) { (void)link->compareDiff(nullptr, *results, SECOND, lastArgument); });
    return 0;
}

// Compares only the first entry of each list. nodeType is read as a set of bits that says which
// sides take part, and a list may be null or empty.
int TDiffNODE::compareSchedulerLogic(RWTPtrOrderedVector<TRepSchedulerLogic>* first,
                                     RWTPtrOrderedVector<TRepSchedulerLogic>* second, TDiffNODE* parent,
                                     unsigned char nodeType) {
    if (!QVASSERT(parent != nullptr)) return 0;
    // The bit is checked first, so an entry in the list of a side that does not take part is
    // ignored.
    TRepSchedulerLogic* firstLogic =
        (nodeType & FIRST) != 0 && first != nullptr && !first->isEmpty() ? (*first)[0] : nullptr;
    TRepSchedulerLogic* secondLogic =
        (nodeType & SECOND) != 0 && second != nullptr && !second->isEmpty() ? (*second)[0] : nullptr;
    // With the second side alone, the roles are turned round: its logic makes the row itself and
    // gets no partner.
    if (nodeType == SECOND && secondLogic != nullptr)
        return secondLogic->compareDiff(nullptr, parent, SECOND, 0);
    if (firstLogic == nullptr) return 0;
    // secondLogic may still be null here, for instance when only the first side takes part.
    return firstLogic->compareDiff(secondLogic, parent, nodeType, 0);
}

// ---- worklet versions ----

int TDiffNODE::compareNRWorklets(TWorkflow* first, TCacheManager* firstCache, TWorkflow* second,
                                 TCacheManager* secondCache, RWTPtrOrderedVector<TDiffNODE>* results,
                                 int matchById) {
    // Unlike in most comparers here, null arguments are answered with -1 and without an assertion.
    if (first == nullptr || firstCache == nullptr || second == nullptr || secondCache == nullptr ||
        results == nullptr)
        return -1;
    // Both worklets must be reusable. Otherwise there is nothing to list, and that is no error.
    if (!first->isReusable() || !second->isReusable()) return 0;
    const unsigned firstVersion = first->getVersionNumber(1);
    const unsigned secondVersion = second->getVersionNumber(1);
    // The look-ups fill these with records that this method then owns. Each way out must destroy
    // them or pass them on, since the lists do not delete their elements by themselves.
    RWTPtrOrderedVector<TRepVersionProps> firstRecords(16);
    RWTPtrOrderedVector<TRepVersionProps> secondRecords(16);
    int firstResult = 0;
    int secondResult = 0;
    if (matchById) {
        QVASSERT(first->getObjectId() == second->getObjectId());
        const unsigned id = first->getObjectId();
        // Under matchById both caches are asked with the lower of the two versions, and the side
        // with the higher one passes its own version as the last argument. With versions 5 and 3,
        // the first look-up gets 3 and 5, the second 3 and 0. Equal versions need no last argument
        // on either side.
        if (firstVersion == secondVersion) {
            firstResult = firstCache->getNRWletForDiff(id, firstVersion, firstRecords, 0);
            secondResult = secondCache->getNRWletForDiff(id, secondVersion, secondRecords, 0);
        } else if (firstVersion > secondVersion) {
            firstResult = firstCache->getNRWletForDiff(id, secondVersion, firstRecords, firstVersion);
            secondResult = secondCache->getNRWletForDiff(id, secondVersion, secondRecords, 0);
        } else {
            firstResult = firstCache->getNRWletForDiff(id, firstVersion, firstRecords, 0);
            secondResult = secondCache->getNRWletForDiff(id, firstVersion, secondRecords, secondVersion);
        }
    } else {
        // By name, the two worklets may be different objects, so their versions are not set
        // against each other: each look-up uses its own id and version.
        firstResult = firstCache->getNRWletForDiff(first->getObjectId(), firstVersion, firstRecords, 0);
        secondResult = secondCache->getNRWletForDiff(second->getObjectId(), secondVersion, secondRecords, 0);
    }
    // Both look-ups have run by now, whatever the first one answered, so both lists have to be
    // released on failure. The codes are joined with |, which gives a nonzero result if either
    // failed.
    if (firstResult != 0 || secondResult != 0) {
        // The records of a look-up that succeeded (or got part way) are ours and no row takes them.
        firstRecords.clearAndDestroy();
        secondRecords.clearAndDestroy();
        return firstResult | secondResult;
    }
    if (firstRecords.isEmpty() && secondRecords.isEmpty()) return 0;
    auto* group = new (std::nothrow) TDiffNODE(kMsgWorkletVersions, NONE);
    if (!QVASSERT(group != nullptr)) {
        firstRecords.clearAndDestroy();
        secondRecords.clearAndDestroy();
        return -1;
    }
    results->append(group);
    // From here on the records are no longer this method's to free: each goes on to
    // addVersionPropsPair, which gives it to a row or deletes it.
    return compareVersionProps(firstRecords, secondRecords, group, matchById);
}

int TDiffNODE::compareVersionProps(RWTPtrOrderedVector<TRepVersionProps>& first,
                                   RWTPtrOrderedVector<TRepVersionProps>& second, TDiffNODE* parent,
                                   int matchById) {
    if (!QVASSERT(parent != nullptr)) return 0;
    if (first.isEmpty() && second.isEmpty()) return 0;
    auto keys = [matchById](TRepVersionProps* record, cmpdiff::KeySet& set) {
        if (!QVASSERT(record != nullptr)) return false;
        // The id is added only under matchById, the folded name in both modes, as for workflow
        // variables.
        if (matchById) set.addNumber(u'i', record->getObjectId());
        set.addFolded(u'n', record->getObjectName());
        return true;
    };
    int result = 0;
    // A failed pair sets the result but must not end the walk. The records still to come are
    // handed over only by these callbacks and would otherwise have no owner.
    cmpdiff::walk(
        first, second, keys, keys,
        [&](TRepVersionProps* record, TRepVersionProps* partner) {
            if (addVersionPropsPair(record, partner, parent) != 0) result = -1;
        },
        [&](TRepVersionProps* record) {
            if (addVersionPropsPair(nullptr, record, parent) != 0) result = -1;
        });
    return result;
}

// Takes ownership of both records. Either may be null, but not both. Once the row refers to them,
// this method must not free them any more.
int TDiffNODE::addVersionPropsPair(TRepVersionProps* first, TRepVersionProps* second, TDiffNODE* parent) {
    if (first == nullptr && second == nullptr) return -1;
    // The records are handed over: whatever happens, they end up with a row or are freed.
    auto release = [&]() {
        // The same record may be passed for both sides, and this check keeps it from being deleted
        // twice. Deleting a null side does nothing.
        if (second != first) delete second;
        delete first;
    };
    if (!QVASSERT(parent != nullptr)) {
        release();
        return -1;
    }
    // Names that agree are shown once, different ones joined: "load" and "load2" give
    // "load/load2". If the first record is missing or has no name, the second name stands alone.
    QvUString label = first != nullptr ? first->getObjectName() : QvUString();
    if (second != nullptr) {
        if (label.isEmpty())
            label = second->getObjectName();
        else if (label != second->getObjectName())
            label += u"/" + second->getObjectName();
    }
    // The presence of each side goes into the row's node type here, because the texts set below no
    // longer tell it.
    TDiffNODE* row = parent->addChild(label, getNodeType(BOTH, first != nullptr, second != nullptr));
    if (row == nullptr) {
        release();
        return -1;
    }
    // This is the handover. The error paths that call release all lie before it; a release after
    // it would leave the row with dangling pointers. The records are still read below, which is
    // fine while the row holds them.
    row->setRefObjects(first, second);
    // A missing side borrows the text of the other, so a record found on one side only has two
    // equal texts and is not marked by a difference in version. With versions 4 and 6 each side
    // shows its own.
    const QvUString firstText = tcmpdiffwfVersionText(first != nullptr ? first : second);
    const QvUString secondText = second != nullptr ? tcmpdiffwfVersionText(second) : firstText;
    // Which sides exist stays visible through the records; the texts compare as they are.
    row->setValues(firstText, secondText, BOTH);
    row->setObjType(first != nullptr ? first->getObjectType() : second->getObjectType());
    return 0;
}

// ---- schedule texts ----

QvUString TDiffNODE::formatDaysHoursMinutes(int days, int hours, int minutes, int seconds) {
    // The largest unit that is not 0 picks the format, and smaller ones are then shown even when
    // 0: 2 days and 15 minutes give " 2 day 0 hr 15 min ". The spaces at both ends let callers
    // append the text directly to a label.
    if (days != 0) return QvUString::format(u" %d day %d hr %d min ", days, hours, minutes);
    if (hours != 0) return QvUString::format(u" %d hr %d min ", hours, minutes);
    if (minutes != 0) return QvUString::format(u" %d min ", minutes);
    // Seconds count only when all larger units are 0; 1 minute with 90 seconds gives " 1 min ". A
    // caller may therefore pass the whole interval here instead of a remainder.
    if (seconds != 0) return QvUString::format(u" %d sec ", seconds);
    return QvUString();
}

QvUString TDiffNODE::formatRunOptions(int runOptions) {
    for (const BitText& row : kRunOptions)
        if ((runOptions & row.bit) != 0) return qvGetMsg(row.msg);
    // Also the answer for options that have only bits outside the table, or none at all.
    return QvUString(u"--");
}

// The bits are tested in a fixed order, and the first one set decides: 0x06 gives the run-once
// text, and the interval is not looked at.
QvUString TDiffNODE::formatScheduleOptions(int scheduleOptions, unsigned int intervalSeconds) {
    if ((scheduleOptions & 0x02) != 0) return qvGetMsg(kMsgRunOnce);
    if ((scheduleOptions & 0x04) != 0) {
        int days = 0, hours = 0, minutes = 0;
        TRepScheduler::getDaysHoursMinutes(intervalSeconds, days, hours, minutes);
        // The complete interval is passed as seconds. It shows only if days, hours and minutes all
        // came out as 0, as " 45 sec " for an interval of 45.
        return qvGetMsg(kMsgRunEvery) +
               formatDaysHoursMinutes(days, hours, minutes, static_cast<int>(intervalSeconds));
    }
    if ((scheduleOptions & 0x08) != 0) return qvGetMsg(kMsgDelta);
    return QvUString(u"--");
}

// A stored text that cannot be parsed gives "--" instead of half a date. The time is put before
// the date.
QvUString TDiffNODE::formatStartOptions(const QvUString& stored) {
    QvUString date, time;
    if (TRepScheduler::getParsedDateTime(stored, date, time) != 0) return QvUString(u"--");
    // The slashes are replaced in the time part only, so "08/30" becomes "08:30" while the date
    // keeps its own separators.
    time.replaceAll(QvUString(u"/"), QvUString(u":"));
    return qvGetMsg(kMsgStart) + u" " + time + u" " + date;
}

// endKind decides which of the other two arguments matters: 0 uses the stored date, 1 the run
// count, 2 neither. Other kinds give "--".
QvUString TDiffNODE::formatEndOptions(int endKind, QvUString stored, int runCount) {
    switch (endKind) {
        case 0: {
            QvUString date, time;
            if (TRepScheduler::getParsedDateTime(stored, date, time) != 0) return QvUString(u"--");
            // The time has to be parsed along with the date but is not shown.
            return qvGetMsg(kMsgEndOn) + u" " + date;
        }
        case 1:
            // The catalogue text decides where the number stands. With "%d" in it and a count of
            // 5, a 5 appears at that place; without a conversion the text is shown with no count.
            return formatWithInteger(qvGetMsg(kMsgEndAfter), runCount);
        case 2:
            return qvGetMsg(kMsgForever);
        default:
            return QvUString(u"--");
    }
}

// Joins the items in the given order: "1" and "15" give " {1,15} ". An empty list gives an empty
// text rather than empty braces.
QvUString TDiffNODE::formatStringSet(const RWTValOrderedVector<QvUString>& items) {
    if (items.isEmpty()) return QvUString();
    QvUString text(u" {");
    for (size_t i = 0; i < items.entries(); ++i) {
        if (i > 0) text += u",";
        text += items[i];
    }
    return text + u"} ";
}

unsigned short TDiffNODE::getWeeklyOptions(unsigned int scheduleBits, RWTValOrderedVector<QvUString>& out) {
    // Emptying the list first lets getMonthlyOptions use one list for several calls without mixing
    // their items.
    out.clear();
    // Bits 16 to 22 stand for the seven weekday texts in catalogue order. Bit 18 gives number
    // 22798 + 18 - 16 = 22800.
    for (int bit = 16; bit <= 22; ++bit)
        if ((scheduleBits & (1u << bit)) != 0) out.append(qvGetMsg(kMsgFirstWeekday + bit - 16));
    return static_cast<unsigned short>(out.entries());
}

unsigned short TDiffNODE::getWeeksOfMonth(unsigned int scheduleBits, RWTValOrderedVector<QvUString>& out) {
    out.clear();
    // Mask 0x08 has index 2 and gives catalogue number 22807. These bits lie below the weekday
    // bits, so one value can carry both choices.
    for (size_t i = 0; i < std::size(kWeekBits); ++i)
        if ((scheduleBits & static_cast<unsigned>(kWeekBits[i])) != 0)
            out.append(qvGetMsg(kMsgFirstWeek + static_cast<int>(i)));
    return static_cast<unsigned short>(out.entries());
}

unsigned short TDiffNODE::getScheduleDaysOfMonth(unsigned int scheduleBits,
                                                 RWTValOrderedVector<QvUString>& out) {
    out.clear();
    // Day n is bit n. Bit 0 stands for no day; getMonthlyOptions uses it to choose the mode. The
    // highest shift is 31, which still fits a 32-bit unsigned value.
    for (unsigned day = 1; day <= 31; ++day) {
        // Stops once no higher day is set. For 0x8003 the list gets 1 and 15, and at day 16
        // nothing is left after the shift.
        if ((scheduleBits >> day) == 0) break;
        if ((scheduleBits & (1u << day)) != 0) out.append(QvUString::format(u"%ld", static_cast<long>(day)));
    }
    return static_cast<unsigned short>(out.entries());
}

QvUString TDiffNODE::getMonthlyOptions(unsigned int scheduleBits) {
    RWTValOrderedVector<QvUString> items;
    QvUString text;
    // Bit 0 chooses how the other bits are read. With it set they are days of the month; without
    // it, bits 1 to 5 are weeks and 16 to 22 weekdays. So 0x04 is day 2 in the first mode and the
    // second week text in the other.
    if ((scheduleBits & 0x01) != 0) {
        if (getScheduleDaysOfMonth(scheduleBits, items) != 0)
            text = qvGetMsg(kMsgRunEvery) + formatStringSet(items);
    } else {
        // The weeks must be formatted before the next call, which empties the same list. For
        // 0x40004 the text holds a set with week text 22806, then a set with weekday text 22800.
        if (getWeeksOfMonth(scheduleBits, items) != 0) text = qvGetMsg(kMsgRunEvery) + formatStringSet(items);
        if (getWeeklyOptions(scheduleBits, items) != 0) text += formatStringSet(items);
    }
    // Nothing selected leaves the text empty, so the suffix never stands alone.
    if (!text.isEmpty()) text += u" of the Month";
    return text;
}

// An id without sort information, or a missing locale manager, is reported by the assertion and
// gives an empty name, so callers need no check for null.
QvUString TDiffNODE::getSortInfo(unsigned int sortOrderId) {
    const QvLocaleManager* manager = getLocaleManager();
    const QvSortInfo* info =
        manager != nullptr ? manager->getSortInfo(static_cast<int>(sortOrderId)) : nullptr;
    if (!QVASSERT(info != nullptr)) return QvUString();
    return info->getName();
}
