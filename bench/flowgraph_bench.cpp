// The link graph of a workflow on 1k, 10k and 100k task instances: each instance linked to the
// next two, as a long chain of decisions and sessions. Building the graph, the cycle check, the
// downstream walk from the first instance, and the topological sort. Each is paired with an
// anchor that does the same essential work on plain standard containers: integer adjacency lists
// found through a hash map from instance to index, a three-colour depth-first search, a
// breadth-first search, and Kahn's sort taking the earliest free node from a min-heap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tflowgph.h"

namespace {

// The instances, made once per size: they only stand for nodes.
const std::vector<std::unique_ptr<TTaskInstance>>& instances(size_t n) {
    // Kept until the process ends, because the graphs refer to the instances by raw pointer. A
    // reference to one size's list stays valid when another size is added, since unordered_map
    // does not move its elements on a rehash.
    static std::unordered_map<size_t, std::vector<std::unique_ptr<TTaskInstance>>> made;
    auto& list = made[n];
    if (list.empty()) {
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            auto instance = std::make_unique<TTaskInstance>();
            instance->setObjectId(static_cast<uint32_t>(i + 1));
            // Types alternate, 59 at even positions and 68 at odd ones, so the downstream
            // benchmark, which asks for 68, has to filter out half of the instances.
            instance->setObjectType(i % 2 == 0 ? 59u : 68u);
            list.push_back(std::move(instance));
        }
    }
    return list;
}

// Adds every node before any edge, then links each instance to the next two. For n of at least 2
// that makes 2n - 3 edges, so 1,000 instances give 1,997.
std::unique_ptr<TFlowGraph> buildGraph(const std::vector<std::unique_ptr<TTaskInstance>>& list) {
    auto graph = std::make_unique<TFlowGraph>();
    for (const auto& instance : list) graph->addNode(new TWorkflowNode(instance.get()));
    // Written as i + 1 < size because size() - 1 would wrap round to a huge value for an empty
    // list.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        graph->insertEdge(list[i].get(), list[i + 1].get());
        if (i + 2 < list.size()) graph->insertEdge(list[i].get(), list[i + 2].get());
    }
    return graph;
}

// ---- the anchor ----

struct PlainGraph {
    // Maps an instance to its position in nodes. The same position selects its entries in
    // successors and predecessors, so addNode must extend all of them together.
    std::unordered_map<const TTaskInstance*, size_t> index;
    std::vector<const TTaskInstance*> nodes;
    std::vector<std::vector<size_t>> successors, predecessors;

    // Each instance must be added once only: emplace keeps the first position, so a second call
    // would append a node that no look-up can reach.
    void addNode(const TTaskInstance* instance) {
        index.emplace(instance, nodes.size());
        nodes.push_back(instance);
        successors.emplace_back();
        predecessors.emplace_back();
    }
    // Both instances must have been added already, since at() throws for an unknown one. A
    // repeated edge is ignored, and the scan for it stays short because a node here has at most
    // two successors.
    void addEdge(const TTaskInstance* from, const TTaskInstance* to) {
        const size_t a = index.at(from), b = index.at(to);
        for (size_t s : successors[a])
            if (s == b) return;
        // Both directions are recorded together because sort takes its starting counts from
        // predecessors and lowers them through successors.
        successors[a].push_back(b);
        predecessors[b].push_back(a);
    }
    // Colour 0 is unvisited, 1 is on the current path and 2 is finished; an edge to a node of
    // colour 1 closes a cycle, a self-link included. The stack is explicit because the walk
    // follows the chain to its end, and recursion would go 100,000 calls deep at the largest size.
    bool hasCycle() const {
        std::vector<unsigned char> colour(nodes.size(), 0);
        std::vector<std::pair<size_t, size_t>> stack;
        for (size_t root = 0; root < nodes.size(); ++root) {
            if (colour[root] != 0) continue;
            stack.push_back({root, 0});
            colour[root] = 1;
            while (!stack.empty()) {
                // These are references into the stack, and push_back below may move its storage.
                // The position is therefore advanced before the push, and neither reference is
                // used after it.
                auto& [node, next] = stack.back();
                if (next < successors[node].size()) {
                    const size_t s = successors[node][next++];
                    if (colour[s] == 1) return true;
                    if (colour[s] == 0) {
                        colour[s] = 1;
                        stack.push_back({s, 0});
                    }
                } else {
                    // Finished nodes may be met again without meaning a cycle. With links 0→1, 0→2
                    // and 1→2, node 2 is finished by way of 1 before 0 tries its own link to it.
                    colour[node] = 2;
                    stack.pop_back();
                }
            }
        }
        return false;
    }
    // Collects the nodes of the given type reachable from start, nearest first. The start itself
    // is never reported, whatever its type.
    void downstream(const TTaskInstance* start, uint32_t type, std::vector<const TTaskInstance*>& out) const {
        out.clear();
        std::vector<bool> seen(nodes.size(), false);
        std::queue<size_t> queue;
        const size_t first = index.at(start);
        seen[first] = true;
        queue.push(first);
        while (!queue.empty()) {
            const size_t node = queue.front();
            queue.pop();
            for (size_t s : successors[node]) {
                if (seen[s]) continue;
                // Marked when queued rather than when taken out, so a node reached over two links
                // enters the queue once.
                seen[s] = true;
                queue.push(s);
                // The type decides only what is reported; the walk still continues through nodes
                // of other types.
                if (nodes[s]->getObjectType() == type) out.push_back(nodes[s]);
            }
        }
    }
    // Returns how many nodes were placed, which is less than the node count when a cycle keeps
    // some waiting. On the benchmark's chain, taking 0 lowers node 1 from 1 to 0 and node 2 from 2
    // to 1; taking 1 then frees 2. One node is free at a time, so the order is 0, 1, 2 and so on.
    size_t sort(std::vector<size_t>& out) const {
        out.clear();
        std::vector<size_t> waiting(nodes.size());
        std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> free;
        for (size_t i = 0; i < nodes.size(); ++i)
            if ((waiting[i] = predecessors[i].size()) == 0) free.push(i);
        while (!free.empty()) {
            const size_t node = free.top();
            free.pop();
            out.push_back(node);
            for (size_t s : successors[node])
                if (--waiting[s] == 0) free.push(s);
        }
        return out.size();
    }
};

