// The dependency graph on export-sized input: 1k, 10k and 100k records in folders of 100, each
// record linked below two others of its folder. Adding them, finding every one again, and handing
// them all over with removeAllObjects. Each is paired with an anchor that does the same essential
// work with plain standard containers: a hash map from identity to a node with parent and child
// vectors, and a hash set of identities for the hand-over.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/primitives/tdepgrph.h"

namespace {

// Feeds one list of identities to a TDepGraph and to a PlainGraph and times adding, finding and
// handing over on both. buildGraph and buildPlain make the same calls in the same order, each
// creating its own TExportDep objects, so the two sides share no records. Finding leaves the
// graphs as they are and can reuse them, while the hand-over empties them and needs new ones for
// every round. The counts checked after finding and removing show that both sides covered all
// records.
constexpr uint32_t kPerFolder = 100;

struct Identity {
    uint32_t folder, type, id;
};

std::vector<Identity> identities(size_t n) {
    std::vector<Identity> out;
    out.reserve(n);
    // Folders and ids start at 1, and every third record gets type 2. Index 252 becomes folder 3,
    // type 2, id 253; index 250 becomes folder 3, type 21, id 251.
    for (uint32_t i = 0; i < n; ++i) out.push_back({1 + i / kPerFolder, i % 3 == 0 ? 2u : 21u, 1 + i});
    return out;
}

// The graph: the first record of a folder below the folder, the second below the first, every
// other record below the two before it.
std::unique_ptr<TDepGraph> buildGraph(const std::vector<Identity>& ids) {
    auto graph = std::make_unique<TDepGraph>();
    std::vector<TExportDep*> made(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        made[i] = new TExportDep(ids[i].folder, ids[i].type, ids[i].id, 1);
        const size_t inFolder = i % kPerFolder;
        // Parents are earlier records of the same folder, so they are already in the graph when
        // they are named. Index 200 goes below its folder, 201 below 200.
        if (graph->addObject(made[i], inFolder == 0 ? nullptr : made[i - 1]) != 0) std::abort();
        // Adds a second parent to a record the graph already holds, not a second record. Index 205
        // ends below 204 and 203, and a full folder has 198 links, counting the one from the
        // folder.
        if (inFolder >= 2 && graph->addObject(made[i], made[i - 2]) != 0) std::abort();
    }
    return graph;
}

// ---- the anchor ----

struct PlainKey {
    // All four fields take part in both equality and hash; a field added here belongs in the hash
    // as well if it is to spread keys.
    uint32_t folder, type, id, instance;
    bool operator==(const PlainKey&) const = default;
};
struct PlainKeyHash {
    size_t operator()(const PlainKey& k) const {
        // The casts come first so that the products keep their bits above 32 and the shift by 40
        // is defined; this needs a 64-bit size_t. Different keys may still share a hash, and
        // equality then separates them.
        return (static_cast<size_t>(k.folder) * 0x9E3779B1u) ^ (static_cast<size_t>(k.type) << 40) ^
               (static_cast<size_t>(k.id) * 0x85EBCA6Bu) ^ k.instance;
    }
};

struct PlainNode {
    // Not freed with the node: the destructor of PlainGraph deletes it, or removeAll passes it on.
    TDependency* object;
    std::vector<PlainNode*> children, parents;
};

struct PlainGraph {
    // Owns the nodes, folder nodes included; parents, children and folders only borrow them.
    std::unordered_map<PlainKey, std::unique_ptr<PlainNode>, PlainKeyHash> nodes;
    std::unordered_map<uint32_t, PlainNode*> folders;

