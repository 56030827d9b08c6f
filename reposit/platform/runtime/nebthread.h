#pragma once
// Threads and mutexes of the base runtime.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class NEBThreadMutex {
  public:
    NEBThreadMutex() = default;
    virtual ~NEBThreadMutex() = default;
    NEBThreadMutex(const NEBThreadMutex&) = delete;
    NEBThreadMutex& operator=(const NEBThreadMutex&) = delete;

    // Blocking; 0 on success.
    [[nodiscard]] int acquire();
    int release();

  private:
    std::mutex m_mutex;
};

using NEBThreadId = uint64_t;
using NEBThreadFunc = void* (*)(void* arg);

// Starts threads and joins them by id. Threads that were never joined are joined when the
// manager is destroyed.
class NEBThreadManager {
  public:
    NEBThreadManager() = default;
    ~NEBThreadManager();
    NEBThreadManager(const NEBThreadManager&) = delete;
    NEBThreadManager& operator=(const NEBThreadManager&) = delete;

    static NEBThreadManager* instance();

    // Runs func(arg) on a new thread; 0 with its id in *id (when given), -1 when it could not start.
    [[nodiscard]] int spawn(NEBThreadFunc func, void* arg, NEBThreadId* id = nullptr);
    // Waits for the thread to end; its result goes to *status when given. -1 for an unknown id.
    [[nodiscard]] int join(NEBThreadId id, void** status = nullptr);

  private:
    struct Entry {
        std::thread thread;
        void* result = nullptr;
    };
    std::mutex m_mutex;
    std::map<NEBThreadId, std::unique_ptr<Entry>> m_threads;
    NEBThreadId m_nextId = 1;
};
