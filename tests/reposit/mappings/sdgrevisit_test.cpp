// The source dependency walk remembers, for the current target input, which serial joiners each
// qualifier was reached through; a qualifier met again through one of them gains no new
// dependency. These cases reach a joiner a second time under one target input.

#include <gtest/gtest.h>

#include <string>

#include "reposit/mappings/tsdg.h"
#include "reposit/mappings/tsdgnode.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/hangkit.h"

namespace {

using hangkit::HandGraph;
using hangkit::Kit;

// "name:level" of each qualifier of the group, in node order.
std::string levelsOf(TGraph& graph) {
    TSourceDependencyGraph sdg(&graph, 1, 1);
    EXPECT_EQ(sdg.build(), 0);
    EXPECT_EQ(sdg.assignLevels(), 0);
    std::string out;
    for (const TSourceDependencyNode* n : sdg.getNodes()) {
        if (n->getInstance() == nullptr) continue;
        out += (out.empty() ? "" : " ") + mapkit::MappingKit::narrow(n->getInstance()->getInstanceName()) +
               ":" + std::to_string(n->getLevel());
    }
    return out;
}

// A custom transformation into the target takes J0 (master A, detail B) directly and through JX,
// whose master is Q and whose detail is J0 again. A was reached through J0 before, so meeting it
// again inside J0 does not make it wait for Q; B waits for A either way.
TEST(SourceDependencyRevisit, AJoinerReachedAgainAddsNoDependencyToWhatItReachedBefore) {
    Kit m;
    auto* a = m.qualifier("A");
    auto* b = m.qualifier("B");
    auto* q = m.qualifier("Q");
    auto* j0 = m.joiner("J0", false);
    auto* jx = m.joiner("JX", false);
    auto* c = m.custom("C", false);
    auto* t = m.target("T");
    HandGraph h;
    TNode* na = h.node(a);
    TNode* nb = h.node(b);
    TNode* nq = h.node(q);
    TNode* n0 = h.node(j0);
    TNode* nx = h.node(jx);
    TNode* nc = h.node(c);
    HandGraph::edge(na, n0);
    HandGraph::edge(nb, n0);
    n0->setJoinerMasterNode(na);
    HandGraph::edge(nq, nx);
    HandGraph::edge(n0, nx);
    nx->setJoinerMasterNode(nq);
    HandGraph::edge(n0, nc);
    HandGraph::edge(nx, nc);
    HandGraph::edge(nc, h.node(t));
    RefAssertScope asserts;
    EXPECT_EQ(levelsOf(h.graph), "A:1 B:2 Q:1");
    EXPECT_EQ(asserts.count(), 0u);
}

// The same joiner on both sides of an outer serial joiner: the second time through it, its
// qualifiers were reached inside the outer joiner already and keep their levels.
TEST(SourceDependencyRevisit, AJoinerOnBothSidesOfAnotherKeepsItsLevels) {
    Kit m;
    auto* a = m.qualifier("A");
    auto* b = m.qualifier("B");
    auto* j0 = m.joiner("J0", false);
    auto* j1 = m.joiner("J1", false);
    auto* t = m.target("T");
    HandGraph h;
    TNode* na = h.node(a);
    TNode* nb = h.node(b);
    TNode* n0 = h.node(j0);
    TNode* n1 = h.node(j1);
    HandGraph::edge(na, n0);
    HandGraph::edge(nb, n0);
    n0->setJoinerMasterNode(na);
    HandGraph::edge(n0, n1);
    HandGraph::edge(n0, n1);
    n1->setJoinerMasterNode(n0);
    HandGraph::edge(n1, h.node(t));
    EXPECT_EQ(levelsOf(h.graph), "A:1 B:2");
}

}  // namespace
