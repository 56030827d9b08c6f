#include "reposit/platform/xml/qvxmlsax.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/internal/XMLReader.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>

#include "reposit/platform/xml/qvxmlinit.h"

namespace xc = XERCES_CPP_NAMESPACE;

static_assert(sizeof(XMLCh) == sizeof(QvUChar), "the parser's characters are 16-bit text");

namespace {

inline const QvUChar* u(const XMLCh* s) {
    return reinterpret_cast<const QvUChar*>(s);
}
inline const XMLCh* x(const QvUChar* s) {
    return reinterpret_cast<const XMLCh*>(s);
}
inline size_t ulen(const XMLCh* s) {
    return s ? xc::XMLString::stringLen(s) : 0;
}

// Every allocation of one parser goes through this manager and is freed with it at the latest.
// The parser deliberately leaks a small record for each external DTD it reads (a guard against a
// use-after-free in its DTD scanner); freeing what is left once the parser is gone keeps a
// long-running process from growing. Large blocks (the parser's per-entity read buffers) are
// kept for reuse: entity expansion creates and drops a reader per reference, and handing those
// buffers back to the C heap each time makes it shrink and grow the heap for every reference.
// The bytes in use are bounded in proportion to the document (see TXMLSAXModel::s_memoryPerByte):
// an allocation beyond the bound fails as if memory had run out, which stops the parse. So does a
// single block larger than the longest name or value can need: the parser reads a name or value
// into one buffer that doubles as it grows, so a giant one is refused while it is still read.
class TrackingMemoryManager : public xc::MemoryManager {
  public:
    explicit TrackingMemoryManager(const size_t& documentBytes) : m_documentBytes(documentBytes) {}
    TrackingMemoryManager(const TrackingMemoryManager&) = delete;
    TrackingMemoryManager& operator=(const TrackingMemoryManager&) = delete;
    ~TrackingMemoryManager() override {
        while (m_head.next != &m_head) release(m_head.next);
        for (Header* h : m_spare) ::operator delete(h);
    }
    xc::MemoryManager* getExceptionMemoryManager() override { return xc::XMLPlatformUtils::fgMemoryManager; }
    // Called as the parser makes each of its readers: one for the document, one for each external
    // entity, and one each time it expands an entity.
    void watchReaders(std::function<void()> onReader) { m_onReader = std::move(onReader); }
    void* allocate(XMLSize_t size) override {
        // A reader is made with the parser's placement new, which puts the manager's address before it.
        static const size_t kReaderBlock =
            xc::XMLPlatformUtils::alignPointerForNewBlockAllocation(sizeof(xc::MemoryManager*)) +
            sizeof(xc::XMLReader);
        if (size == kReaderBlock && m_onReader) m_onReader();
        if (size > kMaxBlock) {
            m_blockTooLarge = true;
            refuse();
        }
        if (m_live + size > TXMLSAXModel::s_memoryFloor && m_live + size > limit()) {
            m_exceeded = true;
            refuse();
        }
        m_live += size;
        Header* h = nullptr;
        if (size >= kLargeBlock) {
            for (size_t i = 0; i < m_spare.size(); ++i) {
                if (m_spare[i]->size == size) {
                    h = m_spare[i];
                    m_spare[i] = m_spare.back();
                    m_spare.pop_back();
                    break;
                }
            }
        }
        if (!h) {
            h = static_cast<Header*>(::operator new(sizeof(Header) + size));
            h->size = size;
        }
        h->prev = &m_head;
        h->next = m_head.next;
        m_head.next->prev = h;
        m_head.next = h;
        return h + 1;
    }
    void deallocate(void* p) override {
        if (!p) return;
        Header* h = static_cast<Header*>(p) - 1;
        m_live -= h->size;
        h->prev->next = h->next;
        h->next->prev = h->prev;
        if (h->size >= kLargeBlock && m_spare.size() < kMaxSpare)
            m_spare.push_back(h);
        else
            ::operator delete(h);
    }

    // The parser's position, read when an allocation is refused: once the refusal has unwound
    // the parse, the parser no longer knows where it was.
    void watch(const xc::Locator* const* locator) { m_locator = locator; }
    unsigned long refusedLine() const { return m_line; }
    unsigned long refusedColumn() const { return m_column; }

    // Whether an allocation was refused for the bound, or for its size alone.
    bool exceeded() const { return m_exceeded; }
    bool blockTooLarge() const { return m_blockTooLarge; }
    size_t limit() const {
        return std::max(TXMLSAXModel::s_memoryFloor, TXMLSAXModel::s_memoryPerByte * m_documentBytes);
    }

  private:
    [[noreturn]] void refuse() {
        if (m_locator && *m_locator) {
            m_line = static_cast<unsigned long>((*m_locator)->getLineNumber());
            m_column = static_cast<unsigned long>((*m_locator)->getColumnNumber());
        }
        throw xc::OutOfMemoryException();
    }

    static constexpr size_t kLargeBlock = 4096;
    static constexpr size_t kMaxSpare = 16;
    // Twice the buffer the longest value fills: a buffer doubles from what it holds.
    static constexpr size_t kMaxBlock = 4 * sizeof(XMLCh) * TXMLSAXModel::s_maxValueLength;
    struct alignas(16) Header {
        Header* prev;
        Header* next;
        size_t size;
    };
    void release(Header* h) {
        h->prev->next = h->next;
        h->next->prev = h->prev;
        ::operator delete(h);
    }
    Header m_head{&m_head, &m_head, 0};
    std::vector<Header*> m_spare;
    const size_t& m_documentBytes;
    size_t m_live = 0;
    bool m_exceeded = false;
    bool m_blockTooLarge = false;
    const xc::Locator* const* m_locator = nullptr;
    std::function<void()> m_onReader;
    unsigned long m_line = 0;
    unsigned long m_column = 0;
};

// The bytes of a stream read before its root element, kept while the document may have to be
// read again from its start. The parser reads ahead of where it stands, so what is kept may pass
// the prolog bound by that much: the bound is checked against the prolog's own bytes once its end
// is known, and the keeping stops with PrologTooLong only when even the read-ahead cannot explain
// the bytes kept.
struct HeadRecord {
    // More than the parser ever reads ahead of its position (its raw buffer and the characters
    // decoded from it).
    static constexpr size_t kReadAhead = size_t(256) << 10;
    std::string bytes;
    bool on = false;
    void stop() {
        on = false;
        std::string().swap(bytes);
    }
};
struct PrologTooLong {};
// A document past the byte bound set on the model.
struct DocumentTooLong {};

// Where the first byte that is not UTF-8 lies in the document's own bytes. The parser decodes a
// block at a time, ahead of where it reads, so its position at a decoding error says nothing of
// where the bad byte is; this follows the bytes as they are handed to it. Lines end as the parser
// ends them (a line feed, a carriage return, or both); columns count characters from 1.
class Utf8Locator {
  public:
    void feed(const char* data, size_t n) {
        size_t i = 0;
        // A byte order mark takes no column.
        if (!m_started && n >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) i = 3;
        m_started = m_started || n > 0;
        while (i < n && !m_found) {
            // Nearly every byte of a document is ASCII on a line that goes on: runs of eight such
            // bytes only move the column, and are taken a word at a time.
            if (m_need == 0) {
                size_t run = 0;
                while (n - i - run >= 8 && plainWord(data + i + run)) run += 8;
                if (run) {
                    m_column += run;
                    m_badLine = m_line;
                    m_badColumn = m_column;
                    m_lastCR = false;
                    i += run;
                    if (i == n) break;
                }
            }
            step(static_cast<unsigned char>(data[i++]));
        }
    }
    bool found() const { return m_found; }
    unsigned long line() const { return m_badLine; }
    unsigned long column() const { return m_badColumn; }
    // Where the next byte fed would stand.
    unsigned long nextLine() const { return m_line; }
    unsigned long nextColumn() const { return m_column + 1; }
    // The offset in data of the character at line and column; npos when data does not reach it
    // as UTF-8.
    static size_t offsetOf(const char* data, size_t n, unsigned long line, unsigned long column) {
        Utf8Locator walk;
        size_t i = 0;
        if (n >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0) i = 3;
        walk.m_started = true;
        for (; i < n && !walk.m_found; ++i) {
            if (walk.m_need == 0 && !walk.m_lastCR && walk.m_line == line && walk.m_column + 1 == column)
                return i;
            if (walk.m_line > line) break;
            walk.step(static_cast<unsigned char>(data[i]));
        }
        return std::string::npos;
    }

