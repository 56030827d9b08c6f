// Partitioning a session over mappings of 1k and 10k instances. Shapes:
//   chain - a source and its qualifier, then a chain of expressions into a target;
//   fan   - a source and its qualifier feeding every expression, each into its own target.
// Measures: the whole set-up of processGraph; a count change over the glued region (1 to 64
// partitions and back) of a chain cut by a partition point every tenth expression; the
// corruption check of that session at 64 partitions. No independent code partitions a session,
// so each row is a scaling row: the same run at 10k instances against 1k, aiming at 13 (n log n).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "bench/paired.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"

namespace {

enum Shape { kChain = 0, kFan = 1 };
constexpr uint32_t kStringCType = 1003;
constexpr int kInOut = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;

TRepObjectAttr* numberAttr(uint32_t id, const QvUChar* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrType(REP_ATTR_BOOLEAN);
    node->setAttrDataType(REP_ATTR_DT_NUMBER);
    node->setValue(value);
    return node;
}

// A mapping of about n instances of one shape and a session bound to it.
class Fixture {
  public:
    Fixture(size_t n, Shape shape) {
        repository.setDbTypeRegistry(&registry);
        mapping = std::make_unique<TLoaderMapping>(u"m_bench", 1);
        mapping->changeReposit(&repository);
        TWidgetInstance* source = sourceInstance();
        TWidgetInstance* qualifier = place<TDataSrcQualInstance>(widget<TDataSrcQualWidget>());
        link(source, qualifier);
        TWidgetInstance* head = qualifier;
        while (mapping->m_widgetInstances.entries() + 1 < n) {
            TWidgetInstance* next = place<TExpressionInstance>(expression());
            link(shape == kChain ? head : qualifier, next);
            if (shape == kChain)
                head = next;
            else
                link(next, targetInstance());
            expressions.push_back(next);
        }
        if (shape == kChain) link(head, targetInstance());
        for (TWidgetInstance* i : mapping->m_widgetInstances) i->prepareIOWidgetList(3);
        session = std::make_unique<TSessionTask>();
        session->changeReposit(&repository);
        session->setMapping(mapping.get());
        session->setAttributeRoot(numberAttr(13, u"1"));
        auto* config = new TConfigInstance;
        config->m_objectType = TComponentInstance::kSessionConfigType;
        config->m_componentType = TComponentInstance::kSessionConfig;
        config->m_attributeRoot = numberAttr(3, u"0");
        config->m_attributeRoot->setNext(numberAttr(208, u"0"));
        session->addComponent(config);
        uint32_t id = 0;
        for (TWidgetInstance* i : mapping->m_widgetInstances) {
            auto* bound = new TSessWidgetInstance(++id, i->getInstanceName(), i->getWidgetType());
            bound->changeReposit(&repository);
            bound->setWidgetInstance(i);
            bound->setSessionInstanceId(id);
            bound->setAttributeRoot(numberAttr(900, u"0"));
            session->addSessWidgetInstance(bound);
        }
        session->fixWidgetInstances();
    }
    ~Fixture() {
        session.reset();
        mapping.reset();
        repository.setDbTypeRegistry(nullptr);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    TSessWidgetInstance* bound(TWidgetInstance* i) {
        return dynamic_cast<TSessWidgetInstance*>(i->getSessionAttrObject()->getRepositObject());
    }
    void process() {
        session->findAllDeadZones();
        session->processGraph(nullptr, 0);
    }
    // A partition point at every tenth expression of the chain.
    void cut() {
        for (size_t i = 9; i < expressions.size(); i += 10) bound(expressions[i])->createRepartitionPoint(1);
    }
    TSessWidgetInstance* qualifier() { return bound(mapping->m_widgetInstances[1]); }

    TRefRepository repository;
    NRTS registry;
    std::deque<std::unique_ptr<TRepTable>> definitions;
    std::deque<std::unique_ptr<TRepDBD>> dbds;
    std::unique_ptr<TLoaderMapping> mapping;
    std::unique_ptr<TSessionTask> session;
    std::vector<TWidgetInstance*> expressions;

  private:
    template <class W>
    W* widget() {
        auto w = std::make_unique<W>();
        w->m_objectId = ++m_nextId;
        w->setName(u"W");
        auto* p = new TWidgetField;
        p->m_fieldId = 1;
        p->m_portOrder = 1;
        p->m_name = u"P1";
        p->m_portType = kInOut;
        p->m_cDataType = kStringCType;
        p->m_tableId = w->m_objectId;
        p->setParentWidget(w.get());
        w->addField(p);
        W* raw = w.get();
        definitions.emplace_back(std::move(w));
        return raw;
    }
    TRepWidget* expression() {
        if (m_expression == nullptr) m_expression = widget<TExpressionWidget>();
        return m_expression;
    }
    template <class K>
    K* place(TRepTable* definition) {
        auto* instance = new K;
        instance->setWidget(definition);
        instance->setMapping(mapping.get());
        instance->setInstanceId(mapping->nextInstanceId());
        instance->setInstanceName(QvUString::format(u"I%u", instance->getObjectId()));
        instance->changeReposit(&repository);
        mapping->add(instance);
        return instance;
    }
    void link(TWidgetInstance* a, TWidgetInstance* b) {
        TTableField* fromPort = a->getWidget()->getField(1);
        TTableField* toPort = b->getWidget()->getField(1);
        auto* out = new TWidgetDependency(a->getObjectId(), 1, b->getObjectId(), 1, a);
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
    TRepWidget* m_expression = nullptr;
};

void BM_ProcessGraph(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    Fixture large(10000, shape), small(1000, shape);
    bench::Paired pair(
        shape == kChain ? "processGraph, chain, scaling 1k→10k" : "processGraph, fan, scaling 1k→10k", 13);
    for (auto _ : state) pair.round([&] { large.process(); }, [&] { small.process(); });
    pair.report(state);
}
BENCHMARK(BM_ProcessGraph)->Arg(kChain)->Arg(kFan)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_CountChange(benchmark::State& state) {
    Fixture large(10000, kChain), small(1000, kChain);
    for (Fixture* f : {&large, &small}) {
        f->process();
        f->cut();
    }
    const RWTValOrderedVector<uint32_t> none(1);
    auto change = [&](Fixture& f) {
        f.qualifier()->changeNumPartitions(64, none);
        f.qualifier()->changeNumPartitions(1, none);
    };
    bench::Paired pair("count 1→64→1 over a glued chain, scaling 1k→10k", 13);
    for (auto _ : state) pair.round([&] { change(large); }, [&] { change(small); });
    pair.report(state);
}
BENCHMARK(BM_CountChange)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_CorruptionCheck(benchmark::State& state) {
    Fixture large(10000, kChain), small(1000, kChain);
    const RWTValOrderedVector<uint32_t> none(1);
    for (Fixture* f : {&large, &small}) {
        f->process();
        f->cut();
        f->qualifier()->changeNumPartitions(64, none);
    }
    QvUString text;
    bench::Paired pair("corruption check at 64 partitions, chain, scaling 1k→10k", 13);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(large.session->validatePartitionsForCorruption(text)); },
                   [&] { benchmark::DoNotOptimize(small.session->validatePartitionsForCorruption(text)); });
    pair.report(state);
}
BENCHMARK(BM_CorruptionCheck)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
