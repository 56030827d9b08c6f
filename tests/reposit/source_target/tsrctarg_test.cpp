// The table model: its archive block, groups, names, copy and replace, comparison and revert.

#include "reposit/source_target/tsrctarg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/xml/exphlp.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refcallback.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/repository/msgs_testutil.h"
#include "tests/reposit/source_target/tables_host.h"
#include "tests/support/classlist.h"

namespace {

using msgs_test::blockTags;
using Bytes = std::vector<char>;
using Tags = std::vector<short>;

// The table's own block comes after the repository-object and extensible-object blocks.
constexpr int kTableBlock = 2;

// Serializes one object as an archive root and copies the bytes out before the archive is
// destroyed. A failed write gives an empty vector, so callers that go on to loop over the bytes
// must check for that first.
Bytes srcTargWriteRoot(const TObject& object, QvArchContext* context = nullptr) {
    std::unique_ptr<QvBufferArchive> w(QvBufferArchive::newInstance(256, 0));
    w->setArchContext(context);
    if (w->writeRootObject(&object) != 0) return {};
    return Bytes(w->getBuffer(), w->getBuffer() + w->getSize());
}

// Gives null when the read fails. Otherwise the caller owns the object.
std::unique_ptr<TObject> srcTargReadRoot(const Bytes& bytes, QvArchContext* context = nullptr) {
    QvBufferArchive r(bytes.data(), bytes.size());
    r.setArchContext(context);
    return std::unique_ptr<TObject>(r.readRootObject());
}

// Null means that the bytes could not be read or that they held an object of another class, so
// callers check the result before using it.
template <class T>
std::unique_ptr<T> tsrctargRoundTrip(const TObject& object) {
    std::unique_ptr<TObject> back = srcTargReadRoot(srcTargWriteRoot(object));
    return std::unique_ptr<T>(dynamic_cast<T*>(back.release()));
}

class TableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue({{51115, u"51115 %s"},
                           {51126, u"51126 %s"},
                           {32819, u"32819"},
                           {61013, u"61013"},
                           {32031, u"32031 %s"},
                           {32193, u"32193 %s %s"},
                           {32174, u"32174 %s %s %s %d"},
                           {51243, u"51243"}});
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // The fixture owns the table and the caller gets a plain pointer. Growing the vector moves the
    // owning pointers but not the tables, so earlier results stay valid until the test ends.
    TestTable* newTable(const QvUString& name = u"ORDERS") {
        tables.push_back(std::make_unique<TestTable>());
        TestTable* t = tables.back().get();
        t->changeReposit(&host);
        t->setName(name);
        t->setDisplayErrors(0);
        return t;
    }

    // Declared before the tables so that it is destroyed after them, as they point to it.
    TRefRepository host;
    std::vector<std::unique_ptr<TestTable>> tables;
};

// ==== archive ====

TEST_F(TableTest, BareTableWritesItsTagsInOrderAndReadsBackEqual) {
    TestTable* t = newTable(u"BARE");
    // Leaves the version properties, tag 23, out of the block. The next test keeps them and finds
    // that tag in its list.
    t->dropVersionParts();
    t->setBusinessName(u"Bare table");
    t->setDescription(u"d");
    t->m_objectType = 2;
    // The ids and numbers from here on are distinct, 11 to 19, so two members swapped between
    // writer and reader would show up.
    t->m_objectId = 11;
    t->m_subjectId = 12;
    t->m_firstFieldId = 13;
    t->setCreateInfo(14);
    t->setInstanceName(u"inst");
    t->m_extraId1 = 15;
    t->m_extraId2 = 16;
    t->m_fileId = 17;
    t->setVersionNumber(18, 1);
    t->setUTCRefTime(19, 1);
    EXPECT_EQ(blockTags(*t, kTableBlock), (Tags{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 14, 15, 16, 18, 19, 20, 21, 22, 25,
                                                26, 27}));
    auto back = tsrctargRoundTrip<TestTable>(*t);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getName(), t->getName());
    EXPECT_EQ(back->getBusinessName(), t->getBusinessName());
    EXPECT_EQ(back->getDescription(), t->getDescription());
    EXPECT_EQ(back->getObjectType(), 2u);
    EXPECT_EQ(back->getObjectId(), 11u);
    EXPECT_EQ(back->getSubjectId(1), 12u);
    EXPECT_EQ(back->m_firstFieldId, 13u);
    EXPECT_EQ(back->getCreateInfo(), 14u);
    EXPECT_EQ(back->getInstanceName(), QvUString(u"inst"));
    EXPECT_EQ(back->m_extraId1, 15u);
    EXPECT_EQ(back->m_extraId2, 16u);
    EXPECT_EQ(back->m_fileId, 17u);
    EXPECT_EQ(back->getVersionNumber(1), 18u);
    EXPECT_EQ(back->getUTCRefTime(1), 19u);
    // No group vector was written and none is made on reading. An empty vector is a different
    // state, checked two tests below.
    EXPECT_EQ(back->getGroups(), nullptr);
}

