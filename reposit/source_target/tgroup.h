#pragma once
// Field groups: a named, ordered, typed bucket of a table's fields. Fields belong to a group
// through their input-group and output-group ids; the table owns its groups.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;
class TRepTable;
class TTableField;

class TTableGroup : public TRepositObject {
    QV_DECLARE_SERIAL(TTableGroup)

  public:
    // Type bits.
    enum : uint32_t { GROUP_INPUT = 1, GROUP_OUTPUT = 2, GROUP_DEFAULT = 4 };

    TTableGroup();
    // Copies keep the table pointer: both refer to (never own) the same table.
    TTableGroup(const TTableGroup&) = default;
    TTableGroup& operator=(const TTableGroup&) = default;
    ~TTableGroup() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and group id.
    int operator==(const TRepositObject& other) const override;
    // Same class and a lower order number.
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    // A GROUP element under parent: 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The group from the GROUP element's attributes: 1, or 0 with the error reported.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    void bitwiseCopy(const TRepositObject* source) override;

    virtual void reset();
    // Append the live fields of the group (chain order) that are primary (foreign) keys; the
    // number of entries afterwards.
    virtual int getPrimaryKeyFields(RWTValOrderedVector<TTableField*>& out) const;
    virtual int getForeignKeyFields(RWTValOrderedVector<TTableField*>& out) const;

    int isInputGroup() const { return (m_typeFlags & GROUP_INPUT) ? 1 : 0; }
    int isOutputGroup() const { return (m_typeFlags & GROUP_OUTPUT) ? 1 : 0; }
    int isDefaultGroup() const { return (m_typeFlags & GROUP_DEFAULT) ? 1 : 0; }
    // The table's top-level fields in either of the group's ids, in chain order: 0, or -1.
    [[nodiscard]] int getGroupFields(RWTValOrderedVector<TTableField*>* out, int liveOnly) const;
    // Both mark the group's table modified, so that its save writes the change.
    [[nodiscard]] int iSetName(const QvUString& name);
    int iSetComments(const QvUString& text);
    int canChangeGroupName(const QvUString& name, int unused);
    // The name rules, and no other live group of the table with the name (51126). 1 or 0.
    int checkGroupName(const QvUString& name);
    [[nodiscard]] int iCreateField(const QvUString& name, const QvUString& dataType, unsigned precision,
                                   int scale, TTableField*& out);
    [[nodiscard]] int iDeleteField(TTableField*& field);
    [[nodiscard]] int iMoveField(TTableField* field, int index);
    int isFieldValid(const TTableField* field);
    int isFieldIndexValid(int index);
    // The XML TYPE text of the type bits.
    QvUString getTypeText() const;

    TRepTable* getTable() const { return m_table; }
    void setTable(TRepTable* table) { m_table = table; }
    // The group's id within its table (not the security group of a repository object).
    uint32_t getId() const { return m_groupId; }
    void setId(uint32_t id) { m_groupId = id; }
    uint32_t getOrder() const { return m_order; }
    void setOrder(uint32_t order) { m_order = order; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    const QvUString& getExpression() const { return m_expression; }
    void setExpression(const QvUString& text) { m_expression = text; }
    uint32_t getTypeFlags() const { return m_typeFlags; }
    void setTypeFlags(uint32_t bits) { m_typeFlags = bits; }

  private:
    void markTableChanged() const;

    static const QvField<TTableGroup> s_fields[];

    TRepTable* m_table = nullptr;  // the owning table, not owned here
    uint32_t m_groupId = 0;
    uint32_t m_order = 0;
    QvUString m_name;
    QvUString m_description;
    QvUString m_expression;
    uint32_t m_typeFlags = 0;
};
