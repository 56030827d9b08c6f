// The folder-level comparisons of one object kind each: sources, targets, transformations,
// mappings, mapplets and shortcuts. They share one pass; a kind gives its messages, fetches,
// override rule, id records and element comparisons.

#include <algorithm>
#include <tuple>

#include "reposit/compare/cmpmgr.h"
#include "reposit/deployment/depnamecmp.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

constexpr uint32_t kDeletedStatus = 9;
constexpr uint32_t kPurgedStatus = 10;

using SortedFetch = int (ICompareFetcher::*)(unsigned, RWTPtrSortedVector<objectInfo>&);
using OrderedFetch = int (ICompareFetcher::*)(unsigned, RWTPtrOrderedVector<objectInfo>&);

// The pairing key: group name and name ignoring case, paired records first. A source record,
// which is never paired, serves as the key of the first unpaired target of its names.
bool pairingLess(const objectInfo* a, const objectInfo* b) {
    // The target list has to be sorted by this order, or the searches below go wrong. The name
    // comparison answers below, at or above 0, in the manner of strcmp.
    if (const int c = depCompareNamesIgnoringCase(a->groupName, b->groupName)) return c < 0;
    if (const int c = depCompareNamesIgnoringCase(a->name, b->name)) return c < 0;
    // Among targets of one name, a paired one sorts before an unpaired key, so a search with a
    // source, whose matched is 0, steps over those taken and stops at the first free one. Two
    // sources with the same names thus get two targets, if there are two.
    return (a->matched != 0) && (b->matched == 0);
}

// The first target not before key, as std::lower_bound finds it, searched from hint onwards when
// everything before hint is before key. A folder lists its objects in the order the other folder
// sorts them, so each source is found a step or two after the last: a search of the whole list
// per source reads scattered records at every level and grows faster than the folder.
objectInfo* const* pairingLowerBound(objectInfo* const* begin, objectInfo* const* end,
                                     objectInfo* const* hint, const objectInfo* key) {
    // The last record before hint is not before key, so the answer lies at or before that record.
    // This happens when a source comes out of order, for instance after applyDeployedVersions has
    // renamed it.
    if (hint != begin && !pairingLess(hint[-1], key)) return std::lower_bound(begin, hint, key, pairingLess);
    // Everything before lo is before key; the steps double until one lands at or past it.
    objectInfo* const* lo = hint;
    // Example: hint at index 10, answer at 17. Index 11 is before key, so lo becomes 12 and step
    // 2; index 14 is before key, so lo becomes 15 and step 4; index 19 is not, so the binary
    // search covers 15 to 19.
    size_t step = 1;
    while (static_cast<size_t>(end - lo) > step && pairingLess(lo[step], key)) {
        lo += step + 1;
        step *= 2;
    }
    // The loop ended either on a record at or past key, which is included in the range, or too
    // near the end to take another step, and then the whole rest is searched.
    return std::lower_bound(lo, static_cast<size_t>(end - lo) > step ? lo + step + 1 : end, key, pairingLess);
}

QvUString groupAndName(const objectInfo& record) {
    return QvUString::format(u"%s:%s", record.groupName.c_str(), record.name.c_str());
}

}  // namespace

// The id lists a kind hands to its element comparisons, and the matched mapplet shortcuts.
struct TCompareManager::PassIds {
    // The perObject lists hold owners whose elements are read one by one, the bulk lists those
    // read with one folder fetch; chooseElementFetchMode weighs the two by length.
    RWTValOrderedVector<unsigned> perObjectIds{64};
    RWTValOrderedVector<unsigned> bulkIds{64};
    // Mapplets: the mapping ids, besides the transformation ids above.
    RWTValOrderedVector<unsigned> mappingPerObjectIds{64};
    RWTValOrderedVector<unsigned> mappingBulkIds{64};
    RWTPtrOrderedVector<objectInfo> mappletShortcuts{8};  // not owned: the target list's

