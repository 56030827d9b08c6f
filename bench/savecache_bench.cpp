// Building the save order of a folder's changed objects: n objects of a few kinds (most of one
// kind, as a folder full of targets is), each added once after a check that it is not listed yet.
// Project: the save list (rank-keyed multimap and hashed membership). Anchor: the same job on
// plain standard containers, an entry per object kept in a vector after a look-up in a hash set,
// its rank read from a hash map of the kinds' ranks, and one stable sort by rank at the end. Both
// give the same order, checked before the rounds.
//
// Saving a folder of n changed targets and n mappings, each mapping holding a copy of one target:
// every saved target invalidates the mappings that hold it. A scaling row, the save of 10n against
// the save of n; a save that looked at every mapping for every target would make it about 100.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/savecache.h"
#include "reposit/object/reposobj.h"
#include "tests/reposit/cache/savecachetestkit.h"

namespace {

class KindObject : public TRepositObject {
  public:
    explicit KindObject(uint32_t type) : m_type(type) {}
    uint32_t getObjectType() const override { return m_type; }
    int isReusable() const override { return 1; }
    uint32_t m_type;
};

const uint32_t kKinds[] = {1, 2, 3, 68};

// Nine in ten objects are targets; the rest spread over sources, transformations and sessions.
std::vector<std::unique_ptr<KindObject>> makeObjects(size_t n) {
    static const uint32_t kOthers[] = {1, 3, 68};
    std::vector<std::unique_ptr<KindObject>> objects;
    for (size_t i = 0; i < n; ++i)
        objects.push_back(std::make_unique<KindObject>(i % 10 ? 2 : kOthers[i % 3]));
    return objects;
}

std::vector<const TRepositObject*> buildList(const std::vector<std::unique_ptr<KindObject>>& objects) {
    TSaveCacheList list;
    // Each object comes once, so the list takes every entry.
    for (const auto& object : objects) (void)list.insert(new TSaveCacheEntry(object.get()));
    std::vector<const TRepositObject*> order;
    for (const TSaveCacheEntry* entry : list.snapshot()) order.push_back(entry->getObject());
    return order;
}

struct PlainEntry {
    const TRepositObject* object;
    int rank;
};

std::vector<const TRepositObject*> buildPlain(const std::vector<std::unique_ptr<KindObject>>& objects,
                                              const std::unordered_map<uint32_t, int>& ranks) {
    std::unordered_set<const TRepositObject*> listed;
    std::vector<std::unique_ptr<PlainEntry>> entries;
    for (const auto& object : objects) {
        if (!listed.insert(object.get()).second) continue;
        entries.push_back(
            std::make_unique<PlainEntry>(PlainEntry{object.get(), ranks.at(object->getObjectType())}));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a->rank < b->rank; });
    std::vector<const TRepositObject*> order;
    order.reserve(entries.size());
    for (const auto& entry : entries) order.push_back(entry->object);
    return order;
}

void BM_SaveOrder(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto objects = makeObjects(n);
    std::unordered_map<uint32_t, int> ranks;
    for (uint32_t kind : kKinds) ranks.emplace(kind, TSaveCacheEntry::rankOf(kind, 1));
    if (buildList(objects) != buildPlain(objects, ranks)) {
        state.SkipWithError("the save list and the anchor order the objects differently");
        return;
    }
    bench::Paired pair("save order, " + bench::sizeName(n) + " objects", 3.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(buildList(objects)); },
                   [&] { benchmark::DoNotOptimize(buildPlain(objects, ranks)); });
    pair.report(state);
}
BENCHMARK(BM_SaveOrder)->Arg(2000)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);

// A folder cache of n changed targets and n valid mappings, mapping i holding a copy of target
// i + 1 (mod n), over its own repository.
struct TargetsAndMappings {
    explicit TargetsAndMappings(size_t n) : cache(&repository) {
        for (size_t i = 0; i < n; ++i) {
            auto* target =
                cache.hold(new Standalone<Saved<TRepTarget>>(nullptr, static_cast<uint32_t>(100 + i)));
            target->setName(u"T_ORDERS");
            target->setInvalidatesDependents(1);
            target->setModified(1);
            if (target->lock() != 0) std::abort();  // an unlocked change would not be saved
        }
        for (size_t i = 0; i < n; ++i) {
            auto* mapping = cache.hold(new TLoaderMapping);
            mapping->m_objectId = static_cast<uint32_t>(100000 + i);
            mapping->setValid(1);
            auto* copy = new TRepTarget;
            copy->m_objectId = static_cast<uint32_t>(100 + (i + 1) % n);
            mapping->m_usedObjects.append(copy);
            mappings.push_back(mapping);
        }
    }
    // Empty when the save went through and invalidated every mapping.
    std::string save() {
        if (cache.saveModifiedData(nullptr, 0) != 0) return "the save failed";
        for (const TLoaderMapping* mapping : mappings)
            if (mapping->isValid() || !mapping->getIsInvalidated(1))
                return "a mapping holding a saved target stayed valid";
        return {};
    }
    SaveTestRepository repository;  // outlives the cache that borrows it
    ListCache cache;
    std::vector<TLoaderMapping*> mappings;  // held by the cache
};

void BM_SaveTargetsAndMappingsScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Paired pair("save of targets and the mappings holding them, scaling " + bench::sizeName(n) +
                           "\u2192" + bench::sizeName(10 * n) + " targets and mappings",
                       10.0);
    std::string failed;
    for (auto _ : state) {
        // The folders are built outside the timed work; a save changes them, so each round has its own.
        state.PauseTiming();
        auto large = std::make_unique<TargetsAndMappings>(10 * n);
        auto small = std::make_unique<TargetsAndMappings>(n);
        state.ResumeTiming();
        pair.round([&] { failed += large->save(); }, [&] { failed += small->save(); });
        state.PauseTiming();
        large.reset();
        small.reset();
        state.ResumeTiming();
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
    }
    pair.report(state);
}
BENCHMARK(BM_SaveTargetsAndMappingsScaling)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
