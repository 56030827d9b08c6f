// The element passes of a folder comparison: compareFolders over the reference host's scripted
// fetchers with source fields compared, 10k source definitions a side with 50 fields each (every
// tenth field renamed on the target side), every line reported and every id recorded. The anchor
// does the same job with plain structures: pairs the owners by folded name through a sorted copy,
// takes the fields of each owner from hash maps, sorts them by folded name with ICU, merges each
// pair of lists, keeps the id pairs in a hash map and builds the same report text. The scaling row
// runs the manager at 10n owners against n and aims at 10: linear in elements.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/compare/cmpmgr.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kSourceFolder = 1, kTargetFolder = 2;
constexpr unsigned kFields = 50;

struct Folders {
    std::unique_ptr<TRefRepository> source, target;
};

objectInfo owner(unsigned i, uint32_t id) {
    objectInfo o;
    o.objectId = id;
    o.groupId = 1 + i / 100;
    o.versionNumber = 1;
    o.changeStamp = 7;
    // Fetched with the folder: the element lists come in one folder-wide call a side.
    o.stateFlag = 1;
    o.groupName = QvUString::format(u"DB_%u", i / 100);
    o.name = QvUString::format(u"Orders_%07u", i);
    return o;
}

std::vector<secObjElem> fields(uint32_t firstId, bool target) {
    std::vector<secObjElem> list;
    list.reserve(kFields);
    for (unsigned f = 0; f < kFields; ++f) {
        secObjElem e(firstId + f);
        e.name = QvUString::format(target && f % 10 == 7 ? u"Renamed_%03u" : u"Column_%03u", f);
        list.push_back(e);
    }
    return list;
}

Folders makeFolders(unsigned n) {
    Folders f{std::make_unique<TRefRepository>(u"SRC"), std::make_unique<TRefRepository>(u"TGT")};
    f.source->setIdentityTexts(u"src", u"h", 1, u"", u"");
    f.target->setIdentityTexts(u"tgt", u"h", 1, u"", u"");
    auto& sources = f.source->compareScript().list("fetchSources", kSourceFolder);
    auto& targets = f.target->compareScript().list("fetchSources", kTargetFolder);
    auto& sourceOwners = f.source->compareScript().owners[{"fetchSourceFields", kSourceFolder}];
    auto& targetOwners = f.target->compareScript().owners[{"fetchSourceFields", kTargetFolder}];
    for (unsigned i = 0; i < n; ++i) {
        sources.push_back(owner(i, i + 1));
        targets.push_back(owner(i, 1000000 + i));
        sourceOwners.push_back({i + 1, 1, fields(10000000 + i * kFields, false)});
        targetOwners.push_back({1000000 + i, 1, fields(50000000 + i * kFields, true)});
    }
    return f;
}

size_t runManager(Folders& f) {
    TCompareManager manager(f.source.get(), f.target.get());
    manager.setCompareObjects(RClientCompareObject::kSourceFields, 1);
    manager.setDisplayOptions(0x7, 1);
    manager.setCompareDirection(2);
    if (manager.compareFolders(kSourceFolder, u"A", kTargetFolder, u"B") != 0) std::abort();

    size_t check = static_cast<size_t>(manager.getOptions().matches) * 7 + size_t(manager.getOptions().notFound);
    for (const sequenceIdInfo_t_temp* r : manager.getIdMap(2)) check += size_t(r->oldId) * 31 + r->newId;
    return check;
}

// ---- the anchor ----

int foldCompare(const std::u16string& a, const std::u16string& b) {
    UErrorCode status = U_ZERO_ERROR;
    return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                            U_FOLD_CASE_DEFAULT, &status);
}

struct PlainOwner {
    std::u16string group, name;
    uint32_t id;
};

struct PlainField {
    std::u16string name;
    uint32_t id;
    bool matched;
};

using PlainFields = std::unordered_map<uint32_t, std::vector<PlainField>>;

