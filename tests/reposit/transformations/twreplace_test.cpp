// Replacement and identity of transformations.

#include <gtest/gtest.h>

#include "reposit/primitives/tcopy.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/twcopy_kit.h"

namespace {

using namespace twkit;

// The host is a fixture member and the widgets are locals of each test body, so the widgets are
// destroyed before the host they point at. Each test gets a fresh host, and a result forced on it
// cannot reach the next test.
class WidgetReplace : public ::testing::Test {
  protected:
    WidgetHost host;
};

// With flags 0, ports pair by name without regard to case: b meets B and a meets A. The result
// takes the order of theirs, and own ports without a partner move to the end, marked deleted.
TEST_F(WidgetReplace, ByNameMatchingPortsKeepTheirIdsAndTheRestFollow) {
    // Mine: a (1), Old (2), b (5); theirs: B, A, New.
    auto mine = widget(&host, 12, {u"a", u"Old"});
    addCopyPort(*mine, 5, u"b", 3);
    // Ids 3 and 4 stay unused. The new port below gets 6, one past the highest id 5, and does not
    // fill the gap.
    mine->setHighestFieldId();
    TEvalObject* kept = addCopyEval(*mine, 300, 1, u"old a");
    TEvalObject* dropped = addCopyEval(*mine, 301, 2, u"old Old");
    auto theirs = widget(&host, 13, {u"B", u"A", u"New"});
    addCopyEval(*theirs, 400, 2, u"new a");
    addCopyEval(*theirs, 401, 3, u"new New");
    theirs->getPorts()->first()->m_description = u"from theirs";

    ASSERT_EQ(mine->replaceObject(theirs.get(), 0, nullptr), 1);
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"B", u"A", u"New", u"Old*"}));
    // B takes over the 5 of b, A the 1 of a, New draws 6, and the deleted Old keeps 2. The ids
    // that theirs used (1, 2, 3) are not carried over.
    EXPECT_EQ(portIds(*mine), (std::vector<uint32_t>{5, 1, 6, 2})) << "a new port follows the highest id";
    EXPECT_EQ(portOrders(*mine), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(mine->getPorts()->first()->m_description, QvUString(u"from theirs"));
    EXPECT_EQ(mine->getObjectId(), 12u);
    // The ports come from widget 13 but must carry the id of the widget that now holds them.
    for (const TWidgetField* p : *mine->getPorts()) EXPECT_EQ(p->m_tableId, 12u);

    // The expression of port a keeps its id; New's is new; Old's stays, deleted.
    ASSERT_EQ(mine->getEvalObjects()->entries(), 3u);
    // A pointer comparison: the matched expression is updated in place, so pointers to it held
    // elsewhere stay valid.
    EXPECT_EQ((*mine->getEvalObjects())[0], kept);
    EXPECT_EQ(kept->m_expressionId, 300u);
    EXPECT_EQ(kept->m_expression, QvUString(u"new a"));
    const TEvalObject* made = (*mine->getEvalObjects())[1];
    EXPECT_EQ(made->m_expressionId, 1000u) << "drawn from the repository";
    // In theirs this expression belonged to port 3. Here New has id 6, so the reference has to be
    // translated along with the port.
    EXPECT_EQ(made->m_outputFieldId, 6u);
    ASSERT_EQ(made->m_outputPorts->entries(), 1u);
    EXPECT_EQ((*made->m_outputPorts)[0], mine->getField(6u));
    EXPECT_EQ(made->m_parent, mine.get());
    EXPECT_EQ((*mine->getEvalObjects())[2], dropped);
    EXPECT_TRUE(dropped->isDeleted());
}

TEST_F(WidgetReplace, ByIdEveryIdIsKept) {
    auto mine = widget(&host, 12, {u"x", u"y"});
    auto theirs = widget(&host, 13, {u"Y", u"Z", u"W"});
    // The ids now contradict the order: Y is 2, Z is 9 and W is 1. Mine has x as 1 and y as 2, so
    // by id W meets x although their names differ, and no own port is left over to be deleted.
    theirs->getPorts()->first()->m_fieldId = 2;
    (*theirs->getPorts())[1]->m_fieldId = 9;
    (*theirs->getPorts())[2]->m_fieldId = 1;
    addCopyEval(*theirs, 400, 9, u"z");
    ASSERT_EQ(mine->replaceObject(theirs.get(), TRepTable::REPLACE_BY_ID, nullptr), 1);
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"Y", u"Z", u"W"}));
    EXPECT_EQ(portIds(*mine), (std::vector<uint32_t>{2, 9, 1}));
    // The highest id must rise from 2 to the adopted 9, or a port added later could draw an id
    // already in use.
    EXPECT_EQ(mine->getHighestFieldId(), 9u);
    ASSERT_EQ(mine->getEvalObjects()->entries(), 1u);
    // By id the expression keeps its 400, whereas a new expression in a replacement by name draws
    // its id from the repository.
    EXPECT_EQ((*mine->getEvalObjects())[0]->m_expressionId, 400u);
}

