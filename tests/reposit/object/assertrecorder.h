#pragma once
// Installs a handler that counts failed assertions for the life of the recorder.

#include <string>
#include <vector>

#include "assert/qvassert.h"

class AssertRecorder {
  public:
    AssertRecorder() {
        s_count = 0;
        m_previous = qvSetAssertHandler(&AssertRecorder::record);
    }
    ~AssertRecorder() { qvSetAssertHandler(m_previous); }
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    int count() const { return s_count; }
    void reset() { s_count = 0; }

  private:
    static void record(const char*, int) { ++s_count; }
    static inline int s_count = 0;
    QvAssertHandler m_previous;
};
