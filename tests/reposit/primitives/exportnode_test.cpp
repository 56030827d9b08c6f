// Export nodes: their state flags, the dispatcher numbers and their propagation, the export
// marks that run down a tree, and the selection of children by object type.

#include <gtest/gtest.h>

#include <vector>

#include "reposit/primitives/tdepgrph.h"
#include "tests/host/refassert.h"

namespace {

constexpr uint32_t kExportNodeFolder = 7;

// An export graph built through addObject, with its nodes found by record.
class ExportGraph {
  public:
    // A record below parent's node (below its folder node when parent is null).
    TExportNode* add(uint32_t type, uint32_t id, TExportNode* parent = nullptr, int reusable = 0) {
        auto* record = new TExportDep(kExportNodeFolder, type, id, 1);
        record->setIsReusable(reusable);
        EXPECT_EQ(m_graph.addObject(record, parent != nullptr ? parent->getObject() : nullptr), 0);
        return find(type, id);
    }
    // Links an existing node below another one more time.
    void link(TExportNode* parent, TExportNode* child) {
        EXPECT_EQ(m_graph.addObject(child->getObject(), parent->getObject()), 0);
    }
    TExportNode* find(uint32_t type, uint32_t id) {
        TExportDep probe(kExportNodeFolder, type, id, 1);
        auto* node = dynamic_cast<TExportNode*>(m_graph.findNode(&probe));
        EXPECT_NE(node, nullptr);
        return node;
    }
    TExportNode* folder() { return dynamic_cast<TExportNode*>(m_graph.getFolderNode(kExportNodeFolder)); }
    TDepGraph& graph() { return m_graph; }

