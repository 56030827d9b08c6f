// The copy graph: building from lookup objects, levels, visit marks, the node hash, the text
// dump, shortcut processing, merging, the copy order and the relation queries.

#include "tests/reposit/primitives/copygraph_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "tests/host/refassert.h"

// Builds small graphs from lookup objects held in memory and checks what the copy graph makes of
// them. A test links objects with depends and hands the roots to addObject, which makes the nodes
// and levels, so links come before the add. Shortcut processing and merging work on the finished
// nodes, and the copy order, dump and relation queries read the result. The fixture shares one
// graph and one object pool within a test; cases needing other options or repositories build their
// own graph. The node hash is also tested alone, with made-up addresses as keys.
QV_IMPLEMENT_SERIAL(GraphObject, TLookupObject, 0)

namespace {

// An object that is not a lookup object: its children would come from its own kind's rules.
class CopyGraphTest : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so both repositories outlive the graph that was
    // given their addresses. Keep them declared before it.
    PlaceRepository m_from{u"from"};
    PlaceRepository m_to{u"to"};
    TCopyGraph m_graph{&m_from, &m_to, nullptr};
    ObjectPool m_pool;

    // The second argument is the node where the search starts; null searches from the roots. The
    // answer may be a node that holds the object as its copy, not only the node made for it.
    TCopyGraphNode* node(const TRepositObject* object) { return m_graph.findNode(object, nullptr); }
    // Returns the source objects in copy order, so a test can compare against the pointers it
    // made. The sort order stays set on the graph afterwards, and hasObjectCycles, getAllParents
    // and others depend on it.
    std::vector<TRepositObject*> ordered(uint32_t sortOrder) {
        m_graph.setSortOrder(sortOrder);
        TCopyNodeList sorted;
        m_graph.traverseOrderedGraph(sorted);
        std::vector<TRepositObject*> out;
        for (TCopyGraphNode* n : sorted) out.push_back(n->getObject());
        return out;
    }
};

// Splits at newlines. Empty lines inside the text are kept, but a final newline adds no empty
// entry: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines(const QvUString& text) {
    std::vector<std::string> out;
    std::string all = text.toUtf8(), line;
    for (char c : all) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Keeps a last line that has no newline after it.
    if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

// ---- building ----

TEST_F(CopyGraphTest, TheSameRootTwiceGivesOneNodeAndOneRootEntry) {
    GraphObject* a = m_pool.make(1, 10);
    EXPECT_EQ(m_graph.addObject(a, 0), 1);
    // The second add also returns 1, so the return value does not tell a new root from a known
    // one; only the entry counts below do.
    EXPECT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_EQ(m_graph.getAllGraphNodes().entries(), 1u);
    EXPECT_EQ(m_graph.getRootGraphNodes().entries(), 1u);
    TCopyGraphNode* n = node(a);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->isRoot());
    EXPECT_EQ(n->getMinCopyLevel(), 1u);
    EXPECT_EQ(n->getMaxCopyLevel(), 1u);
    EXPECT_EQ(n->getCopyOption(), TCopyGraphNode::Undecided);
}

TEST_F(CopyGraphTest, AChildMadeARootRestartsAtLevelOneAndRelevelsItsChildren) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject* c = m_pool.make(1, 3);
    a->depends(b);
    b->depends(c);
    // Levels count from 1 at the root, so the chain a, b, c gets 1, 2, 3.
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_EQ(node(b)->getMinCopyLevel(), 2u);
    EXPECT_EQ(node(c)->getMinCopyLevel(), 3u);
    EXPECT_FALSE(node(b)->isRoot());

    // The 1 asks for the dependency flag, but b already has a node from the walk below a. That
    // node is promoted in place: the node count stays 3 while the root list grows to 2.
    ASSERT_EQ(m_graph.addObject(b, 1), 1);
    EXPECT_EQ(m_graph.getAllGraphNodes().entries(), 3u);
    ASSERT_EQ(m_graph.getRootGraphNodes().entries(), 2u);
    EXPECT_EQ(m_graph.getRootGraphNodes()[1], node(b));
    EXPECT_TRUE(node(b)->isRoot());
    EXPECT_FALSE(node(b)->isDependency());  // the flag is given only to a node made by addObject
    // Both bounds restart, so even the maximum falls from 2 to 1, although a still leads to b.
    EXPECT_EQ(node(b)->getMinCopyLevel(), 1u);
    EXPECT_EQ(node(b)->getMaxCopyLevel(), 1u);
    EXPECT_EQ(node(c)->getMinCopyLevel(), 2u);
    EXPECT_EQ(node(c)->getMaxCopyLevel(), 3u);  // the longer way through a still exists
}

TEST_F(CopyGraphTest, ParentsAtLevelsOneAndThreeGiveMinTwoAndMaxFour) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* x = m_pool.make(1, 2);
    GraphObject* m = m_pool.make(1, 3);
    GraphObject* n = m_pool.make(1, 4);
    // x is linked directly first and reached again through m and n. The levels are a 1, m 2, n 3,
    // so x is met at 2 and later at 4; the second meeting must raise the maximum and leave the
    // minimum.
    a->depends(x);
    a->depends(m);
    m->depends(n);
    n->depends(x);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_EQ(node(n)->getMinCopyLevel(), 3u);
    EXPECT_EQ(node(x)->getMinCopyLevel(), 2u);
    EXPECT_EQ(node(x)->getMaxCopyLevel(), 4u);
    // Parents are listed in the order they were linked: a from the direct link, then n from the
    // long way round.
    ASSERT_EQ(node(x)->getParents().entries(), 2u);
    EXPECT_EQ(node(x)->getParents()[0], node(a));
    EXPECT_EQ(node(x)->getParents()[1], node(n));
}

TEST_F(CopyGraphTest, ANodeKeepsTheChildKindItWasMadeWith) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject* shared = m_pool.make(1, 3);
    // The first link makes the node, as a part. The later instance link from b adds a second
    // parent but must not change the kind.
    a->depends(shared, DEP_PART);
    a->depends(b);
    b->depends(shared, DEP_INSTANCE);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_FALSE(node(shared)->isInstance());
    EXPECT_EQ(node(shared)->getParents().entries(), 2u);
}

