// A TLS connection the client refuses says why in the error text the caller reads: the
// certificate's subject and issuer when no trusted authority signed it, the name checked when the
// certificate is for another host. The error numbers stay those of a socket failure.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/platform/runtime/nebsocket.h"
#include "reposit/repository/connmodule.h"
#include "tests/host/loopback.h"

namespace conntls_test {

class ConnTlsRefusal : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(0, certs.create()); }
    void TearDown() override { certs.remove(); }

    // Connects to a server presenting the loopback certificate (for 127.0.0.1, issued by the
    // loopback test CA), trusting caFile and naming the server host; the module's error text.
    std::string refusal(const std::string& caFile, const QvUChar* host, RConnModule& client) {
        auto serverTls =
            NEBTlsContext::createServer(certs.serverCertFile.c_str(), certs.serverKeyFile.c_str());
        auto clientTls = NEBTlsContext::createClient(caFile.c_str());
        if (!serverTls || !clientTls) return "no TLS context";
        LoopbackServer::Options options;
        options.tls = serverTls.get();
        options.idle = NEBTimeValue(2);
        LoopbackServer server(LoopbackServer::echo, options);
        if (server.start() != 0) return "no server";
        client.setTlsContext(clientTls.get());
        EXPECT_EQ(-1, client.connect(host, server.port(), 1));
        EXPECT_EQ(0, client.isConnected());
        EXPECT_EQ(static_cast<unsigned>(RCM_ERR_SOCKET), client.getAppErrno());
        EXPECT_NE(0u, client.getSysErrno());
        server.stop();
        server.join();
        return client.getErrorText().toUtf8();
    }
    LoopbackCerts certs;
};

TEST_F(ConnTlsRefusal, EachRefusedCertificateIsNamedWithWhatFailed) {
    struct Case {
        const char* name;
        bool trusted;         // the client trusts the CA that signed the server's certificate
        const QvUChar* host;  // the name the client connects to and checks
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"signed by an authority the client does not trust",
         false,
         u"127.0.0.1",
         {"not trusted", "loopback test CA", "127.0.0.1"}},
        {"for another host name", true, u"localhost", {"localhost", "127.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RConnModule client;
        const std::string text = refusal(c.trusted ? certs.caFile : certs.otherCaFile, c.host, client);
        for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    }

    // A connection that goes through clears what an earlier refusal said.
    auto serverTls = NEBTlsContext::createServer(certs.serverCertFile.c_str(), certs.serverKeyFile.c_str());
    auto clientTls = NEBTlsContext::createClient(certs.caFile.c_str());
    ASSERT_NE(nullptr, serverTls);
    ASSERT_NE(nullptr, clientTls);
    RConnModule client;
    EXPECT_FALSE(refusal(certs.otherCaFile, u"127.0.0.1", client).empty());
    LoopbackServer::Options options;
    options.tls = serverTls.get();
    options.idle = NEBTimeValue(2);
    LoopbackServer server(LoopbackServer::echo, options);
    ASSERT_EQ(0, server.start());
    client.setTlsContext(clientTls.get());
    ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 1));
    EXPECT_EQ(1, client.getSocketStream()->isTls());
    EXPECT_EQ("", client.getErrorText().toUtf8());
    client.disconnect();
    server.stop();
    server.join();
}

}  // namespace conntls_test
