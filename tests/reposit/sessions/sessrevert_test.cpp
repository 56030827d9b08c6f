// Taking a session back to its stored state: a session deleted underneath, one with nothing to
// revert, one never fetched completely, a stored mapping that moved, and the mapping refresh; and
// the repository's session fetch helpers that the revert and a deep fetch rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/reposit/sessions/sesscopykit.h"

namespace {

class SesrevManager : public TRevertManager {
  public:
    std::vector<std::string> reports;  // "code name"
    std::vector<TRepositObject*> reverted;
    TDepGraph graph;
    TCacheManager* cache = nullptr;
    void reportWarning(unsigned code, const QvUString& name) override {
        reports.push_back(std::to_string(code) + " " + name.toUtf8());
    }
    void reportError(unsigned code, const QvUString& name) override {
        reports.push_back(std::to_string(code) + " " + name.toUtf8());
    }
    void setRevertedObject(TRepositObject* object) override { reverted.push_back(object); }
    int isRevertedObject(TRepositObject* object) override {
        return std::find(reverted.begin(), reverted.end(), object) != reverted.end() ? 1 : 0;
    }
    TCacheManager* getCacheManager() override { return cache; }
    TDepGraph* getDepGraph() override { return &graph; }
};

// Counts unlocks and keeps the mappings handed to it; it owns none of them.
class SesrevCache : public TCacheManager {
  public:
    int unlocks = 0;
    std::vector<TLoaderMapping*> mappings;
    TRepositoryBase* repository = nullptr;
    TRepositoryBase* getRepository() const override { return repository; }
    int writeUnlock(TRepositObject*) override { return ++unlocks, 0; }
    int readUnlock(TRepositObject*) override { return ++unlocks, 0; }
    unsigned isNameUsed(TRepositObject*) override { return 0; }
    int addMapping(TLoaderMapping* mapping) override {
        mappings.push_back(mapping);
        return 0;
    }
    int removeMapping(TLoaderMapping* mapping) override {
        mappings.erase(std::remove(mappings.begin(), mappings.end(), mapping), mappings.end());
        return 0;
    }
    // Other sessions the cache holds (the test owns them).
    std::vector<TRepositObject*> sessions;
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& out, unsigned type) const override {
        for (TRepositObject* object : sessions)
            if (type == 0 || object->getObjectType() == type) out.append(object);
    }
};

// Another session of the mapping, whose rebuild against the refreshed mapping fails.
class StuckSession : public TSessionTask {
  public:
    int revertSessionMapping(TSessionTask*, TLoaderMapping*, int) override { return 0; }
};

// Whether the session is stored, its stored header, its stored parts (none: the merge builds
// them afresh) and the mapping a fetch hands out (the test's object, never freed by the revert
// on the paths tested).
class SesrevHost : public sesscopy::Host {
  public:
    int stored = 1;
    uint32_t storedMappingId = 7;
    TLoaderMapping* mapping = nullptr;
    const TSessionTask* live = nullptr;
    int taskExists(unsigned, unsigned, unsigned) override { return stored; }
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        auto* session = new TSessionTask;
        session->changeReposit(this);
        session->m_taskId = id;
        // The stored header as the live session has it.
        if (live != nullptr) {
            session->m_taskType = live->m_taskType;
            if (live->getAttributeRoot() != nullptr)
                session->setAttributeRoot(live->getAttributeRoot()->copy());
        }
        session->setName(u"s_copy");
        session->setMappingId(storedMappingId);
        session->setNew(0);
        session->setLastSaved(QvUString(u"stored"));
        out = session;
        return 0;
    }
    int fetchSessionInfo(unsigned, unsigned, unsigned, eQVShortCutMode, TSessionInfo*& info) override {
        info = new TSessionInfo;
        return 0;
    }
    int fetchMapping(unsigned, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        out = mapping;
        return mapping != nullptr ? 0 : -1;
    }
};

class SessionRevert : public ::testing::Test {
  protected:
    SessionRevert() {
        manager.cache = &cache;
        session = std::make_unique<TSessionTask>();
        host.live = session.get();
        session->changeReposit(&host);
        session->setName(u"s_copy");
        session->m_taskId = 41;
        host.setDbTypeRegistry(&first.kit.registry);
        first.kit.mapping.setName(u"m_first");
        first.kit.mapping.setMappingId(7, 0);
        RefAssertScope quiet;
        EXPECT_EQ(session->createDefaultSession(7, 23, &first.kit.mapping), 0);
        session->setNew(0);
        session->setModified(1);
        first.kit.mapping.setNew(0);
        first.kit.mapping.setModified(0);
        // The components' own reverts are theirs; the session is tested without them.
        session->clearComponents();
    }
    ~SessionRevert() override { host.setDbTypeRegistry(nullptr); }

    SesrevHost host;
    sesscopy::MappingKit first{host};
    SesrevCache cache;
    SesrevManager manager;
    std::unique_ptr<TSessionTask> session;
};

