#pragma once
// The session instance: a session placed in a workflow, with its own copies of the session's
// components and extensions, where instance-level overrides live; and the records that travel
// with it (stored overrides, extension summaries, the resource summary).

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskinst.h"

class TComponentInstance;
class QvDebuggerConfig;
class TDeepCopy;
class TDepedencycollector;
class TRepCnxRef;
class TRepConnection;
class TRepSessionExtension;
class TRepSessTaskLog;
class TRepObjectAttr;
class TSessVariable;
class TSessWidgetInstance;
class TUpdateObjectContext;
class TRepTask;
class TSessionInstanceInfo;
class TSessionTask;
class TWidgInstResource;
class QvLocaleManager;
class TExtensionInfo;
class TRepServerInfo;
class TSessFileRef;
class TSessWidgetInstance;

// The modes a server runs in; a code page check is made only for a server that moves data in
// its own code page.
enum EServerMode : int { eServerModeCodePage = 2 };

class TSessionInstance : public TTaskInstance {
    QV_DECLARE_SERIAL(TSessionInstance)

  public:
    enum : uint32_t { kDTMAttr = 101, kCommitTypeAttr = 13, kRecoveryAttr = 208, kCBLOAttr = 3 };

    TSessionInstance();
    // The copies belong to exactly one instance.
    TSessionInstance(const TSessionInstance&) = delete;
    TSessionInstance& operator=(const TSessionInstance&) = delete;
    // Deletes the component tasks it owns, its components and extensions, and its run log; never
    // the session.
    ~TSessionInstance() override;

    // Tag 3 (fetched), then the components (1) and extensions (2) after the task-instance form.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvUString getObjectTypeName() const override { return QvUString(u"Session"); }
    // 1 once the instance holds its components and extensions.
    int isFetched() const override { return m_bFetched; }
    int isShallowFetched() const { return m_bShallowFetched; }
    // The session the instance places, or null when its task is not a session.
    TSessionTask* getSession() const;
    // Runs session and owns it, as when the instance is fetched on its own, outside a workflow.
    void adoptSession(TSessionTask* session);
    // The text of the last connection problem.
    QvUString getErrorMsg() const { return m_errorMsg; }
    // Whether errors also go to the host; an import switches it off for the instances it makes.
    int isErrorDisplayEnabled() const { return m_showErrors; }

    // Owned, sorted by their own order.
    RWTPtrSortedVector<TComponentInstance>& getComponents() { return m_components; }
    RWTPtrSortedVector<TRepSessionExtension>& getExtensions() { return m_extensions; }
    // Takes the extension over and makes this instance its owner.
    void addExtension(TRepSessionExtension* extension);
    // Takes the component over and makes this instance its owner.
    void addComponent(TComponentInstance* component);

    // ---- ownership of component tasks ----
    // 1 when the instance frees task: no session component (configurations aside) refers to that
    // very object, the session does not hold it among its own tasks, and it is not reusable.
    int isComponentOwnedByInst(const TRepTask* task) const;
    // Adds the address of every task a non-configuration component refers to (each once) and
    // detaches the component from it, so that a workflow frees each task once.
    void appendTaskSet(RWTValSortedVector<unsigned long>& tasks);
    // Once the archive that held it is read up to its owner's end: claims the tasks its
    // components met there first and no one else claimed. Its own it keeps, as it keeps every
    // task it owns; copies of reusable tasks go to copies, for the reader of the archive to keep.
    void claimCarriedTasks(QvArchive& ar, std::vector<TRepTask*>& copies);
    // Runs the folder's task in place of each copy listed in copies that a component runs, as
    // folderTask gives it (null: the copy stays), keeping the component's overrides.
    void runFolderTasks(const std::unordered_set<const TRepositObject*>& copies,
                        const std::function<TRepTask*(const TRepTask&)>& folderTask);

    // ---- fetching: 0, or the repository's result ----
    [[nodiscard]] int deepFetch() override;
    [[nodiscard]] int shallowFetch();

