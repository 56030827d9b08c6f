#pragma once
// The kinds of transformation instance, one per kind of definition; the widget type of the
// definition decides the class (TRepObjectType::getWidgetInstRTClass). Each kind overrides only
// some virtual operations of TWidgetInstance; its own rules and fields grow with the kind. The
// source and ERP source qualifier kinds are declared in twinst.h.

#include <cstdint>

#include "reposit/instances/widginst.h"

class TRepTarget;
class TSourceInstance;
struct TXMLNamespaceContentPair;
class TRepInitProp;
class TDeepCopy;

template <class T>
struct QvField;

// The archive block every kind adds below its base class's: its fields (a public table
// s_kindFields, see qvkindblock.h) or, for most kinds, none.
#define QV_INSTANCE_KIND_ARCHIVE                  \
    void serialize(QvArchive& ar) const override; \
    void deserialize(QvArchive& ar, TObject* parent) override;

// What every kind declares: its class record, construction, its fixed display name, its bitwise
// copy, which takes only an object of its own kind, and its archive block.
#define QV_INSTANCE_KIND(ClassName)                          \
    QV_DECLARE_SERIAL(ClassName)                             \
                                                             \
  public:                                                    \
    ClassName() = default;                                   \
    ClassName(const ClassName&) = delete;                    \
    ClassName& operator=(const ClassName&) = delete;         \
    ~ClassName() override = default;                         \
    QvUString getObjectTypeName() const override;            \
    void bitwiseCopy(const TRepositObject* source) override; \
    QV_INSTANCE_KIND_ARCHIVE

// The six kinds that cannot be partitioned by group report each call of the two operations.
#define QV_INSTANCE_NOT_PARTITIONABLE               \
    /* Not supported: reported; 0. */               \
    int isPartitionable(uint32_t groupId = 0);      \
    /* Not supported: reported; nothing changes. */ \
    void setIsPartitionValue(int value);

// A target definition (TRepTarget) placed in a mapping.
class TTargetInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TTargetInstance)
    static const QvField<TTargetInstance> s_kindFields[1];
    uint32_t getExtensionType() const override { return 79; }
    // Position of the target in its mapping's load order; 0 when not set.
    uint32_t getTargetLoadOrder() const { return m_targetLoadOrder; }
    void setTargetLoadOrder(uint32_t order) { m_targetLoadOrder = order; }

    // ---- attributes, from the tree of the partition (getAttributeRoot) ----
    int rejectTruncatedOverflowedData(uint32_t partitionId);
    QvUString getUpdateOverride(uint32_t partitionId);
    QvUString getTablePrefix(uint32_t partitionId);
    QvUString getPreSQL(uint32_t partitionId);
    QvUString getPostSQL(uint32_t partitionId);
    QvUString getDateTimeDisplayFormat(uint32_t partitionId);
    int isDateTimeFormatDefined(uint32_t partitionId);
    // The display format taken apart: the conversion's result, with the one part named.
    int getDateTimeAdjustableWidth(int& adjustable, uint32_t partitionId);
    int getDateTimeFieldWidth(unsigned& width, uint32_t partitionId);
    int getDateTimePadBytes(unsigned& padBytes, uint32_t partitionId);
    int getDateTimeFormat(QvUString& format, uint32_t partitionId);
    // The separator's text; empty for "None" or a value with no allowed entry.
    QvUString getThousandsSeparator(uint32_t partitionId);
    QvUString getDecimalSeparator(uint32_t partitionId);
    QvUString getXMLRootElementAttr(uint32_t partitionId);
    // 0 "Row", 1 "Transaction", 2 "All Input".
    int getLoadScope(uint32_t partitionId);

    // ---- the target's database type ----
    int isXMLTarget();
    int isBWTarget();
    int isMQTarget();
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const override;
    // The root elements the target's groups live under, each once, in group order: 0, or -1 for
    // a target that is not XML or whose XML table cannot be built.
    [[nodiscard]] int getAllXMLRootElements(RWTValOrderedVector<TXMLNamespaceContentPair>& out);

    // ---- validation ----
    // A plug-in type's validation (with a log), the definition's, the root element's marks for
    // an XML target, then the update override's port references.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    // A plug-in type's validation always runs first; its refusal is the result.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                    int flag) override;

    // ---- partitioning ----
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance* instance) override;
    int isAutoRepartitionPoint() override { return 1; }
    int forceRepartitionPoint() override { return 1; }
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;

    // ---- the update statement ----
    // The statement that updates the target's row from its linked ports: non-key ports in the
    // SET list (the keys when no other port is linked), keys in the WHERE clause. referenceForm
    // non-zero gives ":TU." port references as values, 0 "?" placeholders. Every name goes
    // through addQuotesIfNeeded with quoting.
    QvUString GetDefaultUpdateSql(int referenceForm, unsigned quoting);
    // Checks the port references of the instance's own "Update Override": 1 when each names a
    // linked port, else 0. Findings are appended to one message text that goes to log and into
    // error; a missing keyword or table name goes to warning instead when it is given, and
    // never changes the result. With ids, count must be given: they receive the ids of the
    // referenced ports in order, in a new array the caller deletes with delete[].
    int validateUpdateOverride(TRepObjectAttr* root, zostream* log, QvUString* error, QvUString* warning,
                               int* count, int** ids);

  private:
    // The definition as a target; reported when it is not one.
    TRepTarget* target() const;
    // 1 when a link enters the target's port.
    int isPortLinked(uint32_t fieldId) const;
    uint32_t m_targetLoadOrder = 0;
};

// The source qualifier of relational and flat-file sources: it keeps the source instances it
// reads, combines its SQL attributes into the query it reports, and checks that its sources can
// be read together.
class TDataSrcQualInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TDataSrcQualInstance)
    static const QvField<TDataSrcQualInstance> s_kindFields[2];
    enum : uint32_t {
        kSqlQuery = 1,
        kUserDefinedJoin = 2,
        kSourceFilter = 3,
        kSortedPorts = 4,
        kTracingLevel = 5,
        kSelectDistinct = 6,
        kIsPartitionable = 7,
        kPreSQL = 8,
        kPostSQL = 9,
    };
    // Query kinds of getSourceDatabaseQuery.
    enum : int { QUERY_NONE = 0, QUERY_OVERRIDE = 1, QUERY_JOIN = 2, QUERY_FILTER = 3 };
    enum : int {
        MSG_TYPES_DIFFER = 12598,
        MSG_TYPES_DIFFER_TEXT = 12599,
        MSG_NOT_NATIVE = 12600,
        MSG_NOT_NATIVE_TEXT = 12601,
        MSG_FLAT_FILE_MIXED = 12602,
        MSG_FLAT_FILE_MIXED_TEXT = 12603,
        MSG_TOO_FEW_OUTPUTS = 12718,
        MSG_TOO_FEW_OUTPUTS_TEXT = 12719,
    };
    static constexpr uint32_t kFlatFileType = 7;

    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    QV_INSTANCE_NOT_PARTITIONABLE

    // ---- the source instances; borrowed, each once, in order ----
    const RWTValOrderedVector<TSourceInstance*>& getSourceInstances() const { return m_sourceInstances; }
    // Appends unless held; sessions of the mapping are invalidated when it joins.
    void insertSource(TSourceInstance* source);
    // 1 when it was held and is removed (sessions invalidated), else 0.
    int deleteSource(TSourceInstance* source);
    int containsSource(TSourceInstance* source);
    // The held source with that instance id, or null.
    TSourceInstance* containsSource(uint32_t instanceId);
    // A link whose other end is a source instance adds that source. The base result.
    int addDependency(TWidgetDependency* link) override;
    [[nodiscard]] int iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) override;
    // Appends the sources' database types the list lacks; the list is not emptied.
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& list) const override;
    // 1 when any source is of a database type that is not relational.
    int isFlatFile();
    // Rebuilds the related sources: the linked sources and those related to them by keys.
    const RWTValOrderedVector<TSourceInstance*>& getSourceList();
    void getSources(const RWTValOrderedVector<TSourceInstance*>& direct,
                    RWTValOrderedVector<TSourceInstance*>& out);

    // ---- attributes ----
    // Of the instance's own tree.
    QvUString getSQLOverride();
    // Also kept as the user join.
    QvUString getJoin();
    const QvUString& getUserJoin() const { return m_userJoin; }
    // Of the partition's tree.
    uint32_t getSortCount(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    int selectDistinct(uint32_t partitionId);
    QvUString getPreSQL(uint32_t partitionId);
    QvUString getPostSQL(uint32_t partitionId);

    // ---- the query: an override alone, else the join and the filter ----
    void getSourceDatabaseQuery(int& kind, QvUString& text, uint32_t partitionId);
    int isSrcDatabaseQueryDefined() override { return isSrcDatabaseQueryDefined(0); }
    int isSrcDatabaseQueryDefined(uint32_t partitionId);
    // The key ranges of the session partition.
    void getSourceKeyRange(uint32_t partitionId, RWTValOrderedVector<TPartitionKeyRange*>* ranges,
                           uint32_t& count);

    // ---- partitioning ----
    // Never through a definition bound to an MQ source qualifier.
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance* instance) override;
    int isAutoRepartitionPoint() override { return 1; }
    int forceRepartitionPoint() override { return 1; }
    // Pass through, and key range with a relational source.
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;

    // ---- validation, XML and copies ----
    // A non-relational source disables (and empties) the SQL attributes; the sources must be of
    // one native type, a flat file alone. Then the definition's check.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    TRepositObject* handleElement(TImportContext* context) override;
    // Resolves the sources named before their instances were read.
    void onPostCreate(int phase, TImportContext* context) override;
    // The source list follows the source object; a replace that changes what is read invalidates
    // the mapping's sessions.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

  private:
    // The source instances linked into the qualifier, each once, in order; borrowed.
    RWTValOrderedVector<TSourceInstance*> m_sourceInstances{0};
    // Carried with the instance and its archive form; nothing reads it.
    int32_t m_archivedWord = -1;
    // Rebuilt by getSourceList; borrowed.
    RWTValOrderedVector<TSourceInstance*> m_relatedSources{4};
    // Carried and copied with the instance; nothing here reads them. The list's objects are
    // borrowed.
    RWTValOrderedVector<TObject*> m_carriedList{64};
    QvUString m_carriedQueries[5];
    QvUString m_userJoin;
    QvUString m_carriedQuery6;
    int32_t m_lastWord = 0;
};

class TDataDrivenInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TDataDrivenInstance)
    // "Update Strategy Expression" of the partition's tree.
    QvUString getDataDrivenExpression(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
};

class TExpressionInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TExpressionInstance)
    // "Tracing Level" (1) of the partition's tree.
    int getInstTracingLevel(uint32_t partitionId) override;
};

class TSPInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSPInstance)
    enum : uint32_t { kConnection = 2, kCallText = 3, kSPType = 4, kExecOrder = 5, kTracingLevel = 6 };
    // Procedure types: 1 target pre-load, 2 target post-load, 3 normal, 4 source pre-load, 5
    // source post-load. Only a normal procedure runs row by row, as a mapplet needs.
    enum : uint32_t { SP_NORMAL = 3 };
    enum : int { MSG_SP_TYPE_IN_MAPPLET = 12674 };

    // Readers of the partition's tree.
    QvUString getConnectString(uint32_t partitionId);
    QvUString getCallText(uint32_t partitionId);
    uint32_t getSPType(uint32_t partitionId);
    uint32_t getExecOrder(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;

    // Inside a mapplet the procedure type is locked, and any type but normal fails (reported
    // only with a log); then the definition's check.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
};

class TSeqInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSeqInstance)
    enum : uint32_t {
        kStartValue = 1,
        kIncrementBy = 2,
        kEndValue = 3,
        kCurrentValue = 4,
        kCycle = 5,
        kCache = 6,
        kReset = 7,
        kTracingLevel = 9,
    };
    enum : int { MSG_NOT_REUSABLE_IN_MAPPLET = 12661 };

    // A sequence's counters belong to its definition and are shared by every instance of it:
    // these read the definition's tree whatever the partition.
    int getStartValue(uint32_t partitionId);
    int getIncrementBy(uint32_t partitionId);
    int getEndValue(uint32_t partitionId);
    int getCurrentValue(uint32_t partitionId);
    int getCycle(uint32_t partitionId);
    uint32_t getCache(uint32_t partitionId);
    int getReset(uint32_t partitionId);
    // Sets "Current Value" of the definition, so every instance of it sees the new value.
    void setCurrentValue(const QvUString& text);
    // "Tracing Level" of the partition's tree.
    int getInstTracingLevel(uint32_t partitionId) override;

    // Inside a mapplet a non-reusable sequence fails (reported only with a log); then the
    // definition's check.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    // A sequence gives new values on every run: 2.
    int getOutputIsRepeatable(uint32_t) override { return 2; }

  private:
    // The definition's "sequence" tree, reported when the definition is not a sequence.
    TRepObjectAttr* definitionTree() const;
    QvUString definitionValue(uint32_t attributeId) const;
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
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance*) override { return isPartitionable(); }

    // ---- initialisation properties ----
    using TWidgetInstance::getFirstQVPropIndex;
    // -1 for a procedure of type 2, whose properties are all its own; else 1.
    [[nodiscard]] virtual int getFirstQVPropIndex(uint32_t partitionId);
    // Sets the edit flags of props (null: the instance's own) for the client: the properties the
    // procedure defines itself (index below 20) get flag 4 for type 2, flags 5 and 1 otherwise.
    // 1, or 0 without properties.
    int preEditProps(TRepInitProps* props) override;
    // The live property of that name (ignoring case): 1, or 0 with property null and the
    // instance's error set (51292 no name, 51294 unknown name).
    int canFindInitProperty(const QvUString& name, TRepInitProp*& property);
    // Sets the value of the property of that name and marks it modified: 0, or -1 as
    // canFindInitProperty fails.
    [[nodiscard]] int iUpdateInitPropertyValue(const QvUString& name, const QvUString& value);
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
    [[nodiscard]] int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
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
    enum : uint32_t { kFilterCondition = 1, kTracingLevel = 2 };

    // "Filter Condition" of the partition's tree.
    QvUString getFilterQuery(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    // A text the instance only carries: copied with it, never persisted.
    const QvUString& getFilterText() const { return m_filterText; }
    void setFilterText(const QvUString& text) { m_filterText = text; }
    // The filter condition written in terms of the mapping's sources, for metadata exchange.
    QvUString m_ygCondition;

  private:
    QvUString m_filterText;
};

