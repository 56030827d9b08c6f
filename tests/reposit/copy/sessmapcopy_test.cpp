// A session copied into a second folder of the same repository (one handle, a cache of each
// folder) runs the mapping of that folder: the one copied with it in the same batch, or the one
// already stored there; read back by a new cache of the second folder, it names that mapping by
// id and folder and opens as its original does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/mappingshape.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/samplefolder.h"
#include "tests/reposit/copy/samplecopykit.h"

namespace sessmapcopy {
namespace {

constexpr uint32_t kMappingType = 21;
constexpr uint32_t kSessionType = 68;

struct SessMapRun : samplecopy::Run<TRefRepository> {
    const TRepositObject* mapping = nullptr;
    const TRepositObject* session = nullptr;
    int buildBoth() {
        if (build() != 0) return -1;
        // A session opens in a folder that has a default configuration: the second folder gets
        // one of its own, as an administrator gives it.
        if (prepareSampleImportTarget(host, copyFolderId, why) != 0) return -1;
        mapping = named(u"m_orders", kMappingType);
        session = named(u"s_m_orders", kSessionType);
        if (mapping == nullptr || session == nullptr) why = "no m_orders or s_m_orders";
        return mapping != nullptr && session != nullptr ? 0 : -1;
    }
    // The mapping and its session, in the order given, for one batch.
    std::vector<const TRepositObject*> both(bool sessionFirst) const {
        return sessionFirst ? std::vector<const TRepositObject*>{session, mapping}
                            : std::vector<const TRepositObject*>{mapping, session};
    }
    // The objects copied in one batch into the second folder and saved there.
    int copySaved(const std::vector<const TRepositObject*>& batch, zostrstream& log) {
        TCopyObjects copier;
        const int rc = samplecopy::copyBatch(host, *from, *into, batch, log, copier);
        if (rc != TCopyObjects::CopyDone) return rc;
        return into->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE) == 0 ? rc : -1;
    }
};

// The configuration a session's own configuration component refers to; null when none.
const TSessionConfig* runsConfig(TSessionTask& session) {
    const TComponentInstance* component = session.getSessionConfigComponent(0);
    return component != nullptr ? dynamic_cast<const TSessionConfig*>(component->getRefObject()) : nullptr;
}

// The session named, read from the folder by the cache given and opened: what the opening
// reported, and whether the session was valid as saved and once opened.
struct Opened {
    TSessionTask* session = nullptr;  // the cache's
    std::string report;
    int savedValid = -1, openedValid = -1;
};
void openStored(TRefRepository& host, TFolderCacheManager& cache, unsigned folderId, Opened& out) {
    TAutoSetResetSubjectId in(&host, folderId);
    const unsigned id = cache.getTaskId(u"s_m_orders", kSessionType, 0);
    ASSERT_NE(id, 0u) << "no session in folder " << folderId;
    out.session = dynamic_cast<TSessionTask*>(cache.getTask(id, 0, 0, 0, 1, 1, 0));
    ASSERT_NE(out.session, nullptr);
    zostrstream report;
    out.session->setOutputStream(&report);
    out.savedValid = out.session->isValid();
    const int rc = out.session->deepFetch(0);
    out.session->setOutputStream(nullptr);
    out.report = report.str().toUtf8();
    ASSERT_EQ(rc, 0) << host.getError().toUtf8();
    out.openedValid = out.session->isValid();
}

// The sample session's choice of configuration made its own, as a session that overrides its
// folder's default holds it, and saved in the first folder by a cache of its own.
void overrideSessionConfig(SessMapRun& run) {
    TAutoSetResetSubjectId in(&run.host, run.folder.folderId);
    TFolderCacheManager cache(&run.host, run.folder.folderId, 0);
    ASSERT_EQ(cache.connect(), 0);
    auto* session = dynamic_cast<TSessionTask*>(cache.getTask(run.session->getObjectId(), 0, 0, 0, 1, 1, 0));
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->deepFetch(0), 0) << run.host.getError().toUtf8();
    ASSERT_EQ(samplecopy::chooseOwnSessionConfig(*session), 1);
    session->setModified(1);
    zostrstream log;
    ASSERT_EQ(cache.saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), 0) << log.str().toUtf8();
}

