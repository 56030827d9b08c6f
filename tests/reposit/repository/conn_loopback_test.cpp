#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/reposit/repository/conn_frames.h"
#include "tests/reposit/repository/conn_logrecorder.h"
#include "tests/host/loopback.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "reposit/platform/runtime/neberror.h"
#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

// The limit given to single socket operations and whole sends and receives. It only bounds a hang;
// tests that measure time expect to finish far below it.
const NEBTimeValue kWait(10);

// Builds a request whose objects can be told apart: object i has number 100 + i and version 1 + i
// % 3, so the first four are 100/1, 101/2, 102/3 and 103/1. The caller owns the request.
RRequestMsg* requestWithIds(int count) {
    auto* request = new RRequestMsg;
    request->word1 = 11;
    request->word4 = 44;
    for (int i = 0; i < count; ++i) request->insertTObject(new RObjectID(21, 1, 7, 100 + i, 1 + i % 3));
    return request;
}

// A raw peer: a plain stream connected to the server, for bytes the module would never send.
std::unique_ptr<NEBSocketStream> rawPeer(uint16_t port) {
    NEBInetAddr remote;
    EXPECT_EQ(0, remote.set(port, "127.0.0.1"));
    auto stream = std::make_unique<NEBSocketStream>();
    NEBSocketConnector connector;
    EXPECT_EQ(0, connector.connect(*stream, remote, &kWait, NEBInetAddr::any, 0, 0, 0, 2, 0));
    return stream;
}

// The process's address space in KiB.
long addressSpaceKib() {
    // VmSize counts mapped memory whether or not it has been touched, so a buffer that is merely
    // allocated for an announced length shows up here, where resident memory could miss it. The
    // result stays -1 when the file or the line cannot be read, and the caller checks for that.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmSize: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

// Uses the steady clock, so setting the system time during a test cannot distort the measured
// span.
double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// Sends an identity request and then an object request over one connection. The server counts the
// two kinds separately, so each counter ends at 1.
TEST(ConnLoopback, RequestWithObjectsAndReplyCompareEqual) {
    LoopbackServer server;
    ASSERT_EQ(0, server.start());
    RConnModule client;
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
    EXPECT_EQ(1, client.isConnected());
    EXPECT_EQ(0, client.enableTCPNoDelay());

    // The identity exchange first.
    TIdentityRequest hello(1, QvUString(u"conn test"));
    ASSERT_EQ(0, client.sendRequest(&hello, &kWait, 0));
    TIdentityReply* welcome = nullptr;
    ASSERT_EQ(0, client.receiveReply(welcome, &kWait, nullptr, 0));
    EXPECT_EQ(QvUString(u"loopback"), welcome->getServerName());
    EXPECT_EQ(0, welcome->getStatus());
    delete welcome;

    std::unique_ptr<RRequestMsg> request(requestWithIds(3));
    ASSERT_EQ(0, client.sendRequest(request.get(), &kWait, nullptr, 0));
    RReplyMsg* reply = nullptr;
    ASSERT_EQ(0, client.receiveReply(reply, &kWait, nullptr, 0));
    std::unique_ptr<RReplyMsg> owned(reply);
    EXPECT_EQ(11u, reply->word1);
    EXPECT_EQ(44u, reply->word4);
    // word5 of the reply was not set by the request: the echo fills it with the number of objects
    // it moved over.
    EXPECT_EQ(3u, reply->word5);
    ASSERT_EQ(3u, reply->numTObjects());
    for (unsigned i = 0; i < 3; ++i) {
        // The request still holds its objects after the send, because only their serialised form
        // travelled, so the two sides can be compared one by one.
        auto* sent = dynamic_cast<RObjectID*>(request->getTObject(i));
        auto* got = dynamic_cast<RObjectID*>(reply->getTObject(i));
        ASSERT_NE(nullptr, got);
        EXPECT_TRUE(*sent == *got);
        EXPECT_EQ(sent->versionNumber, got->versionNumber);
    }
    // Disconnecting first ends the conversation from the client's side, so the join does not have
    // to sit out the server's idle wait.
    client.disconnect();
    server.join();
    EXPECT_EQ(1, server.requestsServed());
    EXPECT_EQ(1, server.identitiesServed());
}

// The handler reads word1 as the number of objects to return. The object at index 49999 must carry
// number 49999, which shows that the end of the reply arrived and that the order held.
TEST(ConnLoopback, LargeReplyCrossesManyChunks) {
    LoopbackServer server([](RRequestMsg& request) {
        auto* reply = new RReplyMsg;
        for (unsigned i = 0; i < request.word1; ++i) reply->insertTObject(new RObjectID(21, 1, 7, i, 1));
        return reply;
    });
    ASSERT_EQ(0, server.start());
    RConnModule client;
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
    RRequestMsg request;
    request.word1 = 50000;  // well over a megabyte of reply
    ASSERT_EQ(0, client.sendRequest(&request, &kWait, nullptr, 0));
    RReplyMsg* reply = nullptr;
    ASSERT_EQ(0, client.receiveReply(reply, &kWait, nullptr, 0));
    EXPECT_EQ(50000u, reply->numTObjects());
    auto* last = dynamic_cast<RObjectID*>(reply->getTObject(49999));
    ASSERT_NE(nullptr, last);
    EXPECT_TRUE(*last == RObjectID(21, 1, 7, 49999, 1));
    delete reply;
}

// Tells a name that does not resolve (application error 1) from a host that refuses the connection
// (application error 2, with the socket's own error kept as the system error).
TEST(ConnLoopback, ConnectFailuresGiveTheirErrorNumbers) {
    QvLogFuncPtr old = RCmnShared::setLogFunctionPointer(recordLogCall);
    LogRecorder::instance().clear();
    RConnModule client;
    // The top-level domain .invalid is reserved and never delegated, so the lookup is expected to
    // fail wherever the test runs.
    EXPECT_EQ(-1, client.connect(u"no-such-host.invalid", 1, 0));
    EXPECT_EQ(1u, client.getAppErrno());
    EXPECT_EQ(1, LogRecorder::instance().count(51024));

    // A port nobody listens on any more.
    uint16_t port = 0;
    {
        // Starting and stopping a server yields a port number the system has just had free, which
        // is better than a fixed number that some other program might be listening on.
        LoopbackServer server;
        ASSERT_EQ(0, server.start());
        port = server.port();
        server.stop();
    }
    // The last argument asks for a quiet connect: the error numbers are still set, but message
    // 51147 is not logged.
    EXPECT_EQ(-1, client.connect(u"127.0.0.1", port, 1));
    EXPECT_EQ(2u, client.getAppErrno());
    EXPECT_EQ(static_cast<unsigned>(ECONNREFUSED), client.getSysErrno());
    EXPECT_EQ(0, client.isConnected());
    EXPECT_EQ(0, LogRecorder::instance().count(51147));  // quiet
    RCmnShared::setLogFunctionPointer(old);
}

// The limit belongs to the server alone. The client's send succeeds, and the refusal reaches it
// only as a closed connection when it waits for the reply.
TEST(ConnLoopback, ServerRefusesAnOversizedAnnouncementAndCloses) {
    LoopbackServer::Options options;
    options.maxPayload = 64;
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    RConnModule client;
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
    // Twenty objects serialise to far more than the 64 bytes the server accepts.
    std::unique_ptr<RRequestMsg> request(requestWithIds(20));
    ASSERT_EQ(0, client.sendRequest(request.get(), &kWait, nullptr, 0));
    RReplyMsg* reply = nullptr;
    // The server closes instead of answering.
    EXPECT_EQ(-1, client.receiveReply(reply, &kWait, nullptr, 1));
    EXPECT_EQ(2u, client.getAppErrno());
    server.join();
    // Error 31 on the server is the refused frame, while the client sees error 2, a socket
    // failure. The request never reached the handler, so nothing counts as served.
    EXPECT_EQ(31u, server.lastAppErrno());
    EXPECT_EQ(0, server.requestsServed());
}

// The limit under test covers the frame as a whole. With 400 ms for the frame and 40 ms between
// bytes, about ten bytes get through before the server gives up.
TEST(ConnLoopback, ATricklingPeerIsCutOffWhenItsFrameTimeRunsOut) {
    LoopbackServer::Options options;
    options.frameTimeLimit = NEBTimeValue::fromMsec(400);
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    std::unique_ptr<RRequestMsg> request(requestWithIds(4));
    const std::string frame = frameOf(*request);
    auto peer = rawPeer(server.port());
    // One byte every 40 ms: the whole frame would take several seconds, and every byte is
    // progress to a receive that only limits each socket call.
    const NEBTimeValue gap = NEBTimeValue::fromMsec(40);
    const auto t0 = std::chrono::steady_clock::now();
    size_t sent = 0;
    bool closedByServer = false;
    for (; sent < frame.size() && !closedByServer; ++sent) {
        size_t moved = 0;
        // The server sends nothing before a reply: readable means closed (a reset when bytes
        // were left unread).
        if (peer->sendN(frame.data() + sent, 1, &kWait, &moved) != 1) {
            closedByServer = true;
        } else {
            char byte = 0;
            size_t got = 0;
            // The read waits up to 40 ms and so also sets the pace. Success with no bytes is an
            // orderly close, a time-out means the connection is still open, and another error such
            // as a reset counts as closed.
            closedByServer = peer->waitAndRecv(&byte, 1, &gap, &got) == 0 ? got == 0 : errno != NEB_ERR_TIMEOUT;
        }
    }
    const double elapsed = secondsSince(t0);
    EXPECT_TRUE(closedByServer);
    EXPECT_LT(sent, frame.size());
    // Both bounds leave slack around the 400 ms limit: a cut before 350 ms would be too early, and
    // one after 2 s would mean that arriving bytes had extended the time.
    EXPECT_LT(elapsed, 2.0);
    EXPECT_GE(elapsed, 0.35);
    peer.reset();
    server.join();
    EXPECT_EQ(0, server.requestsServed());
    EXPECT_EQ(2u, server.lastAppErrno());
}

// Eight peers each announce 200 MiB but send only 1 KiB of it. The address space is sampled while
// the receives wait, to show that memory follows the bytes received and not the announced length.
TEST(ConnLoopback, PeersAnnouncingHugePayloadsCostOnlyWhatTheySend) {
    const int peers = 8;
    const uint32_t announced = 200u * 1024u * 1024u;
    NEBSocketAcceptor acceptor;
    NEBInetAddr local;
    // Port 0 lets the system pick a free port; getLocalAddr then tells which one the peers must
    // connect to.
    ASSERT_EQ(0, local.set(0, "127.0.0.1"));
    ASSERT_EQ(0, acceptor.open(local));
    NEBInetAddr bound;
    ASSERT_EQ(0, acceptor.getLocalAddr(bound));
    std::vector<std::unique_ptr<NEBSocketStream>> clients;
    std::vector<std::unique_ptr<RConnModule>> receivers;
    for (int i = 0; i < peers; ++i) {
        // The connect completes against the listening socket's queue, so one thread can connect
        // first and accept afterwards.
        clients.push_back(rawPeer(bound.getPort()));
        auto* accepted = new NEBSocketStream;
        ASSERT_EQ(0, acceptor.accept(*accepted, nullptr, &kWait));
        receivers.push_back(std::make_unique<RConnModule>());
        // This form of connect hands the accepted stream over to the module, so the test must not
        // delete it.
        ASSERT_EQ(0, receivers.back()->connect(accepted, new NEBInetAddr));
    }
    // Every receiver waits for its frame on its own thread, all started before measuring.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (auto& receiver : receivers) {
        threads.emplace_back([&failed, conn = receiver.get()] {
            RRequestMsg* request = nullptr;
            if (conn->receiveRequest(request, &kWait, nullptr, 1) != 0) ++failed;
            delete request;
        });
    }
    // Gives the threads time to start, so that their stacks are already part of the baseline and
    // do not count as growth.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = addressSpaceKib();
    ASSERT_GT(before, 0);
    THeader header(0);
    header.setBufferSize(announced);
    std::string start(reinterpret_cast<const char*>(header.data()), THeader::kSize);
    // Some payload follows the header, so each receive gets past the header and has begun to store
    // data when the sampling starts.
    start += std::string(1024, '\x52');
    for (auto& client : clients) {
        size_t moved = 0;
        ASSERT_EQ(static_cast<int>(start.size()), client->sendN(start.data(), start.size(), &kWait, &moved));
    }
    // While every receive waits for the rest, the largest growth seen stays small (the eight
    // announcements taken at their word would be 1.6 GiB).
    long grown = 0;
    // Forty samples 10 ms apart watch for about 400 ms and keep the peak, since a single reading
    // could miss a buffer that comes later or is soon freed.
    for (int i = 0; i < 40; ++i) {
        long now = addressSpaceKib();
        if (now - before > grown) grown = now - before;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(grown, 64L * 1024L) << "KiB";
    // Closing the peers breaks off the waiting receives. Each then fails, which is why the failure
    // count must equal the number of peers, and the threads can be joined without waiting for
    // kWait to run out.
    clients.clear();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(peers, failed.load());
}

// Messages below, at and above the payload a receive takes in one go arrive whole and in turn on
// one connection, with small ones between them.
TEST(ConnLoopback, MessagesAroundTheUpFrontSizeArriveWholeInTurn) {
    NEBSocketAcceptor acceptor;
    NEBInetAddr local;
    ASSERT_EQ(0, local.set(0, "127.0.0.1"));
    ASSERT_EQ(0, acceptor.open(local));
    NEBInetAddr bound;
    ASSERT_EQ(0, acceptor.getLocalAddr(bound));
    RConnModule sender;
    ASSERT_EQ(0, sender.connect(u"127.0.0.1", bound.getPort(), 1));
    auto* accepted = new NEBSocketStream;
    ASSERT_EQ(0, acceptor.accept(*accepted, nullptr, &kWait));
    RConnModule receiver;
    ASSERT_EQ(0, receiver.connect(accepted, new NEBInetAddr));

    const size_t upFront = RConnModule::kUpFrontPayload;
    std::vector<std::unique_ptr<TObject>> messages;
    for (size_t payload :
         {size_t(100), upFront - 1, upFront, size_t(100), upFront + 1, 3 * upFront, upFront}) {
        // messageOfSize takes the size of the whole frame, so the header is added to the payload
        // size wanted here. Whether the message is an identity request or a reply depends on which
        // of them fits.
        messages.push_back(messageOfSize(THeader::kSize + payload));
        ASSERT_NE(nullptr, messages.back()) << payload;
    }
    std::atomic<int> sendFailures{0};
    // The sender needs its own thread: the larger frames may not fit into the socket buffers, and
    // a send would then block with nobody reading.
    std::thread writer([&] {
        for (const auto& message : messages) {
            auto* request = dynamic_cast<const TIdentityRequest*>(message.get());
            const int rc = request
                               ? sender.sendRequest(request, &kWait, 1)
                               : sender.sendReply(dynamic_cast<const TIdentityReply*>(message.get()), &kWait);
            if (rc != 0) ++sendFailures;
        }
    });
    for (const auto& message : messages) {
        std::unique_ptr<TObject> got;
        // The receive must ask for the kind that was sent, because a typed receive refuses another
        // message kind.
        if (dynamic_cast<const TIdentityRequest*>(message.get())) {
            TIdentityRequest* request = nullptr;
            EXPECT_EQ(0, receiver.receiveRequest(request, &kWait, nullptr));
            got.reset(request);
        } else {
            TIdentityReply* reply = nullptr;
            EXPECT_EQ(0, receiver.receiveReply(reply, &kWait, nullptr, 1));
            got.reset(reply);
        }
        ASSERT_NE(nullptr, got);
        // Compares by serialising the received message again, so a difference in any serialised
        // field shows. On failure only the frame size is printed, not the bytes.
        EXPECT_TRUE(frameOf(*got) == frameOf(*message)) << frameOf(*message).size();
    }
    writer.join();
    EXPECT_EQ(0, sendFailures.load());
}

// One write carries five frames, so a receive may find later frames already waiting behind its
// own. It must neither lose those bytes nor take them for part of the current frame.
TEST(ConnLoopback, FramesThatArriveTogetherAreReadOneByOne) {
    NEBSocketAcceptor acceptor;
    NEBInetAddr local;
    ASSERT_EQ(0, local.set(0, "127.0.0.1"));
    ASSERT_EQ(0, acceptor.open(local));
    NEBInetAddr bound;
    ASSERT_EQ(0, acceptor.getLocalAddr(bound));
    auto peer = rawPeer(bound.getPort());
    auto* accepted = new NEBSocketStream;
    ASSERT_EQ(0, acceptor.accept(*accepted, nullptr, &kWait));
    RConnModule receiver;
    ASSERT_EQ(0, receiver.connect(accepted, new NEBInetAddr));

    // Small frames, an empty one and one larger than a read chunk, all sent in one piece.
    std::unique_ptr<RRequestMsg> a(requestWithIds(1)), b(requestWithIds(2)), big(requestWithIds(3000));
    // word2 marks each request, so the results show which frame was read and in what order.
    a->word2 = 1;
    b->word2 = 2;
    big->word2 = 3;
    THeader empty(0);
    std::string bytes = frameOf(*a) + frameOf(*b) +
                        std::string(reinterpret_cast<const char*>(empty.data()), THeader::kSize) +
                        frameOf(*big) + frameOf(*a);
    // More than three chunks of 32768 bytes, so the data cannot arrive in one read.
    ASSERT_GT(bytes.size(), 3u * 32768u);
    size_t moved = 0;
    std::thread writer([&] { peer->sendN(bytes.data(), bytes.size(), &kWait, &moved); });
    // One row per frame in the order sent. The third row is the empty frame: it gives an error and
    // no object, and the large request after it must still read.
    const struct {
        int result;
        unsigned word2;
        unsigned objects;
    } expected[] = {{0, 1, 1}, {0, 2, 2}, {-1, 0, 0}, {0, 3, 3000}, {0, 1, 1}};
    for (const auto& e : expected) {
        RRequestMsg* got = nullptr;
        ASSERT_EQ(e.result, receiver.receiveRequest(got, &kWait, nullptr, 1));
        std::unique_ptr<RRequestMsg> owned(got);
        if (e.result != 0) {
            // An empty payload is refused with error 31, but its frame ended exactly at the
            // header, so the stream is in step and the connection stays.
            EXPECT_EQ(31u, receiver.getAppErrno());
            EXPECT_EQ(1, receiver.isConnected());
            continue;
        }
        EXPECT_EQ(e.word2, got->word2);
        EXPECT_EQ(e.objects, got->numTObjects());
    }
    writer.join();
    EXPECT_EQ(bytes.size(), moved);
}

// Five peers connect and send nothing. With room for six connections the real client still gets a
// place, and its round trip must not wait for the others.
TEST(ConnLoopback, SilentClientsDoNotDelayAnotherOne) {
    LoopbackServer::Options options;
    options.maxConnections = 6;
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    std::vector<std::unique_ptr<NEBSocketStream>> silent;
    for (int i = 0; i < 5; ++i) silent.push_back(rawPeer(server.port()));
    const auto t0 = std::chrono::steady_clock::now();
    RConnModule client;
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
    std::unique_ptr<RRequestMsg> request(requestWithIds(2));
    ASSERT_EQ(0, client.sendRequest(request.get(), &kWait, nullptr, 0));
    RReplyMsg* reply = nullptr;
    ASSERT_EQ(0, client.receiveReply(reply, &kWait, nullptr, 0));
    EXPECT_EQ(2u, reply->numTObjects());
    delete reply;
    EXPECT_LT(secondsSince(t0), 2.0);  // the idle wait for each silent client is 10 s
    client.disconnect();
    // The silent peers are closed before the join, so the server does not have to wait for their
    // idle time to run out.
    silent.clear();
    server.join();
    EXPECT_EQ(1, server.requestsServed());
    EXPECT_EQ(6, server.connectionsAccepted());
}

// Calls the echo directly, without a socket. The echo moves the objects instead of copying them,
// so the request ends up empty.
TEST(ConnLoopback, EchoOfAHundredThousandObjectsMovesEveryObjectInOrder) {
    std::unique_ptr<RRequestMsg> request(requestWithIds(100000));
    std::unique_ptr<RReplyMsg> reply(LoopbackServer::echo(*request));
    EXPECT_EQ(0u, request->numTObjects());
    ASSERT_EQ(100000u, reply->numTObjects());
    EXPECT_EQ(100000u, reply->word5);
    EXPECT_TRUE(*dynamic_cast<RObjectID*>(reply->getTObject(0)) == RObjectID(21, 1, 7, 100, 1));
    // For the last object i is 99999, which gives number 100 + 99999 = 100099 and version 1 +
    // 99999 % 3 = 1.
    EXPECT_TRUE(*dynamic_cast<RObjectID*>(reply->getTObject(99999)) == RObjectID(21, 1, 7, 100099, 1));
}

// Creates the certificate files anew for each test and removes them afterwards. ASSERT in SetUp
// keeps the test body from running without them.
class ConnTls : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, certs.create()); }
    void TearDown() override { certs.remove(); }
    LoopbackCerts certs;
};

TEST_F(ConnTls, RequestAndReplyTravelUnderVerifiedTls) {
    // Both contexts are declared before the server and the client, which receive only raw pointers
    // to them. Locals are destroyed in reverse order, so the contexts outlive their users.
    auto serverTls = NEBTlsContext::createServer(certs.serverCertFile.c_str(), certs.serverKeyFile.c_str());
    auto clientTls = NEBTlsContext::createClient(certs.caFile.c_str());
    ASSERT_NE(nullptr, serverTls);
    ASSERT_NE(nullptr, clientTls);
    LoopbackServer::Options options;
    options.tls = serverTls.get();
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    RConnModule client;
    // The context has to be set before connect, which performs the handshake and so needs to know
    // whom to trust.
    client.setTlsContext(clientTls.get());
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
    EXPECT_EQ(1, client.getSocketStream()->isTls());
    std::unique_ptr<RRequestMsg> request(requestWithIds(2));
    ASSERT_EQ(0, client.sendRequest(request.get(), &kWait, nullptr, 0));
    RReplyMsg* reply = nullptr;
    ASSERT_EQ(0, client.receiveReply(reply, &kWait, nullptr, 0));
    ASSERT_EQ(2u, reply->numTObjects());
    EXPECT_TRUE(*dynamic_cast<RObjectID*>(reply->getTObject(1)) ==
                *dynamic_cast<RObjectID*>(request->getTObject(1)));
    delete reply;
}

// The client trusts a different authority from the one that signed the server's certificate.
// Connect must then fail as a whole and leave no connection, plain or encrypted, behind.
TEST_F(ConnTls, ServerCertificateFromAnotherAuthorityIsRejected) {
    auto serverTls = NEBTlsContext::createServer(certs.serverCertFile.c_str(), certs.serverKeyFile.c_str());
    auto clientTls = NEBTlsContext::createClient(certs.otherCaFile.c_str());
    ASSERT_NE(nullptr, serverTls);
    ASSERT_NE(nullptr, clientTls);
    LoopbackServer::Options options;
    options.tls = serverTls.get();
    options.idle = NEBTimeValue(2);
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    RConnModule client;
    client.setTlsContext(clientTls.get());
    EXPECT_EQ(-1, client.connect(u"127.0.0.1", server.port(), 1));
    EXPECT_EQ(2u, client.getAppErrno());
    EXPECT_EQ(0, client.isConnected());
    // A CA file that cannot be read gives no context at all, so a caller cannot go on with one
    // that lacks its authority.
    EXPECT_EQ(nullptr, NEBTlsContext::createClient((certs.dir + "/missing.pem").c_str()));
}

// Built and run under ThreadSanitizer as well: log calls from two threads while a third
// connects and sends through the same storage and log function.
TEST(ConnConcurrency, LoggingThreadsAndASendingThreadShareTheLogger) {
    // Counts records and discards their text. The counter is atomic because several threads log
    // through the one object.
    class QuietLog : public NEBLog {
      public:
        QuietLog() { setEnabledLevels(~0u); }
        void logMsgOutput(NEBLogMessageLevel, int, unsigned, const QvUString&) override { ++lines; }
        std::atomic<int> lines{0};
    };
    // The global storage has to exist before the logging is set up, and the teardown at the end
    // goes in the opposite order.
    g_pRepCmnStorage = new RCmnGlobalStorage;
    auto* log = new QuietLog;
    RCmnShared::initCommonLogging(log, nullptr, nullptr);

    LoopbackServer server;
    ASSERT_EQ(0, server.start());
    std::atomic<bool> done{false};
    // Each logging thread brackets its work with initThreadLogging and finishThreadLogging. Every
    // hundredth round also posts a runtime record, so both routes into the log run at once.
    auto logger = [&done](int id) {
        RCmnShared::initThreadLogging();
        for (int i = 0; i < 2000 && !done; ++i) {
            RCmnShared::asciiDebug("thread %d line %d", id, i);
            if (i % 100 == 0) NEBLogCallback::post(NEB_LOG_ERROR, QvUString(u"runtime record"));
        }
        RCmnShared::finishThreadLogging();
    };
    std::thread a(logger, 1);
    std::thread b(logger, 2);
    std::thread sender([&] {
        RConnModule client;
        ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
        for (int i = 0; i < 50; ++i) {
            std::unique_ptr<RRequestMsg> request(requestWithIds(5));
            ASSERT_EQ(0, client.sendRequest(request.get(), &kWait, nullptr, 0));
            RReplyMsg* reply = nullptr;
            ASSERT_EQ(0, client.receiveReply(reply, &kWait, nullptr, 0));
            delete reply;
        }
    });
    sender.join();
    // Set only after the sender has finished, so the loggers can run alongside the traffic and
    // then stop early instead of completing their 2000 rounds.
    done = true;
    a.join();
    b.join();
    server.join();
    EXPECT_EQ(50, server.requestsServed());
    EXPECT_GT(log->lines.load(), 50);  // the sends' traces and the debug text all arrived

    RCmnShared::finishedCommonLogging();
    delete g_pRepCmnStorage;
    g_pRepCmnStorage = nullptr;
}
