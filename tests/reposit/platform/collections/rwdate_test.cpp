/*
 * Checks calendar dates: day arithmetic, refusal of impossible dates, conversion to and from day
 * numbers and struct tm, and the search for a weekday. Dates are written day, month, year
 * throughout. Most tests run a table of cases through expectDate, which compares the three parts
 * one by one so that a failure shows which is wrong.
 */
#include "reposit/platform/collections/rwdate.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct Ymd {
    unsigned d, m, y;
};

void expectDate(const RWDate& date, Ymd want) {
    EXPECT_EQ(date.dayOfMonth(), want.d);
    EXPECT_EQ(date.month(), want.m);
    EXPECT_EQ(date.year(), want.y);
}

TEST(RWDate, DayArithmeticAcrossMonthYearAndLeapYears) {
    struct Case {
        Ymd from;
        long days;
        Ymd to;
    };
    // From 31 January 2024, 29 days reach 29 February, so 30 reach 1 March. The steps of 366 each
    // cross 29 February 2024, once forwards and once backwards.
    const Case cases[] = {
        {{28, 2, 2024}, 1, {29, 2, 2024}},  {{28, 2, 2024}, 2, {1, 3, 2024}},
        {{28, 2, 2023}, 1, {1, 3, 2023}},   {{28, 2, 1900}, 1, {1, 3, 1900}},  // century, not leap
        {{28, 2, 2000}, 1, {29, 2, 2000}},                                     // every 400 years, leap
        {{31, 12, 2024}, 1, {1, 1, 2025}},  {{1, 1, 2025}, -1, {31, 12, 2024}},
        {{31, 1, 2024}, 30, {1, 3, 2024}},  {{1, 1, 2024}, 366, {1, 1, 2025}},
        {{1, 3, 2024}, -366, {1, 3, 2023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.d << "/" << c.from.m << "/" << c.from.y << " + " << c.days);
        RWDate d(c.from.d, c.from.m, c.from.y);
        ASSERT_TRUE(d.isValid());
        RWDate moved = d;
        moved += c.days;
        expectDate(moved, c.to);
        // Subtraction has to undo the addition, sign included.
        EXPECT_EQ(moved - d, c.days);
    }

    RWDate marchFirst(1, 3, 2024);
    // The postfix form returns the date as it was and moves only the variable.
    RWDate before = marchFirst--;
    EXPECT_EQ(before, RWDate(1, 3, 2024));
    expectDate(marchFirst, {29, 2, 2024});

    EXPECT_EQ(RWDate::daysInMonthYear(2, 2024), 29u);
    EXPECT_EQ(RWDate::daysInMonthYear(2, 2023), 28u);
    EXPECT_EQ(RWDate::daysInMonthYear(2, 1900), 28u);
    EXPECT_EQ(RWDate::daysInMonthYear(2, 2000), 29u);
    EXPECT_EQ(RWDate::daysInMonthYear(4, 2024), 30u);
    EXPECT_EQ(RWDate::daysInMonthYear(12, 2024), 31u);
    // A month outside 1 to 12 has no days, rather than being an error.
    EXPECT_EQ(RWDate::daysInMonthYear(13, 2024), 0u);
}

TEST(RWDate, ImpossibleDatesAreInvalid) {
    EXPECT_FALSE(RWDate(30, 2, 2024).isValid());
    EXPECT_FALSE(RWDate(29, 2, 2023).isValid());
    EXPECT_FALSE(RWDate(1, 13, 2024).isValid());
    EXPECT_FALSE(RWDate(0, 1, 2024).isValid());
    EXPECT_TRUE(RWDate(29, 2, 2024).isValid());
    // Parts too large for the calendar's fields do not wrap into a valid date (257 would be 1).
    struct Case {
        unsigned day, month, year;
    };
    // Cut to 8 bits, 271 and 262 would become 15 and 6, and 67560 cut to 16 bits would become
    // 2024, each a plausible date.
    const Case wrapping[] = {
        {257, 1, 2024}, {1, 257, 2024}, {256 + 15, 256 + 6, 2024}, {1, 1, 4294967295u}, {1, 1, 65536 + 2024}};
    for (const Case& c : wrapping)
        EXPECT_FALSE(RWDate(c.day, c.month, c.year).isValid()) << c.day << "/" << c.month << "/" << c.year;
    // April has 30 days. Arithmetic must not turn an invalid date into a valid one.
    RWDate invalid(31, 4, 2024);
    invalid += 1;
    EXPECT_FALSE(invalid.isValid());
}

TEST(RWDate, DayNumberAndBrokenDownTime) {
    // 2000-01-01 is Julian day 2451545.
    EXPECT_EQ(RWDate(1, 1, 2000).julian(), 2451545ul);
    EXPECT_EQ(RWDate(2451545ul), RWDate(1, 1, 2000));

    struct tm t {};
    // struct tm counts months from 0 and years from 1900, so 124 is 2024. The hour is set to show
    // that it does not affect the date.
    t.tm_mday = 15;
    t.tm_mon = 5;  // June
    t.tm_year = 124;
    t.tm_hour = 13;
    RWDate fromTm(&t);
    expectDate(fromTm, {15, 6, 2024});

    struct tm out;
    // Stale values, so that the zeros expected below show extract overwriting the time fields too.
    out.tm_hour = 7;
    out.tm_isdst = 1;
    fromTm.extract(&out);
    EXPECT_EQ(out.tm_mday, 15);
    EXPECT_EQ(out.tm_mon, 5);
    EXPECT_EQ(out.tm_year, 124);
    EXPECT_EQ(out.tm_wday, 6);  // a Saturday
    // Counted from 0: the 152 days of January to May in a leap year, plus 14.
    EXPECT_EQ(out.tm_yday, 166);
    EXPECT_EQ(out.tm_hour, 0);
    EXPECT_EQ(out.tm_isdst, 0);
}

TEST(RWDate, NextAndPreviousWeekdayAreStrict) {
    // A Monday. Weekdays run from 1 for Monday to 7 for Sunday, and a number outside that range
    // gives an invalid date.
    RWDate monday(1, 1, 2024);
    EXPECT_EQ(monday.weekDay(), 1u);
    EXPECT_EQ(RWDate(7, 1, 2024).weekDay(), 7u);
    struct Case {
        unsigned weekday;
        Ymd next, previous;
    };
    const Case cases[] = {
        {1, {8, 1, 2024}, {25, 12, 2023}},  // the same weekday is a week away both ways
        {2, {2, 1, 2024}, {26, 12, 2023}},
        {3, {3, 1, 2024}, {27, 12, 2023}},
        {7, {7, 1, 2024}, {31, 12, 2023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weekday);
        RWDate n = monday.next(c.weekday);
        RWDate p = monday.previous(c.weekday);
        expectDate(n, c.next);
        expectDate(p, c.previous);
        EXPECT_EQ(n.weekDay(), c.weekday);
        EXPECT_EQ(p.weekDay(), c.weekday);
    }
    EXPECT_FALSE(monday.next(0).isValid());
    EXPECT_FALSE(monday.previous(8).isValid());
}

}  // namespace
