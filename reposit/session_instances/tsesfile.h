#pragma once
// The description of a flat file's layout that sources, targets and session instances carry, the
// session's reference to the description of one of its instances' files, and the delimiter texts'
// conversions.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"

class TRepAgentCache;
class TRepCacheId;
class TXMLExportContext;
class TXMLNode;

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

    TRepFileDesc() { setCurObjVersion(1); }
    // Owns nothing but its texts.
    TRepFileDesc(const TRepFileDesc&) = default;
    TRepFileDesc& operator=(const TRepFileDesc&) = default;
    ~TRepFileDesc() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same file type and id.
    bool operator==(const TRepFileDesc& o) const {
        return m_fileType == o.m_fileType && m_fileId == o.m_fileId;
    }

    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // The archive form has no conversions: an empty array.
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override {
        table = nullptr;
        count = 0;
        return 0;
    }

    // A new copy keeping this description's id.
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    // Every member of source but this description's id (and, replacing, its folder).
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // Takes the repository's current folder, and an id from "FILESSEQ" when it has none: 0, or -1.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;

    // The FLATFILE element under parent, with shift-sensitive data only when flag is 0: 0, or -1
    // when no element could be added or the delimiters cannot be written so that they read back
    // the same (nothing is added then).
    [[nodiscard]] int exportFlatFileInfo(TXMLNode& parent, int flag) const;

    // Sets (on) or clears every bit given; getMask is 1 when any is set.
    void setMask(uint32_t bits, int on) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }
    int getMask(uint32_t bits) const { return (m_flags & bits) != 0 ? 1 : 0; }
    void setConsecutiveDelim(int on) { setMask(kConsecutiveDelimitersAsOne, on); }
    void setStripTrailingBlanks(int on) { setMask(kStripTrailingBlanks, on); }
    void setKeepEscapeChar(int on) { setMask(kKeepEscapeChar, on); }
    void setNullCharRepeated(int on) { setMask(kNullCharRepeated, on); }
    void setDelimited(int on) { setMask(kDelimited, on); }
    void setLineSequential(int on) { setMask(kLineSequential, on); }
    int isKeepEscapeChar() const { return getMask(kKeepEscapeChar); }

    // The description's own id, and the folder it belongs to.
    uint32_t getFileId() const { return m_fileId; }
    void setFileId(uint32_t id) { m_fileId = id; }
    uint32_t getFolderId() const { return m_folderId; }
    void setFolderId(uint32_t id) { m_folderId = id; }

    // Borrowed.
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }

    // 1 source, 2 target; any other type leaves the file type as it was.
    uint32_t getFileType() const { return m_fileType; }
    void setFileType(uint32_t type);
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
    QvUChar getEscapeChar() const { return static_cast<QvUChar>(m_escapeChar); }
    void setEscapeChar(QvUChar c) { m_escapeChar = c; }
    int getCodePageId() const { return static_cast<int>(m_codePageId); }
    void setCodePageId(int id) { m_codePageId = static_cast<uint32_t>(id); }
    uint32_t getPadBytes() const { return m_padBytes; }
    void setPadBytes(uint32_t bytes) { m_padBytes = bytes; }
    uint32_t getFlags() const { return m_flags; }
    void setFlag(uint32_t bit) { m_flags |= bit; }
    void clearFlag(uint32_t bit) { m_flags &= ~bit; }
    int isShiftSensitive() const { return (m_flags & kShiftSensitive) ? 1 : 0; }
    void setShiftSensitive(int on) {
        m_flags = on ? (m_flags | kShiftSensitive) : (m_flags & ~kShiftSensitive);
    }
    // The delimiters as decimal codes ("44,0"), and as the characters themselves (",").
    const QvUString& getDelimiters() const { return m_delimiters; }
    void setDelimiters(const QvUString& parsed) { m_delimiters = parsed; }
    const QvUString& getDelimiterText() const { return m_delimiterText; }
    void setDelimiterText(const QvUString& text) { m_delimiterText = text; }
    QvUChar getNullChar() const { return static_cast<QvUChar>(m_nullChar); }
    void setNullChar(QvUChar c) { m_nullChar = c; }
    uint32_t getNumericNullChar() const { return m_numericNullChar; }
    void setNumericNullChar(uint32_t value) { m_numericNullChar = value; }

  private:
    static const QvField<TRepFileDesc> s_fields[];

    uint32_t m_fileId = 0;  // from "FILESSEQ"
    uint32_t m_fileType = 0;
    uint32_t m_reserved3 = 0;  // carried only
    uint32_t m_skipRows = 0;
    uint32_t m_nullChar = u'*';
    uint32_t m_numericNullChar = 0;
    uint16_t m_quoteKind = 0;
    uint32_t m_escapeChar = 0;
    uint32_t m_codePageId = 1;
    uint32_t m_padBytes = 1;
    QvUString m_delimiters{u"44,0"};
    QvUString m_delimiterText{u","};
    uint32_t m_flags = 0;
    uint32_t m_folderId = 0;
};

