// The results-view cache: borrowing and private folder caches, being told when a borrowed cache
// goes, the check-out merge, and resolution across a repository's domain through overlays.

#include "reposit/cache/rvcache.h"

#include <gtest/gtest.h>

#include "reposit/cache/incrcach.h"
#include "reposit/object/trepuser.h"
#include "tests/host/refassert.h"
#include "tests/reposit/cache/repcachetestkit.h"

namespace {

// The defaults describe what the fixture builds: folder kFolder, version 1 and repository id 3. So
// entryFor(10) refers to the object made by target(10), and a test changes one argument to get an
// entry that no longer matches.
TRepFatVersionProps entryFor(unsigned id, unsigned folder = kFolder, unsigned version = 1,
                             unsigned repositoryId = 3, unsigned type = CACHE_TARGET, unsigned subtype = 0) {
    TRepFatVersionProps entry;
    entry.setObjectId(id);
    entry.setObjectType(type);
    entry.setSubtype(subtype);
    entry.setSubjectId(folder);
    entry.setVersionNumber(version);
    entry.setRepositoryId(repositoryId);
    return entry;
}

class ResultsViewTest : public ::testing::Test {
  protected:
    ResultsViewTest() {
        // Must equal the default repository id in entryFor, or entries would not be resolved to
        // this repository.
        repository.setRepositoryId(3);
        repository.setRepName(u"Rep");
        repository.setUser(new TRepUser);
    }
    VersionedTarget* target(unsigned id, int* deletions = nullptr, unsigned folder = kFolder) {
        // The target has version 1, as in entryFor, and counts as visible.
        return fill(new VersionedTarget(1, 1, deletions), &repository, id, folder);
    }

    RepCacheTestRepository repository;
};

TEST_F(ResultsViewTest, ACacheBorrowedTwiceIsHeldOnceAndItsDestructionDropsItFromEveryView) {
    // Held by a raw pointer because the test destroys the cache while both views are still alive.
    auto* cache = new TFolderCacheManager(&repository, kFolder, 0);
    TResultsViewCache first, second;
    first.addCacheManager(&repository, cache);
    first.addCacheManager(&repository, cache);
    second.addCacheManager(&repository, cache);
    ASSERT_EQ(first.getCaches().entries(), 1u);
    ASSERT_EQ(second.getCaches().entries(), 1u);
    // The destructor of the cache informs every view that borrowed it. Without that, both views
    // would keep a pointer to a deleted cache.
    delete cache;
    EXPECT_EQ(first.getCaches().entries(), 0u);
    EXPECT_EQ(second.getCaches().entries(), 0u);
    RWTValOrderedVector<TCacheManager*> borrowed;
    first.getCacheManagers(borrowed);
    EXPECT_EQ(borrowed.entries(), 0u);
}

TEST_F(ResultsViewTest, AnEntryInMemoryUsesTheBorrowedCacheAndAnyOtherGetsAFreshPrivateOne) {
    TFolderCacheManager client(&repository, kFolder, 0);
    VersionedTarget* held = target(10);
    EXPECT_EQ(0, client.addTarget(held));
    {
        // The inner block ends the view before the client cache, the opposite order to the test
        // above.
        TResultsViewCache view;
        view.addCacheManager(&repository, &client);
        const TRepFatVersionProps inMemory = entryFor(10);
        // Object 10 is held by the client, so the borrowed cache itself is used and edits made
        // there are seen.
        EXPECT_EQ(view.getCacheManager(&repository, &inMemory), &client);

        const TRepFatVersionProps absent = entryFor(11);
        TCacheManager* privateCache = view.getCacheManager(&repository, &absent);
        ASSERT_NE(privateCache, nullptr);
        EXPECT_NE(privateCache, &client);
        EXPECT_EQ(privateCache->getSubjectId(), kFolder);
        // A private cache is not reused: a second request for the same entry makes another one.
        // Hence the 3 caches below, the borrowed one at index 0 and two private ones after it.
        EXPECT_NE(view.getCacheManager(&repository, &absent), privateCache);
        ASSERT_EQ(view.getCaches().entries(), 3u);
        EXPECT_EQ(view.getCaches()[1]->isOwned(), 1);

        // Only borrowed caches count as open folders.
        std::unique_ptr<RWTValOrderedVector<unsigned>> open(view.getOpenFolderList());
        EXPECT_EQ(open->entries(), 1u);
    }
    // The view unregistered: the client's cache goes later without telling a view that is gone.
    EXPECT_EQ(client.getTarget(10, 0, 0, 1, 0, 0), held);
}

TEST_F(ResultsViewTest, CommentsAndStatusEditedInTheViewReachTheObjectInMemory) {
    TFolderCacheManager client(&repository, kFolder, 0);
    VersionedTarget* held = target(10);
    EXPECT_EQ(0, client.addTarget(held));
    TResultsViewCache view;
    view.addCacheManager(&repository, &client);
    TRepFatVersionProps entry = entryFor(10);
    entry.setComments(u"reviewed");
    entry.setVersionStatus(2);
    // The entry only identifies the object and carries the new values; the call copies them into
    // the object that the client cache holds. The checks below read its m_props directly.
    EXPECT_EQ(view.updateVersionComments(&repository, &entry), 0);
    EXPECT_EQ(view.updateObjectStatus(&repository, &entry), 0);
    EXPECT_EQ(held->m_props.getComments(), QvUString(u"reviewed"));
    EXPECT_EQ(held->m_props.getVersionStatus(), 2u);
    // The caller owns the returned properties.
    std::unique_ptr<TRepFatVersionProps> current(view.getCurrentFatVersionProps(&repository, &entry));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getComments(), QvUString(u"reviewed"));

