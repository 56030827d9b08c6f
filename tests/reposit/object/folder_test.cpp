// Folders: the permission word, the access decision, text forms, archive and queries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/object/tfolder.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refsql.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/sec_host.h"

namespace {

// Each call builds a fresh group object, so two users made here share a group through its id
// alone. The caller owns the returned user and puts it in a unique_ptr.
TRepUser* memberOf(uint32_t userId, uint32_t groupId) {
    auto* u = new TRepUser(userId, u"u");
    u->addGroup(new TRepGroup(groupId, u"g"));
    return u;
}

}  // namespace

// The default word splits into one byte per party: 0x07 for the owner, 0x03 for the group in the
// next byte and 0x01 for everyone in the third. Within a byte, bit 0 is read, bit 1 write and bit
// 2 execute, so party p and permission q sit at bit (p - 1) * 8 + (q - 1).
TEST(Folder, DefaultWordGrantsOwnerAllGroupReadWriteEveryoneRead) {
    TRepFolder f;
    EXPECT_EQ(f.getPermissions(), 0x10307u);
    // Rows are owner, group and everyone, and columns are read, write and execute. Both codes
    // start at 1, hence the minus one on each index below.
    const int expected[3][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}};
    for (uint16_t party = 1; party <= 3; ++party)
        for (uint16_t perm = 1; perm <= 3; ++perm)
            EXPECT_EQ(f.hasPermission(party, perm), expected[party - 1][perm - 1]) << party << "," << perm;
    EXPECT_EQ(f.getObjectType(), 29u);
    EXPECT_EQ(f.getObjectTypeName(), QvUString(u"Folder"));
    EXPECT_EQ(f.getCurObjVersion(), 1u);
    EXPECT_EQ(f.isSecureObject(), 0);
}

TEST(Folder, RightsAreSetAndRevokedOneAtATimeAndOnlyInsideTheTable) {
    TRepFolder f;
    // Everyone plus execute is bit 2 * 8 + 2 = 18, which is 0x040000. The other rights must stay
    // as they were, because a call adds one bit and does not replace the party's byte.
    f.setPermissions(3, 3);
    EXPECT_EQ(f.getPermissions(), 0x10307u | 0x040000u);
    // Owner plus write is bit 1, so 0x2 is cleared and the owner keeps read and execute.
    f.revokePermissions(1, 2);
    EXPECT_EQ(f.getPermissions(), (0x10307u | 0x040000u) & ~0x2u);

    // Pairs outside 1..3 are refused rather than folded onto another party's bits.
    const std::pair<uint16_t, uint16_t> bad[] = {{0, 1}, {4, 1}, {1, 0}, {1, 4}, {5, 3}, {0xFFFF, 0xFFFF}};
    // The word is captured after the valid changes, so the final comparison catches a refused pair
    // that set a bit as well as one that cleared a bit. Party 5 with permission 3 would work out
    // to bit 34, beyond a 32-bit word.
    const uint32_t before = f.getPermissions();
    for (const auto& [party, perm] : bad) {
        f.setPermissions(party, perm);
        f.revokePermissions(party, perm);
        EXPECT_EQ(f.hasPermission(party, perm), 0) << party << "," << perm;
    }
    EXPECT_EQ(f.getPermissions(), before);
}

