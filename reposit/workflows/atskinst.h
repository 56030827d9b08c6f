#pragma once
// The task instance kinds with rules of their own. Only what the expression checks ask of the
// assignment and worklet instances is here so far.

#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/taskinst.h"

class TWorkflowVariable;

// An assignment task placed in a workflow: its assignments set the workflow's variables.
class TAssignmentInstance : public TTaskInstance {
  public:
    enum : uint32_t { kTaskType = 67 };

    TAssignmentInstance() { m_objectType = kTaskType; }
    TAssignmentInstance(const TAssignmentInstance&) = default;
    TAssignmentInstance& operator=(const TAssignmentInstance&) = default;
    ~TAssignmentInstance() override = default;

    // The first variable of the workflow, not deleted, whose display name is name (ignoring
    // case); null when there is none.
    TWorkflowVariable* getParentWorkflowVariable(const QvUString& name) const;
    // 1 when the workflow has no such variable, 2 when it has one and expression is empty, else 0.
    int validateConditions(const QvUString& name, const QvUString& expression) const;
};

// A worklet placed in a workflow (the worklet is the instance's task). Its parameters set
// worklet variables from variables of the workflow that holds the instance.
class TWorkletInstance : public TTaskInstance {
  public:
    enum : uint32_t { kTaskType = 70 };

    TWorkletInstance() { m_objectType = kTaskType; }
    // The instance owns its parameters; copies would free them twice.
    TWorkletInstance(const TWorkletInstance&) = delete;
    TWorkletInstance& operator=(const TWorkletInstance&) = delete;
    ~TWorkletInstance() override;

    // The parameters in their order (name: the worklet variable, value: the workflow variable
    // that overrides it); owned.
    const RWTPtrSortedVector<TDescriptionValuePair>& getParameters() const { return m_parameters; }
    // Takes parameter over.
    void addParameter(TDescriptionValuePair* parameter) { m_parameters.insert(parameter); }

    // 1 when the worklet has no user-defined variable of display name name, 2 when the
    // workflow has no variable of display name value, 3 when the workflow variable's values may
    // not be given to the worklet's, else 0 (names compared ignoring case, deleted variables
    // left out).
    int validateParameters(const QvUString& name, const QvUString& value) const;

  private:
    RWTPtrSortedVector<TDescriptionValuePair> m_parameters{10};
};
