// A folder holding a shortcut to a source and one to a target, exported and imported into another
// repository: with the shared folder's originals there, each arrives as a shortcut to them; without
// them, the import says which shortcut lacks which original in which folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/expmgr.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/host/shortcutkit.h"

namespace shortcut_import {

using shortcutkit::kSales;
using shortcutkit::kShared;
using shortcutkit::readShortcut;
using shortcutkit::saveOriginals;
using shortcutkit::shortcutRows;
// The document type the library installs.
const QvUString kDtdDir(TEST_DATA_DIR "/../../reposit/import");

std::string tempPath(const std::string& leaf) {
    return (std::filesystem::temp_directory_path() / ("scimp_" + std::to_string(::getpid()) + "_" + leaf))
        .string();
}

// Exports the objects into one document at path.
void exportObjects(TRepositoryBase& from, const std::vector<TRepositObject*>& objects,
                   const std::string& path) {
    TExportConfig config;
    config.setDefaultOptions();
    TExportManager manager(&from, &config, nullptr, nullptr);
    ASSERT_EQ(manager.initialize(1, QvUString(path.c_str()), QvUString(), nullptr), 0);
    RWTValOrderedVector<TRepositObject*> list;
    for (TRepositObject* object : objects) list.append(object);
    manager.addToExport(list);
    ASSERT_EQ(manager.performExport(), 0) << from.getError().toUtf8();
}

// The original repository: ORDERS and ORDERS_OUT in "Shared", a shortcut to each in "Sales",
// saved; the documents of "Shared"'s objects and of "Sales"'s shortcuts, written once.
struct ShortcutExport {
    RefCallbackScope callbacks;
    NRTS registry;  // outlives the hosts that borrow it
    TRefRepository original{u"Original"};
    TRefRepository imported{u"Imported"};
    unsigned sourceId = 0, targetId = 0;
    std::vector<QvUString> shortcutNames;  // the source's, then the target's
    QvUString dbdName;                     // what the source's shortcut's definition shows
    const std::string sharedPath = tempPath("shared.xml");
    const std::string salesPath = tempPath("sales.xml");

    ShortcutExport() { RefMessageRecorder::setClientKind(1); }
    ~ShortcutExport() {
        std::remove(sharedPath.c_str());
        std::remove(salesPath.c_str());
        RefMessageRecorder::reset();
    }

    // The second repository's "Shared" is shared unless told.
    void build(int sharedThere = 1) {
        // The catalogue's text of the refusal, where the test program shows numbers.
        qvSetMsgText(32289, u"No referenced object: %s");
        ASSERT_EQ(original.openFresh(std::string(), 1, &registry), 0);
        ASSERT_EQ(imported.openFresh(std::string(), 2, &registry), 0);
        ASSERT_NO_FATAL_FAILURE(shortcutkit::makeFolders(original));
        ASSERT_NO_FATAL_FAILURE(shortcutkit::makeFolders(imported, sharedThere));
        ASSERT_NO_FATAL_FAILURE(saveOriginals(original, sourceId, targetId));
        ASSERT_NO_FATAL_FAILURE(
            shortcutkit::linkOriginals(original, sourceId, targetId, shortcutNames, dbdName));
        std::unique_ptr<TRepositoryBase> fresh(original.deepCopyRepository());
        ASSERT_NE(fresh, nullptr);
        {
            TFolderCacheManager shared(fresh.get(), kShared, 0);
            ASSERT_EQ(shared.connect(), 0);
            TRepSource* source = shared.getSource(sourceId, 0, 0, 0, 1, 1);
            TRepTarget* target = shared.getTarget(targetId, 0, 0, 0, 1, 1);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(target, nullptr);
            ASSERT_NO_FATAL_FAILURE(exportObjects(*fresh, {source, target}, sharedPath));
        }
        TFolderCacheManager sales(fresh.get(), kSales, 0);
        ASSERT_EQ(sales.connect(), 0);
        TRepSource* source = sales.getSource(sourceId, 0, 0, 0, 1, 1);
        TRepTarget* target = sales.getTarget(targetId, 0, 0, 0, 1, 1);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(source->getShortcutObject(), nullptr);
        ASSERT_NE(target->getShortcutObject(), nullptr);
        ASSERT_NO_FATAL_FAILURE(exportObjects(*fresh, {source, target}, salesPath));
    }

