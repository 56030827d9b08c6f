// Version-property dependency records: labels, deployment groups and object queries.

#include <gtest/gtest.h>

#include <memory>

#include "reposit/deployment/trepqry.h"
#include "reposit/object/tverprop.h"
#include "reposit/primitives/tdepobj.h"
#include "tests/host/refassert.h"
#include "tests/reposit/primitives/depobj_host.h"

using namespace deptest;

namespace {

// Exercises dependency records that keep their identity and texts in a version-properties object.
// Most tests build properties with the `version` helper and hand them to a record, which either
// works on them directly or takes a copy. The results are then read back through the record,
// through the properties, or through an archive or dump. Comparisons go through the base
// `TDependency`, so the family of the stored record decides which fields count. Misuse is expected
// to show up as counted assert reports, so the order of calls inside a `RefAssertScope` matters.
int same(const TDependency& stored, const TDependency& probe) {
    return stored == probe;
}
// The left side is a `TVerPropDep` and the right side any `TDependency`, so one helper can order
// every family used here. Returning int lets tests expect 0 or 1 in both directions.
int less(const TVerPropDep& a, const TDependency& b) {
    return a < b;
}

// Properties of version `version` of mapping 10 in folder 3 of repository `repository`.
template <class Props = TRepFatVersionProps>
std::unique_ptr<Props> version(uint32_t number, uint32_t repository = 0) {
    // Two results differ only in version number and repository, so a comparison that changes its
    // answer does so because of those two. The caller owns the object. In calls such as
    // `version(3).get()` it dies at the end of the statement, so that form suits only records that
    // copy.
    auto props = std::make_unique<Props>();
    props->setSubjectId(3);
    props->setObjectType(21);
    props->setObjectId(10);
    props->setVersionNumber(number);
    props->setRepositoryId(repository);
    props->setObjectName(QvUString(u"m_load"));
    return props;
}

TEST(VerPropDepConstruction, TakesStateFromThePropertiesByExactVisibility) {
    struct Case {
        uint32_t visible;
        int checkout;
        int isVisible;
    };
    // Visibility is matched as a whole value, not as bits: 3 contains both 1 and 2, yet gives
    // neither checkout nor visible, the same as 0.
    for (const Case& c : {Case{2, 1, 0}, Case{1, 0, 1}, Case{3, 0, 0}, Case{0, 0, 0}}) {
        auto props = version(4);
        props->setVisible(c.visible);
        props->setIsShortcut(1);
        props->setIsReusable(0);
        // Client status 0x80 goes with the expected new-version answer of 1 below.
        props->setClientStatus(0x80);
        TLabelDep record(props.get());
        EXPECT_EQ(record.getIsCheckout(), c.checkout) << c.visible;
        EXPECT_EQ(record.getIsVisible(), c.isVisible) << c.visible;
        EXPECT_EQ(record.getIsShortcut(), 1);
        // The shortcut state must appear in the flag word as well as in its own getter. The mask
        // keeps the check independent of other flags, since checkout and visibility vary from case
        // to case.
        EXPECT_EQ(record.getStateFlags() & TDependency::DF_SHORTCUT, TDependency::DF_SHORTCUT);
        EXPECT_EQ(record.getIsReusable(), 0);
        EXPECT_EQ(record.getIsNewVersion(), 1);
        EXPECT_EQ(record.getObjectName(), QvUString(u"m_load"));
        EXPECT_EQ(record.getVersionNumber(), 4u);
        EXPECT_NE(record.getVersionProps(), props.get()) << "a label record copies the properties";
        EXPECT_EQ(record.ownsVerProps(), 1);
    }
}

TEST(VerPropDepConstruction, BorrowedPropertiesMustBeFat) {
    auto props = version(4);
    // The second argument asks for a copy and the third for ownership. With both 0, setters on the
    // record write straight into `props`, which must therefore outlive the record.
    TVerPropDep borrowing(props.get(), 0, 0);
    borrowing.setVersionNumber(5);
    EXPECT_EQ(props->getVersionNumber(), 5u) << "the record works on the properties themselves";

    RefAssertScope asserts;
    // `plain` is of the base class and not a `TRepFatVersionProps`, so the record reports it and
    // goes on without properties. Getters then answer 0 instead of reading from the wrong kind of
    // object.
    TRepVersionProps plain;
    TVerPropDep wrongKind(&plain, 0, 0);
    EXPECT_GE(asserts.count(), 1u);
    // Clearing here drops the constructor's reports, so the 2 below is one for the getter and one
    // for the setter.
    asserts.clear();
    EXPECT_EQ(wrongKind.getObjectId(), 0u);
    wrongKind.setObjectId(3);
    EXPECT_EQ(asserts.count(), 2u) << "every use of missing properties is reported";
    wrongKind.setRepositId(4);
    EXPECT_EQ(asserts.count(), 2u) << "except the repository id";

    // A copy is requested while ownership is declined. The copy has no other holder, so the record
    // must own it regardless of the third argument.
    TVerPropDep copyWithoutOwning(props.get(), 1, 0);
    EXPECT_EQ(copyWithoutOwning.ownsVerProps(), 1) << "properties the record made are freed with it";
}

TEST(VerPropDepConstruction, QueryRecordsBorrowAGivenResultOrOwnTheirOwn) {
    TRepQueryResult result;
    // Given a result, a query record does not copy it: each setter below is checked on `result`
    // itself.
    TQueryMultiVerDep borrowing(&result);
    EXPECT_EQ(borrowing.ownsVerProps(), 0);
    borrowing.setBizName(QvUString(u"Customers"));
    borrowing.setObjComments(QvUString(u"note"));
    borrowing.setValid(1);
    borrowing.setInvalidated(1);
    EXPECT_EQ(result.getBizName(), QvUString(u"Customers"));
    EXPECT_EQ(result.getObjComments(), QvUString(u"note"));
    EXPECT_EQ(result.getValid(), 1);
    EXPECT_EQ(result.getInvalidated(), 1);
    EXPECT_EQ(borrowing.getDependencyDataType(), 5u);
    // A borrowing record has nothing to give away, so it hands out null and the caller must not
    // expect an object to delete.
    EXPECT_EQ(borrowing.disownVerProp(), nullptr);

    TQuerySingleVerDep owning;
    EXPECT_EQ(owning.ownsVerProps(), 1);
    owning.setBizName(QvUString(u"Orders"));
    // The copy gets its own result object, and disowning passes that object to `copied`. The
    // original still frees the one it made, so nothing is deleted twice.
    TQuerySingleVerDep copy(owning);
    std::unique_ptr<TRepVersionProps> copied(copy.disownVerProp());
    // The cast would fail if copying had produced only general version properties, and the
    // business name would be lost with them.
    auto* copiedResult = dynamic_cast<TRepQueryResult*>(copied.get());
    ASSERT_NE(copiedResult, nullptr) << "a copy keeps the result's kind";
    EXPECT_EQ(copiedResult->getBizName(), QvUString(u"Orders"));
}

TEST(VerPropDepForwarding, IdentityAndTextsLiveInTheProperties) {
    TVerPropDep record;
    record.setObjectId(10);
    record.setObjectType(21);
    record.setFolderId(3);
    record.setVersionNumber(4);
    record.setObjectName(QvUString(u"m_load"));
    record.setUtcCheckinTime(99);
    record.setRepositId(7);
    record.setSubtype(2);
    record.setNRPath(QvUString(u"wf.s_load"));
    record.setComments(QvUString(u"why"));
    record.setSavedFrom(QvUString(u"host1"));
    record.setLastSavedTime(QvUString(u"10/10/2020"));
    record.setUtcLastSaved(1700);
    record.setIsShortcut(1);
    record.setIsReusable(1);
    record.setVersionStatus(10);
    record.setVisible(1);
    record.setParentId(50);
    record.setParentType(70);
    record.setParentVersion(6);
    record.setCOStatus(2);
    record.setInstanceId(8);
    record.setUtcRefTime(5);
    record.setUserId(33);
    record.setUserName(QvUString(u"ann"));
    record.setSubjectName(QvUString(u"SALES"));
    record.setGroupName(QvUString(u"dev"));

    // From here the test owns the properties, but the record still points at them. `owned` must
    // stay alive until the last getter on the record has run.
    std::unique_ptr<TRepVersionProps> owned(record.disownVerProp());
    auto* props = dynamic_cast<TRepFatVersionProps*>(owned.get());
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->getObjectId(), 10u);
    EXPECT_EQ(props->getObjectType(), 21u);
    EXPECT_EQ(props->getSubjectId(), 3u);
    EXPECT_EQ(props->getVersionNumber(), 4u);
    EXPECT_EQ(props->getUTCCheckinTime(), 99u);
    EXPECT_EQ(props->getRepositoryId(), 7u);
    EXPECT_EQ(props->getSubtype(), 2u);
    EXPECT_EQ(props->getParentName(), QvUString(u"wf.s_load")) << "the path is the parent's name";
    EXPECT_EQ(props->getComments(), QvUString(u"why"));
    EXPECT_EQ(props->getHostName(), QvUString(u"host1"));
    EXPECT_EQ(props->getLastSaved(), QvUString(u"10/10/2020"));
    EXPECT_EQ(props->getUTCLastSaved(), 1700u);
    EXPECT_EQ(props->isShortcut(), 1);
    EXPECT_EQ(props->getIsReusable(), 1);
    EXPECT_EQ(props->getVersionStatus(), 10u);
    EXPECT_EQ(props->getVisible(), 1u);
    EXPECT_EQ(props->getParentId(), 50u);
    EXPECT_EQ(props->getParentType(), 70u);
    EXPECT_EQ(props->getParentVersion(), 6u);
    EXPECT_EQ(props->getCOStatus(), 2u);
    EXPECT_EQ(props->getUserId(), 33u);
    EXPECT_EQ(props->getUserName(), QvUString(u"ann"));
    EXPECT_EQ(props->getSubjectName(), QvUString(u"SALES"));
    EXPECT_EQ(props->getGroupName(), QvUString(u"dev"));

