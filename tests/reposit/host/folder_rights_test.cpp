// A folder keeps its owner, group and rights on the reference host, and a change in a folder the
// user may not write is refused by the library (its lock and its save) and by the host (every
// write), naming the folder and the missing right, with no row changed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/host/hostkit.h"

namespace {

// The host's refusal text is checked for the literal "folder 12", so a new value here has to be
// carried into that string too.
constexpr unsigned kRightsFolder = 12;
constexpr unsigned kOtherUser = 2;
// Given both to the folder and to the user's group; this shared id is what puts the user in the
// folder's group.
constexpr unsigned kGroup = 7;

// How the folder stands for the current user (id 1).
struct RightsCase {
    const char* what;
    unsigned owner;
    bool userInGroup;
    bool groupWrites;
    uint32_t folderAttr;
    bool writable;
    // Null in the writable row. Both tests return for that row before they build a std::string
    // from this pointer, which must not be null.
    const char* reason;  // part of the refusal
};

// The group rows need two things at once: the first has membership without the right, the second
// the right without membership, and both are refused; the last has both and may write. The
// read-only rows show that the attribute wins over ownership.
const RightsCase kRightsCases[] = {
    {"owned by another user, the user's group may only read", kOtherUser, true, false, 0, false,
     "holds no write right"},
    {"owned by another user, the user in none of its groups", kOtherUser, false, true, 0, false,
     "holds no write right"},
    {"the user's own folder, marked read-only", 1, false, true, TRepFolder::ATTR_READ_ONLY, false,
     "marked read-only"},
    // Read-only whatever else the attribute word holds.
    {"the user's own folder, read-only with persistent check-out disabled", 1, false, true,
     TRepFolder::ATTR_READ_ONLY | TRepFolder::ATTR_NO_PERSISTENT_CHECKOUT, false, "marked read-only"},
    {"owned by another user, the user's group may write", kOtherUser, true, true, 0, true, nullptr},
};

struct FolderRights : ::testing::TestWithParam<RightsCase> {
    // Members are destroyed in reverse order of declaration, so this one has to stay above the
    // host.
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Rights"};
    unsigned targetId = 0;

    void SetUp() override {
        ASSERT_EQ(host.openFresh(std::string(), 1, &registry), 0);
        // No owner is set, which leaves the folder to user 1, so the save below is allowed. With a
        // refusing case's rights already in place there would be no stored target to test against.
        TRepFolder folder;
        folder.setFolderId(kRightsFolder);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(host.insertFolder(&folder), 0) << host.getAppErrorStr().toUtf8();
        host.setProjId(kRightsFolder);
        // The target is saved while the folder is still the user's.
        TFolderCacheManager cache(&host, kRightsFolder, 0);
        ASSERT_EQ(cache.connect(), 0);
        TRepTarget* target = newOrdersTarget(&host, u"ORDERS_OUT");
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(cache.addTarget(target), TFolderCacheManager::kAddHeld);
        zostrstream log;
        ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8();
        // Taken after the save and kept as a number, because the tests fetch the target again
        // through a cache of their own once this one is gone.
        targetId = target->getObjectId();
        ASSERT_NE(targetId, 0u);
    }

    // The folder as the case has it, stored again over its row, and the current user in the
    // case's group or in none.
    void applyRights(const RightsCase& c) {
        TRepFolder folder;
        folder.setFolderId(kRightsFolder);
        folder.setFolderName(u"Sales");
        folder.setOwnerId(c.owner);
        folder.setGroupId(kGroup);
        // A new folder already lets its group write, so the right is only ever taken away here,
        // never granted.
        if (!c.groupWrites) folder.revokePermissions(TRepFolder::PARTY_GROUP, TRepFolder::PERM_WRITE);
        folder.setFolderAttr(c.folderAttr);
        ASSERT_EQ(host.insertFolder(&folder), 0) << host.getAppErrorStr().toUtf8();
        // The user has id 1 in every case. A row with owner 1 is thus the user's own folder, and a
        // row with owner 2 leaves the decision to the group.
        auto* user = new TRepUser(1, u"Administrator");
        if (c.userInGroup) ASSERT_EQ(user->addGroup(new TRepGroup(kGroup, u"Designers")), 0);
        host.setUser(user);
    }