    // Imports the document at path into the folder of the same name in `imported`; the result,
    // the log beside.
    int importInto(const std::string& path, const QvUString& folder, unsigned folderId, std::string& log) {
        zostrstream messages;
        TFolderCacheManager target(&imported, folderId, 0);
        if (target.connect() != 0) return -1;
        TImportManager manager(QvUString(path.c_str()), kDtdDir);
        manager.setTargetReposit(&imported);
        manager.setTargetCacheMgr(&target);
        manager.setMessageStream(&messages);
        manager.setImportMode(TCopyObjects::RunUnattended);
        manager.setImportOptions(TImportManager::eSaveEachBatch);
        TImportObjects selection;
        int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
        if (result == 0) {
            selection.setFolderAssoc(u"Original", u"Imported", folder, folder);
            selection.setFolderAssoc(u"Original", u"Imported", u"Shared", u"Shared");
            // The folder's own objects, as a user picks them; what they refer to comes along as
            // the import needs it.
            TImportFldrInfo* info = selection.getFolderInfo(u"Original", folder);
            if (info == nullptr) return -1;
            info->markSelectAll();
            result = manager.doImport(&selection);
        }
        log = messages.str().toUtf8();
        return result;
    }
};

std::string shortcutDocument(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With the shared folder's originals imported first, or saved there by the repository itself, the
// folder's two shortcuts arrive as shortcuts to them: found by their names after a fresh read,
// each naming its original, equal to the exported ones, and stored as the original's rows are.
TEST(ShortcutImport, ShortcutsImportedBesideTheirSharedOriginalsReadBackAsShortcutsToThem) {
    for (const bool importShared : {true, false}) {
        SCOPED_TRACE(importShared ? "the shared folder imported first" : "the shared folder's own originals");
        RefAssertScope assertions;
        ShortcutExport run;
        ASSERT_NO_FATAL_FAILURE(run.build());
        std::string log;
        unsigned sourceThere = 0, targetThere = 0;
        if (importShared) {
            ASSERT_EQ(run.importInto(run.sharedPath, u"Shared", kShared, log), 0) << log;
        } else {
            ASSERT_NO_FATAL_FAILURE(saveOriginals(run.imported, sourceThere, targetThere));
        }
        ASSERT_EQ(run.importInto(run.salesPath, u"Sales", kSales, log), 0)
            << log << shortcutDocument(run.salesPath);

        std::unique_ptr<TRepositoryBase> fresh(run.imported.deepCopyRepository());
        ASSERT_NE(fresh, nullptr);
        TFolderCacheManager shared(fresh.get(), kShared, 0);
        ASSERT_EQ(shared.connect(), 0);
        const unsigned originals[] = {shared.getSourceId(u"ORDERS", u"ORDERS_DB", 0),
                                      shared.getTargetId(u"ORDERS_OUT", 0)};
        ASSERT_NE(originals[0], 0u);
        ASSERT_NE(originals[1], 0u);
        if (!importShared) {
            EXPECT_EQ(originals[0], sourceThere);
            EXPECT_EQ(originals[1], targetThere);
        }
        TFolderCacheManager sales(fresh.get(), kSales, 0);
        ASSERT_EQ(sales.connect(), 0);
        std::unique_ptr<TRepositoryBase> before(run.original.deepCopyRepository());
        ASSERT_NE(before, nullptr);
        TFolderCacheManager exported(before.get(), kSales, 0);
        ASSERT_EQ(exported.connect(), 0);
        const char16_t* referenced[] = {u"ORDERS", u"ORDERS_OUT"};
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(QvUString(referenced[i]).toUtf8());
            TRepTable* read = readShortcut(sales, i, run.shortcutNames[i], run.dbdName);
            ASSERT_NE(read, nullptr) << run.shortcutNames[i].toUtf8() << "\n" << log;
            EXPECT_EQ(read->getObjectId(), originals[i]);
            EXPECT_EQ(read->getName(), run.shortcutNames[i]);
            const TRepShortCut* record = read->getShortcutObject();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->m_name, QvUString(referenced[i]));
            EXPECT_EQ(record->m_refFolderName, QvUString(u"Shared"));
            EXPECT_EQ(record->m_refFolderId, kShared);
            EXPECT_EQ(record->m_subjectId, kSales);
            // By content, as the one exported.
            TRepTable* mine = readShortcut(exported, i, run.shortcutNames[i], run.dbdName);
            ASSERT_NE(mine, nullptr);
            int compatible = 0;
            EXPECT_NE(mine->isIdentical(read, compatible), 0);
        }
        // By rows: the kinds, names and reference types the original repository stores.
        EXPECT_EQ(shortcutRows(run.imported, kSales), shortcutRows(run.original, kSales));
        EXPECT_EQ(shortcutRows(run.imported, kSales).size(), 3u);
        EXPECT_EQ(assertions.count(), 0u) << log;
    }
}

// Where the shortcut's original cannot be had, the shortcut is not imported and the log says
// which shortcut lacks which original in which folder; nothing is stored for it.
TEST(ShortcutImport, AShortcutWhoseOriginalIsMissingIsRefusedNamingTheOriginalAndTheFolder) {
    const struct {
        const char* what;
        bool sharedThere;
        const char* where;
    } cases[] = {
        {"the shared folder is empty", true, "it is not in folder \"Shared\""},
        {"the folder of the originals is not shared", false, "its folder \"Shared\" is not shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShortcutExport run;
        ASSERT_NO_FATAL_FAILURE(run.build(c.sharedThere ? 1 : 0));
        if (!c.sharedThere) {
            unsigned sourceThere = 0, targetThere = 0;
            ASSERT_NO_FATAL_FAILURE(saveOriginals(run.imported, sourceThere, targetThere));
        }
        std::string log;
        // Not a success: with nothing else to import, the import fails.
        EXPECT_EQ(run.importInto(run.salesPath, u"Sales", kSales, log), -1) << log;
        const std::string kinds[] = {"Source Definition ORDERS", "Target Definition ORDERS_OUT"};
        for (size_t i = 0; i < 2; ++i) {
            const std::string line =
                run.shortcutNames[i].toUtf8() + " (its original, " + kinds[i] + ": " + c.where;
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        EXPECT_TRUE(shortcutRows(run.imported, kSales).empty()) << log;
    }
}

}  // namespace shortcut_import