    // The record still reads them: disowning does not forget them.
    EXPECT_EQ(record.getParentName(), QvUString(u"wf.s_load"));
    EXPECT_EQ(record.getRepositId(), 7u);
    // The path set through `setNRPath` is not readable through `getNRPath`; it is found only as
    // the parent name.
    EXPECT_EQ(record.getNRPath(), nullptr);
    EXPECT_EQ(record.getInstanceId(), 8u);
    EXPECT_EQ(record.getUtcRefTime(), 5u);
    // The flag word is compared exactly, so setting visibility 1 and checkout status 2 through the
    // record must not add flags to the shortcut and reusable ones.
    EXPECT_EQ(record.getStateFlags(), TDependency::DF_SHORTCUT | TDependency::DF_REUSABLE);
    EXPECT_EQ(record.getObjectTypeName(), QvUString());
}

TEST(VerPropDepForwarding, ALabelRecordKeepsItsOwnRepositoryAndSubtype) {
    // Repository 9 comes in with the properties, while the 7 set next belongs to the label record.
    // Two different numbers show which of the two each getter reads.
    TLabelDep record(version(4, 9).get());
    record.setRepositId(7);
    record.setSubtype(2);
    EXPECT_EQ(record.getLabelRepositId(), 7u);
    EXPECT_EQ(record.getSubtype(), 2u);
    EXPECT_EQ(record.getRepositId(), 9u) << "the repository id is still the properties'";
    // The subtype 2 given to the label stays in the record; the copied properties keep 0.
    EXPECT_EQ(record.getVersionProps()->getSubtype(), 0u);
}

