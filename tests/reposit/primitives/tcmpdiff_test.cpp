// The comparison row: values and the difference mark, presence, copies and ownership of version
// records; and the generic comparers of attributes, description/value pairs and metadata
// extensions.

#include "reposit/primitives/tcmpdiff.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reposit/object/tattrobj.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/workflows/treptask.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"
#include "tests/reposit/primitives/tcmpdiff_kit.h"

using namespace cmptest;
using Strings = std::vector<std::string>;

namespace {

// A minimal repository object with a fixed display name and type. Rows built from objects take
// their shown text from getDispName and their object type from getObjectType, so these two
// overrides are enough to drive them.
class Named : public TRepositObject {
  public:
    explicit Named(const char* name, uint32_t type = 0) : m_name(name), m_type(type) {}
    QvUString getDispName() const override { return m_name; }
    uint32_t getObjectType() const override { return m_type; }

  private:
    QvUString m_name;
    uint32_t m_type;
};

// ---- rows ----

TEST(DiffRow, TwoSidedValuesCompareIgnoringCaseWithoutTrimming) {
    struct Case {
        const char16_t* first;
        const char16_t* second;
        bool marked;
    };
    // "Abc" and "aBC" match because case is ignored. "A" and "A " differ by the trailing blank
    // alone, which shows that nothing is trimmed before comparing. An empty text equals another
    // empty text but differs from "x".
    const Case cases[] = {{u"Abc", u"aBC", false}, {u"A", u"A ", true}, {u"", u"", false}, {u"x", u"", true}};
    for (const Case& c : cases) {
        TDiffNODE row;
        row.setValues(QvUString(c.first), QvUString(c.second), TDiffNODE::BOTH);
        // Names the pair in a failure message, since all cases share the same expectations.
        SCOPED_TRACE(utf8(QvUString(c.first)) + "|" + utf8(QvUString(c.second)));
        EXPECT_EQ(values(row.getFirstValues()), Strings{utf8(QvUString(c.first))});
        EXPECT_EQ(values(row.getSecondValues()), Strings{utf8(QvUString(c.second))});
        EXPECT_EQ(row.isDifferent(), c.marked ? 1 : 0);
        EXPECT_EQ(row.getNodeType(), TDiffNODE::BOTH);
    }
}

TEST(DiffRow, NumbersShowWithABlankEachSideAndCompareAsTexts) {
    TDiffNODE row;
    // Each number becomes a text with a blank on both sides before it is stored, so 5 and 7 give "
    // 5 " and " 7 ", and the mark follows from those texts differing.
    row.setValues(5u, 7u, TDiffNODE::BOTH);
    EXPECT_EQ(values(row.getFirstValues()), Strings{" 5 "});
    EXPECT_EQ(values(row.getSecondValues()), Strings{" 7 "});
    EXPECT_EQ(row.isDifferent(), 1);
    TDiffNODE one;
    // A value for one side still fills both columns: the absent side gets the placeholder "--",
    // which keeps the two lists the same length.
    one.setValues(9u, TDiffNODE::SECOND);
    EXPECT_EQ(values(one.getFirstValues()), Strings{"--"});
    EXPECT_EQ(values(one.getSecondValues()), Strings{" 9 "});
}

TEST(DiffRow, OneSidedValuesTakeThePresenceAndMarkUnlessBothSides) {
    TDiffNODE first;
    first.setValues(QvUString(u"x"), TDiffNODE::FIRST);
    EXPECT_EQ(first.getNodeType(), TDiffNODE::FIRST);
    EXPECT_EQ(values(first.getFirstValues()), Strings{"x"});
    EXPECT_EQ(values(first.getSecondValues()), Strings{"--"});
    EXPECT_EQ(first.isDifferent(), 1);

    TDiffNODE both(QvUString(u"r"), TDiffNODE::BOTH);
    // Passing NONE keeps the presence the row already has. The row was built as BOTH, so the
    // single value goes to both columns and no mark is set.
    both.setValues(QvUString(u"x"), TDiffNODE::NONE);
    EXPECT_EQ(both.getNodeType(), TDiffNODE::BOTH);
    EXPECT_EQ(values(both.getFirstValues()), Strings{"x"});
    EXPECT_EQ(values(both.getSecondValues()), Strings{"x"});
    EXPECT_EQ(both.isDifferent(), 0);

    // A mark once set stays: a later equal pair does not clear it.
    first.setValues(QvUString(u"a"), QvUString(u"a"), TDiffNODE::BOTH);
    EXPECT_EQ(first.isDifferent(), 1);
    // setValues appends rather than replaces: "x" from the first call and "a" from the second make
    // two entries.
    EXPECT_EQ(first.getFirstValues().entries(), 2u);
}

TEST(DiffRow, TwoSidedFormWithOneSideStoresThatSideOnly) {
    TDiffNODE row;
    // Both texts are passed, but the presence decides what is stored: "a" is dropped and the first
    // column shows the placeholder instead.
    row.setValues(QvUString(u"a"), QvUString(u"b"), TDiffNODE::SECOND);
    EXPECT_EQ(row.getNodeType(), TDiffNODE::SECOND);
    EXPECT_EQ(values(row.getFirstValues()), Strings{"--"});
    EXPECT_EQ(values(row.getSecondValues()), Strings{"b"});
    TDiffNODE none;
    // With NONE on a fresh row no side is present, so nothing is appended, not even a placeholder,
    // and no mark is set.
    none.setValues(QvUString(u"a"), QvUString(u"a"), TDiffNODE::NONE);
    EXPECT_EQ(none.getFirstValues().entries(), 0u);
    EXPECT_EQ(none.isDifferent(), 0);
}

TEST(DiffRow, BooleansShowCatalogueTextsAndMarkDifferentIntegers) {
    TDiffNODE row;
    // 1 and 2 are both nonzero and show the same true text, yet the row is marked because the
    // comparison uses the integers, not the texts. A marked row can therefore show two identical
    // values.
    row.setBoolValues(1, 2, 1, TDiffNODE::BOTH);
    EXPECT_EQ(values(row.getFirstValues()), Strings{msg(22728)});
    EXPECT_EQ(values(row.getSecondValues()), Strings{msg(22728)});
    EXPECT_EQ(row.isDifferent(), 1);

    // The kind picks a pair of catalogue messages, one for true and one for false.
    struct Case {
        unsigned char kind;
        int trueMsg, falseMsg;
    };
    // Kind 4 has its numbers the other way round: true is 22771 and false 22770, while kinds 1 to
    // 3 have true on the lower number. Kind 9 has no pair of its own and falls back to that of
    // kind 1.
    const Case kinds[] = {
        {1, 22728, 22729}, {2, 22772, 22773}, {3, 22774, 22775}, {4, 22771, 22770}, {9, 22728, 22729}};
    for (const Case& c : kinds) {
        TDiffNODE kindRow;
        // 0 on the first side gives the false text, and 5 on the second gives the true text, as
        // any nonzero value would.
        kindRow.setBoolValues(0, 5, c.kind, TDiffNODE::BOTH);
        EXPECT_EQ(values(kindRow.getFirstValues()), Strings{msg(c.falseMsg)}) << int(c.kind);
        EXPECT_EQ(values(kindRow.getSecondValues()), Strings{msg(c.trueMsg)}) << int(c.kind);
    }
    TDiffNODE one;
    // The argument order differs from setBoolValues: here the presence comes before the kind, so
    // swapping the last two would pick another side and another text pair.
    one.setBoolValue(0, TDiffNODE::FIRST, 3);
    EXPECT_EQ(values(one.getFirstValues()), Strings{msg(22775)});
    EXPECT_EQ(values(one.getSecondValues()), Strings{"--"});
}

TEST(DiffRow, ObjectConstructorsShowBothSidesAndEndWithBothPresent) {
    Named object("obj", 21);
    // Although FIRST is passed, the row ends as BOTH, and the missing object shows as an empty
    // text, not as "--". The empty text differs from "obj", which sets the mark. The final
    // argument 1 is what isRefObjects reports later.
    TDiffNODE firstOnly(QvUString(u"label"), TDiffNODE::FIRST, &object, nullptr, 1);
    EXPECT_EQ(firstOnly.getNodeType(), TDiffNODE::BOTH);
    EXPECT_EQ(values(firstOnly.getFirstValues()), Strings{"obj"});
    EXPECT_EQ(values(firstOnly.getSecondValues()), Strings{""});
    EXPECT_EQ(firstOnly.isDifferent(), 1);
    EXPECT_EQ(firstOnly.getObjType(), 21u);
    TRepositObject* a = nullptr;
    // Starts as a non-null pointer that is never dereferenced, so the null check below proves that
    // getRefObjects writes the output for an absent side instead of leaving it alone.
    TRepositObject* b = reinterpret_cast<TRepositObject*>(&firstOnly);
    firstOnly.getRefObjects(a, b);
    EXPECT_EQ(a, &object);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(firstOnly.canDrillDown(), 0);
    EXPECT_EQ(firstOnly.isRefObjects(), 1);

    // A second-only row passes its object as the first argument.
    TDiffNODE secondOnly(22700u, TDiffNODE::SECOND, &object, nullptr, 1);
    // A numeric label is looked up in the message catalogue, so the row carries the text and not
    // the number.
    EXPECT_EQ(utf8(secondOnly.getLabel()), msg(22700));
    EXPECT_EQ(values(secondOnly.getFirstValues()), Strings{""});
    EXPECT_EQ(values(secondOnly.getSecondValues()), Strings{"obj"});
    secondOnly.getRefObjects(a, b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, &object);

    // "OBJ" equals "obj" when case is ignored, so the row stays unmarked even though the object
    // types, 0 and 21, differ.
    Named other("OBJ");
    TDiffNODE both(QvUString(u"l"), TDiffNODE::BOTH, &object, &other, 0);
    EXPECT_EQ(both.isDifferent(), 0);
    EXPECT_EQ(both.isRefObjects(), 0);
}

TEST(DiffRow, NodeTypeIsTheBaseNarrowedToThePresentSides) {
    // In these codes 2 stands for the first side, 1 for the second and 3 for both. The result
    // keeps the bits of the base whose side is present: base 3 with only the first side gives 2.
    EXPECT_EQ(TDiffNODE::getNodeType(3, 1, 0), 2);
    EXPECT_EQ(TDiffNODE::getNodeType(3, 0, 1), 1);
    EXPECT_EQ(TDiffNODE::getNodeType(3, 1, 1), 3);
    EXPECT_EQ(TDiffNODE::getNodeType(3, 0, 0), 0);
    // Base 1 allows only the second side, but only the first is present, so no bit is left and the
    // result is 0.
    EXPECT_EQ(TDiffNODE::getNodeType(1, 1, 0), 0);
}

TEST(DiffRow, EqualityNeedsLabelObjectTypeAndTheWholeFlagWord) {
    TDiffNODE a(QvUString(u"x"), TDiffNODE::BOTH);
    TDiffNODE b(QvUString(u"x"), TDiffNODE::FIRST);
    // "other" and "OTHER" match when case is ignored, so this adds values and changes the presence
    // without setting the mark. The flag words of a and b therefore still agree.
    b.setValues(QvUString(u"other"), QvUString(u"OTHER"), TDiffNODE::BOTH);
    EXPECT_EQ(a == b, 1) << "values and presence take no part";
    // This pair differs and sets the mark in b, which is enough to break equality although label
    // and object type still match.
    b.setValues(QvUString(u"1"), QvUString(u"2"), TDiffNODE::BOTH);
    EXPECT_EQ(a == b, 0) << "flags differ";
    TDiffNODE c(QvUString(u"X"), TDiffNODE::BOTH);
    EXPECT_EQ(a == c, 0) << "labels compare with case";
    TDiffNODE d(QvUString(u"x"), TDiffNODE::BOTH);
    d.setObjType(5);
    EXPECT_EQ(a == d, 0);
}

TEST(DiffRow, ChildrenAreOwnedAndACopyTakesItsOwn) {
    auto parent = std::make_unique<TDiffNODE>(QvUString(u"p"), TDiffNODE::NONE);
    // The child list does not exist until the first child is added, so callers must expect null
    // here and not an empty list.
    EXPECT_EQ(parent->getChildList(), nullptr);
    TDiffNODE* child = parent->addChild(QvUString(u"c"), TDiffNODE::FIRST);
    ASSERT_NE(child, nullptr);
    // A grandchild, needed to show further down that copying goes deeper than one level.
    child->addChild(22706u, TDiffNODE::NONE);
    // insertChild takes over the heap row, so the caller must not delete it.
    parent->insertChild(new TDiffNODE(QvUString(u"d"), TDiffNODE::BOTH));
    EXPECT_EQ(labels(parent->getChildList()), (Strings{"c", "d"}));

    TDiffNODE copy(*parent);
    parent.reset();  // the copy must not share anything the original freed
    ASSERT_NE(copy.getChildList(), nullptr);
    EXPECT_EQ(labels(copy.getChildList()), (Strings{"c", "d"}));
    // The original tree is already gone, so reading the grandchild's label works only if the copy
    // duplicated the whole subtree.
    EXPECT_EQ(labels((*copy.getChildList())[0]->getChildList()), Strings{msg(22706)});

    TDiffNODE assigned;
    // Gives the target a child beforehand, so the check after the assignment shows that old
    // children are replaced and not added to.
    assigned.addChild(QvUString(u"old"), 0);
    assigned = copy;
    EXPECT_EQ(labels(assigned.getChildList()), (Strings{"c", "d"}));

    RefAssertScope asserts;
    // A null child is reported through one assertion and otherwise ignored, so the list keeps its
    // two entries.
    copy.insertChild(nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(copy.getChildList()->entries(), 2u);
}

TEST(DiffRow, VersionRecordsAreOwnedFreedOnceAndCopied) {
    // Allocated without a matching delete, because the row takes ownership in setRefObjects.
    auto* shared = new TRepFatVersionProps();
    shared->setVersionNumber(4);
    {
        TDiffNODE row;
        row.setRefObjects(shared, TDiffNODE::BOTH);  // one record on both sides
        EXPECT_EQ(row.isRepositObject(), 0);
        EXPECT_EQ(row.canDrillDown(), 1);
        TDiffNODE copy(row);
        TRepVersionProps* a = nullptr;
        TRepVersionProps* b = nullptr;
        copy.getRefObjects(a, b);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, shared) << "the copy owns a record of its own";
        // The copy keeps the sharing as well: one new record serves both sides, as in the source
        // row. The destructor must therefore notice equal pointers to avoid freeing the record
        // twice.
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->getVersionNumber(), 4u);
        // The wrong kind of reference is reported and leaves the outputs alone.
        RefAssertScope asserts;
        TRepositObject* o = nullptr;
        copy.getRefObjects(o, o);
        EXPECT_EQ(asserts.count(), 1u);
        EXPECT_EQ(o, nullptr);
    }  // ASan: both rows free their records exactly once

