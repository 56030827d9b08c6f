// Partitioning a session from its mapping: pipelines, partition points and their default
// partitions, stages and their edits, the consistency checks, and the transaction-control and
// recovery marks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/sessions/sesspartkit.h"

namespace {

using sesspart::SessionKit;
using sesspart::text;

// SRC -> SQ -> EXP -> TGT, processed.
struct SessPartLine {
    // The constructor only builds the four instances and binds them to the session. Stages and
    // partitions appear once the test itself calls kit.process() or processGraph(), which lets a
    // test hand in a previous session first.
    explicit SessPartLine(SessionKit& kit) {
        p = kit.pipeline();
        kit.bind({p.source, p.qualifier, p.expression, p.target});
    }
    vkit::Kit::Pipeline p;
};

// A qualifier whose output is never repeatable.
class SessPartNeverRepeatableSQ : public TDataSrcQualInstance {
  public:
    // The argument is ignored, so the answer is 0 for whatever is asked. The recovery test places
    // this class where the ordinary qualifier would stand and expects the stored state 2 instead
    // of 1.
    int getOutputIsRepeatable(uint32_t) override { return 0; }
};

// An expression the transformation insists on partitioning at.
class SessPartForcedExpression : public TExpressionInstance {
  public:
    // This overrides a virtual question put to the instance, so the point comes from the
    // transformation and not from a session setting. The dead-zone test uses it to show that such
    // an answer wins inside a dead zone.
    int forceRepartitionPoint() override { return 1; }
};

// A custom transformation instance with its own Is Active, scope and transaction switches.
TMGExternalProcInstance* sessPartCustom(SessionKit& kit, const char* name, const char16_t* scope,
                                        const char16_t* generate) {
    // The instance is returned unbound. The caller links it and passes it to kit.bind() with the
    // rest, after the attributes below have their values.
    auto* custom = kit.make<TMGExternalProcInstance, TMGExternalProcWidget>(name);
    // A custom transformation's ports always belong to an input and an output group.
    unsigned cookie = 0;
    // The cookie carries the position from one getSibling() call to the next, so it must start at
    // 0 and stay the same variable for the whole walk.
    for (TTableField* f = custom->getWidget()->getFirstField(); f != nullptr; f = f->getSibling(&cookie)) {
        f->m_groupId = 1;
        f->m_outputGroupId = 2;
    }
    // The value of Is Active is fixed at 1, while scope and generate come from the caller. A
    // custom transformation made with generate 0 serves the pipeline test, and one with generate 1
    // serves the transaction-control test.
    const std::pair<uint32_t, const char16_t*> values[] = {
        {TMGExternalProcWidget::kIsActive, u"1"},
        {TMGExternalProcWidget::kTransformationScope, scope},
        {TMGExternalProcWidget::kGenerateTransaction, generate}};
    for (const auto& [id, value] : values) {
        // Both the attribute root and the attribute may be absent, so either case ends as a null
        // node and is reported below together with the id that was looked for.
        TRepObjectAttr* node =
            custom->getAttributes() != nullptr ? custom->getAttributes()->find(id) : nullptr;
        // This has to be EXPECT_NE, because the fatal ASSERT macros of GoogleTest return without a
        // value and do not compile in a function that returns a pointer. The null check on the
        // next line therefore stays necessary.
        EXPECT_NE(node, nullptr) << id;
        if (node != nullptr) node->setValue(value);
    }
    return custom;
}

// Reads one unsigned property from several instances through a pointer to member, keeping the
// order of the list. A test can then compare a whole line of instances in one expectation, and a
// failure prints all the values side by side.
std::vector<uint32_t> sessPartIds(SessionKit& kit, std::initializer_list<TWidgetInstance*> instances,
                                  uint32_t (TSessWidgetInstance::*get)() const) {
    std::vector<uint32_t> out;
    for (TWidgetInstance* i : instances) out.push_back((kit.of(i)->*get)());
    return out;
}

// The same reading for getters that return an int flag. It is separate because the
// pointer-to-member type includes the return type, so one parameter cannot accept both kinds of
// getter.
std::vector<int> sessPartFlags(SessionKit& kit, std::initializer_list<TWidgetInstance*> instances,
                               int (TSessWidgetInstance::*get)() const) {
    std::vector<int> out;
    for (TWidgetInstance* i : instances) out.push_back((kit.of(i)->*get)());
    return out;
}

}  // namespace

TEST(SessionPartitioning, AFreshSessionGetsOnePartitionOfTheDefaultTypeAtEachPoint) {
    SessionKit kit;
    SessPartLine line(kit);
    const auto& p = line.p;
    // The scope opens before process(), so an internal assertion raised while stages are built is
    // counted and fails the test at the next expectation.
    RefAssertScope asserts;
    ASSERT_EQ(kit.process(), 0);
    EXPECT_EQ(asserts.count(), 0u);
    // The qualifier and the target are partition points; the expression lies in the
    // qualifier's stage; the source in none.
    EXPECT_EQ((std::vector<int>{kit.of(p.qualifier)->isRepartitionPoint(),
                                kit.of(p.expression)->isRepartitionPoint(),
                                kit.of(p.target)->isRepartitionPoint()}),
              (std::vector<int>{1, 0, 1}));
    // The source is left out here and appears only in the stage comparison, where 0 stands for
    // having no stage.
    EXPECT_EQ(sessPartIds(kit, {p.qualifier, p.expression, p.target}, &TSessWidgetInstance::getPipelineId),
              (std::vector<uint32_t>{1, 1, 1}));
    // The expression is no partition point, so it shares stage 1 with the qualifier. The target is
    // one, so a new stage 2 starts there while the pipeline id stays 1.
    EXPECT_EQ(
        sessPartIds(kit, {p.source, p.qualifier, p.expression, p.target}, &TSessWidgetInstance::getStageId),
        (std::vector<uint32_t>{0, 1, 1, 2}));
    // Two partition points give two stages. Later tests start from this number and expect 3 after
    // a point is added at the expression.
    ASSERT_EQ(kit.session.getStages().entries(), 2u);
    for (TWidgetInstance* i :
         {static_cast<TWidgetInstance*>(p.qualifier), static_cast<TWidgetInstance*>(p.expression),
          static_cast<TWidgetInstance*>(p.target)})
        EXPECT_EQ(kit.partitions(i), "P1:1") << text(i->getInstanceName());
    // Each point takes the type its transformation instance marks as default.
    for (TWidgetInstance* i :
         {static_cast<TWidgetInstance*>(p.qualifier), static_cast<TWidgetInstance*>(p.target)}) {
        // The 7 is only an initial capacity. The vector starts empty and getValidPartitionTypes()
        // fills it.
        RWTValOrderedVector<TPartitionType> offered(7);
        i->getValidPartitionTypes(&offered, 1, 0, 0, 0);
        // Zero means that no default was found yet, so the loop keeps the first type marked as
        // default and passes over later ones. The check for a nonzero result keeps the comparison
        // from succeeding on 0 against 0.
        uint32_t expected = 0;
        for (const TPartitionType& t : offered)
            if (expected == 0 && t.m_bDefault != 0) expected = t.m_type;
        EXPECT_NE(expected, 0u);
        EXPECT_EQ(kit.of(i)->getPartitionType(0), expected) << text(i->getInstanceName());
    }
    // An instance that is no partition point carries type 0, although it does have a partition of
    // its own.
    EXPECT_EQ(kit.of(p.expression)->getPartitionType(0), 0u);
    // The two checks report in opposite senses: isPartitionInfoValid() gives 1 when all is well,
    // while validatePartitionsForCorruption() gives 0 then and 2 when it finds something. A null
    // log is accepted when the text is not wanted.
    EXPECT_EQ(kit.session.isPartitionInfoValid(nullptr), 1);
    QvUString message;
    EXPECT_EQ(kit.session.validatePartitionsForCorruption(message), 0) << text(message);
}

