// The flow checks of a workflow or worklet: the link graph, the start task, the instances, the
// scheduler and the suspension e-mail, folded into the workflow's valid flag.

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

enum : int {
    kWflowvldMsgFlowStart = 32450,
    kWflowvldMsgCycle = 32446,
    kWflowvldMsgInputNotAllowed = 32451,
    kWflowvldMsgOutputNotAllowed = 32452,
    kWflowvldMsgStartWithoutOutputs = 32627,
    kWflowvldMsgFlowPassed = 32453,
    kWflowvldMsgFlowFailed = 32628,
    kWflowvldMsgInstancesStart = 32447,
    kWflowvldMsgInstancesFailed = 32449,
    kWflowvldMsgInstancesPassed = 32448,
    kWflowvldMsgNoScheduler = 32512,
    kWflowvldMsgStartCount = 32511,
};
constexpr uint32_t kWflowvldStartType = 62;
constexpr uint32_t kWflowvldSessionType = 68;

// One catalogue message on its own line; the catalogue text is the format, never an argument.
void wflowvldWrite(zostream* log, int number) {
    if (log != nullptr) *log << qvGetMsg(number) << endl;
}
void wflowvldWrite(zostream* log, int number, const QvUString& first) {
    if (log != nullptr) *log << QvUString::format(qvGetMsg(number).c_str(), first.c_str()) << endl;
}
void wflowvldWrite(zostream* log, int number, const QvUString& first, const QvUString& second) {
    if (log != nullptr)
        *log << QvUString::format(qvGetMsg(number).c_str(), first.c_str(), second.c_str()) << endl;
}

using TWflowvldLinks = std::unique_ptr<RWTValOrderedVector<TTaskDependency*>>;

}  // namespace

QvUString TWorkflow::getTypeString(int capitalise) const {
    if (isWorklet()) return QvUString(capitalise ? u"Worklet" : u"worklet");
    return QvUString(capitalise ? u"Workflow" : u"workflow");
}

int TWorkflow::isFetchedAll() const {
    if (m_isFetched == 0) return 0;
    for (const TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr && instance->isFetched() == 0) return 0;
    for (const TRepTask* task : m_tasks)
        if (task != nullptr && task->getTaskType() != kWorklet && task->isFetched() == 0) return 0;
    return 1;
}

// ---- the link graph ----

void TWorkflow::buildGraph(int first, int second, int third) {
    m_graph.clear();
    buildNodeList(first);
    buildAdjacencyList(first, second, third);
}

void TWorkflow::buildNodeList(int) {
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr && !instance->isDeleted()) m_graph.addNode(new TWorkflowNode(instance, 0, 1));
}

void TWorkflow::buildAdjacencyList(int, int, int) {
    // Both ends of every link are found in one table of the instances instead of a walk of them
    // each.
    const std::unordered_map<uint32_t, TTaskInstance*> byId = instancesById();
    auto find = [&byId](uint32_t id) -> const TTaskInstance* {
        const auto found = byId.find(id);
        return found != byId.end() ? found->second : nullptr;
    };
    // Each link is met at both of its halves; the graph keeps one edge.
    for (const TTaskInstance* instance : m_taskInstances) {
        if (instance == nullptr) continue;
        for (const TTaskDependency* half : instance->getDependencies()) {
            if (half == nullptr) continue;
            const TTaskInstance* from = find(half->getFromInstanceId());
            const TTaskInstance* to = find(half->getToInstanceId());
            if (from == nullptr || to == nullptr || from->isDeleted() || to->isDeleted()) continue;
            m_graph.insertEdge(from, to);
        }
    }
}

int TWorkflow::doesCycleExist(zostream*, int rebuild) {
    if (rebuild) buildGraph(1, 1, 1);
    return m_graph.hasCycle();
}

int TWorkflow::doesLinkFormACycle(TTaskInstance* from, TTaskInstance* to) {
    QVASSERT(from != nullptr && to != nullptr);
    if (from == nullptr || to == nullptr) return 0;
    QVASSERT(from->getTask() != nullptr && to->getTask() != nullptr);
    if (from->getTask() != nullptr) QVASSERT(from->getTask()->isOutputAllowed());
    if (to->getTask() != nullptr) QVASSERT(to->getTask()->isInputAllowed());
    buildGraph(1, 1, 1);
    const int added = m_graph.insertEdge(from, to);
    const int cycle = doesCycleExist(nullptr, 0);
    // Only the trial edge goes; a link that was there already keeps its edge.
    if (added) m_graph.deleteEdge(from, to);
    return cycle;
}

