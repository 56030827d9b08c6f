/*
 * Works out when a schedule runs, as a time_t, or -1 when there is no run. Init stores the
 * settings. scheduleFirstExecTime gives the first run for a reference time, and
 * scheduleNextExecTime gives the one after a run and counts m_runCount down, so it must be called
 * once per run. Both ask endTime for the limit, and rules counted in days go through calcNextDay
 * to the weekly, monthly or daily rule. Those rules move a calendar date, and atStartTime then
 * puts the start's time of day on it.
 */
#include "reposit/workflows/schedule.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvstrtime.h"

namespace {
// The same value mktime returns on failure, so a date it cannot convert reads as "no run" without
// a check of its own.
constexpr time_t kNoRun = static_cast<time_t>(-1);
// Bits 16 to 22, one for each weekday n from 1 to 7 at 1 << (15 + n).
constexpr uint32_t kWeekdayBits = 0x7F0000u;
constexpr uint32_t kDayOfMonthMode = 0x1u;
// Bits 1 to 5 for the occurrences; bit 0 is left out because it is the day-of-month mode.
constexpr uint32_t kOccurrenceBits = 0x3Eu;
constexpr uint32_t kSecondsPerDay = 86400u;
}  // namespace

void TBusinessScheduler::Clear() {
    *this = TBusinessScheduler();
}

void TBusinessScheduler::Init(const QvUString& start, int runCount, const QvUString& end,
                              uint32_t scheduleFlags, int frequency, uint32_t interval, uint32_t weeklyFlags,
                              uint32_t monthlyFlags, uint32_t doSkip) {
    m_startDateTime = start;
    m_runCount = runCount;
    m_endDateTime = end;
    m_scheduleFlags = scheduleFlags;
    m_frequency = frequency;
    m_interval = interval;
    m_weeklyFlags = weeklyFlags;
    m_monthlyFlags = monthlyFlags;
    m_doSkip = doSkip & 0xFFFFu;
}

// ---- building blocks ----

void TBusinessScheduler::convertTimetToTm(time_t t, struct tm& out) {
    struct tm local = {};
    // A failed conversion leaves every field zero, never a half-filled struct.
    if (localtime_r(&t, &local) == nullptr) local = {};
    out = local;
}

// Leaves the date fields of t alone, so atStartTime can lay the time over a date it has already
// extracted. On -1 nothing in t has changed.
int TBusinessScheduler::setTmWithStartTime(struct tm& t) const {
    struct tm start = {};
    if (convertStrToTime(&start, m_startDateTime) != 0) return -1;
    t.tm_sec = start.tm_sec;
    t.tm_min = start.tm_min;
    t.tm_hour = start.tm_hour;
    t.tm_isdst = start.tm_isdst;
    return 0;
}

int TBusinessScheduler::setTmWithStartDateTime(struct tm& t) const {
    struct tm start = {};
    if (convertStrToTime(&start, m_startDateTime) != 0 || setTmWithStartTime(t) != 0) return -1;
    t.tm_mday = start.tm_mday;
    t.tm_mon = start.tm_mon;
    t.tm_year = start.tm_year;
    t.tm_wday = start.tm_wday;
    t.tm_yday = start.tm_yday;
    return 0;
}

// The scan starts after the given weekday, so 0 finds the first one. With Monday and Friday set
// (0x110000), weekday 1 gives 5 and weekday 5 gives -1.
int TBusinessScheduler::getNextSetWeekday(uint32_t bits, int weekday) {
    for (int n = weekday < 0 ? 1 : weekday + 1; n <= 7; ++n)
        if (bits & (1u << (15 + n))) return n;
    return -1;
}

int TBusinessScheduler::getNextSetDayOfMonth(uint32_t bits, int day) {
    for (int n = day < 0 ? 1 : day + 1; n <= 31; ++n)
        if (bits & (1u << n)) return n;
    return -1;
}

int TBusinessScheduler::getNextSetOccurrenceInMonth(uint32_t bits, int occurrence) {
    for (int n = occurrence < 0 ? 1 : occurrence + 1; n <= 5; ++n)
        if (bits & (1u << n)) return n;
    return -1;
}

int TBusinessScheduler::getOccurrenceInMonth(const RWDate& date) {
    // Starting on the last day of the month before lets a date on the 1st count as occurrence 1.
    // For the 15th the steps land on the 1st, 8th and 15th, which gives 3.
    RWDate step = RWDate(1, date.month(), date.year()) - 1;
    for (int count = 1; count <= 5; ++count) {
        step = step.next(date.weekDay());
        if (step == date) return count;
    }
    QVASSERT(false);
    return -1;
}

