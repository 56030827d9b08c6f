#include "reposit/workflows/tscheduler.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"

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
