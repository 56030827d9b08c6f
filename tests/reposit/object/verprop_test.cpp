/*
 * Checks the version record, its extended "fat" form, the label references it can hold, the
 * compact versioning reply and the table description used to build clauses. One helper writes an
 * object and reads it back, and another lists the tags of each block, so values and byte order are
 * tested separately. A filled record and a field-by-field comparison serve most of the copy and
 * archive tests. Labels come from a scripted repository, and the record asks it only while it has
 * no list. The copy tests follow that list because each way of copying treats it differently.
 */
#include "reposit/object/tverprop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/deployment/treplabl.h"
#include "reposit/platform/serial/qvarchive.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/object/assertrecorder.h"
#include "tests/reposit/object/objtestkinds.h"

namespace {

// Writes the object as a root and hands the caller what the reader creates. The result is null
// when that is not a T, in which case the object read is deleted here because nobody else holds
// it.
template <class T>
std::unique_ptr<T> verpropRoundTrip(const TObject& object) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    EXPECT_EQ(out->writeRootObject(&object), 0);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    TObject* read = in.readRootObject();
    auto* typed = dynamic_cast<T*>(read);
    if (!typed) delete read;
    return std::unique_ptr<T>(typed);
}

// Records the tags of the blocks after TObject's, block by block.
template <class Base>
struct TagRecorder : public Base {
    // Must equal the number of blocks the object writes after TObject's: 1 for a plain record and
    // 2 for a fat one. It is set before the read.
    int blocks = 1;
    std::vector<std::vector<short>> tags;
    void deserialize(QvArchive& a, TObject*) override {
        // The base block stands first in the stream, so it has to be consumed before the first
        // block of interest can begin.
        TObject::deserialize(a, nullptr);
        for (int b = 0; b < blocks; ++b) {
            // One inner list per block keeps the tags apart, since the fat block starts again at
            // tag 1.
            tags.emplace_back();
            (void)a.readObjectBegin();  // the archive keeps the failure; the root read reports it
            while (!a.isEndOfObject()) {
                tags.back().push_back(a.readTag());
                (void)a.skipField();  // the archive keeps the failure; the root read reports it
            }
            (void)a.readObjectEnd();  // the archive keeps the failure; the root read reports it
        }
    }
};

// Returns nothing because the ASSERT macros need a void function. A failure ends only this helper
// and not the test that called it, so the recorded tags may then be empty.
template <class Recorder>
void recordTags(const TObject& object, Recorder& recorder) {
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    out->writeObject(1, &object);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    // The field tag comes before the object and must be read first, or the embedded read would
    // start in the wrong place.
    ASSERT_EQ(in.readTag(), 1);
    ASSERT_EQ(in.readEmbeddedObject(&recorder), 0);
}

// The numeric ids all differ from one another and from 0, so a field stored in the wrong place
// shows up in the comparison. No label references and no further word are set.
TRepVersionProps filledProps() {
    TRepVersionProps p;
    p.setObjectId(11);
    p.setObjectType(21);
    p.setSubtype(3);
    p.setVersionNumber(4);
    p.setSubjectId(7);
    p.setIsShortcut(1);
    p.setUserId(9);
    p.setComments(u"why");
    p.setObjectName(u"m_load");
    p.setLastSaved(u"12/13/2026 10:00:00");
    p.setHostName(u"build01");
    p.setUserName(u"ana");
    p.setSubjectName(u"Sales");
    p.setGroupName(u"grp");
    p.setUTCLastSaved(1700000000);
    p.setPurgeUserId(5);
    p.setPurgeUserName(u"bo");
    p.setProperty(u"prop");
    p.setBitFlags(0x40);
    return p;
}

