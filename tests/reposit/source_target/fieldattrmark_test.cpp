// A field's typed attribute values and a group's name are their table's change: the checked
// setters mark the table modified, so that its save writes them.

#include <gtest/gtest.h>

#include <functional>

#include "reposit/source_target/tgroup.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/source_target/tables_host.h"

namespace fieldattrmark_test {

TEST(TableMark, FieldAttributeAndGroupSettersMarkTheirTable) {
    RefAssertScope asserts;
    TRefRepository host;
    TestTable table;
    table.changeReposit(&host);
    table.setDisplayErrors(0);
    table.m_objectType = 2;
    TestField* field = table.addField(u"F");
    field->addAttr(7, TTableFieldAttr::VALUE_INT);
    field->addAttr(9, TTableFieldAttr::VALUE_TEXT);
    auto* group = new TTableGroup;  // the table's
    group->setId(1);
    group->setName(u"G1");
    ASSERT_EQ(table.addGroup(group), 1);
    ASSERT_EQ(group->getTable(), &table);

    struct Row {
        const char* setter;
        std::function<int()> set;
    };
    const Row rows[] = {
        {"TTableField::iSetAttributeInt", [&] { return field->iSetAttributeInt(7, 42); }},
        {"TTableField::iSetAttributeString", [&] { return field->iSetAttributeString(9, u"hello"); }},
        {"TTableGroup::iSetName", [&] { return group->iSetName(u"G2"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setter);
        table.setModified(0);
        ASSERT_EQ(row.set(), 0) << table.getError().toUtf8();
        EXPECT_NE(table.isModified(), 0);
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

}  // namespace fieldattrmark_test
