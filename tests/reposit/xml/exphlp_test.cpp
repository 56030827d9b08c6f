// Coded values and their export words, both ways, and the checks of attribute texts.

#include "reposit/xml/exphlp.h"

#include <gtest/gtest.h>

#include "tests/host/refassert.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

TEST(PortTypeWords, ReadBackIgnoringCaseWithReturnAndLocalVariableRules) {
    const std::pair<const QvUChar*, unsigned> cases[] = {
        {u"input/Output", 3},
        {u"Return", 6},
        {u"Local Variable/Input", 0x20},
        {u"Input/Local Variable", 0x21},
        {u" generated key / INPUT ", 0x81},
        {u"Input/Bogus", 1},
        {u"", 0},
    };
    for (const auto& [text, flags] : cases)
        EXPECT_EQ(portTypeFromText(QvUString(text)), flags) << QvUString(text).toUtf8();
}

TEST(PortTypeWords, WrittenInTableOrderUpperCaseAndReadBack) {
    EXPECT_EQ(portTypeToText(1 | 2), QvUString(u"INPUT/OUTPUT"));
    EXPECT_EQ(portTypeToText(0x20), QvUString(u"LOCAL VARIABLE"));
    EXPECT_EQ(portTypeToText(0x80 | 1), QvUString(u"GENERATED KEY/INPUT"));
    for (unsigned flags : {1u, 2u, 3u, 8u | 1u, 0x40u | 1u, 0x200u, 0x400u | 2u, 0x800u})
        EXPECT_EQ(portTypeFromText(portTypeToText(flags)), flags) << flags;
    RefAssertScope asserts;
    EXPECT_TRUE(portTypeToText(0x1000).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(KeyTypeWords, FollowOwnerKindAndBitOrder) {
    struct Case {
        unsigned flags;
        int owner;
        const QvUChar* text;
    };
    const Case cases[] = {
        {1 | 2, 1, u"PRIMARY KEY"},
        {2 | 8, 1, u"ALTERNATE/FOREIGN KEY"},
        {1 | 0x80 | 8 | 4 | 0x100, 1, u"PRIMARY/PEOPLESOFT/FOREIGN/DUPLICATE/GENERATED KEY"},
        {0x100, 2, u"GROUPLINK KEY"},
        {1 | 2, 2, u"PRIMARY/FOREIGN KEY"},
        {8, 2, u"UNKNOWN KEY"},
        {1, 3, u"UNKNOWN KEY"},
        {0, 1, u"NOT A KEY"},
    };
    for (const Case& c : cases) {
        QvUString out(u"stale");
        EXPECT_EQ(keyTypeToText(c.flags, c.owner, out), 1);
        EXPECT_EQ(out, QvUString(c.text)) << c.flags << "/" << c.owner;
    }
}

TEST(UsageAndSignWords, MaskAndCommaLists) {
    QvUString out(u"unchanged");
    EXPECT_EQ(usageFlagsToText(0x8013, out), 1);
    EXPECT_EQ(out, QvUString(u"COMP-2"));
    out = u"unchanged";
    EXPECT_EQ(usageFlagsToText(0x800c, out), 0);
    EXPECT_EQ(out, QvUString(u"unchanged"));
    EXPECT_EQ(usageFlagsFromText(QvUString(u"comp-6")), 0x800b);
    EXPECT_EQ(usageFlagsFromText(QvUString(u"COMP-4")), -1);

    signFlagsToText(0x300, out);
    EXPECT_EQ(out, QvUString(u"SIGNED,TRAILING_SIGN"));
    signFlagsToText(0, out);
    EXPECT_TRUE(out.isEmpty());
    int flags = -1;
    EXPECT_EQ(signFlagsFromText(QvUString(u" signed , REAL_DECIMAL "), flags), 1);
    EXPECT_EQ(flags, 0x900);
    EXPECT_EQ(signFlagsFromText(QvUString(u"SIGNED,,"), flags), 1);
    EXPECT_EQ(flags, 0x100);
    EXPECT_EQ(signFlagsFromText(QvUString(u"SIGNED,UNSIGNED,REAL_DECIMAL"), flags), 0);
    EXPECT_EQ(flags, 0x100);
}

// Every word of the single-code tables reads back to its code whatever its letter case.
TEST(CodeWordTables, EveryWordReadsBackIgnoringCase) {
    struct Table {
        QvUString (*toText)(int);
        int (*fromText)(const QvUString&);
        std::vector<int> codes;
        int unknown;
    };
    const Table tables[] = {
        {partitionTypeToText, partitionTypeFromText, {1, 2, 3, 4, 5, 6}, -1},
        {xmlInfoTypeToText, xmlInfoTypeFromText, {1, 2, 4}, 0},
        {attrDefTypeToText, attrDefTypeFromText, {5, 14, 15}, -1},
        {attrDefDatatypeToText, attrDefDatatypeFromText, {2}, -1},
    };
    for (const Table& t : tables) {
        for (int code : t.codes) {
            const QvUString word = t.toText(code);
            ASSERT_FALSE(word.isEmpty()) << code;
            EXPECT_EQ(t.fromText(word.toLower()), code) << word.toUtf8();
        }
        EXPECT_EQ(t.fromText(QvUString(u"no such word")), t.unknown);
    }
    EXPECT_EQ(partitionTypeToText(3), QvUString(u"ROUND ROBIN"));
    EXPECT_EQ(partitionTypeFromText(QvUString(u"round robin")), 3);
    EXPECT_EQ(partitionTypeFromText(QvUString(u"ROUND-ROBIN")), -1);
    RefAssertScope asserts;
    EXPECT_TRUE(partitionTypeToText(7).isEmpty());
    EXPECT_TRUE(xmlInfoTypeToText(3).isEmpty());
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(CodeWordTables, ExpressionAndSapWords) {
    const int codes[] = {1, 5, 6, 7, 15, 25, 26, 27, 45, 46, 55, 56, 65, 66};
    for (int code : codes) {
        int back = -5;
        EXPECT_EQ(expressionTypeFromText(expressionTypeToText(code).toLower(), back), 0);
        EXPECT_EQ(back, code);
    }
    int code = -5;
    EXPECT_EQ(expressionTypeFromText(QvUString(u"equijoin"), code), 0);
    EXPECT_EQ(code, 26);
    EXPECT_EQ(expressionTypeFromText(QvUString(u"JOIN"), code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(expressionTypeToText(-1).isEmpty());

    EXPECT_EQ(sapParamTypeFromText(QvUString(u"changing")), 4);
    EXPECT_EQ(sapParamDataTypeFromText(QvUString(u"AbapType")), 3);
    EXPECT_EQ(sapParamValueTypeFromText(QvUString(u"SourceField")), 3);
    EXPECT_EQ(sapParamValueTypeFromText(QvUString(u"none")), 0);
    EXPECT_EQ(sapParamTypeFromText(QvUString(u"INOUT")), 0);
}

TEST(CodeWordTables, SmallTablesAndTheirFallbacks) {
    QvUString out;
    getInstanceTypeName(44, out);
    EXPECT_EQ(out, QvUString(u"MAPPLET"));
    getInstanceTypeName(3, out);
    EXPECT_EQ(out, QvUString(u"TRANSFORMATION"));
    EXPECT_EQ(tableTypeToText(2), QvUString(u"FACT"));
    EXPECT_TRUE(tableTypeToText(3).isEmpty());
    EXPECT_EQ(quoteCharacterToText(2), QvUString(u"DOUBLE"));
    RefAssertScope asserts;
    EXPECT_EQ(quoteCharacterToText(3), QvUString(u"ERROR"));
    fieldItemTypeToText(0, out);
    EXPECT_EQ(out, QvUString(u"ERROR"));
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(IdocFieldAttributes, WordsBecomeTheSharedNameWithTheirNumber) {
    struct Case {
        const QvUChar* name;
        const QvUChar* value;
        const QvUChar* newName;
        const QvUChar* newValue;
    };
    const Case cases[] = {
        {u"Doc number", u"whatever", u"SAP IDOC Field Attribute", u"5"},
        {u"SAP IDOC Field Attribute", u"inbound/outbound", u"SAP IDOC Field Attribute", u"6"},
        {u"SAP IDOC Field Attribute", u"Nothing", u"SAP IDOC Field Attribute", u"0"},
        {u"Other", u"Status", u"Other", u"Status"},
    };
    for (const Case& c : cases) {
        QvUString name(c.name), value(c.value);
        convertIdocFieldAttribute(name, value);
        EXPECT_EQ(name, QvUString(c.newName));
        EXPECT_EQ(value, QvUString(c.newValue));
    }
    QvUString word;
    getIdocFieldAttributeName(4, word);
    EXPECT_EQ(word, QvUString(u"Sending system"));
    getIdocFieldAttributeName(7, word);
    EXPECT_TRUE(word.isEmpty());
}

TEST(TextChecks, IntegerAndBooleanTexts) {
    for (const QvUChar* yes : {u"-12", u"", u"-", u"0"})
        EXPECT_EQ(isIntegerValue(yes), 1) << QvUString(yes).toUtf8();
    for (const QvUChar* no : {u"1-", u"+1", u"1 ", u"1.0", u"\u0661"})
        EXPECT_EQ(isIntegerValue(no), 0) << QvUString(no).toUtf8();
    // The text check takes digits of any script.
    EXPECT_EQ(isIntegerText(u"-\u0661\u0662"), 1);
    EXPECT_EQ(isIntegerText(u"1-"), 0);
    EXPECT_EQ(isBooleanDigit(u"1"), 1);
    EXPECT_EQ(isBooleanDigit(u"01"), 0);
    EXPECT_EQ(isBooleanDigit(u""), 0);
    RefAssertScope asserts;
    EXPECT_EQ(isIntegerText(nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(TextHelpers, AppendAndSplit) {
    QvUString text;
    appendWithSeparator(text, QvUString(u"input"), u'/');
    appendWithSeparator(text, QvUString(u"Output"), u'/');
    EXPECT_EQ(text, QvUString(u"INPUT/OUTPUT"));
    RWTValOrderedVector<QvUString> pieces;
    splitString(QvUString(u"/a//b/"), pieces, QvUString(u"/"));
    ASSERT_EQ(pieces.entries(), 4u);
    EXPECT_EQ(pieces[0], QvUString(u""));
    EXPECT_EQ(pieces[1], QvUString(u"a"));
    EXPECT_EQ(pieces[2], QvUString(u""));
    EXPECT_EQ(pieces[3], QvUString(u"b"));
}

TEST(Lookups, SortOrdersAndRenamedSapTableTypes) {
    int id = -1;
    EXPECT_EQ(getSortOrderId(QvUString(u"binary"), id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(getSortOrderId(QvUString(u"Klingon"), id), -1);
    QvUString name;
    EXPECT_EQ(getSortOrderName(1, name), 0);
    EXPECT_EQ(name, QvUString(u"Default"));
    EXPECT_EQ(getSortOrderName(99, name), -1);

    xh::HelperHost host;
    host.registry.subtypes[{10u, u"SAP Cluster Table"}] = 3;
    EXPECT_EQ(getDbSubTypeFromName(10, QvUString(u"SAP Table Cluster"), &host), 3u);
    EXPECT_EQ(getDbSubTypeFromName(10, QvUString(u"SAP Cluster Table"), &host), 3u);
}

}  // namespace
