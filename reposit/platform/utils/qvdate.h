#pragma once
// A date and time to the second, read from and written to texts of a format whose parts are
// "yyyy", "rr", "mm", "dd", "hh24", "mi" and "ss" (any case).
//
// "rr" is a two-digit year in a fixed window: 00 to 49 read as 2000 to 2049, 50 to 99 as 1950 to
// 1999, whatever the current date, so that a stored text means the same year on every run.
// Written, it is the year's last two digits.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/comparedates.h"

class QvDate {
  public:
    // The date format a date/time column takes when its display format is empty; fixed for every
    // platform, so that a definition reads the same wherever it is opened.
    static const QvUString& GetDefaultDateFormat();

    // The local date and time now.
    void SetToNow();
    // 0, or -1 (the date unchanged) when text is not a valid date of the format.
    [[nodiscard]] int Set(const QvUString& text, const QvUString& format = GetDefaultDateFormat());
    void Get(QvUString& text, const QvUString& format = GetDefaultDateFormat()) const;
    // Moves the date by amount units of part: "ss", "mi", "hh24", "dd", "mm" or "yyyy" (any case).
    // A month or year step that lands past the end of a month stays on its last day. 0, or -1
    // (unchanged) for any other part.
    [[nodiscard]] int AddToPart(const QvUString& part, int amount);

    // The earlier date is the lesser.
    auto operator<=>(const QvDate&) const = default;

  private:
    QvDateFields m_fields{1970, 1, 1, 0, 0, 0};
};
