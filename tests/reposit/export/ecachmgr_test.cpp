// The export caches: keys, look-up order, what is entered where, the manager's holdings and the
// release side (deferred deletion, detaching composites, deleting each object once).

#include "reposit/export/ecachmgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/requestmsgs.h"
#include "tests/host/refassert.h"
#include "tests/reposit/cache/foldcachetestkit.h"

namespace {

// The top bit is set. SecondGlobalInstanceGoesToTheHiddenContainerOnce expects objects with this
// id to show up in gdrEntries() rather than in a folder cache's table.
constexpr unsigned kEcmGdrId = 0x80000005u;

// Answers the fetches the export caches make from factories, counts them and records which cache
// manager and folder the repository worked for during each fetch.
class EcmRepository : public TRefRepository {
  public:
    // ObjectOfAnotherRepositoryIsHiddenAndDeletedOnce sets up a second repository with id 42, so
    // the two must stay different for its object to count as foreign.
    EcmRepository() { setRepositoryId(41); }
    // A factory left unset makes its fetch answer -1 with a null object, the same as a factory
    // that returns null. A test therefore sets just the kinds it expects to be fetched.
    std::function<TRepTarget*(unsigned id)> targets;
    std::function<TRepTable*(unsigned id)> widgets;
    std::function<TRepositObject*(unsigned id)> tasks;
    std::function<TLoaderMapping*(unsigned id)> mappings;
    std::function<TRepConnection*(unsigned id)> connections;
    std::function<TRepDBD*(unsigned id)> dbds;
    // The callback fills the replies and chooses the status itself, so a test can return failure
    // with replies already appended, or success with a failed reply among them.
    std::function<int(RWTPtrOrderedVector<RMultiFetchReq>&, RWTPtrOrderedVector<RMultiFetchReply>&)> multi;
    // Maps a source id to the id of the definition that holds it. A source without an entry yields
    // 0.
    std::map<unsigned, unsigned> sourceDbd;
    // Counts attempts, not successes: seen() runs before the factory is asked. getSourceDBDId does
    // not call seen(), so it leaves the count alone.
    int fetches = 0;
    void* cacheAtFetch = nullptr;
    unsigned projectAtFetch = 0;

