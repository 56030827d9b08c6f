// Targets of 1,000 and 10,000 fields: rebuilding the field list from rows in any order, assigning
// ids and chains, and copying the whole target, in pairs (bench/paired.h).
//   reorder:   against the rescan that restarts at the first row after every placed field, on
//              the same rows (the growth the look-up by id avoids).
//   assignIds: against a bare loop over plain records that hands out the same ids and chains.
//   copy:      against copying plain records holding the same names and numbers.
//   export, import of the TARGET element: against building the same element tree directly, and
//              against reading its attributes into plain records; import appends each column
//              behind the last one, so both stay linear.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/object/trepuser.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/source_target/target_xml_host.h"

namespace {

struct Host {
    Host() {
        repository.useSequences(1);
        repository.setUser(new TRepUser);
        repository.setProjId(3);
    }
    TRefRepository repository;
};

Host& host() {
    static Host h;
    return h;
}

std::unique_ptr<TRepTarget> makeTarget(int n) {
    auto t = std::make_unique<TRepTarget>();
    t->changeReposit(&host().repository);
    t->m_objectId = 5;
    t->setName(u"T");
    for (int i = 0; i < n; ++i) {
        auto* f = new TTargetField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_precision = 10;
        t->appendField(f);
    }
    return t;
}

// Rows as a fetch delivers them: ids and next ids set, in shuffled order.
std::vector<TTargetField*> shuffledRows(TRepTarget& t) {
    std::vector<TTargetField*> rows;
    for (TTargetField* f = t.getFirstTargetField(); f != nullptr; f = f->m_sibling) rows.push_back(f);
    std::mt19937 rng(7);
    std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

// The rescan: from the first row again after every field placed.
TTargetField* rescanOrder(std::vector<TTargetField*> rows, uint32_t first) {
    TTargetField* head = nullptr;
    TTargetField* last = nullptr;
    uint32_t expected = first;
    size_t placed = 0;
    for (size_t i = 0; i < rows.size() && placed < rows.size();) {
        if (rows[i]->m_fieldId == expected) {
            TTargetField* f = rows[i];
            f->m_sibling = nullptr;
            (last ? last->m_sibling : head) = f;
            last = f;
            expected = f->m_nextFieldId;
            ++placed;
            i = 0;
        } else {
            ++i;
        }
    }
    return head;
}

void BM_Reorder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeTarget(n);
    t->assignIds(nullptr);
    const std::vector<TTargetField*> rows = shuffledRows(*t);
    RWTValOrderedVector<TTargetField*> vector;
    for (TTargetField* f : rows) vector.append(f);
    bench::Paired pair("reorder " + std::to_string(n) + " fields", 0.5);
    for (auto _ : state)
        pair.round([&] { t->reorder(vector); },
                   [&] { t->setFirstField(rescanOrder(rows, t->m_firstFieldId)); });
    pair.report(state);
}

struct PlainField {
    uint32_t id = 0, next = 0, number = 0, table = 0;
    bool deleted = false;
};

void BM_AssignIds(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeTarget(n);
    std::vector<PlainField> plain(static_cast<size_t>(n));
    bench::Paired pair("assignIds " + std::to_string(n) + " fields", 1.5);
    for (auto _ : state) {
        for (TTargetField* f = t->getFirstTargetField(); f != nullptr; f = f->m_sibling) f->m_fieldId = 0;
        for (PlainField& p : plain) p.id = 0;
        pair.round([&] { t->assignFieldIds(nullptr); },
                   [&] {
                       uint32_t next = 1, number = 1;
                       PlainField* previous = nullptr;
                       for (PlainField& p : plain) {
                           p.table = 5;
                           if (p.id == 0 && !p.deleted) p.id = next++;
                           p.next = 0;
                           p.number = number++;
                           if (previous) previous->next = p.id;
                           previous = &p;
                       }
                       benchmark::DoNotOptimize(plain.data());
                   });
    }
    pair.report(state);
}

struct PlainCopy {
    std::u16string name, description;
    uint32_t id, next, keys;
    int precision, scale;
};

void BM_Copy(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeTarget(n);
    t->assignIds(nullptr);
    std::vector<PlainCopy> plain;
    for (TTargetField* f = t->getFirstTargetField(); f != nullptr; f = f->m_sibling)
        plain.push_back({f->m_name.str(), f->m_description.str(), f->m_fieldId, f->m_nextFieldId, f->m_keyFlags,
                         f->m_precision, f->m_scale});
    bench::Paired pair("copy " + std::to_string(n) + " fields", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                std::unique_ptr<TRepositObject> copy(t->createDeepCopy(0, nullptr));
                benchmark::DoNotOptimize(copy.get());
            },
            [&] {
                std::vector<std::unique_ptr<PlainCopy>> copies;
                copies.reserve(plain.size());
                for (const PlainCopy& p : plain) copies.push_back(std::make_unique<PlainCopy>(p));
                benchmark::DoNotOptimize(copies.data());
            });
    pair.report(state);
}


