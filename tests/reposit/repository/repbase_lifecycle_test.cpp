// Creation through the host hook, the defaults of a fresh repository, the failing default bodies,
// and the teardown of linked repositories by their last holder.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "reposit/object/trepuser.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Follows a repository from creation to teardown. Creation goes through one process-wide function
// pointer, which the tests replace with a recording function or the reference host and clear
// again. A fresh object is then checked for its default values, and the base class bodies for
// their failure result and number of reports. The last group links a global repository and two
// children to one or two holders and counts destructor calls, to show whether Disconnect or the
// destructor deletes them and that this happens once.
struct HookArgs {
    QvUString a, b, d, e;
    uint32_t c = 0, f = 0;
    int calls = 0;
};
HookArgs g_hookArgs;
// Borrowed, not owned: the test points it at a local object, so it is usable only while that test
// runs.
TRepositoryBase* g_hookResult = nullptr;

TRepositoryBase* recordingCreate(const QvUString& a, const QvUString& b, uint32_t c, const QvUString& d,
                                 const QvUString& e, uint32_t f) {
    // The values follow the member order of HookArgs, strings before integers, not the parameter
    // order. calls + 1 is computed from the old object before the assignment replaces it, so the
    // count carries over.
    g_hookArgs = {a, b, d, e, c, f, g_hookArgs.calls + 1};
    return g_hookResult;
}

TEST(RepositoryCreation, NothingRegisteredGivesNullAndSaysSo) {
    // The registration is static, so a function left by another test has to be removed before the
    // empty case can be seen.
    TRepositoryBase::registerRepCreateFunc(nullptr);
    RefAssertScope asserts;
    EXPECT_EQ(TRepositoryBase::createRepository(u"a", u"b", 1, u"d", u"e", 2), nullptr);
    ASSERT_EQ(asserts.count(), 1u);
    EXPECT_EQ(asserts.reports()[0].line, 0);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
    // text starts with this prefix.
    EXPECT_EQ(asserts.reports()[0].file.rfind("TRepositoryBase::createRepository: no creation function", 0),
              0u)
        << asserts.reports()[0].file;
    EXPECT_NE(asserts.reports()[0].file.find("registerRepCreateFunc"), std::string::npos);
}

TEST(RepositoryCreation, ArgumentsReachTheHostUnchangedAndItsResultComesBack) {
    TRefRepository sentinel;
    g_hookResult = &sentinel;
    // Also sets calls back to 0, which the check for exactly one call depends on.
    g_hookArgs = {};
    TRepositoryBase::registerRepCreateFunc(&recordingCreate);
    // Each argument has a different value, so a swapped pair would be noticed; 0xFFFFFFFF is the
    // largest uint32_t and would reveal narrowing on the way.
    TRepositoryBase* got =
        TRepositoryBase::createRepository(u"repo", u"user", 7, u"host", u"pw", 0xFFFFFFFFu);
    EXPECT_EQ(got, &sentinel);
    EXPECT_EQ(g_hookArgs.calls, 1);
    EXPECT_EQ(g_hookArgs.a, QvUString(u"repo"));
    EXPECT_EQ(g_hookArgs.b, QvUString(u"user"));
    EXPECT_EQ(g_hookArgs.c, 7u);
    EXPECT_EQ(g_hookArgs.d, QvUString(u"host"));
    EXPECT_EQ(g_hookArgs.e, QvUString(u"pw"));
    EXPECT_EQ(g_hookArgs.f, 0xFFFFFFFFu);

    // A later registration replaces the earlier one.
    TRefRepository::clearCreations();
    TRefRepository::registerAsHost();
    TRepositoryBase* made = TRepositoryBase::createRepository(u"r2", u"", 3, u"", u"", 4);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<TRefRepository*>(made), nullptr);
    // Still 1 from the first creation, so the replaced function was not called a second time.
    EXPECT_EQ(g_hookArgs.calls, 1);
    ASSERT_EQ(TRefRepository::creations().size(), 1u);
    EXPECT_EQ(TRefRepository::creations()[0].a, QvUString(u"r2"));
    EXPECT_EQ(TRefRepository::creations()[0].f, 4u);
    // The caller owns what createRepository returns; the sentinel above was a local object and
    // must not be deleted this way.
    delete made;
    // Leaves no function registered for tests that run later in the same process.
    TRepositoryBase::registerRepCreateFunc(nullptr);
}

