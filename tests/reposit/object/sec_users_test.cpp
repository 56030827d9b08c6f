// Users, groups and their privileges: the privilege rules, copies, the archive form and the
// handling of the stored password.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/reposit/object/assertrecorder.h"
#include "reposit/cache/trepcache.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/treppriv.h"
#include "reposit/object/trepuser.h"
#include "tests/reposit/object/sec_host.h"
#include "reposit/platform/serial/qvarchive.h"

namespace {

const QvUString kHostDefaultPassword(u"HostSetting-17chr");

// Hands out the same constant that the tests compare against, so a match proves that this source
// was asked and not some other default.
QvUString hostDefaultPassword() {
    return kHostDefaultPassword;
}

// The host installs its setting before any user exists.
const bool s_sourceInstalled = [] {
    // Runs during static initialization. kHostDefaultPassword stands above it in this file and so
    // is already constructed, which keeps the source usable from the moment it is installed.
    TRepUser::setDefaultPasswordSource(&hostDefaultPassword);
    return true;
}();

// Writes the object into one archive and reads it back through a second one laid over the same
// bytes. The context goes to the reader alone. A failed read and an object of another class both
// come back as null, so callers assert on the pointer before using it.
template <class T>
std::unique_ptr<T> secUsersRoundTrip(const T& object, QvArchContext* context = nullptr) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
    in->setArchContext(context);
    TObject* read = in->readRootObject();
    auto* typed = dynamic_cast<T*>(read);
    // An object of another class has no owner at this point and is destroyed here. After a failed
    // read the pointer is null, and deleting null does nothing.
    if (!typed) delete read;
    return std::unique_ptr<T>(typed);
}

// Returns a bare pointer that is meant to go straight into addGroup. With word1 left at 0 the call
// to setPrivilege brings no extra bits.
TRepGroup* group(uint32_t id, const char* name, uint32_t word1 = 0) {
    auto* g = new TRepGroup(id, QvUString(name));
    g->setPrivilege(word1, 0);
    return g;
}

}  // namespace

// Asking for several bits demands all of them at once. The public set is 0x4E = 0x40 + 0x08 + 0x04
// + 0x02, so 0x0C passes, while 0x4F fails on the single missing bit 0x01.
TEST(Privileges, NewUserAndGroupHoldExactlyThePublicPrivileges) {
    TRepUser user(7, u"ann");
    TRepGroup grp(3, u"dev");
    struct Case {
        uint32_t bits;
        int word;
        int allowed;
    };
    const Case cases[] = {
        {0x4E, 1, 1}, {0x02, 1, 1},       {0x04, 1, 1}, {0x08, 1, 1}, {0x40, 1, 1},       {0x0C, 1, 1},
        {0x01, 1, 0}, {0x10, 1, 0},       {0x20, 1, 0}, {0x4F, 1, 0}, {0x80000000, 1, 0}, {0x02, 2, 0},
        {0x4E, 2, 0}, {0x80000000, 2, 0}, {0x02, 7, 0},  // any word number but 1 is word 2
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user.isAllowed(c.bits, c.word), c.allowed) << std::hex << c.bits << " word " << c.word;
        EXPECT_EQ(grp.isAllowed(c.bits, c.word), c.allowed) << std::hex << c.bits << " word " << c.word;
    }
    EXPECT_EQ(user.isOperator(), 0);
    EXPECT_EQ(user.isEditable(), 1);
    EXPECT_EQ(user.isEnabled(), 1);
}

