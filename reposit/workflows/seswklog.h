#pragma once
// Run-log records: the tree of a workflow run (the workflow run, its task-instance and worklet
// runs, the links that fired and the variable values), the flat records of a session run and of
// its transformation instances, and the cache logs of the task instances a run knew. They hold
// what the workflow, its instances and the host put in them and compute nothing about runs.
//
// Times are kept as the texts the date class writes; a text that does not read as a date (an
// empty one among them) stands for the default date, the zero of the date class.
//
// Every record owns its lists and everything in them; copies copy the lists deeply. A record's
// parent is the record that holds it in its children, never owned: a copy is nobody's child
// until an owner takes it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/workflows/wfclassids.h"

class TRepTaskLog;
class TRepWorkletRunLog;
struct TSeswkFields;

// A list that owns its elements, or no list at all. A copy copies the elements (through clone()
// where the elements have it); the elements go with the list.
template <class L>
class TLogOwnedList {
  public:
    TLogOwnedList() = default;
    explicit TLogOwnedList(size_t capacity) : m_list(std::make_unique<L>(capacity)) {}
    TLogOwnedList(const TLogOwnedList& other) : m_list(other.copy()) {}
    TLogOwnedList& operator=(const TLogOwnedList& other) {
        if (this != &other) {
            std::unique_ptr<L> fresh = other.copy();
            destroy();
            m_list = std::move(fresh);
        }
        return *this;
    }
    ~TLogOwnedList() { destroy(); }

    L* get() const { return m_list.get(); }
    // Makes an empty list when there is none.
    L& make(size_t capacity) {
        if (!m_list) m_list = std::make_unique<L>(capacity);
        return *m_list;
    }
    // Destroys the elements; the list, if any, stays.
    void clear() {
        if (m_list) m_list->clearAndDestroy();
    }
    // Takes list (null: no list), destroying the one held before.
    void adopt(L* list) {
        destroy();
        m_list.reset(list);
    }

  private:
    std::unique_ptr<L> copy() const {
        if (!m_list) return nullptr;
        auto out = std::make_unique<L>(m_list->entries() + 1);
        using E = std::remove_pointer_t<typename L::value_type>;
        for (const E* e : *m_list) {
            if constexpr (requires(const E* x) { x->clone(); })
                out->insert(e->clone());
            else
                out->insert(new E(*e));
        }
        return out;
    }
    void destroy() {
        clear();
        m_list.reset();
    }

    std::unique_ptr<L> m_list;
};

// A link that fired between two task instances of a run.
class TRepWorkflowDepRunLog : public TObject {
    QV_DECLARE_SERIAL(TRepWorkflowDepRunLog)

  public:
    TRepWorkflowDepRunLog() = default;
    TRepWorkflowDepRunLog(uint32_t workflowId, uint32_t workflowRunId, uint32_t workletRunId, uint32_t fromId,
                          uint32_t toId)
        : m_workflowId(workflowId),
          m_workflowRunId(workflowRunId),
          m_workletRunId(workletRunId),
          m_fromTaskInstId(fromId),
          m_toTaskInstId(toId) {}
    TRepWorkflowDepRunLog(const TRepWorkflowDepRunLog&) = default;
    TRepWorkflowDepRunLog& operator=(const TRepWorkflowDepRunLog&) = default;
    ~TRepWorkflowDepRunLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // All five ids; another class is never equal.
    int operator==(const TObject& other) const;
    // Lexicographic over the five ids; false against another class.
    int operator<(const TObject& other) const;
    // Workflow id, workflow run id and worklet run id only.
    int parentEquals(const TRepWorkflowDepRunLog& other) const;
    int parentLessThan(const TRepWorkflowDepRunLog& other) const;
    void reset() { *this = TRepWorkflowDepRunLog(); }

    uint32_t getWorkflowId() const { return m_workflowId; }
    void setWorkflowId(uint32_t v) { m_workflowId = v; }
    uint32_t getWorkflowRunId() const { return m_workflowRunId; }
    void setWorkflowRunId(uint32_t v) { m_workflowRunId = v; }
    uint32_t getWorkletRunId() const { return m_workletRunId; }
    void setWorkletRunId(uint32_t v) { m_workletRunId = v; }
    uint32_t getFromTaskInstId() const { return m_fromTaskInstId; }
    void setFromTaskInstId(uint32_t v) { m_fromTaskInstId = v; }
    uint32_t getToTaskInstId() const { return m_toTaskInstId; }
    void setToTaskInstId(uint32_t v) { m_toTaskInstId = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_workflowId = 0;
    uint32_t m_workflowRunId = 0;
    uint32_t m_workletRunId = 0;
    uint32_t m_fromTaskInstId = 0;
    uint32_t m_toTaskInstId = 0;
};

// The value a variable had in a run.
class TRepWorkflowVarRunLog : public TObject {
    QV_DECLARE_SERIAL(TRepWorkflowVarRunLog)

