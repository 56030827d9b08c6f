// Registry records and the repository domain: building it from the registry, registering and
// removing a local repository, propagating connection values, ids and equality.

#include <gtest/gtest.h>

#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repinfo.h"
#include "reposit/repository/reppasswd.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

// Builds a registry row in which the connect strings, database type, host and port are fixed, so a
// test varies just id, type, name and password. The password is stored encoded because
// fetchRepository decodes what it reads: a row built with "pe" gives "pe" back in m_dbPassword.
// Encoding needs the key that Domain::SetUp installs.
TRepositoryInfo record(unsigned id, int type, const char16_t* name, const char16_t* clearPassword = u"") {
    TRepositoryInfo r;
    r.m_repositoryId = id;
    r.m_repositoryType = type;
    r.m_repositoryName = name;
    r.m_connectInfo2 = u"conn2";
    r.m_connectInfo4 = u"conn4";
    r.m_connectInfo6 = u"conn6";
    r.m_connectInfo7 = u"conn7";
    r.m_databaseType = 3;
    r.m_serverHost = u"host";
    r.m_serverPort = 5001;
    EXPECT_EQ(encryptPassword(clearPassword, r.m_password), 0);
    return r;
}

// A repository whose registry is the fields below instead of a database. The host calls go into
// the log kept by TRefRepository, so tests can read their order and arguments, and setResult can
// make a named call fail. The using declarations open base members that the tests set or check
// directly.
class DomainRepository : public TRefRepository {
  public:
    // Types as the tests use them: 1 is a global repository, 2 a standalone one, 3 a local one
    // registered with a global. Both sides of an add start with the same code page, because a
    // child whose code page is -5 is refused with 12403.
    explicit DomainRepository(const QvUChar* name, int type = 2) : TRefRepository(name) {
        m_repositoryType = type;
        m_codePage = QvLocaleManager::eUTF8;
    }
    using TRepositoryBase::fetchRepository;
    using TRepositoryBase::getNewRepositoryId;
    using TRepositoryBase::makeFirstEntry;
    using TRepositoryBase::m_childRepositories;
    using TRepositoryBase::m_codePage;
    using TRepositoryBase::m_connectInfo4;
    using TRepositoryBase::m_dbPassword;
    using TRepositoryBase::m_repositoryType;
    using TRepositoryBase::m_serverPort;

    // Rows handed out by the one-argument fetchRepository, in this order.
    std::vector<TRepositoryInfo> registry;
    // Rows the registry reports for a name. Adding a child needs 0 (1 is refused with 12338);
    // deleting one finds its row with 1 and reports 12344 with 0.
    int registryCount = 0;
    int registryCountResult = 0;
    unsigned nextId = 41;
    // The two-argument fetchRepository that the tests call gets its rows here; without the using
    // declaration above, this override would hide it. Each row is handed over as a new copy, so
    // registry stays as the test set it. The result is 0 whatever is set for this call.
    int fetchRepository(RWTPtrOrderedVector<TRepositoryInfo>& records) override {
        hostCall("fetchRepository", {});
        for (const TRepositoryInfo& r : registry) records.append(new TRepositoryInfo(r));
        return 0;
    }
    // The count is filled in even when the call fails. A nonzero result set through setResult
    // turns into -1; otherwise registryCountResult is returned.
    int verifyRepositInfoCount(const QvUString& name, int& count) override {
        count = registryCount;
        return hostCall("verifyRepositInfoCount", {refArg(name)}) == 0 ? registryCountResult : -1;
    }
    // The base logs the call and supplies the result; the id is replaced only on success. nextId
    // does not advance, so repeated calls give 41 each time unless a test changes it.
    int getNextSequence(const char* name, unsigned* firstId, unsigned count) override {
        const int result = TRefRepository::getNextSequence(name, firstId, count);
        if (result == 0) *firstId = nextId;
        return result;
    }
    // What initDatabase answers on each repository this one creates.
    int linkedInitResult = 0;
    // The result for initDatabase is set before the object is returned, because the domain build
    // sets up the database before a test can reach the new object. The name is a placeholder: the
    // build fills in name and id from the registry row.
    TRepositoryBase* createRepositoryObject() override {
        hostCall("createRepositoryObject", {});
        auto* linked = new DomainRepository(u"");
        linked->setResult("initDatabase", linkedInitResult);
        return linked;
    }
    // The records the host was asked to store, as it got them.
    std::vector<TRepositoryInfo> inserted;
    // The record is copied before the base decides the result, so inserted also holds records
    // whose insert was made to fail. info must be a TRepositoryInfo.
    int insertRepositoryInfo(TObject* info) override {
        inserted.push_back(*dynamic_cast<TRepositoryInfo*>(info));
        return TRefRepository::insertRepositoryInfo(info);
    }
};

