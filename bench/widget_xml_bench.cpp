// The TRANSFORMATION element of an expression transformation with 1,000 and 10,000 ports (half
// inputs, half outputs each computed by an expression) and as many port dependencies, in pairs
// (bench/paired.h). Both sizes run so that the per-port cost can be compared: export finds each
// port's expression and each dependency's ports through maps built once, import appends each
// port behind the last and resolves dependency names through a hashed map, so both stay linear.
//   export: against building the same element tree directly.
//   import: against reading every element's attributes into plain records.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "tests/reposit/transformations/twxml_host.h"

namespace {

using Kind = twxml::TestKind<TExpressionWidget>;

twxml::WidgetXmlHost& host() {
    static twxml::WidgetXmlHost h;
    return h;
}

std::unique_ptr<Kind> makeWidget(int n) {
    auto w = std::make_unique<Kind>();
    w->changeReposit(&host());
    w->setName(u"EXP_WIDE");
    const int half = n / 2;
    for (int i = 0; i < n; ++i) {
        TTableField* field = nullptr;
        w->iNewField(field);
        field->m_name = QvUString::format(i < half ? u"IN_%d" : u"OUT_%d", i % half);
        w->iInsertNonGroupedTableField(field, -1);
        auto* port = static_cast<TWidgetField*>(field);
        port->m_portType = i < half ? 1 : 2;
        port->m_dataType = 12;
        port->m_precision = 20;
        if (i >= half) {
            auto* expr = new TEvalObject(static_cast<uint32_t>(i), QvUString::format(u"IN_%d", i % half).c_str());
            expr->m_outputFieldId = port->m_fieldId;
            expr->setParent(w.get());
            w->getEvalObjects()->append(expr);
        }
    }
    const TWidgetFieldList& ports = *w->getPorts();
    for (int i = 0; i < half; ++i) {
        w->addDependency(ports[i]->m_fieldId, ports[half + i]->m_fieldId);
        w->addDependency(ports[i]->m_fieldId, ports[half + (i + 1) % half]->m_fieldId);
    }
    return w;
}

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = makeWidget(n);
    TXMLExportContext context(&host(), nullptr, nullptr, nullptr);
    static const char16_t* const kNames[] = {u"NAME",     u"DESCRIPTION", u"DATATYPE",  u"SCALE",
                                             u"DEFAULTVALUE", u"PORTTYPE", u"PRECISION", u"PICTURETEXT"};
    bench::Paired pair("export " + std::to_string(n) + " ports", 3.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TXMLGenerate doc;
                TXMLNode root = doc.addRootNode(u"FOLDER");
                benchmark::DoNotOptimize(w->exportXMLNode(&root, context, nullptr));
            },
            [&] {
                TXMLGenerate doc;
                TXMLNode root = doc.addRootNode(u"FOLDER");
                TXMLNode t = root.addChild(TElement(QvUString(u"TRANSFORMATION"), nullptr));
                for (const TWidgetField* p : *w->getPorts()) {
                    TXMLNode c = t.addChild(TElement(QvUString(u"TRANSFORMFIELD"), nullptr));
                    for (const char16_t* name : kNames) c.setAttribute(QvUString(name), p->m_name);
                }
                for (const TWidgetFieldDep* d : *w->getFieldDeps()) {
                    TXMLNode c = t.addChild(TElement(QvUString(u"FIELDDEPENDENCY"), nullptr));
                    c.setAttribute(QvUString(u"INPUTFIELD"), QvUString::format(u"%u", d->m_inputFieldId));
                    c.setAttribute(QvUString(u"OUTPUTFIELD"), QvUString::format(u"%u", d->m_outputFieldId));
                }
                benchmark::DoNotOptimize(root.getFirstChild().getDOMNode());
            });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = makeWidget(n);
    TXMLExportContext context(&host(), nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    w->exportXMLNode(&root, context, nullptr);
    struct Plain {
        std::u16string name, type, portType, expression;
    };
    bench::Paired pair("import " + std::to_string(n) + " ports", 6.0);
    for (auto _ : state)
        pair.round(
            [&] {
                Kind back;
                twxml::WidgetImport import(&host());
                benchmark::DoNotOptimize(import.read(back, root.getFirstChild()));
            },
            [&] {
                std::vector<Plain> plain;
                for (TXMLNode c = root.getFirstChild().getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
                    const TXMLElement element = twxml::WidgetImport::toElement(c);
                    Plain p;
                    for (unsigned i = 0; i < element.getXMLAttributes().entries(); ++i) {
                        const TXMLAttribute* a = element.getXMLAttributes()[i];
                        if (a->getName() == QvUString(u"NAME")) p.name = a->getValue().str();
                        if (a->getName() == QvUString(u"DATATYPE")) p.type = a->getValue().str();
                        if (a->getName() == QvUString(u"PORTTYPE")) p.portType = a->getValue().str();
                        if (a->getName() == QvUString(u"EXPRESSION")) p.expression = a->getValue().str();
                    }
                    plain.push_back(std::move(p));
                }
                benchmark::DoNotOptimize(plain.data());
            });
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_Export)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
