// Dependency graphs and flat lists: adding, look-ups and the node table, counting, the
// restructuring operations, and the graph's invariants over a generated sequence of changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "reposit/primitives/tdepgrph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/depgraph_inspector.h"

namespace {

// The graph makes records of this type itself for its folder nodes, with the folder's id as both
// object id and folder id. The tests rely on that when they look for folder records or leave them
// out.
constexpr uint32_t kDepGraphFolder = 29;
constexpr uint32_t kMapping = 21;
constexpr uint32_t kSource = 1;
constexpr uint32_t kTarget = 2;
constexpr uint32_t kSession = 68;
constexpr uint32_t kWorkflow = 71;

// Builds a record on the heap, because a container owns what it stores. The caller still has to
// free the record when the container already held an equal one. Version 1 is the default so that
// two calls with the same arguments give equal records; a different version or instance id makes
// them unequal.
TExportDep* rec(uint32_t folder, uint32_t type, uint32_t id, uint32_t version = 1, uint32_t instance = 0) {
    auto* record = new TExportDep(folder, type, id, version);
    record->setInstanceId(instance);
    return record;
}

// Returns a copy of the links, so a test can go on using it while it removes or moves the children
// it names.
std::vector<TGraphNode*> childrenOf(const TGraphNode* node) {
    RWTValOrderedVector<TGraphNode*> out;
    node->getChildren(out);
    return std::vector<TGraphNode*>(out.begin(), out.end());
}

std::vector<TGraphNode*> parentsOf(const TGraphNode* node) {
    RWTValOrderedVector<TGraphNode*> out;
    node->getParents(out);
    return std::vector<TGraphNode*>(out.begin(), out.end());
}

// Keeps the order of the list but drops folder and type, so the tests using it choose ids that are
// distinct within one list.
std::vector<uint32_t> idsOf(const RWTPtrOrderedVector<TDependency>& list) {
    std::vector<uint32_t> out;
    for (const TDependency* object : list) out.push_back(object->getObjectId());
    return out;
}

// The graph's invariants: each node in the table once and owned by the graph, links symmetric
// and within the graph, each count equal to the node's parent links.
void expectInvariants(const TDepGraph& graph) {
    // A gtest ASSERT leaves only this function, not the test that called it. A caller that has to
    // stop after a broken graph must ask gtest for failures itself, as the generated sequence
    // does.
    const auto nodes = TDepGraphInspector::nodes(graph);
    std::map<const TGraphNode*, int> seen;
    for (const TGraphNode* node : nodes) ++seen[node];
    using Link = std::pair<const TGraphNode*, const TGraphNode*>;
    // Links are counted rather than put in a set, so one that the parent lists twice and the child
    // once gives 2 against 1 and shows up as a difference.
    std::map<Link, int> down, up;  // parent-child links as the parents and as the children list them
    for (const TGraphNode* node : nodes) {
        ASSERT_EQ(seen[node], 1) << "a node is in the table twice";
        ASSERT_EQ(node->getGraph(), &graph);
        const TDependency* object = node->getObject();
        ASSERT_NE(object, nullptr);
        const auto parents = parentsOf(node);
        EXPECT_EQ(object->getRefCount(), parents.size()) << "node " << object->getObjectId();
        for (const TGraphNode* child : childrenOf(node)) {
            // The table has an entry for each node found by the inspector, so a count of 0 means
            // that the link leads to a node the graph does not hold.
            ASSERT_EQ(seen.count(child), 1u) << "a link leaves the graph";
            ++down[{node, child}];
        }
        for (const TGraphNode* parent : parents) {
            ASSERT_EQ(seen.count(parent), 1u) << "a link leaves the graph";
            ++up[{parent, node}];
        }
    }
    EXPECT_TRUE(down == up) << "links are not symmetric";
}

// ---- adding ----

TEST(DepGraphAdd, WithoutParentAnObjectHangsBelowItsFolderNodeWhichASecondObjectReuses) {
    TDepGraph graph;
    TExportDep* mapping = rec(5, kMapping, 10);
    EXPECT_EQ(graph.addObject(mapping, nullptr), 0);
    TGraphNode* folder = graph.getFolderNode(5);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->getObject()->getObjectType(), kDepGraphFolder);
    EXPECT_EQ(folder->getObject()->getObjectId(), 5u);
    EXPECT_EQ(folder->getObject()->getFolderId(), 5u);
    // The folder's record takes the class of the record that caused it to be made; a plain record
    // gets a plain folder record, as a later test shows.
    EXPECT_EQ(folder->getObject()->GetRuntimeClass(), QV_RUNTIME_CLASS(TExportDep));
    EXPECT_NE(dynamic_cast<TExportNode*>(folder), nullptr);
    EXPECT_EQ(graph.findObject(mapping), mapping);
    EXPECT_EQ(graph.isParentChildRelation(folder->getObject(), mapping), 1);
    // The link from the folder counts like that of any other parent, so an object added without a
    // parent starts at 1.
    EXPECT_EQ(mapping->getRefCount(), 1u);

    EXPECT_EQ(graph.addObject(rec(5, kMapping, 11), nullptr), 0);
    EXPECT_EQ(graph.getNumberOfFolders(), 1u);
    EXPECT_EQ(graph.getFolderIdByIndex(0), 5u);
    EXPECT_EQ(childrenOf(folder).size(), 2u);
    expectInvariants(graph);
}

TEST(DepGraphAdd, AnEqualObjectStaysTheCallersAndAnotherParentAddsOneLink) {
    TDepGraph graph;
    TExportDep* source = rec(5, kSource, 3);
    TExportDep* mapping = rec(5, kMapping, 10);
    EXPECT_EQ(graph.addObject(source, nullptr), 0);
    EXPECT_EQ(graph.addObject(mapping, nullptr), 0);

    TExportDep again(5, kSource, 3, 1);
    EXPECT_EQ(graph.addObject(&again, nullptr), 0);  // on the stack: a graph taking it would fail
    EXPECT_EQ(graph.findObject(&again), source);
    // Adding an equal object without a parent gives no second folder link, so the count stays at
    // 1.
    EXPECT_EQ(source->getRefCount(), 1u);

    // The stored record, not the one passed in, gets the new link: source now hangs below the
    // folder and below mapping, which makes 2. Repeating the call finds the link there and leaves
    // the count alone.
    EXPECT_EQ(graph.addObject(&again, mapping), 0);
    EXPECT_EQ(source->getRefCount(), 2u);
    EXPECT_EQ(graph.isParentChildRelation(mapping, source), 1);
    EXPECT_EQ(graph.addObject(&again, mapping), 0);
    EXPECT_EQ(source->getRefCount(), 2u);
    expectInvariants(graph);
}