class Domain : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before any record() call, which encrypts its password.
        refInstallEncryptionKey();
        // Short texts that show how messages are composed: 12336 with the text of 12710 as its
        // argument reads "12336 no global repository".
        qvSetMsgText(12336, u"12336 %s");
        qvSetMsgText(12710, u"no global repository");
        qvSetMsgText(12590, u"12590 %s");
        qvSetMsgText(12592, u"12592 %s");
    }
};

TEST_F(Domain, RecordRoundTripsAndComparesNameIgnoringCase) {
    TRepositoryInfo r = record(7, 3, u"Sales", u"secret");
    r.m_connectInfo1 = u"one";
    r.m_databaseParam = 12;
    const msgs_test::Bytes bytes = msgs_test::writeRoot(r);
    ASSERT_FALSE(bytes.empty());
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = dynamic_cast<TRepositoryInfo*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_repositoryId, 7u);
    EXPECT_EQ(read->m_repositoryType, 3);
    EXPECT_EQ(read->m_connectInfo1, QvUString(u"one"));
    EXPECT_EQ(read->m_password, r.m_password);
    EXPECT_EQ(read->m_databaseParam, 12u);
    EXPECT_EQ(read->m_serverPort, 5001);
    EXPECT_EQ(read->getCurObjVersion(), 1u);
    // Writing the copy again compares all the written data at once, including fields not checked
    // one by one above.
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);

    // Type, password, m_connectInfo1 and m_databaseParam differ here, yet the records are equal:
    // id and name decide, and "Sales" matches "SALES". With id 8 against 7 the same names no
    // longer suffice.
    TRepositoryInfo other = record(7, 1, u"SALES");
    EXPECT_EQ(r == other, 1);
    other.m_repositoryId = 8;
    EXPECT_EQ(r == other, 0);
}

TEST_F(Domain, RecordsNeverHoldThePasswordInTheClear) {
    DomainRepository repo(u"Main");
    repo.m_dbPassword = u"s3cret";
    TRepositoryInfo r;
    ASSERT_EQ(r.setRepositInfo(&repo), 0);
    EXPECT_FALSE(r.m_password.isEmpty());
    EXPECT_FALSE(r.m_password.contains(u"s3cret"));
    QvUString clear;
    ASSERT_EQ(decryptPassword(r.m_password.c_str(), clear), 0);
    EXPECT_EQ(clear, QvUString(u"s3cret"));
    // A clear password too long to store is refused, not cut.
    repo.m_dbPassword = QvUString(79, u'p');
    // r still holds the encoded password from the first call, so the check for an empty field
    // shows that a refusal clears it and leaves no stale password behind.
    EXPECT_EQ(r.setRepositInfo(&repo), -1);
    EXPECT_TRUE(r.m_password.isEmpty());
}

TEST_F(Domain, OwnRecordOnlyLeavesGlobalWithEmptyChildListAndLocalWithNone) {
    DomainRepository global(u"main");
    // The repository starts as "main" with type 2. Its row is found ignoring case, and then name,
    // type 1 and id 5 are all taken from the row.
    global.registry.push_back(record(5, 1, u"MAIN", u"pw"));
    ASSERT_EQ(global.fetchRepository(0, 0), 0);
    EXPECT_EQ(global.getRepName(), QvUString(u"MAIN"));  // the registry's spelling
    EXPECT_EQ(global.getRepositID(), 5u);
    EXPECT_EQ(global.m_repositoryType, 1);
    // An empty list marks a global without children; a repository that is not a global has no list
    // at all, as the standalone case below shows.
    ASSERT_NE(global.getChildRepositories(), nullptr);
    EXPECT_TRUE(global.getChildRepositories()->isEmpty());
    EXPECT_EQ(global.getGlobalRepository(), nullptr);
    EXPECT_EQ(global.m_dbPassword, QvUString(u"pw"));

    DomainRepository standalone(u"alone");
    standalone.registry.push_back(record(0, 2, u"alone"));
    ASSERT_EQ(standalone.fetchRepository(0, 0), 0);
    EXPECT_EQ(standalone.getChildRepositories(), nullptr);
    EXPECT_EQ(standalone.getGlobalRepository(), nullptr);
}

