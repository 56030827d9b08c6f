#pragma once
// The process-wide logging storage that the host owns and hands over, the log function of the
// library, and the static facade through which the host sets logging up and tears it down.
//
// The host constructs one RCmnGlobalStorage, stores its address in g_pRepCmnStorage, and then
// calls RCmnShared::initCommonLogging; at the end RCmnShared::finishedCommonLogging, after which
// it destroys the storage and clears the pointer. The pointers are set during start-up and
// tear-down, while no other thread logs, and are read without a lock.

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/platform/runtime/nebthread.h"
#include "reposit/platform/utils/qvlogfn.h"

class RCmnGlobalStorage;

// The storage; the library never creates it nor sets this pointer.
extern RCmnGlobalStorage* g_pRepCmnStorage;
// The log function every log call of the library goes through; null drops the call.
extern QvLogFuncPtr g_logFuncPtr;

// The catalogue message under which free text is logged.
constexpr unsigned kRepMsgFreeText = 51002;

// A logger that forwards what it is asked to log to the logger held by the storage.
class RCmnLogWrapper : public NEBLog {
  public:
    RCmnLogWrapper() = default;
    RCmnLogWrapper(const RCmnLogWrapper&) = default;
    RCmnLogWrapper& operator=(const RCmnLogWrapper&) = default;
    ~RCmnLogWrapper() override = default;

    int init() override { return 0; }
    void logMsgBase(NEBLogMessageLevel level, int flags, unsigned msgNo, const QvUString& text) override;
    void logMsgOutput(NEBLogMessageLevel, int, unsigned, const QvUString&) override {}
};

class RCmnGlobalStorage {
  public:
    RCmnGlobalStorage();
    // Deletes the mutex, the log wrapper, the log callback and the logger.
    virtual ~RCmnGlobalStorage();
    RCmnGlobalStorage(const RCmnGlobalStorage&) = delete;
    RCmnGlobalStorage& operator=(const RCmnGlobalStorage&) = delete;

    NEBLog* getLogger() const { return m_logger; }
    // Stores the pointer only: the previous logger is neither deleted nor touched.
    void setLogger(NEBLog* logger) { m_logger = logger; }
    QvUString getLogFileName() const { return m_logFileName; }
    NEBLogCallback* getLogCallback() const { return m_logCallback; }

    // The host's lock; the library never takes it.
    [[nodiscard]] int acquireMutex() { return m_mutex->acquire(); }
    int releaseMutex() { return m_mutex->release(); }

    // The storage owns logger from now on; a different logger held before is deleted. The log
    // callback is created on the first call.
    void setLoggingParams(NEBLog* logger);
    void setLoggingParams(NEBLog* logger, const QvUString& fileName);

    // Routes the calling thread's base-runtime records into the log (needs the logging
    // parameters set first), and stops doing so.
    void initThreadLogging();
    void finishedThreadLogging();

  private:
    NEBThreadMutex* m_mutex;        // owned
    NEBLog* m_logger;               // owned once set through setLoggingParams
    NEBLogCallback* m_logCallback;  // owned
    RCmnLogWrapper* m_logWrapper;   // owned
    QvUString m_logFileName;
};

class RCmnShared {
  public:
    // Stores func in g_logFuncPtr; returns the previous value.
    static QvLogFuncPtr setLogFunctionPointer(QvLogFuncPtr func);
    // Hands the logger (and file name, when given) to the storage, registers the calling thread,
    // and installs func, or the default log function (which forwards to the storage's logger)
    // when func is null.
    static void initCommonLogging(NEBLog* logger, const QvUString* fileName, QvLogFuncPtr func);
    // Unregisters the calling thread and clears g_logFuncPtr.
    static void finishedCommonLogging();
    static void initThreadLogging();
    static void finishThreadLogging();
    // printf-style 8-bit text, at most 999 characters, logged at level 32 as message 51002.
    static void asciiDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Reports through the assertion facility when the runtime-class registry is not usable.
    static void initRuntimeManager();
};

// The library object: installs the socket-error translator of the base runtime once per process.
class QvRepLib {
  public:
    QvRepLib();
    ~QvRepLib() = default;
    int init();

    static int m_bInitted;
};
