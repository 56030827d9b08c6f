// A session whose partitioning needs no repair after a copy (one partition) copied with its
// mapping into a second folder of the same repository, whose default configuration is another
// than the first folder's: read back by a new cache of the second folder, it runs the
// configuration a session made there would run, or the one it chose itself.

#include <gtest/gtest.h>

#include <string>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace sessconfcopy {
namespace {

constexpr uint32_t kMappingType = 21;
constexpr uint32_t kSessionType = 68;

// The sample session as its cache opens it; null (with a failure recorded) when it does not open.
TSessionTask* openSession(TRefRepository& host, TFolderCacheManager& cache, unsigned folderId,
                          std::string& report) {
    TAutoSetResetSubjectId in(&host, folderId);
    const unsigned id = cache.getTaskId(u"s_m_orders", kSessionType, 0);
    auto* session = dynamic_cast<TSessionTask*>(cache.getTask(id, 0, 0, 0, 1, 1, 0));
    EXPECT_NE(session, nullptr) << "no session in folder " << folderId;
    if (session == nullptr) return nullptr;
    zostrstream log;
    session->setOutputStream(&log);
    const int rc = session->deepFetch(0);
    session->setOutputStream(nullptr);
    report = log.str().toUtf8();
    EXPECT_EQ(rc, 0) << host.getError().toUtf8() << report;
    return rc == 0 ? session : nullptr;
}

const TSessionConfig* configOf(TSessionTask& session) {
    const TComponentInstance* component = session.getSessionConfigComponent(0);
    return component != nullptr ? dynamic_cast<const TSessionConfig*>(component->getRefObject()) : nullptr;
}

// The sample's session left with one partition (so a copy finds its partitioning valid) and,
// with `ownChoice`, its configuration made its own; saved in the first folder.
void prepareSession(samplecopy::Run<TRefRepository>& run, bool ownChoice) {
    TFolderCacheManager cache(&run.host, run.folder.folderId, 0);
    ASSERT_EQ(cache.connect(), 0);
    std::string report;
    TSessionTask* session = openSession(run.host, cache, run.folder.folderId, report);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(cache.writeLock(session), 0);
    for (TSessWidgetInstance* instance : session->getSessWidgetInstances())
        if (instance != nullptr && instance->getNumberOfPartitions() > 1) {
            ASSERT_EQ(instance->deletePartition(1), 0) << instance->getInstanceName().toUtf8();
        }
    if (ownChoice) {
        ASSERT_EQ(samplecopy::chooseOwnSessionConfig(*session), 1);
    }
    session->setModified(1);
    zostrstream log;
    ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();
}

// A client that answers a session met again in the target folder with a replace.
class ReplaceSessions : public TCopyObjects {
  protected:
    int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag) override {
        setAppliedObjectAction(kSessionType, TCopyConflict::Replace);
        return TCopyObjects::doConfirmObjectCopy(items, flag);
    }
    using TCopyObjects::doConfirmObjectCopy;
};

struct Case {
    const char* what;
    bool ownChoice;
    bool replaces;  // copied a second time over its first copy
};

}  // namespace

// A session that does not choose its configuration runs the second folder's default; one that
// chose its own keeps that configuration by name, in the second folder; copied again over its
// first copy, the same. Either opens there as valid as its original, with no component reported
// changed.
TEST(CopySessionNeedingNoRepair, RunsTheTargetFoldersDefaultUnlessItChoseItsOwn) {
    for (const Case& c :
         {Case{"follows the folder's default", false, false}, Case{"chose its own", true, false},
          Case{"replaced, following the default", false, true},
          Case{"replaced, its own choice", true, true}}) {
        SCOPED_TRACE(c.what);
        RefAssertScope assertions;
        samplecopy::Run<TRefRepository> run;
        ASSERT_EQ(run.build(), 0) << run.why;
        ASSERT_EQ(prepareSampleImportTarget(run.host, run.copyFolderId, run.why), 0) << run.why;
        ASSERT_NO_FATAL_FAILURE(prepareSession(run, c.ownChoice));
        const TRepositObject* mapping = run.named(u"m_orders", kMappingType);
        const TRepositObject* session = run.named(u"s_m_orders", kSessionType);
        ASSERT_TRUE(mapping != nullptr && session != nullptr);
        // The mapping first, stored there: the session alone then runs it as that folder holds it.
        zostrstream log;
        for (const TRepositObject* object : {mapping, session}) {
            TCopyObjects copier;
            ASSERT_EQ(run.copy(*object, log, copier), TCopyObjects::CopyDone)
                << log.str().toUtf8() << copier.getLastError().toUtf8();
            ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
                << log.str().toUtf8();
        }
        if (c.replaces) {
            ReplaceSessions copier;
            ASSERT_EQ(run.copy(*session, log, copier), TCopyObjects::CopyDone)
                << log.str().toUtf8() << copier.getLastError().toUtf8();
            ASSERT_EQ(run.into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0)
                << log.str().toUtf8();
        }
        const std::string text = log.str().toUtf8();
        run.into.reset();
        run.from.reset();

        TFolderCacheManager readBack(&run.host, run.copyFolderId, 0),
            source(&run.host, run.folder.folderId, 0);
        ASSERT_EQ(readBack.connect(), 0);
        ASSERT_EQ(source.connect(), 0);
        std::string copyReport, originalReport;
        TSessionTask* copy = openSession(run.host, readBack, run.copyFolderId, copyReport);
        TSessionTask* original = openSession(run.host, source, run.folder.folderId, originalReport);
        ASSERT_TRUE(copy != nullptr && original != nullptr) << text;
        EXPECT_EQ(copy->isValid(), original->isValid()) << copyReport << text;
        for (const char* changed : {"Message 32585", "Message 32582"})
            EXPECT_EQ(copyReport.find(changed), std::string::npos) << copyReport;
        const TSessionConfig* runs = configOf(*copy);
        const TSessionConfig* originalRuns = configOf(*original);
        ASSERT_TRUE(runs != nullptr && originalRuns != nullptr) << copyReport << text;
        EXPECT_EQ(runs->getSubjectId(0), run.copyFolderId) << runs->getName().toUtf8();
        unsigned targetDefault = 0, version = 0, extra = 0;
        ASSERT_EQ(run.host.getDefaultSessionConfigId(run.copyFolderId, targetDefault, version, extra), 0);
        ASSERT_NE(targetDefault, 0u);
        if (c.ownChoice) {
            EXPECT_NE(runs->getObjectId(), targetDefault);
            EXPECT_EQ(runs->getName().toUtf8(), originalRuns->getName().toUtf8());
        } else {
            EXPECT_EQ(runs->getObjectId(), targetDefault) << runs->getName().toUtf8();
        }
        EXPECT_EQ(assertions.sites(), "") << text;
    }
}

}  // namespace sessconfcopy