    // A source whose versions are all deleted, or that is flagged, is fetched with the bulk.
    static bool perObject(const objectInfo& source) {
        // Status 9 is read alone whatever its flag, status 10 goes with the bulk whatever its
        // flag, and for other states flag 0 means alone and any other value bulk.
        // applyDeployedVersions relies on this when it clears the flag and turns 10 into 9.
        return source.versionStatus == kDeletedStatus ||
               (source.versionStatus != kPurgedStatus && source.stateFlag == 0);
    }
    // Files id on one of the two lists by the state of the source. id is given separately because
    // a mapplet can be filed twice, once by its mapping id and once by its own.
    void add(const objectInfo& source, objectInfo& target, bool bothDeleted, unsigned id,
             RWTValOrderedVector<unsigned>& per, RWTValOrderedVector<unsigned>& bulk) {
        const bool single = perObject(source);
        (single ? per : bulk).append(id);
        // runElementPass reads this when a source has no entry in the fetched map: 1 means that
        // the bulk fetch covered it and it has no elements, 0 that it must be fetched alone. A
        // pair deleted on both sides keeps the value it came with.
        if (!bothDeleted) target.skipFetch = single ? 0 : 1;
    }
};

// What one kind adds to the shared pass. The tables below use designated initialisers, which have
// to follow the order of these fields; a field left out keeps its default.
struct TCompareManager::KindPass {
    // kAfterAnyEntry looks up overrideType, but only once the list is known to hold an entry of
    // that type for the source folder. kOwnType looks up each source by its own object type, for
    // kinds that mix several.
    enum Override { kAfterAnyEntry, kWithoutAnyEntryTest, kOwnType };
    // Names the field that is 0 on a target without a partner; with kPartnerIdOrGroupId one of the
    // two being 0 is enough.
    enum TwoWay { kPartnerId, kPartnerGroupId, kPartnerIdOrGroupId };
    // What the kind's messages take before the name (outdated lines add the versions and folders).
    enum Args { kName, kGroupAndName, kTypeWordAndName };
    int heading, match, older, newer, notFound, closing;
    SortedFetch fetchTargets = nullptr;
    OrderedFetch fetchSources = nullptr;
    Override override = kAfterAnyEntry;
    unsigned overrideType = 0;
    bool overrideGroupName = false;
    bool compareStamps = true;
    Args args = kName;
    TwoWay twoWay = kPartnerId;
    // Has to be set for every kind: pairKind calls it for each pair without a null test, whereas
    // the other hooks may stay null.
    void (TCompareManager::*recordPair)(objectInfo&, objectInfo&, PassIds&, bool) = nullptr;
    void (TCompareManager::*unmatchedSource)(const objectInfo&) = nullptr;
    int (TCompareManager::*elements)(RWTPtrSortedVector<objectInfo>&, PassIds&) = nullptr;
    // Some kinds' fetches fail on any answer but 0, the others on -1 only.
    bool failOnNonZero = false;
    // Sessions and workflows: the target's skipFetch follows the source's flags, and every pair
    // runs a step of its own after its ids are recorded.
    bool skipFetchFromSource = false;
    int (TCompareManager::*perPair)(const objectInfo&, const objectInfo&, int) = nullptr;
    int perPairFlag = 0;
    // Runs between the pass over the sources and the two-way pass.
    int (TCompareManager::*afterSources)() = nullptr;
};

// ---- the deployed-version override ----

// The list is looked up through an index of its own, built once per comparison, so that the
// override neither scans it nor depends on the order it was handed over in.
const TRepVersionProps* TCompareManager::findDeployedVersion(unsigned folderId, unsigned objectType,
                                                             unsigned objectId, bool anyOfType) {
    // The index keeps pointers to the entries of deployedVersions, so the list must stay as it is
    // while this flag is set. A null list has to be ruled out beforehand, as overrideApplies does.
    if (!m_deployedIndexBuilt) {
        m_deployedIndex.clear();
        // try_emplace keeps the first of several entries for one folder, type and object.
        for (const TRepVersionProps* e : *deployedVersions)
            if (e) m_deployedIndex.try_emplace({e->getSubjectId(), e->getObjectType(), e->getObjectId()}, e);
        m_deployedIndexBuilt = true;
    }
    // Object id 0 is the lowest, so with anyOfType the search lands on the first entry of the
    // folder and type. With entries (5,21,7), (5,21,9) and (5,44,3), type 21 finds the first; type
    // 25 lands on the third, which the check below rejects.
    auto it = m_deployedIndex.lower_bound({folderId, objectType, anyOfType ? 0u : objectId});
    if (it == m_deployedIndex.end()) return nullptr;
    const auto& [subject, type, id] = it->first;
    if (subject != folderId || type != objectType || (!anyOfType && id != objectId)) return nullptr;
    return it->second;
}

