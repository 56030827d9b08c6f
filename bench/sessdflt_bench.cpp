// Building a session for its mapping, and merging a session's stored parts with its mapping, over
// mappings of 1k and 10k instances: a source and its qualifier, then a chain of expressions into a
// target. No independent code builds or merges a session, so each row is a scaling row: the same
// run at 10k instances against 1k, aiming at 13 (n log n).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/paired.h"
#include "bench/sessbench.h"

namespace {

using sessbench::Fixture;

void BM_DefaultSession(benchmark::State& state) {
    Fixture large(10000), small(1000);
    std::unique_ptr<TSessionTask> made[2];
    bench::Paired pair("default session, chain, scaling 1k→10k", 13);
    for (auto _ : state) {
        made[0].reset();
        made[1].reset();
        pair.round([&] { made[0] = large.create(); }, [&] { made[1] = small.create(); });
    }
    pair.report(state);
}
BENCHMARK(BM_DefaultSession)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MergeSessionInfo(benchmark::State& state) {
    Fixture large(10000), small(1000);
    std::unique_ptr<TSessionTask> merged[2];
    std::unique_ptr<TSessionInfo> info[2];
    bench::Paired pair("merge stored parts with the mapping, chain, scaling 1k→10k", 13);
    for (auto _ : state) {
        // The merge takes parts out of what it is given: every round merges a fresh record.
        for (int side = 0; side < 2; ++side) {
            merged[side].reset();
            info[side] = (side == 0 ? large : small).stored();
        }
        pair.round([&] { merged[0] = large.merge(info[0].get()); },
                   [&] { merged[1] = small.merge(info[1].get()); });
    }
    for (int side = 0; side < 2; ++side) merged[side].reset();
    pair.report(state);
}
BENCHMARK(BM_MergeSessionInfo)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
