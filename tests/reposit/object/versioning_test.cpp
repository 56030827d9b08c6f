/*
 * Exercises the versioning side of repository objects: reverting, checking out on the first
 * change, filling and applying version properties, and checking in several objects at once. Small
 * subclasses stand in where an answer would come from outside: one collects revert warnings, one
 * fixes an object's name and change result, and one plays the host during a check-in. Each test
 * sets fields on objects directly, makes one call and then reads back the fields and records that
 * the call should have changed. The check-in tests must fill the version properties first, because
 * the records sent to the host are matched against the objects when they come back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/export/trevmgr.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/objtestkinds.h"

namespace {

// Keeps warnings in order of arrival, with the name as UTF-8, so that a test can compare the
// sequence of codes as well as the names.
class RecordingRevertManager : public TRevertManager {
  public:
    std::vector<std::pair<unsigned, std::string>> warnings;
    void reportWarning(unsigned code, const QvUString& name) override { warnings.emplace_back(code, name.toUtf8()); }
};

// Gives revert fixed answers: the name that warnings should carry, and through m_changed the
// result of the change check, whose two arguments are ignored.
class NamedThing : public VersionedThing {
  public:
    QvUString getDispName() const override { return QvUString(u"m_load"); }
    int hasChanged(int, int) override { return m_changed; }
    int m_changed = 0;
};

// A repository whose multi-object check-in is scripted: `answer` rewrites the records as the
// host would and gives the result.
class CheckInRepository : public LockLogRepository {
  public:
    // May be left empty: the check-in then gives 0 and the records stay as they were sent.
    std::function<int(RWTPtrOrderedVector<TRepVersionProps>&)> answer;
    int multiCheckIn(RWTPtrOrderedVector<TRepVersionProps>& props,
                     RWTPtrOrderedVector<RMultiVersioningReply>*& replies) override {
        // The vector goes out through the reference, so the caller owns it and the reply in it.
        // The 1 is only starting room, which is why the reply still has to be appended.
        replies = new RWTPtrOrderedVector<RMultiVersioningReply>(1);
        replies->append(new RMultiVersioningReply(1, 2, 3, 4));  // handed back, deleted unread
        // The test for an empty function matters, since calling an empty std::function throws
        // std::bad_function_call.
        return answer ? answer(props) : 0;
    }
    using TRepositoryBase::multiCheckIn;
};

}  // namespace

TEST(ObjectVersioning, RevertReportsNewAndUnchangedObjectsByName) {
    // The flags put the object in a state, changed is what hasChanged will give, report turns
    // warnings on, and utc is the time compared with the object's last save. An expected value of
    // 1 means that the revert goes on, 0 that it does not.
    struct Case {
        bool isNew, modified;
        int changed, report;
        uint32_t utc;
        int expected;
        std::vector<unsigned> codes;
    };
    // A new object gives 0 with code 137, or no code at all when report is 0. A modified or
    // changed object gives 1 without a warning. An untouched one gives 0 with 138, unless utc is
    // later than the saved time of 100: 100 itself still gives 138, while 101 gives 1.
    const Case cases[] = {
        {true, false, 0, 1, 0, 0, {137}},  {true, false, 0, 0, 0, 0, {}},
        {false, true, 0, 1, 0, 1, {}},     {false, false, 1, 1, 0, 1, {}},
        {false, false, 0, 1, 0, 0, {138}}, {false, false, 0, 1, 100, 0, {138}},
        {false, false, 0, 1, 101, 1, {}},
    };
    for (const Case& c : cases) {
        NamedThing obj;
        obj.m_utcLastSaved = 100;
        obj.m_changed = c.changed;
        if (c.isNew) obj.setNew(1);
        if (c.modified) obj.setModified(1);
        RecordingRevertManager manager;
        EXPECT_EQ(obj.doRevert(&manager, c.report, c.utc), c.expected);
        // Comparing the whole list catches an extra or missing warning as well as a wrong code.
        std::vector<unsigned> codes;
        for (const auto& w : manager.warnings) {
            codes.push_back(w.first);
            EXPECT_EQ(w.second, "m_load");
        }
        EXPECT_EQ(codes, c.codes) << c.isNew << c.modified << c.changed << c.utc;
    }
    // An object reached through a shortcut is named by the shortcut.
    NamedThing carried;
    TRepShortCut shortcut;
    shortcut.m_name = u"sc_m_load";
    carried.m_shortcut = &shortcut;
    carried.setNew(1);
    RecordingRevertManager manager;
    // A reverted new object fails; the warning it gives is what is checked.
    (void)carried.doRevert(&manager, 1, 0);
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(manager.warnings.size(), 1u);
    EXPECT_EQ(manager.warnings[0].second, "sc_m_load");
}

// The change itself performs the check-out: after lock and setModified the object is checked out
// as version 2, and the comments written for the previous check-in are not carried over to it.
TEST(ObjectVersioning, CheckOutOnChangeEmptiesTheVersionComments) {
    LockLogRepository rep;
    VersionedThing obj;
    obj.changeReposit(&rep);
    obj.m_props.setComments(u"previous check-in");
    ASSERT_EQ(obj.lock(), 0);
    obj.setModified(1);
    EXPECT_EQ(obj.m_visible, REP_VIS_CHECKED_OUT);
    EXPECT_EQ(obj.m_version, 2u);
    EXPECT_EQ(obj.m_props.getComments(), QvUString());
}

TEST(ObjectVersioning, FixVersionPropsFollowsTheObject) {
    LockLogRepository rep;
    auto* user = new TRepUser();
    user->setUserId(17);
    user->setUserName(u"ana");
    rep.setUser(user);
    VersionedThing obj;
    obj.changeReposit(&rep);
    obj.m_version = 3;
    obj.setLastSaved(u"12/13/2026 09:00:00");
    obj.m_props.setHostName(u"build01");
    // Set to 1 beforehand, so that the 0 expected below proves the flag is recomputed: this object
    // has no shortcut.
    obj.m_props.setIsShortcut(1);
    obj.fixVersionProps();
    const TRepVersionProps& p = obj.m_props;
    // The 77, 2 and 5 are not set in this test; they are the id, type and subject that a
    // VersionedThing starts with.
    EXPECT_EQ(p.getObjectId(), 77u);
    EXPECT_EQ(p.getObjectType(), 2u);
    EXPECT_EQ(p.getVersionNumber(), 3u);
    EXPECT_EQ(p.getSubjectId(), 5u);
    EXPECT_EQ(p.getLastSaved(), QvUString(u"12/13/2026 09:00:00"));
    EXPECT_EQ(p.isShortcut(), 0);
    EXPECT_EQ(p.getUserId(), 17u);
    EXPECT_EQ(p.getUserName(), QvUString(u"ana"));
    EXPECT_EQ(p.getHostName(), QvUString(u"build01")) << "a host name already set stays";

    VersionedThing orphan;
    // Created before the call so that the assertion raised inside it is counted. The missing user
    // does not stop the call: the id and the host name are still filled in.
    AssertRecorder rec;
    orphan.fixVersionProps();
    EXPECT_EQ(rec.count(), 1u) << "no repository, no current user";
    EXPECT_EQ(orphan.m_props.getObjectId(), 77u);
    EXPECT_FALSE(orphan.m_props.getHostName().isEmpty()) << "filled with this computer's name";
}

TEST(ObjectVersioning, FatVersionPropsCarryTheClientState) {
    LockLogRepository rep;
    rep.setUser(new TRepUser());
    rep.setRepositoryId(42);
    VersionedThing obj;
    obj.changeReposit(&rep);
    obj.m_props.setHostName(u"h");
    obj.m_reusable = 1;
    obj.m_visible = REP_VIS_CHECKED_OUT;
    obj.m_versionStatus = 9;
    obj.m_version = 3;
    obj.setNewVersion(1);
    // The caller owns the returned record, so each reset below deletes the previous one before
    // holding the next.
    std::unique_ptr<TRepFatVersionProps> fat(obj.getFatVersionProps(0, 0));
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(fat->getIsReusable(), 1);
    EXPECT_EQ(fat->getVisible(), 2u);
    EXPECT_EQ(fat->getVersionStatus(), 9u);
    EXPECT_EQ(fat->getRepositoryId(), 42u);
    EXPECT_EQ(fat->getClientStatus(), obj.getStatus());
    EXPECT_EQ(fat->getCOStatus(), 2u) << "checked out as a new version";
    EXPECT_EQ(fat->getVersionNumber(), 3u);

    // The check-out status combines visibility with the new-version flag: checked out with the
    // flag on gave 2, checked out with it off gives 3, and the latest version with it off gives 1.
    obj.setNewVersion(0);
    fat.reset(obj.getFatVersionProps(0, 0));
    EXPECT_EQ(fat->getCOStatus(), 3u);
    obj.m_visible = REP_VIS_LATEST;
    fat.reset(obj.getFatVersionProps(0, 0));
    EXPECT_EQ(fat->getCOStatus(), 1u);
}

TEST(ObjectVersioning, UpdateFromGivenPropsOnlyForTheSameVersion) {
    VersionedThing obj;
    obj.m_version = 3;
    obj.m_props.setComments(u"mine");
    TRepFatVersionProps other;
    // The id agrees with the object's own 77, so it is the version number that is varied here: 2
    // against the object's 3 leaves everything alone, and 3 takes over visibility and comments.
    other.setObjectId(77);
    other.setVersionNumber(2);
    other.setVisible(2);
    other.setComments(u"theirs");
    obj.updateUsingGivenVersionProps(&other, 0);
    EXPECT_EQ(obj.m_visible, REP_VIS_LATEST);
    EXPECT_EQ(obj.m_props.getComments(), QvUString(u"mine"));
    other.setVersionNumber(3);
    obj.updateUsingGivenVersionProps(&other, 0);
    EXPECT_EQ(obj.m_visible, 2u);
    EXPECT_EQ(obj.m_props.getComments(), QvUString(u"theirs"));
    // A null record is accepted; the test passes if the call simply returns.
    obj.updateUsingGivenVersionProps(nullptr, 0);
}

TEST(ObjectVersioning, MultiCheckInMakesCheckedInObjectsLatest) {
    CheckInRepository rep;
    VersionedThing a, b;
    a.m_visible = b.m_visible = REP_VIS_CHECKED_OUT;
    // A different id from a's 77, so that the two records can be told apart.
    b.m_objectId = 78;
    TRepShortCut shortcut;
    b.m_shortcut = &shortcut;
    for (VersionedThing* o : {&a, &b}) {
        // The records must already carry the identity of their objects, since a returned record
        // that differs from its object makes the check-in fail.
        o->m_props.setObjectId(o->m_objectId);
        o->m_props.setObjectType(o->m_objectType);
        o->m_props.setSubjectId(o->m_subjectId);
    }
    // A user id other than 0 marks the record as checked out; the host answers with 0 for an
    // object that it has checked in.
    a.m_props.setUserId(5);
    b.m_props.setUserId(5);
    // Records arrive in the order in which the objects were appended, so props[0] belongs to a and
    // props[1] to b, whose shortcut must show in its record.
    rep.answer = [](RWTPtrOrderedVector<TRepVersionProps>& props) {
        EXPECT_EQ(props.entries(), 2u);
        EXPECT_EQ(props[0]->isShortcut(), 0);
        EXPECT_EQ(props[1]->isShortcut(), 1);
        props[0]->setUserId(0);  // checked in; the second stays checked out
        return 0;
    };
    RWTPtrOrderedVector<TRepositObject> objects;
    objects.append(&a);
    objects.append(&b);
    // Calls the base class overload that takes objects, which the override would hide without the
    // using-declaration. It builds the records and passes them to the scripted overload.
    EXPECT_EQ(rep.multiCheckIn(objects), 0);
    EXPECT_EQ(a.m_visible, REP_VIS_LATEST);
    EXPECT_EQ(b.m_visible, REP_VIS_CHECKED_OUT);

    RWTPtrOrderedVector<TRepositObject> none;
    // The earlier answer is still set and expects two records, so an empty list has to succeed
    // without asking the host.
    EXPECT_EQ(rep.multiCheckIn(none), 0);
    rep.answer = [](RWTPtrOrderedVector<TRepVersionProps>&) { return 1; };
    EXPECT_EQ(rep.multiCheckIn(objects), -1) << "host failure";
    objects.clear();
}

TEST(ObjectVersioning, MultiCheckInNamesTheObjectThatNoLongerMatches) {
    CheckInRepository rep;
    NamedThing a, b;
    for (NamedThing* o : {&a, &b}) {
        o->m_visible = REP_VIS_CHECKED_OUT;
        o->m_props.setObjectId(o->m_objectId);
        o->m_props.setObjectType(o->m_objectType);
        o->m_props.setSubjectId(o->m_subjectId);
        o->m_props.setUserId(5);
    }
    // The first record comes back checked in, the second with a type that is not b's.
    rep.answer = [](RWTPtrOrderedVector<TRepVersionProps>& props) {
        props[0]->setUserId(0);
        props[1]->setObjectType(99);
        return 0;
    };
    RWTPtrOrderedVector<TRepositObject> objects;
    objects.append(&a);
    objects.append(&b);
    // Objects are handled in order, so a is already updated when b fails; nothing is rolled back.
    EXPECT_EQ(rep.multiCheckIn(objects), -1);
    EXPECT_EQ(a.m_visible, REP_VIS_LATEST) << "objects before the mismatch keep their new state";
    EXPECT_EQ(b.m_visible, REP_VIS_CHECKED_OUT);
    // One message in all, carrying the name from getDispName.
    ASSERT_EQ(rep.shownMessages().size(), 1u);
    EXPECT_NE(rep.shownMessages()[0].text.toUtf8().find("m_load"), std::string::npos);

    VersionedThing unversioned;
    unversioned.m_versioned = 0;
    objects.append(&unversioned);
    EXPECT_EQ(rep.multiCheckIn(objects), -1) << "an object without version properties";
    objects.clear();
}
