// No secret reaches a log line: every level on, a catalogue that prints every argument of every
// message the connection logs, messages that carry a secret, and the failures that log.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reposit/object/basictypes.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/cmnstorage.h"
#include "reposit/repository/connmodule.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/rtransport.h"
#include "tests/host/loopback.h"
#include "tests/host/refassert.h"

namespace {

const QvUString kSecret(u"Pa55-w0rd-\u00e9t\u00e9-9d7c");
const NEBTimeValue kWait(10);

class LineLog : public NEBLog {
  public:
    LineLog() { setEnabledLevels(~0u); }
    void logMsgBase(NEBLogMessageLevel, int, unsigned msgNo, const QvUString& text) override {
        lines.push_back(std::to_string(msgNo) + " " + text.toUtf8());
    }
    std::vector<std::string> lines;
};

// Every argument of every message the connection logs, in the order the library passes them.
std::unordered_map<int, QvUString> everyArgument() {
    return {
        {51024, u"[%s][%u]"}, {51147, u"[%s][%u][%u][%s]"},
        {51046, u"[%S]"},     {51045, u"[%S]"},
        {51041, u"[%S][%S]"}, {51047, u"[%u]"},
        {51048, u"[%u][%s]"}, {51447, u"[%u][%s]"},
        {51053, u"[%u]"},     {51054, u"[%u]"},
        {51055, u"[%u]"},     {51056, u"[%u]"},
        {51057, u"[%u]"},     {51043, u"-"},
        {51044, u"-"},        {51049, u"-"},
        {51050, u"-"},        {51051, u"-"},
        {51052, u"-"},        {51058, u"-"},
    };
}

class SecretsInLogs : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue(everyArgument());
        g_pRepCmnStorage = new RCmnGlobalStorage;
        m_log = new LineLog;
        RCmnShared::initCommonLogging(m_log, nullptr, nullptr);
    }
    void TearDown() override {
        RCmnShared::finishedCommonLogging();
        delete g_pRepCmnStorage;  // deletes the log
        g_pRepCmnStorage = nullptr;
        qvSetMsgCatalogue({});
    }
    LineLog* m_log = nullptr;
};

TEST_F(SecretsInLogs, MessagesCarryingASecretAndFailuresLogNoneOfIt) {
    RefAssertScope asserts;  // failures may also report; those are not log lines
    const std::string secret = kSecret.toUtf8();
    {
        LoopbackServer server;
        ASSERT_EQ(0, server.start());
        RConnModule client;
        ASSERT_EQ(0, client.connect(u"127.0.0.1", server.port(), 0));

        TIdentityRequest hello(1, kSecret);
        ASSERT_EQ(0, client.sendRequest(&hello, &kWait, 0));
        TIdentityReply* welcome = nullptr;
        ASSERT_EQ(0, client.receiveReply(welcome, &kWait, nullptr, 0));
        delete welcome;

        RRequestMsg request;
        request.insertTObject(new QvUStringObj(kSecret.c_str()));
        auto* user = new TRepUser(7, u"ann");
        user->setPassword(kSecret);
        request.insertTObject(user);
        ASSERT_EQ(0, client.sendRequest(&request, &kWait, nullptr, 0));
        // The echo comes back as a request-reply; asking for an identity reply is refused and
        // logged with both class names.
        TIdentityReply* wrongKind = nullptr;
        EXPECT_EQ(-1, client.receiveReply(wrongKind, &kWait, nullptr, 0));
        EXPECT_EQ(nullptr, wrongKind);
        server.stop();
    }
    // Nobody listens on a port just closed: the connection failure is logged.
    {
        LoopbackServer closed;
        ASSERT_EQ(0, closed.start());
        const uint16_t port = closed.port();
        closed.stop();
        closed.join();
        RConnModule client;
        EXPECT_EQ(-1, client.connect(u"127.0.0.1", port, 0));
    }
    RCmnShared::asciiDebug("debug line %d", 1);

    ASSERT_GE(m_log->lines.size(), 3u);
    bool argumentsShown = false;
    for (const std::string& line : m_log->lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("Pa55"), std::string::npos) << line;
        if (line.find("][") != std::string::npos) argumentsShown = true;
    }
    EXPECT_TRUE(argumentsShown) << "the catalogue printed no argument";
}

}  // namespace