    // Starts from -1, so a query that gives no row is not mistaken for a count of zero. EXPECT is
    // used because ASSERT needs a function that returns void.
    int64_t fieldRows() {
        int64_t n = -1;
        EXPECT_EQ(
            host.store().exec("SELECT COUNT(*) FROM OPB_TARG_FLD WHERE TARGET_ID = ?", {int64_t{targetId}},
                              [&n](const RefSqlRow& row) { n = std::get<int64_t>(row[0]); }),
            0);
        return n;
    }
    // The stored body of the target as raw bytes; it stays empty when there is no row or the
    // column holds no blob.
    std::vector<char> archive() {
        std::vector<char> bytes;
        EXPECT_EQ(host.store().exec("SELECT BODY FROM REF_ARCHIVE WHERE KIND = 'target' AND ID = ?",
                                    {int64_t{targetId}},
                                    [&bytes](const RefSqlRow& row) {
                                        if (const auto* b = std::get_if<std::vector<char>>(&row[0]))
                                            bytes = *b;
                                    }),
                  0);
        return bytes;
    }
};

TEST_P(FolderRights, AChangeIsWrittenOnlyWhereTheUserMayWrite) {
    const RightsCase& c = GetParam();
    // The rights are stored before the cache connects, so that the cache meets the folder as the
    // case has it.
    applyRights(c);
    const int64_t rowsBefore = fieldRows();
    const std::vector<char> archiveBefore = archive();
    // The target starts with one field, so a count of 2 later means that AMOUNT was written and 1
    // that it was not.
    ASSERT_EQ(rowsBefore, 1);

    TFolderCacheManager cache(&host, kRightsFolder, 0);
    ASSERT_EQ(cache.connect(), 0);
    EXPECT_EQ(cache.isReadOnly(), c.writable ? 0 : 1);
    TRepTarget* target = cache.getTarget(targetId, 0, 0, 0, 1, 1);
    ASSERT_NE(target, nullptr);

    // Cleared so that the text read further down comes from the lock and the save, not from an
    // earlier step.
    host.setError(QvUString());
    // writeLock answers 1 for success, the reverse of the host's lockObject, which answers 0. The
    // result is kept rather than asserted at once because the save is tried even after a refused
    // lock and has to refuse by itself.
    const int locked = cache.writeLock(target);
    TTableField* field = nullptr;
    // Adding the field changes only the object in memory and works in a read-only folder as well.
    // It gives the save a change to write or refuse.
    ASSERT_EQ(target->iCreateFieldAt(u"AMOUNT", u"NUMBER(p) UNSIGNED", 10, 0, -1, field), 0);
    zostrstream log;
    const int saved = cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
    if (c.writable) {
        EXPECT_EQ(locked, 1);
        EXPECT_EQ(saved, 0) << log.str().toUtf8();
        EXPECT_EQ(fieldRows(), 2);
        return;
    }
    EXPECT_EQ(locked, 0);
    EXPECT_NE(saved, 0);
    const std::string why = host.getError().toUtf8();
    for (const std::string& part :
         {std::string("Sales"), std::string("read-only for user"), std::string(c.reason)})
        EXPECT_NE(why.find(part), std::string::npos) << why;
    EXPECT_NE(log.str().toUtf8().find("The save of target ORDERS_OUT is refused"), std::string::npos)
        << log.str().toUtf8();
    // The row count would show an added field and the archive a rewritten body, so a write that
    // reached just one of the two is noticed.
    EXPECT_EQ(fieldRows(), rowsBefore);
    EXPECT_EQ(archive(), archiveBefore);
}

// A host asked past the library: its write and its write lock are refused, and nothing changes.
TEST_P(FolderRights, TheHostRefusesAWriteTheRightsForbid) {
    const RightsCase& c = GetParam();
    applyRights(c);
    const int64_t rowsBefore = fieldRows();
    const std::vector<char> archiveBefore = archive();
    // This cache serves only to fetch the target; the lock and the update below go straight to the
    // host.
    TFolderCacheManager cache(&host, kRightsFolder, 0);
    ASSERT_EQ(cache.connect(), 0);
    TRepTarget* target = cache.getTarget(targetId, 0, 0, 0, 1, 1);
    ASSERT_NE(target, nullptr);
    TTableField* field = nullptr;
    ASSERT_EQ(target->iCreateFieldAt(u"AMOUNT", u"NUMBER(p) UNSIGNED", 10, 0, -1, field), 0);

    host.setAppErrorStr(u"");
    const int lock = host.lockObject(target, 2, 0, nullptr);
    const std::string lockWhy = host.getAppErrorStr().toUtf8();
    // Cleared a second time, so the update has to supply its own message; otherwise the text left
    // by the lock could satisfy the checks on it.
    host.setAppErrorStr(u"");
    // Called whether or not the lock was granted, so in a refusing case the update is turned down
    // on its own account.
    const int update = host.updateTarget(target);
    const std::string updateWhy = host.getAppErrorStr().toUtf8();
    if (c.writable) {
        EXPECT_EQ(lock, 0) << lockWhy;
        EXPECT_EQ(update, 0) << updateWhy;
        EXPECT_EQ(fieldRows(), 2);
        return;
    }
    EXPECT_NE(lock, 0);
    EXPECT_NE(update, 0);
    // Both refusals have to name the folder by id and name, the missing right and the object
    // concerned.
    for (const std::string& why : {lockWhy, updateWhy}) {
        EXPECT_NE(why.find("folder 12 \"Sales\""), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_NE(why.find("ORDERS_OUT"), std::string::npos) << why;
    }
    EXPECT_EQ(fieldRows(), rowsBefore);
    EXPECT_EQ(archive(), archiveBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderRights, ::testing::ValuesIn(kRightsCases),
                         [](const ::testing::TestParamInfo<RightsCase>& info) {
                             // A test name may hold only letters, digits and underscores, so the
                             // index is used in place of the case's description: the first row
                             // becomes case0. Reordering the table therefore renames the tests.
                             return std::string("case") + std::to_string(info.index);
                         });

// The folder row keeps what the folder was made with, for a new handle on the file too; a folder
// made without an owner is its maker's.
TEST(FolderRows, AFolderKeepsItsOwnerGroupRightsAndSharedFlag) {
    NRTS registry;
    TRefRepository host{u"Rights"};
    ASSERT_EQ(host.openFresh(std::string(), 1, &registry), 0);
    TRepFolder made;
    made.setFolderId(20);
    made.setFolderName(u"Shared");
    made.setOwnerId(kOtherUser);
    made.setGroupId(kGroup);
    made.setShared(1);
    // Changes the rights of two different parties, so the comparison of the whole permission value
    // further down does not pass on a folder read back with default rights.
    made.setPermissions(TRepFolder::PARTY_EVERYONE, TRepFolder::PERM_EXECUTE);
    made.revokePermissions(TRepFolder::PARTY_GROUP, TRepFolder::PERM_WRITE);
    ASSERT_EQ(host.insertFolder(&made), 0) << host.getAppErrorStr().toUtf8();
    TRepFolder plain;
    plain.setFolderId(21);
    plain.setFolderName(u"Plain");
    ASSERT_EQ(host.insertFolder(&plain), 0) << host.getAppErrorStr().toUtf8();

    // Owned by the test and declared after the host, so it is destroyed first.
    std::unique_ptr<TRepositoryBase> second(host.deepCopyRepository());
    ASSERT_NE(second, nullptr);
    // The cast gives both entries one type, without which the braced list could not be deduced.
    for (TRepositoryBase* handle : {static_cast<TRepositoryBase*>(&host), second.get()}) {
        TRepFolder read;
        ASSERT_EQ(handle->fetchFolder(20, &read), 0);
        EXPECT_EQ(read.getOwnerId(), kOtherUser);
        EXPECT_EQ(read.getGroupId(), kGroup);
        EXPECT_EQ(read.getPermissions(), made.getPermissions());
        EXPECT_EQ(read.getShared(), 1u);
        TRepFolder own;
        ASSERT_EQ(handle->fetchFolder(21, &own), 0);
        // Folder 21 was stored without an owner and comes back with the id of the current user,
        // who under the default rights may write to it.
        EXPECT_EQ(own.getOwnerId(), 1u);
        EXPECT_EQ(own.getShared(), 0u);
        EXPECT_EQ(own.isAllowed(TRepFolder::PERM_WRITE, handle->getUser()), 1);
    }
}

}  // namespace
