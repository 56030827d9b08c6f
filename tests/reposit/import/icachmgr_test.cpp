// The cache manager for importing workflow objects: ids from process-wide counters, what it
// accepts, its default configuration and its unique configuration names.

#include "reposit/import/icachmgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/object/tobjtype.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A target folder cache that only knows its repository.
class IcmgrTarget : public TCacheManager {
  public:
    explicit IcmgrTarget(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Borrowed, not owned. The test that uses this class declares the host first, so the
    // repository outlives the cache that points to it.
    TRepositoryBase* m_repository;
};

// A repository that knows the session configuration's object type.
class IcmgrHost : public TRefRepository {
  public:
    // Called from this class's own constructor body, where virtual calls already reach the
    // fetchObjectTypes override below. From the base constructor they would not.
    IcmgrHost() { EXPECT_EQ(initObjectTree(), 0); }
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        // A new entry for each call, handed over to the vector and not deleted here.
        auto* entry = new TRepObjectType;
        entry->setObjectType(72);
        entry->setObjectTypeId(72);
        out.append(entry);
        return 0;
    }
};

// Returns a heap object that the caller must place. A manager whose addSessionConfig answers 0 has
// taken it over; after any other answer the caller still has to delete it.
TSessionConfig* icmgrConfig(const QvUString& name, uint32_t id, int isDefault = 0) {
    auto* config = new TSessionConfig();
    config->setName(name);
    config->m_objectId = id;
    config->setDefault(isDefault);
    return config;
}

TEST(ImpCacheManager, SequenceIdsComeFromCountersSharedByEveryManager) {
    TImpCacheManager first;
    TImpCacheManager second;
    unsigned ids[3] = {};
    unsigned next = 0;
    ASSERT_EQ(first.getNextSequence("TASKSEQ", ids, 3), 0);
    ASSERT_EQ(second.getNextSequence("TASKSEQ", &next, 1), 0);
    // Only distances between ids are checked, since other tests in the same process may have moved
    // the counter already. If the first id is 7, the block is 7, 8, 9 and the second manager gets
    // 10.
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[0] + 2);
    EXPECT_EQ(next, ids[0] + 3);
    EXPECT_GE(ids[0], 1u);
    // Names are compared exactly; nothing is written for an unknown one.
    unsigned untouched = 12345;
    EXPECT_EQ(first.getNextSequence("taskseq", &untouched, 1), -1);
    EXPECT_EQ(untouched, 12345u);
    // Another sequence counts on its own.
    unsigned other = 0;
    unsigned again = 0;
    ASSERT_EQ(first.getNextSequence("EVENTSEQ", &other, 1), 0);
    ASSERT_EQ(first.getNextSequence("TASKSEQ", &again, 1), 0);
    // The EVENTSEQ request made in between must not move this counter: if next was 10, again is
    // 11.
    EXPECT_EQ(again, next + 1);
}

TEST(ImpCacheManager, WhatEachAddAcceptsAndRefuses) {
    // The steps run in order against one manager, so a result depends on the rows before it.
    // Moving or removing a row can change what later rows should answer.
    struct Step {
        const char* what;
        int kind;  // 0 task, 1 workflow, 2 worklet, 3 configuration
        const char16_t* name;
        uint32_t id;
        // Read for tasks, workflows and worklets; the configuration branch ignores it.
        int reusable;
        int result;
    } steps[] = {
        {"reusable session", 0, u"s_load", 1, 1, 0},
        {"non-reusable session of the same name", 0, u"s_load", 2, 0, 0},
        {"second reusable session, name in another case", 0, u"S_LOAD", 3, 1, -1},
        {"task with a used id and type", 0, u"other", 1, 1, -1},
        {"workflow", 1, u"wf", 10, 1, 0},
        {"workflow, name in another case", 1, u"WF", 11, 1, -1},
        {"worklet", 2, u"wl", 20, 1, 0},
        {"non-reusable worklet of the same name", 2, u"WL", 21, 0, 0},
        {"configuration", 3, u"cfg", 30, 1, 0},
        {"configuration, name in another case", 3, u"CFG", 31, 1, -1},
    };
    TImpCacheManager manager;
    for (const Step& s : steps) {
        int result = 0;
        if (s.kind == 0) {
            auto* task = new TRepTask(s.name, s.id, 68, s.reusable);
            result = manager.addTask(task);
            // An accepted task has bit 0x20 set in its create info; a refused one is not checked
            // for it.
            if (result == 0) EXPECT_EQ(task->getCreateInfo() & 0x20u, 0x20u) << s.what;
            // A refused object was not taken over, so it is deleted here. Deleting an accepted one
            // would free it a second time when the manager goes.
            if (result != 0) delete task;
        } else if (s.kind == 1 || s.kind == 2) {
            auto* flow = new TWorkflow(s.name, s.id);
            // One class serves both kinds, so the type has to be set before the add: 71 for a
            // workflow, 70 for a worklet.
            flow->setObjectType(s.kind == 1 ? 71 : 70);
            flow->m_reusable = s.reusable;
            result = s.kind == 1 ? manager.addWorkflow(flow) : manager.addWorklet(flow);
            if (result != 0) delete flow;
        } else {
            TSessionConfig* config = icmgrConfig(s.name, s.id);
            result = manager.addSessionConfig(config);
            if (result != 0) delete config;
        }
        EXPECT_EQ(result, s.result) << s.what;
    }
    // Names find the last added reusable one.
    EXPECT_EQ(manager.getTaskId(u"S_LOAD", 68, 0), 1u);
    // Id 21 was accepted under the same name, but it is not reusable, so the name still leads to
    // 20. The lookup ignores case, as Cfg finding cfg shows.
    EXPECT_EQ(manager.getWorkletId(u"wl", 0), 20u);
    EXPECT_EQ(manager.getSessCfgId(u"Cfg", 0), 30u);

    RWTValOrderedVector<TRepositObject*> listed;
    manager.getAllObjects(listed, 82);
    // Asking for 82 lists the tasks whose own type is 68: ids 1 and 2, the reusable session and
    // its non-reusable namesake.
    EXPECT_EQ(listed.entries(), 2u);
    for (TRepositObject* o : listed) EXPECT_EQ(o->getObjectType(), 68u);
    manager.getAllObjects(listed, 72);
    // The same vector held two tasks before this call and holds one configuration now, so
    // getAllObjects replaces the contents instead of appending.
    ASSERT_EQ(listed.entries(), 1u);
    EXPECT_EQ(listed[0]->getObjectId(), 30u);
}

