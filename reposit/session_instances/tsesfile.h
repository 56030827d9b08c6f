#pragma once
// The description of a flat file's layout that sources, targets and session instances carry.
// Only the members the XML reader fills are here so far.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepFileDesc : public TRepositObject {
    QV_DECLARE_SERIAL(TRepFileDesc)

  public:
    // Bits of the flag word.
    enum : uint32_t {
        kNullCharNumeric = 0x01,
        kConsecutiveDelimitersAsOne = 0x02,
        kStripTrailingBlanks = 0x10,
        kKeepEscapeChar = 0x20,
        kNullCharRepeated = 0x40,
        kDelimited = 0x80,
        kLineSequential = 0x100,
        kShiftSensitive = 0x200,
    };

    TRepFileDesc() = default;
    TRepFileDesc(const TRepFileDesc&) = default;
    TRepFileDesc& operator=(const TRepFileDesc&) = default;
    ~TRepFileDesc() override = default;

    // The description's own id, and the folder it belongs to.
    uint32_t getFileId() const { return m_fileId; }
    void setFileId(uint32_t id) { m_fileId = id; }
    uint32_t getFolderId() const { return m_folderId; }
    void setFolderId(uint32_t id) { m_folderId = id; }

    // Borrowed.
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }

    // 1 source, 2 target.
    uint32_t getFileType() const { return m_fileType; }
    void setFileType(uint32_t type) { m_fileType = type; }
    int isDelimited() const { return (m_flags & kDelimited) ? 1 : 0; }
    int isConsecutiveDelim() const { return (m_flags & kConsecutiveDelimitersAsOne) ? 1 : 0; }
    int isNullCharRepeated() const { return (m_flags & kNullCharRepeated) ? 1 : 0; }
    int isLineSequential() const { return (m_flags & kLineSequential) ? 1 : 0; }
    int isStripTrailingBlanks() const { return (m_flags & kStripTrailingBlanks) ? 1 : 0; }

    uint32_t getSkipRows() const { return m_skipRows; }
    void setSkipRows(uint32_t rows) { m_skipRows = rows; }
    // 0 none, 1 single, 2 double.
    uint16_t getQuoteKind() const { return m_quoteKind; }
    void setQuoteKind(uint16_t kind) { m_quoteKind = kind; }
    QvUChar getEscapeChar() const { return m_escapeChar; }
    void setEscapeChar(QvUChar c) { m_escapeChar = c; }
    int getCodePageId() const { return m_codePageId; }
    void setCodePageId(int id) { m_codePageId = id; }
    uint32_t getPadBytes() const { return m_padBytes; }
    void setPadBytes(uint32_t bytes) { m_padBytes = bytes; }
    uint32_t getFlags() const { return m_flags; }
    void setFlag(uint32_t bit) { m_flags |= bit; }
    void clearFlag(uint32_t bit) { m_flags &= ~bit; }
    int isShiftSensitive() const { return (m_flags & kShiftSensitive) ? 1 : 0; }
    void setShiftSensitive(int on) {
        m_flags = on ? (m_flags | kShiftSensitive) : (m_flags & ~kShiftSensitive);
    }
    const QvUString& getDelimiters() const { return m_delimiters; }
    void setDelimiters(const QvUString& parsed) { m_delimiters = parsed; }
    const QvUString& getDelimiterText() const { return m_delimiterText; }
    void setDelimiterText(const QvUString& text) { m_delimiterText = text; }
    QvUChar getNullChar() const { return m_nullChar; }
    void setNullChar(QvUChar c) { m_nullChar = c; }
    uint32_t getNumericNullChar() const { return m_numericNullChar; }
    void setNumericNullChar(uint32_t value) { m_numericNullChar = value; }

  private:
    uint32_t m_fileId = 0;
    uint32_t m_folderId = 0;
    uint32_t m_fileType = 0;
    uint32_t m_skipRows = 0;
    uint16_t m_quoteKind = 0;
    QvUChar m_escapeChar = 0;
    int m_codePageId = 0;
    uint32_t m_padBytes = 0;
    uint32_t m_flags = 0;
    QvUString m_delimiters;
    QvUString m_delimiterText;
    QvUChar m_nullChar = 0;
    uint32_t m_numericNullChar = 0;
};

// Turns a delimiter text (its binary form when binary is set) into the delimiter characters: 1
// done, 0 refused.
int doParseDelimiters(const QvUString& text, QvUString& result, int binary);
