// The application source qualifier: the SQL-execution switch and the nested-loop setting it keeps,
// the sorted-port counts, its port rule, and the table attributes an import sets late.

#include <gtest/gtest.h>

#include <functional>

#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/reposit/transformations/kinds_testutil.h"
#include "tests/reposit/transformations/twxml_host.h"

using namespace kinds;

namespace {

enum : uint32_t {
    EXEC_SQL = 1,
    JOIN_OVERRIDE = 3,
    JOIN_OVERRIDE_2 = 4,
    SORTED_PORTS = 6,
    SELECT_DISTINCT = 8,
    FORCE_NESTED_LOOP = 13,
    SOURCE_FILTER = 18,
    SORTED_PORTS_2 = 19,
};
enum : int { kErpDsqValueChanged = 1, kErpDsqDisabled = 3 };

class ErpDsqTest : public ::testing::Test {
  protected:
    void SetUp() override { installMessages(); }
    void TearDown() override { qvSetMsgCatalogue({}); }
};

TEST_F(ErpDsqTest, ExecSqlKeepsAndRestoresForceNestedLoop) {
    auto dsq = make<TERPDSQWidget>();
    setValue(*dsq, FORCE_NESTED_LOOP, u"1");
    ASSERT_EQ(dsq->changeAttribute(u"1", nullptr, EXEC_SQL, nullptr), 0);
    TRepObjectAttr* loop = attr(*dsq, FORCE_NESTED_LOOP);
    EXPECT_EQ(value(*dsq, FORCE_NESTED_LOOP), "0");
    EXPECT_EQ(loop->getCheckState(kErpDsqDisabled), 1);
    EXPECT_EQ(loop->getCheckState(kErpDsqValueChanged), 1);
    EXPECT_NE(loop->isModified(), 0);
    EXPECT_EQ(value(*dsq, EXEC_SQL), "1");

    // The object check offers the stored values again; the kept setting survives it.
    QvUString error;
    EXPECT_EQ(dsq->validateObj(nullptr, nullptr, &error, u"", 1), 0) << utf8(error);
    EXPECT_EQ(value(*dsq, FORCE_NESTED_LOOP), "0");

    ASSERT_EQ(dsq->changeAttribute(u"0", nullptr, EXEC_SQL, nullptr), 0);
    EXPECT_EQ(value(*dsq, FORCE_NESTED_LOOP), "1");
    EXPECT_EQ(loop->getCheckState(kErpDsqDisabled), 0);

    // Switched off with nothing kept, the setting becomes "0".
    auto imported = make<TERPDSQWidget>();
    setValue(*imported, EXEC_SQL, u"1");
    ASSERT_EQ(imported->changeAttribute(u"0", nullptr, EXEC_SQL, nullptr), 0);
    EXPECT_EQ(value(*imported, FORCE_NESTED_LOOP), "0");

    // While it is off, the user's setting is left alone by the checks.
    auto off = make<TERPDSQWidget>();
    setValue(*off, FORCE_NESTED_LOOP, u"1");
    EXPECT_EQ(off->validateObj(nullptr, nullptr, &error, u"", 1), 0) << utf8(error);
    EXPECT_EQ(value(*off, FORCE_NESTED_LOOP), "1");
}

TEST_F(ErpDsqTest, SortedPortCountsAtBothOrders) {
    const std::pair<const QvUChar*, int> cases[] = {
        {u"two", 12224}, {u"-1", 12226}, {u"2147483648", 12227}, {u"2147483647", 0}, {u"0", 0}};
    for (uint32_t number : {SORTED_PORTS, SORTED_PORTS_2}) {
        for (auto [text, result] : cases) {
            SCOPED_TRACE(std::to_string(number) + " " + utf8(text));
            auto dsq = make<TERPDSQWidget>();
            setValue(*dsq, number, u"3");
            EXPECT_EQ(dsq->changeAttribute(text, nullptr, number, nullptr), result);
            EXPECT_EQ(value(*dsq, number), result == 0 ? utf8(text) : "3");
        }
    }
    // Attributes of one name are told apart by their order.
    auto dsq = make<TERPDSQWidget>();
    EXPECT_EQ(dsq->changeAttribute(u"two", nullptr, JOIN_OVERRIDE_2, nullptr), 0);
    EXPECT_EQ(value(*dsq, JOIN_OVERRIDE_2), "two");
    EXPECT_EQ(value(*dsq, JOIN_OVERRIDE), "");
    EXPECT_EQ(dsq->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(attr(*dsq, SORTED_PORTS)->getMinValue(), 0);
    EXPECT_EQ(attr(*dsq, SORTED_PORTS)->getMaxValue(), 2147483647);
    EXPECT_EQ(dsq->getTracingLevel(), 2);
    EXPECT_EQ(dsq->hasFieldAttributes(), 1);
    EXPECT_EQ(dsq->updatePortsIfNeeded(nullptr, 0), 0);
    EXPECT_EQ(dsq->updatePortsIfNeeded(nullptr, 1), 1);
}

TEST_F(ErpDsqTest, PortsAreInputOutputOrDynamic) {
    const struct {
        int type;
        int result;
    } cases[] = {{3, 0}, {0x801, 0}, {0x802, 0}, {0x803, 0}, {0x800, 0},
                 {1, 2}, {2, 2},     {0, 2},     {0x807, 2}, {0x43, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto dsq = make<TERPDSQWidget>();
        addPort(*dsq, u"A", 3);
        addPort(*dsq, u"B", c.type);
        zostrstream log;
        EXPECT_EQ(dsq->validateObj(nullptr, &log, nullptr, u"", 0), c.result);
        EXPECT_EQ(utf8(log.str()), c.result == 0 ? "" : "22149 T1/B\n");
    }
}

TEST_F(ErpDsqTest, TableAttributesWaitForPassSixteen) {
    twxml::WidgetXmlHost host;
    twxml::WidgetImport import(&host);
    twxml::Doc doc;
    twxml::Doc::add(doc.root, u"TABLEATTRIBUTE", {{u"NAME", u"Source Filter"}, {u"VALUE", u"A.X = 'a@b'"}});
    twxml::Doc::add(doc.root, u"TABLEATTRIBUTE", {{u"NAME", u"No Such Attribute"}, {u"VALUE", u"1"}});
    twxml::Doc::add(doc.root, u"TABLEATTRIBUTE", {{u"NAME", u"Select Distinct"}, {u"VALUE", u"YES"}});
    auto dsq = make<TERPDSQWidget>();
    for (TXMLNode node = doc.first(); !node.isEmpty(); node = node.getNextSibling()) {
        auto context = import.makeContext(node, dsq.get());
        EXPECT_EQ(dsq->handleElement(context.get()), dsq.get());
    }
    EXPECT_EQ(value(*dsq, SOURCE_FILTER), "");

    {
        // Other passes take the common way and leave the data waiting.
        RefAssertScope asserts;
        auto context = import.makeContext(doc.root, nullptr);
        dsq->onPostCreate(0, context.get());
        EXPECT_EQ(value(*dsq, SOURCE_FILTER), "");
    }

    auto context = import.makeContext(doc.root, nullptr);
    dsq->onPostCreate(16, context.get());
    EXPECT_EQ(context->getError(), 0);
    EXPECT_EQ(value(*dsq, SOURCE_FILTER), "A.X = 'a@b'");
    // The unknown name stops the ones behind it.
    EXPECT_EQ(value(*dsq, SELECT_DISTINCT), "0");
}

// A TABLEATTRIBUTE names the attribute it sets: one without a name, or with an empty one, is
// refused with a warning when it is read, by the common reader and by the qualifier that keeps
// its table attributes for later, and the import goes on.
TEST_F(ErpDsqTest, TableAttributeWithoutANameIsRefusedWithAWarning) {
    twxml::WidgetXmlHost host;
    twxml::WidgetImport import(&host);
    twxml::Doc doc;
    twxml::Doc::add(doc.root, u"TABLEATTRIBUTE", {{u"VALUE", u"1"}});
    twxml::Doc::add(doc.root, u"TABLEATTRIBUTE", {{u"NAME", u""}, {u"VALUE", u"1"}});
    const std::function<std::unique_ptr<TRepWidget>()> kinds[] = {
        [] { return std::unique_ptr<TRepWidget>(make<TERPDSQWidget>()); },
        [] { return std::unique_ptr<TRepWidget>(make<TFilterWidget>()); },
    };
    for (const auto& makeKind : kinds) {
        auto w = makeKind();
        SCOPED_TRACE(w->getObjectType());
        import.warnings.clear();
        RefAssertScope asserts;
        for (TXMLNode node = doc.first(); !node.isEmpty(); node = node.getNextSibling()) {
            auto context = import.makeContext(node, w.get());
            EXPECT_EQ(w->handleElement(context.get()), nullptr);
            EXPECT_EQ(context->getError(), 0);
        }
        ASSERT_EQ(import.warnings.size(), 2u);
        for (const std::string& warning : import.warnings)
            EXPECT_NE(warning.find("32193"), std::string::npos) << warning;
        if (w->getObjectType() == 45) {
            // Nothing was kept for the pass that sets the qualifier's table attributes.
            auto context = import.makeContext(doc.root, nullptr);
            w->onPostCreate(16, context.get());
            EXPECT_EQ(context->getError(), 0);
        }
        EXPECT_EQ(asserts.count(), 0u);
    }
}

}  // namespace
