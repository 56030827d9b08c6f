/*
 * Checks the base class of repository objects: its status word, locks, change tracking,
 * permissions, copies, archive block and conversion between class versions. Tests that need a
 * repository attach a LockLogRepository, set its results by call name, and compare the object's
 * state with the calls that were logged. VersionedThing supplies the version fields, and
 * ConvertedThing builds on it with a conversion table and a static call log, which tests have to
 * clear. AssertRecorder counts reported assertions, which separates a silent refusal from a
 * reported one. Archive tests write into a memory buffer and read the same bytes through a second
 * archive.
 */
#include "reposit/object/reposobj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "reposit/object/basictypes.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/objtestkinds.h"
#include "tests/support/temppath.h"

// ---- lock compatibility ----

TEST(LockCompatibility, FollowsTheTableByHighestBit) {
    struct Case {
        uint32_t a, b;
        int expected;
    };
    // Each argument is reduced to its highest bit before the lookup. So 5, which is 4 and 1, is
    // refused against 4 just as 4 is, and 6 against 1 gives the answer for 4 against 1. Type 8
    // goes with itself but not with 16, and 16 doesn't go with itself. Zero, no lock at all, is
    // compatible in both rows that use it.
    const Case cases[] = {
        {2, 2, 0}, {1, 2, 1}, {2, 1, 1},  {4, 4, 0},  {5, 4, 0},  // 5 counts as 4
        {6, 1, 1}, {8, 8, 1}, {8, 16, 0}, {16, 8, 0}, {16, 16, 0}, {0, 0, 1}, {0, 2, 1},
    };
    AssertRecorder rec;
    for (const Case& c : cases)
        EXPECT_EQ(TRepositObject::isLockCompatible(c.a, c.b), c.expected) << c.a << "," << c.b;
    // A refusal that comes from the table is an ordinary answer and is not reported.
    EXPECT_EQ(rec.count(), 0u);
}

TEST(LockCompatibility, TypesBeyondTheTableAreReportedAndRefused) {
    AssertRecorder rec;
    // The range check looks at the whole value, so 17 is refused although its highest bit, 16, has
    // a row.
    EXPECT_EQ(TRepositObject::isLockCompatible(17, 1), 0);  // its highest bit is in the table, it is not
    EXPECT_EQ(TRepositObject::isLockCompatible(1, 17), 0);
    EXPECT_EQ(TRepositObject::isLockCompatible(1, 32), 0);
    EXPECT_EQ(TRepositObject::isLockCompatible(0x80000000u, 0x80000000u), 0);
    // Four calls give four reports, so the last call, with both arguments out of range, is
    // reported once and not twice.
    EXPECT_EQ(rec.count(), 4u);
}

// ---- status word ----

TEST(ObjectStatus, EachSetterOwnsItsBit) {
    // Pairs a setter with its getter and the bit they share. The new and modified flags are
    // missing here because their setters do more than switch one bit, and they have tests of their
    // own.
    struct Case {
        void (TRepositObject::*set)(int);
        int (TRepositObject::*is)() const;
        uint32_t bit;
    };
    const Case cases[] = {
        {&TRepositObject::setDeleted, &TRepositObject::isDeleted, TRepositObject::ST_DELETED},
        {&TRepositObject::setSaved, &TRepositObject::isSaved, TRepositObject::ST_SAVED},
        {&TRepositObject::setForceSave, &TRepositObject::isForceSave, TRepositObject::ST_FORCE_SAVE},
        {&TRepositObject::setTemporary, &TRepositObject::isTemporary, TRepositObject::ST_TEMPORARY},
        {&TRepositObject::setFakeLock, &TRepositObject::isFakeLock, TRepositObject::ST_FAKE_LOCK},
        {&TRepositObject::setNewVersion, &TRepositObject::isNewVersion, TRepositObject::ST_NEW_VERSION},
        {&TRepositObject::setDelayedModify, &TRepositObject::isDelayedModify,
         TRepositObject::ST_DELAYED_MODIFY},
        {&TRepositObject::setParentLocked, &TRepositObject::isParentLocked, TRepositObject::ST_PARENT_LOCKED},
    };
    for (const Case& c : cases) {
        TRepositObject obj;
        EXPECT_EQ(obj.isFetched(), 1);
        (obj.*c.set)(1);
        // Compares the whole word, so a setter that touched a second bit would fail here. The
        // fetched state has no setter in this table: it holds while the word is 0 and ends as soon
        // as a bit is set.
        EXPECT_EQ(obj.getStatus(), c.bit);
        EXPECT_EQ(static_cast<uint32_t>((obj.*c.is)()), c.bit) << "the masked bit, not 1";
        EXPECT_EQ(obj.isFetched(), 0);
        (obj.*c.set)(0);
        EXPECT_EQ(obj.getStatus(), 0u);
        EXPECT_EQ(obj.isFetched(), 1);
    }
}

TEST(ObjectStatus, NewAlsoMarksANewVersionAndClearStatusForgetsAll) {
    TRepositObject obj;
    // Marking an object new sets two bits, and clearing it takes both away again.
    obj.setNew(1);
    EXPECT_EQ(obj.getStatus(), TRepositObject::ST_NEW | TRepositObject::ST_NEW_VERSION);
    obj.setNew(0);
    EXPECT_EQ(obj.getStatus(), 0u);
    obj.setNew(1);
    obj.setSaved(1);
    obj.clearStatus();
    EXPECT_EQ(obj.isFetched(), 1);
}

TEST(ObjectStatus, UnversionedModificationCountsAtOnce) {
    TRepositObject obj;
    // This kind isn't versioned, so a change doesn't wait for a parent lock. Each call with 1
    // raises the count, even when the object is modified already, and clearing the flag leaves the
    // count as it is.
    obj.setModified(1);
    EXPECT_EQ(obj.getStatus(), TRepositObject::ST_MODIFIED);
    EXPECT_EQ(obj.getChangeCount(), 1u);
    obj.setModified(1);
    EXPECT_EQ(obj.getChangeCount(), 2u);
    obj.setModified(0);
    EXPECT_EQ(obj.isModified(), 0);
    EXPECT_EQ(obj.getChangeCount(), 2u);
}

