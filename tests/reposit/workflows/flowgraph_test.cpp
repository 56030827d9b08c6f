// The link graph of a workflow: edges kept once at both ends, cycle detection over the visible
// nodes, the predecessor-counting sort, roots and the breadth-first walks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tflowgph.h"

namespace {

// Instances named by one letter each, with a graph over them in letter order unless told.
struct FlowGraphFixture {
    // Owns the tasks that the graph's nodes point to. It is declared before the graph, so the
    // graph is destroyed first, and the separate allocations keep task addresses stable while the
    // vector grows.
    std::vector<std::unique_ptr<TTaskInstance>> instances;
    TFlowGraph graph;

    // The order of the letters is the order in which nodes are added, which the sort tests depend
    // on. Letters beyond the end of the types list get type 68.
    explicit FlowGraphFixture(const std::string& order, const std::vector<unsigned>& types = {}) {
        for (size_t i = 0; i < order.size(); ++i) {
            auto instance = std::make_unique<TTaskInstance>();
            instance->setObjectName(QvUString(std::u16string(1, char16_t(order[i]))));
            instance->setObjectType(i < types.size() ? types[i] : 68);
            graph.addNode(new TWorkflowNode(instance.get()));
            instances.push_back(std::move(instance));
        }
    }
    // Answers null for a letter that was never added, so edge texts must use only the letters
    // given to the constructor.
    TTaskInstance* at(char name) const {
        for (const auto& instance : instances)
            if (instance->getObjectName() == QvUString(std::u16string(1, char16_t(name))))
                return instance.get();
        return nullptr;
    }
    // "AB BC" links A to B and B to C.
    void link(const std::string& edges) {
        // Steps by three: two letters and a separator. For "AB BC" it links A to B at 0 and B to C
        // at 3, then stops at 6; an empty text links nothing.
        for (size_t i = 0; i + 1 < edges.size(); i += 3) graph.insertEdge(at(edges[i]), at(edges[i + 1]));
    }
    std::string names(const std::vector<TTaskInstance*>& list) const {
        std::string out;
        for (TTaskInstance* instance : list) out += char(instance->getObjectName()[0]);
        return out;
    }
};

TEST(FlowGraph, AnEdgeIsInsertedOnceAtBothEnds) {
    FlowGraphFixture f("AB");
    EXPECT_EQ(f.graph.insertEdge(f.at('A'), f.at('B')), 1);
    // The repeated insert is answered with 0, and the counts of 1 below confirm that neither end
    // recorded the edge twice.
    EXPECT_EQ(f.graph.insertEdge(f.at('A'), f.at('B')), 0);
    EXPECT_EQ(f.graph.findNode(f.at('A'))->getFcount(), 1u);
    EXPECT_EQ(f.graph.findNode(f.at('B'))->getBcount(), 1u);
    EXPECT_EQ(f.graph.doesLinkExist(f.at('A'), f.at('B')), 1);
    EXPECT_EQ(f.graph.doesLinkExist(f.at('B'), f.at('A')), 0);
    // Deleting must clear both ends; an entry left at either one would keep that node from being
    // single.
    f.graph.deleteEdge(f.at('A'), f.at('B'));
    EXPECT_EQ(f.graph.findNode(f.at('A'))->isSingle(), 1);
    EXPECT_EQ(f.graph.findNode(f.at('B'))->isSingle(), 1);
}

TEST(FlowGraph, CyclesAreFoundAmongTheVisibleNodes) {
    struct Case {
        const char* nodes;
        const char* edges;
        const char* hidden;
        int cycle;
    };
    const Case cases[] = {
        {"ABC", "AB BC", "", 0},      // a chain
        {"ABC", "AB BC CB", "", 1},   // the walk from A meets B on its path
        {"AB", "AB BA", "", 1},       // a ring with no root: nothing reached
        {"ABC", "AB BC CA", "", 1},   // every node inside the ring
        {"ABC", "AB BA", "AB", 0},    // a hidden ring is ignored
        {"ABC", "AB BC CB", "C", 0},  // the back edge leads to a hidden node
        {"ABCD", "AB CD DC", "", 1},  // a ring beside an acyclic part
    };
    // A new graph is built for each row, as edges and hidden marks belong to the graph and would
    // spill over into the next row.
    for (const Case& c : cases) {
        FlowGraphFixture f(c.nodes);
        f.link(c.edges);
        // Nodes are hidden only after all edges are in place, so the rows test how the walk treats
        // existing links to hidden nodes.
        for (const char* h = c.hidden; *h != 0; ++h) EXPECT_EQ(f.graph.makeInvisible(f.at(*h)), 1);
        EXPECT_EQ(f.graph.hasCycle(), c.cycle) << c.nodes << " / " << c.edges << " hidden " << c.hidden;
    }
}

TEST(FlowGraph, ALongChainIsWalkedWithoutRecursion) {
    // Deep enough that a walk using one stack frame per node would risk running out of stack.
    constexpr size_t kLength = 100000;
    std::vector<std::unique_ptr<TTaskInstance>> instances;
    TFlowGraph graph;
    for (size_t i = 0; i < kLength; ++i) {
        instances.push_back(std::make_unique<TTaskInstance>());
        graph.addNode(new TWorkflowNode(instances.back().get()));
        if (i > 0) graph.insertEdge(instances[i - 1].get(), instances[i].get());
    }
    EXPECT_EQ(graph.hasCycle(), 0);
    std::vector<TTaskInstance*> order;
    // A chain has just one valid order, so its length and its two ends are enough to check here.
    graph.topologicalOrder(order);
    ASSERT_EQ(order.size(), kLength);
    EXPECT_EQ(order.front(), instances.front().get());
    EXPECT_EQ(order.back(), instances.back().get());
    EXPECT_EQ(graph.topologicalSort(), 1);
}

TEST(FlowGraph, TheSortTakesTheEarliestFreeNodeAndKeepsTheEdges) {
    struct Case {
        const char* nodes;
        const char* edges;
        int complete;
        const char* sorted;
    };
    // After each pick the earliest added node without open predecessors goes next. For "ABCD" with
    // "DA BC", A waits for D, so B is taken first; that frees C, which comes before D, and A goes
    // last: BCDA.
    const Case cases[] = {
        {"CAB", "AB CB", 1, "CAB"},    {"BCA", "AB CB", 1, "CAB"}, {"ABCD", "DA BC", 1, "BCDA"},
        {"ABC", "AB BA", 0, "C"},  // a ring stops the sort with what came before it
        {"ABCD", "AB BC CB", 0, "AD"},
    };
    for (const Case& c : cases) {
        FlowGraphFixture f(c.nodes);
        f.link(c.edges);
        // The number of incoming links per node is noted before the sort and compared afterwards,
        // so a sort that used up the edges while counting predecessors would fail.
        std::vector<size_t> before;
        for (TWorkflowNode* node : f.graph.getNodes()) before.push_back(node->getBcount());
        EXPECT_EQ(f.graph.topologicalSort(), c.complete) << c.nodes << " / " << c.edges;
        std::vector<TTaskInstance*> sorted;
        // The sorted list is also read when the sort answers 0; it then holds the nodes placed
        // before the ring blocked the rest.
        for (TWorkflowNode* node : f.graph.getSortedNodes()) sorted.push_back(node->getInstance());
        EXPECT_EQ(f.names(sorted), c.sorted) << c.nodes << " / " << c.edges;
        std::vector<size_t> after;
        for (TWorkflowNode* node : f.graph.getNodes()) after.push_back(node->getBcount());
        EXPECT_EQ(after, before) << "edges stay";
    }
}

TEST(FlowGraph, RootsAreTheListedNodesOrElseTheSinks) {
    FlowGraphFixture f("ABCD");
    f.link("AB BC");  // D stands alone: no predecessor, so not a sink root
    // With an empty list the roots are chosen by shape: C has a predecessor and no successor,
    // while A and B both lead on.
    f.graph.prepareRoots({});
    std::string roots;
    for (TWorkflowNode* node : f.graph.getNodes())
        if (node->getRootMark() == 1 && node->isRoot())
            roots += char(node->getInstance()->getObjectName()[0]);
    EXPECT_EQ(roots, "C");
    // The marks of the first round must be gone before the next one, or C would show up beside A
    // and D.
    f.graph.reset();
    // Listed nodes are marked whatever their links: A has a successor, and D has no links at all.
    f.graph.prepareRoots({f.at('A'), f.at('D')});
    roots.clear();
    for (TWorkflowNode* node : f.graph.getNodes())
        if (node->getRootMark() == 1) roots += char(node->getInstance()->getObjectName()[0]);
    EXPECT_EQ(roots, "AD");
}

TEST(FlowGraph, WalksFollowTheLinksAndTheTaskTypes) {
    // A(62) -> B(68) -> D(59), A -> C(68) -> D, E(68) hidden after C.
    FlowGraphFixture f("ABCDE", {62, 68, 68, 59, 68});
    f.link("AB AC BD CD CE");
    std::vector<TTaskInstance*> out;
    // Type 68 picks B and C, one step from A, and then E, two steps away. D is reached too but has
    // type 59, so it is left out.
    EXPECT_EQ(f.graph.getNodesDownstream(f.at('A'), 68, out), 1);
    EXPECT_EQ(f.names(out), "BCE");
    // The list still holds the three earlier tasks here, so finding it empty also shows that the
    // call clears it.
    EXPECT_EQ(f.graph.getNodesDownstream(f.at('A'), 0, out), 1);
    EXPECT_TRUE(out.empty()) << "no wildcard downstream";
    f.graph.makeInvisible(f.at('E'));
    EXPECT_EQ(f.graph.getNodesDownstream(f.at('A'), 68, out), 1);
    EXPECT_EQ(f.names(out), "BCE") << "the walk resets visibility first";

    std::vector<TWorkflowNode*> up;
    // Upstream, type 0 does match every task. The nearest come first, and A appears once although
    // it is reached through both B and C.
    EXPECT_EQ(f.graph.getNodesUpstream(f.at('D'), up, 0, 1), 1);
    std::vector<TTaskInstance*> upInstances;
    for (TWorkflowNode* node : up) upInstances.push_back(node->getInstance());
    EXPECT_EQ(f.names(upInstances), "BCA");
    up.clear();
    EXPECT_EQ(f.graph.getNodesUpstream(f.at('D'), up, 62, 1), 1);
    // Stops the test here if the list is not of size one, since the next line reads its first
    // element.
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->getInstance(), f.at('A'));

