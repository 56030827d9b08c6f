// The import of generated export documents of 1k and 10k objects (relational sources and targets
// with columns, saved in a reference host over SQLite and exported with checksums): the lookup
// pass paired against one bare SAX2 parse of the same file, and the import passes paired against
// as many bare parses as the import reads the file. Each round imports into a fresh repository,
// made before the timed part. The scaling rows run the lookup pass, and the lookup and import, of
// 10k against 1k objects: linear work aims at 10. us_per_object is the project side's wall median per object.
//
// The bound rows generate folders of relational sources (the 1k document's first source, cut to
// six columns, about 2.2 kB each, renamed) without checksums: one of 166k sources (about 370 MB)
// that the default bounds must refuse in its lookup pass, paired against one bare parse of it,
// and one just under the default bound on elements, whose import passes are paired against as many
// bare parses as they read it, and whose import passes run paired against those of a tenth of it
// (a scaling row, aim 10). peak_rss_mb (every passes row) is the process's peak resident size
// while the project side ran (Linux only; 0 elsewhere).
//
// The sibling rows import the 1k document's first source beside 10k and 100k empty folders in
// the same repository: every empty folder is dropped from the import selection and from the lookup
// folders one by one, so the lookup and import of 100k against 10k (a scaling row) aims at n log n.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/folderxml.h"
#include "bench/importrounds.h"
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

// Starts a new peak of the process's resident size ("5" to clear_refs).
void imbResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size since the last reset, in MB; 0 where the system does not tell.
double imbPeakMB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The import passes over one document, paired against as many bare parses as the import reads
// it; noChecksums for a document written without them. peak_rss_mb is the peak while the passes ran.
void imbPasses(benchmark::State& state, const std::string& path, NRTS* registry, const std::string& size,
               size_t n, bool noChecksums) {
    size_t passes = 0;
    std::unique_ptr<bench::Paired> pair;
    bool ok = true;
    double peak = 0;
    for (auto _ : state) {
        ImportRun run(path, 2, registry);
        if (run.ready() && noChecksums) run.manager().setImportOptions(TImportManager::eNoCRCCheck);
        if (!run.ready() || run.lookup() != 0) {
            state.SkipWithError(run.why().c_str());
            return;
        }
        if (!pair) {
            passes = run.passesToRun();
            pair = std::make_unique<bench::Paired>(
                "import passes (" + std::to_string(passes) + "), " + size + " vs as many bare SAX2 parses",
                2.5);
        }
        pair->round(
            [&] {
                imbResetPeak();
                ok &= run.import() == 0;
                peak = std::max(peak, imbPeakMB());
            },
            [&] {
                for (size_t i = 0; i < passes; ++i) ok &= bench::bareParse(path);
            });
        RefMessageRecorder::clear();
    }
    if (!ok || passes == 0) {
        state.SkipWithError("an import or a bare parse failed");
        return;
    }
    pair->report(state);
    state.counters["peak_rss_mb"] = peak;
    imbPerObject(state, n);
}

