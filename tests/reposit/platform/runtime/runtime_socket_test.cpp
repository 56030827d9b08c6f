/*
 * Exercises the error number mapping and the TCP stream, connector and acceptor classes against
 * real sockets on the loopback address. Most stream tests start from a StreamPair, send a known
 * byte pattern through one end and check what the other end reports. Two results matter in each
 * transfer: the return code, and the separate count of bytes moved, which stays meaningful when
 * the call fails or the peer closes. Error checks read errno, which holds the runtime's mapped
 * number and not always the system's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/runtime/nebtime.h"

namespace {

// A connected pair of streams over 127.0.0.1.
struct StreamPair {
    // Being a member, the acceptor goes on listening for as long as the pair lives.
    NEBSocketAcceptor acceptor;
    NEBSocketStream client;
    NEBSocketStream server;

    StreamPair() {
        NEBInetAddr local;
        // Port 0 lets the system pick a free port, so tests do not collide; getLocalAddr then
        // tells which port to connect to.
        EXPECT_EQ(0, local.set(0, "127.0.0.1"));
        EXPECT_EQ(0, acceptor.open(local));
        NEBInetAddr bound;
        EXPECT_EQ(0, acceptor.getLocalAddr(bound));
        NEBSocketConnector connector;
        // Connecting before accepting works on one thread, because the kernel completes the
        // connection for a listening socket and queues it until accept takes it.
        EXPECT_EQ(0, connector.connect(client, bound, nullptr, NEBInetAddr::any, 0, 0, 0, 2, 0));
        NEBTimeValue wait(5);
        EXPECT_EQ(0, acceptor.accept(server, nullptr, &wait));
    }
};

std::vector<unsigned char> pattern(size_t n) {
    std::vector<unsigned char> v(n);
    // Neighbouring bytes differ (7, 138, 13, ...), since the sum is cut to 8 bits: 2 * 131 + 7 =
    // 269 becomes 13. A lost or shifted byte therefore shows up in the comparison.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

}  // namespace

TEST(NebErrno, MapsTheNumbersCallersTestAndPassesOthersThrough) {
    // The mapping must be reversible: each mapped number has to lead back to the system number it
    // came from. The last two entries stand for numbers that pass through unchanged.
    struct Case {
        int system;
        int mapped;
    } cases[] = {{EINTR, 10004},   {EAGAIN, 10035},          {EMSGSIZE, 10040}, {ENOBUFS, 10055},
                 {ETIMEDOUT, 121}, {ECONNRESET, ECONNRESET}, {EPIPE, EPIPE}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.mapped, nebMapErrno(c.system)) << c.system;
        EXPECT_EQ(c.system, nebSystemErrno(c.mapped)) << c.mapped;
    }
    QvUString text;
    NEBOS::getErrorMsg(NEB_ERR_NOBUFS, text);
    EXPECT_FALSE(text.isEmpty());
}

TEST(NebErrno, ASystemNumberEqualToOursIsMovedAsideAndKeepsItsText) {
    // On Linux errno 121 is a remote I/O error, not the runtime's time-out.
    const int mapped = nebMapErrno(EREMOTEIO);
    // ETIMEDOUT is mapped to 121, so an EREMOTEIO passed through unchanged would look like a
    // time-out to callers.
    EXPECT_NE(NEB_ERR_TIMEOUT, mapped);
    EXPECT_EQ(EREMOTEIO, nebSystemErrno(mapped));
    errno = 0;
    nebSetErrno(EREMOTEIO);
    EXPECT_EQ(mapped, errno);

    char buf[256];
    // This is the GNU form of strerror_r, which returns the text and need not write it into buf.
    const std::string own = strerror_r(EREMOTEIO, buf, sizeof buf);
    QvUString text, timeoutText;
    NEBOS::getErrorMsg(mapped, text);
    NEBOS::getErrorMsg(NEB_ERR_TIMEOUT, timeoutText);
    EXPECT_EQ(own, text.toUtf8());
    EXPECT_NE(timeoutText, text);
}

TEST(NebSocketStream, MovesExactlyNBytesBothWays) {
    StreamPair pair;
    // Larger than the socket buffers, so the writer meets a full buffer and must wait.
    const std::vector<unsigned char> out = pattern(8 * 1024 * 1024 + 3);
    std::vector<unsigned char> in(out.size());
    size_t received = 0;
    // Neither a byte count nor the error result, so a receive that never stored its result is
    // noticed.
    int rc = -2;
    // The receiver needs its own thread: with both ends on one thread, sendN would wait for room
    // that nobody makes.
    std::thread reader([&] { rc = pair.server.recvN(in.data(), in.size(), nullptr, &received); });
    size_t sent = 0;
    EXPECT_EQ(static_cast<int>(out.size()), pair.client.sendN(out.data(), out.size(), nullptr, &sent));
    // The join must come before the checks, since rc and received are plain variables written by
    // the reader.
    reader.join();
    EXPECT_EQ(out.size(), sent);
    EXPECT_EQ(static_cast<int>(out.size()), rc);
    EXPECT_EQ(out.size(), received);
    EXPECT_EQ(out, in);
}

TEST(NebSocketStream, RecvGivesZeroWithTheCountWhenThePeerCloses) {
    StreamPair pair;
    const std::vector<unsigned char> out = pattern(100);
    size_t sent = 0;
    ASSERT_EQ(100, pair.client.sendN(out.data(), out.size(), nullptr, &sent));
    EXPECT_EQ(0, pair.client.close());
    std::vector<unsigned char> in(200);
    size_t received = 99;
    // Asked for 200 bytes with only 100 sent, recvN returns 0 for the close and not the 100 it
    // got; only the count tells that data arrived.
    EXPECT_EQ(0, pair.server.recvN(in.data(), in.size(), nullptr, &received));
    EXPECT_EQ(100u, received);
}

TEST(NebSocketStream, TimeOutGivesTheRuntimeTimeOutErrorAndThePartialCount) {
    StreamPair pair;
    const std::vector<unsigned char> out = pattern(10);
    size_t sent = 0;
    ASSERT_EQ(10, pair.client.sendN(out.data(), out.size(), nullptr, &sent));
    std::vector<unsigned char> in(16);
    size_t received = 0;
    NEBTimeValue timeout = NEBTimeValue::fromMsec(50);
    NEBTimeValue start = NEBOS::getTimeOfDay();
    errno = 0;
    // Ten of the sixteen bytes are there, and the other six never come. The call fails, yet the
    // ten are in the buffer and counted.
    EXPECT_EQ(-1, pair.server.recvN(in.data(), in.size(), &timeout, &received));
    EXPECT_EQ(NEB_ERR_TIMEOUT, errno);
    EXPECT_EQ(10u, received);
    EXPECT_TRUE(timeout <= NEBOS::getTimeOfDay() - start);
}

TEST(NebSocketStream, WaitAndRecvTakesWhatHasComeOrTimesOut) {
    StreamPair pair;
    std::vector<unsigned char> in(64);
    size_t moved = 99;
    // A time-out of 0 only looks for data, while 50 really waits; both must end in the same error
    // with the count set to 0.
    for (int64_t ms : {0, 50}) {
        NEBTimeValue timeout = NEBTimeValue::fromMsec(ms);
        NEBTimeValue start = NEBOS::getTimeOfDay();
        errno = 0;
        EXPECT_EQ(-1, pair.server.waitAndRecv(in.data(), in.size(), &timeout, &moved)) << ms;
        EXPECT_EQ(NEB_ERR_TIMEOUT, errno) << ms;
        EXPECT_EQ(0u, moved) << ms;
        EXPECT_TRUE(timeout <= NEBOS::getTimeOfDay() - start) << ms;
    }

    // Bytes that come while it waits are taken, up to max; the rest stay for the next read.
    const std::vector<unsigned char> out = pattern(10);
    std::thread writer([&] {
        // Gives the main thread time to be waiting already when the bytes arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t sent = 0;
        pair.client.sendN(out.data(), out.size(), nullptr, &sent);
    });
    NEBTimeValue wait(5);
    // Unlike recvN, this returns 0 on success and gives the number of bytes only through moved.
    ASSERT_EQ(0, pair.server.waitAndRecv(in.data(), 4, &wait, &moved));
    writer.join();
    ASSERT_GE(moved, 1u);
    ASSERT_LE(moved, 4u);
    size_t rest = 0;
    // Reads the remainder behind what was taken: if moved is 4, six bytes go to in[4] onwards, and
    // the ten together must match the pattern.
    ASSERT_EQ(static_cast<int>(10 - moved), pair.server.recvN(in.data() + moved, 10 - moved, &wait, &rest));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));

    // The peer's close ends the wait with nothing taken; the next receive reports it.
    EXPECT_EQ(0, pair.client.close());
    EXPECT_EQ(0, pair.server.waitAndRecv(in.data(), in.size(), nullptr, &moved));
    EXPECT_EQ(0u, moved);
    EXPECT_EQ(0, pair.server.recvN(in.data(), 1, nullptr, &moved));

    NEBSocketStream closed;
    EXPECT_EQ(-1, closed.waitAndRecv(in.data(), in.size(), &wait, &moved));
}

TEST(NebSocketStream, SendToAClosedPeerFailsWithoutASignal) {
    StreamPair pair;
    // By default a write to a broken connection raises SIGPIPE, which ends the process, so merely
    // reaching the checks below shows that sendN holds the signal back.
    EXPECT_EQ(0, pair.server.close());
    const std::vector<unsigned char> out = pattern(1024 * 1024);
    size_t sent = 0;
    int rc = 0;
    // The first writes may still be accepted by the kernel; the reset arrives soon after.
    for (int i = 0; i < 50 && rc != -1; ++i) rc = pair.client.sendN(out.data(), out.size(), nullptr, &sent);
    EXPECT_EQ(-1, rc);
    // Which error appears depends on whether the reset is met during a send or was taken in before
    // it. Both numbers are the same in mapped and system form.
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(NebSocketStream, OptionsNeedAnOpenSocket) {
    NEBSocketStream closed;
    EXPECT_EQ(-1, closed.enable(NEB_TCP_NODELAY));
    EXPECT_EQ(-1, closed.setSendBufferSize(65536));
    // Starts at 1 to show that a failed send sets the count to 0.
    size_t moved = 1;
    char b = 0;
    EXPECT_EQ(-1, closed.sendN(&b, 1, nullptr, &moved));
    EXPECT_EQ(0u, moved);

    StreamPair pair;
    EXPECT_EQ(0, pair.client.enable(NEB_TCP_NODELAY));
    EXPECT_EQ(0, pair.client.setSendBufferSize(65536));
    EXPECT_EQ(0, pair.client.setRecvBufferSize(65536));
}

TEST(NebSocketConnector, RefusedAndUnresolvableTargetsFail) {
    NEBInetAddr addr;
    // The .invalid domain is reserved and never resolves.
    EXPECT_EQ(-1, addr.set(1, "no-such-host.invalid"));
    // The cast picks the char overload; a bare nullptr would fit the char16_t one as well.
    EXPECT_EQ(-1, addr.set(1, static_cast<const char*>(nullptr)));

    // A port that was just released is not listening.
    NEBInetAddr bound;
    {
        // Leaving this scope closes the listening socket, while bound keeps the address and port
        // for the attempt below.
        NEBSocketAcceptor acceptor;
        NEBInetAddr local;
        ASSERT_EQ(0, local.set(0, u"127.0.0.1"));
        ASSERT_EQ(0, acceptor.open(local));
        ASSERT_EQ(0, acceptor.getLocalAddr(bound));
    }
    EXPECT_EQ("127.0.0.1", bound.getHostAddr());
    NEBSocketStream stream;
    NEBSocketConnector connector;
    errno = 0;
    EXPECT_EQ(-1, connector.connect(stream, bound, nullptr, NEBInetAddr::any, 0, 0, 0, 2, 0));
    EXPECT_EQ(ECONNREFUSED, errno);
    // A refused connection must leave no handle behind in the stream.
    EXPECT_EQ(-1, stream.getHandle());
}

TEST(NebSocketAcceptor, AcceptTimesOut) {
    NEBSocketAcceptor acceptor;
    NEBInetAddr local;
    ASSERT_EQ(0, local.set(0, "127.0.0.1"));
    ASSERT_EQ(0, acceptor.open(local));
    NEBSocketStream stream;
    NEBTimeValue timeout = NEBTimeValue::fromMsec(20);
    // Nobody connects, so the wait runs out and accept fails with the runtime's time-out number.
    EXPECT_EQ(-1, acceptor.accept(stream, nullptr, &timeout));
    EXPECT_EQ(NEB_ERR_TIMEOUT, errno);
}
