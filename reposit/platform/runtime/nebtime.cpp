/*
 * Builds time values on one signed count of microseconds, and offers clock, error text and sleep
 * helpers on top of it.
 */
#include "reposit/platform/runtime/nebtime.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "reposit/platform/runtime/neberror.h"

// Both parts fold into one count: (2, 500000) becomes 2500000, and usec may exceed a second or be
// negative.
NEBTimeValue::NEBTimeValue(int64_t sec, int64_t usec) : m_usec(sec * 1000000 + usec) {}

NEBTimeValue NEBOS::getTimeOfDay() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return NEBTimeValue(0, std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void NEBOS::getErrorMsg(int systemError, QvUString& text) {
    if (systemError == NEB_ERR_TIMEOUT) {
        text = QvUString("Timed out");
        return;
    }
    char buf[256];
    // The GNU strerror_r may return a static string instead of filling buf.
    const char* msg = strerror_r(nebSystemErrno(systemError), buf, sizeof buf);
    text = QvUString(msg ? msg : "");
}

void NEBOS::sleep(const NEBTimeValue& duration) {
    // A zero or negative duration returns at once.
    if (duration.totalUsec() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(duration.totalUsec()));
}
