// Checksums of exported objects: the CRC engine, what the generator hashes, the writer that fills
// "CRCVALUE", and the checker that refuses edited objects on import.

#include "reposit/xml/xmlcrc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/xml/xmliewrp.h"
#include "tests/host/refassert.h"
#include "tests/reposit/xml/xmlhelp_host.h"

namespace {

// Runs a fresh engine over the bytes, so every call starts from the initial value; the expected
// checksums in the tests below come from here.
unsigned crcOf(const std::string& bytes) {
    TCRC crc;
    crc.genCRC(bytes.data(), static_cast<unsigned>(bytes.size()));
    return crc.getCRC();
}

// The definition bit by bit, to hold the table-driven engine against.
unsigned bitwiseCRC(const std::string& bytes) {
    // All bits set is the starting value, and no final inversion follows, so empty input returns
    // 0xFFFFFFFF.
    unsigned crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        // The byte enters at the top because bits are taken highest first; each of the eight steps
        // shifts left and applies the polynomial when a one falls out.
        crc ^= unsigned{b} << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

TEST(CRCEngine, GivesTheCheckValuesOfTheVariant) {
    EXPECT_EQ(crcOf("123456789"), 0x0376E6E7u);
    EXPECT_EQ(crcOf("abc"), 2608022668u);
    EXPECT_EQ(crcOf(""), 4294967295u);
}

TEST(CRCEngine, AgreesWithTheBitwiseDefinitionAcrossLengthsAndSplits) {
    std::mt19937 rng(7);
    // The lengths sit on and around multiples of eight, where an engine that handles several bytes
    // at a time would switch between its block loop and its remainder.
    for (size_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 1000u}) {
        std::string bytes(len, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        EXPECT_EQ(crcOf(bytes), bitwiseCRC(bytes)) << len;
        // Feeding in two pieces runs the same CRC on.
        TCRC crc;
        // For length 1 the cut is 0, so an empty first piece is covered as well; for 1000 the
        // pieces are 333 and 667 bytes.
        const size_t cut = len / 3;
        crc.genCRC(bytes.data(), static_cast<unsigned>(cut));
        crc.genCRC(bytes.data() + cut, static_cast<unsigned>(len - cut));
        EXPECT_EQ(crc.getCRC(), bitwiseCRC(bytes)) << len;
    }
}

// The length argument counts UTF-16 units, while the hash runs over UTF-8: the three units of the
// first text become six bytes.
TEST(CRCGenerator, FeedsTextAsUtf8UpToItsTerminator) {
    TCRCGen gen;
    EXPECT_EQ(gen.isCRCStarted(), 0);
    gen.genCRC(u"h\u00e9\u20ac", 3);
    EXPECT_EQ(gen.getCRC(), crcOf("h\xc3\xa9\xe2\x82\xac"));
    // Without clearing, the next text would continue the checksum of the first one.
    gen.clearCRC();
    const QvUChar withNul[] = {u'a', u'b', u'c', 0, u'x', 0};
    // Five units are offered, but hashing stops at the zero in the fourth place, so the result is
    // that of "abc" alone.
    gen.genCRC(withNul, 5);
    EXPECT_EQ(gen.getCRC(), 2608022668u);
}

// An export-like tree: one SOURCE with a checksum and fields.
struct ExportDoc {
    TXMLGenerate doc;
    TXMLNode folder;
    ExportDoc() { folder = doc.addRootNode(u"FOLDER"); }
    TXMLNode add(TXMLNode parent, const QvUChar* name,
                 std::initializer_list<std::pair<const QvUChar*, const QvUChar*>> attrs) {
        TXMLNode node = parent.addChild(TElement(QvUString(name), nullptr));
        for (const auto& [n, v] : attrs) node.setAttribute(QvUString(n), QvUString(v));
        return node;
    }
    static QvUString attr(TXMLNode node, const QvUChar* name) {
        const QvUChar* v = node.getDOMNode()->getAttribute(name);
        return v ? QvUString(v) : QvUString(u"<none>");
    }
};

// Reads the stored decimal text back as a number for comparison with crcOf.
unsigned writtenCRC(TXMLNode node) {
    return qvUToUI(ExportDoc::attr(node, u"CRCVALUE").c_str());
}

TEST(CRCWriter, HashesOnlyCountedValuesInNameOrder) {
    // The same values set in two orders, names differing in letter case, give one checksum; the
    // value order is that of the names (A, b, C), whatever the order of setting.
    ExportDoc one, two;
    TXMLNode a =
        one.add(one.folder, u"SOURCE", {{u"CRCVALUE", u""}, {u"C", u"3"}, {u"A", u"1"}, {u"b", u"2"}});
    TXMLNode b =
        two.add(two.folder, u"SOURCE", {{u"b", u"2"}, {u"A", u"1"}, {u"CRCVALUE", u""}, {u"C", u"3"}});
    // One writer serves several documents, so nothing from an earlier checksum may leak into the
    // next.
    TCRCWriter writer(nullptr, nullptr);
    EXPECT_EQ(writer.writeCRCValues(one.folder), 0);
    EXPECT_EQ(writer.writeCRCValues(two.folder), 0);
    // Comparing names by code unit would put C before b and hash "132"; the expected "123" holds
    // only if letter case is ignored in sorting.
    EXPECT_EQ(writtenCRC(a), crcOf("123"));
    EXPECT_EQ(writtenCRC(b), crcOf("123"));

    // Only skipped attributes: the initial value; one other value "abc": the check value.
    ExportDoc three;
    TXMLNode bare = three.add(three.folder, u"TARGET",
                              {{u"CRCVALUE", u"stale"}, {u"DESCRIPTION", u"d"}, {u"businessname", u"b"}});
    TXMLNode abc = three.add(three.folder, u"TRANSFORMATION", {{u"CRCVALUE", u""}, {u"Description", u"x"}});
    // The checksum of the parent covers the whole subtree, and only values are hashed, not element
    // or attribute names, so this single value yields the CRC of "abc".
    three.add(abc, u"TRANSFORMFIELD", {{u"NAME", u"abc"}});
    writer.writeCRCValues(three.folder);
    // The old text "stale" is neither hashed nor kept.
    EXPECT_EQ(ExportDoc::attr(bare, u"CRCVALUE"), QvUString(u"4294967295"));
    EXPECT_EQ(ExportDoc::attr(abc, u"CRCVALUE"), QvUString(u"2608022668"));
}

// Builds the document of one source with two fields, with one attribute changed.
unsigned sourceCRC(const QvUChar* attrToChange, const QvUChar* newValue, const QvUChar* renameFrom = nullptr,
                   const QvUChar* renameTo = nullptr) {
    // With no change asked for, the hashed text is "OracleCUSTOMERSnumberID10": in each element
    // the values follow the sorted names, and the description and business name are left out.
    ExportDoc d;
    // The first argument is a label to match against, not always the attribute's own name: the
    // NAME of the first field goes by FIELD1, so that it can be changed apart from the NAME of the
    // source.
    auto val = [&](const QvUChar* name, const QvUChar* value) {
        return attrToChange && qvUStrcmp(name, attrToChange) == 0 ? newValue : value;
    };
    // Renaming leaves the value alone, because val is still called with the old name.
    auto nm = [&](const QvUChar* name) {
        return renameFrom && qvUStrcmp(name, renameFrom) == 0 ? renameTo : name;
    };
    TXMLNode src = d.add(d.folder, u"SOURCE",
                         {{u"CRCVALUE", u""},
                          {nm(u"NAME"), val(u"NAME", u"CUSTOMERS")},
                          {u"DESCRIPTION", val(u"DESCRIPTION", u"all customers")},
                          {u"BUSINESSNAME", val(u"BUSINESSNAME", u"")},
                          {u"DATABASETYPE", val(u"DATABASETYPE", u"Oracle")}});
    d.add(src, u"SOURCEFIELD",
          {{u"NAME", val(u"FIELD1", u"ID")}, {u"DATATYPE", val(u"DATATYPE", u"number")}});
    d.add(src, u"SOURCEFIELD", {{nm(u"PRECISION"), val(u"PRECISION", u"10")}});
    TCRCWriter(nullptr, nullptr).writeCRCValues(d.folder);
    return writtenCRC(src);
}

TEST(CRCWriter, EachElementCountsItsOwnNamesWhateverTheElementBeforeIt) {
    // Elements of one kind one after the other, with the names of the one before in another
    // order, with one more or one less, and with values that are not ASCII.
    ExportDoc d;
    // The fields follow one another so that a name order remembered from one element would give a
    // wrong result on the next if it were reused without checking.
    TXMLNode src = d.add(d.folder, u"SOURCE", {{u"CRCVALUE", u""}, {u"NAME", u"s"}});
    d.add(src, u"SOURCEFIELD", {{u"NAME", u"a"}, {u"DATATYPE", u"x"}});
    d.add(src, u"SOURCEFIELD", {{u"DATATYPE", u"y"}, {u"NAME", u"b"}});
    d.add(src, u"SOURCEFIELD", {{u"NAME", u"c"}, {u"DATATYPE", u"z"}, {u"PRECISION", u"1"}});
    d.add(src, u"SOURCEFIELD", {{u"NAME", u"d"}});
    d.add(src, u"SOURCEFIELD",
          {{u"NAME", u"h\u00e9"}, {u"DESCRIPTION", u"skip"}, {u"DATATYPE", u"\U0001F600"}});
    d.add(src, u"SOURCEFIELD", {{u"NAME", u"e"}, {u"DATATYPE", u"w"}});
    d.add(src, u"TARGETFIELD", {{u"NAME", u"f"}, {u"DATATYPE", u"v"}});
    TCRCWriter writer(nullptr, nullptr);
    EXPECT_EQ(writer.writeCRCValues(d.folder), 0);
    // One line per element in document order, DATATYPE before NAME before PRECISION. The character
    // outside the basic plane is a surrogate pair in UTF-16 and must come out as one four-byte
    // UTF-8 sequence.
    const std::string expected =
        "s"
        "xa"
        "yb"
        "zc1"
        "d"
        "\xF0\x9F\x98\x80h\xC3\xA9"
        "we"
        "vf";
    EXPECT_EQ(writtenCRC(src), crcOf(expected));
    // Written again, the same document gives the same checksum.
    src.setAttribute(QvUString(u"CRCVALUE"), QvUString());
    // The checksum attribute was emptied before this second run, so an equal result has to come
    // from a new calculation.
    EXPECT_EQ(writer.writeCRCValues(d.folder), 0);
    EXPECT_EQ(writtenCRC(src), crcOf(expected));
}

TEST(CRCWriter, SkippedAttributesNeverCountAndEveryOtherValueDoes) {
    // The unchanged document is the reference for each comparison that follows.
    const unsigned base = sourceCRC(nullptr, nullptr);
    // Descriptions, business names and the stored checksum may be edited freely.
    EXPECT_EQ(sourceCRC(u"DESCRIPTION", u"edited"), base);
    EXPECT_EQ(sourceCRC(u"BUSINESSNAME", u"Clients"), base);
    // Any other value anywhere in the subtree changes it.
    for (const QvUChar* attr : {u"NAME", u"DATABASETYPE", u"FIELD1", u"DATATYPE", u"PRECISION"})
        EXPECT_NE(sourceCRC(attr, u"changed"), base) << QvUString(attr).toUtf8();
    // A renamed attribute counts only when its value moves in the name order.
    EXPECT_EQ(sourceCRC(nullptr, nullptr, u"PRECISION", u"SCALE"), base);
    // ANAME sorts before DATABASETYPE, so the hashed text now begins with "CUSTOMERSOracle".
    // PRECISION is the only attribute of its element, which is why renaming it above moves
    // nothing.
    EXPECT_NE(sourceCRC(nullptr, nullptr, u"NAME", u"ANAME"), base);
}

// The outermost element with a CRCVALUE attribute takes its whole subtree into one checksum; the
// writer then goes on to the next sibling.
TEST(CRCWriter, ElementsInsideAChecksummedElementGetNoneOfTheirOwn) {
    ExportDoc d;
    TXMLNode mapping = d.add(d.folder, u"MAPPING", {{u"CRCVALUE", u""}, {u"NAME", u"m"}});
    TXMLNode inner = d.add(mapping, u"TRANSFORMATION", {{u"CRCVALUE", u""}, {u"NAME", u"t"}});
    TXMLNode next = d.add(d.folder, u"SOURCE", {{u"CRCVALUE", u""}, {u"NAME", u"s"}});
    TXMLNode plain = d.add(d.folder, u"TARGET", {{u"NAME", u"t"}});
    TCRCWriter(nullptr, nullptr).writeCRCValues(d.folder);
    EXPECT_EQ(writtenCRC(mapping), crcOf("mt"));
    // The inner checksum stays as empty as it was set, yet the inner NAME counts towards the
    // mapping, giving "mt".
    EXPECT_EQ(ExportDoc::attr(inner, u"CRCVALUE"), QvUString(u""));
    EXPECT_EQ(writtenCRC(next), crcOf("s"));
    // The writer fills an existing CRCVALUE attribute but does not add one to an element that
    // lacks it.
    EXPECT_EQ(ExportDoc::attr(plain, u"CRCVALUE"), QvUString(u"<none>"));
}

// ---- the checker ----

// The parser's view of a subtree: one element per node in document order.
std::vector<TXMLElement> asParsed(TXMLNode top) {
    std::vector<TXMLElement> out;
    std::vector<TXMLDOMNode*> stack{top.getDOMNode()};
    // An explicit stack gives document order, parent before children. Children are pushed last to
    // first, so the first child is popped next and its own subtree is finished before its sibling.
    while (!stack.empty()) {
        TXMLDOMNode* n = stack.back();
        stack.pop_back();
        TXMLElement e{QvUString(n->getName())};
        for (unsigned i = 0; i < n->getAttributeCount(); ++i)
            e.addAttribute(QvUString(n->getAttributeName(i)), QvUString(n->getAttributeValue(i)));
        out.push_back(e);
        std::vector<TXMLDOMNode*> kids;
        n->getChildren(kids, TXMLDOMNode::eXMLElementNode, nullptr);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// Drives the checker as the lookup pass does; 1 when the object is kept.
int check(TCRCChecker& checker, const std::vector<TXMLElement>& elements, unsigned objectType) {
    // The list must hold at least one element, the object itself. A refusal here returns at once,
    // without reportMismatch, because beginObject logs its own message.
    int keep = checker.beginObject(&elements[0]);
    if (!keep) return 0;
    for (size_t i = 1; i < elements.size() && keep; ++i) keep = checker.addElement(&elements[i]);
    // Validity can be asked only after the last element was added, since the checksum covers them
    // all.
    if (keep) keep = checker.isCRCValid();
    if (!keep) checker.reportMismatch(QvUString(u"OBJ"), objectType);
    // Resetting lets the same checker take the next object, whether this one was kept or refused.
    checker.reset();
    return keep;
}

// The host and the log are declared before the checker because it is built with pointers to them.
// The message texts are reduced to a number and its arguments, so tests can compare the log
// exactly.
class CRCCheckerTest : public ::testing::Test {
  protected:
    xh::HelperHost host;
    zostrstream log;
    xh::MessageTexts texts{{{32115, u"32115 %s %s"}, {32116, u"32116 %s"}, {32117, u"32117 %s %s"}}};
    TCRCChecker checker{&host, &log};
};

TEST_F(CRCCheckerTest, WrittenExportPassesAndAnyCountedEditFails) {
    ExportDoc d;
    TXMLNode src =
        d.add(d.folder, u"SOURCE", {{u"CRCVALUE", u""}, {u"NAME", u"S"}, {u"DATABASETYPE", u"SAP R3"}});
    d.add(src, u"SOURCEFIELD", {{u"NAME", u"F"}, {u"DESCRIPTION", u"x"}});
    TCRCWriter(&host, nullptr).writeCRCValues(d.folder);
    // Index 0 is the source and index 1 its field, the element edited below.
    std::vector<TXMLElement> parsed = asParsed(src);
    EXPECT_EQ(check(checker, parsed, 1), 1);

    // Edit a description: still passes. Edit the field's name: rejected with 32115.
    std::vector<TXMLElement> desc = parsed;
    desc[1].clearAttributes();
    desc[1].addAttribute(QvUString(u"NAME"), QvUString(u"F"));
    desc[1].addAttribute(QvUString(u"DESCRIPTION"), QvUString(u"new words"));
    EXPECT_EQ(check(checker, desc, 1), 1);
    std::vector<TXMLElement> edited = parsed;
    edited[1].clearAttributes();
    edited[1].addAttribute(QvUString(u"NAME"), QvUString(u"G"));
    // The description is gone from this copy too, but that does not count; the change from F to G
    // alone causes the refusal.
    EXPECT_EQ(check(checker, edited, 1), 0);
    // The log holds a single line, so the two passing checks before it wrote nothing. Object type
    // 1 appears as "Source Definition".
    EXPECT_EQ(log.str(), QvUString(u"32115 Source Definition OBJ\n"));
}

TEST_F(CRCCheckerTest, StoredTextMustMatchTheDecimalFormExactly) {
    // The element hashes to some c; the stored text is c in decimal, or a variant of it.
    TXMLElement element(QvUString(u"SOURCE"));
    element.addAttribute(QvUString(u"NAME"), QvUString(u"x"));
    TCRCGen gen;
    // Computed without a CRCVALUE attribute; adding one below leaves the hash unchanged, as that
    // attribute is skipped.
    gen.computeCRC(&element);
    const unsigned crc = gen.getCRC();
    auto withStored = [&](const QvUString& stored) {
        TXMLElement e(QvUString(u"SOURCE"));
        e.addAttribute(QvUString(u"CRCVALUE"), stored);
        e.addAttribute(QvUString(u"NAME"), QvUString(u"x"));
        return std::vector<TXMLElement>{e};
    };
    EXPECT_EQ(check(checker, withStored(QvUString::format(u"%u", crc)), 1), 1);
    // A leading zero or a trailing blank keeps the numeric value, so these refusals show that
    // texts are compared and not numbers.
    EXPECT_EQ(check(checker, withStored(QvUString::format(u"0%u", crc)), 1), 0);
    EXPECT_EQ(check(checker, withStored(QvUString::format(u"%u ", crc)), 1), 0);
}

// The mapping has no checksum, so the outcome depends on the TYPE of the transformation inside it,
// which the checker meets only after beginObject has accepted the mapping.
TEST_F(CRCCheckerTest, MappingWithoutChecksumHoldingAnApplicationQualifierIsRejected) {
    auto mapping = [](const QvUChar* type) {
        TXMLElement m(QvUString(u"MAPPING"));
        m.addAttribute(QvUString(u"NAME"), QvUString(u"m_load"));
        TXMLElement t(QvUString(u"TRANSFORMATION"));
        t.addAttribute(QvUString(u"TYPE"), QvUString(type));
        return std::vector<TXMLElement>{m, t};
    };
    EXPECT_EQ(check(checker, mapping(u"Expression"), 21), 1);
    EXPECT_TRUE(log.str().isEmpty());
    EXPECT_EQ(check(checker, mapping(u"ERP Source Qualifier"), 21), 0);
    EXPECT_EQ(log.str(), QvUString(u"32116 OBJ\n"));
    // The type is matched without regard to letter case, and the rule also holds for object type
    // 44.
    EXPECT_EQ(check(checker, mapping(u"application source QUALIFIER"), 44), 0);
}

// The lists for sources and targets differ: "Flat File" needs a checksum as a target but not as a
// source. For transformations both the type, in any letter case, and the template id must match,
// so 302001 under another type requires nothing.
TEST_F(CRCCheckerTest, RequiredChecksumsFollowTypeAndTemplate) {
    struct Case {
        const QvUChar* element;
        const QvUChar* attr;
        const QvUChar* value;
        const QvUChar* templateId;
        int needs;
    };
    const Case cases[] = {
        {u"SOURCE", u"DATABASETYPE", u"SAP R3", nullptr, 1},
        {u"SOURCE", u"DATABASETYPE", u"Application", nullptr, 1},
        {u"SOURCE", u"DATABASETYPE", u"Siebel", nullptr, 1},
        {u"SOURCE", u"DATABASETYPE", u"Oracle", nullptr, 0},
        {u"SOURCE", u"DATABASETYPE", u"Flat File", nullptr, 0},
        {u"TARGET", u"DATABASETYPE", u"Flat File", nullptr, 1},
        {u"TARGET", u"DATABASETYPE", u"XML", nullptr, 1},
        {u"TARGET", u"DATABASETYPE", u"SAP R3", nullptr, 0},
        {u"TRANSFORMATION", u"TYPE", u"Custom Transformation", u"302001", 1},
        {u"TRANSFORMATION", u"TYPE", u"custom transformation", u"302002", 1},
        {u"TRANSFORMATION", u"TYPE", u"Custom Transformation", u"302003", 0},
        {u"TRANSFORMATION", u"TYPE", u"Application Source Qualifier", u"302001", 0},
        {u"MAPPING", u"NAME", u"m", nullptr, 0},
    };
    for (const Case& c : cases) {
        TXMLElement e{QvUString(c.element)};
        e.addAttribute(QvUString(c.attr), QvUString(c.value));
        // A null template id means that the attribute is absent, not empty.
        if (c.templateId) e.addAttribute(QvUString(u"TEMPLATEID"), QvUString(c.templateId));
        EXPECT_EQ(checker.needsCRC(&e), c.needs) << QvUString(c.value).toUtf8();
    }
}

TEST_F(CRCCheckerTest, MissingRequiredChecksumRejectsTheObjectWithItsMessage) {
    TXMLElement custom(QvUString(u"TRANSFORMATION"));
    custom.addAttribute(QvUString(u"NAME"), QvUString(u"ct"));
    custom.addAttribute(QvUString(u"TYPE"), QvUString(u"Custom Transformation"));
    custom.addAttribute(QvUString(u"TEMPLATEID"), QvUString(u"302001"));
    // Called directly instead of through check, to show that the refusal and its message come from
    // beginObject itself.
    EXPECT_EQ(checker.beginObject(&custom), 0);
    EXPECT_EQ(log.str(), QvUString(u"32117 TRANSFORMATION ct\n"));

    // An empty checksum on a source whose type needs none passes unchecked.
    TXMLElement oracle(QvUString(u"SOURCE"));
    oracle.addAttribute(QvUString(u"CRCVALUE"), QvUString());
    oracle.addAttribute(QvUString(u"DATABASETYPE"), QvUString(u"Oracle"));
    EXPECT_EQ(check(checker, {oracle}, 1), 1);
    TXMLElement sap(QvUString(u"SOURCE"));
    sap.addAttribute(QvUString(u"NAME"), QvUString(u"kna1"));
    sap.addAttribute(QvUString(u"DATABASETYPE"), QvUString(u"SAP R3"));
    EXPECT_EQ(check(checker, {sap}, 1), 0);
    // The log accumulates: the passing source added no line, and the refused one is named by its
    // element and NAME value, not by the "OBJ" that check passes to reportMismatch. A source
    // reports 32115 where a transformation reports 32117.
    EXPECT_EQ(log.str(), QvUString(u"32117 TRANSFORMATION ct\n32115 SOURCE kna1\n"));
}

TEST(CRCChecker, WithoutRegistryNothingIsRequiredAndTheGapIsReported) {
    TRefRepository bare;
    TCRCChecker checker(&bare, nullptr);
    TXMLElement e(QvUString(u"SOURCE"));
    RefAssertScope asserts;
    // The answer falls back to 0, and the single assertion makes the gap visible instead of
    // passing in silence.
    EXPECT_EQ(checker.needsCRC(&e), 0);
    EXPECT_EQ(asserts.count(), 1u);
}

// ---- files ----

class FileCRCTest : public ::testing::Test {
  protected:
    // One folder per test and process: tests may run in parallel.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (std::string("xmlcrc_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Binary mode keeps carriage returns and line feeds exactly as given, and the file must be
    // closed before its path is returned so that the bytes are on disk for the reader.
    QvUString write(const char* name, const std::string& bytes) {
        auto p = dir / name;
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return QvUString(p.c_str());
    }
};

TEST_F(FileCRCTest, ReadsAsTextAndFeedsTheFileLengthChained) {
    TFileCRCGen gen;
    EXPECT_EQ(gen.computeCRC(write("abc", "abc")), 0);
    EXPECT_EQ(gen.getCRC(), 2608022668u);
    // A dropped carriage return leaves a zero byte at the end; a lone one stays.
    gen.clearCRC();
    // Seven bytes go in: the carriage return before the line feed is dropped, while those before
    // "c" and at the end stay, leaving six. One zero byte brings the hashed length back to seven.
    EXPECT_EQ(gen.computeCRC(write("crlf", "a\r\nb\rc\r")), 0);
    // The explicit length 7 keeps the final zero byte, which a string built from the plain literal
    // would lose.
    EXPECT_EQ(gen.getCRC(), crcOf(std::string("a\nb\rc\r\0", 7)));
    // Not cleared: a second file runs the same CRC on.
    gen.clearCRC();
    ASSERT_EQ(gen.computeCRC(write("one", "1234")), 0);
    ASSERT_EQ(gen.computeCRC(write("two", "56789")), 0);
    // "1234" followed by "56789" gives the same value as "123456789" in one run.
    EXPECT_EQ(gen.getCRC(), 0x0376E6E7u);
    const unsigned before = gen.getCRC();
    // A file that cannot be opened returns -1 and leaves the running checksum untouched.
    EXPECT_EQ(gen.computeCRC(QvUString((dir / "missing").c_str())), -1);
    EXPECT_EQ(gen.getCRC(), before);
}

TEST_F(FileCRCTest, CarriageReturnAcrossReadPiecesIsHandledAsOne) {
    // The carriage return is byte 65536 of the file and the line feed comes right after it, so a
    // reader taking 65536 bytes at a time sees the pair split over two pieces.
    std::string big(65535, 'x');
    big += "\r\n";
    std::string expect(65535, 'x');
    expect += "\n";
    // One byte was dropped, so one zero byte makes up the file length of 65537.
    expect += '\0';
    TFileCRCGen gen;
    ASSERT_EQ(gen.computeCRC(write("big", big)), 0);
    EXPECT_EQ(gen.getCRC(), crcOf(expect));
}

}  // namespace
