// Port editing of transformations: insertion at positions among live ports (with deleted ports
// and with groups), deletion, moves, groups, port attribute definitions, the message-id port
// that every kind generates, and regeneration of generated source qualifiers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/nrts.h"
#include "reposit/instances/twinst.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A transformation kind that takes groups, as grouped kinds do.
class GroupedWidget : public TRepWidget {
  public:
    int hasGroups() const override { return 1; }
};

// A generated source qualifier with its source.
class GeneratedQualifier : public TRepWidget {
  public:
    int isGeneratedDSQ() const override { return 1; }
    TRepTable* getAssociatedSource() const override { return source; }
    // The override counts the runs and passes the three lists on unchanged, so the regeneration
    // test can tell whether updatePortsIfNeeded really reached port generation.
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override {
        ++generations;
        return TRepWidget::generatePorts(added, removed, generated);
    }
    // Borrowed, not owned: the regeneration test points it at a source on its own stack and later
    // sets it to null to try a qualifier without a source.
    TRepTable* source = nullptr;
    int generations = 0;
};

// Gives a preset answer to the regeneration question, whichever source it is asked about, so a
// test can switch the need on and off without building source definitions.
class RegenInstance : public TWidgetInstance {
  public:
    int isRegenerateNeeded(TRepSource*) override { return answer; }
    int answer = 0;
};

class WidgetEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests compare whole error texts, so the text of a message starts with its own
        // number. A refused position 5, for example, reads "51421 5".
        qvSetMsgCatalogue({{51399, u"51399 %u"},
                           {51400, u"51400 %s"},
                           {51412, u"51412 %s"},
                           {51413, u"51413 %s"},
                           {51421, u"51421 %d"}});
    }
    // The catalogue is set through a free function and outlives the fixture, so it is emptied here
    // to keep these texts out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // A new port inserted without groups at position.
    static TWidgetField* add(TRepWidget& w, const QvUString& name, int position = -1) {
        TTableField* field = nullptr;
        // iNewField makes the port without listing it, so the helper still owns it until an
        // insertion succeeds.
        EXPECT_EQ(w.iNewField(field), 0);
        auto* port = dynamic_cast<TWidgetField*>(field);
        port->m_name = name;
        port->m_portType = TTableField::PORT_INPUT | TTableField::PORT_OUTPUT;
        // A refused port is not taken over by the transformation, so it is deleted here and the
        // caller gets null. The error text stays in w for the test to read. Position -1 appends.
        if (w.iInsertNonGroupedTableField(port, position) != 0) {
            delete port;
            return nullptr;
        }
        return port;
    }
    // Works like add, but the place comes from the groups. Both group ids must be set before the
    // insertion, because an append works out the position from the ports already in those groups.
    // A refused port is deleted here as well.
    static TWidgetField* addGrouped(TRepWidget& w, const QvUString& name, TTableGroup* in, TTableGroup* out,
                                    int position = -1) {
        TTableField* field = nullptr;
        EXPECT_EQ(w.iNewField(field), 0);
        auto* port = dynamic_cast<TWidgetField*>(field);
        port->m_name = name;
        port->m_groupId = in->getId();
        port->m_outputGroupId = out->getId();
        if (w.iInsertGroupedTableField(port, position) != 0) {
            delete port;
            return nullptr;
        }
        return port;
    }
    static TTableGroup* group(TRepWidget& w, const QvUString& name) {
        TTableGroup* g = nullptr;
        // The static_cast is not checked at run time, so w must really be a GroupedWidget, as it
        // is in the grouped tests below.
        EXPECT_EQ(static_cast<GroupedWidget&>(w).iCreateGroup(name, 0, g), 0);
        return g;
    }
    // "name:number" for every port in list order; a deleted port is marked with a "~".
    static std::string layout(const TRepWidget& w) {
        std::string out;
        for (const TWidgetField* p : *w.getPorts()) {
            if (!out.empty()) out += ' ';
            if (p->isDeleted()) out += '~';
            // Narrowing a UTF-16 unit to a char keeps ASCII characters intact, which is enough for
            // the port names used here.
            for (QvUChar c : std::u16string_view(p->m_name.c_str())) out += static_cast<char>(c);
            out += ':' + std::to_string(p->m_portOrder);
        }
        return out;
    }
    static std::string text(const QvUString& s) {
        std::string out;
        for (QvUChar c : std::u16string_view(s.c_str())) out += static_cast<char>(c);
        return out;
    }
};