// Filling word 1 completely makes setPrivilege fill word 2 of a user as well, although 0 is passed
// for it. A group given the same call keeps word 2 at 0 and so does not become a super user.
TEST(Privileges, EveryBitOfWordOneMakesAUserButNotAGroupSuperUser) {
    TRepUser user(1, u"root");
    user.setPrivilege(0xFFFFFFFF, 0);
    EXPECT_EQ(user.getPrivileges().getPrivileges2(), 0xFFFFFFFFu);
    EXPECT_EQ(user.isSuperUser(), 1);
    EXPECT_EQ(user.isOperator(), 1);

    TRepGroup grp(2, u"admins");
    grp.setPrivilege(0xFFFFFFFF, 0);
    EXPECT_EQ(grp.getPrivileges().getPrivileges2(), 0u);
    EXPECT_EQ(grp.isSuperUser(), 0);

    // Takes one bit out of each word. Word 2 loses 0x10 but keeps its neighbour 0x20, so removal
    // touches just the named bits, and the user no longer counts as an operator.
    user.removePrivilege(0x01, 0x10);
    EXPECT_EQ(user.isOperator(), 0);
    EXPECT_EQ(user.isAllowed(0x10, 2), 0);
    EXPECT_EQ(user.isAllowed(0x20, 2), 1);
}

// A request has to be met in full by one set, the user's own or that of a group. Here 0x10 is held
// by the user and 0x20 by the group, so each passes alone, but 0x30 = 0x10 + 0x20 finds no single
// set with both.
TEST(Privileges, UserAndGroupBitsAreNeverCombined) {
    TRepUser user(7, u"ann");
    user.setPrivilege(0x10, 0);
    user.addGroup(group(3, "ops", 0x20));
    EXPECT_EQ(user.isAllowed(0x10, 1), 1);
    EXPECT_EQ(user.isAllowed(0x20, 1), 1);  // through the group
    EXPECT_EQ(user.isAllowed(0x30, 1), 0);  // neither set holds both
}

TEST(Privileges, DescriptionListsEndWithAnEmptyRowAndThePublicOnesSumToTheDefault) {
    int rows = 0;
    uint32_t sum = 0;
    // The list carries no length. An empty name marks its end, so a new row belongs before that
    // one, and its bits also have to appear in the default of a new TRepPrivileges or the sums
    // below part.
    for (const TPrivDesc* d = TRepPrivileges::getPublicPrivilegesList(); d->m_name[0]; ++d, ++rows)
        sum += d->m_privileges1;
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(sum, 78u);
    EXPECT_EQ(TRepPrivileges().getPrivileges1(), sum);

    rows = 0;
    // Declared outside the loop because the checks below need its final position: d rests on the
    // empty closing row, which makes d[-1] the last named row.
    const TPrivDesc* d = TRepPrivileges::getPrivilegesList();
    for (; d->m_name[0]; ++d) ++rows;
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(d->m_privileges1, 0u);
    EXPECT_EQ(d[-1].m_privileges2, 0xFFFFFFFFu);
    EXPECT_STREQ(d[-1].m_name, "Super User");
}

TEST(Users, GroupsAreFoundByNameIgnoringCaseAndById) {
    TRepUser user(7, u"ann");
    TRepGroup* pub = group(1, "Public");
    TRepGroup* dev = group(2, "dev");
    user.addGroup(pub);
    user.addGroup(dev);
    EXPECT_EQ(user.getGroup(QvUString(u"PUBLIC")), pub);
    EXPECT_EQ(user.getGroup(2u), dev);
    EXPECT_EQ(user.getGroup(QvUString(u"none")), nullptr);
    EXPECT_EQ(user.getGroup(9u), nullptr);

    // Removal goes by pointer. The group leaves the user's list but stays alive, so from here on
    // the caller has to destroy it, while pub remains with the user.
    EXPECT_EQ(user.removeGroup(dev), 0);
    EXPECT_EQ(user.getGroup(2u), nullptr);
    delete dev;  // handed back, not destroyed
}

TEST(Users, DefaultUserTakesItsStoredPasswordFromTheHostSetting) {
    (void)s_sourceInstalled;
    // The default constructor builds the administrator with id 0 and takes the host setting. A
    // user constructed with a name, such as bob below, starts with an empty password even though
    // the source is installed.
    TRepUser admin;
    EXPECT_EQ(admin.getUserName(), QvUString(u"Administrator"));
    EXPECT_EQ(admin.getUserId(), 0u);
    EXPECT_EQ(admin.getPassword(), kHostDefaultPassword);
    EXPECT_EQ(TRepUser(u"bob").getPassword(), QvUString());
    EXPECT_EQ(TRepGroup().getGroupName(), QvUString(u"Public"));
}