TEST(DepGraphAdd, ADuplicateOnTheHeapIsLeftToTheCallerInEveryWayOfAdding) {
    // The caller frees what the graph did not take: a graph that took it as well would free it
    // twice, one that dropped it would leak it (both reported by the sanitizers).
    struct Case {
        const char* name;
        // Passed to the graph's constructor; with 1 the second argument of addObject is the one
        // that is stored below the first.
        uint32_t mode;
        uint32_t type, id;  // the duplicate's
        // Read only for mode 0, where it selects mapping or no parent; the upward case takes
        // source as the upper object instead.
        bool belowMapping;
    } const cases[] = {
        {"an equal record below its folder", 0, kMapping, 10, false},
        {"an equal record below another parent", 0, kSource, 3, true},
        {"a folder record of a folder there already", 0, kDepGraphFolder, 5, false},
        {"an equal record in upward mode", 1, kMapping, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDepGraph graph(c.mode);
        TExportDep* mapping = rec(5, kMapping, 10);
        TExportDep* source = rec(5, kSource, 3);
        ASSERT_EQ(graph.addObject(mapping, nullptr), 0);
        ASSERT_EQ(graph.addObject(source, nullptr), 0);
        TExportDep* duplicate = rec(5, c.type, c.id);
        if (c.mode == 1)
            EXPECT_EQ(graph.addObject(source, duplicate), 0);  // upward: the second goes below the first
        else
            EXPECT_EQ(graph.addObject(duplicate, c.belowMapping ? mapping : nullptr), 0);
        // The two look-ups together show who owns what: an equal record is in the graph, but it is
        // a different object from the duplicate, so the delete below frees nothing that the graph
        // still holds.
        EXPECT_NE(graph.findObjectDespiteVersion(duplicate), nullptr);
        EXPECT_NE(graph.findObject(duplicate), duplicate);
        expectInvariants(graph);
        delete duplicate;
    }
}

TEST(DepGraphAdd, AParentNotInTheGraphFailsAndChangesNothing) {
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(5, kMapping, 10), nullptr), 0);
    // Both records are locals, which works only because the failing call takes neither of them.
    TExportDep stranger(5, kMapping, 99, 1);
    TExportDep child(5, kSource, 3, 1);
    EXPECT_EQ(graph.addObject(&child, &stranger), -1);
    EXPECT_EQ(graph.findObject(&child), nullptr);
    EXPECT_EQ(graph.isParentChildRelation(&stranger, &child), 0);
}

TEST(DepGraphAdd, UpwardModeLinksTheSecondBelowTheFirst) {
    TDepGraph graph(1);
    TExportDep* source = rec(5, kSource, 3);
    EXPECT_EQ(graph.addObject(source, nullptr), 0);
    TExportDep* mapping = rec(5, kMapping, 10);
    // The first argument has to be in the graph already, and the second is the one taken over.
    // This is the reverse of the normal mode, so both directions of the relation are checked.
    EXPECT_EQ(graph.addObject(source, mapping), 0);
    EXPECT_EQ(graph.findObject(mapping), mapping);
    EXPECT_EQ(graph.isParentChildRelation(source, mapping), 1);
    EXPECT_EQ(graph.isParentChildRelation(mapping, source), 0);
    expectInvariants(graph);
}

TEST(DepGraphAdd, PlainRecordsGetPlainNodesExportRecordsExportNodes) {
    TDepGraph graph;
    auto* plain = new TDepObject(5, kSource, 1, 1);
    EXPECT_EQ(graph.addObject(plain, nullptr), 0);
    EXPECT_EQ(dynamic_cast<TExportNode*>(graph.findNode(plain)), nullptr);
    EXPECT_EQ(graph.getFolderNode(5)->getObject()->GetRuntimeClass(), QV_RUNTIME_CLASS(TDepObject));
    TExportDep* exported = rec(6, kSource, 1);
    // The kind of node is chosen for each record and not once for the graph, so plain and export
    // nodes can stand in one graph.
    EXPECT_EQ(graph.addObject(exported, nullptr), 0);
    EXPECT_NE(dynamic_cast<TExportNode*>(graph.findNode(exported)), nullptr);
}

// ---- the node table ----

