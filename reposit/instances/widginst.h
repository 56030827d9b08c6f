#pragma once
// TWidgetInstance: one transformation placed in a mapping or mapplet. It binds a definition (a
// source, a target or a transformation) under an instance name and an id unique within its
// mapping, keeps its own copy of the definition's attributes and initialisation properties, the
// records of the links at its ports, and the work lists that the parsing of its expressions uses.
// The kinds (allinst1) override its virtual operations.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "reposit/instances/iparser.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepTable;
class TRepWidget;
class TRepSource;
class TLoaderMapping;
class TRepInitProps;
class TRepObjectAttr;
class TTableField;
class TMapOptions;
class TWidgetDependency;
class IRepositAttrObject;
class zostream;
class TPartitionType;
class TPartitionKeyRange;
class TSessWidgetInstance;
class TXMLNode;
class TXMLExportContext;
class TImportContext;

// A field met while an expression of the instance was parsed: a port of another instance and
// the local port made for it, under the parse context it was recorded in.
struct InstFld {
    TWidgetInstance* m_fromInstance = nullptr;  // none of the five is owned
    TTableField* m_fromField = nullptr;
    TWidgetInstance* m_toInstance = nullptr;
    TTableField* m_toField = nullptr;
    void* m_context = nullptr;
};

class TInstanceNameSpaces;

class TWidgetInstance : public TRepositObject {
    QV_DECLARE_SERIAL(TWidgetInstance)

  public:
    // Widget types the base class tells apart itself.
    enum : int { WIDGET_SOURCE = 1, WIDGET_TARGET = 2, WIDGET_JOINER = 12 };
    // Catalogue messages of the instance's checks.
    enum : int {
        MSG_HOST_ERROR = 205,
        MSG_DUPLICATE_NAME = 32820,
        MSG_NO_PORT = 51142,
        MSG_DELETED_PORT = 51143,
        MSG_FOREIGN_PORT = 51239,
        MSG_HAS_GROUPS = 51240,
        MSG_NO_GROUPS = 51241,
        MSG_BAD_GROUP = 51242,
        MSG_HASH_KEY_PORT = 51148,
        MSG_KEY_RANGE_PORT = 51149,
    };
    // Ids at or above this have been moved into the shortcut range.
    static constexpr uint32_t kShiftedIdBase = 0x7FFFFFFF;

    TWidgetInstance();
    // definition, mapping and repository are borrowed; name may be null.
    TWidgetInstance(const QvUChar* name, TRepTable* definition, TLoaderMapping* mapping,
                    TRepositoryBase* repository);
    // An instance owns its link records, options, attribute tree, initialisation properties and
    // parse lists: it is copied through the deep copy, never member-wise.
    TWidgetInstance(const TWidgetInstance&) = delete;
    TWidgetInstance& operator=(const TWidgetInstance&) = delete;
    ~TWidgetInstance() override;

    // ---- repository-object operations ----
    // Same runtime class and instance id.
    int operator==(const TRepositObject& other) const override;
    // Same runtime class; then by instance id.
    int operator<(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return static_cast<uint32_t>(m_widgetType); }
    uint32_t getObjectId() const override { return m_instanceId; }
    QvUString getDispName() const override { return m_name; }
    // The definition's answer; reported without a definition.
    int isReusable() const override;
    // Shares the tree with alike instances once read.
    void onPostCreate(int, TImportContext*) override;
    // Takes over the other instance's plain members; this instance keeps everything it owns,
    // its link records and parse lists included, and its own SDK interface object.
    void bitwiseCopy(const TRepositObject* source) override;
    int validateObject(zostream* log, QvUString& message, int flag) override;