// Returns a text unlike the first source's, so a test can tell which of the two was asked.
QvUString laterSetting() {
    return QvUString(u"LaterSetting");
}

// A source may be replaced after it has been used, and the new one takes effect for users built
// later, but each such call is reported. The three calls in this test therefore bring the recorder
// from 0 to 3.
TEST(Users, DefaultPasswordIsAskedWhenNeededAndALateSourceIsReported) {
    (void)s_sourceInstalled;
    TRepUser first;  // the source has now been used
    AssertRecorder asserts;
    TRepUser::setDefaultPasswordSource(&laterSetting);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(TRepUser().getPassword(), QvUString(u"LaterSetting"));
    // The first user took its text when it was constructed, so changing the source does not reach
    // back to it.
    EXPECT_EQ(first.getPassword(), kHostDefaultPassword);
    // No built-in password stands in for a missing source.
    TRepUser::setDefaultPasswordSource(nullptr);
    EXPECT_EQ(TRepUser().getPassword(), QvUString());
    // The source is shared by the whole process. Putting the host's function back keeps the other
    // tests independent of the order in which they run.
    TRepUser::setDefaultPasswordSource(&hostDefaultPassword);
    EXPECT_EQ(asserts.count(), 3u);
}

// Writes a user as an archive without the password field would hold it.
class UserWithoutPasswordField : public TRepUser {
  public:
    using TRepUser::TRepUser;
    // Calls the TRepositObject part directly and skips TRepUser::serialize, which would write the
    // password. The object then closes after fields 0 and 1, so a reader finds nothing for the
    // later fields.
    void serialize(QvArchive& ar) const override {
        TRepositObject::serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(0, getUserId());
        ar.writeString(1, getUserName());
        ar.writeObjectEnd();
    }
};

TEST(Users, UserReadWithoutThePasswordFieldHasNoPassword) {
    (void)s_sourceInstalled;
    UserWithoutPasswordField written(12, u"bob");
    // The template argument is spelled out because deduction would pick the writing class and make
    // the helper cast the result to that instead of TRepUser.
    std::unique_ptr<TRepUser> read = secUsersRoundTrip<TRepUser>(written);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getUserName(), QvUString(u"bob"));
    EXPECT_EQ(read->getUserId(), 12u);
    // The installed source does not fill the gap: a missing field reads as an empty password and
    // not as the host setting.
    EXPECT_EQ(read->getPassword(), QvUString());
}

// Gives the source values that differ from those of a new user, so that a property the copy skips
// shows up as the default. What must not travel is checked the same way: the password, the cache
// key, the members of the group and its flags.
TEST(Users, CopyCarriesGroupsWithoutMembersButNoPasswordKeyOrCacheState) {
    TRepAgentCache cache;
    TRepUser source(7, u"ann");
    source.setPassword(u"stored-form");
    source.setDescription(u"d");
    source.setContactInfo(u"c");
    source.setEnabled(0);
    source.setExternalLogin(u"ext");
    source.setPrivilege(0x10, 0x4);
    TRepGroup* g = group(3, "ops", 0x20);
    g->setDescription(u"gd");
    // Set to 0 so that the 1 found on the copied group can only be the value of a new group, not
    // one taken over from here.
    g->setFlags(0);
    g->addUser(new TRepUser(9, u"member"));
    source.addGroup(g);
    source.setRepCacheId(&cache, nullptr);

    TRepUser copy(source);
    EXPECT_EQ(copy.getUserId(), 7u);
    EXPECT_EQ(copy.getUserName(), QvUString(u"ann"));
    EXPECT_EQ(copy.getPassword(), QvUString());
    EXPECT_EQ(copy.getDescription(), QvUString(u"d"));
    EXPECT_EQ(copy.getContactInfo(), QvUString(u"c"));
    EXPECT_EQ(copy.isEnabled(), 0);
    EXPECT_EQ(copy.getExternalLogin(), QvUString(u"ext"));
    EXPECT_EQ(copy.isAllowed(0x10, 1), 1);
    EXPECT_EQ(copy.isAllowed(0x4, 2), 1);
    EXPECT_EQ(copy.getCacheId(), nullptr);
    ASSERT_EQ(copy.getGroups().entries(), 1u);
    const TRepGroup* gc = copy.getGroups()[0];
    // The copy has to hold a group object of its own. With a shared pointer, two users would own
    // and destroy the same group.
    EXPECT_NE(gc, g);
    EXPECT_EQ(gc->getId(), 3u);
    EXPECT_EQ(gc->getDescription(), QvUString(u"gd"));
    EXPECT_EQ(gc->isAllowed(0x20, 1), 1);
    EXPECT_EQ(gc->getUsers().entries(), 0u);
    EXPECT_EQ(gc->getFlags(), 1u);
}

