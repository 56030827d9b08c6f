// The import of generated export documents of 1k and 10k objects (relational sources and targets
// with columns, saved in a reference host over SQLite and exported with checksums): the lookup
// pass paired against one bare SAX2 parse of the same file, and the import passes paired against
// as many bare parses as the import reads the file. Each round imports into a fresh repository,
// made before the timed part. The scaling rows run the lookup pass, and the lookup and import, of
// 10k against 1k objects: linear work aims at 10. us_per_object is the project side's wall median per object.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/folderxml.h"
#include "bench/paired.h"
#include "tests/host/refcallback.h"

namespace {

using folderxml::FolderHost;
using folderxml::ImportRun;

// Columns per object: about 3.5 kB of document per object, so 35 MB at 10k.
constexpr unsigned kImbColumns = 12;

// One generated document per size, made once per process and kept to its end.
struct ImbDocument {
    NRTS registry;  // outlives the repositories that borrow it
    FolderHost original{u"Original"};
    folderxml::BuiltFolder folder;
    folderxml::TempFile file;
    std::string why;        // why the document could not be made, if it could not
    std::string lookupWhy;  // why its lookup pass cannot be measured
    size_t objects;

    // Why its import cannot be measured: empty when a whole import of it is clean. Found on first
    // asking, since a whole import costs far more than a lookup pass.
    const std::string& importWhy() {
        if (!m_importChecked) {
            m_importWhy = folderxml::wholeImportFails(file.path, &registry, objects, &bench::assertionCount);
            RefMessageRecorder::clear();
            m_importChecked = true;
        }
        return m_importWhy;
    }

    size_t bytes = 0;

    explicit ImbDocument(size_t n) : file("import_bench_" + std::to_string(n) + ".xml"), objects(n) {
        const unsigned long before = bench::assertionCount();
        if (original.open(1, &registry) != 0) {
            why = "opening the original repository";
        } else if (folderxml::buildSourcesAndTargets(original, n, kImbColumns, folder, why) != 0) {
            why = "building the folder: " + why;
        } else if (folderxml::exportObjects(original, folder.made, file.path) != 0) {
            why = "the export failed";
        } else if ((bytes = file.size()) == 0) {
            why = "the export wrote nothing";
        } else if (bench::assertionCount() != before) {
            why = "the library reported assertions while the document was made";
        }
        if (!why.empty()) return;
        // A lookup that lists every object, without a misuse report.
        {
            ImportRun run(file.path, 2, &registry);
            if (!run.ready() || run.lookup() != 0)
                lookupWhy = run.why();
            else if (run.listed() != n)
                lookupWhy = "the lookup pass listed " + std::to_string(run.listed()) + " of " +
                            std::to_string(n) + " objects";
            else if (bench::assertionCount() != before)
                lookupWhy = "the library reported assertions during a lookup pass";
        }
        RefMessageRecorder::clear();
    }

