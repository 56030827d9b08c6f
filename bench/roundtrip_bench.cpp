// The round trip of the sample folder grown to about 100 and 1,000 objects (extra mappings, each
// with its own source, target and session) saved in a reference host over SQLite: its
// export to a file, paired against writing the same elements and attributes bare (plain strings
// into a file, no library object in between), and the import of that file into a fresh second
// repository (lookup, passes and save of what they built), paired against a bare SAX2 parse of
// the file. The fresh repository is made before the timed part of each round. The scaling rows
// run each step at 10n against n objects (100→1k, 1k→10k): a flat cost per object aims at 10.
// us_per_object is the project side's wall median per object. The scaling rows also print the
// heap per object that the large side's build and save, export or import took at its height, and
// what the export or import kept once it returned (the first export also keeps the library's
// tables made once per process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/folderxml.h"
#include "bench/heapcount.h"
#include "bench/paired.h"
#include "tests/host/refcallback.h"

namespace {

using folderxml::FolderHost;
using folderxml::ImportRun;

constexpr unsigned kRtbColumns = 4;

// What makes the folder: the sample folder, whose extra mappings each come with their own source,
// target and session.
using RtbBuilder = int (*)(FolderHost&, size_t, unsigned, folderxml::BuiltFolder&, std::string&);
const RtbBuilder kRtbBuild = &folderxml::buildSampleFolderOfSize;

// The saved folder of one size, its exported file and that file as plain elements; made once per
// process.
struct RtbFolder {
    NRTS registry;  // outlives the repositories that borrow it
    FolderHost original{u"Original"};
    folderxml::BuiltFolder folder;
    folderxml::TempFile file;
    folderxml::TempFile plainFile;
    std::vector<folderxml::PlainElement> plain;
    // The heap one step took at its height and kept after it returned, above what was live
    // before it.
    struct StepHeap {
        size_t peak = 0;
        long long kept = 0;
        double peakKb(size_t objects) const { return objects ? double(peak) / 1024.0 / double(objects) : 0; }
        double keptKb(size_t objects) const { return objects ? double(kept) / 1024.0 / double(objects) : 0; }
    };
    struct Mark {
        size_t live;
    };
    static Mark mark() {
        benchheap::resetPeak();
        return {benchheap::live()};
    }
    static StepHeap took(Mark start) {
        return {benchheap::peak() - start.live,
                static_cast<long long>(benchheap::live()) - static_cast<long long>(start.live)};
    }
    StepHeap build, exporting, importing;
    std::string why;        // why the folder could not be made or exported, if it could not
    std::string importWhy;  // why its import cannot be measured

