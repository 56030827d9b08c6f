// General connection objects: security by type, identity and order, the attribute tree, TPump
// detection, the repository queries, copies and the archive form; and the MQ instance record.

#include "reposit/dbtypes/tgenobj.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/dbtypes/tpeercnxattr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/objectid.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/host/refsql.h"
#include "tests/reposit/repository/msgs_testutil.h"

namespace {

using msgs_test::as;
using msgs_test::blockTags;
using msgs_test::readRoot;
using msgs_test::writeRoot;
using msgs_test::writeScripted;

// A repository that knows the general object types, with a default tree for FTP objects.
class GeneralHost : public TRefRepository {
  public:
    // The call sits in the constructor body, where the dynamic type is already GeneralHost, so a
    // virtual call to fetchObjectTypes reaches the override below and not the base version. Moving
    // it into a base constructor would lose that.
    GeneralHost() {
        EXPECT_EQ(initObjectTree(), 0);
        // The defaults form a chain of two nodes, id 1 followed by id 2. If type 36 were dropped
        // from fetchObjectTypes, the lookup would give null here and the test of setAttributes
        // would have no defaults to copy.
        if (TRepObjectType* ftp = getObjectType(36u))
            ftp->setFirstAttr(attr(36, 1, u"ftp.example.org", attr(36, 2, u"anonymous")));
    }
    // Supplies the only type numbers this repository is given. A number left out of the list, such
    // as 99, serves the tests as an unknown type. The entries are allocated here and handed over
    // through out; nothing in this class deletes them.
    int fetchObjectTypes(RWTPtrOrderedVector<TRepObjectType>& out) override {
        for (unsigned type : {35u, 36u, 37u, 38u, 39u, 53u, 54u, 57u}) {
            auto* entry = new TRepObjectType;
            entry->setObjectType(type);
            out.append(entry);
        }
        return 0;
    }

