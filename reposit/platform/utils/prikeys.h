#pragma once
// The primary keys of a folder's tables as a list the callers keep sorted: one record per table,
// by table id, each holding one entry per key field, by field id. A list is refreshed table by
// table from objects held in memory, so both levels are searched by halving rather than walked.

#include <cstddef>
#include <cstdint>

#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TPriKeys;

// One key field of a table.
class TPriFldKeys {
  public:
    // owner is the record that holds the entry; it is not owned.
    TPriFldKeys(uint32_t fieldId, uint32_t keyType, const QvUString& name, TPriKeys* owner)
        : m_fieldId(fieldId), m_keyType(keyType), m_name(name), m_owner(owner) {}
    TPriFldKeys(const TPriFldKeys&) = default;
    TPriFldKeys& operator=(const TPriFldKeys&) = default;

    // Entries are the same field when their field ids are.
    int operator==(const TPriFldKeys& other) const { return m_fieldId == other.m_fieldId ? 1 : 0; }
    int operator<(const TPriFldKeys& other) const { return m_fieldId < other.m_fieldId ? 1 : 0; }

    uint32_t getFieldId() const { return m_fieldId; }
    // The field's key flags as the field keeps them (primary, foreign, ...).
    uint32_t getKeyType() const { return m_keyType; }
    void setKeyType(uint32_t keyType) { m_keyType = keyType; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    TPriKeys* getOwner() const { return m_owner; }

  private:
    uint32_t m_fieldId;
    uint32_t m_keyType;
    QvUString m_name;
    TPriKeys* m_owner;  // not owned
};

using TPriFldKeysList = RWTPtrSortedVector<TPriFldKeys>;

// The key fields of one table.
class TPriKeys {
  public:
    TPriKeys(uint32_t tableId, const QvUString& name, const QvUString& qualifiedName, uint32_t dbType)
        : m_tableId(tableId), m_name(name), m_qualifiedName(qualifiedName), m_dbType(dbType) {}
    // The record owns its entries, and each entry names its record: a copy would share both.
    TPriKeys(const TPriKeys&) = delete;
    TPriKeys& operator=(const TPriKeys&) = delete;
    ~TPriKeys() { m_fields.clearAndDestroy(); }

    // Records are the same table when their table ids are.
    int operator==(const TPriKeys& other) const { return m_tableId == other.m_tableId ? 1 : 0; }
    int operator<(const TPriKeys& other) const { return m_tableId < other.m_tableId ? 1 : 0; }

    uint32_t getTableId() const { return m_tableId; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    // A source's is its database definition's name, ":", its own; a target's is its name.
    const QvUString& getQualifiedName() const { return m_qualifiedName; }
    void setQualifiedName(const QvUString& name) { m_qualifiedName = name; }
    uint32_t getDbType() const { return m_dbType; }
    void setDbType(uint32_t dbType) { m_dbType = dbType; }

    const TPriFldKeysList& getFields() const { return m_fields; }
    // The entry of that field, or null.
    TPriFldKeys* findField(uint32_t fieldId) const;
    // Takes entry (owned afterwards) into its place by field id.
    void insertField(TPriFldKeys* entry);
    // Deletes the entry of that field: 1, or 0 when there is none.
    int removeField(uint32_t fieldId);

    // Position of the record of that table in a list sorted by table id, or RW_NPOS.
    static size_t indexIn(const RWTPtrSortedVector<TPriKeys>& list, uint32_t tableId);
    // The record of that table in such a list, or null.
    static TPriKeys* findIn(const RWTPtrSortedVector<TPriKeys>& list, uint32_t tableId);

  private:
    uint32_t m_tableId;
    QvUString m_name;
    QvUString m_qualifiedName;
    uint32_t m_dbType;
    TPriFldKeysList m_fields{8};  // owned
};

using TPriKeysList = RWTPtrSortedVector<TPriKeys>;