TEST_F(CopyGraphTest, CollectorKindsBecomeChildKinds) {
    // Dependency types and node types are numbered separately: 256 as a dependency type becomes
    // node type 512, while node type 256 comes from 2, 4096 and 0x4000.
    struct Case {
        uint32_t dependencyType;
        bool kept;
        uint32_t nodeType;
    } cases[] = {
        {2, true, 256},      {4096, true, 256}, {0x4000, true, 256}, {256, true, 512}, {8192, true, 512},
        {0x8000, true, 128}, {1, true, 0},      {0x0400, true, 0},   {8, false, 0},    {0x10000, false, 0},
    };
    GraphObject child(1, 1);
    for (const Case& c : cases) {
        TDepedencycollector collector;
        // The default filter passes bits 0 to 2 and 8 to 15. That is why 8 (bit 3) and 0x10000
        // (bit 16) are dropped in the table above.
        EXPECT_EQ(collector.getFilter(), 0xFF07u);
        collector.addChild(&child, c.dependencyType);
        ASSERT_EQ(collector.getNoChildren(), c.kept ? 1u : 0u) << c.dependencyType;
        // A dropped child leaves the collector empty, so there is no entry 0 to read.
        if (c.kept) {
            EXPECT_EQ(collector.getNodeTypeAt(0), c.nodeType) << c.dependencyType;
        }
    }

    // The same conversion seen from the other end: three kinds of link go through addObject, and
    // the nodes answer through their predicates.
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* inst = m_pool.make(1, 2);
    GraphObject* dep = m_pool.make(1, 3);
    GraphObject* glob = m_pool.make(1, 4);
    a->depends(inst, DEP_INSTANCE);
    a->depends(dep, DEP_DEPENDENCY);
    a->depends(glob, DEP_GLOBAL_REF);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_TRUE(node(inst)->isInstance());
    EXPECT_TRUE(node(dep)->isDependency());
    EXPECT_TRUE(node(glob)->isGlobalReference());
    EXPECT_FALSE(node(glob)->isInstance());
}

TEST_F(CopyGraphTest, LookupObjectsSkipInstancesExceptWorkflowsAndWorklets) {
    struct Case {
        uint32_t type;
        int skipsInstances;
    } cases[] = {{21, 1}, {68, 1}, {70, 0}, {71, 0}};
    // Every case gets a fresh graph, so the recorded flags come from collecting the children of
    // that one root.
    for (const Case& c : cases) {
        TCopyGraph graph(&m_from, &m_to, nullptr);
        GraphObject* a = m_pool.make(c.type, 1);
        ASSERT_EQ(graph.addObject(a, 0), 1);
        // The object records the flags it was given when the graph asked for its children. Types
        // 21 and 68 are told to skip instances, 70 and 71 are not; the flag checked next is 1 for
        // all four.
        EXPECT_EQ(a->m_sawSkipInstances, c.skipsInstances) << c.type;
        EXPECT_EQ(a->m_sawSkipInstChildren, 1);
    }
}

TEST_F(CopyGraphTest, ACollectedMappingIsAPartWhenReusableWidgetsExpand) {
    for (int expand : {0, 1}) {
        TCopyGraph graph(&m_from, &m_to, nullptr);
        // The option has to be set before addObject, because a node keeps the child kind it was
        // made with.
        if (expand) graph.setExpandOption(TCopyGraph::ExpandReusableWidgets);
        GraphObject* session = m_pool.make(68, 1);
        GraphObject* mapping = m_pool.make(21, 2);
        GraphObject* other = m_pool.make(25, 3);
        session->depends(mapping, DEP_DEPENDENCY);
        // A control of another type, linked the same way: it stays a dependency in both rounds, so
        // the option affects the type 21 child alone.
        session->depends(other, DEP_DEPENDENCY);
        ASSERT_EQ(graph.addObject(session, 0), 1);
        EXPECT_EQ(graph.findNode(mapping, nullptr)->isDependency(), expand ? 0 : 1);
        EXPECT_EQ(graph.findNode(other, nullptr)->isDependency(), 1);
    }
}

TEST_F(CopyGraphTest, ShortcutIdsAboveTheOffsetAreGlobalWithTheirBaseIdBelowIt) {
    // The offset is 0x7FFFFFFF, and only ids above it count as global: 0x80000005 - 0x7FFFFFFF =
    // 6, while 0x7FFFFFFF itself stays local and unchanged. The last row has the high id without
    // being a shortcut, and is left as it is.
    struct Case {
        uint32_t id;
        bool shortcut;
        uint32_t baseId;
        int inGdr;
    } cases[] = {
        {0x80000005u, true, 6, 1},
        {0x7FFFFFFFu, true, 0x7FFFFFFFu, 0},
        {0x80000005u, false, 0x80000005u, 0},
    };
    for (const Case& c : cases) {
        GraphObject* o = m_pool.make(1, c.id);
        if (c.shortcut) o->makeShortcut();
        // The node is constructed directly and not added to the graph, so its base id and flags
        // come from the constructor alone.
        TCopyGraphNode n(o, &m_graph);
        EXPECT_EQ(n.getBaseId(), c.baseId);
        EXPECT_EQ(n.isInGDR(), c.inGdr);
        EXPECT_EQ(n.isShortcut(), c.shortcut ? 1 : 0);
    }
}

TEST_F(CopyGraphTest, ADependencyTakesItsParentsGlobalRepositoryFlag) {
    // A shortcut with an id above the offset, so its node is in the global repository. Neither
    // child would be by itself: both have low ids and are no shortcuts.
    GraphObject* a = m_pool.make(1, 0x80000009u);
    a->makeShortcut();
    GraphObject* dep = m_pool.make(1, 2);
    GraphObject* part = m_pool.make(1, 3);
    a->depends(dep, DEP_DEPENDENCY);
    a->depends(part, DEP_PART);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    // Only the dependency link passes the flag down; the part, under the same parent, keeps its
    // own answer.
    EXPECT_EQ(node(dep)->isInGDR(), 1);
    EXPECT_EQ(node(part)->isInGDR(), 0);
}

TEST_F(CopyGraphTest, LinkingTheSameChildTwiceIsRefused) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    a->depends(b);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    // Opened after the graph is built, so the count covers the second link alone.
    RefAssertScope asserts;
    // The refusal returns 0 and raises one assert, and it must leave both sides alone: a's child
    // list and b's parent list still hold one entry.
    EXPECT_EQ(node(a)->addChild(node(b)), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(node(a)->getChildren().entries(), 1u);
    EXPECT_EQ(node(b)->getParents().entries(), 1u);
}

