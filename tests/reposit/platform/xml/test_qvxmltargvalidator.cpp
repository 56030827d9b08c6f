// Where a group's rows lie in the schema tree, and the rule that decides whether an XML target's
// table can be written.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "reposit/platform/xml/qvxmlschema.h"
#include "reposit/platform/xml/qvxmltable.h"
#include "reposit/platform/xml/qvxmltargvalidator.h"

namespace {

// Checks which schema node a group's rows belong to, and which tables the target validator
// accepts. Both tests share this schema, which has two root elements, Shop and Stock, so that
// columns can also lie in trees with no common ancestor. The fixture builds the adapter's tree and
// gives the adapter to the table; the column() helper then binds columns to paths and marks keys.
// The tests finally ask getViewRow() or isValid() about the result.
const char16_t* const kTargValidatorSchema =
    uR"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Shop"><xs:complexType><xs:sequence>
    <xs:element name="Order" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Code" type="xs:string"/>
      <xs:element name="Line" maxOccurs="unbounded"><xs:complexType>
        <xs:attribute name="qty" type="xs:int"/></xs:complexType></xs:element>
    </xs:sequence><xs:attribute name="id" type="xs:int"/></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="Stock" type="xs:string"/>
</xs:schema>)";

// The adapter is declared before the table and so destroyed after it, which keeps the pointer
// given to the table valid for the table's whole life.
class TargValidatorTest : public ::testing::Test {
  protected:
    TargValidatorTest() {
        EXPECT_EQ(adapter.initialize(kTargValidatorSchema), 1);
        EXPECT_EQ(adapter.createTreeStructure(), 1) << adapter.getError().toUtf8();
        table.setAdapter(&adapter);
    }
    // An empty path leaves the column unbound. Key bits are added with OR after binding, so
    // characteristics already set are kept. Checks use EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    TXMLColumn* column(TXMLGroup* group, uint32_t id, const char16_t* path, uint32_t keyBits = 0) {
        TXMLColumn* c = group->createColumn(u"C", id);
        if (path[0] != 0) EXPECT_EQ(c->analyzeXPath(path), 1) << QvUString(path).toUtf8();
        TXMLColumnData data = c->getColumnData();
        data.m_characteristics |= keyBits;
        c->setColumnData(data, 0);
        return c;
    }
    TXMLAdapter adapter;
    TXMLTable table;
    // A member because the case lambdas are created before the other table exists; they read it
    // through this when they run.
    TXMLColumn* m_otherKey = nullptr;
};

TEST_F(TargValidatorTest, TheRowIsTheNearestElementAboveEveryColumn) {
    struct Case {
        const char* name;
        std::vector<const char16_t*> paths;
        const char16_t* row;  // empty: none
    };
    // For Code and Line/@qty, the attribute counts as Line, and the nearest element holding both
    // Code and Line is Order. A single element column is its own row.
    const Case cases[] = {
        {"an attribute stands for its element", {u"/Shop/Order/@id"}, u"/Shop/Order"},
        {"an attribute and a child element", {u"/Shop/Order/@id", u"/Shop/Order/Code"}, u"/Shop/Order"},
        {"a child element alone", {u"/Shop/Order/Code"}, u"/Shop/Order/Code"},
        {"two branches meet above", {u"/Shop/Order/Code", u"/Shop/Order/Line/@qty"}, u"/Shop/Order"},
        {"unbound columns place nothing", {u"", u"/Shop/Order/Line/@qty"}, u"/Shop/Order/Line"},
        {"no bound column", {u""}, u""},
        {"two documents", {u"/Shop/Order/Code", u"/Stock"}, u""},
    };
    // Groups pile up in one table across the cases, so one counter numbers groups and columns
    // alike: the first case uses 1 and 2, the second 3 to 5.
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXMLGroup* group = table.createGroup(u"G", ++id);
        for (const char16_t* path : c.paths) column(group, ++id, path);
        TXMLTreeNode* row = group->getViewRow();
        // Compares pointers: the row must be the adapter's own node, not an equal copy.
        EXPECT_EQ(row, c.row[0] != 0 ? adapter.resolveXPath(c.row) : nullptr);
    }
}

TEST_F(TargValidatorTest, ATableIsWritableUnderTheWrittenRule) {
    struct Case {
        const char* name;
        // Adds what the case is about to a valid table of Order and Line; pk is Order's key.
        std::function<void(TXMLGroup* order, TXMLGroup* line, TXMLColumn* pk)> change;
        int valid;
    };
    // The first case changes nothing and must be valid, which shows that each 0 below comes from
    // that case's change.
    const Case cases[] = {
        {"keys to the parent's key", [](TXMLGroup*, TXMLGroup*, TXMLColumn*) {}, 1},
        {"a key of the group itself",
         [this](TXMLGroup* order, TXMLGroup*, TXMLColumn* pk) {
             column(order, 20, u"", XMLCOL_FOREIGN_KEY)->setReferencedPrimaryKey(pk);
         },
         1},
        {"a group bound to no node",
         [this](TXMLGroup*, TXMLGroup*, TXMLColumn*) { column(table.createGroup(u"Loose", 9), 20, u""); }, 0},
        {"two primary keys",
         [this](TXMLGroup* order, TXMLGroup*, TXMLColumn*) {
             // The order group already has pk, so this makes a second primary key.
             column(order, 20, u"/Shop/Order/Code", XMLCOL_PRIMARY_KEY);
         },
         0},
        {"a dangling foreign key",
         [this](TXMLGroup*, TXMLGroup* line, TXMLColumn*) { column(line, 20, u"", XMLCOL_FOREIGN_KEY); }, 0},
        {"a foreign key to a column that is no key",
         [this](TXMLGroup* order, TXMLGroup* line, TXMLColumn*) {
             // The last column of order is the one with id 2, bound to @id without key bits.
             column(line, 20, u"", XMLCOL_FOREIGN_KEY)
                 ->setReferencedPrimaryKey(order->getAllColumns().back().get());
         },
         0},
        {"a foreign key into another table",
         [this](TXMLGroup*, TXMLGroup* line, TXMLColumn*) {
             // The target is a real primary key, so only its belonging to another table can make
             // this invalid.
             column(line, 20, u"", XMLCOL_FOREIGN_KEY)->setReferencedPrimaryKey(m_otherKey);
         },
         0},
    };
    TXMLTable other;
    other.setAdapter(&adapter);
    m_otherKey = column(other.createGroup(u"Other", 1), 1, u"/Stock", XMLCOL_PRIMARY_KEY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's change and lets ids 1 to 4 be used again; pk is therefore
        // fetched anew in each round.
        table.reset();
        TXMLGroup* order = table.createGroup(u"Order", 1);
        TXMLColumn* pk = column(order, 1, u"/Shop/Order", XMLCOL_PRIMARY_KEY);
        column(order, 2, u"/Shop/Order/@id");
        TXMLGroup* line = table.createGroup(u"Line", 2);
        column(line, 3, u"/Shop/Order/Line", XMLCOL_PRIMARY_KEY);
        // The foreign key is bound to no path; it gets its meaning from the referenced key of the
        // enclosing Order.
        column(line, 4, u"", XMLCOL_FOREIGN_KEY)->setReferencedPrimaryKey(pk);
        c.change(order, line, pk);
        EXPECT_EQ(TXMLTargValidator(&table, &adapter).isValid(nullptr, 0), c.valid);
    }
    // A missing table is answered with 0 and must not crash.
    EXPECT_EQ(TXMLTargValidator(nullptr, &adapter).isValid(nullptr, 0), 0);
}

}  // namespace
