#pragma once
// The transformation kinds. Each sets its widget type and registers under its class id; their
// rules, attributes and ports come with each kind.

#include "reposit/transformations/mpltpair.h"
#include "reposit/transformations/twidget.h"

template <class T>
struct QvField;

class TLoaderMapping;
class TMappletIOFldPair;
class TRevertManager;
class TDepedencycollector;
class TRepSource;
class TSourceField;

// Each kind writes a block of its own behind the transformation's; a kind whose block has no
// fields yet writes it empty, so that readers of later forms find it.
#define REPOSIT_WIDGET_KIND_ARCHIVE               \
    void serialize(QvArchive& ar) const override; \
    void deserialize(QvArchive& ar, TObject* parent) override;

// The rules every simple kind gives. Attributes are found by their number within the kind; a
// missing tree or attribute is reported, and then changeAttribute answers -1 and the others 0.
// changeAttribute answers 0 (value stored) or the number of the message that refused it.

#define REPOSIT_WIDGET_KIND_RULES                                                                           \
    void bitwiseCopy(const TRepositObject* source) override;                                                \
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,                   \
                                   const QvUString& name, int mode, const QvUChar* prefix) override;        \
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name, int flag) \
        override;                                                                                           \
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,     \
                                      TRepObjectAttr* root) override;                                       \
    [[nodiscard]] int getTracingLevel() const override;

class TRepInitProp;

// External Procedure (widget type 8): a procedure of a module the user names, called from
// expressions under ":EXT.". The module, the procedure and the runtime location are stored and
// checked only: nothing here loads, opens or runs what they name. Port names are ASCII only.
class TExternalProcWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TExternalProcWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    // Attribute numbers within the kind; Is Active exists in the active kind's tree only.
    enum : uint32_t {
        kType = 1,
        kModule = 2,
        kProcedure = 3,
        kRuntimeLocation = 4,
        kTracingLevel = 6,
        kPartitionable = 7,
        kIsActive = 8,
    };
    // Values of Type: a COM component (no runtime location) or a module of the procedure interface.
    enum : int { kTypeCOM = 1, kTypeProcInterface = 2 };

    TExternalProcWidget() { m_objectType = 8; }
    ~TExternalProcWidget() override = default;

    // The base import; on success the property counter restarts at 1. 1, or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // The base handling; an imported property moves the property counter on.
    TRepositObject* handleElement(TImportContext* context) override;
    // A call of the procedure in an expression under ":EXT" (resolveWidgetCall): result is this
    // transformation when the call fits its ports, else null.
    void functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                        TRepWidget** result) override;
    // ":EXT." and the instance name.
    QvUString getQualifiedName() const override;
    int isAsciiFieldNameOnly() const override { return 1; }
    // ":EXT".
    const QvUString* getQualifier() const override;
    // Is Active as an integer; 0 where the tree has no such attribute (the passive kind).
    int getActive() const;

    // ---- initialisation properties ----
    // The two built-in properties in place of any held before.
    void setInitProps() override;
    using TRepWidget::setInitProps;
    // 1 when a property of that name may be made; else 0 with the reason on the table.
    int canCreateInitProperty(const QvUString& name);
    // 1 with out set to the live property of that name; else 0 (out null), reason on the table.
    int canFindInitProperty(const QvUString& name, TRepInitProp*& out);
    // A user property with the next index (above 20) and id: 0, or -1 with the reason on the table.
    int iCreateInitProperty(const QvUString& name, const QvUString& value, const QvUString& description);
    // Any property's value; the property is marked modified. 0, or -1.
    int iUpdateInitPropertyValue(const QvUString& name, const QvUString& value);
    // User properties only: 0, or -1 with the reason on the table.
    int iUpdateInitPropertyDescription(const QvUString& name, const QvUString& description);
    int iDeleteInitProperty(const QvUString& name);
};

// Source Qualifier (widget type 3).
class TDataSrcQualWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TDataSrcQualWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TDataSrcQualWidget() { m_objectType = 3; }
    ~TDataSrcQualWidget() override = default;

    // With force 0 nothing happens (0); otherwise the ports are generated again (1).
    int updatePortsIfNeeded(TWidgetInstance* instance, int force) override;
};

// Update Strategy (widget type 4).
class TDataDrivenWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TDataDrivenWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TDataDrivenWidget() { m_objectType = 4; }
    ~TDataDrivenWidget() override = default;

    // 1 when rejected rows are forwarded.
    int forwardRejectedRows() const override;
};

// Expression (widget type 5).
class TExpressionWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TExpressionWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TExpressionWidget() { m_objectType = 5; }
    ~TExpressionWidget() override = default;
};

// Stored Procedure (widget type 6).
class TSPWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSPWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TSPWidget() { m_objectType = 6; }
    ~TSPWidget() override = default;

    // An unconnected ":SP" call of this procedure (resolveWidgetCall): result is this procedure
    // when the call fits its ports, else null. args: null-terminated, each an XMetadataBase.
    void functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                        TRepWidget** result) override;
    // ":SP." and the instance name; empty (reported) while the instance name is.
    QvUString getQualifiedName() const override;
    // ":SP".
    const QvUString* getQualifier() const override;
    // "Stored Procedure Type": 1 target pre-load, 2 target post-load, 3 normal, 4 source
    // pre-load, 5 source post-load; 0 (reported) without the attribute.
    uint32_t getSPType() const;
};

// Sequence (widget type 7).
class TSeqWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSeqWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TSeqWidget() { m_objectType = 7; }
    ~TSeqWidget() override = default;

    int isObjectCachable() const override { return 1; }
    int isInputAllowed() const override { return 0; }
    int isOutputAllowed() const override { return 1; }
    // With flag kKeepCurrentValue the current value outlives the replacement.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    static constexpr uint32_t kKeepCurrentValue = 0x1000000;
};

// Aggregator (widget type 9).
class TAggregateWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TAggregateWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TAggregateWidget() { m_objectType = 9; }
    ~TAggregateWidget() override = default;
};

// Filter (widget type 10).
class TFilterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TFilterWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TFilterWidget() { m_objectType = 10; }
    ~TFilterWidget() override = default;
};

#include "reposit/transformations/lkpcond.h"
class TLookupInstance;

