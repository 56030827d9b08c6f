/*
 * Checks the record that names an object version and holds the reasons for an invalidation. The
 * tests compare and sort records by subject, object, type and version, fill them from an object
 * through init, and send them through an archive with and without reasons. The last test works
 * from the other side: an object that has a reference list adds records to it and later changes
 * their times and versions. The lists hold plain pointers, so each test destroys the records it
 * put in or had copied.
 */
#include "reposit/object/tinvldt.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/objtestkinds.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

// init only asks whether the object carries a shortcut.
TRepShortCut* aShortcut() {
    // Static, so that it outlives the test objects pointing at it. Callers must not delete the
    // result.
    static TRepShortCut s_shortcut;
    return &s_shortcut;
}

// Writes the reference as a root object and reads it back as a new one that the caller owns. The
// result is null if the bytes give another kind of object.
std::unique_ptr<TInvalidateRef> tinvldtRoundTrip(const TInvalidateRef& ref) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    // EXPECT is needed here because the ASSERT macros return without a value, which does not
    // compile in a function that returns one.
    EXPECT_EQ(out->writeRootObject(&ref), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    TObject* obj = in.readRootObject();
    auto* back = dynamic_cast<TInvalidateRef*>(obj);
    // A failed cast leaves the object without an owner, so it is deleted before null is returned.
    if (!back) delete obj;
    return std::unique_ptr<TInvalidateRef>(back);
}

}  // namespace

TEST(InvalidateRef, IdentityAndOrder) {
    // The arguments are subject id, object id, type and version. These two differ only in version,
    // so they are unequal and ordered but still refer to the same object.
    TInvalidateRef v3(2, 9, 1, 3), v4(2, 9, 1, 4);
    EXPECT_EQ(v3 == v4, 0);
    EXPECT_EQ(v3 < v4, 1);
    EXPECT_EQ(v4 < v3, 0);
    EXPECT_EQ(v3.ofSameObject(v4), 1);
    EXPECT_EQ(v3 == TInvalidateRef(2, 9, 1, 3), 1);

    // Subject id decides first, then object id, then type.
    EXPECT_EQ(TInvalidateRef(2, 9, 1, 1) < TInvalidateRef(3, 1, 1, 1), 1);
    EXPECT_EQ(TInvalidateRef(3, 1, 1, 1) < TInvalidateRef(2, 9, 1, 1), 0);
    EXPECT_EQ(TInvalidateRef(2, 9, 1, 9) < TInvalidateRef(2, 9, 2, 1), 1);
    // Unsigned: a large id sorts last.
    EXPECT_EQ(TInvalidateRef(1, 0x80000000u, 1, 1) < TInvalidateRef(1, 1, 1, 1), 0);
    // Only the type differs here, and that is enough to make it another object, although the ids
    // and the version agree.
    EXPECT_EQ(TInvalidateRef(1, 9, 2, 3).ofSameObject(TInvalidateRef(1, 9, 1, 3)), 0);
}

TEST(InvalidateRef, SortedListKeepsTheOrder) {
    // The vector sorts by comparing the records and not their addresses. The insertions arrive in
    // the reverse of the expected order: subject 2 version 3, subject 2 version 4, then subject 3.
    RWTPtrSortedVector<TInvalidateRef> refs;
    refs.insert(new TInvalidateRef(3, 1, 1, 1));
    refs.insert(new TInvalidateRef(2, 9, 1, 4));
    refs.insert(new TInvalidateRef(2, 9, 1, 3));
    EXPECT_EQ(refs[0]->getVersionNumber(), 3u);
    EXPECT_EQ(refs[1]->getVersionNumber(), 4u);
    EXPECT_EQ(refs[2]->getSubjectId(), 3u);
    refs.clearAndDestroy();
}

