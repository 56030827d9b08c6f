// The copy engine's id allocation in a long import of 1k and 10k objects: one engine serves the
// whole import, and every object records its own id, its children's ids and one reference to an
// object already in the target, then has its new ids drawn before the next object is counted. The
// anchor keeps the same maps and draws the same ids by walking every entry of every map for each
// object, as an allocation without a list of the unset entries does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/object/seqmap.h"
#include "reposit/primitives/tcopy.h"
#include "tests/host/refrepository.h"

namespace {

constexpr uint32_t kObjectKind = 2;
constexpr uint32_t kChildKind = 3;
constexpr uint32_t kReferenceKind = 4;
constexpr uint32_t kChildren = 4;

// Hands out consecutive ids per sequence without logging the call.
class SequenceRepository : public TRefRepository {
  public:
    int getNextSequence(const char*, unsigned* firstId, unsigned count) override {
        *firstId = m_next;
        m_next += count;
        return 0;
    }

  private:
    unsigned m_next = 100000;
};

// Scattered source ids, as fetched objects carry them.
struct ImportIds {
    explicit ImportIds(uint32_t n) {
        uint32_t x = 7;
        for (uint32_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            objects.push_back(1 + (x >> 4) % 40000000);
        }
    }
    uint32_t child(size_t object, uint32_t c) const { return objects[object] * 8 + c; }
    uint32_t reference(size_t object) const { return 1 + objects[object] % 977; }
    std::vector<uint32_t> objects;
};

// What an object records while it is counted.
template <class Add>
void countObject(const ImportIds& ids, size_t i, Add&& add) {
    add(kObjectKind, ids.objects[i], 0);
    for (uint32_t c = 0; c < kChildren; ++c) add(kChildKind, ids.child(i, c), 0);
    add(kReferenceKind, ids.reference(i), 500000 + ids.reference(i));
}

// The final new id of every recorded id, kind by kind, for checking that both sides agree.
template <class Lookup>
std::vector<uint32_t> assignment(const ImportIds& ids, Lookup&& lookup) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < ids.objects.size(); ++i) {
        out.push_back(lookup(kObjectKind, ids.objects[i]));
        for (uint32_t c = 0; c < kChildren; ++c) out.push_back(lookup(kChildKind, ids.child(i, c)));
        out.push_back(lookup(kReferenceKind, ids.reference(i)));
    }
    return out;
}

std::vector<uint32_t> throughEngine(const ImportIds& ids) {
    SequenceRepository rep;
    TDeepCopy engine;
    engine.setTargetRepository(&rep);
    for (size_t i = 0; i < ids.objects.size(); ++i) {
        countObject(ids, i, [&](uint32_t kind, uint32_t oldId, uint32_t newId) {
            engine.addIds(kind, oldId, newId, 0, 0);
        });
        if (!engine.allocateNewIds()) return {};
    }
    return assignment(ids, [&](uint32_t kind, uint32_t oldId) { return engine.getNewObjectId(kind, oldId); });
}

// The same maps, allocated by a walk of every map: count the unset entries, ask the repository
// once per kind, then walk again and fill them.
struct WalkedMaps {
    WalkedMaps() {
        for (auto& map : maps) map = std::make_unique<TCopyIDMapHash>(TDeepCopy::kDefaultIdHashSize);
    }
    ~WalkedMaps() {
        for (auto& map : maps) map->clearAndDestroy();
    }
    void add(uint32_t kind, uint32_t oldId, uint32_t newId) {
        TCopyIDMapHash& map = *maps[kind - 1];
        if (TCopyIDMap* e = map.find(kind, oldId))
            e->newId = newId;
        else
            map.insert(new TCopyIDMap(kind, oldId, newId));
    }
    bool allocate(TRepositoryBase& rep) {
        uint32_t needed[TDeepCopy::kIdMapKinds] = {};
        for (uint32_t k = 0; k < TDeepCopy::kIdMapKinds; ++k)
            maps[k]->apply([&](TCopyIDMap* e) { needed[k] += e->newId == 0 ? 1 : 0; });
        uint32_t first[TDeepCopy::kIdMapKinds] = {};
        for (uint32_t k = 0; k < TDeepCopy::kIdMapKinds; ++k) {
            if (needed[k] == 0) continue;
            unsigned firstId = 0;
            if (rep.getNextSequence(getSequenceName(k + 1), &firstId, needed[k]) != 0 || firstId == 0)
                return false;
            first[k] = firstId;
        }
        for (uint32_t k = 0; k < TDeepCopy::kIdMapKinds; ++k) {
            if (needed[k] == 0) continue;
            uint32_t next = first[k];
            maps[k]->apply([&](TCopyIDMap* e) {
                if (e->newId == 0) e->newId = next++;
            });
        }
        return true;
    }
    std::unique_ptr<TCopyIDMapHash> maps[TDeepCopy::kIdMapKinds];
};

std::vector<uint32_t> byWalk(const ImportIds& ids) {
    SequenceRepository rep;
    WalkedMaps maps;
    for (size_t i = 0; i < ids.objects.size(); ++i) {
        countObject(ids, i,
                    [&](uint32_t kind, uint32_t oldId, uint32_t newId) { maps.add(kind, oldId, newId); });
        if (!maps.allocate(rep)) return {};
    }
    return assignment(ids, [&](uint32_t kind, uint32_t oldId) {
        TCopyIDMap* e = maps.maps[kind - 1]->find(kind, oldId);
        return e ? e->newId : 0u;
    });
}

void BM_AllocateIdsPerObject(benchmark::State& state) {
    const ImportIds ids(static_cast<uint32_t>(state.range(0)));
    // Both sides must give every source id the same new id, or the comparison means nothing.
    const std::vector<uint32_t> expected = byWalk(ids);
    if (expected.empty() || throughEngine(ids) != expected) {
        state.SkipWithError("the engine and the walk assigned different new ids");
        return;
    }
    bench::Paired pair("id allocation per imported object, " +
                           bench::sizeName(static_cast<size_t>(state.range(0))) + " objects",
                       state.range(0) >= 10000 ? 0.05 : 0.5);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(throughEngine(ids)); },
                   [&] { benchmark::DoNotOptimize(byWalk(ids)); });
    pair.report(state);
}
BENCHMARK(BM_AllocateIdsPerObject)->Arg(1000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocateIdsPerObject)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