// Creation fills in the id, the table id and the parent, but leaves the number at 0 and the list
// empty. Numbering and listing belong to the later insertion.
TEST_F(WidgetEditTest, NewPortCarriesTheNextIdAndTheTransformationButIsNotListed) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TTableField* field = nullptr;
    ASSERT_EQ(w.iNewField(field), 0);
    // The port is not listed, so nobody else frees it. The unique_ptr does so even when a later
    // ASSERT leaves the test early.
    std::unique_ptr<TTableField> owned(field);
    auto* port = dynamic_cast<TWidgetField*>(field);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->m_fieldId, 1u);
    EXPECT_EQ(port->m_tableId, 40u);
    EXPECT_EQ(port->getParentWidget(), &w);
    EXPECT_EQ(port->m_portOrder, 0u);
    EXPECT_EQ(w.getPorts()->entries(), 0u);
}

TEST_F(WidgetEditTest, InsertionNumbersEveryPortAndKeepsTheListSorted) {
    struct Case {
        const char* what;
        std::vector<const QvUChar*> ports;
        int deleteIndex;  // -1: none
        // A one-based place among the live ports, or -1 to append. With A, deleted B and C,
        // position 2 asks for the second live place: N goes in front of C, and because B keeps its
        // slot and its number 2, N gets number 3.
        int position;
        const char* expected;
    };
    // Position 4 is accepted for three live ports, as it means the place right behind the last
    // one. An empty list takes even position 3 and gives N the number 1.
    const Case cases[] = {
        {"append after a deleted port", {u"A", u"B", u"C", u"D"}, 1, -1, "A:1 ~B:2 C:3 D:4 N:5"},
        {"at the head", {u"A", u"B", u"C"}, -1, 1, "N:1 A:2 B:3 C:4"},
        {"at the end by position", {u"A", u"B", u"C"}, -1, 4, "A:1 B:2 C:3 N:4"},
        {"behind a deleted port", {u"A", u"B", u"C"}, 1, 2, "A:1 ~B:2 N:3 C:4"},
        {"into an empty list", {}, -1, 3, "N:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRepWidget w(u"EXP", 40, 5, 1);
        for (const QvUChar* name : c.ports) ASSERT_NE(add(w, name), nullptr);
        if (c.deleteIndex >= 0) {
            // iDeleteField takes the pointer by reference and sets it to null on success, so a
            // local copy is passed instead of the list entry itself.
            TTableField* victim = (*w.getPorts())[static_cast<size_t>(c.deleteIndex)];
            ASSERT_EQ(w.iDeleteField(victim), 0);
            EXPECT_EQ(victim, nullptr);
        }
        ASSERT_NE(add(w, u"N", c.position), nullptr);
        EXPECT_EQ(layout(w), c.expected);
    }
}

// Ids follow the order of creation and numbers follow the place: B is created second and gets id
// 2, yet position 1 puts it in front with number 1 and pushes A to 2.
TEST_F(WidgetEditTest, TableModelCreatesPortsThroughTheTransformation) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TTableField* a = nullptr;
    TTableField* b = nullptr;
    ASSERT_EQ(w.iCreateFieldAt(u"A", u"string", 10, 0, -1, a), 0);
    ASSERT_EQ(w.iCreateFieldAt(u"B", u"string", 10, 0, 1, b), 0);
    EXPECT_EQ(layout(w), "B:1 A:2");
    EXPECT_EQ(b->m_fieldId, 2u);
    EXPECT_EQ(b->getParentTable(), &w);
}

// With three live ports the valid positions are 1 to 4, and -1 to append. The values 5, 0 and -2
// lie just outside at both ends.
TEST_F(WidgetEditTest, PositionOutsideTheListIsRefusedWith51421) {
    TRepWidget w(u"EXP", 40, 5, 1);
    for (const QvUChar* name : {u"A", u"B", u"C"}) add(w, name);
    for (int position : {5, 0, -2}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(add(w, u"N", position), nullptr);
        EXPECT_EQ(w.getError(), QvUString::format(u"51421 %d", position));
        // The refusal must leave no half-done renumbering behind, so the full layout is compared
        // after each attempt.
        EXPECT_EQ(layout(w), "A:1 B:2 C:3");
    }
}

