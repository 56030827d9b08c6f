/*
 * Tests of three parts of an import: reading an attribute as a flag or number, serving one DTD
 * file under several system identifiers, and a validating parse that uses both an entity handler
 * and an error handler. The ParseTest fixture builds a new parser for a document and leaves the
 * counts in its fields, which the tests compare with the return code and the text in the message
 * stream. Fixed documents lie under kData, while files a test makes go into a directory named
 * after that test, which the test removes at its end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/imppars.h"
#include "tests/host/refassert.h"
#include "tests/support/entitybomb.h"

namespace {

namespace fs = std::filesystem;

// Ends in a slash, so a file name can be appended as it stands.
const std::string kData = std::string(TEST_DATA_DIR) + "/xml/";

QvUString path16(const std::string& path) {
    return QvUString(path.c_str());
}

// Call this from inside a running test only: current_test_info() is null elsewhere. The test's
// name keeps the directories of one run apart, and a directory left from an earlier run is taken
// as it is.
fs::path impParsTempDir() {
    auto dir = fs::temp_directory_path() /
               ("imppars_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps the carriage returns and the UTF-16 zero bytes that the tests depend on. An
// existing file is cut to the new text, and the stream's destructor closes it before a reader
// opens it.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Counts line feeds, so a last line without one is not counted: "a\nb" gives 1.
int lineCount(const QvUString& text) {
    int n = 0;
    for (QvUChar c : text.view()) n += c == u'\n' ? 1 : 0;
    return n;
}

// Counts the elements a parse reports.
class ElementCounter : public TXMLSAXHandler {
  public:
    void startElement(const TXMLElement&, const TXMLElementPath&) override { ++count; }
    int count = 0;
};

// ---- TXmlImpAttribute ----

TEST(TXmlImpAttribute, BoolValueIsYesIgnoringCase) {
    // The whole value has to match: " YES" and "YES " give 0, although the number readers accept
    // blanks around the digits, as " 30 " shows below.
    const std::pair<const char16_t*, int> cases[] = {{u"yes", 1},  {u"Yes", 1},  {u"YES", 1},  {u"yEs", 1},
                                                     {u"TRUE", 0}, {u"1", 0},    {u"Y", 0},    {u"", 0},
                                                     {u"YES ", 0}, {u" YES", 0}, {u"YESS", 0}, {u"NO", 0}};
    for (const auto& [value, expected] : cases) {
        TXMLAttribute attribute(u"ISVALID", value);
        EXPECT_EQ(TXmlImpAttribute(&attribute).getBoolValue(), expected) << QvUString(value).toUtf8();
    }
}

TEST(TXmlImpAttribute, NumbersAndDecimalPoint) {
    struct Case {
        const char16_t* value;
        unsigned ul;
        int l;
        double d;
        int decimal;
    };
    // One text read four ways. "1.5e3" has a decimal point, so both whole-number readers give 0
    // while the double is 1500. "4294967295" fits 32 unsigned bits but not an int, so getLValue
    // gives 0; "-7" is the opposite case. "." has a point but no digits, hence 0.0 with
    // hasDecimalPt 1.
    const Case cases[] = {
        {u"3.0", 0u, 0, 3.0, 1},     {u"30", 30u, 30, 30.0, 0},
        {u" 30 ", 30u, 30, 30.0, 0}, {u"1.5e3", 0u, 0, 1500.0, 1},
        {u"-7", 0u, -7, -7.0, 0},    {u"4294967295", 4294967295u, 0, 4294967295.0, 0},
        {u"", 0u, 0, 0.0, 0},        {u".", 0u, 0, 0.0, 1},
    };
    for (const Case& c : cases) {
        // The reader refers to this attribute and does not copy its value, so the attribute has to
        // outlive it.
        TXMLAttribute attribute(u"PRECISION", c.value);
        TXmlImpAttribute reader(&attribute);
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        EXPECT_EQ(reader.getULValue(), c.ul);
        EXPECT_EQ(reader.getLValue(), c.l);
        EXPECT_DOUBLE_EQ(reader.getDValue(), c.d);
        EXPECT_EQ(reader.hasDecimalPt(), c.decimal);
    }
}

// A text that is not a whole number, or does not fit, reads as 0: never as a wrapped value.
TEST(TXmlImpAttribute, NumbersThatDoNotFitAreRefusedNotWrapped) {
    // The values sit on both sides of the 32-bit limits. 4294967296 would wrap to 0 and so proves
    // nothing alone; 4294967297 would wrap to 1, and -2147483649 to 2147483647, so a 0 there shows
    // a refusal. INT32_MIN itself still fits and must be read. "12abc" must not be read as its
    // leading 12.
    const struct {
        const char16_t* value;
        unsigned ul;
        int l;
    } cases[] = {
        {u"4294967296", 0u, 0},
        {u"4294967297", 0u, 0},
        {u"-5", 0u, -5},
        {u"2147483648", 2147483648u, 0},
        {u"-2147483649", 0u, 0},
        {u"-2147483648", 0u, INT32_MIN},
        {u"12abc", 0u, 0},
        {u"0x10", 0u, 0},
        {u"99999999999999999999", 0u, 0},
    };
    for (const auto& c : cases) {
        TXMLAttribute attribute(u"PRECISION", c.value);
        TXmlImpAttribute reader(&attribute);
        SCOPED_TRACE(QvUString(c.value).toUtf8());
        EXPECT_EQ(reader.getULValue(), c.ul);
        EXPECT_EQ(reader.getLValue(), c.l);
    }
}

TEST(TXmlImpAttribute, IdValueAndIdentity) {
    TXMLAttribute order(u"ORDER", u"  12 ");
    TXMLAttribute lower(u"order", u"  12 ");
    TXMLAttribute same(u"ORDER", u"  12 ");
    TXmlImpAttribute a(&order);
    EXPECT_EQ(a.getAttributeID(), 181);
    // Names are matched with their case: "order" is not known and gets 517, the ID that a null
    // attribute also gets in the next test.
    EXPECT_EQ(TXmlImpAttribute(&lower).getAttributeID(), 517);
    EXPECT_EQ(&a.getValue(), &order.getValue());  // no copy, no trimming
    EXPECT_EQ(a.getValue(), QvUString(u"  12 "));

    TXmlImpAttribute b(&order);
    EXPECT_TRUE(a == b);
    // Equality asks for the same attribute object: `same` has the name and value of `order`, yet
    // compares unequal.
    EXPECT_FALSE(a == TXmlImpAttribute(&same));
    TXmlImpAttribute c;
    // Assignment makes a default-constructed reader refer to the attribute that a refers to.
    c = a;
    EXPECT_TRUE(c == a);
}

TEST(TXmlImpAttribute, NullAttributeIsReportedAndReadsAsUnknown) {
    // Opened before the reader, because the constructor itself reports the null. The count is
    // compared before the getters run, so it covers the construction alone.
    RefAssertScope asserts;
    TXmlImpAttribute reader(nullptr);
    EXPECT_EQ(asserts.count(), 1u);
    EXPECT_EQ(reader.getAttributeID(), 517);
    EXPECT_TRUE(reader.getValue().isEmpty());
    EXPECT_EQ(reader.getBoolValue(), 0);
    EXPECT_EQ(reader.getULValue(), 0u);
}

// ---- TRepXMLEntityHandler ----

TEST(TRepXMLEntityHandler, ResolvesOnlyTheKnownNamesExactly) {
    TRepXMLEntityHandler handler(path16(kData + "export_subset.dtd"));
    EXPECT_EQ(handler.getEntityHandlerType(), TXMLBaseEnums::eEntityHandlerBuffer);
    // The file's raw bytes are the expected text. The handler drops a carriage return before a
    // line feed, so this comparison holds only while export_subset.dtd has plain line feeds.
    const std::string dtd = [] {
        std::ifstream in(kData + "export_subset.dtd", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Five names lead to the same file. The match covers the whole name and its case, so
    // "Monitor.dtd" resolves and "monitor.dtd" does not, and a directory part or a trailing blank
    // is enough to refuse a name. An empty or null identifier is refused without a crash.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"trelmoss.dtd", true},
        {u"plugin.dtd", true},
        {u"depcntl.dtd", true},
        {u"impcntl.dtd", true},
        {u"Monitor.dtd", true},
        {u"Plugin.dtd", false},
        {u"x/plugin.dtd", false},
        {u"./plugin.dtd", false},
        {u"monitor.dtd", false},
        {u"plugin.dtd ", false},
        {u"importcntl.dtd", false},
        {u"deploycntl.dtd", false},
        {u"", false},
        {nullptr, false},
    };
    for (const auto& [systemId, resolved] : cases) {
        // The other identifiers are null, so the answer rests on the system identifier alone.
        TXMLEntityBuffer buffer =
            handler.resolveEntity(TXMLEntityHandler::eExternalEntity, nullptr, systemId, nullptr, nullptr);
        SCOPED_TRACE(systemId ? QvUString(systemId).toUtf8() : "null");
        EXPECT_EQ(buffer.hasText(), resolved ? 1 : 0);
        if (resolved) {
            EXPECT_EQ(std::string(buffer.getText()), dtd);
        }
    }
}

TEST(TRepXMLEntityHandler, ReadsTheFileOnceAndHandsOutCopies) {
    const auto dir = impParsTempDir();
    const auto dtd = dir / "controls.dtd";
    writeFile(dtd, "<!ELEMENT IMPORTPARAMS EMPTY>\n");
    TRepXMLEntityHandler handler(path16(dtd.string()));
    // 0 stands for a file that was found, -1 for one that was not.
    ASSERT_EQ(handler.existsFile(), 0);

    // The caller owns the returned array and must free it with delete[], which this pointer type
    // does.
    std::unique_ptr<char[]> first(handler.readDTDFile());
    ASSERT_NE(first, nullptr);
    writeFile(dtd, "changed\n");  // the cached text is served, not the file
    TXMLEntityBuffer second =
        handler.resolveEntity(TXMLEntityHandler::eExternalEntity, nullptr, u"impcntl.dtd", nullptr, nullptr);
    ASSERT_EQ(second.hasText(), 1);
    // Different addresses: the buffer and the caller each have their own text, so freeing one
    // leaves the other whole.
    EXPECT_NE(static_cast<const char*>(first.get()), second.getText());
    EXPECT_STREQ(first.get(), "<!ELEMENT IMPORTPARAMS EMPTY>\n");
    EXPECT_STREQ(second.getText(), first.get());

    // A copy has its own text, which outlives the original.
    auto original = std::make_unique<TRepXMLEntityHandler>(handler);
    TRepXMLEntityHandler copy(*original);
    // The file already says "changed", so the old text can only come from the cache that was
    // copied. Had the copy shared the original's memory, the read below would use freed storage.
    original.reset();
    std::unique_ptr<char[]> fromCopy(copy.readDTDFile());
    EXPECT_STREQ(fromCopy.get(), first.get());

    // existsFile forgets the text: the next read sees the file as it is now.
    ASSERT_EQ(handler.existsFile(), 0);
    std::unique_ptr<char[]> reread(handler.readDTDFile());
    EXPECT_STREQ(reread.get(), "changed\n");
    // Here copy still holds the first text, so the assignment has to replace a cache that is
    // already filled.
    copy = handler;
    std::unique_ptr<char[]> assigned(copy.readDTDFile());
    EXPECT_STREQ(assigned.get(), "changed\n");
    fs::remove_all(dir);
}

TEST(TRepXMLEntityHandler, TextModeDropsCarriageReturnsBeforeLineFeeds) {
    const auto dir = impParsTempDir();
    // 100 bytes: ten lines of eight characters, each ended by a carriage return and a line feed.
    std::string bytes;
    // Five characters, one digit and two more make eight, and the line end brings each line to ten
    // bytes. Stopping at 9 keeps the number to one digit and so the lines equal.
    for (int i = 0; i < 10; ++i) bytes += "<!-- " + std::to_string(i) + " >\r\n";
    ASSERT_EQ(bytes.size(), 100u);
    writeFile(dir / "crlf.dtd", bytes);
    TRepXMLEntityHandler handler(path16((dir / "crlf.dtd").string()));
    TXMLEntityBuffer buffer =
        handler.resolveEntity(TXMLEntityHandler::eExternalEntity, nullptr, u"trelmoss.dtd", nullptr, nullptr);
    ASSERT_EQ(buffer.hasText(), 1);
    // Ten lines lose one byte each: 100 - 10 = 90. The length has to be that of the converted
    // text, not the size of the file.
    EXPECT_EQ(buffer.getLength(), 90u);
    EXPECT_EQ(std::string(buffer.getText()).find('\r'), std::string::npos);

    // A lone carriage return is kept.
    writeFile(dir / "lone.dtd", "a\rb\r\n\r");
    TRepXMLEntityHandler lone(path16((dir / "lone.dtd").string()));
    std::unique_ptr<char[]> text(lone.readDTDFile());
    // Three carriage returns go in: one before "b", one before the line feed and one as the last
    // byte. The middle one goes; the last stays although nothing follows it.
    EXPECT_STREQ(text.get(), "a\rb\n\r");
    fs::remove_all(dir);
}

TEST(TRepXMLEntityHandler, MissingOrUnreadableFile) {
    const auto dir = impParsTempDir();
    TRepXMLEntityHandler missing(path16((dir / "none.dtd").string()));
    EXPECT_EQ(missing.existsFile(), -1);
    // Null means that the file could not be read; an empty file gives an empty string instead, as
    // the end of this test shows.
    EXPECT_EQ(missing.readDTDFile(), nullptr);
    EXPECT_EQ(
        missing.resolveEntity(TXMLEntityHandler::eExternalEntity, nullptr, u"plugin.dtd", nullptr, nullptr)
            .hasText(),
        0);

    // A directory exists as a path but cannot serve as a DTD, so it has to fail in the same way as
    // a missing file.
    TRepXMLEntityHandler directory(path16(dir.string()));
    EXPECT_EQ(directory.existsFile(), -1);
    EXPECT_EQ(directory.readDTDFile(), nullptr);

    writeFile(dir / "empty.dtd", "");
    TRepXMLEntityHandler empty(path16((dir / "empty.dtd").string()));
    std::unique_ptr<char[]> text(empty.readDTDFile());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text.get(), "");
    fs::remove_all(dir);
}

// ---- TXMLParse with the handlers ----

class ParseTest : public ::testing::Test {
  protected:
    // A parser as the import sets one up: the entity handler on the test DTD, owned by the
    // parser, and an error handler writing to `messages`.
    int parse(const std::string& document, zostream* stream) {
        TXMLParse parser(stream);
        auto* entities = new TRepXMLEntityHandler(path16(kData + "export_subset.dtd"));
        // Tells a missing test DTD apart from a document that fails to validate. EXPECT is used
        // since ASSERT needs a function that returns void.
        EXPECT_EQ(entities->existsFile(), 0);
        parser.setEntityHandler(entities);
        TRepXMLErrorHandler errors(stream);
        parser.setErrorHandler(&errors);
        ElementCounter counter;
        EXPECT_EQ(0, parser.addSAXHandler(&counter));
        const int result = parser.parse(path16(kData + document));
        // The counter is a local object, so it is taken off the parser before it goes out of
        // scope.
        EXPECT_EQ(0, parser.removeSAXHandler(&counter));
        elements = counter.count;
        errorCount = errors.getErrorCount();
        return result;
    }
    // The same set-up over a document held in memory.
    int parseText(const std::string& document, zostream* stream) {
        TXMLParse parser(stream);
        // Ownership passes to the parser here as well, so the handler has no other delete.
        parser.setEntityHandler(new TRepXMLEntityHandler(path16(kData + "export_subset.dtd")));
        TRepXMLErrorHandler errors(stream);
        parser.setErrorHandler(&errors);
        ElementCounter counter;
        EXPECT_EQ(0, parser.addSAXHandler(&counter));
        const int result = parser.parseBuffer(document.data(), document.size(), u"big.xml");
        elements = counter.count;
        errorCount = errors.getErrorCount();
        found = parser.getErrorCount();
        return result;
    }
    // Both helpers overwrite the counts on each call, so a test has to read them before it parses
    // again.
    int elements = 0;
    // The parser's own error count, next to errorCount from the handler. It is set by parseText
    // and stays 0 in a test that uses parse alone.
    unsigned found = 0;
    unsigned errorCount = 0;
};

TEST_F(ParseTest, DocumentValidatesAgainstTheHandlersFile) {
    // With no such file in the data directory, a document type of that name can come only from the
    // entity handler.
    ASSERT_FALSE(fs::exists(kData + "trelmoss.dtd"));
    zostrstream messages;
    EXPECT_EQ(parse("export_valid.xml", &messages), 0);
    EXPECT_EQ(elements, 4);
    EXPECT_EQ(errorCount, 0u);
    EXPECT_TRUE(messages.str().isEmpty()) << messages.str().toUtf8();
}

TEST_F(ParseTest, ValidationErrorsAreWrittenOneLineEach) {
    zostrstream messages;
    EXPECT_EQ(parse("export_invalid.xml", &messages), -1);
    // Without this lower bound the next check would also pass on no errors and no lines.
    EXPECT_GE(errorCount, 1u);
    EXPECT_EQ(lineCount(messages.str()), static_cast<int>(errorCount)) << messages.str().toUtf8();
}

TEST_F(ParseTest, OtherDocumentTypeNamesAreRefused) {
    for (const char* document : {"doctype_wrong_case.xml", "doctype_with_path.xml"}) {
        zostrstream messages;
        EXPECT_EQ(parse(document, &messages), -1) << document;
        EXPECT_GE(errorCount, 1u) << document;
    }
    // The same set-up accepts this document, so the refusals above are due to the documents and
    // not to the way the parser was prepared.
    zostrstream messages;
    EXPECT_EQ(parse("doctype_plugin.xml", &messages), 0) << messages.str().toUtf8();
}

// A document that names no document type is read against the handler's file all the same, from a
// file, from memory and from a stream, whatever comes before its root element.
TEST_F(ParseTest, ADocumentWithoutADocumentTypeIsValidatedAgainstTheHandlersFile) {
    // Three elements, which is the count expected below. The %s is a marker that is searched for
    // and replaced, not a printf format.
    const std::string body =
        "<QUARVELIN REPOSITORY_VERSION=\"1\"><REPOSITORY NAME=\"r\"><FOLDER NAME=\"f\"%s/>"
        "</REPOSITORY></QUARVELIN>";
    // An empty attribute just takes the marker out and leaves a valid document; " BAD=\"x\""
    // brings its own leading blank.
    auto withAttribute = [&](const std::string& attribute) {
        std::string text = body;
        return text.replace(text.find("%s"), 2, attribute);
    };
    // Writes the byte order mark FF FE and then a zero byte after each character. This is right
    // for ASCII input only, which is why a UTF-8 byte order mark has to be cut off before the
    // call.
    auto utf16le = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    // The makers are plain function pointers, so the lambdas in the table must not capture
    // anything.
    struct Form {
        const char* what;
        std::string (*make)(const std::string&);
    };
    const Form forms[] = {
        {"bare", [](const std::string& b) { return b; }},
        {"declared", [](const std::string& b) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + b; }},
        {"byte order mark", [](const std::string& b) { return "\xEF\xBB\xBF<?xml version='1.0'?>" + b; }},
        {"comment first",
         [](const std::string& b) { return "<?xml version=\"1.0\"?><!-- a -->\n<?pi x?>" + b; }},
    };
    const fs::path dir = impParsTempDir();
    // Four forms, two encodings, with and without the undeclared attribute, and three kinds of
    // input: 48 parses.
    for (const Form& form : forms) {
        for (bool wide : {false, true}) {
            for (bool undeclared : {false, true}) {
                std::string document = form.make(withAttribute(undeclared ? " BAD=\"x\"" : ""));
                if (wide) {
                    // The same characters in UTF-16; a declaration there names its encoding.
                    if (document.rfind("\xEF\xBB\xBF", 0) == 0) document.erase(0, 3);
                    // The text to erase is 17 characters long, its leading blank included. Left
                    // in, it would contradict the UTF-16 bytes.
                    const size_t named = document.find(" encoding=\"UTF-8\"");
                    if (named != std::string::npos) document.erase(named, 17);
                    // Searching backwards from position 0 tests for a prefix. The first "?>" then
                    // ends the declaration and not the later <?pi x?>. The bare form has no
                    // declaration and is known as UTF-16 by its byte order mark alone.
                    if (document.rfind("<?xml", 0) == 0)
                        document.insert(document.find("?>"), " encoding=\"UTF-16\"");
                    document = utf16le(document);
                }
                const fs::path file = dir / "no_doctype.xml";
                writeFile(file, document);
                SCOPED_TRACE(std::string(form.what) + (wide ? ", UTF-16" : "") +
                             (undeclared ? ", undeclared attribute" : ""));
                for (int input = 0; input < 3; ++input) {
                    SCOPED_TRACE(input == 0 ? "file" : input == 1 ? "memory" : "stream");
                    zostrstream messages;
                    // A new parser and new handlers for each input, so no errors or counts carry
                    // over from the one before.
                    TXMLParse parser(&messages);
                    parser.setEntityHandler(new TRepXMLEntityHandler(path16(kData + "export_subset.dtd")));
                    TRepXMLErrorHandler errors(&messages);
                    parser.setErrorHandler(&errors);
                    ElementCounter counter;
                    EXPECT_EQ(0, parser.addSAXHandler(&counter));
                    std::istringstream stream(document);
                    const int result = input == 0   ? parser.parse(QvUString(file.string().c_str()))
                                       : input == 1 ? parser.parseBuffer(document.data(), document.size())
                                                    : parser.parse(stream);
                    const std::string text = messages.str().toUtf8();
                    // The undeclared attribute shows that validation really took place: a parser
                    // that merely checked the syntax would accept both variants.
                    if (undeclared) {
                        EXPECT_EQ(result, -1);
                        EXPECT_NE(text.find("'BAD' is not declared"), std::string::npos) << text;
                    } else {
                        EXPECT_EQ(result, 0) << text;
                        EXPECT_EQ(counter.count, 3);
                        EXPECT_TRUE(text.empty()) << text;
                    }
                }
            }
        }
    }
    fs::remove_all(dir);
}

TEST_F(ParseTest, ParseErrorWritesOneLineOnlyWithAStream) {
    zostrstream messages;
    EXPECT_EQ(parse("malformed.xml", &messages), -1);
    EXPECT_EQ(errorCount, 1u);
    EXPECT_EQ(lineCount(messages.str()), 1);
    // The message ends its own line, so the next one cannot run on from it.
    EXPECT_EQ(messages.str()[messages.str().length() - 1], u'\n');

    EXPECT_EQ(parse("malformed.xml", nullptr), -1);
    EXPECT_EQ(errorCount, 1u);  // the default handling still counts it
}

TEST_F(ParseTest, AFloodOfValidationErrorsWritesABoundedNumberOfLines) {
    // A million undeclared elements in a 4 MB document, and 99,000 entity references in an element
    // that takes no text: one error each.
    const std::string head =
        "<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\">\n<QUARVELIN REPOSITORY_VERSION=\"1\">";
    std::string undeclared = head;
    for (int i = 0; i < 1000000; ++i) undeclared += "<x/>";
    undeclared += "</QUARVELIN>";
    std::string references = head + "<REPOSITORY NAME=\"r\"><FOLDER NAME=\"f\">";
    // These errors come from the content of a single open element and start no new ones, so the
    // cap cannot depend on elements being reported.
    for (int i = 0; i < 99000; ++i) references += "&amp;";
    references += "</FOLDER></REPOSITORY></QUARVELIN>";
    for (const std::string* document : {&undeclared, &references}) {
        zostrstream messages;
        EXPECT_EQ(parseText(*document, &messages), -1);
        const QvUString& text = messages.str();
        // The cap's worth of errors, then the closing line that says the rest was not read. That
        // line counts as an error too, in the handler and in the parser.
        EXPECT_EQ(lineCount(text), static_cast<int>(TXMLSAXModel::s_maxReportedErrors) + 1);
        EXPECT_EQ(errorCount, TXMLSAXModel::s_maxReportedErrors + 1);
        // The parse stops at the cap rather than reading on to the end.
        EXPECT_EQ(found, TXMLSAXModel::s_maxReportedErrors + 1);
        EXPECT_LT(elements, 1000);
        const std::string all = text.toUtf8();
        // The text ends in a line feed, so the search starts one character before it and finds the
        // end of the line above. In "a\nb\n" it starts at index 2, finds index 1, and the last
        // line is "b\n".
        const std::string last = all.substr(all.rfind('\n', all.size() - 2) + 1);
        EXPECT_NE(last.find(": more than 100 errors; the rest of the document was not read"),
                  std::string::npos)
            << last;
        // With a cap of 100 there are 101 lines, so this holds them to somewhat under 200
        // characters on average.
        EXPECT_LT(text.length(), 100u * 200u);
    }
}

// Entities, attribute defaults and declarations of the document's own would reach past the
// document type, and the costly shapes of them run for minutes: an import document's internal
// subset is refused before any of it is read.
TEST_F(ParseTest, AnInternalSubsetIsRefusedWhateverItHolds) {
    // open and close form a complete small document when joined, and the entity cases place their
    // content between the two.
    const std::string open = "<QUARVELIN REPOSITORY_VERSION=\"1\"><REPOSITORY NAME=\"r\">";
    const std::string close = "</REPOSITORY></QUARVELIN>";
    const struct {
        const char* what;
        std::string document;
        const char* message;
    } cases[] = {
        // About 93 KB that expand an entity 99,000 times where no text is allowed.
        {"nested entities", nestedEntityDocument("QUARVELIN", "trelmoss.dtd", open, close),
         "internal subset"},
        // About 190 KB that deliver an attribute default 10,000 times.
        {"attribute defaults", attributeDefaultDocument("QUARVELIN", "trelmoss.dtd", "FOLDER", open, close),
         "internal subset"},
        // About 260 KB that have the parser scan 4 G characters before the root.
        {"parameter entities", parameterEntityDocument("QUARVELIN", "trelmoss.dtd", open + close),
         "internal subset"},
        {"an attribute list added to the document type",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN SYSTEM \"trelmoss.dtd\" [<!ATTLIST REPOSITORY ZZZ "
         "CDATA #IMPLIED>]>\n<QUARVELIN REPOSITORY_VERSION=\"1\"><REPOSITORY NAME=\"r\" "
         "ZZZ=\"1\"/></QUARVELIN>",
         "internal subset"},
        {"a document type of its own",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN [<!ELEMENT QUARVELIN ANY><!ATTLIST QUARVELIN ZZZ "
         "CDATA "
         "#IMPLIED>]>\n<QUARVELIN ZZZ=\"1\"/>",
         "internal subset"},
        {"a declaration that names no file",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE QUARVELIN>\n<QUARVELIN ZZZ=\"1\"/>", "names no document type"},
    };
    // The last case has no bracketed subset and no file name, so it is refused with a different
    // message from the rest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zostrstream messages;
        // A steady clock, so a change of the system time cannot spoil the measurement.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(parseText(c.document, &messages), -1);
        // Generous: the refusal comes before the subset is read, where reading it took minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_NE(messages.str().toUtf8().find(c.message), std::string::npos)
            << messages.str().toUtf8().substr(0, 2000);
        // No start event arrived, so a consumer of the events has seen nothing of a refused
        // document.
        EXPECT_EQ(elements, 0);
    }
}

TEST(TRepXMLErrorHandler, WritesTheFormattedMessageThenCounts) {
    TXMLParseException e(TXMLBaseEnums::eErrError, u"Unknown element 'FOO'", u"a.xml", 3, 7);
    zostrstream messages;
    TRepXMLErrorHandler handler(&messages);
    handler.exception(e);
    // The expected text is taken from the exception, so this fixes the added line feed and not the
    // wording.
    EXPECT_EQ(messages.str(), e.getFormattedMessage() + QvUString(u"\n"));
    EXPECT_EQ(handler.getErrorCount(), 1u);

    // Without a stream nothing is written, but the error still counts.
    TRepXMLErrorHandler silent(nullptr);
    silent.exception(e);
    EXPECT_EQ(silent.getErrorCount(), 1u);
}

TEST(TXMLParse, ValidatesAndOwnsItsEntityHandler) {
    TXMLParse parser(nullptr);
    EXPECT_EQ(parser.getValidationType(), TXMLBaseEnums::eValAuto);
    EXPECT_EQ(parser.getMessageStream(), nullptr);
    // Deleted with the parser; the leak checker would report it otherwise.
    parser.setEntityHandler(new TRepXMLEntityHandler(u"unused.dtd"));
}

}  // namespace