// How a lookup answers several rows matching one input row.
enum QVEnumLookupMultipleMatchPolicy : int {
    QV_LOOKUP_USE_FIRST_VALUE = 1,
    QV_LOOKUP_USE_LAST_VALUE = 2,
    QV_LOOKUP_REPORT_ERROR = 3,
};

class TLookupInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TLookupInstance)
    enum : int { MSG_DYNAMIC_CACHE_ALL_IGNORED = 62031 };

    // definition, mapping and repository are borrowed, as for every instance.
    TLookupInstance(const QvUChar* name, TRepTable* definition, TLoaderMapping* mapping,
                    TRepositoryBase* repository)
        : TWidgetInstance(name, definition, mapping, repository) {}
    uint32_t getExtensionType() const override { return 103; }

    // ---- readers of the partition's tree ----
    QvUString getLookupOverride(uint32_t partitionId);
    QvUString getLookupTableName(uint32_t partitionId);
    int isCachingEnabled(uint32_t partitionId);
    QVEnumLookupMultipleMatchPolicy getPolicyOnMultipleMatch(uint32_t partitionId);
    QvUString getLookupCondition(uint32_t partitionId);
    QvUString getConnectString(uint32_t partitionId);
    int recacheIfStale(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    QvUString getCacheDir(uint32_t partitionId);
    int initializeCache(uint32_t partitionId);
    int isCachePersistent(uint32_t partitionId);
    int64_t getDataCacheSize(uint32_t partitionId);
    int64_t getIndexCacheSize(uint32_t partitionId);
    // The integer value of "Dynamic Lookup Cache"; 0 when the tree or the attribute is missing
    // (reported).
    int isDynLookupCache(uint32_t partitionId);
    QvUString getCacheFilenamePrefix(uint32_t partitionId);
    int recacheFromDatabase(uint32_t partitionId);
    int isInsertElseUpdate(uint32_t partitionId);
    int isUpdateElseInsert(uint32_t partitionId);
    QvUString getDateTimeDisplayFormat(uint32_t partitionId);
    // The allowed value's text; empty for "None" or a value no allowed value has.
    QvUString getThousandsSeparator(uint32_t partitionId);
    QvUString getDecimalSeparator(uint32_t partitionId);
    int isCaseSensitive(uint32_t partitionId);
    // 1 for "Null Is Lowest Value".
    int isNullTreatedLow(uint32_t partitionId);
    int isInputSorted(uint32_t partitionId);
    int isOutputOldValueOnUpdate(uint32_t partitionId);

    // ---- the default query ----
    // The statement that reads the lookup table: its return and lookup output ports, then the
    // ports of the condition, each once. Every name goes in quoted unless it is a plain
    // identifier. 0, or -1 for an empty or malformed condition or a condition port the lookup
    // lacks.
    [[nodiscard]] int GetDefaultLookupSql(QvUString& out);

    // ---- attributes; in a partitioned session the cache directory is kept alike ----
    [[nodiscard]] int changeAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root = nullptr) override;
    [[nodiscard]] int revertAttribute(const QvUChar* name, int revertValue, TRepObjectAttr* attribute,
                                      uint32_t attributeId, TRepObjectAttr* root = nullptr) override;
    // Aligns the partitions' cache directories, then the base check, then the dynamic-cache check.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    // A dynamic cache compares rows on its non-condition lookup ports; when each is ignored in
    // comparison yet one feeds downstream, the cache cannot tell rows apart: 0 with 62031.
    int validateDynLkupSkip(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name);

    // ---- partitioning ----
    // Hash user keys as the base gives them; hash auto keys are the input ports the condition
    // compares, once per lookup port (flag 1). A null list is made (the caller's).
    [[nodiscard]] int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                                  uint32_t groupId) override;
    // Never database partitioning; hash auto keys are offered.
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;

  private:
    [[nodiscard]] int changingAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                        TRepObjectAttr* root, int revert, int revertValue);
    // Whether each partition may keep a cache directory of its own: a repartition point hashing on
    // automatic keys with a condition of equalities only sends equal keys to one partition.
    int partitionsKeepOwnCacheDir(TSessWidgetInstance& session, int conditionAsserted);
};

