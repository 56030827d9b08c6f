#pragma once
// Mapping variables and parameters ("$$" and name characters) that a mapping declares for the
// expressions of its instances, the stored value of a mapping variable after a run, and the two
// session-level variable records. Each knows the token syntax by which the expression parser
// finds its names in expression text.

#include <cstddef>
#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TXMLNode;
class TXMLExportContext;
class TImportContext;
class TRepCacheId;
class TRepAgentCache;

// A character that may follow a variable's prefix: a letter, a digit of any script, "_" or the
// full-width low line.
int qvIsVarNameChar(QvUChar c);

class TMapVariable : public TRepositObject {
    QV_DECLARE_SERIAL(TMapVariable)

  public:
    enum : uint32_t { AGG_NONE = 0, AGG_COUNT = 1, AGG_MAX = 2, AGG_MIN = 3 };
    // The largest precision a variable may have.
    static constexpr uint32_t kMaxPrecision = 104857600;
    enum : int {
        MSG_HOST_ERROR = 205,
        MSG_NO_TYPE_NAME = 32148,
        MSG_COUNT_NOT_INTEGER = 32149,
        MSG_BAD_AGGREGATION = 32150,
        MSG_NO_NAME = 32151,
        MSG_PRECISION_TOO_LARGE = 32832,
        MSG_PRECISION_NOT_POSITIVE = 32833,
    };

    TMapVariable() = default;
    TMapVariable(const TMapVariable&) = default;
    TMapVariable& operator=(const TMapVariable&) = default;
    ~TMapVariable() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, mapping id, mapplet mapping id, mapplet instance id and variable id.
    int operator==(const TRepositObject& other) const override;
    // MAPPINGVARIABLE under parent: 0, or -1 (message to the context) when the data type has no
    // name.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // 1, or 0 with the error reported on the context.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Every field but the error text, the error display and the SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;

    // ---- token syntax ----
    // 1 when the whole text is one variable name.
    static int isValidTokenSyntax(const QvUString& text);
    // 1 when a name starts at start, its length in length; else 0 with length 0.
    static int containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length);
    // The first name at or after start: 1 with the name and its position, else 0 (both emptied).
    static int findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token, size_t& position);

    // 1 when the precision is allowed, else 0 with the error set (32832 above the largest, 32833
    // at 0 or below).
    int canChangePrecision(int64_t precision);

    // ---- errors ----
    void setError(int messageNumber);
    void setError(const QvUString& text);
    void clearError() { m_error.clear(); }
    // Sends a non-empty text to the host as message 205.
    void displayError(const QvUString& text) const;
    QvUString getError() const { return m_error; }
    void enableErrorDisplay(int on) { m_errorDisplay = on; }
    int isErrorDisplayEnabled() const { return m_errorDisplay; }

    // Zeroes and empties every field but the error text and the error display.
    void reset();

    QvUString m_error;
    int32_t m_errorDisplay = 1;
    uint32_t m_mappingId = 0;
    // For a variable that expansion copied from a mapplet: that mapplet's mapping and the
    // mapplet instance it came through (0 for the mapping's own variables).
    uint32_t m_mappletMappingId = 0;
    uint32_t m_mappletInstanceId = 0;
    uint32_t m_variableId = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_dataType = 0;
    uint32_t m_cDataType = 0;
    uint32_t m_scale = 0;
    uint32_t m_precision = 0;
    uint32_t m_aggregation = AGG_NONE;
    QvUString m_defaultValue;
    int32_t m_isParameter = 0;
    int32_t m_systemDefined = 0;
    // 1 for a variable an XML import made, until the mapping is saved.
    int32_t m_state = 0;
    // Carried for the server; the library gives them no meaning.
    QvUString m_firstText;
    QvUString m_secondText;
    int32_t m_carried = 0;

  private:
    static const QvField<TMapVariable> s_fields[];
};

// A mapping variable's value as stored after a run.
class TMapVariablePersistValue : public TRepositObject {
    QV_DECLARE_SERIAL(TMapVariablePersistValue)