// Lookup Procedure (widget type 11). Its attributes are found by their number within the kind
// (kLookup... below); its condition pairs lookup ports with input ports.
class TLookupWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TLookupWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    enum : uint32_t {
        kSqlOverride = 1,
        kTableName = 2,
        kCachingEnabled = 3,
        kMultipleMatch = 4,
        kCondition = 5,
        kConnection = 6,
        kSourceType = 7,
        kRecacheIfStale = 8,
        kTracingLevel = 9,
        kCacheDirectory = 10,
        kCacheInitialize = 11,
        kCachePersistent = 12,
        kDataCacheSize = 13,
        kIndexCacheSize = 14,
        kDynamicCache = 15,
        kCacheFilePrefix = 16,
        kRecacheFromSource = 17,
        kInsertElseUpdate = 18,
        kUpdateElseInsert = 19,
        kDatetimeFormat = 20,
        kThousandSeparator = 21,
        kDecimalSeparator = 22,
        kCaseSensitive = 23,
        kNullOrdering = 24,
        kSortedInput = 25,
        kOutputOldValue = 26,
    };
    // Port-type bits a lookup uses.
    enum : int { kPortInput = 1, kPortOutput = 2, kPortReturn = 4, kPortLookup = 8, kPortNewRow = 0x800 };

    TLookupWidget() { m_objectType = 11; }
    ~TLookupWidget() override = default;

    // ---- expressions ----
    // A call of the lookup inside an expression: args is a null-ended array of XMetadataBase*,
    // one per argument. out is this transformation when the call fits, else null; the reason goes
    // to the trace log when one is set.
    void functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                        TRepWidget** out) override;
    // The port a call answers: 0 found, -1 none or ambiguous (port null).
    short getReturnParam(TWidgetField*& port) const override;
    // ":LKP." and the instance name.
    QvUString getQualifiedName() const override;
    const QvUString* getQualifier() const override;
    int hasFormat() const override { return 1; }
    int usesFlatFile() const override;
    int hasDynamicLookupCache() const override;

    // ---- attributes of the definition's own tree (0 when missing, which is reported) ----
    int isDynLookupCache() const;
    int isInsertElseUpdate() const;
    int isUpdateElseInsert() const;
    // Clears list and appends the live lookup ports: 0, or -1 when list is null.
    short getLookupFieldList(RWTValOrderedVector<TWidgetField*>* list) const;

    // ---- flat-file lookup source ----
    virtual void makeFlatFileWidget();
    // A default flat-file description, unless there is one and force is 0.
    virtual void initializeFlatFileObject(int force);

    // ---- tokenisers; they append new strings that the caller owns and frees ----
    // Operands, comparison operators and conjunctions of a condition. Always 0.
    static int getExprTokens(const QvUString& text, RWTPtrOrderedVector<QvUString>& out);
    // SELECT, then per column the expression, AS and the alias, then the FROM clause. mode 0 the
    // current grammar, 1 the older one. 0, or -1 for a text the grammar refuses or another mode.
    // The text is only taken apart: nothing here runs it or builds SQL from it.
    [[nodiscard]] static int tokeniseLookupOverride(const QvUChar* text, RWTPtrOrderedVector<QvUString>* out,
                                                    int mode);

    // ---- conditions and dynamic-cache ports ----
    // The condition (the instance's override when an instance is given) as records the caller
    // owns; the list is emptied (records freed) first.
    void getConditions(RWTPtrOrderedVector<TLUCondition>& out, TLookupInstance* instance) const;
    // The ports the condition names, lookup side and input side alternating.
    void getConditionPorts(RWTValOrderedVector<TTableField*>& out, TLookupInstance* instance) const;
    void getConditionPorts(RWTValOrderedVector<TTableField*>& out, TRepObjectAttr* tree) const;
    // 0, also for an empty condition; -1 for a malformed condition or an unknown port name.
    [[nodiscard]] int fetchConditionPorts(RWTValOrderedVector<TTableField*>& out, TRepObjectAttr* tree) const;
    int isConditionPort(const TTableField* port, TLookupInstance* instance) const;
    static int isConditionPort(const TTableField* port, const RWTValOrderedVector<TTableField*>& ports);
    // The first live dynamic-cache row-state port: 0, or -1 (port null).
    [[nodiscard]] int getNewLookupRowField(TWidgetField*& port) const;
    // The live port the lookup port's association names. noAssociation is 1 when it has none
    // (0 returned). -1 when the id names no live port.
    [[nodiscard]] int getAssociatedUpdatePort(const TTableField* port, int& noAssociation,
                                              TWidgetField*& out) const;
    // Associates each lookup port with the input port of its first "=" condition: 1 when one
    // changed, else 0.
    [[nodiscard]] int updateAssociatePorts(TLookupInstance* instance);
    void resetReturnPorts();
    void resetAssociatePorts();
    // Adds or removes NewLookupRow as the cache turns dynamic or static: 1 when the ports changed.
    int updatePortsAndLinks(TWidgetInstance* instance) override;
    // After the base replacement, associations point at this transformation's own ports.
    [[nodiscard]] int replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

  protected:
    // Enable or disable the attributes that depend on the one changed; value is the new value.
    virtual void cachingEnabledAttChanged(const QvUChar* value, TRepObjectAttr* root);
    virtual void dynamicLookupCacheAttChanged(const QvUChar* value, TRepObjectAttr* root);
    virtual void cachePersistentAttChanged(const QvUChar* value, TRepObjectAttr* root);

  private:
    int intAttribute(uint32_t number) const;
    [[nodiscard]] static int tokeniseLookupOverride712(const QvUChar* text,
                                                       RWTPtrOrderedVector<QvUString>* out);
    [[nodiscard]] static int tokeniseLookupOverride711(const QvUChar* text,
                                                       RWTPtrOrderedVector<QvUString>* out);
    int checkConditions(TRepObjectAttr* condition, int dynamic, zostream* log, QvUString* error,
                        const QvUChar* prefix) const;
    int checkDynamicPorts(zostream* log, QvUString* error, const QvUChar* prefix) const;
};

// Joiner (widget type 12). Master ports carry the 0x40 bit, detail ports lack it.
class TJoinerWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TJoinerWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TJoinerWidget() { m_objectType = 12; }
    ~TJoinerWidget() override = default;

    // Appends the words and operators of a join condition (new texts the caller owns). Blanks
    // separate words; "=", "<", ">" and "!" are operators, taking a following ">" or "=" along.
    // The last token is appended even when empty. 0.
    static int getExprTokens(const QvUString& condition, RWTPtrOrderedVector<QvUString>* tokens);
    // The live ports of exact types, in port order: master inputs (0x43, then 0x41), detail
    // inputs (3, then 1) and outputs (0x43, then 3). An empty result is reported.
    void getInputPortListOfInner(RWTValOrderedVector<TWidgetField*>* list) const;
    void getInputPortListOfOuter(RWTValOrderedVector<TWidgetField*>* list) const;
    void getOutputPortList(RWTValOrderedVector<TWidgetField*>* list) const;

  protected:
    // Only "=" joins.
    static int isValidOperator(const QvUChar* token);

  private:
    void collectPorts(RWTValOrderedVector<TWidgetField*>* list, int firstType, int secondType) const;
};

