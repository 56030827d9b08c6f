// Number texts and the range checks of attribute values.
#include <gtest/gtest.h>

#include <limits>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Fixture for the tests of value checks. It loads known message texts before each test, so that an
// expected string shows which message number was used, with which argument and with or without the
// object prefix.
class ValueCheck : public ::testing::Test {
  protected:
    // Text 51306 is the prefix that takes the object name. Text 700 has a place for an argument
    // and 701 has none, which tells the log form of a finding ("bad X") from the error-text form
    // ("bad value").
    void SetUp() override {
        qvSetMsgText(51306, u"[in %s] ");
        qvSetMsgText(700, u"bad %s");
        qvSetMsgText(701, u"bad value");
    }
    // The catalogue outlives a single fixture object, so it is emptied here. Fixtures derived from
    // this one rely on it to remove their own texts too.
    void TearDown() override { qvSetMsgCatalogue({}); }

    // Sets the value alone; kind, flags and limits stay as the constructor leaves them, so the
    // range calls under test have to supply the limits themselves.
    static TRepObjectAttr withValue(const QvUString& value) {
        TRepObjectAttr attribute;
        attribute.setValue(value);
        return attribute;
    }
};

}  // namespace

TEST_F(ValueCheck, NumberTexts) {
    // Each number is the expected answer, 1 for accepted and 0 for refused. One text can differ by
    // column: "4294967296" is no 32-bit integer, yet it is a 64-bit integer and a decimal.
    struct Case {
        const char16_t* text;
        int integer;
        int integer64;
        int decimal;
    };
    // The 32-bit column accepts everything from the signed minimum -2147483648 up to the unsigned
    // maximum 4294967295. The 64-bit column is signed only, so 9223372036854775808, one above its
    // maximum, passes only as a decimal.
    const Case cases[] = {
        {u"12", 1, 1, 1},
        {u"  -12  ", 1, 1, 1},
        {u" +12 ", 1, 1, 1},
        {u"+7", 1, 1, 1},
        {u"2147483647", 1, 1, 1},
        {u"-2147483648", 1, 1, 1},
        // Beyond 32 bits, signed or unsigned, a whole number is no integer.
        {u"2147483648", 1, 1, 1},
        {u"4294967295", 1, 1, 1},
        {u"-2147483649", 0, 1, 1},
        {u"4294967296", 0, 1, 1},
        {u"  +4294967296 ", 0, 1, 1},
        {u"9223372036854775807", 0, 1, 1},
        {u"-9223372036854775808", 0, 1, 1},
        {u"9223372036854775808", 0, 0, 1},
        {u"99999999999999999999999", 0, 0, 1},
        {u"1.5", 0, 0, 1},
        {u"1e3", 0, 0, 1},
        {u"", 0, 0, 0},
        {u"  ", 0, 0, 0},
        {u"-", 0, 0, 0},
        {u"12a", 0, 0, 0},
        {u"12x", 0, 0, 0},
        {u"abc", 0, 0, 0},
        {u"inf", 0, 0, 0},
        {u"NaN", 0, 0, 0},
        {u"-NaN", 0, 0, 0},
        {u" +Infinity", 0, 0, 0},
        {u"- 5", 0, 0, 0},  // a blank between sign and digits is skipped by the check, not by the parse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        EXPECT_EQ(isValidInteger(c.text), c.integer);
        // With 1 as second argument isValidNumber has to agree with isValidInteger on every row;
        // with 0, as below, it also takes fractions, exponents and whole numbers of any length
        // listed here.
        EXPECT_EQ(isValidNumber(c.text, 1), c.integer);
        EXPECT_EQ(isValidInteger64(c.text), c.integer64);
        EXPECT_EQ(isValidNumber(c.text, 0), c.decimal);
    }
    // A null text gets the same answer as an empty one.
    EXPECT_EQ(isValidInteger(nullptr), 0);
    EXPECT_EQ(isValidInteger64(nullptr), 0);
    EXPECT_EQ(isValidNumber(nullptr, 0), 0);
}

