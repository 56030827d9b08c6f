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
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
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
    // The stored session configuration, when the test keeps one.
    std::function<TRepositObject*()> storedConfig;
    int fetchObjectOfType(unsigned, unsigned, unsigned, unsigned, unsigned, TRepositObject*& out,
                          eQVShortCutMode) override {
        out = storedConfig ? storedConfig() : nullptr;
        return 0;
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

// A reusable task the saved state lists that the workflow did not hold (as a workflow held in a
// folder cache holds none: its instances run the cache's) stays the cache's after the revert;
// the workflow taking it over would free it a second time when it goes.
TEST_F(WorkflowRevert, AReusableTaskOfTheCacheStaysTheCaches) {
    std::unique_ptr<TRepTask> cached(wfcopykit::task(&host, 504, u"cached", 1));
    cached->setNew(0);
    cache.tasks[504] = cached.get();
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1], cached.get()});
    host.savedVersion = [this] { return savedVersion(); };
    RefAssertScope asserts;
    ASSERT_EQ(workflow->revert(&manager, 0), 0);
    for (TRepTask* task : workflow->getTasks()) EXPECT_NE(task, cached.get());
    for (TRepositObject* object : workflow->getRetiredObjects()) EXPECT_NE(object, cached.get());
    // The workflow's own reusable task stays its own.
    EXPECT_NE(std::find(workflow->getTasks().begin(), workflow->getTasks().end(), cache.tasks[501]),
              workflow->getTasks().end());
    EXPECT_EQ(asserts.count(), 0u);
}

// A host that keeps workflows whole hands the saved version over complete, its instances running
// copies of its own of the tasks (the two it runs itself and a reusable task of the cache's) and of
// its e-mail task.
TWorkflow* wfrevWholeSavedVersion(TRepositoryBase* host) {
    auto* saved = new TWorkflow(u"wf", 10);
    saved->changeReposit(host);
    saved->setSubjectId(wfcopykit::kFolder);
    saved->setNew(0);
    saved->setFetched(1);
    saved->setLastSaved(QvUString(u"saved"));
    const struct {
        unsigned instance, task;
        const char16_t* name;
        int reusable;
    } runs[] = {{1, 501, u"cmd", 1}, {2, 502, u"second", 0}, {5, 504, u"cached", 1}};
    for (const auto& run : runs) {
        TRepTask* copy = wfcopykit::task(host, run.task, run.name, run.reusable);
        copy->setNew(0);
        saved->add(copy);
        wfcopykit::instance(*saved, run.instance, run.name, copy);
    }
    // And the suspension e-mail task as stored with it.
    auto* email = new TRepTask(QvUString(u"mail"), 33, TWorkflow::kEmailTask, 0);
    email->changeReposit(host);
    email->setSubjectId(wfcopykit::kFolder);
    email->setVersionNumber(1, 0);
    email->setNew(0);
    saved->m_emailTask = email;
    saved->m_emailTaskId = 33;
    return saved;
}

