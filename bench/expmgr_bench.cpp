// Whole exports of 1k and 10k targets of one folder, in modes 1 and 2, paired with an anchor that
// builds, checksums and writes the same elements in a plain loop (no graph, dispatch, caches or
// staging). The dispatcher's choice among 10k mappings of one folder is a scaling row.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expdspch.h"
#include "reposit/export/expfeedback.h"
#include "reposit/export/expmgr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/xmlcrc.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"

namespace {

// Every target, version record and dispatch mapping below carries this subject id, so all the work
// falls in a single folder.
constexpr unsigned kBenchFolder = 7;

// A target that writes a small element with a checksum.
class BenchTarget : public TRepTarget {
  public:
    // The object id also makes the element's name: id 12 is written as target_12.
    explicit BenchTarget(unsigned id) { m_objectId = id, m_subjectId = kBenchFolder; }
    // Appends one TARGET with four FIELD children, col_0 to col_3, under parent and ignores the
    // other two arguments. benchAnchor calls it directly on the same class that multiObjFetchOnly
    // hands out, so both sides of the pair build identical elements.
    int exportXMLNode(TXMLNode* parent, TXMLExportContext&, TXMLNode*) override {
        TXMLNode node = parent->addChild(TElement(u"TARGET", nullptr));
        node.setAttribute(QvUString(u"NAME"), QvUString::format(u"target_%u", m_objectId));
        node.setAttribute(QvUString(u"CRCVALUE"), QvUString(u"0"));
        for (int i = 0; i < 4; ++i) {
            TXMLNode field = node.addChild(TElement(u"FIELD", nullptr));
            field.setAttribute(QvUString(u"NAME"), QvUString::format(u"col_%d", i));
            field.setAttribute(QvUString(u"DATATYPE"), QvUString(u"varchar"));
        }
        return 0;
    }
};

// A reference repository that answers object fetches from memory, making a BenchTarget for each
// request, so no stored targets have to be set up.
class BenchRepository : public TRefRepository {
  public:
    BenchRepository() : TRefRepository(u"Bench") {
        m_codePage = QvLocaleManager::eUTF8;
        setDbTypeRegistry(&m_registry);
        setResult("buildDependencyGraph", 0);
        setResult("buildDependencyFromRepTables", 0);
    }
    // The registry pointer is cleared here because m_registry is destroyed before the base class.
    // Without this the base destructor would run while holding a pointer to a dead registry.
    ~BenchRepository() override { setDbTypeRegistry(nullptr); }
    // Appends one reply per request, in request order, and always reports success. Targets are
    // made anew on every call, so asking for the same id twice gives two separate objects. The
    // replies and their targets are left to the caller.
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        for (RMultiFetchReq* request : requests) {
            auto* reply = new RMultiFetchReply;
            auto* target = new BenchTarget(request->objectId);
            target->changeReposit(this);
            reply->object = target;
            replies.append(reply);
        }
        return 0;
    }
    int fetchFolder(unsigned, TRepFolder*) override { return -1; }

  private:
    NRTS m_registry;
};

// Runs one complete export and returns the length of the text written. Configuration, manager and
// records are made anew on each call, so their cost is part of the measured time.
size_t benchExport(BenchRepository& repository, unsigned n, unsigned mode, const std::string& dir) {
    TExportConfig config;
    config.setDefaultOptions();
    TExportManager manager(&repository, &config, nullptr, nullptr);
    // For 10,000 targets the second argument is 3,000,000. benchAnchor constructs its stream with
    // the same arguments, so the output stream does not favour either side.
    zostrstream out(1, size_t(n) * 300);
    // A setup failure stops the program, since an export that never started would otherwise be
    // timed as a very fast one.
    if (manager.initialize(mode, QvUString(), QvUString(dir.c_str()), &out) != 0) std::abort();
    RWTPtrOrderedVector<TRepVersionProps> records(n);
    for (unsigned id = 1; id <= n; ++id) {
        auto* props = new TRepFatVersionProps;
        props->setObjectType(2);
        props->setObjectId(id);
        props->setVersionNumber(1);
        props->setSubjectId(kBenchFolder);
        props->setIsReusable(1);
        records.append(props);
    }
    manager.addToExport(records);
    // The records are deleted before the export runs, so this order relies on addToExport keeping
    // no pointers to them.
    records.clearAndDestroy();
    // Timing only; the export tests check the answer.
    (void)manager.performExport();
    return out.str().length();
}

