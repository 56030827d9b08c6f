// Mappings of 1,000 and 10,000 instances linked in a chain, each instance with a transformation of
// its own: the deep copy into a new mapping and the replacement of a live mapping whose instances
// are paired by name, in pairs (bench/paired.h).
//   copy:    against copying plain records of the same names and ids and binding each to its
//            copied definition through a hash map.
//   replace: against pairing plain records by case-folded name through a hash map and taking
//            over their values, the unpaired ones dropped.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/trepuser.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/host/refrepository.h"

namespace {

// Each benchmark builds the same chain twice, as live objects through makeMapping and as plain
// records through makePlain, and hands bench::Paired one lambda for each side. The live objects
// and both copy engines share the repository that host() sets up on first use. The copy run reads
// one source in all its rounds, while the replace run makes a new target for each iteration. Names
// and ids match on both sides: instance i has id i + 1 and definition id 100 + i.
constexpr uint32_t kExpression = 5;

TRefRepository& host() {
    static TRefRepository repository;
    static bool ready = false;
    if (!ready) {
        repository.useSequences(1000);
        // Copies stamp their version properties with the user.
        repository.setUser(new TRepUser);
        ready = true;
    }
    return repository;
}

// Replace keeps the target mapping: it is the replaced object; everything else is copied.
class ReplaceStates : public TDefaultCopyStateManager {
  public:
    explicit ReplaceStates(const TRepositObject* target) : m_target(target) {}
    // Compared by address, so a source mapping with the target's name still counts as copied. The
    // target is only borrowed and has to outlive the engine that asks.
    TCopyOption getCopyOption(const TRepositObject* object) override {
        return object == m_target ? TDeepCopy::OptReplaced : TDeepCopy::OptCopied;
    }
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override {
        return getCopyOption(object);
    }

  private:
    const TRepositObject* m_target;
};

// Instances EXP_<i> (names in capitals when upper), instance i feeding instance i + 1.
std::unique_ptr<TLoaderMapping> makeMapping(int n, uint32_t id, bool upper) {
    auto mapping = std::make_unique<TLoaderMapping>(u"M", id);
    mapping->changeReposit(&host());
    std::vector<TWidgetInstance*> chain;
    chain.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Only the case of the prefix varies: exp_7 and EXP_7 differ as strings but fold to the
        // same key, which lets a replace pair them.
        const QvUString name = QvUString::format(upper ? u"EXP_%d" : u"exp_%d", i);
        auto* definition = new TRepWidget(name.c_str(), static_cast<uint32_t>(100 + i), kExpression, 0);
        definition->changeReposit(&host());
        // One port, id 1, through which each instance feeds the next.
        auto* port = new TWidgetField;
        port->m_fieldId = 1;
        port->m_name = QvUString(u"P");
        port->m_portType = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
        port->m_tableId = definition->getObjectId();
        definition->addField(port);
        port->setParentTable(definition);
        mapping->m_usedObjects.append(definition);
        auto* instance = new TWidgetInstance;
        instance->setWidget(definition);
        instance->setMapping(mapping.get());
        // Ids start at 1 and must be set before the link loop, which reads them back through
        // getObjectId.
        instance->setInstanceId(static_cast<uint32_t>(i + 1));
        instance->setInstanceName(name);
        instance->changeReposit(&host());
        mapping->m_widgetInstances.append(instance);
        chain.push_back(instance);
    }
    for (size_t i = 1; i < chain.size(); ++i) {
        // One link is held as two records with the same ends, one for the feeding instance and one
        // for the fed one. For i = 1 both say instance 1, port 1 to instance 2, port 1; only the
        // last argument differs.
        auto* out =
            new TWidgetDependency(chain[i - 1]->getObjectId(), 1, chain[i]->getObjectId(), 1, chain[i - 1]);
        auto* in =
            new TWidgetDependency(chain[i - 1]->getObjectId(), 1, chain[i]->getObjectId(), 1, chain[i]);
        for (TWidgetDependency* link : {out, in}) {
            link->setFromField(chain[i - 1]->getWidget()->getField(1u));
            link->setToField(chain[i]->getWidget()->getField(1u));
        }
        out->setPeer(in);
        in->setPeer(out);
        chain[i - 1]->addDependency(out);
        chain[i]->addDependency(in);
    }
    mapping->setHighestInstanceId();
    return mapping;
}

// The anchor's mapping: plain records.
struct PlainDefinition {
    std::u16string name;
    uint32_t id;
};
struct PlainInstance {
    std::u16string name;
    uint32_t id;
    uint32_t definitionId;
    // Points into the definitions vector of a PlainMapping, so it holds only while that vector
    // keeps its storage. makePlain leaves it null and copyPlain fills it.
    const PlainDefinition* definition;
};
struct PlainMapping {
    std::vector<PlainDefinition> definitions;
    std::vector<PlainInstance> instances;
};