TEST(Users, AssignmentReplacesTheGroupsAndSelfAssignmentChangesNothing) {
    TRepUser two(1, u"two");
    two.addGroup(group(1, "a"));
    two.addGroup(group(2, "b"));
    TRepUser three(2, u"three");
    // The target starts with three groups and the source has two, so an assignment that merely
    // overwrote or appended entries would leave the wrong count.
    for (uint32_t i = 10; i < 13; ++i) three.addGroup(group(i, "x"));
    three = two;
    ASSERT_EQ(three.getGroups().entries(), 2u);
    EXPECT_EQ(three.getGroups()[1]->getId(), 2u);
    EXPECT_EQ(three.getUserName(), QvUString(u"two"));

    // Going through a reference makes this a real self-assignment without the plain "two = two"
    // that compilers warn about. An operator that cleared its own groups before copying would end
    // up with none.
    TRepUser& self = two;
    two = self;
    EXPECT_EQ(two.getGroups().entries(), 2u);
    EXPECT_EQ(two.getUserName(), QvUString(u"two"));
}

TEST(Users, CacheKeyIsMadeOnceFromTheUser) {
    TRepAgentCache cache;
    TRepUser user(42, u"ann");
    {
        AssertRecorder rec;
        // Without a cache no key can be made: the call is reported once and the user stays without
        // one, so the valid call below still starts fresh.
        user.setRepCacheId(nullptr, nullptr);
        EXPECT_EQ(rec.count(), 1u);
        EXPECT_EQ(user.getCacheId(), nullptr);
    }
    user.setRepCacheId(&cache, nullptr);
    TRepCacheId* key = user.getCacheId();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getObjectId(), 42u);
    EXPECT_EQ(key->getObjectType(), 86u);
    EXPECT_EQ(key->getName(), QvUString(u"ann"));
    EXPECT_EQ(key->getRepCache(), &cache);
    TRepCacheId other(1, 2, 3, 4, 5, 0, 0, nullptr);
    // Once a key exists, a later call changes nothing, even when it brings a ready-made key.
    // Comparing pointers shows that it is still the same key object and not an equal one.
    user.setRepCacheId(&cache, &other);
    EXPECT_EQ(user.getCacheId(), key);
}

// The name plays no part: a and b differ in name but share id 5 and are equal, while a and c share
// the name and are not.
TEST(Users, EqualityIsSameClassAndSameId) {
    TRepUser a(5, u"a"), b(5, u"b"), c(6, u"a");
    TRepGroup g(5, u"a");
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a == c, 0);
    // Id and name both match here, so only the difference in class can make the result 0.
    EXPECT_EQ(a.operator==(g), 0);
    EXPECT_EQ(g == TRepGroup(5, u"z"), 1);
}