// Covers every field that filledProps sets. Label references and the further word are left out on
// purpose, because some ways of copying keep them and others do not.
void expectSameData(const TRepVersionProps& a, const TRepVersionProps& b) {
    EXPECT_EQ(a.getObjectId(), b.getObjectId());
    EXPECT_EQ(a.getObjectType(), b.getObjectType());
    EXPECT_EQ(a.getSubtype(), b.getSubtype());
    EXPECT_EQ(a.getVersionNumber(), b.getVersionNumber());
    EXPECT_EQ(a.getSubjectId(), b.getSubjectId());
    EXPECT_EQ(a.isShortcut(), b.isShortcut());
    EXPECT_EQ(a.getUserId(), b.getUserId());
    EXPECT_EQ(a.getComments(), b.getComments());
    EXPECT_EQ(a.getObjectName(), b.getObjectName());
    EXPECT_EQ(a.getLastSaved(), b.getLastSaved());
    EXPECT_EQ(a.getHostName(), b.getHostName());
    EXPECT_EQ(a.getUserName(), b.getUserName());
    EXPECT_EQ(a.getSubjectName(), b.getSubjectName());
    EXPECT_EQ(a.getGroupName(), b.getGroupName());
    EXPECT_EQ(a.getUTCLastSaved(), b.getUTCLastSaved());
    EXPECT_EQ(a.getPurgeUserId(), b.getPurgeUserId());
    EXPECT_EQ(a.getPurgeUserName(), b.getPurgeUserName());
    EXPECT_EQ(a.getProperty(), b.getProperty());
    EXPECT_EQ(a.getBitFlags(), b.getBitFlags());
}

// The id and comments given here are placeholders that the record receiving the label must
// overwrite with its own.
TRepLabelRef* labelFor(uint32_t objectId) {
    auto* ref = new TRepLabelRef();
    ref->setObjectId(objectId);
    ref->setComments(u"labelled");
    return ref;
}

// A repository whose label answer is scripted: it hands out `labels` new references.
class LabelRepository : public TRefRepository {
  public:
    unsigned labels = 0;
    int getLabelReferences(unsigned folderId, unsigned objectType, unsigned objectId, unsigned version,
                           RWTPtrOrderedVector<TRepLabelRef>& out) override {
        // The call is recorded with its arguments, and its result can be scripted. Labels are
        // created only on success, so a failing answer leaves the output list as it was.
        const int result = hostCall("getLabelReferences",
                                    {refArg(folderId), refArg(objectType), refArg(objectId), refArg(version)});
        if (result == 0)
            for (unsigned i = 0; i < labels; ++i) out.append(labelFor(1000 + i));
        return result;
    }
};

}  // namespace

TEST(VersionProps, ArchiveWritesTheTagsInTheirOrderAndRoundTrips) {
    TRepVersionProps p = filledProps();
    TagRecorder<TRepVersionProps> recorder;
    recordTags(p, recorder);
    ASSERT_EQ(recorder.tags.size(), 1u);
    // The tags do not rise steadily: 15 follows 2, 10 follows 4, and 13 comes before 12. Tag 17 is
    // absent because this record holds no label list.
    EXPECT_EQ(recorder.tags[0],
              (std::vector<short>{1, 2, 15, 3, 4, 10, 5, 6, 7, 8, 9, 11, 13, 12, 16, 14, 18, 19, 20}));

    auto back = verpropRoundTrip<TRepVersionProps>(p);
    ASSERT_NE(back, nullptr);
    expectSameData(*back, p);
    EXPECT_EQ(back->getLabelReferences(), nullptr) << "no list written, none read";
}

TEST(VersionProps, LabelReferencesTravelLastAndComeBackOwned) {
    LabelRepository rep;
    rep.labels = 2;
    TRepVersionProps p = filledProps();
    ASSERT_EQ(p.initLabelReferencesAndGetCount(&rep), 2u);
    EXPECT_EQ(rep.callCount("getLabelReferences"), 1);
    // The record's own fields form the request: subject 7, type 21, object 11, version 4.
    ASSERT_EQ(rep.calls().back().args, (std::vector<std::string>{"7", "21", "11", "4"}));
    EXPECT_EQ(p.initLabelReferencesAndGetCount(&rep), 2u);
    EXPECT_EQ(rep.callCount("getLabelReferences"), 1) << "a filled list is not fetched again";
    // The label was created with id 1000, so 11 shows that the record has overwritten it.
    EXPECT_EQ((*p.getLabelReferences())[0]->getObjectId(), 11u) << "each takes the record's identity";

    TagRecorder<TRepVersionProps> recorder;
    recordTags(p, recorder);
    ASSERT_FALSE(recorder.tags[0].empty());
    // The label list is written after tag 20 although its number is lower.
    EXPECT_EQ(recorder.tags[0].back(), 17);

    auto back = verpropRoundTrip<TRepVersionProps>(p);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getLabelReferences(), nullptr);
    ASSERT_EQ(back->getLabelReferences()->entries(), 2u);
    // A label reference's own getComments gives the comments of its application.
    EXPECT_EQ((*back->getLabelReferences())[0]->TRepVersionProps::getComments(), QvUString(u"why"))
        << "the record's comments";
}

