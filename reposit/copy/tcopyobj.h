#pragma once
// The object copy: its records (new names, conflicts, resolutions decided in advance) and the
// driver of the three operations, copy, link and append, that a client derives from to answer
// the copy's questions.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/copy/tcopyhlp.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tcopygph.h"

class TCacheManager;
class TCopyDependencyNode;
class TTaskInstance;
class RMultiFindIdReq;
class TCopyGraph;
class TCopyGraphNode;
class TDeepCopy;
class TGenericObject;
class TImportManager;
class TLoaderMapping;
class TLookupObject;
class TRepCnxType;
class TRepositCacheManager;
class TRepositObject;
class TRepositoryBase;
class zostream;

// A new name chosen for one object; records are keyed by id, type and subtype.
class TCopyObject {
  public:
    TCopyObject() = default;
    TCopyObject(const TCopyObject&) = default;
    TCopyObject& operator=(const TCopyObject&) = default;

    int operator==(const TCopyObject& other) const {
        return m_objectId == other.m_objectId && m_objectType == other.m_objectType &&
                       m_objectSubType == other.m_objectSubType
                   ? 1
                   : 0;
    }

    uint32_t m_objectId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_objectSubType = 0;
    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    QvUString m_oldName;
    QvUString m_newName;
    QvUString m_newExtraName;
};

// One conflict of a copy-graph node and how it is resolved.
class TCopyConflict {
  public:
    enum eConflictType : uint32_t {
        NoConflict = 1,
        NewObject = 2,
        GlobalReferenceFound = 4,
        ExistingObject = 16,
        ShortcutLookupFailed = 32,
        GlobalReferenceNotFound = 64,
        SessionMapping = 128,
        NodeLeftOut = 256,
        NotNeededByParent = 512,
        FreeEntry = 2048,
        DependentsReuse = 4096,
        DefaultConnections = 8192,
        AppendContents = 0x4000,
        InTarget = 0x8000,
        ServersKept = 0x10000,
    };
    enum eConflictResolution : uint32_t {
        ResolutionNone = 1,
        Undecided = 2,
        Copy = 4,
        Replace = 8,
        Skip = 16,
        Reuse = 32,
        Choose = 64,
        Rename = 128,
        ReuseAlso = 256,
        SkipAnswer = 512,
        Append = 0x8000,
    };
    // Markers of the flags word, above the mask of the resolutions the client may choose.
    enum : uint32_t { FlagSetByCopy = 0x1000, FlagDefaultProposed = 0x2000, FlagNoDefault = 0x4000 };

    TCopyConflict() = default;
    TCopyConflict(uint32_t type, uint32_t resolution, uint32_t flags)
        : m_type(type), m_resolution(resolution), m_flags(flags) {}
    TCopyConflict(const TCopyConflict&) = default;
    TCopyConflict& operator=(const TCopyConflict&) = default;

    // The flags take no part.
    int operator==(const TCopyConflict& other) const {
        return m_type == other.m_type && m_resolution == other.m_resolution ? 1 : 0;
    }
    void setType(uint32_t type) { m_type = type; }
    void setResolution(uint32_t resolution) { m_resolution = resolution; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void setOptions(uint32_t type, uint32_t resolution, uint32_t flags) {
        m_type = type;
        m_resolution = resolution;
        m_flags = flags;
    }
    uint32_t getType() const { return m_type; }
    uint32_t getResolution() const { return m_resolution; }
    uint32_t getFlags() const { return m_flags; }
    int isConflict() const;
    int isResolved() const;

    // The copy option a node takes for a resolution, and the way back for an object type.
    static uint32_t getGraphNodeCopyOption(uint32_t resolution);
    static uint32_t getCopyConflictOption(uint32_t copyOption, uint32_t objectType);

  private:
    uint32_t m_type = NoConflict;
    uint32_t m_resolution = Undecided;
    uint32_t m_flags = 0;
};

// A resolution decided in advance for one object of the source.
class TCopyConfig {
  public:
    TCopyConfig() = default;
    TCopyConfig(const TCopyConfig&) = default;
    TCopyConfig& operator=(const TCopyConfig&) = default;

    // Source name ignoring case, source type and subtype.
    int operator==(const TCopyConfig& other) const;

