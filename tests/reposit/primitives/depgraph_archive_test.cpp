// Dependency containers in the archive and in their text dumps: what a graph, a node and a flat
// list write, what reading them back restores, hostile bytes, and chains too deep for a stack.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/primclassids.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tnamegph.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/primitives/depgraph_inspector.h"
#include "tests/reposit/primitives/depobj_host.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

constexpr uint32_t kDepGraphArchiveFolder = 7;

// The record comes back as a bare pointer that the caller hands straight to addObject, whose
// container then keeps it. Folder 7 is shared by all records here, so type and id are enough to
// tell them apart.
TExportDep* rec(uint32_t type, uint32_t id, const char16_t* name = u"") {
    auto* record = new TExportDep(kDepGraphArchiveFolder, type, id, 1);
    record->setObjectName(QvUString(name));
    return record;
}

// The probe carries no name, yet it finds named records: the lookup goes by the identifying
// numbers. It lives only for the call, and the result is null when the graph has no such node,
// which the removal tests rely on.
TGraphNode* nodeOf(const TDepGraph& graph, uint32_t type, uint32_t id) {
    TExportDep probe(kDepGraphArchiveFolder, type, id, 1);
    return graph.findNode(&probe);
}

// The fields of block `level` of object's own form: tag and, for a list, its element count
// (-1 for any other field).
std::vector<std::pair<short, int>> blockFields(const TObject& object, int level) {
    // The object is serialized directly, without the root record that writeRoot makes, so the
    // first block read below is the object's own. The writer stays in scope while the reader works
    // on its buffer.
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    object.serialize(*w);
    QvBufferArchive r(w->getBuffer(), w->getSize());
    for (int i = 0; i < level; ++i) {
        (void)r.readObjectBegin();  // the archive keeps the failure; the root read reports it
        (void)r.readObjectEnd();    // the archive keeps the failure; the root read reports it
    }
    std::vector<std::pair<short, int>> fields;
    EXPECT_EQ(r.readObjectBegin(), 0);
    for (;;) {
        // This look ahead has to come before readNextTag, which moves past the kind byte;
        // afterwards a list could no longer be told from another field.
        const unsigned char* p = nullptr;
        size_t avail = 0;
        // The kind byte in front of the tag tells a list from any other field.
        const bool list = r.peekPlain(p, avail) && avail > 0 && p[0] == QvArchive::kArray;
        short tag = 0;
        // A false result marks the end of the block and is the way out of the loop.
        if (!r.readNextTag(tag)) break;
        // An empty list gives 0 and so stays distinct from the -1 of a plain field. The skip that
        // follows passes over the contents, so that the next round starts at a field again.
        fields.push_back({tag, list ? static_cast<int>(r.readArrayCount()) : -1});
        (void)r.skipField();  // the archive keeps the failure; the root read reports it
    }
    return fields;
}

