// The XML-schema table bridge: building the XML table from a target or source and its stored
// schema, writing it back, the C datatype of a column, and converting a source into a target.

#include "tests/reposit/source_target/xml_table_fixture.h"

namespace xmltabletest {
namespace {

// Returns the first match in group order, and the column still belongs to its group. Null means
// that no group has a column of that name, which the tests use to show that a column was dropped.
TXMLColumn* columnNamed(TXMLTable& table, const QvUString& name) {
    for (TXMLGroup* g : table.getAllGroups())
        for (const auto& c : g->getAllColumns())
            if (c->getColumnName() == name) return c.get();
    return nullptr;
}

// Four of the five fields become columns. The path ending in Nope does not resolve against the
// schema, so that field gets no column and its id 12 goes into the list of removed ids. A dollar
// map and an empty map need no schema node, so neither can be dropped this way.
TEST_F(XMLTableTest, BuildsColumnsFromFieldsAndDropsUnresolvedPaths) {
    auto target = newTarget({u"Order"});
    TTargetField* id = targetField(*target, 10, u"Id", u"/Orders/Order/Id");
    id->setPrimaryKey(1);
    targetField(*target, 11, u"Code", u"/Orders/Order/Code");
    targetField(*target, 12, u"Lost", u"/Orders/Order/Nope");
    targetField(*target, 13, u"Extra", u"$Extra");
    targetField(*target, 14, u"Plain", u"");
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    // The adapter is handed over empty; the schema comes from the record that newTarget put into
    // the target's XML information. Without that record the same call returns 0.
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);

    ASSERT_EQ(bridge.getAllGroups().size(), 1u);
    EXPECT_EQ(bridge.getAllGroups()[0]->getGroupName(), u"Order");
    EXPECT_EQ(columnNamed(bridge, u"Lost"), nullptr);
    EXPECT_EQ(bridge.getRemovedColumnIds(), std::vector<uint32_t>{12});
    TXMLColumn* idColumn = columnNamed(bridge, u"Id");
    ASSERT_NE(idColumn, nullptr);
    EXPECT_EQ(idColumn->getColumnType(), XMLCOL_TREE);
    EXPECT_EQ(idColumn->isPrimaryKey(), 1);
    EXPECT_NE(idColumn->getTreeNode(), nullptr);
    EXPECT_EQ(columnNamed(bridge, u"Extra")->isCustom(), 1);
    EXPECT_EQ(columnNamed(bridge, u"Plain")->isCustom(), 0);
    // An empty map gives a column that is neither custom nor tied to a schema node, so code that
    // follows the tree node has to allow for null.
    EXPECT_EQ(columnNamed(bridge, u"Plain")->getTreeNode(), nullptr);
}

// The dollar sign counts only at the start of the map: "$" alone is enough, while "a$" gives 0.
TEST_F(XMLTableTest, OnlyADollarMapIsCustom) {
    auto target = newTarget({u"Order"});
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    const struct {
        const QvUChar* map;
        int custom;
    } cases[] = {{u"$", 1}, {u"$Anything", 1}, {u"", 0}, {u"/Orders/Order/Id", 0}, {u"a$", 0}};
    uint32_t id = 1;
    for (const auto& c : cases) {
        // The empty map case reaches the bridge as a field without attribute 1, because
        // targetField skips the attribute for an empty map. The answer must be 0 there as well.
        TTargetField* f = targetField(*target, id++, u"F", c.map);
        EXPECT_EQ(bridge.isCustomField(f), c.custom) << QvUString(c.map).toUtf8();
    }
}

// Writes the table back, reads it again through a second bridge and compares the two by position,
// so the order of groups and columns has to survive as well as their contents.
TEST_F(XMLTableTest, WriteBackAndRebuildKeepGroupsColumnsAndKeyRoles) {
    auto target = newTarget({u"Order", u"Line"});
    targetField(*target, 10, u"Id", u"/Orders/Order/Id")->setPrimaryKey(1);
    targetField(*target, 11, u"Qty", u"/Orders/Order/Line/Qty", 2);
    // The foreign key has no path and names its key by field id 10. Building the table turns that
    // id into a pointer to the Id column.
    TTargetField* fk = targetField(*target, 12, u"OrderRef", u"", 2);
    fk->setForeignKey(1);
    fk->m_refFieldId = 10;
    targetField(*target, 13, u"Code", u"/Orders/Order/Code");  // out of group order
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    EXPECT_NE(columnNamed(bridge, u"Code"), nullptr);
    EXPECT_EQ(columnNamed(bridge, u"OrderRef")->getReferencedPrimaryKey(), columnNamed(bridge, u"Id"));

    ASSERT_EQ(bridge.copyToRepTable(3), 1);
    EXPECT_EQ(kinds(target->getXMLInfo()), (std::vector<uint32_t>{1, 2}));
    // Code was appended last but belongs to group 1, so the write-back moves it ahead of the
    // fields of group 2: Id, Qty, OrderRef, Code becomes Id, Code, Qty, OrderRef.
    EXPECT_EQ(chainNames(*target, false), (std::vector<QvUString>{u"Id", u"Code", u"Qty", u"OrderRef"}));
    // Reordering must reuse the existing fields; a field replaced by a new one would show up here
    // as a deleted leftover.
    EXPECT_TRUE(chainNames(*target, true).empty());
    EXPECT_EQ(target->getGroups()->entries(), 2u);
    EXPECT_EQ(target->getFlatFileObject()->getFileType(), 2u);

    // A separate bridge and adapter make sure that what is compared comes from the target and not
    // from state kept by the first bridge.
    TXMLTargetRepTable again(&host);
    again.setRepTable(target.get());
    TXMLRepositAdapter adapter2;
    ASSERT_EQ(again.copyFromRepTable(&adapter2), 1);
    ASSERT_EQ(again.getAllGroups().size(), 2u);
    for (size_t g = 0; g < 2; ++g) {
        const auto& before = bridge.getAllGroups()[g]->getAllColumns();
        const auto& after = again.getAllGroups()[g]->getAllColumns();
        EXPECT_EQ(bridge.getAllGroups()[g]->getGroupName(), again.getAllGroups()[g]->getGroupName());
        // Has to stop the test on a mismatch, since the loop below indexes both lists with the
        // size of the first.
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(before[i]->getColumnId(), after[i]->getColumnId());
            EXPECT_EQ(before[i]->getColumnName(), after[i]->getColumnName());
            EXPECT_EQ(before[i]->getColumnCharacteristics(), after[i]->getColumnCharacteristics());
            EXPECT_EQ(before[i]->getXPathLiteral(1), after[i]->getXPathLiteral(1));
        }
    }
    // Each bridge has its own column objects, so the reference must point to the Id column of the
    // same bridge. The pointers of the two bridges cannot be compared with each other.
    EXPECT_EQ(columnNamed(again, u"OrderRef")->getReferencedPrimaryKey(), columnNamed(again, u"Id"));
}