  private:
    // Eight bytes below 0x80 of which none is below 0x0E (so no line end among them).
    static bool plainWord(const char* p) {
        uint64_t w;
        memcpy(&w, p, sizeof w);
        constexpr uint64_t kHigh = 0x8080808080808080ULL;
        constexpr uint64_t kBelow = 0x0E0E0E0E0E0E0E0EULL;
        return ((w & kHigh) | ((w - kBelow) & ~w & kHigh)) == 0;
    }
    void step(unsigned char b) {
        if (m_need) {
            if (b >= m_low && b <= m_high) {
                m_low = 0x80, m_high = 0xBF;
                --m_need;
                return;
            }
            // The sequence broke off: it is the bad one, wherever this byte lies.
            m_found = true;
            return;
        }
        const bool crlf = m_lastCR && b == '\n';
        m_lastCR = b == '\r';
        if (crlf) return;
        if (b == '\n' || b == '\r') {
            ++m_line;
            m_column = 0;
            return;
        }
        ++m_column;
        m_badLine = m_line;
        m_badColumn = m_column;
        if (b < 0x80) return;
        m_low = 0x80, m_high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            if (b == 0xE0) m_low = 0xA0;
            if (b == 0xED) m_high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            if (b == 0xF0) m_low = 0x90;
            if (b == 0xF4) m_high = 0x8F;
        } else {
            m_found = true;
        }
    }

    unsigned long m_line = 1;
    unsigned long m_column = 0;
    unsigned long m_badLine = 0;
    unsigned long m_badColumn = 0;
    unsigned m_need = 0;
    unsigned char m_low = 0x80, m_high = 0xBF;
    bool m_lastCR = false;
    bool m_found = false;
    bool m_started = false;
};

// A document read from memory and then from a stream, with text inserted: first[0, cut), then
// inserted, then first[cut, end), then what rest still holds (when given). counted, when given,
// adds up the bytes read; record, when given and on, keeps them; locator, when given, sees the
// document's bytes (not the inserted ones). With maxBytes, a reading that would hand the parser
// more of the document than that stops with DocumentTooLong before the parser sees any of it.
class SplicedBinInput : public xc::BinInputStream {
  public:
    SplicedBinInput(const char* first, size_t firstSize, size_t cut, const std::string* inserted,
                    std::istream* rest, size_t* counted, HeadRecord* record, Utf8Locator* locator,
                    unsigned long long maxBytes)
        : m_first(first),
          m_firstSize(firstSize),
          m_cut(std::min(cut, firstSize)),
          m_inserted(inserted),
          m_rest(rest),
          m_counted(counted),
          m_record(record),
          m_locator(locator),
          m_maxBytes(maxBytes) {}
    XMLFilePos curPos() const override { return m_pos; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        char* out = reinterpret_cast<char*>(toFill);
        size_t got = 0;
        auto take = [&](const char* from, size_t available) {
            const size_t n = std::min(available, maxToRead - got);
            if (n) memcpy(out + got, from, n);
            got += n;
            return n;
        };
        auto document = [&](size_t from) {
            if (m_locator) m_locator->feed(out + from, got - from);
        };
        const size_t insertedSize = m_inserted ? m_inserted->size() : 0;
        if (m_served < m_cut) m_served += take(m_first + m_served, m_cut - m_served);
        document(0);
        if (m_insertedServed < insertedSize && got < maxToRead)
            m_insertedServed += take(m_inserted->data() + m_insertedServed, insertedSize - m_insertedServed);
        const size_t insertedEnd = got;
        if (m_served < m_firstSize && got < maxToRead)
            m_served += take(m_first + m_served, m_firstSize - m_served);
        if (got < maxToRead && m_rest && m_rest->good()) {
            m_rest->read(out + got, static_cast<std::streamsize>(maxToRead - got));
            const auto fromRest = static_cast<size_t>(m_rest->gcount());
            got += fromRest;
            m_restRead += fromRest;
        }
        if (m_maxBytes && m_served + m_restRead > m_maxBytes) {
            // The locator sees the document up to the bound, so that the refusal says where it cut.
            const auto over = static_cast<size_t>(m_served + m_restRead - m_maxBytes);
            got -= std::min(over, got - insertedEnd);
            document(insertedEnd);
            throw DocumentTooLong();
        }
        document(insertedEnd);
        if (m_record && m_record->on) {
            if (m_record->bytes.size() + got >
                TXMLSAXModel::s_maxUndeclaredPrologBytes + HeadRecord::kReadAhead)
                throw PrologTooLong();
            m_record->bytes.append(out, got);
        }
        m_pos += got;
        if (m_counted) *m_counted += got;
        return got;
    }
    const XMLCh* getContentType() const override { return nullptr; }

  private:
    const char* m_first;
    size_t m_firstSize;
    size_t m_cut;
    const std::string* m_inserted;
    std::istream* m_rest;
    size_t* m_counted;
    HeadRecord* m_record;
    Utf8Locator* m_locator;
    unsigned long long m_maxBytes;
    size_t m_served = 0;
    size_t m_insertedServed = 0;
    unsigned long long m_restRead = 0;
    XMLFilePos m_pos = 0;
};

class SplicedInputSource : public xc::InputSource {
  public:
    SplicedInputSource(const char* first, size_t firstSize, size_t cut, const std::string* inserted,
                       std::istream* rest, const XMLCh* systemId, xc::MemoryManager* mm, size_t* counted,
                       HeadRecord* record, Utf8Locator* locator = nullptr)
        : xc::InputSource(systemId, mm),
          m_first(first),
          m_firstSize(firstSize),
          m_cut(cut),
          m_inserted(inserted),
          m_rest(rest),
          m_counted(counted),
          m_record(record),
          m_locator(locator) {}
    xc::BinInputStream* makeStream() const override {
        return new (getMemoryManager()) SplicedBinInput(m_first, m_firstSize, m_cut, m_inserted, m_rest,
                                                        m_counted, m_record, m_locator, m_maxBytes);
    }
    // See SplicedBinInput; 0: no bound.
    void setMaxBytes(unsigned long long maxBytes) { m_maxBytes = maxBytes; }