    Named object("o");
    TDiffNODE plain;
    // This object lives on the stack, so the row must merely refer to it. Unlike version records,
    // object references are not owned.
    plain.setRefObjects(&object, &object);
    EXPECT_EQ(plain.isRepositObject(), 1);
    // Replacing owned records by object references frees the records.
    plain.setRefObjects(new TRepVersionProps(), new TRepVersionProps());
    plain.setRefObjects(&object, TDiffNODE::SECOND);
    // Starts non-null so the check shows that the output for the empty first side is overwritten
    // with null.
    TRepositObject* a = &object;
    TRepositObject* b = nullptr;
    plain.getRefObjects(a, b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, &object);
}

// ---- attributes ----

TRepObjectAttr* attr(const char* name, const char* value, int type = 0, uint32_t partition = 0) {
    // The node is returned as a raw pointer, and whoever receives it must place it in a tree or
    // otherwise take ownership. Partition 0 means the attribute belongs to no named partition, and
    // type 5 is the one the tests use for booleans.
    auto* node = new TRepObjectAttr();
    node->setAttrName(QvUString(name));
    node->setValue(QvUString(value));
    node->setAttrType(type);
    node->setPartitionId(partition);
    return node;
}

// An owner with a tree built from a list of (group or leaf) nodes and named partitions.
class Owner : public IRepositAttrObject {
  public:
    explicit Owner(std::vector<std::string> partitions = {}) : m_partitions(std::move(partitions)) {}
    // The owner takes over the tree given to setRoot and deletes it through the root, so the test
    // must not free the nodes itself.
    ~Owner() override { delete m_root; }
    using IRepositAttrObject::getAllAttributes;
    // Call this once per owner: the destructor deletes only the root held at the end.
    void setRoot(TRepObjectAttr* root) { m_root = root; }
    // The whole tree is reachable through partition 0, and other ids get null. Which partition a
    // leaf belongs to is stored in the leaf, not in separate trees.
    TRepObjectAttr* getAttributeRoot(uint32_t partition) override {
        return partition == 0 ? m_root : nullptr;
    }
    uint32_t getNumberOfPartitions() override { return static_cast<uint32_t>(m_partitions.size()); }
    // An owner without a tree returns a new empty list, not null, so the caller can walk and free
    // the result the same way in both cases.
    RWTPtrOrderedVector<TRepObjectAttr>* getAllAttributes() override {
        return m_root != nullptr ? m_root->flattenTree() : new RWTPtrOrderedVector<TRepObjectAttr>();
    }
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                     const QvUChar*) override {
        // Counts the calls so that a test can check that one comparison validates each owner once.
        ++validations;
        // Sets the hidden mark during validation, the way a real owner might. If the comparison
        // reset hidden marks after this call, the attribute would wrongly take part again.
        if (m_root != nullptr && !hideName.empty())
            if (TRepObjectAttr* node = m_root->find(QvUString(hideName.c_str()))) node->setHidden(1);
        return 1;
    }
    int changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) override { return 0; }
    void setAttributes() override {}
    QvUString getPartitionName(uint32_t id) override {
        // Partition ids start at 1 while the vector starts at 0: with {"p1", "p2", "p3"}, id 2
        // gives "p2". Id 0 and ids above the count give an empty name.
        return id >= 1 && id <= m_partitions.size() ? QvUString(m_partitions[id - 1].c_str()) : QvUString();
    }
    QvUString getObjectName() override { return QvUString(u"owner"); }
    TRepositObject* getRepositObject() override { return nullptr; }

    int validations = 0;
    std::string hideName;

  private:
    std::vector<std::string> m_partitions;
    TRepObjectAttr* m_root = nullptr;
};