TEST(ImpCacheManager, TheDeletedListTakesWhatTheManagerDoesNotHoldOnce) {
    RefAssertScope asserts;
    TImpCacheManager manager;
    auto* task = new TRepTask(u"t", 1, 68, 1);
    ASSERT_EQ(manager.addTask(task), 0);
    // The manager already holds this task. The call still answers 0, but the task must not gain a
    // second owner.
    EXPECT_EQ(manager.addToDeletedList(task), 0);
    auto* scheduler = new TRepScheduler();
    scheduler->m_objectId = 5;
    EXPECT_EQ(manager.addToDeletedList(scheduler), 0);
    // Repeating the call for an object already on the list also answers 0 and must not enter it
    // twice.
    EXPECT_EQ(manager.addToDeletedList(scheduler), 0);
    EXPECT_EQ(asserts.count(), 0u);
    // Each is deleted once when the manager goes (the sanitizer run would see a second).
}

TEST(ImpCacheManager, TheDefaultConfigurationIsMadeOnlyWhenThereIsNone) {
    RefAssertScope asserts;
    IcmgrHost host;
    IcmgrTarget target(&host);
    TImpCacheManager withSome(&target, &host);
    ASSERT_EQ(withSome.addSessionConfig(icmgrConfig(u"mine", 40)), 0);
    // The configuration held is not marked as default, so the answer is 0. Its mere presence is
    // enough to keep a default from being made.
    EXPECT_EQ(withSome.getDefaultSessionConfigId(), 0u);
    RWTValOrderedVector<TRepositObject*> listed;
    withSome.getAllObjects(listed, 72);
    EXPECT_EQ(listed.entries(), 1u);

    TImpCacheManager empty(&target, &host);
    const unsigned id = empty.getDefaultSessionConfigId();
    EXPECT_NE(id, 0u);
    // The first call added the configuration it made, so the second finds that one and answers the
    // same id.
    EXPECT_EQ(empty.getDefaultSessionConfigId(), id);
    empty.getAllObjects(listed, 72);
    ASSERT_EQ(listed.entries(), 1u);
    auto* made = dynamic_cast<TSessionConfig*>(listed[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getName(), QvUString(u"default_session_config"));
    EXPECT_EQ(made->isDefault(), 1);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ImpCacheManager, UniqueConfigurationNamesStayBelowEightyCharacters) {
    TImpCacheManager manager;
    const QvUString base(std::u16string(80, u'c'));
    ASSERT_EQ(manager.addSessionConfig(icmgrConfig(base, 1)), 0);
    // The second argument is the id of the configuration that wants the name. Id 0 is not the
    // holder's, so the name clashes; the holder's own id 1 does not.
    const QvUString unique = manager.getUniqueSessCfgName(base, 0);
    // The 80 characters are cut to 78 to make room for the suffix, and 78 plus the one digit gives
    // 79.
    EXPECT_EQ(unique.length(), 79u);
    EXPECT_EQ(unique, QvUString(std::u16string(78, u'c') + u"1"));
    // The configuration itself keeps its name.
    EXPECT_EQ(manager.getUniqueSessCfgName(base, 1), base);
}

TEST(ImpCacheManager, MakingANameUniqueAnswersOneWhenTheNameStays) {
    TImpCacheManager manager;
    ASSERT_EQ(manager.addSessionConfig(icmgrConfig(u"cfg", 1)), 0);
    // These two are never added to the manager, which only adjusts their names, so the test keeps
    // ownership.
    std::unique_ptr<TSessionConfig> fresh(icmgrConfig(u"fresh", 2));
    std::unique_ptr<TSessionConfig> clash(icmgrConfig(u"CFG", 3));
    EXPECT_EQ(manager.makeSessCfgNameUnique(fresh.get()), 1);
    EXPECT_EQ(fresh->getName(), QvUString(u"fresh"));
    // CFG clashes with the held cfg because case is ignored. The new name keeps the spelling of
    // the object passed in and adds 1.
    EXPECT_EQ(manager.makeSessCfgNameUnique(clash.get()), 0);
    EXPECT_EQ(clash->getName(), QvUString(u"CFG1"));
}

}  // namespace