  private:
    const char* m_first;
    size_t m_firstSize;
    size_t m_cut;
    const std::string* m_inserted;
    std::istream* m_rest;
    size_t* m_counted;
    HeadRecord* m_record;
    Utf8Locator* m_locator;
    unsigned long long m_maxBytes = 0;
};

// Where a document type declaration goes in a document that has none, and its bytes: after the
// byte order mark and the XML declaration, in UTF-16 when the document is, otherwise in UTF-8 (a
// root name the document's own encoding writes otherwise fails the reading, as it should: the
// document types know only ASCII names).
struct DocTypeSplice {
    size_t cut = 0;
    std::string bytes;
};
// How a document's first bytes are written (a byte order mark, or "<?" in 16-bit units), against
// the encoding its declaration names: a document in UTF-16 that declares an 8-bit encoding cannot
// be read as either, and is refused naming both. Empty when they agree or the bytes say nothing.
QvUString encodingConflict(const std::string& head) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const size_t size = head.size();
    const char* written = nullptr;
    size_t pos = 0, unit = 1, low = 0;
    if (size >= 4 && b[0] == 0xFF && b[1] == 0xFE && (b[2] != 0 || b[3] != 0)) {
        written = "UTF-16 (little-endian, with a byte order mark)", pos = 2, unit = 2;
    } else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        written = "UTF-16 (big-endian, with a byte order mark)", pos = 2, unit = 2, low = 1;
    } else if (size >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) {
        written = "UTF-16 (little-endian)", unit = 2;
    } else if (size >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?') {
        written = "UTF-16 (big-endian)", unit = 2, low = 1;
    }
    if (written == nullptr) return QvUString();
    // The declaration's ASCII characters, one a unit; it ends at "?>".
    std::string declaration;
    for (size_t at = pos; at + unit <= size && declaration.size() < 256; at += unit) {
        const unsigned char c = b[at + low];
        if (unit == 2 && b[at + 1 - low] != 0) break;
        declaration += static_cast<char>(c);
        if (declaration.size() >= 2 && declaration.compare(declaration.size() - 2, 2, "?>") == 0) break;
    }
    if (declaration.rfind("<?xml", 0) != 0) return QvUString();
    const size_t key = declaration.find("encoding");
    if (key == std::string::npos) return QvUString();
    size_t open = declaration.find_first_of("\"'", key);
    if (open == std::string::npos) return QvUString();
    const size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string::npos) return QvUString();
    const std::string declared = declaration.substr(open + 1, close - open - 1);
    std::string folded;
    for (char c : declared)
        if (c != '-' && c != '_') folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const bool wide =
        folded.rfind("UTF16", 0) == 0 || folded.rfind("UCS2", 0) == 0 || folded == "ISO10646UCS2";
    if (wide) return QvUString();
    return QvUString::format(
        u"the document is written in %hs but its XML declaration names the encoding "
        u"\"%hs\": it cannot be read as either; declare the encoding it is written in",
        written, declared.c_str());
}

constexpr size_t kEncodingHeadBytes = 256;

// Up to n of the document's first bytes, the input left where it was; empty when they cannot be
// read without losing them.
std::string leadingBytes(const QvUString* fileName, std::istream* stream, const char* data, size_t size,
                         size_t n) {
    std::string head;
    if (data != nullptr) return std::string(data, std::min(size, n));
    if (fileName != nullptr) {
        std::ifstream file(qvU2M(*fileName), std::ios::binary);
        head.resize(n);
        file.read(head.data(), static_cast<std::streamsize>(n));
        head.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
        return head;
    }
    if (stream == nullptr) return head;
    const std::istream::pos_type at = stream->tellg();
    if (at == std::istream::pos_type(-1)) return head;
    head.resize(n);
    stream->read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(stream->gcount(), 0)));
    stream->clear();
    stream->seekg(at);
    return head;
}

DocTypeSplice spliceDocType(const char* data, size_t size, const QvUString& root, const QvUString& systemId) {
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    size_t pos = 0;
    size_t unit = 1;
    bool bigEndian = false;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        pos = 3;
    } else if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        pos = 2, unit = 2, bigEndian = true;
    } else if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        pos = 2, unit = 2;
    } else if (size >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?') {
        unit = 2, bigEndian = true;
    } else if (size >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) {
        unit = 2;
    }
    // The character at index i after the mark; 0 past the end.
    auto at = [&](size_t i) -> unsigned {
        const size_t o = pos + i * unit;
        if (o + unit > size) return 0;
        if (unit == 1) return b[o];
        return bigEndian ? unsigned(b[o]) << 8 | b[o + 1] : unsigned(b[o + 1]) << 8 | b[o];
    };
    size_t declEnd = 0;
    static const char kOpen[] = "<?xml";
    bool declared = true;
    for (size_t i = 0; i < 5; ++i) declared = declared && at(i) == unsigned(kOpen[i]);
    const unsigned after = at(5);
    if (declared && (after == ' ' || after == '\t' || after == '\r' || after == '\n')) {
        for (size_t i = 6; at(i + 1); ++i) {
            if (at(i) == '?' && at(i + 1) == '>') {
                declEnd = i + 2;
                break;
            }
        }
    }
    DocTypeSplice splice;
    splice.cut = pos + declEnd * unit;
    const QvUString text =
        QvUString(u"<!DOCTYPE ") + root + QvUString(u" SYSTEM \"") + systemId + QvUString(u"\">");
    if (unit == 1) {
        splice.bytes = text.toUtf8();
    } else {
        for (QvUChar c : text.str()) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            splice.bytes += bigEndian ? high : low;
            splice.bytes += bigEndian ? low : high;
        }
    }
    return splice;
}

struct StopParse {};

// A document type read on its own, once, and kept for the documents read against it: the bytes
// the entity handler served for its system id (another text under the same id is another type),
// and what reading it told the entity bounds, which each document that uses it starts from.
struct DocTypeGrammar {
    QvUString systemId;
    std::string text;
    // Holds the one grammar, locked; null when the type does not read cleanly on its own, and
    // every document then reads it as part of its own parse.
    std::unique_ptr<xc::XMLGrammarPool> pool;
    std::unordered_map<std::u16string, size_t> entityLengths;
    size_t longestParameterEntity = 0;
    size_t entityText = 0;
    bool generalEntities = false;
};
// The types a thread keeps; a thread reads its own, so no grammar is ever shared between threads
// (the parser completes parts of a grammar lazily, as documents use them).
constexpr size_t kKeptDocTypes = 4;

// The bytes from a stream's position to its end, when it can seek; the stream is left where it
// was (put back from its end, so that measuring is never taken for a new reading from the start).
bool remainingBytes(std::istream& in, unsigned long long& size) {
    using Pos = std::streambuf::pos_type;
    std::streambuf* buf = in.rdbuf();
    if (buf == nullptr) return false;
    const Pos at = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (at == Pos(-1)) return false;
    const Pos end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end == Pos(-1)) {
        buf->pubseekpos(at, std::ios_base::in);
        return false;
    }
    const std::streamoff remaining = end - at;
    buf->pubseekoff(-remaining, std::ios_base::end, std::ios_base::in);
    if (remaining < 0) return false;
    size = static_cast<unsigned long long>(remaining);
    return true;
}

