#pragma once
// 16-bit text: UTF-16 code units in a QvUString, and the qvU* functions over null-terminated text.
// Lengths and positions count code units. "Ignoring case" is simple Unicode case folding per
// code unit everywhere.

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using QvUChar = char16_t;

class QvLocale;

class QvUString {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    QvUString() = default;
    QvUString(const QvUChar* text) : m_s(text ? text : u"") {}  // NOLINT: implicit by design
    QvUString(const QvUChar* text, size_t len) : m_s(text ? std::u16string(text, len) : std::u16string()) {}
    QvUString(std::u16string_view text) : m_s(text) {}        // NOLINT
    QvUString(std::u16string text) : m_s(std::move(text)) {}  // NOLINT
    // 8-bit text is taken as UTF-8 (ASCII being its subset); invalid bytes become U+FFFD.
    QvUString(const char* text);  // NOLINT
    QvUString(size_t count, QvUChar c) : m_s(count, c) {}

    QvUString(const QvUString&) = default;
    QvUString(QvUString&&) noexcept = default;
    QvUString& operator=(const QvUString&) = default;
    QvUString& operator=(QvUString&&) noexcept = default;
    QvUString& operator=(const QvUChar* text) {
        m_s = text ? text : u"";
        return *this;
    }

    // Always null-terminated, never null.
    const QvUChar* c_str() const { return m_s.c_str(); }
    const QvUChar* getBuffer() const { return m_s.c_str(); }
    operator const QvUChar*() const { return m_s.c_str(); }  // NOLINT: callers pass strings as text
    const std::u16string& str() const { return m_s; }
    std::u16string& str() { return m_s; }
    std::u16string_view view() const { return m_s; }

    size_t length() const { return m_s.size(); }
    size_t getLength() const { return m_s.size(); }
    int isEmpty() const { return m_s.empty() ? 1 : 0; }
    void clear() { m_s.clear(); }
    QvUChar operator[](size_t i) const { return i < m_s.size() ? m_s[i] : u'\0'; }
    QvUChar at(size_t i) const { return (*this)[i]; }

    // Exact comparison by code unit, and comparison after case folding: <0, 0, >0.
    [[nodiscard]] int compare(const QvUString& other) const;
    [[nodiscard]] int compareIgnoreCase(const QvUString& other) const;
    int equalsIgnoreCase(const QvUString& other) const { return compareIgnoreCase(other) == 0 ? 1 : 0; }

    QvUString& makeUpper();
    QvUString& makeLower();
    QvUString toUpper() const { return QvUString(*this).makeUpper(); }
    QvUString toLower() const { return QvUString(*this).makeLower(); }
    // Removes white space at both ends (qvUIsSpace).
    QvUString& strip();
    QvUString& stripLeading();
    QvUString& stripTrailing();

    size_t find(const QvUString& what, size_t from = 0) const;
    size_t find(QvUChar c, size_t from = 0) const { return m_s.find(c, from); }
    size_t rfind(QvUChar c) const { return m_s.rfind(c); }
    size_t findIgnoreCase(const QvUString& what, size_t from = 0) const;
    int contains(const QvUString& what) const { return find(what) != npos ? 1 : 0; }
    int startsWith(const QvUString& what) const {
        return m_s.compare(0, what.length(), what.m_s) == 0 ? 1 : 0;
    }
    int endsWith(const QvUString& what) const;

    // Text from pos for at most len code units; positions past the end give an empty text.
    QvUString subString(size_t pos, size_t len = npos) const;
    QvUString& replace(size_t pos, size_t len, const QvUString& with);
    // Replaces every occurrence of what (non-overlapping, left to right); returns the count.
    int replaceAll(const QvUString& what, const QvUString& with);
    QvUString& insert(size_t pos, const QvUString& what);
    QvUString& remove(size_t pos, size_t len = npos);

