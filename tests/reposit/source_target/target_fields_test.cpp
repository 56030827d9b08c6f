// Target columns: keys, attribute sets, conversion to another database type, corrections after
// import, comparison and the list helpers.

#include <gtest/gtest.h>

#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/fldnameuniq.h"
#include "reposit/validation/vldnamefix.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/target_host.h"

namespace {

using namespace targettest;

// Tests target columns on a small table with the fields A and B, made anew for each test: key
// bits, attribute values, conversion between database types, import corrections, comparison and
// list handling. SetUp installs the message formats and then keeps bare pointers to both fields,
// which live in the list held by the target. Column behaviour depends on the parent table, so
// tests steer it by changing the table's type or id and then calling the field. The last two tests
// need no shared table and check the free functions for valid and unique names.
class TargetFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue({{51284, u"51284 %u %u"}, {51247, u"51247 %s"}});
        t = target(&host, {u"A", u"B"});
        a = t->getFirstTargetField();
        b = a->m_sibling;
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    // The host is declared ahead of the target, so it is destroyed after it and the target's
    // repository pointer stays valid to the end.
    TargetHost host;
    std::unique_ptr<TRepTarget> t;
    TTargetField* a = nullptr;
    TTargetField* b = nullptr;
};

TEST_F(TargetFieldTest, KeyFlagsSetAndClearAsTheirBitsSay) {
    // A generated primary key is two bits, 0x100 and 0x1, hence 0x101. Making a column such a key
    // also sets its null type to 1, and removing the key does not undo that.
    a->setGeneratedPrimaryKey(1);
    EXPECT_EQ(a->m_keyFlags, 0x101u);
    EXPECT_EQ(a->m_nullType, 1u);
    EXPECT_TRUE(a->isGeneratedPrimaryKey());
    a->setPrimaryKey(0);  // the generated bit stays, yet without 0x1 the key is no longer generated
    EXPECT_EQ(a->m_keyFlags, 0x100u);
    EXPECT_FALSE(a->isGeneratedPrimaryKey());
    EXPECT_EQ(a->m_nullType, 1u);

    a->setGeneratedPrimaryKey(1);
    // Clearing through the generated setter removes both bits, while setPrimaryKey(0) above left
    // 0x100 standing.
    a->setGeneratedPrimaryKey(0);
    EXPECT_EQ(a->m_keyFlags, 0u);

    b->setForeignKey(1);
    b->setPrimaryKey(1);
    EXPECT_EQ(b->iSetKey(0, 0, 0), 0);
    EXPECT_EQ(b->m_keyFlags, 3u);  // bits 0 without set changes nothing
    EXPECT_EQ(b->iSetKey(0, 1, 0), 0);
    EXPECT_EQ(b->m_keyFlags, 0u);  // bits 0 with set clears every key
    EXPECT_EQ(b->iSetKey(0x2, 1, 0), 0);
    EXPECT_EQ(b->iSetKey(0x2, 0, 0), 0);
    EXPECT_EQ(b->m_keyFlags, 0u);
}

// The third argument of iSetKey turns the check on. The registry's list for the table's type then
// decides: 512 is listed for type A, 1024 is not, and a refused key leaves the earlier flags as
// they were.
TEST_F(TargetFieldTest, CheckedKeysFollowTheDatabaseTypesList) {
    EXPECT_EQ(a->iSetKey(512, 1, 1), 0);
    EXPECT_EQ(a->m_keyFlags, 512u);
    t->clearError();
    EXPECT_EQ(a->iSetKey(1024, 1, 1), -1);  // not a key type of type A
    EXPECT_EQ(a->m_keyFlags, 512u);
    EXPECT_EQ(t->getError(), QvUString(u"51284 300001 1024"));
    EXPECT_EQ(a->iSetKey(1, 1, 1), -1);  // the table field's own rule refuses a bit below 256
    // Asking for no key at all is always a permitted change for this column, even though it still
    // holds 512.
    EXPECT_EQ(a->canChangeKeyType(0), 1);
}

TEST_F(TargetFieldTest, KeyLookUpsWalkTheWholeList) {
    a->setPrimaryKey(1);
    b->setPrimaryKey(1);
    b->setForeignKey(1);
    b->m_keyLink = TTargetField::LINK_FOREIGN;
    a->m_keyLink = TTargetField::LINK_GENERATED_KEY;
    EXPECT_EQ(t->getFirstPrimaryKey(), a);
    EXPECT_EQ(t->getNextPrimaryKey(a), b);
    EXPECT_EQ(t->getNextPrimaryKey(b), nullptr);
    EXPECT_EQ(t->getFirstForeignKey(), b);
    EXPECT_EQ(t->getForeignLinkKey(), b);
    // Field a has only the plain primary bit, so it is m_keyLink that makes this look-up return
    // it.
    EXPECT_EQ(t->getGenPrimaryKey(), a);
}

