#pragma once
// Reading XML: the validating SAX parser of imports, its error and entity handlers, and the
// reader through which import code looks at one attribute of the element being read.

#include <memory>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/xml/qvxmlelement.h"
#include "reposit/platform/xml/qvxmlentity.h"
#include "reposit/platform/xml/qvxmlerror.h"
#include "reposit/platform/xml/qvxmlsax.h"

class zostream;

// A SAX model that validates every document declaring a document type; with a
// TRepXMLEntityHandler installed, every document against the handler's file alone (one that
// declares none gets it, an internal subset is refused). An
// entity handler installed in it is owned by it and deleted with it. Not copyable: two parsers
// would delete the same handler.
class TXMLParse : public TXMLSAXModel {
  public:
    // stream is borrowed and may be null.
    explicit TXMLParse(zostream* stream = nullptr);
    ~TXMLParse() override;
    TXMLParse(const TXMLParse&) = delete;
    TXMLParse& operator=(const TXMLParse&) = delete;

    zostream* getMessageStream() const { return m_stream; }
    void setMessageStream(zostream* stream) { m_stream = stream; }

  private:
    zostream* m_stream;
};

// Writes each parse problem as one line to the message stream, when there is one, then lets the
// default handling count it.
class TRepXMLErrorHandler : public TXMLDefaultErrorHandler {
  public:
    // stream is borrowed and may be null.
    explicit TRepXMLErrorHandler(zostream* stream = nullptr) : m_stream(stream) {}
    ~TRepXMLErrorHandler() override;
    TRepXMLErrorHandler(const TRepXMLErrorHandler&) = default;
    TRepXMLErrorHandler& operator=(const TRepXMLErrorHandler&) = default;

    void exception(const TXMLParseException& e) override;

  private:
    zostream* m_stream;
};

// Supplies the text of one document-type file, given by the host, for every document type the
// system knows ("trelmoss.dtd", "plugin.dtd", "depcntl.dtd", "impcntl.dtd", "Monitor.dtd",
// compared exactly); every other entity is refused without opening anything. The file is read
// once, in text mode (a carriage return before a line feed is dropped), and each resolution
// hands the parser its own copy. A copy of a handler has its own copy of the text.
class TRepXMLEntityHandler : public TXMLEntityHandler {
  public:
    explicit TRepXMLEntityHandler(const QvUString& dtdFilePath);
    ~TRepXMLEntityHandler() override;
    TRepXMLEntityHandler(const TRepXMLEntityHandler& other);
    TRepXMLEntityHandler& operator=(const TRepXMLEntityHandler& other);

    // Forgets the text read so far; 0 when the file can be opened for reading, otherwise -1.
    [[nodiscard]] int existsFile();

    TXMLBaseEnums::eEntityHandlerType getEntityHandlerType() const override;
    TXMLEntityBuffer resolveEntity(eResourceIdentifierType type, const QvUChar* publicId,
                                   const QvUChar* systemId, const QvUChar* baseURI,
                                   const QvUChar* nameSpace) override;
    // "trelmoss.dtd": every document is read against the file, one that declares no document type
    // too, and none may add declarations of its own.
    QvUString getDocumentTypeId() const override;

    // A new zero-terminated copy of the file's text (delete[] by the caller), or null when the
    // file cannot be read.
    char* readDTDFile();

  private:
    QvUString m_path;
    std::unique_ptr<char[]> m_text;  // cached text, zero-terminated
    int m_length = 0;                // bytes of m_text including the terminating zero
};

// Reads one attribute of the element being imported. Borrows the attribute, which must outlive
// the reader. A reader without an attribute (reported when built) reads as an unknown, empty
// attribute.
class TXmlImpAttribute {
  public:
    TXmlImpAttribute() = default;
    explicit TXmlImpAttribute(const TXMLAttribute* attribute);
    TXmlImpAttribute(const TXmlImpAttribute&) = default;
    TXmlImpAttribute& operator=(const TXmlImpAttribute&) = default;
    virtual ~TXmlImpAttribute() = default;

    // The vocabulary id of the attribute's name; 517 when unknown.
    int getAttributeID() const;
    // The value as parsed, untrimmed.
    const QvUString& getValue() const;
    // 1 when the value is "YES" ignoring case.
    int getBoolValue() const;
    // The value as a whole decimal number (white space around it allowed); 0 when it is not one
    // or does not fit, never a wrapped value.
    unsigned int getULValue() const;
    int getLValue() const;
    double getDValue() const;
    // 1 when the value holds a full stop anywhere.
    int hasDecimalPt() const;

    // 1 when both read the same attribute record.
    int operator==(const TXmlImpAttribute& other) const { return m_attribute == other.m_attribute ? 1 : 0; }

  private:
    const TXMLAttribute* m_attribute = nullptr;  // borrowed
};