    // One attribute node of type objectType, followed by next.
    static TRepObjectAttr* attr(int objectType, uint32_t id, const QvUString& value,
                                TRepObjectAttr* next = nullptr) {
        // Nested calls build a chain from front to back: attr(36, 1, a, attr(36, 2, b)) creates
        // node 2 first and returns node 1 pointing to it. The caller receives a raw pointer to the
        // head.
        auto* node = new TRepObjectAttr;
        node->setObjectType(objectType);
        node->setAttrId(id);
        node->setValue(value);
        node->setNext(next);
        return node;
    }
};

// The result has no repository and no attribute tree. Tests that need a repository must call
// changeReposit on it before the call they check.
TRepGeneralObject general(uint32_t type, uint32_t id, uint32_t subType = 0) {
    TRepGeneralObject g;
    g.setObjectType(type);
    g.setObjectId(id);
    g.setObjectSubType(subType);
    return g;
}

std::string genObjUtf8(const QvUString& s) {
    return s.toUtf8();
}

// The FTP and external loader classes start with the same type number as the base class, so a test
// that wants a real FTP object has to set type 36 itself. Only the MQ connection class brings its
// own number.
TEST(GeneralObject, DefaultsGiveTypeThirtyFiveAndMQConnectionsFiftySeven) {
    TRepGeneralObject g;
    EXPECT_EQ(g.getObjectType(), 35u);
    EXPECT_EQ(g.getAttributes(), nullptr);
    EXPECT_EQ(g.getCurObjVersion(), 1u);
    EXPECT_EQ(TRepFTPObject().getObjectType(), 35u);
    EXPECT_EQ(TRepExtLoaderObject().getObjectType(), 35u);
    EXPECT_EQ(TRepMQCnxObject().getObjectType(), 57u);
}

TEST(GeneralObject, OnlyFtpAndFourLoadersAreSecured) {
    // Every row is built as a plain TRepGeneralObject, so the answer can depend only on the type
    // number and not on the C++ class.
    const struct {
        uint32_t type;
        int secure;
    } cases[] = {{35, 0}, {36, 1}, {37, 1}, {38, 0}, {39, 1}, {53, 1}, {54, 1}, {57, 0}};
    for (const auto& c : cases) EXPECT_EQ(general(c.type, 1).isSecureObject(), c.secure) << c.type;
}

TEST(GeneralObject, UnsecuredTypesAreAlwaysAllowedSecuredOnesAskForEntries) {
    GeneralHost rep;
    rep.setUser(new TRepUser(5, u"ann"));
    for (uint32_t type : {35u, 38u, 57u}) {
        TRepGeneralObject g = general(type, 9);
        g.changeReposit(&rep);
        // The call log is cleared after changeReposit so that the count below covers
        // checkPermissions alone.
        rep.clearCalls();
        EXPECT_EQ(g.checkPermissions(rep.getUser(), 1), 1) << type;
        // The result 1 alone would not show why access was given. A count of zero proves that the
        // permission entries were not even fetched for these types.
        EXPECT_EQ(rep.callCount("fetchPermissions"), 0) << type;
    }
    // A secured type whose entries grant nothing to this user is refused.
    TRepGeneralObject ftp = general(36, 9);
    ftp.changeReposit(&rep);
    rep.clearCalls();
    EXPECT_EQ(ftp.checkPermissions(rep.getUser(), 1), 0);
    // One fetch shows that the refusal came from looking at the entries, not from an early exit.
    EXPECT_EQ(rep.callCount("fetchPermissions"), 1);
}

TEST(GeneralObject, AnObjectOfAnotherClassIsNeitherEqualNorLess) {
    TRepGeneralObject g = general(36, 4);
    TRepFTPObject ftp;
    // Type and id are made the same as in g, so the class is the only difference left. Both
    // directions of each operator are tried because either side's class could decide the result.
    ftp.setObjectType(36);
    ftp.setObjectId(4);
    EXPECT_EQ(g == ftp, 0);
    EXPECT_EQ(ftp == g, 0);
    EXPECT_EQ(g < ftp, 0);
    EXPECT_EQ(ftp < g, 0);
    EXPECT_EQ(g == general(36, 4), 1);
    // The subtype is part of the identity: with the same type 36 and id 4, subtype 1 against 0 is
    // enough to make two objects unequal.
    EXPECT_EQ(g == general(36, 4, 1), 0);
}

TEST(GeneralObject, OrderIsTypeThenSubtypeThenId) {
    // The ids run against the subtypes on purpose: 900 is greater than 1, but subtype 1 is less
    // than 2, so an order that looked at the id first would give the opposite answer.
    const TRepGeneralObject subOne = general(36, 900, 1);
    const TRepGeneralObject subTwo = general(36, 1, 2);
    EXPECT_EQ(subOne < subTwo, 1);
    EXPECT_EQ(subTwo < subOne, 0);
    // Type 35 wins although both its subtype (9 against 0) and its id (900 against 1) are greater.
    EXPECT_EQ(general(35, 900, 9) < general(36, 1, 0), 1);
    EXPECT_EQ(general(36, 1, 1) < general(36, 2, 1), 1);
    // An object is not less than its equal, which sorted containers rely on.
    EXPECT_EQ(general(36, 2, 1) < general(36, 2, 1), 0);
}

TEST(GeneralObject, NamesAndRepositoryLevelAnswers) {
    TRepGeneralObject g = general(53, 4);
    g.setName(u"TD loader");
    const TRepFTPObject ftp;
    const TRepMQCnxObject mq;
    // The casts give the braced list one element type; pointers to three different classes would
    // not let the compiler deduce it. Calling through the base pointer also shows that the
    // subclasses answer the same as the base class.
    for (const TRepGeneralObject* o :
         {static_cast<const TRepGeneralObject*>(&g), static_cast<const TRepGeneralObject*>(&ftp),
          static_cast<const TRepGeneralObject*>(&mq)})
        EXPECT_EQ(genObjUtf8(o->getObjectTypeName()), "object");
    EXPECT_EQ(genObjUtf8(g.getDispName()), "TD loader");
    EXPECT_EQ(g.getSubjectId(7), 0u);
    EXPECT_EQ(g.getVersionId(7), 0u);
    EXPECT_EQ(g.getShortcutObject(), nullptr);
    EXPECT_EQ(g.getClassVersion(), 1u);
    EXPECT_EQ(g.getLowestDowngradeVersion(), 1u);
    TRepObjectAttr node;
    QvUString error;
    EXPECT_EQ(g.validateAtts(&node, nullptr, error, 0, 0, 0), 1);
}

// The rows separate three conditions: the type must be 53, only the part after the last slash or
// backslash counts, and that part is compared without regard to case. A name such as tpump64
// fails, so merely starting with tpump is not enough, while tpumpexe passes without a dot.
TEST(GeneralObject, TpumpIsTheTeradataLoaderExecutableByFileName) {
    const struct {
        uint32_t type;
        const char16_t* executable;  // null: no tree
        int expected;
    } cases[] = {
        {53, u"C:\\Program Files\\Teradata\\TPUMP.EXE", 1},
        {53, u"/usr/local/bin/tpump", 1},
        {53, u"tpumpexe", 1},
        {53, u"/usr/local/bin/tpump64", 0},
        {53, u"/usr/local/tpump/fastload", 0},  // the folder's name does not count
        {37, u"/usr/local/bin/tpump", 0},
        {53, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable ? genObjUtf8(c.executable) : "no tree");
        TRepGeneralObject g = general(c.type, 1);
        // The path is stored under attribute id 12, behind a host entry with id 11, so the lookup
        // has to go past the first node. The null row leaves the object with no tree, which must
        // give 0.
        if (c.executable)
            g.setAttributeTree(
                GeneralHost::attr(static_cast<int>(c.type), 11, u"host",
                                  GeneralHost::attr(static_cast<int>(c.type), 12, c.executable)));
        EXPECT_EQ(g.loaderNameContainsTpumpString(), c.expected);
    }
    // Here the tree exists and holds the text tpump, but under id 11. Without a node 12 the answer
    // is 0, so the value is tied to its attribute id.
    TRepGeneralObject noExecutable = general(53, 1);
    noExecutable.setAttributeTree(GeneralHost::attr(53, 11, u"tpump"));
    EXPECT_EQ(noExecutable.loaderNameContainsTpumpString(), 0);
}

TEST(GeneralObject, LockValidateQueryIsTheFixedTextWithTheNumbers) {
    GeneralHost rep;
    // The repository id differs from the object id 7, so the two can be told apart in the text: 7
    // appears in the first three SELECTs and 3 only in the last one.
    rep.setRepositoryId(3);
    TRepGeneralObject g = general(36, 7);
    g.changeReposit(&rep);
    QvUString query;
    ASSERT_EQ(g.getLockValidateQuery(query, 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // The comparison is exact, down to the doubled spaces. Each of the four SELECTs lists eight
    // columns, as UNION requires, with 0 or an empty string filling the places a table cannot
    // supply; a column added to one must be added to the others.
    EXPECT_EQ(
        genObjUtf8(query),
        "SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.LAST_SAVED, "
        "A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_GEN_OBJECT B, OPB_OBJECT_LOCKS A  WHERE  "
        "A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = 7 AND  A.OBJECT_TYPE_ID = 36 UNION  SELECT 0, "
        "0, '', B.OBJECT_ID, B.LAST_SAVED, 36 ,'', 0 FROM  OPB_GEN_OBJECT B  WHERE  B.OBJECT_ID = 7 "
        "UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, 36 ,'', 0 FROM  OPB_SHORTCUT B  WHERE  "
        "B.OBJECT_ID = 7 AND  B.OBJECT_TYPE =  36 UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, "
        "A.LOCK_TIME,  A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS "
        "A  WHERE  A.OBJECT_ID = 3 AND  A.OBJECT_TYPE_ID =  43");
}

TEST(GeneralObject, LockValidateQueryWithoutRepositoryIsReportedAndEmpty) {
    RefAssertScope asserts;
    TRepGeneralObject g = general(36, 7);
    // The query starts with old text so that the test can tell a cleared result from an untouched
    // one. A caller that ignores the -1 then finds an empty string, not an earlier query.
    QvUString query(u"stale");
    EXPECT_EQ(g.getLockValidateQuery(query, 0), -1);
    EXPECT_TRUE(query.isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(GeneralObject, LastSavedQueryWritesTheIdentityAsSignedNumbers) {
    // The object stays at its defaults and has no repository. The numbers in the text come from
    // the RObjectID argument: 36 as the type and 7 as the object id.
    TRepGeneralObject g;
    QvUString query;
    ASSERT_EQ(g.getLastSavedQuery(query, RObjectID(36, 3, 0, 7, 0), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    EXPECT_EQ(
        genObjUtf8(query),
        "SELECT B.LAST_SAVED  FROM  OPB_GEN_OBJECT B WHERE B.OBJECT_ID = 7 UNION SELECT B.CREATION_TIME  "
        "FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = 7  AND B.OBJECT_TYPE = 36 ");
    // An id above 2^31 keeps the signed form the stored columns use.
    ASSERT_EQ(g.getLastSavedQuery(query, RObjectID(36, 3, 0, 0x80000005u, 0), 0), 0);
    EXPECT_EQ(refRunLibrarySql(query), 0);
    // 0x80000005 is 2147483653 unsigned; less 4294967296 it is -2147483643. The same variable is
    // passed again, and the exact match shows that the second call replaces the first text and
    // does not append to it.
    EXPECT_EQ(
        genObjUtf8(query),
        "SELECT B.LAST_SAVED  FROM  OPB_GEN_OBJECT B WHERE B.OBJECT_ID = -2147483643 UNION SELECT "
        "B.CREATION_TIME  FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = -2147483643  AND B.OBJECT_TYPE = 36 ");
}

TEST(GeneralObject, SetAttributesCopiesTheTypeDefaultTree) {
    GeneralHost rep;
    TRepGeneralObject g = general(36, 7);
    // setAttributes looks up the defaults through the object's repository, so the repository must
    // be attached first.
    g.changeReposit(&rep);
    g.setAttributes();
    TRepObjectAttr* defaults = rep.getObjectType(36u)->getFirstAttr();
    ASSERT_NE(g.getAttributes(), nullptr);
    EXPECT_NE(g.getAttributes(), defaults);
    EXPECT_EQ(genObjUtf8(g.getAttributes()->find(2)->getAttrValue()), "anonymous");
    // Changing the object's tree leaves the type's defaults alone.
    EXPECT_EQ(g.changeAttribute(u"ftpuser", nullptr, 2, nullptr), 0);
    // The change was made with a null node, so the node was found by its id, 2.
    EXPECT_EQ(genObjUtf8(g.getAttributes()->find(2)->getAttrValue()), "ftpuser");
    EXPECT_EQ(genObjUtf8(defaults->find(2)->getAttrValue()), "anonymous");
}

TEST(GeneralObject, SetAttributesForAnUnknownTypeIsReportedAndKeepsTheTree) {
    GeneralHost rep;
    RefAssertScope asserts;
    TRepGeneralObject g = general(99, 7);
    g.changeReposit(&rep);
    auto* tree = GeneralHost::attr(99, 1, u"kept");
    g.setAttributeTree(tree);
    g.setAttributes();
    // The pointer is the same one that was passed in, so setAttributeTree takes the node itself
    // and does not copy it, and the failed lookup neither replaces nor frees it.
    EXPECT_EQ(g.getAttributes(), tree);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(GeneralObject, ChangeAttributeSetsTheGivenNodeOrFailsForAMissingOne) {
    TRepGeneralObject g = general(36, 7);
    g.setAttributeTree(GeneralHost::attr(36, 1, u"a", GeneralHost::attr(36, 2, u"b")));
    TRepObjectAttr* second = g.getAttributes()->getNext();
    // Id 999 is not in the tree, yet the call succeeds: when a node is given, the id is not used
    // to find one.
    EXPECT_EQ(g.changeAttribute(u"given", second, 999, nullptr), 0);
    EXPECT_EQ(genObjUtf8(second->getAttrValue()), "given");

    RefAssertScope asserts;
    EXPECT_EQ(g.changeAttribute(u"x", nullptr, 3, nullptr), -1);
    EXPECT_EQ(asserts.count(), 1u);
    // An object with no tree at all fails in the same way as one whose tree lacks the id: -1 and
    // one more reported assertion.
    TRepGeneralObject bare = general(36, 8);
    EXPECT_EQ(bare.changeAttribute(u"x", nullptr, 1, nullptr), -1);
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(GeneralObject, CopiesOwnTheirOwnTree) {
    TRepGeneralObject original = general(53, 7, 2);
    original.setName(u"loader");
    original.setAttributeTree(GeneralHost::attr(53, 12, u"/bin/tpump"));
    TRepGeneralObject copy(original);
    ASSERT_NE(copy.getAttributes(), nullptr);
    EXPECT_NE(copy.getAttributes(), original.getAttributes());
    // Changing the copy is the real proof of separate trees. With a shared node the original would
    // also stop being recognised as tpump.
    ASSERT_EQ(copy.changeAttribute(u"/bin/fastload", nullptr, 12, nullptr), 0);
    EXPECT_EQ(original.loaderNameContainsTpumpString(), 1);
    EXPECT_EQ(copy.loaderNameContainsTpumpString(), 0);

    TRepGeneralObject assigned = general(36, 1);
    // The target has a tree before the assignment, so this covers replacing an existing tree and
    // not just filling an empty one.
    assigned.setAttributeTree(GeneralHost::attr(36, 1, u"replaced"));
    assigned = original;
    EXPECT_EQ(assigned == original, 1);
    EXPECT_EQ(genObjUtf8(assigned.getDispName()), "loader");
    EXPECT_EQ(assigned.loaderNameContainsTpumpString(), 1);
    TRepGeneralObject empty;
    // Assigning from an object without a tree must clear the target's tree; keeping the old one
    // would mix the state of two objects.
    assigned = empty;
    EXPECT_EQ(assigned.getAttributes(), nullptr);
}

TEST(GeneralObjectArchive, WithoutTreeNoTagEightAndNoTreeReadBack) {
    TRepGeneralObject g = general(38, 7, 1);
    g.setName(u"ifx");
    g.setComments(u"note");
    g.setOwnerId(4);
    g.setGroupId(5);
    g.setAuxValues(10, 11);
    // Block 1 is the group that TRepGeneralObject writes after the group of its base,
    // TRepositObject. Tag 8 is left out altogether when there is no tree, and is not written as a
    // null object.
    EXPECT_EQ(blockTags(g, 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6, 7, 9}));
    const auto back = readRoot(writeRoot(g));
    const auto* read = as<TRepGeneralObject>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read == g, 1);
    EXPECT_EQ(read->getAttributes(), nullptr);
    EXPECT_EQ(genObjUtf8(read->getDispName()), "ifx");
    EXPECT_EQ(genObjUtf8(read->getComments()), "note");
    EXPECT_EQ(read->getOwnerId(), 4u);
    EXPECT_EQ(read->getGroupId(), 5u);
    EXPECT_EQ(read->getAuxValue1(), 10u);
    EXPECT_EQ(read->getAuxValue2(), 11u);
}

TEST(GeneralObjectArchive, TheTreeTravelsAsTagEightAndTheContextGivesTheRepository) {
    GeneralHost rep;
    TRepGeneralObject g = general(53, 7);
    g.setAttributeTree(GeneralHost::attr(53, 11, u"td", GeneralHost::attr(53, 12, u"/bin/tpump")));
    // The tree is written last, after tag 9, so the tags are not in ascending order. This list
    // fixes that order.
    EXPECT_EQ(blockTags(g, 1), (std::vector<short>{0, 1, 2, 3, 4, 5, 6, 7, 9, 8}));
    const auto bytes = writeRoot(g);
    QvBufferArchive in(bytes.data(), bytes.size());
    QvArchContext context(&rep);
    // The context must be set before the root object is read. The object written never had a
    // repository, so the one found after reading can only come from this context.
    in.setArchContext(&context);
    std::unique_ptr<TObject> back(in.readRootObject());
    auto* read = as<TRepGeneralObject>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRepository(), &rep);
    ASSERT_NE(read->getAttributes(), nullptr);
    EXPECT_EQ(read->loaderNameContainsTpumpString(), 1);
}

TEST(GeneralObjectArchive, SubclassesKeepTheirClassAndSkipWhatTheirOwnGroupHolds) {
    TRepFTPObject ftp;
    ftp.setObjectType(36);
    ftp.setObjectId(3);
    // Block 2 is the subclass's own group, after those of TRepositObject and TRepGeneralObject. It
    // is written even though it holds no fields, which leaves room for later ones.
    EXPECT_TRUE(blockTags(ftp, 2).empty());
    const auto ftpBack = readRoot(writeRoot(ftp));
    ASSERT_NE(as<TRepFTPObject>(ftpBack), nullptr);
    EXPECT_EQ(*as<TRepFTPObject>(ftpBack) == ftp, 1);

    const auto mqBack = readRoot(writeRoot(TRepMQCnxObject()));
    ASSERT_NE(as<TRepMQCnxObject>(mqBack), nullptr);
    EXPECT_EQ(as<TRepMQCnxObject>(mqBack)->getObjectType(), 57u);

    // A later writer's fields in the loader's own group are passed over.
    RefAssertScope asserts;
    const auto bytes = writeScripted(CLASSID_TRepExtLoaderObject, [](QvArchive& ar) {
        // A plain general object is serialized here so that only the two base groups are written.
        // A TRepExtLoaderObject would add its own empty group, and the scripted one below would
        // then no longer be in its place.
        TRepGeneralObject base = general(37, 5);
        base.serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(1, 99);
        ar.writeString(2, u"later");
        ar.writeObjectEnd();
    });
    const auto loaderBack = readRoot(bytes);
    const auto* loader = as<TRepExtLoaderObject>(loaderBack);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->getObjectType(), 37u);
    EXPECT_EQ(loader->getObjectId(), 5u);
    // Unknown tags are an expected case, so they must be skipped without any report, and the base
    // fields read before them stay intact.
    EXPECT_EQ(asserts.count(), 0u);
}

TEST(GeneralObjectArchive, AnAttributeTreeOfAnotherClassFailsTheRead) {
    RefAssertScope asserts;
    const auto bytes = writeScripted(CLASSID_TRepGeneralObject, [](QvArchive& ar) {
        // The base group has to come first, because the general object's fields are read after it.
        TRepositObject().serialize(ar);
        ar.writeObjectBegin();
        ar.writeUInt(3, 36);
        TRepPeerCnxAttribute notATree(1, 1);
        ar.writeObject(8, &notATree);
        ar.writeObjectEnd();
    });
    // The wrong class under tag 8 makes the whole read give null; the caller does not get an
    // object that merely lacks its tree.
    EXPECT_EQ(readRoot(bytes), nullptr);
}

TEST(MQCnxInstance, KeysAndPayloadRoundTripAndEqualityIgnoresThePayload) {
    TRepMQCnxInstance instance;
    // The last key is the largest 32-bit value, which checks that the archive keeps the full
    // unsigned range.
    instance.setKeys(1, 2, 3, 0xFFFFFFFFu);
    EXPECT_EQ(blockTags(instance, 0), (std::vector<short>{0, 1, 2, 3}));
    instance.setPayload(new TRepPeerCnxAttribute(1, 77));
    // Tag 4 appears only once a payload is set, like the optional tree of the general objects.
    EXPECT_EQ(blockTags(instance, 0), (std::vector<short>{0, 1, 2, 3, 4}));

    const auto back = readRoot(writeRoot(instance));
    const auto* read = as<TRepMQCnxInstance>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read == instance, 1);
    EXPECT_EQ(read->getKey4(), 0xFFFFFFFFu);
    // getPayload returns a base pointer, so the cast also checks that the payload's class survived
    // the archive.
    const auto* payload = dynamic_cast<const TRepPeerCnxAttribute*>(read->getPayload());
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->val(), 77u);

    TRepMQCnxInstance samePayloadlessKeys;
    samePayloadlessKeys.setKeys(1, 2, 3, 0xFFFFFFFFu);
    EXPECT_EQ(samePayloadlessKeys == instance, 1);
    // Only the third key changes, from 3 to 4, and that alone breaks the equality.
    samePayloadlessKeys.setKeys(1, 2, 4, 0xFFFFFFFFu);
    EXPECT_EQ(samePayloadlessKeys == instance, 0);
}

TEST(MQCnxInstance, CopiesOwnTheirOwnPayload) {
    TRepMQCnxInstance original;
    original.setKeys(1, 2, 3, 4);
    original.setPayload(new TRepPeerCnxAttribute(1, 5));
    TRepMQCnxInstance copy(original);
    ASSERT_NE(copy.getPayload(), nullptr);
    // Equality ignores the payload, so the copy has to be checked through the pointer and the
    // value; the comparison of the two instances could not reveal a shared or lost payload.
    EXPECT_NE(copy.getPayload(), original.getPayload());
    EXPECT_EQ(dynamic_cast<TRepPeerCnxAttribute*>(copy.getPayload())->val(), 5u);
    EXPECT_EQ(copy == original, 1);

    TRepMQCnxInstance assigned;
    // The target starts with payload 6, so reading 5 after the assignment shows that the old
    // payload was replaced.
    assigned.setPayload(new TRepPeerCnxAttribute(1, 6));
    assigned = original;
    EXPECT_NE(assigned.getPayload(), original.getPayload());
    EXPECT_EQ(dynamic_cast<TRepPeerCnxAttribute*>(assigned.getPayload())->val(), 5u);
    // Assigning an instance without a payload must leave none behind, just as assigning an object
    // without a tree does.
    assigned = TRepMQCnxInstance();
    EXPECT_EQ(assigned.getPayload(), nullptr);
}

}  // namespace
