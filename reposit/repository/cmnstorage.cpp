/*
 * Connects the library's logging to a logger held in the host's global storage. Library calls go
 * through g_logFuncPtr, by default to a function that looks up that logger; records of the base
 * runtime arrive through a per-thread callback and a forwarding wrapper that does the same lookup.
 * Logging parameters must be set before a thread registers, because setting them creates the
 * callback. A static library object installs the message translators.
 */
#include "reposit/repository/cmnstorage.h"

#include <cstdarg>
#include <cstdio>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"

RCmnGlobalStorage* g_pRepCmnStorage = nullptr;
QvLogFuncPtr g_logFuncPtr = nullptr;
int QvRepLib::m_bInitted = 0;

namespace {

// Catalogue numbers of the socket errors the base runtime reports; other errors have none.
struct SocketErrorMsg {
    int error;
    unsigned msgNo;
};
const SocketErrorMsg kSocketErrorMsgs[] = {
    {NEB_ERR_TIMEOUT, 51447},
};

// Translates through the table: NEB_ERR_TIMEOUT gives 51447, and an error without a row gives the
// general number 51048.
unsigned getWinSockErrorMsgCode(int socketError) {
    for (const SocketErrorMsg& e : kSocketErrorMsgs) {
        if (e.error == socketError) return e.msgNo;
    }
    return 51048;
}

// Formats a catalogue message with its arguments for the base runtime's loggers. The catalogue
// text is the format; arguments only ever reach it through the argument list.
QvUString formatCatalogueMessage(unsigned msgNo, va_list args) {
    QvUString format = qvGetMsg(static_cast<int>(msgNo));
    return qvUVsprintf(format.c_str(), args);
}

extern "C" void defaultLogFunction(NEBLogMessageLevel level, const RepMessageContext*, unsigned msgNo, ...) {
    // The logger is looked up at each call, so one swapped in by setLoggingParams takes effect at
    // once. Without a storage or logger the message is dropped before the argument list is opened.
    RCmnGlobalStorage* storage = g_pRepCmnStorage;
    NEBLog* logger = storage ? storage->getLogger() : nullptr;
    if (!logger) return;
    va_list args;
    va_start(args, msgNo);
    if (msgNo == kRepMsgFreeText) {
        // Free text is its own line: its one argument is the text, not an argument of a catalogue
        // entry.
        const QvUChar* text = va_arg(args, const QvUChar*);
        logger->logTimedMsg(level, msgNo, QvUString(text));
    } else {
        logger->logTimedMsg(level, msgNo, args);
    }
    va_end(args);
}

// Constructed during static initialisation, which installs the translators without a call from the
// host.
QvRepLib s_repLib;

}  // namespace

// ---- RCmnLogWrapper ----

void RCmnLogWrapper::logMsgBase(NEBLogMessageLevel level, int, unsigned msgNo, const QvUString& text) {
    // The wrapper keeps no logger of its own, so replacing the storage's logger leaves no stale
    // pointer here and the callback built on the wrapper stays usable.
    RCmnGlobalStorage* storage = g_pRepCmnStorage;
    NEBLog* logger = storage ? storage->getLogger() : nullptr;
    if (logger) logger->logTimedMsg(level, msgNo, text);
}

// ---- RCmnGlobalStorage ----

RCmnGlobalStorage::RCmnGlobalStorage()
    : m_mutex(new NEBThreadMutex),
      m_logger(nullptr),
      m_logCallback(nullptr),
      m_logWrapper(new RCmnLogWrapper) {}

RCmnGlobalStorage::~RCmnGlobalStorage() {
    delete m_mutex;
    m_mutex = nullptr;
    // The callback refers to the wrapper: it goes first.
    delete m_logCallback;
    m_logCallback = nullptr;
    delete m_logWrapper;
    m_logWrapper = nullptr;
    delete m_logger;
    m_logger = nullptr;
}