TEST(DepGraphTable, TheKeyPacksFolderTypeAndIdAndIsMixed) {
    struct Row {
        // Rows that share a hash show which bits count. Folder 33 is 32 + 1 and packs like folder
        // 1; type 129 is 128 + 1 and packs like type 1; id 0x100007 loses its top bit and packs
        // like 7.
        uint32_t folder, type, id, hash;
    } const rows[] = {
        {0, 0, 0, 0x4636b9c9u},          {1, 21, 1, 0xbed995f3u},
        {33, 21, 1, 0xbed995f3u},       // only the low 5 bits of the folder
        {5, 129, 7, 0x95e9abcfu},       // only the low 7 bits of the type
        {5, 1, 0x100007, 0x95e9abcfu},  // only the low 20 bits of the id
        {31, 127, 0xFFFFF, 0xdc8b039au}, {5, 29, 5, 0x3d619ddcu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Version and instance id are set to values other than the usual ones because they are no
        // part of the key. Records that differ only in version therefore share a bucket, where a
        // look-up despite version can find them.
        TDepObject object(row.folder, row.type, row.id, 9);
        object.setInstanceId(4);
        EXPECT_EQ(TFlatList::dependencyHashFunc(object), row.hash);
    }
}

// The order a table of b buckets lists records inserted in that order.
std::vector<uint32_t> tableOrder(const std::vector<TExportDep*>& inserted, uint32_t buckets) {
    std::vector<TExportDep*> sorted = inserted;
    // Sorting by bucket number models a walk over the buckets from first to last. The sort must be
    // stable: records of one bucket have to stay in insertion order, which is also what is
    // expected of a table that has grown.
    std::stable_sort(sorted.begin(), sorted.end(), [buckets](const TExportDep* a, const TExportDep* b) {
        return TFlatList::dependencyHashFunc(*a) % buckets < TFlatList::dependencyHashFunc(*b) % buckets;
    });
    // Type and id are folded into one number, so a folder record and an object with the same id
    // stay apart: folder 5 becomes 2900005 and mapping 5 becomes 2100005. Ids must stay below
    // 100000 for this.
    std::vector<uint32_t> ids;
    for (const TExportDep* object : sorted)
        ids.push_back(object->getObjectType() * 100000 + object->getObjectId());
    return ids;
}

std::vector<uint32_t> listedOrder(const TDepContainer& container) {
    // The list starts empty because getAllObjects leaves out what the list already holds an equal
    // of.
    RWTPtrOrderedVector<TDependency> all;
    container.getAllObjects(&all);
    std::vector<uint32_t> ids;
    for (const TDependency* object : all)
        ids.push_back(object->getObjectType() * 100000 + object->getObjectId());
    return ids;
}

TEST(DepGraphTable, GrowsToTwiceLessOneOnlyPastOneAndAHalfPerBucket) {
    TDepGraph graph;
    std::vector<TExportDep*> inserted;
    auto add = [&](uint32_t id) {
        TExportDep* object = rec(5, kMapping, id);
        EXPECT_EQ(graph.addObject(object, nullptr), 0);
        // The first object causes its folder node to be made and stored ahead of it, so the folder
        // record goes first in the model too. Without it, the count and the expected order would
        // both be off by one record.
        if (inserted.empty())
            inserted.push_back(static_cast<TExportDep*>(graph.getFolderNode(5)->getObject()));
        inserted.push_back(object);
    };
    for (uint32_t id = 1; id <= 1536; ++id) add(id);
    ASSERT_EQ(inserted.size(), 1537u);
    // The limit is 1.5 * 1025 = 1537.5 and is checked before the new record goes in. 1537 is below
    // it, so this call fills the old table to 1538; the next call sees 1538, above the limit, and
    // grows to 2 * 1025 - 1 = 2049.
    add(1537);  // 1,537 stored: no growth
    EXPECT_EQ(listedOrder(graph), tableOrder(inserted, 1025));
    // Guards the comparison above: if both sizes gave the same order, matching the order for 1025
    // buckets would prove nothing about growth.
    EXPECT_NE(listedOrder(graph), tableOrder(inserted, 2049));
    add(1538);  // 1,538 stored: 2,049 buckets first
    EXPECT_EQ(listedOrder(graph), tableOrder(inserted, 2049));
    // Each record must be found in its new bucket, which a listing alone would not show.
    for (const TExportDep* object : inserted) ASSERT_EQ(graph.findObject(object), object);
    expectInvariants(graph);
}

TEST(DepGraphTable, ListingSkipsWhatTheListHoldsAnEqualOfAndKeepsTableOrder) {
    TDepGraph graph;
    std::vector<TExportDep*> inserted;
    for (uint32_t id = 1; id <= 3000; ++id) {
        // Spreads the ids over folders 1 to 7 and makes each third one a source. Ids stay unique
        // over all folders, so the folded number, which leaves out the folder, still names one
        // record.
        TExportDep* object = rec(id % 7 + 1, id % 3 ? kMapping : kSource, id);
        EXPECT_EQ(graph.addObject(object, nullptr), 0);
        inserted.push_back(object);
    }
    std::vector<TExportDep*> folders;
    for (uint32_t folder = 1; folder <= 7; ++folder)
        folders.push_back(static_cast<TExportDep*>(graph.getFolderNode(folder)->getObject()));
    // Table order of everything: the folders were inserted before the first object of each.
    std::vector<TExportDep*> all;
    for (TExportDep* object : inserted) {
        TExportDep* folder = folders[object->getFolderId() - 1];
        // Repeats the order in which the graph stored things: id 1 falls in folder 2, so the model
        // begins with folder 2 and then id 1, and a folder already there is not entered again.
        if (std::find(all.begin(), all.end(), folder) == all.end()) all.push_back(folder);
        all.push_back(object);
    }
    ASSERT_EQ(all.size(), 3007u);  // past 1.5 per bucket of 1025, short of it for 2049
    std::vector<uint32_t> whole = listedOrder(graph);
    EXPECT_EQ(whole, tableOrder(all, 2049));

    // The list already holds an equal of one record. Its element of version 0 is no equal: the
    // element is compared with the graph's record, and only a version 0 in the record compared
    // with would match any version.
    TExportDep anyVersion(1 % 7 + 1, kMapping, 1, 0);
    // 500 leaves 3 when divided by 7, so it lies in folder 4, and it is no multiple of 3, so it is
    // a mapping. These values must match the loop above, or the record would not be an equal.
    TExportDep sameVersion(500 % 7 + 1, kMapping, 500, 1);
    // Holds two locals and the graph's own records, so it must not be emptied with
    // clearAndDestroy.
    RWTPtrOrderedVector<TDependency> out;
    out.append(&anyVersion);
    out.append(&sameVersion);
    graph.getAllObjects(&out);
    // The two elements put in first, plus 3007 stored records, less the one for id 500 that was
    // skipped: 3008. Existing elements keep their places at the front.
    ASSERT_EQ(out.entries(), 2 + 3007 - 1);
    EXPECT_EQ(out[0], &anyVersion);
    EXPECT_EQ(out[1], &sameVersion);
    std::vector<uint32_t> listed;
    for (size_t i = 2; i < out.entries(); ++i)
        listed.push_back(out[i]->getObjectType() * 100000 + out[i]->getObjectId());
    // Removes 2100500, the number of the skipped mapping, from the expected order; the rest must
    // follow in table order without a gap.
    std::erase(whole, kMapping * 100000 + 500);
    EXPECT_EQ(listed, whole);
}

TEST(DepGraphTable, TheFlatListGrowsByTheSameRule) {
    TFlatList list;
    std::vector<TExportDep*> inserted;
    // A flat list makes no folder records, so it takes 1538 ids to store 1538 records, one more id
    // than the graph needed. The next add then finds the limit passed.
    for (uint32_t id = 1; id <= 1538; ++id) {
        inserted.push_back(rec(5, kMapping, id));
        EXPECT_EQ(list.addObject(inserted.back(), nullptr), 0);
    }
    EXPECT_EQ(listedOrder(list), tableOrder(inserted, 1025));
    inserted.push_back(rec(5, kMapping, 2000));
    EXPECT_EQ(list.addObject(inserted.back(), nullptr), 0);
    EXPECT_EQ(listedOrder(list), tableOrder(inserted, 2049));
    EXPECT_EQ(list.numberOfObjects(), 1539u);
}

TEST(DepGraphLookUp, DespiteVersionFindsAnyVersionAndRestoresTheProbe) {
    TDepGraph graph;
    TExportDep* stored = rec(5, kSession, 8, 5, 2);
    EXPECT_EQ(graph.addObject(stored, nullptr), 0);
    TExportDep probe(5, kSession, 8, 7);
    // The instance id still has to match; only the version is left out of the comparison. Setting
    // it to 3 further down makes the same probe find nothing.
    probe.setInstanceId(2);
    EXPECT_EQ(graph.findNode(&probe), nullptr);
    EXPECT_EQ(graph.findNodeDespiteVersion(&probe), graph.findNode(stored));
    EXPECT_EQ(probe.getVersionNumber(), 7u);
    EXPECT_EQ(graph.findObjectDespiteVersion(&probe), stored);
    EXPECT_EQ(probe.getVersionNumber(), 7u);
    probe.setInstanceId(3);
    EXPECT_EQ(graph.findObjectDespiteVersion(&probe), nullptr);
    // The version must also be put back when the search fails, or the caller's record would come
    // back changed.
    EXPECT_EQ(probe.getVersionNumber(), 7u);
}

TEST(DepGraphLookUp, LocalGraphsExistOnlyBelowAGlobalRepositorysGraph) {
    TDepGraph local;
    // A graph of type 3 gives no local graph even when asked to create one; only the type set on
    // the graph differs from the case below.
    local.setRepositType(3);
    EXPECT_EQ(local.findLDRGraph(4, 3, 1), nullptr);

    TDepGraph global;
    global.setRepositType(1);
    EXPECT_EQ(global.findLDRGraph(4, 3, 0), nullptr);
    // The last argument decides between creating a missing graph (1) and only looking it up (0).
    // The result belongs to the graph it was asked from, so it is not deleted here.
    TDepGraph* made = global.findLDRGraph(4, 3, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getRepositId(), 4u);
    EXPECT_EQ(made->getRepositType(), 3u);
    EXPECT_EQ(global.findLDRGraph(4, 3, 0), made);
    // The repository type is part of what identifies a local graph: id 4 with type 2 is not the
    // graph made for id 4 with type 3.
    EXPECT_EQ(global.findLDRGraph(4, 2, 0), nullptr);
    EXPECT_NE(global.findLDRGraph(5, 3, 1), made);
}

TEST(DepGraphLookUp, MisuseIsReportedAndFindsNothing) {
    TDepGraph graph;
    RefAssertScope asserts;
    EXPECT_EQ(graph.findNode(nullptr), nullptr);
    EXPECT_EQ(graph.findObjectDespiteVersion(nullptr), nullptr);
    EXPECT_EQ(graph.getFolderNode(0), nullptr);
    EXPECT_EQ(graph.getFolderIdByIndex(0), 0u);
    // One report for each of the four calls above: two null probes, folder id 0, and an index into
    // a graph without folders.
    EXPECT_EQ(asserts.count(), 4u);
}

// ---- counting ----

// F holds A and B, both using C.
struct Diamond {
    // The members are initialized before this body runs, so the records exist when they are added.
    // c goes directly below a and gets no folder link; its two parents are a and b. EXPECT is used
    // because a gtest ASSERT cannot stand in a constructor.
    Diamond() {
        EXPECT_EQ(graph.addObject(a, nullptr), 0);
        EXPECT_EQ(graph.addObject(b, nullptr), 0);
        EXPECT_EQ(graph.addObject(c, a), 0);
        EXPECT_EQ(graph.addObject(c, b), 0);
    }
    TDepGraph graph;
    TExportDep* a = rec(5, kMapping, 1);
    TExportDep* b = rec(5, kMapping, 2);
    TExportDep* c = rec(5, kSource, 3);
};

TEST(DepGraphCount, ChildrenOfAFolderCountLinksAndDescendOnce) {
    Diamond d;
    EXPECT_EQ(d.c->getRefCount(), 2u);
    // The folder has links to a and b, and each of those has one to c: 2 + 1 + 1 = 4 for three
    // objects. A node met again adds to the count, but its children are not walked a second time.
    EXPECT_EQ(d.graph.getNumberOfObjectsInFolder(5, 1), 4u);
    EXPECT_EQ(d.graph.findNode(d.c)->isVisited(), 1);
    EXPECT_EQ(d.graph.getNumberOfObjectsInFolder(5, 0), 2u);
    // The same count again, with marks left over from before. They must not cut the walk short, so
    // the result has to be 4 once more.
    EXPECT_EQ(d.graph.getNumberOfObjectsInFolder(5, 1), 4u);
    EXPECT_EQ(d.graph.getNumberOfObjectsInFolder(6, 1), 0u);
    d.graph.clearVisitedNodes();
    EXPECT_EQ(d.graph.findNode(d.c)->isVisited(), 0);
}

TEST(DepGraphCount, IndependentObjectsAreReusableOrHangOnlyBelowAFolder) {
    Diamond d;
    d.c->setIsReusable(1);
    TExportDep* shared = rec(5, kMapping, 4);
    EXPECT_EQ(d.graph.addObject(shared, nullptr), 0);
    // shared is stored already, so this only adds a second link, from a. Two parents are what take
    // it out of the count of independent objects.
    EXPECT_EQ(d.graph.addObject(shared, d.a), 0);
    EXPECT_EQ(d.graph.addObject(rec(5, kSession, 6), nullptr), 0);
    // a, b and the session below the folder only; c reusable; shared has two parents.
    EXPECT_EQ(d.graph.getNumberOfIndependentObjectsInThisGraph(0), 4u);
    // Mode 2 passes over sources, targets, transformations and shortcut kinds (mappings too).
    EXPECT_EQ(d.graph.getNumberOfIndependentObjectsInThisGraph(2), 1u);
    EXPECT_EQ(d.graph.findNode(d.a)->isIndependentNRObject(), 1);
    EXPECT_EQ(d.graph.findNode(shared)->isIndependentNRObject(), 0);

    RWTPtrOrderedVector<TDependency> out;
    out.append(rec(9, kSource, 9));  // destroyed by the call
    d.graph.getIndependentNRObjects(&out);
    // These are the objects directly below the folder, in the order they were added. shared (4) is
    // listed although isIndependentNRObject gives 0 for it, and c (3) is missing because it hangs
    // only below a and b.
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{1, 2, 4, 6}));
}

