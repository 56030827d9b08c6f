// Workflows built in memory for debugging, data-profiling and remote runs: names derived from the
// object run, the start task, instance and scheduler every such workflow has, the failures that
// leave only those, and links between two instances.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/platform/utils/qvdbgcfg.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfdefvar.h"
#include "reposit/workflows/workinfo.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace {

// Used both as the run's folder and as the subject id of the stored worklet and session, so a
// debug run and the objects it looks up agree on the folder.
constexpr unsigned kWftransFolder = 41;

// No two ids are equal, so a mix-up shows in the checks: a start instance that reports 904 was
// given its task's id, not its own 905.
TDebugObjectIds wftransIds() {
    TDebugObjectIds ids;
    ids.workflowId = 900;
    ids.workletInstanceId = 901;
    ids.sessionTaskId = 902;
    ids.sessionInstanceId = 903;
    ids.startTaskId = 904;
    ids.startInstanceId = 905;
    ids.schedulerId = 906;
    return ids;
}

// Both the worklet id 300 and the session id 301 are set whatever the kind; the kind decides which
// is used. The tests that need the object store it under the same id: 300 for kind 1, 301 for kind
// 2.
QvDebuggerConfig wftransConfig(int kind) {
    QvDebuggerConfig config;
    config.setConfigKind(kind);
    config.setFolderId(kWftransFolder);
    // This value ends the derived names, hence "DebugWorkFlow_X" and "DataProfile_X" in the
    // expectations.
    config.setSessParam(2, QvUString(u"X"));
    config.setWorkletId(300);
    config.setSessionId(301);
    return config;
}

// What every transient debugging or profiling workflow starts with, whatever happened next.
void wftransExpectStart(const TWorkflow& workflow, const char16_t* workflowName, const char16_t* startName) {
    // A failed ASSERT ends only this helper, not the test that called it, so a test that reads a
    // second instance asserts the instance count again itself.
    EXPECT_EQ(workflow.getName(), QvUString(workflowName));
    EXPECT_EQ(workflow.getObjectId(), 900u);
    EXPECT_EQ(workflow.getObjectType(), 71u);
    ASSERT_GE(workflow.getTaskInstances().entries(), 1u);
    const TTaskInstance* start = workflow.getTaskInstances()[0];
    EXPECT_EQ(start->getObjectName(), QvUString(startName));
    EXPECT_EQ(start->getObjectId(), 905u);
    ASSERT_NE(start->getTask(), nullptr);
    EXPECT_EQ(start->getTask()->getObjectId(), 904u);
    EXPECT_EQ(start->getTask()->isReusable(), 0);
    ASSERT_NE(workflow.m_scheduler, nullptr);
    EXPECT_EQ(workflow.m_scheduler->getName(), QvUString(u"Scheduler"));
    EXPECT_EQ(workflow.m_schedulerId, 906u);
    // The start instance's built-in variables came with it.
    bool startVariables = false;
    // One built-in variable tied to instance 905 is enough; a variable that is not built in does
    // not count, even with that instance id.
    for (const TWorkflowVariable* variable : workflow.getVariables())
        if (variable->isBuiltIn() && variable->m_taskInstanceId == 905u) startVariables = true;
    EXPECT_TRUE(startVariables);
}

// The return value tells failure from an unknown kind, but what is left in the workflow does not:
// with -1 as with 0 it holds the start task, its instance and the scheduler. A caller that gets -1
// therefore has a partly built workflow, not an empty one.
TEST(TransientWorkflow, ADebugRunThatCannotBuildItsWorkKeepsOnlyTheStart) {
    struct Case {
        int kind;
        int result;
    };
    // 2: the session cannot be fetched; 3: the transient session cannot be set up; 9: unknown.
    const Case cases[] = {{1, -1}, {2, -1}, {3, -1}, {9, 0}};
    for (const Case& c : cases) {
        tasktest::TaskHost host;
        host.setResult("fetchTask", -1);
        TWorkflow workflow;
        // Neither the configuration nor the ids carry the host, so the workflow must be given it
        // before the creation call.
        workflow.changeReposit(&host);
        QvDebuggerConfig config = wftransConfig(c.kind);
        RefAssertScope asserts;
        EXPECT_EQ(workflow.createDebugWorkflow(&config, wftransIds()), c.result) << c.kind;
        wftransExpectStart(workflow, u"DebugWorkFlow_X", u"DebugInst_StartDebugWorkFlow_X");
        EXPECT_EQ(workflow.getTaskInstances().entries(), 1u) << c.kind;
        EXPECT_EQ(workflow.getTasks().entries(), 1u) << c.kind;
        // With no second instance there is nothing to link the start to.
        EXPECT_TRUE(workflow.getTaskInstances()[0]->getDependencies().isEmpty()) << c.kind;
    }
}

