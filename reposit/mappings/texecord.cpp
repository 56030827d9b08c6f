/*
 * Turns a borrowed graph into one levelled plan for each target load-order group, and keeps the
 * plans together with the dependency graphs they came from. A group goes through three steps in a
 * fixed order: build its dependency graph, assign levels, lay the instances out in a plan. A step
 * that does not return 0 stops the rest for that group. The results of the groups are folded into
 * one flag, which decides whether plans are handed out and whether a report is written.
 */
#include "reposit/mappings/texecord.h"

#include <utility>

#include "reposit/mappings/texecplan.h"
#include "reposit/mappings/tsdg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"

namespace {
enum : int { MSG_NO_EXECUTION_ORDER = 1816 };
}

TExecutionOrder::TExecutionOrder(int serialMode) : m_serialMode(serialMode) {}

TExecutionOrder::~TExecutionOrder() = default;

void TExecutionOrder::resetState() {
    // Emptied before the build resizes them, so that every slot starts null; the build steps
    // assert that a group's slots are still null.
    m_plans.clear();
    m_graphs.clear();
    m_groupCount = 0;
    m_valid = 0;
    m_plansExist = 0;
}

void TExecutionOrder::buildAllExecutionPlans(TGraph* graph, uint32_t groupCount) {
    resetState();
    m_groupCount = groupCount;
    QVASSERT(groupCount != 0);
    m_plans.resize(groupCount);
    m_graphs.resize(groupCount);
    int combined = 0;
    // -1 has every bit set, so once OR-ed in it stays: 0 | -1 | 0 is -1. The loop goes on after a
    // failure, so later groups still get their plan, or a graph for the report.
    for (uint32_t i = 0; i < groupCount; ++i) combined |= buildExecutionOrderForTLOG(graph, i);
    m_valid = combined != -1 ? 1 : 0;
    m_plansExist = 1;
}

int TExecutionOrder::buildExecutionOrderForTLOG(TGraph* graph, uint32_t index) {
    if (!QVASSERT(!m_plans[index]) || !QVASSERT(graph != nullptr)) return -1;
    int result = buildSourceDependencyGraph(graph, index);
    if (result == 0) result = assignOrder(index);
    if (result == 0) result = buildExecutionPlan(index);
    // The group's graph stays in m_graphs, because isValid reads it to report a group without a
    // plan.
    if (result == -1) m_plans[index].reset();
    return result;
}

int TExecutionOrder::buildSourceDependencyGraph(TGraph* graph, uint32_t index) {
    if (!QVASSERT(!m_graphs[index])) return -1;
    if (graph == nullptr) return -1;
    m_graphs[index] =
        std::make_unique<TSourceDependencyGraph>(graph, static_cast<int32_t>(index + 1), m_serialMode);
    // A flow that loops back through the group's inputs leaves the group without a plan.
    return m_graphs[index]->build();
}

int TExecutionOrder::assignOrder(uint32_t index) {
    if (!m_graphs[index]) return -1;
    return m_graphs[index]->assignLevels();
}

int TExecutionOrder::buildExecutionPlan(uint32_t index) {
    TSourceDependencyGraph* sdg = m_graphs[index].get();
    if (!QVASSERT(sdg != nullptr) || !QVASSERT(!m_plans[index])) return -1;
    std::vector<std::pair<TWidgetInstance*, int32_t>> levels;
    const size_t count = sdg->collectLevels(levels);
    if (!QVASSERT(count != 0)) return -1;
    const int32_t maxLevel = sdg->getMaxLevel();
    auto plan = std::make_unique<TExecutionPlan>(maxLevel > 0 ? static_cast<uint32_t>(maxLevel) : 0u);
    for (const auto& [instance, level] : levels)
        plan->addInstanceAtLevel(static_cast<uint32_t>(level), instance);
    if (!m_serialMode) {
        m_plans[index] = std::move(plan);
        return 0;
    }
    if (sdg->hasPeerNodes()) return -1;
    // One instance per level, in level order; the root counted in the size leaves the last
    // level empty.
    auto serial = std::make_unique<TExecutionPlan>(static_cast<uint32_t>(count));
    // The running number flattens the levels: A and B at level 1 and C at level 2 become levels 1,
    // 2 and 3.
    uint32_t next = 1;
    for (uint32_t i = 0; i < plan->getMaxLevels(); ++i) {
        std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> at(plan->getInstancesAtLevel(i));
        if (!at) continue;
        for (TWidgetInstance* instance : *at) serial->addInstanceAtLevel(next++, instance);
    }
    m_plans[index] = std::move(serial);
    return 0;
}

int TExecutionOrder::isValid(zostream* log) const {
    if (m_valid) return 1;
    if (log == nullptr) return 0;
    QvUString text = qvGetMsg(MSG_NO_EXECUTION_ORDER);
    text += QvUString(u"\n");
    for (uint32_t i = 0; i < m_groupCount; ++i)
        if (!m_plans[i] && m_graphs[i]) m_graphs[i]->reportInputRecords(text);
    *log << text;
    return 0;
}

int TExecutionOrder::getExecutionPlanForTLOG(uint32_t index, TExecutionPlan*& plan) const {
    plan = nullptr;
    // m_valid covers the whole build, so one failed group withholds the plans of all. A plan
    // handed out lasts only until the next build clears m_plans.
    if (!m_valid || !m_plansExist || index >= m_groupCount) return -1;
    plan = m_plans[index].get();
    if (!QVASSERT(plan != nullptr)) return -1;
    return 0;
}