    // Only the id reaches the factory. The requested version is dropped, so the factory decides
    // which version comes back and a test must make it fit the probe.
    int fetchTarget(unsigned id, unsigned, unsigned, TRepTarget*& out, eQVShortCutMode, unsigned) override {
        seen();
        out = targets ? targets(id) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    int fetchWidget(unsigned id, unsigned, unsigned, TRepTable*& out, eQVShortCutMode, int,
                    unsigned) override {
        seen();
        out = widgets ? widgets(id) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    // The id is the second argument here, not the first as in the other single-object fetches.
    int fetchTask(unsigned, unsigned id, unsigned, unsigned, TRepositObject*& out, eQVShortCutMode) override {
        seen();
        out = tasks ? tasks(id) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    int fetchMapping(unsigned id, unsigned, unsigned, TLoaderMapping*& out, eQVShortCutMode, TRepWidget*, int,
                     unsigned) override {
        seen();
        out = mappings ? mappings(id) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    int fetchConnection(unsigned id, TRepConnection*& out) override {
        seen();
        out = connections ? connections(id) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    int fetchDBD(unsigned id, unsigned, unsigned, TRepDBD*& out, eQVShortCutMode, unsigned) override {
        seen();
        out = dbds ? dbds(id) : nullptr;
        return out != nullptr ? 0 : -1;
    }
    unsigned getSourceDBDId(unsigned sourceId) override {
        auto it = sourceDbd.find(sourceId);
        return it == sourceDbd.end() ? 0 : it->second;
    }
    int multiObjFetchOnly(RWTPtrOrderedVector<RMultiFetchReq>& requests,
                          RWTPtrOrderedVector<RMultiFetchReply>& replies, TLoaderMapping*) override {
        seen();
        return multi ? multi(requests, replies) : -1;
    }

  private:
    // The cache manager and project are read while the fetch is running, because the caller puts
    // the old values back afterwards and a later look would miss them.
    void seen() {
        ++fetches;
        cacheAtFetch = getCacheManager();
        projectAtFetch = getProjId();
    }
};

// The client's folder cache: hands out the objects it is given (not owned), by id.
class EcmClientFolder : public TCacheManager {
  public:
    EcmClientFolder(TRepositoryBase* repository, unsigned folder)
        : m_repository(repository), m_folder(folder) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folder; }
    // An id that belongs to another kind of object gives null through the cast. find() stops at
    // its first match, so a target listed behind a task of the same id would not be reached.
    TRepTarget* getTarget(unsigned id, unsigned version, unsigned, int, int, int) override {
        return dynamic_cast<TRepTarget*>(find(id, version));
    }
    TRepTask* getTask(unsigned id, unsigned version, unsigned, int, int, int, int) override {
        return dynamic_cast<TRepTask*>(find(id, version));
    }
    // Version 0 accepts whichever version comes first in the list; any other version must be
    // equal. With version 2 held, probes for 0 and 2 find it and a probe for 3 gets null.
    TRepositObject* find(unsigned id, unsigned version) const {
        for (TRepositObject* object : objects)
            if (object->getObjectId() == id && (version == 0 || object->getVersionNumber(1) == version))
                return object;
        return nullptr;
    }
    // Filled directly by the tests, which keep the objects in unique_ptrs. An export cache that
    // deleted one of them would cause a double deletion.
    std::vector<TRepositObject*> objects;

  private:
    TRepositoryBase* m_repository;
    unsigned m_folder;
};

// The client's repository cache manager over a few client folder caches (owned).
class EcmClientManager : public TRepositCacheManager {
  public:
    explicit EcmClientManager(TRepositoryBase* repository) : m_repository(repository) {}
    // Destroys the folder caches only; the objects listed in them belong to the tests.
    ~EcmClientManager() override { m_list.clearAndDestroy(); }
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Answers null for a folder that was not added and never creates one, so an export cache for
    // such a folder ends up without a client cache.
    TCacheManager* getFolderCache(unsigned folder, int, TRepositoryBase*) override {
        for (TCacheManager* cache : m_list)
            if (cache->getSubjectId() == folder) return cache;
        return nullptr;
    }
    const RWTPtrOrderedVector<TCacheManager>* getFolderCaches() override { return &m_list; }
    EcmClientFolder* add(unsigned folder) {
        auto* cache = new EcmClientFolder(m_repository, folder);
        m_list.append(cache);
        return cache;
    }

  private:
    TRepositoryBase* m_repository;
    RWTPtrOrderedVector<TCacheManager> m_list;
};

// A target of folder kFolder with an id, a version and a last-saved time.
Counted<TRepTarget>* ecmTarget(TRepositoryBase* repository, unsigned id, unsigned version = 1,
                               int* deletions = nullptr, unsigned saved = 0, unsigned folder = kFolder) {
    auto* target = fill(new Counted<TRepTarget>(deletions), repository, id, folder, u"T");
    target->setVersionNumber(version, 1);
    target->setUTCLastSavedTime(saved, 1);
    return target;
}

// The type is written straight into the member, so a test can pick any transformation type, such
// as 5 or 11, and then look it up under another.
Counted<TRepWidget>* ecmWidget(TRepositoryBase* repository, unsigned id, int type, int* deletions = nullptr) {
    auto* widget = fill(new Counted<TRepWidget>(deletions), repository, id, kFolder, u"W");
    widget->m_objectType = type;
    widget->setVersionNumber(1, 1);
    return widget;
}

// A mapping whose expanded copy is a plain counted mapping of the same identity.
class EcmExpandingMapping : public TLoaderMapping {
  public:
    // The two counters keep the plain mapping and its copy apart: deletions counts this object,
    // copyDeletions is handed on to the copy as its own counter. Either may be null.
    EcmExpandingMapping(TRepositoryBase* repository, unsigned id, int* deletions, int* copyDeletions)
        : TLoaderMapping(u"M", id), m_deletions(deletions), m_copyDeletions(copyDeletions) {
        changeReposit(repository);
        setSubjectId(kFolder);
        setVersionNumber(1, 1);
    }
    ~EcmExpandingMapping() override {
        if (m_deletions != nullptr) ++*m_deletions;
    }
    // The base is asked with 0 first, so an existing copy is returned and not built again. A copy
    // is made only when build is non-zero and none is linked yet.
    TLoaderMapping* getExpandedMapping(int build) override {
        TLoaderMapping* copy = TLoaderMapping::getExpandedMapping(0);
        if (copy == nullptr && build) {
            // The copy counts into m_copyDeletions and gets no counter for a further copy. It
            // takes repository and id from the plain mapping, so both answer to the same key.
            copy = new EcmExpandingMapping(getRepository(), getMappingId(), m_copyDeletions, nullptr);
            copy->setExpanded(1);
            setExpandedMapping(copy);
        }
        return copy;
    }
    int* m_deletions;
    int* m_copyDeletions;
};

// A session whose completion fails or succeeds as told, counting its deletion.
class EcmSession : public TSessionTask {
  public:
    // result is what deepFetch will return: 0 for a session that completes, -1 for one that fails.
    // deletions must not be null, since the destructor writes to it unchecked.
    EcmSession(TRepositoryBase* repository, unsigned id, int result, int* deletions)
        : m_result(result), m_deletions(deletions) {
        changeReposit(repository);
        m_taskId = id;
        m_subjectId = kFolder;
        setVersionNumber(1, 1);
    }
    ~EcmSession() override { ++*m_deletions; }
    // The repository is not involved, so completing a session raises deepFetches but not
    // EcmRepository::fetches.
    int deepFetch(unsigned) override {
        ++deepFetches;
        return m_result;
    }
    int deepFetches = 0;
    int m_result;
    int* m_deletions;
};

// An export graph whose records all hang below one object of folder kFolder.
class EcmGraph {
  public:
    // The root has no parent and must be in place before add() runs, because add() hangs its
    // records below it. A constructor cannot use the ASSERT macros, which return from the
    // function, hence EXPECT.
    EcmGraph() { EXPECT_EQ(m_graph.addObject(new TExportDep(kFolder, 71, 999, 1), nullptr), 0); }
    TExportNode* add(unsigned folder, unsigned type, unsigned id, unsigned version) {
        // A local record with the same four values as the root serves to name the parent; the root
        // itself is not kept at hand.
        TExportDep anchor(kFolder, 71, 999, 1);
        auto* record = new TExportDep(folder, type, id, version);
        EXPECT_EQ(m_graph.addObject(record, &anchor), 0);
        // Gives null if the graph has no export node for the record, so a caller should check
        // before using the node.
        return dynamic_cast<TExportNode*>(m_graph.findNode(record));
    }
    TDepGraph* graph() { return &m_graph; }

  private:
    TDepGraph m_graph;
};

// The mix as stated, coded apart from the library: 64-bit arithmetic cut to 32 bits at each step.
uint32_t ecmIndependentMix(uint64_t k) {
    const uint64_t m = 0xFFFFFFFFull;
    // The right shifts below only match 32-bit arithmetic if no bit above 31 is set, so the value
    // is cut on entry and again after each addition.
    k &= m;
    // The complement is masked before it is added, because in 64 bits it also sets the upper half.
    // For k = 0 this step gives 0xFFFFFFFF, and the next one turns that into 0xFFC00000.
    k = (k + ((~(k << 15)) & m)) & m;
    k = k ^ (k >> 10);
    k = (k + ((k << 3) & m)) & m;
    k = k ^ (k >> 6);
    k = (k + ((~(k << 11)) & m)) & m;
    k = k ^ (k >> 16);
    return static_cast<uint32_t>(k);
}

}  // namespace

// ---- keys ----

TEST(ExportCacheKeyTest, TypesFoldIntoTheirCategories) {
    // Each pair is a type and the category expected for it. Types that are their own category are
    // listed too, so that a fold which moves them is noticed.
    const std::pair<unsigned, unsigned> cases[] = {
        {3, 23},  {5, 23},  {17, 23}, {23, 23}, {26, 23}, {45, 23}, {97, 23}, {44, 44}, {58, 82}, {67, 82},
        {91, 82}, {68, 82}, {82, 82}, {73, 83}, {77, 83}, {24, 2},  {25, 1},  {1, 1},   {2, 2},   {21, 21},
        {22, 22}, {41, 41}, {69, 69}, {70, 70}, {71, 71}, {72, 72}, {78, 78}, {83, 83},
    };
    for (const auto& [type, folded] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(THashObject::foldType(type), folded);
        // The constructor folds the type as well, so a key never carries the raw one. That is why
        // a probe of type 24 can equal an entry stored as type 2.
        EXPECT_EQ(THashObject(kFolder, type, 9, 1).getObjectType(), folded);
    }
}

TEST(ExportCacheKeyTest, ProbeOfVersionZeroMatchesAnyVersionAStoredZeroDoesNot) {
    struct Case {
        unsigned storedFolder, storedVersion, probeFolder, probeVersion, probeType;
        int match;
    } cases[] = {
        {7, 3, 7, 3, 2, 1}, {7, 3, 7, 0, 2, 1},  {7, 0, 7, 3, 2, 0}, {7, 3, 7, 4, 2, 0},
        {7, 3, 8, 3, 2, 0}, {7, 3, 7, 3, 24, 1}, {7, 3, 7, 3, 1, 0},
    };
    // The stored key is the left operand and the probe the right, and the comparison is not
    // symmetric: stored 3 against probe 0 matches, stored 0 against probe 3 does not. The last two
    // cases vary the type: 24 folds to 2 and matches, 1 does not.
    for (const Case& c : cases) {
        THashObject stored(c.storedFolder, 2, 50, c.storedVersion);
        THashObject probe(c.probeFolder, c.probeType, 50, c.probeVersion);
        EXPECT_EQ(stored == probe, c.match) << c.storedVersion << " " << c.probeVersion << " " << c.probeType;
    }
    // Keys that differ in folder only share a bucket and are told apart by the equality.
    EXPECT_EQ(THashObject::tableHash(THashObject(7, 2, 50, 1)),
              THashObject::tableHash(THashObject(8, 2, 50, 1)));
}

TEST(ExportCacheKeyTest, BucketsFollowTheStatedMix) {
    THashObjectTable table(65, &THashObject::tableHash);
    THashObjectTable gdr(23, &THashObject::gdrHash);
    // The ids are chosen around the masks: 0x01FFFFFF fills all 25 bits kept by the table key,
    // while 0x82000001 loses its upper bits and counts as 1.
    const unsigned keys[][3] = {
        {7, 2, 1}, {7, 23, 77}, {9, 82, 0x01FFFFFF}, {3, 21, 0x82000001u}, {31, 44, 123456}};
    for (const auto& k : keys) {
        THashObject key(k[0], k[1], k[2], 1);
        // The folded type sits above the low 25 bits of the id, and the folder has no part in it.
        // Type 2 with id 1 gives 0x04000001 before mixing.
        const uint64_t tableKey = (uint64_t{key.getObjectType()} << 25) + (k[2] & 0x01FFFFFFu);
        EXPECT_EQ(table.bucketOf(key), ecmIndependentMix(tableKey) % 65) << k[2];
        // This key does include the folder: its low 5 bits from bit 27, 7 bits of type from bit
        // 20, then 20 bits of id. Folder 7, type 2, id 1 gives 0x38200001.
        const uint64_t gdrKey = ((uint64_t{k[0]} & 31) << 27) +
                                ((uint64_t{key.getObjectType()} & 127) << 20) + (k[2] & 0x000FFFFFu);
        EXPECT_EQ(gdr.bucketOf(key), ecmIndependentMix(gdrKey) % 23) << k[2];
    }
}

// Look-ups and removals answer the first equal entry in insertion order, however full the bucket;
// a walk still sees each bucket in insertion order.
TEST(ExportCacheKeyTest, TheTableAnswersTheFirstEqualEntryAndKeepsBucketOrder) {
    THashObjectTable table(1, &THashObject::tableHash);  // one bucket holds everything
    // Remembers the pointers by position: index 49 is id 50 of the first run, and 200, 201 and 202
    // are the three later entries with id 50. The vector does not own them.
    std::vector<THashObject*> inserted;
    auto insert = [&](unsigned folder, unsigned id, unsigned version) {
        inserted.push_back(new THashObject(folder, 2, id, version));
        table.insert(inserted.back());
    };
    for (unsigned id = 1; id <= 200; ++id) insert(7, id, 1);
    insert(7, 50, 2);
    insert(8, 50, 2);  // another folder, the same id
    insert(7, 50, 1);  // a second entry equal to the first
    EXPECT_EQ(table.entries(), 203u);
    // Version 0 fits the entries at 49, 200 and 202, and the earliest one wins. The entry at 201
    // is out because its folder is 8.
    EXPECT_EQ(table.find(THashObject(7, 2, 50, 0)), inserted[49]);
    EXPECT_EQ(table.find(THashObject(7, 2, 50, 2)), inserted[200]);
    EXPECT_EQ(table.find(THashObject(8, 2, 50, 0)), inserted[201]);
    EXPECT_EQ(table.find(THashObject(7, 2, 50, 3)), nullptr);
    EXPECT_EQ(table.find(THashObject(7, 1, 50, 1)), nullptr);  // another kind

    // remove() gives the entry back to the caller, who has to delete it; hence the unique_ptr.
    std::unique_ptr<THashObject> removed(table.remove(THashObject(7, 2, 50, 1)));
    EXPECT_EQ(removed.get(), inserted[49]);
    // With the first equal entry gone, its twin at 202 becomes visible. The version 0 probe below
    // stops earlier, at 200, which holds version 2.
    EXPECT_EQ(table.find(THashObject(7, 2, 50, 1)), inserted[202]);
    EXPECT_EQ(table.find(THashObject(7, 2, 50, 0)), inserted[200]);
    // No entry has folder 9, so null comes back and the count stays at 202.
    EXPECT_EQ(table.remove(THashObject(9, 2, 50, 0)), nullptr);
    EXPECT_EQ(table.entries(), 202u);

    // Most of the bucket emptied: what is left is still found, walked in order and removed.
    for (unsigned id = 1; id <= 150; ++id) {
        // The first entry of id 50 is already out. A version 0 removal would now take the one at
        // 200, which the checks below still need.
        if (id == 50) continue;
        std::unique_ptr<THashObject> gone(table.remove(THashObject(7, 2, id, 0)));
        EXPECT_EQ(gone.get(), inserted[id - 1]) << id;
    }
    // 202 entries less the 149 removed in the loop: ids 151 to 200 and the three added after them.
    EXPECT_EQ(table.entries(), 53u);
    EXPECT_EQ(table.find(THashObject(7, 2, 151, 1)), inserted[150]);
    EXPECT_EQ(table.find(THashObject(7, 2, 100, 0)), nullptr);
    EXPECT_EQ(table.find(THashObject(7, 2, 50, 0)), inserted[200]);
    std::vector<THashObject*> walked;
    table.forEach([&](THashObject* entry) { walked.push_back(entry); });
    // What is left is exactly the tail of the insertion list from index 150 on, so comparing
    // pointers checks both content and order.
    std::vector<THashObject*> expected(inserted.begin() + 150, inserted.end());
    EXPECT_EQ(walked, expected);
    removed.reset(table.remove(THashObject(7, 2, 50, 1)));
    EXPECT_EQ(removed.get(), inserted[202]);
    expected.pop_back();
    // takeAll() empties the table and passes ownership of the entries to the caller, which is why
    // the test deletes them itself at the end.
    std::vector<THashObject*> taken = table.takeAll();
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(table.entries(), 0u);
    EXPECT_EQ(table.find(THashObject(7, 2, 1, 0)), nullptr);
    for (THashObject* entry : taken) delete entry;
}

// Zero is a folder, type and id like any other: entries keyed by zeros are found, told apart by
// version and removed, also while the table grows past its first sizing.
TEST(ExportCacheKeyTest, AKeyOfZerosIsStoredLikeAnyOther) {
    // Forty-one entries go into a table created with 4 as its third argument, so it has to grow
    // while the zero key is already inside.
    THashObjectTable table(65, &THashObject::tableHash, 4);
    std::vector<THashObject*> inserted;
    for (unsigned id = 0; id < 40; ++id) {
        inserted.push_back(new THashObject(0, 0, id, 1));
        table.insert(inserted.back());
    }
    // Differs from the first entry in version only, so a version 0 probe fits both and insertion
    // order decides between them.
    inserted.push_back(new THashObject(0, 0, 0, 2));
    table.insert(inserted.back());
    const THashObject zero(0, 0, 0, 0);
    EXPECT_EQ(table.find(zero), inserted[0]);
    EXPECT_EQ(table.find(THashObject(0, 0, 0, 2)), inserted[40]);
    EXPECT_EQ(table.find(THashObject(0, 0, 39, 1)), inserted[39]);
    // The same probe is used twice: the first removal takes version 1 at index 0, the second takes
    // version 2 at index 40, and 39 of the 41 entries remain.
    std::unique_ptr<THashObject> first(table.remove(zero));
    EXPECT_EQ(first.get(), inserted[0]);
    std::unique_ptr<THashObject> second(table.remove(zero));
    EXPECT_EQ(second.get(), inserted[40]);
    EXPECT_EQ(table.find(zero), nullptr);
    EXPECT_EQ(table.entries(), 39u);
}

TEST(ExportCacheKeyTest, BucketCountFollowsTheFolderSize) {
    // Both sides of each step are covered: 255 and 256, 1023 and 1024, 4095 and 4096. Moving a
    // limit by one breaks a case.
    const std::pair<unsigned, unsigned> cases[] = {{0, 65},     {255, 65},   {256, 129},   {1023, 129},
                                                   {1024, 257}, {4095, 257}, {4096, 1025}, {100000, 1025}};
    for (const auto& [n, buckets] : cases) EXPECT_EQ(TExportCache::getHashSize(n), buckets) << n;
}

// ---- look-ups ----

class ExportCacheLookupTest : public ::testing::Test {
  protected:
    // The manager is built last, from the repository, the graph and the client manager, and the
    // member order below makes it the first of these to be destroyed.
    ExportCacheLookupTest()
        : m_client(&m_repository),
          m_owned(std::make_unique<TExpCacheManager>(&m_repository, m_graph.graph(), &m_client)),
          m_manager(*m_owned) {}
    // Ends the fixture's manager, which deletes what its caches hold, so that a test can count it.
    void closeManager() { m_owned.reset(); }
    // Declared before the manager: the objects it deletes count into them as it goes.
    int m_deletions = 0;
    int m_sessionDeletions = 0;
    // Repository, graph and client manager must stay declared before m_owned. The manager is given
    // pointers to them, and they have to outlive it.
    EcmRepository m_repository;
    EcmGraph m_graph;
    EcmClientManager m_client;
    std::unique_ptr<TExpCacheManager> m_owned;
    // An alias for *m_owned. After closeManager() it refers to a destroyed object, as do the
    // folder caches taken from it, so a test may then look only at its counters.
    TExpCacheManager& m_manager;
};

TEST_F(ExportCacheLookupTest, LaterSavedOfClientObjectAndOtherFolderShortcutWinsShortcutOnATie) {
    struct Case {
        unsigned ownSaved, shortcutSaved;
        bool shortcutWins;
    } cases[] = {{20, 10, false}, {10, 20, true}, {15, 15, true}};
    // Each case gets its own client manager and export manager, so nothing found in one round can
    // answer the next.
    for (const Case& c : cases) {
        EcmClientManager client(&m_repository);
        EcmClientFolder* own = client.add(kFolder);
        EcmClientFolder* other = client.add(kOtherFolder);
        std::unique_ptr<TRepTarget> mine(ecmTarget(&m_repository, 50, 1, nullptr, c.ownSaved));
        // Same id, version and folder as the first target. What sets it apart is the shortcut
        // record and its place in the other folder's client cache.
        std::unique_ptr<TRepTarget> viaShortcut(ecmTarget(&m_repository, 50, 1, nullptr, c.shortcutSaved));
        auto* record = new TRepShortCut;
        record->m_shortcutType = 24;
        record->m_subjectId = kOtherFolder;
        record->m_versionNumber = 1;
        viaShortcut->setShortcutObject(record);
        own->objects.push_back(mine.get());
        other->objects.push_back(viaShortcut.get());
        // Declared after the client and both targets, so it is destroyed before them. The targets
        // are then deleted by their unique_ptrs, which means the manager must leave them alone.
        TExpCacheManager manager(&m_repository, m_graph.graph(), &client);
        TRepositObject* found = manager.getObject(kFolder, 50, 2, 1, 0, 1, 1, 1, 0);
        EXPECT_EQ(found, c.shortcutWins ? static_cast<TRepositObject*>(viaShortcut.get()) : mine.get())
            << c.ownSaved << " " << c.shortcutSaved;
    }
}

TEST_F(ExportCacheLookupTest, ProbeWithVersionIgnoresClientObjectOfAnotherVersion) {
    EcmClientFolder* own = m_client.add(kFolder);
    std::unique_ptr<TRepTarget> clients(ecmTarget(&m_repository, 50, 2));
    own->objects.push_back(clients.get());
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    ASSERT_EQ(cache->getClientCache(), own);
    // Hands out version 3, the one version the client does not hold, so only the third look-up can
    // be answered from here.
    m_repository.targets = [this](unsigned id) { return ecmTarget(&m_repository, id, 3); };
    // Version 2 equals the client's object and version 0 accepts it; neither look-up reaches the
    // repository. The fifth argument is 1 where a test wants an answer without a fetch and 0 where
    // a fetch may happen.
    EXPECT_EQ(cache->getObject(50, 2, 2, 0, 1, 1, 1, 0), clients.get());
    EXPECT_EQ(cache->getObject(50, 2, 0, 0, 1, 1, 1, 0), clients.get());
    // Version 3 does not fit the client's version 2, so the cache goes on to the repository and
    // returns the object made there.
    TRepositObject* fetched = cache->getObject(50, 2, 3, 0, 0, 1, 1, 0);
    ASSERT_NE(fetched, nullptr);
    EXPECT_NE(fetched, clients.get());
    EXPECT_EQ(fetched->getVersionNumber(1), 3u);
    EXPECT_EQ(m_repository.fetches, 1);
}

TEST_F(ExportCacheLookupTest, TransformationFoundWhateverTypeAndSessionThroughTask) {
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    m_repository.widgets = [this](unsigned id) { return ecmWidget(&m_repository, id, 5); };
    m_repository.tasks = [this](unsigned id) {
        return new EcmSession(&m_repository, id, 0, &m_sessionDeletions);
    };
    m_graph.add(kFolder, 68, 60, 1);
    TRepositObject* widget = cache->getObject(30, 5, 1, 0, 0, 1, 1, 0);
    ASSERT_NE(widget, nullptr);
    // The widget was fetched as type 5. Each of these types must lead to the same object without
    // another fetch.
    for (unsigned type : {3u, 11u, 23u, 26u, 97u})
        EXPECT_EQ(cache->getObject(30, type, 1, 0, 1, 1, 1, 0), widget) << type;
    // The last argument of 2 asks for a completed session: deepFetch has to have run once by the
    // time the object is returned.
    TRepositObject* session = cache->getObject(60, 68, 1, 0, 0, 1, 1, 2);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(static_cast<EcmSession*>(session)->deepFetches, 1);
    // The task look-up shares the entry made above, so the total stays at two fetches, one for the
    // widget and one for the session.
    EXPECT_EQ(cache->getTask(60, 1, 0, 1, 0, 0, 1), session);
    EXPECT_EQ(m_repository.fetches, 2);
    EXPECT_EQ(m_sessionDeletions, 0);
    // The session is deleted with the manager and not earlier, so the counter can only be checked
    // after closing it.
    closeManager();
    EXPECT_EQ(m_sessionDeletions, 1);
}

TEST_F(ExportCacheLookupTest, GroupFetchRefusesOtherKindsAndFailsWithTheRepository) {
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    RWTPtrOrderedVector<TDependency> records;
    // A task record among target records makes the whole group fail before anything is requested;
    // the zero fetch count below shows that.
    records.append(new TExportDep(kFolder, 68, 60, 1));
    records.append(new TExportDep(kFolder, 2, 50, 1));
    EXPECT_EQ(cache->getObjects(&records), nullptr);
    EXPECT_EQ(m_repository.fetches, 0);
    // The vector does not delete what it gives up, so the task record is deleted by hand. With id
    // 51 added, two target records remain.
    delete records.removeFirst();
    records.append(new TExportDep(kFolder, 2, 51, 1));
    m_repository.multi = [this](RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                RWTPtrOrderedVector<RMultiFetchReply>& replies) {
        EXPECT_EQ(requests.entries(), 2u);
        // A reply is appended even though the call fails. The status must outweigh it: the group
        // gives null and the table stays empty.
        auto* reply = new RMultiFetchReply;
        reply->object = ecmTarget(&m_repository, 50);
        replies.append(reply);
        return -1;
    };
    EXPECT_EQ(cache->getObjects(&records), nullptr);
    EXPECT_EQ(cache->tableEntries(), 0u);
    // A reply that failed is handed back, so that the batch can report it.
    m_repository.multi = [this](RWTPtrOrderedVector<RMultiFetchReq>& requests,
                                RWTPtrOrderedVector<RMultiFetchReply>& replies) {
        // The requests keep the order of the records, so the first is for id 50 and the good reply
        // answers it.
        EXPECT_EQ(requests[0]->subjectId, kFolder);
        EXPECT_EQ(requests[0]->shortcutMode, 1u);
        auto* good = new RMultiFetchReply;
        good->object = ecmTarget(&m_repository, requests[0]->objectId, 1, &m_deletions);
        replies.append(good);
        // Carries a failure status and no object. It is the second reply, and the second record is
        // the one expected in failed.
        auto* bad = new RMultiFetchReply;
        bad->status = -1;
        replies.append(bad);
        return 0;
    };
    // Receives pointers to the caller's own records, not copies. They are matched to the replies
    // by position, so failed[0] is records[1].
    RWTValOrderedVector<TDependency*> failed;
    // The returned vector belongs to the caller, while the objects in it belong to the cache: the
    // deletion count is 0 here and 1 once the manager is closed.
    std::unique_ptr<RWTValOrderedVector<TRepositObject*>> got(cache->getObjects(&records, &failed));
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->entries(), 1u);
    EXPECT_EQ((*got)[0]->getObjectId(), 50u);
    ASSERT_EQ(failed.entries(), 1u);
    EXPECT_EQ(failed[0], records[1]);
    EXPECT_EQ(cache->tableEntries(), 1u);
    EXPECT_EQ(m_deletions, 0);
    // Comes after the checks on failed, whose element points to one of these records.
    records.clearAndDestroy();
    closeManager();
    EXPECT_EQ(m_deletions, 1);
}

// ---- holdings ----

TEST_F(ExportCacheLookupTest, ExpandedCopyIsHeldApartFoundByMappingIdAndUnlinked) {
    // These counters are locals, so the test uses its own manager in an inner block. The fixture's
    // manager would outlive them.
    int plainDeletions = 0, copyDeletions = 0;
    EcmExpandingMapping* plain = nullptr;
    m_repository.mappings = [&](unsigned id) {
        return plain = new EcmExpandingMapping(&m_repository, id, &plainDeletions, &copyDeletions);
    };
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        // The last argument of 1 asks for the expanded copy. One repository fetch supplies the
        // plain mapping and the copy is built from it.
        auto* copy = dynamic_cast<TLoaderMapping*>(cache->getObject(70, 21, 1, 0, 0, 1, 1, 1));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_TRUE(copy->isExpanded());
        EXPECT_NE(copy, plain);
        EXPECT_EQ(cache->expandedMappingCount(), 1u);
        EXPECT_EQ(cache->findExpandedMapping(70), copy);
        // The qualified call skips the override, and 0 keeps it from building, so it shows just
        // the link. Both directions must be cut, since cache and mapping would otherwise each lay
        // claim to the copy.
        EXPECT_EQ(plain->TLoaderMapping::getExpandedMapping(0), nullptr);
        EXPECT_EQ(copy->getUnexpandedMapping(), nullptr);
        // The last argument alone decides which of the two is returned: 1 gives the copy, 0 the
        // plain mapping. Both are held, so the fetch count stays at 1.
        EXPECT_EQ(cache->getObject(70, 21, 1, 0, 1, 1, 1, 1), copy);
        EXPECT_EQ(cache->getObject(70, 21, 1, 0, 1, 1, 1, 0), plain);
        EXPECT_EQ(m_repository.fetches, 1);
    }
    EXPECT_EQ(plainDeletions, 1);
    EXPECT_EQ(copyDeletions, 1);
}

TEST_F(ExportCacheLookupTest, SecondInstanceIsHeldOnceItsDependentsStillEntered) {
    int deletions = 0, widgetDeletions = 0;
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        auto* first = new EcmExpandingMapping(&m_repository, 70, &deletions, nullptr);
        auto* second = new EcmExpandingMapping(&m_repository, 70, &deletions, nullptr);
        // Only the second instance uses this transformation. Finding it later shows that
        // dependents are entered even when the mapping itself is a duplicate.
        second->m_usedObjects.append(ecmWidget(&m_repository, 31, 5, &widgetDeletions));
        EXPECT_EQ(cache->addObject(first), 0);
        EXPECT_EQ(cache->addObject(second), 0);
        // Adding the same pointer again must not list it a second time, or it would be deleted
        // twice when the manager ends.
        EXPECT_EQ(cache->addObject(second), 0);
        EXPECT_EQ(cache->heldObjects().entries(), 1u);
        // The duplicate is kept only so that it can be deleted later; look-ups go on answering the
        // first instance.
        EXPECT_EQ(cache->heldObjects()[0], second);
        EXPECT_EQ(cache->getObject(70, 21, 1, 0, 1, 1, 1, 0), first);
        EXPECT_NE(cache->getObject(31, 5, 1, 0, 1, 1, 1, 0), nullptr);
    }
    EXPECT_EQ(deletions, 2);
    // The widget is reachable both from the second mapping and from the cache's table, yet it has
    // to be deleted once.
    EXPECT_EQ(widgetDeletions, 1);
}

TEST_F(ExportCacheLookupTest, FetchedConnectionJoinsTheManagerAndIsFetchedOnce) {
    m_repository.connections = [this](unsigned id) {
        auto* connection = new TRepConnection;
        connection->changeReposit(&m_repository);
        connection->setConnectionId(id);
        connection->setObjectType(73);
        connection->setName(u"Ora_Main");
        return connection;
    };
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    TRepConnection* connection = cache->getConnection(80, 0, 0, 0);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(m_manager.connectionCount(), 1u);
    // The connection goes into the manager's own list, and the folder cache that asked for it gets
    // no table entry.
    EXPECT_EQ(cache->tableEntries(), 0u);
    EXPECT_EQ(m_manager.getConnection(80, 0, 0, 0), connection);
    // Asked for as type 75 although its own type is 73: a connection is found by its id under
    // either. The fetch count stays at 1 although fetching is allowed here.
    EXPECT_EQ(m_manager.getObject(kFolder, 80, 75, 0, 0, 0, 1, 1, 0), connection);
    EXPECT_EQ(m_repository.fetches, 1);
    // Names are compared ignoring case; a deleted connection is not found.
    EXPECT_EQ(m_manager.getConnectionId(u"ORA_MAIN", 73, 1), 80u);
    // The type has to be equal here, unlike in the look-up by id: the name fits, but 74 is not 73,
    // so the answer is 0.
    EXPECT_EQ(m_manager.getConnectionId(u"ora_main", 74, 1), 0u);
    connection->setDeleted(1);
    EXPECT_EQ(m_manager.getConnectionId(u"Ora_Main", 73, 1), 0u);
}

TEST_F(ExportCacheLookupTest, SessionThatFailsItsDeepFetchLeavesNothing) {
    m_repository.tasks = [this](unsigned id) { return new EcmSession(&m_repository, id, -1, &m_deletions); };
    m_graph.add(kFolder, 68, 60, 1);
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    // The session is fetched, its deepFetch returns -1, and it must be deleted at once without
    // being entered anywhere.
    EXPECT_EQ(cache->getObject(60, 68, 1, 0, 0, 1, 1, 2), nullptr);
    EXPECT_EQ(cache->getTask(60, 1, 0, 0, 0, 0, 1), nullptr);
    // Nothing was kept from the first attempt, so the second look-up fetched a new session and
    // that one was deleted as well: two in all.
    EXPECT_EQ(m_deletions, 2);
    EXPECT_EQ(cache->tableEntries(), 0u);
    EXPECT_EQ(cache->heldObjects().entries(), 0u);
    EXPECT_EQ(m_manager.gdrEntries() + m_manager.hiddenCount(), 0u);
    // Closing the manager must not raise the count, which would mean that a failed session was
    // still held somewhere.
    closeManager();
    EXPECT_EQ(m_deletions, 2);
}

// ---- the manager ----

TEST_F(ExportCacheLookupTest, FolderCachesAreMadeOnceAndTakeTheClientsCache) {
    EcmClientFolder* clientFolder = m_client.add(kFolder);
    // Folder 0 is refused and no cache is created for it, as the count below confirms.
    EXPECT_EQ(m_manager.getFolderCache(0), nullptr);
    EXPECT_EQ(m_manager.folderCacheCount(), 0u);
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    EXPECT_EQ(m_manager.getFolderCache(kFolder), cache);
    EXPECT_EQ(cache->getClientCache(), clientFolder);
    // The client manager has no cache for this folder. The export cache is created all the same,
    // with a null client cache.
    EXPECT_EQ(m_manager.getFolderCache(kOtherFolder)->getClientCache(), nullptr);
    EXPECT_EQ(m_manager.folderCacheCount(), 2u);
    EXPECT_EQ(cache->getSubjectId(), kFolder);
    EXPECT_EQ(cache->getRepository(), &m_repository);
}

TEST_F(ExportCacheLookupTest, SecondGlobalInstanceGoesToTheHiddenContainerOnce) {
    int deletions = 0;
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        auto* first = ecmTarget(&m_repository, kEcmGdrId, 1, &deletions);
        auto* second = ecmTarget(&m_repository, kEcmGdrId, 1, &deletions);
        // The first instance takes the place in the global table and the second goes to the hidden
        // container. Adding either again changes neither count.
        EXPECT_EQ(manager.addObject(first), 0);
        EXPECT_EQ(manager.addObject(second), 0);
        EXPECT_EQ(manager.addObject(second), 0);
        EXPECT_EQ(manager.addObject(first), 0);
        EXPECT_EQ(manager.gdrEntries(), 1u);
        EXPECT_EQ(manager.hiddenCount(), 1u);
        EXPECT_EQ(manager.getObject(kFolder, kEcmGdrId, 2, 1, 0, 1, 1, 1, 0), first);
        // Removing the global object deletes it; a second removal finds nothing.
        EXPECT_EQ(manager.removeAndDeleteObject(first), 0);
        EXPECT_EQ(deletions, 1);
        // The hidden second instance does not move up into the freed place.
        EXPECT_EQ(manager.gdrEntries(), 0u);
        RefAssertScope asserts;
        auto* third = ecmTarget(&m_repository, kEcmGdrId, 1, &deletions);
        // third was never entered, so it is refused with -1 and still belongs to the test, which
        // deletes it.
        EXPECT_EQ(manager.removeAndDeleteObject(third), -1);
        delete third;
    }
    // One deleted by the removal, one by the test, and the hidden one by the manager's end.
    EXPECT_EQ(deletions, 3);
}

