#pragma once
// The components of a session or session instance: its session configuration and the command and
// e-mail tasks it runs at given points. A component refers to the object and keeps its own copy of
// the object's attribute tree, where the session or an overriding session instance changes values.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"

class TRepObjectAttr;
class TRepTask;
class TSessionConfig;
class TSessionInstance;
class TSessionTask;
class TDescriptionValuePair;

class TComponentInstance : public TRepositObject, public IRepositInstanceObject {
    QV_DECLARE_SERIAL(TComponentInstance)

  public:
    enum : uint32_t {
        kSessionConfigType = 72,
        kCommandTaskType = 58,
        kEmailTaskType = 65,
        // A session instance has overridden the component.
        kOverriddenInInstance = 4,
    };
    // The component types, which also order a session's components.
    enum : uint32_t {
        kNoComponent = 0,
        kSessionConfig = 1,
        kPreSessionCommand = 2,
        kPostSuccessCommand = 3,
        kPostFailureCommand = 4,
        kSuccessEmail = 5,
        kFailureEmail = 6,
    };

    TComponentInstance() = default;
    // A component owns its attribute tree and commands: it is copied through the copy
    // operations, never member-wise.
    TComponentInstance(const TComponentInstance&) = delete;
    TComponentInstance& operator=(const TComponentInstance&) = delete;
    ~TComponentInstance() override;

    // ---- the component-type table ----
    // Ignoring case; 0 when no row has the name.
    static uint32_t getComponentTypeFromName(const QvUString& name);
    // 0 for a type outside the table.
    static uint32_t getObjectTypeFromComponentType(uint32_t componentType);
    // An unknown type is a caller error and gives an empty text.
    static QvUString getComponentTypeName(uint32_t componentType);
    // Appends the five task components, none referring to a task, to a new session: 0.
    static int createDefaultComponentInstances(TSessionTask* session);
    // The first component of the type, or null. Borrowed.
    static TComponentInstance* findComponentByType(uint32_t componentType,
                                                   const std::vector<TComponentInstance*>* components);

    virtual QvUString getComponentTypeName() const { return getComponentTypeName(m_componentType); }
    QvUString getObjectTypeName() const override { return getComponentTypeName(m_componentType); }
    // The id sequence and the object type of the component's row; 0 outside the table.
    uint32_t getComponentSequenceType() const;
    uint32_t getComponentObjectType() const;
    // The referred object; null in the base. Borrowed.
    virtual TRepositObject* getRefObject() const { return nullptr; }
    virtual int isSessionConfig() const { return m_componentType == kSessionConfig ? 1 : 0; }
    virtual int isCommand() const {
        return m_componentType >= kPreSessionCommand && m_componentType <= kPostFailureCommand ? 1 : 0;
    }
    virtual int isEmail() const {
        return m_componentType == kSuccessEmail || m_componentType == kFailureEmail ? 1 : 0;
    }
    // Marks a component a session instance overrides and passes the scope on to the tree.
    virtual void updateOverrideScope(uint32_t scope);
    uint32_t getOverrideScope() const { return m_overrideScope; }

