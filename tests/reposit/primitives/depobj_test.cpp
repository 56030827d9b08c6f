// Plain identity records (TDepObject), export, revert and task-instance records, dependency
// messages and the making of records from repository objects.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/primitives/primclassids.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/depobj_host.h"
#include "tests/support/classlist.h"

using namespace deptest;

namespace {

// Records compare through the interface, as graphs compare them.
int same(const TDependency& stored, const TDependency& probe) {
    // The order of the arguments counts: the version wildcard works for the right-hand record and
    // not for the left-hand one.
    return stored == probe;
}

// ---- class list ----

TEST(DependencyClassList, EveryClassIsRegisteredWithItsIdAndBase) {
    // The rows are expanded from the class list macro, so a class added to that list is checked
    // here without an edit.
    expectClassesRegistered({REPOSIT_PRIMITIVE_CLASSES(CLASSLIST_ROW)});
    // The literal 146 pins one id by its number, apart from the constants that the list uses.
    EXPECT_STREQ(QvRuntimeClassManager::getRuntimeClass(146)->getClassName(), "TTaskInstDep");
}

TEST(DependencyClassList, TheAbstractRecordIsNeverCreated) {
    RefAssertScope asserts;
    // Creation by way of the runtime class gives null quietly, while the direct static call below
    // gives null and reports once. The count is cumulative, so the 1 at the end belongs to the
    // second call alone.
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(CLASSID_TDependency)->CreateObject(), nullptr);
    EXPECT_EQ(asserts.count(), 0u) << "created by id: no creation function, nothing to report";
    EXPECT_EQ(TDependency::CreateObject(), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- identity ----

TEST(DepObjectIdentity, TheVersionWildcardSitsOnTheArgumentOnly) {
    struct Case {
        const char* what;
        TDepObject stored;
        TDepObject probe;
        int equal;
    };
    // Equal in folder, type, id and version to the stored record of its row, so the instance id
    // alone makes the two differ.
    TDepObject withInstance(1, 21, 10, 3);
    withInstance.setInstanceId(7);
    // The first two rows hold the same pair in both orders. A probe of version 0 matches the
    // stored version 3, but a stored 0 is an ordinary version and does not match a probe of 3. The
    // remaining rows change one part of the identity at a time.
    const Case cases[] = {
        {"stored v0, probe v3", TDepObject(1, 21, 10, 0), TDepObject(1, 21, 10, 3), 0},
        {"stored v3, probe v0", TDepObject(1, 21, 10, 3), TDepObject(1, 21, 10, 0), 1},
        {"same version", TDepObject(1, 21, 10, 3), TDepObject(1, 21, 10, 3), 1},
        {"other version", TDepObject(1, 21, 10, 3), TDepObject(1, 21, 10, 4), 0},
        {"other instance", TDepObject(1, 21, 10, 3), withInstance, 0},
        {"other folder", TDepObject(1, 21, 10, 3), TDepObject(2, 21, 10, 3), 0},
        {"other type", TDepObject(1, 21, 10, 3), TDepObject(1, 44, 10, 3), 0},
        {"other id", TDepObject(1, 21, 10, 3), TDepObject(1, 21, 11, 3), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same(c.stored, c.probe), c.equal) << c.what;
    }
}

TEST(DepObjectIdentity, ARecordOfAnotherFamilyIsReportedAndStillCompared) {
    RefAssertScope asserts;
    TDepObject record(1, 21, 10, 0);
    TLabelDep other;
    // The caller gets a plain "not equal" as well as the report, so a comparison across families
    // does not stop the program's flow.
    EXPECT_EQ(same(record, other), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(TaskInstDepIdentity, FollowsThePlainRecordAndTheInstance) {
    // Both start from the same default identity, which leaves the instance id to decide the
    // result.
    TTaskInstDep a, b;
    a.setInstanceId(5);
    b.setInstanceId(5);
    b.setFirstValue(9);  // the host's values take no part
    EXPECT_EQ(same(a, b), 1);
    b.setInstanceId(6);
    EXPECT_EQ(same(a, b), 0);
}

// ---- state flags ----

TEST(DepObjectFlags, EachFlagHasItsBitInTheArchivedWord) {
    struct Flag {
        void (TDependency::*set)(int);
        int (TDependency::*get)() const;
        uint32_t bit;
    };
    // The bits are written out because they are part of the archive format. If setter and getter
    // were moved to another bit together, the round trip would still succeed, but archives written
    // earlier would be read wrongly; only the comparison with the literal catches that.
    const Flag flags[] = {
        {&TDependency::setIsReusable, &TDependency::getIsReusable, 0x001},
        {&TDependency::setIsShortcut, &TDependency::getIsShortcut, 0x002},
        {&TDependency::setIsMappletMapping, &TDependency::getIsMappletMapping, 0x004},
        {&TDependency::setIsSusEmail, &TDependency::getIsSusEmail, 0x008},
        {&TDependency::setUseRefTime, &TDependency::getUseRefTime, 0x010},
        {&TDependency::setIsOriginalObject, &TDependency::getIsOriginalObject, 0x020},
        {&TDependency::setIsDeletedInMemObject, &TDependency::getIsDeletedInMemObject, 0x040},
        {&TDependency::setIsCheckout, &TDependency::getIsCheckout, 0x080},
        {&TDependency::setIsVisible, &TDependency::getIsVisible, 0x100},
        {&TDependency::setIsNewVersion, &TDependency::getIsNewVersion, 0x200},
        {&TDependency::setIsTgtBelongCubeOrDim, &TDependency::getIsTgtBelongCubeOrDim, 0x400},
        {&TDependency::setIsFetched, &TDependency::getIsFetched, 0x800},
    };
    for (const Flag& f : flags) {
        // A fresh record for each flag lets the whole word be compared, which also shows that the
        // setter touches no other bit.
        TDepObject record;
        TDependency& r = record;
        (r.*f.set)(5);  // any non-zero value sets the bit
        // The getter answers 1 and not the 5 that was passed in, so callers may compare its result
        // with 1.
        EXPECT_EQ((r.*f.get)(), 1);
        EXPECT_EQ(record.getStateFlags(), f.bit);
        auto back = roundTrip(record);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getStateFlags(), f.bit);
        (r.*f.set)(0);
        EXPECT_EQ((r.*f.get)(), 0);
        // Clearing must bring the word back to 0, not merely make this one getter answer 0.
        EXPECT_EQ(record.getStateFlags(), 0u);
    }
}

TEST(DepObjectFlags, LatestForTheCheckoutUserNeedsVisibleAndReferenceTime) {
    TDepObject record;
    record.setIsVisible(1);
    // Visibility by itself is not enough; the answer changes only after the reference-time flag
    // joins it.
    EXPECT_EQ(record.isLatestForCheckoutUser(), 0);
    record.setUseRefTime(1);
    EXPECT_EQ(record.isLatestForCheckoutUser(), 1);
}

// ---- making records from objects ----

struct MadeRecord {
    // Note the order of type, folder, id: ObjectData puts the id before the folder, so data of {1,
    // 10, 2, 5} goes with a wanted {1, 2, 10, 5}.
    uint32_t type, folder, id, version, instance;
    int reusable, shortcut, checkout, visible, cubeOrDim;
    const char16_t* name;
};

void expectRecord(const TDependency* record, const MadeRecord& want) {
    // ASSERT returns from this helper only, and the calling test goes on to its next row. It
    // guards the dereferences below; the caller's SCOPED_TRACE tells which row failed.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getObjectType(), want.type);
    EXPECT_EQ(record->getFolderId(), want.folder);
    EXPECT_EQ(record->getObjectId(), want.id);
    EXPECT_EQ(record->getVersionNumber(), want.version);
    EXPECT_EQ(record->getInstanceId(), want.instance);
    EXPECT_EQ(record->getIsReusable(), want.reusable);
    EXPECT_EQ(record->getIsShortcut(), want.shortcut);
    EXPECT_EQ(record->getIsCheckout(), want.checkout);
    EXPECT_EQ(record->getIsVisible(), want.visible);
    EXPECT_EQ(record->getIsTgtBelongCubeOrDim(), want.cubeOrDim);
    EXPECT_EQ(record->getObjectName(), QvUString(want.name));
}

// Tasks are not copied member-wise, so the task is made on the heap.
std::unique_ptr<TestTask> makeTask(uint32_t type, int reusable) {
    auto task = std::make_unique<TestTask>();
    // Id 40, folder 3, version 6 and visibility 1. Records made from an instance of this task are
    // still expected with the checkout and visible flags both 0, so the task's visibility is not
    // carried over on that path.
    task->d = {type, 40, 3, 6, 1, 0, 0, reusable, QvUString(u"s_load")};
    return task;
}

TEST(CreateDependencyFromObject, TaskInstancesNameTheirTask) {
    struct Case {
        const char* what;
        uint32_t taskType;
        int reusable;
        MadeRecord want;
    };
    // Reusability and task type decide which numbers survive. A reusable task gives version 0 and
    // keeps instance 9. A non-reusable command keeps version 6 and gives instance 0. A
    // non-reusable session keeps both, 6 and 9.
    const Case cases[] = {
        {"reusable task", 58, 1, {58, 3, 40, 0, 9, 1, 0, 0, 0, 0, u"s_load"}},
        {"non-reusable command", 58, 0, {58, 3, 40, 6, 0, 0, 0, 0, 0, 0, u"s_load"}},
        {"non-reusable session", 68, 0, {68, 3, 40, 6, 9, 0, 0, 0, 0, 0, u"s_load"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TestTask> task = makeTask(c.taskType, c.reusable);
        // The task is declared before the instance that points to it, so it is destroyed after it.
        TestTaskInstance instance(9, task.get());
        // The caller owns the record that is returned.
        std::unique_ptr<TDependency> record(
            TDependency::createDependencyFromObject(&instance, QV_RUNTIME_CLASS(TDepObject), 0, 0));
        expectRecord(record.get(), c.want);
    }
}

TEST(CreateDependencyFromObject, ObjectsTheirVisibilityTableTypeAndShortcut) {
    // Type 25, folder 8 and version 4 all differ from the object's 1, 2 and 5, so each wanted
    // value tells whether it was taken from the shortcut or from the object.
    TRepShortCut shortcut;
    shortcut.m_shortcutType = 25;
    shortcut.m_subjectId = 8;
    shortcut.m_versionNumber = 4;
    shortcut.m_name = QvUString(u"CUSTOMERS");

    struct Case {
        const char* what;
        ObjectData data;
        uint32_t tableType;  // for a target
        int asShortcut;
        int zeroVersion;
        MadeRecord want;
    };
    // Visibility 3 gives a checkout that is not visible, 1 gives visible, and 0 neither. Table
    // types 1 and 2 set the cube-or-dimension mark. Made as a shortcut, the record takes type,
    // folder and version from the shortcut but id and name from the object. Merely held through a
    // shortcut, it is the other way round: the object's own type, folder and version, with the
    // shortcut's name "CUSTOMERS".
    const Case cases[] = {
        {"visibility 3", {1, 10, 2, 5, 3}, 0, 0, 0, {1, 2, 10, 5, 0, 0, 0, 1, 0, 0, u""}},
        {"visibility 1", {1, 10, 2, 5, 1}, 0, 0, 0, {1, 2, 10, 5, 0, 0, 0, 0, 1, 0, u""}},
        {"visibility 0", {1, 10, 2, 5, 0}, 0, 0, 0, {1, 2, 10, 5, 0, 0, 0, 0, 0, 0, u""}},
        {"dimension target", {2, 11, 2, 5, 0}, 1, 0, 0, {2, 2, 11, 5, 0, 0, 0, 0, 0, 1, u""}},
        {"fact target", {2, 11, 2, 5, 0}, 2, 0, 0, {2, 2, 11, 5, 0, 0, 0, 0, 0, 1, u""}},
        {"plain target", {2, 11, 2, 5, 0}, 0, 0, 0, {2, 2, 11, 5, 0, 0, 0, 0, 0, 0, u""}},
        {"as shortcut",
         {1, 10, 2, 5, 1, 0, 0, 1, QvUString(u"sc_CUSTOMERS"), &shortcut},
         0,
         1,
         0,
         {25, 8, 10, 4, 0, 1, 1, 0, 1, 0, u"sc_CUSTOMERS"}},
        {"held through a shortcut",
         {1, 10, 2, 5, 0, 0, 0, 1, QvUString(u"sc_CUSTOMERS"), &shortcut},
         0,
         0,
         0,
         {1, 2, 10, 5, 0, 1, 0, 0, 0, 0, u"CUSTOMERS"}},
        {"zero version",
         {1, 10, 2, 5, 0, 0, 0, 0, QvUString(u"SRC")},
         0,
         0,
         1,
         {1, 2, 10, 0, 0, 0, 0, 0, 0, 0, u"SRC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefAssertScope asserts;
        std::unique_ptr<TRepositObject> object;
        // The table type is a member of the target class, so type 2 needs a real target; a plain
        // object with type 2 could not carry it.
        if (c.data.type == 2) {
            auto* target = new TestTarget;
            target->d = c.data;
            target->m_tableType = c.tableType;
            object.reset(target);
        } else {
            auto* plain = new TestObject;
            plain->d = c.data;
            object.reset(plain);
        }
        std::unique_ptr<TDependency> record(TDependency::createDependencyFromObject(
            object.get(), QV_RUNTIME_CLASS(TRevertDep), c.asShortcut, c.zeroVersion));
        expectRecord(record.get(), c.want);
        // The counter is new for each row, so a report is charged to the row that caused it.
        EXPECT_EQ(asserts.count(), 0u);
    }
}

TEST(CreateDependencyFromObject, VersionPropertyRecordsTakeTheObjectsVersion) {
    TypedRepository repository;
    repository.setRepositoryId(77);
    TRepFatVersionProps props;
    props.setComments(QvUString(u"why"));
    props.setHostName(QvUString(u"host1"));
    props.setUserName(QvUString(u"ann"));
    props.setUserId(12);
    props.setSubjectName(QvUString(u"SALES"));
    props.setGroupName(QvUString(u"dev"));
    TestObject object;
    // Visibility 2 makes the object a checkout; 100 is the reference time and 200 the last-saved
    // time. The properties are held by pointer and stay on the test's stack.
    object.d = {21, 10, 2, 5, 2, 100, 200, 1, QvUString(u"m_load"), nullptr, &props};
    // The repository id 77 expected of the record reaches it by way of this pointer.
    object.setRepositoryForTest(&repository);

    for (int newVersion : {0, 1}) {
        object.setNewVersion(newVersion);
        std::unique_ptr<TDependency> made(
            TDependency::createDependencyFromObject(&object, QV_RUNTIME_CLASS(TVerPropDep), 0, 0));
        // The factory returns the base type; the cast also proves that the class asked for is the
        // one that was created.
        auto* record = dynamic_cast<TVerPropDep*>(made.get());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getRepositId(), 77u);
        EXPECT_EQ(record->getVisible(), 2u);
        EXPECT_EQ(record->getIsCheckout(), 1);
        EXPECT_EQ(record->getIsNewVersion(), newVersion);
        // With the same visibility of 2, the new-version mark alone moves the status from 3 to 2.
        EXPECT_EQ(record->getCOStatus(), newVersion ? 2u : 3u);
        EXPECT_EQ(record->getUtcRefTime(), 100u);
        TRepVersionProps* own = record->disownVerProp();
        // Once disowned, the properties are no longer the record's to delete. They go into a smart
        // pointer before the first ASSERT, so that leaving the test early does not leak them.
        std::unique_ptr<TRepVersionProps> kept(own);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->getComments(), QvUString(u"why"));
        EXPECT_EQ(own->getHostName(), QvUString(u"host1"));
        EXPECT_EQ(own->getUserName(), QvUString(u"ann"));
        EXPECT_EQ(own->getUserId(), 12u);
        EXPECT_EQ(own->getSubjectName(), QvUString(u"SALES"));
        EXPECT_EQ(own->getGroupName(), QvUString(u"dev"));
        // The save time and the object name were never set on props above: 200 and "m_load" come
        // from the object itself, while the values before them come from its properties.
        EXPECT_EQ(own->getUTCLastSaved(), 200u);
        EXPECT_EQ(own->getObjectName(), QvUString(u"m_load"));
    }
}

TEST(CreateDependencyFromObject, NothingToWorkOnIsReportedAndNothingIsLeft) {
    TestTaskInstance taskless(9);
    TestObject noShortcut;
    noShortcut.d.type = 1;
    struct Case {
        const char* what;
        TRepositObject* object;
        const TRuntimeClass* recordClass;
        int asShortcut;
    };
    // The rows fail at different points: before there is anything to create, at the creation of
    // the record, and once the object is asked for a task or shortcut it does not have. In each
    // row the result is null, which is why no smart pointer is needed for it.
    const Case cases[] = {
        {"no object", nullptr, QV_RUNTIME_CLASS(TDepObject), 0},
        {"no record class", &noShortcut, nullptr, 0},
        {"an abstract record class", &noShortcut, QV_RUNTIME_CLASS(TDependency), 0},
        {"not a record class", &noShortcut, QV_RUNTIME_CLASS(TDepConfig), 0},
        {"a task instance without task", &taskless, QV_RUNTIME_CLASS(TExportDep), 0},
        {"as shortcut without shortcut", &noShortcut, QV_RUNTIME_CLASS(TExportDep), 1},
    };
    for (const Case& c : cases) {
        RefAssertScope asserts;
        EXPECT_EQ(TDependency::createDependencyFromObject(c.object, c.recordClass, c.asShortcut, 0), nullptr)
            << c.what;
        // At least one report is asked for, not exactly one, so a failure may be reported at more
        // than one level.
        EXPECT_GE(asserts.count(), 1u) << c.what;
    }
}

TEST(CreateDependencyFromObject, MissingVersionPropertiesAreReportedAndSkipped) {
    RefAssertScope asserts;
    TestObject object;
    // The five values leave the properties pointer null. The record is still made with its
    // identity, and the gap costs one report; compare the null result when a shortcut is missing.
    object.d = {21, 10, 2, 5, 2};
    std::unique_ptr<TDependency> record(
        TDependency::createDependencyFromObject(&object, QV_RUNTIME_CLASS(TVerPropDep), 0, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getObjectId(), 10u);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- type names and dumps ----

TEST(DependencyTypeName, GroupKindsNeedNoRepository) {
    TypedRepository repository;
    RefAssertScope asserts;
    EXPECT_EQ(TDependency::getObjectTypeName(25, nullptr), QvUString(u"Source Defination"));
    EXPECT_EQ(TDependency::getObjectTypeName(24, nullptr), QvUString(u"Target Defination"));
    EXPECT_EQ(TDependency::getObjectTypeName(22, nullptr), QvUString(u"DBD"));
    EXPECT_EQ(TDependency::getObjectTypeName(23, nullptr), QvUString(u"Transformation"));
    EXPECT_EQ(TDependency::getObjectTypeName(82, nullptr), QvUString(u"Task"));
    // Checked before the repository look-ups begin, so that the count speaks for the group kinds
    // alone.
    EXPECT_EQ(asserts.count(), 0u);
    EXPECT_EQ(TDependency::getObjectTypeName(68, &repository), QvUString(u"Session"));
    EXPECT_EQ(TDependency::getObjectTypeName(99, &repository), QvUString(u"*Unknown Object Type*"));
    EXPECT_EQ(TDependency::getObjectTypeName(68, nullptr), QvUString(u"*Unknown Object Type*"));
    // The single report is for the null repository. Type 99, which the given repository does not
    // know, gets the same text without a report.
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(DepObjectDump, WritesTheLinesByteForByte) {
    TypedRepository repository;
    struct Case {
        uint32_t type;
        uint32_t instance;
        int reusable;
        const char16_t* text;
    };
    // The instance id is written only when it is not zero, as the row with 7 shows. Types 23, 24
    // and 25 appear as shortcuts here, although getObjectTypeName gives them other names. The four
    // leading spaces are the indent passed to dump.
    const Case cases[] = {
        {1, 0, 1,
         u"    folderId: 3\tobjectId: 10\tobject type: Source Definition\tversion number: 2\tis reusable: "
         u"Yes\n"},
        {68, 7, 0,
         u"    folderId: 3\tobjectId: 10\tinstanceId: 7\tobject type: Session\tversion number: 2\tis "
         u"reusable: No\n"},
        {25, 0, 0,
         u"    folderId: 3\tobjectId: 10\tobject type: Source Shortcut\tversion number: 2\tis reusable: "
         u"No\n"},
        {23, 0, 0,
         u"    folderId: 3\tobjectId: 10\tobject type: Widget Shortcut\tversion number: 2\tis reusable: "
         u"No\n"},
        {24, 0, 0,
         u"    folderId: 3\tobjectId: 10\tobject type: Target Shortcut\tversion number: 2\tis reusable: "
         u"No\n"},
        {99, 0, 0,
         u"    folderId: 3\tobjectId: 10\tobject type: *Unknown Object Type*\tversion number: 2\tis "
         u"reusable: No\n"},
    };
    for (const Case& c : cases) {
        TDepObject record(3, c.type, 10, 2);
        record.setInstanceId(c.instance);
        record.setIsReusable(c.reusable);
        EXPECT_EQ(dump(record, &repository, 4), QvUString(c.text));
        // An export record adds nothing to the text, so the same literal serves for both classes.
        TExportDep exported(3, c.type, 10, 2);
        exported.setInstanceId(c.instance);
        exported.setIsReusable(c.reusable);
        EXPECT_EQ(dump(exported, &repository, 4), QvUString(c.text));
    }
}

TEST(DepObjectDump, RevertRecordsAddTheirLastSavedTime) {
    TypedRepository repository;
    TRevertDep record(3, 1, 10, 2);
    record.setUtcLastSaved(1700);
    // The second line gets the indent of its own, and ends in a tab with no newline after it.
    EXPECT_EQ(dump(record, &repository, 2),
              QvUString(u"  folderId: 3\tobjectId: 10\tobject type: Source Definition\tversion number: 2\t"
                        u"is reusable: No\n  UTCLastSaved: 1700\t"));
    record.writeObject(nullptr, &repository, 2);  // nothing to write to
}

TEST(DepObjectDump, AMissingRepositoryIsReported) {
    RefAssertScope asserts;
    TExportDep record(3, 25, 10, 2);
    // The text for type 25 does not depend on the repository, so the line is complete even though
    // null is passed.
    EXPECT_EQ(dump(record, nullptr, 0), QvUString(u"folderId: 3\tobjectId: 10\tobject type: Source "
                                                  u"Shortcut\tversion number: 2\tis reusable: No\n"));
    EXPECT_EQ(asserts.count(), 2u) << "the export record and the plain part each report it";
}

// ---- archive ----

TEST(DepObjectArchive, WritesItsFieldsInTheirOrder) {
    TDepObject record(1, 21, 10, 3);
    record.setInstanceId(7);
    record.setObjectName(QvUString(u"m_load"));
    const Bytes bytes = writeRoot(record);
    EXPECT_TRUE(blockTags(bytes, 0).empty()) << "the abstract root writes an empty block";
    // The order is the one written, not a numeric one: tag 8, the instance id, stands third,
    // between 2 and 3.
    EXPECT_EQ(blockTags(bytes, 1), (std::vector<short>{1, 2, 8, 3, 4, 5, 6, 7}));
    auto back = roundTrip(record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getInstanceId(), 7u);
    EXPECT_EQ(back->getObjectName(), QvUString(u"m_load"));
    EXPECT_EQ(same(*back, record), 1);
}

TEST(DepObjectArchive, AMissingInstanceReadsAsZeroAndUnknownTagsAreSkipped) {
    TDepObject record(1, 21, 10, 3);
    record.setInstanceId(7);
    record.setIsReusable(1);
    // With tag 8 cut out, the reader has to fall back on 0; the 7 set above must not appear.
    Bytes bytes = withoutField(writeRoot(record), 1, 8);
    // One whole field: kind 2, tag 99 with its low byte first, then the four bytes that this kind
    // carries. Placed ahead of the known fields, it would shift everything after it if the reader
    // skipped the wrong length.
    bytes = withFieldFirst(bytes, 1, Bytes{0x02, 99, 0, 1, 2, 3, 4});
    auto back = readRoot(bytes);
    auto* read = dynamic_cast<TDepObject*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getInstanceId(), 0u);
    EXPECT_EQ(read->getObjectId(), 10u);
    EXPECT_EQ(read->getVersionNumber(), 3u);
    EXPECT_EQ(read->getIsReusable(), 1);
}

TEST(ExportDepArchive, ThePathIsWrittenOnlyWhenThereIsOne) {
    TExportDep record(1, 5, 10, 3);
    // Block 2 is the export record's own, after those of its two bases. Tag 5 is absent until a
    // path is set.
    EXPECT_EQ(blockTags(writeRoot(record), 2), (std::vector<short>{1, 2, 3, 4, 6}));
    auto plain = roundTrip(record);
    ASSERT_NE(plain, nullptr);
    // No path reads back as null, not as an empty string.
    EXPECT_EQ(plain->getNRPath(), nullptr);

    record.setNRPath(QvUString(u"m_map.t_expr"));
    record.setNRParentType(21);
    record.setExportValue(4);
    record.setMappingDecoupled(1);
    // 0 differs from the starting value of 3, so it shows that a zero really travels through the
    // archive. The u matters: a plain 0 would fit the overload taking a parent record just as
    // well, and the call would be ambiguous.
    record.setDependencyFlag(0u);
    record.incrementRefCount();
    EXPECT_EQ(blockTags(writeRoot(record), 2), (std::vector<short>{1, 2, 3, 4, 5, 6}));
    auto back = roundTrip(record);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getNRPath(), nullptr);
    EXPECT_EQ(QvUString(back->getNRPath()), QvUString(u"m_map.t_expr"));
    EXPECT_EQ(back->getNRParentType(), 21u);
    EXPECT_EQ(back->getExportValue(), 4u);
    EXPECT_EQ(back->isMappingDecoupled(), 1);
    EXPECT_EQ(back->getDependencyFlag(), 0u);
    EXPECT_EQ(back->getRefCount(), 1u);
}

TEST(DependencyArchive, RevertTaskInstanceAndMessageRecordsSurvive) {
    TRevertDep revert(1, 21, 10, 3);
    revert.setUtcLastSaved(1700);
    auto revertBack = roundTrip(revert);
    ASSERT_NE(revertBack, nullptr);
    EXPECT_EQ(revertBack->getUTCLastSaved(), 1700u);

    TTaskInstDep task;
    task.setInstanceId(5);
    task.setFirstValue(8);
    task.setSecondValue(9);
    const Bytes bytes = writeRoot(task);
    // This class numbers its tags from 0, in its own block; tags need to be distinct only within a
    // block. The instance id checked below travels in the base class's block.
    EXPECT_EQ(blockTags(bytes, 2), (std::vector<short>{0, 1}));
    auto taskBack = roundTrip(task);
    ASSERT_NE(taskBack, nullptr);
    EXPECT_EQ(taskBack->getFirstValue(), 8u);
    EXPECT_EQ(taskBack->getSecondValue(), 9u);
    EXPECT_EQ(taskBack->getInstanceId(), 5u);

    TDependencyMessage message(1, 62011, u"m_load");
    // The copy is what gets written, so the message's copy constructor is tested along with its
    // archive.
    const TDependencyMessage copy = message;
    auto messageBack = roundTrip(copy);
    ASSERT_NE(messageBack, nullptr);
    EXPECT_EQ(messageBack->getMessageKind(), 1u);
    EXPECT_EQ(messageBack->getMessageCode(), 62011u);
    EXPECT_EQ(messageBack->getMessageText(), QvUString(u"m_load"));
}

// ---- export records ----

TEST(ExportDep, AFreshRecordFollowsItsDependencies) {
    TExportConfig config;
    TExportDep mapping(1, 21, 10, 1);
    // The starting flag of 3 lets a mapping follow its dependencies. Further down the same record
    // is given 0, and both needDependency and needReference then answer 0 under unchanged rules.
    EXPECT_EQ(mapping.getDependencyFlag(), 3u);
    EXPECT_EQ(mapping.getRefCount(), 0u);
    EXPECT_EQ(mapping.getNRPath(), nullptr);
    EXPECT_EQ(mapping.getDependencyDataType(), 2u);
    EXPECT_EQ(mapping.needDependency(0u, &config), 1);
    // These types answer 0 although their flag is also the starting 3, so the flag alone does not
    // decide: the record's type does too.
    for (uint32_t type : {5u, 72u, 58u, 69u, 82u}) {
        TExportDep record(1, type, 10, 1);
        EXPECT_EQ(record.needDependency(0u, &config), 0) << type;
    }
    TExportDep mapplet(1, 44, 10, 1);
    EXPECT_EQ(mapplet.needDependency(0u, &config), 1)
        << "a mapplet is a transformation kind with dependencies";
    mapping.setDependencyFlag(0u);
    EXPECT_EQ(mapping.needDependency(0u, &config), 0);
    EXPECT_EQ(mapping.needReference(21, &config), 0);
}

TEST(ExportDep, ADecoupledSessionDoesNotFollowItsMapping) {
    TExportConfig config;
    TExportDep session(1, 68, 10, 1);
    session.setMappingDecoupled(1);
    // Type 0 is refused together with 20 and 21 while the session is decoupled.
    for (uint32_t child : {0u, 20u, 21u}) EXPECT_EQ(session.needDependency(child, &config), 0) << child;
    EXPECT_EQ(session.needDependency(72u, &config), 1) << "other children still go to the rules";
    EXPECT_EQ(session.needDependency(1u, &config), 0);
    session.setMappingDecoupled(0);
    // The same question got 0 above; clearing the mark is all that changed.
    EXPECT_EQ(session.needDependency(21u, &config), 1);
}

TEST(ExportDep, ASessionInstanceReachesItsSessionWithoutTheRules) {
    RefAssertScope asserts;
    TExportDep session(1, 68, 10, 1);
    session.setInstanceId(7);
    // A session with an instance id that is asked about type 68 answers before the rules are
    // needed, so null rules are neither used nor reported.
    EXPECT_EQ(session.needDependency(68u, nullptr), 1);
    EXPECT_EQ(asserts.count(), 0u);
    // Without an instance id the same question has to go to the rules: null is now reported and
    // the answer is 0.
    session.setInstanceId(0);
    EXPECT_EQ(session.needDependency(68u, nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
    TDepConfig notExport;
    // A plain TDepConfig is not the export kind. That is reported, yet the question is still
    // answered, here with 1.
    EXPECT_EQ(session.needDependency(21u, &notExport), 1);
    EXPECT_EQ(asserts.count(), 2u) << "rules of another analysis are reported";
}

TEST(ExportDep, ChildRecordsAreFilteredByReusability) {
    TExportConfig config;
    TExportDep mapping(1, 21, 10, 1);
    TExportDep source(1, 1, 11, 1);
    source.setIsReusable(1);
    EXPECT_EQ(mapping.needDependency(&source, &config), 1);
    // The two switches are separate: this one shuts out reusable children, and the non-reusable
    // child is still accepted afterwards. It is not switched back on, so by the last check both
    // are off.
    config.setincludeRU(0);
    EXPECT_EQ(mapping.needDependency(&source, &config), 0);
    source.setIsReusable(0);
    EXPECT_EQ(mapping.needDependency(&source, &config), 1);
    config.setincludeNR(0);
    EXPECT_EQ(mapping.needDependency(&source, &config), 0);
}

TEST(ExportDep, TheDependencyFlagPassesDownFromTheParent) {
    struct Case {
        uint32_t parentType;
        uint32_t parentFlag;
        uint32_t type;
        int decoupled;
        uint32_t want;
    };
    // The flag is worked out from both types and not just copied. A session with 2 hands a mapping
    // 3, or 0 if the child is decoupled, but hands another session 2. Parent type 70 with 0 still
    // gives a session 3, whereas a mapping with 0 gives a source 0.
    const Case cases[] = {
        {68, 2, 21, 0, 3}, {68, 2, 21, 1, 0}, {68, 2, 68, 0, 2}, {68, 3, 72, 0, 0}, {70, 0, 68, 0, 3},
        {71, 0, 68, 1, 0}, {71, 3, 70, 0, 3}, {70, 2, 70, 0, 0}, {71, 3, 58, 0, 0}, {44, 3, 1, 0, 3},
        {44, 3, 2, 0, 0},  {44, 0, 21, 0, 0}, {44, 3, 23, 0, 3}, {21, 3, 1, 0, 3},  {21, 0, 1, 0, 0},
        {21, 3, 44, 0, 3}, {21, 3, 24, 0, 3}, {21, 3, 5, 0, 0},  {1, 3, 1, 0, 3},   {25, 3, 1, 0, 3},
        {1, 3, 2, 0, 0},   {2, 3, 2, 0, 3},   {24, 3, 2, 0, 3},  {29, 3, 1, 0, 0},
    };
    for (const Case& c : cases) {
        TExportDep parent(1, c.parentType, 10, 1);
        parent.setDependencyFlag(c.parentFlag);
        TExportDep child(1, c.type, 11, 1);
        // Set before the flag is taken from the parent, because the result depends on it: parent
        // 68 with flag 2 gives child 21 a 3 when coupled and a 0 when not.
        child.setMappingDecoupled(c.decoupled);
        child.setDependencyFlag(&parent);
        EXPECT_EQ(child.getDependencyFlag(), c.want)
            << "parent " << c.parentType << " flag " << c.parentFlag << " child " << c.type;
    }
    RefAssertScope asserts;
    TExportDep child(1, 21, 11, 1);
    // A plain record has no dependency flag to pass down. The child keeps its starting 3, and the
    // misuse is reported once.
    TDepObject plain(1, 68, 10, 1);
    child.setDependencyFlag(&plain);
    EXPECT_EQ(child.getDependencyFlag(), 3u) << "an unusable parent changes nothing";
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ExportDep, CountsAndCopiesOwnTheirPaths) {
    TExportDep record(1, 3, 10, 1);
    // Taking one away from zero must stay at zero; an unsigned count would otherwise wrap round to
    // its largest value.
    record.decrementRefCount();
    EXPECT_EQ(record.getRefCount(), 0u);
    record.incrementRefCount();
    record.incrementRefCount();
    record.decrementRefCount();
    EXPECT_EQ(record.getRefCount(), 1u);
    record.setNRPath(QvUString(u"m_map.t_expr"));

    TExportDep copied(0, 0, 0, 0);
    copied.copyObjectContents(&record);
    TExportDep constructed(record);
    ASSERT_NE(copied.getNRPath(), nullptr);
    // Different addresses show that each record holds a buffer of its own. With a shared one,
    // changing the original's path below would change the copies or leave them pointing at freed
    // memory.
    EXPECT_NE(copied.getNRPath(), record.getNRPath());
    EXPECT_NE(constructed.getNRPath(), record.getNRPath());
    record.setNRPath(QvUString(u"other"));
    EXPECT_EQ(QvUString(copied.getNRPath()), QvUString(u"m_map.t_expr"));
    EXPECT_EQ(QvUString(constructed.getNRPath()), QvUString(u"m_map.t_expr"));
    EXPECT_EQ(copied.getObjectId(), 10u);
    // The reference count is copied along with the rest, so a copy does not start again from 0.
    EXPECT_EQ(copied.getRefCount(), 1u);

    TExportDep withoutPath(1, 3, 12, 1);
    // Copying from a record without a path must also drop the path the target already had.
    copied.copyObjectContents(&withoutPath);
    EXPECT_EQ(copied.getNRPath(), nullptr);
    record.clearRefCount();
    EXPECT_EQ(record.getRefCount(), 0u);

    RefAssertScope asserts;
    TDepObject plain(1, 3, 13, 1);
    copied.copyObjectContents(&plain);
    // The wrong kind of source is refused as a whole: the id is still 12 from the copy before, not
    // 13.
    EXPECT_EQ(copied.getObjectId(), 12u);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(ExportDep, MadeFromVersionPropertiesTestsTheVisibilityBits) {
    TRepFatVersionProps props;
    props.setSubjectId(3);
    props.setObjectType(21);
    props.setObjectId(10);
    props.setVersionNumber(4);
    props.setObjectName(QvUString(u"m_load"));
    props.setIsShortcut(1);
    props.setIsReusable(1);
    // With both low bits set the record counts as a checkout and not as visible, the same outcome
    // as for an object with visibility 3.
    props.setVisible(3);
    // This status is what the new-version mark expected below comes from.
    props.setClientStatus(0x80);
    TExportDep record(props);
    EXPECT_EQ(record.getFolderId(), 3u);
    EXPECT_EQ(record.getObjectType(), 21u);
    EXPECT_EQ(record.getObjectId(), 10u);
    EXPECT_EQ(record.getVersionNumber(), 4u);
    EXPECT_EQ(record.getObjectName(), QvUString(u"m_load"));
    EXPECT_EQ(record.getIsShortcut(), 1);
    EXPECT_EQ(record.getIsReusable(), 1);
    EXPECT_EQ(record.getIsCheckout(), 1);
    EXPECT_EQ(record.getIsVisible(), 0);
    EXPECT_EQ(record.getIsNewVersion(), 1);
    EXPECT_EQ(record.getDependencyFlag(), 3u);
}

TEST(ExportDep, MadeFromAnObjectItIsNotDecoupled) {
    TestObject object;
    // A session of id 10 in folder 2, with everything after the version left at its default. Were
    // the mark left on, the record would not follow the session's mapping.
    object.d = {68, 10, 2, 5};
    std::unique_ptr<TDependency> made(
        TDependency::createDependencyFromObject(&object, QV_RUNTIME_CLASS(TExportDep), 0, 0));
    auto* record = dynamic_cast<TExportDep*>(made.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->isMappingDecoupled(), 0);
    EXPECT_EQ(record->getDependencyFlag(), 3u);
}

// ---- revert records ----

TEST(RevertDep, KeepsItsLastSavedTimeAndTopObjectMark) {
    TRevertDep record(1, 21, 10, 3);
    EXPECT_EQ(record.getUTCLastSaved(), 0u);
    EXPECT_EQ(record.getDependencyDataType(), 1u);
    // The plain record answers a fixed-looking 1 without being given a time, whereas a fresh
    // revert record answers 0. Code that reads the time through the base must not take that 1 for
    // a stored value.
    EXPECT_EQ(TDepObject(1, 21, 10, 3).getUTCLastSaved(), 1u);
    EXPECT_EQ(record.isTopObjectDeleted(), 0);
    // The top-object mark has no setter of its own in this test: it follows the reference-time
    // flag, and so the copy below carries it as well.
    record.setUseRefTime(1);
    EXPECT_EQ(record.isTopObjectDeleted(), 1);
    record.setUtcLastSaved(1700);
    TRevertDep other(0, 0, 0, 0);
    other.copyObjectContents(&record);
    EXPECT_EQ(other.getUTCLastSaved(), 1700u);
    EXPECT_EQ(other.getObjectId(), 10u);
    EXPECT_EQ(other.isTopObjectDeleted(), 1);
}

TEST(DepObject, DependencyQuestionsGoToTheRulesWithThisRecordsType) {
    TDepConfig config;
    TDepObject mapping(1, 21, 10, 1);
    TDepObject target(1, 2, 11, 1);
    // The record's own type is the parent side of the question: 21 asks about 2, first by type and
    // then through a child record of that type.
    EXPECT_EQ(mapping.needDependency(2u, &config), 1);
    EXPECT_EQ(mapping.needDependency(&target, &config), 1);
    // needReference turns the question round: the target names a possible parent, and is accepted
    // under 21 but not under 44.
    EXPECT_EQ(target.needReference(21, &config), 1);
    EXPECT_EQ(target.needReference(44, &config), 0);
    RefAssertScope asserts;
    EXPECT_EQ(mapping.needDependency(2u, nullptr), 0);
    // nullptr can only select the overload that takes a record. A missing child and missing rules
    // are each reported once and answered with 0.
    EXPECT_EQ(mapping.needDependency(nullptr, &config), 0);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(DepObject, CopiesCarryEveryFieldAndTheTypeText) {
    TDepObject record(1, 21, 10, 3);
    record.setObjectName(QvUString(u"m_load"));
    record.setUtcRefTime(55);
    record.setIsFetched(1);
    // Starts with zeros throughout, so the values found afterwards must have come from the copy.
    TDepObject copy(0, 0, 0, 0);
    copy.copyObjectContents(&record);
    EXPECT_EQ(copy.getUtcRefTime(), 55u);
    EXPECT_EQ(copy.getIsFetched(), 1);
    EXPECT_EQ(copy.getObjectName(), QvUString(u"m_load"));
    // No type text was set on the source, so the copy's must be empty too.
    EXPECT_EQ(copy.getObjectTypeName(), QvUString());
    EXPECT_EQ(same(copy, record), 1);
}

}  // namespace
