// Secured objects, access entries and the repository's permission decisions over them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/reposit/object/assertrecorder.h"
#include "tests/host/refcallback.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tpermissions.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepperm.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tsecobj.h"
#include "tests/reposit/object/sec_host.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

// A secured kind with a stored-name table and one reserved word, as real kinds have.
class NamedObject : public TRepSecuredObject {
  public:
    // With no repository given the object stays an orphan: its own permission check then asserts
    // and refuses instead of looking for an access table.
    NamedObject(uint32_t id, const char16_t* name, SecRepository* rep = nullptr) {
        setObjectId(id);
        setObjectName(name);
        m_repository = rep;
    }
    uint32_t getObjectType() const override { return 93; }
    QvUString getObjectTypeName() const override { return u"Query"; }
    using TRepSecuredObject::getObjectId;
    // Stands in for the repository's name lookup. It ignores case, the first match wins, and 0
    // means the name is free, so no stored entry should use id 0. The cache manager is ignored.
    uint32_t getObjectId(const QvUString& name, TCacheManager*) override {
        for (const auto& [stored, id] : m_stored)
            if (stored.equalsIgnoreCase(name)) return id;
        return 0;
    }
    // Follows the convention of the name checks: 1 accepts, 0 refuses. A refusal must leave its
    // reason in the error text, because the caller reports that text.
    int checkReservedWord(const QvUString& name) override {
        if (!name.equalsIgnoreCase(u"RESERVED")) return 1;
        setError(QvUString(u"reserved"));
        return 0;
    }
    std::vector<std::pair<QvUString, uint32_t>> m_stored;
};

// All these groups share one name, so membership in the tests is decided by id alone.
TRepGroup* group(uint32_t id) {
    return new TRepGroup(id, u"g");
}

}  // namespace

TEST(PermField, EncryptAndDecryptAreInverseForEveryUserType) {
    for (uint16_t type = 1; type <= 3; ++type) {
        for (uint32_t bits = 0; bits <= 7; ++bits) {
            TPermField f(type, 5, bits);
            f.encrypt();
            // The stored form depends on the user type as well as the bits: type 2 with bits 7
            // gives (7 << 2) + 1 = 29. Decrypting shifts back by the same type, so the type must
            // not change between the two calls.
            EXPECT_EQ(f.getPermissions(), (bits << type) + 1);
            f.decrypt();
            EXPECT_EQ(f.getPermissions(), bits);
        }
    }
    TPermField g(2, 5, 7);
    g.encrypt();
    EXPECT_EQ(g.getPermissions(), 29u);
    g.decrypt();
    EXPECT_EQ(g.getPermissions(), 7u);
}

TEST(PermField, PermissionTextNamesTheBitsInReadWriteExecuteOrder) {
    // Read is 4, write 2 and execute 1, so 5 = 4 + 1 reads as "Read, Execute". Zero gets a text of
    // its own rather than empty brackets.
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {7, u"(Read, Write, Execute)"}, {2, u"(Write)"},          {0, u"(<none>)"},
        {5, u"(Read, Execute)"},        {3, u"(Write, Execute)"},
    };
    for (const auto& [bits, text] : cases)
        EXPECT_EQ(TPermField(3, 0, bits).getPermissionsAsString(), QvUString(text));
}

TEST(PermField, ArchiveAndEquality) {
    // The user id lies above the signed 32-bit range, so a signed conversion or a shortened field
    // on the way through the archive would show up.
    TPermField f(2, 0xFFFFFFF0u, 6);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(64, 0));
    ASSERT_EQ(out->writeRootObject(&f), 0);
    // The reader is built on the writer's buffer. Being declared later, it is also destroyed
    // first, so the buffer outlives it.
    std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
    std::unique_ptr<TObject> read(in->readRootObject());
    auto* back = dynamic_cast<TPermField*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == f, 1);
    // Compare answers 1 for equal and 0 for different. It is not an ordering in the style of
    // strcmp, where 0 would mean equal.
    EXPECT_EQ(back->Compare(&f), 1);
    // The two entries differ in user type alone, which is enough to make them unequal.
    EXPECT_EQ(TPermField(2, 1, 6) == TPermField(1, 1, 6), 0);
    EXPECT_EQ(f.Compare(nullptr), 0);
}

