// The table steps of a deployment at table sizes of 10k and 100k rows. fetchTable: the host serves
// copies of prepared rows in batches of 200 through the row callback; the anchor copies the same rows
// into a std::vector in the same batches. modifyOptions: OPB_METAEXT_VAL rows of which a third are
// dropped, a third lose their reusable bit and a third stay; the anchor filters the same rows with a
// std::set of names and std::remove_if. insertTable hands the rows to a host that only walks them;
// its row is a scaling row (10k against 100k, aim 10). Only the calls are timed; rows are rebuilt
// between rounds. insertTable takes a few instructions per row (the host reads each row once),
// but each row is its own block on the heap: 10k of them stay in the processor's caches between
// rounds and 100k do not, so each row the host reads at 100k waits on memory and the CPU ratio can
// pass n log n. That growth is the memory's; the rows must stay the records the deployment made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/deployment/depmgr.h"

namespace {

using Rows = std::vector<std::unique_ptr<bindInfo_t>>;

// An access that serves and takes rows without any bookkeeping of its own.
class CopyBenchAccess : public TDeployTableAccess {
  public:
    CopyBenchAccess() : TDeployTableAccess(nullptr) {}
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
    int insertTableRows(int, RWTPtrOrderedVector<bindInfo_t>& rows, TDeployManager*) override {
        uint64_t sum = 0;
        for (bindInfo_t* row : rows) sum += row->intCols[0].value;
        benchmark::DoNotOptimize(sum);
        return 0;
    }
    int fetchTableRows(int, int, int, int, unsigned, RWTPtrOrderedVector<bindInfo_t>& rows,
                       TFetchCallbackInfo& info, int) override {
        const size_t from = info.state == 1 ? 0 : static_cast<size_t>(info.hostValue1);
        const size_t to = std::min(serve->size(), from + static_cast<size_t>(info.batchSize));
        for (size_t i = from; i < to; ++i) rows.append(new bindInfo_t(*(*serve)[i]));
        info.hostValue1 = static_cast<int32_t>(to);
        info.state = to >= serve->size() ? 4 : 2;
        if (to > from && info.callback(&info, static_cast<unsigned>(to - from)) != 0) return -2;
        return 0;
    }
    int retainWfSessLogsOf(unsigned) override { return 0; }
    int getDeployStartTime(QvUString&, unsigned&) override { return 0; }
    int initBindInfo(int, bindInfo_t&, int) override { return 0; }

    const Rows* serve = nullptr;
};

class CopyBenchManager : public TDeployManager {
  public:
    CopyBenchManager() {
        access = new CopyBenchAccess;
        m_srcAccess = m_tgtAccess = access;  // one shared access, freed once
    }
    using TDeployManager::fetchTable;
    using TDeployManager::insertTable;
    using TDeployManager::m_objDbAssocs;
    using TDeployManager::m_rows;
    using TDeployManager::m_srcMetaExtContainers;
    using TDeployManager::m_tgtMetaExtContainers;
    using TDeployManager::modifyOptions;

