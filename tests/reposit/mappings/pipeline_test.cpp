// Analyses of a mapping graph: dead zones between a split and the meeting of its branches,
// active joiner concatenation, and which transaction-control transformations govern which
// targets and concatenations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/mappings/tgraph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::MappingKit;
using mapkit::Port;

// Builds small mappings with MappingKit and checks what the graph analyses report about them. A
// test makes its instances, links them, calls buildGraph and then runs an analysis on the graph or
// the mapping, so the links have to be in place before buildGraph. Results come back through a
// vector the caller passes in, usually with a verdict as the return value. They are mostly
// compared as one string of names separated by spaces, which fixes their order as well as their
// content. The kits are local to a test, a block or a loop pass, so no node or flag carries over
// from one case to the next.
constexpr int kPipelineIn = TTableField::PORT_INPUT;
constexpr int kPipelineOut = TTableField::PORT_OUTPUT;

// An aggregator whose scope is all input: it ends what a transaction-control point governs.
class AllInputAggregator : public TAggregateInstance {
  public:
    // The answer is fixed here, so the graph gets it without any attribute being set on the
    // instance.
    int isActiveForTC() override { return 1; }
};

// Names come out in vector order, so an expected string also pins the order in which an analysis
// reports. A node that stands for one group of an instance carries the group in its name, as in
// "R.G3".
std::string nodeNames(const RWTValOrderedVector<TNode*>& nodes) {
    return MappingKit::names(nodes);
}

// A source read by a qualifier: the qualifier is where the dead-zone walks start.
TWidgetInstance* qualifier(MappingKit& kit, const char* source, const char* name) {
    auto* src = kit.make(source, 1);
    auto* sq = kit.make<TDataSrcQualInstance>(name, 3);
    kit.link(src, sq);
    return sq;
}

// The branches differ in length: S to A to M has one node between the ends, S to B to B2 to M has
// two. All three inner nodes must be reported, while SQ before the split and T after the meeting
// stay out along with S and M.
TEST(DeadZones, BothBranchesOfASplitThatMeetsAgainButNotTheSplitOrMeetingNode) {
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    auto* split = kit.make("S", 5);
    auto* a = kit.make("A", 5);
    auto* b = kit.make("B", 5);
    auto* b2 = kit.make("B2", 5);
    auto* meet = kit.make("M", 5, {Port{}, Port{}});
    auto* tgt = kit.make("T", 2);
    kit.link(sq, split);
    kit.link(split, a);
    kit.link(split, b);
    kit.link(b, b2);
    // Each branch enters M by its own input port; the two separate inputs are what make M a
    // meeting of branches.
    kit.link(a, 1, meet, 1);
    kit.link(b2, 1, meet, 2);
    kit.link(meet, tgt);
    kit.mapping.buildGraph(1, 0, 0);
    RWTValOrderedVector<TWidgetInstance*> dead;
    kit.mapping.getDeadZoneWidgInsts(dead);
    EXPECT_EQ(MappingKit::names(dead), "A B B2");
    // The flags go with the reset at the end.
    for (TNode* n : kit.mapping.getGraph().getAllNodes()) EXPECT_EQ(n->isInDeadZone(), 0);
}

TEST(DeadZones, NothingWithoutConcatenationAndNothingWhereTwoQualifiersMeet) {
    {
        // S does split, but its branches end in T1 and T2, so no node lies between a split and a
        // meeting.
        SCOPED_TRACE("a split whose branches never meet");
        MappingKit kit;
        auto* sq = qualifier(kit, "SRC", "SQ");
        auto* split = kit.make("S", 5);
        auto* t1 = kit.make("T1", 2);
        auto* t2 = kit.make("T2", 2);
        kit.link(sq, split);
        kit.link(split, t1);
        kit.link(split, t2);
        kit.mapping.buildGraph(1, 0, 0);
        RWTValOrderedVector<TWidgetInstance*> dead;
        kit.mapping.getDeadZoneWidgInsts(dead);
        EXPECT_TRUE(dead.isEmpty());
    }
    {
        // M does have two inputs, but the paths into it start at SQ1 and SQ2 and share no split,
        // so E1 is not in a dead zone although it lies on the way to a meeting.
        SCOPED_TRACE("two qualifiers into one concatenation");
        MappingKit kit;
        auto* sq1 = qualifier(kit, "SRC1", "SQ1");
        auto* sq2 = qualifier(kit, "SRC2", "SQ2");
        auto* e1 = kit.make("E1", 5);
        auto* meet = kit.make("M", 5, {Port{}, Port{}});
        kit.link(sq1, e1);
        kit.link(e1, 1, meet, 1);
        kit.link(sq2, 1, meet, 2);
        kit.mapping.buildGraph(1, 0, 0);
        // Opened after buildGraph and before the walk, so the count checked below covers the
        // analysis and not the building of the graph.
        RefAssertScope asserts;
        RWTValOrderedVector<TWidgetInstance*> dead;
        kit.mapping.getDeadZoneWidgInsts(dead);
        EXPECT_TRUE(dead.isEmpty());
        EXPECT_EQ(asserts.count(), 1u);  // the second walk meets a path from another qualifier
    }
}

