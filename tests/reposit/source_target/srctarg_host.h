#pragma once
// A source/target family for the tests of the shared base: fields in a singly linked chain that
// may be a tree (a field may have a first child), linked by the library's own editing operations.

#include <cstdint>

#include "reposit/source_target/tsrctarg.h"
#include "tests/reposit/source_target/tables_host.h"

class TreeField : public TestField {
  public:
    TTableField* getChild() const override { return m_child; }
    // Set by a test to make the next field's ids fail.
    int initIDs() override { return s_initIDsFails ? -1 : 0; }
    static inline int s_initIDsFails = 0;
    TreeField* m_child = nullptr;  // owned through the table's chain
};

class TestSourceTarget : public TRepSourceTarget {
  public:
    TestSourceTarget() = default;
    ~TestSourceTarget() override { freeChain(m_first); }

    unsigned getNRTSSrcType() const override { return 2; }
    uint32_t getDbType() const override { return m_dbType; }
    uint32_t getDbSubType() const override { return 0; }
    uint32_t getObjectId() const override { return m_objectId; }
    // The registry's answer is tested with the registry; here the test decides.
    int hasGroups() const override { return m_hasGroups; }
    TTableField* getFirstField() const override { return m_first; }
    void setFirstField(TTableField* field) override { m_first = field; }
    TTableField* getField(const QvUString& name) const override {
        RWTValOrderedVector<TTableField*> all;
        if (getAllFields(all, 1) != 0) return nullptr;
        for (TTableField* f : all)
            if (f->m_name.equalsIgnoreCase(name)) return f;
        return nullptr;
    }
    TTableField* getField(uint32_t id) const override {
        RWTValOrderedVector<TTableField*> all;
        if (getAllFields(all, 1) != 0) return nullptr;
        for (TTableField* f : all)
            if (f->m_fieldId == id) return f;
        return nullptr;
    }
    uint32_t getFieldId(const QvUString& name) const override {
        TTableField* f = getField(name);
        return f != nullptr && !f->isDeleted() ? f->m_fieldId : 0;
    }
    int iNewField(TTableField*& out) override {
        auto* f = new TreeField;
        f->m_fieldId = ++m_lastFieldId;
        f->setParentTable(this);
        out = f;
        return 0;
    }
    // Places field before `before` (null: at the end of the chain).
    int iMoveField(TTableField* field, TTableField* before) override {
        unlink(field);
        if (m_first == before) {
            field->setSibling(m_first);
            m_first = field;
            return 0;
        }
        for (TTableField* f = m_first; f != nullptr; f = f->getSibling(nullptr)) {
            if (f->getSibling(nullptr) == before) {
                field->setSibling(before);
                f->setSibling(field);
                return 0;
            }
        }
        return -1;
    }
    using TRepTable::iMoveField;
    uint32_t getTableIdFromBName(const QvUString& name, TCacheManager*) override {
        return name.equalsIgnoreCase(m_takenBName) ? m_takenBNameOwner : 0;
    }
    int iValidateOrderForField(TTableField*, int position) override { return position != m_refusedPosition; }
    // A field appended to the chain (or as last child of parent), owned by the table.
    TreeField* add(const QvUString& name, TreeField* parent = nullptr, uint32_t group = 0) {
        TTableField* f = nullptr;
        iNewField(f);
        auto* field = static_cast<TreeField*>(f);
        field->m_name = name;
        field->m_groupId = field->m_outputGroupId = group;
        if (parent != nullptr) {
            if (parent->m_child == nullptr) {
                parent->m_child = field;
                return field;
            }
            TestField* last = parent->m_child;
            while (last->m_next) last = last->m_next;
            last->m_next = field;
            return field;
        }
        if (m_first == nullptr) {
            m_first = field;
            return field;
        }
        TTableField* last = m_first;
        while (last->getSibling(nullptr)) last = last->getSibling(nullptr);
        last->setSibling(field);
        return field;
    }
    TTableGroup* addNewGroup(const QvUString& name, uint32_t order) {
        auto* g = new TTableGroup;
        g->setId(nextGroupId());
        g->setName(name);
        g->setOrder(order);
        g->setTypeFlags(TTableGroup::GROUP_INPUT);
        addGroup(g);
        return g;
    }
    // The names along the chain (deleted fields too), e.g. "A B C".
    std::string chain() const {
        std::string out;
        for (TTableField* f = m_first; f != nullptr; f = f->getSibling(nullptr)) {
            if (!out.empty()) out += ' ';
            out += qvU2M(f->m_name);
        }
        return out;
    }
    void setDisplayErrors(int on) { m_displayErrors = on; }

    uint32_t m_dbType = 0;
    uint32_t m_objectId = 0;
    int m_hasGroups = 0;
    QvUString m_takenBName;
    uint32_t m_takenBNameOwner = 0;
    int m_refusedPosition = -100;

  private:
    void unlink(TTableField* field) {
        if (m_first == field) {
            m_first = field->getSibling(nullptr);
        } else {
            for (TTableField* f = m_first; f != nullptr; f = f->getSibling(nullptr))
                if (f->getSibling(nullptr) == field) {
                    f->setSibling(field->getSibling(nullptr));
                    break;
                }
        }
        field->setSibling(nullptr);
    }
    static void freeChain(TTableField* f) {
        while (f != nullptr) {
            TTableField* next = f->getSibling(nullptr);
            freeChain(f->getChild());
            delete f;
            f = next;
        }
    }
    TTableField* m_first = nullptr;  // owned, with the chain and every child chain
    uint32_t m_lastFieldId = 0;
};
