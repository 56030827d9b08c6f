// The mapping graph: nodes and edges, depth-first search and cycles, topological sort, walks,
// joiner dummies, the pipeline test, and how a mapping builds its graph from its links.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "reposit/mappings/tgraph.h"
#include "reposit/source_target/tsrcfld.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

using mapkit::MappingKit;
using mapkit::Port;

constexpr int kMapgraphIn = TTableField::PORT_INPUT;
constexpr int kMapgraphOut = TTableField::PORT_OUTPUT;
// A port with both bits counts as input and output at once, so a graph split by groups gives its
// group a node on either side.
constexpr int kMapgraphBoth = kMapgraphIn | kMapgraphOut;

// Whole-instance nodes of a standalone graph, one per instance, and edges between them.
struct NodeGraph {
    explicit NodeGraph(MappingKit& kit, int allowDuplicates = 0) : graph(allowDuplicates), kit(kit) {}
    TNode* node(TWidgetInstance* instance) {
        // The node is handed to the graph straight away and the tests do not delete it. The
        // pointer returned is for wiring edges and for comparing results.
        auto* n = new TNode(instance, 0, 1);
        n->setGroupName(instance->getInstanceName());
        graph.addNode(n);
        return n;
    }
    TGraph graph;
    MappingKit& kit;
};

// Allowing duplicates is not enough by itself. A second edge gets in only when the graph permits
// it and the edge is named by its instances; the form that takes two nodes refuses it in either
// kind of graph.
TEST(MappingGraph, ASecondEdgeIsRefusedUnlessDuplicatesAreAllowedAndInsertedByInstances) {
    struct Case {
        int allowDuplicates;
        bool byInstances;
        int second;
    };
    const Case cases[] = {{0, false, 0}, {1, false, 0}, {0, true, 0}, {1, true, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.allowDuplicates << k.byInstances);
        MappingKit kit;
        auto* a = kit.make("A", 5);
        auto* b = kit.make("B", 5);
        NodeGraph g(kit, k.allowDuplicates);
        TNode* na = g.node(a);
        TNode* nb = g.node(b);
        auto insert = [&] { return k.byInstances ? g.graph.insertEdge(a, b, nullptr, nullptr) : g.graph.insertEdge(na, nb); };
        EXPECT_EQ(insert(), 1);
        EXPECT_EQ(insert(), k.second);
        // An edge is recorded at both ends, so the forward count of A and the backward count of B
        // have to move together: 1 after a refusal, 2 after an accepted duplicate.
        EXPECT_EQ(na->getFcount(), 1 + k.second);
        EXPECT_EQ(nb->getBcount(), 1 + k.second);
    }
}

TEST(MappingGraph, AWideFanStillRefusesDuplicateEdges) {
    MappingKit kit;
    NodeGraph g(kit);
    TNode* hub = g.node(kit.make("H", 5));
    std::vector<TNode*> leaves;
    // The leaves all carry the name "L", so the hundred first edges can be accepted only if
    // duplicates are judged by node and not by name.
    for (int i = 0; i < 100; ++i) leaves.push_back(g.node(kit.make("L", 5)));
    for (TNode* leaf : leaves) EXPECT_EQ(g.graph.insertEdge(hub, leaf), 1);
    for (TNode* leaf : leaves) EXPECT_EQ(g.graph.insertEdge(hub, leaf), 0);
    // Each end holds its own half of the edge, and both halves have to be taken out. After that
    // the pair counts as new, so the insert succeeds and the hub is back at 100 edges.
    hub->deleteFedge(leaves[50]);
    leaves[50]->deleteBedge(hub);
    EXPECT_EQ(g.graph.insertEdge(hub, leaves[50]), 1);
    EXPECT_EQ(hub->getFcount(), 100);
}

