// Building the save order of a folder's changed objects: n objects of a few kinds (most of one
// kind, as a folder full of targets is), each added once after a check that it is not listed yet.
// Project: the save list (rank-keyed multimap and hashed membership). Anchor: the straightforward
// form, a sorted vector of entries that steps past the run of equal ranks on each insert and
// searches the list for the object before adding it; it grows with the square of n.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/savecache.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtsrtvec.h"

namespace {

class KindObject : public TRepositObject {
  public:
    explicit KindObject(uint32_t type) : m_type(type) {}
    uint32_t getObjectType() const override { return m_type; }
    int isReusable() const override { return 1; }
    uint32_t m_type;
};

// Nine in ten objects are targets; the rest spread over sources, transformations and sessions.
std::vector<std::unique_ptr<KindObject>> makeObjects(size_t n) {
    static const uint32_t kOthers[] = {1, 3, 68};
    std::vector<std::unique_ptr<KindObject>> objects;
    for (size_t i = 0; i < n; ++i)
        objects.push_back(std::make_unique<KindObject>(i % 10 ? 2 : kOthers[i % 3]));
    return objects;
}

size_t buildList(const std::vector<std::unique_ptr<KindObject>>& objects) {
    TSaveCacheList list;
    for (const auto& object : objects) list.insert(new TSaveCacheEntry(object.get()));
    return list.snapshot().size();
}

size_t buildSortedVector(const std::vector<std::unique_ptr<KindObject>>& objects) {
    RWTPtrSortedVector<TSaveCacheEntry> list;
    for (const auto& object : objects) {
        bool listed = false;
        for (size_t i = 0; i < list.entries() && !listed; ++i) listed = list[i]->getObject() == object.get();
        if (!listed) list.insert(new TSaveCacheEntry(object.get()));
    }
    const size_t count = list.entries();
    list.clearAndDestroy();
    return count;
}

void BM_SaveOrder(benchmark::State& state) {
    const auto objects = makeObjects(static_cast<size_t>(state.range(0)));
    bench::Paired pair("save order of " + std::to_string(state.range(0)) + " objects", 0.1);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(buildList(objects)); },
                   [&] { benchmark::DoNotOptimize(buildSortedVector(objects)); });
    pair.report(state);
}
BENCHMARK(BM_SaveOrder)->Arg(2000)->Arg(10000)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