// A read releases the list the record held and takes the one the bytes carry, as every owned
// list of an archive block does; it does not append to it.
TEST(VersionProps, ReadingLabelReferencesReplacesTheHeldList) {
    LabelRepository rep;
    rep.labels = 2;
    TRepVersionProps written = filledProps();
    ASSERT_EQ(written.initLabelReferencesAndGetCount(&rep), 2u);
    // These bytes carry two labels, and the record read into holds three. Replacing gives two,
    // while appending would give five.
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    out->writeObject(1, &written);

    rep.labels = 3;
    TRepVersionProps held = filledProps();
    ASSERT_EQ(held.initLabelReferencesAndGetCount(&rep), 3u);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    ASSERT_EQ(in.readTag(), 1);
    ASSERT_EQ(in.readEmbeddedObject(&held), 0);
    ASSERT_NE(held.getLabelReferences(), nullptr);
    ASSERT_EQ(held.getLabelReferences()->entries(), 2u);
    for (const TRepLabelRef* ref : *held.getLabelReferences()) EXPECT_EQ(ref->getObjectId(), 11u);
}

TEST(VersionProps, FatBlockFollowsAndAPlainBlockLeavesTheFatDefaults) {
    TRepFatVersionProps fat;
    // Calls the base assignment by name so that only the plain part is filled. The fat fields are
    // then set one by one.
    fat.TRepVersionProps::operator=(filledProps());
    fat.setUTCCheckinTime(1);
    fat.setIsReusable(0);
    fat.setVisible(2);
    fat.setVersionStatus(9);
    fat.setParentId(3);
    fat.setParentType(4);
    fat.setParentName(u"parent");
    fat.setRepositoryId(6);
    fat.setParentVersion(8);
    // Differs from the default of 1, so the value found after the read shows that this field was
    // not carried in the bytes.
    fat.setCOStatus(3);
    TagRecorder<TRepFatVersionProps> recorder;
    recorder.blocks = 2;
    recordTags(fat, recorder);
    ASSERT_EQ(recorder.tags.size(), 2u);
    EXPECT_EQ(recorder.tags[1], (std::vector<short>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    auto back = verpropRoundTrip<TRepFatVersionProps>(fat);
    ASSERT_NE(back, nullptr);
    expectSameData(*back, fat);
    EXPECT_EQ(back->getIsReusable(), 0);
    EXPECT_EQ(back->getVersionStatus(), 9u);
    EXPECT_EQ(back->getParentName(), QvUString(u"parent"));
    EXPECT_EQ(back->getParentVersion(), 8u);
    EXPECT_EQ(back->getCOStatus(), 1u) << "check-out status is not archived";
    EXPECT_EQ(back->isDeletedStatus(), 1);

    // A writer that knows only the plain record: its block is read as a fat record's.
    struct PlainWriter : public TRepFatVersionProps {
        void serialize(QvArchive& ar) const override { TRepVersionProps::serialize(ar); }
    } plain;
    plain.setObjectId(5);
    plain.setIsReusable(0);
    plain.setCOStatus(3);
    std::unique_ptr<QvBufferArchive> out(QvBufferArchive::newInstance(512, 0));
    out->writeObject(1, &plain);
    QvBufferArchive in(out->getBuffer(), out->getSize());
    ASSERT_EQ(in.readTag(), 1);
    TRepFatVersionProps read;
    EXPECT_EQ(in.readEmbeddedObject(&read), 0);
    EXPECT_EQ(read.getObjectId(), 5u);
    // The writer had 0 here and 3 for the check-out status. The reader finds no second block,
    // returns success and keeps its defaults of 1 for both.
    EXPECT_EQ(read.getIsReusable(), 1);
    EXPECT_EQ(read.getCOStatus(), 1u);
}

TEST(VersionProps, PlainRecordReportsFatMembers) {
    // A plain record has no fat fields. Asking for them gives 0 or an empty text, setting one has
    // no place to store it, and each of the three calls is reported.
    TRepVersionProps p;
    AssertRecorder rec;
    EXPECT_EQ(p.getVersionStatus(), 0u);
    EXPECT_EQ(p.getParentName(), QvUString());
    p.setVisible(2);
    EXPECT_EQ(rec.count(), 3u);
    EXPECT_EQ(p.getRepositoryId(), 0u);
    EXPECT_EQ(p.isDeletedStatus(), 0);
    EXPECT_EQ(rec.count(), 3u) << "the repository id and the deleted test ask without report";

    TRepFatVersionProps fat;
    // Only 9 and 10 count as deleted, and the neighbours 8 and 11 mark both ends of that range.
    for (uint32_t status : {0u, 8u, 9u, 10u, 11u}) {
        fat.setVersionStatus(status);
        EXPECT_EQ(fat.isDeletedStatus(), status == 9 || status == 10 ? 1 : 0) << status;
    }
}

TEST(VersionProps, IdentityOrderAndDisplayName) {
    // The parameters stand in the order in which the comparison uses them, with the subject first.
    auto make = [](uint32_t subject, uint32_t id, uint32_t type, uint32_t version) {
        TRepVersionProps p;
        p.setSubjectId(subject);
        p.setObjectId(id);
        p.setObjectType(type);
        p.setVersionNumber(version);
        return p;
    };
    TRepVersionProps a = make(2, 9, 1, 3);
    TRepVersionProps b = make(2, 9, 1, 3);
    b.setObjectName(u"other");
    EXPECT_EQ(a == b, 1) << "names do not count";
    EXPECT_EQ(a == make(2, 9, 1, 4), 0);
    // The object id is larger on the left, so this holds only if the subject is compared first.
    EXPECT_EQ(make(2, 9, 1, 1) < make(3, 1, 1, 1), 1) << "subject first";
    EXPECT_EQ(make(2, 1, 9, 1) < make(2, 2, 1, 1), 1) << "then object id";
    // Read as a signed number this id would be negative and would sort before 1.
    EXPECT_EQ(make(2, 0x80000000u, 1, 1) < make(2, 1, 1, 1), 0) << "compared unsigned";

    TRepVersionProps named;
    named.setObjectName(u"exp_1");
    EXPECT_EQ(named.getDispName(), QvUString(u"exp_1"));
    named.setGroupName(u"m_load");
    // The group name is put in front with a colon, and without a group the name stands alone.
    EXPECT_EQ(named.getDispName(), QvUString(u"m_load:exp_1"));
}

TEST(VersionProps, ResetKeepsSubjectAndPurgeUserNames) {
    LabelRepository rep;
    rep.labels = 1;
    TRepVersionProps p = filledProps();
    // Gives the record a list first, so the null found after the reset shows that the list was
    // removed.
    p.initLabelReferencesAndGetCount(&rep);
    p.reset();
    EXPECT_EQ(p.getObjectId(), 0u);
    EXPECT_EQ(p.getComments(), QvUString());
    EXPECT_EQ(p.getHostName(), QvUString());
    EXPECT_EQ(p.getLabelReferences(), nullptr);
    EXPECT_EQ(p.getSubjectName(), QvUString(u"Sales"));
    EXPECT_EQ(p.getPurgeUserName(), QvUString(u"bo"));

    TRepFatVersionProps fat;
    fat.setIsReusable(0);
    fat.setCOStatus(3);
    fat.setValid(1);
    fat.setFurtherWord(7);
    // The fat fields return to their starting values, which are not all zero: reusable and
    // check-out status go back to 1. The validated mark that setValid left is cleared too.
    fat.reset();
    EXPECT_EQ(fat.getIsReusable(), 1);
    EXPECT_EQ(fat.getCOStatus(), 1u);
    EXPECT_EQ(fat.isValidated(), 0);
    EXPECT_EQ(fat.getFurtherWord(), 0);
}

TEST(VersionProps, CopiesNeverShareLabelReferences) {
    LabelRepository rep;
    rep.labels = 1;
    TRepVersionProps source = filledProps();
    source.initLabelReferencesAndGetCount(&rep);
    // Set because the copy constructor carries this word and assignment does not, so the two are
    // not interchangeable.
    source.setFurtherWord(3);

    TRepVersionProps copied(source);
    expectSameData(copied, source);
    EXPECT_EQ(copied.getLabelReferences(), nullptr) << "a copy starts without label references";
    EXPECT_EQ(copied.getFurtherWord(), 3);

    TRepVersionProps assigned;
    assigned = source;
    EXPECT_EQ(assigned.getFurtherWord(), 0) << "assignment copies no further word";
    EXPECT_EQ(assigned.getLabelReferences(), nullptr);

    // The deep copy is the one that brings the labels along, as new objects. The caller owns the
    // result.
    std::unique_ptr<TRepVersionProps> deep(source.createDeepCopy());
    ASSERT_NE(deep, nullptr);
    expectSameData(*deep, source);
    ASSERT_NE(deep->getLabelReferences(), nullptr);
    ASSERT_EQ(deep->getLabelReferences()->entries(), 1u);
    EXPECT_NE((*deep->getLabelReferences())[0], (*source.getLabelReferences())[0]);

    // Copying from a record without references keeps this record's own.
    TRepVersionProps bare = filledProps();
    // The source has no list, and that does not clear the target's list. Code that wants the
    // labels gone has to remove them itself.
    deep->copyObject(&bare);
    ASSERT_NE(deep->getLabelReferences(), nullptr);
    EXPECT_EQ(deep->getLabelReferences()->entries(), 1u);

    AssertRecorder rec;
    // Copying a record onto itself and copying from null are each reported.
    deep->copyObject(deep.get());
    deep->bitwiseCopy(nullptr);
    EXPECT_EQ(rec.count(), 2u);
}

TEST(VersionProps, FatRecordFromAPlainOneAndFlags) {
    TRepVersionProps plain = filledProps();
    // Takes the plain data and leaves the fat fields at their defaults.
    TRepFatVersionProps fat(plain);
    expectSameData(fat, plain);
    EXPECT_EQ(fat.getIsReusable(), 1);
    EXPECT_EQ(fat.getCOStatus(), 1u);

    fat.setValid(0);
    EXPECT_EQ(fat.isValidated(), 1) << "setting validity marks the record validated";
    EXPECT_EQ(fat.isValid(), 0);
    fat.setRemovedFromDisplay(1);
    fat.setVisible(2);
    fat.setCOStatus(2);
    // The clone takes the data and the fat values, including the changed visibility and check-out
    // status, but starts with its flags cleared. The caller owns it.
    std::unique_ptr<TRepFatVersionProps> twin(fat.clone());
    ASSERT_NE(twin, nullptr);
    expectSameData(*twin, fat);
    EXPECT_EQ(twin->getVisible(), 2u);
    EXPECT_EQ(twin->getCOStatus(), 2u);
    EXPECT_EQ(twin->isValidated(), 0) << "the flags are not copied";
    EXPECT_EQ(twin->isRemovedFromDisplay(), 0);
}

TEST(VersionProps, ListCopiesAreDeep) {
    RWTPtrSortedVector<TRepVersionProps> source, target;
    // The source records live on the stack, so the source list must only be cleared at the end.
    // The target holds heap copies, which have to be destroyed.
    TRepVersionProps a = filledProps();
    TRepFatVersionProps b(filledProps());
    // Both records have subject 7, so id 1 sorts before 11 and the fat record comes first in both
    // lists.
    b.setObjectId(1);
    source.insert(&a);
    source.insert(&b);
    TRepVersionProps::copyVersionPropsList(&source, &target);
    ASSERT_EQ(target.entries(), 2u);
    EXPECT_EQ(target[0]->getObjectId(), 1u);
    EXPECT_NE(target[0], &b);
    EXPECT_TRUE(target[0]->IsKindOf(QV_RUNTIME_CLASS(TRepFatVersionProps))) << "the copy keeps the kind";
    target.clearAndDestroy();
    source.clear();
}

TEST(VersionProps, LabelReferencesTakeTheRecordsIdentity) {
    TRepVersionProps p = filledProps();
    LabelRepository rep;
    rep.labels = 1;
    TRepLabelRef ref;
    // The reference is itself a version record and can hold a list of its own. It is filled here
    // to show that taking over another record's identity drops it.
    ref.initLabelReferencesAndGetCount(&rep);
    ASSERT_NE(ref.getLabelReferences(), nullptr);
    ref.initializeBaseDataMembers(&p);
    EXPECT_EQ(ref.getObjectId(), 11u);
    EXPECT_EQ(ref.getSubtype(), 3u);
    EXPECT_EQ(ref.getHostName(), QvUString(u"build01"));
    EXPECT_EQ(ref.getPurgeUserName(), QvUString()) << "only the identity and texts are taken";
    EXPECT_EQ(ref.getLabelReferences(), nullptr);

    LabelRepository failing;
    failing.labels = 1;
    // The scripted failure keeps the repository from adding labels although one is configured, so
    // the count is 0.
    failing.setResult("getLabelReferences", -1);
    TRepVersionProps q = filledProps();
    EXPECT_EQ(q.initLabelReferencesAndGetCount(&failing), 0u) << "a failed answer counts no labels";
}

TEST(MultiVersioningReply, OrderIdentityArchiveAndFatProps) {
    // The arguments are object id, type, subject id, version, then the unsigned and the signed
    // value. Both last values have their top bit set, so losing the sign or the unsigned range on
    // the way would show.
    RMultiVersioningReply r(11, 21, 7, 4, 0xFFFFFFF0u, -3);
    r.setUTCCheckinTime(99);
    TagRecorder<RMultiVersioningReply> recorder;
    recordTags(r, recorder);
    // Tag 6 is written between 3 and 4, so the order is again not numeric.
    EXPECT_EQ(recorder.tags[0], (std::vector<short>{1, 2, 3, 6, 4, 5, 7}));
    auto back = verpropRoundTrip<RMultiVersioningReply>(r);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back == r, 1);
    EXPECT_EQ(back->getSignedValue(), -3);
    EXPECT_EQ(back->getUnsignedValue(), 0xFFFFFFF0u);
    EXPECT_EQ(back->getUTCCheckinTime(), 99u);

    // The fields after the type are larger on the left, so the result is 1 only if the type
    // decides before the id. This differs from the version record, where the subject comes first.
    EXPECT_EQ(RMultiVersioningReply(9, 1, 9, 9) < RMultiVersioningReply(1, 2, 1, 1), 1) << "type first";
    EXPECT_EQ(RMultiVersioningReply(1, 2, 9, 9) < RMultiVersioningReply(2, 2, 1, 1), 1) << "then id";

    // Builds a new fat record from the reply, which the caller has to delete.
    std::unique_ptr<TRepFatVersionProps> fat(r.getFatVersionProps());
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(fat->getObjectId(), 11u);
    EXPECT_EQ(fat->getSubjectId(), 7u);
    EXPECT_EQ(fat->getVersionNumber(), 4u);
    EXPECT_EQ(fat->getUTCCheckinTime(), 99u);
}

TEST(VersionedTable, ClausesAndPrefixes) {
    const QvUString table(u"OPB_MAPPING"), subj(u"SUBJECT_ID"), id(u"MAPPING_ID"), type(u""),
        join(u"JOIN X"), reusable(u"R"), comments(u"COMMENTS"), biz(u"BN"), longBiz(u"BIZ_NAME"),
        name(u"MAPPING_NAME"), ru(u"RU");
    // The row is given the addresses of the strings above, so they must stay alive while it is
    // used.
    TVersionedTable_t row{0, 0, 0, 0, 0, 0, 0, "A", 0, 0, 0, 0, "1", &table, &subj, &id, &type, &join,
                          &reusable, &comments, &biz, &name, &ru};
    // The expected text ends in two spaces, which are part of the comparison.
    EXPECT_EQ(row.whereClause(), QvUString(u"SUBJECT_ID = ? AND MAPPING_ID = ?  "));
    EXPECT_EQ(row.getJoinTypeClause(u"B."), QvUString(u"B.JOIN X"));
    EXPECT_EQ(row.getJoinTypeClause(nullptr), QvUString(u"JOIN X"));
    EXPECT_EQ(row.getRUSelect(u"B."), QvUString(u"RU")) << "a digit kind takes no prefix";
    EXPECT_EQ(row.getBizName(u"B."), QvUString(u"BN")) << "two characters take no prefix";
    // With more than two characters the name counts as a column and takes the prefix, giving
    // "B.BIZ_NAME" where "BN" stayed as it was.
    row.m_bizName = &longBiz;
    EXPECT_EQ(row.getBizName(u"B."), QvUString(u"B.BIZ_NAME"));
    TVersionedTable_t copy = row;
    EXPECT_EQ(copy.getTableName(), QvUString(u"OPB_MAPPING"));

    row.m_objName = nullptr;
    AssertRecorder rec;
    // A missing name pointer gives an empty text and one report, so the getter can be called on a
    // row without that column.
    EXPECT_EQ(row.getObjName(), QvUString());
    EXPECT_EQ(rec.count(), 1u);
}