TEST(RepositoryDefaults, FreshObjectHasTheDocumentedValues) {
    TRefRepository r(u"MyRepo");
    EXPECT_EQ(r.getRepName(), QvUString(u"MyRepo"));
    EXPECT_EQ(r.repositoryType(), 2);
    EXPECT_EQ(r.GetSessionOverrideFlag(), 1u);
    EXPECT_EQ(r.isCheckinCommentsRequired(), 1);
    EXPECT_EQ(r.isVersioningEnabled(), 0);
    EXPECT_EQ(r.databaseParam(), -1);
    EXPECT_EQ(r.timeout(), 60);
    EXPECT_EQ(r.connectInfo2(), QvUString(u"Quarvelin"));
    EXPECT_EQ(r.getAppErrNo(), 0u);
    EXPECT_EQ(r.getMsgCode(), 0u);
    EXPECT_TRUE(r.getAppErrorStr().isEmpty());
    EXPECT_TRUE(r.getCaptionStr().isEmpty());
    EXPECT_TRUE(r.getError().isEmpty());
    EXPECT_EQ(r.getProjId(), 0u);
    EXPECT_EQ(r.getRepositID(), 0u);
    EXPECT_EQ(r.isServer(), 0);
    EXPECT_EQ(r.getCacheManager(), nullptr);
    ASSERT_NE(r.extensionsByDbType(), nullptr);
    ASSERT_NE(r.extensionsByTemplate(), nullptr);
    ASSERT_NE(r.widgetTypeExtensions(), nullptr);
    EXPECT_TRUE(r.extensionsByDbType()->isEmpty());
    EXPECT_TRUE(r.extensionsByTemplate()->isEmpty());
    EXPECT_TRUE(r.widgetTypeExtensions()->isEmpty());
    ASSERT_NE(r.getMessageContext(), nullptr);
    EXPECT_EQ(r.getMessageContext()->getRepository(), &r);
    EXPECT_EQ(r.getMessageContext()->getValue(), 0);
    ASSERT_NE(r.holderCount(), nullptr);
    // The counter holds the holders beyond the first, so a single repository has 0, not 1.
    EXPECT_EQ(*r.holderCount(), 0);
    EXPECT_EQ(TRepositoryBase::getRepVersion(), 162);
    EXPECT_EQ(TRepositoryBase::getRepDataVersion(), 73);

    // Starts with text in it, because an empty string could not show that GetProjName clears its
    // argument.
    QvUString name(u"stale");
    EXPECT_TRUE(r.GetProjName(name).isEmpty());
    EXPECT_TRUE(name.isEmpty());
}

// The report of an operation the host left out names it, not a place in the library's sources.
TEST(RepositoryDefaults, AnOperationNotSuppliedIsReportedByName) {
    TRefRepository r;
    QvUString text;
    const std::pair<const char*, std::function<int()>> cases[] = {
        {"reconnect", [&] { return r.reconnect(); }},
        {"GetSystemDate", [&] { return r.GetSystemDate(text); }},
        {"verifyRepositInfoCount",
         [&] {
             int count = 0;
             return r.verifyRepositInfoCount(u"x", count);
         }},
    };
    for (const auto& [name, call] : cases) {
        // A new scope for each case keeps the count at one; a scope outside the loop would add up
        // the reports of earlier cases.
        RefAssertScope asserts;
        EXPECT_EQ(call(), -1) << name;
        ASSERT_EQ(asserts.count(), 1u) << name;
        EXPECT_EQ(asserts.reports()[0].file,
                  std::string("TRepositoryBase::") + name + " is not supplied by this host");
        EXPECT_EQ(asserts.reports()[0].line, 0) << name;
    }
}