// A null or empty list means no override at all. With anyEntryTest, one lookup for the type spares
// the walk over the sources when the list has nothing for them.
bool TCompareManager::overrideApplies(unsigned objectType, bool anyEntryTest) {
    if (!deployedVersions || deployedVersions->isEmpty()) return false;
    return !anyEntryTest || findDeployedVersion(sourceFolderId, objectType, 0, true) != nullptr;
}

// Rewrites the fetched source records to the versions named in the list, so that pairing, messages
// and element fetches see the deployed name and version. Has to run before pairKind. It may leave
// the sources out of name order, which pairingLowerBound copes with.
void TCompareManager::applyDeployedVersions(RWTPtrOrderedVector<objectInfo>& sources, bool ownType,
                                            bool anyEntryTest, unsigned objectType, bool groupName) {
    if (!overrideApplies(objectType, anyEntryTest)) return;
    for (objectInfo* source : sources) {
        if (!source) continue;
        const unsigned type = ownType ? source->objectType : objectType;
        const TRepVersionProps* entry = findDeployedVersion(sourceFolderId, type, source->objectId, false);
        // A source already at the listed version keeps its flag and status.
        if (!entry || entry->getVersionNumber() == source->versionNumber) continue;
        source->name = entry->getObjectName();
        if (groupName) source->groupName = entry->getGroupName();
        source->versionNumber = entry->getVersionNumber();
        // Flag 0, together with 9 in place of 10, makes PassIds::perObject true, so the elements
        // of the replaced version can be fetched alone, by that version number.
        source->stateFlag = 0;
        if (source->versionStatus == kPurgedStatus) source->versionStatus = kDeletedStatus;
    }
}

// ---- the pass ----

QvUString TCompareManager::kindLine(const KindPass& pass, int number, const objectInfo& record, bool outdated,
                                    const objectInfo* target) const {
    // The order of the arguments must fit the placeholders of the message: group or type word if
    // the kind has one, then the name, and for outdated pairs source version and folder, target
    // version and folder.
    const QvUString format = qvGetMsg(number);
    const QvUChar* first = pass.args == KindPass::kGroupAndName      ? record.groupName.c_str()
                           : pass.args == KindPass::kTypeWordAndName ? getTaskTypeName(record.objectType)
                                                                     : nullptr;
    if (!outdated || !target) {
        return first ? QvUString::format(format.c_str(), first, record.name.c_str())
                     : QvUString::format(format.c_str(), record.name.c_str());
    }
    return first
               ? QvUString::format(format.c_str(), first, record.name.c_str(), record.versionNumber,
                                   sourceFolderName.c_str(), target->versionNumber, targetFolderName.c_str())
               : QvUString::format(format.c_str(), record.name.c_str(), record.versionNumber,
                                   sourceFolderName.c_str(), target->versionNumber, targetFolderName.c_str());
}

// Runs a kind from its fetches to its closing line: reads both folders, applies the deployed
// versions to the sources, pairs, then compares the elements of the pairs. The heading is written
// before the fetches, so it appears even if one fails; the closing line follows success only. Both
// lists are owned here and have to be destroyed on each way out once a fetch has run.
int TCompareManager::runKindPass(const KindPass& pass) {
    appendMessage(pass.heading);
    RWTPtrSortedVector<objectInfo> targets(64);
    RWTPtrOrderedVector<objectInfo> sources(64);
    // Session configurations fail on any non-zero answer; for the other kinds an answer other than
    // -1 goes on with what was fetched.
    auto failed = [&](int rc) { return pass.failOnNonZero ? rc != 0 : rc == -1; };
    if (!QVASSERT(sourceFetcher != nullptr && targetFetcher != nullptr)) return -1;
    if (failed((targetFetcher->*pass.fetchTargets)(targetFolderId, targets))) {
        copyFetcherError(*targetFetcher);
        targets.clearAndDestroy();
        return -1;
    }
    if (failed((sourceFetcher->*pass.fetchSources)(sourceFolderId, sources))) {
        copyFetcherError(*sourceFetcher);
        targets.clearAndDestroy();
        sources.clearAndDestroy();
        return -1;
    }
    applyDeployedVersions(sources, pass.override == KindPass::kOwnType,
                          pass.override == KindPass::kAfterAnyEntry, pass.overrideType,
                          pass.overrideGroupName);

    PassIds ids;
    int rc = pairKind(pass, targets, sources, ids);
    // The element comparisons work from the targets alone, so what they need of a source must have
    // been copied by now: partnerId, partnerVersion, partnerGroupId and skipFetch on the target,
    // and the id lists in ids.
    sources.clearAndDestroy();
    if (rc == 0 && pass.elements && (this->*pass.elements)(targets, ids) != 0) rc = -1;
    targets.clearAndDestroy();
    if (rc != 0) return -1;
    appendMessage(pass.closing);
    return 0;
}

