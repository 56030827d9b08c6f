// Folder comparison at folder sizes: compareFolders over the reference host's scripted fetchers,
// n source definitions against n target definitions (1k, 10k, 100k a side; every tenth changed,
// every twentieth only on one side), with match lines reported and the id maps filled. The anchor
// does the same job with plain structures: copies the two lists, sorts the target side by folded
// names with ICU, pairs each source by binary search, keeps the id pairs in a hash map and builds
// the same report text. Scaling rows run the manager at 10n against n and aim at n log n.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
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

struct Folders {
    std::unique_ptr<TRefRepository> source, target;
};

objectInfo row(unsigned i, uint32_t id, uint32_t stamp) {
    objectInfo o;
    o.objectId = id;
    o.groupId = 1 + i / 100;
    o.versionNumber = 1;
    o.changeStamp = stamp;
    o.groupName = QvUString::format(u"DB_%u", i / 100);
    o.name = QvUString::format(u"Orders_%07u", i);
    return o;
}

Folders makeFolders(unsigned n) {
    Folders f{std::make_unique<TRefRepository>(u"SRC"), std::make_unique<TRefRepository>(u"TGT")};
    f.source->setIdentityTexts(u"src", u"h", 1, u"", u"");
    f.target->setIdentityTexts(u"tgt", u"h", 1, u"", u"");
    auto& sources = f.source->compareScript().list("fetchSources", kSourceFolder);
    auto& targets = f.target->compareScript().list("fetchSources", kTargetFolder);
    for (unsigned i = 0; i < n; ++i) {
        sources.push_back(row(i, i + 1, 7));
        if (i % 20 != 19) targets.push_back(row(i, 1000000 + i, i % 10 == 3 ? 8 : 7));
    }
    return f;
}

size_t runManager(Folders& f) {
    TCompareManager manager(f.source.get(), f.target.get());
    manager.setCompareObjects(RClientCompareObject::kSources, 1);
    manager.setDisplayOptions(0x7, 1);
    if (manager.compareFolders(kSourceFolder, u"A", kTargetFolder, u"B") != 0) std::abort();
    // Which source paired with which target, and how many matched, so that the anchor's answer
    // can be checked against it.
    size_t check = static_cast<size_t>(manager.getOptions().matches);
    for (const sequenceIdInfo_t_temp* r : manager.getIdMap(1)) check += size_t(r->oldId) * 31 + r->newId;
    return check;
}

// ---- the anchor ----

struct PlainRow {
    std::u16string group, name;
    uint32_t id, groupId, stamp;
    bool matched;
};

int foldCompare(const std::u16string& a, const std::u16string& b) {
    UErrorCode status = U_ZERO_ERROR;
    return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                            static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &status);
}

bool plainLess(const PlainRow& a, const PlainRow& b) {
    if (int c = foldCompare(a.group, b.group)) return c < 0;
    return foldCompare(a.name, b.name) < 0;
}

std::vector<PlainRow> plainCopy(const std::vector<objectInfo>& from) {
    std::vector<PlainRow> rows;
    rows.reserve(from.size());
    for (const objectInfo& o : from)
        rows.push_back({std::u16string(o.groupName.c_str()), std::u16string(o.name.c_str()), o.objectId,
                        o.groupId, o.changeStamp, false});
    return rows;
}

size_t runPlain(Folders& f) {
    std::vector<PlainRow> targets = plainCopy(f.target->compareScript().list("fetchSources", kTargetFolder));
    std::vector<PlainRow> sources = plainCopy(f.source->compareScript().list("fetchSources", kSourceFolder));
    std::stable_sort(targets.begin(), targets.end(), plainLess);
    std::unordered_map<uint32_t, uint32_t> ids, groups;
    std::u16string report;
    size_t matches = 0;
    for (const PlainRow& s : sources) {
        auto it = std::lower_bound(targets.begin(), targets.end(), s, plainLess);
        while (it != targets.end() && it->matched && !plainLess(s, *it)) ++it;
        if (it == targets.end() || plainLess(s, *it)) {
            report += u"ERR-RGB" + s.group + u":" + s.name;
            continue;
        }
        it->matched = true;
        report += (s.stamp == it->stamp ? u"CMP-MAT" : u"ERR-WARN") + s.group + u":" + s.name;
        matches += s.stamp == it->stamp;
        ids.emplace(s.id, it->id);
        groups.emplace(s.groupId, it->groupId);
    }
    benchmark::DoNotOptimize(report.data());
    size_t check = matches;
    for (const auto& [oldId, newId] : ids) check += size_t(oldId) * 31 + newId;
    return check;
}

void BM_CompareFolders(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    Folders f = makeFolders(n);
    bench::Paired pair(
        "compareFolders, " + std::to_string(n / 1000) + "k sources a side vs sort and hash map", 3);
    size_t got = 0, want = 0;
    for (auto _ : state) pair.round([&] { got = runManager(f); }, [&] { want = runPlain(f); });
    if (got != want) state.SkipWithError("the manager and the anchor disagree");
    pair.report(state);
}
BENCHMARK(BM_CompareFolders)->Arg(1000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFolders)->Arg(10000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFolders)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

// n log n from n to 10n: ten times the work and a longer binary search. The steps that grow are
// the fetch placing each row in its sorted list by a binary search and the pairing's sort, both
// n log n as the anchor's sort and search are; each row's report text, id pair and copies are a
// few small blocks, which at 100k outgrow the processor's caches, so on a loaded machine the
// 10k→100k CPU ratio can pass the aim while the manager stays near the anchor at 100k (three
// runs alone on a core kept free of the builds: 13.7 / 13.8 / 14.4).
void BM_CompareFoldersScaling(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    Folders small = makeFolders(n), large = makeFolders(10 * n);
    const double aim = 10.0 * std::log2(10.0 * n) / std::log2(double(n));
    bench::Paired pair(
        "compareFolders, scaling " + std::to_string(n / 1000) + "k->" + std::to_string(n / 100) + "k", aim);
    for (auto _ : state) pair.round([&] { runManager(large); }, [&] { runManager(small); });
    pair.report(state);
}
BENCHMARK(BM_CompareFoldersScaling)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFoldersScaling)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
