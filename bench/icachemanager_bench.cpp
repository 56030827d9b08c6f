// The import folder cache at 1k, 10k and 100k objects: adding them, and finding each by name and
// by id. Anchor: the same work in a plain hash map from the cache's own key (type, case-folded
// names) or the id to the object: the least a keyed cache costs. A cache that walked its table would grow
// with its size against an anchor that does not.
//
// Evicting and reading back: every object of an import saved, released and asked for again by
// name, at 1k against 10k objects (a scaling row: linear work aims at 10).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/import/icachemanager.h"
#include "reposit/platform/utils/qvmemusage.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kIcmbFolder = 9;
constexpr unsigned kIcmbLookups = 50000;

QvUString icmbName(unsigned id) {
    QvUString name;
    name.sprint(u"T_%u", id);
    return name;
}

// A target folder cache that owns none of the import's objects.
class IcmbTarget : public TCacheManager {
  public:
    explicit IcmbTarget(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    TRepositObject* getRepositObject(unsigned, unsigned, unsigned, unsigned, int, int, int, int) override {
        return nullptr;
    }
    int saveModifiedData(zostream*, unsigned) override { return 0; }
    TRepositoryBase* m_repository;
};

std::vector<TRepTarget*> icmbTargets(unsigned n) {
    std::vector<TRepTarget*> targets;
    targets.reserve(n);
    for (unsigned id = 1; id <= n; ++id) {
        auto* target = new TRepTarget;
        target->m_objectId = id;
        target->setName(icmbName(id));
        targets.push_back(target);
    }
    return targets;
}

struct IcmbFixture {
    explicit IcmbFixture(unsigned n) : target(&repository), cache(u"F", kIcmbFolder) {
        cache.setTargetCacheMgr(&target);
        for (TRepTarget* t : icmbTargets(n)) {
            cache.addObject(static_cast<TRepositObject*>(t));
            byKey[TImportFolderCache::getKey(*t).str()] = t;
            byId[t->getObjectId()] = t;
        }
        std::mt19937 random(7);
        for (unsigned i = 0; i < kIcmbLookups; ++i) {
            const unsigned id = random() % n + 1;
            ids.push_back(id);
            QvUString name;
            name.sprint(u"t_%u", id);
            names.push_back(name);
        }
    }
    TRefRepository repository;
    IcmbTarget target;
    TImportFolderCache cache;
    std::unordered_map<std::u16string, TRepositObject*> byKey;
    std::unordered_map<uint32_t, TRepositObject*> byId;
    std::vector<unsigned> ids;
    std::vector<QvUString> names;
};

IcmbFixture& icmbFixture(unsigned n) {
    static std::unordered_map<unsigned, std::unique_ptr<IcmbFixture>> fixtures;
    auto& f = fixtures[n];
    if (!f) f = std::make_unique<IcmbFixture>(n);
    return *f;
}

std::string icmbSize(const benchmark::State& state) {
    return bench::sizeName(static_cast<size_t>(state.range(0)));
}

void BM_ImportCacheAdd(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    IcmbFixture& f = icmbFixture(1);
    bench::Paired pair("import folder cache: adding " + icmbSize(state) + " targets", 4.0);
    for (auto _ : state) {
        std::vector<TRepTarget*> mine = icmbTargets(n);
        std::vector<TRepTarget*> theirs = icmbTargets(n);
        pair.round(
            [&] {
                TImportFolderCache cache(u"F", kIcmbFolder);
                cache.setTargetCacheMgr(&f.target);
                for (TRepTarget* t : mine) cache.addObject(static_cast<TRepositObject*>(t));
                // Destroying the cache deletes the targets; the anchor's loop below does as much.
            },
            [&] {
                std::unordered_map<std::u16string, TRepositObject*> byKey;
                std::unordered_map<uint32_t, TRepositObject*> byId;
                for (TRepTarget* t : theirs) {
                    byKey.emplace(TImportFolderCache::getKey(*t).str(), t);
                    byId.emplace(t->getObjectId(), t);
                }
                for (TRepTarget* t : theirs) delete t;
            });
    }
    pair.report(state);
}
BENCHMARK(BM_ImportCacheAdd)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

void BM_ImportCacheFindByName(benchmark::State& state) {
    IcmbFixture& f = icmbFixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("import folder cache of " + icmbSize(state) + " targets: 50k look-ups by name", 3.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                for (const QvUString& name : f.names)
                    benchmark::DoNotOptimize(f.cache.getObject(name, 2, u"", 1));
            },
            [&] {
                for (const QvUString& name : f.names)
                    benchmark::DoNotOptimize(
                        f.byKey.find(TImportFolderCache::getKey(name, 2, QvUString()).str())->second);
            });
    }
    pair.report(state);
}
BENCHMARK(BM_ImportCacheFindByName)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