TEST_F(SessionRevert, ASessionDeletedUnderneathBecomesNewUnlessSilentNothingIsReported) {
    host.stored = 0;
    for (uint32_t flags : {0u, 8u}) {
        SCOPED_TRACE(flags);
        manager.reports.clear();
        cache.unlocks = 0;
        session->setNew(0);
        session->setModified(0);
        session->setLastSaved(QvUString(u"before"));
        RefAssertScope asserts;
        EXPECT_EQ(session->revert(&manager, flags), -1);
        EXPECT_EQ(manager.reports, flags == 0 ? (std::vector<std::string>{"121 s_copy", "131 s_copy"})
                                              : std::vector<std::string>{});
        EXPECT_EQ(cache.unlocks, 2);
        EXPECT_NE(session->isNew(), 0);
        EXPECT_NE(session->isModified(), 0);
        EXPECT_TRUE(session->getLastSaved().isEmpty());
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST_F(SessionRevert, NothingToRevertGivesMinusOneAndTheReportingCheckWarns138) {
    session->clearStatus();
    RefAssertScope asserts;
    EXPECT_EQ(session->TRepositObject::doRevert(&manager, 0, 0), 0);
    EXPECT_EQ(first.kit.mapping.doRevert(&manager, 0, 0), 0);
    EXPECT_EQ(session->revert(&manager, 0), -1);
    EXPECT_TRUE(manager.reports.empty());
    EXPECT_EQ(session->doRevert(&manager, 1, 0), 0);
    EXPECT_EQ(manager.reports, std::vector<std::string>{"138 s_copy"});
    manager.reports.clear();
    session->setNew(1);
    EXPECT_EQ(session->doRevert(&manager, 1, 0), 0);
    EXPECT_EQ(manager.reports, std::vector<std::string>{"137 s_copy"});
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(SessionRevert, ANeverCompletedSessionRevertsItsHeaderOnly) {
    session->setFetched(0);
    const size_t instances = session->getSessWidgetInstances().entries();
    RefAssertScope asserts;
    EXPECT_EQ(session->revert(&manager, 0), 0);
    EXPECT_EQ(manager.reports, std::vector<std::string>{"129 s_copy"});
    EXPECT_EQ(session->getMapping(), &first.kit.mapping);
    EXPECT_EQ(session->getSessWidgetInstances().entries(), instances);
    EXPECT_EQ(session->getLastSaved().toUtf8(), "stored");
    EXPECT_EQ(session->isModified(), 0);
    EXPECT_EQ(manager.reverted, std::vector<TRepositObject*>{session.get()});
    EXPECT_EQ(session->revert(&manager, 0), 0) << "once per run";
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(SessionRevert, AStoredMappingThatMovedLeavesTheSessionModifiedAndInvalid) {
    sesscopy::MappingKit second{host};
    second.kit.mapping.setName(u"m_second");
    second.kit.mapping.setMappingId(24, 0);
    host.storedMappingId = 24;
    host.mapping = &second.kit.mapping;
    // The host has no attribute catalogue: the merges it runs report that.
    RefAssertScope quiet;
    EXPECT_EQ(session->revert(&manager, 0), 0);
    EXPECT_TRUE(manager.reports.empty()) << manager.reports[0];
    EXPECT_EQ(session->getMapping(), &second.kit.mapping);
    EXPECT_EQ(session->getMappingId(), 24u);
    EXPECT_NE(session->isModified(), 0);
    EXPECT_EQ(session->isValid(), 0);
    EXPECT_FALSE(session->getSessWidgetInstances().isEmpty()) << "rebuilt against the new mapping";
    EXPECT_EQ(cache.mappings, std::vector<TLoaderMapping*>{&second.kit.mapping});
}

TEST_F(SessionRevert, RefreshingAnUnchangedValidMappingWarns138WithTheMappingsName) {
    first.kit.mapping.setNew(0);
    first.kit.mapping.setModified(0);
    first.kit.mapping.setValid(1);
    RefAssertScope asserts;
    EXPECT_EQ(session->refreshMapping(&manager, 0), -1);
    EXPECT_EQ(manager.reports, std::vector<std::string>{"138 m_first"});
    session->setFetched(0);
    session->setMapping(nullptr);
    manager.reports.clear();
    EXPECT_EQ(session->refreshMapping(&manager, 0), -1);
    EXPECT_EQ(manager.reports, std::vector<std::string>{"129 s_copy"});
    session->setMapping(&first.kit.mapping);
    EXPECT_EQ(asserts.count(), 0u);
}

// The repository hands the session's own mapping back: old and new mapping are one object, which
// must be neither freed nor held twice by the cache manager.
TEST_F(SessionRevert, RefreshingOntoTheSameMappingObjectKeepsIt) {
    first.kit.mapping.setNew(0);
    first.kit.mapping.setModified(1);
    host.mapping = &first.kit.mapping;
    // The host has no attribute catalogue: the merges it runs report that.
    RefAssertScope quiet;
    EXPECT_EQ(session->refreshMapping(&manager, 0), 0);
    EXPECT_EQ(session->getMapping(), &first.kit.mapping);
    EXPECT_EQ(cache.mappings, std::vector<TLoaderMapping*>{&first.kit.mapping});
    EXPECT_EQ(session->isValid(), 0);
    EXPECT_EQ(manager.reverted, std::vector<TRepositObject*>{session.get()});
}

// A refresh that the mapping's other sessions cannot follow is done for this session but fails,
// instead of leaving a session of the mapping unrebuilt behind a success.
TEST_F(SessionRevert, ARefreshAnotherSessionOfTheMappingCannotFollowFails) {
    first.kit.mapping.setNew(0);
    first.kit.mapping.setModified(1);
    host.mapping = &first.kit.mapping;
    StuckSession other;
    other.setMapping(&first.kit.mapping);
    cache.sessions.push_back(&other);
    RefAssertScope quiet;
    EXPECT_EQ(session->refreshMapping(&manager, 0), -1);
    EXPECT_EQ(manager.reports, std::vector<std::string>{"122 s_copy"});
    EXPECT_EQ(session->getMapping(), &first.kit.mapping);
    EXPECT_EQ(manager.reverted, std::vector<TRepositObject*>{session.get()});
    other.setMapping(nullptr);
}

// ---- the repository's session fetch helpers ----

class SesfetchHost : public SesrevHost {
  public:
    int infoResult = 0;
    int exists = 1;
    int fetchSessionInfo(unsigned, unsigned, unsigned, eQVShortCutMode, TSessionInfo*& info) override {
        if (infoResult != 0) return infoResult;
        return SesrevHost::fetchSessionInfo(0, 0, 0, 1, info);
    }
    int taskExists(unsigned, unsigned, unsigned) override { return exists; }
};

TEST(SessionFetch, HelpersRefuseZeroIdsKeepCallersSessionsAndLogOneMessagePerFailure) {
    sesscopy::installCatalogue();
    qvSetMsgText(51340, u"51340 %s");
    qvSetMsgText(51341, u"51341");
    qvSetMsgText(51342, u"51342");
    SesfetchHost host;
    sesscopy::MappingKit kit{host};
    host.setDbTypeRegistry(&kit.kit.registry);
    // The host has no attribute catalogue: the merges it runs report that.
    RefAssertScope quiet;

    TSessionTask* none = nullptr;
    EXPECT_EQ(host.fetchSession(0, 0, 0, 7, none, 1, nullptr), -1);
    EXPECT_EQ(host.fetchSession(41, 0, 0, 0, none, 1, nullptr), -1);

    // A session of the caller that is gone is left as it was.
    host.exists = 0;
    auto mine = std::make_unique<TSessionTask>();
    TSessionTask* given = mine.get();
    EXPECT_EQ(host.fetchSession(41, 0, 0, 7, given, 1, nullptr), -1);
    EXPECT_EQ(given, mine.get());
    EXPECT_EQ(mine->getRepository(), nullptr);

    // A session the helper made itself is freed when the rest fails: no mapping can be fetched.
    host.exists = 1;
    zostrstream log;
    TSessionTask* made = nullptr;
    EXPECT_EQ(host.fetchSession(41, 0, 0, 7, made, 1, &log), -1);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(log.str().toUtf8(), "51341\n");

    struct Case {
        const char* what;
        bool valid;
        int infoResult;
        int expected;
        const char* log;
    };
    const Case cases[] = {
        {"a mapping that is not valid", false, 0, -1, "51340 m_kit\n"},
        {"stored parts that cannot be fetched", true, -1, -1, ""},
        {"a complete fetch", true, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit.kit.mapping.setName(u"m_kit");
        kit.kit.mapping.setValid(c.valid ? 1 : 0);
        host.mapping = nullptr;
        host.infoResult = c.infoResult;
        TSessionTask session;
        session.changeReposit(&host);
        session.setMappingId(23);
        // Through a cache manager the mapping stays the cache manager's.
        class MappingCache : public SesrevCache {
          public:
            TLoaderMapping* held = nullptr;
            TLoaderMapping* getExpandedMapping(unsigned, unsigned, unsigned, int, int, int) override {
                return held;
            }
            // The default configuration is its own.
            TSessionConfig config;
            TSessionConfig* getSessCfg(unsigned, unsigned, unsigned, int, int, int) override {
                return &config;
            }
        } cache;
        cache.held = &kit.kit.mapping;
        cache.repository = &host;
        session.setCacheManager(&cache);
        zostrstream out;
        EXPECT_EQ(host.fetchSessionComplete(41, 0, 7, &session, 1, &out), c.expected);
        EXPECT_EQ(out.str().toUtf8(), c.log);
        EXPECT_EQ(session.getMapping(), &kit.kit.mapping);
        if (c.expected == 0) EXPECT_FALSE(session.getSessWidgetInstances().isEmpty());
    }
    host.setDbTypeRegistry(nullptr);
}

}  // namespace
