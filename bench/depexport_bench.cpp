// Export graphs of 1k, 10k and 100k records shaped like exports: folders of 100 records, where 50
// mappings each use two of 20 shared sources and one of 30 targets. Measured: the dispatcher
// numbers (calculateIndexesForExportDispatcher), writing the graph to an archive and reading it
// back, and the text dump. Each is paired with an anchor doing the same essential work over plain
// standard containers: a depth-first walk with a hash set of visited nodes, a flat encoding of the
// records and links into a byte vector and back, and the same lines formatted into one string.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "tests/reposit/primitives/depobj_host.h"

namespace {

// Builds the same made-up export twice, as a TDepGraph and as a PlainGraph, from one list of
// Planned records, and runs an operation on both inside each pair.round. exportShape lays out the
// list, buildGraph and buildPlain turn it into linked nodes, and the plain functions then mirror
// the graph's own calls. The index measure builds fresh graphs for each round because plainIndexes
// adds to sums kept in the nodes; the archive and dump measures build once and share the graphs
// between rounds. Those two also check that each side produced something, so an empty result is
// reported as an error instead of a fast time.
constexpr uint32_t kPerFolder = 100;

// One record of the shape and the records it uses (indices into the same list).
struct Planned {
    uint32_t folder, type, id;
    std::vector<uint32_t> uses;
};

std::vector<Planned> exportShape(size_t n) {
    std::vector<Planned> out;
    out.reserve(n);
    for (uint32_t base = 0; base < n; base += kPerFolder) {
        const uint32_t folder = 1 + base / kPerFolder;
        // The second test cuts the last folder short when n is not a multiple of 100: n = 130
        // gives folder 2 only 30 records, none of them a mapping.
        for (uint32_t k = 0; k < kPerFolder && base + k < n; ++k) {
            // Ids run on across folders and are the list index plus one, while uses holds indices:
            // index 104 is the record with id 105 in folder 2.
            const uint32_t id = base + k + 1;
            if (k < 20) {
                out.push_back({folder, 1, id, {}});
            } else if (k < 50) {
                out.push_back({folder, 2, id, {}});
            } else {
                // The modulo wraps the 50 mappings over the sources and targets. With base 100, k
                // = 73 gives m = 23 and the indices 103, 104 and 143. The two sources are
                // neighbours modulo 20, so a mapping does not name one source twice.
                const uint32_t m = k - 50;
                out.push_back({folder, 21, id, {base + m % 20, base + (m + 1) % 20, base + 20 + m % 30}});
            }
        }
    }
    return out;
}

// Aborts the process as soon as an addObject returns nonzero, since a partly built graph would be
// compared with a complete plain one.
std::unique_ptr<TDepGraph> buildGraph(const std::vector<Planned>& plan) {
    auto graph = std::make_unique<TDepGraph>();
    std::vector<TExportDep*> made(plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        made[i] = new TExportDep(plan[i].folder, plan[i].type, plan[i].id, 1);
        made[i]->setObjectName(QvUString(u"object_") + QvUString(std::to_string(i).c_str()));
    }
    // Mappings first below their folders, then what they use below them.
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].type == 21 && graph->addObject(made[i], nullptr) != 0) std::abort();
    // Marks sources and targets already added through some mapping. Mappings are never marked,
    // which is why the last loop tests the type as well.
    std::vector<bool> placed(plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        for (uint32_t used : plan[i].uses) {
            // A shared record is added once, by the first mapping that uses it. Later mappings
            // look up the object the graph holds and pass that, so the call adds a further parent
            // to it.
            if (placed[used]) {
                if (graph->addObject(graph->findObject(made[used]), made[i]) != 0) std::abort();
            } else {
                if (graph->addObject(made[used], made[i]) != 0) std::abort();
                placed[used] = true;
            }
        }
    }
    // Catches records that no mapping uses. A full folder has none, as its 50 mappings reach all
    // 20 sources and 30 targets, but a plan of 30 records has no mappings and all of them are
    // added here.
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].type != 21 && !placed[i] && graph->addObject(made[i], nullptr) != 0) std::abort();
    graph->clearNewNodes();
    return graph;
}

