// Target information, load groups, their order and the load-order queries of a mapping.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/mappings/tmaptarg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::MappingKit;
using mapkit::Port;

constexpr int kLoadorderIn = TTableField::PORT_INPUT;
constexpr int kLoadorderOut = TTableField::PORT_OUTPUT;

// The names of one group's members are joined by a comma and the groups by a bar, so "SQ_A,SQ_B"
// is one group of two and "SQ_A | SQ_B" is two groups of one.
std::string groupNames(const RWTValOrderedVector<TLoadGroup*>& groups) {
    std::string out;
    for (TLoadGroup* g : groups) {
        QvUString name;
        g->getName(name);
        out += (out.empty() ? "" : " | ") + MappingKit::narrow(name);
    }
    return out;
}

// Takes ownership of the list a query returns and frees it. Null becomes {999}, which keeps a
// query that answered with no list apart from one that answered with an empty list, {}.
std::vector<uint32_t> ids(RWTValOrderedVector<uint32_t>* list) {
    std::unique_ptr<RWTValOrderedVector<uint32_t>> owned(list);
    if (!owned) return {999};
    return std::vector<uint32_t>(owned->begin(), owned->end());
}

TEST(LoadGroups, QualifiersThatShareATargetEndInOneGroup) {
    struct Case {
        bool fourthTarget;
        const char* groups;
    };
    for (const Case& k : {Case{false, "SQ_A | SQ_B"}, Case{true, "SQ_A,SQ_B"}}) {
        SCOPED_TRACE(k.fourthTarget);
        MappingKit kit;
        auto* a = kit.make<TDataSrcQualInstance>("SQ_A", 3, {Port{kLoadorderOut}});
        auto* b = kit.make<TDataSrcQualInstance>("SQ_B", 3, {Port{kLoadorderOut}});
        auto* src = kit.make<TSourceInstance>("S", 1, {Port{kLoadorderOut}});
        // SQ_A feeds two targets of its own and SQ_B one, so nothing is shared and there are two
        // groups, not three: targets of the same qualifier do not split it into several groups.
        for (TWidgetInstance* feed : {a, a, b})
            kit.link(feed, kit.make<TTargetInstance>("T", 2, {Port{kLoadorderIn}}));
        if (k.fourthTarget) {
            auto* t4 = kit.make<TTargetInstance>("T4", 2, {Port{kLoadorderIn}, Port{kLoadorderIn}});
            kit.link(a, 1, t4, 1);
            kit.link(b, 1, t4, 2);
        }
        kit.link(src, kit.make<TTargetInstance>("TS", 2, {Port{kLoadorderIn}}));  // no qualifier: no group
        EXPECT_EQ(kit.mapping.buildLoadGroups(1), 0);
        EXPECT_EQ(groupNames(kit.mapping.m_loadGroups), k.groups);
    }
}