TEST_F(ExportCacheLookupTest, ShortcutSearchSkipsOwnFolderPrefersLaterAndFiltersVersion) {
    struct Placed {
        unsigned folder, version, saved;
    };
    std::vector<std::unique_ptr<TRepTarget>> keep;
    // Folder, version and last-saved time. The target in kFolder has the latest time on purpose,
    // so it would win a search that failed to skip its own folder.
    const Placed placed[] = {{kFolder, 1, 90}, {8, 1, 10}, {9, 1, 30}, {10, 2, 50}};
    std::map<unsigned, TRepTarget*> byFolder;
    for (const Placed& p : placed) {
        EcmClientFolder* folder = m_client.add(p.folder);
        keep.emplace_back(ecmTarget(&m_repository, 50, p.version, nullptr, p.saved));
        auto* record = new TRepShortCut;
        record->m_shortcutType = 24;
        record->m_subjectId = p.folder;
        record->m_versionNumber = p.version;
        keep.back()->setShortcutObject(record);
        folder->objects.push_back(keep.back().get());
        byFolder[p.folder] = keep.back().get();
    }
    // Version 1 exists in kFolder, 8 and 9. The first is the asking folder and is skipped, and
    // time 30 in folder 9 beats 10 in folder 8.
    EXPECT_EQ(m_manager.findCorrespondingShortcutInClientCache(THashObject(kFolder, 2, 50, 1)), byFolder[9]);
    // With version 0 the version 2 target in folder 10 takes part too, and its time of 50 is later
    // than 30.
    EXPECT_EQ(m_manager.findCorrespondingShortcutInClientCache(THashObject(kFolder, 2, 50, 0)), byFolder[10]);
    EXPECT_EQ(m_manager.findCorrespondingShortcutInClientCache(THashObject(kFolder, 2, 50, 2)), byFolder[10]);
    EXPECT_EQ(m_manager.findCorrespondingShortcutInClientCache(THashObject(kFolder, 2, 50, 3)), nullptr);
    // Seen from folder 9, kFolder is no longer the folder to skip, and its time of 90 is the
    // latest.
    EXPECT_EQ(m_manager.findCorrespondingShortcutInClientCache(THashObject(9, 2, 50, 0)), byFolder[kFolder]);
}

