#pragma once
// Workflow variables, the values persisted for them, and workflow events. A user-defined
// variable is written "$$name" in expressions; a built-in one belongs to one task instance and is
// written "$instance.name".

#include <cstdint>

#include "reposit/object/reposobj.h"

template <class T>
struct QvField;
class TCacheManager;
class TDeepCopy;
class TWorkflow;

// The data types a workflow variable may have: the internal code, its name and the C data type
// (converter type) its values travel as. Our own table; 4 integer, 11 date/time and 12 string
// are the codes the built-in variables use.
struct TWorkflowVarType {
    uint32_t dataType;
    const char16_t* name;
    uint32_t converterType;

    // The row of a data type, or of a name given in lower case; null when there is none.
    static const TWorkflowVarType* byDataType(uint32_t dataType);
    static const TWorkflowVarType* byLowerName(const QvUString& lowerName);
    // The converter type of a data type; 0 when the table has no such type.
    static uint32_t converterOf(uint32_t dataType);
};

class TWorkflowVariable : public TRepositObject {
    QV_DECLARE_SERIAL(TWorkflowVariable)

  public:
    enum : uint32_t { kPersistent = 1, kNullDefault = 2 };
    enum : int { kUserDefinedToken = 0, kBuiltInToken = 1 };

    TWorkflowVariable() = default;
    TWorkflowVariable(uint32_t id, const QvUString& name, int builtIn = 0)
        : m_variableId(id), m_name(name), m_isBuiltIn(builtIn) {}
    TWorkflowVariable(const TWorkflowVariable&) = default;
    TWorkflowVariable& operator=(const TWorkflowVariable&) = default;
    ~TWorkflowVariable() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The same class and the same variable id.
    int operator==(const TRepositObject& other) const override;
    // Every member; this variable keeps its own object wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // Nothing to reset: a variable is rebuilt rather than cleared.
    void reset() {}

    uint32_t getObjectId() const override { return m_variableId; }
    // 1 when the data type is one the export can write and the import read back.
    int hasWritableDataType() const;
    // "$$name" for a user-defined variable, "$instance.name" for a built-in one.
    QvUString getDispName() const override;
    uint32_t getId() const { return m_variableId; }
    const QvUString& getName() const { return m_name; }
    int isBuiltIn() const { return m_isBuiltIn; }
    TWorkflow* getOwner() const { return m_owner; }
    void setOwner(TWorkflow* owner) { m_owner = owner; }
    // Takes the data type and the converter type the table gives it.
    void setDataType(uint32_t dataType);

    // 1 when a variable token starts at start: length covers it and kind is kUserDefinedToken
    // ("$$" and a name) or kBuiltInToken ("$", a name and optionally "." and a name). Else 0 with
    // length 0 and kind untouched.
    static int containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length, int& kind);
    // 1 when the whole text is one token.
    static int isValidTokenSyntax(const QvUString& text);
    // The first token at or after start: 1 with the token and its position, else 0 (both emptied).
    static int findValidTokenSyntax(const QvUString& text, size_t start, QvUString& token, size_t& position);
    // Splits a built-in token: 1, or 0 (both emptied) when the text does not start with one.
    [[nodiscard]] static int parseBuiltInVariable(const QvUString& text, QvUString& instanceName,
                                                  QvUString& variableName);

    // The owner's ids for a copy: 1. The engine maps a built-in variable to its copied instance.
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;

    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Whether the default value read from a document suits the variable's type.
    int isImportedDefaultValueValid() const;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int matchNames) override;

    uint32_t m_workflowId = 0;
    uint32_t m_taskInstanceId = 0;
    QvUString m_taskInstanceName;
    uint32_t m_variableId = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_dataType = 0;
    uint32_t m_converterType = 0;
    QvUString m_defaultValue;
    int m_isBuiltIn = 0;
    // Set by an import; cleared when the workflow's status is reset after a save.
    int m_isNewVariable = 0;
    QvUString m_extraText;
    uint32_t m_varFlags = 0;
    // Transient, never serialised: when set, the text a rewritten expression writes for the
    // variable.
    QvUString m_lookupName;

  private:
    static const QvField<TWorkflowVariable> s_fields[];
    TWorkflow* m_owner = nullptr;  // not owned
};

// A value kept for a persistent variable between runs.
class TWflowVarPersistValue : public TRepositObject {
    QV_DECLARE_SERIAL(TWflowVarPersistValue)

  public:
    TWflowVarPersistValue() = default;
    TWflowVarPersistValue(const TWflowVarPersistValue&) = default;
    TWflowVarPersistValue& operator=(const TWflowVarPersistValue&) = default;
    ~TWflowVarPersistValue() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    int operator==(const TRepositObject&) const override { return 0; }
    void bitwiseCopy(const TRepositObject* source) override;
    // Numbers 0, no variable, empty text.
    void reset();

    uint32_t m_firstId = 0;
    uint32_t m_secondId = 0;
    uint32_t m_thirdId = 0;
    QvUString m_valueText;
    TWorkflowVariable* m_variable = nullptr;  // not owned
    uint32_t m_lastId = 0;

  private:
    static const QvField<TWflowVarPersistValue> s_fields[];
};

// A named signal that event-raise tasks raise and event-wait tasks wait for.
class TWorkflowEvent : public TRepositObject {
    QV_DECLARE_SERIAL(TWorkflowEvent)

  public:
    TWorkflowEvent() = default;
    TWorkflowEvent(uint32_t id, const QvUString& name) : m_eventId(id), m_name(name) {}
    TWorkflowEvent(const TWorkflowEvent&) = default;
    TWorkflowEvent& operator=(const TWorkflowEvent&) = default;
    ~TWorkflowEvent() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t getObjectId() const override { return m_eventId; }
    QvUString getDispName() const override { return m_name; }
    uint32_t getId() const { return m_eventId; }
    const QvUString& getName() const { return m_name; }

    // The folder becomes the repository's project; an event without an id takes one from
    // "EVENTSEQ" (through the cache manager when given). 0, or -1 when no id could be had.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    // The source's data under this event's own id and folder: 1.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int matchNames) override;

    uint32_t m_eventId = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_firstCode = 0;
    uint32_t m_secondCode = 0;
    uint32_t m_workflowId = 0;
    uint32_t m_folderId = 0;

  private:
    static const QvField<TWorkflowEvent> s_fields[];
};
