// Schedule summaries: the end condition, runs within a day, weekdays, days of the month and a
// monthly occurrence, and copies that share nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reposit/workflows/schedule.h"
#include "reposit/workflows/tschinfo.h"
#include "tests/host/refassert.h"

namespace {

// Holds the start text and the other Init arguments constant, so a test varies only what its
// summary reads. The interval is in seconds, and the weekly and monthly words are bit masks.
TBusinessScheduler schedSummaryOf(int runCount, const char16_t* end, uint32_t interval, uint32_t weekly,
                                  uint32_t monthly) {
    TBusinessScheduler s;
    s.Init(u"01/03/2005/09/15", runCount, end, 4, 3, interval, weekly, monthly, 0);
    return s;
}

std::vector<std::string> schedSummaryTexts(const RWTValOrderedVector<QvUString>& texts) {
    std::vector<std::string> out;
    for (const QvUString& t : texts) out.push_back(t.toUtf8());
    return out;
}

TEST(ScheduleSummary, TheEndCondition) {
    struct Case {
        int runCount;
        const char16_t* end;
        int endType, count, forever;
        const char* text;
    };
    // The run count picks the end type. -1 means forever and drops the end text even though one is
    // passed, 0 keeps the end text, and a positive count is stored as it is.
    const Case cases[] = {
        {-1, u"12/31/2005/23/59", 2, -1, 1, ""},
        {0, u"12/31/2005/23/59", 0, 0, 0, "12/31/2005/23/59"},
        {5, u"", 1, 5, 0, ""},
    };
    for (const Case& c : cases) {
        const TBusinessScheduler s = schedSummaryOf(c.runCount, c.end, 0, 0, 0);
        TRunEvery every;
        TRunCustom custom;
        every.setDuration(&s);
        custom.setDuration(&s);
        EXPECT_EQ(every.m_endType, c.endType);
        EXPECT_EQ(every.m_runCount, c.count);
        EXPECT_EQ(every.m_forever, c.forever);
        EXPECT_EQ(every.m_endText.toUtf8(), c.text);
        EXPECT_EQ(custom.m_endType, c.endType);
        EXPECT_EQ(custom.m_runCount, c.count);
        EXPECT_EQ(custom.m_endText.toUtf8(), c.text);
    }
    // The scope has to exist before the null call so that it can count the assertion. The call
    // reports once and still returns.
    RefAssertScope asserts;
    TRunEvery none;
    none.setDuration(nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(none.m_endType, 1);
}

TEST(ScheduleSummary, CustomDetails) {
    TRunCustom repeats;
    // 5400 seconds is 1 * 3600 + 30 * 60, hence one hour and thirty minutes.
    const TBusinessScheduler ninety = schedSummaryOf(1, u"", 5400, 0, 0);
    repeats.setFreq(&ninety);
    EXPECT_EQ(repeats.m_repeats, 1);
    EXPECT_EQ(repeats.m_hours, 1);
    EXPECT_EQ(repeats.m_minutes, 30);

    TRunCustom weekly;
    // Weekday bits run upward from Monday at bit 16 (0x10000) to Sunday at bit 22 (0x400000), and
    // the names come out in that order.
    const TBusinessScheduler monSun = schedSummaryOf(1, u"", 0, 0x10000 | 0x400000, 0);
    weekly.setWeekly(&monSun);
    // With an interval of 0 there is no repeat within the day, so setFreq marks a single run.
    weekly.setFreq(&monSun);
    EXPECT_EQ(weekly.m_weekly, 1);
    EXPECT_EQ(weekly.m_weeklyFrequency, 3);
    EXPECT_EQ(schedSummaryTexts(weekly.m_weekdayNames), (std::vector<std::string>{"MONDAY", "SUNDAY"}));
    EXPECT_EQ(weekly.m_repeats, 0);
    EXPECT_EQ(weekly.m_singleRun, 1);

    TRunCustom days;
    // Day n is bit n: 0x2 gives day 1 and bit 31 gives day 31. Bit 0 adds no day, which is why
    // three bits yield two entries.
    const TBusinessScheduler firstAndLast = schedSummaryOf(1, u"", 0, 0, 0x1 | 0x2 | (1u << 31));
    days.setMonthlyDay(&firstAndLast);
    ASSERT_EQ(days.m_dayNumbers.entries(), 2u);
    EXPECT_EQ(days.m_dayNumbers[0], 1);
    EXPECT_EQ(days.m_dayNumbers[1], 31);

    TRunCustom the;
    // 0x20 selects the last occurrence, and 0x100000 is bit 20, four above Monday, so Friday.
    const TBusinessScheduler lastFriday = schedSummaryOf(1, u"", 0, 0, 0x20 | 0x100000);
    the.setMonthlyThe(&lastFriday);
    EXPECT_EQ(the.m_monthlyKind, 1);
    EXPECT_EQ(the.m_singleRun, 0);
    EXPECT_EQ(schedSummaryTexts(the.m_occurrenceNames), std::vector<std::string>{"LAST"});
    EXPECT_EQ(the.m_weekdayName.toUtf8(), "FRIDAY");

    // A copy owns its own lists: changing one leaves the other.
    TSchInfo info;
    info.runCustom() = weekly;
    TSchInfo copy = info;
    copy.runCustom().m_weekdayNames.append(QvUString(u"TUESDAY"));
    EXPECT_EQ(info.runCustom().m_weekdayNames.entries(), 2u);
    EXPECT_EQ(copy.runCustom().m_weekdayNames.entries(), 3u);
    EXPECT_EQ(info.fromTBSchler(&monSun), 0);  // fills nothing
    EXPECT_EQ(info.runEvery().m_endType, 1);
}

}  // namespace
