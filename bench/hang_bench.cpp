// The walks over a mapping's hang-detection graph on graphs of 1k and 10k nodes: whether the
// mapping can hang, the execution order of its qualifiers (concurrently and serially), and the
// dead zones of its pipelines. Shapes:
//   pairs   - two qualifiers into an unsorted joiner into a target, side by side; nothing hangs.
//   shared  - one qualifier into both sides of an unsorted joiner into a target; every one hangs.
//   nested  - joiners nested on their master side (each joiner's master is the previous joiner,
//             its detail a new qualifier) into one target: the deepest serial order there is.
//   diamond - (dead zones) a source and qualifier, then a chain of splits that meet again in an
//             expression, into a target: every branch lies in a dead zone.
// Each measure is paired with an anchor doing the same essential work on plain standard
// containers: leaf peeling by degree for the hang test, the source dependency walk with its
// successors, peers, input lists, levels and plan for the order, and a depth-first search with
// parent links and depths for the dead zones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/texecord.h"
#include "reposit/mappings/texecplan.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/mappings/thangdet.h"
#include "reposit/transformations/twidget.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

enum Shape { kPairs = 0, kShared = 1, kNested = 2, kDiamond = 3 };
const char* const kShapeNames[] = {"pairs", "shared", "nested", "diamond"};

// "<what>, <shape>, <n> nodes", so that each row of the table names its graph.
std::string measureName(const char* what, int64_t nodes, Shape shape) {
    return std::string(what) + ", " + kShapeNames[shape] + ", " +
           bench::sizeName(static_cast<size_t>(nodes)) + " nodes";
}
enum : uint32_t { kSource = 1, kTarget = 2, kQualifier = 3, kExpression = 5, kJoiner = 12 };

// One definition per kind, with the catalogue's attribute tree of its type, as a fetched
// definition has: the walks read the instances' attributes (a joiner's sorted input, say).
struct Definitions {
    std::unordered_map<uint32_t, std::unique_ptr<TRepWidget>> byType;
    TRepWidget* get(uint32_t type) {
        auto& def = byType[type];
        if (!def) {
            def = std::make_unique<TRepWidget>(u"def", type, type, 1);
            def->setAttributeTree(catalogueTree(type).release());
        }
        return def.get();
    }
};

// The instances of a shape, in the mapping that owns them, and the edges between them by index;
// the hang graph and the anchor's adjacency are both made from these.
struct Fixture {
    Fixture(size_t n, Shape shape) : mapping(std::make_unique<TLoaderMapping>(u"m", 1)) {
        switch (shape) {
            case kPairs:
                for (size_t made = 0; made + 4 <= n; made += 4) {
                    const uint32_t a = place<TDataSrcQualInstance>(kQualifier);
                    const uint32_t b = place<TDataSrcQualInstance>(kQualifier);
                    const uint32_t j = place<TJoinerInstance>(kJoiner);
                    edge(a, j), edge(b, j), edge(j, place<TTargetInstance>(kTarget));
                }
                break;
            case kShared:
                for (size_t made = 0; made + 3 <= n; made += 3) {
                    const uint32_t q = place<TDataSrcQualInstance>(kQualifier);
                    const uint32_t j = place<TJoinerInstance>(kJoiner);
                    edge(q, j), edge(q, j), edge(j, place<TTargetInstance>(kTarget));
                }
                break;
            case kNested: {
                uint32_t previous = place<TDataSrcQualInstance>(kQualifier);
                for (size_t made = 2; made + 2 <= n; made += 2) {
                    const uint32_t j = place<TJoinerInstance>(kJoiner);
                    edge(previous, j), edge(place<TDataSrcQualInstance>(kQualifier), j);
                    previous = j;
                }
                edge(previous, place<TTargetInstance>(kTarget));
                break;
            }
            case kDiamond: {
                const uint32_t s = place<TSourceInstance>(kSource);
                uint32_t previous = place<TDataSrcQualInstance>(kQualifier);
                edge(s, previous);
                for (size_t made = 3; made + 3 <= n; made += 3) {
                    const uint32_t a = place<TExpressionInstance>(kExpression);
                    const uint32_t b = place<TExpressionInstance>(kExpression);
                    const uint32_t m = place<TExpressionInstance>(kExpression);
                    edge(previous, a), edge(previous, b), edge(a, m), edge(b, m);
                    previous = m;
                }
                edge(previous, place<TTargetInstance>(kTarget));
                break;
            }
        }
        forward.resize(instances.size());
        back.resize(instances.size());
        for (const auto& [from, to] : edges) {
            forward[from].push_back(to);
            back[to].push_back(from);
        }
    }

