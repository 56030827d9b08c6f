// The attribute checks connections and references run: a new value against the attribute's kind
// and limits, and the required-attribute check with its messages and prefix.

#include <gtest/gtest.h>

#include <string>

#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/validation/vldhlper.h"

namespace {

// Tests how attribute values are checked, first as a single value against the attribute's kind and
// limits, then as a required attribute that yields a message. A number attribute named Port is
// built with chosen flags, and the limits count only when their flags are set. checkAttrValue
// answers 0 or a code, whereas validateRequiredAttr answers 1 for success and 0 for failure and
// puts its text into a log or an error string.
TRepObjectAttr numberAttr(int32_t flags, int32_t minValue, int32_t maxValue) {
    TRepObjectAttr node;
    node.setAttrName(u"Port");
    node.setAttrDataType(REP_ATTR_DT_NUMBER);
    node.setFlags(node.getFlags() | flags);
    node.setMinValue(minValue);
    node.setMaxValue(maxValue);
    return node;
}

TEST(AttrValueCheck, NumbersTextsAndRequiredValues) {
    const int32_t limits = TRepObjectAttr::FL_MIN_VALIDATION | TRepObjectAttr::FL_MAX_VALIDATION;
    struct Case {
        int32_t flags;
        const char16_t* value;
        int expected;
    } cases[] = {
        {limits, u"10", 0},      {limits, u" +10 ", 0},   {limits, u"0", 12232},
        {limits, u"101", 12232}, {limits, u"1e3", 12224}, {limits, u"99999999999999999999999", 12224},
        {0, u"5000", 0},         {0, u"", 12224},         {TRepObjectAttr::FL_REQUIRED, u"", -1},
    };
    // The limits are 1 to 100. So 10 passes, blanks and a plus sign included, while 0 and 101 give
    // 12232. 1e3 and the 23-digit number give 12224, and 5000 passes where no limit flag is set.
    for (const Case& c : cases) {
        TRepObjectAttr node = numberAttr(c.flags, 1, 100);
        EXPECT_EQ(checkAttrValue(&node, c.value), c.expected) << QvUString(c.value).toUtf8();
    }

    TRepObjectAttr text;
    text.setAttrDataType(REP_ATTR_DT_TEXT);
    const QvUString longText(std::u16string(2000, u'x'));
    EXPECT_EQ(checkAttrValue(&text, longText), 0);
    text.setCategoryInfo(2);
    // In category 2 the longest accepted text has 1999 characters; 2000 gives 32412, although the
    // same text passed before the category was set.
    EXPECT_EQ(checkAttrValue(&text, QvUString(std::u16string(1999, u'x'))), 0);
    EXPECT_EQ(checkAttrValue(&text, longText), 32412);
}

TEST(RequiredAttrCheck, ReportsTheLastFindingAfterThePrefix) {
    qvSetMsgText(51285, u"51285 %s %s");
    qvSetMsgText(51321, u"51321 %s %s");
    qvSetMsgText(51289, u"51289 %s %d %s");
    qvSetMsgText(51306, u"[%s] ");

    TRepObjectAttr empty = numberAttr(TRepObjectAttr::FL_REQUIRED, 0, 0);
    zostrstream log;
    // The instance name s1 goes through message 51306 to form the prefix, and the log line ends
    // with a line break, unlike the error string below.
    EXPECT_EQ(validateRequiredAttr(&empty, 51285, -1, u"Ora", &log, nullptr, 1, u"s1"), 0);
    EXPECT_EQ(log.str().toUtf8(), "[s1] 51285 Port Ora\n");

    TRepObjectAttr notANumber = numberAttr(TRepObjectAttr::FL_REQUIRED, 0, 0);
    notANumber.setValue(u"abc");
    // The old text shows that a finding replaces the string and is not appended.
    QvUString error(u"old");
    EXPECT_EQ(validateRequiredAttr(&notANumber, 51285, -1, u"Ora", nullptr, &error, 1, nullptr), 0);
    EXPECT_EQ(error.toUtf8(), "51321 Port Ora");

    TRepObjectAttr tooBig =
        numberAttr(TRepObjectAttr::FL_REQUIRED | TRepObjectAttr::FL_MAX_VALIDATION, 0, 10);
    tooBig.setValue(u"11");
    EXPECT_EQ(validateRequiredAttr(&tooBig, 51285, -1, u"Ora", nullptr, &error, 1, nullptr), 0);
    // The message names the limit 10, not the refused value 11.
    EXPECT_EQ(error.toUtf8(), "51289 Port 10 Ora");

    TRepObjectAttr fine = numberAttr(TRepObjectAttr::FL_REQUIRED, 0, 0);
    fine.setValue(u"7");
    error = u"kept";
    EXPECT_EQ(validateRequiredAttr(&fine, 51285, -1, u"Ora", nullptr, &error, 1, nullptr), 1);
    EXPECT_EQ(error.toUtf8(), "kept");

    // An optional attribute may stay empty.
    TRepObjectAttr optional = numberAttr(0, 0, 0);
    EXPECT_EQ(validateRequiredAttr(&optional, 51285, -1, u"Ora", nullptr, &error, 1, nullptr), 1);
}

}  // namespace
