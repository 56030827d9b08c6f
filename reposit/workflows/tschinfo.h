#pragma once
// Display summaries of a run-time schedule for the host: the end condition of a run-every
// schedule, and the end condition, daily runs, weekdays and monthly days or occurrence of a custom
// one. The records hold their lists by value, so a copy is a deep copy.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TBusinessScheduler;
class TImportContext;
class TXMLExportContext;
class TXMLNode;

// End types of a summary.
enum : int { kSchEndOnDate = 0, kSchEndAfterRuns = 1, kSchRunForever = 2 };

class TRunEvery {
  public:
    TRunEvery() = default;
    TRunEvery(const TRunEvery&) = default;
    TRunEvery& operator=(const TRunEvery&) = default;
    virtual ~TRunEvery() = default;

    // The end condition; schedule is asserted given.
    void setDuration(const TBusinessScheduler* schedule);

    int m_valueA = 0, m_valueB = 0, m_valueC = 0;  // kept and copied for the host
    int m_endType = kSchEndAfterRuns;
    QvUString m_endText;
    int m_runCount = 1;
    int m_forever = 0;
};

class TRunCustom {
  public:
    TRunCustom() = default;
    TRunCustom(const TRunCustom&) = default;
    TRunCustom& operator=(const TRunCustom&) = default;
    virtual ~TRunCustom() = default;

    // Each asserts that schedule is given.
    void setDuration(const TBusinessScheduler* schedule);
    void setFreq(const TBusinessScheduler* schedule);
    void setWeekly(const TBusinessScheduler* schedule);
    void setMonthlyDay(const TBusinessScheduler* schedule);
    void setMonthlyThe(const TBusinessScheduler* schedule);

    int m_endType = kSchEndAfterRuns;
    QvUString m_endText;
    int m_runCount = 1;
    int m_forever = 0;
    int m_weekly = 0;
    int m_weeklyFrequency = 0;
    RWTValOrderedVector<QvUString> m_weekdayNames{5};
    int m_monthlyKind = 0;  // 0 days of the month, 1 an occurrence of a weekday
    RWTValOrderedVector<int> m_dayNumbers{5};
    RWTValOrderedVector<QvUString> m_occurrenceNames{5};
    QvUString m_weekdayName;
    int m_repeats = 0;
    int m_singleRun = 1;
    int m_hours = 0;
    int m_minutes = 0;
};

class TSchInfo {
  public:
    TSchInfo() = default;
    TSchInfo(const TSchInfo&) = default;
    TSchInfo& operator=(const TSchInfo&) = default;
    virtual ~TSchInfo() = default;

    // Filling from a schedule and back is the host's: these do nothing and answer 0.
    int fromTBSchler(const TBusinessScheduler* schedule);
    int toTBSchler(TBusinessScheduler*) { return 0; }
    int setStartDateTime(const QvUString&) { return 0; }
    [[nodiscard]] virtual int exportXMLNode(TXMLNode*, TXMLExportContext&, TXMLNode*) { return 0; }
    void buildScheduleInfo(TImportContext*) {}

    TRunEvery& runEvery() { return m_runEvery; }
    TRunCustom& runCustom() { return m_runCustom; }

  private:
    QvUString m_textA, m_textB;
    uint32_t m_number = 0;
    TRunEvery m_runEvery;
    TRunCustom m_runCustom;
};