// A walk that gave up at some depth, or reported a node twice, would miss the exact count of 3000.
TEST(DeadZones, EveryNodeOfALongBranchIsInTheDeadZone) {
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    auto* split = kit.make("S", 5);
    kit.link(sq, split);
    TWidgetInstance* last = split;
    for (int i = 0; i < 3000; ++i) {
        // The 3000 instances share the name E, so the result is checked by its count and not by
        // names.
        auto* next = kit.make("E", 5);
        kit.link(last, next);
        last = next;
    }
    auto* meet = kit.make("M", 5, {Port{}, Port{}});
    kit.link(last, 1, meet, 1);
    // The second branch is a direct link from the split to the meeting, which closes the dead zone
    // without adding a node to it.
    kit.link(split, 1, meet, 2);
    kit.mapping.buildGraph(0, 0, 0);
    RWTValOrderedVector<TNode*> dead;
    kit.mapping.getGraph().getDeadZoneNodes(dead);
    EXPECT_EQ(dead.entries(), 3000u);  // the long branch; the short one has no node of its own
}

TEST(ActiveConcatenation, AJoinerFedByTwoOutputGroupsOfOneRouter) {
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    // Ports 2 and 3 leave the router through output groups 2 and 3, so the joiner's two inputs
    // come from different group nodes of one instance. That is why the result names R.G2 and R.G3
    // and not R alone.
    auto* router = kit.make<TRouterInstance>(
        "R", 15, {Port{kPipelineIn, 1, 0}, Port{kPipelineOut, 0, 2}, Port{kPipelineOut, 0, 3}}, true);
    auto* joiner =
        kit.make<TJoinerInstance>("J", 12, {Port{kPipelineIn}, Port{kPipelineIn}, Port{kPipelineOut}});
    kit.link(sq, 1, router, 1);
    kit.link(router, 2, joiner, 1);
    kit.link(router, 3, joiner, 2);
    kit.mapping.buildGraph(1, 0, 0);
    RefAssertScope asserts;  // the joiner has no attributes: its sorted-input flag reads as 0
    RWTValOrderedVector<TNode*> found;
    EXPECT_EQ(kit.mapping.getGraph().activeJoinerConcatenation(found), 1);
    // The joiner comes first, then the group nodes behind its inputs, here group 3 ahead of group
    // 2.
    EXPECT_EQ(nodeNames(found), "J R.G3 R.G2");
}

// ---- transaction control ----

// Two branches of one qualifier meet in M before the target; through governs what each passes.
struct Concatenation {
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the initialisers of sq, meet and tgt all use the kit.
    MappingKit kit;
    TWidgetInstance* sq = qualifier(kit, "SRC", "SQ");
    TWidgetInstance* meet = kit.make("M", 5, {Port{}, Port{}});
    TWidgetInstance* tgt = kit.make("T", 2);
    // Makes the last links and then builds the graph, so a test calls it once, after all its own
    // links.
    void branches(TWidgetInstance* first, TWidgetInstance* second) {
        kit.link(first, 1, meet, 1);
        kit.link(second, 1, meet, 2);
        kit.link(meet, tgt);
        kit.mapping.buildGraph(1, 0, 0);
    }
};

