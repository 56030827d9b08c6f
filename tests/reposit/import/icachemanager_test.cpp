// The import caches: keys, temporary ids, the default configuration, what is asked of the target
// cache and the repository, and the release and reading back of saved objects.

#include "reposit/import/icachemanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/rcachmgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/import/importmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/utils/prikeys.h"
#include "reposit/platform/utils/qvmemusage.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

constexpr unsigned kIcmFolderId = 9;

// An object with just what the cache reads of it.
class IcmObject : public TRepositObject {
  public:
    // Reusable by default, because a look-up by name finds reusable objects; a test passes 0 to
    // get one that can be found by id alone.
    IcmObject(uint32_t type, const QvUString& name, const QvUString& extra, uint32_t id, int reusable = 1)
        : m_type(type), m_name(name), m_extra(extra), m_id(id), m_reusable(reusable) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    QvUString getDispName() const override { return m_name; }
    QvUString getExtraName() const override { return m_extra; }
    int isReusable() const override { return m_reusable; }

    // Public so that a test can change an object behind the cache's back, as the id test does when
    // it writes m_id after the object was added.
    uint32_t m_type;
    QvUString m_name;
    QvUString m_extra;
    uint32_t m_id;
    int m_reusable;
};

// A target folder cache that owns nothing and counts what it is asked.
class IcmTargetCache : public TCacheManager {
  public:
    explicit IcmTargetCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // Answers null without counting, so a total() of 0 says nothing about generic object look-ups,
    // just about the overrides below that add to asked.
    TRepositObject* getRepositObject(unsigned, unsigned, unsigned, unsigned, int, int, int, int) override {
        return nullptr;
    }
    TRepTask* getTask(unsigned, unsigned, unsigned, int, int, int, int) override {
        ++asked["getTask"];
        return nullptr;
    }
    TSessionConfig* getSessCfg(unsigned, unsigned, unsigned, int, int, int) override {
        ++asked["getSessCfg"];
        return nullptr;
    }
    TRepScheduler* getScheduler(unsigned, unsigned, unsigned, int, int, int) override {
        ++asked["getScheduler"];
        return nullptr;
    }
    TWorkflow* getWorkflow(unsigned, unsigned, unsigned, int, int, int, int) override {
        ++asked["getWorkflow"];
        return nullptr;
    }
    TWorkflow* getWorklet(unsigned, unsigned, unsigned, int, int, int, int) override {
        ++asked["getWorklet"];
        return nullptr;
    }
    TLoaderMapping* getExpandedMapping(unsigned, unsigned, unsigned, int, int, int) override {
        ++asked["getExpandedMapping"];
        return nullptr;
    }
    // 0 stands for a name that is free in the target folder and 500 for one already in use. Using
    // count() keeps the question from inserting the name into the map.
    unsigned getSessCfgId(const QvUString& name, int) override {
        ++asked["getSessCfgId"];
        return takenConfigNames.count(name.toUtf8()) != 0 ? 500 : 0;
    }
    // The call is counted before the result is given, so a save that is made to fail through
    // saveResult still shows up in asked.
    int saveModifiedData(zostream*, unsigned) override {
        ++asked["saveModifiedData"];
        return saveResult;
    }
    // Sums over the names counted so far. Reading asked["x"] in a test inserts a zero entry, which
    // leaves this sum unchanged.
    int total() const {
        int n = 0;
        for (const auto& [name, count] : asked) n += count;
        return n;
    }

    TRepositoryBase* m_repository;
    std::map<std::string, int> asked;
    std::map<std::string, int> takenConfigNames;
    int saveResult = 0;
};

// A repository whose targets are read back from names it keeps by id, and that knows the session
// configuration's object type.
class IcmHost : public TRefRepository {
  public:
    // While this constructor runs, virtual calls reach IcmHost's overrides and not those of a
    // class derived from it. Whatever the object tree needs while it is set up must therefore be
    // overridden here, not in IcmKeysHost.
    IcmHost() { EXPECT_EQ(initObjectTree(), 0); }
    // Type and type id are both 72, the type under which the configuration test later asks for the
    // default session configuration. The new entry is handed on through the list and not kept
    // here.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        auto* entry = new TRepObjectType;
        entry->setObjectType(72);
        entry->setObjectTypeId(72);
        out.append(entry);
        return 0;
    }
    // Makes a new object at each successful call, so two fetches of one id would give two objects;
    // targetFetches lets a test show that the second look-up was served without a fetch. An
    // unknown id is counted too, but leaves target untouched and returns -1.
    int fetchTarget(unsigned id, unsigned, unsigned, TRepTarget*& target, eQVShortCutMode,
                    unsigned) override {
        ++targetFetches;
        auto found = targets.find(id);
        if (found == targets.end()) return -1;
        target = new TRepTarget();
        target->setName(found->second);
        target->m_objectId = id;
        return 0;
    }
    std::map<unsigned, QvUString> targets;
    int targetFetches = 0;
};

// The number of objects a cache holds, as it hands them over.
size_t icmHeldCount(TImportFolderCache& cache) {
    // Counting empties the cache: the objects are handed over and then destroyed, so pointers a
    // test kept to them are dead afterwards. The number is read before clearAndDestroy, which
    // empties the list.
    RWTPtrOrderedVector<TRepositObject> held;
    cache.getAllObjectsToDelete(held);
    const size_t n = held.entries();
    held.clearAndDestroy();
    return n;
}

