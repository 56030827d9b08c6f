// The workflow model: instance look-ups, unique instance names, ids, the run log, removing an
// instance with its links, variables and task, and the archive form with its tag order, the tasks
// written without referenced objects, a round trip and hostile bytes.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// Builds an instance and adds it to the workflow, which then holds it. The returned pointer is
// only for the test to look through, until removeInstance is called without destroying. The task
// may be null.
TTaskInstance* wfmodelInstance(TWorkflow& workflow, uint32_t id, uint32_t type, const QvUString& name,
                               TRepTask* task = nullptr) {
    auto* instance = new TTaskInstance;
    instance->setObjectId(id);
    instance->setObjectType(type);
    instance->setObjectName(name);
    instance->setTask(task);
    instance->setWorkflow(&workflow);
    EXPECT_EQ(workflow.add(instance), 1);
    return instance;
}

// A caller has two outcomes to tell apart: a null list when the workflow has no instances, and an
// empty list when it has some but none of the wanted type.
TEST(WorkflowModel, InstanceListsAreNullWithoutInstancesAndEmptyWithoutMatches) {
    TWorkflow workflow(u"wf", 9);
    EXPECT_EQ(workflow.getAllInstances(68), nullptr);
    EXPECT_EQ(workflow.getAllInstanceIds(68), nullptr);
    TTaskInstance* start = wfmodelInstance(workflow, 1, 62, QvUString(u"Start"));
    // The same pointer is refused the second time with 0, and the list stays at one entry.
    EXPECT_EQ(workflow.add(start), 0);
    EXPECT_EQ(workflow.getTaskInstances().entries(), 1u);
    auto none = workflow.getAllInstances(68);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isEmpty());
    auto starts = workflow.getAllInstances(62);
    ASSERT_NE(starts, nullptr);
    ASSERT_EQ(starts->entries(), 1u);
    EXPECT_EQ((*starts)[0], start);
    // Names match without regard to case. A type of 0 lets an instance of type 62 be found, while
    // asking for type 68 finds nothing under the same name.
    EXPECT_EQ(workflow.findInstanceByName(QvUString(u"START"), 0, 1), start);
    EXPECT_EQ(workflow.findInstanceByName(QvUString(u"START"), 68, 0), nullptr);
    EXPECT_EQ(workflow.getTaskInstanceId(QvUString(u"start")), 1u);
    // Marking an instance deleted hides it from the look-up of an id by name, which then answers
    // 0, but it stays in the list and is still found by its id.
    start->setDeleted(1);
    EXPECT_EQ(workflow.getTaskInstanceId(QvUString(u"start")), 0u);
    EXPECT_EQ(workflow.findInstanceById(1), start);
    EXPECT_EQ(workflow.isWorkflow(), 1);
    EXPECT_EQ(workflow.getObjectTypeName().toUtf8(), "Workflow");
    workflow.setObjectType(TWorkflow::kWorklet);
    EXPECT_EQ(workflow.isWorklet(), 1);
    EXPECT_EQ(workflow.getObjectTypeName().toUtf8(), "Worklet");
}

// A name is taken regardless of case, so NOTIFY blocks Notify. The number then counts up from 1
// until a free name is found: Notify1, and once that is taken, Notify2.
TEST(WorkflowModel, UniqueInstanceNamesCountUpAndCutTheBaseBelowEightyCharacters) {
    TWorkflow workflow(u"wf", 9);
    EXPECT_EQ(workflow.getUniqueInstanceName(QvUString(u"Notify")).toUtf8(), "Notify");
    wfmodelInstance(workflow, 1, 65, QvUString(u"NOTIFY"));
    EXPECT_EQ(workflow.getUniqueInstanceName(QvUString(u"Notify")).toUtf8(), "Notify1");
    wfmodelInstance(workflow, 2, 65, QvUString(u"Notify1"));
    EXPECT_EQ(workflow.getUniqueInstanceName(QvUString(u"Notify")).toUtf8(), "Notify2");

    // A digit added to these 79 characters would make 80, so the base loses its last character
    // first: 78 letters and the digit give 79 again.
    const std::string base(79, 'a');
    wfmodelInstance(workflow, 3, 65, QvUString(base.c_str()));
    const std::string cut = workflow.getUniqueInstanceName(QvUString(base.c_str())).toUtf8();
    EXPECT_EQ(cut, std::string(78, 'a') + "1");
    // With the cut name taken as well, the number goes up while the base stays cut at 78 letters.
    wfmodelInstance(workflow, 4, 65, QvUString(cut.c_str()));
    EXPECT_EQ(workflow.getUniqueInstanceName(QvUString(base.c_str())).toUtf8(), std::string(78, 'a') + "2");
    // A free name stays as it is, however long.
    const std::string free(85, 'b');
    EXPECT_EQ(workflow.getUniqueInstanceName(QvUString(free.c_str())).toUtf8(), free);
    // Another list is searched instead of the workflow's own.
    TWorkflow::InstanceList other;
    // The list passed in is empty, so Notify is free there although the workflow itself holds
    // NOTIFY and Notify1.
    EXPECT_EQ(workflow.getUniqueInstanceName(QvUString(u"Notify"), &other).toUtf8(), "Notify");
}

