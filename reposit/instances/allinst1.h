#pragma once
// The kinds of transformation instance, one per kind of definition; the widget type of the
// definition decides the class (TRepObjectType::getWidgetInstRTClass). Each kind overrides only
// some virtual operations of TWidgetInstance; its own rules and fields grow with the kind. The
// source and ERP source qualifier kinds are declared in twinst.h.

#include <cstdint>

#include "reposit/instances/widginst.h"

class TRepInitProp;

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
    // Kinds of procedure ("Type").
    enum QVEnumExternalProcType : int { EP_COM = 1, EP_VEXMORIANT = 2 };

    // ---- the procedure's attributes, for a partition ----
    QVEnumExternalProcType GetProcType(uint32_t partitionId);
    QvUString GetModuleOrProgID(uint32_t partitionId);
    QvUString GetProcName(uint32_t partitionId);
    QvUString GetRuntimeLocation(uint32_t partitionId);
    QvUString GetConfigFile(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    // "Is Partitionable" of the instance's own attributes, whatever the session binding.
    virtual int isPartitionable();
    int canPartitionUpstream(TWidgetInstance*) override { return isPartitionable(); }

    // ---- initialisation properties ----
    using TWidgetInstance::getFirstQVPropIndex;
    // -1 for a procedure of type 2, whose properties are all its own; else 1.
    virtual int getFirstQVPropIndex(uint32_t partitionId);
    // Sets the edit flags of props (null: the instance's own) for the client: the properties the
    // procedure defines itself (index below 20) get flag 4 for type 2, flags 5 and 1 otherwise.
    // 1, or 0 without properties.
    int preEditProps(TRepInitProps* props) override;
    // The live property of that name (ignoring case): 1, or 0 with property null and the
    // instance's error set (51292 no name, 51294 unknown name).
    int canFindInitProperty(const QvUString& name, TRepInitProp*& property);
    // Sets the value of the property of that name and marks it modified: 0, or -1 as
    // canFindInitProperty fails.
    int iUpdateInitPropertyValue(const QvUString& name, const QvUString& value);

    enum : int { MSG_NO_PROPERTY_NAME = 51292, MSG_UNKNOWN_PROPERTY = 51294 };
};

class TAggregateInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TAggregateInstance)
    // ---- attributes, for a partition ----
    QvUString getCacheDir(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    // "Sorted Input"; a rank's input never counts as sorted.
    virtual int isInputSorted(uint32_t partitionId);
    // "Transformation Scope" of the instance's own attributes, whatever the session binding.
    int getTransformationScope(uint32_t groupId) override;

    // ---- ports of the definition's expressions, in expression order ----
    // New lists the caller deletes; null when the definition has no expressions at all.
    RWTValOrderedVector<TTableField*>* getGroupByList();
    RWTValOrderedVector<TTableField*>* getAggregateList();

    // ---- partitioning and transactions ----
    // The keys of a hash-auto-keys point are the group-by ports; flag becomes 0. A null list is
    // made (the caller's). 0.
    int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                    uint32_t groupId) override;
    // Unsorted input must be regrouped: 1 unless the input is sorted.
    int isAutoRepartitionPoint() override;
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    // Scope 2 ("All Input").
    int isActiveForTC() override;
    int getOutputIsRepeatable(uint32_t) override { return 2; }

  protected:
    // The ports of the expressions of one type; missing ports are reported when assertMissing.
    RWTValOrderedVector<TTableField*>* portsOfExpressions(int exprType, bool assertMissing);
};

class TFilterInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TFilterInstance)
};

class TLookupInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TLookupInstance)
    uint32_t getExtensionType() const override { return 103; }
    // The integer value of "Dynamic Lookup Cache" in the attribute root for that scope; 0 when
    // the root or the attribute is missing (reported).
    int isDynLookupCache(uint32_t scope);
};

// A joiner: ports with the master flag form the master side, the others the detail side.
class TJoinerInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TJoinerInstance)
    enum QVEnumJoinType : int {
        JOIN_NORMAL = 1,
        JOIN_MASTER_OUTER = 2,
        JOIN_DETAIL_OUTER = 3,
        JOIN_FULL_OUTER = 4
    };
    enum QVEnumJoinAlgorithm : int { JOIN_NESTED_LOOP = 1, JOIN_SORTED_MERGE = 2 };
    // Values and their texts are the attribute's own.
    enum QVEnumJoinInputOrder : int {};
    // Port flag of the master side; the group ids of the two sides' port lists.
    static constexpr int kMasterPort = 0x40;
    enum : uint32_t { MASTER_GROUP = 3, DETAIL_GROUP = 4 };

    // ---- attributes, for a partition ----
    int useCaseComparison(uint32_t partitionId);
    QvUString getCacheDir(uint32_t partitionId);
    QvUString getJoinCondition(uint32_t partitionId);
    QVEnumJoinType getJoinType(uint32_t partitionId);
    // The null ordering of the master (side 1) or detail side, from the instance's own
    // attributes: 1 when null is the lowest value.
    int isNullLow(int side);
    int getInstTracingLevel(uint32_t partitionId) override;
    QVEnumJoinInputOrder getInputOrder(uint32_t partitionId);
    QvUString getInputOrderString(uint32_t partitionId);
    // "Transformation Scope" of the instance's own attributes, whatever the session binding.
    int getTransformationScope(uint32_t groupId) override;
    int isSortedInput(uint32_t partitionId);
    // Sorted input joins by merging; the "Join Algorithm" attribute itself is never read.
    QVEnumJoinAlgorithm getJoinAlgorithm(uint32_t partitionId);
    QvUString getJoinAlgorithmString(uint32_t partitionId);
    int isSortMergeConcurrent();

    // ---- sides ----
    int allowsMultipleInputGroups() const override { return 1; }
    // Whether upstream's first link into the joiner (from its output group groupId, any group
    // for 0) enters a master port.
    int isMasterInput(TWidgetInstance* upstream, uint32_t groupId);
    // 1 when upstream, the joiner's only input, feeds both sides (a self-join of one pipeline).
    int isSameInputInstanceJoin(TWidgetInstance* upstream);
    // The virtual source of each side, master first, at most one each.
    void findVirtualSources(RWTValOrderedVector<TWidgetInstance*>& out) override;
    // Master ports for group 3, detail ports for group 4, deleted ports included.
    void getGroupFieldList(RWTValOrderedVector<TTableField*>& list, uint32_t groupId) override;
    virtual int forcesMasterDetailToBe1ToN() { return 1; }
    virtual int forcesMasterDetailToBeNToN() { return 0; }

    // ---- partitioning and transactions ----
    // The keys of a hash-auto-keys point: the join condition's master ports for group 3, its
    // detail ports for group 4, in condition order; flag becomes 1. A null list is made (the
    // caller's). 0, or -1 for a condition too short (keys found so far stay).
    int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                    uint32_t groupId) override;
    // Any scope but "Row".
    int canRepartitionHere() override;
    // The detail side may be partitioned upstream; the master side only at a repartition point.
    int canPartitionUpstream(TWidgetInstance* upstream) override;
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    // Scope 2 ("All Input").
    int isActiveForTC() override;
    int getOutputIsRepeatable(uint32_t) override { return 1; }

    // ---- cache directory: the partitions of a session share the first one's unless the
    // joiner is a repartition point ----
    int changeAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                        TRepObjectAttr* root = nullptr) override;
    int revertAttribute(const QvUChar* name, int revertValue, TRepObjectAttr* attribute, uint32_t attributeId,
                        TRepObjectAttr* root = nullptr) override;
    int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name, int mode,
                     const QvUChar* name2) override;

    // ---- carried only: kept, copied and archived with the instance ----
    // The list belongs to the instance (its objects do not); null by default.
    RWTValOrderedVector<TObject*>* getArchivedList() const { return m_archivedList.get(); }
    // Takes list, freeing the one held before (not its objects).
    void setArchivedList(RWTValOrderedVector<TObject*>* list) { m_archivedList.reset(list); }
    uint32_t getArchivedWord() const { return m_archivedWord; }
    void setArchivedWord(uint32_t word) { m_archivedWord = word; }

  private:
    int changingAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                          TRepObjectAttr* root, int revert, int revertValue);
    void alignCacheDirsForValidation();
    TTableField* joinerPort(const TWidgetDependency* link) const;

    std::unique_ptr<RWTValOrderedVector<TObject*>> m_archivedList;
    uint32_t m_archivedWord = 0;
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

// A rank reads its own attribute list; its input never counts as sorted, so it always regroups.
class TRankInstance : public TAggregateInstance {
    QV_INSTANCE_KIND(TRankInstance)
    int isInputSorted(uint32_t) override { return 0; }
    // 1 for "Top".
    int isTop(uint32_t partitionId);
    int NumberOfRanks(uint32_t partitionId);
    int useCaseComparison(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    int getTransformationScope(uint32_t groupId) override;
    // A new list the caller deletes; null when the definition has no expressions at all.
    RWTValOrderedVector<TTableField*>* getRankPorts();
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