    // 1 when something was reported, 0 when valid; the base has nothing to validate.
    [[nodiscard]] virtual int validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                          const QvUChar* name, int flag);
    // 1 when the component, an attribute of its tree or (for a task) one of its commands is
    // modified or overridden at a bit of mask.
    virtual int isComponentModified(uint32_t mask) const;
    // Refreshes the component from its referred object: -1 in the base.
    [[nodiscard]] virtual int updateComponentToInstance() { return -1; }
    // An empty SESSIONCOMPONENT element, handed to newNode when given: 0.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;

    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getObjectSubType() const override { return m_componentType; }

    // ---- copies and ids ----
    // Copy-option bits the components read.
    enum : uint32_t {
        kSeparateConfigCopy = 0x100,
        kReferTaskAsIs = 0x400,
        kReferAsIs = 0x1000,
    };
    // A copy of the component's class that keeps this component's owners; null when it failed.
    TRepositObject* createDeepCopy(uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the source's values but keeps the own tree and owners: 1, or 0 when it failed.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // As copyObject, keeping also the own folder.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Plain values and the borrowed owners only: the owned tree stays this component's.
    void bitwiseCopy(const TRepositObject* source) override;
    // The component takes the repository's current folder: 1.
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    // The session from, which the component belongs to, is about to be freed for to (may be null):
    // the component belongs to to, and what it took from from's component of its type it takes from
    // to's, keeping its own values where it overrides them. 1, or 0 when it failed.
    [[nodiscard]] int moveToSession(const TSessionTask* from, TSessionTask* to);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- the attribute interface ----
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributeRoot; }
    uint32_t getNumberOfPartitions() override { return 0; }
    [[nodiscard]] int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                   const QvUChar* text1, uint32_t level, const QvUChar* text2) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    void setAttributes() override {}
    QvUString getObjectName() override { return QvUString(); }
    TRepositObject* getRepositObject() override { return this; }
    // On a session instance's component the value overrides the session's (the component at
    // scope 4); on the session's, the component and the node take scope 2. The component and its
    // holder are marked modified.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;
    int setRefObject(IRepositAttrObject*) override { return 1; }

    static const QvField<TComponentInstance> s_fields[];
    uint32_t m_refObjectId = 0;
    uint32_t m_refObjectVersion = 0;
    uint32_t m_componentType = 0;
    uint32_t m_objectType = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_reserved5 = 4;  // carried only
    uint32_t m_overrideScope = 0;
    TSessionTask* m_session = nullptr;              // not owned
    TSessionInstance* m_sessionInstance = nullptr;  // not owned
    TRepObjectAttr* m_attributeRoot = nullptr;      // owned

  protected:
    // A session instance's component that follows the session's own component of its type,
    // judged by source, this component when none.
    int followsSession(const TComponentInstance* source = nullptr) const {
        if (source == nullptr) source = this;
        return m_sessionInstance != nullptr && source->isModified() == 0 &&
                       (source->m_overrideScope & kOverriddenInInstance) == 0
                   ? 1
                   : 0;
    }
    // The owning session's component of this type, for a component that follows it.
    TComponentInstance* sessionComponent() const;
    // Copies the source component's attribute values into the own tree, or takes a copy of the
    // source's tree when the referred object gave none, and a command component's commands: 1,
    // or 0 when it failed.
    [[nodiscard]] virtual int takeSourceValues(const TComponentInstance& source);
    // Replaces the tree with a copy of tree with its status flags cleared, or with the object
    // type's default tree when there is no referred object.
    void buildAttributeTree(TRepositObject* referred, TRepObjectAttr* tree);
    void deleteAttributeTree();
};

class TConfigInstance : public TComponentInstance {
    QV_DECLARE_SERIAL(TConfigInstance)

  public:
    TConfigInstance();
    // Owns the configuration an archive brought: copies go through copyObject.
    TConfigInstance(const TConfigInstance&) = delete;
    TConfigInstance& operator=(const TConfigInstance&) = delete;
    ~TConfigInstance() override;