TEST_F(WidgetReplace, AShortcutTargetWithoutTheFlagTakesOnlyNameDescriptionStatusAndRecord) {
    auto mine = widget(&host, 12, {u"A"});
    auto* own = new TRepShortCut;
    own->m_name = u"own";
    mine->setShortcutObject(own);
    auto theirs = widget(&host, 13, {u"B", u"C"});
    auto* other = new TRepShortCut;
    other->m_name = u"other";
    theirs->setShortcutObject(other);
    theirs->setName(u"NEW");
    theirs->setDescription(u"desc");
    theirs->setModified(1);

    // The call reports success although the ports are left alone: without the flag, a shortcut
    // target takes over only its own properties.
    ASSERT_EQ(mine->replaceObject(theirs.get(), 0, nullptr), 1);
    EXPECT_EQ(mine->getName(), QvUString(u"NEW"));
    EXPECT_EQ(mine->getDescription(), QvUString(u"desc"));
    EXPECT_TRUE(mine->isModified());
    // The record object stays the same and only its contents change, so the pointer taken before
    // the call is still the one in use.
    EXPECT_EQ(mine->getShortcutObject(), own);
    EXPECT_EQ(own->m_name, QvUString(u"other"));
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"A"}));

    ASSERT_EQ(mine->replaceObject(theirs.get(), TRepTable::REPLACE_SHORTCUT_OBJECT, nullptr), 1);
    // With the flag the usual pairing by name runs. A has no partner among B and C, so it goes
    // last as deleted.
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"B", u"C", u"A*"}));
}

TEST_F(WidgetReplace, AFailedPortReplacementLosesNoPort) {
    auto mine = widget(&host, 12, {u"first", u"broken", u"last"});
    (*mine->getPorts())[1]->setParentWidget(nullptr);  // cannot take over anything
    // The names differ from mine only in case, so they still pair, and the spelling afterwards
    // shows which ports were really taken over.
    auto theirs = widget(&host, 13, {u"FIRST", u"BROKEN", u"LAST"});
    RefAssertScope asserts;
    EXPECT_EQ(mine->replaceFields(theirs.get(), 0, nullptr), 0);
    EXPECT_GT(asserts.count(), 0u);
    // The failure is not rolled back: the first port was replaced before the second one failed and
    // keeps its new spelling.
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"FIRST", u"broken", u"last"}))
        << "the failing port and those after it come back unchanged, not deleted";
    EXPECT_EQ(portOrders(*mine), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(WidgetReplace, AFailedEvaluationIdDrawFailsTheReplacement) {
    auto mine = widget(&host, 12, {u"A"});
    auto theirs = widget(&host, 13, {u"A", u"B"});
    addCopyEval(*theirs, 400, 2, u"b");
    // B has no counterpart in mine, so its expression needs a new id, and this makes the draw
    // fail.
    host.setResult("getNextSequence", -1);
    EXPECT_EQ(mine->replaceObject(theirs.get(), 0, nullptr), 0);
    // The new expression is already in the list when the draw fails, and it stays there with id 0.
    // A caller that gets 0 back holds a partly replaced object.
    ASSERT_EQ(mine->getEvalObjects()->entries(), 1u);
    EXPECT_EQ((*mine->getEvalObjects())[0]->m_expressionId, 0u);
}

TEST_F(WidgetReplace, EvaluationObjectsWithoutAPlaceAreHandledDeliberately) {
    auto mine = widget(&host, 12, {u"A"});
    // Port id 0 means the expression serves every output. Such expressions have no port to pair
    // by, so the expression kind set next does it.
    TEvalObject* general = addCopyEval(*mine, 300, 0, u"mine");
    general->m_exprType = TEvalObject::EXPR_SOURCEFILTER;
    auto theirs = widget(&host, 13, {u"A", u"ONLY"});
    TEvalObject* filter = addCopyEval(*theirs, 400, 0, u"theirs");
    filter->m_exprType = TEvalObject::EXPR_SOURCEFILTER;
    addCopyEval(*theirs, 401, 77, u"no such port");
    // The port ONLY exists here but is deleted there: its expression has no counterpart.
    (*theirs->getPorts())[1]->setDeleted(1);
    addCopyEval(*theirs, 402, 2, u"deleted port");
    ASSERT_EQ(mine->replaceObject(theirs.get(), 0, nullptr), 1);
    ASSERT_EQ(mine->getEvalObjects()->entries(), 1u) << "those whose port has no counterpart are left out";
    EXPECT_EQ((*mine->getEvalObjects())[0], general) << "one for every output meets its kind";
    EXPECT_EQ(general->m_expression, QvUString(u"theirs"));
    EXPECT_EQ(general->m_expressionId, 300u);
}

TEST_F(WidgetReplace, ANormalizerOnNoVsamSourceKeepsItsPortsByName) {
    auto mine = std::make_unique<TNormalWidget>();
    mine->changeReposit(&host);
    mine->m_objectId = 12;
    addCopyPort(*mine, 1, u"own", 1);
    TNormalWidget theirs;
    theirs.m_objectId = 13;
    addCopyPort(theirs, 1, u"other", 1);
    // Success, yet nothing is taken over: without an associated source the normalizer keeps its
    // own ports.
    ASSERT_EQ(mine->replaceFields(&theirs, 0, nullptr), 1);
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"own"}));
    theirs.m_assocSourceId = 5;  // both VSAM normalizers: the ports follow by name
    mine->m_assocSourceId = 5;
    ASSERT_EQ(mine->replaceFields(&theirs, 0, nullptr), 1);
    // Both ports have id 1, so pairing by id would have matched them. By name they differ, and own
    // ends up deleted.
    EXPECT_EQ(portNames(*mine), (std::vector<std::u16string>{u"other", u"own*"}));
}

