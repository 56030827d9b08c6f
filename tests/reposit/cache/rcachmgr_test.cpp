// The client's repository cache manager: folder caches on demand, held connections and servers
// refreshed when stale, saves that rename and write permissions, and the default permissions.

#include "reposit/cache/rcachmgr.h"

#include <gtest/gtest.h>

#include "reposit/instances/tparser.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/reposit/cache/repcachetestkit.h"

namespace {

using Perm = std::tuple<unsigned, unsigned, unsigned>;

// The manager is built over the repository, so the repository is declared first: members are
// destroyed in reverse order and the manager goes while its repository still exists. Both exist
// before the constructor body runs, so the id, the name and the user reach a repository the
// manager already refers to.
class RepositCacheManagerTest : public ::testing::Test {
  protected:
    RepositCacheManagerTest() {
        repository.setRepositoryId(3);
        repository.setRepName(u"REP");
        auto* user = new TRepUser;
        user->setUserId(11);
        repository.setUser(user);
    }
    // The security switch is static and would leak into later tests. It is put back here rather
    // than at the end of the test that clears it, so it is restored even when an assertion ends
    // that test early.
    ~RepositCacheManagerTest() override { TOptions::m_bIsSecurityEnabled = 1; }

    RepCacheTestRepository repository;
    TRepositCacheManagerImpl manager{&repository};
};

// ---- folder caches ----

TEST_F(RepositCacheManagerTest, AFolderCacheIsCreatedOnceOverItsOwnRepositoryHandle) {
    // The second argument allows creation. The first call makes one deep copy of the repository
    // for the new cache; the second finds the cache and makes none, which is why the copy count
    // stays at 1.
    TCacheManager* cache = manager.getFolderCache(kFolder, 1, nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(manager.getFolderCache(kFolder, 1, nullptr), cache);
    EXPECT_EQ(repository.script().copies, 1);
    // The cache works in its own handle, set to its folder; the manager's stays where it was.
    EXPECT_NE(cache->getRepository(), &repository);
    EXPECT_EQ(cache->getRepository()->getProjId(), kFolder);
    EXPECT_EQ(cache->getRepositCacheManager(), &manager);
    // With 0 as the second argument the call only looks: a folder that is not held gives null, and
    // nothing is registered for it.
    EXPECT_EQ(manager.getFolderCache(kOtherFolder, 0, nullptr), nullptr);
    ASSERT_EQ(manager.getFolderCaches()->entries(), 1u);
}

TEST_F(RepositCacheManagerTest, AFolderCacheOverAGivenRepositoryLeavesItToTheCaller) {
    TCacheManager* cache = manager.getFolderCache(kFolder, 1, &repository);
    ASSERT_NE(cache, nullptr);
    // A repository passed by the caller is used as it is, so no copy is made and the cache shares
    // the very object the test owns.
    EXPECT_EQ(cache->getRepository(), &repository);
    EXPECT_EQ(repository.script().copies, 0);
}

TEST_F(RepositCacheManagerTest, AFolderCacheThatCannotConnectIsDroppedAndTheNextRequestTriesAgain) {
    // One scripted failure makes the first fetchFolder answer -1 and uses the failure up, so the
    // second request gets through. The fetch count of 2 is one for each request; a half-made cache
    // left registered would have been returned without a second fetch.
    repository.script().folderFailures = 1;
    EXPECT_EQ(manager.getFolderCache(kFolder, 1, nullptr), nullptr);
    EXPECT_EQ(manager.getFolderCaches()->entries(), 0u);
    EXPECT_NE(manager.getFolderCache(kFolder, 1, nullptr), nullptr);
    EXPECT_EQ(repository.script().folderFetches, 2);
}

TEST_F(RepositCacheManagerTest, ASecondCacheForARegisteredFolderIsRefusedAndRemovalLeavesItAlive) {
    RefAssertScope asserts;
    TCacheManager* first = manager.getFolderCache(kFolder, 1, &repository);
    // The refused cache stays with the test, so a unique_ptr owns it.
    auto second = std::make_unique<TFolderCacheManager>(&repository, kFolder, 0);
    EXPECT_EQ(manager.addFolderCache(second.get(), 1), -1);
    EXPECT_EQ(asserts.count(), 1u);
    // Registering the object that is already there counts as success; only a different cache for
    // the same folder is refused.
    EXPECT_EQ(manager.addFolderCache(first, 1), 0);

    auto other = new TFolderCacheManager(&repository, kOtherFolder, 0);
    EXPECT_EQ(manager.addFolderCache(other, 1), 0);
    EXPECT_EQ(other->getRepositCacheManager(), &manager);
    EXPECT_EQ(manager.getFolderCache(kOtherFolder, 0, nullptr), other);

    // Removal by folder id hands the cache back without deleting it, so the test takes ownership
    // here.
    std::unique_ptr<TCacheManager> removed(manager.removeFolderCache(kFolder));
    EXPECT_EQ(removed.get(), first);
    EXPECT_EQ(manager.getFolderCache(kFolder, 0, nullptr), nullptr);
    // Removal by pointer answers 0 once and -1 when the cache is no longer registered. It does not
    // delete either, hence the explicit delete, which comes after the removal so that the manager
    // never holds a dangling pointer.
    EXPECT_EQ(manager.removeFolderCache(other), 0);
    EXPECT_EQ(manager.removeFolderCache(other), -1);
    delete other;
    EXPECT_EQ(manager.getFolderCaches()->entries(), 0u);
}

// ---- connections and servers ----

TEST_F(RepositCacheManagerTest, AHeldConnectionThatChangedIsRefreshedInPlace) {
    // The arguments of getConnection after the id are cache-only, add and skip-deleted. While the
    // repository reports no change, the held object is returned without a fetch.
    TRepConnection* held = makeConnection(&repository, 5, u"OLD");
    ASSERT_EQ(manager.addConnection(held), 0);
    EXPECT_EQ(manager.getConnection(5, 0, 1, 0), held);
    EXPECT_EQ(repository.script().connectionFetches, 0);

    repository.setResult("hasChanged", 1);
    // Cache-only never fetches, not even for a stale object.
    EXPECT_EQ(manager.getConnection(5, 1, 1, 0), nullptr);
    repository.script().connections = [&](unsigned id) { return makeConnection(&repository, id, u"NEW"); };
    // The script builds a new object named NEW, yet the returned pointer is still the held one:
    // the refresh copies the contents over, so pointers that callers already have stay valid.
    EXPECT_EQ(manager.getConnection(5, 0, 1, 0), held);
    EXPECT_EQ(held->getName(), QvUString(u"NEW"));

    // A refresh that fails leaves the held object as it was.
    repository.setResult("fetchConnection", -1);
    EXPECT_EQ(manager.getConnection(5, 0, 1, 0), nullptr);
    EXPECT_EQ(held->getName(), QvUString(u"NEW"));
}

TEST_F(RepositCacheManagerTest, SkipDeletedGivesNullForAHeldDeletedConnectionWithoutAskingTheRepository) {
    TRepConnection* held = makeConnection(&repository, 5, u"C");
    EXPECT_EQ(0, manager.addConnection(held));
    held->setDeleted(1);
    // The two calls differ only in skip-deleted. With 1 the deleted connection gives null, with 0
    // it is returned as held; neither call asks whether it has changed, as the hasChanged count of
    // 0 shows.
    EXPECT_EQ(manager.getConnection(5, 0, 1, 1), nullptr);
    EXPECT_EQ(manager.getConnection(5, 0, 1, 0), held);
    EXPECT_EQ(repository.script().connectionFetches, 0);
    EXPECT_EQ(repository.callCount("hasChanged"), 0);
}

TEST_F(RepositCacheManagerTest, AFetchedConnectionIsHeldWithAddAndHandedOverWithout) {
    repository.script().connections = [&](unsigned id) { return makeConnection(&repository, id, u"C"); };
    // With add set, the manager keeps the fetched object, and a later cache-only request finds the
    // same pointer.
    TRepConnection* added = manager.getConnection(6, 0, 1, 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(manager.getConnection(6, 1, 0, 0), added);
    // Without add, the fetched object belongs to the caller, so it goes into a unique_ptr, and a
    // cache-only request for id 7 then finds nothing.
    std::unique_ptr<TRepConnection> mine(manager.getConnection(7, 0, 0, 0));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(manager.getConnection(7, 1, 0, 0), nullptr);
}

TEST_F(RepositCacheManagerTest, ConnectionIdsByNameAreLookedUpWithinTheirType) {
    // Two connections may have names that differ only in case as long as their types differ. The
    // lookup ignores case and then goes by type: 73 gives 5, 74 gives 6, and 75 matches neither
    // and gives 0.
    EXPECT_EQ(0, manager.addConnection(makeConnection(&repository, 5, u"Shared", 73)));
    EXPECT_EQ(0, manager.addConnection(makeConnection(&repository, 6, u"SHARED", 74)));
    EXPECT_EQ(manager.getConnectionId(u"shared", 73, 1), 5u);
    EXPECT_EQ(manager.getConnectionId(u"shared", 74, 1), 6u);
    EXPECT_EQ(manager.getConnectionId(u"shared", 75, 1), 0u);
    repository.ids["shared"] = 9;
    // With cache-only off, a name not found among the held connections of that type is looked up
    // in the repository, which answers 9.
    EXPECT_EQ(manager.getConnectionId(u"shared", 75, 0), 9u);
}

TEST_F(RepositCacheManagerTest, ServersAreHeldAndFoundByName) {
    auto* server = new TRepServerInfo;
    server->changeReposit(&repository);
    server->setServerId(4);
    server->setServerName(u"Node");
    EXPECT_EQ(manager.addServer(server), 0);
    EXPECT_EQ(manager.getServer(4, 1, 0, 0), server);
    // The name lookup ignores case here too: the server is held as Node and asked for as NODE.
    EXPECT_EQ(manager.getServerId(u"NODE", 1), 4u);
}

// ---- saving ----

TEST_F(RepositCacheManagerTest, SavingANewConnectionRenamesItWhenAConnectionNotHeldHasItsName) {
    RefAssertScope asserts;  // the connection kind is not in the type catalogue here
    // The message text is installed so that the log line can be compared. The catalogue is emptied
    // again below, because it is global and would otherwise carry over into other tests.
    qvSetMsgText(60014, u"60014 %s %s");
    repository.ids["Orders"] = 40;  // held by the repository, not by this client
    TRepConnection* connection = makeConnection(&repository, 5, u"Orders");
    connection->setNew(1);
    EXPECT_EQ(0, manager.addConnection(connection));
    zostrstream log;
    // The repository knows Orders under id 40, which is not this connection's id 5, so the name is
    // taken. Orders1 is unknown to it and becomes the new name, before the insert. Note that a
    // save answers 1 for success and 0 for failure, while addConnection answers 0 for success.
    EXPECT_EQ(manager.saveToRepository(connection, &log), 1);
    EXPECT_EQ(connection->getName(), QvUString(u"Orders1"));
    EXPECT_NE(log.str().toUtf8().find("60014 Orders Orders1"), std::string::npos) << log.str().toUtf8();
    qvSetMsgCatalogue({});
    EXPECT_EQ(repository.callCount("insertConnection"), 1);
    EXPECT_FALSE(connection->isNew());
}

TEST_F(RepositCacheManagerTest, AConnectionWhoseNameIsItsOwnKeepsIt) {
    TRepConnection* connection = makeConnection(&repository, 5, u"Orders");
    EXPECT_EQ(0, manager.addConnection(connection));
    repository.ids["Orders"] = 5;
    // The name is found under id 5, the connection's own id, so it is no clash and nothing is
    // renamed. A check on the name alone would rename a connection each time it is saved.
    EXPECT_EQ(manager.makeConnectionNameUnique(connection), 0);
    EXPECT_EQ(connection->getName(), QvUString(u"Orders"));
}

TEST_F(RepositCacheManagerTest, AFailedInsertLeavesTheConnectionNewAndUnsaved) {
    TRepConnection* connection = makeConnection(&repository, 5, u"C");
    connection->setNew(1);
    EXPECT_EQ(0, manager.addConnection(connection));
    repository.setResult("insertConnection", -1);
    // The save reports 0 and the new flag stays set, so the connection is not mistaken for one
    // that the repository already stores. A null log is accepted.
    EXPECT_EQ(manager.saveToRepository(connection, nullptr), 0);
    EXPECT_TRUE(connection->isNew());
}

TEST_F(RepositCacheManagerTest, AServerSaveStopsWhenItsNameCannotBeLookedUp) {
    auto* server = new TRepServerInfo;
    server->changeReposit(&repository);
    server->setServerId(4);
    server->setNew(1);
    EXPECT_EQ(0, manager.addServer(server));
    // A failed lookup does not mean that the name is free. The double fills in an id even when it
    // returns an error, so the save has to go by the return code, and it must stop before the
    // insert.
    repository.setResult("findServerId", -1);
    EXPECT_EQ(manager.saveToRepository(server, nullptr), 0);
    EXPECT_EQ(repository.callCount("InsertRepServerInfo"), 0);
}

// ---- permissions ----

TEST(RepositCacheManagerPermissions, DefaultsFollowTheSecuritySwitchAndTheSharedGroup) {
    struct Case {
        int security;
        unsigned group;
        std::vector<Perm> expected;
    };
    // Each expected entry is user type, user id and permission bits. The owner, 20, gets 7 in
    // every case. With security on, the type 3 entry gets 0, and so does group 5, while group 2
    // gets 7; with security off, all three entries get 7.
    const Case cases[] = {
        {1, 5, {{3, 0, 0}, {1, 20, 7}, {2, 5, 0}}},
        {1, 2, {{3, 0, 0}, {1, 20, 7}, {2, 2, 7}}},
        {0, 5, {{3, 0, 7}, {1, 20, 7}, {2, 5, 7}}},
    };
    for (const Case& c : cases) {
        RWTPtrOrderedVector<TPermField> list;
        // The security setting is an argument here, so this test does not touch the static switch.
        TRepositCacheManagerImpl::createPermissions(20, c.group, list, c.security);
        std::vector<Perm> got;
        for (const TPermField* p : list)
            got.emplace_back(p->getUserType(), p->getUserId(), p->getPermissions());
        // The list holds pointers to allocated entries that the test must free; their values have
        // been copied into got by now.
        list.clearAndDestroy();
        EXPECT_EQ(got, c.expected) << "security " << c.security << " group " << c.group;
    }
}

TEST_F(RepositCacheManagerTest, WithSecurityOffANewConnectionGrantsEveryoneAllRights) {
    TOptions::m_bIsSecurityEnabled = 0;
    // The kind must be listed with the permissions flag or nothing would be written. Type 73 and
    // subtype 1 are the defaults of makeConnection, so the connection below is of this kind.
    repository.kinds = {{73, 1, TRepositCacheManagerImpl::kCnxHasPermissions}};
    TRepConnection* connection = makeConnection(&repository, 5, u"C");
    connection->setOwnerId(20);
    connection->setGroupId(5);
    connection->setNew(1);
    EXPECT_EQ(0, manager.addConnection(connection));
    EXPECT_EQ(manager.saveToRepository(connection, nullptr), 1);
    EXPECT_EQ(repository.written, (std::vector<Perm>{{3, 0, 7}, {1, 20, 7}, {2, 5, 7}}));
}

TEST_F(RepositCacheManagerTest, PermissionsApplyOnlyToKindsThatCarryThem) {
    // Both kinds share type 73 and differ in subtype and flag, so the type alone cannot decide the
    // answer.
    repository.kinds = {{73, 1, 0}, {73, 2, TRepositCacheManagerImpl::kCnxHasPermissions}};
    std::unique_ptr<TRepConnection> plain(makeConnection(&repository, 5, u"C", 73, 1));
    std::unique_ptr<TRepConnection> secured(makeConnection(&repository, 6, u"D", 73, 2));
    EXPECT_EQ(manager.isPermissionsApplicable(plain.get()), 0);
    EXPECT_NE(manager.isPermissionsApplicable(secured.get()), 0);
    // Having no permissions to write counts as success: the answer is 1 although the repository is
    // never called.
    EXPECT_EQ(manager.updatePermissions(plain.get(), nullptr), 1);
    EXPECT_EQ(repository.callCount("updateObjectPermissions"), 0);
}

// A kind whose options cannot be listed is not a kind without permissions: the new connection
// would be stored without its entries while the save answered success.
TEST_F(RepositCacheManagerTest, ASaveFailsWhenTheConnectionKindsCannotBeListed) {
    repository.kinds = {{73, 1, TRepositCacheManagerImpl::kCnxHasPermissions}};
    repository.setResult("listConnectionSubTypes", -1);
    std::unique_ptr<TRepConnection> probe(makeConnection(&repository, 6, u"D"));
    // A negative answer means that the kind could not be determined, and callers must tell it
    // apart from 0. A plain truth test would take it for a yes.
    EXPECT_LT(manager.isPermissionsApplicable(probe.get()), 0);

    TRepConnection* connection = makeConnection(&repository, 5, u"C");
    connection->setOwnerId(20);
    connection->setGroupId(5);
    connection->setNew(1);
    EXPECT_EQ(0, manager.addConnection(connection));
    EXPECT_EQ(manager.saveToRepository(connection, nullptr), 0);
    EXPECT_EQ(repository.callCount("updateObjectPermissions"), 0);
}

TEST_F(RepositCacheManagerTest, AnExistingConnectionWritesBackItsStoredPermissionsAndNothingWhenUnreadable) {
    repository.kinds = {{73, 1, TRepositCacheManagerImpl::kCnxHasPermissions}};
    std::unique_ptr<TRepConnection> connection(makeConnection(&repository, 5, u"C"));
    connection->setOwnerId(20);
    connection->setGroupId(5);
    // The stored bits are 6, while the defaults would give owner 20 the value 7 and add two more
    // entries. Finding just this entry in the write shows that the stored permissions were used
    // and not the defaults.
    repository.storedPermissions = {TPermField(1, 20, 6)};
    EXPECT_EQ(manager.updatePermissions(connection.get(), nullptr), 1);
    EXPECT_EQ(repository.written, (std::vector<Perm>{{1, 20, 6}}));

    // Writing what could not be read would strip the connection's entries.
    repository.setResult("fetchPermissions", -1);
    repository.written.clear();
    EXPECT_EQ(manager.updatePermissions(connection.get(), nullptr), 0);
    // The count is still 1 from the successful update above, so the failed read led to no further
    // write.
    EXPECT_EQ(repository.callCount("updateObjectPermissions"), 1);
}

TEST_F(RepositCacheManagerTest, ManagersAreEqualWhenTheyServeOneRepositoryObject) {
    // Two separate managers compare equal because they were given the same repository object.
    TRepositCacheManagerImpl same(&repository);
    RepCacheTestRepository other;
    TRepositCacheManagerImpl different(&other);
    EXPECT_EQ(manager == same, 1);
    EXPECT_EQ(manager == different, 0);
}

}  // namespace
