#pragma once
// The task instance kinds: one per task kind, each fixing its task type and type word, with the
// rules, values and comparison its kind needs; and the server-object instances, which let an
// attribute refer to a server or web-services hub registration.

#include <cstdint>

#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/ttaskval.h"

class TRepServerInfo;
class TRepWSHubInfo;
class TWorkflowVariable;

// The kinds: (class, class id, task type, type word). The ids are written into every archive; they
// are permanent and never renumbered.
#define REPOSIT_TASK_INSTANCE_KINDS(X)                   \
    X(TCommandInstance, 515, 58, u"Command")             \
    X(TEmailInstance, 516, 65, u"Email")                 \
    X(TDecisionInstance, 517, 59, u"Decision")           \
    X(TEventWaitInstance, 518, 60, u"Event Wait")        \
    X(TStartWorkflowInstance, 519, 62, u"Start")         \
    X(TStopWorkflowInstance, 520, 64, u"StopWorkflow")   \
    X(TAbortWorkflowInstance, 521, 63, u"AbortWorkflow") \
    X(TEventRaiseInstance, 522, 61, u"Event Raise")      \
    X(TAssignmentInstance, 523, 67, u"Assignment")       \
    X(TTimerInstance, 524, 66, u"Timer")                 \
    X(TWorkletInstance, 525, 70, u"Worklet")             \
    X(TControlWorkflowInstance, 560, 91, u"Control")

enum eTaskInstanceClassId : unsigned short {
#define REPOSIT_TASK_INSTANCE_KIND_ID(ClassName, id, taskType, word) CLASSID_##ClassName = id,
    REPOSIT_TASK_INSTANCE_KINDS(REPOSIT_TASK_INSTANCE_KIND_ID)
#undef REPOSIT_TASK_INSTANCE_KIND_ID
        CLASSID_TServerObjectInstance = 566,
};

// What every kind declares: its class record, task type, type word, its own archive block and a
// bitwiseCopy of the same class.
#define REPOSIT_TASK_INSTANCE_COMMON(ClassName)                \
    QV_DECLARE_SERIAL(ClassName)                               \
                                                               \
  public:                                                      \
    static const uint32_t kTaskType;                           \
    ClassName();                                               \
    ~ClassName() override;                                     \
    void serialize(QvArchive& ar) const override;              \
    void deserialize(QvArchive& ar, TObject* parent) override; \
    QvUString getObjectTypeName() const override;              \
    void bitwiseCopy(const TRepositObject* source) override;   \
                                                               \
  public:

// Kinds that carry nothing beyond the base share its copies.
#define REPOSIT_TASK_INSTANCE_PLAIN(ClassName) \
    REPOSIT_TASK_INSTANCE_COMMON(ClassName)    \
    ClassName(const ClassName&) = default;     \
    ClassName& operator=(const ClassName&) = default;

// A command task placed in a workflow. Its command lines are data: never run, never split.
class TCommandInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_COMMON(TCommandInstance)
    // The instance owns its command pairs; a copy goes through copyObject.
    TCommandInstance(const TCommandInstance&) = delete;
    TCommandInstance& operator=(const TCommandInstance&) = delete;

    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
    // The base, then a copy of the task's commands. 1, or 0 when the base fails.
    [[nodiscard]] int initNewInstance() override;
    // Deep copies of the task's commands into the (empty) list; the task's pairs lose their marks.
    void setValueDescriptions();
    // The base, then the task's commands merged in; a change marks the instance and its workflow
    // modified. 0, or -1.
    [[nodiscard]] int updateTaskToInstance() override;
    void changeStatus() override;
    void updateOverrideScope(uint32_t scope) override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    // The imported command lines go to the import's information report.
    void onPostCreate(int phase, TImportContext* context) override;
    // Only the pairs the instance sets for itself are written.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) override;
    // VALUEPAIR children become pairs numbered after those read; the rest go to the base.
    TRepositObject* handleElement(TImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;

    // Sorted by order; owned.
    TDescriptionValuePairList& getCommands() { return m_commands; }
    const TDescriptionValuePairList& getCommands() const { return m_commands; }
    void addCommand(TDescriptionValuePair* command) { m_commands.insert(command); }

  private:
    [[nodiscard]] int copyOrReplace(TRepositObject* source, uint32_t flags, TDeepCopy* copy, bool replace);
    TDescriptionValuePairList m_commands{10};
};

class TEmailInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TEmailInstance)
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
};

class TDecisionInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TDecisionInstance)
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
};

// Waits for a user-defined event of the workflow (attribute 1 non-zero, name in attribute 2) or
// for a predefined one (attribute 4).
class TEventWaitInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TEventWaitInstance)
    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                    int flag) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
    // The event waited for; userDefined says which sort. Empty without a non-reusable task.
    QvUString getWaitingEventName(int& userDefined) const;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;
};

class TStartWorkflowInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TStartWorkflowInstance)
    [[nodiscard]] int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) override {
        return 1;
    }
};

class TStopWorkflowInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TStopWorkflowInstance)
    [[nodiscard]] int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) override {
        return 1;
    }
};

class TAbortWorkflowInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TAbortWorkflowInstance)
    [[nodiscard]] int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) override {
        return 1;
    }
};

class TControlWorkflowInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TControlWorkflowInstance)
    [[nodiscard]] int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) override {
        return 1;
    }
};

// Raises the workflow event named by attribute 1.
class TEventRaiseInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TEventRaiseInstance)
    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                    int flag) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
};