TEST(Permissions, EveryRequestedBitMustBeGranted) {
    SecRepository rep;
    NamedObject obj(1, u"q", &rep);
    rep.grant(&obj, TPermField::USER_TYPE_EVERYONE, 0, TPermField::PERM_READ);
    TRepUser user(7, u"ann");
    struct Case {
        uint16_t request;
        int allowed;
    };
    // The table grants read (4). A request for 6 also needs write (2), so having part of it is not
    // enough. A request for 0 is refused too, although no requested bit is missing: asking for
    // nothing is not a way in.
    const Case cases[] = {{4, 1}, {6, 0}, {1, 0}, {2, 0}, {0, 0}};
    for (const Case& c : cases) {
        // The repository's decision and the object's own check must agree, since the object
        // reaches the same table through its repository pointer.
        EXPECT_EQ(rep.checkUserPermissions(&obj, &user, c.request), c.allowed) << c.request;
        EXPECT_EQ(obj.checkPermissions(&user, c.request), c.allowed) << c.request;
    }
}

TEST(Permissions, UserAndGroupEntriesApplyOnlyToTheirUserOrMembers) {
    SecRepository rep;
    NamedObject obj(1, u"q", &rep);
    rep.grant(&obj, TPermField::USER_TYPE_USER, 8, 7);    // another user
    rep.grant(&obj, TPermField::USER_TYPE_GROUP, 30, 6);  // a group of ann's
    rep.grant(&obj, TPermField::USER_TYPE_GROUP, 40, 1);  // a group ann is not in
    TRepUser ann(7, u"ann");
    ann.addGroup(group(20));
    ann.addGroup(group(30));
    EXPECT_EQ(rep.checkUserPermissions(&obj, &ann, 6), 1);
    EXPECT_EQ(rep.checkUserPermissions(&obj, &ann, 4), 1);
    // Execute is granted to user 8 and to group 40, neither of which applies to ann. Her group 30
    // gives 6, which is read and write.
    EXPECT_EQ(rep.checkUserPermissions(&obj, &ann, 1), 0);
    EXPECT_EQ(rep.checkUserPermissions(&obj, &ann, 7), 0);  // no single entry grants all three

    TRepUser other(8, u"other");
    EXPECT_EQ(rep.checkUserPermissions(&obj, &other, 7), 1);
    TRepUser loner(9, u"loner");
    EXPECT_EQ(rep.checkUserPermissions(&obj, &loner, 4), 0);
}

