// What the reference host keeps of a folder comes back as it was given: its frozen state through
// the fetches, and its owner's and group's names in the folder line of an export.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/host/hostkit.h"

namespace {

constexpr unsigned kFolder = 12;

TEST(FolderRows, AFolderKeepsItsFrozenState) {
    for (const uint32_t state : {0u, 1u, 2u}) {
        SCOPED_TRACE(state);
        NRTS registry;  // outlives the host that borrows it
        TRefRepository host{u"Rows"};
        ASSERT_EQ(host.openFresh(std::string(), 1, &registry), 0);
        TRepFolder folder;
        folder.setFolderId(kFolder);
        folder.setFolderName(u"Sales");
        folder.setFrozenState(state);
        ASSERT_EQ(host.insertFolder(&folder), 0) << host.getAppErrorStr().toUtf8();
        TRepFolder fetched;
        ASSERT_EQ(host.fetchFolder(kFolder, &fetched), 0);
        EXPECT_EQ(fetched.getFrozenState(), state);
        EXPECT_EQ(fetched.isFrozen(), state != 0 ? 1 : 0);
        RWTPtrOrderedVector<TRepFolder> listed;
        EXPECT_EQ(host.listFolders(listed, 0), 1);
        ASSERT_EQ(listed.entries(), 1u);
        EXPECT_EQ(listed[0]->getFrozenState(), state);
        listed.clearAndDestroy();
    }
}

// The folder line of an export names the owner and the owning group the host keeps for the folder.
TEST(FolderRows, AnExportNamesTheFoldersOwnerAndGroup) {
    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Rows"};
    ASSERT_EQ(host.openFresh(std::string(), 1, &registry), 0);
    ASSERT_EQ(host.getUser()->addGroup(new TRepGroup(7, u"Designers")), 0);
    TRepFolder folder;
    folder.setFolderId(kFolder);
    folder.setFolderName(u"Sales");
    folder.setOwnerId(host.getUser()->getUserId());
    folder.setGroupId(7);
    ASSERT_EQ(host.insertFolder(&folder), 0) << host.getAppErrorStr().toUtf8();
    host.setProjId(kFolder);
    TFolderCacheManager cache(&host, kFolder, 0);
    ASSERT_EQ(cache.connect(), 0);
    TRepTarget* target = newOrdersTarget(&host, u"ORDERS_OUT");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(cache.addTarget(target), TFolderCacheManager::kAddHeld);
    zostrstream log;
    ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();

    std::string text;
    ASSERT_NO_FATAL_FAILURE(exportedDocument(host, target, "folder_rows", text));
    EXPECT_NE(text.find("<FOLDER NAME=\"Sales\" GROUP=\"Designers\" OWNER=\"Administrator\" "),
              std::string::npos)
        << text;
}

}  // namespace
