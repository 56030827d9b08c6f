// The validation run of a mapping or a mapplet (TLoaderMapping::validateMapping, silently) on
// objects of 1k and 10k instances. Shapes:
//   chain    - a source and its qualifier, then a chain of expressions into a target.
//   diamonds - a source and its qualifier, then diamonds: a split into two expressions that meet
//              again in a third, one after the other, into a target. A walk that entered an
//              instance once per path would take time exponential in the number of diamonds.
//   mapplet  - a mapplet: an input, then diamonds as above, into an output; its walks are the
//              mapplet forms, upstream from the output and downstream from the input.
// No independent code validates a mapping, so each row is a scaling row: the same run at 10k
// instances against 1k, aiming at 10 (linear).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

enum Shape { kChain = 0, kDiamonds = 1, kMapplet = 2 };
const char* const kShapeNames[] = {"chain", "diamonds", "mapplet"};
constexpr uint32_t kStringCType = 1003;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;

// A mapping (or mapplet) of about n instances of one shape, over the reference host.
class Fixture {
  public:
    Fixture(size_t n, Shape shape) {
        repository.setDbTypeRegistry(&registry);
        mapping = std::make_unique<TLoaderMapping>(u"m_bench", 1);
        mapping->changeReposit(&repository);
        if (shape == kMapplet) {
            mapplet.setMapping(mapping.get());
            mapping->setMappletWidget(&mapplet);
        }
        // New, so that a changed verdict is counted at once.
        mapping->setNew(1);
        TWidgetInstance* head = nullptr;
        if (shape == kMapplet) {
            head = place<TInputInstance>(widget<TInputWidget>());
        } else {
            TWidgetInstance* source = sourceInstance();
            head = place<TDataSrcQualInstance>(widget<TDataSrcQualWidget>());
            link(source, head);
        }
        while (mapping->m_widgetInstances.entries() + 1 < n) {
            if (shape == kChain) {
                TWidgetInstance* next = place<TExpressionInstance>(expression());
                link(head, next);
                head = next;
                continue;
            }
            // A diamond: two branches that meet again in an expression with two inputs.
            TWidgetInstance* left = place<TExpressionInstance>(expression());
            TWidgetInstance* right = place<TExpressionInstance>(expression());
            TWidgetInstance* meet = place<TExpressionInstance>(expression(2));
            link(head, left);
            link(head, right);
            link(left, meet, 1, 1);
            link(right, meet, 1, 2);
            head = meet;
        }
        first = mapping->m_widgetInstances[0];
        last = shape == kMapplet ? place<TOutputInstance>(widget<TOutputWidget>()) : targetInstance();
        link(head, last);
        for (TWidgetInstance* i : mapping->m_widgetInstances) i->prepareIOWidgetList(3);
    }
    ~Fixture() {
        mapping.reset();
        mapplet.setMapping(nullptr);
        repository.setDbTypeRegistry(nullptr);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    size_t instances() const { return mapping->m_widgetInstances.entries(); }
    // The first instance (the source, or the mapplet's input) and the last (target or output).
    TWidgetInstance* first = nullptr;
    TWidgetInstance* last = nullptr;

    TRefRepository repository;
    NRTS registry;
    TMappletWidget mapplet;
    std::deque<std::unique_ptr<TRepTable>> definitions;
    std::deque<std::unique_ptr<TRepDBD>> dbds;
    std::unique_ptr<TLoaderMapping> mapping;

  private:
    template <class W>
    W* widget(std::vector<int> ports = {kInOut}) {
        auto w = std::make_unique<W>();
        w->m_objectId = ++m_nextId;
        w->setName(u"W");
        if (auto tree = catalogueTree(w->getObjectType())) w->setAttributeTree(tree.release());
        uint32_t id = 0;
        for (int type : ports) {
            auto* p = new TWidgetField;
            p->m_fieldId = ++id;
            p->m_portOrder = id;
            p->m_name = id == 1 ? QvUString(u"P1") : QvUString(u"P2");
            p->m_portType = type;
            p->m_cDataType = kStringCType;
            p->m_tableId = w->m_objectId;
            p->setParentWidget(w.get());
            w->addField(p);
        }
        W* raw = w.get();
        definitions.emplace_back(std::move(w));
        return raw;
    }
    // One definition per expression kind is shared, as reusable transformations are.
    TRepWidget* expression(int inputs = 1) {
        TRepWidget*& def = inputs == 1 ? m_oneInput : m_twoInputs;
        if (def == nullptr)
            def = inputs == 1 ? widget<TExpressionWidget>() : widget<TExpressionWidget>({kInOut, kInOut});
        return def;
    }
    template <class K>
    K* place(TRepTable* definition) {
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(mapping.get());
        instance->setInstanceId(mapping->nextInstanceId());
        instance->setInstanceName(QvUString::format(u"I%u", instance->getObjectId()));
        instance->changeReposit(&repository);
        if (definition->getAttributes() != nullptr) instance->setAttributes();
        mapping->add(instance);
        return instance;
    }
    void link(TWidgetInstance* a, TWidgetInstance* b, uint32_t from = 1, uint32_t to = 1) {
        TTableField* fromPort = a->getWidget()->getField(from);
        TTableField* toPort = b->getWidget()->getField(to);
        auto* out = new TWidgetDependency(a->getObjectId(), from, b->getObjectId(), to, a);
        auto* in = new TWidgetDependency(*out);
        in->setParent(b);
        for (TWidgetDependency* d : {out, in}) {
            d->setFromField(fromPort);
            d->setToField(toPort);
        }
        out->setPeer(in);
        in->setPeer(out);
        a->addDependency(out);
        b->addDependency(in);
    }
    TWidgetInstance* sourceInstance() {
        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&repository);
        dbd->setDbType(1, 0);
        auto* def = new TRepSource;  // the DBD's
        def->changeReposit(&repository);
        def->m_objectId = ++m_nextId;
        def->setName(u"SRC");
        if (auto tree = catalogueTree(1)) def->setAttributeTree(tree.release());
        auto* field = new TSourceField;
        field->m_fieldId = 1;
        field->m_name = u"F1";
        field->m_cDataType = kStringCType;
        field->setParentTable(def);
        def->setFirstField(field);
        dbd->setSource(def);
        dbds.emplace_back(std::move(dbd));
        return place<TSourceInstance>(def);
    }
    TWidgetInstance* targetInstance() {
        auto def = std::make_unique<TRepTarget>();
        def->changeReposit(&repository);
        def->m_objectId = ++m_nextId;
        def->m_dbType = 1;
        def->setName(u"TGT");
        if (auto tree = catalogueTree(2)) def->setAttributeTree(tree.release());
        auto* column = new TTargetField;
        column->m_fieldId = 1;
        column->m_name = u"C1";
        column->m_cDataType = kStringCType;
        def->appendField(column);
        TRepTarget* raw = def.get();
        definitions.emplace_back(std::move(def));
        return place<TTargetInstance>(raw);
    }

