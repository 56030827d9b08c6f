// Reverting a workflow: what it answers for a workflow reverted already, new or never saved, when
// nothing changed, when the client refuses, when a task went away, and when a child cannot be
// reverted; and which dependents a workflow lists for each filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/export/tdepcollector.h"
#include "reposit/export/trevmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/session_instances/tsesinst.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/wfcopykit.h"

namespace {

class WfrevManager : public TRevertManager {
  public:
    std::vector<unsigned> codes;
    std::vector<TRepositObject*> reverted;
    int confirm = 1;
    int confirmations = 0;
    TDepGraph graph;
    TCacheManager* cache = nullptr;
    void reportWarning(unsigned code, const QvUString&) override { codes.push_back(code); }
    void reportError(unsigned code, const QvUString&) override { codes.push_back(code); }
    int confirmRevert(uint32_t, const QvUString&) override {
        ++confirmations;
        return confirm;
    }
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    int isRevertedObject(TRepositObject* object) override {
        return std::find(reverted.begin(), reverted.end(), object) != reverted.end() ? 1 : 0;
    }
    TCacheManager* getCacheManager() override { return cache; }
    TDepGraph* getDepGraph() override { return &graph; }
};

// Hands out the cache's tasks and scheduler by id (not owned) and counts the unlocks.
class WfrevCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    TRepScheduler* scheduler = nullptr;
    int unlocks = 0;
    TRepScheduler* getScheduler(unsigned id, unsigned, unsigned, int, int, int) override {
        return scheduler != nullptr && scheduler->getObjectId() == id ? scheduler : nullptr;
    }
    int writeUnlock(TRepositObject*) override { return ++unlocks, 0; }
    int readUnlock(TRepositObject*) override { return ++unlocks, 0; }
};

// Answers whether the workflow was saved, builds no graph of its own (the manager's is ready) and
// hands out the saved version the test makes.
class WfrevHost : public tasktest::TaskHost {
  public:
    int saved = 1;
    std::function<TWorkflow*()> savedVersion;
    int taskExists(unsigned, unsigned, unsigned) override { return saved; }
    int buildDependencyGraph(RWTPtrOrderedVector<TDependency>&, TDepConfig*, TDepGraph*,
                             RWTPtrOrderedVector<TDependencyMessage>*) override {
        return 0;
    }
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        out = id == 10 && savedVersion ? savedVersion() : nullptr;
        return out != nullptr ? 0 : -1;
    }
};

TDependency* wfrevRecord(TRepositObject* object) {
    return TDependency::createDependencyFromObject(object, QV_RUNTIME_CLASS(TRevertDep), 0, 1);
}

// The graph of a workflow and the tasks given, as the repository's analysis would build it.
void wfrevGraph(TDepGraph& graph, TWorkflow& workflow, const std::vector<TRepositObject*>& children) {
    std::unique_ptr<TDependency> top(wfrevRecord(&workflow));
    ASSERT_EQ(graph.addObject(top.get(), nullptr), 0);
    if (graph.findNode(top.get()) != nullptr && graph.findNode(top.get())->getObject() == top.get())
        top.release();
    std::unique_ptr<TDependency> probe(wfrevRecord(&workflow));
    for (TRepositObject* child : children) {
        std::unique_ptr<TDependency> record(wfrevRecord(child));
        ASSERT_EQ(graph.addObject(record.get(), probe.get()), 0);
        TGraphNode* node = graph.findNode(record.get());
        if (node != nullptr && node->getObject() == record.get()) record.release();
    }
}

class WorkflowRevert : public ::testing::Test {
  protected:
    WorkflowRevert() : cache(&host) {
        manager.cache = &cache;
        workflow = wfcopykit::workflow(&host, 10, u"wf");
        for (TRepTask* task : workflow->getTasks()) {
            task->setNew(0);
            task->setModified(0);
            cache.tasks[task->getObjectId()] = task;
        }
        workflow->setModified(0);
    }

    // A saved version of the workflow: its two instances over the workflow's own tasks.
    TWorkflow* savedVersion() {
        auto* saved = new TWorkflow(u"wf", 10);
        saved->changeReposit(&host);
        saved->setSubjectId(wfcopykit::kFolder);
        saved->setNew(0);
        saved->setFetched(1);
        saved->setLastSaved(QvUString(u"saved"));
        wfcopykit::instance(*saved, 1, u"first", workflow->getTasks()[0]);
        wfcopykit::instance(*saved, 2, u"second", workflow->getTasks()[1]);
        return saved;
    }

    WfrevHost host;
    WfrevCache cache;
    WfrevManager manager;
    std::unique_ptr<TWorkflow> workflow;
};

TEST_F(WorkflowRevert, AWorkflowRevertedAlreadyOrNewIsLeftAlone) {
    manager.reverted.push_back(workflow.get());
    EXPECT_EQ(workflow->revert(&manager, 0), 0);
    EXPECT_TRUE(manager.codes.empty());
    manager.reverted.clear();
    workflow->setNew(1);
    EXPECT_EQ(workflow->revert(&manager, 0), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{137});
}

