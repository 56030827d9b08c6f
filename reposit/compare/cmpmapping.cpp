// The instances and variables of one mapping or mapplet against those of another, without a
// folder-level pairing before them; either side may live in its repository's global repository.

#include <unordered_map>
#include <vector>

#include "reposit/compare/cmpmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

// An id above this names an object of a global repository; subtracting it gives the local id.
constexpr unsigned kGlobalOffset = 0x7FFFFFFFu;

// Two keys are equal when the types match and the names differ at most in case: "Exp1" and "EXP1"
// with type 1 are one key, while the same name with type 2 is another.
struct PairingKey {
    QvUString name;
    uint32_t type;
    bool operator==(const PairingKey& o) const { return type == o.type && name.equalsIgnoreCase(o.name); }
};

// The name is hashed without regard to case because equality ignores case too. A case-sensitive
// hash could put equal keys in different buckets, and lookups would miss them.
struct PairingKeyHash {
    size_t operator()(const PairingKey& k) const { return QvUStringNoCaseHash()(k.name) * 31 + k.type; }
};

// The target records of each (name, type), in list order, and how many of them are paired.
struct TargetQueue {
    // Borrowed pointers: the fetched target list owns the records, so they must not be used once
    // that list is destroyed.
    std::vector<objectInfo*> records;
    // Index of the first record not yet paired. Once it reaches records.size(), further source
    // records with this key find no partner.
    size_t next = 0;
};

}  // namespace

// Runs the variables pass and then the instances pass, each only if its option is on. A -1 from
// the variables pass returns at once, so the instances are then not compared.
int TCompareManager::compareMapping(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                    unsigned targetVersion, const QvUString& name, int isMapplet,
                                    zostream* log) {
    if (!QVASSERT(sourceId != 0 && sourceVersion != 0 && targetId != 0 && targetVersion != 0)) return -1;
    if (options.isCompareMappingVariables() &&
        compareMappingVariables(sourceId, sourceVersion, targetId, targetVersion, name, isMapplet, log) == -1)
        return -1;
    if (options.isCompareInstances() &&
        compareInstances(sourceId, sourceVersion, targetId, targetVersion, name, isMapplet, log) == -1)
        return -1;
    return 0;
}

int TCompareManager::compareInstances(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                      unsigned targetVersion, const QvUString& name, int isMapplet,
                                      zostream*) {
    return compareOneMapping(sourceId, sourceVersion, targetId, targetVersion, name, isMapplet, true);
}

int TCompareManager::compareMappingVariables(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                             unsigned targetVersion, const QvUString& name, int isMapplet,
                                             zostream*) {
    return compareOneMapping(sourceId, sourceVersion, targetId, targetVersion, name, isMapplet, false);
}

