// The name graph: the records each kind of name node prints, tersely and verbosely, task trees
// and their paths, and what survives the archive.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tnamegph.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// The node comes back as a raw pointer that no test deletes; each one ends up in a graph's or a
// parent task's insert. The pointer keeps the concrete kind, so kind-specific setters can be
// called before the node is passed on as a TNameNode.
template <class Kind>
Kind* named(uint32_t type, const char16_t* name, uint32_t version = 1) {
    auto* node = new Kind;
    node->setObjectType(type);
    node->setObjectName(QvUString(name));
    node->setVersionNumber(version);
    return node;
}

// The separators make each expected string readable: a bar between fields, a newline after each
// record and END once after the last, so a missing or surplus record shows up in a plain string
// comparison.
QvUString print(TNameGraph& graph, uint32_t verbose) {
    zostrstream out;
    graph.printAll(&out, verbose, u"|", u"\n", u"END");
    return out.str();
}

// One node alone in a graph, printed.
QvUString printOne(TNameNode* node, uint32_t verbose) {
    // The graph lives only for this call, so tests build a new node for every print and do not
    // touch one after passing it in.
    TNameGraph graph;
    graph.insert(node);
    return print(graph, verbose);
}

TEST(NameGraphPrint, AnEmptyGraphPrintsOnlyTheEndOfListing) {
    TNameGraph graph;
    EXPECT_EQ(graph.isEmpty(), 1);
    EXPECT_EQ(print(graph, 1), QvUString(u"END"));
}

TEST(NameGraphPrint, WidgetRecordsTerseAndVerbose) {
    auto make = [] {
        auto* node = named<TNameNodeWidget>(5, u"exp_total", 3);
        node->setRepositoryName(u"REPO");
        node->setSubjectName(u"sales");
        return node;
    };
    // Terse keeps type, reusability and name. Verbose puts repository and subject in front and the
    // version, here 3, behind.
    EXPECT_EQ(printOne(make(), 0), QvUString(u"expression|reusable|exp_total\nEND"));
    EXPECT_EQ(printOne(make(), 1), QvUString(u"REPO|sales|expression|reusable|exp_total|3\nEND"));

    // The parent name qualifies the object name once the widget is non-reusable, giving
    // m_load.exp_total. Status 10 adds the word after the version.
    auto* local = make();
    local->setIsReusable(0);
    local->setParentName(u"m_load");
    local->setVersionStatus(10);
    EXPECT_EQ(printOne(local, 1),
              QvUString(u"REPO|sales|expression|non-reusable|m_load.exp_total|3|deleted\nEND"));

    auto* checkedOut = make();
    checkedOut->setVisible(2);
    checkedOut->setIsShortcut(1);
    EXPECT_EQ(printOne(checkedOut, 1),
              QvUString(u"REPO|sales|expression|reusable|exp_total|3|checkedout|shortcut\nEND"));
}

// The group name qualifies a source, and without one there is no leading dot. Neither kind prints
// a reusability field, and a target leaves out even a parent name that was set.
TEST(NameGraphPrint, SourcesShowTheirDatabaseAndTargetsTheirNameOnly) {
    auto* source = named<TNameNodeWidget>(1, u"orders");
    source->setGroupName(u"ora");
    EXPECT_EQ(printOne(source, 0), QvUString(u"source|ora.orders\nEND"));
    EXPECT_EQ(printOne(named<TNameNodeWidget>(1, u"orders"), 0), QvUString(u"source|orders\nEND"));
    auto* target = named<TNameNodeWidget>(2, u"dw_orders");
    target->setParentName(u"ignored");
    EXPECT_EQ(printOne(target, 0), QvUString(u"target|dw_orders\nEND"));
}