TEST(Users, ArchiveKeepsEveryFieldTheStoredPasswordAndTheGroups) {
    SecRepository rep;
    TRepUser user(7, u"ann");
    user.setPassword(u"stored-form");
    user.setDescription(u"desc");
    user.setFlags(0);
    user.setContactInfo(u"contact");
    user.setEnabled(0);
    user.setExternalLogin(u"ext");
    user.setPrivilege(0x10, 0x8);
    TRepGroup* g = group(3, "ops", 0x20);
    g->addUser(new TRepUser(9, u"member"));
    user.addGroup(g);

    // The context hands the repository to the reader, and the user that is read ends up bound to
    // it.
    QvArchContext context(&rep);
    std::unique_ptr<TRepUser> back = secUsersRoundTrip(user, &context);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getUserId(), 7u);
    EXPECT_EQ(back->getUserName(), QvUString(u"ann"));
    EXPECT_EQ(back->getPassword(), QvUString(u"stored-form"));
    EXPECT_EQ(back->getDescription(), QvUString(u"desc"));
    EXPECT_EQ(back->getFlags(), 0u);
    EXPECT_EQ(back->getContactInfo(), QvUString(u"contact"));
    EXPECT_EQ(back->isEnabled(), 0);
    EXPECT_EQ(back->getExternalLogin(), QvUString(u"ext"));
    // setPrivilege adds to the public set and does not replace it: 0x4E with 0x10 added gives
    // 0x5E.
    EXPECT_EQ(back->getPrivileges().getPrivileges1(), 0x5Eu);
    EXPECT_EQ(back->getPrivileges().getPrivileges2(), 0x8u);
    EXPECT_EQ(back->getRepository(), &rep);
    ASSERT_EQ(back->getGroups().entries(), 1u);
    const TRepGroup* bg = back->getGroups()[0];
    EXPECT_EQ(bg->getGroupName(), QvUString(u"ops"));
    EXPECT_EQ(bg->isAllowed(0x20, 1), 1);
    EXPECT_EQ(bg->getRepository(), nullptr);  // a group does not take the context's repository
    ASSERT_EQ(bg->getUsers().entries(), 1u);
    EXPECT_EQ(bg->getUsers()[0]->getUserName(), QvUString(u"member"));
}

TEST(Users, ReadingAnEmptyGroupListLeavesTheListAsItWas) {
    TRepUser empty(1, u"e");
    std::unique_ptr<TRepUser> back = secUsersRoundTrip(empty);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getGroups().entries(), 0u);
}

TEST(Users, ABackReferenceInAGroupListIsNotTakenAsASecondOwnedGroup) {
    // The writer turns the second appearance of one group into a back-reference; a second
    // claim on one group fails the read whole.
    TRepUser user(1, u"u");
    TRepGroup* g = group(3, "g");
    user.addGroup(g);
    // Adding the same pointer twice is accepted, which leaves the list with two entries for one
    // group and lets the writer produce the back-reference.
    user.addGroup(g);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&user), 0);
    // Has to happen before the user is destroyed. With both entries still in the list, its
    // destructor would delete the one group twice.
    user.removeGroup(g);  // one owner again

    std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
    // Created after the writing, so its count covers the read alone.
    AssertRecorder rec;
    std::unique_ptr<TObject> read(in->readRootObject());
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(in->isFailed(), 1);
    // A fault of the bytes: refused, with no misuse report.
    EXPECT_EQ(rec.count(), 0u) << rec.sites();
}

TEST(Users, ArchiveOfAGroupCarriesItsMembersAndTruncationFailsCleanly) {
    TRepGroup g(4, u"team");
    g.setContactInfo(u"c");
    g.addUser(new TRepUser(1, u"a"));
    g.addUser(new TRepUser(2, u"b"));
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(256, 0));
    ASSERT_EQ(out->writeRootObject(&g), 0);
    {
        std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
        std::unique_ptr<TObject> read(in->readRootObject());
        auto* back = dynamic_cast<TRepGroup*>(read.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getContactInfo(), QvUString(u"c"));
        ASSERT_EQ(back->getUsers().entries(), 2u);
        // The lookup by name ignores case, so "B" finds the member "b". Both lookups return the
        // pointer held in the list itself, and the members keep the order in which they were
        // added.
        EXPECT_EQ(back->getUser(QvUString(u"B")), back->getUsers()[1]);
        EXPECT_EQ(back->getUser(1u), back->getUsers()[0]);
    }
    AssertRecorder rec;  // a broken archive may be reported
    // Tries the proper prefixes of 1, 4, 7 and so on bytes, always shorter than the full archive.
    // Each one must give null, never a partly filled group.
    for (unsigned int cut = 1; cut < out->getSize(); cut += 3) {
        QvBufferArchive in(out->getBuffer(), cut);
        std::unique_ptr<TObject> read(in.readRootObject());
        EXPECT_EQ(read, nullptr) << "cut at " << cut;
    }
}

