/*
 * Delivers library messages to the host through one of two process-wide atomic slots, one per
 * callback signature. Registration fills a slot and greets the callback with 200; sending runs the
 * pre-send step, then tries the plain slot before the context slot. A third slot holds the status
 * poll that precedes each 202.
 */
#include "reposit/repository/callback.h"

#include <atomic>

#include "reposit/platform/assert/qvassert.h"

namespace {
// Set and read from any thread; registration happens while nobody sends.
std::atomic<RepCallbackFunc> s_plainCallback{nullptr};
std::atomic<RepContextCallbackFunc> s_contextCallback{nullptr};
std::atomic<QvxwdStatusFunc> s_statusPoll{nullptr};

// Line numbers the host's diagnostics have always named for a registration over the other kind.
constexpr const char* kCallbackSource = "common/reposit/callback";
constexpr int kPlainOverContextLine = 93;
constexpr int kContextOverPlainLine = 113;
}  // namespace

QvxwdStatusFunc qvxwdSetThreadMgrStatus(QvxwdStatusFunc poll) {
    return s_statusPoll.exchange(poll);
}

int qvxwdThreadMgrStatus() {
    // A single load serves both the null test and the call, so a poll removed in between cannot
    // turn into a null call.
    QvxwdStatusFunc poll = s_statusPoll.load();
    return poll ? poll() : 0;
}

int preSendRepMessage(short code, long /*arg1*/, long /*arg2*/) {
    if (code == eRepMsgOpStart) qvxwdThreadMgrStatus();
    return 0;
}

extern "C" int RegisterRepCallback(RepCallbackFunc callback) {
    if (callback == nullptr) return 0;
    if (s_contextCallback.load() != nullptr) qvassert(kCallbackSource, kPlainOverContextLine);
    s_plainCallback.store(callback);
    callback(eRepMsgRegistered, 0, 0);
    return 1;
}

int RegisterRepCallback(RepContextCallbackFunc callback, const RepMessageContext* context) {
    if (callback == nullptr) return 0;
    if (s_plainCallback.load() != nullptr) qvassert(kCallbackSource, kContextOverPlainLine);
    s_contextCallback.store(callback);
    // Called directly, not through SendRepMessage, which would pick the plain callback if that
    // slot were filled too.
    callback(eRepMsgRegistered, 0, 0, context);
    return 1;
}

extern "C" int UnRegisterRepCallback(RepCallbackFunc callback) {
    RepCallbackFunc expected = callback;
    // Clears the slot only while it still holds this very callback; a different registration stays
    // in place and the result is 0.
    return s_plainCallback.compare_exchange_strong(expected, nullptr) ? 1 : 0;
}

int UnRegisterRepCallback(RepContextCallbackFunc callback) {
    RepContextCallbackFunc expected = callback;
    return s_contextCallback.compare_exchange_strong(expected, nullptr) ? 1 : 0;
}

extern "C" int SendRepMessage(short code, long arg1, long arg2, const RepMessageContext* context) {
    if (preSendRepMessage(code, arg1, arg2) != 0) return -1;
    if (RepCallbackFunc plain = s_plainCallback.load()) return plain(code, arg1, arg2);
    if (RepContextCallbackFunc withContext = s_contextCallback.load())
        return withContext(code, arg1, arg2, context);
    // Without a host callback the answer is 0, which a callback may also return, so a caller
    // cannot tell the two apart.
    return 0;
}

extern "C" int NotifyMessage(short code, long arg1, long arg2, const RepMessageContext* context) {
    return SendRepMessage(code, arg1, arg2, context);
}