// ---- visit marks, finds and the hash ----

TEST_F(CopyGraphTest, ClearingAWalkBitForgetsOnlyTheNodesThatWalkVisited) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject* c = m_pool.make(1, 3);
    a->depends(b);
    a->depends(c);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    // Taken once, before the marks are read, so that only the two finds below can change them.
    TCopyGraphNode *na = node(a), *nb = node(b), *nc = node(c);

    // A find walks down from the given node and marks what it visits with bit 4.
    EXPECT_EQ(m_graph.findNode(c, na), nc);  // walks a, b, c
    EXPECT_TRUE(na->hasTraverseOption(4) && nb->hasTraverseOption(4) && nc->hasTraverseOption(4));
    // Starting at c, the new walk visits c alone. If the earlier marks were kept, a and b would
    // look visited to the next walk that uses this bit.
    EXPECT_EQ(m_graph.findNode(c, nc), nc);  // forgets the first walk's marks
    EXPECT_FALSE(na->hasTraverseOption(4));
    EXPECT_FALSE(nb->hasTraverseOption(4));
    EXPECT_TRUE(nc->hasTraverseOption(4));
    // A mark set behind the list's back survives the clearing of that bit.
    nb->unSetTraverseOption(0);
    na->setTraverseOption(4096);
    nb->setTraverseOption(4096);
    // Clearing works on one bit at a time: c loses 4, while a keeps 4096 until that bit is cleared
    // in turn.
    m_graph.clearGraphNodes(4);
    EXPECT_FALSE(nc->hasTraverseOption(4));
    EXPECT_TRUE(na->hasTraverseOption(4096));
    m_graph.clearGraphNodes(4096);
    EXPECT_FALSE(na->hasTraverseOption(4096));
    EXPECT_FALSE(nb->hasTraverseOption(4096));
}

TEST_F(CopyGraphTest, FindsByWalkMatchTheCopyOnceOneIsRecorded) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject copyOfB(1, 22);
    a->depends(b);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_EQ(node(&copyOfB), nullptr);
    // The second argument says whether the node hash is updated too. No hash has been built here,
    // so 0 is passed.
    node(b)->setObjectCopy(&copyOfB, 0);
    EXPECT_EQ(node(&copyOfB), node(b));
    // Recording a copy does not hide the source object: b is still found by the node made for it.
    EXPECT_EQ(m_graph.findNode(b, node(b)), node(b));
}

// Once copies are recorded, an object is found by its copy where the walk from the roots meets
// that first, even before the node made for it; an object no node holds as a copy (any more) is
// found where it was made, and a copy dropped by every node is not found at all.
TEST_F(CopyGraphTest, FindsWithCopiesRecordedAnswerAsTheWalkDoes) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject* c = m_pool.make(1, 3);
    GraphObject* d = m_pool.make(1, 4);
    GraphObject other(1, 30);
    a->depends(b);
    a->depends(c);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    TCopyGraphNode *na = node(a), *nb = node(b), *nc = node(c);
    // b's node now claims c as its copy although c has a node of its own, so two nodes could
    // answer for c.
    nb->setObjectCopy(c, 0);  // the walk meets b before c
    EXPECT_EQ(node(c), nb);
    EXPECT_EQ(node(b), nb);
    EXPECT_EQ(node(a), na);
    nc->setObjectCopy(c, 0);  // two nodes hold c
    // b's node gives up c for another object, which leaves c's own node as the only holder.
    nb->setObjectCopy(&other, 0);
    EXPECT_EQ(node(c), nc);
    EXPECT_EQ(node(&other), nb);
    // With no holder left, the search falls back to the node made for c.
    nc->setObjectCopy(nullptr, 0);
    EXPECT_EQ(node(c), nc);
    nb->setObjectCopy(nullptr, 0);
    EXPECT_EQ(node(&other), nullptr);
    // A root added now links to the node that holds its child as a copy.
    d->depends(&other);
    // Must be set before d is added: linking d's child searches the graph for the object, and this
    // copy is what leads it to c's node instead of a new one.
    nc->setObjectCopy(&other, 0);
    ASSERT_EQ(m_graph.addObject(d, 0), 1);
    ASSERT_EQ(node(d)->getChildren().entries(), 1u);
    EXPECT_EQ(node(d)->getChildren()[0], nc);
    EXPECT_EQ(node(d), m_graph.getRootGraphNodes()[1]);
}