// The second folder read by a new cache: its session names its own mapping of m_orders by id, in
// that folder, at the session and at every instance of it, and opens as its original opens. It
// runs the second folder's default configuration (named otherwise than the first folder's), or
// (`overridesConfig`) the one its original runs, and opens without a component reported changed.
void expectRunsTheTargetMapping(SessMapRun& run, const std::string& log, bool overridesConfig = false) {
    run.into.reset();
    run.from.reset();
    TFolderCacheManager readBack(&run.host, run.copyFolderId, 0), source(&run.host, run.folder.folderId, 0);
    ASSERT_EQ(readBack.connect(), 0);
    ASSERT_EQ(source.connect(), 0);
    const unsigned mappingId = readBack.getMappingId(u"m_orders", run.copyFolderId, 0);
    ASSERT_NE(mappingId, 0u) << "no mapping in the second folder\n" << log;
    EXPECT_NE(mappingId, run.mapping->getObjectId());
    {
        TAutoSetResetSubjectId in(&run.host, run.copyFolderId);
        EXPECT_NE(readBack.getMappletId(u"MPLT_CLEAN", run.copyFolderId, 0), 0u) << "no mapplet\n" << log;
        const TLoaderMapping* stored = readBack.getMapping(mappingId, 0, 0, 0, 1, 1);
        ASSERT_NE(stored, nullptr) << run.host.getError().toUtf8();
        TAutoSetResetSubjectId from(&run.host, run.folder.folderId);
        const TLoaderMapping* origin = source.getMapping(run.mapping->getObjectId(), 0, 0, 0, 1, 1);
        ASSERT_NE(origin, nullptr) << run.host.getError().toUtf8();
        auto byNameAndKind = [](const TWidgetInstance& instance) {
            return instance.getInstanceName().toUtf8() + ":" + std::to_string(instance.getWidgetType());
        };
        EXPECT_EQ(mappingShape(*stored, byNameAndKind), mappingShape(*origin, byNameAndKind)) << log;
        // Each qualifier belongs to the copied source, not to the first folder's.
        for (const TWidgetInstance* instance : stored->getWidgetInstances()) {
            const auto* qualifier = dynamic_cast<const TRepWidget*>(instance->getWidget());
            if (qualifier == nullptr || qualifier->isGeneratedDSQ() == 0) continue;
            const TRepSource* source = readBack.getSource(qualifier->m_assocSourceId, 0, 0, 0, 1, 1);
            ASSERT_NE(source, nullptr) << instance->getInstanceName().toUtf8();
            EXPECT_EQ(source->getSubjectId(0), run.copyFolderId) << instance->getInstanceName().toUtf8();
        }
    }
    Opened copy, original;
    ASSERT_NO_FATAL_FAILURE(openStored(run.host, readBack, run.copyFolderId, copy));
    ASSERT_NO_FATAL_FAILURE(openStored(run.host, source, run.folder.folderId, original));
    EXPECT_EQ(copy.session->getMappingId(), mappingId) << log;
    EXPECT_EQ(copy.session->getSubjectId(1), run.copyFolderId);
    const TLoaderMapping* mapping = copy.session->getMapping();
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->getMappingId(), mappingId);
    EXPECT_EQ(mapping->getSubjectId(0), run.copyFolderId);
    for (const TSessWidgetInstance* instance : copy.session->getSessWidgetInstances()) {
        if (instance != nullptr) {
            EXPECT_EQ(instance->getMappingId(), mappingId) << instance->getInstanceName().toUtf8();
        }
    }
    EXPECT_EQ(copy.savedValid, original.savedValid) << copy.report << log;
    EXPECT_EQ(copy.openedValid, original.openedValid) << copy.report << log;
    // No component reported changed, to another object or to none.
    for (const char* changed : {"Message 32585", "Message 32582"})
        EXPECT_EQ(copy.report.find(changed), std::string::npos) << copy.report;
    // Saved on the form of its mapping it opens on, it reports no part changed as its original
    // reports none: no part added or gone, no partition point moved.
    EXPECT_EQ(copy.report, original.report);
    // Opened, it runs its mapping's expanded form, as its original does.
    const TLoaderMapping* originalRuns = original.session->getMapping();
    ASSERT_NE(originalRuns, nullptr);
    EXPECT_NE(originalRuns->isExpanded(), 0);
    EXPECT_NE(mapping->isExpanded(), 0);
    auto byName = [](const TWidgetInstance& instance) { return instance.getInstanceName().toUtf8(); };
    EXPECT_EQ(mappingShape(*mapping, byName), mappingShape(*originalRuns, byName));
    const TSessionConfig* config = runsConfig(*copy.session);
    ASSERT_NE(config, nullptr) << copy.report;
    const TSessionConfig* originalConfig = runsConfig(*original.session);
    ASSERT_NE(originalConfig, nullptr);
    unsigned targetDefault = 0, version = 0, extra = 0;
    ASSERT_EQ(run.host.getDefaultSessionConfigId(run.copyFolderId, targetDefault, version, extra), 0);
    ASSERT_NE(targetDefault, 0u);
    if (overridesConfig) {
        EXPECT_NE(config->getObjectId(), targetDefault);
        EXPECT_EQ(config->getName().toUtf8(), originalConfig->getName().toUtf8());
    } else {
        EXPECT_EQ(config->getObjectId(), targetDefault) << config->getName().toUtf8();
        EXPECT_EQ(config->getSubjectId(0), run.copyFolderId);
    }
}

