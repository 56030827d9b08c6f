/*
 * Keeps a date as six calendar fields, filled from the clock or by ParseDateTime and written out
 * by walking the format. Arithmetic leaves the fields for a count of seconds since 1970 and comes
 * back through the civil-date helpers, which are inverses of each other. No time zone enters that
 * arithmetic.
 */
#include "reposit/platform/utils/qvdate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// The first six values index m_fields, so their order must match it; TWO_DIGIT_YEAR is no stored
// field, and Get derives it from YEAR.
enum { YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, TWO_DIGIT_YEAR };

bool qvdateIsLeap(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1] + (month == 2 && qvdateIsLeap(year) ? 1 : 0);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days before the month, with March as 0: April gives (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out of the day count before dividing, so the last day of a leap year
    // does not spill into the next.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Parts are spelt in ASCII, in any case, as the reader takes them: a letter that lower-cases to
// ASCII only in Unicode (the dotted capital I) is no part, or a written date would not read back.
bool samePartAt(std::u16string_view text, size_t at, const char* name, size_t n) {
    // The first test must come before the subtraction, which would wrap for a position past the
    // end.
    if (at > text.size() || text.size() - at < n) return false;
    for (size_t i = 0; i < n; ++i) {
        QvUChar c = text[at + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<QvUChar>(c - u'A' + u'a');
        if (c != static_cast<QvUChar>(name[i])) return false;
    }
    return true;
}

bool samePart(const QvUString& part, const char* name) {
    const size_t n = std::strlen(name);
    return part.length() == n && samePartAt(part.view(), 0, name, n);
}

// Years the text form can hold: four digits.
constexpr int64_t kMinYear = 0;
constexpr int64_t kMaxYear = 9999;

// As "%0*d" writes it; a date is written per row of a transfer, so no temporary text is made.
void appendNumber(std::u16string& text, int value, int width) {
    // Digits are collected lowest first and then reversed: 7 at width 2 becomes "07". A value
    // longer than the width is written whole.
    if (value >= 0) {
        QvUChar digits[16];
        size_t n = 0;
        for (unsigned v = static_cast<unsigned>(value); v != 0 || n == 0; v /= 10)
            digits[n++] = static_cast<QvUChar>(u'0' + v % 10);
        for (size_t pad = n; pad < static_cast<size_t>(width); ++pad) text.push_back(u'0');
        while (n != 0) text.push_back(digits[--n]);
        return;
    }
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%0*d", width, value);
    for (int i = 0; i < n && i < static_cast<int>(sizeof digits) - 1; ++i)
        text.push_back(static_cast<QvUChar>(digits[i]));
}

}  // namespace

const QvUString& QvDate::GetDefaultDateFormat() {
    static const QvUString format(u"MM/DD/YYYY HH24:MI:SS");
    return format;
}

void QvDate::SetToNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    m_fields = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                // A leap second is shown as the last ordinary one.
                local.tm_sec > 59 ? 59 : local.tm_sec};
}

int QvDate::Set(const QvUString& text, const QvUString& format) {
    return ParseDateTime(text, format, m_fields) ? 0 : -1;
}

void QvDate::Get(QvUString& text, const QvUString& format) const {
    static const struct {
        const char* token;
        int field;
        int width;
        size_t length;
    } kParts[] = {{"yyyy", YEAR, 4, 4}, {"rr", TWO_DIGIT_YEAR, 2, 2}, {"hh24", HOUR, 2, 4},
                  {"mi", MINUTE, 2, 2}, {"mm", MONTH, 2, 2},          {"dd", DAY, 2, 2},
                  {"ss", SECOND, 2, 2}};
    const std::u16string_view in = format.view();
    std::u16string out;
    out.reserve(in.size() + 8);
    for (size_t f = 0; f < in.size();) {
        bool matched = false;
        // A character that starts no part is copied as it stands, which is how separators reach
        // the output.
        for (const auto& part : kParts) {
            if (!samePartAt(in, f, part.token, part.length)) continue;
            appendNumber(out, part.field == TWO_DIGIT_YEAR ? m_fields[YEAR] % 100 : m_fields[part.field],
                         part.width);
            f += part.length;
            matched = true;
            break;
        }
        if (!matched) out.push_back(in[f++]);
    }
    text = QvUString(std::move(out));
}

int QvDate::AddToPart(const QvUString& part, int amount) {
    // Days and shorter units have a fixed length in seconds; months and years do not, so they are
    // stepped on the calendar. The amounts are widened first because days times 86400 can overflow
    // an int.
    int64_t seconds = 0;
    int64_t months = 0;
    if (samePart(part, "ss"))
        seconds = amount;
    else if (samePart(part, "mi"))
        seconds = int64_t{amount} * 60;
    else if (samePart(part, "hh24"))
        seconds = int64_t{amount} * 3600;
    else if (samePart(part, "dd"))
        seconds = int64_t{amount} * 86400;
    else if (samePart(part, "mm"))
        months = amount;
    else if (samePart(part, "yyyy"))
        months = int64_t{amount} * 12;
    else
        return -1;

    int64_t year = m_fields[YEAR];
    int month = m_fields[MONTH];
    int day = m_fields[DAY];
    if (months != 0) {
        // Months are counted from year 0: 2024-01-31 plus one month gives 24289, so year 2024 and
        // month 2, and the day drops to 29.
        const int64_t total = year * 12 + (month - 1) + months;
        year = total >= 0 ? total / 12 : (total - 11) / 12;
        month = static_cast<int>(total - year * 12) + 1;
        if (day > daysInMonth(year, month)) day = daysInMonth(year, month);
    }
    int64_t clock = (daysFromCivil(year, month, day) * 86400) + m_fields[HOUR] * 3600 +
                    m_fields[MINUTE] * 60 + m_fields[SECOND] + seconds;
    // Rounds down so that the time of day is never negative: a clock of -1 gives day -1 and 86399
    // seconds, which is 1969-12-31 23:59:59.
    int64_t days = clock >= 0 ? clock / 86400 : (clock - 86399) / 86400;
    const int64_t inDay = clock - days * 86400;
    civilFromDays(days, year, month, day);
    // Outside four-digit years the text form could not be read back.
    if (year < kMinYear || year > kMaxYear) return -1;
    // Stored only once the year has passed the check, so a refused step leaves the date as it was.
    m_fields = {static_cast<int>(year),
                month,
                day,
                static_cast<int>(inDay / 3600),
                static_cast<int>(inDay % 3600 / 60),
                static_cast<int>(inDay % 60)};
    return 0;
}