// Links as the parents list them and as the children list them; each node's owner and count.
struct Shape {
    using Key = std::pair<uint32_t, uint32_t>;  // object type and id
    // Both directions are kept because a link lives in two places: one restored only on the
    // parent's side would show in down and be missing from up. A multiset also notices a link that
    // is listed twice.
    std::multiset<std::pair<Key, Key>> down, up;
    std::map<Key, uint32_t> counts;
    // The defaulted comparison covers all three members, so two shapes are equal only if the links
    // in both directions and the reference counts agree.
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(const TDepGraph& graph) {
    Shape shape;
    for (const TGraphNode* node : TDepGraphInspector::nodes(graph)) {
        // Nodes are named by type and id instead of by address, which lets a graph be compared
        // with its copy read back elsewhere in memory.
        auto key = [](const TGraphNode* n) {
            return Shape::Key(n->getObject()->getObjectType(), n->getObject()->getObjectId());
        };
        shape.counts[key(node)] = node->getObject()->getRefCount();
        RWTValOrderedVector<TGraphNode*> links;
        node->getChildren(links);
        for (const TGraphNode* child : links) shape.down.insert({key(node), key(child)});
        // The vector is used again for the parents, and clearing it keeps the children just
        // gathered from being counted as parents.
        links.clear();
        node->getParents(links);
        for (const TGraphNode* parent : links) shape.up.insert({key(parent), key(node)});
    }
    return shape;
}

// Folder 7 holds M1 and M2, which share S; A and B below M1 form a cycle.
void fillSample(TDepGraph& graph) {
    // A null parent puts the record directly below its folder, whose node the graph makes by
    // itself. The records m1, m2, a and b on the stack only say which node is meant as the parent.
    EXPECT_EQ(graph.addObject(rec(21, 1, u"m1"), nullptr), 0);
    EXPECT_EQ(graph.addObject(rec(21, 2, u"m2"), nullptr), 0);
    TExportDep m1(kDepGraphArchiveFolder, 21, 1, 1), m2(kDepGraphArchiveFolder, 21, 2, 1);
    EXPECT_EQ(graph.addObject(rec(1, 3, u"s"), &m1), 0);
    // The record already in the graph is passed again, not a second one with the same id. The call
    // then adds just the link, and the count of S rises from 1 to 2.
    EXPECT_EQ(graph.addObject(nodeOf(graph, 1, 3)->getObject(), &m2), 0);
    EXPECT_EQ(graph.addObject(rec(5, 4, u"a"), &m1), 0);
    TExportDep a(kDepGraphArchiveFolder, 5, 4, 1);
    EXPECT_EQ(graph.addObject(rec(5, 5, u"b"), &a), 0);
    TExportDep b(kDepGraphArchiveFolder, 5, 5, 1);
    // This link closes the cycle: A is now held by M1 and by B, so its count is 2, while B is held
    // by A alone.
    EXPECT_EQ(graph.addObject(nodeOf(graph, 5, 4)->getObject(), &b), 0);
}

TEST(DepGraphArchive, AnEmptyGraphWritesAnEmptyNodeListAndNoFolderList) {
    TDepGraph graph;
    const auto fields = blockFields(graph, 1);
    // The list with tag 3 is written even when it has no elements, hence its count of 0. The other
    // three fields are plain and carry -1.
    const std::vector<std::pair<short, int>> expected = {{4, -1}, {6, -1}, {7, -1}, {3, 0}};
    EXPECT_EQ(fields, expected);
    RefAssertScope asserts;
    auto back = readRoot(writeRoot(graph));
    auto* read = dynamic_cast<TDepGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->isEmpty(), 1);
    EXPECT_EQ(read->getNumberOfFolders(), 0u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DepGraphArchive, ANodeListsItsVisitedParentsAndCountsOnlyThem) {
    TDepGraph graph;
    for (uint32_t id : {1u, 2u, 3u}) EXPECT_EQ(graph.addObject(rec(21, id), nullptr), 0);
    TExportDep p1(kDepGraphArchiveFolder, 21, 1, 1), p2(kDepGraphArchiveFolder, 21, 2, 1),
        p3(kDepGraphArchiveFolder, 21, 3, 1);
    EXPECT_EQ(graph.addObject(rec(1, 9), &p1), 0);
    TGraphNode* child = nodeOf(graph, 1, 9);
    EXPECT_EQ(graph.addObject(child->getObject(), &p2), 0);
    EXPECT_EQ(graph.addObject(child->getObject(), &p3), 0);
    ASSERT_EQ(child->getObject()->getRefCount(), 3u);
    // The flags are cleared first so that the visits made below are the only ones that decide what
    // is written.
    graph.clearVisitedNodes();
    nodeOf(graph, 21, 1)->visit();
    nodeOf(graph, 21, 3)->visit();
    child->visit();
    // Three parents hold the child but just two of them are visited, so the list with tag 3 must
    // have 2 elements.
    const auto fields = blockFields(*child, 0);
    const std::vector<std::pair<short, int>> expected = {{1, -1}, {3, 2}, {5, -1}};
    EXPECT_EQ(fields, expected);
    // Writing has a side effect on the live record: its count drops from 3 to 2, to match the
    // parents that were written. Code that serializes a single node must expect the count to
    // change.
    EXPECT_EQ(child->getObject()->getRefCount(), 2u);

    // A node that is not visited has nothing to say: an empty record.
    TGraphNode* unvisited = nodeOf(graph, 21, 2);
    EXPECT_TRUE(blockFields(*unvisited, 0).empty());
}

TEST(DepGraphArchive, NewNodesReadBackListedWithTheirFlagCleared) {
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1), nullptr), 0);
    ASSERT_EQ(TDepGraphInspector::newNodes(graph).size(), 2u);  // the mapping and its folder
    auto back = readRoot(writeRoot(graph));
    auto* read = dynamic_cast<TDepGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    // Being listed as new and carrying the flag are separate things after a read: both nodes are
    // in the list although isNewNode returns 0 for each.
    const auto listed = TDepGraphInspector::newNodes(*read);
    EXPECT_EQ(listed.size(), 2u);
    for (const TGraphNode* node : listed) EXPECT_EQ(node->isNewNode(), 0);
    EXPECT_EQ(nodeOf(*read, 21, 1)->getGraph(), nullptr) << "no owner until a graph takes the nodes";
}