    uint32_t m_nextId = 100;
    TRepWidget* m_oneInput = nullptr;
    TRepWidget* m_twoInputs = nullptr;
};

void BM_ValidateMapping(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    Fixture large(10000, shape);
    Fixture small(1000, shape);
    bench::Paired pair(std::string("validate, ") + kShapeNames[shape] + ", scaling 1k→10k instances", 10.0);
    // The first run settles the verdict; every timed run then finds the object as it left it.
    int verdictLarge = large.mapping->validateMapping(nullptr, 0);
    int verdictSmall = small.mapping->validateMapping(nullptr, 0);
    for (auto _ : state)
        pair.round([&] { verdictLarge = large.mapping->validateMapping(nullptr, 0); },
                   [&] { verdictSmall = small.mapping->validateMapping(nullptr, 0); });
    if (verdictLarge != 1 || verdictSmall != 1) state.SkipWithError("the object does not validate clean");
    pair.report(state);
}

// The walks of the instance and mapplet rules alone: downstream from every qualifier and
// upstream from every target of a mapping, downstream from a mapplet's input and upstream from its
// output. Each enters an instance once, however many paths lead to it.
void BM_ValidationWalks(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    Fixture large(10000, shape);
    Fixture small(1000, shape);
    bench::Paired pair(std::string("rule walks, ") + kShapeNames[shape] + ", scaling 1k→10k instances", 10.0);
    auto walk = [shape](Fixture& f) {
        if (shape == kMapplet)
            return f.mapping->validateInputWidgetInstance(f.first, nullptr) +
                   f.mapping->validateOutputWidgetInstance(f.last, nullptr);
        return f.mapping->validateDSQInstances(nullptr) + f.mapping->validateTargetInstances(nullptr);
    };
    int found = 0;
    for (auto _ : state) pair.round([&] { found += walk(large); }, [&] { found += walk(small); });
    if (found != 0) state.SkipWithError("a walk found a dead end");
    pair.report(state);
}

BENCHMARK(BM_ValidationWalks)
    ->Arg(kChain)
    ->Arg(kDiamonds)
    ->Arg(kMapplet)
    ->ArgName("shape")
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ValidateMapping)
    ->Arg(kChain)
    ->Arg(kDiamonds)
    ->Arg(kMapplet)
    ->ArgName("shape")
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
