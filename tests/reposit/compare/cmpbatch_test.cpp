// The report batcher: chunks of text, the quiet-time flush its watch thread marks, the final
// counts, and a real watch thread started and stopped many times.

#include "reposit/compare/cmpbatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "tests/host/refassert.h"
#include "tests/reposit/compare/cmp_testkit.h"

namespace {

// A batcher on a clock the test moves, whose watch thread is never really started: the test
// takes the thread's looks itself.
struct CmpbatchFixture : ::testing::Test {
    cmp_test::Recorder recorder;
    int64_t now = 1000;
    int spawned = 0;
    int joined = 0;
    TCompareMsgBatcher batcher{nullptr};

    void SetUp() override {
        batcher.setClock([this] { return now; });
        batcher.setThreads(
            [this](NEBThreadFunc, void*, NEBThreadId* id) {
                ++spawned;
                *id = 42;
                return 0;
            },
            [this](NEBThreadId id) {
                EXPECT_EQ(id, 42u);
                ++joined;
                return 0;
            });
    }
    static QvUString chars(size_t n) { return QvUString(std::u16string(n, u'x').c_str()); }
};

TEST_F(CmpbatchFixture, TextWaitsUntilItPasses2047CharactersThenGoesInOneMessage) {
    ASSERT_EQ(batcher.start(), 0);
    batcher.appendText(302, 0, chars(2000));
    batcher.appendText(302, 0, chars(47));
    EXPECT_TRUE(recorder.messages().empty());
    batcher.appendText(302, 5, chars(1));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].code, 302);
    EXPECT_EQ(recorder.messages()[0].value, 5);
    EXPECT_EQ(recorder.messages()[0].text.length(), 2048u);
    EXPECT_TRUE(batcher.getText().isEmpty());
    batcher.finish();
    EXPECT_EQ(recorder.messages().size(), 1u);
}

TEST_F(CmpbatchFixture, QuietTimeMarksAFlushThatTheNextAppendCarriesWithItsSubCode) {
    struct Case {
        int64_t quiet;
        bool sent;
    } cases[] = {{3000, false}, {3001, true}};
    for (const Case& c : cases) {
        cmp_test::sent().clear();
        ASSERT_EQ(batcher.start(), 0);
        batcher.appendText(302, 0, chars(3));
        now += c.quiet;
        EXPECT_EQ(batcher.watchOnce(), 1);
        batcher.appendText(302, 7, chars(1));
        ASSERT_EQ(recorder.messages().size(), c.sent ? 1u : 0u) << c.quiet;
        if (c.sent) {
            EXPECT_EQ(recorder.messages()[0].value, 7);
            EXPECT_EQ(recorder.messages()[0].text.length(), 4u);
            // The stamp is renewed: the next flush needs another quiet time.
            EXPECT_EQ(batcher.watchOnce(), 1);
            EXPECT_EQ(batcher.getState(), TCompareMsgBatcher::kCollecting);
        }
        batcher.finish();
        EXPECT_EQ(batcher.watchOnce(), 0);
    }
    EXPECT_EQ(spawned, 2);
    EXPECT_EQ(joined, 2);
}

TEST_F(CmpbatchFixture, FinishSendsOnlyNonZeroCountsOnceAndAStopIsNeverOverwritten) {
    ASSERT_EQ(batcher.start(), 0);
    EXPECT_EQ(batcher.start(), 0);
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(batcher.setCount(297, 6001, 0), 0);
    EXPECT_EQ(batcher.setCount(297, 6002, 5), 0);
    {
        RefAssertScope asserts;
        EXPECT_EQ(batcher.setCount(297, 6004, 9), -1);
        EXPECT_EQ(asserts.count(), 1u);
    }
    now += 5000;
    batcher.finish();
    // A look after the stop leaves the loop and marks nothing.
    EXPECT_EQ(batcher.watchOnce(), 0);
    EXPECT_EQ(batcher.getState(), TCompareMsgBatcher::kStopRequested);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].code, 297);
    EXPECT_EQ(recorder.messages()[0].value, 6002);
    EXPECT_EQ(recorder.messages()[0].number, 5);
    batcher.finish();
    EXPECT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(joined, 1);
}

TEST_F(CmpbatchFixture, AFailedSpawnFailsStartButFinishStillSends) {
    batcher.setThreads([](NEBThreadFunc, void*, NEBThreadId*) { return -1; },
                       [this](NEBThreadId) { return ++joined, 0; });
    EXPECT_EQ(batcher.start(), -1);
    EXPECT_EQ(batcher.getState(), TCompareMsgBatcher::kStopped);
    batcher.appendText(302, 0, chars(10));
    EXPECT_EQ(batcher.setCount(297, 6003, 2), 0);
    EXPECT_TRUE(recorder.messages().empty());
    batcher.finish();
    ASSERT_EQ(recorder.messages().size(), 2u);
    EXPECT_EQ(recorder.messages()[0].text.length(), 10u);
    EXPECT_EQ(recorder.messages()[1].value, 6003);
    EXPECT_EQ(joined, 0);
}

// Run under ThreadSanitizer with the threaded tests: real watch threads, started and stopped
// while text is appended, each joined by finish or the destructor.
TEST(CompareBatcherThreads, StartAppendFinishCyclesJoinEveryThread) {
    cmp_test::Recorder recorder;
    std::atomic<int64_t> fakeNow{0};
    for (int round = 0; round < 50; ++round) {
        TCompareMsgBatcher batcher(nullptr);
        if (round % 2) batcher.setClock([&fakeNow] { return fakeNow += 4000; });
        ASSERT_EQ(batcher.start(), 0);
        for (int i = 0; i < 20; ++i) batcher.appendText(302, 0, QvUString(u"line"));
        EXPECT_EQ(batcher.setCount(297, 6002, round + 1), 0);
        if (round % 3) {
            batcher.finish();
            // The thread has left its loop once it was joined.
            EXPECT_EQ(batcher.getState(), TCompareMsgBatcher::kStopped);
        }
    }
    size_t counts = 0;
    for (const cmp_test::Sent& s : recorder.messages()) counts += s.code == 297 ? 1 : 0;
    EXPECT_EQ(counts, 50u);
    EXPECT_EQ(recorder.report().length(), 50u * 20u * 4u);
}

}  // namespace