// Normalizer (widget type 14). An ordinary normalizer owns its record layout (a source with its
// database definition); a VSAM one follows the associated source it refers to.
class TNormalWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TNormalWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TNormalWidget() { m_objectType = 14; }
    // The layout is owned: copies are made through the deep copy only.
    TNormalWidget(const TNormalWidget&) = delete;
    TNormalWidget& operator=(const TNormalWidget&) = delete;
    ~TNormalWidget() override;

    // The kind's own archive block (the layout and the field-id counter).
    void writeKindBlock(QvArchive& ar) const;
    void readKindBlock(QvArchive& ar);

    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    void onPostCreate(int phase, TImportContext* context) override;

    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    void setShortSkirtsIds() override;

    int isGeneratedDSQ() const override { return isVSAM(); }
    TRepTable* getAssociatedSource() const override;
    // Only a VSAM normalizer takes another source: the layout of an ordinary one is its own.
    void setAssociatedSource(TRepTable* source) override;
    // The layout the ports are bound to, whichever form.
    TRepTable* getPortBindingSource() const override;
    [[nodiscard]] int replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int updatePortsIfNeeded(TWidgetInstance* instance, int force) override;
    // 1 when ports were generated, 0 without a layout (the ports stay as they were).
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override;
    int canBeReusable() override;

    int isVSAM() const { return m_assocSourceId != 0 ? 1 : 0; }
    uint32_t nextNormFieldId() { return ++m_highestNormFieldId; }
    // The counter becomes the highest live field id of the layout (from field; null: the whole).
    void setHighestNormFieldId(TSourceField* field);
    // Fields from field on without an id get the next ones; 0.
    int assignNormFieldIds(TSourceField* field);
    // A VSAM normalizer's ports follow the copied source's field ids; 1.
    int fixNormalizerFieldIdsProperty(TDeepCopy* copyEngine);
    TRepSource* getNormSource() const { return m_normSource; }
    // Takes source as the ordinary normalizer's own layout, freeing the one held.
    void setNormSource(TRepSource* source);
    uint32_t getHighestNormFieldId() const { return m_highestNormFieldId; }
    // The layout's fields before a save: each once, each valid for the layout. 1, or 0 with the
    // reason on the log (a field met twice also in error).
    int validateLayout(zostream* log, QvUString* error);

  private:
    // Frees an owned layout (through its database definition when it has one).
    void freeOwnedSource();

    TRepSource* m_normSource = nullptr;  // owned when ordinary; a VSAM normalizer's is not
    uint32_t m_highestNormFieldId = 0;
};

// Router (widget type 15). One input group, the output groups and a default group; every output
// group holds one output port per input port, which keeps that input port's id in m_kindFlags.
class TRouterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TRouterWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TRouterWidget();
    ~TRouterWidget() override = default;

    // Stage 2 of an import generates the output ports.
    void onPostCreate(int phase, TImportContext* context) override;
    int hasGroups() const override { return 1; }
    // The base's replacement, then every output port's input-port reference re-pointed to this
    // router's port: by id under REPLACE_BY_ID, else by exact name. 1, or 0.
    [[nodiscard]] int replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    // Brings the output ports in line with the input ports and output groups: a port whose group
    // and input port survive keeps its id, description and attributes; the others end deleted
    // behind the live ports. 0, or -1 (reported) without a cache manager, ports or groups.
    [[nodiscard]] virtual int updatePorts(TCacheManager* cacheManager);
    // Appends a new output port for every live group of groups by every live input port.
    virtual void getUpdatedPorts(const RWTValOrderedVector<TWidgetField*>* inputs,
                                 RWTValOrderedVector<TWidgetField*>* made,
                                 const TTableGroupSortedVector* groups);
    // Appends the live ports of type exactly input, putting those without a group into the input
    // group; the number of entries afterwards.
    virtual int getInputPorts(RWTValOrderedVector<TWidgetField*>* list, TCacheManager* cacheManager);
    // The first group with the input bit, else a new "INPUT" group; null when that fails.
    virtual TTableGroup* getInputGroup(TCacheManager* cacheManager);
    virtual TTableGroup* createInputGroup(TCacheManager* cacheManager);
    // A new output port (the caller's) copying input into the group, without an id yet.
    virtual TWidgetField* createOutPort(const TWidgetField* input, uint32_t groupId);
    // What the generated port takes from its input port goes to the existing port.
    virtual void copyPortChanges(const TWidgetField* generated, TWidgetField* existing);
};

