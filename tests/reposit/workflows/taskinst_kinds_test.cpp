// The task instance kinds: their class ids and type words, archive blocks (round trip and hostile
// bytes), the event, timer, assignment and worklet rules, and the command values an instance
// merges from its task and keeps through a copy.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/ttimer.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/hostilebytes.h"

namespace {

void tkindsCatalogue() {
    // Each text shows its own number and the name put into it. The doubled percent sign survives
    // the format call as "%s", so 32454 becomes "<32454 %s>" and later reads "<32454 inst>".
    for (int n :
         {32454, 32455, 32554, 32555, 32456, 32457, 32556, 32557, 32544, 32545, 32546, 32547, 32548, 32549})
        qvSetMsgText(n, QvUString::format(u"<%d %%s>", n));
    qvSetMsgText(51306, QvUString(u""));
}

// A workflow of the reference host with one instance of the kind, whose task is a new task of
// taskClass (the workflow keeps both).
class TkindsFlow {
  public:
    // The host is attached before anything is added, so the workflow knows its repository by the
    // time tasks and instances arrive.
    TkindsFlow() : workflow(u"wf", 9) { workflow.changeReposit(&host); }
    template <class Instance>
    Instance* place(unsigned short taskClass, const char16_t* name = u"inst") {
        // The task is still owned here while it gets its ids, and is released to the workflow only
        // afterwards.
        std::unique_ptr<TRepTask> task = tasktest::makeTask(taskClass, &host);
        EXPECT_EQ(task->assignIds(nullptr), 0);
        return placeTask<Instance>(task.release(), name);
    }
    // An instance of the kind running kept, which the workflow takes over.
    template <class Instance>
    Instance* placeTask(TRepTask* kept, const char16_t* name = u"inst") {
        // The task joins the workflow before the instance that refers to it. From here on the
        // workflow owns it, so callers may use kept but not delete it.
        workflow.add(kept);
        auto* instance = new Instance;
        instance->changeReposit(&host);
        // Ids run from 1: the count is read before the instance is added, so the first gets 0 + 1.
        instance->setObjectId(static_cast<uint32_t>(workflow.getTaskInstances().entries() + 1));
        instance->setTask(kept);
        instance->setObjectName(QvUString(name));
        instance->setWorkflow(&workflow);
        workflow.add(instance);
        return instance;
    }
    // Adds a variable to the flow's workflow, numbered from 1 like the instances. The data type
    // and the converter type are set alike; name is given without the "$$" that references to it
    // carry.
    TWorkflowVariable* variable(const char16_t* name, uint32_t dataType, int builtIn = 0) {
        auto* v = new TWorkflowVariable(static_cast<uint32_t>(workflow.getVariables().entries() + 1),
                                        QvUString(name), builtIn);
        v->m_dataType = dataType;
        v->m_converterType = dataType;
        v->setOwner(&workflow);
        workflow.addVariable(v);
        return v;
    }

    // Declared before the workflow so that it is built first and destroyed last; the workflow and
    // its contents keep pointers to it.
    tasktest::TaskHost host;
    TWorkflow workflow;
};

TEST(TaskInstanceKinds, EachKindHasItsClassIdTaskTypeAndWord) {
    // The class id is what the archive and the class registry use, the task type is the number the
    // repository uses, and word is the visible type name. The three numberings are independent:
    // class 515 is task type 58.
    struct Row {
        unsigned short classId;
        uint32_t taskType;
        const char* word;
    };
    const Row rows[] = {
        {515, 58, "Command"},       {516, 65, "Email"},       {517, 59, "Decision"},
        {518, 60, "Event Wait"},    {519, 62, "Start"},       {520, 64, "StopWorkflow"},
        {521, 63, "AbortWorkflow"}, {522, 61, "Event Raise"}, {523, 67, "Assignment"},
        {524, 66, "Timer"},         {525, 70, "Worklet"},     {560, 91, "Control"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(row.classId);
        ASSERT_NE(rc, nullptr);
        // The instance is made from the class id alone, as a reader of an archive has to do it, so
        // a kind that is not registered fails here.
        std::unique_ptr<TObject> made(rc->CreateObject());
        auto* instance = dynamic_cast<TTaskInstance*>(made.get());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getTaskType(), row.taskType);
        EXPECT_EQ(instance->getObjectTypeName().toUtf8(), row.word);
        EXPECT_EQ(instance->GetRuntimeClass()->getClassId(), row.classId);
        EXPECT_TRUE(instance->IsKindOf(QV_RUNTIME_CLASS(TTaskInstance)));
    }
    TServerInstance server;
    TWSHubInstance hub;
    // Server and hub share class id 566, so the id cannot tell them apart; only the type name
    // does.
    EXPECT_EQ(server.GetRuntimeClass()->getClassId(), 566);
    EXPECT_EQ(hub.GetRuntimeClass()->getClassId(), 566);
    EXPECT_EQ(server.getObjectTypeName().toUtf8(), "Server");
    EXPECT_EQ(hub.getObjectTypeName().toUtf8(), "WSHub");
    // A server instance has no task behind it: it is its own repository object, and its attribute
    // check passes with nothing supplied.
    EXPECT_EQ(server.getRepositObject(), &server);
    EXPECT_EQ(server.validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr), 1);
}