  public:
    TRepWorkflowVarRunLog() = default;
    TRepWorkflowVarRunLog(const TRepWorkflowVarRunLog&) = default;
    TRepWorkflowVarRunLog& operator=(const TRepWorkflowVarRunLog&) = default;
    ~TRepWorkflowVarRunLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The five ids and the variable name (letter case counts); another class is never equal.
    int operator==(const TObject& other) const;
    void reset() { *this = TRepWorkflowVarRunLog(); }

    uint32_t getWorkflowId() const { return m_workflowId; }
    void setWorkflowId(uint32_t v) { m_workflowId = v; }
    uint32_t getSubjectId() const { return m_subjectId; }
    void setSubjectId(uint32_t v) { m_subjectId = v; }
    uint32_t getWorkflowRunId() const { return m_workflowRunId; }
    void setWorkflowRunId(uint32_t v) { m_workflowRunId = v; }
    uint32_t getWorkletRunId() const { return m_workletRunId; }
    void setWorkletRunId(uint32_t v) { m_workletRunId = v; }
    uint32_t getTaskInstId() const { return m_taskInstId; }
    void setTaskInstId(uint32_t v) { m_taskInstId = v; }
    const QvUString& getVarName() const { return m_varName; }
    void setVarName(const QvUString& v) { m_varName = v; }
    const QvUString& getVarValue() const { return m_varValue; }
    void setVarValue(const QvUString& v) { m_varValue = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_workflowId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_workflowRunId = 0;
    uint32_t m_workletRunId = 0;
    uint32_t m_taskInstId = 0;
    QvUString m_varName;
    QvUString m_varValue;
};

// A node of the run tree.
class TLogNode : public TObject {
    QV_DECLARE_SERIAL(TLogNode)

  public:
    enum : uint32_t { kStateDeleted = 1, kStateNew = 2 };

    TLogNode() = default;
    // User data and state bits go with a copy, the place in a tree does not.
    TLogNode(const TLogNode& other) : TObject(other), m_userData(other.m_userData), m_state(other.m_state) {}
    TLogNode& operator=(const TLogNode& other) {
        m_userData = other.m_userData;
        m_state = other.m_state;
        return *this;
    }
    ~TLogNode() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Records of one class are equal here; another class is never equal nor less.
    virtual int operator==(const TLogNode& other) const;
    virtual int operator<(const TLogNode& other) const;
    // Back to the constructed state; the record keeps its parent.
    virtual void reset();
    virtual uint32_t getNodeType() const = 0;
    virtual QvUString getName() const = 0;
    virtual uint32_t getChildCount() const = 0;
    // Null when i is out of range. The child stays this record's.
    virtual TRepTaskLog* getChild(uint32_t i) const = 0;
    virtual void removeChildren() = 0;
    // 1 when the record was taken: it becomes owned and this record its parent. 0 when this
    // record keeps no children; the record then stays the caller's.
    virtual int addChild(TRepTaskLog* record) = 0;
    virtual void setObjectId(uint32_t id) = 0;
    virtual uint32_t getObjectId() const = 0;

    uint32_t getUserData() const { return m_userData; }
    void setUserData(uint32_t data) { m_userData = data; }
    // Not owned.
    TLogNode* getParent() const { return m_parent; }
    void setParent(TLogNode* parent) { m_parent = parent; }

    int getStateValue(uint32_t bits) const { return (m_state & bits) != 0 ? 1 : 0; }
    void setStateValue(uint32_t bits, int on) { m_state = on ? (m_state | bits) : (m_state & ~bits); }
    void setDeleted() { setStateValue(kStateDeleted, 1); }
    int isDeleted() const { return getStateValue(kStateDeleted); }
    void setNew(int on) { setStateValue(kStateNew, on); }
    int isNew() const { return getStateValue(kStateNew); }
    void setChildrenNew(int on);
    // The nearest ancestor of that node type, or null.
    TLogNode* getParentLogNode(uint32_t type) const;

  private:
    friend struct TSeswkFields;
    uint32_t m_userData = 0;
    uint32_t m_state = 0;
    TLogNode* m_parent = nullptr;  // not owned
};

// What every run record carries.
class TRepTaskLog : public TLogNode {
    QV_DECLARE_SERIAL(TRepTaskLog)