// ---- the anchor ----

struct PlainNode {
    // refCount is the number of parents linked to the node; buildPlain counts it up link by link,
    // and plainRead takes it from the bytes.
    uint32_t folder, type, id, refCount = 0;
    std::u16string name;
    // Borrowed pointers in both directions; the nodes belong to PlainGraph::nodes.
    std::vector<PlainNode*> children, parents;
    // Running sums that plainIndexes fills. plainWrite leaves them out, so they are zero in a
    // graph read back.
    uint32_t fetch = 0, del = 0;
};

struct PlainGraph {
    // Owns records and folder nodes alike. The unique_ptr keeps each node at a fixed address while
    // the vector grows, which the raw links rely on.
    std::vector<std::unique_ptr<PlainNode>> nodes;
    // The roots from which plainIndexes and plainDump start, borrowed from nodes.
    std::vector<PlainNode*> folders;
};

std::unique_ptr<PlainGraph> buildPlain(const std::vector<Planned>& plan) {
    auto graph = std::make_unique<PlainGraph>();
    std::unordered_map<uint32_t, PlainNode*> folders;
    for (size_t i = 0; i < plan.size(); ++i) {
        auto node = std::make_unique<PlainNode>();
        node->folder = plan[i].folder;
        node->type = plan[i].type;
        node->id = plan[i].id;
        node->name = u"object_" + std::u16string(std::to_string(i).begin(), std::to_string(i).end());
        graph->nodes.push_back(std::move(node));
    }
    // Sets both directions and the count together, so refCount stays equal to parents.size().
    auto link = [](PlainNode* parent, PlainNode* child) {
        parent->children.push_back(child);
        child->parents.push_back(parent);
        ++child->refCount;
    };
    // Runs to plan.size(), not nodes.size(): folder nodes are appended behind the records during
    // this loop, so the first plan.size() nodes keep the plan's indices and uses can address them
    // directly.
    for (size_t i = 0; i < plan.size(); ++i) {
        PlainNode* node = graph->nodes[i].get();
        if (node->type == 21) {
            // A reference into the map: a new key starts as null, and assigning through it below
            // records the folder node for the later mappings of that folder.
            PlainNode*& folder = folders[node->folder];
            if (folder == nullptr) {
                graph->nodes.push_back(std::make_unique<PlainNode>());
                folder = graph->nodes.back().get();
                folder->type = 29;
                folder->id = node->folder;
                graph->folders.push_back(folder);
            }
            link(folder, node);
        }
        for (uint32_t used : plan[i].uses) link(node, graph->nodes[used].get());
    }
    return graph;
}

// Post-order sums over each folder's nodes, each node once.
void plainIndexes(PlainGraph& graph) {
    std::unordered_set<PlainNode*> visited;
    struct Frame {
        PlainNode* node;
        size_t next;
    };
    // Sums are added to whatever the nodes already hold, so a graph gives correct totals only on
    // its first run. For a full folder the folder node ends with fetch 201, one for itself and 4
    // for each of 50 mappings.
    for (PlainNode* folder : graph.folders) {
        visited.clear();
        std::vector<Frame> stack{{folder, 0}};
        visited.insert(folder);
        while (!stack.empty()) {
            // Valid only until the stack changes: a push may move the frames, so the loop goes
            // straight back and takes the reference again.
            Frame& top = stack.back();
            if (top.next < top.node->children.size()) {
                PlainNode* child = top.node->children[top.next++];
                if (visited.insert(child).second) stack.push_back({child, 0});
                continue;
            }
            // Copied out because pop_back ends the life of the frame that top refers to.
            PlainNode* node = top.node;
            stack.pop_back();
            // All children have finished by now, so their sums are final. A shared child is walked
            // once but added to every parent that lists it.
            for (PlainNode* child : node->children) {
                node->fetch += child->fetch;
                node->del += child->del;
            }
            ++node->fetch;
            // Counts nodes with at most one parent. In a full folder these are the folder, its 50
            // mappings and the 10 targets used by a single mapping, so the folder's del becomes
            // 61.
            if (node->refCount <= 1) ++node->del;
        }
    }
}