TEST(LoadGroups, GroupsAreOrderedByTheirLeastTargetOrderAndRenumbered) {
    MappingKit kit;
    // Created in the order C, A, B, which is the order in which the groups are expected after
    // building; a list sorted by name would read A, B, C and fail.
    auto* c = kit.make<TDataSrcQualInstance>("SQ_C", 3, {Port{kLoadorderOut}});
    auto* a = kit.make<TDataSrcQualInstance>("SQ_A", 3, {Port{kLoadorderOut}});
    auto* b = kit.make<TDataSrcQualInstance>("SQ_B", 3, {Port{kLoadorderOut}});
    auto* tc = kit.make<TTargetInstance>("TC", 2, {Port{kLoadorderIn}});
    auto* ta1 = kit.make<TTargetInstance>("TA1", 2, {Port{kLoadorderIn}});
    auto* ta2 = kit.make<TTargetInstance>("TA2", 2, {Port{kLoadorderIn}});
    auto* tb = kit.make<TTargetInstance>("TB", 2, {Port{kLoadorderIn}});
    kit.link(c, tc);
    kit.link(a, ta1);
    kit.link(a, ta2);
    kit.link(b, tb);
    auto* exp = kit.make<TExpressionInstance>("E", 5);
    kit.mapping.buildLoadGroups(1);
    ASSERT_EQ(groupNames(kit.mapping.m_loadGroups), "SQ_C | SQ_A | SQ_B");
    // Set after the groups were built, so the least order has to be read from the targets when
    // asked. SQ_A gets min(3, 5) = 3, SQ_B 2, and SQ_C, whose target has no order, reports
    // kUnordered and sorts last.
    ta1->setTargetLoadOrder(3);
    ta2->setTargetLoadOrder(5);
    tb->setTargetLoadOrder(2);
    TLoadGroup* groupC = kit.mapping.m_loadGroups[0];
    EXPECT_EQ(groupC->getMinTargetOrder(), TLoadGroup::kUnordered);
    EXPECT_EQ(kit.mapping.m_loadGroups[1]->getMinTargetOrder(), 3u);

    kit.mapping.orderGroups();
    EXPECT_EQ(groupNames(kit.mapping.m_loadGroupsByOrder), "SQ_B | SQ_A | SQ_C");
    // Numbers the sorted groups from 1 and writes the number to their targets: SQ_B 1, SQ_A 2,
    // SQ_C 3. TA1 and TA2 had 3 and 5 and now share 2, so differences inside a group are lost.
    kit.mapping.reorderTargetLoadOrder();
    EXPECT_EQ(tb->getTargetLoadOrder(), 1u);
    EXPECT_EQ(ta1->getTargetLoadOrder(), 2u);
    EXPECT_EQ(ta2->getTargetLoadOrder(), 2u);
    EXPECT_EQ(tc->getTargetLoadOrder(), 3u);
    // Positions in the build order, not the sorted one.
    EXPECT_EQ(kit.mapping.getTLOGOrderFromDSQ(a), 1u);
    // SQ_C and SQ_B tell the two orders apart: they are at 0 and 2 here but at 2 and 0 in the
    // sorted list. An instance in no group, or null, gives 0xFFFFFFFF, which a caller must test
    // for before using the result as an index.
    EXPECT_EQ(kit.mapping.getTLOGOrderFromDSQ(c), 0u);
    EXPECT_EQ(kit.mapping.getTLOGOrderFromDSQ(b), 2u);
    EXPECT_EQ(kit.mapping.getTLOGOrderFromDSQ(exp), 0xFFFFFFFFu);
    EXPECT_EQ(kit.mapping.getTLOGOrderFromDSQ(nullptr), 0xFFFFFFFFu);

    EXPECT_EQ(kit.mapping.getCountTLOG(), 3u);
    EXPECT_EQ(ids(kit.mapping.getTargetTLOG(2)), (std::vector<uint32_t>{ta1->getObjectId(), ta2->getObjectId()}));
    EXPECT_EQ(ids(kit.mapping.getTargetTLOG(7)), std::vector<uint32_t>{});
}

TEST(LoadGroups, UnorderedGroupsCompareEqualAndTargetsOfEveryOrderAreCounted) {
    MappingKit kit;
    auto* a = kit.make<TDataSrcQualInstance>("SQ_A", 3, {Port{kLoadorderOut}});
    auto* b = kit.make<TDataSrcQualInstance>("SQ_B", 3, {Port{kLoadorderOut}});
    std::vector<TTargetInstance*> targets;
    // Four targets but two links: the last two belong to no group, and getCountTLOG must still
    // take their orders into account.
    for (int i = 0; i < 4; ++i) targets.push_back(kit.make<TTargetInstance>("T", 2, {Port{kLoadorderIn}}));
    kit.link(a, targets[0]);
    kit.link(b, targets[1]);
    kit.mapping.buildLoadGroups(1);
    ASSERT_EQ(kit.mapping.m_loadGroups.entries(), 2u);
    TLoadGroup& ga = *kit.mapping.m_loadGroups[0];
    TLoadGroup& gb = *kit.mapping.m_loadGroups[1];
    EXPECT_EQ(ga == gb, 1);
    EXPECT_EQ(ga < gb, 0);

    // Distinct orders are counted, and 0 means none is set: 1, 1, 2, 0 gives 2.
    const uint32_t orders[] = {1, 1, 2, 0};
    for (int i = 0; i < 4; ++i) targets[i]->setTargetLoadOrder(orders[i]);
    EXPECT_EQ(kit.mapping.getCountTLOG(), 2u);
    EXPECT_EQ(ga < gb, 0);  // both least order 1
    TLoaderMapping empty;
    EXPECT_EQ(empty.getCountTLOG(), 0u);
}