TEST(DepGraphArchive, ExportStateIsNotStored) {
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1), nullptr), 0);
    graph.calculateIndexesForExportDispatcher();
    auto* node = dynamic_cast<TExportNode*>(nodeOf(graph, 21, 1));
    ASSERT_NE(node, nullptr);
    node->setSkipped();
    node->setFetched();
    node->setExported();
    // The count must be other than zero before writing, or the zero expected after reading would
    // prove nothing.
    ASSERT_NE(node->getNumberOfObjectsToDelete(), 0u);
    auto back = readRoot(writeRoot(graph));
    auto* read = dynamic_cast<TDepGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    auto* again = dynamic_cast<TExportNode*>(nodeOf(*read, 21, 1));
    ASSERT_NE(again, nullptr);
    // The three flags are added up so that one comparison covers them; a sum of 0 means none of
    // them came back.
    EXPECT_EQ(again->isFetched() + again->isExported() + again->isSkipped(), 0);
    EXPECT_EQ(again->getNumberOfObjectsTofetch(), 0u);
    EXPECT_EQ(again->getNumberOfObjectsToDelete(), 0u);
    EXPECT_EQ(again->getNodeLevel(), 0u);
}

TEST(DepGraphArchive, FieldsALaterWriterPutsInAnExportNodeBlockArePassedOver) {
    // The record is put together by hand, one block for each class level: the node part first,
    // then the export part. The tag 5 in the first block is the flag that isNewNode reports.
    const Bytes bytes = msgs_test::writeScripted(CLASSID_TExportNode, [](QvArchive& ar) {
        ar.writeObjectBegin();  // the node part
        ar.writeInt(5, 1);
        ar.writeObjectEnd();
        ar.writeObjectBegin();  // the export part, with fields this reader does not know
        ar.writeUInt(1, 7);
        ar.writeString(2, u"later");
        // The value returned here belongs to this array and has to be given back to writeArrayEnd
        // once the two announced elements are written.
        const unsigned int h = ar.writeArrayBegin(3, 2);
        ar.writeArrayUInt(1);
        ar.writeArrayUInt(2);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    });
    auto back = readRoot(bytes);
    auto* node = dynamic_cast<TExportNode*>(back.get());
    ASSERT_NE(node, nullptr);
    // The value from the first block must survive the unknown number, string and array in the
    // second, so passing over them does not cost what was already read.
    EXPECT_EQ(node->isNewNode(), 1);
    EXPECT_EQ(node->isFetched() + node->isExported() + node->isSkipped(), 0);
}