// An assignment task placed in a workflow: its assignments set the workflow's variables.
class TAssignmentInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TAssignmentInstance)
    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                    int flag) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;

    // The first variable of the workflow, not deleted, whose display name is name (ignoring
    // case); null when there is none.
    TWorkflowVariable* getParentWorkflowVariable(const QvUString& name) const;
    // 1 when the workflow has no such variable, 2 when it has one and expression is empty, else 0.
    int validateConditions(const QvUString& name, const QvUString& expression) const;
    // The first non-zero validateConditions over the task's assignments, with the assignment's
    // index in index when given; 0 when all pass. Silent.
    int validateAllConditions(size_t* index) const;
    // The header and run-time rows, then the task's own comparison.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;
};

// Waits until a time the timer task's scheduler gives; kind 1 takes it from a workflow variable
// named by attribute 1.
class TTimerInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_PLAIN(TTimerInstance)
    // The base rows, then the timer task's own comparison.
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;

    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                    int flag) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
};

// A worklet placed in a workflow (the worklet is the instance's task). Its parameters set
// worklet variables from variables of the workflow that holds the instance.
class TWorkletInstance : public TTaskInstance {
    REPOSIT_TASK_INSTANCE_COMMON(TWorkletInstance)
    // The instance owns its parameters; a copy goes through copyObject.
    TWorkletInstance(const TWorkletInstance&) = delete;
    TWorkletInstance& operator=(const TWorkletInstance&) = delete;

    // The parameters in their order (name: the worklet variable, value: the workflow variable
    // that overrides it); owned.
    const TDescriptionValuePairList& getParameters() const { return m_parameters; }
    TDescriptionValuePairList& getParameters() { return m_parameters; }
    // Takes parameter over.
    void addParameter(TDescriptionValuePair* parameter) { m_parameters.insert(parameter); }

    int isFetched() const override { return m_fetched; }
    // Marks the instance fetched; a non-reusable worklet fetches its contents: 0, or its answer.
    [[nodiscard]] int deepFetch() override;
    // The instance's own flag, whatever the worklet's reusability; a change marks the instance
    // and its workflow modified.
    int isValid() const override { return m_valid; }
    void setIsValidFlag(int valid) override;
    int validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar* name,
                    int flag) override;
    [[nodiscard]] int validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText,
                                   const QvUChar* name, uint32_t options, const QvUChar* context) override;
    // 1 when the worklet has no user-defined variable of display name name, 2 when the
    // workflow has no variable of display name value, 3 when the workflow variable's values may
    // not be given to the worklet's, else 0 (names compared ignoring case, deleted variables
    // left out).
    int validateParameters(const QvUString& name, const QvUString& value) const;
    // The first non-zero validateParameters over the parameters, with its index in index when
    // given; 0 when all pass.
    int validateAllParameters(size_t* index) const;

    // ---- run logging ----
    // The base start, then a run id of the worklet's own run drawn and the record stored as a
    // worklet record: 0, or -1 (no record kept).
    [[nodiscard]] int logStart(const TWorkletInstance* parentWorklet,
                               const RWTValOrderedVector<TTaskInstance*>* predecessors,
                               const QvDate& startTime, TTaskRunContext& context, unsigned runStatus,
                               unsigned runMode, unsigned serverId, const QvUString& serverName) override;
    // The run id of the worklet's own run: 0, or -1 when no run is logged.
    [[nodiscard]] int getRunId(unsigned& out) const;

    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) override;
    // Every live parameter is written.
    [[nodiscard]] int exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* out) override;
    // VALUEPAIR children become pairs numbered after those read; the rest go to the base.
    TRepositObject* handleElement(TImportContext* context) override;
    [[nodiscard]] int compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                  unsigned char presence, int withVersion) override;

  private:
    int m_fetched = 0;
    TDescriptionValuePairList m_parameters{10};
};

// Lets an attribute refer to a server registration; not a task instance, not placed in workflows.
class TServerObjectInstance : public TRepositObject, public IRepositInstanceObject {
    QV_DECLARE_SERIAL(TServerObjectInstance)

  public:
    TServerObjectInstance() = default;
    TServerObjectInstance(const TServerObjectInstance&) = default;
    TServerObjectInstance& operator=(const TServerObjectInstance&) = default;
    ~TServerObjectInstance() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    QvUString getObjectTypeName() const override { return QvUString(); }
    QvUString getObjectName() override { return QvUString(); }
    TRepObjectAttr* getAttributeRoot(uint32_t) override { return nullptr; }
    uint32_t getNumberOfPartitions() override { return 0; }
    uint32_t getPartitionId(uint32_t) override { return 0; }
    int isSessionVarAllowed() const { return 0; }
    int isServerVarAllowed() const { return 0; }
    TRepositObject* getRepositObject() override { return this; }
    void setAttributes() override {}
    [[nodiscard]] int validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUChar*, uint32_t,
                                   const QvUChar*) override {
        return 1;
    }
    [[nodiscard]] int changeAttribute(const QvUChar*, TRepObjectAttr*, uint32_t, TRepObjectAttr*) override {
        return 0;
    }
    int setRefObject(IRepositAttrObject*) override { return 1; }

  protected:
    TRepositObject* m_refObject = nullptr;  // not owned
};

class TServerInstance : public TServerObjectInstance {
  public:
    QvUString getObjectTypeName() const override { return QvUString(u"Server"); }
    // The attribute object's server: 1, or 0 when it is not a server registration.
    int setRefObject(IRepositAttrObject* object) override;
    // 1, or 0 when server is null or not a server registration.
    virtual int setServer(TRepServerInfo* server);
    TRepServerInfo* getServer() const;
};

class TWSHubInstance : public TServerObjectInstance {
  public:
    QvUString getObjectTypeName() const override { return QvUString(u"WSHub"); }
    int setRefObject(IRepositAttrObject* object) override;
    virtual int setWSHub(TRepWSHubInfo* hub);
    TRepWSHubInfo* getWSHub() const;
};
