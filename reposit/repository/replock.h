#pragma once
// The options that travel with a lock request, and the connection option word.

#include <cstdint>

#include "reposit/repository/usrthrid.h"

class RLockOptions {
  public:
    RLockOptions() = default;
    RLockOptions(const RLockOptions&) = default;
    RLockOptions& operator=(const RLockOptions&) = default;
    ~RLockOptions() = default;

    // The connection holding a conflicting lock; the host fills it when a lock fails.
    void setConflictorConnID(const RUserThreadID& id) { m_conflictorConnID = id; }
    RUserThreadID getConflictorConnID() const { return m_conflictorConnID; }
    // Non-zero when the lock must not show messages.
    void setSilent(int silent) { m_silent = silent; }
    int isSilent() const { return m_silent; }

  private:
    RUserThreadID m_conflictorConnID;
    int m_silent = 0;
};

// One option word; the library gives it no meaning.
class RConnectOptions {
  public:
    RConnectOptions() = default;
    explicit RConnectOptions(uint32_t word) : m_word(word) {}
    RConnectOptions(const RConnectOptions&) = default;
    RConnectOptions& operator=(const RConnectOptions&) = default;
    ~RConnectOptions() = default;

    uint32_t getWord() const { return m_word; }
    void setWord(uint32_t word) { m_word = word; }

  private:
    uint32_t m_word = 0;
};
