// The port-level graph on mappings of about 1k, 10k and 100k ports, in two shapes: chains
// (source, eight stored procedures, target) and fans (one source port feeding 49 targets).
// Measured: parse with graph building, which makes a node per linked port, the procedures' inner
// edges and every target port's root sources. The anchor does the same job on plain containers:
// an adjacency list over (instance, port) positions built from the same links and inner rules,
// then a backward breadth-first walk from every target port with a stamp array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/validation/tfieldnode.h"

namespace {

enum Shape { kChains = 0, kFans = 1 };

std::unique_ptr<TRepWidget> definition(uint32_t type, std::vector<int> portTypes) {
    auto def = std::make_unique<TRepWidget>(u"def", type, type, 1);
    uint32_t id = 0;
    for (int bits : portTypes) {
        auto* port = new TWidgetField;
        port->m_fieldId = ++id;
        port->m_portType = bits;
        port->m_tableId = type;
        def->addField(port);
        port->setParentTable(def.get());
    }
    return def;
}

template <class K>
TWidgetInstance* place(TLoaderMapping& mapping, TRepWidget* def) {
    auto* instance = new K;
    instance->setWidget(def);
    instance->setMapping(&mapping);
    instance->setInstanceId(mapping.nextInstanceId());
    mapping.m_widgetInstances.append(instance);
    return instance;
}

struct Fixture {
    Fixture(size_t ports, Shape shape) {
        constexpr int in = TTableField::PORT_INPUT, out = TTableField::PORT_OUTPUT;
        src = definition(1, {out});
        sp = definition(6, {in, out});
        tgt = definition(2, {in});
        mapping = std::make_unique<TLoaderMapping>(u"m", 1);
        if (shape == kChains) {
            for (size_t made = 0; made + 18 <= ports; made += 18) {
                TWidgetInstance* prev = place<TSourceInstance>(*mapping, src.get());
                uint32_t prevPort = 1;
                for (int k = 0; k < 8; ++k) {
                    TWidgetInstance* p = place<TSPInstance>(*mapping, sp.get());
                    link(prev, prevPort, p, 1);
                    prev = p;
                    prevPort = 2;
                }
                link(prev, prevPort, place<TTargetInstance>(*mapping, tgt.get()), 1);
            }
        } else {
            for (size_t made = 0; made + 50 <= ports; made += 50) {
                TWidgetInstance* s = place<TSourceInstance>(*mapping, src.get());
                for (int t = 0; t < 49; ++t) link(s, 1, place<TTargetInstance>(*mapping, tgt.get()), 1);
            }
        }
        nodes = position.size();
    }

    // One record on each side, as a fetched mapping holds a link; the anchor keeps its own edge.
    void link(TWidgetInstance* a, uint32_t fromPort, TWidgetInstance* b, uint32_t toPort) {
        auto* o = new TWidgetDependency(a->getObjectId(), fromPort, b->getObjectId(), toPort, a);
        auto* i = new TWidgetDependency(*o);
        i->setParent(b);
        for (TWidgetDependency* d : {o, i}) {
            d->setFromField(a->getWidget()->getField(fromPort));
            d->setToField(b->getWidget()->getField(toPort));
        }
        o->setPeer(i);
        i->setPeer(o);
        a->getDependencies()->append(o);
        b->getDependencies()->append(i);
        plainEdges.push_back({key(a, fromPort), key(b, toPort)});
    }
    uint64_t key(TWidgetInstance* instance, uint32_t port) {
        const uint64_t k = (uint64_t(instance->getObjectId()) << 32) | port;
        if (position.emplace(k, uint32_t(position.size())).second) {
            kinds.push_back(instance->getWidgetType());
        }
        return k;
    }

    // The anchor: adjacency from the links and the procedures' input-to-output edges, then the
    // root sources of every target port. Returns the number of roots found.
    size_t plain() {
        std::unordered_map<uint64_t, uint32_t> at;
        std::vector<std::vector<uint32_t>> back;
        std::vector<uint32_t> kind;
        auto index = [&](uint64_t k) {
            auto [it, added] = at.emplace(k, uint32_t(back.size()));
            if (added) {
                back.emplace_back();
                kind.push_back(kinds[position.at(k)]);
            }
            return it->second;
        };
        // Both ends are indexed before either list is touched: indexing may grow the lists.
        auto edge = [&](uint64_t from, uint64_t to) {
            const uint32_t f = index(from), t = index(to);
            back[t].push_back(f);
        };
        for (auto [from, to] : plainEdges) edge(from, to);
        for (auto& [k, i] : position)
            if (kinds[i] == 6 && (k & 0xFFFFFFFF) == 2) edge((k & ~0xFFFFFFFFull) | 1, k);
        std::vector<uint32_t> stamp(back.size(), 0);
        uint32_t round = 0;
        size_t roots = 0;
        std::deque<uint32_t> queue;
        for (uint32_t start = 0; start < back.size(); ++start) {
            if (kind[start] != 2) continue;
            ++round;
            stamp[start] = round;
            queue.assign(1, start);
            while (!queue.empty()) {
                uint32_t n = queue.front();
                queue.pop_front();
                if (back[n].empty() && kind[n] == 1) ++roots;
                for (uint32_t m : back[n])
                    if (stamp[m] != round) {
                        stamp[m] = round;
                        queue.push_back(m);
                    }
            }
        }
        return roots;
    }

    size_t project() {
        if (mapping->parse(nullptr, 1, 0) != 1) std::abort();
        size_t roots = 0;
        for (auto& [k, node] : mapping->m_targetFieldNodes) roots += node->getDependencyList().size();
        return roots;
    }

    std::unique_ptr<TRepWidget> src, sp, tgt;
    std::unique_ptr<TLoaderMapping> mapping;
    std::unordered_map<uint64_t, uint32_t> position;
    std::vector<uint32_t> kinds;
    std::vector<std::pair<uint64_t, uint64_t>> plainEdges;
    size_t nodes = 0;
};

void BM_PortGraphParse(benchmark::State& state) {
    Fixture f(static_cast<size_t>(state.range(0)), static_cast<Shape>(state.range(1)));
    const std::string name = std::string("port graph parse, ") +
                             (state.range(1) == kFans ? "fans, " : "chains, ") + bench::sizeName(f.nodes) +
                             " ports";
    if (f.project() != f.plain()) state.SkipWithError("the two sides found different roots");
    bench::Paired pair(name.c_str(), 3.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(f.project()); },
                   [&] { benchmark::DoNotOptimize(f.plain()); });
    pair.report(state);
}
BENCHMARK(BM_PortGraphParse)
    ->ArgsProduct({{1000, 10000, 100000}, {kChains, kFans}})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace
