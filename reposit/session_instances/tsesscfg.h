#pragma once
// The session configuration: a reusable, named set of session settings. Only what the folder
// caches read is here so far: its identity, name, default flag and creation-information word.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/reposobj.h"
#include "reposit/platform/i18n/qvustring.h"

class TSessionConfig : public TRepositObject {
  public:
    TSessionConfig() = default;
    TSessionConfig(const TSessionConfig&) = default;
    TSessionConfig& operator=(const TSessionConfig&) = default;
    ~TSessionConfig() override = default;

    uint32_t getObjectType() const override { return 72; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    // A configuration always stands by itself.
    int isReusable() const override { return 1; }
    // Configurations are the same configuration when they are of one class and have one id.
    int operator==(const TRepositObject& other) const override {
        return typeid(*this) == typeid(other) && other.getObjectId() == m_objectId ? 1 : 0;
    }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    int isDefault() const { return m_isDefault; }
    void setDefault(int isDefault) { m_isDefault = isDefault ? 1 : 0; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t flags) { m_createInfo = flags; }

    uint32_t m_objectId = 0;
    uint32_t m_subjectId = 0;

  private:
    QvUString m_name;
    int m_isDefault = 0;
    uint32_t m_createInfo = 0;
};