    explicit RtbFolder(size_t n)
        : file("roundtrip_bench_" + std::to_string(n) + ".xml"),
          plainFile("roundtrip_bench_plain_" + std::to_string(n) + ".xml") {
        const unsigned long before = bench::assertionCount();
        const Mark startBuild = mark();
        if (original.open(1, &registry) != 0) {
            why = "opening the original repository";
            return;
        }
        if (kRtbBuild(original, n, kRtbColumns, folder, why) != 0) {
            why = "building the folder: " + why;
            return;
        }
        build = took(startBuild);
        original.clearCalls();
        const Mark startExport = mark();
        if (folderxml::exportObjects(original, folder.made, file.path) != 0) {
            why = "the export failed";
            return;
        }
        original.clearCalls();
        RefMessageRecorder::clear();
        original.clearShownMessages();
        exporting = took(startExport);
        plain = folderxml::readPlain(file.path);
        if (plain.empty()) {
            why = "the exported file does not parse";
            return;
        }
        if (bench::assertionCount() != before) {
            why = "the library reported assertions while the folder was made or exported";
            return;
        }
        const size_t expected = original.namedCount(true);
        const Mark startImport = mark();
        importWhy = folderxml::wholeImportFails(file.path, &registry, expected, &bench::assertionCount, true);
        importing = took(startImport);
        RefMessageRecorder::clear();
    }
};

struct RtbProcess {
    RefCallbackScope callbacks;
    RtbProcess() {
        qvXMLInitialize();
        // The export asks which kind of client it serves (6: one that writes every kind of folder
        // object, sessions and workflows among them).
        RefMessageRecorder::setClientKind(6);
    }
};

RtbFolder& rtbFolder(size_t n) {
    static RtbProcess process;
    static std::map<size_t, std::unique_ptr<RtbFolder>> folders;
    auto& f = folders[n];
    if (!f) f = std::make_unique<RtbFolder>(n);
    return *f;
}

bool rtbReady(benchmark::State& state, const RtbFolder& f, bool importing = false) {
    const std::string& why = f.why.empty() && importing ? f.importWhy : f.why;
    if (why.empty()) return true;
    state.SkipWithError(why.substr(0, 600).c_str());
    return false;
}

void rtbPerObject(benchmark::State& state, size_t n) {
    const auto found = state.counters.find("project_ms");
    if (found != state.counters.end())
        state.counters["us_per_object"] = found->second.value * 1000.0 / static_cast<double>(n);
}

int rtbExport(RtbFolder& f) {
    return folderxml::exportObjects(f.original, f.folder.made, f.file.path);
}

int rtbImport(ImportRun& run) {
    return run.lookup() == 0 && run.import() == 0 && run.save() == 0 ? 0 : -1;
}

void BM_RoundtripExport(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    RtbFolder& f = rtbFolder(n);
    if (!rtbReady(state, f)) return;
    // No aim: the bare write does none of the export's repository work (fetching the objects from
    // the store, following their dependencies, building the tree), and no independent code does;
    // the pair stays as context, and the scaling row below carries the aim.
    bench::Paired pair("round trip: export of " + bench::sizeName(n) + " objects vs writing it bare (no aim)",
                       0);
    bool ok = true;
    for (auto _ : state) {
        pair.round([&] { ok &= rtbExport(f) == 0; },
                   [&] { ok &= folderxml::writePlain(f.plain, f.plainFile.path) != 0; });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("an export or a bare write failed");
        return;
    }
    pair.report(state);
    rtbPerObject(state, f.folder.made.size());
    state.counters["bytes"] = static_cast<double>(f.file.size());
    state.counters["bare_bytes"] = static_cast<double>(f.plainFile.size());
}
BENCHMARK(BM_RoundtripExport)->Arg(100)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundtripExport)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_RoundtripImport(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    RtbFolder& f = rtbFolder(n);
    if (!rtbReady(state, f, true)) return;
    // No aim, as for the export: the bare parse looks nothing up and saves nothing.
    bench::Paired pair("round trip: import of " + bench::sizeName(n) +
                           " objects into a fresh repository vs bare SAX2 (no aim)",
                       0);
    bool ok = true;
    for (auto _ : state) {
        ImportRun run(f.file.path, 2, &f.registry, true);
        if (!run.ready()) {
            state.SkipWithError(run.why().c_str());
            return;
        }
        pair.round([&] { ok &= rtbImport(run) == 0; }, [&] { ok &= bench::bareParse(f.file.path); });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("an import or a bare parse failed");
        return;
    }
    pair.report(state);
    rtbPerObject(state, f.folder.made.size());
}
BENCHMARK(BM_RoundtripImport)->Arg(100)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundtripImport)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);

// The heap a step of the large side took at its height and kept after it returned, per object,
// measured the first time the folder was made (build and save, export, whole import).
void rtbHeapCounters(benchmark::State& state, const RtbFolder& f, const RtbFolder::StepHeap& step) {
    const size_t n = f.folder.made.size();
    state.counters["peak_kb_per_object"] = step.peakKb(n);
    state.counters["kept_kb_per_object"] = step.keptKb(n);
    state.counters["build_peak_kb_per_object"] = f.build.peakKb(n);
}

void BM_RoundtripExportScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    RtbFolder& small = rtbFolder(n);
    RtbFolder& large = rtbFolder(10 * n);
    if (!rtbReady(state, small) || !rtbReady(state, large)) return;
    bench::Paired pair(
        "round trip: export scaling " + bench::sizeName(n) + "→" + bench::sizeName(10 * n) + " objects", 10);
    bool ok = true;
    for (auto _ : state) {
        pair.round([&] { ok &= rtbExport(large) == 0; }, [&] { ok &= rtbExport(small) == 0; });
        RefMessageRecorder::clear();
        // The host logs every call it answers; the log is the host's, not the export's.
        large.original.clearCalls();
        small.original.clearCalls();
    }
    if (!ok) {
        state.SkipWithError("an export failed");
        return;
    }
    pair.report(state);
    rtbHeapCounters(state, large, large.exporting);
}
BENCHMARK(BM_RoundtripExportScaling)->Arg(100)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundtripExportScaling)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Linear is the aim. The step that grew faster was the mapping pass: each copied mapping asks the
// copy's id maps for old ids by new id, and the reverse index over the folder's whole map was
// dropped at every id allocation and re-keying, so it was walked again once per object.
void BM_RoundtripImportScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    RtbFolder& small = rtbFolder(n);
    RtbFolder& large = rtbFolder(10 * n);
    if (!rtbReady(state, small, true) || !rtbReady(state, large, true)) return;
    bench::Paired pair(
        "round trip: import scaling " + bench::sizeName(n) + "→" + bench::sizeName(10 * n) + " objects", 10);
    bool ok = true;
    for (auto _ : state) {
        ImportRun big(large.file.path, 2, &large.registry, true);
        ImportRun little(small.file.path, 3, &small.registry, true);
        if (!big.ready() || !little.ready()) {
            state.SkipWithError("opening the repositories imported into");
            return;
        }
        pair.round([&] { ok &= rtbImport(big) == 0; }, [&] { ok &= rtbImport(little) == 0; });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("an import failed");
        return;
    }
    pair.report(state);
    rtbHeapCounters(state, large, large.importing);
}
BENCHMARK(BM_RoundtripImportScaling)->Arg(100)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundtripImportScaling)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The whole import's heap at its height, above what was live before it, for each element of the
// document and against the document's size: the figures the host guide's import budget is stated
// in. Measured once, when the folder was made; the import runs with the default bounds.
void BM_RoundtripImportMemory(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    RtbFolder& f = rtbFolder(n);
    if (!rtbReady(state, f, true)) return;
    for (auto _ : state) benchmark::DoNotOptimize(f.importing.peak);
    const double elements = static_cast<double>(f.plain.size());
    const double bytes = static_cast<double>(f.file.size());
    state.SetLabel("round trip: import peak heap of " + bench::sizeName(n) +
                   " objects (bytes per element, "
                   "times the document)");
    state.counters["elements"] = elements;
    state.counters["document_bytes"] = bytes;
    state.counters["peak_bytes"] = static_cast<double>(f.importing.peak);
    state.counters["peak_bytes_per_element"] = elements > 0 ? double(f.importing.peak) / elements : 0;
    state.counters["peak_to_document"] = bytes > 0 ? double(f.importing.peak) / bytes : 0;
}
BENCHMARK(BM_RoundtripImportMemory)->Arg(1000)->Iterations(1);
BENCHMARK(BM_RoundtripImportMemory)->Arg(10000)->Iterations(1);
// At the default element bound: the folder whose document holds just under 400,000 elements (26
// per object less a fixed 115), imported whole with the default bounds. Building, exporting and
// importing it takes a few minutes and some 4 GB with the smaller folders kept beside it, so it
// runs once.
BENCHMARK(BM_RoundtripImportMemory)->Arg(15380)->Iterations(1);

}  // namespace
