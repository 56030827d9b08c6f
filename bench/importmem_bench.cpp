// The whole import's peak memory (lookup pass, import passes and the save of what they built) for
// four shapes of folder: sources of one and of twelve fields each and bare workflows added to the import fuzz
// target's sample folder, and a round-trip folder (the sample folder grown by mappings, each with
// its own source, target and session, saved in a reference host and exported). Each shape is
// imported at 10k objects and at the largest size the default bounds accept, each row in a child
// process of its own so that no row inherits another's heap. peak_heap_bytes is the child's
// operator new heap at its height above what was live before the import (the library's, the
// parser's and the host's objects; the budget is stated in it), peak_rss_bytes its peak resident
// size above the start, which also holds host_store_bytes, the reference host's SQLite store.
// lookup_, import_ and save_heap_bytes are the heights of the lookup pass, the import's passes and
// the save each, imported_ and saved_live_bytes what the passes and then the save left live. The
// rows print the heap per element and per top-level object, the times the document, and the
// import's own estimate, which its default bounds hold to the host guide's budget; scripts/bench
// lists them in its memory table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bench/folderxml.h"
#include "bench/heapcount.h"
#include "bench/paired.h"
#include "reposit/import/importmgr.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/import/grownsample.h"

namespace {

using folderxml::ImportRun;

enum class Shape { oneFieldSources, bareWorkflows, roundTrip, twelveFieldSources };

const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::oneFieldSources:
            return "sources of one field";
        case Shape::bareWorkflows:
            return "bare workflows";
        case Shape::roundTrip:
            return "round-trip folder";
        case Shape::twelveFieldSources:
            return "sources of twelve fields";
    }
    return "";
}

std::string imemRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    return read.str();
}

// The elements of an XML text: every start tag.
size_t imemElements(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
        if (at + 1 < text.size() && text[at + 1] != '/' && text[at + 1] != '?' && text[at + 1] != '!') ++n;
    return n;
}

// The sample folder with n sources of `fields` fields (copies of its first source's first,
// renamed) after its first source.
std::string imemSources(const std::string& sample, size_t n, size_t fields, std::string& why) {
    const size_t at = sample.find("</SOURCE>");
    const size_t end = at == std::string::npos ? at : sample.find('\n', at);
    const size_t f = sample.find("<SOURCEFIELD NAME =\"");
    const size_t close = f == std::string::npos ? f : sample.find("/>", f);
    if (end == std::string::npos || close == std::string::npos) {
        why = "the sample folder has no source with a field";
        return {};
    }
    const std::string field = sample.substr(f, close + 2 - f);
    const size_t nameAt = field.find('"') + 1;
    const std::string head = field.substr(0, nameAt);
    const std::string rest = field.substr(field.find('"', nameAt));
    std::string columns;
    for (size_t c = 0; c < fields; ++c) columns += "        " + head + "F_" + std::to_string(c) + rest + "\n";
    std::string text = sample.substr(0, end + 1);
    text.reserve(sample.size() + n * (columns.size() + 200));
    for (size_t i = 0; i < n; ++i)
        text += "    <SOURCE NAME =\"S_" + std::to_string(i) +
                "\" DBDNAME =\"ORDERS_DB\" BUSINESSNAME =\"\" OBJECTVERSION =\"1\" DESCRIPTION =\"\" "
                "OWNERNAME =\"\" DATABASETYPE =\"Alpha Tables\" VERSIONNUMBER =\"1\">\n" +
                columns + "    </SOURCE>\n";
    text += sample.substr(end + 1);
    return text;
}

// What one child measured.
struct ImemResult {
    int ok = 0;
    unsigned long long heap = 0;  // bytes of operator new's heap at its height above the start
    // The height of each step (the lookup pass, the import's passes, the save) above the start,
    // and what the passes and then the save left live.
    unsigned long long lookupHeap = 0, importHeap = 0, saveHeap = 0, importedLive = 0, savedLive = 0;
    unsigned long long peak = 0;     // bytes of resident size at its height above the start
    unsigned long long store = 0;    // the reference host's SQLite store at its height
    unsigned long long objects = 0;  // top-level objects the lookup listed
    unsigned long long estimate = 0;
    unsigned long assertions = 0;
    char why[4000] = {};
};

// Resident size now ("VmRSS") or at its height since the last reset ("VmHWM"), in bytes.
unsigned long long imemStatus(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024ULL;
    return 0;
}

// One document of a shape and size, written once per process.
struct ImemDocument {
    NRTS registry;  // outlives the repositories that borrow it
    folderxml::FolderHost original{u"Original"};
    folderxml::BuiltFolder folder;
    folderxml::TempFile file;
    std::string why;
    size_t elements = 0;
    size_t bytes = 0;
    bool wholeSample;

