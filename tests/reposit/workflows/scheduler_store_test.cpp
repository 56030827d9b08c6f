// The scheduler as a stored object: its archive form and hostile bytes, copies that share no rule,
// ids, storing and its messages, the last-saved query, name checks, revert and comparison rows.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reposit/cache/trepcache.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/wfclassids.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/workflows/tasktestkit.h"
#include "tests/support/hostilebytes.h"

namespace {

using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using tasktest::RecordingRevert;
using tasktest::TaskHost;

// TRepositObject's block comes first.
constexpr int kSchedulerStoreBlock = 1;

// The frequency is fixed at 2, a value the copy test later looks for. The caller must give the
// rule an owner, either a scheduler's list or a smart pointer.
TRepSchedulerLogic* schedStoreRule(uint32_t type, uint32_t weekly, uint32_t monthly) {
    auto* logic = new TRepSchedulerLogic;
    logic->m_logicType = type;
    logic->m_frequency = 2;
    logic->m_weeklyFlags = weekly;
    logic->m_monthlyFlags = monthly;
    return logic;
}

// A custom-repeat scheduler with every plain field set and two rules.
std::unique_ptr<TRepScheduler> schedStorePopulated(TRepositoryBase* host) {
    auto s = std::make_unique<TRepScheduler>();
    // The host may be null: the hostile bytes test builds its scheduler without a repository.
    s->changeReposit(host);
    s->setName(u"nightly");
    s->m_objectId = 7;
    s->m_subjectId = 41;
    s->m_startDateTime = u"01/15/2005/10/30";
    s->m_endDateTime = u"12/31/2005/23/59";
    s->m_runOptions = 0x18;
    s->m_endOption = 1;
    s->m_runEveryInterval = 60;
    s->m_runCount = 4;
    s->m_reusable = 1;
    s->m_auxOption = 3;
    s->m_auxFlags = 9;
    s->m_description = u"d";
    // The second argument selects the slot; the values 2 and 5 are read back later with
    // getVersionNumber(1) and getUTCRefTime(1).
    s->setVersionNumber(2, 1);
    s->setUTCRefTime(5, 1);
    // One rule is weekly on Monday and the other monthly, so both kinds of mask pass through
    // archiving, copying and comparison.
    s->m_logics.append(schedStoreRule(TRepSchedulerLogic::kWeekly, 0x10000, 0));
    s->m_logics.append(schedStoreRule(TRepSchedulerLogic::kMonthly, 0, 0x3));
    return s;
}

// Answers scheduler look-ups by name from a table and counts sequence draws.
class SchedStoreCache : public TCacheManager {
  public:
    explicit SchedStoreCache(TRepositoryBase* repository) : m_repository(repository) {}
    TRepositoryBase* getRepository() const override { return m_repository; }
    // An unknown name is not a failure: the call still returns 0 and sets the id to 0, so a caller
    // has to test the id. The table is matched on the exact text.
    int getSchedulerId(const QvUString& name, unsigned& id, unsigned&, unsigned&, QvUString*) override {
        auto found = ids.find(name.toUtf8());
        id = found == ids.end() ? 0 : found->second;
        return 0;
    }
    using TCacheManager::getSchedulerId;
    // Only id 9 has an object behind it. A test that puts another id in the table gets null here.
    TRepScheduler* getScheduler(unsigned id, unsigned, unsigned, int, int, int) override {
        return id == 9 ? held : nullptr;
    }
    // The draw is recorded, and 500 is written, even when sequenceResult is a failure. A caller
    // that used the number without checking the result would therefore show up with id 500.
    int getNextSequence(const char* name, unsigned* first, unsigned count) override {
        draws.push_back(std::string(name) + ":" + std::to_string(count));
        if (first != nullptr) *first = 500;
        return sequenceResult;
    }
    unsigned isNameUsed(TRepositObject*) override { return nameUsed; }

