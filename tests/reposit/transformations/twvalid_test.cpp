// Validation of transformations: the order of the checks of validate, what each failure
// reports where, the cut of long descriptions, and the attribute data and rule checks.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/twidget.h"
#include "tests/host/refassert.h"
#include "tests/host/refrepository.h"

namespace {

// Lets a test choose the code page, on which the length limit of descriptions depends. The member
// belongs to a base class, so it is assigned in the constructor body, not in the initializer list.
class CodePageRepository : public TRefRepository {
  public:
    explicit CodePageRepository(int codePage) : TRefRepository(u"REP") { m_codePage = codePage; }
};

// A kind whose attribute rule refuses every value with message 777 and whose overall rules
// refuse when asked to.
class RuledWidget : public TRepWidget {
  public:
    // The answer is a message number, with 0 for acceptance. The call is counted before answering,
    // so a test can tell a rule that accepted from one that was not asked.
    int changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) override {
        ++ruleCalls;
        return refuseRule ? 777 : 0;
    }
    // The convention is the reverse of changeAttribute: 1 accepts and 0 refuses. The name is kept
    // so that a test can see which one the caller passed.
    int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString& name, int,
                     const QvUChar*) override {
        lastName = name;
        return refuseAtts ? 0 : 1;
    }
    int refuseRule = 0;
    int refuseAtts = 0;
    int ruleCalls = 0;
    QvUString lastName;
};

// Returns a bare node that the caller must place: in a smart pointer, as a child of another node,
// or as the attribute tree of a widget.
TRepObjectAttr* attr(const QvUChar* name, int32_t kind, int32_t dataType, const QvUChar* value) {
    auto* a = new TRepObjectAttr;
    a->setAttrName(name);
    a->setAttrType(kind);
    a->setAttrDataType(dataType);
    a->setValue(value);
    return a;
}

// Narrows each character to one byte, which is right only for ASCII text such as the messages and
// names used here.
std::string text(const QvUString& s) {
    std::string out;
    for (QvUChar c : std::u16string_view(s.c_str())) out += static_cast<char>(c);
    return out;
}

class WidgetValidateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each text is its own number followed by its arguments, so a comparison checks both which
        // message was chosen and what was filled in, in which order.
        qvSetMsgCatalogue({{22148, u"22148 %s=%s"},
                           {32332, u"32332 %s"},
                           {32333, u"32333 %s %s"},
                           {32341, u"32341 %s"},
                           {32796, u"32796 %s"},
                           {61010, u"61010 %s"},
                           {61012, u"61012 %s %s"},
                           {777, u"rule 777"}});
    }
    // The catalogue is set through a free function and is not part of the fixture, so it is
    // emptied here to keep these texts out of later tests.
    void TearDown() override { qvSetMsgCatalogue({}); }

    TWidgetField* port(TRepWidget& w, const QvUString& name) {
        TTableField* field = nullptr;
        // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
        // These insertion calls report success as 0, while validate reports it as 1.
        EXPECT_EQ(w.iNewField(field), 0);
        field->m_name = name;
        EXPECT_EQ(w.iInsertNonGroupedTableField(field, -1), 0);
        return static_cast<TWidgetField*>(field);
    }
};

TEST_F(WidgetValidateTest, LongDescriptionsAreCutToTheCharactersThatFitTheCodePage) {
    // In Latin-1 a character takes one byte, so 1999 fit. In UTF-8 a UTF-16 unit can take three,
    // and 1999 / 3 rounds down to 666.
    for (auto [codePage, limit] : {std::pair{static_cast<int>(QvLocaleManager::eLatin1), size_t{1999}},
                                   std::pair{static_cast<int>(QvLocaleManager::eUTF8), size_t{666}}}) {
        SCOPED_TRACE(codePage);
        // Declared before the widget that refers to it, so it is destroyed after the widget.
        CodePageRepository repository(codePage);
        TRepWidget w(u"EXP_1", 40, 5, 1);
        w.changeReposit(&repository);
        // 2500 characters exceed both limits, so the cut is seen with either code page.
        w.setDescription(QvUString(std::u16string(2500, u'd').c_str()));
        ASSERT_EQ(w.iCreateAttrDef(1, u"Scale", 15, u""), 0);
        w.getFieldAttrDefn(1)->m_description = QvUString(std::u16string(2500, u'e').c_str());
        QvUString error;
        // An overlong description is no failure: validate shortens it in the object itself and
        // returns 1, so it changes what it checks.
        EXPECT_EQ(w.validate(nullptr, &error, nullptr, 0), 1);
        EXPECT_EQ(w.getDescription().length(), limit);
        EXPECT_EQ(w.getFieldAttrDefn(1)->m_description.length(), limit);
    }
}