TEST_F(WidgetReplace, DefaultValuesArePairedOverLivePorts) {
    auto mine = widget(&host, 12, {u"a", u"dead", u"b", u"c"});
    (*mine->getPorts())[1]->setDeleted(1);
    (*mine->getPorts())[2]->m_portType |= TWidgetField::PORT_GENERATED_KEY;
    auto given = widget(&host, 13, {u"x", u"y", u"z"});
    (*given->getPorts())[0]->setDeleted(1);
    for (TWidgetField* p : *given->getPorts()) {
        // Each given port carries its own name as default value, so the result tells which port a
        // value came from.
        p->m_defaultValue = p->m_name;
        p->m_kindFlags = 7;
        p->m_portType |= TWidgetField::PORT_GENERATED_KEY;
    }
    // Deleted ports are skipped on both sides before pairing by position: a gets y, b gets z, and
    // c finds nothing left. Running out of given ports is still a success.
    EXPECT_EQ(mine->replaceFieldDefaultValues(given->getPorts()), 1);
    const TWidgetFieldList& ports = *mine->getPorts();
    EXPECT_EQ(ports[0]->m_defaultValue, QvUString(u"y"));
    EXPECT_EQ(ports[0]->m_kindFlags, 0u) << "not a generated key here";
    EXPECT_EQ(ports[2]->m_defaultValue, QvUString(u"z"));
    EXPECT_EQ(ports[2]->m_kindFlags, 7u);
    EXPECT_EQ(ports[3]->m_defaultValue, QvUString()) << "the given ports ran out";
}

// ---- identity ----

TEST_F(WidgetReplace, IdentityLooksAtLivePortsExpressionsAndReusability) {
    auto a = widget(&host, 12, {u"P", u"Q"});
    addCopyEval(*a, 300, 1, u"x+1");
    auto b = widget(&host, 13, {u"P", u"Q"});
    addCopyEval(*b, 500, 1, u"X+1");
    addCopyEval(*b, 501, 0, u"extra");  // nothing of a's matches it: no harm
    TWidgetField* gone = addCopyPort(*b, 9, u"GONE", 3);
    gone->setDeleted(1);
    int compatible = 1;
    // Expression ids (300 against 500), the case of the text and the deleted port GONE do not
    // count against identity.
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 1);

    (*b->getEvalObjects())[0]->m_expression = u"x+2";
    // Set to 1 before each call, so that a 0 seen afterwards was written by that call.
    compatible = 1;
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 0);
    EXPECT_EQ(compatible, 1) << "same port names";

    b->m_reusable = 0;
    (*b->getEvalObjects())[0]->m_expression = u"x+1";
    compatible = 1;
    // The expression matches again, so the reusable flag alone makes the two differ, and unlike a
    // changed expression it also clears compatible.
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 0);
    EXPECT_EQ(compatible, 0);

    b->m_reusable = 1;
    (*b->getPorts())[1]->m_name = u"R";
    compatible = 1;
    EXPECT_EQ(a->isIdentical(b.get(), compatible), 0);
    EXPECT_EQ(compatible, 0) << "port Q has no counterpart";
}

TEST_F(WidgetReplace, ExpressionsForEveryOutputMatchByTextThenCompareDescriptions) {
    auto a = widget(&host, 12, {u"P"});
    auto b = widget(&host, 13, {u"P"});
    addCopyEval(*a, 1, 0, u"COND")->m_exprDescription = u"d";
    addCopyEval(*b, 2, 0, u"cond")->m_exprDescription = u"D";
    // COND and cond pair without regard to case, and so do the descriptions d and D. The
    // expression ids 1 and 2 play no part.
    EXPECT_EQ(a->areEvalsIdentical(b.get()), 1);
    (*b->getEvalObjects())[0]->m_exprDescription = u"other";
    // The texts still pair, so the description alone decides here.
    EXPECT_EQ(a->areEvalsIdentical(b.get()), 0);
}

}  // namespace
