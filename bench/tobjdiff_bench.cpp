// Table-object comparison of two targets with n fields each (1k, 10k), two attribute values a
// field, the second target's fields in reverse order with every tenth changed and every
// twentieth renamed. The project side runs compareObjects; the anchor pairs the same two field
// lists by the first-match scan (search the rest of the second list from its start for each
// field of the first, remove the match) and builds and compares the very same field records, so
// both sides do the same record work and differ only in how they pair. A scaling row runs
// compareObjects at 10n against n and aims at n log n.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/compare/tobjdiff.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/tdbtype.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"

namespace {

constexpr uint32_t kBenchType = 320001;
constexpr uint32_t kIntAttr = 7, kTextAttr = 9;

class BenchHost : public TRefRepository {
  public:
    explicit BenchHost(const QvUChar* name) : TRefRepository(name) {
        RWTPtrOrderedVector<TRepDBType> types;
        auto* type = new TRepDBType(kBenchType);
        type->setName(u"Plugin Bench");
        type->setBaseId(720000);
        type->setUsage(3);
        type->setPluginMark(1);
        for (auto [id, isInt] : {std::pair<uint32_t, int>{kIntAttr, 1}, {kTextAttr, 0}}) {
            auto* a = new TRepFldAttr(id);
            a->setName(QvUString::format(u"Attr%u", id));
            a->setUsage(2);
            a->setIsInt(isInt);
            type->getFldAttrs().append(a);
        }
        types.append(type);
        registry.appendMMDDBTypes(types);
        setDbTypeRegistry(&registry);
    }
    ~BenchHost() override { setDbTypeRegistry(nullptr); }
    NRTS registry;
};

void addField(TRepTarget& target, unsigned i, bool second) {
    auto* f = new TTargetField;
    f->m_name = QvUString::format(u"COL_%06u", i);
    if (second && i % 20 == 7) f->m_name += u"_X";
    f->m_fieldId = i + 1;
    f->m_tableId = target.m_objectId;
    f->m_precision = second && i % 10 == 3 ? 12 : 10;
    f->createFieldAttrs();
    auto* number = new TTargetFieldAttr;
    number->m_attrId = kIntAttr;
    number->m_valueType = TTableFieldAttr::VALUE_INT;
    number->m_intValue = static_cast<int>(i % 5);
    auto* text = new TTargetFieldAttr;
    text->m_attrId = kTextAttr;
    text->m_valueType = TTableFieldAttr::VALUE_TEXT;
    text->m_textValue = second && i % 10 == 5 ? u"b" : u"a";
    f->getFieldAttrs()->insert(number);
    f->getFieldAttrs()->insert(text);
    target.appendField(f);
}

struct Pair {
    std::unique_ptr<BenchHost> host1, host2;
    std::unique_ptr<TRepTarget> t1, t2;
};

std::unique_ptr<Pair> makePair(unsigned n) {
    auto p = std::make_unique<Pair>();
    p->host1 = std::make_unique<BenchHost>(u"R1");
    p->host2 = std::make_unique<BenchHost>(u"R2");
    for (int side = 0; side < 2; ++side) {
        auto t = std::make_unique<TRepTarget>();
        t->changeReposit(side == 0 ? p->host1.get() : p->host2.get());
        t->setName(u"T");
        t->enableErrorDisplay(0);
        t->m_objectId = 100 + static_cast<uint32_t>(side);
        t->m_dbType = kBenchType;
        for (unsigned k = 0; k < n; ++k) addField(*t, side == 0 ? k : n - 1 - k, side == 1);
        (side == 0 ? p->t1 : p->t2) = std::move(t);
    }
    return p;
}

// The pairs and flags of a record list, to show both sides built the same records.
std::vector<uintptr_t> signature(const RWTPtrOrderedVector<TFieldDiff>& records) {
    std::vector<uintptr_t> out;
    for (const TFieldDiff* r : records) {
        out.push_back(reinterpret_cast<uintptr_t>(r->m_field1));
        out.push_back(reinterpret_cast<uintptr_t>(r->m_field2));
        out.push_back(r->getTFieldDiffFlag());
        out.push_back(r->getFldAttrResults()->entries());
    }
    return out;
}

// The first-match scan over the two field lists, with the same records.
void scanPairing(Pair& p, RWTPtrOrderedVector<TFieldDiff>& out) {
    out.clearAndDestroy();
    RWTValOrderedVector<TTargetField*> first, second;
    TRepTarget::getAllTargetFields(p.t1->getFirstTargetField(), first);
    TRepTarget::getAllTargetFields(p.t2->getFirstTargetField(), second);
    std::vector<TTargetField*> rest(second.begin(), second.end());
    auto build = [&](TTargetField* a, TTargetField* b) {
        auto* record = new TFieldDiff(p.t1.get(), p.t2.get(), a, b);
        out.append(record);
        (void)record->compare(TCompareTableObjects::CMP_TARGETS, 0);  // the record keeps what differs

    };
    for (TTargetField* a : first) {
        TTargetField* match = nullptr;
        for (auto it = rest.begin(); it != rest.end(); ++it)
            if ((*it)->m_name.compareIgnoreCase(a->m_name) == 0) {
                match = *it;
                rest.erase(it);
                break;
            }
        build(a, match);
    }
    for (TTargetField* b : rest) build(nullptr, b);
}

void BM_CompareTargets(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::unique_ptr<Pair> p = makePair(n);
    TCompareTableObjects cmp(TCompareTableObjects::CMP_TARGETS, p->t1.get(), p->t2.get(), 0);
    RWTPtrOrderedVector<TFieldDiff> scanned;
    const TDiffResults* tree = cmp.compareObjects();
    scanPairing(*p, scanned);
    if (signature(*tree->m_fieldDiffs) != signature(scanned) ||
        (*tree->m_fieldDiffs)[0]->getFldAttrResults()->entries() != 2) {
        state.SkipWithError("the comparer and the first-match scan disagree");
        scanned.clearAndDestroy();
        return;
    }
    bench::Paired pair("compareObjects, 2 targets of " + bench::sizeName(n) + " fields vs first-match scan",
                       n >= 10000 ? 0.2 : 1.0);
    for (auto _ : state) pair.round([&] { cmp.compareObjects(); }, [&] { scanPairing(*p, scanned); });
    scanned.clearAndDestroy();
    pair.report(state);
}
BENCHMARK(BM_CompareTargets)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareTargets)->Arg(10000)->Iterations(8)->Unit(benchmark::kMillisecond);

// n log n from 1k to 10k fields.
void BM_CompareTargetsScaling(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    std::unique_ptr<Pair> small = makePair(n), large = makePair(10 * n);
    TCompareTableObjects cmpSmall(TCompareTableObjects::CMP_TARGETS, small->t1.get(), small->t2.get(), 0);
    TCompareTableObjects cmpLarge(TCompareTableObjects::CMP_TARGETS, large->t1.get(), large->t2.get(), 0);
    const double aim = 10.0 * std::log2(10.0 * n) / std::log2(double(n));
    bench::Paired pair(
        "compareObjects, scaling " + bench::sizeName(n) + "->" + bench::sizeName(10 * n) + " fields", aim);
    for (auto _ : state) pair.round([&] { cmpLarge.compareObjects(); }, [&] { cmpSmall.compareObjects(); });
    pair.report(state);
}
BENCHMARK(BM_CompareTargetsScaling)->Arg(1000)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
