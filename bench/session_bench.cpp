// The SESSION element and the comparison of sessions over chain mappings of 1,000 and 10,000
// instances, in pairs (bench/paired.h). No independent code writes, reads or compares this
// element, so every measure is a scaling row: the same code at 10,000 instances against 1,000,
// aiming at 10 (linear). Export writes the element with its instances and extensions; import
// reads every child of an exported element into a session bound to the mapping and completes it
// (extension ids, the instances that need an extension), finding each instance by name; the
// comparison compares two sessions built for the mapping.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench/paired.h"
#include "bench/sessbench.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/xml/exptctxt.h"
#include "tests/support/xmlimport.h"

namespace {

// A reusable session of the fixture's mapping, fetched as the export wants it.
std::unique_ptr<TSessionTask> sesbSession(sessbench::Fixture& fixture) {
    std::unique_ptr<TSessionTask> session = fixture.create();
    session->setName(u"s_bench");
    session->TRepTask::setName(u"s_bench");
    session->m_reusable = 1;
    // A saved session's id and folder, which the export expects.
    session->m_taskId = 41;
    session->setSubjectId(23);
    session->setFetched(1);
    return session;
}

// A document holding the session's element: 1, or 0 when the export failed.
int sesbExport(sessbench::Fixture& fixture, TSessionTask& session, TXMLGenerate& doc) {
    TXMLNode root = doc.addRootNode(u"FOLDER");
    TXMLExportContext context(&fixture.repository, nullptr, nullptr, nullptr);
    return session.exportXMLNode(&root, context, nullptr) == 0 ? 1 : 0;
}

class SesbImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    // The element's children into the session, then the completion that numbers the extensions.
    int read(const TXMLNode& element, TSessionTask& session) {
        readChildren(element, &session, false);
        auto post = makeContext(element, &session);
        session.onPostCreate(1, post.get());
        if (!errors.empty()) std::fprintf(stderr, "%s\n", errors[0].c_str());
        return failed == 0 && post->getError() == 0 ? 1 : 0;
    }
};

class SesbTarget : public TCacheManager {
  public:
    explicit SesbTarget(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }

  private:
    TRepositoryBase* m_repository;
};

int sesbImport(sessbench::Fixture& fixture, const TXMLNode& element) {
    SesbTarget target(&fixture.repository);
    TImportFolderCache cache(&fixture.repository, &target);
    SesbImport reader(&fixture.repository, &cache, false);
    TSessionTask back;
    back.changeReposit(&fixture.repository);
    back.m_taskType = TSessionTask::kSessionType;
    back.setAttributes();
    back.setMapping(fixture.mapping.get());
    back.setFetched(1);
    return reader.read(element, back);
}

int sesbCompare(TSessionTask& a, TSessionTask& b) {
    RWTPtrOrderedVector<TDiffNODE> rows;
    const int result = a.compareDiff(&b, rows, TDiffNODE::BOTH, 0);
    rows.clearAndDestroy();
    return result;
}

std::string sesbMeasure(const char* what, size_t n) {
    return std::string("session ") + what + ", chain, scaling " + bench::sizeName(n) + "→" +
           bench::sizeName(10 * n) + " instances";
}

void BM_SessionExport(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    sessbench::Fixture small(n), large(10 * n);
    auto smallSession = sesbSession(small);
    auto largeSession = sesbSession(large);
    {
        TXMLGenerate a, b;
        if (sesbExport(small, *smallSession, a) != 1 || sesbExport(large, *largeSession, b) != 1) {
            state.SkipWithError("export failed");
            return;
        }
    }
    bench::Paired pair(sesbMeasure("export", n), 10.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TXMLGenerate doc;
                benchmark::DoNotOptimize(sesbExport(large, *largeSession, doc));
            },
            [&] {
                TXMLGenerate doc;
                benchmark::DoNotOptimize(sesbExport(small, *smallSession, doc));
            });
    pair.report(state);
}

void BM_SessionImport(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    sessbench::Fixture small(n), large(10 * n);
    TXMLGenerate smallDoc, largeDoc;
    {
        auto smallSession = sesbSession(small);
        auto largeSession = sesbSession(large);
        if (sesbExport(small, *smallSession, smallDoc) != 1 ||
            sesbExport(large, *largeSession, largeDoc) != 1) {
            state.SkipWithError("export failed");
            return;
        }
    }
    const TXMLNode smallElement = smallDoc.getRootNode().getFirstChild();
    const TXMLNode largeElement = largeDoc.getRootNode().getFirstChild();
    if (sesbImport(small, smallElement) != 1) {
        state.SkipWithError("import failed");
        return;
    }
    bench::Paired pair(sesbMeasure("import", n), 10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(sesbImport(large, largeElement)); },
                   [&] { benchmark::DoNotOptimize(sesbImport(small, smallElement)); });
    pair.report(state);
}

void BM_SessionCompare(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    sessbench::Fixture small(n), large(10 * n);
    auto smallA = sesbSession(small), smallB = sesbSession(small);
    auto largeA = sesbSession(large), largeB = sesbSession(large);
    if (sesbCompare(*smallA, *smallB) != 0) {
        state.SkipWithError("comparison failed");
        return;
    }
    bench::Paired pair(sesbMeasure("comparison", n), 10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(sesbCompare(*largeA, *largeB)); },
                   [&] { benchmark::DoNotOptimize(sesbCompare(*smallA, *smallB)); });
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_SessionExport)->Arg(1000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionImport)->Arg(1000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionCompare)->Arg(1000)->Iterations(7)->Unit(benchmark::kMillisecond);