TEST(DepGraphArchive, AGraphWithACycleAndSubGraphsReadsBackWholeAndMovesIntoAContainer) {
    TDepGraph graph;
    fillSample(graph);
    // The subgraph is made with new and handed to graph by setGlobalGraph; the test does not
    // delete it, but goes on using the pointer for filling and comparing.
    auto* global = new TDepGraph(0);
    global->setRepositType(1);
    EXPECT_EQ(global->addObject(rec(21, 11), nullptr), 0);
    TDepGraphInspector::setGlobalGraph(graph, global);
    graph.setRepositType(1);
    graph.setRepositId(40);
    // The last argument decides what happens when there is no such subgraph: 1 here creates it,
    // while the 0 used after the move only looks it up.
    TDepGraph* local = graph.findLDRGraph(41, 2, 1);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->addObject(rec(1, 12), nullptr), 0);
    // Reading clears the flag of new nodes, as an earlier test shows. Without emptying the three
    // lists first, the graph could not be expected to give the same bytes again further down.
    graph.clearNewNodes();
    global->clearNewNodes();
    local->clearNewNodes();

    RefAssertScope asserts;
    const Bytes written = writeRoot(graph);
    auto back = readRoot(written);
    auto* read = dynamic_cast<TDepGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(shapeOf(*read), shapeOf(graph));

    TDepGraph moved;
    // The move empties the source and makes the receiver the owner: nodes fresh from the archive
    // have no graph, and after this call getGraph must return the address of moved for each of
    // them.
    read->relinguishContainerTo(&moved);
    EXPECT_EQ(read->isEmpty(), 1);
    EXPECT_EQ(shapeOf(moved), shapeOf(graph));
    EXPECT_EQ(moved.getRepositId(), 40u);
    for (const TGraphNode* node : TDepGraphInspector::nodes(moved)) EXPECT_EQ(node->getGraph(), &moved);
    ASSERT_NE(TDepGraphInspector::globalGraph(moved), nullptr);
    EXPECT_EQ(shapeOf(*TDepGraphInspector::globalGraph(moved)), shapeOf(*global));
    ASSERT_NE(moved.findLDRGraph(41, 2, 0), nullptr);
    EXPECT_EQ(shapeOf(*moved.findLDRGraph(41, 2, 0)), shapeOf(*local));
    // Equal bytes go further than equal shapes, since they also cover names, the repository
    // fields, both subgraphs and the order of writing.
    EXPECT_EQ(writeRoot(moved), written);
    EXPECT_EQ(asserts.count(), 0u);

    // The moved graph works as any other: removing a mapping releases it; the source the other
    // mapping uses stays, and so does the cycle, which holds itself.
    TGraphNode* folder = moved.getFolderNode(kDepGraphArchiveFolder);
    ASSERT_NE(folder, nullptr);
    // The null second argument means that the released records are not handed back. The removal
    // tests below pass a vector there and then have to destroy the records themselves.
    folder->removeChildNode(nodeOf(moved, 21, 1), nullptr);
    EXPECT_EQ(nodeOf(moved, 21, 1), nullptr);
    ASSERT_NE(nodeOf(moved, 1, 3), nullptr);
    EXPECT_EQ(nodeOf(moved, 1, 3)->getObject()->getRefCount(), 1u);
    ASSERT_NE(nodeOf(moved, 5, 4), nullptr);
    // A had a count of 2, from M1 and from B. Losing M1 leaves the 1 that B holds, which is enough
    // to keep it.
    EXPECT_EQ(nodeOf(moved, 5, 4)->getObject()->getRefCount(), 1u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DepGraphArchive, ALongChainIsWrittenWithBoundedNestingAndReadsBackWhole) {
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1), nullptr), 0);
    for (uint32_t id = 2; id <= 20000; ++id) {
        // The first link hangs from the mapping, which has type 21; from id 3 on the parent is the
        // previous source of type 1. With the folder this gives 20,001 nodes in one line, which a
        // writer nesting one record in another would follow to the full depth.
        TExportDep above(kDepGraphArchiveFolder, id == 2 ? 21 : 1, id - 1, 1);
        EXPECT_EQ(graph.addObject(rec(1, id), &above), 0);
    }
    RefAssertScope asserts;
    auto back = readRoot(writeRoot(graph));
    auto* read = dynamic_cast<TDepGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(shapeOf(*read), shapeOf(graph));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DepGraphArchive, ALinkBetweenTwoNodesBeyondTheNestingBoundReadsBack) {
    // Two chains from one folder. The first ends at the last node the walk from the folder
    // begins, beyond the bound, so that it does not list its child x; the second, one shorter,
    // lists x, which begins beyond the bound too: x must list its first parent, whose record is
    // already begun, or the link is lost.
    const uint32_t depth = static_cast<uint32_t>(TDepGraph::kMaxWriteNesting) - 1;
    TDepGraph graph;
    for (uint32_t chain = 0; chain < 2; ++chain) {
        // Numbering the second chain from 1001 keeps its ids apart from the first as long as a
        // chain has fewer than 1000 nodes; the shared child gets 5000, clear of both.
        const uint32_t base = chain * 1000;
        EXPECT_EQ(graph.addObject(rec(21, base + 1), nullptr), 0);
        // The first chain has depth nodes and the second depth - 1, so their ends lie on either
        // side of the case under test by a single level.
        for (uint32_t i = 2; i <= depth - chain; ++i) {
            TExportDep above(kDepGraphArchiveFolder, i == 2 ? 21 : 1, base + i - 1, 1);
            EXPECT_EQ(graph.addObject(rec(1, base + i), &above), 0);
        }
    }
    TExportDep first(kDepGraphArchiveFolder, 1, depth, 1),
        second(kDepGraphArchiveFolder, 1, 1000 + depth - 1, 1);
    // Here 5000 is the node called x above. It is added below the end of the first chain and then,
    // as the same record, below the end of the second, so both links must appear in the shape read
    // back.
    EXPECT_EQ(graph.addObject(rec(1, 5000), &first), 0);
    EXPECT_EQ(graph.addObject(nodeOf(graph, 1, 5000)->getObject(), &second), 0);
    RefAssertScope asserts;
    auto back = readRoot(writeRoot(graph));
    auto* read = dynamic_cast<TDepGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(shapeOf(*read), shapeOf(graph));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DepGraphArchive, AFlatListKeepsItsRecordsInTableOrder) {
    TFlatList list;
    for (uint32_t id = 1; id <= 5; ++id) EXPECT_EQ(list.addObject(rec(21, id, u"x"), nullptr), 0);
    const Bytes written = writeRoot(list);
    auto back = readRoot(written);
    auto* read = dynamic_cast<TFlatList*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numberOfObjects(), 5u);
    // Writing the list again and getting the same bytes checks the order of the records as well as
    // their number.
    EXPECT_EQ(writeRoot(*read), written);
}

