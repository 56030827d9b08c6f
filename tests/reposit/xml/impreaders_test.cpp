// The "FLATFILE" and "TABLEATTRIBUTE" readers of the import context.

#include "reposit/xml/impreaders.h"

#include <gtest/gtest.h>

#include <memory>

#include "reposit/import/impfeedback.h"
#include "tests/host/reffeedback.h"
#include "reposit/object/tattrobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/xml/impmgr.h"
#include "tests/host/refassert.h"
#include "tests/reposit/xml/xmlhelp_host.h"
#include "tests/support/xmlimport.h"

namespace {

// The host, the log and the attribute list are shared by every context a test builds. The log is
// not cleared between contexts, so a comparison with the whole text covers everything reported
// since the test began. The message formats print their arguments in order with visible
// separators, so an expected line also fixes which argument went where: 32107 with Hash, Join
// Algorithm and Nested-Loop reads "32107 Hash|Join Algorithm|Nested-Loop".
class ReaderTest : public ::testing::Test {
  protected:
    xh::HelperHost host;
    zostrstream log;
    // Contexts are handed the address of this list, so it has to outlive them and cannot be a
    // local of context().
    TXMLAttributeList attributes;
    // Warnings and errors show "<kind> " before the message text (62028 and 62027 lead them).
    xh::MessageTexts texts{{{62027, u"E "},
                            {62028, u"W "},
                            {32105, u"32105 %s"},
                            {32018, u"32018 %s"},
                            {32173, u"32173 %s %s"},
                            {32174, u"32174 %s %s %s %d"},
                            {32019, u"32019 %s"},
                            {32107, u"32107 %s|%s|%s"},
                            {32108, u"32108 %s|%s|%s"},
                            {40001, u"40001 %s|%s|%s"}}};

    // Builds a context over one element with the given attributes. Each call overwrites the shared
    // list, so finish reading from one context before asking for the next. No feedback is passed,
    // which sends warnings and errors to the log.
    TImportContext context(std::initializer_list<std::pair<const QvUChar*, const QvUChar*>> attrs,
                           const QvUChar* element = u"FLATFILE") {
        TXMLElement e{QvUString(element)};
        for (const auto& [n, v] : attrs) e.addAttribute(QvUString(n), QvUString(v));
        // The element ends with this call, so its attributes are assigned to the member first and
        // the context points there.
        attributes = e.getXMLAttributes();
        return TImportContext(QvUString(element), 0, &attributes, nullptr, &host, &log, nullptr, nullptr, 0);
    }
};

TEST_F(ReaderTest, FlatFileAttributesFillTheDescription) {
    TImportContext ctx = context({{u"CODEPAGE", u"Latin1"},
                                  {u"QUOTE_CHARACTER", u"double"},
                                  {u"SKIPROWS", u"3"},
                                  {u"PADBYTES", u"2"},
                                  {u"ESCAPE_CHARACTER", u"\\x"},
                                  {u"DELIMITED", u"YES"},
                                  {u"LINESEQUENTIAL", u"yes"},
                                  {u"STRIPTRAILINGBLANKS", u"NO"},
                                  {u"SHIFTSENSITIVEDATA", u"YES"},
                                  {u"NULL_CHARACTER", u"*"},
                                  {u"UNKNOWN", u"ignored"}});
    // The caller owns the description that createFlatFile returns, hence the unique_ptr around
    // each non-null result in these tests.
    std::unique_ptr<TRepFileDesc> desc(ctx.createFlatFile(0));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->getRepository(), &host);
    EXPECT_EQ(desc->getCodePageId(), 4);
    EXPECT_EQ(desc->getQuoteKind(), 2);
    EXPECT_EQ(desc->getSkipRows(), 3u);
    EXPECT_EQ(desc->getPadBytes(), 2u);
    // The attribute text is a backslash followed by x; the first character alone becomes the
    // escape.
    EXPECT_EQ(desc->getEscapeChar(), u'\\');
    // The comparison is for the exact set of flags: YES counts in upper and lower case, the NO for
    // STRIPTRAILINGBLANKS adds nothing, and the unknown attribute neither sets a flag nor raises
    // an error.
    EXPECT_EQ(desc->getFlags(),
              TRepFileDesc::kDelimited | TRepFileDesc::kLineSequential | TRepFileDesc::kShiftSensitive);
    EXPECT_EQ(desc->getNullChar(), u'*');
    EXPECT_EQ(ctx.getError(), 0);
    // Session instances ask to ignore the shift-sensitive attribute.
    std::unique_ptr<TRepFileDesc> session(ctx.createFlatFile(1));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->isShiftSensitive(), 0);

    // An unrecognised quote word is no failure: "backtick" gives kind 0 just as NONE does, and a
    // description still comes back. Together with "double" above, this covers kinds 0, 1 and 2.
    for (const QvUChar* quote : {u"Single", u"NONE", u"backtick"}) {
        TImportContext q = context({{u"QUOTE_CHARACTER", quote}});
        std::unique_ptr<TRepFileDesc> d(q.createFlatFile(0));
        EXPECT_EQ(d->getQuoteKind(), quote[0] == u'S' ? 1 : 0);
    }
}

