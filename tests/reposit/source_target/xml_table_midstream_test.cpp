// Mid-stream XML tables: ports of the reader and writer transformations as the XML table's
// columns, their port attributes, and the "XMLInfo" extension.

#include "reposit/object/tmetaext.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/source_target/tmsxtbl.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "tests/reposit/source_target/xml_table_fixture.h"

namespace xmltabletest {
namespace {

// Prepares one transformation that both the reader and the writer bridge can work on. The adapter
// is loaded here directly from the schema, not from a stored record as in the target and source
// tests.
class MidStreamTest : public XMLTableTest {
  protected:
    MidStreamTest() {
        widget.changeReposit(&host);
        widget.setName(u"XMLParser");
        widget.m_objectId = 77;
        // Zero means success here, while createTreeStructure below reports success with 1.
        EXPECT_EQ(widget.init(), 0);
        for (uint32_t id = 0; id <= 4; ++id) {
            auto* def = new TWidgetFieldAttrDef;
            def->m_attrId = id;
            widget.addFieldAttrDef(def);
        }
        // Each direction has its own extension under the same name: 302001 belongs to the reader
        // and 302002 to the writer. Both begin empty.
        for (uint32_t domain : {302001u, 302002u}) {
            auto* extension = new TRepMMDMetaExt;
            extension->setName(u"XMLInfo");
            extension->setDomainId(domain);
            widget.addMetaExtVal(extension);
        }
        adapter.initialize(schemaText("orders.xsd"));
        EXPECT_EQ(adapter.createTreeStructure(), 1) << adapter.getError().toUtf8();
        host.useSequences(300);
    }

    // The custom group, and a group with a tree column, a pass-through column and a generated key.
    void fill(TXMLMGEPRepTable& bridge) {
        // The transformation has to be set first, since the table information is read from its
        // extension.
        bridge.setRepTable(&widget);
        bridge.setAdapter(&adapter);
        ASSERT_NE(bridge.getTableInfo(), nullptr);  // fresh, from the empty extension
        // The fixture takes ownership so that the object outlives its use by the bridge and is
        // freed exactly once.
        info.reset(bridge.getTableInfo());
        bridge.createCustomGroup();
        TXMLGroup* rows = bridge.createGroup(u"Order", 0);
        rows->setGroupType(TXMLGroup::GROUP_OUTPUT);
        ASSERT_EQ(rows->createColumn(u"Code", static_cast<uint32_t>(-1))->analyzeXPath(u"/Orders/Order/Code"), 1);
        TXMLColumn* pass = rows->createColumn(u"Carry", static_cast<uint32_t>(-1));
        TXMLColumnData data;
        // Marks the column as pass-through in both type members, which is what turns it into an
        // input/output port after the write-back.
        data.m_type = data.m_customType = TMidXMLHelper::customPassThruFieldType;
        pass->setColumnData(data, 1);
        bridge.setHighestGroupId();
    }
    TTableField* port(const QvUString& name) { return widget.getField(name); }