// Rank (widget type 26).
class TRankWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TRankWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TRankWidget() { m_objectType = 26; }
    ~TRankWidget() override = default;
};

// Mapplet (widget type 44): the face of a mapplet's mapping in the transformation model. Its
// ports stand for the ports of the mapping's Input and Output transformations.
class TMappletWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMappletWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TMappletWidget() { m_objectType = 44; }
    // Deletes a held mapping, clearing its link back first; an attached one is left alone.
    ~TMappletWidget() override;

    // The mapplet's mapping, or null. A mapping this transformation made, copied or read is held
    // (deleted with it); one attached through setMapping stays its attacher's.
    TLoaderMapping* getMapping() const { return m_mapping; }
    // Attaches a mapping held elsewhere, letting go of the one held before.
    void setMapping(TLoaderMapping* mapping);
    // Takes mapping as this transformation's own, deleting the one held before.
    void adoptMapping(TLoaderMapping* mapping);
    // Which Input port feeds which Output port; null until the mapping builds it. Held here.
    RWTPtrOrderedVector<TMappletIOFldPair>* getIOFieldPairs() const { return m_ioFieldPairs.get(); }
    // Takes pairs (may be null), deleting the list held before and what it held.
    void setIOFieldPairs(RWTPtrOrderedVector<TMappletIOFldPair>* pairs);

    // ---- repository-object operations ----
    // Keeps this transformation's own mapping, pair list and SDK interface object.
    void bitwiseCopy(const TRepositObject* source) override;
    // Each saves the mapping with the transformation; the host's result (0 saved).
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    void setParentLocked(int locked) override;
    // 0 reverted (or already), -1 not. Flags: 0x1 and 0x2 ask no confirmation, 0x2 also skips
    // the existence test and the dependency analysis, 0x8 silent when gone.
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    // Alone, a mapplet is exported as its mapping; inside its mapping's export, as itself.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // The element's end refuses a mapplet transformation that no MAPPLET gave its mapping.
    void onPostCreate(int pass, TImportContext* context) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int fileArg, int toGlobal,
                               int toLocal) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int fixDependencies(TDeepCopy* copyEngine) override;
    void changeStatus() override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    [[nodiscard]] int fixShortcut(TDeepCopy* copyEngine, int flag) override;
    // Handed to the mapping only; 1.
    int getDependents(TDepedencycollector* collector) override;
    void setVersionNumber(uint32_t version, int flag) override;
    void fixVersionProps() override;
    int getIsInvalidated(int flag) const override;
    void setInvalidated(int invalidated) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& name, int mode, const QvUChar* prefix) override;
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                    int flag) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                      TRepObjectAttr* root) override;
    void setShortSkirtsIds() override;
    int hasGroups() const override { return 1; }
    void setPartOfShortCut(int part) override;
    void propagateParentID(uint32_t id, uint32_t version, int flag) override;
    void propagateRefTime(uint32_t time) override;
    // Ports are the mapping's to rebuild: only flag bit 2 replaces them here.
    [[nodiscard]] int replaceFields(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;

    // ---- operations of mapplets, in slot order ----
    // A new mapping for a mapplet that has none: 0, or -1 when it has one already.
    [[nodiscard]] virtual int createNewMapping(TCacheManager* cacheManager);
    // insertRep's result.
    [[nodiscard]] virtual int validateAndInsert(zostream* log);
    // 1 when an instance of the mapping changes the number of rows (filters, aggregators, ...).
    virtual int isActive();
    // 1 when the mapping has a source qualifier of a kind that reads rows itself.
    virtual int isSource();

    // The mapplet's mapping id.
    uint32_t getMappingId() const { return m_assocSourceId; }
    // "Is Active": 1 when it holds a non-zero integer.
    int getActive() const;
    void setActive(int active);
    int isActiveForTC();
    int hasInputGroups();
    int hasSortedAgg();
    int hasNonPartitionableAEP();
    // The Input or Output instance the mapplet port stands for, or null; kept by the mapping.
    TWidgetInstance* findGroupInstance(const TTableField* port) const;
    // That instance's name and description: 1, or 0 without one.
    int getGroupName(const TTableField* port, QvUString& name, QvUString& description) const;
    // The mapplet input port that feeds the mapplet output port, or null.
    TTableField* getCorrespondingInputField(const TTableField* port) const;

  private:
    [[nodiscard]] int saveMapplet(zostream* log, int update);
    [[nodiscard]] int revertFromStored(TRevertManager* manager, uint32_t flags, TRepositoryBase* repository);
    // Gives up the mapping without deleting it.
    TLoaderMapping* releaseMapping();

    TLoaderMapping* m_mapping = nullptr;  // see getMapping
    bool m_ownsMapping = false;
    std::unique_ptr<RWTPtrOrderedVector<TMappletIOFldPair>> m_ioFieldPairs;

  public:
    // The block of its own: the mapping (tag 0), when there is one.
    static const QvField<TMappletWidget> s_kindFields[1];
};

