#pragma once
// One mapping option of a transformation instance. Only what the instance's option list reads so
// far: the instance the option belongs to.

#include <cstdint>

#include "reposit/object/reposobj.h"

class TMapOptions : public TRepositObject {
  public:
    TMapOptions() = default;
    explicit TMapOptions(uint32_t instanceId) : m_instanceId(instanceId) {}
    TMapOptions(const TMapOptions&) = default;
    TMapOptions& operator=(const TMapOptions&) = default;
    ~TMapOptions() override = default;

    uint32_t getInstanceId() const { return m_instanceId; }
    void setInstanceId(uint32_t id) { m_instanceId = id; }

  private:
    uint32_t m_instanceId = 0;
};
