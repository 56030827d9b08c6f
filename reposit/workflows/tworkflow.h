#pragma once
// Workflows and worklets: a task that runs other tasks. The workflow owns its own tasks (m_tasks
// says which), its instances, variables, persisted values, events, scheduler, suspension e-mail
// task and run log; each link lives as two halves on the instances it joins. A workflow is first
// known by its task record; a deep fetch merges its fetched contents in.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/tflowgph.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/twflvar.h"

class TRepScheduler;
class TRevertManager;
class TDepGraph;
class TGraphNode;
class TDepObject;
class TDepedencycollector;
class QvDebuggerConfig;
class TFakeWFId;
struct TDebugObjectIds;
class TRepServerInfo;
class TTaskInstance;
class TWorkflowInfo;
struct TShallowWorkflowInfo;
class TCacheWorkletHierarchy;
class TDeepCopy;
class SVarParamManager;
class TInvalidateRef;
class TRepWorkflowLog;
class TRepWorkflowRunLog;
class QvDate;
class zostream;

class TWorkflow : public TRepTask {
    QV_DECLARE_SERIAL(TWorkflow)

  public:
    enum : uint32_t { kWorklet = 70, kWorkflow = 71, kEmailTask = 65 };
    enum : uint32_t { kSuspendOnError = 1, kRunOnServer = 2 };
    using InstanceList = RWTValOrderedVector<TTaskInstance*>;
    using TaskList = RWTValOrderedVector<TRepTask*>;

