// The export context: feedback, flags, graph look-ups and the referenced-field names.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "tests/reposit/xml/create_kinds.h"
#include "reposit/export/expfeedback.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "reposit/primitives/tdepgraph.h"
#include "reposit/xml/exptctxt.h"

namespace {

struct RecordingFeedBack : TExportFeedBack {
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

// A graph of export nodes keyed by identity.
class TestGraph : public TDepGraph {
  public:
    TExportNode* add(uint32_t folder, uint32_t type, uint32_t id, uint32_t version) {
        m_records.push_back(std::make_unique<TExportDep>(folder, type, id, version));
        m_nodes.push_back(std::make_unique<TExportNode>(m_records.back().get()));
        return m_nodes.back().get();
    }
    TDependency* findObject(const TDependency& identity) const override {
        TGraphNode* node = findNode(identity);
        return node ? node->getObject() : nullptr;
    }
    TGraphNode* findNode(const TDependency& identity) const override {
        for (const auto& node : m_nodes)
            if (*node->getObject() == identity) return node.get();
        return nullptr;
    }

  private:
    std::vector<std::unique_ptr<TExportDep>> m_records;
    std::vector<std::unique_ptr<TExportNode>> m_nodes;
};

// Export caches holding objects by (folder, id, type, version).
class TestExportCache : public TExpCacheManager {
  public:
    TRepositObject* getObject(uint32_t folder, uint32_t id, uint32_t type, uint32_t version, uint32_t, int,
                              int, int, uint32_t) override {
        auto it = m_objects.find({folder, id, type, version});
        return it == m_objects.end() ? nullptr : it->second;
    }
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, TRepositObject*> m_objects;
};

TEST(ExportContextTest, WithoutFeedbackMessagesAreDroppedUnreported) {
    TRefRepository repository;
    TXMLExportContext context(&repository, nullptr, nullptr, nullptr);
    RefAssertScope asserts;
    TXMLExportContext& chained = context << QvUString(u"text");
    context.outputMsg(QvUString(u"warning"), 11);
    EXPECT_EQ(&chained, &context);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ExportContextTest, BaseGraphAndCacheReportEveryLookUp) {
    TRefRepository repository;
    TDepGraph graph;
    TExpCacheManager cache;
    TXMLExportContext context(&repository, &cache, &graph, nullptr);
    xt::TKind object;
    RefAssertScope asserts;
    EXPECT_EQ(context.getNRPath(&object), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(context.getNRParentType(&object), 0u);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(cache.getObject(1, 2, 3, 1, 0, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(asserts.count(), 3u);
}

TEST(ExportContextTest, MessagesReachTheFeedbackWithTheirKind) {
    TRefRepository repository;
    RecordingFeedBack feedback;
    TXMLExportContext context(&repository, nullptr, nullptr, &feedback);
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
    context.setObjectScope(6);
    EXPECT_EQ(context.isSkipNonReusables(), 0);
    context.setSkipNonReusable(5);
    EXPECT_EQ(context.isSkipNonReusables(), 1);
    context.setSkipNonReusable(0);
    EXPECT_EQ(context.isSkipNonReusables(), 0);
    EXPECT_EQ(context.getObjectScope(), 6u);
}

TEST(ExportContextTest, MissingRepositoryIsReported) {
    RefAssertScope asserts;
    TXMLExportContext context(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ExportContextTest, NonReusablePathComesFromTheGraph) {
    TRefRepository repository;
    TestGraph graph;
    TXMLExportContext context(&repository, nullptr, &graph, nullptr);
    xt::TKind object;
    object.m_type = 3;  // its subject id, id and version are 0
    EXPECT_EQ(context.getNRPath(&object), nullptr);
    EXPECT_EQ(context.getNRParentType(&object), 0u);

    TExportNode* node = graph.add(0, 3, 0, 0);
    auto* record = static_cast<TExportDep*>(node->getObject());
    record->setNRPath(QvUString(u"m_map.t_expr"));
    record->setNRParentType(21);
    ASSERT_NE(context.getNRPath(&object), nullptr);
    EXPECT_EQ(QvUString(context.getNRPath(&object)), QvUString(u"m_map.t_expr"));
    EXPECT_EQ(context.getNRParentType(&object), 21u);
}

TEST(ExportContextTest, DirectDependenciesFollowTheNodesOrder) {
    TRefRepository repository;
    TestGraph graph;
    TExportNode* parent = graph.add(1, 21, 10, 1);
    TExportNode* second = graph.add(1, 3, 12, 1);
    TExportNode* first = graph.add(1, 3, 11, 1);
    parent->addChild(second);
    parent->addChild(first);
    TXMLExportContext context(&repository, nullptr, &graph, nullptr);
    RWTValOrderedVector<TDependency*> out;
    TExportDep identity(1, 21, 10, 1);
    context.getDirectNRDeps(&identity, out);
    ASSERT_EQ(out.entries(), 2u);
    EXPECT_EQ(out[0]->getObjectId(), 12u);
    EXPECT_EQ(out[1]->getObjectId(), 11u);

    second->setMappingDecoupled(1);
    graph.add(1, 68, 40, 2)->setMappingDecoupled(1);
    EXPECT_EQ(context.isMappingDecoupled(1, 40, 2), 1);
}

class RefFieldTest : public ::testing::Test {
  protected:
    RefFieldTest() {
        // The referring table (folder/id/version 0) depends on the referenced one.
        m_referenced.m_name = QvUString(u"CUSTOMERS");
        m_referenced.m_extra = QvUString(u"ORA_DBD");
        m_referenced.m_fieldId = 7;
        auto* field = new xt::TKind;
        field->m_name = QvUString(u"CUST_ID");
        m_referenced.m_field = field;
        m_cache.m_objects[{2, 9, 1, 1}] = &m_referenced;
    }
    void linkReferring(uint32_t type) {
        TExportNode* node = m_graph.add(0, type, 0, 0);
        node->addChild(m_graph.add(2, 1, 9, 1));
    }

    TRefRepository m_repository;
    TestGraph m_graph;
    TestExportCache m_cache;
    xt::TRepSource m_referenced;
    QvUString m_field, m_table, m_dbd{u"unchanged"};
};

TEST_F(RefFieldTest, SourceGetsTheDefinitionNameTargetDoesNot) {
    for (uint32_t type : {1u, 25u, 2u}) {
        SCOPED_TRACE(type);
        m_graph = TestGraph();
        linkReferring(type);
        TXMLExportContext context(&m_repository, &m_cache, &m_graph, nullptr);
        xt::TKind table;
        table.m_type = type;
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
    m_repository.setResult("fetchRefFieldInfo", 3);
    TXMLExportContext noCache(&m_repository, nullptr, nullptr, nullptr);
    EXPECT_EQ(noCache.fetchRefFieldInfo(&table, 7, m_field, m_table, m_dbd), 3);
    ASSERT_EQ(m_repository.callCount("fetchRefFieldInfo"), 1);
    EXPECT_EQ(m_repository.calls().back().args[0], "1");
    EXPECT_EQ(m_repository.calls().back().args[1], "7");

    // The cached table has no field with that id.
    linkReferring(2);
    table.m_type = 2;
    TXMLExportContext cached(&m_repository, &m_cache, &m_graph, nullptr);
    EXPECT_EQ(cached.fetchRefFieldInfo(&table, 8, m_field, m_table, m_dbd), 3);
    ASSERT_EQ(m_repository.callCount("fetchRefFieldInfo"), 2);
    EXPECT_EQ(m_repository.calls().back().args[0], "0");
    EXPECT_TRUE(m_field.isEmpty());
}

TEST(ExportContextTest, CopySharesEverythingAndOutlivesNothing) {
    TRefRepository repository;
    RecordingFeedBack feedback;
    TestGraph graph;
    TXMLExportContext context(&repository, nullptr, &graph, &feedback);
    context.setSkipNonReusable(1);
    {
        TXMLExportContext copy(context);
        EXPECT_EQ(copy.getReposit(), &repository);
        EXPECT_EQ(copy.getGraph(), &graph);
        EXPECT_EQ(copy.isSkipNonReusables(), 1);
        copy << QvUString(u"from copy");
    }
    context << QvUString(u"from original");
    EXPECT_EQ(feedback.entries.size(), 2u);
    EXPECT_EQ(context.getReposit(), &repository);
}

}  // namespace
