#pragma once
// The scheduler: when a workflow runs. Its settings, their checks and comparison are here; the
// stored and exchanged forms come with the rest of the scheduler subsystem.

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TDiffNODE;
class TRepSchedulerLogic;

// Run option bits of a scheduler.
enum : uint32_t {
    kRunOnDemand = 0x1,
    kRunOnce = 0x2,
    kRunEvery = 0x4,
    kRunCustomRepeat = 0x8,
    kRunOnServerInit = 0x10,
    kRunContinuously = 0x20,
};

class TRepScheduler : public TRepositObject {
  public:
    TRepScheduler() = default;
    TRepScheduler(const TRepScheduler&) = delete;
    TRepScheduler& operator=(const TRepScheduler&) = delete;
    ~TRepScheduler() override;

    uint32_t getObjectType() const override { return 69; }

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    int isReusable() const override { return m_reusable; }
    // Schedulers are the same scheduler when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }

    // Splits a duration in seconds into whole days, the remaining hours (0 to 23) and the
    // remaining minutes (0 to 59); leftover seconds are dropped.
    static void getDaysHoursMinutes(unsigned int seconds, int& days, int& hours, int& minutes);
    // Splits a stored "a/b/c/d/e" text into the date (the first three fields joined by "/") and
    // the time (the next two): 0, or -1 with both outputs untouched when a field is missing.
    static int getParsedDateTime(const QvUString& stored, QvUString& date, QvUString& time);

    // Splits stored "MM/DD/YYYY/HH/MI": -1 when a part is missing or the year is not four long.
    static int validateSchedulerTime(const QvUString& stored);
    // The month, day, hour and minute ranges of a stored date and time; a part that is missing or
    // 0 is not checked.
    static int validateDateTime(const QvUString& stored);

    // 0 or -1; nothing is written, the arguments are there for the callers' interface.
    virtual int validateObj(void* stream, QvUString* text, const QvUString* name, int flag);
    int validateOnDemandSchedule() const { return 0; }
    int validateOnServerInitSchedule() const;
    int validateOnServerInit_RunOnce() const;
    int validateOnServerInit_RunEvery() const;
    int validateOnServerInit_CustomRepeat() const;
    int validateEndOptions() const;
    // The rule limits that an imported custom-repeat schedule must keep: 0 or -1.
    int validateCustomRepeat(void* stream, QvUString* text, int flag) const;

    unsigned getDaysForRunEvery() const { return m_runEveryInterval / 86400u; }
    unsigned getHoursForRunEvery() const { return (m_runEveryInterval % 86400u) / 3600u; }
    unsigned getMinutesForRunEvery() const { return (m_runEveryInterval % 3600u) / 60u; }

    // 1 with identical 1 when every compared setting and every rule (in order) agree.
    int isIdentical(TRepositObject* other, int& identical) override;

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;
    int m_reusable = 1;
    QvUString m_startDateTime;
    QvUString m_endDateTime;
    uint32_t m_runOptions = 0;
    int m_endOption = 0;
    uint32_t m_runEveryInterval = 0;
    int m_runCount = 0;
    int m_auxOption = 0;
    uint32_t m_auxFlags = 0;
    QvUString m_description;
    // Owned rules. Copies of a scheduler would share them, so copying waits for the deep copy.
    std::vector<TRepSchedulerLogic*> m_logics;

  private:
    QvUString m_name;
    uint32_t m_createInfo = 0;
};

// The settings of one schedule (how often, from when, until when).
class TRepSchedulerLogic : public TRepositObject {
  public:
    TRepSchedulerLogic() = default;
    TRepSchedulerLogic(const TRepSchedulerLogic&) = default;
    TRepSchedulerLogic& operator=(const TRepSchedulerLogic&) = default;
    ~TRepSchedulerLogic() override = default;

    enum : uint32_t { kDaily = 1, kWeekly = 2, kMonthly = 4, kYearly = 8 };

    // The type named (case-insensitively), 0 for none.
    static uint32_t getLogicType(const QvUString& name);
    // The name of a type; an unknown type asserts and gives an empty text.
    static QvUString getLogicTypeName(uint32_t type);
    virtual QvUString getLogicTypeName() const { return getLogicTypeName(m_logicType); }

    // Rules are never equal as objects; isIdentical compares their settings.
    int operator==(const TRepositObject&) const override { return 0; }
    int isIdentical(TRepositObject* other, int& identical) override;

    int m_doSkip = 0;
    uint32_t m_logicType = kDaily;
    uint32_t m_frequency = 1;
    uint32_t m_dailyInterval = 0;
    uint32_t m_weeklyFlags = 0;
    uint32_t m_monthlyFlags = 0;

    using TRepositObject::compareDiff;
    // Appends the rows of these settings and other's (null when one-sided) under parent. The
    // rows come with the scheduler subsystem: until then a call is reported and fails.
    virtual int compareDiff(TRepSchedulerLogic* other, TDiffNODE* parent, unsigned char nodeType, int flag);
};
