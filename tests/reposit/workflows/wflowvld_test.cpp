// The flow checks of workflows and worklets (cycles, start tasks, schedulers, instance
// verdicts, the trial link of an editor) and the run records of task and worklet instances.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/workflows/tasktestkit.h"

namespace {

// Catalogue texts "<number>" and one " %s" per argument of the messages checked here.
void wflowvldCatalogue() {
    for (int n : {32446, 32453, 32512, 32511}) qvSetMsgText(n, QvUString::format(u"%d", n));
    // The doubled percent sign survives this first formatting as a plain %s, which the message's
    // own argument fills when it is issued. For 32451 the stored text is "32451 %s", and an
    // instance called start turns it into "32451 start".
    for (int n : {32451, 32452, 32627}) qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    for (int n : {32450, 32628, 32447, 32449, 32448}) qvSetMsgText(n, QvUString::format(u"%d %%s %%s", n));
}

// The lines of a log.
std::vector<std::string> wflowvldLines(const zostrstream& log) {
    std::vector<std::string> lines;
    std::string text = log.str().toUtf8();
    size_t start = 0;
    // Each pass cuts at the next newline and moves start just behind it, so empty lines in the
    // middle are kept. A log "a\nb\n" gives a and b with no empty third entry, because start then
    // equals the size; in "a\nb" the unfinished b is picked up after the loop.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Compares whole lines, not substrings: looking for "32512" does not match a line such as "32512
// flow". A message with arguments has to be given with them.
bool wflowvldHas(const zostrstream& log, const std::string& line) {
    for (const std::string& l : wflowvldLines(log))
        if (l == line) return true;
    return false;
}

// A workflow (or worklet) of the reference host whose instances run tasks it keeps.
class WflowvldFlow {
  public:
    // The object type selects the kind under test: 71 makes the flow a workflow, 70 a worklet.
    explicit WflowvldFlow(uint32_t type) : workflow(u"flow", 9) {
        workflow.setObjectType(type);
        workflow.changeReposit(&host);
        workflow.setFetched(1);
    }
    // A new instance of the kind with id and name, running a new task of taskClass.
    template <class Instance>
    Instance* add(uint32_t id, const char16_t* name, unsigned short taskClass) {
        // The unique_ptr holds the task until its name and ids are set; release() then hands it to
        // place(), which adds it to the workflow. EXPECT_EQ does not stop the test, so a failed id
        // assignment is reported and the instance is still built.
        std::unique_ptr<TRepTask> task = tasktest::makeTask(taskClass, &host);
        task->setName(QvUString(name));
        EXPECT_EQ(task->assignIds(nullptr), 0);
        return place<Instance>(id, name, task.release());
    }
    // A new instance of the kind running kept, which the workflow takes over.
    template <class Instance>
    Instance* place(uint32_t id, const char16_t* name, TRepTask* kept) {
        workflow.add(kept);
        auto* instance = new Instance;
        instance->changeReposit(&host);
        instance->setObjectId(id);
        instance->setObjectName(QvUString(name));
        instance->setTask(kept);
        instance->setWorkflow(&workflow);
        workflow.add(instance);
        return instance;
    }
    // One link is two objects with the same from and to ids, one given to each end and paired with
    // each other; the condition sits on the outgoing half alone. The ids are read here, so both
    // instances must have theirs set beforehand. The helper itself makes no check on the direction
    // or on loops, which lets the tests build rings and links into a start task.
    static void link(TTaskInstance& from, TTaskInstance& to) {
        auto* out = new TTaskDependency(from.getObjectId(), to.getObjectId(), &from);
        auto* in = new TTaskDependency(from.getObjectId(), to.getObjectId(), &to);
        out->setCondition(new TWorkflowExpr(QvUString()));
        out->pairWith(in);
        from.addDependency(out);
        to.addDependency(in);
    }

    // The host is declared before the workflow so that it is built first and destroyed last: the
    // workflow and its instances hold a pointer to it.
    tasktest::TaskHost host;
    TWorkflow workflow;
};

TEST(WorkflowFlow, ACycleFailsTheFlowWithTheKindsTypeString) {
    wflowvldCatalogue();
    struct Case {
        uint32_t type;
        const char* typeString;
    };
    for (const Case& c : {Case{71, "Workflow"}, Case{70, "Worklet"}}) {
        SCOPED_TRACE(c.typeString);
        WflowvldFlow flow(c.type);
        auto* start = flow.add<TStartWorkflowInstance>(1, u"start", CLASSID_TStartWorkflowTask);
        auto* a = flow.add<TCommandInstance>(2, u"a", CLASSID_TCommandTask);
        auto* b = flow.add<TCommandInstance>(3, u"b", CLASSID_TCommandTask);
        WflowvldFlow::link(*start, *a);
        WflowvldFlow::link(*a, *b);
        zostrstream sound;
        // flowCheck answers 1 for a sound flow and 0 for a failed one, whereas doesCycleExist
        // answers 1 when there is a cycle. The two results therefore read in opposite directions.
        EXPECT_EQ(flow.workflow.flowCheck(&sound, 0), 1);
        EXPECT_TRUE(wflowvldHas(sound, "32453"));
        EXPECT_EQ(flow.workflow.getTypeString(0).toUtf8(), c.type == 71 ? "workflow" : "worklet");

        // Closes the ring a -> b -> a on a flow that has already passed a check, so the second
        // check must take in a link added since the first. The exact list of lines also shows that
        // 32453, logged for the sound flow, is missing now.
        WflowvldFlow::link(*b, *a);
        zostrstream log;
        EXPECT_EQ(flow.workflow.flowCheck(&log, 0), 0);
        EXPECT_EQ(wflowvldLines(log),
                  (std::vector<std::string>{std::string("32450 ") + c.typeString + " flow", "32446",
                                            std::string("32628 ") + c.typeString + " flow"}));
        EXPECT_EQ(flow.workflow.doesCycleExist(nullptr, 1), 1);
    }
}

TEST(WorkflowFlow, LinksMustSuitTheirTasksAndAStartNeedsAnOutputUnlessQuiet) {
    wflowvldCatalogue();
    WflowvldFlow flow(71);
    auto* start = flow.add<TStartWorkflowInstance>(1, u"start", CLASSID_TStartWorkflowTask);
    auto* stop = flow.add<TStopWorkflowInstance>(2, u"stop", CLASSID_TStopWorkflowTask);
    auto* cmd = flow.add<TCommandInstance>(3, u"cmd", CLASSID_TCommandTask);
    zostrstream lonely;
    EXPECT_EQ(flow.workflow.flowCheck(&lonely, 0), 0);
    EXPECT_TRUE(wflowvldHas(lonely, "32627 start"));
    zostrstream quiet;
    // With 1 as second argument the missing output of start no longer counts. That flag does not
    // silence everything: further down, the same call on wrongly directed links still fails and
    // writes their messages, though without 32627 for start, which still has no output.
    EXPECT_EQ(flow.workflow.flowCheck(&quiet, 1), 1);
    EXPECT_EQ(quiet.str().toUtf8(), "") << "a quiet check that passes writes nothing";

    // Into the start and out of the stop: each end is reported by name.
    WflowvldFlow::link(*cmd, *start);
    WflowvldFlow::link(*stop, *cmd);
    zostrstream log;
    EXPECT_EQ(flow.workflow.flowCheck(&log, 1), 0);
    EXPECT_EQ(wflowvldLines(log),
              (std::vector<std::string>{"32451 start", "32452 stop", "32628 Workflow flow"}));
    EXPECT_EQ(flow.workflow.flowCheck(nullptr, 0), 0) << "silent checks give the same verdict";
}

TEST(WorkflowFlow, ATrialLinkLeavesTheGraphAndTheLinksAsTheyWere) {
    WflowvldFlow flow(71);
    auto* start = flow.add<TStartWorkflowInstance>(1, u"start", CLASSID_TStartWorkflowTask);
    auto* a = flow.add<TCommandInstance>(2, u"a", CLASSID_TCommandTask);
    auto* b = flow.add<TCommandInstance>(3, u"b", CLASSID_TCommandTask);
    WflowvldFlow::link(*start, *a);
    WflowvldFlow::link(*a, *b);
    // The arguments are from and to. With a -> b in place, a trial b -> a closes a ring, and the
    // edge tried out has to be taken from the graph again.
    EXPECT_EQ(flow.workflow.doesLinkFormACycle(b, a), 1);
    EXPECT_EQ(flow.workflow.getGraph().doesLinkExist(b, a), 0) << "the trial edge is gone";
    EXPECT_EQ(flow.workflow.getGraph().doesLinkExist(a, b), 1);
    // Here the link tried out already exists. Undoing the trial must not remove the edge that was
    // there before, or the graph would lose a -> b while both instances still hold the link.
    EXPECT_EQ(flow.workflow.doesLinkFormACycle(a, b), 0);
    EXPECT_EQ(flow.workflow.getGraph().doesLinkExist(a, b), 1) << "an existing link keeps its edge";
    EXPECT_EQ(flow.workflow.doesLinkExist(a, b), 1);
    EXPECT_EQ(flow.workflow.doesLinkExist(b, a), 0);
    // a holds two halves, the incoming one from start and the outgoing one to b; b holds just its
    // incoming half. A trial that left a dependency behind would raise these counts.
    EXPECT_EQ(a->getDependencies().entries(), 2u);
    EXPECT_EQ(b->getDependencies().entries(), 1u);
}

TEST(WorkflowFlow, ASecondRingBehindARootIsACycle) {
    // C leads into a ring of A and B; a ring no root reaches is a cycle too.
    for (bool withRoot : {true, false}) {
        SCOPED_TRACE(withRoot);
        WflowvldFlow flow(70);
        auto* a = flow.add<TCommandInstance>(1, u"a", CLASSID_TCommandTask);
        auto* b = flow.add<TCommandInstance>(2, u"b", CLASSID_TCommandTask);
        WflowvldFlow::link(*a, *b);
        WflowvldFlow::link(*b, *a);
        // Without c, a and b each have a predecessor, so a search that begins just at instances
        // without one would have nowhere to start and would miss the ring. With c -> a, the ring
        // is reached from a root.
        if (withRoot) WflowvldFlow::link(*flow.add<TCommandInstance>(3, u"c", CLASSID_TCommandTask), *a);
        EXPECT_EQ(flow.workflow.doesCycleExist(nullptr, 1), 1);
    }
}

TEST(WorkflowFlow, SchedulersAndStartCountsDecideTheWorkflowVerdict) {
    wflowvldCatalogue();
    struct Case {
        const char* what;
        uint32_t type;
        bool scheduler;
        int starts;
        int valid;
        const char* message;  // expected in the log, or null
        const char* absent;   // expected not to be in the log, or null
    };
    const Case cases[] = {
        {"workflow with a scheduler and one start", 71, true, 1, 1, nullptr, "32512"},
        {"workflow without a scheduler", 71, false, 1, 0, "32512", nullptr},
        {"worklet without a scheduler", 70, false, 1, 1, nullptr, "32512"},
        {"two starts", 71, true, 2, 0, "32511", nullptr},
        {"a worklet with no start", 70, false, 0, 0, "32511", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WflowvldFlow flow(c.type);
        if (c.scheduler) flow.workflow.m_scheduler = new TRepScheduler;
        // The command takes id 10 to stay clear of the start tasks, which get 1 and 2 from the
        // loop. Each start is linked to the command, since a start without an output is a fault of
        // its own and would blur what the case is about.
        auto* cmd = flow.add<TCommandInstance>(10, u"cmd", CLASSID_TCommandTask);
        for (int i = 0; i < c.starts; ++i)
            WflowvldFlow::link(
                *flow.add<TStartWorkflowInstance>(static_cast<uint32_t>(i + 1), i == 0 ? u"start" : u"start2",
                                                  CLASSID_TStartWorkflowTask),
                *cmd);
        zostrstream log;
        EXPECT_EQ(flow.workflow.validateWorkflow(&log), c.valid) << log.str().toUtf8();
        // Read after validateWorkflow, isValid() has to give the same verdict as the call just
        // made.
        EXPECT_EQ(flow.workflow.isValid(), c.valid);
        if (c.message != nullptr) EXPECT_TRUE(wflowvldHas(log, c.message)) << log.str().toUtf8();
        if (c.absent != nullptr) EXPECT_FALSE(wflowvldHas(log, c.absent)) << log.str().toUtf8();
    }
}

// A session instance whose own check always fails.
class WflowvldFailingSession : public TTaskInstance {
  public:
    WflowvldFailingSession() { m_objectType = 68; }
    // For validateObj a result of 1 means failure, the reverse of validateTaskInstances, where 1
    // is the good verdict. The override writes nothing to the log, so the lines the test reads
    // come from its callers.
    int validateObj(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, int) override { return 1; }
};

// Any other instance whose own check always fails.
class WflowvldFailingCommand : public TCommandInstance {
  public:
    int validateObj(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, int) override { return 1; }
};

TEST(WorkflowFlow, AFailingSessionIsReportedButLeavesTheInstancesVerdict) {
    wflowvldCatalogue();
    {
        WflowvldFlow flow(71);
        flow.place<WflowvldFailingSession>(1, u"s", new TRepTask(QvUString(u"s"), 50, 68, 1));
        zostrstream log;
        // The verdict and the closing message differ here: the log ends with 32449, as it does for
        // the failing command below, yet the result stays 1 because the failing instance is a
        // session. A caller that looks at the result alone would not notice the failed session.
        EXPECT_EQ(flow.workflow.validateTaskInstances(&log), 1);
        EXPECT_EQ(wflowvldLines(log).back(), "32449 Workflow flow");
    }
    {
        WflowvldFlow flow(71);
        flow.add<WflowvldFailingCommand>(1, u"c", CLASSID_TCommandTask);
        zostrstream log;
        EXPECT_EQ(flow.workflow.validateTaskInstances(&log), 0);
        EXPECT_EQ(wflowvldLines(log).back(), "32449 Workflow flow");
    }
    {
        WflowvldFlow flow(71);
        flow.add<TCommandInstance>(1, u"c", CLASSID_TCommandTask);
        zostrstream log;
        EXPECT_EQ(flow.workflow.validateTaskInstances(&log), 1);
        EXPECT_EQ(wflowvldLines(log),
                  (std::vector<std::string>{"32447 Workflow flow", "32448 Workflow flow"}));
    }
}

// ---- run records ----

size_t wflowvldCount(const tasktest::TaskHost& host, const std::string& name) {
    size_t n = 0;
    for (const RefCall& call : host.calls()) n += call.name == name ? 1 : 0;
    return n;
}

// A workflow whose run is logged, with a start, a worklet instance and a command instance.
class WflowvldRun : public WflowvldFlow {
  public:
    WflowvldRun() : WflowvldFlow(71) {
        start = add<TStartWorkflowInstance>(1, u"start", CLASSID_TStartWorkflowTask);
        cmd = add<TCommandInstance>(3, u"cmd", CLASSID_TCommandTask);
        // The worklet is itself a TWorkflow of type 70, added as a task with id 20 and run by
        // instance 2. Keeping the two ids apart lets the tests tell taskId from taskInstanceId in
        // a run context. No links are made between the instances; the tests pass the predecessors
        // to logStart directly.
        auto* worklet = new TWorkflow(u"wk", 20);
        worklet->setObjectType(70);
        worklet->changeReposit(&host);
        workflow.add(worklet);
        wk = new TWorkletInstance;
        wk->changeReposit(&host);
        wk->setObjectId(2);
        wk->setObjectName(QvUString(u"wk"));
        wk->setTask(worklet);
        wk->setWorkflow(&workflow);
        workflow.add(wk);
    }
    // Has to succeed before an instance can log a start: without a workflow run, logStart of an
    // instance returns -1.
    int startWorkflow() {
        return workflow.logStart(3, 1, QvUString(u"srv"), QvUString(u"wf.log"), QvUString(u"me"), when, 6, 0,
                                 QvUString());
    }

    QvDate when;
    TStartWorkflowInstance* start = nullptr;
    TCommandInstance* cmd = nullptr;
    TWorkletInstance* wk = nullptr;
};

TEST(TaskInstanceRunLog, AWorkletRunIsStoredOnceWithItsOwnRunIdAndItsTasksJoinIt) {
    WflowvldRun run;
    ASSERT_EQ(run.startWorkflow(), 0);
    const uint32_t workflowRunId = run.workflow.workflowRunLog()->getWorkflowRunId();

    TTaskRunContext top;
    ASSERT_EQ(run.start->logStart(nullptr, nullptr, run.when, top, 1, 1, 0, QvUString()), 0);
    EXPECT_EQ(top.workletRunId, 0u);
    EXPECT_EQ(top.workflowRunId, workflowRunId);
    EXPECT_EQ(top.isValid(), 1);
    EXPECT_EQ(run.workflow.workflowRunLog()->getWflowDepRunLogList()->entries(), 0u)
        << "no predecessors, no link";

    TTaskRunContext worklet;
    unsigned runId = 0;
    EXPECT_EQ(run.wk->getRunId(runId), -1);
    // The 1 is an initial capacity, not a length, so the vector is empty until the append.
    RWTValOrderedVector<TTaskInstance*> fromStart(1);
    fromStart.append(run.start);
    ASSERT_EQ(run.wk->logStart(nullptr, &fromStart, run.when, worklet, 1, 2, 5, QvUString(u"node")), 0);
    EXPECT_EQ(wflowvldCount(run.host, "logWorkletStart"), 1u);
    EXPECT_EQ(wflowvldCount(run.host, "logTaskStart"), 1u) << "only the start went through the task insert";
    ASSERT_EQ(run.wk->getRunId(runId), 0);
    EXPECT_NE(runId, 0u);
    EXPECT_NE(runId, workflowRunId);
    // ownWorkletRunId is the run this instance opens, workletRunId the run it sits in. The worklet
    // stands directly in the workflow, so the second is 0; for the command inside it below, the
    // values are the other way round.
    EXPECT_EQ(worklet.ownWorkletRunId, runId);
    EXPECT_EQ(worklet.workletRunId, 0u);
    EXPECT_EQ(worklet.taskId, 20u);
    EXPECT_EQ(worklet.taskInstanceId, 2u);
    auto* workletRecord = dynamic_cast<TRepWorkletRunLog*>(run.wk->getRunLog());
    ASSERT_NE(workletRecord, nullptr);
    EXPECT_EQ(workletRecord->getChildRunId(), runId);
    EXPECT_EQ(workletRecord->getServerName().toUtf8(), "node");
    // The worklet was started without a parent, so its link 1 -> 2 is kept on the workflow's run
    // record. The command's link, started under the worklet, goes to the worklet's record, and
    // this list stays at one entry.
    const auto* links = run.workflow.workflowRunLog()->getWflowDepRunLogList();
    ASSERT_EQ(links->entries(), 1u);
    EXPECT_EQ((*links)[0]->getFromTaskInstId(), 1u);
    EXPECT_EQ((*links)[0]->getToTaskInstId(), 2u);

    // A task inside the worklet's run takes its run id; its link goes to the worklet's record.
    TTaskRunContext inner;
    RWTValOrderedVector<TTaskInstance*> fromWorklet(1);
    fromWorklet.append(run.wk);
    ASSERT_EQ(run.cmd->logStart(run.wk, &fromWorklet, run.when, inner, 1, 1, 0, QvUString()), 0);
    EXPECT_EQ(inner.workletRunId, runId);
    EXPECT_EQ(inner.ownWorkletRunId, 0u);
    auto* record = dynamic_cast<TRepTaskInstRunLog*>(run.cmd->getRunLog());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getWorkletRunId(), runId);
    EXPECT_EQ(record->getTaskType(), 58u);
    EXPECT_EQ(record->getWorkflowRunId(), workflowRunId);
    ASSERT_EQ(workletRecord->getWflowDepRunLogList()->entries(), 1u);
    EXPECT_EQ((*workletRecord->getWflowDepRunLogList())[0]->getWorkletRunId(), runId);
    EXPECT_EQ(links->entries(), 1u);

    // Ends go to the store that matches each record.
    run.host.setResult("logWorkletEnd", 7);
    EXPECT_EQ(run.wk->logEnd(4, 9, QvUString(u"boom"), run.when), 7);
    EXPECT_EQ(workletRecord->getRunErrorCode(), 9u);
    EXPECT_EQ(workletRecord->getRunErrorMsg().toUtf8(), "boom");
    EXPECT_EQ(run.cmd->logEnd(4, 0, QvUString(), run.when), 0);
    EXPECT_EQ(wflowvldCount(run.host, "logTaskEnd"), 1u);
    EXPECT_EQ(wflowvldCount(run.host, "logWorkletEnd"), 1u);
}

TEST(TaskInstanceRunLog, StartsWithoutAParentOrRefusedLeaveNoRecord) {
    WflowvldRun run;
    TTaskRunContext context;
    EXPECT_EQ(run.cmd->logStart(nullptr, nullptr, run.when, context, 1, 1, 0, QvUString()), -1)
        << "no workflow run";
    // With no record from a start, logEnd gives -1 without calling the host, as the count of 0
    // shows.
    EXPECT_EQ(run.cmd->logEnd(1, 0, QvUString(), run.when), -1);
    EXPECT_EQ(wflowvldCount(run.host, "logTaskEnd"), 0u);
    ASSERT_EQ(run.startWorkflow(), 0);
    EXPECT_EQ(run.cmd->logStart(run.wk, nullptr, run.when, context, 1, 1, 0, QvUString()), -1)
        << "a parent worklet that runs nothing";

    // A refused insert must leave no record behind, otherwise a later logEnd would find a run that
    // was not stored.
    run.host.setResult("logTaskStart", 1);
    EXPECT_EQ(run.cmd->logStart(nullptr, nullptr, run.when, context, 1, 1, 0, QvUString()), -1);
    EXPECT_EQ(run.cmd->getRunLog(), nullptr);
    run.host.setResult("logTaskStart", 0);

    // No run id for the worklet's own run: nothing is stored and nothing kept.
    run.host.setResult("getNextSequence", 1);
    EXPECT_EQ(run.wk->logStart(nullptr, nullptr, run.when, context, 1, 1, 0, QvUString()), -1);
    EXPECT_EQ(run.wk->getRunLog(), nullptr);
    EXPECT_EQ(wflowvldCount(run.host, "logWorkletStart"), 0u);
    run.host.setResult("getNextSequence", 0);
    run.host.setResult("logWorkletStart", 3);
    EXPECT_EQ(run.wk->logStart(nullptr, nullptr, run.when, context, 1, 1, 0, QvUString()), -1);
    unsigned runId = 0;
    EXPECT_EQ(run.wk->getRunId(runId), -1);
}

TEST(TaskInstanceRunLog, ASecondStartReplacesTheRecord) {
    WflowvldRun run;
    ASSERT_EQ(run.startWorkflow(), 0);
    TTaskRunContext context;
    ASSERT_EQ(run.cmd->logStart(nullptr, nullptr, run.when, context, 1, 1, 0, QvUString()), 0);
    ASSERT_EQ(run.cmd->logStart(nullptr, nullptr, run.when, context, 2, 1, 0, QvUString()), 0);
    // Status 2 comes from the second start, so getRunLog() hands out the newer record. Both starts
    // reached the store, hence the count of 2.
    EXPECT_EQ(run.cmd->getRunLog()->getRunStatusCode(), 2u);
    EXPECT_EQ(wflowvldCount(run.host, "logTaskStart"), 2u);
    TTaskRunContext copy = context;
    EXPECT_EQ(copy.taskInstanceId, 3u);
    copy.reset();
    EXPECT_EQ(copy.isValid(), 0);
}

}  // namespace

// The graph of a long chain of links finds both ends of each link in one table of the instances:
// the instances the look-ups by id visit grow with the chain, not with its square.
TEST(WorkflowFlow, TheGraphFindsTheEndsOfItsLinksInOneTable) {
    auto visits = [](uint32_t n) {
        WflowvldFlow flow(71);
        TTaskInstance* previous = flow.add<TStartWorkflowInstance>(1, u"start", CLASSID_TStartWorkflowTask);
        for (uint32_t id = 2; id <= n; ++id) {
            const QvUString name = QvUString::format(u"c%u", id);
            TTaskInstance* next = flow.add<TCommandInstance>(id, name.c_str(), CLASSID_TCommandTask);
            WflowvldFlow::link(*previous, *next);
            previous = next;
        }
        // The counter is static and shared by all workflows, so the difference is taken around the
        // two queries alone. Visits made while the chain was being built, or by an earlier flow,
        // are left out.
        const uint64_t before = TWorkflow::instancesVisited();
        EXPECT_EQ(flow.workflow.doesCycleExist(nullptr, 1), 0);
        // After the loop previous is the last instance, with id n, so this asks for the final link
        // of the chain, n-1 -> n.
        EXPECT_EQ(flow.workflow.doesLinkExist(flow.workflow.findInstanceById(n - 1), previous), 1);
        return TWorkflow::instancesVisited() - before;
    };
    const uint64_t small = visits(100);
    const uint64_t large = visits(1000);
    // Two graphs built and one look-up each: a few visits per instance.
    EXPECT_LE(large, 4 * 1000u + 1000u);
    // The chain is ten times longer, so linear work grows about tenfold and stays within the
    // factor 12, while quadratic work would grow about a hundredfold. Scanning for both ends of
    // 999 links at some 500 instances each would come to about a million visits, far above the
    // 5000 allowed.
    EXPECT_LE(large, 12 * small);
}
