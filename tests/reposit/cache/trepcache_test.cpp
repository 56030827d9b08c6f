// The agent-cache key, and the part of the agent cache that cached objects use to give
// themselves back.
#include "reposit/cache/trepcache.h"

#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/serial/tobject.h"
#include "tests/host/refassert.h"

using AssertRecorder = RefAssertScope;

namespace {

TRepCacheId key(uint32_t oid, const char* name, uint32_t fid = 7, uint32_t type = 2, uint32_t pid = 1,
                uint32_t vers = 3, int sc = 0, uint32_t flags = 0) {
    QvUString n(name);
    return TRepCacheId(oid, fid, type, pid, vers, sc, flags, name ? &n : nullptr);
}

}  // namespace

TEST(RepCacheId, EqualityFollowsIdsAndNames) {
    struct Case {
        TRepCacheId a, b;
        int equal;
    };
    const Case cases[] = {
        {key(0, "SRC"), key(42, "SRC"), 1},     // no id but the same name
        {key(5, "SRC"), key(6, "SRC"), 0},      // two different ids
        {key(5, "A"), key(5, "B"), 0},          // same id, two different names
        {key(5, nullptr), key(5, "B"), 1},      // one name empty
        {key(5, nullptr), key(6, nullptr), 0},  // ids differ, names equal but both non-zero
        {key(0, nullptr), key(6, "X"), 0},      // ids and names differ
        {key(5, "A", 7), key(5, "A", 8), 0},    // folder
        {key(5, "A", 7, 2), key(5, "A", 7, 3), 0},
        {key(5, "A", 7, 2, 1), key(5, "A", 7, 2, 9), 0},
        {key(5, "A", 7, 2, 1, 3), key(5, "A", 7, 2, 1, 4), 0},
        {key(5, "A", 7, 2, 1, 3, 0), key(5, "A", 7, 2, 1, 3, 1), 0},
        {key(5, "A", 7, 2, 1, 3, 0, 0), key(5, "A", 7, 2, 1, 3, 0, 8), 0},
        {key(5, "a"), key(5, "A"), 0},  // names compare with case
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << i;
    }
}

TEST(RepCacheId, HashLeavesTheIdOutOfNamedKeys) {
    EXPECT_EQ(hashRepCacheId(key(0, "SRC")), hashRepCacheId(key(42, "SRC")));
    // Equal keys, different hashes: a lookup by the id-less key misses.
    EXPECT_NE(hashRepCacheId(key(5, nullptr)), hashRepCacheId(key(0, nullptr)));
    TRepCacheId k = key(5, nullptr, /*fid*/ 2, /*type*/ 1, /*pid*/ 0x1FF, /*vers*/ 3);
    // ((((0x1FF << 6) | 2) << 8 | 3) << 2 | 1) << 8 | 5, truncated to 32 bits.
    uint32_t h = 0x1FF;
    h = (h << 6) | 2;
    h = (h << 8) | 3;
    h = (h << 2) | 1;
    h = (h << 8) | 5;
    EXPECT_EQ(hashRepCacheId(k), h);
    // Only the low 8 bits of the parent id survive the later shifts.
    EXPECT_EQ(hashRepCacheId(key(5, nullptr, 2, 1, 0x1FF, 3)),
              hashRepCacheId(key(5, nullptr, 2, 1, 0x3FF, 3)));
}

TEST(RepCacheId, CopyLeavesTheOwningCacheBehind) {
    TRepAgentCache cache;
    TRepAgentCache other;
    TRepCacheId a = key(5, "A");
    a.setRepCache(&cache);
    a.setCheckedOutUserId(9);
    TRepCacheId copy(a);
    EXPECT_EQ(copy.getRepCache(), nullptr);
    EXPECT_EQ(copy.getCheckedOutUserId(), 9u);
    EXPECT_EQ(copy == a, 1);
    TRepCacheId assigned;
    assigned.setRepCache(&other);
    assigned = a;
    EXPECT_EQ(assigned.getRepCache(), &other);
    EXPECT_EQ(assigned.getName(), QvUString("A"));
}

TEST(RepCacheId, DumpWritesTheNumbersOnly) {
    char buf[TRepCacheId::kDumpSize];
    EXPECT_STREQ(TRepCacheId().dump(buf), "oid=0, fid=0, otype=0, pid=0, vers=0, sch=0, flgs=0");
    TRepCacheId k = key(0xFFFFFFFFu, "N", 2, 3, 4, 5, 1, 6);
    EXPECT_STREQ(k.dump(buf), "oid=-1, fid=2, otype=3, pid=4, vers=5, sch=1, flgs=6");
}

namespace {

// A cacheable object: carries its own key.
class CachedThing : public TObject {
  public:
    explicit CachedThing(uint32_t id, int* deleted = nullptr)
        : m_key(id, 1, 2, 0, 1, 0, 0, nullptr), m_deleted(deleted) {}
    ~CachedThing() override {
        if (m_deleted) ++*m_deleted;
    }
    TRepCacheId* getCacheId() const override { return const_cast<TRepCacheId*>(&m_key); }
    void setObjectRACached(int cached) override { m_cached = cached; }
    int isObjectRACached() const override { return m_cached; }
    TRepCacheId m_key;
    int m_cached = 0;
    int* m_deleted;
};

}  // namespace

TEST(RepAgentCache, ReleaseLowersTheUseCountOfAStoredObject) {
    int deleted = 0;
    TRepAgentCache cache(4, 0);
    auto* obj = new CachedThing(11, &deleted);
    obj->m_key.setRepCache(&cache);
    ASSERT_EQ(cache.addObject(obj, NEBTimeValue(1), 2), 0);
    EXPECT_EQ(obj->isObjectRACached(), 1);
    EXPECT_EQ(cache.useCount(obj), 2);
    EXPECT_EQ(cache.releaseObject(obj), 0);
    EXPECT_EQ(cache.useCount(obj), 1);
    EXPECT_EQ(cache.addObject(obj, NEBTimeValue(1), 1), -1) << "already cached";
    EXPECT_EQ(cache.releaseObject(obj), 0);
    EXPECT_EQ(cache.useCount(obj), 0);
    {
        AssertRecorder rec;
        EXPECT_EQ(cache.releaseObject(obj), 0);
        EXPECT_EQ(rec.count(), 1u) << "release below zero is reported";
        EXPECT_EQ(cache.useCount(obj), 0);
    }
    EXPECT_EQ(deleted, 0);
    // The unused entry goes with the cache (sanitizers would report a leak otherwise).
}

TEST(RepAgentCache, ReleaseOfAnUncachedObjectFails) {
    TRepAgentCache cache(4, 0);
    CachedThing notCached(1);
    {
        AssertRecorder rec;
        EXPECT_EQ(cache.releaseObject(&notCached), -1);
        EXPECT_EQ(cache.releaseObject(nullptr), -1);
        EXPECT_EQ(rec.count(), 2u);
    }
    CachedThing claimsCached(2);
    claimsCached.m_cached = 1;
    EXPECT_EQ(cache.releaseObject(&claimsCached), -1) << "no entry";
}

TEST(RepAgentCache, ZeroCapacityStoresNothing) {
    TRepAgentCache cache(0, 0);
    CachedThing obj(3);
    obj.m_key.setRepCache(&cache);
    EXPECT_EQ(cache.addObject(&obj, NEBTimeValue(1), 1), -1);
    EXPECT_EQ(obj.isObjectRACached(), 0);
}