TEST_F(ReaderTest, BinaryNullCharacterIsAnUnsignedNumber) {
    // The blanks around 12 are stripped before the number is read, and the type word is accepted
    // in lower case here and in upper case below.
    TImportContext ok = context({{u"NULLCHARTYPE", u"binary"}, {u"NULL_CHARACTER", u" 12 "}});
    std::unique_ptr<TRepFileDesc> desc(ok.createFlatFile(0));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->getNumericNullChar(), 12u);
    EXPECT_EQ(desc->getFlags() & TRepFileDesc::kNullCharNumeric, TRepFileDesc::kNullCharNumeric);
    EXPECT_EQ(desc->getNullChar(), u'*') << "the text form keeps its default";

    // The four texts fail for different reasons: a stray letter, no digits at all, a minus sign,
    // and 4294967296, which is one more than 32 bits can hold. Unlike a bad PADBYTES or SKIPROWS,
    // a bad binary null character fails the whole description and sets the error.
    for (const QvUChar* bad : {u"1a", u"", u"-3", u"4294967296"}) {
        TImportContext ctx = context({{u"NULLCHARTYPE", u"BINARY"}, {u"NULL_CHARACTER", bad}});
        EXPECT_EQ(ctx.createFlatFile(0), nullptr) << QvUString(bad).toUtf8();
        EXPECT_EQ(ctx.getError(), 1);
    }
    // The log holds lines from several refusals by now, so the test searches for one of them. The
    // line is of the warning kind even though the error code was set.
    EXPECT_NE(log.str().find(QvUString(u"W 32173 NULL_CHARACTER 1a\n")), QvUString::npos);
}

TEST_F(ReaderTest, UnknownCodePageStopsTheReading) {
    TImportContext ctx =
        context({{u"CODEPAGE", u"EBCDIC-XYZ"}, {u"NULLCHARTYPE", u"BINARY"}, {u"NULL_CHARACTER", u"x"}});
    // Either bad attribute alone would give a null result and error 1, so only the log comparison
    // below shows which of them stopped the reading.
    EXPECT_EQ(ctx.createFlatFile(0), nullptr);
    EXPECT_EQ(ctx.getError(), 1);
    // Only the code page is reported: the bad null character after it was never read.
    EXPECT_EQ(log.str(), QvUString(u"    E 32105 EBCDIC-XYZ\n"));
}

