#pragma once
// The session: the task that runs one mapping. Only what the folder cache and the connection
// references reach so far: its components, its mapping, the connections loaded for it and its
// configuration. The session subsystem fills in the rest.

#include <cstdint>
#include <memory>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/workflows/treptask.h"

class TLoaderMapping;
class TDepedencycollector;
class zostream;
class TRepObjectAttr;
class TWidgetInstance;
class TRepConnection;
class TRepSessionExtension;
class TSessWidgetInstance;
class TSessStage;
class TSessionConfig;
class TSessFileRef;
class TRepFileDesc;
class TInvalidateRef;
class TRepAgentCache;
class TRepCacheId;
class TSessionInstance;
class TSessionInfo;
class TExtensionInfo;
class TRepCnxRef;
class TRepCnxType;
class TDeepCopy;
class TUpdateObjectContext;
class QvDebuggerConfig;
class QvTableExtn;

class TSessionTask : public TRepTask {
    QV_DECLARE_SERIAL(TSessionTask)

  public:
    enum : uint32_t { kSessionType = 68 };

    TSessionTask();
    // A session owns its components; copies would free them twice.
    TSessionTask(const TSessionTask&) = delete;
    TSessionTask& operator=(const TSessionTask&) = delete;
    ~TSessionTask() override;