    ImemDocument(Shape shape, size_t n)
        : file("importmem_" + std::to_string(static_cast<int>(shape)) + "_" + std::to_string(n) + ".xml"),
          wholeSample(shape != Shape::roundTrip) {
        if (shape == Shape::roundTrip) {
            if (original.open(1, &registry) != 0)
                why = "opening the original repository";
            else if (folderxml::buildSampleFolderOfSize(original, n, 4, folder, why) != 0)
                why = "building the folder: " + why;
            else if (folderxml::exportObjects(original, folder.made, file.path) != 0)
                why = "the export failed";
            if (!why.empty()) return;
        } else {
            const std::string text =
                shape != Shape::bareWorkflows
                    ? imemSources(imemRead(BENCH_SAMPLE_XML), n, shape == Shape::oneFieldSources ? 1 : 12,
                                  why)
                    : grownsample::grow(BENCH_SAMPLE_XML, grownsample::Grown::workflows, n);
            if (text.empty() && why.empty()) why = "the sample folder has no workflow";
            if (text.empty()) return;
            std::ofstream(file.path, std::ios::binary) << text;
        }
        const std::string text = imemRead(file.path);
        elements = imemElements(text);
        bytes = text.size();
        if (bytes == 0) why = "the document is empty";
        RefMessageRecorder::clear();
    }

    // The whole import in a child process, with the default bounds.
    ImemResult importInChild() {
        ImemResult r;
        int fds[2];
        if (pipe(fds) != 0) {
            std::snprintf(r.why, sizeof r.why, "no pipe: %s", std::strerror(errno));
            return r;
        }
        std::fflush(nullptr);
        // IMPORTMEM_IN_PROCESS runs the import in this process, for a heap profiler to follow.
        const bool inProcess = std::getenv("IMPORTMEM_IN_PROCESS") != nullptr;
        const pid_t child = inProcess ? 0 : fork();
        if (child == 0) {
            if (!inProcess) close(fds[0]);
            ImemResult c;
            const unsigned long before = bench::assertionCount();
            std::string failed;
            {
                ImportRun run(file.path, 2, &registry, wholeSample);
                const unsigned long long start = imemStatus("VmRSS:");
                const auto storeStart = static_cast<unsigned long long>(sqlite3_memory_used());
                sqlite3_memory_highwater(1);
                std::ofstream("/proc/self/clear_refs") << "5";
                const size_t heapStart = benchheap::live();
                benchheap::resetPeak();
                unsigned long long height = 0;
                // The height of the step that just ended, and the next step's start.
                auto stepHeight = [&] {
                    const size_t peak = benchheap::peak() - heapStart;
                    height = std::max<unsigned long long>(height, peak);
                    benchheap::resetPeak();
                    return static_cast<unsigned long long>(peak);
                };
                if (!run.ready() || run.lookup() != 0) {
                    failed = run.why();
                } else {
                    c.objects = run.listed();
                    c.lookupHeap = stepHeight();
                    if (run.import() != 0) {
                        failed = run.why();
                    } else {
                        c.importHeap = stepHeight();
                        c.importedLive = benchheap::live() - heapStart;
                        if (run.save() != 0) failed = run.why();
                        c.saveHeap = stepHeight();
                        c.savedLive = benchheap::live() - heapStart;
                    }
                }
                c.heap = std::max<unsigned long long>(height, benchheap::peak() - heapStart);
                const unsigned long long high = imemStatus("VmHWM:");
                const auto storeHigh = static_cast<unsigned long long>(sqlite3_memory_highwater(0));
                c.peak = high > start ? high - start : 0;
                c.store = storeHigh > storeStart ? storeHigh - storeStart : 0;
            }
            c.ok = failed.empty();
            c.estimate = TImportManager::estimateImportHeap(elements, c.objects);
            c.assertions = bench::assertionCount() - before;
            const std::string tail =
                failed.size() > 3000 ? failed.substr(0, 300) + " ... " + failed.substr(failed.size() - 2600)
                                     : failed;
            std::snprintf(c.why, sizeof c.why, "%s", tail.c_str());
            if (inProcess) {
                close(fds[1]);
                close(fds[0]);
                return c;
            }
            const ssize_t written = write(fds[1], &c, sizeof c);
            _exit(written == static_cast<ssize_t>(sizeof c) ? 0 : 1);
        }
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            std::snprintf(r.why, sizeof r.why, "no child: %s", std::strerror(errno));
            return r;
        }
        const ssize_t got = read(fds[0], &r, sizeof r);
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            r = ImemResult();
            std::snprintf(r.why, sizeof r.why, "the child measuring the import ended with status %d", status);
        }
        return r;
    }
};

struct ImemProcess {
    RefCallbackScope callbacks;
    ImemProcess() {
        qvXMLInitialize();
        RefMessageRecorder::setClientKind(1);  // the export asks which kind of client it serves
    }
};

ImemDocument& imemDocument(Shape shape, size_t n) {
    static ImemProcess process;
    static std::map<std::pair<int, size_t>, std::unique_ptr<ImemDocument>> documents;
    auto& d = documents[{static_cast<int>(shape), n}];
    if (!d) d = std::make_unique<ImemDocument>(shape, n);
    return *d;
}