  public:
    TRepTaskLog() = default;
    TRepTaskLog(const TRepTaskLog&) = default;
    TRepTaskLog& operator=(const TRepTaskLog&) = default;
    ~TRepTaskLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // A deep copy of the same class, owned by the caller.
    virtual TRepTaskLog* clone() const = 0;

    // Same workflow id and workflow run id.
    int operator==(const TLogNode& other) const override;
    // By workflow id, then start time.
    int operator<(const TLogNode& other) const override;
    void reset() override;
    QvUString getName() const override { return m_name; }

    // The reference bits after setting or clearing bits.
    uint32_t addRef(uint32_t bits) { return m_refBits |= bits; }
    uint32_t release(uint32_t bits) { return m_refBits &= ~bits; }
    uint32_t reference() const { return m_refBits; }
    // 1 while the status says the run goes on.
    int isCurrentlyRunning() const;
    // Start and end times, error code and text, and status from other.
    void updateRunData(const TRepTaskLog& other);

    uint32_t getWorkflowId() const { return m_workflowId; }
    void setWorkflowId(uint32_t v) { m_workflowId = v; }
    uint32_t getWorkflowRunId() const { return m_workflowRunId; }
    void setWorkflowRunId(uint32_t v) { m_workflowRunId = v; }
    uint32_t getSubjectId() const { return m_subjectId; }
    void setSubjectId(uint32_t v) { m_subjectId = v; }
    void setName(const QvUString& v) { m_name = v; }
    QvDate getStartTime() const;
    void setStartTime(const QvDate& time);
    QvDate getEndTime() const;
    void setEndTime(const QvDate& time);
    uint32_t getRunErrorCode() const { return m_runErrorCode; }
    void setRunErrCode(uint32_t v) { m_runErrorCode = v; }
    const QvUString& getRunErrorMsg() const { return m_runErrorMsg; }
    void setRunErrMsg(const QvUString& v) { m_runErrorMsg = v; }
    uint32_t getRunStatusCode() const { return m_runStatusCode; }
    void setRunStatusCode(uint32_t v) { m_runStatusCode = v; }
    const QvUString& getTaskName() const { return m_taskName; }
    void setTaskName(const QvUString& v) { m_taskName = v; }
    uint32_t getTaskLogVersion() const { return m_taskLogVersion; }
    void setTaskLogVersion(uint32_t v) { m_taskLogVersion = v; }
    uint32_t getServerId() const { return m_serverId; }
    void setServerId(uint32_t v) { m_serverId = v; }
    const QvUString& getServerName() const { return m_serverName; }
    void setServerName(const QvUString& v) { m_serverName = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_workflowId = 0;
    uint32_t m_workflowRunId = 0;
    uint32_t m_subjectId = 0;
    QvUString m_name;
    QvUString m_startTime;
    QvUString m_endTime;
    uint32_t m_runErrorCode = 0;
    QvUString m_runErrorMsg;
    uint32_t m_runStatusCode = 0;
    QvUString m_taskName;
    uint32_t m_taskLogVersion = 0;
    uint32_t m_refBits = 0;
    uint32_t m_serverId = 0;
    QvUString m_serverName;
};

// The run of one task instance; it has no children.
class TRepTaskInstRunLog : public TRepTaskLog {
    QV_DECLARE_SERIAL(TRepTaskInstRunLog)

  public:
    TRepTaskInstRunLog() = default;
    TRepTaskInstRunLog(const TRepTaskInstRunLog&) = default;
    TRepTaskInstRunLog& operator=(const TRepTaskInstRunLog&) = default;
    ~TRepTaskInstRunLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepTaskLog* clone() const override { return new TRepTaskInstRunLog(*this); }

    // Also the same worklet run id, task instance id and task id.
    int operator==(const TLogNode& other) const override;
    // By workflow id, start time, worklet run id, task id, task instance id.
    int operator<(const TLogNode& other) const override;
    void reset() override;
    uint32_t getNodeType() const override { return m_taskType; }
    uint32_t getChildCount() const override { return 0; }
    TRepTaskLog* getChild(uint32_t) const override { return nullptr; }
    void removeChildren() override {}
    int addChild(TRepTaskLog*) override { return 0; }
    void setObjectId(uint32_t id) override { m_taskInstId = id; }
    uint32_t getObjectId() const override { return m_taskInstId; }

