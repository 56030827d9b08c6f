// Links as two halves sharing one condition: who frees the condition, what makes halves and
// conditions equal, what copies keep, the WORKFLOWLINK element, and the archive form.

#include "reposit/workflows/taskdep.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/serial/qvarchive.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/support/xmlimport.h"

namespace {

// A condition that counts the living ones, so that a test sees when one is freed.
class TaskDepCountedCondition : public TWorkflowExpr {
  public:
    // Counts up here and down in the destructor, so a leak leaves the counter above 0 and a double
    // delete takes it below.
    explicit TaskDepCountedCondition(const char16_t* text) : TWorkflowExpr(QvUString(text)) { ++alive; }
    ~TaskDepCountedCondition() override { --alive; }
    // One counter serves all tests in the run, so a test that uses it has to bring it back to 0
    // before it ends.
    static inline int alive = 0;
};

// Two instances in a workflow and the two halves of the link between them.
struct TaskDepLinkFixture {
    // The fixture deletes nothing itself. The instances are handed to the workflow and the halves
    // to their instances, so whoever takes a half out of here must not delete it as well.
    TWorkflow workflow;
    TTaskInstance* from = new TTaskInstance;
    TTaskInstance* to = new TTaskInstance;
    TTaskDependency* fromHalf = nullptr;
    TTaskDependency* toHalf = nullptr;

