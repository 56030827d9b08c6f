#pragma once
// Comparison of two date-time texts of the form "mm/dd/yyyy hh24:mi:ss", as last-saved times are
// written.

#include <array>

#include "reposit/platform/i18n/qvustring.h"

// The fields of a date-time in the order they compare: year, month, day, hour, minute, second.
using QvDateFields = std::array<int, 6>;

// Reads text written in format, whose parts "yyyy", "rr", "mm", "dd", "hh24", "mi" and "ss" (any
// case) stand for fixed-width numbers and every other character for itself; "rr" is a two-digit
// year, 00 to 49 standing for 2000 to 2049 and 50 to 99 for 1950 to 1999. A part the format lacks
// reads as 1 for month and day and 0 otherwise. 1 when the whole text matches and names a valid
// date-time, else 0 (out untouched).
[[nodiscard]] int ParseDateTime(const QvUString& text, const QvUString& format, QvDateFields& out);

// outcome: 1 when first is later, 0 when both are the same time, -1 when first is earlier. Returns
// 0, or -1 (outcome untouched) when either text is not a valid date-time of that form.
[[nodiscard]] int CompareDates(const QvUString& first, const QvUString& second, int& outcome);