TEST(ObjectStatus, ChangeStatusLeavesASavedObjectClean) {
    TRepositObject obj;
    obj.setNew(1);
    obj.setModified(1);
    const uint32_t count = obj.getChangeCount();
    // This step follows a save. The new and modified bits go, and the change count rises by one
    // more.
    obj.changeStatus();
    EXPECT_EQ(obj.getStatus(), 0u);
    EXPECT_EQ(obj.getChangeCount(), count + 1);
    // A deleted object doesn't end up with an empty word: it keeps the deleted bit and gains the
    // saved bit.
    obj.setDeleted(1);
    obj.changeStatus();
    EXPECT_EQ(obj.getStatus(), TRepositObject::ST_DELETED | TRepositObject::ST_SAVED);
}

// ---- versioned change tracking ----

class VersionedChange : public ::testing::Test {
  protected:
    // Starts from version 4, latest, in a repository. These are the conditions under which a
    // change checks the object out and takes it to version 5.
    void SetUp() override {
        obj.changeReposit(&rep);
        obj.m_visible = REP_VIS_LATEST;
        obj.m_version = 4;
    }
    // Declared before the object that points to it, so it is destroyed after that object.
    LockLogRepository rep;
    VersionedThing obj;
};

TEST_F(VersionedChange, ChangeBeforeTheLockIsDelayedUntilTheParentLockComes) {
    // Without the parent lock the change is only noted. isModified already says yes, but the count
    // stays 0 and no check-out happens.
    obj.setModified(1);
    EXPECT_EQ(obj.getStatus(), TRepositObject::ST_DELAYED_MODIFY) << "only the delayed bit";
    EXPECT_NE(obj.isModified(), 0);
    EXPECT_EQ(obj.getChangeCount(), 0u);

    obj.setModified(0);
    EXPECT_NE(obj.isModified(), 0) << "clearing does not drop a pending change";

    // The lock carries out the waiting change: the delayed bit is replaced by the modified bit,
    // the count goes from 0 to 1, and the check-out raises the version from 4 to 5.
    obj.setParentLocked(1);
    EXPECT_EQ(obj.getChangeCount(), 1u);
    EXPECT_NE(obj.getStatus() & TRepositObject::ST_MODIFIED, 0u);
    EXPECT_EQ(obj.isDelayedModify(), 0);
    // Checked out on change: a new version one above the old.
    EXPECT_EQ(obj.m_visible, static_cast<uint32_t>(REP_VIS_CHECKED_OUT));
    EXPECT_NE(obj.isNewVersion(), 0);
    EXPECT_EQ(obj.m_version, 5u);
    EXPECT_EQ(obj.isCheckedOutVersion(), 1);
    EXPECT_EQ(rep.calls().size(), 0u) << "no repository call on the way";
}

TEST_F(VersionedChange, ACheckedOutObjectIsNotCheckedOutAgain) {
    // With the parent lock already held, the change takes effect at once. The first one moves
    // version 4 to 5, and the second finds the object checked out and only raises the count.
    obj.setParentLocked(1);
    obj.setModified(1);
    EXPECT_EQ(obj.m_version, 5u);
    obj.setModified(1);
    EXPECT_EQ(obj.m_version, 5u);
    EXPECT_EQ(obj.getChangeCount(), 2u);
}

TEST_F(VersionedChange, ANewObjectKeepsItsVersionNumber) {
    // setNew marks a new version too; clear that to see the check-out of a new object.
    obj.setNew(1);
    obj.setNewVersion(0);
    // Clearing the new-version mark changes the bit alone, so the visibility has to be put back by
    // hand before the check-out can be observed.
    obj.m_visible = REP_VIS_LATEST;
    obj.setParentLocked(1);
    obj.setModified(1);
    EXPECT_EQ(obj.getChangeCount(), 1u);
    EXPECT_EQ(obj.m_visible, static_cast<uint32_t>(REP_VIS_CHECKED_OUT));
    // A new object is checked out under the number it already has. One that wasn't new would have
    // gone from 4 to 5.
    EXPECT_EQ(obj.m_version, 4u);
}

TEST_F(VersionedChange, NoCheckOutWhereTheConditionsFail) {
    struct Case {
        const char* what;
        int server, versioning;
        uint32_t visible;
        bool repository;
    };
    // Each row breaks one condition and leaves the others met, so a failing row points at its
    // cause. The change itself is still counted in each of them.
    const Case cases[] = {
        {"server process", 1, 1, REP_VIS_LATEST, true},
        {"versioning off", 0, 0, REP_VIS_LATEST, true},
        {"not versioned here", 0, 1, REP_VIS_NOT_VERSIONED, true},
        {"no repository", 0, 1, REP_VIS_LATEST, false},
    };
    for (const Case& c : cases) {
        LockLogRepository r;
        r.setIsServer(c.server);
        r.setVersioningEnabled(c.versioning);
        VersionedThing o;
        o.changeReposit(c.repository ? &r : nullptr);
        o.m_visible = c.visible;
        o.m_version = 4;
        // Locked first, so that a missing check-out can't be explained by a change that is still
        // waiting.
        o.setParentLocked(1);
        o.setModified(1);
        EXPECT_EQ(o.getChangeCount(), 1u) << c.what;
        EXPECT_EQ(o.m_version, 4u) << c.what;
        EXPECT_EQ(o.m_visible, c.visible) << c.what;
        EXPECT_EQ(o.isNewVersion(), 0) << c.what;
    }
}

TEST_F(VersionedChange, DeletingMarksTheVersionStatus) {
    obj.setParentLocked(1);
    obj.setDeleted(1);
    EXPECT_EQ(obj.m_versionStatus, static_cast<uint32_t>(REP_VSTAT_DELETED));
    EXPECT_EQ(obj.m_visible, static_cast<uint32_t>(REP_VIS_CHECKED_OUT)) << "checked out on deletion";

    // An object marked as not versioned gets a different deleted status. It needs neither a
    // repository nor a parent lock for that.
    VersionedThing older;
    older.m_visible = REP_VIS_NOT_VERSIONED;
    older.setDeleted(1);
    EXPECT_EQ(older.m_versionStatus, static_cast<uint32_t>(REP_VSTAT_DELETED_OLD));
}

TEST_F(VersionedChange, NewVersionVisibilityFollowsTheRepository) {
    obj.setNewVersion(1);
    EXPECT_EQ(obj.m_visible, static_cast<uint32_t>(REP_VIS_CHECKED_OUT));
    VersionedThing detached;
    // Zeroed first, so that the value checked below must come from the setter. Without a
    // repository the mark gives the latest visibility, while the attached object above becomes
    // checked out.
    detached.m_visible = 0;
    detached.setNewVersion(1);
    EXPECT_EQ(detached.m_visible, static_cast<uint32_t>(REP_VIS_LATEST));
    detached.setNewVersion(0);
    EXPECT_EQ(detached.m_visible, static_cast<uint32_t>(REP_VIS_LATEST)) << "clearing touches the bit only";
    EXPECT_EQ(detached.isNewVersion(), 0);
}

