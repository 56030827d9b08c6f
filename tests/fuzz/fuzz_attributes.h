#pragma once
// Attributes read from fuzz input by the targets that feed readers of single elements. A name
// byte picks the name:
//   below 0xE0: an entry of the target's own table (byte modulo its size), names its readers know;
//   0xE0 to 0xEF: any name of the import vocabulary, picked by the low bits and the next byte;
//   0xF0 and above: a free name, the bytes up to the next zero byte read as UTF-8.
// A value is the bytes up to the next zero byte read as UTF-8 (invalid bytes become U+FFFD), so
// unknown names and text beyond Latin-1, surrogate pairs included, reach the readers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/xmlvocab.h"

namespace fuzzattrs {

// The bytes from i up to the next zero byte (or the end) as UTF-8; i moves past the zero byte.
inline QvUString readText(const uint8_t* data, size_t size, size_t& i) {
    const size_t start = i;
    while (i < size && data[i] != 0) ++i;
    QvUString text = qvM2U(reinterpret_cast<const char*>(data) + start, i - start);
    ++i;
    return text;
}

// The attribute names of the import vocabulary. Its ids have gaps, and asking for the name of an id
// that has none is a caller's mistake the vocabulary reports: the gaps are left out once, with
// reports switched off while they are found.
inline const std::vector<QvUString>& vocabularyNames() {
    static const std::vector<QvUString> names = [] {
        const QvAssertHandler previous = qvSetAssertHandler([](const char*, int) {});
        std::vector<QvUString> out;
        for (int id = 0; id < kXmlAttributeCount; ++id) {
            const QvUString* name = getAttributeName(id);
            if (name != nullptr && !name->isEmpty()) out.push_back(*name);
        }
        qvSetAssertHandler(previous);
        return out;
    }();
    return names;
}

// The name the byte at i picks; i moves past what the name took.
template <size_t N>
QvUString readName(const QvUChar* const (&table)[N], const uint8_t* data, size_t size, size_t& i) {
    const uint8_t selector = data[i++];
    if (selector < 0xE0) return QvUString(table[selector % N]);
    if (selector < 0xF0) {
        const unsigned low = i < size ? data[i++] : 0u;
        const std::vector<QvUString>& names = vocabularyNames();
        return names[((((selector & 0x0Fu) << 8) | low)) % names.size()];
    }
    return readText(data, size, i);
}

}  // namespace fuzzattrs
