// Feeds arbitrary texts to the readers of dates: ParseDateTime with any format, CompareDates on
// last-saved times, QvDate::Set and the date arithmetic after it, and the scheduler's split of a
// stored date-time. Whatever the texts:
//   - a parsed date-time is a valid one (month, day in its month, hour, minute, second);
//   - CompareDates is antisymmetric and a valid time equals itself;
//   - a date that Set read writes out with the same format into a text that reads back to the
//     same date, also after any step of AddToPart that succeeds.
//
// Input: one control byte, a 16-bit step, then up to four texts separated by zero bytes, each
// UTF-8: a date text, a format (empty: the default format), a second date text and the part to
// step by.
// Bounds: the input's size (kMaxInput); every reader is a single pass over its texts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/workflows/tscheduler.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t kMaxInput = 4096;

using fuzzcommon::check;

std::vector<QvUString> texts(const uint8_t* data, size_t size, size_t count) {
    std::vector<QvUString> out;
    size_t from = 0;
    for (size_t i = 0; i <= size && out.size() < count; ++i) {
        if (i == size || data[i] == 0) {
            out.push_back(qvM2U(reinterpret_cast<const char*>(data) + from, i - from));
            from = i + 1;
        }
    }
    while (out.size() < count) out.emplace_back();
    return out;
}

bool valid(const QvDateFields& f) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f[1] < 1 || f[1] > 12 || f[2] < 1) return false;
    const bool leap = (f[0] % 4 == 0 && f[0] % 100 != 0) || f[0] % 400 == 0;
    return f[2] <= kDays[f[1] - 1] + (f[1] == 2 && leap) && f[3] >= 0 && f[3] <= 23 && f[4] >= 0 &&
           f[4] <= 59 && f[5] >= 0 && f[5] <= 59;
}

// The date written with format reads back to the same text.
void checkRoundTrip(const QvDate& date, const QvUString& format) {
    QvUString written, again;
    date.Get(written, format);
    QvDate reread;
    check(reread.Set(written, format) == 0, "a written date reads back");
    reread.Get(again, format);
    check(again == written, "and writes the same text again");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    const int step = static_cast<int16_t>(data[1] | (data[2] << 8)) * ((control & 1) ? 1000 : 1);
    const std::vector<QvUString> t = texts(data + 3, size - 3, 4);
    const QvUString& format = t[1].isEmpty() ? QvDate::GetDefaultDateFormat() : t[1];

    QvDateFields fields{};
    if (ParseDateTime(t[0], format, fields)) check(valid(fields), "a parsed date-time is valid");

    int outcome = 7, reverse = 7;
    const int first = CompareDates(t[0], t[2], outcome);
    const int second = CompareDates(t[2], t[0], reverse);
    check(first == second, "both orders read both texts");
    if (first == 0) check(outcome == -reverse, "comparison is antisymmetric");
    int self = 7;
    if (CompareDates(t[0], t[0], self) == 0) check(self == 0, "a time equals itself");

    QvDate date;
    if (date.Set(t[0], format) == 0) {
        checkRoundTrip(date, format);
        if (date.AddToPart(t[3], step) == 0) checkRoundTrip(date, format);
    }

    QvUString day, time;
    if (TRepScheduler::getParsedDateTime(t[0], day, time) == 0)
        check(day.length() + time.length() < t[0].length(), "the parts come from the stored text");
    return 0;
}