// The node hash against a plain map, over keys packed so closely that their probe runs meet:
// removals in the middle of runs, re-insertion of removed keys, and enough keys to grow the table
// several times while a vector handed out earlier is held.
TEST(CopyGraphHashTest, KeepsEveryKeyThroughGrowthRemovalAndReinsertion) {
    // Keys are plain numbers used as addresses, 16 apart: key(3) is 0x10030. They point at no
    // object, so the hash may compare them but must not follow them.
    auto key = [](size_t i) { return reinterpret_cast<const TRepositObject*>(uintptr_t{0x10000} + 16 * i); };
    // Markers start at 0x900000, far above the largest key used, 0x23890, so a key cannot pass for
    // a marker. They are not followed either.
    auto marker = [](size_t i) { return reinterpret_cast<TCopyGraphNode*>(uintptr_t{0x900000} + 16 * i); };
    constexpr size_t kKeys = 5000;
    TCopyGraphHash hash;
    std::unordered_map<const TRepositObject*, TCopyGraphNode*> model;
    TCopyNodeList* first = hash.findOrAdd(key(0));
    ASSERT_NE(first, nullptr);
    first->append(marker(0));
    model[key(0)] = marker(0);
    for (size_t i = 1; i < kKeys; ++i) {
        hash.findOrAdd(key(i))->append(marker(i));
        model[key(i)] = marker(i);
    }
    EXPECT_EQ(hash.findOrAdd(key(0)), first);  // the vector did not move as the table grew
    // A null key is refused: no vector is made, and the size checked later does not count it.
    EXPECT_EQ(hash.findOrAdd(nullptr), nullptr);

    struct Step {
        size_t stride, offset;
        bool reinsert;
    };
    // The steps overlap, so remove also meets keys that are already gone. Key 13 is removed by the
    // first step (1 + 3 * 4), removed again by the last (3 + 5 * 2), and then added back with
    // marker 5013.
    for (const Step& step : {Step{3, 1, false}, Step{7, 0, true}, Step{2, 0, false}, Step{5, 3, true}}) {
        for (size_t i = step.offset; i < kKeys; i += step.stride) {
            hash.remove(key(i));
            model.erase(key(i));
        }
        hash.remove(key(kKeys + 1));  // never there
        if (step.reinsert) {
            // Twice the stride brings back every second key of the step, so filled and empty
            // places stay mixed.
            for (size_t i = step.offset; i < kKeys; i += 2 * step.stride) {
                TCopyNodeList* fresh = hash.findOrAdd(key(i));
                ASSERT_TRUE(fresh->isEmpty()) << "key " << i;  // nothing of the removed vector
                // A marker that differs from the key's first one, so an answer from the old vector
                // would show up as a mismatch.
                fresh->append(marker(kKeys + i));
                model[key(i)] = marker(kKeys + i);
            }
        }
        // Checked after every step and for absent keys too. A removal that breaks a probe run
        // would hide a key further along, and this shows which step did it.
        ASSERT_EQ(hash.size(), model.size());
        for (size_t i = 0; i < kKeys; ++i) {
            TCopyNodeList* nodes = hash.find(key(i));
            auto it = model.find(key(i));
            if (it == model.end()) {
                EXPECT_EQ(nodes, nullptr) << "key " << i;
                continue;
            }
            ASSERT_NE(nodes, nullptr) << "key " << i;
            ASSERT_EQ(nodes->entries(), 1u) << "key " << i;
            EXPECT_EQ((*nodes)[0], it->second) << "key " << i;
        }
    }
}

// Keys asked for just before they are removed, and a removed key's vector handed to another key:
// no look-up may still answer with the vector of a key that is gone.
TEST(CopyGraphHashTest, ForgetsARemovedKeyJustAskedFor) {
    // Few keys, so the looking up and removing below can be followed by hand. As in the test
    // before, the addresses are made up.
    auto key = [](size_t i) { return reinterpret_cast<const TRepositObject*>(uintptr_t{0x20000} + 16 * i); };
    auto marker = [](size_t i) { return reinterpret_cast<TCopyGraphNode*>(uintptr_t{0x700000} + 16 * i); };
    TCopyGraphHash hash;
    for (size_t i = 0; i < 4; ++i) hash.findOrAdd(key(i))->append(marker(i));
    // Asked in turn, as a copy asks about an object and its copy, then the older one removed.
    ASSERT_NE(hash.find(key(0)), nullptr);
    ASSERT_NE(hash.find(key(1)), nullptr);
    // Key 0 is not the latest key asked for but the one before it. Key 1 must still be found
    // afterwards, with its own marker.
    hash.remove(key(0));
    EXPECT_EQ(hash.find(key(0)), nullptr);
    ASSERT_NE(hash.find(key(1)), nullptr);
    EXPECT_EQ((*hash.find(key(1)))[0], marker(1));
    // The freed vector goes to a new key; the removed key must not find it.
    TCopyNodeList* reused = hash.findOrAdd(key(9));
    ASSERT_NE(reused, nullptr);
    EXPECT_TRUE(reused->isEmpty());
    reused->append(marker(9));
    EXPECT_EQ(hash.find(key(0)), nullptr);
    ASSERT_NE(hash.find(key(9)), nullptr);
    // One entry, the marker just added: nothing of key 0's marker came along.
    EXPECT_EQ(hash.find(key(9))->entries(), 1u);
    // The most recent key removed, then asked for again and added anew.
    hash.remove(key(9));
    EXPECT_EQ(hash.find(key(9)), nullptr);
    EXPECT_TRUE(hash.findOrAdd(key(9))->isEmpty());
    EXPECT_EQ(hash.find(nullptr), nullptr);
    // Keys 1, 2, 3 and 9 remain: four were added, 0 was removed, and 9 was added, removed and
    // added again. The null look-up adds nothing.
    EXPECT_EQ(hash.size(), 4u);
    for (size_t i : {1, 2, 3}) EXPECT_EQ((*hash.find(key(i)))[0], marker(i)) << "key " << i;
}

TEST_F(CopyGraphTest, TheHashFindsNodesBySourceAndByCopy) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject copyOfA(1, 11);
    a->depends(b);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    {
        // Closed before the hash is built, so only the early look-up is counted. It fails with
        // null and one assert and does not fall back to a walk.
        RefAssertScope asserts;  // no hash yet
        EXPECT_EQ(m_graph.findNodeByHash(a, TCopyGraph::FindFirst), nullptr);
        EXPECT_EQ(asserts.count(), 1u);
    }
    m_graph.buildGraphHash();
    m_graph.buildGraphHash();  // adds nothing twice
    ASSERT_NE(m_graph.findNodesByHash(a), nullptr);
    EXPECT_EQ(m_graph.findNodesByHash(a)->entries(), 1u);
    EXPECT_EQ(m_graph.findNodeByHash(a, TCopyGraph::FindSourceObject), node(a));
    EXPECT_EQ(m_graph.findNodeByHash(&copyOfA, TCopyGraph::FindObjectCopy), nullptr);

    // With 0 the copy is recorded on the node but not in the hash, so the hash does not find it.
    // The same call with 1 enters it.
    node(a)->setObjectCopy(&copyOfA, 0);
    EXPECT_EQ(m_graph.findNodeByHash(&copyOfA, TCopyGraph::FindObjectCopy), nullptr);
    node(a)->setObjectCopy(&copyOfA, 1);
    EXPECT_EQ(m_graph.findNodeByHash(&copyOfA, TCopyGraph::FindObjectCopy), m_graph.getRootGraphNodes()[0]);
    // The mode limits which role may match: the object is known as a copy, so a search by source
    // gives nothing, while FindFirst accepts either role.
    EXPECT_EQ(m_graph.findNodeByHash(&copyOfA, TCopyGraph::FindSourceObject), nullptr);
    EXPECT_EQ(m_graph.findNodeByHash(&copyOfA, TCopyGraph::FindFirst), m_graph.getRootGraphNodes()[0]);
}

