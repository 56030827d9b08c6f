// Partitions, key ranges and hash keys: their archive blocks (and hostile bytes), identity,
// copies that keep owned parts apart, key-range order and deletion, and partition-type names.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/twdgpart.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::Bytes;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// The repository object's block comes before a partition's and a key range's; a hash key
// carries only the object part, which writes no block.
constexpr int kOwnBlock = 1;

// Every range gets the same values and source instance, so two ranges differ only by the name,
// index and group passed in. The result is a bare heap pointer: the caller must give it to a
// partition, a key range list or a unique_ptr.
TPartitionKeyRange* range(const char16_t* name, uint32_t index, uint32_t group = 0) {
    auto* r = new TPartitionKeyRange(name, group);
    r->m_startRange = u"1";
    r->m_endRange = u"9";
    r->m_srcInstanceId = 4;
    r->m_keyIndex = index;
    return r;
}

// Builds a tree of a single node. The partition that receives it through setAttributeRoot owns it
// from then on.
TRepObjectAttr* tree() {
    auto* node = new TRepObjectAttr;
    node->setAttrId(1);
    node->setAttrName(QvUString(u"A"));
    node->setValue(QvUString(u"0"));
    return node;
}

// Each call builds its own key range and tree, so two partitions made with the same argument are
// identical in content yet share no pointer. The identity and copy tests depend on both halves of
// that.
std::unique_ptr<TWidgetPartition> partition(bool withParts) {
    auto p = std::make_unique<TWidgetPartition>(3, u"Partition #3");
    p->setDescription(u"d");
    if (withParts) {
        p->insertKeyRange(range(u"K1", 1, 2));
        p->setAttributeRoot(tree());
    }
    return p;
}

