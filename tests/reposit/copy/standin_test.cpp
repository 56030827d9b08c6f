// Reusable objects that a copy needs before the document pass builds them are built by a nested
// import from stand-in folders; each stand-in must lead to its home folder's destination, or the
// nested import has no folder to build into. The copy reaches the import through the folder's
// import cache, also when the host made that cache ahead.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/import/icachemanager.h"
#include "reposit/import/impfoldcache.h"
#include "reposit/import/importmgr.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/source_target/tsource.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/import/folderfivekit.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace standin_test {

// The folder "F" of repository "Doc" goes to folder "F" of repository "R": the stand-in keeps the
// document's names and must still build into "F" of "R".
TEST(CopyStandInFolders, ALeafNotYetBuiltIsBuiltIntoItsHomeFoldersDestination) {
    RefAssertScope assertions;
    std::istringstream in(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n<QUARVELIN>"
        "<REPOSITORY NAME=\"Doc\" CODEPAGE=\"UTF-8\"><FOLDER NAME=\"F\">"
        "<SOURCE NAME=\"S1\" DBDNAME=\"D\" DATABASETYPE=\"Oracle\"/>"
        "</FOLDER></REPOSITORY></QUARVELIN>");
    folderfive::FolderFiveHost host;
    folderfive::FolderFiveCache target(&host);
    zostrstream log;
    TImportManager manager(&in, QvUString(TEST_DATA_DIR "/xml/lookup"));
    manager.setTargetReposit(&host);
    manager.setMessageStream(&log);
    manager.setImportOptions(TImportManager::eNoCRCCheck);
    manager.setImportMode(TCopyObjects::RunUnattended);
    ASSERT_EQ(manager.doLookup(0xFFFFFFFF, QvUString(u"UTF-8"), nullptr, nullptr), 0) << log.str().toUtf8();
    ASSERT_EQ(manager.getLkupFldrList()->entries(), 1u);
    TLookupFolder* home = (*manager.getLkupFldrList())[0];
    home->setDestFolderName(QvUString(u"F"), &host, nullptr);
    home->setDestRepositoryName(QvUString(u"R"));
    ASSERT_EQ(home->getSubjectId(), 5u);
    manager.setImportCacheMgr(new TImportRepositCache());
    manager.getImportCacheMgr()->setRepository(&host);
    manager.getImportCacheMgr()->setTargetCacheMgr(QvUString(u"F"), 5, &target);
    ASSERT_NE(manager.getObjectManager(), nullptr);
    manager.getObjectManager()->registerFolder(home, nullptr, nullptr);
    TCopyObjects* copy = home->getCopyObjects();
    ASSERT_NE(copy, nullptr);
    // The folder cache made ahead with the host's target cache is the import's.
    ASSERT_NE(home->getFolderCache(), nullptr);
    EXPECT_EQ(home->getFolderCache()->getImportManager(), &manager);
    TLookupObject* entry = nullptr;
    TLkupIterator walk(*home);
    while (TLookupObject* next = walk.next())
        if (next->getName() == QvUString(u"S1")) entry = next;
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(entry->isBuilt());

    TCopyGraph graph(&host, &host, nullptr);
    TCopyGraphNode node(entry, &graph);
    TCopyNodeList leaves(1);
    leaves.append(&node);
    copy->preProcessLeafNodesForImport(leaves);

    // The entry went home, and the nested import built its source in the destination folder.
    EXPECT_EQ(entry->getFolder(), home);
    EXPECT_EQ(home->findObject(*entry), entry);
    TImportRepositCache* nested = manager.getIntermediateCache();
    ASSERT_NE(nested, nullptr);
    TImportFolderCache* built = nested->getFolderCache(QvUString(u"F"));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getSubjectId(), 5u);
    auto* source = dynamic_cast<TRepSource*>(built->getObject(QvUString(u"S1"), 1, QvUString(u"D"), 1));
    ASSERT_NE(source, nullptr) << log.str().toUtf8();
    EXPECT_EQ(source->getDBD()->getName(), QvUString(u"D"));
    std::string sites;
    for (const RefAssertReport& r : assertions.reports())
        sites += r.file + ":" + std::to_string(r.line) + "\n";
    EXPECT_EQ(assertions.count(), 0u) << sites << log.str().toUtf8();
    // No outer copy takes the built source over: what the cache hands out for deletion takes its
    // definition with it.
    RWTPtrOrderedVector<TRepositObject> doomed;
    built->getAllObjectsToDelete(doomed);
    doomed.clearAndDestroy();
}

}  // namespace standin_test
