// The deployment catalogue and its sequence table, the id pools over the reference host's named
// counters, and the message callback with its helpers.

#include "reposit/deployment/depcatlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reposit/deployment/depidpool.h"
#include "reposit/deployment/depmsg.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/reptables.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Rows of a list before its end row.
int rowsBeforeEnd(const TableInfo_t* first) {
    // The bound is tested before the row is read, so a list without an end row gives
    // kDeployTableRows instead of running off the array. A list that starts with its end row gives
    // 0.
    int n = 0;
    while (n < static_cast<int>(kDeployTableRows) && first[n].tableId != -1) ++n;
    return n;
}

// Finds the owner by address: a row belongs to the first record whose kDeployTableRows rows,
// counted from its tables pointer, contain it. The position need not come before the end row. Each
// catalogue stops at its first record with a type of 0 or less, and a row from elsewhere gives
// null.
const ObjectInfo_t* recordHolding(const TableInfo_t* row) {
    for (const ObjectInfo_t* catalogue : {ObjectTypes_1, ObjectTypes_2, ObjectTypes_9, ObjectTypes_3})
        for (const ObjectInfo_t* r = catalogue; r->objectType > 0; ++r)
            if (row >= r->tables && row < r->tables + kDeployTableRows) return r;
    return nullptr;
}

// Searches for the record again and compares record addresses. A row that no record holds makes
// recordHolding return null, which no r equals, so the result is null too.
const ObjectInfo_t* catalogueOf(const TableInfo_t* row) {
    for (const ObjectInfo_t* catalogue : {ObjectTypes_1, ObjectTypes_2, ObjectTypes_9, ObjectTypes_3})
        for (const ObjectInfo_t* r = catalogue; r->objectType > 0; ++r)
            if (r == recordHolding(row)) return catalogue;
    return nullptr;
}

// For subject 1 the mode picks the catalogue: 1 gives ObjectTypes_1, 9 gives ObjectTypes_9, and
// both 0 and 5 give ObjectTypes_2 with its 143 rows. For subject 20 modes 1 and 9 both give
// ObjectTypes_3. A record with an empty list differs from a missing record: {20, 18, 1} returns a
// row pointer with 0 rows before the end, while {20, 21, 0} returns null.
TEST(DeployCatalogue, SubjectAndModeChooseTheCatalogueAndTheRecordItsRows) {
    struct Case {
        unsigned subject, objectType;
        int mode;
        const ObjectInfo_t* catalogue;
        int rows;  // -1: no record
    } cases[] = {
        {1, 1, 1, ObjectTypes_1, 152}, {1, 1, 0, ObjectTypes_2, 143},   {1, 1, 5, ObjectTypes_2, 143},
        {1, 1, 9, ObjectTypes_9, 131}, {20, 20, 1, ObjectTypes_3, 144}, {20, 20, 9, ObjectTypes_3, 144},
        {20, 18, 1, ObjectTypes_3, 0}, {20, 21, 0, nullptr, -1},        {1, 21, 1, ObjectTypes_1, 3},
        {1, 18, 9, ObjectTypes_9, 8},  {1, 10, 1, ObjectTypes_1, 2},    {1, 11, 0, ObjectTypes_2, 4},
        {1, 19, 0, ObjectTypes_2, 1},  {1, 14, 9, ObjectTypes_9, 1},    {1, 2, 1, nullptr, -1},
    };
    for (const Case& c : cases) {
        // Starts from a non-null address that is never read, so a null afterwards proves that the
        // call itself wrote it.
        const TableInfo_t* row = reinterpret_cast<const TableInfo_t*>(1);
        getObjectTableInfos(c.subject, c.objectType, c.mode, row, 0);
        if (c.rows < 0) {
            EXPECT_EQ(row, nullptr) << c.subject << "/" << c.objectType;
            continue;
        }
        // Must stop the test on null, because rowsBeforeEnd reads through the pointer.
        ASSERT_NE(row, nullptr) << c.subject << "/" << c.objectType << "/" << c.mode;
        EXPECT_EQ(catalogueOf(row), c.catalogue) << c.subject << "/" << c.objectType << "/" << c.mode;
        EXPECT_EQ(rowsBeforeEnd(row), c.rows) << c.subject << "/" << c.objectType << "/" << c.mode;
        // Index 5 is expected to give row + 5 even for lists of 0 to 4 rows: the index is held
        // against the table's capacity, not against the end row.
        const TableInfo_t* fifth = nullptr;
        getObjectTableInfos(c.subject, c.objectType, c.mode, fifth, 5);
        EXPECT_EQ(fifth, row + 5);
    }
}

