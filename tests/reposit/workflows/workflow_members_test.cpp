// Workflow members the expression checks rely on: the type rule of variable assignments, and
// copies of the objects that own attribute trees, links and conditions.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/object/tobjattr.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"

namespace {

TEST(WorkflowVariables, AssignmentTypeRule) {
    struct Case {
        uint32_t target, source;
        int accepted;
    };
    const Case cases[] = {
        {1002, 1002, 1}, {1002, 1005, 1}, {1002, 1003, 1},  // numbers, and text into a number
        {1007, 1002, 0}, {1007, 1003, 1}, {1006, 1002, 0},  // no number into a date or binary
        {1007, 1020, 1}, {1006, 1020, 1},                   // NULL fits every type
        {1000, 1002, 0}, {1002, 1000, 0}, {1021, 1002, 0}, {1002, 1021, 0},  // not C data types
    };
    for (const Case& c : cases) {
        TWorkflowVariable target, source;
        target.m_converterType = c.target;
        source.m_converterType = c.source;
        EXPECT_EQ(TWorkflow::checkVariableDataTypes(&target, &source) != 0 ? 1 : 0, c.accepted)
            << c.source << " into " << c.target;
    }
}

TEST(TaskInstanceCopies, ACopyOwnsCopiesOfItsLinksConditionsAndAttributes) {
    auto copy = std::make_unique<TTaskInstance>();
    {
        TTaskInstance original;
        original.setObjectId(4);
        auto* link = new TTaskDependency;
        link->m_fromInstanceId = 4;
        link->setCondition(new TWorkflowExpr(QvUString(u"$$A > 1")));
        EXPECT_EQ(original.addDependency(link), 1);
        EXPECT_EQ(original.addDependency(link), 0);  // held already
        auto* attribute = new TRepObjectAttr;
        attribute->setValue(QvUString(u"v"));
        original.setAttributeRoot(attribute);
        *copy = original;
        TTaskInstance second(original);
        EXPECT_EQ(second.getParser().getInstance(), &second);
        ASSERT_EQ(second.getDependencies().entries(), 1u);
        EXPECT_NE(second.getDependencies()[0], link);
        EXPECT_NE(second.getAttributeRoot(), attribute);
    }
    // The original and its links are gone; the copy's own remain.
    EXPECT_EQ(copy->getParser().getInstance(), copy.get());
    ASSERT_EQ(copy->getDependencies().entries(), 1u);
    ASSERT_NE(copy->getDependencies()[0]->getCondition(), nullptr);
    EXPECT_EQ(copy->getDependencies()[0]->getCondition()->getConditionText(), QvUString(u"$$A > 1"));
    ASSERT_NE(copy->getAttributeRoot(), nullptr);
    EXPECT_EQ(copy->getAttributeRoot()->getAttrValue(), QvUString(u"v"));
}

TEST(TaskCopies, ACopiedTaskHasItsOwnAttributeTree) {
    // Tasks are copied through the deep copy only; member-wise copies are refused at compile time.
    TRepTask copy;
    std::unique_ptr<TRepositObject> second;
    {
        TRepTask task;
        task.setAttributeRoot(new TRepObjectAttr);
        EXPECT_EQ(copy.copyObject(&task, 0, nullptr), 1);
        second.reset(task.createDeepCopy(0, nullptr));
        auto* secondTask = dynamic_cast<TRepTask*>(second.get());
        ASSERT_NE(secondTask, nullptr);
        EXPECT_NE(secondTask->getAttributeRoot(), task.getAttributeRoot());
        EXPECT_NE(secondTask->getAttributeRoot(), nullptr);
    }
    EXPECT_NE(copy.getAttributeRoot(), nullptr);
}

}  // namespace

namespace {

// Records the last-saved text a workflow hands down to it.
class SavedTimeInstance : public TTaskInstance {
  public:
    void updateLastSavedTime(const QvUString& lastSaved) override { handedDown = lastSaved; }
    QvUString handedDown;
};

}  // namespace

TEST(TaskInstanceDefaults, APlainInstanceHasNoTracingLevelNoListsToPrepareAndNothingToCleanUp) {
    TTaskInstance instance;
    EXPECT_EQ(instance.getInstTracingLevel(), 0);
    EXPECT_EQ(instance.prepareIOTaskList(), 0);
    EXPECT_EQ(instance.setupDependencies(), 0);
    instance.initializeTaskConnections();
    instance.cleanUpObjects();
    instance.updateLastSavedTime(QvUString(u"12/17/2026 00:00:00"));
    EXPECT_EQ(instance.getLastSaved(), QvUString()) << "the instance's own text is the workflow's to set";
}

TEST(TaskInstanceDefaults, AWorkflowHandsItsLastSavedTextToEveryInstance) {
    TWorkflow flow{u"flow", 9};
    auto* first = new SavedTimeInstance;
    auto* second = new SavedTimeInstance;
    flow.addTaskInstance(first);
    flow.addTaskInstance(second);
    flow.setTaskDependencyPointers();
    flow.updateLastSavedTime(QvUString(u"12/17/2026 01:02:03"));
    EXPECT_EQ(first->handedDown, QvUString(u"12/17/2026 01:02:03"));
    EXPECT_EQ(second->handedDown, QvUString(u"12/17/2026 01:02:03"));
}