// Application Source Qualifier (widget type 45). Its overrides and filters are kept as text only.
class TERPDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TERPDSQWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TERPDSQWidget() { m_objectType = 45; }
    ~TERPDSQWidget() override = default;

    // TABLEATTRIBUTE elements wait for pass 16 of the import, which sets them.
    TRepositObject* handleElement(TImportContext* context) override;
    void onPostCreate(int phase, TImportContext* context) override;
    int hasFieldAttributes() const override { return 1; }
    // With force 0 nothing happens (0); otherwise the ports are generated again (1).
    int updatePortsIfNeeded(TWidgetInstance* instance, int force) override;
};

// Input Transformation (widget type 46).
class TInputWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TInputWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TInputWidget() { m_objectType = 46; }
    ~TInputWidget() override = default;

    void bitwiseCopy(const TRepositObject* source) override;
    // Nothing to check: 1.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& name, int mode, const QvUChar* prefix) override;
    // Every port must be an output port: 22149 and 2 at the first that is not.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                    int flag) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                      TRepObjectAttr* root) override;
};

// Output Transformation (widget type 47).
class TOutputWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TOutputWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TOutputWidget() { m_objectType = 47; }
    ~TOutputWidget() override = default;

    void bitwiseCopy(const TRepositObject* source) override;
    // Nothing to check: 1.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& name, int mode, const QvUChar* prefix) override;
    // Every port must be an input port: 22149 and 2 at the first that is not.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                    int flag) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                      TRepObjectAttr* root) override;
};

// Advanced External Procedure (widget type 50): an external procedure that may change the number
// of rows. It has no return port and cannot be called from an expression.
class TActiveExternalProcWidget : public TExternalProcWidget {
    QV_DECLARE_SERIAL(TActiveExternalProcWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    TActiveExternalProcWidget() { m_objectType = 50; }
    ~TActiveExternalProcWidget() override = default;

    void bitwiseCopy(const TRepositObject* source) override;
    // The external procedure's checks on every attribute, whatever mode and prefix are given;
    // then Is Active is forced to "1", disabled and hidden.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& name, int mode, const QvUChar* prefix) override;
    // Ports are input, output or both: 22149 and 2 at the first that is not.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                    int flag) override;
    // No transformation answers the call: result is null.
    void functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                        TRepWidget** result) override;
    // The instance name, without a qualifier.
    QvUString getQualifiedName() const override;
    // The empty text.
    const QvUString* getQualifier() const override;
    int getActive() const { return TExternalProcWidget::getActive(); }
};

// The members of the source qualifiers generated for one source definition (XML, SDK, MQ): the
// associated source is referred to, never owned.
#define REPOSIT_ASSOCIATED_SOURCE_KIND                                                                    \
    REPOSIT_WIDGET_KIND_ARCHIVE                                                                           \
    REPOSIT_WIDGET_KIND_RULES                                                                             \
                                                                                                          \
  public:                                                                                                 \
    void writeKindBlock(QvArchive& ar) const;                                                             \
    void readKindBlock(QvArchive& ar);                                                                    \
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode)      \
        override;                                                                                         \
    [[nodiscard]] int constructUsing(TImportContext* context) override;                                   \
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override; \
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;            \
    void changeReposit(TRepositoryBase* repository) override;                                             \
    void setShortSkirtsIds() override;                                                                    \
    int isGeneratedDSQ() const override {                                                                 \
        return 1;                                                                                         \
    }                                                                                                     \
    TRepTable* getAssociatedSource() const override;                                                      \
    void setAssociatedSource(TRepTable* source) override;                                                 \
                                                                                                          \
  private:                                                                                                \
    TRepSource* m_associatedSource = nullptr; /* not owned */                                             \
                                                                                                          \
  public:

