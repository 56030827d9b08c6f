// Router port regeneration: 1,000 and 2,000 input ports routed to 10 output groups, each group
// holding one output port per input port. updatePorts is run on a router whose ports all exist
// (every output port found again through its group and input port, renamed unique, kept in
// order), in pairs (bench/paired.h) against the same work on plain records: a hash map from
// (group, input port) to the existing record, the record's name and order set, then each name made
// unique through a case-insensitive hash set. Twice the ports should take about twice the time.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/paired.h"
#include "reposit/cache/cachemgr.h"
#include "reposit/object/trepuser.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refrepository.h"

namespace {

constexpr int kGroups = 10;

TRefRepository& host() {
    static TRefRepository* repository = [] {
        auto* r = new TRefRepository;
        r->setUser(new TRepUser);  // id assignment records the saving user
        return r;
    }();
    return *repository;
}

class BenchCache : public TCacheManager {
  public:
    TRepositoryBase* getRepository() const override { return &host(); }
};

// A router with the input group (id 1), output groups 2 .. kGroups + 1 and a default group, and
// n input ports IN_<i>_X; its output ports generated once.
std::unique_ptr<TRouterWidget> makeRouter(int n, BenchCache& cache) {
    auto r = std::make_unique<TRouterWidget>();
    r->changeReposit(&host());
    r->m_objectId = 7;
    for (int g = 0; g < kGroups + 2; ++g) {
        auto* group = new TTableGroup;
        group->setId(static_cast<uint32_t>(g + 1));
        group->setOrder(static_cast<uint32_t>(g + 1));
        group->setName(QvUString::format(u"G%d", g));
        group->setTypeFlags(
            g == 0 ? TTableGroup::GROUP_INPUT
                   : (g == kGroups + 1 ? TTableGroup::GROUP_DEFAULT : TTableGroup::GROUP_OUTPUT));
        r->addGroup(group);
    }
    r->setHighestGroupId();
    for (int i = 0; i < n; ++i) {
        auto* p = new TWidgetField;
        p->m_fieldId = static_cast<uint32_t>(i + 1);
        p->m_name = QvUString::format(u"IN_%d_X", i);
        p->m_portType = TTableField::PORT_INPUT;
        p->m_precision = 10;
        p->m_portOrder = static_cast<uint32_t>(i + 1);
        p->m_tableId = 7;
        p->m_groupId = p->m_outputGroupId = 1;
        p->setParentWidget(r.get());
        r->addField(p);
    }
    r->setHighestFieldId();
    // Setting up only; the router tests check the answer.
    (void)r->updatePorts(&cache);
    return r;
}

struct PlainPort {
    std::u16string name;
    uint32_t group = 0;
    uint32_t input = 0;
    uint32_t order = 0;
    uint32_t id = 0;
};

struct FoldHash {
    size_t operator()(const std::u16string& s) const {
        size_t h = 1469598103934665603ull;
        for (char16_t c : s)
            h = (h ^ static_cast<size_t>(c >= u'a' && c <= u'z' ? c - 32 : c)) * 1099511628211ull;
        return h;
    }
};
struct FoldEqual {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
            const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
            if (x != y) return false;
        }
        return true;
    }
};

struct PlainRouter {
    std::vector<PlainPort> inputs;
    std::vector<PlainPort> outputs;

    explicit PlainRouter(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string name = "IN_" + std::to_string(i) + "_X";
            inputs.push_back({std::u16string(name.begin(), name.end()), 1, 0, static_cast<uint32_t>(i + 1),
                              static_cast<uint32_t>(i + 1)});
        }
        uint32_t id = static_cast<uint32_t>(n);
        for (int g = 0; g < kGroups; ++g)
            for (const PlainPort& in : inputs)
                outputs.push_back({in.name, static_cast<uint32_t>(g + 2), in.id, 0, ++id});
    }

    void regenerate() {
        std::unordered_map<uint64_t, size_t> existing;
        existing.reserve(outputs.size());
        for (size_t i = 0; i < outputs.size(); ++i)
            existing.emplace((static_cast<uint64_t>(outputs[i].group) << 32) | outputs[i].input, i);
        std::unordered_set<std::u16string, FoldHash, FoldEqual> names;
        names.reserve(inputs.size() + outputs.size());
        uint32_t order = 0;
        for (PlainPort& in : inputs) {
            in.order = ++order;
            names.insert(in.name);
        }
        for (int g = 0; g < kGroups; ++g) {
            for (const PlainPort& in : inputs) {
                PlainPort& out = outputs[existing.at((static_cast<uint64_t>(g + 2) << 32) | in.id)];
                out.order = ++order;
                std::u16string candidate = in.name;
                for (unsigned counter = 1; names.count(candidate) != 0; ++counter) {
                    const std::string digits = std::to_string(counter);
                    candidate = in.name + std::u16string(digits.begin(), digits.end());
                }
                out.name = candidate;
                names.insert(candidate);
            }
        }
    }
};

void BM_Regenerate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BenchCache cache;
    auto router = makeRouter(n, cache);
    PlainRouter plain(n);
    bench::Paired pair("router updatePorts, " + bench::sizeName(static_cast<size_t>(n)) + " ports x " +
                           std::to_string(kGroups) + " groups",
                       3.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(router->updatePorts(&cache)); },
                   [&] {
                       plain.regenerate();
                       benchmark::DoNotOptimize(plain.outputs.data());
                   });
    state.counters["ports"] = static_cast<double>(router->getPorts()->entries());
    pair.report(state);
}
BENCHMARK(BM_Regenerate)->Arg(1000)->Arg(2000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
