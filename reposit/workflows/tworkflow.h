#pragma once
// Workflows and worklets: a task that runs other tasks. Only what the repository's workflow fetch
// uses is here so far; the fetch and build steps come with the workflow subsystem and until then
// report the call and fail.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskdep.h"
#include "reposit/workflows/treptask.h"

class TRepScheduler;
class TRepServerInfo;
class TTaskInstance;
class SVarParamManager;

// A variable of a workflow or worklet.
class TWorkflowVariable : public TRepositObject {
  public:
    TWorkflowVariable() = default;
    TWorkflowVariable(uint32_t id, const QvUString& name, int builtIn = 0)
        : m_id(id), m_name(name), m_builtIn(builtIn) {}
    TWorkflowVariable(const TWorkflowVariable&) = default;
    TWorkflowVariable& operator=(const TWorkflowVariable&) = default;
    ~TWorkflowVariable() override = default;

    uint32_t getObjectId() const override { return m_id; }
    QvUString getDispName() const override { return m_name; }
    uint32_t getId() const { return m_id; }
    const QvUString& getName() const { return m_name; }
    // Set for the variables the system defines rather than the user.
    int isBuiltIn() const { return m_builtIn; }

    // 1 when a variable token starts at start: length covers it and kind is 0 for the
    // user-defined form ("$$" and a name) or 1 for the built-in form ("$", a name and optionally
    // "." and a name). Else 0 with length 0 and kind untouched.
    static int containsValidTokenSyntax(const QvUString& text, size_t start, size_t& length, int& kind);

    uint32_t m_id = 0;
    QvUString m_name;
    int m_builtIn = 0;
    // The C data type of the variable's values.
    uint32_t m_converterType = 0;
    // Transient, never serialised: when set, the text a rewritten expression writes for the
    // variable.
    QvUString m_lookupName;
};

// An event a workflow or worklet declares.
class TWorkflowEvent : public TRepositObject {
  public:
    TWorkflowEvent() = default;
    TWorkflowEvent(uint32_t id, const QvUString& name) : m_id(id), m_name(name) {}
    TWorkflowEvent(const TWorkflowEvent&) = default;
    TWorkflowEvent& operator=(const TWorkflowEvent&) = default;
    ~TWorkflowEvent() override = default;

    uint32_t getObjectId() const override { return m_id; }
    QvUString getDispName() const override { return m_name; }
    uint32_t getId() const { return m_id; }
    const QvUString& getName() const { return m_name; }

    uint32_t m_id = 0;
    QvUString m_name;
};

class TWorkflow : public TRepTask {
  public:
    enum : uint32_t { kWorklet = 70, kWorkflow = 71, kEmailTask = 65 };

    TWorkflow() = default;
    // A workflow owns its e-mail task and scheduler; copies would free them twice.
    TWorkflow(const TWorkflow&) = delete;
    TWorkflow& operator=(const TWorkflow&) = delete;
    ~TWorkflow() override;

    uint32_t getObjectType() const override { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }

    // Fetches a task the workflow refers to into task (which the workflow then owns); 1 on success.
    virtual int fetchTask(unsigned taskId, unsigned version, unsigned objectType, TRepTask*& task);
    // Fetches the workflow's scheduler into scheduler (owned by the workflow); 1 on success.
    virtual int fetchScheduler(unsigned schedulerId, unsigned version, TRepScheduler*& scheduler);
    // Builds the workflow from the fetched workflow information (which stays the caller's); 0 on
    // success.
    virtual int buildWorkflow(TObject* info);
    // Drops what a deep fetch filled in.
    virtual void clearDeepFetchedInfo();

    int isWorklet() const { return getObjectType() == kWorklet ? 1 : 0; }
    int isWorkflow() const { return getObjectType() == kWorkflow ? 1 : 0; }
    // The task instances, in order; owned.
    const RWTValOrderedVector<TTaskInstance*>& getTaskInstances() const { return m_taskInstances; }
    void addTaskInstance(TTaskInstance* instance) { m_taskInstances.append(instance); }
    // 1 when one of the task instances runs the worklet (compared by id).
    int holdsWorklet(const TWorkflow* worklet) const;
    // A non-reusable worklet deleted together with its parent is not written on its own.
    int isDeletedWithParent() const { return m_deletedWithParent; }
    void setDeletedWithParent(int deleted) { m_deletedWithParent = deleted ? 1 : 0; }
    // The variables and events, in order; owned.
    const RWTValOrderedVector<TWorkflowVariable*>& getVariables() const { return m_variables; }
    void addVariable(TWorkflowVariable* variable) { m_variables.append(variable); }
    const RWTValOrderedVector<TWorkflowEvent*>& getEvents() const { return m_events; }
    void addEvent(TWorkflowEvent* event) { m_events.append(event); }
    // The non-reusable worklets embedded in this workflow or worklet; not owned (a folder cache
    // holds them).
    RWTValOrderedVector<TWorkflow*>& getEmbeddedWorklets() { return m_embeddedWorklets; }
    // Adds the ids of the instances' tasks to taskIds (each once), detaches the instances from
    // their tasks and empties the embedded-worklet list.
    void appendTaskSet(RWTValSortedVector<unsigned>& taskIds) override;

    // The server the workflow runs on; empty when it names none.
    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& name) { m_serverName = name; }
    // The server the workflow names, or null. Finding and keeping it comes with the workflow
    // subsystem: until then a call is reported and finds nothing.
    virtual TRepServerInfo* getServer();

    // Replaces the variable-parameter manager with a new one from the variable library; the
    // workflow keeps it. Null (with the reason in error when given) when none could be made.
    SVarParamManager* createVarParamManager(QvUString* error);
    SVarParamManager* getVarParamManager() const { return m_varParamManager; }

    // Non-zero when a value of source's C data type may be assigned to target: never for codes
    // outside the C data types (1000 or less, 1021 or more), always for NULL (1020), else when
    // the values convert.
    static int checkVariableDataTypes(const TWorkflowVariable* target, const TWorkflowVariable* source);

    unsigned m_emailTaskId = 0;
    TRepTask* m_emailTask = nullptr;  // owned
    unsigned m_schedulerId = 0;
    unsigned m_schedulerVersion = 0;
    TRepScheduler* m_scheduler = nullptr;  // owned

  private:
    QvUString m_serverName;
    int m_deletedWithParent = 0;
    uint32_t m_objectType = kWorkflow;
    RWTValOrderedVector<TTaskInstance*> m_taskInstances{8};  // owned
    RWTValOrderedVector<TWorkflowVariable*> m_variables{8};  // owned
    RWTValOrderedVector<TWorkflowEvent*> m_events{8};        // owned
    RWTValOrderedVector<TWorkflow*> m_embeddedWorklets{4};  // not owned
    SVarParamManager* m_varParamManager = nullptr;          // owned
};