int TWorkflow::doesLinkExist(TTaskInstance* from, TTaskInstance* to) {
    QVASSERT(from != nullptr && to != nullptr);
    if (from == nullptr || to == nullptr) return 0;
    QVASSERT(from->getTask() != nullptr && to->getTask() != nullptr);
    if (from->getTask() != nullptr) QVASSERT(from->getTask()->isOutputAllowed());
    if (to->getTask() != nullptr) QVASSERT(to->getTask()->isInputAllowed());
    buildGraph(1, 1, 1);
    return m_graph.doesLinkExist(from, to);
}

// ---- the checks ----

int TWorkflow::flowCheck(zostream* log, int quiet) {
    const QvUString type = getTypeString(1);
    if (!quiet) wflowvldWrite(log, kWflowvldMsgFlowStart, type, getName());
    int result = 1;
    buildGraph(1, 1, 1);
    if (doesCycleExist(log, 0)) {
        result = 0;
        wflowvldWrite(log, kWflowvldMsgCycle);
    }
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        const TRepTask* task = instance->getTask();
        if (!QVASSERT(task != nullptr)) continue;
        TWflowvldLinks inputs(instance->getInputDependencies(0));
        TWflowvldLinks outputs(instance->getOutputDependencies(0));
        if (!QVASSERT(inputs != nullptr && outputs != nullptr)) continue;
        if (!inputs->isEmpty() && !task->isInputAllowed()) {
            wflowvldWrite(log, kWflowvldMsgInputNotAllowed, instance->getObjectName());
            result = 0;
        }
        if (!outputs->isEmpty() && !task->isOutputAllowed()) {
            wflowvldWrite(log, kWflowvldMsgOutputNotAllowed, instance->getObjectName());
            result = 0;
        }
        if (!quiet && dynamic_cast<const TStartWorkflowInstance*>(instance) != nullptr &&
            outputs->isEmpty()) {
            wflowvldWrite(log, kWflowvldMsgStartWithoutOutputs, instance->getObjectName());
            result = 0;
        }
    }
    if (result == 1) {
        if (!quiet) wflowvldWrite(log, kWflowvldMsgFlowPassed, type, getName());
    } else {
        wflowvldWrite(log, kWflowvldMsgFlowFailed, type, getName());
    }
    return result;
}

int TWorkflow::validateTaskInstance(TTaskInstance* instance, zostream*) {
    QVASSERT(instance != nullptr);
    return 0;
}

int TWorkflow::validateTaskInstances(zostream* log) {
    const QvUString type = getTypeString(1);
    wflowvldWrite(log, kWflowvldMsgInstancesStart, type, getName());
    // The instances' expressions are parsed against the workflow's variables.
    if (m_varParamManager == nullptr) createVarParamManager(nullptr);
    int result = 1;
    int reported = 0;
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        if (!QVASSERT(instance->getTask() != nullptr)) continue;
        if (instance->validateObj(nullptr, log, nullptr, instance->getObjectName().c_str(), 1) != 0) {
            reported = 1;
            // A session that fails is shown but leaves the verdict to its own flag.
            if (instance->getTaskType() != kWflowvldSessionType) result = 0;
        }
        if (instance->parse(log, 0, 0, 1, 0) == 0) {
            result = 0;
            reported = 1;
            instance->setIsValidFlag(0);
        }
        if (instance->parse(log, 0, 0, 0, 1) == 0) result = 0;
    }
    // A condition that does not parse fails the check without a report of its own.
    wflowvldWrite(log, reported || result == 0 ? kWflowvldMsgInstancesFailed : kWflowvldMsgInstancesPassed,
                  type, getName());
    return result;
}

int TWorkflow::validateWorkflow(zostream* log) {
    int valid = 1;
    if (flowCheck(log, 0) == 0) valid = 0;
    if (validateTaskInstances(log) == 0) valid = 0;
    if (m_scheduler != nullptr) {
        if (m_scheduler->validateObj(log, nullptr, nullptr, 1) != 0) valid = 0;
    } else if (getObjectType() == kWorkflow) {
        valid = 0;
        wflowvldWrite(log, kWflowvldMsgNoScheduler);
    }
    if (m_emailTask != nullptr && m_emailTask->validateObj(nullptr, log, nullptr, nullptr, 1) != 0) valid = 0;
    // The start count needs only the workflow's own instances: a new workflow or one fetched
    // holds them all, whether or not the sessions and worklets they run were fetched too.
    if (isNew() || m_isFetched != 0) {
        std::unique_ptr<InstanceList> starts = getAllInstances(kWflowvldStartType);
        const size_t count = starts != nullptr ? starts->entries() : 0;
        if (count != 1) {
            valid = 0;
            wflowvldWrite(log, kWflowvldMsgStartCount, getTypeString(1), getName());
        }
    }
    setIsValidFlag(valid);
    return isValid();
}