// ---- dump ----

TEST_F(CopyGraphTest, DumpWritesEachNodeWithItsParentsAndMergeGroup) {
    GraphObject* m1 = m_pool.make(21, 100, u"m_one");
    GraphObject* m2 = m_pool.make(21, 101, u"m_two");
    // Two objects with the same id and type: each gets its own node, and mergeObjects can group
    // them because t1 is made reusable below.
    GraphObject* t1 = m_pool.make(2, 50, u"t_shared");
    GraphObject* t2 = m_pool.make(2, 50, u"t_shared");
    // Printed as a signed number, 0x80000007 is -2147483641. As a shortcut above the offset its
    // base id is 0x80000007 - 0x7FFFFFFF = 8.
    GraphObject* inst = m_pool.make(3, 0x80000007u, u"inst");
    m1->m_typeName = m2->m_typeName = u"Mapping";
    t1->m_typeName = t2->m_typeName = u"Transformation";
    inst->m_typeName = u"Widget";
    inst->makeShortcut();
    t1->m_reusable = 1;
    m1->depends(t1);
    m1->depends(inst, DEP_INSTANCE);
    m2->depends(t2);
    ASSERT_EQ(m_graph.addObject(m1, 0), 1);
    ASSERT_EQ(m_graph.addObject(m2, 0), 1);
    node(m1)->setCopyOption(TCopyGraphNode::Copied);
    // This option is printed without a word, so t2's line in the merge list ends right after "is
    // ".
    node(t2)->setCopyOption(TCopyGraphNode::Appended);
    node(inst)->setRemoveShortcut(1);
    m_graph.mergeObjects();

    zostrstream merged;
    node(t1)->dumpNode(&merged);
    // The head line shows 2.2 because t1 lies at level 2 only. Its parent list names m1 alone,
    // since m2 is the parent of the other member; the merge list covers the whole group, t1
    // included, with t2 first.
    const std::vector<std::string> expectedMerged = {
        "2.2 NODE: Transformation  t_shared is Undecided[ID 50, TYPE 2, SC N, GDR N, BASE_ID 50, REMOVE_SC: "
        "N, "
        "CONV_LOC: N, CONV_GLOB: N, PART_OF_SC: N]",
        "    -------Parent List-------------",
        "    1 NODE: Mapping  m_one is Copied",
        "    -------Merge List-------------",
        "    2 NODE: Transformation  t_shared is ",
        "    2 NODE: Transformation  t_shared is Undecided",
        "--------------------------",
    };
    EXPECT_EQ(lines(merged.str()), expectedMerged);

    zostrstream single;
    node(inst)->dumpNode(&single);
    // An instance has the word Instance after its type name. This node is in no group, so the
    // merge list heading is left out as well.
    const std::vector<std::string> expected = {
        "2.2 NODE: Widget Instance inst is Undecided[ID -2147483641, TYPE 3, SC Y, GDR Y, BASE_ID 8, "
        "REMOVE_SC: Y, CONV_LOC: N, CONV_GLOB: N, PART_OF_SC: N]",
        "    -------Parent List-------------",
        "    1 NODE: Mapping  m_one is Copied",
        "--------------------------",
    };
    EXPECT_EQ(lines(single.str()), expected);

    // The graph dump writes the same blocks in copy order.
    zostrstream all;
    m_graph.dumpGraph(&all);
    const std::vector<std::string> dumped = lines(all.str());
    // Stops the test here if nothing was written, since the next check reads the first line.
    ASSERT_FALSE(dumped.empty());
    // The two roots tie; the later one goes before the earlier under the insertion rule.
    EXPECT_EQ(dumped[0].substr(0, 39), "1.1 NODE: Mapping  m_two is Undecided[I");
    RefAssertScope asserts;
    // A null stream is reported by one assert.
    node(m1)->dumpNode(nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- merging, the node to copy and the copy order ----

class MergeTest : public CopyGraphTest {
  protected:
    // Two mappings, each with its own node of one reusable transformation.
    void buildSharedTransformation() {
        // t1 and t2 are separate objects with the same type and id, so the graph makes two nodes
        // for them. Only t1 is reusable, which is enough to start a group. A failed ASSERT leaves
        // this helper only; the calling test goes on.
        m1 = m_pool.make(21, 100, u"m1");
        m2 = m_pool.make(21, 101, u"m2");
        t1 = m_pool.make(2, 50, u"t");
        t2 = m_pool.make(2, 50, u"t");
        t1->m_reusable = 1;
        m1->depends(t1);
        m2->depends(t2);
        ASSERT_EQ(m_graph.addObject(m1, 0), 1);
        ASSERT_EQ(m_graph.addObject(m2, 0), 1);
    }
    GraphObject *m1 = nullptr, *m2 = nullptr, *t1 = nullptr, *t2 = nullptr;
};

TEST_F(MergeTest, TwoMappingsSharingAReusableTransformationCopyItOnce) {
    buildSharedTransformation();
    m_graph.mergeObjects();
    TCopyGraphNode *n1 = node(t1), *n2 = node(t2);
    ASSERT_NE(n1->getMergeList(), nullptr);
    // Both members point to one shared list, not to equal copies of it.
    EXPECT_EQ(n1->getMergeList(), n2->getMergeList());
    EXPECT_EQ(m_graph.getMergeLists().entries(), 1u);
    EXPECT_EQ(n1->getNodeToCopy(), n2->getNodeToCopy());
    EXPECT_EQ(n1->getObjectToCopy(), n2->getObjectToCopy());

    const std::vector<TRepositObject*> order = ordered(TCopyGraph::SortByMinLevel);
    // Four nodes give three entries, since a merged group takes one place in the order.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], m1);
    EXPECT_EQ(order[1], m2);
    EXPECT_EQ(order[2], n1->getObjectToCopy());

    GraphObject copy(2, 900);
    // The hash has to exist before the copy is set with 1, which enters it there.
    m_graph.buildGraphHash();
    n2->setObjectCopy(&copy, 1);
    // Set through n2, the copy is seen on n1 as well, and the hash lists both nodes under it.
    // Otherwise the second member would look as if it had not been copied.
    EXPECT_EQ(n1->getObjectCopy(), &copy);
    EXPECT_EQ(n2->getObjectCopy(), &copy);
    ASSERT_NE(m_graph.findNodesByHash(&copy), nullptr);
    EXPECT_EQ(m_graph.findNodesByHash(&copy)->entries(), 2u);

    // Merging again dissolves the first groups before it forms new ones.
    m_graph.mergeObjects();
    EXPECT_EQ(m_graph.getMergeLists().entries(), 1u);
    EXPECT_EQ(node(t1)->getMergeList()->entries(), 2u);
}

TEST_F(MergeTest, ANonReusableObjectOnlyJoinsAGroupStartedByAReusableOne) {
    buildSharedTransformation();
    // Changed after the nodes were made and still effective: whether an object is reusable is read
    // when mergeObjects runs. With neither object reusable, no group can start.
    t1->m_reusable = 0;
    m_graph.mergeObjects();
    EXPECT_EQ(node(t1)->getMergeList(), nullptr);
    EXPECT_TRUE(m_graph.getMergeLists().isEmpty());
}

TEST_F(MergeTest, AStayingShortcutNeverMergesWithACopiedNode) {
    struct Case {
        bool t2Shortcut, t2Removed, t1Shortcut, t1Removed;
        bool merges;
    } cases[] = {
        {true, false, false, false, false},  // stays vs copied
        {true, true, false, false, true},    // removed shortcut is copied as an object
        {true, false, true, false, true},    // both stay
    };
    for (const Case& c : cases) {
        TCopyGraph graph(&m_from, &m_to, nullptr);
        GraphObject* a1 = m_pool.make(21, 100);
        GraphObject* a2 = m_pool.make(21, 101);
        GraphObject* x1 = m_pool.make(2, 50);
        GraphObject* x2 = m_pool.make(2, 50);
        // x1 is the reusable one in all three rows, so the shortcut settings alone decide whether
        // the pair merges.
        x1->m_reusable = 1;
        if (c.t1Shortcut) x1->makeShortcut();
        if (c.t2Shortcut) x2->makeShortcut();
        a1->depends(x1);
        a2->depends(x2);
        ASSERT_EQ(graph.addObject(a1, 0), 1);
        ASSERT_EQ(graph.addObject(a2, 0), 1);
        // Set by hand in place of processShortcuts. It has to come before mergeObjects, which
        // compares whether each node stays a shortcut or is copied as an object.
        graph.findNode(x1, nullptr)->setRemoveShortcut(c.t1Removed);
        graph.findNode(x2, nullptr)->setRemoveShortcut(c.t2Removed);
        graph.mergeObjects();
        EXPECT_EQ(graph.findNode(x2, nullptr)->needsToMerge(), c.merges ? 1 : 0);
    }
}

TEST_F(MergeTest, TheNodeToCopyPrefersNonShortcutsThenTheLaterSavedThenTheSecondMember) {
    // The rules apply in this order, and each row isolates one. In the first, x2 was saved ten
    // years later and still loses because it is a shortcut; in the third, one second decides.
    struct Case {
        const char16_t *saved1, *saved2;
        bool t2Shortcut;
        int expectT1;  // 1: t1 is the node to copy, 0: t2
    } cases[] = {
        {u"01/01/2020 00:00:00", u"01/01/2030 00:00:00", true, 1},   // non-shortcut whatever the times
        {u"01/02/2020 00:00:00", u"01/01/2020 23:59:59", false, 1},  // later saved
        {u"01/01/2020 00:00:00", u"01/01/2020 00:00:01", false, 0},
        {u"05/05/2021 10:00:00", u"05/05/2021 10:00:00", false, 1},  // equal: second member (t1)
    };
    for (const Case& c : cases) {
        TCopyGraph graph(&m_from, &m_to, nullptr);
        GraphObject* a1 = m_pool.make(21, 100);
        GraphObject* a2 = m_pool.make(21, 101);
        GraphObject* x1 = m_pool.make(2, 50);
        GraphObject* x2 = m_pool.make(2, 50);
        x1->m_reusable = 1;
        x1->setLastSaved(c.saved1);
        x2->setLastSaved(c.saved2);
        if (c.t2Shortcut) x2->makeShortcut();
        a1->depends(x1);
        a2->depends(x2);
        ASSERT_EQ(graph.addObject(a1, 0), 1);
        ASSERT_EQ(graph.addObject(a2, 0), 1);
        // Without this the shortcut would stay one, the pair would not merge, and there would be
        // no node to choose.
        if (c.t2Shortcut) graph.findNode(x2, nullptr)->setRemoveShortcut(1);
        graph.mergeObjects();
        TCopyGraphNode* n1 = graph.findNode(x1, nullptr);
        ASSERT_TRUE(n1->needsToMerge());
        // The group lists x2 first (the node that matched), then x1 (the reusable one).
        EXPECT_EQ(n1->getMergeList()->first(), graph.findNode(x2, nullptr));
        EXPECT_EQ(n1->getNodeToCopy(), c.expectT1 ? n1 : graph.findNode(x2, nullptr));
    }
}

TEST_F(CopyGraphTest, CompositeOrderPutsSkippedFirstThenMappingSessionWorkflow) {
    GraphObject* wf = m_pool.make(71, 1, u"wf");
    GraphObject* session = m_pool.make(68, 2, u"s");
    GraphObject* mapping = m_pool.make(21, 3, u"m");
    GraphObject* skipped = m_pool.make(71, 4, u"skipped");
    // All four are roots at level 1 and are added in an order unlike the expected one, so neither
    // level nor insertion explains the result.
    for (GraphObject* o : {wf, session, skipped, mapping}) ASSERT_EQ(m_graph.addObject(o, 0), 1);
    // Has the same type as wf, which comes last; the copy option alone moves this one to the
    // front.
    node(skipped)->setCopyOption(TCopyGraphNode::Skipped);
    const std::vector<TRepositObject*> order = ordered(TCopyGraph::SortComposite);
    const std::vector<TRepositObject*> expected = {skipped, mapping, session, wf};
    EXPECT_EQ(order, expected);
}

TEST_F(CopyGraphTest, LevelOrderPutsRootsFirstAndParentsBeforeTheirDescendants) {
    GraphObject* a = m_pool.make(1, 1, u"a");
    GraphObject* b = m_pool.make(1, 2, u"b");
    GraphObject* c = m_pool.make(1, 3, u"c");
    GraphObject* d = m_pool.make(1, 4, u"d");
    a->depends(b);
    b->depends(c);
    d->depends(c);  // c: min level 2 through d, but below b (level 2) too
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    ASSERT_EQ(m_graph.addObject(d, 0), 1);
    // First reached at level 3 through a and b; adding d as a root brings the minimum down to 2.
    EXPECT_EQ(node(c)->getMinCopyLevel(), 2u);
    const std::vector<TRepositObject*> order = ordered(TCopyGraph::SortByMinLevel);
    // The two roots are not ordered: the later one is placed before the earlier. b and c tie on
    // level 2; b is c's parent.
    const std::vector<TRepositObject*> expected = {d, a, b, c};
    EXPECT_EQ(order, expected);
}

TEST_F(CopyGraphTest, ObjectCyclesNeedALevelSortOrder) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    a->depends(b);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    node(b)->setObjectCopy(a, 0);  // b's copy would be a: a would contain itself
    m_graph.setSortOrder(TCopyGraph::SortByMinLevel);
    // The answer depends on the sort order set just before. Under the composite order the same
    // graph reports no object cycle.
    EXPECT_EQ(m_graph.hasObjectCycles(), 1);
    m_graph.setSortOrder(TCopyGraph::SortComposite);
    EXPECT_EQ(m_graph.hasObjectCycles(), 0);
    // Looks at the links between nodes, not at copies: a to b is a plain chain.
    EXPECT_EQ(m_graph.hasCycles(), 0);
}

TEST_F(CopyGraphTest, CyclesAreFoundAndTheirNodesFreedOnce) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject* c = m_pool.make(1, 3);
    a->depends(b);
    b->depends(c);
    c->depends(b);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    EXPECT_EQ(m_graph.hasCycles(), 1);
    // The search runs down from the first argument to the second. b lies below c because of the
    // cycle, but a does not lie below b, so the next check gives 0.
    EXPECT_EQ(m_graph.isChild(node(c), node(b)), 1);
    EXPECT_EQ(m_graph.isChild(node(b), node(a)), 0);
    // A cycle through a root too; the graph's destructor must free all of them exactly once.
    c->depends(a);
    TCopyGraph cyclic(&m_from, &m_to, nullptr);
    ASSERT_EQ(cyclic.addObject(a, 0), 1);
    // b already has a node from the walk below a, so it becomes a second root and the count stays
    // at 3.
    ASSERT_EQ(cyclic.addObject(b, 0), 1);
    EXPECT_EQ(cyclic.getAllGraphNodes().entries(), 3u);
    cyclic.clearGraph();
    EXPECT_TRUE(cyclic.getAllGraphNodes().isEmpty());
}