    template <class K>
    uint32_t place(uint32_t type) {
        auto* instance = new K;
        instance->setWidget(defs.get(type));
        instance->setMapping(mapping.get());
        instance->setInstanceId(mapping->nextInstanceId());
        instance->setInstanceName(u"i");
        instance->setAttributes();
        if (auto* target = dynamic_cast<TTargetInstance*>(instance)) target->setTargetLoadOrder(1);
        mapping->m_widgetInstances.append(instance);
        instances.push_back(instance);
        types.push_back(type);
        return static_cast<uint32_t>(instances.size() - 1);
    }
    void edge(uint32_t from, uint32_t to) { edges.emplace_back(from, to); }

    // A new hang-detection graph; a joiner's first input is its master side.
    std::unique_ptr<TGraph> graph() const {
        auto g = std::make_unique<TGraph>(1);
        std::vector<TNode*> nodes;
        nodes.reserve(instances.size());
        for (TWidgetInstance* i : instances) {
            auto* node = new TNode(i, 0, 1);
            g->addNode(node);
            nodes.push_back(node);
        }
        for (const auto& [from, to] : edges) {
            nodes[from]->insertFedge(nodes[to]);
            nodes[to]->insertBedge(nodes[from]);
            if (types[to] == kJoiner && nodes[to]->getJoinerMasterNode() == nullptr)
                nodes[to]->setJoinerMasterNode(nodes[from]);
        }
        return g;
    }

    Definitions defs;
    std::unique_ptr<TLoaderMapping> mapping;
    std::vector<TWidgetInstance*> instances;
    std::vector<uint32_t> types;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::vector<std::vector<uint32_t>> forward, back;
};

// ---- anchors ----

// Strips every node with a single link, then every sink that does not block, until nothing
// changes; answers whether links remain.
bool plainCanHang(const Fixture& f) {
    const size_t n = f.forward.size();
    std::vector<uint32_t> in(n), out(n);
    std::vector<std::vector<uint32_t>> fw(f.forward), bw(f.back);
    for (size_t k = 0; k < n; ++k)
        in[k] = static_cast<uint32_t>(bw[k].size()), out[k] = static_cast<uint32_t>(fw[k].size());
    std::vector<uint8_t> gone(n, 0);
    std::vector<uint32_t> queue;
    auto removable = [&](uint32_t k) {
        const uint32_t links = in[k] + out[k];
        return !gone[k] && links != 0 && (links == 1 || (out[k] == 0 && f.types[k] != kJoiner));
    };
    for (uint32_t k = 0; k < n; ++k)
        if (removable(k)) queue.push_back(k);
    size_t left = f.edges.size();
    for (size_t head = 0; head < queue.size(); ++head) {
        const uint32_t k = queue[head];
        if (!removable(k)) continue;
        gone[k] = 1;
        for (uint32_t w : fw[k])
            if (!gone[w]) --in[w], --left, queue.push_back(w);
        for (uint32_t w : bw[k])
            if (!gone[w]) --out[w], --left, queue.push_back(w);
    }
    // A sink joiner fed twice by one node keeps its links.
    return left != 0;
}

// The execution order on plain containers, with the same result the library keeps: a node per
// qualifier with its successors and its peers (each once, in the order first met), the inputs of
// each joiner, the levels, and the plan. Concurrently, the inputs of nested joiners are all peers
// of each other: that result is quadratic in the nodes, and so is the anchor.
struct PlainOrder {
    const Fixture& f;
    int serial;
    std::vector<int32_t> nodeOf;      // fixture index → node, -1 for none
    std::vector<uint32_t> qualifier;  // node → fixture index; node 0 is the root
    std::vector<std::vector<uint32_t>> successors, peers;
    std::unordered_set<uint64_t> successorPairs, peerPairs;
    std::vector<std::vector<std::vector<uint32_t>>> records;
    std::unordered_set<uint32_t> recorded;
    std::vector<int32_t> level;
    std::vector<uint8_t> visiting;
    int32_t maximum = -1;
    std::vector<std::vector<uint32_t>> plan;  // qualifiers by level, from level 1

    PlainOrder(const Fixture& fixture, int serialMode)
        : f(fixture),
          serial(serialMode),
          nodeOf(fixture.types.size(), -1),
          qualifier(1, 0),
          successors(1),
          peers(1) {}

    static uint64_t key(uint32_t a, uint32_t b) { return (uint64_t(a) << 32) | b; }

    uint32_t node(uint32_t q) {
        if (nodeOf[q] < 0) {
            nodeOf[q] = static_cast<int32_t>(qualifier.size());
            qualifier.push_back(q);
            successors.emplace_back();
            peers.emplace_back();
        }
        return static_cast<uint32_t>(nodeOf[q]);
    }
    std::vector<uint32_t> instances(const std::vector<uint32_t>& nodes) const {
        std::vector<uint32_t> out;
        out.reserve(nodes.size());
        for (uint32_t n : nodes) out.push_back(qualifier[n]);
        return out;
    }