// The rows probe how the key is put together. Type 1 with "2X" and type 12 with "X" would both
// read "12X" if the parts were simply joined, and "AB" with "C" would equal "A" with "BC"; both
// pairs must stay apart. Differences in case alone must make the second object a duplicate.
TEST(ImportFolderCacheKeys, TypeNameAndExtraNameMakeTheKeyIgnoringCase) {
    struct Case {
        const char* what;
        uint32_t type1;
        const char16_t* name1;
        const char16_t* extra1;
        uint32_t type2;
        const char16_t* name2;
        const char16_t* extra2;
        int secondAdd;  // -1: the second shares the first's entry
    } cases[] = {
        {"source of one definition in another case", 1, u"Orders", u"Db1", 1, u"ORDERS", u"db1", -1},
        {"reusable objects of one type, names in another case", 2, u"ORDERS", u"", 2, u"orders", u"", -1},
        {"type 1 named 2X and type 12 named X", 1, u"2X", u"", 12, u"X", u"", 0},
        {"AB with C and A with BC", 1, u"AB", u"C", 1, u"A", u"BC", 0},
        {"one name in two definitions", 1, u"Orders", u"Db1", 1, u"Orders", u"Db2", 0},
    };
    for (const Case& c : cases) {
        IcmHost host;
        IcmTargetCache target(&host);
        TImportFolderCache cache(u"F", kIcmFolderId);
        cache.setTargetCacheMgr(&target);
        auto* first = new IcmObject(c.type1, c.name1, c.extra1, 1);
        auto* second = new IcmObject(c.type2, c.name2, c.extra2, 2);
        // The cast names the overload for repository objects, since addObject also takes a
        // TLookupObject entry.
        ASSERT_EQ(cache.addObject(static_cast<TRepositObject*>(first)), 0) << c.what;
        EXPECT_EQ(cache.addObject(static_cast<TRepositObject*>(second)), c.secondAdd) << c.what;
        // The look-up uses the second object's spelling in both outcomes. After a refusal it must
        // lead to the first object, which shows that the two spellings share one entry and that
        // the first was not overwritten.
        EXPECT_EQ(cache.getObject(c.name2, c.type2, c.extra2, 1), c.secondAdd == 0 ? second : first)
            << c.what;
        // A refused object still belongs to the caller. An accepted one must not be deleted here,
        // because icmHeldCount destroys it on the next line.
        if (c.secondAdd != 0) delete second;
        EXPECT_EQ(icmHeldCount(cache), c.secondAdd == 0 ? 2u : 1u) << c.what;
    }
}

TEST(ImportFolderCacheKeys, AnObjectAddedTwiceIsHeldOnce) {
    IcmHost host;
    IcmTargetCache target(&host);
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    // Both rounds can use one cache because icmHeldCount empties it at the end of the round; the
    // second round would otherwise count 2. Adding the same pointer again answers 0, unlike a
    // different object with an equal key, which is refused with -1.
    for (int reusable : {1, 0}) {
        auto* object = new IcmObject(2, u"T", u"", 4, reusable);
        EXPECT_EQ(cache.addObject(static_cast<TRepositObject*>(object)), 0) << reusable;
        EXPECT_EQ(cache.addObject(static_cast<TRepositObject*>(object)), 0) << reusable;
        EXPECT_EQ(cache.getObject(4u, 2u, 1), object) << reusable;
        // A non-reusable object is never found by name.
        EXPECT_EQ(cache.getObject(u"T", 2, u"", 1), reusable ? object : nullptr) << reusable;
        EXPECT_EQ(icmHeldCount(cache), 1u) << reusable;
    }
}

TEST(ImportFolderCacheKeys, ReplacingAnObjectTheHolderDoesNotHoldChangesNothing) {
    IcmHost host;
    IcmTargetCache target(&host);
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    auto* held = new IcmObject(2, u"T", u"", 4);
    // This object has the same type and name as the held one but is not the one held, so an equal
    // key must not be enough for a replacement. It and the replacement can live on the stack
    // because the refused call takes neither.
    IcmObject other(2, u"T", u"", 5);
    IcmObject replacement(2, u"T", u"", 6);
    ASSERT_EQ(cache.addObject(static_cast<TRepositObject*>(held)), 0);
    EXPECT_EQ(cache.replaceObject(&other, &replacement), -1);
    EXPECT_EQ(cache.getObject(u"T", 2, u"", 1), held);
    EXPECT_EQ(cache.getObject(6u, 2u, 1), nullptr);
    // The held one is replaced in its place; it is then the caller's.
    auto* next = new IcmObject(2, u"T", u"", 6);
    // After the exchange both look-ups lead to the new object: id 6 finds it and id 4 finds
    // nothing. The cache has let go of the old one, which is why the test deletes it at the end.
    EXPECT_EQ(cache.replaceObject(held, next), 0);
    EXPECT_EQ(cache.getObject(6u, 2u, 1), next);
    EXPECT_EQ(cache.getObject(4u, 2u, 1), nullptr);
    delete held;
}

TEST(ImportFolderCacheIds, LookUpsByIdAnswerTheFirstInTableOrderAndFollowIdChanges) {
    IcmHost host;
    IcmTargetCache target(&host);
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    std::vector<IcmObject*> objects;
    for (int i = 0; i < 200; ++i) {
        auto* o = new IcmObject(2, QvUString::format(u"T%d", i), u"", static_cast<uint32_t>(1000 + i));
        objects.push_back(o);
        ASSERT_EQ(cache.addObject(static_cast<TRepositObject*>(o)), 0);
    }
    // Samples positions 0, 37, 74, 111, 148 and 185, so ids 1000 to 1185, after the 200 objects
    // are in.
    for (int i = 0; i < 200; i += 37) EXPECT_EQ(cache.getObject(1000u + i, 2u, 1), objects[i]) << i;
    EXPECT_EQ(cache.getObject(1000u, 1u, 1), nullptr);  // another type
    // The copy gives held objects their ids after they were added.
    objects[5]->m_id = 77;
    // The id was written straight into the object with no word to the cache, and earlier look-ups
    // had already run. An index over ids is therefore good only if it is checked against the
    // objects' present ids: 77 must be found and the former 1005 must miss.
    EXPECT_EQ(cache.getObject(77u, 2u, 1), objects[5]);
    EXPECT_EQ(cache.getObject(1005u, 2u, 1), nullptr);
    // Two objects with one id: the first in table order (bucket, then as added) answers, whichever
    // was added first.
    for (const char16_t* first : {u"TIE_A", u"TIE_B"}) {
        // A fresh cache for each order of adding. The two rounds swap which name goes in first,
        // yet the same name must win both, because the bucket decides and not the time of adding.
        TImportFolderCache tied(u"F", kIcmFolderId);
        tied.setTargetCacheMgr(&target);
        const QvUString second = QvUString(first) == QvUString(u"TIE_A") ? u"TIE_B" : u"TIE_A";
        auto* a = new IcmObject(2, first, u"", 500);
        auto* b = new IcmObject(2, second, u"", 500);
        ASSERT_EQ(tied.addObject(static_cast<TRepositObject*>(a)), 0);
        ASSERT_EQ(tied.addObject(static_cast<TRepositObject*>(b)), 0);
        // Works out the bucket from the cache's own key, hash and bucket count, so the expected
        // winner follows if one of those changes.
        const uint32_t bucketA =
            TLookupObject::hashString(TImportFolderCache::getKey(*a)) % TImportFolderCache::kBuckets;
        const uint32_t bucketB =
            TLookupObject::hashString(TImportFolderCache::getKey(*b)) % TImportFolderCache::kBuckets;
        // The expectation below compares bucket numbers alone. Were both objects in one bucket,
        // the order of adding would decide and the comparison would no longer describe the rule,
        // so the test stops here.
        ASSERT_NE(bucketA, bucketB);
        EXPECT_EQ(tied.getObject(500u, 2u, 1), bucketB < bucketA ? b : a);
    }
}