    uint32_t getWorkletRunId() const { return m_workletRunId; }
    void setWorkletRunId(uint32_t v) { m_workletRunId = v; }
    uint32_t getTaskType() const { return m_taskType; }
    void setTaskType(uint32_t v) { m_taskType = v; }
    uint32_t getTaskId() const { return m_taskId; }
    void setTaskId(uint32_t v) { m_taskId = v; }
    uint32_t getRunMode() const { return m_runMode; }
    void setRunMode(uint32_t v) { m_runMode = v; }
    uint32_t getMasterServerId() const { return m_masterServerId; }
    void setMasterServerId(uint32_t v) { m_masterServerId = v; }
    const QvUString& getMasterServerName() const { return m_masterServerName; }
    void setMasterServerName(const QvUString& v) { m_masterServerName = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_workletRunId = 0;
    uint32_t m_taskInstId = 0;
    uint32_t m_taskType = 0;
    uint32_t m_taskId = 0;
    uint32_t m_runMode = 1;
    uint32_t m_masterServerId = 0;
    QvUString m_masterServerName;
};

// A run that holds other runs: its children, the links that fired between them and the values
// of its variables.
class TWorkflowWorkletLog : public TRepTaskLog {
    QV_DECLARE_SERIAL(TWorkflowWorkletLog)

  public:
    using VarLogs = RWTPtrOrderedVector<TRepWorkflowVarRunLog>;
    using DepLogs = RWTPtrSortedVector<TRepWorkflowDepRunLog>;
    using Children = RWTPtrOrderedVector<TRepTaskLog>;

    // flag 0 makes the three lists; any other value leaves them absent (until an archive
    // brings them), so that the record keeps no children.
    explicit TWorkflowWorkletLog(int flag = 0);
    // The copy's children are copies whose parent is the copy.
    TWorkflowWorkletLog(const TWorkflowWorkletLog& other);
    TWorkflowWorkletLog& operator=(const TWorkflowWorkletLog& other);
    ~TWorkflowWorkletLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void reset() override;
    uint32_t getChildCount() const override;
    TRepTaskLog* getChild(uint32_t i) const override;
    void removeChildren() override;
    int addChild(TRepTaskLog* record) override;
    // 1 when a child equal to record exists.
    virtual int findChild(const TRepTaskLog* record) const;
    // The enclosing worklet run's id; 0 here and for workflow runs.
    virtual uint32_t getWorkletRunId() const { return 0; }
    virtual int open() { return 1; }

    // The first child with that object id: 1 with it in out, else 0 with out null.
    int findTaskChild(uint32_t taskInstId, TRepTaskLog*& out) const;
    // The worklet run with that run id among the children and their children, depth first.
    int deepFindWorkletChild(uint32_t runId, TRepWorkletRunLog*& out) const;
    // Records that the link from -> to fired, once.
    void addDependency(uint32_t fromTaskInstId, uint32_t toTaskInstId);
    // The child equal to record takes its run data.
    void updateChild(const TRepTaskLog* record);

    // The lists stay the record's; null when absent.
    DepLogs* getWflowDepRunLogList() const { return m_depLogs.get(); }
    VarLogs* getVarLogs() const { return m_varLogs.get(); }
    uint32_t getCodePageId() const { return m_codePageId; }
    void setCodePageId(uint32_t v) { m_codePageId = v; }

  private:
    friend struct TSeswkFields;
    void adoptChildren();
    TLogOwnedList<VarLogs> m_varLogs;
    TLogOwnedList<DepLogs> m_depLogs;
    TLogOwnedList<Children> m_children;
    uint32_t m_codePageId = 0;
};

// The run of a worklet inside a workflow or worklet run.
class TRepWorkletRunLog : public TWorkflowWorkletLog {
    QV_DECLARE_SERIAL(TRepWorkletRunLog)

  public:
    enum : uint32_t { kNodeType = 70 };

    explicit TRepWorkletRunLog(int flag = 0) : TWorkflowWorkletLog(flag) {}
    TRepWorkletRunLog(const TRepWorkletRunLog&) = default;
    TRepWorkletRunLog& operator=(const TRepWorkletRunLog&) = default;
    ~TRepWorkletRunLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepTaskLog* clone() const override { return new TRepWorkletRunLog(*this); }

    // Also the same worklet run id, task instance id and task id.
    int operator==(const TLogNode& other) const override;
    // By workflow id, start time, worklet run id, task id, task instance id.
    int operator<(const TLogNode& other) const override;
    void reset() override;
    uint32_t getNodeType() const override { return kNodeType; }
    void setObjectId(uint32_t id) override { m_taskInstId = id; }
    uint32_t getObjectId() const override { return m_taskInstId; }
    uint32_t getWorkletRunId() const override { return m_workletRunId; }