    QvUString m_sourceName;
    uint32_t m_sourceType = 0;
    uint32_t m_sourceSubType = 0;
    uint32_t m_sourceReserved = 0;
    QvUString m_targetName;
    uint32_t m_targetType = 0;
    uint32_t m_targetSubType = 0;
    uint32_t m_targetReserved = 0;
    uint32_t m_resolution = TCopyConflict::Undecided;
    uint32_t m_reserved = 0;
};

class TCopyObjects {
  public:
    enum eCopyError : int {
        CopyDone = 0,
        CopyFailed = 1,
        AppendTargetMissing = 2,
        CopyCycles = 4,
        NothingToCopy = 8,
        CopyCancelled = 16,
        ShortcutsFailed = 32,
        CopyStepFailed = 64,
    };
    enum eRunMode : uint32_t { RunInteractive = 2, RunUnattended = 4, RunForceInteractive = 0x10 };
    static constexpr uint32_t kObjectTypes = 105;
    static constexpr uint32_t kDefaultGlobalCopyOptions = 0x2000000;
    // The traverse option of a node whose target object this copy write-locked.
    static constexpr uint32_t kReleaseLockOption = 0x100;

    TCopyObjects();
    virtual ~TCopyObjects();
    // The graph, engine, records and caches it made are its own.
    TCopyObjects(const TCopyObjects&) = delete;
    TCopyObjects& operator=(const TCopyObjects&) = delete;

    // ---- the three operations ----
    // Runs once per copier: a second call answers CopyFailed with its reason in getLastError()
    // and the output stream, and copies nothing; make a new TCopyObjects for another copy.
    [[nodiscard]] int copyObjects(const RWTPtrOrderedVector<TGenericObject>& items);
    // created receives the new shortcuts (they belong to the target cache).
    int linkObjects(const RWTPtrOrderedVector<TGenericObject>& items,
                    RWTValOrderedVector<TRepositObject*>& created);
    int appendObjects(const TGenericObject* source, const TGenericObject* target);

    virtual void initializeToCopy();
    virtual void initializeToLink();
    void clearGraph();
    void deleteObjects();
    int addObjectToCopy(TRepositObject* object, int isDependency);
    int canCopyObject(TRepositObject* object);
    int canLinkObject(TRepositObject* object);
    static int canCopyObject(uint32_t objectType);
    static int canReplaceObject(uint32_t objectType);
    static int canChooseObject(uint32_t objectType);
    static int canReuseObject(uint32_t) { return 1; }
    int canCopyObjects(const RWTPtrOrderedVector<TGenericObject>&) { return 1; }

    // ---- new names and the delete list ----
    // Takes record unless an equal one is there (then record is deleted).
    void addRenamedObject(TCopyObject* record);
    TCopyObject* getRenamedObject(uint32_t id, uint32_t type, uint32_t subType) const;
    QvUString getNewObjectName(uint32_t id, uint32_t type, uint32_t subType, QvUString* newExtraName) const;
    // Takes object: it is deleted when the operation ends.
    void addObjectToDeleteList(TRepositObject* object);
    int isObjectInDeleteList(const TRepositObject* object) const;
    int isDependency(const TRepositObject* object) const;
    int isLazyDeepFetch(const TCopyGraphNode* node) const;

