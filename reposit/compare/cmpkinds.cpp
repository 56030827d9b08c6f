// The folder-level comparisons of one object kind each: sources, targets, transformations,
// mappings, mapplets and shortcuts. They share one pass; a kind gives its messages, fetches,
// override rule, id records and element comparisons.

#include <algorithm>
#include <tuple>

#include "reposit/compare/cmpmgr.h"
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
    if (const int c = a->groupName.compareIgnoreCase(b->groupName)) return c < 0;
    if (const int c = a->name.compareIgnoreCase(b->name)) return c < 0;
    return (a->matched != 0) && (b->matched == 0);
}

QvUString groupAndName(const objectInfo& record) {
    return QvUString::format(u"%s:%s", record.groupName.c_str(), record.name.c_str());
}

}  // namespace

// The id lists a kind hands to its element comparisons, and the matched mapplet shortcuts.
struct TCompareManager::PassIds {
    RWTValOrderedVector<unsigned> perObjectIds{64};
    RWTValOrderedVector<unsigned> bulkIds{64};
    // Mapplets: the mapping ids, besides the transformation ids above.
    RWTValOrderedVector<unsigned> mappingPerObjectIds{64};
    RWTValOrderedVector<unsigned> mappingBulkIds{64};
    RWTPtrOrderedVector<objectInfo> mappletShortcuts{8};  // not owned: the target list's

    // A source whose versions are all deleted, or that is flagged, is fetched with the bulk.
    static bool perObject(const objectInfo& source) {
        return source.versionStatus == kDeletedStatus ||
               (source.versionStatus != kPurgedStatus && source.stateFlag == 0);
    }
    void add(const objectInfo& source, objectInfo& target, bool bothDeleted, unsigned id,
             RWTValOrderedVector<unsigned>& per, RWTValOrderedVector<unsigned>& bulk) {
        const bool single = perObject(source);
        (single ? per : bulk).append(id);
        if (!bothDeleted) target.skipFetch = single ? 0 : 1;
    }
};

struct TCompareManager::KindPass {
    enum Override { kAfterAnyEntry, kWithoutAnyEntryTest, kOwnType };
    enum TwoWay { kPartnerId, kPartnerGroupId, kPartnerIdOrGroupId };
    int heading, match, older, newer, notFound, closing;
    SortedFetch fetchTargets;
    OrderedFetch fetchSources;
    Override override;
    unsigned overrideType;
    bool overrideGroupName;
    bool compareStamps;
    bool groupFirst;  // messages take the group name before the name
    TwoWay twoWay;
    void (TCompareManager::*recordPair)(objectInfo&, objectInfo&, PassIds&, bool);
    void (TCompareManager::*unmatchedSource)(const objectInfo&);
    int (TCompareManager::*elements)(RWTPtrSortedVector<objectInfo>&, PassIds&);
};

// ---- the deployed-version override ----

// The list is looked up through an index of its own, built once per comparison, so that the
// override neither scans it nor depends on the order it was handed over in.
const TRepVersionProps* TCompareManager::findDeployedVersion(unsigned folderId, unsigned objectType,
                                                             unsigned objectId, bool anyOfType) {
    if (!m_deployedIndexBuilt) {
        m_deployedIndex.clear();
        for (const TRepVersionProps* e : *deployedVersions)
            if (e) m_deployedIndex.try_emplace({e->getSubjectId(), e->getObjectType(), e->getObjectId()}, e);
        m_deployedIndexBuilt = true;
    }
    auto it = m_deployedIndex.lower_bound({folderId, objectType, anyOfType ? 0u : objectId});
    if (it == m_deployedIndex.end()) return nullptr;
    const auto& [subject, type, id] = it->first;
    if (subject != folderId || type != objectType || (!anyOfType && id != objectId)) return nullptr;
    return it->second;
}

bool TCompareManager::overrideApplies(unsigned objectType, bool anyEntryTest) {
    if (!deployedVersions || deployedVersions->isEmpty()) return false;
    return !anyEntryTest || findDeployedVersion(sourceFolderId, objectType, 0, true) != nullptr;
}

// ---- the pass ----