TEST_F(TableTest, OwnedPartsAddTheirTagsAndTheFlatFileComesBeforeItsId) {
    TestTable* t = newTable();
    t->setFlatFileObject(new TRepFileDesc);
    t->makeEmptyGroupVector();
    const Tags tags = blockTags(*t, kTableBlock);
    // Tag 17 is there although the group vector is empty: its presence decides, not its length.
    // The tags do not simply rise either, since 28 precedes 27.
    EXPECT_EQ(tags, (Tags{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28,
                          27}));
}

TEST_F(TableTest, EmptyGroupVectorReadsBackEmptyNotNull) {
    TestTable* t = newTable();
    t->makeEmptyGroupVector();
    auto back = tsrctargRoundTrip<TestTable>(*t);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getGroups(), nullptr);
    EXPECT_EQ(back->getGroups()->entries(), 0u);
}

TEST_F(TableTest, DeletedGroupsTravelInOrderWithTheirTable) {
    TestTable* t = newTable();
    t->addNewGroup(u"IN1", 1, TTableGroup::GROUP_INPUT);
    TTableGroup* gone = t->addNewGroup(u"IN2", 2, TTableGroup::GROUP_INPUT);
    t->addNewGroup(u"OUT", 3, TTableGroup::GROUP_OUTPUT);
    // Deleting marks the group and leaves it in the vector, so the archive has three groups to
    // carry. The result 1 says that the group was found.
    EXPECT_EQ(1, t->deleteGroup(gone));
    auto back = tsrctargRoundTrip<TestTable>(*t);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->getGroups(), nullptr);
    ASSERT_EQ(back->getGroups()->entries(), 3u);
    const QvUString names[] = {u"IN1", u"IN2", u"OUT"};
    for (size_t i = 0; i < 3; ++i) {
        TTableGroup* g = (*back->getGroups())[i];
        EXPECT_EQ(g->getName(), names[i]);
        // The back pointer must lead to the table that was read, not to the one that was written.
        EXPECT_EQ(g->getTable(), back.get());
        EXPECT_EQ(g->isDeleted() != 0, i == 1);
    }
    // Deleted groups count towards the highest id, so a table that was read does not hand out an
    // old id again.
    EXPECT_EQ(back->getHighestGroupId(), 3u);
}

// The base blocks of a table, then a table block the test writes itself.
Bytes scriptedTable(const std::function<void(QvArchive&)>& block) {
    TestTable base;
    return msgs_test::writeScripted(kTestTableClassId, [&](QvArchive& ar) {
        // The qualified call skips the virtual override, so just the base blocks are written and
        // the scripted block takes the place of the table's own.
        base.TExtensibleObject::serialize(ar);
        ar.writeObjectBegin();
        block(ar);
        ar.writeObjectEnd();
    });
}

TEST_F(TableTest, UnknownTagsAreSkipped) {
    const Bytes bytes = scriptedTable([](QvArchive& ar) {
        // Three tags without a meaning stand between and before the known tags 2 and 5: a gap in
        // the range, one above it and a negative one. The reader must step over each value and
        // still find the known ones.
        ar.writeString(7, QvUString(u"never written"));
        ar.writeString(2, QvUString(u"NAMED"));
        ar.writeUInt(40, 99);
        ar.writeInt(-3, 1);
        ar.writeUInt(5, 77);
    });
    // Skipping is silent, so the assertion count must stay at 0 as well.
    RefAssertScope asserts;
    auto back = srcTargReadRoot(bytes);
    auto* t = dynamic_cast<TestTable*>(back.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getName(), QvUString(u"NAMED"));
    EXPECT_EQ(t->getObjectId(), 77u);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(TableTest, ArchivedVersionPropertiesReplaceTheConstructedOnes) {
    // A new table already has version properties of its own. The archived object with version 7
    // has to take their place.
    TRepVersionProps props;
    props.setVersionNumber(7);
    const Bytes bytes = scriptedTable([&](QvArchive& ar) { ar.writeObject(23, &props); });
    auto back = srcTargReadRoot(bytes);
    auto* t = dynamic_cast<TestTable*>(back.get());
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->getVersionProps(1), nullptr);
    EXPECT_EQ(t->getVersionProps(1)->getVersionNumber(), 7u);
}

