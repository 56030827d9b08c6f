// Parse costs of the XML layer, each measured in pairs against a bare Xerces-C SAX2 reader with
// the parser features the project's reader sets and handlers that do nothing, on the same file:
//   import parse : TXMLSAXModel with a handler that looks at every element and attribute
//   tree parse   : TXMLDOMModel::createDOMTree, the tree freed within the round
//   sample folder against the document type: the sample folder's export (25 kB), read as the
//                  import reads it, against the installed document type, 24 times a round (the
//                  reads of one import), paired against a bare reader that validates against a
//                  grammar it read once, so the row shows what reading the type costs each read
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
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "bench/bareparse.h"
#include "bench/paired.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmldom.h"
#include "reposit/platform/xml/qvxmlinit.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/xml/imppars.h"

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
                 std::to_string(t) +
                 "\" OBJECTVERSION=\"1\" OWNERNAME=\"SALES\" VERSIONNUMBER=\"3\" CRCVALUE=\"" +
                 std::to_string(2608022668u - t) + "\">\n";
            ++n;
            for (int c = 0; c < 40 && n < elements; ++c, n += 2) {
                s += "        <SOURCEFIELD BUSINESSNAME=\"\" DATATYPE=\"varchar2\" DESCRIPTION=\"\" "
                     "FIELDNUMBER=\"" +
                     std::to_string(c + 1) +
                     "\" FIELDPROPERTY=\"0\" FIELDTYPE=\"ELEMITEM\" HIDDEN=\"NO\" KEYTYPE=\"" +
                     (c == 0 ? "PRIMARY KEY" : "NOT A KEY") + "\" LENGTH=\"0\" LEVEL=\"0\" NAME=\"COLUMN_" +
                     std::to_string(c) + "\" NULLABLE=\"NULL\" OCCURS=\"0\" OFFSET=\"" +
                     std::to_string(c * 10) + "\" PRECISION=\"10\">\n";
                s +=
                    "            <FIELDATTRIBUTE NAME=\"Reference\" VALUE=\"&lt;none&gt;\" TYPE=\"1\" ID=\"" +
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
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("xml_bench_" + std::to_string(getpid()) + "_" + std::to_string(elements) + ".xml"))
            .string();
    const std::string doc = exportDocument(elements);
    std::ofstream(path, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
    return files.paths.emplace(elements, path).first->second;
}

