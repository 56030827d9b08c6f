// Copying, replacing and appending workflows: what a copy takes with and without an engine, how
// events and instances merge into a target, what an append adds, what the shallow forms share,
// and that two workflows sharing objects can go in either order.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/object/tinvldt.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/wfcopykit.h"

namespace {

using wfcopykit::Plan;

TEST(WorkflowCopy, AWorkletWithoutAnEngineTakesItsTaskDataVariablesAndReasonsOnly) {
    tasktest::TaskHost host;
    auto source = wfcopykit::workflow(&host, 10, u"wl");
    source->setObjectType(70);
    source->setInvalidateReason(QvUString(u"gone"), source->getTasks()[0], 0);
    source->getVariables()[0]->setDeleted(1);
    size_t liveVariables = 0;
    for (const TWorkflowVariable* variable : source->getVariables())
        if (!variable->isDeleted()) ++liveVariables;

    std::unique_ptr<TRepositObject> made(source->createDeepCopy(0, nullptr));
    auto* copy = dynamic_cast<TWorkflow*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), QvUString(u"wl"));
    EXPECT_EQ(copy->getObjectType(), 70u);
    EXPECT_TRUE(copy->getTaskInstances().isEmpty());
    EXPECT_TRUE(copy->getTasks().isEmpty());
    EXPECT_TRUE(copy->getEvents().isEmpty());
    ASSERT_EQ(copy->getVariables().entries(), liveVariables);
    for (const TWorkflowVariable* variable : copy->getVariables()) {
        EXPECT_EQ(variable->getOwner(), copy);
        EXPECT_FALSE(variable->isDeleted());
    }
    ASSERT_EQ(copy->getInvalidateRefs()->entries(), 1u);
    EXPECT_NE(copy->getInvalidateRefs()->at(0), source->getInvalidateRefs()->at(0));
}

TEST(WorkflowCopy, AnEngineCopyRunsTheEnginesTasksAndLeavesDeletedChildrenOut) {
    tasktest::TaskHost host;
    auto source = wfcopykit::workflow(&host, 10, u"wf");
    TTaskInstance* dropped = wfcopykit::instance(*source, 5, u"dropped", source->getTasks()[0]);
    dropped->setDeleted(1);
    source->getTasks()[1]->setDeleted(1);  // the task of "second"
    source->getEvents()[1]->setDeleted(1);
    Plan* plan = nullptr;
    auto engine = wfcopykit::engine(&host, plan);

    TWorkflow copy;
    copy.changeReposit(&host);
    ASSERT_EQ(copy.copyObject(source.get(), 0, engine.get()), 1);
    // "second" runs a deleted task and "dropped" is deleted: only "first" is copied.
    ASSERT_EQ(copy.getTaskInstances().entries(), 1u);
    const TTaskInstance* first = copy.getTaskInstances()[0];
    EXPECT_NE(first, source->getTaskInstances()[0]);
    EXPECT_EQ(first->getObjectName(), QvUString(u"first"));
    EXPECT_EQ(first->getWorkflow(), &copy);
    ASSERT_EQ(copy.getTasks().entries(), 1u);
    EXPECT_EQ(first->getTask(), copy.getTasks()[0]);
    EXPECT_EQ(first->getTask(), engine->getNewObject(source->getTasks()[0]));
    EXPECT_NE(first->getTask(), source->getTasks()[0]);
    ASSERT_EQ(copy.getEvents().entries(), 1u);
    EXPECT_EQ(copy.getEvents()[0]->getName(), QvUString(u"done"));
    EXPECT_EQ(copy.isFetched(), 1);
}

// Destroys the workflow running the reusable task held ("cmd") and its holder, the runner first when
// told to: the task must still be whole after the runner went.
void wfcopyDropInOrder(std::unique_ptr<TWorkflow>& runner, std::unique_ptr<TWorkflow>& holder,
                       const TRepTask* held, bool runnerFirst) {
    if (runnerFirst) {
        runner.reset();
        EXPECT_EQ(held->getName(), QvUString(u"cmd"));
        holder.reset();
    } else {
        holder.reset();
        runner.reset();
    }
}

