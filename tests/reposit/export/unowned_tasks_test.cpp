// The export caches and a session copied without an engine: the reusable task the copy shares
// with its source is neither entered into nor freed by the export cache.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/export/ecachmgr.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "tests/host/refassert.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

// A fetched session of folder kFolder whose deep fetch has nothing left to do.
class EcsSession : public TSessionTask {
  public:
    EcsSession(TRepositoryBase* repository, unsigned id, int* deletions) : m_deletions(deletions) {
        changeReposit(repository);
        m_taskId = id;
        m_subjectId = kFolder;
        setVersionNumber(1, 1);
        setFetched(1);
    }
    ~EcsSession() override { ++*m_deletions; }
    int deepFetch(unsigned) override { return 0; }
    int* m_deletions;
};

// An export graph whose records all hang below one object of folder kFolder; each record added
// is held by nothing else, so releasing its object frees it.
class EcsGraph {
  public:
    EcsGraph() { EXPECT_EQ(m_graph.addObject(new TExportDep(kFolder, 71, 999, 1), nullptr), 0); }
    void add(unsigned type, unsigned id, unsigned version) {
        TExportDep anchor(kFolder, 71, 999, 1);
        auto* record = new TExportDep(kFolder, type, id, version);
        ASSERT_EQ(m_graph.addObject(record, &anchor), 0);
        auto* node = dynamic_cast<TExportNode*>(m_graph.findNode(record));
        ASSERT_NE(node, nullptr);
        node->getObject()->clearRefCount();
    }
    TDepGraph* graph() { return &m_graph; }

  private:
    TDepGraph m_graph;
};

}  // namespace

TEST(ExportCacheSessionCopy, APlainCopysSharedReusableTaskIsFreedOnceByItsLastHolder) {
    // A plain copy carries its source's ids: the cache holds one of the two, the other is freed
    // by the test, in either order.
    for (bool exportCopy : {false, true}) {
        SCOPED_TRACE(exportCopy ? "copy exported, source freed first" : "source exported, copy freed last");
        int sessionDeletions = 0, taskDeletions = 0;
        FolderTestRepository repository;
        EcsGraph graph;
        {
            // The source fetched its reusable task itself: it is the source's to free.
            auto* source = new EcsSession(&repository, 60, &sessionDeletions);
            auto* task = fill(new Counted<TCommandTask>(&taskDeletions), &repository, 61, kFolder);
            task->m_reusable = 1;
            source->getComponentTasks().append(task);
            auto* component = new TComponentTaskInstance;
            component->changeReposit(&repository);
            component->m_componentType = TComponentInstance::kPreSessionCommand;
            component->m_objectType = 58;
            ASSERT_EQ(component->setTask(task), 1);
            source->addComponent(component);

            auto* copy = new EcsSession(&repository, 0, &sessionDeletions);
            ASSERT_EQ(copy->copyObject(source, 0, nullptr), 1);
            ASSERT_EQ(copy->getComponents().size(), 1u);
            ASSERT_EQ(copy->getComponents()[0]->getRefObject(), task) << "referred to, not copied";

            RefAssertScope asserts;
            TExpCacheManager manager(&repository, graph.graph(), nullptr);
            TExportCache* cache = manager.getFolderCache(kFolder);
            ASSERT_NE(cache, nullptr);
            // Sessions and tasks share the task category; only the session is versioned.
            graph.add(82, 60, 1);
            graph.add(82, 61, 0);
            TSessionTask* exported = exportCopy ? copy : source;
            TSessionTask* other = exportCopy ? source : copy;
            if (exportCopy) {
                delete other;
                other = nullptr;
            }
            ASSERT_EQ(cache->addObject(exported), 0);
            EXPECT_EQ(cache->removeAndDeleteObject(exported), 0);
            delete other;
            // One holder is still listed for deletion by the cache: the task lives on.
            EXPECT_EQ(taskDeletions, 0);
            EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
        }
        // The manager freed what it released; the shared task went with its last holder, once.
        EXPECT_EQ(sessionDeletions, 2);
        EXPECT_EQ(taskDeletions, 1);
    }
}
