// The list of objects that use an object: its entries and their archive form (as a server reply
// carries it), and the manager that asks the repository for it.

#include "reposit/export/depndcy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/export/dpndmgr.h"
#include "reposit/export/expclassids.h"
#include "reposit/object/reposobj.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/support/classlist.h"
#include "tests/support/hostilebytes.h"

namespace {

// An object that answers the five values an entry takes from it.
class DependentProbe : public TRepositObject {
  public:
    DependentProbe(uint32_t id, uint32_t folder, uint32_t version, uint32_t type, const QvUChar* name)
        : m_id(id), m_folder(folder), m_version(version), m_type(type), m_name(name) {}
    uint32_t getObjectId() const override { return m_id; }
    // The int argument is ignored, here and in getVersionNumber, so the probe gives the same
    // answer whichever value a caller passes.
    uint32_t getSubjectId(int) const override { return m_folder; }
    uint32_t getVersionNumber(int) const override { return m_version; }
    uint32_t getObjectType() const override { return m_type; }
    QvUString getDispName() const override { return m_name; }

    // Left public so that a test case can change one value of a finished probe and leave the
    // others alone.
    uint32_t m_id, m_folder, m_version, m_type;
    QvUString m_name;
};

// Builds a fully filled entry on the heap. Only the id, name and flag vary, so two results differ
// just where the arguments do. The caller takes charge of the pointer: the tests either wrap it in
// a unique_ptr or append it to a list.
TDependencyObj* depEntry(uint32_t id, const QvUChar* name, int flag) {
    auto* entry = new TDependencyObj;
    entry->setKind(3);
    entry->setObjectId(id);
    // The top bit is set, so the value must stay unsigned all the way: it prints as 2147483650,
    // and a signed conversion would make it negative.
    entry->setVersionNumber(0x80000002u);
    entry->setFolderId(7);
    entry->setObjectType(21);
    entry->setName(name);
    entry->setSecondText(u"second");
    entry->setThirdText(u"third");
    entry->setFlag(flag);
    return entry;
}

// Joins nine fields with slashes, so one string comparison covers them all and a failure shows
// which one differs. An empty text leaves two slashes side by side.
std::string depFields(const TDependencyObj& e) {
    return std::to_string(e.getKind()) + "/" + std::to_string(e.getObjectId()) + "/" +
           std::to_string(e.getVersionNumber()) + "/" + std::to_string(e.getFolderId()) + "/" +
           std::to_string(e.getObjectType()) + "/" + e.getName().toUtf8() + "/" + e.getSecondText().toUtf8() +
           "/" + e.getThirdText().toUtf8() + "/" + std::to_string(e.getFlag());
}

TEST(DependencyList, ClassesAreRegisteredUnderTheirIds) {
    expectClassesRegistered({REPOSIT_EXPORT_CLASSES(CLASSLIST_ROW)});
}

TEST(DependencyList, EntriesAndListsSurviveTheArchive) {
    // An entry's own block in the order the wire keeps; tag 4 is not used.
    std::unique_ptr<TDependencyObj> one(depEntry(12, u"m_orders", 1));
    EXPECT_EQ(msgs_test::blockTags(*one, 0), (std::vector<short>{1, 2, 3, 5, 6, 7, 8, 9, 10}));

    TDependencyInfo info;
    info.getDependencyList().append(depEntry(12, u"m_orders", 1));
    info.getDependencyList().append(depEntry(13, u"s_load", 0));
    const msgs_test::Bytes bytes = msgs_test::writeRoot(info);
    std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
    auto* read = msgs_test::as<TDependencyInfo>(back);
    ASSERT_NE(read, nullptr);
    // This has to stop the test on a mismatch, because the loop below indexes both lists up to 2.
    ASSERT_EQ(read->getDependencyList().entries(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(depFields(*read->getDependencyList()[i]), depFields(*info.getDependencyList()[i]));
    // Writing the restored list again must give identical bytes, which also catches differences in
    // the archive form that the getters would not show.
    EXPECT_EQ(msgs_test::writeRoot(*read), bytes);
    expectHostileBytesReadOrFailWithoutHarm(bytes, msgs_test::readRoot, msgs_test::writeRoot);
}

TEST(DependencyList, ReadersNormaliseTheFlagAndSkipWhatTheyDoNotKnow) {
    struct Case {
        const char* what;
        int flag;
        bool unknownTag;
        int expectedFlag;
    };
    // Any non-zero flag, negative ones included, is read as 1, and 0 stays 0.
    const Case cases[] = {{"flag 5", 5, false, 1},
                          {"flag -1", -1, false, 1},
                          {"flag 0", 0, false, 0},
                          {"unknown tag 4", 1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written by hand, in another order than the writer's, as another writer may send it.
        const msgs_test::Bytes bytes = msgs_test::writeScripted(CLASSID_TDependencyObj, [&](QvArchive& ar) {
            // The base class part comes first, before the block that holds the entry's own tags.
            TObject().serialize(ar);
            ar.writeObjectBegin();
            // Tag 9 carries the flag, 6 the name, 1 the object id and 10 the version. The
            // remaining tags are left out, so the reader must also cope with a partial block.
            ar.writeInt(9, c.flag);
            ar.writeString(6, QvUString(u"w_daily"));
            // The unknown tag sits between known ones. A reader that stopped there or lost its
            // place would miss the id 44 and the version 3 that follow.
            if (c.unknownTag) ar.writeString(4, QvUString(u"not used"));
            ar.writeUInt(1, 44);
            ar.writeUInt(10, 3);
            ar.writeObjectEnd();
        });
        std::unique_ptr<TObject> back = msgs_test::readRoot(bytes);
        auto* read = msgs_test::as<TDependencyObj>(back);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getFlag(), c.expectedFlag);
        EXPECT_EQ(read->getObjectId(), 44u);
        EXPECT_EQ(read->getVersionNumber(), 3u);
        EXPECT_EQ(read->getName(), QvUString(u"w_daily"));
    }
    // A list whose array holds anything but entries is refused whole.
    const msgs_test::Bytes foreign = msgs_test::writeScripted(CLASSID_TDependencyInfo, [](QvArchive& ar) {
        TObject().serialize(ar);
        ar.writeObjectBegin();
        // The element is itself a list object, a valid class of the wrong kind for this array.
        TDependencyInfo inner;
        const unsigned handle = ar.writeArrayBegin(1, 1);
        ar.writeArrayElement(&inner);
        ar.writeArrayEnd(handle);
        ar.writeObjectEnd();
    });
    RefAssertScope asserts;
    // The whole root comes back null, not a list with the wrong element left out.
    EXPECT_EQ(msgs_test::readRoot(foreign), nullptr);
}

TEST(DependencyList, EqualsLooksAtIdentityAndEqualityIgnoresCase) {
    DependentProbe object(12, 7, 0x80000002u, 21, u"m_orders");
    TDependencyObj entry;
    // The entry copies the object's five values and takes the kind 9 from the second argument. The
    // flag 4 is stored as 1, and both extra texts stay empty, hence the three slashes in the
    // expected string.
    entry.set(&object, 9, 4);
    EXPECT_EQ(depFields(entry), "9/12/2147483650/7/21/m_orders///1");

    struct Case {
        const char* what;
        void (*change)(DependentProbe&);
        int equal;
    };
    // Id, folder, version and type each decide the result on their own; a changed name does not.
    const Case cases[] = {
        {"same", [](DependentProbe&) {}, 1},
        {"other name", [](DependentProbe& p) { p.m_name = u"x"; }, 1},
        {"other id", [](DependentProbe& p) { p.m_id = 13; }, 0},
        {"other folder", [](DependentProbe& p) { p.m_folder = 8; }, 0},
        {"other version", [](DependentProbe& p) { p.m_version = 2; }, 0},
        {"other type", [](DependentProbe& p) { p.m_type = 22; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh probe for each case keeps one change from leaking into the next.
        DependentProbe probe(12, 7, 0x80000002u, 21, u"m_orders");
        c.change(probe);
        EXPECT_EQ(entry.equals(&probe), c.equal);
    }
    entry.setKind(1);
    EXPECT_EQ(entry.equals(&object), 1) << "the kind does not count";

    // Unlike equals, operator== compares two entries and does look at the texts, but without
    // regard to case.
    std::unique_ptr<TDependencyObj> a(depEntry(12, u"M_Orders", 1)), b(depEntry(12, u"m_orders", 1));
    EXPECT_EQ(*a == *b, 1);
    b->setThirdText(u"THIRD");
    EXPECT_EQ(*a == *b, 1);
    b->setThirdText(u"fourth");
    EXPECT_EQ(*a == *b, 0);
    // Apart from letter case, this entry differs from the first one only in its flag.
    std::unique_ptr<TDependencyObj> c(depEntry(12, u"m_orders", 0));
    EXPECT_EQ(*a == *c, 0) << "the flag counts";
}

TEST(DependencyManager, AsksTheRepositoryOnlyForAnObjectSet) {
    TRefRepository host;
    TDependencyInfo stored;
    stored.getDependencyList().append(depEntry(31, u"s_orders", 1));
    stored.getDependencyList().append(depEntry(32, u"s_returns", 0));
    ASSERT_EQ(host.storeDependencyInfo(12, stored), 0);

    TDependencyMgr manager(&host);
    EXPECT_EQ(manager.createDepList(), 0);
    EXPECT_EQ(host.callCount("fetchDependencyInfo"), 0) << "no object, no question";
    EXPECT_EQ(manager.noDependencies(), 1);

    struct Case {
        const char* what;
        uint32_t objectId;
        int hostResult;
        int created;
        size_t entries;
    };
    // An unused object and a failed call both leave noDependencies at 1. Only the result of
    // createDepList, 1 against 0, tells them apart.
    const Case cases[] = {
        {"a used object", 12, 0, 1, 2},
        {"an unused object", 99, 0, 1, 0},
        {"a failed call", 12, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, calls from the previous case would still be counted and the first recorded
        // call would be the wrong one.
        host.clearCalls();
        host.setResult("fetchDependencyInfo", c.hostResult);
        manager.setObject(c.objectId, 21, 7, u"m_orders", 1);
        EXPECT_EQ(manager.createDepList(), c.created);
        ASSERT_EQ(host.calls().size(), 1u);
        // The name given to setObject is not among the arguments of the call.
        EXPECT_EQ(host.calls()[0].joinedArgs(), std::to_string(c.objectId) + ", 21, 7, 1, null");
        const size_t got =
            manager.getInfo() != nullptr ? manager.getInfo()->getDependencyList().entries() : 0;
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(manager.noDependencies(), c.entries == 0 ? 1 : 0);
    }

    // The last case left the host failing with -1, so success must be restored before the next
    // request.
    host.setResult("fetchDependencyInfo", 0);
    DependentProbe object(12, 7, 1, 21, u"m_orders");
    manager.setObject(&object);
    EXPECT_EQ(manager.getInfo(), nullptr) << "a new object drops the list";
    EXPECT_EQ(manager.getObject(), &object);
    EXPECT_EQ(manager.isShortcut(), 0);
    ASSERT_EQ(manager.createDepList(), 1);
    ASSERT_NE(manager.getInfo(), nullptr);
    // The id 12 taken from the object leads to the stored list, whose second entry is s_returns.
    EXPECT_EQ(depFields(*manager.getInfo()->getDependencyList()[1]),
              depFields(*stored.getDependencyList()[1]));
    // An id of 0 puts the manager back to having no object, and updateDepList then returns 0.
    manager.setObject(0, 0, 0, QvUString(), 0);
    EXPECT_EQ(manager.getObject(), nullptr);
    EXPECT_EQ(manager.noDependencies(), 1);
    EXPECT_EQ(manager.updateDepList(), 0);
}

}  // namespace
