// The copy graph over long chains of objects, each holding the next. Building: every object of the
// chain is named as a root, the first first, as a copy of a whole folder names them. Re-deciding:
// a chain under one root is resolved node by node from the top, each node copied and then what
// lies below it re-decided, as a batch that resolves every node does. No independent code builds
// the graph or re-decides its nodes, so these are scaling rows: the library at 10n against itself
// at n, aiming at n log n (13.3 per decade).
//
// Building grows with the square of the chain (about 100 per decade): naming the first root builds
// the whole chain below it, and naming each later one sets its levels to 1 and walks everything
// below it, since every min level there drops by one. The levels are held in the nodes and every
// one of them changes at every root, so the walk cannot be cut short; putting it off until the
// levels are read would need the levels a run of such walks leaves, which, as each walk passes a
// node once, depend on the order of the walks wherever parts are shared. The rows stop at 10k roots
// for that square, not for the depth: every walk of the graph keeps its own stack.
//
// Naming a folder's objects one by one, and resolving their conflicts one by one, each walk only
// what the object brings along: a walk's marks are cleared on the nodes it marked, not on the
// whole graph, so these rows aim at n log n too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/reposit/primitives/copygraph_test.h"

QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

// n objects, each holding the next.
struct ChainObjects {
    explicit ChainObjects(size_t n) {
        for (size_t i = 0; i < n; ++i)
            objects.push_back(std::make_unique<GraphObject>(2, static_cast<uint32_t>(1 + i), u"obj"));
        for (size_t i = 0; i + 1 < n; ++i) objects[i]->depends(objects[i + 1].get());
    }
    std::vector<std::unique_ptr<GraphObject>> objects;
};

// Builds the graph naming every object of the chain as a root; answers the roots made, or 0 when
// a root failed or a level came out wrong.
size_t buildChainOfRoots(const ChainObjects& chain, PlaceRepository& source, PlaceRepository& target) {
    TCopyGraph graph(&source, &target, nullptr);
    for (const auto& object : chain.objects)
        if (graph.addObject(object.get(), 0) != 1) return 0;
    for (TCopyGraphNode* node : graph.getAllGraphNodes())
        if (node->getMinCopyLevel() != 1) return 0;
    return graph.getRootGraphNodes().entries();
}

void BM_ChainOfRoots(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const ChainObjects large(10 * n), small(n);
    PlaceRepository source{u"src"}, target{u"tgt"};
    bench::Paired pair("copy graph, chain of roots, scaling " + bench::sizeName(n) + "\u2192" +
                           bench::sizeName(10 * n) + " roots",
                       13.3);
    bool built = true;
    for (auto _ : state) {
        size_t a = 0, b = 0;
        pair.round([&] { a = buildChainOfRoots(large, source, target); },
                   [&] { b = buildChainOfRoots(small, source, target); });
        built = built && a == 10 * n && b == n;
    }
    if (!built) state.SkipWithError("a chain was not built with every object a root at level 1");
    pair.report(state);
}
BENCHMARK(BM_ChainOfRoots)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A chain under its first object, every node undecided before each round.
struct RedecideChain {
    explicit RedecideChain(size_t n) : chain(n) {
        source.setProjId(3);
        target.setProjId(4);
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
        if (client.getCopyGraph()->addObject(chain.objects.front().get(), 0) != 1) std::abort();
        // Top first: each node's level is its place in the chain.
        nodes.resize(n);
        for (TCopyGraphNode* node : client.getCopyGraph()->getAllGraphNodes())
            nodes[node->getMinCopyLevel() - 1] = node;
        for (TCopyGraphNode* node : nodes)
            if (node == nullptr) std::abort();
    }
    void undecide() {
        for (TCopyGraphNode* node : nodes) node->setCopyOption(TCopyGraphNode::Undecided);
    }
    // Answers the nodes copied, or 0 when a re-decision changed a node already copied.
    size_t round() {
        for (TCopyGraphNode* node : nodes) {
            if (node->getCopyOption() != TCopyGraphNode::Undecided) return 0;
            node->setCopyOption(TCopyGraphNode::Copied);
            client.changeAllChildrenCopyOption(node);
        }
        size_t copied = 0;
        for (TCopyGraphNode* node : nodes) copied += node->getCopyOption() == TCopyGraphNode::Copied ? 1 : 0;
        return copied;
    }

    ChainObjects chain;
    PlaceRepository source{u"src"};
    PlaceRepository target{u"tgt"};
    CopyFolderCache sourceCache{&source, 3};
    CopyFolderCache targetCache{&target, 4};
    TCopyObjects client;
    std::vector<TCopyGraphNode*> nodes;
};

