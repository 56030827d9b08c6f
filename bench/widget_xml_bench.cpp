// The TRANSFORMATION element of an expression transformation with 1,000 and 10,000 ports (half
// inputs, half outputs each computed by an expression) and as many port dependencies, in pairs
// (bench/paired.h). Both sizes run so that the per-port cost can be compared: export finds each
// port's expression and each dependency's ports through maps built once, import appends each
// port behind the last and resolves dependency names through a hashed map, so both stay linear.
//   export: the element as XML text (the element tree, then the writer into a 16-bit string)
//           against writing the same text straight from the ports, expressions and dependencies
//           (bench/xmltext.h), with the same look-ups by id made per export; both documents are
//           compared before the rounds.
//   import: against reading every element's attributes into plain records.
// Also INSTANCE elements of one mapping read as the mapping's import reads them, each through the
// check that no instance of its name and type is held already: 10k against 1k and 100k against
// 10k, scaling rows that aim at n log n. Each instance takes the same steps at every size (one
// look-up in the mapping's index by type and name, one entry added to it, the instance's own
// allocations), so the instructions grow tenfold per decade; at 100k the instances and the index
// of them no longer fit in the processor's caches, so each look-up, each growth of the index and
// each allocation waits on memory more often, and an instance costs about 1.4 times what it costs
// at 10k, which can take the 10k→100k row past its aim on a loaded machine. Callgrind, with its
// cache model, counts 10.1 times the instructions at 100k as at 10k (allocation and release are
// half of them, all growing 10.1) but 13.0 times the first-level data reads missed: half of those
// misses at 100k are the index's two hash tables, by id and by type and name, whose look-ups and
// growth miss 18 and 21 times as often as at 10k, and a quarter are the document's element reads.
// CPU ratio 10k→100k 14.9 / 15.2 / 15.9, 1k→10k 11.5 / 11.8 / 18.2 (min / median / max of three
// runs on pinned cores of a loaded machine). That growth must stay as long as the check has to
// find any instance held, since the index has to cover them all.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "bench/xmltext.h"
#include "reposit/import/importmgr.h"
#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/xml/exphlp.h"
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
        if (w->iNewField(field) != 0) std::abort();
        field->m_name = QvUString::format(i < half ? u"IN_%d" : u"OUT_%d", i % half);
        if (w->iInsertNonGroupedTableField(field, -1) != 0) std::abort();
        auto* port = static_cast<TWidgetField*>(field);
        port->m_portType = i < half ? 1 : 2;
        port->m_dataType = 12;
        port->m_precision = 20;
        if (i >= half) {
            auto* expr =
                new TEvalObject(static_cast<uint32_t>(i), QvUString::format(u"IN_%d", i % half).c_str());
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

// The document's length, or 0 when the export failed.
size_t projectText(Kind& w, TXMLExportContext& context, std::u16string& out) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    if (w.exportXMLNode(&root, context, nullptr) != 0) return 0;
    benchxml::BufferStream stream(out);
    return doc.outputXMLFile(stream) == 0 ? out.size() : 0;
}

// The words the anchor writes for codes, taken once from the project's vocabulary: they are the
// document's data, not the work of writing it.
struct Words {
    std::u16string kind;
    std::unordered_map<int, std::u16string> dataTypes, expressionTypes;
    std::unordered_map<unsigned, std::u16string> portTypes;
    explicit Words(const Kind& w) {
        kind = host().getObjectType(w.getObjectType())->getObjectName().str();
        for (const TWidgetField* p : *w.getPorts()) {
            QvUString word;
            (void)PRTSGetTypeName(p->m_dataType, word);  // an unknown type reads as an empty word
            dataTypes.emplace(p->m_dataType, word.str());
            portTypes.emplace(static_cast<unsigned>(p->m_portType),
                              portTypeToText(static_cast<unsigned>(p->m_portType)).str());
        }
        for (const TEvalObject* e : *w.getEvalObjects())
            expressionTypes.emplace(e->m_exprType, expressionTypeToText(e->m_exprType).str());
    }
};

