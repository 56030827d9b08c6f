// A document written in one encoding that declares another is refused naming both, from a file,
// from memory and from a stream; one whose declaration matches its bytes reads as before.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "reposit/platform/utils/zostream.h"
#include "reposit/platform/xml/qvxmlsax.h"
#include "reposit/xml/imppars.h"

namespace {

// Counts start tags, so a complete read of the test body ends at 2: ROOT and CHILD.
class Elements : public TXMLSAXHandler {
  public:
    void startElement(const TXMLElement&, const TXMLElementPath&) override { ++count; }
    int count = 0;
};

// Widens each character to two bytes by adding a zero byte, which is valid UTF-16 for ASCII input
// only. '<' becomes 3C 00 little-endian and 00 3C big-endian. No byte-order mark is added; a
// caller that wants one puts it in front.
std::string wide(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

TEST(XmlEncoding, ADocumentDeclaringAnotherEncodingThanItsBytesIsRefusedNamingBoth) {
    const std::string body = "<ROOT><CHILD/></ROOT>";
    struct Case {
        const char* what;
        std::string bytes;
        const char* written;   // in the refusal; null when the document reads
        const char* declared;  // in the refusal
    };
    // The declaration is only text here; whether the bytes are UTF-8 or UTF-16 depends on passing
    // the string through wide.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body;
    const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body;
    const Case cases[] = {
        {"UTF-16 little-endian with a mark, declared UTF-8", "\xFF\xFE" + wide(utf8, false), "UTF-16",
         "UTF-8"},
        {"UTF-16 big-endian with a mark, declared UTF-8", "\xFE\xFF" + wide(utf8, true), "UTF-16", "UTF-8"},
        {"UTF-16 little-endian without a mark, declared UTF-8", wide(utf8, false), "UTF-16", "UTF-8"},
        {"UTF-16 declared ISO-8859-1",
         "\xFF\xFE" + wide("<?xml version=\"1.0\" encoding='iso-8859-1'?>" + body, false), "UTF-16",
         "iso-8859-1"},
        {"UTF-16 declared UTF-16", "\xFF\xFE" + wide(utf16, false), nullptr, nullptr},
        {"UTF-8 declared UTF-8", utf8, nullptr, nullptr},
        {"UTF-8 with a mark, declared UTF-8", "\xEF\xBB\xBF" + utf8, nullptr, nullptr},
    };
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    const std::string file =
        (std::filesystem::path(::testing::TempDir()) / ("xmlencoding_" + std::to_string(::getpid()) + ".xml"))
            .string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Binary mode keeps the bytes unchanged, and the inner scope closes the stream so that
            // everything is written before the parser opens the file.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        for (int input = 0; input < 3; ++input) {
            SCOPED_TRACE(input == 0 ? "file" : input == 1 ? "memory" : "stream");
            // Fresh for each input, so a message from one read cannot satisfy the checks of the
            // next.
            zostrstream messages;
            TXMLParse parser(&messages);
            TRepXMLErrorHandler errors(&messages);
            parser.setErrorHandler(&errors);
            Elements elements;
            EXPECT_EQ(0, parser.addSAXHandler(&elements));
            std::istringstream stream(c.bytes);
            // The size is passed explicitly because UTF-16 text holds zero bytes, where a C string
            // would end.
            const int result = input == 0   ? parser.parse(QvUString(file.c_str()))
                               : input == 1 ? parser.parseBuffer(c.bytes.data(), c.bytes.size())
                                            : parser.parse(stream);
            // Declared after the parser, elements is destroyed first, so it is taken off while
            // both still exist.
            EXPECT_EQ(0, parser.removeSAXHandler(&elements));
            const std::string text = messages.str().toUtf8();
            // Leaves before the refusal checks, which would otherwise build strings from null
            // pointers.
            if (c.written == nullptr) {
                EXPECT_EQ(result, 0) << text;
                EXPECT_EQ(elements.count, 2) << text;
                continue;
            }
            EXPECT_EQ(result, -1) << text;
            EXPECT_NE(text.find(std::string("written in ") + c.written), std::string::npos) << text;
            // The declared name is expected as the document spells it, so iso-8859-1 stays in
            // lower case.
            EXPECT_NE(text.find(std::string("\"") + c.declared + "\""), std::string::npos) << text;
        }
    }
    std::remove(file.c_str());
}

}  // namespace
