// Plays a hostile peer over a real TCP connection on the loopback address (127.0.0.1 only) to the
// socket layer's receive paths: NEBSocketStream::recvN and waitAndRecv with their time-outs, the
// TLS handshake of a server, TLS reads, and the connection module's frame reads over a real
// stream. The peer is a thread that sends the fuzzer's bytes in pieces, then closes, resets,
// half-closes or just stops while the receiving side reads until it gives up.
//
// Input: two control bytes, then the peer's bytes.
//   byte 0, bits 0-1: what the module expects (request, reply, identity request, identity reply);
//           bits 2-3: how the peer ends (close, reset, half-close, stay silent until the
//           receiver is done); bits 4-5: the pieces the peer sends (all at once, 1 byte, 7
//           bytes, 100 bytes with a pause after each); bit 6: a poll function is installed;
//           bit 7: raw stream reads instead of the module.
//   byte 1, bits 0-1: plain TCP (0 or 3), a TLS server handshake against the peer's raw bytes
//           (1), or TLS both ways with the peer's bytes sent inside it (2); bits 2-7: the sizes
//           of the raw reads, and whether every other one waits for what has come.
// Bounds: the input's size (kMaxInput); every read has a time-out of a few milliseconds, a frame
// may take 200 ms, the module reads at most kMaxFrames frames, and the peer's pauses are short,
// so one input takes well under a second.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/runtime/neblog.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/runtime/nebtime.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/host/loopback.h"

