// Deployment row buffers and id pools at deployment sizes. Rows: 1k, 10k and 100k bindInfo_t rows
// of 8 integer, 4 text and 2 date columns, archived one root each into one buffer and read back
// from its bytes; the anchor keeps the same values in a plain vector of structs and copies them to
// bytes and back with memcpy, the least any row transfer can do. Both sides keep their buffers
// from round to round, as a sender reusing its message buffer does: 100k rows are 91 MB of
// archive, and a buffer allocated afresh each round is mapped afresh and faulted in page by page,
// which at 10k rows (9 MB, recycled by the heap) does not happen, so the rounds would time the
// kernel's page faults rather than the rows. Pools: 100k ids drawn from blocks of 1000 reserved
// from the reference host's named counters, against a plain vector of ranges; and the same draws
// as a scaling row (10k against 100k, aim 10).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/deployment/depbind.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kInts = 8, kTexts = 4, kDates = 2;

std::vector<std::unique_ptr<bindInfo_t>> makeRows(size_t n) {
    std::vector<std::unique_ptr<bindInfo_t>> rows;
    rows.reserve(n);
    for (size_t r = 0; r < n; ++r) {
        auto row = std::make_unique<bindInfo_t>();
        row->init(kInts, kTexts, kDates);
        row->intCount = kInts;
        row->charCount = kTexts;
        row->dateCount = kDates;
        for (unsigned i = 0; i < kInts; ++i) row->intCols[i].value = static_cast<uint32_t>(r * 31 + i);
        for (unsigned i = 0; i < kTexts; ++i) row->charCols[i].set(u"OPB_WIDGET_FIELD column text");
        for (unsigned i = 0; i < kDates; ++i)
            if (row->dateCols[i].date.Set(u"2024/02/29 13:14:15", u"yyyy/mm/dd hh24:mi:ss") != 0)
                std::abort();
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows of one size and the writer that archives them, kept across rounds.
struct RowTransfer {
    explicit RowTransfer(size_t n) : rows(makeRows(n)), writer(QvBufferArchive::newInstance(1 << 20, 0)) {}
    std::vector<std::unique_ptr<bindInfo_t>> rows;
    std::unique_ptr<QvBufferArchive> writer;
};

// Archives every row and reads them all back from the written bytes; the number of rows read, or
// 0 when writing failed.
size_t archiveRows(RowTransfer& t) {
    QvBufferArchive& w = *t.writer;
    if (w.restart(0) != 0) return 0;
    for (const auto& row : t.rows) {
        row->resetFirst();
        if (w.writeRootObject(row.get()) != 0) return 0;
    }
    QvBufferArchive r(w.getBuffer(), w.getSize());
    size_t n = 0;
    while (std::unique_ptr<TObject> back{r.readRootObject()}) ++n;
    return r.isFailed() ? 0 : n;
}

// ---- the anchor: the same values as plain structs through memcpy ----

struct PlainRow {
    uint32_t ints[kInts];
    char16_t texts[kTexts][32];
    char dates[kDates][20];
};

std::vector<PlainRow> makePlain(size_t n) {
    std::vector<PlainRow> rows(n);
    for (size_t r = 0; r < n; ++r) {
        for (unsigned i = 0; i < kInts; ++i) rows[r].ints[i] = static_cast<uint32_t>(r * 31 + i);
        for (unsigned i = 0; i < kTexts; ++i)
            std::memcpy(rows[r].texts[i], u"OPB_WIDGET_FIELD column text", 58);
        for (unsigned i = 0; i < kDates; ++i) std::memcpy(rows[r].dates[i], "2024/02/29 13:14:15", 20);
    }
    return rows;
}

// The plain rows and their byte and target buffers, kept across rounds like the writer's.
struct PlainTransfer {
    explicit PlainTransfer(size_t n) : rows(makePlain(n)), bytes(n * sizeof(PlainRow)), back(n) {}
    std::vector<PlainRow> rows;
    std::vector<char> bytes;
    std::vector<PlainRow> back;
};

size_t plainRows(PlainTransfer& t) {
    for (size_t r = 0; r < t.rows.size(); ++r)
        std::memcpy(t.bytes.data() + r * sizeof(PlainRow), &t.rows[r], sizeof(PlainRow));
    benchmark::ClobberMemory();
    for (size_t r = 0; r < t.back.size(); ++r)
        std::memcpy(&t.back[r], t.bytes.data() + r * sizeof(PlainRow), sizeof(PlainRow));
    benchmark::DoNotOptimize(t.back.data());
    benchmark::ClobberMemory();
    return t.back.size();
}

void BM_Rows(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    RowTransfer rows(n);
    PlainTransfer plain(n);
    bench::Paired pair("archive and read " + std::to_string(n) + " bindInfo_t rows vs memcpy of structs", 40);
    // One untimed pass each, so that the buffers have their full size before the first round.
    size_t got = archiveRows(rows), plainGot = plainRows(plain);
    for (auto _ : state) pair.round([&] { got = archiveRows(rows); }, [&] { plainGot = plainRows(plain); });
    if (got != n || plainGot != n) state.SkipWithError("rows lost");
    pair.report(state);
}

void BM_RowsScaling(benchmark::State& state) {
    RowTransfer small(10000), large(100000);
    bench::Paired pair("bindInfo_t rows archived and read, scaling 10k->100k", 10);
    size_t gotSmall = archiveRows(small), gotLarge = archiveRows(large);
    for (auto _ : state)
        pair.round([&] { gotLarge = archiveRows(large); }, [&] { gotSmall = archiveRows(small); });
    if (gotSmall != 10000 || gotLarge != 100000) state.SkipWithError("rows lost");
    pair.report(state);
}

// ---- pool draws ----

constexpr uint32_t kBlock = 1000;

size_t drawFromPool(size_t n) {
    TRefRepository host(u"target");
    TSeqIdPool pool(28, 8);
    int code = 0;
    QvUString text;
    size_t drawn = 0;
    uint32_t id = 0;
    while (drawn < n) {
        if (pool.allocate(id) != 0) {
            if (pool.reserve(kBlock, &host, code, text) != 0) break;
            continue;
        }
        benchmark::DoNotOptimize(id);
        ++drawn;
    }
    return drawn;
}

size_t drawFromPlain(size_t n) {
    struct Range {
        uint32_t high, next;
    };
    std::vector<Range> ranges;
    uint32_t counter = 1;
    size_t drawn = 0;
    while (drawn < n) {
        bool found = false;
        for (Range& r : ranges) {
            if (r.next <= r.high) {
                benchmark::DoNotOptimize(r.next++);
                found = true;
                break;
            }
        }
        if (!found) {
            ranges.clear();
            ranges.push_back({counter + kBlock - 1, counter});
            counter += kBlock;
            continue;
        }
        ++drawn;
    }
    return drawn;
}

void BM_PoolDraws(benchmark::State& state) {
    bench::Paired pair("100k id pool draws in blocks of 1000 vs a plain range vector", 3);
    size_t got = 0;
    for (auto _ : state) pair.round([&] { got = drawFromPool(100000); }, [&] { drawFromPlain(100000); });
    if (got != 100000) state.SkipWithError("draws lost");
    pair.report(state);
}

void BM_PoolDrawsScaling(benchmark::State& state) {
    bench::Paired pair("id pool draws, scaling 10k->100k", 10);
    for (auto _ : state) pair.round([&] { drawFromPool(100000); }, [&] { drawFromPool(10000); });
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_Rows)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows)->Arg(100000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsScaling)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolDraws)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolDrawsScaling)->Iterations(15)->Unit(benchmark::kMillisecond);