// A block that carries an owned member twice keeps the second and frees the first (the
// sanitizer's leak check holds the rest of this test).
TEST_F(TableTest, OwnedMemberMetTwiceKeepsTheLaterObject) {
    // Each row pairs a tag with a maker, which builds an object marked with n, and a check that
    // tells which object the table holds.
    struct Case {
        short tag;
        std::function<TObject*(int)> make;
        std::function<bool(TestTable&, int)> holds;
    };
    const Case cases[] = {
        {11,
         [](int n) {
             auto* s = new TRepShortCut;
             s->m_objectId = static_cast<uint32_t>(n);
             return s;
         },
         [](TestTable& t, int n) { return t.getShortcutObject() && t.getShortcutObject()->m_objectId == uint32_t(n); }},
        {13,
         [](int n) {
             auto* a = new TRepObjectAttr;
             a->setValue(QvUString::format(u"%d", n));
             return a;
         },
         [](TestTable& t, int n) {
             return t.getAttributes() && t.getAttributes()->getAttrValue() == QvUString::format(u"%d", n);
         }},
        {23,
         [](int n) {
             auto* v = new TRepVersionProps;
             v->setVersionNumber(static_cast<uint32_t>(n));
             return v;
         },
         [](TestTable& t, int n) { return t.getVersionProps(1)->getVersionNumber() == uint32_t(n); }},
        {28,
         [](int n) {
             auto* f = new TRepFileDesc;
             f->setSkipRows(static_cast<uint32_t>(n));
             return f;
         },
         [](TestTable& t, int) { return t.getFlatFileObject() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // These stay with the test. The table gets new objects built from the archived contents,
        // so freeing the originals does not touch it.
        std::unique_ptr<TObject> first(c.make(1)), second(c.make(2));
        const Bytes bytes = scriptedTable([&](QvArchive& ar) {
            ar.writeObject(c.tag, first.get());
            ar.writeObject(c.tag, second.get());
        });
        auto back = srcTargReadRoot(bytes);
        auto* t = dynamic_cast<TestTable*>(back.get());
        ASSERT_NE(t, nullptr);
        // Two objects arrive under one tag and the one marked 2 must be left.
        EXPECT_TRUE(c.holds(*t, 2));
    }
}

// A table with every owned part, for the hostile-input checks.
std::unique_ptr<TestTable> fullTable(TRefRepository& host) {
    auto t = std::make_unique<TestTable>();
    t->setName(u"FULL");
    t->addNewGroup(u"G1", 1, TTableGroup::GROUP_INPUT);
    // The deleted group makes the archive carry that state too, next to the live one.
    EXPECT_EQ(1, t->deleteGroup(t->addNewGroup(u"G2", 2, TTableGroup::GROUP_OUTPUT)));
    t->setShortcutObject(new TRepShortCut);
    auto* attr = new TRepObjectAttr;
    attr->setValue(QvUString(u"v"));
    t->setAttributeTree(attr);
    t->setFlatFileObject(new TRepFileDesc);
    t->getInvalidateRefs()->insert(new TInvalidateRef(1, 2, 3, 4));
    (void)host;
    return t;
}

TEST_F(TableTest, EveryTruncationFailsCleanlyAndFlippedBytesNeverCrash) {
    auto t = fullTable(host);
    const Bytes whole = srcTargWriteRoot(*t);
    // A failed write gives no bytes, and then both loops below would pass without checking
    // anything.
    ASSERT_FALSE(whole.empty());
    auto back = srcTargReadRoot(whole);
    ASSERT_NE(back, nullptr);
    // Writing the table read back must give the same bytes, which covers the owned parts without
    // comparing them one by one.
    EXPECT_EQ(srcTargWriteRoot(*back), whole);
    // Damaged input may raise assertions. They are collected here and their number is not checked.
    RefAssertScope asserts;
    // The cuts run from no bytes at all to one byte short, so the complete archive is left out.
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_EQ(srcTargReadRoot(cut), nullptr) << "cut at " << n;
    }
    for (size_t i = 0; i < whole.size(); ++i) {
        Bytes flipped = whole;
        // The mask is not zero, so the byte always changes. For example 0x00 becomes 0x5A and 0x11
        // becomes 0x4B.
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
        (void)srcTargReadRoot(flipped);  // any outcome but a crash or a leak
    }
}

TEST_F(TableTest, GroupOfAnotherKindInTheGroupListFailsTheRead) {
    TRepShortCut notAGroup;
    const Bytes bytes = scriptedTable([&](QvArchive& ar) {
        // Tag 17 is the group list. The element is a readable object but no group, so the read has
        // to fail as a whole and may not skip it the way it skips an unknown tag.
        const unsigned h = ar.writeArrayBegin(17, 1);
        ar.writeArrayElement(&notAGroup);
        ar.writeArrayEnd(h);
    });
    EXPECT_EQ(srcTargReadRoot(bytes), nullptr);
}

// ==== groups ====

TEST_F(TableTest, GroupIdsRiseAfterTheHighestIsDeleted) {
    TestTable* t = newTable();
    t->addNewGroup(u"A", 1, TTableGroup::GROUP_INPUT);
    TTableGroup* b = t->addNewGroup(u"B", 2, TTableGroup::GROUP_INPUT);
    ASSERT_EQ(b->getId(), 2u);
    EXPECT_EQ(t->deleteGroup(b), 1);
    // The highest id is worked out again after the deletion. Group B with id 2 still counts, so
    // the next id is 3 and not 2 again.
    t->setHighestGroupId();
    EXPECT_EQ(t->nextGroupId(), 3u);
    // This group lives on the stack and was not added to the table, so the call must report 0 and
    // leave it alone.
    TTableGroup stranger;
    EXPECT_EQ(t->deleteGroup(&stranger), 0);
}

TEST_F(TableTest, DeletedGroupsEscapeLookupsByIdNameAndOrderOnly) {
    TestTable* t = newTable();
    // The group gets no id before it is added. Looking for id 0 finds nothing, since 0 stands for
    // no group.
    auto* zero = new TTableGroup;
    zero->setName(u"ZERO");
    zero->setOrder(5);
    t->addGroup(zero);
    EXPECT_EQ(t->getGroup(0u), nullptr);
    EXPECT_EQ(zero->getTable(), t);
    EXPECT_NE(zero->isNew(), 0);

    t = newTable();
    // This group takes slot 0 and id 1, so InGroup gets slot 1 and id 2. Slot, id and order then
    // differ enough to show which one a lookup uses.
    t->addNewGroup(u"Other", 2, TTableGroup::GROUP_OUTPUT);
    TTableGroup* in = t->addNewGroup(u"InGroup", 1, TTableGroup::GROUP_INPUT);
    TestField* f = t->addField(u"F1", TTableField::PORT_INPUT, in->getId());
    EXPECT_EQ(t->getGroup(in->getId()), in);
    EXPECT_EQ(t->getGroup(QvUString(u"INGROUP")), in);
    EXPECT_EQ(t->getGroupFromOrder(1), in);
    EXPECT_EQ(t->getGroupId(u"ingroup"), in->getId());
    EXPECT_EQ(t->getGroupCount(), 2);

    EXPECT_EQ(1, t->deleteGroup(in));
    EXPECT_EQ(t->getGroup(in->getId()), nullptr);
    EXPECT_EQ(t->getGroup(QvUString(u"InGroup")), nullptr);
    EXPECT_EQ(t->getGroupFromOrder(1), nullptr);
    EXPECT_EQ(t->getGroupCount(), 1);
    // The slot number still counts deleted groups, so the group is found at 1 as before.
    EXPECT_EQ(t->getGroupNo(in), 1);
    // Asked through a live field, the deleted group is still returned. Once the field is deleted
    // too, the answer is null.
    EXPECT_EQ(t->getGroup(static_cast<const TTableField*>(f)), in);
    f->setDeleted(1);
    EXPECT_EQ(t->getGroup(static_cast<const TTableField*>(f)), nullptr);
    // areGroupsValid walks deleted groups too: its name check still runs on them.
    in->setName(u"bad name");
    EXPECT_EQ(t->areGroupsValid(0), 0);
}

TEST_F(TableTest, GroupOrderAlongTheFieldsDecidesValidity) {
    struct Case {
        const char* name;
        std::vector<uint32_t> fieldGroups;  // input group of each field, in chain order
        int valid;
        const char* error;
    };
    const Case cases[] = {
        {"orders 1, 1, 2", {1, 1, 2}, 1, ""},
        {"order 2 then 1", {2, 1}, 0, "32819"},
        {"unknown group", {1, 9}, 0, "61013"},
        {"ungrouped fields only", {0, 0}, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTable* t = newTable();
        t->addNewGroup(u"FIRST", 1, TTableGroup::GROUP_INPUT);
        t->addNewGroup(u"SECOND", 2, TTableGroup::GROUP_INPUT);
        int i = 0;
        // FIRST has id 1 and order 1, SECOND id 2 and order 2, so the numbers in the rows serve as
        // ids and orders alike. No group has id 9, and 0 makes a field without a group or port
        // type.
        for (uint32_t g : c.fieldGroups)
            t->addField(QvUString::format(u"F%d", i++), g ? TTableField::PORT_INPUT : 0, g);
        EXPECT_EQ(t->areGroupsValid(0), c.valid);
        EXPECT_EQ(t->getError(), QvUString(QvUString::format(u"%hs", c.error)));
    }
    TestTable* noGroups = newTable();
    // A table without a group vector has nothing to break and counts as valid.
    EXPECT_EQ(noGroups->areGroupsValid(0), 1);
}

TEST_F(TableTest, OutputGroupsAreCheckedApartFromInputGroups) {
    TestTable* t = newTable();
    t->addNewGroup(u"IN", 2, TTableGroup::GROUP_INPUT);
    t->addNewGroup(u"OUT", 1, TTableGroup::GROUP_OUTPUT);
    // Along the chain come orders 2 and 1. Taken together they would fall and fail, but the first
    // is an input order and the second an output order, so each run has one entry.
    t->addField(u"A", TTableField::PORT_INPUT, 1, 0);
    t->addField(u"B", TTableField::PORT_OUTPUT, 0, 2);
    EXPECT_EQ(t->areGroupsValid(0), 1);
    t->addNewGroup(u"OUT0", 0, TTableGroup::GROUP_OUTPUT);
    // Now the output run is 1 for B and then 0 for C. It falls, so the check fails.
    t->addField(u"C", TTableField::PORT_OUTPUT, 0, 3);
    EXPECT_EQ(t->areGroupsValid(0), 0);
    EXPECT_EQ(t->getError(), QvUString(u"32819"));
}

TEST_F(TableTest, GroupNamesAreUniqueAmongLiveGroupsIgnoringCase) {
    TestTable* t = newTable();
    TTableGroup* a = t->addNewGroup(u"Alpha", 1, TTableGroup::GROUP_INPUT);
    TTableGroup* b = t->addNewGroup(u"Beta", 2, TTableGroup::GROUP_INPUT);
    // The clash is reported on the table, not on the group, and the group keeps its name.
    EXPECT_EQ(b->iSetName(u"ALPHA"), -1);
    EXPECT_EQ(t->getError(), QvUString(u"51126 ALPHA"));
    EXPECT_EQ(b->getName(), QvUString(u"Beta"));
    // A group does not clash with itself, so changing the case of its own name is allowed.
    EXPECT_EQ(a->iSetName(u"alpha"), 0);
    EXPECT_EQ(a->getName(), QvUString(u"alpha"));
    // Deletion frees the name for the other group.
    EXPECT_EQ(1, t->deleteGroup(a));
    EXPECT_EQ(b->iSetName(u"Alpha"), 0);
}

TEST_F(TableTest, GroupFieldsFollowTheChainAndTheLiveFlag) {
    TestTable* t = newTable();
    // The group is both input and output: A joins it through its input id and B through its output
    // id, while X belongs to neither side.
    TTableGroup* g = t->addNewGroup(u"G", 1, TTableGroup::GROUP_INPUT | TTableGroup::GROUP_OUTPUT);
    TestField* a = t->addField(u"A", 1, 1);
    t->addField(u"X", 1, 0);
    TestField* b = t->addField(u"B", 2, 0, 1);
    b->setDeleted(1);
    RWTValOrderedVector<TTableField*> out;
    // With 0 the deleted B is listed too, with 1 just the live A. The second call finds one entry
    // and not three, so the list is emptied before it is filled.
    EXPECT_EQ(g->getGroupFields(&out, 0), 0);
    EXPECT_EQ(out.entries(), 2u);
    EXPECT_EQ(g->getGroupFields(&out, 1), 0);
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(g->getGroupFields(nullptr, 1), -1);
    EXPECT_EQ(g->getTypeText(), QvUString(u"INPUT/OUTPUT"));
}

// ==== GROUP element ====

struct GroupXml {
    // The import context gets both members by address, so this object has to live as long as the
    // context does.
    TXMLAttributeList attributes;
    zostrstream log;
};

// Exports the group and reads the element back into a fresh group: the import result.
// change names one attribute to set (added when the export left it out).
struct AttrChange {
    // A null name means that no attribute is changed.
    const QvUChar* name = nullptr;
    const QvUChar* value = nullptr;
};

// Returns -1 if the export fails, 0 if the group refuses the element, 1 for a clean import and 2
// for an import that left an error in the context.
int reimport(TTableGroup& from, TTableGroup& into, TRefRepository& host, std::vector<QvUString>* attrNames = nullptr,
             AttrChange change = {}) {
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"R");
    TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
    TXMLNode node;
    if (from.exportXMLNode(&root, exportContext, &node) != 0) return -1;
    TXMLElement e{QvUString(u"GROUP")};
    const TXMLDOMNode* dom = node.getDOMNode();
    bool changed = false;
    for (unsigned i = 0; i < dom->getAttributeCount(); ++i) {
        const QvUString name(dom->getAttributeName(i));
        // The value is swapped in place, so a changed attribute keeps its position among the
        // others.
        if (change.name && name == change.name) {
            e.addAttribute(name, QvUString(change.value));
            changed = true;
        } else {
            e.addAttribute(name, QvUString(dom->getAttributeValue(i)));
        }
        if (attrNames) attrNames->push_back(name);
    }
    if (change.name && !changed) e.addAttribute(QvUString(change.name), QvUString(change.value));
    GroupXml x;
    x.attributes = e.getXMLAttributes();
    TImportContext context(QvUString(u"GROUP"), 29, &x.attributes, nullptr, &host, &x.log, nullptr, nullptr, 0);
    const int result = into.constructUsing(&context);
    return result == 1 ? (context.getError() ? 2 : 1) : 0;
}

TEST_F(TableTest, GroupElementRoundTripsItsTypeBitsOrderAndTexts) {
    TTableGroup g;
    g.setName(u"G1");
    g.setDescription(u"desc");
    g.setOrder(12);
    g.setTypeFlags(TTableGroup::GROUP_INPUT | TTableGroup::GROUP_OUTPUT);
    std::vector<QvUString> names;
    TTableGroup back;
    ASSERT_EQ(reimport(g, back, host, &names), 1);
    // The list is exact: a group with an empty expression exports no EXPRESSION attribute. Once it
    // is set below, the attribute comes last.
    EXPECT_EQ(names, (std::vector<QvUString>{u"NAME", u"DESCRIPTION", u"ORDER", u"TYPE"}));
    EXPECT_EQ(back.getName(), QvUString(u"G1"));
    EXPECT_EQ(back.getDescription(), QvUString(u"desc"));
    EXPECT_EQ(back.getOrder(), 12u);
    // The input bit 1 and the output bit 2 add up to 3.
    EXPECT_EQ(back.getTypeFlags(), 3u);
    EXPECT_EQ(back.getTypeText(), QvUString(u"INPUT/OUTPUT"));

    g.setExpression(u"x > 1");
    names.clear();
    TTableGroup withExpression;
    ASSERT_EQ(reimport(g, withExpression, host, &names), 1);
    EXPECT_EQ(names.back(), QvUString(u"EXPRESSION"));
    EXPECT_EQ(withExpression.getExpression(), QvUString(u"x > 1"));
}

TEST_F(TableTest, GroupElementAttributesDecideImport) {
    struct Case {
        const char* name;
        const QvUChar* attr;
        const QvUChar* value;
        int result;
        uint32_t typeBits;
        uint32_t order;
    };
    // Type words count in either case and need no separator: DEFAULTINPUT gives 4 + 1 = 5. An
    // order may start with a plus, but 12a is refused and not read as 12.
    const Case cases[] = {
        {"lower-case output", u"TYPE", u"output", 1, 2, 3},
        {"default and input run together", u"TYPE", u"DEFAULTINPUT", 1, 5, 3},
        {"no type bit", u"TYPE", u"", 0, 0, 3},
        {"plus before the order", u"ORDER", u"+12", 1, 1, 12},
        {"letter after the order", u"ORDER", u"12a", 0, 1, 0},
        {"no name", u"NAME", u"", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTableGroup g;
        g.setName(u"G");
        g.setOrder(3);
        g.setTypeFlags(TTableGroup::GROUP_INPUT);
        TTableGroup back;
        const int r = reimport(g, back, host, nullptr, AttrChange{c.attr, c.value});
        // An import that left an error in the context, result 2, counts as accepted here just like
        // 1.
        EXPECT_EQ(r == 0 ? 0 : 1, c.result);
        // After a refusal the group's content is not checked, so the last two columns of such rows
        // have no effect.
        if (c.result) {
            EXPECT_EQ(back.getTypeFlags(), c.typeBits);
            EXPECT_EQ(back.getOrder(), c.order);
        }
    }
}

TEST_F(TableTest, GroupWithoutTypeExportsEmptyTypeAndFailsReimportWith32031) {
    TTableGroup g;
    g.setName(u"NOTYPE");
    g.setOrder(1);
    TTableGroup back;
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"R");
    TXMLExportContext exportContext(&host, nullptr, nullptr, nullptr);
    TXMLNode node;
    ASSERT_EQ(g.exportXMLNode(&root, exportContext, &node), 0);
    // The export accepts a group without a type bit and writes an empty text. The refusal comes on
    // import.
    EXPECT_EQ(QvUString(node.getDOMNode()->getAttribute(u"TYPE")), QvUString(u""));
    TXMLElement e{QvUString(u"GROUP")};
    for (unsigned i = 0; i < node.getDOMNode()->getAttributeCount(); ++i)
        e.addAttribute(QvUString(node.getDOMNode()->getAttributeName(i)),
                       QvUString(node.getDOMNode()->getAttributeValue(i)));
    TXMLAttributeList attributes = e.getXMLAttributes();
    zostrstream log;
    // The context is built here and not through reimport, since the test needs its error flag and
    // log.
    TImportContext context(QvUString(u"GROUP"), 29, &attributes, nullptr, &host, &log, nullptr, nullptr, 0);
    EXPECT_EQ(back.constructUsing(&context), 0);
    EXPECT_EQ(context.getError(), 1);
    // The log entry names the group, so the name has to be read before the missing type is
    // reported.
    EXPECT_EQ(log.str().contains(QvUString(u"32031 NOTYPE")), 1);
}

// ==== names ====

class NameCache : public TCacheManager {
  public:
    TRepositoryBase* getRepository() const override { return nullptr; }
    // Matches the name ignoring case and the type exactly, and gives the id of the first hit. The
    // result 0 means that no such object is known.
    unsigned getObjectId(const QvUString& name, unsigned objectType, unsigned, const QvUString*) override {
        for (const auto& [n, type, id] : m_objects)
            if (type == objectType && n.equalsIgnoreCase(name)) return id;
        return 0;
    }
    // Each entry holds a name, an object type and an object id, in that order.
    std::vector<std::tuple<QvUString, unsigned, unsigned>> m_objects;
};

TEST_F(TableTest, DisplayNameShowsTheBusinessNameWithOrWithoutTheName) {
    TestTable* t = newTable(u"Name");
    QvUString out;
    // Without a business name the plain name stands alone, with no brackets, although the flag
    // asks for both.
    t->getTableDisplayName(out, 1, 0);
    EXPECT_EQ(out, QvUString(u"Name"));
    t->setBusinessName(u"Bus");
    t->getTableDisplayName(out, 1, 0);
    EXPECT_EQ(out, QvUString(u"Bus (Name)"));
    t->getTableDisplayName(out, 0, 0);
    EXPECT_EQ(out, QvUString(u"Bus"));
}

TEST_F(TableTest, RenamingPassesForItsOwnNameAndFailsForAnothers) {
    TestTable* t = newTable(u"MINE");
    t->m_objectType = 2;
    t->m_objectId = 5;
    NameCache cache;
    // The table is type 2 with id 5, so the first entry is the table itself, the second another
    // object of its type and the third one of a different type.
    cache.m_objects = {{u"MINE", 2, 5}, {u"THEIRS", 2, 6}, {u"SOURCE", 1, 7}};
    EXPECT_EQ(t->iSetName(u"mine", &cache, 1), 0);
    EXPECT_EQ(t->iSetName(u"Theirs", &cache, 1), -1);
    EXPECT_EQ(t->getError(), QvUString(u"51115 Theirs"));
    // The refused name is not taken over, and the one set by the call before stays.
    EXPECT_EQ(t->getName(), QvUString(u"mine"));
    // SOURCE is known for type 1 only, so it is free for a table of type 2. The success also
    // clears the error of the refused call.
    EXPECT_EQ(t->iSetName(u"SOURCE", &cache, 1), 0);
    EXPECT_EQ(t->getError(), QvUString());
}

TEST_F(TableTest, ErrorsAreShownToTheHostAs205WhileDisplayIsOn) {
    RefCallbackScope callbacks;
    // The recorder is shared by the whole program, so messages from earlier tests are dropped
    // first.
    RefMessageRecorder::clear();
    TestTable* t = newTable();
    // newTable switches the display off, so it is switched on again for this one table.
    t->setDisplayErrors(1);
    // This table has no shortcut, so the question is answered with 0 and raises the one message
    // expected below.
    EXPECT_EQ(t->isShortCut(), 0);
    t->enableErrorDisplay(0);
    t->setError(QvUString(u"quiet"));
    t->setError(QvUString());
    ASSERT_EQ(RefMessageRecorder::messages().size(), 1u);
    EXPECT_EQ(RefMessageRecorder::messages()[0].code, 205);
    EXPECT_EQ(RefMessageRecorder::messages()[0].text, QvUString(u"51243"));
}

// ==== copy, replace, compare, revert ====

TEST_F(TableTest, ReplaceKeepsIdentityAndMatchesGroupsById) {
    TestTable* target = newTable(u"OLD");
    target->m_objectId = 10;
    target->m_subjectId = 20;
    target->setDescription(u"keep me");
    // Ids are counted per table, so this group gets id 1, the same as RENAMED in the source. That
    // shared id pairs them, although name, order and type differ.
    TTableGroup* kept = target->addNewGroup(u"SAME", 1, TTableGroup::GROUP_INPUT);
    target->addNewGroup(u"GONE", 2, TTableGroup::GROUP_INPUT);
    target->setShortcutObject(new TRepShortCut);

    TestTable* source = newTable(u"NEW");
    source->m_objectId = 99;
    source->m_subjectId = 98;
    source->setDescription(u"new text");
    TTableGroup* renamed = source->addNewGroup(u"RENAMED", 4, TTableGroup::GROUP_OUTPUT);
    ASSERT_EQ(renamed->getId(), kept->getId());
    source->addNewGroup(u"THIRD", 5, TTableGroup::GROUP_OUTPUT);
    source->addNewGroup(u"FOURTH", 6, TTableGroup::GROUP_OUTPUT);
    // FOURTH is deleted, so it must not come across and the target ends up with two groups.
    EXPECT_EQ(1, source->deleteGroup((*source->getGroups())[2]));
    source->setFlatFileObject(new TRepFileDesc);
    source->m_fileId = 0;

    ASSERT_EQ(target->replaceObject(source, TRepTable::REPLACE_KEEP_DESCRIPTION, nullptr), 1);
    EXPECT_EQ(target->getName(), QvUString(u"NEW"));
    EXPECT_EQ(target->getObjectId(), 10u);
    EXPECT_EQ(target->getSubjectId(1), 20u);
    EXPECT_EQ(target->getDescription(), QvUString(u"keep me"));
    ASSERT_EQ(target->getGroups()->entries(), 2u);
    // The paired group is updated in place, so a pointer to it stays valid. GONE, with id 2, gives
    // way to THIRD, which has the same id.
    EXPECT_EQ((*target->getGroups())[0], kept);
    EXPECT_EQ(kept->getName(), QvUString(u"RENAMED"));
    EXPECT_EQ((*target->getGroups())[1]->getName(), QvUString(u"THIRD"));
    EXPECT_EQ((*target->getGroups())[1]->getTable(), target);
    // The source has no shortcut, so the target loses the one it had.
    EXPECT_EQ(target->getShortcutObject(), nullptr);
    ASSERT_NE(target->getFlatFileObject(), nullptr);
    EXPECT_NE(target->getFlatFileObject(), source->getFlatFileObject());
    // The copied file description follows the target's subject id 20, not the 98 of the source.
    EXPECT_EQ(target->getFlatFileObject()->getFolderId(), 20u);

    // Without the keep flag the empty description is copied over the old one, and parts that the
    // source lacks are removed.
    ASSERT_EQ(target->replaceObject(newTable(u"PLAIN"), 0, nullptr), 1);
    EXPECT_EQ(target->getDescription(), QvUString());
    EXPECT_EQ(target->getGroups(), nullptr);
    EXPECT_EQ(target->getFlatFileObject(), nullptr);
}

TEST_F(TableTest, CopyDuplicatesOwnedPartsAndSkipsDeletedGroups) {
    TestTable* source = newTable(u"SRC");
    source->addNewGroup(u"LIVE", 1, TTableGroup::GROUP_INPUT);
    EXPECT_EQ(1, source->deleteGroup(source->addNewGroup(u"DEAD", 2, TTableGroup::GROUP_INPUT)));
    source->setShortcutObject(new TRepShortCut);
    auto* attr = new TRepObjectAttr;
    attr->setValue(QvUString(u"a"));
    source->setAttributeTree(attr);
    source->setFlatFileObject(new TRepFileDesc);
    source->getInvalidateRefs()->insert(new TInvalidateRef(1, 2, 3, 4));

    TestTable* copy = newTable(u"X");
    ASSERT_EQ(copy->copyObject(source, 0, nullptr), 1);
    EXPECT_EQ(copy->getName(), QvUString(u"SRC"));
    ASSERT_NE(copy->getGroups(), nullptr);
    ASSERT_EQ(copy->getGroups()->entries(), 1u);
    // Both tables free their own parts, so the copy needs objects of its own. Hence the pointers
    // must differ here and in the checks below, while the contents agree.
    EXPECT_NE((*copy->getGroups())[0], (*source->getGroups())[0]);
    EXPECT_EQ((*copy->getGroups())[0]->getTable(), copy);
    EXPECT_NE(copy->getShortcutObject(), nullptr);
    EXPECT_NE(copy->getShortcutObject(), source->getShortcutObject());
    EXPECT_NE(copy->getAttributes(), source->getAttributes());
    EXPECT_EQ(copy->getAttributes()->getAttrValue(), QvUString(u"a"));
    EXPECT_NE(copy->getFlatFileObject(), source->getFlatFileObject());
    EXPECT_NE(copy->getVersionProps(1), source->getVersionProps(1));
    EXPECT_EQ(copy->getInvalidateRefs()->entries(), 1u);
    EXPECT_NE((*copy->getInvalidateRefs())[0], (*source->getInvalidateRefs())[0]);
}

TEST_F(TableTest, ResetFreesWhatItDrops) {
    TestTable* t = newTable();
    t->setShortcutObject(new TRepShortCut);
    t->setFlatFileObject(new TRepFileDesc);
    t->addNewGroup(u"G", 1, 1);
    t->reset();
    EXPECT_EQ(t->getShortcutObject(), nullptr);
    EXPECT_EQ(t->getFlatFileObject(), nullptr);
    // The vector itself goes, not just its groups, so the table is back to having none.
    EXPECT_EQ(t->getGroups(), nullptr);
    EXPECT_EQ(t->m_tableKind, -1);
    // The version properties are the exception: a table still has them after a reset.
    EXPECT_NE(t->getVersionProps(1), nullptr);
}

TEST_F(TableTest, IdenticalNeedsOneObjectTypeAndEqualTextsIgnoringCase) {
    TestTable* source = newTable(u"Orders");
    source->m_objectType = 1;
    source->setDescription(u"Open orders");
    TestTable* target = newTable(u"Orders");
    target->m_objectType = 2;
    // Starting from -1 shows that the call writes the flag, even when the answer is 0.
    int comparable = -1;
    // Different object types can't be compared at all, so both the result and the flag are 0.
    EXPECT_EQ(source->isIdentical(target, comparable), 0);
    EXPECT_EQ(comparable, 0);
    TestTable* other = newTable(u"ORDERS");
    other->m_objectType = 1;
    other->setDescription(u"OPEN ORDERS");
    EXPECT_EQ(source->isIdentical(other, comparable), 1);
    EXPECT_EQ(comparable, 1);
    // Now the tables differ but can still be compared, so the result drops to 0 while the flag
    // stays 1.
    other->setDescription(u"closed");
    EXPECT_EQ(source->isIdentical(other, comparable), 0);
    EXPECT_EQ(comparable, 1);
}

class RecordingRevert : public TRevertManager {
  public:
    // Keeps the code and the name so that the test can check them after the revert.
    void reportWarning(unsigned code, const QvUString& name) override { warnings.emplace_back(code, name); }
    std::vector<std::pair<unsigned, QvUString>> warnings;
};

TEST_F(TableTest, RevertOfANewTableWarns137) {
    TestTable* t = newTable(u"FRESH");
    t->setNew(1);
    RecordingRevert manager;
    // A new table has no earlier state to go back to, so the revert gives 0 and warns with the
    // table's name. A modified table that is not new gives 1 below.
    EXPECT_EQ(t->doRevert(&manager, 1, 0), 0);
    ASSERT_EQ(manager.warnings.size(), 1u);
    EXPECT_EQ(manager.warnings[0].first, 137u);
    EXPECT_EQ(manager.warnings[0].second, QvUString(u"FRESH"));
    t->setNew(0);
    t->setModified(1);
    EXPECT_EQ(t->doRevert(&manager, 1, 0), 1);
}

}  // namespace

