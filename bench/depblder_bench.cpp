// The dependency builder over the client's cached objects: the graph of all cached objects (the
// pass before an upward build) and a downward build that memory answers whole, over 1k, 10k and
// 100k cached mappings, each using two sources of its own and one source they all share. No
// independent code does the builder's job, so each measure is a scaling row: the same build at
// 10n against n, aiming at 10 (n log n stays close to it; a quadratic search would give 100).
// The cached-object graph at 10k→100k takes ten times the instructions (10.0: each record is found
// through the graph's hash), but each record and node is its own block on the heap and 100k of
// them outgrow the processor's caches, so on a loaded machine its CPU ratio can pass n log n. That
// growth is the memory's and stays while the graph holds a record per cached object. The 1k→10k
// row passed n log n once in a whole run of the benches (13.8), where the machine's memory was
// busy; two runs alone on a core kept free of the builds gave 11.4 and 11.1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/cachemgr.h"
#include "reposit/export/depblder.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kBenchFolder = 3;

template <class Base>
class BenchCached : public Base {
  public:
    BenchCached(uint32_t type, uint32_t id) : m_type(type), m_id(id) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getSubjectId(int) const override { return kBenchFolder; }
    uint32_t getVersionNumber(int) const override { return 1; }
    QvUString getDispName() const override { return QvUString(u"o"); }
    int isReusable() const override { return 1; }
    uint32_t getIsVisible(int) const override { return 0; }
    TRepShortCut* getShortcutObject() const override { return nullptr; }
    int getDependents(TDepedencycollector* collector) override {
        for (TRepositObject* child : m_children) collector->addChild(child, 1);
        return 1;
    }
    std::vector<TRepositObject*> m_children;

  private:
    uint32_t m_type, m_id;
};

class BenchFolderCache : public TCacheManager {
  public:
    explicit BenchFolderCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return kBenchFolder; }
    QvUString getFolderName() override { return QvUString(u"F"); }
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& out, unsigned type) const override {
        if (type == 21)
            for (auto& m : mappings) out.append(m.get());
    }
    TLoaderMapping* getMapping(unsigned id, unsigned, unsigned, int, int, int) override {
        return id >= 1 && id <= mappings.size() ? mappings[id - 1].get() : nullptr;
    }
    TRepSource* getSource(unsigned id, unsigned, unsigned, int, int, int) override {
        return id >= kSourceBase && id - kSourceBase < sources.size() ? sources[id - kSourceBase].get()
                                                                      : nullptr;
    }
    static constexpr unsigned kSourceBase = 10000000;
    std::vector<std::unique_ptr<BenchCached<TLoaderMapping>>> mappings;
    std::vector<std::unique_ptr<BenchCached<TRepSource>>> sources;

  private:
    TRepositoryBase* m_repository;
};

class BenchCacheManager : public TRepositCacheManager {
  public:
    explicit BenchCacheManager(TRepositoryBase* repository) : m_repository(repository) {}
    ~BenchCacheManager() override { m_caches.clearAndDestroy(); }
    TRepositoryBase* getRepository() const override { return m_repository; }
    TCacheManager* getFolderCache(unsigned folderId, int, TRepositoryBase*) override {
        return folderId == kBenchFolder && !m_caches.isEmpty() ? m_caches[0] : nullptr;
    }
    const RWTPtrOrderedVector<TCacheManager>* getFolderCaches() override { return &m_caches; }
    BenchFolderCache* folder() {
        if (m_caches.isEmpty()) m_caches.append(new BenchFolderCache(m_repository));
        return static_cast<BenchFolderCache*>(m_caches[0]);
    }

  private:
    TRepositoryBase* m_repository;
    RWTPtrOrderedVector<TCacheManager> m_caches;
};

