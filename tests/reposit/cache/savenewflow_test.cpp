// A new workflow or worklet is saved with the ids it drew when it was made: one added to a cache
// without them is refused by its save, naming it, before the repository is asked anything.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Runs one scenario for each kind of flow: build it in memory, hand it to a folder cache that sits
// on a test repository, then save twice. The first save must fail, and it is judged by the error
// text and call count that the repository object keeps. Ids are then drawn on that same object and
// the second save must succeed, so the missing ids are the only thing that separates the two
// results.
constexpr uint32_t kWorklet = 70, kWorkflow = 71;

}  // namespace

TEST(SaveNewFlow, AFlowWithoutIdsOfItsOwnIsRefusedNamingIt) {
    const struct Case {
        uint32_t kind;
        const QvUChar* name;
    } cases[] = {{kWorkflow, u"wf_bare"}, {kWorklet, u"wl_bare"}};
    // Each pass builds its own registry, repository and cache, so nothing carries over between
    // kinds. A failed ASSERT returns from the whole test, so the worklet pass is then skipped too.
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        NRTS registry;
        TRefRepository host{u"Flows"};
        ASSERT_EQ(host.open("", 1, &registry), 0);
        TRepFolder record;
        record.setFolderId(5);
        record.setFolderName(u"Flows");
        ASSERT_EQ(host.insertFolder(&record), 0);
        host.setProjId(5);
        TFolderCacheManager cache(&host, 5, 0);
        ASSERT_EQ(cache.connect(), 0);

        // Everything is set up here except assignIds, and that gap is what the first save has to
        // notice.
        auto flow = std::make_unique<TWorkflow>(c.name, 0);
        flow->changeReposit(&host);
        flow->m_taskType = c.kind;
        flow->setReusable(1);
        flow->setSubjectId(5);
        flow->setFetched(1);
        flow->setupDefaultVariables();
        flow->setNew(1);
        flow->setModified(1);
        const int added = c.kind == kWorklet ? cache.addWorklet(flow.get()) : cache.addWorkflow(flow.get());
        ASSERT_EQ(added, TFolderCacheManager::kAddHeld);
        // Ownership is let go only after the add has answered kAddHeld; until then a failing
        // ASSERT still frees the flow. The plain pointer is used again after the refused save, so
        // the refusal must leave the object alive.
        TWorkflow* held = flow.release();

        // Covers both saves: the refusal has to arrive as an ordinary error result, with no
        // assertion reported.
        const RefAssertScope misuse;
        // Cleared so that any text found below was set by this save.
        host.setError(QvUString());
        // Compared as a before and after value, so calls made during the setup do not matter.
        const int checks = host.callCount("multiPreSaveCheck");
        zostrstream log;
        EXPECT_NE(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0);
        const std::string error = host.getError().toUtf8();
        EXPECT_NE(error.find("Not saved: "), std::string::npos) << error;
        EXPECT_NE(error.find("\"" + QvUString(c.name).toUtf8() + "\""), std::string::npos) << error;
        EXPECT_NE(error.find("no id"), std::string::npos) << error;
        EXPECT_EQ(host.callCount("multiPreSaveCheck"), checks);
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();

        // With its ids drawn, the same flow saves.
        ASSERT_EQ(held->assignIds(&cache), 0);
        zostrstream again;
        EXPECT_EQ(cache.saveModifiedData(&again, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << again.str().toUtf8() << host.getError().toUtf8();
        EXPECT_NE(held->getObjectId(), 0u);
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}
