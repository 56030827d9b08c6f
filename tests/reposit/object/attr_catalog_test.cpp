// The exported catalogues: object types, attributes, allowed values and categories.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

#include "tests/reposit/object/attr_testutil.h"
#include "reposit/object/tattrcat.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

// Counts the rows in front of the terminator. The table must hold a row that isEnd accepts,
// because nothing else stops the loop.
template <class Row, class Pred>
size_t countRows(const Row* rows, Pred isEnd) {
    size_t n = 0;
    while (!isEnd(rows[n])) ++n;
    // The count is also the index of the terminator, which the tests use to look at that row's
    // other columns.
    return n;
}

TEST(AttrCatalog, TablesHoldTheirRowsAndTerminators) {
    const size_t types =
        countRows(g_objectTypes, [](const RepositObjectTypes& r) { return r.objectTypeId == 0; });
    EXPECT_EQ(types, 91u);
    // The terminator is not an all-zero row: it still carries a version, so only the type number 0
    // marks the end.
    EXPECT_EQ(g_objectTypes[types].sinceVersion, 55u);
    EXPECT_EQ(g_objectTypes[types].displayName, nullptr);

    const size_t attrs =
        countRows(g_attributeTypes, [](const RepositObjectAttributeTypes& r) { return r.objectType == 0; });
    // The release's 248 rows, and those of the small task kinds (types 58 to 67).
    size_t taskRows = 0;
    // The small task kinds are counted apart, so a row added to or lost from either part shows up
    // in its own number. Together they make 248 + 13 = 261 rows.
    for (size_t i = 0; i < attrs; ++i)
        if (g_attributeTypes[i].objectType >= 58 && g_attributeTypes[i].objectType <= 67) ++taskRows;
    EXPECT_EQ(attrs - taskRows, 248u);
    EXPECT_EQ(taskRows, 13u);
    EXPECT_EQ(g_attributeTypes[attrs].sinceVersion, 55u);
    EXPECT_EQ(g_attributeTypes[attrs].attrName, nullptr);

    const size_t values = countRows(TRepObjectAttr::s_attributeValues,
                                    [](const TAttributeValues& r) { return r.objectType == 0; });
    EXPECT_EQ(values, 179u);

    EXPECT_STREQ(g_categories[0].categoryName, "Memory");
    EXPECT_EQ(g_categories[1].descriptionMsgId, 22274u);
    // This table ends with a null name, not with a number, after two categories.
    EXPECT_EQ(g_categories[2].categoryName, nullptr);
}

TEST(AttrCatalog, ObjectTypeRowsKeepReleaseOrderAndColumns) {
    // Not sorted by number: 54 comes before 53, and 97 before 93.
    EXPECT_EQ(g_objectTypes[0].objectTypeId, 1u);
    EXPECT_EQ(g_objectTypes[34].objectTypeId, 54u);
    EXPECT_EQ(g_objectTypes[35].objectTypeId, 53u);
    std::set<uint32_t> seen;
    for (const RepositObjectTypes* r = g_objectTypes; r->objectTypeId != 0; ++r) {
        // The two columns carry the same number in every row, so a new row must fill in both.
        EXPECT_EQ(r->objectType, r->objectTypeId);
        // The insert answers false for a number already in the set, which is how a duplicate type
        // is found.
        EXPECT_TRUE(seen.insert(r->objectTypeId).second) << r->objectTypeId;
        EXPECT_LT(r->objectTypeId, TRepObjectType::kTypeSlots);
    }
    // The first attribute id of a type need not be 1: type 18 starts at 2, and type 13 has 0.
    const RepositObjectTypes& obsolete = typeRow(18);
    EXPECT_STREQ(obsolete.displayName, "Session Obsolete");
    EXPECT_EQ(obsolete.firstAttrId, 2u);
    EXPECT_EQ(typeRow(103).sinceVersion, 161u);
    EXPECT_EQ(typeRow(13).firstAttrId, 0u);
}

TEST(AttrCatalog, AttributeRowsAreConsistentChains) {
    // Every non-zero sibling id names a row of the same type, ids are unique per type, and no row
    // has a child.
    std::set<std::pair<uint32_t, uint32_t>> keys;
    // All keys are collected before any sibling is checked, because a sibling id may name a row
    // that comes later in the table.
    for (const RepositObjectAttributeTypes* r = g_attributeTypes; r->objectType != 0; ++r) {
        EXPECT_TRUE(keys.insert({r->objectType, r->attrId}).second) << r->objectType << "/" << r->attrId;
        EXPECT_EQ(r->childId, 0u);
        // Columns without a text hold an empty string, not null, so a new row must not leave these
        // two null.
        EXPECT_NE(r->defaultValue, nullptr);
        EXPECT_NE(r->varPrefix, nullptr);
    }
    for (const RepositObjectAttributeTypes* r = g_attributeTypes; r->objectType != 0; ++r)
        if (r->siblingId != 0) {
            EXPECT_TRUE(keys.count({r->objectType, r->siblingId})) << r->attrName;
        }
}