[[nodiscard]] bool namesUrlScheme(const QvUString& path) {
    if (path.find(QvUString(u"://")) != QvUString::npos) return true;
    return qvUAStrnicmp(path.c_str(), "file:", 5) == 0;
}

}  // namespace

void qvXMLInitialize() {
    static std::once_flag once;
    std::call_once(once, [] { xc::XMLPlatformUtils::Initialize(); });
}

// ---- TXMLSAXHandler: every event defaults to nothing ----

void TXMLSAXHandler::startElement(const TXMLElement&, const TXMLElementPath&) {}
void TXMLSAXHandler::elementValue(const TXMLElement&, const QvUChar*, size_t) {}
void TXMLSAXHandler::endElement(const TXMLElement&, const TXMLElementPath&) {}
void TXMLSAXHandler::docTypeDeclaration(const QvUChar*, const QvUChar*, const QvUChar*) {}
void TXMLSAXHandler::startPrefixMapping(const QvUChar*, const QvUChar*) {}
void TXMLSAXHandler::endPrefixMapping(const QvUChar*) {}
int TXMLSAXHandler::terminate() {
    return 0;
}
void TXMLSAXHandler::ignoreData(const QvUChar*, size_t) {}

// ---- the bridge between the parser's events and ours ----

struct TXMLSAXModel::Impl : public xc::DefaultHandler, public xc::XMLEntityResolver {
    TXMLSAXModel& model;
    std::vector<TXMLSAXHandler*> handlers;
    TXMLSAXRawHandler* raw;
    // One element record per nesting level, reused from element to element (only when there are
    // handlers to see them).
    std::vector<std::unique_ptr<TXMLElement>> levels;
    TXMLElementPath path;
    std::vector<TXMLRawAttribute> attributes;
    size_t depth = 0;
    // Every problem found; the recoverable ones passed on, and the one found past the cap.
    unsigned errors = 0;
    unsigned passedOn = 0;
    unsigned dropped = 0;
    TXMLParseException firstDropped;
    bool stopped = false;
    // Entity texts handed to the parser; they must live until the parse is over.
    std::vector<TXMLEntityBuffer> entities;
    const xc::Locator* locator = nullptr;
    // The size of the document: known up front, or the bytes read so far from a stream.
    size_t documentBytes = 0;
    // Entities being expanded in content, the text they delivered, and whether the document
    // declared a general entity (from then on attribute values the document wrote count too).
    size_t entityDepth = 0;
    size_t entityText = 0;
    bool generalEntities = false;
    // The replacement length of each internal general entity, by name (the first declaration
    // binds). Every expansion counts it whole against the entity-text limit when it starts: where
    // the document type admits no text the parser drops the text unseen, and expansions times
    // length would otherwise be bounded by nothing but the number of expansions.
    std::unordered_map<std::u16string, size_t> entityLengths;
    // An expansion whose text was counted when it started: its characters are not counted again.
    std::vector<bool> countedUpFront;
    // The longest internal parameter entity, and whether the parser is reading the document type.
    // A parameter entity is expanded inside the document type, where nothing says which one or
    // what its text was, so every entity the parser opens there counts as the longest: otherwise a
    // short one named over and over would be read that many times at no cost.
    size_t longestParameterEntity = 0;
    bool inDocType = false;
    // Set when a document that declares no document type must be read against this one: the
    // parse stops at the root element, whose name it keeps, to be read again with a declaration.
    const QvUString* wantedDocType = nullptr;
    bool sawDocType = false;
    bool missingDocType = false;
    QvUString rootName;
    // The declaration was inserted for the reading: the handlers do not see it.
    bool insertedDocType = false;
    // The document type every document is read against, when the entity handler names one: a
    // declaration must name a file (which only the handler can serve) and may add nothing of its
    // own, so that nothing but the handler's declarations ever applies.
    const QvUString* requiredDocType = nullptr;
    // Where the document's first byte that is not UTF-8 lies.
    Utf8Locator utf8;
    // What the stream delivered so far, kept until the document type is known.
    HeadRecord* head = nullptr;
    // The required document type as read once, whose grammar the parser is given; its counts join
    // this document's when the document's declaration resolves to it.
    const DocTypeGrammar* docType = nullptr;
    bool docTypeCounted = false;
    // Reading a document type on its own: problems are counted, not passed on (each document that
    // then reads the type itself reports them).
    bool quiet = false;

    explicit Impl(TXMLSAXModel& m) : model(m), handlers(m.m_handlers), raw(m.m_rawHandler) {}

    // Reports a critical problem at the parser's position and ends the parse.
    [[noreturn]] void refuse(const QvUString& message) {
        QvUString systemId;
        unsigned long line = 0, column = 0;
        if (locator) {
            if (const XMLCh* sys = locator->getSystemId()) systemId = QvUString(u(sys));
            line = static_cast<unsigned long>(locator->getLineNumber());
            column = static_cast<unsigned long>(locator->getColumnNumber());
        }
        report(TXMLParseException(TXMLBaseEnums::eErrFatal, message, systemId, line, column));
        stopped = true;
        throw StopParse();
    }

    // The parser stands just past the opening markup of the root element or the document type
    // declaration: the prolog is what lies before its '<'. Where the parser's position cannot be
    // found in the bytes kept (a document not in UTF-8), all of them count.
    void prologEnds() {
        if (!head || !head->on) return;
        size_t prolog = head->bytes.size();
        if (locator) {
            const size_t end = Utf8Locator::offsetOf(head->bytes.data(), head->bytes.size(),
                                                     static_cast<unsigned long>(locator->getLineNumber()),
                                                     static_cast<unsigned long>(locator->getColumnNumber()));
            const size_t open =
                end != std::string::npos && end ? head->bytes.rfind('<', end - 1) : std::string::npos;
            if (open != std::string::npos) prolog = open;
        }
        if (prolog > TXMLSAXModel::s_maxUndeclaredPrologBytes) throw PrologTooLong();
    }

    [[noreturn]] void refuseLength(const QvUChar* what, size_t limit) {
        refuse(QvUString::format(u"%s is longer than %llu characters", what,
                                 static_cast<unsigned long long>(limit)));
    }

    size_t entityTextLimit() const {
        return std::max(TXMLSAXModel::s_entityTextFloor, TXMLSAXModel::s_entityTextPerByte * documentBytes);
    }

    void countEntityText(size_t units) {
        entityText += units;
        if (entityText > TXMLSAXModel::s_entityTextFloor && entityText > entityTextLimit())
            refuse(QvUString::format(u"entity expansion delivers more than %llu characters",
                                     static_cast<unsigned long long>(entityTextLimit())));
    }

    void setDocumentLocator(const xc::Locator* const l) override { locator = l; }