// Each case is written, read back and written again. Equal bytes on the second write show that
// every archived field survived, without a field-by-field comparison for each class.
TEST(PartitionArchive, BlocksWriteTheirTagsInOrderAndLeaveOutWhatIsUnset) {
    struct Case {
        std::string what;
        std::function<std::unique_ptr<TObject>()> make;
        int block;
        std::vector<short> tags;
    };
    const std::vector<Case> cases = {
        {"bare partition", [] { return partition(false); }, kOwnBlock, {1, 2, 3, 4, 5}},
        {"partition with parts", [] { return partition(true); }, kOwnBlock, {1, 2, 3, 4, 5, 6}},
        {"key range without group",
         [] { return std::unique_ptr<TObject>(range(u"K", 1)); },
         kOwnBlock,
         {1, 2, 3, 4, 5}},
        {"key range with group",
         [] { return std::unique_ptr<TObject>(range(u"K", 1, 7)); },
         kOwnBlock,
         {1, 2, 3, 4, 5, 6}},
        {"hash key without group", [] { return std::make_unique<THashKey>(u"H", 5, 6, 1); }, 0, {1, 2, 3, 4}},
        {"hash key with group",
         [] {
             // The constructor has no argument for the group, so it is set afterwards. A nonzero
             // group is what adds tag 5, just as it adds tag 6 to a key range.
             auto k = std::make_unique<THashKey>(u"H", 5, 6, 1);
             k->m_groupId = 2;
             return k;
         },
         0,
         {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TObject> object = c.make();
        EXPECT_EQ(blockTags(*object, c.block), c.tags);
        const Bytes bytes = writeRoot(*object);
        // The scope opens after the first write and its count is checked before the hostile bytes
        // are read, so asserts raised by damaged input cannot fail this check.
        RefAssertScope asserts;
        std::unique_ptr<TObject> back = readRoot(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetRuntimeClass(), object->GetRuntimeClass());
        EXPECT_EQ(writeRoot(*back), bytes);
        EXPECT_EQ(asserts.count(), 0u);
        expectHostileBytesReadOrFailWithoutHarm(bytes, readRoot, writeRoot);
    }
}

TEST(PartitionArchive, ReadPartitionOwnsItsKeyRangesAndTree) {
    auto p = partition(true);
    // The source partition stays alive through the test. Its tree therefore still occupies its
    // address, and the later pointer comparison cannot be confused by reused memory.
    std::unique_ptr<TObject> back = readRoot(writeRoot(*p));
    auto* read = msgs_test::as<TWidgetPartition>(back);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getKeyRangeList().entries(), 1u);
    EXPECT_EQ(read->getKeyRangeList()[0]->m_groupId, 2u);
    EXPECT_EQ(read->getKeyRangeList()[0]->getName(), QvUString(u"K1"));
    ASSERT_NE(read->getAttributeRoot(), nullptr);
    EXPECT_NE(read->getAttributeRoot(), p->getAttributeRoot());
    EXPECT_EQ(read->getDescription(), QvUString(u"d"));
}

TEST(PartitionArchive, KeyRangesReadInAnyOrderComeBackInKeyIndexOrder) {
    // Written as another writer might: out of order, with a tie that keeps its written order.
    auto written = partition(false);
    // Appending straight to the list bypasses the ordering that insertKeyRange applies, so the
    // archive really holds K3, K1, K2a, K2b and the sorting has to happen on reading.
    for (auto [name, index] : {std::pair{u"K3", 3u}, {u"K1", 1u}, {u"K2a", 2u}, {u"K2b", 2u}})
        written->getKeyRangeList().append(range(name, index));
    auto sorted = partition(false);
    for (auto [name, index] : {std::pair{u"K1", 1u}, {u"K2a", 2u}, {u"K2b", 2u}, {u"K3", 3u}})
        sorted->insertKeyRange(range(name, index));
    RefAssertScope asserts;
    std::unique_ptr<TObject> back = readRoot(writeRoot(*written));
    auto* read = msgs_test::as<TWidgetPartition>(back);
    ASSERT_NE(read, nullptr);
    std::vector<std::string> names;
    for (const TPartitionKeyRange* r : read->getKeyRangeList()) names.push_back(r->getName().toUtf8());
    EXPECT_EQ(names, (std::vector<std::string>{"K1", "K2a", "K2b", "K3"}));
    // Identity compares ranges by position, so this also fails if the two ranges with index 2 come
    // back swapped.
    EXPECT_EQ(TWidgetPartition::arePartitionKeyRangesIdentical(read->getKeyRangeList(), sorted->getKeyRangeList()),
              1);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(PartitionIdentity, KeyRangesByPositionNamesFoldedValuesExact) {
    struct Case {
        const char16_t* name;
        const char16_t* start;
        bool extra;
        int identical;
    };
    const Case cases[] = {
        {u"K1", u"1", false, 1},  {u"k1", u"1", false, 1},  // key names fold case
        {u"K1", u"01", false, 0},                           // values do not
        {u"K2", u"1", false, 0},  {u"K1", u"1", true, 0},   // counts differ
    };
    for (const Case& c : cases) {
        auto own = partition(true);
        auto other = partition(true);
        // Both partitions start with one range K1 from 1 to 9. Each case changes only the other
        // one, so the result depends on that change alone.
        other->getKeyRangeList()[0]->m_keyName = c.name;
        other->getKeyRangeList()[0]->m_startRange = c.start;
        if (c.extra) other->insertKeyRange(range(u"K9", 2));
        // Starting at -1, a value isIdentical does not produce here, shows that the output
        // argument is really written and agrees with the return value.
        int out = -1;
        EXPECT_EQ(own->isIdentical(other.get(), out), c.identical)
            << QvUString(c.name).toUtf8() << " " << QvUString(c.start).toUtf8();
        EXPECT_EQ(out, c.identical);
    }
    auto own = partition(true);
    auto other = partition(true);
    other->getAttributeRoot()->setValue(QvUString(u"1"));
    int out = -1;
    EXPECT_EQ(own->isIdentical(other.get(), out), 0) << "attribute trees take part";

    // The third constructor argument is the instance id. isIdentical looks at the folded name
    // alone, so a matches b although all their numbers differ. The equality operator also needs
    // the same instance: 2 equals 2 in the temporary key, but b has 9.
    THashKey a(u"Key", 1, 2, 1), b(u"KEY", 9, 9, 9), c(u"Other", 1, 2, 1);
    EXPECT_EQ(a.isIdentical(&b, out), 1);
    EXPECT_EQ(a.isIdentical(&c, out), 0);
    EXPECT_TRUE(a == THashKey(u"kEy", 0, 2, 0));
    EXPECT_FALSE(a == b) << "another instance's key";
}

TEST(PartitionCopy, BitwiseCopyNeverSharesOwnedParts) {
    auto source = partition(true);
    // The target starts with its own id and a range of its own, so the single range found
    // afterwards proves that the copy replaces the old list instead of adding to it.
    TWidgetPartition target(8, u"x");
    target.insertKeyRange(range(u"Old", 1));
    target.bitwiseCopy(source.get());
    EXPECT_EQ(target.getPartitionId(), 3u);
    ASSERT_EQ(target.getKeyRangeList().entries(), 1u);
    EXPECT_NE(target.getKeyRangeList()[0], source->getKeyRangeList()[0]);
    EXPECT_EQ(target.getKeyRangeList()[0]->getName(), QvUString(u"K1"));
    EXPECT_NE(target.getAttributeRoot(), source->getAttributeRoot());
    int same = 0;
    EXPECT_EQ(target.isIdentical(source.get(), same), 1);
    // Both die here: a shared part would be freed twice under the sanitizer.
}

TEST(PartitionCopy, HashKeyCopyKeepsItsInstance) {
    THashKey source(u"S", 1, 40, 2), target(u"T", 0, 77, 0);
    // Name and key index come from the source, while the target stays attached to instance 77 and
    // does not take over 40.
    EXPECT_EQ(target.copyObject(&source, 0, nullptr), 1);
    EXPECT_EQ(target.getName(), QvUString(u"S"));
    EXPECT_EQ(target.m_keyIndex, 2u);
    EXPECT_EQ(target.m_sessWidgInstId, 77u);
    RefAssertScope asserts;
    // Copying a key onto itself is refused with 0 and raises exactly one assert.
    EXPECT_EQ(target.copyObject(&target, 0, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(PartitionKeyRanges, StayInKeyIndexOrderAndDeleteByGroup) {
    TWidgetPartition p(1, u"p");
    // The group is index % 2 + 1, so indexes 3 and 1 fall into group 2 and indexes 4 and 2 into
    // group 1.
    for (uint32_t index : {3u, 1u, 4u, 2u}) p.insertKeyRange(range(u"K", index, index % 2 + 1));
    std::vector<uint32_t> order;
    for (const TPartitionKeyRange* r : p.getKeyRangeList()) order.push_back(r->m_keyIndex);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4}));
    p.deleteKeyRanges(2);  // indexes 1 and 3
    order.clear();
    for (const TPartitionKeyRange* r : p.getKeyRangeList()) order.push_back(r->m_keyIndex);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 4}));
    // Group 0 stands for all groups here: the ranges left belong to group 1 and are still removed.
    p.deleteKeyRanges(0);
    EXPECT_TRUE(p.getKeyRangeList().isEmpty());
}