// B is made before A and so has the lower instance id. The nodes go in as A group 2, B, A group 1
// and have to come out as B, A group 1, A group 2.
TEST(MappingGraph, NodesLookUpByInstanceAndGroupInInstanceIdOrder) {
    MappingKit kit;
    auto* b = kit.make("B", 5);
    auto* a = kit.make("A", 5);
    TGraph graph;
    // Added out of order: the graph keeps its nodes in instance-id order, group after group.
    for (auto [instance, group, type] : {std::tuple{a, 2u, TNode::OutputGroup}, std::tuple{b, 0u, TNode::NoGroup},
                                         std::tuple{a, 1u, TNode::InputGroup}}) {
        auto* n = new TNode(instance, 0, 1);
        n->setGroup(group);
        n->setGroupType(type);
        graph.addNode(n);
    }
    RWTValOrderedVector<TNode*>& all = graph.getAllNodes();
    ASSERT_EQ(all.entries(), 3u);
    EXPECT_EQ(all[0]->getInstance(), b);
    EXPECT_EQ(all[1]->getGroup(), 1u);
    EXPECT_EQ(all[2]->getGroup(), 2u);
    RWTValOrderedVector<TNode*> ofA;
    graph.findNodes(ofA, a);
    EXPECT_EQ(ofA.entries(), 2u);
    EXPECT_NE(graph.findNode(b, nullptr, TNode::NoGroup), nullptr);
    // A null field with NoGroup asks for the node of the whole instance. A has nodes for its
    // groups only, so nothing is found, although findNodes has just returned two.
    EXPECT_EQ(graph.findNode(a, nullptr, TNode::NoGroup), nullptr);
    RefAssertScope asserts;
    // Glue belongs to no port, so it cannot be looked up through a field. The call raises one
    // assert and returns null; the scope is opened just before it, so the count covers this call
    // alone.
    EXPECT_EQ(graph.findNode(a, a->getWidget()->getField(1), TNode::GlueGroup), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(MappingGraph, CyclesAreFoundWhereverTheyLie) {
    // Edges between nodes 0..n; hidden nodes are hidden before the test.
    struct Case {
        const char* what;
        int nodes;
        std::vector<std::pair<int, int>> edges;
        std::vector<int> hidden;
        int cycle;
    };
    // In "loop no root reaches" the nodes 2, 3 and 4 each have an incoming edge, so a search that
    // started from roots alone would see just 0 to 1 and miss the loop. In "diamond" node 3 is
    // reached twice without a loop, which must not be taken for one.
    const Case cases[] = {
        {"chain", 4, {{0, 1}, {1, 2}, {2, 3}}, {}, 0},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {}, 0},
        {"reachable loop", 4, {{0, 1}, {1, 2}, {2, 1}, {2, 3}}, {}, 1},
        {"loop no root reaches", 5, {{0, 1}, {2, 3}, {3, 4}, {4, 2}}, {}, 1},
        {"hidden node on the loop", 3, {{0, 1}, {1, 2}, {2, 1}}, {2}, 1},
        {"self loop", 2, {{0, 1}, {1, 1}}, {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        MappingKit kit;
        NodeGraph g(kit);
        std::vector<TNode*> n;
        for (int i = 0; i < k.nodes; ++i) n.push_back(g.node(kit.make("N", 5)));
        // The edge from node 1 to itself has to be accepted as well, or the self loop case would
        // have nothing to find.
        for (auto [from, to] : k.edges) g.graph.insertEdge(n[from], n[to]);
        // Hiding comes after the edges are in. A hidden node keeps its place on a loop, so the
        // cycle is still reported.
        for (int h : k.hidden) n[h]->setVisibility(0);
        EXPECT_EQ(g.graph.hasCycle(), k.cycle);
    }
}

TEST(MappingGraph, TopologicalSortHoldsEveryNodeOnceSourcesFirst) {
    MappingKit kit;
    NodeGraph g(kit);
    std::vector<TNode*> n;
    for (int i = 0; i < 6; ++i) n.push_back(g.node(kit.make("N", 5)));
    // Nodes 2, 4 and 5 start without incoming edges. Node 1 has to wait for both 3 and 4, and node
    // 0 for both 1 and 2, so plain node order would be wrong.
    const std::vector<std::pair<int, int>> edges = {{5, 3}, {3, 1}, {4, 1}, {1, 0}, {2, 0}};
    for (auto [from, to] : edges) g.graph.insertEdge(n[from], n[to]);
    g.graph.topologicalSort();
    RWTValOrderedVector<TNode*>& order = g.graph.getTopologicalResult();
    ASSERT_EQ(order.entries(), 6u);
    // Six entries that fill six different keys prove that no node is missing and none is listed
    // twice. The positions then let each edge be checked for direction.
    std::map<const TNode*, size_t> at;
    for (size_t i = 0; i < order.entries(); ++i) at[order[i]] = i;
    EXPECT_EQ(at.size(), 6u);
    for (auto [from, to] : edges) EXPECT_LT(at[n[from]], at[n[to]]);
    // The first free node in node order goes first: 2 before 4 before 5.
    EXPECT_EQ(order[0], n[2]);
    // The sort uses up the backward edges as it goes, so the graph does not keep its full wiring.
    // Code that needs those edges afterwards has to build the graph again.
    for (TNode* node : n) EXPECT_EQ(node->getBcount(), 0);
}

TEST(MappingGraph, DepthFirstFinishOrderGivesTheInstancesInTopologicalOrder) {
    MappingKit kit;
    NodeGraph g(kit);
    auto* a = kit.make("A", 5);
    auto* b = kit.make("B", 5);
    auto* c = kit.make("C", 5);
    TNode* nc = g.node(c);
    TNode* na = g.node(a);
    TNode* nb = g.node(b);
    g.graph.insertEdge(nb, nc);
    g.graph.insertEdge(na, nb);
    // A direct dfs needs the graph reset first. It then returns 0 when it meets no cycle and
    // leaves the finish order for topologicalOrder to read.
    g.graph.reset();
    EXPECT_EQ(g.graph.dfs(1), 0);
    RWTValOrderedVector<TWidgetInstance*> order;
    g.graph.topologicalOrder(order);
    // Along A to B to C the search finishes C first and A last, so the instance order is the
    // finish order read backwards.
    EXPECT_EQ(MappingKit::names(order), "A B C");
}

// Each search starts its finish order afresh, however many ran before on the same graph and
// whether the last one stopped at a cycle or ran to the end.
TEST(MappingGraph, RepeatedSearchesEachGiveTheFinishOrderOnce) {
    MappingKit kit;
    NodeGraph g(kit);
    TNode* a = g.node(kit.make("A", 5));
    TNode* b = g.node(kit.make("B", 5));
    TNode* c = g.node(kit.make("C", 5));
    TNode* d = g.node(kit.make("D", 5));
    g.graph.insertEdge(a, b);
    g.graph.insertEdge(b, c);
    g.graph.insertEdge(d, b);
    // The cycle test is called without a reset, while the forward search resets the graph itself.
    // Mixing the two in this order shows whether either leaves something behind for the next.
    const struct {
        const char* what;
        int (*search)(TGraph&);
    } steps[] = {
        {"cycle test", [](TGraph& graph) { return graph.hasCycle(); }},
        {"cycle test again", [](TGraph& graph) { return graph.hasCycle(); }},
        {"forward search", [](TGraph& graph) { return graph.reset(), graph.dfs(1); }},
        {"cycle test after a search", [](TGraph& graph) { return graph.hasCycle(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.search(g.graph), 0);
        RWTValOrderedVector<TWidgetInstance*> order;
        g.graph.topologicalOrder(order);
        // The search starts at A and finishes C, B, A; then D finishes, since B is already done.
        // Backwards that reads D A B C. Entries left from an earlier search would show up as
        // repeated names.
        EXPECT_EQ(MappingKit::names(order), "D A B C");
    }
    // A search that stops at a cycle leaves its walk unfinished; the next one starts clean.
    g.graph.insertEdge(c, a);
    EXPECT_EQ(g.graph.hasCycle(), 1);
    // The second call has to find the loop again: marks left by the walk that broke off must not
    // make the nodes look finished.
    EXPECT_EQ(g.graph.hasCycle(), 1);
}

TEST(MappingGraph, UpstreamTypeZeroFiltersNothingDownstreamItIsAType) {
    MappingKit kit;
    auto* src = kit.make("S", 1);
    auto* sq = kit.make("SQ", 3);
    auto* exp = kit.make("E", 5);
    auto* tgt = kit.make("T", 2);
    kit.link(src, sq);
    kit.link(sq, exp);
    kit.link(exp, tgt);
    kit.mapping.buildGraph(0, 0, 0);
    // The reference is taken once and used again after a later buildGraph, so the test relies on
    // the mapping refilling the same graph object and not replacing it.
    TGraph& graph = kit.mapping.getGraph();
    struct Case {
        int type;
        const char* up;
    };
    // Upstream, 0 and -1 both return everything, nearest first. Type 3 leaves just the qualifier,
    // and type 2 gives an empty list because the target the walk starts from is not part of its
    // own result.
    for (const Case& k : {Case{0, "E SQ S"}, Case{-1, "E SQ S"}, Case{3, "SQ"}, Case{2, ""}}) {
        SCOPED_TRACE(k.type);
        RWTValOrderedVector<TNode*> up;
        EXPECT_EQ(graph.getNodesUpstream(tgt, up, k.type, 0, 0, 1), 1);
        EXPECT_EQ(MappingKit::names(up), k.up);
    }
    RWTValOrderedVector<TWidgetInstance*> down;
    // The return value is 1 even when nothing was collected, so callers have to look at the list
    // to learn whether something was found.
    EXPECT_EQ(graph.getNodesDownstream(src, 0, down), 1);
    EXPECT_TRUE(down.isEmpty());
    EXPECT_EQ(graph.getNodesDownstream(src, -1, down), 1);
    EXPECT_EQ(MappingKit::names(down), "SQ E T");
    // The target is reached through the qualifier and the expression, neither of which is of type
    // 2. The type decides what is collected, not how far the walk goes.
    EXPECT_EQ(graph.getNodesDownstream(src, 2, down), 1);
    EXPECT_EQ(MappingKit::names(down), "T");

    // Active only: the qualifier is active, the expression and the source are not.
    RWTValOrderedVector<TNode*> active;
    // The earlier SQ has the same type number 3 but was made without this instance class, and it
    // is missing from the active list. Whether an instance is active therefore depends on its
    // class, not on its number.
    auto* sqKind = kit.make<TDataSrcQualInstance>("SQ2", 3);
    kit.link(sqKind, tgt);
    kit.mapping.buildGraph(0, 0, 0);
    graph.getNodesUpstream(tgt, active, 0, 1, 0, 1);
    EXPECT_EQ(MappingKit::names(active), "SQ2");
}

TEST(MappingGraph, JoinerDummiesSplitMasterAndDetailAndNeedTwoInputs) {
    MappingKit kit;
    auto* m = kit.make("M", 3);
    auto* d = kit.make("D", 3);
    auto* x = kit.make("X", 3);
    auto* j = kit.make<TJoinerInstance>(
        "J", 12, {Port{kMapgraphIn}, Port{kMapgraphIn}, Port{kMapgraphIn}, Port{kMapgraphOut}});
    kit.link(m, 1, j, 1);
    kit.link(d, 1, j, 2);
    kit.mapping.buildGraph(0, 0, 0);
    TGraph& graph = kit.mapping.getGraph();
    TNode* joiner = graph.findNode(j, nullptr, TNode::NoGroup);
    ASSERT_NE(joiner, nullptr);
    RWTValOrderedVector<TNode*> master, detail;
    // The dummies exist for the length of this call only: they let master and detail be walked
    // apart and are taken out again before it returns.
    EXPECT_EQ(graph.getMasterDetailNodesUpstream(joiner, master, detail, -1, 0, 0, 1), 1);
    EXPECT_EQ(MappingKit::names(master), "M");
    EXPECT_EQ(MappingKit::names(detail), "D");
    EXPECT_EQ(graph.getAllNodes().entries(), 4u);  // the dummies are gone again
    // M is back to a single forward edge, so removing the dummies has also restored the original
    // wiring.
    EXPECT_EQ(kit.mapping.getGraph().findNode(m, nullptr, TNode::NoGroup)->getFcount(), 1);

    // The graph does not follow later links by itself, hence the rebuild. With X linked too, the
    // joiner has three inputs, which cannot be split into one master and one detail.
    kit.link(x, 1, j, 3);
    kit.mapping.buildGraph(0, 0, 0);
    RefAssertScope asserts;
    // Called directly so that the refusal can be seen: one assert and no change. The four nodes
    // are still M, D, X and J.
    kit.mapping.getGraph().addDummyJoinerNodes(kit.mapping.getGraph().findNode(j, nullptr, TNode::NoGroup));
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(kit.mapping.getGraph().getAllNodes().entries(), 4u);  // no dummies made
}

TEST(MappingGraph, PipelineNeedsASourceUpstreamAndATargetDownstream) {
    MappingKit kit;
    // A source mapplet: output ports only.
    auto* mapplet = kit.make<TMappletInstance>("MPLT", 44, {Port{kMapgraphOut}, Port{kMapgraphOut}});
    auto* mid = kit.make("E", 5);
    auto* out = kit.make("OUT", 47);
    auto* lone = kit.make("L", 5);
    auto* dangling = kit.make("D", 5);
    kit.link(mapplet, 1, mid, 1);
    kit.link(mid, out);
    // This instance has the same source as the one in the pipeline and fails only because nothing
    // lies downstream of it.
    kit.link(mapplet, 2, dangling, 1);
    kit.mapping.buildGraph(0, 0, 0);
    TGraph& graph = kit.mapping.getGraph();
    // The source mapplet counts as the source end and the instance of type 47 as the target end,
    // so no plain source or target is needed.
    EXPECT_EQ(graph.isWidgetInPipeline(mid), 1);
    EXPECT_EQ(graph.isWidgetInPipeline(lone), 0);
    EXPECT_EQ(graph.isWidgetInPipeline(dangling), 0);
}

// ---- building the graph from a mapping ----

TEST(GraphBuilding, ARouterGetsGlueBetweenItsInputGroupAndEachOutputGroup) {
    MappingKit kit;
    auto* r = kit.make<TRouterInstance>("R", 15,
                                        {Port{kMapgraphIn, 1, 0}, Port{kMapgraphIn, 1, 0},
                                         Port{kMapgraphOut, 0, 2}, Port{kMapgraphOut, 0, 3}},
                                        true);
    // The first argument asks for one node per port group instead of one per instance. Groups 1, 2
    // and 3 come from the port list above; the glue node is added by the build.
    kit.mapping.buildGraph(1, 0, 0);
    TGraph& graph = kit.mapping.getGraph();
    RWTValOrderedVector<TNode*> nodes;
    graph.findNodes(nodes, r);
    EXPECT_EQ(MappingKit::names(nodes), "R.G1 R.G2 R.G3 Glue");
    TNode* glue = nodes[3];
    EXPECT_EQ(glue->isGlue(), 1);
    // The glue sits between the groups: one edge in from input group 1 and two edges out, to
    // groups 2 and 3. The input node has no need of a direct edge to each output.
    EXPECT_EQ(glue->getBcount(), 1);
    EXPECT_EQ(glue->getBackEdges()[0], nodes[0]);
    EXPECT_EQ(glue->getFcount(), 2);
    EXPECT_EQ(nodes[1]->findBnode(glue), glue);
}

TEST(GraphBuilding, AnXmlQualifierLinksEachGroupsInputToItsOutputWithoutGlue) {
    MappingKit kit;
    // Ports 1 and 2 lie in group 1 and port 3 in group 2, and each is input and output at once.
    // Two groups with two sides each give the four nodes expected below.
    auto* x = kit.make<TXMLDSQInstance>(
        "X", 55, {Port{kMapgraphBoth, 1, 1}, Port{kMapgraphBoth, 1, 1}, Port{kMapgraphBoth, 2, 2}}, true);
    kit.mapping.buildGraph(1, 0, 0);
    RWTValOrderedVector<TNode*> nodes;
    kit.mapping.getGraph().findNodes(nodes, x);
    ASSERT_EQ(nodes.entries(), 4u);  // input and output node of each group, no glue
    for (TNode* n : nodes) EXPECT_EQ(n->isGlue(), 0);
    for (uint32_t g : {1u, 2u}) {
        // A group is looked up through one of its ports: port 1 stands for group 1 and port 3 for
        // group 2.
        TNode* in = kit.mapping.getGraph().findNode(x, x->getWidget()->getField(g == 1 ? 1 : 3), TNode::InputGroup);
        TNode* out = kit.mapping.getGraph().findNode(x, x->getWidget()->getField(g == 1 ? 1 : 3), TNode::OutputGroup);
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        // A single forward edge, leading to the output of the same group, means that the two
        // groups stay unconnected.
        EXPECT_EQ(in->getFcount(), 1);
        EXPECT_EQ(in->findFnode(out), out);
    }
}

TEST(GraphBuilding, AnInstanceWhoseEveryPortIsDeletedIsOneNode) {
    MappingKit kit;
    auto* r = kit.make<TRouterInstance>("R", 15, {Port{kMapgraphIn, 1, 0}, Port{kMapgraphOut, 0, 2}}, true);
    // Deleted ports form no groups. Without this fallback to one whole-instance node, the instance
    // would vanish from a graph that is split by groups.
    for (uint32_t f : {1u, 2u}) r->getWidget()->getField(f)->setDeleted(1);
    kit.mapping.buildGraph(1, 0, 0);
    RWTValOrderedVector<TNode*> nodes;
    kit.mapping.getGraph().findNodes(nodes, r);
    ASSERT_EQ(nodes.entries(), 1u);
    EXPECT_EQ(nodes[0]->getGroupType(), TNode::NoGroup);
}

TEST(GraphBuilding, LinksBecomeOneEdgePerPairAndSkipWhatTheFlagsExclude) {
    MappingKit kit;
    auto* m = kit.make("M", 3, {Port{kMapgraphOut}, Port{kMapgraphOut}, Port{kMapgraphIn}});
    auto* d = kit.make("D", 3, {Port{kMapgraphOut}});
    // The first two input ports carry the bit 0x40 and the third does not. That bit is what the
    // master-only build goes by when it decides which links to keep.
    auto* j = kit.make<TJoinerInstance>(
        "J", 12, {Port{kMapgraphIn | 0x40}, Port{kMapgraphIn | 0x40}, Port{kMapgraphIn}, Port{kMapgraphOut}});
    auto* e = kit.make("E", 5, {Port{kMapgraphIn}});
    kit.link(m, 1, j, 1);
    kit.link(m, 2, j, 2);  // a second link between the same two instances
    kit.link(d, 1, j, 3);  // into a detail port
    kit.link(m, 3, e, 1);  // leaves an input-only port: no edge
    struct Case {
        int joinerMasterOnly;
        int edgesIntoJoiner;
    };
    // Three links enter the joiner, but the two from M fold into one edge, which leaves 2 with D.
    // In the master-only build the link from D into port 3 drops out and 1 remains.
    for (const Case& k : {Case{0, 2}, Case{1, 1}}) {
        SCOPED_TRACE(k.joinerMasterOnly);
        kit.mapping.buildGraph(0, k.joinerMasterOnly, 0);
        TGraph& graph = kit.mapping.getGraph();
        TNode* joiner = graph.findNode(j, nullptr, TNode::NoGroup);
        EXPECT_EQ(joiner->getBcount(), k.edgesIntoJoiner);
        // This holds in both passes, since the edge from M comes first whether or not the one from
        // D is there.
        EXPECT_EQ(joiner->getBackEdges()[0]->getInstance(), m);
        EXPECT_EQ(graph.findNode(e, nullptr, TNode::NoGroup)->getBcount(), 0);
    }
}

TEST(GraphBuilding, AMessageIdLinkOfAnMQQualifierIsSkippedOnlyWhenAsked) {
    MappingKit kit;
    auto* mq = kit.make<TMQDSQInstance>("MQ", 56, {Port{kMapgraphOut}});
    // The bit 0x200 on the receiving port marks the link that the third build flag can leave out.
    auto* e = kit.make("E", 5, {Port{kMapgraphIn | 0x200}});
    kit.link(mq, e);
    for (int skip : {0, 1}) {
        kit.mapping.buildGraph(0, 0, skip);
        // The mapping and its link stay the same in both passes. Only the flag changes, so the
        // edge count falls from 1 to 0 because of it.
        EXPECT_EQ(kit.mapping.getGraph().findNode(e, nullptr, TNode::NoGroup)->getBcount(), skip ? 0 : 1);
    }
}

TEST(GraphBuilding, ALostPortTakesItsLinksFromBothInstances) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{kMapgraphOut}, Port{kMapgraphOut}});
    auto* b = kit.make("B", 5, {Port{kMapgraphIn}, Port{kMapgraphIn}});
    kit.link(a, 1, b, 1);
    kit.link(a, 2, b, 2);
    // Resolving links whose ports all exist changes nothing.
    EXPECT_EQ(kit.mapping.setWidgetDependencyPointers(), 0);
    EXPECT_EQ(a->getDependencies()->entries(), 2u);
    // The transformation loses port 2.
    delete static_cast<TRepWidget*>(a->getWidget())->getPorts()->removeAt(1);
    // The result is 1 when links were dropped and 0 when all of them still resolve. Port 2 was
    // removed through index 1, as the port list counts from zero.
    EXPECT_EQ(kit.mapping.setWidgetDependencyPointers(), 1);
    ASSERT_EQ(a->getDependencies()->entries(), 1u);
    ASSERT_EQ(b->getDependencies()->entries(), 1u);
    // The link that survives is the one between the two first ports. Both instances have to lose
    // the other one, or one side would still list a link to a port that is gone.
    EXPECT_EQ((*b->getDependencies())[0]->m_toFieldId, 1u);
    EXPECT_EQ((*a->getDependencies())[0]->getFromField(), a->getWidget()->getField(1));
}

TEST(GraphBuilding, ResolvingStopsAtALinkToAMissingInstance) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{kMapgraphOut}});
    // There is no instance 999 in this mapping. Unlike a lost port, that does not remove the link:
    // resolving gives up, returns 0 and leaves the list as it was.
    a->addDependency(new TWidgetDependency(a->getObjectId(), 7, 999, 1, a));
    EXPECT_EQ(kit.mapping.setWidgetDependencyPointers(), 0);
    EXPECT_EQ(a->getDependencies()->entries(), 1u);
}

