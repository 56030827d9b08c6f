// A folder holding a shortcut to a source and one to a target, deployed into a second repository
// after the shared folder of their originals: in the target each shortcut points at the deployed
// original, is found by its name and reads back as the one deployed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "tests/host/refassert.h"
#include "tests/host/refdeploy.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/host/shortcutkit.h"

namespace depshortcut_test {

using shortcutkit::kSales;
using shortcutkit::kShared;

// An unattended host: every question is answered "go on", keeping the names offered.
int goOn(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    auto* question = dynamic_cast<OBJMGR_NOTIFY*>(payload);
    if (code != DEPMSG_NOTIFY || question == nullptr) return 0;
    auto* answer = new OBJMGR_NOTIFY;
    for (const newName_t* item : question->items) answer->items.append(new newName_t(*item));
    reply = answer;
    return 0;
}

class DepShortcutTest : public ::testing::Test {
  public:
    void SetUp() override {
        for (auto [rep, id] : {std::pair{&src, 1u}, std::pair{&tgt, 3u}}) {
            ASSERT_EQ(rep->open("", id, &registry), 0);
            rep->getUser()->addGroup(new TRepGroup(1, u"Administrators"));
            rep->deployData().useStore = 1;
        }
        // The target hands out ids of its own, apart from the source's.
        tgt.useSequences(1000);
        ASSERT_NO_FATAL_FAILURE(shortcutkit::makeFolders(src));
        ASSERT_NO_FATAL_FAILURE(shortcutkit::saveOriginals(src, sourceId, targetId));
        ASSERT_NO_FATAL_FAILURE(shortcutkit::linkOriginals(src, sourceId, targetId, names, dbdName));
        setDeployMessageFP(&goOn);
    }
    void TearDown() override { setDeployMessageFP(nullptr); }

    // Deploys the folder of the source; its id in the target, 0 when it did not arrive.
    uint32_t deploy(uint32_t folderId, const QvUString& name) {
        TDeployManager manager;
        const int rc = manager.copyObject(9, 0, 1, folderId, &src, &tgt, 0);
        EXPECT_EQ(rc, 0) << manager.getAppErrMsg().toUtf8();
        uint32_t folder = 0;
        int found = 0;
        std::unique_ptr<TDeployTableAccess> access(tgt.getDeployTableAccess());
        if (rc != 0 || access->findFolderByName(name, 0, QvUString(), folder, found) != 0 || !found) return 0;
        return folder;
    }

    NRTS registry;  // outlives the hosts that borrow it
    TRefRepository src{u"Source"};
    TRefRepository tgt{u"Target"};
    unsigned sourceId = 0, targetId = 0;
    std::vector<QvUString> names;  // the source's shortcut's, then the target's
    QvUString dbdName;
};

TEST_F(DepShortcutTest, ShortcutsDeployedAfterTheirSharedFolderPointAtTheDeployedOriginals) {
    RefAssertScope assertions;
    const uint32_t shared = deploy(kShared, u"Shared");
    ASSERT_NE(shared, 0u);
    const uint32_t sales = deploy(kSales, u"Sales");
    ASSERT_NE(sales, 0u);

    tgt.setProjId(shared);
    TFolderCacheManager there(&tgt, shared, 0);
    ASSERT_EQ(there.connect(), 0);
    const unsigned originals[] = {there.getSourceId(u"ORDERS", u"ORDERS_DB", 0),
                                  there.getTargetId(u"ORDERS_OUT", 0)};
    ASSERT_NE(originals[0], 0u);
    ASSERT_NE(originals[1], 0u);

    tgt.setProjId(sales);
    TFolderCacheManager deployed(&tgt, sales, 0);
    ASSERT_EQ(deployed.connect(), 0);
    TFolderCacheManager before(&src, kSales, 0);
    ASSERT_EQ(before.connect(), 0);
    const char16_t* referenced[] = {u"ORDERS", u"ORDERS_OUT"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(QvUString(referenced[i]).toUtf8());
        TRepTable* read = shortcutkit::readShortcut(deployed, i, names[i], dbdName);
        ASSERT_NE(read, nullptr) << names[i].toUtf8();
        EXPECT_EQ(read->getObjectId(), originals[i]);
        EXPECT_EQ(read->getName(), names[i]);
        const TRepShortCut* record = read->getShortcutObject();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_name, QvUString(referenced[i]));
        EXPECT_EQ(record->m_refFolderName, QvUString(u"Shared"));
        EXPECT_EQ(record->m_refFolderId, shared);
        EXPECT_EQ(record->m_subjectId, sales);
        TRepTable* mine = shortcutkit::readShortcut(before, i, names[i], dbdName);
        ASSERT_NE(mine, nullptr);
        int compatible = 0;
        EXPECT_NE(mine->isIdentical(read, compatible), 0);
    }
    EXPECT_EQ(shortcutkit::shortcutRows(tgt, sales), shortcutkit::shortcutRows(src, kSales));
    EXPECT_EQ(assertions.count(), 0u);
}

// Deployed before the folder of its originals, the folder of shortcuts is refused, naming a
// shortcut, its original and the original's folder, and nothing of it reaches the target.
TEST_F(DepShortcutTest, ShortcutsWhoseOriginalsTheTargetLacksFailTheDeploymentWithTheirNames) {
    TDeployManager manager;
    EXPECT_EQ(manager.copyObject(9, 0, 1, kSales, &src, &tgt, 0), -1);
    const std::string why = manager.getAppErrMsg().toUtf8();
    // The first the deployment meets: the target's.
    EXPECT_NE(why.find("the shortcut " + names[1].toUtf8() + " of folder 13"), std::string::npos) << why;
    EXPECT_NE(why.find("refers to ORDERS_OUT in folder \"Shared\", which is not in the target"),
              std::string::npos)
        << why;
    for (const char* sql : {"SELECT COUNT(*) FROM OPB_SHORTCUT", "SELECT COUNT(*) FROM REF_SHORTCUT",
                            "SELECT COUNT(*) FROM OPB_SUBJECT"}) {
        int64_t count = -1;
        tgt.store().exec(sql, {}, [&count](const RefSqlRow& row) { count = std::get<int64_t>(row[0]); });
        EXPECT_EQ(count, 0) << sql;
    }
}

}  // namespace depshortcut_test
