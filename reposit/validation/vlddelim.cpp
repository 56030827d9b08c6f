#include "reposit/validation/vlddelim.h"

namespace {

constexpr QvUChar kBackslash = u'\\';
constexpr int kLowestCode = 1;
constexpr int kHighestCode = 32;

int octalDigit(QvUChar c) {
    return c >= u'0' && c <= u'7' ? c - u'0' : -1;
}

}  // namespace

bool decodeEscapedDelimiters(const QvUString& text, QvUString& out) {
    out.clear();
    const size_t n = text.length();
    for (size_t i = 0; i < n; ++i) {
        const QvUChar c = text[i];
        if (c != kBackslash || i + 1 == n) {
            out += c;
            continue;
        }
        // The leading digit of the three carries no weight: only codes up to 32 are allowed.
        if (i + 3 >= n) {
            out.clear();
            return false;
        }
        const int first = octalDigit(text[i + 1]), second = octalDigit(text[i + 2]), third = octalDigit(text[i + 3]);
        const int code = third + 8 * second;
        if (first < 0 || second < 0 || third < 0 || code < kLowestCode || code > kHighestCode) {
            out.clear();
            return false;
        }
        out += static_cast<QvUChar>(code);
        i += 3;
    }
    return true;
}
