// A node's parents told in brief agree with the list of them, for nodes with many parents and for
// merge groups, while the parents' copy options, the links, the levels and the groups change.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reposit/primitives/tcopygph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/copygraph_test.h"

namespace {

// The summary as the list of direct parents gives it.
TCopyGraph::ParentSummary listedSummary(TCopyGraph& graph, TCopyGraphNode* node) {
    TCopyNodeList parents;
    graph.getAllParents(node, parents, 1, TCopyGraphNode::kUnplaced, 1);
    TCopyGraph::ParentSummary s;
    s.count = parents.entries();
    s.first = parents.isEmpty() ? nullptr : parents[0];
    for (const TCopyGraphNode* parent : parents) {
        ++s.byOption[TCopyGraph::ParentSummary::optionSlot(parent->getCopyOption())];
        if (parent->getCopyOption() == TCopyGraphNode::Undecided)
            s.shallowestUndecided = std::min(s.shallowestUndecided, parent->getMinCopyLevel());
    }
    return s;
}

std::string told(const TCopyGraph::ParentSummary& s) {
    std::string out = "count " + std::to_string(s.count) + ", first " +
                      (s.first ? std::to_string(s.first->getObjectId()) : std::string("none")) + ", options";
    for (uint32_t n : s.byOption) out += " " + std::to_string(n);
    return out + ", shallowest undecided " + std::to_string(s.shallowestUndecided);
}

class ParentSummaryTest : public ::testing::Test {
  protected:
    static constexpr size_t kMappings = 20;  // enough parents that the graph keeps their tally

    PlaceRepository m_from{u"from"};
    PlaceRepository m_to{u"to"};
    TCopyGraph m_graph{&m_from, &m_to, nullptr};
    ObjectPool m_pool;
    std::vector<GraphObject*> m_mappings;
    GraphObject* m_shared = nullptr;  // one object under every mapping: one node, many parents
    GraphObject* m_a = nullptr;       // two objects of one id, merged: under the even and the odd
    GraphObject* m_b = nullptr;       // mappings, and the first mapping holds both

    void SetUp() override {
        m_shared = m_pool.make(3, 60, u"s");
        m_a = m_pool.make(2, 50, u"t");
        m_b = m_pool.make(2, 50, u"t");
        m_a->m_reusable = 1;
        for (size_t i = 0; i < kMappings; ++i) {
            GraphObject* m = m_pool.make(21, static_cast<uint32_t>(100 + i), u"m");
            m->depends(i % 2 ? m_b : m_a);
            m->depends(m_shared);
            if (i == 0) m->depends(m_b);
            m_mappings.push_back(m);
        }
        for (GraphObject* m : m_mappings) ASSERT_EQ(m_graph.addObject(m, 0), 1);
        m_graph.mergeObjects();
        ASSERT_TRUE(node(m_a)->needsToMerge());
    }

    TCopyGraphNode* node(const TRepositObject* object) { return m_graph.findNode(object, nullptr); }

    // Every node's summary, under every sort order, against its listed parents.
    void expectSummariesAgree(const char* step) {
        SCOPED_TRACE(step);
        const uint32_t kept = m_graph.getSortOrder();
        for (uint32_t order : {uint32_t{TCopyGraph::SortByMinLevel}, uint32_t{TCopyGraph::SortByMaxLevel},
                               uint32_t{TCopyGraph::SortByMinLevel | TCopyGraph::SortComposite},
                               uint32_t{TCopyGraph::SortComposite}}) {
            m_graph.setSortOrder(order);
            for (TCopyGraphNode* n : m_graph.getAllGraphNodes()) {
                TCopyGraph::ParentSummary got;
                m_graph.summarizeParents(n, got);
                EXPECT_EQ(told(got), told(listedSummary(m_graph, n)))
                    << "object " << n->getObjectId() << ", sort order " << order;
            }
        }
        m_graph.setSortOrder(kept);
    }
};

}  // namespace

TEST_F(ParentSummaryTest, ASummaryFollowsTheParentsOptionsAsTheyChange) {
    RefAssertScope asserts;
    expectSummariesAgree("as built");
    struct Change {
        size_t mapping;
        TCopyGraphNode::eCopyOption option;
    } changes[] = {
        {0, TCopyGraphNode::Copied},    {1, TCopyGraphNode::Replaced}, {2, TCopyGraphNode::Skipped},
        {0, TCopyGraphNode::Undecided}, {3, TCopyGraphNode::Reused},   {1, TCopyGraphNode::Reused},
        {4, TCopyGraphNode::Chosen},    {5, TCopyGraphNode::Appended}, {2, TCopyGraphNode::Skipped},
        {0, TCopyGraphNode::Skipped},
    };
    for (const Change& c : changes) {
        node(m_mappings[c.mapping])->setCopyOption(c.option);
        expectSummariesAgree(
            ("mapping " + std::to_string(c.mapping) + " set to " + std::to_string(c.option)).c_str());
    }
    // Every parent decided: none undecided is left to be the shallowest.
    for (GraphObject* m : m_mappings) node(m)->setCopyOption(TCopyGraphNode::Copied);
    expectSummariesAgree("every mapping copied");
    TCopyGraph::ParentSummary all;
    m_graph.summarizeParents(node(m_shared), all);
    EXPECT_EQ(all.count, kMappings);
    EXPECT_EQ(all.holding(TCopyGraphNode::Copied), kMappings);
    EXPECT_EQ(all.shallowestUndecided, TCopyGraphNode::kUnplaced);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST_F(ParentSummaryTest, ASummaryFollowsNewLinksLevelsAndGroups) {
    RefAssertScope asserts;
    expectSummariesAgree("as built");
    node(m_mappings[3])->setCopyOption(TCopyGraphNode::Copied);
    // A deeper parent of the shared objects: linked later, at another level, undecided.
    GraphObject* root = m_pool.make(21, 300, u"r");
    GraphObject* middle = m_pool.make(4, 301, u"mid");
    root->depends(middle);
    middle->depends(m_shared);
    middle->depends(m_a);
    ASSERT_EQ(m_graph.addObject(root, 0), 1);
    expectSummariesAgree("a deeper parent linked");
    // The deeper parent made a root of its own: its levels and those below it change.
    ASSERT_EQ(m_graph.addObject(middle, 0), 1);
    expectSummariesAgree("the deeper parent made a root");
    // A third object of the group's id under a new root, merged in.
    GraphObject* other = m_pool.make(21, 302, u"r2");
    GraphObject* c = m_pool.make(2, 50, u"t");
    other->depends(c);
    other->depends(m_shared);
    ASSERT_EQ(m_graph.addObject(other, 0), 1);
    ASSERT_NE(node(c), nullptr);
    expectSummariesAgree("a third member linked, before the merge");
    m_graph.mergeObjects();
    ASSERT_TRUE(node(c)->needsToMerge());
    expectSummariesAgree("the third member merged");
    node(middle)->setCopyOption(TCopyGraphNode::Replaced);
    expectSummariesAgree("the deeper parent replaced");
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}