// Stores the value in the machine's own byte order; get32 reads it back in the same process.
void put32(std::vector<char>& out, uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// Copies the bytes because the offset need not be aligned to 4. Past the end it returns 0 and
// still advances, so at can exceed the size.
uint32_t get32(const std::vector<char>& in, size_t& at) {
    uint32_t v = 0;
    if (at + 4 <= in.size()) std::memcpy(&v, in.data() + at, 4);
    at += 4;
    return v;
}

// Records, then for each node the indices of its children.
std::vector<char> plainWrite(const PlainGraph& graph) {
    std::vector<char> out;
    std::unordered_map<const PlainNode*, uint32_t> index;
    put32(out, static_cast<uint32_t>(graph.nodes.size()));
    for (const auto& node : graph.nodes) {
        // The size is taken before the insertion, so the nodes are numbered 0, 1, 2 in the order
        // they are written, which is the order plainRead recreates.
        index.emplace(node.get(), static_cast<uint32_t>(index.size()));
        for (uint32_t v : {node->folder, node->type, node->id, node->refCount}) put32(out, v);
        // Counts char16_t units, not bytes: a name of 8 units is followed by 16 bytes.
        put32(out, static_cast<uint32_t>(node->name.size()));
        const char* bytes = reinterpret_cast<const char*>(node->name.data());
        out.insert(out.end(), bytes, bytes + 2 * node->name.size());
    }
    // Links need a second pass, since a child's index is known only once all nodes have been
    // numbered.
    for (const auto& node : graph.nodes) {
        put32(out, static_cast<uint32_t>(node->children.size()));
        for (const PlainNode* child : node->children) put32(out, index.at(child));
    }
    return out;
}

std::unique_ptr<PlainGraph> plainRead(const std::vector<char>& in) {
    auto graph = std::make_unique<PlainGraph>();
    size_t at = 0;
    const uint32_t n = get32(in, at);
    for (uint32_t i = 0; i < n && at < in.size(); ++i) {
        auto node = std::make_unique<PlainNode>();
        node->folder = get32(in, at);
        node->type = get32(in, at);
        node->id = get32(in, at);
        // The stored count is final, so the linking loop below must not increment it again.
        node->refCount = get32(in, at);
        const uint32_t len = get32(in, at);
        node->name.assign(reinterpret_cast<const char16_t*>(in.data() + at), len);
        at += 2 * len;
        if (node->type == 29) graph->folders.push_back(node.get());
        graph->nodes.push_back(std::move(node));
    }
    // Starts after all records exist, because a child index may point forwards or backwards. Only
    // children are stored; the parents are rebuilt from them, in the order of the writing nodes.
    for (auto& node : graph->nodes) {
        const uint32_t children = get32(in, at);
        for (uint32_t c = 0; c < children; ++c) {
            PlainNode* child = graph->nodes[get32(in, at)].get();
            node->children.push_back(child);
            child->parents.push_back(node.get());
        }
    }
    return graph;
}

// The same lines as the graph's dump, each node in full once.
QvUString plainDump(const PlainGraph& graph) {
    QvUString out;
    std::unordered_set<const PlainNode*> shown;
    auto line = [&out](const PlainNode* node, uint32_t indent) {
        QvUString text;
        text.sprint(u"Child Node: %s (reference count: %d)\n", node->name.c_str(),
                    static_cast<int>(node->refCount));
        out += QvUString(indent, u' ') + text;
        text.sprint(u"folderId: %d\tobjectId: %d\tobject type: %d\tversion number: %d\tis reusable: No\n",
                    static_cast<int>(node->folder), static_cast<int>(node->id), static_cast<int>(node->type),
                    1);
        out += QvUString(indent, u' ') + text;
    };
    for (const PlainNode* folder : graph.folders) {
        std::vector<std::pair<const PlainNode*, uint32_t>> stack;
        // Pushed in reverse so that the first child is popped, and printed, first.
        for (auto it = folder->children.rbegin(); it != folder->children.rend(); ++it)
            stack.push_back({*it, 8});
        while (!stack.empty()) {
            auto [node, indent] = stack.back();
            stack.pop_back();
            line(node, indent);
            // Tested after the node's own lines are written: a source used by five mappings
            // appears five times, but its parents and children follow only the first time.
            if (!shown.insert(node).second) continue;
            for (const PlainNode* parent : node->parents) line(parent, indent);
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back({*it, indent + 4});
        }
    }
    return out;
}

// The reader reads the writer's own buffer, as the anchor reads the vector it wrote: a copy of the
// bytes in between would be the benchmark's work, not the archive's.
std::unique_ptr<QvBufferArchive> writeGraph(const TDepGraph& graph) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(1 << 20, 0));
    if (w->writeRootObject(&graph) != 0) std::abort();  // a graph it cannot write measures nothing
    return w;
}

