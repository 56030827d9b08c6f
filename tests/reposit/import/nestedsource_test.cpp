// A nested import builds the sources of the folders it is given, as a full import does, and
// leaves nothing behind.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/import/folderfivekit.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

// Drives the import by hand in steps that depend on each other: the lookup fills the manager's
// folder list, each folder gets a destination, the target cache is registered, and only then does
// importObjects fill an intermediate cache. The test inspects that cache directly and saves
// nothing.
TEST(ImportNestedSource, AFolderWithASourceIsBuiltAndLeavesNothingBehind) {
    std::istringstream in(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n<QUARVELIN>"
        "<REPOSITORY NAME=\"R\" CODEPAGE=\"UTF-8\"><FOLDER NAME=\"F\">"
        "<SOURCE NAME=\"S1\" DBDNAME=\"D\" DATABASETYPE=\"Oracle\"/>"
        "</FOLDER></REPOSITORY></QUARVELIN>");
    // Locals are destroyed in reverse order, so the manager declared last goes before the stream,
    // host, target and log whose addresses it is given.
    folderfive::FolderFiveHost host;
    folderfive::FolderFiveCache target(&host);
    zostrstream log;
    // Documents are validated against it: one that declares the fields of a source.
    TImportManager manager(&in, QvUString(TEST_DATA_DIR "/xml/endtoend/sample"));
    manager.setTargetReposit(&host);
    manager.setMessageStream(&log);
    manager.setImportOptions(TImportManager::eNoCRCCheck);
    ASSERT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), 0) << log.str().toUtf8();
    // Holds pointers to the manager's own lookup folders; the vector does not delete them when it
    // goes.
    RWTPtrOrderedVector<TLookupFolder> folders(1);
    for (TLookupFolder* folder : *manager.getLkupFldrList()) {
        folder->setDestFolderName(QvUString(u"F"), &host, nullptr);
        folder->setDestRepositoryName(QvUString(u"R"));
        folders.append(folder);
    }
    ASSERT_EQ(folders.entries(), 1u);
    // The manager owns this cache, so the test must not delete it.
    manager.setImportCacheMgr(new TImportRepositCache());
    manager.getImportCacheMgr()->setRepository(&host);
    // The name must match the destination folder name set above, "F", which is also the key
    // getFolderCache is asked for below.
    manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"F"), 5, &target);
    TImportRepositCache* cache = manager.createIntermediateCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(manager.importObjects(folders, cache, 0), 0) << log.str().toUtf8();
    TImportFolderCache* folder = cache->getFolderCache(QvUString(u"F"));
    ASSERT_NE(folder, nullptr);
    // The cast yields null both for a missing object and for one of another type, so one assertion
    // covers both.
    auto* source = dynamic_cast<TRepSource*>(folder->getObject(QvUString(u"S1"), 1, QvUString(u"D"), 1));
    ASSERT_NE(source, nullptr) << log.str().toUtf8();
    EXPECT_EQ(source->getDBD()->getName(), QvUString(u"D"));
    EXPECT_NE(source->getObjectId(), 0u);
    // No outer import takes the source over: what the cache hands out for deletion takes its
    // definition with it.
    RWTPtrOrderedVector<TRepositObject> doomed;
    folder->getAllObjectsToDelete(doomed);
    ASSERT_EQ(doomed.entries(), 1u);
    EXPECT_EQ(doomed[0], source->getDBD());
    // Deletes the listed object, which the vector's destructor would not do, so the comparison
    // with getDBD has to come first.
    doomed.clearAndDestroy();
}

}  // namespace