    void poll(TXMLSAXHandler* h) {
        if (h->terminate()) {
            stopped = true;
            throw StopParse();
        }
    }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xc::Attributes& attrs) override {
        if (depth == 0) {
            if (wantedDocType && !sawDocType) {
                missingDocType = true;
                rootName = QvUString(u(qname));
                stopped = true;
                throw StopParse();
            }
            if (head) head->stop();
        }
        if (depth >= TXMLSAXModel::s_maxDepth)
            refuse(QvUString::format(u"elements are nested deeper than %llu levels",
                                     static_cast<unsigned long long>(TXMLSAXModel::s_maxDepth)));
        const size_t qnameLength = ulen(qname);
        if (qnameLength > TXMLSAXModel::s_maxNameLength)
            refuseLength(u"an element name", TXMLSAXModel::s_maxNameLength);
        const XMLSize_t n = attrs.getLength();
        attributes.resize(n);
        for (XMLSize_t i = 0; i < n; ++i) {
            const XMLCh* name = attrs.getQName(i);
            const XMLCh* value = attrs.getValue(i);
            attributes[i] = {u(name), ulen(name), u(value), ulen(value)};
            if (attributes[i].nameLength > TXMLSAXModel::s_maxNameLength)
                refuseLength(u"an attribute name", TXMLSAXModel::s_maxNameLength);
            if (attributes[i].valueLength > TXMLSAXModel::s_maxValueLength)
                refuseLength(u"an attribute value", TXMLSAXModel::s_maxValueLength);
        }
        if (raw) raw->rawStart(u(qname), qnameLength, attributes.data(), n);
        if (!handlers.empty()) {
            if (depth == levels.size()) levels.push_back(std::make_unique<TXMLElement>());
            TXMLElement& el = *levels[depth];
            el.setName(u(qname), qnameLength);
            el.clearAttributes();
            for (const TXMLRawAttribute& r : attributes) {
                TXMLAttribute& a = el.appendAttribute();
                a.setName(r.name, r.nameLength);
                a.setValue(r.value, r.valueLength);
            }
            for (TXMLSAXHandler* h : handlers) {
                h->startElement(el, path);
                poll(h);
            }
            path.push(&el);
        }
        ++depth;
    }

    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        if (depth == 0) return;
        --depth;
        if (raw) raw->rawEnd();
        if (handlers.empty()) return;
        path.pop();
        const TXMLElement& el = *levels[depth];
        for (TXMLSAXHandler* h : handlers) {
            h->endElement(el, path);
            poll(h);
        }
    }

    void characters(const XMLCh* const chars, const XMLSize_t length) override {
        if (depth == 0) return;
        if (entityDepth && !countedUpFront.back()) countEntityText(length);
        if (raw) raw->rawText(u(chars), length);
        if (handlers.empty()) return;
        const TXMLElement& el = *levels[depth - 1];
        for (TXMLSAXHandler* h : handlers) {
            h->elementValue(el, u(chars), length);
            poll(h);
        }
    }

    void startEntity(const XMLCh* const name) override {
        ++entityDepth;
        auto it = name ? entityLengths.find(std::u16string(u(name))) : entityLengths.end();
        countedUpFront.push_back(it != entityLengths.end());
        if (it != entityLengths.end()) countEntityText(it->second);
    }
    void endEntity(const XMLCh* const) override {
        if (entityDepth) --entityDepth;
        if (!countedUpFront.empty()) countedUpFront.pop_back();
    }

    // Declarations: whether a general entity exists, and the length of an internal one. A
    // parameter entity's name comes with its '%', as its references do.
    void internalEntityDecl(const XMLCh* const name, const XMLCh* const value) override {
        noteEntity(name);
        if (name) entityLengths.emplace(std::u16string(u(name)), ulen(value));
        if (name && name[0] == u'%') longestParameterEntity = std::max(longestParameterEntity, ulen(value));
    }
    void readerOpened() {
        if (inDocType && longestParameterEntity) countEntityText(longestParameterEntity);
    }
    void externalEntityDecl(const XMLCh* const name, const XMLCh* const, const XMLCh* const) override {
        noteEntity(name);
    }
    void noteEntity(const XMLCh* name) {
        if (name && name[0] != u'%') generalEntities = true;
    }

    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
        if (entityDepth && !countedUpFront.back()) countEntityText(length);
        for (TXMLSAXHandler* h : handlers) {
            h->ignoreData(u(chars), length);
            poll(h);
        }
    }

    void startDTD(const XMLCh* const name, const XMLCh* const publicId,
                  const XMLCh* const systemId) override {
        sawDocType = true;
        inDocType = true;
        if (head) head->stop();
        if (insertedDocType) return;
        auto orNull = [](const XMLCh* s) { return s && *s ? u(s) : nullptr; };
        for (TXMLSAXHandler* h : handlers) {
            h->docTypeDeclaration(u(name), orNull(publicId), orNull(systemId));
            poll(h);
        }
    }

    void endDTD() override { inDocType = false; }

    void startPrefixMapping(const XMLCh* const prefix, const XMLCh* const uri) override {
        for (TXMLSAXHandler* h : handlers) {
            h->startPrefixMapping(u(prefix), u(uri));
            poll(h);
        }
    }

    void endPrefixMapping(const XMLCh* const prefix) override {
        for (TXMLSAXHandler* h : handlers) {
            h->endPrefixMapping(u(prefix));
            poll(h);
        }
    }

    static TXMLParseException convert(TXMLBaseEnums::eErrorType type, const xc::SAXParseException& e) {
        const XMLCh* sys = e.getSystemId();
        return TXMLParseException(type, QvUString(u(e.getMessage())), sys ? QvUString(u(sys)) : QvUString(),
                                  static_cast<unsigned long>(e.getLineNumber()),
                                  static_cast<unsigned long>(e.getColumnNumber()));
    }

    // A decoding error is reported where the bad byte is, not where the parser happened to be
    // when it decoded the block that holds it.
    bool isDecodingError(const QvUString& message) const {
        return utf8.found() && message.find(QvUString(u"byte sequence")) != QvUString::npos;
    }
    TXMLParseException located(const TXMLParseException& e) const {
        if (!isDecodingError(e.getMessage())) return e;
        return TXMLParseException(e.getType(), e.getMessage(), e.getSystemId(), utf8.line(), utf8.column());
    }

    void report(const TXMLParseException& e) {
        ++errors;
        TXMLErrorHandler* eh = quiet ? nullptr : model.m_errorHandler;
        if (!eh) return;
        if (e.getType() == TXMLBaseEnums::eErrFatal)
            eh->criticalException(e);
        else
            eh->exception(e);
        // After a fatal error the parser stops by itself.
        if (e.getType() != TXMLBaseEnums::eErrFatal && eh->terminate()) {
            stopped = true;
            throw StopParse();
        }
    }

    void warning(const xc::SAXParseException&) override {}
    // Past the cap the document is plainly not what it should be: reading on would only cost
    // time (a few bytes can make an error each), so the parse stops at the first error not
    // passed on.
    void error(const xc::SAXParseException& e) override {
        if (passedOn >= TXMLSAXModel::s_maxReportedErrors) {
            ++errors;
            ++dropped;
            firstDropped = convert(TXMLBaseEnums::eErrError, e);
            stopped = true;
            throw StopParse();
        }
        ++passedOn;
        report(convert(TXMLBaseEnums::eErrError, e));
    }

    // Once the parse is over: one error, where the parse stopped at the cap, saying so.
    void reportDropped() {
        TXMLErrorHandler* eh = model.m_errorHandler;
        if (!dropped || !eh) return;
        eh->exception(TXMLParseException(
            TXMLBaseEnums::eErrError,
            QvUString::format(u"more than %u errors; the rest of the document was not read",
                              TXMLSAXModel::s_maxReportedErrors),
            firstDropped.getSystemId(), firstDropped.getLineNumber(), firstDropped.getColumnNumber()));
    }
    void fatalError(const xc::SAXParseException& e) override {
        report(located(convert(TXMLBaseEnums::eErrFatal, e)));
    }

    using xc::DefaultHandler::resolveEntity;
    // Only the entity handler supplies external entities; returning null refuses one, and
    // with default resolution disabled the parser then fails with "unable to open ...".
    xc::InputSource* resolveEntity(xc::XMLResourceIdentifier* ri) override {
        TXMLEntityHandler* handler = model.m_entityHandler;
        if (!handler || !ri) return nullptr;
        auto type = static_cast<TXMLEntityHandler::eResourceIdentifierType>(ri->getResourceIdentifierType());
        if (type < TXMLEntityHandler::eSchemaGrammar || type > TXMLEntityHandler::eUnknown)
            type = TXMLEntityHandler::eUnknown;
        const QvUChar* pub = u(ri->getPublicId());
        const QvUChar* sys = u(ri->getSystemId());
        const QvUChar* base = u(ri->getBaseURI());
        const QvUChar* ns = u(ri->getNameSpace());
        if (handler->getEntityHandlerType() == TXMLBaseEnums::eEntityHandlerLocation) {
            QvUString location = handler->resolveEntityLocation(type, pub, sys, base, ns);
            if (location.isEmpty() || namesUrlScheme(location)) return nullptr;
            auto* in = new std::ifstream(qvU2M(location), std::ios::binary);
            if (!in->is_open()) {
                delete in;
                return nullptr;
            }
            files.emplace_back(in);
            return new SplicedInputSource(nullptr, 0, 0, nullptr, in, ri->getSystemId(),
                                          xc::XMLPlatformUtils::fgMemoryManager, nullptr, nullptr);
        }
        TXMLEntityBuffer buffer = handler->resolveEntity(type, pub, sys, base, ns);
        if (!buffer.hasText()) return nullptr;
        if (docType && type == TXMLEntityHandler::eExternalEntity && sys && docType->systemId == sys)
            useDocType(buffer);
        entities.push_back(std::move(buffer));
        const TXMLEntityBuffer& kept = entities.back();
        return new xc::MemBufInputSource(reinterpret_cast<const XMLByte*>(kept.getText()), kept.getLength(),
                                         ri->getSystemId(), false);
    }

    std::vector<std::unique_ptr<std::ifstream>> files;

    // The declaration names the type whose grammar the parser holds, which it then takes instead
    // of reading the type: the handler must serve the text that grammar was read from, and what
    // reading it counted counts for this document as if it had read it.
    void useDocType(const TXMLEntityBuffer& served) {
        const std::string& text = docType->text;
        if (served.getLength() != text.size() || memcmp(served.getText(), text.data(), text.size()) != 0)
            refuse(QvUString::format(u"the document type \"%s\" changed while the document was read",
                                     docType->systemId.c_str()));
        if (docTypeCounted) return;
        docTypeCounted = true;
        for (const auto& [name, length] : docType->entityLengths) entityLengths.emplace(name, length);
        longestParameterEntity = std::max(longestParameterEntity, docType->longestParameterEntity);
        generalEntities = generalEntities || docType->generalEntities;
        if (docType->entityText) countEntityText(docType->entityText);
    }

    class CountingReader;
    // The parser features every reading uses.
    static void configure(CountingReader& reader, Impl& bridge, xc::SecurityManager& security,
                          TXMLBaseEnums::eValidationType validation);
    // The document type systemId names, as the entity handler serves it now, read once per thread
    // and text; null when the handler serves nothing under the name, serves it as a file, or the
    // type does not read cleanly on its own.
    static std::shared_ptr<const DocTypeGrammar> documentType(TXMLSAXModel& model, const QvUString& systemId);
    static std::shared_ptr<const DocTypeGrammar> readDocumentType(TXMLSAXModel& model,
                                                                  const QvUString& systemId,
                                                                  TXMLEntityBuffer text);

    // Sees each element with its attributes as the parser holds them, to count against the
    // entity-text limit what the markup did not write out: a default from an attribute list comes
    // with every element that leaves the attribute out, so a few bytes can deliver it any number
    // of times.
    class CountingReader : public xc::SAX2XMLReaderImpl {
      public:
        CountingReader(xc::MemoryManager* memory, Impl& bridge, xc::XMLGrammarPool* grammars = nullptr)
            : xc::SAX2XMLReaderImpl(memory, grammars), m_bridge(bridge) {}
        // Comes before the internal subset is read: one is refused before any of it is declared.
        void doctypeDecl(const xc::DTDElementDecl& root, const XMLCh* const publicId,
                         const XMLCh* const systemId, const bool hasIntSubset,
                         const bool hasExtSubset) override {
            m_bridge.prologEnds();
            if (const QvUString* required = m_bridge.requiredDocType; required && !m_bridge.insertedDocType) {
                if (hasIntSubset)
                    m_bridge.refuse(QvUString::format(
                        u"the document type declaration has an internal subset; a document is read only "
                        u"against the document type \"%s\", with nothing added",
                        required->c_str()));
                if (!systemId || !*systemId)
                    m_bridge.refuse(QvUString::format(
                        u"the document type declaration names no document type file; a document is read "
                        u"against \"%s\"",
                        required->c_str()));
            }
            xc::SAX2XMLReaderImpl::doctypeDecl(root, publicId, systemId, hasIntSubset, hasExtSubset);
        }
        void startElement(const xc::XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const prefix,
                          const xc::RefVectorOf<xc::XMLAttr>& attrs, const XMLSize_t count,
                          const bool isEmpty, const bool isRoot) override {
            if (isRoot) m_bridge.prologEnds();
            size_t units = 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                const xc::XMLAttr* attr = attrs.elementAt(i);
                // An entity reference in a written value is not told apart: the whole value counts.
                if (!attr->getSpecified() || m_bridge.generalEntities) units += ulen(attr->getValue());
            }
            if (units) m_bridge.countEntityText(units);
            xc::SAX2XMLReaderImpl::startElement(decl, urlId, prefix, attrs, count, isEmpty, isRoot);
        }

      private:
        Impl& m_bridge;
    };
};