    std::vector<uint32_t> visit(uint32_t v, const std::vector<uint32_t>& parents) {
        const uint32_t type = f.types[v];
        const auto& inputs = f.back[v];
        if (type == kQualifier) {
            const uint32_t n = node(v);
            for (uint32_t p : parents)
                if (successorPairs.insert(key(p, n)).second) successors[p].push_back(n);
            return {n};
        }
        if (type == kTarget) {
            for (uint32_t w : inputs) visit(w, {0});
            return {};
        }
        if (type != kJoiner) return {};
        if (serial) {
            const std::vector<uint32_t> masters = visit(inputs[0], parents);
            std::vector<uint32_t> details = visit(inputs[1], masters);
            if (recorded.insert(v).second) records.push_back({instances(masters), instances(details)});
            return details;
        }
        std::vector<uint32_t> gathered;
        std::vector<size_t> starts;
        std::unordered_set<uint32_t> seen;
        for (uint32_t w : inputs) {
            starts.push_back(gathered.size());
            for (uint32_t n : visit(w, parents))
                if (seen.insert(n).second) gathered.push_back(n);
        }
        starts.push_back(gathered.size());
        // Each input's nodes are peers among themselves already: only nodes of different inputs
        // are paired.
        auto pair = [&](uint32_t a, uint32_t b) {
            if (peerPairs.insert(key(a, b)).second) peers[a].push_back(b);
        };
        for (size_t s = 0; s + 1 < starts.size(); ++s)
            for (size_t i = starts[s]; i < starts[s + 1]; ++i) {
                for (size_t k = 0; k < starts[s]; ++k) pair(gathered[i], gathered[k]);
                for (size_t k = starts[s + 1]; k < gathered.size(); ++k) pair(gathered[i], gathered[k]);
            }
        if (recorded.insert(v).second) records.push_back({instances(gathered)});
        return gathered;
    }

    int assign(uint32_t n, int32_t at, bool followPeers) {
        if (visiting[n]) return -1;
        visiting[n] = 1;
        maximum = std::max(maximum, at);
        int result = 0;
        if (level[n] < at) {
            level[n] = at;
            for (uint32_t s : successors[n])
                if ((result = assign(s, at + 1, true)) != 0) break;
        }
        if (result == 0 && followPeers)
            for (uint32_t p : peers[n])
                if ((result = assign(p, level[n], false)) != 0) break;
        visiting[n] = 0;
        return result;
    }

    // The plan's widest level, or 0 when there is none.
    size_t run() {
        for (uint32_t k = 0; k < f.types.size(); ++k)
            if (f.types[k] == kTarget) visit(k, {0});
        level.assign(qualifier.size(), -1);
        visiting.assign(qualifier.size(), 0);
        if (assign(0, 0, true) != 0) return 0;
        plan.assign(static_cast<size_t>(std::max(maximum, 0)), {});
        for (size_t n = 1; n < qualifier.size(); ++n)
            plan[static_cast<size_t>(level[n] - 1)].push_back(qualifier[n]);
        if (serial) {
            for (const auto& p : peers)
                if (!p.empty()) return 0;
            std::vector<std::vector<uint32_t>> one(qualifier.size());
            size_t next = 0;
            for (const auto& at : plan)
                for (uint32_t q : at) one[next++].push_back(q);
            plan.swap(one);
        }
        size_t widest = 0;
        for (const auto& at : plan) widest = std::max(widest, at.size());
        return widest;
    }
};

// Paths from the qualifiers with parent links and depths; where a node is reached again, both
// branches back to the split are marked.
size_t plainDeadZones(const Fixture& f, std::vector<uint8_t>& dead) {
    const size_t n = f.forward.size();
    std::vector<int32_t> parent(n, -1), depth(n, -1);
    dead.assign(n, 0);
    std::vector<std::pair<uint32_t, int32_t>> stack;
    for (uint32_t q = 0; q < n; ++q) {
        if (f.types[q] != kQualifier) continue;
        stack.emplace_back(q, -1);
        while (!stack.empty()) {
            const auto [v, from] = stack.back();
            stack.pop_back();
            if (depth[v] < 0) {
                parent[v] = from;
                depth[v] = from < 0 ? 0 : depth[from] + 1;
                for (size_t i = f.forward[v].size(); i-- > 0;)
                    stack.emplace_back(f.forward[v][i], static_cast<int32_t>(v));
                continue;
            }
            int32_t a = parent[v], b = from;
            int32_t x = a, y = b;
            while (depth[x] > depth[y]) x = parent[x];
            while (depth[y] > depth[x]) y = parent[y];
            while (x != y) x = parent[x], y = parent[y];
            for (int32_t c : {a, b})
                for (; c != x; c = parent[c]) dead[c] = 1;
        }
    }
    size_t marked = 0;
    for (uint8_t d : dead) marked += d;
    return marked;
}