TEST_F(Domain, KeepOwnConnectionLeavesConnectionValuesAndPassword) {
    DomainRepository repo(u"main");
    repo.m_connectInfo4 = u"mine";
    repo.m_dbPassword = u"kept";
    repo.m_serverPort = 1;
    repo.registry.push_back(record(5, 2, u"main", u"other"));
    // The second argument 1 keeps the repository's own connection: "conn4", 5001 and "other" from
    // the row are ignored, while the id is still taken.
    ASSERT_EQ(repo.fetchRepository(0, 1), 0);
    EXPECT_EQ(repo.m_connectInfo4, QvUString(u"mine"));
    EXPECT_EQ(repo.m_dbPassword, QvUString(u"kept"));
    EXPECT_EQ(repo.m_serverPort, 1);
    EXPECT_EQ(repo.getRepositID(), 5u);
}

TEST_F(Domain, GlobalBuildsItsChildrenAndALocalItsGlobal) {
    DomainRepository global(u"main");
    // The row named like the repository is its own; the type 3 row becomes a child made by
    // createRepositoryObject, with its password decoded.
    global.registry = {record(5, 1, u"main"), record(6, 3, u"east", u"pe")};
    ASSERT_EQ(global.fetchRepository(0, 0), 0);
    ASSERT_EQ(global.getChildRepositories()->entries(), 1u);
    auto* east = dynamic_cast<DomainRepository*>((*global.getChildRepositories())[0]);
    ASSERT_NE(east, nullptr);
    EXPECT_EQ(east->getRepName(), QvUString(u"east"));
    EXPECT_EQ(east->getRepositID(), 6u);
    EXPECT_EQ(east->m_dbPassword, QvUString(u"pe"));
    EXPECT_EQ(east->getGlobalRepository(), &global);

    DomainRepository local(u"east");
    local.registry = {record(5, 1, u"main"), record(6, 3, u"east")};
    ASSERT_EQ(local.fetchRepository(0, 0), 0);
    TRepositoryBase* main = local.getGlobalRepository();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getRepName(), QvUString(u"main"));
    ASSERT_EQ(main->getChildRepositories()->entries(), 1u);
    // The new global's child list points at local itself, so the row for "east" does not produce a
    // second object.
    EXPECT_EQ((*main->getChildRepositories())[0], &local);
}

// A linked repository whose database could not be set up would fail every later call: the domain
// is not built over it.
TEST_F(Domain, ALinkedRepositoryWhoseDatabaseCannotBeSetUpFailsTheBuild) {
    DomainRepository global(u"main");
    global.registry = {record(5, 1, u"main"), record(6, 3, u"east")};
    global.linkedInitResult = -1;
    EXPECT_EQ(global.fetchRepository(0, 0), -1);
    // A failed build may leave no list or an empty one; both mean that no unusable child stays
    // linked.
    EXPECT_TRUE(global.getChildRepositories() == nullptr || global.getChildRepositories()->isEmpty());

    DomainRepository local(u"east");
    local.registry = {record(5, 1, u"main"), record(6, 3, u"east")};
    local.linkedInitResult = -1;
    EXPECT_EQ(local.fetchRepository(0, 0), -1);
    EXPECT_EQ(local.getGlobalRepository(), nullptr);
}

TEST_F(Domain, InconsistentRegistriesFail) {
    DomainRepository global(u"main", 1);
    // Two rows of type 1 cannot form one domain. The global reports 12333; below, a repository
    // with no row of its own reports 12334.
    global.registry = {record(5, 1, u"main"), record(6, 1, u"other")};
    EXPECT_EQ(global.fetchRepository(0, 0), -1);
    ASSERT_EQ(global.shownMessages().size(), 1u);
    EXPECT_EQ(global.shownMessages()[0].number, 12333u);

    DomainRepository local(u"east");
    local.registry = {record(5, 1, u"main"), record(7, 1, u"west")};
    EXPECT_EQ(local.fetchRepository(0, 0), -1);
    ASSERT_EQ(local.shownMessages().size(), 1u);
    EXPECT_EQ(local.shownMessages()[0].number, 12334u);

    // A stored password that does not decode is an error, never an empty password.
    DomainRepository broken(u"main");
    TRepositoryInfo bad = record(5, 2, u"main");
    // Replaces the valid encoding that record() made, so decoding is the step that fails.
    bad.m_password = u"not an encoding";
    broken.registry = {bad};
    EXPECT_EQ(broken.fetchRepository(0, 0), -1);
}