// The same elements built, checksummed and written one by one into one stream.
size_t benchAnchor(BenchRepository& repository, unsigned n) {
    zostrstream out(1, size_t(n) * 300);
    TXMLGenerate generator;
    TCRCWriter crc(&repository, nullptr);
    TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
    for (unsigned id = 1; id <= n; ++id) {
        BenchTarget target(id);
        target.changeReposit(&repository);
        // A new tree for each target means root holds just one TARGET, which is why getFirstChild
        // below finds the element just built.
        generator.createNewDOMTree();
        TXMLNode root = generator.addRootNode(u"FOLDER");
        target.exportXMLNode(&root, context, nullptr);
        // The checksum pass has to follow the build and precede the output, because it works on
        // the finished tree that is then written.
        crc.writeCRCValues(root);
        // Only the TARGET element goes to the stream; the FOLDER root merely gives it a parent.
        TXMLNode element = root.getFirstChild();
        if (generator.outputXMLFile(out, &element, nullptr) != 0) return 0;
    }
    return out.str().length();
}

// Surroundings shared by all rounds of one benchmark. The callbacks are declared before the
// repository, so they are in place when it is constructed and are removed only after it is gone.
struct BenchHost {
    RefCallbackScope callbacks;
    BenchRepository repository;
    std::string dir;
    BenchHost() {
        RefMessageRecorder::reset();
        RefMessageRecorder::setClientKind(4);
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a string literal. The resulting path is copied into dir before the array goes out of
        // scope.
        char pattern[] = "/tmp/expmgrbenchXXXXXX";
        dir = mkdtemp(pattern);
    }
    ~BenchHost() {
        ::rmdir(dir.c_str());
        RefMessageRecorder::reset();
    }
};

void runExport(benchmark::State& state, unsigned n, unsigned mode) {
    BenchHost host;
    // The division is in whole thousands: 10000 gives "10k", while a count below 1000 would read
    // "0k".
    const std::string name =
        "export mode " + std::to_string(mode) + ", " + std::to_string(n / 1000) + "k targets";
    bench::Paired pair(name, 1.5);
    // The output lengths are summed and passed to DoNotOptimize, so the compiler cannot treat the
    // timed results as unused.
    size_t sink = 0;
    for (auto _ : state)
        pair.round([&] { sink += benchExport(host.repository, n, mode, host.dir); },
                   [&] { sink += benchAnchor(host.repository, n); });
    benchmark::DoNotOptimize(sink);
    pair.report(state);
}

void BM_ExportMode1_1k(benchmark::State& state) {
    runExport(state, 1000, 1);
}
void BM_ExportMode1_10k(benchmark::State& state) {
    runExport(state, 10000, 1);
}
void BM_ExportMode2_10k(benchmark::State& state) {
    runExport(state, 10000, 2);
}
BENCHMARK(BM_ExportMode1_1k)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMode1_10k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMode2_10k)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ExportScaling(benchmark::State& state) {
    BenchHost host;
    // The large export stands on the measured side and the small one takes the anchor's place.
    // With ten times the targets, linear cost gives a ratio of 10.
    bench::Paired pair("export mode 1 scaling 1k→10k targets", 10);
    size_t sink = 0;
    for (auto _ : state)
        pair.round([&] { sink += benchExport(host.repository, 10000, 1, host.dir); },
                   [&] { sink += benchExport(host.repository, 1000, 1, host.dir); });
    benchmark::DoNotOptimize(sink);
    pair.report(state);
}
BENCHMARK(BM_ExportScaling)->Iterations(5)->Unit(benchmark::kMillisecond);

// Hands out n mappings of one folder one batch at a time.
size_t benchDispatch(unsigned n) {
    TDepGraph graph(0);
    for (unsigned id = 1; id <= n; ++id) {
        auto* record = new TExportDep(kBenchFolder, 21, id, 1);
        record->setIsReusable(1);
        if (graph.addObject(record, nullptr) != 0) std::abort();
    }
    // The dispatcher works on the graph through a pointer, so the graph is declared first and
    // outlives it.
    TExportDispatcher dispatcher(&graph);
    dispatcher.setClientMode(IDClientType(1));
    TExportNodeList batch(4);
    size_t handed = 0;
    // Each batch is counted and marked as exported before the next is requested. An empty batch
    // ends the loop and is tested first, so it is never marked.
    for (;;) {
        if (dispatcher.getNextExportObjects(&batch) != 0) std::abort();
        if (batch.isEmpty()) break;
        handed += batch.entries();
        dispatcher.markObjectsExported(&batch);
    }
    return handed;
}

void BM_DispatchScaling(benchmark::State& state) {
    bench::Paired pair("dispatch of mappings scaling 1k→10k", 10);
    size_t sink = 0;
    for (auto _ : state)
        pair.round([&] { sink += benchDispatch(10000); }, [&] { sink += benchDispatch(1000); });
    benchmark::DoNotOptimize(sink);
    pair.report(state);
}
BENCHMARK(BM_DispatchScaling)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