void RCmnGlobalStorage::setLoggingParams(NEBLog* logger) {
    // Passing the logger already held must not delete it, since the same pointer is stored again
    // just below. A null logger deletes the old one and leaves logging without a target.
    if (m_logger && m_logger != logger) delete m_logger;
    m_logger = logger;
    if (!m_logCallback) m_logCallback = new NEBLogCallback(m_logWrapper, 0, kRepMsgFreeText);
}

void RCmnGlobalStorage::setLoggingParams(NEBLog* logger, const QvUString& fileName) {
    m_logFileName = fileName;
    setLoggingParams(logger);
}

void RCmnGlobalStorage::initThreadLogging() {
    // The callback exists only after setLoggingParams; a thread that registers earlier trips the
    // assertion and stays unregistered.
    if (!QVASSERT(m_logCallback != nullptr)) return;
    m_logCallback->registerLogCB();
}

void RCmnGlobalStorage::finishedThreadLogging() {
    if (m_logCallback) m_logCallback->unregisterLogCB();
}

// ---- RCmnShared ----

QvLogFuncPtr RCmnShared::setLogFunctionPointer(QvLogFuncPtr func) {
    QvLogFuncPtr previous = g_logFuncPtr;
    g_logFuncPtr = func;
    return previous;
}

void RCmnShared::initCommonLogging(NEBLog* logger, const QvUString* fileName, QvLogFuncPtr func) {
    if (!QVASSERT(g_pRepCmnStorage != nullptr)) return;
    if (fileName) {
        g_pRepCmnStorage->setLoggingParams(logger, *fileName);
    } else {
        g_pRepCmnStorage->setLoggingParams(logger);
    }
    // Must follow setLoggingParams, which creates the callback that this registers for the calling
    // thread. Other threads have to call initThreadLogging themselves.
    initThreadLogging();
    setLogFunctionPointer(func ? func : defaultLogFunction);
    NEBLogCallback::setWinSockMsgFunc(getWinSockErrorMsgCode);
}

void RCmnShared::finishedCommonLogging() {
    // Only the calling thread is unregistered, and the storage keeps its logger; other registered
    // threads need their own finishThreadLogging before the storage is destroyed.
    finishThreadLogging();
    g_logFuncPtr = nullptr;
}

void RCmnShared::initThreadLogging() {
    if (!QVASSERT(g_pRepCmnStorage != nullptr)) return;
    g_pRepCmnStorage->initThreadLogging();
}

void RCmnShared::finishThreadLogging() {
    if (g_pRepCmnStorage) g_pRepCmnStorage->finishedThreadLogging();
}

void RCmnShared::asciiDebug(const char* format, ...) {
    char buf[1000];
    va_list args;
    va_start(args, format);
    int n = 0;
    buf[0] = '\0';
    // The result is the length the full text would have had: a 1200-character text returns 1200,
    // trips the assertion below, and is still logged as its first 999 characters. A null format
    // leaves n at 0 and logs an empty text.
    if (format) n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf has already cut the text to 999 characters.
    QVASSERT(n < static_cast<int>(sizeof buf));
    QvLogFuncPtr log = g_logFuncPtr;
    if (!log) return;
    QvUString text(buf);
    // The log function takes variable arguments, so the text must be passed as the QvUChar pointer
    // that defaultLogFunction reads back for this message number; the local string keeps it alive
    // during the call.
    log(NEB_LOG_DEBUG, nullptr, kRepMsgFreeText, text.c_str());
}

void RCmnShared::initRuntimeManager() {
    QVASSERT(QvRuntimeClassManager::isInValidState() == 1);
}

// ---- QvRepLib ----

QvRepLib::QvRepLib() {
    // The flag is static, so further QvRepLib objects skip the installation; calling init directly
    // bypasses this check and installs the same functions again.
    if (!m_bInitted) {
        init();
        m_bInitted = 1;
    }
}

int QvRepLib::init() {
    NEBLogCallback::setWinSockMsgFunc(getWinSockErrorMsgCode);
    NEBLog::setMsgFormatFunc(formatCatalogueMessage);
    return 0;
}
