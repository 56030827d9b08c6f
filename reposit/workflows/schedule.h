#pragma once
// The run-time form of a schedule: the host fills it from a scheduler's settings and asks it for
// the first run time and, after each run, for the next one. Times are time_t values read and made
// in local time; every computed run keeps the start's wall-clock time of day.

#include <cstdint>
#include <ctime>

#include "reposit/platform/collections/rwdate.h"
#include "reposit/platform/i18n/qvustring.h"

class TBusinessScheduler {
  public:
    // Bits of scheduleFlags.
    enum : uint32_t { kDaily = 1, kWeekly = 2, kMonthly = 4, kRunEvery = 8, kForeverImmediate = 16 };

    TBusinessScheduler() = default;
    TBusinessScheduler(const TBusinessScheduler&) = default;
    TBusinessScheduler& operator=(const TBusinessScheduler&) = default;
    virtual ~TBusinessScheduler() = default;

    void Clear();
    void Init(const TBusinessScheduler& other) { *this = other; }
    // doSkip keeps its low 16 bits.
    void Init(const QvUString& start, int runCount, const QvUString& end, uint32_t scheduleFlags,
              int frequency, uint32_t interval, uint32_t weeklyFlags, uint32_t monthlyFlags, uint32_t doSkip);

    int isForeverImmediate() const { return m_scheduleFlags == kForeverImmediate ? 1 : 0; }
    int isRunOnDemand() const { return !isForeverImmediate() && m_startDateTime.isEmpty() ? 1 : 0; }

    // The time of the next run, or -1 when there is none (also for settings that cannot give a
    // run: a frequency below 1, a weekly rule without a weekday, no rule bit, an unreadable start
    // or end). The pointer is never written.
    time_t scheduleFirstExecTime(time_t reference, time_t* unused);
    // Counts a run down when runCount is above 0.
    time_t scheduleNextExecTime(time_t lastRun, time_t* unused);

    // ---- building blocks ----
    static void convertTimetToTm(time_t t, struct tm& out);
    // The start's time of day into t (seconds, minutes, hours, daylight-saving flag): 0 or -1.
    [[nodiscard]] int setTmWithStartTime(struct tm& t) const;
    // Also the start's day, month, year, weekday and day of the year.
    [[nodiscard]] int setTmWithStartDateTime(struct tm& t) const;
    // Weekdays run 1 (Monday) to 7 (Sunday), weekday n having bit 1 << (15 + n); each scan gives -1
    // when nothing is found.
    static int getNextSetWeekday(uint32_t bits, int weekday);
    static int getFirstSetWeekday(uint32_t bits) { return getNextSetWeekday(bits, 0); }
    static int getNextSetDayOfMonth(uint32_t bits, int day);
    static int getFirstSetDayOfMonth(uint32_t bits) { return getNextSetDayOfMonth(bits, 0); }
    static int getNextSetOccurrenceInMonth(uint32_t bits, int occurrence);
    static int getFirstSetOccurrenceInMonth(uint32_t bits) { return getNextSetOccurrenceInMonth(bits, 0); }
    // Which occurrence (1 to 5) of its own weekday date is within its month.
    [[nodiscard]] static int getOccurrenceInMonth(const RWDate& date);
    static RWDate moveAheadXMonths(RWDate date, int months);
    // For the first day of a month: the n-th weekday of it, the last for n = 5.
    static RWDate getXthOccurrenceInMonth(const RWDate& first, int weekday, int n);
    // 1 when t + seconds (below a day) falls on another local day than t.
    static int exceedDay(time_t t, uint32_t seconds);
    time_t calcNextWeeklyDay(time_t t) const;
    time_t calcNextDayOfMonth(time_t t) const;
    time_t calcNextOccurrenceInMonth(time_t t) const;
    time_t calcNextMonthlyDay(time_t t) const;
    time_t calcNextDailyDay(time_t t) const;
    time_t calcNextDay(time_t t) const;

    const QvUString& getStartDateTime() const { return m_startDateTime; }
    int getRunCount() const { return m_runCount; }
    const QvUString& getEndDateTime() const { return m_endDateTime; }
    uint32_t getScheduleFlags() const { return m_scheduleFlags; }
    int getFrequency() const { return m_frequency; }
    uint32_t getInterval() const { return m_interval; }
    uint32_t getWeeklyFlags() const { return m_weeklyFlags; }
    uint32_t getMonthlyFlags() const { return m_monthlyFlags; }
    uint32_t getDoSkip() const { return m_doSkip; }

  private:
    // The time of date at the start's time of day, or -1.
    time_t atStartTime(const RWDate& date) const;
    // The end time when the schedule has one: 1 with end set, 0 without, -1 for an unreadable end.
    [[nodiscard]] int endTime(time_t& end) const;

    QvUString m_startDateTime;
    int m_runCount = 0;
    QvUString m_endDateTime;
    uint32_t m_scheduleFlags = 0;
    int m_frequency = 0;
    uint32_t m_interval = 0;
    uint32_t m_weeklyFlags = 0;
    uint32_t m_monthlyFlags = 0;
    uint32_t m_doSkip = 0;
};
