// The schema model read from stored texts, and the table document.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "reposit/platform/xml/qvxmlschema.h"
#include "reposit/platform/xml/qvxmltable.h"

namespace {

// Feeds schema texts to an adapter, builds its tree and looks nodes up by path to check their
// types, occurrence bounds and refusals. Texts come from the test data directory or are written
// inline; one test fills the adapter's declaration lists directly. An adapter must have its text,
// and the schemas it imports, before createTreeStructure() runs, and resolveXPath() is asked only
// afterwards. The table document tests go the other way round: a table is written out, parsed
// back, and used to order a second table. A data file that cannot be opened yields an empty text
// here, so it shows up as a failing initialize().
QvUString schemaText(const char* name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/xml/xmltable/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return qvM2U(text.str().c_str());
}

TEST(XMLSchemaModel, ResolvesElementAndAttributePathsWithTheirTypes) {
    TXMLAdapter adapter;
    ASSERT_EQ(adapter.initialize(schemaText("orders.xsd")), 1);
    ASSERT_EQ(adapter.createTreeStructure(), 1) << adapter.getError().toUtf8();

    TXMLTreeNode* code = adapter.resolveXPath(u"/Orders/Order/Code");
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->m_simpleType, nullptr);
    EXPECT_EQ(code->m_simpleType->getPrecision(), 12);
    EXPECT_EQ(code->m_simpleType->getXSDParentName(), u"string");
    EXPECT_EQ(code->m_simpleType->getGlobalParentName(), u"Code");
    EXPECT_EQ(code->getXPath(), u"/Orders/Order/Code");

