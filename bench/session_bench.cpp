// The SESSION element and the comparison of sessions over chain mappings of 1,000 and 10,000
// instances, in pairs (bench/paired.h). No independent code writes, reads or compares this
// element, so every measure is a scaling row: the same code at 10,000 instances against 1,000,
// aiming at 10 (linear). Export writes the element with its instances, configuration reference,
// extensions and attributes; import reads every child of an exported element into a session bound
// to the mapping (as reading the SESSION element's own attributes leaves it: finding the mapping
// needs the import pass's handler) and completes it as an import does (extension ids, the
// instances that need an extension, the merge with the mapping, the corruption checks and
// validation), finding each instance and extension by name; the comparison compares two sessions
// built for the mapping.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/paired.h"
#include "bench/sessbench.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/xml/exptctxt.h"
#include "tests/support/xmlimport.h"

namespace {

// A reusable session of the fixture's mapping, saved once and fetched as the export wants it.
std::unique_ptr<TSessionTask> sesbSession(sessbench::Fixture& fixture) {
    std::unique_ptr<TSessionTask> session = fixture.create();
    session->setName(u"s_bench");
    session->TRepTask::setName(u"s_bench");
    session->m_reusable = 1;
    session->m_taskId = 41;
    session->setSubjectId(23);
    session->setVersionNumber(1, 0);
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
    // The element's children into the session, then both halves of its completion.
    int read(const TXMLNode& element, TSessionTask& session) {
        readChildren(element, &session, false);
        auto post = makeContext(element, &session);
        session.onPostCreate(0, post.get());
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

// Reads the element into a new session of the folder: 1, or 0 with the first error in why.
int sesbImport(sessbench::Fixture& fixture, const TXMLNode& element, std::string* why = nullptr) {
    SesbTarget target(&fixture.repository);
    TImportFolderCache cache(&fixture.repository, &target);
    // The configuration the element names, found by name as an import finds it (the folder cache
    // asks its target cache, which asks the host) and held for the folder's sessions.
    auto* config = dynamic_cast<TSessionConfig*>(cache.getObject(
        QvUString(sessbench::Host::kConfigName), TSessionConfig::kObjectType, QvUString(), 0));
    if (config == nullptr || cache.addSessionConfig(config) != 0) {
        if (why != nullptr) *why = "the folder's configuration was not found";
        delete config;
        return 0;
    }
    SesbImport reader(&fixture.repository, &cache, false);
    // The session as reading the SESSION element's own attributes leaves it.
    TSessionTask back;
    back.changeReposit(&fixture.repository);
    back.setName(u"s_bench");
    back.TRepTask::setName(u"s_bench");
    back.setVersionNumber(1, 0);
    back.setAttributes();
    back.setMapping(fixture.mapping.get());
    back.setSubjectId(23);
    back.setFetched(1);
    back.setCacheManager(&cache);
    const int result = reader.read(element, back);
    if (why != nullptr) *why = reader.errors.empty() ? std::string() : reader.errors[0];
    return result;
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

// Setup must run clean: a refused step or an assertion would time a failure path.
bool sesbSetupFailed(benchmark::State& state, unsigned long assertionsBefore, bool ok,
                     const std::string& what) {
    if (ok && bench::assertionCount() == assertionsBefore) return false;
    const std::string message = ok ? what + ": assertions reported in setup" : what;
    state.SkipWithError(message.c_str());
    return true;
}

void BM_SessionExport(benchmark::State& state) {
    const unsigned long before = bench::assertionCount();
    const size_t n = static_cast<size_t>(state.range(0));
    sessbench::Fixture small(n), large(10 * n);
    auto smallSession = sesbSession(small);
    auto largeSession = sesbSession(large);
    bool ok = true;
    {
        TXMLGenerate a, b;
        ok = sesbExport(small, *smallSession, a) == 1 && sesbExport(large, *largeSession, b) == 1;
    }
    if (sesbSetupFailed(state, before, ok, "export failed")) return;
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

// The import takes the same steps per instance at both sizes (its instructions grow 10.5 times)
// but makes and frees a run of small blocks for each (the element's attributes and the session's
// parts): at 10k they outgrow the processor's caches, so its CPU ratio can pass n log n on a
// loaded machine. That growth is the heap's.
void BM_SessionImport(benchmark::State& state) {
    const unsigned long before = bench::assertionCount();
    const size_t n = static_cast<size_t>(state.range(0));
    sessbench::Fixture small(n), large(10 * n);
    TXMLGenerate smallDoc, largeDoc;
    {
        auto smallSession = sesbSession(small);
        auto largeSession = sesbSession(large);
        const bool ok = sesbExport(small, *smallSession, smallDoc) == 1 &&
                        sesbExport(large, *largeSession, largeDoc) == 1;
        if (sesbSetupFailed(state, before, ok, "export failed")) return;
    }
    const TXMLNode smallElement = smallDoc.getRootNode().getFirstChild();
    const TXMLNode largeElement = largeDoc.getRootNode().getFirstChild();
    std::string why;
    bool ok = sesbImport(small, smallElement, &why) == 1;
    if (ok) ok = sesbImport(large, largeElement, &why) == 1;
    if (sesbSetupFailed(state, before, ok, "import failed: " + why)) return;
    bench::Paired pair(sesbMeasure("import", n), 10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(sesbImport(large, largeElement)); },
                   [&] { benchmark::DoNotOptimize(sesbImport(small, smallElement)); });
    pair.report(state);
}

void BM_SessionCompare(benchmark::State& state) {
    const unsigned long before = bench::assertionCount();
    const size_t n = static_cast<size_t>(state.range(0));
    sessbench::Fixture small(n), large(10 * n);
    auto smallA = sesbSession(small), smallB = sesbSession(small);
    auto largeA = sesbSession(large), largeB = sesbSession(large);
    const bool ok = sesbCompare(*smallA, *smallB) == 0 && sesbCompare(*largeA, *largeB) == 0;
    if (sesbSetupFailed(state, before, ok, "comparison failed")) return;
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