TEST(Permissions, UnsecuredObjectsAndUsersWithEveryPrivilegePassWithoutAsking) {
    SecRepository rep;
    NamedObject obj(1, u"q", &rep);
    TRepFolder folder;
    TRepUser nobody(7, u"nobody");
    // Stripping this user's privileges leaves the folder's unsecured kind as the sole reason for
    // the pass below.
    nobody.removePrivilege(0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(rep.checkUserPermissions(&folder, &nobody, 7), 1);

    TRepUser admin(1, u"admin");
    admin.addGroup(group(5));
    // The privilege is set on the group, not on the user, so the pass shows that users inherit
    // privileges from their groups. The cast is needed because getGroups hands out const pointers.
    const_cast<TRepGroup*>(admin.getGroups()[0])->setPrivilege(0xFFFFFFFF, 0);
    EXPECT_EQ(rep.checkUserPermissions(&obj, &admin, 7), 1);
    // The host counts a fetch before doing anything else, so zero proves that both decisions were
    // made without reading the access table.
    EXPECT_EQ(rep.fetchCount(), 0);
}

TEST(Permissions, MissingUserObjectOrAnsweringHostDenies) {
    SecRepository rep;
    NamedObject obj(1, u"q", &rep);
    // Everyone holds all three bits here, so each refusal on this object comes from the missing
    // argument or the failed fetch, not from a lack of rights.
    rep.grant(&obj, TPermField::USER_TYPE_EVERYONE, 0, 7);
    TRepUser user(7, u"ann");
    {
        AssertRecorder rec;
        EXPECT_EQ(rep.checkUserPermissions(&obj, nullptr, 4), 0);
        EXPECT_EQ(rep.checkUserPermissions(nullptr, &user, 4), 0);
        EXPECT_EQ(rec.count(), 2u);
    }
    // The failing host first appends an entry granting 7 and then returns -1. The refusal below
    // shows that the return status counts, whatever the output list already holds.
    rep.failFetches(1);
    EXPECT_EQ(rep.checkUserPermissions(&obj, &user, 4), 0);  // the entry made before failing is freed

    NamedObject orphan(2, u"o");
    AssertRecorder rec;
    EXPECT_EQ(orphan.checkPermissions(&user, 4), 0);
    EXPECT_EQ(rec.count(), 1u);
}

TEST(Permissions, SinglePermissionNeedsExactlyOneEntry) {
    SecRepository rep;
    NamedObject obj(1, u"q", &rep);
    rep.grant(&obj, TPermField::USER_TYPE_USER, 7, 5);
    rep.grant(&obj, TPermField::USER_TYPE_GROUP, 3, 2);
    rep.grant(&obj, TPermField::USER_TYPE_GROUP, 4, 2);
    EXPECT_EQ(TRepPermissionChecks::getPermission(&rep, &obj, 1, 7), 5u);
    AssertRecorder rec;
    EXPECT_EQ(TRepPermissionChecks::getPermission(&rep, &obj, 1, 8), 0u);           // none
    // The host treats id 0xFFFFFFFF as a wildcard, so both group rows match. Although they grant
    // the same bits, two entries are ambiguous and the answer is 0, with an assertion just as for
    // no entry.
    EXPECT_EQ(TRepPermissionChecks::getPermission(&rep, &obj, 2, 0xFFFFFFFF), 0u);  // two
    EXPECT_EQ(rec.count(), 2u);
    rep.failFetches(1);
    // User 7 had exactly one entry above and got 5. Now the failed fetch also leaves exactly one
    // entry, with bits 7, yet the result must be 0.
    EXPECT_EQ(TRepPermissionChecks::getPermission(&rep, &obj, 1, 7), 0u);
}

TEST(Permissions, OwnershipIsOwnerGroupMembershipOrEveryPrivilege) {
    // No repository is attached: ownership is worked out from the object's owner and group ids and
    // the user alone, without the access table.
    NamedObject obj(1, u"q");
    obj.setOwnerId(7);
    obj.setGroupId(30);
    TRepUser owner(7, u"owner");
    TRepUser member(8, u"member");
    member.addGroup(group(30));
    TRepUser stranger(9, u"stranger");
    stranger.addGroup(group(31));
    TRepUser admin(10, u"admin");
    admin.setPrivilege(0xFFFFFFFF, 0);
    EXPECT_EQ(TRepPermissionChecks::checkUserOwnership(&obj, &owner), 1);
    EXPECT_EQ(TRepPermissionChecks::checkUserOwnership(&obj, &member), 1);
    EXPECT_EQ(TRepPermissionChecks::checkUserOwnership(&obj, &stranger), 0);
    EXPECT_EQ(TRepPermissionChecks::checkUserOwnership(&obj, &admin), 1);
    AssertRecorder rec;
    EXPECT_EQ(TRepPermissionChecks::checkUserOwnership(nullptr, &owner), 0);
    EXPECT_EQ(TRepPermissionChecks::checkUserOwnership(&obj, nullptr), 0);
}

TEST(Permissions, FilterMovesRefusedObjectsInReverseOrder) {
    SecRepository rep;
    // These objects live on the stack and the vectors hold bare pointers to them, so filtering may
    // move pointers between the lists but must not destroy what they point to.
    NamedObject a(1, u"a", &rep), b(2, u"b", &rep), c(3, u"c", &rep), d(4, u"d", &rep), owned(5, u"e", &rep);
    TRepFolder unsecured;
    rep.grant(&b, TPermField::USER_TYPE_EVERYONE, 0, 4);
    owned.setOwnerId(7);
    TRepUser user(7, u"ann");

    RWTPtrOrderedVector<TRepositObject> objects;
    for (TRepositObject* o : std::initializer_list<TRepositObject*>{&a, &b, &unsecured, &c, &owned, &d})
        objects.append(o);
    RWTPtrOrderedVector<TRepositObject> rejected;
    // Input a, b, unsecured, c, owned, d. Object b passes by its read entry, the folder because it
    // is unsecured, and owned because the owner flag is 1 and user 7 owns it. The kept ones stay
    // in order; the refused ones come out last first as d, c, a.
    TRepPermissionChecks::filterRejectedObjects(&rep, objects, rejected, 1, 4, &user);
    ASSERT_EQ(objects.entries(), 3u);
    EXPECT_EQ(objects[0], &b);
    EXPECT_EQ(objects[1], &unsecured);
    EXPECT_EQ(objects[2], &owned);
    ASSERT_EQ(rejected.entries(), 3u);
    EXPECT_EQ(rejected[0], &d);
    EXPECT_EQ(rejected[1], &c);
    EXPECT_EQ(rejected[2], &a);

    // Without the owner flag the owned object is judged by its entries.
    RWTPtrOrderedVector<TRepositObject> again;
    // The input is now the three survivors of the first pass. The owned object has no rows at all,
    // so without the flag nothing speaks for it.
    TRepPermissionChecks::filterRejectedObjects(&rep, objects, again, 0, 4, &user);
    ASSERT_EQ(again.entries(), 1u);
    EXPECT_EQ(again[0], &owned);
}

TEST(Permissions, FilterFallsBackToTheCurrentUserAndRefusesEverythingWithoutOne) {
    SecRepository rep;
    NamedObject a(1, u"a", &rep), b(2, u"b", &rep);
    rep.grant(&a, TPermField::USER_TYPE_USER, 7, 4);
    RWTPtrOrderedVector<TRepositObject> objects, rejected;
    objects.append(&a);
    objects.append(&b);
    // Neither an argument nor a current user exists, so even a, which has an entry for user 7, is
    // refused.
    TRepPermissionChecks::filterRejectedObjects(&rep, objects, rejected, 0, 4, nullptr);
    EXPECT_EQ(objects.entries(), 0u);
    EXPECT_EQ(rejected.entries(), 2u);

    rep.setCurrentUser(new TRepUser(7, u"ann"));
    // The first pass emptied this list, so it is filled again. The rejected list is cleared so
    // that the counts below describe the second pass alone.
    objects.append(&a);
    objects.append(&b);
    rejected.clear();
    // The repository's own entry, which a host may override, filters the same way.
    rep.filterRejectedObjects(objects, rejected, 0, 4, nullptr);
    ASSERT_EQ(objects.entries(), 1u);
    EXPECT_EQ(objects[0], &a);
    ASSERT_EQ(rejected.entries(), 1u);
    EXPECT_EQ(rejected[0], &b);
}

TEST(SecuredObject, CreateInfoBitsAccumulate) {
    NamedObject obj(1, u"q");
    obj.setCreateInfo(1);
    // The setter ORs into the stored value: 1 | 2 = 3. Passing 0 therefore changes nothing, and
    // bits cannot be cleared this way.
    obj.setCreateInfo(2);
    EXPECT_EQ(obj.getCreateInfo(), 3u);
    obj.setCreateInfo(0);
    EXPECT_EQ(obj.getCreateInfo(), 3u);
}

TEST(SecuredObject, DuplicateNameCheckAcceptsTheObjectsOwnName) {
    // The first %s receives the object's type name and the second the clashing name, which gives
    // "Query theirs exists".
    qvSetMsgText(32503, u"%s %s exists");
    NamedObject obj(5, u"mine");
    obj.enableErrorDisplay(0);
    obj.m_stored = {{u"mine", 5}, {u"theirs", 6}};
    // The lookup finds id 5, which is the object's own, so changing just the case of its name is
    // no clash. "theirs" yields 6 and is refused; "new" yields 0 and is free.
    EXPECT_EQ(obj.checkDuplicateObjectName(u"MINE", nullptr), 1);
    EXPECT_EQ(obj.checkDuplicateObjectName(u"new", nullptr), 1);
    EXPECT_EQ(obj.getError(), QvUString());
    EXPECT_EQ(obj.checkDuplicateObjectName(u"theirs", nullptr), 0);
    EXPECT_EQ(obj.getError(), QvUString(u"Query theirs exists"));
    // The message texts are shared by the whole program, so the one set here is dropped before
    // other tests run.
    qvSetMsgCatalogue({});
}

TEST(SecuredObject, NameChecksRecordAndShowTheirReason) {
    RefCallbackScope scope;
    // The recorder is shared between tests, so messages left by an earlier one would spoil the
    // counts below.
    RefMessageRecorder::clear();
    NamedObject obj(5, u"mine");
    obj.m_stored = {{u"theirs", 6}};
    struct Case {
        QvUString name;
        int checkDuplicates;
        int ok;
        QvUString error;
    };
    // The longest accepted name has 79 characters. Row order matters because one object serves all
    // rows: each success directly follows a refusal and expects an empty error, so a check must
    // clear the previous reason. "theirs" is refused only when duplicates are checked.
    const Case cases[] = {
        {u"", 0, 0, qvGetMsg(32500)},       {QvUString(80, u'a'), 0, 0, qvGetMsg(32498)},
        {QvUString(79, u'a'), 0, 1, u""},   {u"9lives", 0, 0, qvGetMsg(32494)},
        {u"reserved", 0, 0, u"reserved"},   {u"theirs", 0, 1, u""},
        {u"theirs", 1, 0, qvGetMsg(32503)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obj.canChangeObjectName(c.name, c.checkDuplicates, nullptr), c.ok) << c.name.toUtf8();
        EXPECT_EQ(obj.getError(), c.error) << c.name.toUtf8();
    }
    // Each refusal went to the host as a message box at once.
    std::vector<QvUString> shown;
    for (const RefHostMessage& m : RefMessageRecorder::messages())
        if (m.code == 205) shown.push_back(m.text);
    // Five of the seven rows are refusals; the 79-character name and the unchecked duplicate show
    // nothing.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], qvGetMsg(32500));

    RefMessageRecorder::clear();
    // With display off, a refused name still records its error but sends nothing to the host. The
    // switch does not silence a direct displayError call, which skips just the empty text.
    obj.enableErrorDisplay(0);
    EXPECT_EQ(obj.checkObjectName(u"", 0, nullptr), 0);
    EXPECT_EQ(obj.getError(), qvGetMsg(32500));
    obj.displayError(u"");
    EXPECT_TRUE(RefMessageRecorder::messages().empty());
    obj.displayError(u"now");
    ASSERT_EQ(RefMessageRecorder::messages().size(), 1u);
    EXPECT_EQ(RefMessageRecorder::messages()[0].text, QvUString(u"now"));
    EXPECT_EQ(RefMessageRecorder::messages()[0].arg1, 0);
}

TEST(SecuredObject, ArchiveKeepsTheStoredFieldsButNotTheErrorState) {
    TRepSecuredObject obj;
    obj.setObjectId(11);
    obj.setObjectName(u"conn");
    obj.setComments(u"c");
    obj.setCreator(u"ann");
    obj.setOwnerId(7);
    obj.setGroupId(3);
    obj.setPermissions(0x1FF);
    obj.setCreateInfo(4);
    obj.enableErrorDisplay(0);
    obj.setError(u"oops");
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(128, 0));
    ASSERT_EQ(out->writeRootObject(&obj), 0);
    std::unique_ptr<QvBufferArchive> in(new QvBufferArchive(out->getBuffer(), out->getSize()));
    std::unique_ptr<TObject> read(in->readRootObject());
    auto* back = dynamic_cast<TRepSecuredObject*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getObjectId(), 11u);
    EXPECT_EQ(back->getObjectName(), QvUString(u"conn"));
    // No display name was set, so it follows the object name.
    EXPECT_EQ(back->getDispName(), QvUString(u"conn"));
    EXPECT_EQ(back->getComments(), QvUString(u"c"));
    EXPECT_EQ(back->getCreator(), QvUString(u"ann"));
    EXPECT_EQ(back->getOwnerId(), 7u);
    EXPECT_EQ(back->getGroupId(), 3u);
    EXPECT_EQ(back->getPermissions(), 0x1FFu);
    EXPECT_EQ(back->getCreateInfo(), 4u);
    // The source held "oops" when it was written, so an empty error here shows that the text stays
    // out of the archive.
    EXPECT_EQ(back->getError(), QvUString());
    EXPECT_EQ(back->isSecureObject(), 1);

    // A copy carries the error state too.
    TRepSecuredObject copy(obj);
    EXPECT_EQ(copy.getError(), QvUString(u"oops"));
    TRepSecuredObject target;
    target.bitwiseCopy(&obj);
    EXPECT_EQ(target.getObjectName(), QvUString(u"conn"));
    EXPECT_EQ(target.getError(), QvUString(u"oops"));
    AssertRecorder rec;
    // Copying from itself and copying from a folder, which is not a secured object, are both
    // refused: each raises one assertion and leaves the target's fields as they were.
    target.bitwiseCopy(&target);
    TRepFolder folder;
    target.bitwiseCopy(&folder);
    EXPECT_EQ(rec.count(), 2u);
    EXPECT_EQ(target.getObjectName(), QvUString(u"conn"));
}