    uint32_t getChildRunId() const { return m_childRunId; }
    void setChildRunId(uint32_t v) { m_childRunId = v; }
    void setWorkletRunId(uint32_t v) { m_workletRunId = v; }
    uint32_t getTaskId() const { return m_taskId; }
    void setTaskId(uint32_t v) { m_taskId = v; }
    uint32_t getRunMode() const { return m_runMode; }
    void setRunMode(uint32_t v) { m_runMode = v; }
    uint32_t getMasterServerId() const { return m_masterServerId; }
    void setMasterServerId(uint32_t v) { m_masterServerId = v; }
    const QvUString& getMasterServerName() const { return m_masterServerName; }
    void setMasterServerName(const QvUString& v) { m_masterServerName = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_childRunId = 0;
    uint32_t m_workletRunId = 0;
    uint32_t m_taskInstId = 0;
    uint32_t m_taskId = 0;
    uint32_t m_runMode = 1;
    uint32_t m_masterServerId = 0;
    QvUString m_masterServerName;
};

// The run of a workflow: the root of the run tree. Its object id is the workflow id.
class TRepWorkflowRunLog : public TWorkflowWorkletLog {
    QV_DECLARE_SERIAL(TRepWorkflowRunLog)

  public:
    enum : uint32_t { kNodeType = 71 };

    explicit TRepWorkflowRunLog(int flag = 0) : TWorkflowWorkletLog(flag) {}
    TRepWorkflowRunLog(const TRepWorkflowRunLog&) = default;
    TRepWorkflowRunLog& operator=(const TRepWorkflowRunLog&) = default;
    ~TRepWorkflowRunLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    TRepTaskLog* clone() const override { return new TRepWorkflowRunLog(*this); }

    // By start time, then end time; the workflow id is not consulted.
    int operator<(const TLogNode& other) const override;
    void reset() override;
    uint32_t getNodeType() const override { return kNodeType; }
    void setObjectId(uint32_t id) override { setWorkflowId(id); }
    uint32_t getObjectId() const override { return getWorkflowId(); }

    const QvUString& getLogFile() const { return m_logFile; }
    void setLogFile(const QvUString& v) { m_logFile = v; }
    const QvUString& getUserName() const { return m_userName; }
    void setUserName(const QvUString& v) { m_userName = v; }
    uint32_t getRunType() const { return m_runType; }
    void setRunType(uint32_t v) { m_runType = v; }
    uint32_t getServerNetworkId() const { return m_serverNetworkId; }
    void setServerNetworkId(uint32_t v) { m_serverNetworkId = v; }
    const QvUString& getServerNetworkName() const { return m_serverNetworkName; }
    void setServerNetworkName(const QvUString& v) { m_serverNetworkName = v; }

  private:
    friend struct TSeswkFields;
    QvUString m_logFile;
    QvUString m_userName;
    uint32_t m_runType = 0;
    uint32_t m_serverNetworkId = 0;
    QvUString m_serverNetworkName;
};

// The record the repository's workflow run-log calls take (logWorkflowStart, logWorkflowEnd): a
// workflow run log, archived as one.
class TRepWorkflowLog : public TRepWorkflowRunLog {
  public:
    TRepWorkflowLog() = default;
    TRepTaskLog* clone() const override { return new TRepWorkflowLog(*this); }
};

// The record of a worklet instance's run as the repository stores it.
class TRepWorkletLog : public TRepWorkletRunLog {
  public:
    explicit TRepWorkletLog(int flag = 0) : TRepWorkletRunLog(flag) {}
    TRepTaskLog* clone() const override { return new TRepWorkletLog(*this); }
};

// ---- the records of a session run ----

// A connection or file location one transformation instance used.
class TRepSessWidgInstLogDetail : public TObject {
    QV_DECLARE_SERIAL(TRepSessWidgInstLogDetail)

  public:
    TRepSessWidgInstLogDetail() = default;
    TRepSessWidgInstLogDetail(const TRepSessWidgInstLogDetail&) = default;
    TRepSessWidgInstLogDetail& operator=(const TRepSessWidgInstLogDetail&) = default;
    ~TRepSessWidgInstLogDetail() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Every field, the locations with letter case; another class is never equal.
    int operator==(const TObject& other) const;
    void reset() { *this = TRepSessWidgInstLogDetail(); }