    std::map<std::string, unsigned> ids;
    TRepScheduler* held = nullptr;  // not owned
    std::vector<std::string> draws;
    int sequenceResult = 0;
    unsigned nameUsed = 0;

  private:
    TRepositoryBase* m_repository;
};

// Keeps one stored scheduler as bytes and hands out a fresh copy of it on fetch.
class SchedStoreHost : public TaskHost {
  public:
    // The base version still runs, but its result and object are discarded. Each fetch builds a
    // new object from the bytes and passes ownership to the caller, so reverting cannot alter what
    // is stored. Empty bytes stand for a failed fetch.
    int fetchScheduler(unsigned folderId, unsigned id, unsigned version, unsigned refTime,
                       TRepositObject*& out, eQVShortCutMode mode) override {
        TaskHost::fetchScheduler(folderId, id, version, refTime, out, mode);
        out = nullptr;
        if (stored.empty()) return -1;
        out = dynamic_cast<TRepositObject*>(readRoot(stored).release());
        return out != nullptr ? 0 : -1;
    }
    msgs_test::Bytes stored;
};

class SchedulerStoreTest : public ::testing::Test {
  protected:
    // Each message becomes its own number followed by a %s slot, the doubled percent sign
    // surviving the format call as one. Logged text such as "51101 nightly" then shows both which
    // message was chosen and what was put into it.
    void SetUp() override {
        tasktest::installCatalogue();
        for (int n : {51101, 51102, 51103, 51104, 51105, 51106})
            qvSetMsgText(n, QvUString::format(u"%d %%s", n));
    }
    // The cache keeps a bare pointer to the host, so the host is declared first and is destroyed
    // last.
    SchedStoreHost host;
    SchedStoreCache cache{&host};
};

TEST_F(SchedulerStoreTest, ArchiveTagsKeepTheirOrderAndReadBack) {
    auto s = schedStorePopulated(&host);
    // After tag 12 the order is no longer numeric: 15, 16, 18, 19, 17 and 20 come before 13 and
    // 14. The list fixes the order of writing, so sorting the tags would change the stored form.
    EXPECT_EQ(blockTags(*s, kSchedulerStoreBlock),
              (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 18, 19, 17, 20, 13, 14}));
    EXPECT_EQ(blockTags(*s->m_logics[0], kSchedulerStoreBlock), (std::vector<short>{1, 2, 3, 4, 5, 6}));
    std::unique_ptr<TObject> back = readRoot(writeRoot(*s));
    auto* read = dynamic_cast<TRepScheduler*>(back.get());
    ASSERT_NE(read, nullptr);
    int identical = 0;
    // isIdentical passes over m_auxFlags, so a match does not prove that everything was read; the
    // fields below are checked one by one.
    EXPECT_EQ(read->isIdentical(s.get(), identical), 1);
    EXPECT_EQ(read->m_auxFlags, 9u);
    EXPECT_EQ(read->getVersionNumber(1), 2u);
    EXPECT_EQ(read->getUTCRefTime(1), 5u);
    EXPECT_EQ(read->m_description.toUtf8(), "d");
    ASSERT_NE(read->getVersionProps(1), nullptr);
    EXPECT_EQ(read->getVersionProps(1)->getVersionNumber(), 2u);
    // Writing the object that was read gives the same bytes, so nothing is lost or reordered on
    // the way through.
    EXPECT_EQ(writeRoot(*read), writeRoot(*s));
    EXPECT_STREQ(QvRuntimeClassManager::getRuntimeClass(548)->getClassName(), "TRepScheduler");
    EXPECT_STREQ(QvRuntimeClassManager::getRuntimeClass(549)->getClassName(), "TRepSchedulerLogic");
    EXPECT_EQ(s->getObjectTypeName().toUtf8(), "Scheduler");
    EXPECT_EQ(s->getDispName().toUtf8(), "nightly");
}

