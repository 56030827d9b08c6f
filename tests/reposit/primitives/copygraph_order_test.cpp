// The copy order of the ordered traversal against the insertion rule applied the plain way: a
// vector, the binary search that stops at an equal node, the steps past equal or lesser nodes, and
// the node order with a descendant walk per comparison. The graphs mix what makes the order hard:
// nodes of one level that are unrelated or lie below each other, children shared by several
// parents, merged nodes, cycles whose nodes tie, skipped nodes and the composite ranks.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "reposit/copy/tcopyobj.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

constexpr uint32_t kOrdered = 1;  // the traversal's visit mark

// The rule as the order states it, comparing with the graph's own descendant walk.
class PlainOrder {
  public:
    explicit PlainOrder(TCopyGraph& graph) : m_graph(graph) {}

    void fromRoots(std::vector<TCopyGraphNode*>& sorted) {
        m_graph.clearGraphNodes(kOrdered);
        for (TCopyGraphNode* root : m_graph.getRootGraphNodes()) visit(root, sorted);
    }
    void fromNode(TCopyGraphNode* start, std::vector<TCopyGraphNode*>& sorted) {
        m_graph.clearGraphNodes(kOrdered);
        visit(start, sorted);
    }

  private:
    void visit(TCopyGraphNode* node, std::vector<TCopyGraphNode*>& sorted) {
        if (node->hasTraverseOption(kOrdered)) return;
        node->setTraverseOption(kOrdered);
        TCopyGraphNode* toCopy = node->getNodeToCopy();
        size_t at = 0;
        bool found = false;
        if (!sorted.empty()) {
            size_t high = sorted.size() - 1;
            while (at < high) {
                const size_t middle = (at + high) / 2;
                if (sorted[middle]->getObject() == toCopy->getObject()) {
                    at = middle;
                    break;
                }
                if (less(toCopy, sorted[middle]))
                    high = middle == 0 ? 0 : middle - 1;
                else
                    at = middle + 1;
            }
            found = sorted[at]->getObject() == toCopy->getObject();
        }
        if (found) return;
        while (at < sorted.size() && less(sorted[at], toCopy)) ++at;
        sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(at), toCopy);
        for (TCopyGraphNode* child : node->getChildren()) visit(child, sorted);
    }

    bool less(TCopyGraphNode* a, TCopyGraphNode* b) {
        if (a->getObject() == b->getObject()) return false;
        const uint32_t order = m_graph.getSortOrder();
        if (order & (TCopyGraph::SortByMinLevel | TCopyGraph::SortByMaxLevel)) {
            if ((order & TCopyGraph::SortByMinLevel) && a->getMinCopyLevel() != b->getMinCopyLevel())
                return a->getMinCopyLevel() < b->getMinCopyLevel();
            if ((order & TCopyGraph::SortByMaxLevel) && a->getMaxCopyLevel() != b->getMaxCopyLevel())
                return a->getMaxCopyLevel() < b->getMaxCopyLevel();
            const bool aBelowB = m_graph.isChild(b, a) != 0;
            const bool bBelowA = m_graph.isChild(a, b) != 0;
            if (aBelowB && bBelowA) return a->hasTraverseOption(kOrdered) && !b->hasTraverseOption(kOrdered);
            if (bBelowA) return true;
        }
        if (order & TCopyGraph::SortComposite) {
            if (a->getCopyOption() == TCopyGraphNode::Skipped) return true;
            if (b->getCopyOption() == TCopyGraphNode::Skipped) return false;
            return TCopyObjectHelper::isLessComposite(a->getObjectToCopy(), b->getObjectToCopy()) != 0;
        }
        return false;
    }

    TCopyGraph& m_graph;
};

// A graph drawn from a seed: objects linked mostly to later ones, some links back (cycles), some
// objects shared by several parents, reusable objects with twins of the same id (merged), and some
// nodes skipped.
struct Shape {
    const char* name;
    uint32_t seed;
    size_t objects;
    size_t roots;           // the first objects, added as roots
    size_t maxChildren;     // further links drawn per object, below this
    unsigned backPercent;   // of links that point to an earlier object
    unsigned twinPercent;   // of objects made as a reusable twin of an earlier one
    unsigned skipPercent;   // of nodes skipped
    unsigned chainPercent;  // of objects reached first from the one made just before
    bool merge;
};

// Types of the composite order and some outside it.
constexpr uint32_t kTypes[] = {25, 21, 73, 58, 68, 69, 59, 70, 71, 1, 2, 3};

class CopyOrderTest : public ::testing::Test {
  protected:
    PlaceRepository m_from{u"from"};
    PlaceRepository m_to{u"to"};
    ObjectPool m_pool;

