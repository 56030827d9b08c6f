// Initialisation properties: the list's guarantees (unique ids, counters, look-ups), status
// clearing, deep copy and replace, identity of two lists, and the INITPROP element.

#include "reposit/transformations/trinprop.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Builds a property for insert. The constructor takes no id, so it is set afterwards. The result
// is a raw pointer: a list that accepts it (insert returns 1) takes it over, while after a refusal
// (0) the caller still has to free it.
TRepInitProp* prop(uint32_t id, uint32_t index, const QvUChar* name, const QvUChar* value) {
    auto* p = new TRepInitProp(index, name, value);
    p->m_propId = id;
    return p;
}

// Collects ids in list order and includes deleted properties, so one call checks both membership
// and sequence.
std::vector<uint32_t> ids(const TRepInitProps& props) {
    std::vector<uint32_t> out;
    for (const TRepInitProp* p : *props.getProps()) out.push_back(p->m_propId);
    return out;
}

// Only the id decides whether a property is taken. B is refused because A already holds id 0,
// although its index, name and value differ, while C enters with the same index 1 that B carried.
// Id 0 counts as an ordinary id here, not as a missing one.
TEST(InitProps, InsertKeepsOrderAndSkipsATakenId) {
    TRepInitProps props;
    EXPECT_EQ(props.insert(prop(0, 2, u"A", u"1")), 1);
    // Held by a unique_ptr because the list refuses this property and so does not become its
    // owner. The accepted ones are passed as bare pointers.
    std::unique_ptr<TRepInitProp> second(prop(0, 1, u"B", u"2"));
    EXPECT_EQ(props.insert(second.get()), 0);
    EXPECT_EQ(props.insert(prop(5, 1, u"C", u"3")), 1);
    EXPECT_EQ(props.length(), 2);
    EXPECT_EQ(ids(props), (std::vector<uint32_t>{0, 5}));
    // A deleted property still holds its id.
    props.findById(5)->setDeleted(1);
    std::unique_ptr<TRepInitProp> again(prop(5, 9, u"D", u""));
    EXPECT_EQ(props.insert(again.get()), 0);
}

// The two kinds of look-up treat deletion differently. After id 2 is marked deleted, its name
// finds nothing, yet index 21 and id 2 still lead to the same object. Code that must see deleted
// entries has to search by index or id.
TEST(InitProps, NameLookupsSkipDeletedPropertiesIndexAndIdLookupsDoNot) {
    TRepInitProps props;
    EXPECT_EQ(1, props.insert(prop(1, 1, u"Path", u"/a")));
    EXPECT_EQ(1, props.insert(prop(2, 21, u"Mode", u"x")));
    props.findById(2)->setDeleted(1);
    // Names match without regard to case: PATH finds the property stored as Path.
    EXPECT_EQ(props.findByName(QvUString(u"PATH")), props.findById(1));
    EXPECT_EQ(props.findByName(QvUString(u"mode")), nullptr);
    EXPECT_EQ(props.findByIndex(21), props.findById(2));
    const QvUString name(u"path");
    EXPECT_EQ(props.findByName(&name), props.findById(1));
    RefAssertScope asserts;
    // The cast selects the pointer overload for a null argument. That overload answers nullptr and
    // raises one assertion, which the scope opened just before the call counts.
    EXPECT_EQ(props.findByName(static_cast<const QvUString*>(nullptr)), nullptr);
    EXPECT_EQ(asserts.count(), 1u);
}

// The setters can raise a counter but not lower it, and insert raises both counters as well. That
// way a number handed out next does not collide with one already in the list.
TEST(InitProps, CountersStayAboveEveryNumberSeen) {
    TRepInitProps props;
    EXPECT_EQ(1, props.insert(prop(3, 1, u"A", u"")));
    EXPECT_EQ(1, props.insert(prop(4, 2, u"B", u"")));
    EXPECT_EQ(1, props.insert(prop(9, 21, u"C", u"")));
    // Index 21 was seen on insert, so 5 changes nothing and the next index is 22. Passing 30 below
    // does raise the mark, giving 31.
    props.setHighestIndex(5);
    EXPECT_EQ(props.getNextIndex(), 22u);
    props.setHighestIndex(30);
    EXPECT_EQ(props.getNextIndex(), 31u);
    // The highest inserted id is 9, so 2 is ignored and the next id is 10.
    props.setHighestId(2);
    EXPECT_EQ(props.getNextId(), 10u);
}