    // ---- set-up and accessors ----
    TCacheManager* getSourceCopyCacheMgr() const { return m_sourceCopyCacheMgr; }
    TCacheManager* getTargetCopyCacheMgr() const { return m_targetCopyCacheMgr; }
    // The manager stays the caller's; its repository becomes the side's repository.
    void setSourceCopyCacheMgr(TCacheManager* manager);
    void setTargetCopyCacheMgr(TCacheManager* manager);
    TRepositoryBase* getSourceRepository() const { return m_sourceRepository; }
    TRepositoryBase* getTargetRepository() const { return m_targetRepository; }
    void setSourceRepository(TRepositoryBase* repository) { m_sourceRepository = repository; }
    void setTargetRepository(TRepositoryBase* repository) { m_targetRepository = repository; }
    QvUString getSourceRepositoryName() const;
    QvUString getTargetRepositoryName() const;
    QvUString getSourceFolderName() const;
    QvUString getTargetFolderName() const;
    QvUString getLastError() const { return m_lastError; }
    TCopyGraph* getCopyGraph() const { return m_copyGraph; }
    TDeepCopy* getDeepCopy() const { return m_deepCopy; }
    // Takes engine; the engine held before is not deleted.
    void setDeepCopy(TDeepCopy* engine) { m_deepCopy = engine; }
    uint32_t getAppliedObjectAction(uint32_t objectType) const;
    void setAppliedObjectAction(uint32_t objectType, uint32_t action);
    uint32_t getAppliedObjectFlags(uint32_t objectType) const;
    void setAppliedObjectFlags(uint32_t objectType, uint32_t flags);
    uint32_t getObjectCopyAction(uint32_t objectType) const;
    void setObjectCopyAction(uint32_t objectType, uint32_t action) {
        setAppliedObjectAction(objectType, action);
    }
    void setDefaultObjectFlags();
    uint32_t getCopyCreateInfo() const { return m_copyCreateInfo; }
    void setCopyCreateInfo(uint32_t info) { m_copyCreateInfo = info; }
    uint32_t getGlobalCopyOptions() const { return m_globalCopyOptions; }
    void setGlobalCopyOptions(uint32_t bits) { m_globalCopyOptions |= bits; }
    void resetGlobalCopyOptions(uint32_t bits) { m_globalCopyOptions &= ~bits; }
    void clearGlobalCopyOptions() { m_globalCopyOptions = 0; }
    uint32_t getRunMode() const { return m_runMode; }
    void setRunMode(uint32_t mode) { m_runMode = mode; }
    int isRunModeInteractive() const { return m_runMode == RunInteractive ? 1 : 0; }
    int isRunModeForceInteractive() const {
        const uint32_t bits = m_runMode & 0x12;
        return bits != 0 && bits != RunInteractive ? 1 : 0;
    }
    // Why canCreateShortcutFromSrcToTarg refuses, as linkObjects reports it (getLastError and
    // the output stream).
    QvUString shortcutRefusal() const;
    // The stream stays the caller's; it is forgotten when each operation ends.
    zostream* getOutputStream() const { return m_outputStream; }
    void setOutputStream(zostream* stream) { m_outputStream = stream; }
    int isStreamingCopyEnabled() const { return m_streamingCopy; }
    void setStreamingCopy(int on) { m_streamingCopy = on; }
    int isImportMode() const { return m_importMode; }
    // Import mode is never switched off again; the copy create info tells the client.
    void setImportMode() {
        m_importMode = 1;
        m_importManager = nullptr;
        m_copyCreateInfo |= 0x20;
    }
    TImportManager* getImportManager() const { return m_importManager; }
    void setImportManager(TImportManager* manager) { m_importManager = manager; }
    // Takes config.
    void addCopyConfig(TCopyConfig* config);
    const RWTValOrderedVector<TCopyConfig*>& getCopyConfigs() const { return m_copyConfigs; }
    // The configuration of the object (its display name, type and subtype), or null.
    TCopyConfig* getCopyConfig(const TRepositObject* object) const;

    // ---- caches and object access ----
    virtual TRepositCacheManager* getSourceRepositCacheManager() { return nullptr; }
    virtual TRepositCacheManager* getTargetRepositCacheManager() { return nullptr; }
    virtual void createSourceCacheManager();
    virtual void createTargetCacheManager();
    virtual TRepositObject* getObjectFromSourceCache(uint32_t id, uint32_t type, int cachedOnly, int fetch,
                                                     int skipDeleted, const QvUString& name);
    virtual int isObjectDeepFetched(const TCopyGraphNode* node);
    virtual TRepositObject* getObjectFromTargetCache(uint32_t id, uint32_t type, uint32_t subType,
                                                     int cachedOnly, int fetch, int skipDeleted, int taskFlag,
                                                     const QvUString& name);
    virtual void makeObjectNameUniqueInTargetCache(TRepositObject* object);
    uint32_t getObjectIdFromTargetCache(const QvUString& name, const QvUString* extraName, uint32_t type,
                                        uint32_t ignored, int flag);
    int deepFetchFromSourceCache(TRepositObject* object);
    int deepFetchFromTargetCache(TRepositObject* object);
    [[nodiscard]] int writeLockObjectInTargetCache(TRepositObject* object, TCopyGraphNode* node);
    void writeUnlockObjects();
    // Gives back the write intents taken while settling the node (one skipped or failed).
    void writeUnlockNode(TCopyGraphNode* node);
    void getUniqueObjectNameFromTargetCache(const QvUString& name, const QvUString& extraName, uint32_t type,
                                            QvUString& uniqueName, QvUString& uniqueExtraName);
    void setObjectName(TRepositObject* object, const QvUString& name, const QvUString* extraName);
    void addObjectToTargetCache(TRepositObject* object);
    void removeObjectFromTargetCache(TRepositObject* object);
    void setShortSkirtsIds(TRepositObject* object);
    [[nodiscard]] int areObjectsIdentical(TRepositObject* first, TRepositObject* second, int& comparable);
    void invalidateObjectsInTargetCache(TRepositObject* object);

