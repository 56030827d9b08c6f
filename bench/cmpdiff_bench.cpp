// Comparison rows for long lists of parts: the attribute lists of two owners and the task
// instances of two workflows, 1k and 10k elements a side, the second side in reverse order and
// with its names in other case, so that every element is paired and none with its neighbour.
// Each is paired with an anchor that does the same essential work with plain standard
// containers: a hash map from folded name to the waiting elements of the second side, and one
// heap record per row holding its label and two value texts.
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired.h"
#include "reposit/object/tobjattr.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/taskinst.h"

namespace {

std::u16string nameOf(size_t i, bool upper) {
    std::string text = (upper ? "ATTRIBUTE_" : "attribute_") + std::to_string(i);
    return std::u16string(text.begin(), text.end());
}

// ---- the anchor ----

struct PlainRow {
    std::u16string label;
    std::vector<std::u16string> first, second;
};

std::u16string folded(const std::u16string& text) {
    std::u16string out(text);
    for (char16_t& c : out) c = qvUFoldCase(c);
    return out;
}

// Pairs by folded name, first come first served, and makes one row per element.
size_t plainPairing(const std::vector<std::u16string>& firstNames,
                    const std::vector<std::u16string>& secondNames) {
    std::unordered_map<std::u16string, std::deque<size_t>> waiting;
    for (size_t j = 0; j < secondNames.size(); ++j) waiting[folded(secondNames[j])].push_back(j);
    std::vector<char> used(secondNames.size(), 0);
    std::vector<std::unique_ptr<PlainRow>> rows;
    for (const std::u16string& name : firstNames) {
        auto row = std::make_unique<PlainRow>();
        row->label = name;
        row->first.push_back(name);
        auto it = waiting.find(folded(name));
        if (it != waiting.end() && !it->second.empty()) {
            used[it->second.front()] = 1;
            row->second.push_back(secondNames[it->second.front()]);
            it->second.pop_front();
        } else {
            row->second.push_back(u"--");
        }
        rows.push_back(std::move(row));
    }
    for (size_t j = 0; j < secondNames.size(); ++j)
        if (!used[j])
            rows.push_back(std::make_unique<PlainRow>(PlainRow{secondNames[j], {u"--"}, {secondNames[j]}}));
    return rows.size();
}

// ---- attributes ----

struct AttributeSides {
    std::vector<std::unique_ptr<TRepObjectAttr>> owned;
    RWTValOrderedVector<TRepObjectAttr*> first, second;
    std::vector<std::u16string> firstNames, secondNames;
};

std::unique_ptr<AttributeSides> attributeSides(size_t n) {
    auto sides = std::make_unique<AttributeSides>();
    for (size_t i = 0; i < n; ++i) {
        for (int side = 0; side < 2; ++side) {
            const size_t index = side == 0 ? i : n - 1 - i;
            auto attr = std::make_unique<TRepObjectAttr>();
            attr->setAttrName(QvUString(nameOf(index, side == 1)));
            attr->setValue(QvUString(std::u16string(u"value")));
            (side == 0 ? sides->first : sides->second).append(attr.get());
            (side == 0 ? sides->firstNames : sides->secondNames).push_back(nameOf(index, side == 1));
            sides->owned.push_back(std::move(attr));
        }
    }
    return sides;
}

void BM_CompareAttributes(benchmark::State& state) {
    const auto sides = attributeSides(static_cast<size_t>(state.range(0)));
    bench::Paired pair(
        "compare attribute rows, " + bench::sizeName(static_cast<size_t>(state.range(0))) + " rows", 3.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                RWTValOrderedVector<TRepObjectAttr*> second = sides->second;
                TDiffNODE parent;
                TDiffNODE::compareAttributes(&sides->first, &second, &parent, nullptr, nullptr);
                benchmark::DoNotOptimize(parent.getChildList()->entries());
            },
            [&] { benchmark::DoNotOptimize(plainPairing(sides->firstNames, sides->secondNames)); });
    }
    pair.report(state);
}
BENCHMARK(BM_CompareAttributes)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

// ---- task instances ----

// An instance whose rows are its name on both sides, as the kinds' own comparisons begin.
class BenchInstance : public TTaskInstance {
  public:
    int compareInstances(TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                         unsigned char nodeType, int) override {
        auto* row = new TDiffNODE(getObjectName(), nodeType);
        if (nodeType == TDiffNODE::BOTH)
            row->setValues(getObjectName(), other->getObjectName(), TDiffNODE::BOTH);
        else
            row->setValues(getObjectName(), nodeType);
        results.append(row);
        return 0;
    }
};

struct InstanceSides {
    std::vector<std::unique_ptr<BenchInstance>> owned;
    RWTPtrOrderedVector<TTaskInstance> first, second;
    std::vector<std::u16string> firstNames, secondNames;
};

std::unique_ptr<InstanceSides> instanceSides(size_t n) {
    auto sides = std::make_unique<InstanceSides>();
    for (size_t i = 0; i < n; ++i) {
        for (int side = 0; side < 2; ++side) {
            const size_t index = side == 0 ? i : n - 1 - i;
            auto instance = std::make_unique<BenchInstance>();
            instance->setObjectType(68);
            instance->setObjectId(static_cast<uint32_t>(index + 1));
            instance->setObjectName(QvUString(nameOf(index, side == 1)));
            (side == 0 ? sides->first : sides->second).append(instance.get());
            (side == 0 ? sides->firstNames : sides->secondNames).push_back(nameOf(index, side == 1));
            sides->owned.push_back(std::move(instance));
        }
    }
    return sides;
}

void BM_CompareWorkflowInstances(benchmark::State& state) {
    const auto sides = instanceSides(static_cast<size_t>(state.range(0)));
    bench::Paired pair(
        "compare task instance rows, " + bench::sizeName(static_cast<size_t>(state.range(0))) + " rows", 3.0);
    for (auto _ : state) {
        pair.round(
            [&] {
                RWTPtrOrderedVector<TTaskInstance> second = sides->second;
                RWTPtrOrderedVector<TDiffNODE> rows;
                TDiffNODE::compareWorkflowInstances(sides->first, second, &rows, 0);
                benchmark::DoNotOptimize(rows.entries());
                rows.clearAndDestroy();
            },
            [&] { benchmark::DoNotOptimize(plainPairing(sides->firstNames, sides->secondNames)); });
    }
    pair.report(state);
}
BENCHMARK(BM_CompareWorkflowInstances)->Arg(1000)->Arg(10000)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