  private:
    bool m_importChecked = false;
    std::string m_importWhy;
};

struct ImbProcess {
    RefCallbackScope callbacks;
    ImbProcess() {
        qvXMLInitialize();  // for the anchor, which may run first
        // The export asks which kind of client it serves (1: the designer).
        RefMessageRecorder::setClientKind(1);
    }
};

ImbDocument& imbDocument(size_t n) {
    static ImbProcess process;
    static std::map<size_t, std::unique_ptr<ImbDocument>> documents;
    auto& d = documents[n];
    if (!d) d = std::make_unique<ImbDocument>(n);
    return *d;
}

std::string imbSize(size_t n, const ImbDocument& d) {
    return bench::sizeName(n) + " objects (" + std::to_string(d.bytes / 1000000) + " MB)";
}

bool imbReady(benchmark::State& state, const std::string& why) {
    if (why.empty()) return true;
    state.SkipWithError(why.c_str());
    return false;
}

// Sets per-object figures beside the pair's counters.
void imbPerObject(benchmark::State& state, size_t n) {
    const auto found = state.counters.find("project_ms");
    if (found != state.counters.end())
        state.counters["us_per_object"] = found->second.value * 1000.0 / static_cast<double>(n);
}

void BM_ImportLookup(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    ImbDocument& d = imbDocument(n);
    if (!imbReady(state, d.why) || !imbReady(state, d.lookupWhy)) return;
    bench::Paired pair("import lookup pass, " + imbSize(n, d) + " vs bare SAX2", 1.5);
    bool ok = true;
    for (auto _ : state) {
        ImportRun run(d.file.path, 2, &d.registry);
        if (!run.ready()) {
            state.SkipWithError(run.why().c_str());
            return;
        }
        pair.round([&] { ok &= run.lookup() == 0; }, [&] { ok &= bench::bareParse(d.file.path); });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("a lookup pass or a bare parse failed");
        return;
    }
    pair.report(state);
    imbPerObject(state, n);
}
BENCHMARK(BM_ImportLookup)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLookup)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The lookup pass of 10k objects against that of 1k.
void BM_ImportLookupScaling(benchmark::State& state) {
    ImbDocument& small = imbDocument(1000);
    ImbDocument& large = imbDocument(10000);
    for (ImbDocument* d : {&small, &large})
        if (!imbReady(state, d->why) || !imbReady(state, d->lookupWhy)) return;
    bench::Paired pair("import lookup pass scaling 1k→10k objects", 10);
    bool ok = true;
    for (auto _ : state) {
        ImportRun big(large.file.path, 2, &large.registry);
        ImportRun little(small.file.path, 3, &small.registry);
        if (!big.ready() || !little.ready()) {
            state.SkipWithError("opening the repositories imported into");
            return;
        }
        pair.round([&] { ok &= big.lookup() == 0; }, [&] { ok &= little.lookup() == 0; });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("a lookup pass failed");
        return;
    }
    pair.report(state);
}
BENCHMARK(BM_ImportLookupScaling)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ImportPasses(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    ImbDocument& d = imbDocument(n);
    if (!imbReady(state, d.why) || !imbReady(state, d.importWhy())) return;
    size_t passes = 0;
    std::unique_ptr<bench::Paired> pair;
    bool ok = true;
    for (auto _ : state) {
        ImportRun run(d.file.path, 2, &d.registry);
        if (!run.ready() || run.lookup() != 0) {
            state.SkipWithError(run.why().c_str());
            return;
        }
        if (!pair) {
            passes = run.passesToRun();
            pair = std::make_unique<bench::Paired>("import passes (" + std::to_string(passes) + "), " +
                                                       imbSize(n, d) + " vs as many bare SAX2 parses",
                                                   2.5);
        }
        pair->round([&] { ok &= run.import() == 0; },
                    [&] {
                        for (size_t i = 0; i < passes; ++i) ok &= bench::bareParse(d.file.path);
                    });
        RefMessageRecorder::clear();
    }
    if (!ok || passes == 0) {
        state.SkipWithError("an import or a bare parse failed");
        return;
    }
    pair->report(state);
    imbPerObject(state, n);
}
BENCHMARK(BM_ImportPasses)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPasses)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The lookup and import passes of 10k objects against those of 1k.
void BM_ImportScaling(benchmark::State& state) {
    ImbDocument& small = imbDocument(1000);
    ImbDocument& large = imbDocument(10000);
    for (ImbDocument* d : {&small, &large})
        if (!imbReady(state, d->why) || !imbReady(state, d->importWhy())) return;
    bench::Paired pair("import lookup and passes scaling 1k→10k objects", 10);
    bool ok = true;
    for (auto _ : state) {
        ImportRun big(large.file.path, 2, &large.registry);
        ImportRun little(small.file.path, 3, &small.registry);
        if (!big.ready() || !little.ready()) {
            state.SkipWithError("opening the repositories imported into");
            return;
        }
        pair.round([&] { ok &= big.lookup() == 0 && big.import() == 0; },
                   [&] { ok &= little.lookup() == 0 && little.import() == 0; });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("an import failed");
        return;
    }
    pair.report(state);
}
BENCHMARK(BM_ImportScaling)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