TEST_F(ReaderTest, BinaryDelimitersWinOverPlainOnes) {
    // The binary form is chosen whenever it is given: an escape is no hex text, so it is refused
    // and the refusal names it; the plain text alone is parsed to its codes.
    RefAssertScope asserts;
    // The C++ literal stands for four characters, a backslash followed by 011, and the log shows
    // them unchanged.
    TImportContext both = context({{u"DELIMITERS", u","}, {u"DELIMITERS_IN_BINARY", u"\\011"}});
    EXPECT_EQ(both.createFlatFile(0), nullptr);
    EXPECT_EQ(both.getError(), 1);
    EXPECT_EQ(log.str(), QvUString(u"    E 32018 \\011\n"));
    // An empty binary form counts as not given, so the plain text is used. The semicolon has code
    // 59 and the list of codes closes with 0, which gives "59,0".
    TImportContext plain = context({{u"DELIMITERS", u";"}, {u"DELIMITERS_IN_BINARY", u""}});
    std::unique_ptr<TRepFileDesc> desc(plain.createFlatFile(0));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->getDelimiters(), QvUString(u"59,0"));
    // Each pair of hex digits is one character: 7C is 124, the bar, and 09 is 9, the tab. The
    // comma from the plain form appears in neither result.
    TImportContext hex = context({{u"DELIMITERS", u","}, {u"DELIMITERS_IN_BINARY", u"7C09"}});
    desc.reset(hex.createFlatFile(0));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->getDelimiters(), QvUString(u"124,9,0"));
    EXPECT_EQ(desc->getDelimiterText(), QvUString(u"|\t"));
    // The refusal of the binary text is an ordinary import error, so it must not raise an
    // assertion either.
    EXPECT_EQ(asserts.count(), 0u);
}

