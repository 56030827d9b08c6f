// The graph's node table: table order (bucket by bucket, each bucket in insertion order) through
// removals, the closing of gaps and rehashing; look-ups and removals after those.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reposit/primitives/tdepgrph.h"

namespace {

struct Item {
    uint32_t hash;
};

// Items 0..n-1, item i hashed to i * 7 (so that buckets mix items inserted far apart).
struct TableFixture {
    explicit TableFixture(uint32_t n) : items(n) {
        for (uint32_t i = 0; i < n; ++i) items[i].hash = i * 7;
    }
    // What table order should be for the items still held, over that many buckets.
    std::vector<Item*> expectedOrder(uint32_t buckets) {
        std::vector<Item*> order;
        for (uint32_t b = 0; b < buckets; ++b)
            for (uint32_t i = 0; i < items.size(); ++i)
                if (held[i] && items[i].hash % buckets == b) order.push_back(&items[i]);
        return order;
    }
    static std::vector<Item*> walk(const TDepHashTable<Item>& table) {
        std::vector<Item*> order;
        table.forEach([&order](Item* item) { order.push_back(item); });
        return order;
    }
    Item* find(const TDepHashTable<Item>& table, uint32_t i, bool hashed) {
        auto same = [this, i](const Item* item) { return item == &items[i]; };
        return hashed ? table.findHashed(items[i].hash, same) : table.find(items[i].hash, same);
    }
    std::vector<Item> items;
    std::vector<bool> held;
};

TEST(DepHashTableTest, OrderAndLookUpsHoldThroughRemovalsGapsAndRehashing) {
    TableFixture f(300);
    TDepHashTable<Item> table(5);
    for (Item& item : f.items) table.insert(&item, item.hash);
    f.held.assign(300, true);
    EXPECT_EQ(TableFixture::walk(table), f.expectedOrder(5));

    // Two items of every three taken out: the gaps come to outnumber the entries, so they are
    // closed while removals go on.
    for (uint32_t i = 0; i < 300; ++i) {
        if (i % 3 == 1) continue;
        ASSERT_TRUE(table.remove(&f.items[i], f.items[i].hash)) << i;
        f.held[i] = false;
        EXPECT_FALSE(table.remove(&f.items[i], f.items[i].hash)) << i;
    }
    EXPECT_EQ(table.entries(), 100u);
    EXPECT_EQ(TableFixture::walk(table), f.expectedOrder(5));
    for (uint32_t i = 0; i < 300; ++i) {
        Item* want = f.held[i] ? &f.items[i] : nullptr;
        EXPECT_EQ(f.find(table, i, false), want) << i;
        EXPECT_EQ(f.find(table, i, true), want) << i;
    }

    table.rehash(13);
    EXPECT_EQ(table.buckets(), 13u);
    EXPECT_EQ(TableFixture::walk(table), f.expectedOrder(13));
    // Entered after the rehash, an item goes to the end of its bucket.
    ASSERT_TRUE(table.remove(&f.items[1], f.items[1].hash));
    table.insert(&f.items[1], f.items[1].hash);
    std::vector<Item*> order = TableFixture::walk(table);
    std::vector<Item*> bucketOfFirst;
    for (Item* item : order)
        if (item->hash % 13 == f.items[1].hash % 13) bucketOfFirst.push_back(item);
    ASSERT_FALSE(bucketOfFirst.empty());
    EXPECT_EQ(bucketOfFirst.back(), &f.items[1]);

    // A slot found by address is the table's own: what is written there is found after.
    Item stand{f.items[4].hash};
    Item** slot = table.slotOf(&f.items[4], f.items[4].hash);
    ASSERT_NE(slot, nullptr);
    *slot = &stand;
    EXPECT_EQ(table.find(stand.hash, [&stand](const Item* item) { return item == &stand; }), &stand);
    EXPECT_EQ(table.slotOf(&f.items[4], f.items[4].hash), nullptr);
}

TEST(DepHashTableTest, FindHashedSkipsEntriesOfAnotherHashInTheSameBucket) {
    Item a{3}, b{8};  // one bucket of five
    TDepHashTable<Item> table(5);
    table.insert(&a, a.hash);
    table.insert(&b, b.hash);
    auto any = [](const Item*) { return true; };
    EXPECT_EQ(table.find(8, any), &a);  // the bucket's first entry that the predicate accepts
    EXPECT_EQ(table.findHashed(8, any), &b);
    EXPECT_EQ(table.findHashed(13, any), nullptr);
}

TEST(DepHashTableTest, RemovalWithoutAHashAndClearing) {
    TableFixture f(40);
    TDepHashTable<Item> table(3);
    for (Item& item : f.items) table.insert(&item, item.hash);
    // Stored under a hash the caller no longer knows: only the search of every bucket finds it.
    EXPECT_FALSE(table.remove(&f.items[10], f.items[10].hash + 1));
    EXPECT_TRUE(table.removeAnywhere(&f.items[10]));
    EXPECT_FALSE(table.removeAnywhere(&f.items[10]));
    f.held.assign(40, true);
    f.held[10] = false;
    EXPECT_EQ(TableFixture::walk(table), f.expectedOrder(3));

    table.clear();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.buckets(), 3u);
    EXPECT_TRUE(TableFixture::walk(table).empty());
    EXPECT_EQ(f.find(table, 0, false), nullptr);
    table.insert(&f.items[0], f.items[0].hash);
    EXPECT_EQ(f.find(table, 0, true), &f.items[0]);
    EXPECT_EQ(table.entries(), 1u);
}

}  // namespace