// Links nodes as siblings; the first becomes the chain's head.
TRepObjectAttr* chain(std::initializer_list<TRepObjectAttr*> nodes) {
    TRepObjectAttr* head = nullptr;
    TRepObjectAttr* last = nullptr;
    // For nodes a, b, c this sets the head to a, then links a to b and b to c. An empty list
    // returns null.
    for (TRepObjectAttr* node : nodes) {
        if (last == nullptr)
            head = node;
        else
            last->setNext(node);
        last = node;
    }
    return head;
}

TRepObjectAttr* group(const char* name, std::initializer_list<TRepObjectAttr*> children) {
    // A group is an attribute with an empty value whose children hang below it as one sibling
    // chain.
    TRepObjectAttr* node = attr(name, "");
    node->setChild(chain(children));
    return node;
}

TEST(CompareAttributes, EqualOwnersStillShowOneUnmarkedRowPerLeafUnderTheGroup) {
    Owner a, b;
    // The names pair up ignoring case. The Flag values "1" and "7" differ as texts, but as type 5
    // both read as true, so the leaf stays unmarked, unlike setBoolValues given two different
    // integers.
    a.setRoot(chain({attr("Speed", "1"), attr("Flag", "1", 5)}));
    b.setRoot(chain({attr("SPEED", "1"), attr("flag", "7", 5)}));
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareAttributes(&a, &b, rows.ptr(), 0, 0), 0);
    ASSERT_EQ(labels(rows.ptr()), Strings{msg(22700)});
    const RWTPtrOrderedVector<TDiffNODE>* leaves = rows[0]->getChildList();
    // The labels take the first owner's spelling, not "SPEED" and "flag".
    EXPECT_EQ(labels(leaves), (Strings{"Speed", "Flag"}));
    for (const TDiffNODE* leaf : *leaves) {
        EXPECT_EQ(leaf->isDifferent(), 0) << utf8(leaf->getLabel());
        EXPECT_EQ(leaf->getNodeType(), TDiffNODE::BOTH);
    }
    EXPECT_EQ(values((*leaves)[1]->getFirstValues()), Strings{msg(22728)}) << "booleans show as their text";
    EXPECT_EQ(a.validations, 1);
    EXPECT_EQ(b.validations, 1);
}