namespace {

constexpr size_t kMaxInput = 65536;
constexpr int kMaxFrames = 16;

NEBSocketAcceptor s_acceptor;
NEBInetAddr s_address;
LoopbackCerts s_certs;
std::unique_ptr<NEBTlsContext> s_serverTls;
std::unique_ptr<NEBTlsContext> s_clientTls;

void fail(const char* what) {
    std::fprintf(stderr, "socket_peer_fuzz: %s\n", what);
    std::abort();
}

void removeCerts() {
    s_certs.remove();
}

struct Connection {
    NEBSocketStream receiver;  // the library's side
    NEBSocketStream peer;      // the hostile side
};

// A connected pair over the loopback listener; false when the system refuses one.
bool connectPair(Connection& c) {
    NEBSocketConnector connector;
    const NEBTimeValue timeout(1, 0);
    if (connector.connect(c.peer, s_address, &timeout, NEBInetAddr::any, 0, 0, 0, 2, 0) != 0) return false;
    return s_acceptor.accept(c.receiver, nullptr, &timeout) == 0;
}

struct PeerPlan {
    const uint8_t* bytes;
    size_t size;
    size_t piece;
    bool pause;
    int ending;  // 0 close, 1 reset, 2 half-close, 3 silent
    bool tls;
};

// Sends the bytes as planned, then ends the connection as planned (a silent peer is closed by the
// caller once the receiver is done).
void runPeer(NEBSocketStream& peer, const PeerPlan& plan) {
    const NEBTimeValue timeout(0, 200000);
    if (plan.tls && peer.startTlsClient(*s_clientTls, "127.0.0.1", &timeout) != 0) {
        (void)peer.close();  // the run looks for crashes only
        return;
    }
    for (size_t done = 0; done < plan.size;) {
        const size_t n = std::min(plan.piece, plan.size - done);
        size_t sent = 0;
        if (peer.sendN(plan.bytes + done, n, &timeout, &sent) != static_cast<int>(n)) break;
        done += n;
        if (plan.pause) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const int fd = peer.getHandle();
    switch (plan.ending) {
        case 0:
            (void)peer.close();  // the run looks for crashes only
            break;
        case 1: {
            // An abortive close: the receiver sees a reset, not an end of stream.
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            (void)peer.close();  // the run looks for crashes only
            break;
        }
        case 2:
            shutdown(fd, SHUT_WR);
            break;
        default:
            break;
    }
}

// Lets a stalled read go on a few times, then stops it.
int pollAFewTimes(void* data, unsigned& appErrno, QvUString&, unsigned, unsigned) {
    unsigned& calls = *static_cast<unsigned*>(data);
    if (++calls < 3) return 0;
    appErrno = 99;
    return -1;
}

void receiveFrames(NEBSocketStream& stream, uint8_t control) {
    RConnModule module;
    (void)module.setSocketStream(&stream);  // a fresh module takes any stream
    module.setMaxPayloadSize(1u << 20);
    module.setNoBufferPause(NEBTimeValue(0, 0));
    module.setFrameTimeLimit(NEBTimeValue(0, 200000));
    unsigned polls = 0;
    if (control & 0x40) module.setSockPollFunc(&pollAFewTimes, &polls);
    const NEBTimeValue timeout(0, 5000);
    for (int frame = 0; frame < kMaxFrames && module.getSocketStream(); ++frame) {
        polls = 0;
        int rc = -1;
        switch (control & 3) {
            case 0: {
                RRequestMsg* msg = nullptr;
                rc = module.receiveRequest(msg, &timeout, nullptr, 1);
                delete msg;
                break;
            }
            case 1: {
                RReplyMsg* msg = nullptr;
                rc = module.receiveReply(msg, &timeout, nullptr, 1);
                delete msg;
                break;
            }
            case 2: {
                TIdentityRequest* msg = nullptr;
                rc = module.receiveRequest(msg, &timeout, nullptr);
                delete msg;
                break;
            }
            default: {
                TIdentityReply* msg = nullptr;
                rc = module.receiveReply(msg, &timeout, nullptr, 1);
                delete msg;
                break;
            }
        }
        if (rc != 0 && module.getAppErrno() == 0) fail("a failed receive without an error number");
    }
    module.disconnect();
}

void receiveRaw(NEBSocketStream& stream, uint8_t sizes) {
    static const size_t kSizes[] = {1, 3, 16, 100, 4096, 70000};
    std::vector<char> buffer(70000);
    const NEBTimeValue timeout(0, 3000);
    for (int read = 0; read < 64; ++read) {
        const size_t n = kSizes[(sizes >> (read % 3)) % 6];
        size_t transferred = 0;
        int rc;
        if ((sizes >> 5) & 1 && read % 2)
            rc = stream.waitAndRecv(buffer.data(), n, &timeout, &transferred);
        else
            rc = stream.recvN(buffer.data(), n, &timeout, &transferred);
        if (transferred > n) fail("a read moved more than asked");
        if (rc == static_cast<int>(n) && transferred != n) fail("a whole read that moved less");
        if (rc == -1 || (rc == 0 && transferred == 0 && !((sizes >> 5) & 1))) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcommon::failOnAssertions();
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    loopback.sin_port = 0;
    NEBInetAddr local;
    local.setSockAddr(loopback);
    if (s_acceptor.open(local, 64) != 0 || s_acceptor.getLocalAddr(s_address) != 0) fail("no loopback listener");
    if (s_certs.create() != 0) fail("no certificates");
    std::atexit(removeCerts);
    s_serverTls = NEBTlsContext::createServer(s_certs.serverCertFile.c_str(), s_certs.serverKeyFile.c_str());
    s_clientTls = NEBTlsContext::createClient(s_certs.caFile.c_str());
    if (!s_serverTls || !s_clientTls) fail("no TLS contexts");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    const uint8_t layer = data[1];
    static const size_t kPieces[] = {kMaxInput, 1, 7, 100};
    const int tlsMode = (layer & 3) == 3 ? 0 : layer & 3;
    PeerPlan plan{data + 2, size - 2, kPieces[(control >> 4) & 3], ((control >> 4) & 3) == 3,
                  (control >> 2) & 3, tlsMode == 2};

    Connection c;
    if (!connectPair(c)) return 0;
    std::thread peer([&] { runPeer(c.peer, plan); });
    bool receiving = true;
    if (tlsMode != 0) {
        const NEBTimeValue timeout(0, 200000);
        receiving = c.receiver.startTlsServer(*s_serverTls, &timeout) == 0;
        if (tlsMode == 1 && receiving && plan.size > 0) fail("a handshake of the peer's raw bytes passed");
    }
    if (receiving) {
        if (control & 0x80)
            receiveRaw(c.receiver, layer >> 2);
        else
            receiveFrames(c.receiver, control);
    }
    (void)c.receiver.close();  // the run looks for crashes only
    peer.join();
    (void)c.peer.close();  // the run looks for crashes only
    return 0;
}