// Ids above 0x7FFFFFFF are reduced by that amount: 0x80000001 becomes 2 and 0xFFFFFFFF becomes
// 0x80000000, while 0x7FFFFFFF itself stays. The type is replaced by the subtype only for a source
// that carries a shortcut.
TEST(InvalidateRef, InitFoldsLargeIdsAndTakesShortcutSubtypes) {
    struct Case {
        uint32_t id;
        uint32_t type;
        bool shortcut;
        uint32_t expectedId;
        uint32_t expectedType;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 2, false, 0x80000000u, 2},
        {0x80000001u, 2, false, 2, 2},
        {0x7FFFFFFFu, 2, false, 0x7FFFFFFFu, 2},
        {5, 1, true, 5, 7},    // a source that carries a shortcut: its subtype
        {5, 21, true, 5, 21},  // a mapping keeps its type
        {5, 1, false, 5, 1},
    };
    for (const Case& c : cases) {
        VersionedThing obj;
        obj.m_objectId = c.id;
        obj.m_objectType = c.type;
        // The subtype 7 equals none of the types in the table, so the result shows which of the
        // two was taken.
        obj.m_subType = 7;
        obj.m_shortcut = c.shortcut ? aShortcut() : nullptr;
        obj.m_subjectId = 12;
        obj.m_version = 6;
        obj.m_utcLastSaved = 1000;
        TInvalidateRef ref(&obj);
        EXPECT_EQ(ref.getObjectId(), c.expectedId) << c.id;
        EXPECT_EQ(ref.getObjectType(), c.expectedType) << c.type;
        EXPECT_EQ(ref.getSubjectId(), 12u);
        EXPECT_EQ(ref.getVersionNumber(), 6u);
        EXPECT_EQ(ref.getUTCLastSaved(), 1000u);
        EXPECT_EQ(ref.getFlag(), 0u);
    }
}

TEST(InvalidateRef, InitKeepsReasonsAndReportsANullObject) {
    TInvalidateRef ref(1, 2, 3, 4);
    ref.addReason(u"changed");
    ref.setFlag(1);
    VersionedThing obj;
    // Filling the reference again replaces its identity and clears the flag but keeps the reasons,
    // so a reused reference still carries the earlier ones.
    ref.init(&obj);
    EXPECT_EQ(ref.getReasons().entries(), 1u);
    EXPECT_EQ(ref.getFlag(), 0u);
    AssertRecorder rec;
    // Null is reported once, and the reference keeps what the previous init gave it.
    ref.init(nullptr);
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_EQ(ref.getObjectId(), obj.m_objectId) << "unchanged";
}

TEST(InvalidateRef, ArchiveWithoutReasonsHasNoTagSeven) {
    TInvalidateRef ref(2, 9, 1, 3);
    ref.setUTCLastSaved(77);
    ref.setFlag(1);
    auto back = tinvldtRoundTrip(ref);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == ref, 1);
    EXPECT_EQ(back->getUTCLastSaved(), 77u);
    EXPECT_EQ(back->getFlag(), 1u);
    EXPECT_TRUE(back->getReasons().isEmpty());

    // The tags written, in order.
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    out->writeObject(1, &ref);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    ASSERT_EQ(in.readTag(), 1);
    // Notes the tags of the single block a reference writes. No base block is read first, so a
    // block added in front of it would change what is seen here.
    struct Tags : public TInvalidateRef {
        std::vector<short> seen;
        void deserialize(QvArchive& a, TObject*) override {
            (void)a.readObjectBegin();  // the archive keeps the failure; the root read reports it
            while (!a.isEndOfObject()) {
                seen.push_back(a.readTag());
                (void)a.skipField();  // the archive keeps the failure; the root read reports it
            }
            (void)a.readObjectEnd();  // the archive keeps the failure; the root read reports it
        }
    } tags;
    ASSERT_EQ(in.readEmbeddedObject(&tags), 0);
    // The reason list would be tag 7 and is left out when empty, so a reader has to accept a block
    // that ends after tag 6.
    EXPECT_EQ(tags.seen, (std::vector<short>{1, 2, 3, 4, 5, 6}));
}

TEST(InvalidateRef, ReasonsTravelInOrder) {
    TInvalidateRef ref(2, 9, 1, 3);
    ref.addReason(u"port removed");
    ref.addReason(u"type changed");
    auto back = tinvldtRoundTrip(ref);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getReasons().entries(), 2u);
    EXPECT_EQ(back->getReasons()[0], QvUString(u"port removed"));
    EXPECT_EQ(back->getReasons()[1], QvUString(u"type changed"));
}

