#pragma once
// Table fields and their attribute values. Only what the repository's fetch checks read is here
// so far: a field's datatype, its attribute values and the next field of its table.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"

class TRepTable;

class TTableFieldAttr : public TRepositObject {
  public:
    TTableFieldAttr() = default;
    TTableFieldAttr(const TTableFieldAttr&) = default;
    TTableFieldAttr& operator=(const TTableFieldAttr&) = default;
    ~TTableFieldAttr() override = default;

    uint32_t m_attrId = 0;  // defined by the database-type registry
};

class TTargetFieldAttr : public TTableFieldAttr {};

class TTableField : public TRepositObject {
  public:
    TTableField() = default;
    TTableField(const TTableField&) = default;
    TTableField& operator=(const TTableField&) = default;
    ~TTableField() override = default;

    // The next field of the table, or null.
    virtual TTableField* getSibling(unsigned* index) const = 0;
    // The table that holds the field; it does not own the table.
    TRepTable* getParentTable() const { return m_parentTable; }
    void setParentTable(TRepTable* table) { m_parentTable = table; }

    uint32_t m_fieldId = 0;
    int m_dataType = 0;

  private:
    TRepTable* m_parentTable = nullptr;
};

class TTargetField : public TTableField {
  public:
    TTargetField() = default;
    // A field owns its attribute values.
    TTargetField(const TTargetField&) = delete;
    TTargetField& operator=(const TTargetField&) = delete;
    ~TTargetField() override { m_attributes.clearAndDestroy(); }

    TTableField* getSibling(unsigned* /*index*/) const override { return m_sibling; }

    TTargetField* m_sibling = nullptr;  // the table owns its fields
    RWTPtrOrderedVector<TTargetFieldAttr> m_attributes;  // owned
};
