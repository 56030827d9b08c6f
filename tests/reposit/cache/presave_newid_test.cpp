// A new object that has not drawn an id of its own yet (a target without columns, a task or a
// scheduler made by hand) draws it at the save, before the repository's pre-save check is asked
// about it: it is checked and stored under that id, without a misuse report.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/tscheduler.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace presave_newid_test {
namespace {

constexpr unsigned kFolder = 31;

struct Kind {
    const char* what;
    // Makes the object, new and without an id, and hands it to the cache: the object, or null.
    std::function<TRepositObject*(TRefRepository&, TFolderCacheManager&)> add;
    // The stored object of that id, read through a cache of its own: null when there is none.
    std::function<TRepositObject*(TFolderCacheManager&, unsigned)> read;
};

const Kind kKinds[] = {
    {"a target without columns",
     [](TRefRepository& host, TFolderCacheManager& cache) -> TRepositObject* {
         auto* target = new TRepTarget;
         target->changeReposit(&host);
         target->m_subjectId = kFolder;
         target->setName(u"T_BARE");
         if (target->changeDbType(1) != 1) return nullptr;
         target->setNew(1);
         return cache.addTarget(target) == TFolderCacheManager::kAddHeld ? target : nullptr;
     },
     [](TFolderCacheManager& reader, unsigned id) -> TRepositObject* {
         return reader.getTarget(id, 0, 0, 0, 1, 0);
     }},
    {"a reusable command task",
     [](TRefRepository& host, TFolderCacheManager& cache) -> TRepositObject* {
         auto* task = new TCommandTask;
         task->changeReposit(&host);
         if (task->initNewTask() != 1) return nullptr;
         task->setName(u"cmd_bare");
         task->setReusable(1);
         task->setSubjectId(kFolder);
         task->setNew(1);
         return cache.addTask(task) == TFolderCacheManager::kAddHeld ? task : nullptr;
     },
     [](TFolderCacheManager& reader, unsigned id) -> TRepositObject* {
         return reader.getTask(id, 0, 0, 0, 1, 1, 0);
     }},
    {"a scheduler",
     [](TRefRepository& host, TFolderCacheManager& cache) -> TRepositObject* {
         auto* scheduler = new TRepScheduler;
         scheduler->changeReposit(&host);
         scheduler->setName(u"sch_bare");
         scheduler->m_subjectId = kFolder;
         scheduler->m_runOptions = kRunOnDemand;
         if (scheduler->initNewScheduler() != 1) return nullptr;
         return cache.addScheduler(scheduler) == TFolderCacheManager::kAddHeld ? scheduler : nullptr;
     },
     [](TFolderCacheManager& reader, unsigned id) -> TRepositObject* {
         return reader.getScheduler(id, 0, 0, 0, 1, 1);
     }},
};

}  // namespace

TEST(PreSaveNewId, ANewObjectWithoutAnIdDrawsItBeforeThePreSaveCheckAndIsStoredUnderIt) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.what);
        NRTS registry;
        TRefRepository host{u"Bare"};
        ASSERT_EQ(host.open("", 1, &registry), 0);
        TRepFolder record;
        record.setFolderId(kFolder);
        record.setFolderName(u"Bare");
        ASSERT_EQ(host.insertFolder(&record), 0);
        host.setProjId(kFolder);
        TFolderCacheManager cache(&host, kFolder, 0);
        ASSERT_EQ(cache.connect(), 0);
        TRepositObject* object = kind.add(host, cache);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->getObjectId(), 0u);

        const RefAssertScope misuse;
        const int checks = host.callCount("multiPreSaveCheck");
        zostrstream log;
        ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8() << host.getError().toUtf8();
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
        EXPECT_GT(host.callCount("multiPreSaveCheck"), checks);
        const unsigned id = object->getObjectId();
        ASSERT_NE(id, 0u);

        // The cache finds it under the id it drew, and so does one that starts empty.
        EXPECT_EQ(kind.read(cache, id), object);
        TFolderCacheManager reader(&host, kFolder, 0);
        ASSERT_EQ(reader.connect(), 0);
        TRepositObject* back = kind.read(reader, id);
        ASSERT_NE(back, nullptr) << host.getError().toUtf8();
        EXPECT_EQ(back->getDispName(), object->getDispName());
        EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
    }
}

}  // namespace presave_newid_test
