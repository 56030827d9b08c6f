// Execution order: the levels at which the source qualifiers of a load-order group start, serially
// or concurrently, the groups that get no plan and the report that names their inputs.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/mappings/texecord.h"
#include "reposit/mappings/texecplan.h"
#include "reposit/mappings/tsdg.h"
#include "reposit/mappings/tsdgnode.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/hangkit.h"

namespace {

using hangkit::HandGraph;
using hangkit::Kit;
using mapkit::MappingKit;

// The numbers become short bracketed texts, so the tests can compare whole reports: 1814 and 1815
// each take the transformation's name, 1816 takes nothing. TearDown empties the catalogue again,
// so no other test sees these texts.
class ExecOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue({{1814, u"[1814 %s]"}, {1815, u"[1815 %s]"}, {1816, u"[1816]"}});
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

// The plan's levels from level 1, "-" for an empty one.
std::string levels(const TExecutionPlan* plan) {
    if (plan == nullptr) return "null";
    std::string out;
    for (uint32_t i = 0; i < plan->getMaxLevels(); ++i) {
        // The caller owns the returned list, hence the unique_ptr. The index counts from 0 while
        // addInstanceAtLevel counts from 1, so index 0 reads level 1. An empty level comes back as
        // null and prints as "-".
        std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> at(plan->getInstancesAtLevel(i));
        out += (i == 0 ? "" : " | ") + (at ? MappingKit::names(*at) : std::string("-"));
    }
    return out;
}

// The order of a graph's first load-order group: its plan's levels, or "no plan: " and the report.
std::string orderOf(TGraph* graph, int serial) {
    // Checks the whole contract of an order on the way. A valid one hands out a plan and writes
    // nothing to the log; an invalid one refuses the plan, leaves the pointer null and explains
    // itself in the log.
    TExecutionOrder order(serial);
    order.buildAllExecutionPlans(graph, 1);
    // Holds for invalid orders too: plansExist tells only that a build has run, and isValid tells
    // whether its plans can be used.
    EXPECT_EQ(order.plansExist(), 1);
    TExecutionPlan* plan = nullptr;
    zostrstream log;
    if (order.isValid(&log) == 1) {
        EXPECT_EQ(order.getExecutionPlanForTLOG(0, plan), 0);
        EXPECT_EQ(hangkit::text(log), "");
        return levels(plan);
    }
    EXPECT_EQ(order.getExecutionPlanForTLOG(0, plan), -1);
    EXPECT_EQ(plan, nullptr);
    // Without a stream the answer stands and nothing is written.
    RefAssertScope asserts;
    EXPECT_EQ(order.isValid(nullptr), 0);
    EXPECT_EQ(asserts.count(), 0u);
    return "no plan: " + hangkit::text(log);
}

std::string orderOf(Kit& m, int serial) {
    // The graph is the caller's to free. It lives until the order has been turned into text, so
    // nothing returned here points into it.
    std::unique_ptr<TGraph> graph(m.mapping.buildMGTGraph(1));
    return orderOf(graph.get(), serial);
}

TEST_F(ExecOrder, LevelsOfEachShapeConcurrentlyAndSerially) {
    // Concurrently all qualifiers share level 1. Serially each gets a level of its own, followed
    // by one empty level: two qualifiers print "A | B | -", one prints "A | -". A serial joiner
    // orders its inputs, master first, but the custom transformation needs A and B together, so no
    // serial order exists. J1 wants A before B and J2 wants B before A, a cycle that fails only
    // serially.
    enum Shape { TwoTargets, Joiner, Custom, OppositeJoiners, OneQualifierBothSides };
    struct Case {
        const char* name;
        Shape shape;
        const char* concurrent;
        const char* serial;
    } cases[] = {
        {"two qualifiers into two targets", TwoTargets, "A B", "A | B | -"},
        {"joiner, master A, detail B", Joiner, "A B", "A | B | -"},
        {"custom transformation over A and B", Custom, "A B", "no plan: [1816]\n[1815 CT][A B]\n"},
        {"two joiners with opposite roles", OppositeJoiners, "A B",
         "no plan: [1816]\n[1814 J1][A] [B] \n[1814 J2][B] [A] \n"},
        {"one qualifier on both sides", OneQualifierBothSides, "A", "A | -"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int serial : {0, 1}) {
            Kit m;
            auto* a = m.qualifier("A");
            // Made for every shape, though OneQualifierBothSides never links it. The expected "A"
            // there shows that a qualifier leading to no target gets no level.
            auto* b = m.qualifier("B");
            switch (k.shape) {
                case TwoTargets:
                    m.kit.link(a, m.target("TA"));
                    m.kit.link(b, m.target("TB"));
                    break;
                case Joiner:
                    m.feed(m.joiner("J", false), a, b, m.target("T"));
                    break;
                case Custom:
                    m.feed(m.custom("CT", false), a, b, m.target("T"));
                    break;
                case OppositeJoiners:
                    m.feed(m.joiner("J1", false), a, b, m.target("T1"));
                    // The first input fed to a joiner is its master, so swapping a and b reverses
                    // the roles that J1 gives them.
                    m.feed(m.joiner("J2", false), b, a, m.target("T2"));
                    break;
                case OneQualifierBothSides:
                    m.feed(m.joiner("J", false), a, a, m.target("T"));
                    break;
            }
            EXPECT_EQ(orderOf(m, serial), serial ? k.serial : k.concurrent) << "serial " << serial;
        }
    }
}

TEST_F(ExecOrder, SerialDetailWaitsForMasterConcurrentInputsArePeers) {
    for (int serial : {1, 0}) {
        SCOPED_TRACE(serial);
        Kit m;
        auto* a = m.qualifier("A");
        auto* b = m.qualifier("B");
        m.feed(m.joiner("J", false), a, b, m.target("T"));
        std::unique_ptr<TGraph> graph(m.mapping.buildMGTGraph(1));
        // Works on the dependency graph beneath the plans. Build must come first, since it makes
        // the nodes and their relations, and assignLevels then turns these into levels.
        TSourceDependencyGraph sdg(graph.get(), 1, serial);
        ASSERT_EQ(sdg.build(), 0);
        ASSERT_EQ(sdg.assignLevels(), 0);
        TSourceDependencyNode* na = sdg.findSourceNode(a);
        TSourceDependencyNode* nb = sdg.findSourceNode(b);
        ASSERT_TRUE(na != nullptr && nb != nullptr);
        EXPECT_EQ(na->getLevel(), 1);
        EXPECT_EQ(nb->getLevel(), serial ? 2 : 1);
        EXPECT_EQ(sdg.getMaxLevel(), serial ? 2 : 1);
        // Inputs that run together are peers on the same level; in serial mode the joiner relates
        // them by order instead, so neither has a peer.
        EXPECT_EQ(na->getPeers().size(), serial ? 0u : 1u);
        EXPECT_EQ(nb->getPeers().size(), serial ? 0u : 1u);
        EXPECT_EQ(sdg.hasPeerNodes(), serial ? 0 : 1);
        QvUString text;
        sdg.reportInputRecords(text);
        // The message follows the kind of relation: 1814 prints master and detail as separate
        // lists, 1815 prints one list of inputs that must run together.
        EXPECT_EQ(MappingKit::narrow(text), serial ? "[1814 J][A] [B] \n" : "[1815 J][A B]\n");
    }
}

TEST_F(ExecOrder, AQualifierOnBothSidesOfASerialJoinerDoesNotDependOnItself) {
    Kit m;
    auto* q = m.qualifier("Q");
    m.feed(m.joiner("J", false), q, q, m.target("T"));
    std::unique_ptr<TGraph> graph(m.mapping.buildMGTGraph(1));
    TSourceDependencyGraph sdg(graph.get(), 1, 1);
    ASSERT_EQ(sdg.build(), 0);
    TSourceDependencyNode* nq = sdg.findSourceNode(q);
    ASSERT_NE(nq, nullptr);
    // A successor link from Q to itself would ask Q to start after itself, and no level could
    // satisfy that.
    EXPECT_TRUE(nq->getSuccessors().empty());
    EXPECT_EQ(sdg.assignLevels(), 0);
    EXPECT_EQ(nq->getLevel(), 1);
}

// A transformation reached from many targets pairs its inputs on every visit, and a second one
// pairs some of them again: each qualifier still lists every other input once, in input order.
TEST_F(ExecOrder, InputsPairedAgainOnEveryVisitListEachPeerOnce) {
    Kit m;
    HandGraph h;
    std::vector<TNode*> inputs;
    for (const char* name : {"Q1", "Q2", "Q3", "Q4", "Q5"}) inputs.push_back(h.node(m.qualifier(name)));
    TNode* c = h.node(m.custom("C", false));
    TNode* e = h.node(m.custom("E", false));
    for (TNode* input : inputs) HandGraph::edge(input, c);
    // E takes Q5 before Q1, the reverse of their order in C, so this pair is met again the other
    // way round. The peer lists must not change, while E's own report line keeps the order of its
    // edges.
    HandGraph::edge(inputs[4], e);
    HandGraph::edge(inputs[0], e);
    // Twenty targets give twenty ways to C. Its five inputs form ten pairs, so without a check for
    // known peers each visit would add the same ten again.
    for (int i = 0; i < 20; ++i) HandGraph::edge(c, h.node(m.target(("T" + std::to_string(i)).c_str())));
    HandGraph::edge(e, h.node(m.target("TE")));
    TSourceDependencyGraph sdg(&h.graph, 1, 0);
    ASSERT_EQ(sdg.build(), 0);
    ASSERT_EQ(sdg.assignLevels(), 0);
    std::string peers;
    for (const TSourceDependencyNode* n : sdg.getNodes()) {
        // The graph can also hold nodes that stand for no instance; they have no name to print.
        if (n->getInstance() == nullptr) continue;
        peers += MappingKit::narrow(n->getInstance()->getInstanceName()) + ":";
        for (const TSourceDependencyNode* p : n->getPeers())
            peers += " " + MappingKit::narrow(p->getInstance()->getInstanceName());
        peers += "; ";
        EXPECT_EQ(n->getLevel(), 1);
    }
    EXPECT_EQ(peers, "Q1: Q2 Q3 Q4 Q5; Q2: Q1 Q3 Q4 Q5; Q3: Q1 Q2 Q4 Q5; Q4: Q1 Q2 Q3 Q5; Q5: Q1 Q2 Q3 Q4; ");
    QvUString text;
    sdg.reportInputRecords(text);
    // C is reported once, however many targets lead to it.
    EXPECT_EQ(MappingKit::narrow(text), "[1815 C][Q1 Q2 Q3 Q4 Q5]\n[1815 E][Q5 Q1]\n");
}

// Two joiners feeding each other, as a mapping whose flow loops back can before its cycle check:
// the walk ends and the group gets no plan.
TEST_F(ExecOrder, AFlowThatLoopsBackEndsWithoutAPlan) {
    for (int serial : {0, 1}) {
        SCOPED_TRACE(serial);
        Kit m;
        auto* q = m.qualifier("Q");
        auto* j1 = m.joiner("J1", false);
        auto* j2 = m.joiner("J2", false);
        auto* t = m.target("T");
        HandGraph h;
        TNode* nq = h.node(q);
        TNode* n1 = h.node(j1);
        TNode* n2 = h.node(j2);
        HandGraph::edge(n2, n1);
        HandGraph::edge(nq, n1);
        // Each joiner has the other as master and Q as detail, so neither master side can ever be
        // finished first and a walk towards the sources comes back to where it began.
        n1->setJoinerMasterNode(n2);
        HandGraph::edge(n1, n2);
        HandGraph::edge(nq, n2);
        n2->setJoinerMasterNode(n1);
        HandGraph::edge(n1, h.node(t));
        const std::string order = orderOf(&h.graph, serial);
        // Searching backwards from position 0 can match only at the start of the text, so this
        // checks the opening line and leaves the rest of the report open.
        EXPECT_EQ(order.rfind("no plan: [1816]\n", 0), 0u) << order;
    }
}

TEST_F(ExecOrder, OnlyAValidOrderHandsOutPlansAndOnlyForItsGroups) {
    Kit m;
    auto* a = m.qualifier("A");
    auto* b = m.qualifier("B");
    m.kit.link(a, m.target("TA", 1));
    m.kit.link(b, m.target("TB", 2));
    std::unique_ptr<TGraph> graph(m.mapping.buildMGTGraph(1));
    TExecutionOrder order(0);
    TExecutionPlan* plan = nullptr;
    // Before any build the request is refused in the same way as for an unknown group.
    EXPECT_EQ(order.getExecutionPlanForTLOG(0, plan), -1);  // not built
    EXPECT_EQ(order.plansExist(), 0);
    order.buildAllExecutionPlans(graph.get(), 2);
    // Groups are numbered from 1 on the targets but asked for from 0: index 1 is group 2, which
    // holds TB and so only B.
    ASSERT_EQ(order.getExecutionPlanForTLOG(1, plan), 0);
    EXPECT_EQ(levels(plan), "B");
    ASSERT_EQ(order.getExecutionPlanForTLOG(0, plan), 0);
    EXPECT_EQ(levels(plan), "A");
    EXPECT_EQ(order.getExecutionPlanForTLOG(2, plan), -1);
    // The pointer still held the plan of group 1 from the call before, so a refusal must clear it
    // and not just leave it alone.
    EXPECT_EQ(plan, nullptr);
    // A rebuild releases the earlier plans and graphs and starts over.
    order.buildAllExecutionPlans(graph.get(), 1);
    EXPECT_EQ(order.getExecutionPlanForTLOG(1, plan), -1);
    ASSERT_EQ(order.getExecutionPlanForTLOG(0, plan), 0);
    EXPECT_EQ(levels(plan), "A");
}

TEST_F(ExecOrder, APlanKeepsEachInstanceOnceAndRefusesLevelsOutsideIt) {
    Kit m;
    auto* a = m.qualifier("A");
    auto* b = m.qualifier("B");
    auto* c = m.qualifier("C");
    TExecutionPlan plan(3);
    plan.addInstanceAtLevel(2, a);
    plan.addInstanceAtLevel(2, a);
    // Puts the first instance on the level where the second already stands. If the second is in no
    // level the call returns -1 and adds nothing, as the next line shows with C.
    EXPECT_EQ(plan.addInstanceWithInstance(b, a), 0);
    EXPECT_EQ(plan.addInstanceWithInstance(b, c), -1);
    EXPECT_EQ(levels(&plan), "- | A B | -");
    RefAssertScope asserts;
    // Valid levels here are 1 to 3, so 0 and 4 are refused. Index 3 in the read below means level
    // 4 and is refused too, which makes three asserts, and the plan stays as it was.
    plan.addInstanceAtLevel(0, c);
    plan.addInstanceAtLevel(4, c);
    EXPECT_EQ(plan.getInstancesAtLevel(3), nullptr);
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(levels(&plan), "- | A B | -");
}

TEST_F(ExecOrder, AWideLevelKeepsEachInstanceOnceAndFindsEveryOne) {
    // Past a few instances a level indexes its members: the index must hold those added before it
    // was made as well as those after.
    Kit m;
    std::vector<TWidgetInstance*> qualifiers;
    for (int i = 0; i < 20; ++i)
        qualifiers.push_back(m.qualifier(std::string(1, static_cast<char>('A' + i)).c_str()));
    auto* late = m.qualifier("Z");
    TExecutionPlan plan(2);
    // The second round offers all twenty again, and none may be added twice.
    for (int round = 0; round < 2; ++round)
        for (TWidgetInstance* q : qualifiers) plan.addInstanceAtLevel(1, q);
    for (TWidgetInstance* q : qualifiers) {
        SCOPED_TRACE(q->getObjectId());
        // The first call adds Z to the level; the other nineteen find it already there and must
        // still return 0.
        EXPECT_EQ(plan.addInstanceWithInstance(late, q), 0);
    }
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> first(plan.getInstancesAtLevel(0));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->entries(), qualifiers.size() + 1);  // each once, the late one once
    // The index serves only for lookup: the list keeps the order in which the instances were
    // added.
    for (size_t i = 0; i < qualifiers.size(); ++i) EXPECT_EQ((*first)[i], qualifiers[i]);
    EXPECT_EQ((*first)[qualifiers.size()], late);
    EXPECT_EQ(plan.addInstanceWithInstance(late, m.qualifier("Y")), -1);
}

}  // namespace
