// The deployment manager's id maps and row finishing at deployment sizes. Ids: 100k old ids
// recorded with setNewId and read back with getNewId, in ascending order as a table's rows come;
// the anchor keeps the same pairs in a std::map. The same work as a scaling row (10k against 100k,
// aim 10), and both once more with the ids in random order, where a 10k map still fits the caches
// and a 100k one does not, so that scaling row also carries the cost of the misses. finishTable:
// 10k and 100k fetched rows of OPB_MAP_PERSISVAL against as many kept values, half of them
// matching a row on all seven ids and half appended as new rows; the anchor joins the same rows
// and values through a std::multimap. Only the call itself is timed; the rows are rebuilt between
// rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "bench/paired.h"
#include "reposit/deployment/depmgr.h"

namespace {

// An access that only shapes new rows, so that the host's own bookkeeping is not timed.
class BenchAccess : public TDeployTableAccess {
  public:
    BenchAccess() : TDeployTableAccess(nullptr) {}
    int listSubjects(int, RWTPtrOrderedVector<existingSubjectInfo_t>&) override { return 0; }
    int getTableRowCount(int, int, unsigned, int, unsigned& count,
                         const RWTValOrderedVector<int32_t>&) override {
        count = 0;
        return 0;
    }
    int fetchShortcutIds(int, unsigned, RWTPtrOrderedVector<scInfo_t>&) override { return 0; }
    int getDependentFieldIds(int, unsigned, RWTValOrderedVector<uint32_t>&) override { return 0; }
    int storeIdMaps(unsigned, RWTPtrOrderedVector<TSeqIdPool>&) override { return 0; }
    int updateDeployedMappings(RWTValOrderedVector<QvUString>&, RWTValOrderedVector<QvUString>&) override {
        return 0;
    }
    int updateDeployedSessions(RWTValOrderedVector<QvUString>&, RWTValOrderedVector<QvUString>&) override {
        return 0;
    }
    int insertTableRows(int, RWTPtrOrderedVector<bindInfo_t>&, TDeployManager*) override { return 0; }
    int fetchTableRows(int, int, int, int, unsigned, RWTPtrOrderedVector<bindInfo_t>&,
                       TFetchCallbackInfo& info, int) override {
        info.state = 4;
        return 0;
    }
    int retainWfSessLogsOf(unsigned) override { return 0; }
    int getDeployStartTime(QvUString&, unsigned&) override { return 0; }
    int initBindInfo(int, bindInfo_t& row, int) override {
        row.init(8, 2, 0);
        row.intCount = 8;
        row.charCount = 2;
        return 0;
    }
};

class BenchManager : public TDeployManager {
  public:
    BenchManager() { m_tgtAccess = new BenchAccess; }
    using TDeployManager::finishTable;
    using TDeployManager::getNewId;
    using TDeployManager::m_mapVarValues;
    using TDeployManager::m_retainMapVarPerVals;
    using TDeployManager::m_rows;
    using TDeployManager::setNewId;
};

std::vector<uint32_t> oldIds(size_t n, bool shuffled) {
    std::vector<uint32_t> ids(n);
    for (size_t i = 0; i < n; ++i) ids[i] = static_cast<uint32_t>(i * 3 + 7);
    if (shuffled) std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
    return ids;
}

uint64_t managerIds(const std::vector<uint32_t>& ids) {
    BenchManager m;
    for (uint32_t id : ids)
        if (m.setNewId(1, id, id + 1) != 0) std::abort();
    uint64_t sum = 0;
    for (uint32_t id : ids) sum += m.getNewId(1, id, 0, 0, 0, 0);
    return sum;
}

struct AnchorEntry {
    uint32_t newId = 0;
    uint32_t flags = 0;
};

uint64_t mapIds(const std::vector<uint32_t>& ids) {
    std::map<std::pair<uint32_t, uint32_t>, AnchorEntry> map;
    for (uint32_t id : ids) map.try_emplace({0u, id}, AnchorEntry{id + 1, 0});
    uint64_t sum = 0;
    for (uint32_t id : ids) {
        AnchorEntry& e = map.find({0u, id})->second;
        e.flags |= 2;
        sum += e.newId;
    }
    return sum;
}

void BM_IdsAnchor(benchmark::State& state) {
    const bool shuffled = state.range(0) != 0;
    const auto ids = oldIds(100000, shuffled);
    bench::Paired pair(shuffled ? "setNewId+getNewId, 100k ids in random order vs std::map"
                                : "setNewId+getNewId, 100k ids vs std::map",
                       2.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(managerIds(ids)); },
                   [&] { benchmark::DoNotOptimize(mapIds(ids)); });
    pair.report(state);
}
BENCHMARK(BM_IdsAnchor)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond);