// The variant for sessions, worklets, workflows and other tasks. The lists come from the caller
// and stay its own, so nothing is fetched, overridden or destroyed here, and the fetch, override
// and elements fields of the pass have no effect.
int TCompareManager::runTaskPass(const KindPass& pass, RWTPtrSortedVector<objectInfo>& targets,
                                 RWTPtrOrderedVector<objectInfo>& sources) {
    appendMessage(pass.heading);
    PassIds ids;
    if (pairKind(pass, targets, sources, ids) != 0) return -1;
    appendMessage(pass.closing);
    return 0;
}

// Finds a target for each source, counts and reports the pair, records its ids and runs the kind's
// step; then comes afterSources and, in a two-way comparison, a line for each target left alone.
// Needs targets sorted as pairingLess orders them, while the sources may come in any order.
// Returns -1 only when perPair or afterSources fails.
int TCompareManager::pairKind(const KindPass& pass, RWTPtrSortedVector<objectInfo>& targets,
                              RWTPtrOrderedVector<objectInfo>& sources, PassIds& ids) {
    auto notFoundLine = [&](const objectInfo& record) {
        options.notFound++;
        (void)batcher.setCount(297, 6001, options.notFound);  // a known sub-code: it cannot fail
        if (options.isShowDifferences())
            append(options.notFoundTag + kindLine(pass, pass.notFound, record, false, nullptr));
    };

    // These pointers go into the list's own storage, so the hooks must not add or remove targets
    // during the pass.
    objectInfo* const* tBegin = targets.data();
    objectInfo* const* tEnd = tBegin + targets.entries();
    objectInfo* const* hint = tBegin;
    for (objectInfo* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        // The source serves as the search key, and a non-zero value would make it sort with the
        // taken targets.
        source->matched = 0;
        objectInfo* const* it = pairingLowerBound(tBegin, tEnd, hint, source);
        hint = it;
        objectInfo* target = nullptr;
        // The search gives the first target not before the source; the two are equal only if the
        // source is not before the target either.
        if (it != tEnd && !(*it)->matched && !pairingLess(source, *it)) target = *it;
        if (!target) {
            if (pass.unmatchedSource) (this->*pass.unmatchedSource)(*source);
            notFoundLine(*source);
            continue;
        }
        // Setting this leaves the list sorted: the target found is the first free one of its
        // names, so those of the same names before it are already taken.
        target->matched = 1;
        if (pass.skipFetchFromSource)
            target->skipFetch = (source->stateFlag == 1 || source->versionStatus == kPurgedStatus) ? 1 : 0;
        // Such a pair counts neither as a match nor as outdated and gets no line, but its ids and
        // partner are still recorded.
        const bool bothDeleted =
            source->versionStatus >= kDeletedStatus && target->versionStatus >= kDeletedStatus;
        if (!bothDeleted) {
            if (pass.compareStamps && source->changeStamp != target->changeStamp) {
                options.outdated++;
                (void)batcher.setCount(297, 6003, options.outdated);  // a known sub-code: it cannot fail
                if (options.isShowOutdated()) {
                    // With source stamp 100 and target stamp 200 the source is older and
                    // pass.older is used; with 200 and 100 it is pass.newer.
                    const int number = source->changeStamp < target->changeStamp ? pass.older : pass.newer;
                    append(options.outdatedTag + kindLine(pass, number, *source, true, target));
                }
            } else {
                options.matches++;
                (void)batcher.setCount(297, 6002, options.matches);  // a known sub-code: it cannot fail
                if (options.isShowMatches())
                    append(options.matchTag + kindLine(pass, pass.match, *source, false, nullptr));
            }
        }
        (this->*pass.recordPair)(*source, *target, ids, bothDeleted);
        target->partnerId = source->objectId;
        target->partnerVersion = source->versionNumber;
        if (pass.perPair && (this->*pass.perPair)(*source, *target, pass.perPairFlag) != 0) return -1;
    }

    if (pass.afterSources && (this->*pass.afterSources)() != 0) return -1;

    if (options.isTwowayCompare()) {
        for (const objectInfo* target : targets) {
            // Of the record functions here, only those for mapplets and source shortcuts fill
            // partnerGroupId, so the two tests on it suit those kinds alone.
            const bool unpaired = pass.twoWay == KindPass::kPartnerId ? target->partnerId == 0
                                  : pass.twoWay == KindPass::kPartnerGroupId
                                      ? target->partnerGroupId == 0
                                      : target->partnerId == 0 || target->partnerGroupId == 0;
            if (unpaired) notFoundLine(*target);
        }
    }
    return 0;
}

