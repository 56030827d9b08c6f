/*
 * Turns calendar dates into a single day number and back, using std::chrono for the calendar
 * rules. Construction from parts passes range checks on its way to julianOf and ends in 0 for an
 * impossible date. The accessors rebuild the year, month and day from the number on each call, so
 * they test for 0 before converting.
 */
#include "reposit/platform/collections/rwdate.h"

#include <chrono>
#include <cstring>

namespace {

// Julian day number of 1970-01-01, the epoch of std::chrono::sys_days.
constexpr long kJulianOfEpoch = 2440588;

unsigned long julianOf(const std::chrono::year_month_day& ymd) {
    using namespace std::chrono;
    if (!ymd.ok()) return 0;
    // 1970-01-02 is 1 day after the epoch, giving 2440589; results at or below 0 merge into the
    // invalid 0.
    long jd = static_cast<long>(sys_days(ymd).time_since_epoch().count()) + kJulianOfEpoch;
    return jd > 0 ? static_cast<unsigned long>(jd) : 0;
}

std::chrono::sys_days daysOf(unsigned long julian) {
    using namespace std::chrono;
    return sys_days(days(static_cast<long>(julian) - kJulianOfEpoch));
}

std::chrono::year_month_day ymdOf(unsigned long julian) {
    using namespace std::chrono;
    return year_month_day(daysOf(julian));
}

}  // namespace

RWDate::RWDate() {
    std::time_t now = std::time(nullptr);
    // Zeroed so that a failed localtime_r that writes nothing leaves tm_mday 0, which the tm
    // constructor rejects.
    struct tm local {};
    localtime_r(&now, &local);
    m_julian = RWDate(&local).m_julian;
}

namespace {
// The calendar types keep a day and a month in 8 bits and a year in 16: a value past those is
// checked here, before it wraps into a valid-looking date.
unsigned long julianOfParts(unsigned day, unsigned month, unsigned year) {
    using namespace std::chrono;
    // A negative year cast to unsigned by the tm constructor is far above 32767, so it stops here
    // too.
    if (day > 31 || month > 12 || year > 32767) return 0;
    return julianOf(year_month_day(std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                   std::chrono::day(day)));
}
}  // namespace

RWDate::RWDate(unsigned day, unsigned month, unsigned year) : m_julian(julianOfParts(day, month, year)) {}

RWDate::RWDate(const struct tm* t) : m_julian(0) {
    if (t == nullptr || t->tm_mday < 1 || t->tm_mon < 0) return;
    *this = RWDate(static_cast<unsigned>(t->tm_mday), static_cast<unsigned>(t->tm_mon + 1),
                   static_cast<unsigned>(t->tm_year + 1900));
}

unsigned RWDate::weekDay() const {
    using namespace std::chrono;
    return isValid() ? weekday(daysOf(m_julian)).iso_encoding() : 0;
}

unsigned RWDate::dayOfMonth() const {
    return isValid() ? static_cast<unsigned>(ymdOf(m_julian).day()) : 0;
}

unsigned RWDate::month() const {
    return isValid() ? static_cast<unsigned>(ymdOf(m_julian).month()) : 0;
}

unsigned RWDate::year() const {
    return isValid() ? static_cast<unsigned>(static_cast<int>(ymdOf(m_julian).year())) : 0;
}

unsigned RWDate::day() const {
    using namespace std::chrono;
    if (!isValid()) return 0;
    year_month_day ymd = ymdOf(m_julian);
    auto firstOfYear = sys_days(ymd.year() / January / 1);
    // 1 February is 31 days past 1 January, so adding 1 gives day 32.
    return static_cast<unsigned>((daysOf(m_julian) - firstOfYear).count()) + 1;
}

bool RWDate::leapYear(unsigned y) {
    return std::chrono::year(static_cast<int>(y)).is_leap();
}

unsigned RWDate::daysInMonthYear(unsigned m, unsigned y) {
    using namespace std::chrono;
    year_month_day_last last(std::chrono::year(static_cast<int>(y)), month_day_last(std::chrono::month(m)));
    return last.ok() ? static_cast<unsigned>(last.day()) : 0;
}

RWDate& RWDate::operator+=(long n) {
    if (!isValid()) return *this;
    // Signed, so that stepping back too far shows: 5 plus -10 is -5, stored as 0, and the date
    // then stays invalid.
    long jd = static_cast<long>(m_julian) + n;
    m_julian = jd > 0 ? static_cast<unsigned long>(jd) : 0;
    return *this;
}

RWDate RWDate::next(unsigned wd) const {
    if (!isValid() || wd < 1 || wd > 7) return RWDate(0UL);
    // Adding 7 keeps the dividend positive, as % follows its sign: Wednesday (3) to Monday (1) is
    // (1 - 3 + 7) % 7 = 5 days; 0 means the same weekday and becomes 7.
    long ahead = (static_cast<long>(wd) - static_cast<long>(weekDay()) + 7) % 7;
    return *this + (ahead == 0 ? 7 : ahead);
}

RWDate RWDate::previous(unsigned wd) const {
    if (!isValid() || wd < 1 || wd > 7) return RWDate(0UL);
    long back = (static_cast<long>(weekDay()) - static_cast<long>(wd) + 7) % 7;
    return *this - (back == 0 ? 7 : back);
}

void RWDate::extract(struct tm* t) const {
    using namespace std::chrono;
    if (t == nullptr) return;
    // Cleared before the validity test, so an invalid date leaves tm_mday 0, which the tm
    // constructor reads back as invalid.
    std::memset(t, 0, sizeof *t);
    if (!isValid()) return;
    t->tm_mday = static_cast<int>(dayOfMonth());
    t->tm_mon = static_cast<int>(month()) - 1;
    t->tm_year = static_cast<int>(year()) - 1900;
    t->tm_wday = static_cast<int>(weekDay() % 7);  // tm counts from Sunday = 0
    t->tm_yday = static_cast<int>(day()) - 1;
}
