// The incremental caches: the entry hash and equality, and the overlay folder cache that answers
// from its own objects, then from a primary folder cache, then from the repository, and frees only
// what it fetched.

#include "reposit/cache/incrcach.h"

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/reposit/cache/repcachetestkit.h"

namespace {

// An object with the values the table reads.
class EntryObject : public TRepositObject {
  public:
    // The latest argument is what getIsVisible reports. In these tests a key with version 0 asks
    // for the current version, and an entry meets it when this flag is 1, whatever its own version
    // number is.
    EntryObject(uint32_t type, uint32_t id, uint32_t version, int latest, uint32_t refTime = 0)
        : m_type(type), m_id(id), m_version(version), m_latest(latest), m_refTime(refTime) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getVersionNumber(int) const override { return m_version; }
    uint32_t getIsVisible(int) const override { return m_latest; }
    uint32_t getParentRefTime() const override { return m_refTime; }
    uint32_t m_type, m_id, m_version;
    int m_latest;
    uint32_t m_refTime;
};

// ---- entries ----

TEST(CachableObjectHash, MatchesTheIntegerMixOfKindAndIdOnATableOfValues) {
    // Expected values computed apart from this code from the mix's definition.
    const std::pair<uint32_t, uint32_t> mixes[] = {
        {0x0, 0x4636b9c9}, {0x1, 0x62baf5a0}, {0xFFFFFFFF, 0xdc8b039a}, {0x12345678, 0x09237efd}};
    for (auto [in, out] : mixes) EXPECT_EQ(TCachableObject::mix(in), out) << std::hex << in;

    struct Row {
        unsigned type, id;
        uint32_t hash;
    };
    // Types 5 and 23 with id 7 must share one hash: a key of kind 23 has to reach the bucket where
    // an object of type 5 was stored, or the lookup would fail before equality is asked. In the
    // last row 0x2000001 has bit 25 set, so keeping the low 25 bits leaves 1 and the row hashes as
    // type 1 with id 1.
    const Row rows[] = {
        {2, 1, 0x7edbc5c1},         {5, 7, 0x9683f935},   // a transformation hashes as kind 23
        {23, 7, 0x9683f935},        {68, 7, 0x34a3d515},  // a session hashes as kind 82
        {71, 123456, 0x61b63d7b},   {21, 0x1FFFFFF, 0xd73e842f},
        {1, 0x2000001, 0x51af78b5},  // only the low 25 bits of the id count
    };
    for (const Row& r : rows)
        EXPECT_EQ(TCachableObject::hashOf(TCachableObjectKey(r.id, 9, r.type, 0, 0)), r.hash)
            << r.type << "/" << r.id;
}

TEST(CachableObjectEquality, AStoredEntryIsAskedWithTheKeyAsArgument) {
    EntryObject latest(CACHE_TARGET, 10, 5, 1);
    TCachedObject entry(&latest, 0);
    const TCachableObjectKey current(10, 99, CACHE_TARGET, 0, 0);
    // The entry meets the key asking for the current version; the key does not meet the entry.
    EXPECT_EQ(entry == current, 1);
    // Equality is not symmetric, so the side on which the stored entry stands decides the result.
    // The entry holds version 5 and is the latest, which satisfies the key's version 0. A table
    // that compared the other way round would miss this entry, which is what the lookup below
    // guards.
    EXPECT_EQ(current == entry, 0);

    TCachableObjectSet table(20);
    table.insert(new TCachedObject(&latest, 0));
    ASSERT_NE(table.find(current), nullptr);
    EXPECT_EQ(table.find(current)->getObject(), &latest);
}

TEST(CachableObjectEquality, KindsVersionsAndReferenceTimes) {
    EntryObject session(68, 4, 2, 0);
    EntryObject widget(5, 4, 2, 0);
    EntryObject mapping(CACHE_MAPPING, 4, 2, 1, 700);
    EntryObject oldTarget(CACHE_TARGET, 4, 5, 0);
    struct Case {
        TRepositObject* object;
        TCachableObjectKey key;
        int equal;
        const char* what;
    };
    // Each key reads id, a second value that is 1 in every row, type, version and reference time.
    // For example, oldTarget is held in version 5 and is not the latest: version 0 and version 3
    // both miss it, while version 5 matches even with time 123. The mapping has the same version 2
    // in its first two rows, and there the time alone, 700 against 800, decides.
    const Case cases[] = {
        {&session, {4, 1, 82, 2, 0}, 1, "type 82 meets a session"},
        {&session, {4, 1, 23, 2, 0}, 0, "type 23 does not meet a session"},
        {&widget, {4, 1, 23, 2, 0}, 1, "type 23 meets any transformation"},
        {&widget, {5, 1, 23, 2, 0}, 0, "another id"},
        {&mapping, {4, 1, 21, 2, 700}, 1, "composite, same version and time"},
        {&mapping, {4, 1, 21, 2, 800}, 0, "composite, another time"},
        {&mapping, {4, 1, 21, 0, 0}, 1, "composite, current version of the latest"},
        {&oldTarget, {4, 1, 2, 0, 0}, 0, "current version, entry not the latest"},
        {&oldTarget, {4, 1, 2, 3, 0}, 0, "version 3 of an entry held in version 5"},
        {&oldTarget, {4, 1, 2, 5, 123}, 1, "plain kinds ignore the time"},
    };
    // Each case is checked twice, by direct comparison and by lookup, because a lookup also needs
    // the hashes to agree. An equal pair that hashed apart would pass the first check and fail the
    // second. The fresh table keeps entries of earlier rows from answering.
    for (const Case& c : cases) {
        TCachableObjectSet table(20);
        table.insert(new TCachedObject(c.object, 0));
        EXPECT_EQ(TCachedObject(c.object, 0) == c.key, c.equal) << c.what;
        EXPECT_EQ(table.find(c.key) != nullptr, c.equal == 1) << c.what;
    }
}

TEST(CachableObjectSet, GrowsAndStillFindsEveryEntry) {
    // The objects are declared before the table, so they outlive it. Holding them by unique_ptr
    // keeps their addresses fixed when the vector reallocates, which matters because the entries
    // point at them.
    std::vector<std::unique_ptr<EntryObject>> objects;
    TCachableObjectSet table(20);
    for (unsigned id = 1; id <= 500; ++id) {
        objects.push_back(std::make_unique<EntryObject>(CACHE_TARGET, id, 1, 1));
        table.insert(new TCachedObject(objects.back().get(), 0));
    }
    EXPECT_GT(table.buckets(), 20u);
    // Growth changes the bucket count, so an entry left in its old bucket would become
    // unreachable. Looking up all 500 ids again after the last insertion catches that.
    for (unsigned id = 1; id <= 500; ++id) {
        const TCachableObject* found = table.find(TCachableObjectKey(id, 0, CACHE_TARGET, 1, 0));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->getObjectId(), id);
    }
}