TEST_F(ExportCacheLookupTest, RepositoryFetchWorksForTheFolderAndRestoresTheRepository) {
    // The repository stores its cache manager as an untyped pointer, so the address of a local is
    // enough to recognise the earlier value.
    int marker = 0;
    m_repository.setCacheManager(&marker);
    m_repository.setProjId(3);
    TExportCache* cache = m_manager.getFolderCache(kFolder);
    // Covers the failing fetch as well: the earlier cache manager and project must come back on
    // that path too.
    for (bool succeed : {true, false}) {
        m_repository.targets = [&](unsigned id) { return succeed ? ecmTarget(&m_repository, id) : nullptr; };
        // The object is not entered in a cache by this call; the caller owns it, which is why it
        // is held in a unique_ptr.
        std::unique_ptr<TRepositObject> fetched(
            m_manager.getObjectFromRepository(THashObject(kFolder, 2, 50, 1), 0));
        EXPECT_EQ(fetched != nullptr, succeed);
        // The cast to TCacheManager comes first because a base class pointer can differ in address
        // from the object's own, and the repository saw the base pointer.
        EXPECT_EQ(m_repository.cacheAtFetch, static_cast<void*>(static_cast<TCacheManager*>(cache)));
        EXPECT_EQ(m_repository.projectAtFetch, kFolder);
        EXPECT_EQ(m_repository.getCacheManager(), &marker);
        EXPECT_EQ(m_repository.getProjId(), 3u);
    }
    // The marker is a local, while the repository lives on in the fixture, so the pointer is
    // cleared before the test returns.
    m_repository.setCacheManager(nullptr);
}

