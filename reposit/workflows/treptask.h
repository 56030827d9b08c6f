#pragma once
// The task: the common base of every task kind (commands, e-mails, sessions, worklets,
// workflows, ...). It holds what every task has (identity, name, flags, attribute tree, version
// data, shortcut, last error, agent-cache key), stores itself through the host's repository,
// takes its id from "TASKSEQ", checks task names, copies and reverts, and has its archive form,
// its "TASK" element and its comparison rows.

#include <cstdint>
#include <typeinfo>

#include "reposit/object/tattrobj.h"
#include "reposit/object/tmmdobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/workflows/ttaskval.h"

class TRepObjectAttr;
class TRepCacheId;
class TRepAgentCache;

// The set of objects just saved, handed to the held tasks so that they follow the changes. The
// objects stay the caller's.
class TUpdateObjectContext {
  public:
    // Every kind of update, until the caller narrows it.
    static constexpr uint32_t kAllUpdates = 255;

    TUpdateObjectContext() = default;
    explicit TUpdateObjectContext(const RWTValOrderedVector<TRepositObject*>& objects) : m_objects(objects) {}
    const RWTValOrderedVector<TRepositObject*>& getObjects() const { return m_objects; }
    RWTValOrderedVector<TRepositObject*>& getObjects() { return m_objects; }
    uint32_t getUpdateFlags() const { return m_updateFlags; }
    void setUpdateFlags(uint32_t flags) { m_updateFlags = flags; }

  private:
    uint32_t m_updateFlags = kAllUpdates;
    RWTValOrderedVector<TRepositObject*> m_objects{64};  // not owned
};

// An attribute tree owned by the object that holds it; a copy of the holder copies the tree.
class TOwnedAttrTree {
  public:
    TOwnedAttrTree() = default;
    TOwnedAttrTree(const TOwnedAttrTree& other);
    TOwnedAttrTree& operator=(const TOwnedAttrTree& other);
    ~TOwnedAttrTree();

    TRepObjectAttr* get() const { return m_root; }
    // Takes root over (may be null), deleting the tree held.
    void reset(TRepObjectAttr* root);

  private:
    TRepObjectAttr* m_root = nullptr;  // owned, with its siblings and children
};

