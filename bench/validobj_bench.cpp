// The batch validation of stored objects (TValidateObjects::validate) over trivial mappings that
// the reference host serves: each is fetched into a cache manager of its own and validates at once,
// so the rows show the batch's own cost around the fetch and the verdict.
//   batch      - 10k mappings through validate, against a plain loop doing the same per object
//                (a cache manager, the fetch, the verdict into the record): the batch's own cost.
//   scaling    - validate over 10k mappings against 1k, aiming at 10: a constant cost per object.
//   look-ups   - 10k look-ups of parent caches among 100k against the same look-ups among 10k, and
//                among 10k against 1k, aiming near 1: a look-up is hashed, so it costs the same
//                whatever the number of caches held, save that the larger set leaves the
//                processor's caches.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/incrcach.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tverprop.h"
#include "reposit/validation/validobj.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kFolder = 7;
constexpr unsigned kRepositoryId = 3;

// A stored mapping that validates at once.
class TrivialMapping : public TLoaderMapping {
  public:
    explicit TrivialMapping(unsigned id) : TLoaderMapping(u"m", id) {}
    int validateMapping(zostream*, int) override {
        setValid(1);
        return 1;
    }
};

class BenchRepository : public TRefRepository {
  public:
    BenchRepository() : TRefRepository(u"R") { setRepositoryId(kRepositoryId); }
    TRepositoryBase* deepCopyRepository() override {
        auto* copy = new BenchRepository;
        copy->setRepName(getRepName());
        return copy;
    }
    int fetchMapping(unsigned id, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        auto* mapping = new TrivialMapping(id);
        mapping->setSubjectId(kFolder);
        mapping->changeReposit(this);
        out = mapping;
        return 0;
    }
    // The reference host logs every call; a benchmark keeps no log.
    int fetchFolder(unsigned, TRepFolder*) override { return 0; }
};

struct Batch {
    explicit Batch(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            auto* props = new TRepFatVersionProps;
            props->setObjectId(static_cast<uint32_t>(i + 1));
            props->setObjectType(21);
            props->setSubjectId(kFolder);
            props->setRepositoryId(kRepositoryId);
            objects.append(props);
        }
    }
    ~Batch() { objects.clearAndDestroy(); }
    void run() {
        TValidateObjects batch(&repository, 0, u"", objects, nullptr);
        batch.validate();
        benchmark::DoNotOptimize(batch.getValidObjects().entries());
    }
    // The same per-object work without the batch.
    void plain() {
        size_t valid = 0;
        for (TRepFatVersionProps* props : objects) {
            TIncrRepCacheManager manager(&repository, kRepositoryId, nullptr);
            TCacheManager* folder = manager.getFolderCache(kFolder, 1, nullptr);
            auto* mapping = dynamic_cast<TLoaderMapping*>(
                folder->getRepositObject(21, props->getObjectId(), 0, 0, 0, 1, 1, 1));
            const int ok = mapping != nullptr && mapping->validateMapping(nullptr, 0);
            props->setValid(ok);
            valid += ok;
        }
        benchmark::DoNotOptimize(valid);
    }
    BenchRepository repository;
    RWTPtrOrderedVector<TRepFatVersionProps> objects{16};
};

void BM_ValidateBatch(benchmark::State& state) {
    Batch batch(10000);
    bench::Paired pair("batch validate, 10k trivial mappings", 1.2);
    for (auto _ : state) pair.round([&] { batch.run(); }, [&] { batch.plain(); });
    pair.report(state);
}
BENCHMARK(BM_ValidateBatch)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_ValidateBatchScaling(benchmark::State& state) {
    Batch large(10000), small(1000);
    bench::Paired pair("batch validate, scaling 1k->10k mappings", 10);
    for (auto _ : state) pair.round([&] { large.run(); }, [&] { small.run(); });
    pair.report(state);
}
BENCHMARK(BM_ValidateBatchScaling)->Iterations(7)->Unit(benchmark::kMillisecond);

// A batch holding n parent caches; the look-ups ask for keys spread over all of them.
struct Caches {
    explicit Caches(unsigned n) : batch(&repository, 0, u"", none, nullptr), count(n) {
        for (unsigned i = 0; i < n; ++i)
            batch.getNRUCacheManager(&repository, kRepositoryId, nullptr, key(i), 71, 1, 1);
    }
    static unsigned key(unsigned i) { return i * 2654435761u % 0x7FFFFFFFu; }
    void lookUp(unsigned lookups) {
        size_t found = 0;
        for (unsigned i = 0; i < lookups; ++i)
            found += batch.getNRUCacheManager(&repository, kRepositoryId, nullptr, key(i * 7919u % count), 71,
                                              1, 0) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    BenchRepository repository;
    RWTPtrOrderedVector<TRepFatVersionProps> none;
    TValidateObjects batch;
    unsigned count;
};

void BM_NRUCacheLookups(benchmark::State& state) {
    Caches large(100000), small(10000);
    bench::Paired pair("parent-cache look-ups, 10k among 10k->100k, scaling", 1.3);
    for (auto _ : state) pair.round([&] { large.lookUp(10000); }, [&] { small.lookUp(10000); });
    pair.report(state);
}
BENCHMARK(BM_NRUCacheLookups)->Iterations(15)->Unit(benchmark::kMillisecond);

// The same within the processor's caches: the growth of the look-up itself.
void BM_NRUCacheLookupsSmall(benchmark::State& state) {
    Caches large(10000), small(1000);
    bench::Paired pair("parent-cache look-ups, 10k among 1k->10k, scaling", 1.3);
    for (auto _ : state) pair.round([&] { large.lookUp(10000); }, [&] { small.lookUp(10000); });
    pair.report(state);
}
BENCHMARK(BM_NRUCacheLookupsSmall)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