// Deletion marks the port instead of unlisting it. B stays in the list with number 2, C keeps 3
// rather than closing the gap, and portCount drops to 2.
TEST_F(WidgetEditTest, DeletingKeepsThePortAndItsNumberButNotInTheCount) {
    TRepWidget w(u"EXP", 40, 5, 1);
    for (const QvUChar* name : {u"A", u"B", u"C"}) add(w, name);
    TTableField* b = (*w.getPorts())[1];
    ASSERT_EQ(w.iDeleteField(b), 0);
    EXPECT_EQ(w.portCount(), 2);
    EXPECT_EQ(layout(w), "A:1 ~B:2 C:3");
    // A port of another transformation is not this one's to delete.
    TRepWidget other(u"X", 41, 5, 1);
    TTableField* stranger = add(other, u"S");
    // A refused deletion leaves the caller's pointer as it was, whereas a successful one sets it
    // to null. The port still belongs to the other transformation.
    EXPECT_EQ(w.iDeleteField(stranger), -1);
    EXPECT_NE(stranger, nullptr);
}

TEST_F(WidgetEditTest, MovesRenumberTheRangeBetweenOldAndNewPlace) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TWidgetField* a = add(w, u"A");
    for (const QvUChar* name : {u"B", u"C", u"D"}) add(w, name);
    // A move takes a zero-based index, unlike the one-based position of an insertion. Moving A
    // from index 0 to 2 shifts B and C forward by one, and D, outside that range, keeps 4.
    ASSERT_EQ(w.iMoveField(a, 2), 0);
    EXPECT_EQ(layout(w), "B:1 C:2 A:3 D:4");
    ASSERT_EQ(w.iMoveField(a, 0), 0);
    EXPECT_EQ(layout(w), "A:1 B:2 C:3 D:4");
    // A move to the index the port already has succeeds and changes nothing.
    ASSERT_EQ(w.iMoveField(a, 0), 0);
    EXPECT_EQ(layout(w), "A:1 B:2 C:3 D:4");
    // Behind a reference port, counted before the move: A behind C lands at index 3.
    TWidgetField* c = (*w.getPorts())[2];
    // This overload takes a reference port and aims one index behind it: C sits at index 2, so the
    // target is 3. Taking A out closes the gap, which is why A ends up behind D and not directly
    // behind C.
    ASSERT_EQ(w.iMoveField(a, static_cast<TTableField*>(c)), 0);
    EXPECT_EQ(layout(w), "B:1 C:2 D:3 A:4");
}

TEST_F(WidgetEditTest, BadMovesAreReportedAndChangeNothing) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TWidgetField* a = add(w, u"A");
    add(w, u"B");
    TWidgetField* last = add(w, u"C");
    TRepWidget other(u"X", 41, 5, 1);
    TWidgetField* stranger = add(other, u"S");
    // The scope is opened after the ports are built, so its count covers just the four refused
    // moves, with one report for each of them.
    RefAssertScope asserts;
    EXPECT_EQ(w.iMoveField(a, 3), -1);   // beyond the last index
    EXPECT_EQ(w.iMoveField(a, -1), -1);  // "the end" is no index
    // C is at index 2, so the place behind it is counted as index 3, which is past the last index
    // even though A would leave a gap in front.
    EXPECT_EQ(w.iMoveField(a, static_cast<TTableField*>(last)), -1);
    EXPECT_EQ(w.iMoveField(stranger, 0), -1);
    EXPECT_EQ(asserts.count(), 4u);
    EXPECT_EQ(layout(w), "A:1 B:2 C:3");
}