size_t fileSize(const std::string& path) {
    return static_cast<size_t>(std::filesystem::file_size(path));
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

// The SAX model's own step is the copy of each element's name and attribute values into the
// element of its level: a handler is given the path of open elements, and the parser reuses its
// attribute buffers at the next start tag, so every open element must hold its own text. In a
// profile of this row that copy (startElement, the 16-bit string assignments and their memmove)
// is about a quarter of the project side; the parse under it costs what the anchor's does. The
// ratio swings with the machine's load, since both sides wait on memory: six runs alone on a
// core kept free of the builds gave 0.86 to 1.35 (median 1.27), and 1.49 in a whole run of the
// benches. The copy stays as long as handlers keep the open elements.
void BM_ImportParse(benchmark::State& state) {
    const std::string& path = documentFile(250000);
    const QvUString name(path.c_str());
    bench::Paired pair("import parse (SAX model) vs bare SAX2, 250k elements", 1.2);
    bool ok = true;
    for (auto _ : state) {
        pair.round(
            [&] {
                TXMLSAXModel model;
                TouchingHandler handler;
                ok &= model.addSAXHandler(&handler) == 0;
                ok &= model.parse(name) == 0;
                benchmark::DoNotOptimize(handler.units);
            },
            [&] { ok &= bench::bareParse(path); });
    }
    if (!ok) state.SkipWithError("parse failed");
    pair.report(state);
    state.counters["MB"] = double(fileSize(path)) / 1e6;
}

// The tree's own step is the copy of every name and value into its arena (the fresh-heap rows
// below say what it costs); five runs alone on a core kept free of the builds gave 1.29 to 1.35
// (median 1.30), and 1.22 in a whole run of the benches.
void BM_TreeParse(benchmark::State& state) {
    const std::string& path = documentFile(250000);
    const QvUString name(path.c_str());
    bench::Paired pair("tree parse vs bare SAX2, 250k elements", 1.3);
    bool ok = true;
    for (auto _ : state)
        pair.round([&] { ok &= parseIntoTree(name); }, [&] { ok &= bench::bareParse(path); });
    if (!ok) state.SkipWithError("parse failed");
    pair.report(state);
    state.counters["MB"] = double(fileSize(path)) / 1e6;
}

// The sample folder's export and the installed document type, from the source tree.
const std::string kSampleFolder = BENCH_SAMPLE_XML;
const std::string kDocumentType = std::string(BENCH_DTD_DIR) + "/trelmoss.dtd";
// The reads of the sample folder's document in one import.
constexpr int kReadsPerImport = 24;

// A bare validating reader at its best: the type read once into a locked pool, every document
// read against that grammar.
class BareTypedReader : public XERCES_CPP_NAMESPACE::XMLEntityResolver {
    // Counts the fatal errors rather than throwing them.
    struct Handler : XERCES_CPP_NAMESPACE::DefaultHandler {
        unsigned fatal = 0;
        void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException&) override { ++fatal; }
    };

  public:
    BareTypedReader() {
        using namespace XERCES_CPP_NAMESPACE;
        qvXMLInitialize();
        std::ifstream in(kDocumentType, std::ios::binary);
        m_type.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        m_pool = std::make_unique<XMLGrammarPoolImpl>(XMLPlatformUtils::fgMemoryManager);
        SAX2XMLReaderImpl loader(XMLPlatformUtils::fgMemoryManager, m_pool.get());
        Handler handler;
        loader.setErrorHandler(&handler);
        loader.setXMLEntityResolver(this);
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(m_type.data()), m_type.size(),
                                 u"trelmoss.dtd", false);
        m_ok = !m_type.empty() && loader.loadGrammar(source, Grammar::DTDGrammarType, true) != nullptr &&
               loader.getErrorCount() == 0 && handler.fatal == 0;
        m_pool->lockPool();
    }
    XERCES_CPP_NAMESPACE::InputSource* resolveEntity(
        XERCES_CPP_NAMESPACE::XMLResourceIdentifier* ri) override {
        return new XERCES_CPP_NAMESPACE::MemBufInputSource(reinterpret_cast<const XMLByte*>(m_type.data()),
                                                           m_type.size(), ri->getSystemId(), false);
    }
    bool parse(const std::string& path) {
        using namespace XERCES_CPP_NAMESPACE;
        SecurityManager security;
        security.setEntityExpansionLimit(TXMLSAXModel::s_entityExpansionLimit);
        SAX2XMLReaderImpl reader(XMLPlatformUtils::fgMemoryManager, m_pool.get());
        Handler handler;
        reader.setContentHandler(&handler);
        reader.setErrorHandler(&handler);
        reader.setXMLEntityResolver(this);
        reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
        reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader.setFeature(XMLUni::fgXercesSchema, false);
        reader.setFeature(XMLUni::fgXercesLoadSchema, false);
        reader.setProperty(XMLUni::fgXercesSecurityManager, &security);
        reader.setFeature(XMLUni::fgSAX2CoreValidation, true);
        reader.setFeature(XMLUni::fgXercesDynamic, true);
        reader.setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
        const QvUString name(path.c_str());
        LocalFileInputSource in(name.c_str());
        reader.parse(in);
        return m_ok && reader.getErrorCount() == 0 && handler.fatal == 0;
    }

  private:
    std::string m_type;
    std::unique_ptr<XERCES_CPP_NAMESPACE::XMLGrammarPool> m_pool;
    bool m_ok = false;
};