// ---- locks ----

TEST(ObjectLock, NewObjectLocksWithoutARepository) {
    TRepositObject obj;
    // Being new is what lets the lock succeed without a repository; an object that isn't new gets
    // -1 in the same place. The parent lock is taken and released together with the write lock.
    obj.setNew(1);
    EXPECT_EQ(obj.lock(), 0);
    EXPECT_EQ(obj.isLocked(), 1);
    EXPECT_NE(obj.isParentLocked(), 0);
    EXPECT_EQ(obj.unlock(), 0);
    EXPECT_EQ(obj.isLocked(), 0);
    EXPECT_EQ(obj.isParentLocked(), 0);
}

TEST(ObjectLock, SecondLockDoesNotAskTheRepository) {
    LockLogRepository rep;
    TRepositObject obj;
    obj.setNew(1);
    obj.changeReposit(&rep);
    EXPECT_EQ(obj.lock(), 0);
    EXPECT_EQ(obj.lock(), 0);
    // A new object takes its lock on its own even when a repository is attached, so nothing was
    // logged for either call.
    EXPECT_EQ(rep.callCount("lock"), 0);

    TRepositObject fetched;
    fetched.changeReposit(&rep);
    EXPECT_EQ(fetched.lock(), 0);
    EXPECT_EQ(fetched.lock(), 0);
    // The first call asks the repository for type 2, the write lock. The second finds the bit set
    // and returns 0 without asking again.
    ASSERT_EQ(rep.callCount("lock"), 1);
    EXPECT_EQ(rep.calls().back().joinedArgs(), "ptr, 2, null");
    EXPECT_NE(fetched.isParentLocked(), 0);
}

TEST(ObjectLock, RefusedLockKeepsTheRepositoryResult) {
    LockLogRepository rep;
    // The repository's code comes back unchanged, not turned into -1, and neither lock bit is set
    // after a refusal.
    rep.setResult("lock", -3);
    TRepositObject obj;
    obj.changeReposit(&rep);
    EXPECT_EQ(obj.lock(), -3);
    EXPECT_EQ(obj.isLocked(), 0);
    EXPECT_EQ(obj.isParentLocked(), 0);
}

TEST(ObjectLock, WriteLockWithoutARepository) {
    TRepositObject obj;
    EXPECT_EQ(obj.lock(), -1);
    EXPECT_EQ(obj.unlock(), 0) << "not locked";
    // A fake lock lets the write lock succeed where it gave -1 just before. It lasts for one lock
    // and unlock, after which the object is back to needing a repository.
    obj.setFakeLock(1);
    EXPECT_EQ(obj.lock(), 0);
    EXPECT_EQ(obj.unlock(), 0);
    EXPECT_EQ(obj.isFakeLock(), 0) << "unlocking ends the fake lock";
}

TEST(ObjectLock, UnlockWithoutARepositoryKeepsTheBit) {
    LockLogRepository rep;
    TRepositObject obj;
    obj.changeReposit(&rep);
    ASSERT_EQ(obj.lock(), 0);
    // With the repository taken away there is nobody to release the lock. The unlock still answers
    // 0, but both bits stay, so 0 alone doesn't prove that the lock is gone.
    obj.changeReposit(nullptr);
    EXPECT_EQ(obj.unlock(), 0);
    EXPECT_EQ(obj.isLocked(), 1);
    EXPECT_NE(obj.isParentLocked(), 0);
}

TEST(ObjectLock, UnlockThroughTheRepository) {
    LockLogRepository rep;
    TRepositObject obj;
    obj.changeReposit(&rep);
    ASSERT_EQ(obj.lock(), 0);
    // A failed release returns the repository's code and keeps the lock, so the unlock can be
    // tried again, as happens below with result 0.
    rep.setResult("unlock", 5);
    EXPECT_EQ(obj.unlock(), 5);
    EXPECT_EQ(obj.isLocked(), 1);
    rep.setResult("unlock", 0);
    EXPECT_EQ(obj.unlock(), 0);
    EXPECT_EQ(obj.isLocked(), 0);
    EXPECT_EQ(obj.isParentLocked(), 0);
    EXPECT_EQ(rep.calls().back().joinedArgs(), "ptr, 2");
}

TEST(ObjectLock, GroupLocksTakeAndReleaseTheirBits) {
    struct Case {
        int (TRepositObject::*lock)();
        int (TRepositObject::*unlock)();
        int type;
        uint32_t bits;
    };
    // The type number equals the bits taken: 5 is 4 and 1 together, 6 is 4 and 2 together. A pair
    // is asked for in one repository call, not in two.
    const Case cases[] = {
        {&TRepositObject::readlock, &TRepositObject::readunlock, 1, 0x1},
        {&TRepositObject::execlock, &TRepositObject::execunlock, 4, 0x4},
        {&TRepositObject::fetchlock, &TRepositObject::fetchunlock, 5, 0x5},
        {&TRepositObject::savelock, &TRepositObject::saveunlock, 6, 0x6},
    };
    for (const Case& c : cases) {
        LockLogRepository rep;
        TRepositObject obj;
        // The object isn't new, so each of these locks needs a repository and gives -1 without
        // one. Releasing a lock that isn't held gives 0 and makes no call, as the count of one
        // unlock at the end confirms.
        EXPECT_EQ((obj.*c.lock)(), -1) << c.type << ": no repository";
        obj.changeReposit(&rep);
        EXPECT_EQ((obj.*c.unlock)(), 0) << c.type << ": not held";
        EXPECT_EQ((obj.*c.lock)(), 0);
        EXPECT_EQ(obj.getLockFlags(), c.bits);
        EXPECT_EQ((obj.*c.lock)(), 0);
        EXPECT_EQ(rep.callCount("lock"), 1) << c.type << ": held already";
        EXPECT_EQ(rep.calls().front().args.at(1), std::to_string(c.type));
        // This holds for the save lock too, although its bits include 0x2, the write lock's own
        // bit.
        EXPECT_EQ(obj.isParentLocked(), 0) << "only the write lock touches the parent lock";
        EXPECT_EQ((obj.*c.unlock)(), 0);
        EXPECT_EQ(obj.getLockFlags(), 0u);
        EXPECT_EQ(rep.callCount("unlock"), 1);
        EXPECT_EQ(rep.calls().back().args.at(1), std::to_string(c.type));
    }
}