// Fields whose columns are gone stay in the chain, marked as deleted, after all live fields. Here
// Id, Gone1, Total, Gone2 plus a new column becomes Id, Total, New, Gone1, Gone2.
TEST_F(XMLTableTest, SurplusFieldsAreMarkedDeletedBehindTheLiveOnesInTheirOldOrder) {
    auto target = newTarget({u"Order"});
    targetField(*target, 10, u"Id", u"/Orders/Order/Id");
    targetField(*target, 11, u"Gone1", u"/Orders/Order/Code");
    targetField(*target, 12, u"Total", u"/Orders/Order/Total");
    targetField(*target, 13, u"Gone2", u"/Orders/Order/Small");
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    TXMLGroup* group = bridge.getAllGroups()[0];
    // Gone2 is removed before Gone1 on purpose: the deleted fields must follow their old order in
    // the chain, not the order of removal.
    group->removeColumn(columnNamed(bridge, u"Gone2"));
    group->removeColumn(columnNamed(bridge, u"Gone1"));
    // The id of all one bits marks a column that has no field yet. The write-back creates the
    // field and gives column and field the same id.
    TXMLColumn* added = group->createColumn(u"New", static_cast<uint32_t>(-1));
    ASSERT_EQ(added->analyzeXPath(u"/Orders/Order/Fine"), 1);
    host.useSequences(500);

    ASSERT_EQ(bridge.copyToRepTable(3), 1);
    std::vector<QvUString> all;
    // Walks the chain directly because chainNames returns live or deleted fields separately and
    // would hide how the two are placed relative to each other.
    for (TTableField* f = target->getFirstField(); f != nullptr; f = f->getSibling(nullptr)) all.push_back(f->m_name);
    EXPECT_EQ(all, (std::vector<QvUString>{u"Id", u"Total", u"New", u"Gone1", u"Gone2"}));
    EXPECT_EQ(chainNames(*target, true), (std::vector<QvUString>{u"Gone1", u"Gone2"}));
    EXPECT_NE(added->getColumnId(), static_cast<uint32_t>(-1));
    EXPECT_EQ(added->getColumnId(), target->getField(u"New")->m_fieldId);
    auto* created = dynamic_cast<TTargetField*>(target->getField(u"New"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getFieldAttr(1)->m_textValue, u"/Orders/Order/Fine");
}

// Two fields with id 0 cannot be told apart by id, so matching columns to fields by id alone is
// not enough here. Both names must still come out live and in order.
TEST_F(XMLTableTest, UnsavedFieldsSharingIdZeroStayInTheChain) {
    auto target = newTarget({u"Order"});
    targetField(*target, 0, u"A", u"/Orders/Order/Id");
    targetField(*target, 0, u"B", u"/Orders/Order/Code");
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    host.useSequences(900);
    ASSERT_EQ(bridge.copyToRepTable(3), 1);
    // Nothing is dropped from the chain (the target frees what it holds).
    EXPECT_EQ(chainNames(*target, false), (std::vector<QvUString>{u"A", u"B"}));
    // Two live fields and one deleted field make three entries where the chain began with two, so
    // the write-back added a field and kept the surplus one as deleted.
    EXPECT_EQ(chainNames(*target, true).size(), 1u);
}

// Covers how unbounded sizes pass between the two sides: the field stores 104857600 where the
// column's simple type holds the infinite value, and the write-back turns it into 104857600 again.
TEST_F(XMLTableTest, PrecisionAndScaleLimits) {
    auto target = newTarget({u"Order"});
    targetField(*target, 10, u"Note", u"/Orders/Order/Note");
    targetField(*target, 11, u"Fine", u"/Orders/Order/Fine");
    TTargetField* unbounded = targetField(*target, 12, u"Big", u"$Big");
    unbounded->m_precision = 104857600;
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    EXPECT_EQ(columnNamed(bridge, u"Big")->getSimpleType()->getPrecision(), TXMLWrapperHelper::getInfiniteValue());

    ASSERT_EQ(bridge.copyToRepTable(3), 1);
    EXPECT_EQ(target->getField(u"Note")->m_precision, 104857600);
    // The scale written for Fine is 65535, the largest value that fits 16 unsigned bits.
    EXPECT_EQ(target->getField(u"Fine")->m_scale, 65535);
    EXPECT_EQ(target->getField(u"Big")->m_precision, 104857600);
    auto* fine = dynamic_cast<TTargetField*>(target->getField(u"Fine"));
    // Attribute 4 of a target field names the schema type, while attribute 1 keeps the path. The
    // write-back has to fill the first without disturbing the second.
    EXPECT_EQ(fine->getFieldAttr(4)->m_textValue, u"simpleType(Fine)");
    EXPECT_EQ(fine->m_dataType, 3);  // the registry's decimal
    EXPECT_EQ(fine->getFieldAttr(1)->m_textValue, u"/Orders/Order/Fine");
}

TEST_F(XMLTableTest, CTypeOfColumns) {
    auto target = newTarget({u"Order"});
    // Line is an element with a child, Qty, and not a plain value. It gets 1022, the same result
    // as a null column.
    targetField(*target, 10, u"Line", u"/Orders/Order/Line");
    targetField(*target, 11, u"Total", u"/Orders/Order/Total");
    targetField(*target, 12, u"Small", u"/Orders/Order/Small");
    targetField(*target, 13, u"Code", u"/Orders/Order/Code");
    targetField(*target, 14, u"Id", u"/Orders/Order/Id");
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    const struct {
        const QvUChar* column;
        int wide;
        unsigned cType;
    } cases[] = {{u"Line", 1, 1022}, {u"Total", 1, 1010}, {u"Small", 1, 1009}, {u"Total", 0, 1005},
                 {u"Code", 0, 1014}, {u"Id", 1, 1010}};
    // Total is asked for twice to show that the flag alone changes the result: 1010 with 1 and
    // 1005 with 0.
    for (const auto& c : cases)
        EXPECT_EQ(TXMLRepTableHelper::getCType(columnNamed(bridge, c.column), c.wide), c.cType)
            << QvUString(c.column).toUtf8() << " wide " << c.wide;
    EXPECT_EQ(TXMLRepTableHelper::getCType(nullptr, 1), 1022u);
}

// Drops the group of the primary key and builds again. With relationship type 1 the foreign key
// column disappears along with its key; with type 2 it stays.
TEST_F(XMLTableTest, ForeignKeyToADroppedKeyIsRemovedUnlessItsRelationshipIsTwo) {
    for (int relationship : {1, 2}) {
        auto target = newTarget({u"Order", u"Line"});
        targetField(*target, 10, u"Id", u"/Orders/Order/Id")->setPrimaryKey(1);
        TTargetField* fk = targetField(*target, 11, u"Ref", u"", 2);
        fk->setForeignKey(1);
        fk->m_refFieldId = 10;
        TXMLTargetRepTable bridge(&host);
        bridge.setRepTable(target.get());
        TXMLRepositAdapter adapter;
        ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
        columnNamed(bridge, u"Ref")->setRelationshipType(relationship);
        // The write-back comes before the group is removed, so the key and the column that refers
        // to it are both written first.
        ASSERT_EQ(bridge.copyToRepTable(3), 1);
        // The primary key's group goes; the next build sees the key as removed.
        bridge.removeGroup(*bridge.findGroupById(1));
        ASSERT_EQ(bridge.buildTable(), 1);
        EXPECT_EQ(columnNamed(bridge, u"Ref") != nullptr, relationship == 2) << relationship;
    }
}

TEST_F(XMLTableTest, UnparsableTableDocumentFailsTheBuild) {
    auto target = newTarget({u"Order"});
    // The text is well-formed XML, but the group's ID is "x" where groups otherwise carry numbers
    // such as 1. The build returns 0, yet the table is not emptied, so callers must go by the
    // return value and not by the number of groups.
    target->getXMLInfo()->addMetaInfo(record(TXMLMetaInfo::KIND_TABLE, u"<XMLTABLE><GROUP ID=\"x\"/></XMLTABLE>"));
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    EXPECT_EQ(bridge.copyFromRepTable(&adapter), 0);
    EXPECT_EQ(bridge.getAllGroups().size(), 1u);  // the groups made before it stay
}

TEST_F(XMLTableTest, MissingSchemaFailsTheAdapter) {
    auto target = newTarget({u"Order"});
    // Clears the records but leaves the XML information object in place, so the failure comes from
    // the absent schema record and not from a null pointer.
    target->getXMLInfo()->reset();
    TXMLTargetRepTable bridge(&host);
    bridge.setRepTable(target.get());
    TXMLRepositAdapter adapter;
    EXPECT_EQ(bridge.copyFromRepTable(&adapter), 0);
    EXPECT_EQ(bridge.synchronize(&adapter), 0);
}

class XMLSourceTableTest : public XMLTableTest {
  protected:
    // A new XML source (no database definition yet) with the orders schema and one group.
    TRepSource* newSource() {
        // Returned as a plain pointer because the database definition that the source ends up in
        // owns it. A smart pointer held by the test as well would delete it twice.
        auto* source = new TRepSource;
        source->changeReposit(&host);
        source->setName(u"ORDERS_IN");
        source->setNew(1);
        auto* info = new TSrcXMLInfo;
        info->addMetaInfo(record(TXMLMetaInfo::KIND_ADAPTER, schemaText("orders.xsd")));
        source->setXMLInfo(info);
        auto* g = new TTableGroup;
        g->setId(1);
        g->setOrder(1);
        g->setName(u"Order");
        g->setTypeFlags(TTableGroup::GROUP_OUTPUT);
        source->addGroup(g);
        return source;
    }
    TSourceField* sourceField(TRepSource* source, uint32_t id, const QvUString& name, const QvUString& map) {
        auto* f = new TSourceField;
        f->setParentTable(source);
        f->changeReposit(&host);
        f->m_fieldId = id;
        f->m_name = name;
        f->m_groupId = f->m_outputGroupId = 1;
        // A source field keeps its path in attribute 6, whereas a target field uses attribute 1.
        // Unlike targetField, this sets the attribute even for an empty map.
        f->setFieldAttr(6, TTableFieldAttr::VALUE_TEXT, 0, map);
        auto* last = dynamic_cast<TSourceField*>(source->getFirstField());
        // The cast of a null first field is null too, so an empty chain takes this branch;
        // otherwise the new field goes behind the last sibling to keep the order of the calls.
        if (last == nullptr) {
            source->setFirstField(f);
        } else {
            while (last->m_sibling != nullptr) last = last->m_sibling;
            last->setSibling(f);
        }
        return f;
    }
};

TEST_F(XMLSourceTableTest, FirstWriteBackCreatesTheXMLDatabaseDefinition) {
    TRepSource* source = newSource();
    sourceField(source, 10, u"Id", u"/Orders/Order/Id");
    sourceField(source, 11, u"Code", u"/Orders/Order/Code");
    TXMLSourceRepTable bridge(&host);
    bridge.setRepTable(source);
    TXMLRepositAdapter adapter;
    ASSERT_EQ(bridge.copyFromRepTable(&adapter), 1);
    ASSERT_EQ(bridge.copyToRepTable(3), 1);

    std::unique_ptr<TRepDBD> dbd(source->getDBD());  // the definition owns the source now
    ASSERT_NE(dbd, nullptr);
    EXPECT_EQ(dbd->getName(), u"XML_File");
    EXPECT_EQ(dbd->getKind(), 1u);
    EXPECT_EQ(dbd->getDbType(), 12u);
    EXPECT_EQ(dbd->getSource(), source);
    EXPECT_EQ(dbd->isNew(), 1);
    // The physical name becomes the default file name data.xml, and the source's own name
    // ORDERS_IN is kept in the fourth spare text.
    EXPECT_EQ(source->m_physicalName, u"data.xml");
    EXPECT_EQ(source->m_spareText3, u"data.xml");
    EXPECT_EQ(source->m_spareText4, u"ORDERS_IN");
    // Sources are given file type 1, while the write-back of a target gives 2.
    EXPECT_EQ(source->getFlatFileObject()->getFileType(), 1u);
    // The unsigned literal selects the lookup by field id; other tests pass a string to look up by
    // name.
    auto* code = dynamic_cast<TSourceField*>(source->getField(11u));
    ASSERT_NE(code, nullptr);
    // The schema type name sits in attribute 21 of a source field, the counterpart of attribute 4
    // of a target field.
    EXPECT_EQ(code->getFieldAttr(21)->m_textValue, u"simpleType(Code)");
    EXPECT_EQ(code->m_precision, 12);
}

TEST_F(XMLSourceTableTest, ConvertingASourceGivesTheTargetItsGroupsFieldsAndSchemas) {
    TRepSource* source = newSource();
    std::unique_ptr<TRepDBD> dbd(new TRepDBD);
    dbd->changeReposit(&host);
    dbd->setSource(source);
    sourceField(source, 10, u"Id", u"/Orders/Order/Id")->setPrimaryKey(1);
    sourceField(source, 11, u"Total", u"/Orders/Order/Total");
    // The target starts without name, groups, fields or XML information, so whatever the checks
    // below find was put there by the conversion.
    auto target = std::make_unique<TRepTarget>();
    target->changeReposit(&host);
    target->m_objectId = 41;
    host.useSequences(700);

    TXMLTargetConvertRepTable convert(&host);
    convert.setRepTable(target.get());
    ASSERT_EQ(convert.convertSource(source), 1);
    // The converter holds no adapter once the conversion is done, so nothing may rely on getting
    // one from it afterwards.
    EXPECT_EQ(convert.getAdapter(), nullptr);
    EXPECT_EQ(target->getName(), u"ORDERS_IN");
    EXPECT_EQ(target->getDbType(), 12u);
    ASSERT_NE(target->getXMLInfo(), nullptr);
    EXPECT_EQ(kinds(target->getXMLInfo()), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(target->getGroups()->entries(), 1u);
    EXPECT_EQ((*target->getGroups())[0]->getName(), u"Order");
    EXPECT_EQ(chainNames(*target, false), (std::vector<QvUString>{u"Id", u"Total"}));
    auto* id = dynamic_cast<TTargetField*>(target->getFirstField());
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->isPrimaryKey(), 1);
    // The path was stored in attribute 6 of the source field and has to arrive in attribute 1 of
    // the target field.
    EXPECT_EQ(id->getFieldAttr(1)->m_textValue, u"/Orders/Order/Id");
}

}  // namespace
}  // namespace xmltabletest
