#pragma once
// Task instances: a task placed in a workflow or worklet, and the two records that travel with
// task instances between the library and the repository server.

#include <cstdint>
#include <memory>

#include "reposit/cache/trepcache.h"
#include "reposit/instances/taskparser.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/treptask.h"

class TCacheManager;
class TDeepCopy;
class TDepedencycollector;
class TDiffNODE;
class TInvalidateRef;
class QvDate;
class TWorkletInstance;
class TRepServerInfo;
class TTaskDependency;
class TWorkflow;
class zostream;

// Where a task instance's run sits in the run of its workflow; a start fills it for the caller.
class TTaskRunContext {
  public:
    uint32_t workflowId = 0;
    uint32_t workflowRunId = 0;
    // The enclosing worklet run; 0 at the top level of a workflow.
    uint32_t workletRunId = 0;
    // A worklet instance's own run; 0 for any other instance.
    uint32_t ownWorkletRunId = 0;
    uint32_t taskId = 0;
    uint32_t taskInstanceId = 0;

    void reset() { *this = TTaskRunContext(); }
    int isValid() const { return workflowId != 0 && taskId != 0 && taskInstanceId != 0 ? 1 : 0; }
};

class TTaskInstance : public TRepositObject, public IRepositAttrObject {
    QV_DECLARE_SERIAL(TTaskInstance)

  public:
    // Property bits; the kinds use the others.
    enum : uint32_t {
        kInputLinksAsAnd = 0x1,
        kInputLinksAsOr = 0x2,
        kFailParentIfFails = 0x10,
        kFailParentIfDidNotRun = 0x20,
        kServerRequired = 0x40,
    };
    enum : uint32_t { kSessionTaskType = 68, kWorkletTaskType = 70 };
    // Ids at or above this mark were moved into the range of a global repository's objects.
    static constexpr uint32_t kShortcutIdBase = 0x7FFFFFFF;

