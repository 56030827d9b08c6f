// The deep-copy engine's id maps: recording, conversion between the halves of the id range,
// sub-ids, batch allocation from the repository's sequences, bucket sizing and re-keying.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reposit/object/seqmap.h"
#include "reposit/primitives/tcopy.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// A repository whose sequences hand out consecutive ids from `next` (logged like every host call;
// a hook or scripted result can make a request fail).
class SequenceRepository : public TRefRepository {
  public:
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int rc = TRefRepository::getNextSequence(name, firstId, count);
        if (rc == 0) {
            *firstId = m_zeroFirst ? 0 : next;
            if (!m_zeroFirst) next += count;
        }
        return rc;
    }
    unsigned next = 1000;
    bool m_zeroFirst = false;
};

// Reaches the protected members the tests check.
class Engine : public TDeepCopy {
  public:
    using TDeepCopy::allocateIds;
    using TDeepCopy::getHashSizeBySequence;
    using TDeepCopy::getNewId;
    using TDeepCopy::getOldId;
    using TDeepCopy::initAssocIdList;
};

// The import's kind of engine: it keeps the entries met in the current pass.
class PassEngine : public Engine {
  protected:
    TCopyIDMapHash* getCurrentObjectIDList() override { return currentPassList(); }
};

struct CopyMapSequenceCall {
    std::string name;
    std::string count;
};

std::vector<CopyMapSequenceCall> copyMapSequenceCalls(const TRefRepository& rep) {
    std::vector<CopyMapSequenceCall> out;
    for (const RefCall& c : rep.calls())
        if (c.name == "getNextSequence") out.push_back({c.args[0], c.args[2]});
    return out;
}

// The old ids in the order a map with `buckets` buckets visits them (insertion order within a
// bucket).
std::vector<uint32_t> bucketOrder(uint32_t kind, const std::vector<uint32_t>& oldIds, uint32_t buckets) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < buckets; ++b)
        for (uint32_t id : oldIds) {
            TCopyIDMap probe(kind, id, 0);
            if (hashCopyIDMap(probe) % buckets == b) out.push_back(id);
        }
    return out;
}

}  // namespace

TEST(CopyIdHash, MixesKindAndOldIdAsFixedBitOperations) {
    struct Case {
        uint32_t kind, oldId, hash;
    } cases[] = {
        {1, 0, 0x5c988767u},
        {4, 12345, 0x55a1d0e9u},
        {2, 10, 0xd8d74e13u},
        {56, 0xFFFFFFFFu, 0x1ac4c1d5u},  // the kind's high bits fall off the 32-bit key
    };
    for (const Case& c : cases) {
        TCopyIDMap entry(c.kind, c.oldId, 0);
        EXPECT_EQ(hashCopyIDMap(entry), c.hash) << c.kind << "/" << c.oldId;
    }
}

TEST(CopyIdHash, IteratesBucketByBucketInInsertionOrderAndRemovesTheFirstEqualEntry) {
    TCopyIDMapHash table(0);  // 0 buckets asked: 2 given
    EXPECT_EQ(table.buckets(), 2u);
    std::vector<TCopyIDMap*> entries;
    for (uint32_t id = 1; id <= 6; ++id) entries.push_back(new TCopyIDMap(3, id, id * 10));
    TCopyIDMap* duplicate = new TCopyIDMap(3, 4, 999);
    for (TCopyIDMap* e : entries) table.insert(e);
    table.insert(duplicate);
    EXPECT_EQ(table.entries(), 7u);

    std::vector<uint32_t> visited;
    table.apply([&](TCopyIDMap* e) { visited.push_back(e->oldId); });
    // The duplicate of 4 went to the tail of 4's bucket.
    const std::vector<uint32_t> expected = bucketOrder(3, {1, 2, 3, 4, 5, 6, 4}, 2);
    EXPECT_EQ(visited, expected);

    EXPECT_EQ(table.find(3, 4), entries[3]);
    EXPECT_EQ(table.remove(TCopyIDMap(3, 4, 0)), entries[3]);
    EXPECT_EQ(table.find(3, 4), duplicate);  // the next equal entry is found now
    EXPECT_EQ(table.remove(TCopyIDMap(3, 4, 0)), duplicate);
    EXPECT_EQ(table.find(3, 4), nullptr);
    EXPECT_EQ(table.remove(TCopyIDMap(3, 4, 0)), nullptr);
    delete entries[3];
    delete duplicate;
    table.clearAndDestroy();
    EXPECT_TRUE(table.isEmpty());
}

