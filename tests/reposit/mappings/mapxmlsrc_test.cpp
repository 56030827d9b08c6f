// The mapping's check of its XML sources: each XML source's table is built from its stored
// schema and must give every group an element root; the check is announced once, stops at the
// first source that fails, and writes nothing without a log.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"
#include "tests/reposit/source_target/xml_table_fixture.h"

namespace xmltabletest {
namespace {

using mapkit::MappingKit;

class MappingXMLSources : public XMLTableTest {
  protected:
    MappingXMLSources() {
        std::unordered_map<int, QvUString> table;
        table[61058] = u"61058 %s %s|";
        table[81404] = u"81404 %s|";
        for (int n : {51418, 51442}) table[n] = QvUString::format(u"%d|", n);
        qvSetMsgCatalogue(std::move(table));
    }
    ~MappingXMLSources() override { qvSetMsgCatalogue({}); }

    // An XML source of the orders schema in the mapping, under its own database definition. Its
    // group "Order" has its fields bound to the schema's Order element; with loose set, a second
    // group holds a field bound to nothing, so that group has no element root.
    TWidgetInstance* xmlSource(const char* name, bool loose) {
        auto* source = new TRepSource;
        source->changeReposit(&host);
        source->setName(QvUString(MappingKit::wide(name)));
        source->m_objectId = static_cast<uint32_t>(50 + m_dbds.size());
        auto* info = new TSrcXMLInfo;
        // The stored schema says which version of the XML information wrote it.
        QvUString schema = schemaText("orders.xsd");
        const QvUString root = u"<xsd:schema ";
        schema.replace(schema.find(root), root.length(), QvUString(u"<xsd:schema version=\"7.01\" "));
        info->addMetaInfo(record(TXMLMetaInfo::KIND_ADAPTER, schema));
        info->addMetaInfo(record(TXMLMetaInfo::KIND_TABLE, u""));
        TXMLMetaInfo* parts = record(TXMLMetaInfo::KIND_SCHEMA, schemaText("ns_parts.xsd"));
        parts->m_namespace = u"urn:parts";
        info->addMetaInfo(parts);
        source->setXMLInfo(info);
        for (uint32_t g = 1; g <= (loose ? 2u : 1u); ++g) {
            auto* group = new TTableGroup;
            group->setId(g);
            group->setOrder(g);
            group->setName(g == 1 ? u"Order" : u"Loose");
            group->setTypeFlags(TTableGroup::GROUP_OUTPUT);
            source->addGroup(group);
        }
        field(source, 10, u"Id", u"/Orders/Order/Id", 1);
        field(source, 11, u"Code", u"/Orders/Order/Code", 1);
        if (loose) field(source, 12, u"Free", u"", 2);

        auto dbd = std::make_unique<TRepDBD>();
        dbd->changeReposit(&host);
        dbd->setDbType(12, 0);
        dbd->setSource(source);  // the definition owns the source
        m_dbds.push_back(std::move(dbd));
        auto* instance = new TSourceInstance;
        instance->setWidget(source);
        instance->setMapping(&kit.mapping);
        instance->setInstanceId(kit.mapping.nextInstanceId());
        instance->setInstanceName(MappingKit::wide(name));
        instance->changeReposit(&host);
        kit.mapping.add(instance);
        return instance;
    }

    void field(TRepSource* source, uint32_t id, const QvUString& name, const QvUString& map, uint32_t group) {
        auto* f = new TSourceField;
        f->setParentTable(source);
        f->changeReposit(&host);
        f->m_fieldId = id;
        f->m_name = name;
        f->m_groupId = f->m_outputGroupId = group;
        f->setFieldAttr(6, TTableFieldAttr::VALUE_TEXT, 0, map);
        auto* last = dynamic_cast<TSourceField*>(source->getFirstField());
        if (last == nullptr) {
            source->setFirstField(f);
        } else {
            while (last->m_sibling != nullptr) last = last->m_sibling;
            last->setSibling(f);
        }
    }

    // The instances go before the definitions they point to.
    std::vector<std::unique_ptr<TRepDBD>> m_dbds;
    MappingKit kit;
};

std::string text(const zostrstream& log) {
    return MappingKit::narrow(log.str());
}

TEST_F(MappingXMLSources, TheSecondSourceInvalidIsNamedAfterOneAnnouncement) {
    xmlSource("GOOD", false);
    xmlSource("BAD", true);
    kit.mapping.setName(u"m_orders");
    zostrstream log;
    RefAssertScope asserts;  // the reference host may not know the mapping's object type
    EXPECT_EQ(kit.mapping.validateXMLSources(&log), -1);
    const std::string written = text(log);
    ASSERT_EQ(written.rfind("61058 ", 0), 0u) << written;
    EXPECT_NE(written.find(" m_orders|\n81404 BAD|\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("61058", 1), std::string::npos) << written;
    EXPECT_EQ(written.find("GOOD"), std::string::npos) << written;
    // Without a log the verdict stands.
    EXPECT_EQ(kit.mapping.validateXMLSources(nullptr), -1);
}

TEST_F(MappingXMLSources, ValidSourcesPassAfterTheAnnouncement) {
    xmlSource("A", false);
    xmlSource("B", false);
    zostrstream log;
    RefAssertScope asserts;
    EXPECT_EQ(kit.mapping.validateXMLSources(&log), 0);
    const std::string written = text(log);
    EXPECT_EQ(written.rfind("61058 ", 0), 0u) << written;
    EXPECT_EQ(written.find("81404"), std::string::npos) << written;
}

}  // namespace
}  // namespace xmltabletest