// Each id recorded is one entry of the map's own (a block of the heap) and one slot of its flat
// index, and each look-up a probe: the same steps at both sizes. At 10k the entries and the index
// about fill a core's 1 MB cache; at 100k (7 MB of entries, a 4 MB index) they do not, in ascending
// order as well, since the entries are freed and made again in every round and the heap places
// them where it has room. So both rows pass 10 by the misses: three runs alone on a core kept free
// of the builds gave CPU ratios of 12.9 / 14.0 / 14.7 ascending and 12.9 / 13.1 / 14.6 in random
// order. That growth stays while every id keeps an entry of its own.
void BM_IdsScaling(benchmark::State& state) {
    const bool shuffled = state.range(0) != 0;
    const auto big = oldIds(100000, shuffled), small = oldIds(10000, shuffled);
    bench::Paired pair(shuffled ? "setNewId+getNewId, ids in random order, scaling 10k→100k"
                                : "setNewId+getNewId, ascending ids, scaling 10k→100k",
                       10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(managerIds(big)); },
                   [&] { benchmark::DoNotOptimize(managerIds(small)); });
    pair.report(state);
}
BENCHMARK(BM_IdsScaling)->Arg(0)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsScaling)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- finishTable ----

struct MapVarFixture {
    std::vector<std::unique_ptr<bindInfo_t>> rows;
    std::vector<mapvarValue_t> values;
};

// n rows; n values, the even ones matching row i / 2's ids.
MapVarFixture makeMapVars(size_t n) {
    MapVarFixture f;
    for (size_t i = 0; i < n; ++i) {
        auto row = std::make_unique<bindInfo_t>();
        row->init(8, 2, 0);
        row->intCount = 8;
        row->charCount = 2;
        for (unsigned c = 0; c < 7; ++c) row->intCols[c].value = static_cast<uint32_t>(i * 7 + c + 1);
        row->charCols[0].set(u"fetched");
        f.rows.push_back(std::move(row));
    }
    for (size_t i = 0; i < n; ++i) {
        mapvarValue_t v;
        const size_t base = (i % 2 == 0) ? i / 2 : n + i;
        v.workflowId = static_cast<uint32_t>(base * 7 + 1);
        v.sessionInstId = static_cast<uint32_t>(base * 7 + 2);
        v.subjectId = static_cast<uint32_t>(base * 7 + 3);
        v.mappingId = static_cast<uint32_t>(base * 7 + 4);
        v.mappletId = static_cast<uint32_t>(base * 7 + 5);
        v.mappletInstId = static_cast<uint32_t>(base * 7 + 6);
        v.pvId = static_cast<uint32_t>(base * 7 + 7);
        v.pvValue = u"kept value";
        v.lastSaved = u"2024/02/29 13:14:15";
        f.values.push_back(v);
    }
    // In the list's own order, so that filling it between rounds stays cheap.
    std::sort(f.values.begin(), f.values.end());
    return f;
}

