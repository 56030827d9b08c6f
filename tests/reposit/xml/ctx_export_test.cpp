// The export context: feedback, flags, graph look-ups and the referenced-field names.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "reposit/export/expfeedback.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/xml/exptctxt.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/xml/create_kinds.h"

namespace {

// Keeps the reported messages in the order they arrive, so a test can check their order, kind and
// text after the context has run. The dependency is stored as a bare pointer and is not owned
// here.
struct ExportRecordingFeedBack : TExportFeedBack {
    void updateProgress(int kind, TDependency* dependency, int value, const QvUString& text) override {
        entries.push_back({kind, dependency, value, text});
    }
    struct Entry {
        int kind;
        TDependency* dependency;
        int value;
        QvUString text;
    };
    std::vector<Entry> entries;
};

// An export graph. The objects of these tests have folder 0, which has no folder node: they hang
// below an anchor record of folder 7.
class TestGraph {
  public:
    // The anchor has no parent, which the null second argument says, and it must go in first
    // because add() hangs parentless records below it. The check is an EXPECT since the fatal
    // ASSERT macros cannot be used in a constructor.
    TestGraph() { EXPECT_EQ(m_graph.addObject(new TExportDep(7, 21, 1, 1), nullptr), 0); }
    // A record below parent's node (the anchor when null); its node.
    TExportNode* add(uint32_t folder, uint32_t type, uint32_t id, uint32_t version,
                     TExportNode* parent = nullptr) {
        // A second record with the same four values as the one added by the constructor. The
        // parent is thus found by folder, type, id and version, not by address.
        TExportDep anchor(7, 21, 1, 1);
        auto* record = new TExportDep(folder, type, id, version);
        const TDependency* below = parent != nullptr ? parent->getObject() : &anchor;
        EXPECT_EQ(m_graph.addObject(record, below), 0);
        // The look-up needs the record to be in the graph already, so it follows addObject. A
        // function that returns a value cannot hold a fatal ASSERT, hence EXPECT again.
        TGraphNode* node = m_graph.findNode(record);
        EXPECT_NE(node, nullptr);
        return dynamic_cast<TExportNode*>(node);
    }
    TDepGraph* graph() { return &m_graph; }