struct XmlHost {
    targetxml::XmlTargetHost repository;
    targettest::TargetCache cache{&repository};
};

XmlHost& xmlHost() {
    static XmlHost h;
    return h;
}

std::unique_ptr<TRepTarget> makeXmlTarget(int n) {
    auto t = std::make_unique<TRepTarget>();
    t->changeReposit(&xmlHost().repository);
    t->m_dbType = targetxml::kTypeX;
    t->setName(u"T");
    t->setKeywordsFetched(1);
    for (int i = 0; i < n; ++i) {
        auto* f = new TTargetField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_nativeType = targetxml::kString;
        f->m_dataType = 12;
        f->m_precision = 10;
        t->appendField(f);
    }
    t->assignIds(nullptr);
    return t;
}

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeXmlTarget(n);
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    static const char16_t* const kNames[] = {u"NAME",      u"BUSINESSNAME", u"DESCRIPTION", u"DATATYPE",
                                             u"KEYTYPE",   u"PRECISION",    u"SCALE",       u"FIELDNUMBER",
                                             u"NULLABLE",  u"PICTURETEXT"};
    bench::Paired pair("export " + std::to_string(n) + " columns", 2.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TXMLGenerate doc;
                TXMLNode root = doc.addRootNode(u"FOLDER");
                benchmark::DoNotOptimize(t->exportXMLNode(&root, context, nullptr));
            },
            [&] {
                TXMLGenerate doc;
                TXMLNode root = doc.addRootNode(u"FOLDER");
                TXMLNode target = root.addChild(TElement(QvUString(u"TARGET"), nullptr));
                for (TTargetField* f = t->getFirstTargetField(); f != nullptr; f = f->m_sibling) {
                    TXMLNode c = target.addChild(TElement(QvUString(u"TARGETFIELD"), nullptr));
                    for (const char16_t* name : kNames) c.setAttribute(QvUString(name), f->m_name);
                }
                benchmark::DoNotOptimize(root.getFirstChild().getDOMNode());
            });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto t = makeXmlTarget(n);
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    t->exportXMLNode(&root, context, nullptr);
    struct Plain {
        std::u16string name, type;
        uint32_t precision = 0, number = 0;
    };
    bench::Paired pair("import " + std::to_string(n) + " columns", 4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                targetxml::TargetImport import(&xmlHost().repository, &xmlHost().cache);
                benchmark::DoNotOptimize(import.importDocument(root));
            },
            [&] {
                std::vector<Plain> plain;
                for (TXMLNode c = root.getFirstChild().getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
                    const TXMLElement element = targetxml::TargetImport::toElement(c);
                    Plain p;
                    for (unsigned i = 0; i < element.getXMLAttributes().entries(); ++i) {
                        const TXMLAttribute* a = element.getXMLAttributes()[i];
                        if (a->getName() == QvUString(u"NAME")) p.name = a->getValue().str();
                        if (a->getName() == QvUString(u"DATATYPE")) p.type = a->getValue().str();
                        if (a->getName() == QvUString(u"PRECISION")) p.precision = qvUToUI(a->getValue().c_str());
                        if (a->getName() == QvUString(u"FIELDNUMBER")) p.number = qvUToUI(a->getValue().c_str());
                    }
                    plain.push_back(std::move(p));
                }
                benchmark::DoNotOptimize(plain.data());
            });
    pair.report(state);
}

BENCHMARK(BM_Reorder)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignIds)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
