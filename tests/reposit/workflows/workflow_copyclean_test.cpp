// The sample's workflow, which runs its reusable worklet twice, and the worklet alone, copied into a
// second folder with the object copy, saved, and every cache freed: no part of the library reports
// misuse on the way, the session code that completes the worklet's session included.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace {

constexpr uint32_t kSessionType = 68;
constexpr uint32_t kWorkletType = 70;
constexpr uint32_t kWorkflowType = 71;

struct CleanCopyCase {
    const char16_t* name;
    uint32_t type;
};

// The workflow holding the reusable worklet, and the worklet itself.
constexpr CleanCopyCase kCleanCopies[] = {{u"wf_orders", kWorkflowType}, {u"wl_orders", kWorkletType}};

}  // namespace

TEST(WorkflowCleanCopy, CopyingTheSampleWorkflowOrItsWorkletDrawsNoMisuseReport) {
    for (const CleanCopyCase& c : kCleanCopies) {
        SCOPED_TRACE(QvUString(c.name).toUtf8());
        samplecopy::Run<TRefRepository> run;
        ASSERT_EQ(run.buildWithMapping(), 0) << run.why;
        const TRepositObject* original = run.named(c.name, c.type);
        ASSERT_NE(original, nullptr);
        // Only what the copy and what follows it report counts: the build is the sample's.
        RefAssertScope assertions;
        zostrstream log;
        ASSERT_EQ(run.copy(*original, log), TCopyObjects::CopyDone)
            << log.str().toUtf8() << assertions.sites();
        ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
            << log.str().toUtf8() << assertions.sites();
        run.into.reset();
        run.from.reset();

        // What was saved reads back in the second folder: the copy and the session it runs.
        TFolderCacheManager readBack(&run.host, run.copyFolderId, 0);
        ASSERT_EQ(readBack.connect(), 0);
        TAutoSetResetSubjectId in(&run.host, run.copyFolderId);
        EXPECT_NE(readBack.getTaskId(u"s_m_orders", kSessionType, 0), 0u);
        const unsigned savedId =
            c.type == kWorkletType ? readBack.getWorkletId(c.name, 0) : readBack.getWorkflowId(c.name, 0);
        EXPECT_NE(savedId, 0u);
        EXPECT_EQ(assertions.count(), 0u) << assertions.sites();
    }
}