// Keys at the edges of the packed (kind, id) key, kind 0 with id 0 among them, each with a
// duplicate: found, the duplicate found next, and gone once both are removed.
TEST(CopyIdHash, FindsAndRemovesKeysAtTheEdgesOfTheirRange) {
    struct Case {
        uint32_t kind, oldId;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    TCopyIDMapHash table(TDeepCopy::kDefaultIdHashSize);
    uint32_t newId = 1;
    for (const Case& c : cases) table.insert(new TCopyIDMap(c.kind, c.oldId, newId++));
    for (const Case& c : cases) table.insert(new TCopyIDMap(c.kind, c.oldId, newId++));
    const uint32_t count = static_cast<uint32_t>(std::size(cases));
    for (uint32_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        ASSERT_NE(table.find(c.kind, c.oldId), nullptr) << c.kind << "/" << c.oldId;
        EXPECT_EQ(table.find(c.kind, c.oldId)->newId, 1 + i) << c.kind << "/" << c.oldId;
        std::unique_ptr<TCopyIDMap> first(table.remove(TCopyIDMap(c.kind, c.oldId, 0)));
        ASSERT_NE(table.find(c.kind, c.oldId), nullptr) << c.kind << "/" << c.oldId;
        EXPECT_EQ(table.find(c.kind, c.oldId)->newId, 1 + count + i) << c.kind << "/" << c.oldId;
        std::unique_ptr<TCopyIDMap> second(table.remove(TCopyIDMap(c.kind, c.oldId, 0)));
        EXPECT_EQ(table.find(c.kind, c.oldId), nullptr) << c.kind << "/" << c.oldId;
        EXPECT_EQ(table.remove(TCopyIDMap(c.kind, c.oldId, 0)), nullptr) << c.kind << "/" << c.oldId;
    }
    EXPECT_TRUE(table.isEmpty());
}

TEST(CopyIdMaps, AddIdsMovesIdsBetweenTheLocalAndGlobalHalves) {
    struct Case {
        uint32_t newId;
        int toGlobal, toLocal;
        uint32_t recorded;
    } cases[] = {
        {5, 1, 0, 0x80000004u},           {0x80000004u, 0, 1, 5}, {0x7FFFFFFFu, 1, 1, 0x7FFFFFFFu},
        {5, 1, 1, 0x80000004u},  // global wins below the limit
        {0x80000004u, 1, 0, 0x80000004u}, {5, 0, 1, 5},           {7, 0, 0, 7},
    };
    uint32_t oldId = 1;
    Engine engine;
    for (const Case& c : cases) {
        engine.addIds(3, oldId, c.newId, c.toGlobal, c.toLocal);
        EXPECT_EQ(engine.getNewObjectId(3, oldId), c.recorded) << "case " << oldId;
        ++oldId;
    }
    // An unallocated id stays 0 whatever the flags: allocation still finds it.
    engine.addIds(3, 100, 0, 1, 1);
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    EXPECT_EQ(engine.allocateNewIds(), 1);
    EXPECT_EQ(engine.getNewObjectId(3, 100), 1000u);
}

TEST(CopyIdMaps, RepeatedAddUpdatesTheOneEntry) {
    Engine engine;
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    engine.addIds(2, 10, 0, 0, 0);
    engine.addIds(2, 10, 55, 0, 0);
    EXPECT_EQ(engine.getNewObjectId(2, 10), 55u);
    EXPECT_EQ(engine.getOldObjectId(2, 55), 10u);
    // No second entry with id 0 was left behind: nothing is left to allocate.
    EXPECT_EQ(engine.allocateNewIds(), 1);
    EXPECT_TRUE(copyMapSequenceCalls(rep).empty());
}

TEST(CopyIdMaps, LookupOfAnUnusedKindMakesNoMapAndLaterMapsTakeTheNewBucketCount) {
    Engine engine;
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    EXPECT_EQ(engine.getNewObjectId(4, 77), 0u);
    EXPECT_EQ(engine.getOldObjectId(4, 77), 0u);
    uint32_t sizes[TDeepCopy::kIdMapKinds] = {};
    sizes[3] = 5;
    engine.setIDHashSize(sizes);
    // Had the look-up made kind 4's map, it would keep 101 buckets and another order.
    const std::vector<uint32_t> oldIds = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    for (uint32_t id : oldIds) engine.addIds(4, id, 0, 0, 0);
    ASSERT_EQ(engine.allocateNewIds(), 1);
    const std::vector<uint32_t> order = bucketOrder(4, oldIds, 5);
    ASSERT_NE(order, bucketOrder(4, oldIds, 101));
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(engine.getNewObjectId(4, order[i]), 1000u + i);
}

TEST(CopyIdMaps, HashSizeIsCappedAndZeroKeepsTheCurrentCount) {
    Engine engine;
    uint32_t sizes[TDeepCopy::kIdMapKinds] = {};
    sizes[0] = 5000;
    sizes[1] = 1008;
    sizes[2] = 1009;
    engine.setIDHashSize(sizes);
    EXPECT_EQ(engine.getHashSizeBySequence(1), 1009u);
    EXPECT_EQ(engine.getHashSizeBySequence(2), 1008u);
    EXPECT_EQ(engine.getHashSizeBySequence(3), 1009u);
    EXPECT_EQ(engine.getHashSizeBySequence(4), 101u);
    // A reset destroys maps, not counts.
    engine.addIds(1, 1, 0, 0, 0);
    engine.reset();
    EXPECT_EQ(engine.getNewObjectId(1, 1), 0u);
    EXPECT_EQ(engine.getHashSizeBySequence(1), 1009u);
}

TEST(CopyIdMaps, AllocationAsksOncePerKindForTheUnsetEntriesInBucketOrder) {
    Engine engine;
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    const std::vector<uint32_t> unset = {301, 302, 303};
    for (uint32_t id : unset) engine.addIds(4, id, 0, 0, 0);
    engine.addIds(4, 304, 42, 0, 0);
    engine.addIds(1, 9, 0, 0, 0);

    ASSERT_EQ(engine.allocateNewIds(), 1);
    const std::vector<CopyMapSequenceCall> calls = copyMapSequenceCalls(rep);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "\"SRCSEQ\"");  // ascending kinds
    EXPECT_EQ(calls[0].count, "1");
    EXPECT_EQ(calls[1].name, "\"TARGSEQ\"");
    EXPECT_EQ(calls[1].count, "3");
    EXPECT_EQ(engine.getNewObjectId(1, 9), 1000u);
    const std::vector<uint32_t> order = bucketOrder(4, unset, 101);
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(engine.getNewObjectId(4, order[i]), 1001u + i);
    EXPECT_EQ(engine.getNewObjectId(4, 304), 42u);
}