TEST(DeployCatalogue, EveryClauseHasOnePlaceholderAndNamesAKnownTable) {
    const struct {
        const ObjectInfo_t* catalogue;
        std::vector<int> types;
    } catalogues[] = {
        {ObjectTypes_1, {1, 10, 11, 12, 13, 16, 17, 19, 18, 14, 21}},
        {ObjectTypes_2, {1, 10, 11, 12, 13, 16, 17, 19, 18, 14, 21}},
        {ObjectTypes_9, {1, 10, 11, 12, 13, 16, 17, 19, 18, 14, 21}},
        {ObjectTypes_3, {20, 10, 11, 12, 13, 16, 17, 19, 18, 14}},
    };
    for (const auto& c : catalogues) {
        std::vector<int> types;
        // Declared outside the loop so that the record that ended it can still be examined below.
        const ObjectInfo_t* r = c.catalogue;
        for (; r->objectType > 0; ++r) {
            types.push_back(r->objectType);
            const int n = rowsBeforeEnd(r->tables);
            for (int i = 0; i < n; ++i) {
                const TableInfo_t& t = r->tables[i];
                const std::string where(t.where);
                EXPECT_EQ(std::count(where.begin(), where.end(), '?'), 1) << r->objectType << " row " << i;
                EXPECT_TRUE(where.starts_with("WHERE ") || where.starts_with(", ")) << where;
                // rowsBeforeEnd stops only at -1, so another negative id would reach this line. It
                // has to be caught before the cast, which would turn it into a huge unsigned
                // number.
                ASSERT_GE(t.tableId, 0);
                EXPECT_LT(static_cast<unsigned>(t.tableId), kRepTableCount);
            }
            // The rows after the end row are zero.
            for (unsigned i = static_cast<unsigned>(n) + 1; i < kDeployTableRows; ++i)
                EXPECT_EQ(r->tables[i].tableId, 0);
        }
        // Vector equality also fixes the order of the records, not just which types are present.
        EXPECT_EQ(types, c.types);
        // The loop ends on any type of 0 or below; the closing record must be exactly 0.
        EXPECT_EQ(r->objectType, 0);
    }
}

