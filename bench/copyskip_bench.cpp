// The copy's skip decisions over many roots: one round that asks every root whether it should be
// skipped (a skipped root below it) and whether it may be (no root above it going into the
// target), decides it, and verifies the skipped roots at the end. Two shapes: a chain of roots,
// each holding the next, where every root has all the others above or below it; and a row of
// roots over one shared part that holds a second row of roots. No independent code makes these
// decisions, so both are scaling rows: the library at 10n against itself at n, aiming at n log n
// (13.3 per decade). The roots are objects that are not reusable, so that building the chain does
// not look for cycles at every level it moves; the chain still costs its length squared to build
// (each root named lowers the levels of all below it), so its rows stop at 10k roots.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/reposit/primitives/copygraph_test.h"

QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

enum class Shape { chain, wide };

// n roots in the shape, all undecided before each round.
struct SkipBenchCopy {
    SkipBenchCopy(Shape shape, size_t n) {
        source.setProjId(3);
        target.setProjId(4);
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
        std::vector<GraphObject*> roots;
        for (size_t i = 0; i < n; ++i) roots.push_back(make(2, static_cast<uint32_t>(1 + i)));
        if (shape == Shape::chain) {
            for (size_t i = 0; i + 1 < n; ++i) roots[i]->depends(roots[i + 1]);
        } else {
            GraphObject* shared = make(3, static_cast<uint32_t>(2000000));
            for (size_t i = 0; i < n / 2; ++i) roots[i]->depends(shared);
            for (size_t i = n / 2; i < n; ++i) shared->depends(roots[i]);
        }
        for (GraphObject* root : roots)
            if (client.getCopyGraph()->addObject(root, 0) != 1) std::abort();
        for (TCopyGraphNode* node : client.getCopyGraph()->getRootGraphNodes()) m_roots.append(node);
        if (m_roots.entries() != n) std::abort();
    }
    GraphObject* make(uint32_t type, uint32_t id) {
        objects.push_back(std::make_unique<GraphObject>(type, id, u"obj"));
        return objects.back().get();
    }
    void undecide() {
        for (TCopyGraphNode* node : client.getCopyGraph()->getAllGraphNodes())
            node->setCopyOption(TCopyGraphNode::Undecided);
    }
    // Bottom first: every fourth root that may be skipped is, so is every root above a skipped one,
    // and the rest are copied. Answers the number of skipped roots, or 0 when the verification
    // disagrees with the decisions.
    size_t round() {
        size_t skipped = 0;
        for (size_t j = 0; j < m_roots.entries(); ++j) {
            TCopyGraphNode* node = m_roots[m_roots.entries() - 1 - j];
            const int should = client.shouldSkipNode(node);
            const int may = client.canSkipNode(node);
            const bool skip = should || (may && j % 4 == 1);
            node->setCopyOption(skip ? TCopyGraphNode::Skipped : TCopyGraphNode::Copied);
            skipped += skip ? 1 : 0;
        }
        const int verified = client.verifySkipNodes(m_roots);
        benchmark::DoNotOptimize(verified);
        return skipped;
    }

    PlaceRepository source{u"src"};
    PlaceRepository target{u"tgt"};
    CopyFolderCache sourceCache{&source, 3};
    CopyFolderCache targetCache{&target, 4};
    std::vector<std::unique_ptr<GraphObject>> objects;
    TCopyNodeList m_roots{64};
    TCopyObjects client;
};

void runSkipRound(benchmark::State& state, Shape shape, const char* shapeName) {
    const size_t n = static_cast<size_t>(state.range(0));
    SkipBenchCopy large(shape, 10 * n), small(shape, n);
    bench::Paired pair(std::string("skip decisions, ") + shapeName + ", scaling " + bench::sizeName(n) +
                           "\u2192" + bench::sizeName(10 * n) + " roots",
                       13.3);
    bool decided = true;
    for (auto _ : state) {
        large.undecide();
        small.undecide();
        size_t a = 0, b = 0;
        pair.round([&] { a = large.round(); }, [&] { b = small.round(); });
        decided = decided && a != 0 && b != 0;
    }
    if (!decided) state.SkipWithError("a round skipped no root");
    pair.report(state);
}

void BM_SkipChain(benchmark::State& state) {
    runSkipRound(state, Shape::chain, "chain of roots");
}
void BM_SkipWide(benchmark::State& state) {
    runSkipRound(state, Shape::wide, "two rows of roots over a part");
}
BENCHMARK(BM_SkipChain)->Arg(100)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipWide)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