    uint32_t getObjectType() const override { return kSessionType; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // The archive form has no conversions: an empty array.
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override {
        table = nullptr;
        count = 0;
        return 0;
    }

    // The mapping, the connections, the configuration and the stages are not written: the fetch
    // or the merge supplies them again.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getMappingId() const { return m_mappingId; }
    void setMappingId(uint32_t id) { m_mappingId = id; }
    RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const override { return m_invalidateRefs.get(); }
    int getIsInvalidated(int) const override { return m_bInvalidated; }
    void setInvalidated(int invalidated) override { m_bInvalidated = invalidated; }
    // Owned file references, sorted.
    RWTPtrSortedVector<TSessFileRef>& getFileRefs() { return m_fileRefs; }
    // The tasks the task components run, owned by the session (the components that will own them
    // have no archive form yet) except those a cache manager handed out.
    RWTValOrderedVector<TRepTask*>& getComponentTasks() { return m_componentTasks; }
    // 1 when the session frees task alone: it lists it, no cache handed it out and no session
    // copied without an engine holds it jointly. What it does not free alone is not the session's
    // to hand over to another holder.
    int ownsComponentTask(const TRepTask* task) const;
    // 1 when the configuration is freed by the session or by its configuration component (one it
    // fetched or an archive brought), not by a cache manager that handed it out.
    int ownsSessionConfig() const;
    // Lists a component task that a cache (an import's folder cache) holds: never freed here.
    void addCachedComponentTask(TRepTask* task) {
        m_componentTasks.append(task);
        m_cacheTasks.push_back(task);
    }

    // Borrowed; may be null.
    TLoaderMapping* getMapping() const { return m_mapping; }
    // The mapping as its cache holds it and a copy knows it: the one whose expanded form the
    // session runs, else the one it runs.
    TLoaderMapping* getMappingAsHeld() const;
    void setMapping(TLoaderMapping* mapping) { m_mapping = mapping; }
    // Rebuilds this session's mapping-dependent parts from source's parts against mapping, once
    // its mapping object was replaced. 1 done, 0 failed.
    [[nodiscard]] virtual int revertSessionMapping(TSessionTask* source, TLoaderMapping* mapping,
                                                   int mergeOption);
    // Borrowed; may be null.
    TSessionConfig* getSessionConfig() const { return m_sessionConfig; }
    void setSessionConfig(TSessionConfig* config) { m_sessionConfig = config; }

    // ---- fetching what the session refers to ----
    // The connection with the id among those loaded, or null.
    TRepConnection* getConnection(uint32_t id) const;
    // Through the cache manager (whose connection stays its own) or else the repository (the
    // session then owns it), and loads it once: 0, or -1 with out null.
    [[nodiscard]] virtual int fetchConnection(uint32_t id, TRepConnection*& out);
    // A session configuration (component type 1) or a task, through the cache manager or else the
    // repository, kept as the session's configuration or appended to its component tasks. What
    // the session fetched itself it frees; what a cache manager handed out it never does. A
    // repository that knows no such object (application error 140) gives 0 with out null;
    // another failure -1.
    [[nodiscard]] virtual int fetchComponent(uint32_t id, uint32_t versionNumber, uint32_t refTime,
                                             uint32_t componentType, TRepositObject*& out);
    enum : uint32_t { kSessionConfigComponent = 1, kNoSuchObjectError = 140 };

    // Owned components, in order.
    const std::vector<TComponentInstance*>& getComponents() const { return m_components; }
    void addComponent(TComponentInstance* component) { m_components.push_back(component); }
    // Deletes every component and empties the list.
    void clearComponents() {
        for (TComponentInstance* component : m_components) delete component;
        m_components.clear();
    }

    // The connections loaded for the session, for look-ups; the list owns none of them (those the
    // session fetched itself it frees on destruction).
    std::vector<TRepConnection*>& getLoadedConnections() { return m_loadedConnections; }

    // Owned extensions and transformation instances, sorted by their own order.
    RWTPtrSortedVector<TRepSessionExtension>& getSessionExtensions() { return m_extensions; }
    RWTPtrSortedVector<TSessWidgetInstance>& getSessWidgetInstances() { return m_sessWidgetInstances; }
    // Takes the extension over and makes this session its owner.
    void addExtension(TRepSessionExtension* extension);
    // Takes the instance over and makes this session its owner.
    void addSessWidgetInstance(TSessWidgetInstance* instance);
    // The first extension of list (the session's own when null) for the session instance and,
    // unless extensionId is 0, with that extension id; null when none. Borrowed.
    TRepSessionExtension* getSessionExtension(
        uint32_t sessionInstanceId, uint32_t extensionId,
        const RWTPtrSortedVector<TRepSessionExtension>* list = nullptr) const;
    // The session transformation instance with the id, or null.
    TSessWidgetInstance* getSessWidgetInstance(uint32_t instanceId) const;
    // The first extension of the session's own list with extension id extnId whose widget type is
    // neither a source's nor a target's (nor, with skipTemplates, a custom transformation's): the
    // qualifier the sources of that id run under. Null when there is none.
    TRepSessionExtension* getQualifierExtension(uint32_t extnId, int skipTemplates) const;
    // The first instance of the widget type whose name equals name ignoring case, or null.
    TSessWidgetInstance* getSessWidgetInstance(const QvUString& name, uint32_t widgetType) const;
    // While a pass looks the session's parts up by id once per part and adds or removes none, an
    // index of its extensions and instances answers the two look-ups by id above, the qualifier
    // look-up and the extensions sharing an id (for the session's own extension list) with one
    // probe each. Each kind of look-up is searched for its first few questions and indexed, once,
    // when asked more often. A list whose size changed since is searched as without the index.
    // Scopes nest; each lives on its pass's stack.
    struct LookupIndex;
    class TLookupScope {
      public:
        explicit TLookupScope(TSessionTask& session);
        ~TLookupScope();
        TLookupScope(const TLookupScope&) = delete;
        TLookupScope& operator=(const TLookupScope&) = delete;

      private:
        TSessionTask& m_session;
        std::unique_ptr<LookupIndex> m_index;
        const LookupIndex* m_previous;
    };
    // ---- ids handed to the session's parts: the last one given, the next one more ----
    uint32_t nextSessWidgInstId() { return ++m_lastSessWidgInstId; }
    uint32_t nextExtensionId() { return ++m_lastExtensionId; }
    uint32_t nextPipelineId() { return ++m_lastPipelineId; }
    uint32_t nextStageId() { return ++m_lastStageId; }
    // The largest extension id of list (the session's own when null), 0 for none.
    uint32_t getHighestExtensionId(const RWTPtrSortedVector<TRepSessionExtension>* list = nullptr) const;
    void setHighestExtensionId(const RWTPtrSortedVector<TRepSessionExtension>* list = nullptr) {
        m_lastExtensionId = getHighestExtensionId(list);
    }
    // The largest pipeline and stage ids on the instances of list (the session's own when null).
    void setHighestPipelineStageId(const RWTPtrSortedVector<TSessWidgetInstance>* list = nullptr);
    // The instance bound to the mapping instance with the id, or null.
    TSessWidgetInstance* getSessWidgInstFromWidgetInstance(uint32_t widgetInstanceId) const;
    // The first of list with the instance's widget type and, by id, its mapping instance's id, or
    // else its exact name and mapplet name; null when none.
    static TSessWidgetInstance* findFetchedSessWidgInst(const TSessWidgetInstance* instance,
                                                        const RWTPtrSortedVector<TSessWidgetInstance>& list,
                                                        int byId);
    // The largest instance id of list (the session's own instances when null), 0 for none.
    uint32_t getHighestSessWidgInstId(const RWTPtrSortedVector<TSessWidgetInstance>* list = nullptr) const;
    void setHighestSessWidgInstId(const RWTPtrSortedVector<TSessWidgetInstance>* list = nullptr) {
        m_lastSessWidgInstId = getHighestSessWidgInstId(list);
    }

    // ---- connections ----
    // Splits "type : name" into its stripped parts: the type's id as the repository knows it (0
    // for none or no type), and its text when asked. Without a colon the whole text is the name;
    // an empty text changes nothing.
    static void parseNameType(const QvUString& text, QvUString& name, uint32_t& typeId,
                              TRepositoryBase* repository, QvUString* typeText = nullptr);
    // The loaded connection of the type named name (ignoring case): 0 found, -1 none. Type 0
    // answers 0 only when every match is of one type (the last match), else -1.
    [[nodiscard]] int findConnectionByName(const QvUString& name, uint32_t connectionType,
                                           TRepConnection*& out) const;

    // Widget types of the transformations that read sources.
    enum : uint32_t {
        kTargetType = 2,
        kDSQType = 3,
        kNormalizerType = 14,
        kERPDSQType = 45,
        kXMLDSQType = 55,
        kMQDSQType = 56,
        kSDKDSQType = 84,
    };
    // Appends the ids of the mapping's source instances a qualifier reads.
    static void getSourcesForDSQ(RWTValOrderedVector<uint32_t>& ids, TWidgetInstance* instance);
    // Stamps groupId on every node of the tree whose scope has a bit of mask.
    static void assignGroupIds(TRepObjectAttr* tree, uint32_t groupId, uint32_t mask);
    // Points each mapping instance back at its session instance.
    void fixWidgetInstances();

    // ---- attribute defaults that follow the mapping ----
    void setupDefaultSessionAttributes();
    void setupDefaultLogfileName();
    void setupDefaultFilenames();
    void setupTCTFlag();
    void setupTransAggAndRecoveryFlags();
    // tree null: the session's own; text null: the attribute's value.
    void setupUserCommitAttributes(TRepObjectAttr* tree, const QvUChar* commitType);
    // 1, or 0 when incremental aggregation is impossible (a transaction-scope aggregator).
    int setupIncAggregationAttributes(TRepObjectAttr* tree, const QvUChar* incAggregation);
    int isSourceBasedCommit();
    int isUserDefinedCommit();
    int isTestLoad();
    // 3 for a transformation of another repository (negative id), 2 for a shortcut, else 1.
    int getWidgetShortcutType(TWidgetInstance* instance) const;
    int hasTransactionControl() const { return m_bHasTransactionControl; }
    void setHasTransactionControl(int on) { m_bHasTransactionControl = on; }
    int hasTransAggregator() const { return m_bHasTransAggregator; }
    void setHasTransAggregator(int on) { m_bHasTransAggregator = on; }

    // ---- extension bookkeeping ----
    // Appends every extension with the id to list, made (capacity 3, the caller's) when null.
    void getSessionExtensions(uint32_t extensionId, RWTValOrderedVector<TRepSessionExtension*>*& list,
                              const RWTPtrSortedVector<TRepSessionExtension>* extensions = nullptr);
    // The flat-file description of the instance's first file reference, or null.
    TRepFileDesc* getFileObject(uint32_t sessionInstanceId) const;
    // Removes and deletes every file reference of the extension's instance.
    void removeFileRef(TRepSessionExtension* extension);
    // Adds a file reference for the instance with a new copy of its transformation's file
    // description (or a fresh one of the instance's kind).
    void addFileRef(TRepSessionExtension* extension, TSessWidgetInstance* instance);
    // Rebuilds the extension as the definition of the subtype: 0, or -1 when the instance does not
    // take the subtype (nothing changed) or the definition cannot be copied (the old extension and
    // its file references are kept).
    [[nodiscard]] int changeExtensionType(TRepSessionExtension* extension, uint32_t subtype);
    int isSourceSessionExtension(const TRepSessionExtension* extension) const;
    int isDSQSessionExtension(const TRepSessionExtension* extension) const;
    // Rebuilds the extension of every source behind a source qualifier's extension: 0, or -1
    // when a copy fails (that source's extension is left cleared, in the list).
    [[nodiscard]] int updateSourceSessionExtension(TRepSessionExtension* extension);
    // Appends the non-reusable component tasks (not configurations) whose modified state is not
    // state.
    static void getAllNonReusableComponentTasks(const std::vector<TComponentInstance*>* components,
                                                RWTValOrderedVector<TRepTask*>& tasks, int state);
    // Partitions times groups, a definition without groups counting one: over the sources each
    // qualifier reads, and over the targets.
    uint32_t getTotalSourcePartitions();
    uint32_t getTotalTargetPartitions() const;
    // ---- connection-valued attributes ("type:name") ----
    // The connection an attribute names: a loaded connection that matches unambiguously, else
    // through the cache manager when there is one, else the last loaded match. Null for an
    // attribute without a name or a text without a connection name. name receives the parsed
    // name when given. Borrowed: the session's or the cache manager's.
    TRepConnection* getConnectionFromAttr(TRepObjectAttr* attr, QvUString* name = nullptr);
    // Appends the connection attribute of tree (a lookup's 6 when its source type 7 is 1, a
    // stored procedure's 2) when it names an SQL connection; "$Source", "$Target" and empty texts
    // name none, and with changedOnly only an attribute overridden here (scope bit 4) or modified
    // counts.
    void getWidgetAttrsReferringCnx(std::vector<TRepObjectAttr*>& out, int changedOnly, uint32_t widgetType,
                                    TRepObjectAttr* tree);
    // Every instance's connection attribute, then the session's attributes 7 and 8 when they name
    // SQL connections.
    void getAllNonExtnAttrsReferringCnx(std::vector<TRepObjectAttr*>& out, int changedOnly);
    // Appends each connection those attributes name that out does not hold yet: 0.
    virtual int getAllNonExtensionConnections(std::vector<TRepConnection*>& out, int changedOnly);
    // Widget types and attributes that hold connections.
    enum : uint32_t {
        kStoredProcedureType = 6,
        kLookupType = 11,
        kLookupConnectionAttr = 6,
        kLookupSourceTypeAttr = 7,
        kStoredProcedureConnectionAttr = 2,
        kSourceConnectionAttr = 7,
        kTargetConnectionAttr = 8,
    };

    // Writes "Relational:" (object type 73) or "Application:" and the connection's name into
    // the attribute; nothing for a null connection.
    static void setAttrFromConnection(TRepObjectAttr* attr, TRepConnection* connection);
    // The connections the extensions' references hold, extension level first, then each
    // partition's; duplicates kept. 0, or -1 (out emptied) for a null list or a partition without
    // references.
    [[nodiscard]] int getAllConnections(RWTValOrderedVector<TRepConnection*>& out);
    [[nodiscard]] static int getAllExtnConnections(const RWTPtrSortedVector<TRepSessionExtension>* extensions,
                                                   RWTValOrderedVector<TRepConnection*>& out);
    static int getExtnConnectionsHlpr(const RWTPtrOrderedVector<TRepCnxRef>* references,
                                      RWTValOrderedVector<TRepConnection*>& out);
    // The first loaded connection whose (type, subtype) is among types, or null. Borrowed.
    TRepConnection* findCachedConnection(const RWTPtrSortedVector<TRepCnxType>& types) const;
    // The one reference of a lookup extension follows the lookup's connection attribute (6).
    static void setupLookupConnectionRef(TSessionTask* session, TRepSessionExtension* extension);
    // Follows saved connections, tasks and configurations: 0, or -1.
    [[nodiscard]] int updateObject(const TUpdateObjectContext* context) override;
    // Rewrites connection-valued attributes whose connection was renamed (only those the
    // context holds, when one is given).
    void updateAllNonExtnAttrsReferringCnx(int& changed, const TUpdateObjectContext* context,
                                           int markModified);
    void updateAttrsReferringCnxHelper(int& changed, const TUpdateObjectContext* context,
                                       const std::vector<TRepObjectAttr*>& attrs, int markModified);
    // After a copy from source: the connection-valued attributes name what the copy engine made
    // of the source's connections.
    void processAllNonExtensionConnections(TSessionTask* source, TDeepCopy* copyEngine, uint32_t copyOption,
                                           int changedOnly);
    // One summary per extension, in order; the caller owns them.
    void buildExtensionInfoList(RWTPtrOrderedVector<TExtensionInfo>& out);

    // ---- fetching the session ----
    // The complete session: the repository fetches the mapping and merges the stored parts in.
    // 0, or the repository's failure with the reason in its error (a session whose mapping is
    // invalid is marked invalid).
    [[nodiscard]] int deepFetch(unsigned flags) override;
    // The session's header alone: 0, or the repository's failure.
    [[nodiscard]] int shallowFetch();
    // The mapping through the cache manager, else the repository (with the session's override
    // flag in force inside the repository server); null on failure. The caller owns a mapping
    // the repository fetched.
    virtual TLoaderMapping* fetchMapping(uint32_t folderId, uint32_t mappingId, uint32_t versionNumber,
                                         uint32_t refTime);
    // What a session runs of the mapping a cache answered: a cache answers a mapping it holds as
    // it holds it, unexpanded when a plain fetch or a copy put it there, and a session built on
    // that loses its mapplets' instances and their partitions. The expanded form is the held
    // mapping's, the cache's as the mapping is. Null for null or a failed expansion.
    static TLoaderMapping* sessionFormOf(TLoaderMapping* answered);
    enum : uint32_t { kSessionOverrideAttr = 105 };
    // Borrowed; may be null.
    zostream* getOutputStream() const { return m_pOutputStream; }
    void setOutputStream(zostream* stream) { m_pOutputStream = stream; }

    // ---- invalidation ----
    // Appends the session's references other than to itself, then its mapping's: 0, or -1 for a
    // null list or a failing mapping. A new session has none.
    [[nodiscard]] virtual int gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* list, int firstOnly);
    // Outside the repository server, a session with a reason is marked modified.
    virtual void checkShortcutInvltReasons();

