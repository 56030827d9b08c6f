// Fetching a mapping of n instances (1,000, 10,000 and 1,000,000) over 100 transformations through the
// reference host: one record, one request for the transformations, every instance bound to its
// transformation. Anchor: making the same n instances and binding each to its transformation
// through a plain hash map, then freeing them: the least any fetch of the record does. The
// 100 transformations the host reads cost the project a constant; binding that walked the
// definition list for every instance would grow the ratio between the two sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tmapfet.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refrepository.h"

namespace {

constexpr uint32_t kExpression = 5;
constexpr uint32_t kTransformations = 100;

class FetchedInstance : public TWidgetInstance {
  public:
    FetchedInstance(uint32_t instanceId, uint32_t widgetId) {
        setInstanceId(instanceId);
        m_widgetId = widgetId;
        m_widgetType = static_cast<int32_t>(kExpression);
    }
};

std::vector<FetchedInstance*> makeInstances(int n) {
    std::vector<FetchedInstance*> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(new FetchedInstance(static_cast<uint32_t>(i + 1),
                                          static_cast<uint32_t>(i % kTransformations + 1)));
    return out;
}

struct Fixture {
    explicit Fixture(int n) : instances(n) {
        host.setProjId(7);
        for (uint32_t id = 1; id <= kTransformations; ++id) {
            TRepWidget widget(u"expr", id, kExpression, 1);
            host.storeWidget(widget);
            anchorWidgets.push_back(std::make_unique<TRepWidget>(u"expr", id, kExpression, 1));
            byId[id] = anchorWidgets.back().get();
        }
        host.setMappingInfoSource([this](unsigned id) {
            auto* info = new TMapFetchInfo;
            info->m_mapping = new TLoaderMapping(u"m", id);
            info->m_mapping->setIsVisible(1, 0);
            info->m_instances = new RWTPtrOrderedVector<TWidgetInstance>(static_cast<size_t>(instances) + 1);
            info->m_instanceInfo =
                new RWTPtrOrderedVector<TWidgetInstInfo>(static_cast<size_t>(instances) + 1);
            for (FetchedInstance* instance : makeInstances(instances)) {
                info->m_instances->append(instance);
                info->m_instanceInfo->append(
                    new TWidgetInstInfo(instance->getWidgetId(), instance->getObjectId(), kExpression));
            }
            return info;
        });
    }
    int instances;
    TRefRepository host{u"local"};
    std::vector<std::unique_ptr<TRepWidget>> anchorWidgets;
    std::unordered_map<uint32_t, TRepWidget*> byId;
};

void BM_FetchMapping(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    bench::Paired pair("mapping fetch, " + bench::sizeName(static_cast<size_t>(f.instances)) +
                           " instances over 100 transformations",
                       8.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                TLoaderMapping* mapping = nullptr;
                if (f.host.fetchMapping(4, 0, 0, mapping, 3, nullptr, 0, 0) != 0)
                    state.SkipWithError("fetch failed");
                benchmark::DoNotOptimize(mapping);
                delete mapping;
                f.host.clearCalls();
            },
            [&] {
                std::vector<FetchedInstance*> made = makeInstances(f.instances);
                for (FetchedInstance* instance : made)
                    instance->setWidget(f.byId.find(instance->getWidgetId())->second);
                benchmark::DoNotOptimize(made.data());
                for (FetchedInstance* instance : made) delete instance;
            });
    }
    pair.report(state);
}
BENCHMARK(BM_FetchMapping)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchMapping)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