  private:
    TDepGraph m_graph;
};

// Export caches holding objects by (folder, id, type, version).
class TestExportCache : public TExpCacheManager {
  public:
    // The base gets three nulls, so in these tests objects come from the map below, through the
    // overridden getObject.
    TestExportCache() : TExpCacheManager(nullptr, nullptr, nullptr) {}
    TRepositObject* getObject(uint32_t folder, uint32_t id, uint32_t type, uint32_t version, uint32_t, int,
                              int, int, uint32_t) override {
        // The key takes id before type, while TExportDep takes type before id: the graph record
        // (2, 1, 9, 1) belongs to the key {2, 9, 1, 1}. The last five arguments play no part in
        // the match.
        auto it = m_objects.find({folder, id, type, version});
        return it == m_objects.end() ? nullptr : it->second;
    }
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, TRepositObject*> m_objects;
};

// The fourth constructor argument is the feedback, null here. Both ways of sending a message must
// then pass without an assertion, and operator<< must still return the context itself so that
// calls can be chained.
TEST(ExportContextTest, WithoutFeedbackMessagesAreDroppedUnreported) {
    TRefRepository repository;
    TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
    RefAssertScope asserts;
    TXMLExportContext& chained = context << QvUString(u"text");
    context.outputMsg(QvUString(u"warning"), 11);
    EXPECT_EQ(&chained, &context);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ExportContextTest, EmptyGraphAndEmptyCachesFindNothing) {
    TRefRepository repository;
    TDepGraph graph;
    TExpCacheManager cache(&repository, &graph, nullptr);
    TXMLExportContext context(&repository, &cache, &graph, nullptr);
    xt::TKind object;
    RefAssertScope asserts;
    EXPECT_EQ(context.getNRPath(&object), nullptr);
    EXPECT_EQ(context.getNRParentType(&object), 0u);
    EXPECT_EQ(asserts.count(), 0u);
    // A miss is an ordinary answer: null for folder 1 as for folder 0, no assertion, and no
    // fetchWidget call on the repository to fill the gap.
    EXPECT_EQ(cache.getObject(1, 2, 3, 1, 0, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(cache.getObject(0, 2, 3, 1, 0, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(repository.callCount("fetchWidget"), 0);
}

TEST(ExportContextTest, MessagesReachTheFeedbackWithTheirKind) {
    TRefRepository repository;
    ExportRecordingFeedBack feedback;
    TXMLExportContext context(&repository, nullptr, nullptr, &feedback);
    // The two texts arrive as separate entries in the order of the chain. The operator chooses
    // kind 12 itself, while outputMsg passes on the kind it is given, here 11.
    context << QvUString(u"plain") << QvUString(u"more");
    context.outputMsg(QvUString(u"warn"), 11);
    ASSERT_EQ(feedback.entries.size(), 3u);
    EXPECT_EQ(feedback.entries[0].kind, 12);
    EXPECT_EQ(feedback.entries[0].text, QvUString(u"plain"));
    EXPECT_EQ(feedback.entries[1].text, QvUString(u"more"));
    EXPECT_EQ(feedback.entries[2].kind, 11);
    EXPECT_EQ(feedback.entries[2].dependency, nullptr);
    EXPECT_EQ(feedback.entries[2].value, 0);
}

TEST(ExportContextTest, SkipFlagReadsAsOneAndClears) {
    TRefRepository repository;
    TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
    // The scope is set before the flag is switched and read after it, which shows that changing
    // the flag leaves the 6 alone.
    context.setObjectScope(6);
    EXPECT_EQ(context.isSkipNonReusables(), 0);
    // The setter takes 5 but the getter answers 1: callers get a plain yes or no, not the number
    // passed in.
    context.setSkipNonReusable(5);
    EXPECT_EQ(context.isSkipNonReusables(), 1);
    context.setSkipNonReusable(0);
    EXPECT_EQ(context.isSkipNonReusables(), 0);
    EXPECT_EQ(context.getObjectScope(), 6u);
}

TEST(ExportContextTest, MissingRepositoryIsReported) {
    // The constructor itself does the reporting, so the scope has to be open before the context is
    // built. All four arguments are null, yet exactly one assertion is expected.
    RefAssertScope asserts;
    TXMLExportContext context(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ExportContextTest, NonReusablePathComesFromTheGraph) {
    TRefRepository repository;
    TestGraph graph;
    TXMLExportContext context(&repository, nullptr, graph.graph(), nullptr);
    xt::TKind object;
    object.m_type = 3;  // its subject id, id and version are 0
    // So far the graph holds just the anchor, so the object is not found: the path is null and the
    // parent type 0.
    EXPECT_EQ(context.getNRPath(&object), nullptr);
    EXPECT_EQ(context.getNRParentType(&object), 0u);

    // Folder 0, type 3, id 0 and version 0 are the identity of the object above, so the look-up
    // that missed now hits. The context was built earlier and still sees the node, because it
    // works on the graph itself and not on a copy.
    TExportNode* node = graph.add(0, 3, 0, 0);
    auto* record = static_cast<TExportDep*>(node->getObject());
    record->setNRPath(QvUString(u"m_map.t_expr"));
    record->setNRParentType(21);
    // This check is fatal because the next line builds a string from the pointer.
    ASSERT_NE(context.getNRPath(&object), nullptr);
    EXPECT_EQ(QvUString(context.getNRPath(&object)), QvUString(u"m_map.t_expr"));
    EXPECT_EQ(context.getNRParentType(&object), 21u);
}

TEST(ExportContextTest, DirectDependenciesFollowTheNodesOrder) {
    TRefRepository repository;
    TestGraph graph;
    TExportNode* parent = graph.add(1, 21, 10, 1);
    // Id 12 goes in before id 11, so the expected order 12, 11 can come from insertion but not
    // from sorting by id.
    TExportNode* second = graph.add(1, 3, 12, 1, parent);
    graph.add(1, 3, 11, 1, parent);
    TXMLExportContext context(&repository, nullptr, graph.graph(), nullptr);
    RWTValOrderedVector<TDependency*> out;
    // A fresh record with the parent's values is enough to ask with; the node is found by identity
    // and its direct children are put into the list.
    TExportDep identity(1, 21, 10, 1);
    context.getDirectNRDeps(&identity, out);
    ASSERT_EQ(out.entries(), 2u);
    EXPECT_EQ(out[0]->getObjectId(), 12u);
    EXPECT_EQ(out[1]->getObjectId(), 11u);

    // The node answers from its record.
    static_cast<TExportDep*>(second->getObject())->setMappingDecoupled(1);
    // The query names folder 1, id 40 and version 2 but no type. It is answered from this record,
    // which has type 68 and hangs below the anchor.
    static_cast<TExportDep*>(graph.add(1, 68, 40, 2)->getObject())->setMappingDecoupled(1);
    EXPECT_EQ(context.isMappingDecoupled(1, 40, 2), 1);
}

class RefFieldTest : public ::testing::Test {
  protected:
    RefFieldTest() {
        // The referring table (folder/id/version 0) depends on the referenced one.
        m_referenced.m_name = QvUString(u"CUSTOMERS");
        m_referenced.m_extra = QvUString(u"ORA_DBD");
        // Asking for field 7 can be answered from the cached table, while asking for 8 sends the
        // request on to the repository.
        m_referenced.m_fieldId = 7;
        auto* field = new xt::TKind;
        field->m_name = QvUString(u"CUST_ID");
        m_referenced.m_field = field;
        // Folder 2, id 9, type 1, version 1: this must stay the same object as the referenced
        // record in linkReferring. The map holds the address of a fixture member and does not own
        // it.
        m_cache.m_objects[{2, 9, 1, 1}] = &m_referenced;
    }
    // Builds a new graph on each call, so no record of an earlier type is left to be found. The
    // inner add puts the referring table below the anchor, then the outer one puts the referenced
    // table below that. A context is given the address of the graph, so it has to be created after
    // this call.
    void linkReferring(uint32_t type) {
        m_graph = std::make_unique<TestGraph>();
        m_graph->add(2, 1, 9, 1, m_graph->add(0, type, 0, 0));
    }

    TRefRepository m_repository;
    std::unique_ptr<TestGraph> m_graph;
    TestExportCache m_cache;
    xt::TRepSource m_referenced;
    QvUString m_field, m_table, m_dbd{u"unchanged"};
};

TEST_F(RefFieldTest, SourceGetsTheDefinitionNameTargetDoesNot) {
    for (uint32_t type : {1u, 25u, 2u}) {
        SCOPED_TRACE(type);
        linkReferring(type);
        TXMLExportContext context(&m_repository, &m_cache, m_graph->graph(), nullptr);
        xt::TKind table;
        table.m_type = type;
        // The pass for type 25 wrote ORA_DBD. Without this reset type 2, which must leave the
        // argument alone, would show that older result.
        m_dbd = QvUString(u"unchanged");
        EXPECT_EQ(context.fetchRefFieldInfo(&table, 7, m_field, m_table, m_dbd), 0);
        EXPECT_EQ(m_field, QvUString(u"CUST_ID"));
        EXPECT_EQ(m_table, QvUString(u"CUSTOMERS"));
        EXPECT_EQ(m_dbd, type == 2 ? QvUString(u"unchanged") : QvUString(u"ORA_DBD"));
    }
    EXPECT_EQ(m_repository.callCount("fetchRefFieldInfo"), 0);
}

TEST_F(RefFieldTest, WithoutCachesOrFieldTheRepositoryAnswers) {
    xt::TKind table;
    table.m_type = 25;
    // The answer 3 differs from the 0 of a cache hit, so the return value shows that the
    // repository replied.
    m_repository.setResult("fetchRefFieldInfo", 3);
    TXMLExportContext noCache(&m_repository, nullptr, nullptr, nullptr);
    EXPECT_EQ(noCache.fetchRefFieldInfo(&table, 7, m_field, m_table, m_dbd), 3);
    ASSERT_EQ(m_repository.callCount("fetchRefFieldInfo"), 1);
    // The repository receives "1" for the table of type 25 and "0" for type 2 further down,
    // followed by the field id as text.
    EXPECT_EQ(m_repository.calls().back().args[0], "1");
    EXPECT_EQ(m_repository.calls().back().args[1], "7");

    // The cached table has no field with that id.
    linkReferring(2);
    table.m_type = 2;
    TXMLExportContext cached(&m_repository, &m_cache, m_graph->graph(), nullptr);
    EXPECT_EQ(cached.fetchRefFieldInfo(&table, 8, m_field, m_table, m_dbd), 3);
    ASSERT_EQ(m_repository.callCount("fetchRefFieldInfo"), 2);
    EXPECT_EQ(m_repository.calls().back().args[0], "0");
    EXPECT_TRUE(m_field.isEmpty());
}

TEST(ExportContextTest, CopySharesEverythingAndOutlivesNothing) {
    TRefRepository repository;
    ExportRecordingFeedBack feedback;
    TestGraph graph;
    TXMLExportContext context(&repository, nullptr, graph.graph(), &feedback);
    context.setSkipNonReusable(1);
    {
        // The inner block destroys the copy before the original is used again. The copy holds the
        // same repository and graph addresses, so its end must not take them away from the
        // original.
        TXMLExportContext copy(context);
        EXPECT_EQ(copy.getReposit(), &repository);
        EXPECT_EQ(copy.getGraph(), graph.graph());
        EXPECT_EQ(copy.isSkipNonReusables(), 1);
        copy << QvUString(u"from copy");
    }
    context << QvUString(u"from original");
    // One entry came through the copy and one through the original, so both wrote to the same
    // feedback.
    EXPECT_EQ(feedback.entries.size(), 2u);
    EXPECT_EQ(context.getReposit(), &repository);
}

}  // namespace