void BM_ImportPasses(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    ImbDocument& d = imbDocument(n);
    if (!imbReady(state, d.why) || !imbReady(state, d.importWhy())) return;
    imbPasses(state, d.file.path, &d.registry, imbSize(n, d), n, false);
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

// The whole text of a document the bench wrote, as the generated documents start from it.
std::string imbReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 1k document's text, with where its folder and the folder's first source start and end: both
// generated documents are cut from it.
struct ImbModelText {
    std::string text;
    size_t folder = std::string::npos;     // "<FOLDER "
    size_t source = std::string::npos;     // its first "<SOURCE "
    size_t sourceEnd = std::string::npos;  // that source's "</SOURCE>"
    size_t folderEnd = std::string::npos;  // the last "</FOLDER>"
    std::string why;                       // why the cuts cannot be made, if they cannot

    explicit ImbModelText(const ImbDocument& model) {
        if (!model.why.empty()) {
            why = model.why;
            return;
        }
        text = imbReadText(model.file.path);
        folder = text.find("<FOLDER ");
        source = text.find("<SOURCE ");
        sourceEnd = source == std::string::npos ? source : text.find("</SOURCE>", source);
        folderEnd = text.rfind("</FOLDER>");
        if (folder == std::string::npos || sourceEnd == std::string::npos || folderEnd == std::string::npos ||
            folder > source || folderEnd < sourceEnd)
            why = "the 1k document has no source in a folder";
    }
};

// Writes a generated document through `write`; gives why it could not be written, or nothing.
template <class Write>
std::string imbWrite(const folderxml::TempFile& file, size_t& bytes, Write&& write) {
    std::ofstream out(file.path, std::ios::binary);
    write(out);
    out.close();
    bytes = file.size();
    return out ? std::string() : "writing the generated document";
}

constexpr size_t kImbBoundColumns = 6;

// A generated folder of `sources` sources, each the 1k document's first source with its first six
// columns under a name of its own, and no checksums.
struct ImbBoundDocument {
    folderxml::TempFile file;
    std::string why;
    size_t bytes = 0;

    ImbBoundDocument(ImbDocument& model, size_t sources)
        : file("import_bound_" + std::to_string(sources) + ".xml") {
        const ImbModelText m(model);
        if (!(why = m.why).empty()) return;
        const std::string& text = m.text;
        const size_t open = text.find('>', m.source) + 1;
        std::string head = text.substr(m.source, open - m.source);
        // The name is what each copy changes; a checksum would no longer match.
        const size_t crc = head.find(" CRCVALUE =\"");
        if (crc != std::string::npos) head.erase(crc, head.find('"', crc + 12) + 1 - crc);
        const size_t name = head.find(" NAME =\"");
        if (name == std::string::npos) {
            why = "the source has no name";
            return;
        }
        const std::string before = head.substr(0, name + 8);
        const std::string after = head.substr(head.find('"', name + 8));
        std::string columns;
        size_t at = open;
        for (size_t i = 0; i < kImbBoundColumns; ++i) {
            const size_t field = text.find("<SOURCEFIELD ", at);
            if (field == std::string::npos || field > m.sourceEnd) break;
            const size_t close = text.find("/>", field) + 2;
            columns += "\n        " + text.substr(field, close - field);
            at = close;
        }
        why = imbWrite(file, bytes, [&](std::ofstream& out) {
            out << text.substr(0, text.find('>', m.folder) + 1);
            for (size_t i = 0; i < sources; ++i)
                out << "\n    " << before << "BOUND_" << i << after << columns << "\n    </SOURCE>";
            out << "\n" << text.substr(m.folderEnd);
        });
    }
};

ImbBoundDocument& imbBoundDocument(size_t sources) {
    static std::map<size_t, std::unique_ptr<ImbBoundDocument>> documents;
    auto& d = documents[sources];
    if (!d) d = std::make_unique<ImbBoundDocument>(imbDocument(1000), sources);
    return *d;
}

// 166k sources of six columns: the lookup pass under the default bounds refuses the folder before
// anything is built, where an import of it would pass several GB.
void BM_ImportRefusedByTheDefaultBounds(benchmark::State& state) {
    constexpr size_t kSources = 166000;
    ImbBoundDocument& d = imbBoundDocument(kSources);
    if (!imbReady(state, d.why)) return;
    bench::Paired pair("lookup pass under the default bounds, 166k sources (" +
                           std::to_string(d.bytes / 1000000) + " MB) vs one bare SAX2 parse",
                       0.5);
    bool refused = true;
    bool parsed = true;
    double peak = 0;
    for (auto _ : state) {
        ImportRun run(d.file.path, 2, &imbDocument(1000).registry);
        if (!run.ready()) {
            state.SkipWithError(run.why().c_str());
            return;
        }
        run.manager().setImportOptions(TImportManager::eNoCRCCheck);
        pair.round(
            [&] {
                imbResetPeak();
                refused &= run.lookup() != 0 && run.messages().find("Import refused:") != std::string::npos;
                peak = std::max(peak, imbPeakMB());
            },
            [&] { parsed &= bench::bareParse(d.file.path); });
        RefMessageRecorder::clear();
    }
    if (!refused || !parsed) {
        state.SkipWithError(!refused ? "the default bounds did not refuse the folder"
                                     : "a bare parse failed");
        return;
    }
    pair.report(state);
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_ImportRefusedByTheDefaultBounds)->Iterations(3)->Unit(benchmark::kMillisecond);

// As many sources as keep the folder's elements (the root, the repository and the folder, each
// source and its columns) just under the default bound: the whole import stays within the budget
// the host guide states.
void BM_ImportAtTheDefaultElementBound(benchmark::State& state) {
    constexpr size_t kSources = (TImportManager::kDefaultMaxImportElements - 3) / (1 + kImbBoundColumns);
    ImbBoundDocument& d = imbBoundDocument(kSources);
    if (!imbReady(state, d.why)) return;
    imbPasses(state, d.file.path, &imbDocument(1000).registry,
              "at the default element bound, " + std::to_string(kSources / 1000) + "k sources (" +
                  std::to_string(d.bytes / 1000000) + " MB)",
              kSources, true);
}
BENCHMARK(BM_ImportAtTheDefaultElementBound)->Iterations(2)->Unit(benchmark::kMillisecond);

// The import passes over the folder at the default element bound against those over a tenth of it
// (the same sources, without checksums): whether their cost per source holds as the folder grows.
void BM_ImportBoundScaling(benchmark::State& state) {
    constexpr size_t kLarge = (TImportManager::kDefaultMaxImportElements - 3) / (1 + kImbBoundColumns);
    ImbBoundDocument& large = imbBoundDocument(kLarge);
    ImbBoundDocument& small = imbBoundDocument(kLarge / 10);
    for (ImbBoundDocument* d : {&large, &small})
        if (!imbReady(state, d->why)) return;
    bench::Paired pair("import passes scaling " + std::to_string(kLarge / 10000) + "." +
                           std::to_string(kLarge / 1000 % 10) + "k→" + std::to_string(kLarge / 1000) +
                           "k sources without checksums",
                       10);
    bool ok = true;
    for (auto _ : state) {
        ImportRun big(large.file.path, 2, &imbDocument(1000).registry);
        ImportRun little(small.file.path, 3, &imbDocument(1000).registry);
        if (!big.ready() || !little.ready()) {
            state.SkipWithError("opening the repositories imported into");
            return;
        }
        big.manager().setImportOptions(TImportManager::eNoCRCCheck);
        little.manager().setImportOptions(TImportManager::eNoCRCCheck);
        if (big.lookup() != 0 || little.lookup() != 0) {
            state.SkipWithError("a lookup pass failed");
            return;
        }
        pair.round([&] { ok &= big.import() == 0; }, [&] { ok &= little.import() == 0; });
        RefMessageRecorder::clear();
    }
    if (!ok) {
        state.SkipWithError("an import failed");
        return;
    }
    pair.report(state);
}
BENCHMARK(BM_ImportBoundScaling)->Iterations(3)->Unit(benchmark::kMillisecond);

// The 1k document's folder cut to its first source, followed by `folders` empty sibling folders
// named F_0, F_1, ... of the same attributes.
struct ImbSiblingDocument {
    folderxml::TempFile file;
    std::string why;
    size_t bytes = 0;

    ImbSiblingDocument(ImbDocument& model, size_t folders)
        : file("import_siblings_" + std::to_string(folders) + ".xml") {
        const ImbModelText m(model);
        if (!(why = m.why).empty()) return;
        const std::string& text = m.text;
        const std::string tag = text.substr(m.folder, text.find('>', m.folder) - m.folder);
        // The folder element is written without the space before "=" that object elements have.
        size_t name = tag.find(" NAME=\"");
        size_t value = name + 7;
        if (name == std::string::npos) value = (name = tag.find(" NAME =\"")) + 8;
        if (name == std::string::npos || tag.back() == '/') {
            why = "the folder element has no name";
            return;
        }
        const std::string before = tag.substr(0, value);
        const std::string after = tag.substr(tag.find('"', value));
        why = imbWrite(file, bytes, [&](std::ofstream& out) {
            out << text.substr(0, m.sourceEnd + 9) << "\n</FOLDER>";
            for (size_t i = 0; i < folders; ++i) out << "\n" << before << "F_" << i << after << "/>";
            out << text.substr(m.folderEnd + 9);
        });
    }
};

ImbSiblingDocument& imbSiblingDocument(size_t folders) {
    static std::map<size_t, std::unique_ptr<ImbSiblingDocument>> documents;
    auto& d = documents[folders];
    if (!d) d = std::make_unique<ImbSiblingDocument>(imbDocument(1000), folders);
    return *d;
}

// The lookup and import of one source beside 100k empty sibling folders against beside 10k.
void BM_ImportEmptySiblingFoldersScaling(benchmark::State& state) {
    ImbSiblingDocument& large = imbSiblingDocument(100000);
    ImbSiblingDocument& small = imbSiblingDocument(10000);
    for (ImbSiblingDocument* d : {&large, &small})
        if (!imbReady(state, d->why)) return;
    bench::Paired pair("import of a source beside empty sibling folders, scaling 10k→100k folders", 13.3);
    NRTS* registry = &imbDocument(1000).registry;
    if (!bench::importRounds(
            state, pair, large.file.path, registry, small.file.path, registry, false, [](ImportRun&) {},
            [](ImportRun& r) { return r.lookup() != 0 || r.import() != 0 ? -1 : 0; }))
        return;
    pair.report(state);
}
BENCHMARK(BM_ImportEmptySiblingFoldersScaling)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