// The saved version handed over whole: the workflow's instances go on running the tasks it took
// back and the cache's reusable and e-mail tasks, none of the saved version's copies, which go with
// it (the sanitized build reports them otherwise); a workflow held as its header stays a header.
TEST_F(WorkflowRevert, ASavedVersionHandedOverWholeLeavesTheWorkflowOnItsOwnAndTheCachesTasks) {
    std::unique_ptr<TRepTask> cached(wfcopykit::task(&host, 504, u"cached", 1));
    cached->setNew(0);
    cache.tasks[504] = cached.get();
    std::unique_ptr<TRepTask> email(wfcopykit::task(&host, 33, u"mail", 0));
    email->setNew(0);
    email->setModified(0);
    cache.tasks[33] = email.get();
    wfcopykit::instance(*workflow, 5, u"cached", cached.get());
    workflow->setModified(1);
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1], cached.get()});
    host.savedVersion = [this] { return wfrevWholeSavedVersion(&host); };
    TRepTask* own[] = {workflow->getTasks()[0], workflow->getTasks()[1]};
    {
        RefAssertScope asserts;
        ASSERT_EQ(workflow->revert(&manager, 1), 0);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
    EXPECT_EQ(wfcopykit::liveInstances(*workflow), 3u);
    const struct {
        unsigned instance;
        TRepTask* runs;
    } expected[] = {{1, own[0]}, {2, own[1]}, {5, cached.get()}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.instance);
        TTaskInstance* instance = workflow->findInstanceById(e.instance);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getTask(), e.runs);
    }
    ASSERT_EQ(workflow->getTasks().entries(), 2u);
    EXPECT_EQ(workflow->getTasks()[0], own[0]);
    EXPECT_EQ(workflow->getTasks()[1], own[1]);
    EXPECT_EQ(workflow->m_emailTask, email.get());
    EXPECT_EQ(workflow->isModified(), 0);

    WfrevManager reverting;
    reverting.cache = &cache;
    TWorkflow header(u"wf", 10);
    header.changeReposit(&host);
    header.setSubjectId(wfcopykit::kFolder);
    header.setNew(0);
    header.setModified(1);
    wfrevGraph(reverting.graph, header, {own[0], own[1], cached.get()});
    {
        RefAssertScope asserts;
        ASSERT_EQ(header.revert(&reverting, 1), 0);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
    EXPECT_EQ(header.isFetched(), 0);
    EXPECT_TRUE(header.getTaskInstances().isEmpty());
    EXPECT_TRUE(header.getTasks().isEmpty());
    EXPECT_EQ(header.m_emailTask, email.get());
    EXPECT_EQ(header.getLastSaved(), QvUString(u"saved"));
}

// A saved version handed over whole that runs a task of its own neither the workflow nor the cache
// has fails the revert as a failed fetch, leaving the workflow as it was; its copies go with it.
TEST_F(WorkflowRevert, ASavedVersionHandedOverWholeRunningATaskNobodyHoldsFailsTheRevert) {
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1]});
    workflow->setModified(1);
    host.savedVersion = [this] {
        TWorkflow* saved = wfrevWholeSavedVersion(&host);
        TRepTask* stray = wfcopykit::task(&host, 505, u"stray", 0);
        stray->setNew(0);
        saved->add(stray);
        wfcopykit::instance(*saved, 6, u"stray", stray);
        return saved;
    };
    TRepTask* own[] = {workflow->getTasks()[0], workflow->getTasks()[1]};
    EXPECT_EQ(workflow->revert(&manager, 1), -1);
    EXPECT_EQ(manager.codes, std::vector<unsigned>{122});
    EXPECT_TRUE(manager.reverted.empty());
    EXPECT_EQ(workflow->findInstanceById(6), nullptr);
    EXPECT_EQ(workflow->findInstanceById(1)->getTask(), own[0]);
    EXPECT_EQ(workflow->findInstanceById(2)->getTask(), own[1]);
    EXPECT_EQ(workflow->m_emailTask, nullptr);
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

// A workflow held in a folder cache runs the cache's reusable scheduler, and a saved version read
// on its own names it by id alone: the revert leaves the workflow on the cache's scheduler and
// never frees it.
TEST_F(WorkflowRevert, TheCachesSchedulerStaysTheCaches) {
    wfrevGraph(manager.graph, *workflow, {workflow->getTasks()[0], workflow->getTasks()[1]});
    workflow->setModified(1);
    auto scheduler = std::make_unique<TRepScheduler>();
    scheduler->m_objectId = 31;
    scheduler->changeReposit(&host);
    scheduler->setNew(0);
    cache.scheduler = scheduler.get();
    workflow->m_scheduler = scheduler.get();
    workflow->m_schedulerId = 31;
    host.savedVersion = [this] {
        TWorkflow* saved = savedVersion();
        saved->m_schedulerId = 31;
        return saved;
    };
    RefAssertScope asserts;
    ASSERT_EQ(workflow->revert(&manager, 0), 0);
    EXPECT_EQ(workflow->m_scheduler, scheduler.get());
    EXPECT_EQ(workflow->m_schedulerId, 31u);
    EXPECT_EQ(asserts.count(), 0u);
}

