/*
 * Turns the backslash escapes of a delimiter text into the characters they stand for.
 * decodeEscapedDelimiters walks the text and hands its own index to decodeEscape at each
 * backslash, which moves it on.
 */
#include "reposit/validation/vlddelim.h"

namespace {

constexpr QvUChar kBackslash = u'\\';
constexpr int kLowestCode = 1;
constexpr int kHighestCode = 32;
constexpr size_t kEscapeDigits = 3;

int digitValue(QvUChar c) {
    return c >= u'0' && c <= u'9' ? c - u'0' : 0;
}

}  // namespace

int decodeEscape(const QvUString& text, size_t& position) {
    const size_t n = text.length();
    if (position >= n) return -1;
    const size_t first = position + 1;
    if (first >= n) {
        position = n;
        return kBackslash;
    }
    int digits[kEscapeDigits] = {0, 0, 0};
    size_t next = first;
    for (size_t i = 0; i < kEscapeDigits && next < n; ++i, ++next) digits[i] = digitValue(text[next]);
    position = next;
    // For \012 the digits are 0, 1 and 2, so the code is 8 * 1 + 2 = 10, a line feed.
    const int code = 8 * digits[1] + digits[2];
    return code >= kLowestCode && code <= kHighestCode ? code : -1;
}

bool decodeEscapedDelimiters(const QvUString& text, QvUString& out) {
    out.clear();
    const size_t n = text.length();
    for (size_t i = 0; i < n;) {
        if (text[i] != kBackslash) {
            out += text[i++];
            continue;
        }
        const int code = decodeEscape(text, i);
        // A lone final backslash comes back as 92: above kHighestCode but not negative, so it is
        // kept.
        if (code < 0) {
            out.clear();
            return false;
        }
        out += static_cast<QvUChar>(code);
    }
    return true;
}