// ---- steps the instance kinds share ----

// One cache directory for every partition of a session instance (lookups, joiners). After a
// change or a revert: the first partition's value goes to every later partition, whose attribute
// is then locked (disabled, hidden, fixed), marked modified on a change and not on a revert, and
// on a revert takes the revert value as its override scope.
void alignCacheDirOnChange(TSessWidgetInstance& session, uint32_t attributeId, int revert, int revertValue);
// During validation: with keepOwn every partition keeps and shows its own directory; otherwise a
// later partition whose value differs takes the first's value, modified state and override
// scope, and is disabled and hidden.
void alignCacheDirOnValidate(TSessWidgetInstance& session, uint32_t attributeId, int keepOwn);

// A joiner: ports with the master flag form the master side, the others the detail side.
class TJoinerInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TJoinerInstance)
    static const QvField<TJoinerInstance> s_kindFields[2];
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
    [[nodiscard]] int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                                  uint32_t groupId) override;
    // Any scope but "Row".
    int canRepartitionHere() override;
    // The detail side may be partitioned upstream; the master side only at a repartition point.
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance* upstream) override;
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    // Scope 2 ("All Input").
    int isActiveForTC() override;
    int getOutputIsRepeatable(uint32_t) override { return 1; }

    // ---- cache directory: the partitions of a session share the first one's unless the
    // joiner is a repartition point ----
    [[nodiscard]] int changeAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root = nullptr) override;
    [[nodiscard]] int revertAttribute(const QvUChar* name, int revertValue, TRepObjectAttr* attribute,
                                      uint32_t attributeId, TRepObjectAttr* root = nullptr) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;

    // ---- carried only: kept, copied and archived with the instance ----
    // The list belongs to the instance (its objects do not); null by default.
    RWTValOrderedVector<TObject*>* getArchivedList() const { return m_archivedList.get(); }
    // Takes list, freeing the one held before (not its objects).
    void setArchivedList(RWTValOrderedVector<TObject*>* list) { m_archivedList.reset(list); }
    uint32_t getArchivedWord() const { return m_archivedWord; }
    void setArchivedWord(uint32_t word) { m_archivedWord = word; }

  private:
    [[nodiscard]] int changingAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                        TRepObjectAttr* root, int revert, int revertValue);
    void alignCacheDirsForValidation();
    TTableField* joinerPort(const TWidgetDependency* link) const;

    std::unique_ptr<RWTValOrderedVector<TObject*>> m_archivedList;
    uint32_t m_archivedWord = 0;
};

