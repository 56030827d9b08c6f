// The export caches and a workflow that borrows its reusable scheduler and suspension e-mail task
// from a folder cache that is not the export's: the export neither enters nor frees them, and
// still frees what the workflow owns.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "reposit/export/ecachmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

// Another folder's cache: hands out the objects it is given by id; the test owns them.
class LendingCache : public TCacheManager {
  public:
    explicit LendingCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return kOtherFolder; }
    TRepScheduler* getScheduler(unsigned id, unsigned, unsigned, int, int, int) override {
        return id == scheduler->getObjectId() ? scheduler : nullptr;
    }
    TRepTask* getTask(unsigned id, unsigned, unsigned, int, int, int, int) override {
        return id == email->getObjectId() ? email : nullptr;
    }
    TRepScheduler* scheduler = nullptr;
    TRepTask* email = nullptr;

  private:
    TRepositoryBase* m_repository;
};

class BorrowedWorkflow : public TWorkflow {
  public:
    BorrowedWorkflow(TRepositoryBase* repository, int* deletions) : m_deletions(deletions) {
        changeReposit(repository);
        setObjectType(71);
        m_taskId = 90;
        m_subjectId = kFolder;
        setFetched(1);
    }
    ~BorrowedWorkflow() override { ++*m_deletions; }
    int* m_deletions;
};

// An export graph of the workflow and its own task, each node held by nothing else.
void exportGraph(TDepGraph& graph) {
    auto* top = new TExportDep(kFolder, 71, 90, 0);
    ASSERT_EQ(graph.addObject(top, nullptr), 0);
    TExportDep anchor(kFolder, 71, 90, 0);
    ASSERT_EQ(graph.addObject(new TExportDep(kFolder, 82, 91, 0), &anchor), 0);
    TExportDep probes[] = {TExportDep(kFolder, 71, 90, 0), TExportDep(kFolder, 82, 91, 0)};
    for (TExportDep& probe : probes) {
        auto* node = dynamic_cast<TExportNode*>(graph.findNode(&probe));
        ASSERT_NE(node, nullptr);
        node->getObject()->clearRefCount();
    }
}

}  // namespace

TEST(ExportCacheBorrowed, AWorkflowsBorrowedSchedulerAndEMailStayWithTheCacheThatLentThem) {
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the workflow removed from the export" : "the export released whole");
        CacheTestRepository repository;
        int workflowDeletions = 0, lentDeletions = 0, ownDeletions = 0;
        auto scheduler = std::make_unique<Counted<TRepScheduler>>(&lentDeletions);
        scheduler->changeReposit(&repository);
        scheduler->m_objectId = 70;
        scheduler->m_subjectId = kOtherFolder;
        scheduler->m_reusable = 1;
        std::unique_ptr<TRepTask> email(
            fill(new Counted<ScriptedTask>(&lentDeletions), &repository, 71, kOtherFolder, u"mail"));
        email->setReusable(1);
        LendingCache lender(&repository);
        lender.scheduler = scheduler.get();
        lender.email = email.get();
        {
            TDepGraph graph;
            ASSERT_NO_FATAL_FAILURE(exportGraph(graph));
            TExpCacheManager manager(&repository, &graph, nullptr);
            TExportCache* cache = manager.getFolderCache(kFolder);
            ASSERT_NE(cache, nullptr);
            auto* workflow = new BorrowedWorkflow(&repository, &workflowDeletions);
            // Its own task, which the export takes over with the workflow.
            workflow->add(fill(new Counted<ScriptedTask>(&ownDeletions), &repository, 91, kFolder));
            workflow->setCacheManager(&lender);
            ASSERT_EQ(workflow->fetchScheduler(70, 0, workflow->m_scheduler), 1);
            ASSERT_EQ(workflow->fetchTask(71, 0, TWorkflow::kEmailTask, workflow->m_emailTask), 1);
            // The workflow goes on reading through the cache that lent them.
            RefAssertScope asserts;
            ASSERT_EQ(cache->addObject(workflow), 0);
            EXPECT_EQ(cache->findObjectInExportCache(THashObject(kFolder, 71, 90, 0), 0), workflow);
            EXPECT_EQ(manager.getFolderCache(kOtherFolder)
                          ->findObjectInExportCache(THashObject(kOtherFolder, 69, 70, 0), 0),
                      nullptr);
            EXPECT_EQ(manager.getFolderCache(kOtherFolder)
                          ->findObjectInExportCache(THashObject(kOtherFolder, 82, 71, 0), 0),
                      nullptr);
            // Still the workflow's while the export writes it.
            EXPECT_EQ(workflow->m_scheduler, scheduler.get());
            EXPECT_EQ(workflow->m_emailTask, email.get());
            if (removed) {
                EXPECT_EQ(cache->removeAndDeleteObject(workflow), 0);
                EXPECT_EQ(cache->tableEntries(), 0u);
            }
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
        EXPECT_EQ(workflowDeletions, 1);
        EXPECT_EQ(ownDeletions, 1);
        // The lending cache's objects are freed by it alone, here.
        EXPECT_EQ(lentDeletions, 0);
        EXPECT_EQ(scheduler->getObjectId(), 70u);
        EXPECT_EQ(email->getName(), QvUString(u"mail"));
    }
}
