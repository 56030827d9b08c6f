#pragma once
// One mapping option of a transformation instance. The library only carries options: it reads
// them from archives and hands each to the instance whose id it names.

#include <cstdint>

#include "reposit/object/reposobj.h"

class TMapOptions : public TRepositObject {
    QV_DECLARE_SERIAL(TMapOptions)

  public:
    TMapOptions() = default;
    explicit TMapOptions(uint32_t instanceId) : m_instanceId(instanceId) {}
    TMapOptions(const TMapOptions&) = default;
    TMapOptions& operator=(const TMapOptions&) = default;
    ~TMapOptions() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The four values; this option keeps its own SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;

    // The option's number: the id of the instance it belongs to.
    uint32_t getInstanceId() const { return m_instanceId; }
    void setInstanceId(uint32_t id) { m_instanceId = id; }

    uint32_t m_instanceId = 0;
    int32_t m_firstValue = 0;
    QvUString m_text;
    int32_t m_secondValue = -1;

  private:
    static const QvField<TMapOptions> s_fields[];
};