void BM_SampleFolderAgainstTheDocumentType(benchmark::State& state) {
    const QvUString name(kSampleFolder.c_str());
    bench::Paired pair(
        "sample folder against the document type, 24 reads, vs bare SAX2 on a grammar read once", 1.2);
    BareTypedReader bare;
    bool ok = true;
    for (auto _ : state) {
        pair.round(
            [&] {
                for (int i = 0; i < kReadsPerImport; ++i) {
                    TXMLSAXModel model;
                    TRepXMLEntityHandler type(QvUString(kDocumentType.c_str()));
                    TouchingHandler handler;
                    model.setEntityHandler(&type);
                    model.doValidation(TXMLBaseEnums::eValAuto);
                    ok &= model.addSAXHandler(&handler) == 0;
                    ok &= model.parse(name) == 0;
                    benchmark::DoNotOptimize(handler.units);
                }
            },
            [&] {
                for (int i = 0; i < kReadsPerImport; ++i) ok &= bare.parse(kSampleFolder);
            });
    }
    if (!ok) state.SkipWithError("parse failed");
    pair.report(state);
}

// What a child sends back: its wall and CPU seconds for f, and the assertions f reported.
struct ChildResult {
    bench::Sample sample;
    unsigned long assertions = 0;
    bool ok = false;
};

// Runs f in a child process, timed there around f alone.
template <class F>
ChildResult timedInChild(F&& f) {
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const unsigned long before = bench::assertionCount();
        bool ok = false;
        ChildResult child;
        child.sample = bench::measure([&] { ok = f(); }, bench::Cpu::thread);
        child.assertions = bench::assertionCount() - before;
        child.ok = ok;
        const ssize_t written = write(fds[1], &child, sizeof child);
        _exit(written == sizeof child ? 0 : 1);
    }
    close(fds[1]);
    if (pid < 0 || read(fds[0], &result, sizeof result) != sizeof result) result.ok = false;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return result;
}

// The times come from the children; the order alternates from round to round as in
// bench::Paired::round. Beyond the parse the anchor also does, the tree copies every name and
// value into its arena, and a fresh process faults in each page of that arena, which the anchor,
// building nothing, never touches: in a profile of the 1M row the kernel's page faults are a
// tenth of the samples and the copies (memmove) about a twentieth. Both stay as long as the tree
// holds its own text, so the 1M row sits at the aim or a little past it as the machine's memory
// is busy: three runs alone on a core kept free of the builds gave 1.36 / 1.44 / 1.31, and 1.28
// in a whole run of the benches.
void BM_TreeParseFreshHeap(benchmark::State& state) {
    const size_t elements = static_cast<size_t>(state.range(0));
    const std::string& path = documentFile(elements);
    const QvUString name(path.c_str());
    bench::Paired pair("tree parse, fresh heap, " + bench::sizeName(elements) + " elements", 1.3);
    bool ok = true;
    size_t round = 0;
    for (auto _ : state) {
        ChildResult p, a;
        if (round++ % 2 == 0) {
            p = timedInChild([&] { return parseIntoTree(name); });
            a = timedInChild([&] { return bench::bareParse(path); });
        } else {
            a = timedInChild([&] { return bench::bareParse(path); });
            p = timedInChild([&] { return parseIntoTree(name); });
        }
        ok &= p.ok && a.ok;
        pair.add(p.sample, a.sample, p.assertions + a.assertions);
    }
    if (!ok || pair.empty()) {
        state.SkipWithError("parse failed");
        return;
    }
    pair.report(state);
    state.counters["ns_per_element"] = state.counters["project_ms"] * 1e6 / double(elements);
    state.counters["anchor_ns_per_element"] = state.counters["anchor_ms"] * 1e6 / double(elements);
}
BENCHMARK(BM_TreeParseFreshHeap)->Arg(1000)->Iterations(41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseFreshHeap)->Arg(10000)->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseFreshHeap)->Arg(100000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseFreshHeap)->Arg(1000000)->Iterations(7)->Unit(benchmark::kMillisecond);
// After the fresh-heap rows: a tree freed in this process leaves blocks that the thread keeps for
// its next tree, and a forked child would inherit them.
BENCHMARK(BM_ImportParse)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParse)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleFolderAgainstTheDocumentType)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
