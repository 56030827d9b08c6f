/*
 * Checks the table that maps an object type number to a class version. A number inside the table
 * gets its stored value and a number past the end gets the default 1, which is why an empty lookup
 * answers 1 for everything asked here. A lookup made directly is empty until initTable fills it,
 * while the singleton comes filled. Copies and archives carry the table along with its count.
 */
#include "reposit/object/objverlkup.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/reposit/object/assertrecorder.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"

TEST(ObjectVersionLookup, ClassVersionsByObjectType) {
    TObjVerLookup* lookup = TObjVerLookup::getLookupSingleton();
    ASSERT_NE(lookup, nullptr);
    EXPECT_EQ(TObjVerLookup::getLookupSingleton(), lookup);
    EXPECT_EQ(lookup->getCount(), 106u);
    EXPECT_EQ(lookup->getObjectVer(0), 0u);
    EXPECT_EQ(lookup->getObjectVer(105), 0u);
    EXPECT_EQ(lookup->getObjectVer(21), 1u);
    EXPECT_EQ(lookup->getObjectVer(104), 1u);
    // 106 entries cover types 0 to 105, so 106 is the first number that gets the default. The 0
    // stored for 105 is a real answer and differs from it.
    EXPECT_EQ(lookup->getObjectVer(106), 1u);
    EXPECT_EQ(lookup->getObjectVer(500), 1u);
    EXPECT_EQ(TObjVerLookup().getObjectVer(0), 1u) << "an empty lookup answers the default";
}

TEST(ObjectVersionLookup, CopiesOwnTheirTables) {
    auto* a = new TObjVerLookup;
    a->initTable();
    TObjVerLookup copy(*a);
    TObjVerLookup assigned;
    assigned.initTable();
    assigned = *a;
    delete a;  // the copies keep working (the sanitizers watch)
    EXPECT_EQ(copy.getCount(), 106u);
    EXPECT_EQ(copy.getObjectVer(105), 0u);
    EXPECT_EQ(assigned.getObjectVer(0), 0u);
    TObjVerLookup empty;
    // Assigning an empty lookup over a filled one has to drop the old table too; type 0 then
    // changes from the stored 0 to the default 1.
    assigned = empty;
    EXPECT_EQ(assigned.getCount(), 0u);
    EXPECT_EQ(assigned.getObjectVer(0), 1u);
}

TEST(ObjectVersionLookup, ArchiveRoundTrip) {
    TObjVerLookup lookup;
    lookup.initTable();
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(1024, 0));
    ASSERT_EQ(out->writeRootObject(&lookup), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> obj(in.readRootObject());
    auto* back = dynamic_cast<TObjVerLookup*>(obj.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getCount(), 106u);
    // Runs on to 109, past the last entry, so the defaults are compared as well.
    for (uint32_t t = 0; t < 110; ++t) EXPECT_EQ(back->getObjectVer(t), lookup.getObjectVer(t)) << t;

    // An empty lookup writes the count alone.
    TObjVerLookup empty;
    std::unique_ptr<QvBufferArchive> out2(QvBufferArchive::newInstance(64, 0));
    ASSERT_EQ(out2->writeRootObject(&empty), 0);
    QvBufferArchive in2(out2->getBuffer(), out2->getSize());
    std::unique_ptr<TObject> obj2(in2.readRootObject());
    auto* back2 = dynamic_cast<TObjVerLookup*>(obj2.get());
    ASSERT_NE(back2, nullptr);
    EXPECT_EQ(back2->getCount(), 0u);
}

// A peer's lookup whose count claims more entries than its table holds.
class OverCountedLookup : public TObjVerLookup {
    QV_DECLARE_SERIAL(OverCountedLookup)

  public:
    void serialize(QvArchive& ar) const override {
        TObject::serialize(ar);
        ar.writeObjectBegin();
        // Claims 100000 entries while the array that follows holds three.
        ar.writeUInt(2, 100000);
        unsigned int h = ar.writeArrayBegin(1, 3);
        ar.writeArrayUInt(7);
        ar.writeArrayUInt(8);
        ar.writeArrayUInt(9);
        ar.writeArrayEnd(h);
        ar.writeObjectEnd();
    }
};
QV_IMPLEMENT_SERIAL_PART(OverCountedLookup, TObjVerLookup)

TEST(ObjectVersionLookup, CountNeverReachesPastTheTable) {
    OverCountedLookup peer;
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(64, 0));
    ASSERT_EQ(out->writeRootObject(&peer), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    std::unique_ptr<TObject> obj(in.readRootObject());
    auto* back = dynamic_cast<TObjVerLookup*>(obj.get());
    ASSERT_NE(back, nullptr);
    // Reading cuts the count down to the three values present. Index 2 still gives 9, and index 3
    // falls back to the default instead of reading past the table.
    EXPECT_EQ(back->getCount(), 3u);
    EXPECT_EQ(back->getObjectVer(2), 9u);
    EXPECT_EQ(back->getObjectVer(3), 1u);
    EXPECT_EQ(back->getObjectVer(99999), 1u);
}