// Shared body of both passes. It fetches both lists, queues the targets by key, takes one target
// from the queue for each source record, and records the id pairs through setNewId. Returns -1 on
// a failed assertion or fetch; differences are only reported and still give 0.
int TCompareManager::compareOneMapping(unsigned sourceId, unsigned sourceVersion, unsigned targetId,
                                       unsigned targetVersion, const QvUString& name, int isMapplet,
                                       bool instances) {
    const int heading = instances ? (isMapplet ? 12875 : 12873) : (isMapplet ? 12910 : 12887);
    const int closing = instances ? (isMapplet ? 12876 : 12874) : 12888;
    // Instance pairs and variable pairs are recorded under separate kinds. The two-way pass below
    // looks pairs up under the same kind, so both places must use this value.
    const int kind = instances ? 10001 : 10002;
    append(QvUString::format(qvGetMsg(heading).c_str(), name.c_str()));

    // The test is strictly greater, so 0x7FFFFFFF itself is still a local id. An id of 0x80000005
    // is global and becomes local id 6 after the subtraction below.
    const int sourceGlobal = sourceId > kGlobalOffset ? 1 : 0;
    const int targetGlobal = targetId > kGlobalOffset ? 1 : 0;
    ICompareFetcher* sourceSide = sourceGlobal ? sourceGlobalFetcher : sourceFetcher;
    ICompareFetcher* targetSide = targetGlobal ? targetGlobalFetcher : targetFetcher;
    // A side in a global repository this manager cannot reach is left uncompared.
    if ((sourceGlobal && !sourceSide) || (targetGlobal && !targetSide)) return 0;
    if (!QVASSERT(sourceSide != nullptr && targetSide != nullptr)) return -1;
    const unsigned sourceLocal = sourceGlobal ? sourceId - kGlobalOffset : sourceId;
    const unsigned targetLocal = targetGlobal ? targetId - kGlobalOffset : targetId;

    RWTPtrOrderedVector<objectInfo> sources(5), targets(5);
    auto fetch = [&](ICompareFetcher& fetcher, unsigned id, unsigned version, int global,
                     RWTPtrOrderedVector<objectInfo>& list) {
        return instances ? fetcher.fetchMappingInstances(id, version, isMapplet, global, list)
                         : fetcher.fetchMappingVariables(id, version, isMapplet, global, list);
    };
    // Takes the error from the fetcher that failed, then frees whatever either list already holds,
    // since the lists store raw pointers.
    auto fail = [&](const ICompareFetcher& fetcher) {
        copyFetcherError(fetcher);
        sources.clearAndDestroy();
        targets.clearAndDestroy();
        return -1;
    };
    if (fetch(*targetSide, targetLocal, targetVersion, targetGlobal, targets) == -1) return fail(*targetSide);
    if (fetch(*sourceSide, sourceLocal, sourceVersion, sourceGlobal, sources) == -1) return fail(*sourceSide);

    // Pairing is one to one: each target record pairs with the first source record of its name
    // (and, for instances, type), so that no two source records share a new id.
    std::unordered_map<PairingKey, TargetQueue, PairingKeyHash> byName;
    for (objectInfo* target : targets) {
        if (!QVASSERT(target != nullptr)) continue;
        // Variables all use type 0, so they pair by name alone. Targets sharing a key queue up in
        // fetch order.
        byName[PairingKey{target->name, instances ? target->objectType : 0u}].records.push_back(target);
    }

    bool mappletRecorded = false;
    for (objectInfo* source : sources) {
        if (!QVASSERT(source != nullptr)) continue;
        auto it = byName.find(PairingKey{source->name, instances ? source->objectType : 0u});
        objectInfo* target = nullptr;
        // Taking a target advances the queue. With two targets and three source records of one
        // key, the first two sources pair in order and the third is reported as not found.
        if (it != byName.end() && it->second.next < it->second.records.size())
            target = it->second.records[it->second.next++];
        if (!target) {
            elementNotFound(instances ? 12878 : 12880, source->name);
            continue;
        }
        if (!instances) {
            elementMatched(12879, source->name, options.isDeployFolders != 0);
            setNewId(kind, source->objectId, target->objectId, source->name.c_str(), source->groupId,
                     target->groupId);
            continue;
        }
        elementMatched(12877, source->name, true);
        setNewId(kind, source->objectId, target->objectId, source->name.c_str(), source->groupId,
                 target->groupId, 0, source->extraId, source->objectType);
        // Type 1 maps to kind 1, type 2 to kind 4, and every other type to kind 28. This kind is
        // used to pair the objects named by extraId, not the instances themselves.
        const int standsFor = source->objectType == 1 ? 1 : source->objectType == 2 ? 4 : 28;
        if (!options.nonReusableMode) {
            setNewId(standsFor, source->extraId, target->extraId, source->name.c_str());
        } else if (standsFor == 28 && isNonReusable(kSourceWidgets, source->extraId) &&
                   isNonReusable(kTargetWidgets, target->extraId)) {
            setNewId(28, source->extraId, target->extraId, source->name.c_str());
        }
        // Done once, at the first matched instance, because the group ids are read from the
        // instance records. A mapplet with no matched instance records neither pair.
        if (isMapplet && !mappletRecorded) {
            mappletRecorded = true;
            setNewId(12, source->groupId, target->groupId, name.c_str(), 0, 0, 0, sourceId, 44);
            setNewId(28, sourceId, targetLocal, name.c_str(), 0, 0, 0, source->groupId, source->objectType);
        }
    }

    // The loop above reports only source records without a partner. In a two-way compare, targets
    // for which no old id is recorded under this kind are reported as well.
    if (options.isTwowayCompare()) {
        for (const objectInfo* target : targets) {
            if (!target || getOldId(kind, target->objectId, target->groupId) != 0) continue;
            elementNotFound(instances ? 12878 : 12880, target->name);
        }
    }
    // The queues in byName still point at these records, so nothing may read them from here on.
    sources.clearAndDestroy();
    targets.clearAndDestroy();
    appendMessage(closing);
    return 0;
}
