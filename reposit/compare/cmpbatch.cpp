/*
 * Gathers report text and sends it to the host in chunks, as messages of code 302, and keeps three
 * totals that go out as code 297 at the end. The sending is done by appendText and finish on the
 * caller's thread; the watch thread only marks a flush as due, so m_text needs no lock and the two
 * sides share their state through the atomics m_state and m_stamp. start begins the collecting;
 * finish requests the stop, sends what is left and joins. Without a watch thread the text still
 * goes out by length.
 */
#include "reposit/compare/cmpbatch.h"

#include <chrono>

#include "reposit/deployment/depmsg.h"
#include "reposit/object/basictypes.h"
#include "reposit/platform/assert/qvassert.h"

namespace {

int64_t steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The reply comes back through a reference and is deleted here; deleting a null one does nothing.
void sendIgnoringReply(short code, int subCode, TObject* payload, TRepositoryBase* repository) {
    TObject* reply = nullptr;
    sendDeployMessage(code, subCode, payload, repository, reply);
    delete reply;
}

}  // namespace

TCompareMsgBatcher::TCompareMsgBatcher(TRepositoryBase* repository)
    : m_repository(repository),
      m_clock(&steadyMilliseconds),
      m_spawn([](NEBThreadFunc func, void* arg, NEBThreadId* id) {
          return NEBThreadManager::instance()->spawn(func, arg, id);
      }),
      m_join([](NEBThreadId id) { return NEBThreadManager::instance()->join(id); }) {
    m_wait = [this](int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            const int s = m_state.load();
            return s == kStopRequested || s == kStopped;
        });
    };
}

TCompareMsgBatcher::~TCompareMsgBatcher() {
    finish();
}

int TCompareMsgBatcher::start() {
    if (m_threadRunning) return 0;
    // Stamp and state are set before the spawn, since the new thread reads both on its first look.
    m_stamp.store(m_clock());
    m_state.store(kCollecting);
    NEBThreadId id = 0;
    if (m_spawn(&TCompareMsgBatcher::compareMsgWatch, this, &id) != 0) {
        m_state.store(kStopped);
        return -1;
    }
    m_thread = id;
    m_threadRunning = true;
    return 0;
}

int TCompareMsgBatcher::watchOnce() {
    const int s = m_state.load();
    if (s == kStopRequested || s == kStopped) return 0;
    // m_stamp is written by start and after each chunk, so the 3000 ms run from the last send and
    // not from the last line: at 3000 nothing happens, at 3001 the flush is due.
    if (s == kCollecting && m_clock() - m_stamp.load() > kQuietMs) {
        int expected = kCollecting;
        // A stop written meanwhile must survive.
        m_state.compare_exchange_strong(expected, kFlushDue);
    }
    return 1;
}

void* TCompareMsgBatcher::compareMsgWatch(void* arg) {
    auto* batcher = static_cast<TCompareMsgBatcher*>(arg);
    while (batcher->watchOnce()) batcher->m_wait(kWaitMs);
    batcher->m_state.store(kStopped);
    return nullptr;
}

void TCompareMsgBatcher::sendText(short code, int subCode) {
    QvUStringObj payload;
    payload.setVal(m_text);
    sendIgnoringReply(code, subCode, &payload, m_repository);
    m_text = QvUString();
}

int TCompareMsgBatcher::appendText(short code, int subCode, const QvUString& text) {
    QVASSERT(code == 302);
    m_text += text;
    // 2047 characters stay, 2048 go out with this very call.
    if (m_text.length() > kChunkChars) m_state.store(kFlushDue);
    if (m_state.load() != kFlushDue) return 0;
    sendText(code, subCode);
    m_stamp.store(m_clock());
    m_state.store(kCollecting);
    return 0;
}

int TCompareMsgBatcher::setCount(short code, int subCode, int value) {
    QVASSERT(code == 297);
    switch (subCode) {
        case 6001:
            m_notFound = value;
            return 0;
        case 6002:
            m_matches = value;
            return 0;
        case 6003:
            m_outdated = value;
            return 0;
        default:
            qvassert(__FILE__, __LINE__);
            return -1;
    }
}

void TCompareMsgBatcher::requestStop() {
    {
        // Under the wait's mutex, so that the watch thread cannot miss the wake-up between its
        // look at the state and its wait.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        const int s = m_state.load();
        if (s != kStopRequested && s != kStopped) m_state.store(kStopRequested);
    }
    m_wake.notify_all();
}

void TCompareMsgBatcher::finish() {
    requestStop();
    if (!m_text.isEmpty()) sendText(302, 0);
    struct Count {
        int subCode;
        int32_t* value;
    } const counts[] = {{6001, &m_notFound}, {6002, &m_matches}, {6003, &m_outdated}};
    // Each count is zeroed once sent, so that a second finish, as from the destructor, does not
    // send it again.
    for (const Count& c : counts) {
        if (*c.value == 0) continue;
        QvInteger payload(*c.value);
        sendIgnoringReply(297, c.subCode, &payload, m_repository);
        *c.value = 0;
    }
    if (!m_threadRunning) return;
    // Cleared so that a repeated finish does not join the same id twice.
    m_threadRunning = false;
    m_join(m_thread);
}
