/*
 * Expands a compact list of task types and variable definitions, at compile time, into one flat
 * table ended by a row of task type 0. Workflow methods walk that table to create a task
 * instance's built-in variables, to test whether a name is built in for a task type, and to find a
 * name's converter type. Created variables join user-defined ones in m_variables, tagged with
 * their instance's id, which is how removeVariables finds them again.
 */
#include "reposit/workflows/wfdefvar.h"

#include <array>
#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfclassids.h"

namespace {

struct Definition {
    const char16_t* name;
    uint32_t dataType;
    const char16_t* description;
};

constexpr Definition kStartTime{u"StartTime", 11, u"The time this task started"};
constexpr Definition kEndTime{u"EndTime", 11, u"The time this task completed"};
constexpr Definition kStatus{u"Status", 4, u"Status of this task's execution"};
constexpr Definition kPrevTaskStatus{u"PrevTaskStatus", 4,
                                     u"Status of the previous task that is not disabled"};
constexpr Definition kErrorCode{u"ErrorCode", 4, u"Error code for this task's execution"};
constexpr Definition kErrorMsg{u"ErrorMsg", 12, u"Error message for this task's execution"};
constexpr Definition kCondition{u"Condition", 4, u"Evaluation result of condition expression"};
constexpr Definition kSrcSuccessRows{u"SrcSuccessRows", 4, u"Rows successfully read"};
constexpr Definition kSrcFailedRows{u"SrcFailedRows", 4, u"Rows failed to read"};
constexpr Definition kTgtSuccessRows{u"TgtSuccessRows", 4, u"Rows successfully loaded"};
constexpr Definition kTgtFailedRows{u"TgtFailedRows", 4, u"Rows failed to load"};
constexpr Definition kTotalTransErrors{u"TotalTransErrors", 4, u"Total number of transformation errors"};
constexpr Definition kFirstErrorCode{u"FirstErrorCode", 4, u"First error code"};
constexpr Definition kFirstErrorMsg{u"FirstErrorMsg", 12, u"First error message"};

constexpr Definition kCommon[] = {kStartTime, kEndTime, kStatus, kPrevTaskStatus, kErrorCode, kErrorMsg};
constexpr Definition kDecisionRows[] = {kCondition};
constexpr Definition kSessionRows[] = {kSrcSuccessRows,   kSrcFailedRows,  kTgtSuccessRows, kTgtFailedRows,
                                       kTotalTransErrors, kFirstErrorCode, kFirstErrorMsg};

// Task types in table order, with the rows each has after the common six. Abort (63), stop (64)
// and workflow (71) have none.
struct TypeRows {
    uint32_t taskType;
    const Definition* extra;
    size_t extraCount;
};
// Each count must match its array, since the pointer carries no length. A count too small drops
// rows and one too large reads past the array during constant evaluation, which does not compile.
// Type 0 cannot be listed, because it ends the table.
constexpr TypeRows kTypes[] = {
    {58, nullptr, 0}, {59, kDecisionRows, 1}, {60, nullptr, 0}, {61, nullptr, 0},
    {62, nullptr, 0}, {91, nullptr, 0},       {65, nullptr, 0}, {66, nullptr, 0},
    {67, nullptr, 0}, {68, kSessionRows, 7},  {70, nullptr, 0},
};

constexpr size_t kRowCount = [] {
    size_t n = 0;
    for (const TypeRows& t : kTypes) n += std::size(kCommon) + t.extraCount;
    return n;
}();

// The extra element holds the end row. After the loops i equals kRowCount, so the end row lands at
// index 74.
constexpr std::array<TBuiltInVariableRow, kRowCount + 1> kRows = [] {
    std::array<TBuiltInVariableRow, kRowCount + 1> rows{};
    size_t i = 0;
    auto put = [&](uint32_t type, const Definition& d) {
        rows[i++] = {type, d.dataType, d.name, u"", d.description};
    };
    for (const TypeRows& t : kTypes) {
        for (const Definition& d : kCommon) put(t.taskType, d);
        for (size_t k = 0; k < t.extraCount; ++k) put(t.taskType, t.extra[k]);
    }
    // The names here are null, so a walk has to test taskType before it touches the name.
    rows[i] = {0, 0, nullptr, nullptr, nullptr};
    return rows;
}();
// Eleven types with six common rows give 66; one decision row and seven session rows bring it to
// 74. Adding a type or a definition means updating this number.
static_assert(kRowCount == 74);

bool sameNameIgnoringCase(const QvUString& a, const char16_t* b) {
    return a.equalsIgnoreCase(QvUString(b)) != 0;
}

}  // namespace

