#pragma once
// Dates as the flat-file formats name them.

#include "reposit/platform/i18n/qvustring.h"

class QvDate {
  public:
    // The date format a date/time column takes when its display format is empty; fixed for every
    // platform, so that a definition reads the same wherever it is opened.
    static const QvUString& GetDefaultDateFormat();
};
