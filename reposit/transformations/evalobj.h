#pragma once
// Expressions of a transformation: evaluation objects (one expression each, with the ports its
// result feeds), the pieces an expression text can arrive in, and port dependencies.

#include <cstdint>
#include <unordered_map>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;
class TRepWidget;
class TWidgetField;

class TEvalObject : public TRepositObject {
    QV_DECLARE_SERIAL(TEvalObject)

  public:
    // Expression types (m_exprType).
    enum : int {
        EXPR_GENERAL = 1,
        EXPR_DSQ = 5,
        EXPR_SOURCEFILTER = 6,
        EXPR_USERJOINS = 7,
        EXPR_DATADRIVEN = 15,
        EXPR_JOINORDERBY = 25,
        EXPR_EQUIJOIN = 26,
        EXPR_OUTERJOIN = 27,
        EXPR_AGGREGATE = 45,
        EXPR_GROUPBY = 46,
        EXPR_LOOKUPTABLE = 55,
        EXPR_LOOKUPCONDITION = 56,
        EXPR_RANKPORT = 65,
        EXPR_RANKINDEX = 66,
    };
    struct ExprTypeWord {
        int code;
        const QvUChar* word;
    };
    // The XML words of the expression types; code 0 is the empty word, and -1 ends the table.
    static const ExprTypeWord s_exprTypeWords[];

    TEvalObject();
    // text may be null.
    TEvalObject(uint32_t expressionId, const QvUChar* text);
    // The output-port list is owned: duplication goes through createDeepCopy.
    TEvalObject(const TEvalObject&) = delete;
    TEvalObject& operator=(const TEvalObject&) = delete;
    // Frees the output-port list, not the ports.
    ~TEvalObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectId() const override { return m_expressionId; }
    // Another evaluation object (or one derived) with the same expression id.
    int operator==(const TRepositObject& other) const override;
    // By expression id; 0 against another class.
    int operator<(const TRepositObject& other) const override;
    // Every member of other but the SDK wrapper and the output-port list, which stay this
    // object's: sharing the list would free it twice.
    void bitwiseCopy(const TRepositObject* source) override;
    // A new object of this class with this one's parent and a copy of it; null on failure.
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the source's members and, for each of its output ports, the port of this object's
    // parent with the same port id. Needs the parent set. 1, or 0.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // copyObject with the parent's ports by id at hand (null: they are looked up one by one), so
    // that copying every evaluation object of a transformation stays linear.
    [[nodiscard]] int copyObject(TEvalObject* source, uint32_t flags, TDeepCopy* copyEngine,
                                 const std::unordered_map<uint32_t, TWidgetField*>* parentPortsById);
    // Takes the source's contents but keeps its expression id, output port id, output-port list
    // and parent, and drops its repository. 1, or 0.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    // 0 when the output-port list exists, else -1.
    [[nodiscard]] int init() const { return m_outputPorts != nullptr ? 0 : -1; }
    uint32_t getExpressionId() const { return m_expressionId; }
    TRepWidget* getParent() const { return m_parent; }
    // Also takes the transformation's object id when it is not null.
    void setParent(TRepWidget* parent);
    // 1 when portId is the port the expression computes (0 for one that computes every output).
    int hasOutField(uint32_t portId) const { return portId == m_outputFieldId ? 1 : 0; }

    // Null only when it could not be made or was read as absent; the ports are the parent's.
    RWTValOrderedVector<TWidgetField*>* m_outputPorts = nullptr;
    uint32_t m_expressionId = 0;
    QvUString m_expression;
    int m_exprType = EXPR_GENERAL;
    uint32_t m_widgetId = 0;
    uint32_t m_outputFieldId = 0;
    QvUString m_exprDescription;
    TRepWidget* m_parent = nullptr;  // the owning transformation, not owned

  private:
    static const QvField<TEvalObject> s_fields[];
    struct Archive;
};

// One piece of an expression's text; the transformation joins the pieces of an id.
class TExprObject : public TObject {
    QV_DECLARE_SERIAL(TExprObject)

  public:
    TExprObject() = default;
    TExprObject(const TExprObject&) = default;
    TExprObject& operator=(const TExprObject&) = default;
    ~TExprObject() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // By expression id only.
    bool operator==(const TExprObject& other) const { return m_expressionId == other.m_expressionId; }

    QvUString m_text;
    uint32_t m_expressionId = 0;

  private:
    static const QvField<TExprObject> s_fields[];
};

// A port dependency: an output port that depends on an input port.
class TWidgetFieldDep : public TRepositObject {
    QV_DECLARE_SERIAL(TWidgetFieldDep)

  public:
    TWidgetFieldDep() = default;
    TWidgetFieldDep(const TWidgetFieldDep&) = default;
    TWidgetFieldDep& operator=(const TWidgetFieldDep&) = default;
    ~TWidgetFieldDep() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Another dependency (or one derived) with both ids equal.
    int operator==(const TRepositObject& other) const override;
    // By output port id, then input port id; 0 against another class.
    int operator<(const TRepositObject& other) const override;
    // The FIELDDEPENDENCY element naming both ports of the transformation the context names as
    // parent object: 1, or 0 when either port is missing.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context);
    using TRepositObject::exportXMLNode;
    // Parks both port names for the transformation to resolve: 1, or 0 when one is missing.
    [[nodiscard]] int constructUsing(TImportContext* context) override;

    uint32_t m_outputFieldId = 0;
    uint32_t m_inputFieldId = 0;

  private:
    static const QvField<TWidgetFieldDep> s_fields[];
};