TEST(ObjectLock, PairLockCountsAsHeldOnlyWithBothBits) {
    LockLogRepository rep;
    TRepositObject obj;
    obj.changeReposit(&rep);
    // Holding 0x1 alone is not holding the pair 0x5. The pair's release therefore does nothing,
    // and asking for the pair goes to the repository again, as the second lock call.
    ASSERT_EQ(obj.readlock(), 0);
    EXPECT_EQ(obj.fetchunlock(), 0);
    EXPECT_EQ(rep.callCount("unlock"), 0) << "only one bit of the pair is held";
    EXPECT_EQ(obj.fetchlock(), 0);
    EXPECT_EQ(rep.callCount("lock"), 2);
    EXPECT_EQ(obj.getLockFlags(), 0x5u);
}

TEST(ObjectLock, UnlockFamilyWithoutARepositoryGivesZero) {
    TRepositObject source;
    LockLogRepository rep;
    source.changeReposit(&rep);
    // The three locks together give 0x1, 0x4 and 0x6, which makes 0x7. The copy made below carries
    // these bits and then loses its repository, so it holds locks that it can't release.
    ASSERT_EQ(source.readlock(), 0);
    ASSERT_EQ(source.execlock(), 0);
    ASSERT_EQ(source.savelock(), 0);
    TRepositObject obj(source);
    obj.changeReposit(nullptr);
    EXPECT_EQ(obj.readunlock(), 0);
    EXPECT_EQ(obj.execunlock(), 0);
    EXPECT_EQ(obj.fetchunlock(), 0);
    EXPECT_EQ(obj.saveunlock(), 0);
    EXPECT_EQ(obj.getLockFlags(), 0x7u) << "nothing was released";
}

TEST(ObjectLock, LockByTypeDispatches) {
    LockLogRepository rep;
    TRepositObject obj;
    obj.changeReposit(&rep);
    EXPECT_EQ(obj.lock(1), 0);
    EXPECT_EQ(obj.lock(2), 0);
    EXPECT_EQ(obj.lock(4), 0);
    EXPECT_EQ(obj.getLockFlags(), 0x7u);
    // Only the single types 1, 2 and 4 are accepted by number. The pairs 5 and 6 have their own
    // methods and give -1 here, even for the unlock of 6, whose two bits are both held at that
    // point.
    EXPECT_EQ(obj.lock(5), -1);
    EXPECT_EQ(obj.lock(8), -1);
    EXPECT_EQ(obj.unlock(6), -1);
    EXPECT_EQ(obj.unlock(1), 0);
    EXPECT_EQ(obj.unlock(2), 0);
    EXPECT_EQ(obj.unlock(4), 0);
    EXPECT_EQ(obj.getLockFlags(), 0u);
}

TEST(ObjectRepository, HasChangedAsksTheRepository) {
    TRepositObject obj;
    // Without a repository the answer is 0, unchanged. With one, both numbers are passed on as
    // they are and its answer is returned.
    EXPECT_EQ(obj.hasChanged(3, 4), 0);
    LockLogRepository rep;
    rep.setResult("hasChanged", 1);
    obj.changeReposit(&rep);
    EXPECT_EQ(obj.hasChanged(3, 4), 1);
    EXPECT_EQ(rep.calls().back().joinedArgs(), "ptr, 3, 4");
}

TEST(ObjectRepository, PermissionsComeFromTheCurrentFolder) {
    // Permissions 1, 2 and 3 stand for the bits 0x1, 0x2 and 0x4, and everyone's rights are the
    // same bits shifted up by 16. So 0x40000 grants permission 3 to user 4, whereas 0x1 helps the
    // owner, user 3, and not user 4.
    struct Case {
        unsigned permissions, flags;
        uint32_t userId;
        uint16_t permission;
        int expected;
    };
    // Owner 3, group 9. Owner rights are bits 0x1 0x2 0x4, everyone's 0x10000 0x20000 0x40000.
    const Case cases[] = {
        {0x00001, 0, 3, 1, 1}, {0x00001, 0, 3, 2, 0}, {0x00001, 0, 4, 1, 0},
        {0x10000, 0, 4, 1, 1}, {0x40000, 0, 4, 3, 1}, {0x00002, 1, 3, 2, 0},  // read-only folder
        {0x00002, 2, 3, 2, 1}, {0x00007, 0, 3, 4, 0},                         // no such permission
    };
    // Flag 1 makes the folder read-only and takes permission 2 away from its owner, while flag 2
    // with the same rights leaves it in place.
    for (const Case& c : cases) {
        LockLogRepository rep;
        rep.setCurrentFolder(3, 9, c.permissions, c.flags);
        VersionedThing obj;
        obj.changeReposit(&rep);
        TRepUser user(c.userId, u"someone");
        EXPECT_EQ(obj.checkPermissions(&user, c.permission), c.expected)
            << std::hex << c.permissions << " user " << c.userId << " perm " << c.permission;
    }
    // The owner holds all three rights here, so the two refusals below come from the object: the
    // first has no folder id and the second no repository.
    LockLogRepository rep;
    rep.setCurrentFolder(3, 9, 0x7, 0);
    TRepUser owner(3, u"owner");
    VersionedThing inNoFolder;
    inNoFolder.changeReposit(&rep);
    inNoFolder.m_subjectId = 0;
    EXPECT_EQ(inNoFolder.checkPermissions(&owner, 1), 0);
    VersionedThing detached;
    EXPECT_EQ(detached.checkPermissions(&owner, 1), 0);
}

// ---- defaults of the virtual protocol ----