TEST(InitProps, ClearingStatusKeepsDeletedPropertiesDeletedButSaved) {
    TRepInitProps props;
    // This flag belongs to the list itself, apart from the flags of its properties.
    // clearStatusFlags has to reset both levels.
    props.setModified(1);
    EXPECT_EQ(1, props.insert(prop(1, 1, u"A", u"")));
    EXPECT_EQ(1, props.insert(prop(2, 2, u"B", u"")));
    props.findById(1)->setNew(1);
    props.findById(1)->setModified(1);
    props.findById(2)->setDeleted(1);
    props.clearStatusFlags();
    EXPECT_FALSE(props.isModified());
    EXPECT_FALSE(props.findById(1)->isNew());
    EXPECT_FALSE(props.findById(1)->isModified());
    // Clearing does not revive or drop a deleted property. It stays in the list, still found by
    // id, and the saved mark records that the deletion has been stored.
    EXPECT_TRUE(props.findById(2)->isDeleted());
    EXPECT_TRUE(props.findById(2)->isSaved());

    TRepInitProp p;
    // Sets two separate slots to a nonzero value; the loop then runs over the whole array, so a
    // slot that clearEditFlags skipped would show.
    p.m_editFlags[0] = p.m_editFlags[4] = 3;
    p.clearEditFlags();
    for (int flag : p.m_editFlags) EXPECT_EQ(flag, 0);
}