TEST_F(WidgetValidateTest, ShortcutIdIsCheckedBeforeItsKind) {
    struct Case {
        uint32_t objectId;
        int32_t kind;
        int result;
        const char* error;
    };
    // The widget has id 40. The last row breaks both rules, with id 41 and kind 3, and only the id
    // is reported, which fixes the order of the two checks.
    const Case cases[] = {
        {40, TRepShortCut::REF_LOCAL, 1, ""},
        {40, TRepShortCut::REF_GLOBAL, 1, ""},
        {40, 3, 0, "32796 REFD"},
        {41, 3, 0, "61010 EXP_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TRepWidget w(u"EXP_1", 40, 5, 1);
        auto* shortcut = new TRepShortCut;
        shortcut->m_objectId = c.objectId;
        shortcut->m_referenceType = c.kind;
        shortcut->m_name = u"REFD";
        w.setShortcutObject(shortcut);
        QvUString error;
        zostrstream log;
        EXPECT_EQ(w.validate(nullptr, &error, &log, 0), c.result);
        EXPECT_EQ(text(error), c.error);
        // Here the message goes to both places, to the error string as it is and to the log with a
        // line end.
        EXPECT_EQ(text(log.str()), c.result ? "" : std::string(c.error) + "\n");
    }
}

TEST_F(WidgetValidateTest, AttributeDefinitionsNeedGoodDistinctNamesAndOrders) {
    struct Case {
        const QvUChar* first;
        const QvUChar* second;
        uint32_t secondOrder;
        const char* error;
    };
    // Names clash without regard to case, and reserved words are refused in any case but only as
    // whole words, so NULLS passes where null does not. The second row has distinct names but the
    // same order, and its message names both definitions.
    const Case cases[] = {
        {u"Scale", u"SCALE", 1, "32332 SCALE"},
        {u"Scale", u"Offset", 0, "32333 Offset Scale"},
        {u"Scale", u"1Offset", 1, "32341 1Offset"},
        {u"Scale", u"null", 1, "32341 null"},
        {u"Scale", u"SysDate", 1, "32341 SysDate"},
        {u"Scale", u"DD_INSERT", 1, "32341 DD_INSERT"},
        {u"Scale", u"NULLS", 1, ""},
        {u"Scale", u"Offset", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TRepWidget w(u"EXP_1", 40, 5, 1);
        // Its order is left at the default, which is 0, as the clash with a second order of 0
        // shows.
        auto* a = new TWidgetFieldAttrDef;
        a->m_name = c.first;
        a->m_attrId = 1;
        auto* b = new TWidgetFieldAttrDef;
        b->m_name = c.second;
        b->m_attrId = 2;
        b->m_order = c.secondOrder;
        w.addFieldAttrDef(a);
        w.addFieldAttrDef(b);
        QvUString error;
        // An empty error text stands for a case that must pass, so the expected result is derived
        // from it: 1 when empty, 0 otherwise.
        EXPECT_EQ(w.validate(nullptr, &error, nullptr, 0), *c.error ? 0 : 1);
        EXPECT_EQ(text(error), c.error);
    }
}

TEST_F(WidgetValidateTest, FailedPortCheckLogsTheTableErrorThenThePortAndTransformation) {
    TRepWidget w(u"EXP_1", 40, 5, 1);
    port(w, u"GOOD");
    port(w, u"BAD PORT");
    // Filled beforehand to show that a failed port check leaves this string alone. The reason is
    // kept in the widget's own error and in the log.
    QvUString error(u"untouched");
    zostrstream log;
    EXPECT_EQ(w.validate(nullptr, &error, &log, 0), 0);
    EXPECT_EQ(error, QvUString(u"untouched"));
    ASSERT_FALSE(w.getError().isEmpty());
    // GOOD passes without a line in the log. The table error comes first, and the second line then
    // names the port and its transformation.
    EXPECT_EQ(text(log.str()), text(w.getError()) + "\n61012 BAD PORT EXP_1\n");
}

TEST_F(WidgetValidateTest, ANormalizerWithoutARecordLayoutHasNoFieldsToCheck) {
    TNormalWidget normalizer;
    normalizer.setName(u"NRM_1");
    RefAssertScope asserts;
    QvUString error;
    EXPECT_EQ(normalizer.validate(nullptr, &error, nullptr, 0), 1);
    // The result 1 alone would not reveal an assertion raised on the way past the missing layout,
    // so the count is checked too.
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(WidgetValidateTest, AttributeDataMustFitTheirKind) {
    struct Case {
        int32_t kind;
        int32_t dataType;
        const QvUChar* value;
        const char* error;  // "" when the value fits
    };
    // A boolean is judged by its kind even when its data type is text, so 2 fails. A number may
    // have a sign and blanks around it. The password message shows eight stars for a value of six
    // letters, giving away neither the value nor its length.
    const Case cases[] = {
        {REP_ATTR_BOOLEAN, REP_ATTR_DT_TEXT, u"2", "22148 Flag=2"},
        {REP_ATTR_BOOLEAN, REP_ATTR_DT_TEXT, u"1", ""},
        {REP_ATTR_PROPERTY, REP_ATTR_DT_NUMBER, u"12a", "22148 Flag=12a"},
        {REP_ATTR_PROPERTY, REP_ATTR_DT_NUMBER, u" -12 ", ""},
        {REP_ATTR_PROPERTY, REP_ATTR_DT_TEXT, u"anything", ""},
        {REP_ATTR_MULTIVALUED, REP_ATTR_DT_TEXT, u"5", "22148 Flag=5"},
        {REP_ATTR_PASSWORD, REP_ATTR_DT_NUMBER, u"secret", "22148 Flag=********"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TRepWidget w(u"EXP_1", 40, 5, 1);
        // The failing node follows a good one and sits in the child chain.
        std::unique_ptr<TRepObjectAttr> root(attr(u"Root", REP_ATTR_PROPERTY, REP_ATTR_DT_NUMBER, u"3"));
        // The root holds a valid number, so an error can come only from the child, which shows
        // that the check goes down the tree.
        root->setChild(attr(u"Flag", c.kind, c.dataType, c.value));
        QvUString error;
        EXPECT_EQ(w.checkAttrData(root.get(), nullptr, &error), *c.error ? 0 : 1);
        EXPECT_EQ(text(error), c.error);
        // With a log the text goes there instead.
        QvUString untouched(u"u");
        zostrstream log;
        // Both targets are given, and the log wins: the string keeps its old content. This differs
        // from validate, which writes a shortcut error to both.
        w.checkAttrData(root.get(), &log, &untouched);
        EXPECT_EQ(untouched, QvUString(u"u"));
        EXPECT_EQ(text(log.str()), *c.error ? std::string(c.error) + "\n" : "");
    }
}

TEST_F(WidgetValidateTest, ValidateObjChecksDataFirstAndRulesOnlyWhenAsked) {
    RuledWidget w;
    w.setAttributeTree(attr(u"Flag", REP_ATTR_BOOLEAN, REP_ATTR_DT_TEXT, u"1"));
    w.setInstanceName(u"INST");
    w.refuseRule = 1;
    QvUString error;
    EXPECT_EQ(w.validateObj(nullptr, nullptr, &error, u"N", 0), 0);
    // The last argument of 0 skips the rules, so the refusal prepared above has no effect. Here 0
    // means success, the opposite of validate.
    EXPECT_EQ(w.ruleCalls, 0);
    // The rule answers 777, and the caller gets the text of that message with result 1. The tree
    // has a single node, hence the one call counted below.
    EXPECT_EQ(w.validateObject(nullptr, error, 1), 1);
    EXPECT_EQ(text(error), "rule 777");
    EXPECT_EQ(w.ruleCalls, 1);

    w.refuseRule = 0;
    w.refuseAtts = 1;
    // The single rule now accepts and the overall rules refuse, which gives the same result 1.
    // They are passed the instance name.
    EXPECT_EQ(w.validateObject(nullptr, error, 1), 1);
    EXPECT_EQ(w.lastName, QvUString(u"INST"));
    w.refuseAtts = 0;
    EXPECT_EQ(w.validateObject(nullptr, error, 1), 0);

    // Bad data wins over everything.
    std::unique_ptr<TRepObjectAttr> bad(attr(u"Flag", REP_ATTR_BOOLEAN, REP_ATTR_DT_TEXT, u"7"));
    // The tree passed in is the one checked, not the widget's own, whose Flag is a valid 1. Bad
    // data gives 2, which a caller can tell from the 1 of a refused rule.
    EXPECT_EQ(w.validateObj(bad.get(), nullptr, &error, u"N", 1), 2);
    EXPECT_EQ(text(error), "22148 Flag=7");
}

}  // namespace
