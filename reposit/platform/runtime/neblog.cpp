/*
 * Writes timestamped log records to a file or stderr, and lets a thread post text through a
 * callback it has registered. Both routes meet in logMsgBase, which adds the stamp and hands the
 * line to logMsgOutput. Posting depends on a per-thread pointer checked against a shared set of
 * live callbacks, so a callback must be registered on the thread that posts.
 */
#include "reposit/platform/runtime/neblog.h"

#include <chrono>
#include <ctime>
#include <set>
#include <string>

#include "reposit/platform/utils/qvmsg.h"

namespace {

std::atomic<NEBLog::MsgFormatFunc> s_msgFormat{nullptr};
std::atomic<NEBLogCallback::WinSockMsgFunc> s_winSockMsg{nullptr};

// Callbacks still alive. A thread's registration may outlive its callback; a record is only
// delivered through a callback found here, under the same lock its destructor takes.
std::mutex s_callbackMutex;
// Built on first use, so a callback constructed during static initialization still finds a ready
// set.
std::set<NEBLogCallback*>& liveCallbacks() {
    static std::set<NEBLogCallback*> live;
    return live;
}
thread_local NEBLogCallback* t_callback = nullptr;

}  // namespace

NEBLog::NEBLog() = default;

NEBLog::NEBLog(const char* path) {
    // If the open fails, m_file is null and records go to stderr.
    if (path && *path) m_file = std::fopen(path, "a");
}

// Copies the enabled levels but not the file handle, so two loggers never close the same FILE.
NEBLog::NEBLog(const NEBLog& other) : m_levels(other.getEnabledLevels()) {}

NEBLog& NEBLog::operator=(const NEBLog& other) {
    if (this != &other) setEnabledLevels(other.getEnabledLevels());
    return *this;
}

NEBLog::~NEBLog() {
    if (m_file) std::fclose(m_file);
}

NEBLog::MsgFormatFunc NEBLog::setMsgFormatFunc(MsgFormatFunc func) {
    return s_msgFormat.exchange(func);
}

void NEBLog::logTimedMsg(NEBLogMessageLevel level, unsigned msgNo, const QvUString& text) {
    if (!logPriorityEnabled(level)) return;
    logMsgBase(level, 0, msgNo, text);
}

void NEBLog::logTimedMsg(NEBLogMessageLevel level, unsigned msgNo, va_list args) {
    if (!logPriorityEnabled(level)) return;
    QvUString text;
    if (MsgFormatFunc format = s_msgFormat.load()) {
        va_list copy;
        // The formatter consumes a copy, which leaves the caller's args usable after this call.
        va_copy(copy, args);
        text = format(msgNo, copy);
        va_end(copy);
    } else {
        va_list copy;
        va_copy(copy, args);
        text = qvUVsprintf(qvGetMsg(static_cast<int>(msgNo)).c_str(), copy);
        va_end(copy);
    }
    logMsgBase(level, 0, msgNo, text);
}

// Does no level check of its own: logTimedMsg filters before calling, while post arrives here
// unfiltered.
void NEBLog::logMsgBase(NEBLogMessageLevel level, int flags, unsigned msgNo, const QvUString& text) {
    auto now = std::chrono::system_clock::now();
    std::time_t secs = std::chrono::system_clock::to_time_t(now);
    long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm parts{};
    // The stamp is in UTC, and gmtime_r fills a local struct, so concurrent loggers share no
    // buffer.
    gmtime_r(&secs, &parts);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%u] %u ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis,
                  static_cast<unsigned>(level), msgNo);
    logMsgOutput(level, flags, msgNo, QvUString(stamp) + text);
}

void NEBLog::logMsgOutput(NEBLogMessageLevel, int, unsigned, const QvUString& text) {
    std::string line = text.toUtf8();
    // One record, one line end, whether or not the text brought its own.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    // Held over write and flush so that records from several threads don't interleave.
    std::lock_guard<std::mutex> lock(m_outMutex);
    FILE* out = m_file ? m_file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

NEBLogCallback::NEBLogCallback(NEBLog* logger, int flags, unsigned msgNo)
    : m_logger(logger), m_flags(flags), m_msgNo(msgNo) {
    std::lock_guard<std::mutex> lock(s_callbackMutex);
    liveCallbacks().insert(this);
}

// Waits for a post in progress to finish. Only the destroying thread's registration is cleared;
// other threads may keep the old pointer, which post looks up before use.
NEBLogCallback::~NEBLogCallback() {
    std::lock_guard<std::mutex> lock(s_callbackMutex);
    liveCallbacks().erase(this);
    if (t_callback == this) t_callback = nullptr;
}

int NEBLogCallback::registerLogCB() {
    t_callback = this;
    return 0;
}

int NEBLogCallback::unregisterLogCB() {
    if (t_callback == this) t_callback = nullptr;
    return 0;
}

void NEBLogCallback::post(NEBLogMessageLevel level, const QvUString& text) {
    NEBLogCallback* cb = t_callback;
    if (!cb) return;
    // Stays locked through delivery so the callback can't be destroyed midway. The mutex isn't
    // recursive, so the logger must not create, destroy or post through a callback from inside
    // this call.
    std::lock_guard<std::mutex> lock(s_callbackMutex);
    if (!liveCallbacks().count(cb) || !cb->m_logger) return;
    cb->m_logger->logMsgBase(level, cb->m_flags, cb->m_msgNo, text);
}

NEBLogCallback::WinSockMsgFunc NEBLogCallback::setWinSockMsgFunc(WinSockMsgFunc func) {
    return s_winSockMsg.exchange(func);
}

NEBLogCallback::WinSockMsgFunc NEBLogCallback::getWinSockMsgFunc() {
    return s_winSockMsg.load();
}