TEST(DepGraphArchive, AForeignKindWhereANodeIsDueFailsAndFreesEverything) {
    // A graph whose node list holds a flat list: the first node record's class id is replaced
    // by the flat list's.
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1), nullptr), 0);
    Bytes good = writeRoot(graph);
    const unsigned short nodeId = CLASSID_TExportNode, listId = CLASSID_TFlatList;
    bool replaced = false;
    // The loop stops after the first match, so a single class id is changed, and the bound keeps
    // the two-byte comparison inside the buffer.
    for (size_t i = 6; i + 1 < good.size() && !replaced; ++i) {
        if (good[i - 1] == 0x01 && std::memcmp(&good[i], &nodeId, 2) == 0) {
            std::memcpy(&good[i], &listId, 2);
            replaced = true;
        }
    }
    // If nothing was replaced, the bytes would still describe a sound graph and the failure
    // expected below would have no cause.
    ASSERT_TRUE(replaced);
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(good), nullptr);
}

// ---- hostile bytes over filled containers ----

TNameGraph* sampleNameGraph();

// Functions are returned instead of objects, so each container is built when its turn comes and
// belongs to the caller, who puts it in a unique_ptr.
std::vector<std::pair<const char*, std::function<TObject*()>>> filledContainers() {
    return {
        {"graph",
         [] {
             auto* graph = new TDepGraph;
             fillSample(*graph);
             return static_cast<TObject*>(graph);
         }},
        {"flat list",
         [] {
             auto* list = new TFlatList;
             // EXPECT is used in these builders because ASSERT contains a plain return, which does
             // not compile in a function that returns a value.
             EXPECT_EQ(list->addObject(rec(21, 1, u"a"), nullptr), 0);
             EXPECT_EQ(list->addObject(rec(1, 2, u"b"), nullptr), 0);
             return static_cast<TObject*>(list);
         }},
        {"name graph", [] { return static_cast<TObject*>(sampleNameGraph()); }},
    };
}

