/*
 * Implements the 16-bit string class and a C-style library for 16-bit text: case rules,
 * comparison, search, number parsing, printf-style formatting and UTF-8 conversion. The class
 * keeps its text in one std::u16string and works by length, so embedded nulls count, while the
 * C-style comparison and search functions stop at the first null. Ignoring case means folding
 * through qvUFoldCase in comparison, search and hashing alike, which keeps their answers
 * consistent. Formatting parses the format itself and hands single number or pointer conversions
 * to snprintf. Converters given a locale pass the work to it; without one they use UTF-8.
 */
#include "reposit/platform/i18n/qvustring.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reposit/platform/i18n/qvlocale.h"

// ---------------------------------------------------------------------------------------------
// Code-unit case rules. Simple mappings only, so every operation stays length-preserving; a
// unit whose mapping leaves the basic plane (or a surrogate) stays as it is.

QvUChar qvUFoldCase(QvUChar c) {
    // Names are mostly ASCII, whose only simple foldings are A-Z to a-z: they need no table look-up.
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<QvUChar>(c + (u'a' - u'A')) : c;
    UChar32 f = u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT);
    return f <= 0xFFFF ? static_cast<QvUChar>(f) : c;
}

std::u16string qvUFoldText(const QvUString& text) {
    std::u16string folded(text.str());
    for (char16_t& unit : folded) unit = qvUFoldCase(unit);
    return folded;
}

QvUChar qvUToUpper(QvUChar c) {
    UChar32 f = u_toupper(static_cast<UChar32>(c));
    return f <= 0xFFFF ? static_cast<QvUChar>(f) : c;
}

QvUChar qvUToLower(QvUChar c) {
    UChar32 f = u_tolower(static_cast<UChar32>(c));
    return f <= 0xFFFF ? static_cast<QvUChar>(f) : c;
}

