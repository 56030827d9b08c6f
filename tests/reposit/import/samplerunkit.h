// The sample folder saved in one repository file, exported whole and imported into a second,
// prepared as an administrator would, through the destination folder's cache: what the tests of
// the logs such a run writes share.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/expmgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace samplerun {

inline const QvUString kSampleDtdDir(TEST_DATA_DIR "/xml/endtoend/sample");

inline std::string tempPath(const std::string& leaf) {
    return (std::filesystem::path(::testing::TempDir()) /
            ("samplerun_" + std::to_string(::getpid()) + "_" + leaf))
        .string();
}

// The library's own message texts for as long as it lives.
struct LibraryTexts {
    int previous = qvUseDefaultMsgTexts(1);
    LibraryTexts() = default;
    LibraryTexts(const LibraryTexts&) = delete;
    LibraryTexts& operator=(const LibraryTexts&) = delete;
    ~LibraryTexts() { qvUseDefaultMsgTexts(previous); }
};

// ImportHost is the reference repository or a test double derived from it.
template <class ImportHost = TRefRepository>
struct Run {
    RefCallbackScope callbacks;
    NRTS registry;  // outlives the repositories that borrow it
    TRefRepository original{u"Original"};
    ImportHost imported{u"Imported"};
    const std::string prefix;
    const std::string originalPath = tempPath(prefix + "-original.db");
    const std::string importedPath = tempPath(prefix + "-imported.db");
    const std::string xmlPath = tempPath(prefix + "-folder.xml");
    SampleFolder sample;

    explicit Run(const std::string& filePrefix) : prefix(filePrefix) { RefMessageRecorder::setClientKind(6); }
    ~Run() {
        for (const std::string& path : {originalPath, importedPath, xmlPath}) std::remove(path.c_str());
        RefMessageRecorder::reset();
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Both files made afresh, the folder built and saved in the first, made empty and prepared in
    // the second, and exported whole but for the connection, which is the repository's.
    void build() {
        ASSERT_EQ(original.openFresh(originalPath, 1, &registry), 0);
        ASSERT_EQ(imported.openFresh(importedPath, 2, &registry), 0);
        std::string why;
        ASSERT_EQ(buildSampleFolder(original, QvUString(u"Sales"), 0, sample, why), 0) << why;
        TRepFolder folder;
        folder.setFolderId(sample.folderId);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(imported.insertFolder(&folder), 0);
        ASSERT_EQ(prepareSampleImportTarget(imported, sample.folderId, why), 0) << why;
        TExportConfig config;
        config.setDefaultOptions();
        TExportManager manager(&original, &config, nullptr, nullptr);
        ASSERT_EQ(manager.initialize(1, QvUString(xmlPath.c_str()), QvUString(), nullptr), 0);
        RWTValOrderedVector<TRepositObject*> objects;
        for (TRepositObject* object : sample.made)
            if (dynamic_cast<TRepConnection*>(object) == nullptr) objects.append(object);
        manager.addToExport(objects);
        ASSERT_EQ(manager.performExport(), 0);
    }

    // The whole document into folder Sales of the second repository, saved as each folder's batch
    // is copied; the import's result, its log (the save's among it) beside.
    int importAll(std::string& log) {
        zostrstream messages;
        TFolderCacheManager target(&imported, sample.folderId, 0);
        if (target.connect() != 0) return -2;
        TImportManager manager(QvUString(xmlPath.c_str()), kSampleDtdDir);
        manager.setTargetReposit(&imported);
        manager.setTargetCacheMgr(&target);
        manager.setMessageStream(&messages);
        manager.setImportMode(TCopyObjects::RunUnattended);
        manager.setImportOptions(TImportManager::eSaveEachBatch);
        manager.setImportOptions(TImportManager::eExpandMappingsInMemory);
        TImportObjects selection;
        int result = manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), &selection, nullptr);
        if (result == 0) {
            selection.setFolderAssoc(u"Original", u"Imported", u"Sales", u"Sales");
            selection.markSelectAll();
            result = manager.doImport(&selection);
        }
        log = messages.str().toUtf8();
        return result;
    }
};

}  // namespace samplerun
