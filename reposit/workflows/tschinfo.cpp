/*
 * Turns a run-time schedule's raw settings into fields a host can display, covering the end
 * condition for both summary types and the interval, weekdays and month days for the custom one.
 * Each setter is independent and reads the schedule afresh, so the caller picks those that suit
 * the schedule. The list setters append without clearing, so they count on a summary whose lists
 * are still empty.
 */
#include "reposit/workflows/tschinfo.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/workflows/schedule.h"

namespace {

struct SummaryName {
    const char16_t* name;
    uint32_t bit;
};
// The high bits name weekdays and the low ones occurrences, so setMonthlyThe can read both from
// one flags word. Names come out in table order.
constexpr SummaryName kSummaryWeekdays[] = {
    {u"MONDAY", 0x10000},  {u"TUESDAY", 0x20000},   {u"WEDNESDAY", 0x40000}, {u"THURSDAY", 0x80000},
    {u"FRIDAY", 0x100000}, {u"SATURDAY", 0x200000}, {u"SUNDAY", 0x400000},
};
constexpr SummaryName kSummaryOccurrences[] = {
    {u"FIRST", 0x2}, {u"SECOND", 0x4}, {u"THIRD", 0x8}, {u"FOURTH", 0x10}, {u"LAST", 0x20},
};

// The end condition shared by both summaries; false when run forever (nothing else changes).
template <class Summary>
void fillDuration(Summary& summary, const TBusinessScheduler& schedule) {
    // A run count of -1 is tested first, so it wins over an end date that is also set.
    if (schedule.getRunCount() == -1) {
        summary.m_endType = kSchRunForever;
        summary.m_runCount = -1;
        summary.m_forever = 1;
        return;
    }
    if (schedule.getEndDateTime().isEmpty()) {
        summary.m_endType = kSchEndAfterRuns;
    } else {
        summary.m_endType = kSchEndOnDate;
        summary.m_endText = schedule.getEndDateTime();
    }
    // The count is kept even when the schedule ends on a date.
    summary.m_runCount = schedule.getRunCount();
}

}  // namespace

void TRunEvery::setDuration(const TBusinessScheduler* schedule) {
    if (QVASSERT(schedule != nullptr)) fillDuration(*this, *schedule);
}

void TRunCustom::setDuration(const TBusinessScheduler* schedule) {
    if (QVASSERT(schedule != nullptr)) fillDuration(*this, *schedule);
}

void TRunCustom::setFreq(const TBusinessScheduler* schedule) {
    if (!QVASSERT(schedule != nullptr)) return;
    const uint32_t interval = schedule->getInterval();
    // With no interval the run is single, and the hours and minutes keep their earlier values.
    if (interval == 0) {
        m_repeats = 0;
        m_singleRun = 1;
        return;
    }
    m_repeats = 1;
    // The interval is in seconds: 5400 gives 1 hour and 30 minutes. Leftover seconds are dropped,
    // so 5430 gives the same.
    m_hours = static_cast<int>(interval / 3600u);
    m_minutes = static_cast<int>((interval % 3600u) / 60u);
    // An interval of 86400 gives 24 hours and trips this assert, with the value already stored.
    QVASSERT(m_hours <= 23);
}

void TRunCustom::setWeekly(const TBusinessScheduler* schedule) {
    if (!QVASSERT(schedule != nullptr)) return;
    m_weekly = 1;
    m_weeklyFrequency = schedule->getFrequency();
    for (const SummaryName& day : kSummaryWeekdays)
        if (schedule->getWeeklyFlags() & day.bit) m_weekdayNames.append(QvUString(day.name));
}

void TRunCustom::setMonthlyDay(const TBusinessScheduler* schedule) {
    if (!QVASSERT(schedule != nullptr)) return;
    m_monthlyKind = 0;
    // Here bit d stands for day d and bit 0 is unused: flags 0x8002 list days 1 and 15. The same
    // word means occurrences and weekdays in setMonthlyThe, so the caller must know which reading
    // applies.
    for (int d = 1; d <= 31; ++d)
        if (schedule->getMonthlyFlags() & (1u << d)) m_dayNumbers.append(d);
}

void TRunCustom::setMonthlyThe(const TBusinessScheduler* schedule) {
    if (!QVASSERT(schedule != nullptr)) return;
    m_monthlyKind = 1;
    // setFreq writes this field too, so whichever of the two is called later decides it.
    m_singleRun = 0;
    const uint32_t flags = schedule->getMonthlyFlags();
    for (const SummaryName& occurrence : kSummaryOccurrences)
        if (flags & occurrence.bit) m_occurrenceNames.append(QvUString(occurrence.name));
    // Only one weekday name is held, so with several day bits set the last in table order stays.
    for (const SummaryName& day : kSummaryWeekdays)
        if (flags & day.bit) m_weekdayName = QvUString(day.name);
}

int TSchInfo::fromTBSchler(const TBusinessScheduler* schedule) {
    QVASSERT(schedule != nullptr);
    return 0;
}