// A mapping's instances by name, id and the id of the transformation each runs, with its links.
std::string shapeWithIds(const TLoaderMapping& mapping) {
    return mappingShape(mapping, [](const TWidgetInstance& instance) {
        const TRepTable* definition = instance.getWidget();
        return instance.getInstanceName().toUtf8() + ":" + std::to_string(instance.getObjectId()) + ":" +
               std::to_string(definition != nullptr ? definition->getObjectId() : 0);
    });
}

// In the cache that made the copy, after the batch and its save, the copied session runs a form
// of the copied mapping: its id and folder, and the ids of its instances and their
// transformations as the plain copy holds them. Answers that form's text with ids.
std::string expectSameCacheRunsTheCopy(SessMapRun& run, const std::string& log) {
    TFolderCacheManager& cache = *run.into;
    TAutoSetResetSubjectId in(&run.host, run.copyFolderId);
    const unsigned mappingId = cache.getMappingId(u"m_orders", run.copyFolderId, 1);
    EXPECT_NE(mappingId, 0u) << log;
    EXPECT_NE(mappingId, run.mapping->getObjectId());
    const unsigned sessionId = cache.getTaskId(u"s_m_orders", kSessionType, 1);
    auto* session = dynamic_cast<TSessionTask*>(cache.getTask(sessionId, 0, 0, 1, 1, 1, 0));
    const TLoaderMapping* plain = cache.getMapping(mappingId, 0, 0, 1, 1, 1);
    if (session == nullptr || plain == nullptr) {
        ADD_FAILURE() << "no copied session or mapping in the cache that made them\n" << log;
        return {};
    }
    const TLoaderMapping* runs = session->getMapping();
    if (runs == nullptr) {
        ADD_FAILURE() << "the copied session runs no mapping";
        return {};
    }
    EXPECT_NE(runs->isExpanded(), 0);
    EXPECT_EQ(runs->getMappingId(), mappingId);
    EXPECT_EQ(runs->getSubjectId(0), run.copyFolderId);
    EXPECT_EQ(session->getMappingId(), mappingId);
    for (const TWidgetInstance* instance : plain->getWidgetInstances()) {
        const TWidgetInstance* same = runs->getWidgetInstance(instance->getObjectId());
        const std::string name = instance->getInstanceName().toUtf8();
        if (instance->getWidget() != nullptr &&
            instance->getWidget()->getObjectType() == TLoaderMapping::WIDGET_MAPPLET) {
            EXPECT_EQ(same, nullptr) << name << " is expanded";
            continue;
        }
        if (same == nullptr) {
            ADD_FAILURE() << name << " (" << instance->getObjectId() << ") not in the session's form";
            continue;
        }
        EXPECT_EQ(same->getInstanceName().toUtf8(), name);
        const TRepTable* runsDefinition = same->getWidget();
        const TRepTable* definition = instance->getWidget();
        EXPECT_EQ(runsDefinition != nullptr ? runsDefinition->getObjectId() : 0,
                  definition != nullptr ? definition->getObjectId() : 0)
            << name;
    }
    // The session's parts stand on that form's instances.
    for (const TSessWidgetInstance* part : session->getSessWidgetInstances()) {
        if (part == nullptr) continue;
        EXPECT_EQ(part->getMappingId(), mappingId) << part->getInstanceName().toUtf8();
        const TWidgetInstance* instance = part->getWidgetInstance();
        EXPECT_TRUE(instance != nullptr && runs->getWidgetInstance(instance->getObjectId()) == instance)
            << part->getInstanceName().toUtf8();
    }
    return shapeWithIds(*runs);
}

// The session a new cache of the second folder opens runs the form given, ids and all.
void expectNewCacheBuildsTheSameForm(SessMapRun& run, const std::string& form) {
    TFolderCacheManager cache(&run.host, run.copyFolderId, 0);
    ASSERT_EQ(cache.connect(), 0);
    Opened copy;
    ASSERT_NO_FATAL_FAILURE(openStored(run.host, cache, run.copyFolderId, copy));
    const TLoaderMapping* runs = copy.session->getMapping();
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(shapeWithIds(*runs), form);
}