TEST_F(MergeTest, RelativesInALevelRangeIncludeThoseOfMergedMembers) {
    buildSharedTransformation();
    GraphObject* below = m_pool.make(1, 7);
    // Linked after the helper has filled the fixture's graph, hence the separate graph here, which
    // is built with this child in place.
    t2->depends(below);  // reached only through t2's node
    TCopyGraph graph(&m_from, &m_to, nullptr);
    ASSERT_EQ(graph.addObject(m1, 0), 1);
    ASSERT_EQ(graph.addObject(m2, 0), 1);
    graph.mergeObjects();
    TCopyGraphNode* n1 = graph.findNode(t1, nullptr);
    ASSERT_TRUE(n1->needsToMerge());
    TCopyNodeList children;
    // The range 3 to 3 asks for one level: mappings are at 1, the merged pair at 2, below at 3. n1
    // has no child of its own, so the single hit comes through the other member of its group.
    graph.getAllChildren(n1, children, 3, 3, 0);
    ASSERT_EQ(children.entries(), 1u);
    EXPECT_EQ(children[0]->getObject(), below);

    TCopyNodeList parents;
    graph.getAllParents(n1, parents, 1, 1, 1);
    ASSERT_EQ(parents.entries(), 2u);  // m1 and, through t2, m2
    // The same call as before with only the sort order changed. Level ranges find nothing under
    // the composite order.
    graph.setSortOrder(TCopyGraph::SortComposite);
    parents.clear();
    graph.getAllParents(n1, parents, 1, 1, 1);
    EXPECT_TRUE(parents.isEmpty());
}