TEST(VerPropDepIdentity, EachFamilyComparesWhatItKeeps) {
    // Version 0 works as a wildcard in the probe only. Stored 3 against probe 0 matches, but
    // stored 0 against probe 3 does not, so swapping the arguments can change the answer.
    TVerPropDep stored(version(3).get(), 1, 1);
    EXPECT_EQ(same(stored, TVerPropDep(version(0).get(), 1, 1)), 1) << "probe version 0";
    EXPECT_EQ(same(stored, TVerPropDep(version(5).get(), 1, 1)), 0);
    EXPECT_EQ(same(TVerPropDep(version(0).get(), 1, 1), stored), 0) << "stored version 0";
    EXPECT_EQ(same(stored, TVerPropDep(version(3, 2).get(), 1, 1)), 0) << "other repository";

    // Both labels get the same repository type first, so that the later change to 2 is the only
    // difference when the match fails.
    TLabelDep label(version(3).get());
    label.setRepositType(1);
    TLabelDep probe(version(3).get());
    probe.setRepositType(1);
    EXPECT_EQ(same(label, probe), 1);
    probe.setRepositType(2);
    EXPECT_EQ(same(label, probe), 0) << "other repository type";
    TLabelDep anyVersion(version(0).get());
    anyVersion.setRepositType(1);
    EXPECT_EQ(same(label, anyVersion), 0) << "a label needs the exact version";

    // Group records follow the wildcard rule again: stored version 3 matches probe 0 but not probe
    // 4.
    TDeployGroupDep group(version(3).get());
    EXPECT_EQ(same(group, TDeployGroupDep(version(0).get())), 1);
    EXPECT_EQ(same(group, TDeployGroupDep(version(4).get())), 0);

    // The two results are the same object in versions 1 and 2. The single-version family ignores
    // that difference, while the multi-version family treats them as two objects.
    auto v1 = version<TRepQueryResult>(1);
    auto v2 = version<TRepQueryResult>(2);
    EXPECT_EQ(same(TQuerySingleVerDep(v1.get()), TQuerySingleVerDep(v2.get())), 1);
    EXPECT_EQ(same(TQueryMultiVerDep(v1.get()), TQueryMultiVerDep(v2.get())), 0);
    EXPECT_EQ(same(TQueryMultiVerDep(v1.get()), TQueryMultiVerDep(v1.get())), 1);

    // The general query record supports neither comparison: `==` and `<` each answer 0 and report
    // once, even when both sides use the same result. The label against the group adds the third
    // report.
    RefAssertScope asserts;
    EXPECT_EQ(same(TQueryDep(v1.get()), TQueryDep(v1.get())), 0);
    EXPECT_EQ(less(TQueryDep(v1.get()), TQueryDep(v1.get())), 0);
    EXPECT_EQ(asserts.count(), 2u);
    EXPECT_EQ(same(label, group), 0);
    EXPECT_EQ(asserts.count(), 3u) << "another family is reported";
}