    void load(const Rows& rows) {
        m_rows->clearAndDestroy();
        for (const auto& row : rows) m_rows->append(new bindInfo_t(*row));
    }
    CopyBenchAccess* access;
};

int col(int tableId, const char* name, int text = 0) {
    return deployRowColumn(tableId, name, text);
}

Rows plainRows(size_t n) {
    Rows rows;
    for (size_t i = 0; i < n; ++i) {
        auto row = std::make_unique<bindInfo_t>();
        row->init(8, 2, 0);
        row->intCount = 8;
        row->charCount = 2;
        row->intCols[0].value = static_cast<uint32_t>(i);
        row->charCols[0].set(u"value");
        rows.push_back(std::move(row));
    }
    return rows;
}

// Extension values named E<i mod 3>: E0 defined in both, E1 only in the source, E2 in neither.
Rows metaExtRows(size_t n) {
    Rows rows;
    for (size_t i = 0; i < n; ++i) {
        auto row = std::make_unique<bindInfo_t>();
        row->init(6, 1, 0);
        row->intCount = 6;
        row->charCount = 1;
        row->intCols[col(76, "OBJECT_TYPE")].value = 3;
        row->intCols[col(76, "OBJECT_ID")].value = static_cast<uint32_t>(i);
        row->intCols[col(76, "VENDOR_ID")].value = 1;
        row->intCols[col(76, "DOMAIN_ID")].value = 1;
        row->intCols[col(76, "BIT_OPTIONS")].value = 1;
        row->intCols[col(76, "VERSION_NUMBER")].value = 1;
        const std::u16string name = u"E" + std::u16string(1, static_cast<char16_t>(u'0' + i % 3));
        row->charCols[col(76, "METAEXT_NAME", 1)].set(name.c_str());
        rows.push_back(std::move(row));
    }
    return rows;
}

void defineExtensions(CopyBenchManager& m) {
    auto key = [](const char16_t* name) {
        auto* k = new MetaExtKey_t;
        k->name = name;
        k->firstKey = 3;
        k->secondKey = 0xFFFFFFFFu;
        return k;
    };
    if (m.m_srcMetaExtContainers) return;
    m.m_srcMetaExtContainers = new RWTPtrOrderedVector<MetaExtKey_t>(2);
    m.m_tgtMetaExtContainers = new RWTPtrOrderedVector<MetaExtKey_t>(1);
    m.m_srcMetaExtContainers->append(key(u"E0"));
    m.m_srcMetaExtContainers->append(key(u"E1"));
    m.m_tgtMetaExtContainers->append(key(u"E0"));
}

size_t anchorFilter(Rows& rows) {
    const std::set<std::u16string> source{u"E0", u"E1"}, target{u"E0"};
    const int nameCol = col(76, "METAEXT_NAME", 1), optCol = col(76, "BIT_OPTIONS");
    auto gone = std::remove_if(rows.begin(), rows.end(), [&](const std::unique_ptr<bindInfo_t>& row) {
        const std::u16string name(row->charCols[nameCol].text);
        if (!source.count(name)) return true;
        if (!target.count(name)) row->intCols[optCol].value &= ~1u;
        return false;
    });
    rows.erase(gone, rows.end());
    return rows.size();
}

size_t anchorFetch(const Rows& from, Rows& into) {
    for (size_t start = 0; start < from.size(); start += 200)
        for (size_t i = start; i < std::min(from.size(), start + 200); ++i)
            into.push_back(std::make_unique<bindInfo_t>(*from[i]));
    return into.size();
}

void BM_FetchTable(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Rows rows = plainRows(n);
    CopyBenchManager m;
    m.access->serve = &rows;
    const TableInfo_t table{2, ""};
    bench::Paired pair("fetchTable, " + bench::sizeName(n) + " rows in batches of 200 vs std::vector copy",
                       1.5);
    for (auto _ : state) {
        // Both sides keep the rows they copied; freeing them is not timed.
        m.m_rows->clearAndDestroy();
        Rows anchorRows;
        const unsigned long before = bench::assertionCount();
        const bench::Sample p = bench::measure(
            [&] { benchmark::DoNotOptimize(m.fetchTable(1, &table, 1, 0, 1)); }, bench::Cpu::thread);
        const bench::Sample a = bench::measure(
            [&] { benchmark::DoNotOptimize(anchorFetch(rows, anchorRows)); }, bench::Cpu::thread);
        if (m.m_rows->entries() != n || anchorRows.size() != n) state.SkipWithError("row count differs");
        pair.add(p, a, bench::assertionCount() - before);
    }
    m.m_rows->clearAndDestroy();
    pair.report(state);
}
BENCHMARK(BM_FetchTable)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_ModifyOptions(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Rows rows = metaExtRows(n);
    CopyBenchManager m;
    defineExtensions(m);
    const TableInfo_t table{76, ""};
    bench::Paired pair("modifyOptions, " + bench::sizeName(n) + " rows vs std::set + remove_if", 2.0);
    for (auto _ : state) {
        m.load(rows);
        Rows anchorRows;
        for (const auto& row : rows) anchorRows.push_back(std::make_unique<bindInfo_t>(*row));
        const unsigned long before = bench::assertionCount();
        const bench::Sample p = bench::measure(
            [&] { benchmark::DoNotOptimize(m.modifyOptions(&table, 1, 1)); }, bench::Cpu::thread);
        const bench::Sample a =
            bench::measure([&] { benchmark::DoNotOptimize(anchorFilter(anchorRows)); }, bench::Cpu::thread);
        if (m.m_rows->entries() != anchorRows.size()) state.SkipWithError("row counts differ");
        pair.add(p, a, bench::assertionCount() - before);
    }
    m.m_rows->clearAndDestroy();
    pair.report(state);
}
BENCHMARK(BM_ModifyOptions)->Arg(10000)->Arg(100000)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_InsertTableScaling(benchmark::State& state) {
    const Rows big = plainRows(100000), small = plainRows(10000);
    CopyBenchManager mb, ms;
    mb.load(big);
    ms.load(small);
    const TableInfo_t table{2, ""};
    bench::Paired pair("insertTable, scaling 10k→100k rows", 10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(mb.insertTable(&table, 1)); },
                   [&] { benchmark::DoNotOptimize(ms.insertTable(&table, 1)); });
    pair.report(state);
}
BENCHMARK(BM_InsertTableScaling)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_ModifyOptionsScaling(benchmark::State& state) {
    const Rows big = metaExtRows(100000), small = metaExtRows(10000);
    CopyBenchManager mb, ms;
    defineExtensions(mb);
    defineExtensions(ms);
    const TableInfo_t table{76, ""};
    bench::Paired pair("modifyOptions, scaling 10k→100k rows", 10.0);
    for (auto _ : state) {
        mb.load(big);
        ms.load(small);
        const unsigned long before = bench::assertionCount();
        const bench::Sample p = bench::measure(
            [&] { benchmark::DoNotOptimize(mb.modifyOptions(&table, 1, 1)); }, bench::Cpu::thread);
        const bench::Sample a = bench::measure(
            [&] { benchmark::DoNotOptimize(ms.modifyOptions(&table, 1, 1)); }, bench::Cpu::thread);
        pair.add(p, a, bench::assertionCount() - before);
    }
    pair.report(state);
}
BENCHMARK(BM_ModifyOptionsScaling)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
