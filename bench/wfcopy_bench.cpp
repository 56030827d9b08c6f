// Copying, replacing and appending workflows of 1k and 10k task instances through the deep-copy
// engine. Each workflow runs its instances over a tenth as many reusable tasks, each instance
// linked to the next, with its built-in variables and a few events. The copy makes a new
// workflow; the replace merges a workflow of the same ids into another (every instance replaced
// by the engine, the tasks reused); the append adds a workflow of new instances whose names all
// clash with the target's, the tasks reused. No independent code does these jobs, so each row is
// a scaling row: the same operation at 10k as the project side against 1k as the anchor, aiming
// at 10. The copy and the replace take the same steps per instance at both sizes (their
// instructions grow 10.0 and 10.2 times; only the replace's sort of the variables is n log n),
// but they make every instance's copy with its built-in variables and links, and the replace frees
// the instances it replaces, each a run of small blocks: the 10k workflow and its copy outgrow the
// processor's caches and the heap's free lists grow with them, so each step waits on memory more
// often and the CPU ratio can pass n log n on a loaded machine. That growth is the heap's and
// stays while each instance owns its own variables and links. The append with clashing names
// takes fewer than ten times the instructions at 10k (callgrind, each size in a process of its
// own: 8.6 times, the fixed steps of each call weigh more at 1k): every clash is found through an
// index and renamed once, so nothing walks. Its time goes to making each appended instance with
// its built-in variables and to the heap around them (its allocations and releases, with the page
// faults of the growing heap under them, are 30 per cent of its samples), so its CPU ratio moves
// with where the heap has room: 10.3 and 13.8 alone on a core kept free of the builds, 14.2 in a
// whole run of the benches.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <utility>

#include "bench/paired.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/twflvar.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refrepository.h"

namespace {

constexpr uint32_t kCommand = 58;

TRefRepository& repository() {
    static TRefRepository* made = [] {
        auto* host = new TRefRepository;
        host->useSequences(1000000);
        return host;
    }();
    return *made;
}

// n instances with ids first .. first + n - 1 named "s<k>x" for k from 1, over n / 10 + 1 reusable
// tasks, each linked to the next.
std::unique_ptr<TWorkflow> makeWorkflow(size_t n, uint32_t workflowId, uint32_t first) {
    auto workflow = std::make_unique<TWorkflow>(u"wf", workflowId);
    workflow->changeReposit(&repository());
    workflow->setSubjectId(1);
    workflow->setNew(0);
    workflow->setFetched(1);
    const size_t tasks = n / 10 + 1;
    std::vector<TRepTask*> made;
    for (size_t t = 0; t < tasks; ++t) {
        auto* task = new TRepTask(QvUString(u"task"), static_cast<uint32_t>(1000 + t), kCommand, 1);
        task->changeReposit(&repository());
        workflow->add(task);
        made.push_back(task);
    }
    TTaskInstance* previous = nullptr;
    for (size_t i = 0; i < n; ++i) {
        auto* instance = new TTaskInstance;
        instance->setObjectId(static_cast<uint32_t>(first + i));
        instance->setObjectType(kCommand);
        instance->setWorkflow(workflow.get());
        instance->setTask(made[i % tasks]);
        instance->setObjectName(QvUString::format(u"s%ux", static_cast<unsigned>(i + 1)));
        instance->changeReposit(&repository());
        workflow->addTaskInstance(instance);
        if (previous != nullptr) TWorkflow::createLink(previous, instance);
        previous = instance;
    }
    workflow->assignExpressionIds();
    workflow->setupDefaultVariables();
    workflow->assignVariableIds();
    for (uint32_t e = 1; e <= 16; ++e)
        workflow->addEvent(new TWorkflowEvent(e, QvUString::format(u"event%u", e)));
    return workflow;
}

// Copies what no decision names; a decided source goes to its target.
class BenchPlan : public TDefaultCopyStateManager {
  public:
    void decide(TRepositObject* source, TCopyOption option, TRepositObject* target) {
        m_fate[source] = {option, target};
        m_byTarget[target] = {option, source};
    }
    TCopyOption getCopyOption(const TRepositObject* object) override {
        if (auto found = m_fate.find(object); found != m_fate.end()) return found->second.first;
        if (auto found = m_byTarget.find(object); found != m_byTarget.end()) return found->second.first;
        return TDefaultCopyStateManager::getCopyOption(object);
    }
    TCopyOption getTargetObjectCopyOption(const TRepositObject* object) override {
        if (auto found = m_byTarget.find(object); found != m_byTarget.end()) return found->second.first;
        return TDefaultCopyStateManager::getTargetObjectCopyOption(object);
    }
    TRepositObject* getNewObject(TRepositObject* object) override {
        if (auto found = m_fate.find(object); found != m_fate.end()) return found->second.second;
        return TDefaultCopyStateManager::getNewObject(object);
    }
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced) override {
        if (auto found = m_byTarget.find(object); found != m_byTarget.end()) return found->second.second;
        return TDefaultCopyStateManager::getSourceObject(object, isReplaced);
    }
    TRepositObject* getSourceObjectFromTarget(TRepositObject* object) override {
        return getSourceObject(object, nullptr);
    }