TEST(InvalidateRef, CopyListAppendsDeepCopies) {
    RWTPtrSortedVector<TInvalidateRef> source, target;
    auto* a = new TInvalidateRef(1, 1, 1, 1);
    a->addReason(u"why");
    source.insert(a);
    source.insert(new TInvalidateRef(1, 2, 1, 1));
    EXPECT_EQ(TInvalidateRef::copyInvalidateRefs(&source, &target), 1);
    ASSERT_EQ(target.entries(), 2u);
    // The target gets new objects that compare equal, so each list can be destroyed by itself.
    EXPECT_NE(target[0], source[0]);
    EXPECT_EQ(*target[0] == *source[0], 1);
    EXPECT_EQ(target[0]->getReasons().entries(), 1u);

    AssertRecorder rec;
    EXPECT_EQ(TInvalidateRef::copyInvalidateRefs(&source, &target), 1);
    EXPECT_EQ(rec.count(), 1u) << "a non-empty target is reported";
    // The list is not searched for equal records: the two already present and the two appended
    // again make four.
    EXPECT_EQ(target.entries(), 4u) << "and still appended to";
    // Copying a list onto itself and copying from null are reported and change nothing, yet both
    // return 1. The count of 3 includes the earlier report for the non-empty target.
    EXPECT_EQ(TInvalidateRef::copyInvalidateRefs(&source, &source), 1);
    EXPECT_EQ(TInvalidateRef::copyInvalidateRefs(nullptr, &target), 1);
    EXPECT_EQ(rec.count(), 3u);
    EXPECT_EQ(source.entries(), 2u);
    source.clearAndDestroy();
    target.clearAndDestroy();
}

// The object base keeps the references of kinds that have a list.
TEST(InvalidateRef, ObjectRecordsAndUpdatesItsReasons) {
    // The mapping only points to this list, so the test declares it first and destroys the records
    // itself.
    RWTPtrSortedVector<TInvalidateRef> refs;
    VersionedThing mapping;
    mapping.m_refs = &refs;
    mapping.m_utcLastSaved = 100;
    VersionedThing source;
    source.m_objectId = 9;
    source.m_subjectId = 2;
    source.m_objectType = 1;
    source.m_version = 3;
    source.m_utcLastSaved = 500;
    mapping.setInvalidateReason(u"source changed", &source, 1);
    ASSERT_EQ(refs.entries(), 1u);
    // The stored time is one later than the source's own: 500 becomes 501.
    EXPECT_EQ(refs[0]->getUTCLastSaved(), 501u);
    EXPECT_EQ(refs[0]->getFlag(), 1u);
    EXPECT_EQ(refs[0]->getReasons()[0], QvUString(u"source changed"));

    // With no source object the reference names the mapping itself, which is why the version
    // update below finds one record with the mapping's id.
    mapping.setInvalidateReason(u"self", nullptr, 0);
    ASSERT_EQ(refs.entries(), 2u);

    // Only references later than the object's own saved time, 100 here, take the new time. The 501
    // stored above therefore drops to 42.
    mapping.setNewInvReasonUtc(42);
    for (const TInvalidateRef* r : refs) EXPECT_EQ(r->getUTCLastSaved(), 42u) << "both were later than 100";

    // Only references to this object itself take the new version.
    mapping.m_utcLastSaved = 10;
    mapping.updateVNForInvRefs(8);
    int updated = 0;
    // The records are told apart by object id and not by position, because the list is sorted and
    // not kept in insertion order.
    for (const TInvalidateRef* r : refs) {
        if (r->getObjectId() == mapping.m_objectId) {
            EXPECT_EQ(r->getVersionNumber(), 8u);
            ++updated;
        } else {
            EXPECT_EQ(r->getVersionNumber(), 3u);
        }
    }
    // Without this count the loop would also pass if no record referred to the mapping.
    EXPECT_EQ(updated, 1);
    refs.clearAndDestroy();

    VersionedThing noList;
    noList.setInvalidateReason(u"ignored", &source, 0);  // a kind without a list keeps nothing
}
