// The compare records' equality and order, the options object, and every compare record class
// through the archive hostile-input table.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "reposit/compare/cmpbase.h"
#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/deprec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/hostilebytes.h"

namespace {

// Checks the records a folder comparison works with: how they compare and sort, how the options
// object keeps its masks, and how each record travels through the archive. Sort order matters
// because the sorted lists place records by operator<, so the key order decides which of several
// namesakes comes first. The archive tests write a record to bytes, read it back by its class id
// and compare the bytes of a second write, then hand the same bytes to the hostile-input helper.
// Ownership is by hand: the lists hold raw pointers, and the tests that fill a local sorted list
// free it themselves.
objectInfo cmprecInfo(const char16_t* group, const char16_t* name, uint32_t matched, uint32_t stateFlag,
                      uint32_t stamp) {
    objectInfo o;
    o.groupName = group;
    o.name = name;
    o.matched = matched;
    o.stateFlag = stateFlag;
    o.changeStamp = stamp;
    return o;
}

TEST(CompareRecords, ObjectInfoEqualityAndOrderFollowTheirKeys) {
    // The rows fix the key order: group name, name, matched, state flag, change stamp, with case
    // ignored in the names. Matched and state flag sort non-zero first and the stamp sorts high to
    // low. In the fifth row the left record has a state flag and stamp 9 but is unmatched, so it
    // still comes after the matched one with stamp 1.
    struct Case {
        const char* what;
        objectInfo a, b;
        int equal;
        bool less;  // a < b
    } cases[] = {
        {"names differing in case", cmprecInfo(u"db", u"A", 0, 0, 1), cmprecInfo(u"DB", u"a", 0, 0, 1), 1,
         false},
        {"group name first", cmprecInfo(u"a", u"z", 0, 0, 1), cmprecInfo(u"b", u"a", 0, 0, 1), 0, true},
        {"then name", cmprecInfo(u"db", u"a", 0, 0, 1), cmprecInfo(u"db", u"B", 0, 0, 1), 0, true},
        {"matched sorts first", cmprecInfo(u"db", u"a", 1, 0, 1), cmprecInfo(u"db", u"a", 0, 0, 1), 0, true},
        {"unmatched after matched", cmprecInfo(u"db", u"a", 0, 1, 9), cmprecInfo(u"db", u"a", 1, 0, 1), 0,
         false},
        {"state flag sorts first", cmprecInfo(u"db", u"a", 0, 1, 1), cmprecInfo(u"db", u"a", 0, 0, 1), 0,
         true},
        {"higher stamp first", cmprecInfo(u"db", u"a", 0, 0, 9), cmprecInfo(u"db", u"a", 0, 0, 2), 0, true},
        {"lower stamp after", cmprecInfo(u"db", u"a", 0, 0, 2), cmprecInfo(u"db", u"a", 0, 0, 9), 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.a < c.b, c.less) << c.what;
    }
}

TEST(CompareRecords, ElementOwnerWorkflowAndReusableRecordsCompareOnTheirKeys) {
    // The ids 1 and 2 differ while the elements compare equal, so the element id is no part of the
    // key.
    secObjElem e1(1), e2(2);
    e1.objectType = 5;
    e1.name = u"Port";
    e2.objectType = 5;
    e2.name = u"PORT";
    EXPECT_EQ(e1 == e2, 1);
    EXPECT_FALSE(e1 < e2 || e2 < e1);
    // The type is weighed before the name: 4 sorts ahead of 5 although the names still agree.
    e2.objectType = 4;
    EXPECT_EQ(e1 == e2, 0);
    EXPECT_TRUE(e2 < e1);

    // The third constructor argument is not compared: 4 and 8 give equal owners, while a different
    // second argument separates them.
    secObjsInfo o1(3, 1, 4), o2(3, 2, 4), o3(3, 1, 8);
    EXPECT_EQ(o1 == o3, 1);
    EXPECT_EQ(o1 == o2, 0);
    EXPECT_TRUE(o1 < o2);

    wrkflwTaskInfo w1, w2;
    w1.workflowId = w2.workflowId = 7;
    w1.workflowVersion = 1;
    w2.workflowVersion = 2;
    // The task id stays different to the end of this block, so the final equality shows that
    // workflow id and version alone form the key.
    w1.taskId = 99;
    EXPECT_EQ(w1 == w2, 0);
    EXPECT_TRUE(w1 < w2);
    w2.workflowVersion = 1;
    EXPECT_EQ(w1 == w2, 1);

    // Equality looks at the first argument only, so a record built without a name can serve as a
    // search key for one that has a name.
    reusableObjInfo_t r1(4, u"x", 1), r2(4, 9);
    EXPECT_EQ(r1 == r2, 1);
    EXPECT_EQ(r1.claimed, 0);
    EXPECT_TRUE(r2.name.isEmpty());
    EXPECT_TRUE(reusableObjInfo_t(3, 1) < r1);

    // Both records are freshly made with nothing set, and still each is expected to equal itself
    // and not the other.
    sequenceIdInfo_t_temp s1, s2;
    EXPECT_EQ(s1 == s1, 1);
    EXPECT_EQ(s1 == s2, 0);
}

TEST(CompareRecords, ASortedTargetListPutsPairedAndNewerRecordsFirst) {
    RWTPtrSortedVector<objectInfo> list(8);
    const objectInfo rows[] = {cmprecInfo(u"db", u"a", 0, 0, 2), cmprecInfo(u"db", u"A", 0, 0, 9),
                               cmprecInfo(u"db", u"a", 1, 0, 1), cmprecInfo(u"ab", u"z", 0, 0, 1)};
    // The list stores pointers and finds each place at insertion, so the keys must be final before
    // insert. The copies belong to this test until clearAndDestroy frees them.
    for (const objectInfo& r : rows) list.insert(new objectInfo(r));
    // The first 1 is the record of group "ab" and the second is the matched record of "db". The
    // two unmatched ones follow with 9 before 2, so a walk from the front meets a paired record
    // first, then the newest.
    const uint32_t stamps[] = {1, 1, 9, 2};
    ASSERT_EQ(list.entries(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->changeStamp, stamps[i]) << i;
    list.clearAndDestroy();
}

TEST(CompareRecords, ElementResetKeepsIdKindAndMatchMark) {
    secObjElem e(5);
    e.elementKind = 2;
    e.objectType = 3;
    e.refVersion = 4;
    e.name = u"n";
    e.extraText = new QvUString(u"d");
    // The mark is set before the reset because it must survive it, as the id and the kind do.
    e.matchedBy = 6;
    e.reset();
    EXPECT_EQ(e.elementId, 5u);
    EXPECT_EQ(e.elementKind, 2u);
    EXPECT_EQ(e.matchedBy, 6u);
    EXPECT_EQ(e.objectType, 0u);
    EXPECT_EQ(e.refVersion, 0u);
    EXPECT_TRUE(e.name.isEmpty());
    // The reset empties the second text but keeps the string object, so the pointer stays non-null
    // and the element still counts as having that part when it is written.
    ASSERT_NE(e.extraText, nullptr);
    EXPECT_TRUE(e.extraText->isEmpty());
    secObjElem copy(e);
    ASSERT_NE(copy.extraText, nullptr);
    // Copying duplicates the string; a shared pointer would let a change to one element show in
    // the other.
    EXPECT_NE(copy.extraText, e.extraText);
}

TEST(CompareOptions, DirectionMaskAndDisplayFollowTheirSetters) {
    RClientCompareObject o;
    EXPECT_EQ(o.setCompareDirection(2), 1);
    // A refused direction answers 0 and leaves the earlier value 2 in force, so callers have to
    // look at the result to notice the refusal.
    for (int bad : {0, 3, -1}) {
        EXPECT_EQ(o.setCompareDirection(bad), 0) << bad;
        EXPECT_EQ(o.getCompareDirection(), 2) << bad;
    }
    EXPECT_TRUE(o.isTwowayCompare());
    EXPECT_TRUE(o.isNoObjectSelected());
    // The second argument chooses between adding bits (1) and removing them (0); bits outside the
    // given mask keep their state. Taking 0x100 out of the four leaves the other three.
    EXPECT_EQ(o.setCompareObjects(0x100 | 0x200 | 0x80000 | 0x100000, 1), 1);
    EXPECT_EQ(o.setCompareObjects(0x100, 0), 1);
    EXPECT_EQ(o.getCompareObjects(), 0x200u | 0x80000u | 0x100000u);
    EXPECT_TRUE(o.isCompareAnyTask());
    EXPECT_FALSE(o.isCompareSessions());
    // Clearing with all bits set empties the mask, so the checks after it see the effect of 0x100
    // alone: that single bit answers for sessions and also for the any-task question.
    o.setCompareObjects(~0u, 0);
    o.setCompareObjects(0x100, 1);
    EXPECT_TRUE(o.isCompareSessions() && o.isCompareAnyTask());
    EXPECT_FALSE(o.isCompareTask() || o.isCompareWorkflow() || o.isCompareWorklet());
    // The display mask is separate from the object mask: it is still empty after all the object
    // bits set above.
    EXPECT_TRUE(o.isNoDisplaySelected());
    o.setDisplayOptions(0x4, 1);
    EXPECT_TRUE(o.isShowOutdated());
    EXPECT_FALSE(o.isShowMatches() || o.isShowDifferences() || o.isNoDisplaySelected());
}

TEST(CompareOptions, ReadBackObjectHasNullRepositoriesAndEveryWrittenField) {
    TRefRepository source(u"src"), target(u"tgt");
    RClientCompareObject o(&source, &target);
    o.matches = 3;
    o.notFound = 4;
    o.outdated = 5;
    o.setIsDeployFolders(1, 1);
    o.matchTag = u"M";
    o.setDisplayOptions(0x5, 1);
    o.setCompareDirection(2);
    // The mask has zeros at bits 14, 15 and 22 among ones, so a value cut to 16 bits or filled
    // with ones on the way would not read back equal.
    o.setCompareObjects(0xFFBF3FFF, 1);
    const msgs_test::Bytes bytes = msgs_test::writeRoot(o);
    auto back = msgs_test::readRoot(bytes);
    auto* r = msgs_test::as<RClientCompareObject>(back);
    ASSERT_NE(r, nullptr);
    // The repository pointers are not restored from the archive, so a reader must supply both
    // before it starts a comparison with this object.
    EXPECT_EQ(r->sourceRepository, nullptr);
    EXPECT_EQ(r->targetRepository, nullptr);
    EXPECT_EQ(r->matches, 3);
    EXPECT_EQ(r->notFound, 4);
    EXPECT_EQ(r->outdated, 5);
    EXPECT_EQ(r->isDeployFolders, 1);
    EXPECT_EQ(r->nonReusableMode, 1);
    EXPECT_EQ(r->matchTag, QvUString(u"M"));
    // These two tags were never set here; they show that the constructor's defaults are written
    // and read like any other value.
    EXPECT_EQ(r->notFoundTag, QvUString(u"ERR-RGB"));
    EXPECT_EQ(r->outdatedTag, QvUString(u"ERR-WARN"));
    EXPECT_EQ(r->getDisplayOptions(), 0x5u);
    EXPECT_EQ(r->getCompareDirection(), 2);
    EXPECT_EQ(r->getCompareObjects(), 0xFFBF3FFFu);
    EXPECT_EQ(msgs_test::blockTags(*r, 0), (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(CompareOptions, ClientRequestGoesToTheTargetRepository) {
    TRefRepository source(u"src"), target(u"tgt");
    source.setIdentityTexts(u"s", u"h", 1, u"", u"");
    RClientCompareObject o(&source, &target);
    EXPECT_EQ(o.compareFolders(1, u"a", 2, u"b", nullptr), 0);
    // Makes the comparison fail inside the target, so the -1 below shows that the target's result
    // is handed back unchanged.
    target.compareScript().results["fetchNonReusableTaskIds"] = -1;
    EXPECT_EQ(o.compareFolders(1, u"a", 2, u"b", nullptr), -1);
    ASSERT_EQ(target.callCount("compareFolders"), 2);
    // Opened after the two regular requests, so the single assertion counted belongs to the object
    // without repositories.
    RefAssertScope asserts;
    RClientCompareObject orphan;
    EXPECT_EQ(orphan.compareFolders(1, u"a", 2, u"b", nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

// Each entry makes a new record that the caller must delete. Optional parts appear in different
// states, such as an owner with and without elements, so that both byte layouts get tested.
std::vector<std::function<TObject*()>> cmprecEveryRecord() {
    return {
        [] {
            auto* o = new objectInfo;
            o->objectId = 1;
            o->versionNumber = 3;
            o->objectType = 4;
            o->name = u"n";
            o->groupName = u"g";
            o->extraFlag = 12;
            return o;
        },
        [] {
            auto* w = new wrkflwTaskInfo;
            w->taskId = 4;
            return w;
        },
        [] {
            auto* e = new secObjElem(4);
            e->name = u"e";
            e->extraText = new QvUString();
            return e;
        },
        [] {
            auto* s = new secObjsInfo(1, 2, 4);
            s->elements.insert(new secObjElem(1));
            return s;
        },
        [] { return new secObjsInfo; },
        [] {
            auto* s = new sequenceIdInfo_t_temp;
            s->oldId = 1;
            s->newAux = 10;
            s->name = u"x";
            return s;
        },
        [] {
            auto* o = new RClientCompareObject;
            o->setCompareObjects(0x88, 1);
            o->matchTag = u"T";
            return o;
        },
    };
}

TEST(CompareRecords, EveryClassIsMadeByItsIdAndSurvivesHostileBytes) {
    for (const auto& make : cmprecEveryRecord()) {
        std::unique_ptr<TObject> record(make());
        TRuntimeClass* rt = record->GetRuntimeClass();
        SCOPED_TRACE(rt->m_lpszClassName);
        // Reading creates objects through this lookup, so an id that led to another class would
        // rebuild the wrong type.
        ASSERT_EQ(QvRuntimeClassManager::getRuntimeClass(rt->m_wClassId), rt);
        const msgs_test::Bytes bytes = msgs_test::writeRoot(*record);
        auto back = msgs_test::readRoot(bytes);
        ASSERT_NE(back, nullptr);
        // Writing the copy again and comparing bytes covers every written field without naming any
        // of them.
        EXPECT_EQ(msgs_test::writeRoot(*back), bytes);
        expectHostileBytesReadOrFailWithoutHarm(
            bytes, [](const msgs_test::Bytes& b) { return msgs_test::readRoot(b); },
            [](const TObject& o) { return msgs_test::writeRoot(o); });
    }
}

TEST(CompareRecords, OptionalPartsAreWrittenOnlyWhenPresent) {
    secObjsInfo empty;
    secObjsInfo full(1, 1, 4);
    full.elements.insert(new secObjElem(2));
    // Presence follows the pointer and not the text: a null second text writes no block 6, an
    // empty string does.
    secObjElem noText(1), emptyText(1);
    emptyText.extraText = new QvUString();
    objectInfo info;
    struct Case {
        const char* what;
        const TObject* record;
        std::vector<short> tags;
    } cases[] = {
        {"owner without elements", &empty, {1, 2}},
        {"owner with elements", &full, {1, 2, 3}},
        {"element without second text", &noText, {1, 2, 3, 4, 5}},
        {"element with an empty second text", &emptyText, {1, 2, 3, 4, 5, 6}},
        {"object", &info, {1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    // The tags are compared in the order written. For the object record block 4 comes before block
    // 3, and sorting them would change the byte layout.
    for (const Case& c : cases) EXPECT_EQ(msgs_test::blockTags(*c.record, 0), c.tags) << c.what;
    auto back = msgs_test::readRoot(msgs_test::writeRoot(empty));
    auto* owner = msgs_test::as<secObjsInfo>(back);
    ASSERT_NE(owner, nullptr);
    // A missing element block reads back as an empty list.
    EXPECT_TRUE(owner->elements.isEmpty());
}

}  // namespace