TEST_F(WidgetEditTest, GroupedAppendFindsThePlaceOfTheGroups) {
    GroupedWidget w;
    // GroupedWidget has no constructor that takes an id, so the object id is set by hand.
    w.m_objectId = 40;
    TTableGroup* g1 = group(w, u"G1");
    TTableGroup* g2 = group(w, u"G2");
    // The helper passes 0 as the second argument, and the group still comes out marked as an input
    // group.
    EXPECT_EQ(g1->getTypeFlags(), static_cast<uint32_t>(TTableGroup::GROUP_INPUT));
    // a: the first port of the second group goes behind the first group's ports...
    addGrouped(w, u"A", g1, g1);
    addGrouped(w, u"B", g1, g1);
    // G2 has no port to follow yet, so X goes behind B, the last port of the group before it.
    ASSERT_NE(addGrouped(w, u"X", g2, g2), nullptr);
    EXPECT_EQ(layout(w), "A:1 B:2 X:3");
    // b: ...and a further port of the first group behind its last port.
    ASSERT_NE(addGrouped(w, u"C", g1, g1), nullptr);
    // C is added after X but gets number 3 and pushes X to 4, because the ports stay in the order
    // of their groups and not in the order of insertion.
    EXPECT_EQ(layout(w), "A:1 B:2 C:3 X:4");
    // c: input group with ports, output group empty: behind the group before the output group.
    TTableGroup* g3 = group(w, u"G3");
    // Both groups must lead to the same place. The last port of G2 is X at 4, and the empty G3
    // starts behind the ports of G2, so Y fits at 5.
    ASSERT_NE(addGrouped(w, u"Y", g2, g3), nullptr);
    EXPECT_EQ(layout(w), "A:1 B:2 C:3 X:4 Y:5");
    // a with the first group empty: the port goes to the head.
    GroupedWidget fresh;
    TTableGroup* f1 = group(fresh, u"F1");
    TTableGroup* f2 = group(fresh, u"F2");
    addGrouped(fresh, u"Q", f2, f2);
    // F1 stands before F2 in the group list and has no port, and no group precedes it. P therefore
    // takes number 1 and Q moves to 2.
    ASSERT_NE(addGrouped(fresh, u"P", f1, f1), nullptr);
    EXPECT_EQ(layout(fresh), "P:1 Q:2");
}

TEST_F(WidgetEditTest, GroupedAppendWithoutPlaceAndGroupedMoveAgainstOrderAreRefused) {
    GroupedWidget w;
    w.m_objectId = 40;
    TTableGroup* g1 = group(w, u"G1");
    TTableGroup* g2 = group(w, u"G2");
    TTableGroup* g3 = group(w, u"G3");
    TWidgetField* a = addGrouped(w, u"A", g1, g1);
    addGrouped(w, u"B", g2, g2);
    addGrouped(w, u"C", g3, g3);
    // Input group G1 ends at A, output group G3 starts at C: no place joins both.
    EXPECT_EQ(addGrouped(w, u"N", g1, g3), nullptr);
    EXPECT_EQ(text(w.getError()), "51413 N");
    EXPECT_EQ(layout(w), "A:1 B:2 C:3");

    TWidgetField* c = (*w.getPorts())[2];
    // Index 0 would put C, a port of G3, in front of the ports of G1 and G2. The move checks the
    // group order first and leaves the list as it was.
    EXPECT_EQ(w.iMoveField(c, 0), -1);
    EXPECT_EQ(text(w.getError()), "51412 C");
    EXPECT_EQ(layout(w), "A:1 B:2 C:3");
    // Within its own group a port may move.
    TWidgetField* a2 = addGrouped(w, u"A2", g1, g1);
    // A is still the last port of G1, so A2 gets number 2, and B and C shift to 3 and 4.
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(layout(w), "A:1 A2:2 B:3 C:4");
    // The ports of G1 hold the indexes 0 and 1, so index 1 keeps A inside its group and the two
    // just change places.
    EXPECT_EQ(w.iMoveField(a, 1), 0);
    EXPECT_EQ(layout(w), "A2:1 A:2 B:3 C:4");
}

