// Object identity: equality and hash that ignore the version, the parent rule, identities built
// from objects in memory, and the archive form.

#include "reposit/repository/objectid.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"

namespace {

using msgs_test::as;
using msgs_test::readRoot;
using msgs_test::writeRoot;

// Checks the five members one by one. Comparing identities with == would not notice a wrong
// version, since equality leaves it out.
void expectId(const RObjectID& id, uint32_t type, uint32_t rep, uint32_t subject, uint32_t object,
              uint32_t version) {
    EXPECT_EQ(id.objectType, type);
    EXPECT_EQ(id.repositId, rep);
    EXPECT_EQ(id.subjectId, subject);
    EXPECT_EQ(id.objectId, object);
    EXPECT_EQ(id.versionNumber, version);
}

// A repository object of any kind, with the numbers an identity is built from.
class PlainObject : public TRepositObject {
  public:
    // The numbers are fixed at construction and handed back by the getters, so a test knows
    // exactly what an identity built from this object must contain.
    PlainObject(uint32_t type, uint32_t id, uint32_t subject, uint32_t version, uint32_t subtype = 0)
        : m_type(type), m_id(id), m_subject(subject), m_version(version), m_subtype(subtype) {}
    uint32_t getObjectType() const override { return m_type; }
    uint32_t getObjectId() const override { return m_id; }
    uint32_t getObjectSubType() const override { return m_subtype; }
    // The int argument is ignored here and in getVersionNumber: one number is answered for every
    // value of it.
    uint32_t getSubjectId(int) const override { return m_subject; }
    uint32_t getVersionNumber(int) const override { return m_version; }