TEST(AttrCatalog, SpotRowsMatchTheRelease) {
    // Both rows are searched for by type and id, so the test does not depend on their position. If
    // one is missing, its pointer stays null and the assertion stops the test before it is read.
    const RepositObjectAttributeTypes* oldValue = nullptr;
    const RepositObjectAttributeTypes* cacheDir = nullptr;
    for (const RepositObjectAttributeTypes* r = g_attributeTypes; r->objectType != 0; ++r) {
        if (r->objectType == 11 && r->attrId == 26) oldValue = r;
        if (r->objectType == 9 && r->attrId == 1) cacheDir = r;
    }
    ASSERT_NE(oldValue, nullptr);
    EXPECT_STREQ(oldValue->attrName, "Output Old Value On Update");
    EXPECT_EQ(oldValue->sinceVersion, 162u);
    // Attribute 26 is followed by 16, so a chain does not run in ascending order of ids.
    EXPECT_EQ(oldValue->siblingId, 16u);
    ASSERT_NE(cacheDir, nullptr);
    EXPECT_STREQ(cacheDir->varPrefix, "$QVCacheDir");
    EXPECT_EQ(cacheDir->bitFlags, 4u);
    EXPECT_EQ(cacheDir->scope, 23u);
    EXPECT_EQ(cacheDir->categoryId, 2u);
}

TEST(AttrCatalog, ValueStringLooksUpTypeIdAndValue) {
    // Type and attribute id are all the node needs here; the texts come from the shared value
    // table and not from a value stored in the node.
    TRepObjectAttr node;
    node.setObjectType(8);
    node.setAttrId(1);
    EXPECT_EQ(node.getValueString(2), QvUString(u"Vexmoriant"));
    EXPECT_EQ(node.getValueString(1), QvUString(u"COM"));
    // A value that has no row for this type and attribute answers an empty string.
    EXPECT_EQ(node.getValueString(9), QvUString());
    node.setObjectType(6);
    node.setAttrId(4);
    EXPECT_EQ(node.getValueString(1), QvUString(u"Target Pre Load "));  // trailing blank kept
}

TEST(AttrCatalog, AllowedValuesInTableOrder) {
    struct Case {
        uint32_t type, id;
        size_t count;
        int32_t firstValue;
        const char16_t* firstText;
    };
    // The last row is a pair without any allowed values. Its list must come back empty, and the
    // loop then moves on before out[0] would be read.
    const Case cases[] = {
        {18, 2, 5, 0, u"Unset"},      {7, 9, 4, 1, u"Terse"},         {1, 1, 3, 0, u"Select All"},
        {50, 1, 1, 2, u"Vexmoriant"}, {12, 12, 2, 1, u"Nested-Loop"}, {5, 2, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        TRepObjectAttr node;
        node.setObjectType(static_cast<int32_t>(c.type));
        node.setAttrId(c.id);
        RWTValOrderedVector<const TAttributeValues*> out;
        node.getAllowedValues(out);
        ASSERT_EQ(out.entries(), c.count) << c.type << "/" << c.id;
        if (c.count == 0) continue;
        EXPECT_EQ(out[0]->value, c.firstValue);
        EXPECT_EQ(QvUString(out[0]->displayText), QvUString(c.firstText));
    }
    // "Select Single" (2) comes before "Select Distinct" (1).
    TRepObjectAttr select;
    select.setObjectType(1);
    select.setAttrId(1);
    RWTValOrderedVector<const TAttributeValues*> out;
    select.getAllowedValues(out);
    // Values come in table order and are not sorted, so this list runs 0, 2, 1; code that shows
    // them must not use the place in the list as the value.
    EXPECT_EQ(out[1]->value, 2);
    EXPECT_EQ(out[2]->value, 1);
}

TEST(AttrCatalog, PluginListRestrictsAllowedValues) {
    TRepObjectAttr node;
    // The pair 7/9 has four allowed values of its own, starting at 1, as the test above shows.
    node.setObjectType(7);
    node.setAttrId(9);
    node.addMultiValue(new TRepMultivaluedAttr(u"zero", 0));
    node.addMultiValue(new TRepMultivaluedAttr(u"one", 0));  // numbered 1 by its place
    RWTValOrderedVector<const TAttributeValues*> out;
    node.getAllowedValues(out);
    // The result is what the table and the node's list have in common. "zero" is numbered 0 and
    // matches no row, "one" matches value 1, and the table's other three values are not in the
    // list.
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(out[0]->value, 1);
}

// ---- categories ----

TEST(AttrCategory, EqualityAndOrderByNumberOnly) {
    TRepAttrCategory a(1, u"Memory", u"x");
    TRepAttrCategory b(1, u"Other", u"y");
    TRepAttrCategory c(2, u"Files", u"z");
    // Name and description differ between a and b, yet they are equal because both carry number 1.
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a < c, 1);
    EXPECT_EQ(c < a, 0);
    TRepMultivaluedAttr entry;
    // The reference to the base type makes the comparison take an object of another class. Such an
    // object is neither equal nor greater.
    const TRepositObject& other = entry;
    EXPECT_EQ(a == other, 0);
    EXPECT_EQ(a < other, 0);
}

TEST(AttrCategory, ArchiveRoundTripKeepsAllFields) {
    TRepAttrCategory cat(2, u"Files and Directories", u"where files go");
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&cat), 0);
    // The reader is given the buffer of out, so out has to stay alive while the object is read.
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> back(in.readRootObject());
    // The cast gives null both when nothing was read and when another class came back, so a single
    // check covers both. The object still belongs to back.
    auto* read = dynamic_cast<TRepAttrCategory*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getId(), 2u);
    EXPECT_EQ(read->getName(), QvUString(u"Files and Directories"));
    EXPECT_EQ(read->getDescription(), QvUString(u"where files go"));
}

}  // namespace
