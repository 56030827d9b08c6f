#pragma once
// Session extensions: the reader, writer or other plug-in extension that serves one session
// transformation instance, and its per-partition part. Only what the connection references reach
// so far: the keys, the owners, the attribute tree, the connection references and partitions, the
// owned plug-in lists its archive form carries, and the kind tests. The session-instance
// subsystem fills in the rest.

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
class TRepObjectAttr;
class TSessionInstance;
class TSessionTask;
class TExtnPartition;

enum eSessExtnClassId : unsigned short {
    CLASSID_TRepSessionExtension = 506,
    CLASSID_TExtnPartition = 509,
};

class TRepSessionExtension : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TRepSessionExtension)

  public:
    // Extension types.
    enum : uint32_t { kReader = 78, kWriter = 79, kTemplateExtension = 100, kLookupExtension = 103 };
    // Transformation kinds of the instance served.
    enum : uint32_t { kSourceKind = 1, kTargetKind = 2, kTemplateKind = 97 };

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
    // ---- copy, comparison, dependents and XML come with the extension's own subsystem; until
    // then each reports and fails (readers refuse, copies give 0) ----
    int isIdentical(TRepositObject* other, int& identical) override;
    int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    int assignIds(TCacheManager* cacheManager) override;
    int getDependents(TDepedencycollector* collector) override;
    TRepositObject* handleElement(TImportContext* context) override;
    int exportPluginXMLNode(TXMLNode* parent, TXMLNode* newNode, TXMLExportContext* context) override;
    int pluginConstructUsing(TPluginImportContext* context) override;
    TRepositObject* pluginHandleElement(TPluginImportContext* context) override;
    int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results, unsigned char kind,
                    int flag) override;

    // ---- attribute interface ----
    // Partition 0: the extension's own tree; otherwise that partition's, or null.
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override;
    uint32_t getPartitionId(uint32_t index) override;
    // Attribute editing and validation come with the extension's own subsystem: these report and
    // fail.
    int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* text1,
                     uint32_t level, const QvUChar* text2) override;
    int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                        TRepObjectAttr* other) override;
    void setAttributes() override {}
    // The name of the session transformation instance served; empty without one.
    QvUString getObjectName() override;
    // The name of that instance's partition with the id; empty when there is none.
    QvUString getPartitionName(uint32_t partitionId) override;
    TRepositObject* getRepositObject() override { return this; }

    // ---- kind tests on the transformation kind ----
    int isSourceSessionExtension() const { return m_widgetType == kSourceKind ? 1 : 0; }
    int isTargetSessionExtension() const { return m_widgetType == kTargetKind ? 1 : 0; }
    int isTemplateSessionExtension() const { return m_widgetType == kTemplateKind ? 1 : 0; }
    // 1 when the repository lists an extension for the transformation kind; 0 when it cannot list.
    int isWidgetSessionExtension() const;
    // A source qualifier's extension.
    int isDSQSessionExtension() const;

    // Whether the extension allows partitioning: 1 or 0. That is the plug-in's description of the
    // extension, not built yet: until it is, reported and -1, which callers pass on as a failure.
    virtual int isPartitionable() const;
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

  private:
    static const QvField<TRepSessionExtension> s_fields[];
    static bool hasFileRule(const TRepSessionExtension& e) { return e.m_fileRule != 0; }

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
    TSessionTask* m_session = nullptr;                                     // not owned
    TSessionInstance* m_sessionInstance = nullptr;                         // not owned
    RWTPtrOrderedVector<TRepLibrary>* m_libraries = nullptr;               // owned
    TRepObjectAttr* m_attributeRoot = nullptr;                             // owned
    RWTPtrOrderedVector<TRepDbtyp2Extension>* m_allowedDbTypes = nullptr;  // owned
    RWTPtrOrderedVector<TRepCnxRef>* m_cnxRefs = nullptr;                  // owned
    RWTPtrOrderedVector<TExtnPartition>* m_partitions = nullptr;           // owned
    RWTPtrOrderedVector<TRepConection2ExtnAttr>* m_hiddenAttrs = nullptr;  // owned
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
    // ---- copy, comparison, dependents and XML come with the partition's own subsystem; until
    // then each reports and fails (readers refuse, copies give 0) ----
    int isIdentical(TRepositObject* other, int& identical) override;
    int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    int assignIds(TCacheManager* cacheManager) override;
    int getDependents(TDepedencycollector* collector) override;

    // ---- attribute interface ----
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributeRoot; }
    uint32_t getNumberOfPartitions() override { return 0; }
    // Report and fail until the partition's own subsystem supplies them.
    int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* text1,
                     uint32_t level, const QvUChar* text2) override;
    int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                        TRepObjectAttr* other) override;
    void setAttributes() override;
    QvUString getObjectName() override { return m_name; }
    TRepositObject* getRepositObject() override { return this; }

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
    static const QvField<TExtnPartition> s_fields[];
    static bool writesExtension(const TExtnPartition& p);
    static void writeExtension(QvArchive& ar, const TExtnPartition& p, short tag);

    uint32_t m_partitionId = 0;
    QvUString m_name;
    TRepObjectAttr* m_attributeRoot = nullptr;             // owned
    RWTPtrOrderedVector<TRepCnxRef>* m_cnxRefs = nullptr;  // owned
    TRepSessionExtension* m_extension = nullptr;           // not owned
};