// ---- release ----

class ExportCacheReleaseTest : public ::testing::Test {
  protected:
    // No manager here: the tests that need one create it after their counters, so its destructor
    // still finds the counters alive and the result can be read after it.
    EcmRepository m_repository;
    EcmGraph m_graph;
};

TEST_F(ExportCacheReleaseTest, ReferencesKeepAnObjectUntilTheLastIsDropped) {
    int deletions = 0;
    TExportNode* node = m_graph.add(kFolder, 2, 50, 1);
    ASSERT_NE(node, nullptr);
    node->getObject()->clearRefCount();
    // The count is cleared and raised twice, so the first release only lowers it from 2 to 1 and
    // the second brings it to 0.
    node->getObject()->incrementRefCount();
    node->getObject()->incrementRefCount();
    TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
    TExportCache* cache = manager.getFolderCache(kFolder);
    auto* target = ecmTarget(&m_repository, 50, 1, &deletions);
    ASSERT_EQ(cache->addObject(target), 0);
    // Returns 0 although the object stays: dropping a reference counts as success. Table and
    // deleted list are unchanged.
    EXPECT_EQ(manager.removeAndDeleteObject(target), 0);
    EXPECT_EQ(cache->tableEntries(), 1u);
    EXPECT_EQ(cache->deletedList().entries(), 0u);
    EXPECT_EQ(manager.removeAndDeleteObject(target), 0);
    EXPECT_EQ(cache->tableEntries(), 0u);
    ASSERT_EQ(cache->deletedList().entries(), 1u);
    // The graph node is marked once the last reference goes, although the object itself is still
    // waiting on the deleted list.
    EXPECT_TRUE(node->isDeleted());
    // Gone from the table, the object is not found again and not listed twice.
    EXPECT_EQ(cache->removeAndDeleteObject(target), -1);
    EXPECT_EQ(cache->deletedList().entries(), 1u);
    // Leaving the table does not delete the object. It stays readable until the list is flushed or
    // the manager ends.
    EXPECT_EQ(deletions, 0);
}