// n modified, fetched mappings; mapping i uses sources 2i and 2i+1 and the shared source 0.
struct BenchWorld {
    explicit BenchWorld(size_t n) : caches(&repository) {
        ready = repository.initObjectTree() == 0;
        config.setincludeRU(1);
        config.setincludeNR(1);
        BenchFolderCache* folder = caches.folder();
        for (size_t i = 0; i < 2 * n + 1; ++i)
            folder->sources.push_back(std::make_unique<BenchCached<TRepSource>>(
                1, BenchFolderCache::kSourceBase + static_cast<uint32_t>(i)));
        for (size_t i = 0; i < n; ++i) {
            auto mapping = std::make_unique<BenchCached<TLoaderMapping>>(21, static_cast<uint32_t>(i + 1));
            mapping->setModified(1);
            mapping->setFetched(1);
            mapping->m_children = {folder->sources[0].get(), folder->sources[2 * i + 1].get(),
                                   folder->sources[2 * i + 2].get()};
            folder->mappings.push_back(std::move(mapping));
        }
    }

    // The graph of all cached objects; its node count.
    size_t cachedPass() {
        TDepGraph graph(1);
        TDependencyBuilder builder(&repository, &graph, &config, QV_RUNTIME_CLASS(TExportDep), &caches,
                                   nullptr);
        // What the pass built is checked by the caller: a build that left objects out skips the run.
        (void)builder.buildDepGraphForAllObjectsInCache();
        RWTPtrOrderedVector<TDependency> all;
        graph.getAllObjects(&all);
        return all.entries();
    }

    // A downward build of every mapping; its node count.
    size_t downward() {
        TDepGraph graph(0);
        TDependencyBuilder builder(&repository, &graph, &config, QV_RUNTIME_CLASS(TExportDep), &caches,
                                   nullptr);
        RWTPtrOrderedVector<TDependency> list(caches.folder()->mappings.size());
        for (auto& m : caches.folder()->mappings) {
            auto* record = new TExportDep(kBenchFolder, 21, m->getObjectId(), 1);
            record->setIsOriginalObject(1);
            record->setIsReusable(1);
            record->setDependencyFlag(TExportDep::kFollowDependencies);
            list.append(record);
        }
        // What the pass built is checked by the caller: a build that left objects out skips the run.
        (void)builder.buildDependency(list);
        RWTPtrOrderedVector<TDependency> all;
        graph.getAllObjects(&all);
        return all.entries();
    }

    TRefRepository repository;
    bool ready = false;  // the object kinds were read
    TExportConfig config{0};
    BenchCacheManager caches;
};

void runScaling(benchmark::State& state, const char* measure, size_t n, size_t (BenchWorld::*build)()) {
    BenchWorld large(10 * n);
    BenchWorld small(n);
    if (!large.ready || !small.ready) {
        state.SkipWithError("the object kinds could not be read");
        return;
    }
    bench::Paired pair(measure, 10.0);
    size_t nodes = 0;
    for (auto _ : state)
        pair.round([&] { nodes = (large.*build)(); }, [&] { benchmark::DoNotOptimize((small.*build)()); });
    if (nodes < 10 * n) state.SkipWithError("the build left objects out");
    pair.report(state);
}

void BM_CachedPass_1k_10k(benchmark::State& state) {
    runScaling(state, "cached-object graph, scaling n→10n, 1k→10k mappings", 1000, &BenchWorld::cachedPass);
}
void BM_CachedPass_10k_100k(benchmark::State& state) {
    runScaling(state, "cached-object graph, scaling n→10n, 10k→100k mappings", 10000,
               &BenchWorld::cachedPass);
}
void BM_Downward_1k_10k(benchmark::State& state) {
    runScaling(state, "downward build from memory, scaling n→10n, 1k→10k mappings", 1000,
               &BenchWorld::downward);
}
void BM_Downward_10k_100k(benchmark::State& state) {
    runScaling(state, "downward build from memory, scaling n→10n, 10k→100k mappings", 10000,
               &BenchWorld::downward);
}

}  // namespace

BENCHMARK(BM_CachedPass_1k_10k)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedPass_10k_100k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downward_1k_10k)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downward_10k_100k)->Iterations(5)->Unit(benchmark::kMillisecond);