TEST(InitProps, CopyIsIndependentAndReplaceFollowsTheSource) {
    TRepInitProps props;
    EXPECT_EQ(1, props.insert(prop(1, 1, u"A", u"a")));
    EXPECT_EQ(1, props.insert(prop(2, 2, u"B", u"b")));
    // A deleted property has to travel too: the copy keeps id 2 together with its deleted mark.
    props.findById(2)->setDeleted(1);
    // Raises the counter above the ids present. The copy must answer 8; a counter worked out again
    // from ids 1 and 2 would give 3, so this shows that the mark itself is carried over.
    props.setHighestId(7);
    // copy returns a new list that the caller owns, hence the unique_ptr.
    std::unique_ptr<TRepInitProps> copy(props.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ids(*copy), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(copy->findById(2)->isDeleted());
    EXPECT_NE(copy->findById(1), props.findById(1));
    EXPECT_EQ(copy->getNextId(), 8u);
    // Changing the copy must not reach the source, which holds only if each list has its own
    // property objects.
    copy->findById(1)->m_value = u"changed";
    EXPECT_EQ(props.findById(1)->m_value, QvUString(u"a"));

    TRepInitProps target;
    // Gives the target content that the source lacks. After the replace id 9 must be gone, so
    // replaceObject swaps the content instead of merging it.
    EXPECT_EQ(1, target.insert(prop(9, 1, u"Z", u"z")));
    EXPECT_EQ(target.replaceObject(&props, 0, nullptr), 1);
    EXPECT_EQ(ids(target), (std::vector<uint32_t>{1, 2}));
    // The replaced list holds properties of its own and shares no pointers with the source, so
    // either list can be freed first.
    EXPECT_NE(target.findById(1), props.findById(1));
}

// Each property of the first list must have a partner in the second, found by name. Position plays
// no part: the second list holds the same two properties in reverse order and with other letter
// case, and still counts as identical.
TEST(InitProps, IdentityIsOneSidedByNameIgnoringCaseAndValueExactly) {
    TRepInitProps first, second;
    EXPECT_EQ(1, first.insert(prop(1, 1, u"Path", u"/a")));
    EXPECT_EQ(1, first.insert(prop(2, 2, u"Mode", u"x")));
    EXPECT_EQ(1, second.insert(prop(2, 2, u"MODE", u"x")));
    EXPECT_EQ(1, second.insert(prop(1, 1, u"path", u"/a")));
    EXPECT_EQ(TRepInitProps::areInitPropsIdentical(&first, &second), 1);
    // An extra property in the second list goes unnoticed when the first is the left argument, but
    // with the arguments swapped Extra has no partner and the answer is 0. A caller that needs
    // true equality must ask both ways.
    EXPECT_EQ(1, second.insert(prop(3, 3, u"Extra", u"e")));
    EXPECT_EQ(TRepInitProps::areInitPropsIdentical(&first, &second), 1);
    EXPECT_EQ(TRepInitProps::areInitPropsIdentical(&second, &first), 0);
    // Values are compared exactly, unlike names: /A and /a differ.
    second.findById(1)->m_value = u"/A";
    EXPECT_EQ(TRepInitProps::areInitPropsIdentical(&first, &second), 0);
    // Two null lists are identical, while a null list does not match one with content.
    EXPECT_EQ(TRepInitProps::areInitPropsIdentical(nullptr, nullptr), 1);
    EXPECT_EQ(TRepInitProps::areInitPropsIdentical(&first, nullptr), 0);
}

TEST(InitProps, ElementCarriesUserDefinedAsTheNegationOfBuiltIn) {
    TRefRepository host(u"REP");
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"TRANSFORMATION");
    TRepInitProps props;
    // The raw pointer is kept so that the flag and the description can be set before the list
    // takes the property over.
    TRepInitProp* builtIn = prop(1, 1, u"Path", u"/a");
    builtIn->m_builtIn = 1;
    builtIn->m_description = u"where";
    EXPECT_EQ(1, props.insert(builtIn));
    EXPECT_EQ(1, props.insert(prop(2, 21, u"Mine", u"v")));
    EXPECT_EQ(1, props.insert(prop(3, 22, u"Gone", u"v")));
    // A deleted property gets no element, which is why only two of the three properties appear in
    // the expected rows.
    props.findById(3)->setDeleted(1);
    TXMLExportContext context(&host, nullptr, nullptr, nullptr);
    // Export reports success with 0, whereas insert and constructUsing report it with 1.
    ASSERT_EQ(props.exportXMLNode(&root, context, nullptr), 0);
    std::vector<std::vector<QvUString>> rows;
    // The end of the sibling chain is an empty node, not a null pointer, so isEmpty ends the walk.
    for (TXMLNode child = root.getFirstChild(); !child.isEmpty(); child = child.getNextSibling()) {
        const TXMLDOMNode* n = child.getDOMNode();
        rows.push_back({QvUString(n->getName()), QvUString(n->getAttribute(u"NAME")),
                        QvUString(n->getAttribute(u"VALUE")), QvUString(n->getAttribute(u"DESCRIPTION")),
                        QvUString(n->getAttribute(u"USERDEFINED"))});
    }
    // USERDEFINED is the inverse of m_builtIn: Path has 1 and is written NO, Mine has 0 and is
    // written YES. The rows follow the order of the list.
    const std::vector<std::vector<QvUString>> expected = {
        {u"INITPROP", u"Path", u"/a", u"where", u"NO"},
        {u"INITPROP", u"Mine", u"v", u"", u"YES"},
    };
    EXPECT_EQ(rows, expected);

    // Read back: USERDEFINED YES is no built-in property; unknown attributes are ignored.
    for (auto [word, builtIn] : {std::pair{u"YES", 0u}, std::pair{u"no", 1u}}) {
        // The two words also differ in case: YES must give 0 and the lower-case no must give 1, so
        // the reader accepts either spelling.
        TXMLElement e{QvUString(u"INITPROP")};
        e.addAttribute(QvUString(u"NAME"), QvUString(u"Mine"));
        e.addAttribute(QvUString(u"VALUE"), QvUString(u"v"));
        e.addAttribute(QvUString(u"USERDEFINED"), QvUString(word));
        e.addAttribute(QvUString(u"COLOUR"), QvUString(u"red"));
        // The context receives the address of this list, so it stays a named local that outlives
        // the context.
        TXMLAttributeList attributes = e.getXMLAttributes();
        zostrstream log;
        TImportContext context(QvUString(u"INITPROP"), 31, &attributes, nullptr, &host, &log, nullptr, nullptr, 0);
        TRepInitProp back;
        // 7 is neither possible result, so a 0 or 1 afterwards proves that constructUsing wrote
        // the flag and did not leave it alone.
        back.m_builtIn = 7;
        EXPECT_EQ(back.constructUsing(&context), 1);
        EXPECT_EQ(back.m_name, QvUString(u"Mine"));
        EXPECT_EQ(back.m_value, QvUString(u"v"));
        EXPECT_EQ(back.m_builtIn, builtIn);
        // The property was built without a repository and gets it from the import context.
        EXPECT_EQ(back.getRepository(), &host);
    }
}

}  // namespace