// The largest size of the shape whose document the default bounds accept: the elements and
// objects grow linearly with n, measured at two sizes.
size_t imemAtTheBounds(Shape shape) {
    static std::map<int, size_t> found;
    auto known = found.find(static_cast<int>(shape));
    if (known != found.end()) return known->second;
    constexpr size_t kLow = 1000, kHigh = 2000;
    ImemDocument& low = imemDocument(shape, kLow);
    ImemDocument& high = imemDocument(shape, kHigh);
    size_t best = 0;
    if (low.why.empty() && high.why.empty()) {
        const double perElement = double(high.elements - low.elements) / double(kHigh - kLow);
        const double baseElements = double(low.elements) - perElement * kLow;
        // The sample's own objects beside those added; the round trip's n counts all of them.
        const double baseObjects = shape == Shape::roundTrip ? 0 : 13;
        auto accepted = [&](size_t n) {
            const auto elements = static_cast<unsigned long long>(baseElements + perElement * double(n));
            const auto objects = static_cast<unsigned long long>(baseObjects + double(n));
            return elements <= TImportManager::kDefaultMaxImportElements &&
                   objects <= TImportManager::kDefaultMaxImportObjects &&
                   TImportManager::estimateImportHeap(elements, objects) <=
                       TImportManager::kDefaultMaxImportHeap;
        };
        size_t lo = 0, hi = 1000000;
        while (lo + 1 < hi) {
            const size_t mid = (lo + hi) / 2;
            (accepted(mid) ? lo : hi) = mid;
        }
        // A little under, so that the counts' rounding keeps the document inside.
        best = lo - lo / 200;
    }
    found[static_cast<int>(shape)] = best;
    return best;
}

void imemRow(benchmark::State& state, Shape shape, size_t n, const std::string& size) {
    if (n == 0) {
        state.SkipWithError("no size of the shape is within the default bounds");
        return;
    }
    ImemDocument& d = imemDocument(shape, n);
    if (!d.why.empty()) {
        state.SkipWithError(d.why.c_str());
        return;
    }
    ImemResult r;
    for (auto _ : state) r = d.importInChild();
    if (!r.ok) {
        state.SkipWithError(r.why[0] != '\0' ? r.why : "the import failed");
        return;
    }
    if (r.assertions != 0) {
        state.SkipWithError("the library reported assertions during the import");
        return;
    }
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f MB", double(d.bytes) / 1e6);
    state.SetLabel(std::string("import peak memory, ") + shapeName(shape) + ", " + size + " (" +
                   std::to_string(d.elements) + " elements, " + megabytes + ")");
    state.counters["elements"] = double(d.elements);
    state.counters["objects"] = double(r.objects);
    state.counters["document_bytes"] = double(d.bytes);
    // The heap is what the library, the parser and the host's objects took; the resident size
    // also holds the host's SQLite store, whose rows a host keeps in its database server.
    state.counters["peak_heap_bytes"] = double(r.heap);
    state.counters["lookup_heap_bytes"] = double(r.lookupHeap);
    state.counters["import_heap_bytes"] = double(r.importHeap);
    state.counters["save_heap_bytes"] = double(r.saveHeap);
    state.counters["imported_live_bytes"] = double(r.importedLive);
    state.counters["saved_live_bytes"] = double(r.savedLive);
    state.counters["peak_rss_bytes"] = double(r.peak);
    state.counters["host_store_bytes"] = double(r.store);
    state.counters["peak_bytes_per_element"] = double(r.heap) / double(d.elements);
    state.counters["peak_bytes_per_object"] = r.objects != 0 ? double(r.heap) / double(r.objects) : 0;
    state.counters["peak_to_document"] = double(r.heap) / double(d.bytes);
    state.counters["estimate_bytes"] = double(r.estimate);
    state.counters["budget_bytes"] = double(TImportManager::kDefaultMaxImportHeap);
}

void BM_ImportMemory(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const size_t n = static_cast<size_t>(state.range(1));
    imemRow(state, shape, n, bench::sizeName(n) + " objects");
}

void BM_ImportMemoryAtTheDefaultBounds(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const size_t n = imemAtTheBounds(shape);
    imemRow(state, shape, n, "at the default bounds, " + std::to_string(n) + " objects");
}

}  // namespace

BENCHMARK(BM_ImportMemory)
    ->Args({static_cast<int>(Shape::oneFieldSources), 10000})
    ->Args({static_cast<int>(Shape::bareWorkflows), 10000})
    ->Args({static_cast<int>(Shape::roundTrip), 10000})
    ->Args({static_cast<int>(Shape::twelveFieldSources), 10000})
    ->Iterations(1);
BENCHMARK(BM_ImportMemoryAtTheDefaultBounds)
    ->Arg(static_cast<int>(Shape::oneFieldSources))
    ->Arg(static_cast<int>(Shape::bareWorkflows))
    ->Arg(static_cast<int>(Shape::roundTrip))
    ->Arg(static_cast<int>(Shape::twelveFieldSources))
    ->Iterations(1);
