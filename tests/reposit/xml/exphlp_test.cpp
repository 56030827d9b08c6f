// Coded values and their export words, both ways, and the checks of attribute texts.

#include "reposit/xml/exphlp.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

TEST(PortTypeWords, ReadBackIgnoringCaseWithReturnAndLocalVariableRules) {
    // Words are separated by a slash, blanks around them are dropped and unknown words add
    // nothing. Generated key and input give 0x80 + 1 = 0x81. Return reads as 6, which includes the
    // output bit 2. The order matters for a local variable: standing first it gives 0x20 alone,
    // standing after input it is added to the 1, giving 0x21.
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
    // The order of the words is that of the table and not of the bits: 0x80 is written before 1.
    EXPECT_EQ(portTypeToText(0x80 | 1), QvUString(u"GENERATED KEY/INPUT"));
    for (unsigned flags : {1u, 2u, 3u, 8u | 1u, 0x40u | 1u, 0x200u, 0x400u | 2u, 0x800u})
        EXPECT_EQ(portTypeFromText(portTypeToText(flags)), flags) << flags;
    // The scope is opened after the round trips, so it counts just the call with 0x1000, a bit
    // that has no word: one report and no text.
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
    // The same bit can have another word under another owner. Bit 2 is ALTERNATE for owner 1 but
    // FOREIGN for owner 2, and bit 8 is FOREIGN for owner 1 but unknown for owner 2. With owner 1
    // the primary bit also hides the alternate one, so 1 | 2 gives PRIMARY KEY alone. The word KEY
    // is written once, at the end.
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
        // The output starts with old text to show that it is replaced and not appended to. The
        // result is 1 even where the text is UNKNOWN KEY or NOT A KEY, so callers cannot use it to
        // detect a bad code.
        QvUString out(u"stale");
        EXPECT_EQ(keyTypeToText(c.flags, c.owner, out), 1);
        EXPECT_EQ(out, QvUString(c.text)) << c.flags << "/" << c.owner;
    }
}

TEST(UsageAndSignWords, MaskAndCommaLists) {
    QvUString out(u"unchanged");
    EXPECT_EQ(usageFlagsToText(0x8013, out), 1);
    EXPECT_EQ(out, QvUString(u"COMP-2"));
    // The marker is put back because the call before wrote COMP-2. A value without a word, 0x800c,
    // answers 0 and must leave the output alone.
    out = u"unchanged";
    EXPECT_EQ(usageFlagsToText(0x800c, out), 0);
    EXPECT_EQ(out, QvUString(u"unchanged"));
    EXPECT_EQ(usageFlagsFromText(QvUString(u"comp-6")), 0x800b);
    // In the reading direction an unknown word gives -1, whereas the writing function signals an
    // unknown value with 0.
    EXPECT_EQ(usageFlagsFromText(QvUString(u"COMP-4")), -1);

    // 0x300 is SIGNED, 0x100, plus TRAILING_SIGN, 0x200. Unlike the usage text, the sign text is
    // overwritten in the case of 0 too and becomes empty.
    signFlagsToText(0x300, out);
    EXPECT_EQ(out, QvUString(u"SIGNED,TRAILING_SIGN"));
    signFlagsToText(0, out);
    EXPECT_TRUE(out.isEmpty());
    int flags = -1;
    // Blanks and letter case are ignored: 0x100 for SIGNED plus 0x800 for REAL_DECIMAL is 0x900.
    EXPECT_EQ(signFlagsFromText(QvUString(u" signed , REAL_DECIMAL "), flags), 1);
    EXPECT_EQ(flags, 0x900);
    // The empty pieces after the commas are skipped and are not an error.
    EXPECT_EQ(signFlagsFromText(QvUString(u"SIGNED,,"), flags), 1);
    EXPECT_EQ(flags, 0x100);
    // UNSIGNED is the word refused, as the other two were read above. One unknown word makes the
    // whole list fail with 0, and flags is 0x100 afterwards, not the 0x900 of the two known words.
    EXPECT_EQ(signFlagsFromText(QvUString(u"SIGNED,UNSIGNED,REAL_DECIMAL"), flags), 0);
    EXPECT_EQ(flags, 0x100);
}

