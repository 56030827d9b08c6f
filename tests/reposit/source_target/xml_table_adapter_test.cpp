// The table adapter: schemas made from relational tables, the groups of one table, and COBOL
// record layouts.

#include "tests/reposit/source_target/xml_table_fixture.h"

namespace xmltabletest {
namespace {

// Returns the first declaration with this name, or null. The pointer refers into the adapter's own
// container, so it must not be used after the adapter is gone or its declarations change.
const TXMLComplexDecl* complexNamed(const TXMLAdapter& adapter, const QvUString& name) {
    for (const auto& c : adapter.m_complexDecls)
        if (c.name == name) return &c;
    return nullptr;
}

// Builds relational tables in memory for the adapter. Tests list raw pointers in the vector given
// to createTreeStructure, while the fixture keeps the tables themselves alive.
class XMLAdapterTest : public XMLTableTest {
  protected:
    // The returned pointer stays good when more tables are added, because growing the vector moves
    // the unique_ptr and not the table it owns.
    TRepTarget* table(const QvUString& name, uint32_t objectId) {
        targets.push_back(std::make_unique<TRepTarget>());
        TRepTarget* t = targets.back().get();
        t->changeReposit(&host);
        t->setName(name);
        t->m_objectId = objectId;
        t->m_dbType = 1;
        return t;
    }
    // A nullable column is stored as m_nullType 0 and a required one as 1, the reverse of the
    // argument. Precision is fixed at 10, which the type checks rely on.
    TTargetField* column(TRepTarget* t, uint32_t id, const QvUString& name, int dataType, int nullable) {
        TTargetField* f = targetField(*t, id, name, u"");
        f->m_dataType = dataType;
        f->m_precision = 10;
        f->m_nullType = nullable ? 0 : 1;
        return f;
    }
    std::vector<std::unique_ptr<TRepTarget>> targets;
};

// Letters, digits and underscores are kept, while a colon, a space and a hash each become one
// underscore. Different names can thus end up the same, as a:b and a_b do.
TEST_F(XMLAdapterTest, ValidElementNames) {
    EXPECT_EQ(TXMLTableAdapter::getValidElementName(u"Order_1"), u"Order_1");
    EXPECT_EQ(TXMLTableAdapter::getValidElementName(u"a:b"), u"a_b");
    EXPECT_EQ(TXMLTableAdapter::getValidElementName(u"a b#c"), u"a_b_c");
}

TEST_F(XMLAdapterTest, ForeignKeyNestsTheSecondTableInTheFirst) {
    TRepTarget* orders = table(u"ORDERS", 1);
    column(orders, 10, u"ID", 4, 0);
    column(orders, 11, u"NOTE", 12, 1);
    TRepTarget* lines = table(u"LINES", 2);
    TTargetField* fk = column(lines, 20, u"ORDER_ID", 4, 0);
    fk->setForeignKey(1);
    // The link goes by field id: 10 is the ID column of ORDERS, so LINES becomes a child of
    // ORDERS.
    fk->m_refFieldId = 10;
    column(lines, 21, u"QTY", 4, 0);
    RWTValOrderedVector<TRepTable*> tables;
    tables.append(orders);
    tables.append(lines);

    TXMLTableAdapter adapter;
    EXPECT_EQ(adapter.getAdapterType(), 256);
    ASSERT_EQ(adapter.createTreeStructure(tables, u"Root"), 1) << adapter.getError().toUtf8();
    const TXMLComplexDecl* root = complexNamed(adapter, u"Root");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0].kind, TXMLDeclChild::eElementRef);
    EXPECT_EQ(root->children[0].name, u"ORDERS");
    EXPECT_EQ(root->children[0].occurrence, eXMLOccursAny);
    const TXMLComplexDecl* ordersType = complexNamed(adapter, u"ORDERS");
    // Two columns plus the reference to the nested table, which follows the columns.
    ASSERT_EQ(ordersType->children.size(), 3u);
    EXPECT_EQ(ordersType->children[0].occurrence, eXMLOccursOne);       // not null
    EXPECT_EQ(ordersType->children[1].occurrence, eXMLOccursOptional);  // nullable
    EXPECT_EQ(ordersType->children[2].kind, TXMLDeclChild::eElementRef);
    EXPECT_EQ(ordersType->children[2].name, u"LINES");
    EXPECT_EQ(ordersType->children[2].occurrence, eXMLOccursAny);
    EXPECT_EQ(complexNamed(adapter, u"LINES")->children.size(), 1u);  // the key has no element

    // The written schema loads: the lines sit inside the orders.
    TXMLTreeNode* qty = adapter.resolveXPath(u"/Root/ORDERS/LINES/QTY");
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->m_simpleType->getXSDParentName(), u"integer");
    EXPECT_EQ(qty->m_simpleType->getPrecision(), 10);
    // A nested table is not repeated directly under the root.
    EXPECT_EQ(adapter.resolveXPath(u"/Root/LINES"), nullptr);
}

// In the first table x:y and x_y both turn into x_y, so the second becomes x_y1. The tables
// collide as well, giving a_b and a_b1. Suffixes are counted per parent, so the lone column of the
// second table stays x_y.
TEST_F(XMLAdapterTest, CollidingNamesGetSuffixesWithinTheirParent) {
    TRepTarget* first = table(u"a:b", 1);
    column(first, 10, u"x:y", 12, 0);
    column(first, 11, u"x_y", 12, 0);
    TRepTarget* second = table(u"a_b", 2);
    column(second, 20, u"x:y", 12, 0);
    RWTValOrderedVector<TRepTable*> tables;
    tables.append(first);
    tables.append(second);
    TXMLTableAdapter adapter;
    // With a null root name no wrapping element is made, and each table is reached from the top of
    // the path.
    ASSERT_EQ(adapter.createTreeStructure(tables, nullptr), 1) << adapter.getError().toUtf8();
    EXPECT_NE(adapter.resolveXPath(u"/a_b/x_y"), nullptr);
    EXPECT_NE(adapter.resolveXPath(u"/a_b/x_y1"), nullptr);
    EXPECT_NE(adapter.resolveXPath(u"/a_b1/x_y"), nullptr);
    EXPECT_EQ(adapter.resolveXPath(u"/a_b1/x_y1"), nullptr);
    EXPECT_EQ(complexNamed(adapter, u"Root"), nullptr);
}

// Once the list holds a table of a type with groups, its groups become the elements and the plain
// table FIRST is left out, although it comes first.
TEST_F(XMLAdapterTest, GroupModeNestsByTheReferencedGroupAndKeepsAnUnknownKeyAsALeaf) {
    TRepTarget* ignored = table(u"FIRST", 1);
    column(ignored, 1, u"A", 4, 0);
    auto grouped = newTarget({u"Head", u"Item"});
    targetField(*grouped, 10, u"HeadId", u"", 1)->m_dataType = 4;
    TTargetField* fk = targetField(*grouped, 11, u"HeadRef", u"", 2);
    fk->setForeignKey(1);
    // Field 10 belongs to group 1, Head, so group 2, Item, is nested inside Head.
    fk->m_refFieldId = 10;
    TTargetField* lost = targetField(*grouped, 12, u"Elsewhere", u"", 2);
    lost->setForeignKey(1);
    // No field has the id 999, so this key cannot nest anything. It stays as an ordinary element,
    // where a resolved key would vanish.
    lost->m_refFieldId = 999;
    grouped->m_dbType = 3;  // a type with groups
    RWTValOrderedVector<TRepTable*> tables;
    tables.append(ignored);
    tables.append(grouped.get());
    TXMLTableAdapter adapter;
    ASSERT_EQ(adapter.createTreeStructure(tables, u"All"), 1) << adapter.getError().toUtf8();
    EXPECT_EQ(complexNamed(adapter, u"FIRST"), nullptr);
    EXPECT_NE(adapter.resolveXPath(u"/All/Head/Item/Elsewhere"), nullptr);
    // Head is the single child, because Item has moved below it.
    EXPECT_EQ(complexNamed(adapter, u"All")->children.size(), 1u);
}

// Sets up one source attached to a database description, with its fields linked as a tree through
// first child and sibling pointers.
class XMLCobolAdapterTest : public XMLAdapterTest {
  protected:
    XMLCobolAdapterTest() {
        dbd.changeReposit(&host);
        source = new TRepSource;
        source->changeReposit(&host);
        source->setName(u"VSAM1");
        dbd.setSource(source);
    }
    // Adds a field after the last one on its level, so layout order follows call order. A null
    // parent makes a top-level record of the source.
    TSourceField* item(const QvUString& name, TSourceField* parent, uint32_t occurs = 0) {
        auto* f = new TSourceField;
        f->setParentTable(source);
        f->m_name = name;
        f->m_occurs = occurs;
        f->m_nullType = 1;
        f->m_dataType = 12;
        f->m_precision = 8;
        f->m_parentField = parent;
        // The source hands out its first field as a more general type, hence the cast; with no
        // fields yet the result is null and the new field becomes the first.
        TSourceField* first = parent != nullptr ? parent->m_firstChild : dynamic_cast<TSourceField*>(source->getFirstField());
        if (first == nullptr) {
            if (parent != nullptr)
                parent->m_firstChild = f;
            else
                source->setFirstField(f);
        } else {
            while (first->m_sibling != nullptr) first = first->m_sibling;
            first->m_sibling = f;
        }
        return f;
    }
    TRepDBD dbd;
    TRepSource* source;
};

TEST_F(XMLCobolAdapterTest, OneRecordHasNoRootAndTwoAreWrappedInTheSourceName) {
    TSourceField* record = item(u"REC-A", nullptr);
    item(u"FLD-1", record);
    item(u"FLD-2", record, 5);
    RWTValOrderedVector<TRepTable*> tables;
    tables.append(source);
    {
        TXMLTableAdapter adapter;
        ASSERT_EQ(adapter.createTreeStructure(tables, u"Root"), 1) << adapter.getError().toUtf8();
        // The requested name Root is not used for a single record: REC-A is itself the top
        // element.
        EXPECT_EQ(complexNamed(adapter, u"Root"), nullptr);
        const TXMLComplexDecl* rec = complexNamed(adapter, u"REC-A");
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->children[0].occurrence, eXMLOccursOne);
        // An occurs count of 5 gives a repeating element, while the default of 0 gives exactly
        // one.
        EXPECT_EQ(rec->children[1].occurrence, eXMLOccursMany);
        EXPECT_NE(adapter.resolveXPath(u"/REC-A/FLD-2"), nullptr);
    }
    // The second record is added to the same source, so the table list built above serves again,
    // this time with a fresh adapter.
    item(u"REC-B", nullptr);
    TXMLTableAdapter adapter;
    ASSERT_EQ(adapter.createTreeStructure(tables, nullptr), 1) << adapter.getError().toUtf8();
    // The wrapper takes its name from the source, even though no root name was passed.
    const TXMLComplexDecl* root = complexNamed(adapter, u"VSAM1");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children[1].name, u"REC-B");
    // Records under the wrapper occur once, unlike relational tables under a root, which may occur
    // any number of times.
    EXPECT_EQ(root->children[1].occurrence, eXMLOccursOne);
    EXPECT_NE(adapter.resolveXPath(u"/VSAM1/REC-A/FLD-1"), nullptr);
}

// An empty list is reported as failure by returning 0, and giving a root name does not produce an
// empty root instead.
TEST_F(XMLAdapterTest, NoTablesFails) {
    TXMLTableAdapter adapter;
    EXPECT_EQ(adapter.createTreeStructure(RWTValOrderedVector<TRepTable*>(), u"Root"), 0);
}

}  // namespace
}  // namespace xmltabletest