TEST(TaskInstanceKinds, ServerInstancesReferOnlyToTheirKindOfRegistration) {
    TServerInstance server;
    TRepServerInfo info;
    TRepWSHubInfo hubInfo;
    RefAssertScope asserts;
    EXPECT_EQ(server.setRefObject(&info), 1);
    EXPECT_EQ(server.getServer(), &info);
    // 1 means the reference was taken, 0 that it was refused. A refusal has to leave the earlier
    // reference in place, and the same goes for the null hub below.
    EXPECT_EQ(server.setRefObject(&hubInfo), 0);
    EXPECT_EQ(server.getServer(), &info) << "a hub is refused and the server kept";
    TWSHubInstance hub;
    EXPECT_EQ(hub.setRefObject(&hubInfo), 1);
    EXPECT_EQ(hub.getWSHub(), &hubInfo);
    EXPECT_EQ(hub.setWSHub(nullptr), 0);
    EXPECT_EQ(hub.getWSHub(), &hubInfo);
}

// A kind with its plain fields set and, for the list kinds, two pairs.
std::unique_ptr<TTaskInstance> tkindsPopulated(unsigned short classId) {
    std::unique_ptr<TObject> made(QvRuntimeClassManager::getRuntimeClass(classId)->CreateObject());
    // Ownership passes through release() into the cast, so this must be called only with class ids
    // of task instance kinds; for another class the cast gives null and the object is lost.
    std::unique_ptr<TTaskInstance> instance(dynamic_cast<TTaskInstance*>(made.release()));
    instance->setObjectId(12);
    instance->setObjectName(QvUString(u"inst"));
    instance->setDescription(QvUString(u"about"));
    instance->setFlags(0x31);
    // Each pass makes one pair. A command or worklet instance takes it over, and for the other
    // kinds it is deleted again, so no kind leaks it.
    for (int32_t order : {1, 2}) {
        auto* pair = new TDescriptionValuePair(order, QvUString::format(u"n%d", order),
                                               QvUString::format(u"v%d", order));
        if (auto* command = dynamic_cast<TCommandInstance*>(instance.get()))
            command->addCommand(pair);
        else if (auto* worklet = dynamic_cast<TWorkletInstance*>(instance.get()))
            worklet->addParameter(pair);
        else
            delete pair;
    }
    return instance;
}

// Points into the object, so the result is good only as long as the object is. Kinds without a
// list give null, and the caller skips the pair checks for them.
const TDescriptionValuePairList* tkindsPairs(const TObject& object) {
    if (const auto* command = dynamic_cast<const TCommandInstance*>(&object)) return &command->getCommands();
    if (const auto* worklet = dynamic_cast<const TWorkletInstance*>(&object))
        return &worklet->getParameters();
    return nullptr;
}