TEST_F(ExportCacheReleaseTest, DeletedListIsFlushedOnTheInsertionAfterTenPerBucket) {
    int deletions = 0;
    // A cleared count lets the first removal put the object on the deleted list.
    m_graph.add(kFolder, 2, 1, 1)->getObject()->clearRefCount();
    TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
    TExportCache* cache = manager.getFolderCache(kFolder);
    // The limits below rest on this size: 65 buckets times ten entries is 650.
    ASSERT_EQ(cache->getHashSizeOfTable(), 65u);
    auto* released = ecmTarget(&m_repository, 1, 1, &deletions);
    ASSERT_EQ(cache->addObject(released), 0);
    ASSERT_EQ(cache->removeAndDeleteObject(released), 0);
    ASSERT_EQ(cache->deletedList().entries(), 1u);
    // Starts well above the released object's id of 1, so no new target shares its key.
    unsigned id = 100;
    while (cache->tableEntries() < 650) ASSERT_EQ(cache->addObject(ecmTarget(&m_repository, id++)), 0);
    EXPECT_EQ(cache->deletedList().entries(), 1u);
    EXPECT_EQ(deletions, 0);
    // With 650 entries in the table, the next insertion flushes the list and deletes the one
    // object on it. The insertion itself still takes place, giving 651.
    ASSERT_EQ(cache->addObject(ecmTarget(&m_repository, id++)), 0);
    EXPECT_EQ(cache->deletedList().entries(), 0u);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(cache->tableEntries(), 651u);
}