PlainFields plainFields(const std::vector<RefOwnerElements>& owners) {
    PlainFields byOwner;
    byOwner.reserve(owners.size());
    for (const RefOwnerElements& o : owners) {
        std::vector<PlainField>& list = byOwner[o.ownerId];
        for (const secObjElem& e : o.elements) list.push_back({std::u16string(e.name.c_str()), e.elementId, false});
        std::stable_sort(list.begin(), list.end(),
                         [](const PlainField& a, const PlainField& b) { return foldCompare(a.name, b.name) < 0; });
    }
    return byOwner;
}

size_t runPlain(Folders& f) {
    auto& script = f.source->compareScript();
    auto& targetScript = f.target->compareScript();
    std::vector<PlainOwner> targets, sources;
    for (const objectInfo& o : targetScript.list("fetchSources", kTargetFolder))
        targets.push_back({std::u16string(o.groupName.c_str()), std::u16string(o.name.c_str()), o.objectId});
    for (const objectInfo& o : script.list("fetchSources", kSourceFolder))
        sources.push_back({std::u16string(o.groupName.c_str()), std::u16string(o.name.c_str()), o.objectId});
    auto less = [](const PlainOwner& a, const PlainOwner& b) {
        if (int c = foldCompare(a.group, b.group)) return c < 0;
        return foldCompare(a.name, b.name) < 0;
    };
    std::stable_sort(targets.begin(), targets.end(), less);
    PlainFields sourceFields = plainFields(script.owners[{"fetchSourceFields", kSourceFolder}]);
    PlainFields targetFields = plainFields(targetScript.owners[{"fetchSourceFields", kTargetFolder}]);

    std::unordered_map<uint32_t, uint32_t> ids;
    std::u16string report;
    size_t matches = 0, notFound = 0;
    for (const PlainOwner& s : sources) {
        auto it = std::lower_bound(targets.begin(), targets.end(), s, less);
        if (it == targets.end() || less(s, *it)) continue;
        ++matches;
        report += u"CMP-MAT" + s.group + u":" + s.name;
        std::vector<PlainField>& a = sourceFields[s.id];
        std::vector<PlainField>& b = targetFields[it->id];
        report += u"Fields of " + it->name;
        size_t j = 0;
        for (const PlainField& field : a) {
            bool paired = false;
            while (j < b.size()) {
                const int c = foldCompare(field.name, b[j].name);
                if (c < 0) break;
                ++j;
                if (c == 0) {
                    paired = true;
                    b[j - 1].matched = true;
                    ids.emplace(field.id, b[j - 1].id);
                    break;
                }
            }
            ++(paired ? matches : notFound);
            report += (paired ? u"CMP-MAT" : u"ERR-RGB") + field.name;
        }
        for (const PlainField& field : b)
            if (!field.matched) {
                ++notFound;
                report += u"ERR-RGB" + field.name;
            }
    }
    benchmark::DoNotOptimize(report.data());
    size_t check = matches * 7 + notFound;
    for (const auto& [oldId, newId] : ids) check += size_t(oldId) * 31 + newId;
    return check;
}

void BM_CompareElements(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    Folders f = makeFolders(n);
    bench::Paired pair("element passes, " + std::to_string(n / 1000) + "k owners of 50 fields a side vs hash maps",
                       3);
    size_t got = 0, want = 0;
    for (auto _ : state) pair.round([&] { got = runManager(f); }, [&] { want = runPlain(f); });
    if (got != want) state.SkipWithError("the manager and the anchor disagree");
    pair.report(state);
}
BENCHMARK(BM_CompareElements)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Linear in elements: ten times the owners, ten times the work (the owners' own pairing adds its
// logarithm, small beside the elements).
void BM_CompareElementsScaling(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    Folders small = makeFolders(n), large = makeFolders(10 * n);
    bench::Paired pair("element passes, scaling " + std::to_string(n / 1000) + "k->" + std::to_string(n / 100) +
                           "k owners of 50 fields",
                       10);
    for (auto _ : state) pair.round([&] { runManager(large); }, [&] { runManager(small); });
    pair.report(state);
}
BENCHMARK(BM_CompareElementsScaling)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