    const TRepFatVersionProps elsewhere = entryFor(10, kOtherFolder);
    // No borrowed cache covers the other folder, so there is no object to update and the answer is
    // -1.
    EXPECT_EQ(view.updateVersionComments(&repository, &elsewhere), -1);
    // Folder and id match, but the held object has version 1 and the entry says 4. A status must
    // not land on another version of the same object.
    const TRepFatVersionProps otherVersion = entryFor(10, kFolder, 4);
    EXPECT_EQ(view.updateObjectStatus(&repository, &otherVersion), -1);
}

TEST_F(ResultsViewTest, ANewCacheFromAnOldOneBorrowsTheSameClientCachesOnly) {
    auto* client = new TFolderCacheManager(&repository, kFolder, 0);
    TResultsViewCache old;
    old.addCacheManager(&repository, client);
    const TRepFatVersionProps absent = entryFor(11);
    // Called for its side effect: object 11 is not in the client cache, so a private cache is
    // added to the view.
    old.getCacheManager(&repository, &absent);
    ASSERT_EQ(old.getCaches().entries(), 2u);
    std::unique_ptr<TResultsViewCache> copy(TResultsViewCache::getNewCacheUsingThis(&old));
    // Of the two caches in the old view only the borrowed one is taken over. A private cache is
    // owned by its view, and sharing it would leave two owners.
    ASSERT_EQ(copy->getCaches().entries(), 1u);
    EXPECT_EQ(copy->getCaches()[0]->getCacheManager(), client);
    EXPECT_EQ(copy->getCaches()[0]->isOwned(), 0);
    EXPECT_EQ(TResultsViewCache::getNewCacheUsingThis(nullptr), nullptr);
    // The copy registered itself with the client cache as well, so it loses its single entry,
    // while the old view keeps its private cache.
    delete client;
    EXPECT_EQ(copy->getCaches().entries(), 0u);
    EXPECT_EQ(old.getCaches().entries(), 1u);
}

