// The WORKFLOW element of workflows of 1,000 and 10,000 task instances, in pairs (bench/paired.h).
// Each instance runs its own non-reusable command task and follows the one before it by a link,
// and every instance has its built-in variables. No independent code writes or reads this
// element, so both measures are scaling rows: the same code at 10,000 instances against 1,000,
// aiming at 10 (linear). Export writes the element tree; import reads the element, every child
// and the completion, as the import pass hands them over. The import's CPU ratio passes n log n
// without a step that walks (its instructions grow 10.4 times): its time goes to making and
// freeing the blocks of each instance (the element's attributes read into a context, the
// instance's attribute tree, its built-in variables and links). Freeing the 10k workflow gives
// the heap's top back to the system and the next round takes it back page by page, which the 1k
// workflow, held in the heap's free blocks, never does (with the heap told to keep its memory the
// ratio falls from about 25 to about 14), and the rest is the 10k workflow outgrowing the
// processor's caches. That growth is the heap's.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/paired.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/exptctxt.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/xmlimport.h"

namespace {

// A workflow's save and log settings are attributes 1 to 10, which its export validates.
tasktest::TaskHost& wfxbHost() {
    static tasktest::TaskHost host;
    static const bool withWorkflowAttributes = [] {
        TRepObjectType* type = host.getObjectType(71);
        if (type == nullptr) return false;
        delete type->getFirstAttr();
        type->setFirstAttr(tasktest::workflowAttributeTree());
        return true;
    }();
    (void)withWorkflowAttributes;
    return host;
}

// Takes every task and scheduler an import hands it.
class WfxbCache : public TImportFolderCache {
  public:
    using TImportFolderCache::TImportFolderCache;
    int addTask(TRepTask*) override { return 0; }
    int addScheduler(TRepScheduler*) override { return 0; }
};

class WfxbImport : public ximport::ImportDriver {
  public:
    using ximport::ImportDriver::ImportDriver;
    int read(const TXMLNode& node, TWorkflow& workflow) {
        auto context = makeContext(node, nullptr);
        if (workflow.constructUsing(context.get()) != 1) return 0;
        readChildren(node, &workflow, false);
        auto post = makeContext(node, &workflow);
        workflow.onPostCreate(0, post.get());
        return failed == 0 && post->getError() == 0 && context->getError() == 0 ? 1 : 0;
    }
};

// A workflow without a server, which it finds without asking a cache.
class WfxbWorkflow : public TWorkflow {
  public:
    using TWorkflow::TWorkflow;
    TRepServerInfo* getServer() override { return nullptr; }
};

template <class Instance>
TTaskInstance* wfxbPlace(TWorkflow& flow, uint32_t id, const QvUString& name, unsigned short taskClass) {
    std::unique_ptr<TRepTask> task = tasktest::makeTask(taskClass, &wfxbHost());
    task->setName(name);
    task->m_reusable = 0;
    task->m_taskId = id;
    TRepTask* kept = task.release();
    flow.add(kept);
    auto* instance = new Instance;
    instance->changeReposit(&wfxbHost());
    instance->setObjectId(id);
    instance->setObjectName(name);
    instance->setTask(kept);
    instance->setWorkflow(&flow);
    instance->setAttributes();
    flow.addTaskInstance(instance);
    return instance;
}

std::unique_ptr<WfxbWorkflow> wfxbFlow(size_t n) {
    auto flow = std::make_unique<WfxbWorkflow>(u"wf_wide", 9);
    flow->changeReposit(&wfxbHost());
    flow->setFetched(1);
    TTaskInstance* previous =
        wfxbPlace<TStartWorkflowInstance>(*flow, 1, QvUString(u"start"), CLASSID_TStartWorkflowTask);
    for (size_t i = 1; i < n; ++i) {
        const auto id = static_cast<uint32_t>(i + 1);
        TTaskInstance* next =
            wfxbPlace<TCommandInstance>(*flow, id, QvUString::format(u"cmd_%u", id), CLASSID_TCommandTask);
        auto* leaving = new TTaskDependency(previous->getObjectId(), id, previous);
        auto* entering = new TTaskDependency(previous->getObjectId(), id, next);
        leaving->setCondition(new TWorkflowExpr(QvUString()));
        leaving->pairWith(entering);
        previous->addDependency(leaving);
        next->addDependency(entering);
        previous = next;
    }
    flow->setupDefaultVariables();
    flow->setAttributes();
    return flow;
}

// A document holding the workflow's element: 1, or 0 when the export failed.
int wfxbExport(TWorkflow& flow, TXMLGenerate& doc) {
    TXMLNode root = doc.addRootNode(u"FOLDER");
    TXMLExportContext context(&wfxbHost(), nullptr, nullptr, nullptr);
    return flow.exportXMLNode(&root, context, nullptr) == 0 ? 1 : 0;
}

int wfxbImport(const TXMLNode& element) {
    tasktest::TaskCache target(&wfxbHost());
    WfxbCache cache(&wfxbHost(), &target);
    WfxbImport reader(&wfxbHost(), &cache, false);
    WfxbWorkflow back;
    return reader.read(element, back);
}

void BM_Export(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    auto small = wfxbFlow(n);
    auto large = wfxbFlow(10 * n);
    {
        TXMLGenerate a, b;
        if (wfxbExport(*small, a) != 1 || wfxbExport(*large, b) != 1) {
            state.SkipWithError("export failed");
            return;
        }
    }
    bench::Paired pair(
        "workflow export, scaling " + bench::sizeName(n) + "→" + bench::sizeName(10 * n) + " instances",
        10.0);
    for (auto _ : state)
        pair.round(
            [&] {
                TXMLGenerate doc;
                benchmark::DoNotOptimize(wfxbExport(*large, doc));
            },
            [&] {
                TXMLGenerate doc;
                benchmark::DoNotOptimize(wfxbExport(*small, doc));
            });
    pair.report(state);
}

void BM_Import(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    TXMLGenerate smallDoc, largeDoc;
    {
        auto small = wfxbFlow(n);
        auto large = wfxbFlow(10 * n);
        if (wfxbExport(*small, smallDoc) != 1 || wfxbExport(*large, largeDoc) != 1) {
            state.SkipWithError("export failed");
            return;
        }
    }
    const TXMLNode smallElement = smallDoc.getRootNode().getFirstChild();
    const TXMLNode largeElement = largeDoc.getRootNode().getFirstChild();
    if (wfxbImport(smallElement) != 1) {
        state.SkipWithError("import failed");
        return;
    }
    bench::Paired pair(
        "workflow import, scaling " + bench::sizeName(n) + "→" + bench::sizeName(10 * n) + " instances",
        10.0);
    for (auto _ : state)
        pair.round([&] { benchmark::DoNotOptimize(wfxbImport(largeElement)); },
                   [&] { benchmark::DoNotOptimize(wfxbImport(smallElement)); });
    pair.report(state);
}

}  // namespace

BENCHMARK(BM_Export)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Arg(1000)->Iterations(9)->Unit(benchmark::kMillisecond);