TEST(CompareAttributes, OwnersWithNothingTakingPartAddNoGroup) {
    Owner a, b;
    // Each owner hides its single attribute during validation. That leaves no leaf to show, and
    // the group row must not appear empty.
    a.hideName = "x";
    a.setRoot(attr("x", "1"));
    b.hideName = "y";
    b.setRoot(attr("y", "2"));
    Rows rows;
    TDiffNODE::compareAttributes(&a, &b, rows.ptr(), 0, 0);
    // validateAtts ran after the reset, so the hidden mark it set holds for this comparison.
    EXPECT_TRUE(rows.list.isEmpty());
    Owner empty;
    TDiffNODE::compareAttributes(&empty, nullptr, rows.ptr(), 0, 0);
    TDiffNODE::compareAttributes(nullptr, nullptr, rows.ptr(), 0, 0);
    EXPECT_TRUE(rows.list.isEmpty());
}

TEST(CompareAttributes, OneOwnerShowsEveryLeafOneSided) {
    Owner a;
    a.setRoot(chain({attr("p", "v")}));
    Rows rows;
    // With no first owner, the leaves of the remaining one count as present on the second side
    // only and are marked.
    TDiffNODE::compareAttributes(nullptr, &a, rows.ptr(), 1, 0);
    ASSERT_EQ(rows.list.entries(), 1u);
    const TDiffNODE* leaf = (*rows[0]->getChildList())[0];
    EXPECT_EQ(leaf->getNodeType(), TDiffNODE::SECOND);
    EXPECT_EQ(values(leaf->getFirstValues()), Strings{"--"});
    EXPECT_EQ(values(leaf->getSecondValues()), Strings{"v"});
    EXPECT_EQ(leaf->isDifferent(), 1);
}