    QvUString& append(const QvUString& other) {
        m_s += other.m_s;
        return *this;
    }
    QvUString& append(QvUChar c) {
        m_s += c;
        return *this;
    }
    QvUString& operator+=(const QvUString& other) { return append(other); }
    QvUString& operator+=(const QvUChar* other) { return append(QvUString(other)); }
    QvUString& operator+=(QvUChar c) { return append(c); }

    // printf-style formatting into this text (replacing it); returns the resulting length.
    // %s takes 16-bit text, %S and %hs 8-bit text; see qvUVsprint for the rest.
    int sprint(const QvUChar* format, ...);
    int vsprint(const QvUChar* format, va_list args);
    static QvUString format(const QvUChar* format, ...);

    // Multibyte copy through a locale's code page, or UTF-8 without one.
    std::string getMBCSCopy(const QvLocale* locale = nullptr) const;
    std::string toUtf8() const { return getMBCSCopy(nullptr); }

    size_t hash() const { return std::hash<std::u16string>()(m_s); }

    friend bool operator==(const QvUString& a, const QvUString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const QvUString& a, const QvUChar* b) { return a.m_s == (b ? b : u""); }
    // Without this, pairs and tuples holding a QvUString would order by the address the text
    // converts to, since that pointer comparison is what their three-way ordering finds first.
    friend std::strong_ordering operator<=>(const QvUString& a, const QvUString& b) {
        return a.m_s <=> b.m_s;
    }
    friend bool operator<(const QvUString& a, const QvUString& b) { return a.m_s < b.m_s; }
    friend bool operator>(const QvUString& a, const QvUString& b) { return b.m_s < a.m_s; }
    friend bool operator<=(const QvUString& a, const QvUString& b) { return !(b.m_s < a.m_s); }
    friend bool operator>=(const QvUString& a, const QvUString& b) { return !(a.m_s < b.m_s); }
    friend QvUString operator+(const QvUString& a, const QvUString& b) {
        QvUString r(a);
        return r.append(b);
    }
    friend QvUString operator+(const QvUString& a, const QvUChar* b) { return a + QvUString(b); }
    friend QvUString operator+(const QvUChar* a, const QvUString& b) { return QvUString(a) + b; }

  private:
    std::u16string m_s;
};

// Hash and equality functors for unordered containers keyed ignoring case.
struct QvUStringHash {
    size_t operator()(const QvUString& s) const { return s.hash(); }
};
struct QvUStringNoCaseHash {
    size_t operator()(const QvUString& s) const;
};
struct QvUStringNoCaseEqual {
    bool operator()(const QvUString& a, const QvUString& b) const { return a.compareIgnoreCase(b) == 0; }
};
struct QvUStringNoCaseLess {
    bool operator()(const QvUString& a, const QvUString& b) const { return a.compareIgnoreCase(b) < 0; }
};

template <>
struct std::hash<QvUString> {
    size_t operator()(const QvUString& s) const { return s.hash(); }
};

// ---- null-terminated 16-bit text. A null pointer reads as the empty text. ----

// Case folding and case mapping of one code unit.
QvUChar qvUFoldCase(QvUChar c);
QvUChar qvUToUpper(QvUChar c);
QvUChar qvUToLower(QvUChar c);
// A text with every unit folded: compared unit by unit, folded texts order as compareIgnoreCase
// orders the texts, so a key folded once serves every later comparison ignoring case.
std::u16string qvUFoldText(const QvUString& text);