  private:
    std::unordered_map<const TRepositObject*, std::pair<TCopyOption, TRepositObject*>> m_fate, m_byTarget;
};

struct Job {
    std::unique_ptr<TWorkflow> source, target;
    std::unique_ptr<TDeepCopy> engine;
    BenchPlan* plan = nullptr;
};

Job makeJob(size_t n, bool replace, bool append) {
    Job job;
    job.source = makeWorkflow(n, 20, append ? static_cast<uint32_t>(n + 1) : 1);
    job.target = replace || append ? makeWorkflow(n, 10, 1) : std::make_unique<TWorkflow>();
    job.target->changeReposit(&repository());
    job.engine = std::make_unique<TDeepCopy>();
    job.plan = new BenchPlan;
    job.engine->setCopyStateManager(job.plan);
    job.engine->setSourceRepository(&repository());
    job.engine->setTargetRepository(&repository());
    job.engine->initCopy();
    if (replace || append) {
        job.plan->decide(job.source.get(), append ? TDeepCopy::OptAppended : TDeepCopy::OptReplaced,
                         job.target.get());
        const auto& sourceTasks = job.source->getTasks();
        const auto& targetTasks = job.target->getTasks();
        for (size_t t = 0; t < sourceTasks.entries(); ++t)
            job.plan->decide(sourceTasks[t], TDeepCopy::OptReused, targetTasks[t]);
        if (replace) {
            const auto& from = job.source->getTaskInstances();
            const auto& to = job.target->getTaskInstances();
            for (size_t i = 0; i < from.entries(); ++i)
                job.plan->decide(from[i], TDeepCopy::OptReplaced, to[i]);
        }
    }
    return job;
}

void run(Job& job, int kind) {
    int result = 0;
    if (kind == 0) result = job.target->copyObject(job.source.get(), 0, job.engine.get());
    if (kind == 1) result = job.target->replaceObject(job.source.get(), 0, job.engine.get());
    if (kind == 2) result = job.target->appendObject(job.source.get(), 0, job.engine.get());
    if (result != 1) std::abort();
}

void scalingRow(benchmark::State& state, const char* measure, int kind) {
    bench::Paired pair(measure, 10.0);
    for (auto _ : state) {
        Job big = makeJob(10000, kind == 1, kind == 2);
        Job small = makeJob(1000, kind == 1, kind == 2);
        pair.round([&] { run(big, kind); }, [&] { run(small, kind); });
    }
    pair.report(state);
}

void BM_WorkflowCopy(benchmark::State& state) {
    scalingRow(state, "workflow copy, scaling 1k->10k instances", 0);
}
void BM_WorkflowReplace(benchmark::State& state) {
    scalingRow(state, "workflow replace, scaling 1k->10k instances", 1);
}
void BM_WorkflowAppend(benchmark::State& state) {
    scalingRow(state, "workflow append with clashing names, scaling 1k->10k instances", 2);
}

BENCHMARK(BM_WorkflowCopy)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowReplace)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkflowAppend)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
