// Port generation from a source of 1,000 and 10,000 fields, for a normalizer (a record whose
// every tenth field repeats three times) and an XML source qualifier (fields in ten groups):
// regenerating an unchanged layout, and regenerating after one field was removed and again after
// it came back. In pairs (bench/paired.h), against merging plain records with the same keys
// through a sorted index: the part of the work that must stay n log n.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refrepository.h"

namespace {

// One repository serves every benchmark in the process, built on the first call. The registry is
// attached in the initializer of a static, so that step runs once however often this is called.
TRefRepository& host() {
    static TRefRepository repository;
    static NRTS registry;
    static const bool ready = (repository.setDbTypeRegistry(&registry), true);
    (void)ready;
    return repository;
}

// A source held by its definition, with n fields (in groups of n / groups when groups > 0).
TRepSource* makeSource(int n, int groups, int repeatEvery) {
    // The definition takes the source, so a caller holding only the returned source reaches the
    // whole structure through getDBD().
    auto* dbd = new TRepDBD;
    dbd->setName(u"D");
    auto* source = new TRepSource;
    source->setName(u"S");
    source->m_objectId = 7;
    dbd->setSource(source);
    for (int g = 1; g <= groups; ++g) {
        auto* group = new TTableGroup;
        group->setId(static_cast<uint32_t>(g));
        group->setOrder(static_cast<uint32_t>(g));
        group->setName(QvUString::format(u"G%d", g));
        source->addGroup(group);
    }
    // Keeping the tail makes each append a single link; finding the end again for every field
    // would make the setup quadratic in n.
    TSourceField* last = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* f = new TSourceField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_fieldId = static_cast<uint32_t>(i + 1);
        f->m_dataType = 12;
        f->m_precision = 20;
        // With repeatEvery 10, fields 0, 10, 20 and so on occur three times and the others 0.
        // Testing repeatEvery first keeps 0 from reaching the modulo.
        f->m_occurs = repeatEvery > 0 && i % repeatEvery == 0 ? 3 : 0;
        // Splits the fields into contiguous blocks matching the group ids 1 to groups: with n 1000
        // and 10 groups, fields 0 to 99 get 1 and field 999 gets 9990 / 1000 + 1 = 10.
        if (groups > 0) f->m_groupId = f->m_outputGroupId = static_cast<uint32_t>(i * groups / n + 1);
        f->setParentTable(source);
        if (last == nullptr)
            source->setFirstField(f);
        else
            last->m_sibling = f;
        last = f;
    }
    return source;
}

// A port reduced to plain values: type, ref and group form the merge key, and name is what a match
// copies over.
struct Record {
    int type;
    uint32_t ref;
    uint32_t group;
    std::u16string name;
    uint32_t id;
};

// The anchor: old records indexed by (type, field, group), each wanted record matched in order,
// leftovers counted.
size_t plainMerge(const std::vector<Record>& wanted, std::vector<Record>& old) {
    // Each key holds a list of positions, so records with equal keys are matched one for one
    // rather than overwriting each other.
    std::map<std::tuple<int, uint32_t, uint32_t>, std::vector<size_t>> index;
    for (size_t i = 0; i < old.size(); ++i) index[{old[i].type, old[i].ref, old[i].group}].push_back(i);
    std::vector<char> taken(old.size(), 0);
    size_t reused = 0;
    for (const Record& w : wanted) {
        auto it = index.find({w.type, w.ref, w.group});
        // A key whose positions are all used up stays in the map with an empty list, so both cases
        // mean no match.
        if (it == index.end() || it->second.empty()) continue;
        // Duplicates are handed out last to first, and the pop keeps an old record from being
        // matched twice.
        const size_t i = it->second.back();
        it->second.pop_back();
        taken[i] = 1;
        old[i].name = w.name;
        ++reused;
    }
    return reused;
}

std::vector<Record> recordsOf(const TRepWidget& w) {
    std::vector<Record> out;
    for (const TWidgetField* p : *w.getPorts())
        out.push_back({p->m_portType, p->m_refSourceFieldId, p->m_groupId, p->m_name.str(), p->m_fieldId});
    return out;
}

template <class W>
void run(benchmark::State& state, const char* measure, bool removeOne) {
    const int n = static_cast<int>(state.range(0));
    const bool normalizer = std::is_same_v<W, TNormalWidget>;
    TRepSource* source = makeSource(n, normalizer ? 0 : 10, normalizer ? 10 : 0);
    auto w = std::make_unique<W>();
    w->changeReposit(&host());
    w->m_objectId = 9;
    // The choice must be made at compile time, since each branch calls setters that the other
    // widget type need not have.
    if constexpr (std::is_same_v<W, TNormalWidget>) {
        w->setNormSource(source);
    } else {
        w->m_assocSourceId = source->m_objectId;
        w->setAssociatedSource(source);
    }
    // The first generation happens before the measured rounds, so they start from ports that
    // already exist.
    w->generatePorts(nullptr, nullptr, nullptr);
    // For n 1000 this is FIELD_501, and for 10000 FIELD_5001: neither index is a multiple of ten,
    // so the removed field is never a repeating one.
    auto* middle = static_cast<TSourceField*>(source->getField(QvUString::format(u"FIELD_%d", n / 2 + 1)));
    const std::vector<Record> wanted = recordsOf(*w);
    bench::Paired pair(std::string(measure) + ", " + bench::sizeName(static_cast<size_t>(n)) + " fields",
                       4.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                // The field is only flagged as deleted, then restored, so the generation below
                // brings it back and every round starts from the full layout.
                if (removeOne) {
                    middle->setDeleted(1);
                    w->generatePorts(nullptr, nullptr, nullptr);
                    middle->setDeleted(0);
                }
                w->generatePorts(nullptr, nullptr, nullptr);
                benchmark::DoNotOptimize(w->getPorts()->entries());
            },
            [&] {
                // The merge writes names into its old records, so it works on a copy and the
                // snapshot stays intact for later rounds.
                std::vector<Record> old = wanted;
                benchmark::DoNotOptimize(plainMerge(wanted, old));
                // A second merge answers the second generation of the library's side; both use the
                // full snapshot, without leaving the removed field out.
                if (removeOne) {
                    std::vector<Record> again = wanted;
                    benchmark::DoNotOptimize(plainMerge(wanted, again));
                }
            });
    }
    pair.report(state);
    if constexpr (!std::is_same_v<W, TNormalWidget>) delete source->getDBD();
}

void BM_NormalizerUnchanged(benchmark::State& s) {
    run<TNormalWidget>(s, "normalizer regenerate", false);
}
void BM_NormalizerOneRemoved(benchmark::State& s) {
    run<TNormalWidget>(s, "normalizer one field removed and back", true);
}
void BM_XmlQualifierUnchanged(benchmark::State& s) {
    run<TXMLDSQWidget>(s, "XML qualifier regenerate", false);
}
void BM_XmlQualifierOneRemoved(benchmark::State& s) {
    run<TXMLDSQWidget>(s, "XML qualifier one field removed and back", true);
}

// The argument is the field count that run reads from range(0). The iteration count is fixed, so
// each size gets 15 paired rounds whatever its speed.
BENCHMARK(BM_NormalizerUnchanged)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizerOneRemoved)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlQualifierUnchanged)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlQualifierOneRemoved)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