// ---- per-kind id records ----

void TCompareManager::recordSourcePair(objectInfo& source, objectInfo& target, PassIds& ids,
                                       bool bothDeleted) {
    ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
    // One pair leads to up to three records: the source itself under group:name, its group under
    // kind 11 and, if it has an extraId, that id under kind 49.
    setNewId(1, source.objectId, target.objectId, groupAndName(source).c_str());
    setNewId(11, source.groupId, target.groupId);
    if (source.extraId != 0) setNewId(49, source.extraId, target.extraId);
}

void TCompareManager::recordTargetPair(objectInfo& source, objectInfo& target, PassIds& ids,
                                       bool bothDeleted) {
    ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
    setNewId(4, source.objectId, target.objectId, source.name.c_str());
    if (source.extraId != 0) setNewId(49, source.extraId, target.extraId);
}

void TCompareManager::recordWidgetPair(objectInfo& source, objectInfo& target, PassIds& ids,
                                       bool bothDeleted) {
    ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
    // extraId goes into the transformation's own record here, so the id for kind 49 comes from
    // extraFlag, unlike for sources and targets, which take it from extraId.
    setNewId(28, source.objectId, target.objectId, source.name.c_str(), 0, 0, target.objectType,
             source.extraId, target.objectType);
    if (source.extraFlag != 0) setNewId(49, source.extraFlag, target.extraFlag);
}

void TCompareManager::recordMappingPair(objectInfo& source, objectInfo& target, PassIds& ids,
                                        bool bothDeleted) {
    ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
    setNewId(12, source.objectId, target.objectId, source.name.c_str(), 0, 0, 21);
    target.objectType = 21;
}

void TCompareManager::recordMappletPair(objectInfo& source, objectInfo& target, PassIds& ids,
                                        bool bothDeleted) {
    // A mapplet has two ids: groupId is its mapping, which owns variables and instances, and
    // objectId is the mapplet as a transformation, which owns the ports. The mapping id is filed
    // even for a pair deleted on both sides.
    ids.add(source, target, bothDeleted, source.groupId, ids.mappingPerObjectIds, ids.mappingBulkIds);
    // A deleted pair's ports are not compared.
    if (!bothDeleted) ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
    // The two records point at each other: the one of kind 28 carries the mapping id, the one of
    // kind 12 carries the transformation id.
    setNewId(28, source.objectId, target.objectId, source.name.c_str(), 0, 0, 44, source.groupId, 44);
    setNewId(12, source.groupId, target.groupId, source.name.c_str(), 0, 0, source.objectId, 44, 0);
    target.objectType = 44;
    target.partnerGroupId = source.groupId;
}

void TCompareManager::recordShortcutPair(objectInfo& source, objectInfo& target, PassIds& ids, bool) {
    // A shortcut is recorded under an id kind chosen by its type: 12 for type 21, 4 for type 24,
    // 28 for types 23 and 44. A pair of another type is counted like the rest but leaves no ids.
    switch (source.objectType) {
        case 21:
            setNewId(12, source.objectId, target.objectId, source.name.c_str(), 0, 0, 21);
            break;
        case 23:
            setNewId(28, source.objectId, target.objectId, source.name.c_str());
            break;
        case 24:
            setNewId(4, source.objectId, target.objectId, source.name.c_str());
            break;
        case 44:
            setNewId(28, source.objectId, target.objectId, source.name.c_str());
            // The address stays valid because shortcutElements runs before runKindPass destroys
            // the targets.
            ids.mappletShortcuts.append(&target);
            break;
        default:
            break;
    }
}

void TCompareManager::recordSourceShortcutPair(objectInfo& source, objectInfo& target, PassIds&, bool) {
    setNewId(1, source.objectId, target.objectId, groupAndName(source).c_str());
    setNewId(11, source.groupId, target.groupId);
    target.partnerGroupId = source.groupId;
}

