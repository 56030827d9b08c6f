// The layout of a source's field tree: rebuilding the tree from stored ids, offsets and
// lengths with OCCURS and REDEFINES, levels, field numbers and stored ids, moving a field.

#include <gtest/gtest.h>

#include "reposit/platform/utils/ctypelen.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/source_target/tpicture.h"
#include "reposit/source_target/tsource.h"
#include "tests/reposit/source_target/source_fixture.h"

namespace {

using srctest::SourceTest;

// Checks both directions of a source's layout: fixOffsets turns a linked field tree into offsets,
// lengths, levels, field numbers and stored ids, and reorder or reorderNormal turns loose fields
// back into a tree from what was stored. The rebuilding tests therefore run fixOffsets first, then
// detach the tree, in some cases damage a stored id, and compare the resulting shape. Tests that
// depend on usage or C datatypes switch the definition's database type before laying out. The last
// tests move fields in a live tree and check that links, ids and offsets follow.
class SourceLayout : public SourceTest {
  protected:
    TSourceField* first() const { return dynamic_cast<TSourceField*>(source->getFirstField()); }
    // Detaches the tree, shuffles nothing, and gives its fields as a set sorted by id.
    TSourceFieldSortedVector* detach() {
        // All fields are gathered before any link is cut, because the loop below clears the very
        // links that hold the tree together.
        RWTValOrderedVector<TTableField*> all;
        source->getAllSourceFields(nullptr, all);
        auto* set = new TSourceFieldSortedVector;
        for (TTableField* f : all) {
            auto* sf = static_cast<TSourceField*>(f);
            // Only the pointers are cleared. The stored ids from fixOffsets stay in the fields,
            // and they are what reorder has to work from.
            sf->m_sibling = sf->m_firstChild = sf->m_parentField = nullptr;
            set->insert(sf);
        }
        // The source lets go of the tree here, so that its fields are reachable only through the
        // returned set, which the caller must free.
        source->setFirstField(nullptr);
        return set;
    }
};

TEST_F(SourceLayout, AnOccursGroupHoldsOneOccurrenceAndTheNextFieldFollowsAllOfThem) {
    TSourceField* head = text(u"HEAD", 4, nullptr, 1);
    TSourceField* group = add(field(u"ITEMS", 2));
    // The group's children take 6 + 4 = 10 bytes, so three occurrences fill 30 bytes from offset
    // 4, and TAIL starts at 34.
    group->m_occurs = 3;
    text(u"CODE", 6, group, 3);
    text(u"NAME", 4, group, 4);
    TSourceField* tail = text(u"TAIL", 2, nullptr, 5);
    source->fixOffsets();
    EXPECT_EQ(head->m_offset, 0u);
    EXPECT_EQ(group->m_offset, 4u);
    // The length is that of a single occurrence; the repeat count shows only in where the next
    // field starts.
    EXPECT_EQ(group->m_length, 10u);
    EXPECT_EQ(group->m_physicalLength, 10u);
    EXPECT_EQ(tail->m_offset, 34u);
    EXPECT_EQ(tail->m_physicalOffset, 34u);
    EXPECT_EQ(source->m_recordLength, 36u);
    EXPECT_EQ(source->m_physicalRecordLength, 36u);
}

TEST_F(SourceLayout, ARedefiningFieldOverlaysAndTheNextFollowsTheLonger) {
    TSourceField* a = text(u"A", 10, nullptr, 1);
    TSourceField* shorter = text(u"B", 4, nullptr, 2);
    // The lower-case name must still find field A, since names in a redefinition are matched
    // without regard to case.
    shorter->m_redefines = u"a";
    TSourceField* c = text(u"C", 3, nullptr, 3);
    TSourceField* longer = text(u"D", 8, nullptr, 4);
    longer->m_redefines = u"C";
    TSourceField* e = text(u"E", 1, nullptr, 5);
    TSourceField* stray = text(u"F", 2, nullptr, 6);
    stray->m_redefines = u"NOSUCH";
    source->fixOffsets();
    EXPECT_EQ(a->m_offset, 0u);
    EXPECT_EQ(shorter->m_offset, 0u);
    // A is 10 long and B only 4, so the shorter overlay does not pull the next field forward.
    EXPECT_EQ(c->m_offset, 10u);
    EXPECT_EQ(longer->m_offset, 10u);
    // D overlays C at 10 and is the longer of the two, 8 against 3, so E starts at 10 + 8 = 18.
    EXPECT_EQ(e->m_offset, 18u);
    EXPECT_EQ(stray->m_offset, 19u);  // no such field: laid out in sequence
}

TEST_F(SourceLayout, UsageFieldsTakeTheirStorageFromTheirPicture) {
    dbd->setDbType(srctest::kAlphaType, 0);
    TSourceField* amount = add(field(u"AMOUNT", 1));
    amount->m_dataType = 9002;
    amount->m_precision = 7;
    amount->m_scale = 2;
    // Seven packed digits and a sign nibble make eight half-bytes, which gives the physical length
    // of 4. The logical length is 9: the digits plus one place each for sign and decimal point.
    amount->m_usage = USAGE_COMP3 | USAGE_SIGNED;
    amount->m_occurs = 2;
    TSourceField* name = add(field(u"NAME", 2));
    name->m_dataType = 9001;
    name->m_precision = 5;
    name->m_usage = USAGE_DISPLAY;
    source->fixOffsets();
    EXPECT_EQ(amount->m_pictureText, QvUString(u"S9(5)V99"));
    EXPECT_EQ(amount->m_length, 9u);
    EXPECT_EQ(amount->m_physicalLength, 4u);
    // Logical and physical offsets advance separately over the two occurrences: 2 * 9 = 18 against
    // 2 * 4 = 8. Five more bytes for NAME end the physical record at 13.
    EXPECT_EQ(name->m_offset, 18u);
    EXPECT_EQ(name->m_physicalOffset, 8u);
    EXPECT_EQ(name->m_pictureText, QvUString(u"X(5)"));
    EXPECT_EQ(source->m_physicalRecordLength, 13u);
}

TEST_F(SourceLayout, AMalformedPictureNamesTheFieldAndTheRestIsStillLaidOut) {
    dbd->setDbType(srctest::kAlphaType, 0);
    TSourceField* head = text(u"HEAD", 4, nullptr, 1);
    head->m_usage = USAGE_DISPLAY;
    // A digit count beyond any precision gives a picture that cannot be read back.
    TSourceField* bad = add(field(u"BAD", 2));
    bad->m_dataType = 9002;
    bad->m_precision = 200000000;
    bad->m_usage = USAGE_DISPLAY;
    // The two lengths differ on purpose, so that the offsets of the next field show which one each
    // was built from.
    bad->m_length = 6;
    bad->m_physicalLength = 5;
    TSourceField* after = text(u"AFTER", 4, nullptr, 3);
    after->m_usage = USAGE_DISPLAY;
    source->fixOffsets();
    EXPECT_NE(source->getError().find(u"BAD"), QvUString::npos);
    // With no readable picture the lengths set beforehand stay in force, and AFTER lands at 4 + 6
    // = 10 logically and 4 + 5 = 9 physically.
    EXPECT_EQ(bad->m_length, 6u);
    EXPECT_EQ(bad->m_physicalLength, 5u);
    EXPECT_EQ(bad->m_offset, 4u);
    EXPECT_EQ(after->m_offset, 10u);
    EXPECT_EQ(after->m_physicalOffset, 9u);
    EXPECT_EQ(after->m_length, 4u);
    EXPECT_EQ(after->m_fieldNumber, 3u);
}

TEST_F(SourceLayout, DeletedFieldsAreUnnumberedAndLiveOnesCountDepthFirst) {
    TSourceField* a = add(field(u"A", 10));
    TSourceField* a1 = text(u"A1", 2, a, 11);
    TSourceField* gone = text(u"A2", 2, a, 12);
    TSourceField* a3 = text(u"A3", 2, a, 13);
    TSourceField* b = text(u"B", 2, nullptr, 14);
    gone->setDeleted(1);
    // A marker value that must survive, which shows that numbering passes over the deleted field
    // instead of clearing or reusing its number.
    gone->m_fieldNumber = 99;
    source->fixOffsets();
    // Numbers start at 1 and a parent is counted before its children. They are independent of the
    // ids, which run from 10 to 14 here.
    EXPECT_EQ(a->m_fieldNumber, 1u);
    EXPECT_EQ(a1->m_fieldNumber, 2u);
    EXPECT_EQ(a3->m_fieldNumber, 3u);
    EXPECT_EQ(b->m_fieldNumber, 4u);
    EXPECT_EQ(gone->m_fieldNumber, 99u);
    EXPECT_EQ(a1->m_nextFieldId, 13u);  // over the deleted one
    // A group stores the id of its first child, each field that of its next live sibling, and the
    // source that of its first field. Together these are enough to rebuild the tree.
    EXPECT_EQ(a->m_childFieldId, 11u);
    EXPECT_EQ(a->m_nextFieldId, 14u);
    EXPECT_EQ(source->m_firstFieldId, 10u);
    EXPECT_EQ(a3->m_offset, 2u);  // the deleted field takes no room
}

TEST_F(SourceLayout, AFlatRecordHasLevelZeroAndAGroupedOneStartsAtOne) {
    TSourceField* x = text(u"X", 2, nullptr, 1);
    TSourceField* y = text(u"Y", 2, nullptr, 2);
    // A stored level does not survive in a record without groups: the 5 must become 0.
    x->m_level = 5;
    source->fixOffsets();
    EXPECT_EQ(x->m_level, 0u);
    EXPECT_EQ(y->m_level, 0u);

    TSourceField* g = add(field(u"G", 3));
    TSourceField* inner = text(u"I", 2, g, 4);
    TSourceField* deeper = add(field(u"D", 5), g);
    TSourceField* leaf = text(u"L", 2, deeper, 6);
    inner->m_level = 5;
    source->fixOffsets();
    // Adding a group turns the flat record into a nested one, so X, laid out at level 0 a moment
    // ago, now moves to 1.
    EXPECT_EQ(x->m_level, 1u);
    EXPECT_EQ(g->m_level, 1u);
    EXPECT_EQ(inner->m_level, 5u);   // siblings share the deepest stored level
    EXPECT_EQ(deeper->m_level, 5u);
    // A child lies one below its parent's final level, 5 + 1, and not one below the parent's plain
    // depth.
    EXPECT_EQ(leaf->m_level, 6u);
}

TEST_F(SourceLayout, ReorderRebuildsTheTreeFromTheStoredIds) {
    TSourceField* a = add(field(u"A", 1));
    text(u"A1", 2, a, 3);
    text(u"A2", 2, a, 4);
    // B has a lower id than A's children, so the sorted set holds A, B, A1, A2, B1. Only the
    // stored child and next ids can restore the nesting.
    TSourceField* b = add(field(u"B", 2));
    text(u"B1", 2, b, 5);
    source->fixOffsets();
    std::unique_ptr<TSourceFieldSortedVector> set(detach());
    EXPECT_EQ(source->reorder(*set), 0);
    EXPECT_EQ(shape(first()), u"A(A1,A2),B(B1)");
    EXPECT_TRUE(source->getError().isEmpty());
}

TEST_F(SourceLayout, ReorderWithoutItsRootKeepsEveryFieldAndReportsIt) {
    TSourceField* a = add(field(u"A", 1));
    text(u"A1", 2, a, 3);
    text(u"B", 2, nullptr, 2);
    source->fixOffsets();
    std::unique_ptr<TSourceFieldSortedVector> set(detach());
    // No field has this id, so the walk has nowhere to begin.
    source->m_firstFieldId = 77;
    RefAssertScope asserts;
    // The result is 0 even for damaged ids; the problem is reported only through the error text,
    // which callers have to check.
    EXPECT_EQ(source->reorder(*set), 0);
    EXPECT_FALSE(source->getError().isEmpty());
    EXPECT_EQ(shape(first()), u"A,B,A1");  // all kept, at the top level in id order
}

TEST_F(SourceLayout, ReorderWithAChainIdNotInTheSetKeepsTheRest) {
    TSourceField* a = text(u"A", 2, nullptr, 1);
    text(u"B", 2, nullptr, 2);
    text(u"C", 2, nullptr, 3);
    source->fixOffsets();
    std::unique_ptr<TSourceFieldSortedVector> set(detach());
    a->m_nextFieldId = 40;  // B is no longer reached
    EXPECT_EQ(source->reorder(*set), 0);
    EXPECT_FALSE(source->getError().isEmpty());
    // C hung behind B in the chain and is cut off with it, yet both must be in the rebuilt tree.
    EXPECT_EQ(shape(first()), u"A,B,C");
}

TEST_F(SourceLayout, ReorderRefusesChainsThatLoop) {
    TSourceField* a = text(u"A", 2, nullptr, 1);
    TSourceField* b = text(u"B", 2, nullptr, 2);
    source->fixOffsets();
    std::unique_ptr<TSourceFieldSortedVector> set(detach());
    b->m_nextFieldId = 1;  // back to A
    // B is now both A's child and A's next sibling, and it leads back to A. Following these ids
    // blindly would never end or would link B twice.
    a->m_childFieldId = 2;
    EXPECT_EQ(source->reorder(*set), 0);
    EXPECT_FALSE(source->getError().isEmpty());
    EXPECT_EQ(shape(first()), u"A,B");
}

TEST_F(SourceLayout, ReorderNormalFindsTheRootByItsFieldNumber) {
    // The root has the highest id of the three, so it cannot be taken for the lowest one;
    // fixOffsets gives it field number 1.
    TSourceField* a = add(field(u"A", 9));
    text(u"A1", 2, a, 3);
    text(u"B", 2, nullptr, 2);
    source->fixOffsets();
    std::unique_ptr<TSourceFieldSortedVector> set(detach());
    TSourceFieldVector unsorted;
    // Copies the set backwards, as ids 9, 3, 2. Testing before the decrement lets the unsigned
    // index reach 0 without wrapping.
    for (size_t i = set->entries(); i-- > 0;) unsorted.append((*set)[i]);
    EXPECT_EQ(source->reorderNormal(unsorted), 0);
    EXPECT_EQ(shape(first()), u"A(A1),B");
}

TEST_F(SourceLayout, RelationalOffsetsFollowCAlignmentAndTheRecordIsPadded) {
    dbd->setDbType(srctest::kAlphaType, 0);
    ASSERT_EQ(dbd->isRelational(), 1);
    TSourceField* c = text(u"C", 3, nullptr, 1);
    c->m_cDataType = CTYPE_CHAR;
    c->m_length = 3;
    TSourceField* l = text(u"L", 0, nullptr, 2);
    l->m_cDataType = CTYPE_LONG;
    TSourceField* d = text(u"D", 0, nullptr, 3);
    d->m_cDataType = CTYPE_DOUBLE;
    TSourceField* s = text(u"S", 0, nullptr, 4);
    s->m_cDataType = CTYPE_SHORT;
    source->fixOffsets();
    std::unique_ptr<TSourceFieldSortedVector> set(detach());
    source->reorder(*set);
    EXPECT_EQ(c->m_offset, 0u);
    // C ends at 3 and the long is moved up to 4. It ends at 8, where the double fits without a
    // gap, and the short follows at 16.
    EXPECT_EQ(l->m_offset, 4u);
    EXPECT_EQ(d->m_offset, 8u);
    EXPECT_EQ(s->m_offset, 16u);
    // The short ends at 18, and the record is padded to the next multiple of 8, which is 24.
    EXPECT_EQ(source->m_recordLength, CRTSGetAlignedFieldOffset(CTYPE_RECORD_ALIGN, 18));
    EXPECT_EQ(source->m_recordLength, 24u);
}

TEST(SourceCTypes, AlignmentAndLengths) {
    EXPECT_EQ(CRTSGetAlignedFieldOffset(CTYPE_LONG, 5), 8u);
    EXPECT_EQ(CRTSGetAlignedFieldOffset(CTYPE_CHAR, 5), 5u);
    EXPECT_EQ(CRTSGetAlignedFieldOffset(CTYPE_RECORD_ALIGN, 9), 16u);
    // An unknown C datatype leaves the offset as it is, while the length look-up below gives 0 for
    // it.
    EXPECT_EQ(CRTSGetAlignedFieldOffset(9999, 7), 7u);
    EXPECT_EQ(CRTSGetCDatatypeLength(CTYPE_WCHAR, 5), 10u);
    // The count matters for character types only: five wide characters take 10 bytes, but a double
    // stays at 8.
    EXPECT_EQ(CRTSGetCDatatypeLength(CTYPE_DOUBLE, 5), 8u);
    EXPECT_EQ(CRTSGetCDatatypeLength(9999, 5), 0u);
    EXPECT_EQ(CRTSGetDatatypeLength(9001, 12, 0), 12u);
    EXPECT_EQ(CRTSGetDatatypeLength(9004, 10, 0), 10u);
    EXPECT_EQ(CRTSGetDatatypeLength(4, 10, 0), 4u);
    EXPECT_EQ(CRTSGetDatatypeLength(12, 30, 0), 30u);
}

TEST_F(SourceLayout, MovingTheOnlyChildLeavesTheGroupEmpty) {
    TSourceField* g = add(field(u"G", 1));
    TSourceField* only = text(u"C", 2, g, 2);
    TSourceField* b = text(u"B", 2, nullptr, 3);
    source->fixOffsets();
    // A null parent means the top level, and the last argument is the field to insert before.
    EXPECT_EQ(source->moveField(only, nullptr, b), 1);
    EXPECT_EQ(shape(first()), u"G,C,B");
    EXPECT_EQ(g->m_firstChild, nullptr);
    EXPECT_EQ(only->m_parentField, nullptr);
    // Zero stands for no child; a stale 2 here would make a later reorder put the field back under
    // G.
    EXPECT_EQ(g->m_childFieldId, 0u);
    EXPECT_EQ(only->m_fieldNumber, 2u);
}

TEST_F(SourceLayout, MovingAtTheTopLevelAndIntoAGroup) {
    TSourceField* a = text(u"A", 2, nullptr, 1);
    TSourceField* b = text(u"B", 2, nullptr, 2);
    TSourceField* g = add(field(u"G", 3));
    TSourceField* c = text(u"C", 2, g, 4);
    source->fixOffsets();
    // This call answers 0 for success, whereas moveField below answers 1.
    EXPECT_EQ(source->iMoveField(b, a), 0);
    EXPECT_EQ(shape(first()), u"B,A,G(C)");
    // With no field to insert before, the moved one goes to the end of its level.
    EXPECT_EQ(source->iMoveField(b, nullptr), 0);
    EXPECT_EQ(shape(first()), u"A,G(C),B");
    EXPECT_EQ(source->moveField(a, g, c), 1);
    EXPECT_EQ(shape(first()), u"G(A,C),B");
    EXPECT_EQ(source->moveField(b, g, nullptr), 1);
    EXPECT_EQ(shape(first()), u"G(A,C,B)");
    // A and C take 2 bytes each ahead of it inside the group, so the move has laid the record out
    // again.
    EXPECT_EQ(b->m_offset, 4u);
    EXPECT_EQ(source->m_firstFieldId, 3u);
}

}  // namespace
