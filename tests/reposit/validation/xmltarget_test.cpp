// The root element an XML target writes, and whether the groups its links feed can be written
// from that root through their key relations.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlschema.h"
#include "reposit/platform/xml/qvxmltable.h"
#include "reposit/source_target/xsrctarg.h"
#include "tests/host/refassert.h"
#include "tests/reposit/mappings/mapgraphkit.h"

namespace {

// Orders and customers in the main namespace; a log element under prefix p; a note in a
// namespace whose name holds a comma, under prefix q.
const char16_t* const kXmlTargMain =
    uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:main"
    xmlns="urn:main" elementFormDefault="qualified">
  <xs:element name="Orders"><xs:complexType><xs:sequence>
    <xs:element name="Order" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Item" maxOccurs="unbounded"><xs:complexType>
        <xs:attribute name="sku" type="xs:string"/></xs:complexType></xs:element>
    </xs:sequence><xs:attribute name="id" type="xs:string"/></xs:complexType></xs:element>
  </xs:sequence><xs:attribute name="date" type="xs:string"/></xs:complexType></xs:element>
  <xs:element name="Customers"><xs:complexType><xs:sequence>
    <xs:element name="Customer" maxOccurs="unbounded"><xs:complexType>
      <xs:attribute name="cid" type="xs:string"/><xs:attribute name="oref" type="xs:string"/>
    </xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)";
const char16_t* const kXmlTargLog =
    uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:p">
  <xs:element name="Log" type="xs:string"/></xs:schema>)";
const char16_t* const kXmlTargNote =
    uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:x,y">
  <xs:element name="Note" type="xs:string"/></xs:schema>)";

// Texts that show each message's number and arguments.
struct XmlTargMessages {
    XmlTargMessages() {
        std::unordered_map<int, QvUString> table;
        table[81400] = u"81400";
        for (int n : {81401, 81402, 81403, 81405, 81406, 81407, 81408, 81411})
            table[n] = QvUString::format(u"%d %%s", n);
        table[81409] = u"81409 ";
        table[81410] = u"81410 %s %s %s %s";
        table[81412] = u"81412 %s %s";
        qvSetMsgCatalogue(std::move(table));
    }
    ~XmlTargMessages() { qvSetMsgCatalogue({}); }
};

// The target instance, its XML table and its root-element setting, as the mapping check hands
// them over.
class XmlTargInfo : public QVXMLMetadataInfo {
  public:
    XmlTargInfo(TXMLRepTable* table, TWidgetInstance* instance, const QvUString& root)
        : QVXMLMetadataInfo(table), m_table(table), m_instance(instance), m_root(root) {}
    TWidgetInstance* getInstance() const override { return m_instance; }
    TXMLRepTable* getXMLTable() const override { return m_table; }
    QvUString getRootElementName() const override { return m_root; }

  private:
    TXMLRepTable* m_table;
    TWidgetInstance* m_instance;
    QvUString m_root;
};

// Column ids, which are also the target's port ids.
enum : uint32_t {
    kOrdersPk = 1,
    kOrdersDate,
    kOrderPk,
    kOrderFk,
    kOrderId,
    kItemPk,
    kItemFk,
    kItemSku,
    kCustomerPk,
    kCustomerCid,
    kCustomerFk,
    kXmlTargPorts = kCustomerFk
};

class XmlTargetTest : public ::testing::Test {
  protected:
    XmlTargetTest() : table(nullptr) {
        EXPECT_EQ(adapter.initialize(kXmlTargMain), 1);
        EXPECT_EQ(adapter.addNamespaceSchemaPair(u"p", kXmlTargLog), 1);
        EXPECT_EQ(adapter.addNamespaceSchemaPair(u"q", kXmlTargNote), 1);
        EXPECT_EQ(adapter.createTreeStructure(), 1) << adapter.getError().toUtf8();
        table.setAdapter(&adapter);
    }

    // A column bound to path (none when empty).
    TXMLColumn* column(TXMLGroup* group, const char16_t* name, uint32_t id, const char16_t* path) {
        TXMLColumn* c = group->createColumn(name, id);
        if (path[0] != 0) EXPECT_EQ(c->analyzeXPath(path), 1) << QvUString(path).toUtf8();
        return c;
    }
    static void key(TXMLColumn* c, uint32_t bits) {
        TXMLColumnData data = c->getColumnData();
        data.m_characteristics |= bits;
        c->setColumnData(data, 0);
    }
    static void foreignKey(TXMLColumn* fk, TXMLColumn* pk, int relationship) {
        key(fk, XMLCOL_FOREIGN_KEY);
        fk->setReferencedPrimaryKey(pk);
        fk->setRelationshipType(relationship);
    }

    // Orders (the root's group), Order below it, Item below Order; foreign keys of type 1 bound
    // to no node.
    void ordersTree() {
        TXMLGroup* orders = table.createGroup(u"Orders", 1);
        ordersPk = column(orders, u"ORDERS_PK", kOrdersPk, u"/Orders");
        key(ordersPk, XMLCOL_PRIMARY_KEY);
        column(orders, u"DATE", kOrdersDate, u"/Orders/@date");
        TXMLGroup* order = table.createGroup(u"Order", 2);
        orderPk = column(order, u"ORDER_PK", kOrderPk, u"/Orders/Order");
        key(orderPk, XMLCOL_PRIMARY_KEY);
        foreignKey(column(order, u"ORDER_FK", kOrderFk, u""), ordersPk, 1);
        column(order, u"ID", kOrderId, u"/Orders/Order/@id");
        TXMLGroup* item = table.createGroup(u"Item", 3);
        TXMLColumn* itemPk = column(item, u"ITEM_PK", kItemPk, u"/Orders/Order/Item");
        key(itemPk, XMLCOL_PRIMARY_KEY);
        foreignKey(column(item, u"ITEM_FK", kItemFk, u""), orderPk, 1);
        column(item, u"SKU", kItemSku, u"/Orders/Order/Item/@sku");
    }
    // Customer in the other document, with a key to Order of that relationship; the key is
    // bound to a node of the customer's document when bound is set.
    void customers(int relationship, bool bound) {
        TXMLGroup* customer = table.createGroup(u"Customer", 4);
        key(column(customer, u"CUSTOMER_PK", kCustomerPk, u"/Customers/Customer"), XMLCOL_PRIMARY_KEY);
        column(customer, u"CID", kCustomerCid, u"/Customers/Customer/@cid");
        foreignKey(column(customer, u"CUSTOMER_FK", kCustomerFk, bound ? u"/Customers/Customer/@oref" : u""),
                   orderPk, relationship);
    }

    // A target instance in k with a link into each port named.
    static TWidgetInstance* target(mapkit::MappingKit& k, const std::vector<uint32_t>& linked) {
        std::vector<mapkit::Port> ports(kXmlTargPorts, mapkit::Port{TTableField::PORT_INPUT});
        auto* t = k.place<TTargetInstance>("T", k.define(2, ports));
        TWidgetInstance* s = k.make("S", 1, std::vector<mapkit::Port>(kXmlTargPorts, mapkit::Port{}));
        for (uint32_t id : linked) k.link(s, id, t, id);
        return t;
    }
    // The log of a check with links into the ports named, and its result, which a check
    // without a stream must repeat.
    std::string check(const std::vector<uint32_t>& linked, const QvUString& setting, int flag, int* result) {
        mapkit::MappingKit k;
        XmlTargInfo info(&table, target(k, linked), setting);
        zostrstream log;
        RefAssertScope asserts;
        *result = TLoaderMapping::validateXMLRepTable(&info, &log, flag);
        EXPECT_EQ(TLoaderMapping::validateXMLRepTable(&info, nullptr, flag), *result);
        EXPECT_EQ(asserts.count(), 0u);
        return mapkit::MappingKit::narrow(log.str());
    }
    std::string root(const QvUString& setting, int* result) {
        QvUString name, error;
        *result = TLoaderMapping::getXMLRootElement(&table, setting, name, error);
        return (*result == 0 ? name : error).toUtf8();
    }

    XmlTargMessages messages;
    TXMLAdapter adapter;
    TXMLTargetRepTable table;
    TXMLColumn* ordersPk = nullptr;
    TXMLColumn* orderPk = nullptr;
};

TEST_F(XmlTargetTest, TheRootElementFollowsTheSetting) {
    ordersTree();
    table.createGroup(u"Customer", 4)
        ->createColumn(u"CID", kCustomerCid)
        ->analyzeXPath(u"/Customers/Customer/@cid");
    struct Case {
        const char16_t* setting;
        int result;
        const char* expected;
    };
    const Case cases[] = {
        // Orders has no key to another group, and comes first.
        {u"Default", 0, "Orders"},
        {u"urn:main,Orders", 0, "Orders"},
        {u"urn:main,Customers", 0, "Customers"},
        {u"urn:p,Log", 0, "p:Log"},
        {u"urn:x,y,Note", 0, "q:Note"},
        {u"Orders", -1, "81401 Orders"},
        {u"urn:none,Orders", -1, "81402 urn:none"},
        {u"urn:main,Nothing", -1, "81403 Nothing"},
        {u"urn:p,Orders", -1, "81403 p:Orders"},
        {u"default", -1, "81401 default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.setting).toUtf8());
        int result = 1;
        EXPECT_EQ(root(c.setting, &result), c.expected);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(XmlTargetTest, DefaultPassesOverGroupsWithForeignKeys) {
    struct Case {
        const char* name;
        bool keyless;  // a group without foreign keys after the keyed one
        bool schema;   // the adapter holds the schema's elements
        int result;
        std::string expected;
    };
    TXMLAdapter empty;
    const Case cases[] = {
        {"a later group without keys", true, true, 0, "Customers"},
        {"the first global element", false, true, 0,
         adapter.getQualifiedName(*adapter.getRoots().front()).toUtf8()},
        {"nothing to take", false, false, -1, "81400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.reset();
        table.setAdapter(&adapter);
        TXMLGroup* item = table.createGroup(u"Item", 1);
        TXMLGroup* order = table.createGroup(u"Order", 2);
        TXMLColumn* pk = column(order, u"ORDER_PK", 1, u"/Orders/Order");
        key(pk, XMLCOL_PRIMARY_KEY);
        foreignKey(column(item, u"ITEM_FK", 2, u"/Orders/Order/Item"), pk, 1);
        // Order's key to Item makes both groups hang below another.
        foreignKey(column(order, u"ORDER_FK", 3, u""), pk, 2);
        if (c.keyless) column(table.createGroup(u"Customer", 3), u"CID", 4, u"/Customers/Customer/@cid");
        if (!c.schema) table.setAdapter(&empty);
        int result = 1;
        EXPECT_EQ(root(u"Default", &result), c.expected);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(XmlTargetTest, LinkedGroupsMustBeReachableWithTheirKeysLinked) {
    struct Case {
        const char* name;
        std::vector<uint32_t> linked;
        int result;
        const char* findings;  // what follows the root and start-group lines
    };
    const Case cases[] = {
        {"a linked key whose primary key is not",
         {kOrderId, kItemFk, kItemSku},
         -1,
         "81410 ITEM_FK Item ORDER_PK Order\n81412 ITEM_PK Item\n"},
        {"a used group no key reaches", {kItemSku}, -1, "81411 Item\n"},
        {"an unlinked key nothing refers to",
         {kOrderPk, kOrderId, kItemFk, kItemSku},
         0,
         "81412 ITEM_PK Item\n"},
        {"the root's group, linked", {kOrdersPk, kOrdersDate}, 0, ""},
        // With the root key linked, Order hangs below it only through its own linked key.
        {"below a linked root key, without its key", {kOrdersPk, kOrderId}, -1, "81411 Order\n"},
        {"below a linked root key, with its key", {kOrdersPk, kOrderFk, kOrderId}, 0, ""},
    };
    ordersTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 1;
        EXPECT_EQ(check(c.linked, u"urn:main,Orders", 1, &result),
                  std::string("81406 T\n81407 Orders\n81409 Orders   \n") + c.findings);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(XmlTargetTest, AKeyAcrossDocumentsLeadsBothWays) {
    struct Case {
        const char* name;
        int relationship;
        bool bound;
        int result;
        const char* findings;
    };
    const Case cases[] = {
        {"type 4, key bound to no node", 4, false, 0, "81412 CUSTOMER_PK Customer\n"},
        {"type 4, key in the customer's own document", 4, true, -1, "81411 Customer\n"},
        {"type 2 leads from the customer only", 2, false, -1, "81411 Customer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.reset();
        ordersTree();
        customers(c.relationship, c.bound);
        int result = 1;
        EXPECT_EQ(check({kOrderPk, kOrderId, kCustomerCid, kCustomerFk}, u"urn:main,Orders", 1, &result),
                  std::string("81406 T\n81407 Orders\n81409 Orders   \n") + c.findings);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(XmlTargetTest, TheValidatorAndTheRootStopTheCheckFirst) {
    ordersTree();
    // A group bound to no node: a table the writer refuses.
    table.createGroup(u"Loose", 5)->createColumn(u"LOOSE", kCustomerPk);
    struct Case {
        const char* name;
        const char16_t* setting;
        int flag;
        int result;
        const char* log;
    };
    const Case cases[] = {
        {"validator asked", u"urn:main,Orders", 1, -1, "81405 T\n"},
        {"validator not asked", u"urn:main,Orders", 0, 0, "81406 T\n81407 Orders\n81409 Orders   \n"},
        {"root not found", u"Orders", 0, -1, "81406 T\n81408 81401 Orders\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 1;
        EXPECT_EQ(check({kOrdersPk, kOrdersDate}, c.setting, c.flag, &result), c.log);
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