    TTaskInstance() : m_parser(this) {}
    // A copy holds copies of the links (a link copied at both ends shares one new condition), of
    // the attribute tree, of the invalidation references and of a task the source owns, and a
    // parser of its own; it names the same successors and predecessors.
    TTaskInstance(const TTaskInstance& other);
    TTaskInstance& operator=(const TTaskInstance& other);
    ~TTaskInstance() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The instance's own id.
    uint32_t getObjectId() const override { return m_instanceId; }
    void setObjectId(uint32_t id) { m_instanceId = id; }
    // The type of the task the instance runs.
    uint32_t getObjectType() const override { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    uint32_t getTaskType() const { return m_objectType; }
    QvUString getObjectTypeName() const override { return QvUString(u"Task"); }
    // The instance's name.
    const QvUString& getObjectName() const { return m_name; }
    QvUString getObjectName() override { return m_name; }
    TRepositObject* getRepositObject() override { return this; }
    void setObjectName(const QvUString& name) { m_name = name; }
    QvUString getDispName() const override { return m_name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    // The name this instance and its non-reusable task last showed alike (empty until a
    // non-reusable task was given): the side that no longer shows it was renamed.
    const QvUString& getAgreedName() const { return m_agreedName; }
    void setAgreedName(const QvUString& name) { m_agreedName = name; }
    int isFetched() const override { return 1; }
    // Makes the links vector and the two instance vectors where missing: 0.
    virtual int init() { return 0; }
    // Instances are one, and ordered, by their ids.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;
    // A non-reusable task's version; else the task's own (0 without a task).
    uint32_t getVersionNumber(int flag) const override;
    void setVersionNumber(uint32_t, int) override {}
    // The task's visibility; 0 without a task.
    uint32_t getIsVisible(int flag) const override;
    // The task, as a dependency of type 2048. 1.
    int getDependents(TDepedencycollector* collector) override;

    // ---- agent cache ----
    // The key in the agent cache; owned; null until setRepCacheId. A copy starts without one.
    TRepCacheId* getCacheId() const override { return m_cacheId.get(); }
    // Keeps a copy of id, or without one a key of (instance id, subject id, 0, 0, the workflow's
    // id, the workflow's version, 0, no name), bound to cache; nothing when a key is held.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    // ---- task and workflow ----
    // The task the instance runs, or null; the instance owns it only when it was read with the
    // instance outside a workflow (ownsTask).
    TRepTask* getTask() const { return m_task; }
    // Binds task (may be null): its id, and for a task that is not reusable its name and version.
    // An instance whose type is not set yet takes the task's. A task the instance owned and no
    // longer runs is freed.
    void setTask(TRepTask* task);
    int ownsTask() const { return m_ownsTask ? 1 : 0; }
    // Hands an owned task to the caller (a workflow that keeps it among its tasks): the task, or
    // null when the instance owns none. The instance still runs it.
    TRepTask* releaseTask();
    // The id of the task the instance runs, known before the task is fetched.
    uint32_t getTaskId() const;
    void setTaskId(uint32_t id) { m_taskId = id; }
    // The version of a task that is not reusable; 0 for a reusable one.
    uint32_t getTaskVersion() const { return m_taskVersion; }
    // The workflow sets it when its own version changes.
    void setTaskVersion(uint32_t version) { m_taskVersion = version; }
    // The task's subject id; without a task the workflow's; without either the repository's
    // project; else 0.
    uint32_t getSubjectId(int flag) const override;
    // The fetch of the task's contents belongs to the kinds that have any: 0.
    [[nodiscard]] virtual int deepFetch();
    // Hooks of the kinds that run parts of their own; a plain instance has none of them to do.
    virtual int getInstTracingLevel() { return 0; }
    virtual void updateLastSavedTime(const QvUString& /*lastSaved*/) {}
    [[nodiscard]] int prepareIOTaskList() { return 0; }
    int setupDependencies() { return 0; }
    void initializeTaskConnections() {}
    void cleanUpObjects() {}

    // ---- properties ----
    int isEnabled() const { return m_enabled; }
    void setEnabled(int enabled) { m_enabled = enabled; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    // The property bits of bits that are set.
    uint32_t isPropertySet(uint32_t bits) const { return m_flags & bits; }
    int isFPIIF() const { return (m_flags & kFailParentIfFails) != 0 ? 1 : 0; }
    virtual void set_FPIIF(int on) { setBit(kFailParentIfFails, on); }
    int isFPIIDNR() const { return (m_flags & kFailParentIfDidNotRun) != 0 ? 1 : 0; }
    virtual void set_FPIIDNR(int on) { setBit(kFailParentIfDidNotRun, on); }
    int isServerRequired() const { return (m_flags & kServerRequired) != 0 ? 1 : 0; }
    virtual void setServerRequired(int on) { setBit(kServerRequired, on); }
    // Carried unchanged by copies and the archive.
    uint32_t getSpareWord() const { return m_spareWord; }
    void setSpareWord(uint32_t word) { m_spareWord = word; }

    // ---- validity ----
    // The instance's own flag for a reusable task; the task's for one that is not.
    virtual int isValid() const;
    virtual void setIsValidFlag(int valid);
    // Why the instance was invalidated; owned with its entries.
    RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const override { return m_invalidateRefs.get(); }
    // Appends the invalidation references to out, the last first; none for a new instance, which
    // was never invalidated as saved. 0, or -1 without out.
    [[nodiscard]] virtual int gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* out);

    // ---- server (session instances) ----
    uint32_t getServerId() const { return m_serverId; }
    void setServerId(uint32_t id) { m_serverId = id; }
    // The server of the server id through the workflow's cache manager; null without a cache
    // manager or a server id. Not owned.
    virtual TRepServerInfo* getServer();
    // That server's name, or an empty text.
    QvUString getServerName();
    // Takes source's server into a copy: through copy's target for source's server. An instance
    // whose task is not a session loses its server. 1.
    virtual int copyServerConfig(const TTaskInstance* source, TDeepCopy* copy, int onlyWhenRequired);

    // ---- ids ----
    // Draws an instance id from "TASKINSTSEQ" for an instance that has none: 0, or -1 when none
    // could be drawn (the id stays 0).
    [[nodiscard]] int assignIds(TCacheManager* cache) override;
    // Records (source's id, this id), or (this id, 0) without a source, as task-instance ids. 1.
    [[nodiscard]] int countIds(TRepositObject* source, TDeepCopy* copy, int unused, int addShift,
                               int removeShift) override;
    // Takes the copy's new ids: the instance's, the task's, and the ends of links whose both
    // instances were copied. 1, or 0 when the base fails.
    [[nodiscard]] int setIds(TDeepCopy* copy, uint32_t flags) override;
    // Moves the instance id, the task id and the link ends into the upper half of the 32-bit
    // range, once.
    virtual void setShortSkirtsIds();

    // ---- XML and comparison ----
    // A TASKINSTANCE element under parent (out receives it when given): 0, or -1 when the
    // attribute children cannot be written.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) override;
    // Reads the element and binds the instance to its task: 1, or 0 with the import's error mark
    // set and the reason reported.
    [[nodiscard]] int constructUsing(TImportContext* context) override;
    // ATTRIBUTE children go into the instance's tree; any other child is refused.
    TRepositObject* handleElement(TImportContext* context) override;
    // The header, run-time and attribute rows against other (an instance of the same task type;
    // another type adds nothing). presence: 3 both, 2 this one only, 1 the other only.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;
    // Name, type and description rows, with the reusable task's name and description under them.
    void addHeaderDiffNODEs(const TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                            unsigned char presence, int withVersion);
    // The run-time options: fail parent if this fails, if this did not run, disabled, input links.
    void addRuntimeInfoDiffNODEs(const TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                 unsigned char presence);

    // Appends the rows of this instance and other (null for a one-sided instance): a row named
    // after the instance with its type text, and the input and output links under it. 0.
    virtual int compareInstances(TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                 unsigned char nodeType, int matchById);
    // The type text of the comparison rows: the kind's word, marked when the task is reusable.
    QvUString getTypeText() const;

    // ---- expression parsing ----
    // The workflow or worklet the instance is placed in; not owned.
    TWorkflow* getWorkflow() const { return m_workflow; }
    void setWorkflow(TWorkflow* workflow) { m_workflow = workflow; }
    // Opens the parse scope of the instance's expressions under context (may be null).
    void initializeForParsing(void* context) { m_parseContext = context; }
    void* getParseContext() const { return m_parseContext; }
    // Where parse problems are written; not owned, may be null.
    zostream* getMessageStream() const { return m_messageStream; }
    void setMessageStream(zostream* stream) { m_messageStream = stream; }
    // Non-zero (the default) when problems also go to the host.
    int getHostMessageFlag() const { return m_hostMessages; }
    void setHostMessageFlag(int on) { m_hostMessages = on; }

    // ---- links ----
    // The links that enter and leave the instance, in order; owned.
    const RWTValOrderedVector<TTaskDependency*>& getDependencies() const { return m_dependencies; }
    // Takes link over: 1, or 0 when the instance holds it already (or it is null).
    virtual int addDependency(TTaskDependency* link);
    // Deletes a held link: 1, or 0 when it is not held.
    int removeDependency(TTaskDependency* link);
    int containsDependency(const TTaskDependency* link) const;
    // A new vector (the caller's; the links stay the instance's): with fromId 0 the links that
    // enter this instance, otherwise the links that leave fromId.
    RWTValOrderedVector<TTaskDependency*>* getInputDependencies(uint32_t fromId) const;
    // The mirror: with toId 0 the links that leave this instance, otherwise those that enter toId.
    RWTValOrderedVector<TTaskDependency*>* getOutputDependencies(uint32_t toId) const;
    // Replaces the links with copies of source's. A link whose other end was copied before joins
    // that copy and shares its condition; otherwise the copy gets a copy of the condition and
    // waits for its other end. 1.
    int copyLinks(const TTaskInstance* source);
    // The instances this one links to, and those that link to it; not owned.
    RWTValOrderedVector<TTaskInstance*>& getSuccessors() { return m_successors; }
    RWTValOrderedVector<TTaskInstance*>& getPredecessors() { return m_predecessors; }

    // ---- copy ----
    // The plain members of source (a task instance other than this one); this instance keeps
    // its own links, attribute tree, vectors and object wrapper.
    void bitwiseCopy(const TRepositObject* source) override;
    // 1 when done, 0 at the first failing step (what was done before it stays done).
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    void changeStatus() override;

    // ---- names (1 acceptable, else 0 with the reason in the error text) ----
    int canChangeTaskInstanceName(const QvUString& name, int checkDuplicates);
    int checkTaskInstanceName(const QvUString& name, int checkDuplicates);
    int checkReservedWord(const QvUString& name);
    int checkDuplicateTaskInstanceName(const QvUString& name);
    // The id of the first instance of the workflow not deleted whose name is name ignoring case;
    // 0 when there is none.
    virtual uint32_t getTaskInstanceId(const QvUString& name);
    const QvUString& getError() const { return m_errorText; }
    void clearError() { m_errorText.clear(); }
    // Keeps the text (for a number, the catalogue's) and sends it to the host when display is on.
    void setError(unsigned messageNumber);
    void setError(const QvUString& text);
    void enableErrorDisplay(int on) { m_showErrors = on; }
    // Sends the error text, when there is one, to the host as message 205.
    void displayError();

    // ---- attributes ----
    // A fresh tree: a copy of the task's without its status marks, else of the task type's.
    void setAttributes() override;
    // The tree validation reads: the instance's for a reusable task, the task's otherwise.
    TRepObjectAttr* getAttributeRootForValidation() const;
    // Marks the instance new and gives it a tree. 1.
    [[nodiscard]] virtual int initNewInstance();
    // Merges the task's tree into the instance's: 0, or -1 when the trees do not match.
    [[nodiscard]] virtual int updateTaskToInstance();
    // Follows objects just saved, deleted or reverted; only kinds that take values from such
    // objects have anything to do: 0, or -1.
    [[nodiscard]] virtual int updateObject(const TUpdateObjectContext& context);
    virtual void updateOverrideScope(uint32_t scope);
    // The task's attribute check of tree (the instance's by default) under the instance's name:
    // 1 when the attributes pass.
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
    // The task's rule for a value of the tree (the instance's by default).
    [[nodiscard]] int changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                      TRepObjectAttr* tree) override;
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return m_attributes.get(); }
    uint32_t getNumberOfPartitions() override { return 0; }
    // The task's validation of tree (the instance's by default) under the instance's name: 0 when
    // the instance is valid afterwards, else 1.
    virtual int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                            int flag);
    // The instance's own attribute tree (its overrides), null when it has none; owned.
    TRepObjectAttr* getAttributeRoot() const { return m_attributes.get(); }
    // Takes root over, deleting the tree held.
    void setAttributeRoot(TRepObjectAttr* root) { m_attributes.reset(root); }

    // The instance's expression checks: the whole pass (1 when everything parsed) and one
    // expression (1 when it parsed; outText the expression as written back, outMessage the
    // reason or the success message).
    [[nodiscard]] virtual int parse(const QvUString& text, QvUString* outText, QvUString* outMessage,
                                    int numericRequired);
    [[nodiscard]] virtual int parse(zostream* log, int verbose, int numericRequired, int skipDependencies,
                                    int skipAttributes);
    TRepTaskInstanceParser& getParser() { return m_parser; }

    // ---- run logging ----
    // Makes the record of a run that starts, links it under the run of parentWorklet (or of the
    // workflow at the top level), records the links from predecessors and stores it; context is
    // filled. 0, or -1 when there is no parent run or the repository refuses the record (no
    // record kept).
    [[nodiscard]] virtual int logStart(const TWorkletInstance* parentWorklet,
                                       const RWTValOrderedVector<TTaskInstance*>* predecessors,
                                       const QvDate& startTime, TTaskRunContext& context, unsigned runStatus,
                                       unsigned runMode, unsigned serverId, const QvUString& serverName);
    // Stores the end of the run: the repository's answer, or -1 when no run is logged.
    [[nodiscard]] virtual int logEnd(unsigned runStatus, unsigned errorCode, const QvUString& errorText,
                                     const QvDate& endTime);
    // The record of the latest run, or null; owned by the instance.
    TRepTaskLog* getRunLog() const { return m_runLog.get(); }

  protected:
    void setBit(uint32_t bit, int on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    // The instance runs next (may be null) instead of previous, which may be freed then or later
    // (with its workflow, or at once when the instance owns it): whatever of the instance still
    // points into previous moves to next.
    virtual void leaveTask(TRepTask* /*previous*/, TRepTask* /*next*/) {}

    uint32_t m_instanceId = 0;
    uint32_t m_taskId = 0;
    TRepTask* m_task = nullptr;  // owned only under m_ownsTask
    uint32_t m_objectType = 0;
    QvUString m_name;
    QvUString m_agreedName;
    QvUString m_description;
    uint32_t m_taskVersion = 0;
    uint32_t m_serverId = 0;
    uint32_t m_spareWord = 0;
    uint32_t m_flags = kInputLinksAsAnd;
    int m_enabled = 1;
    int m_valid = 1;
    TWorkflow* m_workflow = nullptr;      // not owned
    void* m_parseContext = nullptr;       // not owned
    zostream* m_messageStream = nullptr;  // not owned
    int m_hostMessages = 1;
    RWTValOrderedVector<TTaskDependency*> m_dependencies{64};  // owned
    RWTValOrderedVector<TTaskInstance*> m_successors{64};      // not owned
    RWTValOrderedVector<TTaskInstance*> m_predecessors{64};    // not owned
    // Owned with its entries.
    std::unique_ptr<RWTPtrSortedVector<TInvalidateRef>> m_invalidateRefs =
        std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    TOwnedAttrTree m_attributes;
    TRepTaskInstanceParser m_parser;  // bound to this instance
    bool m_ownsTask = false;
    QvUString m_errorText;
    int m_showErrors = 0;
    std::unique_ptr<TRepCacheId> m_cacheId;
    int m_raCached = 0;
    std::unique_ptr<TRepTaskLog> m_runLog;  // the latest run's record; a copy starts without one

  private:
    friend struct TTaskInstanceFields;
    void copyFrom(const TTaskInstance& other);
    // Points at task, owning it when owned; a task owned before and no longer run is freed.
    void bindTaskPointer(TRepTask* task, bool owned);
    // Reads the task field: a task first met here is the instance's own.
    void readTask(QvArchive& ar);
    // Deletes the invalidation references; takes copies of source's when copyThem is set. 1, or 0
    // when the copies fail.
    int takeInvalidateRefs(const TTaskInstance& source, bool copyThem);
};