    // ---- copy, replace and ids ----
    // Copy-flag bits a session reads: a task-level copy; the task's ids only; a part filled from a
    // substitute source; a replace that keeps the current mapping; default connections afterwards.
    enum : uint32_t {
        kCopyTaskLevel = 0x4,
        kCopyTaskIdsOnly = 0x800,
        kCopyFromSubstitute = 0x1000,
        kCopyKeepMapping = 0x2000,
        kCopyDefaultConnections = 0x4000,
    };
    // The engine's sub-sequence maps of a session hang under the task sequence and the source's
    // task id: instance ids, extension ids, and the source extensions behind a qualifier's.
    enum : uint32_t {
        kTaskIdSequence = 42,
        kSessWidgInstSubSequence = 1000,
        kExtensionSubSequence = 1001,
        kSourceExtensionSubSequence = 1002,
    };
    // The messages of a failed copy or replace, and the operation words they carry.
    enum : int {
        kCopyMsgMappingNotFetched = 60001,
        kCopyMsgComponents = 60002,
        kCopyMsgCopyWord = 60003,
        kCopyMsgReplaceWord = 60004,
        kCopyMsgInstances = 60005,
        kCopyMsgPartitioning = 60006,
        kCopyMsgExtensions = 60007,
    };
    // 1 done, 0 failed; engine may be null. A failed replace leaves the session as it was.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // The plain members of another session; the owned lists stay this session's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int processMapping(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int copySWidgets(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                   const RWTPtrSortedVector<TSessWidgetInstance>* old = nullptr);
    [[nodiscard]] int copySessionExtensions(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                            const RWTPtrSortedVector<TRepSessionExtension>* old = nullptr);
    [[nodiscard]] int copySessionSourceExtns(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                             const RWTPtrSortedVector<TRepSessionExtension>* old = nullptr);
    // The new extension (the caller's), or null.
    TRepSessionExtension* createExtensionObjectCopy(TSessWidgetInstance* instance, TSessionTask* source,
                                                    uint32_t flags, TDeepCopy* copyEngine,
                                                    const RWTPtrSortedVector<TRepSessionExtension>* old);
    // The first extension of list for the instance (and, unless 0, the extension id). Borrowed.
    static TRepSessionExtension* getOldSessionExtension(const TSessWidgetInstance* instance,
                                                        const RWTPtrSortedVector<TRepSessionExtension>* list,
                                                        uint32_t extensionId);
    [[nodiscard]] int copyDefaultFiles(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine,
                                       const RWTPtrSortedVector<TSessFileRef>* old = nullptr);
    // instances are all sources (fileType 1) or all targets (2).
    [[nodiscard]] int copyFileObjects(const RWTValOrderedVector<TWidgetInstance*>* instances,
                                      uint32_t fileType, TSessionTask* source, uint32_t flags,
                                      TDeepCopy* copyEngine, const RWTPtrSortedVector<TSessFileRef>* old);
    [[nodiscard]] int copyComponents(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] static int copyPhantomConnections(
        const RWTPtrSortedVector<TRepSessionExtension>* extensions, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int replaceSWidgets(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int replaceSessionExtensions(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int replaceComponents(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    int replaceFileRefs(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    int fixPartitionInfoAfterCopy(TDeepCopy* copyEngine);
    // The id a file description gets until it is stored: one process-wide counter, from
    // 2147483646 down, never handing out a value twice.
    static uint32_t nextTemporaryFileDescId();
    // Old-to-new sub-object ids recorded in the engine: 1 (also without a mapping).
    int matchSWidgetIds(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    int matchExtensionIds(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    int matchSrcExtensionIds(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    // Every required reference left without a connection takes the most fitting one.
    void setDefaultConnectionsAfterCopy(TSessionTask* source, TDeepCopy* copyEngine);
    // first may grow by the connection found in the repository. Borrowed, or null.
    TRepConnection* getDefaultConnectionAfterCopy(std::vector<TRepConnection*>& first,
                                                  const std::vector<TRepConnection*>& second,
                                                  const std::vector<TRepConnection*>& third,
                                                  const std::vector<TRepConnection*>& fourth,
                                                  const RWTPtrSortedVector<TRepCnxType>& types,
                                                  TDeepCopy* copyEngine);
    static TRepConnection* findConnectionAfterCopy(const std::vector<TRepConnection*>& connections,
                                                   const RWTPtrSortedVector<TRepCnxType>& types,
                                                   TDeepCopy* copyEngine);
    [[nodiscard]] int countIds(TRepositObject* other, TDeepCopy* copyEngine, int a, int b, int c) override;
    [[nodiscard]] int setIds(TDeepCopy* copyEngine, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    void changeStatus() override;
    // Passed down to the non-reusable tasks the changed components run.
    void propagateParentID(uint32_t parentId, uint32_t parentVersion, int flag) override;
    void propagateRefTime(uint32_t refTime) override;
    void setParentLocked(int locked) override;
    void changeReposit(TRepositoryBase* repository) override;
    int getDependents(TDepedencycollector* collector) override;
    void setPartOfShortCut(int part) override;
    void removeShortcut() override;
    [[nodiscard]] int fixShortcut(TDeepCopy*, int) override { return 1; }
    void setShortSkirtsIds() override;
    // Instance names compare ignoring case. identical is 0 when the instance lists do not pair up.
    [[nodiscard]] int isIdentical(TRepositObject* other, int& identical) override;
    static int areSessWidgInstancesIdentical(const RWTPtrSortedVector<TSessWidgetInstance>& instances,
                                             const RWTPtrSortedVector<TSessWidgetInstance>& others,
                                             int& identical);
    static int areSessComponentsIdentical(const std::vector<TComponentInstance*>& components,
                                          const std::vector<TComponentInstance*>& others);
    static int areSessExtensionsIdentical(const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                                          const RWTPtrSortedVector<TRepSessionExtension>& others);

    // ---- partitioning passes ----
    // 1 when some partition point was set by the user rather than placed automatically.
    int hasUserDefinedPartitionPoints() const;
    // Copies the instance's values that are not kept per partition into each partition's tree.
    void propagateNPSessionLevelOverrideToPartitions(TSessWidgetInstance* instance);
    // Clears every instance's visited mark and, with resetDownstream, lets partitions continue
    // downstream of it again.
    void resetProcessedGraph(int resetDownstream);
    // Repairs every instance's partition type: 1 when one changed, 0 when none did.
    virtual int fixPartitionTypesForAllWgtInst();
    // 1 when no instance's partition type is invalid for the recovery and CBLO switches, else 0.
    virtual int checkPartitionTypesForAllWgtInst(int unused, QvUString unusedName, int recovery, int cblo);

    // ---- partitioning the mapping's data flow ----
    // Marks the instances the mapping's graph finds in dead zones: 0.
    int findAllDeadZones();
    // Pipelines, flags, partition points, partitions and stages afresh, carrying over what
    // previous (matched by id when byId, else by name) held: 0, or non-zero from a derived
    // session whose partitioning failed.
    [[nodiscard]] virtual int processGraph(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void generatePipelineIds(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void setupValidRepartitionPoints(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void setupValidPartitionPoints(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void generateStageIds(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId);
    void getAllPartitionPointInstances(RWTValOrderedVector<TSessWidgetInstance*>& out) const;
    void synchronizeStages();
    // From the given mapping instances, or every qualifier when null.
    void setupCanPartitionDownstreamFlag(const RWTValOrderedVector<TWidgetInstance*>* list);
    int isPipelineIdInUse(uint32_t id) const { return m_pipelineIds.contains(id) ? 1 : 0; }
    void addPipelineId(uint32_t id) { m_pipelineIds.append(id); }
    // 1, or 0 with message 51107 to the log when an instance runs partitions it cannot take.
    [[nodiscard]] int isPartitionInfoValid(zostream* log);
    // 2 with the message in text when the partitioning is corrupt, else 0.
    [[nodiscard]] int validatePartitionsForCorruption(QvUString& text);
    // Rebuilds the stages around an instance that has just become, or stopped being, a
    // partition point.
    void createRepartitionPoint(TSessWidgetInstance* point);
    void removeRepartitionPoint(TSessWidgetInstance* point);
    // The stages, owned.
    const RWTPtrOrderedVector<TSessStage>& getStages() const { return m_pStages; }
    // Transaction-control marks and the recovery answer, recomputed by every processGraph.
    void initializeWidgetFlags();
    void initializePartitionTypeFlags(int sourceBasedCommit);
    void restorePartitionTypeFlags();
    void setupRecoveryFlag();
    int isRecoveryPossible() const { return m_bRecoveryPossible; }

    // ---- building the session for its mapping ----
    // The session's parts for the mapping (fetched when null): 0, or -1 for a mapping that cannot
    // be fetched or is not valid, or a step that fails (the parts made so far stay).
    [[nodiscard]] int createDefaultSession(uint32_t mappingId, uint32_t folderId, TLoaderMapping* mapping);
    // Adds the folder's default configuration as the configuration component: 0, or -1.
    [[nodiscard]] int setupDefaultConfig();
    // One instance per mapping instance; a stored instance that matches gives its id, new ones
    // follow the highest stored. 0.
    int createDefaultSWidgets(const RWTPtrSortedVector<TSessWidgetInstance>* fetched, int byId);
    // The extensions of the instances and the sources' copies of their qualifiers': 0, or -1.
    [[nodiscard]] int createDefaultExtensions(const RWTPtrSortedVector<TRepSessionExtension>* fetched);
    [[nodiscard]] int setupSessionExtensions(const RWTPtrSortedVector<TRepSessionExtension>* fetched);
    int setupSourceSessionExtensions(const RWTPtrSortedVector<TRepSessionExtension>* fetched);
    // A stored extension of the instance keeps its id and subtype while its kind stays valid;
    // otherwise a new id and the default subtype. Null when the instance takes none. The
    // caller owns it.
    TRepSessionExtension* createExtensionObject(TSessWidgetInstance* instance,
                                                const RWTPtrSortedVector<TRepSessionExtension>* fetched);
    // The first valid subtype linked as default; all ones (reported) when none is.
    uint32_t getDefaultExtensionSubtype(TSessWidgetInstance* instance);
    // File references for the extensions that keep file information, sources first: 0.
    int createDefaultFiles(const RWTPtrSortedVector<TSessFileRef>* fetched);
    void createFileObjects(const RWTValOrderedVector<TWidgetInstance*>& instances,
                           const RWTPtrSortedVector<TSessFileRef>* fetched);
    // An empty extension of this session; the caller owns it.
    TRepSessionExtension* createNewExtension();

    // ---- merging the stored parts with the mapping ----
    // The parts afresh for the mapping (withMapping) with the stored settings carried over, or
    // the stored parts as they are: 0, or -1 with the session's parts deleted. invalidateIn has
    // no effect on the result.
    [[nodiscard]] int mergeSessionInfo(TSessionInfo* info, int invalidateIn, int withMapping);
    [[nodiscard]] int mergeSessionInfoWithMapping(TSessionInfo* info, int& modified, int& invalidate,
                                                  int byId);
    [[nodiscard]] int buildSessionWithoutMapping(TSessionInfo* info);
    // 1 when the stored partitioning still holds for the new instances, else 0.
    int checkMappingChanges(TSessionInfo* info);
    // Deletes every component, instance, extension and file reference (this session's when null).
    void destroySessionParts(TSessionTask* session);
    // Stored values carry over where their override scope holds every bit of mask or they are
    // modified: 1, or 0 when the trees differ in shape.
    static int mergeFetchedAttrs(TRepObjectAttr* fresh, TRepObjectAttr* stored, uint32_t mask);
    [[nodiscard]] int mergeComponents(const std::vector<TComponentInstance*>& stored,
                                      std::vector<TComponentInstance*>& components, uint32_t mask,
                                      int& modified, int& invalidate);
    [[nodiscard]] int mergeSessWidgetInstanceAttrs(const RWTPtrSortedVector<TSessWidgetInstance>* stored,
                                                   int byId);
    [[nodiscard]] int mergeWidgetPartitionAttrs(TSessWidgetInstance* fresh, TSessWidgetInstance* stored,
                                                uint32_t mask);
    // stored may be null: every new extension then counts as new.
    [[nodiscard]] int mergeExtensions(const RWTPtrSortedVector<TRepSessionExtension>* stored,
                                      RWTPtrSortedVector<TRepSessionExtension>* fresh, uint32_t attrMask,
                                      uint32_t refMask, int& modified, int& invalidate);
    [[nodiscard]] int mergeExtnPartitions(TRepSessionExtension* fresh, TRepSessionExtension* stored,
                                          uint32_t attrMask, uint32_t refMask, int& modified,
                                          int& invalidate);
    // Without stored references each new one gets a default connection.
    [[nodiscard]] int mergeConnectionReferences(RWTPtrOrderedVector<TRepCnxRef>* fresh,
                                                const RWTPtrOrderedVector<TRepCnxRef>* stored, uint32_t mask,
                                                int& modified, int& invalidate);
    void propagateNPCnxRefsToPartitions(TRepSessionExtension* extension);
    void propagatePartitionableCnxRefsToPartitions(TRepSessionExtension* extension);
    // The configuration (type 1) or task already fetched for the session with the id, or null.
    TRepositObject* getComponent(uint32_t id, uint32_t componentType) const;

    // ---- reports of what a merge, an import or a copy changed ----
    // Kinds of report: after a fetch, revert or copy; after an import (no pipeline, stage, group
    // or count comparisons).
    enum MergeType : int { kMergeAfterFetch = 0, kMergeAfterImport = 1 };
    // 1 when the session differs from stored (the copy's source when copy is given), else 0. The
    // lines go to the message stream when there is one.
    int reportMergeDiff(TSessionInfo* stored, TDeepCopy* copy, int kind);
    int reportSWidgInstancesDiff(TSessionInfo* stored, int byMappingId, TDeepCopy* copy, int kind);
    // fresh or old may be null (an instance added or gone).
    int reportSWidgInstanceDiff(TSessionInfo* stored, TSessWidgetInstance* fresh, TSessWidgetInstance* old,
                                TDeepCopy* copy, int kind);
    // header is written in front of the first line and then emptied.
    int reportExtensionDiff(TRepSessionExtension* fresh, TRepSessionExtension* old, QvUString& header,
                            TDeepCopy* copy);
    int reportComponentDiff(TSessionInfo* stored, TDeepCopy* copy);
    // After this session was copied from source: what differs, written to the copy's message
    // stream, which stays the session's. The result of reportMergeDiff.
    int reportMergeChangesForCopy(TSessionTask* source, TDeepCopy* copy);

    // ---- validation ----
    // 0 valid, else non-zero after every check ran; records the verdict in the valid flag. An
    // incomplete session answers from the stored flag and checks nothing.
    int validateObj(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                    int scope) override;
    // The session's attribute rules (root null: the session's own tree): 1 valid, 0 not.
    [[nodiscard]] int validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                   uint32_t scope, const QvUChar* qualifier) override;
    // 0 stored, the number of the message that refuses the value, or -1.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* root) override;
    // The session's own value is a session-level override (scope 1); the session is marked
    // modified.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;
    // 0 when some file or folder name of the tree is too long, else 1.
    int validateAllFileFolderLen(TRepObjectAttr* root);
    int validateExtensions(const RWTPtrSortedVector<TRepSessionExtension>& extensions, zostream* log,
                           QvUString* error, const QvUChar* name, int scope);
    int validateComponents(const std::vector<TComponentInstance*>& components, zostream* log,
                           QvUString* error, const QvUChar* name, int scope);
    // With a session instance, its recovery and CBLO switches judge the partition types.
    int valdateSWInstances(const RWTPtrSortedVector<TSessWidgetInstance>& instances, zostream* log,
                           QvUString* error, const QvUChar* name, int scope,
                           TSessionInstance* sessionInstance);
    int validateRecovery(int recoveryEnabled, zostream* log, QvUString* error, const QvUChar* name, int flag);
    // 0 when recovery may be switched on, else the message number that says why not.
    int canEnableRecovery();
    void setEnableTestLoad(int recoveryEnabled, TRepObjectAttr* root);
    // The configuration component's recovery (208) and CBLO (3) switches.
    int isRecoveryEnabled();
    int isCBLOEnabled();
    // Warns when rows an update strategy flags are not treated as data driven: always 0.
    int validateSessionAttrAndTransformationDep(zostream* log, QvUString* error);
    int validateLkupAndSPConnections(zostream* log, QvUString* error);
    // 0, or the number of the message that refuses value for the buffer attribute.
    int validateDTMAttribute(const QvUString& value, TRepObjectAttr* attribute,
                             const std::vector<TComponentInstance*>* components);
    // 1 when value starts with prefix, ignoring case.
    static int attributeIsConnectionVariable(QvUString value, QvUString prefix);

    // ---- components ----
    // With create 0, the session-configuration component or null. Building one from the folder's
    // default configuration comes with the components: until then create reports and gives
    // null. Borrowed.
    TComponentInstance* getSessionConfigComponent(int create);
    // The component task whose referenced object has this id (null for 0 or none), and the
    // filling of a configuration component from its configuration.
    TComponentInstance* getSessionTaskComponent(unsigned refObjectId);
    [[nodiscard]] int setupComponentInstanceFromConfig(TComponentInstance* component, TSessionConfig* config);
    // The task's own step, then the non-reusable tasks the components run follow the session.
    void updateLastSavedTime(const QvUString& lastSaved) override;
    void setVersionNumber(uint32_t version, int own) override;

    // ---- state and partition totals ----
    // 1 once the session is complete (fetched deeply, created, imported, copied or reverted).
    int isFetched() const override { return m_bFetched; }
    void setFetched(int fetched) override { m_bFetched = fetched; }
    int isShallowFetched() const { return m_bShallowFetched; }
    int isSessionPartitioned() const { return m_bSessionPartitioned; }
    // 1 when some instance runs in more than one partition.
    void setIsPartitionedFlag();
    // Writes the totals into the session's attributes 12 (sources) and 11 (targets), then the
    // partitioned flag.
    void setTotalSourceTargetPartitions();
    enum : uint32_t { kTotalTargetPartitionsAttr = 11, kTotalSourcePartitionsAttr = 12 };
    // A complete session refreshes its partition totals before it is stored.
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;
    // Pipeline ids in use.
    RWTValOrderedVector<uint32_t>& getPipelineIds() { return m_pipelineIds; }
    // Marks the session's own overrides: instances at their level (4); components and extensions
    // at the session's (2).
    void updateOverrideScope(uint32_t scope) override;

    // ---- cache manager: the one fetches go through; borrowed, may be null ----
    TCacheManager* getCacheManager() const override { return m_pCacheManager; }
    void setCacheManager(TCacheManager* manager) override { m_pCacheManager = manager; }

  private:
    // After a failed opening: the repository's error names the session and what could not be
    // read. Its mapping is blamed, and the session marked invalid, only when this opening read
    // the mapping (mappingRead) and found it invalid.
    void reportOpenFailure(TRepositoryBase* repository, bool mappingRead);
    // Puts before the repository's error why the default configuration could not be had.
    void noteConfigFailure(const QvUString& what);
    struct Archive;
    uint32_t m_mappingId = 0;
    uint32_t m_sortOrder = 0;
    uint32_t m_reserved4 = 0;  // carried only
    int m_bSessionPartitioned = 0;
    int m_reserved6 = 0;  // carried only
    int m_bFetched = 0;
    uint32_t m_lastSessWidgInstId = 0;
    uint32_t m_lastExtensionId = 0;
    uint32_t m_lastPipelineId = 0;
    uint32_t m_lastStageId = 0;
    int m_bInvalidated = 0;
    RWTPtrSortedVector<TSessFileRef> m_fileRefs{5};
    RWTValOrderedVector<TRepTask*> m_componentTasks{5};
    std::unique_ptr<RWTPtrSortedVector<TInvalidateRef>> m_invalidateRefs;
    RWTPtrSortedVector<TRepSessionExtension> m_extensions;
    RWTPtrSortedVector<TSessWidgetInstance> m_sessWidgetInstances;
    const LookupIndex* m_lookupIndex = nullptr;  // the innermost look-up scope's
    TLoaderMapping* m_mapping = nullptr;
    TSessionConfig* m_sessionConfig = nullptr;
    TCacheManager* m_pCacheManager = nullptr;  // not owned
    int m_bShallowFetched = 0;
    int m_bHasTransactionControl = 0;
    int m_bHasTransAggregator = 0;
    zostream* m_pOutputStream = nullptr;  // not owned
    RWTValOrderedVector<uint32_t> m_pipelineIds{64};
    RWTPtrOrderedVector<TSessStage> m_pStages{16};
    int m_bRecoveryPossible = 1;
    // ---- the steps of copy and replace ----
    struct ExtnIndex;
    struct HeldParts;
    // Copies of the parts given, made this session's: 1, or 0 at the first failed copy.
    [[nodiscard]] int copyParts(const RWTPtrSortedVector<TSessWidgetInstance>& instances,
                                const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                                const RWTPtrSortedVector<TSessFileRef>& fileRefs,
                                const std::vector<TComponentInstance*>& components, TSessionTask* source,
                                uint32_t flags, TDeepCopy* copyEngine);
    // Copies of the components given, which belong to source.
    [[nodiscard]] int copyComponentList(const std::vector<TComponentInstance*>& components,
                                        TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine);
    void adoptComponentTask(const TComponentInstance* component, TSessionTask* source, TDeepCopy* copyEngine);
    // Instances, partitioning, extensions, files and connections afresh from the mapping: 1, or 0.
    int rebuildFromMapping(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine, const QvUString& word,
                           const RWTPtrSortedVector<TSessWidgetInstance>* oldInstances,
                           const RWTPtrSortedVector<TRepSessionExtension>* oldExtensions,
                           const RWTPtrSortedVector<TSessFileRef>* oldFileRefs);
    // replaceObject's work; held keeps the parts it moved aside.
    int replaceContent(TSessionTask* source, uint32_t flags, TDeepCopy* copyEngine, const QvUString& word,
                       HeldParts& held);
    static ExtnIndex sourceExtensionsByNewInstance(TSessionTask* source, TDeepCopy* copyEngine,
                                                   const RWTPtrSortedVector<TRepSessionExtension>* old);
    TRepSessionExtension* createExtensionObjectCopy(TSessWidgetInstance* instance, TSessionTask* source,
                                                    uint32_t flags, TDeepCopy* copyEngine,
                                                    const RWTPtrSortedVector<TRepSessionExtension>* old,
                                                    const ExtnIndex& keyedIndex, const ExtnIndex& oldIndex);
    // Drops every stage (unmarking their members).
    void clearStages();
    // A new reference's first connection among its default types: 0, or -1 when the repository
    // fails in a way a merge may not pass over.
    [[nodiscard]] int chooseDefaultConnection(TRepCnxRef* reference);
    // What the session fetched from the repository itself, and so frees: the loaded list and the
    // configuration pointer may also hold what a cache manager handed out, which it never frees.
    // Shared with the sessions copied from this one without an engine, whose connection
    // references point at the same connections.
    std::vector<std::shared_ptr<TRepConnection>> m_ownedConnections;
    // Shared with the sessions copied from this one without an engine, whose components and
    // mapping refer to the same objects.
    std::shared_ptr<TSessionConfig> m_ownedSessionConfig;
    // A mapping the session fetched from the repository itself, shared likewise.
    std::shared_ptr<TLoaderMapping> m_ownedMapping;
    // Component tasks a cache manager handed out: left alone on destruction.
    std::vector<const TRepTask*> m_cacheTasks;
    // Reusable component tasks held jointly with the sessions copied without an engine, whose
    // components refer to them: freed with the last holder, never through m_componentTasks.
    std::vector<std::shared_ptr<TRepTask>> m_sharedTasks;
    // Makes a reusable task this session frees itself one it holds jointly (the same holder on
    // every call); null for a task that is not this session's to free.
    std::shared_ptr<TRepTask> shareComponentTask(TRepTask* task);
    std::vector<TComponentInstance*> m_components;
    std::vector<TRepConnection*> m_loadedConnections;

  public:
    // Adds the ids of the reusable tasks the components refer to (each once) to taskIds and
    // detaches the components from them.
    void appendTaskSet(RWTValSortedVector<unsigned>& taskIds) override {
        for (TComponentInstance* component : m_components) {
            TRepositObject* task = component != nullptr ? component->getRefObject() : nullptr;
            if (task == nullptr || component->isSessionConfig() || !task->isReusable()) continue;
            if (!taskIds.contains(task->getObjectId())) taskIds.insert(task->getObjectId());
            component->setRefObject(nullptr);
        }
    }

    // The session's own name, else the task's.
    const QvUString& getSessionName() const;
    // Makes mapping the session's; the session frees it unless a cache manager handed it out
    // (the session has one).
    void takeFetchedMapping(TLoaderMapping* mapping);
    // Forgets the components without deleting them (the caller took them over).
    void releaseComponents() { m_components.clear(); }

    // ---- SESSION in export documents ----
    // The element with its instances, components, extensions, attributes and metadata
    // extensions: 0, or -1 when the session cannot be fetched or a child fails.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads the element and finds the mapping it names: 1, or 0 refused.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // The object made for one child element (the session itself for ATTRIBUTE), or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Phase 1 completes the children and hands out extension ids, phase 32 merges and checks,
    // phase 0 does both.
    void onPostCreate(int phase, TImportContext* context) override;
    // The extension a SESSIONEXTENSION element describes, appended to the session; null when
    // refused or when the session has no such instance.
    TRepSessionExtension* handleExtension(TImportContext* context);
    // Merges the imported parts with the mapping as it is now; the report goes to the context's
    // message stream.
    void mergeImportedSession(TImportContext* context);
    // True (the import marked failed, naming it) when a source qualifier of the mapping is left
    // without its reader after the merge.
    [[nodiscard]] bool refuseQualifierWithoutExtension(TImportContext* context);
    // 2 for a session whose partitions are corrupt (reported, the import marked failed), else 0
    // after unknown connections were repaired.
    int corruptValiate(TImportContext* context);
    // Replaces (instances) or clears (session) connection attributes naming no known connection,
    // warning about each: always 0.
    int validateNonExtensionConnections(TImportContext* context);

    // ---- comparison and revert ----
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int flag) override;
    [[nodiscard]] int doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) override;
    // 1 when a component's configuration or task needs reverting.
    [[nodiscard]] int doRevertComponentInstances(TRevertManager* manager, int report);
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    // Reverts the components' configurations and tasks: always 1.
    int revertComponentInstances(TRevertManager* manager);
    // Rebuilds the session against its mapping as now stored: 0, or -1.
    [[nodiscard]] int refreshMapping(TRevertManager* manager, uint32_t flags);
    // Chooses another mapping for a session whose mapping is gone or not valid; non-zero
    // declines. Nothing is chosen here.
    virtual int selectNewMapping() { return 0; }
    // For a stored session whose mapping is missing or not valid: 0, or -1. mapping may be
    // replaced (the old one freed).
    [[nodiscard]] int revertInvalidMapping(TRevertManager* manager, TSessionTask* session,
                                           TLoaderMapping*& mapping);
    // The cache manager's mappings once the session moved from oldMapping to newMapping, which
    // the cache manager takes over.
    void settleMappings(TCacheManager* cache, TLoaderMapping* oldMapping, TLoaderMapping* newMapping);

    // ---- transient sessions of debugging runs ----
    // Builds this session from a filled debugger configuration (borrowed): 0, also when the
    // configuration is not one for a mapping's session (nothing changes); -1 when the default
    // session cannot be built, an extension does not fit its table or the session configuration
    // cannot be fetched (what was done stays).
    [[nodiscard]] int createTransientSession(const QvDebuggerConfig* config, const QvUString& prefix);
    // Lets go of the mapping (freed when the session fetched it itself) and frees the
    // transformation instances, their stages and the extensions built from it; the session is
    // then incomplete. A session instance that already copied what it needs keeps a lighter
    // session this way.
    void dropMappingParts();
    // Keeps a connection the repository handed to the caller among the loaded ones, and frees it
    // with the session.
    void adoptFetchedConnection(TRepConnection* connection);
    // Holds the connections the source fetched itself as long as this session too: references
    // copied or moved from the source point at them.
    void shareConnectionsOf(const TSessionTask* source);

  protected:
    // 1 when the record's values went into the extension, else 0.
    int mergeTransientExtensions(const QvTableExtn* record, TRepSessionExtension* extension);
    [[nodiscard]] int mergeTransientAttributes(const QvTableExtn* record, TRepSessionExtension* extension);
    int mergeTransientConnectionReferences(const QvTableExtn* record, TRepSessionExtension* extension);
};

// The stored parts of a session, which the repository returns apart from its mapping for the
// session to merge: components, transformation instances, extensions and file references.
class TSessionInfo : public TObject {
    QV_DECLARE_SERIAL(TSessionInfo)

  public:
    TSessionInfo();
    // Owns its parts and its cache key: a member-wise copy would free them twice.
    TSessionInfo(const TSessionInfo&) = delete;
    TSessionInfo& operator=(const TSessionInfo&) = delete;
    ~TSessionInfo() override;

    // A component's task travels in the record only when the record's context writes referred
    // objects; nothing in the record owns it, so a record whose components carry tasks is not read.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Owned parts, each sorted by its own order.
    RWTPtrSortedVector<TComponentInstance>& getComponents() { return m_components; }
    RWTPtrSortedVector<TSessWidgetInstance>& getSessWidgetInstances() { return m_sessWidgInsts; }
    RWTPtrSortedVector<TRepSessionExtension>& getSessionExtensions() { return m_extensions; }
    RWTPtrSortedVector<TSessFileRef>& getFileRefs() { return m_fileRefs; }

    // ---- agent cache ----
    TRepCacheId* getCacheId() const override { return m_pCacheId.get(); }
    // Copies key once, bound to cache; a record that has a key keeps it.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* key) override;
    void setObjectRACached(int cached) override { m_bRACached = cached; }
    int isObjectRACached() const override { return m_bRACached; }

  private:
    RWTPtrSortedVector<TComponentInstance> m_components{5};
    RWTPtrSortedVector<TSessWidgetInstance> m_sessWidgInsts{5};
    RWTPtrSortedVector<TRepSessionExtension> m_extensions{5};
    RWTPtrSortedVector<TSessFileRef> m_fileRefs{5};
    std::unique_ptr<TRepCacheId> m_pCacheId;
    int m_bRACached = 0;
};
