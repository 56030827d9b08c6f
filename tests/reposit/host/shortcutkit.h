#pragma once
// A repository with a shared folder "Shared" holding a source ORDERS and a target ORDERS_OUT, and
// a folder "Sales" holding a shortcut to each: what the import and deployment tests of shortcuts
// start from.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/host/hostkit.h"

namespace shortcutkit {

constexpr unsigned kShared = 12;
constexpr unsigned kSales = 13;

// Folders "Shared" (shared unless told) and "Sales".
inline void makeFolders(TRefRepository& host, int shared = 1) {
    for (const auto& [id, name, isShared] :
         {std::tuple{kShared, u"Shared", shared}, std::tuple{kSales, u"Sales", 0}}) {
        TRepFolder folder;
        folder.setFolderId(id);
        folder.setFolderName(name);
        folder.setShared(isShared);
        ASSERT_EQ(host.insertFolder(&folder), 0) << host.getAppErrorStr().toUtf8();
    }
}

// Saves a source ORDERS (of ORDERS_DB) and a target ORDERS_OUT into folder "Shared"; their ids.
inline void saveOriginals(TRefRepository& host, unsigned& sourceId, unsigned& targetId) {
    TFolderCacheManager cache(&host, kShared, 0);
    ASSERT_EQ(cache.connect(), 0);
    TRepTarget* target = newOrdersTarget(&host, u"ORDERS_OUT");
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(cache.addTarget(target), TFolderCacheManager::kAddHeld);
    auto* dbd = new TRepDBD;
    dbd->changeReposit(&host);
    dbd->setName(u"ORDERS_DB");
    dbd->setDbType(1, 0);
    auto* source = new TRepSource;
    source->changeReposit(&host);
    dbd->setSource(source);  // the definition owns its source
    TTableField* field = nullptr;
    ASSERT_EQ(source->iSetName(u"ORDERS", &cache, 0), 0);
    ASSERT_EQ(source->iCreateFieldAt(u"ORDER_ID", u"NUMBER(p) UNSIGNED", 10, 0, -1, field), 0);
    source->setNew(1);
    ASSERT_EQ(cache.addDbd(dbd), TFolderCacheManager::kAddHeld);
    zostrstream log;
    ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();
    sourceId = source->getObjectId();
    targetId = target->getObjectId();
}

inline TGenericObject* item(uint32_t id, uint32_t type, const QvUString& name) {
    auto* made = new TGenericObject;
    made->id = id;
    made->objectSubType = type;
    made->objectType = type;
    made->name = name;
    return made;
}

// Links the two originals of "Shared" into "Sales" through a second handle and saves the
// shortcuts; names receives the source's shortcut's name, then the target's, and dbdName the
// name the source's shortcut's definition shows.
inline void linkOriginals(TRefRepository& host, unsigned sourceId, unsigned targetId,
                          std::vector<QvUString>& names, QvUString& dbdName) {
    // The library's own caption, whatever an earlier test installed.
    qvSetMsgText(60013, u"Shortcut name: %s");
    TFolderCacheManager from(&host, kShared, 0);
    std::unique_ptr<TRepositoryBase> second(host.deepCopyRepository());
    ASSERT_NE(second, nullptr);
    TFolderCacheManager into(second.get(), kSales, 0);
    ASSERT_EQ(from.connect(), 0);
    ASSERT_EQ(into.connect(), 0);
    TCopyObjects link;
    link.setSourceRepository(&host);
    link.setTargetRepository(second.get());
    link.setSourceCopyCacheMgr(&from);
    link.setTargetCopyCacheMgr(&into);
    link.setRunMode(TCopyObjects::RunUnattended);
    zostrstream log;
    link.setOutputStream(&log);
    RWTPtrOrderedVector<TGenericObject> items;
    items.append(item(sourceId, 1, u"ORDERS"));
    items.append(item(targetId, 2, u"ORDERS_OUT"));
    RWTValOrderedVector<TRepositObject*> created;
    const int result = link.linkObjects(items, created);
    items.clearAndDestroy();
    ASSERT_EQ(result, TCopyObjects::CopyDone) << log.str().toUtf8();
    ASSERT_EQ(created.entries(), 2u);
    for (TRepositObject* made : created) names.push_back(made->getDispName());
    auto* source = dynamic_cast<TRepSource*>(created[0]);
    ASSERT_TRUE(source != nullptr && source->getDBD() != nullptr);
    dbdName = source->getDBD()->getName();
    ASSERT_EQ(into.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();
}

// The stored shortcut rows of a folder, ids aside: "kind name reference-type", sorted.
inline std::vector<std::string> shortcutRows(TRefRepository& host, unsigned folder) {
    std::vector<std::string> rows;
    EXPECT_EQ(host.store().exec(
                  "SELECT OBJECT_TYPE, SHORTCUT_NAME, REFERENCE_TYPE FROM OPB_SHORTCUT WHERE SUBJECT_ID = ?",
                  {int64_t{folder}},
                  [&rows](const RefSqlRow& row) {
                      std::string line;
                      for (const RefSqlValue& value : row) {
                          if (const auto* n = std::get_if<int64_t>(&value)) line += std::to_string(*n);
                          if (const auto* t = std::get_if<std::string>(&value)) line += *t;
                          line += ' ';
                      }
                      rows.push_back(line);
                  }),
              0);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A shortcut of "Sales" (0 the source's, 1 the target's), found by its name (and a source's by its
// definition's) in the folder's cache and read back: the carrying object, null when the name finds nothing.
inline TRepTable* readShortcut(TFolderCacheManager& sales, size_t which, const QvUString& name,
                               const QvUString& dbdName) {
    if (which == 0) {
        const unsigned id = sales.getSourceId(name, dbdName, 0);
        return id == 0 ? nullptr : sales.getSource(id, 0, 0, 0, 1, 1);
    }
    const unsigned id = sales.getTargetId(name, 0);
    return id == 0 ? nullptr : sales.getTarget(id, 0, 0, 0, 1, 1);
}

}  // namespace shortcutkit
