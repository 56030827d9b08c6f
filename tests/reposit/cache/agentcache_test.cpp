// The agent cache's entries: look-ups by key, replacement of the oldest unused entry, the write
// fence, debug messages and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/repository/cmnstorage.h"
#include "reposit/transformations/allwidg1.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/cache/cachetestobj.h"

namespace {

NEBTimeValue now() {
    return NEBOS::getTimeOfDay();
}

// Stores objects with ids first, first+1, ... each held once, then released when asked.
std::vector<CacheTestObject*> fill(TRepAgentCache& cache, uint32_t first, uint32_t count,
                                   std::atomic<int>* deleted, bool release) {
    std::vector<CacheTestObject*> objects;
    for (uint32_t i = 0; i < count; ++i) {
        auto* obj = new CacheTestObject(&cache, first + i, deleted);
        // EXPECT is used here because gtest's ASSERT macros return without a value, which a
        // function returning a vector cannot do. A failed store is recorded under its index and
        // the loop goes on.
        EXPECT_EQ(cache.addObject(obj, now(), 1), 0) << i;
        if (release) {
            // This gives back the single use that the store counted. The object stays cached but
            // unused, which makes it a candidate for replacement.
            EXPECT_EQ(cache.releaseObject(obj), 0);
        }
        objects.push_back(obj);
    }
    // With more objects than the cache can hold, the first pointers may already dangle: 33
    // released objects in a cache of 32 leave element 0 deleted. Callers should use just the
    // pointers they know to be cached still.
    return objects;
}

// One recorded call of the log function. `value` stays 0 for messages that are read without a
// number.
struct LoggedMessage {
    unsigned level;
    unsigned msgNo;
    QvUString text;
    unsigned value;
};
// The log function is a plain function pointer with no room for state, so the records go to a
// global that LogScope clears.
std::vector<LoggedMessage> g_logged;

extern "C" void recordLog(NEBLogMessageLevel level, const RepMessageContext*, unsigned msgNo, ...) {
    va_list ap;
    va_start(ap, msgNo);
    LoggedMessage m{level, msgNo, QvUString(va_arg(ap, const QvUChar*)), 0};
    // Reading a variadic argument that was not passed is undefined behaviour, so the number is
    // fetched just for the two messages known to carry one. A further message with a number has to
    // be added here, or its value is recorded as 0.
    if (msgNo == TRepAgentCache::kMsgCacheFull || msgNo == TRepAgentCache::kMsgEntriesStored)
        m.value = va_arg(ap, unsigned);
    va_end(ap);
    g_logged.push_back(m);
}

// Installs the recording log function for one test.
struct LogScope {
    // The previous function is saved before the body installs the recorder. Declare the scope
    // ahead of the cache under test, so that messages from the cache's destructor still reach the
    // recorder.
    LogScope() : m_previous(g_logFuncPtr) {
        g_logged.clear();
        g_logFuncPtr = &recordLog;
    }
    ~LogScope() { g_logFuncPtr = m_previous; }
    QvLogFuncPtr m_previous;
};

}  // namespace

TEST(AgentCache, LookupFollowsKeyEqualityAndHash) {
    TRepAgentCache cache;
    auto* named = new CacheTestObject(&cache, 5, nullptr, "SRC");
    auto* unnamed = new CacheTestObject(&cache, 6, nullptr);
    ASSERT_EQ(cache.addObject(named, now(), 1), 0);
    ASSERT_EQ(cache.addObject(unnamed, now(), 1), 0);
    // A named key without an id hashes like the stored one and equals it.
    EXPECT_EQ(cache.getObject(CacheTestObject::key(0, "SRC")), named);
    // One use comes from the store and one from the successful look-up, so two releases are due
    // below.
    EXPECT_EQ(cache.useCount(named), 2);
    // Equal to the stored key but hashed apart: the look-up misses.
    EXPECT_EQ(cache.getObject(CacheTestObject::key(0)), nullptr);
    EXPECT_EQ(cache.getObject(CacheTestObject::key(7)), nullptr);
    EXPECT_EQ(cache.releaseObject(named), 0);
    EXPECT_EQ(cache.releaseObject(named), 0);
    EXPECT_EQ(cache.releaseObject(unnamed), 0);
    EXPECT_EQ(cache.releaseObject(unnamed), 0);
}