void TXMLSAXModel::Impl::configure(CountingReader& reader, Impl& bridge, xc::SecurityManager& security,
                                   TXMLBaseEnums::eValidationType validation) {
    security.setEntityExpansionLimit(s_entityExpansionLimit);
    reader.setContentHandler(&bridge);
    reader.setErrorHandler(&bridge);
    reader.setLexicalHandler(&bridge);
    reader.setDeclarationHandler(&bridge);
    reader.setXMLEntityResolver(&bridge);
    reader.setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, false);
    reader.setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setFeature(xc::XMLUni::fgXercesSchema, false);
    reader.setFeature(xc::XMLUni::fgXercesLoadSchema, false);
    reader.setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
    const bool validate = validation != TXMLBaseEnums::eValNever;
    reader.setFeature(xc::XMLUni::fgSAX2CoreValidation, validate);
    reader.setFeature(xc::XMLUni::fgXercesDynamic, validation == TXMLBaseEnums::eValAuto);
    reader.setFeature(xc::XMLUni::fgXercesLoadExternalDTD, validate);
}

std::shared_ptr<const DocTypeGrammar> TXMLSAXModel::Impl::documentType(TXMLSAXModel& model,
                                                                       const QvUString& systemId) {
    TXMLEntityHandler* handler = model.m_entityHandler;
    if (!handler || handler->getEntityHandlerType() != TXMLBaseEnums::eEntityHandlerBuffer) return nullptr;
    TXMLEntityBuffer served = handler->resolveEntity(TXMLEntityHandler::eExternalEntity, nullptr,
                                                     systemId.c_str(), nullptr, nullptr);
    if (!served.hasText()) return nullptr;
    // Most recently used first.
    thread_local std::vector<std::shared_ptr<const DocTypeGrammar>> kept;
    for (size_t i = 0; i < kept.size(); ++i) {
        const DocTypeGrammar& t = *kept[i];
        if (t.systemId != systemId || t.text.size() != served.getLength() ||
            memcmp(t.text.data(), served.getText(), t.text.size()) != 0)
            continue;
        std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                    kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return kept.front()->pool ? kept.front() : nullptr;
    }
    std::shared_ptr<const DocTypeGrammar> read = readDocumentType(model, systemId, std::move(served));
    if (kept.size() >= kKeptDocTypes) kept.pop_back();
    kept.insert(kept.begin(), read);
    return read->pool ? read : nullptr;
}