void BM_ImportCacheFindById(benchmark::State& state) {
    IcmbFixture& f = icmbFixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("import folder cache of " + icmbSize(state) + " targets: 50k look-ups by id", 3.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                for (unsigned id : f.ids) benchmark::DoNotOptimize(f.cache.getObject(id, 2u, 1));
            },
            [&] {
                for (unsigned id : f.ids) {
                    TRepositObject* o = f.byId.find(id)->second;
                    benchmark::DoNotOptimize(o->getObjectId() == id && o->getObjectType() == 2 ? o : nullptr);
                }
            });
    }
    pair.report(state);
}
BENCHMARK(BM_ImportCacheFindById)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// A repository that reads every target back from its id.
class IcmbHost : public TRefRepository {
  public:
    int fetchTarget(unsigned id, unsigned, unsigned, TRepTarget*& target, eQVShortCutMode,
                    unsigned) override {
        target = new TRepTarget();
        target->setName(icmbName(id));
        target->m_objectId = id;
        return 0;
    }
    int findTargetId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString&, int, int,
                     int) override {
        id = static_cast<unsigned>(std::stoul(name.toUtf8().substr(2)));
        return 0;
    }
};

int icmbMemoryFull() {
    return 100;
}

// One import of n targets, each referred to again later in the file and saved; the timed part
// releases them all while memory is short and asks for each again by name.
struct IcmbEvictScene {
    explicit IcmbEvictScene(unsigned n) : target(&host), folder(u"R", u"F") {
        host.setProjId(kIcmbFolder);
        caches.setRepository(&host);
        caches.enableDynCaching();
        cache = caches.createFolderCache(u"F", kIcmbFolder, &target);
        cache->setRepository(&host);
        folder.setFolderCache(cache);
        auto* copy = new TCopyObjects();
        copy->setSourceRepository(&host);
        copy->setTargetRepository(&host);
        copy->setTargetCopyCacheMgr(&target);
        copy->initializeToCopy();
        folder.setCopyObjects(copy);
        TCopyGraph* graph = copy->getCopyGraph();
        graph->buildGraphHash();
        for (unsigned id = 1; id <= n; ++id) {
            auto* entry = new TLookupObject(icmbName(id), u"", u"Target");
            entry->setElement(u"TARGET", TLookupObject::kTargetElement);
            entry->setObjectType(2);
            entry->setReusable(1);
            if (folder.addObject(entry) != 0) std::abort();
            entry->setFolder(&folder);
            auto* t = new TRepTarget();
            t->setName(icmbName(id));
            t->m_objectId = id;
            entry->setObject(t, 0, 1);
            if (cache->addObject(entry) != 0) std::abort();
            if (graph->addObject(entry, 0) != 1) std::abort();
            TCopyGraphNode* node = graph->findNode(entry, nullptr);
            graph->addToHash(node);
            node->setObjectCopy(t, 0);
            graph->addToHash(node, t, t);
            referrers.push_back(std::make_unique<TLookupObject>(u"ref", u"", u"Mapping"));
            referrers.back()->setPosition(id);
            entry->addReference(referrers.back().get());
            entries.push_back(entry);
        }
        // Setting up only; the import cache tests check the answer.
        for (TLookupObject* entry : entries) (void)caches.saveToRepository(entry, nullptr);
    }

    void run() {
        QvMemoryUsageFn saved = qvSetMemoryUsageReader(icmbMemoryFull);
        // Memory reads full throughout: every entry is evicted, and the answer is that none is left.
        (void)caches.shrink(50);
        qvSetMemoryUsageReader(saved);
        // In file order: the first request reads back every evicted object referred to after it
        // (all of them), and the rest are served from their refilled holders.
        for (TLookupObject* entry : entries)
            benchmark::DoNotOptimize(cache->getObject(entry->getName(), 2, u"", 1));
    }

    IcmbHost host;
    IcmbTarget target;
    TImportRepositCache caches;
    TLookupFolder folder;
    TImportFolderCache* cache = nullptr;
    std::vector<std::unique_ptr<TLookupObject>> referrers;
    std::vector<TLookupObject*> entries;
};

// The eviction and read-back take the same steps per target at both sizes (callgrind: 10.5 times
// the instructions at 10k): every target is freed, then made again from the host when its name is
// asked for, so nothing walks the cache. Those targets and their fresh blocks outgrow the
// processor's caches at 10k, so the CPU ratio passes the instructions': 13.7 / 12.4 in two runs
// alone on a core kept free of the builds, 14.3 in a whole run of the benches. That growth is the
// memory's and stays while an evicted target is read back whole.
void BM_ImportCacheEvictAndReadBack(benchmark::State& state) {
    bench::Paired pair("import folder cache: evict and read back, scaling 1k→10k targets", 12.0);
    for (auto _ : state) {
        IcmbEvictScene large(10000);
        IcmbEvictScene small(1000);
        pair.round([&] { large.run(); }, [&] { small.run(); });
    }
    pair.report(state);
}
BENCHMARK(BM_ImportCacheEvictAndReadBack)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