TEST_F(SchedulerStoreTest, SchedulerAndRuleSurviveHostileBytes) {
    // With a null repository, writing and reading must both manage without one.
    auto s = schedStorePopulated(nullptr);
    expectHostileBytesReadOrFailWithoutHarm(writeRoot(*s), readRoot, writeRoot);
    // A rule must also survive as the root of an archive, not only inside a scheduler.
    auto logic = std::unique_ptr<TRepSchedulerLogic>(schedStoreRule(TRepSchedulerLogic::kMonthly, 0, 0x23));
    expectHostileBytesReadOrFailWithoutHarm(writeRoot(*logic), readRoot, writeRoot);
}

// ---- copies ----

TEST_F(SchedulerStoreTest, CopiesOwnTheirRulesAndReplaceDropsTheOldOnes) {
    auto source = schedStorePopulated(&host);
    // createDeepCopy returns a bare pointer that the caller owns, so it goes straight into a smart
    // pointer.
    std::unique_ptr<TRepositObject> made(source->createDeepCopy(0, nullptr));
    auto* copy = dynamic_cast<TRepScheduler*>(made.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->m_logics.entries(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The pointers must differ while the contents agree. A shared rule would pass the second
        // check and fail this one.
        EXPECT_NE(copy->m_logics[i], source->m_logics[i]);
        int same = 0;
        EXPECT_EQ(copy->m_logics[i]->isIdentical(source->m_logics[i], same), 1);
    }
    EXPECT_NE(copy->getVersionProps(1), source->getVersionProps(1));
    EXPECT_EQ(copy->m_auxFlags, 9u);
    // Changing the source's rule leaves the copy's alone.
    source->m_logics[0]->m_frequency = 99;
    EXPECT_EQ(copy->m_logics[0]->m_frequency, 2u);

    // The target starts with its own ids, description and one daily rule, to tell what a replace
    // keeps from what it takes over.
    auto target = std::make_unique<TRepScheduler>();
    target->changeReposit(&host);
    target->m_objectId = 30;
    target->m_subjectId = 3;
    target->m_description = u"mine";
    target->m_logics.append(schedStoreRule(TRepSchedulerLogic::kDaily, 0, 0));
    // The target keeps its ids and description but takes the source's name and rules. Its daily
    // rule goes, leaving two entries and not three.
    ASSERT_EQ(target->replaceObject(source.get(), 0x1, nullptr), 1);
    EXPECT_EQ(target->m_objectId, 30u);
    EXPECT_EQ(target->m_subjectId, 3u);
    EXPECT_EQ(target->m_description.toUtf8(), "mine");
    EXPECT_EQ(target->getName().toUtf8(), "nightly");
    ASSERT_EQ(target->m_logics.entries(), 2u);
    // 99 is the value set on the source after the first copy was made, so replaceObject reads the
    // source as it is now.
    EXPECT_EQ(target->m_logics[0]->m_frequency, 99u);
    EXPECT_NE(target->m_logics[0], source->m_logics[0]);

    // A plain member copy keeps the receiver's own parts.
    TRepScheduler plain;
    TRepSchedulerLogic* own = schedStoreRule(TRepSchedulerLogic::kDaily, 0, 0);
    plain.m_logics.append(own);
    TRepVersionProps* props = plain.getVersionProps(1);
    // bitwiseCopy takes plain values such as the name but leaves the rule list and version
    // properties alone. Copying those pointers would leave two schedulers holding the same parts.
    plain.bitwiseCopy(source.get());
    EXPECT_EQ(plain.getName().toUtf8(), "nightly");
    ASSERT_EQ(plain.m_logics.entries(), 1u);
    EXPECT_EQ(plain.m_logics[0], own);
    EXPECT_EQ(plain.getVersionProps(1), props);
}

// ---- ids ----

TEST_F(SchedulerStoreTest, IdsComeFromTheCacheWhenGivenElseFromTheRepository) {
    struct Case {
        bool withCache;
        int failure;
        int result;
        uint32_t id;
    };
    // Both sources are tried with success and failure. The cache hands out 500 and the host 100,
    // so the id tells which one was asked; after a failure the id stays 0.
    for (const Case& c :
         {Case{true, 0, 0, 500}, Case{false, 0, 0, 100}, Case{true, 1, -1, 0}, Case{false, 1, -1, 0}}) {
        TRepScheduler s;
        s.changeReposit(&host);
        // The cache and host are shared by all rows, so old draws and calls are cleared to make
        // the counts below exact. Both get the row's failure, whichever one is used.
        cache.draws.clear();
        cache.sequenceResult = c.failure;
        host.clearCalls();
        host.setResult("getNextSequence", c.failure);
        EXPECT_EQ(s.assignIds(c.withCache ? &cache : nullptr), c.result);
        EXPECT_EQ(s.getObjectId(), c.id);
        // The subject id is not set by the test, yet it is 41 in every row, including those where
        // the draw fails.
        EXPECT_EQ(s.getSubjectId(1), 41u);
        if (c.withCache) {
            // Exactly one draw of one number is expected.
            EXPECT_EQ(cache.draws, std::vector<std::string>{"SCHEDULERSEQ:1"});
        } else {
            ASSERT_EQ(host.callCount("getNextSequence"), 1);
            EXPECT_EQ(host.calls().back().args[0], "\"SCHEDULERSEQ\"");
        }
        // On success the version starts at 1, and the version properties receive the same id as
        // the object.
        if (c.result == 0) {
            EXPECT_EQ(s.getVersionNumber(1), 1u);
            EXPECT_EQ(s.getVersionProps(1)->getObjectId(), c.id);
        }
    }
    // The last row left the host failing, so its result is reset before the copy part.
    host.setResult("getNextSequence", 0);

    // A copy records (source id, own id) under kind 47; the copied object then takes the new id.
    RefAssertScope asserts;  // an engine without a state manager reports the reuse question
    TDeepCopy copier;
    TRepScheduler source, made, copied;
    source.m_objectId = 4;
    made.m_objectId = 80;
    // This records that source id 4 became 80. When setIds later runs on an object still holding
    // id 4, it finds that pair and takes 80, and the version properties follow.
    EXPECT_EQ(made.countIds(&source, &copier, 0, 0, 0), 1);
    copied.changeReposit(&host);
    copied.m_objectId = 4;
    EXPECT_EQ(copied.setIds(&copier, 0), 1);
    EXPECT_EQ(copied.getObjectId(), 80u);
    EXPECT_EQ(copied.getSubjectId(1), 41u);
    EXPECT_EQ(copied.getVersionProps(1)->getObjectId(), 80u);
}

TEST_F(SchedulerStoreTest, TheAgentCacheKeyIsMadeOnce) {
    TRepAgentCache agent(8, 0);
    auto s = schedStorePopulated(&host);
    // With no key given, one is built from the scheduler itself: object 7, folder 41 and version
    // 2.
    s->setRepCacheId(&agent, nullptr);
    ASSERT_NE(s->getCacheId(), nullptr);
    const TRepCacheId* key = s->getCacheId();
    EXPECT_EQ(key->getObjectId(), 7u);
    EXPECT_EQ(key->getFolderId(), 41u);
    EXPECT_EQ(key->getObjectType(), 69u);
    EXPECT_EQ(key->getVersionNumber(), 2u);
    TRepCacheId other(9, 1, 69, 0, 1, 0, 0, nullptr);
    // A scheduler that already has a key keeps it. The offered key for object 9 is ignored, and
    // the pointer is unchanged.
    s->setRepCacheId(&agent, &other);
    EXPECT_EQ(s->getCacheId(), key);
    EXPECT_EQ(TRepScheduler::sGetRACacheIdFlags(5), 1);
    EXPECT_EQ(s->getRACacheIdFlags(), 1);
}

// ---- storing ----

TEST_F(SchedulerStoreTest, StoringWritesTheOutcomeWithTheName) {
    struct Case {
        int op;  // 0 insert, 1 update, 2 delete
        int failure;
        const char* call;
        const char* text;
    };
    // Each operation has a success text and, one number higher, a failure text. The failure code 3
    // must come back unchanged and not be turned into -1.
    const Case cases[] = {
        {0, 0, "insertScheduler", "51101 nightly"}, {0, 3, "insertScheduler", "51102 nightly"},
        {1, 0, "updateScheduler", "51105 nightly"}, {1, 3, "updateScheduler", "51106 nightly"},
        {2, 0, "deleteScheduler", "51103 nightly"}, {2, 3, "deleteScheduler", "51104 nightly"},
    };
    for (const Case& c : cases) {
        auto s = schedStorePopulated(&host);
        host.setResult(c.call, c.failure);
        // A fresh log for each row lets the whole text be compared, which also shows that only one
        // message was written.
        zostrstream log;
        const int result = c.op == 0   ? s->insertRep(&log)
                           : c.op == 1 ? s->updateRep(&log)
                                       : s->deleteRep(&log);
        EXPECT_EQ(result, c.failure) << c.call;
        EXPECT_EQ(log.str().toUtf8(), c.text);
        EXPECT_EQ(host.callCount(c.call), 1) << c.call;
        // The host outlives the row, so its result and its call list are reset; otherwise the next
        // count of 1 would be wrong.
        host.setResult(c.call, 0);
        host.clearCalls();
    }
}

TEST_F(SchedulerStoreTest, TheLastSavedQueryIsExactAndPrintsIdsSigned) {
    TRepScheduler s;
    QvUString query;
    // The id has its top bit set to show how it is printed: 0x80000005 read as a signed 32-bit
    // number is 2147483653 - 4294967296 = -2147483643.
    const RObjectID id(69, 77, 41, 0x80000005u, 1);
    EXPECT_EQ(s.getLastSavedQuery(query, id, 7), 0);
    // The text is run as well as compared, so the expected string is also known to be SQL that
    // executes.
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // Spacing counts, including the double spaces and the trailing one. The descending order puts
    // a row with IS_VISIBLE 2, checked out by user 7, ahead of the row with 1.
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_SCHEDULER B WHERE B.SCHEDULER_ID = -2147483643 AND "
        "B.SUBJECT_ID = 41 AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = 7)) "
        "ORDER BY B.IS_VISIBLE DESC ");
}