    // Deletes the objects still held. After removeAll the map is empty, so objects handed out are
    // not deleted a second time.
    ~PlainGraph() {
        for (auto& [key, node] : nodes) delete node->object;
    }
    static PlainKey keyOf(const TDependency& d) {
        return {d.getFolderId(), d.getObjectType(), d.getObjectId(), d.getInstanceId()};
    }
    PlainNode* find(const TDependency& d) const {
        auto it = nodes.find(keyOf(d));
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // The key must not be held yet: emplace would then discard the new node and the returned
    // pointer would dangle. add looks the identity up before it calls this.
    PlainNode* insert(TDependency* d) {
        auto node = std::make_unique<PlainNode>();
        node->object = d;
        PlainNode* raw = node.get();
        nodes.emplace(keyOf(*d), std::move(node));
        return raw;
    }
    static void link(PlainNode* parent, PlainNode* child) {
        parent->children.push_back(child);
        child->parents.push_back(parent);
        child->object->incrementRefCount();
    }
    // Takes ownership of d when its identity is new; otherwise d serves only as a key and the node
    // already held gets the link. A non-null parent must have been added before, because the
    // result of its lookup is used unchecked.
    void add(TDependency* d, const TDependency* parent) {
        PlainNode* parentNode = nullptr;
        if (parent == nullptr) {
            // The reference stays valid through the insert below, which changes nodes and not
            // folders.
            PlainNode*& folder = folders[d->getFolderId()];
            if (folder == nullptr) folder = insert(new TExportDep(d->getFolderId(), 29, d->getFolderId(), 0));
            parentNode = folder;
        } else {
            parentNode = find(*parent);
        }
        PlainNode* node = find(*d);
        if (node == nullptr) {
            link(parentNode, insert(d));
            return;
        }
        // Repeating a link changes nothing, so the reference count is not raised twice for one
        // parent. The scan is short here, as buildPlain gives a record at most two parents.
        for (PlainNode* p : node->parents)
            if (p == parentNode) return;
        link(parentNode, node);
    }
    void removeAll(std::vector<TDependency*>& out) {
        std::unordered_set<PlainKey, PlainKeyHash> held;
        for (auto& [key, node] : nodes) {
            // Folder objects, type 29, were created by add and are freed here; the records go to
            // the caller, who must delete them.
            if (node->object->getObjectType() == 29 || !held.insert(key).second)
                delete node->object;
            else
                out.push_back(node->object);
        }
        // Drops the nodes whose objects have just been deleted or given away, so the destructor
        // finds nothing to free; folders would otherwise keep pointers to freed nodes.
        nodes.clear();
        folders.clear();
    }
};

std::unique_ptr<PlainGraph> buildPlain(const std::vector<Identity>& ids) {
    auto graph = std::make_unique<PlainGraph>();
    std::vector<TExportDep*> made(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        made[i] = new TExportDep(ids[i].folder, ids[i].type, ids[i].id, 1);
        const size_t inFolder = i % kPerFolder;
        graph->add(made[i], inFolder == 0 ? nullptr : made[i - 1]);
        if (inFolder >= 2) graph->add(made[i], made[i - 2]);
    }
    return graph;
}

// ---- the measures ----

void BM_Add(benchmark::State& state) {
    const auto ids = identities(static_cast<size_t>(state.range(0)));
    bench::Paired pair("graph add, " + bench::sizeName(ids.size()) + " records", 1.5);
    for (auto _ : state) {
        // Declared outside the two lambdas so that freeing the graphs is not part of either side's
        // work.
        std::unique_ptr<TDepGraph> graph;
        std::unique_ptr<PlainGraph> plain;
        pair.round([&] { graph = buildGraph(ids); }, [&] { plain = buildPlain(ids); });
        benchmark::DoNotOptimize(graph.get());
        benchmark::DoNotOptimize(plain.get());
    }
    pair.report(state);
}

void BM_Find(benchmark::State& state) {
    const auto ids = identities(static_cast<size_t>(state.range(0)));
    const auto graph = buildGraph(ids);
    const auto plain = buildPlain(ids);
    // Separate objects with the same identities, so a lookup has to match by identity and not by
    // address.
    std::vector<TExportDep> probes;
    probes.reserve(ids.size());
    for (const Identity& id : ids) probes.emplace_back(id.folder, id.type, id.id, 1);
    bench::Paired pair("graph find, " + bench::sizeName(ids.size()) + " records", 1.5);
    for (auto _ : state) {
        size_t found = 0, plainFound = 0;
        pair.round(
            [&] {
                for (const TExportDep& probe : probes) found += graph->findNode(&probe) != nullptr;
            },
            [&] {
                for (const TExportDep& probe : probes) plainFound += plain->find(probe) != nullptr;
            });
        // Using the counts also keeps the compiler from dropping the lookups.
        if (found != ids.size() || plainFound != ids.size()) state.SkipWithError("a record was not found");
    }
    pair.report(state);
}

void BM_RemoveAll(benchmark::State& state) {
    const auto ids = identities(static_cast<size_t>(state.range(0)));
    bench::Paired pair("graph removeAllObjects, " + bench::sizeName(ids.size()) + " records", 1.5);
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = buildGraph(ids);
        auto plain = buildPlain(ids);
        // Both receivers get their capacity up front, so growing them is not measured.
        RWTPtrOrderedVector<TDependency> out(ids.size());
        std::vector<TDependency*> plainOut;
        plainOut.reserve(ids.size());
        state.ResumeTiming();
        pair.round([&] { graph->removeAllObjects(&out, nullptr); }, [&] { plain->removeAll(plainOut); });
        state.PauseTiming();
        // Folders must not be among the results: 1000 records come with 10 folder nodes, yet
        // exactly 1000 objects are expected.
        if (out.entries() != ids.size() || plainOut.size() != ids.size())
            state.SkipWithError("the hand-over lost records");
        // The objects belong to this function after the hand-over and are deleted while the clock
        // is paused.
        out.clearAndDestroy();
        for (TDependency* d : plainOut) delete d;
        graph.reset();
        plain.reset();
        state.ResumeTiming();
    }
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_Add)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
// The million-record rows run only three rounds, as each round works on a thousand times the
// records of the smallest row.
BENCHMARK(BM_Add)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAll)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAll)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAll)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAll)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
