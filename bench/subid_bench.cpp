// The copy engine's reverse sub-id look-ups on one parent with 1k and 10k sub-ids, asked as a
// session copy asks them: for every sub-object, the old id behind one new sub id of one sub kind,
// then a pair of another sub kind recorded, so questions and additions alternate. The anchor walks
// a table of the same buckets and entries for every question, as a look-up without an index does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/primitives/tcopy.h"

namespace {

constexpr uint32_t kKind = 2;
constexpr uint32_t kParent = 10;
constexpr uint32_t kInstances = 1000;   // asked by new id
constexpr uint32_t kExtensions = 1001;  // recorded between the questions

// The sub-ids of one parent: instance i was old id oldIds[i] and is new id newIds[i]. Old ids are
// scattered as fetched objects' ids are; new ids come from one sequence.
struct SubIds {
    explicit SubIds(uint32_t n) {
        uint32_t x = 12345;
        for (uint32_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            oldIds.push_back(1 + (x >> 4) % 4000000);
            newIds.push_back(5000000 + i);
        }
    }
    std::vector<uint32_t> oldIds;
    std::vector<uint32_t> newIds;
};

// The engine records the instances, then for each one asks its old id and records an extension
// pair under it; the sum of the old ids found is handed back so that the work is kept.
uint64_t throughEngine(const SubIds& ids) {
    TDeepCopy engine;
    engine.addIds(kKind, kParent, 900, 0, 0);
    for (size_t i = 0; i < ids.oldIds.size(); ++i)
        engine.addSubSequenceId(kKind, kParent, kInstances, ids.oldIds[i], ids.newIds[i]);
    uint64_t sum = 0;
    for (size_t i = 0; i < ids.newIds.size(); ++i) {
        uint32_t oldId = 0;
        if (engine.getOldSubSequenceId(kKind, kParent, kInstances, ids.newIds[i], &oldId)) sum += oldId;
        engine.addSubSequenceId(kKind, kParent, kExtensions, oldId, ids.newIds[i] + 1);
        sum += static_cast<uint64_t>(engine.hasSubSequenceIds(kKind, kParent, kExtensions));
    }
    return sum;
}

// The same work on a table of the engine's sub-id bucket count, each question a walk of it.
uint64_t byWalk(const SubIds& ids) {
    TCopyIDMapHash parentMap(TDeepCopy::kDefaultIdHashSize);
    parentMap.insert(new TCopyIDMap(kKind, kParent, 900));
    TCopyIDMapHash table(TDeepCopy::kDefaultIdHashSize);
    auto add = [&](uint32_t kind, uint32_t oldId, uint32_t newId) {
        if (parentMap.find(kKind, kParent)) table.insert(new TCopyIDMap(kind, oldId, newId));
    };
    auto oldOf = [&](uint32_t kind, uint32_t newId, uint32_t* out) {
        int found = 0;
        table.apply([&](TCopyIDMap* e) {
            if (!found && e->seqKind == kind && e->newId == newId) {
                *out = e->oldId;
                found = 1;
            }
        });
        return found;
    };
    auto has = [&](uint32_t kind) {
        int found = 0;
        table.apply([&](TCopyIDMap* e) {
            if (e->seqKind == kind) found = 1;
        });
        return found;
    };
    for (size_t i = 0; i < ids.oldIds.size(); ++i) add(kInstances, ids.oldIds[i], ids.newIds[i]);
    uint64_t sum = 0;
    for (size_t i = 0; i < ids.newIds.size(); ++i) {
        uint32_t oldId = 0;
        if (parentMap.find(kKind, kParent) && oldOf(kInstances, ids.newIds[i], &oldId)) sum += oldId;
        add(kExtensions, oldId, ids.newIds[i] + 1);
        sum += static_cast<uint64_t>(parentMap.find(kKind, kParent) ? has(kExtensions) : 0);
    }
    table.clearAndDestroy();
    parentMap.clearAndDestroy();
    return sum;
}

void BM_SubIdLookups(benchmark::State& state) {
    const SubIds ids(static_cast<uint32_t>(state.range(0)));
    // Both sides must find the same old ids, or the comparison means nothing.
    const uint64_t expected = byWalk(ids);
    if (throughEngine(ids) != expected) {
        state.SkipWithError("the engine and the walk found different old sub ids");
        return;
    }
    bench::Paired pair("sub-id reverse look-ups between additions, " +
                           bench::sizeName(static_cast<size_t>(state.range(0))) + " sub-ids",
                       state.range(0) >= 10000 ? 0.05 : 0.5);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(throughEngine(ids)); },
                   [&] { benchmark::DoNotOptimize(byWalk(ids)); });
    pair.report(state);
}
BENCHMARK(BM_SubIdLookups)->Arg(1000)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubIdLookups)->Arg(10000)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