// ---- names ----

TEST_F(SchedulerStoreTest, NameChecksGiveTheirMessage) {
    // Id 9 is the one id for which the cache returns its held object.
    TRepScheduler found;
    found.m_objectId = 9;
    struct Case {
        const char16_t* name;
        // Own maps the name to the scheduler's own id 3, which is no conflict. Live and Deleted
        // map it to id 9, another scheduler.
        enum { None, Own, Live, Deleted } cacheHas;
        const char16_t* foundName;
        int accepted;
        const char* error;
    };
    // The word null is refused in lower case too. For a name held by another scheduler, the found
    // object decides the message: the same name ignoring case gives 32503, a deleted object 32506,
    // and a different current name 32507, which prints that name.
    const Case cases[] = {
        {u"#x", Case::None, nullptr, 0, "32497"},
        {u"null", Case::None, nullptr, 0, "32502 NULL"},
        {u"s_new", Case::None, nullptr, 1, ""},
        {u"s_me", Case::Own, nullptr, 1, ""},
        {u"s_dup", Case::Live, u"S_DUP", 0, "32503 Scheduler s_dup"},
        {u"s_dup", Case::Deleted, u"s_dup", 0, "32506 Scheduler"},
        {u"s_dup", Case::Live, u"s_renamed", 0, "32507 Scheduler s_renamed"},
    };
    for (const Case& c : cases) {
        TRepScheduler s;
        // Display is switched off, but the error text is still kept for getError.
        s.enableErrorDisplay(0);
        s.m_objectId = 3;
        // The cache is shared between rows, so an entry left from an earlier row would make a free
        // name look taken.
        cache.ids.clear();
        cache.held = nullptr;
        if (c.cacheHas != Case::None) cache.ids[QvUString(c.name).toUtf8()] = c.cacheHas == Case::Own ? 3 : 9;
        if (c.cacheHas == Case::Live || c.cacheHas == Case::Deleted) {
            found.setName(QvUString(c.foundName));
            found.setDeleted(c.cacheHas == Case::Deleted ? 1 : 0);
            cache.held = &found;
        }
        EXPECT_EQ(s.canChangeSchedulerName(QvUString(c.name), 1, &cache), c.accepted)
            << QvUString(c.name).toUtf8();
        EXPECT_EQ(s.getError().toUtf8(), c.error) << QvUString(c.name).toUtf8();
    }
}

