// Look-ups in a folder cache of 50,000 targets: by id (getTarget, cache only) and by name
// (getTargetId, cache only, names in another case than stored). Anchor: the same look-ups in a
// plain hash map from id, or from the case-folded name, to the object, reading the object's id as
// the cache does: the least any keyed look-up costs. A look-up that walked the lists would be
// thousands of times the anchor, and would grow with the cache between the two sizes.
//
// Building and saving a folder one object at a time, 100 to 30,000 targets of one column each:
// every target is checked to be free by name in the cache (a miss), added, and saved through the
// cache into the reference host's SQLite store. Anchor: the same steps in standard containers, a
// plain struct per target in hash maps by id and by folded name, checked by name first, and one
// row per target written to a table of the same in-memory store. Both are flat per object when
// nothing walks what is held; the per-object times stand beside each size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tfield.h"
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
            if (cache.addTarget(target) != TFolderCacheManager::kAddHeld) std::abort();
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

// ---- building and saving one object at a time ----

// A repository store with the folder in place, and a cache over it.
struct SaveFolder {
    explicit SaveFolder(NRTS* registry) : host(u"Saves") {
        if (host.open(std::string(), 1, registry) != 0) return;
        TRepFolder folder;
        folder.setFolderId(kFolder);
        folder.setFolderName(u"Sales");
        if (host.insertFolder(&folder) != 0) return;
        host.setProjId(kFolder);
        cache = std::make_unique<TFolderCacheManager>(&host, kFolder, 0);
        if (cache->connect() != 0) cache.reset();
    }
    ~SaveFolder() { cache.reset(); }  // the cache releases its locks through the host
    TRefRepository host;
    std::unique_ptr<TFolderCacheManager> cache;
};

QvUString targetName(size_t i) {
    QvUString name;
    name.sprint(u"TGT_%u", static_cast<unsigned>(i + 1));
    return name;
}

// n targets made, checked free, held and saved one by one. Empty on success, else what failed.
std::string buildAndSave(SaveFolder& folder, size_t n) {
    if (!folder.cache) return "opening the store";
    for (size_t i = 0; i < n; ++i) {
        const QvUString name = targetName(i);
        if (folder.cache->getTargetId(name, 1) != 0) return "the name " + name.toUtf8() + " was taken";
        auto target = std::make_unique<TRepTarget>();
        target->changeReposit(&folder.host);
        target->m_subjectId = kFolder;
        target->setName(name);
        if (target->changeDbType(1) != 1) std::abort();
        TTableField* field = nullptr;
        if (target->iCreateFieldAt(u"C", u"NUMBER(p) UNSIGNED", 10, 0, -1, field) != 0)
            return "a column of " + name.toUtf8();
        target->setNew(1);
        TRepTarget* held = target.get();
        if (folder.cache->addTarget(target.release()) != TFolderCacheManager::kAddHeld)
            return "holding " + name.toUtf8();
        zostrstream log;
        if (folder.cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) != 0)
            return "saving " + name.toUtf8() + ": " + log.str().toUtf8();
        if (held->isNew() || folder.cache->getTarget(held->getObjectId(), 0, 0, 1, 0, 0) != held)
            return "the saved " + name.toUtf8() + " is not found under its id";
    }
    return std::string();
}

struct PlainColumn {
    std::u16string name, type;
    int precision = 0;
};
struct PlainTarget {
    uint32_t id = 0;
    std::u16string name;
    std::vector<PlainColumn> columns;
};

// The anchor's store: one table in the same kind of in-memory database.
struct PlainFolder {
    PlainFolder() {
        ok = store.isOpen() && store.exec(
                                   "CREATE TABLE PLAIN_TARGET (ID INTEGER PRIMARY KEY, SUBJECT_ID "
                                   "INTEGER, NAME TEXT, COLUMNS TEXT)") == 0;
    }
    RefSqlStore store;
    bool ok = false;
    std::vector<std::unique_ptr<PlainTarget>> held;
    std::unordered_map<uint32_t, PlainTarget*> byId;
    std::unordered_map<std::u16string, PlainTarget*> byName;
};

std::string buildAndSavePlain(PlainFolder& folder, size_t n) {
    if (!folder.ok) return "opening the anchor's store";
    for (size_t i = 0; i < n; ++i) {
        const QvUString name = targetName(i);
        const std::u16string key = folded(name);
        if (folder.byName.count(key) != 0) return "the name was taken";
        auto target = std::make_unique<PlainTarget>();
        target->id = static_cast<uint32_t>(i + 1);
        target->name = std::u16string(name.c_str(), name.length());
        target->columns.push_back({u"C", u"NUMBER(p) UNSIGNED", 10});
        folder.byId.emplace(target->id, target.get());
        folder.byName.emplace(key, target.get());
        std::string columns;
        for (const PlainColumn& c : target->columns)
            columns += QvUString(c.name.c_str()).toUtf8() + " " + QvUString(c.type.c_str()).toUtf8() + ";";
        if (folder.store.exec("INSERT INTO PLAIN_TARGET (ID, SUBJECT_ID, NAME, COLUMNS) VALUES (?, ?, ?, ?)",
                              {int64_t{target->id}, int64_t{kFolder}, name.toUtf8(), columns}) != 0)
            return "writing a row";
        folder.held.push_back(std::move(target));
    }
    return std::string();
}

void BM_BuildAndSaveOneAtATime(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    NRTS registry;  // outlives the stores that borrow it
    bench::Paired pair("folder of " + bench::sizeName(n) + " targets built and saved one at a time", 0);
    std::string failed;
    for (auto _ : state) {
        // Each round starts from empty stores, made outside the timed work.
        auto folder = std::make_unique<SaveFolder>(&registry);
        auto plain = std::make_unique<PlainFolder>();
        pair.round([&] { failed += buildAndSave(*folder, n); },
                   [&] { failed += buildAndSavePlain(*plain, n); });
        state.PauseTiming();
        folder.reset();
        plain.reset();
        state.ResumeTiming();
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
    }
    pair.report(state);
    if (!pair.empty()) {
        state.counters["project_us_per_object"] = state.counters["project_ms"] * 1e3 / double(n);
        state.counters["anchor_us_per_object"] = state.counters["anchor_ms"] * 1e3 / double(n);
        state.counters["project_cpu_us_per_object"] = state.counters["project_cpu_ms"] * 1e3 / double(n);
    }
}
BENCHMARK(BM_BuildAndSaveOneAtATime)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndSaveOneAtATime)->Arg(30000)->Iterations(2)->Unit(benchmark::kMillisecond);

// The scaling rows of the service: the same build and save at 10n against n objects. A save that
// looked at every held object would make the rows about 100.
void BM_BuildAndSaveScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    NRTS registry;
    bench::Paired pair("build and save one at a time, scaling " + bench::sizeName(n) + "\u2192" +
                           bench::sizeName(10 * n) + " objects",
                       10.0);
    std::string failed;
    for (auto _ : state) {
        auto large = std::make_unique<SaveFolder>(&registry);
        auto small = std::make_unique<SaveFolder>(&registry);
        pair.round([&] { failed += buildAndSave(*large, 10 * n); },
                   [&] { failed += buildAndSave(*small, n); });
        state.PauseTiming();
        large.reset();
        small.reset();
        state.ResumeTiming();
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
    }
    pair.report(state);
}
BENCHMARK(BM_BuildAndSaveScaling)->Arg(1000)->Arg(3000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