    // ---- archive and XML forms ----
    // A reusable definition, a source or a target goes by id and widget type only unless the
    // archive asks for referenced objects in full.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // INSTANCE under parent, handed back through newNode when given: 0, or -1 when an attribute
    // or property element fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads INSTANCE into the mapping the import is filling: 1, or 0 with the import marked failed.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // TABLEATTRIBUTE and INITPROP children; the object that takes the element's own children.
    TRepositObject* handleElement(TImportContext* context) override;
    // The i-setters mark the mapping modified, so that its save writes the change.
    int iSetName(const QvUString& name) {
        keyChanging();
        m_name = name;
        markMappingChanged();
        return 0;
    }
    int iSetComments(const QvUString& text) {
        m_description = text;
        markMappingChanged();
        return 0;
    }
    void markMappingChanged() const;

    // ---- operations of instances, in slot order ----
    // Creates whichever of the link, option, input and output lists is missing: 0, or -1.
    [[nodiscard]] virtual int init();
    virtual void setShortSkirtsIds();
    [[nodiscard]] virtual int parse(const QvUString& text, TTableField* port, QvUString& outText,
                                    QvUString& outError, int flag);
    [[nodiscard]] virtual int parse(const QvUString& text, QvUString& outText, QvUString& outError,
                                    TRepObjectAttr* attribute);
    [[nodiscard]] virtual int parse(zostream* log, int flag);
    [[nodiscard]] virtual int parseDefaultValue(const QvUString& text, TTableField* port, QvUString& outText,
                                                QvUString& outError);
    // A copy of the definition's initialisation properties (transformations only).
    virtual void setInitProps();
    virtual uint32_t getFirstQVPropIndex() const { return 1; }
    virtual uint32_t getFirstUserPropIndex() const { return 20; }
    // Marks what the instance changed as overridden at the instance: modified attributes take
    // override scope 2, modified live initialisation properties kind 6. The argument is unused.
    virtual void updateOverrideScope(uint32_t scope);
    virtual int isSrcDatabaseQueryDefined() { return 0; }
    // The session instance's tree when the instance is bound into a session, else its own.
    virtual TRepObjectAttr* getAttributeRoot(uint32_t partitionId);
    // The same tree for reading only: the instance's may be shared with other instances.
    const TRepObjectAttr* readAttributeRoot(uint32_t partitionId) const;
    [[nodiscard]] virtual int changeAttribute(const QvUChar* name, TRepObjectAttr* attribute,
                                              uint32_t attributeId, TRepObjectAttr* root = nullptr);
    [[nodiscard]] virtual int revertAttribute(const QvUChar* name, int flag, TRepObjectAttr* attribute,
                                              uint32_t attributeId, TRepObjectAttr* root = nullptr);
    [[nodiscard]] virtual int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                           const QvUChar* name, int mode, const QvUChar* name2);
    // 2 without a definition, else the definition's answer.
    virtual int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                            int flag);
    virtual int preEditProps(TRepInitProps*) { return 1; }
    virtual int isGeneratedDSQ() const;
    virtual int isDSQWidget() const { return 0; }
    virtual void getAllDbTypes(RWTValOrderedVector<uint32_t>&) const {}
    virtual uint32_t getExtensionType() const { return 0; }
    virtual void nameLookup(TTableField*, const QvUString&) {}
    // 0 when an equal record (same four ids) is already held, else the list takes it: 1.
    virtual int addDependency(TWidgetDependency* dependency);
    virtual int onLinkPorts(TWidgetInstance*, TTableField*, TTableField*, int&, int) { return 1; }
    virtual int allowsMultipleInputGroups() const { return 0; }
    virtual int canRepartitionHere() { return 1; }
    // 1 when the instances upstream may be partitioned, 0 when not, -1 when a session extension
    // the answer rests on cannot tell.
    [[nodiscard]] virtual int canPartitionUpstream(TWidgetInstance*) { return 1; }
    virtual int hasPerGroupPartitions() const { return 0; }
    virtual int isAutoRepartitionPoint() { return 0; }
    virtual int forceRepartitionPoint() { return 0; }
    virtual int isActiveForTC();
    virtual int isTCWidget() const { return 0; }
    virtual int getTransformationScope(uint32_t) { return 0; }
    // Scope 1 ("Transaction").
    virtual int isInTransactionScope(uint32_t partitionId) {
        return getTransformationScope(partitionId) == 1 ? 1 : 0;
    }
    virtual int getInstTracingLevel(uint32_t) { return 2; }
    // Non-zero when the generated ports of the instance's transformation must be rebuilt from
    // source; the generated source-qualifier kinds answer, every other instance needs none.
    virtual int isRegenerateNeeded(TRepSource* /*source*/) { return 0; }
    // Empties list and answers -1: the base class has no input instances of its own to give.
    [[nodiscard]] virtual int iGetInputWdgInstList(RWTValOrderedVector<TWidgetInstance*>& list);
    // Appends every port whose input group is groupId (every port for 0).
    virtual void getGroupFieldList(RWTValOrderedVector<TTableField*>& list, uint32_t groupId);
    // The upstream qualifiers and multi-group transformations each input group reads from.
    virtual void findVirtualSources(RWTValOrderedVector<TWidgetInstance*>& out);
    virtual TWidgetInstance* findVirtualSourceForAGroup(const RWTValOrderedVector<TWidgetInstance*>* list);
    virtual int findVirtualSourceAux(TWidgetInstance*& out);
    // The ports of the hash keys of a group: 0, or -1 with the reason in error. A null port list
    // is made (the caller's).
    [[nodiscard]] virtual int getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error,
                                          int& flag, uint32_t groupId);
    // Fills list (nothing without one) with the partition types a partition point may take.
    virtual void getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t groupId, int a,
                                        int b, int c);
    virtual int getOutputIsRepeatable(uint32_t groupId);

    // ---- identity and plain members ----
    uint32_t getWidgetType() const { return static_cast<uint32_t>(m_widgetType); }
    uint32_t getWidgetId() const { return m_widgetId; }
    // Names another definition by id (a copy that arrives where its definition has a new id).
    void setWidgetId(uint32_t id) { m_widgetId = id; }
    uint32_t getWidgetVersion() const { return m_widgetVersion; }
    // Reported without a definition (answers 0 then).
    int getTableType() const;
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }
    TLoaderMapping* getMapping() const { return m_mapping; }
    TRepTable* getWidget() const { return m_widget; }
    QvUString getError() const { return m_error; }
    const QvUString& getInstanceName() const { return m_name; }
    void setInstanceName(const QvUString& name) {
        keyChanging();
        m_name = name;
    }
    void setInstanceId(uint32_t id) {
        if (id != m_instanceId) keyChanging();
        m_instanceId = id;
    }
    // The widget type as the archive or an import gives it, before a definition is bound.
    void setObjectType(uint32_t type) {
        if (static_cast<int32_t>(type) != m_widgetType) keyChanging();
        m_widgetType = static_cast<int32_t>(type);
    }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    // The name this instance and its non-reusable transformation last showed alike (empty until
    // they were read or saved together): the side that no longer shows it was renamed.
    const QvUString& getAgreedName() const { return m_agreedName; }
    void setAgreedName(const QvUString& name) { m_agreedName = name; }
    uint32_t getAssociatedInstanceId() const { return m_associatedInstanceId; }
    void setAssociatedInstanceId(uint32_t id) { m_associatedInstanceId = id; }
    // 1 when both instances came from the same mapplet instance (upper 16 bits of the ids).
    int isSameMapplet(const TWidgetInstance* other) const;
    int isVirtualSource();

    // ---- binding to the definition ----
    void setWidget(TRepTable* definition);
    // A copy of the definition's attribute tree, its status flags cleared.
    void setAttributes();
    // The instance's tree to write, or null: one it shares with alike instances is copied
    // first, so that they keep theirs, and the instance keeps it as its own from then on, since
    // the caller may hold on to it. Owned by the instance.
    TRepObjectAttr* getAttributes() const { return m_attributes.lend(); }
    // The tree for reading only (perhaps shared with other instances), or null.
    const TRepObjectAttr* readAttributes() const { return m_attributes.get(); }
    // 1 while the tree is shared with other instances (none of them has written it since).
    int isAttributeTreeShared() const { return m_attributes.isShared() ? 1 : 0; }
    // The instance's own initialisation properties, or null. Owned by the instance.
    TRepInitProps* getInitProps() const { return m_initProps.get(); }
    // Takes props, freeing the list held before.
    void setInitProps(TRepInitProps* props);
    // The session's instance object; borrowed, null when the instance is not bound into a session.
    void setSessionAttrObject(IRepositAttrObject* object) { m_sessionAttrObject = object; }
    IRepositAttrObject* getSessionAttrObject() const { return m_sessionAttrObject; }
    [[nodiscard]] int iSetAttribute(uint32_t attributeId, const QvUString& name, int byName, int valueKind,
                                    const QvUString& value);
    [[nodiscard]] int iGetAttribute(uint32_t attributeId, const QvUString& name, int byName, int valueKind,
                                    QvUString& value);

    // ---- options ----
    // Moves the options of the list that carry this instance's id to the instance: 0, or -1
    // without an options list.
    short setupOptions(RWTPtrOrderedVector<TMapOptions>& options);
    // Null only when init could not make it.
    RWTPtrOrderedVector<TMapOptions>* getOptions() const { return m_options.get(); }

    // ---- names ----
    // 1 when the name may be the instance's, else 0 with the reason in the error text.
    [[nodiscard]] int checkInstanceName(const QvUString& name, int checkDuplicates);
    [[nodiscard]] int canChangeInstanceName(const QvUString& name, int checkDuplicates) {
        return checkInstanceName(name, checkDuplicates);
    }
    // The same, with the duplicates found in spaces, made of this instance's mapping's list as it
    // is now: a caller checking every instance of a mapping takes one pass for all of them.
    int checkInstanceName(const QvUString& name, const TInstanceNameSpaces& spaces);
    // Sources, targets and all other instances each form a name space of their own.
    int checkDuplicateInstanceName(const QvUString& name);
    int checkDuplicateInstanceName(const QvUString& name, const TInstanceNameSpaces& spaces);
    // Instances the walk of checkDuplicateInstanceName looked at, over the process.
    static uint64_t duplicateNameVisits() { return s_duplicateNameVisits.load(std::memory_order_relaxed); }

    // ---- errors ----
    void setError(int messageNumber);
    void setError(const QvUString& text);
    // Sends a non-empty text to the host as message 205.
    void displayError(const QvUString& text) const;
    void clearError() { m_error.clear(); }
    void enableErrorDisplay(int on) { m_errorDisplay = on; }
    int isErrorDisplayEnabled() const { return m_errorDisplay; }

    // ---- port and group checks: 1, or 0 with the reason in the error text ----
    int isFieldValid(const TTableField* port);
    int canHaveGroups();
    int canNotHaveGroups();
    int isGroupNumberValid(int group);

    // ---- parsing ----
    void initializeForParsing(void* context);
    void getFieldNames();
    void cleanUpObjects(int force);
    int isInNewList(const InstFld* entry) const;
    RWTPtrOrderedVector<InstFld>* getParseFieldList() const { return m_parseFields.get(); }
    RWTPtrOrderedVector<InstFld>* getNewParseList() const { return m_newParseFields.get(); }
    const RWTValOrderedVector<QvUString>& getFieldNameList() const { return m_fieldNames; }
    void* getParseContext() const { return m_parseContext; }
    zostream* getTraceStream() const { return m_traceStream; }
    void setTraceStream(zostream* stream) { m_traceStream = stream; }
    int getHostMessageFlag() const { return m_hostMessages; }
    void setHostMessageFlag(int on) { m_hostMessages = on; }
    TRepWidgetInstanceParser& getParser() { return m_parser; }

    // ---- links ----
    // Null only when init could not make it. The list owns its records.
    RWTPtrOrderedVector<TWidgetDependency>* getDependencies() const { return m_dependencies.get(); }
    // Removes and deletes the first equal record: 1, or 0 when none is equal.
    int removeDependency(TWidgetDependency* dependency);
    int containsDependency(TWidgetDependency* dependency) const;
    // Appends the records that enter (input) or leave (output) this instance, in list order.
    void getInputDependencies(RWTValOrderedVector<TWidgetDependency*>* out) const;
    void getOutputDependencies(RWTValOrderedVector<TWidgetDependency*>* out) const;
    // A new list, the caller's, of the records selected by port id and other instance's id.
    RWTValOrderedVector<TWidgetDependency*>* getInputDependencies(uint32_t fieldId,
                                                                  uint32_t instanceId) const;
    RWTValOrderedVector<TWidgetDependency*>* getOutputDependencies(uint32_t fieldId,
                                                                   uint32_t instanceId) const;
    int isInputDependent(uint32_t fieldId, uint32_t fromInstanceId, uint32_t groupId) const;
    // The instance and port that feed port: 1, or 0 when nothing enters it.
    int getLeftFieldInfo(const TTableField* port, TTableField*& fromPort,
                         TWidgetInstance*& fromInstance) const;
    // Makes the records of the list that touch this instance (fetch): the result of rebuilding
    // the neighbour lists, or -1 without a link list.
    short setupDependencies(const RWTPtrOrderedVector<TWidgetDependency>& links);
    void initializeWidgetConnections();
    int isWidgetFieldConnected(uint32_t fieldId) const;
    int isWidgetFieldConnected(const TTableField* port) const;
    int isWidgetFieldProjected(uint32_t fieldId) const;
    int isWidgetFieldProjected(const TTableField* port) const;
    // Copies the link records of source (run while source is copied into this instance): 1.
    int copyLinks(TWidgetInstance* source, uint32_t flags);
    // Whether a pipeline ends between the two instances.
    static int isEndOfPipeline(TWidgetInstance* upstream, TWidgetInstance* downstream);
    // Rebuilds the input (bit 1) and output (bit 2) instance lists from the link records: 0, or
    // -1 when a link names an instance the mapping does not have.
    short prepareIOWidgetList(int which);

    // ---- deep copy and ids ----
    // Fills this fresh instance as a copy of source: links, options, attributes and
    // initialisation properties become its own copies. The definition comes from the engine;
    // without one it is a new copy of source's that the caller takes charge of (getWidget). With
    // flag 8 the definition pointer stays this instance's, for the caller to bind. 1, or 0.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Overwrites this instance's contents with source's; its id, mapping and definition stay. A
    // non-reusable definition takes source's attribute values (without an engine) and
    // initialisation properties; flag 0x200 rebuilds the links from source's; flag 4 leaves the
    // instance unmarked. 1, or 0.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Registers the instance id under its mapping with the engine: 1.
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    // Translates the instance and port ids of the link records after ids were allocated: 1, or 0
    // when a port id of a source or target end has no new id or the engine has no port map.
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // Gives a new instance its id (the mapping's next, or a process-wide counter safe across
    // threads when there is no mapping), then the definition's result; 0 without a definition.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void changeStatus() override;
    // The definition, as a child of kind 1: 1.
    int getDependents(TDepedencycollector* collector) override;

    // ---- neighbours and port lists ----
    // The caches prepareIOWidgetList fills; each neighbour once. Not owned by the caller.
    const RWTValOrderedVector<TWidgetInstance*>* getInputWidgetList() const { return m_inputInstances.get(); }
    const RWTValOrderedVector<TWidgetInstance*>* getOutputWidgetList() const {
        return m_outputInstances.get();
    }
    // Takes neighbour out of the input (which 1) or output (which 2) list.
    void dropNeighbour(const TWidgetInstance* neighbour, int which);
    int howManyRelatedWidgets(int flags) const;
    TWidgetInstance* getRelatedWidgetInstance(uint32_t instanceId) const;
    // One list of feeding instances per input group (every group for a target); out must be null
    // and becomes an array the caller deletes with delete[]. The number of lists.
    int getInputWidgetInstancesForGroups(RWTValOrderedVector<TWidgetInstance*>*& out);
    void getOutputWidgetInstancesForGroup(RWTValOrderedVector<TWidgetInstance*>& list,
                                          uint32_t outputGroupId);
    int isWidgetInputConnected();
    // New lists, the caller's: the ports at the far end of the selected links.
    RWTValOrderedVector<TTableField*>* getInputFieldList(uint32_t fieldId, uint32_t instanceId) const;
    RWTValOrderedVector<TTableField*>* getOutputFieldList(uint32_t fieldId, uint32_t instanceId) const;
    // One list per group of the definition (out stays null without groups); delete[] by the caller.
    void getAllTblFieldsByGroup(RWTValOrderedVector<TTableField*>*& out) const;
    void getDepTblFieldsByGroup(RWTValOrderedVector<TTableField*>*& out) const;
    [[nodiscard]] int createFieldsLists(TWidgetInstance* other, uint32_t inputGroupId,
                                        RWTValOrderedVector<TTableField*>& mine,
                                        RWTValOrderedVector<TTableField*>& theirs);
    [[nodiscard]] int createGroupList(uint32_t inputGroupId, TWidgetInstance* other,
                                      RWTValOrderedVector<uint32_t>* groups);

    // ---- partitions: the instance must be bound into a session ----
    uint32_t getNumberOfPartitions();
    void getPartitionIds(RWTValOrderedVector<uint32_t>& out);
    int isRepartitionPoint();
    uint32_t getPartitionType(uint32_t groupId);
    // ranges becomes an array of one list per partition (delete[] by the caller; the ranges stay
    // the partitions'). 0, or -1 with the reason in error.
    [[nodiscard]] int getKeyRanges(RWTValOrderedVector<TTableField*>*& ports,
                                   RWTValOrderedVector<TPartitionKeyRange*>*& ranges, QvUString& error,
                                   uint32_t groupId);
    QvUString getMappletInstName();

    // Bit 0: visited by the mapping's recursive instance validation.
    unsigned char m_validationMarks = 0;
    int m_virtualSourceVisited = 0;
    // Written and read only by the concatenation analysis of the mapping graph.
    uint32_t m_scratchInputCount = 0;

    // How many times an instance that a mapping's index took in has changed its id, name or
    // type: the mappings' indexes are built anew when it moved.
    static uint64_t indexedKeyChanges() { return s_indexedKeyChanges.load(std::memory_order_relaxed); }
    // A mapping's index took this instance in.
    void markKeyIndexed() const { m_keyIndexed = true; }

  protected:
    // Every write of the id, the name or the type comes here first.
    void keyChanging() {
        if (m_keyIndexed) s_indexedKeyChanges.fetch_add(1, std::memory_order_relaxed);
    }
    // The plain members of other; what this instance owns stays its own.
    void assignMembers(const TWidgetInstance& other);
    // The start of every kind's bitwise copy: the repository object's and the instance's fields of
    // a source of kind K, which it returns; null (reported) for any other object. The kind then
    // copies its own fields from it.
    template <class K>
    const K* copyInstanceFields(const TRepositObject* source) {
        if (!canCopyFrom(source, K::staticRuntimeClass())) return nullptr;
        TRepositObject::bitwiseCopy(source);
        const auto* other = dynamic_cast<const K*>(source);
        assignMembers(*other);
        return other;
    }
    // Common checks of a kind's bitwiseCopy: a distinct object of the kind.
    int canCopyFrom(const TRepositObject* source, const TRuntimeClass* kind) const;

    static inline std::atomic<uint64_t> s_indexedKeyChanges{0};
    static inline std::atomic<uint64_t> s_duplicateNameVisits{0};
    // The duplicate found, named in the error text: 0.
    int refuseDuplicateName(const QvUString& name);
    mutable bool m_keyIndexed = false;
    QvUString m_name;
    uint32_t m_instanceId = 0;
    uint32_t m_widgetId = 0;
    int32_t m_widgetType = 0;
    uint32_t m_widgetVersion = 0;
    QvUString m_description;
    QvUString m_agreedName;
    uint32_t m_associatedInstanceId = 0;
    TRepTable* m_widget = nullptr;                      // not owned
    TLoaderMapping* m_mapping = nullptr;                // not owned
    IRepositAttrObject* m_sessionAttrObject = nullptr;  // not owned
    std::unique_ptr<RWTPtrOrderedVector<TWidgetDependency>> m_dependencies;
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> m_inputInstances;   // instances not owned
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> m_outputInstances;  // instances not owned
    std::unique_ptr<RWTPtrOrderedVector<TMapOptions>> m_options;
    // Shared with alike instances until written; mutable since getAttributes gives a writable one.
    mutable TAttrTreeRef m_attributes;
    // The tree to write for a writer that keeps no pointer into it past its call, or null.
    TRepObjectAttr* ownAttributes() const { return m_attributes.edit(); }
    std::unique_ptr<TRepInitProps> m_initProps;
    // Frees a record of the parse field list with the port it made, when that port is still its own.
    void deleteParseRecord(InstFld* record) const;
    std::unique_ptr<RWTPtrOrderedVector<InstFld>> m_parseFields;
    std::unique_ptr<RWTPtrOrderedVector<InstFld>> m_newParseFields;
    RWTValOrderedVector<QvUString> m_fieldNames{10};
    void* m_parseContext = nullptr;
    zostream* m_traceStream = nullptr;  // not owned
    int m_hostMessages = 1;
    TRepWidgetInstanceParser m_parser;
    QvUString m_error;
    int m_errorDisplay = 1;
    // Connection flags of the definition's ports as this instance's links set them: 1 a link
    // enters the port, 2 one leaves it.
    std::unordered_map<const TTableField*, uint32_t> m_connectionFlags;
    // Ids of the attributes an INSTANCE element set: export writes them back whether or not
    // they differ from the definition's.
    std::unordered_set<uint32_t> m_xmlSetAttributes;

  private:
    short prepareInputWidgetList();
    short prepareOutputWidgetList();
    // The session instance the instance is bound to; reported when there is none.
    TSessWidgetInstance* sessionInstance() const;
    void createContainers();
    int selectInput(const TWidgetDependency& d, uint32_t fieldId, uint32_t instanceId) const;
    int selectOutput(const TWidgetDependency& d, uint32_t fieldId, uint32_t instanceId) const;
    // Set while the instance asks its inputs for a virtual source.
    bool m_virtualSourceSearch = false;
    TTableField* definitionPort(uint32_t fieldId) const;
    uint32_t connectionFlags(const TTableField* port) const;
    // The links by their ids, once they are many (addDependency).
    struct LinkIndex;
    std::unique_ptr<LinkIndex> m_linkIndex;
};

// The instances of a list by name space and name ignoring case, each key with the first two
// instances that hold it: whether another instance holds a name is one look-up. It reflects the
// list and the names when it was made; a rename or a change of the list afterwards is not seen.
class TInstanceNameSpaces {
  public:
    explicit TInstanceNameSpaces(const RWTValOrderedVector<TWidgetInstance*>& instances);
    // An instance other than self that holds the name in the name space of an instance of that
    // type, or null.
    const TWidgetInstance* other(const TWidgetInstance* self, const QvUString& name, uint32_t type) const;

  private:
    static std::u16string key(const QvUString& name, uint32_t type);
    std::unordered_map<std::u16string, std::pair<const TWidgetInstance*, const TWidgetInstance*>> m_holders;
};
