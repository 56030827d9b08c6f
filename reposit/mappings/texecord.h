#pragma once
// For every target load-order group of a mapping, the order in which its source qualifiers may
// start reading: a serial joiner's detail side waits for its master side, and the inputs of a
// transformation run concurrently start together. Built from the hang-detection graph.

#include <cstdint>
#include <memory>
#include <vector>

class TGraph;
class TExecutionPlan;
class TSourceDependencyGraph;
class zostream;

class TExecutionOrder {
  public:
    // serialMode: joiners run master before detail, and every plan level holds one instance.
    explicit TExecutionOrder(int serialMode);
    virtual ~TExecutionOrder();
    // An order owns its plans and graphs: it is never copied, so nothing is freed twice.
    TExecutionOrder(const TExecutionOrder&) = delete;
    TExecutionOrder& operator=(const TExecutionOrder&) = delete;

    // graph: the hang-detection graph built from the targets, borrowed; groupCount load-order
    // groups, the group at index i having target load order i + 1.
    void buildAllExecutionPlans(TGraph* graph, uint32_t groupCount);
    int plansExist() const { return m_plansExist; }
    // 1 when every group got a plan; otherwise 0, and the report of the groups without one goes
    // to log when one is given.
    int isValid(zostream* log) const;
    // 0 with the group's plan (kept by the order), or -1 and null.
    [[nodiscard]] int getExecutionPlanForTLOG(uint32_t index, TExecutionPlan*& plan) const;

  private:
    void resetState();
    [[nodiscard]] int buildExecutionOrderForTLOG(TGraph* graph, uint32_t index);
    [[nodiscard]] int buildSourceDependencyGraph(TGraph* graph, uint32_t index);
    int assignOrder(uint32_t index);
    [[nodiscard]] int buildExecutionPlan(uint32_t index);

    std::vector<std::unique_ptr<TExecutionPlan>> m_plans;  // null where a group has no plan
    std::vector<std::unique_ptr<TSourceDependencyGraph>> m_graphs;
    uint32_t m_groupCount = 0;
    int m_valid = 0;
    int m_plansExist = 0;
    int m_serialMode;
};