// Adds the length of each month passed, so the 1st stays the 1st, which is what both callers pass.
// A late day can overshoot: one month from 31 January lands in March.
RWDate TBusinessScheduler::moveAheadXMonths(RWDate date, int months) {
    for (int i = 0; i < months; ++i)
        date += static_cast<long>(RWDate::daysInMonthYear(date.month(), date.year()));
    return date;
}

RWDate TBusinessScheduler::getXthOccurrenceInMonth(const RWDate& first, int weekday, int n) {
    // Going back from the 1st of the next month finds the last such weekday, whether the month has
    // four or five of them.
    if (n == 5) {
        const RWDate next = first + static_cast<long>(RWDate::daysInMonthYear(first.month(), first.year()));
        return next.previous(static_cast<unsigned>(weekday));
    }
    RWDate step = first - 1;
    for (int i = 0; i < n; ++i) step = step.next(static_cast<unsigned>(weekday));
    return step;
}

int TBusinessScheduler::exceedDay(time_t t, uint32_t seconds) {
    if (!QVASSERT(seconds < kSecondsPerDay)) return 1;
    struct tm before = {}, after = {};
    convertTimetToTm(t, before);
    convertTimetToTm(t + static_cast<time_t>(seconds), after);
    return before.tm_mday != after.tm_mday || before.tm_mon != after.tm_mon || before.tm_year != after.tm_year
               ? 1
               : 0;
}

time_t TBusinessScheduler::atStartTime(const RWDate& date) const {
    if (!date.isValid()) return kNoRun;
    struct tm t = {};
    date.extract(&t);
    if (setTmWithStartTime(t) != 0) return kNoRun;
    return mktime(&t);
}

namespace {
RWDate localDate(time_t t) {
    struct tm local = {};
    TBusinessScheduler::convertTimetToTm(t, local);
    return RWDate(&local);
}
}  // namespace

time_t TBusinessScheduler::calcNextDailyDay(time_t t) const {
    if (m_frequency < 1) return kNoRun;
    return atStartTime(localDate(t) + static_cast<long>(m_frequency));
}

time_t TBusinessScheduler::calcNextWeeklyDay(time_t t) const {
    // Without a weekday there is no next day; a frequency below 1 would stay on t's date.
    if (!QVASSERT((m_weeklyFlags & kWeekdayBits) != 0) || m_frequency < 1) return kNoRun;
    const RWDate date = localDate(t);
    const int later = getNextSetWeekday(m_weeklyFlags, static_cast<int>(date.weekDay()));
    // A later weekday in the same week is used at once; the frequency counts only when the week
    // wraps.
    if (later != -1) return atStartTime(date.next(static_cast<unsigned>(later)));
    const int first = getFirstSetWeekday(m_weeklyFlags);
    RWDate step = date;
    // The first step enters the following week, and each further one skips a week. With Monday and
    // Thursday set and a frequency of 2, a Thursday leads to the Monday 11 days later.
    for (int i = 0; i < m_frequency; ++i) step = step.next(static_cast<unsigned>(first));
    return atStartTime(step);
}

time_t TBusinessScheduler::calcNextDayOfMonth(time_t t) const {
    const int first = getFirstSetDayOfMonth(m_monthlyFlags);
    if (first == -1 || m_frequency < 1) return kNoRun;
    const RWDate date = localDate(t);
    const int day = static_cast<int>(date.dayOfMonth());
    const int days = static_cast<int>(RWDate::daysInMonthYear(date.month(), date.year()));
    const int next = getNextSetDayOfMonth(m_monthlyFlags, day);
    if (next != -1 && next <= days)
        return atStartTime(RWDate(static_cast<unsigned>(next), date.month(), date.year()));
    // A 29th, 30th or 31st in a shorter month runs on its last day.
    if (next != -1 && day < days)
        return atStartTime(RWDate(static_cast<unsigned>(days), date.month(), date.year()));
    // Counted from the 1st so that a short month cannot be jumped over. With only the 31st set and
    // a frequency of 1, 30 April leads here and gives 31 May.
    const RWDate month = moveAheadXMonths(RWDate(1, date.month(), date.year()), m_frequency);
    const unsigned length = RWDate::daysInMonthYear(month.month(), month.year());
    const unsigned target = static_cast<unsigned>(first) < length ? static_cast<unsigned>(first) : length;
    return atStartTime(RWDate(target, month.month(), month.year()));
}

