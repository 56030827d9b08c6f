/*
 * Supplies a minimal in-memory table and field on which the table model's base classes can run.
 * The table creates fields with rising ids, links them through each field's next pointer and finds
 * them again by walking that chain from the head. A field must be linked in before any lookup sees
 * it, so creating and appending are separate steps that addField joins. Deleting the table frees
 * the chain, and each field frees its own attribute values.
 */
#pragma once
// Small table and field families for the table model's tests: a table that keeps its fields in a
// singly linked chain (as sources and targets do) and a field with an attribute-value vector and
// a fixed attribute catalogue. Registered under test-only class ids.

#include <cstring>
#include <memory>

#include "reposit/object/tinvldt.h"
#include "reposit/object/tverprop.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"

enum : unsigned short { kTestFieldClassId = 64106, kTestTableClassId = 64107 };

class TestField : public TTableField {
    QV_DECLARE_SERIAL(TestField)

  public:
    TestField() = default;
    ~TestField() override { deleteFieldAttrs(); }

    // Ignores the argument and returns the direct neighbour, deleted or not, so callers have to
    // filter.
    TTableField* getSibling(unsigned*) const override { return m_next; }
    int getFieldIndex() const override { return 0; }
    // A null sibling, or one that is not a TestField, is stored as null and ends the chain here.
    void setSibling(TTableField* sibling) override { m_next = dynamic_cast<TestField*>(sibling); }
    TRepTable* getParentTable() const override { return m_table; }
    void setParentTable(TRepTable* table) override { m_table = table; }
    int isPrimaryKey() const override { return m_pk; }
    int isForeignKey() const override { return m_fk; }
    int isGeneratedPrimaryKey() const override { return 0; }
    void setPrimaryKey(int on) override { m_pk = on; }
    void setForeignKey(int on) override { m_fk = on; }
    void setGeneratedPrimaryKey(int) override {}
    // Always reports failure, with out cleared so that the caller holds no stale pointer.
    int iGetPKTable(const QvUString&, const QvUString&, TCacheManager*, TRepTable*& out) override {
        out = nullptr;
        return -1;
    }
    RWTPtrSortedVector<TTableFieldAttr>* getFieldAttrs() const override { return m_attrs.get(); }
    void createFieldAttrs() override {
        // An existing vector is kept, so a repeated call loses no values.
        if (!m_attrs) m_attrs = std::make_unique<RWTPtrSortedVector<TTableFieldAttr>>();
    }
    void deleteFieldAttrs() override {
        // The values go first: the vector holds plain pointers, and resetting it alone would leak
        // them.
        if (m_attrs) m_attrs->clearAndDestroy();
        m_attrs.reset();
    }
    // Two attributes: 7 "Width" (a number) and 9 "Label" (a text).
    int iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>& out) override {
        // Both entries are new on each call and the field keeps no pointer to them, so freeing
        // them is left to the caller.
        auto* width = new fieldAttributeInfo;
        width->id = 7;
        width->valueType = 1;
        std::strcpy(width->name, "Width");
        auto* label = new fieldAttributeInfo;
        label->id = 9;
        std::strcpy(label->name, "Label");
        out.append(width);
        out.append(label);
        return 0;
    }
    TTableFieldAttr* iGetFieldAttr(uint32_t attrId) override { return getFieldAttr(attrId); }
    // Adds a value (owned by the field).
    TTableFieldAttr* addAttr(uint32_t attrId, uint32_t valueType) {
        createFieldAttrs();
        auto* a = new TTargetFieldAttr;
        a->m_attrId = attrId;
        a->m_valueType = valueType;
        // Id and type are set before this insert because a sorted vector picks the position by
        // comparing elements as they go in.
        m_attrs->insert(a);
        return a;
    }

    TestField* m_next = nullptr;  // the table owns the chain
    int m_pk = 0;
    int m_fk = 0;

  private:
    TRepTable* m_table = nullptr;
    std::unique_ptr<RWTPtrSortedVector<TTableFieldAttr>> m_attrs;
};

class TestTable : public TRepTable {
    QV_DECLARE_SERIAL(TestTable)

  public:
    TestTable() = default;
    ~TestTable() override {
        clearFields();
        removeShortcut();
    }

