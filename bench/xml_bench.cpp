// Parse costs of the XML layer, each measured in pairs against a bare Xerces-C SAX2 reader (a
// handler that does nothing) on the same file:
//   import parse : TXMLSAXModel with a handler that looks at every element and attribute
//   tree parse   : TXMLDOMModel::createDOMTree, the tree freed within the round
//   tree parse, fresh heap, 1k..1M elements: each side runs in a process forked for that round,
//                  so the tree is built on pages the process has never used; the time is taken
//                  inside the child, around the parse only, and ns_per_element shows whether the
//                  cost per element stays flat.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "bench/paired.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/platform/xml/qvxmlsax.h"

namespace {

// An export-like document of about `elements` elements, five levels deep (root, repository,
// folders, sources, fields with one attribute child each), 5 to 15 attributes per element.
std::string exportDocument(size_t elements) {
    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUARVELIN CREATION_DATE=\"12/13/2026 14:00:00\" "
         "REPOSITORY_VERSION=\"162.0\">\n";
    s += "<REPOSITORY NAME=\"rep_dev\" VERSION=\"162\" CODEPAGE=\"UTF-8\" DATABASETYPE=\"Oracle\">\n";
    size_t n = 2;
    for (int f = 0; n < elements; ++f) {
        s += "<FOLDER NAME=\"Folder_" + std::to_string(f) +
             "\" GROUP=\"\" OWNER=\"admin\" SHARED=\"NOTSHARED\" DESCRIPTION=\"Sales &amp; marketing\" "
             "PERMISSIONS=\"rwx---r--\" UUID=\"6d1f0c2a-" +
             std::to_string(f) + "\">\n";
        ++n;
        for (int t = 0; t < 200 && n < elements; ++t) {
            s += "    <SOURCE BUSINESSNAME=\"\" DATABASETYPE=\"Oracle\" DBDNAME=\"ORA_SRC\" DESCRIPTION=\"\" "
                 "NAME=\"CUSTOMER_" +
                 std::to_string(t) + "\" OBJECTVERSION=\"1\" OWNERNAME=\"SALES\" VERSIONNUMBER=\"3\" CRCVALUE=\"" +
                 std::to_string(2608022668u - t) + "\">\n";
            ++n;
            for (int c = 0; c < 40 && n < elements; ++c, n += 2) {
                s += "        <SOURCEFIELD BUSINESSNAME=\"\" DATATYPE=\"varchar2\" DESCRIPTION=\"\" FIELDNUMBER=\"" +
                     std::to_string(c + 1) + "\" FIELDPROPERTY=\"0\" FIELDTYPE=\"ELEMITEM\" HIDDEN=\"NO\" KEYTYPE=\"" +
                     (c == 0 ? "PRIMARY KEY" : "NOT A KEY") + "\" LENGTH=\"0\" LEVEL=\"0\" NAME=\"COLUMN_" +
                     std::to_string(c) + "\" NULLABLE=\"NULL\" OCCURS=\"0\" OFFSET=\"" + std::to_string(c * 10) +
                     "\" PRECISION=\"10\">\n";
                s += "            <FIELDATTRIBUTE NAME=\"Reference\" VALUE=\"&lt;none&gt;\" TYPE=\"1\" ID=\"" +
                     std::to_string(n) + "\" ISDEFAULT=\"YES\"/>\n";
                s += "        </SOURCEFIELD>\n";
            }
            s += "    </SOURCE>\n";
        }
        s += "</FOLDER>\n";
    }
    s += "</REPOSITORY>\n</QUARVELIN>\n";
    return s;
}

// The document of that size written once to a temporary file, removed at exit.
const std::string& documentFile(size_t elements) {
    struct Files {
        std::map<size_t, std::string> paths;
        ~Files() {
            for (auto& [n, p] : paths) std::filesystem::remove(p);
        }
    };
    static Files files;
    auto it = files.paths.find(elements);
    if (it != files.paths.end()) return it->second;
    qvXMLInitialize();  // for the anchor, which may run first
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("xml_bench_" + std::to_string(getpid()) + "_" + std::to_string(elements) + ".xml"))
                                 .string();
    const std::string doc = exportDocument(elements);
    std::ofstream(path, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
    return files.paths.emplace(elements, path).first->second;
}

size_t fileSize(const std::string& path) {
    return static_cast<size_t>(std::filesystem::file_size(path));
}

// The anchor: a bare SAX2 reader with its default settings and a handler that does nothing.
bool bareXerces(const std::string& path) {
    using namespace XERCES_CPP_NAMESPACE;
    SAX2XMLReaderImpl reader;
    DefaultHandler handler;
    reader.setContentHandler(&handler);
    reader.setErrorHandler(&handler);
    const QvUString name(path.c_str());
    LocalFileInputSource in(name.c_str());
    reader.parse(in);
    return reader.getErrorCount() == 0;
}

// What an import handler does at least: look at every element and every attribute value.
class TouchingHandler : public TXMLSAXHandler {
  public:
    size_t elements = 0;
    size_t units = 0;
    void startElement(const TXMLElement& e, const TXMLElementPath&) override {
        ++elements;
        for (const TXMLAttribute* a : e.getXMLAttributes()) units += a->getValue().length();
    }
};

bool parseIntoTree(const QvUString& path) {
    TXMLDOMModel model(TXMLBaseEnums::eDOMDocument);
    return model.createDOMTree(path) == 0;
}

void BM_ImportParse(benchmark::State& state) {
    const std::string& path = documentFile(250000);
    const QvUString name(path.c_str());
    bench::Paired pair("import parse (SAX model) vs bare SAX2", 1.2);
    bool ok = true;
    for (auto _ : state) {
        pair.round(
            [&] {
                TXMLSAXModel model;
                TouchingHandler handler;
                model.addSAXHandler(&handler);
                ok &= model.parse(name) == 0;
                benchmark::DoNotOptimize(handler.units);
            },
            [&] { ok &= bareXerces(path); });
    }
    if (!ok) state.SkipWithError("parse failed");
    pair.report(state);
    state.counters["MB"] = double(fileSize(path)) / 1e6;
}
BENCHMARK(BM_ImportParse)->Iterations(21)->Unit(benchmark::kMillisecond);

void BM_TreeParse(benchmark::State& state) {
    const std::string& path = documentFile(250000);
    const QvUString name(path.c_str());
    bench::Paired pair("tree parse vs bare SAX2", 1.3);
    bool ok = true;
    for (auto _ : state) pair.round([&] { ok &= parseIntoTree(name); }, [&] { ok &= bareXerces(path); });
    if (!ok) state.SkipWithError("parse failed");
    pair.report(state);
    state.counters["MB"] = double(fileSize(path)) / 1e6;
}
BENCHMARK(BM_TreeParse)->Iterations(21)->Unit(benchmark::kMillisecond);

// Runs f in a child process and returns the seconds it took there, or -1 when it failed.
template <class F>
double timedInChild(F&& f) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = f();
        const auto t1 = std::chrono::steady_clock::now();
        const double seconds = ok ? std::chrono::duration<double>(t1 - t0).count() : -1;
        const ssize_t written = write(fds[1], &seconds, sizeof seconds);
        _exit(written == sizeof seconds ? 0 : 1);
    }
    close(fds[1]);
    double seconds = -1;
    if (pid < 0 || read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The times come from the children, so this keeps the pairs itself and reports the counters
// bench::Paired reports; the order alternates from round to round as there.
void BM_TreeParseFreshHeap(benchmark::State& state) {
    const size_t elements = static_cast<size_t>(state.range(0));
    const std::string& path = documentFile(elements);
    const QvUString name(path.c_str());
    std::vector<double> project, anchor;
    bool ok = true;
    for (auto _ : state) {
        double p = 0, a = 0;
        if (project.size() % 2 == 0) {
            p = timedInChild([&] { return parseIntoTree(name); });
            a = timedInChild([&] { return bareXerces(path); });
        } else {
            a = timedInChild([&] { return bareXerces(path); });
            p = timedInChild([&] { return parseIntoTree(name); });
        }
        ok &= p > 0 && a > 0;
        project.push_back(p);
        anchor.push_back(a);
    }
    if (!ok || project.empty()) {
        state.SkipWithError("parse failed");
        return;
    }
    double minRatio = project[0] / anchor[0];
    for (size_t i = 1; i < project.size(); ++i) minRatio = std::min(minRatio, project[i] / anchor[i]);
    const double pm = median(project), am = median(anchor);
    state.counters["project_ms"] = pm * 1e3;
    state.counters["anchor_ms"] = am * 1e3;
    state.counters["ratio"] = pm / am;
    state.counters["min_ratio"] = minRatio;
    state.counters["aim"] = 1.3;
    state.counters["ns_per_element"] = pm * 1e9 / double(elements);
    state.counters["anchor_ns_per_element"] = am * 1e9 / double(elements);
    const std::string size = elements >= 1000000 ? std::to_string(elements / 1000000) + "M"
                                                 : std::to_string(elements / 1000) + "k";
    state.SetLabel("tree parse, fresh heap, " + size + " elements");
}
BENCHMARK(BM_TreeParseFreshHeap)->Arg(1000)->Iterations(41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseFreshHeap)->Arg(10000)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseFreshHeap)->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseFreshHeap)->Arg(1000000)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