TEST_F(TargetFieldTest, AttributeSetFollowsTheRegistry) {
    // Type A lists 7 (a number) and 9 (a text): a new field gets both, empty.
    TTableField* made = nullptr;
    ASSERT_EQ(t->iNewField(made), 0);
    // iNewField hands the new field to the caller. It knows its parent table already but is not in
    // that table's list, so the test has to free it.
    std::unique_ptr<TTableField> owned(made);
    auto* f = dynamic_cast<TTargetField*>(made);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getParentTable(), t.get());
    ASSERT_NE(f->getFieldAttrs(), nullptr);
    ASSERT_EQ(f->getFieldAttrs()->entries(), 2u);
    EXPECT_EQ(f->getFieldAttr(7)->m_valueType, TTableFieldAttr::VALUE_INT);
    EXPECT_EQ(f->getFieldAttr(9)->m_valueType, TTableFieldAttr::VALUE_TEXT);

    // A value the registry still lists takes its value type and keeps its value; others go.
    f->setFieldAttr(7, TTableFieldAttr::VALUE_TEXT, 5, u"kept");
    f->setFieldAttr(8, TTableFieldAttr::VALUE_INT, 1, u"");
    // Before this call attribute 7 has the wrong value type and 8 is not listed. Afterwards 7 is a
    // number again with its 5 and its text intact, and 8 is gone.
    f->initializeAttrs();
    EXPECT_EQ(f->getFieldAttrs()->entries(), 2u);
    EXPECT_EQ(f->getFieldAttr(8), nullptr);
    EXPECT_EQ(f->getFieldAttr(7)->m_valueType, TTableFieldAttr::VALUE_INT);
    EXPECT_EQ(f->getFieldAttr(7)->m_intValue, 5);
    EXPECT_EQ(f->getFieldAttr(7)->m_textValue, QvUString(u"kept"));

    // A type without field attributes: the vector goes.
    t->m_dbType = kTypeC;
    // The type is set directly, without changeDbType, so that only the rebuilding of the
    // attributes runs and no field conversion.
    f->initializeAttrs();
    EXPECT_EQ(f->getFieldAttrs(), nullptr);
}

TEST_F(TargetFieldTest, SetFieldAttrMatchesByAttributeIdOnly) {
    a->setFieldAttr(9, TTableFieldAttr::VALUE_TEXT, 0, u"one");
    // A value whose owner ids differ is still the field's value of attribute 9.
    a->getFieldAttr(9)->m_ownerTableId = 55;
    a->setFieldAttr(9, TTableFieldAttr::VALUE_TEXT, 0, u"two");
    // If the owner ids took part in the match, the second call would have added another value and
    // the count would be 2.
    ASSERT_EQ(a->getFieldAttrs()->entries(), 1u);
    EXPECT_EQ(a->getFieldAttr(9)->m_textValue, QvUString(u"two"));

    auto* replacement = new TTargetFieldAttr;
    replacement->m_attrId = 9;
    replacement->m_textValue = u"three";
    // The field takes over the object passed in and drops its old value for attribute 9, so the
    // count stays 1 and the pointer is the new one.
    a->setFieldAttr(replacement);
    ASSERT_EQ(a->getFieldAttrs()->entries(), 1u);
    EXPECT_EQ(a->getFieldAttr(9), replacement);
    a->setFieldAttr(replacement);  // itself again: kept, not freed
    EXPECT_EQ(a->getFieldAttr(9), replacement);

    t->m_objectId = 12;
    a->m_fieldId = 3;
    // Values do not follow later changes of the ids by themselves. This call copies the field id 3
    // and the table id 12 into them, so it has to come after both are set.
    a->assignFieldIdToAttrs();
    EXPECT_EQ(replacement->m_ownerFieldId, 3u);
    EXPECT_EQ(replacement->m_ownerTableId, 12u);
    EXPECT_EQ(replacement->m_ownerKind, 2u);
}

TEST_F(TargetFieldTest, ListingAttributesOfAnUnknownTypeIsRefused) {
    RWTPtrOrderedVector<fieldAttributeInfo> infos;
    EXPECT_EQ(a->iListAttrInfo(infos), 0);
    EXPECT_EQ(infos.entries(), 2u);
    // The vector holds pointers, so the entries must be destroyed as well as removed before it is
    // used again.
    infos.clearAndDestroy();
    t->m_dbType = 999999;
    EXPECT_EQ(a->iListAttrInfo(infos), -1);
    EXPECT_EQ(t->getError(), QvUString(u"51247 T"));
}