const TBuiltInVariableRow* builtInVariableRows() {
    return kRows.data();
}

size_t builtInVariableCount() {
    return kRowCount;
}

// ---- the workflow's built-in variables ----

void TWorkflow::createDefaultVariables(const TTaskInstance* instance,
                                       RWTValOrderedVector<TWorkflowVariable*>& out) {
    if (!QVASSERT(instance != nullptr)) return;
    const uint32_t type = instance->getObjectType();
    for (const TBuiltInVariableRow* row = builtInVariableRows(); row->taskType != 0; ++row) {
        if (row->taskType != type) continue;
        // The unique_ptr keeps the new object until the cast has succeeded, so a failed cast still
        // frees it. After release the raw pointer passes to the list.
        std::unique_ptr<TObject> made(TWorkflowVariable::staticRuntimeClass()->CreateObject());
        auto* variable = dynamic_cast<TWorkflowVariable*>(made.get());
        if (!QVASSERT(variable != nullptr)) return;
        made.release();
        variable->m_name = QvUString(row->name);
        variable->m_description = QvUString(row->description);
        variable->m_defaultValue = QvUString(row->defaultValue);
        variable->setDataType(row->dataType);
        variable->m_isBuiltIn = 1;
        variable->setOwner(this);
        variable->m_workflowId = getTaskId();
        // addBuiltInVariables calls assignVariableIds right after this method;
        // setupDefaultVariables does not, and leaves the ids at 0.
        variable->m_variableId = 0;
        variable->m_taskInstanceId = instance->getObjectId();
        variable->m_taskInstanceName = instance->getObjectName();
        out.append(variable);
    }
}

// Nothing here looks for variables already present, so a second call would append a second set for
// every instance.
int TWorkflow::setupDefaultVariables() {
    for (TTaskInstance* instance : m_taskInstances)
        if (QVASSERT(instance != nullptr)) createDefaultVariables(instance, m_variables);
    return 0;
}

void TWorkflow::addBuiltInVariables(const TTaskInstance* instance) {
    // The instance needs its id first: the variables are tagged with it, and removeVariables
    // refuses id 0. A type of 0 would match no row.
    if (!QVASSERT(instance != nullptr && instance->getObjectId() != 0 && instance->getObjectType() != 0))
        return;
    createDefaultVariables(instance, m_variables);
    assignVariableIds();
}

// Returns 1 when the variable joins the list. On 0 it is neither stored nor deleted, so it stays
// with the caller.
int TWorkflow::addUserDefinedVariables(TWorkflowVariable* variable) {
    if (!QVASSERT(variable != nullptr)) return 0;
    // Built-in, deleted and unnamed entries do not block a name, so a user variable may share one
    // with a built-in such as Status.
    for (const TWorkflowVariable* held : m_variables) {
        if (held == nullptr || held->isBuiltIn() != 0 || held->isDeleted() || held->getName().isEmpty())
            continue;
        if (held->getName() == variable->getName()) return 0;
    }
    m_variables.append(variable);
    return 1;
}

void TWorkflow::removeVariables(uint32_t taskInstanceId) {
    if (!QVASSERT(taskInstanceId != 0)) return;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. With A, B, C and
    // only B matching, C moves to slot 1, kept ends at 2 and the stale last slot is dropped. Null
    // entries are kept.
    size_t kept = 0;
    for (size_t i = 0; i < m_variables.entries(); ++i) {
        TWorkflowVariable* variable = m_variables[i];
        if (variable != nullptr && variable->m_taskInstanceId == taskInstanceId)
            delete variable;
        else
            m_variables[kept++] = variable;
    }
    while (m_variables.entries() > kept) m_variables.removeAt(m_variables.entries() - 1);
}

int TWorkflow::isWorkflowVarBuiltIn(uint32_t taskType, const QvUString& name) {
    for (const TBuiltInVariableRow* row = builtInVariableRows(); row->taskType != 0; ++row)
        if (row->taskType == taskType && sameNameIgnoringCase(name, row->name)) return 1;
    return 0;
}

// Returns 0 when found and -1 otherwise, leaving converterType untouched on failure. No task type
// is needed, because a name has the same data type in every row that carries it, so the first
// match decides.
int TWorkflow::getPredefinedWflowVarType(const QvUString& name, uint32_t& converterType) {
    for (const TBuiltInVariableRow* row = builtInVariableRows(); row->taskType != 0; ++row) {
        if (!sameNameIgnoringCase(name, row->name)) continue;
        converterType = TWorkflowVarType::converterOf(row->dataType);
        QVASSERT(converterType != 0);
        return 0;
    }
    return -1;
}
