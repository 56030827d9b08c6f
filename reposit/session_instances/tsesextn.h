#pragma once
// Session extensions: the reader, writer or other plug-in extension that serves one session
// transformation instance, and its per-partition part; the (type, subtype, name) records listed
// to clients, and the links from transformation attributes to an extension. One class serves both
// as the plug-in's definition (no session) and as a session's copy of it.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"

template <class T>
struct QvField;
class TRepCnxRef;
class TRepConection2ExtnAttr;
class TRepDbtyp2Extension;
class TRepLibrary;
class TRepTmpl2Extension;
class TRepObjectAttr;
class TSessionInstance;
class TSessionTask;
class TSessWidgetInstance;
class TExtnPartition;
class TWidgtExtnAttr;

enum eSessExtnClassId : unsigned short {
    CLASSID_TRepSessionExtension = 506,
    CLASSID_TExtnPartition = 509,
    CLASSID_TWidgtExtnAttr = 557,
    // Listed to clients only: never created by id nor archived.
    CLASSID_TExtensionType = 0,
};

class TRepSessionExtension : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TRepSessionExtension)

  public:
    // Extension types.
    enum : uint32_t { kReader = 78, kWriter = 79, kTemplateExtension = 100, kLookupExtension = 103 };
    // Transformation kinds of the instance served.
    enum : uint32_t { kSourceKind = 1, kTargetKind = 2, kTemplateKind = 97 };
    // Flag word bits (0x02 is not used).
    enum : uint32_t {
        kHierarchical = 0x01,
        kHasFileInfo = 0x04,
        kPartitionable = 0x08,
        kTestLoad = 0x10,
        kCodePageDisplay = 0x20,
        kFileInfoDisplay = 0x40,
        kJavaPlugin = 0x80,
    };
    // Subtypes above this one come from plug-ins built with the plug-in kit.
    static constexpr uint32_t kSDKSubtypeFloor = 200000;
    // Reference levels of the attributes and references that take part in checks.
    enum : uint32_t { kSourceLevel = 3, kTargetLevel = 5, kDSQLevel = 9 };
    // Dependency kind of the connections the references name.
    static constexpr uint32_t kConnectionRefDependency = 0x4000;

    TRepSessionExtension();
    // The lists, the tree and the references belong to exactly one extension, so copies are made
    // through the copy operations only.
    TRepSessionExtension(const TRepSessionExtension&) = delete;
    TRepSessionExtension& operator=(const TRepSessionExtension&) = delete;
    ~TRepSessionExtension() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same source-qualifier instance id, transformation instance id, type and subtype.
    int operator==(const TRepositObject& other) const override;
    // By transformation instance id, then source-qualifier instance id, type and subtype.
    int operator<(const TRepositObject& other) const override;
    QvUString getDispName() const override { return m_name; }
    QvUString getObjectTypeName() const override { return m_name; }
    QvUString getExtraName() const override { return m_description; }
    // The extension's type and subtype, as the plug-in metadata and the repository's lists key it.
    uint32_t getObjectType() const override { return m_extnType; }
    uint32_t getObjectSubType() const override { return m_extnSubType; }
    // Same type and subtype, identical trees, and references and partitions identical one by one
    // (matched by connection number and partition id). identical is set to 1 first.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;

    // ---- copy: 1 done, 0 failed ----
    // A copy that keeps this extension's session binding while it copies; null when it fails.
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the definition from source (type, subtype, names, flags, rule words) and deep copies of
    // its lists; a session extension then makes one partition per partition of its instance.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Makes this extension equal to source (same type, subtype and list sizes), keeping partitions
    // whose ids match, deleting the others and copying the source's new ones.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The plain members; the owned lists and tree stay this extension's.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // 0, or -1 at the first failure.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void setShortSkirtsIds();
    // The connections of the references at the extension's level: base references that are not
    // partitionable, then the partitionable ones of each partition. 1.
    int getDependents(TDepedencycollector* collector) override;
    // Deletes the tree and the elements of every list (the lists stay); clears the instance keys.
    void clearObject();
    // Exchanges the definition (type, subtype, names, flags, rule words, lists and tree) with
    // other's; the session binding stays. What each list holds learns its new owner.
    void swapContent(TRepSessionExtension& other);

    // ---- XML and comparison come with the extension's XML ----
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    TRepositObject* handleElement(TImportContext* context) override;
    // ---- plug-in definition documents ----
    // Writes an EXTENSION element with everything the reader takes back, hidden-attribute links
    // included; the export context's parent object must be the plug-in. 0, or -1 at the first
    // child that fails (the element stays in the document).
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    // Reads the EXTENSION element's attributes: 1, or 0 with the context's error set.
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    // Files a child element; null for a child that failed (error set) or one not taken (no error).
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    // The checks once the element is complete; the first failure sets the context's error.
    void pluginOnPostCreate(TPluginImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int flag) override;
    // Reads one CONNECTIONREFERENCE into the existing reference it names: that reference, or null.
    TRepCnxRef* handleConnectionRef(TImportContext* context);
    // 1 when an instance-level extension carries changes of its own (references of its kind or
    // attributes), else 0.
    int isExtensionModified();
    // A target whose definition has no flat-file information: its file output is redirected.
    int isRedirectedFF() const;

    // ---- attribute interface ----
    // Partition 0: the extension's own tree; otherwise that partition's, or null.
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override;
    uint32_t getPartitionId(uint32_t index) override;
    // 1 valid, 0 not: the given tree (null: the extension's), every partition, the subtype-1000
    // rule, the attribute groups, the connection-dependent values.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* prefix, uint32_t scope,
                                   const QvUChar* partitionName) override;
    // 0, the refusing check's code, or -1 when the attribute is missing or its group forbids the
    // change. A member of a group set to "1" sets the other members to "0".
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    // Only an instance-level override reverts: its group takes the session extension's values.
    [[nodiscard]] int revertAttribute(const QvUChar* value, int unused, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    void setAttributes() override {}
    // The name of the session transformation instance served; empty without one.
    QvUString getObjectName() override;
    // The name of that instance's partition with the id; empty when there is none.
    QvUString getPartitionName(uint32_t partitionId) override;
    TRepositObject* getRepositObject() override { return this; }
    // A value set on the extension or a partition is an override at the extension's level: the
    // extension's changes are stamped (scope 4), and the session or session instance holding it
    // is marked modified.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;

    // ---- kind tests on the transformation kind ----
    int isSourceSessionExtension() const { return m_widgetType == kSourceKind ? 1 : 0; }
    int isTargetSessionExtension() const { return m_widgetType == kTargetKind ? 1 : 0; }
    int isTemplateSessionExtension() const { return m_widgetType == kTemplateKind ? 1 : 0; }
    // 1 when the repository lists an extension for the transformation kind; 0 when it cannot list.
    [[nodiscard]] int isWidgetSessionExtension() const;
    // A source qualifier's extension.
    int isDSQSessionExtension() const;

    // ---- attributes, validation and connections ----
    // File-name attributes that nobody set or overrode take names made from the instance name.
    void setupDefaultFilenames();
    virtual void updateOverrideScope(uint32_t scope);
    // Resolves every reference's connection through the session: 0, or -1 when one cannot be
    // fetched (those resolved so far stay).
    [[nodiscard]] virtual int getConnections();
    // 0 valid, non-zero not: attributes, references and the cross-partition reference checks.
    virtual int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* prefix,
                            int flag);
    // 1 when every examined attribute of the tree passes, else 0.
    int validateExtnAttrs(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* prefix,
                          uint32_t scope, const QvUChar* partitionName);
    // Values that a connection kind fixes are taken from the definition. Always 1.
    int validateAttrsBasedOnCnx();
    // The references in force for a partition (0: the base references that are not
    // partitionable); the caller deletes the list, not the references.
    RWTPtrOrderedVector<TRepCnxRef>* getRepCnxRef(uint32_t partitionId);
    // The reference with the number under the partition (empty: the base references), or null;
    // an unknown partition or a base-only reference asked under a partition sets error.
    TRepCnxRef* getRepCnxRef(const QvUString& partitionName, uint32_t connectionNumber,
                             const QvUString& contextName, QvUString& error);
    // 0, or -1 with the error set.
    [[nodiscard]] int iGetAttribute(uint32_t attrId, const QvUString& name, int byName,
                                    uint32_t partitionIndex, int valueKind, QvUString& out);
    // 0 when the extension links the transformation attribute (it is shown), else 1.
    int isWidgetAttrHiddenForExtension(uint32_t widgetTypeId, uint32_t attrId) const;
    // The run-time library for an operating-system type and level (1 or 2); empty when none.
    QvUString getLibraryName(uint32_t osType, uint32_t level) const;
    // ---- errors: kept, and while display is on also sent to the host ----
    void setError(int messageNumber);
    void setError(const QvUString& text);
    void displayError(const QvUString& text) const;
    void clearError() { m_error.clear(); }
    const QvUString& getError() const { return m_error; }

    // ---- the flag word: 1 or 0, except isJavaPlugin, which gives the bit ----
    int isHeirarchicalExtension() const { return (m_flags & kHierarchical) ? 1 : 0; }
    int hasFileInfo() const { return (m_flags & kHasFileInfo) ? 1 : 0; }
    virtual int isPartitionable() const { return (m_flags & kPartitionable) ? 1 : 0; }
    int hasTestLoadSupport() const { return (m_flags & kTestLoad) ? 1 : 0; }
    int needsCodePageDisplay() const { return (m_flags & kCodePageDisplay) ? 1 : 0; }
    int needsFileInfoDisplay() const { return (m_flags & kFileInfoDisplay) ? 1 : 0; }
    uint32_t isJavaPlugin() const { return m_flags & kJavaPlugin; }
    int isSDKPlugin() const { return m_extnSubType > kSDKSubtypeFloor ? 1 : 0; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    // The level of the attributes and references that belong to this extension: 3 source, 9
    // source qualifier, 5 target, else 0.
    uint32_t getAttrRefLevel() const;

    // ---- extension type names ----
    virtual QvUString getSessExtnTypeName() const { return getSessExtnTypeName(m_extnType); }
    // Empty, reported, for a type that has no name.
    static QvUString getSessExtnTypeName(uint32_t type);
    // The type named so, ignoring case; 0 when none.
    static uint32_t getSessExtnTypeFromName(const QvUString& name);

    // A new reference (class 528) owned by nobody yet, whose extension is this one.
    TRepCnxRef* createCnxRef();
    // A new partition owned by nobody yet, whose extension is this one.
    TExtnPartition* createExtnPartition();
    // The first partition with the id, or null.
    TExtnPartition* getExtnPartition(uint32_t partitionId) const;
    // Appends a partition (taken over) / a base reference (taken over) and makes this its owner.
    void addPartition(TExtnPartition* partition);
    void addCnxRef(TRepCnxRef* reference);

    uint32_t getExtnType() const { return m_extnType; }
    uint32_t getExtnSubType() const { return m_extnSubType; }
    void setExtnType(uint32_t type, uint32_t subType) {
        m_extnType = type;
        m_extnSubType = subType;
    }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    const QvUString& getRuntimeCheck() const { return m_runtimeCheck; }
    void setRuntimeCheck(const QvUString& text) { m_runtimeCheck = text; }
    int32_t getFileRule() const { return m_fileRule; }
    uint32_t getFileRuleFirst() const { return m_fileRuleFirst; }
    uint32_t getFileRuleSecond() const { return m_fileRuleSecond; }
    void setFileRule(int32_t rule, uint32_t first, uint32_t second) {
        m_fileRule = rule;
        m_fileRuleFirst = first;
        m_fileRuleSecond = second;
    }
    // The source-qualifier instance an imported source's extension belongs under; not archived.
    uint32_t getDsqWidgetType() const { return m_dsqWidgetType; }
    void setDsqWidgetType(uint32_t type) { m_dsqWidgetType = type; }
    const QvUString& getDsqInstanceName() const { return m_dsqInstanceName; }
    void setDsqInstanceName(const QvUString& name) { m_dsqInstanceName = name; }
    // The source-qualifier instance the extension belongs under.
    uint32_t getExtnId() const { return m_extnId; }
    void setExtnId(uint32_t id) { m_extnId = id; }
    uint32_t getSessWidgInstId() const { return m_sessWidgInstId; }
    void setSessWidgInstId(uint32_t id) { m_sessWidgInstId = id; }
    uint32_t getWidgetType() const { return m_widgetType; }
    void setWidgetType(uint32_t type) { m_widgetType = type; }
    // Owners: borrowed; null for a definition.
    TSessionTask* getSession() const { return m_session; }
    void setSession(TSessionTask* session) { m_session = session; }
    TSessionInstance* getSessionInstance() const { return m_sessionInstance; }
    void setSessionInstance(TSessionInstance* instance) { m_sessionInstance = instance; }
    void setRepository(TRepositoryBase* repository) { m_repository = repository; }
    // Owned by the extension; takes the tree and deletes the old one.
    void setAttributeRoot(TRepObjectAttr* root);
    // While display is on (after construction), a new error also goes to the host; import
    // switches it off for the extensions it creates.
    void enableErrorDisplay(int enable) { m_displayErrors = enable; }
    int isErrorDisplayEnabled() const { return m_displayErrors; }
    // The lists exist for the extension's whole life.
    RWTPtrOrderedVector<TRepCnxRef>* getCnxRefs() const { return m_cnxRefs; }
    RWTPtrOrderedVector<TExtnPartition>* getPartitions() const { return m_partitions; }
    RWTPtrOrderedVector<TRepLibrary>* getLibraries() const { return m_libraries; }
    RWTPtrOrderedVector<TRepDbtyp2Extension>* getAllowedDbTypes() const { return m_allowedDbTypes; }
    RWTPtrOrderedVector<TRepTmpl2Extension>* getAllowedTemplates() const { return m_allowedTemplates; }
    RWTPtrOrderedVector<TWidgtExtnAttr>* getWidgetAttrs() const { return m_widgetAttrs; }
    RWTPtrOrderedVector<TRepConection2ExtnAttr>* getHiddenAttrs() const { return m_hiddenAttrs; }

  private:
    // 1 when a reference or attribute level belongs to this extension's kind.
    int isRefWidget(uint32_t level) const;
    // The references and attributes at the extension's own level, as exported and compared.
    void ownLevelReferences(RWTPtrOrderedVector<TRepCnxRef>& out) const;
    void ownLevelAttributes(RWTValOrderedVector<TRepObjectAttr*>& out);
    static const QvField<TRepSessionExtension> s_fields[];
    static bool hasFileRule(const TRepSessionExtension& e) { return e.m_fileRule != 0; }
    void copyPlainMembers(const TRepSessionExtension& o);
    // The instance whose partitions this extension follows: its own, or for a source its source
    // qualifier's.
    TSessWidgetInstance* partitionOwnerInstance() const;

    uint32_t m_extnType = 0;
    uint32_t m_extnSubType = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_extnId = 0;
    uint32_t m_flags = 0;
    QvUString m_runtimeCheck;
    uint32_t m_widgetType = 0;
    uint32_t m_sessWidgInstId = 0;
    int32_t m_fileRule = 0;
    uint32_t m_fileRuleFirst = 0;
    uint32_t m_fileRuleSecond = 0;
    TSessionTask* m_session = nullptr;                                      // not owned
    TSessionInstance* m_sessionInstance = nullptr;                          // not owned
    RWTPtrOrderedVector<TRepLibrary>* m_libraries = nullptr;                // owned
    TRepObjectAttr* m_attributeRoot = nullptr;                              // owned
    RWTPtrOrderedVector<TRepDbtyp2Extension>* m_allowedDbTypes = nullptr;   // owned
    RWTPtrOrderedVector<TRepTmpl2Extension>* m_allowedTemplates = nullptr;  // owned; not archived
    RWTPtrOrderedVector<TRepCnxRef>* m_cnxRefs = nullptr;                   // owned
    RWTPtrOrderedVector<TExtnPartition>* m_partitions = nullptr;            // owned
    RWTPtrOrderedVector<TWidgtExtnAttr>* m_widgetAttrs = nullptr;           // owned
    RWTPtrOrderedVector<TRepConection2ExtnAttr>* m_hiddenAttrs = nullptr;   // owned
    uint32_t m_dsqWidgetType = 0;
    QvUString m_dsqInstanceName;
    QvUString m_error;
    int32_t m_displayErrors = 1;
};