size_t anchorText(const Kind& w, const Words& words, std::u16string& out) {
    std::unordered_map<uint32_t, const TWidgetField*> ports;
    for (const TWidgetField* p : *w.getPorts())
        if (!p->isDeleted()) ports.emplace(p->m_fieldId, p);
    std::unordered_map<uint32_t, const TEvalObject*> expressions;
    for (const TEvalObject* e : *w.getEvalObjects())
        if (!e->isDeleted()) expressions.emplace(e->m_outputFieldId, e);
    benchxml::Text x(out);
    x.open(u"FOLDER");
    x.open(u"TRANSFORMATION");
    x.attribute(u"NAME", w.getName().str());
    x.attribute(u"OBJECTVERSION", w.getCurObjVersion());
    x.attribute(u"DESCRIPTION", w.getDescription().str());
    x.attribute(u"TYPE", words.kind);
    x.attribute(u"REUSABLE", w.isReusable() ? u"YES" : u"NO");
    x.attribute(u"VERSIONNUMBER", w.getVersionNumber(0));
    for (const TWidgetField* p : *w.getPorts()) {
        if (p->isDeleted()) continue;
        x.open(u"TRANSFORMFIELD");
        x.attribute(u"NAME", p->m_name.str());
        x.attribute(u"DESCRIPTION", p->m_description.str());
        x.attribute(u"DATATYPE", words.dataTypes.at(p->m_dataType));
        x.attribute(u"SCALE", p->m_scale);
        x.attribute(u"DEFAULTVALUE", p->m_defaultValue.str());
        x.attribute(u"PORTTYPE", words.portTypes.at(static_cast<unsigned>(p->m_portType)));
        x.attribute(u"PRECISION", p->m_precision);
        x.attribute(u"PICTURETEXT", p->m_pictureText.str());
        if (auto found = expressions.find(p->m_fieldId); found != expressions.end()) {
            const TEvalObject* e = found->second;
            x.attribute(u"EXPRESSION", e->m_expression.str());
            const std::u16string& type = words.expressionTypes.at(e->m_exprType);
            if (!type.empty()) x.attribute(u"EXPRESSIONTYPE", type);
            if (!e->m_exprDescription.isEmpty())
                x.attribute(u"EXPRESSION_DESCRIPTION", e->m_exprDescription.str());
        }
        x.close();
    }
    for (const TWidgetFieldDep* d : *w.getFieldDeps()) {
        x.open(u"FIELDDEPENDENCY");
        x.attribute(u"INPUTFIELD", ports.at(d->m_inputFieldId)->m_name.str());
        x.attribute(u"OUTPUTFIELD", ports.at(d->m_outputFieldId)->m_name.str());
        x.close();
    }
    x.close();
    x.close();
    return out.size();
}