// ---- restructuring ----

TEST(DepGraphRestructure, TheRemovalCascadeHandsOverInCascadeOrderAndKeepsSharedNodes) {
    TDepGraph graph;
    TExportDep* m1 = rec(5, kMapping, 1);
    TExportDep* m2 = rec(5, kMapping, 2);
    TExportDep* s1 = rec(5, kSource, 11);
    TExportDep* s2 = rec(5, kSource, 12);
    TExportDep* t = rec(5, kTarget, 21);
    EXPECT_EQ(graph.addObject(m1, nullptr), 0);
    EXPECT_EQ(graph.addObject(m2, nullptr), 0);
    // Added directly below m1, so s1 has no folder link to keep it alive once m1 goes; the same
    // holds for t below s1.
    EXPECT_EQ(graph.addObject(s1, m1), 0);
    EXPECT_EQ(graph.addObject(t, s1), 0);
    EXPECT_EQ(graph.addObject(s2, m1), 0);
    EXPECT_EQ(graph.addObject(s2, m2), 0);

    RWTPtrOrderedVector<TDependency> out;
    graph.getFolderNode(5)->removeChildNode(graph.findNode(m1), &out);
    // Lower objects come first: t (21), then s1 (11), then m1 (1). s2 is not among them, because
    // the link from m2 keeps it and its count only drops from 2 to 1.
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{21, 11, 1}));
    EXPECT_EQ(graph.findObject(s2), s2);
    EXPECT_EQ(s2->getRefCount(), 1u);
    EXPECT_EQ(graph.findObject(s1), nullptr);
    expectInvariants(graph);
    // Records handed over through the list belong to the caller, who has to destroy them.
    out.clearAndDestroy();
}

TEST(DepGraphRestructure, RemoveNodeLeavesNodeAndRecordAliveOutsideTheGraph) {
    TDepGraph graph;
    TExportDep* m1 = rec(5, kMapping, 1);
    TExportDep* m2 = rec(5, kMapping, 2);
    TExportDep* s1 = rec(5, kSource, 11);
    TExportDep* s2 = rec(5, kSource, 12);
    EXPECT_EQ(graph.addObject(m1, nullptr), 0);
    EXPECT_EQ(graph.addObject(m2, nullptr), 0);
    EXPECT_EQ(graph.addObject(s1, m1), 0);
    EXPECT_EQ(graph.addObject(s2, m1), 0);
    EXPECT_EQ(graph.addObject(s2, m2), 0);

    TGraphNode* node = graph.findNode(m1);
    RWTPtrOrderedVector<TDependency> out;
    // Unlike the cascade above, the record of the removed node is not put in the list. The caller
    // has to delete the node and m1; the list holds only s1, which lost its last parent.
    graph.removeNode(node, &out);
    EXPECT_EQ(graph.findNode(m1), nullptr);
    EXPECT_EQ(node->getObject(), m1);
    EXPECT_TRUE(parentsOf(node).empty());
    EXPECT_TRUE(childrenOf(node).empty());
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{11}));
    EXPECT_EQ(graph.findObject(s2), s2);
    expectInvariants(graph);
    out.clearAndDestroy();
    delete node;
    delete m1;
}