    uint32_t getConnectionId() const { return m_connectionId; }
    void setConnectionId(uint32_t v) { m_connectionId = v; }
    uint32_t getSrcWidgInstId() const { return m_srcWidgInstId; }
    void setSrcWidgInstId(uint32_t v) { m_srcWidgInstId = v; }
    const QvUString& getLocations() const { return m_locations; }
    void setLocations(QvUString v) { m_locations = std::move(v); }
    uint32_t getLocationsType() const { return m_locationsType; }
    void setLocationsType(uint32_t v) { m_locationsType = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_connectionId = 0;
    uint32_t m_srcWidgInstId = 0;
    QvUString m_locations;
    uint32_t m_locationsType = 0;
};

// One transformation instance and partition of a session run.
class TRepSessWidgInstLog : public TObject {
    QV_DECLARE_SERIAL(TRepSessWidgInstLog)

  public:
    using Details = RWTPtrOrderedVector<TRepSessWidgInstLogDetail>;

    TRepSessWidgInstLog() = default;
    TRepSessWidgInstLog(const TRepSessWidgInstLog&) = default;
    TRepSessWidgInstLog& operator=(const TRepSessWidgInstLog&) = default;
    ~TRepSessWidgInstLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The run ids, task ids, partition, instance, transformation type and group; another class is
    // never equal.
    int operator==(const TObject& other) const;
    // Numbers 0, texts empty, no detail list.
    void reset();
    // Replaces the details with copies of source's (the list stays the caller's); null changes
    // nothing.
    void setDetails(const Details* source);
    // Null when absent; the list stays the record's.
    Details* getDetails() const { return m_details.get(); }

    uint32_t getWorkflowId() const { return m_workflowId; }
    void setWorkflowId(uint32_t v) { m_workflowId = v; }
    uint32_t getSubjectId() const { return m_subjectId; }
    void setSubjectId(uint32_t v) { m_subjectId = v; }
    uint32_t getWorkflowRunId() const { return m_workflowRunId; }
    void setWorkflowRunId(uint32_t v) { m_workflowRunId = v; }
    uint32_t getWorkletRunId() const { return m_workletRunId; }
    void setWorkletRunId(uint32_t v) { m_workletRunId = v; }
    uint32_t getTaskId() const { return m_taskId; }
    void setTaskId(uint32_t v) { m_taskId = v; }
    uint32_t getTaskInstId() const { return m_taskInstId; }
    void setTaskInstId(uint32_t v) { m_taskInstId = v; }
    uint32_t getPartitionId() const { return m_partitionId; }
    void setPartitionId(uint32_t v) { m_partitionId = v; }
    const QvUString& getPartitionName() const { return m_partitionName; }
    void setPartitionName(QvUString v) { m_partitionName = std::move(v); }
    uint32_t getSesWidgInstId() const { return m_sesWidgInstId; }
    void setSesWidgInstId(uint32_t v) { m_sesWidgInstId = v; }
    uint32_t getWidgetType() const { return m_widgetType; }
    void setWidgetType(uint32_t v) { m_widgetType = v; }
    const QvUString& getInstanceName() const { return m_instanceName; }
    void setInstanceName(QvUString v) { m_instanceName = std::move(v); }
    const QvUString& getWidgetName() const { return m_widgetName; }
    void setWidgetName(QvUString v) { m_widgetName = std::move(v); }
    const QvUString& getMappletInstName() const { return m_mappletInstName; }
    void setMappletInstName(QvUString v) { m_mappletInstName = std::move(v); }
    uint32_t getAppliedRows() const { return m_appliedRows; }
    void setAppliedRows(uint32_t v) { m_appliedRows = v; }
    uint32_t getAffectedRows() const { return m_affectedRows; }
    void setAffectedRows(uint32_t v) { m_affectedRows = v; }
    uint32_t getRejectedRows() const { return m_rejectedRows; }
    void setRejectedRows(uint32_t v) { m_rejectedRows = v; }
    uint32_t getThruput() const { return m_thruput; }
    void setThruput(uint32_t v) { m_thruput = v; }
    const QvUString& getLastError() const { return m_lastError; }
    void setLastError(QvUString v) { m_lastError = std::move(v); }
    uint32_t getLastErrorCode() const { return m_lastErrorCode; }
    void setLastErrorCode(uint32_t v) { m_lastErrorCode = v; }
    QvDate getStartTime() const;
    void setStartTime(const QvDate& time);
    QvDate getEndTime() const;
    void setEndTime(const QvDate& time);
    uint32_t getGroupId() const { return m_groupId; }
    void setGroupId(uint32_t v) { m_groupId = v; }
    const QvUString& getGroupName() const { return m_groupName; }
    void setGroupName(QvUString v) { m_groupName = std::move(v); }

