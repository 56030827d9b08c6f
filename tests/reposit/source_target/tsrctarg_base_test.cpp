/*
 * Exercises a table's field chain, groups and capability cache through TestSourceTarget, which the
 * fixture ties to a repository and a database-type registry. Tests build a layout with add,
 * addNewGroup or the iCreate calls, change it, and compare chain() and orders() with the expected
 * strings. Deleted fields stay in the chain while positions and indexes count live ones. Insert
 * positions for fields start at 1, move and group indexes at 0, and -1 stands for the end. A
 * refused call must leave the layout as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/dbtypes/nrts_testing.h"
#include "tests/reposit/source_target/srctarg_host.h"

namespace {

class SourceTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue({{51310, u"51310 %d"},
                           {51421, u"51421 %d"},
                           {51268, u"51268 %d"},
                           {51270, u"51270 %d"},
                           {51441, u"51441 %d"},
                           {51126, u"51126 %s"}});
        // The registry knows one database type with one data type, PSTRING. The fields created
        // below name that pair, since t.m_dbType is set to the same 200001.
        RWTPtrOrderedVector<TRepDBType> types;
        types.append(nrtstest::pluginType(200001, 500000, {{1, 12, u"PSTRING"}}));
        registry.appendMMDDBTypes(types);
        host.setDbTypeRegistry(&registry);
        t.changeReposit(&host);
        t.setDisplayErrors(0);
        t.m_objectType = 2;
        t.m_dbType = 200001;
        // The flag is static and outlives a test, so it is cleared here or one test's forced
        // failure would spread to the next.
        TreeField::s_initIDsFails = 0;
    }
    void TearDown() override {
        t.changeReposit(nullptr);
        host.setDbTypeRegistry(nullptr);
        qvSetMsgCatalogue({});
    }
    // Orders of the groups in vector order, e.g. "1 2 3".
    std::string orders() const {
        std::string out;
        for (TTableGroup* g : *t.getGroups()) {
            if (!out.empty()) out += ' ';
            out += std::to_string(g->getOrder());
        }
        return out;
    }

    // Members are destroyed in reverse order, so the registry outlives the host and the host
    // outlives the table that points to it.
    NRTS registry;
    TRefRepository host;
    TestSourceTarget t;
};

// ==== the base ====

TEST_F(SourceTargetTest, BusinessNameBelowEightyCharactersPassesUnlessAnotherTableHasIt) {
    t.m_objectId = 5;
    // The limit is exclusive: 79 characters pass, 80 are refused and the message carries the
    // length.
    EXPECT_EQ(t.canChangeBName(QvUString(std::u16string(79, u'b')), nullptr), 1);
    EXPECT_EQ(t.canChangeBName(QvUString(std::u16string(80, u'b')), nullptr), 0);
    EXPECT_EQ(t.getError(), QvUString(u"51310 80"));
    t.m_takenBName = u"Orders";
    t.m_takenBNameOwner = 9;
    // The clash is found ignoring case and belongs to object 9, not 5. It is refused with an empty
    // text, so the 51310 text of the call before is gone.
    EXPECT_EQ(t.canChangeBName(u"ORDERS", nullptr), 0);
    EXPECT_EQ(t.getError(), QvUString(u""));
    // With the owner set to 5, the table's own id, the name is its own and passes.
    t.m_takenBNameOwner = 5;
    EXPECT_EQ(t.canChangeBName(u"orders", nullptr), 1);
}

TEST_F(SourceTargetTest, AllFieldsArePreOrderAndADeletedFieldHidesItsSubtree) {
    TreeField* a = t.add(u"A");
    TreeField* b = t.add(u"B", a);
    t.add(u"C", b);
    t.add(u"D", a);
    t.add(u"E");
    // C is not marked itself but sits under B, so the live walk skips both and gives ADE. D is a
    // child of A and stays.
    b->setDeleted(1);
    auto names = [&](int includeDeleted) {
        RWTValOrderedVector<TTableField*> out;
        EXPECT_EQ(t.getAllFields(out, includeDeleted), 0);
        std::string s;
        for (TTableField* f : out) s += qvU2M(f->m_name);
        return s;
    };
    EXPECT_EQ(names(0), "ADE");
    EXPECT_EQ(names(1), "ABCDE");
}

TEST_F(SourceTargetTest, ChainsThatDifferOnlyInDeletedFieldsAreIdentical) {
    TestSourceTarget other;
    other.changeReposit(&host);
    t.add(u"A");
    // X here and Y in the other table are deleted at different places. Without them both chains
    // read A, B with B1 below it.
    t.add(u"X")->setDeleted(1);
    TreeField* b = t.add(u"B");
    t.add(u"B1", b);
    other.add(u"A");
    TreeField* ob = other.add(u"B");
    TreeField* ob1 = other.add(u"B1", ob);
    other.add(u"Y", ob)->setDeleted(1);
    EXPECT_EQ(t.areFieldsIdentical(t.getFirstField(), other.getFirstField(), 0), 1);
    EXPECT_EQ(t.areFieldsCompatible(t.getFirstField(), &other), 1);
    // The changed name is one level down, which shows that both comparisons descend into children.
    ob1->m_name = u"OTHER";
    EXPECT_EQ(t.areFieldsIdentical(t.getFirstField(), other.getFirstField(), 0), 0);
    EXPECT_EQ(t.areFieldsCompatible(t.getFirstField(), &other), 0);
    ob1->m_name = u"B1";
    // One extra live field at the end is enough to differ, whichever chain is passed first.
    other.add(u"Z");
    EXPECT_EQ(t.areFieldsIdentical(t.getFirstField(), other.getFirstField(), 0), 0);
    EXPECT_EQ(t.areFieldsIdentical(other.getFirstField(), t.getFirstField(), 0), 0);
    // A namesake that is deleted is no match.
    other.getField(u"A")->setDeleted(1);
    EXPECT_EQ(t.areFieldsCompatible(t.getFirstField(), &other), 0);
    other.changeReposit(nullptr);
}

TEST_F(SourceTargetTest, CapabilityCacheFillsOnceAndResetEmptiesIt) {
    t.initNRTSFlags(0);
    EXPECT_EQ(t.isNRTSFlagsInitialized(), 1);
    const uint32_t info = t.getNRTSInfoFlags();
    t.reset();
    EXPECT_EQ(t.isNRTSFlagsInitialized(), 0);
    EXPECT_EQ(t.getNRTSInfoFlags(), 0u);
    // Repository and database type are given again after the reset, so the second fill starts from
    // the same inputs and must reach the same flags.
    t.changeReposit(&host);
    t.m_dbType = 200001;
    t.initNRTSFlags(0);
    EXPECT_EQ(t.getNRTSInfoFlags(), info);
}

// ==== linking new fields ====

TEST_F(SourceTargetTest, AFieldOnATableThatIsNotSetUpFailsNamingWhatIsMissing) {
    t.setName(u"ORDERS");
    struct Case {
        const char* what;
        bool repository;
        bool registry;
        const char* text;
    } cases[] = {
        {"no repository", false, true, "\"ORDERS\" has no repository: call changeReposit"},
        {"no registry", true, false, "The repository has no database-type registry"},
    };
    for (const Case& c : cases) {
        // Both links are set anew in each round, so the second case gets back the repository that
        // the first one took away.
        t.changeReposit(c.repository ? &host : nullptr);
        host.setDbTypeRegistry(c.registry ? &registry : nullptr);
        // An old text would otherwise satisfy the search for the next case.
        t.clearError();
        TTableField* f = nullptr;
        EXPECT_EQ(t.iCreateFieldAt(u"F1", u"PSTRING", 10, 0, 1, f), -1) << c.what;
        EXPECT_EQ(f, nullptr) << c.what;
        EXPECT_EQ(t.getFirstField(), nullptr) << c.what;
        EXPECT_NE(t.getError().toUtf8().find(c.text), std::string::npos)
            << c.what << ": " << t.getError().toUtf8();
    }
}

TEST_F(SourceTargetTest, UngroupedInsertionCountsLiveFieldsAndRefusesPastTheEnd) {
    TTableField* f = nullptr;
    // On an empty chain n is 0, so position 1 is n + 1 and still allowed.
    ASSERT_EQ(t.iCreateFieldAt(u"F1", u"PSTRING", 10, 0, 1, f), 0);
    EXPECT_EQ(t.chain(), "F1");
    t.add(u"X")->setDeleted(1);
    // F1 is the one live field, so positions 1 and 2 exist and 3 is refused although X makes the
    // chain two long.
    ASSERT_EQ(t.iCreateFieldAt(u"F2", u"PSTRING", 10, 0, 3, f), -1);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(t.getError(), QvUString(u"51421 3"));
    // Positions count live fields only: n + 1 comes after the last live field.
    ASSERT_EQ(t.iCreateFieldAt(u"F2", u"PSTRING", 10, 0, 2, f), 0);
    EXPECT_EQ(t.chain(), "F1 F2 X");
    ASSERT_EQ(t.iCreateFieldAt(u"F3", u"PSTRING", 10, 0, 3, f), 0);
    EXPECT_EQ(t.chain(), "F1 F2 F3 X");
    ASSERT_EQ(t.iCreateFieldAt(u"F4", u"PSTRING", 10, 0, 2, f), 0);
    EXPECT_EQ(t.chain(), "F1 F4 F2 F3 X");
    ASSERT_EQ(t.iCreateFieldAt(u"F0", u"PSTRING", 10, 0, 1, f), 0);
    // Position -1 goes behind the deleted X too, whereas n + 1 stops right after the last live
    // field.
    ASSERT_EQ(t.iCreateFieldAt(u"FZ", u"PSTRING", 10, 0, -1, f), 0);
    EXPECT_EQ(t.chain(), "F0 F1 F4 F2 F3 X FZ");
    EXPECT_EQ(t.iCreateFieldAt(u"FQ", u"PSTRING", 10, 0, 0, f), -1);
    EXPECT_EQ(t.getError(), QvUString(u"51421 0"));
}

TEST_F(SourceTargetTest, AFieldWhoseIdsFailIsUnlinkedAndFreed) {
    t.add(u"A");
    TTableField* f = nullptr;
    // Both ways of linking are tried, by position and at the end. In either case the new field
    // must be taken out again, leaving just A.
    TreeField::s_initIDsFails = 1;
    EXPECT_EQ(t.iCreateFieldAt(u"B", u"PSTRING", 10, 0, 1, f), -1);
    EXPECT_EQ(t.iCreateFieldAt(u"C", u"PSTRING", 10, 0, -1, f), -1);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(t.chain(), "A");
}

TEST_F(SourceTargetTest, GroupedInsertionFollowsItsGroupOrTheNearestEarlierGroup) {
    t.m_hasGroups = 1;
    TTableGroup* g1 = t.addNewGroup(u"G1", 1);
    TTableGroup* g2 = t.addNewGroup(u"G2", 2);
    TTableGroup* g3 = t.addNewGroup(u"G3", 3);
    t.add(u"A", nullptr, g1->getId());
    t.add(u"B", nullptr, g1->getId());
    t.add(u"C", nullptr, g3->getId());
    TTableField* f = nullptr;
    // G2 has no fields yet, so N goes behind B, the last field of G1, and stays ahead of C in G3.
    ASSERT_EQ(t.iCreateFieldAt(u"N", u"PSTRING", 10, 0, g2, -1, f), 0);
    EXPECT_EQ(t.chain(), "A B N C");
    EXPECT_EQ(f->m_groupId, g2->getId());
    EXPECT_EQ(f->m_portType, TTableField::PORT_INPUT);
    // G2 now holds N, so M goes behind that field.
    ASSERT_EQ(t.iCreateFieldAt(u"M", u"PSTRING", 10, 0, g2, -1, f), 0);
    EXPECT_EQ(t.chain(), "A B N M C");
    // Position p links after the (p-1)-th live field; 1 links first; n + 2 is refused.
    ASSERT_EQ(t.iCreateFieldAt(u"P", u"PSTRING", 10, 0, g1, 2, f), 0);
    EXPECT_EQ(t.chain(), "A P B N M C");
    ASSERT_EQ(t.iCreateFieldAt(u"Q", u"PSTRING", 10, 0, g1, 1, f), 0);
    EXPECT_EQ(t.chain(), "Q A P B N M C");
    // Seven fields are live, so 8 is n + 1 and R goes last. After that n is 8 and the 10 tried
    // next is n + 2.
    ASSERT_EQ(t.iCreateFieldAt(u"R", u"PSTRING", 10, 0, g3, 8, f), 0);
    EXPECT_EQ(t.chain(), "Q A P B N M C R");
    EXPECT_EQ(t.iCreateFieldAt(u"S", u"PSTRING", 10, 0, g3, 10, f), -1);
    // Position 3 is within range, so this refusal comes from the table's own setting and not from
    // the count. The chain must stay untouched.
    t.m_refusedPosition = 3;
    EXPECT_EQ(t.iCreateFieldAt(u"S", u"PSTRING", 10, 0, g3, 3, f), -1);
    EXPECT_EQ(t.getError(), QvUString(u"51421 3"));
    EXPECT_EQ(t.chain(), "Q A P B N M C R");
}

// ==== groups ====

TEST_F(SourceTargetTest, NewGroupWithoutOrderTakesTheNextIdAsOrder) {
    t.m_hasGroups = 1;
    t.addNewGroup(u"A", 1);
    t.addNewGroup(u"B", 2);
    TTableGroup* g = nullptr;
    // Order 0 asks for no particular place. Ids 1 and 2 are taken, so the group gets 3 as both id
    // and order.
    ASSERT_EQ(t.iCreateGroup(u"C", 0, g), 0);
    EXPECT_EQ(g->getId(), 3u);
    EXPECT_EQ(g->getOrder(), 3u);
    EXPECT_EQ(g->getTable(), &t);
}

TEST_F(SourceTargetTest, NewGroupAtAnOrderRenumbersTheOthersAndARefusalChangesNothing) {
    t.m_hasGroups = 1;
    t.addNewGroup(u"A", 1);
    t.addNewGroup(u"B", 2);
    TTableGroup* g = nullptr;
    // Two groups allow orders 1 to 3, so 4 is refused.
    EXPECT_EQ(t.iCreateGroup(u"C", 4, g), -1);
    EXPECT_EQ(t.getError(), QvUString(u"51441 4"));
    // The order is fine but the name equals B ignoring case. The checks must come before any
    // renumbering, as the unchanged orders show.
    EXPECT_EQ(t.iCreateGroup(u"b", 1, g), -1);
    EXPECT_EQ(t.getError(), QvUString(u"51126 b"));
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(orders(), "1 2");
    // A refused creation uses up no id, so C gets 3 below.
    EXPECT_EQ(t.getHighestGroupId(), 2u);
    // A moves from 1 to 2 and B from 2 to 3. C is appended to the vector, so its order 1 shows
    // last.
    ASSERT_EQ(t.iCreateGroup(u"C", 1, g), 0);
    EXPECT_EQ(orders(), "2 3 1");
    EXPECT_EQ(g->getId(), 3u);
    // Only B, at order 3, has to make room and becomes 4. A and C keep 2 and 1.
    ASSERT_EQ(t.iCreateGroup(u"D", 3, g), 0);
    EXPECT_EQ(orders(), "2 4 1 3");
    ASSERT_EQ(t.iCreateGroup(u"E", 5, g), 0);
    EXPECT_EQ(orders(), "2 4 1 3 5");
}

TEST_F(SourceTargetTest, MovingGroupsCarriesTheirFieldBlocks) {
    t.m_hasGroups = 1;
    TTableGroup* g1 = t.addNewGroup(u"G1", 1);
    TTableGroup* g2 = t.addNewGroup(u"G2", 2);
    TTableGroup* g3 = t.addNewGroup(u"G3", 3);
    t.add(u"A1", nullptr, 1);
    t.add(u"A2", nullptr, 1);
    t.add(u"B1", nullptr, 2);
    t.add(u"C1", nullptr, 3);
    // G1 is already first and G3 already last, so both calls succeed without a change.
    EXPECT_EQ(t.iMoveGroup(g1, 0), 0);
    EXPECT_EQ(t.iMoveGroup(g3, -1), 0);
    EXPECT_EQ(t.chain(), "A1 A2 B1 C1");
    EXPECT_EQ(orders(), "1 2 3");
    // Orders change while the vector keeps its slots: G1 takes 3, G2 and G3 move down to 1 and 2,
    // and the fields A1 and A2 travel together.
    EXPECT_EQ(t.iMoveGroup(g1, -1), 0);
    EXPECT_EQ(t.chain(), "B1 C1 A1 A2");
    EXPECT_EQ(orders(), "3 1 2");
    EXPECT_EQ(t.iMoveGroup(g1, 0), 0);
    EXPECT_EQ(t.chain(), "A1 A2 B1 C1");
    EXPECT_EQ(orders(), "1 2 3");
    EXPECT_EQ(t.iMoveGroup(g3, 1), 0);
    EXPECT_EQ(t.chain(), "A1 A2 C1 B1");
    EXPECT_EQ(orders(), "1 3 2");
    // G3 is first at this point, so G1 at index 1 lands between it and G2.
    EXPECT_EQ(t.iMoveGroup(g1, 1), 0);
    EXPECT_EQ(t.chain(), "C1 A1 A2 B1");
    EXPECT_EQ(orders(), "2 3 1");
    EXPECT_EQ(t.iMoveGroup(g2, 5), -1);
    EXPECT_EQ(t.getError(), QvUString(u"51270 5"));
    TTableGroup* at = nullptr;
    // The index follows the order, not the vector slot: G3 is third in the vector but has order 1.
    ASSERT_EQ(t.iGetGroup(0, at), 0);
    EXPECT_EQ(at, g3);
    EXPECT_EQ(t.iGetGroup(3, at), -1);
    EXPECT_EQ(at, nullptr);
}

TEST_F(SourceTargetTest, MovingTheGroupThatHoldsEveryFieldKeepsTheChainWhole) {
    t.m_hasGroups = 1;
    TTableGroup* g1 = t.addNewGroup(u"G1", 1);
    t.addNewGroup(u"G2", 2);
    t.add(u"A1", nullptr, 1);
    t.add(u"A2", nullptr, 1);
    // No field outside the moved block is left to link it to, so the chain must keep its start
    // while the two orders change places.
    EXPECT_EQ(t.iMoveGroup(g1, -1), 0);
    EXPECT_EQ(t.chain(), "A1 A2");
    EXPECT_EQ(orders(), "2 1");
}

TEST_F(SourceTargetTest, DeletingAGroupMarksItsFieldsAndKeepsOtherOrders) {
    t.m_hasGroups = 1;
    TTableGroup* g1 = t.addNewGroup(u"G1", 1);
    t.addNewGroup(u"G2", 2);
    TreeField* a = t.add(u"A", nullptr, 1);
    TreeField* b = t.add(u"B", nullptr, 1);
    b->setDeleted(1);
    TreeField* c = t.add(u"C", nullptr, 2);
    // The caller's pointer is set to null, but the group stays in the vector as deleted: orders()
    // still shows it, while the count covers live groups.
    ASSERT_EQ(t.iDeleteGroup(g1), 0);
    EXPECT_EQ(g1, nullptr);
    EXPECT_TRUE(a->isDeleted());
    EXPECT_TRUE(b->isDeleted());
    EXPECT_FALSE(c->isDeleted());
    EXPECT_EQ(orders(), "1 2");
    EXPECT_EQ(t.getGroupCount(), 1);
}

TEST_F(SourceTargetTest, GroupOrderAtAPositionRefusesSplittingAnotherGroup) {
    t.m_hasGroups = 1;
    t.addNewGroup(u"G1", 1);
    t.addNewGroup(u"G2", 2);
    t.add(u"A", nullptr, 1);
    t.add(u"B", nullptr, 1);
    t.add(u"C", nullptr, 2);
    TreeField probe;
    // The probe is not linked into the table. Setting both group ids lets it serve the input and
    // the output check.
    probe.m_groupId = probe.m_outputGroupId = 2;
    // Index 1 would put a field of group 2 between A and B, splitting group 1. Index 2 falls on
    // the border between the groups, 3 is the end and 4 lies past it.
    EXPECT_EQ(t.iIsIndexValidForInputGroupOrder(&probe, 1), 0);
    EXPECT_EQ(t.iIsIndexValidForInputGroupOrder(&probe, 2), 1);
    EXPECT_EQ(t.iIsIndexValidForOutputGroupOrder(&probe, 3), 1);
    EXPECT_EQ(t.iIsIndexValidForInputGroupOrder(&probe, 4), 0);
    probe.m_groupId = 1;
    EXPECT_EQ(t.iIsIndexValidForInputGroupOrder(&probe, 0), 1);
    // Behind C the field would put group 1 after group 2 again.
    EXPECT_EQ(t.iIsIndexValidForInputGroupOrder(&probe, 3), 0);
}

// ==== fields by index ====

TEST_F(SourceTargetTest, MovingAFieldByIndexCountsLiveFields) {
    TreeField* a = t.add(u"A");
    t.add(u"X")->setDeleted(1);
    t.add(u"B");
    TreeField* c = t.add(u"C");
    EXPECT_EQ(t.iMoveField(a, 0), 0);
    EXPECT_EQ(t.chain(), "A X B C");
    // Three live fields give indexes 0 to 2, so 3 is refused.
    EXPECT_EQ(t.iMoveField(a, 3), -1);
    EXPECT_EQ(t.getError(), QvUString(u"51268 3"));
    // A goes behind B, the other field counted before index 1. The deleted X keeps its link and so
    // comes first.
    EXPECT_EQ(t.iMoveField(a, 1), 0);
    EXPECT_EQ(t.chain(), "X B A C");
    // Index 0 is the first live field: the moved field goes right before it.
    EXPECT_EQ(t.iMoveField(c, 0), 0);
    EXPECT_EQ(t.chain(), "X C B A");
    EXPECT_EQ(t.iMoveField(c, -1), 0);
    EXPECT_EQ(t.chain(), "X B A C");
    // iDeleteField clears the pointer it is given, so a second one is passed and c stays usable
    // for the checks.
    TTableField* gone = c;
    ASSERT_EQ(t.iDeleteField(gone), 0);
    EXPECT_EQ(gone, nullptr);
    EXPECT_TRUE(c->isDeleted());
    // Deleting marks the field but does not unlink it, so C still shows in the chain while the
    // live list drops to B and A.
    EXPECT_EQ(t.chain(), "X B A C");
    RWTValOrderedVector<TTableField*> live;
    EXPECT_EQ(t.iGetFieldList(live), 0);
    EXPECT_EQ(live.entries(), 2u);
}

}  // namespace