TEST(DeployCatalogue, AnIndexPastTheRecordGivesNullAfterAReport) {
    RefAssertScope asserts;
    const TableInfo_t* row = ObjectTypes_1[0].tables;
    // kDeployTableRows is the first index outside a record. The row variable holds a valid pointer
    // beforehand, so the null can only come from the call.
    getObjectTableInfos(1, 1, 1, row, kDeployTableRows);
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    getObjectTableInfos(7, 1, 1, row, 0);  // not a subject type: reported, then as a folder
    EXPECT_EQ(row, ObjectTypes_1[0].tables);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(DeployCatalogue, NameTablesReadByIndex) {
    EXPECT_STREQ(objectMap[20].name, "Deployment Group");
    EXPECT_STREQ(objectMap[25].name, "Unknown");
    EXPECT_EQ(objectMap[30].type, -1);
    // Up to 56 the index and the id agree, so a row can be read directly by its id. Further on
    // they part: index 61 holds id 10004, and index 62 is a zero row.
    for (int i = 1; i <= 56; ++i) EXPECT_EQ(seqMap[i].id, i);
    EXPECT_STREQ(seqMap[42].name, "TASKSEQ");
    EXPECT_EQ(seqMap[61].id, 10004);
    EXPECT_EQ(seqMap[62].id, 0);
}

TEST(DeploySequenceTable, CountersClampAndMapChildTypesToTheirRows) {
    RefAssertScope asserts;
    // The counts live in the global seqMap, so they are cleared first to keep values from other
    // tests out.
    resetDeploySequenceIds();
    EXPECT_EQ(setDeploySequenceCount(2, 3), 0);
    // The call returns the count from before the change, here 3, while 3 - 5 is stored as 0 and
    // not as a negative number.
    EXPECT_EQ(addDeploySequenceCount(2, -5), 3);
    EXPECT_EQ(getDeploySequenceCount(2), 0);
    EXPECT_EQ(addDeploySequenceCount(3, 4), -1);  // SELSEQ is not counted
    EXPECT_EQ(getDeploySequenceCount(3), 0);
    // Ids above 10000 are not indexes. Id 10003 has to be mapped to row 60, which the next line
    // reads directly to prove where the 7 went.
    EXPECT_EQ(setDeploySequenceCount(10003, 7), 0);
    EXPECT_EQ(seqMap[60].count, 7);
    EXPECT_EQ(getDeploySequenceCount(10003), 7);
    EXPECT_EQ(getParentSeqType(10003), 28);
    // The -9 shows whether the output was written: id 42 sets it to 1, while id 3 returns 0 and
    // leaves it alone.
    int include = -9;
    EXPECT_EQ(includeSeqType(42, include), 1);
    EXPECT_EQ(include, 1);
    include = -9;
    EXPECT_EQ(includeSeqType(3, include), 0);
    EXPECT_EQ(include, -9);
    // The refused count for id 3 above is an ordinary answer and causes no report. The three
    // unknown ids that follow cause one report each.
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(getParentSeqType(62), -1);
    EXPECT_EQ(getParentSeqType(0), -1);
    EXPECT_EQ(getDeploySequenceCount(10005), -1);
    EXPECT_EQ(asserts.count(), 3u);
    resetDeploySequenceIds();
    EXPECT_EQ(seqMap[60].count, 0);
}

TEST(DeploySequenceTable, ObjectTypesMapToTheirSequences) {
    // Several object types share a sequence: 25 and 1 both give 1, 24 and 2 give 4, 68 and 82 give
    // 42. A type without a sequence, such as 999, gives 0.
    const std::pair<unsigned, int> cases[] = {{41, 30}, {25, 1},  {24, 4},  {68, 42}, {1, 1},   {2, 4},
                                              {21, 12}, {22, 11}, {23, 28}, {82, 42}, {73, 44}, {999, 0}};
    for (auto [type, seq] : cases) EXPECT_EQ(getSeqTypeFromObjType(type), seq) << type;
}

// ---- id pools ----

struct PoolFixture : ::testing::Test {
    // The host's counters start at 100, which is where the first block of each pool test begins.
    PoolFixture() { host.useSequences(100); }
    TRefRepository host{u"target"};
    int code = 0;
    QvUString text;
};

TEST_F(PoolFixture, ReservedIdsAreHandedOutInOrderAndAnUsedUpRangeIsReused) {
    TSeqIdPool pool(4, 8);
    ASSERT_EQ(pool.reserve(3, &host, code, text), 0);
    std::vector<uint32_t> ids;
    // Holds the number left before the first allocation and after each one, so three ids give four
    // values: 3, 2, 1, 0.
    std::vector<uint64_t> left{pool.available()};
    for (uint32_t id = 0; pool.allocate(id) == 0;) {
        ids.push_back(id);
        left.push_back(pool.available());
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102}));
    EXPECT_EQ(left, (std::vector<uint64_t>{3, 2, 1, 0}));
    unsigned skip = 0;
    // Three ids took the counter from 100 to 103, and 103 + 397 = 500. The gap makes the next
    // block start at an id that does not continue the old one.
    ASSERT_EQ(host.reserveSequenceIds("TARGSEQ", &skip, 397), 0);  // the counter moves on to 500
    ASSERT_EQ(pool.reserve(2, &host, code, text), 0);
    // The used-up range took the new block; otherwise a second range would have been appended.
    EXPECT_EQ(pool.ranges.entries(), 1u);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(pool.allocate(a), 0);
    EXPECT_EQ(pool.allocate(b), 0);
    EXPECT_EQ(pool.allocate(c), -1);
    EXPECT_EQ(a, 500u);
    EXPECT_EQ(b, 501u);
}