// The session's reference to the file description of one of its transformation instances.
class TSessFileRef : public TRepositObject {
    QV_DECLARE_SERIAL(TSessFileRef)

  public:
    TSessFileRef() = default;
    // Owns its description: copies go through copyObject.
    TSessFileRef(const TSessFileRef&) = delete;
    TSessFileRef& operator=(const TSessFileRef&) = delete;
    ~TSessFileRef() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Writes the description's FLATFILE straight into parent, without shift-sensitive data;
    // newNode is not touched. Always 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Both ids equal / by instance id: a session keeps its references in instance order.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;

    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    // Keeps both ids and takes a deep copy of source's description. 1, or 0.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain members only: the description stays this reference's.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;

    uint32_t getFileDescId() const { return m_fileDescId; }
    void setFileDescId(uint32_t id) { m_fileDescId = id; }
    uint32_t getSessWidgInstId() const { return m_sessWidgInstId; }
    void setSessWidgInstId(uint32_t id) { m_sessWidgInstId = id; }
    // Owned; may be null.
    TRepFileDesc* getFileDesc() const { return m_pFileDesc; }
    // Takes desc, freeing the one held before, and its id.
    void setFileDesc(TRepFileDesc* desc);

  private:
    static const QvField<TSessFileRef> s_fields[];

    uint32_t m_fileDescId = 0;
    uint32_t m_sessWidgInstId = 0;
    TRepFileDesc* m_pFileDesc = nullptr;  // owned
};

// A record of a session's persistent file that the host keeps in the agent cache: four keys, a
// name and a number, all the host's to fill and read.
class TSessionPersistentFileInfo : public TObject {
    QV_DECLARE_SERIAL(TSessionPersistentFileInfo)

  public:
    TSessionPersistentFileInfo() = default;
    // Owns its cache key: a member-wise copy would free it twice.
    TSessionPersistentFileInfo(const TSessionPersistentFileInfo&) = delete;
    TSessionPersistentFileInfo& operator=(const TSessionPersistentFileInfo&) = delete;
    ~TSessionPersistentFileInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The six archived members, the name compared exactly.
    bool operator==(const TSessionPersistentFileInfo& o) const;
    // By the keys in order, then the name when the names differ, else the number.
    bool operator<(const TSessionPersistentFileInfo& o) const;

    // ---- agent cache ----
    TRepCacheId* getCacheId() const override { return m_pCacheId; }
    // Copies key once, bound to cache; a record that has a key keeps it.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* key) override;
    void setObjectRACached(int cached) override { m_bRACached = cached; }
    int isObjectRACached() const override { return m_bRACached; }

    uint32_t m_key1 = 0;
    uint32_t m_key2 = 0;
    uint32_t m_key3 = 0;
    uint32_t m_key4 = 0;
    QvUString m_name;
    int m_number = -1;

  private:
    static const QvField<TSessionPersistentFileInfo> s_fields[];
    TRepCacheId* m_pCacheId = nullptr;  // owned
    int m_bRACached = 0;
};

class QvLocale;

// The kinds of flat-file source and file format the callers tell apart; only 0 matters here.
enum EFlatfileSourceType : int {};
enum EFlatfileFormatType : int {};

// 0 when a flat-file source of source type 0 and format type 0 cannot be read in the locale's
// code page: one byte per character and not ASCII-based; 1 otherwise. The locale must be given.
int isCodepageValidForFlatFileSource(const QvLocale* locale, EFlatfileSourceType sourceType,
                                     EFlatfileFormatType formatType);

// Appends the delimiter codes of a text ("," gives "44,0", an escape "\\011" a tab's "9,0"); with
// hexadecimal set, the text is hex bytes and the result the characters they spell. 1 done, 0
// refused (the result emptied).
[[nodiscard]] int doParseDelimiters(const QvUString& text, QvUString& result, int hexadecimal);
// The characters a delimiter text stands for, escapes resolved: 1, or 0 refused (result empty).
int getActualDelimString(const QvUString& text, QvUString& result);
// The value of the escape at position (a backslash), position moved past it: 92 for a lone
// backslash, the octal value when it lies in 1 to 32, else -1.
int getSequenceValue(const QvUString& text, int& position);
