/*
 * Checks how display format texts of flat-file columns turn into single attributes and back, and
 * how a table's delimiter settings are judged. The static converters of TTableField are tried
 * first, then the queries of a field, which pick the numeric or the date converter by C type and
 * fall back to the field's precision. Delimiter texts are decoded on their own before the table
 * check uses them with escape codes resolved. Outputs start with marker values such as 99 or
 * "junk", so it shows whether a call wrote them.
 */
#include <gtest/gtest.h>

#include <string>

#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tfield.h"
#include "reposit/validation/vlddelim.h"
#include "tests/host/refassert.h"
#include "tests/reposit/source_target/tables_host.h"

namespace {

// Holds what parsing returns and feeds the same members to writing, so one object makes the whole
// round trip. The starting values -1 and 99 occur in no expected result and reveal members that a
// refused parse left alone.
struct Numeric {
    int hasSeparators = -1;
    unsigned short thousands = 99, decimal = 99;
    int adjustable = -1;
    unsigned width = 99, precision = 99, pad = 99;
    int parse(const QvUString& text) {
        return TTableField::ConvertNumericDisplayFormatToAttrs(text, hasSeparators, thousands, decimal, adjustable,
                                                               width, precision, pad);
    }
    QvUString write() const {
        // Writing must replace the target, not append to it.
        QvUString out(u"junk");
        EXPECT_EQ(TTableField::ConvertNumericAttrsToDisplayFormat(hasSeparators, thousands, decimal, adjustable, width,
                                                                  precision, pad, out),
                  0);
        return out;
    }
};

TEST(FlatFileFormats, NumericFormatsParseAndWriteBackTheSameText) {
    struct Case {
        const char16_t* text;
        int hasSeparators;
        unsigned short thousands, decimal;
        int adjustable;
        unsigned width, precision, pad;
    };
    // For adjustable formats (A) the pad is width minus precision: 12 - 4 = 8 and 7 - 2 = 5. Fixed
    // ones (F) have pad 0. Without separators the decimal character is still reported as a point
    // and the thousands character as 0.
    const Case cases[] = {
        {u"NNN(F 10.2)", 0, 0, u'.', 0, 10, 2, 0},
        {u"N,NNN(A 12.4).NN", 1, u',', u'.', 1, 12, 4, 8},
        {u"NNNN(F 8.0),NN", 1, 0, u',', 0, 8, 0, 0},
        {u"NNN(A 7.2)", 0, 0, u'.', 1, 7, 2, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvU2M(QvUString(c.text)));
        Numeric n;
        // Blanks around the text are ignored on reading and do not come back on writing.
        ASSERT_EQ(n.parse(QvUString(u"  ") + QvUString(c.text) + QvUString(u" ")), 0);
        EXPECT_EQ(n.hasSeparators, c.hasSeparators);
        EXPECT_EQ(n.thousands, c.thousands);
        EXPECT_EQ(n.decimal, c.decimal);
        EXPECT_EQ(n.adjustable, c.adjustable);
        EXPECT_EQ(n.width, c.width);
        EXPECT_EQ(n.precision, c.precision);
        EXPECT_EQ(n.pad, c.pad);
        EXPECT_EQ(n.write(), QvUString(c.text));
    }
}

TEST(FlatFileFormats, MalformedNumericFormatsAreRefused) {
    // Each text departs from the accepted form in some detail. "A 2.4" has more decimals than
    // width, which would make the pad negative, and the last width does not fit 32 bits.
    const char16_t* bad[] = {u"NNN(F 10.2)X", u"NNN(Q 10.2)", u"NNN(F10.2)", u"NNN(F .2)", u"NNN(F 10.)",
                             u"NNN(F 1x.2)", u"NN(F 10.2)", u"XNNN(F 10.2).NN", u"NNNN(F 10.2).N", u"NNN(F 10 2)",
                             u"NNN(", u"NNN(A 2.4)", u"NNN(F -1.2)", u"NNN(F 99999999999.2)"};
    for (const char16_t* text : bad) {
        SCOPED_TRACE(qvU2M(QvUString(text)));
        Numeric n;
        EXPECT_EQ(n.parse(QvUString(text)), -1);
        // A refused text leaves the outputs as they were, so callers keep their former values.
        EXPECT_EQ(n.width, 99u);
    }
}

// A text longer than any format comes from outside too: refused like any other bad format, with
// no misuse report.
TEST(FlatFileFormats, AnOverlongNumericFormatIsRefusedWithoutAReport) {
    const QvUString padded = QvUString(u"NNN(F 10.2)") + QvUString(std::u16string(300, u'N').c_str());
    // The scope must exist before the parse, since it counts the reports raised while it lives.
    RefAssertScope asserts;
    Numeric n;
    EXPECT_EQ(n.parse(padded), -1);
    EXPECT_EQ(n.width, 99u);
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

TEST(FlatFileFormats, EmptyNumericFormatIsAdjustableWithZeros) {
    Numeric n;
    // Blanks alone count as empty. This is a valid format with all numbers 0, and it is written
    // back as an empty text.
    ASSERT_EQ(n.parse(u"   "), 0);
    EXPECT_EQ(n.adjustable, 1);
    EXPECT_EQ(n.hasSeparators, 0);
    EXPECT_EQ(n.width + n.precision + n.pad, 0u);
    EXPECT_EQ(n.write(), QvUString(u""));
    QvUString out;
    // Separators are switched on but the decimal character is 0, and no text is made of that.
    EXPECT_EQ(TTableField::ConvertNumericAttrsToDisplayFormat(1, u',', 0, 0, 10, 2, 0, out), -1);
}

TEST(FlatFileFormats, DateTimeFormatsParseAndWriteBack) {
    int adjustable = -1;
    unsigned width = 0, pad = 99;
    QvUString date;
    // The text is a letter, the width right-aligned in four places, a blank and the date format.
    ASSERT_EQ(TTableField::ConvertDateTimeDisplayFormatToAttrs(u"F  10 MM/DD/YYYY", adjustable, width, pad, nullptr,
                                                               date),
              0);
    EXPECT_EQ(adjustable, 0);
    EXPECT_EQ(width, 10u);
    EXPECT_EQ(pad, 0u);
    EXPECT_EQ(date, QvUString(u"MM/DD/YYYY"));
    QvUString out;
    EXPECT_EQ(TTableField::ConvertDateTimeAttrsToDisplayFormat(0, 10, 0, date, nullptr, eDTFmtLevelDefault, out), 0);
    EXPECT_EQ(out, QvUString(u"F  10 MM/DD/YYYY"));

    // The width of 30 covers the 19 characters of a formatted date and time plus padding, so the
    // pad is 30 - 19 = 11. The pattern itself is 21 characters long, because hh24 stands for two
    // digits.
    ASSERT_EQ(TTableField::ConvertDateTimeDisplayFormatToAttrs(u"A  30 mm/dd/yyyy hh24:mi:ss", adjustable, width, pad,
                                                               nullptr, date),
              0);
    EXPECT_EQ(adjustable, 1);
    EXPECT_EQ(pad, 11u);
    // The width is passed as 0 and yet 30 is written: for adjustable formats it is rebuilt from
    // date length and pad. With pad 0 this date format needs no text at all and gives an empty
    // one.
    EXPECT_EQ(TTableField::ConvertDateTimeAttrsToDisplayFormat(1, 0, 11, date, nullptr, eDTFmtLevelDefault, out), 0);
    EXPECT_EQ(out, QvUString(u"A  30 mm/dd/yyyy hh24:mi:ss"));
    EXPECT_EQ(TTableField::ConvertDateTimeAttrsToDisplayFormat(1, 0, 0, u"MM/DD/YYYY HH24:MI:SS", nullptr,
                                                               eDTFmtLevelDefault, out),
              0);
    EXPECT_EQ(out, QvUString(u""));
    // Another adjustable format counts its bytes: 10 + 4 pad bytes.
    ASSERT_EQ(TTableField::ConvertDateTimeDisplayFormatToAttrs(u"A  14 YYYY-MM-DD", adjustable, width, pad, nullptr,
                                                               date),
              0);
    EXPECT_EQ(pad, 4u);
    EXPECT_EQ(TTableField::ConvertDateTimeAttrsToDisplayFormat(1, 0, 4, date, nullptr, eDTFmtLevelDefault, out), 0);
    EXPECT_EQ(out, QvUString(u"A  14 YYYY-MM-DD"));

    // An empty text is valid and means a fixed width of 19 with the default date format.
    ASSERT_EQ(TTableField::ConvertDateTimeDisplayFormatToAttrs(u"", adjustable, width, pad, nullptr, date), 0);
    EXPECT_EQ(adjustable, 0);
    EXPECT_EQ(width, 19u);
    EXPECT_EQ(date, QvDate::GetDefaultDateFormat());
}

TEST(FlatFileFormats, MalformedDateTimeFormatsAreRefused) {
    // The rows cover a zero width, an unknown letter, a width outside its four places, a broken or
    // negative number, a missing blank and a missing date format.
    const char16_t* bad[] = {u"A   0 x", u"X  10 d", u"F10 x", u"F  1x x", u"F  10x", u"F  -1 x", u"F 10"};
    for (const char16_t* text : bad) {
        SCOPED_TRACE(qvU2M(QvUString(text)));
        int adjustable = -1;
        unsigned width = 7, pad = 7;
        QvUString date(u"keep");
        EXPECT_EQ(TTableField::ConvertDateTimeDisplayFormatToAttrs(text, adjustable, width, pad, nullptr, date), -1);
        EXPECT_EQ(width, 7u);
    }
}

TEST(FlatFileFormats, ColumnQueriesReadThePictureTextByCDatatype) {
    TestField f;
    // With no picture text the width is taken from this precision and the pad is 0.
    f.m_precision = 15;
    unsigned value = 0;
    EXPECT_EQ(f.isFieldFormatEmpty(), 1);
    EXPECT_EQ(f.getFieldWidth(value), 0);
    EXPECT_EQ(value, 15u);
    EXPECT_EQ(f.getPadBytes(value), 0);
    EXPECT_EQ(value, 0u);
    // C type 1004 selects the numeric converter, so the width is now 12 from the text and no
    // longer 15.
    f.m_cDataType = 1004;
    f.m_pictureText = u"N,NNN(A 12.4).NN";
    EXPECT_EQ(f.getFieldWidth(value), 0);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(f.getFieldPrecision(value), 0);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(f.getPadBytes(value), 0);
    EXPECT_EQ(value, 8u);
    unsigned short sep = 0;
    EXPECT_EQ(f.getThousandsSeparator(sep), 0);
    EXPECT_EQ(sep, u',');
    // C type 1007 selects the date converter. A date format has no precision of its own, so that
    // query still answers with the field's 15.
    f.m_cDataType = 1007;
    f.m_pictureText = u"A  30 mm/dd/yyyy hh24:mi:ss";
    EXPECT_EQ(f.getFieldWidth(value), 0);
    EXPECT_EQ(value, 30u);
    EXPECT_EQ(f.getPadBytes(value), 0);
    EXPECT_EQ(value, 11u);
    EXPECT_EQ(f.getFieldPrecision(value), 0);
    EXPECT_EQ(value, 15u);
    f.m_cDataType = 1003;  // no display format: the precision serves
    EXPECT_EQ(f.getFieldWidth(value), 0);
    EXPECT_EQ(value, 15u);
    f.m_cDataType = 1004;
    f.m_pictureText = u"NNN(Q 1.1)";
    // A malformed text is an error; the precision steps in only where there is no format to read.
    EXPECT_EQ(f.getFieldWidth(value), -1);
}

TEST(DelimiterEscapes, ThreeDigitCodesStandForControlCharacters) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* out;
    };
    // The three places after the backslash are octal: 011 is 9, a tab, and 040 is 32, a blank.
    // Codes from 1 to 32 pass, while 000 and 041 (33) are refused. A place that is missing or no
    // digit counts as 0, so "\01" gives 0 + 8 + 0 = 8 and "\0a1" gives 1. A backslash at the very
    // end stays as it is.
    const Case cases[] = {
        {u"\\011", true, u"\t"},          {u",\\011;", true, u",\t;"},  {u"\\040", true, u" "},
        {u"a\\", true, u"a\\"},           {u"\\t", false, u""},         {u"\\000", false, u""},
        {u"\\041", false, u""},           {u"\\0a1", true, u"\x01"},   {u"\\01", true, u"\b"},
        {u"", true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvU2M(QvUString(c.text)));
        QvUString out(u"junk");
        EXPECT_EQ(decodeEscapedDelimiters(QvUString(c.text), out), c.ok);
        // A refused text empties the output instead of leaving the former content.
        EXPECT_EQ(out, QvUString(c.out));
    }
}

class FileInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qvSetMsgCatalogue({{32771, u"32771 %s"}, {32772, u"32772 %s"}, {32774, u"32774 %s"}, {32775, u"32775 %s"}});
        table.setName(u"T");
        table.setDisplayErrors(0);
        // The descriptor is handed to the table; the fixture keeps the pointer only to change
        // settings and does not delete it.
        desc = new TRepFileDesc;
        table.setFlatFileObject(desc);
        desc->setFlag(TRepFileDesc::kDelimited);
        desc->setDelimiterText(u",");
    }
    void TearDown() override { qvSetMsgCatalogue({}); }
    TestTable table;
    TRepFileDesc* desc = nullptr;
};

TEST_F(FileInfoTest, DelimitersAreCheckedWithTheirEscapeCodesResolved) {
    struct Case {
        const char* name;
        const char16_t* delimiters;
        uint16_t quoteKind;
        QvUChar escape;
        int valid;
        const char16_t* error;
    };
    // Quote kind 1 is the single quote and 2 the double quote. Neither the quote nor the escape
    // character may be among the delimiters, and the two may not be the same. Fifty characters are
    // the most a set may have, and a longer one gets its own message, 32774.
    const Case cases[] = {
        {"tab by code", u"\\011", 2, u'\\', 1, u""},
        {"backslash-t is no code", u"\\t", 0, 0, 0, u"32775 T"},
        {"quote among the delimiters", u",\"", 2, 0, 0, u"32775 T"},
        {"single quote among the delimiters", u"'", 1, 0, 0, u"32775 T"},
        {"escape among the delimiters", u",|", 0, u'|', 0, u"32775 T"},
        {"quote equals escape", u",", 1, u'\'', 0, u"32775 T"},
        {"empty set", u"", 0, 0, 0, u"32775 T"},
        {"fifty characters", u"12345678901234567890123456789012345678901234567890", 0, 0, 1, u""},
        {"fifty-one characters", u"123456789012345678901234567890123456789012345678901", 0, 0, 0, u"32774 T"},
        {"unknown quote kind taken as none", u",\"", 7, 0, 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.clearError();
        // All rows share one descriptor, so each sets all three values and takes nothing over from
        // the row before.
        desc->setDelimiterText(QvUString(c.delimiters));
        desc->setQuoteKind(c.quoteKind);
        desc->setEscapeChar(c.escape);
        EXPECT_EQ(table.isFileInfoValid(), c.valid);
        EXPECT_EQ(table.getError(), QvUString(c.error));
    }
    // The check also corrects the descriptor: the unknown kind 7 has been replaced by 0. This
    // relies on that row being the last one in the table.
    EXPECT_EQ(desc->getQuoteKind(), 0);
}

TEST_F(FileInfoTest, OptionsAndEscapeCharacterAreChecked) {
    desc->setFlag(1024);
    EXPECT_EQ(table.isFileInfoValid(), 0);
    EXPECT_EQ(table.getError(), QvUString(u"32772 T"));
    TestTable other;
    other.setName(u"U");
    other.setDisplayErrors(0);
    auto* plain = new TRepFileDesc;
    other.setFlatFileObject(plain);
    // This descriptor is not delimited, so the two options that concern delimiters and escapes are
    // dropped by the check without an error, and only the stripping of blanks remains.
    plain->setFlag(TRepFileDesc::kConsecutiveDelimitersAsOne | TRepFileDesc::kKeepEscapeChar |
                   TRepFileDesc::kStripTrailingBlanks);
    EXPECT_EQ(other.isFileInfoValid(), 1);
    EXPECT_EQ(plain->getFlags(), TRepFileDesc::kStripTrailingBlanks);
    // 0xD800 is half of a UTF-16 surrogate pair and no character by itself, so it cannot serve as
    // the escape.
    plain->setEscapeChar(0xD800);
    EXPECT_EQ(other.isFileInfoValid(), 0);
    EXPECT_EQ(other.getError(), QvUString(u"32771 U"));
    // A table without a flat-file descriptor has nothing to check and counts as valid.
    TestTable none;
    EXPECT_EQ(none.isFileInfoValid(), 1);
}

}  // namespace
