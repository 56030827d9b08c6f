// The mapping's port-level graph as the related-sources walk uses it: one node per (port,
// instance), edges recorded at both ends, marks, and the mapping freeing its nodes.

#include <gtest/gtest.h>

#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/validation/tfieldnode.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

// Builds small mappings through the kit and checks the nodes that createNode files in the
// mapping's two containers. A request for a known instance and port gives back the node already
// there. insertFieldNodeDep then joins two nodes, and the marks set on them last until
// resetFieldNodes. clearNodes empties both containers at once.
class FieldNodeTest : public ::testing::Test {
  protected:
    // A null port asks for the node of the instance as a whole, which is separate from the nodes
    // of its ports.
    TFieldNode* node(TWidgetInstance* instance, TTableField* port = nullptr) {
        return mapping().createNode(instance, port, &mapping().m_fieldNodes, &mapping().m_targetFieldNodes);
    }
    TLoaderMapping& mapping() { return kit.mapping; }
    mapkit::MappingKit kit;
};

TEST_F(FieldNodeTest, OneNodePerPortAndInstanceAndTargetsListedApart) {
    TWidgetInstance* expression = kit.make("EXP", 5, {mapkit::Port{}, mapkit::Port{}});
    auto* target = kit.place<TTargetInstance>("TGT", kit.define(2, {mapkit::Port{}}));
    TTableField* p1 = expression->getWidget()->getField(1);
    TTableField* p2 = expression->getWidget()->getField(2);

    TFieldNode* whole = node(expression);
    TFieldNode* first = node(expression, p1);
    EXPECT_EQ(node(expression), whole);
    EXPECT_EQ(node(expression, p1), first);
    EXPECT_NE(first, whole);
    TFieldNode* t = node(target, target->getWidget()->getField(1));
    // The whole expression, its first port and the target's port make three: a target's node is
    // listed here and in the target container as well.
    EXPECT_EQ(mapping().m_fieldNodes.size(), 3u);
    ASSERT_EQ(mapping().m_targetFieldNodes.size(), 1u);
    EXPECT_EQ(mapping().m_targetFieldNodes.begin()->second, t);

    EXPECT_EQ(mapping().contains(expression, nullptr), whole);
    EXPECT_EQ(mapping().contains(expression, p1), first);
    EXPECT_EQ(mapping().contains(expression, p2), nullptr);
    // The lookup does not fall back from the instance to one of its ports: the target has a node
    // for port 1 only, so a null port finds nothing.
    EXPECT_EQ(mapping().contains(target, nullptr), nullptr);
    // Opened only now, so the two counted assertions come from the two calls with a null instance,
    // one each.
    RefAssertScope asserts;
    EXPECT_EQ(mapping().contains(nullptr, p1), nullptr);
    EXPECT_EQ(node(nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST_F(FieldNodeTest, AnEdgeIsRecordedAtBothEndsOnce) {
    TWidgetInstance* a = kit.make("A", 5);
    TWidgetInstance* b = kit.make("B", 5);
    TWidgetInstance* c = kit.make("C", 5);
    TFieldNode* na = node(a);
    TFieldNode* nb = node(b);
    TFieldNode* nc = node(c);
    TConnector first, second;
    mapping().insertFieldNodeDep(na, nb, &first);
    // The same link a second time adds no edge, so b ends up with two back edges, from a and c,
    // and not three.
    mapping().insertFieldNodeDep(na, nb, nullptr);
    mapping().insertFieldNodeDep(nc, nb, &second);
    EXPECT_EQ(na->getFedges(), (TFieldNode::EdgeSet{nb}));
    EXPECT_EQ(nb->getBedges(), (TFieldNode::EdgeSet{na, nc}));
    EXPECT_EQ(nb->getBcount(), 2u);
    EXPECT_EQ(na->getBcount(), 0u);
    // The latest link's connector is the one that enters the node.
    EXPECT_EQ(nb->getConnector(), &second);
    // The link from c to b is taken out with one call per end, so that neither node goes on naming
    // the other.
    nb->deleteBedge(nc);
    nc->deleteFedge(nb);
    EXPECT_EQ(nb->getBedges(), (TFieldNode::EdgeSet{na}));
    EXPECT_TRUE(nc->getFedges().empty());
}

TEST_F(FieldNodeTest, ResetClearsEveryMarkAndClearingFreesTheNodes) {
    TWidgetInstance* a = kit.make("A", 5);
    auto* target = kit.place<TTargetInstance>("TGT", kit.define(2, {mapkit::Port{}}));
    TFieldNode* na = node(a);
    TFieldNode* nt = node(target);
    na->mark();
    nt->mark();
    nt->markCandidate();
    mapping().resetFieldNodes();
    EXPECT_EQ(na->isMarked() + nt->isMarked() + nt->isCandidateSrcField(), 0);
    // na and nt must not be used after this call, since the nodes they point to go with it.
    mapping().clearNodes();
    EXPECT_TRUE(mapping().m_fieldNodes.empty());
    EXPECT_TRUE(mapping().m_targetFieldNodes.empty());
    EXPECT_EQ(mapping().contains(a, nullptr), nullptr);
    // Nodes still held when the mapping goes are freed with it (the leak check sees to that).
    node(a);
    node(target);
}

}  // namespace