TEST_F(ExportCacheReleaseTest, MappingAndItsTransformationsAreEachDeletedOnce) {
    int mappingDeletions = 0, widgetDeletions = 0;
    m_repository.mappings = [&](unsigned id) {
        auto* mapping = new EcmExpandingMapping(&m_repository, id, &mappingDeletions, nullptr);
        mapping->m_usedObjects.append(ecmWidget(&m_repository, 31, 5, &widgetDeletions));
        mapping->m_usedObjects.append(ecmWidget(&m_repository, 32, 11, &widgetDeletions));
        return mapping;
    };
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        ASSERT_NE(cache->getMapping(70, 1, 0, 0, 1, 1), nullptr);
        // The mapping and its two transformations each have an entry. The mapping also still
        // points to them, so the cache has to detach them before it deletes.
        EXPECT_EQ(cache->tableEntries(), 3u);
    }
    EXPECT_EQ(mappingDeletions, 1);
    EXPECT_EQ(widgetDeletions, 2);
}

// An export that has ended lets go of what it fetched at once; the manager fetches afresh after,
// and its destruction deletes nothing twice.
TEST_F(ExportCacheReleaseTest, ReleasingDeletesWhatWasFetchedAndLeavesTheManagerUsable) {
    int mappingDeletions = 0, widgetDeletions = 0;
    m_repository.mappings = [&](unsigned id) {
        auto* mapping = new EcmExpandingMapping(&m_repository, id, &mappingDeletions, nullptr);
        mapping->m_usedObjects.append(ecmWidget(&m_repository, 31, 5, &widgetDeletions));
        return mapping;
    };
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        ASSERT_NE(manager.getFolderCache(kFolder)->getMapping(70, 1, 0, 0, 1, 1), nullptr);
        // Deletes at once: the counters are checked while the manager still exists.
        manager.releaseObjects();
        EXPECT_EQ(mappingDeletions, 1);
        EXPECT_EQ(widgetDeletions, 1);
        EXPECT_EQ(manager.folderCacheCount(), 0u);
        // The folder caches are gone after the release, so an earlier cache pointer must not be
        // used and a new one is requested.
        TExportCache* again = manager.getFolderCache(kFolder);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getMapping(70, 1, 0, 1, 1, 1), nullptr);  // not held any more
        // Looking without a fetch found nothing, so this goes to the repository again and enters a
        // new mapping with its transformation.
        ASSERT_NE(again->getMapping(70, 1, 0, 0, 1, 1), nullptr);
        EXPECT_EQ(again->tableEntries(), 2u);
    }
    EXPECT_EQ(mappingDeletions, 2);
    EXPECT_EQ(widgetDeletions, 2);
}

TEST_F(ExportCacheReleaseTest, ExpandedMappingTakesThePlainOneAlongOnlyWhenExported) {
    for (bool exported : {true, false}) {
        SCOPED_TRACE(exported);
        // A new graph for each round, because the exported mark and the reference count of the
        // node would carry over.
        EcmGraph graph;
        TExportNode* node = graph.add(kFolder, 21, 70, 1);
        ASSERT_NE(node, nullptr);
        node->getObject()->clearRefCount();
        if (exported) node->setExported();
        int plainDeletions = 0, copyDeletions = 0;
        EcmExpandingMapping* plain = nullptr;
        m_repository.mappings = [&](unsigned id) {
            return plain = new EcmExpandingMapping(&m_repository, id, &plainDeletions, &copyDeletions);
        };
        {
            TExpCacheManager manager(&m_repository, graph.graph(), nullptr);
            TExportCache* cache = manager.getFolderCache(kFolder);
            // Leaves two objects in the cache: the copy among the expanded mappings and the plain
            // mapping in the table.
            TLoaderMapping* copy = cache->getExpandedMapping(70, 1, 0, 0, 1, 1);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(cache->removeAndDeleteObject(copy), 0);
            EXPECT_EQ(cache->expandedMappingCount(), 0u);
            // Once exported, the plain mapping leaves together with its copy: no table entry and
            // two on the deleted list. Otherwise it stays in the table and only the copy is
            // listed.
            EXPECT_EQ(cache->tableEntries(), exported ? 0u : 1u);
            EXPECT_EQ(cache->deletedList().entries(), exported ? 2u : 1u);
            EXPECT_EQ(cache->getObject(70, 21, 1, 0, 1, 1, 1, 0), exported ? nullptr : plain);
        }
        // Whichever way they were released, both are deleted exactly once by the time the manager
        // has ended.
        EXPECT_EQ(plainDeletions, 1);
        EXPECT_EQ(copyDeletions, 1);
    }
}