TEST(ObjectDefaults, BaseBodiesAreSilentDefaults) {
    // The base class answers without reporting anything. Calls that would reach storage fail with
    // -1, while the hooks that derived kinds override mostly succeed and let the work go on. Two
    // base objects are neither equal nor ordered.
    AssertRecorder rec;
    TRepositObject obj;
    TRepositObject other;
    zostream* noLog = nullptr;
    QvUString text(u"keep");
    EXPECT_EQ(obj == other, 0);
    EXPECT_EQ(obj < other, 0);
    EXPECT_EQ(obj.fetchRep(), -1);
    EXPECT_EQ(obj.insertRep(noLog), -1);
    EXPECT_EQ(obj.updateRep(noLog), -1);
    EXPECT_EQ(obj.deleteRep(noLog), -1);
    EXPECT_EQ(obj.getObjectTypeName(), QvUString(u"Object"));
    EXPECT_EQ(obj.getDispName(), QvUString(u"<name>"));
    EXPECT_EQ(obj.getExtraName().isEmpty(), 1);
    EXPECT_EQ(obj.getLockValidateQuery(text, 0), -1);
    EXPECT_EQ(obj.validateObject(noLog, text, 0), 0);
    // Starts at 0 so that the 1 checked below must have been written by the call. The return value
    // and this output are separate answers.
    int identical = 0;
    EXPECT_EQ(obj.isIdentical(&other, identical), 1);
    EXPECT_EQ(identical, 1);
    EXPECT_EQ(obj.handleElement(nullptr), &obj);
    EXPECT_EQ(obj.pluginHandleElement(nullptr), &obj);
    EXPECT_EQ(obj.countIds(&other, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(obj.setIds(nullptr, 0), 1);
    EXPECT_EQ(obj.fixDependencies(nullptr), 1);
    EXPECT_EQ(obj.fixShortcut(nullptr, 0), 1);
    EXPECT_EQ(obj.assignIds(nullptr), 0);
    EXPECT_EQ(obj.getVersionProps(0), nullptr);
    EXPECT_EQ(obj.getInvalidateRefs(), nullptr);
    EXPECT_EQ(obj.getLowestDowngradeVersion(), 1u);
    EXPECT_EQ(obj.getClassVersion(), 0u);
    EXPECT_EQ(obj.isLatestVersion(), 0);
    EXPECT_EQ(rec.count(), 0u);
}

// ---- copies ----

TEST(ObjectCopy, CopiesNeverShareTheSdkWrapper) {
    LockLogRepository rep;
    VersionedThing a;
    a.changeReposit(&rep);
    a.setAuxValue(-9);
    a.setLastSaved(u"2024-01-02");
    // The object takes over the wrapper and deletes it. A copy therefore starts without one, and
    // an assignment target keeps its own; sharing would delete the same wrapper twice. The
    // repository, the auxiliary value and the save time are copied as usual.
    a.adoptSdkObject(new QvNULLObject);
    VersionedThing copy(a);
    EXPECT_EQ(copy.sdkObject(), nullptr);
    EXPECT_EQ(copy.getRepository(), &rep);
    EXPECT_EQ(copy.getAuxValue(), -9);
    EXPECT_EQ(copy.getLastSaved(), QvUString(u"2024-01-02"));

    VersionedThing b;
    auto* own = new QvNULLObject;
    b.adoptSdkObject(own);
    b = a;
    EXPECT_EQ(b.sdkObject(), own);
    EXPECT_EQ(b.getAuxValue(), -9);
    // Each wrapper is deleted once by its own object (the sanitizers check).
}

TEST(ObjectCopy, DeepCopyMakesTheSameKind) {
    LockLogRepository rep;
    VersionedThing a;
    a.changeReposit(&rep);
    a.setModified(1);
    a.m_version = 8;
    // The caller owns the copy. The cast below shows that it has the class of the source, not just
    // the base class, and it also takes over the version, status and repository.
    std::unique_ptr<TRepositObject> copy(a.createDeepCopy(0, nullptr));
    ASSERT_NE(copy, nullptr);
    auto* v = dynamic_cast<VersionedThing*>(copy.get());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_version, 8u);
    EXPECT_EQ(v->getStatus(), a.getStatus());
    EXPECT_EQ(v->getRepository(), &rep);
}

TEST(ObjectCopy, FailedDeepCopyGivesNull) {
    VersionedThing a;
    // Makes the copying step of this kind report failure, so that createDeepCopy has to give up.
    a.m_copyResult = 0;
    EXPECT_EQ(a.createDeepCopy(0, nullptr), nullptr);  // the half-made copy is deleted
}

TEST(ObjectCopy, ReplaceKeepsTheRepositoryAndSelfCopiesAreReported) {
    LockLogRepository mine, theirs;
    TRepositObject a, b;
    a.changeReposit(&mine);
    a.setAuxValue(1);
    b.changeReposit(&theirs);
    b.setAuxValue(2);
    b.setModified(1);
    // Replacing takes the other object's values but keeps the target's own repository. The plain
    // copy further down takes the repository as well, which is the difference between the two.
    EXPECT_EQ(a.replaceObject(&b, 0, nullptr), 1);
    EXPECT_EQ(a.getRepository(), &mine);
    EXPECT_EQ(a.getAuxValue(), 2);
    EXPECT_EQ(a.getStatus(), b.getStatus());
    EXPECT_EQ(a.copyObject(&b, 0, nullptr), 1);
    EXPECT_EQ(a.getRepository(), &theirs);

    AssertRecorder rec;
    // Copying from itself or from null returns 1, the same as success, so the report is the only
    // sign that something is wrong. The four calls give four reports and leave the object as it
    // was.
    EXPECT_EQ(a.copyObject(&a, 0, nullptr), 1);
    EXPECT_EQ(a.copyObject(nullptr, 0, nullptr), 1);
    EXPECT_EQ(a.appendObject(nullptr, 0, nullptr), 1);
    a.bitwiseCopy(&a);
    EXPECT_EQ(rec.count(), 4u);
    EXPECT_EQ(a.getRepository(), &theirs);
}

// ---- archive form ----

namespace {

std::unique_ptr<QvBufferArchive> reposobjWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return ar;
}

// Reads through a new archive over the written bytes, so the writing archive must still exist
// during the call. The caller owns the result, which is null when the read fails.
std::unique_ptr<TObject> reposobjReadRoot(QvBufferArchive& written) {
    QvBufferArchive in(written.getBuffer(), written.getSize());
    return std::unique_ptr<TObject>(in.readRootObject());
}

// The block that ShuffledBlock writes by hand holds these same values, and one test compares the
// two, so a change here must be made there too. The caller owns the object.
TRepositObject* sample() {
    auto* obj = new TRepositObject;
    obj->setNew(1);
    obj->setModified(1);
    obj->setAuxValue(-42);
    obj->setLastSaved(u"12/31/2023 23:59:59");
    obj->setCurObjVersion(3);
    obj->setObjBCmptReadOnly(1);
    return obj;
}

// Compares the seven values that travel in the archive block. The repository is left out because
// it isn't archived.
void expectSameState(const TRepositObject& a, const TRepositObject& b) {
    EXPECT_EQ(a.getStatus(), b.getStatus());
    EXPECT_EQ(a.getLockFlags(), b.getLockFlags());
    EXPECT_EQ(a.getLastSaved(), b.getLastSaved());
    EXPECT_EQ(a.getAuxValue(), b.getAuxValue());
    EXPECT_EQ(a.getChangeCount(), b.getChangeCount());
    EXPECT_EQ(a.getCurObjVersion(), b.getCurObjVersion());
    EXPECT_EQ(a.isObjBCmptReadOnly(), b.isObjBCmptReadOnly());
}

}  // namespace

