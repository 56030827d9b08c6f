#pragma once
// One row of a mapping's target information: which instance feeds which target, output,
// mapplet or source qualifier. A mapplet instance seen through one of its output groups is named
// by group id * 65536 + mapplet instance id.

#include <cstdint>

#include "reposit/object/reposobj.h"

class TDeepCopy;

class TMapTargetInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TMapTargetInfo)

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

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class and all four ids equal.
    int operator==(const TRepositObject& other) const override;
    // Same class; by target-side instance id, then upstream widget type, then upstream instance id.
    int operator<(const TRepositObject& other) const override;
    // The four ids; this record keeps its own SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // The ids are already the copy's: nothing to change. 1.
    int fixIds(TDeepCopy* copyEngine);

    uint32_t m_upstreamWidgetType = 0;
    uint32_t m_upstreamInstanceId = 0;
    uint32_t m_targetInstanceId = 0;
    uint32_t m_targetWidgetType = 0;

  private:
    static const QvField<TMapTargetInfo> s_fields[];
};
