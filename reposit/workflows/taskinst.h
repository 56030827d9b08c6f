#pragma once
// Task instances: a task placed in a workflow or worklet, and the dependency record that travels
// with task instances between the library and the repository server. Only what the dependency
// records and the expression checks read is here so far.

#include <cstdint>

#include "reposit/instances/taskparser.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/workflows/treptask.h"

class TDiffNODE;
class TRepServerInfo;
class TTaskDependency;
class TWorkflow;
class zostream;

class TTaskInstance : public TRepositObject {
  public:
    TTaskInstance() : m_parser(this) {}
    // A copy holds copies of the links and of the attribute tree, and a parser of its own.
    TTaskInstance(const TTaskInstance& other);
    TTaskInstance& operator=(const TTaskInstance& other);
    ~TTaskInstance() override;

    // The instance's own id.
    uint32_t getObjectId() const override { return m_instanceId; }
    void setObjectId(uint32_t id) { m_instanceId = id; }
    // The type of the task the instance runs.
    uint32_t getObjectType() const override { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    // The instance's name.
    const QvUString& getObjectName() const { return m_name; }
    void setObjectName(const QvUString& name) { m_name = name; }
    QvUString getDispName() const override { return m_name; }
    // Appends the rows of this instance and other (null for a one-sided instance), as compareDiff
    // does. The rows of each kind come with the task-instance subsystem: until then a call is
    // reported and fails.
    virtual int compareInstances(TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                 unsigned char nodeType, int matchById);
    // The task the instance runs, or null; the instance does not own it.
    TRepTask* getTask() const { return m_task; }
    void setTask(TRepTask* task) { m_task = task; }
    // The id of the task the instance runs, known before the task is fetched.
    uint32_t getTaskId() const;
    void setTaskId(uint32_t id) { m_taskId = id; }
    // Fetches the instance's task, after which the instance refers to it: 0, or -1 on failure.
    // The fetch needs the task subsystem: until it comes, a call is reported and fails.
    virtual int deepFetch();
    // The server the instance names, or null. Finding and keeping it comes with the task-instance
    // subsystem: until then a call is reported and finds nothing.
    virtual TRepServerInfo* getServer();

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
    // The links that enter and leave the instance, in order; owned.
    const RWTValOrderedVector<TTaskDependency*>& getDependencies() const { return m_dependencies; }
    // Takes link over: 1, or 0 when the instance holds it already (or it is null).
    int addDependency(TTaskDependency* link);
    // The instance's own attribute tree (its overrides), null when it has none; owned.
    TRepObjectAttr* getAttributeRoot() const { return m_attributes.get(); }
    // Takes root over, deleting the tree held.
    void setAttributeRoot(TRepObjectAttr* root) { m_attributes.reset(root); }
    // The instance's expression checks: the whole pass (1 when everything parsed) and one
    // expression (1 when it parsed; outText the expression as written back, outMessage the
    // reason or the success message).
    virtual int parse(const QvUString& text, QvUString* outText, QvUString* outMessage, int numericRequired);
    virtual int parse(zostream* log, int verbose, int numericRequired, int skipDependencies,
                      int skipAttributes);
    TRepTaskInstanceParser& getParser() { return m_parser; }

  protected:
    void copyOwnHalves(const TTaskInstance& other);

    uint32_t m_instanceId = 0;
    uint32_t m_taskId = 0;
    TRepTask* m_task = nullptr;  // not owned
    uint32_t m_objectType = 0;
    QvUString m_name;
    TWorkflow* m_workflow = nullptr;      // not owned
    void* m_parseContext = nullptr;       // not owned
    zostream* m_messageStream = nullptr;  // not owned
    int m_hostMessages = 1;
    RWTValOrderedVector<TTaskDependency*> m_dependencies{64};  // owned
    TOwnedAttrTree m_attributes;
    TRepTaskInstanceParser m_parser;  // bound to this instance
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