// A host without an operation that has a library body gets an ordinary failure and one report.
TEST(RepositoryDefaults, DefaultBodiesFailAfterOneReport) {
    TRefRepository r;
    TRepVersionProps* props = nullptr;
    QvUString text;
    unsigned id = 0;
    alignas(16) unsigned char conflictsStorage[64] = {};  // never read: the body only fails
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
        size_t reports;
    };
    // Calls written as r.TRepositoryBase::name switch off virtual dispatch and run the base body
    // even if the host class overrides it. Functions that return a pointer are turned into an int,
    // 0 for null and 1 otherwise, so that all cases fit one signature. A failure does not imply a
    // report: getCnxMessage returns -1 with none, while deepCopy gives null with one.
    const Case cases[] = {
        {"reconnect", [&] { return r.reconnect(); }, -1, 1},
        {"stopServer", [&] { return r.stopServer(); }, -1, 1},
        {"deleteTask", [&] { return r.TRepositoryBase::deleteTask(nullptr, 0); }, -1, 1},
        {"fetchVersionProps", [&] { return r.fetchVersionProps(1, 2, 3, 1, props); }, -1, 1},
        {"findLabelIdByName", [&] { return r.TRepositoryBase::findLabelIdByName(u"L", id); }, -1, 1},
        {"GetSystemDate", [&] { return r.GetSystemDate(text); }, -1, 1},
        {"login", [&] { return r.login(u"u", u"p", text); }, -1, 1},
        {"verifyRepositInfoCount",
         [&] {
             int count = 0;
             return r.verifyRepositInfoCount(u"x", count);
         },
         -1, 1},
        {"findObjectConflicts (no report)",
         [&] {
             return r.TRepositoryBase::findObjectConflicts(*reinterpret_cast<TApplyConflicts*>(conflictsStorage));
         },
         -1, 0},
        {"getCnxMessage (no report)", [&] { return r.getCnxMessage(text); }, -1, 0},
        {"setCnxAttr (no report)", [&] { return r.setCnxAttr(1, u"v"); }, -1, 0},
        {"deepCopy gives null", [&] { return r.deepCopy(nullptr) == nullptr ? 0 : 1; }, 0, 1},
        {"getConnectorObject gives null", [&] { return r.getConnectorObject() == nullptr ? 0 : 1; }, 0, 1},
        {"setDBPoolElem does nothing else",
         [&] {
             // There is no result to test here, so the lambda returns a constant 0 and the number
             // of reports is the real check.
             r.setDBPoolElem(nullptr);
             return 0;
         },
         0, 1},
        {"isConnected", [&] { return r.TRepositoryBase::isConnected(); }, 0, 0},
        {"invalidateSessions", [&] { return r.invalidateSessions(5); }, 0, 0},
    };
    for (const Case& c : cases) {
        RefAssertScope asserts;
        EXPECT_EQ(c.call(), c.expected) << c.name;
        EXPECT_EQ(asserts.count(), c.reports) << c.name;
    }
    // None of them reached the host.
    EXPECT_TRUE(r.calls().empty());
}

TEST(RepositoryDefaults, InitDatabaseBodyStoresBothValuesAndReports) {
    struct Host : TRefRepository {
        // The qualified call runs the base body directly, past any override in TRefRepository.
        int callBase(int t, int p) { return TRepositoryBase::initDatabase(t, p); }
        int type() const { return getDatabaseType(); }
    } r;
    RefAssertScope asserts;
    EXPECT_EQ(r.callBase(15, 4), -1);
    EXPECT_EQ(asserts.count(), 1u);
    // Both values are stored although the call returned -1: the type is 15, and the parameter goes
    // from its default of -1 to 4.
    EXPECT_EQ(r.type(), 15);
    EXPECT_EQ(r.databaseParam(), 4);
}

// Counts its own destruction so a test can see each linked repository go exactly once.
struct CountedRepository : TRefRepository {
    // The counter is borrowed and is written in the destructor, so it must outlive the repository.
    explicit CountedRepository(int* deaths) : m_deaths(deaths) {}
    ~CountedRepository() override { ++*m_deaths; }
    int* m_deaths;
};

// Holds the counters and plain pointers to what was linked, but owns none of it: the holder or the
// test must delete the repositories. Declare it before a holder on the stack, since locals are
// destroyed in reverse order and the dying repositories still write to the counters. After a
// teardown the pointers dangle and serve at most for comparison.
struct Linked {
    int globalDeaths = 0;
    int childDeaths = 0;
    CountedRepository* global = nullptr;
    RWTPtrOrderedVector<TRepositoryBase>* children = nullptr;

    void attachTo(TRefRepository& holder) {
        global = new CountedRepository(&globalDeaths);
        children = new RWTPtrOrderedVector<TRepositoryBase>();
        // One global repository and two children, so a complete teardown shows as 1 and 2 deaths;
        // a double delete would raise these numbers.
        children->append(new CountedRepository(&childDeaths));
        children->append(new CountedRepository(&childDeaths));
        holder.setGlobalRepository(global);
        holder.setChildRepositories(children);
    }
};

TEST(RepositoryHolders, LastHolderDeletesOwnedLinkedRepositoriesOnce) {
    Linked linked;
    auto* first = new TRefRepository();
    linked.attachTo(*first);
    auto* second = new TRefRepository();
    // The second holder now refers to the same linked repositories and the same counter, which
    // goes from 0 to 1.
    second->shareLinkedFrom(*first);
    EXPECT_EQ(*first->holderCount(), 1);

    delete second;  // counter 1 -> 0; the linked repositories stay
    EXPECT_EQ(*first->holderCount(), 0);
    EXPECT_EQ(linked.globalDeaths, 0);
    EXPECT_EQ(linked.childDeaths, 0);
    EXPECT_EQ(first->childRepositories()->entries(), 2u);

    // The counter is already 0 here, and that is what makes this destructor delete the linked
    // repositories instead of counting down.
    delete first;  // the last holder
    EXPECT_EQ(linked.globalDeaths, 1);
    EXPECT_EQ(linked.childDeaths, 2);
}