// What a qualifier generated from a source remembers of that source between regenerate checks.
// Carried into copies, never persisted.
struct TSourceRegenerateMark {
    // The source's change count the last check accepted.
    uint32_t m_seenSourceChangeCount = 0;
    // 1 once the source's last-saved time has been compared with the definition's: that
    // comparison is made once in the life of an instance and its copies.
    int32_t m_datesCompared = 0;
};

// A normalizer; generated for a VSAM source it is that source's qualifier.
class TNormalInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TNormalInstance)
    // 78 for a normalizer generated for a VSAM source, else 0.
    uint32_t getExtensionType() const override;
    int isGeneratedDSQ() const override;
    int isActiveForTC() override { return 1; }
    QV_INSTANCE_NOT_PARTITIONABLE
    // Plain members of the instance, then the regenerate mark: 1, or 0 when the base copy fails.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The VSAM source's database type; empty for an ordinary normalizer.
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const override;
    // Only a generated normalizer is a repartition point.
    int isAutoRepartitionPoint() override { return isGeneratedDSQ() ? 1 : 0; }
    int forceRepartitionPoint() override { return isGeneratedDSQ() ? 1 : 0; }
    // A given upstream instance may always partition; else the session and the MQ association
    // decide.
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance* instance) override;
    // A generated normalizer passes rows through only; an ordinary one is any transformation.
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    int isRegenerateNeeded(TRepSource* source) override;

    // ---- attributes, for a partition ----
    int getReset(uint32_t partitionId);
    int getRestart(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;

    const TSourceRegenerateMark& getRegenerateMark() const { return m_regenerate; }

  private:
    TSourceRegenerateMark m_regenerate;
};

class TRouterInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TRouterInstance)
    // "Tracing Level" (1) of the partition's tree.
    int getInstTracingLevel(uint32_t partitionId) override;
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

// A mapplet placed in a mapping; its definition is the mapplet's TMappletWidget.
class TMappletInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TMappletInstance)
    QV_INSTANCE_NOT_PARTITIONABLE
    // Whether the mapplet acts as a source.
    int isSource();
    // Appends the ERP source qualifier instances of the mapping holding this instance: 1 when
    // there are any (exactly one is expected), else 0.
    int getERPDSQInstances(RWTValOrderedVector<TWidgetInstance*>& out);
    // 1 when any source qualifier inside the mapplet overrides its query.
    int hasSQLOverride();
    // The mapplet's live output ports that no link of this instance leaves.
    int numberOfDisconnectedOutputPorts();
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
    // "All Input".
    int getTransformationScope(uint32_t) override { return 2; }
    // The base rule, whatever flags the caller passes.
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
};

// The qualifier of an XML source.
class TXMLDSQInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TXMLDSQInstance)
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    int isGeneratedDSQ() const override;
    QV_INSTANCE_NOT_PARTITIONABLE
    // Plain members of the instance, then the regenerate mark: 1, or 0 when the base copy fails.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The base ids, then the associated instance's id as the copied mapping renumbers it: 1 when
    // that renumbering answered, else 0.
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // The base check; outside a session "Validate XML Source" and "Is Partitionable" are the
    // session's to set, so they are disabled and hidden.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const override;
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance* instance) override;
    int isAutoRepartitionPoint() override { return 1; }
    int forceRepartitionPoint() override { return 1; }
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    int isRegenerateNeeded(TRepSource* source) override;
    // The one source instance feeding the qualifier: 0.
    [[nodiscard]] int iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) override;

    // ---- attributes, for a partition ----
    int getInstTracingLevel(uint32_t partitionId) override;
    int getReset(uint32_t partitionId);
    int getRestart(uint32_t partitionId);
    // 0 "Do not validate", 1 "Validate only if DTD/Schema is present", 2 "Always validate".
    int getValidateSrc(uint32_t partitionId);

    const TSourceRegenerateMark& getRegenerateMark() const { return m_regenerate; }

  private:
    TSourceRegenerateMark m_regenerate;
};

