// A finished import lets go of what its copies recorded on the way (the copy graph, the engine's
// lists and id maps) before the host saves: what it answers afterwards stays as it was, a host
// that aborts after it still gets back every lock the import took, and the save stores the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/import/importmgr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "tests/host/refassert.h"
#include "tests/reposit/import/samplerunkit.h"

namespace {

// The folder's cache, noting every object the import takes a write intent on, and apart, those
// it asks one of that hold a lock already.
class LockNotingCache : public TFolderCacheManager {
  public:
    using TFolderCacheManager::TFolderCacheManager;
    std::set<TRepositObject*> locked;
    std::set<TRepositObject*> lockedBefore;
    int writeIntentLock(TRepositObject* object) override {
        const bool before = object != nullptr && object->isLocked() != 0;
        const int result = TFolderCacheManager::writeIntentLock(object);
        if (result == 1 && !before) locked.insert(object);
        if (result == 1 && before && !locked.count(object)) lockedBefore.insert(object);
        return result;
    }
};

struct Imported {
    int lookup = -1;
    int import = -1;
    std::string log;
};

// The whole document into folder Sales, unattended, through target, each conflict with what the
// folder holds resolved by replacing the folder's object; the manager is left to the caller's
// checks.
Imported importInto(samplerun::Run<>& run, TFolderCacheManager& target, TImportManager& manager,
                    TImportObjects& control, zostrstream& messages) {
    Imported result;
    const std::string path = samplerun::tempPath("release-control.xml");
    std::ofstream(path) << "<?xml version='1.0'?>\n<!DOCTYPE IMPORTCONTROL SYSTEM \"importcntl.dtd\">\n"
                           "<IMPORTCONTROL><IMPORTPARAMS><FOLDERMAP SOURCEFOLDERNAME='Sales' "
                           "SOURCEREPOSITORYNAME='Original' TARGETFOLDERNAME='Sales' "
                           "TARGETREPOSITORYNAME='Imported'/><RESOLVECONFLICT>"
                           "<TYPEOBJECT OBJECTTYPENAME='all' RESOLUTION='replace'/>"
                           "</RESOLVECONFLICT></IMPORTPARAMS></IMPORTCONTROL>\n";
    result.lookup = control.readFromFile(QvUString(path.c_str()), QvUString(TEST_DATA_DIR "/copy"),
                                         &run.imported, &messages);
    std::remove(path.c_str());
    if (result.lookup == 0) {
        manager.setTargetReposit(&run.imported);
        manager.setTargetCacheMgr(&target);
        manager.setMessageStream(&messages);
        manager.setImportMode(TCopyObjects::RunUnattended);
        manager.setImportOptions(control.getImportOptions() | TImportManager::eExpandMappingsInMemory);
        result.lookup = manager.doLookup(TImportObjects::getLookupFilterForSilentMode(0), QvUString(u"UTF-8"),
                                         &control, nullptr);
    }
    if (result.lookup == 0) result.lookup = control.selectForUnattendedImport(&run.imported, 0, &messages);
    if (result.lookup == 0) result.import = manager.doImport(&control);
    result.log = messages.str().toUtf8();
    return result;
}

// The sample folder imported into an empty folder, then again over what the first import saved:
// after each, no folder's copy keeps its graph or its engine's maps, the conflicts read as settled,
// the entries answer that they have no copy node, and the objects are in the target cache. The
// second import replaces objects it locked; the host aborting after it gets back each lock the
// copy took. The first import's save stores every object.
TEST(ImportRelease, AFinishedImportLetsGoOfWhatItsCopiesRecordedAndStillGivesBackItsLocks) {
    samplerun::LibraryTexts texts;
    RefAssertScope assertions;
    samplerun::Run<> run("release");
    ASSERT_NO_FATAL_FAILURE(run.build());
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "over the saved folder" : "into an empty folder");
        LockNotingCache target(&run.imported, run.sample.folderId, 0);
        ASSERT_EQ(target.connect(), 0);
        TImportManager manager(QvUString(run.xmlPath.c_str()), samplerun::kSampleDtdDir);
        TImportObjects selection;
        zostrstream messages;
        const Imported imported = importInto(run, target, manager, selection, messages);
        ASSERT_EQ(imported.lookup, 0) << imported.log;
        ASSERT_EQ(imported.import, 0) << imported.log;
        RWTPtrOrderedVector<TLookupFolder>* folders = manager.getLkupFldrList();
        ASSERT_NE(folders, nullptr);
        size_t entries = 0;
        for (TLookupFolder* folder : *folders) {
            ASSERT_NE(folder, nullptr);
            TCopyObjects* copy = folder->getCopyObjects();
            ASSERT_NE(copy, nullptr) << folder->getName().toUtf8();
            EXPECT_EQ(copy->getCopyGraph(), nullptr) << folder->getName().toUtf8();
            EXPECT_TRUE(copy->isImportReleased());
            EXPECT_EQ(manager.doesConflictExistInFolder(folder->getDestRepositoryName(),
                                                        folder->getDestFolderName()),
                      0);
            TLkupIterator next(*folder);
            while (TLookupObject* entry = next.next()) {
                ++entries;
                EXPECT_EQ(hasCopyNode(entry), 0) << entry->getDispName().toUtf8();
                if (entry->getObject() != nullptr && entry->isReusable() && !entry->isShortcut() &&
                    !entry->isOptionset(TLookupObject::eLkupReferenceOnly) &&
                    !entry->isOptionset(TLookupObject::eLkupFailed)) {
                    EXPECT_EQ(target.getRepositObject(entry->getObject()->getObjectType(),
                                                      entry->getObject()->getObjectId(), 0, 0, 1, 0, 0, 0),
                              entry->getObject())
                        << entry->getDispName().toUtf8();
                }
            }
        }
        EXPECT_GT(entries, 10u);
        if (!again) {
            ASSERT_EQ(target.saveModifiedData(&messages, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
                << messages.str().toUtf8();
            continue;
        }
        ASSERT_FALSE(target.locked.empty()) << "the second import replaces what the first saved";
        size_t stillLocked = 0;
        for (TRepositObject* object : target.locked) stillLocked += object->isLocked() != 0;
        EXPECT_GT(stillLocked, 0u);
        EXPECT_EQ(manager.handleAbortImport(), 0);
        // Each lock the copy took goes back, and only those: one the object held already stays.
        for (TRepositObject* object : target.locked)
            EXPECT_EQ(object->isLocked(), 0) << object->getDispName().toUtf8();
        for (TRepositObject* object : target.lockedBefore)
            EXPECT_EQ(object->isLocked(), 1) << object->getDispName().toUtf8();
    }
    EXPECT_EQ(assertions.count(), 0u);
}

}  // namespace