std::shared_ptr<const DocTypeGrammar> TXMLSAXModel::Impl::readDocumentType(TXMLSAXModel& model,
                                                                           const QvUString& systemId,
                                                                           TXMLEntityBuffer text) {
    auto type = std::make_shared<DocTypeGrammar>();
    type->systemId = systemId;
    type->text.assign(text.getText(), text.getLength());
    // The grammar lives as long as the type is kept, past every reader: its memory is the
    // process's, outside the bound of any one document (it is the handler's text, not theirs).
    auto pool = std::make_unique<xc::XMLGrammarPoolImpl>(xc::XMLPlatformUtils::fgMemoryManager);
    bool read = false;
    {
        Impl bridge(model);
        bridge.handlers.clear();
        bridge.raw = nullptr;
        bridge.quiet = true;
        bridge.inDocType = true;
        bridge.documentBytes = type->text.size();
        // The reader's own memory is bounded by the type's size, as a document's is by its own.
        TrackingMemoryManager memory(bridge.documentBytes);
        memory.watch(&bridge.locator);
        memory.watchReaders([&bridge] { bridge.readerOpened(); });
        xc::SecurityManager security;
        try {
            CountingReader reader(&memory, bridge, pool.get());
            configure(reader, bridge, security, TXMLBaseEnums::eValAlways);
            xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(type->text.data()),
                                         type->text.size(), x(systemId.c_str()), false, &memory);
            read = reader.loadGrammar(source, xc::Grammar::DTDGrammarType, true) != nullptr;
        } catch (const StopParse&) {
        } catch (const xc::OutOfMemoryException&) {
        } catch (const xc::XMLException&) {
        } catch (const xc::SAXException&) {
        } catch (const std::bad_alloc&) {
        }
        read = read && bridge.errors == 0 && !bridge.stopped;
        type->entityLengths = std::move(bridge.entityLengths);
        type->longestParameterEntity = bridge.longestParameterEntity;
        type->entityText = bridge.entityText;
        type->generalEntities = bridge.generalEntities;
    }
    if (read) {
        pool->lockPool();
        type->pool = std::move(pool);
    }
    return type;
}

struct TXMLSAXModel::Input {
    enum Kind { File, Stream, Buffer } kind;
    const QvUString* fileName = nullptr;
    std::istream* stream = nullptr;
    const char* data = nullptr;
    size_t size = 0;
    const QvUChar* id = nullptr;
};

// ---- TXMLSAXModel ----

TXMLSAXModel::TXMLSAXModel() {
    qvXMLInitialize();
}

TXMLSAXModel::~TXMLSAXModel() = default;

TXMLSAXModel::TXMLSAXModel(const TXMLSAXModel& other)
    : m_validation(other.m_validation),
      m_entityHandler(other.m_entityHandler),
      m_errorHandler(other.m_errorHandler),
      m_handlers(other.m_handlers),
      m_maxDocumentBytes(other.m_maxDocumentBytes) {}

TXMLSAXModel& TXMLSAXModel::operator=(const TXMLSAXModel& other) {
    if (this != &other && !m_parsing) {
        m_validation = other.m_validation;
        m_entityHandler = other.m_entityHandler;
        m_errorHandler = other.m_errorHandler;
        m_handlers = other.m_handlers;
        m_maxDocumentBytes = other.m_maxDocumentBytes;
    }
    return *this;
}

int TXMLSAXModel::addSAXHandler(TXMLSAXHandler* handler) {
    if (!handler || std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end()) return -1;
    m_handlers.push_back(handler);
    return 0;
}

int TXMLSAXModel::removeSAXHandler(TXMLSAXHandler* handler) {
    auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (!handler || it == m_handlers.end()) return -1;
    m_handlers.erase(it);
    return 0;
}

int TXMLSAXModel::parse(const QvUString& fileName) {
    Input in{Input::File};
    in.fileName = &fileName;
    return run(in);
}

int TXMLSAXModel::parse(std::istream& stream) {
    Input in{Input::Stream};
    in.stream = &stream;
    return run(in);
}

int TXMLSAXModel::parseBuffer(const char* data, size_t length, const QvUChar* bufferId) {
    Input in{Input::Buffer};
    in.data = data ? data : "";
    in.size = data ? length : 0;
    in.id = bufferId;
    return run(in);
}