// ---- per-kind element comparisons ----

int TCompareManager::sourceElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids) {
    if (options.isCompareSourceFields() && compareSourceFields(targets, ids.perObjectIds, ids.bulkIds) != 0)
        return -1;
    return 0;
}

int TCompareManager::targetElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids) {
    if (options.isCompareTargetFields() && compareTargetFields(targets, ids.perObjectIds, ids.bulkIds) != 0)
        return -1;
    return 0;
}

int TCompareManager::widgetElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids) {
    if (options.isCompareWidgetFields() &&
        compareWidgetFields(targets, ids.perObjectIds, ids.bulkIds, 0) != 0)
        return -1;
    if (options.isCompareInitProps() && compareWidgetInitProps(targets, ids.perObjectIds, ids.bulkIds) != 0)
        return -1;
    return 0;
}

int TCompareManager::mappingElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids) {
    if (options.isCompareMappingVariables() &&
        compareMappingVariables(targets, ids.perObjectIds, ids.bulkIds, 0) != 0)
        return -1;
    if (options.isCompareInstances() && compareInstances(targets, ids.perObjectIds, ids.bulkIds, 0) != 0)
        return -1;
    return 0;
}

int TCompareManager::mappletElements(RWTPtrSortedVector<objectInfo>& targets, PassIds& ids) {
    // Variables and instances take the mapping ids, ports the mapplet's own; mixing them up would
    // look for elements under the wrong owner. The 1 selects the mapplet messages and, for the
    // first two, ownership by group.
    if (options.isCompareMappingVariables() &&
        compareMappingVariables(targets, ids.mappingPerObjectIds, ids.mappingBulkIds, 1) != 0)
        return -1;
    if (options.isCompareInstances() &&
        compareInstances(targets, ids.mappingPerObjectIds, ids.mappingBulkIds, 1) != 0)
        return -1;
    if (options.isCompareWidgetFields() &&
        compareWidgetFields(targets, ids.perObjectIds, ids.bulkIds, 1) != 0)
        return -1;
    return 0;
}

int TCompareManager::shortcutElements(RWTPtrSortedVector<objectInfo>&, PassIds& ids) {
    // The targets collected by recordShortcutPair are used only while folders are deployed; with
    // none collected there is nothing to compare.
    if (!options.isDeployFolders || ids.mappletShortcuts.isEmpty()) return 0;
    return compareMappletShortcuts(ids.mappletShortcuts, nullptr) != 0 ? -1 : 0;
}

// ---- the kinds ----

int TCompareManager::compareSources() {
    // The group name is part of the pairing key, so the override replaces it along with the name,
    // and the lines for this kind take the group first.
    static const KindPass pass{.heading = 12801,
                               .match = 12802,
                               .older = 12803,
                               .newer = 12804,
                               .notFound = 12805,
                               .closing = 12807,
                               .fetchTargets = &ICompareFetcher::fetchSources,
                               .fetchSources = &ICompareFetcher::fetchSources,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 1,
                               .overrideGroupName = true,
                               .args = KindPass::kGroupAndName,
                               .recordPair = &TCompareManager::recordSourcePair,
                               .elements = &TCompareManager::sourceElements};
    return runKindPass(pass);
}

int TCompareManager::compareTargets() {
    // The deployed-version list is asked for type 2, while recordTargetPair uses kind 4 for the id
    // map; the two numberings are separate.
    static const KindPass pass{.heading = 12810,
                               .match = 12811,
                               .older = 12812,
                               .newer = 12813,
                               .notFound = 12814,
                               .closing = 12816,
                               .fetchTargets = &ICompareFetcher::fetchTargets,
                               .fetchSources = &ICompareFetcher::fetchTargets,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 2,
                               .recordPair = &TCompareManager::recordTargetPair,
                               .elements = &TCompareManager::targetElements};
    return runKindPass(pass);
}

int TCompareManager::compareWidgets() {
    static const KindPass pass{.heading = 12820,
                               .match = 12821,
                               .older = 12822,
                               .newer = 12823,
                               .notFound = 12824,
                               .closing = 12826,
                               .fetchTargets = &ICompareFetcher::fetchWidgets,
                               .fetchSources = &ICompareFetcher::fetchWidgets,
                               .override = KindPass::kOwnType,
                               .recordPair = &TCompareManager::recordWidgetPair,
                               .unmatchedSource = &TCompareManager::noteUnmatchedWidget,
                               .elements = &TCompareManager::widgetElements};
    return runKindPass(pass);
}

