// Look-ups in a folder cache of 50,000 targets: by id (getTarget, cache only) and by name
// (getTargetId, cache only, names in another case than stored). Anchor: the same look-ups in a
// plain hash map from id, or from the case-folded name, to the object, reading the object's id as
// the cache does: the least any keyed look-up costs. A look-up that walked the lists would be
// thousands of times the anchor, and would grow with the cache between the two sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/foldcache.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kFolder = 7;
constexpr unsigned kLookups = 50000;

std::u16string folded(const QvUString& name) {
    std::u16string out;
    for (size_t i = 0; i < name.length(); ++i) out.push_back(qvUFoldCase(name.c_str()[i]));
    return out;
}

// One cache of n targets with ids 1..n and names T_1..T_n, and the anchor maps over the same
// objects; kept for the process.
struct Fixture {
    explicit Fixture(unsigned n) : cache(&repository, kFolder, 0) {
        for (unsigned id = 1; id <= n; ++id) {
            auto* target = new TRepTarget;
            target->changeReposit(&repository);
            target->m_objectId = id;
            target->m_subjectId = kFolder;
            QvUString name;
            name.sprint(u"T_%u", id);
            target->setName(name);
            target->setNew(1);  // locked locally: the reference host is not asked
            cache.addTarget(target);
            byId[id] = target;
            byName[folded(name)] = target;
        }
        std::mt19937 random(7);
        for (unsigned i = 0; i < kLookups; ++i) {
            const unsigned id = random() % n + 1;
            ids.push_back(id);
            QvUString name;
            name.sprint(u"t_%u", id);
            names.push_back(name);
        }
    }
    TRefRepository repository;
    TFolderCacheManager cache;
    std::unordered_map<uint32_t, TRepTarget*> byId;
    std::unordered_map<std::u16string, TRepTarget*> byName;
    std::vector<unsigned> ids;
    std::vector<QvUString> names;
};

Fixture& fixture(unsigned n) {
    static std::unordered_map<unsigned, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[n];
    if (!f) f = std::make_unique<Fixture>(n);
    return *f;
}

void BM_LookupById(benchmark::State& state) {
    Fixture& f = fixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("folder cache of " + bench::sizeName(static_cast<size_t>(state.range(0))) +
                           " targets: 50k look-ups by id",
                       2.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                for (unsigned id : f.ids) benchmark::DoNotOptimize(f.cache.getTarget(id, 0, 0, 1, 0, 0));
            },
            [&] {
                for (unsigned id : f.ids) {
                    TRepTarget* target = f.byId.find(id)->second;
                    benchmark::DoNotOptimize(target->getObjectId() == id ? target : nullptr);
                }
            });
    }
    pair.report(state);
}
BENCHMARK(BM_LookupById)->Arg(1000)->Arg(50000)->Iterations(21)->Unit(benchmark::kMillisecond);

void BM_LookupByName(benchmark::State& state) {
    Fixture& f = fixture(static_cast<unsigned>(state.range(0)));
    bench::Paired pair("folder cache of " + bench::sizeName(static_cast<size_t>(state.range(0))) +
                           " targets: 50k look-ups by name",
                       3.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                for (const QvUString& name : f.names) benchmark::DoNotOptimize(f.cache.getTargetId(name, 1));
            },
            [&] {
                for (const QvUString& name : f.names)
                    benchmark::DoNotOptimize(f.byName.find(folded(name))->second->getObjectId());
            });
    }
    pair.report(state);
}
BENCHMARK(BM_LookupByName)->Arg(1000)->Arg(50000)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