TEST(GraphBuilding, RemovingAnInstanceTakesItsLinksAndUnsharedDefinition) {
    MappingKit kit;
    auto* a = kit.make("A", 5, {Port{kMapgraphOut}});
    auto* b = kit.make("B", 5, {Port{kMapgraphIn}});
    // The definition has to be registered with the mapping first, as otherwise there would be
    // nothing for the removal to take out of m_usedObjects.
    kit.mapping.add(a->getWidget());
    kit.link(a, b);
    const size_t definitions = kit.mapping.m_usedObjects.entries();
    EXPECT_EQ(kit.mapping.removeInstance(a), 1);
    EXPECT_EQ(kit.mapping.getWidgetInstance(1), nullptr);
    // The other end is cleaned as well: B loses the link from its dependencies and A from its
    // input list, so neither still points at the removed instance.
    EXPECT_TRUE(b->getDependencies()->isEmpty());
    EXPECT_TRUE(b->getInputWidgetList()->isEmpty());
    EXPECT_EQ(kit.mapping.m_usedObjects.entries(), definitions - 1);  // taken out, still the kit's
}

TEST(GraphBuilding, SourceLikeInstanceUpstreamOfAJoiner) {
    MappingKit kit;
    auto* src = kit.make<TSourceInstance>("S", 1);
    auto* sq = kit.make<TDataSrcQualInstance>("SQ", 3);
    auto* e1 = kit.make<TExpressionInstance>("E1", 5);
    auto* e2 = kit.make<TExpressionInstance>("E2", 5);
    auto* u = kit.make<TDataDrivenInstance>("U", 7);
    auto* e3 = kit.make<TExpressionInstance>("E3", 5);
    kit.link(sq, e1);
    kit.link(src, e2);
    kit.link(u, e3);
    // The qualifier's id comes back for E1. E2 has a plain source upstream and gets 0, so a source
    // instance does not count as a match here.
    EXPECT_EQ(kit.mapping.getJoinerSource(e1), sq->getObjectId());
    EXPECT_EQ(kit.mapping.getJoinerSource(e2), 0u);
    // The second query looks for a different kind of instance, so U is found above E3, while E1
    // with its qualifier gives 0.
    EXPECT_EQ(kit.mapping.getJoinerUpdateStrategies(e3), u->getObjectId());
    EXPECT_EQ(kit.mapping.getJoinerUpdateStrategies(e1), 0u);
}

