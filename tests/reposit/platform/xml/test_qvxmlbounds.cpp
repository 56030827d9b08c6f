// The reader's bounds on what it is handed: the bytes of a document, known before reading or
// counted as a stream gives them, and the bytes kept before the root of a document read twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reposit/platform/xml/qvxmlsax.h"
#include "tests/support/temppath.h"

namespace {

std::string boundsUtf8(const QvUString& s) {
    return s.toUtf8();
}

class BoundsRecorder : public TXMLSAXHandler {
  public:
    int starts = 0;
    void startElement(const TXMLElement&, const TXMLElementPath&) override { ++starts; }
};

class BoundsErrors : public TXMLDefaultErrorHandler {
  public:
    std::vector<TXMLParseException> all;
    void exception(const TXMLParseException& e) override {
        all.push_back(e);
        TXMLDefaultErrorHandler::exception(e);
    }
    std::string joined() const {
        std::string out;
        for (const auto& e : all) out += boundsUtf8(e.getFormattedMessage()) + "\n";
        return out;
    }
};

const char* kBoundsDtd =
    "<!ELEMENT DOC (ITEM*)>\n<!ELEMENT ITEM EMPTY>\n<!ATTLIST ITEM NAME CDATA #REQUIRED>\n";

// Serves the document type as "doc.dtd", the one every document is read against.
class BoundsDtd : public TXMLEntityHandler {
  public:
    TXMLEntityBuffer resolveEntity(eResourceIdentifierType, const QvUChar*, const QvUChar* systemId,
                                   const QvUChar*, const QvUChar*) override {
        if (!systemId || QvUString(systemId) != QvUString(u"doc.dtd")) return TXMLEntityBuffer();
        return TXMLEntityBuffer(const_cast<char*>(kBoundsDtd), 0);
    }
    QvUString getDocumentTypeId() const override { return QvUString(u"doc.dtd"); }
};

struct BoundsParser {
    TXMLSAXModel model;
    BoundsRecorder rec;
    BoundsErrors errors;
    BoundsDtd dtd;
    explicit BoundsParser(bool strict) {
        EXPECT_EQ(0, model.addSAXHandler(&rec));
        model.setErrorHandler(&errors);
        if (strict) {
            model.setEntityHandler(&dtd);
            model.doValidation(TXMLBaseEnums::eValAuto);
        }
    }
};

// Gives its text forward only, a few kilobytes at a time, as a pipe does, and counts what it gave.
class BoundsPipeBuf : public std::streambuf {
  public:
    explicit BoundsPipeBuf(std::string text) : m_text(std::move(text)) {}
    size_t given = 0;

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (given >= m_text.size()) return traits_type::eof();
        const size_t n = std::min<size_t>(4000, m_text.size() - given);
        setg(m_text.data() + given, m_text.data() + given, m_text.data() + given + n);
        given += n;
        return traits_type::to_int_type(*gptr());
    }

  private:
    std::string m_text;
};

enum class BoundsFrom { File, Memory, SeekableStream, Pipe };

const char* boundsFromName(BoundsFrom from) {
    switch (from) {
        case BoundsFrom::File:
            return "file";
        case BoundsFrom::Memory:
            return "memory";
        case BoundsFrom::SeekableStream:
            return "seekable stream";
        case BoundsFrom::Pipe:
            return "pipe";
    }
    return "";
}

int boundsParse(BoundsParser& p, BoundsFrom from, const std::string& doc, const std::string& path) {
    switch (from) {
        case BoundsFrom::File: {
            std::ofstream(path, std::ios::binary) << doc;
            const int result = p.model.parse(QvUString(path.c_str()));
            std::remove(path.c_str());
            return result;
        }
        case BoundsFrom::Memory:
            return p.model.parseBuffer(doc.data(), doc.size(), u"doc.xml");
        case BoundsFrom::SeekableStream: {
            std::istringstream in(doc);
            return p.model.parse(in);
        }
        case BoundsFrom::Pipe: {
            BoundsPipeBuf buf(doc);
            std::istream in(&buf);
            return p.model.parse(in);
        }
    }
    return -2;
}

// A document of about the given size whose bulk is one comment inside the root.
std::string boundsDocument(size_t bytes) {
    const std::string head = "<?xml version='1.0'?>\n<DOC><ITEM NAME='a'/><!--";
    const std::string tail = "--><ITEM NAME='b'/></DOC>";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

}  // namespace