TEST(TransactionControl, BranchesThroughDifferentPointsMayNotMeetThroughOneTheyMay) {
    {
        SCOPED_TRACE("two points");
        Concatenation c;
        auto* tc1 = c.kit.make<TTransControlInstance>("TC1", 92);
        auto* tc2 = c.kit.make<TTransControlInstance>("TC2", 92);
        c.kit.link(c.sq, tc1);
        c.kit.link(c.sq, tc2);
        c.branches(tc1, tc2);
        RWTValOrderedVector<TNode*> offenders;
        // 0 is the failing verdict. M finds TC1 behind port 1 and TC2 behind port 2, so M is the
        // offender.
        EXPECT_EQ(c.kit.mapping.getGraph().checkTCWidgetConcatenation(offenders), 0);
        EXPECT_EQ(nodeNames(offenders), "M");
    }
    {
        SCOPED_TRACE("one point, split after it");
        Concatenation c;
        auto* tc = c.kit.make<TTransControlInstance>("TC", 92);
        auto* split = c.kit.make("S", 5);
        auto* a = c.kit.make("A", 5);
        auto* b = c.kit.make("B", 5);
        c.kit.link(c.sq, tc);
        c.kit.link(tc, split);
        c.kit.link(split, a);
        c.kit.link(split, b);
        // Both inputs of M lead back through S to the same TC, so the meeting is legal and no
        // offender is recorded.
        c.branches(a, b);
        RWTValOrderedVector<TNode*> offenders;
        EXPECT_EQ(c.kit.mapping.getGraph().checkTCWidgetConcatenation(offenders), 1);
        EXPECT_TRUE(offenders.isEmpty());
    }
}

// What one concatenation finds behind its inputs must not leak into the next: a second meeting
// downstream of a legal one, and a joiner whose master and detail come from one or two points.
TEST(TransactionControl, LaterConcatenationsAndJoinersAreJudgedOnTheirOwnInputs) {
    {
        SCOPED_TRACE("a legal meeting, then one with a second point");
        Concatenation c;
        auto* tc1 = c.kit.make<TTransControlInstance>("TC1", 92);
        auto* split = c.kit.make("S", 5);
        auto* a = c.kit.make("A", 5);
        auto* b = c.kit.make("B", 5);
        auto* tc2 = c.kit.make<TTransControlInstance>("TC2", 92);
        auto* meet2 = c.kit.make("M2", 5, {Port{}, Port{}});
        auto* tgt2 = c.kit.make("T2", 2);
        c.kit.link(c.sq, tc1);
        c.kit.link(tc1, split);
        c.kit.link(split, a);
        c.kit.link(split, b);
        c.kit.link(c.sq, tc2);
        // M feeds M2 as well as its own target. Behind M both inputs lead to TC1, which is legal;
        // M2 then has TC1 behind port 1 and TC2 behind port 2. Only M2 may be reported, so M must
        // be judged without regard to what lies downstream of it.
        c.kit.link(c.meet, 1, meet2, 1);
        c.kit.link(tc2, 1, meet2, 2);
        c.kit.link(meet2, tgt2);
        // Called last although it links the upstream meeting, because it also builds the graph and
        // the links of M2 have to exist by then.
        c.branches(a, b);
        RWTValOrderedVector<TNode*> offenders;
        EXPECT_EQ(c.kit.mapping.getGraph().checkTCWidgetConcatenation(offenders), 0);
        EXPECT_EQ(nodeNames(offenders), "M2");
    }
    struct Case {
        const char* name;
        // Chooses what feeds E, and through it the joiner's second input: TC2 when true, or TC1,
        // which also feeds the first input, when false.
        bool twoPoints;
        // The expected return value: 1 for a legal graph, 0 when there are offenders.
        int legal;
        const char* offenders;
    };
    for (const Case& k : {Case{"a joiner behind two points", true, 0, "J"},
                          Case{"a joiner behind one point", false, 1, ""}}) {
        SCOPED_TRACE(k.name);
        MappingKit kit;
        auto* sq = qualifier(kit, "SRC", "SQ");
        auto* tc1 = kit.make<TTransControlInstance>("TC1", 92);
        auto* e = kit.make("E", 5);
        auto* joiner =
            kit.make<TJoinerInstance>("J", 12, {Port{kPipelineIn}, Port{kPipelineIn}, Port{kPipelineOut}});
        auto* tgt = kit.make("T", 2);
        kit.link(sq, tc1);
        kit.link(tc1, 1, joiner, 1);
        if (k.twoPoints) {
            auto* tc2 = kit.make<TTransControlInstance>("TC2", 92);
            kit.link(sq, tc2);
            kit.link(tc2, e);
        } else {
            kit.link(tc1, e);
        }
        kit.link(e, 1, joiner, 2);
        // Port 3 is the joiner's output; ports 1 and 2 are its inputs.
        kit.link(joiner, 3, tgt, 1);
        kit.mapping.buildGraph(1, 0, 0);
        RefAssertScope asserts;  // the joiner has no attributes: its flags read as 0
        RWTValOrderedVector<TNode*> offenders;
        EXPECT_EQ(kit.mapping.getGraph().checkTCWidgetConcatenation(offenders), k.legal);
        EXPECT_EQ(nodeNames(offenders), k.offenders);
    }
}

