// The database-type registry with 1,000 appended plug-in types of 5 data types each.
//
// Build: a registry built and given the 1,000 types, against a plain hash map filled with the
// same 5,000 (id, data type) pairs: the least any indexed catalogue of them costs.
// Block look-ups (getNativeType by name within a type, ignoring case, and getFlagValue) of the
// last appended type, against the same look-ups in two hash maps of the same data types, one by
// type and folded name, one by type and id.
// Id-only look-ups (getODBCDataType by native id) walk the data types from the start, as
// documented: a scaling row shows that walk, the last plug-in's data type in a registry of 1,000
// plug-in types against the same in one of 100 (aim 10, linear in the types ahead of it).
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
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

RWTPtrOrderedVector<TRepDBType> pluginTypes(unsigned count) {
    RWTPtrOrderedVector<TRepDBType> types(count);
    for (unsigned i = 0; i < count; ++i) {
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

std::unique_ptr<NRTS> fullRegistry(unsigned count = kPlugins) {
    auto registry = std::make_unique<NRTS>();
    auto types = pluginTypes(count);
    registry->appendMMDDBTypes(types);
    return registry;
}

void BM_BuildWithPlugins(benchmark::State& state) {
    bench::Paired pair("type registry build + 1k plug-in types vs hash map", 40.0);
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

// Case folding as the registry's comparisons fold: ICU's simple folding per code unit.
void fold(const char16_t* text, std::u16string& out) {
    out.clear();
    for (; *text; ++text) out += static_cast<char16_t>(u_foldCase(*text, U_FOLD_CASE_DEFAULT));
}

struct TypeKey {
    uint32_t type;
    std::u16string name;
    bool operator==(const TypeKey& other) const { return type == other.type && name == other.name; }
};
struct TypeKeyHash {
    size_t operator()(const TypeKey& k) const { return std::hash<std::u16string>()(k.name) * 31 + k.type; }
};

// The anchor's catalogue: every plug-in data type by (type, folded name) and by (type, id).
struct PlainCatalogue {
    std::unordered_map<TypeKey, uint32_t, TypeKeyHash> byName;
    std::unordered_map<uint64_t, std::unique_ptr<TRepDataType>> byId;
    PlainCatalogue() {
        for (unsigned i = 0; i < kPlugins; ++i)
            for (unsigned d = 1; d <= kDataTypesEach; ++d) {
                auto dataType = std::make_unique<TRepDataType>();
                dataType->setId(baseOf(i) + d);
                dataType->setReadOnlyScale(static_cast<int32_t>(d));
                dataType->setFlags(0x2);
                QvUString name;
                name.sprint(u"TYPE_%u", d);
                TypeKey key{kFirstPlugin + i, {}};
                fold(name.c_str(), key.name);
                byName.emplace(std::move(key), baseOf(i) + d);
                byId.emplace(uint64_t{kFirstPlugin + i} << 32 | (baseOf(i) + d), std::move(dataType));
            }
    }
    int nativeType(unsigned& id, unsigned type, const char16_t* name, TypeKey& probe) const {
        probe.type = type;
        fold(name, probe.name);
        auto it = byName.find(probe);
        if (it == byName.end()) return -1;
        id = it->second;
        return 0;
    }
    int flagValue(unsigned type, unsigned nativeId, int flag, int& out) const {
        out = -1;
        auto it = byId.find(uint64_t{type} << 32 | nativeId);
        if (it == byId.end() || !(it->second->getFlags() & static_cast<uint32_t>(flag))) return 0;
        out = it->second->getReadOnlyScale();
        return 1;
    }
};

void BM_BlockLookupLastPlugin(benchmark::State& state) {
    auto registry = fullRegistry();
    const PlainCatalogue plain;
    const unsigned last = kFirstPlugin + kPlugins - 1;
    bench::Paired pair("type registry block look-ups vs hash maps, 1k plug-ins, 20k look-ups", 3.0);
    TypeKey probe;
    unsigned projectSum = 0, anchorSum = 0;
    for (auto _ : state)
        pair.round(
            [&] {
                for (unsigned n = 0; n < kLookups; ++n) {
                    unsigned id = 0;
                    int out = 0;
                    if (registry->getNativeType(id, last, u"type_5", nullptr, 0) != 0) std::abort();
                    registry->getFlagValue(last, baseOf(kPlugins - 1) + 5, 2, out);
                    projectSum += id + static_cast<unsigned>(out);
                }
            },
            [&] {
                for (unsigned n = 0; n < kLookups; ++n) {
                    unsigned id = 0;
                    int out = 0;
                    plain.nativeType(id, last, u"type_5", probe);
                    plain.flagValue(last, baseOf(kPlugins - 1) + 5, 2, out);
                    anchorSum += id + static_cast<unsigned>(out);
                }
            });
    if (projectSum != anchorSum) state.SkipWithError("the registry and the hash maps answer differently");
    pair.report(state);
}
BENCHMARK(BM_BlockLookupLastPlugin)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_IdOnlyLookupScaling(benchmark::State& state) {
    constexpr unsigned kFewer = kPlugins / 10;
    auto large = fullRegistry(kPlugins);
    auto small = fullRegistry(kFewer);
    const unsigned largeLast = baseOf(kPlugins - 1) + kDataTypesEach;
    const unsigned smallLast = baseOf(kFewer - 1) + kDataTypesEach;
    bench::Paired pair("type registry id-only look-up, scaling 100→1k plug-in types", 10.0);
    int failed = 0;
    auto lookups = [&failed](NRTS& registry, unsigned id) {
        for (unsigned n = 0; n < kLookups / 20; ++n) {
            int odbc = 0;
            failed |= registry.getODBCDataType(id, odbc);
            benchmark::DoNotOptimize(odbc);
        }
    };
    for (auto _ : state) pair.round([&] { lookups(*large, largeLast); }, [&] { lookups(*small, smallLast); });
    if (failed) state.SkipWithError("a data type was not found");
    pair.report(state);
}
BENCHMARK(BM_IdOnlyLookupScaling)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