TEST_F(PoolFixture, ASecondBlockIsAppendedAndTheFirstIsUsedUpFirst) {
    TSeqIdPool pool(1, 8);
    ASSERT_EQ(pool.reserve(2, &host, code, text), 0);
    uint32_t id = 0;
    ASSERT_EQ(pool.allocate(id), 0);
    // One id, 101, is still free in the first block when 102 and 103 are reserved. The loop must
    // hand out 101 before it moves on.
    ASSERT_EQ(pool.reserve(2, &host, code, text), 0);
    std::vector<uint32_t> ids;
    while (pool.allocate(id) == 0) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{101, 102, 103}));
    EXPECT_EQ(pool.allocateId(id, &host, code, text), 0);  // reserves one more
    EXPECT_EQ(id, 104u);
}

TEST_F(PoolFixture, ReservationsThatCannotBeMadeFailWithTheirCodes) {
    qvSetMsgText(12404, u"12404 %s");
    struct Case {
        int row;
        bool withRepository, refused;
        int code;
    } cases[] = {{57, true, false, 63}, {61, true, false, 63}, {4, false, false, 63}, {42, true, true, 220}};
    for (const Case& c : cases) {
        // A result set on the host stays in force, so each case sets it explicitly, including back
        // to 0.
        host.setResult("reserveSequenceIds", c.refused ? 1 : 0);
        TSeqIdPool pool(c.row, 8);
        // Both outputs are cleared for each case, so a code left by the previous case cannot
        // satisfy the check.
        code = 0;
        text = QvUString();
        EXPECT_EQ(pool.reserve(3, c.withRepository ? &host : nullptr, code, text), -1) << c.row;
        EXPECT_EQ(code, c.code) << c.row;
        EXPECT_TRUE(pool.ranges.isEmpty());
        if (c.refused) EXPECT_EQ(text, QvUString(u"12404 TASKSEQ"));
    }
    // The message texts are global to the process and are emptied for the tests that follow.
    qvSetMsgCatalogue({});
}