TEST(SessionPartitioning, ATargetReachedFromTwoPipelinesKeepsTheLastUnlessXML) {
    // With type 1 the target is reached first from pipeline 1 and then from pipeline 2, and ends
    // with 2. With type 12 it belongs to neither and ends with 0.
    struct Case {
        uint32_t dbType;
        uint32_t expected;
    } cases[] = {{1, 2}, {12, 0}};  // 12: an XML target
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbType);
        SessionKit kit;
        auto* s1 = kit.source("S1");
        auto* q1 = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q1");
        auto* s2 = kit.source("S2");
        auto* q2 = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q2");
        auto* target = kit.target("T", c.dbType);
        kit.link(s1, q1);
        kit.link(s2, q2);
        kit.link(q1, target);
        kit.link(q2, target);
        kit.bind({s1, q1, s2, q2, target});
        // Only the numbering step is run, with no previous session. The ids can be read without
        // stages or partitions having been built.
        kit.session.generatePipelineIds(nullptr, 0);
        EXPECT_EQ(kit.of(q1)->getPipelineId(), 1u);
        EXPECT_EQ(kit.of(q2)->getPipelineId(), 2u);
        EXPECT_EQ(kit.of(target)->getPipelineId(), c.expected);
    }
}

// The can... methods answer with 0 or 1 and put the reason in the message, and the methods that
// make the change repeat the refusal with -1. The test goes through both kinds on the same
// session.
TEST(SessionPartitioning, CountChecksNameTheLimitAndTheReason) {
    SessionKit kit;
    SessPartLine line(kit);
    ASSERT_EQ(kit.process(), 0);
    TSessWidgetInstance* qualifier = kit.of(line.p.qualifier);
    // The limit of 64 is inclusive: 64 is allowed and 65 is refused with the limit in the message.
    // A count of 0 has a message of its own without a number.
    struct Case {
        uint32_t count;
        int allowed;
        const char* message;
    } cases[] = {{65, 0, "{51065 64}"}, {0, 0, "{51066}"}, {64, 1, ""}, {3, 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        QvUString message;
        // Message and list are fresh for each case, so the empty text and the empty list expected
        // in some cases cannot be leftovers from the case before.
        RWTValOrderedVector<TSessWidgetInstance*> affected(8);
        // This call only asks. The qualifier still has one partition afterwards, which the check
        // after the forced change relies on.
        EXPECT_EQ(qualifier->canChangeNumPartitions(message, c.count, affected), c.allowed);
        EXPECT_EQ(text(message), c.message);
        // Both glued stages (qualifier with expression, and target) change.
        EXPECT_EQ(affected.entries(), c.allowed ? 3u : 0u);
    }
    // These four variables are shared by the refusals that follow. Each expected text is compared
    // whole, so a later refusal must replace the earlier message and not append to it.
    QvUString message;
    int confirm = 0;
    uint32_t maxPartitions = 0;
    RWTValOrderedVector<TSessWidgetInstance*> affected(8);
    // The qualifier is already a partition point, so creating one there again is refused with its
    // own reason.
    EXPECT_EQ(qualifier->canCreateRepartitionPoint(message, confirm, maxPartitions, affected, 1), 0);
    EXPECT_EQ(text(message), "{51079}");
    // The point at the qualifier cannot be taken away either. Contrast the expression in the test
    // on rebuilt stages, whose added point is removed again.
    EXPECT_EQ(qualifier->canRemoveRepartitionPoint(message, confirm, maxPartitions, affected), 0);
    EXPECT_EQ(text(message), "{51063}");
    TSessWidgetInstance* expression = kit.of(line.p.expression);
    // The flag is set by hand, since a straight line has no dead zone of its own. The same request
    // at the same instance is then refused because of the flag.
    expression->setInDeadZone(1);
    EXPECT_EQ(expression->canCreateRepartitionPoint(message, confirm, maxPartitions, affected, 1), 0);
    EXPECT_EQ(text(message), "{51061}");
    // A refused change forced through changes nothing.
    RefAssertScope asserts;
    // The list of indexes is an empty vector with capacity 1, so the 1 is not an index. The
    // refusal comes from the count 65 alone.
    EXPECT_EQ(qualifier->changeNumPartitions(65, RWTValOrderedVector<uint32_t>(1)), -1);
    // Asking through canChangeNumPartitions() is the quiet way to learn of a refusal. Going
    // straight to the change with the same count raises one internal assertion as well as
    // returning -1.
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(kit.partitions(line.p.qualifier), "P1:1");
    // The expression still carries the dead-zone flag set above, which is what refuses this call.
    // The stage count that follows shows that no stage was split off before the refusal.
    EXPECT_EQ(expression->createRepartitionPoint(1), -1);
    EXPECT_EQ(expression->isRepartitionPoint(), 0);
    EXPECT_EQ(kit.session.getStages().entries(), 2u);
}

TEST(SessionPartitioning, DeletingAnIndexRemovesItFromEveryGluedInstanceAndRenames) {
    SessionKit kit;
    SessPartLine line(kit);
    const auto& p = line.p;
    ASSERT_EQ(kit.process(), 0);
    TSessWidgetInstance* qualifier = kit.of(p.qualifier);
    RefAssertScope asserts;
    // The change is asked for at the qualifier only. Expression and target follow because their
    // stages are glued to its stage, and the loop below shows ids 1, 2 and 3 at all of them.
    ASSERT_EQ(qualifier->changeNumPartitions(3, RWTValOrderedVector<uint32_t>(1)), 0);
    for (TWidgetInstance* i :
         {static_cast<TWidgetInstance*>(p.qualifier), static_cast<TWidgetInstance*>(p.expression),
          static_cast<TWidgetInstance*>(p.target)})
        EXPECT_EQ(kit.partitions(i), "P1:1 P2:2 P3:3") << text(i->getInstanceName());
    // The argument is a position counted from 0, not a partition id. Position 1 holds id 2, so ids
    // 1 and 3 remain; names follow the position, which turns P3 into P2 while its id stays 3.
    ASSERT_EQ(qualifier->deletePartition(1), 0);
    for (TWidgetInstance* i :
         {static_cast<TWidgetInstance*>(p.qualifier), static_cast<TWidgetInstance*>(p.expression),
          static_cast<TWidgetInstance*>(p.target)}) {
        EXPECT_EQ(kit.partitions(i), "P1:1 P2:3") << text(i->getInstanceName());
        EXPECT_EQ(kit.of(i)->getNumPartitions(), 2u);
    }
    // The id of the new partition comes back through this argument. With ids 1 and 3 left the
    // result is 4: the freed id 2 is not handed out again, so an id never comes to mean a
    // different partition here.
    uint32_t added = 0;
    ASSERT_EQ(qualifier->addPartition(added), 0);
    EXPECT_EQ(added, 4u);
    EXPECT_EQ(kit.partitions(p.target), "P1:1 P2:3 P3:4");
    // Without indexes the highest go.
    ASSERT_EQ(qualifier->changeNumPartitions(1, RWTValOrderedVector<uint32_t>(1)), 0);
    // Of the ids 1, 3 and 4 only the first survives. The reduction, like the growth, is read at an
    // instance other than the one it was asked for.
    EXPECT_EQ(kit.partitions(p.expression), "P1:1");
    EXPECT_EQ(asserts.count(), 0u);
    QvUString message;
    EXPECT_EQ(kit.session.validatePartitionsForCorruption(message), 0) << text(message);
}

TEST(SessionPartitioning, StagesRebuiltAroundANewPartitionPointLeaveNoStaleLinks) {
    SessionKit kit;
    SessPartLine line(kit);
    const auto& p = line.p;
    ASSERT_EQ(kit.process(), 0);
    // The count is raised to 2 before the split, so the test can also show that the new stage
    // takes over both partitions instead of starting again with one.
    ASSERT_EQ(kit.of(p.qualifier)->changeNumPartitions(2, RWTValOrderedVector<uint32_t>(1)), 0);
    TSessWidgetInstance* expression = kit.of(p.expression);
    RefAssertScope asserts;
    // The argument is the partition type for the new point. The stage that held qualifier and
    // expression is split here, so the connector to the target's stage has to move to the new
    // stage.
    ASSERT_EQ(expression->createRepartitionPoint(1), 0);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(expression->isRepartitionPoint(), 1);
    // There are now separate stages for the qualifier, the expression and the target. The loops
    // below assume that the stage list is complete.
    ASSERT_EQ(kit.session.getStages().entries(), 3u);
    // Every stage's neighbours point back at it, and every member carries its stage.
    for (const TSessStage* stage : kit.session.getStages()) {
        // Connectors are kept on both ends, so a rebuild must update each pair together. A stage
        // that still pointed to a replaced neighbour would find no connector leading back to
        // itself.
        for (const TSessStageConnector& c : stage->getConnectors()) {
            bool back = false;
            for (const TSessStageConnector& other : c.m_pStage->getConnectors())
                back = back || other.m_pStage == stage;
            EXPECT_TRUE(back);
        }
        // The stage's list of members and the stage pointer in each member are two records of the
        // same fact. Comparing them catches a member that was moved in only one of the two.
        RWTValOrderedVector<TSessWidgetInstance*> members(8);
        stage->getAllInstancesInStage(members);
        for (TSessWidgetInstance* m : members) EXPECT_EQ(m->getStage(), stage);
    }
    EXPECT_NE(expression->getStage(), kit.of(p.qualifier)->getStage());
    EXPECT_EQ(kit.partitions(p.expression), "P1:1 P2:2");
    // Removing the point merges the stages again: the number returns from 3 to 2 and the
    // expression once more shares the qualifier's stage. The corruption check at the end looks at
    // the merged result.
    ASSERT_EQ(expression->removeRepartitionPoint(), 0);
    EXPECT_EQ(kit.session.getStages().entries(), 2u);
    EXPECT_EQ(expression->getStage(), kit.of(p.qualifier)->getStage());
    QvUString message;
    EXPECT_EQ(kit.session.validatePartitionsForCorruption(message), 0) << text(message);
}

TEST(SessionPartitioning, CorruptPartitioningIsNamed) {
    // Each case damages a valid session in one place only, so the expected message must come from
    // that damage. The first case damages nothing and shows that 64 is still accepted.
    struct Case {
        const char* what;
        int change;  // 0 count at the point, 1 a downstream count, 2 a downstream partition id
        uint32_t value;
        const char* message;
    } cases[] = {
        {"64 at a point", 0, 64, ""},
        {"65 at a point", 0, 65, "{32203 65,64,SQ,s_load}"},
        {"a downstream count", 1, 0, "{32259 EXP}"},
        {"a missing partition", 2, 9, "{32261 EXP}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionKit kit;
        SessPartLine line(kit);
        ASSERT_EQ(kit.process(), 0);
        TSessWidgetInstance* qualifier = kit.of(line.p.qualifier);
        TSessWidgetInstance* expression = kit.of(line.p.expression);
        if (c.change == 0) {
            // 64 through the stages; one more only at the point, as an imported session may say.
            ASSERT_EQ(qualifier->changeNumPartitions(64, RWTValOrderedVector<uint32_t>(1)), 0);
            // The extra partition is added to the qualifier object directly, since
            // changeNumPartitions() refuses 65. The stages do not hear of it, so only the point
            // exceeds the limit.
            if (c.value > 64) {
                TWidgetPartition* partition = qualifier->createWidgetPartition();
                // The id is drawn from the instance's own counter, so the added partition does not
                // repeat an id. The count is then the only thing wrong.
                partition->setPartitionId(qualifier->nextPartitionId());
                qualifier->addPartition(partition);
            }
        } else if (c.change == 1) {
            RefAssertScope asserts;
            // Removing the partition at position 0 leaves the expression with none, while the
            // qualifier that heads its stage has one. The counts differ, which is reported before
            // any id matters.
            expression->deletePartitionInfo(0);
        } else {
            TWidgetPartition* partition = expression->getPartitions()[0];
            // The count stays at 1 and only the id changes from 1 to 9. No partition of the
            // expression then answers to id 1 of the point, which has a different message from a
            // wrong count.
            partition->setPartitionId(c.value);
        }
        QvUString message;
        // The expected result follows from the expected text: an empty message goes with 0 and any
        // other with 2.
        EXPECT_EQ(kit.session.validatePartitionsForCorruption(message), c.message[0] != 0 ? 2 : 0);
        EXPECT_EQ(text(message), c.message);
    }
}

TEST(SessionPartitioning, TargetsOfOnePipelineMustLoadWithOneCount) {
    SessionKit kit;
    auto* source = kit.source("S");
    auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q");
    auto* t1 = kit.target("T1");
    auto* t2 = kit.target("T2");
    kit.link(source, qualifier);
    kit.link(qualifier, t1);
    kit.link(qualifier, t2);
    kit.bind({source, qualifier, t1, t2});
    ASSERT_EQ(kit.process(), 0);
    QvUString message;
    // The session is checked before it is altered, so the failure at the end can only come from
    // the partitions added in between.
    ASSERT_EQ(kit.session.validatePartitionsForCorruption(message), 0) << text(message);
    // Two partitions at the first target, three at the second, as an imported session may say.
    for (auto [target, count] : {std::pair{t1, 2u}, std::pair{t2, 3u}}) {
        TSessWidgetInstance* bound = kit.of(target);
        // Each target starts with one partition, so the loop adds one at T1 and two at T2. Adding
        // them to the object directly leaves the stages and the other target as they were.
        while (bound->getPartitions().entries() < count) {
            TWidgetPartition* partition = bound->createWidgetPartition();
            partition->setPartitionId(bound->nextPartitionId());
            bound->addPartition(partition);
        }
    }
    EXPECT_EQ(kit.session.validatePartitionsForCorruption(message), 2);
    // The message names T2, whose 3 partitions disagree with the 2 at T1. The first target sets
    // the count and the later one is reported.
    EXPECT_EQ(text(message), "{32255 T2}");
}

TEST(SessionPartitioning, MorePartitionsThanAnInstanceCanTakeFailTheCheck) {
    SessionKit kit;
    SessPartLine line(kit);
    ASSERT_EQ(kit.process(), 0);
    // This target joins after process() has run, so it has received neither a pipeline nor
    // partitions. Both are supplied by hand below, which is how it can hold more than it may.
    auto* xml = kit.target("X", 12);
    kit.link(line.p.expression, xml);
    kit.bind({xml});
    TSessWidgetInstance* bound = kit.of(xml);
    // This is the pipeline that process() gave to the rest of the line, so the new target counts
    // as a member of it.
    bound->setPipelineId(1);
    for (uint32_t id : {1u, 2u}) {
        TWidgetPartition* partition = bound->createWidgetPartition();
        partition->setPartitionId(id);
        bound->addPartition(partition);
    }
    // Here a log is passed so that the reason can be read. The text holds the instance name and
    // its count of 2, and each entry ends with a line break.
    zostrstream log;
    EXPECT_EQ(kit.session.isPartitionInfoValid(&log), 0);
    EXPECT_EQ(text(log.str()), "{51107 X,2}\n");
}

TEST(SessionPartitioning, AnXMLTargetPointKeepsItsRegionAtOnePartition) {
    SessionKit kit;
    auto* source = kit.source("S");
    auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q");
    auto* xml = kit.target("X", 12);
    kit.link(source, qualifier);
    kit.link(qualifier, xml);
    kit.bind({source, qualifier, xml});
    ASSERT_EQ(kit.process(), 0);
    QvUString message;
    RWTValOrderedVector<TSessWidgetInstance*> affected(8);
    // The question is put to the qualifier but the refusal names X. The limit of one partition at
    // the XML target spreads across the glued stages, so it also holds the qualifier at one.
    EXPECT_EQ(kit.of(qualifier)->canChangeNumPartitions(message, 2, affected), 0);
    EXPECT_EQ(text(message), "{51408 X}");
    // The stage gives the same limit as a number, which lets a caller know the maximum without
    // trying counts one after another.
    EXPECT_EQ(kit.of(qualifier)->getStage()->getMaxPartitions(nullptr, 1), 1u);
}

TEST(SessionPartitioning, TransactionControlRestrictsWhatLiesBelowIt) {
    // The control transformation restricts what follows it but not itself, hence 0 at its own
    // place in the second case. In the third case the session's commit setting restricts
    // everything after the qualifier without a control being present.
    struct Case {
        const char16_t* commit;
        bool control;
        std::vector<int> restricted;  // qualifier, control (or expression), expression, target
    } cases[] = {
        {u"1", false, {0, 0, 0, 0}},
        {u"1", true, {0, 0, 1, 1}},
        {u"0", false, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + text(c.commit));
        // The commit setting goes in when the kit is made, before any instance exists, so the
        // flags computed later already see it.
        SessionKit kit(c.commit);
        auto* source = kit.source("S");
        auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q");
        // Both choices are cast to the common base so that the line has the same shape in each
        // case. The second place of the expected list means the control or the plain expression
        // accordingly.
        TWidgetInstance* middle =
            c.control
                ? static_cast<TWidgetInstance*>(kit.make<TTransControlInstance, TTransControlWidget>("TC"))
                : kit.make<TExpressionInstance, TExpressionWidget>("E1");
        auto* expression = kit.make<TExpressionInstance, TExpressionWidget>("E2");
        auto* target = kit.target("T");
        kit.link(source, qualifier);
        kit.link(qualifier, middle);
        kit.link(middle, expression);
        kit.link(expression, target);
        kit.bind({source, qualifier, middle, expression, target});
        // The flags are computed from the links and bound instances alone, so these cases do not
        // process the graph first.
        kit.session.initializeWidgetFlags();
        std::vector<int> restricted;
        for (TWidgetInstance* i :
             {static_cast<TWidgetInstance*>(qualifier), middle, static_cast<TWidgetInstance*>(expression),
              static_cast<TWidgetInstance*>(target)})
            restricted.push_back(kit.of(i)->isTCRestricted());
        EXPECT_EQ(restricted, c.restricted);
        // Restoring brings back what the flags were before.
        kit.session.initializePartitionTypeFlags(0);
        // This must undo what the call before it did to the flags. In the second case, for
        // instance, the reading has to come back as 0, 0, 1, 1.
        kit.session.restorePartitionTypeFlags();
        // Without this the second reading would be appended to the first, and the eight values
        // could not match the four expected.
        restricted.clear();
        for (TWidgetInstance* i :
             {static_cast<TWidgetInstance*>(qualifier), middle, static_cast<TWidgetInstance*>(expression),
              static_cast<TWidgetInstance*>(target)})
            restricted.push_back(kit.of(i)->isTCRestricted());
        EXPECT_EQ(restricted, c.restricted);
    }
}

TEST(SessionPartitioning, AQualifierThatNeverRepeatsMakesTheSessionUnrecoverable) {
    struct Case {
        bool never;
        int state;
        int recoverable;
    } cases[] = {{false, 1, 1}, {true, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.never);
        SessionKit kit;
        // Only the qualifier's class differs between the two cases. The graph and the other
        // instances are the same, so the change in the session's answer can be put down to the
        // qualifier.
        auto* source = kit.source("S");
        // place() takes a widget made separately and puts a chosen instance class on it, which is
        // how an overriding test class enters the graph. make() creates both in one step.
        TDataSrcQualInstance* qualifier =
            c.never ? kit.place<SessPartNeverRepeatableSQ>("Q", kit.widget<TDataSrcQualWidget>())
                    : kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q");
        auto* target = kit.target("T");
        kit.link(source, qualifier);
        kit.link(qualifier, target);
        kit.bind({source, qualifier, target});
        // This walk sets the state on the instances and the answer on the session. One qualifier
        // in state 2 is enough to turn the session's answer from 1 to 0.
        kit.session.setupRecoveryFlag();
        EXPECT_EQ(kit.of(qualifier)->getStoredOutputDataState(), c.state);
        EXPECT_EQ(kit.session.isRecoveryPossible(), c.recoverable);
    }
}

TEST(SessionPartitioning, APreviousSessionCarriesPartitionsAndOnlyLegalTypesOver) {
    // The first case carries everything over. In the second the type is replaced by 1, and in the
    // third the recovery setting replaces a type that the first case kept. In the last case the
    // stored count 3 does not match the two partitions, so they are dropped and the target starts
    // afresh with P1:1.
    struct Case {
        uint32_t previousType;
        const char16_t* recovery;
        uint32_t declared;  // the stored count; 3 disagrees with the two partitions stored
        uint32_t expected;
        const char* target;
        const char* qualifier;
        uint32_t added;
    } cases[] = {
        {3, u"0", 2, 3, "old5:5 old7:7", "P1:1 P2:2", 8},
        {2, u"0", 2, 1, "old5:5 old7:7", "P1:1 P2:2", 8},
        {3, u"1", 2, 1, "old5:5 old7:7", "P1:1 P2:2", 8},
        {3, u"0", 3, 1, "P1:1", "P1:1", 2},
    };
    for (const Case& c : cases) {
        // The number identifies the case in a failure: type 3, count 2 and recovery 0 give 320.
        // The four cases give 320, 220, 321 and 330, so no two are alike.
        SCOPED_TRACE(c.previousType * 100 + c.declared * 10 + (c.recovery[0] - u'0'));
        SessionKit kit;
        SessPartLine line(kit);
        const auto& p = line.p;
        kit.session.getComponents()[0]->getAttributeRoot(0)->find(208)->setValue(c.recovery);
        // The target as a stored session had it: two partitions 5 and 7 of the previous type.
        RWTPtrSortedVector<TSessWidgetInstance> previous(4);
        // Name and widget type are those of the target in the line, so this object can stand for
        // the same instance in the earlier session.
        auto* old = new TSessWidgetInstance(4, u"TGT", 2);
        old->setAttributeRoot(sesspart::numberAttr(900, u"0"));
        old->setRepartitionPoint(1);
        // Pipeline 6 and stage 9 lie well above what a fresh session would draw, so carried values
        // can be told from new ones. The target keeps stage 9, and the qualifier's pipeline
        // becomes 7.
        old->setPipelineId(6);
        old->setStageId(9);
        EXPECT_EQ(0, old->setPartitionType(c.previousType, 0));
        for (uint32_t id : {5u, 7u}) {
            TWidgetPartition* partition = old->createWidgetPartition();
            partition->setPartitionId(id);
            // The stored names differ from the P1, P2 pattern. Reading old5:5 at the target then
            // proves that name and id were both carried, while the qualifier shows names and ids
            // of its own.
            partition->setPartitionName(QvUString::format(u"old%u", id));
            old->addPartition(partition);
        }
        // The stored count is set last, so it holds the declared number whatever the two additions
        // above recorded.
        old->setNumPartitions(c.declared);
        previous.insert(old);
        RefAssertScope asserts;
        // The dead zones are marked first because processGraph() decides which earlier partition
        // points to accept, and an instance in a dead zone may not take one.
        kit.session.findAllDeadZones();
        ASSERT_EQ(kit.session.processGraph(&previous, 1), 0);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(kit.partitions(p.target), c.target);
        EXPECT_EQ(kit.of(p.target)->getPartitionType(0), c.expected);
        EXPECT_EQ(kit.of(p.target)->getStageId(), 9u);
        // The glued qualifier stage follows the count with its own ids.
        EXPECT_EQ(kit.partitions(p.qualifier), c.qualifier);
        EXPECT_EQ(kit.partitions(p.expression), c.qualifier);
        EXPECT_EQ(kit.of(p.qualifier)->getPipelineId(), 7u) << "drawn after the highest carried";
        // Numbering continues after the highest carried id, so 5 and 7 lead to 8. In the last case
        // nothing was carried and the single partition 1 leads to 2.
        uint32_t added = 0;
        ASSERT_EQ(kit.of(p.target)->addPartition(added), 0);
        EXPECT_EQ(added, c.added);
        // A Rogue Wave pointer collection does not delete its elements when it goes away. The old
        // instance was made with new above and has to be destroyed explicitly.
        previous.clearAndDestroy();
    }
}

TEST(SessionPartitioning, TypeSwitchesCheckAndRepairEveryInstance) {
    SessionKit kit;
    SessPartLine line(kit);
    ASSERT_EQ(kit.process(), 0);
    TSessWidgetInstance* target = kit.of(line.p.target);
    QvUString message;
    // The question alone is asked here and refused. The target keeps its type until the change to
    // round robin below, which is legal for it.
    EXPECT_EQ(target->canChangePartitionType(TPartitionType::kHashAutoKeys, message, 0), 0);
    EXPECT_EQ(text(message), "{51068}");
    ASSERT_EQ(target->changePartitionType(TPartitionType::kRoundRobin, 0), 0);
    // The two calls differ only in the third argument, and with it the answer goes from 1 to 0.
    // The session holds a round-robin target at this moment, and the line after shows that asking
    // did not alter it.
    EXPECT_EQ(kit.session.checkPartitionTypesForAllWgtInst(1, u"attr", 0, 0), 1);
    EXPECT_EQ(kit.session.checkPartitionTypesForAllWgtInst(1, u"attr", 1, 0), 0);
    EXPECT_EQ(target->getPartitionType(0), TPartitionType::kRoundRobin) << "a check changes nothing";
    // The result tells whether something was repaired. Round robin is still legal under the
    // present settings, so there is nothing to do and the answer is 0.
    EXPECT_EQ(kit.session.fixPartitionTypesForAllWgtInst(), 0);
    // Changing the attribute does not touch the types already stored. The target stays at round
    // robin, now no longer allowed, until the repair is run.
    kit.session.getComponents()[0]->getAttributeRoot(0)->find(208)->setValue(u"1");
    EXPECT_EQ(kit.session.fixPartitionTypesForAllWgtInst(), 1);
    EXPECT_EQ(target->getPartitionType(0), TPartitionType::kPassThrough);
    // A second run finds the target already at pass-through and reports 0, so the repair can be
    // repeated without further effect.
    EXPECT_EQ(kit.session.fixPartitionTypesForAllWgtInst(), 0);
}

TEST(SessionPartitioning, KeyRangesFollowNewPartitionsAndLeaveWithTheType) {
    SessionKit kit;
    SessPartLine line(kit);
    ASSERT_EQ(kit.process(), 0);
    TSessWidgetInstance* target = kit.of(line.p.target);
    ASSERT_EQ(target->changePartitionType(TPartitionType::kKeyRange, 0), 0);
    // The key index follows from the digit in the name: K1 gives 0 and K2 gives 1. That is the
    // same order as the positions compared further down.
    for (const char16_t* name : {u"K1", u"K2"}) {
        auto* range = new TPartitionKeyRange(name, 0);
        // Only the first partition gets a start value. The new partition must take over the key
        // names and indexes but have empty bounds, since a copied range would cover the same rows
        // twice.
        range->m_startRange = u"a";
        range->m_keyIndex = name[1] - u'1';
        target->getPartitions()[0]->insertKeyRange(range);
    }
    RefAssertScope asserts;
    // The count is changed at the qualifier, and the target gains its second partition through the
    // glued stages. The key list therefore has to be filled in even when the request came from
    // elsewhere.
    ASSERT_EQ(kit.of(line.p.qualifier)->changeNumPartitions(2, RWTValOrderedVector<uint32_t>(1)), 0);
    ASSERT_EQ(target->getPartitions().entries(), 2u);
    const RWTPtrOrderedVector<TPartitionKeyRange>& added = target->getPartitions()[1]->getKeyRangeList();
    ASSERT_EQ(added.entries(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(added[i]->m_keyName, target->getPartitions()[0]->getKeyRangeList()[i]->m_keyName);
        EXPECT_EQ(added[i]->m_keyIndex, i);
        EXPECT_TRUE(added[i]->m_startRange.isEmpty());
    }
    // Pass-through uses no keys, so the change of type clears the lists of both partitions,
    // including the one that held the start values.
    ASSERT_EQ(target->changePartitionType(TPartitionType::kPassThrough, 0), 0);
    for (const TWidgetPartition* partition : target->getPartitions())
        EXPECT_TRUE(partition->getKeyRangeList().isEmpty());
    EXPECT_EQ(asserts.count(), 0u);
}

// The same widget type 5 answers 1 without a pipeline and 0 with pipeline 3, so having no pipeline
// id is part of the condition. It is not enough alone: types 1 and 2 answer 0 without one.
TEST(SessionPartitioning, APullPipelineInstanceFollowsTheStagesBelowIt) {
    struct Case {
        uint32_t widgetType;
        uint32_t pipeline;
        int pull;
    } kinds[] = {{1, 0, 0}, {2, 0, 0}, {5, 0, 1}, {5, 3, 0}};
    for (const Case& c : kinds) {
        TSessWidgetInstance instance(1, u"I", c.widgetType);
        instance.setPipelineId(c.pipeline);
        EXPECT_EQ(instance.isPartOfPullPipeline(), c.pull) << c.widgetType << "/" << c.pipeline;
    }
    // An XML target takes no partitions from above: below stages of one partition it passes,
    // of two it fails.
    struct Count {
        uint32_t partitions;
        int valid;
    } counts[] = {{1, 1}, {2, 0}};
    for (const Count& c : counts) {
        SCOPED_TRACE(c.partitions);
        SessionKit kit;
        SessPartLine line(kit);
        ASSERT_EQ(kit.process(), 0);
        // The stages are given their count first. The XML target is attached afterwards and so
        // takes no part in this change, which it would otherwise limit.
        ASSERT_EQ(
            kit.of(line.p.qualifier)->changeNumPartitions(c.partitions, RWTValOrderedVector<uint32_t>(1)), 0);
        auto* xml = kit.target("X", 12);
        // The link runs from the target to the expression, which puts the qualifier's stage below
        // the target for this check.
        kit.link(xml, line.p.expression);
        kit.bind({xml});
        // The check returns the count it found below through this argument, even when it fails:
        // with two partitions the answer is 0 and the count is 2.
        uint32_t count = 0;
        EXPECT_EQ(TSessWidgetInstance::arePartitionsValidForPullPipelines(nullptr, kit.of(xml), count),
                  c.valid);
        EXPECT_EQ(count, c.partitions);
    }
}

TEST(SessionPartitioning, AJoinerGluesItsMasterSideOnlyAsAPartitionPoint) {
    // The bit 0x40 added to the input flag is what marks a port as belonging to the master side.
    // Without it an input port is a detail port.
    constexpr int kMaster = 0x40 | TTableField::PORT_INPUT;
    constexpr int kDetail = TTableField::PORT_INPUT;
    SessionKit kit;
    auto* s1 = kit.source("S1");
    auto* master = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("QM");
    auto* s2 = kit.source("S2");
    auto* detail = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("QD");
    auto* joiner = kit.make<TJoinerInstance, TJoinerWidget>("JNR", {kMaster, kDetail, vkit::kInOut});
    auto* target = kit.target("T");
    kit.link(s1, master);
    kit.link(s2, detail);
    // The port numbers follow the list given to make(): 1 is the master input, 2 the detail input
    // and 3 the output that feeds the target.
    kit.link(master, joiner, 1, 1);
    kit.link(detail, joiner, 1, 2);
    kit.link(joiner, target, 3, 1);
    kit.bind({s1, master, s2, detail, joiner, target});
    ASSERT_EQ(kit.process(), 0);
    // The rest of the test depends on the joiner not being a partition point yet. It then lies in
    // the detail side's stage, and the master side ends in a stage of its own.
    ASSERT_EQ(kit.of(joiner)->isRepartitionPoint(), 0);
    EXPECT_EQ(kit.of(joiner)->getStage(), kit.of(detail)->getStage());
    RefAssertScope asserts;
    // The detail side takes three partitions; the master side keeps one and cannot take more.
    ASSERT_EQ(kit.of(detail)->changeNumPartitions(3, RWTValOrderedVector<uint32_t>(1)), 0);
    EXPECT_EQ(kit.of(joiner)->getNumPartitions(), 3u);
    EXPECT_EQ(kit.of(master)->getNumPartitions(), 1u);
    EXPECT_EQ(kit.of(master)->getStage()->getMaxPartitions(nullptr, 1), 1u);
    QvUString message;
    RWTValOrderedVector<TSessWidgetInstance*> affected(8);
    // The reason names the joiner, not the master qualifier that was asked. The limit comes from
    // what the master side feeds.
    EXPECT_EQ(kit.of(master)->canChangeNumPartitions(message, 2, affected), 0);
    EXPECT_EQ(text(message), "{51409 JNR}");
    // As a partition point the joiner glues both sides at the largest count of the region.
    int confirm = 0;
    uint32_t maxPartitions = 0;
    // The list still belongs to the refused question above, so it is emptied before it is used for
    // another answer.
    affected.clear();
    ASSERT_EQ(kit.of(joiner)->canCreateRepartitionPoint(message, confirm, maxPartitions, affected, 1), 1);
    // The detail side has 3 partitions and the master side 1, and the larger number wins. The
    // master side is going to grow from 1 to 3, and the answer comes with confirm set to 1.
    EXPECT_EQ(maxPartitions, 3u);
    EXPECT_EQ(confirm, 1);
    // Creating the point goes through without a further question, although confirm came back as 1.
    // Asking the user is left to the caller.
    ASSERT_EQ(kit.of(joiner)->createRepartitionPoint(TPartitionType::kHashAutoKeys), 0);
    for (TWidgetInstance* i : {static_cast<TWidgetInstance*>(master), static_cast<TWidgetInstance*>(detail),
                               static_cast<TWidgetInstance*>(joiner), static_cast<TWidgetInstance*>(target)})
        EXPECT_EQ(kit.of(i)->getNumPartitions(), 3u) << text(i->getInstanceName());
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(SessionPartitioning, ATransformationReachedFromTwoPipelinesStartsOneOnlyWhenCustom) {
    // The two qualifiers take pipelines 1 and 2. A custom transformation fed by both draws a new
    // id, 3, while an expression keeps the later of the two, 2. The target takes over whichever id
    // the transformation has.
    struct Case {
        bool custom;
        uint32_t middle;  // the pipeline of the transformation both qualifiers feed
    } cases[] = {{true, 3}, {false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.custom);
        SessionKit kit;
        auto* s1 = kit.source("S1");
        auto* q1 = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q1");
        auto* s2 = kit.source("S2");
        auto* q2 = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q2");
        TWidgetInstance* middle =
            c.custom ? static_cast<TWidgetInstance*>(sessPartCustom(kit, "CT", u"0", u"0"))
                     : kit.make<TExpressionInstance, TExpressionWidget>("E", {vkit::kInOut, vkit::kInOut});
        auto* target = kit.target("T");
        kit.link(s1, q1);
        kit.link(s2, q2);
        kit.link(q1, middle, 1, 1);
        // The custom transformation takes both links at its first port. The expression has two
        // ports, so each qualifier feeds a port of its own.
        kit.link(q2, middle, 1, c.custom ? 1 : 2);
        kit.link(middle, target);
        kit.bind({s1, q1, s2, q2, middle, target});
        kit.session.generatePipelineIds(nullptr, 0);
        EXPECT_EQ(sessPartIds(kit, {q1, q2, middle, target}, &TSessWidgetInstance::getPipelineId),
                  (std::vector<uint32_t>{1, 2, c.middle, c.middle}));
        EXPECT_EQ(kit.session.isPipelineIdInUse(c.middle), 1);
    }
}

TEST(SessionPartitioning, ADeadZoneTakesNoPartitionPointFromAPreviousSessionUnlessForced) {
    // The graph splits at S into A and B and meets again at M, which places A and B in a dead zone
    // but not S. A point remembered at S is kept, one at A is dropped, and a forced one at A is
    // kept while A still counts as dead.
    struct Case {
        const char* previousPoint;  // the instance a stored session had as a partition point
        bool forced;                // branch A insists on a partition point
        std::vector<int> points;    // split, A, B
        std::vector<int> dead;
    } cases[] = {
        {"S", false, {1, 0, 0}, {0, 1, 1}},
        {"A", false, {0, 0, 0}, {0, 1, 1}},
        {"A", true, {0, 1, 0}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.previousPoint) + (c.forced ? " forced" : ""));
        SessionKit kit;
        auto* source = kit.source("SRC");
        auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("SQ");
        auto* split = kit.make<TExpressionInstance, TExpressionWidget>("S");
        TExpressionInstance* a =
            c.forced ? kit.place<SessPartForcedExpression>("A", kit.widget<TExpressionWidget>())
                     : kit.make<TExpressionInstance, TExpressionWidget>("A");
        auto* b = kit.make<TExpressionInstance, TExpressionWidget>("B");
        auto* meet = kit.make<TExpressionInstance, TExpressionWidget>("M", {vkit::kInOut, vkit::kInOut});
        auto* target = kit.target("T");
        kit.link(source, qualifier);
        kit.link(qualifier, split);
        kit.link(split, a);
        kit.link(split, b);
        kit.link(a, meet, 1, 1);
        kit.link(b, meet, 1, 2);
        kit.link(meet, target);
        kit.bind({source, qualifier, split, a, b, meet, target});
        RWTPtrSortedVector<TSessWidgetInstance> previous(2);
        // The remembered instance takes its name from the case and its widget type from the split.
        // That type fits A as well, since both are made on the expression widget.
        auto* old = new TSessWidgetInstance(40, QvUString(c.previousPoint), split->getWidgetType());
        old->setAttributeRoot(sesspart::numberAttr(900, u"0"));
        old->setRepartitionPoint(1);
        auto* partition = old->createWidgetPartition();
        partition->setPartitionId(1);
        old->addPartition(partition);
        old->setNumPartitions(1);
        previous.insert(old);
        // The marks must be there before processGraph() looks at the remembered point. They are
        // what separates the first case from the second, as the stored instance differs only in
        // its name.
        kit.session.findAllDeadZones();
        ASSERT_EQ(kit.session.processGraph(&previous, 0), 0);
        EXPECT_EQ(sessPartFlags(kit, {split, a, b}, &TSessWidgetInstance::isRepartitionPoint), c.points);
        EXPECT_EQ(sessPartFlags(kit, {split, a, b}, &TSessWidgetInstance::isInDeadZone), c.dead);
        // Every partition point heads or lies in a stage.
        for (TWidgetInstance* i : {static_cast<TWidgetInstance*>(split), static_cast<TWidgetInstance*>(a)})
            if (kit.of(i)->isRepartitionPoint() != 0) EXPECT_NE(kit.of(i)->getStage(), nullptr);
        previous.clearAndDestroy();
    }
}

TEST(SessionPartitioning, AJoinerFedTwiceFromOneStageKeepsItAtOnePartition) {
    constexpr int kMaster = 0x40 | TTableField::PORT_INPUT;
    constexpr int kDetail = TTableField::PORT_INPUT;
    // A joiner outside the role of partition point may not meet the same stage on both inputs with
    // several partitions. The two forms, a direct double link and two branches, must lead to the
    // same limit and the same message.
    for (bool branches : {false, true}) {
        SCOPED_TRACE(branches ? "two branches of one stage" : "one instance on both sides");
        SessionKit kit;
        auto* source = kit.source("S");
        auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q");
        auto* joiner = kit.make<TJoinerInstance, TJoinerWidget>("JNR", {kMaster, kDetail, vkit::kInOut});
        auto* target = kit.target("T");
        kit.link(source, qualifier);
        // The branch expressions are appended after the target, so the order of binding differs
        // from the order of the links. The result must come from the links.
        std::vector<TWidgetInstance*> bound = {source, qualifier, joiner, target};
        if (branches) {
            auto* e1 = kit.make<TExpressionInstance, TExpressionWidget>("E1");
            auto* e2 = kit.make<TExpressionInstance, TExpressionWidget>("E2");
            kit.link(qualifier, e1);
            kit.link(qualifier, e2);
            kit.link(e1, joiner, 1, 1);
            kit.link(e2, joiner, 1, 2);
            bound.push_back(e1);
            bound.push_back(e2);
        } else {
            kit.link(qualifier, joiner, 1, 1);
            kit.link(qualifier, joiner, 1, 2);
        }
        kit.link(joiner, target, 3, 1);
        for (TWidgetInstance* i : bound) kit.bind({i});
        // One pipeline on both sides is joined only from sorted input (the joiner's attribute 15).
        TRepObjectAttr* sorted = kit.of(joiner)->getAttributeRoot(0)->find(15);
        // This must be the fatal form, because the pointer is used on the next line.
        ASSERT_NE(sorted, nullptr);
        // The value is set before process(), since the graph would otherwise be processed with
        // unsorted input on a joiner whose two sides share a pipeline.
        sorted->setValue(u"1");
        RefAssertScope asserts;
        ASSERT_EQ(kit.process(), 0);
        EXPECT_EQ(asserts.count(), 0u);
        // Had the joiner become a partition point, a stage would begin there and the limit tested
        // below would not arise.
        ASSERT_EQ(kit.of(joiner)->isRepartitionPoint(), 0);
        TSessStage* stage = kit.of(qualifier)->getStage();
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->getMaxPartitions(nullptr, 1), 1u);
        QvUString message;
        RWTValOrderedVector<TSessWidgetInstance*> affected(8);
        EXPECT_EQ(kit.of(qualifier)->canChangeNumPartitions(message, 2, affected), 0);
        // The code differs from the 51409 in the test with separate master and detail qualifiers.
        // There the master side was the reason; here it is the shared stage on both inputs.
        EXPECT_EQ(text(message), "{51410 JNR}");
        // The target's stage is glued to the joiner's region and held with it.
        EXPECT_EQ(kit.of(target)->canChangeNumPartitions(message, 2, affected), 0);
        EXPECT_EQ(text(message), "{51410 JNR}");
    }
}

TEST(SessionPartitioning, ATransactionControlTransformationRestrictsItselfOnlyInTransactionScope) {
    // Both cases generate transactions, so what lies below is restricted in each. The scope
    // decides about the transformation itself: 0 at row scope, 1 at transaction scope.
    struct Case {
        const char16_t* scope;        // 0 row, 1 transaction
        std::vector<int> restricted;  // qualifier, control, expression, target
    } cases[] = {
        {u"0", {0, 0, 1, 1}},
        {u"1", {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.scope));
        SessionKit kit;
        auto* source = kit.source("S");
        auto* qualifier = kit.make<TDataSrcQualInstance, TDataSrcQualWidget>("Q");
        auto* control = sessPartCustom(kit, "CT", c.scope, u"1");
        auto* expression = kit.make<TExpressionInstance, TExpressionWidget>("E");
        auto* target = kit.target("T");
        kit.link(source, qualifier);
        kit.link(qualifier, control);
        kit.link(control, expression);
        kit.link(expression, target);
        kit.bind({source, qualifier, control, expression, target});
        // The expected lists only make sense if the attributes made this instance a transaction
        // control, so that is settled before the flags are computed.
        ASSERT_EQ(control->isTCWidget(), 1);
        RefAssertScope asserts;
        kit.session.initializeWidgetFlags();
        EXPECT_EQ(asserts.count(), 0u);
        std::vector<int> restricted;
        for (TWidgetInstance* i :
             {static_cast<TWidgetInstance*>(qualifier), static_cast<TWidgetInstance*>(control),
              static_cast<TWidgetInstance*>(expression), static_cast<TWidgetInstance*>(target)})
            restricted.push_back(kit.of(i)->isTCRestricted());
        EXPECT_EQ(restricted, c.restricted);
    }
}

TEST(SessionPartitioning, RenumberingToAnIdListReshapesPartitionsAndExtensions) {
    // Each case starts from ids 1, 2 and 3. The list 4, 9 drops the third partition and renumbers
    // the others, the list 2, 5, 6, 8 adds a fourth, and the single 7 drops two. Names are given
    // again by position. The highest id may lie above the last one in the list, as 11 does above
    // 8.
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t highest;
        const char* partitions;
    } cases[] = {
        {{4, 9}, 9, "P1:4 P2:9"},
        {{2, 5, 6, 8}, 11, "P1:2 P2:5 P3:6 P4:8"},
        {{7}, 7, "P1:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partitions);
        SessionKit kit;
        SessPartLine line(kit);
        ASSERT_EQ(kit.process(), 0);
        TSessWidgetInstance* target = kit.of(line.p.target);
        // A writer extension with one base connection reference, partitioned as the target is.
        auto* extension = new TRepSessionExtension;
        extension->setRepository(&kit.repository);
        extension->setExtnType(79, 1);
        // This id must match the one given to setExtensionId() below, which is how the target
        // finds its extension. The instance id on the next line is the link in the other
        // direction.
        extension->setExtnId(1);
        extension->setSessWidgInstId(target->getInstanceId());
        extension->setWidgetType(2);
        extension->addCnxRef(extension->createCnxRef());
        kit.session.addExtension(extension);
        target->setExtensionId(1);
        RefAssertScope asserts;
        // The extension gets its first partition here, to match the one at the target. The change
        // to three that follows must then grow the target and the extension together.
        target->createDefaultExtensionPartitions();
        ASSERT_EQ(kit.of(line.p.qualifier)->changeNumPartitions(3, RWTValOrderedVector<uint32_t>(1)), 0);
        ASSERT_EQ(extension->getPartitions()->entries(), 3u);
        // The first partition's reference is marked so a kept partition can be told from a new one.
        (*(*extension->getPartitions())[0]->getCnxRefs())[0]->setConnectionNumber(77);
        // The 4 is a capacity, so the vector is empty and holds just the appended ids. Their order
        // matters, because the first id goes to the first partition.
        RWTValOrderedVector<uint32_t> ids(4);
        for (uint32_t id : c.ids) ids.append(id);
        target->removePartitionPointInfo(ids, c.highest);
        EXPECT_EQ(asserts.count(), 0u);
        EXPECT_EQ(kit.partitions(line.p.target), c.partitions);
        EXPECT_EQ(target->getNumPartitions(), c.ids.size());
        // The highest id is stored as the point from which later ids are drawn. In the second case
        // it must be 11, although no partition has an id above 8.
        EXPECT_EQ(target->currentPartitionId(), c.highest);
        const RWTPtrOrderedVector<TExtnPartition>& parts = *extension->getPartitions();
        ASSERT_EQ(parts.entries(), c.ids.size());
        // Position by position, the extension must agree with the target in id and name. A
        // mismatch would attach connection settings to the wrong partition.
        for (size_t i = 0; i < parts.entries(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(parts[i]->getPartitionId(), c.ids[i]);
            EXPECT_EQ(parts[i]->getName(), target->getPartitions()[i]->getPartitionNameText());
            EXPECT_EQ(parts[i]->getExtension(), extension);
            ASSERT_NE(parts[i]->getCnxRefs(), nullptr);
            // A partition added by the renumbering must come with a connection reference too. In
            // the second case this concerns the fourth one, which did not exist before the call.
            ASSERT_EQ(parts[i]->getCnxRefs()->entries(), 1u);
            // The marked 77 survives at position 0 in all the cases, so the first partition was
            // renumbered in place and not replaced by a new one. The others hold 0.
            EXPECT_EQ((*parts[i]->getCnxRefs())[0]->getConnectionNumber(), i == 0 ? 77u : 0u);
        }
        // Kept and added partitions alike must point back to the target.
        for (const TWidgetPartition* partition : target->getPartitions())
            EXPECT_EQ(partition->getOwner(), target);
    }
}