namespace {

TEST(SourceTargetClasses, EveryClassIsRegisteredUnderItsIdAndBase) {
    // The class list macro expands into one row per class, so a class added to that list is
    // checked here without a change to the test.
    expectClassesRegistered({REPOSIT_SRCTARG_CLASSES(CLASSLIST_ROW)});
    // The two abstract classes are never made by id.
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(CLASSID_TRepTable)->CreateObject(), nullptr);
    EXPECT_EQ(QvRuntimeClassManager::getRuntimeClass(CLASSID_TTableField)->CreateObject(), nullptr);
}

}  // namespace

namespace {

TEST(ExportHelpers, GroupIdLookUpSeesEveryGroupOfTheTable) {
    TestTable t;
    EXPECT_EQ(hasGroupWithId(&t, 1), 0);
    auto* g = new TTableGroup;
    // The id is set by hand before the group is added, because the lookup goes by id.
    g->setId(t.nextGroupId());
    t.addGroup(g);
    EXPECT_EQ(1, t.deleteGroup(g));
    // The deleted group is still found, unlike with the table's own getGroup, which gives null for
    // it.
    EXPECT_EQ(hasGroupWithId(&t, 1), 1);
    EXPECT_EQ(hasGroupWithId(&t, 2), 0);
}

}  // namespace