TEST(Users, DumpsLeaveThePasswordOut) {
    TRepUser user(7, u"ann");
    user.setPassword(u"stored-form");
    TRepGroup g(1, u"grp");
    auto* member = new TRepUser(8, u"bob");
    member->setPassword(u"bobs-stored-form");
    g.addUser(member);

    // The process id in the name keeps test processes that run at the same time from writing to
    // each other's files.
    const std::string base = ::testing::TempDir() + "sec_users_dump_" + std::to_string(::getpid());
    const QvUString userFile((base + "_user").c_str());
    const QvUString groupFile((base + "_group").c_str());
    ASSERT_EQ(user.dumpToFile(userFile, 0, 0), 0);
    ASSERT_EQ(g.dumpToFile(groupFile, 0, 0), 0);

    // A dump is an ordinary archive file, so reading it back as an object shows what it holds: the
    // name is there and the password is empty.
    std::unique_ptr<QvFileArchive> in(
        QvFileArchive::newInstance((base + "_user").c_str(), QvFileArchive::modeRead));
    ASSERT_NE(in, nullptr);
    std::unique_ptr<TObject> read(in->readRootObject());
    auto* back = dynamic_cast<TRepUser*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getUserName(), QvUString(u"ann"));
    EXPECT_EQ(back->getPassword(), QvUString());

    std::unique_ptr<QvFileArchive> gin(
        QvFileArchive::newInstance((base + "_group").c_str(), QvFileArchive::modeRead));
    ASSERT_NE(gin, nullptr);
    std::unique_ptr<TObject> gread(gin->readRootObject());
    auto* gback = dynamic_cast<TRepGroup*>(gread.get());
    ASSERT_NE(gback, nullptr);
    ASSERT_EQ(gback->getUsers().entries(), 1u);
    // Leaving the password out also reaches the users nested in a group, not just the dumped
    // object itself.
    EXPECT_EQ(gback->getUsers()[0]->getPassword(), QvUString());

    // The archive of the live user still carries it.
    EXPECT_EQ(user.getPassword(), QvUString(u"stored-form"));
    std::remove((base + "_user").c_str());
    std::remove((base + "_group").c_str());
}

// Neither user is bound to a repository here, so the check answers 0 and reports the misuse once.
TEST(Users, PermissionCheckOfAUserNeedsARepository) {
    TRepUser target(5, u"t");
    TRepUser asker(6, u"a");
    AssertRecorder rec;
    EXPECT_EQ(target.checkPermissions(&asker, 4), 0);
    EXPECT_EQ(rec.count(), 1u);
}

// A user as a repository hands it out: bound to that repository.
class BoundUser : public TRepUser {
  public:
    // Sets the inherited member directly, which gives the tests a bound user without fetching one.
    BoundUser(uint32_t id, const QvUString& name, TRepositoryBase* rep) : TRepUser(id, name) {
        m_repository = rep;
    }
};

TEST(Users, ConnectNameIsTheExternalLoginOnlyUnderAnAuthenticationModule) {
    SecRepository rep;
    BoundUser user(5, u"alice", &rep);
    user.setExternalLogin(u"CORP\\alice");
    EXPECT_EQ(user.getConnectUserName(), QvUString(u"alice"));
    rep.setAuthenModule(1);
    EXPECT_EQ(user.getConnectUserName(), QvUString(u"CORP\\alice"));
    // With the module on, the external login is used as it stands. An empty one gives an empty
    // connect name and does not fall back to alice.
    user.setExternalLogin(u"");
    EXPECT_EQ(user.getConnectUserName(), QvUString());

    TRepUser orphan(6, u"bob");
    AssertRecorder rec;
    // The returned name is ignored. What counts is that asking without a repository is reported.
    orphan.getConnectUserName();
    EXPECT_EQ(rec.count(), 1u);
}