TEST_F(ExportCacheReleaseTest, DefinitionWithThreeSourcesIsDeletedOnceWithEachSource) {
    int dbdDeletions = 0, sourceDeletions = 0;
    // The cache is asked for a source but can only fetch definitions, so it needs this entry to
    // get from source 61 to definition 60.
    m_repository.sourceDbd[61] = 60;
    m_repository.dbds = [&](unsigned id) {
        auto* dbd = fill(new Counted<TRepDBD>(&dbdDeletions), &m_repository, id, kFolder, u"ORA");
        auto* root = fill(new Counted<TRepSource>(&sourceDeletions), &m_repository, 61, kFolder, u"A");
        // The definition points to the first source and each source to the next, so the cache has
        // to follow the chain to reach all three.
        dbd->setSource(root);
        auto* second = fill(new Counted<TRepSource>(&sourceDeletions), &m_repository, 62, kFolder, u"B");
        root->setNextSource(second);
        second->setNextSource(
            fill(new Counted<TRepSource>(&sourceDeletions), &m_repository, 63, kFolder, u"C"));
        return dbd;
    };
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        TRepSource* source = cache->getSource(61, 0, 0, 0, 1, 1);
        ASSERT_NE(source, nullptr);
        // The look-up by source has entered the definition, which is now found by its own id
        // without a fetch.
        EXPECT_EQ(cache->getDbd(60, 0, 0, 1, 1, 1), source->getDBD());
        // Adding the same definition again succeeds and changes nothing. The single entry below
        // also shows that sources get no entries of their own.
        EXPECT_EQ(cache->addObject(source->getDBD()), 0);
        EXPECT_EQ(cache->tableEntries(), 1u);
    }
    EXPECT_EQ(dbdDeletions, 1);
    EXPECT_EQ(sourceDeletions, 3);
}

namespace {

// A workflow of folder kFolder counting its deletion.
class EcmWorkflow : public TWorkflow {
  public:
    EcmWorkflow(TRepositoryBase* repository, unsigned id, int fetched, int* deletions)
        : m_deletions(deletions) {
        changeReposit(repository);
        setObjectType(71);
        m_taskId = id;
        m_subjectId = kFolder;
        // Decides how the cache treats the contents: tasks of a fetched workflow are entered and
        // released separately, those of an unfetched one stay with it.
        setFetched(fetched);
    }
    ~EcmWorkflow() override { ++*m_deletions; }
    int* m_deletions;
};

}  // namespace

TEST_F(ExportCacheReleaseTest, WorkflowTasksAreReleasedThroughTheCacheAndDeletedOnce) {
    int workflowDeletions = 0, taskDeletions = 0;
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        auto* workflow = new EcmWorkflow(&m_repository, 90, 1, &workflowDeletions);
        for (unsigned id : {91u, 92u}) {
            workflow->add(fill(new Counted<ScriptedTask>(&taskDeletions), &m_repository, id, kFolder));
            // Each task needs a graph record with a cleared count, so that releasing the workflow
            // can release the task at once.
            m_graph.add(kFolder, 82, id, 0)->getObject()->clearRefCount();
        }
        // Held in its own member and not in the task list, so it has to be released separately.
        workflow->m_emailTask = fill(new Counted<ScriptedTask>(&taskDeletions), &m_repository, 93, kFolder);
        m_graph.add(kFolder, 82, 93, 0)->getObject()->clearRefCount();
        m_graph.add(kFolder, 71, 90, 0)->getObject()->clearRefCount();
        ASSERT_EQ(cache->addObject(workflow), 0);
        // The workflow, two listed tasks and the email task.
        EXPECT_EQ(cache->tableEntries(), 4u);
        EXPECT_EQ(cache->removeAndDeleteObject(workflow), 0);
        EXPECT_EQ(cache->tableEntries(), 0u);
        EXPECT_EQ(cache->deletedList().entries(), 4u);
        // The workflow must let go of its tasks before they are deleted, or its destructor would
        // delete them a second time.
        EXPECT_EQ(workflow->m_emailTask, nullptr);
        EXPECT_EQ(workflow->getTasks().entries(), 0u);
        // So far the tasks are only on the deleted list; the manager's end deletes them.
        EXPECT_EQ(taskDeletions, 0);
    }
    EXPECT_EQ(workflowDeletions, 1);
    EXPECT_EQ(taskDeletions, 3);
}

TEST_F(ExportCacheReleaseTest, UnfetchedCompositesKeepWhatTheyHold) {
    int sessionDeletions = 0, workflowDeletions = 0, taskDeletions = 0;
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        auto* session = new EcmSession(&m_repository, 60, 0, &sessionDeletions);
        // The session is not marked as fetched, so this task must not get an entry in the cache.
        session->getComponentTasks().append(
            fill(new Counted<ScriptedTask>(&taskDeletions), &m_repository, 61, kFolder));
        auto* workflow = new EcmWorkflow(&m_repository, 90, 0, &workflowDeletions);
        workflow->add(fill(new Counted<ScriptedTask>(&taskDeletions), &m_repository, 91, kFolder));
        m_graph.add(kFolder, 82, 60, 1)->getObject()->clearRefCount();
        ASSERT_EQ(cache->addObject(session), 0);
        ASSERT_EQ(cache->addObject(workflow), 0);
        // Just the session and the workflow. Their tasks remain known to them alone.
        EXPECT_EQ(cache->tableEntries(), 2u);
        EXPECT_EQ(cache->removeAndDeleteObject(session), 0);
        EXPECT_EQ(cache->deletedList().entries(), 1u);
        // Releasing the session leaves its task in place, since the cache does not hold that task
        // and the session must delete it.
        EXPECT_EQ(session->getComponentTasks().entries(), 1u);
    }
    EXPECT_EQ(sessionDeletions, 1);
    EXPECT_EQ(workflowDeletions, 1);
    // Each task is deleted along with the composite that holds it, whether that was released
    // first, like the session, or held to the end, like the workflow.
    EXPECT_EQ(taskDeletions, 2);
}

TEST_F(ExportCacheReleaseTest, DetachingAnUnknownKindIsReportedAndChangesNothing) {
    std::unique_ptr<TRepTarget> target(ecmTarget(&m_repository, 50));
    auto* record = new TRepShortCut;
    target->setShortcutObject(record);
    RefAssertScope asserts;
    TExpDbdSink dbds;
    // A target has no parts that this function detaches. The call is reported and the shortcut
    // record stays; null below is reported in the same way, giving the count of two.
    TExportCache::clearChildren(target.get(), &dbds);
    TExportCache::clearChildren(nullptr, &dbds);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(target->getShortcutObject(), record);
    EXPECT_TRUE(dbds.empty());
}

TEST_F(ExportCacheReleaseTest, ConnectionHandedToTheManagerIsReportedAndStillListed) {
    TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
    auto* connection = new TRepConnection;
    connection->changeReposit(&m_repository);
    connection->setConnectionId(80);
    connection->setObjectType(74);
    RefAssertScope asserts;
    // The connection is accepted with 0 and listed in spite of the report, so the manager can
    // still delete it.
    EXPECT_EQ(manager.addObject(connection), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(manager.connectionCount(), 1u);
    // Takes the connection out of the list, so the pointer should not be used from here on.
    EXPECT_EQ(manager.removeAndDeleteObject(connection), 0);
    EXPECT_EQ(manager.connectionCount(), 0u);
}

TEST_F(ExportCacheReleaseTest, ObjectOfAnotherRepositoryIsHiddenAndDeletedOnce) {
    int deletions = 0;
    // Declared before the manager, so it is still alive when the manager deletes the object that
    // refers to it.
    EcmRepository other;
    other.setRepositoryId(42);
    {
        TExpCacheManager manager(&m_repository, m_graph.graph(), nullptr);
        TExportCache* cache = manager.getFolderCache(kFolder);
        auto* stranger = ecmTarget(&other, 50, 1, &deletions);
        // Its folder and id would fit this cache; the other repository alone sends it to the
        // hidden container. The second call finds it there and adds nothing.
        EXPECT_EQ(cache->addObject(stranger), 0);
        EXPECT_EQ(cache->addObject(stranger), 0);
        EXPECT_EQ(manager.hiddenCount(), 1u);
        EXPECT_EQ(cache->tableEntries(), 0u);
    }
    EXPECT_EQ(deletions, 1);
}