    TTableField* getFirstField() const override { return m_first; }
    uint32_t getDbType() const override { return m_dbType; }
    uint32_t getDbSubType() const override { return 0; }
    int hasGroups() const override { return m_hasGroups; }
    // Adds to out in chain order without clearing it first.
    int getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const override {
        for (TestField* f = m_first; f; f = f->m_next)
            if (includeDeleted || !f->isDeleted()) out.append(f);
        return 0;
    }
    // Deleted fields match too, and the first match wins. With a deleted "A" of id 1 followed by a
    // live "A" of id 2, this returns field 1 while getFieldId returns 2.
    TTableField* getField(const QvUString& name) const override {
        for (TestField* f = m_first; f; f = f->m_next)
            if (f->m_name.equalsIgnoreCase(name)) return f;
        return nullptr;
    }
    TTableField* getField(uint32_t id) const override {
        for (TestField* f = m_first; f; f = f->m_next)
            if (f->m_fieldId == id) return f;
        return nullptr;
    }
    // Live fields only: a deleted field's name may be reused.
    uint32_t getFieldId(const QvUString& name) const override {
        for (TestField* f = m_first; f; f = f->m_next)
            if (!f->isDeleted() && f->m_name.equalsIgnoreCase(name)) return f->m_fieldId;
        return 0;
    }
    int iNewField(TTableField*& out) override {
        auto* f = new TestField;
        // Ids start at 1, which leaves 0 free for getFieldId to mean "not found". The field is not
        // in the chain yet, so until it is appended the table will not free it.
        f->m_fieldId = ++m_lastFieldId;
        f->setParentTable(this);
        out = f;
        return 0;
    }
    // The position is ignored here and below: a field goes to the end, grouped or not.
    int iInsertGroupedTableField(TTableField* field, int) override { return append(field); }
    int iInsertNonGroupedTableField(TTableField* field, int) override { return append(field); }

    // Appends a new field (owned by the table) named name, in the groups given.
    TestField* addField(const QvUString& name, int portType = 0, uint32_t inGroup = 0, uint32_t outGroup = 0) {
        TTableField* f = nullptr;
        iNewField(f);
        f->m_name = name;
        f->m_portType = portType;
        f->m_groupId = inGroup;
        f->m_outputGroupId = outGroup;
        append(f);
        return static_cast<TestField*>(f);
    }
    TTableGroup* addNewGroup(const QvUString& name, uint32_t order, uint32_t type) {
        auto* g = new TTableGroup;
        g->setId(nextGroupId());
        g->setName(name);
        g->setOrder(order);
        g->setTypeFlags(type);
        addGroup(g);
        return g;
    }
    // A table as bare as the archive allows: no version properties, no invalidation list.
    void dropVersionParts() {
        delete m_versionProps;
        m_versionProps = nullptr;
        m_invalidateRefs->clearAndDestroy();
        delete m_invalidateRefs;
        m_invalidateRefs = nullptr;
    }
    // Gives a table without groups a vector of size zero instead of a null pointer; an existing
    // vector stays as it is.
    void makeEmptyGroupVector() {
        if (!m_groups) m_groups = new RWTPtrOrderedVector<TTableGroup>;
    }
    void setDisplayErrors(int on) { m_displayErrors = on; }

    uint32_t m_dbType = 0;
    int m_hasGroups = 0;

  private:
    // Returns -1 for null or a field of another class, which then stays with the caller. The field
    // must not be in the chain already: appending the last one again would link it to itself and
    // the walks would never end.
    int append(TTableField* field) {
        auto* f = dynamic_cast<TestField*>(field);
        if (!f) return -1;
        f->setParentTable(this);
        if (m_last)
            m_last->m_next = f;
        else
            m_first = f;
        m_last = f;
        return 0;
    }
    void clearFields() {
        while (m_first) {
            // Read before the delete, since the link lives inside the field being freed.
            TestField* next = m_first->m_next;
            delete m_first;
            m_first = next;
        }
        m_last = nullptr;
    }
    TestField* m_first = nullptr;  // owned, with the chain
    // The tail, null exactly when the chain is empty; it lets append link a field without a walk.
    TestField* m_last = nullptr;
    uint32_t m_lastFieldId = 0;
};

