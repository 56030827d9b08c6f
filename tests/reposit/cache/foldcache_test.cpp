// The client's folder cache: ownership and locks, the creation stamp, look-ups by kind, id, name
// and shortcut, connection, deep fetch, lockable objects, synchronisation, initialisation
// properties and destruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "reposit/cache/savecache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

// A task component bound without a repository: the folder cache looks only at the reference.
struct FoldCacheBoundComponent : TComponentTaskInstance {
    TRepositObject* bound = nullptr;
    TRepositObject* getRefObject() const override { return bound; }
    int setRefObject(IRepositAttrObject*) override {
        bound = nullptr;
        return 1;
    }
};

class FolderCacheTest : public ::testing::Test {
  protected:
    FolderCacheTest() { repository.setRepositoryId(3); }
    std::unique_ptr<OpenFolderCache> makeCache() {
        return std::make_unique<OpenFolderCache>(&repository, kFolder, 0);
    }
    TRepTarget* target(unsigned id, unsigned folder = kFolder, const QvUString& name = u"T",
                       int* deletions = nullptr) {
        return fill(new Counted<TRepTarget>(deletions), &repository, id, folder, name);
    }

    FolderTestRepository repository;
};

// ---- ownership and locks ----

TEST_F(FolderCacheTest, TheSameTargetTwiceIsHeldOnceWithOneReadLock) {
    RefAssertScope asserts;
    auto cache = makeCache();
    TRepTarget* t = target(10);
    EXPECT_EQ(cache->addTarget(t), TFolderCacheManager::kAddHeld);
    EXPECT_EQ(cache->addTarget(t), TFolderCacheManager::kAddHeld);
    RWTValOrderedVector<TRepositObject*> all;
    cache->getAllObjects(all, CACHE_ALL_TARGETS);
    EXPECT_EQ(all.entries(), 1u);
    EXPECT_EQ(repository.callCount("lock"), 1);
    EXPECT_EQ(asserts.count(), 0u);

    // Another object with the same id is reported and left with the caller.
    int deletions = 0;
    std::unique_ptr<TRepTarget> twin(target(10, kFolder, u"T", &deletions));
    EXPECT_EQ(cache->addTarget(twin.get()), TFolderCacheManager::kAddNotTaken);
    EXPECT_EQ(asserts.count(), 1u);
    cache->getAllObjects(all, CACHE_ALL_TARGETS);
    EXPECT_EQ(all.entries(), 1u);
    EXPECT_EQ(all[0], t);
    cache.reset();
    EXPECT_EQ(deletions, 0);
}

TEST_F(FolderCacheTest, ForeignTargetIsKeptUnlockedAndDeletedForeignSourceGoesWithItsDefinition) {
    int targetDeletions = 0, sourceDeletions = 0;
    auto cache = makeCache();
    TRepTarget* foreign = target(11, kOtherFolder, u"T", &targetDeletions);
    EXPECT_EQ(cache->addTarget(foreign), 0);
    TRepDBD* dbd = makeDbd(&repository, 30, 31, kOtherFolder, u"ORA", u"SRC", &sourceDeletions);
    EXPECT_EQ(cache->addSource(dbd->getSource()), 0);
    EXPECT_EQ(repository.callCount("lock"), 0);
    RWTValOrderedVector<TRepositObject*> all;
    cache->getAllObjects(all, 0);
    EXPECT_TRUE(all.isEmpty());  // foreign lists are never handed out
    // Found through their own lists only: a foreign target is no target of this folder.
    EXPECT_EQ(cache->getTarget(11, 0, 0, 1, 0, 0), nullptr);
    cache.reset();
    EXPECT_EQ(targetDeletions, 1);
    EXPECT_EQ(sourceDeletions, 1);  // once, through the definition
}