// A scaling row over a setup of 10n against one of n, each made undecided before a round whose
// answer is what it decided: all, when nothing went wrong.
template <class Setup>
void undecidedRounds(benchmark::State& state, const std::string& measure, const char* units,
                     const char* failure) {
    const size_t n = static_cast<size_t>(state.range(0));
    Setup large(10 * n), small(n);
    bench::Paired pair(
        measure + ", scaling " + bench::sizeName(n) + "\u2192" + bench::sizeName(10 * n) + " " + units, 13.3);
    bool decided = true;
    for (auto _ : state) {
        large.undecide();
        small.undecide();
        size_t a = 0, b = 0;
        pair.round([&] { a = large.round(); }, [&] { b = small.round(); });
        decided = decided && a == 10 * n && b == n;
    }
    if (!decided) state.SkipWithError(failure);
    pair.report(state);
}

void BM_RedecideChain(benchmark::State& state) {
    undecidedRounds<RedecideChain>(state, "re-deciding below each node, chain", "nodes",
                                   "a round did not copy every node of the chain");
}
BENCHMARK(BM_RedecideChain)->Arg(100)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A folder of n objects, each holding a part of its own and all one shared object, named as roots
// one by one into one copy, as a copy of a whole folder names them, over one repository.
// Each root costs the same steps whatever the folder holds (10.3-10.7 per decade from 10k to 100k
// roots); from 1k to 10k the ratio reads 15-16 because a root's nodes, its hash entries and the
// shared part's parent list outgrow the caches there (1.2 us a root at 1k, 1.8-1.9 at 10k and 100k).
struct FolderObjects {
    explicit FolderObjects(size_t n) : shared(2, 1, u"shared") {
        for (size_t i = 0; i < n; ++i) {
            roots.push_back(std::make_unique<GraphObject>(2, static_cast<uint32_t>(10 + 2 * i), u"obj"));
            parts.push_back(std::make_unique<GraphObject>(2, static_cast<uint32_t>(11 + 2 * i), u"part"));
            roots.back()->depends(parts.back().get());
            roots.back()->depends(&shared);
        }
    }
    GraphObject shared;
    std::vector<std::unique_ptr<GraphObject>> roots, parts;
};

struct FolderCopy {
    FolderCopy() {
        client.setSourceCopyCacheMgr(&sourceCache);
        client.setTargetCopyCacheMgr(&targetCache);
        client.initializeToCopy();
    }
    // Names every root; answers the roots made, or 0 when one was refused.
    size_t addRoots(const FolderObjects& folder) {
        for (const auto& root : folder.roots)
            if (client.addObjectToCopy(root.get(), 0) != 1) return 0;
        return client.getCopyGraph()->getRootGraphNodes().entries();
    }

    PlaceRepository repository{u"rep"};
    CopyFolderCache sourceCache{&repository, 3};
    CopyFolderCache targetCache{&repository, 4};
    TCopyObjects client;
};

void BM_AddRootsOneByOne(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const FolderObjects large(10 * n), small(n);
    bench::Paired pair("copy graph, roots added one by one, scaling " + bench::sizeName(n) + "\u2192" +
                           bench::sizeName(10 * n) + " roots",
                       13.3);
    bool built = true;
    for (auto _ : state) {
        auto a = std::make_unique<FolderCopy>(), b = std::make_unique<FolderCopy>();
        size_t made = 0, madeSmall = 0;
        pair.round([&] { made = a->addRoots(large); }, [&] { madeSmall = b->addRoots(small); });
        built = built && made == 10 * n && madeSmall == n;
    }
    if (!built) state.SkipWithError("a root was refused");
    pair.report(state);
}
BENCHMARK(BM_AddRootsOneByOne)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The folder's roots, each undecided before a round, resolved one by one.
struct ResolveFolder {
    explicit ResolveFolder(size_t n) : folder(n) {
        if (copy.addRoots(folder) != n) std::abort();
    }
    void undecide() {
        for (TCopyGraphNode* node : copy.client.getCopyGraph()->getAllGraphNodes()) {
            node->setCopyOption(TCopyGraphNode::Undecided);
            node->deleteConflicts();
        }
    }
    // Answers the roots decided, or 0 when a resolution failed.
    size_t round() {
        const TCopyNodeList& roots = copy.client.getCopyGraph()->getRootGraphNodes();
        for (TCopyGraphNode* root : roots)
            if (copy.client.resolveConflict(root, 0) != 1) return 0;
        size_t decided = 0;
        for (TCopyGraphNode* root : roots)
            decided += root->getCopyOption() != TCopyGraphNode::Undecided ? 1 : 0;
        return decided;
    }

    FolderObjects folder;
    FolderCopy copy;
};

void BM_ResolveOneByOne(benchmark::State& state) {
    undecidedRounds<ResolveFolder>(state, "copy conflicts resolved one by one", "roots",
                                   "a root was left undecided");
}
BENCHMARK(BM_ResolveOneByOne)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