TEST(VerPropDepOrder, EqualRecordsAnswerLessBothWays) {
    TLabelDep a(version(3).get());
    TLabelDep b(version(3).get());
    // Equal records answer 1 in both directions, so equality has to be asked with `==` and cannot
    // be inferred from neither side being less.
    EXPECT_EQ(less(a, b), 1);
    EXPECT_EQ(less(b, a), 1);
    // The two fields pull in opposite directions: b gets the higher repository type and a the high
    // repository id 99. That a is still less shows that the type is looked at first.
    b.setRepositType(1);
    a.setRepositId(99);
    EXPECT_EQ(less(a, b), 1) << "the repository type decides before the repository id";
    EXPECT_EQ(less(b, a), 0);

    // The lower repository carries the higher version: repository 1 with version 3 against
    // repository 2 with version 2. If the version were compared first, both answers would be
    // reversed.
    TVerPropDep low(version(3, 1).get(), 1, 1);
    TVerPropDep high(version(2, 2).get(), 1, 1);
    EXPECT_EQ(less(low, high), 1) << "the repository id decides first";
    EXPECT_EQ(less(high, low), 0);
    // Both records are in repository 0 here, so the decision falls to the version.
    TVerPropDep v2(version(2).get(), 1, 1);
    TVerPropDep v3(version(3).get(), 1, 1);
    EXPECT_EQ(less(v2, v3), 1);
    EXPECT_EQ(less(v3, v2), 0);
}