namespace {
const QvUChar kEmpty[] = {0};
// Lets the C-style functions treat a null pointer as empty text.
inline const QvUChar* nz(const QvUChar* s) {
    return s ? s : kEmpty;
}

[[nodiscard]] int cmpUnits(QvUChar a, QvUChar b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares at most n units, or up to the first null; callers wanting the whole text pass SIZE_MAX.
// Both sides are mapped before the test. For "ab" and "abc" the third step compares 0 with 'c' and
// gives -1, so a shorter text sorts first and neither side is read past its terminator.
template <class Map>
[[nodiscard]] int compareN(const QvUChar* a, const QvUChar* b, size_t n, Map map) {
    a = nz(a);
    b = nz(b);
    for (size_t i = 0; i < n; ++i) {
        QvUChar ca = map(a[i]);
        QvUChar cb = map(b[i]);
        if (ca != cb) return cmpUnits(ca, cb);
        if (ca == 0) return 0;
    }
    return 0;
}

QvUChar identity(QvUChar c) {
    return c;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// QvUString

QvUString::QvUString(const char* text) {
    // A null pointer leaves the string empty. Other text is decoded as UTF-8.
    if (text) *this = qvM2U(text);
}

int QvUString::compare(const QvUString& other) const {
    int r = m_s.compare(other.m_s);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int QvUString::compareIgnoreCase(const QvUString& other) const {
    size_t n = std::min(m_s.size(), other.m_s.size());
    for (size_t i = 0; i < n; ++i) {
        if (m_s[i] == other.m_s[i]) continue;  // equal units fold alike
        QvUChar a = qvUFoldCase(m_s[i]);
        QvUChar b = qvUFoldCase(other.m_s[i]);
        if (a != b) return cmpUnits(a, b);
    }
    // The common part is equal, so length decides: the shorter string sorts first.
    return m_s.size() < other.m_s.size() ? -1 : (m_s.size() > other.m_s.size() ? 1 : 0);
}

// Only one-to-one mappings apply, so the length never changes: U+00DF, whose full upper case is
// two letters, stays as it is.
QvUString& QvUString::makeUpper() {
    for (auto& c : m_s) c = qvUToUpper(c);
    return *this;
}

QvUString& QvUString::makeLower() {
    for (auto& c : m_s) c = qvUToLower(c);
    return *this;
}

QvUString& QvUString::stripLeading() {
    size_t i = 0;
    while (i < m_s.size() && qvUIsSpace(m_s[i])) ++i;
    m_s.erase(0, i);
    return *this;
}

QvUString& QvUString::stripTrailing() {
    size_t n = m_s.size();
    while (n > 0 && qvUIsSpace(m_s[n - 1])) --n;
    m_s.resize(n);
    return *this;
}

QvUString& QvUString::strip() {
    // With the tail cut first, the erase at the front has fewer units to move.
    return stripTrailing().stripLeading();
}

size_t QvUString::find(const QvUString& what, size_t from) const {
    return m_s.find(what.m_s, from);
}

size_t QvUString::findIgnoreCase(const QvUString& what, size_t from) const {
    // Empty text is found at the starting position itself, up to and including the end of the
    // string.
    if (what.m_s.empty()) return from <= m_s.size() ? from : npos;
    if (what.m_s.size() > m_s.size()) return npos;
    for (size_t i = from; i + what.m_s.size() <= m_s.size(); ++i) {
        size_t k = 0;
        while (k < what.m_s.size() && qvUFoldCase(m_s[i + k]) == qvUFoldCase(what.m_s[k])) ++k;
        if (k == what.m_s.size()) return i;
    }
    return npos;
}

int QvUString::endsWith(const QvUString& what) const {
    // The length test must come first: with a longer suffix the subtraction would wrap around. An
    // empty suffix always matches.
    return m_s.size() >= what.m_s.size() &&
                   m_s.compare(m_s.size() - what.m_s.size(), what.m_s.size(), what.m_s) == 0
               ? 1
               : 0;
}

QvUString QvUString::subString(size_t pos, size_t len) const {
    // std::u16string::substr throws for a position past the end, so such a position gives an empty
    // string here. A len reaching past the end is cut to what is left.
    if (pos >= m_s.size()) return QvUString();
    return QvUString(m_s.substr(pos, len));
}

QvUString& QvUString::replace(size_t pos, size_t len, const QvUString& with) {
    // A position past the end is moved to the end, so the new text is appended instead of the
    // standard library throwing.
    if (pos > m_s.size()) pos = m_s.size();
    m_s.replace(pos, len, with.m_s);
    return *this;
}

// Works left to right over the old text, and inserted text is never searched again. Replacing "aa"
// by "a" in "aaa" finds one match at 0, continues at 2 and copies the last 'a', giving "aa" and a
// count of 1. The member text is untouched until the swap, so either argument may be this same
// string.
int QvUString::replaceAll(const QvUString& what, const QvUString& with) {
    if (what.m_s.empty()) return 0;
    int count = 0;
    std::u16string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = m_s.find(what.m_s, pos);
        if (hit == npos) break;
        out.append(m_s, pos, hit - pos);
        out += with.m_s;
        pos = hit + what.m_s.size();
        ++count;
    }
    // Without a match the string keeps its own buffer and nothing is copied.
    if (count) {
        out.append(m_s, pos, npos);
        m_s.swap(out);
    }
    return count;
}

QvUString& QvUString::insert(size_t pos, const QvUString& what) {
    if (pos > m_s.size()) pos = m_s.size();
    m_s.insert(pos, what.m_s);
    return *this;
}

QvUString& QvUString::remove(size_t pos, size_t len) {
    // A position at or past the end removes nothing; a longer len is cut to the end of the text.
    if (pos < m_s.size()) m_s.erase(pos, len);
    return *this;
}

// The whole result is built before it is assigned, so the format and the arguments may point into
// this string's present text. Returns the new length in units.
int QvUString::sprint(const QvUChar* format, ...) {
    va_list ap;
    va_start(ap, format);
    *this = qvUVsprintf(format, ap);
    va_end(ap);
    return static_cast<int>(m_s.size());
}

// The formatter works on its own copy of args, so the caller still has to end the list it passed.
int QvUString::vsprint(const QvUChar* format, va_list args) {
    *this = qvUVsprintf(format, args);
    return static_cast<int>(m_s.size());
}

QvUString QvUString::format(const QvUChar* format, ...) {
    va_list ap;
    va_start(ap, format);
    QvUString r = qvUVsprintf(format, ap);
    va_end(ap);
    return r;
}

std::string QvUString::getMBCSCopy(const QvLocale* locale) const {
    return qvU2M(*this, locale);
}

size_t QvUStringNoCaseHash::operator()(const QvUString& s) const {
    // FNV-1a over folded units: equal ignoring case means equal hash.
    size_t h = 1469598103934665603ull;
    for (QvUChar c : s.view()) {
        // Mixes in whole 16-bit units, folded by the same rule as compareIgnoreCase. Changing the
        // folding in only one of them would put equal names in different hash buckets.
        h ^= qvUFoldCase(c);
        h *= 1099511628211ull;
    }
    return h;
}

// ---------------------------------------------------------------------------------------------
// Null-terminated text

size_t qvUStrlen(const QvUChar* s) {
    return s ? std::char_traits<char16_t>::length(s) : 0;
}

// Goes by unit value, so a surrogate (0xD800 to 0xDFFF) sorts before a unit at 0xE000 or above,
// unlike code point order.
int qvUStrcmp(const QvUChar* a, const QvUChar* b) {
    return compareN(a, b, SIZE_MAX, identity);
}
int qvUStricmp(const QvUChar* a, const QvUChar* b) {
    return compareN(a, b, SIZE_MAX, qvUFoldCase);
}
int qvUStrncmp(const QvUChar* a, const QvUChar* b, size_t n) {
    return compareN(a, b, n, identity);
}
int qvUStrnicmp(const QvUChar* a, const QvUChar* b, size_t n) {
    return compareN(a, b, n, qvUFoldCase);
}

int qvUAStrnicmp(const QvUChar* a, const char* b, size_t n) {
    a = nz(a);
    if (!b) b = "";
    for (size_t i = 0; i < n; ++i) {
        QvUChar ca = qvUFoldCase(a[i]);
        // Each byte is taken as the unit of the same value, not as UTF-8. Going through unsigned
        // char keeps byte 0xE9 at 0x00E9 where a signed char would give 0xFFE9.
        QvUChar cb = qvUFoldCase(static_cast<QvUChar>(static_cast<unsigned char>(b[i])));
        if (ca != cb) return cmpUnits(ca, cb);
        if (ca == 0) return 0;
    }
    return 0;
}

// An empty or null needle matches at the start of hay. Only a null hay or a missing needle gives
// null.
const QvUChar* qvUStrstr(const QvUChar* hay, const QvUChar* needle) {
    if (!hay) return nullptr;
    std::u16string_view h(hay);
    size_t pos = h.find(std::u16string_view(nz(needle)));
    return pos == std::u16string_view::npos ? nullptr : hay + pos;
}

QvUChar* qvUStrstr(QvUChar* hay, const QvUChar* needle) {
    return const_cast<QvUChar*>(qvUStrstr(static_cast<const QvUChar*>(hay), needle));
}

const QvUChar* qvUStrchr(const QvUChar* s, QvUChar c) {
    if (!s) return nullptr;
    for (;; ++s) {
        // Tested before the terminator, so searching for 0 returns the end of the text, as strchr
        // does.
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}

size_t qvUStrspn(const QvUChar* s, const QvUChar* accept) {
    s = nz(s);
    std::u16string_view acc(nz(accept));
    size_t n = 0;
    while (s[n] && acc.find(s[n]) != std::u16string_view::npos) ++n;
    return n;
}

size_t qvUStrcspn(const QvUChar* s, const QvUChar* reject) {
    s = nz(s);
    std::u16string_view rej(nz(reject));
    size_t n = 0;
    while (s[n] && rej.find(s[n]) == std::u16string_view::npos) ++n;
    return n;
}

// Writes exactly n units, filling the rest with zeros. A source of n units or more leaves dst
// without a terminator: "abc" with n 3 writes only the three letters, with n 5 it adds two zeros.
QvUChar* qvUStrncpy(QvUChar* dst, const QvUChar* src, size_t n) {
    src = nz(src);
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

// The caller must provide room for the text and its terminator.
QvUChar* qvUStrcpy(QvUChar* dst, const QvUChar* src) {
    src = nz(src);
    size_t i = 0;
    for (; src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

// Cuts tokens in place by writing zeros over delimiters, so s must be writable. A null s continues
// from *state. For "a,,b" with "," the first call returns "a" and saves the position of the second
// comma; the next call skips it and returns "b".
QvUChar* qvUStrtok(QvUChar* s, const QvUChar* delims, QvUChar** state) {
    QvUChar* p = s ? s : (state ? *state : nullptr);
    if (!p) return nullptr;
    p += qvUStrspn(p, delims);
    // Only delimiters were left. The saved position is the terminator, so further calls also
    // return null.
    if (!*p) {
        if (state) *state = p;
        return nullptr;
    }
    QvUChar* tok = p;
    p += qvUStrcspn(p, delims);
    if (*p) *p++ = 0;
    if (state) *state = p;
    return tok;
}

namespace {
// Numbers are read and written by C rules whatever locale the host has set: a stored "1.5" must
// not read as 1 in a host whose decimal separator is a comma.
locale_t cLocale() {
    // Created once, thread-safely, and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The leading ASCII run of s as 8-bit text: a number never reaches past it, and offsets in the
// copy equal offsets in s.
std::string asciiPrefix(const QvUChar* s) {
    std::string out;
    if (!s) return out;
    for (; *s && *s < 0x80; ++s) out.push_back(static_cast<char>(*s));
    return out;
}

// Runs a C parser on the ASCII copy and carries its stop position back to the 16-bit text. For
// "12" followed by U+00E9 the copy is "12", the parser stops at offset 2, and *end becomes s + 2.
// When nothing was parsed *end is the start of s; for a null s it points to an empty text, not to
// null.
template <class T, class F>
T parseWith(const QvUChar* s, QvUChar** end, F f) {
    std::string a = asciiPrefix(s);
    char* e = nullptr;
    T v = f(a.c_str(), &e);
    if (end) *end = const_cast<QvUChar*>(nz(s) + (e - a.c_str()));
    return v;
}
}  // namespace

long qvUStrtol(const QvUChar* s, QvUChar** end, int base) {
    return parseWith<long>(s, end, [base](const char* a, char** e) { return std::strtol(a, e, base); });
}

unsigned long qvUStrtoul(const QvUChar* s, QvUChar** end, int base) {
    return parseWith<unsigned long>(s, end,
                                    [base](const char* a, char** e) { return std::strtoul(a, e, base); });
}

double qvUStrtod(const QvUChar* s, QvUChar** end) {
    return parseWith<double>(s, end, [](const char* a, char** e) { return strtod_l(a, e, cLocale()); });
}

// Text without a leading number gives 0, just as "0" does. A caller that must tell them apart
// needs qvUParseInt32.
int qvUToI(const QvUChar* s) {
    return static_cast<int>(qvUStrtol(s, nullptr, 10));
}
unsigned int qvUToUI(const QvUChar* s) {
    return static_cast<unsigned int>(qvUStrtoul(s, nullptr, 10));
}
long qvUToL(const QvUChar* s) {
    return qvUStrtol(s, nullptr, 10);
}
unsigned long qvUToUL(const QvUChar* s) {
    return qvUStrtoul(s, nullptr, 10);
}

int64_t qvUToI64(const QvUChar* s) {
    return parseWith<long long>(s, nullptr, [](const char* a, char** e) { return std::strtoll(a, e, 10); });
}

uint64_t qvUToUI64(const QvUChar* s) {
    return parseWith<unsigned long long>(s, nullptr,
                                         [](const char* a, char** e) { return std::strtoull(a, e, 10); });
}

namespace {
// Whole text: white space, optional sign, decimal digits, white space. Value in out as 64 bits.
int parseWhole(const QvUChar* s, long long* out, bool allowMinus) {
    s = nz(s);
    size_t i = 0;
    while (qvUIsSpace(s[i])) ++i;
    bool neg = false;
    if (s[i] == u'+' || s[i] == u'-') {
        neg = s[i] == u'-';
        if (neg && !allowMinus) return 0;
        ++i;
    }
    if (!qvUIsDigit(s[i])) return 0;
    long long v = 0;
    for (; qvUIsDigit(s[i]); ++i) {
        // The bound below is tested after each digit, so v is at most 0x1FFFFFFFF before the next
        // step, and ten times that plus 9 is far inside 64 bits. Leading zeros do not add up to
        // the limit.
        v = v * 10 + (s[i] - u'0');
        if (v > 0x1FFFFFFFFll) return 0;  // far past 32 bits: stop before any overflow
    }
    while (qvUIsSpace(s[i])) ++i;
    // Anything left after the number and its white space refuses the whole text: " +42 " is
    // accepted, "4 2" is not.
    if (s[i]) return 0;
    *out = neg ? -v : v;
    return 1;
}
}  // namespace

// The sign is applied in 64 bits before the range test, so -2147483648 is accepted and 2147483648
// is not. On failure *out is unchanged; out may be null when only the check matters.
int qvUParseInt32(const QvUChar* s, int32_t* out) {
    long long v = 0;
    if (!parseWhole(s, &v, true) || v < INT32_MIN || v > INT32_MAX) return 0;
    if (out) *out = static_cast<int32_t>(v);
    return 1;
}

// Has its own digit loop because parseWhole gives up just past 32 bits. A minus sign is refused,
// even before 0.
int qvUParseUInt64(const QvUChar* s, uint64_t* out) {
    s = nz(s);
    size_t i = 0;
    while (qvUIsSpace(s[i])) ++i;
    if (s[i] == u'+') ++i;
    if (!qvUIsDigit(s[i])) return 0;
    uint64_t v = 0;
    for (; qvUIsDigit(s[i]); ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - u'0');
        // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a digit 5 just
        // fits and gives UINT64_MAX; for a digit 6 the limit drops to 1844674407370955160 and the
        // text is refused.
        if (v > (UINT64_MAX - digit) / 10) return 0;
        v = v * 10 + digit;
    }
    while (qvUIsSpace(s[i])) ++i;
    if (s[i]) return 0;
    if (out) *out = v;
    return 1;
}

int qvUParseUInt32(const QvUChar* s, uint32_t* out) {
    long long v = 0;
    if (!parseWhole(s, &v, false) || v > UINT32_MAX) return 0;
    if (out) *out = static_cast<uint32_t>(v);
    return 1;
}

int qvUIsSpace(QvUChar c) {
    // The C white-space set plus Unicode spaces.
    if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // This includes the no-break space U+00A0, so the strip methods remove it too.
    return c >= 0x80 && u_isUWhiteSpace(c) ? 1 : 0;
}
// ASCII digits only. The parsers subtract u'0' from what passes here, so digits of other scripts
// must not be let in.
int qvUIsDigit(QvUChar c) {
    return c >= u'0' && c <= u'9' ? 1 : 0;
}
int qvUIsAnyDigit(QvUChar c) {
    // Decimal digits of any script, such as U+0665; the number parsers do not read those.
    return u_isdigit(c) ? 1 : 0;
}
int qvUIsAlpha(QvUChar c) {
    return u_isalpha(c) ? 1 : 0;
}
int qvUIsAlnum(QvUChar c) {
    return (u_isalpha(c) || u_isdigit(c)) ? 1 : 0;
}

int qvUIsValid(const QvUChar* s) {
    s = nz(s);
    for (size_t i = 0; s[i]; ++i) {
        if (U16_IS_LEAD(s[i])) {
            // Reading s[i + 1] stays in bounds: after a lead surrogate at the end of the text it
            // is the terminator, which is not a trail, so the text is invalid.
            if (!U16_IS_TRAIL(s[i + 1])) return 0;
            ++i;
        } else if (U16_IS_TRAIL(s[i])) {
            return 0;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Formatting

namespace {
void pad(std::u16string& out, size_t n, QvUChar c) {
    out.append(n, c);
}

// Precision cuts first, then width pads with spaces: "abc" with width 5, precision 2 and left set
// becomes "ab" and three spaces. Both count 16-bit units, and a negative value means not given.
void appendText(std::u16string& out, std::u16string_view text, int width, int precision, bool left) {
    if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text = text.substr(0, precision);
    size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    if (!left && text.size() < w) pad(out, w - text.size(), u' ');
    out.append(text);
    if (left && text.size() < w) pad(out, w - text.size(), u' ');
}

void appendAscii(std::u16string& out, const char* s) {
    for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
}

// One C conversion, into a buffer as large as it needs: a width or precision in the hundreds
// must not cut the number off.
template <class T>
void appendC(std::u16string& out, const std::string& spec, T value) {
    char small[128];
    // n is the full length without the terminator, even when the buffer was too small. So 127
    // characters fit in small, and 128 or more are formatted again into a buffer of the right
    // size. The type of value must match the length letters in spec.
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        appendAscii(out, small);
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    appendAscii(out, big.c_str());
}
}  // namespace

QvUString qvUVsprintf(const QvUChar* format, va_list args) {
    std::u16string out;
    const QvUChar* f = nz(format);
    // Reading goes through a copy, which leaves the caller's args where it was.
    va_list ap;
    va_copy(ap, args);
    while (*f) {
        if (*f != u'%') {
            out.push_back(*f++);
            continue;
        }
        // Marks the percent sign, so an unfinished or unknown conversion can be copied out as
        // written.
        const QvUChar* start = f++;
        if (*f == u'%') {
            out.push_back(u'%');
            ++f;
            continue;
        }
        // Flags, width, precision, length, conversion.
        std::string spec = "%";
        // Left alignment is tracked twice: in spec for snprintf, and in this flag for text, which
        // appendText pads itself.
        bool left = false;
        while (*f == u'-' || *f == u'0' || *f == u'+' || *f == u' ' || *f == u'#') {
            if (*f == u'-') left = true;
            spec.push_back(static_cast<char>(*f++));
        }
        int width = -1;
        if (*f == u'*') {
            width = va_arg(ap, int);
            // As in C, a negative width argument means left alignment with the width's absolute
            // value.
            if (width < 0) {
                left = true;
                spec.push_back('-');
                width = -width;
            }
            if (width > 100000 || width < 0) width = 100000;
            ++f;
        } else {
            while (qvUIsDigit(*f)) {
                width = (width < 0 ? 0 : width) * 10 + (*f++ - u'0');
                // Capping at each digit bounds the padding and keeps the next multiplication from
                // overflowing.
                if (width > 100000) width = 100000;
            }
        }
        if (width >= 0) spec += std::to_string(width);
        int precision = -1;
        if (*f == u'.') {
            ++f;
            // A dot with no digits means precision 0, so "%.s" prints no text.
            precision = 0;
            if (*f == u'*') {
                precision = va_arg(ap, int);
                if (precision > 100000) precision = 100000;
                ++f;
            } else {
                while (qvUIsDigit(*f)) {
                    precision = precision * 10 + (*f++ - u'0');
                    if (precision > 100000) precision = 100000;
                }
            }
            // A negative precision argument counts as none given, as in C, and so is left out of
            // spec.
            if (precision >= 0) {
                spec.push_back('.');
                spec += std::to_string(precision);
            }
        }
        std::string len;
        while (*f == u'l' || *f == u'h' || *f == u'z' || *f == u'j' || *f == u'L' || *f == u'q') {
            len.push_back(static_cast<char>(*f++));
        }
        QvUChar conv = *f;
        // The format ended inside a conversion: the unfinished part, such as "%5", is copied as
        // text. Stepping past the terminator would read beyond the format.
        if (!conv) {
            out.append(start, f);
            break;
        }
        ++f;
        switch (conv) {
            case u's':
                // Plain %s takes 16-bit text; %hs takes 8-bit text, read as UTF-8, just as %S
                // does.
                if (len == "h") {
                    const char* s = va_arg(ap, const char*);
                    appendText(out, qvM2U(s ? s : "(null)").view(), width, precision, left);
                } else {
                    const QvUChar* s = va_arg(ap, const QvUChar*);
                    appendText(out, s ? std::u16string_view(s) : std::u16string_view(u"(null)"), width,
                               precision, left);
                }
                break;
            case u'S': {
                const char* s = va_arg(ap, const char*);
                appendText(out, qvM2U(s ? s : "(null)").view(), width, precision, left);
                break;
            }
            case u'c': {
                // A 16-bit unit is promoted to int when passed through the ellipsis, so it must be
                // fetched as int. Precision is ignored for a single character.
                QvUChar c = static_cast<QvUChar>(va_arg(ap, int));
                appendText(out, std::u16string_view(&c, 1), width, -1, left);
                break;
            }
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                std::string s = spec;
                char c = static_cast<char>(conv);
                // Each branch must fetch the type its length letters promise, as a wrong size
                // could misplace the arguments that follow. The letters q and j are both rewritten
                // as ll to match the long long fetched here.
                if (len == "ll" || len == "q" || len == "j") {
                    s += "ll";
                    s.push_back(c);
                    if (c == 'd' || c == 'i')
                        appendC(out, s, va_arg(ap, long long));
                    else
                        appendC(out, s, va_arg(ap, unsigned long long));
                } else if (len == "l" || len == "z") {
                    s += "l";
                    s.push_back(c);
                    if (c == 'd' || c == 'i')
                        appendC(out, s, va_arg(ap, long));
                    else
                        appendC(out, s, va_arg(ap, unsigned long));
                } else {
                    s.push_back(c);
                    if (c == 'd' || c == 'i')
                        appendC(out, s, va_arg(ap, int));
                    else
                        appendC(out, s, va_arg(ap, unsigned int));
                }
                break;
            }
            case u'f':
            case u'F':
            case u'g':
            case u'G':
            case u'e':
            case u'E': {
                std::string s = spec;
                s.push_back(static_cast<char>(conv));
                // The decimal point follows C rules, not the host's locale.
                const locale_t previous = uselocale(cLocale());
                appendC(out, s, va_arg(ap, double));
                // uselocale affects only the calling thread, which gets its former locale back
                // before any further work.
                uselocale(previous);
                break;
            }
            case u'p':
                appendC(out, std::string("%p"), va_arg(ap, void*));
                break;
            default:
                // Unknown conversion: copy it as it stands and consume nothing.
                out.append(start, f);
                break;
        }
    }
    va_end(ap);
    return QvUString(std::move(out));
}

QvUString qvUSprintf(const QvUChar* format, ...) {
    va_list ap;
    va_start(ap, format);
    QvUString r = qvUVsprintf(format, ap);
    va_end(ap);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Conversions

size_t qvU2MInto(char* dst, const QvUChar* s, size_t n) {
    // Sits under every file stream and checksum: a plain loop over a buffer the caller sized.
    char* d = dst;
    // Needs 3 * n bytes at dst. The loop's own step covers one unit; a surrogate pair or a block
    // of eight advances i further inside the body.
    for (size_t i = 0; i < n; ++i) {
        // Runs of ASCII, the bulk of exported text, go eight units at a time.
        while (i + 8 <= n) {
            uint64_t a, b;
            // memcpy reads the units without needing 8-byte alignment.
            std::memcpy(&a, s + i, 8);
            std::memcpy(&b, s + i + 4, 8);
            // Each 16-bit part of the mask is FF80, so the result is 0 only if all eight units are
            // below 0x80. One U+00E9 leaves 0x0080, and the block goes to the slower path unit by
            // unit. The parts are alike, so byte order does not matter.
            if ((a | b) & 0xFF80FF80FF80FF80ull) break;
            for (int k = 0; k < 8; ++k) d[k] = static_cast<char>(s[i + k]);
            d += 8;
            i += 8;
        }
        // The block loop may have used up the input exactly; going on would read s[n].
        if (i >= n) break;
        uint32_t cp = s[i];
        if (cp < 0x80) {
            *d++ = static_cast<char>(cp);
            continue;
        }
        // Pairs are tested before lone surrogates, which become U+FFFD below. D83D DE00 combines
        // to U+1F600 and is written as F0 9F 98 80. The extra step skips the trail unit.
        if (U16_IS_LEAD(cp) && i + 1 < n && U16_IS_TRAIL(s[i + 1])) {
            cp = U16_GET_SUPPLEMENTARY(cp, s[i + 1]);
            ++i;
        } else if (U16_IS_SURROGATE(cp)) {
            cp = 0xFFFD;
        }
        // For U+00E9 the top bits give C3 and the low six bits A9.
        if (cp < 0x800) {
            *d++ = static_cast<char>(0xC0 | (cp >> 6));
            *d++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *d++ = static_cast<char>(0xE0 | (cp >> 12));
            *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *d++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Two units in, four bytes out: within the three bytes per unit the caller gave.
            *d++ = static_cast<char>(0xF0 | (cp >> 18));
            *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *d++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return static_cast<size_t>(d - dst);
}

void qvU2MAppend(std::string& out, const QvUChar* s, size_t n) {
    size_t base = out.size();
    // Makes room for the worst case of three bytes per unit, then shrinks to the bytes written;
    // the text before base is kept.
    out.resize(base + 3 * n);
    out.resize(base + qvU2MInto(out.data() + base, s, n));
}

// Converts up to the first null; a null pointer gives an empty string.
std::string qvU2M(const QvUChar* s, const QvLocale* locale) {
    s = nz(s);
    size_t n = qvUStrlen(s);
    if (locale) return locale->fromUnicode(s, n);
    std::string out;
    qvU2MAppend(out, s, n);
    return out;
}

std::string qvU2M(const QvUString& s, const QvLocale* locale) {
    // The whole length, embedded nulls included, as the code-page path converts it.
    if (locale) return locale->fromUnicode(s.c_str(), s.length());
    std::string out;
    qvU2MAppend(out, s.c_str(), s.length());
    return out;
}

QvUString qvM2U(const char* s, const QvLocale* locale) {
    return qvM2U(s, s ? std::strlen(s) : 0, locale);
}

QvUString qvM2U(const char* s, size_t len, const QvLocale* locale) {
    if (!s || len == 0) return QvUString();
    if (locale) return locale->toUnicode(s, len);
    std::u16string out;
    // UTF-8 never yields more units than bytes, as four bytes make two units and shorter forms
    // one, so this reserve is enough.
    out.reserve(len);
    const auto* p = reinterpret_cast<const uint8_t*>(s);
    int32_t i = 0;
    // U8_NEXT works with 32-bit signed offsets, so the length is held within that range.
    const int32_t n = static_cast<int32_t>(std::min(len, static_cast<size_t>(INT32_MAX)));
    while (i < n) {
        UChar32 c;
        // Moves i past one character, or past an ill-formed sequence for which it sets c negative.
        // So the loop always advances, and bad input becomes U+FFFD.
        U8_NEXT(p, i, n, c);
        if (c < 0) c = 0xFFFD;
        if (c <= 0xFFFF) {
            out.push_back(static_cast<QvUChar>(c));
        } else {
            // Beyond the basic plane one character takes two units: U+1F600 becomes D83D then
            // DE00, lead first.
            out.push_back(static_cast<QvUChar>(U16_LEAD(c)));
            out.push_back(static_cast<QvUChar>(U16_TRAIL(c)));
        }
    }
    return QvUString(std::move(out));
}