TEST(CompareAttributes, PartitionedLeavesCarryThePartitionName) {
    Owner a({"p1", "p2", "p3"});
    Owner b({"q1", "q2", "q3"});
    // Size lies in partition 2 on both sides and forms a pair. Lone has no partition, and Extra
    // exists only in the second owner, in partition 3.
    a.setRoot(chain({attr("Size", "1", 0, 2), attr("Lone", "x")}));
    b.setRoot(chain({attr("size", "1", 0, 2), attr("Extra", "e", 0, 3)}));
    Rows rows;
    TDiffNODE::compareAttributes(&a, &b, rows.ptr(), 1, 0);
    ASSERT_EQ(rows.list.entries(), 1u);
    const RWTPtrOrderedVector<TDiffNODE>* leaves = rows[0]->getChildList();
    // The paired leaf gets its partition name in the label, taken from the first owner, hence "p2"
    // and not "q2". Extra keeps a plain label because its partition name goes into a second value
    // line instead.
    EXPECT_EQ(labels(leaves), (Strings{"Size(p2)", "Lone", "Extra"}));
    const TDiffNODE* lone = (*leaves)[1];
    EXPECT_EQ(lone->getNodeType(), TDiffNODE::FIRST);
    EXPECT_EQ(values(lone->getSecondValues()), Strings{"--"});
    // A second-only partitioned leaf: its partition line makes it a both-sides row, still marked.
    const TDiffNODE* extra = (*leaves)[2];
    EXPECT_EQ(extra->getNodeType(), TDiffNODE::BOTH);
    EXPECT_EQ(values(extra->getFirstValues()), (Strings{"--", ""}));
    EXPECT_EQ(values(extra->getSecondValues()), (Strings{"e", "q3"}));
    EXPECT_EQ(extra->isDifferent(), 1);

    Rows plain;
    TDiffNODE::compareAttributes(&a, &b, plain.ptr(), 0, 0);
    EXPECT_EQ(labels(plain[0]->getChildList()), (Strings{"Size", "Lone", "Extra"}))
        << "no names without the flag";
}