TEST(TaskInstanceKinds, EveryKindRoundTripsAndSurvivesHostileBytes) {
    // The same twelve kinds as in the class id table; the server kind is handled after the loop
    // because it is not filled by tkindsPopulated.
    const unsigned short ids[] = {515, 516, 517, 518, 519, 520, 521, 522, 523, 524, 525, 560};
    for (unsigned short id : ids) {
        SCOPED_TRACE(id);
        std::unique_ptr<TTaskInstance> instance = tkindsPopulated(id);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*instance);
        ASSERT_FALSE(bytes.empty());
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        auto* copy = dynamic_cast<TTaskInstance*>(back.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetRuntimeClass()->getClassId(), id);
        EXPECT_EQ(copy->getObjectName().toUtf8(), "inst");
        // The value is an arbitrary mix of bits, chosen so that a lost or altered flag word shows.
        EXPECT_EQ(copy->getFlags(), 0x31u);
        if (const TDescriptionValuePairList* pairs = tkindsPairs(*copy)) {
            ASSERT_EQ(pairs->entries(), 2u);
            EXPECT_EQ((*pairs)[1]->getValue().toUtf8(), "v2");
        }
        // Writing the copy again must give the same bytes, which also covers the written fields
        // that are not compared one by one.
        EXPECT_EQ(msgs_test::writeRoot(*copy), bytes);
        // The helper returns a description of what went wrong, so an empty string is success and a
        // failure prints its reason.
        EXPECT_EQ(expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot),
                  "");
    }
    TServerInstance server;
    const msgs_test::Bytes bytes = msgs_test::writeRoot(server);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetRuntimeClass()->getClassId(), 566);
    EXPECT_EQ(expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot), "");
}

