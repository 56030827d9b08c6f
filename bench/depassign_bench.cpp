// New ids of a deployment at 1k, 10k and 100k. setIDFromMaps: as many stored map rows, half of a
// plain sequence and half numbered within 1k owners, entered into an empty manager; the anchor
// enters the same rows into a std::map keyed by (pool, old parent, old id) and keeps the first of
// each key. assignNewIds: as many buffered rows of a table without recipe, each with two id
// columns and a version column, against pools that hold as many entries; the anchor rewrites the
// same columns through std::map look-ups. Only the calls are timed; managers, pools and rows are
// made between rounds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "bench/paired.h"
#include "reposit/deployment/depmgr.h"

namespace {

class AsgBenchManager : public TDeployManager {
  public:
    using TDeployManager::addNewId;
    using TDeployManager::assignNewIds;
    using TDeployManager::m_deployMode;
    using TDeployManager::m_rows;
    using TDeployManager::setIDFromMaps;
    ~AsgBenchManager() override { dropRows(); }
    void dropRows() {
        if (m_rows != nullptr) m_rows->clearAndDestroy();
        delete m_rows;
        m_rows = nullptr;
    }
};

std::vector<TIdPool> asgStoredRows(size_t n) {
    std::vector<TIdPool> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const bool instance = i % 2 == 1;
        TIdPool row(instance ? 10000u : 1u, static_cast<uint32_t>(i * 7 % (n * 3) + 1));
        row.newId = static_cast<uint32_t>(i + 1);
        if (instance) {
            row.oldParentId = static_cast<uint32_t>(i % 1000 + 1);
            row.newParentId = row.oldParentId + 5000;
        }
        rows.push_back(row);
    }
    return rows;
}

void BM_SetIdFromMaps(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<TIdPool> rows = asgStoredRows(n);
    bench::Paired pair("setIDFromMaps, " + std::to_string(n / 1000) + "k rows vs std::map", 1.5);
    for (auto _ : state) {
        auto m = std::make_unique<AsgBenchManager>();
        std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> anchor;
        pair.round(
            [&] {
                for (const TIdPool& row : rows)
                    if (m->setIDFromMaps(row, 0, 0, 0) != 0) std::abort();
            },
            [&] {
                for (const TIdPool& row : rows)
                    anchor.try_emplace({row.seqType, row.oldParentId, row.oldId}, row.newId, row.newParentId);
            });
        benchmark::DoNotOptimize(anchor.size());
    }
    pair.report(state);
}
BENCHMARK(BM_SetIdFromMaps)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_AssignNewIds(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Paired pair("assignNewIds, " + std::to_string(n / 1000) + "k rows vs std::map", 1.5);
    AsgBenchManager m;
    m.m_deployMode = 1;
    std::map<uint32_t, uint32_t> srcMap, targMap;
    for (size_t i = 0; i < n; ++i) {
        const auto id = static_cast<uint32_t>(i + 1);
        if (m.addNewId(1, id, id + 1000000, 0, 0, 0) != 0) std::abort();
        if (m.addNewId(4, id, id + 2000000, 0, 0, 0) != 0) std::abort();
        srcMap[id] = id + 1000000;
        targMap[id] = id + 2000000;
    }
    const TableInfo_t table{2, {}};
    for (auto _ : state) {
        m.dropRows();
        m.m_rows = new RWTPtrOrderedVector<bindInfo_t>(n);
        std::vector<uint32_t> values(n * 3);
        for (size_t i = 0; i < n; ++i) {
            auto* row = new bindInfo_t;
            row->init(3, 0, 0);
            row->intCount = 3;
            const auto id = static_cast<uint32_t>((i * 7919) % n + 1);
            row->intCols[0].value = values[i * 3] = id;
            row->intCols[0].bindInfo = 1;
            row->intCols[1].value = values[i * 3 + 1] = id;
            row->intCols[1].bindInfo = 4;
            row->intCols[2].value = values[i * 3 + 2] = 3;
            row->intCols[2].bind5 = 1;
            m.m_rows->append(row);
        }
        pair.round([&] { benchmark::DoNotOptimize(m.assignNewIds(&table, 0, 1)); },
                   [&] {
                       for (size_t i = 0; i < n; ++i) {
                           values[i * 3] = srcMap.find(values[i * 3])->second;
                           values[i * 3 + 1] = targMap.find(values[i * 3 + 1])->second;
                           values[i * 3 + 2] = 1;
                       }
                       benchmark::DoNotOptimize(values.data());
                   });
    }
    pair.report(state);
}
BENCHMARK(BM_AssignNewIds)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