TEST(DepGraphRestructure, ASessionInstanceIsSplicedOutBetweenAWorkflowAndItsTasks) {
    TDepGraph graph;
    TExportDep* workflow = rec(5, kWorkflow, 1);
    // The instance id of 5 is what marks this session for removal; the session with instance id 0
    // has to stay.
    TExportDep* instance = rec(5, kSession, 2, 1, 5);
    TExportDep* session = rec(5, kSession, 3, 1, 0);
    TExportDep* t1 = rec(5, 70, 11);
    TExportDep* t2 = rec(5, 70, 12);
    EXPECT_EQ(graph.addObject(workflow, nullptr), 0);
    EXPECT_EQ(graph.addObject(instance, workflow), 0);
    EXPECT_EQ(graph.addObject(session, workflow), 0);
    EXPECT_EQ(graph.addObject(t1, workflow), 0);
    EXPECT_EQ(graph.addObject(t1, instance), 0);
    EXPECT_EQ(graph.addObject(t2, instance), 0);
    ASSERT_EQ(t1->getRefCount(), 2u);

    graph.removeSessionInstances();
    // The removed record may not be touched any more, so the look-up uses an equal probe instead
    // of the old pointer.
    TExportDep probe(5, kSession, 2, 1);
    probe.setInstanceId(5);
    EXPECT_EQ(graph.findObject(&probe), nullptr);
    EXPECT_EQ(graph.findObject(session), session);
    // t1 hung below both the workflow and the instance. Its children pass to the workflow, but the
    // link from there to t1 exists already, so the count falls from 2 to 1 instead of being made
    // up again. t2 swaps one parent for another and stays at 1.
    EXPECT_EQ(t1->getRefCount(), 1u);
    EXPECT_EQ(t2->getRefCount(), 1u);
    EXPECT_EQ(graph.isParentChildRelation(workflow, t2), 1);
    const auto kids = childrenOf(graph.findNode(workflow));
    EXPECT_EQ(std::count(kids.begin(), kids.end(), graph.findNode(t1)), 1);
    expectInvariants(graph);
}

// A mapping built again in a second graph: it uses s1 (also used before) and s2 (new); the
// graph's mapping used s1 and s3.
struct Rebuild {
    Rebuild() {
        EXPECT_EQ(graph.addObject(mapping, nullptr), 0);
        EXPECT_EQ(graph.addObject(rec(5, kSource, 11), mapping), 0);
        EXPECT_EQ(graph.addObject(rec(5, kSource, 13), mapping), 0);
        mapping->setObjectName(QvUString(u"old"));
        TExportDep* again = rec(5, kMapping, 1);
        // The names differ so that a test can tell whether the contents were copied, since the two
        // mapping records are otherwise equal.
        again->setObjectName(QvUString(u"new"));
        EXPECT_EQ(built.addObject(again, nullptr), 0);
        EXPECT_EQ(built.addObject(rec(5, kSource, 11), again), 0);
        EXPECT_EQ(built.addObject(rec(5, kSource, 12), again), 0);
        newNode = built.findNode(again);
    }
    TDepGraph graph;
    TDepGraph built;
    TExportDep* mapping = rec(5, kMapping, 1);
    TGraphNode* newNode = nullptr;
};

TEST(DepGraphRestructure, ReplaceNodeMergesChildrenAndContents) {
    Rebuild r;
    RWTPtrOrderedVector<TDependency> out;
    r.graph.replaceNode(r.newNode, &out);
    TGraphNode* node = r.graph.findNode(r.mapping);
    std::vector<uint32_t> kids;
    for (TGraphNode* child : childrenOf(node)) kids.push_back(child->getObject()->getObjectId());
    // 11 is the graph's own s1, kept because both sides use it; 12 was moved over from the second
    // graph; 13 is gone because the rebuilt mapping no longer uses it.
    EXPECT_EQ(kids, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(idsOf(out), (std::vector<uint32_t>{13, 11}));  // s3, then the rebuilt s1
    // The graph keeps its own mapping record and copies the new contents into it, so pointers to
    // that record stay good. The reference count still describes the links in this graph and is 1,
    // for the folder.
    EXPECT_EQ(r.mapping->getObjectName(), QvUString(u"new"));
    EXPECT_EQ(r.mapping->getRefCount(), 1u);
    TExportDep s2(5, kSource, 12, 1);
    // A moved node must name its new graph as owner, and the old graph must have dropped it from
    // its table; otherwise both would hold it.
    EXPECT_EQ(r.graph.findNode(&s2)->getGraph(), &r.graph);
    EXPECT_EQ(r.built.findNode(&s2), nullptr);
    expectInvariants(r.graph);
    out.clearAndDestroy();
}

TEST(DepGraphRestructure, ReplaceNodeLeavesAnOriginalObjectAlone) {
    Rebuild r;
    r.mapping->setIsOriginalObject(1);
    // The original mark on the graph's record stops the whole replacement: neither children nor
    // name change, and the new node keeps both its children in the second graph.
    r.graph.replaceNode(r.newNode, nullptr);
    std::vector<uint32_t> kids;
    for (TGraphNode* child : childrenOf(r.graph.findNode(r.mapping)))
        kids.push_back(child->getObject()->getObjectId());
    EXPECT_EQ(kids, (std::vector<uint32_t>{11, 13}));
    EXPECT_EQ(r.mapping->getObjectName(), QvUString(u"old"));
    EXPECT_EQ(childrenOf(r.newNode).size(), 2u);
}

TEST(DepGraphRestructure, AppendNewNodesMergesAndEmptiesItsList) {
    Rebuild r;
    // Detaches the rebuilt mapping from the folder node of the second graph before the merge uses
    // it up, so that folder is not left with a link to a destroyed node.
    r.newNode->removeFolderParent();
    EXPECT_EQ(r.newNode->getObject()->getRefCount(), 0u);
    EXPECT_TRUE(childrenOf(r.built.getFolderNode(5)).empty());
    RWTPtrOrderedVector<TGraphNode> nodes;
    nodes.append(r.newNode);
    r.graph.appendNewNodes(&nodes);
    EXPECT_TRUE(nodes.isEmpty());
    EXPECT_EQ(childrenOf(r.graph.findNode(r.mapping)).size(), 2u);
    TExportDep rebuilt(5, kMapping, 1, 1);
    EXPECT_EQ(r.built.findNode(&rebuilt), nullptr);  // used up and destroyed
    expectInvariants(r.graph);
    // The second graph must be consistent as well after giving up nodes, because it lives on and
    // is destroyed normally.
    expectInvariants(r.built);
}

TEST(DepGraphRestructure, RelinquishEmptiesTheTargetFirstAndMovesEverythingWithSubGraphs) {
    TDepGraph source;
    source.setRepositId(7);
    source.setRepositType(1);
    TExportDep* a = rec(5, kMapping, 1);
    EXPECT_EQ(source.addObject(a, nullptr), 0);
    EXPECT_EQ(source.findLDRGraph(20, 3, 1)->addObject(rec(6, kSource, 2), nullptr), 0);
    TExportDep* inSecond = rec(6, kSource, 3);
    EXPECT_EQ(source.findLDRGraph(21, 3, 1)->addObject(inSecond, nullptr), 0);

    TDepGraph target;
    target.setRepositType(1);
    TExportDep* old = rec(5, kMapping, 99);
    EXPECT_EQ(target.addObject(old, nullptr), 0);
    target.findLDRGraph(30, 3, 1);  // a list one graph short

    RefAssertScope asserts;
    source.relinguishContainerTo(&target);
    // The source has two local graphs and the target had one under another id; the differing lists
    // must not be reported as misuse.
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(source.isEmpty(), 1);
    EXPECT_EQ(target.getRepositId(), 7u);
    // The target's former record is destroyed by the move, so an equal probe stands in for the old
    // pointer.
    TExportDep oldProbe(5, kMapping, 99, 1);
    EXPECT_EQ(target.findObject(&oldProbe), nullptr);
    ASSERT_EQ(target.findObject(a), a);
    EXPECT_EQ(target.findNode(a)->getGraph(), &target);
    EXPECT_EQ(target.getFolderNode(5)->getGraph(), &target);
    TDepGraph* second = target.findLDRGraph(21, 3, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->findObject(inSecond), inSecond);
    EXPECT_EQ(second->findNode(inSecond)->getGraph(), second);
    // The local graph itself stays with the source and can still be looked up; only its contents
    // have moved.
    EXPECT_EQ(source.findLDRGraph(21, 3, 0)->isEmpty(), 1);
    expectInvariants(target);
    expectInvariants(*second);
}

TEST(DepGraphRestructure, RemoveAllObjectsHandsOverTheAskedKindsAndDestroysTheRest) {
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(5, kMapping, 1), nullptr), 0);
    EXPECT_EQ(graph.addObject(rec(5, kTarget, 2), nullptr), 0);
    EXPECT_EQ(graph.addObject(rec(5, 24, 3), nullptr), 0);
    EXPECT_EQ(graph.addObject(rec(5, kTarget, 4), nullptr), 0);
    graph.setRepositType(1);
    EXPECT_EQ(graph.findLDRGraph(9, 3, 1)->addObject(rec(6, kTarget, 5), nullptr), 0);

    RWTPtrOrderedVector<TDependency> out;
    out.append(rec(5, kTarget, 4));  // the list's own: the graph's equal record is destroyed
    RWTValOrderedVector<uint32_t> types;
    types.append(kTarget);
    EXPECT_EQ(graph.removeAllObjects(&out, &types), 0);
    std::vector<uint32_t> ids = idsOf(out);
    std::sort(ids.begin(), ids.end());
    // 2 is the asked kind, 5 comes from the local graph, and 4 is the element that the list held
    // before. 3 has type 24, which is handed over along with the targets although only kTarget was
    // asked for. The mapping was destroyed.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 4, 5}));
    EXPECT_EQ(graph.isEmpty(), 1);
    EXPECT_EQ(graph.getNumberOfFolders(), 0u);
    EXPECT_EQ(graph.addObject(rec(5, kMapping, 1), nullptr), 0);  // fillable again
    EXPECT_EQ(graph.getNumberOfFolders(), 1u);
    out.clearAndDestroy();
}