    // Each path query below starts from a reset graph, so that marks left by an earlier walk
    // cannot influence its answer.
    f.graph.reset();
    EXPECT_EQ(f.graph.thereIsAPath(f.at('A'), f.at('D')), 1);
    f.graph.reset();
    EXPECT_EQ(f.graph.thereIsAPath(f.at('D'), f.at('A')), 0);
    f.graph.reset();
    EXPECT_EQ(f.graph.thereIsAPath(f.at('A'), f.at('A')), 0) << "no ring back to A";
    f.graph.reset();
    // A reaches D only through B or C, so both have to be hidden to cut every path.
    f.graph.makeInvisible(f.at('B'));
    f.graph.makeInvisible(f.at('C'));
    EXPECT_EQ(f.graph.thereIsAPath(f.at('A'), f.at('D')), 0) << "hidden nodes block the path";

    std::vector<TTaskInstance*> inputs;
    // B and C are still hidden at this point and are listed all the same: direct inputs are taken
    // without regard to visibility.
    f.graph.getInputInstances(f.at('D'), inputs);
    EXPECT_EQ(f.names(inputs), "BC");
    std::vector<TWorkflowNode*> joins;
    // D is the only node with more than one incoming link, from B and C.
    f.graph.getConcatenatedNodes(joins);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0]->getInstance(), f.at('D'));
}

TEST(FlowGraph, ARingIsAPathFromANodeToItself) {
    FlowGraphFixture f("AB");
    f.link("AB BA");
    // The path has to leave A and come back through B; the start node alone does not count, as the
    // same query without a ring answered 0 above.
    EXPECT_EQ(f.graph.thereIsAPath(f.at('A'), f.at('A')), 1);
}

TEST(FlowGraph, CopiesStartEmptyAndAssignmentChangesNothing) {
    FlowGraphFixture f("AB");
    f.link("AB");
    // The source holds two nodes and an edge, yet the copy has no entries, so code that needs the
    // same graph again must rebuild it.
    TFlowGraph copy(f.graph);
    EXPECT_EQ(copy.entries(), 0u);
    TFlowGraph other;
    FlowGraphFixture g("C");
    // The target keeps its single node C and takes over neither A nor B.
    g.graph = f.graph;
    EXPECT_EQ(g.graph.entries(), 1u);
    EXPECT_NE(g.graph.findNode(g.at('C')), nullptr);
    // Looking up a task in a graph that does not hold it answers null.
    EXPECT_EQ(other.findNode(f.at('A')), nullptr);
}

}  // namespace