// A new copy whose reusable task the engine reuses from another workflow runs that workflow's
// task without taking it over: the two go in either order.
TEST(WorkflowCopy, ACopyReusingATaskAnotherWorkflowHoldsRunsItWithoutTakingItOver) {
    for (bool copyFirst : {true, false}) {
        SCOPED_TRACE(copyFirst ? "the copy goes first" : "the holder goes first");
        RefAssertScope asserts;
        tasktest::TaskHost host;
        auto source = wfcopykit::workflow(&host, 10, u"wf");
        auto holder = wfcopykit::workflow(&host, 20, u"other");
        TRepTask* held = holder->getTasks()[0];
        ASSERT_EQ(held->isReusable(), 1);
        Plan* plan = nullptr;
        auto engine = wfcopykit::engine(&host, plan);
        plan->decide(source->getTasks()[0], TDeepCopy::OptReused, held);

        auto copy = std::make_unique<TWorkflow>();
        copy->changeReposit(&host);
        ASSERT_EQ(copy->copyObject(source.get(), 0, engine.get()), 1);
        ASSERT_EQ(copy->getTaskInstances().entries(), 2u);
        const TTaskInstance* first = copy->getTaskInstances()[0];
        EXPECT_EQ(first->getObjectName(), QvUString(u"first"));
        EXPECT_EQ(first->getTask(), held);
        // Only the own task is the copy's.
        ASSERT_EQ(copy->getTasks().entries(), 1u);
        EXPECT_EQ(copy->getTasks()[0]->getName(), QvUString(u"second"));
        EXPECT_EQ(copy->getTasks()[0], copy->getTaskInstances()[1]->getTask());
        wfcopyDropInOrder(copy, holder, held, copyFirst);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// Replacing the target's events with the source's: matched ones are kept in place.
TEST(WorkflowReplace, EventsMatchByIdWithFlagTwoAndByNameOtherwise) {
    struct Case {
        uint32_t flags;
        // Which target event each source event lands in (0: a new one), and its id afterwards.
        int finishedKept, lateKept;
        uint32_t finishedId, lateId;
    };
    const Case cases[] = {
        {2, 3, 0, 3, 8},  // by id: 3 is replaced in place; "late" (8) only matches 4 by name
        {0, 0, 4, 0, 4},  // by name: "late" lands in 4; "finished" is new (no engine, no id)
    };
    for (const Case& c : cases) {
        tasktest::TaskHost host;
        auto target = wfcopykit::workflow(&host, 10, u"wf");
        auto source = wfcopykit::workflow(&host, 20, u"wf");
        TWorkflowEvent* oldDone = target->getEvents()[0];
        TWorkflowEvent* oldLate = target->getEvents()[1];
        source->getEvents()[0]->m_name = QvUString(u"finished");
        source->getEvents()[1]->m_eventId = 8;
        ASSERT_EQ(target->replaceEvents(source.get(), c.flags, nullptr), 1);
        ASSERT_EQ(target->getEvents().entries(), 2u) << c.flags;
        const TWorkflowEvent* finished = target->getEvents()[0];
        const TWorkflowEvent* late = target->getEvents()[1];
        EXPECT_EQ(finished->getName(), QvUString(u"finished"));
        EXPECT_EQ(late->getName(), QvUString(u"late"));
        EXPECT_EQ(finished == oldDone, c.finishedKept == 3) << c.flags;
        EXPECT_EQ(late == oldLate, c.lateKept == 4) << c.flags;
        EXPECT_EQ(finished->getId(), c.finishedId) << c.flags;
        EXPECT_EQ(late->getId(), c.lateId) << c.flags;
    }
}

// The plan of a replace of target by source: instances and the own task replaced by the target's
// of the same id, the reusable task reused (the target's own unless reused names another).
void wfcopyPlanReplace(Plan& plan, TWorkflow& source, TWorkflow& target, TCopyOption workflowOption,
                       TRepTask* reused = nullptr) {
    plan.decide(&source, workflowOption, &target);
    plan.decide(source.getTasks()[0], TDeepCopy::OptReused,
                reused != nullptr ? reused : target.getTasks()[0]);
    plan.decide(source.getTasks()[1], TDeepCopy::OptReplaced, target.getTasks()[1]);
    for (TTaskInstance* instance : source.getTaskInstances())
        if (TTaskInstance* same = target.findInstanceById(instance->getObjectId()))
            plan.decide(instance, TDeepCopy::OptReplaced, same);
}

// Replaces target by source through an engine under that plan, the engine kept by the caller: the
// replace must answer 1 and assert nothing.
::testing::AssertionResult wfcopyReplace(tasktest::TaskHost& host, TWorkflow& source, TWorkflow& target,
                                         std::unique_ptr<TDeepCopy>& engine) {
    Plan* plan = nullptr;
    engine = wfcopykit::engine(&host, plan);
    wfcopyPlanReplace(*plan, source, target, TDeepCopy::OptReplaced);
    RefAssertScope asserts;
    if (const int result = target.replaceObject(&source, 0, engine.get()); result != 1)
        return ::testing::AssertionFailure() << "the replace answered " << result;
    if (asserts.count() != 0) return ::testing::AssertionFailure() << asserts.count() << " assertions";
    return ::testing::AssertionSuccess();
}

TEST(WorkflowReplace, ReplacingTwiceWithOneSourceKeepsTheSameInstances) {
    tasktest::TaskHost host;
    auto target = wfcopykit::workflow(&host, 10, u"wf");
    TTaskInstance* extra = wfcopykit::instance(*target, 9, u"extra", target->getTasks()[0]);
    target->addBuiltInVariables(extra);
    const std::set<const TTaskInstance*> kept = {target->getTaskInstances()[0],
                                                 target->getTaskInstances()[1]};
    const size_t builtInsPerInstance = (wfcopykit::builtIns(*target)) / 3;
    auto source = wfcopykit::workflow(&host, 20, u"wf");
    source->getVariables()[source->getVariables().entries() - 1]->m_defaultValue = QvUString(u"5");

    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<TDeepCopy> engine;
        ASSERT_TRUE(wfcopyReplace(host, *source, *target, engine)) << round;
        std::set<const TTaskInstance*> live;
        for (const TTaskInstance* instance : target->getTaskInstances())
            if (!instance->isDeleted()) live.insert(instance);
        EXPECT_EQ(live, kept) << round;
        EXPECT_EQ(target->getObjectId(), 10u);
        // "extra" is not in the source: it went, marked deleted, with its built-in variables.
        EXPECT_TRUE(extra->isDeleted());
        EXPECT_EQ(wfcopykit::builtIns(*target), 2 * builtInsPerInstance) << round;
        const TWorkflowVariable* counter = nullptr;
        for (const TWorkflowVariable* variable : target->getVariables())
            if (variable->getName() == QvUString(u"counter")) counter = variable;
        ASSERT_NE(counter, nullptr);
        EXPECT_EQ(counter->m_defaultValue, QvUString(u"5"));
    }
}

// A replace keeps the target's own variable objects: each replaced instance's built-ins in
// instance order, those of one instance from the end of the old list first, then the user-defined
// ones matched by name ignoring case and data type, with their old ids.
TEST(WorkflowReplace, KeptVariablesComeBackInInstanceOrderWithTheirIds) {
    tasktest::TaskHost host;
    auto target = wfcopykit::workflow(&host, 10, u"wf");
    auto source = wfcopykit::workflow(&host, 20, u"wf");
    for (TWorkflowVariable* variable : source->getVariables())
        if (variable->getName() == QvUString(u"counter")) variable->m_name = QvUString(u"COUNTER");
    const std::vector<TWorkflowVariable*> before(target->getVariables().begin(),
                                                 target->getVariables().end());
    std::vector<const TWorkflowVariable*> expected;
    for (const TTaskInstance* instance : target->getTaskInstances())
        for (size_t i = before.size(); i-- > 0;)
            if (before[i]->isBuiltIn() && before[i]->m_taskInstanceId == instance->getObjectId())
                expected.push_back(before[i]);
    const TWorkflowVariable* counter = before.back();
    ASSERT_FALSE(counter->isBuiltIn());
    const uint32_t counterId = counter->m_variableId;
    expected.push_back(counter);
    ASSERT_GT(expected.size(), 2u);

    std::unique_ptr<TDeepCopy> engine;
    ASSERT_TRUE(wfcopyReplace(host, *source, *target, engine));
    const std::vector<const TWorkflowVariable*> after(target->getVariables().begin(),
                                                      target->getVariables().end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(counter->m_variableId, counterId);
    EXPECT_EQ(counter->getName(), QvUString(u"COUNTER"));
}

// After a replace every variable without an id gets one above the highest the target held, in
// list order: a kept built-in that had none, the built-ins of an instance the source adds, a
// user-defined variable the source adds. Those that had an id keep it.
TEST(WorkflowReplace, VariablesWithoutAnIdAreNumberedInListOrderAboveTheHighest) {
    tasktest::TaskHost host;
    auto target = wfcopykit::workflow(&host, 10, u"wf");
    auto source = wfcopykit::workflow(&host, 20, u"wf");
    TRepTask* task = wfcopykit::task(&host, 503, u"third", 0);
    source->add(task);
    source->addBuiltInVariables(wfcopykit::instance(*source, 3, u"third", task));
    auto* limit = new TWorkflowVariable(0, QvUString(u"limit"), 0);
    limit->setDataType(4);
    source->addVariable(limit);
    source->assignVariableIds();
    TWorkflowVariable* unnumbered = nullptr;
    for (TWorkflowVariable* variable : target->getVariables())
        if (variable->isBuiltIn() && variable->m_taskInstanceId == 2) unnumbered = variable;
    ASSERT_NE(unnumbered, nullptr);
    unnumbered->m_variableId = 0;
    std::map<const TWorkflowVariable*, uint32_t> numbered;
    uint32_t highest = 0;
    for (const TWorkflowVariable* variable : target->getVariables()) {
        if (variable->m_variableId != 0) numbered[variable] = variable->m_variableId;
        highest = std::max(highest, variable->m_variableId);
    }

    std::unique_ptr<TDeepCopy> engine;
    ASSERT_TRUE(wfcopyReplace(host, *source, *target, engine));
    uint32_t next = highest;
    size_t fresh = 0, third = 0;
    bool sawUnnumbered = false, sawLimit = false;
    for (const TWorkflowVariable* variable : target->getVariables()) {
        if (auto found = numbered.find(variable); found != numbered.end()) {
            EXPECT_EQ(variable->m_variableId, found->second);
            continue;
        }
        ++fresh;
        EXPECT_EQ(variable->m_variableId, ++next) << fresh;
        EXPECT_EQ(variable->m_workflowId, target->getTaskId()) << fresh;
        sawUnnumbered = sawUnnumbered || variable == unnumbered;
        sawLimit = sawLimit || variable->getName() == QvUString(u"limit");
        if (variable->isBuiltIn() && variable->m_taskInstanceId != 1 && variable->m_taskInstanceId != 2)
            ++third;
    }
    EXPECT_TRUE(sawUnnumbered);
    EXPECT_TRUE(sawLimit);
    EXPECT_GT(third, 0u);
}

TEST(WorkflowAppend, InstancesThatExistAddNothingAndANewInstanceGetsAFreeName) {
    struct Case {
        bool newInstance;
        size_t instances;
    };
    const Case cases[] = {{false, 2}, {true, 3}};
    for (const Case& c : cases) {
        tasktest::TaskHost host;
        auto target = wfcopykit::workflow(&host, 10, u"wf");
        auto source = wfcopykit::workflow(&host, 20, u"wf");
        if (c.newInstance) {
            TRepTask* task = wfcopykit::task(&host, 503, u"third", 0);
            source->add(task);
            TTaskInstance* third = wfcopykit::instance(*source, 3, u"FIRST", task);
            source->addBuiltInVariables(third);
        }
        const size_t builtIns = wfcopykit::builtIns(*target);
        const size_t variables = target->getVariables().entries();
        Plan* plan = nullptr;
        auto engine = wfcopykit::engine(&host, plan);
        wfcopyPlanReplace(*plan, *source, *target, TDeepCopy::OptAppended);
        RefAssertScope asserts;
        ASSERT_EQ(target->appendObject(source.get(), 0, engine.get()), 1) << c.newInstance;
        EXPECT_EQ(asserts.count(), 0u) << c.newInstance;
        ASSERT_EQ(target->getTaskInstances().entries(), c.instances);
        EXPECT_EQ(target->getEvents().entries(), 2u);
        if (!c.newInstance) {
            EXPECT_EQ(wfcopykit::builtIns(*target), builtIns);
            EXPECT_EQ(target->getVariables().entries(), variables);
        } else {
            const TTaskInstance* third = target->getTaskInstances()[2];
            EXPECT_EQ(third->getObjectName(), QvUString(u"FIRST1"));
            EXPECT_NE(third->getObjectId(), 3u);
            EXPECT_GT(wfcopykit::builtIns(*target), builtIns);
            ASSERT_NE(third->getTask(), nullptr);
            EXPECT_EQ(third->getTask()->getName(), QvUString(u"FIRST1"));
        }
        // The link between the two kept instances is made anew, once, under a new condition id.
        const TTaskInstance* first = target->getTaskInstances()[0];
        ASSERT_EQ(first->getDependencies().entries(), 1u);
        const TWorkflowExpr* condition = first->getDependencies()[0]->getCondition();
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->getConditionText(), QvUString(u"$first.Status = 1"));
        EXPECT_NE(condition->getConditionId(), 0u);
        EXPECT_EQ(target->getTaskInstances()[1]->getDependencies().entries(), 1u);
    }
}

// A replace or an append whose reusable task the engine reuses from another workflow runs that
// workflow's task without taking it into the target's task set: the two go in either order.
TEST(WorkflowReplace, AReplaceOrAppendReusingATaskAnotherWorkflowHoldsRunsItWithoutTakingItOver) {
    for (bool append : {false, true}) {
        for (bool targetFirst : {true, false}) {
            SCOPED_TRACE(std::string(append ? "append, " : "replace, ") +
                         (targetFirst ? "the target goes first" : "the holder goes first"));
            RefAssertScope asserts;
            tasktest::TaskHost host;
            auto target = wfcopykit::workflow(&host, 10, u"wf");
            auto source = wfcopykit::workflow(&host, 20, u"wf");
            auto holder = wfcopykit::workflow(&host, 30, u"other");
            TRepTask* held = holder->getTasks()[0];
            ASSERT_EQ(held->isReusable(), 1);
            Plan* plan = nullptr;
            auto engine = wfcopykit::engine(&host, plan);
            wfcopyPlanReplace(*plan, *source, *target,
                              append ? TDeepCopy::OptAppended : TDeepCopy::OptReplaced, held);
            const int result = append ? target->appendObject(source.get(), 0, engine.get())
                                      : target->replaceObject(source.get(), 0, engine.get());
            ASSERT_EQ(result, 1);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
            const TTaskInstance* first = target->findInstanceById(1);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->getTask(), held);
            for (const TRepTask* task : target->getTasks()) EXPECT_NE(task, held);
            wfcopyDropInOrder(target, holder, held, targetFirst);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
    }
}

// A copy or replace whose reusable scheduler and e-mail task the engine reuses from their holder
// (the target folder's cache) runs them without taking them over: the holder frees them.
TEST(WorkflowReplace, AReusedSchedulerAndEMailTaskStayTheirHolders) {
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "copy");
        RefAssertScope asserts;
        tasktest::TaskHost host;
        auto source = wfcopykit::workflow(&host, 20, u"wf");
        auto reusableScheduler = [&host] {
            auto made = std::make_unique<TRepScheduler>();
            made->m_objectId = 31;
            made->m_reusable = 1;
            made->changeReposit(&host);
            return made;
        };
        auto reusableEmail = [&host] {
            auto made = std::make_unique<TRepTask>(QvUString(u"mail"), 32, TWorkflow::kEmailTask, 1u);
            made->changeReposit(&host);
            made->setSubjectId(wfcopykit::kFolder);
            return made;
        };
        source->m_scheduler = reusableScheduler().release();
        source->m_emailTask = reusableEmail().release();
        std::unique_ptr<TRepScheduler> heldScheduler = reusableScheduler();
        std::unique_ptr<TRepTask> heldEmail = reusableEmail();
        Plan* plan = nullptr;
        auto engine = wfcopykit::engine(&host, plan);
        std::unique_ptr<TWorkflow> target;
        if (replace) {
            target = wfcopykit::workflow(&host, 10, u"wf");
            wfcopyPlanReplace(*plan, *source, *target, TDeepCopy::OptReplaced);
        } else {
            target = std::make_unique<TWorkflow>();
            target->changeReposit(&host);
        }
        plan->decide(source->m_scheduler, TDeepCopy::OptReused, heldScheduler.get());
        plan->decide(source->m_emailTask, TDeepCopy::OptReused, heldEmail.get());
        const int result = replace ? target->replaceObject(source.get(), 0, engine.get())
                                   : target->copyObject(source.get(), 0, engine.get());
        ASSERT_EQ(result, 1);
        EXPECT_EQ(target->m_scheduler, heldScheduler.get());
        EXPECT_EQ(target->m_emailTask, heldEmail.get());
        target.reset();
        EXPECT_EQ(heldScheduler->getObjectId(), 31u);
        EXPECT_EQ(heldEmail->getName(), QvUString(u"mail"));
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

// Hands out its scheduler and tasks by id; it keeps them.
class WfcopyCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    TRepScheduler* scheduler = nullptr;
    TRepScheduler* getScheduler(unsigned id, unsigned, unsigned, int, int, int) override {
        return scheduler != nullptr && scheduler->getObjectId() == id ? scheduler : nullptr;
    }
};

