// Typed attribute access per object and per partition through IRepositAttrObject.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/attr_testutil.h"
#include "reposit/object/tattrobj.h"

namespace {

// An object with its own tree and one tree per partition, all copies of one type's tree.
class PartitionedObject : public IRepositAttrObject {
  public:
    // Key 0 holds the object's own tree and every other key is a partition id, so a partition id
    // of 0 would replace the object's tree. The loop reads m_ids because the parameter has already
    // been moved from. Each tree comes from its own catalogueTree call, so a test can change one
    // without touching the others.
    PartitionedObject(uint32_t type, std::vector<uint32_t> partitionIds) : m_ids(std::move(partitionIds)) {
        m_trees[0] = catalogueTree(type);
        for (uint32_t id : m_ids) m_trees[id] = catalogueTree(type);
    }
    // Partition 0 answers the object's own tree. An unknown id answers null, which the tests use
    // to provoke reads through a missing partition.
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override {
        auto it = m_trees.find(partitionId);
        return it == m_trees.end() ? nullptr : it->second.get();
    }
    uint32_t getNumberOfPartitions() override { return static_cast<uint32_t>(m_ids.size()); }
    // The at() call throws for an index at or beyond getNumberOfPartitions() instead of reading
    // past the end.
    uint32_t getPartitionId(uint32_t index) override { return m_ids.at(index); }
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                     const QvUChar*) override {
        return 0;
    }
    // Records the arguments and answers 7, a value that lets a test see that a caller passes this
    // result through unchanged.
    int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                        TRepObjectAttr* other) override {
        changes.push_back({QvUString(name), attr, number, other});
        return 7;
    }
    void setAttributes() override {}
    QvUString getObjectName() override { return u"object"; }
    TRepositObject* getRepositObject() override { return nullptr; }

    // The attribute pointers are those the caller passed; a Change does not own them.
    struct Change {
        QvUString name;
        TRepObjectAttr* attr;
        uint32_t number;
        TRepObjectAttr* other;
    };
    std::vector<Change> changes;
    // Public so that tests can edit stored values, compare node addresses and empty the map. The
    // map owns the trees.
    std::map<uint32_t, std::unique_ptr<TRepObjectAttr>> m_trees;

  private:
    std::vector<uint32_t> m_ids;
};

std::vector<std::string> names(const RWTPtrOrderedVector<TRepObjectAttr>& list) {
    std::vector<std::string> out;
    for (const TRepObjectAttr* n : list) out.push_back(n->getAttrName().toUtf8());
    return out;
}

TEST(AttrAccess, AllAttributesListPartitionNodesOncePerPartition) {
    PartitionedObject sq(3, {5, 6});  // Source Qualifier: "Sql Query" per partition
    // The caller owns the list but not the nodes in it, which stay in m_trees; the address
    // comparisons below rely on that.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(sq.getAllAttributes());
    const std::vector<std::string> got = names(*all);
    // Nine attributes; Sql Query and Source Filter (scope 23) come from each partition.
    ASSERT_EQ(got.size(), 11u);
    EXPECT_EQ(std::count(got.begin(), got.end(), "Tracing Level"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "Sql Query"), 2);
    // The seven object nodes take places 0 to 6. Then each partition attribute is listed for all
    // partitions before the next one starts: Sql Query at 7 and 8, Source Filter at 9 and 10.
    EXPECT_EQ(got[7], "Sql Query");
    EXPECT_EQ((*all)[7], sq.m_trees[5]->find(1u));
    EXPECT_EQ((*all)[8], sq.m_trees[6]->find(1u));
    EXPECT_EQ(got[9], "Source Filter");
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ((*all)[i]->getAttrScope() & REP_SCOPE_PARTITION, 0) << got[i];

    PartitionedObject single(3, {});
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> plain(single.getAllAttributes());
    // Without partitions, the per-partition attributes come from the object's tree too, so all
    // nine are listed.
    EXPECT_EQ(plain->entries(), 9u);
    EXPECT_EQ((*plain)[0], single.m_trees[0].get());

    // One partition: the object's nodes, then that partition's per-partition nodes.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> one(sq.getAllAttributes(6));
    ASSERT_EQ(one->entries(), 9u);
    EXPECT_EQ((*one)[7], sq.m_trees[6]->find(1u));
    // Partition 99 has no tree, so its two nodes are missing and only the seven object nodes
    // remain.
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> absent(sq.getAllAttributes(99));
    EXPECT_EQ(absent->entries(), 7u);

    // This destroys the nodes that the earlier lists taken from sq point to, so those lists must
    // not be read after this line.
    sq.m_trees.clear();
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> none(sq.getAllAttributes());
    EXPECT_TRUE(none->isEmpty());
}

