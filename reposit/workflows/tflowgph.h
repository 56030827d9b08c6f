#pragma once
// The directed graph of a workflow's task instances: one node per instance, an edge per link from
// the instance it leaves to the instance it enters. The graph holds the instances by pointer and
// owns only its nodes.

#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"

class TTaskInstance;

class TWorkflowNode {
  public:
    // instance must not be null; the node does not own it.
    TWorkflowNode(TTaskInstance* instance, int level = 0, int visibility = 1);
    TWorkflowNode(const TWorkflowNode&) = default;
    TWorkflowNode& operator=(const TWorkflowNode&) = default;
    // Nodes of the same instance are equal.
    int operator==(const TWorkflowNode& other) const { return m_instance == other.m_instance ? 1 : 0; }

    TTaskInstance* getInstance() const { return m_instance; }
    void insertFedge(TWorkflowNode* node);
    void insertBedge(TWorkflowNode* node);
    void deleteFedge(TWorkflowNode* node);
    void deleteBedge(TWorkflowNode* node);
    // The first successor or predecessor that stands for instance, or null.
    TWorkflowNode* findFnode(const TTaskInstance* instance) const;
    TWorkflowNode* findBnode(const TTaskInstance* instance) const;
    size_t getFcount() const { return m_successors.size(); }
    size_t getBcount() const { return m_predecessors.size(); }
    const std::vector<TWorkflowNode*>& getSuccessors() const { return m_successors; }
    const std::vector<TWorkflowNode*>& getPredecessors() const { return m_predecessors; }

    void setLevel(int level) { m_level = level; }
    int getLevel() const { return m_level; }
    int isRoot() const { return m_level == 1 ? 1 : 0; }
    int isSeen() const { return m_level > 0 ? 1 : 0; }
    int getRootMark() const { return m_rootMark; }
    void setRootMark(int mark) { m_rootMark = mark; }
    void setVisibility(int visible) { m_visibility = visible; }
    int isVisible() const { return m_visibility; }
    int isOnPath() const { return m_onPath; }
    void setOnPath(int onPath) { m_onPath = onPath; }
    // 1 when the node has neither successors nor predecessors.
    int isSingle() const { return m_successors.empty() && m_predecessors.empty() ? 1 : 0; }
    // 1 when the node has no successors.
    int checkIfRoot() const { return m_successors.empty() ? 1 : 0; }

  private:
    // The sort reads a successor's place in the graph from the node itself.
    friend class TFlowGraph;
    TTaskInstance* m_instance;  // not owned
    size_t m_position = 0;      // the node's index in its graph, as of the graph's last sort
    int m_level = 0;
    int m_rootMark = 0;
    int m_visibility = 1;
    std::vector<TWorkflowNode*> m_successors;
    std::vector<TWorkflowNode*> m_predecessors;
    int m_onPath = 0;
};

class TFlowGraph {
  public:
    TFlowGraph() = default;
    // A copy starts empty, and assignment leaves the graph as it is: nodes point into one graph.
    TFlowGraph(const TFlowGraph&) {}
    TFlowGraph& operator=(const TFlowGraph&) { return *this; }
    ~TFlowGraph() { clear(); }

    // Takes node over (not null).
    void addNode(TWorkflowNode* node);
    void clear();
    size_t entries() const { return m_nodes.size(); }
    const std::vector<TWorkflowNode*>& getNodes() const { return m_nodes; }
    // The first node of instance, or null.
    TWorkflowNode* findNode(const TTaskInstance* instance) const;
    // Empties out, then appends every node of instance in node order.
    void findNodes(std::vector<TWorkflowNode*>& out, const TTaskInstance* instance) const;
    // Hides the instance's node: 1, or 0 when there is none.
    int makeInvisible(const TTaskInstance* instance);
    // Adds the edge where either end lacks it: 1 when either list changed, else 0.
    int insertEdge(const TTaskInstance* from, const TTaskInstance* to);
    void deleteEdge(const TTaskInstance* from, const TTaskInstance* to);
    void reset();
    void resetExceptVisibility();
    // Empties out, then appends the join points (more than one predecessor) in node order.
    void getConcatenatedNodes(std::vector<TWorkflowNode*>& out) const;
    // Marks the listed instances as roots or, with an empty list, every sink that has a predecessor.
    void prepareRoots(const std::vector<TTaskInstance*>& instances);

    // 1 when the visible part of a freshly built graph has a cycle.
    int hasCycle();
    // Depth-first walks forward (direction non-zero) or backward; 1 as soon as one meets a cycle.
    int dfs(int direction);
    int dfsVisit(TWorkflowNode* node, int direction);
    // Appends the instances in the reverse of the last depth-first finishing order.
    void topologicalOrder(std::vector<TTaskInstance*>& out) const;
    // Orders every node so that each comes after its predecessors, the earliest added first among
    // those free; the edges stay. 1 when every node was ordered, 0 when a cycle stopped it (the
    // nodes ordered so far stay in the sorted list).
    int topologicalSort();
    const RWTValOrderedVector<TWorkflowNode*>& getSortedNodes() const { return m_sortedNodes; }

    // Breadth-first walks; taskType 0 takes any type upstream and none downstream.
    int getNodesUpstream(const TTaskInstance* instance, std::vector<TWorkflowNode*>& out, unsigned taskType,
                         int resetFirst);
    int getNodesUpstream(TWorkflowNode* node, std::vector<TWorkflowNode*>& out, unsigned taskType,
                         int resetFirst);
    int getNodesDownstream(const TTaskInstance* instance, unsigned taskType,
                           std::vector<TTaskInstance*>& out);
    // 1 when a walk from from reaches to; callers reset first, as an earlier walk's levels hide nodes.
    int thereIsAPath(const TTaskInstance* from, const TTaskInstance* to);
    void getInputInstances(const TTaskInstance* instance, std::vector<TTaskInstance*>& out) const;
    int doesLinkExist(const TTaskInstance* from, const TTaskInstance* to) const;

    void print() const {}
    void showLevels() const {}

  private:
    RWTValOrderedVector<TWorkflowNode*> m_sortedNodes{64};
    std::vector<TWorkflowNode*> m_nodes;  // owned
    std::vector<TWorkflowNode*> m_finishOrder;
    std::deque<TWorkflowNode*> m_queue;
    // Every node of an instance, in node order, so that lookups stay constant-time.
    std::unordered_map<const TTaskInstance*, std::vector<TWorkflowNode*>> m_byInstance;
};