TEST_F(CopyGraphTest, PathsRunFromTheNodeUpToEachRoot) {
    GraphObject* a = m_pool.make(1, 1);
    GraphObject* b = m_pool.make(1, 2);
    GraphObject* c = m_pool.make(1, 3);
    GraphObject* d = m_pool.make(1, 4);
    a->depends(b);
    b->depends(c);
    d->depends(c);
    ASSERT_EQ(m_graph.addObject(a, 0), 1);
    ASSERT_EQ(m_graph.addObject(d, 0), 1);
    RWTValOrderedVector<TCopyNodeList*> paths;
    // The first argument is the path walked so far, empty at the start. Each result begins with
    // the node itself and ends at a root, in the order of c's parents: c, b, a through the first
    // and c, d through the second.
    node(c)->getAllPaths(TCopyNodeList(), paths);
    ASSERT_EQ(paths.entries(), 2u);
    ASSERT_EQ(paths[0]->entries(), 3u);
    EXPECT_EQ((*paths[0])[0], node(c));
    EXPECT_EQ((*paths[0])[1], node(b));
    EXPECT_EQ((*paths[0])[2], node(a));
    ASSERT_EQ(paths[1]->entries(), 2u);
    EXPECT_EQ((*paths[1])[1], node(d));
    // The vector holds pointers to lists made by getAllPaths. The caller owns them, and clearing
    // the vector alone would leak them.
    paths.clearAndDestroy();
}

// ---- shortcut processing and predicates ----

