#pragma once
// The kinds of transformation instance, one per kind of definition; the widget type of the
// definition decides the class (TRepObjectType::getWidgetInstRTClass). Each kind overrides only
// some virtual operations of TWidgetInstance; its own rules and fields grow with the kind. The
// source and ERP source qualifier kinds are declared in twinst.h.

#include <cstdint>

#include "reposit/instances/widginst.h"

// What every kind declares: its class record, construction, its fixed display name and its
// bitwise copy, which takes only an object of its own kind.
#define QV_INSTANCE_KIND(ClassName)                                 \
    QV_DECLARE_SERIAL(ClassName)                                    \
                                                                    \
  public:                                                           \
    ClassName() = default;                                          \
    ClassName(const ClassName&) = delete;                           \
    ClassName& operator=(const ClassName&) = delete;                \
    ~ClassName() override = default;                                \
    QvUString getObjectTypeName() const override;                   \
    void bitwiseCopy(const TRepositObject* source) override;

// The six kinds that cannot be partitioned by group report each call of the two operations.
#define QV_INSTANCE_NOT_PARTITIONABLE                               \
    /* Not supported: reported; 0. */                               \
    int isPartitionable(uint32_t groupId = 0);                      \
    /* Not supported: reported; nothing changes. */                 \
    void setIsPartitionValue(int value);

class TTargetInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TTargetInstance)
    uint32_t getExtensionType() const override { return 79; }
    // Position of the target in its mapping's load order; 0 when not set.
    uint32_t getTargetLoadOrder() const { return m_targetLoadOrder; }
    void setTargetLoadOrder(uint32_t order) { m_targetLoadOrder = order; }

  private:
    uint32_t m_targetLoadOrder = 0;
};

class TDataSrcQualInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TDataSrcQualInstance)
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    QV_INSTANCE_NOT_PARTITIONABLE
};

class TDataDrivenInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TDataDrivenInstance)
};

class TExpressionInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TExpressionInstance)
};

class TSPInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSPInstance)
};

class TSeqInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSeqInstance)
};

class TExternalProcInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TExternalProcInstance)
    // Whether the procedure may run in partitions; its properties come with the kind's rules.
    virtual int isPartitionable();
    int canPartitionUpstream(TWidgetInstance*) override { return isPartitionable(); }
};

class TAggregateInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TAggregateInstance)
    // Whether the input of a group arrives sorted; its attribute comes with the kind's rules.
    virtual int isInputSorted(uint32_t groupId);
};

class TFilterInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TFilterInstance)
    // The text of "Filter Condition" in the attribute tree of that partition.
    QvUString getFilterQuery(uint32_t partitionId);
    // The filter condition written in terms of the mapping's sources, for metadata exchange.
    QvUString m_ygCondition;
};

class TLookupInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TLookupInstance)
    uint32_t getExtensionType() const override { return 103; }
    // The integer value of "Dynamic Lookup Cache" in the attribute root for that scope; 0 when
    // the root or the attribute is missing (reported).
    int isDynLookupCache(uint32_t scope);
};

class TJoinerInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TJoinerInstance)
    int allowsMultipleInputGroups() const override { return 1; }
    // The joiner's sides come with the kind's rules.
    virtual int isSameInputInstanceJoin(TWidgetInstance* upstream);
    virtual int isMasterInput(TWidgetInstance* upstream, int flag);
};

class TNormalInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TNormalInstance)
    // 78 for a normalizer generated for a VSAM source, else 0.
    uint32_t getExtensionType() const override;
    int isGeneratedDSQ() const override;
    int isActiveForTC() override { return 1; }
    QV_INSTANCE_NOT_PARTITIONABLE
};

class TRouterInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TRouterInstance)
};

class TRankInstance : public TAggregateInstance {
    QV_INSTANCE_KIND(TRankInstance)
    int isInputSorted(uint32_t) override { return 0; }
};

class TMappletInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TMappletInstance)
    QV_INSTANCE_NOT_PARTITIONABLE
};

class TInputInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TInputInstance)
};

class TOutputInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TOutputInstance)
};

class TActiveExternalProcInstance : public TExternalProcInstance {
    QV_INSTANCE_KIND(TActiveExternalProcInstance)
    int isActiveForTC() override { return 1; }
};

class TXMLDSQInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TXMLDSQInstance)
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    int isGeneratedDSQ() const override;
    QV_INSTANCE_NOT_PARTITIONABLE
};

class TMQDSQInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TMQDSQInstance)
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    int isGeneratedDSQ() const override;
    QV_INSTANCE_NOT_PARTITIONABLE
};

class TSorterInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSorterInstance)
};

class TSDKDSQInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSDKDSQInstance)
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    int isGeneratedDSQ() const override;
};

class TTransControlInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TTransControlInstance)
    int isActiveForTC() override { return 1; }
    int isTCWidget() const override { return 1; }
    int canRepartitionHere() override { return 1; }
};

class TMGExternalProcInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TMGExternalProcInstance)
    uint32_t getExtensionType() const override { return 100; }
    int allowsMultipleInputGroups() const override;
    // The procedure's attributes come with the kind's rules.
    virtual int GetIsActive(uint32_t partitionId) const;
    virtual int getGenerateTrans(uint32_t partitionId);
};

// Classification of an instance of any kind for the mapping's analyses. Kind tests follow the
// registered classes, so a rank passes the aggregator test.
class TGlobalInstanceFunctions {
  public:
    TGlobalInstanceFunctions() = default;
    TGlobalInstanceFunctions(const TGlobalInstanceFunctions&) = default;
    TGlobalInstanceFunctions& operator=(const TGlobalInstanceFunctions&) = default;
    virtual ~TGlobalInstanceFunctions() = default;

    // Each takes a non-null instance and answers 1 or 0.
    static int isDSQ(TWidgetInstance* instance);
    static int isDataActive(TWidgetInstance* instance);
    static int isActiveForTC(TWidgetInstance* instance);
};