TEST(DepGraphRestructure, CleanChildNodesReleasesANodeReachedTwiceOnce) {
    Diamond d;
    TGraphNode* folder = d.graph.getFolderNode(5);
    RWTPtrOrderedVector<TDependency> out;
    // c can be reached through a and through b. It must be listed once only, because
    // clearAndDestroy below would otherwise delete it twice. The folder node itself stays, without
    // children.
    folder->cleanChildNodes(&out);
    std::vector<uint32_t> ids = idsOf(out);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(childrenOf(folder).empty());
    EXPECT_EQ(d.graph.findObject(d.c), nullptr);
    expectInvariants(d.graph);
    out.clearAndDestroy();
}

TEST(DepGraphRestructure, ReplaceObjectsWithAndDeleteExceptKeepTheGraphsRecordsRight) {
    Diamond d;
    d.a->setObjectName(QvUString(u"a"));
    auto* fresh = rec(5, kMapping, 1);
    TExportDep* stranger = rec(5, kMapping, 77);
    RWTPtrOrderedVector<TDependency> list;
    list.append(fresh);
    list.append(stranger);
    // The reverse of replaceNode: here the new record takes the place of the old one and is given
    // its name and reference count. The old pointer d.a is not used after this call.
    d.graph.replaceObjectsWith(&list);
    EXPECT_EQ(d.graph.findObject(fresh), fresh);
    EXPECT_EQ(fresh->getObjectName(), QvUString(u"a"));
    EXPECT_EQ(fresh->getRefCount(), 1u);
    delete stranger;  // no equal node: still the caller's
    expectInvariants(d.graph);

    TExportDep keep(5, kSource, 3, 1);
    RWTPtrOrderedVector<TDependency> keepList;
    keepList.append(&keep);
    // An equal record in the list is enough to spare one of the graph's: keep is a local, yet c
    // survives. The records go first and the nodes after them, and c is then left for the test to
    // delete.
    d.graph.deleteContainerObjectsExcept(&keepList);
    d.graph.deleteContainerStructure();
    EXPECT_EQ(d.graph.isEmpty(), 1);
    delete d.c;  // kept: the graph no longer holds it
}

// ---- node memory: whoever ends up with a node may outlive the graph that made it ----

TEST(DepGraphNodeMemory, ANodeTakenOutOutlivesItsGraphAndIsDeletedByTheCaller) {
    auto graph = std::make_unique<TDepGraph>();
    TExportDep* mapping = rec(5, kMapping, 1);
    TExportDep* source = rec(5, kSource, 11);
    EXPECT_EQ(graph->addObject(mapping, nullptr), 0);
    EXPECT_EQ(graph->addObject(source, mapping), 0);
    TGraphNode* node = graph->findNode(mapping);
    RWTPtrOrderedVector<TDependency> out;
    graph->removeNode(node, &out);
    // The graph goes while the caller still holds the node, so the node's memory must not depend
    // on the graph that made it. From here on the node names no graph.
    graph.reset();
    // The node and its record are the caller's: both still readable, then deleted as usual.
    EXPECT_EQ(node->getObject(), mapping);
    EXPECT_EQ(node->getGraph(), nullptr);
    EXPECT_TRUE(childrenOf(node).empty());
    EXPECT_EQ(dynamic_cast<TExportNode*>(node) != nullptr, true);
    delete node;
    delete mapping;
    out.clearAndDestroy();
}

