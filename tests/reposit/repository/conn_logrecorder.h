/*
 * Keeps what the log function receives during a test, so the test can ask afterwards which
 * messages appeared, how often and with which text. recordLogCall turns one variadic call into a
 * LoggedCall and adds it to the single LogRecorder, which all threads share and which outlives
 * each test. A test therefore installs recordLogCall and calls clear() before the step whose
 * messages it counts.
 */
#pragma once
// A log function for tests: records level, context, message number and, for the messages whose
// arguments the tests look at, the arguments rendered as text.

#include <mutex>
#include <string>
#include <vector>

#include "reposit/repository/cmnstorage.h"

struct LoggedCall {
    unsigned level;
    const RepMessageContext* context;
    unsigned msgNo;
    std::string args;
};

class LogRecorder {
  public:
    static LogRecorder& instance() {
        static LogRecorder r;
        return r;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    std::vector<LoggedCall> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Works on the copy that calls() returns and takes no lock itself: locking m_mutex here as
    // well would deadlock, since std::mutex is not recursive.
    std::vector<unsigned> numbers() {
        std::vector<unsigned> out;
        for (const LoggedCall& c : calls()) out.push_back(c.msgNo);
        return out;
    }
    int count(unsigned msgNo) {
        int n = 0;
        for (const LoggedCall& c : calls()) n += c.msgNo == msgNo;
        return n;
    }
    void add(LoggedCall call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

  private:
    std::mutex m_mutex;
    std::vector<LoggedCall> m_calls;
};

// The argument layouts of the messages tests inspect.
extern "C" inline void recordLogCall(NEBLogMessageLevel level, const RepMessageContext* context,
                                     unsigned msgNo, ...) {
    va_list ap;
    va_start(ap, msgNo);
    std::string args;
    // Each case must read the types the sender passed, in their order, because va_arg cannot check
    // them. Numbers not listed are still recorded, with empty args.
    switch (msgNo) {
        case 51002:
            args = QvUString(va_arg(ap, const QvUChar*)).toUtf8();
            break;
        case 51041: {
            const char* expected = va_arg(ap, const char*);
            const char* received = va_arg(ap, const char*);
            args = std::string(expected) + "," + received;
            break;
        }
        case 51045:
        case 51046:
            args = va_arg(ap, const char*);
            break;
        case 51048:
        case 51447: {
            unsigned err = va_arg(ap, unsigned);
            args = std::to_string(err);
            break;
        }
        case 51047:
        case 51053:
        case 51054:
            args = std::to_string(va_arg(ap, unsigned));
            break;
        default:
            break;
    }
    va_end(ap);
    LogRecorder::instance().add({static_cast<unsigned>(level), context, msgNo, args});
}
