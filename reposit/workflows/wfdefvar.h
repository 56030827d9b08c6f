#pragma once
// The built-in workflow variables: the run-time facts every task instance exposes, by task type,
// and two id records of transient workflows.

#include <cstddef>
#include <cstdint>

// One row of the built-in table. The default value is empty in every row.
struct TBuiltInVariableRow {
    uint32_t taskType;  // 0 ends the table
    uint32_t dataType;  // 4 integer, 11 date/time, 12 string
    const char16_t* name;
    const char16_t* defaultValue;
    const char16_t* description;
};

// The table, in table order, ended by a row of task type 0.
const TBuiltInVariableRow* builtInVariableRows();
// Its rows without the end row.
size_t builtInVariableCount();

// The ids of a transient remote workflow.
class TFakeWFId {
  public:
    TFakeWFId(uint32_t subjectId, uint32_t workflowId, uint32_t startTaskNodeId, uint32_t startInstNodeId,
              uint32_t schedulerId)
        : m_subjectId(subjectId),
          m_workflowId(workflowId),
          m_startTaskNodeId(startTaskNodeId),
          m_startInstNodeId(startInstNodeId),
          m_schedulerId(schedulerId) {}
    uint32_t getSubjectId() const { return m_subjectId; }
    uint32_t getWorkflowId() const { return m_workflowId; }
    uint32_t getStartTaskNodeId() const { return m_startTaskNodeId; }
    uint32_t getStartInstNodeId() const { return m_startInstNodeId; }
    uint32_t getSchedulerId() const { return m_schedulerId; }

  private:
    uint32_t m_subjectId;
    uint32_t m_workflowId;
    uint32_t m_startTaskNodeId;
    uint32_t m_startInstNodeId;
    uint32_t m_schedulerId;
};

// The ids of the objects of a transient debugging or data-profiling workflow.
struct TDebugObjectIds {
    uint32_t workflowId = 0;
    uint32_t workletInstanceId = 0;
    uint32_t sessionTaskId = 0;
    uint32_t sessionInstanceId = 0;
    uint32_t startTaskId = 0;
    uint32_t startInstanceId = 0;
    uint32_t schedulerId = 0;
};