class TRepTask : public TExtensibleObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TRepTask)

  public:
    // Object types the task's comparison rows name, and the revert codes it reports.
    enum : uint32_t { kWorkflowObjectType = 82 };
    // The offset by which an id of a global repository is shifted into a local one's range.
    static constexpr uint32_t kShortcutIdBase = 0x7FFFFFFF;
    // The most characters of a description an import keeps.
    static constexpr size_t kMaxImportedDescription = 1999;

    TRepTask();
    TRepTask(const QvUString& name, uint32_t taskId, uint32_t taskType, uint32_t reusable);
    // A task owns its tree, shortcut, version properties and cache key: copies go through
    // copyObject and createDeepCopy, never member-wise.
    TRepTask(const TRepTask&) = delete;
    TRepTask& operator=(const TRepTask&) = delete;
    ~TRepTask() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Set by the repository's single-object pre-save check under versioning; reset clears it.
    int m_preSaveMarker = 0;

    // ---- reset and plain state ----
    // Clears every field; deletes the shortcut, the attribute tree and the cache key it drops.
    void reset() override;
    int isValid() const { return m_isValid; }
    // Plain setter (no modified mark); setIsValidFlag marks the change.
    void setValid(int valid) { m_isValid = valid; }
    virtual void setIsValidFlag(int valid);
    virtual int isEnabled() const { return m_enabled; }
    void setEnabled(int enabled) { m_enabled = enabled; }
    QvUString getDispName() const override { return m_name; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) {
        m_name = name;
        tellRenamed();
    }
    // The name, and the version properties' object name.
    void setTaskName(const QvUString& name);
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    // ORs the bits in.
    virtual void setCreateInfo(uint32_t bits) { m_createInfo |= bits; }
    uint32_t getReservedWord() const { return m_reservedWord; }
    void setReservedWord(uint32_t word) { m_reservedWord = word; }
    void setSubjectId(uint32_t folderId) { m_subjectId = folderId; }
    virtual void setPartOfShortCut(int part) { m_partOfShortcut = part; }
    int isPartOfShortCut() const { return m_partOfShortcut; }
    void enableErrorDisplay(int enable) { m_displayErrors = enable; }
    int isErrorDisplayEnabled() const { return m_displayErrors; }

    // ---- identity ----
    uint32_t getObjectType() const override { return m_taskType; }
    uint32_t getObjectId() const override { return m_taskId; }
    uint32_t getSubjectId(int own) const override;
    int isReusable() const override { return m_reusable; }
    void setReusable(int reusable) { m_reusable = reusable != 0 ? 1 : 0; }
    virtual uint32_t getTaskType() const { return getObjectType(); }
    virtual uint32_t getTaskId() const { return m_taskId; }
    // "Task"; each kind answers its own word.
    QvUString getObjectTypeName() const override;
    // The display name of the task type among the repository's object types.
    virtual QvUString getTaskTypeName() const;
    // Same task id and task type.
    int operator==(const TRepositObject& other) const override;
    // By task type, then task id.
    int operator<(const TRepositObject& other) const override;
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    // Takes shortcut over (may be null), deleting the one held.
    void setShortcutObject(TRepShortCut* shortcut);
    virtual void removeShortcut();
    // Same names and descriptions ignoring case and identical trees; sameKind is cleared when the
    // types or the reusable flags differ, and is the answer then.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& sameKind) override;

    // ---- attributes ----
    TRepObjectAttr* getAttributeRoot() const { return m_attributes; }
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributes; }
    // Takes root over, deleting the tree held.
    void setAttributeRoot(TRepObjectAttr* root);
    uint32_t getNumberOfPartitions() override { return 0; }
    // 1 in the base (valid); kinds check their own attributes.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error,
                                   const QvUChar* objectName, uint32_t scope, const QvUChar* prefix) override;
    // Stores the value: 0, or -1 when there is no such attribute (or no tree, the error says
    // why). Kinds with rules apply them first.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;
    // A fresh copy of the task type's tree from the repository's object types.
    void setAttributes() override;
    QvUString getObjectName() override { return m_name; }
    TRepositObject* getRepositObject() override { return this; }
    // Marks the task new and builds its tree. 1.
    virtual int initNewTask();
    // 0 when validateAtts passes, else 1.
    virtual int validateObj(TRepObjectAttr* attribute, zostream* log, QvUString* error, const QvUChar* name,
                            int flag);
    // Why the task cannot be stored as it stands, naming it and the part its export could not
    // write back: of a workflow, its own tasks (one without an id among them), instances and
    // variables. Empty when it can be stored; a shortcut always can.
    virtual QvUString storeRefusal() const;
    // A parallel walk of two trees of one shape: each target node not modified and not overridden
    // at every bit of flags takes the source's value, saved value and override scope. 0 when the
    // ids differ anywhere, else 1.
    static int mergeAttributes(TRepObjectAttr* source, TRepObjectAttr* target, uint32_t flags);
    // 1 when a node is modified or overridden at a bit of flags.
    [[nodiscard]] static int hasOverrides(TRepObjectAttr* root, uint32_t flags);

    // ---- defaults the kinds refine ----
    // Completes the fetch of the task's contents: 0.
    [[nodiscard]] virtual int deepFetch(unsigned flags);
    virtual void makeName() {}
    virtual int isInputAllowed() const { return 1; }
    virtual int isOutputAllowed() const { return 1; }
    virtual int checkStatus() { return 0; }
    // Brings the task in line with the objects just saved: 0.
    [[nodiscard]] virtual int updateObject(const TUpdateObjectContext* context);
    virtual void updateLastSavedTime(const QvUString& lastSaved);
    virtual void updateOverrideScope(uint32_t) {}
    virtual TCacheManager* getCacheManager() const { return nullptr; }
    virtual void setCacheManager(TCacheManager*) {}
    // time when non-zero; otherwise 0 for a visible task and its reference time for another.
    virtual uint32_t getChildMaxLastSaved(uint32_t time) const;
    int isFetched() const override { return 1; }
    int isObjectVersioned() const override { return 1; }
    [[nodiscard]] int fixDependencies(TDeepCopy*) override { return 1; }
    [[nodiscard]] int fixShortcut(TDeepCopy*, int) override { return 1; }

    // ---- the parent of a non-reusable task ----
    // The workflow or worklet that holds a non-reusable task, and its version.
    uint32_t getParentId() const { return m_parentId; }
    void setParentId(uint32_t id) { m_parentId = id; }
    uint32_t getParentVersion() const { return m_parentVersion; }
    void setParentVersion(uint32_t version) { m_parentVersion = version; }
    uint32_t getParentRefTime() const override { return m_parentRefTime; }
    void setParentRefTime(uint32_t time) override { m_parentRefTime = time; }
    // Set when a change of the task invalidates the workflows that hold it.
    int invalidatesDependents() const { return m_invalidMarkA; }
    void setInvalidatesDependents(int flag) { m_invalidMarkA = m_invalidMarkB = flag ? 1 : 0; }
    // The id and version that the task's children record as their reusable parent: the task's
    // own for a reusable task, its parent's for a non-reusable one.
    uint32_t getReusableParentIdForChildren() const { return m_reusable ? getObjectId() : m_parentId; }
    uint32_t getReusableParentVerNumForChildren() const {
        return m_reusable ? getVersionNumber(0) : m_parentVersion;
    }
    // Hand the parent's identity and reference time down to the task's contents; the base has none.
    virtual void propagateParentID(uint32_t parentId, uint32_t parentVersion, int flag);
    virtual void propagateRefTime(uint32_t refTime);
    virtual void appendTaskSet(RWTValSortedVector<unsigned>&) {}

    // ---- version data: the task's own, or the shortcut's when it stands for one ----
    void setVersionNumber(uint32_t version, int own) override;
    uint32_t getVersionNumber(int own) const override;
    uint32_t getIsVisible(int own) const override;
    void setIsVisible(uint32_t visible, int own) override;
    uint32_t getVersionStatus(int own) const override;
    void setVersionStatus(uint32_t status, int own) override;
    void setUTCLastSavedTime(uint32_t time, int own) override;
    uint32_t getUTCLastSavedTime(int own) const override;
    TRepVersionProps* getVersionProps(int own) const override;
    void setUTCRefTime(uint32_t time, int own) override;
    uint32_t getUTCRefTime(int own) const override;
    void setLastSaved(const QvUString& lastSaved) override;
    // Takes props over (may be null), deleting the properties held.
    void setVersionProps(TRepVersionProps* props);

    // ---- agent cache ----
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // ---- persistence ----
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    [[nodiscard]] int deleteRep(zostream* log) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;

    // ---- ids ----
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    [[nodiscard]] int countIds(TRepositObject* other, TDeepCopy* copier, int unused, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copier, uint32_t flags) override;
    // Moves a stored id into the range of a global repository's objects; nothing for a negative or
    // zero id.
    virtual void setShortSkirtsIds();
    void changeReposit(TRepositoryBase* repository) override;

    // ---- names (1 acceptable, else 0 with the reason in the error text) ----
    [[nodiscard]] int checkTaskName(const QvUString& name, int checkDuplicates, TCacheManager* cache);
    [[nodiscard]] int canChangeTaskName(const QvUString& name, int checkDuplicates, TCacheManager* cache);
    [[nodiscard]] int checkDuplicateTaskName(const QvUString& name, TCacheManager* cache);
    int checkReservedWord(const QvUString& name);
    // The cache's look-up of a task of this type by name; its status.
    [[nodiscard]] virtual int getTaskId(const QvUString& name, TCacheManager* cache, uint32_t& id,
                                        uint32_t& version, uint32_t& extra, QvUString* foundName);

    // ---- errors ----
    const QvUString& getError() const { return m_errorText; }
    void clearError() { m_errorText.clear(); }
    // Keeps the text (for a number, the catalogue text) and shows it when display is on: the
    // host's answer then, else 0.
    int setError(int messageNumber, int show);
    int setError(const QvUString& text, int show);
    // Sends the error text to the host as message 205: its answer, or -1 without a text.
    int displayError(int show);
    // A change of an attribute of a task that has no attribute tree (the repository defines no
    // attributes for its kind): the error names the kind, the task and the attribute; -1.
    [[nodiscard]] int refuseAttributeWithoutTree(uint32_t attributeId);
    // The common frame of the kinds' changeAttribute: the node to change (looked up by id when not
    // given) in root, or in the task's own tree when root is null, after the tree's validation
    // marks are cleared. Null when there is no such node; without a tree the error says why.
    TRepObjectAttr* attributeToChange(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr*& root);

    // ---- copy ----
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) override;
    // The plain members; the receiver keeps its tree, shortcut, version properties, cache key and
    // SDK wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeStatus() override;
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;

    // ---- XML and comparison ----
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    TRepositObject* handleElement(TImportContext* context) override;
    void onPostCreate(int phase, TImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char kind, int withVersion) override;

    uint32_t m_taskId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_taskType = 0;
    int m_reusable = 0;

  protected:
    // Whether the kind's validateObj leaves the valid flag alone (a non-reusable event raise).
    virtual int keepsValidFlag() const { return 0; }
    // The attribute comparison of the kinds: (null, this) for the second side only, else (this,
    // other).
    int compareTaskAttributes(TRepTask* other, RWTPtrOrderedVector<TDiffNODE>& results, unsigned char kind);

    QvUString m_name;
    QvUString m_description;
    uint32_t m_createInfo = 0;
    uint32_t m_reservedWord = 0;
    int m_enabled = 1;
    int m_isValid = 1;
    TRepShortCut* m_shortcut = nullptr;      // owned
    TRepObjectAttr* m_attributes = nullptr;  // owned, with its siblings and children
    int m_partOfShortcut = 0;
    int m_invalidMarkA = 0;
    int m_invalidMarkB = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_isVisible = 1;
    uint32_t m_versionStatus = 0;
    uint32_t m_utcRefTime = 0;
    uint32_t m_parentRefTime = 0;
    uint32_t m_parentId = 0;
    uint32_t m_parentVersion = 0;
    TRepVersionProps* m_versionProps = nullptr;  // owned
    QvUString m_errorText;
    int m_displayErrors = 0;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int m_raCached = 0;

  private:
    static const QvField<TRepTask> s_fields[];
    // The plain members of source.
    void copyPlain(const TRepTask& source);
    // Stores the shortcut record with the task's name and description for the call.
    [[nodiscard]] int saveShortcut(int update);
    // Writes the outcome of a store to log.
    void logStore(zostream* log, int result, int okPlain, int failPlain, int okShortcut,
                  int failShortcut) const;
    // -1 with the reason on the repository and in log when storeRefusal gives one, else 0.
    [[nodiscard]] int refuseStore(zostream* log, int failMessage);
};
