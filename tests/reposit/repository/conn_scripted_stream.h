#pragma once
// A socket stream whose transfers follow a script, for the connection module's chunking, retry and
// failure rules. Each step describes one call: its result, the bytes it moves and the error it
// leaves in errno; a step may repeat. Without a step, a send takes everything and a receive
// reads from the input bytes, reporting a close when they run out.

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "reposit/platform/runtime/nebsocket.h"

struct StreamStep {
    int rc;        // result of the call
    size_t bytes;  // bytes moved (never more than asked)
    int error;     // errno after the call
    int repeat = 1;
};

class ScriptedStream : public NEBSocketStream {
  public:
    explicit ScriptedStream(int* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~ScriptedStream() override {
        if (m_destroyed) ++*m_destroyed;
    }

    int sendN(const void* buf, size_t n, const NEBTimeValue*, size_t* transferred) override {
        sendSizes.push_back(n);
        const char* p = static_cast<const char*>(buf);
        if (sendScript.empty()) {
            sent.append(p, n);
            *transferred = n;
            return static_cast<int>(n);
        }
        StreamStep step = take(sendScript);
        size_t moved = step.bytes < n ? step.bytes : n;
        sent.append(p, moved);
        *transferred = moved;
        errno = step.error;
        return step.rc;
    }

    int recvN(void* buf, size_t n, const NEBTimeValue*, size_t* transferred) override {
        recvSizes.push_back(n);
        char* p = static_cast<char*>(buf);
        if (!recvScript.empty()) {
            StreamStep step = take(recvScript);
            size_t moved = readInput(p, step.bytes < n ? step.bytes : n);
            *transferred = moved;
            errno = step.error;
            return step.rc;
        }
        size_t moved = readInput(p, n);
        *transferred = moved;
        if (moved == n) return static_cast<int>(n);
        errno = 0;
        return 0;
    }

    // Data is always there to read, and none is taken ahead: the receive's script decides what
    // each read finds.
    int waitAndRecv(void*, size_t, const NEBTimeValue*, size_t* transferred) override {
        *transferred = 0;
        return 0;
    }
    int enable(int) override { return 0; }
    int close() override {
        ++closed;
        return 0;
    }

    std::deque<StreamStep> sendScript;
    std::deque<StreamStep> recvScript;
    std::vector<size_t> sendSizes;
    std::vector<size_t> recvSizes;
    std::string sent;
    std::string input;
    int closed = 0;

  private:
    static StreamStep take(std::deque<StreamStep>& script) {
        StreamStep step = script.front();
        if (--script.front().repeat <= 0) script.pop_front();
        return step;
    }
    size_t readInput(char* p, size_t n) {
        size_t avail = input.size() - m_pos;
        size_t moved = n < avail ? n : avail;
        std::memcpy(p, input.data() + m_pos, moved);
        m_pos += moved;
        return moved;
    }

    size_t m_pos = 0;
    int* m_destroyed;
};