TEST(CompareAttributes, GroupsNestLeavesAndLeftoversGoUnderTheLastUnmatchedGroup) {
    // First:  G1{a, b}           Second: G1{a, c}, G2{d}, e
    RWTValOrderedVector<TRepObjectAttr*> first, second;
    // Not applicable, deleted or hidden attributes take no part anywhere.
    TRepObjectAttr* notApplicable = attr("na", "0");
    notApplicable->setFlags(0);
    TRepObjectAttr* deleted = attr("c", "0");
    deleted->setDeleted(1);
    TRepObjectAttr* hidden = attr("h", "0");
    hidden->setHidden(1);
    std::unique_ptr<TRepObjectAttr> t1(group("G1", {attr("a", "1"), notApplicable, attr("b", "2"), hidden}));
    std::unique_ptr<TRepObjectAttr> t3(deleted);
    // This deleted c stands ahead of the live c in the second list, so a search that failed to
    // skip deleted entries would meet it first. It belongs to no tree, which is why t3 owns it
    // separately.
    second.append(deleted);
    std::unique_ptr<TRepObjectAttr> t2(chain(
        {group("G1", {attr("a", "1"), attr("c", "3")}), group("G2", {attr("d", "4")}), attr("e", "5")}));
    // The temporary list is freed here, but its nodes still belong to the tree. The output holds
    // borrowed pointers, so t1 and t2 must outlive the lists.
    auto flatten = [](TRepObjectAttr* tree, RWTValOrderedVector<TRepObjectAttr*>& out) {
        std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(tree->flattenTree());
        for (TRepObjectAttr* node : *flat) out.append(node);
    };
    flatten(t1.get(), first);
    flatten(t2.get(), second);
    TDiffNODE parent;
    TDiffNODE::compareAttributes(&first, &second, &parent, nullptr, nullptr);
    // The leftover c belongs to G1, which both sides have, but is shown under the given row; d and
    // e follow the unmatched second-list group G2.
    EXPECT_EQ(labels(parent.getChildList()), (Strings{"G1", "c", "G2"}));
    const TDiffNODE* g1 = (*parent.getChildList())[0];
    // b has no partner but still lands under G1, its own group in the first list. The inapplicable
    // and hidden attributes leave no row.
    EXPECT_EQ(labels(g1->getChildList()), (Strings{"a", "b"}));
    EXPECT_EQ((*parent.getChildList())[1]->getNodeType(), TDiffNODE::SECOND);
    EXPECT_EQ(labels((*parent.getChildList())[2]->getChildList()), (Strings{"d", "e"}));
    // The second list starts with seven entries: the deleted c, then G1, a, c, G2, d and e.
    // Matching removes G1 and a, which leaves five, so callers must not expect their second list
    // back unchanged.
    EXPECT_EQ(second.entries(), 5u) << "the paired G1 and a are used up";
}

