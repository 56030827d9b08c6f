#pragma once
// Reads a stored schedule date and time, "MM/DD/YYYY/HH/MI", into a broken-down local time.

#include <ctime>

#include "reposit/platform/i18n/qvustring.h"

// 0 with out filled (seconds 0, the weekday and the day of the year as the calendar gives them,
// and the daylight-saving flag -1 so that mktime picks the one in force on that day, keeping the
// wall-clock time); -1 with out untouched when a part is missing, not all digits, out of range
// (month 1-12, day 1 to the month's length, hour 0-23, minute 0-59) or the year is not four digits.
[[nodiscard]] int convertStrToTime(struct tm* out, const QvUString& text);