// ---- measures ----

void BM_HangDetection(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    bench::Paired pair(measureName("hang detection", state.range(0), static_cast<Shape>(state.range(1))),
                       4.0);
    int a = 0;
    bool b = false;
    for (auto _ : state) {
        std::unique_ptr<TGraph> graph = f.graph();
        THangDetection detection;
        pair.round([&] { a = detection.canMappingHang(graph.get(), nullptr); }, [&] { b = plainCanHang(f); });
        if ((a == 1) != b) state.SkipWithError("the hang test and the anchor disagree");
    }
    benchmark::DoNotOptimize(a);
    pair.report(state);
}

void BM_ExecutionOrder(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    const int serial = static_cast<int>(state.range(2));
    std::unique_ptr<TGraph> graph = f.graph();
    bench::Paired pair(measureName(serial ? "execution order, serial" : "execution order, concurrent",
                                   state.range(0), static_cast<Shape>(state.range(1))),
                       4.0);
    int valid = 0;
    size_t widest = 0, anchorWidest = 0;
    for (auto _ : state) {
        TExecutionOrder order(serial);
        std::unique_ptr<PlainOrder> plain;
        pair.round(
            [&] {
                order.buildAllExecutionPlans(graph.get(), 1);
                valid += order.isValid(nullptr);
            },
            [&] {
                plain = std::make_unique<PlainOrder>(f, serial);
                anchorWidest = plain->run();
            });
        // Both sides keep their results until the round is over, and free them untimed.
        TExecutionPlan* plan = nullptr;
        widest = 0;
        if (order.getExecutionPlanForTLOG(0, plan) == 0)
            for (uint32_t i = 0; i < plan->getMaxLevels(); ++i) {
                std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> at(plan->getInstancesAtLevel(i));
                if (at) widest = std::max(widest, at->entries());
            }
    }
    if (valid == 0) state.SkipWithError("no execution plan");
    if (widest != anchorWidest) state.SkipWithError("the plan and the anchor's disagree");
    pair.report(state);
}

void BM_DeadZones(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), kDiamond);
    bench::Paired pair(measureName("dead zones", state.range(0), kDiamond), 4.0);
    std::vector<uint8_t> dead;
    size_t project = 0, anchor = 0;
    for (auto _ : state) {
        // The walk leaves its paths in the nodes, as the mapping's fresh graph expects.
        std::unique_ptr<TGraph> graph = f.graph();
        RWTValOrderedVector<TNode*> out;
        pair.round([&] { graph->getDeadZoneNodes(out); }, [&] { anchor = plainDeadZones(f, dead); });
        project = out.entries();
    }
    if (project != anchor) state.SkipWithError("the dead zones and the anchor disagree");
    pair.report(state);
}

// The hang test's instructions grow with the nodes (one look-up of a joiner's join algorithm in
// its instance's attribute tree per joiner and pass); its time grows faster once the instances'
// attribute trees no longer fit in the cache, most of all in the shared shape, where every joiner
// stays blocked and is looked up on every pass.
void hangSizes(benchmark::internal::Benchmark* b) {
    for (int shape : {kPairs, kShared, kNested})
        for (int n : {1000, 10000}) b->Args({n, shape});
    b->ArgNames({"nodes", "shape"})->Iterations(9)->Unit(benchmark::kMillisecond);
}

// Concurrently, every qualifier under nested joiners starts together with every other: the
// peers alone, and the input lists of the joiners, are quadratic in that shape, on both sides, so
// it runs at 1k and 2k only.
void orderSizes(benchmark::internal::Benchmark* b) {
    for (int serial : {0, 1})
        for (int shape : {kPairs, kNested})
            for (int n : {1000, 2000, 10000})
                if (n == 2000 ? !serial && shape == kNested : serial || shape != kNested || n == 1000)
                    b->Args({n, shape, serial});
    b->ArgNames({"nodes", "shape", "serial"})->Iterations(9)->Unit(benchmark::kMillisecond);
}

void deadSizes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000}) b->Args({n});
    b->ArgNames({"nodes"})->Iterations(9)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HangDetection)->Apply(hangSizes);
BENCHMARK(BM_ExecutionOrder)->Apply(orderSizes);
BENCHMARK(BM_DeadZones)->Apply(deadSizes);

}  // namespace
