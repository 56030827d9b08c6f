#pragma once
// One row of a mapping's target information: which instance feeds which target or source
// qualifier. Only the four ids and their equality so far.

#include <cstdint>

#include "reposit/object/reposobj.h"

class TMapTargetInfo : public TRepositObject {
  public:
    TMapTargetInfo() = default;
    TMapTargetInfo(uint32_t upstreamWidgetType, uint32_t upstreamInstanceId, uint32_t targetInstanceId,
                   uint32_t targetWidgetType)
        : m_upstreamWidgetType(upstreamWidgetType),
          m_upstreamInstanceId(upstreamInstanceId),
          m_targetInstanceId(targetInstanceId),
          m_targetWidgetType(targetWidgetType) {}
    TMapTargetInfo(const TMapTargetInfo&) = default;
    TMapTargetInfo& operator=(const TMapTargetInfo&) = default;
    ~TMapTargetInfo() override = default;

    // All four ids equal.
    int operator==(const TRepositObject& other) const override {
        const auto* o = dynamic_cast<const TMapTargetInfo*>(&other);
        return o != nullptr && o->m_upstreamWidgetType == m_upstreamWidgetType &&
                       o->m_upstreamInstanceId == m_upstreamInstanceId && o->m_targetInstanceId == m_targetInstanceId &&
                       o->m_targetWidgetType == m_targetWidgetType
                   ? 1
                   : 0;
    }

    uint32_t m_upstreamWidgetType = 0;
    uint32_t m_upstreamInstanceId = 0;
    uint32_t m_targetInstanceId = 0;
    uint32_t m_targetWidgetType = 0;
};