size_t qvUStrlen(const QvUChar* s);
[[nodiscard]] int qvUStrcmp(const QvUChar* a, const QvUChar* b);
[[nodiscard]] int qvUStricmp(const QvUChar* a, const QvUChar* b);
[[nodiscard]] int qvUStrncmp(const QvUChar* a, const QvUChar* b, size_t n);
[[nodiscard]] int qvUStrnicmp(const QvUChar* a, const QvUChar* b, size_t n);
// Compares 16-bit text with 8-bit ASCII text ignoring case, at most n units.
[[nodiscard]] int qvUAStrnicmp(const QvUChar* a, const char* b, size_t n);
// First occurrence of needle in hay, or null.
const QvUChar* qvUStrstr(const QvUChar* hay, const QvUChar* needle);
QvUChar* qvUStrstr(QvUChar* hay, const QvUChar* needle);
const QvUChar* qvUStrchr(const QvUChar* s, QvUChar c);
// Length of the leading run of s made of units in accept.
size_t qvUStrspn(const QvUChar* s, const QvUChar* accept);
size_t qvUStrcspn(const QvUChar* s, const QvUChar* reject);
// Copies at most n units and pads with nulls, as strncpy.
QvUChar* qvUStrncpy(QvUChar* dst, const QvUChar* src, size_t n);
QvUChar* qvUStrcpy(QvUChar* dst, const QvUChar* src);
// Re-entrant tokenizer: state carries the position between calls, as strtok_r.
QvUChar* qvUStrtok(QvUChar* s, const QvUChar* delims, QvUChar** state);

// Number parsing with C semantics whatever the host's locale; an empty or null text reads as 0.
int qvUToI(const QvUChar* s);
unsigned int qvUToUI(const QvUChar* s);
long qvUToL(const QvUChar* s);
unsigned long qvUToUL(const QvUChar* s);
int64_t qvUToI64(const QvUChar* s);
uint64_t qvUToUI64(const QvUChar* s);
long qvUStrtol(const QvUChar* s, QvUChar** end, int base);
unsigned long qvUStrtoul(const QvUChar* s, QvUChar** end, int base);
double qvUStrtod(const QvUChar* s, QvUChar** end);
// Whole-text 32-bit checks: 1 when s is an optionally signed decimal number (surrounding white
// space allowed) that fits, with the value in out; 0 otherwise (overflow is a failure).
int qvUParseInt32(const QvUChar* s, int32_t* out);
int qvUParseUInt32(const QvUChar* s, uint32_t* out);
// The same for 64 bits unsigned (no minus sign).
int qvUParseUInt64(const QvUChar* s, uint64_t* out);

// Character classes. qvUIsDigit is ASCII 0-9; the "any" forms take every script.
int qvUIsSpace(QvUChar c);
int qvUIsDigit(QvUChar c);
int qvUIsAnyDigit(QvUChar c);
int qvUIsAlpha(QvUChar c);
int qvUIsAlnum(QvUChar c);
// 1 when the text is well-formed UTF-16 (no lone surrogate).
int qvUIsValid(const QvUChar* s);

// printf-style formatting to a new text. Conversions: %s (16-bit text), %S and %hs (8-bit),
// %d %i %u %ld %lu %lld %llu %c %x %X %f %g %e %p %%, with flags - 0 + space, widths and
// precisions (also *). An unknown conversion is copied as it stands.
QvUString qvUSprintf(const QvUChar* format, ...);
QvUString qvUVsprintf(const QvUChar* format, va_list args);

// Conversion between 16-bit text and multibyte text. Without a locale the multibyte form is
// UTF-8. A QvUString converts whole, embedded nulls included; a pointer up to its first null.
// Invalid input (lone surrogates, bytes invalid in the code page) becomes the replacement
// character.
std::string qvU2M(const QvUChar* s, const QvLocale* locale = nullptr);
std::string qvU2M(const QvUString& s, const QvLocale* locale = nullptr);
// Writes the UTF-8 form of n units of s to dst, which holds at least 3 * n bytes; returns the
// bytes written.
size_t qvU2MInto(char* dst, const QvUChar* s, size_t n);
// Appends the UTF-8 form of n units of s to out.
void qvU2MAppend(std::string& out, const QvUChar* s, size_t n);
QvUString qvM2U(const char* s, const QvLocale* locale = nullptr);
QvUString qvM2U(const char* s, size_t len, const QvLocale* locale = nullptr);