    // Both halves carry the same ids, 1 to 2, but each hangs on its own end. The condition may be
    // null; it is given to the from-half alone, and pairWith makes it visible in the other.
    explicit TaskDepLinkFixture(TWorkflowExpr* condition) {
        from->setObjectId(1);
        from->setObjectName(QvUString(u"Start"));
        to->setObjectId(2);
        to->setObjectName(QvUString(u"s_load"));
        for (TTaskInstance* instance : {from, to}) {
            instance->setWorkflow(&workflow);
            workflow.addTaskInstance(instance);
        }
        fromHalf = new TTaskDependency(1, 2, from);
        toHalf = new TTaskDependency(1, 2, to);
        fromHalf->setCondition(condition);
        fromHalf->pairWith(toHalf);
        from->addDependency(fromHalf);
        to->addDependency(toHalf);
    }
};

TEST(TaskDependency, TheConditionGoesWithTheHalfDestroyedLast) {
    // Both orders of destruction are tried, since the condition was set on one half only and must
    // not be tied to that one.
    for (bool fromFirst : {true, false}) {
        auto* condition = new TaskDepCountedCondition(u"$s_load.Status = SUCCEEDED");
        auto* a = new TTaskDependency(1, 2, nullptr);
        auto* b = new TTaskDependency(1, 2, nullptr);
        a->setCondition(condition);
        a->pairWith(b);
        ASSERT_EQ(b->getCondition(), condition);
        ASSERT_EQ(TaskDepCountedCondition::alive, 1);
        TTaskDependency* first = fromFirst ? a : b;
        TTaskDependency* second = fromFirst ? b : a;
        delete first;
        EXPECT_EQ(TaskDepCountedCondition::alive, 1) << "from first: " << fromFirst;
        // The survivor must have dropped its pointer to the deleted half; otherwise its own
        // destruction would reach into freed memory.
        EXPECT_EQ(second->getTwin(), nullptr);
        EXPECT_EQ(second->getCondition()->getConditionText(), QvUString(u"$s_load.Status = SUCCEEDED"));
        delete second;
        EXPECT_EQ(TaskDepCountedCondition::alive, 0) << "from first: " << fromFirst;
    }
}

TEST(TaskDependency, ANewConditionReplacesTheOldOneForBothHalves) {
    // One half is a raw pointer because it is deleted in the middle of the test, while the other
    // goes on living.
    auto* a = new TTaskDependency(1, 2, nullptr);
    auto b = std::make_unique<TTaskDependency>(1, 2, nullptr);
    a->setCondition(new TaskDepCountedCondition(u"old"));
    a->pairWith(b.get());
    auto* fresh = new TaskDepCountedCondition(u"new");
    // The new condition is set on the half that did not receive the old one. The count stays at 1
    // and not 2, which shows that the old condition was freed once and not left with the twin.
    b->setCondition(fresh);
    EXPECT_EQ(TaskDepCountedCondition::alive, 1);
    EXPECT_EQ(a->getCondition(), fresh);
    delete a;
    EXPECT_EQ(b->getCondition(), fresh);
    b.reset();
    EXPECT_EQ(TaskDepCountedCondition::alive, 0);
}

TEST(TaskDependency, HalvesAreEqualByIdsAndConditionsById) {
    TTaskInstance p, q;
    struct Case {
        uint32_t from, to;
        TTaskInstance* parent;
        int equal;
    };
    TTaskDependency base(4, 7, &p);
    // The parent plays no part: another instance or none still compares equal. Direction does, so
    // 7 to 4 is not the same link as 4 to 7.
    const Case cases[] = {{4, 7, &p, 1}, {4, 7, &q, 1}, {4, 7, nullptr, 1}, {4, 8, &p, 0}, {7, 4, &p, 0}};
    for (const Case& c : cases) {
        TTaskDependency other(c.from, c.to, c.parent);
        EXPECT_EQ(base == other, c.equal) << c.from << "->" << c.to;
    }
    // An object of another class is simply unequal; the comparison has to find that out before it
    // reads any link ids.
    EXPECT_EQ(base == static_cast<const TRepositObject&>(TWorkflowExpr()), 0);

    TWorkflowExpr x(QvUString(u"a")), y(QvUString(u"b"));
    // The texts "a" and "b" differ while the ids are both 3, and the conditions are equal. Below,
    // the texts are made the same with ids 3 and 4, and they stay unequal.
    x.setConditionId(3);
    y.setConditionId(3);
    EXPECT_EQ(x == y, 1);
    y.setConditionId(4);
    EXPECT_EQ(x == y, 0);
    x.setConditionText(QvUString(u"b"));
    EXPECT_EQ(x == y, 0);
}

TEST(TaskDependency, CopiesKeepTheIdsAndNothingShared) {
    TaskDepLinkFixture f(new TWorkflowExpr(QvUString(u"c")));
    // The copy constructor takes the two ids and nothing else. With no twin and no condition,
    // destroying the copy cannot disturb the linked pair or free its condition.
    TTaskDependency copy(*f.fromHalf);
    EXPECT_EQ(copy.getFromInstanceId(), 1u);
    EXPECT_EQ(copy.getToInstanceId(), 2u);
    EXPECT_EQ(copy.getParent(), nullptr);
    EXPECT_EQ(copy.getTwin(), nullptr);
    EXPECT_EQ(copy.getCondition(), nullptr);

    // bitwiseCopy takes the ids and leaves the receiver's parent, twin and condition.
    TTaskDependency receiver(8, 9, f.to);
    // The receiver gets a condition of its own, so that bitwiseCopy can be seen neither replacing
    // it nor sharing the source's.
    receiver.setCondition(new TWorkflowExpr(QvUString(u"own")));
    TWorkflowExpr* own = receiver.getCondition();
    receiver.bitwiseCopy(f.fromHalf);
    EXPECT_EQ(receiver.getFromInstanceId(), 1u);
    EXPECT_EQ(receiver.getToInstanceId(), 2u);
    EXPECT_EQ(receiver.getParent(), f.to);
    EXPECT_EQ(receiver.getTwin(), nullptr);
    EXPECT_EQ(receiver.getCondition(), own);
    // The source pair must come out of it still linked to each other.
    EXPECT_EQ(f.toHalf->getTwin(), f.fromHalf);

    TTaskDependency plain;
    // Unlike the copy constructor, copy() does take the parent over, but it leaves the condition
    // behind just the same.
    plain.copy(*f.toHalf);
    EXPECT_EQ(plain.getParent(), f.to);
    EXPECT_EQ(plain.getCondition(), nullptr);
}

TEST(TaskDependency, EitherEndIsFoundThroughTheTwin) {
    // A half knows only its own instance, so the far end is reached through the twin's parent:
    // asking the from-half for 2 yields the to-half's instance. Id 3 is neither end and gives
    // null.
    TaskDepLinkFixture f(nullptr);
    EXPECT_EQ(f.fromHalf->getDependentInstance(1), f.from);
    EXPECT_EQ(f.fromHalf->getDependentInstance(2), f.to);
    EXPECT_EQ(f.toHalf->getDependentInstance(1), f.from);
    EXPECT_EQ(f.toHalf->getDependentInstance(3), nullptr);
    // Without a twin the far end cannot be reached, so asking for it gives null and raises one
    // assertion.
    TTaskDependency lone(1, 2, f.from);
    RefAssertScope asserts;
    EXPECT_EQ(lone.getDependentInstance(2), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(TaskDependency, TheLinkElementNamesBothEndsAndTheConditionWhenThereIsOne) {
    struct Case {
        bool condition;
        bool toInWorkflow;
        std::vector<std::string> attributes;
    };
    const Case cases[] = {
        {true, true, {"FROMTASK", "TOTASK", "CONDITION"}},
        {false, true, {"FROMTASK", "TOTASK"}},
        {true, false, {}},
    };
    for (const Case& c : cases) {
        TaskDepLinkFixture f(c.condition ? new TWorkflowExpr(QvUString(u"$Start.Status = SUCCEEDED"))
                                         : nullptr);
        // No instance in the workflow has id 99, so the link has an end that cannot be named. The
        // export then writes no element at all and still returns 0.
        if (!c.toInWorkflow) f.fromHalf->m_toInstanceId = 99;
        TRefRepository repository;
        TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
        ximport::XmlDoc doc(u"WORKFLOW");
        TXMLNode out;
        EXPECT_EQ(f.fromHalf->exportXMLNode(&doc.root, context, &out), 0);
        if (c.attributes.empty()) {
            EXPECT_TRUE(ximport::XmlDoc::childNames(doc.root).empty());
            continue;
        }
        ASSERT_EQ(ximport::XmlDoc::childNames(doc.root), std::vector<std::string>{"WORKFLOWLINK"});
        const TXMLNode link = doc.first();
        EXPECT_EQ(ximport::XmlDoc::attrNames(link), c.attributes);
        EXPECT_EQ(ximport::XmlDoc::attr(link, u"FROMTASK"), "Start");
        EXPECT_EQ(ximport::XmlDoc::attr(link, u"TOTASK"), "s_load");
        if (c.condition) EXPECT_EQ(ximport::XmlDoc::attr(link, u"CONDITION"), "$Start.Status = SUCCEEDED");
        EXPECT_EQ(ximport::XmlDoc::attrNames(out), c.attributes) << "the out node is the element";
    }
}

TEST(TaskDependency, ARowNamesTheChosenEndAndHoldsBothConditions) {
    // side picks the end the row is named after: 1 for the to-end, 0 for the from-end.
    struct Case {
        const char16_t* otherToName;  // null: no other link
        const char16_t* otherCondition;
        int side;
        std::string label;
        int different;
    };
    // Names and conditions are compared without regard to case, and two different names are joined
    // as "s_load/s_load2". Only the chosen end's name counts: with side 0 both links start at
    // "Start", so the renamed to-end makes no difference.
    const Case cases[] = {
        {nullptr, nullptr, 1, "s_load", 1},  // a one-sided row differs
        {nullptr, nullptr, 0, "Start", 1},
        {u"S_LOAD", u"$START.STATUS = SUCCEEDED", 1, "s_load", 0},  // case alone differs
        {u"s_load2", u"$Start.Status = SUCCEEDED", 1, "s_load/s_load2", 1},
        {u"s_load2", u"$Start.Status = SUCCEEDED", 0, "Start", 0},
        {u"s_load", u"$Start.Status = FAILED", 1, "s_load", 1},
        {u"", u"$Start.Status = SUCCEEDED", 1, "s_load", 0},  // a nameless end renames nothing
    };
    for (const Case& c : cases) {
        TaskDepLinkFixture mine(new TWorkflowExpr(QvUString(u"$Start.Status = SUCCEEDED")));
        std::unique_ptr<TaskDepLinkFixture> theirs;
        if (c.otherToName != nullptr) {
            theirs = std::make_unique<TaskDepLinkFixture>(new TWorkflowExpr(QvUString(c.otherCondition)));
            theirs->to->setObjectName(QvUString(c.otherToName));
        }
        RWTPtrOrderedVector<TDiffNODE> rows;
        const unsigned char kind = theirs ? TDiffNODE::BOTH : TDiffNODE::FIRST;
        // The from-half of one link is compared with the to-half of the other, so the names must
        // be resolved from whichever half is at hand.
        EXPECT_EQ(mine.fromHalf->compareDiff(theirs ? theirs->toHalf : nullptr, rows, kind, c.side), 0);
        ASSERT_EQ(rows.entries(), 1u);
        EXPECT_EQ(rows[0]->getLabel().toUtf8(), c.label) << c.label;
        EXPECT_EQ(rows[0]->isDifferent(), c.different) << c.label;
        ASSERT_EQ(rows[0]->getFirstValues().entries(), 1u);
        EXPECT_EQ(rows[0]->getFirstValues()[0], QvUString(u"$Start.Status = SUCCEEDED"));
        if (theirs) EXPECT_EQ(rows[0]->getSecondValues()[0], QvUString(c.otherCondition));
        // The row list holds plain pointers, so the rows have to be destroyed explicitly before
        // the next case.
        rows.clearAndDestroy();
    }
}

// Returns a copy of the bytes, because the buffer belongs to the archive, which is gone when this
// returns.
std::vector<char> taskDepWrite(const TObject& root) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&root), 0);
    return std::vector<char>(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// size is passed apart from the bytes so that a caller can offer a shortened prefix. The result is
// null when the read fails, and otherwise belongs to the caller.
std::unique_ptr<TObject> taskDepRead(const std::vector<char>& bytes, size_t size) {
    QvBufferArchive ar(bytes.data(), size);
    return std::unique_ptr<TObject>(ar.readRootObject());
}

TEST(TaskDependency, ALoneHalfAndItsConditionSurviveTheArchive) {
    // The half has neither parent nor twin, so the archive holds just the link and its condition.
    TTaskDependency half(5, 6, nullptr);
    auto* condition = new TWorkflowExpr(QvUString(u"$$n > 2"));
    condition->setConditionId(12);
    half.setCondition(condition);
    const std::vector<char> bytes = taskDepWrite(half);
    std::unique_ptr<TObject> back = taskDepRead(bytes, bytes.size());
    auto* read = dynamic_cast<TTaskDependency*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFromInstanceId(), 5u);
    EXPECT_EQ(read->getToInstanceId(), 6u);
    ASSERT_NE(read->getCondition(), nullptr);
    EXPECT_EQ(read->getCondition()->getConditionText(), QvUString(u"$$n > 2"));
    EXPECT_EQ(read->getCondition()->getConditionId(), 12u);
    // Every shorter prefix fails cleanly (the sanitizers see any leak).
    for (size_t size = 0; size < bytes.size(); ++size) EXPECT_EQ(taskDepRead(bytes, size), nullptr) << size;
}

TEST(TaskDependency, ATwinThatNoOwnerHoldsFailsTheRead) {
    TaskDepLinkFixture f(new TWorkflowExpr(QvUString(u"c")));
    // The to-half is met only as the from-half's twin: nothing owns it.
    const std::vector<char> bytes = taskDepWrite(*f.fromHalf);
    RefAssertScope asserts;
    // The read fails as a whole: the from-half is not handed back without its twin, since the twin
    // would have nobody to free it.
    EXPECT_EQ(taskDepRead(bytes, bytes.size()), nullptr);
}

}  // namespace