class TExtnPartition : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TExtnPartition)

  public:
    TExtnPartition();
    TExtnPartition(const TExtnPartition&) = delete;
    TExtnPartition& operator=(const TExtnPartition&) = delete;
    ~TExtnPartition() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same partition id.
    int operator==(const TRepositObject& other) const override;
    // Identical trees and references (matched by connection number). identical is set to 1 first.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    // XML comes with the extension's XML.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // ---- copy: 1 done, 0 failed ----
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The id and name; the tree, the references and the owner stay this partition's.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void setShortSkirtsIds() {}
    // The connections of its partitionable references at the owner's level. 1.
    int getDependents(TDepedencycollector* collector) override;

    // ---- attribute interface ----
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributeRoot; }
    uint32_t getNumberOfPartitions() override { return 0; }
    // The partition's own tree with scope 1, named after the partition when the owner has two or
    // more. 1 valid, 0 not.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* prefix, uint32_t scope,
                                   const QvUChar* partitionName) override;
    // 0, the refusing check's code, or -1 when the attribute is missing.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    // The tree becomes a copy of the owner's, its per-partition nodes grouped under this id.
    void setAttributes() override;
    virtual int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* prefix,
                            int flag);
    virtual void updateOverrideScope(uint32_t attrScope, uint32_t refScope);
    void setupDefaultFilenames();
    // Appends a copy of every base reference of the owner.
    void setConnectionRefs();
    // The name of the owner's session transformation instance; unchanged without owner or session.
    void getSessWidgInstanceName(QvUString& out) const;
    void setAttributeRoot(TRepObjectAttr* root);
    // A new reference owned by nobody yet, whose extension and partition are set.
    TRepCnxRef* createCnxRef();
    QvUString getObjectName() override { return m_name; }
    TRepositObject* getRepositObject() override { return this; }
    // As a value set through the extension.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;

    // The first reference of the partition with that connection number, or null.
    TRepCnxRef* findCnxRef(uint32_t connectionNumber) const;
    // Appends a reference (taken over) and makes this partition and its extension the owners.
    void addCnxRef(TRepCnxRef* reference);

    using IRepositAttrObject::getPartitionId;
    uint32_t getPartitionId() const { return m_partitionId; }
    void setPartitionId(uint32_t id) { m_partitionId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    TRepSessionExtension* getExtension() const { return m_extension; }
    void setExtension(TRepSessionExtension* extension) { m_extension = extension; }
    RWTPtrOrderedVector<TRepCnxRef>* getCnxRefs() const { return m_cnxRefs; }

  private:
    // The owner's name for this partition when the owner has two or more partitions, else empty.
    QvUString nameForMessages() const;
    static const QvField<TExtnPartition> s_fields[];
    static bool writesExtension(const TExtnPartition& p);
    static void writeExtension(QvArchive& ar, const TExtnPartition& p, short tag);

    uint32_t m_partitionId = 0;
    QvUString m_name;
    TRepObjectAttr* m_attributeRoot = nullptr;             // owned
    RWTPtrOrderedVector<TRepCnxRef>* m_cnxRefs = nullptr;  // owned
    TRepSessionExtension* m_extension = nullptr;           // not owned
};

