#pragma once
// The task kinds that carry values of their own. Only the assignment task's assignments are here
// so far.

#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/workflows/treptask.h"

// Sets workflow variables: each assignment names a variable and the expression whose value it
// takes.
class TAssignmentTask : public TRepTask {
  public:
    enum : uint32_t { kTaskType = 67 };

    TAssignmentTask() { m_taskType = kTaskType; }
    // The task owns its assignments; copies would free them twice.
    TAssignmentTask(const TAssignmentTask&) = delete;
    TAssignmentTask& operator=(const TAssignmentTask&) = delete;
    ~TAssignmentTask() override;

    // The assignments in their order (name: the variable, value: the expression); owned.
    const RWTPtrSortedVector<TDescriptionValuePair>& getAssignments() const { return m_assignments; }
    // Takes assignment over.
    void addAssignment(TDescriptionValuePair* assignment) { m_assignments.insert(assignment); }

  private:
    RWTPtrSortedVector<TDescriptionValuePair> m_assignments{10};
};