void loadManager(BenchManager& m, const MapVarFixture& f) {
    m.m_rows->clearAndDestroy();
    m.m_mapVarValues.clearAndDestroy();
    for (const auto& row : f.rows) m.m_rows->append(new bindInfo_t(*row));
    for (const mapvarValue_t& v : f.values) m.m_mapVarValues.insert(new mapvarValue_t(v));
    m.m_retainMapVarPerVals = 1;
}

using Key7 = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// The anchor's join: values by key in a multimap, each taken once; the rest become new rows.
size_t anchorFinish(std::vector<std::unique_ptr<bindInfo_t>>& rows,
                    const std::vector<mapvarValue_t>& values) {
    std::multimap<Key7, const mapvarValue_t*> byKey;
    for (const mapvarValue_t& v : values)
        byKey.emplace(Key7{v.workflowId, v.sessionInstId, v.subjectId, v.mappingId, v.mappletId,
                           v.mappletInstId, v.pvId},
                      &v);
    for (auto& row : rows) {
        const auto* c = row->intCols.get();
        auto it = byKey.find(
            Key7{c[0].value, c[1].value, c[2].value, c[3].value, c[4].value, c[5].value, c[6].value});
        if (it == byKey.end()) continue;
        row->charCols[0].set(it->second->pvValue.c_str());
        row->charCols[1].set(it->second->lastSaved.c_str());
        byKey.erase(it);
    }
    for (const auto& [key, v] : byKey) {
        auto row = std::make_unique<bindInfo_t>();
        row->init(8, 2, 0);
        row->intCount = 8;
        row->charCount = 2;
        const uint32_t ids[7] = {v->workflowId, v->sessionInstId, v->subjectId, v->mappingId,
                                 v->mappletId,  v->mappletInstId, v->pvId};
        for (unsigned c = 0; c < 7; ++c) row->intCols[c].value = ids[c];
        row->charCols[0].set(v->pvValue.c_str());
        row->charCols[1].set(v->lastSaved.c_str());
        rows.push_back(std::move(row));
    }
    return rows.size();
}

void BM_FinishTable(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const MapVarFixture f = makeMapVars(n);
    BenchManager m;
    TableInfo_t table{130, ""};
    bench::Paired pair("finishTable, " + bench::sizeName(n) + " rows and kept values vs std::multimap join",
                       2.0);
    for (auto _ : state) {
        loadManager(m, f);
        std::vector<std::unique_ptr<bindInfo_t>> anchorRows;
        for (const auto& row : f.rows) anchorRows.push_back(std::make_unique<bindInfo_t>(*row));
        const unsigned long before = bench::assertionCount();
        const bench::Sample p = bench::measure([&] { benchmark::DoNotOptimize(m.finishTable(&table, 1, 1)); },
                                               bench::Cpu::thread);
        const bench::Sample a = bench::measure(
            [&] { benchmark::DoNotOptimize(anchorFinish(anchorRows, f.values)); }, bench::Cpu::thread);
        if (m.m_rows->entries() != anchorRows.size()) state.SkipWithError("row counts differ");
        pair.add(p, a, bench::assertionCount() - before);
    }
    pair.report(state);
}
BENCHMARK(BM_FinishTable)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_FinishTableScaling(benchmark::State& state) {
    const MapVarFixture big = makeMapVars(100000), small = makeMapVars(10000);
    BenchManager mb, ms;
    TableInfo_t table{130, ""};
    bench::Paired pair("finishTable, scaling 10k→100k rows", 10.0);
    for (auto _ : state) {
        loadManager(mb, big);
        loadManager(ms, small);
        const unsigned long before = bench::assertionCount();
        const bench::Sample p = bench::measure(
            [&] { benchmark::DoNotOptimize(mb.finishTable(&table, 1, 1)); }, bench::Cpu::thread);
        const bench::Sample a = bench::measure(
            [&] { benchmark::DoNotOptimize(ms.finishTable(&table, 1, 1)); }, bench::Cpu::thread);
        pair.add(p, a, bench::assertionCount() - before);
    }
    pair.report(state);
}
BENCHMARK(BM_FinishTableScaling)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
