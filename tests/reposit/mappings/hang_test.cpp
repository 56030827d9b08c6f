// Hang detection: which mappings can wait on themselves at run time, what the check writes, and
// that it ends on a graph whose flow loops back.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/mappings/thangdet.h"
#include "reposit/platform/utils/qvmsg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/hangkit.h"

namespace {

using hangkit::HandGraph;
using hangkit::Kit;
using mapkit::MappingKit;

class Hang : public ::testing::Test {
  protected:
    void SetUp() override { qvSetMsgCatalogue({{1817, u"[1817 %s]"}}); }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

TEST_F(Hang, OnlyABlockingTransformationFedTwiceFromOnePipelineCanHang) {
    enum Shape { QualifiersOnly, JoinerOneQualifier, JoinerTwoQualifiers, CustomOneQualifier };
    struct Case {
        const char* name;
        Shape shape;
        bool blocking;  // unsorted joiner, or custom transformation whose inputs block
        int result;
        const char* log;
    } cases[] = {
        {"targets fed by qualifiers", QualifiersOnly, false, 0, ""},
        {"unsorted joiner, one qualifier", JoinerOneQualifier, true, -1, "[1817 J]"},
        {"sorted joiner, one qualifier", JoinerOneQualifier, false, 0, ""},
        {"unsorted joiner, two qualifiers", JoinerTwoQualifiers, true, 0, ""},
        {"blocking custom, one qualifier", CustomOneQualifier, true, -1, "[1817 CT]"},
        {"non-blocking custom, one qualifier", CustomOneQualifier, false, 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Kit m;
        auto* a = m.qualifier("A");
        auto* b = m.qualifier("B");
        switch (k.shape) {
            case QualifiersOnly:
                m.kit.link(a, m.target("TA"));
                m.kit.link(b, m.target("TB"));
                break;
            case JoinerOneQualifier:
                m.feed(m.joiner("J", !k.blocking), a, a, m.target("T"));
                break;
            case JoinerTwoQualifiers:
                m.feed(m.joiner("J", !k.blocking), a, b, m.target("T"));
                break;
            case CustomOneQualifier:
                m.feed(m.custom("CT", k.blocking), a, a, m.target("T"));
                break;
        }
        zostrstream log;
        EXPECT_EQ(m.mapping.validateHangDetection(&log), k.result);
        EXPECT_EQ(hangkit::text(log), k.log);
        // Without a stream the answer is the same and nothing is written anywhere.
        EXPECT_EQ(m.mapping.validateHangDetection(nullptr), k.result);
    }
}

TEST_F(Hang, TheGraphHoldsTargetsAndVirtualSourcesWithTheJoinersMasterInput) {
    Kit m;
    auto* a = m.qualifier("A");
    auto* b = m.qualifier("B");
    auto* j = m.joiner("J", false);
    auto* t = m.target("T");
    m.feed(j, b, a, t);  // B on the master side
    std::unique_ptr<TGraph> graph(m.mapping.buildMGTGraph(1));
    ASSERT_EQ(MappingKit::names(graph->getAllNodes()), "A B J T");
    TNode* jn = graph->findNode(j, nullptr, TNode::NoGroup);
    ASSERT_NE(jn, nullptr);
    EXPECT_EQ(MappingKit::names(jn->getBackEdges()), "B A");
    ASSERT_NE(jn->getJoinerMasterNode(), nullptr);
    EXPECT_EQ(jn->getJoinerMasterNode()->getInstance(), b);
    EXPECT_EQ(MappingKit::names(jn->getForwardEdges()), "T");
    // The visited marks of the search are cleared, so a second build sees the same graph.
    std::unique_ptr<TGraph> again(m.mapping.buildMGTGraph(1));
    EXPECT_EQ(MappingKit::names(again->getAllNodes()), "A B J T");
    // Started from the instances with several input groups, the target is not reached.
    std::unique_ptr<TGraph> fromJoiners(m.mapping.buildMGTGraph(0));
    EXPECT_EQ(MappingKit::names(fromJoiners->getAllNodes()), "A B J");
}

// J1 and J2 feed each other, as a mapping whose flow loops back can before its cycle check runs;
// the walks from the sink joiner J0 must end there.
TEST_F(Hang, AHangGraphThatLoopsBackEnds) {
    Kit m;
    auto* q = m.qualifier("Q");
    auto* j1 = m.joiner("J1", false);
    auto* j2 = m.joiner("J2", false);
    auto* j0 = m.joiner("J0", false);
    auto* t = m.target("T");
    HandGraph h;
    TNode* nq = h.node(q);
    TNode* n1 = h.node(j1);
    TNode* n2 = h.node(j2);
    TNode* n0 = h.node(j0);
    TNode* nt = h.node(t);
    HandGraph::edge(n1, n0);
    HandGraph::edge(nq, n0);
    n0->setJoinerMasterNode(n1);
    HandGraph::edge(n2, n1);
    HandGraph::edge(nq, n1);
    n1->setJoinerMasterNode(n2);
    HandGraph::edge(n1, n2);
    HandGraph::edge(nq, n2);
    n2->setJoinerMasterNode(n1);
    HandGraph::edge(n0, nt);
    zostrstream log;
    THangDetection detection;
    EXPECT_EQ(detection.canMappingHang(&h.graph, &log), 1);
    EXPECT_EQ(hangkit::text(log), "[1817 J0]");
    EXPECT_EQ(nt->isSingle(), 1);
    EXPECT_EQ(n0->getBcount(), 2);
}

// Upstream of a blocking joiner only what feeds its master side keeps its links: a transformation
// with two links that reaches the joiner only by its detail side loses them.
TEST_F(Hang, LinksOnlyOnTheDetailSideOfABlockingJoinerGo) {
    Kit m;
    auto* q = m.qualifier("Q");
    auto* c = m.custom("C", false);
    auto* j = m.joiner("J", false);
    HandGraph h;
    TNode* nq = h.node(q);
    TNode* nc = h.node(c);
    TNode* nj = h.node(j);
    HandGraph::edge(nq, nj);
    nj->setJoinerMasterNode(nq);
    HandGraph::edge(nq, nc);
    HandGraph::edge(nq, nc);
    HandGraph::edge(nc, nj);
    RWTValOrderedVector<TNode*> nodes(h.graph.getAllNodes());
    THangDetection detection;
    detection.removeNonBlockedWidgetLinks(nodes, 1);
    EXPECT_EQ(nc->isSingle(), 1);
    EXPECT_EQ(MappingKit::names(nj->getBackEdges()), "Q");
    EXPECT_EQ(nq->getFcount(), 1);
}

TEST_F(Hang, RetrievingNamesTheJoinersThatMustNotBlock) {
    Kit m;
    auto* a = m.qualifier("A");
    auto* sorted = m.joiner("JS", true);
    m.feed(sorted, a, a, m.target("T1"));
    auto* b = m.qualifier("B");
    auto* unsorted = m.joiner("JU", false);
    m.feed(unsorted, b, b, m.target("T2"));
    RWTValOrderedVector<TWidgetInstance*> list;
    THangDetection detection;
    // The graph is taken over and freed by the call.
    detection.retrieveBlockingWidgets(m.mapping.buildMGTGraph(1), list, 0);
    EXPECT_EQ(MappingKit::names(list), "JS");
}

// A check reads each joiner's join algorithm once; the next check by the same detection reads it
// again, so a sorted-input attribute changed in between counts even on the very same nodes.
TEST_F(Hang, AJoinerSortedBetweenTwoChecksIsReadAgain) {
    Kit m;
    auto* q = m.qualifier("Q");
    auto* j = m.joiner("J", false);
    auto* t = m.target("T");
    HandGraph h;
    TNode* nq = h.node(q);
    TNode* nj = h.node(j);
    TNode* nt = h.node(t);
    nj->setJoinerMasterNode(nq);
    THangDetection detection;
    for (const bool sorted : {false, true, false}) {
        SCOPED_TRACE(sorted);
        instkit::setOwn(j, hangkit::kSorted, sorted ? u"1" : u"0");
        // The check consumed the edges: both sides of the joiner from the one qualifier again.
        for (TNode* n : {nq, nj, nt}) {
            while (n->getFcount() != 0) n->deleteFedge(n->getForwardEdges()[0]);
            while (n->getBcount() != 0) n->deleteBedge(n->getBackEdges()[0]);
        }
        HandGraph::edge(nq, nj);
        HandGraph::edge(nq, nj);
        HandGraph::edge(nj, nt);
        zostrstream log;
        EXPECT_EQ(detection.canMappingHang(&h.graph, &log), sorted ? 0 : 1);
        EXPECT_EQ(hangkit::text(log), sorted ? "" : "[1817 J]");
    }
}

TEST_F(Hang, ANullGraphIsReported) {
    RefAssertScope asserts;
    THangDetection detection;
    zostrstream log;
    EXPECT_EQ(detection.canMappingHang(nullptr, &log), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(hangkit::text(log), "");
}

}  // namespace