    // ---- the session run log ----
    // The task-instance record first; then a fresh session record with the run's ids. 0 or -1.
    [[nodiscard]] int logStart(const TWorkletInstance* parentWorklet,
                               const RWTValOrderedVector<TTaskInstance*>* predecessors,
                               const QvDate& startTime, TTaskRunContext& context, unsigned runStatus,
                               unsigned runMode, unsigned serverId, const QvUString& serverName) override;
    // The task-instance end, then the session record goes to the repository: its answer, or -1
    // without a record.
    [[nodiscard]] int logEnd(unsigned runStatus, unsigned errorCode, const QvUString& errorText,
                             const QvDate& endTime) override;
    // Nothing without a record from logStart.
    void setSessionRunLog(const QvUString& mappingName, unsigned& mappingVersion, unsigned srcSuccessRows,
                          unsigned srcFailedRows, unsigned targSuccessRows, unsigned targFailedRows,
                          unsigned totalTransErrors, unsigned firstErrorCode, const QvUString& firstError,
                          const QvUString& logFile, unsigned codePageId);
    // The record of the run in progress, or null; owned.
    TRepSessTaskLog* getSessionRunLog() const { return m_sessRunLog.get(); }

    // ---- propagation to the non-reusable tasks of overriding components ----
    void propagateParentID(uint32_t id, uint32_t version, int flag);
    void propagateRefTime(uint32_t time);
    void setParentLocked(int locked) override;
    void updateLastSavedTime(const QvUString& lastSaved) override;
    // Only components overridden at scope bit 4 take part.
    void setVersionNumber(uint32_t version, int flag) override;

