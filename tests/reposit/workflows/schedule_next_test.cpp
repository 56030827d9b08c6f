// Next runs of a schedule: the weekly, day-of-month, occurrence and daily steps, runs within a
// day, run counts, ends, the first run, the guards against settings that cannot give a run, and
// the start text they all read. Local time is a zone with daylight saving, set for each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "reposit/platform/utils/qvstrtime.h"
#include "reposit/workflows/schedule.h"
#include "tests/host/refassert.h"

namespace {

class ScheduleNextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz) m_oldTz = tz;
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

time_t schedNextAt(int year, int month, int day, int hour, int minute) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return mktime(&t);
}

std::string schedNextText(time_t t) {
    if (t == static_cast<time_t>(-1)) return "none";
    struct tm local = {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

constexpr uint32_t kMon = 0x10000, kThu = 0x80000, kFri = 0x100000, kSun = 0x400000;
constexpr uint32_t kFirst = 0x2, kLast = 0x20;

TBusinessScheduler schedNextRule(uint32_t flags, int frequency, uint32_t weekly, uint32_t monthly,
                                 uint32_t interval = 0, int runCount = -1, const char16_t* end = u"") {
    TBusinessScheduler s;
    s.Init(u"01/03/2005/09/15", runCount, end, flags, frequency, interval, weekly, monthly, 0x12345);
    return s;
}

TEST_F(ScheduleNextTest, EachRuleStepsToItsNextDayAtTheStartsTime) {
    struct Case {
        const char* what;
        TBusinessScheduler rule;
        time_t from;
        const char* expected;
    };
    const uint32_t d31 = 0x1 | (1u << 31), d15 = 0x1 | (1u << 15);
    const Case cases[] = {
        {"weekly Mon+Thu / 2, from Tuesday", schedNextRule(2, 2, kMon | kThu, 0),
         schedNextAt(2005, 3, 1, 10, 0), "2005-03-03 09:15"},
        {"weekly Mon+Thu / 2, from Thursday", schedNextRule(2, 2, kMon | kThu, 0),
         schedNextAt(2005, 3, 3, 9, 15), "2005-03-14 09:15"},
        {"weekly Sunday / 2, from Sunday", schedNextRule(2, 2, kSun, 0), schedNextAt(2005, 3, 6, 9, 15),
         "2005-03-20 09:15"},
        {"daylight saving starts between", schedNextRule(2, 1, kMon, 0), schedNextAt(2005, 3, 7, 9, 15),
         "2005-03-14 09:15"},
        {"daylight saving ends between", schedNextRule(1, 1, 0, 0), schedNextAt(2005, 11, 5, 9, 15),
         "2005-11-06 09:15"},
        {"day 31, April 10", schedNextRule(4, 1, 0, d31), schedNextAt(2005, 4, 10, 8, 0), "2005-04-30 09:15"},
        {"day 31, April 30", schedNextRule(4, 1, 0, d31), schedNextAt(2005, 4, 30, 9, 15),
         "2005-05-31 09:15"},
        {"day 31, January 31", schedNextRule(4, 1, 0, d31), schedNextAt(2005, 1, 31, 9, 15),
         "2005-02-28 09:15"},
        {"day 31, leap January 31", schedNextRule(4, 1, 0, d31), schedNextAt(2004, 1, 31, 9, 15),
         "2004-02-29 09:15"},
        {"day 31, February 28", schedNextRule(4, 1, 0, d31), schedNextAt(2005, 2, 28, 9, 15),
         "2005-03-31 09:15"},
        {"day 15 / 3, January 20", schedNextRule(4, 3, 0, d15), schedNextAt(2005, 1, 20, 9, 15),
         "2005-04-15 09:15"},
        {"first Monday, from itself", schedNextRule(4, 1, 0, kMon | kFirst), schedNextAt(2005, 3, 7, 9, 15),
         "2005-04-04 09:15"},
        {"first Monday, from Sunday the 1st", schedNextRule(4, 1, 0, kMon | kFirst),
         schedNextAt(2005, 5, 1, 9, 15), "2005-06-06 09:15"},
        {"last Friday, from itself", schedNextRule(4, 1, 0, kFri | kLast), schedNextAt(2005, 3, 25, 9, 15),
         "2005-04-29 09:15"},
        {"daily / 2", schedNextRule(1, 2, 0, 0), schedNextAt(2005, 12, 31, 9, 15), "2006-01-02 09:15"},
        {"hourly within the day", schedNextRule(1, 1, 0, 0, 3600), schedNextAt(2005, 3, 1, 22, 30),
         "2005-03-01 23:30"},
        {"hourly past midnight", schedNextRule(1, 1, 0, 0, 3600), schedNextAt(2005, 3, 1, 23, 30),
         "2005-03-02 09:15"},
        {"run every 90 minutes", schedNextRule(8, 1, 0, 0, 5400), schedNextAt(2005, 3, 1, 23, 30),
         "2005-03-02 01:00"},
    };
    for (Case c : cases) {
        EXPECT_EQ(schedNextText(c.rule.scheduleNextExecTime(c.from, nullptr)), c.expected) << c.what;
    }
}

TEST_F(ScheduleNextTest, TheFirstRun) {
    RefAssertScope asserts;
    const time_t tuesday = schedNextAt(2005, 3, 8, 13, 0);
    struct Case {
        const char* what;
        TBusinessScheduler rule;
        time_t reference;
        const char* expected;
    };
    const Case cases[] = {
        {"daily", schedNextRule(1, 1, 0, 0), tuesday, "2005-03-08 13:00"},
        {"weekly on Monday only", schedNextRule(2, 1, kMon, 0), tuesday, "2005-03-08 13:00"},
        {"once", schedNextRule(0, 1, 0, 0), tuesday, "2005-03-08 13:00"},
        {"run every", schedNextRule(8, 1, 0, 0, 60), tuesday, "2005-03-08 13:00"},
        {"forever immediate", schedNextRule(16, 0, 0, 0), tuesday, "2005-03-08 13:00"},
        {"monthly day 15", schedNextRule(4, 1, 0, 0x1 | (1u << 15)), tuesday, "2005-03-15 09:15"},
        {"monthly, on the 1st", schedNextRule(4, 1, 0, 0x1 | (1u << 15)), schedNextAt(2005, 3, 1, 13, 0),
         "2005-03-01 13:00"},
        {"monthly last Friday", schedNextRule(4, 1, 0, kFri | kLast), tuesday, "2005-03-25 09:15"},
        {"monthly, frequency 0", schedNextRule(4, 0, 0, 0x1 | (1u << 15)), tuesday, "none"},
        {"monthly, no day", schedNextRule(4, 1, 0, 0x1), tuesday, "none"},
        {"monthly, no weekday", schedNextRule(4, 1, 0, kFirst), tuesday, "none"},
        {"no rule bit", schedNextRule(0x20, 1, 0, 0), tuesday, "none"},
        {"past its end", schedNextRule(4, 1, 0, 0x1 | (1u << 20), 0, 0, u"03/18/2005/23/59"), tuesday,
         "none"},
    };
    for (Case c : cases) {
        EXPECT_EQ(schedNextText(c.rule.scheduleFirstExecTime(c.reference, nullptr)), c.expected) << c.what;
    }
}

TEST_F(ScheduleNextTest, CountsEndsAndGuards) {
    RefAssertScope asserts;
    const time_t from = schedNextAt(2005, 3, 1, 9, 15);
    // N runs: the first and N - 1 next ones.
    TBusinessScheduler three = schedNextRule(1, 1, 0, 0, 0, 3);
    EXPECT_EQ(schedNextText(three.scheduleFirstExecTime(from, nullptr)), "2005-03-01 09:15");
    EXPECT_EQ(schedNextText(three.scheduleNextExecTime(from, nullptr)), "2005-03-02 09:15");
    EXPECT_EQ(schedNextText(three.scheduleNextExecTime(from, nullptr)), "2005-03-02 09:15");
    EXPECT_EQ(schedNextText(three.scheduleNextExecTime(from, nullptr)), "none");
    EXPECT_EQ(three.getRunCount(), 0);

    // -1 runs forever whatever the end says; an end in the past stops a count of 0.
    TBusinessScheduler forever = schedNextRule(1, 1, 0, 0, 0, -1, u"01/01/2000/00/00");
    EXPECT_EQ(schedNextText(forever.scheduleNextExecTime(from, nullptr)), "2005-03-02 09:15");
    TBusinessScheduler ended = schedNextRule(1, 1, 0, 0, 0, 0, u"01/01/2000/00/00");
    EXPECT_EQ(schedNextText(ended.scheduleNextExecTime(from, nullptr)), "none");
    TBusinessScheduler bounded = schedNextRule(1, 5, 0, 0, 0, 9, u"03/03/2005/23/59");
    EXPECT_EQ(schedNextText(bounded.scheduleNextExecTime(from, nullptr)), "none");
    TBusinessScheduler badEnd = schedNextRule(1, 1, 0, 0, 0, 3, u"03/03/2005");
    EXPECT_EQ(schedNextText(badEnd.scheduleNextExecTime(from, nullptr)), "none");

    // A forever-immediate schedule runs now.
    TBusinessScheduler now = schedNextRule(16, 0, 0, 0);
    const time_t before = time(nullptr);
    const time_t next = now.scheduleNextExecTime(from, nullptr);
    EXPECT_GE(next, before);
    EXPECT_LE(next, time(nullptr));
    EXPECT_EQ(now.isRunOnDemand(), 0);
    TBusinessScheduler onDemand;
    EXPECT_EQ(onDemand.isRunOnDemand(), 1);

    // Settings that cannot give a run give none, never the epoch or a loop.
    for (TBusinessScheduler guard :
         {schedNextRule(1, 0, 0, 0), schedNextRule(2, 0, kMon, 0), schedNextRule(2, 1, 0, 0),
          schedNextRule(0, 1, 0, 0), schedNextRule(8, 1, 0, 0, 0), schedNextRule(4, 1, 0, 0x1)}) {
        EXPECT_EQ(schedNextText(guard.scheduleNextExecTime(from, nullptr)), "none");
    }
    EXPECT_GT(asserts.count(), 0u);  // the weekly rule without a weekday and the empty flags
}

// An end still ahead outlasts a used-up run count: the schedule goes on until the end, and only
// then does a count of 0 stop it.
TEST_F(ScheduleNextTest, AUsedUpCountRunsOnWhileTheEndIsAhead) {
    RefAssertScope asserts;
    const time_t from = schedNextAt(2005, 3, 1, 9, 15);
    const struct {
        const char* what;
        int runCount;
        const char16_t* end;
        const char* first;
        std::vector<std::string> next;  // successive next runs from the same last run
        int countAfter;
    } cases[] = {
        {"count 0, end ahead",
         0,
         u"01/01/2100/00/00",
         "2005-03-01 09:15",
         {"2005-03-02 09:15", "2005-03-02 09:15"},
         0},
        {"count 1, end ahead",
         1,
         u"12/31/2100/23/59",
         "2005-03-01 09:15",
         {"2005-03-02 09:15", "2005-03-02 09:15", "2005-03-02 09:15"},
         0},
        {"count 3, end ahead",
         3,
         u"06/30/2100/12/00",
         "2005-03-01 09:15",
         {"2005-03-02 09:15", "2005-03-02 09:15", "2005-03-02 09:15", "2005-03-02 09:15"},
         0},
        {"count 0, end passed", 0, u"01/01/2005/00/00", "none", {"none"}, 0},
        {"count 2, end passed", 2, u"01/01/2005/00/00", "none", {"none", "none"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBusinessScheduler rule = schedNextRule(1, 1, 0, 0, 0, c.runCount, c.end);
        EXPECT_EQ(schedNextText(rule.scheduleFirstExecTime(from, nullptr)), c.first);
        std::vector<std::string> next;
        for (size_t i = 0; i < c.next.size(); ++i)
            next.push_back(schedNextText(rule.scheduleNextExecTime(from, nullptr)));
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(rule.getRunCount(), c.countAfter);
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST_F(ScheduleNextTest, BuildingBlocks) {
    EXPECT_EQ(TBusinessScheduler::getFirstSetWeekday(kThu | kSun), 4);
    EXPECT_EQ(TBusinessScheduler::getNextSetWeekday(kThu | kSun, 4), 7);
    EXPECT_EQ(TBusinessScheduler::getNextSetWeekday(kThu | kSun, 7), -1);
    EXPECT_EQ(TBusinessScheduler::getNextSetDayOfMonth(0x1 | (1u << 31), 30), 31);
    EXPECT_EQ(TBusinessScheduler::getNextSetOccurrenceInMonth(kFirst | kLast, 1), 5);
    EXPECT_EQ(TBusinessScheduler::getOccurrenceInMonth(RWDate(29, 3, 2005)), 5);
    EXPECT_EQ(TBusinessScheduler::getOccurrenceInMonth(RWDate(7, 3, 2005)), 1);
    EXPECT_TRUE(TBusinessScheduler::moveAheadXMonths(RWDate(1, 11, 2005), 3) == RWDate(1, 2, 2006));
    EXPECT_TRUE(TBusinessScheduler::getXthOccurrenceInMonth(RWDate(1, 3, 2005), 5, 5) == RWDate(25, 3, 2005));
    EXPECT_TRUE(TBusinessScheduler::getXthOccurrenceInMonth(RWDate(1, 3, 2005), 2, 1) == RWDate(1, 3, 2005));
    EXPECT_EQ(TBusinessScheduler::exceedDay(schedNextAt(2005, 3, 1, 22, 30), 3600), 0);
    EXPECT_EQ(TBusinessScheduler::exceedDay(schedNextAt(2005, 3, 1, 23, 30), 3600), 1);
    TBusinessScheduler copy = schedNextRule(4, 3, kMon, kFirst, 60, 2, u"x");
    TBusinessScheduler other;
    other.Init(copy);
    EXPECT_EQ(other.getDoSkip(), 0x2345u);
    EXPECT_EQ(other.getFrequency(), 3);
    EXPECT_TRUE(other.getEndDateTime() == QvUString(u"x"));
    other.Clear();
    EXPECT_EQ(other.getFrequency(), 0);
    EXPECT_TRUE(other.getStartDateTime().isEmpty());
}

TEST_F(ScheduleNextTest, StartTextsReadStrictly) {
    struct Case {
        const char16_t* text;
        int result;
        int month, day, year, hour, minute, weekday;
    };
    const Case cases[] = {
        {u"03/07/2005/09/05", 0, 2, 7, 105, 9, 5, 1},
        {u"2/29/2004/0/0", 0, 1, 29, 104, 0, 0, 0},
        {u"1/15/05/10/30", -1, 0, 0, 0, 0, 0, 0},
        {u"01/15/2005/10", -1, 0, 0, 0, 0, 0, 0},
        {u"02/29/2005/10/10", -1, 0, 0, 0, 0, 0, 0},
        {u"13/01/2005/10/10", -1, 0, 0, 0, 0, 0, 0},
        {u"01/15/2005/24/00", -1, 0, 0, 0, 0, 0, 0},
        {u"01/15/2005/10/60", -1, 0, 0, 0, 0, 0, 0},
        {u"01/15/2005/10/30/", -1, 0, 0, 0, 0, 0, 0},
        {u"01/1a/2005/10/30", -1, 0, 0, 0, 0, 0, 0},
        {u"", -1, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        struct tm t = {};
        t.tm_sec = 77;
        EXPECT_EQ(convertStrToTime(&t, c.text), c.result) << QvUString(c.text).toUtf8();
        if (c.result != 0) {
            EXPECT_EQ(t.tm_sec, 77);
            continue;
        }
        EXPECT_EQ(t.tm_mon, c.month);
        EXPECT_EQ(t.tm_mday, c.day);
        EXPECT_EQ(t.tm_year, c.year);
        EXPECT_EQ(t.tm_hour, c.hour);
        EXPECT_EQ(t.tm_min, c.minute);
        EXPECT_EQ(t.tm_sec, 0);
        EXPECT_EQ(t.tm_wday, c.weekday);
        EXPECT_EQ(t.tm_isdst, -1);
    }
    EXPECT_EQ(convertStrToTime(nullptr, u"03/07/2005/09/05"), -1);
}

}  // namespace
