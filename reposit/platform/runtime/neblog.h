#pragma once
// Logging of the base runtime: a logger that writes timed records, and a per-thread route that
// carries the runtime's own records (socket failures and the like) into a logger.

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "reposit/platform/i18n/qvustring.h"

// Levels are bits, so that a logger enables any set of them.
enum NEBLogMessageLevel : unsigned {
    NEB_LOG_ERROR = 2,
    NEB_LOG_WARNING = 4,
    NEB_LOG_INFO = 8,
    NEB_LOG_TRACE = 16,
    NEB_LOG_DEBUG = 32,
    NEB_LOG_AGENT_DEBUG = 4096,
};

class NEBLog {
  public:
    // Records go to stderr; with a path, they are appended to that file (stderr when it cannot
    // be opened).
    NEBLog();
    explicit NEBLog(const char* path);
    // A copy takes the enabled levels; it writes to stderr, never to the original's file.
    NEBLog(const NEBLog& other);
    NEBLog& operator=(const NEBLog& other);
    virtual ~NEBLog();

    virtual int init() { return 0; }

    // Levels written by default: failures, warnings and information.
    static constexpr unsigned kDefaultLevels = NEB_LOG_ERROR | NEB_LOG_WARNING | NEB_LOG_INFO;
    void setEnabledLevels(unsigned levels) { m_levels.store(levels, std::memory_order_relaxed); }
    unsigned getEnabledLevels() const { return m_levels.load(std::memory_order_relaxed); }
    // Non-zero when records of the level are written.
    int logPriorityEnabled(NEBLogMessageLevel level) const { return (getEnabledLevels() & level) ? 1 : 0; }

    // One timed record: the text as it stands, or the catalogue text of msgNo formatted with the
    // arguments. Records of a level that is not enabled are dropped.
    void logTimedMsg(NEBLogMessageLevel level, unsigned msgNo, const QvUString& text);
    void logTimedMsg(NEBLogMessageLevel level, unsigned msgNo, va_list args);

    // Stamps the record with the wall-clock time and hands it to logMsgOutput.
    virtual void logMsgBase(NEBLogMessageLevel level, int flags, unsigned msgNo, const QvUString& text);
    // Writes one finished line.
    virtual void logMsgOutput(NEBLogMessageLevel level, int flags, unsigned msgNo, const QvUString& text);

    // The catalogue through which logTimedMsg formats a message number with its arguments. Without
    // one the record is the text of qvGetMsg formatted with the arguments.
    using MsgFormatFunc = QvUString (*)(unsigned msgNo, va_list args);
    static MsgFormatFunc setMsgFormatFunc(MsgFormatFunc func);

  private:
    std::atomic<unsigned> m_levels{kDefaultLevels};
    std::mutex m_outMutex;
    FILE* m_file = nullptr;  // owned; null writes to stderr
};

// Routes the base runtime's records of every thread that registered it to a logger, as one
// catalogue message number. The callback does not own the logger.
class NEBLogCallback {
  public:
    NEBLogCallback(NEBLog* logger, int flags, unsigned msgNo);
    virtual ~NEBLogCallback();
    NEBLogCallback(const NEBLogCallback&) = delete;
    NEBLogCallback& operator=(const NEBLogCallback&) = delete;

    // Starts and stops routing the calling thread's records here; 0 on success.
    int registerLogCB();
    int unregisterLogCB();

    // A record of the base runtime on the calling thread; dropped when the thread has no
    // registered callback.
    static void post(NEBLogMessageLevel level, const QvUString& text);

    // Translates a socket error into the catalogue message number that names it (0: none).
    using WinSockMsgFunc = unsigned (*)(int socketError);
    // Installs the translator; returns the previous one.
    static WinSockMsgFunc setWinSockMsgFunc(WinSockMsgFunc func);
    static WinSockMsgFunc getWinSockMsgFunc();

  private:
    NEBLog* m_logger;
    int m_flags;
    unsigned m_msgNo;
};