TEST(DepContainerHostileBytes, TruncationsHugeNumbersAndFlippedBytesReadOrFailWithoutHarm) {
    for (auto& [what, make] : filledContainers()) {
        SCOPED_TRACE(what);
        std::unique_ptr<TObject> object(make());
        const Bytes whole = writeRoot(*object);
        ASSERT_FALSE(whole.empty());
        RefAssertScope asserts;
        // The cuts run from no bytes at all up to one byte short of the whole, so each proper
        // prefix is tried once.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            // A damaged record may still be readable, and that is allowed. The object that comes
            // back must then be complete enough to be written again.
            if (auto back = readRoot(part)) {
                EXPECT_FALSE(writeRoot(*back).empty()) << cut;
            }
        }
        // Writing the bound as at + 4 avoids subtracting from an unsigned size, which would wrap
        // around for fewer than four bytes. Each offset is tried, aligned or not, so any length or
        // count field is hit in full.
        for (size_t at = 0; at + 4 <= whole.size(); ++at) {
            // The values are the largest signed number, all bits set, which is -1 when read as
            // signed, and 1,048,576, a count that looks possible but is far beyond what these
            // small samples hold.
            for (uint32_t huge : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00100000u}) {
                Bytes damaged = whole;
                std::memcpy(damaged.data() + at, &huge, 4);
                if (auto back = readRoot(damaged)) {
                    EXPECT_FALSE(writeRoot(*back).empty()) << at;
                }
            }
        }
        for (size_t i = 0; i < whole.size(); ++i) {
            // The masks flip the lowest bit, the highest bit and the whole byte: 0x05 becomes
            // 0x04, 0x85 and 0xFA. Each starts from a new copy, so the damages do not add up.
            for (unsigned char mask : {0x01, 0x80, 0xFF}) {
                Bytes bent = whole;
                bent[i] = static_cast<char>(bent[i] ^ mask);
                if (auto back = readRoot(bent)) {
                    EXPECT_FALSE(writeRoot(*back).empty()) << i;
                }
            }
        }
        // Bad bytes are refused by failing the read, never with a misuse report.
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TNameGraph* sampleNameGraph() {
    // The sample mixes three node classes and one nested child, so that damage can land in each of
    // these forms. The nodes are handed over by insert, and the caller owns the graph that is
    // returned.
    auto* graph = new TNameGraph;
    auto* workflow = new TNameNodeTask;
    workflow->setObjectType(71);
    workflow->setObjectName(u"wf");
    auto* session = new TNameNodeTask;
    session->setObjectType(68);
    session->setObjectName(u"s");
    workflow->insert(session);
    graph->insert(workflow);
    auto* map = new TNameNodeMap;
    map->setObjectType(21);
    map->setIsShortcut(1);
    graph->insert(map);
    auto* cm = new TNameNodeCMGlobal;
    cm->setObjectType(94);
    cm->m_firstDetail = u"one";
    graph->insert(cm);
    return graph;
}

// ---- chains too deep for a stack ----

// A chain of n sources below mapping 1 of graph, each using the next.
void addChain(TDepGraph& graph, uint32_t firstId, uint32_t n) {
    // Mapping 1 has to be in the graph already. The ids run from firstId to firstId + n - 1, so 2
    // and 100000 give 2 to 100001; the first source is added before the loop, which means n must
    // be at least 1.
    TExportDep head(kDepGraphArchiveFolder, 21, 1, 1);
    EXPECT_EQ(graph.addObject(rec(1, firstId), &head), 0);
    for (uint32_t id = firstId + 1; id < firstId + n; ++id) {
        TExportDep above(kDepGraphArchiveFolder, 1, id - 1, 1);
        EXPECT_EQ(graph.addObject(rec(1, id), &above), 0);
    }
}

TEST(DepGraphDeepChains, RemovalCascadeReleasesAHundredThousandNodes) {
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1), nullptr), 0);
    addChain(graph, 2, 100000);
    RWTPtrOrderedVector<TDependency> out;
    graph.getFolderNode(kDepGraphArchiveFolder)->removeChildNode(nodeOf(graph, 21, 1), &out);
    // The records handed out are the mapping and its 100,000 sources. They have left the graph and
    // belong to the vector now, so the test destroys them at the end.
    EXPECT_EQ(out.entries(), 100001u);
    EXPECT_EQ(TDepGraphInspector::nodes(graph).size(), 1u);  // the folder node
    out.clearAndDestroy();
}