    // ---- finishing ----
    int mergeObjects();
    virtual void prepareClientForCopy() {}
    virtual void finishObjects();
    void finishObject(TCopyGraphNode* node);
    void refreshObject(TCopyGraphNode* node);
    void setCreateFlags(TRepositObject* object);
    void addCopiedNRUWidgetsToCache(TRepositObject* object);
    [[nodiscard]] int reMergeSessionsAndInstancesOfMapping(const TLoaderMapping* mapping);
    [[nodiscard]] int rebuildExpandedFormsOfCopies();

    // ---- default choices a client may use ----
    virtual int doSelectGlobalReference(TCopyGraphNode* node, uint32_t& targetId);
    virtual int doSelectMapping(TCopyGraphNode* node, uint32_t& mappingId, uint32_t& secondNumber,
                                QvUString* name);
    virtual int getDefaultGlobalReference(TCopyGraphNode* node, uint32_t& id);
    virtual int getDefaultConnection(TCopyGraphNode* node, uint32_t& id);
    virtual int getDefaultServer(TCopyGraphNode* node, uint32_t& id);
    virtual int getDefaultUniqueName(TCopyGraphNode* node, QvUString& name, QvUString& extraName,
                                     QvUString* businessName);
    virtual int getDefaultMapping(TCopyGraphNode* node, uint32_t& mappingId, uint32_t& secondNumber,
                                  QvUString* name);
    virtual int getClientType() const { return 0; }

    // ---- steps of the neighbouring copy stages; each reports and fails until built ----
    virtual int checkDependencies();
    [[nodiscard]] virtual int compareConflicts();
    virtual int canCopyAfterCompareConflicts();
    virtual int canCreateShortcutFromSrcToTarg();
    // -1 failed, 1 the shortcut is in the target already, 0 go on.
    [[nodiscard]] virtual int doesShortcutExist(const TGenericObject* item, uint32_t remaining);
    virtual int addShortcutInfo(TRepositObject* clone);
    // -1 failed, 1 a deleted shortcut of the target was taken over (with replacedWasStored telling
    // whether that shortcut had been saved or was new), 0 none.
    virtual int removeDeletedShortcut(TRepositObject* copy, int* replacedWasStored);
    [[nodiscard]] virtual int multiFindObjectId(RWTValOrderedVector<TCopyGraphNode*>& nodes);
    [[nodiscard]] virtual int makeNamesUnique(RWTValOrderedVector<TCopyGraphNode*>& nodes);
    // Applies conflict to node, with target as its object copy (borrowed); keepFirst reuses the
    // node's first record. The record the node now holds, or null outside interactive run mode.
    virtual TCopyConflict* setGraphNodeCopyOptions(TCopyGraphNode* node, const TCopyConflict& conflict,
                                                   TRepositObject* target, int keepFirst);
    virtual void finishObjectsForImport();
    // The new name of the last renamed-object record of the object's display name (ignoring
    // case) and type; empty when none. newExtraName (may be null) receives its further text.
    virtual QvUString getNewObjectNameForImport(TRepositObject* object, QvUString* newExtraName);

