#pragma once
// Target definitions: the tables into which sessions write. Only what the dependency records read
// is here so far.

#include <cstdint>
#include <typeinfo>

#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

class TRepTarget : public TRepSourceTarget {
  public:
    // Table types.
    enum : uint32_t { TABLE_NONE = 0, TABLE_DIMENSION = 1, TABLE_FACT = 2 };

    TRepTarget() = default;
    // A target owns its fields; copies would free them twice.
    TRepTarget(const TRepTarget&) = delete;
    TRepTarget& operator=(const TRepTarget&) = delete;
    ~TRepTarget() override {
        while (m_firstField != nullptr) {
            TTargetField* next = m_firstField->m_sibling;
            delete m_firstField;
            m_firstField = next;
        }
    }

    uint32_t getObjectType() const override { return 2; }
    unsigned getNRTSSrcType() const override { return 2; }
    uint32_t getDbType() const override { return m_dbType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    // Targets are the same target when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }

    // Read directly by the dependency records: a dimension or fact table belongs to a cube or a
    // dimension.
    uint32_t m_tableType = TABLE_NONE;

    uint32_t getDBType() const { return m_dbType; }
    uint32_t getDbSubType() const override { return m_dbSubType; }
    TTargetField* getFirstField() const { return m_firstField; }
    // Appends field (which the target then owns) to the field chain.
    void appendField(TTargetField* field) {
        if (m_lastField != nullptr)
            m_lastField->m_sibling = field;
        else
            m_firstField = field;
        m_lastField = field;
    }

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_dbType = 0;
    uint32_t m_dbSubType = 0;

  private:
    TTargetField* m_firstField = nullptr;  // owned, with the whole sibling chain
    TTargetField* m_lastField = nullptr;
};