// ---- the overlay ----

class OpenOverlay : public TIMVFolderCache {
  public:
    using TIMVFolderCache::connect;
    using TIMVFolderCache::TIMVFolderCache;
};

class OverlayTest : public ::testing::Test {
  protected:
    OverlayTest() { repository.setRepositoryId(3); }
    // Builds a target in version 1 that is the latest unless told otherwise, so by default it can
    // answer a request for the current version, written as version 0 in the look-ups below.
    TRepTarget* target(unsigned id, int* deletions, unsigned folder = kFolder, int latest = 1) {
        return fill(new VersionedTarget(1, latest, deletions), &repository, id, folder);
    }

    RepCacheTestRepository repository;
    // Before the primary cache: the targets it still holds count themselves out when it closes,
    // after the test's body has returned.
    int primaryDeletions = 0;
    int fetchedDeletions = 0;
    TFolderCacheManager primary{&repository, kFolder, 0};
};

TEST_F(OverlayTest, AnswersFromItsOwnObjectsThenThePrimaryCacheThenTheRepository) {
    TRepTarget* borrowed = target(10, &primaryDeletions);
    ASSERT_EQ(primary.addTarget(borrowed), TFolderCacheManager::kAddHeld);
    // The factory makes a new object on every fetch. A repeated fetch would therefore show up
    // twice, in the fetch count and as a different pointer.
    repository.script().targets = [&](unsigned id) { return target(id, &fetchedDeletions); };
    {
        // The inner block ends the overlay's life before the primary cache and the deletion
        // counters are checked.
        TIMVFolderCache overlay(&primary);
        EXPECT_EQ(overlay.getTarget(10, 0, 0, 0, 1, 0), borrowed);
        EXPECT_EQ(repository.script().targetFetches, 0);

        TRepTarget* fetched = overlay.getTarget(11, 0, 0, 0, 1, 0);
        ASSERT_NE(fetched, nullptr);
        EXPECT_EQ(repository.script().targetFetches, 1);
        EXPECT_EQ(overlay.getTarget(11, 0, 0, 0, 1, 0), fetched);
        // The fourth argument of getTarget keeps the look-up inside the cache and the fifth allows
        // adding. With 0 and 1 the first request for id 11 went to the repository; the second was
        // met from the overlay, so the count stays at 1.
        EXPECT_EQ(repository.script().targetFetches, 1);
        // The primary cache was not filled by the overlay's fetch.
        EXPECT_EQ(primary.getTarget(11, 0, 0, 1, 0, 0), nullptr);

        RWTValOrderedVector<TCachableObject*> entries;
        // Both objects have an entry in the overlay, but only the fetched one may be freed with
        // it. The borrowed mark on the entry carries that difference.
        overlay.getObjectsInCache(entries);
        ASSERT_EQ(entries.entries(), 2u);
        for (const TCachableObject* entry : entries)
            EXPECT_EQ(entry->wasBorrowed(), entry->getObject() == borrowed ? 1 : 0);
    }
    // Releasing the overlay freed what it fetched and left the primary cache as it was.
    EXPECT_EQ(fetchedDeletions, 1);
    EXPECT_EQ(primaryDeletions, 0);
    EXPECT_EQ(primary.getTarget(10, 0, 0, 1, 0, 0), borrowed);
    RWTValOrderedVector<TRepositObject*> held;
    primary.getAllObjects(held, 0);
    EXPECT_EQ(held.entries(), 1u);
}