int TCompareManager::compareMappings() {
    static const KindPass pass{.heading = 12827,
                               .match = 12828,
                               .older = 12829,
                               .newer = 12830,
                               .notFound = 12831,
                               .closing = 12860,
                               .fetchTargets = &ICompareFetcher::fetchMappings,
                               .fetchSources = &ICompareFetcher::fetchMappings,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 21,
                               .recordPair = &TCompareManager::recordMappingPair,
                               .elements = &TCompareManager::mappingElements};
    return runKindPass(pass);
}

int TCompareManager::compareMapplets() {
    static const KindPass pass{.heading = 12832,
                               .match = 12833,
                               .older = 12834,
                               .newer = 12835,
                               .notFound = 12836,
                               .closing = 12837,
                               .fetchTargets = &ICompareFetcher::fetchMapplets,
                               .fetchSources = &ICompareFetcher::fetchMapplets,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 44,
                               .twoWay = KindPass::kPartnerGroupId,
                               .recordPair = &TCompareManager::recordMappletPair,
                               .elements = &TCompareManager::mappletElements};
    return runKindPass(pass);
}

int TCompareManager::compareShortcuts() {
    // Stamps are not compared, so older and newer are not reached and just repeat the number of
    // match.
    static const KindPass pass{.heading = 12850,
                               .match = 12851,
                               .older = 12851,
                               .newer = 12851,
                               .notFound = 12852,
                               .closing = 12853,
                               .fetchTargets = &ICompareFetcher::fetchShortcuts,
                               .fetchSources = &ICompareFetcher::fetchShortcuts,
                               .override = KindPass::kOwnType,
                               .compareStamps = false,
                               .recordPair = &TCompareManager::recordShortcutPair,
                               .elements = &TCompareManager::shortcutElements};
    return runKindPass(pass);
}

int TCompareManager::compareSourceShortcuts() {
    static const KindPass pass{.heading = 12854,
                               .match = 12855,
                               .older = 12855,
                               .newer = 12855,
                               .notFound = 12856,
                               .closing = 12857,
                               .fetchTargets = &ICompareFetcher::fetchSourceShortcuts,
                               .fetchSources = &ICompareFetcher::fetchSourceShortcuts,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 25,
                               .compareStamps = false,
                               .twoWay = KindPass::kPartnerIdOrGroupId,
                               .recordPair = &TCompareManager::recordSourceShortcutPair};
    return runKindPass(pass);
}

// ---- schedulers, session configurations and tasks ----

void TCompareManager::recordSchedulerPair(objectInfo& source, objectInfo& target, PassIds&, bool) {
    setNewId(47, source.objectId, target.objectId, source.name.c_str());
}

void TCompareManager::recordSessionConfigPair(objectInfo& source, objectInfo& target, PassIds&, bool) {
    setNewId(45, source.objectId, target.objectId, source.name.c_str());
}

void TCompareManager::recordTaskPair(objectInfo& source, objectInfo& target, PassIds&, bool) {
    // Kind 42 is shared by sessions, worklets, workflows and the other tasks, which all record
    // through this function.
    setNewId(42, source.objectId, target.objectId, source.name.c_str());
}

int TCompareManager::compareSchedulers() {
    static const KindPass pass{.heading = 51182,
                               .match = 51183,
                               .older = 51184,
                               .newer = 51185,
                               .notFound = 51186,
                               .closing = 51187,
                               .fetchTargets = &ICompareFetcher::fetchSchedulers,
                               .fetchSources = &ICompareFetcher::fetchSchedulers,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 69,
                               .recordPair = &TCompareManager::recordSchedulerPair};
    return runKindPass(pass);
}

int TCompareManager::compareSessionConfigs() {
    // failOnNonZero makes any non-zero answer of the fetches an error here. older has the higher
    // number of the two, the other way round from schedulers, so the messages cannot be filled in
    // by counting up.
    static const KindPass pass{.heading = 51188,
                               .match = 51189,
                               .older = 51191,
                               .newer = 51190,
                               .notFound = 51192,
                               .closing = 51193,
                               .fetchTargets = &ICompareFetcher::fetchSessionConfigs,
                               .fetchSources = &ICompareFetcher::fetchSessionConfigs,
                               .override = KindPass::kAfterAnyEntry,
                               .overrideType = 72,
                               .recordPair = &TCompareManager::recordSessionConfigPair,
                               .failOnNonZero = true};
    return runKindPass(pass);
}

