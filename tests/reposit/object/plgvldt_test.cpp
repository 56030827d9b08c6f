#include "reposit/object/tplgvldt.h"

#include <gtest/gtest.h>

#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "tests/reposit/object/assertrecorder.h"

namespace {

struct NameCase {
    QvUString name;
    int charSet;
    int expected;
    const char* message;  // the message number written, or empty when the name passes
};

}  // namespace

TEST(PluginValidatorNames, RuleOrderSetsAndReservedWords) {
    for (int n : {58013, 58014}) qvSetMsgText(n, QvUString::format(u"%d", n));
    for (int n : {58015, 58016, 58150}) qvSetMsgText(n, QvUString::format(u"%d [%%s] %%s", n));
    qvSetMsgText(58018, u"58018 %s");
    const NameCase cases[] = {
        {QvUString(79, u'a'), 0, 1, ""},
        {QvUString(80, u'a'), 0, 0, "58014"},
        {u"", 0, 0, "58013"},
        {u"7up", 0, 0, "58015 [7] 7up"},
        {u"\u0663x", 0, 0, "58015 [\u0663] \u0663x"},  // a digit of another script
        {u"@home", 0, 0, "58015 [@] @home"},
        {u"my-domain", 0, 0, "58016 [-] my-domain"},
        {u"my-domain", 1, 1, ""},
        {u"my domain", 0, 1, ""},
        {u"my domain", 1, 0, "58016 [ ] my domain"},
        {u"lib.so", 2, 1, ""},
        {u"lib.so", 3, 0, "58016 [.] lib.so"},
        {u"a\u00e9", 0, 0, "58150 [\u00e9] a\u00e9"},
        {u"sYsDaTe", 0, 0, "58018 sYsDaTe"},
        {u"SysDateTime", 0, 1, ""},
        {u"Proc_Result", 4, 0, "58018 Proc_Result"},
    };
    for (const NameCase& c : cases) {
        TPluginValidator validator;
        zostrstream stream;
        EXPECT_EQ(validator.checkName(c.name, &stream, c.charSet), c.expected) << c.name.toUtf8();
        const QvUString expectedText = *c.message ? QvUString(c.message) + u"\n" : QvUString();
        EXPECT_EQ(stream.str().toUtf8(), expectedText.toUtf8()) << c.name.toUtf8();
        // Without a stream the rule only answers.
        TPluginValidator silent;
        EXPECT_EQ(silent.checkName(c.name, nullptr, c.charSet), c.expected);
    }
}

TEST(PluginValidatorNames, FirstCheckFixesTheCharacterSet) {
    TPluginValidator validator;
    EXPECT_EQ(validator.checkName(u"plain", nullptr, 1), 1);
    // Set 0 refuses the hyphen, but this validator stays with set 1.
    EXPECT_EQ(validator.checkName(u"with-hyphen", nullptr, 0), 1);
    EXPECT_EQ(validator.checkName(u"with blank", nullptr, 0), 0);
}

TEST(PluginValidatorNames, InvalidCharacterSets) {
    QvUString common;
    TPluginValidator::getInvalidChars(common, 3);
    EXPECT_EQ(common.length(), 29u);
    QvUString set;
    TPluginValidator::getInvalidChars(set, 1);
    EXPECT_EQ(set, common + u" ");
    TPluginValidator::getInvalidChars(set, 0);
    EXPECT_EQ(set, common + u"-");
    TPluginValidator::getInvalidChars(set, 2);
    EXPECT_EQ(set.length(), 26u);
    for (QvUChar c : {u'.', u':', u'\\'}) EXPECT_EQ(set.find(c), QvUString::npos);
    EXPECT_EQ(TPluginValidator::isCharIllegal(u'\t', 4), 1);
    EXPECT_EQ(TPluginValidator::isCharIllegal(u'_', 0), 0);
    EXPECT_EQ(TPluginValidator::isFirstCharIllegal(u'@'), 1);
    EXPECT_EQ(TPluginValidator::isFirstCharIllegal(u'_'), 0);
}

TEST(PluginValidatorNumbers, UnsignedAndSignedTexts) {
    struct Case {
        const QvUChar* text;
        int uintOk;
        int intOk;
    };
    const Case cases[] = {
        {u"", 1, 1},     {u"0", 1, 1},  {u"+", 1, 0},   {u"+12", 1, 0}, {u"1+2", 0, 0}, {u"-12", 0, 1},
        {u"-", 0, 1},    {u"1-2", 0, 0}, {u" 1", 0, 0},  {u"1 ", 0, 0},  {u"1a", 0, 0},  {u"\u0663", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TPluginValidator::isValidUInt(c.text), c.uintOk) << QvUString(c.text).toUtf8();
        EXPECT_EQ(TPluginValidator::isValidInteger(c.text), c.intOk) << QvUString(c.text).toUtf8();
    }
    EXPECT_EQ(TPluginValidator::isValidUInt(nullptr), 0);
    EXPECT_EQ(TPluginValidator::isValidInteger(nullptr), 0);
}

TEST(PluginValidatorVersions, FormatAndOrder) {
    struct Case {
        const QvUChar* text;
        int ok;
    };
    const Case cases[] = {
        {u"1.0.0", 1}, {u"10.200.3000", 1}, {u"1.0", 0},   {u"1..0", 0},   {u"1.0.0.", 0}, {u".1.0", 0},
        {u"1.0.0.0", 0}, {u"1.a.0", 0},     {u"", 0},      {u"1.0.0 ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPluginValidator::checkVersionFormat(c.text), c.ok) << QvUString(c.text).toUtf8();
    EXPECT_EQ(TPluginValidator::checkVersionFormat(nullptr), 0);

    uint32_t major = 0, minor = 0, patch = 0;
    TPluginValidator::parseVersion(u"3.14.159", major, minor, patch);
    EXPECT_EQ(major, 3u);
    EXPECT_EQ(minor, 14u);
    EXPECT_EQ(patch, 159u);

    EXPECT_EQ(TPluginValidator::compareVersion(u"1.2.0", u"1.10.0"), -1);
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.10.0", u"1.2.0"), 1);
    EXPECT_EQ(TPluginValidator::compareVersion(u"2.0.0", u"1.99.99"), 1);
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.2.3", u"1.2.3"), 0);
    EXPECT_EQ(TPluginValidator::compareVersion(u"1.2.3", u"1.2.4"), -1);

    AssertRecorder asserts;
    EXPECT_EQ(TPluginValidator::compareVersion(u"", u"1.0.0"), 0);
    EXPECT_EQ(asserts.count(), 1u);
}
