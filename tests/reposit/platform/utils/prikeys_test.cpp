// The primary-key records: lists kept in id order and searched by halving.

#include "reposit/platform/utils/prikeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PriKeys, RecordsAreFoundByTableIdWhateverTheInsertionOrder) {
    // The ids are out of order on purpose: halving works only if each insert puts its record in
    // its sorted place.
    const std::vector<uint32_t> inserted = {40, 7, 19, 3, 88, 21, 5};
    TPriKeysList list;
    for (uint32_t id : inserted) list.insert(new TPriKeys(id, u"T", u"D:T", 0));
    for (size_t i = 1; i < list.entries(); ++i) EXPECT_LT(list[i - 1]->getTableId(), list[i]->getTableId());
    for (uint32_t id : inserted) {
        TPriKeys* found = TPriKeys::findIn(list, id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->getTableId(), id);
        EXPECT_EQ(list[TPriKeys::indexIn(list, id)], found) << id;
    }
    // Below the first, between two, above the last.
    for (uint32_t id : {1u, 6u, 20u, 89u}) {
        // The absent ids reach each way a search can end: 1 lies below 3, 6 between 5 and 7, 20
        // between 19 and 21, and 89 above 88.
        EXPECT_EQ(TPriKeys::findIn(list, id), nullptr) << id;
        EXPECT_EQ(TPriKeys::indexIn(list, id), RW_NPOS) << id;
    }
    EXPECT_EQ(TPriKeys::findIn(TPriKeysList(), 7), nullptr);
    // The list holds plain pointers to records made with new, so they are destroyed along with
    // emptying it.
    list.clearAndDestroy();
}

TEST(PriKeys, FieldEntriesAreKeptByFieldIdAndRemovedOnce) {
    TPriKeys record(7, u"Orders", u"Db1:Orders", 5);
    for (uint32_t id : {30u, 10u, 20u}) record.insertField(new TPriFldKeys(id, 1, u"F", &record));
    ASSERT_EQ(record.getFields().entries(), 3u);
    EXPECT_EQ(record.getFields()[0]->getFieldId(), 10u);
    EXPECT_EQ(record.getFields()[2]->getFieldId(), 30u);
    ASSERT_NE(record.findField(20), nullptr);
    EXPECT_EQ(record.findField(20)->getOwner(), &record);
    EXPECT_EQ(record.findField(25), nullptr);
    EXPECT_EQ(record.removeField(20), 1);
    // Removing an id that is already gone is no error; it returns 0 and leaves the other entries
    // alone.
    EXPECT_EQ(record.removeField(20), 0);
    EXPECT_EQ(record.findField(20), nullptr);
    // Searching again after the removal shows that the remaining entries are still in an order
    // that halving can use.
    EXPECT_NE(record.findField(30), nullptr);
    EXPECT_EQ(record.getFields().entries(), 2u);
}

}  // namespace