int TXMLSAXModel::run(Input& input) {
    if (m_parsing) return -1;
    m_parsing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_parsing};

    // A document that declares no document type is read against the one the entity handler names,
    // when there is one: the first reading stops at its root element, and the second reads it with
    // a declaration inserted.
    const QvUString wantedDocType = m_validation != TXMLBaseEnums::eValNever && m_entityHandler
                                        ? m_entityHandler->getDocumentTypeId()
                                        : QvUString();
    // Read once for all the documents that name it, instead of once by each.
    const std::shared_ptr<const DocTypeGrammar> docType =
        wantedDocType.isEmpty() ? nullptr : Impl::documentType(*this, wantedDocType);
    HeadRecord head;
    head.on = !wantedDocType.isEmpty() && input.kind != Input::Buffer;
    m_lastTooLong = false;
    m_lastKnownSize = 0;
    // The document's name, as the parser's own messages give it.
    QvUString where;
    if (input.kind == Input::File)
        where = *input.fileName;
    else if (input.kind == Input::Buffer && input.id)
        where = QvUString(input.id);
    DocTypeSplice splice;
    std::ifstream file;
    size_t fileBytes = 0;
    const std::istream::pos_type streamStart =
        input.kind == Input::Stream ? input.stream->tellg() : std::istream::pos_type(-1);
    for (bool second = false;; second = true) {
        Impl bridge(*this);
        auto fail = [&](const QvUString& message, const QvUString& systemId, unsigned long line = 0,
                        unsigned long column = 0) {
            bridge.report(TXMLParseException(TXMLBaseEnums::eErrFatal, message, systemId, line, column));
        };
        if (!second && !wantedDocType.isEmpty()) {
            bridge.wantedDocType = &wantedDocType;
            bridge.head = &head;
        }
        bridge.insertedDocType = second;
        if (!wantedDocType.isEmpty()) bridge.requiredDocType = &wantedDocType;
        bridge.docType = docType.get();

        if (input.kind == Input::File && !second) {
            file.open(qvU2M(*input.fileName), std::ios::binary);
            if (!file.is_open()) {
                fail(QvUString(u"cannot open the document file"), *input.fileName);
                m_lastErrorCount = bridge.errors;
                return -1;
            }
            file.seekg(0, std::ios::end);
            const std::streamoff size = file.tellg();
            file.seekg(0, std::ios::beg);
            fileBytes = size > 0 ? static_cast<size_t>(size) : 0;
        }
        if (input.kind == Input::File)
            bridge.documentBytes = fileBytes;
        else if (input.kind == Input::Buffer)
            bridge.documentBytes = input.size;
        // A stream is not read ahead of its parse (what reads it may count its bytes): its first
        // bytes are looked at only once the parse has failed.
        if (!second && input.kind != Input::Stream) {
            const QvUString conflict = encodingConflict(leadingBytes(
                input.kind == Input::File ? input.fileName : nullptr, nullptr,
                input.kind == Input::Buffer ? input.data : nullptr, input.size, kEncodingHeadBytes));
            if (!conflict.isEmpty()) {
                fail(conflict, where);
                m_lastErrorCount = bridge.errors;
                return -1;
            }
        }
        // A size known before reading is held to the bound before a byte is read.
        if (!second && m_maxDocumentBytes) {
            unsigned long long size = 0;
            bool known = true;
            if (input.kind == Input::File)
                size = fileBytes;
            else if (input.kind == Input::Buffer)
                size = input.size;
            else
                known = remainingBytes(*input.stream, size);
            if (known && size > m_maxDocumentBytes) {
                m_lastTooLong = true;
                m_lastKnownSize = size;
                fail(QvUString::format(u"the document has %llu bytes, more than the %llu it may have", size,
                                       m_maxDocumentBytes),
                     where);
                m_lastErrorCount = bridge.errors;
                return -1;
            }
        }

        {
            // Declared first so that it outlives the parser that allocates from it.
            TrackingMemoryManager memory(bridge.documentBytes);
            memory.watch(&bridge.locator);
            memory.watchReaders([&bridge] { bridge.readerOpened(); });
            xc::SecurityManager security;
            try {
                Impl::CountingReader reader(&memory, bridge, docType ? docType->pool.get() : nullptr);
                Impl::configure(reader, bridge, security, m_validation);
                // The grammar is only read: a type the document names otherwise is read by the
                // document's own parse, and kept by none.
                if (docType) reader.setFeature(xc::XMLUni::fgXercesUseCachedGrammarInParse, true);

                // The caller's bytes outlive the parse: they are read in place rather than as a copy
                // in one block of the document's size. A stream read again starts with what the
                // first reading took from it.
                const std::string* inserted = second ? &splice.bytes : nullptr;
                const size_t cut = second ? splice.cut : 0;
                std::unique_ptr<xc::InputSource> source;
                switch (input.kind) {
                    case Input::File:
                        source = std::make_unique<SplicedInputSource>(
                            head.bytes.data(), head.bytes.size(), cut, inserted, &file,
                            x(input.fileName->c_str()), &memory, nullptr, &head, &bridge.utf8);
                        break;
                    case Input::Stream:
                        source = std::make_unique<SplicedInputSource>(
                            head.bytes.data(), head.bytes.size(), cut, inserted, input.stream, nullptr,
                            &memory, &bridge.documentBytes, &head, &bridge.utf8);
                        break;
                    case Input::Buffer:
                        source = std::make_unique<SplicedInputSource>(
                            input.data, input.size, cut, inserted, nullptr, x(input.id ? input.id : u""),
                            &memory, nullptr, nullptr, &bridge.utf8);
                        break;
                }
                static_cast<SplicedInputSource&>(*source).setMaxBytes(m_maxDocumentBytes);
                // The second reading serves what was kept, and keeps nothing more.
                if (second) head.on = false;
                try {
                    reader.parse(*source);
                } catch (const StopParse&) {
                    // a handler asked to stop; already recorded
                }
            } catch (const xc::OutOfMemoryException&) {
                if (memory.blockTooLarge())
                    fail(QvUString::format(
                             u"a name, value or other text in the markup is longer than %llu characters",
                             static_cast<unsigned long long>(s_maxValueLength)),
                         where, memory.refusedLine(), memory.refusedColumn());
                else if (memory.exceeded())
                    fail(QvUString::format(u"parsing needs more than %llu bytes of memory",
                                           static_cast<unsigned long long>(memory.limit())),
                         where, memory.refusedLine(), memory.refusedColumn());
                else
                    fail(QvUString(u"out of memory while parsing"), QvUString());
            } catch (const PrologTooLong&) {
                // Where the bound cut the prolog, counted in the bytes kept of it.
                Utf8Locator cut;
                cut.feed(head.bytes.data(), std::min(head.bytes.size(), s_maxUndeclaredPrologBytes));
                fail(QvUString::format(u"the document holds more than %llu bytes before its document type "
                                       u"declaration or its root element",
                                       static_cast<unsigned long long>(s_maxUndeclaredPrologBytes)),
                     where, cut.nextLine(), cut.nextColumn());
            } catch (const DocumentTooLong&) {
                m_lastTooLong = true;
                fail(QvUString::format(u"the document has more than the %llu bytes it may have",
                                       m_maxDocumentBytes),
                     where, bridge.utf8.nextLine(), bridge.utf8.nextColumn());
            } catch (const xc::XMLException& e) {
                const QvUString message(u(e.getMessage()));
                if (bridge.isDecodingError(message))
                    fail(message, QvUString(), bridge.utf8.line(), bridge.utf8.column());
                else
                    fail(message, QvUString());
            } catch (const xc::SAXException& e) {
                fail(QvUString(u(e.getMessage())), QvUString());
            } catch (const StopParse&) {
                // a stop raised while reporting a problem outside the parse proper
            } catch (const std::bad_alloc&) {
                fail(QvUString(u"out of memory while parsing"), QvUString());
            }
        }
        if (bridge.missingDocType && bridge.errors == 0) {
            const char* first = input.kind == Input::Buffer ? input.data : head.bytes.data();
            const size_t firstSize = input.kind == Input::Buffer ? input.size : head.bytes.size();
            splice = spliceDocType(first, firstSize, bridge.rootName, wantedDocType);
            continue;
        }
        head.stop();
        bridge.reportDropped();
        if (bridge.errors != 0 && input.kind == Input::Stream && streamStart != std::istream::pos_type(-1)) {
            input.stream->clear();
            input.stream->seekg(streamStart);
            const QvUString conflict =
                encodingConflict(leadingBytes(nullptr, input.stream, nullptr, 0, kEncodingHeadBytes));
            if (!conflict.isEmpty()) fail(conflict, where);
        }
        m_lastErrorCount = bridge.errors;
        return bridge.errors == 0 && !bridge.stopped ? 0 : -1;
    }
}
