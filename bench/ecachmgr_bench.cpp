// The export cache of one folder holding n targets (1k, 10k, 100k): 50k look-ups by key
// (getObject, cache only), entering n fetched targets (addObject) and releasing all of them
// (removeAndDeleteObject, each with reference count 0). Anchor: the same work on a plain hash map
// keyed by (folder, type, id), reading the stored version as the cache's key equality does. The
// cache's bucket count is fixed by the folder size (65 to 1025) and never grows, so beyond 4096
// objects a bucket holds about n/1025 entries; look-ups go through an index by object beside the
// buckets, and the scaling rows (10k against 100k) show whether anything still walks a bucket.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/export/ecachmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kEcbFolder = 7;
constexpr unsigned kEcbLookups = 50000;

uint64_t ecbKey(unsigned id) {
    return (uint64_t{kEcbFolder} << 40) | (uint64_t{2} << 32) | id;
}

TRepTarget* ecbTarget(TRepositoryBase* repository, unsigned id) {
    auto* target = new TRepTarget;
    target->changeReposit(repository);
    target->m_objectId = id;
    target->m_subjectId = kEcbFolder;
    target->setVersionNumber(1, 1);
    return target;
}

// A graph with one export node per target (reference count 0), so that the cache sizes its table
// for n objects and can release each; a manager and cache holding the n targets; the anchor map.
struct EcbFixture {
    explicit EcbFixture(unsigned n) : count(n) {
        repository.setRepositoryId(3);
        for (unsigned id = 1; id <= n; ++id) {
            auto* record = new TExportDep(kEcbFolder, 2, id, 1);
            if (graph.addObject(record, nullptr) != 0) std::abort();
            graph.findNode(record)->getObject()->clearRefCount();
        }
        std::mt19937 random(11);
        for (unsigned i = 0; i < kEcbLookups; ++i) ids.push_back(random() % n + 1);
    }
    // A filled cache (kept in manager) and the anchor's map of the same targets.
    void fill() {
        manager = std::make_unique<TExpCacheManager>(&repository, &graph, nullptr);
        TExportCache* cache = manager->getFolderCache(kEcbFolder);
        anchor.clear();
        anchor.reserve(count);
        for (unsigned id = 1; id <= count; ++id) {
            if (cache->addObject(ecbTarget(&repository, id)) != 0) std::abort();
            anchor.emplace(ecbKey(id), std::unique_ptr<TRepTarget>(ecbTarget(&repository, id)));
        }
    }
    unsigned count;
    TRefRepository repository;
    TDepGraph graph;
    std::unique_ptr<TExpCacheManager> manager;
    std::unordered_map<uint64_t, std::unique_ptr<TRepTarget>> anchor;
    std::vector<unsigned> ids;
};

EcbFixture& ecbFixture(unsigned n) {
    static std::unordered_map<unsigned, std::unique_ptr<EcbFixture>> fixtures;
    auto& f = fixtures[n];
    if (!f) {
        f = std::make_unique<EcbFixture>(n);
        f->fill();
    }
    return *f;
}

TRepositObject* ecbAnchorFind(EcbFixture& f, unsigned id) {
    auto it = f.anchor.find(ecbKey(id));
    return it != f.anchor.end() && it->second->getVersionNumber(1) == 1 ? it->second.get() : nullptr;
}