// Rights add up across the three parties: a party that lacks a right does not deny it, and the
// next one that applies to the user is still asked. User 7 in group 30 therefore gets execute from
// the group, while user 7 outside that group does not, since everyone has no execute either.
TEST(Folder, AccessDecisionAsksOwnerThenGroupThenEveryone) {
    TRepFolder f;
    f.setOwnerId(7);
    f.setGroupId(30);
    f.revokePermissions(1, 3);  // the owner lacks execute...
    f.setPermissions(2, 3);     // ...but the group has it
    std::unique_ptr<TRepUser> owner(memberOf(7, 30));
    std::unique_ptr<TRepUser> ownerOutside(new TRepUser(7, u"o"));
    std::unique_ptr<TRepUser> member(memberOf(8, 30));
    std::unique_ptr<TRepUser> stranger(new TRepUser(9, u"s"));
    struct Case {
        const TRepUser* user;
        uint16_t perm;
        int allowed;
    };
    // A null user is refused even read, although everyone holds that right, so a missing user does
    // not count as a stranger. Permission codes 0 and 4 are refused even for the owner.
    const Case cases[] = {
        {owner.get(), 1, 1},        {owner.get(), 2, 1},    {owner.get(), 3, 1},  // execute via the group
        {ownerOutside.get(), 3, 0}, {member.get(), 2, 1},   {member.get(), 3, 1}, {stranger.get(), 1, 1},
        {stranger.get(), 2, 0},     {stranger.get(), 3, 0}, {nullptr, 1, 0},      {owner.get(), 0, 0},
        {owner.get(), 4, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(f.isAllowed(c.perm, c.user), c.allowed) << c.perm;
}

// The read-only attribute is checked ahead of both ownership and privilege for writes, but leaves
// read and execute alone. The super user is neither the owner nor given a group here, and everyone
// has no execute by default, so the execute that is allowed comes from the privilege word.
TEST(Folder, ReadOnlyFolderRefusesWritesEvenToASuperUser) {
    TRepUser super(1, u"admin");
    super.setPrivilege(0xFFFFFFFF, 0);
    TRepUser owner(7, u"owner");
    // Bit 0 of the attribute word makes the folder read-only. Value 3 has a second bit set as
    // well, which shows that the bit is tested on its own and the word is not compared with 1.
    for (uint32_t attr : {1u, 3u}) {
        TRepFolder f;
        f.setOwnerId(7);
        f.setFolderAttr(attr);
        EXPECT_EQ(f.isReadOnly(), 1);
        EXPECT_EQ(f.isAllowed(2, &super), 0) << attr;
        EXPECT_EQ(f.isAllowed(2, &owner), 0) << attr;
        EXPECT_EQ(f.isAllowed(1, &owner), 1) << attr;
        EXPECT_EQ(f.isAllowed(3, &super), 1) << attr;
    }
    // With attribute 2 the read-only bit is clear, so the super user's write goes through. This
    // ties the refusals above to that bit and not to just any nonzero attribute.
    TRepFolder writable;
    writable.setFolderAttr(2);
    EXPECT_EQ(writable.isAllowed(2, &super), 1);
}

TEST(Folder, PermissionTextAndAttributeBits) {
    TRepFolder f;
    QvUString o, g, e;
    // The three outputs are the owner, group and everyone parts, three characters each. A missing
    // right leaves a dash in its place, so positions stay fixed.
    f.getPermissionsAsString(o, g, e);
    EXPECT_EQ(o + g + e, QvUString(u"rwxrw-r--"));
    for (uint16_t party = 1; party <= 3; ++party)
        for (uint16_t perm = 1; perm <= 3; ++perm) f.revokePermissions(party, perm);
    f.getPermissionsAsString(o, g, e);
    EXPECT_EQ(o, QvUString(u"---"));
    EXPECT_EQ(g, QvUString(u"---"));
    EXPECT_EQ(e, QvUString(u"---"));

    // Persistent checkout is stored inverted: a new folder has it enabled, and enabling it again
    // brings the attribute word back to 0. Disabling it must not touch the read-only bit, which
    // shares the same word.
    EXPECT_EQ(f.isPersistentCheckOutEnabled(), 1);
    f.enablePersistentCheckOut(0);
    EXPECT_EQ(f.isPersistentCheckOutEnabled(), 0);
    EXPECT_EQ(f.isReadOnly(), 0);
    f.enablePersistentCheckOut(1);
    EXPECT_EQ(f.getFolderAttr(), 0u);

    // The array is indexed by the frozen state. States 1 and 2 count as frozen, while 0, 3 and 4
    // do not, so a plain nonzero test would be wrong.
    const int frozen[] = {0, 1, 1, 0, 0};
    for (uint32_t state = 0; state < 5; ++state) {
        f.setFrozenState(state);
        EXPECT_EQ(f.isFrozen(), frozen[state]) << state;
    }
}

// Equality and ordering go by folder id, so two folders with different names and the same id 4
// compare equal.
TEST(Folder, ComparesByIdAndAssignKeepsTheBasePart) {
    TRepFolder a, b;
    a.setFolderId(4);
    a.setFolderName(u"one");
    b.setFolderId(4);
    b.setFolderName(u"two");
    EXPECT_EQ(a == b, 1);
    b.setFolderId(5);
    EXPECT_EQ(a < b, 1);
    EXPECT_EQ(b < a, 0);

    // The new mark belongs to the base part. assign() copies the id and name but leaves the
    // target's own mark at 0, whereas the copy constructor carries the mark over. Code that
    // switches between the two changes that state.
    b.setNew(1);
    a.assign(b);
    EXPECT_EQ(a.getFolderId(), 5u);
    EXPECT_EQ(a.getFolderName(), QvUString(u"two"));
    EXPECT_EQ(a.isNew(), 0);
    TRepFolder c(b);
    EXPECT_NE(c.isNew(), 0);
}

// Members get values that differ from a new folder's where that matters, so a member left out of
// the archive shows up after the read. Adding a member to the folder means extending both the
// setters and the checks here.
TEST(Folder, ArchiveKeepsEveryMember) {
    TRepFolder f;
    f.setFolderId(12);
    f.setFolderName(u"Sales");
    f.setInUse(1);
    f.setDescription(u"d");
    f.setSourceType(2);
    f.setShared(1);
    f.setOwnerId(7);
    f.setGroupId(30);
    // Removing everyone's read clears 0x10000 from the default 0x10307 and leaves the 0x307
    // expected after the read.
    f.revokePermissions(3, 1);
    f.setCreationTime(u"12/13/2026 10:00:00");
    f.setFolderAttr(3);
    f.setUuid(u"a-b-c");
    f.setCreateInfo(9);
    f.setFrozenState(2);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&f), 0);
    std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
    std::unique_ptr<TObject> read(in->readRootObject());
    // The archive hands back a TObject, so the cast also checks that the concrete class was
    // restored. The unique_ptr keeps ownership and the cast pointer just borrows it.
    auto* back = dynamic_cast<TRepFolder*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getFolderId(), 12u);
    EXPECT_EQ(back->getFolderName(), QvUString(u"Sales"));
    EXPECT_EQ(back->getInUse(), 1u);
    EXPECT_EQ(back->getDescription(), QvUString(u"d"));
    EXPECT_EQ(back->getSourceType(), 2u);
    EXPECT_EQ(back->getShared(), 1u);
    EXPECT_EQ(back->getOwnerId(), 7u);
    EXPECT_EQ(back->getGroupId(), 30u);
    EXPECT_EQ(back->getPermissions(), 0x307u);
    EXPECT_EQ(back->getCreationTime(), QvUString(u"12/13/2026 10:00:00"));
    EXPECT_EQ(back->getFolderAttr(), 3u);
    EXPECT_EQ(back->getUuid(), QvUString(u"a-b-c"));
    EXPECT_EQ(back->getCreateInfo(), 9u);
    EXPECT_EQ(back->getFrozenState(), 2u);
    // A folder is its own subject, so both the subject id and the object id answer with the folder
    // id 12.
    EXPECT_EQ(back->getSubjectId(0), 12u);
    EXPECT_EQ(back->getObjectId(), 12u);
}