TEST(DepGraphNodeMemory, NodesMovedToAnotherGraphOutliveTheGraphThatMadeThem) {
    TDepGraph target;
    {
        TDepGraph source;
        for (uint32_t id = 1; id <= 300; ++id) {
            TExportDep* mapping = rec(5, kMapping, id);
            EXPECT_EQ(source.addObject(mapping, nullptr), 0);
            EXPECT_EQ(source.addObject(rec(5, kSource, 1000 + id), mapping), 0);
        }
        // The source is destroyed at the end of this block, while its nodes are in use by the
        // target. Six hundred objects and a folder node are moved, so this covers much more than a
        // single block of nodes would need to.
        source.relinguishContainerTo(&target);
    }
    // The moved nodes still link, count and list as before, and go with the target.
    TExportDep probe(5, kMapping, 7, 1);
    TGraphNode* node = target.findNode(&probe);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(childrenOf(node).size(), 1u);
    EXPECT_EQ(childrenOf(node)[0]->getObject()->getObjectId(), 1007u);
    // 300 links from the folder to the mappings and one from each mapping to its source make 600.
    EXPECT_EQ(target.getNumberOfObjectsInFolder(5, 1), 600u);
    expectInvariants(target);

    // Nodes of the first graph's memory leave the second one and new ones join it.
    RWTPtrOrderedVector<TDependency> out;
    // The source with id 1007 has this mapping as its only parent, so cutting the link hands its
    // record over.
    target.findNode(&probe)->removeChildNode(childrenOf(node)[0], &out);
    ASSERT_EQ(out.entries(), 1u);
    out.clearAndDestroy();
    TExportDep* fresh = rec(5, kSource, 5000);
    EXPECT_EQ(target.addObject(fresh, node->getObject()), 0);
    EXPECT_EQ(target.findObject(fresh), fresh);
    expectInvariants(target);
}

TEST(DepGraphNodeMemory, NodesTakenOutAndAddedAgainAreWholeEachTime) {
    // Blocks given back are handed out again: each node made in one must start as a new node.
    TDepGraph graph;
    TExportDep* folderChild = rec(5, kWorkflow, 1);
    EXPECT_EQ(graph.addObject(folderChild, nullptr), 0);
    for (uint32_t round = 0; round < 50; ++round) {
        std::vector<TExportDep*> made;
        for (uint32_t id = 1; id <= 40; ++id) {
            // Odd ids give sessions and even ones mappings. Rounds start 100 apart and use 40 ids
            // each, so no record equals one of an earlier round.
            made.push_back(rec(5, id % 2 ? kSession : kMapping, 100 * round + id));
            ASSERT_EQ(graph.addObject(made.back(), folderChild), 0);
        }
        for (TExportDep* object : made) {
            TGraphNode* node = graph.findNode(object);
            ASSERT_NE(node, nullptr);
            EXPECT_FALSE(node->isVisited());
            EXPECT_EQ(parentsOf(node).size(), 1u);
            EXPECT_TRUE(childrenOf(node).empty());
            EXPECT_EQ(object->getRefCount(), 1u);
        }
        // Every node visited, so that a block handed out again held a marked node.
        EXPECT_EQ(graph.getNumberOfObjectsInFolder(5, 1), 41u);
        RWTPtrOrderedVector<TDependency> out;
        // The test comes before the decrement, so the body sees the last index down to 0 and the
        // unsigned counter does no harm when it wraps. Taking the nodes out backwards gives their
        // memory back in another order than it was handed out.
        for (size_t i = made.size(); i-- > 0;)
            graph.findNode(folderChild)->removeChildNode(graph.findNode(made[i]), &out);
        EXPECT_EQ(out.entries(), made.size());
        out.clearAndDestroy();
        expectInvariants(graph);
    }
}

// ---- the flat list ----

TEST(FlatList, ARecordWhoseKeyChangedSinceItWasStoredIsStillTakenOutWhenFreed) {
    TFlatList list;
    for (uint32_t id = 1; id <= 64; ++id) ASSERT_EQ(list.addObject(rec(5, kSource, id), nullptr), 0);
    TExportDep* moved = rec(5, kSource, 100);
    ASSERT_EQ(list.addObject(moved, nullptr), 0);
    // Its key changes while the list holds it: it hashes to another bucket now.
    moved->setObjectId(4242);
    // A null list spares nothing, so all 65 records are destroyed. Removing the entry by the
    // record's present key would search the wrong bucket and miss the changed one.
    list.deleteContainerObjectsExcept(nullptr);
    // An entry left behind would point at a freed record, which the list would free again.
    EXPECT_EQ(list.numberOfObjects(), 0u);
}

TEST(FlatList, VersionsAreStoredApartAndFoundDespiteVersionInOrder) {
    TFlatList list;
    TExportDep* v1 = rec(5, kSource, 3, 1);
    TExportDep* v2 = rec(5, kSource, 3, 2);
    EXPECT_EQ(list.addObject(v1, nullptr), 0);
    EXPECT_EQ(list.addObject(v2, nullptr), 0);
    TExportDep same(5, kSource, 3, 2);
    EXPECT_EQ(list.addObject(&same, nullptr), 0);  // on the stack: the list must not take it
    EXPECT_EQ(list.numberOfObjects(), 2u);
    TExportDep probe(5, kSource, 3, 9);
    EXPECT_EQ(list.findObject(&probe), nullptr);
    // Both versions fit a search that ignores the version; the one stored first is returned.
    EXPECT_EQ(list.findObjectDespiteVersion(&probe), v1);
    EXPECT_EQ(probe.getVersionNumber(), 9u);
    // A flat list has no links to check and answers 1 here, even though the probe is not in the
    // list.
    EXPECT_EQ(list.isParentChildRelation(&probe, &same), 1);
    EXPECT_EQ(list.containerType(), 0);
    list.clearNewNodes();
    list.clearVisitedNodes();
    EXPECT_EQ(list.numberOfObjects(), 2u);
}

TEST(FlatList, RemoveAllObjectsHandsOutTheTargetKindsAndDestroysTheRest) {
    TFlatList list;
    // Each record uses its type as its id, so the ids in the result show which kinds were handed
    // out.
    for (uint32_t type : {kSource, kTarget, 24u, kMapping, 25u, kDepGraphFolder})
        EXPECT_EQ(list.addObject(rec(5, type, type), nullptr), 0);
    EXPECT_EQ(list.addObject(rec(5, kTarget, 50), nullptr), 0);
    RWTPtrOrderedVector<TDependency> out;
    out.append(rec(5, kTarget, 50));
    RWTValOrderedVector<uint32_t> types;
    types.append(kTarget);
    list.removeAllObjects(&out, &types);
    std::vector<uint32_t> ids = idsOf(out);
    std::sort(ids.begin(), ids.end());
    // 2 is the asked kind and 24 goes with it, while 25, the source, the mapping and the folder
    // record are destroyed. 50 is the element already in the list; the equal record of the flat
    // list does not come out beside it.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 24, 50}));
    EXPECT_EQ(list.isEmpty(), 1);
    out.clearAndDestroy();
}

TEST(FlatList, SessionInstancesGoAndPlainSessionsStay) {
    TFlatList list;
    TExportDep* plain = rec(5, kSession, 1, 1, 0);
    EXPECT_EQ(list.addObject(plain, nullptr), 0);
    EXPECT_EQ(list.addObject(rec(5, kSession, 2, 1, 5), nullptr), 0);
    list.removeSessionInstances();
    EXPECT_EQ(list.numberOfObjects(), 1u);
    EXPECT_EQ(list.findObject(plain), plain);
}

