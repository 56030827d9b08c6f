#pragma once
// The SAX model: a parser that reads a document from a file, a stream or memory and reports
// its elements to the SAX handlers added to it, in document order.
//
// Safety: nothing is ever fetched from the network or read from disk on the document's say:
// the document itself is opened as a local file (a name is never taken as a URL), and every
// external entity and DTD comes from the installed TXMLEntityHandler or is refused. Entity
// expansion is bounded in references and in the text it delivers, nesting in depth, and the
// parser's memory in proportion to the document, a single name or value absolutely, so an
// expansion bomb, an absurdly deep document or a giant value fails the parse with one critical
// error; the errors passed on are bounded in number too, and the parse stops at that bound.
// Namespaces are not processed (our vocabulary has none): a prefixed name is reported as written
// and xmlns attributes as plain attributes.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlbase.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/platform/xml/qvxmlentity.h"
#include "reposit/platform/xml/qvxmlerror.h"

// Base of SAX handlers; every operation defaults to nothing.
class TXMLSAXHandler {
  public:
    TXMLSAXHandler() = default;
    virtual ~TXMLSAXHandler() = default;

    // An element starts: its qualified name and its attributes in document order. path holds
    // the open elements around it, outermost first, without the element itself.
    virtual void startElement(const TXMLElement& element, const TXMLElementPath& path);
    // Character data directly inside element; one text may come in several pieces.
    virtual void elementValue(const TXMLElement& element, const QvUChar* text, size_t length);
    // The element ends; element is the same record, with the same attributes, as at its start.
    virtual void endElement(const TXMLElement& element, const TXMLElementPath& path);
    // The document type declaration: root element name, public and system id (null if absent).
    virtual void docTypeDeclaration(const QvUChar* name, const QvUChar* publicId, const QvUChar* systemId);
    virtual void startPrefixMapping(const QvUChar* prefix, const QvUChar* uri);
    virtual void endPrefixMapping(const QvUChar* prefix);
    // Asked after every event reported to this handler: non-zero stops the parse, which then
    // fails.
    virtual int terminate();
    // White space that the DTD makes ignorable (between elements of element-only content).
    virtual void ignoreData(const QvUChar* text, size_t length);
};

// An element straight from the parser's buffers, for builders inside the XML layer that copy
// what they keep once (the texts are valid during the call only).
struct TXMLRawAttribute {
    const QvUChar* name;
    size_t nameLength;
    const QvUChar* value;
    size_t valueLength;
};
class TXMLSAXRawHandler {
  public:
    virtual ~TXMLSAXRawHandler() = default;
    virtual void rawStart(const QvUChar* name, size_t nameLength, const TXMLRawAttribute* attributes,
                          size_t count) = 0;
    virtual void rawText(const QvUChar* text, size_t length) = 0;
    virtual void rawEnd() = 0;
};

class TXMLSAXModel {
  public:
    // The most entity references a document may expand; more fail the parse.
    static constexpr unsigned s_entityExpansionLimit = 100000;
    // Text that entity expansion may deliver, in 16-bit units: this many per byte of the document,
    // and at least s_entityTextFloor. Attribute values the document leaves to a default count too,
    // and once it declares a general entity, every attribute value counts whole (the parser does
    // not say which parts came from an entity).
    static constexpr size_t s_entityTextPerByte = 8;
    static constexpr size_t s_entityTextFloor = size_t(4) << 20;
    // The parser's own memory: this many bytes per byte of the document, and at least the floor.
    static constexpr size_t s_memoryPerByte = 16;
    static constexpr size_t s_memoryFloor = size_t(64) << 20;
    // The deepest nesting of elements a document may have.
    static constexpr size_t s_maxDepth = 10000;
    // The longest element or attribute name and the longest attribute value, in 16-bit units; a
    // longer one fails the parse. The parser is also refused any single block of memory that
    // could only hold something several times longer, so it gives up while still reading it.
    static constexpr size_t s_maxNameLength = size_t(1) << 20;
    static constexpr size_t s_maxValueLength = size_t(4) << 20;
    // What a document read against the entity handler's document type (see
    // TXMLEntityHandler::getDocumentTypeId) may hold before its document type declaration or its
    // root element: one that declares none is read from a stream or file once to find its root and
    // again with the declaration inserted, and these bytes are kept in between (with what the
    // parser read ahead of them, at most a few hundred kilobytes more). More fails the parse, with
    // an error at the place the bound cut.
    static constexpr size_t s_maxUndeclaredPrologBytes = size_t(1) << 20;
    // Recoverable errors passed to the error handler in one parse. The next one stops the parse,
    // which fails, and one more error at that place says the rest was not read.
    static constexpr unsigned s_maxReportedErrors = 100;