// The check of a whole mapping keeps what it found behind each node for the next concatenation;
// judging every candidate by its own walks must give the same verdict and offenders.
TEST(TransactionControl, TheWholeCheckAgreesWithWalkingEveryCandidate) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        MappingKit kit;
        // A braced list is evaluated from left to right, so SQ1 is made[0] and SQ2 is made[1] on
        // every compiler, which keeps a seed's graph the same everywhere.
        std::vector<TWidgetInstance*> made{qualifier(kit, "SRC1", "SQ1"), qualifier(kit, "SRC2", "SQ2")};
        unsigned r = seed;
        // A small linear congruential generator, so a seed that fails gives the same graph again.
        // The state is captured by reference and advances with each call; unsigned overflow simply
        // wraps. The result is taken from the upper bits because the low bits of such a generator
        // repeat after short periods. For seed 1 the state becomes 1103527590, whose upper part is
        // 16838, and 16838 % 4 is 2, so N0 is a plain instance with one input. The argument n must
        // not be 0.
        auto next = [&r](unsigned n) {
            r = r * 1103515245u + 12345u;
            return (r >> 16) % n;
        };
        for (int i = 0; i < 24; ++i) {
            const std::string name = "N" + std::to_string(i);
            const unsigned kind = next(4);
            // Picked among the instances made so far, before the new one is appended. Links
            // therefore run from older to newer instances and the graph has no cycle.
            TWidgetInstance* from = made[next(static_cast<unsigned>(made.size()))];
            TWidgetInstance* x = nullptr;
            if (kind == 0) {
                x = kit.make<TTransControlInstance>(name.c_str(), 92);
            } else if (kind == 1) {
                x = kit.make<TFilterInstance>(name.c_str(), 10);
            } else if (kind == 2) {
                x = kit.make(name.c_str(), 5);
            } else {
                x = kit.make(name.c_str(), 5, {Port{}, Port{}});
                kit.link(from, 1, x, 1);
                // The second draw may give the same instance as from; both inputs then come from
                // one place, which is a case worth judging too.
                kit.link(made[next(static_cast<unsigned>(made.size()))], 1, x, 2);
                made.push_back(x);
                // Both inputs are linked already, so the single link after the branches must be
                // skipped.
                continue;
            }
            kit.link(from, x);
            made.push_back(x);
        }
        kit.mapping.buildGraph(1, 0, 0);
        TGraph& graph = kit.mapping.getGraph();
        RWTValOrderedVector<TNode*> whole, walked;
        const int verdict = graph.checkTCWidgetConcatenation(whole);
        RWTPtrSortedVector<TNode> candidates;
        graph.getNodesForConcatenatedInstances(candidates);
        // The same candidates, but judged through the call that takes them from outside; the
        // verdict and the offenders, in their order, have to match those of the whole check.
        EXPECT_EQ(graph.isLegalTransactionControlConcatenation(candidates, &walked), verdict);
        EXPECT_EQ(nodeNames(whole), nodeNames(walked));
    }
}

// A feeds B and B feeds A back through port 2. Going upstream from B leads to A, and from there to
// TC and to B again, so the collection ends only if it notices nodes it has already visited.
TEST(TransactionControl, TheUpstreamCollectionEndsOnACycle) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{}, Port{}});
    auto* b = kit.make("B", 5);
    auto* tc = kit.make<TTransControlInstance>("TC", 92);
    kit.link(tc, 1, a, 1);
    kit.link(a, b);
    kit.link(b, 1, a, 2);
    kit.mapping.buildGraph(1, 0, 0);
    TGraph& graph = kit.mapping.getGraph();
    RWTPtrSortedVector<TNode> tcNodes, dataActive;
    EXPECT_EQ(
        graph.get_TC_and_DataActive_Nodes(graph.findNode(b, nullptr, TNode::NoGroup), tcNodes, dataActive),
        1);
    // Asserted and not just expected, since the next line reads the first entry.
    ASSERT_EQ(tcNodes.entries(), 1u);
    EXPECT_EQ(tcNodes[0]->getInstance(), tc);
}