// Control characters leave in binary form and printable ones as they are; either way the
// description read back holds the same characters and the same codes.
TEST_F(ReaderTest, AnExportedDescriptionImportsEqualToItself) {
    RefAssertScope asserts;
    const struct {
        // A hex escape in a literal runs on over any hex digits that follow it. The bar is not
        // one, so the second case really is two characters, 1 and 124; a letter from a to f in its
        // place would be swallowed.
        const char16_t* characters;
        const char16_t* codes;
    } cases[] = {{u"\x01", u"1,0"}, {u"\x01|", u"1,124,0"}, {u",", u"44,0"}, {u"\t;", u"9,59,0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.codes).toUtf8());
        TRepFileDesc original;
        // The characters and their codes are set separately, so each case must supply two forms
        // that agree. Both are compared after the reading.
        original.setDelimiterText(QvUString(c.characters));
        original.setDelimiters(QvUString(c.codes));
        original.setSkipRows(2);
        original.setFlag(TRepFileDesc::kDelimited);
        ximport::XmlDoc doc(u"SOURCE");
        ASSERT_EQ(original.exportFlatFileInfo(doc.root, 0), 0);
        const TXMLElement element = ximport::toElement(doc.first());
        attributes = element.getXMLAttributes();
        // The context is built by hand because its attributes come from the exported element and
        // not from a list in the test. The shared member still holds them, since the context needs
        // their address.
        TImportContext ctx(QvUString(u"FLATFILE"), 0, &attributes, nullptr, &host, &log, nullptr, nullptr, 0);
        std::unique_ptr<TRepFileDesc> read(ctx.createFlatFile(0));
        ASSERT_NE(read, nullptr) << log.str().toUtf8();
        EXPECT_EQ(read->getDelimiterText().toUtf8(), original.getDelimiterText().toUtf8());
        EXPECT_EQ(read->getDelimiters().toUtf8(), original.getDelimiters().toUtf8());
        // The fields from here on catch an export that drops a value: the two rows to skip and the
        // delimited flag were set above, while the code page, null character and pad bytes must
        // return with their defaults.
        EXPECT_EQ(read->getSkipRows(), original.getSkipRows());
        EXPECT_EQ(read->getFlags(), original.getFlags());
        EXPECT_EQ(read->getCodePageId(), original.getCodePageId());
        EXPECT_EQ(read->getNullChar(), original.getNullChar());
        EXPECT_EQ(read->getPadBytes(), original.getPadBytes());
    }
    EXPECT_EQ(asserts.count(), 0u) << asserts.sites();
}

// A number that is malformed or does not fit is refused with a warning naming the attribute,
// the value it would have replaced kept; it never reads as a wrapped number.
TEST_F(ReaderTest, FlatFileNumbersThatDoNotFitAreRefusedWithAWarning) {
    // The cases sit on both sides of the 32-bit limit: 4294967295 is the largest number taken, and
    // 4294967296 would wrap to 0 if it were cut to 32 bits. The warning is what tells that refusal
    // from a real 0 in SKIPROWS.
    const struct {
        const char16_t* text;
        uint32_t read;  // the value kept when refused
        bool warned;
    } cases[] = {{u"4294967296", 0, true}, {u"-5", 0, true},
                 {u"12abc", 0, true},      {u"4294967295", 4294967295u, false},
                 {u" 7 ", 7, false},       {u"", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QvUString(c.text).toUtf8());
        // The log grows from case to case, so its length is noted here and only the text added
        // after it is compared.
        const size_t before = log.str().length();
        // Both attributes get the same text because their defaults differ. For "-5" the pad bytes
        // stay 1 and the rows stay 0, which shows that the old value is kept and not replaced by
        // zero.
        TImportContext ctx = context({{u"PADBYTES", c.text}, {u"SKIPROWS", c.text}});
        std::unique_ptr<TRepFileDesc> desc(ctx.createFlatFile(0));
        // A refused number does not stop the reading: the description is still built, with a
        // warning for each bad attribute. An empty text is not refused but reads as 0, so it
        // changes the pad bytes from 1 to 0 without a warning.
        ASSERT_NE(desc, nullptr);
        // Pad bytes start at 1, rows to skip at 0: a refused text keeps either.
        EXPECT_EQ(desc->getPadBytes(), c.warned ? 1u : c.read);
        EXPECT_EQ(desc->getSkipRows(), c.read);
        const QvUString text(c.text);
        const QvUString expected = c.warned
                                       ? QvUString(u"    W 32173 PADBYTES ") + text + QvUString(u"\n") +
                                             QvUString(u"    W 32173 SKIPROWS ") + text + QvUString(u"\n")
                                       : QvUString();
        EXPECT_EQ(QvUString(log.str().view().substr(before)), expected);
    }
}

TEST_F(ReaderTest, UnsignedTextCheckStripsAndReports) {
    TImportContext ctx = context({});
    // The text is passed by reference and stripped in place. A leading plus sign is valid and
    // stays in the text, so "  +7 " becomes "+7".
    QvUString text(u"  +7 ");
    EXPECT_EQ(isValidUnsignedText(&ctx, text, QvUString(u"N"), nullptr, 0), 1);
    EXPECT_EQ(text, QvUString(u"+7"));
    text = u"7+";
    EXPECT_EQ(isValidUnsignedText(&ctx, text, QvUString(u"N"), u"detail", 4), 0);
    // Without a context the check still gives its answer but has nowhere to report it, so the log
    // below holds one line for the two refusals.
    EXPECT_EQ(isValidUnsignedText(nullptr, text, QvUString(u"N"), nullptr, 0), 0);
    EXPECT_EQ(log.str(), QvUString(u"    W 32174 7+ N detail 4\n"));
}

// ---- table attributes ----

TRepObjectAttr* def(int ownerType, uint32_t id, const QvUChar* name, int kind, int dataType,
                    const QvUChar* value) {
    // The node belongs to the caller until tree() links it. In these tests kind 5 is a boolean
    // stored as "0" or "1", kind 1 with data type 1 is an integer, and kind 7 is used for the
    // password.
    auto* a = new TRepObjectAttr;
    a->setObjectType(ownerType);
    a->setAttrId(id);
    a->setAttrName(QvUString(name));
    a->setAttrType(kind);
    a->setAttrDataType(dataType);
    a->setValue(QvUString(value));
    return a;
}

// A tree of attributes of one owner type, linked as siblings; the first node owns the rest.
std::unique_ptr<TRepObjectAttr> tree(std::initializer_list<TRepObjectAttr*> nodes) {
    TRepObjectAttr* first = nullptr;
    TRepObjectAttr* last = nullptr;
    for (TRepObjectAttr* n : nodes) {
        if (last)
            last->setNext(n);
        else
            first = n;
        last = n;
    }
    // The nodes are linked in the order given, and an empty list yields a null pointer.
    return std::unique_ptr<TRepObjectAttr>(first);
}

TEST_F(ReaderTest, JoinAlgorithmArrivesAsSortedInput) {
    // The tree has no node called Join Algorithm, so a result can only come from mapping the old
    // name to Sorted Input.
    auto root = tree({def(12, 1, u"Case Sensitive", 5, 0, u"1"), def(12, 15, u"Sorted Input", 5, 0, u"0")});
    TImportContext ctx =
        context({{u"NAME", u"Join Algorithm"}, {u"VALUE", u"Sorted-Merge"}}, u"TABLEATTRIBUTE");
    // This overload takes the name and value from the NAME and VALUE attributes of the context's
    // element; the longer one used below is given them directly. Sorted-Merge turns into the
    // boolean yes, stored as "1".
    TRepObjectAttr* got = ctx.handleTableAttribute(root.get(), nullptr, nullptr, 1, 0, nullptr, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getAttrName(), QvUString(u"Sorted Input"));
    EXPECT_EQ(got->getAttrValue(), QvUString(u"1"));
    EXPECT_NE(got->isModified(), 0);
    // The previous value reads as the new "1" and not as the "0" the node was built with.
    EXPECT_EQ(got->getPrevValue(), QvUString(u"1"));

    // Any other algorithm is "NO", after a warning naming the old name.
    got = ctx.handleTableAttribute(root.get(), QvUString(u"Join Algorithm"), QvUString(u"Hash"), nullptr,
                                   nullptr, 0, 0, u"Joiner", u"jnr");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getAttrValue(), QvUString(u"0"));
    // The owner's kind and name passed above lead the message. The last argument, Nested-Loop,
    // names the algorithm that the stored "0" stands for, in the terms of the old attribute.
    EXPECT_EQ(log.str(), QvUString(u"    W Joiner: jnr - 32107 Hash|Join Algorithm|Nested-Loop\n"));

    // Dropped names vanish silently; unknown names are reported.
    EXPECT_EQ(ctx.handleTableAttribute(root.get(), QvUString(u"joiner input order"), QvUString(u"1"), nullptr,
                                       nullptr, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ctx.handleTableAttribute(root.get(), QvUString(u"Cache Size"), QvUString(u"1"), nullptr,
                                       nullptr, 0, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(
        log.str(),
        QvUString(u"    W Joiner: jnr - 32107 Hash|Join Algorithm|Nested-Loop\n    W 32019 Cache Size\n"));
    // Warnings about table attributes leave the error code at 0, so the import can go on.
    EXPECT_EQ(ctx.getError(), 0);
}

// A TABLEATTRIBUTE without a NAME comes from a document: it is reported as an unknown name, with
// no misuse report, and the element is skipped.
TEST_F(ReaderTest, AnAttributeWithoutANameIsReportedAndSkipped) {
    auto root = tree({def(12, 1, u"Case Sensitive", 5, 0, u"1")});
    RefAssertScope asserts;
    TImportContext ctx = context({{u"VALUE", u"1"}}, u"TABLEATTRIBUTE");
    // The missing name is tried through both overloads: first as an element without NAME, then as
    // an empty name passed directly. Each adds one warning line.
    EXPECT_EQ(ctx.handleTableAttribute(root.get(), nullptr, nullptr, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(ctx.handleTableAttribute(root.get(), QvUString(), QvUString(u"1"), nullptr, nullptr, 0, 0,
                                       nullptr, nullptr),
              nullptr);
    EXPECT_EQ(asserts.count(), 0u);
    // The blank before each line end is where the empty name was put into the message.
    EXPECT_EQ(log.str(), QvUString(u"    W 32019 \n    W 32019 \n"));
    EXPECT_EQ(root->getAttrValue(), QvUString(u"1"));
    EXPECT_EQ(ctx.getError(), 0);
}

TEST_F(ReaderTest, LegacyNamesByOwnerType) {
    // An empty output name means that the attribute is dropped. The owner type decides the
    // mapping: TYPE is dropped for owner 97, while Type is kept for owner 1.
    struct Case {
        int owner;
        const QvUChar* in;
        const QvUChar* out;
    };
    const Case cases[] = {
        {97, u"TYPE", u""},
        {97, u"procedure name", u"Function Identifier"},
        {97, u"Inputs May Block", u"Inputs Must Block"},
        {2, u"DTD/Schema Reference", u"DTD Reference"},
        {11, u"Recache from Database", u"Re-cache from lookup source"},
        {1, u"Type", u"Type"},
        {12, u"Join Algorithm", u"Sorted Input"},
    };
    for (const Case& c : cases) {
        // The name is rewritten in place, so each case works on its own copy.
        QvUString name(c.in);
        TImportContext::mapAttributeName(c.owner, name);
        EXPECT_EQ(name, QvUString(c.out)) << QvUString(c.in).toUtf8();
    }
}

TEST_F(ReaderTest, RejectedValuesKeepTheAttributeAndWarn) {
    auto root = tree({def(11, 1, u"Flag", 5, 0, u"1"), def(11, 2, u"Count", 1, 1, u"10")});
    TImportContext ctx = context({}, u"TABLEATTRIBUTE");
    auto set = [&](const QvUChar* name, const QvUChar* value, TRepTable* table = nullptr) {
        return ctx.handleTableAttribute(root.get(), QvUString(name), QvUString(value), table, nullptr, 1, 0,
                                        nullptr, nullptr);
    };
    // A boolean "Y": the kept value shown is the word of the current value.
    TRepObjectAttr* flag = set(u"Flag", u"Y");
    // A returned node means that the attribute was found, not that its value was taken. After a
    // refusal the node comes back with its old value and without the modified mark.
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->getAttrValue(), QvUString(u"1"));
    EXPECT_EQ(flag->isModified(), 0);
    // An integer without table or owner: empty and non-numbers are refused with 32108.
    TRepObjectAttr* count = set(u"Count", u"");
    EXPECT_EQ(count->getAttrValue(), QvUString(u"10"));
    set(u"Count", u"1x");
    // Blanks around a valid number are stripped before it is stored. Both refusals before it show
    // 10 as the kept value, because neither of them changed the node.
    EXPECT_EQ(set(u"Count", u" 42 ")->getAttrValue(), QvUString(u"42"));
    EXPECT_EQ(log.str(),
              QvUString(u"    W 32107 Y|Flag|YES\n    W 32108 |Count|10\n    W 32108 1x|Count|10\n"));
}

// A table whose rule refuses "bad" with a message of its own, and "quiet" without one.
class RuleTable : public TRepTable {
  public:
    // The owner type of the nodes in the test's tree is also 11, so the table and its attributes
    // agree.
    uint32_t type = 11;
    uint32_t getObjectType() const override { return type; }
    // The result decides what the reader does. With 0 the value is accepted, and the rule itself
    // must have stored it; a message number such as 40001 is reported with the value, name and
    // kept value; -1 refuses without a message, and the reader then reports its general 32107.
    int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t, TRepObjectAttr*) override {
        if (qvUStrcmp(value, u"bad") == 0) return 40001;
        if (qvUStrcmp(value, u"quiet") == 0) return -1;
        attr->setValue(QvUString(value));
        return 0;
    }
};

TEST_F(ReaderTest, TableRulesDecideAndPasswordsNeverShow) {
    auto root = tree({def(11, 4, u"Connection Information", 0, 0, u"$Source"),
                      def(11, 3, u"Password", 7, 0, u"old-secret")});
    TImportContext ctx = context({}, u"TABLEATTRIBUTE");
    RuleTable table;
    auto set = [&](const QvUChar* name, const QvUChar* value) {
        return ctx.handleTableAttribute(root.get(), QvUString(name), QvUString(value), &table, nullptr, 0, 0,
                                        nullptr, nullptr);
    };
    // For this owner type the old name maps to Connection Information, so all three settings
    // before the password act on the same node.
    EXPECT_EQ(set(u"Location Information", u"$Target")->getAttrValue(), QvUString(u"$Target"));
    set(u"Connection Information", u"bad");
    set(u"Connection Information", u"quiet");
    TRepObjectAttr* password = set(u"Password", u"bad");
    // Masking applies to the message alone; the node still holds the real value.
    EXPECT_EQ(password->getAttrValue(), QvUString(u"old-secret"));
    // The lookup's connection shows no kept value; the password shows neither value.
    EXPECT_EQ(log.str(), QvUString(u"    W 40001 bad|Connection Information|\n"
                                   u"    W 32107 quiet|Connection Information|\n"
                                   u"    W 40001 ********|Password|********\n"));
    EXPECT_EQ(log.str().find(QvUString(u"secret")), QvUString::npos);
}

// The base table's rule stores any value; the kinds that check their attributes override it.
TEST_F(ReaderTest, TableWithoutRulesOfItsOwnTakesTheValue) {
    auto root = tree({def(2, 9, u"DTD Reference", 0, 0, u"a.dtd")});
    TImportContext ctx = context({}, u"TABLEATTRIBUTE");
    TRepTable table;
    RefAssertScope asserts;
    // The old name maps to DTD Reference before the table's rule sees it, so the new value lands
    // in the tree's only node.
    TRepObjectAttr* got =
        ctx.handleTableAttribute(root.get(), QvUString(u"DTD/Schema Reference"), QvUString(u"b.dtd"), &table,
                                 nullptr, 0, 0, nullptr, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getAttrValue(), QvUString(u"b.dtd"));
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(ReaderTest, WithAFeedbackWarningsAndErrorsGoThereInsteadOfTheLog) {
    RefImportFeedBack feedback;
    auto root = tree({def(11, 2, u"Count", 1, 1, u"10")});
    TXMLElement e{QvUString(u"FLATFILE")};
    e.addAttribute(QvUString(u"CODEPAGE"), QvUString(u"EBCDIC-XYZ"));
    attributes = e.getXMLAttributes();
    // The context is built directly because context() passes no feedback. The log is supplied as
    // well, so the test can show that it stays empty.
    TImportContext ctx(QvUString(u"FLATFILE"), 0, &attributes, nullptr, &host, &log, nullptr, &feedback, 1);
    // The name and value are passed in, so a context made for a FLATFILE element can handle a
    // table attribute too.
    ctx.handleTableAttribute(root.get(), QvUString(u"Count"), QvUString(u"x"), nullptr, nullptr, 0, 0,
                             nullptr, nullptr);
    EXPECT_EQ(ctx.createFlatFile(0), nullptr);
    ctx.reportInfo(QvUString(u"done"), 0);
    ASSERT_EQ(feedback.calls.size(), 3u);
    // The text keeps the indentation and kind letter it would have in the log, but not the line
    // end. The plain message from reportInfo has neither of the two.
    EXPECT_EQ(feedback.calls[0],
              std::make_pair(std::string("warning"), QvUString(u"    W 32108 x|Count|10")));
    EXPECT_EQ(feedback.calls[1], std::make_pair(std::string("error"), QvUString(u"    E 32105 EBCDIC-XYZ")));
    EXPECT_EQ(feedback.calls[2], std::make_pair(std::string("message"), QvUString(u"done")));
    EXPECT_TRUE(log.str().isEmpty());
}

}  // namespace