// One (type, subtype) an extension definition offers, as the repository lists them to clients.
class TExtensionType : public TRepositObject {
    QV_DECLARE_SERIAL(TExtensionType)

  public:
    TExtensionType() = default;
    TExtensionType(const TExtensionType&) = default;
    TExtensionType& operator=(const TExtensionType&) = default;
    ~TExtensionType() override = default;

    // Same type and subtype.
    int operator==(const TRepositObject& other) const override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t getExtnType() const { return m_extnType; }
    uint32_t getExtnSubType() const { return m_extnSubType; }
    const QvUString& getName() const { return m_name; }
    const QvUString& getDescription() const { return m_description; }
    uint32_t getLinkValue() const { return m_linkValue; }
    void setExtnType(uint32_t type) { m_extnType = type; }
    void setExtnSubType(uint32_t subType) { m_extnSubType = subType; }
    void setName(const QvUString& name) { m_name = name; }
    void setDescription(const QvUString& text) { m_description = text; }
    void setLinkValue(uint32_t value) { m_linkValue = value; }
    // The names the repository's listing fills them by.
    void setObjectType(uint32_t type) { m_extnType = type; }
    void setObjectSubType(uint32_t subType) { m_extnSubType = subType; }
    void setBitOptions(uint32_t options) { m_linkValue = options; }

