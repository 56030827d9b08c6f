// Locks: read-only connections, objects kept read-only for compatibility, shortcuts into other
// repositories, the retry loop of a repository lock; the single-object pre-save check and the
// last-saved comparison.

#include <gtest/gtest.h>

#include "reposit/object/tshrtcut.h"
#include "reposit/platform/utils/qvsleep.h"
#include "reposit/repository/replock.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/tscheduler.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Makes two inherited members callable from the tests and scripts the pre-save verdict, while the
// base class keeps recording the host calls.
class LockingRepository : public TRefRepository {
  public:
    using TRepositoryBase::hasObjectChangedSince;
    using TRepositoryBase::preSaveCheckElement;
    // The count is the number of repeats after the first attempt, so 2 allows three attempts.
    void setRetry(int count, int interval) {
        m_lockRetryCount = count;
        m_lockRetryInterval = interval;
    }

    // The verdict the check answers with; no verdict list when giveVerdicts is false.
    unsigned verdictCode = 0;
    QvUString verdictMessage;
    bool giveVerdicts = true;
    int multiPreSaveCheck(unsigned folderId, RWTPtrOrderedVector<RPreSaveChkElem>& elements,
                          RWTPtrOrderedVector<RPreSaveChkReplyElem>*& verdicts) override {
        // The base call supplies the scripted result, which is returned whether or not verdicts
        // are given. A failing round trip can therefore still hand a list to the caller.
        const int result = TRefRepository::multiPreSaveCheck(folderId, elements, verdicts);
        // Leaves the caller's pointer as it came in, which stands for a reply without verdicts.
        if (!giveVerdicts) return result;
        // The caller takes over both the list and the element in it.
        verdicts = new RWTPtrOrderedVector<RPreSaveChkReplyElem>;
        auto* verdict = new RPreSaveChkReplyElem;
        verdict->resultCode = verdictCode;
        verdict->message = verdictMessage;
        verdicts->append(verdict);
        return result;
    }
};

// A repository object that carries a shortcut of its own.
class ShortcutCarrier : public TRepScheduler {
  public:
    // Not owned: the tests point it at shortcuts on the stack. Null means the object is not
    // reached through a shortcut.
    TRepShortCut* shortcut = nullptr;
    TRepShortCut* getShortcutObject() const override { return shortcut; }
};

// The replacement sleep is a plain function pointer and cannot capture a fixture, so its records
// are globals. It returns at once, and the retry tests do not wait.
int g_sleeps = 0;
unsigned g_lastPause = 0;
int g_lastUnit = 0;
void countSleep(unsigned amount, int unit) {
    ++g_sleeps;
    g_lastPause = amount;
    g_lastUnit = unit;
}

class Locks : public ::testing::Test {
  protected:
    void SetUp() override {
        TRepositoryBase::resetLastError();
        g_sleeps = 0;
        qvSetSleepFunction(&countSleep);
    }
    void TearDown() override {
        // The sleep hook is process-wide; left installed, it would swallow the pauses of later
        // tests.
        qvSetSleepFunction(nullptr);
        TRepositoryBase::resetLastError();
    }
    LockingRepository r;
};

TEST_F(Locks, ReadOnlyConnectionRefusesOnlyWritesAndSaves) {
    TRepScheduler object;
    r.setReadOnlyConnection(1);
    // Lock type 1 still reaches the host, which sets the count to 1. It stays at 1 below because
    // types 2 and 6 are refused before a host call.
    EXPECT_EQ(r.lock(&object, 1, nullptr), 0);
    EXPECT_EQ(r.callCount("lockObject"), 1);
    for (int type : {2, 6}) {
        // Without clearing, the second pass would find two messages.
        r.clearShownMessages();
        EXPECT_EQ(r.lock(&object, type, nullptr), -4);
        ASSERT_EQ(r.shownMessages().size(), 1u);
        EXPECT_EQ(r.shownMessages()[0].number, 12350u);
    }
    EXPECT_EQ(r.callCount("lockObject"), 1);
}

TEST_F(Locks, CompatibilityReadOnlyObjectRefusesWritesUnlessReachedThroughAShortcut) {
    TRepScheduler object;
    object.setObjBCmptReadOnly(1);
    EXPECT_EQ(r.lock(&object, 2, nullptr), -3);
    ASSERT_EQ(r.shownMessages().size(), 1u);
    EXPECT_EQ(r.shownMessages()[0].number, 32867u);
    // The mark blocks the write lock of type 2 but not type 4.
    EXPECT_EQ(r.lock(&object, 4, nullptr), 0);

    ShortcutCarrier carried;
    TRepShortCut shortcut;
    // The shortcut leads back to the same repository, so this lock is not passed elsewhere and
    // depends on the read-only exemption alone.
    shortcut.changeReposit(&r);
    carried.shortcut = &shortcut;
    carried.setObjBCmptReadOnly(1);
    EXPECT_EQ(r.lock(&carried, 6, nullptr), 0);
}

