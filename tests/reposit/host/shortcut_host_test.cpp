// Shortcuts on the reference host: a link between two folders of one repository, through a handle
// on each, makes shortcuts whose names pass their own checks, which the host stores and hands
// back; a link that cannot be made, and a save of a shortcut under a refused name, say why.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/host/shortcutkit.h"

namespace {

constexpr unsigned kSharedFolder = 12;
constexpr unsigned kLinkFolder = 13;

// Folder "Sales" (shared or not) holding a saved source ORDERS and target ORDERS_OUT, and an
// empty folder "Sales_Copy"; a second handle on the same rows stands in the second folder.
struct LinkSetup {
    NRTS registry;  // outlives the hosts that borrow it
    TRefRepository host{u"Links"};
    std::unique_ptr<TRepositoryBase> second;
    std::unique_ptr<TFolderCacheManager> from, into;
    unsigned sourceId = 0, targetId = 0;

    void build(bool shared) {
        // The library's own caption, whatever an earlier test installed.
        qvSetMsgText(60013, u"Shortcut name: %s");
        ASSERT_EQ(host.openFresh(std::string(), 1, &registry), 0);
        for (const auto& [id, name, isShared] :
             {std::tuple{kSharedFolder, u"Sales", shared}, std::tuple{kLinkFolder, u"Sales_Copy", false}}) {
            TRepFolder folder;
            folder.setFolderId(id);
            folder.setFolderName(name);
            folder.setShared(isShared ? 1 : 0);
            ASSERT_EQ(host.insertFolder(&folder), 0) << host.getAppErrorStr().toUtf8();
        }
        static_assert(kSharedFolder == shortcutkit::kShared);
        ASSERT_NO_FATAL_FAILURE(shortcutkit::saveOriginals(host, sourceId, targetId));
        from = std::make_unique<TFolderCacheManager>(&host, kSharedFolder, 0);
        ASSERT_EQ(from->connect(), 0);
        second.reset(host.deepCopyRepository());
        ASSERT_NE(second, nullptr);
        into = std::make_unique<TFolderCacheManager>(second.get(), kLinkFolder, 0);
        ASSERT_EQ(into->connect(), 0);
    }

    // Builds with the first folder shared and links both objects into the second, through the
    // second handle: created receives the source's shortcut, then the target's.
    void linkAcross(RWTValOrderedVector<TRepositObject*>& created) {
        ASSERT_NO_FATAL_FAILURE(build(true));
        std::string why;
        ASSERT_EQ(link(&host, second.get(), from.get(), into.get(), created, why), TCopyObjects::CopyDone)
            << why;
        ASSERT_EQ(created.entries(), 2u);
    }

