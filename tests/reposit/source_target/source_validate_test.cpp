// Validation of a source: the whole tree, single fields, the database definition, and the table
// attributes with their range check.

#include <gtest/gtest.h>

#include <initializer_list>

#include "reposit/dbtypes/tdbtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/reposit/dbtypes/nrts_testing.h"
#include "tests/reposit/source_target/source_fixture.h"

namespace {

using namespace srctest;

// Checks that validation accepts a sound source and names the first thing wrong in a spoiled one.
// A test builds a small field tree with add and item, lets layOut number it, then damages one
// value and validates; tests that call validateField directly set the numbers by hand instead.
// Each catalogue text is its own number plus its arguments, so an expected string such as 32785(G)
// tells both which check failed and for which field. The attribute tests hang a chain of 28
// attributes on the source, pick a database type, and call initNRTSFlags before validateAtts
// judges them.
constexpr uint32_t kText = 1001;  // "text" of Plain Records: character data (12), up to 255

class SourceValidateTest : public SourceTest {
  protected:
    void SetUp() override {
        SourceTest::SetUp();
        // The doubled percent survives the first formatting: 32785 becomes the text "32785(%s)",
        // whose placeholder is left for the name the check reports.
        for (int n : {32785, 32786, 32787, 32788, 32790, 32798, 32400, 51306})
            qvSetMsgText(n, QvUString::format(u"%d(%%s)", n));
        // Takes a number, not a name: the precision limit, as in 32791(104857600).
        qvSetMsgText(32791, u"32791(%d)");
        qvSetMsgText(32792, u"32792");
        qvSetMsgText(32799, u"32799");
        qvSetMsgText(32401, u"32401");
    }
    // An elementary character field of the tree with that id.
    TSourceField* item(const QvUString& name, uint32_t id, TSourceField* parent = nullptr) {
        TSourceField* f = add(field(name, id), parent);
        f->m_nativeType = kText;
        f->m_dataType = 12;
        f->m_precision = 10;
        return f;
    }
    // Numbers, chains and the first field id as a save would have them.
    void layOut() { source->fixOffsets(); }
    int validate(QvUString& error) { return source->validate(nullptr, error, 0); }
};

TEST_F(SourceValidateTest, AValidTreePasses) {
    TSourceField* g = add(field(u"G", 1));
    item(u"A", 2, g);
    item(u"B", 3);
    layOut();
    QvUString error;
    EXPECT_EQ(validate(error), 1) << error.toUtf8() << source->getError().toUtf8();
    EXPECT_EQ(g->m_dataType, 0) << "a group keeps no type of its own";
}

TEST_F(SourceValidateTest, AFirstFieldMismatchFailsBeforeAnyFieldIsChecked) {
    TSourceField* a = item(u"A", 2);
    layOut();
    a->m_fieldNumber = 0;  // would fail on its own with 32778
    // The tree starts with field 2, so 99 cannot match. The error is 32798 and not 32778, which
    // shows that this check comes before A's zero number is looked at.
    source->m_firstFieldId = 99;
    QvUString error;
    EXPECT_EQ(validate(error), 0);
    EXPECT_EQ(error, QvUString(u"32798(A)"));
}

TEST_F(SourceValidateTest, ACycleInTheLinksFailsInsteadOfLooping) {
    TSourceField* a = item(u"A", 2);
    TSourceField* b = item(u"B", 3);
    layOut();
    // After layOut the chain is A, B. Linking B back to A closes a ring that a plain walk over
    // siblings would follow forever.
    b->m_sibling = a;
    QvUString error;
    EXPECT_EQ(validate(error), 0);
    b->m_sibling = nullptr;  // the tree must be a tree again before it is freed
    EXPECT_EQ(error, QvUString(u"32799"));
}

TEST_F(SourceValidateTest, EveryLiveFieldIsCheckedAndDeletedOnesArePassedOver) {
    TSourceField* g1 = add(field(u"G1", 1));
    item(u"A", 2, g1);
    TSourceField* g2 = add(field(u"G2", 3));
    TSourceField* b = item(u"B", 4, g2);
    TSourceField* gone = item(u"GONE", 5);
    layOut();
    gone->setDeleted(1);
    gone->m_fieldNumber = 0;  // a field deleted before its first save has no number
    QvUString error;
    EXPECT_EQ(validate(error), 1) << error.toUtf8();
    b->m_nativeType = 424242;  // unknown to the registry, under the second group
    EXPECT_EQ(validate(error), 0);
    EXPECT_EQ(error, QvUString(u"32787(B)"));
}

TEST_F(SourceValidateTest, PlainRecordsCheckGroupsAndClearStaleChildIds) {
    // The field starts as an element from item and is then turned into a group, with number and
    // level set by hand because layOut is not run. Without a child id it fails with 32785; with
    // the id 55, which finds no field, it fails with 32786.
    TSourceField* group = item(u"G", 1);
    group->m_fieldNumber = 1;
    group->m_fieldType = TSourceField::ITEM_GROUP;
    group->m_level = 1;
    EXPECT_EQ(source->validateField(group, 0), 0);
    EXPECT_EQ(source->getError(), QvUString(u"32785(G)"));

    TSourceField* leaf = item(u"L", 2);
    leaf->m_fieldNumber = 2;
    // An element has no children, so the leftover 77 is no error: validation resets it to 0 and
    // passes the field.
    leaf->m_childFieldId = 77;
    EXPECT_EQ(source->validateField(leaf, 0), 1) << source->getError().toUtf8();
    EXPECT_EQ(leaf->m_childFieldId, 0u);

    group->m_childFieldId = 55;  // no such field
    EXPECT_EQ(source->validateField(group, 0), 0);
    EXPECT_EQ(source->getError(), QvUString(u"32786(G)"));
}

TEST_F(SourceValidateTest, PrecisionLimitsJoinTwoMessagesExceptOnType12) {
    TSourceField* a = item(u"A", 1);
    a->m_fieldNumber = 1;
    // The limit itself is allowed; one more, 104857601, is refused.
    a->m_precision = 104857600;
    EXPECT_EQ(source->validateField(a, 0), 1) << source->getError().toUtf8();
    a->m_precision = 104857601;
    EXPECT_EQ(source->validateField(a, 0), 0);
    // The first message names the field and the second gives the reason, joined without a
    // separator: 32791 with the limit when the precision is too large, 32792 when it is 0.
    EXPECT_EQ(source->getError(), QvUString(u"32790(A)32791(104857600)"));
    a->m_precision = 0;
    EXPECT_EQ(source->validateField(a, 0), 0);
    EXPECT_EQ(source->getError(), QvUString(u"32790(A)32792"));

    dbd->setDbType(12, 0);
    a->m_nativeType = 2201;  // "VALUE" of type 12: integer (4)
    a->m_dataType = 4;
    // The same precision that failed above passes under database type 12. What still counts there
    // is that the data type agrees with the native type: 4 fits 2201, 12 does not.
    a->m_precision = 104857601;
    EXPECT_EQ(source->validateField(a, 0), 1) << source->getError().toUtf8();
    a->m_dataType = 12;
    EXPECT_EQ(source->validateField(a, 0), 0);
    EXPECT_EQ(source->getError(), QvUString(u"32788(A)"));
}

TEST_F(SourceValidateTest, TheDefinitionsFlatFileTextIsCutOrEmptied) {
    // A plug-in type with flat-file information.
    TRepDBType* type = nrtstest::pluginType(300010, 700000, {{1, 12, u"PTEXT"}}, 3, 0);
    type->setHasFlags(0x80000);
    RWTPtrOrderedVector<TRepDBType> types;
    types.append(type);
    registry.appendMMDDBTypes(types);
    dbd->setDbType(300010, 0);
    source->initNRTSFlags(1);
    const QvUString eighty(std::u16string(80, u'x'));
    dbd->setFlatFileText(eighty);
    EXPECT_EQ(source->isDBDValid(), 1) << source->getError().toUtf8();
    EXPECT_EQ(dbd->getFlatFileText(), eighty);
    // With 81 characters the check still returns 1 and shortens the stored text to its first 80,
    // so validation changes the definition here instead of failing it.
    dbd->setFlatFileText(eighty + u"y");
    EXPECT_EQ(source->isDBDValid(), 1);
    EXPECT_EQ(dbd->getFlatFileText(), eighty);

    dbd->setDbType(kPlainType, 0);
    source->initNRTSFlags(1);
    EXPECT_EQ(source->isDBDValid(), 1);
    EXPECT_TRUE(dbd->getFlatFileText().isEmpty()) << "a type without flat-file information keeps none";
}

// ---- table attributes ----

class SourceAttributesTest : public SourceValidateTest {
  protected:
    void SetUp() override {
        SourceValidateTest::SetUp();
        TRepObjectAttr* last = nullptr;
        // The ids cover those the tests look up, up to 28. All start applicable and used, so an
        // attribute found unused later was switched off by validateAtts.
        for (uint32_t id = 1; id <= 28; ++id) {
            auto* a = new TRepObjectAttr;
            a->setAttrId(id);
            a->setFlags(TRepObjectAttr::FL_APPLICABLE);
            a->setUsed(1);
            if (last == nullptr)
                source->setAttributeTree(a);
            else
                last->setNext(a);
            last = a;
        }
    }
    TRepObjectAttr* attr(uint32_t id) { return source->getAttributes()->find(id, 0); }
};

TEST_F(SourceAttributesTest, FlatFilesRefuseEqualSeparators) {
    dbd->setDbType(7, 0);
    source->initNRTSFlags(1);
    source->setInstanceName(u"SQ_1");
    attr(26)->setValue(u",");
    // Different separators pass; further down, setting 27 to the same comma as 26 is the only
    // change that makes validation fail.
    attr(27)->setValue(u".");
    QvUString error;
    EXPECT_EQ(source->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 1);
    EXPECT_EQ(attr(26)->isUsed(), 1);
    EXPECT_EQ(attr(26)->getCheckState(TRepSourceTarget::kMarkDisabled), 0);
    EXPECT_EQ(attr(1)->isUsed(), 0) << "what the type does not use is set unused";
    EXPECT_EQ(attr(1)->getCheckState(TRepSourceTarget::kMarkHidden), 1);

    attr(27)->setValue(u",");
    zostrstream log;
    // With a log, the messages go there, headed by the instance name and carrying the last
    // argument, X. Without one, the caller's error string receives 32401.
    EXPECT_EQ(source->validateAtts(nullptr, &log, &error, u"", 0, u"X"), 0);
    EXPECT_EQ(log.str(), QvUString(u"32400(SQ_1)51306(X)"));
    EXPECT_EQ(source->validateAtts(nullptr, nullptr, &error, u"", 0, nullptr), 0);
    EXPECT_EQ(error, QvUString(u"32401"));
}

TEST_F(SourceAttributesTest, OrderByPortsTakesIntegersInItsRangeOnly) {
    dbd->setDbType(11, 0);
    source->initNRTSFlags(1);
    // Validation runs first so that the attributes match type 11: 12 stays in use and 28 is
    // switched off.
    EXPECT_EQ(source->validateAtts(nullptr, nullptr, nullptr, u"", 0, nullptr), 1);
    EXPECT_EQ(attr(12)->isUsed(), 1);
    EXPECT_EQ(attr(28)->isUsed(), 0);
    attr(12)->setValue(u"3");
    // Each kind of refusal has its own code: 12224 for text that is no integer, 12774 for a value
    // below the range, 12775 for one above it. A refused value leaves the old "3" in place.
    EXPECT_EQ(source->changeAttribute(u"abc", nullptr, 12, nullptr), 12224);
    EXPECT_EQ(attr(12)->getAttrValue(), QvUString(u"3"));
    EXPECT_EQ(source->changeAttribute(u"-1", nullptr, 12, nullptr), 12774);
    EXPECT_EQ(source->changeAttribute(u"2147483648", nullptr, 12, nullptr), 12775);
    // Blanks around the number are accepted and stay in the stored value.
    EXPECT_EQ(source->changeAttribute(u" 42 ", nullptr, 12, nullptr), 0);
    EXPECT_EQ(attr(12)->getAttrValue(), QvUString(u" 42 "));
    EXPECT_EQ(source->changeAttribute(u"free text", nullptr, 9, nullptr), 0) << "other attributes are not ranged";
}

TEST_F(SourceValidateTest, OwnerNamesStayBelowEightyCharacters) {
    EXPECT_EQ(source->canChangeOwnerName(QvUString(std::u16string(79, u'o'))), 1);
    EXPECT_EQ(source->canChangeOwnerName(QvUString(std::u16string(80, u'o'))), 0);
}

}  // namespace
