// Comparison of last-saved date-time texts.

#include "reposit/platform/utils/comparedates.h"

#include <gtest/gtest.h>

// Texts are month first, so plain character order is not enough: 12/31/2019 sorts after 01/01/2020
// as text but is one second earlier in time, giving -1.
TEST(CompareDates, OrdersValidTextsByTheirTime) {
    struct Case {
        const char16_t *a, *b;
        int outcome;
    } cases[] = {
        {u"01/02/2020 00:00:00", u"01/01/2020 23:59:59", 1},
        {u"12/31/2019 23:59:59", u"01/01/2020 00:00:00", -1},
        {u"05/05/2021 10:00:00", u"05/05/2021 10:00:00", 0},
        {u"02/29/2024 12:00:00", u"03/01/2024 00:00:00", -1},  // leap day
        {u"06/15/2021 13:00:01", u"06/15/2021 13:00:00", 1},
    };
    for (const Case& c : cases) {
        // 42 is none of the three results, so an outcome that was never written fails the check
        // below.
        int outcome = 42;
        EXPECT_EQ(CompareDates(c.a, c.b, outcome), 0);
        EXPECT_EQ(outcome, c.outcome) << QvUString(c.a).toUtf8();
    }
}

TEST(CompareDates, FailsOnTextsOfAnotherShape) {
    const char16_t* bad[] = {
        u"",
        u"1/2/2020 00:00:00",
        u"01/02/2020",
        u"01/02/2020 24:00:00",
        u"13/01/2020 00:00:00",
        u"02/29/2023 00:00:00",
        u"01/32/2020 00:00:00",
        u"01/02/2020 00:60:00",
        u"01-02-2020 00:00:00",
        u"01/02/2020 00:00:00 ",
        u"01/02/202x 00:00:00",
    };
    for (const char16_t* text : bad) {
        int outcome = 42;
        // Each bad text is tried on both sides, since a valid partner must not hide the failure.
        EXPECT_EQ(CompareDates(text, u"01/01/2020 00:00:00", outcome), -1) << QvUString(text).toUtf8();
        EXPECT_EQ(CompareDates(u"01/01/2020 00:00:00", text, outcome), -1);
        // A failed comparison leaves the caller's outcome untouched, on either side.
        EXPECT_EQ(outcome, 42);
    }
}
