// Source fields: keys, shift state, attribute values, database-type conversion, ordering,
// the stored order of a field tree and the field's archive form.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "reposit/source_target/tpicture.h"
#include "reposit/source_target/tsource.h"
#include "tests/reposit/source_target/source_fixture.h"

namespace {

using srctest::SourceTest;

TEST(SourceFieldKeys, KeysSetAndClearTheirBits) {
    TSourceField f;
    EXPECT_EQ(f.m_portType, TTableField::PORT_OUTPUT);
    EXPECT_EQ(f.m_fieldKind, TTableField::KIND_SOURCE);
    f.setPrimaryKey(1);
    EXPECT_EQ(f.isPrimaryKey(), 1);
    // Making a field a primary key also makes it not null. Taking the key away does not undo that.
    EXPECT_EQ(f.m_nullType, 1u);
    f.setPrimaryKey(0);
    EXPECT_EQ(f.isPrimaryKey(), 0);
    EXPECT_EQ(f.m_nullType, 1u);  // stays not null
    f.setGeneratedPrimaryKey(1);
    // A generated primary key holds its own bit 0x100 together with the primary key bit 0x1, which
    // is why both are set here.
    EXPECT_EQ(f.m_keyType, 0x101u);
    EXPECT_EQ(f.isGeneratedPrimaryKey(), 1);
    f.setPeopleSoftKey(1);
    f.setForeignKey(1);
    // The two further keys add their bits to the earlier ones: 0x101 + 0x80 + 0x8 = 0x189.
    EXPECT_EQ(f.m_keyType, 0x189u);
    // A key type of 0 changes nothing while the second argument is 0. With 1 there it clears every
    // bit, so a caller has to ask for the clearing explicitly.
    EXPECT_EQ(f.iSetKey(0, 0, 0), 0);
    EXPECT_EQ(f.m_keyType, 0x189u);
    EXPECT_EQ(f.iSetKey(0, 1, 0), 0);
    EXPECT_EQ(f.m_keyType, 0u);
    EXPECT_EQ(f.iSetKey(0x8, 1, 0), 0);
    EXPECT_EQ(f.isForeignKey(), 1);
}

TEST(SourceFieldKeys, ShiftStateFiveIsShiftOut) {
    TSourceField f;
    EXPECT_EQ(f.getShiftState(), 0u);
    f.setShiftState(5);
    EXPECT_EQ(f.getShiftState(), 5u);
    EXPECT_NE(f.getShiftState(), 0u);
}

TEST_F(SourceTest, KeyTypesTheBaseRefusesOrTheTypeDoesNotListAreRefused) {
    // These texts consist of the message number and its arguments, so getError shows which rule
    // refused the key and with what value. TearDown empties the catalogue again.
    qvSetMsgCatalogue({{51281, u"51281 %u"}, {51282, u"51282 %u"}, {51283, u"51283 %u %u"}});
    dbd->setDbType(srctest::kAlphaType, 0);
    TSourceField* f = text(u"A", 4);
    EXPECT_EQ(f->canChangeKeyType(0), 1);
    EXPECT_EQ(f->canChangeKeyType(3), 0);
    EXPECT_EQ(source->getError(), QvUString(u"51281 3"));
    EXPECT_EQ(f->canChangeKeyType(0x40), 0);
    EXPECT_EQ(source->getError(), QvUString(u"51282 64"));
    // With the third argument set to 1, a refused key type gives -1 and the field keeps the key
    // type it had.
    EXPECT_EQ(f->iSetKey(0x40, 1, 1), -1);
    EXPECT_EQ(f->m_keyType, 0u);
    // 0x100 passes the base but is not among the type's key types.
    EXPECT_EQ(f->canChangeKeyType(0x100), 0);
    // The arguments are 1, the number of Alpha Tables, and 256, which is 0x100 in decimal.
    EXPECT_EQ(source->getError(), QvUString(u"51283 1 256"));
}

TEST_F(SourceTest, SettingAnAttributeMatchesItByIdWithinTheField) {
    TSourceField* f = text(u"A", 4, nullptr, 30);
    f->setFieldAttr(7, TTableFieldAttr::VALUE_INT, 3, u"");
    f->setFieldAttr(9, TTableFieldAttr::VALUE_TEXT, 0, u"x");
    ASSERT_NE(f->getFieldAttrs(), nullptr);
    EXPECT_EQ(f->getFieldAttrs()->entries(), 2u);
    // This writes the ids of the owner into the attributes; the table id 5 is the object id the
    // fixture gave the source.
    f->assignFieldIdToAttrs();
    EXPECT_EQ(f->getFieldAttr(7)->m_ownerTableId, 5u);
    // The owner ids changed; the value is still found and updated, not duplicated.
    f->setFieldAttr(7, TTableFieldAttr::VALUE_INT, 8, u"");
    EXPECT_EQ(f->getFieldAttrs()->entries(), 2u);
    EXPECT_EQ(f->getFieldAttr(7)->m_intValue, 8);
    EXPECT_EQ(f->getFieldAttr(7)->m_ownerKind, 1u);
    EXPECT_EQ(f->iGetFieldAttr(9)->m_textValue, QvUString(u"x"));
    // An id that was not set answers null, so callers have to test the result.
    EXPECT_EQ(f->getFieldAttr(11), nullptr);
}

TEST_F(SourceTest, AttributesFollowTheTypesCatalogueOrStayWhenItHasNone) {
    TSourceField* f = text(u"A", 4, nullptr, 30);
    // Attribute 2 is deliberately stored as text although Alpha Tables lists it as a number, and
    // 42 is in no list. One shows the change of type, the other the removal.
    f->setFieldAttr(2, TTableFieldAttr::VALUE_TEXT, 0, u"w");
    f->setFieldAttr(42, TTableFieldAttr::VALUE_INT, 1, u"");
    // Plain Records lists no field attributes: the values stay.
    f->initializeAttrs();
    EXPECT_EQ(f->getFieldAttrs()->entries(), 2u);
    // Alpha Tables lists 1 (text), 2 (number) and 3: 42 goes, 2 becomes a number, 1 and 3 come.
    dbd->setDbType(srctest::kAlphaType, 0);
    f->initializeAttrs();
    ASSERT_NE(f->getFieldAttrs(), nullptr);
    EXPECT_EQ(f->getFieldAttr(42), nullptr);
    ASSERT_NE(f->getFieldAttr(2), nullptr);
    EXPECT_EQ(f->getFieldAttr(2)->m_valueType, TTableFieldAttr::VALUE_INT);
    // Only the value type is switched. The old text stays in the attribute and is not turned into
    // a number.
    EXPECT_EQ(f->getFieldAttr(2)->m_textValue, QvUString(u"w"));
    EXPECT_NE(f->getFieldAttr(1), nullptr);
    EXPECT_NE(f->getFieldAttr(3), nullptr);
}

TEST_F(SourceTest, ChangingTheTypeSetsUsageAndDropsForeignKeys) {
    TSourceField* f = text(u"A", 20, nullptr, 30);
    f->m_nativeType = 1001;  // Plain Records "text"
    f->m_dataType = 12;
    f->setForeignKey(1);
    // The reference belongs to the foreign key, so it has to go back to 0 when the new type drops
    // the key.
    f->m_refFieldId = 44;
    // Alpha Tables has usage and allows no foreign keys.
    ASSERT_EQ(f->changeDbType(srctest::kAlphaType), 1);
    EXPECT_EQ(f->m_usage, uint32_t(USAGE_DISPLAY));
    EXPECT_EQ(f->isForeignKey(), 0);
    EXPECT_EQ(f->m_refFieldId, 0u);
    // The native type is translated into the range of the new database type. The test accepts any
    // value from 1101 to 1199 and leaves the exact choice to the conversion.
    EXPECT_GE(f->m_nativeType, 1101u);
    EXPECT_LE(f->m_nativeType, 1199u);
    // Back to a type without usage: usage and picture go.
    f->m_pictureText = u"X(20)";
    // The key is set directly although the current type allows none, so that the change back has a
    // foreign key to preserve.
    f->setForeignKey(1);
    ASSERT_EQ(f->changeDbType(srctest::kPlainType), 1);
    EXPECT_EQ(f->m_usage, 0u);
    EXPECT_TRUE(f->m_pictureText.isEmpty());
    EXPECT_EQ(f->isForeignKey(), 1);  // Plain Records allows them
}

TEST_F(SourceTest, ChangingTheTypeMakesTheNameValidAndUnique) {
    TSourceField* a = text(u"A_B", 4, nullptr, 30);
    // The obvious replacement for the space would give A_B, which the first field already has. The
    // conversion must therefore find a third name, and the test does not fix which.
    TSourceField* b = text(u"A B", 4, nullptr, 31);
    // Both need a native type that Plain Records knows, otherwise the conversion would fail before
    // the names matter.
    a->m_nativeType = b->m_nativeType = 1001;
    ASSERT_EQ(b->changeDbType(srctest::kAlphaType), 1);
    EXPECT_EQ(a->m_name, QvUString(u"A_B"));
    EXPECT_NE(b->m_name, QvUString(u"A B"));
    EXPECT_NE(b->m_name, QvUString(u"A_B"));
}

TEST_F(SourceTest, AnUnconvertibleNativeTypeIsReportedAndAnswersZero) {
    // The scope counts the asserts raised while it lives, so the expected report can be checked
    // with count().
    RefAssertScope asserts;
    TSourceField* f = text(u"A", 4, nullptr, 30);
    f->m_nativeType = 999999;
    EXPECT_EQ(f->changeDbType(srctest::kAlphaType), 0);
    EXPECT_GE(asserts.count(), 1u);
}

TEST_F(SourceTest, FieldsOfOneSourceCompareByFieldId) {
    TSourceField* a = text(u"A", 4, nullptr, 30);
    TSourceField* b = text(u"B", 4, nullptr, 31);
    EXPECT_EQ(*a < *b, 1);
    EXPECT_EQ(*b < *a, 0);
    EXPECT_EQ(*a == *b, 0);
    TSourceField loose;
    loose.m_fieldId = 30;
    loose.m_tableId = 9;  // another table, no source
    EXPECT_EQ(*a == loose, 0);
    // Field ids are equal but the tables are 5 and 9. The fields are then unequal and yet neither
    // is less than the other, so this comparison gives no order across tables.
    EXPECT_EQ(*a < loose, 0);
    EXPECT_EQ(loose < *a, 0);
    loose.m_tableId = 5;
    EXPECT_EQ(loose == *a, 1);  // one side lacks a source: the table ids decide
    TSourceField same;
    same.m_fieldId = 30;
    same.m_tableId = 9;
    // Neither side has a source now, and the table ids decide in the same way: 9 against 5 is
    // unequal, 5 against 5 is equal.
    EXPECT_EQ(same == loose, 0);
    same.m_tableId = 5;
    EXPECT_EQ(same == loose, 1);
}

// ---- stored order ----

class SourceTreeOrder : public SourceTest {
  protected:
    // A(A1, A2), B(B1) with stored ids that match the links.
    void build() {
        a = text(u"A", 0, nullptr, 1);
        a1 = text(u"A1", 2, a, 3);
        a2 = text(u"A2", 2, a, 4);
        b = text(u"B", 0, nullptr, 2);
        b1 = text(u"B1", 2, b, 5);
        // The pointers are turned into stored ids here: A gets next 2 and child 3, for example.
        // takeOutFromList rebuilds the tree from these ids, so they must be current before
        // flattening.
        source->fixOffsets();
    }
    TSourceField *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr, *b1 = nullptr;
};

std::u16string names(const TSourceFieldVector& list) {
    std::u16string out;
    for (const TSourceField* f : list) out += (out.empty() ? u"" : u",") + f->m_name.str();
    return out;
}

TEST_F(SourceTreeOrder, FlatteningListsALevelThenTheLastGroupsChildren) {
    build();
    TSourceFieldVector list;
    TSourceField::putIntoList(a, list);
    // A level is written out in full before any children, and its groups are then taken from the
    // last to the first. After A,B comes B's child B1, and A's children A1,A2 end the list.
    EXPECT_EQ(names(list), u"A,B,B1,A1,A2");
}

TEST_F(SourceTreeOrder, RebuildingTheFlatListGivesTheSameTree) {
    build();
    TSourceFieldVector list;
    TSourceField::putIntoList(a, list);
    TSourceField* root = nullptr;
    EXPECT_EQ(TSourceField::takeOutFromList(&list, root), 1);
    // The very same field objects are linked again, not copies of them, so pointers into the tree
    // stay valid.
    EXPECT_EQ(root, a);
    EXPECT_EQ(shape(root), u"A(A1,A2),B(B1)");
    EXPECT_EQ(a2->m_parentField, a);
    EXPECT_EQ(b1->m_parentField, b);
    EXPECT_EQ(b->m_parentField, nullptr);
}

TEST_F(SourceTreeOrder, FlatteningSkipsDeletedFields) {
    build();
    // A1 heads its chain, so the walk has to step over a deleted field and go on to A2 instead of
    // ending there.
    a1->setDeleted(1);
    source->fixOffsets();
    TSourceFieldVector list;
    TSourceField::putIntoList(a, list);
    EXPECT_EQ(names(list), u"A,B,B1,A2");
}

TEST_F(SourceTreeOrder, AListWhoseChainsEndEarlyKeepsTheRestAtTheTopLevel) {
    build();
    TSourceFieldVector list;
    TSourceField::putIntoList(a, list);
    b->m_nextFieldId = 0;
    a->m_nextFieldId = 0;  // A's chain now ends at A
    // From A neither a sibling nor a child can be reached any more, which leaves four of the five
    // fields unclaimed by the chain.
    a->m_childFieldId = 0;
    RefAssertScope asserts;
    TSourceField* root = nullptr;
    EXPECT_EQ(TSourceField::takeOutFromList(&list, root), 0);
    EXPECT_EQ(asserts.count(), 1u);
    // Nothing is destroyed: every field is still reachable.
    EXPECT_EQ(shape(root), u"A,B,B1,A1,A2");
}

TEST_F(SourceTest, AStoredOrderNestedBeyondAnyRecordIsCutAndKept) {
    constexpr uint32_t kCount = 1000;
    TSourceFieldVector list;
    for (uint32_t id = 1; id <= kCount; ++id) {
        TSourceField* f = field(u"F", id);
        // Each field names the following one as its child and the last names none, so the ids
        // describe a single branch 1000 levels deep.
        f->m_childFieldId = id < kCount ? id + 1 : 0;
        list.append(f);
    }
    RefAssertScope asserts;
    TSourceField* root = nullptr;
    EXPECT_EQ(TSourceField::takeOutFromList(&list, root), 0);
    EXPECT_EQ(asserts.count(), 1u);
    // Until now the fields belonged to no tree. Handing over the root lets the definition release
    // all of them in TearDown.
    source->setFirstField(root);  // owns them all from here
    size_t reached = 0, deepest = 0;
    // An explicit stack is used so that the check does not recurse. A sibling has the depth of its
    // field, a child one more, and the root counts as 1.
    std::vector<std::pair<TSourceField*, size_t>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [f, depth] = pending.back();
        pending.pop_back();
        ++reached;
        deepest = std::max(deepest, depth);
        if (f->m_sibling) pending.push_back({f->m_sibling, depth});
        if (f->m_firstChild) pending.push_back({f->m_firstChild, depth + 1});
    }
    // Both conditions are needed: the depth is cut to the limit, and no field is lost by the cut.
    EXPECT_EQ(reached, size_t(kCount));
    EXPECT_LE(deepest, kMaxSourceFieldDepth);
}