int TCompareManager::runKindPass(const KindPass& pass) {
    appendMessage(pass.heading);
    RWTPtrSortedVector<objectInfo> targets(64);
    RWTPtrOrderedVector<objectInfo> sources(64);
    if ((targetFetcher->*pass.fetchTargets)(targetFolderId, targets) == -1) {
        copyFetcherError(*targetFetcher);
        targets.clearAndDestroy();
        return -1;
    }
    if ((sourceFetcher->*pass.fetchSources)(sourceFolderId, sources) == -1) {
        copyFetcherError(*sourceFetcher);
        targets.clearAndDestroy();
        sources.clearAndDestroy();
        return -1;
    }

    const bool ownType = pass.override == KindPass::kOwnType;
    if (overrideApplies(pass.overrideType, pass.override == KindPass::kAfterAnyEntry)) {
        for (objectInfo* source : sources) {
            if (!source) continue;
            const unsigned type = ownType ? source->objectType : pass.overrideType;
            const TRepVersionProps* entry =
                findDeployedVersion(sourceFolderId, type, source->objectId, false);
            if (!entry || entry->getVersionNumber() == source->versionNumber) continue;
            source->name = entry->getObjectName();
            if (pass.overrideGroupName) source->groupName = entry->getGroupName();
            source->versionNumber = entry->getVersionNumber();
            source->stateFlag = 0;
            if (source->versionStatus == kPurgedStatus) source->versionStatus = kDeletedStatus;
        }
    }

    auto notFoundLine = [&](const objectInfo& record) {
        options.notFound++;
        batcher.setCount(297, 6001, options.notFound);
        if (!options.isShowDifferences()) return;
        const QvUString text = pass.groupFirst
                                   ? QvUString::format(qvGetMsg(pass.notFound).c_str(),
                                                       record.groupName.c_str(), record.name.c_str())
                                   : QvUString::format(qvGetMsg(pass.notFound).c_str(), record.name.c_str());
        append(options.notFoundTag + text);
    };

    PassIds ids;
    objectInfo* const* tBegin = targets.data();
    objectInfo* const* tEnd = tBegin + targets.entries();
    for (objectInfo* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        source->matched = 0;
        auto it = std::lower_bound(tBegin, tEnd, source, pairingLess);
        objectInfo* target = nullptr;
        if (it != tEnd && !(*it)->matched && !pairingLess(source, *it)) target = *it;
        if (!target) {
            if (pass.unmatchedSource) (this->*pass.unmatchedSource)(*source);
            notFoundLine(*source);
            continue;
        }
        target->matched = 1;
        const bool bothDeleted =
            source->versionStatus >= kDeletedStatus && target->versionStatus >= kDeletedStatus;
        if (!bothDeleted) {
            if (pass.compareStamps && source->changeStamp != target->changeStamp) {
                options.outdated++;
                batcher.setCount(297, 6003, options.outdated);
                if (options.isShowOutdated()) {
                    const int number = source->changeStamp < target->changeStamp ? pass.older : pass.newer;
                    const QvUString format = qvGetMsg(number);
                    const QvUString text =
                        pass.groupFirst ? QvUString::format(format.c_str(), source->groupName.c_str(),
                                                            source->name.c_str(), source->versionNumber,
                                                            sourceFolderName.c_str(), target->versionNumber,
                                                            targetFolderName.c_str())
                                        : QvUString::format(format.c_str(), source->name.c_str(),
                                                            source->versionNumber, sourceFolderName.c_str(),
                                                            target->versionNumber, targetFolderName.c_str());
                    append(options.outdatedTag + text);
                }
            } else {
                options.matches++;
                batcher.setCount(297, 6002, options.matches);
                if (options.isShowMatches()) {
                    const QvUString text =
                        pass.groupFirst
                            ? QvUString::format(qvGetMsg(pass.match).c_str(), source->groupName.c_str(),
                                                source->name.c_str())
                            : QvUString::format(qvGetMsg(pass.match).c_str(), source->name.c_str());
                    append(options.matchTag + text);
                }
            }
        }
        (this->*pass.recordPair)(*source, *target, ids, bothDeleted);
        target->partnerId = source->objectId;
        target->partnerVersion = source->versionNumber;
    }
    sources.clearAndDestroy();

    if (options.isTwowayCompare()) {
        for (const objectInfo* target : targets) {
            const bool unpaired = pass.twoWay == KindPass::kPartnerId ? target->partnerId == 0
                                  : pass.twoWay == KindPass::kPartnerGroupId
                                      ? target->partnerGroupId == 0
                                      : target->partnerId == 0 || target->partnerGroupId == 0;
            if (unpaired) notFoundLine(*target);
        }
    }

    if (pass.elements && (this->*pass.elements)(targets, ids) != 0) {
        targets.clearAndDestroy();
        return -1;
    }
    targets.clearAndDestroy();
    appendMessage(pass.closing);
    return 0;
}

// ---- per-kind id records ----

