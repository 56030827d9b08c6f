/*
 * Turns date-time texts into arrays of six numbers and orders two of them by comparing the arrays.
 * ParseDateTime walks the format and the text side by side, with kParts saying which field a token
 * fills and how many digits it takes, then checks the ranges. CompareDates parses both texts with
 * one fixed format.
 */
#include "reposit/platform/utils/comparedates.h"

#include <cstring>

namespace {

// Reads exactly `digits` ASCII digits at pos.
[[nodiscard]] bool readNumber(const QvUString& text, size_t& pos, size_t digits, int& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i, ++pos) {
        if (pos >= text.length()) return false;
        const QvUChar c = text[pos];
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

bool comparedatesIsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// 1 when the format at pos spells token (ASCII, any case).
bool startsWith(const QvUString& format, size_t pos, const char* token) {
    // Only the format is folded to lower case, so tokens must be written in lower case.
    const size_t n = std::strlen(token);
    if (pos + n > format.length()) return false;
    for (size_t i = 0; i < n; ++i) {
        QvUChar c = format[pos + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<QvUChar>(c - u'A' + u'a');
        if (c != static_cast<QvUChar>(token[i])) return false;
    }
    return true;
}

// The parts of a format: its spelling, the field it fills and its width.
struct Part {
    const char* token;
    int field;
    size_t width;
};
// Not an index into the fields: the caller must test for it and store the expanded year in field
// 0.
constexpr int kTwoDigitYear = -1;
constexpr Part kParts[] = {
    {"yyyy", 0, 4}, {"rr", kTwoDigitYear, 2}, {"hh24", 3, 2}, {"mi", 4, 2}, {"mm", 1, 2}, {"dd", 2, 2},
    {"ss", 5, 2}};

// Two-digit years fall in a fixed century window, 1950 to 2049, the same on every run.
int yearOfTwoDigits(int yy) {
    return yy < 50 ? 2000 + yy : 1900 + yy;
}

}  // namespace

int ParseDateTime(const QvUString& text, const QvUString& format, QvDateFields& out) {
    // A format without a year leaves year 0, which passes the leap rule, so February 29 is
    // accepted then.
    QvDateFields fields{0, 1, 1, 0, 0, 0};
    size_t pos = 0;
    for (size_t f = 0; f < format.length();) {
        const Part* part = nullptr;
        for (const Part& candidate : kParts)
            if (startsWith(format, f, candidate.token)) {
                part = &candidate;
                break;
            }
        if (part != nullptr) {
            if (part->field == kTwoDigitYear) {
                int yy = 0;
                if (!readNumber(text, pos, part->width, yy)) return 0;
                fields[0] = yearOfTwoDigits(yy);
            } else if (!readNumber(text, pos, part->width, fields[part->field])) {
                return 0;
            }
            // The two positions advance separately: "hh24" takes four characters of the format but
            // two digits of the text.
            f += std::strlen(part->token);
            continue;
        }
        // Literal characters must match exactly, case included.
        if (pos >= text.length() || text[pos] != format[f]) return 0;
        ++pos;
        ++f;
    }
    if (pos != text.length()) return 0;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int month = fields[1], day = fields[2];
    // The month is checked first because it indexes kDays below.
    if (month < 1 || month > 12 || day < 1) return 0;
    // 02/29/1900 fails, as 1900 divides by 100 but not by 400 and the limit stays 28; 02/29/2000
    // gets 28 + 1.
    const int daysInMonth = kDays[month - 1] + (month == 2 && comparedatesIsLeap(fields[0]) ? 1 : 0);
    if (day > daysInMonth || fields[3] > 23 || fields[4] > 59 || fields[5] > 59) return 0;
    out = fields;
    return 1;
}

int CompareDates(const QvUString& first, const QvUString& second, int& outcome) {
    static const QvUString kFormat(u"mm/dd/yyyy hh24:mi:ss");
    QvDateFields a{}, b{};
    // ParseDateTime answers 1 for success while this function answers 0.
    if (!ParseDateTime(first, kFormat, a) || !ParseDateTime(second, kFormat, b)) return -1;
    outcome = a < b ? -1 : (b < a ? 1 : 0);
    return 0;
}