TEST(AgentCache, FullCacheReplacesTheOldestUnusedEntry) {
    // One arrangement of four entries with ids 1 to 4, and the entry that a fifth store should
    // push out.
    struct Case {
        const char* what;
        std::vector<bool> inUse;  // per entry, oldest first
        bool hitOldest;           // the oldest is fetched and released again before the store
        int victim;               // index replaced, or -1 when the store fails
    };
    // The victim is the first false in `inUse`: with {true, true, false, false} that is index 2,
    // the object with id 3. The second row keeps victim 0 although the entry was just fetched, so
    // age counts from the store and not from the last use.
    const Case cases[] = {
        {"all released", {false, false, false, false}, false, 0},
        {"a hit does not renew the oldest", {false, false, false, false}, true, 0},
        {"two oldest in use", {true, true, false, false}, false, 2},
        {"only the newest unused", {true, true, true, false}, false, 3},
        {"all in use", {true, true, true, true}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<int> deleted{0};
        // The cache is held by pointer so that the test can destroy it at a chosen moment and then
        // read the deletion counter.
        auto cache = std::make_unique<TRepAgentCache>(4, 0);
        std::vector<CacheTestObject*> objects;
        for (uint32_t i = 0; i < 4; ++i) {
            auto* obj = new CacheTestObject(cache.get(), i + 1, &deleted);
            ASSERT_EQ(cache->addObject(obj, now(), 1), 0);
            if (!c.inUse[i]) {
                ASSERT_EQ(cache->releaseObject(obj), 0);
            }
            objects.push_back(obj);
        }
        if (c.hitOldest) {
            // Ids start at 1, so key 1 belongs to objects[0]. The release right after brings the
            // entry back to unused, leaving the hit as the one difference from the first row.
            ASSERT_EQ(cache->getObject(CacheTestObject::key(1)), objects[0]);
            ASSERT_EQ(cache->releaseObject(objects[0]), 0);
        }
        auto* extra = new CacheTestObject(cache.get(), 99, &deleted);
        const int rc = cache->addObject(extra, now(), 1);
        EXPECT_EQ(cache->entries(), 4u);
        if (c.victim < 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(deleted.load(), 0);
            EXPECT_EQ(extra->isObjectRACached(), 0) << "the object stays the caller's, untouched";
            for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(cache->useCount(objects[i]), 1);
            // A refused object still belongs to the caller. Deleting it raises the counter, which
            // is then set back to 0 so that the final check sees just the deletions made by the
            // cache.
            delete extra;
            deleted = 0;
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(deleted.load(), 1) << "the replaced object is deleted";
            EXPECT_EQ(cache->getObject(CacheTestObject::key(static_cast<uint32_t>(c.victim) + 1)), nullptr);
            EXPECT_EQ(cache->getObject(CacheTestObject::key(99)), extra);
            // Two releases match the store and the look-up just above.
            EXPECT_EQ(0, cache->releaseObject(extra));
            EXPECT_EQ(0, cache->releaseObject(extra));
        }
        // The remaining uses are given back before the cache is destroyed, because an entry in use
        // would be left undeleted and the count below would fall short.
        for (uint32_t i = 0; i < 4; ++i)
            if (c.inUse[i]) EXPECT_EQ(0, cache->releaseObject(objects[i]));
        cache.reset();
        // After a replacement the total is one victim plus the four entries left, 5. After a
        // failed store it is the original four.
        EXPECT_EQ(deleted.load(), c.victim < 0 ? 4 : 5) << "the cache frees what it holds";
    }
}

TEST(AgentCache, CapacityPlusOneReleasedObjectsKeepCapacityEntries) {
    std::atomic<int> deleted{0};
    TRepAgentCache cache(32, 0);
    // The first 32 stores fill the cache and the 33rd replaces the oldest, id 1. Finding id 2
    // further down shows that the replacement stopped at one entry.
    fill(cache, 1, 33, &deleted, true);
    EXPECT_EQ(cache.entries(), 32u);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(cache.getObject(CacheTestObject::key(1)), nullptr);
    TObject* kept = cache.getObject(CacheTestObject::key(2));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(0, cache.releaseObject(kept));
}

TEST(AgentCache, StoringTwiceKeepsTheFirstEntry) {
    TRepAgentCache cache(4, 0);
    auto* obj = new CacheTestObject(&cache, 1);
    // The third argument is the number of uses the entry starts with, so two releases are needed
    // at the end.
    ASSERT_EQ(cache.addObject(obj, now(), 2), 0);
    // The twin lives on the stack, which works because the store is refused and the cache does not
    // become its owner.
    CacheTestObject twin(&cache, 1);
    EXPECT_EQ(cache.addObject(obj, now(), 1), -1);
    EXPECT_EQ(cache.addObject(&twin, now(), 1), -1) << "an equal key is already cached";
    // Neither refused store added a use: the count is still the 2 given at first.
    EXPECT_EQ(cache.useCount(obj), 2);
    EXPECT_EQ(0, cache.releaseObject(obj));
    EXPECT_EQ(0, cache.releaseObject(obj));
}

TEST(AgentCache, DebugModeLogsStoresAndAFullCache) {
    LogScope log;
    {
        TRepAgentCache cache(200, 0);
        cache.setRepoName(QvUString(u"REPO"));
        cache.setCacheDebugMode(1);
        fill(cache, 1, 99, nullptr, true);
        EXPECT_TRUE(g_logged.empty());
        // Ninety-nine stores log nothing; the hundredth logs one message, which carries the number
        // 99.
        fill(cache, 100, 1, nullptr, true);
        ASSERT_EQ(g_logged.size(), 1u);
        EXPECT_EQ(g_logged[0].level, 4096u);
        EXPECT_EQ(g_logged[0].msgNo, 51455u);
        EXPECT_EQ(g_logged[0].value, 99u);
        EXPECT_EQ(g_logged[0].text, QvUString(u"REPO"));
    }
    g_logged.clear();
    {
        TRepAgentCache cache(2, 1);
        // The third store already replaces an entry in this cache of two, but silently, since
        // debug mode is still off.
        fill(cache, 1, 3, nullptr, true);
        EXPECT_TRUE(g_logged.empty()) << "nothing without debug mode";
        cache.setCacheDebugMode(1);
        fill(cache, 4, 1, nullptr, true);
        cache.writeCallStarts();
        cache.writeCallStarts();
        cache.writeCallEnds();
        cache.writeCallEnds();
        std::vector<std::pair<unsigned, unsigned>> seen;
        for (const auto& m : g_logged) seen.emplace_back(m.msgNo, m.value);
        // The fourth store finds the cache full and reports 2. The two nested starts and two ends
        // that follow give one message of each kind, not two; their 0 is the recorder's default.
        const std::vector<std::pair<unsigned, unsigned>> expected = {{51454, 2}, {51452, 0}, {51453, 0}};
        EXPECT_EQ(seen, expected);
    }
}

TEST(AgentCache, WriteFenceHidesEntriesAndMakesOlderOnesStale) {
    std::atomic<int> deleted{0};
    // The second argument turns the write fence on; with 0, as in the next test, write calls hide
    // nothing.
    TRepAgentCache cache(8, 1);
    auto unused = fill(cache, 1, 1, &deleted, true);
    auto* held = new CacheTestObject(&cache, 2, &deleted);
    // Stored with two uses: one is released while the write is open, the other after the entry has
    // become stale.
    ASSERT_EQ(cache.addObject(held, now(), 2), 0);
    cache.writeCallStarts();
    cache.writeCallStarts();
    EXPECT_EQ(cache.getObject(CacheTestObject::key(1)), nullptr);
    CacheTestObject during(&cache, 3);
    EXPECT_EQ(cache.addObject(&during, now(), 1), -1) << "no store while a write is open";
    cache.writeCallEnds();
    EXPECT_EQ(cache.getObject(CacheTestObject::key(1)), nullptr) << "still one write open";
    // Hidden entries still occupy the cache; the fence affects what look-ups return, not what is
    // stored.
    EXPECT_EQ(cache.entries(), 2u);
    EXPECT_EQ(cache.releaseObject(held), 0) << "releasing ignores the fence";
    cache.writeCallEnds();
    // Stale now: the unused entry vanishes on look-up; the one in use stays until released.
    EXPECT_EQ(cache.getObject(CacheTestObject::key(1)), nullptr);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(cache.getObject(CacheTestObject::key(2)), nullptr);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(cache.entries(), 1u);
    EXPECT_EQ(cache.releaseObject(held), 0);
    EXPECT_EQ(cache.getObject(CacheTestObject::key(2)), nullptr);
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_EQ(cache.entries(), 0u);
    // An entry stored after the write ended is returned.
    auto after = fill(cache, 4, 1, &deleted, true);
    EXPECT_EQ(cache.getObject(CacheTestObject::key(4)), after[0]);
    EXPECT_EQ(0, cache.releaseObject(after[0]));
    // An unmatched end is reported and changes nothing.
    RefAssertScope asserts;
    // Both writes are already closed here. The look-up that follows proves that the extra end
    // neither hid the entry nor made it stale.
    cache.writeCallEnds();
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(cache.getObject(CacheTestObject::key(4)), after[0]);
    EXPECT_EQ(0, cache.releaseObject(after[0]));
}

TEST(AgentCache, WithoutWritesTheFenceDoesNothing) {
    TRepAgentCache cache(8, 0);
    auto objects = fill(cache, 1, 1, nullptr, true);
    cache.writeCallStarts();
    EXPECT_EQ(cache.getObject(CacheTestObject::key(1)), objects[0]);
    cache.writeCallEnds();
    EXPECT_EQ(cache.getObject(CacheTestObject::key(1)), objects[0]);
    EXPECT_EQ(0, cache.releaseObject(objects[0]));
    EXPECT_EQ(0, cache.releaseObject(objects[0]));
}

TEST(AgentCache, DestructionLeavesObjectsInUseToTheirUsers) {
    std::atomic<int> deleted{0};
    auto cache = std::make_unique<TRepAgentCache>(4, 0);
    fill(*cache, 1, 2, &deleted, true);
    // This object keeps the use from its store, so it is still in use when the cache goes.
    auto held = fill(*cache, 3, 1, &deleted, false);
    {
        RefAssertScope asserts;
        cache.reset();
        EXPECT_EQ(asserts.count(), 1u) << "the entry in use is reported";
    }
    EXPECT_EQ(deleted.load(), 2);
    // The cache left this object alone, so the test has to delete it. The counter it was given is
    // declared first and therefore still exists.
    delete held[0];
}

namespace {
// A mapplet transformation that carries its agent-cache key.
class KeyedMapplet : public TMappletWidget {
  public:
    explicit KeyedMapplet(TRepAgentCache* cache) : m_key(CacheTestObject::key(44)) {
        m_key.setRepCache(cache);
    }
    // The key is a member of a const object here, yet the interface hands out a mutable pointer,
    // hence the cast.
    TRepCacheId* getCacheId() const override { return const_cast<TRepCacheId*>(&m_key); }

  private:
    TRepCacheId m_key;
};
}  // namespace

// Storing clears the repository reference of the mapplet and of its shortcut, never of the mapping
// it carries, which other users of the repository still reach.
TEST(AgentCache, AStoredMappletKeepsItsMappingsRepository) {
    // Declared first so that it outlives the cache and the mapping, which still points to it after
    // the store.
    TRefRepository repo;
    TRepAgentCache cache(4, 0);
    auto* mapplet = new KeyedMapplet(&cache);
    mapplet->changeReposit(&repo);
    auto* shortcut = new TRepShortCut;
    shortcut->changeReposit(&repo);
    mapplet->setShortcutObject(shortcut);
    auto* mapping = new TLoaderMapping;
    mapping->changeReposit(&repo);
    mapplet->adoptMapping(mapping);
    ASSERT_EQ(cache.addObject(mapplet, now(), 1), 0);
    EXPECT_EQ(mapplet->isObjectRACached(), 1);
    EXPECT_EQ(mapplet->getRepository(), nullptr);
    EXPECT_EQ(shortcut->getRepository(), nullptr);
    EXPECT_EQ(mapping->getRepository(), &repo);
    // This gives back the store's use, so the cache finds the entry unused when it is destroyed at
    // the end of the test.
    EXPECT_EQ(cache.releaseObject(mapplet), 0);
}