TEST(InstanceQueries, OccurringFieldsFlattenToTheirLeavesWithTheProductOfTheirCounts) {
    // a (no occurs) holds b (occurs 3), which holds c (occurs 2) and d; e (occurs 4) follows a.
    TSourceField a, b, c, d, e;
    // An occurs of 0 means that the field does not repeat and counts as 1 in the product; taken
    // literally, it would turn the count of everything below a into 0.
    const uint32_t occurs[] = {0, 3, 2, 0, 4};
    TSourceField* fields[] = {&a, &b, &c, &d, &e};
    // Ids run from 1 to 5 in the order a to e, so id minus one is the index into fields. The last
    // check in this test depends on that.
    for (int i = 0; i < 5; ++i) {
        fields[i]->m_fieldId = 1 + i;
        fields[i]->m_occurs = occurs[i];
    }
    a.m_firstChild = &b;
    b.m_firstChild = &c;
    c.m_sibling = &d;
    a.m_sibling = &e;
    TLoaderMapping mapping;
    RWTPtrSortedVector<InFldProps> flat;
    mapping.setInFldProps(flat, &a, 1);
    mapping.setInFldProps(flat, nullptr, 1);  // nothing to add
    ASSERT_EQ(flat.entries(), 3u);
    // Leaves only: c gives 3 times 2, which is 6; d takes the 3 of its parent b; e has its own 4.
    // The fields a and b have children and so do not appear.
    const std::pair<uint32_t, int32_t> expected[] = {{3, 6}, {4, 3}, {5, 4}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(flat[i]->m_fieldId, expected[i].first);
        EXPECT_EQ(flat[i]->m_count, expected[i].second);
        EXPECT_EQ(flat[i]->m_field, fields[expected[i].first - 1]);
    }
    // The entries were allocated while flattening and the vector does not free them by itself, so
    // the caller has to.
    flat.clearAndDestroy();
}

}  // namespace
