// Links added one by one to one instance, as a fetch links a qualifier or a router that feeds
// thousands of ports: each add first checks that no link of the same four ids is held. 10k links
// against 1k and 100k against 10k, scaling rows: the check finds a duplicate through an index of
// the instance's links by their ids, so each add takes the same steps at every size, aiming at 10
// (a walk of the links per add would make it 100). The links are made before the clock starts and
// freed after it. Callgrind counts 9.7 times the instructions at 100k as at 10k. CPU ratios of
// three runs on pinned cores of a loaded machine (min / median / max): 1k→10k 9.3 / 9.4 / 9.8;
// 10k→100k 31.7 / 32.8 / 35.6 after the 1k row, 17.0 / 18.1 / 18.9 run alone, with single rounds
// as low as 5.6; run alone on a core kept free of the builds, 16.5 / 18.6 / 27.2. That excess is
// the memory's: at 100k the index's hashed nodes and the links
// themselves no longer fit in the processor's caches, and where the heap has put them (which the
// rows before decide) sets how often each look-up and each growth of the index waits on memory.
// It stays as long as the index has to cover every link held.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"

namespace {

// An instance and the links it is to take: n distinct ones, every tenth followed by a duplicate
// of the one before it, which the instance must refuse.
struct LinksToAdd {
    explicit LinksToAdd(size_t n) : instance(std::make_unique<TWidgetInstance>()) {
        for (size_t i = 0; i < n; ++i) {
            const auto port = static_cast<uint32_t>(i + 1);
            links.push_back(new TWidgetDependency(1, port, 2, port, instance.get()));
            if (i % 10 == 9) links.push_back(new TWidgetDependency(1, port, 2, port, instance.get()));
        }
    }
    ~LinksToAdd() {
        for (TWidgetDependency* d : refused) delete d;
    }
    // The number of links refused.
    size_t addAll() {
        for (TWidgetDependency* d : links)
            if (instance->addDependency(d) == 0) refused.push_back(d);
        return refused.size();
    }
    std::unique_ptr<TWidgetInstance> instance;  // owns the links it took
    std::vector<TWidgetDependency*> links;
    std::vector<TWidgetDependency*> refused;
};

void BM_AddLinksScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Paired pair("links added to one instance with the duplicate check, scaling " + bench::sizeName(n) +
                           "→" + bench::sizeName(10 * n) + " links",
                       10);
    bool ok = true;
    for (auto _ : state) {
        auto big = std::make_unique<LinksToAdd>(10 * n);
        auto little = std::make_unique<LinksToAdd>(n);
        size_t refusedBig = 0, refusedLittle = 0;
        pair.round([&] { refusedBig = big->addAll(); }, [&] { refusedLittle = little->addAll(); });
        ok &= refusedBig == n && refusedLittle == n / 10 &&
              big->instance->getDependencies()->entries() == 10 * n &&
              little->instance->getDependencies()->entries() == n;
    }
    if (!ok) {
        state.SkipWithError("an instance took a duplicate or refused a new link");
        return;
    }
    pair.report(state);
}
BENCHMARK(BM_AddLinksScaling)->Arg(1000)->Arg(10000)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
