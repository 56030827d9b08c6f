#include "reposit/platform/utils/qvstrtime.h"

namespace {

// Reads the digits of text from pos up to the next "/" (or the end): -1 for no digit, a non-digit
// or more than maxDigits digits.
int readPart(const QvUString& text, size_t& pos, size_t maxDigits, size_t minDigits) {
    int value = 0;
    size_t digits = 0;
    while (pos < text.length() && text[pos] != u'/') {
        const QvUChar c = text[pos];
        if (c < u'0' || c > u'9' || digits == maxDigits) return -1;
        value = value * 10 + (c - u'0');
        ++digits;
        ++pos;
    }
    return digits < minDigits ? -1 : value;
}

bool qvstrtimeIsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int month, int year) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && qvstrtimeIsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

int convertStrToTime(struct tm* out, const QvUString& text) {
    if (out == nullptr) return -1;
    int parts[5] = {0, 0, 0, 0, 0};
    const size_t widths[5] = {2, 2, 4, 2, 2};
    const size_t least[5] = {1, 1, 4, 1, 1};
    size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (pos >= text.length() || text[pos] != u'/') return -1;
            ++pos;
        }
        parts[i] = readPart(text, pos, widths[i], least[i]);
        if (parts[i] < 0) return -1;
    }
    if (pos != text.length()) return -1;
    const int month = parts[0], day = parts[1], year = parts[2], hour = parts[3], minute = parts[4];
    if (month < 1 || month > 12 || year < 1900 || day < 1 || day > daysIn(month, year) || hour > 23 ||
        minute > 59)
        return -1;
    struct tm t = {};
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_year = year - 1900;
    t.tm_hour = hour;
    t.tm_min = minute;
    // The weekday and the day of the year by the calendar alone (noon UTC of that date).
    struct tm noon = t;
    noon.tm_hour = 12;
    noon.tm_min = 0;
    const time_t utc = timegm(&noon);
    struct tm calendar = {};
    if (utc == static_cast<time_t>(-1) || gmtime_r(&utc, &calendar) == nullptr) return -1;
    t.tm_wday = calendar.tm_wday;
    t.tm_yday = calendar.tm_yday;
    t.tm_isdst = -1;
    *out = t;
    return 0;
}