  private:
    friend struct TSeswkFields;
    uint32_t m_workflowId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_workflowRunId = 0;
    uint32_t m_workletRunId = 0;
    uint32_t m_taskId = 0;
    uint32_t m_taskInstId = 0;
    uint32_t m_partitionId = 0;
    QvUString m_partitionName;
    uint32_t m_sesWidgInstId = 0;
    uint32_t m_widgetType = 0;
    QvUString m_instanceName;
    QvUString m_widgetName;
    QvUString m_mappletInstName;
    uint32_t m_appliedRows = 0;
    uint32_t m_affectedRows = 0;
    uint32_t m_rejectedRows = 0;
    uint32_t m_thruput = 0;
    QvUString m_lastError;
    uint32_t m_lastErrorCode = 0;
    QvUString m_startTime;
    QvUString m_endTime;
    uint32_t m_groupId = 0;
    QvUString m_groupName;
    TLogOwnedList<Details> m_details;
};

// The run of one session instance.
class TRepSessTaskLog : public TObject {
    QV_DECLARE_SERIAL(TRepSessTaskLog)

  public:
    using WidgInstLogs = RWTPtrOrderedVector<TRepSessWidgInstLog>;

    TRepSessTaskLog() : m_widgInstLogs(5) {}
    TRepSessTaskLog(const TRepSessTaskLog&) = default;
    TRepSessTaskLog& operator=(const TRepSessTaskLog&) = default;
    ~TRepSessTaskLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // The run ids, subject id and task instance id; another class is never equal.
    int operator==(const TObject& other) const;
    // Numbers 0, texts empty, an empty list.
    void reset();
    // Takes log (it becomes owned), making the list when absent.
    void addWidgInstLog(TRepSessWidgInstLog* log);
    // Null when absent; the list stays the record's.
    WidgInstLogs* getWidgInstLogs() const { return m_widgInstLogs.get(); }
    // Takes logs (owned from now on; null leaves the record without a list); the list held
    // before goes with its elements.
    void setWidgInstLogs(WidgInstLogs* logs);

    uint32_t getWorkflowId() const { return m_workflowId; }
    void setWorkflowId(uint32_t v) { m_workflowId = v; }
    uint32_t getSubjectId() const { return m_subjectId; }
    void setSubjectId(uint32_t v) { m_subjectId = v; }
    uint32_t getWorkflowRunId() const { return m_workflowRunId; }
    void setWorkflowRunId(uint32_t v) { m_workflowRunId = v; }
    uint32_t getWorkletRunId() const { return m_workletRunId; }
    void setWorkletRunId(uint32_t v) { m_workletRunId = v; }
    uint32_t getTaskInstId() const { return m_taskInstId; }
    void setTaskInstId(uint32_t v) { m_taskInstId = v; }
    const QvUString& getMappingName() const { return m_mappingName; }
    void setMappingName(QvUString v) { m_mappingName = std::move(v); }
    const QvUString& getLogFile() const { return m_logFile; }
    void setLogFile(QvUString v) { m_logFile = std::move(v); }
    const QvUString& getSpareText() const { return m_spareText; }
    void setSpareText(QvUString v) { m_spareText = std::move(v); }
    uint32_t getSpareNumber() const { return m_spareNumber; }
    void setSpareNumber(uint32_t v) { m_spareNumber = v; }
    const QvUString& getFirstError() const { return m_firstError; }
    void setFirstError(QvUString v) { m_firstError = std::move(v); }
    uint32_t getFirstErrorCode() const { return m_firstErrorCode; }
    void setFirstErrorCode(uint32_t v) { m_firstErrorCode = v; }
    uint32_t getSrcSuccessRows() const { return m_srcSuccessRows; }
    void setSrcSuccessRows(uint32_t v) { m_srcSuccessRows = v; }
    uint32_t getSrcFailedRows() const { return m_srcFailedRows; }
    void setSrcFailedRows(uint32_t v) { m_srcFailedRows = v; }
    uint32_t getTargSuccessRows() const { return m_targSuccessRows; }
    void setTargSuccessRows(uint32_t v) { m_targSuccessRows = v; }
    uint32_t getTargFailedRows() const { return m_targFailedRows; }
    void setTargFailedRows(uint32_t v) { m_targFailedRows = v; }
    uint32_t getTotalTransErrors() const { return m_totalTransErrors; }
    void setTotalTransErrors(uint32_t v) { m_totalTransErrors = v; }
    uint32_t getTaskState() const { return m_taskState; }
    void setTaskState(uint32_t v) { m_taskState = v; }
    uint32_t getCodePageId() const { return m_codePageId; }
    void setCodePageId(uint32_t v) { m_codePageId = v; }
    uint32_t getMappingVersion() const { return m_mappingVersion; }
    void setMappingVersion(uint32_t v) { m_mappingVersion = v; }