time_t TBusinessScheduler::calcNextOccurrenceInMonth(time_t t) const {
    const int weekday = getFirstSetWeekday(m_monthlyFlags);
    const int firstOccurrence = getFirstSetOccurrenceInMonth(m_monthlyFlags & kOccurrenceBits);
    if (weekday == -1 || firstOccurrence == -1 || m_frequency < 1) return kNoRun;
    const RWDate date = localDate(t);
    const int k = getOccurrenceInMonth(date);
    if (k == -1) return kNoRun;
    const RWDate monthStart(1, date.month(), date.year());
    const int next = getNextSetOccurrenceInMonth(m_monthlyFlags & kOccurrenceBits, k);
    if (next != -1) {
        const RWDate candidate = getXthOccurrenceInMonth(monthStart, weekday, next);
        // In a month with four Mondays the fourth is also the last, so with both set the candidate
        // is t's own date. Returning it would repeat the day; the rule moves on instead.
        if (!(candidate == date)) return atStartTime(candidate);
    }
    const RWDate month = moveAheadXMonths(monthStart, m_frequency);
    return atStartTime(getXthOccurrenceInMonth(month, weekday, firstOccurrence));
}

time_t TBusinessScheduler::calcNextMonthlyDay(time_t t) const {
    return (m_monthlyFlags & kDayOfMonthMode) != 0 ? calcNextDayOfMonth(t) : calcNextOccurrenceInMonth(t);
}

time_t TBusinessScheduler::calcNextDay(time_t t) const {
    // The order decides when several bits are set: weekly comes before monthly, and monthly before
    // daily.
    if (m_scheduleFlags & kWeekly) return calcNextWeeklyDay(t);
    if (m_scheduleFlags & kMonthly) return calcNextMonthlyDay(t);
    if (m_scheduleFlags & kDaily) return calcNextDailyDay(t);
    return kNoRun;
}

// ---- first and next runs ----

int TBusinessScheduler::endTime(time_t& end) const {
    // A run count of -1 switches the end off, even when an end is stored.
    if (m_endDateTime.isEmpty() || m_runCount == -1) return 0;
    struct tm t = {};
    if (convertStrToTime(&t, m_endDateTime) != 0) return -1;
    end = mktime(&t);
    return 1;
}

time_t TBusinessScheduler::scheduleFirstExecTime(time_t reference, time_t*) {
    time_t end = 0;
    const int hasEnd = endTime(end);
    if (hasEnd < 0) return kNoRun;
    // A run count of 0 means "until the end": it still gives runs while an end lies ahead, and
    // none without one.
    if (m_runCount == 0 && (hasEnd == 0 || time(nullptr) >= end)) return kNoRun;
    time_t result = reference;
    // Run-every, daily and weekly schedules take the reference itself as the first run. A monthly
    // one is stepped from the 1st of the reference's month until it reaches the reference.
    if (!isForeverImmediate() && m_scheduleFlags != 0 &&
        (m_scheduleFlags & (kRunEvery | kDaily | kWeekly)) == 0) {
        struct tm first = {};
        convertTimetToTm(reference, first);
        first.tm_mday = 1;
        // Daylight saving may differ between the 1st and the reference, so mktime has to work it
        // out.
        first.tm_isdst = -1;
        result = mktime(&first);
        while (result != kNoRun && result < reference) {
            const time_t next = calcNextDay(result);
            // A step that stays put (or goes back) would never reach the reference time.
            if (next == kNoRun || next <= result) return kNoRun;
            result = next;
        }
        if (result == kNoRun) return kNoRun;
    }
    if (hasEnd > 0 && result > end) return kNoRun;
    return result;
}

time_t TBusinessScheduler::scheduleNextExecTime(time_t lastRun, time_t*) {
    if (isForeverImmediate()) return time(nullptr);
    // Counting down before the check makes a count of 3 give three runs: later calls leave 2, then
    // 1, then 0, which without an end stops the schedule. A count of -1 is not touched.
    if (m_runCount > 0) --m_runCount;
    time_t end = 0;
    const int hasEnd = endTime(end);
    if (hasEnd < 0) return kNoRun;
    if (m_runCount == 0 && (hasEnd == 0 || time(nullptr) >= end)) return kNoRun;
    time_t result = kNoRun;
    if (m_scheduleFlags & kRunEvery) {
        if (m_interval == 0) return kNoRun;
        // Plain elapsed seconds from the last run; the start's time of day plays no part here.
        result = lastRun + static_cast<time_t>(m_interval);
    } else {
        if (!QVASSERT(m_scheduleFlags != 0)) return kNoRun;
        // The interval repeats runs within one day. With 7200 seconds, a run at 21:00 is followed
        // by one at 23:00; the next would pass midnight, so the day rule picks the date and the
        // start's time applies again. The test against a full day keeps exceedDay's assertion from
        // firing.
        if (m_interval != 0 && m_interval < kSecondsPerDay && exceedDay(lastRun, m_interval) == 0)
            result = lastRun + static_cast<time_t>(m_interval);
        else
            result = calcNextDay(lastRun);
    }
    if (result == kNoRun) return kNoRun;
    if (hasEnd > 0 && result > end) return kNoRun;
    return result;
}
