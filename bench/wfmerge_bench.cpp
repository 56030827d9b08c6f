// The fetch-merge of a workflow's contents on 1k and 10k task instances: the fetched record (the
// instances over a tenth as many reusable tasks the workflow holds, each task with a small
// attribute tree; each instance linked to the next two; a fetched built-in variable per instance)
// is made and merged into an empty workflow, which is then freed. The anchor does the same job on
// plain standard containers: the same records as structs, tasks and instances found through hash
// maps, the task's attributes copied to each instance, six built-in variables per instance whose
// ids come from a map of the fetched ones by instance and folded name, and two halves per link
// sharing one condition. The workflow's repository is the reference host's. A scaling row runs the merge at
// 10k against 1k. The merge takes the same steps per instance at both sizes (its instructions grow
// 10.2 times; the fetched variables are matched through one sort, the instances and tasks through
// hashed look-ups), but the record and the merge make and free some fifty small blocks per
// instance (attribute trees, built-in variables, links): at 10k they outgrow the processor's
// caches, so each allocation and each look-up waits on memory more often, and the CPU ratio can
// pass n log n on a loaded machine. That growth is the heap's and stays while each instance owns
// its own attributes and variables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/paired.h"
#include "reposit/object/tobjattr.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/workinfo.h"
#include "tests/host/refrepository.h"