// The path of a leaf comes from its place in the tree: s_load has no parent name set, yet prints
// as wf.s_load. It also prints as non-reusable without being told so, while the same type standing
// alone prints as reusable.
TEST(NameGraphPrint, TaskTreesPrintTheLeavesOfThePrintTypeWithTheirPath) {
    auto tree = [](uint32_t printType) {
        auto* workflow = named<TNameNodeTask>(71, u"wf");
        workflow->setPrintType(printType);
        workflow->setRepositoryName(u"REPO");
        workflow->insert(named<TNameNodeTask>(68, u"s_load"));
        workflow->insert(named<TNameNodeTask>(58, u"cmd"));
        return workflow;
    };
    EXPECT_EQ(printOne(tree(68), 0), QvUString(u"session|non-reusable|wf.s_load\nEND"));
    // The print type need not equal the leaf's object type: 82 selects the command leaf, whose
    // type is 58.
    EXPECT_EQ(printOne(tree(82), 0), QvUString(u"command|non-reusable|wf.cmd\nEND"));
    // The prefix stands once before the records of the tree, with no leaf too.
    EXPECT_EQ(printOne(tree(68), 1), QvUString(u"REPO|session|non-reusable|wf.s_load|1\nEND"));
    // Print type 69 matches neither leaf, so the repository prefix is followed directly by END,
    // with no newline because no record was completed.
    EXPECT_EQ(printOne(tree(69), 1), QvUString(u"REPO|END"));
    // A workflow listed as such is one record.
    EXPECT_EQ(printOne(tree(71), 0), QvUString(u"workflow|wf\nEND"));

    auto* alone = named<TNameNodeTask>(68, u"s_top");
    alone->setPrintType(68);
    EXPECT_EQ(printOne(alone, 0), QvUString(u"session|reusable|s_top\nEND"));
    // With no tree around it, a non-reusable task takes its path from the parent name instead.
    auto* instance = named<TNameNodeTask>(68, u"s_inst");
    instance->setPrintType(68);
    instance->setIsReusable(0);
    instance->setParentName(u"wf");
    EXPECT_EQ(printOne(instance, 0), QvUString(u"session|non-reusable|wf.s_inst\nEND"));
}

TEST(NameGraphPrint, ChangeManagementObjectsShowTheirKindInVerboseMode) {
    struct Case {
        uint32_t type;
        uint32_t flag;
        const char16_t* verbose;
    };
    // The same flag is worded by type: 1 reads dynamic for 94, shared for 93 and
    // multiple_versions_allowed for 95.
    const Case cases[] = {
        {94, 0, u"deployment_group|x|static|one|two\nEND"},
        {94, 1, u"deployment_group|x|dynamic|one|two\nEND"},
        {93, 1, u"query|x|shared|one|two\nEND"},
        {93, 0, u"query|x|personal|one|two\nEND"},
        {95, 1, u"label|x|multiple_versions_allowed|one|two\nEND"},
        {95, 0, u"label|x|single_version_allowed|one|two\nEND"},
    };
    for (const Case& c : cases) {
        // As the flag is 0 or 1, type times ten plus flag names each case uniquely: 941 is type 94
        // with flag 1.
        SCOPED_TRACE(c.type * 10 + c.flag);
        auto make = [&c] {
            auto* node = named<TNameNodeCMGlobal>(c.type, u"x");
            node->m_kindFlag = c.flag;
            node->m_firstDetail = u"one";
            node->m_secondDetail = u"two";
            node->setVersionStatus(10);  // no version shown, so no "deleted" either
            node->setRepositoryName(u"REPO");
            return node;
        };
        // The repository name is set on the node but expected nowhere, since these kinds print no
        // prefix even in verbose mode.
        EXPECT_EQ(printOne(make(), 1), QvUString(c.verbose));
        const QvUString terse = printOne(make(), 0);
        // The offset of 2 spans the first bar and the one-letter name. In "label|x|one|two" the
        // first bar is at 5 and the details start at 7, so no kind word stands between. A longer
        // name would need a larger offset.
        EXPECT_EQ(std::u16string(terse.c_str()).find(u"|one|two\n"),
                  std::u16string(terse.c_str()).find(u'|', 0) + 2)
            << "terse: type, name, details";
    }
}