TEST(Folder, LastSavedAndLockValidationQueries) {
    TRepFolder f;
    // This id is above 2147483647, so writing it as a signed 32-bit number would give -294967296
    // in the query.
    f.setFolderId(4000000000u);
    QvUString q;
    RObjectID id(29, 1, 4000000000u, 0, 0);
    EXPECT_EQ(f.getLastSavedQuery(q, id, 0), 0);
    EXPECT_EQ(refRunLibrarySql(q), 0);
    EXPECT_EQ(q, QvUString(u"SELECT B.CREATION_TIME  FROM  OPB_SUBJECT B WHERE B.SUBJ_ID = 4000000000 "));

    {
        // The recorder lives in its own block so that it counts just the assertion raised by
        // asking for the query without a repository. That call fails with -1, so changeReposit()
        // has to come first.
        AssertRecorder rec;
        EXPECT_EQ(f.getLockValidateQuery(q, 0), -1);
        EXPECT_EQ(rec.count(), 1u);
    }
    SecRepository rep;
    rep.setRepositoryId(9);
    f.changeReposit(&rep);
    f.setFolderId(21);
    // The query joins three selects of eight columns each: locks held inside folder 21, a row for
    // the folder itself with zeros in the lock columns and its creation time, and locks on
    // repository 9 as object type 43. A column added to one select must be added to the others, or
    // the UNION is invalid.
    EXPECT_EQ(f.getLockValidateQuery(q, 0), 0);
    EXPECT_EQ(refRunLibrarySql(q), 0);
    EXPECT_EQ(
        q, QvUString(u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.OBJECT_ID, '', "
                     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
                     u"A.SUBJECT_ID   = 21 UNION  SELECT 0, 0, '', B.SUBJ_ID, B.CREATION_TIME, 29 ,'', 0 "
                     u"FROM  OPB_SUBJECT B  WHERE  B.SUBJ_ID = 21 UNION  SELECT A.OBJECT_LOCK_TYPE, "
                     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, "
                     u"A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = 9 AND  A.OBJECT_TYPE_ID =  "
                     u"43"));
}

// Read as signed 32-bit numbers, 2147483648 would become -2147483648 and 4294967295 would become
// -1. Folder and repository ids differ in each case so that a swap of the two would also be
// noticed.
TEST(Folder, LockValidationQueryWritesIdsOfTwoToThe31AndAboveUnsigned) {
    SecRepository rep;
    TRepFolder f;
    f.changeReposit(&rep);
    struct Case {
        uint32_t folderId, repositoryId;
        const char* folderText;
        const char* repositoryText;
    };
    const Case cases[] = {
        {2147483648u, 2147483649u, "2147483648", "2147483649"},
        {4294967295u, 3000000000u, "4294967295", "3000000000"},
    };
    for (const Case& c : cases) {
        rep.setRepositoryId(c.repositoryId);
        f.setFolderId(c.folderId);
        QvUString q;
        ASSERT_EQ(f.getLockValidateQuery(q, 0), 0);
        EXPECT_EQ(refRunLibrarySql(q), 0);
        const std::string text = q.toUtf8();
        const std::string folder(c.folderText);
        EXPECT_NE(text.find("A.SUBJECT_ID   = " + folder + " UNION"), std::string::npos) << text;
        EXPECT_NE(text.find("B.SUBJ_ID = " + folder + " UNION"), std::string::npos) << text;
        EXPECT_NE(text.find("A.OBJECT_ID = " + std::string(c.repositoryText) + " AND"), std::string::npos)
            << text;
        // Correct query text contains no minus sign anywhere, so a single one means that some id
        // was formatted as signed.
        EXPECT_EQ(text.find('-'), std::string::npos) << text;
    }
}