// A workflow held in a folder cache runs the scheduler and e-mail task the cache holds without a
// borrowed mark (the cache lets go of them before it frees the workflow). Replaced by a source
// without them, through the engine or shallowly, it lets go of them and leaves them to the cache.
TEST(WorkflowReplace, TheCachesSchedulerAndEMailTaskStayTheCachesWhenTheSourceHasNone) {
    for (bool shallow : {false, true}) {
        SCOPED_TRACE(shallow ? "shallow" : "through the engine");
        RefAssertScope asserts;
        tasktest::TaskHost host;
        WfcopyCache cache(&host);
        auto scheduler = std::make_unique<TRepScheduler>();
        scheduler->m_objectId = 31;
        scheduler->m_reusable = 1;
        scheduler->changeReposit(&host);
        cache.scheduler = scheduler.get();
        auto email = std::make_unique<TRepTask>(QvUString(u"mail"), 32, TWorkflow::kEmailTask, 1u);
        email->changeReposit(&host);
        cache.tasks[32] = email.get();
        auto target = wfcopykit::workflow(&host, 10, u"wf");
        target->setCacheManager(&cache);
        target->m_scheduler = scheduler.get();
        target->m_schedulerId = 31;
        target->m_emailTask = email.get();
        target->m_emailTaskId = 32;
        auto source = wfcopykit::workflow(&host, 20, u"wf");
        Plan* plan = nullptr;
        auto engine = wfcopykit::engine(&host, plan);
        wfcopyPlanReplace(*plan, *source, *target, TDeepCopy::OptReplaced);
        const int result = shallow ? target->shallowReplace(source.get(), 0)
                                   : target->replaceObject(source.get(), 0, engine.get());
        ASSERT_EQ(result, 1);
        EXPECT_EQ(target->m_scheduler, nullptr);
        EXPECT_EQ(target->m_emailTask, nullptr);
        target.reset();
        EXPECT_EQ(scheduler->getObjectId(), 31u);
        EXPECT_EQ(email->getName(), QvUString(u"mail"));
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST(WorkflowShallow, AReusableSchedulerIsSharedAndAnOwnedOneCopiedInEitherOrderOfRelease) {
    for (int reusable = 0; reusable < 2; ++reusable) {
        for (int sourceFirst = 0; sourceFirst < 2; ++sourceFirst) {
            tasktest::TaskHost host;
            auto source = wfcopykit::workflow(&host, 10, u"wf");
            source->m_scheduler = new TRepScheduler;
            source->m_scheduler->m_objectId = 31;
            source->m_scheduler->m_reusable = reusable;
            source->m_emailTask = wfcopykit::task(&host, 32, u"mail", 0);
            auto target = std::make_unique<TWorkflow>();
            target->changeReposit(&host);
            ASSERT_EQ(target->shallowCopy(source.get(), 0), 1);
            EXPECT_EQ(target->m_scheduler == source->m_scheduler, reusable == 1);
            ASSERT_NE(target->m_scheduler, nullptr);
            EXPECT_EQ(target->m_scheduler->getObjectId(), 31u);
            EXPECT_EQ(target->m_emailTask, source->m_emailTask);
            EXPECT_EQ(target->getEvents().entries(), 2u);
            EXPECT_EQ(target->getVariables().entries(), source->getVariables().entries());
            EXPECT_TRUE(target->getTaskInstances().isEmpty());
            if (sourceFirst != 0) source.reset();
            target.reset();
            source.reset();
        }
    }
}

TEST(WorkflowShallow, AnAppendShellBorrowsTheSourcesInstancesAndLeavesThemWhole) {
    for (int sourceFirst = 0; sourceFirst < 2; ++sourceFirst) {
        tasktest::TaskHost host;
        auto source = wfcopykit::workflow(&host, 10, u"wf");
        source->m_emailTask = wfcopykit::task(&host, 32, u"mail", 0);
        source->setServerId(4);
        auto shell = std::make_unique<TWorkflow>();
        ASSERT_EQ(shell->shallowCopyToAppend(source.get(), 0), 1);
        EXPECT_EQ(shell->borrowsInstances(), 1);
        ASSERT_EQ(shell->getTaskInstances().entries(), 2u);
        EXPECT_EQ(shell->getTaskInstances()[0], source->getTaskInstances()[0]);
        EXPECT_EQ(shell->getTasks().entries(), 2u);
        EXPECT_EQ(shell->m_emailTask, nullptr);
        EXPECT_EQ(shell->getServerId(), 0u);
        // Leaving the shell touches neither the instance nor its links.
        TTaskInstance* second = source->getTaskInstances()[1];
        EXPECT_EQ(shell->removeInstance(second, 0), 1);
        EXPECT_EQ(shell->getTaskInstances().entries(), 1u);
        EXPECT_EQ(shell->getTasks().entries(), 1u);
        EXPECT_EQ(source->getTaskInstances().entries(), 2u);
        EXPECT_EQ(second->getDependencies().entries(), 1u);
        EXPECT_EQ(source->getTaskInstances()[0]->getDependencies().entries(), 1u);
        if (sourceFirst != 0) source.reset();
        shell.reset();
        source.reset();
    }
}

// The copy driver's append steps, with the instance named "second" left out of the copy.
class WfcopyAppendDriver : public TCopyObjects {
  public:
    using TCopyObjects::deleteObjectToAppend;
    using TCopyObjects::prepareObjectToAppend;
    using TCopyObjects::shallowCopyObject;
    int canIncludeObject(TRepositObject* object) override {
        auto* instance = dynamic_cast<TTaskInstance*>(object);
        return instance == nullptr || instance->getObjectName() != QvUString(u"second") ? 1 : 0;
    }
};

TEST(WorkflowShallow, TheCopyDriversAppendShellLeavesTheSourceWhole) {
    tasktest::TaskHost host;
    auto source = wfcopykit::workflow(&host, 10, u"wf");
    WfcopyAppendDriver driver;
    TRepositObject* shell = driver.shallowCopyObject(source.get());
    auto* workflow = dynamic_cast<TWorkflow*>(shell);
    ASSERT_NE(workflow, nullptr);
    EXPECT_EQ(workflow->getTaskInstances().entries(), 2u);
    EXPECT_EQ(driver.prepareObjectToAppend(shell), 1);
    ASSERT_EQ(workflow->getTaskInstances().entries(), 1u);
    EXPECT_EQ(workflow->getTaskInstances()[0], source->getTaskInstances()[0]);
    driver.deleteObjectToAppend(shell);
    EXPECT_EQ(shell, nullptr);
    ASSERT_EQ(source->getTaskInstances().entries(), 2u);
    EXPECT_EQ(source->getTaskInstances()[1]->getDependencies().entries(), 1u);
    EXPECT_EQ(source->getTasks().entries(), 2u);
}

TEST(WorkflowShallow, AShallowReplaceKeepsTheTargetsIdentityAndTakesTheSourcesData) {
    tasktest::TaskHost host;
    auto target = wfcopykit::workflow(&host, 10, u"wf");
    target->setVersionNumber(3, 0);
    auto source = wfcopykit::workflow(&host, 20, u"renamed");
    source->setVersionNumber(7, 0);
    source->getEvents()[0]->m_name = QvUString(u"finished");
    source->m_emailTask = wfcopykit::task(&host, 32, u"mail", 0);
    ASSERT_EQ(target->shallowReplace(source.get(), 0), 1);
    EXPECT_EQ(target->getObjectId(), 10u);
    EXPECT_EQ(target->getVersionNumber(0), 3u);
    EXPECT_EQ(target->getName(), QvUString(u"renamed"));
    EXPECT_NE(target->isModified(), 0);
    EXPECT_EQ(target->m_emailTask, source->m_emailTask);
    ASSERT_EQ(target->getEvents().entries(), 2u);
    EXPECT_EQ(target->getEvents()[0]->getName(), QvUString(u"finished"));
    // The instances are the target's own still.
    EXPECT_EQ(target->getTaskInstances().entries(), 2u);
    EXPECT_NE(target->getTaskInstances()[0], source->getTaskInstances()[0]);
    target.reset();
}

TEST(WorkflowCopy, TheServerOfACopyFollowsTheKeepFlagsAndAWorkletHasNone) {
    struct Case {
        uint32_t type;
        int keep, keepServer;
        uint32_t sourceServer, targetServer;
        uint32_t expectedServer, expectedFlags;
    };
    const Case cases[] = {
        {70, 0, 0, 4, 6, 0, 1},                                // a worklet never runs on a server
        {71, 0, 1, 4, 6, 6, TWorkflow::kRunOnServer | 1},      // the target's server stays
        {71, 1, 0, 0, 6, 0, 1},                                // kept: no server when the source has none
        {71, 0, 0, 0, 6, 6, TWorkflow::kRunOnServer | 1 | 8},  // copied: the flags follow the source's
    };
    for (const Case& c : cases) {
        tasktest::TaskHost host;
        TWorkflow source, target;
        source.setObjectType(71);
        source.setServerId(c.sourceServer);
        source.setWorkflowFlags(TWorkflow::kRunOnServer | 1 | 8);
        target.setObjectType(c.type);
        target.setServerId(c.targetServer);
        target.setWorkflowFlags(TWorkflow::kRunOnServer | 1);
        EXPECT_EQ(target.copyServerId(&source, nullptr, c.keep, c.keepServer), 1);
        EXPECT_EQ(target.getServerId(), c.expectedServer) << c.type << c.keep << c.keepServer;
        EXPECT_EQ(target.getWorkflowFlags(), c.expectedFlags) << c.type << c.keep << c.keepServer;
    }
}

}  // namespace
