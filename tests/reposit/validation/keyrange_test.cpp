// Date texts and the key ranges of partitioned columns.
#include <gtest/gtest.h>

#include <array>

#include "reposit/platform/utils/qvdate.h"
#include "reposit/validation/vldhlper.h"

namespace {

TEST(DateText, PartsAreCheckedOnlyWhenGiven) {
    struct Case {
        const char16_t* text;
        int valid;
    };
    const Case cases[] = {
        {u"00/00/2005/00/00", 1},
        {u"12/31/2005/23/59", 1},
        {u"13/01/2005/00/00", 0},
        {u"12/32/2005/00/00", 0},
        {u"01/01/2005/24/00", 0},
        {u"01/01/2005/00/60", 0},
        {u"01/01/2005/-1/00", 0},  // a negative hour is as far out as 24
        {u"01/01/2005/00/-5", 0},
        {u"01/01/-3", 1},  // the year is not checked
        {u"", 1},
        {u"01//2005", 0},  // an empty piece is skipped: 2005 is read as the day
    };
    for (const Case& c : cases) EXPECT_EQ(isValidDateTime(c.text), c.valid) << QvUString(c.text).toUtf8();

    int month = -1, day = -1, year = -1, hour = -1, minute = -1;
    splitDateText(u"3/4/2005/5/6/7", month, day, year, hour, minute);
    EXPECT_EQ((std::array{month, day, year, hour, minute}), (std::array{3, 4, 2005, 5, 6}));
    splitDateText(u"7", month, day, year, hour, minute);
    EXPECT_EQ((std::array{month, day, year, hour, minute}), (std::array{7, 0, 0, 0, 0}));
}

TEST(DateText, ReadsTheFourFormatsWithTwoDigitYearsInAFixedWindow) {
    struct Case {
        const char16_t* text;
        const char16_t* date;  // null when no format fits
    };
    const Case cases[] = {
        {u"01/15/49", u"2049-01-15 00:00:00"},
        {u"01/15/50", u"1950-01-15 00:00:00"},
        {u"01/15/00", u"2000-01-15 00:00:00"},
        {u"01/15/99 23:59:58", u"1999-01-15 23:59:58"},
        {u"01/15/2049", u"2049-01-15 00:00:00"},
        {u"02/29/2024 07:08:09", u"2024-02-29 07:08:09"},
        {u"02/29/23", nullptr},
        {u"1/15/2049", nullptr},
        {u"01/15/2049 07:08", nullptr},
        {u"2049-01-15", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        QvDate date;
        EXPECT_EQ(parseDateText(c.text, date), c.date != nullptr ? 1 : 0);
        if (c.date == nullptr) continue;
        QvUString written;
        date.Get(written, u"YYYY-MM-DD HH24:MI:SS");
        EXPECT_EQ(written, QvUString(c.date));
    }
}

TEST(KeyRange, EachTypeFamilyReadsItsOwnValues) {
    struct Case {
        const char16_t* start;
        const char16_t* end;
        int odbcType;
        int valid;
    };
    const Case cases[] = {
        // whole numbers: tiny, normal and small integers
        {u"9", u"10", 4, 1},
        {u"10", u"9", 4, 0},
        {u"-5", u"-5", 5, 1},
        {u"0x1A", u"30", 4, 0},  // no decimal integer
        {u"1.5", u"", -6, 0},
        {u"", u"9", 4, 1},
        {u"10", u"", 5, 1},
        {u"", u"", -6, 1},
        {u"010", u"9", 4, 0},  // ten, whatever the leading zero
        {u"09", u"10", 4, 1},
        {u"4294967296", u"", 4, 0},
        {u"12 ", u"", 4, 0},  // read whole, nothing left over
        // numbers: numeric, decimal, float, real, double
        {u"1.25", u"1.5", 2, 1},
        {u"1.5", u"1.25", 3, 0},
        {u"1e3", u"999", 8, 0},
        {u"-1e3", u"999", 6, 1},
        {u"abc", u"", 7, 0},
        {u"inf", u"", 7, 0},
        {u"", u"2.5", 6, 1},
        // dates: date, time, timestamp
        {u"01/15/50", u"01/15/49", 9, 1},  // 1950 before 2049
        {u"01/15/49", u"01/15/50", 9, 0},
        {u"01/15/2005", u"01/15/2005 00:00:01", 11, 1},
        {u"01/15/2005 00:00:01", u"01/15/2005", 10, 0},
        {u"01/15/2005", u"01/15/05", 11, 1},  // the same day in two formats
        {u"2005-01-15", u"", 9, 0},
        {u"", u"12/31/99", 9, 1},
        // any other type
        {u"b", u"a", 12, 1},
        {u"x", u"y", -1, 1},
        {u"10", u"9", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidKeyRange(c.start, c.end, c.odbcType), c.valid)
            << QvUString(c.start).toUtf8() << " .. " << QvUString(c.end).toUtf8() << " type " << c.odbcType;
    }
    EXPECT_EQ(isValidIntegerRange(u"3", u"2"), 0);
    EXPECT_EQ(isValidDecimalRange(u"3", u"2.5"), 0);
    EXPECT_EQ(isValidDateRange(u"01/02/2005", u"01/01/2005"), 0);
}

}  // namespace