    // ---- import mode ----
    // The two halves of an import copy over one lookup folder's entries, in order.
    int startCopyObjects(const RWTPtrOrderedVector<TLookupObject>& entries);
    int endCopyObjects(const RWTPtrOrderedVector<TLookupObject>& entries);
    // Rebinds the entries to the objects the import will save.
    void finishObjectsForImport(const RWTPtrOrderedVector<TLookupObject>& entries);
    void notifyCacheManagersForImport();
    // Once the import has finished its objects and copies nothing more: lets go of the copy graph
    // and the engine's records, keeping the write intents writeUnlockObjects still releases.
    void releaseFinishedImport();
    // The graph went with releaseFinishedImport: every conflict was settled and its object copied.
    bool isImportReleased() const { return m_importReleased; }
    int isShallowForImport(const TCopyGraphNode* node) const;
    void traverseOrderedNodeForImport(TCopyGraphNode* node, TCopyNodeList& sorted);
    // As above, with the nodes already in `sorted` kept in `listed`, so that a caller walking from
    // many entries into one list does not rebuild that membership for each of them.
    void traverseOrderedNodeForImport(TCopyGraphNode* node, TCopyNodeList& sorted,
                                      std::unordered_set<const TCopyGraphNode*>& listed);
    virtual void preProcessLeafNodes(TCopyNodeList& leaves);
    virtual void preProcessLeafNodesForImport(TCopyNodeList& leaves);
    // The object a node's entry stands for, built for a difference view; null when it cannot be.
    TRepositObject* buildNodeForObjectDiff(TCopyGraphNode* node);
    // Takes config; an equal configuration already held is deleted (the last one wins).
    void addConfigForImport(TCopyConfig* config);
    // A choose-mapping configuration for the mapping of every session in or under objects.
    void setMappingDepencyToChooseForImport(const RWTValOrderedVector<TRepositObject*>& objects);
    virtual void handleUserInputForPkFkDependencies();
    virtual int getUserInputForPkFkDependencies() { return 0; }
    // The extra objects the copy made itself (placeholders of chosen mappings); owned.
    const RWTValOrderedVector<TRepositObject*>& getExtraObjects() const { return m_extraObjects; }

    // ---- dependency checks ----
    int canCheckDependencies(TRepositObject* object);
    int isInParentRepo(const TRepositObject* object) const;
    // 1 go on, 0 a foreign-key query or a nested check failed.
    virtual int checkSourceDependencies(TRepositObject* source, const TCopyNodeList& nodes, int global);
    virtual int checkTargetDependencies(TRepositObject* target, const TCopyNodeList& nodes, int global);
    int checkDependents(TCopyGraphNode* node);
    int checkSessionDependents(TCopyGraphNode* node);
    virtual int checkInstanceDependents(TCopyGraphNode* node);
    virtual int checkSessionDependentMapping(TCopyGraphNode* node);
    virtual int checkSessionInstanceDependents(TCopyGraphNode* node);
    virtual int checkComponents(TCopyGraphNode* node);
    virtual int checkMappingDependents(TCopyGraphNode* node);
    int checkMappingDependencies() { return 1; }
    virtual int checkWorkflowDependents(TCopyGraphNode* node);
    // The import copy client's forms of the checks.
    virtual int checkSourceDependenciesForImport(TRepositObject* source, const TCopyNodeList& nodes,
                                                 int global);
    virtual int checkTargetDependenciesForImport(TRepositObject* target, const TCopyNodeList& nodes,
                                                 int global);
    virtual int checkSessionDependentMappingForImport(TCopyGraphNode* node);
    virtual int checkSessionInstanceDependentsForImport(TCopyGraphNode* node);
    virtual int checkComponentsForImport(TCopyGraphNode* node);
    virtual int checkMappingDependentsForImport(TCopyGraphNode* node);
    virtual int checkWorkflowDependentsForImport(TCopyGraphNode* node);
    // Collects into list the foreign-key dependencies of the entry that neither list nor nodes
    // hold by name.
    int checkObjectDependenciesForImport(TRepositObject* object, const TCopyNodeList& nodes,
                                         RWTValOrderedVector<TRepositObject*>& list);
    const RWTValOrderedVector<TRepositObject*>& getPendingSources() const { return m_pendingSources; }
    const RWTValOrderedVector<TRepositObject*>& getPendingTargets() const { return m_pendingTargets; }

