#pragma once
// The checksum that guards exported objects whose import checks one: sources of database types
// 0 and 10 to 14, targets of types 9, 12 and 13, custom transformations of templates 302001 and
// 302002, and a mapping or mapplet that holds an application source qualifier. Export gives only
// those elements an empty "CRCVALUE" (a relational source or target carries none); TCRCWriter
// fills each one with a CRC over the attribute values of the element's subtree. While an import
// reads the document, TCRCChecker recomputes the value from the parser's elements and refuses an
// object whose XML was changed.
//
// Only attribute values are hashed, in the order of their attribute names (ignoring case), so the
// order in which an exporter set them does not matter. Element names, attribute names and text
// content are not hashed; "CRCVALUE", "BUSINESSNAME" and "DESCRIPTION" never count, so users may
// edit descriptions freely.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/xml/xmliewrp.h"

class TRepositoryBase;
class TXMLElement;
class zostream;

// CRC-32 with polynomial 0x04C11DB7, most significant bit first, no reflection, initial value
// 0xFFFFFFFF and no final exclusive or.
class TCRC {
  public:
    TCRC();
    TCRC(const TCRC&) = default;
    TCRC& operator=(const TCRC&) = default;
    ~TCRC() = default;

    void initTables();
    void clearCRC() { m_crc = m_initial; }
    void genCRC(const char* bytes, unsigned length);
    unsigned getCRC() const { return m_crc; }

  private:
    unsigned m_table[256];
    unsigned m_crc;
    unsigned m_initial = 0xFFFFFFFFu;
};

// Feeds elements to a running CRC: per element, the values of the attributes that count, sorted
// by attribute name ignoring case. The CRC runs on across elements until cleared.
class TCRCGen {
  public:
    TCRCGen();
    ~TCRCGen();
    // Nothing copies a generator; a copy would share no state worth having.
    TCRCGen(const TCRCGen&) = delete;
    TCRCGen& operator=(const TCRCGen&) = delete;

    void clearCRC();
    unsigned getCRC() const { return m_crc.getCRC(); }
    int isCRCStarted() const { return m_started; }

    // One element of a document tree; nothing for a handle that is not an element.
    void computeCRC(TXMLNode node);
    // One element as the parser delivers it (asserted non-null).
    void computeCRC(const TXMLElement* element);
    // The element and its whole subtree in document order.
    void computeSubtreeCRC(TXMLNode node);
    // One text, converted to UTF-8 up to its terminator; length only hints at its size.
    void genCRC(const QvUChar* text, unsigned length);

  private:
    void initTables();
    // 1 when the attribute of the element never counts.
    [[nodiscard]] int isSkipped(std::u16string_view elementName, std::u16string_view attributeName) const;
    // Keeps the attribute's position in name order; an equal name goes after those already there.
    void addAttribute(std::u16string_view name, unsigned position);
    // The positions kept, in name order, into order; the list is emptied.
    void takeOrder(std::vector<unsigned>& order);
    // Feeds the values at the positions of order, each up to its terminator, in one run.
    template <class ValueAt>
    void feedValues(const std::vector<unsigned>& order, ValueAt valueAt);
    // One element of a tree; shapeKnown says whether the shape held may be reused, which only
    // holds within one walk of one document (its names are then its own interned texts).
    void computeNodeCRC(const TXMLDOMNode* dom, bool shapeKnown);

    TCRC m_crc;
    int m_started = 0;
    // Names (views into the element being fed, valid only during one computeCRC) and positions.
    std::vector<std::pair<std::u16string_view, unsigned>> m_attributes;
    std::vector<unsigned> m_order;
    // {element name, attribute name}, ordered by element then attribute, ignoring case.
    std::vector<std::pair<QvUString, QvUString>> m_skipList;
    // Bit n set when a skipped attribute name has n units; names of 64 or more share one flag.
    uint64_t m_skipLengths = 0;
    int m_longSkipNames = 0;
    std::string m_bytes;  // conversion buffer kept between values
    // The last element's attribute names by position, with the positions of those that count in
    // name order: the elements of one kind carry the same names in the same order, so most of a
    // tree's elements take their order from the one before by comparing addresses.
    struct Shape {
        const QvUChar* element = nullptr;
        std::vector<const QvUChar*> names;
        std::vector<unsigned> counted;
    };
    Shape m_shape;
};

// The CRC of whole files, chained when several are fed without clearing.
class TFileCRCGen {
  public:
    TFileCRCGen() = default;
    TFileCRCGen(const TFileCRCGen&) = default;
    TFileCRCGen& operator=(const TFileCRCGen&) = default;
    ~TFileCRCGen() = default;

    void clearCRC() { m_crc.clearCRC(); }
    unsigned getCRC() const { return m_crc.getCRC(); }
    // Feeds the file as it reads in text mode: a carriage return before a line feed is dropped,
    // and the bytes this saves are fed as zeros, so the count fed is the file's size and the
    // result is the same wherever the file is read. 0, or -1 when the file cannot be read.
    [[nodiscard]] int computeCRC(const QvUString& path);

  private:
    TCRC m_crc;
};

// Fills the checksums of a document built for export. Reused for every object of a folder.
class TCRCWriter {
  public:
    // Both borrowed; either may be null.
    TCRCWriter(TRepositoryBase* repository, zostream* log);
    ~TCRCWriter();
    TCRCWriter(const TCRCWriter&) = delete;
    TCRCWriter& operator=(const TCRCWriter&) = delete;

    // Sets every "CRCVALUE" under root (root included) to the "%u" text of the CRC of that
    // element's subtree; elements inside such a subtree get no checksum of their own. 0.
    int writeCRCValues(TXMLNode root);

  private:
    TCRCGen m_generator;
    zostream* m_log;                // borrowed
    TRepositoryBase* m_repository;  // borrowed
};

// Checks the checksums of the objects of a document being imported, element by element as the
// parser delivers them.
class TCRCChecker {
  public:
    // Both borrowed; the repository is needed to decide which elements must carry a checksum.
    TCRCChecker(TRepositoryBase* repository, zostream* log);
    ~TCRCChecker();
    TCRCChecker(const TCRCChecker&) = delete;
    TCRCChecker& operator=(const TCRCChecker&) = delete;

    // At the start of a top-level object: 1 to go on, 0 when the object must be rejected (a
    // required checksum is missing; the message has been written).
    int beginObject(const TXMLElement* element);
    // At each element inside the object: 1 to go on, 0 when the object must be rejected.
    int addElement(const TXMLElement* element);
    // At the end of the object: 1 when it passes (also when it carries no checksum).
    int isCRCValid();
    // Writes the message that the object's checksum does not match, and returns it (also when
    // there is no stream to write to).
    QvUString reportMismatch(const QvUString& name, unsigned objectType);
    void reset();
    // 1 when the element must carry a checksum.
    [[nodiscard]] int needsCRC(const TXMLElement* element);
    // Writes the message that a required checksum is missing, and returns it (also when there is
    // no stream to write to).
    QvUString reportMissing(const QvUString& name, const QvUString& elementName);
    // The message of the last object beginObject rejected; empty when it rejected none.
    const QvUString& getMissingMessage() const { return m_missingMessage; }

  private:
    void write(const QvUString& text);

    TCRCGen m_generator;
    zostream* m_log;                // borrowed
    TRepositoryBase* m_repository;  // borrowed
    QvUString m_stored;
    QvUString m_missingMessage;
    int m_mappingMark = 0;
};