TEST(VerPropDepCounts, DecrementingStopsAtZero) {
    TDeployGroupDep record;
    // The decrement on a fresh record must leave no debt. Two increments and one decrement then
    // give 1; a count that had gone to -1 would end at 0.
    record.decrementRefCount();
    EXPECT_EQ(record.getRefCount(), 0u);
    record.incrementRefCount();
    record.incrementRefCount();
    record.decrementRefCount();
    EXPECT_EQ(record.getRefCount(), 1u);
    record.clearRefCount();
    EXPECT_EQ(record.getRefCount(), 0u);
}

TEST(VerPropDepOwnership, DisownedPropertiesOutliveTheRecord) {
    auto props = version(3);
    TVerPropDep borrowing(props.get(), 0, 0);
    EXPECT_EQ(borrowing.disownVerProp(), nullptr);
    EXPECT_EQ(borrowing.getVersionNumber(), 3u) << "nothing changed";

    TRepVersionProps* kept = nullptr;
    {
        // The inner block destroys the record before `kept` is read, so the read shows that
        // disowned properties survive it. The test then has to delete them itself.
        TVerPropDep owning(props.get(), 1, 1);
        kept = owning.disownVerProp();
        ASSERT_NE(kept, nullptr);
        // The second call gives null although the record can still read the properties, so two
        // callers can never both receive the object to free.
        EXPECT_EQ(owning.disownVerProp(), nullptr) << "disowned once";
    }
    EXPECT_EQ(kept->getVersionNumber(), 3u);
    delete kept;

    TRepFatVersionProps* released = nullptr;
    {
        TLabelDep label(props.get());
        // The pointer is taken before the release because the test needs it afterwards to read and
        // delete the properties. The label no longer frees them when the block ends.
        released = label.getVersionProps();
        label.releaseVersionProps();
    }
    EXPECT_EQ(released->getObjectId(), 10u);
    delete released;
}

TEST(VerPropDepOwnership, CopiesOfOwningRecordsOwnTheirOwnProperties) {
    TLabelDep label(version(3).get());
    label.setRepositType(2);
    label.incrementRefCount();
    // A copied label gets separate properties but the same reference count, 1 here.
    TLabelDep copy(label);
    EXPECT_NE(copy.getVersionProps(), label.getVersionProps());
    EXPECT_EQ(copy.getVersionNumber(), 3u);
    EXPECT_EQ(copy.getRepositType(), 2u);
    EXPECT_EQ(copy.getRefCount(), 1u);
    // Assignment onto an existing label follows the same rule as copy construction: separate
    // properties with equal identity.
    TLabelDep assigned;
    assigned = label;
    EXPECT_NE(assigned.getVersionProps(), label.getVersionProps());
    EXPECT_EQ(same(assigned, label), 1);

    auto props = version(3);
    TVerPropDep borrowing(props.get(), 0, 0);
    TVerPropDep borrowedCopy(borrowing);
    EXPECT_EQ(borrowedCopy.ownsVerProps(), 0);
    // The write of 8 goes through the copy and arrives in `props`, which both records share.
    // Neither record owns it, so it must outlive both.
    borrowedCopy.setVersionNumber(8);
    EXPECT_EQ(props->getVersionNumber(), 8u) << "a borrowing record's copy borrows the same properties";
}

