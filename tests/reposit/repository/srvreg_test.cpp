// Server registrations: SQL texts, ids, server variables, comparison, name rules, storage
// messages, copying, the repository's registration operations and the archive form.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refsql.h"
#include "tests/reposit/repository/srv_testkit.h"

namespace {

// Builds a variable of server type 41, the type of a plain server registration. The server id is
// left unset, and the caller owns the result until it appends it to a registration.
TRepServerLocaleVar* variable(uint32_t varId, const QvUString& name, const QvUString& value) {
    auto* var = new TRepServerLocaleVar;
    var->setVarId(varId);
    var->setName(name);
    var->setValue(value);
    var->setServerType(41);
    return var;
}

// Copies the bytes out before the archive, which owns the buffer, is destroyed.
std::vector<char> srvRegWriteRoot(const TObject& obj) {
    std::unique_ptr<QvBufferArchive> ar(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(ar->writeRootObject(&obj), 0);
    return std::vector<char>(ar->getBuffer(), ar->getBuffer() + ar->getSize());
}

// The context supplies the repository that the read objects are attached to, since a pointer
// cannot come from the bytes. Context and archive end with this function; the returned object
// stays attached to the repository, which must therefore outlive it.
std::unique_ptr<TObject> srvRegReadRoot(const std::vector<char>& bytes, TRepositoryBase* repository) {
    QvBufferArchive ar(bytes.data(), bytes.size());
    QvArchContext context(repository);
    ar.setArchContext(&context);
    return std::unique_ptr<TObject>(ar.readRootObject());
}

// Returns the offset of the first match, or npos if there is none. The pattern is taken as
// unsigned bytes and converted to char, so that values above 127 can be listed without a narrowing
// error.
size_t find(const std::vector<char>& bytes, std::initializer_list<unsigned char> pattern) {
    const std::vector<char> p(pattern.begin(), pattern.end());
    auto at = std::search(bytes.begin(), bytes.end(), p.begin(), p.end());
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
}

class Registrations : public ::testing::Test {
  protected:
    // Each message text is its own number followed by its arguments, so a comparison shows both
    // which message was chosen and what was put into it.
    void SetUp() override {
        qvSetMsgText(32502, u"32502 %s");
        qvSetMsgText(32503, u"32503 %s %s");
        qvSetMsgText(51089, u"51089 %s");
        qvSetMsgText(51090, u"51090 %s");
        qvSetMsgText(51436, u"51436 %s");
        server.changeReposit(&host);
        // With the display off, the tests read the refusal reason through getError().
        server.enableErrorDisplay(0);
    }

    // The host is declared first so that it is destroyed last: the registration keeps a pointer to
    // it.
    ServerHost host;
    TRepServerInfo server;
};

TEST_F(Registrations, LockValidateQueryIsTheExactText) {
    // The repository id 3 and the server id 7 are chosen to differ, so that the expected text
    // shows where each one goes: 7 in the branches about the server, 3 in the last branch, which
    // has lock type 43.
    host.setRepositoryId(3);
    server.Init(u"Alpha", 0, u"alpha", 0, 4001, 7, 0);
    QvUString query;
    EXPECT_EQ(server.getLockValidateQuery(query, 1), 0);
    // The text must also be accepted when it is run, so the comparison below does not merely pin a
    // malformed statement.
    EXPECT_EQ(refRunLibrarySql(query), 0);
    const QvUString expected =
        u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SERVER_ID, B.LAST_SAVED, "
        u"A.OBJECT_TYPE_ID, "
        u"A.HOSTNAME, A.PROC_ID FROM  OPB_SERVER_INFO B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = "
        u"B.SERVER_ID   "
        u"AND  B.SERVER_ID =  7 AND  A.OBJECT_TYPE_ID =  41 UNION  SELECT 0, 0, '', B.SERVER_ID, "
        u"B.LAST_SAVED, 41 "
        u",'', 0 FROM  OPB_SERVER_INFO B  WHERE  B.SERVER_ID =  7 UNION  SELECT 0, 0, '', B.OBJECT_ID, "
        u"B.CREATION_TIME, 41 ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID = 7 AND  B.OBJECT_TYPE =  41 "
        u"UNION  "
        u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, "
        u"A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = 3 AND  A.OBJECT_TYPE_ID =  "
        u"43";
    EXPECT_EQ(query.toUtf8(), expected.toUtf8());
}

TEST_F(Registrations, LastSavedQueriesKeepTheSignedFormOfTheIds) {
    // An id above 2^31 reads back in the signed form the stored columns use.
    const RObjectID id(41, 3, 0, 0x80000005u, 1);
    // 0x80000005 is 2147483653; less 2^32 this gives -2147483643, the number expected in both
    // halves of the union.
    QvUString query;
    EXPECT_EQ(server.getLastSavedQuery(query, id, 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT A.LAST_SAVED  FROM  OPB_SERVER_INFO A WHERE A.SERVER_ID = -2147483643 UNION SELECT "
        "B.CREATION_TIME  FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = -2147483643  AND B.OBJECT_TYPE = 41 ");
    TRepServerNetwork network;
    // An id below 2^31 stays as it is, here 12, and the type 98 of the id appears in the shortcut
    // half.
    EXPECT_EQ(network.getLastSavedQuery(query, RObjectID(98, 3, 0, 12, 1), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(
        query.toUtf8(),
        "SELECT A.LAST_SAVED FROM OPB_SERVER_NET A WHERE A.SERVER_NET_ID = 12 UNION SELECT B.CREATION_TIME "
        "FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = 12 AND B.OBJECT_TYPE = 98 ");
}

// Id 0 marks a registration as new. Any other id is kept, and the sequence is not touched.
TEST_F(Registrations, IdsAreDrawnOnlyForNewRegistrations) {
    server.setServerId(5);
    EXPECT_EQ(server.assignIds(nullptr), 0);
    EXPECT_EQ(host.callCount("getNextSequence"), 0);
    EXPECT_EQ(server.getServerId(), 5u);

    server.setServerId(0);
    EXPECT_EQ(server.assignIds(nullptr), 0);
    ASSERT_EQ(host.callCount("getNextSequence"), 1);
    // Arguments are logged as text, and a string keeps its quotes, hence the escaped ones here.
    // The third argument is the number of ids asked for.
    EXPECT_EQ(host.calls().back().args[0], "\"SERVSEQ\"");
    EXPECT_EQ(host.calls().back().args[2], "1");
    EXPECT_EQ(server.getServerId(), 500u);

    // A failed draw must leave the id at 0, so that the registration still counts as new and can
    // be tried again.
    TRepWSHubInfo failing;
    failing.changeReposit(&host);
    host.setResult("getNextSequence", -1);
    EXPECT_EQ(failing.assignIds(nullptr), -1);
    EXPECT_EQ(failing.getServerId(), 0u);
}

TEST_F(Registrations, NetworksDrawFromTheirOwnSequence) {
    TRepServerNetwork network;
    network.changeReposit(&host);
    EXPECT_EQ(network.assignIds(nullptr), 0);
    ASSERT_EQ(host.callCount("getNextSequence"), 1);
    EXPECT_EQ(host.calls().back().args[0], "\"SRVNETSEQ\"");
    EXPECT_EQ(network.getServerNetworkId(), 500u);
    // The network now has id 500, so a second call draws nothing and the call count stays at 1.
    EXPECT_EQ(network.assignIds(nullptr), 0);
    EXPECT_EQ(host.callCount("getNextSequence"), 1);
}

TEST_F(Registrations, LocaleVariableValuesByNameIgnoreCase) {
    server.getServerVariables()->append(variable(3, u"$QVRootDir", u"/opt/run"));
    server.getServerVariables()->append(variable(4, u"$QVTempDir", u"/tmp"));
    QvUString value = u"before";
    // An unknown name returns 0 and puts the name itself in the value, overwriting what was there.
    // A caller must look at the returned id to tell this from a real value.
    EXPECT_EQ(server.getLocaleVariableValue(u"$QVCacheDir", value), 0u);
    EXPECT_EQ(value, QvUString(u"$QVCacheDir"));
    EXPECT_EQ(server.getLocaleVariableValue(u"$qvtempdir", value), 4u);
    EXPECT_EQ(value, QvUString(u"/tmp"));
    value = u"kept";
    // A null name also returns 0, but here the value is left alone.
    EXPECT_EQ(server.getLocaleVariableValue(nullptr, value), 0u);
    EXPECT_EQ(value, QvUString(u"kept"));
    EXPECT_EQ(server.getVariableValue(3, value), 0);
    EXPECT_EQ(value, QvUString(u"/opt/run"));
    // A lookup by id returns 0 even when the id is unknown; the only sign of a miss is that the
    // value is unchanged, here still the one from the call before.
    EXPECT_EQ(server.getVariableValue(99, value), 0);
    EXPECT_EQ(value, QvUString(u"/opt/run"));
}

// The definitions mix types 41 and 102. Setup for a type 41 server must skip the hub's definition
// and append the other two behind the variable already present, giving three in all.
TEST_F(Registrations, SetupTakesTheDefinitionsOfItsOwnTypeAndKeepsWhatItHad) {
    server.setServerId(12);
    server.getServerVariables()->append(variable(1, u"$Mine", u"x"));
    host.addDefinition(41, 2, u"$QVRootDir", u".");
    host.addDefinition(102, 3, u"$HubOnly", u"h");
    host.addDefinition(41, 4, u"$QVTempDir", u"t");
    EXPECT_EQ(server.setupLocaleVariables(), 0);
    const auto& vars = *server.getServerVariables();
    ASSERT_EQ(vars.entries(), 3u);
    EXPECT_EQ(vars[0]->getName(), QvUString(u"$Mine"));
    EXPECT_EQ(vars[1]->getName(), QvUString(u"$QVRootDir"));
    EXPECT_EQ(vars[2]->getVarId(), 4u);
    // The added variables carry the id of this server, 12, which the definitions did not have; the
    // remaining fields come from the definition.
    EXPECT_EQ(vars[2]->getServerId(), 12u);
    EXPECT_EQ(vars[2]->getServerType(), 41u);
    EXPECT_EQ(vars[2]->getReservedShort(), 5u);
    EXPECT_EQ(vars[2]->isUserDefined(), 1);

    // Two of the three definitions have type 41, so two are listed. This vector only borrows them,
    // unlike the registration's own list.
    RWTPtrOrderedVector<TRepServerLocaleVar> listed;
    EXPECT_EQ(host.listServerInfoVariables(listed), 0);
    EXPECT_EQ(listed.entries(), 2u);
    listed.clear();  // the repository's own objects

    ServerHost bare;
    TRepWSHubInfo hub;
    hub.changeReposit(&bare);
    // Listing fails in the same way whether the host has no definition list or an empty one. Setup
    // below still succeeds and leaves the hub without variables, so it must not pass that failure
    // on.
    EXPECT_EQ(bare.listServerObjectVariables(102, listed), -1);
    bare.setEmptyDefinitions();
    EXPECT_EQ(bare.listServerObjectVariables(102, listed), -1);
    EXPECT_EQ(hub.setupLocaleVariables(), 0);
    EXPECT_TRUE(hub.getServerVariables()->isEmpty());
}

// The comparison gives two answers: the return value is 1 only when everything matches, while the
// flag is already 1 when name and fields match, even if the variables differ.
TEST_F(Registrations, IdentityComparesNameIgnoringCaseThenFieldsThenVariables) {
    server.Init(u"Alpha", 0, u"alpha", 30, 4001, 7, 0);
    server.getServerVariables()->append(variable(1, u"$QVRootDir", u"/a"));
    // The change is a plain function pointer, which the lambdas in the table convert to because
    // they capture nothing.
    struct Case {
        const char* what;
        void (*change)(TRepServerInfo&);
        int result, flag;
    };
    // Init() leaves the variables in place, which the first case needs in order to be identical.
    // The last case shows that the host information is compared with case, unlike the name.
    const Case cases[] = {
        {"name case only", [](TRepServerInfo& o) { o.Init(u"ALPHA", 0, u"alpha", 30, 4001, 7, 0); }, 1, 1},
        {"one variable value", [](TRepServerInfo& o) { (*o.getServerVariables())[0]->setValue(u"/b"); }, 0,
         1},
        {"one more variable",
         [](TRepServerInfo& o) { o.getServerVariables()->append(variable(2, u"$X", u"")); }, 0, 1},
        {"port", [](TRepServerInfo& o) { o.Init(u"Alpha", 0, u"alpha", 30, 4002, 7, 0); }, 0, 0},
        {"host information case", [](TRepServerInfo& o) { o.Init(u"Alpha", 0, u"ALPHA", 30, 4001, 7, 0); }, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new copy, so that one change does not carry over into the next.
        TRepServerInfo other(server);
        c.change(other);
        // Starting from -1, a value the comparison does not produce, shows that the flag is
        // written in each case.
        int flag = -1;
        EXPECT_EQ(server.isIdentical(&other, flag), c.result);
        EXPECT_EQ(flag, c.flag);
    }
    // The hub has the same name and fields, but its different kind alone is enough to clear both
    // answers.
    TRepWSHubInfo hub;
    hub.Init(u"Alpha", 0, u"alpha", 30, 4001, 7, 0);
    int flag = -1;
    EXPECT_EQ(server.isIdentical(&hub, flag), 0);
    EXPECT_EQ(flag, 0);
}

// The stored name belongs to server 9, while the registration under test starts as server 4, so
// finding that name is a clash until the id is changed.
TEST_F(Registrations, NameRulesReservedWordsAndDuplicatesPerKind) {
    TRepServerInfo stored;
    stored.Init(u"Alpha", 0, u"a", 0, 1, 9, 0);
    host.store(stored);
    server.Init(u"New", 0, u"a", 0, 1, 4, 0);

    // Reserved words are recognised in any case, and the message shows the word in capitals.
    EXPECT_EQ(server.checkServerName(u"sysdate", 1, nullptr), 0);
    EXPECT_EQ(server.getError(), QvUString(u"32502 SYSDATE"));
    // The match ignores case, and the message names the kind and the name as it was given, not as
    // it is stored.
    EXPECT_EQ(server.canChangeServerName(u"alpha", 1, nullptr), 0);
    EXPECT_EQ(server.getError(), QvUString(u"32503 server alpha"));
    // Without the duplicate check the clashing name passes, but an empty name is refused even
    // then.
    EXPECT_EQ(server.checkServerName(u"alpha", 0, nullptr), 1);
    EXPECT_EQ(server.checkServerName(u"", 0, nullptr), 0);
    EXPECT_EQ(server.getError(), qvGetMsg(32500));

    // Its own name passes; a hub may share a server's name.
    server.setServerId(9);
    // The lookup now returns 9, the registration's own id, so the name is not taken by another.
    EXPECT_EQ(server.canChangeServerName(u"Alpha", 1, nullptr), 1);
    TRepWSHubInfo hub;
    hub.changeReposit(&host);
    hub.enableErrorDisplay(0);
    hub.setServerId(4);
    // The lookup asks for type 102 only, so the stored server called Alpha is not found and the
    // hub may use the name.
    EXPECT_EQ(hub.checkServerName(u"Alpha", 1, nullptr), 1);
    EXPECT_EQ(host.calls().back().name, "findServerObjectId");
    EXPECT_EQ(host.calls().back().args[1], "102");
}

TEST_F(Registrations, TCPIPVariablesAreRefusedForIPXRegistrations) {
    server.Init(u"Ipx", REP_PROTOCOL_IPXSPX, u"0000000A.00A0C9123456", 0, 0, 3, 0);
    RefAssertScope asserts;
    // The call returns 0 and reports once. Neither the host name nor the address is stored, so a
    // refusal leaves no half-set pair.
    EXPECT_EQ(server.setTCPIPVariables(u"h", u"1.2.3.4"), 0);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_TRUE(server.getHostname().isEmpty());
    EXPECT_TRUE(server.getIPAddress().isEmpty());
}

TEST_F(Registrations, StorageWritesOneMessageOnlyWithAStream) {
    server.Init(u"Alpha", 0, u"a", 0, 1, 9, 0);
    EXPECT_EQ(server.insertRep(nullptr), 0);
    zostrstream log;
    EXPECT_EQ(server.insertRep(&log), 0);
    EXPECT_EQ(log.str(), QvUString(u"51089 Alpha"));
    // The odd value 5 shows that the host's result is returned as it is, not reduced to -1, and
    // that any nonzero result selects the failure message.
    host.setResult("insertServerObject", 5);
    zostrstream failed;
    EXPECT_EQ(server.insertRep(&failed), 5);
    EXPECT_EQ(failed.str(), QvUString(u"51090 Alpha"));

    TRepWSHubInfo hub;
    hub.changeReposit(&host);
    hub.Init(u"Hub", 0, u"h", 0, 1, 10, 0);
    zostrstream hubLog;
    // A hub goes through the same host operation as a server but has its own message number.
    EXPECT_EQ(hub.updateRep(&hubLog), 0);
    EXPECT_EQ(hubLog.str(), QvUString(u"51436 Hub"));
    EXPECT_EQ(host.calls().back().name, "updateServerObject");
    EXPECT_EQ(host.calls().back().args[1], "1");
    EXPECT_EQ(hub.deleteRep(nullptr), 0);
    EXPECT_EQ(host.calls().back().args[1], "0");
}

TEST_F(Registrations, FetchAllHandsOverRecordsOnlyOnSuccess) {
    TRepServerInfo a;
    a.Init(u"A", 0, u"a", 0, 1, 1, 0);
    TRepWSHubInfo hub;
    hub.Init(u"H", 0, u"h", 0, 1, 2, 0);
    host.store(a);
    host.store(hub);
    RWTPtrOrderedVector<TRepServerInfo> servers;
    EXPECT_EQ(host.FetchAllServers(servers), 0);
    ASSERT_EQ(servers.entries(), 1u);
    EXPECT_EQ(servers[0]->getServerName(), QvUString(u"A"));
    EXPECT_EQ(host.calls().back().args[0], "41");

    // After a failure the vector still holds the one record from the first call: nothing is added
    // and nothing is destroyed.
    host.setResult("fetchAllServerObjects", -1);
    EXPECT_EQ(host.FetchAllServers(servers), -1);
    EXPECT_EQ(servers.entries(), 1u);
    // The records are copies owned by the caller, so clearing the vector alone would leak them.
    servers.clearAndDestroy();

    // A scripted result stays in force until it is set again, so 0 must restore success before the
    // next fetch.
    host.setResult("fetchAllServerObjects", 0);
    RWTPtrOrderedVector<TRepWSHubInfo> hubs;
    EXPECT_EQ(host.FetchAllWebServicesHubs(hubs), 0);
    ASSERT_EQ(hubs.entries(), 1u);
    hubs.clearAndDestroy();

    TRepWSHubInfo* fetched = nullptr;
    EXPECT_EQ(host.FetchWebServicesHub(2, fetched), 0);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->getServerName(), QvUString(u"H"));
    delete fetched;
    unsigned id = 0;
    // The stored name is H, so this search also shows that case is ignored.
    EXPECT_EQ(host.findWebServicesHubId(u"h", id), 0);
    EXPECT_EQ(id, 2u);
}

TEST_F(Registrations, CopyAppendsVariableCopiesAndReplaceKeepsItsOwnId) {
    TRepServerInfo source;
    source.Init(u"Src", 0, u"s", 0, 1, 20, 0);
    source.getServerVariables()->append(variable(1, u"$QVRootDir", u"/s"));
    source.getServerVariables()->append(variable(2, u"$QVTempDir", u"/t"));
    server.Init(u"Mine", 0, u"m", 0, 1, 4, 0);
    server.getServerVariables()->append(variable(9, u"$Mine", u"m"));

    // Copying appends: the target's own variable stays at index 0 and the two copies follow,
    // making three. The id becomes the source's 20.
    EXPECT_EQ(server.copyObject(&source, 0, nullptr), 1);
    EXPECT_EQ(server.getServerId(), 20u);
    EXPECT_EQ(server.getServerName(), QvUString(u"Src"));
    ASSERT_EQ(server.getServerVariables()->entries(), 3u);
    EXPECT_EQ((*server.getServerVariables())[2]->getValue(), QvUString(u"/t"));
    // Index 1 here matches index 0 of the source, yet it must be a separate object because each
    // registration destroys its own variables.
    EXPECT_NE((*server.getServerVariables())[1], (*source.getServerVariables())[0]);

    TRepServerInfo target;
    ServerHost other;
    target.changeReposit(&other);
    target.Init(u"Old", 0, u"o", 0, 1, 77, 0);
    target.getServerVariables()->append(variable(9, u"$Gone", u""));
    // Replacing differs from copying: the old variable is dropped, leaving two, and the target
    // keeps its id and repository. The new variables are given the target's id 77, not the
    // source's 20.
    EXPECT_EQ(target.replaceObject(&source, 0, nullptr), 1);
    EXPECT_EQ(target.getServerId(), 77u);
    EXPECT_EQ(target.getRepository(), &other);
    EXPECT_EQ(target.getServerName(), QvUString(u"Src"));
    ASSERT_EQ(target.getServerVariables()->entries(), 2u);
    EXPECT_EQ((*target.getServerVariables())[0]->getServerId(), 77u);

    RefAssertScope asserts;
    TRepWSHubInfo hub;
    // A source of another kind and the object itself are both refused with 0, and each refusal is
    // reported.
    EXPECT_EQ(hub.copyObject(&source, 0, nullptr), 0);
    EXPECT_EQ(hub.copyObject(&hub, 0, nullptr), 0);
    EXPECT_GE(asserts.count(), 2u);
}

// Counting records a pair from source id to target id, 20 to 4. Setting works the other way round:
// it looks up the registration's current id and replaces it with the mapped one, 7 to 70.
TEST_F(Registrations, CopyEngineMapsServerIdsUnderTheirKind) {
    TDeepCopy engine;
    TRepServerInfo source;
    source.setServerId(20);
    server.setServerId(4);
    EXPECT_EQ(server.countIds(&source, &engine, 0, 0, 0), 1);
    EXPECT_EQ(engine.getNewObjectId(30, 20), 4u);
    // The pair is entered under kind 30, the same number the lookup above used. It is not the
    // object type 41, and an entry under another kind would not be found.
    engine.addIds(30, 7, 70, 0, 0);
    server.setServerId(7);
    EXPECT_EQ(server.setIds(&engine, 0), 1);
    EXPECT_EQ(server.getServerId(), 70u);
}

TEST_F(Registrations, ArchiveWritesTheTypeBeforeTheVariablesAndRoundTrips) {
    server.Init(u"Alpha", 0, u"alpha.example", 45, 4001, 7, 1252);
    server.setTCPIPVariables(u"alpha", u"10.0.0.1");
    server.getServerVariables()->append(variable(1, u"$QVRootDir", u"/a"));
    server.getServerVariables()->append(variable(2, u"$QVTempDir", u"/t"));
    const std::vector<char> bytes = srvRegWriteRoot(server);
    // Tag 10 (the object type, 41) comes before the array of tag 9.
    const size_t typeAt = find(bytes, {QvArchive::kUInt32, 10, 0, 41, 0, 0, 0});
    // The integer pattern is a kind byte, the tag in two bytes and the value in four, low byte
    // first, so 41 is 41, 0, 0, 0. The array pattern stops after the tag, so it matches whatever
    // the number of elements. Both offsets are checked against npos before they are compared, as
    // npos would otherwise count as a very late position.
    const size_t varsAt = find(bytes, {QvArchive::kArray, 9, 0});
    ASSERT_NE(typeAt, std::string::npos);
    ASSERT_NE(varsAt, std::string::npos);
    EXPECT_LT(typeAt, varsAt);

    auto back = srvRegReadRoot(bytes, &host);
    auto* read = dynamic_cast<TRepServerInfo*>(back.get());
    ASSERT_NE(read, nullptr);
    // The repository comes from the context passed in by srvRegReadRoot.
    EXPECT_EQ(read->getRepository(), &host);
    int flag = 0;
    EXPECT_EQ(read->isIdentical(&server, flag), 1);
    EXPECT_EQ(read->getServerName(), QvUString(u"Alpha"));
    EXPECT_EQ(read->getCodePageId(), 1252u);
    EXPECT_EQ(read->getTimeout(), 45u);
    EXPECT_EQ(srvRegWriteRoot(*read), bytes);

    TRepWSHubInfo hub;
    // Even a hub with nothing set must come back as the hub class, with type 102, and not as a
    // plain server.
    auto hubBack = srvRegReadRoot(srvRegWriteRoot(hub), &host);
    ASSERT_NE(dynamic_cast<TRepWSHubInfo*>(hubBack.get()), nullptr);
    EXPECT_EQ(static_cast<TRepWSHubInfo*>(hubBack.get())->getServerType(), 102u);
}

// The name is already taken as Alpha by id 9, and the first candidate, alpha1, is taken as Alpha1
// by id 10, so the result is alpha2. The original spelling is kept, and the return value is 1 only
// when the name was changed.
TEST_F(Registrations, CacheManagerMakesAClashingServerNameUnique) {
    // Supplies just the repository, which is all that the renaming needs from the manager here.
    class RepositoryLevel : public TRepositCacheManager {
      public:
        explicit RepositoryLevel(TRepositoryBase* r) : m_r(r) {}
        TRepositoryBase* getRepository() const override { return m_r; }

      private:
        TRepositoryBase* m_r;
    };
    TRepServerInfo alpha, alpha1;
    alpha.Init(u"Alpha", 0, u"a", 0, 1, 9, 0);
    alpha1.Init(u"Alpha1", 0, u"a", 0, 1, 10, 0);
    host.store(alpha);
    host.store(alpha1);
    RepositoryLevel manager(&host);
    server.Init(u"alpha", 0, u"a", 0, 1, 4, 0);
    EXPECT_EQ(manager.makeServerNameUnique(&server), 1);
    EXPECT_EQ(server.getServerName(), QvUString(u"alpha2"));
    server.Init(u"Beta", 0, u"a", 0, 1, 4, 0);
    EXPECT_EQ(manager.makeServerNameUnique(&server), 0);
    EXPECT_EQ(server.getServerName(), QvUString(u"Beta"));
    // With id 9 the stored Alpha is this very registration, so there is no clash and the name
    // stays.
    server.Init(u"Alpha", 0, u"a", 0, 1, 9, 0);
    EXPECT_EQ(manager.makeServerNameUnique(&server), 0);
    EXPECT_EQ(server.getServerName(), QvUString(u"Alpha"));
}

}  // namespace