// The order number counts the definitions already kept: the first gets 0 and the next one 1. The
// two refused attempts in between use up no number.
TEST_F(WidgetEditTest, AttributeDefinitionsRefuseTakenIdsAndNamesAndCountTheirOrder) {
    TRepWidget w(u"EXP", 40, 5, 1);
    ASSERT_EQ(w.iCreateAttrDef(7, u"Scale", 15, u"1"), 0);
    TWidgetFieldAttrDef* first = w.getFieldAttrDefn(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_order, 0u);
    EXPECT_EQ(first->m_attrType, 15u);
    EXPECT_EQ(first->m_attrDatatype, 2u);
    EXPECT_TRUE(first->isNew());
    EXPECT_TRUE(w.isModified());
    // The name Fresh is free, so the taken id 7 alone causes this refusal, and the message names
    // the id.
    EXPECT_EQ(w.iCreateAttrDef(7, u"Fresh", 14, u""), -1);
    EXPECT_EQ(text(w.getError()), "51399 7");
    // SCALE differs from the listed Scale only in case and is refused all the same. The message
    // shows the name as it was passed in.
    EXPECT_EQ(w.iCreateAttrDef(8, u"SCALE", 14, u""), -1);
    EXPECT_EQ(text(w.getError()), "51400 SCALE");
    ASSERT_EQ(w.iCreateAttrDef(8, u"Offset", 5, u"0"), 0);
    EXPECT_EQ(w.getFieldAttrDefn(8)->m_order, 1u);
    // Another value type is reported but kept.
    RefAssertScope asserts;
    EXPECT_EQ(w.iCreateAttrDef(9, u"Odd", 3, u""), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(w.getFieldAttrDefn(9)->m_attrType, 3u);
}

TEST_F(WidgetEditTest, AttributeDefinitionNamesAreMadeUniqueBySuffix) {
    TRepWidget w(u"EXP", 40, 5, 1);
    EXPECT_EQ(w.iCreateAttrDef(1, u"ScaleFactor", 15, u""), 0);
    // Creation refuses equal names but not partly equal ones, so Scale is accepted beside
    // ScaleFactor.
    EXPECT_EQ(w.iCreateAttrDef(2, u"Scale", 15, u""), 0);
    TWidgetFieldAttrDef* scale = w.getFieldAttrDefn(2);
    // No other definition is called Scale, but the name is contained in ScaleFactor. The call
    // therefore adds the suffix, writes Scale_1 into the definition and answers 0.
    EXPECT_EQ(w.makeFldAttrNameUnique(scale), 0);
    EXPECT_EQ(scale->m_name, QvUString(u"Scale_1"));
    // Not listed and contained in no name: it keeps its name.
    TWidgetFieldAttrDef rate;
    rate.m_name = u"Rate";
    // The answer -1 goes with a name that was left as it is.
    EXPECT_EQ(w.makeFldAttrNameUnique(&rate), -1);
    EXPECT_EQ(rate.m_name, QvUString(u"Rate"));
}

TEST_F(WidgetEditTest, MessageIdPortIsCreatedFirstAndMadeUnique) {
    // Repository and registry are declared before the transformation that uses them, so they are
    // destroyed after it.
    TRefRepository repository(u"REP");
    NRTS registry;
    repository.setDbTypeRegistry(&registry);
    TRepWidget w(u"EXP", 40, 5, 1);
    w.changeReposit(&repository);
    // An ordinary port already holds the name MsgId, so the generated port has to take MsgId1.
    add(w, u"MsgId");
    add(w, u"B");
    // A non-zero id here is what calls for a message-id port. Setting it back to 0 further down
    // makes the next run remove the port.
    w.m_mqSourceQualifierId = 9;
    TWidgetFieldRefList added, generated;
    EXPECT_EQ(w.generatePorts(&added, nullptr, &generated), 1);
    ASSERT_EQ(added.entries(), 1u);
    ASSERT_EQ(generated.entries(), 1u);
    TWidgetField* msg = added.first();
    EXPECT_EQ(layout(w), "MsgId1:1 MsgId:2 B:3");
    EXPECT_EQ(msg->m_portType, 515);
    EXPECT_EQ(msg->m_precision, 24);
    EXPECT_EQ(msg->m_scale, 0);
    // The id is the next free one after MsgId and B, which hold 1 and 2. Being put at the head
    // changes the number but not the id.
    EXPECT_EQ(msg->m_fieldId, 3u);
    EXPECT_EQ(msg->m_tableId, 40u);
    EXPECT_EQ(msg->m_description, QvUString(u"MQ Series Message Identifier"));
    EXPECT_TRUE(w.isModified());

    // Again: the port exists, nothing is added, the port is still reported as generated.
    TWidgetFieldRefList again, generatedAgain;
    // The answer is 1 even when nothing was added, so a caller has to read the lists to learn what
    // changed.
    EXPECT_EQ(w.generatePorts(&again, nullptr, &generatedAgain), 1);
    EXPECT_EQ(again.entries(), 0u);
    ASSERT_EQ(generatedAgain.entries(), 1u);
    EXPECT_EQ(generatedAgain.first(), msg);

    // Without the qualifier the port goes, reported as removed.
    w.m_mqSourceQualifierId = 0;
    TWidgetFieldRefList removed;
    // A caller may pass null for a list it does not want, as the calls in this test do for each of
    // the three.
    EXPECT_EQ(w.generatePorts(nullptr, &removed, nullptr), 1);
    ASSERT_EQ(removed.entries(), 1u);
    // The port can still be read through msg because it was marked deleted and not freed.
    EXPECT_TRUE(msg->isDeleted());
    TWidgetFieldRefList live;
    // The answer is 1 although no live port is found, so the result has to be read from the list.
    EXPECT_EQ(w.findMsgIdPorts(&live), 1);
    EXPECT_EQ(live.entries(), 0u);

    // With it back, the deleted port is revived in front.
    w.m_mqSourceQualifierId = 9;
    TWidgetFieldRefList revived;
    // The same object is revived and reported as added, so pointers to it stay valid and no second
    // message-id port appears in the list.
    EXPECT_EQ(w.generatePorts(&revived, nullptr, nullptr), 1);
    ASSERT_EQ(revived.entries(), 1u);
    EXPECT_EQ(revived.first(), msg);
    EXPECT_FALSE(msg->isDeleted());
    EXPECT_EQ((*w.getPorts())[0], msg);
}

TEST_F(WidgetEditTest, OnlyTheFirstMessageIdPortSurvives) {
    TRepWidget w(u"EXP", 40, 5, 1);
    TWidgetField* first = add(w, u"M1");
    TWidgetField* second = add(w, u"M2");
    // The flag is added to the input and output bits the helper has set. Ports M1 and M2 are
    // recognised by this flag and not by their names.
    first->m_portType |= TWidgetField::PORT_MQ_MESSAGE_ID;
    second->m_portType |= TWidgetField::PORT_MQ_MESSAGE_ID;
    w.m_mqSourceQualifierId = 9;
    TWidgetFieldRefList added;
    // The first flagged port in list order is kept and renamed to MsgId, and the second is marked
    // deleted. Nothing counts as added, because an existing port does the job.
    EXPECT_EQ(w.generatePorts(&added, nullptr, nullptr), 1);
    EXPECT_EQ(added.entries(), 0u);
    EXPECT_EQ(first->m_name, QvUString(u"MsgId"));
    EXPECT_FALSE(first->isDeleted());
    EXPECT_TRUE(second->isDeleted());
}

TEST_F(WidgetEditTest, RegenerationRunsOnlyForAGeneratedQualifierThatNeedsIt) {
    TRepWidget plain(u"EXP", 40, 5, 1);
    RegenInstance instance;
    instance.answer = 1;
    // Both the second argument and the instance ask for regeneration, but a transformation that is
    // no generated qualifier answers 0.
    EXPECT_EQ(plain.updatePortsIfNeeded(&instance, 1), 0);

    GeneratedQualifier dsq;
    TRepSource source;
    dsq.source = &source;
    instance.answer = 0;
    // Either reason is enough. With argument 0 and answer 0 nothing runs, while argument 1 with
    // answer 0 and argument 0 with answer 1 run once each, which makes two generations.
    EXPECT_EQ(dsq.updatePortsIfNeeded(&instance, 0), 0);
    EXPECT_EQ(dsq.generations, 0);
    EXPECT_EQ(dsq.updatePortsIfNeeded(&instance, 1), 1);
    instance.answer = 1;
    EXPECT_EQ(dsq.updatePortsIfNeeded(&instance, 0), 1);
    EXPECT_EQ(dsq.generations, 2);

    RefAssertScope asserts;
    dsq.source = nullptr;
    // A missing source and a missing instance are each reported and answered with 0, even though
    // the argument 1 asks for regeneration. The generation count stays at 2.
    EXPECT_EQ(dsq.updatePortsIfNeeded(&instance, 1), 0);
    EXPECT_EQ(dsq.updatePortsIfNeeded(nullptr, 1), 0);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(dsq.generations, 2);
}

}  // namespace
