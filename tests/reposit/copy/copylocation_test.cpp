// Where a copy stays: one handle serves several folders through their caches, so the copy's
// location is the repository and the folder of each side's cache, not the handle alone.

#include <gtest/gtest.h>

#include "reposit/cache/foldcache.h"
#include "reposit/primitives/tcopy.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/samplecopykit.h"

TEST(CopyLocation, OneHandleWithTheCachesOfTwoFoldersIsTwoPlaces) {
    RefAssertScope assertions;
    samplecopy::Run<TRefRepository> run;
    ASSERT_EQ(run.build(), 0) << run.why;
    TFolderCacheManager again(&run.host, run.folder.folderId, 0);
    const struct {
        const char* what;
        TCacheManager* source;
        TCacheManager* target;
        int same;
    } cases[] = {
        {"caches of two folders", run.from.get(), run.into.get(), 0},
        {"two caches of one folder", run.from.get(), &again, 1},
        {"no caches: the handle's own folder", nullptr, nullptr, 1},
        {"a target cache alone", nullptr, run.into.get(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDeepCopy engine;
        engine.setSourceRepository(&run.host);
        engine.setTargetRepository(&run.host);
        engine.setSourceCopyCacheMgr(c.source);
        engine.setTargetCopyCacheMgr(c.target);
        EXPECT_EQ(engine.isSameCopyLocation(), c.same);
    }
    EXPECT_EQ(assertions.sites(), "");
}