    TMGExternalProcWidget widget;
    TXMLRepositAdapter adapter;
    std::unique_ptr<TRepXMLInfo> info;  // the bridge keeps it without owning it
};

// For the reader the data port is of type 1 and the others are of type 2; for the writer the
// numbers are swapped. The name of the data port changes with the direction as well.
TEST_F(MidStreamTest, ReaderAndWriterGivePortsOppositeDirections) {
    const struct {
        bool reader;
        int data, pass, other;
        const QvUChar* dataName;
    } cases[] = {{true, 1, 2, 2, u"DataInput"}, {false, 2, 1, 1, u"DataOutput"}};
    for (const auto& c : cases) {
        TMGExternalProcWidget fresh;
        std::unique_ptr<TXMLMGEPRepTable> bridge;
        if (c.reader)
            bridge = std::make_unique<TXMLMGEPRdrRepTable>(&host);
        else
            bridge = std::make_unique<TXMLMGEPWrtRepTable>(&host);
        // Both rounds share one transformation, so the reader's ports must go before the writer's
        // are made. Otherwise a lookup by name could find a port from the first round.
        if (widget.getPorts()) widget.getPorts()->clearAndDestroy();
        fill(*bridge);
        ASSERT_EQ(bridge->copyToRepTable(), 1);
        ASSERT_NE(port(c.dataName), nullptr);
        EXPECT_EQ(port(c.dataName)->m_portType, c.data);
        EXPECT_EQ(TMidXMLHelper::isDataField(port(c.dataName)), 1);
        EXPECT_EQ(bridge->getXMLMap(port(c.dataName)), u"$DataField");
        EXPECT_EQ(port(u"Carry")->m_portType, c.pass);
        EXPECT_EQ(TMidXMLHelper::isIOField(port(u"Carry")), 1);
        EXPECT_EQ(port(u"Code")->m_portType, c.other);
        EXPECT_EQ(port(u"Code")->m_precision, 12);
        // 2201 is the id of the "string" row that the fixture installs for the XML type.
        EXPECT_EQ(TMidXMLHelper::getIntFieldAttr(port(u"Code"), TMidXMLHelper::eNativeDatatype), 2201);
        EXPECT_EQ(bridge->getXMLMap(port(u"Code")), u"/Orders/Order/Code");
        // The custom port's string is of a fixed scale: fixPrecScale applied it.
        EXPECT_EQ(port(c.dataName)->m_precision, 64000);
        EXPECT_EQ(kinds(info.get()), (std::vector<uint32_t>{1, 2}));
        // The next round reads the writer's extension, which the reader's round does not touch, so
        // it starts from fresh table information again.
        info.reset();
    }
}

// Here the whole map must match one of two fixed words. This differs from the target bridge, where
// a leading dollar sign is enough and "$" alone counts as custom.
TEST_F(MidStreamTest, OnlyTheTwoExactMapsAreCustom) {
    TXMLMGEPRdrRepTable bridge(&host);
    bridge.setRepTable(&widget);
    auto* p = new TWidgetField;
    p->setParentWidget(&widget);
    widget.addField(p);
    const struct {
        const QvUChar* map;
        int custom;
    } cases[] = {{u"$DataField", 1}, {u"$PassThru", 1}, {u"$Other", 0}, {u"$", 0}, {u"/a", 0}};
    for (const auto& c : cases) {
        bridge.setXMLMap(p, c.map);
        EXPECT_EQ(bridge.isCustomField(p), c.custom) << QvUString(c.map).toUtf8();
    }
}

// Setting the flag also adds 0x80 to the port type, so 2 becomes 0x82. Clearing it resets the flag
// but leaves the port type at 0x82, so the flag and not the port type tells whether a port is a
// generated key.
TEST_F(MidStreamTest, GeneratedKeyFlagStaysOnThePortTypeAfterClearing) {
    TXMLMGEPRdrRepTable bridge(&host);
    bridge.setRepTable(&widget);
    auto* p = new TWidgetField;
    p->setParentWidget(&widget);
    widget.addField(p);
    p->m_portType = 2;
    bridge.setGeneratedKeyField(p, 1);
    EXPECT_EQ(bridge.isGeneratedKeyField(p), 1);
    EXPECT_EQ(p->m_portType, 0x82);
    bridge.setGeneratedKeyField(p, 0);
    EXPECT_EQ(bridge.isGeneratedKeyField(p), 0);
    EXPECT_EQ(p->m_portType, 0x82);
    bridge.setNullField(p, 1);
    bridge.setPrimaryKeyField(p, 1);
    // The exact value 0x12 has two bits set, for the null and primary key settings, and shows that
    // the cleared generated key left no bit behind.
    EXPECT_EQ(TMidXMLHelper::getIntFieldAttr(p, TMidXMLHelper::eOptionBits), 0x12);
}

// The reference is given and returned as a field id but stored as the port's name: 5 is kept as
// OrderId and found again as 5. Renaming the key port without setting the reference again breaks
// the link.
TEST_F(MidStreamTest, ReferencedPortsGoByName) {
    TXMLMGEPRdrRepTable bridge(&host);
    bridge.setRepTable(&widget);
    auto* key = new TWidgetField;
    key->setParentWidget(&widget);
    key->m_name = u"OrderId";
    key->m_fieldId = 5;
    key->m_portOrder = 1;
    widget.addField(key);
    auto* fk = new TWidgetField;
    fk->setParentWidget(&widget);
    fk->m_name = u"Ref";
    fk->m_fieldId = 6;
    fk->m_portOrder = 2;
    widget.addField(fk);
    bridge.setReferencedPrimaryKeyId(fk, 5);
    EXPECT_EQ(TMidXMLHelper::getFieldAttribute(fk, TMidXMLHelper::eForeignKeyRef), u"OrderId");
    EXPECT_EQ(bridge.getReferencedPrimaryKeyFieldId(fk), 5u);
    key->m_name = u"Renamed";
    // Opened only after the successful lookup, so the one report counted belongs to the lookup of
    // the old name, which returns 0.
    RefAssertScope asserts;
    EXPECT_EQ(bridge.getReferencedPrimaryKeyFieldId(fk), 0u);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(MidStreamTest, FixPrecScaleAppliesTheFixedValues) {
    TWidgetField p;
    // An integer with precision 3 and scale 2 is forced to 10 and 0, whatever was set before. The
    // decimal below keeps its 12 and 4.
    p.m_dataType = 4;  // integer: fixed precision 10, scale 0
    p.m_precision = 3;
    p.m_scale = 2;
    TXMLMGEPRepTable::fixPrecScale(&p);
    EXPECT_EQ(p.m_precision, 10);
    EXPECT_EQ(p.m_scale, 0);
    p.m_dataType = 3;  // decimal: neither is fixed
    p.m_precision = 12;
    p.m_scale = 4;
    TXMLMGEPRepTable::fixPrecScale(&p);
    EXPECT_EQ(p.m_precision, 12);
    EXPECT_EQ(p.m_scale, 4);
}

// The bridge accepts the transformation only if its class fits. A plain one is reported once and
// not used, so the bridge then has no first field.
TEST_F(MidStreamTest, WrongTransformationClassIsReported) {
    TRepWidget other;
    TXMLMGEPWrtRepTable bridge(&host);
    RefAssertScope asserts;
    bridge.setRepTable(&other);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(bridge.getFirstField(), nullptr);
}

TEST_F(MidStreamTest, TableInfoTravelsThroughItsExtensionAsText) {
    struct Case {
        const char* what;
        bool reader;
        uint32_t domain;
    };
    const Case cases[] = {{"reader", true, 302001}, {"writer", false, 302002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes a new bridge on each call, so writing and reading go through separate objects and
        // share only the text in the extension.
        auto bridgeFor = [&]() -> std::unique_ptr<TXMLMGEPRepTable> {
            if (c.reader) return std::make_unique<TXMLMGEPRdrRepTable>(&host);
            return std::make_unique<TXMLMGEPWrtRepTable>(&host);
        };
        std::unique_ptr<TXMLMGEPRepTable> bridge = bridgeFor();
        bridge->setRepTable(&widget);
        ASSERT_NE(bridge->getTableInfo(), nullptr);
        info.reset(bridge->getTableInfo());
        // The texts contain line breaks, quotes and angle brackets, which must come back unchanged
        // although they are stored inside another XML text.
        const QvUString texts[] = {u"<xsd:schema>\n  <xsd:element name=\"Order\"/>\n</xsd:schema>", u"version=\"1\""};
        const uint32_t kinds[] = {TXMLMetaInfo::KIND_SCHEMA, TXMLMetaInfo::KIND_ADAPTER};
        for (size_t i = 0; i < 2; ++i) {
            auto* entry = new TXMLMetaInfo;
            entry->m_kind = kinds[i];
            entry->m_namespace = i == 0 ? QvUString(u"urn:orders") : QvUString();
            entry->m_text = texts[i];
            info->addMetaInfo(entry);
        }
        bridge->storeTableInfo();
        TRepMMDMetaExt* extension = widget.getMetaExtVal(u"XMLInfo", c.domain);
        ASSERT_NE(extension, nullptr);
        // Searching backwards from position 0 can only match at the start, so this checks the
        // prefix.
        EXPECT_EQ(extension->getValue().toUtf8().rfind("<XMLINFO", 0), 0u);

        std::unique_ptr<TXMLMGEPRepTable> again = bridgeFor();
        again->setRepTable(&widget);
        std::unique_ptr<TRepXMLInfo> read(again->getTableInfo());
        ASSERT_NE(read, nullptr);
        // A different object shows that the information was read from the text and not passed on
        // as a pointer.
        EXPECT_NE(read.get(), info.get());
        ASSERT_EQ(read->getMetaInfos()->entries(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ((*read->getMetaInfos())[i]->m_kind, kinds[i]);
            EXPECT_EQ((*read->getMetaInfos())[i]->m_text, texts[i]);
        }
        EXPECT_EQ((*read->getMetaInfos())[0]->m_namespace, QvUString(u"urn:orders"));
        info.reset();
    }
    // A text that holds no XML information leaves it absent.
    EXPECT_EQ(0, widget.getMetaExtVal(u"XMLInfo", 302001)->iSetValue(u"<NOTHING/>"));
    // An empty extension yields fresh table information, but a text with another root element
    // yields null and one report. Callers therefore have to check for null.
    TXMLMGEPRdrRepTable broken(&host);
    broken.setRepTable(&widget);
    RefAssertScope asserts;
    EXPECT_EQ(broken.getTableInfo(), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
}  // namespace xmltabletest
