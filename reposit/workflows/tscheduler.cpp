#include "reposit/workflows/tscheduler.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/validation/vldhlper.h"

void TRepScheduler::getDaysHoursMinutes(unsigned int seconds, int& days, int& hours, int& minutes) {
    days = static_cast<int>(seconds / 86400u);
    hours = static_cast<int>((seconds % 86400u) / 3600u);
    minutes = static_cast<int>((seconds % 3600u) / 60u);
}

int TRepScheduler::getParsedDateTime(const QvUString& stored, QvUString& date, QvUString& time) {
    // Five fields: month/day/year/hour/minute. Whatever follows the fifth is not looked at.
    size_t starts[5] = {0, 0, 0, 0, 0};
    size_t ends[5] = {0, 0, 0, 0, 0};
    size_t pos = 0;
    for (int field = 0; field < 5; ++field) {
        if (field > 0) {
            if (pos >= stored.length() || stored[pos] != u'/') return -1;
            ++pos;
        }
        starts[field] = pos;
        const size_t slash = stored.find(u'/', pos);
        ends[field] = slash == QvUString::npos ? stored.length() : slash;
        pos = ends[field];
    }
    date = stored.subString(starts[0], ends[2] - starts[0]);
    time = stored.subString(starts[3], ends[4] - starts[3]);
    return 0;
}

int TRepSchedulerLogic::compareDiff(TRepSchedulerLogic*, TDiffNODE*, unsigned char, int) {
    REPOSIT_AWAITS("TRepSchedulerLogic::compareDiff");
    return -1;
}

TRepScheduler::~TRepScheduler() {
    for (TRepSchedulerLogic* logic : m_logics) delete logic;
}

namespace {

// Cuts a stored "a/b/c/d/e" text into at most five parts; returns how many were found.
int splitStored(const QvUString& stored, QvUString parts[5]) {
    size_t pos = 0;
    int count = 0;
    while (count < 5 && pos <= stored.length()) {
        const size_t slash = stored.find(u'/', pos);
        const size_t end = slash == QvUString::npos ? stored.length() : slash;
        if (end == pos && slash == QvUString::npos) break;
        parts[count++] = stored.subString(pos, end - pos);
        if (slash == QvUString::npos) break;
        pos = slash + 1;
    }
    return count;
}

}  // namespace

int TRepScheduler::validateSchedulerTime(const QvUString& stored) {
    QvUString parts[5];
    if (splitStored(stored, parts) < 5) return -1;
    return parts[2].length() == 4 ? 0 : -1;
}

int TRepScheduler::validateDateTime(const QvUString& stored) {
    return isValidDateTime(stored) ? 0 : -1;
}

int TRepScheduler::validateObj(void*, QvUString*, const QvUString*, int) {
    if (m_runOptions & kRunOnDemand) return validateOnDemandSchedule();
    if (m_runOptions == 0 || (m_runOptions & kRunOnServerInit)) return validateOnServerInitSchedule();
    return 0;
}

int TRepScheduler::validateOnServerInitSchedule() const {
    int result = 0;
    if (m_runOptions & kRunOnce) result = validateOnServerInit_RunOnce();
    if (m_runOptions & kRunEvery) result = validateOnServerInit_RunEvery();
    if (m_runOptions & kRunCustomRepeat) return validateOnServerInit_CustomRepeat();
    return result;
}

int TRepScheduler::validateOnServerInit_RunOnce() const {
    QVASSERT(m_runOptions & kRunOnServerInit);
    return validateDateTime(m_startDateTime) != 0 ? -1 : 0;
}

int TRepScheduler::validateOnServerInit_RunEvery() const {
    QVASSERT(m_runOptions & kRunOnServerInit);
    if (validateDateTime(m_startDateTime) != 0) return -1;
    return validateEndOptions();
}

int TRepScheduler::validateOnServerInit_CustomRepeat() const {
    QVASSERT(m_runOptions & kRunOnServerInit);
    return validateDateTime(m_startDateTime) != 0 ? -1 : 0;
}

int TRepScheduler::validateEndOptions() const {
    return (m_endOption & 0x1) && m_runCount < 1 ? -1 : 0;
}

int TRepScheduler::validateCustomRepeat(void*, QvUString*, int) const {
    for (const TRepSchedulerLogic* logic : m_logics) {
        const uint32_t limit = logic->m_logicType == TRepSchedulerLogic::kWeekly    ? 300u
                               : logic->m_logicType == TRepSchedulerLogic::kMonthly ? 60u
                                                                                    : 2000u;
        if (logic->m_frequency < 1 || logic->m_frequency > limit) return -1;
        if (logic->m_dailyInterval > 86340u) return -1;
        if (logic->m_logicType == TRepSchedulerLogic::kWeekly && (logic->m_weeklyFlags & 0x7F0000u) == 0)
            return -1;
    }
    return 0;
}

int TRepScheduler::isIdentical(TRepositObject* other, int& identical) {
    auto* that = dynamic_cast<TRepScheduler*>(other);
    QVASSERT(that != nullptr);
    identical = 1;
    const bool same = that != nullptr && m_reusable == that->m_reusable &&
                      m_name.equalsIgnoreCase(that->m_name) && m_startDateTime == that->m_startDateTime &&
                      m_endDateTime == that->m_endDateTime && m_runOptions == that->m_runOptions &&
                      m_endOption == that->m_endOption && m_runEveryInterval == that->m_runEveryInterval &&
                      m_runCount == that->m_runCount && m_auxOption == that->m_auxOption &&
                      m_logics.size() == that->m_logics.size();
    if (!same) {
        identical = 0;
        return 0;
    }
    for (size_t i = 0; i < m_logics.size(); ++i) {
        int logicSame = 0;
        if (m_logics[i]->isIdentical(that->m_logics[i], logicSame) == 0 || logicSame == 0) {
            identical = 0;
            return 0;
        }
    }
    return 1;
}

namespace {
struct LogicTypeName {
    uint32_t type;
    const char16_t* name;
};
constexpr LogicTypeName kLogicTypeNames[] = {
    {TRepSchedulerLogic::kDaily, u"DAILY"},
    {TRepSchedulerLogic::kWeekly, u"WEEKLY"},
    {TRepSchedulerLogic::kMonthly, u"MONTHLY"},
    {TRepSchedulerLogic::kYearly, u"YEARLY"},
};
}  // namespace

uint32_t TRepSchedulerLogic::getLogicType(const QvUString& name) {
    for (const LogicTypeName& row : kLogicTypeNames)
        if (name.equalsIgnoreCase(QvUString(row.name))) return row.type;
    return 0;
}

QvUString TRepSchedulerLogic::getLogicTypeName(uint32_t type) {
    for (const LogicTypeName& row : kLogicTypeNames)
        if (row.type == type) return QvUString(row.name);
    QVASSERT(false);
    return QvUString();
}

int TRepSchedulerLogic::isIdentical(TRepositObject* other, int& identical) {
    auto* that = dynamic_cast<TRepSchedulerLogic*>(other);
    identical = that != nullptr && m_doSkip == that->m_doSkip && m_logicType == that->m_logicType &&
                        m_frequency == that->m_frequency && m_dailyInterval == that->m_dailyInterval &&
                        m_weeklyFlags == that->m_weeklyFlags && m_monthlyFlags == that->m_monthlyFlags
                    ? 1
                    : 0;
    return identical;
}