// The id given back is the lowest of the block drawn. Three ids from a new TASKSEQ are -3, -4 and
// -5, so the answer is -5 and the next single draw gives -6. SESSCFGSEQ and TASKSEQ count
// separately, so both begin at -3.
TEST(ImportFolderCacheIds, TemporaryIdsCountDownFromMinusThreePerSequence) {
    struct Case {
        const char* sequence;
        unsigned count;
        int result;
        int32_t first;
    };
    const std::vector<std::vector<Case>> runs = {
        {{"SESSCFGSEQ", 1, 0, -3}, {"SESSCFGSEQ", 1, 0, -4}, {"TASKSEQ", 1, 0, -3}},
        {{"TASKSEQ", 3, 0, -5}, {"TASKSEQ", 1, 0, -6}},
        {{"NOSUCHSEQ", 1, -1, 0}, {"taskseq", 1, -1, 0}, {"TASKSEQ", 1, 0, -3}},
    };
    for (const auto& run : runs) {
        // The counters belong to the cache, so each run starts with a new one and its first draw
        // is -3 again.
        TImportFolderCache cache(u"F", kIcmFolderId);
        for (const Case& c : run) {
            unsigned id = 0;
            // Sequence names are matched with their case: "taskseq" is refused like an unknown
            // name. A refusal leaves id at 0 and uses up nothing, so the TASKSEQ draw that follows
            // it still gets -3.
            EXPECT_EQ(cache.getNextSequence(c.sequence, &id, c.count), c.result) << c.sequence;
            EXPECT_EQ(static_cast<int32_t>(id), c.first) << c.sequence;
        }
    }
    // The list form draws from the same counters and leaves unknown names alone.
    TImportFolderCache cache(u"F", kIcmFolderId);
    RWTPtrOrderedVector<RMultiNextSeq> requests;
    requests.append(new RMultiNextSeq("TASKSEQ", 2));
    requests.append(new RMultiNextSeq("NOSUCHSEQ", 2));
    requests.append(new RMultiNextSeq("TASKSEQ", 1));
    // The call answers 0 although one name is unknown, so a caller has to look at firstId to learn
    // which request was served. The first request takes -3 and -4 and reports -4, the unknown one
    // keeps 0, and the third goes on with -5.
    EXPECT_EQ(cache.getNextSequences(requests), 0);
    EXPECT_EQ(static_cast<int32_t>(requests[0]->firstId), -4);
    EXPECT_EQ(requests[1]->firstId, 0u);
    EXPECT_EQ(static_cast<int32_t>(requests[2]->firstId), -5);
    requests.clearAndDestroy();
}

TEST(ImportFolderCacheConfig, TheDefaultConfigurationIsMadeOnceWithATemporaryId) {
    RefAssertScope asserts;
    IcmHost host;
    IcmTargetCache target(&host);
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    cache.setRepository(&host);
    const unsigned id = cache.getDefaultSessionConfigId();
    EXPECT_EQ(static_cast<int32_t>(id), -3);
    // The temporary id works as a normal key although it is negative as a signed number. The cast
    // makes the test fail if something other than a session configuration was filed under type 72.
    auto* config = dynamic_cast<TSessionConfig*>(cache.getObject(id, 72u, 1));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getName(), QvUString(u"default_session_config"));
    EXPECT_EQ(config->isDefault(), 1);
    // The second call must find the configuration made by the first. A second one would draw -4
    // and raise the held count checked below to 2.
    EXPECT_EQ(cache.getDefaultSessionConfigId(), id);
    // Its name was checked against the target folder before it was taken.
    EXPECT_GE(target.asked["getSessCfgId"], 1);
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(icmHeldCount(cache), 1u);
}