TEST(CopyGraphShortcuts, TheDirectionOfTheCopyDecidesHowStayingShortcutsArePointed) {
    PlaceRepository global(u"global", 1);
    PlaceRepository local(u"local", 3);
    local.setGlobalRepository(&global);
    // The global repository is a variable of this test, so the local one must not own and free it.
    local.setOwnsLinkedRepositories(0);
    // One id shows how the target decides: 12 stays a shortcut when copied from global to local
    // and is removed the other way. 0x80000010 lies above the offset, so it already stands for a
    // global object and can go on pointing there.
    struct Case {
        const char* what;
        TRepositoryBase* from;
        TRepositoryBase* to;
        uint32_t shortcutId;
        int toGlobal, toLocal, removed;
    } cases[] = {
        {"global to local", &global, &local, 12, 1, 0, 0},
        {"local to global, global object", &local, &global, 0x80000010u, 0, 1, 0},
        {"local to global, local object", &local, &global, 12, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectPool pool;
        GraphObject* root = pool.make(21, 1);
        GraphObject* sc = pool.make(2, c.shortcutId);
        GraphObject* below = pool.make(1, 3);
        sc->makeShortcut()->m_objectId = c.shortcutId;
        sc->m_folder = 77;
        root->depends(sc);
        sc->depends(below);
        TCopyGraph graph(c.from, c.to, nullptr);
        ASSERT_EQ(graph.addObject(root, 0), 1);
        // Needs the finished graph. It sets the flags read below on the shortcut and on the nodes
        // under it.
        ASSERT_EQ(graph.processShortcuts(), 1);
        TCopyGraphNode* n = graph.findNode(sc, nullptr);
        EXPECT_EQ(n->convertToGlobal(), c.toGlobal);
        EXPECT_EQ(n->convertToLocal(), c.toLocal);
        EXPECT_EQ(n->removeShortcut(), c.removed);
        // What lies below a staying shortcut is only part of it. Once the shortcut is removed, the
        // same node belongs to an object that is really copied, so both answers flip together.
        EXPECT_EQ(graph.findNode(below, nullptr)->isPartOfShortcut(), c.removed ? 0 : 1);
        EXPECT_EQ(graph.findNode(below, nullptr)->copyingBaseObject(), c.removed ? 1 : 0);
        EXPECT_EQ(n->getRepository(), c.from);
        // The root has a low id and is no shortcut, so here the flag comes from the source
        // repository alone.
        EXPECT_EQ(graph.findNode(root, nullptr)->isInGDR(), c.from == &global ? 1 : 0);
    }
}

TEST(CopyGraphShortcuts, UnrelatedRepositoriesRemoveEveryShortcut) {
    PlaceRepository a(u"a");
    PlaceRepository b(u"b");
    ObjectPool pool;
    GraphObject* sc = pool.make(2, 5);
    sc->makeShortcut();
    TCopyGraph graph(&a, &b, nullptr);
    ASSERT_EQ(graph.addObject(sc, 0), 1);
    ASSERT_EQ(graph.processShortcuts(), 1);
    TCopyGraphNode* n = graph.findNode(sc, nullptr);
    // The repositories are not linked, so a shortcut in the target could not reach its object. The
    // base object is copied in its place, and its references remain to be checked.
    EXPECT_EQ(n->removeShortcut(), 1);
    EXPECT_EQ(n->copyingBaseObject(), 1);
    EXPECT_EQ(n->hasDependencies(), 1);
}

TEST(CopyGraphShortcuts, InCompositeLooksAtParentsAndMergedMembers) {
    PlaceRepository rep(u"r");
    ObjectPool pool;
    GraphObject* a = pool.make(1, 1);
    GraphObject* dep = pool.make(1, 2);
    a->depends(dep, DEP_DEPENDENCY);
    TCopyGraph graph(&rep, &rep, nullptr);
    ASSERT_EQ(graph.addObject(a, 0), 1);
    EXPECT_EQ(graph.findNode(a, nullptr)->isInComposite(), 0);
    EXPECT_EQ(graph.findNode(dep, nullptr)->isInComposite(), 0);  // a dependency is not a part
    // Without a shortcut record every copied object still has its references to check.
    EXPECT_EQ(graph.findNode(a, nullptr)->hasDependencies(), 1);
}

TEST(CopyGraphLifetime, AnAttachmentLeftOnANodeIsReported) {
    PlaceRepository rep(u"r");
    GraphObject a(1, 1);
    int info = 0;
    // Declared outside the inner block, so it is still counting when the graph is destroyed at the
    // end of that block.
    RefAssertScope asserts;
    {
        TCopyGraph graph(&rep, &rep, nullptr);
        ASSERT_EQ(graph.addObject(&a, 0), 1);
        // Nothing takes the attachment off again, and the graph's destruction reports it with one
        // assert.
        graph.findNode(&a, nullptr)->setGraphInfo(&info);
    }
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(CopyGraphTest, AMergedNodeHidesWhatLiesBelowItFromLaterMerges) {
    // Two mappings, each with its own node of one reusable mapplet that holds its own node of one
    // reusable transformation. The mapplets merge first; the transformations below them are then
    // no longer searched, so they stay apart.
    GraphObject* m1 = m_pool.make(21, 1);
    GraphObject* m2 = m_pool.make(21, 2);
    GraphObject* p1 = m_pool.make(44, 10);
    GraphObject* p2 = m_pool.make(44, 10);
    GraphObject* t1 = m_pool.make(2, 20);
    GraphObject* t2 = m_pool.make(2, 20);
    GraphObject* loose1 = m_pool.make(2, 30);
    GraphObject* loose2 = m_pool.make(2, 30);
    // t1 and t2 are both reusable and share an id, so they would qualify for a group; only the
    // merged mapplets above keep them apart. loose2 is left out here and joins the group that
    // loose1 starts.
    for (GraphObject* o : {p1, p2, t1, t2, loose1}) o->m_reusable = 1;
    m1->depends(p1);
    m2->depends(p2);
    p1->depends(t1);
    p2->depends(t2);
    m1->depends(loose1);
    m2->depends(loose2);
    ASSERT_EQ(m_graph.addObject(m1, 0), 1);
    ASSERT_EQ(m_graph.addObject(m2, 0), 1);
    m_graph.mergeObjects();
    EXPECT_TRUE(node(p1)->needsToMerge());
    EXPECT_EQ(node(p1)->getMergeList(), node(p2)->getMergeList());
    EXPECT_FALSE(node(t1)->needsToMerge());
    EXPECT_FALSE(node(t2)->needsToMerge());
    EXPECT_EQ(node(loose1)->getMergeList(), node(loose2)->getMergeList());
    // One group for the mapplets and one for the loose transformations. A third would mean the
    // search had gone below a merged node.
    EXPECT_EQ(m_graph.getMergeLists().entries(), 2u);
}