TEST_F(Domain, AddChildRegistersAStandaloneRepository) {
    DomainRepository global(u"main", 1);
    // On the heap because a successful add passes ownership to the global. Tests that expect a
    // refusal can use a child on the stack.
    auto* child = new DomainRepository(u"east");
    ASSERT_EQ(global.addChildRepository(child), 0);  // global owns its children
    EXPECT_EQ(child->m_repositoryType, 3);
    EXPECT_EQ(child->getRepositID(), 41u);
    EXPECT_EQ(child->getGlobalRepository(), &global);
    ASSERT_EQ(global.getChildRepositories()->entries(), 1u);
    EXPECT_EQ((*global.getChildRepositories())[0], child);
    // No getNextSequence appears in the child's log: id 41 came from the global's sequence. The
    // child's registry is cleared before its two rows go in, the second being the global's; the
    // global's registry receives one row, for the child.
    EXPECT_EQ(child->callNames(), (std::vector<std::string>{"deleteRepositoryInfo", "insertRepositoryInfo",
                                                           "insertRepositoryInfo"}));
    ASSERT_EQ(child->inserted.size(), 2u);
    EXPECT_EQ(child->inserted[1].m_repositoryName, QvUString(u"main"));
    ASSERT_EQ(global.inserted.size(), 1u);
    EXPECT_EQ(global.inserted[0].m_repositoryName, QvUString(u"east"));
    EXPECT_EQ(global.inserted[0].m_repositoryType, 3);
}

