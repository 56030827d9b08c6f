// Get/release pairs on a full agent cache of 10,000 entries from 1, 2 and 8 threads: how much the
// single cache mutex lets the agent's threads fetch side by side. No anchor: the figures are
// pairs per second in total and per thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/platform/serial/tobject.h"

namespace {

constexpr uint32_t kEntries = 10000;

class BenchObject : public TObject {
  public:
    BenchObject(TRepAgentCache* cache, uint32_t id) : m_key(id, 1, 2, 0, 1, 0, 0, nullptr) {
        m_key.setRepCache(cache);
    }
    TRepCacheId* getCacheId() const override { return const_cast<TRepCacheId*>(&m_key); }
    void setObjectRACached(int cached) override { m_cached = cached; }
    int isObjectRACached() const override { return m_cached; }

  private:
    TRepCacheId m_key;
    int m_cached = 0;
};

// One full cache for every run, made before the first one and kept to the end of the process.
TRepAgentCache& fullCache() {
    static TRepAgentCache* cache = [] {
        auto* c = new TRepAgentCache(kEntries, 1);
        for (uint32_t id = 1; id <= kEntries; ++id) {
            auto* obj = new BenchObject(c, id);
            if (c->addObject(obj, NEBOS::getTimeOfDay(), 1) == 0) {
                // Held once just above: a refusal would measure another cache than this one.
                if (c->releaseObject(obj) != 0) std::abort();
            } else
                delete obj;
        }
        return c;
    }();
    return *cache;
}

void BM_GetRelease(benchmark::State& state) {
    TRepAgentCache& cache = fullCache();
    std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 1u);
    std::vector<TRepCacheId> keys;
    for (int i = 0; i < 4096; ++i) keys.emplace_back(random() % kEntries + 1, 1, 2, 0, 1, 0, 0, nullptr);
    size_t next = 0;
    for (auto _ : state) {
        TObject* obj = cache.getObject(keys[next]);
        benchmark::DoNotOptimize(obj);
        if (obj != nullptr && cache.releaseObject(obj) != 0) {
            state.SkipWithError("the cache refused to release an object it handed out");
            break;
        }
        next = (next + 1) & 4095;
    }
    state.counters["pairs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (state.thread_index() == 0 && cache.entries() != kEntries) state.SkipWithError("cache not full");
}
BENCHMARK(BM_GetRelease)
    ->Threads(1)
    ->Threads(2)
    ->Threads(8)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);

}  // namespace