TEST_F(TargetFieldTest, ConversionToAnotherTypeRenamesAndResetsThePicture) {
    for (TTargetField* f : {a, b}) {
        f->m_nativeType = kNativeA + 2;  // PDECIMAL
        f->m_dataType = 3;
        f->m_precision = 10;
    }
    a->m_fieldId = 1;  // a clash is a field with another id
    b->m_fieldId = 2;
    a->m_pictureText = u"9(5)";
    a->m_name = u"#A-1";
    b->m_name = u"_A_1";
    // Attribute 7 is set under type A to prove that the conversion drops it, as type B lists 9 and
    // not 7.
    a->setFieldAttr(7, TTableFieldAttr::VALUE_INT, 3, u"");
    t->setName(u"#T-1");
    EXPECT_EQ(t->changeDbType(kTypeB), 1);
    EXPECT_EQ(t->getDbType(), kTypeB);
    // The native type keeps its place within the family: kNativeA + 2 becomes kNativeB + 2, while
    // the general data type stays 3.
    EXPECT_EQ(a->m_nativeType, kNativeB + 2);
    EXPECT_EQ(a->m_dataType, 3);
    EXPECT_TRUE(a->m_pictureText.isEmpty());
    // '#' may not begin and '-' may not stand in a name of type B; the result clashes with B's
    // field, converted first.
    EXPECT_EQ(b->m_name, QvUString(u"_A_1"));
    // Both invalid characters become underscores, so #A-1 turns into _A_1. Field b already has
    // that name, so a 1 is appended to give _A_11.
    EXPECT_EQ(a->m_name, QvUString(u"_A_11"));
    EXPECT_EQ(t->getName(), QvUString(u"_T_1"));
    // B is a plug-in type: the values are B's set now.
    EXPECT_EQ(a->getFieldAttr(7), nullptr);
    ASSERT_NE(a->getFieldAttr(9), nullptr);
    // The same type again changes nothing.
    a->m_pictureText = u"X";
    // The picture text is a marker here: a second conversion would empty it, as the first one did.
    EXPECT_EQ(t->changeDbType(kTypeB), 1);
    EXPECT_EQ(a->m_pictureText, QvUString(u"X"));
}