TEST(CopyIdMaps, AFailedRequestAssignsNothing) {
    struct Case {
        const char* what;
        int failKind2;
        bool zeroFirst;
        size_t calls;
    } cases[] = {
        {"second kind refused", 1, false, 2},
        {"success without a first id", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine engine;
        SequenceRepository rep;
        rep.m_zeroFirst = c.zeroFirst;
        if (c.failKind2)
            rep.setHook("getNextSequence",
                        [](const RefCall& call) { return call.args[0] == "\"FLDSEQ\"" ? -1 : 0; });
        engine.setTargetRepository(&rep);
        engine.addIds(1, 5, 0, 0, 0);
        engine.addIds(2, 6, 0, 0, 0);
        EXPECT_EQ(engine.allocateNewIds(), 0);
        EXPECT_EQ(copyMapSequenceCalls(rep).size(), c.calls);
        EXPECT_EQ(engine.getNewObjectId(1, 5), 0u);
        EXPECT_EQ(engine.getNewObjectId(2, 6), 0u);
    }
}

TEST(CopyIdMaps, KindsWithoutASequenceFailBeforeTheRepositoryIsAsked) {
    for (uint32_t kind : {55u, 56u}) {
        Engine engine;
        SequenceRepository rep;
        engine.setTargetRepository(&rep);
        engine.addIds(1, 5, 0, 0, 0);
        engine.addIds(kind, 6, 0, 0, 0);
        RefAssertScope asserts;
        EXPECT_EQ(engine.allocateNewIds(), 0);
        EXPECT_GE(asserts.count(), 1u);
        EXPECT_TRUE(copyMapSequenceCalls(rep).empty());
        EXPECT_EQ(engine.getNewObjectId(1, 5), 0u);
    }
    // With an id supplied they are ordinary maps.
    Engine engine;
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    engine.addIds(56, 6, 60, 0, 0);
    EXPECT_EQ(engine.allocateNewIds(), 1);
    EXPECT_EQ(engine.getNewObjectId(56, 6), 60u);
}

TEST(CopyIdMaps, KindsOutsideTheSlotsAreReportedAndHaveNoMap) {
    Engine engine;
    RefAssertScope asserts;
    engine.addIds(0, 1, 2, 0, 0);
    engine.addIds(57, 1, 2, 0, 0);
    engine.addIds(0xFFFFFFFFu, 1, 2, 0, 0);
    EXPECT_EQ(engine.getNewObjectId(57, 1), 0u);
    EXPECT_EQ(engine.getOldObjectId(0, 2), 0u);
    uint32_t out = 9;
    EXPECT_EQ(engine.getNewSubSequenceId(57, 1, 1000, 1, &out), 0);
    EXPECT_EQ(asserts.count(), 6u);
}

TEST(CopyIdMaps, ReverseLookupGivesTheFirstEntryInBucketOrder) {
    Engine engine;
    const std::vector<uint32_t> oldIds = {40, 41, 42, 43, 44, 45};
    for (uint32_t id : oldIds) engine.addIds(5, id, 777, 0, 0);
    EXPECT_EQ(engine.getOldObjectId(5, 777), bucketOrder(5, oldIds, 101).front());
    EXPECT_EQ(engine.getOldObjectId(5, 778), 0u);
}

TEST(CopyIdMaps, SubIdsHangOffTheirParentByOldOrNewId) {
    Engine engine;
    engine.addIds(6, 10, 500, 0, 0);
    uint32_t out = 123;
    // No sub-id map yet: 0, out untouched.
    EXPECT_EQ(engine.getNewSubSequenceId(6, 10, 1000, 1, &out), 0);
    EXPECT_EQ(out, 123u);

    engine.addSubSequenceId(6, 10, 1000, 1, 11);
    engine.addSubSequenceId(6, 10, 1000, 1, 12);      // kept too; look-ups find the first
    engine.addSubSequenceId(6, 0, 500, 4444, 2, 22);  // parent given by its new id
    EXPECT_EQ(engine.getNewSubSequenceId(6, 10, 1000, 1, &out), 1);
    EXPECT_EQ(out, 11u);
    EXPECT_EQ(engine.getNewSubSequenceId(6, 10, 1000, 99, &out), 1);  // map present, id absent
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(engine.getNewSubSequenceId(6, 0, 500, 4444, 2, &out), 1);
    EXPECT_EQ(out, 22u);
    EXPECT_EQ(engine.getOldSubSequenceId(6, 10, 1000, 12, &out), 1);
    EXPECT_EQ(out, 1u);
    out = 5;
    EXPECT_EQ(engine.getOldSubSequenceId(6, 10, 4444, 11, &out), 0);  // right id, other sub kind
    EXPECT_EQ(out, 5u);
    EXPECT_EQ(engine.hasSubSequenceIds(6, 10, 4444), 1);
    EXPECT_EQ(engine.hasSubSequenceIds(6, 0, 500, 1000), 1);
    EXPECT_EQ(engine.hasSubSequenceIds(6, 10, 3), 0);

    // A parent that is not there is misuse: reported, nothing recorded.
    RefAssertScope asserts;
    engine.addSubSequenceId(6, 99, 1000, 1, 1);
    engine.addSubSequenceId(6, 0, 0, 1000, 1, 1);
    EXPECT_EQ(engine.getNewSubSequenceId(6, 10, 1000, 1, nullptr), 0);
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(engine.hasSubSequenceIds(6, 99, 1000), 0);
}

TEST(CopyIdMaps, RekeyMapsTheCopiesIdsToThemselvesAndForgetsTheOldKeys) {
    PassEngine engine;
    engine.addIds(2, 10, 500, 0, 0);
    engine.addIds(2, 11, 501, 0, 0);
    engine.addSubSequenceId(2, 10, 1000, 1, 71);
    engine.rekeyCurrentIds();

    EXPECT_EQ(engine.getNewObjectId(2, 500), 500u);
    EXPECT_EQ(engine.getNewObjectId(2, 501), 501u);
    EXPECT_EQ(engine.getNewObjectId(2, 10), 0u);
    uint32_t out = 0;
    EXPECT_EQ(engine.getNewSubSequenceId(2, 500, 1000, 71, &out), 1);
    EXPECT_EQ(out, 71u);
    EXPECT_EQ(engine.getNewSubSequenceId(2, 500, 1000, 1, &out), 1);
    EXPECT_EQ(out, 0u);

    // The next pass starts a fresh list: only what it meets is re-keyed.
    engine.addIds(2, 12, 502, 0, 0);
    engine.addIds(2, 500, 600, 0, 0);  // an existing entry met again is in the new pass too
    engine.rekeyCurrentIds();
    EXPECT_EQ(engine.getNewObjectId(2, 502), 502u);
    EXPECT_EQ(engine.getNewObjectId(2, 600), 600u);
    EXPECT_EQ(engine.getNewObjectId(2, 501), 501u);
}

TEST(CopyIdMaps, ReverseLookupsFollowEveryChangeBetweenQuestions) {
    PassEngine engine;
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    engine.addIds(2, 10, 500, 0, 0);
    engine.addIds(2, 11, 0, 0, 0);
    EXPECT_EQ(engine.getOldObjectId(2, 500), 10u);
    engine.addIds(2, 10, 600, 0, 0);  // the entry takes another new id
    EXPECT_EQ(engine.getOldObjectId(2, 500), 0u);
    EXPECT_EQ(engine.getOldObjectId(2, 600), 10u);
    ASSERT_EQ(engine.allocateNewIds(), 1);
    const uint32_t drawn = engine.getNewObjectId(2, 11);
    ASSERT_NE(drawn, 0u);
    EXPECT_EQ(engine.getOldObjectId(2, drawn), 11u);
    engine.rekeyCurrentIds();  // the copies' ids become their own keys
    EXPECT_EQ(engine.getOldObjectId(2, 600), 600u);
    EXPECT_EQ(engine.getOldObjectId(2, drawn), drawn);
}

// Additions and questions interleaved, new ids often shared and often changed: every answer is the
// one a walk of the map in bucket order would give, whatever the reverse index kept between them.
TEST(CopyIdMaps, ReverseLookupsBetweenAdditionsMatchAWalkInBucketOrder) {
    Engine engine;
    const uint32_t kind = 7;
    std::mt19937 random(20261217);
    std::vector<uint32_t> inserted;        // old ids in the order first added
    std::map<uint32_t, uint32_t> newIdOf;  // old id -> its current new id
    auto walk = [&](uint32_t newId) -> uint32_t {
        for (uint32_t oldId : bucketOrder(kind, inserted, 101))
            if (newIdOf[oldId] == newId) return oldId;
        return 0;
    };
    for (int step = 0; step < 1500; ++step) {
        // Mostly fresh new ids, with some shared and some 0 (still to come).
        const uint32_t oldId = static_cast<uint32_t>(1 + random() % 300);
        const uint32_t roll = static_cast<uint32_t>(random() % 10);
        const uint32_t newId = static_cast<uint32_t>(roll == 0   ? 0
                                                     : roll == 1 ? 1000 + random() % 5
                                                                 : 5000 + random() % 100000);
        if (!newIdOf.count(oldId)) inserted.push_back(oldId);
        newIdOf[oldId] = newId;
        engine.addIds(kind, oldId, newId, 0, 0);
        const uint32_t asked[] = {newId, static_cast<uint32_t>(1000 + random() % 5),
                                  static_cast<uint32_t>(5000 + random() % 100000)};
        for (uint32_t id : asked)
            ASSERT_EQ(engine.getOldObjectId(kind, id), walk(id)) << "step " << step << ", new id " << id;
    }
}

namespace {

// What a walk of one parent's sub-id map answers: a table of the engine's bucket count holding the
// same entries, appended in the same order, walked in iteration order.
class SubIdWalk {
  public:
    ~SubIdWalk() { m_table->clearAndDestroy(); }
    void add(uint32_t subKind, uint32_t oldSubId, uint32_t newSubId) {
        m_table->insert(new TCopyIDMap(subKind, oldSubId, newSubId));
    }
    int oldOf(uint32_t subKind, uint32_t newSubId, uint32_t* out) const {
        int found = 0;
        m_table->apply([&](TCopyIDMap* e) {
            if (!found && e->seqKind == subKind && e->newId == newSubId) {
                *out = e->oldId;
                found = 1;
            }
        });
        return found;
    }
    int has(uint32_t subKind) const {
        int found = 0;
        m_table->apply([&](TCopyIDMap* e) { found |= e->seqKind == subKind ? 1 : 0; });
        return found;
    }
    // The new sub id of the first entry of the key (0 when none), as a look-up by old sub id finds.
    uint32_t newOf(uint32_t subKind, uint32_t oldSubId) const {
        const TCopyIDMap* e = m_table->find(subKind, oldSubId);
        return e ? e->newId : 0;
    }
    bool isEmpty() const { return m_table->isEmpty(); }
    // As the engine re-keys: every entry, in iteration order, into a fresh table under its new id.
    void rekey() {
        auto fresh = std::make_unique<TCopyIDMapHash>(TDeepCopy::kDefaultIdHashSize);
        m_table->apply([&](TCopyIDMap* e) {
            e->oldId = e->newId;
            fresh->insert(e);
        });
        m_table->clear();
        m_table = std::move(fresh);
    }

  private:
    std::unique_ptr<TCopyIDMapHash> m_table = std::make_unique<TCopyIDMapHash>(TDeepCopy::kDefaultIdHashSize);
};

// The bucket of a sub-id entry in a parent's sub-id map.
uint32_t subIdBucket(uint32_t subKind, uint32_t oldSubId) {
    return hashCopyIDMap(TCopyIDMap(subKind, oldSubId, 0)) % TDeepCopy::kDefaultIdHashSize;
}

// One parent of kind 2 and the walk that stands for its sub-id map; the parent is asked by its old
// id or, through the six-argument forms, by its new id.
struct SubIdParent {
    uint32_t oldId;
    uint32_t newId;
    SubIdWalk walk;
};

// Every answer of the engine for a parent against the walk, for each sub kind and new sub id
// given, including misses, which must leave the output alone.
void expectSameAnswers(const TDeepCopy& engine, const SubIdParent& parent, const std::vector<uint32_t>& kinds,
                       const std::set<uint32_t>& newSubIds, const std::string& where) {
    for (uint32_t kind : kinds) {
        // The ids drawn serve as old sub ids as well: forward look-ups, misses included.
        // A parent without sub ids answers nothing and leaves the output alone.
        const int hasMap = parent.walk.isEmpty() ? 0 : 1;
        for (uint32_t oldSub : newSubIds) {
            const uint32_t expected = hasMap ? parent.walk.newOf(kind, oldSub) : 0xA5A5A5A5u;
            uint32_t byOld = 0xA5A5A5A5u;
            uint32_t byNew = 0xA5A5A5A5u;
            EXPECT_EQ(engine.getNewSubSequenceId(2, parent.oldId, kind, oldSub, &byOld), hasMap)
                << where << " kind " << kind << " old sub id " << oldSub;
            EXPECT_EQ(engine.getNewSubSequenceId(2, 0, parent.newId, kind, oldSub, &byNew), hasMap)
                << where << " kind " << kind << " old sub id " << oldSub;
            EXPECT_EQ(byOld, expected) << where << " kind " << kind << " old sub id " << oldSub;
            EXPECT_EQ(byNew, expected) << where << " kind " << kind << " old sub id " << oldSub;
        }
        EXPECT_EQ(engine.hasSubSequenceIds(2, parent.oldId, kind), parent.walk.has(kind))
            << where << " kind " << kind;
        EXPECT_EQ(engine.hasSubSequenceIds(2, 0, parent.newId, kind), parent.walk.has(kind))
            << where << " kind " << kind;
        for (uint32_t newSub : newSubIds) {
            uint32_t expected = 0xA5A5A5A5u;
            const int expectedFound = parent.walk.oldOf(kind, newSub, &expected);
            uint32_t byOld = 0xA5A5A5A5u;
            uint32_t byNew = 0xA5A5A5A5u;
            EXPECT_EQ(engine.getOldSubSequenceId(2, parent.oldId, kind, newSub, &byOld), expectedFound)
                << where << " kind " << kind << " new sub id " << newSub;
            EXPECT_EQ(engine.getOldSubSequenceId(2, 0, parent.newId, kind, newSub, &byNew), expectedFound)
                << where << " kind " << kind << " new sub id " << newSub;
            EXPECT_EQ(byOld, expected) << where << " kind " << kind << " new sub id " << newSub;
            EXPECT_EQ(byNew, expected) << where << " kind " << kind << " new sub id " << newSub;
        }
    }
}

}  // namespace

// Duplicates of one (sub kind, new sub id): the answer is the entry met first in iteration order,
// which is the later one when it lands in an earlier bucket, and the earlier one otherwise.
TEST(CopySubIdLookups, ADuplicateAddedAfterAQuestionWinsOnlyFromAnEarlierBucket) {
    RefAssertScope asserts;
    const uint32_t kind = 1001;
    const uint32_t first = 7;
    const uint32_t firstBucket = subIdBucket(kind, first);
    uint32_t earlier = 0, later = 0, same = 0;
    for (uint32_t id = 100; id < 100000 && (!earlier || !later || !same); ++id) {
        const uint32_t b = subIdBucket(kind, id);
        uint32_t& slot = b < firstBucket ? earlier : b > firstBucket ? later : same;
        if (!slot) slot = id;
    }
    ASSERT_TRUE(earlier && later && same) << "bucket " << firstBucket;
    struct Case {
        const char* name;
        uint32_t duplicate;
        uint32_t expected;
    } cases[] = {
        {"earlier bucket", earlier, earlier}, {"same bucket", same, first}, {"later bucket", later, first}};
    for (const Case& c : cases) {
        Engine engine;
        engine.addIds(2, 10, 500, 0, 0);
        engine.addSubSequenceId(2, 10, kind, first, 42);
        uint32_t out = 0;
        ASSERT_EQ(engine.getOldSubSequenceId(2, 10, kind, 42, &out), 1) << c.name;  // the index is built
        EXPECT_EQ(out, first) << c.name;
        engine.addSubSequenceId(2, 10, kind, c.duplicate, 42);
        ASSERT_EQ(engine.getOldSubSequenceId(2, 10, kind, 42, &out), 1) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
        // The same pair added to a parent never asked before gives the same answer.
        engine.addIds(2, 11, 501, 0, 0);
        engine.addSubSequenceId(2, 11, kind, first, 42);
        engine.addSubSequenceId(2, 11, kind, c.duplicate, 42);
        ASSERT_EQ(engine.getOldSubSequenceId(2, 11, kind, 42, &out), 1) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    EXPECT_EQ(asserts.count(), 0u);
}

// Long runs of additions to two parents with questions in between, against a walk of the same map:
// small id ranges make duplicate new sub ids frequent, and a re-key part-way changes every bucket.
TEST(CopySubIdLookups, AnswersAsAWalkOfTheMapWhateverIsAddedOrRekeyedBetweenQuestions) {
    struct Case {
        const char* name;
        unsigned seed;
        unsigned adds;
        unsigned askEvery;    // questions after every n-th addition
        uint32_t idRange;     // old and new sub ids are drawn from [1, idRange]
        unsigned rekeyAfter;  // additions before the re-key; 0 for none
    } cases[] = {
        {"few ids, asked after each add", 1, 60, 1, 8, 0},
        {"many duplicates, asked often", 2, 300, 7, 20, 0},
        {"sparse, asked rarely", 3, 400, 97, 5000, 0},
        {"re-keyed part-way", 4, 200, 5, 16, 120},
        {"re-keyed before any question", 5, 80, 1000, 12, 40},
    };
    RefAssertScope asserts;
    const std::vector<uint32_t> kinds = {1000, 1001, 1002};
    const std::vector<uint32_t> asked = {1000, 1001, 1002, 4444};  // 4444 is never added
    for (const Case& c : cases) {
        PassEngine engine;
        SubIdParent parents[2] = {{10, 500, {}}, {11, 501, {}}};
        for (const SubIdParent& p : parents) engine.addIds(2, p.oldId, p.newId, 0, 0);
        std::set<uint32_t> newSubIds = {0, c.idRange + 1};  // never added
        std::mt19937 random(c.seed);
        auto draw = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        for (unsigned i = 1; i <= c.adds; ++i) {
            SubIdParent& p = parents[draw(2)];
            const uint32_t kind = kinds[draw(static_cast<uint32_t>(kinds.size()))];
            const uint32_t oldSub = 1 + draw(c.idRange);
            const uint32_t newSub = 1 + draw(c.idRange);
            if (draw(2) == 0)
                engine.addSubSequenceId(2, p.oldId, kind, oldSub, newSub);
            else
                engine.addSubSequenceId(2, 0, p.newId, kind, oldSub, newSub);
            p.walk.add(kind, oldSub, newSub);
            newSubIds.insert(newSub);
            if (i == c.rekeyAfter) {
                engine.rekeyCurrentIds();
                for (SubIdParent& q : parents) {
                    q.walk.rekey();
                    q.oldId = q.newId;
                }
            }
            if (i % c.askEvery == 0 || i == c.adds)
                for (const SubIdParent& q : parents)
                    expectSameAnswers(engine, q, asked, newSubIds,
                                      std::string(c.name) + ", after add " + std::to_string(i) + ", parent " +
                                          std::to_string(q.oldId));
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_EQ(asserts.count(), 0u);
}

namespace {

// A plain model of the engine's maps: per kind, buckets of entries in list order, walked whole
// to count and fill the unset ids, and the current-pass list as 101 buckets of the entries met.
class ReferenceIdMaps {
  public:
    explicit ReferenceIdMaps(std::map<uint32_t, uint32_t> bucketsByKind)
        : m_bucketCount(std::move(bucketsByKind)) {}

    void add(uint32_t kind, uint32_t oldId, uint32_t newId) {
        size_t index = find(kind, oldId);
        if (index != kNone) {
            m_entries[index].newId = newId;
        } else {
            index = m_entries.size();
            m_entries.push_back({kind, oldId, newId});
            bucketsOf(kind)[bucketOf(index, m_bucketCount.at(kind))].push_back(index);
        }
        m_current[bucketOf(index, TDeepCopy::kDefaultIdHashSize)].push_back(index);
    }
    uint32_t lookup(uint32_t kind, uint32_t oldId) const {
        const size_t index = find(kind, oldId);
        return index == kNone ? 0 : m_entries[index].newId;
    }
    // Mirrors SequenceRepository: every kind's request takes the next ids, in ascending kinds;
    // a refused kind stops the allocation before anything is assigned.
    bool allocate(unsigned& next, uint32_t refusedKind) {
        std::map<uint32_t, unsigned> first;
        for (auto& [kind, buckets] : m_maps) {
            unsigned needed = 0;
            for (const auto& bucket : buckets)
                for (size_t index : bucket) needed += m_entries[index].newId == 0 ? 1 : 0;
            if (needed == 0) continue;
            if (kind == refusedKind) return false;
            first[kind] = next;
            next += needed;
        }
        for (auto& [kind, buckets] : m_maps)
            for (const auto& bucket : buckets)
                for (size_t index : bucket)
                    if (m_entries[index].newId == 0) m_entries[index].newId = first[kind]++;
        return true;
    }
    void rekey() {
        for (const auto& bucket : m_current)
            for (size_t index : bucket) {
                Entry& e = m_entries[index];
                auto& from = bucketsOf(e.kind)[bucketOf(index, m_bucketCount.at(e.kind))];
                from.erase(std::find(from.begin(), from.end(), index));
                e.oldId = e.newId;
                bucketsOf(e.kind)[bucketOf(index, m_bucketCount.at(e.kind))].push_back(index);
            }
        for (auto& bucket : m_current) bucket.clear();
    }
    // The old id of the first entry in bucket order holding that new id, 0 when none.
    uint32_t reverse(uint32_t kind, uint32_t newId) const {
        auto it = m_maps.find(kind);
        if (it == m_maps.end()) return 0;
        for (const auto& bucket : it->second)
            for (size_t index : bucket)
                if (m_entries[index].newId == newId) return m_entries[index].oldId;
        return 0;
    }
    // Every key ever recorded, including those re-keyed away since.
    std::set<std::pair<uint32_t, uint32_t>> keys() const { return m_keys; }
    void noteKey(uint32_t kind, uint32_t oldId) { m_keys.emplace(kind, oldId); }

  private:
    struct Entry {
        uint32_t kind, oldId, newId;
    };
    static constexpr size_t kNone = ~size_t{0};
    uint32_t bucketOf(size_t index, uint32_t buckets) const {
        const Entry& e = m_entries[index];
        return hashCopyIDMap(TCopyIDMap(e.kind, e.oldId, 0)) % buckets;
    }
    std::vector<std::vector<size_t>>& bucketsOf(uint32_t kind) {
        auto& buckets = m_maps[kind];
        if (buckets.empty()) buckets.resize(m_bucketCount.at(kind));
        return buckets;
    }
    size_t find(uint32_t kind, uint32_t oldId) const {
        auto it = m_maps.find(kind);
        if (it == m_maps.end()) return kNone;
        const uint32_t b = hashCopyIDMap(TCopyIDMap(kind, oldId, 0)) % m_bucketCount.at(kind);
        for (size_t index : it->second[b])
            if (m_entries[index].oldId == oldId) return index;
        return kNone;
    }

    std::map<uint32_t, uint32_t> m_bucketCount;
    std::vector<Entry> m_entries;
    std::map<uint32_t, std::vector<std::vector<size_t>>> m_maps;
    std::vector<std::vector<size_t>> m_current =
        std::vector<std::vector<size_t>>(TDeepCopy::kDefaultIdHashSize);
    std::set<std::pair<uint32_t, uint32_t>> m_keys;
};

}  // namespace

TEST(CopyIdMaps, AllocationGivesEachOldIdWhatAWalkOfTheMapsWould) {
    struct Case {
        uint32_t bucketsKind2, bucketsKind3;
        unsigned seed;
    } cases[] = {{3, 101, 1}, {2, 7, 2}, {101, 1009, 3}, {5, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        PassEngine engine;
        SequenceRepository rep;
        uint32_t refusedKind = 0;
        rep.setHook("getNextSequence", [&](const RefCall& call) {
            return refusedKind != 0 && call.args[0] == "\"" + std::string(getSequenceName(refusedKind)) + "\""
                       ? -1
                       : 0;
        });
        engine.setTargetRepository(&rep);
        uint32_t sizes[TDeepCopy::kIdMapKinds] = {};
        sizes[1] = c.bucketsKind2;
        sizes[2] = c.bucketsKind3;
        engine.setIDHashSize(sizes);
        ReferenceIdMaps reference({{2, c.bucketsKind2}, {3, c.bucketsKind3}});
        unsigned referenceNext = rep.next;

        std::mt19937 random(c.seed);
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        // Both ways: the reverse questions also leave the engine's reverse index standing, so
        // that the allocations and re-keyings after them must keep it right.
        auto compare = [&](int step) {
            for (auto [kind, oldId] : reference.keys()) {
                ASSERT_EQ(engine.getNewObjectId(kind, oldId), reference.lookup(kind, oldId))
                    << "step " << step << " kind " << kind << " old id " << oldId;
                ASSERT_EQ(engine.getOldObjectId(kind, oldId), reference.reverse(kind, oldId))
                    << "step " << step << " kind " << kind << " new id " << oldId;
            }
        };
        for (int step = 0; step < 600; ++step) {
            const uint32_t op = pick(100);
            const uint32_t kind = 2 + pick(2);
            // Old and hand-given ids overlap, so re-keyed entries meet recorded keys.
            const uint32_t oldId = 1 + pick(80);
            if (op < 55) {  // an object copied as new
                engine.addIds(kind, oldId, 0, 0, 0);
                reference.add(kind, oldId, 0);
                reference.noteKey(kind, oldId);
            } else if (op < 75) {  // an object mapped to an existing target
                const uint32_t newId = 1 + pick(80);
                engine.addIds(kind, oldId, newId, 0, 0);
                reference.add(kind, oldId, newId);
                reference.noteKey(kind, oldId);
                reference.noteKey(kind, newId);
            } else if (op < 90) {
                refusedKind = pick(4) == 0 ? 2 + pick(2) : 0;
                const bool done = reference.allocate(referenceNext, refusedKind);
                ASSERT_EQ(engine.allocateNewIds(), done ? 1 : 0) << "step " << step;
                ASSERT_EQ(rep.next, referenceNext) << "step " << step;
                refusedKind = 0;
                compare(step);
            } else {
                engine.rekeyCurrentIds();
                reference.rekey();
                // New ids become keys (0 for an entry still without one).
                reference.noteKey(2, 0);
                reference.noteKey(3, 0);
                for (unsigned id = 1000; id < rep.next; ++id) {
                    reference.noteKey(2, id);
                    reference.noteKey(3, id);
                }
                compare(step);
            }
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(reference.allocate(referenceNext, 0));
        ASSERT_EQ(engine.allocateNewIds(), 1);
        EXPECT_EQ(rep.next, referenceNext);
        compare(-1);
    }
}

TEST(CopyIdMaps, RekeyOfAnEntryMetTwiceKeepsAnEqualKeyedEntry) {
    PassEngine engine;
    engine.addIds(2, 7, 7, 0, 0);
    engine.rekeyCurrentIds();
    engine.addSubSequenceId(2, 7, 1000, 1, 71);
    // Met twice in the next pass, and mapped onto the key the first entry holds.
    engine.addIds(2, 5, 7, 0, 0);
    engine.addIds(2, 5, 7, 0, 0);
    engine.rekeyCurrentIds();
    // The first entry keeps its key and sub-ids; the re-keyed one sits after it.
    uint32_t out = 0;
    EXPECT_EQ(engine.getNewSubSequenceId(2, 7, 1000, 1, &out), 1);
    EXPECT_EQ(out, 71u);
    EXPECT_EQ(engine.getNewObjectId(2, 5), 0u);
}

TEST(CopyIdMaps, RekeyWithoutACurrentPassListChangesNothing) {
    Engine engine;
    engine.addIds(2, 10, 500, 0, 0);
    engine.rekeyCurrentIds();
    EXPECT_EQ(engine.getNewObjectId(2, 10), 500u);
    EXPECT_EQ(engine.getNewObjectId(2, 500), 0u);
}

TEST(CopyIdMaps, ResetEmptiesTheCurrentPassListWithTheMaps) {
    PassEngine engine;
    engine.addIds(2, 10, 500, 0, 0);
    engine.initAssocIdList();  // the list must not keep the deleted entry
    engine.addIds(2, 11, 501, 0, 0);
    engine.rekeyCurrentIds();
    EXPECT_EQ(engine.getNewObjectId(2, 501), 501u);
    EXPECT_EQ(engine.getNewObjectId(2, 500), 0u);
}

TEST(CopyIdVectors, AllocateFillsTheGapsAndExtendsTheNewIds) {
    Engine engine;
    SequenceRepository rep;
    engine.setTargetRepository(&rep);
    RWTValOrderedVector<uint32_t> oldIds, newIds;
    for (uint32_t id : {1u, 2u, 3u, 4u}) oldIds.append(id);
    newIds.append(0);
    newIds.append(9);
    ASSERT_EQ(engine.allocateIds(oldIds, newIds, "MAPSEQ"), 1);
    ASSERT_EQ(newIds.entries(), 4u);
    EXPECT_EQ(newIds[0], 1000u);
    EXPECT_EQ(newIds[1], 9u);
    EXPECT_EQ(newIds[2], 1001u);
    EXPECT_EQ(newIds[3], 1002u);
    ASSERT_EQ(copyMapSequenceCalls(rep).size(), 1u);
    EXPECT_EQ(copyMapSequenceCalls(rep)[0].count, "3");
    EXPECT_EQ(engine.getNewId(oldIds, newIds, 3), 1001u);
    EXPECT_EQ(engine.getOldId(oldIds, newIds, 9), 2u);
    EXPECT_EQ(engine.getNewId(oldIds, newIds, 8), 0u);

    // Nothing needed: no request.
    rep.clearCalls();
    EXPECT_EQ(engine.allocateIds(oldIds, newIds, "MAPSEQ"), 1);
    EXPECT_TRUE(copyMapSequenceCalls(rep).empty());
}

TEST(CopyIdVectors, AllocateFailsWhenTheRepositoryGivesNoUsableFirstId) {
    for (bool zeroFirst : {false, true}) {
        Engine engine;
        SequenceRepository rep;
        rep.m_zeroFirst = zeroFirst;
        if (!zeroFirst) rep.setResult("getNextSequence", -1);
        engine.setTargetRepository(&rep);
        RWTValOrderedVector<uint32_t> oldIds, newIds;
        oldIds.append(1);
        oldIds.append(2);
        EXPECT_EQ(engine.allocateIds(oldIds, newIds, "MAPSEQ"), 0);
        EXPECT_TRUE(newIds.isEmpty());
    }
}