// Adds nodes and edges in the same order as buildGraph, so both sides hold the same graph.
std::unique_ptr<PlainGraph> buildPlain(const std::vector<std::unique_ptr<TTaskInstance>>& list) {
    auto graph = std::make_unique<PlainGraph>();
    for (const auto& instance : list) graph->addNode(instance.get());
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        graph->addEdge(list[i].get(), list[i + 1].get());
        if (i + 2 < list.size()) graph->addEdge(list[i].get(), list[i + 2].get());
    }
    return graph;
}

// ---- the measures ----

void BM_Build(benchmark::State& state) {
    const auto& list = instances(static_cast<size_t>(state.range(0)));
    bench::Paired pair("link graph build, " + bench::sizeName(list.size()) + " instances", 2.0);
    for (auto _ : state) {
        // Declared outside the timed lambdas, so both graphs are destroyed after the round and
        // only building is measured.
        std::unique_ptr<TFlowGraph> graph;
        std::unique_ptr<PlainGraph> plain;
        pair.round([&] { graph = buildGraph(list); }, [&] { plain = buildPlain(list); });
        benchmark::DoNotOptimize(graph->entries() + plain->nodes.size());
    }
    pair.report(state);
}

void BM_HasCycle(benchmark::State& state) {
    const auto& list = instances(static_cast<size_t>(state.range(0)));
    auto graph = buildGraph(list);
    auto plain = buildPlain(list);
    bench::Paired pair("hasCycle, " + bench::sizeName(list.size()) + " instances", 2.0);
    for (auto _ : state) {
        // Both results start at the wrong answer, so a side that failed to set its result would be
        // caught by the check below.
        int found = -1;
        bool plainFound = true;
        pair.round(
            [&] {
                // The same graph serves every round, so it is reset inside the timed work. The
                // anchor has a matching cost, as it makes a new colour array on each call.
                graph->reset();
                found = graph->hasCycle();
            },
            [&] { plainFound = plain->hasCycle(); });
        // Every link leads to a later instance, so both sides must report no cycle.
        if (found != 0 || plainFound) state.SkipWithError("a cycle where there is none");
    }
    pair.report(state);
}

void BM_Downstream(benchmark::State& state) {
    const auto& list = instances(static_cast<size_t>(state.range(0)));
    auto graph = buildGraph(list);
    auto plain = buildPlain(list);
    bench::Paired pair("downstream walk, " + bench::sizeName(list.size()) + " instances", 2.0);
    std::vector<TTaskInstance*> out;
    std::vector<const TTaskInstance*> plainOut;
    for (auto _ : state) {
        pair.round([&] { graph->getNodesDownstream(list[0].get(), 68, out); },
                   [&] { plain->downstream(list[0].get(), 68, plainOut); });
        // Only the counts are compared, outside the timed work. For 1,000 instances the anchor
        // finds 500, the odd positions.
        if (out.size() != plainOut.size()) state.SkipWithError("the walks disagree");
    }
    pair.report(state);
}

void BM_Sort(benchmark::State& state) {
    const auto& list = instances(static_cast<size_t>(state.range(0)));
    auto graph = buildGraph(list);
    auto plain = buildPlain(list);
    bench::Paired pair("topological sort, " + bench::sizeName(list.size()) + " instances", 2.0);
    std::vector<size_t> order;
    for (auto _ : state) {
        int sorted = 0;
        pair.round([&] { sorted = graph->topologicalSort(); }, [&] { plain->sort(order); });
        // Checks that the sort returned 1 and placed as many nodes as the anchor did; the two
        // orders themselves are not compared.
        if (sorted != 1 || graph->getSortedNodes().entries() != order.size())
            state.SkipWithError("the sorts disagree");
    }
    pair.report(state);
}

}  // namespace

// Larger graphs get fewer rounds, 30, 15 and then 7, to bound the running time.
BENCHMARK(BM_Build)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasCycle)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasCycle)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasCycle)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downstream)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downstream)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downstream)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