TEST(NameGraphPrint, DeletedVersionsAndCheckOutsByKind) {
    // Status 9 prints as deleted just as 10 does. Every kind gets the same two settings, so
    // differences in the output come from the kind: a folder shows neither, a scheduler only the
    // deletion, a map and a session configuration both.
    auto status = [](TNameNode* node) {
        node->setVersionStatus(9);
        node->setVisible(2);
        return node;
    };
    EXPECT_EQ(printOne(status(named<TNameNodeFolder>(29, u"sales")), 1), QvUString(u"sales\nEND"));
    auto* map = named<TNameNodeMap>(21, u"m", 4);
    map->setIsShortcut(1);
    EXPECT_EQ(printOne(status(map), 1), QvUString(u"mapping|m|4|deleted|checkedout|shortcut\nEND"));
    EXPECT_EQ(printOne(status(named<TNameNodeSessConfig>(72, u"cfg")), 1),
              QvUString(u"sessionconfig|cfg|1|deleted|checkedout\nEND"));
    auto* scheduler = named<TNameNodeScheduler>(69, u"nightly");
    scheduler->setIsReusable(0);
    scheduler->setParentName(u"wf");
    EXPECT_EQ(printOne(status(scheduler), 1), QvUString(u"scheduler|non-reusable|wf.nightly|1|deleted\nEND"));
    EXPECT_EQ(printOne(status(named<TNameNodeCubeDim>(2, u"d")), 0), QvUString(u"target_definition|d\nEND"));
}

TEST(NameGraphPrint, MisuseIsReportedAndAnUnknownTypeHasAnEmptyName) {
    RefAssertScope asserts;
    // The unknown type is reported once, but the record is still printed, with an empty first
    // field.
    EXPECT_EQ(printOne(named<TNameNodeMap>(500, u"m"), 0), QvUString(u"|m\nEND"));
    EXPECT_EQ(asserts.count(), 1u);
    // Clearing between steps ties each expected count of 1 to the one misuse just made.
    asserts.clear();
    TNameNodeFolder folder;
    folder.setParentName(u"p");
    EXPECT_EQ(asserts.count(), 1u);
    asserts.clear();
    // The base class has no record of its own: printing it is reported and adds nothing before
    // END.
    EXPECT_EQ(printOne(new TNameNode, 0), QvUString(u"END"));
    EXPECT_EQ(asserts.count(), 1u);
    // A name node is no dependency record to a kind-of test.
    EXPECT_FALSE(folder.IsKindOf(QV_RUNTIME_CLASS(TDependency)));
    EXPECT_TRUE(folder.IsKindOf(QV_RUNTIME_CLASS(TNameNode)));
}