TEST(TaskInstanceKinds, EventWaitLooksUpOnlyAUserDefinedEvent) {
    tkindsCatalogue();
    // waitingName shows which attribute supplies the name: attribute 4 for a predefined event,
    // attribute 2 for a user-defined one.
    struct Case {
        const char* what;
        const char16_t* userDefined;
        bool eventExists, eventDeleted;
        int valid;
        const char* message;  // in the log, or empty
        const char* waitingName;
    };
    // The first row has no event in the workflow and still passes, since a predefined name is not
    // looked up. A deleted event and a missing one are told apart by their messages, 32454 and
    // 32554.
    const Case cases[] = {
        {"predefined: no look-up", u"0", false, false, 1, "", "predef"},
        {"user-defined, live", u"1", true, false, 1, "", "ev"},
        {"user-defined, deleted", u"1", true, true, 0, "<32454 inst>", "ev"},
        {"user-defined, missing", u"1", false, false, 0, "<32554 inst>", "ev"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TkindsFlow flow;
        auto* wait = flow.place<TEventWaitInstance>(CLASSID_TEventWaitTask);
        TRepObjectAttr* tree = wait->getAttributeRootForValidation();
        ASSERT_NE(tree, nullptr);
        // Both names are filled in each row, so reading the wrong attribute would return the other
        // name and fail the case.
        tree->setAttrValue(1u, QvUString(c.userDefined));
        tree->setAttrValue(2u, QvUString(u"ev"));
        tree->setAttrValue(4u, QvUString(u"predef"));
        if (c.eventExists) {
            auto* event = new TWorkflowEvent(1, QvUString(u"ev"));
            // A deleted event stays in the workflow with a mark on it, so the look-up still finds
            // it and has to test the mark.
            event->setDeleted(c.eventDeleted ? 1 : 0);
            flow.workflow.addEvent(event);
        }
        zostrstream log;
        EXPECT_EQ(wait->validateAtts(tree, &log, nullptr, nullptr, 0, nullptr), c.valid);
        EXPECT_EQ(log.str().toUtf8(), c.message);
        // Starts at a value that is neither 0 nor 1, so an out parameter that is never written
        // shows up.
        int userDefined = -1;
        EXPECT_EQ(wait->getWaitingEventName(userDefined).toUtf8(), c.waitingName);
        EXPECT_EQ(userDefined, QvUString(c.userDefined) == QvUString(u"0") ? 0 : 1);
    }
}

TEST(TaskInstanceKinds, EventRaiseOfADeletedEventIsReportedAndInvalid) {
    tkindsCatalogue();
    TkindsFlow flow;
    auto* raise = flow.place<TEventRaiseInstance>(CLASSID_TEventRaiseTask);
    raise->getAttributeRootForValidation()->setAttrValue(1u, QvUString(u"ev"));
    auto* event = new TWorkflowEvent(1, QvUString(u"ev"));
    flow.workflow.addEvent(event);
    // With the event alive, the object check returns 0 and marks the instance valid, even without
    // a log or text to write to. This gives the later failure something to overturn.
    EXPECT_EQ(raise->validateObj(nullptr, nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(raise->isValid(), 1);
    event->setDeleted(1);
    zostrstream log;
    QvUString text;
    EXPECT_EQ(raise->validateObj(nullptr, &log, nullptr, nullptr, 1), 1);
    EXPECT_EQ(raise->isValid(), 0);
    // The log and the text use neighbouring numbers, 32456 and 32457. The messages are searched
    // for and not compared whole, so other output around them is allowed.
    EXPECT_NE(log.str().toUtf8().find("<32456 inst>"), std::string::npos) << log.str().toUtf8();
    EXPECT_EQ(raise->validateObj(nullptr, nullptr, &text, nullptr, 1), 1);
    EXPECT_NE(text.toUtf8().find("<32457 inst>"), std::string::npos) << text.toUtf8();
}

TEST(TaskInstanceKinds, ATimerOnAVariableNeedsADateVariable) {
    tkindsCatalogue();
    struct Case {
        const char* what;
        const char16_t* name;
        uint32_t dataType;
        int valid;
        const char* message;
    };
    // Type 11 counts as a date and 1002 as a number. The three failures have separate messages: no
    // name, a name the workflow does not know, and a variable of the wrong type.
    const Case cases[] = {
        {"a date variable", u"$$V", 11, 1, ""},
        {"a number variable", u"$$V", 1002, 0, "<32548 inst>"},
        {"no name", u"", 11, 0, "<32544 inst>"},
        {"an unknown variable", u"$$W", 11, 0, "<32546 inst>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TkindsFlow flow;
        // The host knows no timer type: the timer task gets its tree by hand.
        auto* timerTask = new TTimerTask;
        timerTask->changeReposit(&flow.host);
        timerTask->setAttributeRoot(tasktest::attributeTree(66));
        auto* timer = flow.placeTask<TTimerInstance>(timerTask);
        // The variable is looked at only when the timer's scheduler runs by an absolute variable.
        // The option sits on the task's scheduler and not on the instance, so it must be set
        // before the check.
        static_cast<TTimerTask*>(timer->getTask())->getScheduler()->m_runOptions =
            TTimerTask::kAbsoluteVariable;
        // The variable is stored as "V" and referred to as "$$V", so the look-up has to drop the
        // prefix.
        flow.variable(u"V", c.dataType);
        TRepObjectAttr* tree = timer->getAttributeRootForValidation();
        tree->setAttrValue(1u, QvUString(c.name));
        zostrstream log;
        EXPECT_EQ(timer->validateAtts(tree, &log, nullptr, nullptr, 0, nullptr), c.valid);
        EXPECT_EQ(log.str().toUtf8(), c.message);
        // Another kind of timer takes no variable.
        static_cast<TTimerTask*>(timer->getTask())->getScheduler()->m_runOptions = TTimerTask::kAbsoluteTime;
        // The tree still holds the wrong or empty name, yet the check passes once the run option
        // no longer asks for a variable.
        EXPECT_EQ(timer->validateAtts(tree, nullptr, nullptr, nullptr, 0, nullptr), 1);
    }
}

TEST(TaskInstanceKinds, AnAssignmentWithoutAnExpressionIsInvalidWithoutAMessage) {
    tkindsCatalogue();
    TkindsFlow flow;
    flow.variable(u"COUNT", 1002);
    auto* assign = flow.place<TAssignmentInstance>(CLASSID_TAssignmentTask);
    auto* task = static_cast<TAssignmentTask*>(assign->getTask());
    // In an assignment pair the name is the variable to set and the value is the expression.
    task->addAssignment(new TDescriptionValuePair(1, QvUString(u"$$COUNT"), QvUString(u"1")));
    EXPECT_EQ(assign->validateObj(nullptr, nullptr, nullptr, nullptr, 1), 0);
    task->addAssignment(new TDescriptionValuePair(2, QvUString(u"$$count"), QvUString()));
    task->addAssignment(new TDescriptionValuePair(3, QvUString(u"$$NONE"), QvUString(u"2")));
    size_t index = 99;
    // Result 2 stands for a missing expression and 1 for an unknown variable. The check stops at
    // the first bad pair: index 1 is the second one, so the third, which would give 1, is not
    // reported.
    EXPECT_EQ(assign->validateAllConditions(&index), 2);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(assign->validateConditions(QvUString(u"$$NONE"), QvUString(u"2")), 1);
    zostrstream log;
    EXPECT_EQ(assign->validateObj(nullptr, &log, nullptr, nullptr, 1), 1);
    EXPECT_EQ(assign->isValid(), 0);
    // The log is passed in to show that it stays empty: the instance turns invalid, but nothing is
    // said about why.
    EXPECT_EQ(log.str().toUtf8(), "");
}

TEST(TaskInstanceKinds, WorkletParametersNameAUserVariableAndAMatchingParent) {
    struct Case {
        const char* what;
        const char16_t* name;
        const char16_t* value;
        int result;
    };
    // Each result names its own reason: 1 for a worklet variable that may not be set, 2 for a
    // parent variable that does not exist, 3 for types that do not match.
    const Case cases[] = {
        {"matching", u"$$W_COUNT", u"$$COUNT", 0},
        {"a built-in worklet variable", u"$$W_BUILTIN", u"$$COUNT", 1},
        {"an unknown parent variable", u"$$W_COUNT", u"$$NONE", 2},
        {"a date from a number", u"$$W_DATE", u"$$COUNT", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TkindsFlow flow;
        flow.variable(u"COUNT", 1002);
        auto* worklet = new TWorkflow(u"wk", 30);
        // Worklets are TWorkflow objects too; object type 70 is what makes this one a worklet.
        worklet->setObjectType(70);
        // Only the converter type is set on these variables. W_DATE with 1007 fails against COUNT
        // with 1002 while W_COUNT with 1002 passes, so the match is judged by that type.
        for (auto [id, name, type, builtIn] :
             {std::tuple{1u, u"W_COUNT", 1002u, 0}, std::tuple{2u, u"W_BUILTIN", 1002u, 1},
              std::tuple{3u, u"W_DATE", 1007u, 0}}) {
            auto* v = new TWorkflowVariable(id, QvUString(name), builtIn);
            v->m_converterType = type;
            worklet->addVariable(v);
        }
        flow.workflow.add(worklet);
        auto* instance = new TWorkletInstance;
        instance->setTask(worklet);
        instance->setWorkflow(&flow.workflow);
        flow.workflow.add(instance);
        // The first pair is a good one in each row, which puts a failure at index 1 and shows that
        // the check goes beyond the first pair. The matching row names $$W_COUNT twice, and the
        // repetition is accepted.
        instance->addParameter(new TDescriptionValuePair(1, QvUString(u"$$W_COUNT"), QvUString(u"$$COUNT")));
        instance->addParameter(new TDescriptionValuePair(2, QvUString(c.name), QvUString(c.value)));
        size_t index = 99;
        EXPECT_EQ(instance->validateAllParameters(&index), c.result);
        // The index is written only on failure; a passing check leaves the 99 alone.
        EXPECT_EQ(index, c.result == 0 ? 99u : 1u);
        // The instance keeps its own verdict, whatever the worklet's.
        EXPECT_EQ(instance->validateObj(nullptr, nullptr, nullptr, nullptr, 1), c.result == 0 ? 0 : 1);
        EXPECT_EQ(instance->isValid(), c.result == 0 ? 1 : 0);
        EXPECT_EQ(worklet->isValid(), 1);
    }
}

TEST(TaskInstanceKinds, CommandValuesMergeFromTheTaskAndCopiesKeepTheSourcesOwnValues) {
    TkindsFlow flow;
    auto* command = flow.place<TCommandInstance>(CLASSID_TCommandTask);
    auto* task = static_cast<TCommandTask*>(command->getTask());
    task->addCommand(new TDescriptionValuePair(1, QvUString(u"a"), QvUString(u"ls")));
    task->addCommand(new TDescriptionValuePair(2, QvUString(u"b"), QvUString(u"pwd")));
    // A new instance starts with the pairs of its task. This call reports success as 1, while
    // updateTaskToInstance below reports it as 0.
    ASSERT_EQ(command->initNewInstance(), 1);
    ASSERT_EQ(command->getCommands().entries(), 2u);
    EXPECT_EQ(command->getCommands()[1]->getValue().toUtf8(), "pwd");

    // A task that loses a pair changes the instance: both it and its workflow are marked.
    command->setModified(0);
    // Both marks are cleared so that whatever they show afterwards comes from the update alone.
    flow.workflow.setModified(0);
    task->addCommand(new TDescriptionValuePair(3, QvUString(u"c"), QvUString(u"date")));
    ASSERT_EQ(command->updateTaskToInstance(), 0);
    EXPECT_EQ(command->getCommands().entries(), 3u) << "a gained pair is taken in";
    // Gaining a pair leaves both marks at 0, so only the loss tested next counts as a change to be
    // saved.
    EXPECT_EQ(command->isModified(), 0);
    EXPECT_EQ(flow.workflow.isModified(), 0);
    // removeAt takes the third pair out of the list and hands it back, so it has to be deleted
    // here.
    delete task->getCommands().removeAt(2);
    ASSERT_EQ(command->updateTaskToInstance(), 0);
    EXPECT_EQ(command->getCommands().entries(), 2u);
    EXPECT_NE(command->isModified(), 0);
    EXPECT_NE(flow.workflow.isModified(), 0);

    // A copy onto a new task takes that task's pairs, then the source's own value where it set one.
    command->getCommands()[0]->setValue(QvUString(u"mine"));
    // The mark is what makes "mine" the instance's own value. Without it the merge would treat the
    // pair as untouched and put the task's "ls" back.
    command->getCommands()[0]->setModified(1);
    // The target starts with no task, no workflow and no pairs, only a host, so both of its pairs
    // have to come out of the copy.
    TCommandInstance target;
    target.changeReposit(&flow.host);
    RefAssertScope asserts;
    ASSERT_EQ(target.copyObject(command, 0, nullptr), 1);
    ASSERT_EQ(target.getCommands().entries(), 2u);
    // Pair 1 was changed in the source and keeps "mine"; pair 2 was not, and shows the task's
    // "pwd".
    EXPECT_EQ(target.getCommands()[0]->getValue().toUtf8(), "mine");
    EXPECT_EQ(target.getCommands()[1]->getValue().toUtf8(), "pwd");
}

TEST(TaskInstanceKinds, AWorkletCopyTakesTheParametersAndKeepsItsTaskWhenAsked) {
    TkindsFlow flow;
    auto* worklet = new TWorkflow(u"wk", 30);
    worklet->setObjectType(70);
    // Both worklets are reusable and owned by the flow's workflow, so the instances below only
    // refer to them.
    worklet->m_reusable = 1;
    flow.workflow.add(worklet);
    auto* other = new TWorkflow(u"wk2", 31);
    other->setObjectType(70);
    other->m_reusable = 1;
    flow.workflow.add(other);
    // Declared after the flow, so it is destroyed before the worklet it refers to.
    TWorkletInstance source;
    source.setTask(worklet);
    source.addParameter(new TDescriptionValuePair(1, QvUString(u"$$A"), QvUString(u"$$B")));
    auto* gone = new TDescriptionValuePair(2, QvUString(u"$$C"), QvUString(u"$$D"));
    source.addParameter(gone);
    RefAssertScope asserts;
    // The target already has a task, other. Flag 0x8 keeps it, and without the flag the copy has
    // to put a different one in its place. The parameters are taken over in both cases.
    for (uint32_t flags : {0u, 0x8u}) {
        SCOPED_TRACE(flags);
        TWorkletInstance target;
        target.setTask(other);
        ASSERT_EQ(target.copyObject(&source, flags, nullptr), 1);
        ASSERT_EQ(target.getParameters().entries(), 2u);
        EXPECT_EQ(target.getParameters()[0]->getValue().toUtf8(), "$$B");
        // Source and target each free their own parameters, so a shared pair would be deleted
        // twice.
        EXPECT_NE(target.getParameters()[0], source.getParameters()[0]) << "the pairs are the target's own";
        if (flags != 0)
            EXPECT_EQ(target.getTask(), other);
        else
            EXPECT_NE(target.getTask(), other);
        // A replace empties the target's list first.
        ASSERT_EQ(target.replaceObject(&source, flags, nullptr), 1);
        // The target already held two pairs from copyObject, so a replace that only appended would
        // leave four.
        EXPECT_EQ(target.getParameters().entries(), 2u);
    }
}

}  // namespace