TEST(ImportFolderCacheFallbacks, WhatEachLookUpAsksBeyondTheCache) {
    IcmHost host;
    IcmTargetCache target(&host);
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    cache.setRepository(&host);
    // Forgets the calls recorded while the host and the cache were set up, so the check at the end
    // speaks of the look-ups alone.
    host.clearCalls();
    EXPECT_EQ(cache.getSessCfg(5, 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(cache.getScheduler(5, 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(cache.getWorkflow(5, 0, 0, 0, 1, 1, 1), nullptr);
    EXPECT_EQ(cache.getWorklet(5, 0, 0, 0, 1, 1, 1), nullptr);
    // Checked before getTask is called, so it covers exactly the four look-ups above: a miss for a
    // configuration, scheduler, workflow or worklet ends in the import cache even though a target
    // cache is set. A task miss is passed on.
    EXPECT_EQ(target.total(), 0);
    EXPECT_EQ(cache.getTask(5, 0, 0, 0, 1, 1, 1), nullptr);
    EXPECT_EQ(target.asked["getTask"], 1);
    EXPECT_EQ(target.total(), 1);
    EXPECT_TRUE(host.calls().empty());
}

TEST(ImportFolderCacheFallbacks, WithoutATargetCacheANameMissAsksTheRepositoryInThisFolder) {
    IcmHost host;
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setRepository(&host);
    // The current project is set to 5 while the cache stands for folder 9, which separates the
    // two. "Orders" lies in 9 and is found; "Elsewhere" lies in 5 and must be missed. The project
    // must read 5 again afterwards, whatever the look-up did in between.
    host.setProjId(5);
    host.storeObjectId(kIcmFolderId, 2, u"Orders", 77);
    host.storeObjectId(5, 2, u"Elsewhere", 78);
    EXPECT_EQ(cache.getObjectID(u"ORDERS", 2, u"", 0), 77u);
    EXPECT_EQ(cache.getObjectID(u"Elsewhere", 2, u"", 0), 0u);
    EXPECT_EQ(cache.getObjectID(u"ORDERS", 2, u"", 1), 0u);  // the cache alone
    EXPECT_EQ(host.getProjId(), 5u);
    // Two look-ups reached the repository, the hit and the miss; the third was limited to the
    // cache by its last argument.
    EXPECT_EQ(host.callCount("findTargetId"), 2);
}

TEST(ImportRepositCache, FolderCachesAreFoundIgnoringCase) {
    IcmHost host;
    IcmTargetCache target(&host);
    TImportRepositCache caches;
    caches.setRepository(&host);
    TImportFolderCache* made = caches.createFolderCache(u"FolderA", kIcmFolderId, &target);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(caches.getFolderCache(u"folderA"), made);
    EXPECT_EQ(caches.getFolderCache(u"FolderB"), nullptr);
    // Nobody called setRepository on the folder cache here, so it must have taken the repository
    // from the cache that created it.
    EXPECT_EQ(made->getRepository(), &host);
    EXPECT_EQ(made->getSubjectId(), kIcmFolderId);
}

TEST(ImportRepositCache, FolderCachesWithoutATargetTakeTheTargetFolderFromTheManager) {
    RefAssertScope asserts;
    IcmHost host;
    TImportRepositCache caches;
    caches.setRepository(&host);
    TImportFolderCache* made = caches.createFolderCache(u"F", kIcmFolderId, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->getTargetCacheMgr(), nullptr);
    // Comparing pointers shows that the folder cache uses the manager's own cache for folder 9 and
    // not a second one beside it.
    EXPECT_EQ(made->getTargetCacheMgr(),
              caches.getTargetRepositCacheMgr()->getFolderCache(kIcmFolderId, 0, nullptr));
    EXPECT_EQ(made->getTargetCacheMgr()->getSubjectId(), kIcmFolderId);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ImportRepositCache, TheGlobalCacheIsMadeOnceForTheGlobalRepositoryIfAny) {
    IcmHost host;
    IcmHost global;
    struct Case {
        const char* what;
        TRepositoryBase* global;
    } cases[] = {{"no global repository", nullptr}, {"a global repository", &global}};
    for (const Case& c : cases) {
        // Set before getGDRCache is called, because the global cache is made at the first request
        // and then kept. A new TImportRepositCache in each round lets both settings be seen.
        host.setGlobalRepository(c.global);
        TImportRepositCache caches;
        caches.setRepository(&host);
        // A cache comes back even when there is no global repository, so callers tell the two
        // situations apart by its target cache manager, which is then null, and not by a null
        // result.
        TImportRepositCache* gdr = caches.getGDRCache();
        ASSERT_NE(gdr, nullptr) << c.what;
        EXPECT_EQ(caches.getGDRCache(), gdr) << c.what;
        if (c.global == nullptr)
            EXPECT_EQ(gdr->getTargetRepositCacheMgr(), nullptr) << c.what;
        else
            EXPECT_EQ(gdr->getRepository(), c.global) << c.what;
    }
    // The host outlives global, which was declared after it and is destroyed first, so the pointer
    // is taken out while both still exist.
    host.setGlobalRepository(nullptr);
    // A second global cache is refused and stays the caller's.
    RefAssertScope asserts;
    TImportRepositCache caches;
    TImportRepositCache* first = caches.getGDRCache();
    auto second = std::make_unique<TImportRepositCache>();
    // The raw pointer is passed while the unique_ptr keeps ownership. The refusal raises one
    // assertion and leaves the first cache in place, so second is freed once, by the test.
    caches.setGDRCache(second.get());
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(caches.getGDRCache(), first);
}

TEST(ImportContextThroughTheCache, OptionsAndImportedObjectsComeFromTheFolderCache) {
    IcmHost host;
    IcmTargetCache target(&host);
    TImportFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    cache.setRepository(&host);
    TImportManager manager(u"in.xml", u"in.dtd");
    // Two separate bits, which the context must hand back together as 0x20002 after reaching the
    // manager through the folder cache.
    manager.setImportOptions(0x2 | 0x20000);
    cache.setImportManager(&manager);
    auto* source = new IcmObject(1, u"Orders", u"Db1", 3);
    ASSERT_EQ(cache.addObject(static_cast<TRepositObject*>(source)), 0);
    // Puts an object in the target folder of the repository that the import did not bring, so that
    // the look-up for "InTarget" below could find it if it went beyond the cache.
    host.storeObjectId(kIcmFolderId, 2, u"InTarget", 8);
    TXMLAttributeList attributes;
    TImportContext context(u"SOURCE", 0, &attributes, nullptr, &host, nullptr, &cache, nullptr, 0);
    RefAssertScope asserts;
    EXPECT_EQ(context.getImportOptions(), 0x20002u);
    EXPECT_EQ(context.getImportedObject(1, u"ORDERS", u"db1"), source);
    EXPECT_EQ(context.getImportedObject(1, u"ORDERS", u"db2"), nullptr);
    // Only what the import brought: the target folder is not asked.
    EXPECT_EQ(context.getImportedObject(2, u"InTarget", u""), nullptr);
    EXPECT_EQ(target.total(), 0);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(IntermediateFolderCache, HeldMappingsAnswerBeforeTheTargetCache) {
    RefAssertScope asserts;
    IcmHost host;
    IcmTargetCache target(&host);
    TIntermediateFolderCache cache(u"F", kIcmFolderId);
    cache.setTargetCacheMgr(&target);
    cache.setRepository(&host);
    auto* mapping = new TLoaderMapping(u"m_load", 40);
    TLoaderMapping expanded(u"m_load", 40);
    // The expanded mapping has the same id and name as the held one, so the two look-ups by id 40
    // below are told apart by the method called and must give different pointers.
    mapping->setExpandedMapping(&expanded);
    ASSERT_EQ(cache.addObject(static_cast<TRepositObject*>(mapping)), 0);
    EXPECT_EQ(cache.getMapping(40, 0, 0, 1, 0, 0), mapping);
    EXPECT_EQ(cache.getExpandedMapping(40, 0, 0, 0, 0, 0), &expanded);
    EXPECT_EQ(cache.getMapping(41, 0, 0, 1, 0, 0), nullptr);
    EXPECT_EQ(target.total(), 0);
    // One it does not hold is the target cache's.
    EXPECT_EQ(cache.getExpandedMapping(41, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(target.asked["getExpandedMapping"], 1);
    EXPECT_EQ(asserts.count(), 0u);
    // The expanded mapping lives on the stack and is destroyed before the cache, which was
    // declared earlier and still holds the mapping. Taking the pointer out keeps the mapping from
    // pointing to a dead object.
    mapping->setExpandedMapping(nullptr);
}

// Read by the function below, which takes no arguments and so needs its reading from outside. A
// value set by one test stays for the next.
int g_icmMemoryPercent = 0;
int icmMemoryReader() {
    return g_icmMemoryPercent;
}

// One folder of an import with its entries bound to objects in its import folder cache, under a
// copy operation whose graph knows each entry.
struct IcmDynScene {
    // The order of the members matters: target takes the host's address, so host comes first, and
    // destruction in reverse order leaves both alive until the caches and the folder are gone.
    IcmHost host;
    IcmTargetCache target{&host};
    TImportRepositCache caches;
    TLookupFolder folder{u"R", u"F"};
    TImportFolderCache* cache = nullptr;
    TCopyGraph* graph = nullptr;
    std::vector<std::unique_ptr<TLookupObject>> referrers;
    QvMemoryUsageFn savedReader;

    IcmDynScene() {
        // Installed before anything is cached, so memory readings in the scene come from
        // g_icmMemoryPercent and not from the machine the tests run on.
        savedReader = qvSetMemoryUsageReader(icmMemoryReader);
        // The copy operation makes its own source cache for the current folder.
        host.setProjId(kIcmFolderId);
        caches.setRepository(&host);
        caches.enableDynCaching();
        cache = caches.createFolderCache(u"F", kIcmFolderId, &target);
        cache->setRepository(&host);
        folder.setFolderCache(cache);
        auto* copy = new TCopyObjects();
        copy->setSourceRepository(&host);
        copy->setTargetRepository(&host);
        copy->setTargetCopyCacheMgr(&target);
        // Follows the setting of both repositories and the target cache, and comes before the
        // graph is fetched from the copy operation.
        copy->initializeToCopy();
        folder.setCopyObjects(copy);
        graph = copy->getCopyGraph();
        // Done before an entry is in the graph, so add() has to file each node itself with
        // addToHash.
        graph->buildGraphHash();
    }
    // The reader is shared by the whole process, so leaving the scene's one in place would feed
    // the made-up percentage to later tests.
    ~IcmDynScene() { qvSetMemoryUsageReader(savedReader); }

    // An entry for a target named name with id id, referred to again at the given positions.
    TLookupObject* add(const QvUString& name, unsigned id, std::vector<uint32_t> laterReferences) {
        auto* entry = new TLookupObject(name, u"", u"Target");
        entry->setElement(u"TARGET", TLookupObject::kTargetElement);
        entry->setObjectType(2);
        entry->setReusable(1);
        EXPECT_EQ(0, folder.addObject(entry));
        entry->setFolder(&folder);
        auto* target = new TRepTarget();
        target->setName(name);
        target->m_objectId = id;
        // The host learns the target both by id and by name, so it can still be identified and
        // fetched again after its object was released from the entry.
        host.targets[id] = name;
        host.storeObjectId(kIcmFolderId, 2, name, id);
        entry->setObject(target, 0, 1);
        EXPECT_EQ(cache->addObject(entry), 0);
        // The graph answers 1 for an entry it took, where the folder and the cache answer 0.
        EXPECT_EQ(graph->addObject(entry, 0), 1);
        // Filed as the import files an entry it registers with the copy.
        TCopyGraphNode* node = graph->findNode(entry, nullptr);
        EXPECT_NE(node, nullptr);
        // A failed EXPECT_NE does not leave the function, and an ASSERT cannot be used in one that
        // returns a value, so the null case is guarded here.
        if (node != nullptr) {
            // The node is filed first as it is, and again once its copy is set. The target serves
            // as its own copy, which lets the node be found under that object in either role.
            graph->addToHash(node);
            node->setObjectCopy(target, 0);
            graph->addToHash(node, target, target);
        }
        // These later positions are what keeps a saved object in memory; an empty list means that
        // nothing refers to it again. The scene owns the referrers because the entry is given
        // plain pointers, which stay valid when the vector grows.
        for (uint32_t position : laterReferences) {
            referrers.push_back(std::make_unique<TLookupObject>(u"ref", u"", u"Mapping"));
            referrers.back()->setPosition(position);
            entry->addReference(referrers.back().get());
        }
        return entry;
    }
};

// A new handler would know nothing of entries registered with the first, so the second call must
// leave it in place.
TEST(ImportDynamicCaching, EnablingTwiceKeepsTheFirstHandler) {
    TImportRepositCache caches;
    caches.enableDynCaching();
    TDynCacheHandler* first = caches.getDynCacheHandler();
    caches.enableDynCaching();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(caches.getDynCacheHandler(), first);
}

TEST(ImportDynamicCaching, SavedObjectsStayWhenReferredToAgainAndGoWithWhatOnlyTheyUsed) {
    RefAssertScope asserts;
    IcmDynScene s;
    TLookupObject* later = s.add(u"LATER", 11, {40});
    TLookupObject* done = s.add(u"DONE", 12, {});
    TLookupObject* usedOnlyByDone = s.add(u"ONLYDONE", 13, {});
    TLookupObject* shared = s.add(u"SHARED", 14, {});
    // Links are recorded in both directions, as a dependency of the user and as a reference on the
    // thing used. SHARED gets a second reference from LATER, and that alone must save it when DONE
    // is released.
    done->addDependency(4, usedOnlyByDone);
    usedOnlyByDone->addReference(done);
    done->addDependency(4, shared);
    shared->addReference(done);
    shared->addReference(later);
    // Kept as a key for the graph look-up below. By then the object has been released, so the
    // pointer may be compared but not followed.
    TRepositObject* doneObject = done->getObject();

    // LATER is referred to again at position 40, so after the save it is registered as a candidate
    // for eviction and keeps its object.
    EXPECT_EQ(s.caches.saveToRepository(later, nullptr), 0);
    EXPECT_EQ(s.caches.getDynCacheHandler()->isRegistered(later), 1);
    EXPECT_NE(later->getObject(), nullptr);

    // DONE has no later reference, so it is released at once instead of being registered. ONLYDONE
    // was used by DONE alone and goes with it.
    EXPECT_EQ(s.caches.saveToRepository(done, nullptr), 0);
    EXPECT_EQ(s.caches.getDynCacheHandler()->isRegistered(done), 0);
    for (TLookupObject* gone : {done, usedOnlyByDone}) {
        EXPECT_EQ(gone->getObject(), nullptr);
        EXPECT_EQ(gone->isRemoved(), 1);
    }
    EXPECT_NE(shared->getObject(), nullptr);
    EXPECT_EQ(shared->isRemoved(), 0);
    // The graph no longer finds a node under the released object.
    EXPECT_EQ(s.graph->findNodesByHash(doneObject), nullptr);
    EXPECT_EQ(s.target.asked["saveModifiedData"], 2);
    EXPECT_EQ(asserts.count(), 0u);

    // A failed save releases nothing.
    s.target.saveResult = -1;
    // The failed result is passed on and the object stays, since releasing something that was not
    // written would lose it.
    EXPECT_EQ(s.caches.saveToRepository(shared, nullptr), -1);
    EXPECT_NE(shared->getObject(), nullptr);
}

TEST(ImportDynamicCaching, EvictionTakesTheFurthestNextReferenceFirstAndStopsAtTheThreshold) {
    RefAssertScope asserts;
    IcmDynScene s;
    TLookupObject* near = s.add(u"NEAR", 21, {10});
    TLookupObject* far = s.add(u"FAR", 22, {30});
    TLookupObject* middle = s.add(u"MIDDLE", 23, {20});
    for (TLookupObject* entry : {near, far, middle}) ASSERT_EQ(s.caches.saveToRepository(entry, nullptr), 0);

    // A reading equal to the threshold counts as low enough: at 70 with a limit of 70, shrink
    // succeeds and releases nothing.
    g_icmMemoryPercent = 70;
    EXPECT_EQ(s.caches.shrink(70), 0);
    for (TLookupObject* entry : {near, far, middle}) EXPECT_NE(entry->getObject(), nullptr);

    TDynCacheHandler* handler = s.caches.getDynCacheHandler();
    std::vector<TLookupObject*> order;
    // evictOne answers 0 as long as it released something. After each call the inner loop notes
    // the entry that is newly marked removed; the search skips those already noted. With next
    // references at 10, 30 and 20 the order is far, middle, near, so what is needed soonest stays
    // longest.
    while (handler->evictOne() == 0)
        for (TLookupObject* entry : {near, far, middle})
            if (entry->isRemoved() && std::find(order.begin(), order.end(), entry) == order.end())
                order.push_back(entry);
    EXPECT_EQ(order, (std::vector<TLookupObject*>{far, middle, near}));
    EXPECT_EQ(handler->evictOne(), -1);
    // Above the threshold with nothing left to release.
    g_icmMemoryPercent = 90;
    // 90 is above 70 but the handler has run out of entries, so shrink reports -1 instead of
    // looping on.
    EXPECT_EQ(s.caches.shrink(70), -1);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(ImportDynamicCaching, AnEvictedObjectIsReadBackWhenAskedForByName) {
    RefAssertScope asserts;
    IcmDynScene s;
    TLookupObject* entry = s.add(u"ORDERS", 31, {50});
    ASSERT_EQ(s.caches.saveToRepository(entry, nullptr), 0);
    ASSERT_EQ(s.caches.getDynCacheHandler()->evictOne(), 0);
    ASSERT_EQ(entry->getObject(), nullptr);
    // A look-up by id must not trigger a fetch; the name look-up below is what brings the object
    // back.
    EXPECT_EQ(s.cache->getObject(31u, 2u, 1), nullptr);  // not cached to a look-up by id

    TRepositObject* back = s.cache->getObject(u"orders", 2, u"", 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getObjectId(), 31u);
    // The entry and the caller must share one object. If the entry stayed empty, the next look-up
    // by name would fetch a second copy.
    EXPECT_EQ(entry->getObject(), back);
    EXPECT_EQ(s.host.targetFetches, 1);
    // The graph finds the entry's node under the object read back, as its copy.
    TCopyGraphNode* node = s.graph->findNodeByHash(back, TCopyGraph::FindObjectCopy);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getObject(), entry);
    // Served from the refilled holder afterwards, by name and by id.
    EXPECT_EQ(s.cache->getObject(u"ORDERS", 2, u"", 1), back);
    // The same id that missed while the object was evicted now hits, because reading back put the
    // object into the holder again. The fetch count stays at 1.
    EXPECT_EQ(s.cache->getObject(31u, 2u, 1), back);
    EXPECT_EQ(s.host.targetFetches, 1);
    EXPECT_EQ(asserts.count(), 0u);
}

// Readings outside 0 to 100 are pulled to the nearer end: -4 becomes 0 and 140 becomes 100.
TEST(QvMemoryUsage, TheReaderCanBeReplacedAndItsAnswerIsBounded) {
    struct Case {
        int reading;
        int percent;
    } cases[] = {{55, 55}, {-4, 0}, {140, 100}};
    for (const Case& c : cases) {
        g_icmMemoryPercent = c.reading;
        QvMemoryUsageFn saved = qvSetMemoryUsageReader(icmMemoryReader);
        EXPECT_EQ(QvGetSystemMemoryUsagePercent(), c.percent) << c.reading;
        // Put back in each round, so the reading taken after the loop comes from the normal
        // reader. Its value depends on the machine, which is why just its range is checked.
        qvSetMemoryUsageReader(saved);
    }
    const int own = QvGetSystemMemoryUsagePercent();
    EXPECT_GE(own, 0);
    EXPECT_LE(own, 100);
}

// ---- primary keys ----

// A repository with a database-type registry, so that a source's definition takes its type.
class IcmKeysHost : public IcmHost {
  public:
    IcmKeysHost() { setDbTypeRegistry(&registry); }
    // The registry member is destroyed before the base class, so the base must give up its pointer
    // first.
    ~IcmKeysHost() override { setDbTypeRegistry(nullptr); }
    // A copy would carry a base pointer to the registry of the object it was copied from, so
    // copying is ruled out.
    IcmKeysHost(const IcmKeysHost&) = delete;
    IcmKeysHost& operator=(const IcmKeysHost&) = delete;
    NRTS registry;
};

// One field of a table the key tests build; parent is the index of an earlier field (sources
// only), -1 for the top level.
struct IcmKeyField {
    uint32_t id;
    const char16_t* name;
    uint32_t keyType;
    int deleted;
    int parent;
};

// The entry a key record is expected to hold.
struct IcmKeyEntry {
    uint32_t id;
    const char16_t* name;
    uint32_t keyType;
};

constexpr uint32_t kIcmKeyTable = 7;
constexpr uint32_t kIcmOtherTable = 99;
constexpr uint32_t kIcmKeyDbType = 5;

// Hands the cache's objects back without deleting the sources' definitions (each comes back in
// place of its source), which the tests own.
void icmKeysRelease(TImportFolderCache& cache) {
    RWTPtrOrderedVector<TRepositObject> held;
    cache.getAllObjectsToDelete(held);
    for (TRepositObject* object : held)
        if (object->getObjectType() != 1 && dynamic_cast<TRepDBD*>(object) == nullptr) delete object;
    // Forgets the pointers without deleting: the targets were deleted in the loop, and the
    // definitions still belong to the tests.
    held.clear();
}

TEST(ImportFolderCacheKeys, KeyRecordsFollowTheHeldSourcesAndTargets) {
    constexpr uint32_t P = TSourceField::KEY_PRIMARY;
    constexpr uint32_t F = TSourceField::KEY_FOREIGN;
    // The rows use P for sources and targets alike, which holds only while both field classes give
    // the flag the same value.
    static_assert(uint32_t{TSourceField::KEY_PRIMARY} == uint32_t{TTargetField::KEY_PRIMARY});
    struct Case {
        const char* what;
        uint32_t type;  // 1 source, 2 target
        std::vector<IcmKeyField> fields;
        int tableDeleted;
        // The record the list held before (from the repository), with one entry, when given.
        const char16_t* oldName;
        uint32_t oldFieldId;
        std::vector<IcmKeyEntry> expected;  // empty: no record for the table
    } cases[] = {
        {"a source without key field has no record",
         1,
         {{11, u"ID", 0, 0, -1}, {12, u"NAME", F, 0, -1}},
         0,
         nullptr,
         0,
         {}},
        {"a source's keys, one below a group",
         1,
         {{10, u"GRP", 0, 0, -1}, {11, u"ID", P, 0, 0}, {12, u"NAME", 0, 0, 0}, {13, u"CODE", P | F, 0, -1}},
         0,
         nullptr,
         0,
         {{11, u"ID", P}, {13, u"CODE", P | F}}},
        {"a deleted key field makes no record", 1, {{11, u"ID", P, 1, -1}}, 0, nullptr, 0, {}},
        {"deleting a source's last key removes its record", 1, {{11, u"ID", P, 1, -1}}, 0, u"Orders", 11, {}},
        {"a key no longer primary removes its record", 1, {{11, u"ID", F, 0, -1}}, 0, u"Orders", 11, {}},
        {"a deleted source loses its record", 1, {{11, u"ID", P, 0, -1}}, 1, u"Orders", 11, {}},
        {"renames reach the record and its entry",
         1,
         {{11, u"ID", P | F, 0, -1}},
         0,
         u"Old",
         11,
         {{11, u"ID", P | F}}},
        {"one of two keys deleted keeps the other",
         1,
         {{11, u"ID", P, 1, -1}, {12, u"NO", P, 0, -1}},
         0,
         u"Orders",
         11,
         {{12, u"NO", P}}},
        {"a target without key field has no record", 2, {{11, u"ID", 0, 0, -1}}, 0, nullptr, 0, {}},
        {"a target's keys",
         2,
         {{11, u"ID", P, 0, -1}, {12, u"NAME", 0, 0, -1}, {13, u"NO", P, 0, -1}},
         0,
         nullptr,
         0,
         {{11, u"ID", P}, {13, u"NO", P}}},
        {"deleting a target's last key removes its record", 2, {{11, u"ID", P, 1, -1}}, 0, u"Orders", 11, {}},
        {"a deleted target loses its record", 2, {{11, u"ID", P, 0, -1}}, 1, u"Orders", 11, {}},
    };
    // Each row compares the record after the refresh with the one before it. In "one of two keys
    // deleted" the old record lists field 11; that field is now deleted and field 12 is primary,
    // so the record stays and holds 12 alone. A foreign key flag without the primary one makes no
    // entry.
    for (const Case& c : cases) {
        IcmKeysHost host;
        IcmTargetCache target(&host);
        TImportFolderCache cache(u"F", kIcmFolderId);
        cache.setTargetCacheMgr(&target);
        cache.setRepository(&host);

        // Owns the definition and, through setSource, the source. It is destroyed before the
        // cache, so icmKeysRelease has to empty the cache at the end of the round.
        std::unique_ptr<TRepDBD> dbd;
        TRepSourceTarget* table = nullptr;
        std::vector<TTableField*> made;
        if (c.type == 1) {
            dbd = std::make_unique<TRepDBD>();
            dbd->changeReposit(&host);
            dbd->setName(u"Db1");
            auto* source = new TRepSource;
            source->changeReposit(&host);
            source->setName(u"Orders");
            source->m_objectId = kIcmKeyTable;
            dbd->setSource(source);
            dbd->setDbType(kIcmKeyDbType, 0);
            for (const IcmKeyField& f : c.fields) {
                auto* field = new TSourceField;
                field->m_name = f.name;
                field->m_fieldId = f.id;
                field->m_keyType = f.keyType;
                field->setDeleted(f.deleted);
                field->setParentTable(source);
                auto* parent = f.parent >= 0 ? static_cast<TSourceField*>(made[f.parent]) : nullptr;
                field->m_parentField = parent;
                // Finds the first field on the level the new one belongs to and walks to the end,
                // so siblings keep the order of the row. For the group row, ID becomes the first
                // child of GRP, NAME follows ID, and CODE follows GRP at the top level.
                TSourceField* last = parent != nullptr ? parent->m_firstChild
                                                       : static_cast<TSourceField*>(source->getFirstField());
                if (last == nullptr) {
                    if (parent != nullptr)
                        parent->m_firstChild = field;
                    else
                        source->setFirstField(field);
                } else {
                    while (last->m_sibling != nullptr) last = last->m_sibling;
                    last->m_sibling = field;
                }
                made.push_back(field);
            }
            table = source;
        } else {
            auto* t = new TRepTarget;
            t->changeReposit(&host);
            t->setName(u"Orders");
            t->m_objectId = kIcmKeyTable;
            t->m_dbType = kIcmKeyDbType;
            for (const IcmKeyField& f : c.fields) {
                auto* field = new TTargetField;
                field->m_name = f.name;
                field->m_fieldId = f.id;
                field->m_keyFlags = f.keyType;
                field->setDeleted(f.deleted);
                t->appendField(field);
            }
            table = t;
        }
        table->setDeleted(c.tableDeleted);
        ASSERT_EQ(cache.addObject(static_cast<TRepositObject*>(table)), 0) << c.what;

        const QvUString qualified = c.type == 1 ? QvUString(u"Db1:Orders") : QvUString(u"Orders");
        TPriKeysList keys;
        // A table the cache does not hold keeps its record whatever happens to the others.
        auto* other = new TPriKeys(kIcmOtherTable, u"Other", u"Db1:Other", 3);
        other->insertField(new TPriFldKeys(1, 1, u"K", other));
        keys.insert(other);
        if (c.oldName != nullptr) {
            const QvUString oldQualified =
                c.type == 1 ? u"Db1:" + QvUString(c.oldName) : QvUString(c.oldName);
            auto* old = new TPriKeys(kIcmKeyTable, c.oldName, oldQualified, 0);
            // The old entry carries the name "OLDNAME" and the primary flag alone, and its record
            // has database type 0. The checks below therefore fail if the refresh leaves a stale
            // value in a record it keeps.
            old->insertField(new TPriFldKeys(c.oldFieldId, P, u"OLDNAME", old));
            keys.insert(old);
        }

        const int result = c.type == 1 ? cache.getAllPriSourceKeys(keys, kIcmFolderId, 0)
                                       : cache.getAllPriTargetKeys(keys, kIcmFolderId, 0);
        EXPECT_EQ(result, 0) << c.what;
        // The other kind's refresh leaves the list alone.
        const int otherKind = c.type == 1 ? cache.getAllPriTargetKeys(keys, kIcmFolderId, 0)
                                          : cache.getAllPriSourceKeys(keys, kIcmFolderId, 0);
        EXPECT_EQ(otherKind, 0) << c.what;

        ASSERT_EQ(TPriKeys::findIn(keys, kIcmOtherTable), other) << c.what;
        EXPECT_EQ(other->getFields().entries(), 1u) << c.what;
        TPriKeys* record = TPriKeys::findIn(keys, kIcmKeyTable);
        // The record of the other table counts for one, so the total is 1 when this table should
        // have none and 2 when it should have its own.
        EXPECT_EQ(keys.entries(), c.expected.empty() ? 1u : 2u) << c.what;
        if (c.expected.empty()) {
            EXPECT_EQ(record, nullptr) << c.what;
        } else if (record == nullptr) {
            // Reports the failure without leaving the test, so the round still reaches the
            // clean-up and the remaining rows are run.
            ADD_FAILURE() << c.what << ": no record";
        } else {
            EXPECT_EQ(record->getName(), QvUString(u"Orders")) << c.what;
            EXPECT_EQ(record->getQualifiedName(), qualified) << c.what;
            // A source's record takes the type from its definition, while a target's stays at 0
            // even though the table itself was given type 5.
            EXPECT_EQ(record->getDbType(), c.type == 1 ? kIcmKeyDbType : 0u) << c.what;
            ASSERT_EQ(record->getFields().entries(), c.expected.size()) << c.what;
            // Compared by position, so the order counts too: in the group row the nested ID comes
            // before CODE, which follows the group at the top level.
            for (size_t i = 0; i < c.expected.size(); ++i) {
                const TPriFldKeys* entry = record->getFields()[i];
                EXPECT_EQ(entry->getFieldId(), c.expected[i].id) << c.what;
                EXPECT_EQ(entry->getName(), QvUString(c.expected[i].name)) << c.what;
                EXPECT_EQ(entry->getKeyType(), c.expected[i].keyType) << c.what;
                EXPECT_EQ(entry->getOwner(), record) << c.what;
            }
        }
        keys.clearAndDestroy();
        icmKeysRelease(cache);
    }
}

}  // namespace