TEST_F(Locks, ShortcutIntoAnotherRepositoryIsDecidedThereWithoutTheOptions) {
    LockingRepository other;
    // An otherwise unused value, which shows that the other repository's answer comes back
    // unchanged.
    other.setResult("lockObject", 7);
    TRepShortCut shortcut;
    shortcut.changeReposit(&other);
    ShortcutCarrier object;
    object.shortcut = &shortcut;
    RLockOptions options;
    options.setSilent(1);
    EXPECT_EQ(r.lock(&object, 2, &options), 7);
    EXPECT_EQ(r.callCount("lockObject"), 0);
    ASSERT_EQ(other.callCount("lockObject"), 1);
    // The final null shows that the caller's options were left behind when the lock was passed on.
    EXPECT_EQ(other.calls().back().joinedArgs(), "ptr, 2, 10, null");
    // A save lock is not routed; the caller's options go with it.
    EXPECT_EQ(r.lock(&object, 6, &options), 0);
    EXPECT_EQ(r.calls().back().joinedArgs(), "ptr, 6, 10, ptr");
}

TEST_F(Locks, RepositoryLockRetriesWhileBusy) {
    struct Case {
        int retryCount, interval, lockType;
        int attempts, sleeps, result;
    };
    // Types 1 and 2 make one attempt more than the retry count and pause between attempts, not
    // after the last. Three attempts thus give two pauses, and the busy result -3 becomes -6 when
    // they run out. Types 5 and 6 return the -3 itself.
    const Case cases[] = {
        {0, 3, 2, 1, 0, -6},  // one attempt, no pause
        {2, 3, 2, 3, 2, -6},  // three attempts, two pauses
        {2, 0, 1, 3, 0, -6},  // no pause configured
        {2, 3, 5, 1, 0, -3},  // fetch and save locks try once, with attempts still left
        {0, 3, 6, 1, 0, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "retries " << c.retryCount << " type " << c.lockType);
        LockingRepository busy;
        busy.setRetry(c.retryCount, c.interval);
        busy.setResult("tryLockRepository", -3);
        g_sleeps = 0;
        // Starts the row at 0, so the 2 checked at its end was set by this row's failure.
        TRepositoryBase::resetLastError();
        EXPECT_EQ(busy.lockRepository(c.lockType), c.result);
        EXPECT_EQ(busy.callCount("tryLockRepository"), c.attempts);
        EXPECT_EQ(g_sleeps, c.sleeps);
        EXPECT_EQ(TRepositoryBase::getLastError(), 2);
    }
    // The second row is the last one that pauses; the rows after it leave its 3 seconds in place.
    EXPECT_EQ(g_lastPause, 3u);
    EXPECT_EQ(g_lastUnit, kQvSleepSeconds);
}

TEST_F(Locks, RepositoryLockPassesAttemptsLeftOrThePause) {
    r.setRetry(2, 9);
    int tries = 0;
    // Busy on the first try, free on the second. With retry count 2, the second argument counts
    // down from 3 to 2, and the lock is obtained with attempts still left.
    r.setHook("tryLockRepository", [&](const RefCall&) { return ++tries < 2 ? -3 : 0; });
    EXPECT_EQ(r.lockRepository(2), 0);
    std::vector<std::string> args;
    for (const RefCall& call : r.calls()) args.push_back(call.joinedArgs());
    EXPECT_EQ(args, (std::vector<std::string>{"2, 3", "2, 2"}));
    // A busy attempt followed by success leaves no error behind.
    EXPECT_EQ(TRepositoryBase::getLastError(), 0);

    r.clearCalls();
    EXPECT_EQ(r.lockRepository(5), 0);
    // A type 5 lock passes the configured pause, 9, where the retried types pass the attempts
    // left.
    EXPECT_EQ(r.calls().back().joinedArgs(), "5, 9");
    // A failure other than busy keeps its own value.
    r.setHook("tryLockRepository", [](const RefCall&) { return -1; });
    EXPECT_EQ(r.lockRepository(2), -1);
    EXPECT_EQ(TRepositoryBase::getLastError(), 2);
}

TEST_F(Locks, PreSaveVerdicts) {
    struct Case {
        unsigned code;
        int result;
    };
    // Code 162 passes just like 0 and its text is not kept as an error. Codes 161 and 55 fail, and
    // both the code and the message end up in the application error.
    for (const Case& c : {Case{0, 0}, Case{162, 0}, Case{161, -1}, Case{55, -1}}) {
        SCOPED_TRACE(c.code);
        LockingRepository repo;
        repo.verdictCode = c.code;
        repo.verdictMessage = u"newer version saved";
        TRepScheduler object;
        RPreSaveChkElem element;
        element.objectType = 69;
        EXPECT_EQ(repo.preSaveCheckElement(&object, element), c.result);
        if (c.result == 0) {
            EXPECT_EQ(repo.getAppErrNo(), 0u);
        } else {
            EXPECT_EQ(repo.getAppErrNo(), c.code);
            EXPECT_EQ(repo.getAppErrorStr(), QvUString(u"newer version saved"));
        }
    }
}

