// Plays a peer that sends arbitrary bytes to the connection module: headers, payload lengths and
// payloads are all the fuzzer's. The module reads frame after frame from an in-memory stream
// until it closes the connection or the bytes run out; what it hands out is sent back, as a
// server answering would. The same bytes are also decoded as one frame held in memory.
//
// Input: one control byte, then the peer's bytes. The control byte picks what the module expects
// (request, reply or either identity object), the pieces the peer's bytes arrive in, and how the
// stream misbehaves: every n-th receive call may move part of what was asked and fail as
// interrupted, out of buffer space or timed out, with a poll function installed or not.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/runtime/nebtime.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Payloads larger than this are refused unread; the fuzzer's inputs are far smaller anyway, and a
// large announced size then only exercises the refusal.
constexpr uint32_t kMaxPayload = 1u << 20;
constexpr int kMaxFrames = 64;

class PeerStream : public NEBSocketStream {
  public:
    PeerStream(const uint8_t* data, size_t size, unsigned faultEvery, int faultError, size_t piece)
        : m_data(data), m_size(size), m_faultEvery(faultEvery), m_faultError(faultError), m_piece(piece) {}

    int sendN(const void*, size_t n, const NEBTimeValue*, size_t* transferred) override {
        *transferred = n;
        return static_cast<int>(n);
    }

    int recvN(void* buf, size_t n, const NEBTimeValue*, size_t* transferred) override {
        ++m_calls;
        const size_t avail = m_size - m_pos;
        if (m_faultEvery && m_calls % m_faultEvery == 0 && n > 1) {
            // A partial transfer that fails: the module must resume at the right place.
            size_t moved = std::min(avail, n / 2);
            std::memcpy(buf, m_data + m_pos, moved);
            m_pos += moved;
            *transferred = moved;
            errno = m_faultError;
            return -1;
        }
        const size_t moved = n < avail ? n : avail;
        std::memcpy(buf, m_data + m_pos, moved);
        m_pos += moved;
        *transferred = moved;
        errno = 0;
        return moved == n ? static_cast<int>(n) : 0;  // 0: the peer closed
    }

    // Takes what has come, up to max: the peer's bytes arrive in pieces of up to `piece` bytes.
    int waitAndRecv(void* buf, size_t max, const NEBTimeValue*, size_t* transferred) override {
        ++m_calls;
        if (m_faultEvery && m_calls % m_faultEvery == 0) {
            *transferred = 0;
            errno = m_faultError;
            return -1;
        }
        const size_t avail = m_size - m_pos;
        size_t moved = std::min({max, avail, m_piece});
        std::memcpy(buf, m_data + m_pos, moved);
        m_pos += moved;
        *transferred = moved;
        errno = 0;
        return 0;
    }

    int enable(int) override { return 0; }
    int setSendBufferSize(unsigned) override { return 0; }
    int setRecvBufferSize(unsigned) override { return 0; }
    int close() override { return 0; }

    bool drained() const { return m_pos >= m_size; }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    unsigned m_calls = 0;
    unsigned m_faultEvery;
    int m_faultError;
    size_t m_piece;
};

// Lets a stalled read go on a few times, then stops it.
int pollAFewTimes(void* data, unsigned& appErrno, QvUString&, unsigned, unsigned) {
    unsigned& calls = *static_cast<unsigned*>(data);
    if (++calls < 4) return 0;
    appErrno = 99;
    return -1;
}

// A few frames of the largest payloads the fuzzer makes.
constexpr size_t kMaxInput = 262144;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    if (size < 1) return 0;
    const uint8_t control = data[0];
    static const int kFaults[] = {NEB_ERR_INTERRUPTED, NEB_ERR_NOBUFS, NEB_ERR_TIMEOUT, ECONNRESET};
    const unsigned faultEvery = (control >> 2) & 7;  // 0: a well-behaved stream
    static const size_t kPieces[] = {65536, 1, 7, 16};
    PeerStream stream(data + 1, size - 1, faultEvery, kFaults[(control >> 5) & 3],
                      kPieces[(control ^ (control >> 4)) & 3]);

    RConnModule module;
    (void)module.setSocketStream(&stream);  // a fresh module takes any stream
    module.setMaxPayloadSize(kMaxPayload);
    module.setNoBufferPause(NEBTimeValue(0, 0));
    unsigned polls = 0;
    if (control & 0x80) module.setSockPollFunc(&pollAFewTimes, &polls);
    const NEBTimeValue timeout(1, 0);

    for (int frame = 0; frame < kMaxFrames && module.getSocketStream() && !stream.drained(); ++frame) {
        polls = 0;
        // Each frame read is echoed back; the echo may fail on a closed peer, which is no fault.
        switch (control & 3) {
            case 0: {
                RRequestMsg* msg = nullptr;

                if (module.receiveRequest(msg, &timeout, nullptr, 1) == 0) {
                    std::unique_ptr<RRequestMsg> owned(msg);
                    (void)module.sendRequest(msg, &timeout, nullptr, 1);
                }
                break;
            }
            case 1: {
                RReplyMsg* msg = nullptr;
                if (module.receiveReply(msg, &timeout, nullptr, 1) == 0) {
                    std::unique_ptr<RReplyMsg> owned(msg);
                    (void)module.sendReply(msg, &timeout, nullptr, 1);
                }
                break;
            }
            case 2: {
                TIdentityRequest* msg = nullptr;
                if (module.receiveRequest(msg, &timeout, nullptr) == 0) {
                    std::unique_ptr<TIdentityRequest> owned(msg);
                    (void)module.sendRequest(msg, &timeout, 1);
                }
                break;
            }
            default: {
                TIdentityReply* msg = nullptr;
                if (module.receiveReply(msg, &timeout, nullptr, 1) == 0) {
                    std::unique_ptr<TIdentityReply> owned(msg);
                    (void)module.sendReply(msg, &timeout);
                }
                break;
            }
        }
    }
    module.disconnect();

    TObject* decoded = nullptr;
    const unsigned error = RConnModule::decodeFrame(data + 1, size - 1, decoded, kMaxPayload);
    // An object exactly when no error.
    if ((error == 0) != (decoded != nullptr)) __builtin_trap();
    delete decoded;
    return 0;
}