TEST(DepGraphDeepChains, MergingAndCleaningUpDeepChainsCostNoStack) {
    // The graph built elsewhere has the mapping with a deep chain below it; merging it moves the
    // chain in node by node.
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1), nullptr), 0);
    TDepGraph elsewhere;
    EXPECT_EQ(elsewhere.addObject(rec(21, 1), nullptr), 0);
    addChain(elsewhere, 2, 100000);
    RWTPtrOrderedVector<TGraphNode> nodes;
    nodes.append(nodeOf(elsewhere, 21, 1));
    graph.appendNewNodes(&nodes);
    // The count is made up of the folder node, the mapping and 100,000 sources. The mapping exists
    // in both graphs and must not appear twice, and id 100001 is the far end of the chain.
    EXPECT_EQ(TDepGraphInspector::nodes(graph).size(), 100002u);
    EXPECT_NE(nodeOf(graph, 1, 100001), nullptr);

    // A node nobody holds goes with everything below it that nobody else holds.
    TDepGraph loose;
    EXPECT_EQ(loose.addObject(rec(21, 1), nullptr), 0);
    addChain(loose, 2, 100000);
    TGraphNode* head = nodeOf(loose, 21, 1);
    head->removeFolderParent();
    // Taking away the folder link leaves the mapping with a count of 0, which is what makes it an
    // orphan; with any holder left, the case below would not arise.
    ASSERT_EQ(head->getObject()->getRefCount(), 0u);
    RWTPtrOrderedVector<TGraphNode> orphans;
    orphans.append(head);
    TDepGraph receiver;
    receiver.appendNewNodes(&orphans);
    // The orphans are given to receiver, but the effect is checked in loose, where the nodes live:
    // the mapping and the chain are gone from it and its folder node stays.
    EXPECT_EQ(TDepGraphInspector::nodes(loose).size(), 1u);  // the folder node
}

// ---- text dumps ----

QvUString linesOf(TDependency* record, TRepositoryBase* repository, uint32_t indent) {
    // The record's own lines are produced by the record itself, so the dump tests fix the frame
    // around them and do not depend on how a record prints its fields.
    zostrstream out;
    record->writeObject(&out, repository, indent);
    return out.str();
}

QvUString in(uint32_t n, const char16_t* text) {
    return QvUString(static_cast<size_t>(n), u' ') + QvUString(text);
}

TEST(DepGraphDump, AFolderMappingAndSourceAreIndentedByFourEightAndTwelve) {
    deptest::TypedRepository repository;
    repository.setRepName(u"REPO");
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1, u"m_load"), nullptr), 0);
    TExportDep mapping(kDepGraphArchiveFolder, 21, 1, 1);
    EXPECT_EQ(graph.addObject(rec(1, 2, u"src"), &mapping), 0);
    TDependency* f = graph.getFolderNode(kDepGraphArchiveFolder)->getObject();
    TDependency* m = nodeOf(graph, 21, 1)->getObject();
    TDependency* s = nodeOf(graph, 1, 2)->getObject();
    const QvUString stars(u"********************\n");
    // The text is built level by level: 4 spaces for the folder, 8 for the mapping, 12 for the
    // source. The folder record has no name and nobody holds it, hence the two spaces after
    // "Parent Node:" and the count of 0.
    QvUString expected = QvUString(u"Repository: REPO\n<><><><><><><><><><>\n") + in(4, u"Folder Id: 7\n") +
                         in(4, u"********************\n") + u"\n" + in(8, u"********************\n") +
                         in(8, u"Child Node: m_load (reference count: 1)\n") + linesOf(m, &repository, 8) +
                         in(8, u"~~~~~~~~~~~~~~~~~~~~\n") + in(8, u"Parent Node:  (reference count: 0)\n") +
                         linesOf(f, &repository, 8) + in(8, u"********************\n") + u"\n" +
                         in(12, u"********************\n") +
                         in(12, u"Child Node: src (reference count: 1)\n") + linesOf(s, &repository, 12) +
                         in(12, u"~~~~~~~~~~~~~~~~~~~~\n") +
                         in(12, u"Parent Node: m_load (reference count: 1)\n") + linesOf(m, &repository, 12) +
                         in(12, u"********************\n") + in(4, u"********************\n") +
                         in(4, u"End of Folder Id: 7\n") + u"<><><><><><><><><><>\nEnd of Repository: REPO\n";
    zostrstream out;
    RefAssertScope asserts;
    graph.outputDepContainer(&out, &repository);
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(asserts.count(), 0u);

    graph.outputDepContainer(nullptr, &repository);  // nothing to write to: nothing happens
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(DepGraphDump, ANodeSharedByTwoParentsIsShownInFullOnceThenAbbreviated) {
    deptest::TypedRepository repository;
    repository.setRepName(u"REPO");
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1, u"m1"), nullptr), 0);
    EXPECT_EQ(graph.addObject(rec(21, 2, u"m2"), nullptr), 0);
    TExportDep m1(kDepGraphArchiveFolder, 21, 1, 1), m2(kDepGraphArchiveFolder, 21, 2, 1);
    EXPECT_EQ(graph.addObject(rec(1, 3, u"s"), &m1), 0);
    EXPECT_EQ(graph.addObject(nodeOf(graph, 1, 3)->getObject(), &m2), 0);
    TDependency* s = nodeOf(graph, 1, 3)->getObject();
    zostrstream out;
    graph.outputDepContainer(&out, &repository);
    const std::u16string text(out.str().c_str(), out.str().length());
    // The record's lines are part of the search text, so a match means the child entry in full,
    // and not some other line that mentions the same name.
    const std::u16string header =
        (in(12, u"Child Node: s (reference count: 2)\n") + linesOf(s, &repository, 12)).c_str();
    const size_t first = text.find(header);
    ASSERT_NE(first, std::u16string::npos);
    // The search goes on one character past the first match, since starting at first would find
    // the same place again.
    const size_t second = text.find(header, first + 1);
    ASSERT_NE(second, std::u16string::npos);
    // The second time: the opening stars, the header, the record's lines and closing stars only.
    const std::u16string abbreviated = (in(12, u"********************\n") + QvUString(header.c_str()) +
                                        in(12, u"********************\n") + in(4, u"********************\n"))
                                           .c_str();
    // The 33 characters stepped back are the line of opening stars: 12 spaces, 20 stars and the
    // line break.
    EXPECT_EQ(text.compare(second - 33, abbreviated.size(), abbreviated), 0);
    EXPECT_NE(text.find(u"Parent Node: m2", first), std::u16string::npos) << "in full: both parents";
    EXPECT_EQ(text.find(u"Parent Node", second), std::u16string::npos) << "abbreviated: none";
}

