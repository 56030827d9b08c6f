// A copy through one repository handle, and the save of what it put into the target cache, work in
// the target cache's folder whatever folder the host left current on the handle, and give the
// host its current folder back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/source_target/tsrctarg.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace copyfolder_test {

using FolderRun = samplecopy::Run<TRefRepository>;

int copyMapping(FolderRun& run, zostrstream& log) {
    const TRepositObject* mapping = run.named(u"m_orders", 21u);
    TCopyObjects copier;
    return mapping != nullptr ? run.copy(*mapping, log, copier) : -1;
}

// Which folder the host makes current before the copy and before the save.
enum Current { kSource, kTarget };

TEST(CopyCurrentFolder, ACopyAndItsSaveStoreEveryCopyInTheTargetFolderWhateverTheHostMadeCurrent) {
    struct Case {
        const char* name;
        Current beforeCopy, beforeSave;
    };
    for (const Case& c :
         {Case{"source, then target", kSource, kTarget}, Case{"source, then source", kSource, kSource},
          Case{"target, then source", kTarget, kSource}}) {
        SCOPED_TRACE(c.name);
        RefAssertScope assertions;
        FolderRun run;
        ASSERT_EQ(run.build(), 0) << run.why;
        auto folderOf = [&](Current which) {
            return which == kSource ? run.folder.folderId : run.copyFolderId;
        };
        zostrstream log;
        run.host.setProjId(folderOf(c.beforeCopy));
        ASSERT_EQ(copyMapping(run, log), TCopyObjects::CopyDone) << log.str().toUtf8() << assertions.sites();
        EXPECT_EQ(run.host.getProjId(), folderOf(c.beforeCopy));
        run.host.setProjId(folderOf(c.beforeSave));
        ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8() << assertions.sites();
        EXPECT_EQ(run.host.getProjId(), folderOf(c.beforeSave));
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();

        // Read back by a new cache of the target folder: the mapping and every definition it uses
        // are stored there under ids of their own.
        TFolderCacheManager copied(&run.host, run.copyFolderId, 0);
        ASSERT_EQ(copied.connect(), 0);
        const unsigned copyId = copied.getMappingId(u"m_orders", run.copyFolderId, 0);
        ASSERT_NE(copyId, 0u);
        TLoaderMapping* copy = copied.getMapping(copyId, 0, 0, 0, 1, 1);
        ASSERT_NE(copy, nullptr) << run.host.getError().toUtf8();
        EXPECT_EQ(copy->getSubjectId(1), run.copyFolderId);
        std::vector<std::string> shared;
        for (const TWidgetInstance* instance : copy->getWidgetInstances()) {
            const TRepTable* definition = instance->getWidget();
            ASSERT_NE(definition, nullptr) << instance->getDispName().toUtf8();
            if (!definition->isReusable()) continue;
            shared.push_back(definition->getDispName().toUtf8());
            SCOPED_TRACE(shared.back());
            EXPECT_EQ(definition->getSubjectId(1), run.copyFolderId);
            const TRepositObject* original =
                run.named(definition->getDispName().c_str(), definition->getObjectType());
            ASSERT_NE(original, nullptr);
            EXPECT_NE(definition->getObjectId(), original->getObjectId());
        }
        EXPECT_EQ(shared.size(), 4u);  // source, target, reusable expression, mapplet
        {
            TAutoSetResetSubjectId in(&run.host,
                                      run.copyFolderId);  // look-ups by name ask the current folder
            EXPECT_NE(copied.getTargetId(u"ORDERS_OUT", 0), 0u);
        }

        // The source folder's names still lead to the originals.
        TFolderCacheManager original(&run.host, run.folder.folderId, 0);
        ASSERT_EQ(original.connect(), 0);
        EXPECT_EQ(original.getMappingId(u"m_orders", run.folder.folderId, 0),
                  run.named(u"m_orders", 21u)->getObjectId());
        {
            TAutoSetResetSubjectId in(&run.host, run.folder.folderId);
            EXPECT_EQ(original.getTargetId(u"ORDERS_OUT", 0), run.named(u"ORDERS_OUT", 2u)->getObjectId());
        }
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}

}  // namespace copyfolder_test