TEST(WorkflowModel, TheLogFileIsNamedAfterTheWorkflowWhenThereIsATree) {
    // The host flag says whether the workflow is given a repository, and asserts is the number of
    // misuse reports expected. A null value means that no attribute may change.
    struct Case {
        const char* label;
        bool host, tree, logAttribute;
        const char* value;
        size_t asserts;
    };
    const Case cases[] = {
        {"a tree with the log-file attribute", true, true, true, "daily_load.log", 0},
        {"no tree, nothing to name", true, false, true, nullptr, 0},
        {"a tree without the attribute", true, true, false, nullptr, 1},
        {"a type the repository does not know", false, true, true, "daily_load.log", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tasktest::TaskHost host;
        TWorkflow workflow(u"daily_load", 9);
        // Without this call the workflow has no repository to ask about its type. That costs one
        // report, yet the log file is still named.
        if (c.host) workflow.changeReposit(&host);
        TRepObjectAttr* tree = nullptr;
        if (c.tree) {
            tree = tasktest::attributeTree(TWorkflow::kWorkflow);
            // The log-file attribute becomes one the workflow does not name.
            if (!c.logAttribute) tree->getNext()->setAttrId(6);
            // The test keeps its own pointer to the tree and walks it after the call, so the
            // values must be filled into these very nodes.
            workflow.setAttributeRoot(tree);
        }
        // Opened after the setup, so that only reports made by setupDefaultLogfileName are
        // counted.
        RefAssertScope asserts;
        workflow.setupDefaultLogfileName();
        EXPECT_EQ(asserts.count(), c.asserts);
        // Having no tree is an accepted state: nothing is reported and no tree is created for the
        // sake of the name.
        if (tree == nullptr) {
            EXPECT_EQ(workflow.getAttributeRoot(), nullptr);
            continue;
        }
        // Only the log-file attribute changes.
        for (TRepObjectAttr* node = tree; node != nullptr; node = node->getNext()) {
            SCOPED_TRACE(node->getAttrId());
            // Attribute 2 is the log file's. Where it was renumbered to 6, no node qualifies and
            // all of them must still read "0".
            const bool named = node->getAttrId() == 2 && c.value != nullptr;
            EXPECT_EQ(node->getAttrValue().toUtf8(), named ? std::string(c.value) : std::string("0"));
        }
    }
}

// Answers workflow and worklet look-ups by name from two tables.
class WfmodelNameCache : public tasktest::TaskCache {
  public:
    using tasktest::TaskCache::TaskCache;
    int getWorkflowId(const QvUString& name, unsigned& id, unsigned& version, unsigned&,
                      QvUString* outName) override {
        return answer(workflows, name, id, version, outName);
    }
    int getWorkletId(const QvUString& name, unsigned& id, unsigned& version, unsigned&,
                     QvUString* outName) override {
        return answer(worklets, name, id, version, outName);
    }
    using tasktest::TaskCache::getWorkflowId;
    using tasktest::TaskCache::getWorkletId;
    // Kept apart so that the same name can have a different id in each, which shows the table that
    // was asked.
    std::map<std::string, unsigned> workflows, worklets;
    // Returned by both look-ups whether or not the name was found, so a test can make a look-up
    // fail that has an id to give.
    int status = 0;

  private:
    // An unknown name is not a failure: it gives id 0 and version 0 with the usual status. A known
    // name fills in the id even when status is a failure: "load" with -1 still sets id 11, so a
    // caller has to check the status before using the id.
    int answer(const std::map<std::string, unsigned>& table, const QvUString& name, unsigned& id,
               unsigned& version, QvUString* outName) {
        auto found = table.find(name.toUtf8());
        id = found == table.end() ? 0 : found->second;
        version = id != 0 ? 1 : 0;
        if (outName != nullptr && id != 0) *outName = name;
        return status;
    }
};

// The name "load" is 11 among workflows and 22 among worklets, so the id that comes back tells
// which look-up the workflow's type led to.
TEST(WorkflowModel, NamesAreLookedUpAmongWorkflowsOrWorkletsAsTheKindSays) {
    struct Case {
        const char* label;
        uint32_t kind;
        const char16_t* name;
        int status;
        uint32_t id;
    };
    const Case cases[] = {
        {"a workflow finds a workflow", TWorkflow::kWorkflow, u"load", 0, 11},
        {"a worklet finds a worklet of the same name", TWorkflow::kWorklet, u"load", 0, 22},
        {"a workflow does not find a worklet", TWorkflow::kWorkflow, u"only_worklet", 0, 0},
        {"a failed look-up gives no id", TWorkflow::kWorkflow, u"load", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tasktest::TaskHost host;
        WfmodelNameCache cache(&host);
        cache.workflows = {{"load", 11}};
        cache.worklets = {{"load", 22}, {"only_worklet", 23}};
        cache.status = c.status;
        TWorkflow workflow(u"wf", 9);
        workflow.setObjectType(c.kind);
        RefAssertScope asserts;
        EXPECT_EQ(workflow.getTaskId(QvUString(c.name), &cache), c.id);
        // The task's own look-up goes the same way.
        uint32_t id = 0, version = 0, extra = 0;
        // Called through the base class, to reach the look-up as code that knows only a task
        // would. The workflow's type must still decide which table answers.
        TRepTask& task = workflow;
        EXPECT_EQ(task.getTaskId(QvUString(c.name), &cache, id, version, extra, nullptr), c.status);
        // After a failed look-up the id is not compared with anything, since the cache fills it in
        // regardless. Only the status counts there.
        EXPECT_EQ(id, c.status == 0 ? c.id : id);
        EXPECT_EQ(asserts.count(), 0u);
    }
    // Without a cache there is nothing to search: the answer is 0, as for an unknown name, but it
    // comes with one misuse report.
    TWorkflow workflow(u"wf", 9);
    RefAssertScope asserts;
    EXPECT_EQ(workflow.getTaskId(QvUString(u"load"), nullptr), 0u);
    EXPECT_EQ(asserts.count(), 1u);
}

// An object that has an id already is left wholly alone. The variable with id 5 even keeps its
// foreign workflow id 3, while the new one takes both an id and this workflow's id 9.
TEST(WorkflowModel, IdsGoToNewVariablesConditionsAndEventsOnly) {
    tasktest::TaskHost host;
    TWorkflow workflow(u"wf", 9);
    workflow.changeReposit(&host);
    auto* kept = new TWorkflowVariable(5, QvUString(u"Kept"));
    kept->m_workflowId = 3;
    workflow.addVariable(kept);
    auto* fresh = new TWorkflowVariable(0, QvUString(u"Fresh"));
    workflow.addVariable(fresh);
    // Has to come before assignVariableIds, which counts on from the highest id in use: 5 is
    // taken, so the new variable gets 6.
    workflow.setHighestWorkflowVariableId();
    EXPECT_EQ(workflow.assignVariableIds(), 0);
    EXPECT_EQ(kept->getId(), 5u);
    EXPECT_EQ(kept->m_workflowId, 3u);
    EXPECT_EQ(fresh->getId(), 6u);
    EXPECT_EQ(fresh->m_workflowId, 9u);

    auto* event = new TWorkflowEvent(0, QvUString(u"done"));
    workflow.addEvent(event);
    EXPECT_EQ(workflow.assignEventIds(nullptr), 0);
    const uint32_t eventId = event->getId();
    EXPECT_NE(eventId, 0u);
    EXPECT_EQ(event->m_workflowId, 9u);
    // Assigning again must not give the event another id, because it is no longer 0.
    EXPECT_EQ(workflow.assignEventIds(nullptr), 0);
    EXPECT_EQ(event->getId(), eventId);
    EXPECT_EQ(workflow.findEventById(eventId), event);
    EXPECT_EQ(workflow.findEventByName(QvUString(u"DONE")), event);

    // A user-defined variable is asked for with two dollar signs and in any case. With a single
    // one the look-up fails with -1 and also clears the pointer, which still held the variable
    // from the call before.
    TWorkflowVariable* found = nullptr;
    EXPECT_EQ(workflow.userDefVariableLookup(QvUString(u"$$fresh"), found), 0);
    EXPECT_EQ(found, fresh);
    EXPECT_EQ(workflow.userDefVariableLookup(QvUString(u"$fresh"), found), -1);
    EXPECT_EQ(found, nullptr);
}

// The log object appears only after the host has both given a run id and stored the start. The
// steps are failed one at a time, in the order logStart takes them.
TEST(WorkflowModel, TheRunLogIsKeptOnlyWhenStored) {
    tasktest::TaskHost host;
    TWorkflow workflow(u"wf", 9);
    workflow.changeReposit(&host);
    QvDate when;
    uint32_t runId = 77;
    // No run has been started, so there is no log to close and no run id to give.
    EXPECT_EQ(workflow.logEnd(1, 0, QvUString(), when), -1);
    EXPECT_EQ(workflow.getRunId(runId), -1);

    // Any answer but 0 from the host is a failure. Refusing the id draw must stop logStart before
    // it reaches the store, which the recorded calls confirm.
    host.setResult("getNextSequence", 1);
    EXPECT_EQ(workflow.logStart(3, 1, QvUString(u"srv"), QvUString(u"wf.log"), QvUString(u"me"), when, 6, 0,
                                QvUString()),
              -1);
    EXPECT_EQ(workflow.workflowRunLog(), nullptr);
    size_t stores = 0;
    for (const RefCall& call : host.calls()) stores += call.name == "logWorkflowStart" ? 1 : 0;
    EXPECT_EQ(stores, 0u) << "no run id, nothing stored";

    // Now the id is drawn but the store fails. logStart turns the host's 1 into -1 and must not
    // leave a log behind for a run the host does not know.
    host.setResult("getNextSequence", 0);
    host.setResult("logWorkflowStart", 1);
    EXPECT_EQ(workflow.logStart(3, 1, QvUString(u"srv"), QvUString(u"wf.log"), QvUString(u"me"), when, 6, 0,
                                QvUString()),
              -1);
    EXPECT_EQ(workflow.workflowRunLog(), nullptr);

    host.setResult("logWorkflowStart", 0);
    ASSERT_EQ(workflow.logStart(3, 1, QvUString(u"srv"), QvUString(u"wf.log"), QvUString(u"me"), when, 6, 0,
                                QvUString()),
              0);
    ASSERT_NE(workflow.workflowRunLog(), nullptr);
    EXPECT_EQ(workflow.workflowRunLog()->getWorkflowId(), 9u);
    EXPECT_EQ(workflow.workflowRunLog()->getServerName().toUtf8(), "srv");
    // The 77 set at the top must be replaced by the id held in the log.
    EXPECT_EQ(workflow.getRunId(runId), 0);
    EXPECT_EQ(runId, workflow.workflowRunLog()->getWorkflowRunId());
    EXPECT_NE(runId, 0u);
    // The end is handled differently from the start: the host's own code 4 is passed on, and the
    // log has taken the error code and status even though storing them failed.
    host.setResult("logWorkflowEnd", 4);
    EXPECT_EQ(workflow.logEnd(2, 11, QvUString(u"failed"), when), 4);
    EXPECT_EQ(workflow.workflowRunLog()->getRunErrorCode(), 11u);
    EXPECT_EQ(workflow.workflowRunLog()->getRunStatusCode(), 2u);
}

// Joins from and to with a pair of halves on condition, each the other's successor and
// predecessor.
void wfmodelLink(TTaskInstance& from, TTaskInstance& to, TWorkflowExpr* condition) {
    auto* out = new TTaskDependency(from.getObjectId(), to.getObjectId(), &from);
    auto* in = new TTaskDependency(from.getObjectId(), to.getObjectId(), &to);
    out->setCondition(condition);
    out->pairWith(in);
    from.addDependency(out);
    to.addDependency(in);
    from.getSuccessors().append(&to);
    to.getPredecessors().append(&from);
}

// The instances form a chain from a to d, with a and c on one shared task. Removing b, a and d in
// turn covers an inner instance with a task of its own, one whose task is still in use, and one
// handed back instead of destroyed.
TEST(WorkflowModel, RemovingAnInstanceTakesItsLinksVariablesAndLastTask) {
    TWorkflow workflow(u"wf", 9);
    auto* shared = new TRepTask(QvUString(u"shared"), 20, 58, 1);
    auto* own = new TRepTask(QvUString(u"own"), 21, 58, 0);
    auto* kept = new TRepTask(QvUString(u"kept"), 22, 58, 0);
    for (TRepTask* task : {shared, own, kept}) EXPECT_EQ(workflow.add(task), 1);
    // A task already in the list is refused, as an instance is.
    EXPECT_EQ(workflow.add(own), 0);
    TTaskInstance* a = wfmodelInstance(workflow, 1, 58, QvUString(u"a"), shared);
    TTaskInstance* b = wfmodelInstance(workflow, 2, 58, QvUString(u"b"), own);
    TTaskInstance* c = wfmodelInstance(workflow, 3, 58, QvUString(u"c"), shared);
    TTaskInstance* d = wfmodelInstance(workflow, 4, 58, QvUString(u"d"), kept);
    wfmodelLink(*a, *b, new TWorkflowExpr(QvUString(u"$a.Status = 1")));
    wfmodelLink(*b, *c, nullptr);
    wfmodelLink(*c, *d, new TWorkflowExpr(QvUString(u"")));
    for (TTaskInstance* instance : {a, b, c, d}) workflow.addBuiltInVariables(instance);
    workflow.addUserDefinedVariables(new TWorkflowVariable(0, QvUString(u"U")));
    // Each of the four instances brings six built-in variables, and the user-defined one makes 25.
    ASSERT_EQ(workflow.getVariables().entries(), 4u * 6u + 1u);
    // Three links were made of six halves. Only the incoming half of each is collected, so a link
    // is not counted twice.
    RWTValOrderedVector<TTaskDependency*> inputs;
    workflow.getAllInputDependencies(inputs);
    EXPECT_EQ(inputs.entries(), 3u);
    // The ids must be given out before the highest one is looked up. The link made without a
    // condition takes none, while the one with an empty text does, which leaves 3 as the next.
    EXPECT_EQ(workflow.assignExpressionIds(), 0);
    workflow.setHighestConditionId();
    EXPECT_EQ(workflow.nextConditionId(), 3u) << "two conditions took 1 and 2";

    // b goes with its task, which no other instance uses; its neighbours lose their halves.
    EXPECT_EQ(workflow.removeInstance(b, 1), 1);
    EXPECT_EQ(workflow.getTaskInstances().entries(), 3u);
    EXPECT_TRUE(a->getDependencies().isEmpty());
    EXPECT_TRUE(a->getSuccessors().isEmpty());
    // c had two halves, one from b and one to d. Only the first goes with b.
    ASSERT_EQ(c->getDependencies().entries(), 1u);
    EXPECT_TRUE(c->getPredecessors().isEmpty());
    EXPECT_EQ(workflow.getTasks().entries(), 2u);
    EXPECT_FALSE(workflow.getTasks().contains(own));
    // The six variables of b are gone, from 25 to 19. The user-defined one belongs to no instance
    // and stays.
    EXPECT_EQ(workflow.getVariables().entries(), 3u * 6u + 1u);
    for (const TWorkflowVariable* v : workflow.getVariables()) EXPECT_NE(v->m_taskInstanceId, 2u);

    // a shares its task with c: the task stays.
    EXPECT_EQ(workflow.removeInstance(a, 1), 1);
    EXPECT_TRUE(workflow.getTasks().contains(shared));

    // Without destroying, d and its last task pass to the caller.
    EXPECT_EQ(workflow.removeInstance(d, 0), 1);
    // The workflow has let go of both objects, so the test takes them over to have them freed. The
    // instance still points at its task.
    std::unique_ptr<TTaskInstance> left(d);
    std::unique_ptr<TRepTask> leftTask(kept);
    EXPECT_FALSE(workflow.getTasks().contains(kept));
    EXPECT_EQ(left->getTask(), kept);
    // The link from c to d is taken off both ends, also when the instance itself is not destroyed.
    EXPECT_TRUE(c->getDependencies().isEmpty());
    EXPECT_TRUE(left->getDependencies().isEmpty());
    ASSERT_EQ(workflow.getTaskInstances().entries(), 1u);
    EXPECT_EQ(workflow.getTaskInstances()[0], c);
    // An instance the workflow does not hold is refused with 0 and reported once.
    TTaskInstance stranger;
    RefAssertScope asserts;
    EXPECT_EQ(workflow.removeInstance(&stranger, 1), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// A component of a session or session instance that names task.
TComponentTaskInstance* wfmodelComponent(TRepositoryBase& repository, TRepTask* task) {
    // The component merely points at the task. In the tests below the task belongs to the test
    // itself, so nothing that holds the component may free it.
    auto* component = new TComponentTaskInstance;
    component->changeReposit(&repository);
    component->m_componentType = TComponentInstance::kSuccessEmail;
    component->m_objectType = 65;
    component->setTask(task);
    return component;
}

// An instance of session in workflow, with a component that names task.
TSessionInstance* wfmodelSessionInstance(TRepositoryBase& repository, TWorkflow& workflow,
                                         TSessionTask* session, TRepTask* task) {
    // The instance names the session as its task and also has a component of its own, so the task
    // given here can be reached both through the session's components and through the instance's.
    auto* instance = new TSessionInstance;
    instance->setObjectId(1);
    instance->setObjectType(68);
    instance->setObjectName(QvUString(u"s1"));
    instance->setTask(session);
    instance->setWorkflow(&workflow);
    instance->addComponent(wfmodelComponent(repository, task));
    EXPECT_EQ(workflow.add(instance), 1);
    return instance;
}

// The session and the mail task are local objects that the workflow only refers to. After
// appendTaskSet it can be destroyed first without touching either of them.
TEST(WorkflowModel, TheTaskSetCutsSessionComponentsSoTasksHeldElsewhereOutliveTheWorkflow) {
    TRefRepository repository;
    // As a cache holds them: a session, and a task of its own that one of its components names.
    TRepTask held(QvUString(u"mail"), 40, 65, 0);
    TSessionTask session;
    session.addComponent(wfmodelComponent(repository, &held));
    RefAssertScope asserts;
    auto workflow = std::make_unique<TWorkflow>(u"wf", 9);
    TSessionInstance* instance = wfmodelSessionInstance(repository, *workflow, &session, &held);

    // What is collected here is not examined. The test is about what the call does to the
    // instances on the way: it clears their task and what their components refer to.
    RWTValSortedVector<unsigned> scratch(5);
    workflow->appendTaskSet(scratch);
    EXPECT_EQ(instance->getTask(), nullptr);
    for (const TComponentInstance* component : instance->getComponents())
        EXPECT_EQ(component->getRefObject(), nullptr) << "the instance no longer knows its session";
    // Were the component still pointing at the task, the instance would now take it for its own
    // and free it (the sanitizer build reports the use below, or the double free at scope end).
    workflow.reset();
    // Reading the name after the workflow is gone shows that the task was not freed with it.
    EXPECT_EQ(held.getName(), QvUString(u"mail"));
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// The session instance sits one level down, in a worklet the workflow holds. Cutting only the
// workflow's own instances would leave this one pointing at a session that is freed before it.
TEST(WorkflowModel, TheTaskSetReachesTheInstancesOfANonReusableWorkletSoTheCacheMayFreeInAnyOrder) {
    TRefRepository repository;
    // Held by pointers, unlike in the test before, so that the order of destruction can be chosen:
    // the session, then the workflow with its worklet, and the mail task last.
    auto held = std::make_unique<TRepTask>(QvUString(u"mail"), 40, 65, 0);
    auto session = std::make_unique<TSessionTask>();
    session->addComponent(wfmodelComponent(repository, held.get()));
    RefAssertScope asserts;
    auto workflow = std::make_unique<TWorkflow>(u"wf", 9);
    auto* worklet = new TWorkflow(u"inner", 22);
    worklet->setObjectType(TWorkflow::kWorklet);
    // A worklet that is not reusable belongs to this workflow alone, and the call is expected to
    // go down into its instances.
    worklet->setReusable(0);
    ASSERT_EQ(workflow->add(worklet), 1);
    wfmodelInstance(*workflow, 2, TWorkflow::kWorklet, QvUString(u"w1"), worklet);
    TSessionInstance* inner = wfmodelSessionInstance(repository, *worklet, session.get(), held.get());

    RWTValSortedVector<unsigned> scratch(5);
    workflow->appendTaskSet(scratch);
    EXPECT_EQ(inner->getTask(), nullptr);
    for (const TComponentInstance* component : inner->getComponents())
        EXPECT_EQ(component->getRefObject(), nullptr);
    // The session goes first; the worklet's instance must not look at it on its way out.
    session.reset();
    workflow.reset();
    EXPECT_EQ(held->getName(), QvUString(u"mail"));
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// ---- archive ----

// A workflow with a task of each kind the archive tells apart, a variable, an event, a scheduler
// and a suspension e-mail task.
std::unique_ptr<TWorkflow> wfmodelPopulated() {
    // The three tasks are a reusable one, one of the workflow's own and a worklet, which the
    // archive treats differently when referenced objects are left out.
    auto workflow = std::make_unique<TWorkflow>(u"wf", 9);
    workflow->setFetched(1);
    workflow->add(new TRepTask(QvUString(u"shared"), 20, 58, 1));
    workflow->add(new TRepTask(QvUString(u"own"), 21, 58, 0));
    auto* worklet = new TWorkflow(u"inner", 22);
    worklet->setObjectType(TWorkflow::kWorklet);
    workflow->add(worklet);
    auto* variable = new TWorkflowVariable(1, QvUString(u"V"));
    variable->setDataType(12);
    workflow->addVariable(variable);
    workflow->addEvent(new TWorkflowEvent(3, QvUString(u"done")));
    workflow->m_scheduler = new TRepScheduler;
    workflow->m_emailTask = new TRepTask(QvUString(u"mail"), 30, 65, 0);
    workflow->setServerId(4);
    workflow->setWorkflowFlags(TWorkflow::kSuspendOnError);
    workflow->setService(1);
    return workflow;
}

constexpr int kWorkflowBlock = 3;  // after the object's, the extensible object's and the task's

TEST(WorkflowArchive, TagsKeepTheirOrderAndAWorkletTravelsOnlyWithReferences) {
    auto workflow = wfmodelPopulated();
    // The order is part of the form and is not ascending: 15 stands between 8 and 9, and 14 before
    // 10. The comparison covers the sequence as well as the set of tags.
    EXPECT_EQ(blockTags(*workflow, kWorkflowBlock),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 15, 9, 14, 10, 11, 16, 17, 18, 19}));
    struct Case {
        int references;
        std::vector<std::string> tasks;
    };
    // The first number is the archive context's setting for referenced objects. With 0, the
    // reusable task and the worklet stay behind and only "own" is written.
    const Case cases[] = {{1, {"shared", "own", "inner"}}, {0, {"own"}}};
    for (const Case& c : cases) {
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
        // The context has to be set before writing, since it decides which tasks go into the
        // buffer.
        QvArchContext context(nullptr, c.references);
        w->setArchContext(&context);
        ASSERT_EQ(w->writeRootObject(workflow.get()), 0);
        const msgs_test::Bytes bytes(w->getBuffer(), w->getBuffer() + w->getSize());
        std::unique_ptr<TObject> back = readRoot(bytes);
        auto* read = msgs_test::as<TWorkflow>(back);
        ASSERT_NE(read, nullptr) << c.references;
        std::vector<std::string> names;
        for (TRepTask* task : read->getTasks()) names.push_back(task->getName().toUtf8());
        EXPECT_EQ(names, c.tasks);
        EXPECT_EQ(read->isFetched(), 1);
        EXPECT_EQ(read->getServerId(), 4u);
        EXPECT_EQ(read->getWorkflowFlags(), 1u);
        EXPECT_EQ(read->isService(), 1);
        ASSERT_EQ(read->getVariables().entries(), 1u);
        // A variable points back at its workflow. After reading, that must be the new workflow and
        // not the one that was written.
        EXPECT_EQ(read->getVariables()[0]->getOwner(), read);
        EXPECT_NE(read->m_scheduler, nullptr);
        ASSERT_NE(read->m_emailTask, nullptr);
        EXPECT_EQ(read->m_emailTask->getName().toUtf8(), "mail");
        // Writing the result again must give the same bytes. This can hold only when all the tasks
        // travelled, so the case without references is left out.
        if (c.references == 1) EXPECT_EQ(writeRoot(*read), writeRoot(*workflow));
    }
}

// Instances, tasks and links refer to each other by pointer, which reading has to restore: one
// task object for the instances that share it, and one condition object for the two halves of a
// link.
TEST(WorkflowArchive, LinkedInstancesComeBackWithTheirTasksAndOneConditionPerLink) {
    struct Case {
        int references;
        size_t tasks;
    };
    // Without referenced objects the reusable task stays behind: its instances keep its id.
    const Case cases[] = {{1, 2}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.references);
        TWorkflow workflow(u"wf", 9);
        auto* shared = new TRepTask(QvUString(u"shared"), 20, 58, 1);
        auto* own = new TRepTask(QvUString(u"own"), 21, 58, 0);
        workflow.add(shared);
        workflow.add(own);
        TTaskInstance* a = wfmodelInstance(workflow, 1, 58, QvUString(u"a"), shared);
        TTaskInstance* b = wfmodelInstance(workflow, 2, 58, QvUString(u"b"), own);
        TTaskInstance* d = wfmodelInstance(workflow, 3, 58, QvUString(u"d"), shared);
        wfmodelLink(*a, *b, new TWorkflowExpr(QvUString(u"$a.Status = 1")));
        wfmodelLink(*b, *d, new TWorkflowExpr(QvUString(u"")));
        std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
        QvArchContext context(nullptr, c.references);
        w->setArchContext(&context);
        ASSERT_EQ(w->writeRootObject(&workflow), 0);
        // Opened after the writing, so that only reports made while reading are counted.
        RefAssertScope asserts;
        std::unique_ptr<TObject> back =
            readRoot(msgs_test::Bytes(w->getBuffer(), w->getBuffer() + w->getSize()));
        auto* read = msgs_test::as<TWorkflow>(back);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(asserts.count(), 0u);
        ASSERT_EQ(read->getTaskInstances().entries(), 3u);
        EXPECT_EQ(read->getTasks().entries(), c.tasks);
        TTaskInstance* ra = read->getTaskInstances()[0];
        TTaskInstance* rb = read->getTaskInstances()[1];
        TTaskInstance* rd = read->getTaskInstances()[2];
        EXPECT_EQ(ra->getWorkflow(), read);
        // The id is kept with the instance itself, so it is known even where the task was not
        // written and the pointer is null.
        EXPECT_EQ(ra->getTaskId(), 20u);
        // This holds in both cases: the same object when the task travelled, null on both sides
        // when it did not. The next check tells the two apart.
        EXPECT_EQ(ra->getTask(), rd->getTask());
        EXPECT_EQ(ra->getTask() != nullptr, c.references == 1);
        ASSERT_NE(rb->getTask(), nullptr);
        // The tasks belong to the workflow's list. An instance that also took itself for the owner
        // would free its task a second time.
        for (TTaskInstance* instance : {ra, rb, rd}) {
            EXPECT_EQ(instance->ownsTask(), 0);
            if (instance->getTask() != nullptr) EXPECT_TRUE(read->getTasks().contains(instance->getTask()));
        }
        // b stands in the middle, with one half from a and one to d, while a has only its outgoing
        // half.
        ASSERT_EQ(rb->getDependencies().entries(), 2u);
        ASSERT_EQ(ra->getDependencies().entries(), 1u);
        // The halves must know each other and point at one condition object. Two copies could
        // drift apart, and a shared one has to be freed just once.
        EXPECT_EQ(ra->getDependencies()[0]->getTwin(), rb->getDependencies()[0]);
        EXPECT_EQ(ra->getDependencies()[0]->getCondition(), rb->getDependencies()[0]->getCondition());
        RWTValOrderedVector<TTaskDependency*> inputs;
        read->getAllInputDependencies(inputs);
        EXPECT_EQ(inputs.entries(), 2u);
        // Removing what was read frees each link's condition once.
        EXPECT_EQ(read->removeInstance(rb, 1), 1);
        EXPECT_TRUE(ra->getDependencies().isEmpty());
    }
}

TEST(WorkflowArchive, AWorkflowSurvivesHostileBytes) {
    // One element in each kind of list, kept small: every byte is bent several ways. The owned
    // single objects are read as the task list's elements are.
    TWorkflow workflow(u"wf", 9);
    workflow.add(new TRepTask(QvUString(u"own"), 21, 58, 0));
    auto* variable = new TWorkflowVariable(1, QvUString(u"V"));
    workflow.addVariable(variable);
    workflow.addEvent(new TWorkflowEvent(3, QvUString(u"e")));
    TTaskInstance* a = wfmodelInstance(workflow, 1, 58, QvUString(u"a"), workflow.getTasks()[0]);
    // The first instance has a task and the second has none, so both forms of an instance are in
    // the bytes that get altered.
    TTaskInstance* b = wfmodelInstance(workflow, 2, 58, QvUString(u"b"));
    wfmodelLink(*a, *b, new TWorkflowExpr(QvUString(u"c")));
    // The helper is given the bytes with the functions to read and write them, and answers with a
    // text. An empty one is the expected result.
    EXPECT_EQ(expectHostileBytesReadOrFailWithoutHarm(writeRoot(workflow), readRoot, writeRoot), "");
}

}  // namespace