void TCompareManager::recordSourcePair(objectInfo& source, objectInfo& target, PassIds& ids,
                                       bool bothDeleted) {
    ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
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
    ids.add(source, target, bothDeleted, source.groupId, ids.mappingPerObjectIds, ids.mappingBulkIds);
    // A deleted pair's ports are not compared.
    if (!bothDeleted) ids.add(source, target, bothDeleted, source.objectId, ids.perObjectIds, ids.bulkIds);
    setNewId(28, source.objectId, target.objectId, source.name.c_str(), 0, 0, 44, source.groupId, 44);
    setNewId(12, source.groupId, target.groupId, source.name.c_str(), 0, 0, source.objectId, 44, 0);
    target.objectType = 44;
    target.partnerGroupId = source.groupId;
}

void TCompareManager::recordShortcutPair(objectInfo& source, objectInfo& target, PassIds& ids, bool) {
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
    if (!options.isDeployFolders || ids.mappletShortcuts.isEmpty()) return 0;
    return compareMappletShortcuts(ids.mappletShortcuts, nullptr) != 0 ? -1 : 0;
}

// ---- the kinds ----

int TCompareManager::compareSources() {
    static const KindPass pass{12801,
                               12802,
                               12803,
                               12804,
                               12805,
                               12807,
                               &ICompareFetcher::fetchSources,
                               &ICompareFetcher::fetchSources,
                               KindPass::kAfterAnyEntry,
                               1,
                               true,
                               true,
                               true,
                               KindPass::kPartnerId,
                               &TCompareManager::recordSourcePair,
                               nullptr,
                               &TCompareManager::sourceElements};
    return runKindPass(pass);
}

int TCompareManager::compareTargets() {
    static const KindPass pass{12810,
                               12811,
                               12812,
                               12813,
                               12814,
                               12816,
                               &ICompareFetcher::fetchTargets,
                               &ICompareFetcher::fetchTargets,
                               KindPass::kAfterAnyEntry,
                               2,
                               false,
                               true,
                               false,
                               KindPass::kPartnerId,
                               &TCompareManager::recordTargetPair,
                               nullptr,
                               &TCompareManager::targetElements};
    return runKindPass(pass);
}

int TCompareManager::compareWidgets() {
    static const KindPass pass{12820,
                               12821,
                               12822,
                               12823,
                               12824,
                               12826,
                               &ICompareFetcher::fetchWidgets,
                               &ICompareFetcher::fetchWidgets,
                               KindPass::kOwnType,
                               0,
                               false,
                               true,
                               false,
                               KindPass::kPartnerId,
                               &TCompareManager::recordWidgetPair,
                               &TCompareManager::noteUnmatchedWidget,
                               &TCompareManager::widgetElements};
    return runKindPass(pass);
}

int TCompareManager::compareMappings() {
    static const KindPass pass{12827,
                               12828,
                               12829,
                               12830,
                               12831,
                               12860,
                               &ICompareFetcher::fetchMappings,
                               &ICompareFetcher::fetchMappings,
                               KindPass::kAfterAnyEntry,
                               21,
                               false,
                               true,
                               false,
                               KindPass::kPartnerId,
                               &TCompareManager::recordMappingPair,
                               nullptr,
                               &TCompareManager::mappingElements};
    return runKindPass(pass);
}

int TCompareManager::compareMapplets() {
    static const KindPass pass{12832,
                               12833,
                               12834,
                               12835,
                               12836,
                               12837,
                               &ICompareFetcher::fetchMapplets,
                               &ICompareFetcher::fetchMapplets,
                               KindPass::kAfterAnyEntry,
                               44,
                               false,
                               true,
                               false,
                               KindPass::kPartnerGroupId,
                               &TCompareManager::recordMappletPair,
                               nullptr,
                               &TCompareManager::mappletElements};
    return runKindPass(pass);
}

int TCompareManager::compareShortcuts() {
    static const KindPass pass{12850,
                               12851,
                               12851,
                               12851,
                               12852,
                               12853,
                               &ICompareFetcher::fetchShortcuts,
                               &ICompareFetcher::fetchShortcuts,
                               KindPass::kOwnType,
                               0,
                               false,
                               false,
                               false,
                               KindPass::kPartnerId,
                               &TCompareManager::recordShortcutPair,
                               nullptr,
                               &TCompareManager::shortcutElements};
    return runKindPass(pass);
}

int TCompareManager::compareSourceShortcuts() {
    static const KindPass pass{12854,
                               12855,
                               12855,
                               12855,
                               12856,
                               12857,
                               &ICompareFetcher::fetchSourceShortcuts,
                               &ICompareFetcher::fetchSourceShortcuts,
                               KindPass::kAfterAnyEntry,
                               25,
                               false,
                               false,
                               false,
                               KindPass::kPartnerIdOrGroupId,
                               &TCompareManager::recordSourceShortcutPair,
                               nullptr,
                               nullptr};
    return runKindPass(pass);
}