TEST_F(WorkflowRevert, ANeverSavedWorkflowBecomesNewWithItsOwnTasks) {
    struct Case {
        int temporary;
        uint32_t flags;
        std::vector<unsigned> codes;
    };
    const Case cases[] = {{0, 0, {121, 131}}, {1, 0, {121, 141}}, {0, 8, {}}};
    for (const Case& c : cases) {
        WfrevHost neverSaved;
        neverSaved.saved = 0;
        WfrevCache unlocking(&neverSaved);
        WfrevManager reporting;
        reporting.cache = &unlocking;
        auto fresh = wfcopykit::workflow(&neverSaved, 10, u"wf");
        fresh->getTasks()[1]->setNew(0);
        fresh->setTemporary(c.temporary);
        EXPECT_EQ(fresh->revert(&reporting, c.flags), -1);
        EXPECT_EQ(reporting.codes, c.codes) << c.temporary << " " << c.flags;
        EXPECT_NE(fresh->isNew(), 0);
        EXPECT_NE(fresh->isModified(), 0);
        EXPECT_NE(fresh->getTasks()[1]->isNew(), 0);  // its own task
        EXPECT_EQ(unlocking.unlocks, 2);
    }
}

TEST_F(WorkflowRevert, AnUnchangedWorkflowIsNotRevertedAndNotConfirmed) {
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1]});
    EXPECT_EQ(workflow->revert(&manager, 0), -1);
    EXPECT_EQ(manager.confirmations, 0);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{139});
}

TEST_F(WorkflowRevert, ARefusedConfirmationChangesNothing) {
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1]});
    workflow->setModified(1);
    manager.confirm = 0;
    host.savedVersion = [this] { return savedVersion(); };
    EXPECT_EQ(workflow->revert(&manager, 0), -1);
    EXPECT_EQ(manager.confirmations, 1);
    EXPECT_TRUE(manager.codes.empty());
    EXPECT_NE(workflow->isModified(), 0);
    EXPECT_EQ(workflow->getTaskInstances().entries(), 2u);
    EXPECT_TRUE(manager.reverted.empty());
}

TEST_F(WorkflowRevert, ARemovedTaskIsEnoughToRevert) {
    // The saved state had a third task that the workflow no longer holds.
    auto* removed = wfcopykit::task(&host, 503, u"removed", 0);
    removed->setNew(0);
    cache.tasks[503] = removed;
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1], removed});
    host.savedVersion = [this] { return savedVersion(); };
    RefAssertScope asserts;
    ASSERT_EQ(workflow->revert(&manager, 0), 0);
    EXPECT_EQ(manager.confirmations, 1);
    EXPECT_TRUE(manager.codes.empty());
    ASSERT_EQ(workflow->getTasks().entries(), 3u);
    EXPECT_EQ(workflow->getTasks()[2], removed);  // now the workflow's again
    EXPECT_EQ(workflow->getLastSaved(), QvUString(u"saved"));
    EXPECT_EQ(workflow->isModified(), 0);
    EXPECT_EQ(manager.reverted, std::vector<TRepositObject*>{workflow.get()});
    EXPECT_EQ(wfcopykit::liveInstances(*workflow), 2u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(WorkflowRevert, ASchedulerThatCannotBeRevertedFailsTheRevert) {
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1]});
    workflow->setModified(1);
    auto scheduler = std::make_unique<TRepScheduler>();
    scheduler->m_objectId = 31;
    scheduler->changeReposit(&host);
    scheduler->setNew(0);
    scheduler->setModified(1);
    cache.scheduler = scheduler.get();
    host.savedVersion = [this, &scheduler] {
        TWorkflow* saved = savedVersion();
        saved->m_scheduler = scheduler.get();  // the cache's; the revert detaches it again
        return saved;
    };
    RefAssertScope asserts;
    EXPECT_EQ(workflow->revert(&manager, 0), -1);
    ASSERT_FALSE(manager.codes.empty());
    EXPECT_EQ(manager.codes.back(), 103u);
    EXPECT_TRUE(manager.reverted.empty());
    EXPECT_NE(workflow->m_scheduler, scheduler.get());
}

TEST(WorkflowDependents, EachFilterBitListsItsKindOfChild) {
    tasktest::TaskHost host;
    auto workflow = wfcopykit::workflow(&host, 10, u"wf");
    auto* sessionTask = new TRepTask(QvUString(u"s"), 700, 68, 0);
    workflow->add(sessionTask);
    auto* session = new TSessionInstance;
    session->setObjectId(7);
    session->setObjectType(68);
    session->setTask(sessionTask);
    session->setWorkflow(workflow.get());
    workflow->addTaskInstance(session);
    workflow->m_scheduler = new TRepScheduler;
    struct Case {
        uint32_t filter;
        std::vector<TRepositObject*> children;
    };
    TRepositObject* first = workflow->getTaskInstances()[0];
    TRepositObject* second = workflow->getTaskInstances()[1];
    const Case cases[] = {
        {0x40000, {session}},
        {0x1000, {first, second, session}},
        {0x1000 | 0x40000, {first, second, session}},
        {0x800, {workflow->getTasks()[0], workflow->getTasks()[1], sessionTask}},
        {0x800 | 0x80000, {workflow->getTasks()[0], workflow->getTasks()[1]}},
        {0x200, {workflow->m_scheduler}},
        {0x400, {}},
    };
    for (const Case& c : cases) {
        TDepedencycollector collector;
        collector.setFilter(c.filter);
        EXPECT_EQ(workflow->getDependents(&collector), 1);
        std::vector<TRepositObject*> listed;
        for (size_t i = 0; i < collector.getNoChildren(); ++i) listed.push_back(collector.getChildAt(i));
        EXPECT_EQ(listed, c.children) << std::hex << c.filter;
    }
}

}  // namespace
