// The mapping graph on mappings of 1k, 10k and 100k instances, in two shapes: chains (source,
// qualifier, seven expressions, target) and fans (one qualifier feeding 49 targets, every
// seventh target also fed by the next fan's qualifier, so that load groups merge). Measured:
// building the graph from the links, the cycle test, an upstream walk from every target, and
// building the load groups. Each is paired with an anchor doing the same essential work on
// plain standard containers: index vectors for the adjacency, a colour array for the depth-first
// search, a stamp array for the walks and a union-find for the groups.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"

namespace {

// Compares the mapping's own graph code with plain index-based algorithms on generated mappings. A
// Fixture makes the instances and links for one size and shape, then numbers the instances by list
// position and derives the anchor's edge lists from the same links, so both sides work on one
// graph. Each measure hands bench::Paired a call on the mapping and its plain counterpart. The
// cycle test, the walks and the load groups call buildGraph once before their rounds, which keeps
// its cost out of them.
enum Shape { kChains = 0, kFans = 1 };

// "<what>, <shape>, <n> instances", so that each row of the table names its mapping.
std::string measureName(const char* what, int64_t instances, int64_t shape) {
    return std::string(what) + (shape == kFans ? ", fans, " : ", chains, ") +
           bench::sizeName(static_cast<size_t>(instances)) + " instances";
}

// One definition per widget type with one port that both enters and leaves; the instances share
// them, as instances of one reusable transformation do.
struct Definitions {
    std::unordered_map<uint32_t, std::unique_ptr<TRepWidget>> byType;
    TRepWidget* get(uint32_t type) {
        // A reference into the map, so filling def stores the new definition there. The map owns
        // it, and a rehash doesn't move it, so the pointers handed out last as long as this
        // object.
        auto& def = byType[type];
        if (!def) {
            def = std::make_unique<TRepWidget>(u"def", type, type, 1);
            auto* port = new TWidgetField;
            port->m_fieldId = 1;
            port->m_portType = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
            port->m_tableId = type;
            def->addField(port);
            port->setParentTable(def.get());
        }
        return def.get();
    }
};

// K picks the instance class and type the shared definition, so the two must agree. The id comes
// from the mapping and link reads it, so an instance is placed before it is linked.
template <class K>
TWidgetInstance* place(TLoaderMapping& mapping, Definitions& defs, uint32_t type) {
    auto* instance = new K;
    instance->setWidget(defs.get(type));
    instance->setMapping(&mapping);
    instance->setInstanceId(mapping.nextInstanceId());
    mapping.m_widgetInstances.append(instance);
    return instance;
}

void link(TWidgetInstance* a, TWidgetInstance* b) {
    auto* out = new TWidgetDependency(a->getObjectId(), 1, b->getObjectId(), 1, a);
    auto* in = new TWidgetDependency(*out);
    in->setParent(b);
    for (TWidgetDependency* d : {out, in}) {
        d->setFromField(a->getWidget()->getField(1));
        d->setToField(b->getWidget()->getField(1));
    }
    out->setPeer(in);
    in->setPeer(out);
    a->getDependencies()->append(out);
    b->getDependencies()->append(in);
}

struct Fixture {
    Fixture(size_t n, Shape shape) {
        mapping = std::make_unique<TLoaderMapping>(u"m", 1);
        if (shape == kChains) {
            // Makes whole chains of ten only: 1 source, 1 qualifier, 7 expressions and 1 target.
            // An n of 1,000 gives 100 chains; a remainder is left out, so 25 gives 20 instances.
            for (size_t made = 0; made + 10 <= n; made += 10) {
                TWidgetInstance* prev = place<TSourceInstance>(*mapping, defs, 1);
                TWidgetInstance* sq = place<TDataSrcQualInstance>(*mapping, defs, 3);
                link(prev, sq);
                prev = sq;
                for (int e = 0; e < 7; ++e) {
                    TWidgetInstance* x = place<TExpressionInstance>(*mapping, defs, 5);
                    link(prev, x);
                    prev = x;
                }
                link(prev, place<TTargetInstance>(*mapping, defs, 2));
            }
        } else {
            std::vector<TWidgetInstance*> qualifiers;
            // All qualifiers come first, because a fan also links to the qualifier of the next
            // one. At 50 instances to a fan, 1,000 gives 20 qualifiers and 980 targets.
            for (size_t made = 0; made + 50 <= n; made += 50)
                qualifiers.push_back(place<TDataSrcQualInstance>(*mapping, defs, 3));
            for (size_t q = 0; q < qualifiers.size(); ++q)
                for (int t = 0; t < 49; ++t) {
                    TWidgetInstance* target = place<TTargetInstance>(*mapping, defs, 2);
                    link(qualifiers[q], target);
                    if (t % 7 == 0 && q + 1 < qualifiers.size()) link(qualifiers[q + 1], target);
                }
        }
        for (TWidgetInstance* i : mapping->m_widgetInstances) {
            i->prepareIOWidgetList(3);
            if (i->getWidgetType() == 2) targets.push_back(i);
        }
        // The anchor's adjacency: instance positions, edges deduplicated, in link order.
        std::unordered_map<uint32_t, uint32_t> position;
        for (uint32_t k = 0; k < mapping->m_widgetInstances.entries(); ++k)
            position[mapping->m_widgetInstances[k]->getObjectId()] = k;
        types.resize(position.size());
        forward.resize(position.size());
        back.resize(position.size());
        buildPlain(position);
        for (TWidgetInstance* t : targets) targetIndex.push_back(position[t->getObjectId()]);
    }