TEST_F(ResultsViewTest, TwoBorrowedCachesOfOneFolderListItTwice) {
    // The view tells caches apart by object and not by folder, so both are kept and the folder id
    // is listed once for each.
    TFolderCacheManager a(&repository, kFolder, 0), b(&repository, kFolder, 0);
    TResultsViewCache view;
    view.addCacheManager(&repository, &a);
    view.addCacheManager(&repository, &b);
    std::unique_ptr<RWTValOrderedVector<unsigned>> open(view.getOpenFolderList());
    ASSERT_EQ(open->entries(), 2u);
    EXPECT_EQ((*open)[0], kFolder);
    EXPECT_EQ((*open)[1], kFolder);
    RWTPtrOrderedVector<TRepFatVersionProps> untouched;
    untouched.append(new TRepFatVersionProps);
    RWTPtrOrderedVector<TRepFatVersionProps>* out = &untouched;
    // Nothing is modified, so the call answers 0 and leaves the caller's list as it was, including
    // the entry already in it.
    EXPECT_EQ(view.getModifiedObjects(&repository, kFolder, &out), 0);
    EXPECT_EQ(untouched.entries(), 1u);
    untouched.clearAndDestroy();
}

// ---- the check-out merge ----

struct Merged {
    std::vector<std::pair<unsigned, unsigned>> out;  // (object id, check-out status)
    std::vector<unsigned> persistentLeft, localLeft;
};

// Merges a fixed pair of lists, objects 1 and 2 from the repository and 2 and 3 from the client,
// so that one object matches and each side has one of its own. It returns the merged list and what
// stayed behind in each input list.
Merged merge(int includeLocal, int includeUnmatched) {
    RepCacheTestRepository repository;
    auto make = [](unsigned id) { return new TRepFatVersionProps(entryFor(id)); };
    RWTPtrOrderedVector<TRepFatVersionProps> persistent, local, result;
    persistent.append(make(1));  // A
    persistent.append(make(2));  // B
    local.append(make(2));       // B
    local.append(make(3));       // C
    RWTPtrOrderedVector<TRepFatVersionProps>* out = &result;
    TResultsViewCache view;
    Merged m;
    EXPECT_EQ(view.mergeLCOsAndPCOs(&repository, includeLocal, includeUnmatched, &local, &persistent, &out),
              0);
    for (const TRepFatVersionProps* p : result) m.out.emplace_back(p->getObjectId(), p->getCOStatus());
    for (const TRepFatVersionProps* p : persistent) m.persistentLeft.push_back(p->getObjectId());
    for (const TRepFatVersionProps* p : local) m.localLeft.push_back(p->getObjectId());
    // An entry that moves to the result leaves its input list, so clearing all three lists frees
    // each entry once. The ids were copied out beforehand.
    result.clearAndDestroy();
    persistent.clearAndDestroy();
    local.clearAndDestroy();
    return m;
}

TEST(ResultsViewMerge, BothFlagsGiveTheMatchThenTheRepositorysThenTheLocalEntries) {
    const Merged m = merge(1, 1);
    // The status tells where an object was found: 3 for object 2, which is in both lists, 2 for
    // object 1 from the repository, and 1 for object 3 from the client. The order is part of the
    // expectation.
    EXPECT_EQ(m.out, (std::vector<std::pair<unsigned, unsigned>>{{2, 3}, {1, 2}, {3, 1}}));
    EXPECT_TRUE(m.persistentLeft.empty());
    EXPECT_TRUE(m.localLeft.empty());
}

TEST(ResultsViewMerge, NeitherFlagGivesOnlyTheMatchAndLeavesTheRestInTheirLists) {
    const Merged m = merge(0, 0);
    // Entries left out by the flags are not dropped: objects 1 and 3 stay in their lists and
    // remain the caller's to free.
    EXPECT_EQ(m.out, (std::vector<std::pair<unsigned, unsigned>>{{2, 3}}));
    EXPECT_EQ(m.persistentLeft, std::vector<unsigned>{1});
    EXPECT_EQ(m.localLeft, std::vector<unsigned>{3});
}

TEST(ResultsViewMerge, MissingListsFail) {
    RepCacheTestRepository rep;
    RWTPtrOrderedVector<TRepFatVersionProps> list;
    RWTPtrOrderedVector<TRepFatVersionProps>* out = &list;
    TResultsViewCache view;
    // A missing input list, a missing repository and a missing output list each give -1 and no
    // partial result.
    EXPECT_EQ(view.mergeLCOsAndPCOs(&rep, 1, 1, nullptr, &list, &out), -1);
    EXPECT_EQ(view.mergeLCOsAndPCOs(nullptr, 1, 1, &list, &list, &out), -1);
    EXPECT_EQ(view.listAllCheckedoutObjects(&rep, 0, nullptr), -1);
}

