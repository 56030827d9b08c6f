// Building the save order of a folder's changed objects: n objects of a few kinds (most of one
// kind, as a folder full of targets is), each added once after a check that it is not listed yet.
// Project: the save list (rank-keyed multimap and hashed membership). Anchor: the same job on
// plain standard containers, an entry per object kept in a vector after a look-up in a hash set,
// its rank read from a hash map of the kinds' ranks, and one stable sort by rank at the end. Both
// give the same order, checked before the rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/savecache.h"
#include "reposit/object/reposobj.h"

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
    for (const auto& object : objects) list.insert(new TSaveCacheEntry(object.get()));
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

}  // namespace
