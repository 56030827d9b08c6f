// Feeds arbitrary bytes to the text conversions and the case-insensitive compare and hash, and
// checks what must hold whatever the input:
//   - UTF-8 decoding never yields a lone surrogate, so its UTF-16 result survives a round trip;
//   - UTF-16 with lone surrogates encodes as if each were U+FFFD, and the two encoders agree;
//   - a single-byte code page that maps every byte reads and writes back the same bytes;
//   - comparing ignoring case is antisymmetric, agrees with the null-terminated compare, and
//     equal texts ignoring case hash alike;
//   - a match found ignoring case is one.
//
// Input: one control byte (code page and split point), then the text bytes, read both as 8-bit
// text and as little-endian UTF-16 units.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/i18n/qvustring.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

using fuzzcommon::check;

// The UTF-16 text a decoder must produce from units after encoding: lone surrogates replaced.
std::u16string withLoneSurrogatesReplaced(const std::u16string& units) {
    std::u16string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out += c;
            out += units[++i];
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += u'\uFFFD';
        } else {
            out += c;
        }
    }
    return out;
}

std::string utf8Of(const QvUString& s) {
    std::string out;
    qvU2MAppend(out, s.c_str(), s.length());
    return out;
}

void checkCompare(const QvUString& a, const QvUString& b) {
    const int ab = a.compareIgnoreCase(b);
    check(sign(ab) == -sign(b.compareIgnoreCase(a)), "compare ignoring case is antisymmetric");
    check(a.compareIgnoreCase(a) == 0, "a text equals itself ignoring case");
    if (ab == 0)
        check(QvUStringNoCaseHash()(a) == QvUStringNoCaseHash()(b), "equal ignoring case, equal hash");
    // The null-terminated forms stop at the first zero unit; compare those prefixes.
    const QvUString a0(a.c_str()), b0(b.c_str());
    check(sign(qvUStricmp(a0.c_str(), b0.c_str())) == sign(a0.compareIgnoreCase(b0)),
          "null-terminated compare agrees");
    const size_t at = a.findIgnoreCase(b);
    if (at != QvUString::npos) {
        check(at + b.length() <= a.length() && a.subString(at, b.length()).equalsIgnoreCase(b),
              "a match ignoring case is one");
    }
}

// Texts larger than this add nothing a smaller one cannot reach.
constexpr size_t kMaxInput = 65536;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;

    // 8-bit text as UTF-8.
    const QvUString decoded = qvM2U(bytes, n);
    const std::string encoded = utf8Of(decoded);
    check(qvM2U(encoded.data(), encoded.size()).str() == decoded.str(), "UTF-8 round trip");

    // The same bytes as UTF-16 units.
    std::u16string units(n / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    }
    const QvUString wide(units);
    const std::string wideUtf8 = utf8Of(wide);
    std::string viaInto(3 * units.size(), '\0');
    viaInto.resize(qvU2MInto(viaInto.data(), units.data(), units.size()));
    check(viaInto == wideUtf8, "the two UTF-8 encoders agree");
    check(qvM2U(wideUtf8.data(), wideUtf8.size()).str() == withLoneSurrogatesReplaced(units),
          "UTF-16 round trip");

    // Code pages: every one the library supports, the multi-byte East Asian pages among them.
    const std::vector<QvCodePageInfo>& codePages = getLocaleManager()->getCodePages();
    const int codePage = codePages[control % codePages.size()].getID();
    const QvLocale locale(codePage);
    const QvUString read = locale.toUnicode(bytes, n);
    const std::string written = locale.fromUnicode(read.c_str(), read.length());
    if (codePage == QvLocaleManager::eLatin1) check(written == std::string(bytes, n), "Latin-1 round trip");
    (void)locale.fromUnicode(wide.c_str(), wide.length());

    // Compare and hash, over the UTF-16 text split in two and over the decoded 8-bit text.
    const size_t split = units.empty() ? 0 : (control >> 3) % (units.size() + 1);
    checkCompare(wide.subString(0, split), wide.subString(split));
    checkCompare(wide, decoded);
    checkCompare(decoded.toUpper(), decoded.toLower());

    // Numbers as import and control files read them.
    const QvUString number(wide.c_str());
    int32_t i32 = 0;
    uint32_t u32 = 0;
    volatile long long sink = qvUToI(number.c_str()) + qvUToI64(number.c_str()) +
                              qvUParseInt32(number.c_str(), &i32) + qvUParseUInt32(number.c_str(), &u32);
    sink = sink + (qvUStrtod(number.c_str(), nullptr) > 0 ? 1 : 0);
    (void)sink;
    return 0;
}