    // Links ORDERS and ORDERS_OUT from source into target: the link's result, what it made.
    int link(TRepositoryBase* source, TRepositoryBase* target, TCacheManager* sourceCache,
             TCacheManager* targetCache, RWTValOrderedVector<TRepositObject*>& created, std::string& why) {
        TCopyObjects copy;
        copy.setSourceRepository(source);
        copy.setTargetRepository(target);
        copy.setSourceCopyCacheMgr(sourceCache);
        copy.setTargetCopyCacheMgr(targetCache);
        copy.setRunMode(TCopyObjects::RunUnattended);
        zostrstream log;
        copy.setOutputStream(&log);
        RWTPtrOrderedVector<TGenericObject> items;
        items.append(shortcutkit::item(sourceId, 1, u"ORDERS"));
        items.append(shortcutkit::item(targetId, 2, u"ORDERS_OUT"));
        const int result = copy.linkObjects(items, created);
        items.clearAndDestroy();
        why = copy.getLastError().toUtf8() + "\n" + log.str().toUtf8();
        return result;
    }
};

TEST(ShortcutLink, ARefusedLinkSaysWhy) {
    const struct {
        const char* what;
        bool shared;
        bool oneHandle;
        const char* reason;
    } cases[] = {
        {"the source folder is not shared", false, false, "\"Sales\" (id 12) is not shared"},
        {"one handle for both sides", true, true, "one current folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkSetup s;
        ASSERT_NO_FATAL_FAILURE(s.build(c.shared));
        RWTValOrderedVector<TRepositObject*> created;
        std::string why;
        const int result = c.oneHandle
                               ? s.link(&s.host, &s.host, s.from.get(), s.from.get(), created, why)
                               : s.link(&s.host, s.second.get(), s.from.get(), s.into.get(), created, why);
        EXPECT_EQ(result, TCopyObjects::CopyCancelled);
        EXPECT_TRUE(created.isEmpty());
        // Said twice: as the last error and as the log's line.
        const size_t first = why.find(c.reason);
        ASSERT_NE(first, std::string::npos) << why;
        EXPECT_NE(why.find(c.reason, first + 1), std::string::npos) << why;
    }
}

TEST(ShortcutLink, ShortcutsToASourceAndATargetAreSavedAndReadBack) {
    LinkSetup s;
    RWTValOrderedVector<TRepositObject*> created;
    ASSERT_NO_FATAL_FAILURE(s.linkAcross(created));
    for (TRepositObject* made : created) {
        auto* table = dynamic_cast<TRepTable*>(made);
        ASSERT_NE(table, nullptr);
        const TRepShortCut* record = made->getShortcutObject();
        ASSERT_NE(record, nullptr);
        // The name made from the caption passes the object's own check.
        EXPECT_EQ(table->canChangeTableName(table->getName(), 0, nullptr), 1)
            << table->getName().toUtf8() << ": " << table->getError().toUtf8();
        // Made from the caption, without its blank.
        const std::string name = table->getName().toUtf8();
        EXPECT_EQ(name.find("Shortcut_name"), 0u) << name;
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
        EXPECT_EQ(record->m_refFolderId, kSharedFolder);
        EXPECT_EQ(record->m_refFolderName, QvUString(u"Sales"));
    }
    zostrstream log;
    ASSERT_EQ(s.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();

    // A fresh handle on the rows finds both, as saved.
    std::unique_ptr<TRepositoryBase> fresh(s.host.deepCopyRepository());
    ASSERT_NE(fresh, nullptr);
    RWTPtrOrderedVector<TRepShortCut> stored;
    ASSERT_EQ(fresh->fetchShortCuts(kLinkFolder, stored), 0);
    std::vector<int> kinds;
    for (const TRepShortCut* record : stored) {
        kinds.push_back(record->getShortCutType());
        EXPECT_EQ(record->m_subjectId, kLinkFolder);
        EXPECT_EQ(record->m_refFolderId, kSharedFolder);
        EXPECT_EQ(record->m_refFolderName, QvUString(u"Sales"));
    }
    stored.clearAndDestroy();
    // The definition's, the target's and the source's.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int>{22, TRepShortCut::SC_TARGET, TRepShortCut::SC_SOURCE}));

    fresh->setProjId(kLinkFolder);
    const TRepShortCut* targetRecord = created[1]->getShortcutObject();
    TRepShortCut* one = nullptr;
    ASSERT_EQ(fresh->fetchShortCut(targetRecord->m_objectId, 2, 1, 0, one, 0), 0);
    ASSERT_NE(one, nullptr);
    std::unique_ptr<TRepShortCut> held(one);
    EXPECT_EQ(held->getShortCutType(), TRepShortCut::SC_TARGET);
    EXPECT_EQ(held->m_name, dynamic_cast<TRepTable*>(created[1])->getName());
    TRepShortCut* none = nullptr;
    ASSERT_EQ(fresh->fetchShortCut(targetRecord->m_objectId + 1000, 2, 1, 0, none, 0), 0);
    EXPECT_EQ(none, nullptr);

    // Read through a new cache of the folder, each comes as the shortcut, under the shortcut's
    // name, its record naming what it refers to; and it exports as one.
    TFolderCacheManager again(fresh.get(), kLinkFolder, 0);
    ASSERT_EQ(again.connect(), 0);
    TRepTarget* target = again.getTarget(s.targetId, 0, 0, 0, 1, 1);
    TRepSource* source = again.getSource(s.sourceId, 0, 0, 0, 1, 1);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    const struct {
        TRepTable* read;
        TRepositObject* made;
        const char16_t* referenced;
    } back[] = {{source, created[0], u"ORDERS"}, {target, created[1], u"ORDERS_OUT"}};
    for (const auto& b : back) {
        const TRepShortCut* record = b.read->getShortcutObject();
        ASSERT_NE(record, nullptr) << QvUString(b.referenced).toUtf8();
        EXPECT_EQ(b.read->getName(), dynamic_cast<TRepTable*>(b.made)->getName());
        EXPECT_EQ(record->m_name, QvUString(b.referenced));
        EXPECT_EQ(record->m_refFolderId, kSharedFolder);
        EXPECT_EQ(record->m_subjectId, kLinkFolder);
    }
    ASSERT_NE(source->getDBD(), nullptr);
    EXPECT_NE(source->getDBD()->getShortcutObject(), nullptr);

    std::string text;
    ASSERT_NO_FATAL_FAILURE(exportedDocument(*fresh, target, "shortcut_export", text));
    const std::string name = target->getName().toUtf8();
    EXPECT_NE(text.find("<SHORTCUT"), std::string::npos) << text;
    for (const std::string& part :
         {" NAME\\s*=\\s*\"" + name + "\"", std::string("REFOBJECTNAME\\s*=\\s*\"ORDERS_OUT\""),
          std::string("FOLDERNAME\\s*=\\s*\"Sales\""), std::string("REFERENCETYPE\\s*=\\s*\"LOCAL\"")})
        EXPECT_TRUE(std::regex_search(text, std::regex("<SHORTCUT[^>]*" + part))) << part << "\n" << text;
}

// After a fresh read, the folder's cache and the host find each saved shortcut by the name it shows
// in its folder, as the id of what it refers to; the original's own name is not the folder's.
TEST(ShortcutLink, ASavedShortcutIsFoundByItsNameAfterAFreshRead) {
    LinkSetup s;
    RWTValOrderedVector<TRepositObject*> created;
    ASSERT_NO_FATAL_FAILURE(s.linkAcross(created));
    auto* source = dynamic_cast<TRepSource*>(created[0]);
    auto* target = dynamic_cast<TRepTarget*>(created[1]);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source->getDBD(), nullptr);
    const QvUString sourceName = source->getName(), dbdName = source->getDBD()->getName(),
                    targetName = target->getName();
    zostrstream log;
    ASSERT_EQ(s.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();

    std::unique_ptr<TRepositoryBase> fresh(s.host.deepCopyRepository());
    ASSERT_NE(fresh, nullptr);
    TFolderCacheManager again(fresh.get(), kLinkFolder, 0);
    ASSERT_EQ(again.connect(), 0);
    EXPECT_EQ(again.getTargetId(targetName, 0), s.targetId) << targetName.toUtf8();
    EXPECT_EQ(again.getSourceId(sourceName, dbdName, 0), s.sourceId)
        << sourceName.toUtf8() << " of " << dbdName.toUtf8();
    EXPECT_EQ(again.getSourceId(sourceName, u"OTHER_DB", 0), 0u);
    EXPECT_EQ(again.getTargetId(u"ORDERS_OUT", 0), 0u);
    EXPECT_EQ(again.getTargetId(sourceName, 0), 0u);
    // What the name finds reads back as the shortcut.
    TRepTarget* read = again.getTarget(again.getTargetId(targetName, 0), 0, 0, 0, 1, 1);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getName(), targetName);
    ASSERT_NE(read->getShortcutObject(), nullptr);
    EXPECT_EQ(read->getShortcutObject()->m_name, QvUString(u"ORDERS_OUT"));

    // The host's own look-up, in the folder it stands in.
    fresh->setProjId(kLinkFolder);
    unsigned id = 0, out2 = 0, out3 = 0;
    QvUString text;
    ASSERT_EQ(fresh->findTargetId(targetName, id, out2, out3, text, 0, 0, 0), 0);
    EXPECT_EQ(id, s.targetId);
}

TEST(ShortcutLink, AShortcutUnderARefusedNameIsNotSaved) {
    LinkSetup s;
    RWTValOrderedVector<TRepositObject*> created;
    ASSERT_NO_FATAL_FAILURE(s.linkAcross(created));
    auto* target = dynamic_cast<TRepTarget*>(created[1]);
    ASSERT_NE(target, nullptr);
    target->setName(u"Shortcut name: ORDERS_OUT");
    zostrstream log;
    EXPECT_NE(s.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0);
    const std::string text = log.str().toUtf8();
    EXPECT_NE(text.find("at position 9 of \"Shortcut name: ORDERS_OUT\""), std::string::npos) << text;
    int64_t rows = -1;
    ASSERT_EQ(
        s.host.store().exec("SELECT COUNT(*) FROM OPB_SHORTCUT WHERE SUBJECT_ID = ? AND OBJECT_TYPE = 24",
                            {int64_t{kLinkFolder}},
                            [&rows](const RefSqlRow& row) { rows = std::get<int64_t>(row[0]); }),
        0);
    EXPECT_EQ(rows, 0);
}

}  // namespace

namespace {

// A name refused for one of its characters says which and where; other refusals stay as they were.
TEST(ShortcutNames, ARefusalForACharacterNamesItAndItsPosition) {
    const struct {
        const char16_t* name;
        const char* detail;  // null: no character is named
    } cases[] = {
        {u"Shortcut name: ORDERS_OUT",
         " (the character ' ' (U+0020) at position 9 of \"Shortcut name: ORDERS_OUT\")"},
        {u"ORDERS\tOUT", " (the character (U+0009) at position 7 of \"ORDERS\tOUT\")"},
        {u"@ORDERS", " (the character '@' (U+0040) at position 1 of \"@ORDERS\")"},
        {u"9ORDERS", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        TRepTarget target;
        target.setName(u"ORDERS_OUT");
        EXPECT_NE(target.iSetName(c.name, nullptr, 0), 0);
        EXPECT_EQ(target.getName(), QvUString(u"ORDERS_OUT"));
        const std::string error = target.getError().toUtf8();
        if (c.detail == nullptr) {
            EXPECT_EQ(error.find("(the character"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error.size() > std::strlen(c.detail)
                          ? error.substr(error.size() - std::strlen(c.detail))
                          : error,
                      c.detail);
        }
    }
}

}  // namespace
