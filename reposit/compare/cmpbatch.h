#pragma once
// The report of a folder comparison reaches the host in chunks rather than line by line: text
// is sent once it passes 2047 characters, or with the next line after three quiet seconds, which
// a watch thread marks; the final counts are sent once, when the batcher finishes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/runtime/nebthread.h"

class TRepositoryBase;

class TCompareMsgBatcher {
  public:
    enum State : int { kCollecting = 0, kFlushDue = 1, kStopRequested = 2, kStopped = 3 };
    static constexpr int64_t kQuietMs = 3000;
    static constexpr int kWaitMs = 450;
    static constexpr size_t kChunkChars = 2047;

    // Milliseconds of a monotonic clock.
    using ClockFn = std::function<int64_t()>;
    // The watch thread's pause between two looks; the default waits on a condition variable that
    // finish signals, so a stop never waits out the pause.
    using WaitFn = std::function<void(int timeoutMs)>;
    // Starts func(arg) on a thread: 0 with its id, or non-zero. Join answers when it has ended.
    using SpawnFn = std::function<int(NEBThreadFunc func, void* arg, NEBThreadId* id)>;
    using JoinFn = std::function<int(NEBThreadId id)>;

    // repository: passed with every message, not owned.
    explicit TCompareMsgBatcher(TRepositoryBase* repository);
    TCompareMsgBatcher(const TCompareMsgBatcher&) = delete;
    TCompareMsgBatcher& operator=(const TCompareMsgBatcher&) = delete;
    // Finishes, which always joins a running watch thread.
    ~TCompareMsgBatcher();

    // Only while no watch thread runs.
    void setClock(ClockFn clock) { m_clock = std::move(clock); }
    void setWait(WaitFn wait) { m_wait = std::move(wait); }
    void setThreads(SpawnFn spawn, JoinFn join) {
        m_spawn = std::move(spawn);
        m_join = std::move(join);
    }

    // 0 when the watch thread runs (also when it already ran), -1 when it could not be spawned.
    [[nodiscard]] int start();
    // Always 0; code must be 302.
    int appendText(short code, int subCode, const QvUString& text);
    // Keeps the running total of sub-code 6001, 6002 or 6003 for finish; -1 for another sub-code.
    [[nodiscard]] int setCount(short code, int subCode, int value);
    // Stops the watch thread, sends the text and the non-zero counts, joins. Safe to repeat.
    void finish();

    // One look of the watch thread: marks a flush due after the quiet time; 0 once a stop was
    // requested, so that the thread leaves its loop.
    int watchOnce();
    // The watch thread's body; arg is the batcher.
    static void* compareMsgWatch(void* arg);

    [[nodiscard]] int getState() const { return m_state.load(); }
    const QvUString& getText() const { return m_text; }

  private:
    void sendText(short code, int subCode);
    void requestStop();

    int32_t m_matches = 0;
    int32_t m_notFound = 0;
    int32_t m_outdated = 0;
    QvUString m_text;
    std::atomic<int64_t> m_stamp{0};
    std::atomic<int> m_state{kStopped};
    TRepositoryBase* m_repository;  // not owned
    NEBThreadId m_thread = 0;
    bool m_threadRunning = false;
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    ClockFn m_clock;
    WaitFn m_wait;
    SpawnFn m_spawn;
    JoinFn m_join;
};
