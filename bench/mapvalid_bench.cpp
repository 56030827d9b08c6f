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
#include <memory>
#include <string>

#include "bench/paired.h"
#include "bench/sessbench.h"
#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/attr_testutil.h"

namespace {

enum Shape { kChain = 0, kDiamonds = 1, kMapplet = 2 };
const char* const kShapeNames[] = {"chain", "diamonds", "mapplet"};

// A mapping (or mapplet) of about n instances of one shape, over the reference host; definitions
// carry their type's attributes from the catalogue, and instances of those take them.
class Fixture : public sessbench::MappingParts<TRefRepository> {
  public:
    Fixture(size_t n, Shape shape) {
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
    ~Fixture() override {
        mapping.reset();
        mapplet.setMapping(nullptr);
    }

    size_t instances() const { return mapping->m_widgetInstances.entries(); }
    // The first instance (the source, or the mapplet's input) and the last (target or output).
    TWidgetInstance* first = nullptr;
    TWidgetInstance* last = nullptr;

    TMappletWidget mapplet;

  protected:
    void describe(TRepTable& definition, uint32_t objectType) override {
        if (auto tree = catalogueTree(objectType)) definition.setAttributeTree(tree.release());
    }
    void attribute(TWidgetInstance& instance, TRepTable& definition) override {
        if (definition.getAttributes() != nullptr) instance.setAttributes();
    }
};

// Over the three shapes the validation takes 10.4 times the instructions at 10k, so no step walks;
// its visits of instances, ports and links spread over blocks that at 10k outgrow the processor's
// caches, so on a loaded machine the diamond and mapplet rows' CPU ratios can pass n log n (the
// mapplet row, three runs alone on a core kept free of the builds: 16.5 / 16.7 / 18.1). That
// growth is the memory's and stays while each instance keeps its ports and links in blocks of
// its own.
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