TEST(PartitionTypes, DisplayNamesComeFromTheCatalogue) {
    // The message numbers do not follow the type codes, for example 1 gives 51267 but 2 gives
    // 51263, so each pair has to be listed.
    const std::pair<uint32_t, int> names[] = {{0, 51262}, {1, 51267}, {2, 51263}, {3, 51265},
                                              {4, 51266}, {5, 51264}, {6, 51385}};
    for (const auto& [type, message] : names)
        EXPECT_EQ(TPartitionType::getDisplayName(type).toUtf8(), qvGetMsg(message).toUtf8()) << type;
    RefAssertScope asserts;
    // Type 7 lies just past the last known code. It yields an empty name and one assert.
    EXPECT_TRUE(TPartitionType::getDisplayName(7).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(TPartitionType(4, 0) == TPartitionType(4, 1)) << "the code alone names a type";
}

TEST(PartitionNames, PlaceAmongTheOwnersPartitionsElseTheId) {
    TSessWidgetInstance owner(1, u"I", 2);
    // None of the ids is 3, so the 3 in the expected name can only be the position among the
    // owner's partitions.
    for (uint32_t id : {9u, 4u, 7u}) owner.addPartition(new TWidgetPartition(id, u""));
    TWidgetPartition* third = owner.getPartitions()[2];
    third->makeName();
    EXPECT_EQ(third->getObjectName().toUtf8(), (qvGetMsg(51254) + QvUString(u"3")).toUtf8());
    // This partition was never added to an owner, so there is no position to count and its id 7
    // goes into the name.
    TWidgetPartition alone(7, u"");
    alone.makeName();
    EXPECT_EQ(alone.getObjectName().toUtf8(), (qvGetMsg(51254) + QvUString(u"7")).toUtf8());
}

}  // namespace