TEST(RepositoryHolders, LinkedRepositoriesNotOwnedSurviveTheHolder) {
    Linked linked;
    auto* holder = new TRefRepository();
    holder->setOwnsLinkedRepositories(0);
    linked.attachTo(*holder);
    // The pointers are copied out first, because the child list is deleted with the holder and
    // could not be read afterwards.
    CountedRepository* global = linked.global;
    TRepositoryBase* child0 = linked.children->at(0);
    TRepositoryBase* child1 = linked.children->at(1);
    delete holder;  // deletes the child list, not its elements
    EXPECT_EQ(linked.globalDeaths, 0);
    EXPECT_EQ(linked.childDeaths, 0);
    // With ownership switched off, deleting these three is left to the test.
    delete global;
    delete child0;
    delete child1;
    EXPECT_EQ(linked.childDeaths, 2);
}

TEST(RepositoryHolders, DisconnectWhenNotConnectedChangesNothing) {
    Linked linked;
    TRefRepository r;
    linked.attachTo(r);
    r.setConnected(0);
    // 0 is returned although nothing was done, so the result does not tell whether a teardown took
    // place. The linked repositories go later, when r is destroyed as the last holder.
    EXPECT_EQ(r.Disconnect(), 0);
    EXPECT_EQ(r.globalRepository(), linked.global);
    EXPECT_EQ(r.childRepositories(), linked.children);
    EXPECT_EQ(r.childRepositories()->entries(), 2u);
    EXPECT_EQ(*r.holderCount(), 0);
    EXPECT_EQ(linked.globalDeaths + linked.childDeaths, 0);
}

TEST(RepositoryHolders, DisconnectOfTheLastHolderTearsDownOnceAndDestructionDoesNotRepeatIt) {
    Linked linked;
    {
        // The inner block ends the life of r before the counters are read again, so a second
        // teardown by the destructor would show up.
        TRefRepository r;
        linked.attachTo(r);
        r.setConnected(1);
        EXPECT_EQ(r.Disconnect(), 0);
        EXPECT_EQ(linked.globalDeaths, 1);
        EXPECT_EQ(linked.childDeaths, 2);
        // Both pointers are cleared along with the deletion, so r keeps no reference to the
        // deleted objects.
        EXPECT_EQ(r.globalRepository(), nullptr);
        EXPECT_EQ(r.childRepositories(), nullptr);
        EXPECT_EQ(r.isConnected(), 0);
    }
    EXPECT_EQ(linked.globalDeaths, 1);
    EXPECT_EQ(linked.childDeaths, 2);
}

TEST(RepositoryHolders, UserGoesWithDisconnectOrWithTheRepository) {
    TRefRepository r;
    r.setUser(new TRepUser());
    r.setConnected(0);
    EXPECT_EQ(r.Disconnect(), 0);
    EXPECT_NE(r.getUser(), nullptr);  // not connected: nothing changes
    // Only the connected state differs from the call before, so it alone decides whether the user
    // is dropped.
    r.setConnected(1);
    EXPECT_EQ(r.Disconnect(), 0);
    EXPECT_EQ(r.getUser(), nullptr);
    r.setUser(new TRepUser());  // deleted with the repository; the sanitizer sees a leak otherwise
}

TEST(RepositoryHolders, DisconnectWithFurtherHoldersLeavesLinkedRepositories) {
    Linked linked;
    auto* first = new TRefRepository();
    linked.attachTo(*first);
    auto* second = new TRefRepository();
    second->shareLinkedFrom(*first);
    second->setConnected(1);
    // Being connected is not enough for a teardown: the counter is 1, so another holder still uses
    // the linked repositories.
    EXPECT_EQ(second->Disconnect(), 0);
    EXPECT_EQ(linked.globalDeaths + linked.childDeaths, 0);
    EXPECT_EQ(*first->holderCount(), 1);  // Disconnect never counts down
    // Only destruction counts down: this delete takes the counter from 1 to 0, and the next one
    // finds 0 and tears down. If Disconnect had counted as well, second would have been subtracted
    // twice.
    delete second;
    delete first;
    EXPECT_EQ(linked.globalDeaths, 1);
    EXPECT_EQ(linked.childDeaths, 2);
}

}  // namespace
