#include "reposit/workflows/atskinst.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// The first variable of workflow that is not deleted, passes accept and has display name name.
template <class Accept>
TWorkflowVariable* findVariable(const TWorkflow* workflow, const QvUString& name, Accept accept) {
    for (TWorkflowVariable* variable : workflow->getVariables()) {
        if (variable == nullptr || variable->isDeleted() || !accept(*variable)) continue;
        if (variable->getDispName().equalsIgnoreCase(name)) return variable;
    }
    return nullptr;
}

}  // namespace

TWorkflowVariable* TAssignmentInstance::getParentWorkflowVariable(const QvUString& name) const {
    const TWorkflow* workflow = getWorkflow();
    if (!QVASSERT(workflow != nullptr)) return nullptr;
    return findVariable(workflow, name, [](const TWorkflowVariable&) { return true; });
}

int TAssignmentInstance::validateConditions(const QvUString& name, const QvUString& expression) const {
    if (getParentWorkflowVariable(name) == nullptr) return 1;
    return expression.isEmpty() ? 2 : 0;
}

TWorkletInstance::~TWorkletInstance() {
    m_parameters.clearAndDestroy();
}

int TWorkletInstance::validateParameters(const QvUString& name, const QvUString& value) const {
    const auto* worklet = dynamic_cast<const TWorkflow*>(getTask());
    const TWorkflow* workflow = getWorkflow();
    if (!QVASSERT(worklet != nullptr && workflow != nullptr)) return 1;
    const TWorkflowVariable* own =
        findVariable(worklet, name, [](const TWorkflowVariable& v) { return v.isBuiltIn() == 0; });
    if (own == nullptr) return 1;
    const TWorkflowVariable* parent =
        findVariable(workflow, value, [](const TWorkflowVariable&) { return true; });
    if (parent == nullptr) return 2;
    return TWorkflow::checkVariableDataTypes(own, parent) ? 0 : 3;
}