    TRepositObject* getRefObject() const override;
    TSessionConfig* getConfig() const { return m_config; }
    // 1 when the configuration referred to is the one this component read and frees.
    int ownsConfig() const { return m_config != nullptr && m_ownedConfig.get() == m_config ? 1 : 0; }
    // Sets or clears the reference and rebuilds the tree: 1.
    int setConfig(TSessionConfig* config);
    int setRefObject(IRepositAttrObject* object) override;
    void setAttributes() override;
    QvUString getObjectName() override;
    QvUString getDispName() const override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                   const QvUChar* text1, uint32_t level, const QvUChar* text2) override;
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attr, uint32_t attrId,
                                      TRepObjectAttr* root) override;
    [[nodiscard]] int validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* name,
                                  int flag) override;
    using TComponentInstance::updateComponentToInstance;
    // A configuration component has nothing to refresh: 0.
    [[nodiscard]] virtual int updateComponentToInstance(uint32_t) { return 0; }
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    // Refers to the source component's configuration, the engine's copy of it or a separate copy:
    // 1, or 0 when it failed.
    [[nodiscard]] int copyConfig(TConfigInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    // As copyConfig, except that a separate copy is made by replacing the own configuration.
    int replaceConfig(TConfigInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void changeReposit(TRepositoryBase* repository) override;
    void changeStatus() override;
    int getDependents(TDepedencycollector* collector) override;
    // CONFIGREFERENCE with its attributes; nothing without a live configuration. 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads the element and resolves the configuration it names: 1, or 0 when refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // An ATTRIBUTE child: this component, or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Three rows (configuration, description, default flag) and the attributes; with flag set,
    // the configurations' own comparison instead. 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int flag) override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  private:
    TSessionConfig* m_config = nullptr;  // not owned, unless it is m_ownedConfig's
    // A configuration read from an archive, which nothing else there owns.
    std::unique_ptr<TSessionConfig> m_ownedConfig;
};

class TComponentTaskInstance : public TComponentInstance {
    QV_DECLARE_SERIAL(TComponentTaskInstance)

  public:
    TComponentTaskInstance();
    TComponentTaskInstance(const TComponentTaskInstance&) = delete;
    TComponentTaskInstance& operator=(const TComponentTaskInstance&) = delete;
    ~TComponentTaskInstance() override;

    TRepositObject* getRefObject() const override;
    TRepTask* getTask() const { return m_task; }
    // Sets or clears the reference, rebuilds the tree and, for a command, merges the task's
    // commands into the component's own: 1, or 0 when they cannot be merged.
    int setTask(TRepTask* task);
    int setRefObject(IRepositAttrObject* object) override;
    int doesComponentExist() const { return m_task != nullptr ? 1 : 0; }
    // Runs shared, the folder's reusable task of the same id and kind, in place of a copy of it
    // (read with the component); the tree and commands stay the component's. 1 when it runs
    // shared now, 0 when shared is not that task.
    [[nodiscard]] int runsFolderTask(TRepTask* shared);
    void setAttributes() override;
    QvUString getObjectName() override;
    QvUString getDispName() const override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error,
                                   const QvUChar* text1, uint32_t level, const QvUChar* text2) override;
    void updateOverrideScope(uint32_t scope) override;
    [[nodiscard]] int validateObj(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* name,
                                  int flag) override;
    int isComponentModified(uint32_t mask) const override;
    using TComponentInstance::updateComponentToInstance;
    // Merges the task's tree and, for a command, its commands into the component's own: 0 or -1.
    [[nodiscard]] virtual int updateComponentToInstance(uint32_t mask);
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    // Refers to the source component's task, the engine's copy of it or, for a non-reusable task
    // without an engine, a new copy that the caller hands to the session: 1, or 0 when it failed.
    [[nodiscard]] int copyTask(TComponentTaskInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    // As copyTask, except that a non-reusable task of the same id replaces itself from the source's.
    int replaceTask(TComponentTaskInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void changeReposit(TRepositoryBase* repository) override;
    int getDependents(TDepedencycollector* collector) override;
    // The component's own copies of a command task's commands; owned, elements included.
    RWTPtrSortedVector<TDescriptionValuePair>* getValueDescs() const { return m_valueDescs; }
    // SESSIONCOMPONENT with the non-reusable task (when the scope or a change asks for it), the
    // written commands and the attributes; nothing without a live task. 0, or -1.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads the element; a reusable task is resolved by name: 1, or 0 when refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // ATTRIBUTE (this component), TASK (the new task) or VALUEPAIR (the new pair); null when
    // refused.
    TRepositObject* handleElement(TImportContext* context) override;
    // One row naming the two tasks. 0.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int flag) override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

  protected:
    [[nodiscard]] int takeSourceValues(const TComponentInstance& source) override;

  private:
    // The tree validated: the task's own for a session's non-reusable task or an overriding
    // instance's, else the component's.
    TRepObjectAttr* chooseValidatedTree(TRepObjectAttr* given) const;

    TRepTask* m_task = nullptr;  // not owned
    RWTPtrSortedVector<TDescriptionValuePair>* m_valueDescs = nullptr;
    bool m_taskRead = false;  // while the element is read: a TASK child was met
};