    TXMLSAXModel();
    virtual ~TXMLSAXModel();
    // A copy has the same validation type, document bound and (borrowed) handlers.
    TXMLSAXModel(const TXMLSAXModel& other);
    TXMLSAXModel& operator=(const TXMLSAXModel& other);

    // Validation of the next parses; without a call, documents are not validated.
    void doValidation(TXMLBaseEnums::eValidationType type = TXMLBaseEnums::eValAuto) { m_validation = type; }
    TXMLBaseEnums::eValidationType getValidationType() const { return m_validation; }

    // Borrowed: the model never deletes its entity or error handler.
    void setEntityHandler(TXMLEntityHandler* handler) { m_entityHandler = handler; }
    TXMLEntityHandler* getEntityHandler() const { return m_entityHandler; }
    void setErrorHandler(TXMLErrorHandler* handler) { m_errorHandler = handler; }
    TXMLErrorHandler* getErrorHandler() const { return m_errorHandler; }

    // Handlers are borrowed and see the events in the order they were added; a change made
    // during a parse takes effect at the next one. 0, or -1 for a null handler, one already
    // added (add) or one not there (remove).
    [[nodiscard]] int addSAXHandler(TXMLSAXHandler* handler);
    [[nodiscard]] int removeSAXHandler(TXMLSAXHandler* handler);

    // Parses a document. Models on different threads may parse at the same time. 0 when it was read to its
    // end without any error; -1 when it could not be opened, had an error (well-formedness, validation, a
    // refused entity, the expansion limit), or was stopped by a handler's terminate. Every problem goes to
    // the error handler as it is found. A parse started from inside a handler of this model is refused (-1).
    [[nodiscard]] int parse(const QvUString& fileName);
    int parse(std::istream& stream);
    // bufferId names the document in messages (null: no name).
    [[nodiscard]] int parseBuffer(const char* data, size_t length, const QvUChar* bufferId = nullptr);

    // Problems found during the last parse (critical ones and those not passed on included).
    unsigned getErrorCount() const { return m_lastErrorCount; }

    // The most bytes a document of the next parses may have; 0 (the default): no bound. A document
    // whose size is known before it is read (a file, memory, a stream that can seek) is refused
    // unread when it is larger; one read from a stream that cannot tell its size is refused at the
    // first byte past the bound, before the parser is handed any of the bytes read past it, so no
    // error of a document cut short comes first. Either way one critical error names the bound.
    void setMaxDocumentBytes(unsigned long long bytes) { m_maxDocumentBytes = bytes; }
    unsigned long long getMaxDocumentBytes() const { return m_maxDocumentBytes; }
    // Whether the last parse was refused for that bound; size, when given, gets the document's size
    // when it was known before reading, else 0.
    bool exceededDocumentBytes(unsigned long long* size = nullptr) const {
        if (size) *size = m_lastTooLong ? m_lastKnownSize : 0;
        return m_lastTooLong;
    }

  private:
    friend class TXMLDOMModel;
    struct Impl;
    struct Input;
    [[nodiscard]] int run(Input& input);
    // Borrowed; sees the elements before the handlers do.
    void setRawHandler(TXMLSAXRawHandler* handler) { m_rawHandler = handler; }

    TXMLBaseEnums::eValidationType m_validation = TXMLBaseEnums::eValNever;
    TXMLEntityHandler* m_entityHandler = nullptr;
    TXMLErrorHandler* m_errorHandler = nullptr;
    std::vector<TXMLSAXHandler*> m_handlers;
    TXMLSAXRawHandler* m_rawHandler = nullptr;
    unsigned m_lastErrorCount = 0;
    unsigned long long m_maxDocumentBytes = 0;
    bool m_lastTooLong = false;
    unsigned long long m_lastKnownSize = 0;
    bool m_parsing = false;
    std::unique_ptr<Impl> m_impl;
};