// T1 is behind TC while T2 hangs directly from the qualifier. The return value 1 says the targets
// differ, and the index gives the position of the first one unlike those before it, here 1 for T2.
TEST(TransactionControl, TargetsWithAndWithoutAPointDifferAtTheSecond) {
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    auto* tc = kit.make<TTransControlInstance>("TC", 92);
    auto* t1 = kit.make("T1", 2);
    auto* t2 = kit.make("T2", 2);
    kit.link(sq, tc);
    kit.link(tc, t1);
    kit.link(sq, t2);
    kit.mapping.buildGraph(1, 0, 0);
    RWTValOrderedVector<TWidgetInstance*> targets;
    targets.append(t1);
    targets.append(t2);
    int index = -1;
    EXPECT_EQ(kit.mapping.getGraph().isAllOrNoneTCWidgets(targets, index), 1);
    EXPECT_EQ(index, 1);
    // All alike: 0, and the index is left alone.
    targets.removeAt(1);
    // A value the call would not produce for a list of one, so any write to the index would show.
    index = 7;
    EXPECT_EQ(kit.mapping.getGraph().isAllOrNoneTCWidgets(targets, index), 0);
    EXPECT_EQ(index, 7);
    RWTValOrderedVector<TWidgetInstance*> effective;
    // TC counts as effective because it reaches T1 with nothing in between that ends its reach,
    // even though T2 is not behind it.
    EXPECT_EQ(kit.mapping.getAllEffectiveTCWidgets(effective), 1);
    EXPECT_EQ(MappingKit::names(effective), "TC");
}

TEST(TransactionControl, APointBeforeAnAllInputAggregatorIsNotEffective) {
    MappingKit kit;
    auto* sq = qualifier(kit, "SRC", "SQ");
    auto* tc = kit.make<TTransControlInstance>("TC", 92);
    // Stands between TC and the only target, so no target is left for TC to govern and it must
    // move from the effective list to the ineffective one.
    auto* agg = kit.make<AllInputAggregator>("AGG", 9);
    auto* tgt = kit.make("T", 2);
    kit.link(sq, tc);
    kit.link(tc, agg);
    kit.link(agg, tgt);
    kit.mapping.buildGraph(1, 0, 0);
    RWTValOrderedVector<TWidgetInstance*> effective, ineffective;
    EXPECT_EQ(kit.mapping.getAllEffectiveTCWidgets(effective), 0);
    EXPECT_EQ(kit.mapping.getAllInEffectiveTCWidgets(ineffective), 1);
    EXPECT_EQ(MappingKit::names(ineffective), "TC");
}

}  // namespace

namespace {

TEST(ActiveConcatenation, TwoActivePipelinesMeetingButNotOnePipelineSplitAfterItsActiveStep) {
    {
        SCOPED_TRACE("two filters after one qualifier");
        MappingKit kit;
        auto* sq = qualifier(kit, "SRC", "SQ");
        auto* f1 = kit.make<TFilterInstance>("F1", 10);
        auto* f2 = kit.make<TFilterInstance>("F2", 10);
        auto* meet = kit.make("M", 5, {Port{}, Port{}});
        kit.link(sq, f1);
        kit.link(sq, f2);
        kit.link(f1, 1, meet, 1);
        kit.link(f2, 1, meet, 2);
        kit.mapping.buildGraph(0, 0, 0);
        RWTValOrderedVector<TNode*> found;
        EXPECT_EQ(kit.mapping.getGraph().activeConcatenation(found), 1);
        // The meeting node comes first, then the active node behind port 1 and the one behind port
        // 2.
        EXPECT_EQ(nodeNames(found), "M F1 F2");
    }
    {
        SCOPED_TRACE("one filter, then a split that meets again");
        MappingKit kit;
        auto* sq = qualifier(kit, "SRC", "SQ");
        auto* f = kit.make<TFilterInstance>("F", 10);
        auto* a = kit.make("A", 5);
        auto* b = kit.make("B", 5);
        auto* meet = kit.make("M", 5, {Port{}, Port{}});
        kit.link(sq, f);
        kit.link(f, a);
        kit.link(f, b);
        kit.link(a, 1, meet, 1);
        kit.link(b, 1, meet, 2);
        kit.mapping.buildGraph(0, 0, 0);
        RWTValOrderedVector<TNode*> found;
        // Both inputs of M lead back to the same filter, and A and B after it are not active, so
        // the branches carry the rows of one active pipeline and nothing is reported.
        EXPECT_EQ(kit.mapping.getGraph().activeConcatenation(found), 0);
        EXPECT_TRUE(found.isEmpty());
    }
}

}  // namespace