TEST_F(Domain, AddChildRefusals) {
    DomainRepository global(u"main", 1);
    DomainRepository registered(u"east", 3);
    EXPECT_EQ(global.addChildRepository(&registered), -1);
    ASSERT_EQ(global.shownMessages().size(), 1u);
    EXPECT_EQ(global.shownMessages()[0].number, 12336u);
    EXPECT_EQ(global.shownMessages()[0].text, QvUString(u"12336 no global repository"));

    struct Case {
        int globalType, childType, childCodePage, count;
        unsigned nextId;
        unsigned message;
    };
    // Each row breaks one condition and keeps the others valid. In order: the parent is not a
    // global, the child is itself a global, the name is already registered, no id can be had, and
    // the code page does not fit.
    const Case cases[] = {
        {2, 2, QvLocaleManager::eUTF8, 0, 41, 12335},   {1, 1, QvLocaleManager::eUTF8, 0, 41, 12337},
        {1, 2, QvLocaleManager::eUTF8, 1, 41, 12338},   {1, 2, QvLocaleManager::eUTF8, 0, 0, 12339},
        {1, 2, -5, 0, 41, 12403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DomainRepository repo(u"main", c.globalType);
        repo.registryCount = c.count;
        repo.nextId = c.nextId;
        // A nextId of 0 stands for a failing sequence; it is not handed out as an id.
        if (c.nextId == 0) repo.setResult("getNextSequence", -1);
        DomainRepository child(u"east", c.childType);
        child.m_codePage = c.childCodePage;
        EXPECT_EQ(repo.addChildRepository(&child), -1);
        ASSERT_EQ(repo.shownMessages().size(), 1u);
        EXPECT_EQ(repo.shownMessages()[0].number, c.message);
        EXPECT_EQ(child.getGlobalRepository(), nullptr);
        EXPECT_TRUE(repo.getChildRepositories() == nullptr || repo.getChildRepositories()->isEmpty());
    }
}

TEST_F(Domain, FailingLastRegistryStepLeavesChildStandalone) {
    DomainRepository global(u"main", 1);
    global.setResult("insertRepositoryInfo", -1);
    DomainRepository child(u"east");
    EXPECT_EQ(global.addChildRepository(&child), -1);
    // The add is undone: type 3 and id 41 go back to 2 and 0, so the child can still be used as a
    // standalone repository.
    EXPECT_EQ(child.m_repositoryType, 2);
    EXPECT_EQ(child.getRepositID(), 0u);
    EXPECT_EQ(child.getGlobalRepository(), nullptr);
    EXPECT_TRUE(global.getChildRepositories()->isEmpty());
    ASSERT_EQ(global.shownMessages().size(), 1u);
    EXPECT_EQ(global.shownMessages()[0].number, 12014u);  // errorMessage
    EXPECT_EQ(global.shownMessages()[0].text, QvUString(u"12590 east"));

    DomainRepository global2(u"main", 1);
    DomainRepository child2(u"west");
    // Here the child's own registry fails instead of the global's, which is reported as 12340
    // rather than 12014.
    child2.setResult("insertRepositoryInfo", -1);
    EXPECT_EQ(global2.addChildRepository(&child2), -1);
    EXPECT_EQ(child2.m_repositoryType, 2);
    EXPECT_EQ(child2.getRepositID(), 0u);
    ASSERT_EQ(global2.shownMessages().size(), 1u);
    EXPECT_EQ(global2.shownMessages()[0].number, 12340u);
    EXPECT_EQ(global2.shownMessages()[0].text, QvUString(u"12592 west"));
}

TEST_F(Domain, DeleteChild) {
    DomainRepository global(u"main", 1);
    auto* child = new DomainRepository(u"east");
    ASSERT_EQ(global.addChildRepository(child), 0);
    child->setConnected(1);
    // Set only after the add, which would refuse the name with 12338 if the registry already
    // counted it.
    global.registryCount = 1;
    global.clearCalls();
    // A separate object stands for the child. It is matched by name ignoring case, and the row is
    // deleted under the child's spelling, "east", not "EAST".
    DomainRepository handle(u"EAST", 3);
    handle.setConnected(1);
    ASSERT_EQ(global.deleteChildRepository(&handle), 0);
    EXPECT_TRUE(global.getChildRepositories()->isEmpty());
    EXPECT_EQ(handle.m_repositoryType, 2);
    EXPECT_EQ(global.callCount("deleteRepositoryInfo"), 1);
    EXPECT_EQ(global.calls().back().joinedArgs(), "\"east\"");
    // Not a child any more.
    EXPECT_EQ(global.deleteChildRepository(&handle), -1);
    EXPECT_EQ(global.shownMessages().back().number, 12342u);
}

TEST_F(Domain, DeleteChildTheRegistryForgot) {
    DomainRepository global(u"main", 1);
    ASSERT_EQ(global.addChildRepository(new DomainRepository(u"east")), 0);
    global.clearCalls();
    // registryCount is still 0, so the registry has no row for "east". The delete reports 12344
    // but succeeds: the child leaves the list and no row deletion is attempted.
    DomainRepository handle(u"east", 3);
    EXPECT_EQ(global.deleteChildRepository(&handle), 0);
    EXPECT_EQ(global.shownMessages().back().number, 12344u);
    EXPECT_TRUE(global.getChildRepositories()->isEmpty());
    EXPECT_EQ(global.callCount("deleteRepositoryInfo"), 0);
}

TEST_F(Domain, UpdateConnectionInfoReachesEveryMember) {
    DomainRepository global(u"main", 1);
    auto* child = new DomainRepository(u"east");
    ASSERT_EQ(global.addChildRepository(child), 0);
    // The add left calls in both logs; without clearing them the exact list and the count below
    // would not match.
    child->clearCalls();
    global.clearCalls();
    EXPECT_EQ(global.updateConnectionInfo(), 0);
    EXPECT_EQ(child->callNames(), (std::vector<std::string>{"Connect", "updateRepositoryInfo", "Disconnect"}));
    EXPECT_EQ(global.callCount("updateRepositoryInfo"), 1);

    child->setResult("updateRepositoryInfo", -1);
    EXPECT_EQ(global.updateConnectionInfo(), -1);
    EXPECT_EQ(global.shownMessages().back().number, 12340u);
    // One Disconnect from the first update and one from this one, as the log was not cleared in
    // between: a child is disconnected even when its update fails.
    EXPECT_EQ(child->callCount("Disconnect"), 2);
}

TEST_F(Domain, IdsAndEquality) {
    DomainRepository repo(u"Main");
    EXPECT_EQ(repo.getNewRepositoryId(), 41u);
    repo.setResult("getNextSequence", -1);
    // 0 is the failure value, so it cannot serve as a real id.
    EXPECT_EQ(repo.getNewRepositoryId(), 0u);
    EXPECT_EQ(repo.calls().back().joinedArgs(), "\"OPBREPSEQ\", ptr, 1");

    DomainRepository same(u"MAIN");
    // Equality needs the same id and the same name ignoring case. It holds here because
    // getNewRepositoryId returned 41 without storing it in repo.
    EXPECT_EQ(repo == same, 1);
    same.setRepositoryId(3);
    EXPECT_EQ(repo == same, 0);
}

TEST_F(Domain, ConnectionHookIsStoredOnly) {
    auto hook = [](cnx_t*) { return 5; };
    TRepositoryBase::CnxCallback previous = TRepositoryBase::setCnxCallback(hook, 9);
    EXPECT_EQ(previous, &TRepositoryBase::defaultCnxCallback);
    EXPECT_EQ(TRepositoryBase::s_lparam.load(), 9u);
    // The hook and its parameter are static and outlive the test, so the previous hook is put
    // back. The returned value also proves that the new hook had been stored; it is never called
    // here.
    EXPECT_EQ(TRepositoryBase::setCnxCallback(previous, 0), hook);
    // Must be open before the default hook runs, since that hook raises an assertion, which the
    // scope counts, and returns 0.
    RefAssertScope asserts;
    EXPECT_EQ(TRepositoryBase::defaultCnxCallback(nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

}  // namespace