  private:
    uint32_t m_type, m_id, m_subject, m_version, m_subtype;
};

// The type is weighted by 203 and the subject by 4567, while repository and object count once: 1 *
// 203 + 2 + 3 * 4567 + 4 = 13910. The version, 5, adds nothing.
TEST(ObjectIdentity, HashIsTheWeightedSumOfTheFourKeys) {
    EXPECT_EQ(RObjectID::objectHashFunc(RObjectID(1, 2, 3, 4, 5)), 13910u);
    // Unsigned arithmetic wraps rather than overflowing.
    RObjectID big(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    // All four members are the largest 32-bit value, which acts as -1 in modular arithmetic. The
    // sum is therefore 2 to the power 32 less 4772, that is 4294962524.
    EXPECT_EQ(RObjectID::objectHashFunc(big),
              0xFFFFFFFFu + 0xFFFFFFFFu + 0xFFFFFFFFu * 203u + 0xFFFFFFFFu * 4567u);
}

// Equality and hash must leave out the same member. If the hash counted the version, two equal
// identities could land in different buckets of a hash table and a look-up would miss.
TEST(ObjectIdentity, VersionTakesNoPartInEqualityOrHash) {
    RObjectID a(21, 3, 7, 12, 1);
    RObjectID b(21, 3, 7, 12, 9);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(RObjectID::objectHashFunc(a), RObjectID::objectHashFunc(b));

    // Each of the other four members does count.
    const RObjectID others[] = {{22, 3, 7, 12, 1}, {21, 4, 7, 12, 1}, {21, 3, 8, 12, 1}, {21, 3, 7, 13, 1}};
    // Each row differs from the first identity in exactly one member: type, repository, subject,
    // then object.
    for (const RObjectID& other : others) {
        EXPECT_FALSE(a == other);
        EXPECT_TRUE(a != other);
    }
}

// The version has to survive copying although equality ignores it, so the copies are checked
// member by member.
TEST(ObjectIdentity, AssignmentAndCopyKeepTheVersion) {
    RObjectID a(21, 3, 7, 12, 4);
    RObjectID b;
    b = a;
    expectId(b, 21, 3, 7, 12, 4);
    RObjectID c(a);
    expectId(c, 21, 3, 7, 12, 4);
    c.clear();
    expectId(c, 0, 0, 0, 0, 0);
}

// The type alone decides which rule applies. The repository id is carried over to the parent, and
// the version becomes 0 whatever the child had. For folder contents the subject number of the
// child fills both subjectId and objectId of the parent.
TEST(ObjectIdentity, ParentOfRootFolderAndObject) {
    struct Row {
        RObjectID id;
        RObjectID parent;
    };
    const Row rows[] = {
        // The root is its own parent.
        {{43, 3, 0, 0, 6}, {43, 3, 0, 0, 0}},
        // A folder and every other repository-level kind hang under the root.
        {{29, 3, 7, 0, 2}, {43, 3, 0, 0, 0}},
        {{41, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{42, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{81, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{83, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{93, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{94, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{95, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{96, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{98, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{101, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        {{102, 3, 0, 5, 1}, {43, 3, 0, 0, 0}},
        // A mapping in folder 7 of repository 3 lies in that folder.
        {{21, 3, 7, 12, 4}, {29, 3, 7, 7, 0}},
        {{1, 3, 7, 12, 4}, {29, 3, 7, 7, 0}},
        // Types next to the repository-level ones are ordinary folder contents.
        {{97, 3, 7, 12, 4}, {29, 3, 7, 7, 0}},
        {{100, 3, 7, 12, 4}, {29, 3, 7, 7, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.objectType);
        RObjectID parent = row.id.getParent();
        // The version is expected as a literal 0, so the version column of the parent rows plays
        // no part.
        expectId(parent, row.parent.objectType, row.parent.repositId, row.parent.subjectId,
                 row.parent.objectId, 0);
    }
    EXPECT_EQ(RObjectID(43, 3, 0, 0, 0).isRoot(), 1);
    EXPECT_EQ(RObjectID(29, 3, 7, 0, 0).isRoot(), 0);
}

// There are two forms of a folder identity. Built from the folder itself, the number 7 stands in
// subjectId and objectId is 0; as the parent of a mapping, 7 stands in both. Equality compares
// objectId, so the two forms differ, and code that matches a parent against a folder must allow
// for it.
TEST(ObjectIdentity, FolderBuiltFromTheObjectHasObjectIdZeroAndDiffersFromTheParentForm) {
    TRefRepository rep;
    rep.setRepositoryId(3);
    TRepFolder folder;
    folder.setFolderId(7);
    RObjectID id(&folder, &rep);
    expectId(id, 29, 3, 7, 0, 0);

    PlainObject mapping(21, 12, 7, 4);
    RObjectID parent = RObjectID(&mapping, &rep).getParent();
    expectId(parent, 29, 3, 7, 7, 0);
    EXPECT_FALSE(parent == id);
}

// Type, subject, object and version come from the object, while the repository id, 3, comes from
// the repository passed beside it.
TEST(ObjectIdentity, BuiltFromAnObjectTakesItsNumbersAndTheRepositoryId) {
    TRefRepository rep;
    rep.setRepositoryId(3);
    PlainObject mapping(21, 12, 7, 4);
    RObjectID id;
    id.setValue(&mapping, &rep);
    expectId(id, 21, 3, 7, 12, 4);
}

// The type of the identity is worked out from the shortcut's code, and for code 23 from its
// subtype. The object and subject numbers are those of the shortcut itself, 55 and 7, in every
// row.
TEST(ObjectIdentity, ShortcutStandsForTheKindItRefersTo) {
    TRefRepository rep;
    rep.setRepositoryId(3);
    struct Row {
        int32_t code;
        uint32_t subtype;
        uint32_t type;
    };
    // The subtypes 99 and 5 are there to be ignored: they would show up as the type if the subtype
    // were used for codes other than 23.
    const Row rows[] = {
        {25, 99, 1},   // source definition, whatever the subtype says
        {24, 99, 2},   // target definition
        {23, 97, 97},  // transformation: the subtype is the type
        {20, 5, 20},   // other codes stay as they are
        {21, 0, 21},  {44, 44, 44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        TRepShortCut shortcut;
        shortcut.m_shortcutType = row.code;
        shortcut.m_objectSubType = row.subtype;
        shortcut.m_objectId = 55;
        shortcut.m_subjectId = 7;
        RObjectID id(&shortcut, &rep);
        EXPECT_EQ(id.objectType, row.type);
        EXPECT_EQ(id.objectId, 55u);
        EXPECT_EQ(id.repositId, 3u);
        EXPECT_EQ(id.subjectId, 7u);
    }
}

// The properties carry repository id 0, so the 3 must come from the repository argument. For a
// folder the object number 7 is replaced by 0, which gives the same form as an identity built from
// the folder object, and the version 2 is kept.
TEST(ObjectIdentity, BuiltFromVersionPropertiesLikeFromTheObject) {
    TRefRepository rep;
    rep.setRepositoryId(3);
    TRepVersionProps mapping(RObjectID(21, 0, 7, 12, 4));
    expectId(RObjectID(&mapping, &rep), 21, 3, 7, 12, 4);
    TRepVersionProps folder(RObjectID(29, 0, 7, 7, 2));
    expectId(RObjectID(&folder, &rep), 29, 3, 7, 0, 2);

    RefAssertScope asserts;
    RObjectID id;
    // A bare nullptr would fit more than one setValue overload, so the cast picks the one for
    // version properties. The repository is given, hence a single assertion.
    id.setValue(static_cast<const TRepVersionProps*>(nullptr), &rep);
    EXPECT_EQ(asserts.count(), 1u);
}

// Object and repository are checked separately, so leaving out both raises two assertions.
TEST(ObjectIdentity, MissingObjectOrRepositoryIsReported) {
    RefAssertScope asserts;
    RObjectID id(21, 3, 7, 12, 4);
    id.setValue(static_cast<const TRepositObject*>(nullptr), nullptr);
    EXPECT_EQ(asserts.count(), 2u);
    // Nothing to build from: the identity stays as it was.
    expectId(id, 21, 3, 7, 12, 4);

    asserts.clear();
    PlainObject mapping(21, 12, 7, 4);
    // With an object but no repository the identity is still filled, and its repository id becomes
    // 0 instead of keeping the 3 from before.
    id.setValue(&mapping, nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    expectId(id, 21, 0, 7, 12, 4);
}

// The archive form has five tagged blocks, one for each member; tag 4 is not among them. Reading
// goes by class id 2010 and must bring the version back too, so the result is compared member by
// member and not with ==.
TEST(ObjectIdentity, RoundTripsByClassIdWithAllFiveMembers) {
    RObjectID id(21, 3, 7, 12, 4);
    EXPECT_EQ(msgs_test::blockTags(id, 0), (std::vector<short>{1, 2, 3, 5, 6}));
    std::unique_ptr<TObject> back = readRoot(writeRoot(id));
    ASSERT_NE(as<RObjectID>(back), nullptr);
    EXPECT_EQ(back->GetRuntimeClass()->getClassId(), 2010);
    expectId(*as<RObjectID>(back), 21, 3, 7, 12, 4);
}

}  // namespace