// Written under the object base's class id with a hand-made block.
class ShuffledBlock : public TRepositObject {
    QV_DECLARE_SERIAL(ShuffledBlock)

  public:
    enum Form { kShuffled, kEmpty, kSkipMe } m_form = kShuffled;
    void serialize(QvArchive& ar) const override {
        // The part of the topmost base comes first and the tagged block second, which is the order
        // the reader expects.
        TObject::serialize(ar);
        ar.writeObjectBegin();
        if (m_form == kShuffled) {
            // The tags come out of order, with an unknown tag 9 and the retired tag 5 among them.
            // The reader has to pick its fields by tag and skip those two without losing its
            // place.
            ar.writeInt(7, 1);
            ar.writeUInt(6, 3);
            ar.writeString(9, u"a field a newer writer added");
            ar.writeUInt(4, 1);
            ar.writeInt(5, 1234);  // retired tag
            ar.writeInt(3, -42);
            ar.writeString(2, u"12/31/2023 23:59:59");
            ar.writeInt(1, 0);
            // The same three bits that the sample object gets from being marked new and then
            // modified.
            ar.writeInt(0, static_cast<int>(ST_NEW | ST_NEW_VERSION | ST_MODIFIED));
        }
        ar.writeObjectEnd();
    }
};
QV_IMPLEMENT_SERIAL_PART(ShuffledBlock, TRepositObject)

TEST(ObjectArchive, BlockRoundTrips) {
    std::unique_ptr<TRepositObject> original(sample());
    // Makes sure that the count to be compared is not zero. Otherwise a reader that dropped this
    // field would pass unnoticed.
    ASSERT_EQ(original->getChangeCount(), 1u);
    auto ar = reposobjWriteRoot(*original);
    std::unique_ptr<TObject> back = reposobjReadRoot(*ar);
    auto* obj = dynamic_cast<TRepositObject*>(back.get());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetRuntimeClass()->getClassId(), CLASSID_TRepositObject);
    expectSameState(*obj, *original);
    EXPECT_EQ(obj->getRepository(), nullptr) << "the repository is not archived";
}

TEST(ObjectArchive, ReadingGoesByTagWhateverTheOrder) {
    std::unique_ptr<TRepositObject> original(sample());
    ShuffledBlock shuffled;
    auto ar = reposobjWriteRoot(shuffled);
    std::unique_ptr<TObject> back = reposobjReadRoot(*ar);
    auto* obj = dynamic_cast<TRepositObject*>(back.get());
    ASSERT_NE(obj, nullptr);
    // The bytes carry the class id of the base, so the reader creates a plain TRepositObject and
    // never a ShuffledBlock.
    EXPECT_EQ(obj->GetRuntimeClass(), QV_RUNTIME_CLASS(TRepositObject));
    expectSameState(*obj, *original);
}

TEST(ObjectArchive, EmptyBlockGivesDefaults) {
    ShuffledBlock empty;
    empty.m_form = ShuffledBlock::kEmpty;
    auto ar = reposobjWriteRoot(empty);
    std::unique_ptr<TObject> back = reposobjReadRoot(*ar);
    auto* obj = dynamic_cast<TRepositObject*>(back.get());
    ASSERT_NE(obj, nullptr);
    // A field whose tag is absent keeps the value the constructor gave it, so a block with no
    // fields equals a fresh object.
    expectSameState(*obj, TRepositObject());
}

// Records the tags of the object base's block in the order they come.
struct TagRecorder : public TRepositObject {
    // Filled by deserialize, which takes the base's place, notes each tag and steps over its
    // content. The tag has to be read before the field can be skipped.
    std::vector<short> tags;
    void deserialize(QvArchive& a, TObject*) override {
        TObject::deserialize(a, nullptr);
        (void)a.readObjectBegin();  // the archive keeps the failure; the root read reports it
        while (!a.isEndOfObject()) {
            tags.push_back(a.readTag());
            (void)a.skipField();  // the archive keeps the failure; the root read reports it
        }
        (void)a.readObjectEnd();  // the archive keeps the failure; the root read reports it
    }
};

TEST(ObjectArchive, WriterKeepsTheTagOrderAndNeverWritesTagFive) {
    std::unique_ptr<TRepositObject> original(sample());
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    // Written as a tagged field and not as a root, because a root read would create its own
    // TRepositObject. This way the block can be read into the recorder.
    out->writeObject(1, original.get());
    QvBufferArchive in(out->getBuffer(), out->getSize());
    ASSERT_EQ(in.readTag(), 1);
    TagRecorder recorder;
    ASSERT_EQ(in.readEmbeddedObject(&recorder), 0);
    const std::vector<short> expected = {0, 1, 2, 3, 4, 6, 7};
    EXPECT_EQ(recorder.tags, expected);
}

TEST(ObjectArchive, TruncatedInputFailsCleanly) {
    std::unique_ptr<TRepositObject> original(sample());
    auto ar = reposobjWriteRoot(*original);
    // Tries each length from 0 up to one byte short of the whole. None may give an object, not
    // even one with part of its fields. The recorder catches the assertions raised on the way,
    // whose number doesn't matter here.
    for (unsigned int cut = 0; cut < ar->getSize(); ++cut) {
        AssertRecorder rec;
        QvBufferArchive in(ar->getBuffer(), cut);
        std::unique_ptr<TObject> back(in.readRootObject());
        EXPECT_EQ(back, nullptr) << cut;
    }
}

// ---- versioning helpers and class-version conversion ----

namespace {

// A kind in class version 4 that can go back to 1, one row per step; calls are logged.
class ConvertedThing : public VersionedThing {
  public:
    // Static because the conversion functions are static too and have no ConvertedThing to write
    // to. All tests share it, so each one that compares it clears it first.
    static inline std::vector<std::string> s_log;
    static inline int s_failAt = 0;  // row whose function fails, 0 for none

