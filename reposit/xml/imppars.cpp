/*
 * Supports validated reading of XML documents and gives import code typed access to attribute
 * values. The parser owns its entity handler; asked for a known document type name, the handler
 * answers from the host's single file, which it reads on first use and caches, handing out a fresh
 * copy of the text on each request. Parse problems go to a borrowed stream before the default
 * handling sees them. The attribute reader holds only a borrowed pointer, and its number and
 * yes/no readings go through getValue, so a reader without an attribute gives defaults.
 */
#include "reposit/xml/imppars.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/xml/xmlvocab.h"

namespace {

// The document types the system knows; all of them are served from the one file.
const QvUChar* const kKnownDTDs[] = {u"trelmoss.dtd", u"plugin.dtd", u"depcntl.dtd", u"impcntl.dtd",
                                     u"Monitor.dtd"};

// The comparison is exact, so "Trelmoss.dtd" or a name with a path in front is refused, as is a
// null id.
bool isKnownDTD(const QvUChar* systemId) {
    if (!systemId) return false;
    for (const QvUChar* name : kKnownDTDs) {
        if (qvUStrcmp(systemId, name) == 0) return true;
    }
    return false;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Text-mode reading as the files were written for: a carriage return that ends a line is
// dropped. Returns the new length.
size_t dropCarriageReturns(char* text, size_t length) {
    // Works in place, since out never runs ahead of i. "a\r\nb" (4 characters) becomes "a\nb" (3),
    // while a carriage return with no line feed after it, or as the last character, stays.
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        text[out++] = text[i];
    }
    return out;
}

const QvUString& impparsEmptyText() {
    // Static, because getValue returns a reference that has to outlive the call.
    static const QvUString s_empty;
    return s_empty;
}

}  // namespace

// ---- TXMLParse ----

TXMLParse::TXMLParse(zostream* stream) : m_stream(stream) {
    doValidation(TXMLBaseEnums::eValAuto);
}

TXMLParse::~TXMLParse() {
    if (TXMLEntityHandler* handler = getEntityHandler()) {
        // Detached before it is deleted, so the base destructor, which runs after this body, finds
        // no pointer to a freed handler.
        setEntityHandler(nullptr);
        delete handler;
    }
}

// ---- TRepXMLErrorHandler ----

TRepXMLErrorHandler::~TRepXMLErrorHandler() = default;

void TRepXMLErrorHandler::exception(const TXMLParseException& e) {
    if (m_stream) *m_stream << e.getFormattedMessage() << u'\n';
    TXMLDefaultErrorHandler::exception(e);
}

// ---- TRepXMLEntityHandler ----

TRepXMLEntityHandler::TRepXMLEntityHandler(const QvUString& dtdFilePath) : m_path(dtdFilePath) {}

TRepXMLEntityHandler::~TRepXMLEntityHandler() = default;

TRepXMLEntityHandler::TRepXMLEntityHandler(const TRepXMLEntityHandler& other)
    : TXMLEntityHandler(other), m_path(other.m_path) {
    if (other.m_text) {
        m_text = std::make_unique<char[]>(static_cast<size_t>(other.m_length));
        memcpy(m_text.get(), other.m_text.get(), static_cast<size_t>(other.m_length));
        m_length = other.m_length;
    }
}

TRepXMLEntityHandler& TRepXMLEntityHandler::operator=(const TRepXMLEntityHandler& other) {
    if (this != &other) {
        // The copy is made first: if its allocation throws, this handler still has its old path
        // and text.
        TRepXMLEntityHandler copy(other);
        m_path = std::move(copy.m_path);
        m_text = std::move(copy.m_text);
        m_length = copy.m_length;
    }
    return *this;
}

int TRepXMLEntityHandler::existsFile() {
    m_text.reset();
    m_length = 0;
    const std::string path = m_path.toUtf8();
    FilePtr file(fopen(path.c_str(), "r"));
    if (!file) return -1;
    // A directory opens for reading on this system, but holds no document type to read.
    struct stat info;
    return fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) ? 0 : -1;
}