  private:
    friend struct TSeswkFields;
    uint32_t m_workflowId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_workflowRunId = 0;
    uint32_t m_workletRunId = 0;
    uint32_t m_taskInstId = 0;
    QvUString m_mappingName;
    QvUString m_logFile;
    QvUString m_spareText;
    uint32_t m_spareNumber = 0;
    QvUString m_firstError;
    uint32_t m_firstErrorCode = 0;
    uint32_t m_srcSuccessRows = 0;
    uint32_t m_srcFailedRows = 0;
    uint32_t m_targSuccessRows = 0;
    uint32_t m_targFailedRows = 0;
    uint32_t m_totalTransErrors = 0;
    uint32_t m_taskState = 0;  // not archived
    uint32_t m_codePageId = 0;
    uint32_t m_mappingVersion = 0;
    TLogOwnedList<WidgInstLogs> m_widgInstLogs;
};

// ---- the task instances a workflow run knew ----

class TRepWorkflowCacheEntry : public TObject {
    QV_DECLARE_SERIAL(TRepWorkflowCacheEntry)

  public:
    TRepWorkflowCacheEntry() = default;
    TRepWorkflowCacheEntry(const TRepWorkflowCacheEntry&) = default;
    TRepWorkflowCacheEntry& operator=(const TRepWorkflowCacheEntry&) = default;
    ~TRepWorkflowCacheEntry() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same task id and task instance id; another class is never equal nor less.
    int operator==(const TObject& other) const;
    // By task id, then task instance id.
    int operator<(const TObject& other) const;
    void reset() { *this = TRepWorkflowCacheEntry(); }

    uint32_t getTaskInstId() const { return m_taskInstId; }
    void setTaskInstId(uint32_t v) { m_taskInstId = v; }
    uint32_t getTaskId() const { return m_taskId; }
    void setTaskId(uint32_t v) { m_taskId = v; }
    uint32_t getTaskType() const { return m_taskType; }
    const QvUString& getInstanceName() const { return m_instanceName; }

  private:
    friend struct TSeswkFields;
    uint32_t m_taskInstId = 0;
    uint32_t m_taskId = 0;
    uint32_t m_taskType = 0;
    QvUString m_instanceName;
};

// The entries of a workflow or worklet, and for a workflow the cache logs of its worklets.
class TRepWorkflowCacheLog : public TObject {
    QV_DECLARE_SERIAL(TRepWorkflowCacheLog)

  public:
    using Entries = RWTPtrOrderedVector<TRepWorkflowCacheEntry>;
    using WorkletCaches = RWTPtrOrderedVector<TRepWorkflowCacheLog>;

    TRepWorkflowCacheLog() : m_entries(5) {}
    TRepWorkflowCacheLog(const TRepWorkflowCacheLog&) = default;
    TRepWorkflowCacheLog& operator=(const TRepWorkflowCacheLog&) = default;
    ~TRepWorkflowCacheLog() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // Same workflow id and worklet id; another class is never equal nor less.
    int operator==(const TObject& other) const;
    // By workflow id, then worklet id.
    int operator<(const TObject& other) const;
    // Ids 0, both lists emptied.
    void reset();
    // The first worklet cache of that worklet id, or null. It stays this record's.
    TRepWorkflowCacheLog* getWorkletCache(uint32_t workletId) const;
    // The first entry equal to entry: 1 with it in out, else 0 with out null.
    int lookupCache(const TRepWorkflowCacheEntry& entry, TRepWorkflowCacheEntry*& out) const;
    int hasEntries() const { return m_entries.get() && !m_entries.get()->isEmpty() ? 1 : 0; }

    uint32_t getWorkflowId() const { return m_workflowId; }
    uint32_t getWorkletId() const { return m_workletId; }
    uint32_t getWorkflowRunId() const { return m_workflowRunId; }
    // Null when absent; the lists stay the record's.
    Entries* getEntries() const { return m_entries.get(); }
    WorkletCaches* getWorkletCaches() const { return m_workletCaches.get(); }

  private:
    friend struct TSeswkFields;
    uint32_t m_workflowId = 0;
    uint32_t m_workletId = 0;
    uint32_t m_workflowRunId = 0;
    TLogOwnedList<Entries> m_entries;
    TLogOwnedList<WorkletCaches> m_workletCaches;
};
