// Feeds arbitrary text to the display-format parsers of flat-file columns and to the decoding of
// delimiter escape codes, and checks what must hold whatever the input:
//   - a numeric format that parses writes back a text that parses to the same values (unless it
//     is written as the empty default, which keeps no precision);
//   - a date/time format that parses has a width from 1 to 999;
//   - decoded delimiters never hold a character that is not in the text or a code from 1 to 32.
//
// Input: the bytes as little-endian UTF-16 units.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tfield.h"
#include "reposit/validation/vlddelim.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

using fuzzcommon::check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    QvUString text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const QvUChar c = static_cast<QvUChar>(data[i] | (data[i + 1] << 8));
        if (c != 0) text += c;
    }

    int sep = 0, adjustable = 0;
    unsigned short thousands = 0, decimal = 0;
    unsigned width = 0, precision = 0, pad = 0;
    if (TTableField::ConvertNumericDisplayFormatToAttrs(text, sep, thousands, decimal, adjustable, width,
                                                        precision, pad) == 0) {
        QvUString written;
        if (TTableField::ConvertNumericAttrsToDisplayFormat(sep, thousands, decimal, adjustable, width,
                                                            precision, pad, written) == 0 &&
            !written.isEmpty()) {
            int sep2 = 0, adjustable2 = 0;
            unsigned short thousands2 = 0, decimal2 = 0;
            unsigned width2 = 0, precision2 = 0, pad2 = 0;
            check(TTableField::ConvertNumericDisplayFormatToAttrs(written, sep2, thousands2, decimal2,
                                                                  adjustable2, width2, precision2, pad2) == 0,
                  "written numeric format parses");
            check(adjustable2 == adjustable && precision2 == precision && pad2 == pad, "numeric round trip");
        }
    }

    QvUString date;
    if (TTableField::ConvertDateTimeDisplayFormatToAttrs(text, adjustable, width, pad, nullptr, date) == 0 &&
        !QvUString(text).strip().isEmpty())
        check(width >= 1 && width <= 999, "date/time width");

    QvUString decoded;
    if (decodeEscapedDelimiters(text, decoded))
        for (size_t i = 0; i < decoded.length(); ++i) {
            const QvUChar c = decoded[i];
            check((c >= 1 && c <= 32) || text.find(c) != QvUString::npos, "decoded delimiter");
        }
    return 0;
}