TEST_F(TargetFieldTest, ConversionFailureStopsWithZero) {
    RefAssertScope asserts;
    a->m_nativeType = 12345678;  // unknown
    // Here 0 means failure and 1 success, unlike the methods that return 0 when all went well.
    EXPECT_EQ(a->changeDbType(kTypeB), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(TargetFieldTest, ImportCorrectionsApplyToTheirTypeOnly) {
    // For type 9 and native type 3908 the scale becomes 16 in any case, but precision changes only
    // from 15 to 16 and stays at 14. Native type 3911 goes from precision 2 to 1. The same 3908
    // column under type 8 must stay untouched.
    struct Case {
        uint32_t dbType, native;
        int precision, scale, wantPrecision, wantScale;
    } cases[] = {
        {9, 3908, 15, 0, 16, 16},
        {9, 3908, 14, 0, 14, 16},
        {9, 3911, 2, 0, 1, 0},
        {8, 3908, 15, 0, 15, 0},
    };
    for (const Case& c : cases) {
        t->m_dbType = c.dbType;
        a->m_nativeType = c.native;
        a->m_precision = c.precision;
        a->m_scale = c.scale;
        a->applyTargetFieldTypeFixes();
        EXPECT_EQ(a->m_precision, c.wantPrecision);
        EXPECT_EQ(a->m_scale, c.wantScale);
    }
    TTargetField loose;  // no parent: left alone
    loose.m_nativeType = 3908;
    loose.m_precision = 15;
    loose.applyTargetFieldTypeFixes();
    EXPECT_EQ(loose.m_precision, 15);
}

TEST_F(TargetFieldTest, IdentityNeedsOneTableAndOneId) {
    a->m_fieldId = 1;
    b->m_fieldId = 2;
    EXPECT_EQ(*a == *a, 1);
    EXPECT_EQ(*a == *b, 0);
    EXPECT_EQ(*a < *b, 1);
    EXPECT_EQ(*b < *a, 0);
    auto other = target(&host, {u"A"}, 0);
    other->getFirstTargetField()->m_fieldId = 1;
    EXPECT_EQ(*a == *other->getFirstTargetField(), 1) << "both tables have id 0";
    // Until now both tables had id 0, so equal field ids made fields of two different tables
    // equal. Giving one table the id 3 separates them.
    t->m_objectId = 3;
    EXPECT_EQ(*a == *other->getFirstTargetField(), 0);
}

TEST_F(TargetFieldTest, IdenticalColumnsNeedTheSameKeys) {
    auto other = target(&host, {u"a"});
    TTargetField* c = other->getFirstTargetField();
    // The names are A and a, so the comparison ignores letter case.
    EXPECT_EQ(a->isIdenticalTo(c, 0), 1);
    c->setPrimaryKey(1);
    // Key setters can raise the null type to 1, so it is set to 0 afterwards to keep the key as
    // the difference under test.
    c->m_nullType = 0;
    EXPECT_EQ(a->isIdenticalTo(c, 0), 0);
    EXPECT_EQ(a->isIdenticalTo(nullptr, 0), 0);
}

TEST_F(TargetFieldTest, ListHelpersChainInVectorOrder) {
    RWTValOrderedVector<TTargetField*> v;
    TTargetField::putIntoList(a, v);
    ASSERT_EQ(v.entries(), 2u);
    RWTValOrderedVector<TTargetField*> reversed;
    reversed.append(v[1]);
    reversed.append(v[0]);
    TTargetField* first = nullptr;
    TTargetField::takeOutFromList(&reversed, first);
    EXPECT_EQ(first, b);
    // The vector holds b before a, so the links are rewritten to match, and the last field's link
    // must be null or the two would form a ring.
    EXPECT_EQ(b->m_sibling, a);
    EXPECT_EQ(a->m_sibling, nullptr);
    // The table still had a as its head, and a no longer leads anywhere. Without this step b would
    // be lost to the table.
    t->setFirstField(b);
    TTargetField::takeOutFromList(nullptr, first);
    EXPECT_EQ(first, nullptr);
}

TEST_F(TargetFieldTest, PrimaryKeyTableIsTheParentOrACachedTarget) {
    TargetCache cache(&host);
    auto other = target(&host, {u"X"}, 50);
    other->setName(u"OTHER");
    cache.targets[50] = other.get();
    TRepTable* out = nullptr;
    EXPECT_EQ(a->iGetPKTable(u"T", u"", &cache, out), 0);
    EXPECT_EQ(out, t.get());
    EXPECT_EQ(a->iGetPKTable(u"OTHER", u"", &cache, out), 0);
    EXPECT_EQ(out, other.get());
    EXPECT_EQ(a->iGetPKTable(u"t", u"", &cache, out), 0);  // the name is compared exactly
    // A missing table is no error: the call returns 0 and clears the output, which still pointed
    // at the other table. Callers must therefore test the pointer and not the return code.
    EXPECT_EQ(out, nullptr);
}

TEST(FreeNameRules, ReplaceInvalidCharsOfADatabaseType) {
    TargetHost host;
    struct Case {
        const char16_t* in;
        const char16_t* out;
        int changed;
    } cases[] = {
        {u"#A-B", u"_A_B", 1},
        {u"A#B", u"A#B", 0},
        {u"", u"", 0},
        {u"--", u"__", 1},
    };
    for (const Case& c : cases) {
        QvUString name(c.in);
        EXPECT_EQ(replaceInvalidChars(name, 2, static_cast<int>(kTypeB), &host), c.changed);
        EXPECT_EQ(name, QvUString(c.out));
    }
}

TEST(FreeNameRules, UniqueNamesSkipTheFieldsBeforeStart) {
    TargetHost host;
    auto t = target(&host, {u"N", u"N", u"N1"});
    TTargetField* first = t->getFirstTargetField();
    first->m_fieldId = 1;
    first->m_sibling->m_fieldId = 2;
    first->m_sibling->m_sibling->m_fieldId = 3;
    RWTValOrderedVector<TTableField*> list;
    for (TTargetField* f = first; f != nullptr; f = f->m_sibling) list.append(f);
    // From position 0 + 1 on: the second N and N1 are the others.
    EXPECT_EQ(makeFieldNameUnique(first, &list, 0), 1);
    EXPECT_EQ(first->m_name, QvUString(u"N2"));
    // Without a list, the table's live fields.
    first->m_sibling->m_sibling->m_name = u"N2";
    // The new number is appended to the whole name: N2 clashes with the first field, so it becomes
    // N21 and not N3.
    EXPECT_EQ(makeFieldNameUnique(first->m_sibling->m_sibling, nullptr, 0), 1);
    EXPECT_EQ(first->m_sibling->m_sibling->m_name, QvUString(u"N21"));
}

}  // namespace