  public:
    TMapVariablePersistValue() = default;
    // The key is this object's: a copy starts without one.
    TMapVariablePersistValue(const TMapVariablePersistValue& other);
    TMapVariablePersistValue& operator=(const TMapVariablePersistValue&) = delete;
    ~TMapVariablePersistValue() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    // Nothing when a key is held; else a copy of id bound to cache.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_cached = cached; }
    int isObjectRACached() const override { return m_cached; }
    // Same class and the last three ids equal.
    int operator==(const TRepositObject& other) const override;
    // Zeroes the ids, the text and the numbers and drops the key.
    void reset();

    uint32_t m_ids[5] = {0, 0, 0, 0, 0};
    QvUString m_value;
    uint32_t m_numbers[2] = {0, 0};
    TRepCacheId* m_cacheId = nullptr;  // owned; not archived
    int32_t m_cached = 0;              // not archived

  private:
    static const QvField<TMapVariablePersistValue> s_fields[];
};

// The fixed buffers of the session-level variables: a name and a value, each with room for a
// terminator; longer texts are cut.
constexpr size_t kSessVarNameChars = 240;
constexpr size_t kSessVarValueChars = 2000;

// A session-level variable with a fixed vocabulary of built-in names.
class TSessionVariable : public TRepositObject {
    QV_DECLARE_SERIAL(TSessionVariable)

  public:
    // The kinds of the vocabulary, as bits of a mask.
    enum : uint32_t { KIND_LOG_FILE = 1, KIND_INPUT_FILE = 2, KIND_OUTPUT_FILE = 4, KIND_BAD_FILE = 8, KIND_CONNECTION = 16 };
    static constexpr uint32_t kAllKinds = 255;

    TSessionVariable() = default;
    TSessionVariable(const TSessionVariable&) = default;
    TSessionVariable& operator=(const TSessionVariable&) = default;
    ~TSessionVariable() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and names equal ignoring case.
    int operator==(const TRepositObject& other) const override;
    void reset();

    // 1 when the whole text is one token of any kind, its kind in kind (0 otherwise).
    static int getTokenType(const QvUString& text, uint32_t& kind);
    static int isValidTokenSyntax(const QvUString& text, uint32_t mask);
    // 1 when a token of a kind in mask starts at start: its length and kind; else 0, length 0.
    static int containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length, uint32_t mask,
                                        uint32_t& kind);
    static int findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token, size_t& position,
                                    uint32_t mask);

    // Cut to the buffers.
    void setName(const QvUString& name);
    void setValue(const QvUString& value);
    const QvUChar* getName() const { return m_name; }
    const QvUChar* getValue() const { return m_value; }

    uint32_t m_number = 0;
    QvUChar m_name[kSessVarNameChars + 1] = {};
    QvUChar m_value[kSessVarValueChars + 1] = {};
    int32_t m_numbers[3] = {0, 0, 0};

  private:
    static const QvField<TSessionVariable> s_fields[];
};

// A session-level variable whose prefix the caller gives.
class TSessVariable : public TRepositObject {
    QV_DECLARE_SERIAL(TSessVariable)

  public:
    TSessVariable() = default;
    TSessVariable(const TSessVariable&) = default;
    TSessVariable& operator=(const TSessVariable&) = default;
    ~TSessVariable() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and names equal ignoring case.
    int operator==(const TRepositObject& other) const override;
    void reset();

    // 1 when the whole text, exactly, is prefix (ignoring case) with, when nameFollows, name
    // characters behind it.
    static int isValidTokenSyntax(const QvUString& text, const QvUString& prefix, int nameFollows);
    // 1 with the token (in the text's case) when one starts at start; else 0 and an empty token.
    [[nodiscard]] static int containsValidTokenSyntax(const QvUString& text, size_t start,
                                                      const QvUString& prefix, int nameFollows,
                                                      QvUString& token);
    static int findValidTokenSyntax(const QvUString& text, size_t start, const QvUString& prefix,
                                    int nameFollows, QvUString& token, size_t& position);

    int isVarFileType() const { return m_fileType; }
    int isVarCnxType() const { return m_cnxType; }
    // Cut to the buffers.
    void setName(const QvUString& name);
    void setValue(const QvUString& value);
    const QvUChar* getName() const { return m_name; }
    const QvUChar* getValue() const { return m_value; }

    QvUChar m_name[kSessVarNameChars + 1] = {};
    QvUChar m_value[kSessVarValueChars + 1] = {};
    int32_t m_fileType = 0;
    int32_t m_cnxType = 0;

  private:
    static const QvField<TSessVariable> s_fields[];
};