    // Together with the lowest version 1 below, this gives a valid range of 1 to 4 for conversion
    // targets.
    uint32_t getClassVersion() const override { return 4; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    bool m_withTable = true;
    bool m_gappedTable = false;

  protected:
    // Logs before it decides on failure, so a failing row still appears in the log as its last
    // entry.
    static int step(const char* what, int row) {
        s_log.push_back(std::string(what) + std::to_string(row));
        return row == s_failAt ? -1 : 0;
    }
    static int up1(TRepositObject*, uint32_t) { return step("up", 1); }
    static int up2(TRepositObject*, uint32_t) { return step("up", 2); }
    static int up3(TRepositObject*, uint32_t) { return step("up", 3); }
    static int down1(TRepositObject*, uint32_t) { return step("down", 1); }
    static int down2(TRepositObject*, uint32_t) { return step("down", 2); }
    static int down3(TRepositObject*, uint32_t) { return step("down", 3); }

  public:
    // Public, unlike the functions above, so that a test can build a row of its own. The number 9
    // sets its log entries apart from those of the table.
    static int upOne(TRepositObject*, uint32_t) { return step("up", 9); }
    static int downOne(TRepositObject*, uint32_t) { return step("down", 9); }

  protected:
    // Hands out the table and its length through the references. The tables are static, so the
    // pointer remains valid after the call. A row holds the lower version, the higher version and
    // the functions for going up and down; the gapped table lacks the step from 2 to 3.
    int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override {
        static const TObjConvert rows[] = {{1, 2, &up1, &down1}, {2, 3, &up2, &down2}, {3, 4, &up3, &down3}};
        static const TObjConvert gapped[] = {{1, 2, &up1, &down1}, {3, 4, &up3, &down3}};
        if (!m_withTable) return TRepositObject::getObjConvArray(table, count);
        table = m_gappedTable ? gapped : rows;
        count = m_gappedTable ? 2 : 3;
        return 0;
    }
};

}  // namespace

TEST(ObjectConversion, UpgradeAppliesEachRowInOrder) {
    ConvertedThing obj;
    obj.setCurObjVersion(1);
    ConvertedThing::s_log.clear();
    ConvertedThing::s_failAt = 0;
    // From version 1 to 4 all three rows run, lowest first. The repeated call below finds nothing
    // to do, so the log still has three entries.
    EXPECT_EQ(obj.convertVersionTo(0), 0) << "0 means the class version";
    EXPECT_EQ(obj.getCurObjVersion(), 4u);
    EXPECT_EQ(ConvertedThing::s_log, (std::vector<std::string>{"up1", "up2", "up3"}));
    EXPECT_EQ(obj.isObjBCmptReadOnly(), 0);
    EXPECT_EQ(obj.convertVersionTo(4), 0);
    EXPECT_EQ(ConvertedThing::s_log.size(), 3u) << "already there";
}

TEST(ObjectConversion, OneRowAppliesOnlyWhenItLiesBetweenCurrentAndTarget) {
    ConvertedThing obj;
    ConvertedThing::s_log.clear();
    ConvertedThing::s_failAt = 0;
    const TObjConvert row{2, 3, &ConvertedThing::upOne, &ConvertedThing::downOne};
    // The row covers the step between 2 and 3. Going from 1 to 4 crosses it upwards and from 4 to
    // 1 downwards. Going from 3 to 4 or from 2 to 1 misses it and gives -1. With current and
    // target both 3 there is nothing to do, and the result is 0.
    struct Case {
        uint32_t current, target;
        int expect;
        const char* logged;
    } cases[] = {{1, 4, 0, "up"},   {2, 3, 0, "up"},   {3, 4, -1, ""}, {1, 2, -1, ""},
                 {4, 1, 0, "down"}, {3, 2, 0, "down"}, {2, 1, -1, ""}, {3, 3, 0, ""}};
    for (const auto& c : cases) {
        ConvertedThing::s_log.clear();
        obj.setCurObjVersion(c.current);
        EXPECT_EQ(row.doConvert(&obj, c.target), c.expect) << c.current << "->" << c.target;
        const std::vector<std::string> expected =
            *c.logged ? std::vector<std::string>{std::string(c.logged) + "9"} : std::vector<std::string>{};
        EXPECT_EQ(ConvertedThing::s_log, expected);
    }
    // This row does lie between 1 and 4, so the failure comes from the missing function. A null
    // object fails in the same way.
    const TObjConvert noFunctions{2, 3, nullptr, nullptr};
    obj.setCurObjVersion(1);
    EXPECT_EQ(noFunctions.doConvert(&obj, 4), -1);
    EXPECT_EQ(row.doConvert(nullptr, 4), -1);
}

TEST(ObjectConversion, OutOfRangeTargetsLeaveTheObjectAlone) {
    ConvertedThing obj;
    obj.setCurObjVersion(2);
    ConvertedThing::s_log.clear();
    EXPECT_EQ(obj.convertVersionTo(5), -1);
    EXPECT_EQ(obj.canConvertTo(5), 0);
    EXPECT_EQ(obj.canConvertTo(1), 1);
    // For this question 0 is simply out of range. convertVersionTo differs, since it takes 0 as
    // the class version.
    EXPECT_EQ(obj.canConvertTo(0), 0);
    EXPECT_EQ(obj.getCurObjVersion(), 2u);
    EXPECT_TRUE(ConvertedThing::s_log.empty());
}

TEST(ObjectConversion, DowngradeMarksTheDataReadOnlyEvenWhenARowFails) {
    ConvertedThing obj;
    obj.setCurObjVersion(4);
    ConvertedThing::s_log.clear();
    // The downgrade from 4 to 2 runs row 3 first, which takes the data to 3, and then fails in row
    // 2. The version therefore stays at 3, and the read-only mark is set although the target
    // wasn't reached.
    ConvertedThing::s_failAt = 2;
    EXPECT_EQ(obj.convertVersionTo(2), -1);
    EXPECT_EQ(ConvertedThing::s_log, (std::vector<std::string>{"down3", "down2"}));
    EXPECT_EQ(obj.isObjBCmptReadOnly(), 1);
    EXPECT_EQ(obj.getCurObjVersion(), 3u) << "the version the data reached before the failing row";

    ConvertedThing::s_failAt = 0;
    ConvertedThing ok;
    ok.setCurObjVersion(4);
    EXPECT_EQ(ok.convertVersionTo(2), 0);
    EXPECT_EQ(ok.getCurObjVersion(), 2u);
    EXPECT_EQ(ok.isObjBCmptReadOnly(), 1);
}

TEST(ObjectConversion, FailedUpgradeRecordsTheVersionReached) {
    ConvertedThing obj;
    obj.setCurObjVersion(1);
    ConvertedThing::s_log.clear();
    // Row 1 takes the data from 1 to 2 and row 2 fails, so row 3 is never called. The object stays
    // at 2 and can still be written, because only a downgrade sets the read-only mark.
    ConvertedThing::s_failAt = 2;
    EXPECT_EQ(obj.convertVersionTo(4), -1);
    EXPECT_EQ(ConvertedThing::s_log, (std::vector<std::string>{"up1", "up2"}));
    EXPECT_EQ(obj.getCurObjVersion(), 2u) << "row 1 was applied, row 2 was not";
    EXPECT_EQ(obj.isObjBCmptReadOnly(), 0);
    // Put back to 0 because the setting is static and would make row 2 fail in later tests as
    // well.
    ConvertedThing::s_failAt = 0;
}

TEST(ObjectConversion, KindWithoutATableOnlyMovesTheVersion) {
    ConvertedThing obj;
    obj.m_withTable = false;
    obj.setCurObjVersion(1);
    // With no rows there is nothing to run, and the conversion counts as done. The comparison also
    // finds no rows between 3 and 1 and calls the versions equal.
    EXPECT_EQ(obj.convertVersionTo(3), 0);
    EXPECT_EQ(obj.getCurObjVersion(), 3u);
    EXPECT_EQ(obj.compObjVersion(1), 0);
}

TEST(ObjectConversion, CompareCountsTheRowsBetween) {
    ConvertedThing obj;
    obj.setCurObjVersion(2);
    // The sign tells on which side of the current version 2 the argument lies: 1 for higher, -1
    // for lower. Numbers outside the known range, such as 9 and 0, are answered in the same way. A
    // 0 means no conversion is needed, not that the numbers are equal, as the gapped table shows.
    EXPECT_EQ(obj.compObjVersion(2), 0);
    EXPECT_EQ(obj.compObjVersion(9), 1);
    EXPECT_EQ(obj.compObjVersion(0), -1);
    EXPECT_EQ(obj.compObjVersion(4), 1);
    EXPECT_EQ(obj.compObjVersion(1), -1);
    obj.m_gappedTable = true;
    EXPECT_EQ(obj.compObjVersion(3), 0) << "no row lies between 2 and 3";
}

TEST(ObjectVersioning, PersistentVersionNumberAndCheckOutRules) {
    VersionedThing obj;
    obj.m_version = 3;
    EXPECT_EQ(obj.getPersistentVersionNumber(0), 3u);
    // While an object is marked as a new version, the stored number is one lower, so 3 gives 2. An
    // object that is new altogether gives its own number again, although it carries the
    // new-version mark too.
    obj.setNewVersion(1);
    EXPECT_EQ(obj.getPersistentVersionNumber(0), 2u);
    obj.setNew(1);
    EXPECT_EQ(obj.getPersistentVersionNumber(0), 3u);

    struct Case {
        uint32_t type;
        int reusable;
        int expected;
    };
    // Types 30 and 31 can be checked out even when not reusable, and 32 to 34 cannot even when
    // reusable. For type 2 the reusable flag decides.
    const Case cases[] = {{30, 0, 1}, {31, 0, 1}, {32, 1, 0}, {33, 1, 0}, {34, 1, 0}, {2, 1, 1}, {2, 0, 0}};
    LockLogRepository rep;
    for (const Case& c : cases) {
        VersionedThing o;
        o.changeReposit(&rep);
        o.m_objectType = c.type;
        o.m_reusable = c.reusable;
        EXPECT_EQ(o.canCheckoutObject(), c.expected) << c.type;
    }
    VersionedThing off;
    LockLogRepository noVersions;
    noVersions.setVersioningEnabled(0);
    off.changeReposit(&noVersions);
    // Set so that switched-off versioning is what refuses the check-out, and not a missing
    // reusable flag.
    off.m_reusable = 1;
    EXPECT_EQ(off.canCheckoutObject(), 0);
}

TEST(ObjectVersioning, RevertDecision) {
    LockLogRepository rep;
    VersionedThing obj;
    obj.changeReposit(&rep);
    // A given time is compared with this one: 100 is not later and gives 0, 101 is later and gives
    // 1. A time of 0 means none is known, and then the repository's hasChanged decides.
    obj.m_utcLastSaved = 100;
    EXPECT_EQ(obj.doRevert(nullptr, 0, 100), 0);
    EXPECT_EQ(obj.doRevert(nullptr, 0, 101), 1);
    EXPECT_EQ(obj.doRevert(nullptr, 0, 0), 0);
    rep.setResult("hasChanged", 1);
    EXPECT_EQ(obj.doRevert(nullptr, 0, 0), 1);
    obj.setModified(1);  // delayed, but it counts as modified
    // Reset so that the 1 below can only come from the modification, as the time of 100 is no
    // reason to revert either.
    rep.setResult("hasChanged", 0);
    EXPECT_EQ(obj.doRevert(nullptr, 0, 100), 1);
    VersionedThing fresh;
    // A new object isn't reverted even though it is modified.
    fresh.setNew(1);
    fresh.setModified(1);
    EXPECT_EQ(fresh.doRevert(nullptr, 0, 5), 0);
}

// ---- stand-ins for what later subsystems supply ----

TEST(ObjectStandIns, ReportAndFailWhateverTheirInputs) {
    VersionedThing a;
    struct Case {
        const char* name;
        std::function<bool()> failed;
    };
    const Case cases[] = {
        {"getIObject", [&] { return a.getIObject() == nullptr; }},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that the one report counted belongs to this call alone.
        AssertRecorder rec;
        EXPECT_TRUE(c.failed()) << c.name;
        EXPECT_EQ(rec.count(), 1u) << c.name;
    }
}

TEST(ObjectDump, FailedOpenWriteOrCloseIsAFailedDump) {
    TRepositObject obj;
    {
        AssertRecorder rec;
        // A file that can't be opened is both reported and returned as -1.
        EXPECT_EQ(obj.dumpToFile(u"/nonexistent-dir/dump.bin", 0, 0), -1);
        EXPECT_EQ(rec.count(), 1u);
    }
    // The device takes the open and refuses the bytes when they are flushed.
    EXPECT_EQ(obj.dumpToFile(u"/dev/full", 0, 0), -1);
    // The ordinary case, a writable path. The file is removed afterwards so that the test leaves
    // nothing behind.
    const std::string path = processTempPath("reposobj_dump.bin");
    EXPECT_EQ(obj.dumpToFile(QvUString(path.c_str()), 0, 0), 0);
    std::remove(path.c_str());
}