// The mapping and its session copied in one batch, the mapping first and then the session first,
// saved and read back. With `overridesConfig` the session makes its configuration its own choice
// first.
void copyBothWays(bool overridesConfig) {
    for (bool sessionFirst : {false, true}) {
        SCOPED_TRACE(sessionFirst ? "session first" : "mapping first");
        RefAssertScope assertions;
        SessMapRun run;
        ASSERT_EQ(run.buildBoth(), 0) << run.why;
        if (overridesConfig) {
            ASSERT_NO_FATAL_FAILURE(overrideSessionConfig(run));
        }
        zostrstream log;
        ASSERT_EQ(run.copySaved(run.both(sessionFirst), log), TCopyObjects::CopyDone)
            << log.str().toUtf8() << assertions.sites();
        const std::string form = expectSameCacheRunsTheCopy(run, log.str().toUtf8());
        ASSERT_NO_FATAL_FAILURE(expectRunsTheTargetMapping(run, log.str().toUtf8(), overridesConfig));
        ASSERT_NO_FATAL_FAILURE(expectNewCacheBuildsTheSameForm(run, form));
        EXPECT_EQ(assertions.sites(), "") << log.str().toUtf8();
    }
}

}  // namespace

// In one batch, the mapping before the session or after it: the session runs the copied mapping
// and, as a session made in the second folder would, that folder's default configuration.
TEST(CopySessionWithItsMapping, TheCopiedSessionNamesTheCopiedMappingById) {
    copyBothWays(false);
}

// A session that makes its folder's default configuration its own choice keeps it: it runs the
// configuration it was copied with, not the second folder's default.
TEST(CopySessionWithItsMapping, ASessionOverridingItsConfigurationKeepsTheCopiedOne) {
    copyBothWays(true);
}

// The batch fails once the copies are made, when the repository refuses their ids: in either order
// every copy made is freed, the expanded form the session was built on with its mapping (the
// sanitizer's leak check sees any that is not), and the second folder holds none of them.
TEST(CopySessionWithItsMapping, AFailedBatchFreesTheCopiedMappingWithItsExpandedForm) {
    for (bool sessionFirst : {false, true}) {
        SCOPED_TRACE(sessionFirst ? "session first" : "mapping first");
        RefAssertScope assertions;
        SessMapRun run;
        ASSERT_EQ(run.buildBoth(), 0) << run.why;
        run.host.setResult("getNextSequence", -1);
        zostrstream log;
        TCopyObjects copier;
        EXPECT_EQ(samplecopy::copyBatch(run.host, *run.from, *run.into, run.both(sessionFirst), log, copier),
                  TCopyObjects::CopyStepFailed)
            << log.str().toUtf8();
        EXPECT_EQ(run.into->getMappingId(u"m_orders", 0, 1), 0u);
        EXPECT_EQ(run.into->getTaskId(u"s_m_orders", kSessionType, 1), 0u);
        // A refusal is an answer, not a misuse.
        EXPECT_EQ(assertions.sites(), "") << log.str().toUtf8();
    }
}

// The session alone runs the mapping the second folder already holds; with none there the copy
// fails, naming the mapping, and leaves no session in that folder.
TEST(CopySessionWithItsMapping, ASessionAloneRunsTheMappingOfTheTargetFolderOrFailsNamingIt) {
    {
        SCOPED_TRACE("the mapping copied and saved before");
        RefAssertScope assertions;
        SessMapRun run;
        ASSERT_EQ(run.buildBoth(), 0) << run.why;
        zostrstream log;
        ASSERT_EQ(run.copySaved({run.mapping}, log), TCopyObjects::CopyDone) << log.str().toUtf8();
        ASSERT_EQ(run.copySaved({run.session}, log), TCopyObjects::CopyDone)
            << log.str().toUtf8() << assertions.sites();
        ASSERT_NO_FATAL_FAILURE(expectRunsTheTargetMapping(run, log.str().toUtf8()));
        EXPECT_EQ(assertions.sites(), "") << log.str().toUtf8();
    }
    {
        SCOPED_TRACE("no mapping in the target folder");
        RefAssertScope assertions;
        SessMapRun run;
        ASSERT_EQ(run.buildBoth(), 0) << run.why;
        zostrstream log;
        TCopyObjects copier;
        EXPECT_NE(samplecopy::copyBatch(run.host, *run.from, *run.into, {run.session}, log, copier),
                  TCopyObjects::CopyDone);
        const std::string text = log.str().toUtf8() + copier.getLastError().toUtf8();
        EXPECT_NE(text.find("m_orders"), std::string::npos) << text;
        EXPECT_EQ(run.into->getTaskId(u"s_m_orders", kSessionType, 1), 0u);
        EXPECT_EQ(assertions.sites(), "") << text;
    }
}

}  // namespace sessmapcopy