// A workflow held in a folder cache runs the cache's suspension e-mail task, reusable or not.
// Whether the saved version names it, names it alone or names none, the revert leaves it to the
// cache and never frees it.
TEST_F(WorkflowRevert, TheCachesEMailTaskStaysTheCaches) {
    struct Case {
        const char* what;
        bool runsIt, savedNamesIt;
        int reusable;
    };
    const Case cases[] = {
        {"the workflow runs it and the saved version names it", true, true, 0},
        {"only the saved version names it", false, true, 1},
        {"the saved version names none", true, false, 0},
        {"the saved version names none of a reusable one", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WfrevHost savedHost;
        WfrevCache holding(&savedHost);
        WfrevManager reverting;
        reverting.cache = &holding;
        auto flow = wfcopykit::workflow(&savedHost, 10, u"wf");
        for (TRepTask* task : flow->getTasks()) {
            task->setNew(0);
            task->setModified(0);
            holding.tasks[task->getObjectId()] = task;
        }
        flow->setModified(1);
        auto email = std::make_unique<TRepTask>(QvUString(u"mail"), 33, TWorkflow::kEmailTask,
                                                static_cast<uint32_t>(c.reusable));
        email->changeReposit(&savedHost);
        email->setSubjectId(wfcopykit::kFolder);
        email->setVersionNumber(1, 0);
        email->setNew(0);
        email->setModified(0);
        holding.tasks[33] = email.get();
        if (c.runsIt) {
            flow->m_emailTask = email.get();
            flow->m_emailTaskId = 33;
        }
        wfrevGraph(reverting.graph, *flow, {flow->getTasks()[0], flow->getTasks()[1]});
        TWorkflow* shape = flow.get();
        savedHost.savedVersion = [shape, &savedHost, &email, c] {
            auto* saved = new TWorkflow(u"wf", 10);
            saved->changeReposit(&savedHost);
            saved->setSubjectId(wfcopykit::kFolder);
            saved->setNew(0);
            saved->setFetched(1);
            saved->setLastSaved(QvUString(u"saved"));
            wfcopykit::instance(*saved, 1, u"first", shape->getTasks()[0]);
            wfcopykit::instance(*saved, 2, u"second", shape->getTasks()[1]);
            if (c.savedNamesIt) {
                saved->m_emailTask = email.get();  // the cache's; the revert detaches it again
                saved->m_emailTaskId = 33;
            }
            return saved;
        };
        RefAssertScope asserts;
        ASSERT_EQ(flow->revert(&reverting, 0), 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(flow->m_emailTask, c.savedNamesIt ? email.get() : nullptr);
        EXPECT_EQ(flow->m_emailTaskId, c.savedNamesIt ? 33u : 0u);
        flow.reset();
        EXPECT_EQ(email->getName(), QvUString(u"mail"));
    }
}

// A reusable session task of the folder.
TRepTask* wfrevSessionTask(TRepositoryBase* host) {
    auto* task = new TRepTask(QvUString(u"s"), 700, 68, 1);
    task->changeReposit(host);
    task->setSubjectId(wfcopykit::kFolder);
    task->setVersionNumber(1, 0);
    return task;
}

// A session configuration as the repository keeps it.
TSessionConfig* wfrevConfig(TRepositoryBase* host, int modified) {
    auto* config = new TSessionConfig;
    config->changeReposit(host);
    config->setName(QvUString(u"cfg"));
    config->m_objectId = 61;
    config->m_subjectId = wfcopykit::kFolder;
    config->setNew(0);
    config->setModified(modified);
    return config;
}

// A session instance (3) over session task, its configuration component referring to config.
TSessionInstance* wfrevSessionInstance(TWorkflow& workflow, TRepTask* session, TSessionConfig* config) {
    auto* instance = new TSessionInstance;
    instance->setObjectId(3);
    instance->setObjectType(68);
    instance->setObjectName(QvUString(u"s_run"));
    instance->setWorkflow(&workflow);
    instance->setTask(session);
    instance->changeReposit(workflow.getRepository());
    if (config != nullptr) {
        auto* component = new TConfigInstance;
        component->changeReposit(workflow.getRepository());
        component->m_componentType = TComponentInstance::kSessionConfig;
        component->setConfig(config);
        instance->addComponent(component);
    }
    workflow.addTaskInstance(instance);
    return instance;
}

TEST_F(WorkflowRevert, ASessionConfigurationCountsAsAChangeAndItsFailedRevertFailsTheWorkflows) {
    struct Case {
        const char* name;
        int configModified;
        int workflowModified;
        bool stored;
        int result;
        std::vector<unsigned> codes;
        bool configReverted;
    };
    const Case cases[] = {
        {"nothing changed", 0, 0, false, -1, {139}, false},
        {"only the workflow changed", 0, 1, false, 0, {}, false},
        {"the configuration changed", 1, 0, true, 0, {}, true},
        {"the configuration cannot be fetched", 1, 0, false, -1, {119, 103}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WfrevHost store;
        WfrevCache held(&store);
        WfrevManager reverting;
        reverting.cache = &held;
        auto live = wfcopykit::workflow(&store, 10, u"wf");
        TRepTask* sessionTask = wfrevSessionTask(&store);
        live->add(sessionTask);
        for (TRepTask* task : live->getTasks()) {
            task->setNew(0);
            task->setModified(0);
            held.tasks[task->getObjectId()] = task;
        }
        std::unique_ptr<TSessionConfig> config(wfrevConfig(&store, c.configModified));
        TSessionInstance* session = wfrevSessionInstance(*live, sessionTask, config.get());
        live->setModified(c.workflowModified);
        wfrevGraph(reverting.graph, *live, {live->getTasks()[0], live->getTasks()[1], sessionTask});
        TWorkflow* shared = live.get();
        store.savedVersion = [&] {
            auto* saved = new TWorkflow(u"wf", 10);
            saved->changeReposit(&store);
            saved->setSubjectId(wfcopykit::kFolder);
            saved->setNew(0);
            saved->setFetched(1);
            saved->setLastSaved(QvUString(u"saved"));
            wfcopykit::instance(*saved, 1, u"first", shared->getTasks()[0]);
            wfcopykit::instance(*saved, 2, u"second", shared->getTasks()[1]);
            wfrevSessionInstance(*saved, sessionTask, nullptr);
            return saved;
        };
        if (c.stored) store.storedConfig = [&] { return wfrevConfig(&store, 0); };

        EXPECT_EQ(live->revert(&reverting, 1), c.result);
        EXPECT_EQ(reverting.codes, c.codes);
        const bool workflowReverted = c.result == 0;
        EXPECT_EQ(reverting.isRevertedObject(live.get()), workflowReverted ? 1 : 0);
        EXPECT_EQ(reverting.isRevertedObject(config.get()), c.configReverted ? 1 : 0);
        if (c.configReverted) EXPECT_EQ(config->isModified(), 0);
        // The session instance the saved state also has stays, with its configuration.
        EXPECT_EQ(live->findInstanceById(3), session);
        EXPECT_EQ(session->getSessionConfigComponent()->getRefObject(), config.get());
    }
}

TEST(WorkflowRevertClear, ASessionInstanceOfAFetchedCopyLetsGoOfItsComponentTasks) {
    tasktest::TaskHost host;
    auto copy = wfcopykit::workflow(&host, 10, u"wf");
    std::unique_ptr<TRepTask> sessionTask(wfrevSessionTask(&host));
    // Held by the cache's session; the copy's instance only refers to it.
    auto email = std::unique_ptr<TRepTask>(wfcopykit::task(&host, 800, u"mail", 0));
    TSessionInstance* session = wfrevSessionInstance(*copy, sessionTask.get(), nullptr);
    auto* component = new TComponentTaskInstance;
    component->changeReposit(&host);
    component->m_componentType = TComponentInstance::kSuccessEmail;
    component->m_objectType = TComponentInstance::kEmailTaskType;
    component->setTask(email.get());
    session->addComponent(component);
    std::vector<TRepTask*> tasks(copy->getTasks().begin(), copy->getTasks().end());
    copy->clearChildrenAfterRevert();
    EXPECT_EQ(component->getRefObject(), nullptr);
    EXPECT_EQ(session->getTask(), nullptr);
    EXPECT_TRUE(copy->getTasks().isEmpty());
    copy.reset();  // must free neither the e-mail task nor the workflow's tasks
    EXPECT_EQ(email->getObjectId(), 800u);
    for (TRepTask* task : tasks) delete task;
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
