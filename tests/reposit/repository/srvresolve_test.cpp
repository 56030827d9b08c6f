// Server wrappers and their manager: resolution through a scripted resolver (never the network),
// the status bits, uniqueness by name and by address, and the repository operations.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>

#include "reposit/repository/svinfmgr.h"
#include "tests/host/refassert.h"
#include "tests/reposit/repository/srv_testkit.h"

namespace {

// A wrapper with a fresh registration, resolved through the scripted resolver when it can be.
TServerInfo* wrapper(uint32_t id, const QvUString& name, const QvUString& hostInfo, uint16_t port = 4001,
                     int32_t protocol = REP_PROTOCOL_TCPIP) {
    auto* w = new TServerInfo;
    uint16_t status = 0;
    w->Init(name, protocol, hostInfo, 0, port, id, &status, 0);
    if (w->GenerateNetworkRepositoryValues(&status)) w->ResolveServer(&status);
    return w;
}

class Resolution : public ::testing::Test {
  protected:
    void SetUp() override {
        resolver.addName("alpha", "10.0.0.1");
        resolver.addReverse("10.0.0.1", "alpha.example");
        resolver.addName("beta", "10.0.0.2");
        resolver.addReverse("10.0.0.2", "beta.example");
    }

    ScriptedResolver resolver;
    ServerHost host;
};

TEST(Addresses, DottedAddressesAreReadStrictly) {
    const struct {
        const char16_t* text;
        int valid;
    } cases[] = {
        {u"10.0.0.1", 1},  {u"255.255.255.255", 1}, {u"010.1.2.3", 1}, {u"1.2.3", 0},
        {u"256.1.1.1", 0}, {u"1.2.3.4.5", 0},       {u" 1.2.3.4", 0},  {u"1.2.3.4 ", 0},
        {u"1..3.4", 0},    {u"a.b.c.d", 0},         {u"", 0},          {u"1.2.3.0004", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        EXPECT_EQ(TServerInfo::isValidIPAddress(c.text), c.valid);
    }
    uint32_t address = 0;
    ASSERT_EQ(qvParseIPv4(u"192.168.1.20", address), 1);
    EXPECT_EQ(qvFormatIPv4(address), QvUString(u"192.168.1.20"));
}

TEST(Addresses, IPXAddressesAreCheckedForFormAndCompared) {
    const struct {
        const char16_t* text;
        int valid;
    } cases[] = {
        {u"0000000A.00A0C9123456", 1},
        {u"0000000a.00a0c9123456:0453", 1},
        {u"0000000A-00A0C9123456", 0},
        {u"0000000A.00A0C912345", 0},
        {u"0000000G.00A0C9123456", 0},
        {u"0000000A.00A0C9123456:45", 0},
        {u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        SocketTransport t;
        EXPECT_EQ(t.SetIPXSPXParameters(c.text), c.valid);
        EXPECT_EQ(t.getFamily(), c.valid ? SocketTransport::eIPXSPX : SocketTransport::eNone);
    }
    SocketTransport a, b, c, tcp;
    ASSERT_EQ(1, a.SetIPXSPXParameters(u"0000000A.00A0C9123456"));
    ASSERT_EQ(1, b.SetIPXSPXParameters(u"0000000a.00a0c9123456:0000"));
    ASSERT_EQ(1, c.SetIPXSPXParameters(u"0000000A.00A0C9123457"));
    tcp.SetTCPIPParameters(0, 0, u"");
    EXPECT_EQ(a.isResolvedEqual(b), 1);
    EXPECT_EQ(a.isResolvedEqual(c), 0);
    EXPECT_EQ(a.isResolvedEqual(tcp), 0);
    EXPECT_EQ(SocketTransport().isResolvedEqual(SocketTransport()), 0);
}

TEST(Addresses, SystemResolverRefusesImpossibleNamesWithoutALookup) {
    QvSystemResolver system;
    uint32_t address = 0;
    EXPECT_EQ(system.addressOf("", address), -1);
    EXPECT_EQ(system.addressOf(std::string("host\0evil", 9), address), -1);
    EXPECT_EQ(system.addressOf(std::string(2000, 'a'), address), -1);
}

TEST_F(Resolution, IPXRegistrationNeedsNoLookup) {
    std::unique_ptr<TServerInfo> w(new TServerInfo);
    uint16_t status = 0;
    w->Init(u"Ipx", REP_PROTOCOL_IPXSPX, u"0000000A.00A0C9123456", 0, 0, 3, &status, 0);
    EXPECT_EQ(w->GenerateNetworkRepositoryValues(&status), 1);
    EXPECT_EQ(w->ResolveServer(&status), 1);
    EXPECT_EQ(resolver.lookups, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(w->getHostname().isEmpty());
    EXPECT_TRUE(w->getIPAddress().isEmpty());
    EXPECT_EQ(w->isServerResolved(), 1);

    TServerInfo bad;
    bad.Init(u"Bad", REP_PROTOCOL_IPXSPX, u"not-an-address", 0, 0, 4, &status, 0);
    EXPECT_EQ(bad.ResolveServer(&status), 0);
    EXPECT_EQ(status, SRV_ST_RESOLVE_FAILED);
    EXPECT_EQ(bad.getTransport(), nullptr);
    EXPECT_EQ(bad.isResolutionAttempted(), 1);
}

TEST_F(Resolution, DottedAddressWithoutReverseEntryKeepsTheAddress) {
    TServerInfo w;
    uint16_t status = 0;
    w.Init(u"Lone", 0, u"10.9.9.9", 0, 4001, 3, &status, 0);
    EXPECT_EQ(w.GenerateNetworkRepositoryValues(&status), 0);
    EXPECT_EQ(status, SRV_ST_RESOLVE_FAILED);
    EXPECT_EQ(w.getStatus(), SRV_ST_RESOLVE_FAILED);
    EXPECT_EQ(w.getIPAddress(), QvUString(u"10.9.9.9"));
    EXPECT_TRUE(w.getHostname().isEmpty());
    EXPECT_EQ(resolver.lookups, 1);  // only the reverse lookup
}

TEST_F(Resolution, HostNameResolvesBothWaysAndToASocket) {
    TServerInfo w;
    uint16_t status = 0;
    w.Init(u"Alpha", 0, u"alpha", 0, 4001, 3, &status, 0);
    EXPECT_EQ(w.GenerateNetworkRepositoryValues(&status), 1);
    EXPECT_EQ(w.getIPAddress(), QvUString(u"10.0.0.1"));
    EXPECT_EQ(w.getHostname(), QvUString(u"alpha.example"));
    EXPECT_EQ(w.ResolveServer(&status), 1);
    ASSERT_NE(w.getTransport(), nullptr);
    EXPECT_EQ(w.getTransport()->getPort(), htons(4001));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(w.isServerResolved(), 1);

    TServerInfo unknown;
    unknown.Init(u"Nowhere", 0, u"nowhere", 0, 1, 4, &status, 0);
    EXPECT_EQ(unknown.GenerateNetworkRepositoryValues(&status), 0);
    EXPECT_EQ(status, SRV_ST_RESOLVE_FAILED);
    EXPECT_TRUE(unknown.getIPAddress().isEmpty());
}

TEST_F(Resolution, UnknownProtocolFailsBothSteps) {
    TServerInfo w;
    uint16_t status = 0;
    w.Init(u"Odd", 2, u"alpha", 0, 1, 3, &status, 0);
    EXPECT_EQ(w.GenerateNetworkRepositoryValues(&status), 0);
    EXPECT_EQ(status, SRV_ST_INVALID | SRV_ST_RESOLVE_FAILED);
    EXPECT_EQ(w.ResolveServer(&status), 0);
    EXPECT_EQ(status, SRV_ST_INVALID | SRV_ST_RESOLVE_FAILED);
    EXPECT_EQ(w.getTransport(), nullptr);
    EXPECT_EQ(resolver.lookups, 0);
}

TEST_F(Resolution, UniquenessByNameIgnoringCaseThenByAddress) {
    TServInfoMgr mgr(&host);
    mgr.insert(wrapper(1, u"Alpha", u"alpha"));
    std::unique_ptr<TServerInfo> clash(wrapper(2, u"ALPHA", u"beta"));
    uint16_t status = 0;
    EXPECT_EQ(mgr.verifyUniqueness(clash.get(), &status), 0);
    EXPECT_EQ(status, SRV_ST_DUPLICATE_NAME);
    EXPECT_EQ(clash->getStatus(), SRV_ST_DUPLICATE_NAME);

    std::unique_ptr<TServerInfo> same(wrapper(1, u"alpha", u"alpha"));
    EXPECT_EQ(mgr.verifyUniqueness(same.get(), &status), 1);
    EXPECT_EQ(status, 0);

    std::unique_ptr<TServerInfo> sameSocket(wrapper(3, u"Gamma", u"10.0.0.1"));
    EXPECT_EQ(mgr.verifyUniqueness(sameSocket.get(), &status), 0);
    EXPECT_EQ(status, SRV_ST_DUPLICATE_ADDRESS);
    std::unique_ptr<TServerInfo> otherPort(wrapper(4, u"Delta", u"10.0.0.1", 4002));
    EXPECT_EQ(mgr.verifyUniqueness(otherPort.get(), &status), 1);

    uint32_t id = 0;
    TServerInfo* found = nullptr;
    EXPECT_EQ(mgr.getServerId(u"ALPHA", id), 1);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(mgr.getOneServerInfo(QvUString(u"ALPHA"), found), 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(mgr.getOneServerInfo(QvUString(u"Alpha"), found), 1);
    EXPECT_EQ(mgr.getOneServerInfo(1u, found), 1);
    // The clash marked sameSocket; a fresh wrapper on that socket finds the first holder.
    EXPECT_EQ(sameSocket->isServerResolved(), 0);
    std::unique_ptr<TServerInfo> probe(wrapper(5, u"Probe", u"10.0.0.1"));
    EXPECT_EQ(mgr.getOneServerInfo(probe.get(), found), 1);
    EXPECT_EQ(found->getServerId(), 1u);
}

TEST_F(Resolution, ValidateAllORsTheStatusesOfTheList) {
    TServInfoMgr mgr(&host);
    EXPECT_EQ(mgr.validateAllServers(), 0);
    mgr.insert(wrapper(1, u"Alpha", u"alpha"));
    mgr.insert(wrapper(2, u"Beta", u"beta"));
    EXPECT_EQ(mgr.validateAllServers(), 0);
    mgr.insert(wrapper(3, u"beta", u"10.0.0.9"));   // no reverse entry, and a clashing name
    mgr.insert(wrapper(4, u"Gamma", u"10.0.0.2"));  // Beta's socket
    EXPECT_EQ(mgr.validateAllServers(), SRV_ST_RESOLVE_FAILED | SRV_ST_DUPLICATE_ADDRESS);
    EXPECT_EQ(mgr[3]->getStatus(), SRV_ST_DUPLICATE_ADDRESS);
    EXPECT_EQ(mgr[1]->getStatus(), 0);
}

TEST_F(Resolution, FetchAllReplacesTheListOnlyOnSuccess) {
    TRepServerInfo a, b;
    a.Init(u"A", 0, u"alpha", 0, 1, 1, 0);
    b.Init(u"B", 0, u"beta", 0, 1, 2, 0);
    host.store(a);
    host.store(b);
    TServInfoMgr mgr(&host);
    mgr.insert(wrapper(9, u"Old", u"alpha"));
    uint16_t status = 0;
    for (int failure : {-1, 1}) {
        host.setResult("fetchAllServerObjects", failure);
        EXPECT_EQ(mgr.fetchAllServers(&status), 0);
        EXPECT_EQ(status, SRV_ST_REPOSITORY_FAILED);
        ASSERT_EQ(mgr.entries(), 1u);
        EXPECT_EQ(mgr[0]->getServerId(), 9u);
    }
    host.setResult("fetchAllServerObjects", 0);
    EXPECT_EQ(mgr.fetchAllServers(&status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(mgr.entries(), 2u);
    EXPECT_EQ(mgr[0]->getServerName(), QvUString(u"A"));
    EXPECT_EQ(mgr[1]->getServerName(), QvUString(u"B"));
}

TEST_F(Resolution, InsertNeedsAResolvedWrapperAndAWorkingRepository) {
    TServInfoMgr mgr(&host);
    std::unique_ptr<TServerInfo> lone(wrapper(3, u"Lone", u"10.9.9.9"));
    uint16_t status = 0;
    {
        RefAssertScope asserts;
        EXPECT_EQ(mgr.insertServerInfo(lone.get(), &status), 0);
        EXPECT_GE(asserts.count(), 1u);
    }
    EXPECT_EQ(status, SRV_ST_INVALID);
    EXPECT_EQ(host.callCount("insertServerObject"), 0);

    std::unique_ptr<TServerInfo> good(wrapper(1, u"Alpha", u"alpha"));
    host.setResult("insertServerObject", -1);
    EXPECT_EQ(mgr.insertServerInfo(good.get(), &status), 0);
    EXPECT_EQ(status, SRV_ST_REPOSITORY_FAILED);
    EXPECT_TRUE(mgr.isEmpty());

    host.setResult("insertServerObject", 0);
    EXPECT_EQ(mgr.insertServerInfo(good.get(), &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mgr[0], good.get());
    good.release();  // the manager's now

    // An update puts the new wrapper in place of the one with the same id.
    auto* renamed = wrapper(1, u"Alpha2", u"alpha");
    EXPECT_EQ(mgr.updateServerInfo(renamed, &status), 1);
    ASSERT_EQ(mgr.entries(), 1u);
    EXPECT_EQ(mgr[0], renamed);
    EXPECT_EQ(host.calls().back().args[1], "1");
}

TEST_F(Resolution, FetchAndDeleteById) {
    TRepServerInfo a;
    a.Init(u"A", 0, u"alpha", 0, 1, 1, 0);
    host.store(a);
    TServInfoMgr mgr(&host);
    uint16_t status = 0x1234;
    EXPECT_EQ(mgr.fetchServerInfo(0, &status), 0);
    EXPECT_EQ(status, 0x1234);

    mgr.insert(wrapper(1, u"Stale", u"alpha"));
    EXPECT_EQ(mgr.fetchServerInfo(1, &status), 1);
    ASSERT_EQ(mgr.entries(), 1u);
    EXPECT_EQ(mgr[0]->getServerName(), QvUString(u"A"));
    EXPECT_EQ(mgr.fetchServerInfo(2, &status), 0);
    EXPECT_EQ(status, SRV_ST_REPOSITORY_FAILED);

    EXPECT_EQ(mgr.deleteServerInfo(5, &status), 0);
    EXPECT_EQ(status, SRV_ST_INVALID);
    EXPECT_EQ(host.calls().back().name, "deleteServerObject");
    EXPECT_EQ(host.calls().back().args[1], "0");
    EXPECT_EQ(mgr.deleteServerInfo(1, &status), 1);
    EXPECT_TRUE(mgr.isEmpty());
    host.setResult("deleteServerObject", -1);
    EXPECT_EQ(mgr.deleteServerInfo(1, &status), 0);
    EXPECT_EQ(status, SRV_ST_REPOSITORY_FAILED);
}

TEST_F(Resolution, CopiesOwnTheirOwnRegistrationsAndTransports) {
    TServInfoMgr mgr(&host);
    mgr.insert(wrapper(1, u"Alpha", u"alpha"));
    TServInfoMgr copy(mgr);
    ASSERT_EQ(copy.entries(), 1u);
    EXPECT_NE(copy[0], mgr[0]);
    EXPECT_NE(copy[0]->getRepServerInfo(), mgr[0]->getRepServerInfo());
    EXPECT_EQ(copy[0]->isResolvedEqual(*mgr[0]), 1);
    EXPECT_TRUE(copy == mgr);

    TServerInfo w;
    uint16_t status = 0;
    TRepServerInfo* held = new TRepServerInfo;
    w.Init(held, &status);
    EXPECT_EQ(w.Init(held, &status), 1);  // the same registration again is kept
    EXPECT_EQ(w.getRepServerInfo(), held);
}

}  // namespace