    void build(TCopyGraph& graph, const Shape& shape) {
        std::mt19937 random(shape.seed);
        auto draw = [&random](size_t n) { return static_cast<size_t>(random() % n); };
        std::vector<GraphObject*> objects;
        for (size_t i = 0; i < shape.objects; ++i) {
            if (i > shape.roots && draw(100) < shape.twinPercent) {
                const GraphObject* twin = objects[shape.roots + draw(i - shape.roots)];
                objects.push_back(m_pool.make(twin->m_type, twin->m_id));
                objects.back()->m_reusable = 1;
            } else {
                objects.push_back(m_pool.make(kTypes[draw(std::size(kTypes))], static_cast<uint32_t>(1 + i)));
            }
        }
        const uint32_t kinds[] = {DEP_PART, DEP_PART, DEP_PART, DEP_INSTANCE, DEP_DEPENDENCY};
        std::vector<std::vector<size_t>> links(shape.objects);
        auto link = [&](size_t from, size_t to) {
            if (std::find(links[from].begin(), links[from].end(), to) != links[from].end()) return;
            links[from].push_back(to);
            objects[from]->depends(objects[to], kinds[draw(std::size(kinds))]);
        };
        // Every object below the roots is reached from an earlier one; the links drawn after may
        // lead to later objects or back to earlier ones.
        for (size_t i = 0; i < shape.objects; ++i) {
            if (i >= shape.roots) link(draw(100) < shape.chainPercent ? i - 1 : draw(i), i);
            const size_t more = shape.maxChildren == 0 ? 0 : draw(shape.maxChildren);
            for (size_t k = 0; k < more; ++k) {
                if (draw(100) < shape.backPercent)
                    link(i, draw(i + 1));
                else if (i + 1 < shape.objects)
                    link(i,
                         std::max(i + 1, shape.roots) + draw(shape.objects - std::max(i + 1, shape.roots)));
            }
        }
        for (size_t r = 0; r < shape.roots; ++r) ASSERT_EQ(graph.addObject(objects[r], 0), 1);
        if (shape.merge) graph.mergeObjects();
        for (TCopyGraphNode* node : graph.getAllGraphNodes())
            node->setCopyOption(draw(100) < shape.skipPercent ? TCopyGraphNode::Skipped
                                                              : TCopyGraphNode::Copied);
    }
};

std::vector<TCopyGraphNode*> plain(const TCopyNodeList& list) {
    return std::vector<TCopyGraphNode*>(list.begin(), list.end());
}

}  // namespace

TEST_F(CopyOrderTest, TheTraversalPlacesEveryNodeWhereTheInsertionRulePutsIt) {
    const Shape shapes[] = {
        // roots only: every node ties with every other
        {"unrelated roots", 1, 300, 300, 0, 0, 0, 0, 0, false},
        // a few roots over wide levels of shared children, some below others of their level
        {"shared children", 2, 400, 6, 4, 0, 0, 10, 0, false},
        {"merged twins", 3, 400, 40, 3, 0, 30, 20, 0, true},
        {"cycles", 4, 250, 20, 3, 25, 10, 20, 0, true},
        {"deep and narrow", 5, 300, 2, 2, 5, 5, 30, 90, true},
        {"mostly skipped", 6, 400, 50, 2, 5, 10, 80, 0, true},
        {"skipped roots", 7, 300, 300, 0, 0, 0, 100, 0, false},
    };
    for (const Shape& shape : shapes) {
        for (uint32_t order = 0; order < 8; ++order) {
            TCopyGraph graph(&m_from, &m_to, nullptr);
            build(graph, shape);
            graph.setSortOrder(order);
            SCOPED_TRACE(std::string(shape.name) + ", sort order " + std::to_string(order));

            std::vector<TCopyGraphNode*> expected;
            PlainOrder(graph).fromRoots(expected);
            TCopyNodeList sorted;
            graph.traverseOrderedGraph(sorted);
            ASSERT_EQ(plain(sorted), expected);

            // Again into the vector already filled: the search may or may not find a node again.
            PlainOrder(graph).fromRoots(expected);
            graph.traverseOrderedGraph(sorted);
            ASSERT_EQ(plain(sorted), expected);

            // Into a vector that holds every node in creation order, which no sort order keeps.
            std::vector<TCopyGraphNode*> prefilled = plain(graph.getAllGraphNodes());
            TCopyNodeList sortedPrefilled;
            for (TCopyGraphNode* node : prefilled) sortedPrefilled.append(node);
            PlainOrder(graph).fromRoots(prefilled);
            graph.traverseOrderedGraph(sortedPrefilled);
            ASSERT_EQ(plain(sortedPrefilled), prefilled);

            // From one node inside the graph.
            TCopyGraphNode* start = graph.getAllGraphNodes()[graph.getAllGraphNodes().entries() / 3];
            std::vector<TCopyGraphNode*> fromStart;
            PlainOrder(graph).fromNode(start, fromStart);
            TCopyNodeList sortedFromStart;
            graph.traverseOrderedGraph(start, sortedFromStart);
            ASSERT_EQ(plain(sortedFromStart), fromStart);
        }
    }
}

TEST_F(CopyOrderTest, ALinkAddedBetweenTraversalsIsSeenByTheNext) {
    // r brings c and d, which tie on level 2 until c brings d too.
    GraphObject* r = m_pool.make(1, 1, u"r");
    GraphObject* c = m_pool.make(1, 2, u"c");
    GraphObject* d = m_pool.make(1, 3, u"d");
    r->depends(c);
    r->depends(d);
    TCopyGraph graph(&m_from, &m_to, nullptr);
    ASSERT_EQ(graph.addObject(r, 0), 1);
    graph.setSortOrder(TCopyGraph::SortByMinLevel);
    std::vector<TCopyGraphNode*> before;
    PlainOrder(graph).fromRoots(before);
    TCopyNodeList sorted;
    graph.traverseOrderedGraph(sorted);
    ASSERT_EQ(plain(sorted), before);

    c->depends(d);
    graph.clearGraphNodes(8);  // the children are added again
    ASSERT_EQ(graph.addObject(r, 0), 1);
    std::vector<TCopyGraphNode*> after;
    PlainOrder(graph).fromRoots(after);
    EXPECT_NE(after, before);
    TCopyNodeList again;
    graph.traverseOrderedGraph(again);
    EXPECT_EQ(plain(again), after);
}
