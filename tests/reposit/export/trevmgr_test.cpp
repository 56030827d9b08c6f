// The context of a revert: its neutral hooks, its graph, and the step that points the other
// sessions of a reverted mapping at the new mapping object.

#include "reposit/export/trevmgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/session_instances/tsession.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A session whose rebuild against a new mapping is recorded and answers as told.
class RebuiltSession : public TSessionTask {
  public:
    // Records the call and leaves the session's mapping alone. When a test later finds the new
    // mapping on the session, the manager must have set it, not this method.
    int revertSessionMapping(TSessionTask* source, TLoaderMapping* mapping, int mergeOption) override {
        rebuilds.push_back({source, mapping, mergeOption});
        return answer;
    }
    struct Rebuild {
        TSessionTask* source;
        TLoaderMapping* mapping;
        int mergeOption;
    };
    std::vector<Rebuild> rebuilds;
    // What the rebuild returns: 1 stands for success and 0 for failure, which the manager turns
    // into a result of 0 or -1.
    int answer = 1;
};

// A folder cache that holds the sessions it is given (the test owns them).
class SessionsCache : public TCacheManager {
  public:
    explicit SessionsCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Appends to the list without clearing it; type 0 selects everything held, any other value
    // needs an exact match.
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& out, unsigned type) const override {
        for (TRepositObject* object : held)
            if (type == 0 || object->getObjectType() == type) out.append(object);
    }
    std::vector<TRepositObject*> held;

  private:
    TRepositoryBase* m_repository;
};

TEST(RevertManager, OtherSessionsOfTheMappingFollowItAndKeepOrLoseTheirValidFlag) {
    struct Case {
        const char* what;
        int invalidate;
        int rebuildAnswer;
        int result;
    };
    // The result follows the rebuild answer alone: asking for invalidation changes the valid flags
    // but not the value returned.
    const Case cases[] = {
        {"kept, rebuilt", 0, 1, 0},
        {"kept, rebuild failed", 0, 0, -1},
        {"invalidated, rebuilt", 1, 1, 0},
        {"invalidated, rebuild failed", 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRefRepository host;
        SessionsCache cache(&host);
        // The sessions still point at the mapping object that the revert replaced.
        TLoaderMapping before, reverted, unrelated;
        // The old and the reverted mapping are two objects with the same id 8. Sessions still
        // point at the old one, so comparing their pointer with the mapping passed in would find
        // none of them. Id 9 marks a mapping that has to be left out.
        before.m_objectId = reverted.m_objectId = 8;
        unrelated.m_objectId = 9;
        RebuiltSession reverting, valid, invalid, elsewhere;
        struct Start {
            RebuiltSession* session;
            TLoaderMapping* mapping;
            int valid;
        };
        const Start starts[] = {{&reverting, &before, 1},
                                {&valid, &before, 1},
                                {&invalid, &before, 0},
                                {&elsewhere, &unrelated, 1}};
        for (const Start& s : starts) {
            s.session->setMapping(s.mapping);
            s.session->setValid(s.valid);
            s.session->answer = c.rebuildAnswer;
            cache.held.push_back(s.session);
        }
        TRevertManager manager(&cache);
        EXPECT_EQ(manager.propagateMappingChangeToSessions(&reverting, &reverted, c.invalidate), c.result);

        // The session passed as the reverting one is skipped although its mapping also has id 8:
        // it keeps the old object and is not rebuilt.
        EXPECT_EQ(reverting.getMapping(), &before);
        EXPECT_EQ(reverting.isValid(), 1);
        EXPECT_TRUE(reverting.rebuilds.empty());
        EXPECT_EQ(elsewhere.getMapping(), &unrelated);
        EXPECT_TRUE(elsewhere.rebuilds.empty());
        // Holds for all four cases. Even when the rebuild fails the session has been moved to the
        // new mapping, and a failure in one session does not keep the other from its own rebuild.
        for (RebuiltSession* other : {&valid, &invalid}) {
            EXPECT_EQ(other->getMapping(), &reverted);
            ASSERT_EQ(other->rebuilds.size(), 1u);
            // Each session is rebuilt from itself, not from the session that was reverted.
            EXPECT_EQ(other->rebuilds[0].source, other);
            EXPECT_EQ(other->rebuilds[0].mapping, &reverted);
            EXPECT_EQ(other->rebuilds[0].mergeOption, 0);
            EXPECT_EQ(other->isModified(), 0) << "the flag is written without marking the session";
        }
        // Without invalidation each session keeps its own flag, even after a failed rebuild: 1
        // stays 1 and 0 stays 0. With it both end at 0. A successful rebuild never makes an
        // invalid session valid.
        EXPECT_EQ(valid.isValid(), c.invalidate ? 0 : 1);
        EXPECT_EQ(invalid.isValid(), 0);
    }
}

TEST(RevertManager, NoMappingOrNoSessionTouchesNothing) {
    TRefRepository host;
    SessionsCache cache(&host);
    TLoaderMapping used, unused;
    used.m_objectId = 8;
    unused.m_objectId = 9;
    RebuiltSession session;
    session.setMapping(&used);
    cache.held.push_back(&session);
    TRevertManager manager(&cache);
    // Invalidation is asked for in both calls, so a session picked up by mistake would show it by
    // losing its valid flag. A null mapping, and a null session with a mapping nobody uses, both
    // count as success.
    EXPECT_EQ(manager.propagateMappingChangeToSessions(nullptr, nullptr, 1), 0);
    EXPECT_EQ(manager.propagateMappingChangeToSessions(nullptr, &unused, 1), 0);
    EXPECT_EQ(session.getMapping(), &used);
    EXPECT_EQ(session.isValid(), 1);
    EXPECT_TRUE(session.rebuilds.empty());
}

TEST(RevertManager, HooksAreNeutralAndTheGraphStartsAfreshOnReset) {
    TRefRepository host;
    SessionsCache cache(&host);
    TRevertManager manager(&cache);
    EXPECT_EQ(manager.getCacheManager(), &cache);
    EXPECT_EQ(manager.getErrorCode(), 0u);
    manager.setErrorCode(131);
    EXPECT_EQ(manager.getErrorCode(), 131u);
    EXPECT_EQ(manager.confirmRevert(21, u"m_orders"), 1);
    EXPECT_EQ(manager.isFatalError(), 0);
    RebuiltSession object;
    EXPECT_EQ(manager.isRevertedObject(&object), 0);

    TDepGraph* graph = manager.getDepGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->isEmpty(), 1);
    ASSERT_EQ(graph->addObject(new TExportDep(3, 21, 12, 1), nullptr), 0);
    // A separate object with the same four values, so the lookup has to match by value and not by
    // address.
    TExportDep probe(3, 21, 12, 1);
    EXPECT_NE(graph->findObject(&probe), nullptr);
    manager.resetDepGraph();
    // The graph is asked for again, since the pointer taken before the reset must not be relied on
    // afterwards.
    ASSERT_NE(manager.getDepGraph(), nullptr);
    EXPECT_EQ(manager.getDepGraph()->isEmpty(), 1);
    EXPECT_EQ(manager.getDepGraph()->findObject(&probe), nullptr);

    // A null in either position is reported by an assert, one for each hook here; the same hooks
    // given real objects leave the count at 2.
    RefAssertScope asserts;
    manager.fixUIBeforeRevert(nullptr);
    manager.fixUIAfterRevert(&object, nullptr);
    EXPECT_EQ(asserts.count(), 2u);
    manager.fixUIBeforeRevert(&object);
    manager.fixUIAfterRevert(&object, &object);
    EXPECT_EQ(asserts.count(), 2u);
}

}  // namespace
