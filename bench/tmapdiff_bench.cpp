// Mapping comparison of two mappings of n transformation instances (1k, 10k) chained by links,
// two links an instance (one in, one out). The second mapping holds its instances in reverse
// order and renames every twentieth, so the two pair by name. The project side runs
// compareMappings; the anchor pairs the same two instance lists by the first-match scan (search
// the rest of the second list from its start for each instance of the first, remove the match)
// and builds and compares the very same instance records, links included, so both sides do the
// same record work and differ in how they pair (the project side also runs the mapping-level
// steps). A scaling row runs compareMappings at 10n against n and aims at n log n.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/compare/tmapdiff.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/support/linkrecords.h"

namespace {

struct MapPair {
    std::unique_ptr<TRefRepository> host1, host2;
    std::unique_ptr<TRepWidget> definition;
    std::unique_ptr<TLoaderMapping> m1, m2;
};

std::unique_ptr<MapPair> makeMapPair(unsigned n) {
    auto p = std::make_unique<MapPair>();
    p->host1 = std::make_unique<TRefRepository>(u"R1");
    p->host2 = std::make_unique<TRefRepository>(u"R2");
    p->definition = std::make_unique<TRepWidget>(u"EXP", 900, 5, 1);
    p->definition->changeReposit(p->host1.get());
    for (uint32_t id = 1; id <= 2; ++id) {
        auto* port = new TWidgetField;
        port->m_fieldId = id;
        port->m_name = QvUString::format(u"P%u", id);
        port->m_portType = 3;
        port->m_tableId = 900;
        p->definition->addField(port);
        port->setParentTable(p->definition.get());
    }
    for (int side = 0; side < 2; ++side) {
        auto m = std::make_unique<TLoaderMapping>();
        m->changeReposit(side == 0 ? p->host1.get() : p->host2.get());
        m->setName(u"M");
        m->m_objectId = 10 + static_cast<uint32_t>(side);
        std::vector<TWidgetInstance*> byId(n + 1, nullptr);
        for (unsigned k = 0; k < n; ++k) {
            const unsigned i = side == 0 ? k : n - 1 - k;
            auto* instance = new TWidgetInstance;
            instance->setWidget(p->definition.get());
            instance->setMapping(m.get());
            instance->setInstanceId(i + 1);
            QvUString name = QvUString::format(u"EXP_%06u", i);
            if (side == 1 && i % 20 == 7) name += u"_X";
            instance->setInstanceName(name);
            instance->changeReposit(m->getRepository());
            m->add(instance);
            byId[i + 1] = instance;
        }
        for (unsigned i = 2; i <= n; ++i) linkrecords::add(byId[i - 1], 1, byId[i], 2);
        (side == 0 ? p->m1 : p->m2) = std::move(m);
    }
    return p;
}

// The pairs and flags of a record list, to show both sides built the same records.
std::vector<uintptr_t> mapSignature(const RWTPtrOrderedVector<TInstanceDiff>& records) {
    std::vector<uintptr_t> out;
    for (const TInstanceDiff* r : records) {
        out.push_back(reinterpret_cast<uintptr_t>(r->m_instance1));
        out.push_back(reinterpret_cast<uintptr_t>(r->m_instance2));
        out.push_back(r->getInstanceDiffFlag());
    }
    return out;
}

// The first-match scan over the two instance lists, with the same records.
void scanMapPairing(MapPair& p, RWTPtrOrderedVector<TInstanceDiff>& out) {
    out.clearAndDestroy();
    std::vector<TWidgetInstance*> first(p.m1->m_widgetInstances.begin(), p.m1->m_widgetInstances.end());
    std::vector<TWidgetInstance*> rest(p.m2->m_widgetInstances.begin(), p.m2->m_widgetInstances.end());
    for (TWidgetInstance* a : first) {
        TWidgetInstance* match = nullptr;
        for (auto it = rest.begin(); it != rest.end(); ++it)
            if ((*it)->getDispName().compareIgnoreCase(a->getDispName()) == 0) {
                match = *it;
                rest.erase(it);
                break;
            }
        auto* record = new TInstanceDiff(TInstanceDiff::CAT_OTHERS, a, match);
        out.append(record);
        if (match != nullptr && record->getInstanceDiffFlag() == 0) record->compare(1);
    }
    for (TWidgetInstance* b : rest) out.append(new TInstanceDiff(TInstanceDiff::CAT_OTHERS, nullptr, b));
}

void BM_CompareMappings(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::unique_ptr<MapPair> p = makeMapPair(n);
    RWTPtrOrderedVector<TInstanceDiff> scanned;
    {
        TCompareMappings cmp(p->m1.get(), p->m2.get());
        const TMapDiffResults* r = cmp.compareMappings();
        scanMapPairing(*p, scanned);
        bool linksCompared = false;
        for (const TInstanceDiff* d : *r->m_instanceDiffs)
            if ((d->getInstanceDiffFlag() & TInstanceDiff::DIFF_OUTPUT_LINKS) != 0) linksCompared = true;
        if (mapSignature(*r->m_instanceDiffs) != mapSignature(scanned) || !linksCompared) {
            state.SkipWithError("the comparer and the first-match scan disagree");
            scanned.clearAndDestroy();
            return;
        }
    }
    bench::Paired pair(
        "compareMappings, 2 mappings of " + bench::sizeName(n) + " instances vs first-match scan",
        n >= 10000 ? 0.2 : 1.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TCompareMappings cmp(p->m1.get(), p->m2.get());
                benchmark::DoNotOptimize(cmp.compareMappings());
            },
            [&] { scanMapPairing(*p, scanned); });
    scanned.clearAndDestroy();
    pair.report(state);
}
BENCHMARK(BM_CompareMappings)->Arg(1000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareMappings)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// n log n from 1k to 10k instances.
void BM_CompareMappingsScaling(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::unique_ptr<MapPair> small = makeMapPair(n), large = makeMapPair(10 * n);
    const double aim = 10.0 * std::log2(10.0 * n) / std::log2(double(n));
    bench::Paired pair(
        "compareMappings, scaling " + bench::sizeName(n) + "->" + bench::sizeName(10 * n) + " instances",
        aim);
    auto run = [](MapPair& p) {
        TCompareMappings cmp(p.m1.get(), p.m2.get());
        benchmark::DoNotOptimize(cmp.compareMappings());
    };
    for (auto _ : state) pair.round([&] { run(*large); }, [&] { run(*small); });
    pair.report(state);
}
BENCHMARK(BM_CompareMappingsScaling)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