namespace {

constexpr uint32_t kCommand = 58;

TRepObjectAttr* attributeTree() {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (uint32_t id = 1; id <= 3; ++id) {
        auto* node = new TRepObjectAttr;
        node->setObjectType(kCommand);
        node->setAttrId(id);
        node->setValue(QvUString(u"value"));
        if (last == nullptr)
            first = node;
        else
            last->setNext(node);
        last = node;
    }
    return first;
}

void projectMerge(size_t n) {
    static TRefRepository repository;
    TWorkflow workflow(u"wf", 1);
    workflow.changeReposit(&repository);
    const size_t tasks = n / 10 + 1;
    for (size_t t = 0; t < tasks; ++t) {
        auto* task = new TRepTask(QvUString(u"task"), static_cast<uint32_t>(1000 + t), kCommand, 1);
        task->setAttributeRoot(attributeTree());
        workflow.add(task);
    }
    TWorkflowInfo info;
    for (size_t i = 0; i < n; ++i) {
        auto* instance = new TTaskInstance;
        const auto id = static_cast<uint32_t>(i + 1);
        instance->setObjectId(id);
        instance->setObjectType(kCommand);
        instance->setObjectName(QvUString::format(u"i%u", id));
        instance->setTaskId(static_cast<uint32_t>(1000 + i % tasks));
        info.getInstances()->append(instance);
        auto* status = new TWorkflowVariable(id, QvUString(u"status"), 1);
        status->m_taskInstanceId = id;
        info.getVariables()->append(status);
        for (uint32_t step : {1u, 2u}) {
            if (i + step >= n) continue;
            auto* link = new TTaskDependency(id, id + step, nullptr);
            auto* condition = new TWorkflowExpr(QvUString(u"1 = 1"));
            condition->setConditionId(2 * id + step);
            link->setCondition(condition);
            info.getLinks()->append(link);
        }
    }
    if (workflow.buildWorkflow(&info) != 0) std::abort();
    benchmark::DoNotOptimize(workflow.getTaskInstances().entries());
}

// ---- the anchor ----

struct PlainAttr {
    uint32_t id;
    std::u16string value;
};
struct PlainTask {
    uint32_t id, type;
    std::vector<PlainAttr> attrs;
};
struct PlainCondition {
    uint32_t id;
    std::u16string text;
};
struct PlainLink {
    uint32_t from, to;
    std::shared_ptr<PlainCondition> condition;
};
struct PlainVariable {
    uint32_t id, instanceId;
    std::u16string name;
    bool builtIn;
};
struct PlainInstance {
    uint32_t id, type, taskId;
    std::u16string name;
    PlainTask* task = nullptr;
    std::vector<PlainAttr> attrs;
    std::vector<std::unique_ptr<PlainLink>> halves;
};

// The instance id in two code units, then the folded name.
std::u16string variableKey(uint32_t instanceId, const std::u16string& name) {
    std::u16string out;
    out.reserve(name.size() + 2);
    out.push_back(static_cast<char16_t>(instanceId >> 16));
    out.push_back(static_cast<char16_t>(instanceId & 0xFFFF));
    for (char16_t c : name) out.push_back(qvUFoldCase(c));
    return out;
}

void anchorMerge(size_t n) {
    static const char16_t* const builtIns[] = {u"StartTime",      u"EndTime",   u"Status",
                                               u"PrevTaskStatus", u"ErrorCode", u"ErrorMsg"};
    const size_t taskCount = n / 10 + 1;
    std::vector<std::unique_ptr<PlainTask>> tasks;
    for (size_t t = 0; t < taskCount; ++t) {
        auto task = std::make_unique<PlainTask>(PlainTask{static_cast<uint32_t>(1000 + t), kCommand, {}});
        for (uint32_t id = 1; id <= 3; ++id) task->attrs.push_back({id, u"value"});
        tasks.push_back(std::move(task));
    }
    std::vector<std::unique_ptr<PlainInstance>> fetched;
    std::vector<std::unique_ptr<PlainVariable>> fetchedVariables;
    std::vector<std::unique_ptr<PlainLink>> records;
    for (size_t i = 0; i < n; ++i) {
        const auto id = static_cast<uint32_t>(i + 1);
        auto instance = std::make_unique<PlainInstance>();
        instance->id = id;
        instance->type = kCommand;
        instance->taskId = static_cast<uint32_t>(1000 + i % taskCount);
        instance->name = u"i" + std::u16string(QvUString::format(u"%u", id).c_str());
        fetched.push_back(std::move(instance));
        fetchedVariables.push_back(std::make_unique<PlainVariable>(PlainVariable{id, id, u"status", true}));
        for (uint32_t step : {1u, 2u}) {
            if (i + step >= n) continue;
            records.push_back(std::make_unique<PlainLink>(PlainLink{
                id, id + step, std::make_shared<PlainCondition>(PlainCondition{2 * id + step, u"1 = 1"})}));
        }
    }
    // The merge.
    std::unordered_map<uint64_t, PlainTask*> taskIndex;
    for (auto& task : tasks) taskIndex.emplace((uint64_t(task->type) << 32) | task->id, task.get());
    std::vector<std::unique_ptr<PlainInstance>> merged;
    std::unordered_map<uint32_t, PlainInstance*> byId;
    for (auto& instance : fetched) {
        PlainTask* task = taskIndex.at((uint64_t(instance->type) << 32) | instance->taskId);
        instance->task = task;
        instance->attrs = task->attrs;
        byId.emplace(instance->id, instance.get());
        merged.push_back(std::move(instance));
    }
    uint32_t highestCondition = 0;
    for (const auto& record : records) {
        PlainInstance* from = byId.at(record->from);
        PlainInstance* to = byId.at(record->to);
        auto condition = std::make_shared<PlainCondition>(*record->condition);
        highestCondition = std::max(highestCondition, condition->id);
        from->halves.push_back(std::make_unique<PlainLink>(PlainLink{record->from, record->to, condition}));
        to->halves.push_back(std::make_unique<PlainLink>(PlainLink{record->from, record->to, condition}));
    }
    std::unordered_map<std::u16string, uint32_t> fetchedIds;
    uint32_t highest = 0;
    for (const auto& variable : fetchedVariables) {
        highest = std::max(highest, variable->id);
        fetchedIds.emplace(variableKey(variable->instanceId, variable->name), variable->id);
    }
    std::vector<std::unique_ptr<PlainVariable>> variables;
    for (const auto& instance : merged)
        for (const char16_t* name : builtIns) {
            auto variable = std::make_unique<PlainVariable>(PlainVariable{0, instance->id, name, true});
            auto found = fetchedIds.find(variableKey(instance->id, variable->name));
            variable->id = found != fetchedIds.end() ? found->second : ++highest;
            variables.push_back(std::move(variable));
        }
    benchmark::DoNotOptimize(merged.size() + variables.size() + highestCondition);
}

void BM_WorkflowFetchMerge(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    bench::Paired pair("workflow fetch-merge, " + std::to_string(n / 1000) + "k instances", 2.0);
    for (auto _ : state) pair.round([&] { projectMerge(n); }, [&] { anchorMerge(n); });
    pair.report(state);
}
BENCHMARK(BM_WorkflowFetchMerge)->Arg(1000)->Arg(10000)->Iterations(11)->Unit(benchmark::kMillisecond);

void BM_WorkflowFetchMergeScaling(benchmark::State& state) {
    bench::Paired pair("workflow fetch-merge, scaling 1k→10k instances", 10.0);
    for (auto _ : state) pair.round([&] { projectMerge(10000); }, [&] { projectMerge(1000); });
    pair.report(state);
}
BENCHMARK(BM_WorkflowFetchMergeScaling)->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace
