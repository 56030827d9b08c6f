#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/reposit/repository/conn_logrecorder.h"
#include "tests/host/loopback.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "reposit/platform/runtime/nebsocket.h"

namespace {

const NEBTimeValue kWait(10);

RRequestMsg* requestWithIds(int count) {
    auto* request = new RRequestMsg;
    request->word1 = 11;
    request->word4 = 44;
    for (int i = 0; i < count; ++i) request->insertTObject(new RObjectID(21, 1, 7, 100 + i, 1 + i % 3));
    return request;
}

}  // namespace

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
    EXPECT_EQ(3u, reply->word5);
    ASSERT_EQ(3u, reply->numTObjects());
    for (unsigned i = 0; i < 3; ++i) {
        auto* sent = dynamic_cast<RObjectID*>(request->getTObject(i));
        auto* got = dynamic_cast<RObjectID*>(reply->getTObject(i));
        ASSERT_NE(nullptr, got);
        EXPECT_TRUE(*sent == *got);
        EXPECT_EQ(sent->versionNumber, got->versionNumber);
    }
    client.disconnect();
    server.join();
    EXPECT_EQ(1, server.requestsServed());
    EXPECT_EQ(1, server.identitiesServed());
}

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

TEST(ConnLoopback, ConnectFailuresGiveTheirErrorNumbers) {
    QvLogFuncPtr old = RCmnShared::setLogFunctionPointer(recordLogCall);
    LogRecorder::instance().clear();
    RConnModule client;
    EXPECT_EQ(-1, client.connect(u"no-such-host.invalid", 1, 0));
    EXPECT_EQ(1u, client.getAppErrno());
    EXPECT_EQ(1, LogRecorder::instance().count(51024));

    // A port nobody listens on any more.
    uint16_t port = 0;
    {
        LoopbackServer server;
        ASSERT_EQ(0, server.start());
        port = server.port();
        server.stop();
    }
    EXPECT_EQ(-1, client.connect(u"127.0.0.1", port, 1));
    EXPECT_EQ(2u, client.getAppErrno());
    EXPECT_EQ(static_cast<unsigned>(ECONNREFUSED), client.getSysErrno());
    EXPECT_EQ(0, client.isConnected());
    EXPECT_EQ(0, LogRecorder::instance().count(51147));  // quiet
    RCmnShared::setLogFunctionPointer(old);
}

TEST(ConnLoopback, ServerRefusesAnOversizedAnnouncementAndCloses) {
    LoopbackServer::Options options;
    options.maxPayload = 64;
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    RConnModule client;
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));
    std::unique_ptr<RRequestMsg> request(requestWithIds(20));
    ASSERT_EQ(0, client.sendRequest(request.get(), &kWait, nullptr, 0));
    RReplyMsg* reply = nullptr;
    // The server closes instead of answering.
    EXPECT_EQ(-1, client.receiveReply(reply, &kWait, nullptr, 1));
    EXPECT_EQ(2u, client.getAppErrno());
    server.join();
    EXPECT_EQ(31u, server.lastAppErrno());
    EXPECT_EQ(0, server.requestsServed());
}

class ConnTls : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, certs.create()); }
    void TearDown() override { certs.remove(); }
    LoopbackCerts certs;
};

TEST_F(ConnTls, RequestAndReplyTravelUnderVerifiedTls) {
    auto serverTls = NEBTlsContext::createServer(certs.serverCertFile.c_str(), certs.serverKeyFile.c_str());
    auto clientTls = NEBTlsContext::createClient(certs.caFile.c_str());
    ASSERT_NE(nullptr, serverTls);
    ASSERT_NE(nullptr, clientTls);
    LoopbackServer::Options options;
    options.tls = serverTls.get();
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    RConnModule client;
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
    EXPECT_EQ(nullptr, NEBTlsContext::createClient((certs.dir + "/missing.pem").c_str()));
}

// Built and run under ThreadSanitizer as well: log calls from two threads while a third
// connects and sends through the same storage and log function.
TEST(ConnConcurrency, LoggingThreadsAndASendingThreadShareTheLogger) {
    class QuietLog : public NEBLog {
      public:
        QuietLog() { setEnabledLevels(~0u); }
        void logMsgOutput(NEBLogMessageLevel, int, unsigned, const QvUString&) override { ++lines; }
        std::atomic<int> lines{0};
    };
    g_pRepCmnStorage = new RCmnGlobalStorage;
    auto* log = new QuietLog;
    RCmnShared::initCommonLogging(log, nullptr, nullptr);

    LoopbackServer server;
    ASSERT_EQ(0, server.start());
    std::atomic<bool> done{false};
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