TEST(FlatList, RelinquishReplaceAndRemoveKeepOwnershipRight) {
    TFlatList source;
    TFlatList target;
    TExportDep* a = rec(5, kSource, 1);
    EXPECT_EQ(source.addObject(a, nullptr), 0);
    EXPECT_EQ(target.addObject(rec(5, kSource, 2), nullptr), 0);  // destroyed by the move
    source.relinguishContainerTo(&target);
    EXPECT_EQ(source.isEmpty(), 1);
    EXPECT_EQ(target.numberOfObjects(), 1u);
    EXPECT_EQ(target.findObject(a), a);

    TExportDep* fresh = rec(5, kSource, 1);
    RWTPtrOrderedVector<TDependency> list;
    list.append(fresh);
    // The stored record gives way to the equal one from the list, which the container owns from
    // now on.
    target.replaceObjectsWith(&list);
    EXPECT_EQ(target.findObject(fresh), fresh);

    // Takes the record out without destroying it, so the pointer in the list is still good and the
    // caller owns it again.
    target.removeObjectsIn(&list);
    EXPECT_EQ(target.isEmpty(), 1);
    delete fresh;  // taken out: the caller's

    TDepGraph graph;
    RefAssertScope asserts;
    // A flat list can hand its contents only to another flat list; a graph as the target is
    // reported once.
    source.relinguishContainerTo(&graph);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- invariants over a generated sequence ----

class GeneratedSequence {
  public:
    // Changes one graph step by step and checks the invariants after each change. Three of eight
    // draws add something, so the graph tends to have nodes for the other operations. The run ends
    // at the first failure, since later steps on a broken graph would only hide where it began.
    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(step);
            switch (m_random() % 8) {
                case 0:
                case 1:
                case 2:
                    add();
                    break;
                case 3:
                    unlink();
                    break;
                case 4:
                    removeNode();
                    break;
                case 5:
                    merge();
                    break;
                case 6:
                    move();
                    break;
                default:
                    m_graph->removeSessionInstances();
                    break;
            }
            expectInvariants(*m_graph);
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
        }
    }

  private:
    TExportDep* randomRecord() {
        const uint32_t types[] = {kMapping, kSource, kTarget, kSession};
        const uint32_t type = types[m_random() % 4];
        // Sessions get instance id 0 or 3 in equal shares; those with 3 are what
        // removeSessionInstances splices out.
        const uint32_t instance = type == kSession ? m_random() % 2 * 3 : 0;
        // Three folders and twelve ids keep the range small on purpose: with sessions counted
        // twice for their instances there are 3 * 12 * 5 = 180 different records, so equal ones
        // and shared children come up often.
        return rec(1 + m_random() % 3, type, 1 + m_random() % 12, 1, instance);
    }
    TGraphNode* randomNode(bool allowFolder) {
        std::vector<TGraphNode*> nodes;
        for (TGraphNode* node : TDepGraphInspector::nodes(*m_graph))
            if (allowFolder || node->getObject()->getObjectType() != kDepGraphFolder) nodes.push_back(node);
        // Gives null when the graph has no fitting node, for example before the first add, and
        // callers return early or add without a parent.
        return nodes.empty() ? nullptr : nodes[m_random() % nodes.size()];
    }
    void add() {
        TExportDep* object = randomRecord();
        TGraphNode* parent = m_random() % 2 ? randomNode(true) : nullptr;
        // A record linked below itself is no dependency anyone builds.
        if (parent != nullptr && parent->getObject()->operator==(*object)) parent = nullptr;
        EXPECT_EQ(m_graph->addObject(object, parent ? parent->getObject() : nullptr), 0);
        // Finding the very same pointer means that the graph took the record. Otherwise it holds
        // an equal one and this record is still ours to delete.
        if (m_graph->findObject(object) != object) delete object;
    }
    void unlink() {
        TGraphNode* node = randomNode(true);
        if (node == nullptr) return;
        const auto kids = childrenOf(node);
        if (kids.empty()) return;
        RWTPtrOrderedVector<TDependency> out;
        // Half of the calls pass null, which covers the path where nothing is handed back; the
        // list then stays empty and clearing it does nothing.
        node->removeChildNode(kids[m_random() % kids.size()], m_random() % 2 ? &out : nullptr);
        out.clearAndDestroy();
    }
    void removeNode() {
        TGraphNode* node = randomNode(false);
        if (node == nullptr) return;
        RWTPtrOrderedVector<TDependency> out;
        // Read before the node is deleted, because the record is not part of the list and has to
        // be deleted separately.
        TDependency* object = node->getObject();
        m_graph->removeNode(node, &out);
        delete node;
        delete object;
        out.clearAndDestroy();
    }
    // The builder's way: build one object again in a second graph, detach it from its folder
    // and merge it.
    void merge() {
        TGraphNode* node = randomNode(false);
        if (node == nullptr) return;
        const TDependency* object = node->getObject();
        TDepGraph built;
        // Copies all that equality looks at, the instance id included, so the merge finds the
        // existing node instead of adding a second object. Version 1 fits because all records here
        // are made with it.
        TExportDep* again = rec(object->getFolderId(), object->getObjectType(), object->getObjectId(), 1,
                                object->getInstanceId());
        EXPECT_EQ(built.addObject(again, nullptr), 0);
        for (int i = 0, n = 1 + static_cast<int>(m_random() % 3); i < n; ++i) {
            TExportDep* child = randomRecord();
            // A skipped child uses up its turn, so the rebuilt object can end up with fewer
            // children than drawn, or with none.
            if (child->operator==(*again)) {
                delete child;
                continue;
            }
            EXPECT_EQ(built.addObject(child, again), 0);
            if (built.findObject(child) != child) delete child;
        }
        TGraphNode* fresh = built.findNode(again);
        fresh->removeFolderParent();
        RWTPtrOrderedVector<TGraphNode> nodes;
        nodes.append(fresh);
        // Uses up the fresh node and empties the list; neither fresh nor again may be touched
        // after this.
        m_graph->appendNewNodes(&nodes);
        expectInvariants(built);
    }
    void move() {
        auto other = std::make_unique<TDepGraph>();
        // Gives the target something that the move has to destroy first. Folder 9 lies outside the
        // folders 1 to 3 that the random records use.
        EXPECT_EQ(other->addObject(rec(9, kMapping, 1), nullptr), 0);
        m_graph->relinguishContainerTo(other.get());
        EXPECT_EQ(m_graph->isEmpty(), 1);
        // The filled graph becomes the current one and the emptied one is destroyed on return, so
        // later steps work on nodes whose first graph is gone.
        m_graph.swap(other);
    }

    // The seed is fixed, so a build runs through the same sequence each time and a failing step
    // can be reached again by its number.
    std::mt19937 m_random{20261214};
    std::unique_ptr<TDepGraph> m_graph = std::make_unique<TDepGraph>();
};

TEST(DepGraphInvariants, HoldAfterEveryStepOfAGeneratedSequence) {
    RefAssertScope asserts;
    // The temporary is destroyed at the end of this statement, so reports made while its last
    // graph is torn down are included in the count below.
    GeneratedSequence().run(300);
    EXPECT_EQ(asserts.count(), 0u);
}

}  // namespace