    // ---- status, repository, ids ----
    void changeStatus() override;
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copy, int unused, int addShift,
                               int removeShift) override;
    [[nodiscard]] int setIds(TDeepCopy* copy, uint32_t flags) override;
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    // The tasks of the instance's own that its components run are stored with its workflow: one
    // without an id draws it here, as the workflow's own tasks do. 0, or -1 when a draw failed.
    [[nodiscard]] int assignOwnTaskIds(TCacheManager* cache);
    // Frees the tasks of the instance's own that its overriding components run and leaves those
    // components running none: what a cache does before it lets go of the instance's session.
    void releaseOwnTasks();
    // The instance tree's changes at scope 2, then components marked 4 and every extension at 4.
    void updateOverrideScope(uint32_t scope) override;

    // The session (2048); with filter bit 4 or 8 the components, with 0x2000 the extensions and
    // the non-extension connections (8192). The collector's scope is 4 meanwhile. 1.
    int getDependents(TDepedencycollector* collector) override;
    // Appends the SQL connections that the instance's own values of the session's source and
    // target connection attributes (7, 8) name, each once: 0, or -1 without a session.
    [[nodiscard]] virtual int getAllNonExtensionConnections(std::vector<TRepConnection*>& out);

    // ---- validation and attribute changes ----
    // 0 valid, else non-zero; the verdict goes to the valid flag (and a non-reusable session's).
    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                    int scope) override;
    // 1 valid, 0 not.
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t attributeId,
                                   const QvUChar* objectName) override;
    // 0 stored, -1 refused, or the number of the message that refuses the value.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* tree) override;
    // The instance's own value overrides the session's (scope 2); the instance and its
    // workflow are marked modified.
    void attributeSet(TRepObjectAttr* node, uint32_t partitionId) override;
    // An override of the instance, its components or extensions was set: the instance and its
    // workflow are marked modified.
    void markOverridden();
    // The configuration component's switches: recovery (208) and constraint-based load (3).
    int isRecoveryEnabled();
    int isCBLOEnabled();
    // The first component referring to a session configuration, or null.
    TComponentInstance* getSessionConfigComponent() const;

    // ---- following the session ----
    // Fills empty lists with copies of the session's components and extensions; marks the
    // instance fetched.
    void copyComponentsExtensionsFromSession();
    // Merges the overrides stored for the instance into fresh copies: 0 or -1.
    [[nodiscard]] int mergeSessionInfoToInstance(TSessionInstanceInfo* info);
    [[nodiscard]] int mergeComponentsFromSession(RWTPtrSortedVector<TComponentInstance>& stored);
    [[nodiscard]] int mergeExtensionsFromSession(RWTPtrSortedVector<TRepSessionExtension>& stored);
    // The session's attributes into the instance's tree: 0, or -1 when the trees do not match.
    [[nodiscard]] int mergeAttributesFromTask() { return TTaskInstance::updateTaskToInstance(); }
    // Marks the instance and its workflow modified when flag is set and the session's mapping is
    // valid.
    void setSessionInstanceModified(int flag);
    // Follows a changed session: its attributes, then extensions (with partitions and references)
    // and components, keeping instance overrides. 0, or -1 when trees no longer match.
    [[nodiscard]] int updateTaskToInstance() override;
    [[nodiscard]] int mergeInstanceExtensionsFromSession(RWTPtrSortedVector<TRepSessionExtension>& own,
                                                         RWTPtrSortedVector<TRepSessionExtension>& sessions);
    [[nodiscard]] int mergeInstanceExtnPartitionsFromSession(TRepSessionExtension* mine,
                                                             TRepSessionExtension* theirs);
    [[nodiscard]] int mergeInstanceCnxRefsFromSession(RWTPtrOrderedVector<TRepCnxRef>* own,
                                                      RWTPtrOrderedVector<TRepCnxRef>* sessions);
    [[nodiscard]] int mergeInstanceComponentsFromSession(RWTPtrSortedVector<TComponentInstance>& own,
                                                         const std::vector<TComponentInstance*>& sessions);
    // Back to the session's value, marking the instance and its workflow modified: 0, or -1 when
    // the trees no longer match. A reference kept per partition reverts in every partition.
    [[nodiscard]] int revertCnxRef(TRepCnxRef* mine, TRepCnxRef* theirs);
    [[nodiscard]] int revertComponent(TComponentInstance* mine, TComponentInstance* theirs);
    // The first reference of list with the connection number, or null.
    static TRepCnxRef* findCnxRef(const RWTPtrOrderedVector<TRepCnxRef>* list, uint32_t connectionNumber);

    // ---- reports of overrides that could not be kept, to the session's log stream ----
    // Merge mode without an engine, copy mode with one: 1 when a line was written, else 0.
    int reportMergeDiff(TSessionInstanceInfo* info, TDeepCopy* copy);
    int reportExtensionDiff(TRepSessionExtension* mine, TRepSessionExtension* stored, TDeepCopy* copy);
    int reportComponentDiff(TSessionInstanceInfo* info, TDeepCopy* copy);
    // After this instance was copied or replaced from source.
    int reportMergeDiffForCopy(TSessionInstance* source, TDeepCopy* copy);

    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& name) { m_serverName = name; }

    // ---- connections for a run ----
    // The connections of the reader (78), respectively writer (79), extensions and of their
    // partitions, gathered into out (emptied first): 0, or -1 when a reference cannot be resolved.
    [[nodiscard]] int getReaderConnections(RWTValOrderedVector<TRepConnection*>& out);
    [[nodiscard]] int getWriterConnections(RWTValOrderedVector<TRepConnection*>& out);
    // Those of every extension: 0, or -1 (also without a session).
    [[nodiscard]] int getAllConnections(RWTValOrderedVector<TRepConnection*>& out);
    // The session's file references of source (1), respectively target (2), file descriptions,
    // in the session's order: 0.
    int getSrcFiles(RWTValOrderedVector<TSessFileRef*>& out);
    int getTargFiles(RWTValOrderedVector<TSessFileRef*>& out);
    // The connections of the session's lookups (through their extensions) and stored procedures
    // (through their connection texts), repeats kept: 0, or -1.
    [[nodiscard]] int getWidgetConnections(RWTValOrderedVector<TRepConnection*>& out);
    // The connections the instance's source and target connection values (7, 8) name: 0, or -1
    // with the reason in the error text.
    [[nodiscard]] int getDollarSourceTargetConnections(RWTValOrderedVector<TRepConnection*>& out);
    // The error-log connection of the session configuration (210, when 209 is 1): 0, or -1 with
    // the reason in the error text.
    [[nodiscard]] int getREHConnections(RWTValOrderedVector<TRepConnection*>& out);
    // On the copy that receives source's values: the instance's connection values (7, 8) name
    // what the engine made of the SQL connections source's own values name.
    void processAllNonExtensionConnections(TSessionInstance* source, TDeepCopy* copyEngine, uint32_t flags);
    // The host's check before a run: 0 when the user may use every connection the instance uses
    // with the permission; -1 with the refused ones appended to rejected, or when a step fails.
    // With ownerPasses, a connection the user owns is never refused.
    [[nodiscard]] int hasPermissionsOnGlobalObjects(int ownerPasses, uint16_t permission,
                                                    const QvUString& userName,
                                                    RWTValOrderedVector<TRepConnection*>& rejected);
    // The connection a transformation instance's connection text names, from the session's
    // connections or else the repository (then kept by the session): 0, or -1 with message 51317
    // in the error text (out null).
    [[nodiscard]] int fetchConnectionForWidget(const QvUString& text, TSessWidgetInstance* instance,
                                               TRepConnection*& out);
    // "Type:name" of the one relational or application connection of the pipeline's source
    // qualifier, respectively of its targets (all on one connection), appended to out: 0, or -1.
    [[nodiscard]] int getCnxNameFromDSQ(uint32_t pipeline, QvUString& out);
    [[nodiscard]] int getCnxNameFromTarget(uint32_t pipeline, QvUString& out);
    // 1 for a connection object type (73 to 77), else 0.
    static int validateCnxType(uint32_t objectType);
    // Extensions for the records, copied from the repository's definitions, with their
    // partitions; records without a definition are skipped. 0, or -1 (errorNumber 164 when a
    // plug-in's database or connection types are unknown here); the extensions made stay in out,
    // which the caller owns.
    [[nodiscard]] static int setupExtensionListForSessionInstance(
        TRepositoryBase* repository, const RWTPtrOrderedVector<TExtensionInfo>* infos,
        RWTPtrOrderedVector<TRepSessionExtension>* out, unsigned& errorNumber);
    // After an import: a source or target connection value (7, 8) that names no known connection
    // goes back to the session's value, with warning 32260.
    void validateNonExtensionConnections(TImportContext* context);
    // Whether the code pages of the connections and files the instance uses suit the server's:
    // 0 (also for any mode but eServerModeCodePage), -1 with the first problem in message, or -1
    // without a server (message untouched).
    [[nodiscard]] int validateCodePages(TRepServerInfo* server, EServerMode mode, QvUString* message);

    // ---- transient instances and connection parameters ----
    // createTransientSessionInst with the prefixes "Debug" and "DataProfile".
    [[nodiscard]] int createDebugSessionInst(QvDebuggerConfig* config);
    [[nodiscard]] int createDataProfileSessionInst(QvDebuggerConfig* config);
    // The instance's extension of the session transformation instance sessWidgInstId under the
    // source qualifier extensionId, or null. Borrowed.
    TRepSessionExtension* getSessionExtension(uint32_t sessWidgInstId, uint32_t extensionId) const;
    // Replaces connection variables by the connections names[i] stands for (values[i], a
    // connection text): in the extensions' references, and in the instance's connection values
    // (7, 8) and the configuration's error-log connection (210). 0, or -1 (the reason in error
    // unless the lists differ in length); what was replaced before a failure stays replaced.
    [[nodiscard]] int expandDBConnectParam(const RWTValOrderedVector<QvUString>& names,
                                           const RWTValOrderedVector<QvUString>& values, QvUString* error);

    // Makes the instance run the transient session of a debugging or data-profiling run built
    // from config (borrowed), the instance named prefix, "Inst_" and the session's name: 0, or -1
    // (configuration kind 1 is refused).
    [[nodiscard]] virtual int createTransientSessionInst(QvDebuggerConfig* config, const QvUString& prefix);
    // The same, then the session drops its mapping and the lists built from it.
    [[nodiscard]] virtual int createShallowTransientSessionInst(QvDebuggerConfig* config,
                                                                const QvUString& prefix);

    // ---- copy, replace and update ----
    // Copy flags read here: the workflow-level copy (an instance of a reusable session keeps only
    // its task-instance part), the keep flag, and the mark of an extension copied from anything
    // but the source's matching extension.
    enum : uint32_t { kCopyWorkflowLevel = 0x400, kCopyKeepFetched = 0x4, kCopyFromSubstitute = 0x1000 };
    // 1 done, 0 failed; engine may be null. Failures to copy extensions or their connections are
    // reported to the engine (60009) and stop; failures of components are reported (60008) only.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // One new extension per extension of the target session, taking the source's matching
    // values, else an old extension's (oldList, may be null), else the session's. 1 or 0.
    [[nodiscard]] int copyExtensions(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine,
                                     RWTPtrSortedVector<TRepSessionExtension>* oldList);
    [[nodiscard]] int replaceExtensions(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int copyComponents(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    [[nodiscard]] int replaceComponents(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine);
    // Rebuilds the lists from the instance's own session with source's values merged in as
    // overrides; source keeps its lists. 1 done; 0 for an unfetched source (nothing changes) or a
    // failed merge.
    int revertSessionInstance(TSessionInstance* source);
    // Follows saved or deleted connections, configurations, reusable tasks and servers: 0, or -1
    // at the first attribute tree that no longer matches (changes made before stay).
    [[nodiscard]] int updateObject(const TUpdateObjectContext& context) override;
    // Rewrites the instance's own source and target connection values (7, 8) that name an SQL
    // connection among those changed (all of them without a context) with its current name.
    void updateAllNonExtnAttrsReferringCnx(int& unused, const TUpdateObjectContext* context);

    // ---- session variables and special values ----
    // Appends every session variable the instance's settings use, each name once ignoring case:
    // file variables from attributes, connection variables from connection settings. The caller
    // owns what is appended. 0.
    int getSessionVariables(RWTPtrOrderedVector<TSessVariable>& out) const;
    // Resolves "$Source" and "$Target" of the session's lookups and stored procedures into real
    // connections: 0, or -1 at the first value that cannot be resolved (earlier ones stay).
    [[nodiscard]] int updateSpecialInstanceValues();

    // ---- XML ----
    // The TASKINSTANCE element with the server the instance overrides and, at scope 4, only the
    // components and extensions it overrides: 0, or -1 when the instance cannot be fetched or a
    // child cannot be written.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) override;
    // Binds the session and gives the instance empty copies of the session's extensions, which
    // the document's overrides then fill: 1, or 0 with the import's error set.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // ATTRIBUTE, SESSIONCOMPONENT, CONFIGREFERENCE and SESSIONEXTENSION children; what receives
    // the child's own children, or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // The instance's extension that a SESSIONEXTENSION element overrides, or null.
    TRepositObject* handleExtension(TImportContext* context);
    // Merges what was read into fresh copies of the session's components and extensions.
    void onPostCreate(int phase, TImportContext* context) override;

    // ---- comparison ----
    // presence: 3 both, 2 this instance only, 1 the other only. 0, or -1 when a side cannot be
    // fetched or a part's comparison fails.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;
    // The mapping row and the server row (the server read through the workflow's cache): 2.
    unsigned addMappingNodes(TSessionInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                             unsigned char presence);

  private:
    RWTPtrSortedVector<TComponentInstance> m_components;
    RWTPtrSortedVector<TRepSessionExtension> m_extensions;
    QvUString m_serverName;
    int m_bFetched = 0;
    int m_bShallowFetched = 0;
    std::unique_ptr<TRepSessTaskLog> m_sessRunLog;
    QvUString m_errorMsg;
    // Looks both code pages up: 0 with answer set, or -1 (answer untouched) when one is unknown.
    [[nodiscard]] static int isCompatible(QvLocaleManager* manager, uint32_t first, uint32_t second,
                                          int strict, int& answer);
    // Resolves a connection text against the session's connections and then the repository: 0
    // found, 1 not a connection type, -1 not found (or the name is ambiguous).
    [[nodiscard]] int resolveConnectionText(const QvUString& text, QvUString& name, TRepConnection*& out);

    // Frees, once each, the tasks of non-configuration components the instance owns.
    void cleanUpComponents();
    // The extensions and components move from the session the instance ran to next.
    void leaveTask(TRepTask* previous, TRepTask* next) override;
    // A component that refers to an object other than a configuration and overrides (modified or
    // scope bit 4): its non-reusable task, else null.
    TRepTask* overridingComponentTask(const TComponentInstance* component, uint32_t scopeMask,
                                      int modifiedCounts) const;
    TComponentInstance* deepCopySessionComponent(const TComponentInstance* component);
    TRepSessionExtension* deepCopySessionExtension(TRepSessionExtension* extension);

    // Names are compared ignoring case.
    int isSessionVariableDuplicate(const RWTValOrderedVector<QvUString>* names, const QvUString& name) const;
    void getSessionVariablesFromAttrRoot(TRepObjectAttr* root, RWTValOrderedVector<QvUString>& names,
                                         RWTPtrOrderedVector<TSessVariable>& out) const;
    void getSessionVariablesFromCnxRefsList(const TRepSessionExtension* extension,
                                            const RWTPtrOrderedVector<TRepCnxRef>* references,
                                            RWTValOrderedVector<QvUString>& names,
                                            RWTPtrOrderedVector<TSessVariable>& out) const;
    // Writes value into attribute attributeId of every partition of instance: 0, or -1 when a
    // partition refuses it.
    [[nodiscard]] int changeWidgPartitionAttrVal(uint32_t attributeId, const QvUString& value,
                                                 TSessWidgetInstance* instance);

    // After an import: imported overrides that equal the session's values are unmarked, so that
    // they follow the session again.
    void checkSetModifiedForCnxRef(RWTPtrSortedVector<TRepSessionExtension>& sessions,
                                   RWTPtrSortedVector<TRepSessionExtension>& own);
    void checkSetModifiedForComponent(const std::vector<TComponentInstance*>& sessions,
                                      RWTPtrSortedVector<TComponentInstance>& own);
};

// The stored overrides of one instance of a reusable session: its components and extensions.
class TSessionInstanceInfo : public TObject {
    QV_DECLARE_SERIAL(TSessionInstanceInfo)

  public:
    TSessionInstanceInfo();
    TSessionInstanceInfo(const TSessionInstanceInfo&) = delete;
    TSessionInstanceInfo& operator=(const TSessionInstanceInfo&) = delete;
    // Deletes every element of both lists.
    ~TSessionInstanceInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Owned.
    RWTPtrSortedVector<TComponentInstance>& getComponents() { return m_components; }
    RWTPtrSortedVector<TRepSessionExtension>& getExtensions() { return m_extensions; }

  private:
    RWTPtrSortedVector<TComponentInstance> m_components{5};
    RWTPtrSortedVector<TRepSessionExtension> m_extensions{5};
};

// What a session instance needs to know of one of its session's extensions: which extension of
// which transformation instance, and the ids of its partitions in order.
class TExtensionInfo : public TRepositObject {
    QV_DECLARE_SERIAL(TExtensionInfo)

  public:
    TExtensionInfo() = default;
    TExtensionInfo(const TExtensionInfo&) = delete;
    TExtensionInfo& operator=(const TExtensionInfo&) = delete;
    ~TExtensionInfo() override = default;

    // Tags 1 to 4, the partition ids (5), then the transformation kind (6).
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same extension id.
    int operator==(const TRepositObject& other) const override {
        const auto* o = dynamic_cast<const TExtensionInfo*>(&other);
        return o != nullptr && o->m_extnId == m_extnId ? 1 : 0;
    }

    uint32_t m_extnType = 0;
    uint32_t m_extnSubType = 0;
    // The source-qualifier instance the extension belongs under.
    uint32_t m_extnId = 0;
    uint32_t m_sessWidgInstId = 0;
    uint32_t m_widgetType = 0;
    RWTValOrderedVector<uint32_t> m_partitionIds{5};
};

// The resource summary of a session instance: its id, its DTM value and one record per
// transformation instance of its session.
class TSessInstResource : public TObject {
    QV_DECLARE_SERIAL(TSessInstResource)

  public:
    TSessInstResource();
    // Reads the instance and its session (deep-fetching an unfetched session); deletes nothing,
    // since a reusable session is shared.
    explicit TSessInstResource(TSessionInstance* instance);
    TSessInstResource(const TSessInstResource&) = delete;
    TSessInstResource& operator=(const TSessInstResource&) = delete;
    ~TSessInstResource() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getInstanceId() const { return m_instanceId; }
    const QvUString& getDTMValue() const { return m_dtmValue; }
    // Owned.
    RWTPtrOrderedVector<TWidgInstResource>& getWidgInstResources() { return m_widgInstResources; }

  private:
    uint32_t m_instanceId = 0;
    QvUString m_dtmValue;
    RWTPtrOrderedVector<TWidgInstResource> m_widgInstResources{5};
};