void BM_Export(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = makeWidget(n);
    TXMLExportContext context(&host(), nullptr, nullptr, nullptr);
    const Words words(*w);
    std::u16string ours, theirs;
    const size_t units = projectText(*w, context, ours);
    anchorText(*w, words, theirs);
    const std::string difference = benchxml::firstDifference(ours, theirs);
    if (units == 0 || !difference.empty()) {
        state.SkipWithError(units == 0 ? "export failed" : difference.c_str());
        return;
    }
    bench::Paired pair("transformation export to XML text vs direct text, " + bench::sizeName(n) + " ports",
                       2.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(projectText(*w, context, ours)); },
                   [&] { benchmark::DoNotOptimize(anchorText(*w, words, theirs)); });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = makeWidget(n);
    TXMLExportContext context(&host(), nullptr, nullptr, nullptr);
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"FOLDER");
    // Timing only; the XML tests check the answer.
    (void)w->exportXMLNode(&root, context, nullptr);
    struct Plain {
        std::u16string name, type, portType, expression;
    };
    bench::Paired pair("transformation import, " + bench::sizeName(n) + " ports", 6.0);
    for (auto _ : state)
        pair.round(
            [&] {
                Kind back;
                twxml::WidgetImport import(&host());
                benchmark::DoNotOptimize(import.read(back, root.getFirstChild()));
            },
            [&] {
                std::vector<Plain> plain;
                for (TXMLNode c = root.getFirstChild().getFirstChild(); !c.isEmpty();
                     c = c.getNextSibling()) {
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

// N INSTANCE elements of one mapping, each of its own name, all of the mapping's own expression.
struct InstanceDocument {
    twxml::Doc doc{u"MAPPING"};
    explicit InstanceDocument(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const QvUString name = QvUString::format(u"EXP_%u", static_cast<unsigned>(i));
            twxml::Doc::add(doc.root, u"INSTANCE",
                            {{u"NAME", name.c_str()},
                             {u"TRANSFORMATION_NAME", u"EXP_L"},
                             {u"TRANSFORMATION_TYPE", u"Expression"},
                             {u"REUSABLE", u"NO"}});
        }
    }
};

const InstanceDocument& instanceDocument(size_t n) {
    static std::unordered_map<size_t, std::unique_ptr<InstanceDocument>> documents;
    auto& d = documents[n];
    if (!d) d = std::make_unique<InstanceDocument>(n);
    return *d;
}

// A mapping holding its expression, into which a document's instances are read as the import does.
class InstanceRead {
  public:
    InstanceRead() {
        m_cache.setImportManager(&m_manager);
        m_mapping = std::make_unique<TLoaderMapping>(u"M", 3);
        m_mapping->changeReposit(&host());
        m_mapping->add(new TRepWidget(u"EXP_L", 61, 5, 0));
    }
    // Reads every INSTANCE element; false when one is refused or reports an error.
    bool read(const TXMLNode& root) {
        bool ok = true;
        for (TXMLNode node = root.getFirstChild(); !node.isEmpty(); node = node.getNextSibling()) {
            const TXMLElement element = twxml::WidgetImport::toElement(node);
            twxml::RecordingContext context(element.getName(), 0, &element.getXMLAttributes(), nullptr,
                                            &host(), &m_log, &m_cache, nullptr, 0);
            context.setCurrentObject(m_mapping.get());
            context.errors = &m_errors;
            context.warnings = &m_warnings;
            auto instance = std::make_unique<TExpressionInstance>();
            instance->enableErrorDisplay(0);
            if (instance->constructUsing(&context) != 1 || context.getError() != 0) {
                ok = false;
                continue;
            }
            instance.release();  // the mapping holds it
        }
        return ok && m_errors.empty();
    }
    size_t held() const { return m_mapping->m_widgetInstances.entries(); }
    std::string firstError() const { return m_errors.empty() ? std::string() : m_errors.front(); }

  private:
    TImportFolderCache m_target{&host(), nullptr};
    TImportFolderCache m_cache{&host(), &m_target};
    TImportManager m_manager;
    std::unique_ptr<TLoaderMapping> m_mapping;
    zostrstream m_log;
    std::vector<std::string> m_errors, m_warnings;
};

void BM_InstancesOfOneMappingScaling(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const InstanceDocument& large = instanceDocument(10 * n);
    const InstanceDocument& small = instanceDocument(n);
    bench::Paired pair("INSTANCE elements read into one mapping, scaling " + bench::sizeName(n) + "→" +
                           bench::sizeName(10 * n) + " instances",
                       13.3);
    bool ok = true;
    std::string why;
    for (auto _ : state) {
        auto big = std::make_unique<InstanceRead>();
        auto little = std::make_unique<InstanceRead>();
        pair.round([&] { ok &= big->read(large.doc.root); }, [&] { ok &= little->read(small.doc.root); });
        if (big->held() != 10 * n || little->held() != n) {
            ok = false;
            why = "the mappings hold " + std::to_string(big->held()) + " and " +
                  std::to_string(little->held()) + " instances: " + big->firstError() + little->firstError();
        }
    }
    if (!ok) {
        if (why.empty()) why = "an instance was refused";
        state.SkipWithError(why.c_str());
        return;
    }
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_Export)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancesOfOneMappingScaling)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
