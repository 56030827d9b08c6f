// Feeds arbitrary texts to the validation's readers of number, date and key-range texts: the
// texts a client types into a session's or a source's attributes. Whatever the texts:
//   - every predicate answers 1 or 0;
//   - a whole number is a number, and a 32-bit whole number is a 64-bit one;
//   - a key range that holds with both ends holds with either end left open, and a range from
//     a valid text to itself holds;
//   - a date text that reads is a date that writes out and reads back the same.
//
// Input: one control byte (the ODBC type of the key range), then two texts separated by a zero
// byte, each UTF-8: the start and the end of the range (the start is also the number and date
// text).
// Bounds: the input's size (kMaxInput); every reader is a single pass over its text.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/validation/vldhlper.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

using fuzzcommon::check;

// The ODBC types the key ranges tell apart, and one they do not.
constexpr int kOdbcTypes[] = {-6, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11, 1};

bool isBool(int value) {
    return value == 0 || value == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const int odbcType = kOdbcTypes[data[0] % (sizeof(kOdbcTypes) / sizeof(kOdbcTypes[0]))];
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t restSize = size - 1;
    const void* zero = std::memchr(rest, 0, restSize);
    const size_t firstSize = zero ? static_cast<size_t>(static_cast<const char*>(zero) - rest) : restSize;
    const QvUString start = qvM2U(rest, firstSize);
    const QvUString end = zero ? qvM2U(rest + firstSize + 1, restSize - firstSize - 1) : QvUString();

    const int number = isValidNumber(start.c_str(), 0);
    const int integer = isValidNumber(start.c_str(), 1);
    const int integer64 = isValidInteger64(start.c_str());
    check(isBool(number) && isBool(integer) && isBool(integer64), "number predicates answer 1 or 0");
    check(!integer || number, "a whole number is a number");
    check(!integer || integer64, "a 32-bit whole number fits in 64 bits");
    check(isValidInteger(start.c_str()) == integer, "isValidInteger is the whole-number test");

    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    splitDateText(start, month, day, year, hour, minute);
    check(isBool(isValidDateTime(start)), "isValidDateTime answers 1 or 0");
    QvDate date;
    const int read = parseDateText(start, date);
    check(isBool(read), "parseDateText answers 1 or 0");
    if (read) {
        const QvUString format(u"MM/DD/YYYY HH24:MI:SS");
        QvUString written;
        date.Get(written, format);
        QvDate again;
        check(again.Set(written, format) == 0 && again == date,
              "a date text that reads writes out and reads back");
    }

    const int both = isValidKeyRange(start, end, odbcType);
    check(isBool(both), "isValidKeyRange answers 1 or 0");
    if (both) {
        check(isValidKeyRange(start, QvUString(), odbcType) == 1, "a valid range holds without its end");
        check(isValidKeyRange(QvUString(), end, odbcType) == 1, "a valid range holds without its start");
    }
    if (isValidKeyRange(start, QvUString(), odbcType) == 1)
        check(isValidKeyRange(start, start, odbcType) == 1, "a range from a valid text to itself holds");
    check(isBool(isValidIntegerRange(start, end)) && isBool(isValidDecimalRange(start, end)),
          "range predicates answer 1 or 0");
    return 0;
}