// Every word of the single-code tables reads back to its code whatever its letter case.
TEST(CodeWordTables, EveryWordReadsBackIgnoringCase) {
    // Pairs the two directions of one table with its valid codes and with the code given for an
    // unknown word. That last value differs: 0 for the XML info types, -1 for the other three.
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
            // Fatal, because an empty word would make the reading check below meaningless.
            ASSERT_FALSE(word.isEmpty()) << code;
            EXPECT_EQ(t.fromText(word.toLower()), code) << word.toUtf8();
        }
        EXPECT_EQ(t.fromText(QvUString(u"no such word")), t.unknown);
    }
    EXPECT_EQ(partitionTypeToText(3), QvUString(u"ROUND ROBIN"));
    EXPECT_EQ(partitionTypeFromText(QvUString(u"round robin")), 3);
    // The words are matched exactly apart from letter case: the table has a blank, so the spelling
    // with a hyphen is unknown.
    EXPECT_EQ(partitionTypeFromText(QvUString(u"ROUND-ROBIN")), -1);
    // The count covers the calls from here on. Partition type 7, one past the last listed code, is
    // reported once; the two XML info calls below add nothing, so the total stays 1.
    RefAssertScope asserts;
    EXPECT_TRUE(partitionTypeToText(7).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
    // An XMLTEXT of unknown kind comes from a document and is written back with an empty TYPE.
    EXPECT_TRUE(xmlInfoTypeToText(3).isEmpty());
    EXPECT_TRUE(xmlInfoTypeToText(0).isEmpty());
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(CodeWordTables, ExpressionAndSapWords) {
    const int codes[] = {1, 5, 6, 7, 15, 25, 26, 27, 45, 46, 55, 56, 65, 66};
    for (int code : codes) {
        // The starting value is outside the list of codes and is renewed for each one, so a reader
        // that wrote nothing could not pass with an earlier result.
        int back = -5;
        EXPECT_EQ(expressionTypeFromText(expressionTypeToText(code).toLower(), back), 0);
        EXPECT_EQ(back, code);
    }
    int code = -5;
    EXPECT_EQ(expressionTypeFromText(QvUString(u"equijoin"), code), 0);
    EXPECT_EQ(code, 26);
    // An expression type that is not in the table is no error for this reader: it still returns 0
    // and sets the code to 0. Callers have to look at the code, not at the result.
    EXPECT_EQ(expressionTypeFromText(QvUString(u"JOIN"), code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(expressionTypeToText(-1).isEmpty());

    // These readers ignore letter case as well and return the code directly. INOUT, which is not a
    // parameter type word, gives 0 and not -1.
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
    // Type 3 shows the general word TRANSFORMATION, while 44 has a word of its own.
    getInstanceTypeName(3, out);
    EXPECT_EQ(out, QvUString(u"TRANSFORMATION"));
    EXPECT_EQ(tableTypeToText(2), QvUString(u"FACT"));
    EXPECT_TRUE(tableTypeToText(3).isEmpty());
    EXPECT_EQ(quoteCharacterToText(2), QvUString(u"DOUBLE"));
    // The tables fall back in two ways. An unknown table type above gives no text, while an
    // unknown quote character or field item type gives the word ERROR and a report, two reports in
    // all.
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
    // An old attribute name such as "Doc number" is itself turned into a number: it becomes the
    // shared name with value 5 and its former value is lost. Under the shared name the value is
    // the word to translate, so "inbound/outbound" becomes 6 whatever its letter case, and an
    // unknown word 0. Other names pass unchanged.
    const Case cases[] = {
        {u"Doc number", u"whatever", u"SAP IDOC Field Attribute", u"5"},
        {u"SAP IDOC Field Attribute", u"inbound/outbound", u"SAP IDOC Field Attribute", u"6"},
        {u"SAP IDOC Field Attribute", u"Nothing", u"SAP IDOC Field Attribute", u"0"},
        {u"Other", u"Status", u"Other", u"Status"},
    };
    for (const Case& c : cases) {
        // The function rewrites both arguments in place, so each case works on copies of its own.
        QvUString name(c.name), value(c.value);
        convertIdocFieldAttribute(name, value);
        EXPECT_EQ(name, QvUString(c.newName));
        EXPECT_EQ(value, QvUString(c.newValue));
    }
    QvUString word;
    // The reverse direction, from number to word. 4 has a word; 7 has none and leaves the output
    // empty.
    getIdocFieldAttributeName(4, word);
    EXPECT_EQ(word, QvUString(u"Sending system"));
    getIdocFieldAttributeName(7, word);
    EXPECT_TRUE(word.isEmpty());
}

TEST(TextChecks, IntegerAndBooleanTexts) {
    // A minus sign counts only in front, and on its own it passes as well, so a text accepted here
    // may still hold no digit.
    for (const QvUChar* yes : {u"-12", u"", u"-", u"0"})
        EXPECT_EQ(isIntegerValue(yes), 1) << QvUString(yes).toUtf8();
    // No trailing sign, no plus, no blank and no decimal point. The last text is an Arabic-Indic
    // digit one: this check takes just the digits 0 to 9, unlike isIntegerText below.
    for (const QvUChar* no : {u"1-", u"+1", u"1 ", u"1.0", u"\u0661"})
        EXPECT_EQ(isIntegerValue(no), 0) << QvUString(no).toUtf8();
    // The text check takes digits of any script.
    EXPECT_EQ(isIntegerText(u"-\u0661\u0662"), 1);
    EXPECT_EQ(isIntegerText(u"1-"), 0);
    // The text must be one single character, so "01" is refused although its number would be 1.
    EXPECT_EQ(isBooleanDigit(u"1"), 1);
    EXPECT_EQ(isBooleanDigit(u"01"), 0);
    EXPECT_EQ(isBooleanDigit(u""), 0);
    RefAssertScope asserts;
    // A null pointer is refused and also reported, unlike a text that is merely not a number.
    EXPECT_EQ(isIntegerText(nullptr), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

TEST(TextHelpers, AppendAndSplit) {
    QvUString text;
    // The separator goes between pieces, so the first append into an empty text adds none. The
    // pieces are turned to upper case on the way in.
    appendWithSeparator(text, QvUString(u"input"), u'/');
    appendWithSeparator(text, QvUString(u"Output"), u'/');
    EXPECT_EQ(text, QvUString(u"INPUT/OUTPUT"));
    RWTValOrderedVector<QvUString> pieces;
    // Empty pieces at the start and between two separators are kept, but the last separator opens
    // no further piece. "/a//b/" gives 4 pieces, with a at position 1 and b at 3.
    splitString(QvUString(u"/a//b/"), pieces, QvUString(u"/"));
    ASSERT_EQ(pieces.entries(), 4u);
    EXPECT_EQ(pieces[0], QvUString(u""));
    EXPECT_EQ(pieces[1], QvUString(u"a"));
    EXPECT_EQ(pieces[2], QvUString(u""));
    EXPECT_EQ(pieces[3], QvUString(u"b"));
}

TEST(Lookups, SortOrdersAndRenamedSapTableTypes) {
    // Starting from -1 shows that the 0 found for "binary" was really written, since 0 is both a
    // valid sort order id and the result for success.
    int id = -1;
    EXPECT_EQ(getSortOrderId(QvUString(u"binary"), id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(getSortOrderId(QvUString(u"Klingon"), id), -1);
    QvUString name;
    EXPECT_EQ(getSortOrderName(1, name), 0);
    EXPECT_EQ(name, QvUString(u"Default"));
    EXPECT_EQ(getSortOrderName(99, name), -1);

    xh::HelperHost host;
    // The registry knows just the one spelling. The older word order "SAP Table Cluster" has to be
    // translated before the look-up, so both names reach subtype 3.
    host.registry.subtypes[{10u, u"SAP Cluster Table"}] = 3;
    EXPECT_EQ(getDbSubTypeFromName(10, QvUString(u"SAP Table Cluster"), &host), 3u);
    EXPECT_EQ(getDbSubTypeFromName(10, QvUString(u"SAP Cluster Table"), &host), 3u);
}

TEST(Lookups, ObjectTypeNamesComeFromTheRegistry) {
    xh::HelperHost host;
    QvUString out(u"stale");
    objectTypeToText(&host, 21, out);
    EXPECT_EQ(out, QvUString(u"Mapping"));
    // A kind the registry does not list, and a call without repository, are reported and empty.
    RefAssertScope asserts;
    objectTypeToText(&host, 29, out);
    EXPECT_TRUE(out.isEmpty());
    // The old text is put back so that the call without a host has to clear it itself and cannot
    // pass on the empty result of the call before.
    out = u"stale";
    objectTypeToText(nullptr, 21, out);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(asserts.count(), 2u);
}

TEST(Lookups, ConnectionSubtypeLookupFailsWithTheListingsOrTheNamesMessage) {
    // Gives the two messages known texts, so the error shows which one was chosen.
    xh::MessageTexts texts{{{32183, u"32183 no such subtype"}, {32184, u"32184 no listing"}}};
    struct Case {
        const char* what;
        int listing;  // the host's answer to the listing
        const QvUChar* expected;
    };
    // Both cases return -1 and leave the subtype at 0, so the message is the one thing that tells
    // them apart. A refused listing, -1, gives 32184; a listing that succeeds with 0 but holds no
    // such name gives 32183.
    for (const Case& c : {Case{"the host refuses the listing", -1, u"32184 no listing"},
                          Case{"the host lists no subtype of that name", 0, u"32183 no such subtype"}}) {
        SCOPED_TRACE(c.what);
        xh::HelperHost host;
        host.setResult("listConnectionSubTypes", c.listing);
        unsigned subtype = 0;
        QvUString name(u"Relational"), error;
        EXPECT_EQ(TExpHelper::getConnectionSubType(&host, 73, subtype, name, error), -1);
        EXPECT_EQ(error, QvUString(c.expected));
        EXPECT_EQ(subtype, 0u);
    }
}

namespace {
// Two template-extension definitions, "Reader" (subtype 300001) and "Writer" (300002).
class ExphlpExtensionHost : public xh::HelperHost {
  public:
    // Makes new definitions on each call and hands them over in the list without keeping a
    // pointer. Both have type 100, so a query for another type finds nothing.
    int fetchSessionExtensions(RWTPtrOrderedVector<TRepSessionExtension>& out) override {
        for (const auto& [subtype, name] : {std::pair<uint32_t, const char16_t*>{300001, u"Reader"},
                                            std::pair<uint32_t, const char16_t*>{300002, u"Writer"}}) {
            auto* e = new TRepSessionExtension;
            e->setExtnType(100, subtype);
            e->setName(name);
            out.append(e);
        }
        return 0;
    }
};
}  // namespace

TEST(Lookups, ExtensionSubtypeIdsComeFromTheDefinitionsOfTheType) {
    ExphlpExtensionHost host;
    struct Case {
        unsigned type;
        const char16_t* name;
        // The name is compared without regard to letter case, so "writer" finds 300002. "Reader"
        // exists but under type 100, so asking for it with type 78 gives -1.
        int result, id;
    } cases[] = {{100, u"writer", 0, 300002},
                 {100, u"Reader", 0, 300001},
                 {100, u"Other", -1, 7},
                 {78, u"Reader", -1, 7}};
    for (const Case& c : cases) {
        // 7 is no subtype of the host. If the look-up fails it must still be there, as the id is
        // written on success alone.
        int id = 7;
        EXPECT_EQ(getExtensionSubTypeId(&host, c.type, &id, QvUString(c.name)), c.result);
        EXPECT_EQ(id, c.id);
    }
}

// ---- key marks of imported fields ----

TEST(PrimaryKeyMarks, EveryPrimaryKeyOfTheChainsAndTheirChildrenBecomesNotNull) {
    // a (key) - b (group) - f (key); b holds c (key) - d (foreign key), c holds e (key).
    TSourceField a, b, c, d, e, f;
    // The mark is tested as a bit: e is both primary and foreign and still counts, while d is
    // foreign only and does not.
    a.m_keyType = TSourceField::KEY_PRIMARY;
    c.m_keyType = TSourceField::KEY_PRIMARY;
    d.m_keyType = TSourceField::KEY_FOREIGN;
    e.m_keyType = TSourceField::KEY_PRIMARY | TSourceField::KEY_FOREIGN;
    f.m_keyType = TSourceField::KEY_PRIMARY;
    a.m_sibling = &b;
    b.m_sibling = &f;
    b.m_firstChild = &c;
    c.m_sibling = &d;
    c.m_firstChild = &e;
    b.m_nullType = 1;  // not a key: left as it is
    markPrimaryKeyFields(&a);
    TSourceField* fields[] = {&a, &b, &c, &d, &e, &f};
    // In the order a to f. d stays 0 as it is no primary key, and the 1 of b is the value set by
    // hand above. c and e are reached through the child links, f through the sibling link after b.
    const uint32_t expected[] = {1, 1, 1, 0, 1, 1};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(fields[i]->m_nullType, expected[i]) << i;
    // The walk starts at the field given: what stands before it is not visited.
    TSourceField g, h;
    g.m_keyType = h.m_keyType = TSourceField::KEY_PRIMARY;
    g.m_sibling = &h;
    markPrimaryKeyFields(&h);
    EXPECT_EQ(g.m_nullType, 0u);
    EXPECT_EQ(h.m_nullType, 1u);
    // A null start is allowed and means there is nothing to mark.
    markPrimaryKeyFields(nullptr);
}

TEST(PrimaryKeyMarks, ARecordNestedBeyondAnyStackDepthIsWalkedWhole) {
    std::vector<std::unique_ptr<TSourceField>> chain;
    for (int i = 0; i < 100000; ++i) {
        chain.push_back(std::make_unique<TSourceField>());
        chain.back()->m_keyType = TSourceField::KEY_PRIMARY;
        // Each field becomes the only child of the one before it, which gives a record 100000
        // levels deep.
        if (i > 0) chain[static_cast<size_t>(i) - 1]->m_firstChild = chain.back().get();
    }
    // A walk that called itself once per level would need 100000 nested calls, so this has to be
    // done with a loop or a list of pending fields. The check of the innermost field shows that
    // the walk does not stop early.
    markPrimaryKeyFields(chain.front().get());
    EXPECT_EQ(chain.back()->m_nullType, 1u);
    // The fields do not own one another here.
    for (auto& field : chain) field->m_firstChild = nullptr;
}

// ---- export of attribute values ----

// An attribute-bearing object with hand-made trees: its own (partition 0) and one per partition.
class AttrObject : public IRepositAttrObject {
  public:
    // The trees are owned here and getAttributeRoot lends them out, so an export must not delete
    // what it receives. A partition without a tree gives null.
    std::map<uint32_t, std::unique_ptr<TRepObjectAttr>> trees;
    std::vector<uint32_t> partitions;
    int preparations = 0;

    TRepObjectAttr* getAttributeRoot(uint32_t id) override {
        auto it = trees.find(id);
        return it == trees.end() ? nullptr : it->second.get();
    }
    uint32_t getNumberOfPartitions() override { return static_cast<uint32_t>(partitions.size()); }
    uint32_t getPartitionId(uint32_t index) override { return partitions.at(index); }
    int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* text1,
                     uint32_t level, const QvUChar* text2) override {
        // Counts just the form of the call in which all arguments are null or 0, which is how an
        // export asks the object to prepare its attributes.
        if (!attr && !log && !error && !text1 && !level && !text2) ++preparations;
        return 0;
    }
    int changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) override { return 0; }
    void setAttributes() override {}
    // Partition 11 is called part11; the expected names in the tests below are built on this.
    QvUString getPartitionName(uint32_t id) override { return QvUString::format(u"part%u", id); }
    QvUString getObjectName() override { return u"object"; }
    TRepositObject* getRepositObject() override { return nullptr; }
};

// Bits that can be combined for one node. They belong to these tests: node() turns them into calls
// on the attribute.
enum Mark {
    kExpHlpPlain = 0,
    kExpHlpModified = 1,
    kExpHlpInstanceOverride = 2,
    kExpHlpNotApplicable = 4,
    kExpHlpNotUsed = 8
};

TRepObjectAttr* node(uint32_t id, const QvUChar* name, int scope, int marks) {
    auto* a = new TRepObjectAttr;
    a->setObjectType(3);
    a->setAttrId(id);
    a->setAttrName(QvUString(name));
    a->setValue(QvUString(u"v"));
    a->setAttrScope(scope);
    if (marks & kExpHlpNotApplicable) a->setFlags(0);
    if (marks & kExpHlpNotUsed) a->setUsed(0);
    if (marks & kExpHlpInstanceOverride) {
        // The override scope is the level of the last override of a changed value.
        a->setModified(1);
        a->updateTreeWithOverrideScope(2);
        // Taken back so that the attribute keeps its override scope without counting as changed.
        // The step for kExpHlpModified must therefore come after this block, or its mark would be
        // cleared here.
        a->setModified(0);
    }
    if (marks & kExpHlpModified) a->setModified(1);
    return a;
}

std::unique_ptr<TRepObjectAttr> chain(std::initializer_list<TRepObjectAttr*> nodes) {
    // Links the nodes in the given order. The returned pointer owns the first one, and the others
    // are reached from it through their next links. An empty list gives a null pointer.
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (TRepObjectAttr* n : nodes) {
        if (last)
            last->setNext(n);
        else
            first = n;
        last = n;
    }
    return std::unique_ptr<TRepObjectAttr>(first);
}

// The object's tree; "Sql Query" has partition scope, the rest belong to the object.
std::unique_ptr<TRepObjectAttr> objectTree() {
    // Hidden and Unused are also marked as changed, so an export that looked at the change alone
    // would list them wrongly. Sql Query has scope 16 where the rest have 1.
    return chain({node(1, u"All", 1, kExpHlpPlain), node(2, u"Instance", 1, kExpHlpInstanceOverride),
                  node(3, u"Changed", 1, kExpHlpModified),
                  node(4, u"Hidden", 1, kExpHlpNotApplicable | kExpHlpModified),
                  node(5, u"Unused", 1, kExpHlpNotUsed | kExpHlpModified),
                  node(6, u"Sql Query", 16, kExpHlpPlain)});
}

// "NAME" and, when present, "/PARTITIONNAME" of every child of the node, in order.
std::vector<std::string> written(TXMLNode parent) {
    std::vector<std::string> out;
    for (TXMLNode c = parent.getFirstChild(); !c.isEmpty(); c = c.getNextSibling()) {
        EXPECT_EQ(QvUString(c.getName()), QvUString(u"ATTRIBUTE"));
        std::string text = QvUString(c.getDOMNode()->getAttribute(u"NAME")).toUtf8();
        // An absent attribute is null, in which case no slash is added. "Changed" therefore means
        // that no partition name was written at all.
        if (const QvUChar* part = c.getDOMNode()->getAttribute(u"PARTITIONNAME"))
            text += "/" + QvUString(part).toUtf8();
        out.push_back(text);
    }
    return out;
}

TEST(AttributeExport, ModeSelectsAmongApplicableUsedAttributes) {
    AttrObject object;
    object.trees[0] = objectTree();
    struct Case {
        int mode;
        std::vector<std::string> names;
    };
    // Mode 1 takes the attributes without regard to changes. Mode 2 takes the overridden ones and
    // the changed ones too, mode 4 the changed ones alone, so 2 | 4 gives the same as 2. Hidden
    // and Unused are missing in every mode.
    const Case cases[] = {
        {1, {"All", "Instance", "Changed", "Sql Query"}},
        {2, {"Instance", "Changed"}},
        {4, {"Changed"}},
        {2 | 4, {"Instance", "Changed"}},
    };
    for (const Case& c : cases) {
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"TASK");
        EXPECT_EQ(exportObjectAttributes(&root, &object, c.mode, 0, 0), 0);
        EXPECT_EQ(written(root), c.names) << c.mode;
    }
    // The object was asked to prepare its attributes once per export, with nothing to report to.
    EXPECT_EQ(object.preparations, 4);
}

TEST(AttributeExport, PartitionNamesFollowTheGivenPartitionOrTheAttributesOwn) {
    AttrObject object;
    object.trees[0] = objectTree();
    object.partitions = {11, 12};
    // The two partitions differ in one point: the query of 12 is changed and that of 11 is not.
    // Mode 4 can therefore select the one and not the other.
    object.trees[11] = chain({node(6, u"Sql Query", 16, kExpHlpPlain)});
    object.trees[12] = chain({node(6, u"Sql Query", 16, kExpHlpModified)});
    // The partition count is an argument of its own and need not match the object's list of two,
    // which lets one object serve for the cases with one and with several partitions.
    auto exportWith = [&](int mode, unsigned partitionId, unsigned count) {
        TXMLGenerate doc;
        TXMLNode root = doc.addRootNode(u"SESSTRANSFORMATIONINST");
        EXPECT_EQ(exportObjectAttributes(&root, &object, mode, partitionId, count), 0);
        return written(root);
    };
    using V = std::vector<std::string>;
    // Several partitions: each partition's attribute names its partition, the object's do not.
    EXPECT_EQ(exportWith(1, 0, 2), (V{"All", "Instance", "Changed", "Sql Query/part11", "Sql Query/part12"}));
    // Mode 4 takes Changed from the object's tree and the query from partition 12. The unchanged
    // query of partition 11 is left out, as is the object's own.
    EXPECT_EQ(exportWith(4, 0, 2), (V{"Changed", "Sql Query/part12"}));
    // One partition: no names.
    EXPECT_EQ(exportWith(4, 0, 1), (V{"Changed", "Sql Query"}));
    // A given partition names every element.
    EXPECT_EQ(exportWith(4, 12, 2), (V{"Changed/part12", "Sql Query/part12"}));
}

TEST(AttributeExport, AFailedAttributeStopsTheExport) {
    AttrObject object;
    object.trees[0] = objectTree();
    RefAssertScope asserts;
    // Under no element nothing can be written: the first attribute fails, and the list taken by
    // the export is freed on that path too.
    TXMLNode nowhere;
    // The failure of the first attribute becomes the result of the whole export. How many reports
    // it causes on the way is left open.
    EXPECT_EQ(exportObjectAttributes(&nowhere, &object, 1, 0, 0), -1);
    EXPECT_GE(asserts.count(), 1u);
    // Starts the count again, so that the two calls below can be checked exactly: one report for
    // the missing list and one for the missing object.
    asserts.clear();
    TXMLGenerate doc;
    TXMLNode root = doc.addRootNode(u"TASK");
    EXPECT_EQ(exportAttributeList(&root, &object, nullptr, 1, 0, 0), -1);
    EXPECT_EQ(exportObjectAttributes(&root, nullptr, 1, 0, 0), -1);
    EXPECT_EQ(asserts.count(), 2u);
    // The refused calls must not leave a half-written element behind.
    EXPECT_TRUE(root.getFirstChild().isEmpty());
}

}  // namespace
