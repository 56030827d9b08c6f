// The non-reusable objects a group deployment deletes, as scaling rows: deleteAndUndeleteNRObjects
// over 10n target instances against the same over n, for n of 1k and 10k. Half the instances are sessions of
// deployed workflows that the new versions no longer use, each holding one transformation
// instance, so every instance is deleted and every session's children are sought. Only the call
// is timed; the managers are filled once (a run changes nothing a later run reads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/paired.h"
#include "reposit/deployment/depmgr.h"
#include "tests/host/refrepository.h"

namespace {

class IncrBenchHost : public TRefRepository {
  public:
    using TRefRepository::TRefRepository;
    int insertEmptyVersion(RWTPtrOrderedVector<TRepMiniVersionProps>& versions, int, int, const QvUChar*,
                           QvUString&) override {
        written += versions.entries();
        return 0;
    }
    size_t written = 0;
};

class IncrBenchManager : public TDeployManager {
  public:
    using TDeployManager::deleteAndUndeleteNRObjects;
    using TDeployManager::installTableAccesses;
    using TDeployManager::m_dgrpInstances;
    using TDeployManager::processNRParent;

    // n instances: n/2 sessions under n/8 workflows and one transformation instance in each session.
    void fill(size_t n) {
        std::vector<depGrpObjInst*> all;
        all.reserve(n);
        for (size_t s = 0; s < n / 2; ++s) {
            const auto session = static_cast<uint32_t>(1000000 + s);
            const auto workflow = static_cast<uint32_t>(s / 4 + 1);
            auto* i = new depGrpObjInst;
            i->parentType = 71;
            i->parentId = workflow;
            i->objectType = 68;
            i->objectId = session;
            i->instFlags = 0x10;
            i->rootParentId = workflow;
            all.push_back(i);
            auto* child = new depGrpObjInst;
            child->parentType = 68;
            child->parentId = session;
            child->objectType = 23;
            child->objectId = static_cast<uint32_t>(5000000 + s);
            child->rootParentId = workflow;
            all.push_back(child);
            // Only the records it leaves are measured; the deployment tests check its answer.
            if (s % 4 == 0) (void)processNRParent(workflow, 2, 82, 0);
        }
        std::sort(all.begin(), all.end(),
                  [](const depGrpObjInst* a, const depGrpObjInst* b) { return *a < *b; });
        for (depGrpObjInst* i : all) m_dgrpInstances.append(i);
    }
};

void BM_DeleteAndUndeleteNRObjects(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    IncrBenchHost src{u"src"}, tgt{u"tgt"};
    IncrBenchManager big, small;
    for (IncrBenchManager* m : {&big, &small})
        if (m->installTableAccesses(&src, &tgt) != 0) std::abort();
    big.fill(n);
    small.fill(n / 10);
    bench::Paired pair("deleteAndUndeleteNRObjects, scaling " + std::to_string(n / 10000) + "k→" +
                           std::to_string(n / 1000) + "k instances",
                       12.0);
    for (auto _ : state)
        // Timing only; the deployment tests check the answer.
        pair.round([&] { (void)big.deleteAndUndeleteNRObjects(); },
                   [&] { (void)small.deleteAndUndeleteNRObjects(); });
    benchmark::DoNotOptimize(tgt.written);
    pair.report(state);
}
BENCHMARK(BM_DeleteAndUndeleteNRObjects)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