TEST_F(FolderCacheTest, AnObjectOfAnotherRepositoryOrPartOfAShortcutIsNotOurs) {
    RefAssertScope asserts;
    auto cache = makeCache();
    FolderTestRepository other;
    other.setRepositoryId(4);
    std::unique_ptr<TRepTarget> elsewhere(target(1));
    elsewhere->changeReposit(&other);
    std::unique_ptr<TRepTarget> ours(target(2));
    std::unique_ptr<TRepTarget> part(target(3));
    part->setPartOfShortCut(1);
    auto* shortcut = new TRepShortCut;  // the target owns it
    shortcut->m_subjectId = kFolder;
    shortcut->changeReposit(&repository);
    std::unique_ptr<TRepTarget> viaShortcut(target(4, kOtherFolder));
    viaShortcut->setShortcutObject(shortcut);
    std::unique_ptr<TLoaderMapping> mapping(fill(new TLoaderMapping, &repository, 5, kFolder));

    EXPECT_EQ(cache->isOurObject(elsewhere.get()), 0);
    EXPECT_EQ(cache->isOurObject(ours.get()), 1);
    EXPECT_EQ(cache->isOurObject(part.get()), 0);
    EXPECT_EQ(cache->isOurObject(viaShortcut.get()), 1);
    EXPECT_EQ(cache->isOurObject(mapping.get()), 1);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(FolderCacheTest, OnlyReusableTransformationsAreReadLocked) {
    auto cache = makeCache();
    auto* plain = fill(new TRepWidget, &repository, 20, kFolder, u"EXP");
    plain->m_objectType = 5;
    plain->m_reusable = 0;
    auto* reusable = fill(new TRepWidget, &repository, 21, kFolder, u"LKP");
    reusable->m_objectType = 11;
    reusable->m_reusable = 1;
    EXPECT_EQ(0, cache->addWidget(plain));
    EXPECT_EQ(plain->getLockFlags(), 0u);
    EXPECT_EQ(0, cache->addWidget(reusable));
    EXPECT_EQ(reusable->getLockFlags(), TRepositObject::LK_READ);
    EXPECT_EQ(repository.callCount("lock"), 1);
}

TEST_F(FolderCacheTest, AMappingExpandedInMemoryIsHeldInItsUnexpandedForm) {
    auto cache = makeCache();
    cache->setExpandMappingsInMemory(1);
    auto* mapping = fill(new TLoaderMapping, &repository, 40, kFolder, u"m_load");
    auto* expanded = fill(new TLoaderMapping, &repository, 40, kFolder, u"m_load");
    mapping->setExpandedMapping(expanded);
    EXPECT_EQ(cache->addMapping(expanded), 0);
    EXPECT_EQ(cache->getMapping(40, 0, 0, 1, 0, 0), mapping);
    // The destructor deletes the expanded form through its mapping.
}

TEST_F(FolderCacheTest, AMappingBringsWhatItUsesAndAShortcutMappletItsContents) {
    RefAssertScope asserts;
    LinkedMapping inner, mappletMapping;
    auto* shortcut = new TRepShortCut;  // the mapplet owns it
    shortcut->m_objectId = 60;
    shortcut->m_subjectId = kFolder;
    shortcut->changeReposit(&repository);
    auto* foreignMapplet = fill(new TMappletWidget, &repository, 61, kOtherFolder);
    foreignMapplet->setShortcutObject(shortcut);
    foreignMapplet->setPartOfShortCut(1);
    foreignMapplet->setMapping(&inner);
    auto* innerTarget = target(62, kOtherFolder);
    innerTarget->setPartOfShortCut(1);
    inner.m_usedObjects.append(innerTarget);

    TRepDBD* dbd = makeDbd(&repository, 63, 64, kFolder);
    auto* usedTarget = target(65);
    auto* widget = fill(new TRepWidget, &repository, 66, kFolder);
    widget->m_objectType = 5;
    auto* mapping = fill(new TLoaderMapping, &repository, 67, kFolder);
    mapping->m_dbdList.append(dbd);
    mapping->m_usedObjects.append(dbd->getSource());  // came with its definition
    mapping->m_usedObjects.append(usedTarget);
    mapping->m_usedObjects.append(widget);
    mapping->m_usedObjects.append(foreignMapplet);

    auto cache = makeCache();
    EXPECT_EQ(cache->addMapping(mapping), 0);
    EXPECT_EQ(cache->getDbd(63, 0, 0, 1, 0, 0), dbd);
    EXPECT_EQ(cache->getSource(64, 0, 0, 1, 0, 0), dbd->getSource());
    EXPECT_EQ(cache->getTarget(65, 0, 0, 1, 0, 0), usedTarget);
    EXPECT_EQ(cache->getWidget(66, 0, 0, 1, 0, 0), widget);
    // The shortcut mapplet and what its mapping uses are held as another folder's objects.
    EXPECT_EQ(cache->getMapplet(61, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(cache->getTarget(62, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(inner.relinks, 1);
    EXPECT_EQ(asserts.count(), 0u);
    // Adding the shortcut mapplet again changes nothing.
    EXPECT_EQ(cache->addMapplet(foreignMapplet), 0);
    EXPECT_EQ(inner.relinks, 1);
    cache.reset();
    // The mapping was detached from what the cache deleted on its own.
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(FolderCacheTest, AddingNullIsReportedAndFails) {
    RefAssertScope asserts;
    auto cache = makeCache();
    EXPECT_EQ(cache->addSource(nullptr), -1);
    EXPECT_EQ(cache->addDbd(nullptr), -1);
    EXPECT_EQ(cache->addTarget(nullptr), -1);
    EXPECT_EQ(cache->addWidget(nullptr), -1);
    EXPECT_EQ(cache->addMapping(nullptr), -1);
    EXPECT_EQ(cache->addMapplet(nullptr), -1);
    EXPECT_EQ(cache->addTask(nullptr), -1);
    EXPECT_EQ(cache->addSessionConfig(nullptr), -1);
    EXPECT_EQ(cache->addScheduler(nullptr), -1);
    EXPECT_EQ(cache->addWorkflow(nullptr), -1);
    EXPECT_EQ(cache->addWorklet(nullptr), -1);
    EXPECT_EQ(asserts.count(), 11u);
}

// ---- creation stamp ----

TEST_F(FolderCacheTest, TheCreationStampMapsTheHostAnswerAndAsksOnce) {
    struct Case {
        int answer;
        uint32_t word, stamped;
    };
    const Case cases[] = {{2, 0, 64}, {1, 0, 2},       {4, 0, 4},        {6, 0, 256},
                          {3, 0, 0},  {2, 0x10, 0x10}, {2, 0x400, 0x440}};
    for (const Case& c : cases) {
        RefCallbackScope callback;
        RefMessageRecorder::setClientKind(c.answer);
        auto cache = makeCache();
        TRepTarget* t = target(1);
        t->setCreateInfo(c.word);
        EXPECT_EQ(0, cache->addTarget(t));
        EXPECT_EQ(t->getCreateInfo(), c.stamped) << "answer " << c.answer << " word " << c.word;
        auto* task = fill(new ScriptedTask(58), &repository, 2, kFolder);
        EXPECT_EQ(0, cache->addTask(task));
        cache->getAppCreateInfoFlag();
        const auto codes = RefMessageRecorder::codes();
        const long asked = std::count(codes.begin(), codes.end(), short(eRepMsgCreateInfo));
        // The task's word needed a stamp too, and the flag was asked for again: one request.
        EXPECT_EQ(asked, 1) << "answer " << c.answer;
        RefMessageRecorder::reset();
    }
}

TEST_F(FolderCacheTest, WorkletsAreNotStamped) {
    RefCallbackScope callback;
    RefMessageRecorder::setClientKind(2);
    auto cache = makeCache();
    auto* worklet = fill(new ScriptedWorkflow(70), &repository, 3, kFolder);
    auto* workflow = fill(new ScriptedWorkflow(71), &repository, 4, kFolder);
    EXPECT_EQ(0, cache->addWorklet(worklet));
    EXPECT_EQ(0, cache->addWorkflow(workflow));
    EXPECT_EQ(worklet->getCreateInfo(), 0u);
    EXPECT_EQ(workflow->getCreateInfo(), 64u);
    RefMessageRecorder::reset();
}

// ---- every object of a kind ----

TEST_F(FolderCacheTest, GetAllObjectsHandsOutEachKindAndEverythingOnce) {
    RefAssertScope asserts;
    TLoaderMapping mappletMapping;
    auto cache = makeCache();
    EXPECT_EQ(0, cache->addSource(makeDbd(&repository, 1, 2, kFolder)->getSource()));
    EXPECT_EQ(0, cache->addSource(makeDbd(&repository, 3, 4, kFolder, u"DB2")->getSource()));
    EXPECT_EQ(0, cache->addTarget(target(5)));
    EXPECT_EQ(0, cache->addTarget(target(6)));
    auto* expression = fill(new TRepWidget, &repository, 7, kFolder);
    expression->m_objectType = 5;
    auto* sequence = fill(new TRepWidget, &repository, 8, kFolder);
    sequence->m_objectType = 7;
    EXPECT_EQ(0, cache->addWidget(expression));
    EXPECT_EQ(0, cache->addWidget(sequence));
    auto* mapplet = fill(new TMappletWidget, &repository, 9, kFolder);
    mapplet->setMapping(&mappletMapping);
    EXPECT_EQ(0, cache->addMapplet(mapplet));
    EXPECT_EQ(0, cache->addMapping(fill(new TLoaderMapping, &repository, 10, kFolder)));
    EXPECT_EQ(0, cache->addTask(fill(new ScriptedTask(58), &repository, 11, kFolder)));
    EXPECT_EQ(0, cache->addTask(fill(new TSessionTask, &repository, 12, kFolder)));
    EXPECT_EQ(0, cache->addSessionConfig(fill(new TSessionConfig, &repository, 13, kFolder)));
    EXPECT_EQ(0, cache->addScheduler(fill(new TRepScheduler, &repository, 14, kFolder)));
    auto* workflow = fill(new ScriptedWorkflow(71), &repository, 15, kFolder);
    EXPECT_EQ(0, cache->addWorkflow(workflow));
    EXPECT_EQ(0, cache->addWorklet(fill(new ScriptedWorkflow(70), &repository, 16, kFolder)));
    // A workflow handed to addTask is reported and kept in the task list as well.
    EXPECT_EQ(0, cache->addTask(workflow));
    EXPECT_EQ(asserts.count(), 1u);

    const struct {
        unsigned type;
        size_t count;
    } cases[] = {{25, 2}, {1, 2},  {24, 2}, {23, 2}, {5, 1},  {7, 1},  {44, 1}, {21, 1},
                 {82, 3}, {58, 1}, {68, 1}, {72, 1}, {69, 1}, {71, 1}, {70, 1}, {0, 14}};
    RWTValOrderedVector<TRepositObject*> objects;
    for (const auto& c : cases) {
        objects.append(nullptr);  // emptied first
        cache->getAllObjects(objects, c.type);
        EXPECT_EQ(objects.entries(), c.count) << "type " << c.type;
    }
    std::set<TRepositObject*> distinct(objects.begin(), objects.end());
    EXPECT_EQ(distinct.size(), objects.entries());
    // Destruction deletes the workflow once although two lists hold it.
}

// ---- what a save looks at ----

// A folder cache that does not follow the changes of what it holds: its saves look at every held
// object, in the order getAllObjects gives them.
class WalkingFolderCache : public OpenFolderCache {
  public:
    using OpenFolderCache::OpenFolderCache;
    int takeChangedObjects(std::vector<TChangedObject>&) override { return 0; }
};

// The ids, kind by kind, of the objects each of three rounds of changes lists for saving.
std::vector<std::vector<unsigned>> modifiedInRounds(TFolderCacheManager& cache,
                                                    FolderTestRepository& repository) {
    std::vector<std::vector<unsigned>> rounds;
    auto listed = [&] {
        RWTValOrderedVector<TRepositObject*> objects;
        cache.getAllModifiedObjects(objects);
        std::vector<unsigned> ids;
        for (TRepositObject* object : objects)
            ids.push_back(object->getObjectType() * 1000 + object->getObjectId());
        rounds.push_back(ids);
    };
    TRepDBD* dbd = makeDbd(&repository, 1, 2, kFolder);
    EXPECT_EQ(0, cache.addSource(dbd->getSource()));
    std::vector<TRepTarget*> targets;
    for (unsigned id = 3; id < 8; ++id) {
        targets.push_back(fill(new TRepTarget, &repository, id, kFolder));
        EXPECT_EQ(0, cache.addTarget(targets.back()));
    }
    auto* widget = fill(new TRepWidget, &repository, 8, kFolder);
    widget->m_objectType = 5;
    EXPECT_EQ(0, cache.addWidget(widget));
    auto* task = fill(new ScriptedTask(58), &repository, 9, kFolder);
    task->setReusable(1);
    EXPECT_EQ(0, cache.addTask(task));
    EXPECT_EQ(0, cache.addWorkflow(fill(new ScriptedWorkflow(71), &repository, 15, kFolder)));
    // Worklets inside worklets, listed in the order 20, 21 (in 20), 23 (in 22), 22.
    auto worklet = [&](unsigned id, unsigned parent, int isNew) {
        auto* w = fill(new ScriptedWorkflow(70, 0), &repository, id, kFolder);
        w->setParentId(parent);
        if (isNew)
            w->setNew(1);
        else
            w->setParentLocked(1);  // its workflow is locked, so a change to it is real
        EXPECT_EQ(0, cache.addWorklet(w));
        return w;
    };
    worklet(20, 15, 0);
    TWorkflow* inner = worklet(21, 20, 1);
    TWorkflow* innerLast = worklet(23, 22, 1);
    worklet(22, 15, 0);
    auto* reusable = fill(new ScriptedWorkflow(70, 1), &repository, 24, kFolder);
    EXPECT_EQ(0, cache.addWorklet(reusable));
    listed();  // the new worklets only

    // Changes in an order unlike the lists'; a changed inner worklet marks its container changed,
    // and a container listed before it is then saved too, one listed after it not yet.
    // Only the save order is checked here.
    (void)cache.writeLock(targets[3]);
    targets[3]->setModified(1);
    (void)cache.writeLock(reusable);
    reusable->setModified(1);
    targets[1]->setNew(1);
    inner->setModified(1);
    innerLast->setModified(1);
    dbd->setForceSave(1);  // saved as its source
    (void)cache.writeLock(task);
    task->setModified(1);
    widget->setNew(1);
    targets[0]->setModified(1);  // changed without a lock: listed, for the save to refuse
    listed();
    listed();  // the container marked last time is saved now
    return rounds;
}

// A cache that follows what changes lists for saving the same objects, in the same order, as one
// that looks at every object it holds.
TEST_F(FolderCacheTest, TheObjectsThatChangedAreListedForSavingAsAWalkOfEveryObjectListsThem) {
    RefAssertScope asserts;
    auto* user = new TRepUser;
    user->setUserId(9);
    repository.setUser(user);
    repository.setFolderRights(9, 2, 0xFFFF, 0);  // a folder the user may write
    WalkingFolderCache walking(&repository, kFolder, 0);
    const auto expected = modifiedInRounds(walking, repository);
    auto following = makeCache();
    const auto rounds = modifiedInRounds(*following, repository);
    EXPECT_EQ(rounds, expected);
    ASSERT_EQ(expected.size(), 3u);
    // Sources first, the worklets inside others last, 20 after the 21 that marked it. The target
    // and the workflow changed without their locks are listed too: the save refuses them.
    const std::vector<unsigned> second = {1002,  2003,  2004,  2006,  5008, 58009,
                                          70024, 71015, 70023, 70021, 70020};
    EXPECT_EQ(expected[1], second);
    EXPECT_EQ(expected[0], std::vector<unsigned>({70023, 70021}));
    EXPECT_EQ(std::count(expected[2].begin(), expected[2].end(), 70022u), 1);
    EXPECT_EQ(expected[2].size(), second.size() + 1);
    EXPECT_EQ(asserts.count(), 0u);
}

// ---- look-ups by id ----

TEST_F(FolderCacheTest, ASkipDeletedHeldTargetGivesNullWithoutAskingTheRepository) {
    auto cache = makeCache();
    TRepTarget* t = target(10);
    EXPECT_EQ(0, cache->addTarget(t));
    t->setDeleted(1);
    repository.clearCalls();
    EXPECT_EQ(cache->getTarget(10, 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(cache->getTarget(10, 0, 0, 0, 1, 0), t);
    // The generic getter hands out the same object.
    EXPECT_EQ(cache->getRepositObject(CACHE_TARGET, 10, 0, 0, 1, 0, 0, 0), t);
    EXPECT_EQ(repository.callCount("fetchTarget"), 0);
}

TEST_F(FolderCacheTest, CacheOnlyGettersOnAnEmptyCacheAskNothing) {
    auto cache = makeCache();
    repository.clearCalls();
    EXPECT_EQ(cache->getTarget(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getSource(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getDbd(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getWidget(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getMapplet(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getMapping(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getTask(1, 0, 0, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(cache->getWorkflow(1, 0, 0, 1, 1, 0, 1), nullptr);
    EXPECT_EQ(cache->getSessCfg(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getScheduler(1, 0, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(cache->getTargetId(u"T", 1), 0u);
    EXPECT_TRUE(repository.calls().empty());
}

TEST_F(FolderCacheTest, AFetchedTargetIsAskedInTheCacheFolderAndKeptWhenAdded) {
    auto cache = makeCache();
    repository.setProjId(99);
    repository.targets = [this](unsigned id) { return target(id); };
    TRepTarget* fetched = cache->getTarget(12, 3, 4, 0, 1, 0);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(repository.folderAtFetch, kFolder);
    EXPECT_EQ(repository.getProjId(), 99u);
    ASSERT_EQ(repository.callCount("fetchTarget"), 1);
    EXPECT_EQ(repository.calls().front().joinedArgs(), "12, 3, 4, 1, 0");
    EXPECT_EQ(fetched->getLockFlags(), TRepositObject::LK_READ);
    EXPECT_EQ(cache->getTarget(12, 0, 0, 1, 0, 0), fetched);

    // Without the add flag the caller owns what comes back; a failed fetch keeps nothing.
    std::unique_ptr<TRepTarget> notKept(cache->getTarget(13, 0, 0, 0, 0, 0));
    ASSERT_NE(notKept, nullptr);
    EXPECT_EQ(cache->getTarget(13, 0, 0, 1, 0, 0), nullptr);
    repository.setResult("fetchTarget", -1);
    EXPECT_EQ(cache->getTarget(14, 0, 0, 0, 1, 0), nullptr);
}

TEST_F(FolderCacheTest, ASourceComesThroughItsDefinition) {
    auto cache = makeCache();
    repository.setResult("getSourceDBDId", 0);
    EXPECT_EQ(cache->getSource(31, 0, 0, 0, 1, 0), nullptr);
    EXPECT_EQ(repository.callCount("fetchDBD"), 0);

    repository.setResult("getSourceDBDId", 30);
    repository.dbds = [this](unsigned id) { return makeDbd(&repository, id, 31, kFolder); };
    TRepSource* source = cache->getSource(31, 0, 0, 0, 1, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getObjectId(), 31u);
    EXPECT_EQ(cache->getDbd(30, 0, 0, 1, 0, 0), source->getDBD());
    EXPECT_EQ(cache->getSource(31, 0, 0, 1, 0, 0), source);
    EXPECT_EQ(cache->getSourceId(u"src", u"ora", 1), 31u);
    EXPECT_EQ(cache->getSourceId(u"src", u"other", 1), 0u);
}

TEST_F(FolderCacheTest, GetExpandedMappingWithoutAddAlwaysAsksForTheExpandedForm) {
    auto cache = makeCache();
    cache->setExpandMappingsInMemory(1);
    std::vector<int> expandFlags;
    repository.mappings = [&](unsigned id, int expand) {
        expandFlags.push_back(expand);
        return fill(new TLoaderMapping, &repository, id, kFolder);
    };
    std::unique_ptr<TLoaderMapping> expanded(cache->getExpandedMapping(40, 0, 0, 0, 0, 0));
    ASSERT_NE(expanded, nullptr);
    // With the add flag the held mapping is expanded in memory instead.
    auto* inMemory = fill(new TLoaderMapping, &repository, 41, kFolder);
    repository.mappings = [&](unsigned id, int expand) {
        expandFlags.push_back(expand);
        auto* mapping = fill(new TLoaderMapping, &repository, id, kFolder);
        mapping->setExpandedMapping(inMemory);
        return mapping;
    };
    EXPECT_EQ(cache->getExpandedMapping(41, 0, 0, 0, 1, 0), inMemory);
    EXPECT_EQ(expandFlags, (std::vector<int>{1, 0}));
}

TEST_F(FolderCacheTest, AFailedDeepFetchOfAHeldTaskGivesNullAndKeepsTheTask) {
    auto cache = makeCache();
    auto* task = fill(new ScriptedTask(58), &repository, 50, kFolder);
    EXPECT_EQ(0, cache->addTask(task));
    task->deepResult = -1;
    EXPECT_EQ(cache->getTask(50, 0, 0, 0, 1, 0, 1), nullptr);
    EXPECT_EQ(task->deepFetches, 1);
    EXPECT_EQ(cache->getTask(50, 0, 0, 0, 1, 0, 0), task);  // no deep fetch asked
    EXPECT_EQ(repository.callCount("fetchTask"), 0);
}

TEST_F(FolderCacheTest, AFetchedTaskNotKeptIsFreedWhenItsDeepFetchFails) {
    // Before the cache: the tasks it keeps count themselves out when it closes.
    int deletions = 0;
    auto cache = makeCache();
    repository.tasks = [&](unsigned id, int) {
        auto* task = fill(new Counted<ScriptedTask>(&deletions), &repository, id, kFolder);
        task->m_taskType = 58;
        task->deepResult = -1;
        return task;
    };
    EXPECT_EQ(cache->getTask(51, 0, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(cache->getTask(52, 0, 0, 0, 1, 0, 1), nullptr);  // kept by the cache
    EXPECT_EQ(deletions, 1);
    EXPECT_NE(cache->getTask(52, 0, 0, 1, 0, 0, 0), nullptr);
}

// ---- look-ups by name and shortcut ----

TEST_F(FolderCacheTest, GetTargetIdAnswersTheMostRecentlyAddedMatchIgnoringCase) {
    auto cache = makeCache();
    EXPECT_EQ(0, cache->addTarget(target(1, kFolder, u"orders")));
    EXPECT_EQ(0, cache->addTarget(target(2, kFolder, u"ORDERS")));
    EXPECT_EQ(cache->getTargetId(u"Orders", 1), 2u);
}

TEST_F(FolderCacheTest, ADeletedHeldTargetNameIsAskedOfTheRepository) {
    auto cache = makeCache();
    TRepTarget* t = target(1, kFolder, u"ORDERS");
    EXPECT_EQ(0, cache->addTarget(t));
    t->setDeleted(1);
    repository.storeObjectId(kFolder, 2, u"orders", 9);
    EXPECT_EQ(cache->getTargetId(u"ORDERS", 1), 0u);
    EXPECT_EQ(repository.callCount("findTargetId"), 0);
    EXPECT_EQ(cache->getTargetId(u"ORDERS", 0), 9u);
    EXPECT_EQ(repository.callCount("findTargetId"), 1);
}

TEST_F(FolderCacheTest, GetWidgetIdIgnoresTransformationsThatAreNotReusable) {
    auto cache = makeCache();
    auto* plain = fill(new TRepWidget, &repository, 20, kFolder, u"LKP");
    plain->m_objectType = 11;
    plain->m_reusable = 0;
    EXPECT_EQ(0, cache->addWidget(plain));
    EXPECT_EQ(cache->getWidgetId(u"lkp", 11, 1), 0u);
    auto* reusable = fill(new TRepWidget, &repository, 21, kFolder, u"LKP");
    reusable->m_objectType = 11;
    reusable->m_reusable = 1;
    EXPECT_EQ(0, cache->addWidget(reusable));
    EXPECT_EQ(cache->getWidgetId(u"lkp", 11, 1), 21u);
    EXPECT_EQ(cache->getWidgetId(u"lkp", 5, 1), 0u);
}

// A held object renamed, given a new id or a new shortcut in memory is found under its new keys
// once the cache is told, and never under its old ones: a stale index entry does not answer.
TEST_F(FolderCacheTest, AnObjectChangedInMemoryIsFoundUnderItsNewKeysOnceTheCacheIsTold) {
    auto cache = makeCache();
    TRepTarget* other = target(2, kFolder, u"OTHER");
    TRepTarget* t = target(1, kFolder, u"OLD");
    EXPECT_EQ(0, cache->addTarget(other));
    EXPECT_EQ(0, cache->addTarget(t));
    t->setName(u"NEW");
    EXPECT_EQ(cache->getTargetId(u"OLD", 1), 0u);
    EXPECT_EQ(cache->getTargetId(u"new", 1), 1u);  // a rename tells the cache itself
    cache->objectKeysChanged(t);
    EXPECT_EQ(cache->getTargetId(u"new", 1), 1u);
    EXPECT_EQ(cache->getTargetId(u"OLD", 1), 0u);
    EXPECT_NE(cache->getUniqueTargetName(u"NEW", 0), QvUString(u"NEW"));
    EXPECT_EQ(cache->getTargetId(u"OTHER", 1), 2u);

    t->m_objectId = 7;
    EXPECT_EQ(cache->getTarget(1, 0, 0, 1, 0, 0), nullptr);
    cache->objectKeysChanged(t);
    EXPECT_EQ(cache->getTarget(7, 0, 0, 1, 0, 0), t);
    EXPECT_EQ(cache->getTarget(1, 0, 0, 1, 0, 0), nullptr);

    auto* shortcut = new TRepShortCut;  // the target owns it
    shortcut->m_objectId = 5;
    shortcut->m_subjectId = kFolder;
    shortcut->changeReposit(&repository);
    t->setShortcutObject(shortcut);
    cache->objectKeysChanged(t);
    EXPECT_EQ(cache->getTargetFromShortcutId(5), t);
    // The other target still answers to its own keys.
    EXPECT_EQ(cache->getTarget(2, 0, 0, 1, 0, 0), other);
}

namespace {

// A watcher that is not this cache: an object it follows is held here as well.
struct OtherWatcher : TObjectChangeWatcher {
    void objectChanged(TRepositObject*) override {}
    void objectRenamed(TRepositObject*) override {}
    void objectGone(TRepositObject*) override {}
};

// One kind the folder cache indexes by name: how a held object of it is made, renamed in memory,
// looked up by name in the cache alone, and given a name free in the folder.
struct RenameCase {
    const char* kind;
    std::function<TRepositObject*(TFolderCacheManager&, FolderTestRepository&)> addNamedOld;
    std::function<void(TRepositObject*, const QvUString&)> rename;
    std::function<unsigned(TFolderCacheManager&, const QvUString&)> idOf;
    std::function<QvUString(TFolderCacheManager&, const QvUString&)> uniqueName;
};

template <class T>
void renameAs(TRepositObject* object, const QvUString& name) {
    dynamic_cast<T*>(object)->setName(name);
}

std::vector<RenameCase> renameCases(TLoaderMapping& mappletMapping) {
    constexpr unsigned kId = 40;
    return {
        {"source",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             TRepSource* s = makeDbd(&r, kId + 1, kId, kFolder, u"ORA", u"OLD")->getSource();
             EXPECT_EQ(0, c.addSource(s));
             return s;
         },
         renameAs<TRepSource>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getSourceId(n, u"ORA", 1); },
         [](TFolderCacheManager& c, const QvUString& n) {
             const QvUString dbd(u"ORA");
             return c.getUniqueSourceName(n, &dbd, 0);
         }},
        {"source business name",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             TRepSource* s = makeDbd(&r, kId + 1, kId, kFolder, u"ORA", u"S_ORDERS")->getSource();
             s->setBusinessName(u"OLD");
             EXPECT_EQ(0, c.addSource(s));
             return s;
         },
         [](TRepositObject* o, const QvUString& n) { dynamic_cast<TRepSource*>(o)->setBusinessName(n); },
         [](TFolderCacheManager& c, const QvUString& n) {
             return c.getSourceIdFromBusinessName(n, nullptr, nullptr);
         },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueBusinessName(n, 1); }},
        {"target",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* t = fill(new TRepTarget, &r, kId, kFolder, u"OLD");
             EXPECT_EQ(0, c.addTarget(t));
             return t;
         },
         renameAs<TRepTarget>, [](TFolderCacheManager& c, const QvUString& n) { return c.getTargetId(n, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueTargetName(n, 0); }},
        {"target business name",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* t = fill(new TRepTarget, &r, kId, kFolder, u"T_ORDERS");
             t->setBusinessName(u"OLD");
             EXPECT_EQ(0, c.addTarget(t));
             return t;
         },
         [](TRepositObject* o, const QvUString& n) { dynamic_cast<TRepTarget*>(o)->setBusinessName(n); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getTargetIdFromBusinessName(n, nullptr); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueBusinessName(n, 0); }},
        {"target another watcher follows",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             static OtherWatcher other;
             auto* t = fill(new TRepTarget, &r, kId, kFolder, u"OLD");
             t->setChangeWatcher(&other);
             EXPECT_EQ(0, c.addTarget(t));
             return t;
         },
         renameAs<TRepTarget>, [](TFolderCacheManager& c, const QvUString& n) { return c.getTargetId(n, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueTargetName(n, 0); }},
        {"transformation",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* w = fill(new TRepWidget, &r, kId, kFolder, u"OLD");
             w->m_objectType = 5;
             EXPECT_EQ(0, c.addWidget(w));
             return w;
         },
         renameAs<TRepWidget>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getWidgetId(n, 5, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueWidgetName(n, 5, 0); }},
        {"mapplet",
         [&mappletMapping](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* m = fill(new TMappletWidget, &r, kId, kFolder, u"OLD");
             m->setMapping(&mappletMapping);
             EXPECT_EQ(0, c.addMapplet(m));
             return m;
         },
         renameAs<TMappletWidget>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getMappletId(n, 0u, 1); },
         [](TFolderCacheManager& c, const QvUString& n) {
             return c.getUniqueWidgetName(n, CACHE_MAPPLET, 0);
         }},
        {"mapping",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* m = fill(new TLoaderMapping, &r, kId, kFolder, u"OLD");
             EXPECT_EQ(0, c.addMapping(m));
             return m;
         },
         renameAs<TLoaderMapping>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getMappingId(n, 0u, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueMappingName(n, 0); }},
        {"session",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* s = fill(new TSessionTask, &r, kId, kFolder, u"OLD");
             s->setReusable(1);
             EXPECT_EQ(0, c.addTask(s));
             return s;
         },
         renameAs<TRepTask>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getTaskId(n, 68u, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueTaskName(n, 68, 0); }},
        {"session configuration",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* s = fill(new TSessionConfig, &r, kId, kFolder, u"OLD");
             EXPECT_EQ(0, c.addSessionConfig(s));
             return s;
         },
         renameAs<TSessionConfig>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getSessCfgId(n, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueSessCfgName(n, 0); }},
        {"scheduler",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* s = fill(new TRepScheduler, &r, kId, kFolder, u"OLD");
             EXPECT_EQ(0, c.addScheduler(s));
             return s;
         },
         renameAs<TRepScheduler>,
         [](TFolderCacheManager& c, const QvUString& n) { return c.getSchedulerId(n, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueSchedulerName(n, 0); }},
        {"workflow",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* w = fill(new ScriptedWorkflow(CACHE_WORKFLOW), &r, kId, kFolder, u"OLD");
             EXPECT_EQ(0, c.addWorkflow(w));
             return w;
         },
         renameAs<TRepTask>, [](TFolderCacheManager& c, const QvUString& n) { return c.getWorkflowId(n, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueWorkflowName(n, 0); }},
        {"worklet",
         [](TFolderCacheManager& c, FolderTestRepository& r) -> TRepositObject* {
             auto* w = fill(new ScriptedWorkflow(CACHE_WORKLET), &r, kId, kFolder, u"OLD");
             EXPECT_EQ(0, c.addWorklet(w));
             return w;
         },
         renameAs<TRepTask>, [](TFolderCacheManager& c, const QvUString& n) { return c.getWorkletId(n, 1); },
         [](TFolderCacheManager& c, const QvUString& n) { return c.getUniqueWorkletName(n, 0); }},
    };
}

}  // namespace

// A held object renamed in memory, as an editor renames it with setName (or gives it a new
// business name), answers to its new name at once and no longer to its old one, and the new name
// is not handed out again as free; kind by kind, also for an object another watcher follows.
TEST_F(FolderCacheTest, AnObjectRenamedWithSetNameIsFoundUnderItsNewNameOnly) {
    TLoaderMapping mappletMapping;
    for (const RenameCase& c : renameCases(mappletMapping)) {
        SCOPED_TRACE(c.kind);
        auto cache = makeCache();
        TRepositObject* object = c.addNamedOld(*cache, repository);
        const unsigned id = object->getObjectId();
        ASSERT_EQ(c.idOf(*cache, u"OLD"), id);
        c.rename(object, u"NEW");
        EXPECT_EQ(c.idOf(*cache, u"NEW"), id);
        EXPECT_EQ(c.idOf(*cache, u"new"), id);
        EXPECT_EQ(c.idOf(*cache, u"OLD"), 0u);
        EXPECT_NE(c.uniqueName(*cache, u"NEW"), QvUString(u"NEW"));
        EXPECT_EQ(c.uniqueName(*cache, u"OLD"), QvUString(u"OLD"));
        // Back to the old name: found under it again, and not under the one it left.
        c.rename(object, u"OLD");
        EXPECT_EQ(c.idOf(*cache, u"OLD"), id);
        EXPECT_EQ(c.idOf(*cache, u"NEW"), 0u);
    }
}

// The cache's own renames re-key what they renamed.
TEST_F(FolderCacheTest, ANameMadeUniqueIsFoundUnderItsNewName) {
    auto cache = makeCache();
    TRepTarget* first = target(1, kFolder, u"DUP");
    TRepTarget* second = target(2, kFolder, u"DUP");
    EXPECT_EQ(0, cache->addTarget(first));
    EXPECT_EQ(0, cache->addTarget(second));
    cache->makeNameUnique(second, nullptr);
    ASSERT_NE(second->getName(), QvUString(u"DUP"));
    EXPECT_EQ(cache->getTargetId(second->getName(), 1), 2u);
    EXPECT_EQ(cache->getTargetId(u"DUP", 1), 1u);
}

namespace {

// A target that counts how often its keys are read, so that a test sees which look-ups walk.
class KeyCountedTarget : public TRepTarget {
  public:
    explicit KeyCountedTarget(int* reads) : m_reads(reads) {}
    TRepShortCut* getShortcutObject() const override {
        ++*m_reads;
        return TRepTarget::getShortcutObject();
    }
    int* m_reads;
};

}  // namespace

// Look-ups that find nothing read no held object's keys, also after a save step; a new object
// that a save step gave an id is found under it at the next miss, and is settled afterwards.
TEST_F(FolderCacheTest, AMissReadsOnlyTheNewObjectsAndThoseOnlyAfterASaveStep) {
    auto cache = makeCache();
    int reads = 0;
    for (unsigned id = 1; id <= 50; ++id)
        EXPECT_EQ(0, cache->addTarget(fill(new KeyCountedTarget(&reads), &repository, id, kFolder, u"T")));
    TRepTarget* fresh = fill(new KeyCountedTarget(&reads), &repository, 0, kFolder, u"FRESH");
    fresh->setNew(1);
    EXPECT_EQ(0, cache->addTarget(fresh));
    EXPECT_EQ(cache->unsettledEntries(), 1u);

    reads = 0;
    EXPECT_EQ(cache->getTargetId(u"NONE", 1), 0u);
    EXPECT_EQ(cache->getTarget(999, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(cache->getTargetFromShortcutId(77), nullptr);
    EXPECT_EQ(reads, 0);

    // A save gives the new object its id as part of writing another one.
    fresh->m_objectId = 60;
    fresh->setNew(0);
    EXPECT_EQ(cache->getTarget(60, 0, 0, 1, 0, 0), nullptr);  // no save step yet: nothing walks
    TRepTarget* written = cache->getTarget(3, 0, 0, 1, 0, 0);
    ASSERT_NE(written, nullptr);
    cache->objectKeysChanged(written);
    reads = 0;
    EXPECT_EQ(cache->getTarget(60, 0, 0, 1, 0, 0), fresh);
    EXPECT_LE(reads, 2);  // the new object's keys, not the fifty others'
    EXPECT_EQ(cache->unsettledEntries(), 0u);
    reads = 0;
    EXPECT_EQ(cache->getTarget(61, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(reads, 0);
}

// Removing many objects keeps the others found under their keys, in their order.
TEST_F(FolderCacheTest, RemovingMappingsKeepsTheOthersFound) {
    auto cache = makeCache();
    std::vector<TLoaderMapping*> mappings;
    for (unsigned id = 1; id <= 40; ++id) {
        auto* mapping = fill(new TLoaderMapping, &repository, id, kFolder, id % 2 ? u"ODD" : u"EVEN");
        EXPECT_EQ(0, cache->addMapping(mapping));
        mappings.push_back(mapping);
    }
    std::vector<std::unique_ptr<TLoaderMapping>> removed;
    for (unsigned id = 4; id <= 40; id += 4) {
        cache->removeMapping(mappings[id - 1]);
        removed.emplace_back(mappings[id - 1]);
    }
    EXPECT_EQ(cache->getMappingId(u"EVEN", 0, 1), 38u);
    EXPECT_EQ(cache->getMappingId(u"ODD", 0, 1), 39u);
    EXPECT_EQ(cache->getMapping(40, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(cache->getMapping(6, 0, 0, 1, 0, 0), mappings[5]);
    RWTValOrderedVector<TRepositObject*> held;
    cache->getAllObjects(held, CACHE_MAPPING);
    EXPECT_EQ(held.entries(), 30u);
}

TEST_F(FolderCacheTest, ARenamedHeldObjectIsFoundUnderItsNewNameAfterReindex) {
    auto cache = makeCache();
    TRepTarget* t = target(1, kFolder, u"OLD");
    EXPECT_EQ(0, cache->addTarget(t));
    t->setName(u"NEW");
    EXPECT_EQ(cache->getTargetId(u"OLD", 1), 0u);  // the index never answers with a stale name
    cache->reindex();
    EXPECT_EQ(cache->getTargetId(u"new", 1), 1u);
}

TEST_F(FolderCacheTest, ShortcutLookUpsPreferTheFirstUndeletedThenTheLast) {
    auto cache = makeCache();
    // Each source owns its shortcut; both name object 5.
    auto shortcut = [this] {
        auto* s = new TRepShortCut;
        s->m_objectId = 5;
        s->m_subjectId = kFolder;
        s->changeReposit(&repository);
        return s;
    };
    TRepSource* first = makeDbd(&repository, 1, 2, kFolder, u"A")->getSource();
    TRepSource* second = makeDbd(&repository, 3, 4, kFolder, u"B")->getSource();
    first->setShortcutObject(shortcut());
    second->setShortcutObject(shortcut());
    EXPECT_EQ(0, cache->addSource(first));
    EXPECT_EQ(0, cache->addSource(second));
    EXPECT_EQ(cache->getSourceFromShortcutId(5), first);
    first->setDeleted(1);
    EXPECT_EQ(cache->getSourceFromShortcutId(5), second);
    second->setDeleted(1);
    EXPECT_EQ(cache->getSourceFromShortcutId(5), second);
    EXPECT_EQ(cache->getSourceFromShortcutId(6), nullptr);
}

TEST_F(FolderCacheTest, BusinessNameLookUpsGiveTheNamesOfWhatTheyFind) {
    auto cache = makeCache();
    TRepSource* source = makeDbd(&repository, 1, 2, kFolder, u"ORA", u"S_CUST")->getSource();
    source->setBusinessName(u"Customers");
    EXPECT_EQ(0, cache->addSource(source));
    QvUString name, dbdName;
    EXPECT_EQ(cache->getSourceIdFromBusinessName(u"customers", &name, &dbdName), 2u);
    EXPECT_EQ(name, QvUString(u"S_CUST"));
    EXPECT_EQ(dbdName, QvUString(u"ORA"));
    EXPECT_EQ(cache->getSourceIdFromBusinessName(u"", &name, &dbdName), 0u);
    repository.clearCalls();
    EXPECT_EQ(cache->getTargetIdFromBusinessName(u"Orders", &name), 0u);
    ASSERT_EQ(repository.callCount("findTargetIdFromBusinessName"), 1);
}

// ---- connection ----

TEST_F(FolderCacheTest, ConnectReadsTheFolderOnceAndMakesItCurrent) {
    auto cache = makeCache();
    repository.folder.setFolderName(u"SALES");
    repository.folder.setOwnerId(5);
    repository.folder.setGroupId(6);
    repository.folder.setFolderAttr(1);
    repository.setResult("fetchFolder", -1);
    EXPECT_EQ(cache->connect(), -1);
    EXPECT_EQ(cache->getFolder(), nullptr);
    repository.setResult("fetchFolder", 0);
    EXPECT_EQ(cache->connect(), 0);
    EXPECT_EQ(cache->connect(), 0);
    EXPECT_EQ(repository.callCount("fetchFolder"), 2);
    EXPECT_EQ(repository.getProjId(), kFolder);
    EXPECT_EQ(repository.getProjOwnerId(), 5u);
    EXPECT_EQ(repository.getProjGroupId(), 6u);
    EXPECT_EQ(repository.getProjExtraPermissions(), 1u);
    EXPECT_EQ(cache->getFolderName(), QvUString(u"SALES"));
}

TEST_F(FolderCacheTest, TheFolderNameIsReadWithoutConnecting) {
    auto cache = makeCache();
    repository.folder.setFolderName(u"HR");
    repository.setProjId(2);
    EXPECT_EQ(cache->getFolderName(), QvUString(u"HR"));
    EXPECT_EQ(cache->getFolderName(), QvUString(u"HR"));
    EXPECT_EQ(repository.callCount("fetchFolder"), 1);
    EXPECT_EQ(repository.getProjId(), 2u);
}

// ---- deep fetch and lockable objects ----

class AbortAtSecond : public TCacheAbortHandler {
  public:
    int onAbortRequested(TCacheManager*) override { return 0; }
    int shouldAbort(TTaskInstance*, TCacheManager*) override { return ++asked == 2 ? 1 : 0; }
    int asked = 0;
};

TEST_F(FolderCacheTest, DeepFetchStopsWhenTheAbortHandlerAnswersOne) {
    auto cache = makeCache();
    ScriptedTask command(58);
    int fetches = 0;
    ScriptedWorkflow workflow(71);
    workflow.addTaskInstance(new ScriptedInstance(&command, &fetches));
    workflow.addTaskInstance(new ScriptedInstance(&command, &fetches));
    EXPECT_EQ(cache->deepFetch(&workflow, 0), 0);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(cache->deepFetch(&workflow, 1), 0);
    EXPECT_EQ(fetches, 2);
    AbortAtSecond handler;
    cache->setAbortHandler(&handler);
    fetches = 0;
    EXPECT_EQ(cache->deepFetch(&workflow, 1), -1);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(workflow.getTaskInstances()[0]->getTask(), &command);
}

TEST_F(FolderCacheTest, TheLockableObjectOfANestedWorkletIsItsWorkflow) {
    auto cache = makeCache();
    auto* workflow = fill(new ScriptedWorkflow(71), &repository, 1, kFolder);
    auto* outer = fill(new ScriptedWorkflow(70, 0), &repository, 2, kFolder);
    auto* inner = fill(new ScriptedWorkflow(70, 0), &repository, 3, kFolder);
    auto* reusable = fill(new ScriptedWorkflow(70, 1), &repository, 4, kFolder);
    workflow->getEmbeddedWorklets().append(outer);
    outer->getEmbeddedWorklets().append(inner);
    EXPECT_EQ(0, cache->addWorkflow(workflow));
    EXPECT_EQ(0, cache->addWorklet(outer));
    EXPECT_EQ(0, cache->addWorklet(inner));
    EXPECT_EQ(0, cache->addWorklet(reusable));

    RWTValOrderedVector<TWorkflow*> path;
    EXPECT_EQ(cache->getLockableObject(reusable, path), reusable);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(cache->getLockableObject(inner, path), workflow);
    ASSERT_EQ(path.entries(), 2u);
    EXPECT_EQ(path[0], workflow);
    EXPECT_EQ(path[1], outer);
}

class HierarchyNode : public TCacheWorkletHierarchy {
  public:
    HierarchyNode(unsigned id, unsigned type) {
        m_id = id;
        m_taskType = type;
    }
    HierarchyNode* child(HierarchyNode* node) {
        appendChild(node);
        return node;
    }
};

TEST_F(FolderCacheTest, AWorkletNotHeldInAContainerIsPlacedByTheRepositoryHierarchy) {
    // Workflow 1 holds worklet 2, which holds worklet 3.
    repository.hierarchies = [](unsigned) {
        auto* root = new HierarchyNode(1, 71);
        root->child(new HierarchyNode(2, 70))->child(new HierarchyNode(3, 70));
        return root;
    };
    std::vector<unsigned> fetched;
    repository.tasks = [&](unsigned id, int) -> TRepositObject* {
        fetched.push_back(id);
        return fill(new ScriptedWorkflow(id == 1 ? 71 : 70, 1), &repository, id, kFolder);
    };
    for (int outerHeld : {1, 0}) {
        fetched.clear();
        auto cache = makeCache();
        auto* worklet = fill(new ScriptedWorkflow(70, 0), &repository, 3, kFolder);
        EXPECT_EQ(0, cache->addWorklet(worklet));
        if (outerHeld)
            EXPECT_EQ(0, cache->addWorklet(fill(new ScriptedWorkflow(70, 1), &repository, 2, kFolder)));
        RWTValOrderedVector<TWorkflow*> path;
        TWorkflow* lockable = cache->getLockableObject(worklet, path);
        ASSERT_NE(lockable, nullptr);
        ASSERT_EQ(path.entries(), 2u);
        EXPECT_EQ(path[1], worklet);
        if (outerHeld) {
            // The walk stops at the reusable worklet; nothing is fetched.
            EXPECT_EQ(lockable->getObjectId(), 2u);
            EXPECT_TRUE(fetched.empty());
        } else {
            // Only the first node of the list may be fetched; worklet 2 is not held.
            EXPECT_EQ(lockable->getObjectId(), 1u);
            EXPECT_EQ(fetched, (std::vector<unsigned>{1}));
        }
        EXPECT_EQ(path[0], lockable);
    }
}

// ---- synchronisation ----

TEST_F(FolderCacheTest, SynchronizeOnAReadOnlyFolderUpdatesNothing) {
    auto cache = makeCache();
    auto* user = new TRepUser;
    user->setUserId(9);
    repository.setUser(user);
    repository.setFolderRights(1, 2, 0, 0);  // nobody may write
    auto* task = fill(new ScriptedTask(58), &repository, 1, kFolder);
    task->m_reusable = 1;
    EXPECT_EQ(0, cache->addTask(task));
    RWTValOrderedVector<TRepositObject*> saved;
    TUpdateObjectContext context(saved);
    EXPECT_EQ(cache->synchronize(&context), 0);
    EXPECT_EQ(task->updates, 0);
}

TEST_F(FolderCacheTest, SynchronizeUpdatesWhatHoldsNoContainerAndLocksWhatChanged) {
    auto cache = makeCache();
    auto* user = new TRepUser;
    user->setUserId(9);
    repository.setUser(user);
    repository.setFolderRights(9, 2, 0xFFFF, 0);
    auto* reusableTask = fill(new ScriptedTask(58), &repository, 1, kFolder);
    reusableTask->m_reusable = 1;
    auto* plainTask = fill(new ScriptedTask(58), &repository, 2, kFolder);
    auto* workflow = fill(new ScriptedWorkflow(71, 0), &repository, 3, kFolder);
    auto* embedded = fill(new ScriptedWorkflow(70, 0), &repository, 4, kFolder);
    auto* loose = fill(new ScriptedWorkflow(70, 0), &repository, 5, kFolder);
    workflow->getEmbeddedWorklets().append(embedded);
    for (TRepTask* t : {static_cast<TRepTask*>(reusableTask), static_cast<TRepTask*>(plainTask)})
        EXPECT_EQ(0, cache->addTask(t));
    EXPECT_EQ(0, cache->addWorkflow(workflow));
    EXPECT_EQ(0, cache->addWorklet(embedded));
    EXPECT_EQ(0, cache->addWorklet(loose));
    reusableTask->setModified(1);

    RWTValOrderedVector<TRepositObject*> saved;
    TUpdateObjectContext context(saved);
    EXPECT_EQ(cache->synchronize(&context), 0);
    EXPECT_EQ(reusableTask->updates, 1);
    EXPECT_EQ(plainTask->updates, 0);
    EXPECT_EQ(workflow->updates, 1);
    EXPECT_EQ(embedded->updates, 0);
    EXPECT_EQ(loose->updates, 1);
    EXPECT_EQ(reusableTask->isLocked(), 1);
    EXPECT_EQ(workflow->isLocked(), 0);

    workflow->updateResult = -1;
    EXPECT_EQ(cache->synchronize(&context), -1);
    EXPECT_EQ(loose->updates, 1);  // stopped before the loose worklet
}

// ---- initialisation properties ----

TRepInitProp* prop(unsigned id, unsigned position, const QvUString& value, uint32_t flags = 0) {
    auto* p = new TRepInitProp;
    p->m_propId = id;
    p->m_index = position;
    p->m_value = value;
    p->m_propKind = static_cast<int32_t>(flags);
    return p;
}

TEST_F(FolderCacheTest, PropagationKeepsOwnValuesMarksRemovedAndAddsNewProperties) {
    auto cache = makeCache();
    // The transformation owns its properties.
    auto ownedProps = std::make_unique<TRepInitProps>();
    TRepInitProps& own = *ownedProps;
    // The instance owns its own.
    auto theirsOwned = std::make_unique<TRepInitProps>();
    TRepInitProps& theirs = *theirsOwned;
    EXPECT_EQ(1, own.insert(prop(1, 2, u"new1")));
    EXPECT_EQ(1, own.insert(prop(2, 1, u"new2")));
    EXPECT_EQ(1, own.insert(prop(3, 3, u"gone")));
    EXPECT_EQ(1, own.insert(prop(4, 4, u"added")));
    (*own.getProps())[2]->setDeleted(1);
    EXPECT_EQ(1, theirs.insert(prop(1, 1, u"old1")));
    EXPECT_EQ(1, theirs.insert(prop(2, 2, u"kept", TRepInitProp::KIND_OWN_VALUE)));
    EXPECT_EQ(1, theirs.insert(prop(3, 3, u"x")));
    theirs.findById(2)->setModified(1);
    TRepWidget widget;
    widget.m_objectType = 97;
    widget.setInitProps(ownedProps.release());
    TWidgetInstance instance;
    instance.setObjectType(97);
    instance.setInitProps(theirsOwned.release());

    EXPECT_EQ(cache->propagateInitProps(&widget, &instance, 1), 1);
    EXPECT_EQ(theirs.findById(1)->m_value, QvUString(u"new1"));
    EXPECT_EQ(theirs.findById(2)->m_value, QvUString(u"kept"));
    EXPECT_TRUE(theirs.findById(3)->isDeleted());
    TRepInitProp* added = theirs.findById(4);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->m_propKind, 1);
    EXPECT_EQ(added->m_value, QvUString(u"added"));
    // The list follows the transformation's positions: 2, 1, 3, 4.
    std::vector<unsigned> order;
    for (TRepInitProp* p : *theirs.getProps()) order.push_back(p->m_propId);
    EXPECT_EQ(order, (std::vector<unsigned>{2, 1, 3, 4}));

    // A modified property keeps its value unless overwriting is asked for.
    theirs.findById(1)->m_value = u"edited";
    theirs.findById(1)->setModified(1);
    theirs.findById(4)->m_value = u"stale";
    EXPECT_EQ(cache->propagateInitProps(&widget, &instance, 0), 1);
    EXPECT_EQ(theirs.findById(1)->m_value, QvUString(u"edited"));
    EXPECT_EQ(theirs.findById(4)->m_value, QvUString(u"added"));
}

TEST_F(FolderCacheTest, PropagationAfterAFetchVisitsEachInstanceOfAHeldTransformation) {
    auto cache = makeCache();
    auto ownedProps = std::make_unique<TRepInitProps>();
    TRepInitProps& own = *ownedProps;
    // The instances own theirs.
    auto* first = new TRepInitProps;
    auto* second = new TRepInitProps;
    auto* unrelated = new TRepInitProps;
    EXPECT_EQ(1, own.insert(prop(1, 1, u"v")));
    EXPECT_EQ(1, first->insert(prop(1, 1, u"a")));
    EXPECT_EQ(1, second->insert(prop(1, 1, u"b")));
    EXPECT_EQ(1, unrelated->insert(prop(1, 1, u"c")));
    auto* widget = fill(new TRepWidget, &repository, 20, kFolder);
    widget->m_objectType = 97;
    widget->setInitProps(ownedProps.release());
    EXPECT_EQ(0, cache->addWidget(widget));
    TRepWidget notHeld;
    notHeld.m_objectType = 97;
    TLoaderMapping mapping;
    for (auto [props, w] :
         {std::tuple{first, widget}, std::tuple{second, widget}, std::tuple{unrelated, &notHeld}}) {
        auto* instance = new TWidgetInstance;  // the mapping owns it
        instance->setWidget(w);
        instance->setInitProps(props);
        mapping.m_widgetInstances.append(instance);
    }
    first->findById(1)->setModified(1);
    cache->propagateInitPropsAfterFetch(&mapping, 0);
    // Status flags are cleared first, so the modified mark does not protect the value.
    EXPECT_EQ(first->findById(1)->m_value, QvUString(u"v"));
    EXPECT_EQ(second->findById(1)->m_value, QvUString(u"v"));
    EXPECT_EQ(unrelated->findById(1)->m_value, QvUString(u"c"));
}

// ---- destruction ----

TEST_F(FolderCacheTest, DestructionUnlocksLockedObjectsInOneCallAndDeletesEachOnce) {
    int deletions = 0;
    {
        auto cache = makeCache();
        EXPECT_EQ(0, cache->addTarget(target(1, kFolder, u"A", &deletions)));
        EXPECT_EQ(0, cache->addTarget(target(2, kFolder, u"B", &deletions)));
        TRepTarget* fresh = target(3, kFolder, u"C", &deletions);
        fresh->setNew(1);
        EXPECT_EQ(0, cache->addTarget(fresh));                                      // locked locally only
        EXPECT_EQ(0, cache->addTarget(target(4, kOtherFolder, u"D", &deletions)));  // foreign: not locked
        repository.clearCalls();
        repository.setResult("multiObjUnlock", -1);  // a failed unlock frees all the same
    }
    EXPECT_EQ(deletions, 4);
    ASSERT_EQ(repository.callCount("multiObjUnlock"), 1);
    for (const RefCall& call : repository.calls()) {
        if (call.name == "multiObjUnlock") {
            EXPECT_EQ(call.joinedArgs(), "list[2], 0");
        }
    }
}

// The one request hands every lock back: no object then unlocks itself with the host, whatever
// the request answered, write-locked or read-locked.
TEST_F(FolderCacheTest, DestructionAsksTheHostOnceForAllLocks) {
    for (int answer : {0, -1}) {
        SCOPED_TRACE(answer);
        {
            auto cache = makeCache();
            TRepTarget* written = target(1, kFolder, u"A");
            EXPECT_EQ(0, cache->addTarget(written));
            EXPECT_EQ(0, cache->addTarget(target(2, kFolder, u"B")));
            ASSERT_EQ(cache->writeLock(written), 1);
            repository.clearCalls();
            repository.setResult("multiObjUnlock", answer);
        }
        EXPECT_EQ(repository.callCount("multiObjUnlock"), 1);
        EXPECT_EQ(repository.callCount("unlock"), 0);
    }
}

TEST_F(FolderCacheTest, DestructionDeletesAnExpandedMappingOnceAndUnlinksIt) {
    int deletions = 0;
    {
        auto cache = makeCache();
        auto* mapping = fill(new Counted<TLoaderMapping>(&deletions), &repository, 40, kFolder);
        mapping->setExpandedMapping(fill(new Counted<TLoaderMapping>(&deletions), &repository, 40, kFolder));
        EXPECT_EQ(0, cache->addMapping(mapping));
    }
    EXPECT_EQ(deletions, 2);

    // Detaching alone deletes the expanded form and leaves the mapping without a link to it.
    TLoaderMapping mapping;
    mapping.setExpandedMapping(new Counted<TLoaderMapping>(&deletions));
    TFolderCacheManager::clearChildren(&mapping);
    EXPECT_EQ(deletions, 3);
    EXPECT_EQ(mapping.getExpandedMapping(0), nullptr);
}

TEST_F(FolderCacheTest, DetachingASessionKeepsWhatOthersOwnAndDropsItsComponents) {
    TSessionTask session;
    TLoaderMapping mapping;
    TSessionConfig config;
    ScriptedTask command(58);
    command.m_reusable = 1;
    session.setMapping(&mapping);
    session.setSessionConfig(&config);
    auto* component = new FoldCacheBoundComponent;
    component->m_componentType = TComponentInstance::kPreSessionCommand;
    component->m_objectType = 58;
    component->bound = &command;
    session.addComponent(component);
    session.getLoadedConnections().push_back(nullptr);
    TFolderCacheManager::clearChildren(&session);
    EXPECT_EQ(session.getMapping(), nullptr);
    EXPECT_EQ(session.getSessionConfig(), nullptr);
    EXPECT_TRUE(session.getComponents().empty());
    EXPECT_TRUE(session.getLoadedConnections().empty());
}

// A workflow's own scheduler and suspension e-mail task go with the workflow; reusable ones the
// cache holds go with the cache, as the host's fetch hands them over.
TEST_F(FolderCacheTest, DestructionFreesAWorkflowsOwnSchedulerAndEmailTaskOnce) {
    const struct {
        const char* what;
        bool ownScheduler, ownEmail;
    } cases[] = {
        {"own scheduler and e-mail task", true, true},
        {"own scheduler, the cache's e-mail task", true, false},
        {"the cache's scheduler, own e-mail task", false, true},
        {"the cache's scheduler and e-mail task", false, false},
    };
    unsigned id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        int schedulers = 0, emails = 0;
        {
            auto cache = makeCache();
            auto* workflow = fill(new ScriptedWorkflow(71), &repository, ++id, kFolder);
            auto* scheduler = fill(new Counted<TRepScheduler>(&schedulers), &repository, ++id, kFolder);
            auto* email = fill(new Counted<ScriptedTask>(&emails), &repository, ++id, kFolder);
            scheduler->m_reusable = c.ownScheduler ? 0 : 1;
            email->m_reusable = c.ownEmail ? 0 : 1;
            if (!c.ownScheduler) EXPECT_EQ(0, cache->addScheduler(scheduler));
            if (!c.ownEmail) EXPECT_EQ(0, cache->addTask(email));
            workflow->m_scheduler = scheduler;
            workflow->m_emailTask = email;
            EXPECT_EQ(0, cache->addWorkflow(workflow));
        }
        EXPECT_EQ(schedulers, 1);
        EXPECT_EQ(emails, 1);
        EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
    }
}

TEST_F(FolderCacheTest, AnOwnedRepositoryGoesWithTheCache) {
    auto* owned = new FolderTestRepository;
    { TFolderCacheManager cache(owned, kFolder, 1); }
    // The sanitizer run shows the repository freed once; a zero folder is reported.
    RefAssertScope asserts;
    TFolderCacheManager zero(&repository, 0, 0);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace

// ---- saving through the cache ----

namespace {

// A store-backed host with one empty folder, and a cache over it.
class FolderCacheSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(host.open("", 1, &registry), 0);
        TRepFolder folder;
        folder.setFolderId(kFolder);
        folder.setFolderName(u"Sales");
        ASSERT_EQ(host.insertFolder(&folder), 0);
        host.setProjId(kFolder);
        cache = std::make_unique<TFolderCacheManager>(&host, kFolder, 0);
        ASSERT_EQ(cache->connect(), 0);
    }
    // A new relational target, held by the cache; markedNew false leaves out the setNew(1).
    template <class Target = TRepTarget>
    Target* newTarget(const QvUString& name, bool markedNew = true) {
        auto* t = new Target;
        t->changeReposit(&host);
        t->m_subjectId = kFolder;  // a folder cache holds only its folder's objects
        t->setName(name);
        EXPECT_EQ(1, t->changeDbType(1));
        TTableField* field = nullptr;  // a column draws the target's id, as an editor's does
        EXPECT_EQ(t->iCreateFieldAt(u"C", u"NUMBER(p) UNSIGNED", 10, 0, -1, field), 0);
        if (markedNew) t->setNew(1);
        EXPECT_EQ(cache->addTarget(t), TFolderCacheManager::kAddHeld);
        return t;
    }
    int save() {
        zostrstream log;
        const int result = cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        EXPECT_EQ(result, 0) << log.str().toUtf8() << host.getError().toUtf8();
        return result;
    }

    NRTS registry;  // outlives the host that borrows it
    TRefRepository host{u"Saves"};
    std::unique_ptr<TFolderCacheManager> cache;
};

}  // namespace

namespace {

// A target that counts the times it is asked its kind, where every look at an object starts.
class AskedTarget : public TRepTarget {
  public:
    uint32_t getObjectType() const override {
        ++asked;
        return TRepTarget::getObjectType();
    }
    mutable int asked = 0;
};

}  // namespace

// A save looks at the objects that changed since the last save (a save changes the status of
// what it writes, so the next one looks at those once more), not at every held object.
TEST_F(FolderCacheSaveTest, ASaveLooksOnlyAtTheObjectsThatChanged) {
    std::vector<AskedTarget*> held;
    for (int i = 0; i < 20; ++i)
        held.push_back(newTarget<AskedTarget>(QvUString(("HELD_" + std::to_string(i)).c_str())));
    ASSERT_EQ(save(), 0);
    TRepTarget* fresh = newTarget(u"FRESH");
    ASSERT_EQ(save(), 0);
    EXPECT_FALSE(fresh->isNew());
    for (AskedTarget* t : held) {
        ASSERT_FALSE(t->isNew());
        t->asked = 0;
    }
    // One of them changed under a write lock is saved; the others are not looked at.
    AskedTarget* changed = held[7];
    ASSERT_EQ(cache->writeLock(changed), 1);
    changed->setModified(1);
    ASSERT_EQ(save(), 0);
    EXPECT_FALSE(changed->isModified());
    EXPECT_GT(changed->asked, 0);
    for (AskedTarget* t : held)
        if (t != changed) EXPECT_EQ(t->asked, 0) << t->getName().toUtf8();
    // Nothing needs a save now, and nothing is left to look at.
    EXPECT_EQ(cache->isModified(), 0);
    EXPECT_EQ(cache->changedEntries(), 0u);
}

// Objects saved one at a time are found under the ids the saves gave them, none is left
// unsettled, and a renamed object is found under its new name after the save that wrote it.
TEST_F(FolderCacheSaveTest, EachSavedObjectIsFoundUnderItsNewIdAndName) {
    std::vector<TRepTarget*> saved;
    for (int i = 0; i < 5; ++i) {
        TRepTarget* t = newTarget(QvUString(("TGT_" + std::to_string(i)).c_str()));
        ASSERT_EQ(save(), 0);
        ASSERT_NE(t->getObjectId(), 0u);
        EXPECT_EQ(cache->unsettledEntries(), 0u);
        saved.push_back(t);
    }
    for (TRepTarget* t : saved) {
        EXPECT_EQ(cache->getTarget(t->getObjectId(), 0, 0, 1, 0, 0), t);
        EXPECT_EQ(cache->getTargetId(t->getName(), 1), t->getObjectId());
    }
    // Renamed and changed under a write lock: the save writes it and re-keys it.
    TRepTarget* renamed = saved[2];
    ASSERT_EQ(cache->writeLock(renamed), 1);
    renamed->setName(u"RENAMED");
    renamed->setModified(1);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(cache->getTargetId(u"RENAMED", 1), renamed->getObjectId());
    EXPECT_EQ(cache->getTargetId(u"TGT_2", 1), 0u);
}

namespace {

// The id of the stored target of that name in the folder, asked of the store; 0 when none.
unsigned storedTargetId(TRefRepository& host, const QvUString& name) {
    TAutoSetResetSubjectId folder(&host, kFolder);
    unsigned id = 0, version = 0, spare = 0;
    QvUString spareText;
    host.findTargetId(name, id, version, spare, spareText, 0, 0, 1);
    return id;
}

}  // namespace

// The save takes the names the import takes and refuses, with the import's own message, the ones
// it refuses: a target's name may have 79 characters, not 80 and not 300.
TEST_F(FolderCacheSaveTest, ATargetNameTheImportRefusesIsRefusedByTheSaveWithTheSameMessage) {
    for (size_t length : {size_t{79}, size_t{80}, size_t{300}}) {
        SCOPED_TRACE(length);
        cache = std::make_unique<TFolderCacheManager>(&host, kFolder, 0);
        ASSERT_EQ(cache->connect(), 0);
        const QvUString name(std::string(length, 'T').c_str());
        TRepTarget* t = newTarget(name);
        // What the import's check of a target's name answers.
        const int importTakes = t->canChangeTableName(name, 0, cache.get());
        const QvUString importSays = t->getError();
        EXPECT_EQ(importTakes, length <= 79 ? 1 : 0);
        zostrstream log;
        const int result = cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE);
        const std::string written = log.str().toUtf8();
        if (importTakes == 1) {
            EXPECT_EQ(result, 0) << written;
            EXPECT_NE(storedTargetId(host, name), 0u);
            continue;
        }
        EXPECT_NE(result, 0) << written;
        ASSERT_FALSE(importSays.isEmpty());
        EXPECT_NE(written.find(importSays.toUtf8()), std::string::npos) << written;
        EXPECT_NE(host.getError().toUtf8().find(importSays.toUtf8()), std::string::npos)
            << host.getError().toUtf8();
        EXPECT_NE(host.getError().toUtf8().find(name.toUtf8().substr(0, 79)), std::string::npos);
        EXPECT_TRUE(t->isNew());
        EXPECT_EQ(storedTargetId(host, name), 0u);
    }
}

// A target made without setNew(1) looks fetched (it has an id, a version and no status), yet it
// was never stored: the save fails naming it and writes nothing, until it is marked new. A stored
// target whose new column draws an id is saved as before.
TEST_F(FolderCacheSaveTest, ATargetNeverMarkedNewFailsTheSaveNamingItUntilItIsMarkedNew) {
    TRepTarget* t = newTarget(u"UNMARKED", false);
    ASSERT_NE(t->getObjectId(), 0u);
    ASSERT_FALSE(t->isNew());
    zostrstream log;
    EXPECT_EQ(cache->saveModifiedData(&log, TSaveCacheData::SAVE_NON_INTERACTIVE), -1);
    const std::string named =
        QvUString::format(u"Not saved: target %u \"UNMARKED\": ", t->getObjectId()).toUtf8();
    const std::string written = log.str().toUtf8();
    EXPECT_NE(written.find(named), std::string::npos) << written;
    EXPECT_NE(written.find("setNew(1)"), std::string::npos) << written;
    EXPECT_EQ(host.getError().toUtf8().rfind(named, 0), 0u) << host.getError().toUtf8();
    EXPECT_EQ(storedTargetId(host, u"UNMARKED"), 0u);
    EXPECT_EQ(cache->isModified(), 1);

    t->setNew(1);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(storedTargetId(host, u"UNMARKED"), t->getObjectId());
    EXPECT_EQ(cache->isModified(), 0);

    ASSERT_EQ(cache->writeLock(t), 1);
    TTableField* field = nullptr;
    ASSERT_EQ(t->iCreateFieldAt(u"D", u"NUMBER(p) UNSIGNED", 10, 0, -1, field), 0);
    t->setModified(1);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(storedTargetId(host, u"UNMARKED"), t->getObjectId());
}
