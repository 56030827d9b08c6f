#pragma once
// The scheduler: when a workflow runs. Only what the repository's pre-save check marks and the
// folder caches read is here so far.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TDiffNODE;

class TRepScheduler : public TRepositObject {
  public:
    TRepScheduler() = default;
    TRepScheduler(const TRepScheduler&) = default;
    TRepScheduler& operator=(const TRepScheduler&) = default;
    ~TRepScheduler() override = default;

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

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;
    int m_reusable = 0;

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

    using TRepositObject::compareDiff;
    // Appends the rows of these settings and other's (null when one-sided) under parent. The
    // rows come with the scheduler subsystem: until then a call is reported and fails.
    virtual int compareDiff(TRepSchedulerLogic* other, TDiffNODE* parent, unsigned char nodeType, int flag);
};