// XML Source Qualifier (widget type 55).
class TXMLDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TXMLDSQWidget)
    REPOSIT_ASSOCIATED_SOURCE_KIND

    TXMLDSQWidget();
    ~TXMLDSQWidget() override = default;

    int hasGroups() const override { return 1; }
    // Groups and ports again from the associated source: 1, or 0 without one (nothing changes).
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override;

    // The grouped generation the XML and SDK qualifiers share; keyPorts makes generated keys of a
    // source's generated primary keys.
    static int generateGroupedPorts(TRepWidget& widget, TRepSource* source, int keyPorts,
                                    TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                                    TWidgetFieldRefList* generated);
};

// MQ Source Qualifier (widget type 56).
class TMQDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMQDSQWidget)
    REPOSIT_ASSOCIATED_SOURCE_KIND

    TMQDSQWidget() { m_objectType = 56; }
    ~TMQDSQWidget() override = default;

    TRepositObject* handleElement(TImportContext* context) override;
    int hasFieldAttributes() const override { return 0; }
    // The ports again, one per live field of the associated source, with their message roles.
    void populateFields();
    // Message-id (field property 12) and message-data (30) ports get their port-type bits.
    void assignPortProperties();
};

// Sorter (widget type 80).
class TSorterWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSorterWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TSorterWidget() { m_objectType = 80; }
    ~TSorterWidget() override = default;

    // While Distinct is on, a new port becomes a key too. 1.
    int onAddPort(TTableField* port) override;
};

// App Multi-Group Source Qualifier (widget type 84): the qualifier of a plug-in source.
class TSDKDSQWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TSDKDSQWidget)
    REPOSIT_ASSOCIATED_SOURCE_KIND

    TSDKDSQWidget();
    ~TSDKDSQWidget() override = default;

    int hasGroups() const override { return 1; }
    int generatePorts(TWidgetFieldRefList* added, TWidgetFieldRefList* removed,
                      TWidgetFieldRefList* generated) override;
    // The associated source's database type and subtype; 0 without one. The table model's
    // constant forms keep answering 0.
    virtual uint32_t getDbType();
    virtual uint32_t getDbSubType();
    using TRepWidget::getDbSubType;
    using TRepWidget::getDbType;
};

// Transaction Control (widget type 92).
class TTransControlWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TTransControlWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE
    REPOSIT_WIDGET_KIND_RULES

  public:
    TTransControlWidget() { m_objectType = 92; }
    ~TTransControlWidget() override = default;
};

class TRepTemplate;

// Custom Transformation (widget type 97): a module the user names processes the rows; its ports
// sit in input groups and output groups. A template (a plug-in's) may fix some attributes and
// brings a validation library of its own. Active or passive by its Is Active attribute.
class TMGExternalProcWidget : public TRepWidget {
    QV_DECLARE_SERIAL(TMGExternalProcWidget)
    REPOSIT_WIDGET_KIND_ARCHIVE

  public:
    // Attribute numbers within the kind (8 is never created).
    enum : uint32_t {
        kModuleIdentifier = 1,
        kFunctionIdentifier = 2,
        kRuntimeLocation = 3,
        kTracingLevel = 4,
        kIsPartitionable = 5,
        kInputsMustBlock = 6,
        kIsActive = 7,
        kUpdateStrategy = 9,
        kTransformationScope = 10,
        kGenerateTransaction = 11,
        kOutputIsRepeatable = 12,
    };
    // The templates of the XML reader and writer transformations: their export carries a checksum.
    enum : uint32_t { kXMLReaderTemplate = 302001, kXMLWriterTemplate = 302002 };

    TMGExternalProcWidget();
    ~TMGExternalProcWidget() override = default;