// ---- revert ----

TEST_F(SchedulerStoreTest, RevertReportsEachOutcome) {
    struct Case {
        const char* name;
        bool isNew;
        int exists;
        uint32_t flags;
        bool temporary;
        bool stored;
        bool storedReusable;
        unsigned nameUsed;
        int result;
        std::vector<unsigned> codes;
    };
    // Each failing row breaks one condition. An object that was not saved gives 115 and then 131,
    // or 141 when temporary; flag 0x8 silences both codes but the result is still -1. The
    // remaining rows fail on the fetch, on a used name and on a stored copy that is not reusable.
    const Case cases[] = {
        {"new", true, 1, 0, false, true, true, 0, -1, {137}},
        {"never saved", false, 0, 0, false, false, true, 0, -1, {115, 131}},
        {"never saved, temporary", false, 0, 0, true, false, true, 0, -1, {115, 141}},
        {"never saved, silent", false, 0, 0x8, false, false, true, 0, -1, {}},
        {"fetch fails", false, 1, 0, false, false, true, 0, -1, {116}},
        {"name used", false, 1, 0, false, true, true, 1, -1, {117}},
        {"no longer reusable", false, 1, 0, false, true, false, 0, -1, {132}},
        {"reverted", false, 1, 0, false, true, true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = schedStorePopulated(&host);
        saved->m_description = u"saved";
        saved->m_reusable = c.storedReusable ? 1 : 0;
        host.stored = c.stored ? writeRoot(*saved) : msgs_test::Bytes{};
        // The edited scheduler differs from the stored one in its description and by a third rule,
        // so a successful revert has something to undo.
        auto s = schedStorePopulated(&host);
        s->m_description = u"changed";
        s->m_logics.append(schedStoreRule(TRepSchedulerLogic::kDaily, 0, 0));
        s->setNew(c.isNew ? 1 : 0);
        s->setModified(1);
        s->setTemporary(c.temporary ? 1 : 0);
        host.setResult("schedulerExists", c.exists);
        cache.nameUsed = c.nameUsed;
        RecordingRevert manager(&cache);
        EXPECT_EQ(s->revert(&manager, c.flags), c.result);
        EXPECT_EQ(manager.codes, c.codes);
        // When the repository does not have the object, the failed revert still changes its state:
        // it was set as not new above, and now counts as new and modified with no last-saved time.
        if (c.exists == 0) {
            EXPECT_TRUE(s->isNew());
            EXPECT_TRUE(s->isModified());
            EXPECT_TRUE(s->getLastSaved().isEmpty());
        }
        if (c.result == 0) {
            EXPECT_EQ(s->m_description.toUtf8(), "saved");
            // Two rules means the list was replaced by the stored one; the added daily rule is
            // gone.
            EXPECT_EQ(s->m_logics.entries(), 2u);
            EXPECT_FALSE(s->isModified());
            EXPECT_EQ(manager.isRevertedObject(s.get()), 1);
            // The manager already lists this object as reverted, and asking again still succeeds.
            EXPECT_EQ(s->revert(&manager, c.flags), 0);
        }
    }
}

// ---- comparison ----

std::vector<unsigned> schedStoreLabels(const RWTPtrOrderedVector<TDiffNODE>& rows) {
    // This relies on the test having set each label's message to a bare number; std::stoul throws
    // on text that does not start with one. The row order is kept.
    std::vector<unsigned> labels;
    for (TDiffNODE* row : rows) labels.push_back(static_cast<unsigned>(std::stoul(row->getLabel().toUtf8())));
    return labels;
}

TEST_F(SchedulerStoreTest, ComparisonRowsFollowTheRunOptions) {
    for (int n : {22730, 12426, 22732, 22731, 22738, 22739, 22740, 22741, 22794, 22795, 22796, 22797})
        qvSetMsgText(n, QvUString::format(u"%d", n));
    struct Case {
        const char* what;
        uint32_t mine, theirs;
        bool withOther;
        std::vector<unsigned> labels;
    };
    const std::vector<unsigned> all = {22730, 12426, 22732, 22731, 22738, 22739, 22740, 22741};
    // The first five rows appear in every case. Bit 0x10 on either side adds 22739 and 22740, and
    // a custom schedule adds the end row 22741. With two sides the rows are a union, so once
    // against custom gives all eight.
    const Case cases[] = {
        {"one side, on demand", 0x1, 0, false, {22730, 12426, 22732, 22731, 22738}},
        {"one side, once", 0x12, 0, false, {22730, 12426, 22732, 22731, 22738, 22739, 22740}},
        {"one side, custom", 0x18, 0, false, all},
        {"both custom", 0x18, 0x18, true, all},
        {"both once", 0x12, 0x12, true, {22730, 12426, 22732, 22731, 22738, 22739, 22740}},
        {"once against custom", 0x12, 0x18, true, all},
        {"neither at server start", 0x1, 0x20, true, {22730, 12426, 22732, 22731, 22738}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto mine = schedStorePopulated(&host);
        auto theirs = schedStorePopulated(&host);
        mine->m_runOptions = c.mine;
        theirs->m_runOptions = c.theirs;
        // The first rule moves from Monday to Tuesday on the other side only, so a comparison of
        // two custom schedules has exactly one differing rule setting.
        theirs->m_logics[0]->m_weeklyFlags = 0x20000;
        RWTPtrOrderedVector<TDiffNODE> rows;
        EXPECT_EQ(mine->compareDiff(c.withOther ? theirs.get() : nullptr, rows,
                                    c.withOther ? TDiffNODE::BOTH : TDiffNODE::FIRST, 1),
                  0);
        EXPECT_EQ(schedStoreLabels(rows), c.labels);
        if (c.mine == 0x12 && c.theirs == 0x18) {
            // Row 5 is 22739, which both sides have. Its children are rule rows, and since only
            // the custom side shows rules, they belong to the second side.
            EXPECT_EQ(rows[5]->getNodeType(), TDiffNODE::BOTH);
            EXPECT_EQ(rows[7]->getNodeType(), TDiffNODE::SECOND);  // only the other has an end
            ASSERT_NE(rows[5]->getChildList(), nullptr);
            EXPECT_EQ(rows[5]->getChildList()->first()->getNodeType(), TDiffNODE::SECOND);
        }
        if (c.mine == 0x18 && c.theirs == 0x18) {
            // The rule rows: frequency, daily runs and the weekly days, which differ.
            ASSERT_NE(rows[5]->getChildList(), nullptr);
            const RWTPtrOrderedVector<TDiffNODE>& rule = *rows[5]->getChildList();
            EXPECT_EQ(schedStoreLabels(rule), (std::vector<unsigned>{22794, 22795, 22796}));
            // Both rules have frequency 2, so that row is equal, while Monday against Tuesday
            // makes the weekday row differ.
            EXPECT_FALSE(rule[0]->isDifferent());
            EXPECT_TRUE(rule[2]->isDifferent());
        }
        // The list holds bare pointers, so the nodes are destroyed explicitly before the next
        // case.
        rows.clearAndDestroy();
    }
}

}  // namespace
