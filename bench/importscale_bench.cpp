// The whole import (lookup pass, import passes with the validation of what they read, save) of the
// sample folder grown in one place, at 10n against n (scaling rows, aim n log n, 13.3):
//   - reusable expression instances added to its mapping, 1k→10k and 10k→100k, and to its mapplet,
//     1k→10k and 6k→60k (a mapplet's instances take 16-bit numbers where its mapping is expanded
//     for the session): each instance is read, checked against the names held (one look-up),
//     validated and saved once;
//   - worklet instances added to its workflow, 1k→10k and 10k→100k: each is bound to its entry of
//     the lookup pass through the workflow's children by name (one look-up), the copy's conflict
//     pass asks the tally of the shared worklet's parents instead of listing them once per
//     instance (1k→10k CPU ratio 51 before, 12.5 to 18.2 after), and the workflow's variables
//     find their task instances by the new ids in one table made for the id pass instead of a
//     walk of all the instances each (1k→10k 9.3, 9.7 after; 10k→100k 14.8, 12.2, min / median /
//     max wall ratio 12.2 / 14.9 / 15.6, 12.0 / 12.2 / 13.0);
//   - bare workflows added to the folder, imported with a save after each object, 1k→10k and
//     10k→100k: each save looks at the objects changed since the one before.
// CPU ratios of two runs on pinned cores of a loaded machine (min / median / max wall ratio of the
// rounds in brackets): mapping 1k→10k 9.3, 9.1 (10.5 / 10.7 / 14.8, 6.0 / 8.7 / 13.3), 10k→100k
// 13.4, 11.5 (7.4 / 13.5 / 26.9, 10.2 / 11.2 / 15.9); mapplet 1k→10k 8.4, 9.4, 6k→60k 13.5, 12.8
// (11.0 / 11.0 / 12.5, 10.3 / 14.0 / 16.0); workflows saved one by one 1k→10k 9.5, 10.7, 10k→100k
// 10.4, 10.4. The largest rows come near their aim, and their wall ratios spread widely, on a
// loaded machine.
// Each round imports into fresh repositories made before the timed part; the documents are checked
// once, untimed, to import whole without a misuse report, so that no row times a failure.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/folderxml.h"
#include "bench/importrounds.h"
#include "bench/paired.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/import/grownsample.h"

namespace {

using folderxml::ImportRun;

using grownsample::Grown;

// The import settings of each kind's row: the workflows are saved one by one. The lookup pass
// estimates a top-level object at 20,000 bytes, so the estimate for 100k bare workflows passes
// the default heap bound and the import is refused before it starts; the row times the import,
// not that bound, so its workflows' rows allow twice the default.
void isbConfigure(ImportRun& run, Grown grown) {
    if (grown != Grown::workflows) return;
    run.manager().setImportOptions(TImportManager::eSaveEachBatch);
    run.manager().setMaxImportHeap(2 * run.manager().getMaxImportHeap());
}

// One grown document, written once per process and checked to import whole.
struct IsbDocument {
    NRTS registry;  // outlives the repositories that borrow it
    folderxml::TempFile file;
    std::string why;

    IsbDocument(Grown grown, size_t n)
        : file("importscale_" + std::to_string(static_cast<int>(grown)) + "_" + std::to_string(n) + ".xml") {
        const std::string text = grownsample::grow(BENCH_SAMPLE_XML, grown, n);
        if (text.empty()) {
            why = "the sample folder has no place for the added elements";
            return;
        }
        std::ofstream(file.path, std::ios::binary) << text;
        const unsigned long before = bench::assertionCount();
        ImportRun run(file.path, 2, &registry, true);
        isbConfigure(run, grown);
        if (!run.ready() || run.lookup() != 0 || run.import() != 0 || run.save() != 0) why = run.why();
        if (bench::assertionCount() != before)
            why = std::to_string(bench::assertionCount() - before) +
                  " assertion(s) reported during a whole import (sites on stderr); " + why;
        RefMessageRecorder::clear();
        // The start names the step, the end what stopped it.
        if (why.size() > 600) why = why.substr(0, 150) + " ... " + why.substr(why.size() - 450);
    }
};

struct IsbProcess {
    RefCallbackScope callbacks;
    IsbProcess() { qvXMLInitialize(); }
};

IsbDocument& isbDocument(Grown grown, size_t n) {
    static IsbProcess process;
    static std::map<std::pair<int, size_t>, std::unique_ptr<IsbDocument>> documents;
    auto& d = documents[{static_cast<int>(grown), n}];
    if (!d) d = std::make_unique<IsbDocument>(grown, n);
    return *d;
}

void isbScaling(benchmark::State& state, Grown grown) {
    const size_t n = static_cast<size_t>(state.range(0));
    IsbDocument& large = isbDocument(grown, 10 * n);
    IsbDocument& small = isbDocument(grown, n);
    for (IsbDocument* d : {&large, &small})
        if (!d->why.empty()) {
            state.SkipWithError(d->why.c_str());
            return;
        }
    const std::string what = grownsample::shape(grown).what;
    bench::Paired pair("whole import, " + what + (grown == Grown::workflows ? " saved one by one" : "") +
                           ", scaling " + bench::sizeName(n) + "→" + bench::sizeName(10 * n),
                       13.3);
    if (!bench::importRounds(
            state, pair, large.file.path, &large.registry, small.file.path, &small.registry, true,
            [grown](ImportRun& r) { isbConfigure(r, grown); },
            [](ImportRun& r) { return r.lookup() != 0 || r.import() != 0 || r.save() != 0 ? -1 : 0; }))
        return;
    pair.report(state);
}

void BM_ImportMappingInstancesScaling(benchmark::State& state) {
    isbScaling(state, Grown::mappingInstances);
}
void BM_ImportMappletInstancesScaling(benchmark::State& state) {
    isbScaling(state, Grown::mappletInstances);
}
void BM_ImportWorkflowInstancesScaling(benchmark::State& state) {
    isbScaling(state, Grown::workflowInstances);
}
void BM_ImportWorkflowsSavedEachScaling(benchmark::State& state) {
    isbScaling(state, Grown::workflows);
}

}  // namespace

BENCHMARK(BM_ImportMappingInstancesScaling)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportMappletInstancesScaling)
    ->Arg(1000)
    ->Arg(6000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWorkflowInstancesScaling)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWorkflowsSavedEachScaling)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