PlainMapping makePlain(int n, bool upper) {
    PlainMapping m;
    m.definitions.reserve(static_cast<size_t>(n));
    m.instances.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::u16string name = QvUString::format(upper ? u"EXP_%d" : u"exp_%d", i).c_str();
        m.definitions.push_back({name, static_cast<uint32_t>(100 + i)});
        m.instances.push_back({name, static_cast<uint32_t>(i + 1), static_cast<uint32_t>(100 + i), nullptr});
    }
    return m;
}

std::u16string folded(const std::u16string& name) {
    std::u16string out(name);
    for (char16_t& c : out) c = qvUFoldCase(c);
    return out;
}

PlainMapping copyPlain(const PlainMapping& from) {
    PlainMapping to;
    // The definitions are copied whole before their addresses go into the map; growing the vector
    // afterwards could leave those pointers dangling. Returning the mapping keeps the vector's
    // storage, so the bindings stay valid for the caller.
    to.definitions = from.definitions;
    std::unordered_map<uint32_t, const PlainDefinition*> byId;
    byId.reserve(to.definitions.size());
    for (const PlainDefinition& d : to.definitions) byId.emplace(d.id, &d);
    to.instances.reserve(from.instances.size());
    for (const PlainInstance& i : from.instances) {
        PlainInstance copy = i;
        // The copied record still carries the source's pointer, so it is bound anew by id:
        // definitionId 107 leads to the eighth definition of the copy.
        copy.definition = byId[i.definitionId];
        to.instances.push_back(copy);
    }
    return to;
}

void replacePlain(PlainMapping& target, const PlainMapping& source) {
    std::unordered_map<std::u16string, PlainInstance*> byName;
    byName.reserve(target.instances.size());
    // emplace keeps the first of several names that fold alike. The stored pointers lead into
    // target.instances, so that vector stays untouched until the lookups are done.
    for (PlainInstance& i : target.instances) byName.emplace(folded(i.name), &i);
    std::vector<PlainInstance> result;
    result.reserve(source.instances.size());
    for (const PlainInstance& i : source.instances) {
        auto found = byName.find(folded(i.name));
        PlainInstance taken = i;
        // A paired instance keeps the target's id and takes all else from the source; one without
        // a partner comes in with the source's id.
        if (found != byName.end()) taken.id = found->second->id;
        result.push_back(taken);
    }
    // Target instances with no partner in the source were never put in result, so the swap drops
    // them; the old records are freed on return.
    target.instances.swap(result);
    target.definitions = source.definitions;
}

void BM_CopyMapping(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto source = makeMapping(n, 10, false);
    const PlainMapping plain = makePlain(n, false);
    bench::Paired pair("mapping deep copy, " + bench::sizeName(static_cast<size_t>(n)) + " instances", 3.0);
    for (auto _ : state) {
        // Both results are declared outside the lambdas, so they are freed after the round has
        // ended, while the engine is destroyed inside it.
        std::unique_ptr<TRepositObject> copy;
        PlainMapping plainCopy;
        pair.round(
            [&] {
                TDeepCopy engine;
                engine.setCopyStateManager(new TDefaultCopyStateManager);
                engine.setTargetRepository(&host());
                copy.reset(source->createDeepCopy(0, &engine));
            },
            [&] { plainCopy = copyPlain(plain); });
        if (!copy) state.SkipWithError("copy failed");
        benchmark::DoNotOptimize(plainCopy);
    }
    pair.report(state);
}

void BM_ReplaceMapping(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto source = makeMapping(n, 10, false);
    const PlainMapping plainSource = makePlain(n, false);
    bench::Paired pair(
        "mapping replace paired by name, " + bench::sizeName(static_cast<size_t>(n)) + " instances", 3.0);
    for (auto _ : state) {
        state.PauseTiming();
        // The replace changes its target, so each iteration gets a new one, built with the timer
        // paused. Its names are in capitals against the source's small letters, so an exact
        // comparison of names would pair none.
        auto target = makeMapping(n, 20, true);
        PlainMapping plainTarget = makePlain(n, true);
        state.ResumeTiming();
        int done = 0;
        pair.round(
            [&] {
                TDeepCopy engine;
                engine.setCopyStateManager(new ReplaceStates(target.get()));
                engine.setTargetRepository(&host());
                done = target->replaceObject(source.get(), 0, &engine);
            },
            [&] { replacePlain(plainTarget, plainSource); });
        if (done != 1) state.SkipWithError("replace failed");
        benchmark::DoNotOptimize(plainTarget);
    }
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_CopyMapping)->Arg(1000)->Arg(10000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceMapping)->Arg(1000)->Arg(10000)->Iterations(7)->Unit(benchmark::kMillisecond);