    // ---- conflict detection ----
    virtual int compareConflict(TCopyGraphNode* node);
    [[nodiscard]] virtual int findObjectConflict(TCopyGraphNode* node);
    virtual int canCopyAfterCompareConflict(TCopyGraphNode* node);
    [[nodiscard]] virtual int resolveDependents(TCopyGraphNode* node);
    [[nodiscard]] virtual int isSameCopyLocation() const;
    // The folder copied into: the target cache's, else the target handle's current folder.
    uint32_t getTargetFolderId() const;
    // A mapping of the target folder known by its id alone, which a copied session runs; the
    // caller's.
    TLoaderMapping* newChosenMapping(uint32_t mappingId) const;
    int isInComposite(const TRepositObject* object) const;
    // 0 with found set (0 when the target folder holds no shortcut to the object), -1 on error.
    [[nodiscard]] int findShortcut(uint32_t objectId, uint32_t kind, uint32_t version, uint32_t& found,
                                   QvUString* name, QvUString* displayName);

    // ---- conflict resolution ----
    virtual TCopyConflict* getNextConflictToResolve(TCopyGraphNode* node);
    virtual TCopyConflict* getNextGlbObjConflictToResolve(TCopyGraphNode* node);
    virtual TCopyConflict* getNextMappingConflictToResolve(TCopyGraphNode* node);
    virtual TCopyConflict* getNextRegularObjConflictToResolve(TCopyGraphNode* node);
    virtual TCopyConflict* getObjectSpecificConflicts(TCopyGraphNode* node);
    virtual TCopyConflict* getSessionConflicts(TCopyGraphNode* node);
    virtual TCopyConflict* getWorkflowConflicts(TCopyGraphNode* node);
    virtual TCopyConflict* getNextRegularNRUConflictForImport(TCopyGraphNode* node);
    TCopyConflict* findConflictObject(TCopyGraphNode* node, uint32_t type);
    int hasConflicts(const TCopyGraphNode* node) const;
    const TCopyConflictList* getAllConflicts(const TCopyGraphNode* node) const;
    // The node keeps the record.
    TCopyConflict* getCopyConflict(TCopyGraphNode* node, uint32_t type);
    void removeConflict(TCopyGraphNode* node, uint32_t type);
    void removeAllConflicts(TCopyGraphNode* node);
    void setResolutionOptions(TCopyConflict* conflict, TCopyGraphNode* node);
    void setDefaultResolutionOption(TCopyConflict* conflict, TCopyGraphNode* node);
    virtual uint32_t getIdenticalObjectResolutionOptions(TCopyGraphNode* node);
    virtual uint32_t getIdenticalObjSpecificResolutionOptions(TCopyGraphNode*, uint32_t options) {
        return options;
    }
    virtual uint32_t getIdenticalWorkletResolutionOptions(TCopyGraphNode* node, uint32_t options);
    [[nodiscard]] virtual int resolveConflict(TCopyGraphNode* node, int changeChildren);
    [[nodiscard]] virtual int resolveAllConflicts() { return 0; }

    // ---- child copy options and skipping ----
    void changeAllChildrenCopyOption(TCopyGraphNode* node);
    void changeAllChildrenCopyOption(const TCopyNodeList& nodes);
    void changeChildCopyOption(TCopyGraphNode* node);
    int changeObjectSpecificChildOption(TCopyGraphNode* node);
    int changeMappingChildOption(TCopyGraphNode* node);
    int changeServerChildOption(TCopyGraphNode* node);
    virtual int shouldSkipNode(TCopyGraphNode* node);
    virtual int canSkipNode(TCopyGraphNode* node);
    int verifySkipNodes(const TCopyNodeList& nodes);
    size_t getAllLeafNodes(TCopyNodeList& nodes);

    // ---- the dependency tree of one node ----
    // The caller owns the tree roots appended to trees.
    virtual void findDependencies(TCopyGraphNode* node, RWTValOrderedVector<TCopyDependencyNode*>& trees);

    // ---- shortcuts ----
    virtual int canLinkObjects(const RWTPtrOrderedVector<TGenericObject>& items);
    virtual void createShortcutName(const TRepositObject* object, QvUString& name);
    // shortcut receives the new shortcut, which the caller owns.
    [[nodiscard]] static int createShortcutForObject(TRepositObject* object, TRepositObject*& shortcut,
                                                     TRepositoryBase* sourceRepository,
                                                     TRepositoryBase* targetRepository,
                                                     TCacheManager* sourceCache, TCacheManager* targetCache,
                                                     zostream* log);

