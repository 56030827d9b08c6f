// The block sequence against a plain vector under insertions that split blocks at the front, the
// back, one spot and random spots, with entries skipped in runs: every read, every next entry not
// skipped and the whole walk agree after each step that splits a block.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reposit/primitives/tblockseq.h"

namespace {

struct Item {
    int value = 0;
    bool skipped = false;
};

// The first position from pos on of an entry not skipped, the plain way.
size_t plainNextUnskipped(const std::vector<Item>& items, size_t pos) {
    while (pos < items.size() && items[pos].skipped) ++pos;
    return pos;
}

void expectSame(const TBlockSequence<Item>& sequence, const std::vector<Item>& items) {
    ASSERT_EQ(sequence.entries(), items.size());
    std::vector<int> walked;
    sequence.forEach([&walked](const Item& item) { walked.push_back(item.value); });
    std::vector<int> expected;
    for (const Item& item : items) expected.push_back(item.value);
    ASSERT_EQ(walked, expected);
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(sequence[i].value, items[i].value) << "at " << i;
        ASSERT_EQ(sequence.nextUnskipped(i), plainNextUnskipped(items, i)) << "from " << i;
    }
    EXPECT_EQ(sequence.nextUnskipped(items.size()), items.size());
}

enum class Where { front, back, middle, oneSpot, random };

struct Case {
    const char* name;
    Where where;
    unsigned skipPercent;
    size_t runLength;  // entries inserted alike (skipped or not) in a row
};

}  // namespace

TEST(BlockSequence, AgreesWithAVectorWhereverEntriesGo) {
    const Case cases[] = {
        {"appended", Where::back, 30, 1},        {"at the front", Where::front, 30, 1},
        {"in the middle", Where::middle, 50, 7}, {"at one spot", Where::oneSpot, 10, 1},
        {"at random", Where::random, 40, 1},     {"all skipped", Where::random, 100, 1},
        {"none skipped", Where::random, 0, 1},   {"long skipped runs", Where::random, 70, 300},
    };
    constexpr size_t kEntries = 3000;  // a score of blocks, so splits reach every level of the tree
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        TBlockSequence<Item> sequence;
        std::vector<Item> items;
        bool skipped = false;
        size_t blocks = 0;
        for (size_t n = 0; n < kEntries; ++n) {
            if (n % c.runLength == 0) skipped = random() % 100 < c.skipPercent;
            size_t pos = 0;
            switch (c.where) {
                case Where::front:
                    pos = 0;
                    break;
                case Where::back:
                    pos = items.size();
                    break;
                case Where::middle:
                    pos = items.size() / 2;
                    break;
                case Where::oneSpot:
                    pos = std::min<size_t>(items.size(), 200);
                    break;
                case Where::random:
                    pos = random() % (items.size() + 1);
                    break;
            }
            const Item item{static_cast<int>(n), skipped};
            // A read just before the insertion leaves its block remembered: the reads after must
            // not answer from what it remembered.
            if (pos < items.size()) ASSERT_EQ(sequence[pos].value, items[pos].value);
            sequence.insertAt(pos, item);
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), item);
            ASSERT_EQ(sequence[pos].value, item.value);
            if (pos + 1 < items.size()) ASSERT_EQ(sequence[pos + 1].value, items[pos + 1].value);
            if (pos > 0) ASSERT_EQ(sequence[pos - 1].value, items[pos - 1].value);
            if (sequence.blocks() != blocks) {  // a block split: check everything
                blocks = sequence.blocks();
                expectSame(sequence, items);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
        expectSame(sequence, items);
        EXPECT_GT(sequence.blocks(), 10u);
    }
}

TEST(BlockSequence, ThePositionPastTheEndAppends) {
    TBlockSequence<Item> sequence;
    EXPECT_EQ(sequence.entries(), 0u);
    EXPECT_EQ(sequence.nextUnskipped(0), 0u);
    sequence.insertAt(0, {1, true});
    sequence.insertAt(5, {2, false});  // past the end: appended
    ASSERT_EQ(sequence.entries(), 2u);
    EXPECT_EQ(sequence[1].value, 2);
    EXPECT_EQ(sequence.nextUnskipped(0), 1u);
}

TEST(BlockSequence, TheTreeOfBlocksStaysShallowUnderInsertionsAtOneEnd) {
    // Insertion at the front makes each new block the first: a tree that did not rebalance would
    // grow a path as long as the blocks.
    TBlockSequence<Item> sequence;
    for (int i = 0; i < 200000; ++i) sequence.insertAt(0, {i, false});
    ASSERT_GT(sequence.blocks(), 1000u);
    EXPECT_LT(sequence.height(), 60u);
    EXPECT_EQ(sequence[0].value, 199999);
    EXPECT_EQ(sequence[199999].value, 0);
}
