// Dates read from and written to formatted texts, and moved by one of their parts.

#include "reposit/platform/utils/qvdate.h"

#include <gtest/gtest.h>

#include "reposit/platform/utils/comparedates.h"

namespace {

// Tests compare dates through this text, so a part missing from the format is not compared.
QvUString text(const QvDate& date, const QvUString& format = QvDate::GetDefaultDateFormat()) {
    QvUString out;
    date.Get(out, format);
    return out;
}

// Parts that the format leaves out of the time become zero, so a date alone reads as midnight.
// Each part needs its full width and the whole text must be used up: 2/1/2024 is too short, and a
// trailing x is refused.
TEST(QvDate, ReadsAndWritesTextsOfAFormat) {
    struct Case {
        const char16_t* in;
        const char16_t* format;
        const char16_t* out;  // in the default format; null when the text must be refused
    } cases[] = {
        {u"02/29/2024 23:59:58", u"mm/dd/yyyy hh24:mi:ss", u"02/29/2024 23:59:58"},
        {u"2024-03-01 07:08", u"YYYY-MM-DD HH24:MI", u"03/01/2024 07:08:00"},
        {u"31.12.1999", u"dd.mm.yyyy", u"12/31/1999 00:00:00"},
        {u"03/04/2025 05:06", u"MM/DD/YYYY HH24:MI", u"03/04/2025 05:06:00"},
        // Two-digit years: 00 to 49 in this century, 50 to 99 in the last.
        {u"01/15/49", u"MM/DD/RR", u"01/15/2049 00:00:00"},
        {u"01/15/00", u"MM/DD/RR", u"01/15/2000 00:00:00"},
        {u"12/31/50 23:00:00", u"mm/dd/rr hh24:mi:ss", u"12/31/1950 23:00:00"},
        {u"01/15/99", u"MM/DD/RR", u"01/15/1999 00:00:00"},
        {u"02/29/00", u"MM/DD/RR", u"02/29/2000 00:00:00"},
        {u"02/29/50", u"MM/DD/RR", nullptr},
        {u"01/15/4", u"MM/DD/RR", nullptr},
        {u"01/15/2049", u"MM/DD/RR", nullptr},
        {u"02/29/2023 00:00:00", u"mm/dd/yyyy hh24:mi:ss", nullptr},
        {u"2/1/2024 00:00:00", u"mm/dd/yyyy hh24:mi:ss", nullptr},
        {u"01/02/2024 00:00:00x", u"mm/dd/yyyy hh24:mi:ss", nullptr},
        {u"01/02/2024", u"mm/dd/yyyy hh24:mi:ss", nullptr},
    };
    for (const Case& c : cases) {
        QvDate date;
        // A known date is set first, so that a refused text can be shown to leave the old value in
        // place instead of a half-read one.
        ASSERT_EQ(date.Set(u"01/01/2000 01:01:01"), 0);
        const int rc = date.Set(c.in, c.format);
        const QvUString label = QvUString(c.in);
        if (c.out == nullptr) {
            EXPECT_EQ(rc, -1) << label.toUtf8();
            EXPECT_EQ(text(date), QvUString(u"01/01/2000 01:01:01")) << label.toUtf8();
        } else {
            EXPECT_EQ(rc, 0) << label.toUtf8();
            EXPECT_EQ(text(date), QvUString(c.out)) << label.toUtf8();
        }
    }
    QvDate date;
    ASSERT_EQ(date.Set(u"03/04/2025 05:06:07"), 0);
    EXPECT_EQ(text(date, u"yyyy/mm/dd hh24.mi.ss!"), QvUString(u"2025/03/04 05.06.07!"));
    // In writing, RR keeps just the last two digits of the year. The century is lost: 1907 is
    // written as 07, which would read back as 2007.
    EXPECT_EQ(text(date, u"MM/DD/RR"), QvUString(u"03/04/25"));
    ASSERT_EQ(date.Set(u"03/04/1907 05:06:07"), 0);
    EXPECT_EQ(text(date, u"RR-YYYY"), QvUString(u"07-1907"));
    // Every part is padded to its width with zeros, the year too.
    ASSERT_EQ(date.Set(u"01/02/0007 00:00:09"), 0);
    EXPECT_EQ(text(date), QvUString(u"01/02/0007 00:00:09"));
    EXPECT_EQ(text(date, u"RR|YYYY|hh24"), QvUString(u"07|0007|00"));
}

TEST(QvDate, AWrittenDateReadsBackWhateverLettersTheFormatHolds) {
    // Letters whose Unicode lower case is an ASCII part letter (the dotted capital I) are literals
    // for the reader, so the writer must keep them as literals too.
    const char16_t* formats[] = {u"m\u0130", u"MI:SS", u"\u0130yyyy", u"hh24\u212Ami", u"dd.mm.yyyy"};
    for (const char16_t* format : formats) {
        QvDate date;
        ASSERT_EQ(date.Set(u"03/04/2025 05:06:07"), 0);
        const QvUString written = text(date, format);
        QvDate reread;
        EXPECT_EQ(reread.Set(written, format), 0) << written.toUtf8();
        // The texts are compared, not the dates, because a format may drop parts. Under MI:SS only
        // 05:06:07's minutes and seconds survive, and the second date has no way to know the rest.
        EXPECT_EQ(text(reread, format), written) << written.toUtf8();
    }
    QvDate date;
    ASSERT_EQ(date.Set(u"03/04/2025 05:06:07"), 0);
    EXPECT_EQ(text(date, u"m\u0130"), QvUString(u"m\u0130"));
    EXPECT_EQ(date.AddToPart(u"m\u0130", 1), -1);
    EXPECT_EQ(date.AddToPart(u"MI", 1), 0);
    EXPECT_EQ(text(date), QvUString(u"03/04/2025 05:07:07"));
}

// A month or year step keeps the day if it can and otherwise falls back to the last day of the
// month, so 01/31/2024 plus one month is 02/29/2024. Smaller units carry by real length: 3650 days
// from 06/15/2024 end on 06/13/2034, two days short of ten years, because 2028 and 2032 have leap
// days.
TEST(QvDate, AddToPartCarriesAcrossUnits) {
    struct Case {
        const char16_t* start;
        const char* part;
        int amount;
        const char16_t* result;
    } cases[] = {
        {u"12/31/2023 23:59:59", "ss", 1, u"01/01/2024 00:00:00"},
        {u"01/01/2024 00:00:00", "ss", -1, u"12/31/2023 23:59:59"},
        {u"02/28/2024 23:30:00", "mi", 45, u"02/29/2024 00:15:00"},
        {u"02/28/2023 12:00:00", "hh24", 12, u"03/01/2023 00:00:00"},
        {u"03/01/2024 08:00:00", "DD", -1, u"02/29/2024 08:00:00"},
        {u"01/31/2024 08:00:00", "mm", 1, u"02/29/2024 08:00:00"},
        {u"11/15/2024 08:00:00", "mm", 3, u"02/15/2025 08:00:00"},
        {u"02/29/2024 08:00:00", "yyyy", 1, u"02/28/2025 08:00:00"},
        {u"06/15/2024 08:00:00", "dd", 3650, u"06/13/2034 08:00:00"},
    };
    for (const Case& c : cases) {
        QvDate date;
        ASSERT_EQ(date.Set(c.start), 0);
        EXPECT_EQ(date.AddToPart(QvUString(c.part), c.amount), 0) << c.part;
        EXPECT_EQ(text(date), QvUString(c.result)) << QvUString(c.start).toUtf8() << " " << c.part;
    }
}

TEST(QvDate, AddToPartRefusesUnknownPartsAndYearsOutOfRange) {
    QvDate date;
    ASSERT_EQ(date.Set(u"12/31/9999 23:59:59"), 0);
    EXPECT_EQ(date.AddToPart(u"week", 1), -1);
    // The part is a known one here, so the refusal comes from the range: one more second would
    // carry into the year 10000. The date must stay as it was, not stop halfway through the carry.
    EXPECT_EQ(date.AddToPart(u"ss", 1), -1);
    EXPECT_EQ(text(date), QvUString(u"12/31/9999 23:59:59"));
}

TEST(QvDate, NowIsAValidDateOfTheDefaultFormat) {
    QvDate date;
    date.SetToNow();
    const QvUString now = text(date);
    // Starting from 5, which is not the expected outcome, shows that the comparison really wrote
    // its result. The check also needs a system clock set later than the start of 2020.
    int outcome = 5;
    ASSERT_EQ(CompareDates(now, u"01/01/2020 00:00:00", outcome), 0) << now.toUtf8();
    EXPECT_EQ(outcome, 1);
    QvDate again;
    EXPECT_EQ(again.Set(now), 0);
    // The current time must survive being written and read, so it may hold nothing finer than the
    // seconds that the format shows.
    EXPECT_EQ(text(again), now);
}

}  // namespace