    TXMLTreeNode* total = adapter.resolveXPath(u"/Orders/Order/Total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->m_simpleType->getPrecision(), 19);
    EXPECT_EQ(total->m_simpleType->getScale(), 2);
    EXPECT_EQ(adapter.resolveXPath(u"/Orders/Order/Tags")->m_simpleType->isListVariety(), 1);

    TXMLTreeNode* no = adapter.resolveXPath(u"/Orders/Order/Line/@no");
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(no->m_isAttribute, 1);
    EXPECT_EQ(no->m_simpleType->getXSDParentName(), u"short");
    // An element with no simple type has a null m_simpleType, so callers must test it before
    // reading precision or names.
    EXPECT_EQ(adapter.resolveXPath(u"/Orders/Order/Line")->m_simpleType, nullptr);

    // Paths that must give null: an empty one, one without the leading slash, an unknown name, an
    // empty step, and an attribute that Order does not declare.
    for (const QvUChar* path : {u"", u"Orders", u"/Orders/Nope", u"/Orders//Order", u"/Orders/Order/@Id"})
        EXPECT_EQ(adapter.resolveXPath(path), nullptr) << QvUString(path).toUtf8();
}

TEST(XMLSchemaModel, FurtherNamespaceIsServedToItsImportOnly) {
    TXMLAdapter adapter;
    ASSERT_EQ(adapter.initialize(schemaText("ns_main.xsd")), 1);
    // The imported schema has to be added before the tree is built, because the import is resolved
    // during the build.
    ASSERT_EQ(adapter.addNamespaceSchemaPair(u"p", schemaText("ns_parts.xsd")), 1);
    ASSERT_EQ(adapter.createTreeStructure(), 1) << adapter.getError().toUtf8();
    TXMLTreeNode* size = adapter.resolveXPath(u"/Box/Size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->m_simpleType->getXSDParentName(), u"int");

    TXMLAdapter without;
    // initialize() accepts a text whose import cannot be served; only createTreeStructure()
    // reports it.
    ASSERT_EQ(without.initialize(schemaText("ns_main.xsd")), 1);
    EXPECT_EQ(without.createTreeStructure(), 0);
}

TEST(XMLSchemaModel, RefusesOutsideEntitiesAndBadTexts) {
    std::string deep = "<?xml version=\"1.0\"?>";
    // Tags are opened and closed evenly, so this text is well formed and must be refused for other
    // reasons than broken markup.
    for (int i = 0; i < 200; ++i) deep += "<a>";
    for (int i = 0; i < 200; ++i) deep += "</a>";
    const QvUString cases[] = {
        schemaText("doctype.xsd"),
        schemaText("include.xsd"),
        qvM2U(deep.c_str()),
        u"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"A\"",
        u"<notaschema/>x",
    };
    for (const QvUString& text : cases) {
        TXMLAdapter adapter;
        // The result is ignored on purpose: a bad text may be caught here or in the build, but the
        // build must return 0 either way.
        adapter.initialize(text);
        EXPECT_EQ(adapter.createTreeStructure(), 0) << text.toUtf8().substr(0, 80);
        // A failed build leaves no partial tree behind.
        EXPECT_TRUE(adapter.getRoots().empty());
    }
    TXMLAdapter empty;
    EXPECT_EQ(empty.initialize(QvUString()), 0);
}

TEST(XMLSchemaModel, CodeBuiltDeclarationsLoadAsTheirTree) {
    TXMLAdapter adapter;
    // No initialize() call here: the declarations pushed below take the place of a schema text.
    adapter.m_builtByCode = 1;
    TXMLAnonSimpleDecl anon{adapter.getNextAnonymousSimpleTypeName(), u"string", 20, -1};
    adapter.m_anonSimpleDecls.push_back(anon);
    // Types and elements are linked by name. T refers to U before U is declared, so the order of
    // pushing does not matter.
    adapter.m_complexDecls.push_back({u"T", {{TXMLDeclChild::eLocalElement, u"a", eXMLOccursOptional, anon.name, {}},
                                             {TXMLDeclChild::eElementRef, u"U", eXMLOccursAny, {}, {}}}});
    adapter.m_complexDecls.push_back({u"U", {{TXMLDeclChild::eLocalElement, u"b", eXMLOccursOne, u"int", {}}}});
    adapter.m_elementDecls.push_back({u"T", u"T", {}, eXMLOccursOne});
    adapter.m_elementDecls.push_back({u"U", u"U", {}, eXMLOccursOne});
    ASSERT_EQ(adapter.createTreeStructure(), 1) << adapter.getError().toUtf8();
    TXMLTreeNode* a = adapter.resolveXPath(u"/T/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_minOccurs, 0u);
    EXPECT_EQ(a->m_simpleType->getPrecision(), 20);
    TXMLTreeNode* b = adapter.resolveXPath(u"/T/U/b");
    ASSERT_NE(b, nullptr);
    // U is declared with eXMLOccursOne but referenced with eXMLOccursAny; the node takes its bound
    // from the reference.
    EXPECT_EQ(b->getParent()->m_maxOccurs, 0u);  // unbounded
}

TEST(XMLTableDocument, WrittenDocumentReadsBackInOrder) {
    TXMLTable table;
    // Markup characters in the name make the round trip fail unless the writer escapes them.
    table.setTableName(u"T&<\"");
    // Ids run against creation order, group 2 before 1 and column 7 before 5, so sorting by id
    // would be noticed.
    TXMLGroup* g2 = table.createGroup(u"Second", 2);
    TXMLGroup* g1 = table.createGroup(u"First", 1);
    g2->createColumn(u"x", 7)->setRelationshipType(2);
    g2->createColumn(u"y", 5);
    g1->createColumn(u"z", 9);
    TXMLTableWriter writer(table);
    ASSERT_EQ(writer.outputMetaTableDocument(), 1);

    TXMLTableDocument doc;
    ASSERT_EQ(doc.parse(writer.getMetaStream()), 1);
    ASSERT_EQ(doc.groups.size(), 2u);
    EXPECT_EQ(doc.groups[0].id, 2u);
    ASSERT_EQ(doc.groups[0].columns.size(), 2u);
    EXPECT_EQ(doc.groups[0].columns[0].id, 7u);
    EXPECT_EQ(doc.groups[0].columns[0].relationship, 2);

    // A table built in another order follows the document; removed groups stay out.
    TXMLTable rebuilt;
    rebuilt.createGroup(u"First", 1)->createColumn(u"z", 9);
    TXMLGroup* r2 = rebuilt.createGroup(u"Second", 2);
    r2->createColumn(u"y", 5);
    r2->createColumn(u"x", 7);
    rebuilt.initializeGroups(doc, {});
    rebuilt.initializeColumns(doc);
    ASSERT_EQ(rebuilt.getAllOrderedGroups()[0]->getGroupId(), 2u);
    EXPECT_EQ(r2->getAllColumns()[0]->getColumnId(), 7u);
    // This column was created without a relationship type, so the 2 can only have come from the
    // document.
    EXPECT_EQ(r2->getAllColumns()[0]->getRelationshipType(), 2);
}

TEST(XMLTableDocument, RejectsMalformedDocuments) {
    // In turn: an id that is no number, one above 4294967295 and so too big for 32 bits, a missing
    // id, a wrong root, a column inside a column, an unclosed text, and an outside entity.
    const QvUChar* cases[] = {
        u"<XMLTABLE><GROUP ID=\"1\"><COLUMN ID=\"x\"/></GROUP></XMLTABLE>",
        u"<XMLTABLE><GROUP ID=\"99999999999\"/></XMLTABLE>",
        u"<XMLTABLE><GROUP/></XMLTABLE>",
        u"<OTHER/>",
        u"<XMLTABLE><GROUP ID=\"1\"><COLUMN ID=\"2\"><COLUMN ID=\"3\"/></COLUMN></GROUP></XMLTABLE>",
        u"<XMLTABLE><GROUP ID=\"1\">",
        u"<!DOCTYPE XMLTABLE [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><XMLTABLE>&e;</XMLTABLE>",
    };
    for (const QvUChar* text : cases) {
        TXMLTableDocument doc;
        EXPECT_EQ(doc.parse(text), 0) << QvUString(text).toUtf8();
        // Groups read before the error must not remain, as in the first case, where the group
        // itself is sound.
        EXPECT_TRUE(doc.groups.empty());
    }
}

TEST(XMLWrapperHelper, NCNameRules) {
    EXPECT_EQ(TXMLWrapperHelper::isValidNCName(u"a_b.c-1"), 1);
    // A colon separates prefix from local name, so it is barred; digits and hyphens may follow but
    // not lead.
    for (const QvUChar* bad : {u"", u"a:b", u"1a", u"-a", u"a b"}) EXPECT_EQ(TXMLWrapperHelper::isValidNCName(bad), 0);
}

}  // namespace
