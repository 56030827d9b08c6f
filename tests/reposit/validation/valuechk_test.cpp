// Number texts and the range checks of attribute values.
#include <gtest/gtest.h>

#include <limits>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/validation/vldhlper.h"

namespace {

class ValueCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgText(51306, u"[in %s] ");
        qvSetMsgText(700, u"bad %s");
        qvSetMsgText(701, u"bad value");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }

    static TRepObjectAttr withValue(const QvUString& value) {
        TRepObjectAttr attribute;
        attribute.setValue(value);
        return attribute;
    }
};

}  // namespace

TEST_F(ValueCheck, NumberTexts) {
    struct Case {
        const char16_t* text;
        int integer;
        int decimal;
    };
    const Case cases[] = {
        {u"12", 1, 1},
        {u"  -12  ", 1, 1},
        {u"+7", 1, 1},
        {u"99999999999999999999999", 1, 1},  // too long for a long is still a whole number
        {u"1.5", 0, 1},
        {u"1e3", 0, 1},
        {u"", 0, 0},
        {u"  ", 0, 0},
        {u"-", 0, 0},
        {u"12a", 0, 0},
        {u"abc", 0, 0},
        {u"inf", 0, 0},
        {u"-NaN", 0, 0},
        {u"- 5", 0, 0},  // a blank between sign and digits is skipped by the check, not by the parse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        EXPECT_EQ(isValidInteger(c.text), c.integer);
        EXPECT_EQ(isValidNumber(c.text, 0), c.decimal);
    }
    EXPECT_EQ(isValidInteger(nullptr), 0);
}

TEST_F(ValueCheck, ReportGoesToTheLogElseTheTextWithTheObjectPrefixInFront) {
    zostrstream log;
    QvUString error = u"old";
    EXPECT_EQ(reportValidationError(&log, &error, u"X", 700, 701, u"obj"), 1);
    EXPECT_EQ(log.str(), QvUString(u"[in obj] bad X"));  // no line end
    EXPECT_EQ(error, QvUString(u"old"));

    EXPECT_EQ(reportValidationError(nullptr, &error, u"X", 700, 701, nullptr), 1);
    EXPECT_EQ(error, QvUString(u"bad value"));
    EXPECT_EQ(reportValidationError(nullptr, &error, u"X", 700, 701, u"obj"), 1);
    EXPECT_EQ(error, QvUString(u"[in obj] bad value"));

    EXPECT_EQ(reportValidationError(nullptr, nullptr, u"X", 700, 701, u"obj"), 0);
}

TEST_F(ValueCheck, RangeStoresItsLimitsAndReportsOutsideValuesWithTheObjectName) {
    struct Case {
        const char16_t* value;
        int32_t minimum;
        int64_t maximum;
        int valid;
        const char16_t* error;
    };
    const int64_t big = 281474976710655LL;
    const Case cases[] = {
        {u"1048576", 1048576, big, 1, u""},
        {u"281474976710655", 1048576, big, 1, u""},
        {u"281474976710656", 1048576, big, 0, u"[in s] bad value"},
        {u"1048575", 1048576, big, 0, u"[in s] bad value"},
        {u"abc", 1048576, big, 0, u"bad value"},  // not an integer: no prefix
        {u"-5", 0, 0, 1, u""},                     // equal limits: no range
        {u"1.5", 0, 0, 0, u"bad value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        TRepObjectAttr attribute = withValue(c.value);
        QvUString error;
        EXPECT_EQ(validateAttrRange64(&attribute, c.minimum, c.maximum, 700, 701, u"v", nullptr, &error, u"s"),
                  c.valid);
        EXPECT_EQ(error, QvUString(c.error));
        EXPECT_EQ(attribute.getMinValue(), c.minimum);
        EXPECT_EQ(attribute.getMaxValue64(), c.maximum);
    }

    TRepObjectAttr narrow = withValue(u"11");
    zostrstream log;
    EXPECT_EQ(validateAttrRange(&narrow, 1, 10, 700, 701, u"Cache", &log, nullptr, u"s"), 0);
    EXPECT_EQ(log.str(), QvUString(u"[in s] bad Cache"));
    EXPECT_EQ(narrow.getMaxValue(), 10);
}

TEST_F(ValueCheck, TextRangeAnswersAMessageNumber) {
    EXPECT_EQ(checkIntTextRange(1, 10, u"", 555), 12224);
    EXPECT_EQ(checkIntTextRange(1, 10, u"x", 555), 12224);
    EXPECT_EQ(checkIntTextRange(1, 10, u"0", 555), 555);
    EXPECT_EQ(checkIntTextRange(1, 10, u"11", 555), 555);
    EXPECT_EQ(checkIntTextRange(1, 10, u"10", 555), 0);
    EXPECT_EQ(checkIntTextRange(3, 3, u"-99", 555), 0);

    TRepObjectAttr attribute;
    EXPECT_EQ(checkAttrValueRange64(&attribute, 0, std::numeric_limits<int64_t>::max(), u"5", 555), 0);
    EXPECT_EQ(attribute.getMaxValue64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(checkAttrValueRange(&attribute, 2, 4, u"5", 555), 555);
    EXPECT_EQ(attribute.getMinValue(), 2);
    EXPECT_EQ(attribute.getMaxValue(), 4);
}
