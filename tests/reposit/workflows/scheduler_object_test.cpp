// The scheduler's settings checks, its stored date texts and the comparison of two schedulers.

#include <gtest/gtest.h>

#include <functional>

#include "reposit/workflows/tscheduler.h"

namespace {

// Returns a bare heap object that each caller appends straight to a scheduler's m_logics; nothing
// here deletes it. The default weekly mask is Monday, so a weekly rule has a day unless a test
// removes it.
TRepSchedulerLogic* rule(uint32_t type, uint32_t frequency, uint32_t dailyInterval = 0,
                         uint32_t weekly = 0x10000) {
    auto* logic = new TRepSchedulerLogic;
    logic->m_logicType = type;
    logic->m_frequency = frequency;
    logic->m_dailyInterval = dailyInterval;
    logic->m_weeklyFlags = weekly;
    return logic;
}

struct ObjCase {
    const char* what;
    uint32_t runOptions;
    const char16_t* start;
    int endOption;
    int runCount;
    int expected;
};

TEST(SchedulerValidation, RunOptionsPickTheChecks) {
    // Bit 0x10 brings in the start check: month 13 passes with 0x8 alone but is refused with 0x18.
    // Bit 0x1 overrides that, so 0x13 accepts the same text. The run count matters only when the
    // end option is 1: with 0x14, zero runs fail under option 1 and pass under option 2.
    const ObjCase cases[] = {
        // 0 is checked like server initialisation: a bad start fails even without the bit.
        {"zero options, month 13", 0, u"13/15/2005/10/30", 2, 0, 0},
        {"server init once, month 13", 0x12, u"13/15/2005/10/30", 2, 0, -1},
        {"custom repeat alone is not checked", 0x8, u"13/15/2005/10/30", 1, 0, 0},
        {"server init custom, month 13", 0x18, u"13/15/2005/10/30", 2, 0, -1},
        {"on demand is never checked", 0x11 | 0x2, u"13/15/2005/10/30", 1, 0, 0},
        {"run every, end after 0 runs", 0x14, u"01/15/2005/10/30", 1, 0, -1},
        {"run every, end after 1 run", 0x14, u"01/15/2005/10/30", 1, 1, 0},
        {"run every, forever with 0 runs", 0x14, u"01/15/2005/10/30", 2, 0, 0},
        {"zero parts are not checked", 0x12, u"00/00/2005/00/00", 2, 0, 0},
        {"hour 24", 0x12, u"01/15/2005/24/00", 2, 0, -1},
    };
    for (const ObjCase& c : cases) {
        TRepScheduler scheduler;
        scheduler.m_runOptions = c.runOptions;
        scheduler.m_startDateTime = QvUString(c.start);
        scheduler.m_endOption = c.endOption;
        scheduler.m_runCount = c.runCount;
        // The three null pointers are accepted on both the passing and the refusing rows, so the
        // result is read from the return value alone: 0 for accepted, -1 for refused.
        EXPECT_EQ(scheduler.validateObj(nullptr, nullptr, nullptr, 1), c.expected) << c.what;
    }
}

TEST(SchedulerValidation, CustomRepeatLimits) {
    struct Case {
        const char* what;
        uint32_t type, frequency, dailyInterval, weekly;
        int expected;
    };
    // Each pair sits on both sides of a limit. The highest frequency depends on the rule type:
    // 2000 for daily, 300 for weekly, 60 for monthly. The daily interval may reach 86340 seconds,
    // which is 86400 - 60 or 23 hours 59 minutes. A weekly rule needs a real weekday bit; 0x800000
    // is bit 23, one past Sunday, and does not count.
    const Case cases[] = {
        {"weekly 300", 2, 300, 0, 0x10000, 0},
        {"weekly 301", 2, 301, 0, 0x10000, -1},
        {"monthly 60", 4, 60, 0, 0, 0},
        {"monthly 61", 4, 61, 0, 0, -1},
        {"daily 2000", 1, 2000, 0, 0, 0},
        {"daily 2001", 1, 2001, 0, 0, -1},
        {"daily 0", 1, 0, 0, 0, -1},
        {"weekly 0", 2, 0, 0, 0x10000, -1},
        {"interval 86340", 1, 1, 86340, 0, 0},
        {"interval 86341", 1, 1, 86341, 0, -1},
        {"weekly without weekday", 2, 1, 0, 0, -1},
        {"weekly with a non-day bit", 2, 1, 0, 0x800000, -1},
    };
    for (const Case& c : cases) {
        TRepScheduler scheduler;
        // One rule per scheduler, so the result can only come from the row under test.
        scheduler.m_logics.append(rule(c.type, c.frequency, c.dailyInterval, c.weekly));
        EXPECT_EQ(scheduler.validateCustomRepeat(nullptr, nullptr, 0), c.expected) << c.what;
    }
    // With no rules there is nothing to refuse, and the check succeeds.
    TRepScheduler empty;
    EXPECT_EQ(empty.validateCustomRepeat(nullptr, nullptr, 0), 0);
}

TEST(SchedulerTexts, StoredDateAndTime) {
    struct Case {
        const char16_t* stored;
        int valid;   // validateSchedulerTime
        int parsed;  // getParsedDateTime
        const char16_t* date;
        const char16_t* time;
    };
    // The validator is stricter than the parser. The short form 1/15/05/10/30 fails validation,
    // yet it still splits after its third part into date and time. Four parts fail both, and the
    // two outputs are then empty.
    const Case cases[] = {
        {u"01/15/2005/10/30", 0, 0, u"01/15/2005", u"10/30"},
        {u"1/15/05/10/30", -1, 0, u"1/15/05", u"10/30"},
        {u"01/15/2005/10", -1, -1, u"", u""},
        {u"", -1, -1, u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TRepScheduler::validateSchedulerTime(QvUString(c.stored)), c.valid);
        QvUString date, time;
        EXPECT_EQ(TRepScheduler::getParsedDateTime(QvUString(c.stored), date, time), c.parsed);
        EXPECT_TRUE(date == QvUString(c.date) && time == QvUString(c.time));
    }
}

TEST(SchedulerTexts, RunEveryPartsAndLogicTypeNames) {
    TRepScheduler scheduler;
    // 90061 seconds is one day, one hour, one minute and one second. Each getter works on what the
    // larger units leave over, so hours is 1 and not 25, and minutes is 1 and not 1501. The odd
    // second is dropped.
    scheduler.m_runEveryInterval = 86400 + 3660 + 1;
    EXPECT_EQ(scheduler.getDaysForRunEvery(), 1u);
    EXPECT_EQ(scheduler.getHoursForRunEvery(), 1u);
    EXPECT_EQ(scheduler.getMinutesForRunEvery(), 1u);
    const char16_t* names[] = {u"DAILY", u"WEEKLY", u"MONTHLY", u"YEARLY"};
    uint32_t type = 1;
    // The list order matters: the type bit doubles on each pass, giving 1, 2, 4 and 8. Lookup
    // takes lower case, while the name returned is upper case.
    for (const char16_t* name : names) {
        EXPECT_EQ(TRepSchedulerLogic::getLogicType(QvUString(name).toLower()), type);
        EXPECT_TRUE(TRepSchedulerLogic::getLogicTypeName(type) == QvUString(name));
        type <<= 1;
    }
    // An unknown name gives 0, which is none of the four type bits.
    EXPECT_EQ(TRepSchedulerLogic::getLogicType(u"HOURLY"), 0u);
}

TEST(SchedulerCompare, EachSettingAndEachRuleCounts) {
    using Change = std::function<void(TRepScheduler&)>;
    struct Case {
        const char* what;
        Change change;
        int identical;
    };
    // Each change is applied to one scheduler of an equal pair, so a 0 is due to that setting
    // alone. Names are compared without regard to case, and fields inside a rule count as well as
    // the number of rules.
    const Case cases[] = {
        {"nothing", [](TRepScheduler&) {}, 1},
        {"name in another case", [](TRepScheduler& s) { s.setName(u"NIGHTLY"); }, 1},
        {"reusable", [](TRepScheduler& s) { s.m_reusable = 0; }, 0},
        {"name", [](TRepScheduler& s) { s.setName(u"daily"); }, 0},
        {"start", [](TRepScheduler& s) { s.m_startDateTime = u"01/15/2005/10/31"; }, 0},
        {"end", [](TRepScheduler& s) { s.m_endDateTime = u"x"; }, 0},
        {"run options", [](TRepScheduler& s) { s.m_runOptions = 0x12; }, 0},
        {"end option", [](TRepScheduler& s) { s.m_endOption = 1; }, 0},
        {"interval", [](TRepScheduler& s) { s.m_runEveryInterval = 60; }, 0},
        {"run count", [](TRepScheduler& s) { s.m_runCount = 3; }, 0},
        {"aux option", [](TRepScheduler& s) { s.m_auxOption = 1; }, 0},
        {"aux flags are not compared", [](TRepScheduler& s) { s.m_auxFlags = 9; }, 1},
        {"one more rule", [](TRepScheduler& s) { s.m_logics.append(rule(1, 1)); }, 0},
        {"rule skip", [](TRepScheduler& s) { s.m_logics[0]->m_doSkip = 1; }, 0},
        {"rule monthly flags", [](TRepScheduler& s) { s.m_logics[0]->m_monthlyFlags = 3; }, 0},
    };
    for (const Case& c : cases) {
        TRepScheduler a, b;
        // Each scheduler gets its own rule object, so a match has to come from the contents of the
        // rules and not from a shared pointer.
        for (TRepScheduler* s : {&a, &b}) {
            s->setName(u"nightly");
            s->m_startDateTime = u"01/15/2005/10/30";
            s->m_runOptions = 0x18;
            s->m_logics.append(rule(2, 1));
        }
        c.change(b);
        // Starting at -1, a value isIdentical cannot report, shows that the output argument really
        // is written as well as the return value.
        int identical = -1;
        EXPECT_EQ(a.isIdentical(&b, identical), c.identical) << c.what;
        EXPECT_EQ(identical, c.identical) << c.what;
    }
    TRepSchedulerLogic logic;
    // The operator answers 0 even for an object against itself, so equality of contents has to be
    // asked through isIdentical.
    EXPECT_EQ(logic == logic, 0);
}

}  // namespace
