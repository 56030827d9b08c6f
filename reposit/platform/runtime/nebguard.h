#pragma once
// Scoped guard over an NEBThreadMutex: acquires on construction, releases early on release() and
// otherwise on destruction.

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/nebthread.h"

class NEBGuard {
  public:
    explicit NEBGuard(NEBThreadMutex& mutex) : m_mutex(&mutex) { m_held = QVASSERT(m_mutex->acquire() == 0); }
    ~NEBGuard() { release(); }
    NEBGuard(const NEBGuard&) = delete;
    NEBGuard& operator=(const NEBGuard&) = delete;

    void release() {
        if (m_held) {
            m_held = 0;
            QVASSERT(m_mutex->release() == 0);
        }
    }

  private:
    NEBThreadMutex* m_mutex;
    int m_held = 0;
};