TEST(NameGraphArchive, ParentAndRepositoryNamesStayBehindTheRestReturns) {
    TNameGraph graph;
    auto* workflow = named<TNameNodeTask>(71, u"wf", 2);
    workflow->setPrintType(68);
    workflow->setRepositoryName(u"REPO");
    workflow->setSubjectName(u"sales");
    workflow->insert(named<TNameNodeTask>(68, u"s1"));
    graph.insert(workflow);
    auto* instance = named<TNameNodeTask>(68, u"s2");
    instance->setPrintType(68);
    instance->setIsReusable(0);
    instance->setParentName(u"wf");
    graph.insert(instance);
    auto* widget = named<TNameNodeWidget>(5, u"e", 3);
    widget->setIsReusable(0);
    widget->setParentName(u"m");
    // This widget is both checked out and deleted, and its record shows only the deletion, unlike
    // a map's, which shows both.
    widget->setVisible(2);
    widget->setVersionStatus(10);
    graph.insert(widget);
    auto* scheduler = named<TNameNodeScheduler>(69, u"n");
    scheduler->setIsReusable(0);
    scheduler->setParentName(u"w2");
    graph.insert(scheduler);
    auto* cm = named<TNameNodeCMGlobal>(94, u"dg");
    cm->m_kindFlag = 1;
    cm->m_firstDetail = u"a";
    cm->m_secondDetail = u"b";
    graph.insert(cm);
    auto* session = named<TNameNodeSessConfig>(72, u"c");
    // No printed record contains this value, so the print comparisons cannot notice a change to
    // it.
    session->m_extraValue = 5;
    graph.insert(session);
    graph.insert(named<TNameNodeFolder>(29, u"f"));
    graph.insert(named<TNameNodeCubeDim>(2, u"d"));
    EXPECT_EQ(print(graph, 1), QvUString(u"REPO|sales|session|non-reusable|wf.s1|1\n"
                                         u"session|non-reusable|wf.s2|1\n"
                                         u"expression|non-reusable|m.e|3|deleted\n"
                                         u"scheduler|non-reusable|w2.n|1\n"
                                         u"deployment_group|dg|dynamic|a|b\n"
                                         u"sessionconfig|c|1\n"
                                         u"f\n"
                                         u"target_definition|d|1\nEND"));

    RefAssertScope asserts;
    const Bytes written = writeRoot(graph);
    auto back = readRoot(written);
    auto* read = dynamic_cast<TNameGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    // Two things differ from the first print: the REPO prefix is gone, and s2 has lost its wf
    // path. The path of s1 survives because it follows from the nesting, and the widget and the
    // scheduler keep their parent names.
    EXPECT_EQ(print(*read, 1), QvUString(u"sales|session|non-reusable|wf.s1|1\n"
                                         u"session|non-reusable|s2|1\n"
                                         u"expression|non-reusable|m.e|3|deleted\n"
                                         u"scheduler|non-reusable|w2.n|1\n"
                                         u"deployment_group|dg|dynamic|a|b\n"
                                         u"sessionconfig|c|1\n"
                                         u"f\n"
                                         u"target_definition|d|1\nEND"));
    // Writing the reread graph gives identical bytes although it lacks those names, so they leave
    // no trace in the archive.
    EXPECT_EQ(writeRoot(*read), written);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(NameGraphArchive, AMapNodesShortcutFlagReadsBackWhateverItsNumberKind) {
    TNameGraph graph;
    auto* map = named<TNameNodeMap>(21, u"m");
    map->setIsShortcut(1);
    graph.insert(map);
    Bytes bytes = writeRoot(graph);
    // The shortcut field (int32, tag 2, value 1) sent as an unsigned field.
    const unsigned char asInt[] = {0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00};
    // The size serves as the not-found value, which the assertion after the loop rejects before
    // the byte is changed.
    size_t at = bytes.size();
    for (size_t i = 0; i + sizeof asInt <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], asInt, sizeof asInt) == 0) at = i;  // the last: the map's own block
    ASSERT_LT(at, bytes.size());
    // Only the leading kind byte changes. Tag, value and length stay as they were, so the rest of
    // the archive still lines up.
    bytes[at] = 0x02;
    auto back = readRoot(bytes);
    auto* read = dynamic_cast<TNameGraph*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(print(*read, 1), QvUString(u"mapping|m|1|shortcut\nEND"));
}

TEST(NameGraphArchive, AnElementThatIsNoNameNodeFailsTheRead) {
    TNameGraph graph;
    graph.insert(named<TNameNodeFolder>(29, u"f"));
    Bytes bytes = writeRoot(graph);
    // The folder node's class id becomes the graph's own.
    const unsigned short folderId = 630, graphId = 628;
    bool replaced = false;
    // The bound keeps the two-byte comparison inside the buffer. An id counts only when the byte
    // before it is 0x01, and the search ends at the first hit.
    for (size_t i = 6; i + 1 < bytes.size() && !replaced; ++i) {
        if (bytes[i - 1] == 0x01 && std::memcmp(&bytes[i], &folderId, 2) == 0) {
            // Both ids take two bytes, so the swap shifts nothing, and the read meets a graph
            // where a name node belongs.
            std::memcpy(&bytes[i], &graphId, 2);
            replaced = true;
        }
    }
    ASSERT_TRUE(replaced);
    RefAssertScope asserts;
    EXPECT_EQ(readRoot(bytes), nullptr);
}

}  // namespace
