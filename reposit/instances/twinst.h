#pragma once
// Transformation instances: the base class, the link records and every kind. The source and ERP
// source qualifier kinds are declared here; the others are in allinst1.h.

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widgdep.h"
#include "reposit/instances/widginst.h"

// Widget type of an ERP source qualifier.
constexpr uint32_t kERPDSQWidgetType = 45;

// An ERP source qualifier placed in a mapping. Its program flow comes with the program-flow
// classes; so far it is the instance that SAP program elements attach themselves to on import.
class TERPDSQInstance : public TWidgetInstance {
  public:
    TERPDSQInstance() { m_widgetType = kERPDSQWidgetType; }
    TERPDSQInstance(const TERPDSQInstance&) = delete;
    TERPDSQInstance& operator=(const TERPDSQInstance&) = delete;
    ~TERPDSQInstance() override = default;

    QV_DECLARE_SERIAL(TERPDSQInstance)
    QvUString getObjectTypeName() const override;
    void bitwiseCopy(const TRepositObject* source) override;
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    QV_INSTANCE_NOT_PARTITIONABLE
};

// A source definition placed in a mapping.
class TSourceInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSourceInstance)
};
