// Workflows and worklets copied into a second folder of the same repository, saved, and every cache
// freed: each task the copy made is freed once, by whoever holds it, and the saved copy reads back
// whole from a new cache of the second folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/impobjs.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace {

constexpr uint32_t kSessionType = 68;
constexpr uint32_t kWorkletType = 70;
constexpr uint32_t kWorkflowType = 71;

struct WfCopyCase {
    const char16_t* name;
    uint32_t type;
};

// The sample's worklet that runs the reusable session, and its workflow that runs the worklet.
constexpr WfCopyCase kFlows[] = {{u"wl_orders", kWorkletType}, {u"wf_orders", kWorkflowType}};

// The sample folder and an empty second folder, with a cache of each, and the copies between them.
struct WfCopyRun : samplecopy::Run<TRefRepository> {
    const TRepositObject* buildFor(const WfCopyCase& c) {
        if (buildWithMapping() != 0) return nullptr;
        const TRepositObject* object = named(c.name, c.type);
        if (object == nullptr) why = "no " + QvUString(c.name).toUtf8();
        return object;
    }
};

// The session the instance named runs, in the workflow or any worklet below it; null when none.
const TRepTask* sessionRunBy(const TWorkflow& workflow, const QvUString& name) {
    for (const TTaskInstance* instance : workflow.getTaskInstances()) {
        const TRepTask* task = instance != nullptr ? instance->getTask() : nullptr;
        if (task == nullptr) continue;
        if (task->getObjectType() == kSessionType && task->getName() == name) return task;
        if (const auto* worklet = dynamic_cast<const TWorkflow*>(task))
            if (const TRepTask* found = sessionRunBy(*worklet, name)) return found;
    }
    return nullptr;
}

// The misuse reports of the workflow, copy and cache code; a session's own reports on what its
// copy meets are its subsystem's, checked with it.
std::string ownMisuse(const RefAssertScope& assertions) {
    std::string sites;
    for (const RefAssertReport& report : assertions.reports())
        for (const char* folder : {"/reposit/workflows/", "/reposit/copy/", "/reposit/cache/"})
            if (report.file.find(folder) != std::string::npos)
                sites += report.file + ":" + std::to_string(report.line) + "\n";
    return sites;
}

// A client that answers an object of the folder met again, by kind, as it is told.
class AnswerConflicts : public TCopyObjects {
  public:
    AnswerConflicts(uint32_t worklets, uint32_t sessions) : m_worklets(worklets), m_sessions(sessions) {}

  protected:
    int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag) override {
        setAppliedObjectAction(kWorkletType, m_worklets);
        setAppliedObjectAction(kSessionType, m_sessions);
        return TCopyObjects::doConfirmObjectCopy(items, flag);
    }
    using TCopyObjects::doConfirmObjectCopy;

  private:
    uint32_t m_worklets, m_sessions;
};

}  // namespace

