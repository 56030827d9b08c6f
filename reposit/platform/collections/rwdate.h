#pragma once
// A calendar date (proleptic Gregorian) held as its Julian day number: whole-day arithmetic,
// weekdays, and conversion to and from a broken-down time. A date that was built from an
// impossible day, month and year is invalid (day number 0) and stays so under arithmetic.

#include <compare>
#include <ctime>

class RWDate {
  public:
    // Today's local date.
    RWDate();
    // From a Julian day number (0 is the invalid date).
    explicit RWDate(unsigned long julianDay) : m_julian(julianDay) {}
    // From day of month, month (1 to 12) and full year.
    RWDate(unsigned day, unsigned month, unsigned year);
    // The date part of a broken-down time (tm_mday, tm_mon from 0, tm_year from 1900).
    explicit RWDate(const struct tm* t);

    unsigned long julian() const { return m_julian; }
    bool isValid() const { return m_julian != 0; }

    // 1 Monday to 7 Sunday; the parts of the date; 0 for an invalid date.
    unsigned weekDay() const;
    unsigned dayOfMonth() const;
    unsigned month() const;
    unsigned year() const;
    // Day of the year, 1 to 366.
    unsigned day() const;

    static bool leapYear(unsigned year);
    // 0 for a month outside 1 to 12.
    static unsigned daysInMonthYear(unsigned month, unsigned year);

    RWDate& operator+=(long days);
    RWDate& operator-=(long days) { return *this += -days; }
    RWDate& operator++() { return *this += 1; }
    RWDate& operator--() { return *this += -1; }
    RWDate operator++(int) {
        RWDate before = *this;
        *this += 1;
        return before;
    }
    RWDate operator--(int) {
        RWDate before = *this;
        *this += -1;
        return before;
    }
    friend RWDate operator+(RWDate d, long days) { return d += days; }
    friend RWDate operator-(RWDate d, long days) { return d -= days; }
    friend long operator-(const RWDate& a, const RWDate& b) {
        return static_cast<long>(a.m_julian) - static_cast<long>(b.m_julian);
    }

    // The nearest later (earlier) date on the weekday (1 Monday to 7 Sunday), never this date
    // itself: the same weekday gives a week later (earlier). A weekday outside 1 to 7 gives the
    // invalid date.
    RWDate next(unsigned weekday) const;
    RWDate previous(unsigned weekday) const;

    // Clears *t and writes this date into it (day, month, year, weekday, day of the year); the
    // time of day stays 0.
    void extract(struct tm* t) const;

    friend bool operator==(const RWDate&, const RWDate&) = default;
    friend auto operator<=>(const RWDate&, const RWDate&) = default;

  private:
    unsigned long m_julian;
};