TEST(DepGraphDump, TheGlobalGraphFollowsUnderTheGlobalRepositorysName) {
    deptest::TypedRepository repository;
    repository.setRepName(u"LOCAL");
    deptest::TypedRepository global;
    global.setRepName(u"GLOBAL");
    repository.setGlobalRepository(&global);
    TDepGraph graph;
    EXPECT_EQ(graph.addObject(rec(21, 1, u"m"), nullptr), 0);
    auto* sub = new TDepGraph(0);
    EXPECT_EQ(sub->addObject(rec(21, 2, u"g"), nullptr), 0);
    TDepGraphInspector::setGlobalGraph(graph, sub);
    zostrstream out;
    graph.outputDepContainer(&out, &repository);
    // The global repository is declared later and is therefore destroyed first, so the link is
    // removed before repository could be left pointing at it.
    repository.setGlobalRepository(nullptr);
    const std::u16string text(out.str().c_str(), out.str().length());
    // Both lines are searched for as one string, which shows that the global part starts directly
    // after the local part ends.
    const size_t local = text.find(u"End of Repository: LOCAL\nRepository: GLOBAL\n");
    ASSERT_NE(local, std::u16string::npos);
    EXPECT_NE(text.find(u"Child Node: g", local), std::u16string::npos);
    // The first place where g appears in the whole text must be the one found after the local
    // part, so g was not also listed under LOCAL.
    EXPECT_EQ(text.find(u"Child Node: g"), text.find(u"Child Node: g", local));
}

TEST(DepGraphDump, AFlatListShowsEachRecordIndentedByFour) {
    deptest::TypedRepository repository;
    repository.setRepName(u"REPO");
    TFlatList list;
    TExportDep* only = rec(21, 1, u"m");
    EXPECT_EQ(list.addObject(only, nullptr), 0);
    zostrstream out;
    list.outputDepContainer(&out, &repository);
    // A flat list has no folders and no parents to show: the expected text has a single level of 4
    // spaces, no folder lines, and no stars closing the record.
    const QvUString expected = QvUString(u"Repository: REPO\n<><><><><><><><><><>\n\n") +
                               in(4, u"********************\n") + in(4, u"Dependency/reference Object: m\n") +
                               linesOf(only, &repository, 4) +
                               u"<><><><><><><><><><>\nEnd of Repository: REPO\n";
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