TEST(VerPropDepCopy, EachFamilyCopiesWhatItKeeps) {
    TLabelDep from(version(3).get());
    from.setRepositType(1);
    from.setRepositId(7);
    from.setSubtype(4);
    from.setInstanceId(9);
    from.incrementRefCount();
    from.setIsFetched(1);

    TLabelDep to;
    // The address is remembered because `copyObjectContents` fills the existing properties object
    // instead of replacing it. Pointers obtained earlier from the target stay usable.
    TRepFatVersionProps* own = to.getVersionProps();
    to.copyObjectContents(&from);
    EXPECT_EQ(to.getVersionProps(), own) << "the record keeps its own properties object";
    EXPECT_EQ(to.getVersionNumber(), 3u);
    EXPECT_EQ(to.getRepositType(), 1u);
    // These fields live in the label and not in the properties, so they are carried over
    // separately from the version number.
    EXPECT_EQ(to.getLabelRepositId(), 7u);
    EXPECT_EQ(to.getSubtype(), 4u);
    EXPECT_EQ(to.getInstanceId(), 9u);
    EXPECT_EQ(to.getRefCount(), 1u);
    EXPECT_EQ(to.getIsFetched(), 1);

    TDeployGroupDep group(version(5).get());
    group.incrementRefCount();
    group.setInstanceId(2);
    // The source count is 1, but the copy stays at 0 while instance id and version come across.
    // Label records differ here: their count is copied.
    TDeployGroupDep groupCopy;
    groupCopy.copyObjectContents(&group);
    EXPECT_EQ(groupCopy.getRefCount(), 0u) << "a group record keeps its own count";
    EXPECT_EQ(groupCopy.getInstanceId(), 2u);
    EXPECT_EQ(groupCopy.getVersionNumber(), 5u);

    // The three wrong sources are a group for a label, a label for a group, and null. Each is
    // reported once, and the label keeps version 3 instead of taking the group's 5.
    RefAssertScope asserts;
    to.copyObjectContents(&group);
    groupCopy.copyObjectContents(&to);
    to.copyObjectContents(nullptr);
    EXPECT_EQ(asserts.count(), 3u);
    EXPECT_EQ(to.getVersionNumber(), 3u);
}

TEST(VerPropDepRules, GroupRecordsFilterChildrenByReusability) {
    TDeploymentGroupConfig config;
    TDeployGroupDep mapping(version(3).get());
    auto sourceProps = version(1);
    sourceProps->setObjectType(1);
    TDeployGroupDep source(sourceProps.get());
    // The child is marked reusable so that the `includeRU` setting applies to it. With the default
    // configuration it is needed; after the setting is 0 the group record drops it.
    source.setIsReusable(1);
    EXPECT_EQ(mapping.needDependency(&source, &config), 1);
    config.setincludeRU(0);
    EXPECT_EQ(mapping.needDependency(&source, &config), 0);
    TVerPropDep plainMapping(version(3).get(), 1, 1);
    EXPECT_EQ(plainMapping.needDependency(&source, &config), 1) << "only group records filter";
    // The reference rule is checked with reusable objects still excluded. For this source, parent
    // types 21 and 44 are accepted and 2 is refused.
    EXPECT_EQ(source.needReference(21, &config), 1);
    EXPECT_EQ(source.needReference(44, &config), 1);
    EXPECT_EQ(source.needReference(2, &config), 0);
}

TEST(VerPropDepArchive, PropertiesAndLabelFieldsSurvive) {
    // The properties say repository 9 and the label says 7. Both must come back as they were, so
    // the archive has to keep them apart.
    TLabelDep label(version(3, 9).get());
    label.setRepositType(3);
    label.setRepositId(7);
    label.setSubtype(2);
    label.setInstanceId(4);
    label.incrementRefCount();
    label.setIsVisible(1);
    const Bytes bytes = writeRoot(label);
    // Tags are compared in sequence, so a block that moves, disappears or is added fails here even
    // if the record still reads back correctly.
    EXPECT_EQ(blockTags(bytes, 1), (std::vector<short>{5, 4, 1, 2, 3}));
    EXPECT_EQ(blockTags(bytes, 2), (std::vector<short>{1, 2, 3}));
    auto back = roundTrip(label);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ownsVerProps(), 1);
    EXPECT_EQ(back->getRepositType(), 3u);
    EXPECT_EQ(back->getLabelRepositId(), 7u);
    EXPECT_EQ(back->getSubtype(), 2u);
    EXPECT_EQ(back->getInstanceId(), 4u);
    EXPECT_EQ(back->getRefCount(), 1u);
    EXPECT_EQ(back->getIsVisible(), 1);
    EXPECT_EQ(back->getRepositId(), 9u);
    EXPECT_EQ(same(*back, label), 1);

    auto props = version(3);
    // The writer does not own its properties, but the record read back has no outside object to
    // point to, so it must hold and free its own.
    TVerPropDep borrowing(props.get(), 0, 0);
    auto borrowingBack = roundTrip(borrowing);
    ASSERT_NE(borrowingBack, nullptr);
    EXPECT_EQ(borrowingBack->ownsVerProps(), 1) << "a record read owns what it read";
    EXPECT_EQ(borrowingBack->getVersionNumber(), 3u);
}