// ---- description/value pairs ----

using Pair = Scripted<TDescriptionValuePair>;

TEST(CompareDescriptionPairs, PairByKeyOrByNameAndSkipDeletedOnes) {
    struct Case {
        // Nonzero pairs entries by their key, zero by their name ignoring case.
        int matchById;
        Strings rows;
    };
    // By key, "one" (1) meets "uno" (1) and "ONE" (3) is left over. By name, "one" meets "ONE" and
    // "uno" is left over. "two" stays first-only both times because its counterpart is deleted. In
    // the row texts, t3 means both sides, t2 the first and t1 the second.
    const Case cases[] = {
        {1, {"one>uno t3 f1", "two>- t2 f0", "ONE>- t1 f0"}},
        {0, {"one>ONE t3 f0", "two>- t2 f0", "uno>- t1 f0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matchById);
        Pair one(1, u"one"), two(2, u"two"), uno(1, u"uno"), dos(3, u"ONE"), gone(2, u"two");
        gone.setDeleted(1);
        RWTPtrSortedVector<TDescriptionValuePair> first, second;
        first.insert(&one);
        first.insert(&two);
        second.insert(&uno);
        second.insert(&gone);
        second.insert(&dos);
        TDiffNODE parent;
        EXPECT_EQ(TDiffNODE::compareDescriptionValuePairs(first, second, &parent, c.matchById), 0);
        EXPECT_EQ(labels(parent.getChildList()), c.rows);
    }
}

TEST(CompareDescriptionPairs, ResultsAreOredAndEmptyListsAddNothing) {
    Pair a(1, u"a"), b(2, u"b");
    // The scripted pair returns this value from its comparison. Keys 1 and 2 do not match, so a
    // and b are compared one-sidedly, and the two results combine bit by bit: 1 | 4 = 5.
    a.answer = 1;
    b.answer = 4;
    RWTPtrSortedVector<TDescriptionValuePair> first, second;
    TDiffNODE parent;
    EXPECT_EQ(TDiffNODE::compareDescriptionValuePairs(first, second, &parent, 1), 0);
    // With nothing to compare, the parent does not even get an empty child list.
    EXPECT_EQ(parent.getChildList(), nullptr);
    first.insert(&a);
    second.insert(&b);
    EXPECT_EQ(TDiffNODE::compareDescriptionValuePairs(first, second, &parent, 1), 5);
}

// ---- metadata extensions ----

using Ext = Scripted<TRepMMDMetaExt>;

class NamedExt : public Ext {
  public:
    NamedExt(const char* name, uint32_t flags, uint32_t domain = 1, uint32_t vendor = 1) {
        setName(QvUString(name));
        setFlags(flags);
        setDomainId(domain);
        setVendorId(vendor);
    }
    QvUString getDispName() const override { return getName(); }
};

class Extensible : public TExtensibleObject {
  public:
    explicit Extensible(TRepositoryBase* repository) { changeReposit(repository); }
    // Takes the extension over.
    void add(TRepMMDMetaExt* ext) { addMetaExtVal(ext); }
};

TEST(MetaExtensionList, KeepsVisibleNonPluginExtensionsOfTheAskedDomain) {
    TRefRepository repository;
    auto* object = new Extensible(&repository);
    // Of the flag values used here, 0x04 alone is listed. 0x14 adds 0x10, which marks a plug-in
    // and excludes it, and 0x01 without 0x04 is left out as hidden.
    object->add(new NamedExt("shown", 0x04, 1, 1));
    object->add(new NamedExt("plugin", 0x14, 1, 1));
    object->add(new NamedExt("hidden", 0x01, 1, 1));
    object->add(new NamedExt("other", 0x04, 2, 1));
    auto* gone = new NamedExt("gone", 0x04, 1, 1);
    gone->setDeleted(1);
    object->add(gone);
    RWTPtrOrderedVector<TRepMMDMetaExt> out;
    out.append(gone);  // cleared first
    // Ids 0 and 0 ask for every domain, so "shown" and "other" remain. The plug-in, hidden and
    // deleted extensions are dropped whatever ids are asked for.
    EXPECT_EQ(TDiffNODE::getMMDMetaExtList(object, out, 0, 0), 2);
    EXPECT_EQ(out.entries(), 2u);
    EXPECT_EQ(TDiffNODE::getMMDMetaExtList(object, out, 1, 1), 1);
    EXPECT_EQ(utf8(out[0]->getName()), "shown");
    EXPECT_EQ(TDiffNODE::getMMDMetaExtList(object, out, 2, 0), 2) << "one id 0 takes every domain";
    Extensible bare(&repository);
    EXPECT_EQ(TDiffNODE::getMMDMetaExtList(&bare, out, 0, 0), 0);
    // The two entries from the call before are gone: the output is cleared even when the object
    // has no extensions.
    EXPECT_TRUE(out.isEmpty());
    delete object;
}

TRepMMDMxtnDomain* domain(const char* name, uint32_t id, uint32_t vendor = 1) {
    auto* d = new TRepMMDMxtnDomain();
    d->setName(QvUString(name));
    d->setDomainId(id);
    d->setVendorId(vendor);
    return d;
}

TEST(CompareMetaExtensions, DomainRowsComeOnlyForDomainsWithExtensions) {
    TRefRepository repository;
    // Domain 3 gets no extension from either object, so it must not produce a row although it
    // comes first in the repository's list.
    repository.mmdDomains().append(domain("Empty", 3));
    repository.mmdDomains().append(domain("Main", 1));
    repository.mmdDomains().append(domain("Second", 2));
    Extensible a(&repository), b(&repository);
    a.add(new NamedExt("Owner", 0x04, 1));
    a.add(new NamedExt("only", 0x04, 1));
    b.add(new NamedExt("OWNER", 0x04, 1));
    b.add(new NamedExt("new", 0x04, 2));
    Rows rows;
    EXPECT_EQ(TDiffNODE::compareMMDMetaExt(&a, &b, rows.ptr()), 0);
    ASSERT_EQ(labels(rows.ptr()), Strings{msg(22714)});
    const RWTPtrOrderedVector<TDiffNODE>* domains = rows[0]->getChildList();
    EXPECT_EQ(labels(domains), (Strings{"Main", "Second"}));
    for (const TDiffNODE* row : *domains) {
        EXPECT_EQ(row->getObjType(), 88u);
        // This holds for "Second" too, whose only extension comes from b. The one-sided presence
        // shows on the extension row below it, as t1.
        EXPECT_EQ(row->getNodeType(), TDiffNODE::BOTH) << "the domain exists on both sides";
    }
    EXPECT_EQ(labels((*domains)[0]->getChildList()), (Strings{"Owner>OWNER t3 f0", "only>- t2 f0"}));
    EXPECT_EQ(labels((*domains)[1]->getChildList()), Strings{"new>- t1 f0"});

    Rows oneSided;
    // With no first object the domains come from the second one's repository, and the domain rows
    // themselves become second-only.
    ASSERT_EQ(TDiffNODE::compareMMDMetaExt(nullptr, &b, oneSided.ptr()), 0);
    ASSERT_EQ(oneSided.list.entries(), 1u);
    for (const TDiffNODE* row : *oneSided[0]->getChildList())
        EXPECT_EQ(row->getNodeType(), TDiffNODE::SECOND);

    Extensible none1(&repository), none2(&repository);
    Rows nothing;
    EXPECT_EQ(TDiffNODE::compareMMDMetaExt(&none1, &none2, nothing.ptr()), 0);
    EXPECT_TRUE(nothing.list.isEmpty());
    EXPECT_EQ(repository.mmdDomains().entries(), 3u) << "the repository's list is not used up";
}

TEST(CompareMetaExtensions, ADomainListFailureEndsBeforeAnyRow) {
    TRefRepository good, bad;
    good.mmdDomains().append(domain("Main", 1));
    // Makes the domain query of the second repository fail, while the first one would succeed.
    bad.setResult("getAllMMDDomains", -1);
    Extensible a(&good), b(&bad);
    a.add(new NamedExt("x", 0x04, 1));
    Rows rows;
    // The failure code is passed on unchanged. The first side has a domain and an extension that
    // would give a row, so the empty result shows that both domain lists are fetched before any
    // row is added.
    EXPECT_EQ(TDiffNODE::compareMMDMetaExt(&a, &b, rows.ptr()), -1);
    EXPECT_TRUE(rows.list.isEmpty());
}

}  // namespace