    // ---- repository-object operations ----
    // Requires another custom transformation; keeps this one's SDK interface object.
    void bitwiseCopy(const TRepositObject* source) override;
    // The transformation's element, with an empty CRCVALUE for the XML reader and writer
    // templates so that the export writes its checksum. 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Notes the older kind name, then the base import; Transformation Scope becomes "2". 1 or 0.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // After the base step: pass 0 turns an element read under the older kind name into an active
    // transformation with one default input and one default output group; otherwise the
    // imported groups are checked (each is input or output, at most one default of each).
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- rules ----
    // The template's marks, the active and passive rules, both identifiers and the return port's
    // place. 1 valid, 0 not.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUString& name, int mode, const QvUChar* prefix) override;
    // With a template, its validation library judges first: a non-zero verdict is the result.
    // Then the transformation's common validation.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUString& name,
                    int flag) override;
    // Stores the value; no attribute depends on another here. 0, or -1 without the attribute.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t number,
                                      TRepObjectAttr* root) override;
    [[nodiscard]] int getTracingLevel() const override;

    // ---- expressions ----
    // An unconnected call of this transformation (resolveWidgetCall) under the empty qualifier.
    void functionLookup(const QvUChar* qualifier, const QvUChar* name, void** args,
                        TRepWidget** result) override;
    // The qualified name unchanged: the qualifier is empty.
    QvUString getQualifiedName() const override;
    const QvUString* getQualifier() const override;

    // ---- groups and ports ----
    int hasGroups() const override { return 1; }
    // Whether a group may take position (1-based) among groups (live, in order): 1 allowed, 0
    // when it would come between the two groups of an input/output port, -1 when there are no
    // two groups around the position.
    [[nodiscard]] int iValidateOrderForGroup(const TTableGroupSortedVector& groups,
                                             uint32_t position) const override;
    // One port that is input and output at once, in the two groups, at the 1-based position (-1
    // the end). 0 with out set, or -1 with the reason on the transformation and no port left.
    [[nodiscard]] virtual int iCreateIOField(const QvUString& name, const QvUString& dataType,
                                             unsigned precision, int scale, TTableGroup* inputGroup,
                                             TTableGroup* outputGroup, int position, TTableField*& out);

    // ---- attributes ----
    // The table's checked setting, refusing Is Active (51443), which only setActiveFlag and the
    // import change. 0, or -1 with the reason on the transformation.
    [[nodiscard]] int iSetAttribute(uint32_t number, const QvUString& name, int byName, int valueKind,
                                    const QvUString& value) override;
    // The same checked setting on any tree of the kind (the transformation's or an instance's):
    // 0, or -1 with the reason in error.
    [[nodiscard]] static int setAttributeOf(TRepObjectAttr* tree, uint32_t number, const QvUString& name,
                                            int byName, int valueKind, const QvUString& value,
                                            QvUString& error);
    // The verdict of the template's validation library on object (the transformation's or an
    // instance's interface object), with the library's text; 0 without a template.
    int callTemplateValidation(IObject* object, QvUString& text) const;
    // The kind's name in older documents.
    static constexpr const QvUChar* kOlderKindName = u"Advanced External Procedure";
    // For each attribute of the template: with copyValues its value is copied into the tree (the
    // transformation's own when root is null); without, an attribute clients may not edit gets
    // the fixed and disabled marks. 0.
    int mergeAttsFromTemplate(const TRepTemplate* pluginTemplate, TRepObjectAttr* root, int copyValues);
    // Integer values of Is Active and of Update Strategy Transformation; 0 when missing.
    int getActive() const;
    int getUpdateTransformation() const;
    // Is Active "1" (active not 0) or "0", marked modified; the marks stay as they are.
    void setActiveFlag(int active);
    // 1 while an element read under the older kind name waits for its conversion.
    int isImportedAsAdvancedEP() const { return m_importedAsAdvancedEP; }

    // Initialisation properties
    // The same family as the external procedure's, with the same answers.
    void setInitProps() override;
    using TRepWidget::setInitProps;
    TRepositObject* handleElement(TImportContext* context) override;
    int canCreateInitProperty(const QvUString& name);
    int canFindInitProperty(const QvUString& name, TRepInitProp*& out);
    int iCreateInitProperty(const QvUString& name, const QvUString& value, const QvUString& description);
    int iUpdateInitPropertyValue(const QvUString& name, const QvUString& value);
    int iUpdateInitPropertyDescription(const QvUString& name, const QvUString& description);
    int iDeleteInitProperty(const QvUString& name);

  private:
    // The import steps of onPostCreate; failures are reported through the context.
    void convertImportedAdvancedEP(TImportContext* context);
    void checkImportedGroups(TImportContext* context);

    int m_importedAsAdvancedEP = 0;
};
