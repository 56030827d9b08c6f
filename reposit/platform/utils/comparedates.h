#pragma once
// Comparison of two date-time texts of the form "mm/dd/yyyy hh24:mi:ss", as last-saved times are
// written.

#include "reposit/platform/i18n/qvustring.h"

// outcome: 1 when first is later, 0 when both are the same time, -1 when first is earlier. Returns
// 0, or -1 (outcome untouched) when either text is not a valid date-time of that form.
int CompareDates(const QvUString& first, const QvUString& second, int& outcome);
