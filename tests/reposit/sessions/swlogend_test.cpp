// The run record of one partition of a session transformation instance: what the run context and
// the instance give it, and when nothing is stored.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/instances/widginst.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/taskinst.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Keeps a copy of what each stored record said.
class SwlogendHost : public TRefRepository {
  public:
    SwlogendHost() : TRefRepository(u"repo_a") {}
    // The record is copied by value before the answer is given, so the tests can read it after
    // logEnd has returned, and a record the host refuses is kept in the list as well.
    int logSessWidgetEnd(TRepSessWidgInstLog* log) override {
        stored.push_back(*log);
        return answer;
    }
    std::vector<TRepSessWidgInstLog> stored;
    // 0 stands for success. Another value lets a test see how logEnd reports a host that refuses
    // the record.
    int answer = 0;
};

TEST(SessWidgetRunLog, APartitionRecordTakesTheContextAndTheInstance) {
    SwlogendHost host;
    TRepTable table;
    table.setName(QvUString(u"EXP_T"));
    TWidgetInstance mapped;
    mapped.setWidget(&table);
    TSessWidgetInstance si(7, u"I", 5);
    si.changeReposit(&host);
    si.setWidgetInstance(&mapped);
    // Id 3 is what the logEnd calls below use to find this partition; the record takes the name P3
    // from here, since no caller passes it.
    si.addPartition(new TWidgetPartition(3, QvUString(u"P3")));

    TTaskRunContext context;
    context.workflowId = 1;
    context.workflowRunId = 2;
    context.workletRunId = 3;
    // The two worklet run ids differ on purpose: the record must carry 3, not this 4.
    context.ownWorkletRunId = 4;
    context.taskId = 5;
    context.taskInstanceId = 6;
    QvDate when;
    // Each number is different, so a value landing in the wrong field shows up: 10 returns as
    // applied rows, 12 as rejected rows, 13 as throughput and 14 as the error code.
    ASSERT_EQ(
        si.logEnd(context, 3, 8, QvUString(u"G"), 10, 11, 12, 13, 14, QvUString(u"err"), when, when, nullptr),
        0);
    ASSERT_EQ(host.stored.size(), 1u);
    const TRepSessWidgInstLog& r = host.stored[0];
    EXPECT_EQ(r.getWorkflowId(), 1u);
    EXPECT_EQ(r.getWorkflowRunId(), 2u);
    EXPECT_EQ(r.getWorkletRunId(), 3u);
    EXPECT_EQ(r.getTaskId(), 5u);
    EXPECT_EQ(r.getTaskInstId(), 6u);
    EXPECT_EQ(r.getPartitionId(), 3u);
    EXPECT_EQ(r.getPartitionName().toUtf8(), "P3");
    EXPECT_EQ(r.getSesWidgInstId(), 7u);
    EXPECT_EQ(r.getWidgetType(), 5u);
    EXPECT_EQ(r.getInstanceName().toUtf8(), "I");
    EXPECT_EQ(r.getWidgetName().toUtf8(), "EXP_T");
    EXPECT_EQ(r.getGroupId(), 8u);
    EXPECT_EQ(r.getAppliedRows(), 10u);
    EXPECT_EQ(r.getRejectedRows(), 12u);
    EXPECT_EQ(r.getThruput(), 13u);
    EXPECT_EQ(r.getLastErrorCode(), 14u);
    EXPECT_EQ(r.getLastError().toUtf8(), "err");

    // Partition 0: no partition on the record.
    ASSERT_EQ(si.logEnd(context, 0, 0, QvUString(), 0, 0, 0, 0, 0, QvUString(), when, when, nullptr), 0);
    EXPECT_EQ(host.stored.back().getPartitionId(), 0u);
    EXPECT_EQ(host.stored.back().getPartitionName().toUtf8(), "");

    // Nothing is stored for an unknown partition or an incomplete context; a refusal is -1.
    EXPECT_EQ(si.logEnd(context, 9, 0, QvUString(), 0, 0, 0, 0, 0, QvUString(), when, when, nullptr), -1);
    // Only the copy loses its task instance id, so the full context can still be used for the last
    // call.
    TTaskRunContext partial = context;
    partial.taskInstanceId = 0;
    EXPECT_EQ(si.logEnd(partial, 3, 0, QvUString(), 0, 0, 0, 0, 0, QvUString(), when, when, nullptr), -1);
    // Still the two records of the successful calls: both refusals came before the host was asked.
    EXPECT_EQ(host.stored.size(), 2u);
    // The host's 5 must not leak out; logEnd turns it into -1.
    host.answer = 5;
    EXPECT_EQ(si.logEnd(context, 3, 0, QvUString(), 0, 0, 0, 0, 0, QvUString(), when, when, nullptr), -1);
}

}  // namespace