  protected:
    [[nodiscard]] virtual int performCopy();

    // ---- client hooks ----
    virtual int doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>& items, int flag);
    virtual int doConfirmObjectCopy(const TGenericObject* item);
    virtual int abortCopy() { return 1; }
    [[nodiscard]] virtual int doReportUnRegisteredDBTypes(const TRepositObject* object,
                                                          const TRepositoryBase* source,
                                                          const RWTValOrderedVector<TRepositObject*>& refused,
                                                          int flag);
    virtual int doConfirmCreateShortcut(const TGenericObject* item, uint32_t remaining, int& sameForRest);
    virtual int doWarnShortcutReuse(TRepositObject* object);
    virtual int doWarnShortcutToShortcut(const TGenericObject* item);
    virtual int doWarnCopySAPInfo(TRepositObject* mapping, int acrossRepositories);
    virtual uint32_t doObjectExists(TCopyGraphNode* node, int canSkip, int canReuse, int canReplace,
                                    TRepositObject* existing);
    virtual int doShortcutExists(const TGenericObject* item, QvUString& name, QvUString& extraName,
                                 uint32_t remaining);
    [[nodiscard]] virtual int doObjectRename(TCopyGraphNode* node, const QvUString& name,
                                             const QvUString& extraName, QvUString& newName,
                                             QvUString& newExtraName);
    virtual int canIncludeObject(TRepositObject* object);
    virtual int canIncludeObject(TCopyGraphNode* node);
    virtual TRepositObject* shallowCopyObject(TRepositObject* object);
    [[nodiscard]] virtual int prepareObjectToAppend(TRepositObject* shell);
    virtual void deleteObjectToAppend(TRepositObject*& shell);
    virtual int validateObjectToAppend(TRepositObject* shell, TRepositObject* target);
    // The connection types and subtypes every parent of a connection node accepts; the caller
    // deletes the keys.
    virtual void getCommonSubTypes(TCopyGraphNode* node, RWTValOrderedVector<TRepCnxType*>& keys);
    virtual void setObjectCopyOptions() {}
    // The decision the copy took for node, offered to a client that keeps its own view.
    virtual void setObjectCopyOptions(TCopyGraphNode* /*node*/, uint32_t /*option*/,
                                      TRepositObject* /*object*/) {}

    // The answer of the confirming and warning hooks: yes only when running unattended.
    int yesWhenUnattended() const { return m_runMode == RunUnattended ? 1 : 0; }
    int getShortcutExistsRefusal() const { return m_shortcutExistsRefusal; }
    int isGlobalRepositoryConnected() const { return m_globalRepositoryConnected; }
    void setGlobalRepositoryConnected() { m_globalRepositoryConnected = 1; }
    virtual int isSameCopyRepository() const;
    void setLastError(const QvUString& text) { m_lastError = text; }
    // A conflict the copy itself could not settle (no free name, no usable answer): kept as the
    // last error and written to the output stream, and the copy answers CopyFailed, not
    // CopyCancelled, since nobody cancelled it.
    void failConflict(const QvUString& text);
    // CopyFailed after failConflict, else CopyCancelled: the ending of a conflict pass that
    // answered 0.
    int conflictEnding() const { return m_conflictFailed ? CopyFailed : CopyCancelled; }
    // Fetches the item's object from the source cache; null when it is not there.
    TRepositObject* fetchItemFromSource(const TGenericObject* item);