TEST(LoadGroups, TargetsOfAnOrderFedByAGivenQualifier) {
    MappingKit kit;
    auto* a = kit.make<TDataSrcQualInstance>("SQ_A", 3, {Port{kLoadorderOut}});
    auto* b = kit.make<TDataSrcQualInstance>("SQ_B", 3, {Port{kLoadorderOut}});
    auto* t1 = kit.make<TTargetInstance>("T1", 2, {Port{kLoadorderIn}});
    auto* t2 = kit.make<TTargetInstance>("T2", 2, {Port{kLoadorderIn}});
    kit.link(a, t1);
    kit.link(b, t2);
    t1->setTargetLoadOrder(1);
    t2->setTargetLoadOrder(1);
    kit.mapping.buildMapTargetInfo();
    EXPECT_EQ(ids(kit.mapping.getTargetDSQTLOG(b->getObjectId(), 1)), std::vector<uint32_t>{t2->getObjectId()});
    EXPECT_EQ(ids(kit.mapping.getTargetDSQTLOG(b->getObjectId(), 2)), std::vector<uint32_t>{});
    EXPECT_EQ(ids(kit.mapping.getTargetERPDSQTLOG(b->getObjectId(), 1)), std::vector<uint32_t>{});
}

TEST(LoadGroups, GroupMembershipNamesAndMerging) {
    MappingKit kit;
    auto* a = kit.make("SQ_A", 3);
    auto* b = kit.make("SQ_B", 3);
    TLoadGroup* g = kit.mapping.createGroup(RWTValOrderedVector<TWidgetInstance*>());
    TLoadGroup* h = kit.mapping.createGroup(RWTValOrderedVector<TWidgetInstance*>());
    QvUString name;
    g->getName(name);
    EXPECT_TRUE(name.isEmpty());
    g->insert(a);
    // SQ_A is now in both groups, so appending h has to skip it; otherwise the name would read
    // SQ_A,SQ_A,SQ_B.
    h->insert(a);
    h->insert(b);
    g->append(h);
    g->getName(name);
    EXPECT_EQ(name, QvUString(u"SQ_A,SQ_B"));
    EXPECT_EQ(g->remove(a), 1);
    EXPECT_EQ(g->remove(a), 0);
    EXPECT_EQ(g->contains(b), 1);
    // The group h must not be used after this call. Appending it to g merely copied its members
    // and left h in the mapping's list, so it has to be removed separately.
    kit.mapping.removeGroup(h);
    EXPECT_EQ(kit.mapping.m_loadGroups.entries(), 1u);
    RefAssertScope asserts;
    // A group on the stack that the mapping never registered: deleting it would be an error in
    // itself, so removeGroup has to find a group in its own list before it frees it.
    TLoadGroup stray(&kit.mapping);
    kit.mapping.removeGroup(&stray);  // not the mapping's: reported, not deleted
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- target and source-qualifier information ----

TEST(TargetInfo, RecordsKeepQualifiersAndPackedMappletGroupsButNoExpression) {
    MappingKit kit;
    auto* mapplet =
        kit.make<TMappletInstance>("M", 44, {Port{kLoadorderOut, 1, 1}, Port{kLoadorderOut, 2, 2}}, true);
    auto* sq = kit.make<TDataSrcQualInstance>("SQ", 3, {Port{kLoadorderOut}});
    auto* exp = kit.make<TExpressionInstance>("E", 5);
    auto* t = kit.make<TTargetInstance>("T", 2, {Port{kLoadorderIn}, Port{kLoadorderIn}});
    kit.link(mapplet, 2, t, 1);
    kit.link(sq, 1, exp, 1);
    // The expression sits between SQ and the target, so the record for port 2 must look through it
    // and name SQ.
    kit.link(exp, 1, t, 2);
    kit.mapping.buildMapTargetInfo();
    ASSERT_EQ(kit.mapping.m_targetInfo.entries(), 2u);
    const TMapTargetInfo& first = *kit.mapping.m_targetInfo[0];
    const TMapTargetInfo& second = *kit.mapping.m_targetInfo[1];
    EXPECT_EQ(first.m_upstreamWidgetType, 3u);
    EXPECT_EQ(first.m_upstreamInstanceId, sq->getObjectId());
    EXPECT_EQ(second.m_upstreamWidgetType, 44u);
    // For a mapplet the upper 16 bits hold the group of the feeding port and the lower 16 the
    // instance: group 2 of instance 1 would be 0x00020001. Readers must split the value before
    // comparing it with an object id.
    EXPECT_EQ(second.m_upstreamInstanceId, (2u << 16) | mapplet->getObjectId());
    EXPECT_EQ(second.m_targetInstanceId, t->getObjectId());
    EXPECT_EQ(second.m_targetWidgetType, 2u);
    // A rebuild gives the same records, not more.
    kit.mapping.buildMapTargetInfo();
    EXPECT_EQ(kit.mapping.m_targetInfo.entries(), 2u);
}

TEST(TargetInfo, AMappingWithoutTargetsKeepsItsGraph) {
    MappingKit kit;
    kit.link(kit.make("A", 5), kit.make("B", 5));
    kit.mapping.buildGraph(0, 0, 0);
    kit.make("C", 5);  // a rebuilt graph would have a node for it
    // A left-over record that the rebuild has to drop. With no target to trace from, the graph is
    // left as it is, so it keeps its two nodes although the mapping now has three instances.
    kit.mapping.m_targetInfo.append(new TMapTargetInfo(1, 1, 2, 3));
    kit.mapping.buildMapTargetInfo();
    EXPECT_TRUE(kit.mapping.m_targetInfo.isEmpty());
    EXPECT_EQ(kit.mapping.getGraph().getAllNodes().entries(), 2u);
}

TEST(TargetInfo, SourcesOfAQualifierComeFromTheRecordsOfPlainQualifiersOnly) {
    MappingKit kit;
    auto* s1 = kit.make<TSourceInstance>("S1", 1);
    auto* s2 = kit.make<TSourceInstance>("S2", 1);
    auto* sq = kit.make<TDataSrcQualInstance>("SQ", 3);
    auto* xml = kit.make<TXMLDSQInstance>("X", 55);
    // Without records the answer is null, unlike the empty list of getTargetTLOG.
    EXPECT_EQ(kit.mapping.getSourcesForDSQ(sq->getObjectId()), nullptr);
    // The records are written by hand, without a graph being built, so the answer has to come from
    // them. S1 is recorded twice for SQ and must be returned once; the type 55 qualifier has a
    // record too and still gets null.
    for (auto [source, qualifier] : {std::pair<TWidgetInstance*, TWidgetInstance*>{s1, sq}, {s2, sq}, {s1, sq}, {s1, xml}})
        kit.mapping.m_targetInfo.append(new TMapTargetInfo(1, source->getObjectId(), qualifier->getObjectId(),
                                                           qualifier->getWidgetType()));
    EXPECT_EQ(ids(kit.mapping.getSourcesForDSQ(sq->getObjectId())),
              (std::vector<uint32_t>{s1->getObjectId(), s2->getObjectId()}));
    EXPECT_EQ(kit.mapping.getSourcesForDSQ(xml->getObjectId()), nullptr);
}

TEST(TargetInfo, QualifierPartitionFlagByKind) {
    MappingKit kit;
    struct Case {
        uint32_t type;
        size_t reports;
    };
    // The kinds that hold the flag do not support it yet and say so; 84 ignores it; others are
    // not qualifiers at all.
    const Case cases[] = {{3, 1}, {84, 0}, {5, 1}};
    TWidgetInstance* sq = kit.make<TDataSrcQualInstance>("SQ", 3);
    TWidgetInstance* sdk = kit.make<TSDKDSQInstance>("SDK", 84);
    TWidgetInstance* exp = kit.make<TExpressionInstance>("E", 5);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        // Opened anew for each kind, so that the reports of one case are not counted in the next.
        RefAssertScope asserts;
        setQualifierPartitionFlag(k.type == 3 ? sq : k.type == 84 ? sdk : exp, 1);
        EXPECT_EQ(asserts.count(), k.reports);
    }
}

}  // namespace