// A primary cache that answers a target it holds for another folder (as through a shortcut).
class ForeignAnsweringCache : public TFolderCacheManager {
  public:
    using TFolderCacheManager::TFolderCacheManager;
    // The foreign object is returned on its id alone, before the base class is asked, and the
    // version and flags are ignored. Other ids take the normal path.
    TRepTarget* getTarget(unsigned id, unsigned v, unsigned x, int c, int a, int s) override {
        if (foreign != nullptr && id == foreign->getObjectId()) return foreign;
        return TFolderCacheManager::getTarget(id, v, x, c, a, s);
    }
    TRepTarget* foreign = nullptr;
};

TEST_F(OverlayTest, ABorrowedObjectOfAnotherFolderStaysThePrimaryCaches) {
    // The counter is declared before the cache, so it still exists if the target is deleted while
    // the cache is being destroyed.
    int deletions = 0;
    ForeignAnsweringCache foreignPrimary(&repository, kFolder, 0);
    foreignPrimary.foreign = target(20, &deletions, kOtherFolder);
    EXPECT_EQ(0, foreignPrimary.addTarget(foreignPrimary.foreign));
    {
        TIMVFolderCache overlay(&foreignPrimary);
        EXPECT_EQ(overlay.getTarget(20, 0, 0, 1, 0, 0), foreignPrimary.foreign);
        EXPECT_EQ(overlay.getShortcutList().entries(), 0u);
    }
    // This is read while foreignPrimary is still alive, so it counts only deletions made up to the
    // end of the overlay. Belonging to folder 8 must not make the overlay treat the object as its
    // own.
    EXPECT_EQ(deletions, 0);
}

TEST_F(OverlayTest, AFetchedTargetOfAnotherFolderIsListedApartAndFreedWithTheOverlay) {
    int deletions = 0;
    repository.script().targets = [&](unsigned id) { return target(id, &deletions, kOtherFolder); };
    {
        TIMVFolderCache overlay(&repository, kFolder, nullptr, nullptr, 0);
        TRepTarget* fetched = overlay.getTarget(30, 0, 0, 0, 1, 0);
        ASSERT_NE(fetched, nullptr);
        ASSERT_EQ(overlay.getShortcutList().entries(), 1u);
        EXPECT_EQ(overlay.getShortcutList()[0], fetched);
        RWTValOrderedVector<TRepositObject*> all;
        overlay.getAllObjects(all, 0);
        // A target of folder 8 is kept in the shortcut list and left out of the objects of folder
        // 7. The overlay must free that list as well, as the count after the block shows.
        EXPECT_EQ(all.entries(), 0u);
    }
    EXPECT_EQ(deletions, 1);
}

TEST_F(OverlayTest, AFetchedCopyOfAHeldVersionIsDeletedAndTheHeldObjectReturned) {
    int heldDeletions = 0, copyDeletions = 0;
    TIMVFolderCache overlay(&repository, kFolder, nullptr, nullptr, 0);
    // The held target has version 1 with the latest flag 0. A request for version 0 does not match
    // it, so the repository is asked and returns another version 1. That version is already held,
    // so the copy is deleted and callers keep seeing one object per version.
    TRepTarget* held = target(40, &heldDeletions, kFolder, 0);
    EXPECT_EQ(overlay.addTarget(held), 0);
    // Not the latest, so a request for the current version goes to the repository.
    repository.script().targets = [&](unsigned id) { return target(id, &copyDeletions); };
    EXPECT_EQ(overlay.getTarget(40, 0, 0, 0, 1, 0), held);
    EXPECT_EQ(repository.script().targetFetches, 1);
    EXPECT_EQ(copyDeletions, 1);
    EXPECT_EQ(heldDeletions, 0);
}