TEST_F(ValueCheck, ReportGoesToTheLogElseTheTextWithTheObjectPrefixInFront) {
    zostrstream log;
    QvUString error = u"old";
    // With both outputs given the log wins: it receives message 700 with the argument, and the
    // error text keeps its old content.
    EXPECT_EQ(reportValidationError(&log, &error, u"X", 700, 701, u"obj"), 1);
    EXPECT_EQ(log.str(), QvUString(u"[in obj] bad X"));  // no line end
    EXPECT_EQ(error, QvUString(u"old"));

    // Without a log the error text is replaced, not extended, and takes message 701. A null object
    // name drops the prefix altogether.
    EXPECT_EQ(reportValidationError(nullptr, &error, u"X", 700, 701, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"bad value"));
    EXPECT_EQ(reportValidationError(nullptr, &error, u"X", 700, 701, u"obj"), 1);
    EXPECT_EQ(error, QvUString(u"[in obj] bad value"));

    // The result tells whether the finding could be delivered, so with neither output it is 0.
    EXPECT_EQ(reportValidationError(nullptr, nullptr, u"X", 700, 701, u"obj"), 0);
}

TEST_F(ValueCheck, RangeStoresItsLimitsAndReportsOutsideValuesWithTheObjectName) {
    // The maximum is wider than the minimum because the 64-bit form is tested with an upper limit
    // far beyond 32 bits.
    struct Case {
        const char16_t* value;
        int32_t minimum;
        int64_t maximum;
        int valid;
        const char16_t* error;
    };
    const int64_t big = 281474976710655LL;
    // Both limits are inclusive: 1048576 and 281474976710655 pass, while 1048575 and
    // 281474976710656, one step outside, fail. The expected text also separates the two kinds of
    // failure, as only a real integer out of range is reported with the object name.
    const Case cases[] = {
        {u"1048576", 1048576, big, 1, u""},
        {u"281474976710655", 1048576, big, 1, u""},
        {u"281474976710656", 1048576, big, 0, u"[in s] bad value"},
        {u"1048575", 1048576, big, 0, u"[in s] bad value"},
        {u"abc", 1048576, big, 0, u"bad value"},  // not an integer: no prefix
        {u"-5", 0, 0, 1, u""},                    // equal limits: no range
        {u"1.5", 0, 0, 0, u"bad value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        TRepObjectAttr attribute = withValue(c.value);
        // Starts empty for each row, so an accepted value also proves that no message was written.
        QvUString error;
        EXPECT_EQ(
            validateAttrRange64(&attribute, c.minimum, c.maximum, 700, 701, u"v", nullptr, &error, u"s"),
            c.valid);
        EXPECT_EQ(error, QvUString(c.error));
        // The limits are stored on the attribute whatever becomes of the value; even the row with
        // "abc" leaves 1048576 as the minimum.
        EXPECT_EQ(attribute.getMinValue(), c.minimum);
        EXPECT_EQ(attribute.getMaxValue64(), c.maximum);
    }

    TRepObjectAttr narrow = withValue(u"11");
    zostrstream log;
    // 11 is one above the maximum of 10. As a log is given, message 700 is filled with the name
    // "Cache", and the missing error text does no harm.
    EXPECT_EQ(validateAttrRange(&narrow, 1, 10, 700, 701, u"Cache", &log, nullptr, u"s"), 0);
    EXPECT_EQ(log.str(), QvUString(u"[in s] bad Cache"));
    EXPECT_EQ(narrow.getMaxValue(), 10);

    // The 32-bit form takes 32-bit integers only, even without a range.
    TRepObjectAttr wide = withValue(u"4294967296");
    QvUString error;
    // Equal limits switch the range off but not the integer check. 4294967296 is one above the
    // largest 32-bit value accepted, so it fails as a non-integer, without the prefix.
    EXPECT_EQ(validateAttrRange(&wide, 0, 0, 700, 701, u"v", nullptr, &error, u"s"), 0);
    EXPECT_EQ(error, QvUString(u"bad value"));
}

TEST_F(ValueCheck, TextRangeAnswersAMessageNumber) {
    // These checks answer with a number instead of writing text: 0 for accepted, 12224 for a text
    // that is no integer of the form's width, and the caller's own number, here 555, for an
    // integer outside the limits.
    EXPECT_EQ(checkIntTextRange(0, 0xFFFFFFFFFFFFLL, u"4294967296", 555), 0);  // the 64-bit form's width
    EXPECT_EQ(checkIntTextRange(1, 10, u"", 555), 12224);
    EXPECT_EQ(checkIntTextRange(1, 10, u"x", 555), 12224);
    EXPECT_EQ(checkIntTextRange(1, 10, u"0", 555), 555);
    EXPECT_EQ(checkIntTextRange(1, 10, u"11", 555), 555);
    EXPECT_EQ(checkIntTextRange(1, 10, u"10", 555), 0);
    // With both limits 3 there is no range, so even -99 is accepted.
    EXPECT_EQ(checkIntTextRange(3, 3, u"-99", 555), 0);

    // One attribute serves all the calls below, and each call overwrites the limits left by the
    // one before.
    TRepObjectAttr attribute;
    // The largest 64-bit value must come back from the attribute unchanged, which a detour through
    // 32 bits would not allow.
    EXPECT_EQ(checkAttrValueRange64(&attribute, 0, std::numeric_limits<int64_t>::max(), u"5", 555), 0);
    EXPECT_EQ(attribute.getMaxValue64(), std::numeric_limits<int64_t>::max());
    // 5 lies above 4 and is refused, yet the limits 2 and 4 are stored all the same.
    EXPECT_EQ(checkAttrValueRange(&attribute, 2, 4, u"5", 555), 555);
    EXPECT_EQ(attribute.getMinValue(), 2);
    EXPECT_EQ(attribute.getMaxValue(), 4);
    EXPECT_EQ(checkAttrValueRange(&attribute, 2, 4, u"4294967296", 555), 12224);  // no 32-bit integer
    EXPECT_EQ(checkAttrValueRange(&attribute, 7, 7, u"4294967296", 555), 12224);  // even without a range
    EXPECT_EQ(checkAttrValueRange64(&attribute, 7, 7, u"4294967296", 555), 0);
}

TEST_F(ValueCheck, ANewValueIsHeldToTheAttributesKindAndLimits) {
    // Each flag switches on one side of the range check; the rows below use both, one or neither.
    const int32_t limits = TRepObjectAttr::FL_MIN_VALIDATION | TRepObjectAttr::FL_MAX_VALIDATION;
    // A result of 0 accepts the value and -1 marks an empty value of a required attribute. 12224
    // means no 32-bit integer, 12232 outside the limits, and 32412 a text that is too long.
    struct Case {
        int32_t dataType;
        int32_t flags;
        uint32_t categories;
        QvUString value;
        int result;
    };
    // 2000 characters is the shortest length refused under category bit 2; the row with 1999 shows
    // the longest one accepted.
    const QvUString longText(2000, u'x');
    // The required flag decides how an empty number is answered: -1 with it, 12224 without it,
    // since an empty text is no integer either.
    const Case cases[] = {
        {REP_ATTR_DT_NUMBER, TRepObjectAttr::FL_REQUIRED, 0, u"", -1},
        {REP_ATTR_DT_TEXT, TRepObjectAttr::FL_REQUIRED, 2, u"", -1},
        {REP_ATTR_DT_NUMBER, limits, 0, u"50", 0},
        {REP_ATTR_DT_NUMBER, limits, 0, u"100", 0},
        {REP_ATTR_DT_NUMBER, limits, 0, u"0", 12232},
        {REP_ATTR_DT_NUMBER, limits, 0, u"101", 12232},
        {REP_ATTR_DT_NUMBER, TRepObjectAttr::FL_MIN_VALIDATION, 0, u"101", 0},  // only the minimum checked
        {REP_ATTR_DT_NUMBER, TRepObjectAttr::FL_MAX_VALIDATION, 0, u"0", 0},
        {REP_ATTR_DT_NUMBER, 0, 0, u"5000", 0},
        {REP_ATTR_DT_NUMBER, limits, 0, u"1e3", 12224},
        {REP_ATTR_DT_NUMBER, limits, 0, u"4294967295", 12232},  // no wrap into the range
        {REP_ATTR_DT_NUMBER, 0, 0, u"4294967296", 12224},
        {REP_ATTR_DT_NUMBER, 0, 0, u"-2147483649", 12224},
        {REP_ATTR_DT_NUMBER, 0, 0, u"", 12224},
        {REP_ATTR_DT_TEXT, 0, 2, longText, 32412},
        {REP_ATTR_DT_TEXT, 0, 2, QvUString(1999, u'x'), 0},
        {REP_ATTR_DT_TEXT, 0, 1, longText, 0},  // no limit without category bit 2
        {REP_ATTR_DT_TEXT, 0, 0, u"abc", 0},
    };
    for (const Case& c : cases) {
        // Only the first 12 characters go into the trace, which keeps the 2000-character value
        // from flooding a failure message.
        SCOPED_TRACE(::testing::Message() << "type " << c.dataType << " flags " << c.flags << " "
                                          << c.value.subString(0, 12).toUtf8());
        TRepObjectAttr attribute;
        attribute.setAttrDataType(c.dataType);
        attribute.setFlags(c.flags);
        attribute.setCategoryInfo(c.categories);
        // Every row gets the limits 1 and 100, whatever its flags. That is why 5000 passing with
        // flags 0 shows that stored limits alone do not restrict a value.
        attribute.setMinValue(1);
        attribute.setMaxValue(100);
        EXPECT_EQ(checkAttrValue(&attribute, c.value), c.result);
    }

    TRepObjectAttr attribute;
    attribute.setFlags(limits);
    // Unlike checkAttrValue, this form takes the limits and the number to answer from the caller:
    // 10 is above 9, so the result is 777 and not 12232. The new limits are stored even so.
    EXPECT_EQ(checkAttrLimits(&attribute, 5, 9, u"10", 777), 777);
    EXPECT_EQ(attribute.getMinValue(), 5);
    EXPECT_EQ(attribute.getMaxValue(), 9);
    // Blanks around the digits are allowed, and the maximum itself is still in range.
    EXPECT_EQ(checkAttrLimits(&attribute, 5, 9, u" 9 ", 777), 0);
    EXPECT_EQ(checkAttrLimits(&attribute, 5, 9, u"x", 777), 12224);
}

// A tree of attributes: the first two are found wanting, the rest are passed over or fine.
class RequiredAttributes : public ValueCheck {
  protected:
    // The base set-up has to be called by hand, because this override replaces it; without it the
    // prefix text 51306 expected in the log would be missing.
    void SetUp() override {
        ValueCheck::SetUp();
        qvSetMsgText(51285, u"missing %s of %s");
        qvSetMsgText(51321, u"no integer %s of %s");
        qvSetMsgText(51289, u"%s above %d of %s");
        const int32_t checked = TRepObjectAttr::FL_APPLICABLE | TRepObjectAttr::FL_REQUIRED;
        // Points to the end of the sibling chain, so that each append below continues from the
        // node added last.
        TRepObjectAttr* last = &root;
        set(root, u"A", REP_ATTR_DT_NUMBER, checked, u"x");
        last = append(last, u"B", REP_ATTR_DT_TEXT, checked, u"");
        last = append(last, u"C", REP_ATTR_DT_TEXT, TRepObjectAttr::FL_REQUIRED, u"");  // not applicable
        last = append(last, u"D", REP_ATTR_DT_TEXT, checked, u"");
        // D is applicable, required and empty just like B, so only the deleted mark keeps it from
        // being reported.
        last->setDeleted(1);
        // E hangs below the deleted D, not beside it. Its 5 is under the maximum of 10, so it
        // yields no finding until a test raises it.
        auto* child = new TRepObjectAttr;
        set(*child, u"E", REP_ATTR_DT_NUMBER,
            TRepObjectAttr::FL_APPLICABLE | TRepObjectAttr::FL_MAX_VALIDATION, u"5");
        child->setMaxValue(10);
        last->setChild(child);
        // F is empty but not required, so it must stay out of the findings.
        append(last, u"F", REP_ATTR_DT_TEXT, TRepObjectAttr::FL_APPLICABLE, u"");
    }

    static void set(TRepObjectAttr& node, const QvUString& name, int32_t dataType, int32_t flags,
                    const QvUString& value) {
        node.setAttrName(name);
        node.setAttrDataType(dataType);
        node.setFlags(flags);
        node.setValue(value);
    }
    // Returns the new node so that calls can be chained, which leaves the siblings in the order A,
    // B, C, D, F.
    static TRepObjectAttr* append(TRepObjectAttr* after, const QvUString& name, int32_t dataType,
                                  int32_t flags, const QvUString& value) {
        auto* node = new TRepObjectAttr;
        set(*node, name, dataType, flags, value);
        after->setNext(node);
        return node;
    }

    // A new fixture object is built for each test, so values changed in one test do not reach the
    // next.
    TRepObjectAttr root;
};

TEST_F(RequiredAttributes, EveryFindingGoesToTheLogElseTheLastToTheText) {
    zostrstream log;
    // The result is 0 however many findings there are. Here each finding in the log ends with a
    // line break, which reportValidationError alone does not add.
    EXPECT_EQ(validateAttrTree(&root, 51285, -1, u"S", &log, nullptr, 0, u"obj"), 0);
    EXPECT_EQ(log.str(), QvUString(u"[in obj] no integer A of S\n[in obj] missing B of S\n"));

    QvUString error;
    // Each finding replaces the one before in the error text, so A's is lost and B's remains.
    EXPECT_EQ(validateAttrTree(&root, 51285, -1, u"S", nullptr, &error, 0, nullptr), 0);
    EXPECT_EQ(error, QvUString(u"missing B of S"));

    // Raised above its maximum, the deleted node's child is still checked.
    root.find(u"E")->setValue(u"11");
    // A second stream is needed because the first still holds the findings of the earlier pass.
    zostrstream again;
    EXPECT_EQ(validateAttrTree(&root, 51285, -1, u"S", &again, nullptr, 0, nullptr), 0);
    EXPECT_EQ(again.str(), QvUString(u"no integer A of S\nmissing B of S\nE above 10 of S\n"));

    // No attribute of this tree takes part in a pass of mode 1.
    error = u"kept";
    EXPECT_EQ(validateAttrTree(&root, 51285, -1, u"S", nullptr, &error, 1, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"kept"));
}

TEST_F(RequiredAttributes, TheListFormTakesTheListAndAMissingOneIsValid) {
    // With no list there is nothing to find wanting, so the answer is 1.
    EXPECT_EQ(validateAttrList(nullptr, 51285, -1, u"S", nullptr, nullptr, 0, nullptr), 1);
    // The list is freed by the call (a leak would fail the sanitized run); the nodes stay.
    RWTPtrOrderedVector<TRepObjectAttr>* list = root.flattenTree();
    ASSERT_NE(list, nullptr);
    QvUString error;
    EXPECT_EQ(validateAttrList(list, 51285, -1, u"S", nullptr, &error, 0, nullptr), 0);
    EXPECT_EQ(error, QvUString(u"missing B of S"));
    // With an integer in A and a text in B nothing is left to report: D is still empty but
    // deleted, and E is within its maximum. Using the root after the list call also relies on the
    // nodes having survived it.
    root.setValue(u"7");
    root.getNext()->setValue(u"b");
    error = u"kept";
    EXPECT_EQ(validateAttrTree(&root, 51285, -1, u"S", nullptr, &error, 0, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"kept"));
}
