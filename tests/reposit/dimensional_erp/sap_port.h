#pragma once
// A port of a qualifier's transformation for the SAP tests and fuzz target: a field that answers
// its name and id and nothing else.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/source_target/tfield.h"

namespace sap_test {

// A port of the qualifier's transformation, named as the transformation model will name it.
class TestPort : public TTableField {
  public:
    TestPort(uint32_t id, const QvUString& name) : m_name(name) { m_fieldId = id; }
    TTableField* getSibling(unsigned*) const override { return nullptr; }
    QvUString getDispName() const override { return m_name; }
    // The rest of the field contract plays no part in the qualifier's port look-ups.
    int getFieldIndex() const override { return 0; }
    void setSibling(TTableField*) override {}
    TRepTable* getParentTable() const override { return nullptr; }
    void setParentTable(TRepTable*) override {}
    int isPrimaryKey() const override { return 0; }
    int isForeignKey() const override { return 0; }
    int isGeneratedPrimaryKey() const override { return 0; }
    void setPrimaryKey(int) override {}
    void setForeignKey(int) override {}
    void setGeneratedPrimaryKey(int) override {}
    int iGetPKTable(const QvUString&, const QvUString&, TCacheManager*, TRepTable*& out) override {
        out = nullptr;
        return -1;
    }

  private:
    QvUString m_name;
};

}  // namespace sap_test