TEST_F(OverlayTest, ASourceFromTheRepositoryBringsItsDefinitionWhichAloneIsDeleted) {
    int sourceDeletions = 0;
    // The script names definition 50 as the one that holds source 51. Asking for the source thus
    // fetches the whole definition, which owns it.
    repository.script().dbdOfSource = 50;
    repository.script().dbds = [&](unsigned id) {
        return makeDbd(&repository, id, 51, kFolder, u"ORA", u"SRC", &sourceDeletions);
    };
    {
        TIMVFolderCache overlay(&repository, kFolder, nullptr, nullptr, 0);
        TRepSource* source = overlay.getSource(51, 0, 0, 0, 1, 0);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(overlay.getDbd(50, 0, 0, 1, 0, 0), source->getDBD());
        RWTValOrderedVector<TRepositObject*> all;
        overlay.getAllObjects(all, CACHE_ALL_SOURCES);
        EXPECT_EQ(all.entries(), 1u);
    }
    // The count must be exactly 1. The definition deletes its source, so an overlay that also
    // deleted the source itself would free it twice.
    EXPECT_EQ(sourceDeletions, 1);
}

TEST_F(OverlayTest, AFailedFolderReadKeepsNothingSoTheNextConnectReadsAgain) {
    OpenOverlay overlay(&repository, kFolder, nullptr, nullptr, 0);
    repository.script().folderFailures = 1;
    EXPECT_EQ(overlay.connect(), -1);
    EXPECT_EQ(overlay.connect(), 0);
    EXPECT_EQ(overlay.connect(), 0);
    // Three connects cost two reads: the first fails and leaves nothing behind, the second reads
    // the folder, and the third reuses that result.
    EXPECT_EQ(repository.script().folderFetches, 2);
    EXPECT_EQ(repository.getProjId(), kFolder);
}

TEST_F(OverlayTest, ALookUpThatMayNeitherStayInCacheNorAddIsReportedAndStillKept) {
    // The scope must exist before the look-up, since it counts the report that the contradictory
    // flags 0 and 0 raise. The fetch still goes ahead, and the next, cache-only look-up finds the
    // object.
    RefAssertScope asserts;
    int deletions = 0;
    repository.script().targets = [&](unsigned id) { return target(id, &deletions); };
    {
        TIMVFolderCache overlay(&repository, kFolder, nullptr, nullptr, 0);
        TRepTarget* fetched = overlay.getTarget(60, 0, 0, 0, 0, 0);
        EXPECT_EQ(asserts.count(), 1u);
        EXPECT_EQ(overlay.getTarget(60, 0, 0, 1, 0, 0), fetched);
        // The repository does not keep pointing at the overlay once it is gone.
        EXPECT_EQ(repository.getCacheManager(), &overlay);
    }
    EXPECT_EQ(repository.getCacheManager(), nullptr);
    EXPECT_EQ(deletions, 1);
}

TEST_F(OverlayTest, EveryAddOperationReturnsZero) {
    TIMVFolderCache overlay(&repository, kFolder, nullptr, nullptr, 0);
    EXPECT_EQ(overlay.addTarget(target(70, nullptr)), 0);
    EXPECT_EQ(overlay.addWidget(fill(new TRepWidget, &repository, 71, kFolder)), 0);
    EXPECT_EQ(overlay.addMapping(fill(new TLoaderMapping, &repository, 72, kFolder)), 0);
    EXPECT_EQ(overlay.addTask(fill(new ScriptedTask, &repository, 73, kFolder)), 0);
    RWTValOrderedVector<TRepositObject*> all;
    // A filter of 0 returns objects of all four kinds added above, unlike CACHE_ALL_SOURCES in the
    // source test, which narrows the list.
    overlay.getAllObjects(all, 0);
    EXPECT_EQ(all.entries(), 4u);
}

TEST_F(OverlayTest, TheIncrementalManagerPutsAnOverlayOverThePrimaryOfItsFolder) {
    TRepTarget* borrowed = target(80, &primaryDeletions);
    EXPECT_EQ(0, primary.addTarget(borrowed));
    RWTValOrderedVector<TCacheManager*> primaries;
    primaries.append(&primary);
    {
        TIncrRepCacheManager manager(&repository, 0, &primaries);
        // The manager picks the primary by folder. Folder 7 matches the one in the list, so target
        // 80 is answered from it; folder 8 has no match and gets an overlay with a null primary.
        auto* overlay = dynamic_cast<TIMVFolderCache*>(manager.getFolderCache(kFolder, 1, nullptr));
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->getPrimaryCacheManager(), &primary);
        EXPECT_EQ(overlay->getTarget(80, 0, 0, 0, 1, 0), borrowed);
        auto* bare = dynamic_cast<TIMVFolderCache*>(manager.getFolderCache(kOtherFolder, 1, nullptr));
        ASSERT_NE(bare, nullptr);
        EXPECT_EQ(bare->getPrimaryCacheManager(), nullptr);
    }
    // The overlay only borrowed it: the primary still holds it.
    EXPECT_EQ(primaryDeletions, 0);
    EXPECT_EQ(primary.getTarget(80, 0, 0, 1, 0, 0), borrowed);
}

}  // namespace