TEST(VerPropDepArchive, QueryRecordsAreNeverArchived) {
    for (const TRuntimeClass* rc : {QV_RUNTIME_CLASS(TQueryDep), QV_RUNTIME_CLASS(TQueryMultiVerDep),
                                    QV_RUNTIME_CLASS(TQuerySingleVerDep)}) {
        SCOPED_TRACE(rc->getClassName());
        std::unique_ptr<TObject> record(rc->CreateObject());
        ASSERT_NE(record, nullptr);
        // A new scope for each class makes the expected 1 the report of the write alone. The count
        // must still be 1 after the read, which shows that refusing the bytes reported nothing.
        RefAssertScope asserts;
        const Bytes bytes = writeRoot(*record);
        EXPECT_EQ(asserts.count(), 1u);
        ASSERT_EQ(bytes.size(), 5u) << "the root names the class and writes no fields";
        // Bytes that name the class are refused, a fault of the bytes and no misuse report.
        EXPECT_EQ(readRoot(bytes), nullptr);
        EXPECT_EQ(asserts.count(), 1u) << asserts.sites();
    }
}

TEST(VerPropDepDump, WritesTheLinesByteForByte) {
    TypedRepository repository;
    auto props = version(3);
    props->setIsShortcut(1);
    TVerPropDep record(props.get(), 0, 0);
    // The last argument is the indentation: 2 puts two spaces before the line and 0 puts none. No
    // instance id has been set, so that field is left out.
    EXPECT_EQ(dump(record, &repository, 2),
              QvUString(u"  folderId: 3\tobjectId: 10\tobject name: m_load\tobject type: Mapping\t"
                        u"version number: 3\tis shortcut: Yes\n"));
    // Instance id 6 now appears after the object id. Type 24 is set on the borrowed properties and
    // reaches the dump through the record. The same shortcut flag that left "Mapping" unchanged
    // turns this type into "Target Shortcut".
    record.setInstanceId(6);
    props->setObjectType(24);
    EXPECT_EQ(dump(record, &repository, 0),
              QvUString(u"folderId: 3\tobjectId: 10\tinstanceId: 6\tobject name: m_load\tobject type: Target "
                        u"Shortcut\tversion number: 3\tis shortcut: Yes\n"));

    struct Case {
        uint32_t repositType;
        const char16_t* tail;
    };
    // Types 1 to 3 have names. For 5 the type field is missing altogether and the line stops after
    // the tab, without a newline.
    const Case cases[] = {
        {1, u"  repositId: 7\trepositType: GDR\n"},
        {2, u"  repositId: 7\trepositType: LDR\n"},
        {3, u"  repositId: 7\trepositType: Registered_LDR\n"},
        {5, u"  repositId: 7\t"},
    };
    for (const Case& c : cases) {
        // A label writes the common line first and then a second one with its own repository,
        // indented by the same amount.
        TLabelDep label(version(3).get());
        label.setRepositId(7);
        label.setRepositType(c.repositType);
        EXPECT_EQ(dump(label, &repository, 2),
                  QvUString(u"  folderId: 3\tobjectId: 10\tobject name: m_load\tobject type: Mapping\t"
                            u"version number: 3\tis shortcut: No\n") +
                      QvUString(c.tail));
    }
}

}  // namespace