// The qualifier of a message-queue source. It may be associated with another qualifier of its
// mapping (a source qualifier, an XML qualifier or a normalizer) through the associated instance
// id; that qualifier's definition mirrors the association and then refuses upstream partitioning.
class TMQDSQInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TMQDSQInstance)
    enum : int { MSG_UNKNOWN_ASSOCIATED_DSQ = 32104, MSG_BAD_ASSOCIATED_DSQ = 32144 };
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    int isGeneratedDSQ() const override;
    QV_INSTANCE_NOT_PARTITIONABLE

    // ---- XML: the association goes by the associated instance's name and type ----
    // The base element, then the association: 0, or -1 when the base fails or the associated
    // instance is missing from the mapping.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The base reading, then the association's type is checked: 1, or 0 with the import failed
    // and the instance taken out of the mapping (it is then the caller's again).
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Pass 2 resolves the association by name once every instance exists.
    void onPostCreate(int pass, TImportContext* context) override;
    // The base ids; the association is re-keyed by the mapping's own copy.
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;

    // ---- partitioning ----
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const override;
    // Only an unassociated qualifier may be partitioned upstream.
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance*) override {
        return m_associatedInstanceId == 0 ? 1 : 0;
    }
    int isAutoRepartitionPoint() override { return 1; }
    int forceRepartitionPoint() override { return 1; }
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    [[nodiscard]] int iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) override;

    // ---- attributes, for a partition ----
    QvUString getSourceFilter(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    // The text of any of the kind's attributes.
    QvUString getMQDSQAttr(uint32_t partitionId, uint32_t attributeId);
};

class TSorterInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSorterInstance)
    // ---- attributes, for a partition ----
    uint64_t getMaxMemory(uint32_t partitionId);
    int isCaseSensitive(uint32_t partitionId);
    QvUString getWorkDirectory(uint32_t partitionId);
    int isDistinct(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    int isNullTreatedLow(uint32_t partitionId);
    // "Transformation Scope" of the instance's own attributes, whatever the session binding.
    int getTransformationScope(uint32_t partitionId) override;

    // ---- partitioning and transactions ----
    // Scope 2 ("All Input").
    int isActiveForTC() override { return getTransformationScope(0) == 2 ? 1 : 0; }
    // A distinct sorter's output is "Always" repeatable, else "Based On Input Order".
    int getOutputIsRepeatable(uint32_t partitionId) override { return isDistinct(partitionId) != 0 ? 2 : 1; }
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    // Hash user keys as the base gives them; hash auto keys are the sort keys in port order,
    // flag 0. A null list is made (the caller's). 0.
    [[nodiscard]] int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                                  uint32_t groupId) override;
};

// The qualifier of a plug-in source.
class TSDKDSQInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TSDKDSQInstance)
    uint32_t getExtensionType() const override { return 78; }
    int isDSQWidget() const override { return 1; }
    int isGeneratedDSQ() const override;
    // Plain members of the instance, then the regenerate mark: 1, or 0 when the base copy fails.
    // The source list is not copied: it is rebuilt from the copy's links.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // A plug-in source type's validation first (with a log); its refusal is the result.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    // A plug-in source type's validation first; its refusal is the result.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                    int flag) override;
    void getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const override;
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance* instance) override;
    int isAutoRepartitionPoint() override { return 1; }
    int forceRepartitionPoint() override { return 1; }
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;
    int isRegenerateNeeded(TRepSource* source) override;
    [[nodiscard]] int iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list) override;
    int getInstTracingLevel(uint32_t partitionId) override;

    // Rebuilds the list of the source instances linked into the qualifier, each once, in link
    // order.
    void getSourceList();
    // The instances are borrowed from the mapping.
    const RWTValOrderedVector<TSourceInstance*>& getSourceInstances() const { return m_sourceList; }

    const TSourceRegenerateMark& getRegenerateMark() const { return m_regenerate; }

  private:
    TSourceRegenerateMark m_regenerate;
    RWTValOrderedVector<TSourceInstance*> m_sourceList{4};
};

class TTransControlInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TTransControlInstance)
    int isActiveForTC() override { return 1; }
    int isTCWidget() const override { return 1; }
    int canRepartitionHere() override { return 1; }
    // "Transaction Control Condition" (1) and "Tracing Level" (2) of the partition's tree.
    QvUString getTransControlExpression(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
};

// An instance of a custom transformation: the partitioning and transaction answers come from the
// attributes its template gave it; Is Active always follows the transformation.
class TMGExternalProcInstance : public TWidgetInstance {
    QV_INSTANCE_KIND(TMGExternalProcInstance)
    enum : int { MSG_IS_ACTIVE_CORRECTED = 32303 };
    uint32_t getExtensionType() const override { return 100; }

    // ---- attributes of the partition's tree ----
    QvUString GetModuleName(uint32_t partitionId);
    QvUString GetFunctionName(uint32_t partitionId);
    QvUString GetRuntimeLocation(uint32_t partitionId);
    int getInstTracingLevel(uint32_t partitionId) override;
    int GetInputsBlock(uint32_t partitionId);
    virtual int GetIsActive(uint32_t partitionId) const;
    int GetUpdateTransformation(uint32_t partitionId);
    virtual int getGenerateTrans(uint32_t partitionId);
    // "Is Partitionable" of the instance's own tree, whatever the session binding.
    int isPartitionable();

    // ---- transactions and partitioning ----
    // From the instance's own tree: a passive transformation is row scoped and repeatable.
    int getTransformationScope(uint32_t partitionId) override;
    int getOutputIsRepeatable(uint32_t partitionId) override;
    int isActiveForTC() override;
    int isTCWidget() const override;
    int isInTransactionScope(uint32_t partitionId) override;
    int allowsMultipleInputGroups() const override;
    [[nodiscard]] int canPartitionUpstream(TWidgetInstance*) override { return isPartitionable(); }
    int hasPerGroupPartitions() const override { return 1; }
    // The base rule with the second flag cleared.
    void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a, int b,
                                int c) override;

    // ---- validation: a template's library judges first ----
    // The library runs only with a log; its refusal makes the result 0. Then the definition's.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   int mode, const QvUChar* name2) override;
    // The library always runs; its non-zero verdict is the result.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                    int flag) override;

    // ---- initialisation properties ----
    // The template's properties (index below 20) are hidden from editing clients. 1.
    int preEditProps(TRepInitProps* props) override;
    // The property of that name: 1, or 0 with property null and the instance's error set.
    int canFindInitProperty(const QvUString& name, TRepInitProp*& property);
    // 0, or -1 as canFindInitProperty fails.
    int iUpdateInitPropertyValue(const QvUString& name, const QvUString& value);
    // The attribute's checked setting; Is Active is refused (51443). 0, or -1 with the error set.
    virtual int iSetAttribute(uint32_t attributeId, const QvUString& name, int byName, int valueKind,
                              const QvUString& value);

    // ---- import ----
    // Notes a document of the older kind, then the base import. 1 or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Is Active takes the transformation's value (warning 32303 unless the document was of the
    // older kind) and loses any override scope.
    void onPostCreate(int phase, TImportContext* context) override;
    int isImportedAsAdvancedEP() const { return m_importedAsAdvancedEP; }

  private:
    void correctIsActive(TImportContext* context);
    // The plug-in's verdict on this instance, with its text; 0 without a template.
    int runTemplateValidation(QvUString& text);
    const TRepObjectAttr* rootOf(uint32_t partitionId) const { return readAttributeRoot(partitionId); }
    int m_importedAsAdvancedEP = 0;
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