TEST(SourceTreeOrderEmpty, AnEmptyOrMissingListGivesNoRoot) {
    // The start value is not null on purpose, so the test shows that root is really written. It is
    // never dereferenced.
    TSourceField* root = reinterpret_cast<TSourceField*>(1);
    EXPECT_EQ(TSourceField::takeOutFromList(nullptr, root), 1);
    EXPECT_EQ(root, nullptr);
    TSourceFieldVector empty;
    EXPECT_EQ(TSourceField::takeOutFromList(&empty, root), 1);
    EXPECT_EQ(root, nullptr);
}

// ---- archive ----

TEST_F(SourceTest, AFieldReadsBackWithItsValuesAndAttributes) {
    TSourceField* f = text(u"AMOUNT", 7, nullptr, 30);
    f->m_sqlName = u"AMT";
    f->m_redefines = u"OTHER";
    f->m_level = 5;
    f->m_occurs = 3;
    f->m_keyType = 0x81;
    f->m_pictureId = 9;
    f->m_usage = 0x8107;
    f->m_extraWord = 11;
    f->m_hidden = 1;
    f->setFieldAttr(7, TTableFieldAttr::VALUE_INT, 3, u"");
    f->setFieldAttr(9, TTableFieldAttr::VALUE_TEXT, 0, u"x");
    f->setParentTable(nullptr);  // alone, without its source
    const srctest::Bytes bytes = srctest::writeSourceRoot(*f);
    auto back = srctest::readSourceRoot(bytes);
    auto* g = dynamic_cast<TSourceField*>(back.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_name, QvUString(u"AMOUNT"));
    EXPECT_EQ(g->m_sqlName, QvUString(u"AMT"));
    EXPECT_EQ(g->m_redefines, QvUString(u"OTHER"));
    EXPECT_EQ(g->m_level, 5u);
    EXPECT_EQ(g->m_occurs, 3u);
    EXPECT_EQ(g->m_keyType, 0x81u);
    EXPECT_EQ(g->m_usage, 0x8107u);
    EXPECT_EQ(g->m_hidden, 1);
    ASSERT_NE(g->getFieldAttrs(), nullptr);
    EXPECT_EQ(g->getFieldAttrs()->entries(), 2u);
    EXPECT_EQ(g->getFieldAttr(9)->m_textValue, QvUString(u"x"));
    // Writing the field again must give the same bytes. This also covers values not compared one
    // by one, such as the picture id and the extra word.
    EXPECT_EQ(srctest::writeSourceRoot(*g), bytes);
    // The field is still linked into the tree of the source, so its parent pointer is put back
    // before the fixture is taken down.
    f->setParentTable(source);
}

TEST_F(SourceTest, ACopiedFieldHasNoSourceAndNoLinks) {
    TSourceField* a = text(u"A", 4, nullptr, 30);
    // The child gives the original a real link, so the null m_firstChild of the copy proves that
    // links are left out.
    TSourceField* child = text(u"C", 4, a, 31);
    (void)child;
    a->setFieldAttr(7, TTableFieldAttr::VALUE_INT, 3, u"");
    // No source holds the copy, so the test owns it and has to release it.
    std::unique_ptr<TRepositObject> copy(a->createDeepCopy(0, nullptr));
    auto* c = dynamic_cast<TSourceField*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getParentTable(), nullptr);
    EXPECT_EQ(c->m_firstChild, nullptr);
    EXPECT_EQ(c->m_sibling, nullptr);
    EXPECT_EQ(c->m_parentField, nullptr);
    EXPECT_EQ(c->m_name, QvUString(u"A"));
    ASSERT_NE(c->getFieldAttrs(), nullptr);
    EXPECT_NE(c->getFieldAttrs(), a->getFieldAttrs());  // cloned, not shared
}

}  // namespace
