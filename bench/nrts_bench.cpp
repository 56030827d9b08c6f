// The database-type registry with 1,000 appended plug-in types of 5 data types each.
//
// Build: a registry built and given the 1,000 types, against a plain hash map filled with the
// same 5,000 (id, data type) pairs: the least any indexed catalogue of them costs.
// Block look-ups (getNativeType by name within a type, getFlagValue): the last appended type
// against a built-in type. The registry indexes types and blocks, so the ratio stays near 1
// whatever the type's position.
// Id-only look-ups (getODBCDataType by native id) walk the data types from the start, as
// documented: the last type's data type against the first's shows that walk, about the number
// of data types ahead of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"

namespace {

constexpr unsigned kPlugins = 1000;
constexpr unsigned kDataTypesEach = 5;
constexpr unsigned kFirstPlugin = 200001;
constexpr unsigned kLookups = 20000;

uint32_t baseOf(unsigned i) {
    return 1000000 + 100 * i;
}

RWTPtrOrderedVector<TRepDBType> pluginTypes() {
    RWTPtrOrderedVector<TRepDBType> types(kPlugins);
    for (unsigned i = 0; i < kPlugins; ++i) {
        auto* type = new TRepDBType(kFirstPlugin + i);
        type->setBaseId(baseOf(i));
        type->setUsage(3);
        for (unsigned d = 1; d <= kDataTypesEach; ++d) {
            auto* dataType = new TRepDataType;
            dataType->setId(baseOf(i) + d);
            dataType->setODBCTypeCode(static_cast<int32_t>(d));
            QvUString name;
            name.sprint(u"TYPE_%u", d);
            dataType->setName(name);
            dataType->setFlags(0x2);
            dataType->setReadOnlyScale(static_cast<int32_t>(d));
            dataType->setDBTypeId(kFirstPlugin + i);
            type->getDataTypes().append(dataType);
        }
        types.append(type);
    }
    return types;
}

std::unique_ptr<NRTS> fullRegistry() {
    auto registry = std::make_unique<NRTS>();
    auto types = pluginTypes();
    registry->appendMMDDBTypes(types);
    return registry;
}

void BM_BuildWithPlugins(benchmark::State& state) {
    bench::Paired pair("build + 1,000 plug-in types", 40.0);
    for (auto _ : state)
        pair.round(
            [] {
                auto registry = fullRegistry();
                benchmark::DoNotOptimize(registry.get());
            },
            [] {
                std::unordered_map<uint32_t, std::unique_ptr<TRepDataType>> map;
                for (unsigned i = 0; i < kPlugins; ++i)
                    for (unsigned d = 1; d <= kDataTypesEach; ++d) {
                        auto dataType = std::make_unique<TRepDataType>();
                        dataType->setId(baseOf(i) + d);
                        map.emplace(baseOf(i) + d, std::move(dataType));
                    }
                benchmark::DoNotOptimize(map.size());
            });
    pair.report(state);
}
BENCHMARK(BM_BuildWithPlugins)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_BlockLookupLastPlugin(benchmark::State& state) {
    auto registry = fullRegistry();
    const unsigned last = kFirstPlugin + kPlugins - 1;
    bench::Paired pair("block look-up: last plug-in vs built-in", 1.5);
    for (auto _ : state)
        pair.round(
            [&] {
                for (unsigned n = 0; n < kLookups; ++n) {
                    unsigned id = 0;
                    int out = 0;
                    registry->getNativeType(id, last, u"type_5", nullptr, 0);
                    registry->getFlagValue(last, baseOf(kPlugins - 1) + 5, 2, out);
                    benchmark::DoNotOptimize(id + out);
                }
            },
            [&] {
                for (unsigned n = 0; n < kLookups; ++n) {
                    unsigned id = 0;
                    int out = 0;
                    registry->getNativeType(id, 1, u"char", nullptr, 0);
                    registry->getFlagValue(1, 1102, 2, out);
                    benchmark::DoNotOptimize(id + out);
                }
            });
    pair.report(state);
}
BENCHMARK(BM_BlockLookupLastPlugin)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_IdOnlyLookupLastPlugin(benchmark::State& state) {
    auto registry = fullRegistry();
    const unsigned lastId = baseOf(kPlugins - 1) + kDataTypesEach;
    const unsigned firstId = 1001;
    bench::Paired pair("id-only look-up: last plug-in vs first type (linear)", 5000.0);
    for (auto _ : state)
        pair.round(
            [&] {
                for (unsigned n = 0; n < kLookups / 20; ++n) {
                    int odbc = 0;
                    registry->getODBCDataType(lastId, odbc);
                    benchmark::DoNotOptimize(odbc);
                }
            },
            [&] {
                for (unsigned n = 0; n < kLookups / 20; ++n) {
                    int odbc = 0;
                    registry->getODBCDataType(firstId, odbc);
                    benchmark::DoNotOptimize(odbc);
                }
            });
    pair.report(state);
}
BENCHMARK(BM_IdOnlyLookupLastPlugin)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
