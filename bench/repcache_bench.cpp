// Repository-wide look-ups of a repository cache manager: 50,000 requests for the folder cache of
// a folder (getFolderCache, create 0) among 500 and 5,000 registered folders, as a results view
// or validation asks for the folder of each of its entries. Anchor: the same look-ups in a plain
// hash map from folder id to cache, reading the cache's folder id as the manager does: the least
// any keyed look-up costs. A look-up that walked the folder list would be hundreds of times the
// anchor, and would grow with the number of folders between the two sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/rcachmgr.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kLookups = 50000;

// A manager with folder caches of folders 1..n, and the anchor map over the same caches; kept
// for the process.
struct Fixture {
    explicit Fixture(unsigned n) : manager(&repository) {
        for (unsigned folder = 1; folder <= n; ++folder) {
            auto* cache = new TFolderCacheManager(&repository, folder, 0);
            if (manager.addFolderCache(cache, 1) != 0) std::abort();
            byFolder[folder] = cache;
        }
        std::mt19937 random(11);
        for (unsigned i = 0; i < kLookups; ++i) folders.push_back(random() % n + 1);
    }
    TRefRepository repository;
    TRepositCacheManagerImpl manager;
    std::unordered_map<unsigned, TCacheManager*> byFolder;
    std::vector<unsigned> folders;
};

Fixture& fixture(unsigned n) {
    static std::unordered_map<unsigned, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[n];
    if (!f) f = std::make_unique<Fixture>(n);
    return *f;
}

void BM_FolderCacheByFolderId(benchmark::State& state) {
    Fixture& f = fixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("repository cache of " + bench::sizeName(static_cast<size_t>(state.range(0))) +
                           " folders: 50k look-ups",
                       2.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                for (unsigned folder : f.folders)
                    benchmark::DoNotOptimize(f.manager.getFolderCache(folder, 0, nullptr));
            },
            [&] {
                for (unsigned folder : f.folders) {
                    TCacheManager* cache = f.byFolder.find(folder)->second;
                    benchmark::DoNotOptimize(cache->getSubjectId() == folder ? cache : nullptr);
                }
            });
    }
    pair.report(state);
}
BENCHMARK(BM_FolderCacheByFolderId)->Arg(500)->Arg(5000)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