  private:
    // The primary-key walk shared by sources (isSource 1) and targets.
    [[nodiscard]] int checkKeyDependencies(TRepositObject* object, const TCopyNodeList& nodes, int global,
                                           int isSource);
    // Gives node conflict unless its copy option already is the one the conflict makes.
    void giveDependentConflict(TCopyGraphNode* node, const TCopyConflict& conflict, TRepositObject* target);
    // The task node under an instance node follows the instance's replacement or copy.
    void followTaskReplace(TCopyGraphNode* workflowNode, TCopyGraphNode* child,
                           TTaskInstance* targetInstance);
    void followTaskCopy(TCopyGraphNode* workflowNode, TCopyGraphNode* child);
    void applyUniqueName(TRepositObject* copy, const RMultiFindIdReq& answer);
    // Writes to the output stream that the target's server refused step for count requests.
    void reportServerNamingFailure(const QvUChar* step, size_t count);
    // For a shortcut node: the id in the target of the object it stands for (-1 the lookup failed,
    // 0 none, 1 found), and whether the client is to be warned before it is reused.
    [[nodiscard]] int findShortcutTargetId(TCopyGraphNode* node, uint32_t& id, int& warn);
    // Sets the node's copy option and copy without recording a conflict.
    static void decideNode(TCopyGraphNode* node, uint32_t option, TRepositObject* copy);
    // Whether object is the existing object E of a comparison: identical, and compatible.
    [[nodiscard]] int compareWithExisting(TRepositObject* object, TRepositObject* existing, int& compatible);
    void releaseGraph();
    void clearNewNameRecords();
    void clearDeleteList();
    void ensureCacheManagers();
    // The error of the loop in copy and link: not connected.
    bool sourceConnected();
    void clearCopyConfigs();
    static std::u16string copyConfigKey(const QvUString& name, uint32_t type, uint32_t subType);

    TCacheManager* m_sourceCopyCacheMgr = nullptr;  // owned when m_ownsSourceCache
    TCacheManager* m_targetCopyCacheMgr = nullptr;  // owned when m_ownsTargetCache
    TRepositoryBase* m_sourceRepository = nullptr;  // borrowed
    TRepositoryBase* m_targetRepository = nullptr;  // borrowed
    int m_canCopyShortcut = 0;
    int m_shortcutExistsRefusal = 0;
    QvUString m_lastError;
    bool m_conflictFailed = false;
    bool m_ran = false;                 // copyObjects ran on this copier
    TCopyGraph* m_copyGraph = nullptr;  // owned
    bool m_importReleased = false;
    // The write intents this copy took, each given back once: the object locked (borrowed from the
    // target cache), whatever the node that took it copies by then, and while the graph stays, the
    // takes of each node.
    struct TTakenLocks {
        std::vector<TRepositObject*> objects;  // null once given back
        std::unordered_map<TCopyGraphNode*, std::vector<size_t>> ofNode;
        void clear() {
            objects.clear();
            ofNode.clear();
        }
    };
    TTakenLocks m_locksToRelease;
    TDeepCopy* m_deepCopy = nullptr;                        // owned
    RWTValOrderedVector<TRepositObject*> m_deleteList{20};  // owned objects
    uint32_t m_appliedActions[kObjectTypes];
    uint32_t m_appliedFlags[kObjectTypes];
    RWTValOrderedVector<TCopyConfig*> m_copyConfigs{10};  // owned
    // The first configuration of each (folded name, type, subtype) key, so that a copy of many
    // configured objects finds each in constant time.
    std::unordered_map<std::u16string, TCopyConfig*> m_configIndex;
    RWTValOrderedVector<TRepositObject*> m_extraObjects;     // owned
    RWTValOrderedVector<TCopyObject*> m_newNameRecords{64};  // owned
    uint32_t m_copyCreateInfo = 0;
    uint32_t m_globalCopyOptions = kDefaultGlobalCopyOptions;
    int m_ownsSourceCache = 0;
    int m_ownsTargetCache = 0;
    uint32_t m_runMode = 1;
    zostream* m_outputStream = nullptr;                      // borrowed
    RWTValOrderedVector<TRepositObject*> m_examinedObjects;  // borrowed
    RWTValOrderedVector<TRepositObject*> m_pendingSources;   // borrowed
    RWTValOrderedVector<TRepositObject*> m_pendingTargets;   // borrowed
    int m_globalRepositoryConnected = 0;
    // Look-ups of the primary-key walk: the (type, id) of the graph's tables, for the node list
    // they were taken from, and of the pending tables.
    const TCopyNodeList* m_keyNodesOf = nullptr;
    size_t m_keyNodesCount = 0;
    std::unordered_set<uint64_t> m_keyNodes;
    size_t m_pendingKeysCount = 0;
    std::unordered_set<uint64_t> m_pendingKeys;
    int m_streamingCopy = 1;
    int m_importMode = 0;
    TImportManager* m_importManager = nullptr;  // borrowed
};