    void buildPlain(const std::unordered_map<uint32_t, uint32_t>& position) {
        // Clearing keeps the capacity of the inner vectors, so runs after the first reuse that
        // memory.
        for (auto& f : forward) f.clear();
        for (auto& b : back) b.clear();
        std::unordered_set<uint64_t> seen;
        for (uint32_t k = 0; k < mapping->m_widgetInstances.entries(); ++k) {
            TWidgetInstance* i = mapping->m_widgetInstances[k];
            types[k] = i->getWidgetType();
            for (TWidgetDependency* d : *i->getDependencies()) {
                const uint32_t from = position.at(d->m_fromInstanceId), to = position.at(d->m_toInstanceId);
                // Packs the ends into one key, from in the upper 32 bits: 2 to 3 gives
                // 0x200000003. A link turns up twice, in the lists of both its ends, and the
                // second sighting is skipped, as are parallel links between the same two
                // instances.
                if (!seen.insert((uint64_t(from) << 32) | to).second) continue;
                forward[from].push_back(to);
                back[to].push_back(from);
            }
        }
    }

    Definitions defs;
    std::unique_ptr<TLoaderMapping> mapping;
    std::vector<TWidgetInstance*> targets;
    std::vector<uint32_t> types;
    std::vector<std::vector<uint32_t>> forward, back;
    std::vector<uint32_t> targetIndex;
};

// ---- anchors ----

bool plainHasCycle(const Fixture& f) {
    const size_t n = f.forward.size();
    // 0 is unseen, 1 is on the current path, 2 is finished. The path is kept in a vector instead
    // of recursion, each entry with the position of the next edge to try.
    std::vector<uint8_t> colour(n, 0);
    std::vector<std::pair<uint32_t, size_t>> stack;
    for (uint32_t s = 0; s < n; ++s) {
        if (colour[s] != 0) continue;
        colour[s] = 1;
        stack.emplace_back(s, 0);
        while (!stack.empty()) {
            auto& [v, next] = stack.back();
            if (next < f.forward[v].size()) {
                // next is advanced before the push below, which may move the stack's storage and
                // leave v and next dangling; nothing reads them after it.
                const uint32_t w = f.forward[v][next++];
                // An edge back onto the current path closes a cycle, a self-link included. A
                // finished node is passed over, as when a second qualifier reaches a shared
                // target.
                if (colour[w] == 1) return true;
                if (colour[w] == 0) {
                    colour[w] = 1;
                    stack.emplace_back(w, 0);
                }
                continue;
            }
            colour[v] = 2;
            stack.pop_back();
        }
    }
    return false;
}

// Upstream from start; every reached index of the wanted type (0: any) is appended to out.
void plainUpstream(const Fixture& f, uint32_t start, uint32_t type, std::vector<uint32_t>& stamp,
                   uint32_t round, std::vector<uint32_t>& out) {
    std::vector<uint32_t> queue{start};
    // Marks the start as reached, so it isn't reported even if a cycle leads back to it. round
    // must differ from the values already in stamp; that saves clearing the array before a walk.
    stamp[start] = round;
    for (size_t head = 0; head < queue.size(); ++head)
        for (uint32_t w : f.back[queue[head]]) {
            if (stamp[w] == round) continue;
            stamp[w] = round;
            queue.push_back(w);
            // The type only filters what is reported; the walk goes on through other nodes. From a
            // chain's target, type 0 yields 9 indices and type 3 just the qualifier.
            if (type == 0 || f.types[w] == type) out.push_back(w);
        }
}

size_t plainGroups(const Fixture& f) {
    std::vector<uint32_t> parent(f.forward.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](uint32_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    std::vector<uint32_t> stamp(f.forward.size(), 0);
    std::vector<uint8_t> grouped(f.forward.size(), 0);
    std::vector<uint32_t> found;
    uint32_t round = 0;
    for (uint32_t t : f.targetIndex) {
        found.clear();
        plainUpstream(f, t, 3, stamp, ++round, found);
        for (uint32_t q : found) {
            grouped[q] = 1;
            // Joins each qualifier above a target with the first one found; for the first itself
            // this changes nothing. With no qualifier found the loop body doesn't run, so found[0]
            // exists here.
            parent[find(q)] = find(found[0]);
        }
    }
    size_t groups = 0;
    // Ungrouped instances are roots of their own too, and grouped keeps them out of the count.
    // With 1,000 instances, chains give 100 groups and fans give 1, as shared targets tie each fan
    // to the next.
    for (uint32_t k = 0; k < parent.size(); ++k) groups += grouped[k] && find(k) == k;
    return groups;
}

// ---- measures ----

void BM_BuildGraph(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    std::unordered_map<uint32_t, uint32_t> position;
    for (uint32_t k = 0; k < f.mapping->m_widgetInstances.entries(); ++k)
        position[f.mapping->m_widgetInstances[k]->getObjectId()] = k;
    bench::Paired pair(measureName("mapping graph build", state.range(0), state.range(1)), 4.0);
    for (auto _ : state) pair.round([&] { f.mapping->buildGraph(0, 0, 1); }, [&] { f.buildPlain(position); });
    pair.report(state);
}

void BM_HasCycle(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    f.mapping->buildGraph(0, 0, 1);
    bench::Paired pair(measureName("mapping graph cycle test", state.range(0), state.range(1)), 3.0);
    int a = 0;
    bool b = false;
    // Neither shape has a cycle, so plainHasCycle can't stop early and goes through all nodes and
    // edges.
    for (auto _ : state)
        pair.round([&] { a = f.mapping->getGraph().hasCycle(); }, [&] { b = plainHasCycle(f); });
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    pair.report(state);
}

void BM_UpstreamWalks(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    f.mapping->buildGraph(0, 0, 1);
    // stamp and round live across all rounds. Walk numbers start at 1, above the zeros here, and
    // go up with every walk, so an old mark isn't taken for a current one.
    std::vector<uint32_t> stamp(f.forward.size(), 0);
    uint32_t round = 0;
    bench::Paired pair(measureName("upstream walk from every target", state.range(0), state.range(1)), 3.0);
    size_t reached = 0;
    for (auto _ : state)
        pair.round(
            [&] {
                RWTValOrderedVector<TNode*> out;
                for (TWidgetInstance* t : f.targets) {
                    out.clear();
                    f.mapping->getGraph().getNodesUpstream(t, out, 0, 0, 0, 1);
                    reached += out.entries();
                }
            },
            [&] {
                std::vector<uint32_t> out;
                for (uint32_t t : f.targetIndex) {
                    out.clear();
                    plainUpstream(f, t, 0, stamp, ++round, out);
                    reached += out.size();
                }
            });
    benchmark::DoNotOptimize(reached);
    pair.report(state);
}

void BM_BuildLoadGroups(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    f.mapping->buildGraph(0, 0, 1);
    bench::Paired pair(measureName("load groups", state.range(0), state.range(1)), 4.0);
    size_t groups = 0;
    for (auto _ : state)
        pair.round([&] { f.mapping->buildLoadGroups(0), groups += f.mapping->m_loadGroups.entries(); },
                   [&] { groups += plainGroups(f); });
    benchmark::DoNotOptimize(groups);
    pair.report(state);
}

void sizes(benchmark::internal::Benchmark* b) {
    // Gives six rows for each measure. The order of the arguments matters: the measures read
    // range(0) as the size and range(1) as the shape.
    for (int shape : {kChains, kFans})
        for (int n : {1000, 10000, 100000}) b->Args({n, shape});
    b->ArgNames({"instances", "fans"})->Iterations(9)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildGraph)->Apply(sizes);
BENCHMARK(BM_HasCycle)->Apply(sizes);
BENCHMARK(BM_UpstreamWalks)->Apply(sizes);
BENCHMARK(BM_BuildLoadGroups)->Apply(sizes);

}  // namespace