int TCompareManager::compareOtherTasks(RWTPtrSortedVector<objectInfo>& targets,
                                       RWTPtrOrderedVector<objectInfo>& sources) {
    static const KindPass pass{.heading = 51194,
                               .match = 51195,
                               .older = 51197,
                               .newer = 51196,
                               .notFound = 51198,
                               .closing = 51199,
                               .args = KindPass::kTypeWordAndName,
                               .recordPair = &TCompareManager::recordTaskPair,
                               .unmatchedSource = &TCompareManager::noteUnmatchedTask};
    return runTaskPass(pass, targets, sources);
}

int TCompareManager::compareSessions(RWTPtrSortedVector<objectInfo>& targets,
                                     RWTPtrOrderedVector<objectInfo>& sources) {
    static const KindPass pass{.heading = 12838,
                               .match = 12839,
                               .older = 12840,
                               .newer = 12841,
                               .notFound = 12842,
                               .closing = 12843,
                               .recordPair = &TCompareManager::recordTaskPair,
                               .unmatchedSource = &TCompareManager::noteUnmatchedTask,
                               .skipFetchFromSource = true,
                               .perPair = &TCompareManager::sessionPairStep};
    return runTaskPass(pass, targets, sources);
}

int TCompareManager::compareWorkflows(RWTPtrSortedVector<objectInfo>& targets,
                                      RWTPtrOrderedVector<objectInfo>& sources, int isWorkflow) {
    // Worklets differ from workflows in more than their messages: a source without a partner is
    // kept in unmatchedWorkflows, and compareDeferredWorklets runs once all sources are done.
    static const KindPass worklets{.heading = 51216,
                                   .match = 51217,
                                   .older = 51218,
                                   .newer = 51219,
                                   .notFound = 51220,
                                   .closing = 51221,
                                   .recordPair = &TCompareManager::recordTaskPair,
                                   .unmatchedSource = &TCompareManager::noteUnmatchedWorkflow,
                                   .skipFetchFromSource = true,
                                   .perPair = &TCompareManager::workflowPairStep,
                                   .perPairFlag = 0,
                                   .afterSources = &TCompareManager::compareDeferredWorklets};
    static const KindPass workflows{.heading = 51228,
                                    .match = 51229,
                                    .older = 51230,
                                    .newer = 51231,
                                    .notFound = 51232,
                                    .closing = 51233,
                                    .recordPair = &TCompareManager::recordTaskPair,
                                    .skipFetchFromSource = true,
                                    .perPair = &TCompareManager::workflowPairStep,
                                    .perPairFlag = 1};
    return runTaskPass(isWorkflow ? workflows : worklets, targets, sources);
}

// The last argument is there only to fit the signature of perPair. target.skipFetch was set by
// pairKind from the source's flag and status just before.
int TCompareManager::sessionPairStep(const objectInfo& source, const objectInfo& target, int) {
    return compareSession(source.objectId, source.versionNumber, target.objectId, target.versionNumber,
                          source.name, static_cast<int>(target.skipFetch));
}

int TCompareManager::workflowPairStep(const objectInfo& source, const objectInfo& target, int isWorkflow) {
    return compareWorkflow(source.objectId, source.versionNumber, target.objectId, target.versionNumber,
                           source.name, isWorkflow, static_cast<int>(target.skipFetch));
}

// unmatchedTasks keeps a record for each unmatched source, while the index answers with the first
// one noted for an object id, since try_emplace leaves an earlier entry alone. The index borrows
// the pointer, so its entries must not outlive the list's records.
void TCompareManager::noteUnmatchedTask(const objectInfo& source) {
    auto* record = new reusableObjInfo_t(source.objectId, source.name, source.versionNumber);
    unmatchedTasks.append(record);
    m_firstUnmatchedTask.try_emplace(record->objectId, record);
}

void TCompareManager::noteUnmatchedWorkflow(const objectInfo& source) {
    auto* record = new reusableObjInfo_t(source.objectId, source.name, source.versionNumber);
    unmatchedWorkflows.append(record);
    m_firstUnmatchedWorkflow.try_emplace(record->objectId, record);
}