// A document over the byte bound is refused by the bound alone: unread when its size is known
// before reading, and otherwise at the first byte past it, with no error of the document cut
// short there; one at the bound is read whole.
TEST(XmlBounds, ADocumentOverTheByteBoundIsRefusedByThatBound) {
    constexpr unsigned long long kBound = 200000;
    const std::string path = processTempPath("xmlbounds_bytes.xml");
    for (const BoundsFrom from :
         {BoundsFrom::File, BoundsFrom::Memory, BoundsFrom::SeekableStream, BoundsFrom::Pipe}) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(std::string(boundsFromName(from)) +
                         (strict ? ", read against a document type" : ""));
            BoundsParser over(strict);
            over.model.setMaxDocumentBytes(kBound);
            EXPECT_EQ(boundsParse(over, from, boundsDocument(kBound + 1), path), -1);
            ASSERT_EQ(over.errors.all.size(), 1u) << over.errors.joined();
            EXPECT_EQ(over.errors.getCriticalCount(), 1u);
            EXPECT_TRUE(over.model.exceededDocumentBytes());
            const TXMLParseException& e = over.errors.all.front();
            const std::string message = boundsUtf8(e.getMessage());
            unsigned long long size = 0;
            over.model.exceededDocumentBytes(&size);
            if (from == BoundsFrom::Pipe) {
                EXPECT_NE(message.find("more than the 200000 bytes it may have"), std::string::npos)
                    << message;
                EXPECT_EQ(size, 0u);
                // Where the bound cut: the first line is the declaration, the rest one line.
                EXPECT_EQ(e.getLineNumber(), 2u);
                EXPECT_EQ(e.getColumnNumber(), kBound - 22 + 1);
                EXPECT_EQ(over.rec.starts, 2);
            } else {
                EXPECT_NE(message.find("has 200001 bytes, more than the 200000 it may have"),
                          std::string::npos)
                    << message;
                EXPECT_EQ(size, kBound + 1);
                EXPECT_EQ(over.rec.starts, 0) << "refused before anything is read";
            }

            BoundsParser at(strict);
            at.model.setMaxDocumentBytes(kBound);
            EXPECT_EQ(boundsParse(at, from, boundsDocument(kBound), path), 0) << at.errors.joined();
            EXPECT_FALSE(at.model.exceededDocumentBytes());
            EXPECT_EQ(at.rec.starts, 3);
        }
    }
}

// A document read against the required document type without declaring it is read up to its
// root, then again with the declaration: the bytes before its root are bounded by what the
// document holds there, not by what the parser read ahead, and a refusal says where it cut.
TEST(XmlBounds, TheBytesBeforeTheRootAreCountedAsTheDocumentHoldsThem) {
    const size_t bound = TXMLSAXModel::s_maxUndeclaredPrologBytes;
    const std::string declaration = "<?xml version='1.0'?>\n";
    // A prolog of exactly n bytes: the declaration, then one comment up to the root's '<'.
    auto document = [&](size_t n) {
        return declaration + "<!--" + std::string(n - declaration.size() - 8, 'x') + "-->" + "\n" +
               "<DOC><ITEM NAME='a'/></DOC>";
    };
    const std::string path = processTempPath("xmlbounds_prolog.xml");
    for (const BoundsFrom from : {BoundsFrom::File, BoundsFrom::SeekableStream, BoundsFrom::Pipe}) {
        SCOPED_TRACE(boundsFromName(from));
        for (const size_t n : {bound - 64, bound}) {
            SCOPED_TRACE(n);
            BoundsParser p(true);
            EXPECT_EQ(boundsParse(p, from, document(n), path), 0) << p.errors.joined();
            EXPECT_EQ(p.rec.starts, 2);
        }
        for (const size_t n : {bound + 1, bound + 100000, 2 * bound}) {
            SCOPED_TRACE(n);
            BoundsParser p(true);
            EXPECT_EQ(boundsParse(p, from, document(n), path), -1);
            ASSERT_EQ(p.errors.all.size(), 1u) << p.errors.joined();
            const TXMLParseException& e = p.errors.all.front();
            EXPECT_NE(boundsUtf8(e.getMessage()).find("more than 1048576 bytes before its document type"),
                      std::string::npos)
                << p.errors.joined();
            // The first byte past the bound, on the comment's line.
            EXPECT_EQ(e.getLineNumber(), 2u);
            EXPECT_EQ(e.getColumnNumber(), bound - declaration.size() + 1);
            EXPECT_EQ(p.rec.starts, 0);
        }
    }
}