// ---- the measures ----

void BM_Indexes(benchmark::State& state) {
    const auto plan = exportShape(static_cast<size_t>(state.range(0)));
    bench::Paired pair("export indexes, " + bench::sizeName(plan.size()) + " records", 2.0);
    for (auto _ : state) {
        // Building and freeing the graphs stays outside the benchmark's clock.
        state.PauseTiming();
        auto graph = buildGraph(plan);
        auto plain = buildPlain(plan);
        state.ResumeTiming();
        pair.round([&] { graph->calculateIndexesForExportDispatcher(); }, [&] { plainIndexes(*plain); });
        state.PauseTiming();
        graph.reset();
        plain.reset();
        state.ResumeTiming();
    }
    pair.report(state);
}

void BM_ArchiveWriteRead(benchmark::State& state) {
    const auto plan = exportShape(static_cast<size_t>(state.range(0)));
    const auto graph = buildGraph(plan);
    const auto plain = buildPlain(plan);
    bench::Paired pair("export graph archive, " + bench::sizeName(plan.size()) + " records", 2.0);
    for (auto _ : state) {
        size_t nodes = 0, plainNodes = 0;
        pair.round(
            [&] {
                // Declared before the reader, so the buffer is still there until the reader and
                // the graph read from it are destroyed. Both sides free their read-back graph
                // inside the timed call.
                const std::unique_ptr<QvBufferArchive> w = writeGraph(*graph);
                QvBufferArchive r(w->getBuffer(), w->getSize());
                std::unique_ptr<TObject> back(r.readRootObject());
                // Tells only whether a root object came back, not how many nodes it has.
                nodes = back != nullptr ? 1 : 0;
            },
            [&] {
                const std::vector<char> bytes = plainWrite(*plain);
                plainNodes = plainRead(bytes)->nodes.size();
            });
        if (nodes != 1 || plainNodes == 0) state.SkipWithError("a graph did not read back");
    }
    pair.report(state);
}

void BM_Dump(benchmark::State& state) {
    const auto plan = exportShape(static_cast<size_t>(state.range(0)));
    const auto graph = buildGraph(plan);
    const auto plain = buildPlain(plan);
    // The reference host's repository, knowing the types the records show.
    deptest::TypedRepository repository;
    repository.setRepName(u"BENCH");
    bench::Paired pair("export graph dump, " + bench::sizeName(plan.size()) + " records", 2.0);
    for (auto _ : state) {
        size_t length = 0, plainLength = 0;
        pair.round(
            [&] {
                zostrstream out(1, 1 << 20);
                graph->outputDepContainer(&out, &repository);
                length = out.str().length();
            },
            [&] { plainLength = plainDump(*plain).length(); });
        if (length == 0 || plainLength == 0) state.SkipWithError("nothing was written");
    }
    pair.report(state);
}

}  // namespace

// A fixed iteration count replaces the library's own choice by running time; it falls as the input
// grows, from 30 at 1k records to 7 at 100k.
BENCHMARK(BM_Indexes)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indexes)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Indexes)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveWriteRead)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveWriteRead)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveWriteRead)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveWriteRead)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dump)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