void BM_ExportCacheGetObject(benchmark::State& state) {
    EcbFixture& f = ecbFixture(static_cast<unsigned>(state.range(0)));
    TExportCache* cache = f.manager->getFolderCache(kEcbFolder);
    bench::Paired pair("export cache of " + bench::sizeName(f.count) + " targets: 50k getObject", 4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                for (unsigned id : f.ids) benchmark::DoNotOptimize(cache->getObject(id, 2, 1, 0, 1, 1, 1, 0));
            },
            [&] {
                for (unsigned id : f.ids) benchmark::DoNotOptimize(ecbAnchorFind(f, id));
            });
    pair.report(state);
}
BENCHMARK(BM_ExportCacheGetObject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// The same look-ups in a cache of 100k against one of 10k: how a look-up grows once the bucket
// count stops growing.
void BM_ExportCacheGetObjectScaling(benchmark::State& state) {
    EcbFixture& large = ecbFixture(100000);
    EcbFixture& small = ecbFixture(10000);
    TExportCache* largeCache = large.manager->getFolderCache(kEcbFolder);
    TExportCache* smallCache = small.manager->getFolderCache(kEcbFolder);
    bench::Paired pair("export cache getObject, scaling 10k→100k targets (50k look-ups)", 10.0);
    for (auto _ : state)
        pair.round(
            [&] {
                for (unsigned id : large.ids)
                    benchmark::DoNotOptimize(largeCache->getObject(id, 2, 1, 0, 1, 1, 1, 0));
            },
            [&] {
                for (unsigned id : small.ids)
                    benchmark::DoNotOptimize(smallCache->getObject(id, 2, 1, 0, 1, 1, 1, 0));
            });
    pair.report(state);
}
BENCHMARK(BM_ExportCacheGetObjectScaling)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_ExportCacheAddObject(benchmark::State& state) {
    EcbFixture& f = ecbFixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("export cache: addObject of " + bench::sizeName(f.count) + " fetched targets", 2.0);
    for (auto _ : state) {
        std::vector<TRepTarget*> mine, theirs;
        for (unsigned id = 1; id <= f.count; ++id) {
            mine.push_back(ecbTarget(&f.repository, id));
            theirs.push_back(ecbTarget(&f.repository, id));
        }
        TExpCacheManager manager(&f.repository, &f.graph, nullptr);
        TExportCache* cache = manager.getFolderCache(kEcbFolder);
        std::unordered_map<uint64_t, std::unique_ptr<TRepTarget>> map;
        pair.round(
            [&] {
                for (TRepTarget* t : mine)
                    if (cache->addObject(t) != 0) std::abort();
            },
            [&] {
                for (TRepTarget* t : theirs)
                    map.emplace(ecbKey(t->getObjectId()), std::unique_ptr<TRepTarget>(t));
            });
    }
    pair.report(state);
}
BENCHMARK(BM_ExportCacheAddObject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// Entering 100k fetched targets against entering 10k: each add first looks for an equal entry,
// so a look-up that walked a bucket of n/1025 entries would make the row about 100. It finds it
// through the index by object, so each add takes the same steps at both sizes; but the targets,
// made afresh in every round, and the cache's entries and index are blocks that at 100k outgrow a
// core's cache, so the row passes 10 by the misses: three runs alone on a core kept free of the
// builds gave CPU ratios of 13.3 / 13.6 / 17.2. That growth stays while the cache holds each target
// as an entry of its own.
void BM_ExportCacheAddObjectScaling(benchmark::State& state) {
    EcbFixture& large = ecbFixture(100000);
    EcbFixture& small = ecbFixture(10000);
    bench::Paired pair("export cache addObject, scaling 10k\u2192100k fetched targets", 10.0);
    for (auto _ : state) {
        std::vector<TRepTarget*> many, few;
        for (unsigned id = 1; id <= large.count; ++id) many.push_back(ecbTarget(&large.repository, id));
        for (unsigned id = 1; id <= small.count; ++id) few.push_back(ecbTarget(&small.repository, id));
        TExpCacheManager largeManager(&large.repository, &large.graph, nullptr);
        TExpCacheManager smallManager(&small.repository, &small.graph, nullptr);
        TExportCache* largeCache = largeManager.getFolderCache(kEcbFolder);
        TExportCache* smallCache = smallManager.getFolderCache(kEcbFolder);
        pair.round(
            [&] {
                for (TRepTarget* t : many)
                    if (largeCache->addObject(t) != 0) std::abort();
            },
            [&] {
                for (TRepTarget* t : few)
                    if (smallCache->addObject(t) != 0) std::abort();
            });
    }
    pair.report(state);
}
BENCHMARK(BM_ExportCacheAddObjectScaling)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_ExportCacheRemove(benchmark::State& state) {
    EcbFixture& f = ecbFixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("export cache: removeAndDeleteObject of " + bench::sizeName(f.count) + " targets",
                       2.0);
    for (auto _ : state) {
        f.fill();
        TExportCache* cache = f.manager->getFolderCache(kEcbFolder);
        RWTValOrderedVector<TRepositObject*> all(f.count);
        cache->getAllObjects(all, 0);
        // Like the cache, the anchor puts what it releases aside and deletes it later.
        std::vector<std::unique_ptr<TRepTarget>> released;
        released.reserve(f.count);
        pair.round(
            [&] {
                for (TRepositObject* o : all)
                    if (cache->removeAndDeleteObject(o) != 0) std::abort();
            },
            [&] {
                for (TRepositObject* o : all) {
                    auto it = f.anchor.find(ecbKey(o->getObjectId()));
                    if (it == f.anchor.end() || it->second->getVersionNumber(1) != 1) continue;
                    released.push_back(std::move(it->second));
                    f.anchor.erase(it);
                }
            });
    }
    pair.report(state);
}
BENCHMARK(BM_ExportCacheRemove)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
