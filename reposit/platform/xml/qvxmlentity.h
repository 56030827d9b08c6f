#pragma once
// Resolution of external entities (document type definitions included). The parser never
// fetches an external entity by itself: it asks the installed entity handler, and an entity
// that the handler does not supply is refused (a critical parse error); without a handler
// every external entity is refused.

#include <cstddef>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlbase.h"

// The text of a resolved entity, as bytes in the document's encoding (an XML or text
// declaration in it is honoured). A buffer without text means "not resolved".
class TXMLEntityBuffer {
  public:
    TXMLEntityBuffer() = default;
    // A zero-terminated text. With adopt non-zero the buffer takes the text over and frees it
    // with delete[]; otherwise it keeps its own copy. A null text gives a buffer without text.
    TXMLEntityBuffer(char* text, int adopt);
    // The same with an explicit length (the text may hold zero bytes).
    TXMLEntityBuffer(char* text, size_t length, int adopt);
    ~TXMLEntityBuffer();
    TXMLEntityBuffer(const TXMLEntityBuffer& other);
    TXMLEntityBuffer& operator=(const TXMLEntityBuffer& other);
    TXMLEntityBuffer(TXMLEntityBuffer&& other) noexcept;
    TXMLEntityBuffer& operator=(TXMLEntityBuffer&& other) noexcept;

    int hasText() const { return m_text != nullptr ? 1 : 0; }
    const char* getText() const { return m_text; }
    size_t getLength() const { return m_length; }

  private:
    void assign(const char* text, size_t length);

    char* m_text = nullptr;
    size_t m_length = 0;
};

// Base of the handlers that supply external entities. The four texts are the entity's public
// id, its system id exactly as the document writes it (not made absolute), the base URI of
// the entity that refers to it, and its namespace (empty for a DTD); any may be null.
class TXMLEntityHandler {
  public:
    enum eResourceIdentifierType {
        eSchemaGrammar = 0,
        eSchemaImport,
        eSchemaInclude,
        eSchemaRedefine,
        eExternalEntity,  // a DTD or an external parameter or general entity
        eUnknown
    };

    TXMLEntityHandler() = default;
    virtual ~TXMLEntityHandler() = default;
    TXMLEntityHandler(const TXMLEntityHandler&) = default;
    TXMLEntityHandler& operator=(const TXMLEntityHandler&) = default;

    // Which of the two operations below the parser asks. Default: the buffer form.
    virtual TXMLBaseEnums::eEntityHandlerType getEntityHandlerType() const;
    // Buffer form: the entity's text, or a buffer without text to refuse it. Default: refuses.
    virtual TXMLEntityBuffer resolveEntity(eResourceIdentifierType type, const QvUChar* publicId,
                                           const QvUChar* systemId, const QvUChar* baseURI,
                                           const QvUChar* nameSpace);
    // Location form: the path of a local file holding the entity, or an empty text to refuse
    // it. A text that names a URL scheme ("scheme://...", "file:...") is refused by the parser.
    // Default: refuses.
    virtual QvUString resolveEntityLocation(eResourceIdentifierType type, const QvUChar* publicId,
                                            const QvUChar* systemId, const QvUChar* baseURI,
                                            const QvUChar* nameSpace);
    // The system id of the document type that a validating parse reads every document against;
    // it is resolved through this handler like any other. A document that declares no document type
    // is read with one naming it inserted; a declaration that names no file, or that has an internal
    // subset (declarations, entities or attribute defaults of the document's own), fails the parse,
    // so only what this handler serves ever applies. Empty (the default): a document is read
    // against what it declares, and one that declares nothing without validation.
    virtual QvUString getDocumentTypeId() const;
};