TEST_F(Locks, PreSaveRoundTripFailureAndMissingVerdicts) {
    TRepScheduler object;
    RPreSaveChkElem element;
    r.setResult("multiPreSaveCheck", -1);
    EXPECT_EQ(r.preSaveCheckElement(&object, element), -1);  // the verdicts given are freed
    r.setResult("multiPreSaveCheck", 0);
    r.giveVerdicts = false;
    // Here the round trip succeeds but brings no list. That is reported as a broken invariant,
    // unlike the failed round trip above.
    RefAssertScope asserts;
    EXPECT_EQ(r.preSaveCheckElement(&object, element), -1);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(Locks, PreSaveMarksUnderVersioningOnly) {
    RPreSaveChkElem element;
    element.objectType = 69;
    element.kindValue = 1;
    TRepScheduler scheduler;
    EXPECT_EQ(r.preSaveCheckElement(&scheduler, element), 0);
    // The check passes, but the marker stays 0 because versioning is off; the same object is
    // marked once it is on.
    EXPECT_EQ(scheduler.m_preSaveMarker, 0);
    r.setVersioningEnabled(1);
    EXPECT_EQ(r.preSaveCheckElement(&scheduler, element), 0);
    EXPECT_EQ(scheduler.m_preSaveMarker, 1);
    TRepWidget widget;
    element.objectType = 5;  // a transformation type
    EXPECT_EQ(r.preSaveCheckElement(&widget, element), 0);
    EXPECT_EQ(widget.m_preSaveMarker, 1);
    // A new object is needed since the first scheduler already carries the marker. With kindValue
    // 0 the check succeeds without marking, even under versioning.
    TRepScheduler unmarked;
    element.kindValue = 0;
    element.objectType = 69;
    EXPECT_EQ(r.preSaveCheckElement(&unmarked, element), 0);
    EXPECT_EQ(unmarked.m_preSaveMarker, 0);
}

TEST_F(Locks, PreSaveOfNothingIsReported) {
    RefAssertScope asserts;
    // The null object is caught before a host call is made, hence the count of 0 below.
    EXPECT_EQ(r.repObjPreSaveCheck(nullptr, 1), -1);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(r.callCount("multiPreSaveCheck"), 0);
}

TEST_F(Locks, ChangedSinceComparesLastSavedTexts) {
    TRepScheduler object;
    // Two empty texts count as unchanged, while one empty side counts as a change, whichever side
    // it is. Between two dates a single second is enough to differ.
    EXPECT_EQ(r.hasObjectChangedSince(&object, 0, u""), 0);
    EXPECT_EQ(r.hasObjectChangedSince(&object, 0, u"01/02/2003 04:05:06"), 1);
    object.setLastSaved(u"01/02/2003 04:05:06");
    EXPECT_EQ(r.hasObjectChangedSince(&object, 0, u""), 1);
    EXPECT_EQ(r.hasObjectChangedSince(&object, 0, u"01/02/2003 04:05:06"), 0);
    EXPECT_EQ(r.hasObjectChangedSince(&object, 0, u"01/02/2003 04:05:07"), 1);
    EXPECT_EQ(r.hasObjectChangedSince(&object, 0, u"not a date"), 0);  // a failed comparison is no change

    // The shortcut and the object carry different texts. With flag 0 the shortcut's 2007 text is
    // compared and matches; with flag 1 the object's own 2003 text is compared and differs.
    ShortcutCarrier carried;
    TRepShortCut shortcut;
    shortcut.setLastSaved(u"05/06/2007 08:09:10");
    carried.shortcut = &shortcut;
    carried.setLastSaved(u"01/02/2003 04:05:06");
    EXPECT_EQ(r.hasObjectChangedSince(&carried, 0, u"05/06/2007 08:09:10"), 0);
    EXPECT_EQ(r.hasObjectChangedSince(&carried, 1, u"05/06/2007 08:09:10"), 1);
}

TEST(LockOptions, DefaultsAndCopies) {
    RLockOptions options;
    EXPECT_EQ(options.isSilent(), 0);
    options.setSilent(1);
    options.setConflictorConnID(RUserThreadID(4, 9));
    // The copy must carry both the silent flag and the connection id, not the defaults.
    RLockOptions copy = options;
    EXPECT_EQ(copy.isSilent(), 1);
    EXPECT_TRUE(copy.getConflictorConnID() == RUserThreadID(4, 9));
    RConnectOptions word(0x11);
    RConnectOptions other;
    // Assigns to an object that already exists, so this checks the assignment operator rather than
    // the copy constructor.
    other = word;
    EXPECT_EQ(other.getWord(), 0x11u);
}

}  // namespace