TXMLBaseEnums::eEntityHandlerType TRepXMLEntityHandler::getEntityHandlerType() const {
    return TXMLBaseEnums::eEntityHandlerBuffer;
}

TXMLEntityBuffer TRepXMLEntityHandler::resolveEntity(eResourceIdentifierType /*type*/,
                                                     const QvUChar* /*publicId*/, const QvUChar* systemId,
                                                     const QvUChar* /*baseURI*/,
                                                     const QvUChar* /*nameSpace*/) {
    if (!isKnownDTD(systemId)) return TXMLEntityBuffer(nullptr, 1);
    return TXMLEntityBuffer(readDTDFile(), 1);
}

QvUString TRepXMLEntityHandler::getDocumentTypeId() const {
    return QvUString(kKnownDTDs[0]);
}

// A failed read leaves the cache empty, so the next call tries the file again.
char* TRepXMLEntityHandler::readDTDFile() {
    if (!m_text) {
        const std::string path = m_path.toUtf8();
        FilePtr file(fopen(path.c_str(), "rb"));
        if (!file) return nullptr;
        // Only a regular file has a length to read; a directory or device would not.
        struct stat info;
        if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
        if (fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
        const long size = ftell(file.get());
        // The cached length is an int that counts the terminating zero too.
        if (size < 0 || size >= 0x7FFFFFFF) return nullptr;
        rewind(file.get());
        const size_t length = static_cast<size_t>(size);
        auto text = std::make_unique<char[]>(length + 1);  // zero-filled
        const size_t got = fread(text.get(), 1, length, file.get());
        // A short read is accepted only at end of file, as when the file shrank after its size was
        // taken; a read error gives null.
        if (got != length && !feof(file.get())) return nullptr;
        QVASSERT(got <= length);
        const size_t kept = dropCarriageReturns(text.get(), got);
        text[kept] = '\0';
        // release() takes the file away from FileCloser, which would otherwise close it a second
        // time.
        if (fclose(file.release()) != 0) return nullptr;
        // The cache is filled only after every step has succeeded, and m_length is set along with
        // it: 10 bytes kept give 11.
        m_text = std::move(text);
        m_length = static_cast<int>(kept + 1);
    }
    char* copy = new char[static_cast<size_t>(m_length)];
    memcpy(copy, m_text.get(), static_cast<size_t>(m_length));
    return copy;
}

// ---- TXmlImpAttribute ----

TXmlImpAttribute::TXmlImpAttribute(const TXMLAttribute* attribute) : m_attribute(attribute) {
    QVASSERT(attribute);
}

int TXmlImpAttribute::getAttributeID() const {
    return m_attribute ? getAttributeIdByName(m_attribute->getName()) : kXmlUnknownAttribute;
}

const QvUString& TXmlImpAttribute::getValue() const {
    return m_attribute ? m_attribute->getValue() : impparsEmptyText();
}

int TXmlImpAttribute::getBoolValue() const {
    // Any value other than YES, "1" and "true" included, reads as 0.
    return qvUStricmp(getValue().c_str(), u"YES") == 0 ? 1 : 0;
}

unsigned int TXmlImpAttribute::getULValue() const {
    // A text that is no whole number or does not fit reads as 0, never as a wrapped value.
    uint32_t value = 0;
    return qvUParseUInt32(getValue().c_str(), &value) ? value : 0;
}

int TXmlImpAttribute::getLValue() const {
    // "3000000000" exceeds 32 signed bits and reads as 0, the same answer as for a missing
    // attribute.
    int32_t value = 0;
    return qvUParseInt32(getValue().c_str(), &value) ? value : 0;
}

double TXmlImpAttribute::getDValue() const {
    return qvUStrtod(getValue().c_str(), nullptr);
}

int TXmlImpAttribute::hasDecimalPt() const {
    return getValue().find(u'.') != QvUString::npos ? 1 : 0;
}