TEST(AttrAccess, TypedReadsCheckTheDataType) {
    PartitionedObject lookup(11, {2});
    uint32_t number = 99;
    uint64_t wide = 0;
    QvUString text;
    // A 64-bit attribute is refused by the 32-bit read even though its value of 2000000 would fit:
    // the data type decides, not the size of the value.
    EXPECT_EQ(lookup.getNumericProperty(13, 0, number, 0), -1);  // 64-bit cache size
    EXPECT_EQ(number, 99u);
    EXPECT_EQ(lookup.getNumeric64Property(13, 0, wide, 0), 0);
    EXPECT_EQ(wide, 2000000u);
    EXPECT_EQ(lookup.getStringProperty(9, 0, text, 0), -1);  // numeric tracing level
    EXPECT_EQ(lookup.getStringProperty(2, 0, text, 0), 0);
    EXPECT_EQ(lookup.getNumericProperty(9, 0, number, 0), 0);
    EXPECT_EQ(number, 2u);
    int flag = -1;
    EXPECT_EQ(lookup.getBooleanProperty(3, 0, flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(lookup.getBooleanProperty(2, 0, flag), -1);
    EXPECT_EQ(lookup.getNumericProperty(77, 0, number, 0), -1);  // no such attribute
    EXPECT_EQ(lookup.getNumericProperty(9, 8, number, 0), -1);   // no such partition

    // The wide value is read whole.
    lookup.m_trees[0]->find(13u)->setValue(u"6000000000");
    // The value needs more than 32 bits; cut to 32 it would come out as 1705032704.
    EXPECT_EQ(lookup.getNumeric64Property(13, 0, wide, 0), 0);
    EXPECT_EQ(wide, 6000000000ull);

    // Numbers out of range or malformed are refused, never wrapped; the out value is kept.
    struct Case {
        uint32_t attr;
        const char16_t* stored;
    };
    // The first entry for attribute 9 is 2^32 and the first for attribute 13 is 2^64, each one
    // above the largest value of its type. Wrapped into 32 bits, "-5" would read as 4294967291.
    const Case refused[] = {
        {9, u"4294967296"}, {9, u"-5"},  {9, u"12abc"}, {9, u"0x10"}, {13, u"18446744073709551616"},
        {13, u"-1"},        {13, u"1.5"}};
    for (const Case& c : refused) {
        lookup.m_trees[0]->find(c.attr)->setValue(c.stored);
        // Both numbers are reset before each case, so a value written by an earlier read cannot
        // hide a wrong write in this one.
        number = 77;
        wide = 77;
        const int rc = c.attr == 9 ? lookup.getNumericProperty(9, 0, number, 0)
                                   : lookup.getNumeric64Property(13, 0, wide, 0);
        EXPECT_EQ(rc, -1) << QvUString(c.stored).toUtf8();
        EXPECT_EQ(number, 77u);
        EXPECT_EQ(wide, 77u);
    }
    // The largest values, 2^32 - 1 here and 2^64 - 1 below, are still accepted, so the limit is
    // not one too low.
    lookup.m_trees[0]->find(9u)->setValue(u"4294967295");
    EXPECT_EQ(lookup.getNumericProperty(9, 0, number, 0), 0);
    EXPECT_EQ(number, 4294967295u);
    lookup.m_trees[0]->find(13u)->setValue(u"18446744073709551615");
    EXPECT_EQ(lookup.getNumeric64Property(13, 0, wide, 0), 0);
    EXPECT_EQ(wide, 18446744073709551615ull);

    // A flag is a whole number too: a text that is malformed or does not fit is refused, the out
    // value kept; any other number but 0 is set.
    const struct {
        const char16_t* stored;
        int rc;
        int flag;
    } flags[] = {{u"0", 0, 0},          {u"1", 0, 1},           {u"-1", 0, 1},
                 {u"", 0, 0},           {u"4294967296", -1, 7}, {u"12abc", -1, 7},
                 {u"0x10", -1, 7},      {u"1.5", -1, 7},        {u"-4294967296", -1, 7},
                 {u"2147483648", -1, 7}};
    for (const auto& c : flags) {
        // The range is that of a signed 32-bit number, so 2147483648 is the first positive value
        // refused. The texts 4294967296 and -4294967296 have 32 low zero bits, so a read that cut
        // them would answer a clear flag instead of failing. An empty text counts as 0.
        lookup.m_trees[0]->find(3u)->setValue(c.stored);
        int flag = 7;
        EXPECT_EQ(lookup.getBooleanProperty(3, 0, flag), c.rc) << QvUString(c.stored).toUtf8();
        EXPECT_EQ(flag, c.flag) << QvUString(c.stored).toUtf8();
    }

    // Display flag: a text-valued enumeration answers its display text.
    PartitionedObject ep(8, {});
    // The last argument chooses between the display text and the stored value: the same attribute
    // answers "Vexmoriant" with 1 and "2" with 0.
    EXPECT_EQ(ep.getStringProperty(1, 0, text, 1), 0);
    EXPECT_EQ(text, QvUString(u"Vexmoriant"));
    EXPECT_EQ(ep.getStringProperty(1, 0, text, 0), 0);
    EXPECT_EQ(text, QvUString(u"2"));
}

TEST(AttrAccess, ObjectLevelValuesAreReadThroughAPartition) {
    PartitionedObject lookup(11, {2});
    // The object and the partition get different values for both attributes, so each answer shows
    // which tree it was read from.
    lookup.m_trees[0]->find(9u)->setValue(u"4");
    lookup.m_trees[2]->find(9u)->setValue(u"1");
    lookup.m_trees[0]->find(10u)->setValue(u"/object");
    lookup.m_trees[2]->find(10u)->setValue(u"/partition");
    uint32_t number = 0;
    EXPECT_EQ(lookup.getNumericProperty(9, 2, number, 0), 0);
    EXPECT_EQ(number, 4u);  // scope 7: the object's value
    QvUString text;
    EXPECT_EQ(lookup.getStringProperty(10, 2, text, 0), 0);
    EXPECT_EQ(text, QvUString(u"/partition"));  // scope 23: the partition's value

    QvUString prefix;
    int prefixFlag = -1;
    // The prefix is answered even when the flag is 0, so a caller has to look at the flag to learn
    // whether the prefix is set on this node.
    EXPECT_EQ(lookup.getVarPrefixProperty(10, 0, prefix, prefixFlag), 0);
    EXPECT_EQ(prefix, QvUString(u"$QVCacheDir"));
    EXPECT_EQ(prefixFlag, 0);
    lookup.m_trees[0]->find(10u)->setFlags(TRepObjectAttr::FL_VAR_PREFIX);
    EXPECT_EQ(lookup.getVarPrefixProperty(10, 0, prefix, prefixFlag), 0);
    EXPECT_EQ(prefixFlag, 1);
}

TEST(AttrAccess, CheckedReadByNameOrIdFollowsTheScope) {
    PartitionedObject lookup(11, {2});
    lookup.m_trees[0]->find(4u)->setValue(u"3");
    QvUString out, error;
    // With id 0 the attribute is found by its name. The read goes through partition 2, yet the 3
    // was stored only in the object's tree, so the scope leads back to the object.
    EXPECT_EQ(lookup.iGetAttrValue(0, u"lookup policy on multiple match", 1, 2, 1, out, error), 0);
    EXPECT_EQ(out, QvUString(u"3"));
    EXPECT_EQ(lookup.iGetAttrValue(4, QvUString(), 0, 2, 2, out, error), -1);  // text of a number
    EXPECT_EQ(lookup.iGetAttrValue(0, u"missing", 1, 0, 1, out, error), -1);
    EXPECT_FALSE(error.isEmpty());
    // Partition 9 does not exist, and the read fails although attribute 4 takes its value from the
    // object.
    EXPECT_EQ(lookup.iGetAttrValue(4, QvUString(), 0, 9, 1, out, error), -1);
}

TEST(AttrAccess, DefaultsOfTheInterface) {
    PartitionedObject object(10, {});
    TRepObjectAttr a, b;
    // The interface's revertAttribute hands name, node, number and other node to changeAttribute
    // and returns its 7. The 55 has no counterpart among the arguments of changeAttribute.
    EXPECT_EQ(object.revertAttribute(u"Filter Condition", 55, &a, 3, &b), 7);
    ASSERT_EQ(object.changes.size(), 1u);
    EXPECT_EQ(object.changes[0].name, QvUString(u"Filter Condition"));
    EXPECT_EQ(object.changes[0].attr, &a);
    EXPECT_EQ(object.changes[0].number, 3u);
    EXPECT_EQ(object.changes[0].other, &b);

    AssertRecorder asserts;
    // An ordinary partition without a name answers an empty string and reports nothing; partition
    // 0 below is reported as a fault.
    EXPECT_EQ(object.getPartitionName(4), QvUString());
    EXPECT_EQ(asserts.count(), 0u);
    object.getPartitionName(0);
    EXPECT_EQ(asserts.count(), 1u);
    uint32_t number = 0;
    EXPECT_EQ(object.getNumericProperty(0, 0, number, 0), -1);  // id 0 is a fault
    // The count is cumulative: one report from getPartitionName(0) and one from the read with id
    // 0.
    EXPECT_EQ(asserts.count(), 2u);
}

}  // namespace