// Unlike the failures above, a refusal here leaves no start instance and no scheduler, which shows
// that the check comes before the first building step.
TEST(TransientWorkflow, TheEntryCheckRefusesBeforeAnythingIsBuilt) {
    struct Case {
        int first, second, result;
    };
    // Of these pairs only a set first value with a zero second one is refused: 1 and 0 give -1, 1
    // and 1 pass, and with 0 first the 5 does not matter.
    const Case cases[] = {{1, 0, -1}, {1, 1, 0}, {0, 5, 0}};
    for (const Case& c : cases) {
        tasktest::TaskHost host;
        TWorkflow workflow;
        workflow.changeReposit(&host);
        // Kind 9 succeeds with the start alone, so the accepted cases need no stored worklet or
        // session and end with exactly one instance.
        QvDebuggerConfig config = wftransConfig(9);
        config.setEntryCheck(c.first, c.second);
        EXPECT_EQ(workflow.createDebugWorkflow(&config, wftransIds()), c.result);
        EXPECT_EQ(workflow.getTaskInstances().entries(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(workflow.m_scheduler != nullptr, c.result == 0);
    }
}

TEST(TransientWorkflow, ADebuggedWorkletRunsAfterTheStartInstance) {
    tasktest::TaskHost host;
    host.setResult("taskExists", 1);
    {
        // The inner block destroys this object before the run, so the workflow can work only from
        // what the host kept.
        TWorkflow stored(u"wl", 300);
        stored.setObjectType(70);
        stored.m_reusable = 1;
        stored.changeReposit(&host);
        stored.setSubjectId(kWftransFolder);
        ASSERT_EQ(host.storeTask(stored), 0);
        // The worklet's contents are stored apart from its task, under the same id 300; an empty
        // set is enough for the run.
        TWorkflowInfo contents;
        ASSERT_EQ(host.storeWorkflowPart(300, contents), 0);
    }
    TWorkflow workflow;
    workflow.changeReposit(&host);
    QvDebuggerConfig config = wftransConfig(1);
    ASSERT_EQ(workflow.createDebugWorkflow(&config, wftransIds()), 0);
    wftransExpectStart(workflow, u"DebugWorkFlow_X", u"DebugInst_StartDebugWorkFlow_X");
    ASSERT_EQ(workflow.getTaskInstances().entries(), 2u);
    const TTaskInstance* start = workflow.getTaskInstances()[0];
    const TTaskInstance* worklet = workflow.getTaskInstances()[1];
    EXPECT_EQ(worklet->getObjectName(), QvUString(u"DebugInst_wl"));
    EXPECT_EQ(worklet->getObjectId(), 901u);
    EXPECT_EQ(workflow.getTasks().entries(), 2u);
    // A link is held at both ends: the start and the worklet instance have one dependency each,
    // and the two are twins.
    ASSERT_EQ(start->getDependencies().entries(), 1u);
    EXPECT_EQ(start->getDependencies()[0]->getFromInstanceId(), 905u);
    EXPECT_EQ(start->getDependencies()[0]->getToInstanceId(), 901u);
    ASSERT_EQ(worklet->getDependencies().entries(), 1u);
    EXPECT_EQ(start->getDependencies()[0]->getTwin(), worklet->getDependencies()[0]);
}

TEST(TransientWorkflow, ADataProfileRunBuildsItsSessionFromTheMapping) {
    tasktest::TaskHost host;
    TWorkflow workflow;
    workflow.changeReposit(&host);
    QvDebuggerConfig config = wftransConfig(2);
    config.setMappingId(7);
    RefAssertScope asserts;
    EXPECT_EQ(workflow.createDataProfileWorkflow(&config, wftransIds()), -1);
    // The call changes the caller's configuration: kind 2 goes in and 3 comes out, so the session
    // is built from mapping 7 and stored session 301 is not used.
    EXPECT_EQ(config.getConfigKind(), 3);
    // The transient session asked for the mapping, which this host does not have.
    ASSERT_EQ(host.callCount("fetchMappingInfo"), 1);
    // The host records arguments as text. Looking at the last call also checks that nothing more
    // was asked of it once the mapping failed.
    EXPECT_EQ(host.calls()[host.calls().size() - 1].args[0], "7");
    wftransExpectStart(workflow, u"DataProfile_X", u"DataProfileInst_StartDataProfile_X");
    EXPECT_EQ(workflow.getTaskInstances().entries(), 1u);
}

TEST(TransientWorkflow, ADebuggedSessionRunsAsATransientInstanceAfterTheStart) {
    tasktest::TaskHost host;
    {
        TSessionTask stored;
        stored.m_taskId = 301;
        stored.m_taskType = 68;
        // The name that travels is the task's.
        stored.TRepTask::setName(u"s_Load");
        stored.m_reusable = 1;
        stored.changeReposit(&host);
        stored.setSubjectId(kWftransFolder);
        stored.setAttributes();
        ASSERT_EQ(host.storeTask(stored), 0);
    }
    TWorkflow workflow;
    workflow.changeReposit(&host);
    QvDebuggerConfig config = wftransConfig(2);
    ASSERT_EQ(workflow.createDebugWorkflow(&config, wftransIds()), 0);
    wftransExpectStart(workflow, u"DebugWorkFlow_X", u"DebugInst_StartDebugWorkFlow_X");
    ASSERT_EQ(workflow.getTaskInstances().entries(), 2u);
    // A plain task instance would fail this cast; a session has to run as a session instance.
    const auto* instance = dynamic_cast<const TSessionInstance*>(workflow.getTaskInstances()[1]);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getObjectName(), QvUString(u"DebugInst_s_Load"));
    EXPECT_EQ(instance->getObjectId(), 903u);
    EXPECT_EQ(instance->isFetched(), 1);
    ASSERT_NE(instance->getSession(), nullptr);
    // The session keeps its stored id 301 instead of taking 902 from the ids; only the instance
    // gets a new one, 903.
    EXPECT_EQ(instance->getSession()->getObjectId(), 301u);
    const TTaskInstance* start = workflow.getTaskInstances()[0];
    ASSERT_EQ(start->getDependencies().entries(), 1u);
    EXPECT_EQ(start->getDependencies()[0]->getToInstanceId(), 903u);
}

TEST(TransientWorkflow, ARemoteRunTakesTheInstanceOverWithoutItsOldLinks) {
    tasktest::TaskHost host;
    // The task and its instance are on the heap because the workflow takes them over and frees
    // them.
    auto* task = new TRepTask(QvUString(u"cmd"), 77, 58, 0);
    task->changeReposit(&host);
    auto* run = new TTaskInstance;
    run->setObjectId(12);
    run->setObjectType(58);
    run->setTask(task);
    run->setObjectName(QvUString(u"Y"));
    TTaskInstance elsewhere;
    elsewhere.setObjectId(13);
    // Gives the instance an old link, 12 to 13, for the takeover to remove.
    TWorkflow::createLink(run, &elsewhere);
    ASSERT_EQ(run->getDependencies().entries(), 1u);

    auto workflow = std::make_unique<TWorkflow>();
    workflow->changeReposit(&host);
    // The call sets the pointer it is given to null as it takes ownership. Passing a copy leaves
    // `run` for the checks below, valid until the workflow is destroyed.
    TTaskInstance* handed = run;
    ASSERT_EQ(workflow->createRemoteWorkflow(handed, TFakeWFId(kWftransFolder, 800, 801, 802, 803)), 0);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(workflow->getName(), QvUString(u"RemoteWorkflow_Y"));
    EXPECT_EQ(workflow->getObjectId(), 800u);
    ASSERT_EQ(workflow->getTaskInstances().entries(), 2u);
    const TTaskInstance* start = workflow->getTaskInstances()[0];
    EXPECT_EQ(start->getObjectName(), QvUString(u"RemoteInst_StartRemoteWorkflow_Y"));
    EXPECT_EQ(start->getObjectId(), 802u);
    EXPECT_EQ(workflow->getTaskInstances()[1], run);
    EXPECT_EQ(run->getWorkflow(), workflow.get());
    EXPECT_EQ(workflow->getTasks().entries(), 2u);
    EXPECT_EQ(workflow->m_schedulerId, 803u);
    // Only the new link from the start instance is left on the instance run.
    ASSERT_EQ(run->getDependencies().entries(), 1u);
    EXPECT_EQ(run->getDependencies()[0]->getFromInstanceId(), 802u);
    // The other end keeps its dependency but no longer points to the removed twin, so nothing
    // dangles there.
    EXPECT_TRUE(elsewhere.getDependencies()[0]->getTwin() == nullptr);
    workflow.reset();  // frees the instance and its task once
}

TEST(TransientWorkflow, ALinkJoinsTwoInstancesThroughOneConditionAndNeedsAFromInstance) {
    TTaskInstance from, to;
    from.setObjectId(1);
    to.setObjectId(2);
    TTaskDependency* leaving = nullptr;
    TTaskDependency* entering = nullptr;
    // Without a from instance the call does nothing: both results stay null and the to instance
    // gets no half link.
    TWorkflow::createLink(nullptr, &to, &leaving, &entering);
    EXPECT_EQ(leaving, nullptr);
    EXPECT_EQ(entering, nullptr);
    EXPECT_TRUE(to.getDependencies().isEmpty());

    TWorkflow::createLink(&from, &to, &leaving, &entering);
    ASSERT_NE(leaving, nullptr);
    ASSERT_NE(entering, nullptr);
    EXPECT_EQ(leaving->getParent(), &from);
    EXPECT_EQ(entering->getParent(), &to);
    EXPECT_EQ(leaving->getTwin(), entering);
    EXPECT_EQ(entering->getTwin(), leaving);
    ASSERT_NE(leaving->getCondition(), nullptr);
    // The same condition object, not two equal ones, so a change made through one end is seen at
    // the other.
    EXPECT_EQ(leaving->getCondition(), entering->getCondition());
    EXPECT_TRUE(leaving->getCondition()->getConditionText().isEmpty());
    EXPECT_EQ(leaving->getToInstanceId(), 2u);
}

}  // namespace