  private:
    uint32_t m_extnType = 0;
    uint32_t m_extnSubType = 0;
    QvUString m_name;
    QvUString m_description;
    uint32_t m_linkValue = 0;
};

// A transformation attribute (widget type, attribute id) shown with an extension.
class TWidgtExtnAttr : public TRepositObject {
    QV_DECLARE_SERIAL(TWidgtExtnAttr)

  public:
    TWidgtExtnAttr() = default;
    TWidgtExtnAttr(const TWidgtExtnAttr&) = default;
    TWidgtExtnAttr& operator=(const TWidgtExtnAttr&) = default;
    ~TWidgtExtnAttr() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // All four words.
    int operator==(const TRepositObject& other) const override;
    // By type, then subtype.
    int operator<(const TRepositObject& other) const override;
    void bitwiseCopy(const TRepositObject* source) override;
    // TRANSFORMATIONATTRIBUTETOEXTENSION, written and read inside an extension's element. Writing
    // gives -1 only for an unknown transformation type; an unknown attribute is left out.
    [[nodiscard]] int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode,
                                          TXMLExportContext* context) override;
    [[nodiscard]] int pluginConstructUsing(TPluginImportContext* context) override;
    void pluginOnPostCreate(TPluginImportContext*) override {}
    virtual uint32_t getWidgetTypeId() const { return m_widgetTypeId; }
    virtual uint32_t getAttributeId() const { return m_attributeId; }

    uint32_t getExtnType() const { return m_extnType; }
    uint32_t getExtnSubType() const { return m_extnSubType; }
    void set(uint32_t extnType, uint32_t extnSubType, uint32_t widgetTypeId, uint32_t attributeId) {
        m_extnType = extnType;
        m_extnSubType = extnSubType;
        m_widgetTypeId = widgetTypeId;
        m_attributeId = attributeId;
    }

  private:
    static const QvField<TWidgtExtnAttr> s_fields[];
    uint32_t m_extnType = 0;
    uint32_t m_extnSubType = 0;
    uint32_t m_widgetTypeId = 0;
    uint32_t m_attributeId = 0;
};
