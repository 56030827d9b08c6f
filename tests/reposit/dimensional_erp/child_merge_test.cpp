// The merge of an owned child list that every replace of the dimensional family runs: what it
// keeps, makes and hands back, and how much comparing it costs on long lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reposit/dimensional_erp/dimclassids.h"

namespace {

// A child equal to another of the same id, counting the compares the merge asks of it.
struct Child {
    Child(uint32_t childId, long* counter) : id(childId), compares(counter) {}
    uint32_t id;
    long* compares;
    int replaced = 0;
    int replaceResult = 1;
    int operator==(const Child& other) const {
        ++*compares;
        return id == other.id ? 1 : 0;
    }
    int replaceObject(Child*, uint32_t, void*) {
        ++replaced;
        return replaceResult;
    }
};

struct Merge {
    ~Merge() {
        mine.clearAndDestroy();
        source.clearAndDestroy();
        for (Child* c : leftover) delete c;
    }
    Child* add(RWTPtrOrderedVector<Child>& list, uint32_t id) {
        auto* c = new Child(id, &compares);
        list.append(c);
        return c;
    }
    int run() {
        return dimdetail::replaceChildList(
            mine, source, [](const Child* c) { return c->id; },
            [this](Child* s) { return new Child(s->id, &compares); }, [](Child*) {},
            [this](Child* c) { leftover.push_back(c); });
    }
    std::vector<uint32_t> ids() const {
        std::vector<uint32_t> out;
        for (const Child* c : mine) out.push_back(c->id);
        return out;
    }
    long compares = 0;
    RWTPtrOrderedVector<Child> mine;
    RWTPtrOrderedVector<Child> source;
    std::vector<Child*> leftover;
};

TEST(ChildListMerge, KeepsEqualChildrenInSourceOrderMakesNewOnesAndHandsBackTheRest) {
    Merge m;
    m.add(m.mine, 1);
    Child* two = m.add(m.mine, 2);
    Child* three = m.add(m.mine, 3);
    Child* firstFive = m.add(m.mine, 5);
    Child* secondFive = m.add(m.mine, 5);
    for (uint32_t id : {3u, 5u, 4u, 2u, 5u}) m.add(m.source, id);
    EXPECT_EQ(m.run(), 1);
    EXPECT_EQ(m.ids(), (std::vector<uint32_t>{3, 5, 4, 2, 5}));
    EXPECT_EQ(m.mine[0], three);
    // Equal children are kept in their old order.
    EXPECT_EQ(m.mine[1], firstFive);
    EXPECT_EQ(m.mine[3], two);
    EXPECT_EQ(m.mine[4], secondFive);
    EXPECT_NE(m.mine[2], m.source[2]);
    for (const Child* kept : {three, firstFive, two, secondFive}) EXPECT_EQ(kept->replaced, 1);
    ASSERT_EQ(m.leftover.size(), 1u);
    EXPECT_EQ(m.leftover[0]->id, 1u);
}

TEST(ChildListMerge, AKeptChildThatCannotBeReplacedFailsTheMergeButStaysListed) {
    Merge m;
    m.add(m.mine, 1)->replaceResult = 0;
    m.add(m.mine, 2);
    m.add(m.source, 2);
    m.add(m.source, 1);
    EXPECT_EQ(m.run(), 0);
    EXPECT_EQ(m.ids(), (std::vector<uint32_t>{2, 1}));
    EXPECT_TRUE(m.leftover.empty());
}

TEST(ChildListMerge, ALongListIsMergedWithAboutOneCompareForEachChild) {
    constexpr uint32_t kChildren = 4000;
    Merge m;
    for (uint32_t id = 1; id <= kChildren; ++id) m.add(m.mine, id);
    // The source holds the children backwards, and as many new ones besides.
    for (uint32_t id = kChildren; id >= 1; --id) {
        m.add(m.source, id);
        m.add(m.source, id + kChildren);
    }
    EXPECT_EQ(m.run(), 1);
    EXPECT_EQ(m.mine.entries(), 2u * kChildren);
    EXPECT_TRUE(m.leftover.empty());
    // A search of the old list for each source child would make millions.
    EXPECT_LE(m.compares, 2L * kChildren);
}

}  // namespace