  private:
    TDepGraph m_graph;
};

struct Numbers {
    uint32_t fetch;
    uint32_t del;
    bool operator==(const Numbers&) const = default;
};

Numbers numbersOf(const TExportNode* node) {
    return {node->getNumberOfObjectsTofetch(), node->getNumberOfObjectsToDelete()};
}

void PrintTo(const Numbers& n, std::ostream* os) {
    *os << "(" << n.fetch << "," << n.del << ")";
}

// Folder F holds mappings M1 and M2 (in that order), which both use source S.
class SharedSourceTest : public ::testing::Test {
  protected:
    SharedSourceTest() {
        m1 = g.add(21, 1);
        m2 = g.add(21, 2);
        s = g.add(1, 3, m1);
        g.link(m2, s);
        f = g.folder();
    }
    ExportGraph g;
    TExportNode* m1;
    TExportNode* m2;
    TExportNode* s;
    TExportNode* f;
};

TEST_F(SharedSourceTest, DispatcherNumbersDoubleANodesOwnSumAndKeepLevelsAtZero) {
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(s->getRefCount(), 2u);
    RefAssertScope asserts;
    g.graph().calculateIndexesForExportDispatcher();
    EXPECT_EQ(numbersOf(s), (Numbers{1, 0}));
    EXPECT_EQ(numbersOf(m1), (Numbers{1, 1}));
    // M2's list holds S and M2: 1 from S, doubled by its own turn, plus 1 for itself.
    EXPECT_EQ(numbersOf(m2), (Numbers{3, 1}));
    EXPECT_EQ(numbersOf(f), (Numbers{1, 1}));
    for (const TExportNode* node : {f, m1, m2, s}) EXPECT_EQ(node->getNodeLevel(), 0u);
    EXPECT_EQ(asserts.count(), 0u);
}

// Workflows and worklets are numbered from the folder down: a workflow at 1, each worklet one
// deeper than its deepest workflow or worklet parent, whatever order the folder lists them in;
// nothing else has a level.
TEST(ExportNodeLevels, AWorkletIsOneDeeperThanTheDeepestFlowThatRunsIt) {
    ExportGraph g;
    TExportNode* inner = g.add(70, 3, nullptr, 1);  // listed by the folder before what runs it
    TExportNode* workflow = g.add(71, 1, nullptr, 1);
    TExportNode* outer = g.add(70, 2, workflow, 1);
    g.link(outer, inner);
    g.link(workflow, inner);
    TExportNode* session = g.add(68, 4, inner, 1);
    TExportNode* mapping = g.add(21, 5, session, 1);
    RefAssertScope asserts;
    g.graph().calculateIndexesForExportDispatcher();
    EXPECT_EQ(workflow->getNodeLevel(), 1u);
    EXPECT_EQ(outer->getNodeLevel(), 2u);
    EXPECT_EQ(inner->getNodeLevel(), 3u);
    for (const TExportNode* node : {g.folder(), session, mapping}) EXPECT_EQ(node->getNodeLevel(), 0u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(SharedSourceTest, FetchingLowersEveryAncestorOnceAndOnlyTheFirstTime) {
    g.graph().calculateIndexesForExportDispatcher();
    s->setFetched();
    EXPECT_EQ(numbersOf(s), (Numbers{0, 0}));
    EXPECT_EQ(numbersOf(m1), (Numbers{0, 1}));
    EXPECT_EQ(numbersOf(m2), (Numbers{2, 1}));
    EXPECT_EQ(numbersOf(f), (Numbers{0, 1})) << "reached through both mappings, lowered once";
    EXPECT_EQ(s->isFetched(), 1);
    s->setFetched();
    EXPECT_EQ(numbersOf(s), (Numbers{0, 0}));
    EXPECT_EQ(numbersOf(m2), (Numbers{2, 1}));
    EXPECT_EQ(numbersOf(f), (Numbers{0, 1}));
}

TEST_F(SharedSourceTest, ReleasingTheLastButOneReferenceAddsADeletionUpwards) {
    g.graph().calculateIndexesForExportDispatcher();
    s->decrementRefCount();
    EXPECT_EQ(s->getRefCount(), 1u);
    EXPECT_EQ(numbersOf(s), (Numbers{1, 1}));
    EXPECT_EQ(numbersOf(m1), (Numbers{1, 2}));
    EXPECT_EQ(numbersOf(m2), (Numbers{3, 2}));
    EXPECT_EQ(numbersOf(f), (Numbers{1, 2}));
    // Down to 0 is not the last but one: nothing more.
    s->decrementRefCount();
    EXPECT_EQ(s->getRefCount(), 0u);
    EXPECT_EQ(numbersOf(m2), (Numbers{3, 2}));
}

TEST(ExportNodeState, FlagsOfAFreshNodeAndTheirCombinations) {
    TExportDep record(kExportNodeFolder, 21, 1, 1);
    TExportNode deleted(&record);
    deleted.setDeleted();
    EXPECT_EQ(deleted.isFetched(), 1);
    EXPECT_EQ(deleted.isExported(), 1);
    EXPECT_EQ(deleted.isDeleted(), 1);
    EXPECT_EQ(deleted.isSkipped(), 0);
    EXPECT_EQ(numbersOf(&deleted), (Numbers{0, 0}));

    TExportNode fetched(&record);
    fetched.setFetched();  // no parents: no owner graph needed
    EXPECT_EQ(fetched.isDeleted(), 1);
    EXPECT_EQ(fetched.isExported(), 0);
    EXPECT_EQ(numbersOf(&fetched), (Numbers{0, 0})) << "a number at 0 stays 0";

    TExportNode skipped(&record);
    skipped.setSkipped();
    EXPECT_EQ(skipped.isSkipped(), 1);
    EXPECT_EQ(skipped.isDeleted(), 0);
}

TEST(ExportNodeState, MappingDecoupledIsTheRecordsAndAPlainRecordIsReported) {
    TExportDep record(kExportNodeFolder, 68, 1, 1);
    TExportNode node(&record);
    EXPECT_EQ(node.isMappingDecoupled(), 0);
    record.setMappingDecoupled(1);
    EXPECT_EQ(node.isMappingDecoupled(), 1);

    TDepObject plain(kExportNodeFolder, 68, 1, 1);
    TExportNode wrong(&plain);
    RefAssertScope asserts;
    EXPECT_EQ(wrong.isMappingDecoupled(), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ExportNodeMarks, ExportingAWorkflowStopsAtReusableWorklets) {
    ExportGraph g;
    TExportNode* workflow = g.add(71, 1);
    TExportNode* inner = g.add(70, 2, workflow, 0);
    TExportNode* session = g.add(68, 3, inner, 0);
    TExportNode* shared = g.add(70, 4, workflow, 1);
    TExportNode* below = g.add(68, 5, shared, 0);
    workflow->setExported();
    EXPECT_EQ(workflow->isExported(), 1);
    EXPECT_EQ(inner->isExported(), 1);
    EXPECT_EQ(session->isExported(), 1);
    EXPECT_EQ(shared->isExported(), 0);
    EXPECT_EQ(below->isExported(), 0);
    // A folder marks only itself.
    g.folder()->setExported();
    EXPECT_EQ(g.folder()->isExported(), 1);
    EXPECT_EQ(shared->isExported(), 0);
}

std::vector<uint32_t> idsOf(const RWTValOrderedVector<TExportNode*>& nodes) {
    std::vector<uint32_t> ids;
    for (const TExportNode* node : nodes) ids.push_back(node->getObject()->getObjectId());
    return ids;
}

TEST(ExportNodeChildren, TargetKindsAreCollectedExactly) {
    ExportGraph g;
    g.add(1, 1);
    g.add(2, 2);
    g.add(21, 3);
    g.add(24, 4);
    g.add(5, 5);
    TExportNode* exported = g.add(2, 6);
    exported->setExported();
    RefAssertScope asserts;
    RWTValOrderedVector<TExportNode*> out;
    g.graph().clearVisitedNodes();
    g.folder()->getChildNodesByType(&out, 2, 1, 0, 0);
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(asserts.count(), 0u);

    RWTValOrderedVector<TExportNode*> done;
    g.graph().clearVisitedNodes();
    g.folder()->getChildNodesByType(&done, 2, 1, 0, 1);
    EXPECT_EQ(idsOf(done), (std::vector<uint32_t>{6}));
}

TEST(ExportNodeChildren, ReusableOnlyLooksIntoNonReusableSessionsOnly) {
    ExportGraph g;
    TExportNode* expression = g.add(5, 1, nullptr, 0);
    g.add(5, 2, expression, 1);
    TExportNode* session = g.add(68, 3, nullptr, 0);
    g.add(21, 4, session, 1);
    g.add(58, 5, session, 0);
    g.add(21, 6, nullptr, 1);
    RWTValOrderedVector<TExportNode*> out;
    g.graph().clearVisitedNodes();
    g.folder()->getChildNodesByType(&out, 0, 0, 1, 0);
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{4, 6}));
}

TEST(ExportNodeChildren, WithoutStopBelowACollectedChildBringsItsOwn) {
    ExportGraph g;
    TExportNode* workflow = g.add(71, 1, nullptr, 1);
    TExportNode* worklet = g.add(70, 2, workflow, 1);
    g.add(68, 3, worklet, 1);
    g.add(68, 4, nullptr, 1);
    RWTValOrderedVector<TExportNode*> out;
    g.graph().clearVisitedNodes();
    g.folder()->getChildNodesByType(&out, 0, 0, 0, 0);
    // Depth first: each child before what hangs below it, siblings after.
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(ExportNodeIndexes, ACycleBelowAFolderEndsAndADeepChainCostsNoStack) {
    ExportGraph g;
    TExportNode* a = g.add(21, 1);
    TExportNode* b = g.add(21, 2, a);
    g.link(b, a);
    TExportNode* last = b;
    for (uint32_t id = 3; id < 3 + 100000; ++id) last = g.add(1, id, last);
    g.graph().calculateIndexesForExportDispatcher();
    EXPECT_EQ(numbersOf(last).fetch, 1u);
    EXPECT_GE(numbersOf(g.folder()).fetch, 1u);
    last->setFetched();
    EXPECT_EQ(numbersOf(last).fetch, 0u);
}

}  // namespace