// A record the host fills with a task instance's server assignment; it only travels.
class AssignTaskInstServer : public TObject {
    QV_DECLARE_SERIAL(AssignTaskInstServer)

  public:
    AssignTaskInstServer() = default;
    AssignTaskInstServer(uint32_t a, uint32_t b, uint32_t c, uint32_t d) : m_values{a, b, c, d} {}
    AssignTaskInstServer(const AssignTaskInstServer&) = default;
    AssignTaskInstServer& operator=(const AssignTaskInstServer&) = default;
    ~AssignTaskInstServer() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The first three values decide; the fourth does not take part.
    int operator==(const AssignTaskInstServer& other) const;

    uint32_t getValue(size_t i) const { return i < 4 ? m_values[i] : 0; }
    void setValue(size_t i, uint32_t value) {
        if (i < 4) m_values[i] = value;
    }

  private:
    friend struct AssignTaskInstServerFields;
    uint32_t m_values[4] = {0, 0, 0, 0};
};

// The dependency record of a task instance, with two values the host fills and reads back.
class TTaskInstDep : public TDepObject {
    QV_DECLARE_SERIAL(TTaskInstDep)

  public:
    TTaskInstDep() = default;
    TTaskInstDep(const TTaskInstDep&) = default;
    TTaskInstDep& operator=(const TTaskInstDep&) = default;
    ~TTaskInstDep() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The identity of the plain record, and the same instance id.
    int operator==(const TDependency& other) const override;

    uint32_t getFirstValue() const { return m_firstValue; }
    void setFirstValue(uint32_t value) { m_firstValue = value; }
    uint32_t getSecondValue() const { return m_secondValue; }
    void setSecondValue(uint32_t value) { m_secondValue = value; }

  private:
    friend struct TTaskInstDepFields;
    uint32_t m_firstValue = 0;
    uint32_t m_secondValue = 0;
};
