// Building a session for its mapping, and merging a session's stored parts with its mapping, over
// mappings of 1k and 10k instances: a source and its qualifier, then a chain of expressions into a
// target. No independent code builds or merges a session, so each row is a scaling row: the same
// run at 10k instances against 1k, aiming at 13 (n log n).
//
// The extension merge and the take-over of stored parts without a mapping are measured on wide
// mappings instead (many sources, qualifiers and targets side by side), where every instance has
// an extension: 100, 1k and 10k extensions, each size against the one ten times smaller, with the
// time per extension beside. The merge aims at 10 (flat per extension); the take-over inserts into
// sorted vectors and aims at n log n (13.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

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

// The merge builds the session's graph, which keeps its nodes in one sorted list and places every
// node by a binary search in it (TNode::operator< and TGraph::lowerBound grow 13.4 and 12.8 times
// a decade), and finds each session instance's neighbour in a sorted vector the same way
// (findPrevious, 12.7): n log n. The rest (attribute trees, partitions, allocation) visits each
// instance once and grows 10; callgrind counts 10.7 times the instructions at 10k as at 1k. The
// CPU ratio, 12.1 / 13.8 / 14.6 (min / median / max of three runs on pinned cores of a loaded
// machine), is above that because the 10k session's blocks outgrow the processor's caches and the
// heap consolidates more freed blocks per block (malloc_consolidate, 11.4). The searches stay as
// long as nodes and instances are found by their order; the rest is the memory's.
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

// Side by side pipelines of a source, its qualifier and a target, with about n extensions in all
// (a reader on each source and qualifier, a writer on each target).
class Wide : public Fixture {
  public:
    explicit Wide(size_t extensions) : Fixture(2) {
        const size_t pipelines = std::max<size_t>(1, extensions / 3);
        for (size_t i = 1; i < pipelines; ++i) {
            TWidgetInstance* source = sourceInstance();
            TWidgetInstance* qualifier = place<TDataSrcQualInstance>(widget<TDataSrcQualWidget>());
            link(source, qualifier);
            link(qualifier, targetInstance());
        }
        for (TWidgetInstance* i : mapping->m_widgetInstances) i->prepareIOWidgetList(3);
    }
};

struct WideMerge {
    explicit WideMerge(size_t n) : fixture(n), session(fixture.create()), info(fixture.stored()) {}
    size_t extensions() const { return session->getSessionExtensions().entries(); }
    void merge() {
        int modified = 0, invalidate = 0;
        // A merge that fails measures nothing.
        if (session->mergeExtensions(&info->getSessionExtensions(), &session->getSessionExtensions(), 0, 2,
                                     modified, invalidate) != 0)
            std::abort();
    }
    Wide fixture;
    std::unique_ptr<TSessionTask> session;
    std::unique_ptr<TSessionInfo> info;
};

// The time per extension of each side, beside the pair's own counters.
void perExtension(benchmark::State& state, const bench::Paired& pair, size_t large, size_t small) {
    pair.report(state);
    state.counters["project_extensions"] = static_cast<double>(large);
    state.counters["anchor_extensions"] = static_cast<double>(small);
    if (state.counters.count("project_ms") != 0) {
        state.counters["project_us_per_ext"] =
            state.counters["project_ms"] * 1e3 / static_cast<double>(large);
        state.counters["anchor_us_per_ext"] = state.counters["anchor_ms"] * 1e3 / static_cast<double>(small);
        state.counters["project_cpu_us_per_ext"] =
            state.counters["project_cpu_ms"] * 1e3 / static_cast<double>(large);
        state.counters["anchor_cpu_us_per_ext"] =
            state.counters["anchor_cpu_ms"] * 1e3 / static_cast<double>(small);
    }
}

void BM_MergeExtensionsWide(benchmark::State& state) {
    const size_t large = static_cast<size_t>(state.range(0));
    WideMerge big(large), little(large / 10);
    bench::Paired pair("extension merge, wide, scaling " + bench::sizeName(large / 10) + "→" +
                           bench::sizeName(large) + " extensions",
                       10);
    for (auto _ : state) pair.round([&] { big.merge(); }, [&] { little.merge(); });
    perExtension(state, pair, big.extensions(), little.extensions());
}
BENCHMARK(BM_MergeExtensionsWide)->Arg(1000)->Arg(10000)->Iterations(9)->Unit(benchmark::kMillisecond);

// Without a mapping each stored session instance and extension is inserted into the session's
// sorted vectors: a binary search per insert whose comparisons cast both sides (dynamic_cast and
// the operator< of instances and extensions grow 14.2 times a decade), so n log n; each
// extension's attribute tree is flattened once (10.0). Callgrind counts 11.5 times the
// instructions at 10k extensions as at 1k, and the row aims at n log n (13.3). CPU ratios of three
// runs on pinned cores of a loaded machine (min / median / max): 1k→10k 12.1 / 12.2 / 12.7; 100→1k
// 11.7 / 14.9 / 15.4, where the smaller side takes 0.1 ms and a few cache misses move the ratio.
void BM_TakeOverWithoutMappingWide(benchmark::State& state) {
    const size_t large = static_cast<size_t>(state.range(0));
    Wide big(large), little(large / 10);
    std::unique_ptr<TSessionTask> taken[2];
    std::unique_ptr<TSessionInfo> info[2];
    size_t counts[2] = {0, 0};
    bench::Paired pair("stored parts taken over without the mapping, wide, scaling " +
                           bench::sizeName(large / 10) + "→" + bench::sizeName(large) + " extensions",
                       13.3);
    auto takeOver = [](Wide& fixture, TSessionInfo* stored) {
        auto session = std::make_unique<TSessionTask>();
        session->changeReposit(&fixture.repository);
        session->m_taskType = TSessionTask::kSessionType;
        session->setAttributes();
        // A take-over that fails measures nothing.
        if (session->mergeSessionInfo(stored, 0, 0) != 0) std::abort();
        return session;
    };
    for (auto _ : state) {
        // The take-over empties what it is given: every round takes over a fresh record.
        for (int side = 0; side < 2; ++side) {
            taken[side].reset();
            info[side] = (side == 0 ? big : little).stored();
            counts[side] = info[side]->getSessionExtensions().entries();
        }
        pair.round([&] { taken[0] = takeOver(big, info[0].get()); },
                   [&] { taken[1] = takeOver(little, info[1].get()); });
    }
    for (int side = 0; side < 2; ++side) taken[side].reset();
    perExtension(state, pair, counts[0], counts[1]);
}
BENCHMARK(BM_TakeOverWithoutMappingWide)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