// ---- across a domain ----

TEST_F(ResultsViewTest, OneManagerServesARepositoryAndItsOverlayBorrowsBeforeItFetches) {
    // Two counters keep apart the deletion of the client's object and that of the object the
    // overlay fetched itself.
    int clientDeletions = 0, fetchedDeletions = 0;
    TFolderCacheManager client(&repository, kFolder, 0);
    VersionedTarget* held = target(10, &clientDeletions);
    EXPECT_EQ(0, client.addTarget(held));
    repository.script().targets = [&](unsigned id) { return target(id, &fetchedDeletions); };
    TResultsViewCache view;
    view.addCacheManager(&repository, &client);
    {
        TRVIncrCacheUtil util(&repository, &view);
        const TRepFatVersionProps inClient = entryFor(10);
        const TRepFatVersionProps notLoaded = entryFor(12);
        TRepositCacheManager* manager = util.getRepositCacheManager(&inClient);
        ASSERT_NE(manager, nullptr);
        // Both entries name repository 3, so they share one manager, whether or not the object is
        // loaded.
        EXPECT_EQ(util.getRepositCacheManager(&notLoaded), manager);
        EXPECT_EQ(util.getRepositObject(&inClient), held);
        TRepositObject* fetched = util.getRepositObject(&notLoaded);
        ASSERT_NE(fetched, nullptr);
        // The first request fetched object 12 and kept it; this one returns the same pointer. The
        // fetch count of 1 also shows that object 10 came from the client cache without a fetch.
        EXPECT_EQ(util.getRepositObject(&notLoaded), fetched);
        EXPECT_EQ(repository.script().targetFetches, 1);
        const TRepFatVersionProps foreignRepository = entryFor(10, kFolder, 1, 99);
        // Id 99 belongs to no repository in the domain, so there is no manager for it.
        EXPECT_EQ(util.getRepositCacheManager(&foreignRepository), nullptr);
    }
    // The end of the block destroyed the overlay and with it the object it fetched, but not the
    // borrowed one, which the client still holds.
    EXPECT_EQ(fetchedDeletions, 1);
    EXPECT_EQ(clientDeletions, 0);
    EXPECT_EQ(client.getTarget(10, 0, 0, 1, 0, 0), held);
}

TEST(ResultsViewHelper, ARepositoryIdIsFoundInTheDomain) {
    RepCacheTestRepository local, global;
    local.setRepositoryId(1);
    global.setRepositoryId(2);
    // The domain is a small tree: local repository 1 points to global repository 2, whose child
    // list holds repository 5.
    auto* children = new RWTPtrOrderedVector<TRepositoryBase>;
    RepCacheTestRepository child;
    child.setRepositoryId(5);
    children->append(&child);
    global.setChildRepositories(children);
    local.setGlobalRepository(&global);

    EXPECT_EQ(TResultsViewCacheHelper::getRepositForId(&local, 1), &local);
    EXPECT_EQ(TResultsViewCacheHelper::getRepositForId(&local, 2), &global);
    // From the local repository the search goes up to the global one and down to its children; id
    // 6 is found nowhere and gives null.
    EXPECT_EQ(TResultsViewCacheHelper::getRepositForId(&local, 5), &child);
    EXPECT_EQ(TResultsViewCacheHelper::getRepositForId(&local, 6), nullptr);
    EXPECT_EQ(TResultsViewCacheHelper::getRepositForId(&global, 5), &child);

    // The links are undone before the list is deleted, so that no repository is left pointing to
    // it. Deleting the list does not delete its elements, which is required here because child
    // lives on the stack.
    local.setGlobalRepository(nullptr);
    global.setChildRepositories(nullptr);
    delete children;
}

}  // namespace
