// The SOURCE element of a source of 1,000 and 10,000 fields, in pairs (bench/paired.h):
//   export: against building the same element tree directly with the same attribute count;
//   import: against reading the fields' attributes into plain records. Import appends each field
//           behind the last one imported, so both stay linear.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/source_target/tsource.h"
#include "tests/reposit/source_target/source_xml_host.h"

namespace {

struct XmlHost {
    srcxml::SourceXmlHost repository;
    targettest::TargetCache cache{&repository};
};

XmlHost& xmlHost() {
    static XmlHost h;
    return h;
}

// A source of n string fields, held by its definition.
std::unique_ptr<TRepDBD> makeSource(int n) {
    auto dbd = std::make_unique<TRepDBD>();
    dbd->changeReposit(&xmlHost().repository);
    dbd->setName(u"DBD");
    dbd->setDbType(srcxml::kTypeS, 0);
    auto* s = new TRepSource;
    s->changeReposit(&xmlHost().repository);
    s->setName(u"S");
    dbd->setSource(s);
    TSourceField* last = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* f = new TSourceField;
        f->m_name = QvUString::format(u"FIELD_%d", i);
        f->m_nativeType = srcxml::kSString;
        f->m_dataType = 12;
        f->m_precision = 10;
        f->setParentTable(s);
        if (last == nullptr)
            s->setFirstField(f);
        else
            last->m_sibling = f;
        last = f;
    }
    dbd->assignIds(&xmlHost().cache);
    return dbd;
}

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto dbd = makeSource(n);
    TRepSource* s = dbd->getSource();
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    // As many attributes per field as the source writes for an element item.
    constexpr int kAttributes = 20;
    bench::Paired pair("export " + std::to_string(n) + " fields", 2.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TXMLGenerate doc;
                TXMLNode root = doc.addRootNode(u"FOLDER");
                benchmark::DoNotOptimize(s->exportXMLNode(&root, context, nullptr));
            },
            [&] {
                TXMLGenerate doc;
                TXMLNode root = doc.addRootNode(u"FOLDER");
                TXMLNode source = root.addChild(TElement(QvUString(u"SOURCE"), nullptr));
                for (TTableField* f = s->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
                    TXMLNode c = source.addChild(TElement(QvUString(u"SOURCEFIELD"), nullptr));
                    for (int a = 0; a < kAttributes; ++a)
                        c.setAttribute(QvUString::format(u"A%d", a), f->m_name);
                }
                benchmark::DoNotOptimize(root.getFirstChild().getDOMNode());
            });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto dbd = makeSource(n);
    TXMLExportContext context(&xmlHost().repository, nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    dbd->getSource()->exportXMLNode(&root, context, nullptr);
    struct Plain {
        std::u16string name, type;
        uint32_t precision = 0, number = 0;
    };
    bench::Paired pair("import " + std::to_string(n) + " fields", 4.0);
    for (auto _ : state)
        pair.round(
            [&] {
                srcxml::SourceImport import(&xmlHost().repository, &xmlHost().cache);
                benchmark::DoNotOptimize(import.importDocument(root));
            },
            [&] {
                std::vector<Plain> plain;
                for (TXMLNode c = root.getFirstChild().getFirstChild(); !c.isEmpty();
                     c = c.getNextSibling()) {
                    const TXMLElement element = targetxml::TargetImport::toElement(c);
                    Plain p;
                    for (unsigned i = 0; i < element.getXMLAttributes().entries(); ++i) {
                        const TXMLAttribute* a = element.getXMLAttributes()[i];
                        if (a->getName() == QvUString(u"NAME")) p.name = a->getValue().str();
                        if (a->getName() == QvUString(u"DATATYPE")) p.type = a->getValue().str();
                        if (a->getName() == QvUString(u"PRECISION"))
                            p.precision = qvUToUI(a->getValue().c_str());
                        if (a->getName() == QvUString(u"FIELDNUMBER"))
                            p.number = qvUToUI(a->getValue().c_str());
                    }
                    plain.push_back(std::move(p));
                }
                benchmark::DoNotOptimize(plain.data());
            });
    pair.report(state);
}

BENCHMARK(BM_Export)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