    TWorkflow();
    // A workflow (71) or worklet (70); name may be null.
    TWorkflow(const QvUChar* name, uint32_t taskId);
    // A workflow owns what it holds; copies go through the deep copy.
    TWorkflow(const TWorkflow&) = delete;
    TWorkflow& operator=(const TWorkflow&) = delete;
    ~TWorkflow() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const override { return m_taskType; }
    void setObjectType(uint32_t type) { m_taskType = type; }
    QvUString getObjectTypeName() const override;
    int isFetched() const override { return m_isFetched; }
    void setFetched(int fetched) override { m_isFetched = fetched; }
    int isObjectVersioned() const override { return 1; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // ---- fetch and merge ----
    // Fetches the contents once through the repository's workflow fetch; a new workflow only
    // counts as fetched. 0, or -1 when the fetch failed. The flags are not used.
    [[nodiscard]] int deepFetch(unsigned flags) override;
    // Fetches a task the workflow refers to into task, destroying what task held: through the
    // cache manager when there is one (the cache keeps what it gives), else from the repository
    // (the caller then owns it). Into the workflow's own e-mail task pointer, what it held goes as
    // the borrowed mark says and a task of the cache's is held borrowed. 1 when a task came back,
    // else 0.
    [[nodiscard]] virtual int fetchTask(unsigned taskId, unsigned version, unsigned objectType,
                                        TRepTask*& task);
    // The same for the scheduler.
    [[nodiscard]] virtual int fetchScheduler(unsigned schedulerId, unsigned version,
                                             TRepScheduler*& scheduler);
    // Merges fetched contents (a TWorkflowInfo, which stays the caller's with what the merge did not
    // take) into this empty, unfetched workflow: events, instances with their tasks, links,
    // variables. 0, or -1 when a step failed.
    [[nodiscard]] virtual int buildWorkflow(TObject* info);
    // The merge steps: each moves what it takes out of list (null: nothing to merge). 0 or -1.
    int mergeEvents(RWTValOrderedVector<TWorkflowEvent*>* list);
    // An instance whose task cannot be found stays in list and invalidates the workflow.
    [[nodiscard]] int mergeInstancesAndTasks(InstanceList* list);
    // The links stay in list; each merged one becomes two halves sharing a copy of its condition.
    int mergeDependencies(RWTValOrderedVector<TTaskDependency*>* list);
    // Built-in variables are made anew and take the fetched ids; fetched built-in ones stay in list.
    int mergeVariables(RWTValOrderedVector<TWorkflowVariable*>* list);
    // The versions of the tasks of instances that name none (version 0), in instance order, when
    // the repository versions objects and the workflow has a reference time and a cache manager;
    // versions (the caller's) stays null otherwise. 0, or -1 on a fatal repository failure.
    [[nodiscard]] int getTaskVersionsToFetch(const InstanceList* instances,
                                             RWTValOrderedVector<unsigned>*& versions);
    // Position by position, a fetched node whose flags hold every bit of mask gives its value and
    // previous value to tree's node, whose flags become mask. 1 when the trees have one shape,
    // else 0 (nothing taken).
    int mergeFetchedAttributes(TRepObjectAttr* tree, TRepObjectAttr* fetchedTree, unsigned mask);
    // Destroys what a deep fetch filled in: scheduler, e-mail task, events, variables, instances and
    // tasks; the fetched mark stays.
    virtual void clearDeepFetchedInfo();
    // Follows the objects just saved: a deleted scheduler, e-mail task or server is dropped with a
    // reason, a deleted task's instances go, and the instances and non-reusable tasks follow their
    // changes. 0.
    [[nodiscard]] int updateObject(const TUpdateObjectContext* context) override;
    // Brings the instance's attributes up to its task's; one whose tree no longer matches keeps
    // what it had, and it and the workflow are marked invalid with a reason naming it. 0, or -1
    // then.
    [[nodiscard]] int followTaskOf(TTaskInstance& instance);

    int isWorklet() const { return getObjectType() != kWorkflow ? 1 : 0; }
    int isWorkflow() const { return getObjectType() == kWorkflow ? 1 : 0; }

    // ---- instances ----
    // The task instances, in insertion order; owned.
    const InstanceList& getTaskInstances() const { return m_taskInstances; }
    void addTaskInstance(TTaskInstance* instance) { m_taskInstances.append(instance); }
    // 1 when appended, 0 when the instance is there already (or null).
    int add(TTaskInstance* instance);
    // Takes the instance out and destroys it: 1, or 0 when it was not there.
    [[nodiscard]] int remove(TTaskInstance* instance);
    // Takes the instance out with its links and built-in variables; its task leaves the task list
    // when no other instance uses it. With destroy the instance is destroyed and a task no other
    // instance uses is set aside, to go as the task list's rule says; without it both pass to the
    // caller. 1, or 0 when the instance is not
    // this workflow's.
    [[nodiscard]] int removeInstance(TTaskInstance* instance, int destroy);
    // The first instance of list (the workflow's when null) with that id, or null.
    TTaskInstance* getTaskInstance(uint32_t id, const InstanceList* list) const;
    TTaskInstance* findInstanceById(uint32_t id) const { return getTaskInstance(id, nullptr); }
    // As findInstanceById; while setIds gives the variables their ids, from a table of the
    // instances made once for the pass.
    TTaskInstance* findInstanceOfCopiedId(uint32_t id) const;
    // The instances by id in one table, for a pass that looks many of them up: the first instance
    // of an id wins, deleted ones too, as in findInstanceById.
    std::unordered_map<uint32_t, TTaskInstance*> instancesById() const;
    // Instances the look-ups by id looked at, over the process.
    static uint64_t instancesVisited() { return s_instancesVisited.load(std::memory_order_relaxed); }
    // The first instance of that name ignoring case, of that task type unless 0, passing over
    // deleted ones with skipDeleted.
    TTaskInstance* findInstanceByName(const QvUString& name, uint32_t taskType, int skipDeleted) const;
    // The id of the first live instance of that name ignoring case; 0 when none.
    uint32_t getTaskInstanceId(const QvUString& name) const;
    // New lists (the caller's) of the instances or ids of that task type, or of that task id and
    // type; null when the workflow has no instances at all.
    std::unique_ptr<InstanceList> getAllInstances(uint32_t taskType) const;
    std::unique_ptr<RWTValOrderedVector<uint32_t>> getAllInstanceIds(uint32_t taskType) const;
    std::unique_ptr<InstanceList> getInstancesByTaskId(uint32_t taskId, uint32_t taskType) const;
    std::unique_ptr<RWTValOrderedVector<uint32_t>> getInstanceIdsByTaskId(uint32_t taskId,
                                                                          uint32_t taskType) const;
    // A new list (the caller's) of the instances whose task has that id.
    std::unique_ptr<InstanceList> listAllInstances(uint32_t taskId) const;
    void getInstancesOfTask(const TRepTask* task, InstanceList& out) const;
    void getInstancesOfType(InstanceList& out, uint32_t taskType) const;
    // The halves of links entering each instance, instance by instance.
    void getAllInputDependencies(RWTValOrderedVector<TTaskDependency*>& out) const;
    // name when no instance of list (the workflow's when null) has it ignoring case; else the
    // name followed by the first free counter, the name shortened until the whole has fewer than
    // 80 characters.
    QvUString getUniqueInstanceName(const QvUString& name, const InstanceList* list = nullptr) const;
    // Names the log file (attribute 2) after the workflow, when the workflow has an attribute tree.
    void setupDefaultLogfileName();
    // 1 when one of the task instances runs the worklet (compared by id).
    int holdsWorklet(const TWorkflow* worklet) const;

    // ---- tasks ----
    using TRepTask::getTaskId;
    // The cache's look-up of the worklet, or for a workflow the workflow, of that name; its status.
    [[nodiscard]] int getTaskId(const QvUString& name, TCacheManager* cache, uint32_t& id, uint32_t& version,
                                uint32_t& extra, QvUString* foundName) override;
    // The id of that look-up; 0 when nothing of the name is found or the look-up fails.
    virtual uint32_t getTaskId(const QvUString& name, TCacheManager* cache);
    // The tasks the instances use (see m_tasks for who frees each).
    const TaskList& getTasks() const { return m_tasks; }
    // Forgets the tasks without deleting them, for a holder that deletes each task itself.
    void releaseTasks() { m_tasks.clear(); }
    // A cache letting go of the workflow, given what its own lists hold: a reusable task it holds
    // leaves the task list (and the objects set aside), for the cache to free; a non-reusable one
    // stays the workflow's and is added to kept, which the cache then leaves alone.
    void handOverTasks(const std::function<bool(const TRepTask*)>& cacheHolds,
                       std::unordered_set<const void*>& kept);
    // The same for an engine letting go of the copies it made, given which it lists; the
    // scheduler and e-mail task go by the same rule, and the instances listed are kept.
    void handOverCopies(const std::function<bool(const TRepositObject*)>& listed,
                        std::unordered_set<const void*>& kept);
    // 1 when appended (with the workflow's lock passed on), 0 when there already.
    int add(TRepTask* task);
    // Puts shared in place of copy, in the task list and under every instance that runs copy,
    // so that the workflow runs the one object a cache already holds; copy passes to the caller.
    // 1 when done; 0 (nothing changed) when copy is not listed, shared is, or an instance owns copy.
    int shareTask(TRepTask* copy, TRepTask* shared);
    TRepTask* getTask(uint32_t taskId, uint32_t taskType) const;
    // Instances find their tasks through the workflow's task list: nothing to re-link here.
    virtual void setTaskDependencyPointers() {}
    std::unique_ptr<TaskList> getAllTasks(uint32_t taskType) const;
    std::unique_ptr<TaskList> getAllNonReusableTasks() const;
    // An instance and its non-reusable task keep one name: one renamed alone gives the other its
    // name, here and in the non-reusable worklets within. 0, or -1 with the reason when both were
    // renamed to different names (nothing changed then).
    [[nodiscard]] int takeInstanceRenames(QvUString* reason);
    // A non-reusable task takes the workflow's lock as its parent lock.
    void propagateLockToChild(TRepTask* task);
    void setParentLocked(int locked) override;
    void changeStatus() override;
    // Marks the workflow modified when an instance's task changed in a way that invalidates.
    virtual void setModifiedFlag();

    // A non-reusable worklet deleted together with its parent is not written on its own.
    int isDeletedWithParent() const { return m_deletedWithParent; }
    void setDeletedWithParent(int deleted) { m_deletedWithParent = deleted ? 1 : 0; }
    // The non-reusable worklets embedded in this workflow or worklet; not owned (a folder cache
    // holds them).
    RWTValOrderedVector<TWorkflow*>& getEmbeddedWorklets() { return m_embeddedWorklets; }
    // Adds the ids of the instances' tasks to taskIds (each once), detaches the instances from
    // their tasks and empties the embedded-worklet list.
    void appendTaskSet(RWTValSortedVector<unsigned>& taskIds) override;

    // ---- variables and events ----
    const RWTValOrderedVector<TWorkflowVariable*>& getVariables() const { return m_variables; }
    void addVariable(TWorkflowVariable* variable) { m_variables.append(variable); }
    const RWTValOrderedVector<TWflowVarPersistValue*>& getPersistValues() const { return m_persistValues; }
    const RWTValOrderedVector<TWorkflowEvent*>& getEvents() const { return m_events; }
    void addEvent(TWorkflowEvent* event) { m_events.append(event); }
    TWorkflowEvent* findEventById(uint32_t id) const;
    TWorkflowEvent* findEventByName(const QvUString& name) const;
    // The user-defined variable a "$$name" token names: 0 with it in out, else -1 (out null).
    [[nodiscard]] int userDefVariableLookup(const QvUString& token, TWorkflowVariable*& out) const;
    // The variable a token names as seen by expressions: "$$name" a user-defined one,
    // "$instance.name" a built-in one. 0 with it in out, else -1 (out null).
    [[nodiscard]] int workflowVariableLookup(const QvUString& token, TWorkflowVariable*& out) const;
    // Non-zero when a value of source's C data type may be assigned to target: never for codes
    // outside the C data types (1000 or less, 1021 or more), always for NULL (1020), else when
    // the values convert.
    static int checkVariableDataTypes(const TWorkflowVariable* target, const TWorkflowVariable* source);

    // ---- built-in variables ----
    // Appends new built-in variables of the instance's task type to out (the workflow's), without
    // ids.
    void createDefaultVariables(const TTaskInstance* instance, RWTValOrderedVector<TWorkflowVariable*>& out);
    // Built-in variables for every instance, without ids: 0.
    int setupDefaultVariables();
    // Built-in variables for one instance, then ids.
    void addBuiltInVariables(const TTaskInstance* instance);
    // Takes variable (1) unless a live user-defined variable has its exact name (0: the caller
    // keeps it).
    int addUserDefinedVariables(TWorkflowVariable* variable);
    // Destroys the variables of that instance.
    void removeVariables(uint32_t taskInstanceId);
    static int isWorkflowVarBuiltIn(uint32_t taskType, const QvUString& name);
    // The converter type of a built-in name (ignoring case): 0, or -1 when no row has it.
    [[nodiscard]] static int getPredefinedWflowVarType(const QvUString& name, uint32_t& converterType);

    // ---- ids ----
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    int assignExpressionIds();
    int assignVariableIds();
    [[nodiscard]] int assignEventIds(TCacheManager* cacheManager);
    void setHighestWorkflowVariableId();
    uint32_t nextWorkflowVariableId() { return ++m_highestVariableId; }
    void setHighestConditionId();
    uint32_t nextConditionId() { return ++m_highestConditionId; }

    // ---- flow validation ----
    // Every check of the flow, the instances, the scheduler, the suspension e-mail and the start
    // count; the verdict becomes the valid flag, which is returned (1 valid, 0 not). Messages go
    // to log when given; a null log checks silently with the same verdict.
    int validateWorkflow(zostream* log);
    // The link and start-task checks: 1 when the flow is sound. quiet leaves out the opening and
    // passing messages and the start-without-outputs check; a failure is still reported.
    int flowCheck(zostream* log, int quiet);
    // Validates and parses every instance: 1 when all pass. A session instance that fails its own
    // validation is reported in the closing message but does not fail the workflow.
    int validateTaskInstances(zostream* log);
    int validateTaskInstance(TTaskInstance* instance, zostream* log);
    // 1 when the link graph (rebuilt first with rebuild) has a cycle; the log is not used.
    int doesCycleExist(zostream* log, int rebuild);
    // 1 when a link from from to to would close a cycle; the graph and the links stay as they were.
    int doesLinkFormACycle(TTaskInstance* from, TTaskInstance* to);
    int doesLinkExist(TTaskInstance* from, TTaskInstance* to);
    // Rebuilds the graph: a node per live instance, an edge per link whose ends are both live.
    // The flags do not change what is built.
    virtual void buildGraph(int, int, int);
    void buildNodeList(int);
    void buildAdjacencyList(int, int, int);
    // "Worklet" or "Workflow", in lower case unless capitalised.
    QvUString getTypeString(int capitalise) const;
    // 0 when the workflow, an instance, or a task that is not a worklet is not fetched.
    virtual int isFetchedAll() const;

    // ---- merge report ----
    // Writes to the output stream, when there is one, each fetched instance the workflow does not
    // hold (with the links that would join it to the workflow); 1 when there was any. The copy is
    // not used.
    int reportMergeDiff(TWorkflowInfo* info, TDeepCopy* copy);
    // Reports, and records as invalidation reasons, the e-mail task, scheduler and server that
    // before no longer fit the workflow; 1 when the e-mail task or the scheduler changed (a server
    // alone gives 0). The stream only decides whether the report is written.
    int reportMergeDiff(TShallowWorkflowInfo* before, TDeepCopy* copy);

    // ---- attributes ----
    // Attribute 4 may name this server variable instead of a number (kind 4 only, exact case).
    static int isValidServerVariable(const QvUString& name, unsigned kind);
    // Absolute log paths (attributes 2 and 5) must lie below root when the host sets one; empty
    // allows any. The host sets it before workflows are checked.
    static void setLogRoot(const QvUString& root);
    static const QvUString& getLogRoot();
    // The workflow's log rules on tree (the workflow's own when null; none is valid), reports going
    // to log, else to error, under the object name objectName. 1 valid, 0 not. A worklet has no
    // rules of its own.
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* error,
                                   const QvUChar* unused, uint32_t scope, const QvUChar* objectName) override;
    virtual int validateWorkletAtts(TRepObjectAttr* tree, zostream* log, QvUString* error,
                                    const QvUChar* unused, uint32_t scope, const QvUChar* objectName);
    // 0 when value is taken, else the number of the message that refuses it; -1 when there is no
    // such attribute. Changing the log-saving mode (3) turns the log count (4) on or off.
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* tree) override;
    // The task's check and the flow check; 0 when valid (the valid flag follows), else non-zero.
    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* error, const QvUChar* name,
                    int flag) override;
    // Appends the references that invalidated the workflow because of something else (the
    // references stay the workflow's); none for a new workflow. 0, or -1 without out.
    [[nodiscard]] virtual int gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* out);
    // 1 when no other workflow (worklet) of cache has name, else 0.
    int canChangeName(const QvUString& name, TCacheManager* cache, zostream* log, QvUString* error);

    // ---- what the workflow hands down to what it owns ----
    void updateLastSavedTime(const QvUString& lastSaved) override;
    void updateOverrideScope(uint32_t) override;
    void setVersionNumber(uint32_t version, int own) override;
    void propagateParentID(uint32_t parentId, uint32_t parentVersion, int force) override;
    void propagateRefTime(uint32_t refTime) override;
    // Refreshes the partition totals of the non-reusable sessions the workflow runs.
    void updateSessionSourceTargetPartitions();
    // Both refresh those totals before the task's own save.
    [[nodiscard]] int insertRep(zostream* log) override;
    [[nodiscard]] int updateRep(zostream* log) override;

    // ---- deletion ----
    // Adds below node a child for each non-reusable worklet of workflow (may be null) that node does
    // not have yet, then does the same for each child with its worklet.
    void addAllNonReusableWorklets(TWorkflow* workflow, TCacheWorkletHierarchy* node);
    // Marks the workflow deleted; deep also marks deleted every non-reusable worklet below it that
    // is not inside a reusable worklet. 1, or 0 when the worklet tree cannot be fetched.
    int setWorkflowDeleted(int deep);

    // ---- run log ----
    // Starts a run log with an id from "TASKRUNSEQ" and stores it: 0, or -1 (no run log kept).
    [[nodiscard]] int logStart(uint32_t serverId, uint32_t runType, const QvUString& serverName,
                               const QvUString& logFile, const QvUString& userName, const QvDate& startTime,
                               uint32_t runStatusCode, uint32_t serverNetworkId,
                               const QvUString& serverNetworkName);
    // Stores the end of the run: the repository's answer, or -1 without a run log.
    [[nodiscard]] virtual int logEnd(uint32_t runStatusCode, uint32_t errorCode,
                                     const QvUString& errorMessage, const QvDate& endTime);
    [[nodiscard]] int getRunId(uint32_t& runId) const;
    TRepWorkflowRunLog* workflowRunLog() const;

    // ---- the rest ----
    // The server the workflow runs on; empty when it names none.
    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& name) { m_serverName = name; }
    uint32_t getServerId() const { return m_serverId; }
    void setServerId(uint32_t id) { m_serverId = id; }
    // The server the workflow names, through the cache manager (which keeps it); null without
    // either.
    virtual TRepServerInfo* getServer();
    uint32_t getWorkflowFlags() const { return m_workflowFlags; }
    void setWorkflowFlags(uint32_t flags) { m_workflowFlags = flags; }
    zostream* getOutputStream() const { return m_outputStream; }
    void setOutputStream(zostream* stream) { m_outputStream = stream; }
    int isWorkflowDeleted() const { return m_workflowDeleted; }
    TCacheManager* getCacheManager() const override { return m_cacheManager; }
    void setCacheManager(TCacheManager* cache) override { m_cacheManager = cache; }
    RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const override { return m_invalidateRefs.get(); }
    int getIsInvalidated(int) const override { return m_isInvalidated; }
    void setInvalidated(int invalidated) override { m_isInvalidated = invalidated; }
    int isService() const { return m_isService; }
    void setService(int service) { m_isService = service; }
    int isRunnableService() const { return m_isRunnableService; }
    void setRunnableService(int runnable) { m_isRunnableService = runnable; }
    TFlowGraph& getGraph() { return m_graph; }

    // Replaces the variable-parameter manager with a new one from the variable library, bound to
    // this workflow; the workflow keeps it. Null (with the reason in error when given) when none
    // could be made.
    SVarParamManager* createVarParamManager(QvUString* error);
    SVarParamManager* getVarParamManager() const { return m_varParamManager; }

    // ---- XML export and import, comparison (tworkflowxml.cpp, tworkflowcmp.cpp) ----
    // One WORKFLOW or WORKLET element under parent (newNode receives it when given): 0, or -1 when
    // the workflow cannot be fetched or a child cannot be written.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) override;
    // Reads the element's attributes and resolves what they name: 1, or 0 with the import marked
    // failed.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // Takes one child element: the child to continue with, the workflow itself, or null.
    TRepositObject* handleElement(TImportContext* context) override;
    // Completes the workflow once its element is read; phase 32 only resolves reusable worklets.
    void onPostCreate(int phase, TImportContext* context) override;
    // Frees the scheduler that stood in for a SCHEDULER child never read. No cache holds it, so a
    // cache letting go of a failed workflow, which leaves the scheduler to its own lists, would
    // drop it unfreed.
    void dropStandInScheduler();
    // The task rows, the attribute values, for a workflow its settings and scheduler groups, then
    // the instances, variables, events and extensions. presence: 3 both, 2 this one only, 1 this
    // one as the second side only (other null). 0, or -1.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int mode) override;

    // ---- copy, replace and append (tworkflowcopy.cpp) ----
    // Copy options these operations read.
    enum : uint32_t {
        kCopyMatchById = 0x2,
        kCopyKeepInPlace = 0x4,
        kCopyAppendInstances = 0x8,
        kCopyInstanceLinks = 0x208,
        kCopyOwnDataOnly = 0x400,
        kCopyShallowIds = 0x800,
        kCopyKeepServer = 0x400000,
    };
    using VariableList = RWTValOrderedVector<TWorkflowVariable*>;
    using EventList = RWTValOrderedVector<TWorkflowEvent*>;

    // The plain members of source (a workflow); the containers and the objects the workflow owns
    // stay this workflow's own, and so do its cache manager (when it has one) and link graph.
    void bitwiseCopy(const TRepositObject* source) override;
    // Every result below is 1 done, 0 failed; what was done before a failure stays done.
    // A copy of source's task data, variables, invalidation references and, through the engine,
    // its tasks, instances, events, scheduler, e-mail task and server. Without an engine only the
    // first three are copied.
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    // Merges source into this workflow through the engine, keeping this workflow's identity.
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    // Adds source's tasks, instances and links through the engine; this workflow's own events,
    // variables and instances stay.
    [[nodiscard]] int appendObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    // Without an engine: source's task data, variables and events; the workflow borrows source's
    // e-mail task and a reusable scheduler (it does not delete them), and copies an owned one.
    [[nodiscard]] virtual int shallowCopy(TRepositObject* source, uint32_t flags);
    // Without an engine: the workflow borrows source's instances and tasks (it never deletes
    // them) and holds no e-mail task and no server. Source must outlive what reads them.
    [[nodiscard]] virtual int shallowCopyToAppend(TRepositObject* source, uint32_t flags);
    // Without an engine: source's task data, scheduler, variables and events under this
    // workflow's identity and status; the e-mail task and a reusable scheduler are borrowed.
    [[nodiscard]] virtual int shallowReplace(TRepositObject* source, uint32_t flags);
    [[nodiscard]] int copyVariables(const TWorkflow* source, uint32_t flags, TDeepCopy* copy);
    [[nodiscard]] int copyEvents(const TWorkflow* source, uint32_t flags, TDeepCopy* copy);
    // Old events are matched by id with kCopyMatchById, else by name ignoring case; unmatched old
    // events are destroyed. copy may be null.
    int replaceEvents(const TWorkflow* source, uint32_t flags, TDeepCopy* copy);
    int replaceUserDefinedVariables(const TWorkflow* source);
    // oldTasks receives the previous task set; outside append mode a non-reusable task nothing
    // uses any more is marked deleted and kept aside (see getRetiredObjects).
    int replaceTasks(const TWorkflow* source, TDeepCopy* copy, TaskList& oldTasks, int, int append);
    // replaced receives the instances the engine replaced in place, old the previous instances
    // that were not; outside append mode those are marked deleted and kept aside.
    int replaceInstances(const TWorkflow* source, TDeepCopy* copy, InstanceList& replaced, InstanceList& old,
                         int append, uint32_t flags);
    int removeOldLinks(const TWorkflow* source, const InstanceList& replaced);
    int addNewLinks(const TWorkflow* source, TDeepCopy* copy);
    // Takes over oldVariables: what is not kept is destroyed.
    int replaceVariables(const TWorkflow* source, TDeepCopy* copy, VariableList& oldVariables,
                         const InstanceList& replaced);
    // The server assignment of a copy of source. 1.
    virtual int copyServerId(const TWorkflow* source, TDeepCopy* copy, int keep, int keepServer);
    // Same task data and the same repository location; identical as TRepTask::isIdentical sets it.
    [[nodiscard]] int isIdentical(TRepositObject* source, int& identical) override;
    // The tasks and instances that a replace left with no user, marked deleted: kept (and
    // destroyed) by the workflow so that nothing else has to.
    const RWTValOrderedVector<TRepositObject*>& getRetiredObjects() const { return m_retired; }
    // 1 when the instances and tasks are another workflow's, borrowed by shallowCopyToAppend.
    int borrowsInstances() const { return (m_borrowed & kBorrowsContents) != 0 ? 1 : 0; }

    // ---- ids in copies (tworkflowids.cpp) ----
    // Moves the workflow and what it owns to repository; what it borrows stays.
    void changeReposit(TRepositoryBase* repository) override;
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copy, int shallow, int a, int b) override;
    [[nodiscard]] int setIds(TDeepCopy* copy, uint32_t flags) override;
    // Raises the ids of the workflow and of what it owns into the upper half of the id range, once.
    void setShortSkirtsIds() override;

    // ---- transient workflows (tworkflowtrans.cpp) ----
    // Built on a new, empty workflow with its repository set: 0, or -1. On a failure the workflow
    // keeps what was added before it; the caller discards the whole workflow.
    [[nodiscard]] int createDebugWorkflow(QvDebuggerConfig* config, const TDebugObjectIds& ids);
    [[nodiscard]] int createDataProfileWorkflow(QvDebuggerConfig* config, const TDebugObjectIds& ids);
    // Takes instance over once it is added (instance becomes null then, also when a later step
    // fails). 0, or -1.
    [[nodiscard]] int createRemoteWorkflow(TTaskInstance*& instance, const TFakeWFId& ids);
    void setTransientSettings(TTaskInstance* instance, TRepTask* task, unsigned taskType, unsigned instanceId,
                              const QvUString& prefix);
    // Takes the instance (and its task, when the workflow has not got it) over: 1, or 0 when the
    // instance is held already (the caller keeps it).
    int addNewDebugInstance(TTaskInstance* instance);
    // A link from from to to, its two halves sharing a new empty condition; nothing without from.
    // The halves (owned by the instances) go to outFrom and outTo when given.
    static void createLink(TTaskInstance* from, TTaskInstance* to, TTaskDependency** outFrom = nullptr,
                           TTaskDependency** outTo = nullptr);

    // ---- revert and dependents (tworkflowrevert.cpp) ----
    // 0 reverted (or reverted already by manager), -1 failed or nothing to revert.
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    [[nodiscard]] virtual int revertChildren(TRevertManager* manager, TDepGraph* graph, uint32_t flags);
    // 1 when something under the workflow differs from its saved state.
    [[nodiscard]] virtual int doRevertChildren(TRevertManager* manager, TDepGraph* graph, int warn);
    // Detaches tasks, scheduler and e-mail task from a fetched copy before it is destroyed.
    void clearChildrenAfterRevert();
    static unsigned hasSessionConfig(const RWTValOrderedVector<TGraphNode*>& children);
    int hasScheduler(const RWTValOrderedVector<TGraphNode*>& children, TDepObject*& found) const;
    int hasEMail(const RWTValOrderedVector<TGraphNode*>& children, TDepObject*& found) const;
    [[nodiscard]] int doRevertScheduler(TRevertManager* manager,
                                        const RWTValOrderedVector<TGraphNode*>& children, int& found,
                                        int warn);
    [[nodiscard]] int doRevertEMail(TRevertManager* manager, const RWTValOrderedVector<TGraphNode*>& children,
                                    int& found, int warn);
    [[nodiscard]] int doRevertSessionConfigurations(TRevertManager* manager, int warn);
    // 1 done, 0 when a session configuration could not be reverted.
    [[nodiscard]] int revertSessionConfigurations(TRevertManager* manager);
    // The scheduler (e-mail task) becomes the cache's object of saved's id, reverted; none without
    // saved. 1, or 0 when the cache has no such object or its revert failed.
    [[nodiscard]] int revertScheduler(TRevertManager* manager, TCacheManager* cache, TRepScheduler* saved);
    [[nodiscard]] int revertEMail(TRevertManager* manager, TCacheManager* cache, TRepTask* saved);
    void markNonReusableTasksDeleted();
    void markNonReusableTasksNew();
    int getDependents(TDepedencycollector* collector) override;

  protected:
    // One WORKFLOWLINK child: the workflow, or null.
    TRepositObject* handleWorkflowLink(TImportContext* context);

  private:
    struct XmlIo;

  public:
    unsigned m_emailTaskId = 0;       // the suspension e-mail task's id
    TRepTask* m_emailTask = nullptr;  // owned unless borrowed: the suspension e-mail task
    unsigned m_schedulerId = 0;
    unsigned m_schedulerVersion = 0;
    TRepScheduler* m_scheduler = nullptr;  // owned unless borrowed

  private:
    struct Archive;
    // What the workflow holds but does not own.
    enum : uint32_t { kBorrowsEmailTask = 0x1, kBorrowsScheduler = 0x2, kBorrowsContents = 0x4 };
    // Holds scheduler (email) from now on, destroying the one held before when it was owned.
    void takeScheduler(TRepScheduler* scheduler, bool borrowed);
    void takeEmailTask(TRepTask* email, bool borrowed);
    // Marks the scheduler and e-mail task borrowed when cache holds them: a workflow held in a
    // folder cache runs the cache's, its own ones included, without the mark, and the cache frees
    // them.
    void borrowWhatCacheHolds(TCacheManager* cache);
    // Keeps a deleted object until the workflow goes.
    void retire(TRepositObject* object);
    // A workflow read whole runs its cache's reusable tasks in place of the copies it carried, and
    // so does each worklet it then runs; walked holds the workflows done.
    void runCacheTasks(std::unordered_set<const TWorkflow*>& walked);
    int m_borrowed = 0;
    RWTValOrderedVector<TRepositObject*> m_retired{4};  // owned
    static inline std::atomic<uint64_t> s_instancesVisited{0};
    // Set by setIds while the variables take their ids: the first instance of each id.
    const std::unordered_map<uint32_t, TTaskInstance*>* m_instancesByCopiedId = nullptr;  // not owned

    int m_isFetched = 0;
    // Each task the instances run, once; the workflow frees what this list holds when it goes.
    // Who owns a task: a non-reusable one is the workflow's, also where a cache lists it beside
    // (an import lists its tasks there), and that cache leaves it to the workflow; a reusable one
    // is the cache's that holds it, and leaves this list when that cache lets go of the workflow
    // (handOverTasks). A reusable task that came with the workflow alone (read with it, fetched
    // without a cache, put here by its builder) is the workflow's, since no cache frees it.
    TaskList m_tasks{64};
    InstanceList m_taskInstances{64};                                 // owned
    RWTValOrderedVector<TWorkflowVariable*> m_variables{64};          // owned
    RWTValOrderedVector<TWflowVarPersistValue*> m_persistValues{64};  // owned
    RWTValOrderedVector<TWorkflowEvent*> m_events{64};                // owned
    uint32_t m_serverId = 0;
    QvUString m_serverName;
    uint32_t m_highestConditionId = 0;
    uint32_t m_highestVariableId = 0;
    uint32_t m_workflowFlags = 0;
    zostream* m_outputStream = nullptr;  // not owned
    int m_workflowDeleted = 0;
    TCacheManager* m_cacheManager = nullptr;                               // not owned
    std::unique_ptr<RWTPtrSortedVector<TInvalidateRef>> m_invalidateRefs;  // owned, with its elements
    int m_isInvalidated = 0;
    int m_isService = 0;
    int m_isRunnableService = 0;
    int m_deletedWithParent = 0;
    RWTValOrderedVector<TWorkflow*> m_embeddedWorklets{4};  // not owned
    SVarParamManager* m_varParamManager = nullptr;          // owned
    std::unique_ptr<TRepWorkflowLog> m_runLog;
    TFlowGraph m_graph;
};
