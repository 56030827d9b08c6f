#pragma once
// Time values and operating-system helpers of the base runtime. NEBOS::getTimeOfDay reads a
// monotonic clock: it measures intervals and deadlines, never the calendar.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

class NEBTimeValue {
  public:
    NEBTimeValue() = default;
    explicit NEBTimeValue(int64_t sec, int64_t usec = 0);
    NEBTimeValue(const NEBTimeValue&) = default;
    NEBTimeValue& operator=(const NEBTimeValue&) = default;

    static NEBTimeValue fromMsec(int64_t msec) { return NEBTimeValue(0, msec * 1000); }

    int64_t sec() const { return m_usec / 1000000; }
    int64_t usec() const { return m_usec % 1000000; }
    int64_t msec() const { return m_usec / 1000; }
    int64_t totalUsec() const { return m_usec; }

    NEBTimeValue operator+(const NEBTimeValue& o) const { return fromUsec(m_usec + o.m_usec); }
    NEBTimeValue operator-(const NEBTimeValue& o) const { return fromUsec(m_usec - o.m_usec); }
    bool operator<=(const NEBTimeValue& o) const { return m_usec <= o.m_usec; }
    bool operator<(const NEBTimeValue& o) const { return m_usec < o.m_usec; }
    bool operator==(const NEBTimeValue& o) const { return m_usec == o.m_usec; }

  private:
    static NEBTimeValue fromUsec(int64_t usec) {
        NEBTimeValue t;
        t.m_usec = usec;
        return t;
    }
    int64_t m_usec = 0;
};

class NEBOS {
  public:
    // The current reading of the monotonic clock.
    static NEBTimeValue getTimeOfDay();
    // Fills text with the text of a system error (a number from nebMapErrno or an errno value).
    static void getErrorMsg(int systemError, QvUString& text);
    static void sleep(const NEBTimeValue& duration);
};
