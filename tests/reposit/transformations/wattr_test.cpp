// Attribute-name tables: numbering from 1, shared and repeated names, and agreement with the
// attribute catalogue's rows.

#include "reposit/transformations/wattr.h"

#include <gtest/gtest.h>

#include <string>

#include "reposit/object/attrcatalog.h"
#include "tests/host/refassert.h"

namespace {

// Ties an object type number to one class's static name lookup and list size, so that a test can
// pick the table by a number it only learns at run time.
struct KindTable {
    uint32_t objectType;
    const char* (*getName)(uint32_t);
    uint32_t size;
};

// Types 8 and 50 share one list, so a class may stand in several rows. An object type may stand in
// one row only: tableOf returns the first match and would not reach a second.
const KindTable kTables[] = {
    {7, &TSequenceDefines::getName, TSequenceDefines::size()},
    {11, &TLookupDefines::getName, TLookupDefines::size()},
    {10, &TFilterDefines::getName, TFilterDefines::size()},
    {3, &TDSQDefines::getName, TDSQDefines::size()},
    {4, &TUpdateStrategyDefines::getName, TUpdateStrategyDefines::size()},
    {9, &TGroupByDefines::getName, TGroupByDefines::size()},
    {6, &TSPDefines::getName, TSPDefines::size()},
    {8, &TEPDefines::getName, TEPDefines::size()},
    {50, &TEPDefines::getName, TEPDefines::size()},
    {18, &TSessionDefines::getName, TSessionDefines::size()},
    {14, &TNormalDefines::getName, TNormalDefines::size()},
    {26, &TRankDefines::getName, TRankDefines::size()},
    {5, &TExprDefines::getName, TExprDefines::size()},
    {12, &TJoinerDefines::getName, TJoinerDefines::size()},
    {2, &TTargetDefines::getName, TTargetDefines::size()},
    {36, &TFTPDefines::getName, TFTPDefines::size()},
    {37, &TOraExtLoaderDefines::getName, TOraExtLoaderDefines::size()},
    {39, &TSybExtLoaderDefines::getName, TSybExtLoaderDefines::size()},
    {53, &TTeraDataExtLoaderDefines::getName, TTeraDataExtLoaderDefines::size()},
    {54, &TSybIQ12ExtLoaderDefines::getName, TSybIQ12ExtLoaderDefines::size()},
    {1, &TSourceDefines::getName, TSourceDefines::size()},
    {45, &TERPDSQDefines::getName, TERPDSQDefines::size()},
    {44, &TMappletDefines::getName, TMappletDefines::size()},
    {15, &TRouterDefines::getName, TRouterDefines::size()},
    {55, &TXMLDSQDefines::getName, TXMLDSQDefines::size()},
    {56, &TMQDSQDefines::getName, TMQDSQDefines::size()},
    {57, &TMQCNXDefines::getName, TMQCNXDefines::size()},
    {80, &TSortDefines::getName, TSortDefines::size()},
    {84, &TSDKDSQDefines::getName, TSDKDSQDefines::size()},
    {92, &TTransControlDefines::getName, TTransControlDefines::size()},
    {97, &TMGEPDefines::getName, TMGEPDefines::size()},
};

// Null means that the type has no table here. The catalogue test takes that as a row to skip, not
// as a failure.
const KindTable* tableOf(uint32_t objectType) {
    for (const KindTable& t : kTables)
        if (t.objectType == objectType) return &t;
    return nullptr;
}

TEST(AttrNames, NumbersCountFromOneToTheListSize) {
    EXPECT_STREQ(TUpdateStrategyDefines::getName(1), "Update Strategy Expression");
    EXPECT_STREQ(TUpdateStrategyDefines::getName(3), "Tracing Level");
    EXPECT_STREQ(TMGEPDefines::getName(12), "Output Is Repeatable");
    EXPECT_STREQ(TSourceDefines::getName(28), "Owner Name");
    // Numbers 3, 4 and 17 all give the same text, so within a kind a name does not identify its
    // number. The two checks below show the same for other repeated names.
    for (uint32_t n : {3u, 4u, 17u}) EXPECT_STREQ(TERPDSQDefines::getName(n), "Join Override") << n;
    EXPECT_STREQ(TERPDSQDefines::getName(5), TERPDSQDefines::getName(16));
    EXPECT_STREQ(TSourceDefines::getName(4), TSourceDefines::getName(13));
    EXPECT_STREQ(TLookupDefines::getName(6), TSPDefines::getName(2));  // "Connection Information"
}

TEST(AttrNames, NumbersOutsideTheListAreReportedAndGiveEmptyText) {
    // The scope must be open before the three bad calls. Its count is compared with exactly three,
    // one assert for each call.
    RefAssertScope asserts;
    // Zero lies just below the first number, and size() + 1, here 23 for a list of 22, just past
    // the last. Both ends are tried because numbering starts at 1.
    EXPECT_STREQ(TERPDSQDefines::getName(0), "");
    EXPECT_STREQ(TERPDSQDefines::getName(TERPDSQDefines::size() + 1), "");
    EXPECT_STREQ(TExprDefines::getName(2), "");
    EXPECT_EQ(asserts.count(), 3u);
}

TEST(AttrNames, ListSizesAreTheKindsOwn) {
    EXPECT_EQ(TLookupDefines::size(), 26u);
    EXPECT_EQ(TJoinerDefines::size(), 15u);
    EXPECT_EQ(TERPDSQDefines::size(), 22u);
    EXPECT_EQ(TSourceDefines::size(), 28u);
    // The array itself has 12 elements while 12 is also a valid number, which leaves no room for
    // an unused slot at index 0.
    EXPECT_EQ(std::size(TMGEPDefines::s_attrNames), 12u);
}

// Every catalogue row names the entry of its kind's table at the row's index.
TEST(AttrNames, EveryCatalogueRowTakesItsNameFromItsKindsTable) {
    int checked = 0;
    // The catalogue has no stored length; a row with object type 0 ends it.
    for (const RepositObjectAttributeTypes* row = g_attributeTypes; row->objectType != 0; ++row) {
        const KindTable* table = tableOf(row->objectType);
        if (table == nullptr) continue;
        SCOPED_TRACE(testing::Message() << "type " << row->objectType << " index " << row->attrId);
        // These two are ASSERTs because a number out of range would make the lookup below raise an
        // assert and return empty text, which would hide the real cause.
        ASSERT_GE(row->attrId, 1u);
        ASSERT_LE(row->attrId, table->size);
        EXPECT_STREQ(row->attrName, table->getName(row->attrId));
        ++checked;
    }
    // Rows without a table are skipped, so without this check the test would also pass if no row
    // matched a table at all.
    EXPECT_GT(checked, 0);
}

}  // namespace
