// Partitioning a session over mappings of 1k and 10k instances. Shapes:
//   chain - a source and its qualifier, then a chain of expressions into a target;
//   fan   - a source and its qualifier feeding every expression, each into its own target.
// Measures: the whole set-up of processGraph; a count change over the glued region (1 to 64
// partitions and back) of a chain cut by a partition point every tenth expression; the
// corruption check of that session at 64 partitions. No independent code partitions a session,
// so each row is a scaling row: the same run at 10k instances against 1k, aiming at 13 (n log n).
// processGraph grows past 13 on a loaded machine: its graph keeps the nodes in one sorted list and
// finds both ends of every link by a binary search in it, which is n log n (13.3 from 1k to 10k),
// and the dead-zone, partition-point and default-partition passes visit every instance once, each
// making its own partitions and names, whose blocks at 10k outgrow the processor's caches. The
// search stays as long as nodes are found by instance and group; the rest is the memory's.
// Also the copy of a default session over a mapping of source, qualifier and target pipelines,
// where each source's extension takes its partitions from its qualifier's (aim 10), and the build
// of that mapping instance by instance at 1k→10k and 10k→100k (aim 13).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/paired.h"
#include "bench/sessbench.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

enum Shape { kChain = 0, kFan = 1 };

TRepObjectAttr* numberAttr(uint32_t id, const QvUChar* value) {
    auto* node = new TRepObjectAttr;
    node->setAttrId(id);
    node->setAttrType(REP_ATTR_BOOLEAN);
    node->setAttrDataType(REP_ATTR_DT_NUMBER);
    node->setValue(value);
    return node;
}

// A mapping of about n instances of one shape, without attributes, and a session bound to it.
class Fixture : public sessbench::MappingParts<TRefRepository> {
  public:
    Fixture(size_t n, Shape shape) {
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
    ~Fixture() override { session.reset(); }

    TSessWidgetInstance* bound(TWidgetInstance* i) {
        return dynamic_cast<TSessWidgetInstance*>(i->getSessionAttrObject()->getRepositObject());
    }
    void process() {
        session->findAllDeadZones();
        // Timing only; the session tests check the answer.
        (void)session->processGraph(nullptr, 0);
    }
    // A partition point at every tenth expression of the chain.
    void cut() {
        // Setting up only; the session tests check the answer.
        for (size_t i = 9; i < expressions.size(); i += 10)
            (void)bound(expressions[i])->createRepartitionPoint(1);
    }
    TSessWidgetInstance* qualifier() { return bound(mapping->m_widgetInstances[1]); }

    std::unique_ptr<TSessionTask> session;
    std::vector<TWidgetInstance*> expressions;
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
        if (f.qualifier()->changeNumPartitions(64, none) != 0 ||
            f.qualifier()->changeNumPartitions(1, none) != 0)
            std::abort();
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
        if (f->qualifier()->changeNumPartitions(64, none) != 0) std::abort();
    }
    QvUString text;
    bench::Paired pair("corruption check at 64 partitions, chain, scaling 1k→10k", 13);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(large.session->validatePartitionsForCorruption(text)); },
                   [&] { benchmark::DoNotOptimize(small.session->validatePartitionsForCorruption(text)); });
    pair.report(state);
}
BENCHMARK(BM_CorruptionCheck)->Iterations(7)->Unit(benchmark::kMillisecond);

// A mapping of pipelines, each a source read by its own qualifier into its own target, about n
// instances in all, and the default session over it: every source's extension shares its
// qualifier's extension id, so each finds its qualifier among the session's extensions.
class Pipelines : public sessbench::Fixture {
  public:
    explicit Pipelines(size_t n) : sessbench::Fixture(3) {
        while (mapping->m_widgetInstances.entries() + 3 <= n) {
            TWidgetInstance* source = sourceInstance();
            TWidgetInstance* qualifier = place<TDataSrcQualInstance>(widget<TDataSrcQualWidget>());
            link(source, qualifier);
            TWidgetInstance* target = targetInstance();
            link(qualifier, target);
            for (TWidgetInstance* i : {source, qualifier, target}) i->prepareIOWidgetList(3);
        }
        session = create();
    }
    ~Pipelines() override { session.reset(); }

    // A copy of the session over the same mapping, made and freed.
    void copy() {
        TSessionTask copy;
        copy.changeReposit(&repository);
        benchmark::DoNotOptimize(copy.copyObject(session.get(), 0, nullptr));
    }

    std::unique_ptr<TSessionTask> session;
};

void BM_CopyManySources(benchmark::State& state) {
    Pipelines large(10000), small(1000);
    bench::Paired pair("session copy, a source per qualifier, scaling 1k→10k instances", 10);
    for (auto _ : state) pair.round([&] { large.copy(); }, [&] { small.copy(); });
    pair.report(state);
}
BENCHMARK(BM_CopyManySources)->Iterations(7)->Unit(benchmark::kMillisecond);

// The same mapping built instance by instance, each link asking the mapping for the instance just
// added, with its default session; then freed. At 10k→100k as at 1k→10k. Each instance takes the
// same steps at every size (the mapping finds an instance by id through its index), but it, its
// definition and its session instance copy attribute trees and make partitions, some 300 small
// blocks per instance, made and then freed: at the larger size they outgrow the processor's
// caches and the heap's free lists grow with them, so each allocation and each visit waits on
// memory more often, and the CPU ratio can pass n log n on a loaded machine (10k→100k: 9.7 / 12.6
// / 13.4, min / median / max of three runs on pinned cores of a loaded machine). That growth is
// the heap's and stays while each instance owns its own attributes and partitions.
void BM_BuildManySources(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Paired pair("mapping built and linked instance by instance, a source per qualifier, scaling " +
                           bench::sizeName(n) + "→" + bench::sizeName(10 * n) + " instances",
                       13);
    for (auto _ : state)
        pair.round([n] { benchmark::DoNotOptimize(Pipelines(10 * n).session.get()); },
                   [n] { benchmark::DoNotOptimize(Pipelines(n).session.get()); });
    pair.report(state);
}
BENCHMARK(BM_BuildManySources)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildManySources)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