// A worklet that runs a reusable session, and a workflow that runs that worklet twice (its own copy
// of the worklet, as the host keeps the workflow whole): the copy completes the worklet without a
// misuse report, brings the session along, the save stores it, and freeing the second folder's cache (which
// holds the session's copy and the workflow's) and then the first's frees every copy once.
TEST(WorkflowCopyOwner, ACopiedWorkflowWithAReusableSessionIsFreedOnceWithItsCaches) {
    for (const WfCopyCase& c : kFlows) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        RefAssertScope assertions;
        WfCopyRun run;
        const TRepositObject* original = run.buildFor(c);
        ASSERT_NE(original, nullptr) << run.why;
        zostrstream log;
        ASSERT_EQ(run.copy(*original, log), TCopyObjects::CopyDone)
            << log.str().toUtf8() << assertions.sites();
        const unsigned copyId =
            c.type == kWorkletType ? run.into->getWorkletId(c.name, 1) : run.into->getWorkflowId(c.name, 1);
        ASSERT_NE(copyId, 0u);
        EXPECT_NE(copyId, original->getObjectId());
        // The copy runs the session the second folder's cache holds, which the copy brought.
        const TWorkflow* copied = c.type == kWorkletType ? run.into->getWorklet(copyId, 0, 0, 1, 0, 0, 0)
                                                         : run.into->getWorkflow(copyId, 0, 0, 1, 0, 0, 0);
        ASSERT_NE(copied, nullptr);
        const TRepTask* session = sessionRunBy(*copied, u"s_m_orders");
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getSubjectId(1), run.copyFolderId);
        EXPECT_EQ(run.into->getTask(session->getObjectId(), 0, 0, 1, 0, 0, 0), session);
        ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8() << assertions.sites();
        run.into.reset();
        run.from.reset();

        // The saved copy reads back through a new cache of the second folder, with the session
        // it runs in that folder.
        TFolderCacheManager readBack(&run.host, run.copyFolderId, 0);
        ASSERT_EQ(readBack.connect(), 0);
        TAutoSetResetSubjectId in(&run.host, run.copyFolderId);
        const unsigned sessionId = readBack.getTaskId(u"s_m_orders", kSessionType, 0);
        ASSERT_NE(sessionId, 0u) << "the session did not arrive in the second folder";
        const unsigned savedId =
            c.type == kWorkletType ? readBack.getWorkletId(c.name, 0) : readBack.getWorkflowId(c.name, 0);
        EXPECT_EQ(savedId, copyId);
        EXPECT_EQ(ownMisuse(assertions), "");
    }
}

// Copied again over the copy, the worklet replaces it, running the session the first copy brought
// (reused) or that session replaced in place: whatever the replace set aside is freed once, by the
// cache that holds it or by the worklet.
TEST(WorkflowCopyOwner, AWorkletCopiedOverItsCopyIsFreedOnceWithItsCaches) {
    struct ReplaceCase {
        const char* what;
        uint32_t sessions;
    };
    const ReplaceCase cases[] = {{"session reused", TCopyConflict::Reuse},
                                 {"session replaced", TCopyConflict::Replace}};
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        WfCopyRun run;
        ASSERT_EQ(run.buildWithMapping(), 0) << run.why;
        const TRepositObject* original = run.named(u"wl_orders", kWorkletType);
        ASSERT_NE(original, nullptr);
        zostrstream log;
        ASSERT_EQ(run.copy(*original, log), TCopyObjects::CopyDone) << log.str().toUtf8();
        ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8();
        const unsigned copyId = run.into->getWorkletId(u"wl_orders", 1);
        ASSERT_NE(copyId, 0u);
        AnswerConflicts again(TCopyConflict::Replace, c.sessions);
        ASSERT_EQ(run.copy(*original, log, again), TCopyObjects::CopyDone) << log.str().toUtf8();
        EXPECT_EQ(run.into->getWorkletId(u"wl_orders", 1), copyId);
        ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8();
        run.into.reset();
        run.from.reset();
        EXPECT_EQ(ownMisuse(assertions), "");
    }
}

// A copy the host refuses new ids for fails after the workflow's and the session's copies are
// made: what the copy made is freed once (the session's copy by the copy, the workflow's own
// tasks by the workflow's copy), the second folder's cache keeps none of it, and the caches go
// whole.
TEST(WorkflowCopyOwner, ACopyRefusedItsIdsFreesWhatItMadeOnce) {
    for (const WfCopyCase& c : kFlows) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        RefAssertScope assertions;
        WfCopyRun run;
        const TRepositObject* original = run.buildFor(c);
        ASSERT_NE(original, nullptr) << run.why;
        run.host.setResult("getNextSequence", -1);
        zostrstream log;
        EXPECT_NE(run.copy(*original, log), TCopyObjects::CopyDone) << log.str().toUtf8();
        EXPECT_EQ(
            c.type == kWorkletType ? run.into->getWorkletId(c.name, 1) : run.into->getWorkflowId(c.name, 1),
            0u);
        EXPECT_EQ(run.into->getTaskId(u"s_m_orders", kSessionType, 1), 0u);
        run.into.reset();
        run.from.reset();
        EXPECT_EQ(ownMisuse(assertions), "");
    }
}