TEST(DeployIdMap, EntriesIterateByParentThenIdAndTheFirstOfEqualKeysIsFound) {
    // (oldParentId, oldId, newId) in the order inserted; the newId tells equal keys apart.
    const uint32_t inserted[][3] = {{0, 30, 1}, {2, 5, 2}, {0, 7, 3},  {0, 30, 4}, {1, 40, 5},
                                    {0, 7, 6},  {2, 1, 7}, {0, 30, 8}, {1, 2, 9}};
    TSeqIdPool pool(1, 8);
    auto walk = [&pool] {
        std::vector<uint32_t> order;
        for (const sequenceIdInfo_t* entry : pool.idMap) order.push_back(entry->newId);
        return order;
    };
    size_t n = 0;
    for (const auto& e : inserted) {
        auto* entry = new sequenceIdInfo_t;
        entry->oldParentId = e[0];
        entry->oldId = e[1];
        entry->newId = e[2];
        pool.idMap.insert(entry);
        // A walk half-way: the later entries must still fall into their places.
        if (++n == 5) EXPECT_EQ(walk(), (std::vector<uint32_t>{3, 1, 4, 5, 2}));
    }
    // Equal keys keep their insertion order: the three entries for parent 0, id 30 come out as 1,
    // 4, 8.
    EXPECT_EQ(walk(), (std::vector<uint32_t>{3, 6, 1, 4, 8, 9, 5, 7, 2}));
    EXPECT_EQ(pool.idMap.entries(), 9u);
    // No range was ever reserved here, so the nine come from the map entries.
    EXPECT_EQ(pool.available(), 9u);

    struct Case {
        // The order is id first, then parent, the reverse of the insertion table. {30, 1} finds
        // nothing although id 30 and parent 1 each occur in other entries.
        uint32_t oldId, oldParentId, newId;  // newId 0: no entry
    } cases[] = {{30, 0, 1}, {7, 0, 3}, {5, 2, 2}, {2, 1, 9}, {30, 1, 0}, {5, 0, 0}, {41, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        const sequenceIdInfo_t* found = pool.idMap.find(c.oldId, c.oldParentId);
        EXPECT_EQ(found ? found->newId : 0u, c.newId) << c.oldId << "/" << c.oldParentId;
    }
    pool.clear();
    EXPECT_TRUE(pool.idMap.isEmpty());
    EXPECT_EQ(pool.idMap.find(30, 0), nullptr);
}

// A map grown well past its first table: every key is found after each growth, including keys
// that differ only in the parent or only in high bits, a zero key, and the first of equal keys.
TEST(DeployIdMap, ManyKeysAreFoundThroughEveryGrowthOfTheIndex) {
    TSeqIdPool pool(1, 8);
    auto add = [&pool](uint32_t oldId, uint32_t oldParentId, uint32_t newId) {
        auto* entry = new sequenceIdInfo_t;
        entry->oldId = oldId;
        entry->oldParentId = oldParentId;
        entry->newId = newId;
        pool.idMap.insert(entry);
    };
    // The largest shifted id is 3999 << 20 = 4193255424, just under 4294967296, so no two keys
    // merge by overflow.
    constexpr uint32_t kKeys = 4000;  // odd ids shifted stay below 2^32
    // Odd ids differ only from bit 20 upwards and even ids only in the low bits. The sets cannot
    // meet, since the smallest shifted id is 1048576 and the largest even one is 4000.
    const auto oldIdOf = [](uint32_t i) { return (i % 2) ? i << 20 : i; };
    for (uint32_t i = 1; i <= kKeys; ++i) {
        add(oldIdOf(i), i % 3, i + 1);
        add(oldIdOf(i), i % 3, 100000 + i);  // equal key: the first stays the one found
    }
    add(0, 0, 77);
    EXPECT_EQ(pool.idMap.entries(), 2 * kKeys + 1);
    for (uint32_t i = 1; i <= kKeys; ++i) {
        const sequenceIdInfo_t* found = pool.idMap.find(oldIdOf(i), i % 3);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->newId, i + 1);
        // Parents were inserted as 0 to 2, so adding 3 asks for a known id under a parent that
        // never occurs.
        EXPECT_EQ(pool.idMap.find(oldIdOf(i), i % 3 + 3), nullptr) << i;
    }
    ASSERT_NE(pool.idMap.find(0, 0), nullptr);
    EXPECT_EQ(pool.idMap.find(0, 0)->newId, 77u);
    EXPECT_EQ(pool.idMap.find(kKeys * 2, 0), nullptr);
    EXPECT_EQ(pool.idMap.find(0, 1), nullptr);
    size_t walked = 0;
    for (const sequenceIdInfo_t* entry : pool.idMap) walked += entry != nullptr;
    EXPECT_EQ(walked, 2 * kKeys + 1);
    pool.clear();
    EXPECT_EQ(pool.idMap.find(oldIdOf(1), 1), nullptr);
    // Key 5/0 was not used before, because odd ids went in shifted. Finding it shows that the
    // index works again after a clear.
    add(5, 0, 9);
    ASSERT_NE(pool.idMap.find(5, 0), nullptr);
    EXPECT_EQ(pool.idMap.find(5, 0)->newId, 9u);
}

TEST(DeployIdRecords, CountersAndStoredEntriesOrderAsTheEngineSearchesThem) {
    parentSeqIdInfo_t counter(3);
    counter.setHighestId(7);
    // A lower id does not pull the highest one back: after 7 and then 5 the next id is 8.
    counter.setHighestId(5);
    EXPECT_EQ(counter.allocateNewId(), 8u);

    RWTValSortedVector<parentSeqIdInfo_t> parents;
    // Inserted as 4, 9, 1 and read back with 9 first and 1 last: the order is by descending key.
    for (int key : {4, 9, 1}) parents.insert(parentSeqIdInfo_t(key));
    EXPECT_EQ(parents[0].parentKey, 9);
    EXPECT_EQ(parents[2].parentKey, 1);

    // The parent takes part in equality and ordering, so a and b differ although they were built
    // alike. With equal parents the second constructor value decides, which puts c before a.
    TIdPool a(5, 10), b(5, 10);
    a.oldParentId = 2;
    b.oldParentId = 1;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(b < a);
    TIdPool c(5, 1);
    c.oldParentId = 2;
    EXPECT_TRUE(c < a);
}

// ---- the callback ----

std::vector<short> g_codes;

// Reports success but hands back an object of another class, which the sender must treat as no
// reply.
int answerWithText(short code, int, TObject*, TRepositoryBase*, TObject*& reply) {
    g_codes.push_back(code);
    reply = new QvUStringObj(u"not a notice");
    return 0;
}

