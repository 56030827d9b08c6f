#include "reposit/platform/utils/comparedates.h"

#include <array>

namespace {

// Reads exactly `digits` ASCII digits at pos.
bool readNumber(const QvUString& text, size_t& pos, size_t digits, int& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i, ++pos) {
        if (pos >= text.length()) return false;
        const QvUChar c = text[pos];
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

bool expect(const QvUString& text, size_t& pos, QvUChar c) {
    if (pos >= text.length() || text[pos] != c) return false;
    ++pos;
    return true;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The six fields in comparison order (year, month, day, hour, minute, second).
bool parse(const QvUString& text, std::array<int, 6>& out) {
    size_t pos = 0;
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(text, pos, 2, month) || !expect(text, pos, u'/') || !readNumber(text, pos, 2, day) ||
        !expect(text, pos, u'/') || !readNumber(text, pos, 4, year) || !expect(text, pos, u' ') ||
        !readNumber(text, pos, 2, hour) || !expect(text, pos, u':') || !readNumber(text, pos, 2, minute) ||
        !expect(text, pos, u':') || !readNumber(text, pos, 2, second) || pos != text.length())
        return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const int daysInMonth = kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    if (day > daysInMonth || hour > 23 || minute > 59 || second > 59) return false;
    out = {year, month, day, hour, minute, second};
    return true;
}

}  // namespace

int CompareDates(const QvUString& first, const QvUString& second, int& outcome) {
    std::array<int, 6> a{}, b{};
    if (!parse(first, a) || !parse(second, b)) return -1;
    outcome = a < b ? -1 : (b < a ? 1 : 0);
    return 0;
}
