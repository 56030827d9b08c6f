// A task a workflow owns (not reusable) is kept with the workflow's rows: every task instance row
// names a task row, and a folder cache that starts empty reads the workflow back with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"

namespace {

int64_t countOf(TRefRepository& host, const std::string& sql, int64_t key) {
    int64_t count = -1;
    EXPECT_EQ(host.store().exec(sql, {key},
                                [&count](const RefSqlRow& row) {
                                    if (const auto* n = std::get_if<int64_t>(&row[0])) count = *n;
                                }),
              0)
        << sql;
    return count;
}

}  // namespace

TEST(HostOwnedTasks, AWorkflowsStartTaskIsSavedAndReadBackWithIt) {
    NRTS registry;
    TRefRepository host{u"Owned"};
    ASSERT_EQ(host.open("", 1, &registry), 0);
    SampleFolder sample;
    std::string why;
    ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, sample, why), 0) << why;

    // Every instance row names a task row of the folder, the start's among them.
    EXPECT_EQ(countOf(host,
                      "SELECT COUNT(*) FROM OPB_TASK_INST I WHERE NOT EXISTS (SELECT 1 FROM OPB_TASK T "
                      "WHERE T.TASK_ID = I.TASK_ID AND T.SUBJECT_ID = ?)",
                      sample.folderId),
              0);
    EXPECT_EQ(countOf(host,
                      "SELECT COUNT(*) FROM OPB_TASK_INST I JOIN OPB_TASK T ON T.TASK_ID = I.TASK_ID "
                      "WHERE I.TASK_TYPE = 62 AND T.TASK_TYPE = 62 AND T.SUBJECT_ID = ?",
                      sample.folderId),
              1);

    // Read back whole by a cache that starts empty: one start, its task the workflow's own and
    // linked onward, and the workflow saved valid.
    TFolderCacheManager reader(&host, sample.folderId, 0);
    const unsigned id = reader.getWorkflowId(u"wf_orders", 0);
    ASSERT_NE(id, 0u);
    TWorkflow* flow = reader.getWorkflow(id, 0, 0, 0, 1, 1, 1);
    ASSERT_NE(flow, nullptr);
    int starts = 0;
    for (const TTaskInstance* instance : flow->getTaskInstances()) {
        if (instance == nullptr || instance->getTaskType() != 62) continue;
        ++starts;
        const TRepTask* task = instance->getTask();
        ASSERT_NE(task, nullptr);
        EXPECT_NE(dynamic_cast<const TStartWorkflowTask*>(task), nullptr);
        EXPECT_EQ(task->isReusable(), 0);
        EXPECT_EQ(task->getObjectId(), instance->getTaskId());
        RWTValOrderedVector<TTaskDependency*> links;
        flow->getAllInputDependencies(links);
        int onward = 0;
        for (const TTaskDependency* link : links)
            if (link != nullptr && link->getFromInstanceId() == instance->getObjectId()) ++onward;
        EXPECT_EQ(onward, 1) << "the start runs the first task";
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(flow->isValid(), 1);
}

// Deleted, the workflow takes its own task's row with it and leaves every reusable task's.
TEST(HostOwnedTasks, AWorkflowsStartTaskGoesWithTheWorkflow) {
    NRTS registry;
    TRefRepository host{u"Owned"};
    ASSERT_EQ(host.open("", 1, &registry), 0);
    SampleFolder sample;
    std::string why;
    ASSERT_EQ(buildSampleFolder(host, u"Sales", 0, sample, why), 0) << why;
    host.setProjId(sample.folderId);
    TRepositObject* flow = nullptr;
    for (TRepositObject* made : sample.made)
        if (made->getDispName() == QvUString(u"wf_orders")) flow = made;
    ASSERT_NE(flow, nullptr);
    const std::string tasksOfType = "SELECT COUNT(*) FROM OPB_TASK WHERE TASK_TYPE = ?";
    ASSERT_EQ(countOf(host, tasksOfType, 62), 1);
    const int64_t worklets = countOf(host, tasksOfType, 70);
    ASSERT_GT(worklets, 0);

    const RefAssertScope misuse;
    host.setAppErrorStr(QvUString());
    EXPECT_EQ(flow->deleteRep(nullptr), 0) << host.getAppErrorStr().toUtf8();
    EXPECT_EQ(countOf(host, tasksOfType, 62), 0);
    EXPECT_EQ(countOf(host, tasksOfType, 70), worklets);
    EXPECT_EQ(misuse.count(), 0u) << misuse.sites();
}