// Answers with a changed copy of the notice. The cast relies on the payload being an
// OBJMGR_NOTIFY, as it is when sendDeployNotice makes the call.
int answerWithNotice(short code, int, TObject* payload, TRepositoryBase*, TObject*& reply) {
    g_codes.push_back(code);
    auto* answer = new OBJMGR_NOTIFY(*static_cast<OBJMGR_NOTIFY*>(payload));
    answer->cancel = 1;
    reply = answer;
    return 0;
}

TEST(DeployCallback, RepliesOfOtherClassesCountAsNoneAndWithoutCallbackNothingIsSent) {
    setDeployMessageFP(nullptr);
    TObject* slot = nullptr;
    QvUStringObj text(u"line");
    EXPECT_EQ(sendDeployMessage(201, 1, &text, nullptr, slot), -1);
    EXPECT_EQ(slot, nullptr);

    OBJMGR_NOTIFY notice;
    notice.kind = 10;
    std::unique_ptr<OBJMGR_NOTIFY> reply;
    EXPECT_EQ(sendDeployNotice(notice, reply), -1);

    g_codes.clear();
    setDeployMessageFP(&answerWithText);
    EXPECT_EQ(sendDeployNotice(notice, reply), -1);
    EXPECT_EQ(reply, nullptr);
    setDeployMessageFP(&answerWithNotice);
    EXPECT_EQ(sendDeployNotice(notice, reply), 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->kind, 10);
    EXPECT_EQ(reply->cancel, 1);
    // Exactly two codes: the sends made while no callback was set reached nobody.
    EXPECT_EQ(g_codes, (std::vector<short>{295, 295}));
    setDeployMessageFP(nullptr);
}

TEST(DeployHelpers, SameRepositoryComparesTheIdentityTexts) {
    struct Case {
        const char16_t* name2;
        const char16_t* host2;
        uint16_t port2;
        int same;
    } cases[] = {
        {u"rep", u"Host", 7, 1},  // the third text ignores case
        {u"REP", u"host", 7, 0},  // the name does not
        {u"rep", u"host", 8, 0},
    };
    for (const Case& c : cases) {
        TRefRepository a(u"rep"), b(c.name2);
        a.setIdentityTexts(u"two", u"host", 7, u"four", u"five");
        b.setIdentityTexts(u"two", c.host2, c.port2, u"four", u"five");
        EXPECT_EQ(isSameRepository(&a, &b), c.same)
            << QvUString(c.name2).toUtf8() << QvUString(c.host2).toUtf8();
    }
    // Here only the last text differs, and only in case, which is enough to make the repositories
    // different.
    TRefRepository a(u"rep"), b(u"rep");
    a.setIdentityTexts(u"two", u"host", 7, u"four", u"five");
    b.setIdentityTexts(u"two", u"host", 7, u"four", u"Five");
    EXPECT_EQ(isSameRepository(&a, &b), 0);
}

TEST(DeployHelpers, ConnectionNamesLoseOnlyALeadingPrefix) {
    const struct {
        const char16_t* full;
        int type;
        const char16_t* name;
    } cases[] = {
        {u"Relational:X", 73, u"X"},
        {u"Application:App", 74, u"App"},
        {u"xRelational:", 0, u"xRelational:"},
        {u"relational:X", 0, u"relational:X"},
        {u"Plain", 0, u"Plain"},
    };
    for (const auto& c : cases) {
        // The old value shows that the name is written even when no prefix is found and the type
        // is 0.
        QvUString name(u"old");
        EXPECT_EQ(parseCnxName(c.full, name), c.type);
        EXPECT_EQ(name, QvUString(c.name));
    }
}

TEST(DeployHelpers, TheStarterEmptiesItsMapsAndNeedsATarget) {
    RefAssertScope asserts;
    RObjectManager manager;
    manager.map(3).insert(new sequenceIdInfo_t);
    RObjectManager copy(manager);
    EXPECT_EQ(copy.map(3).entries(), 1u);
    // Without repositories the call fails with one report, yet it has already emptied the
    // manager's maps. The copy keeps its entry, so the two do not share a map.
    EXPECT_EQ(manager.copyObject(9, 0, 1, 5, nullptr, nullptr, 0), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(manager.map(3).isEmpty());
    EXPECT_EQ(copy.map(3).entries(), 1u);
}

}  // namespace
