#pragma once
// The source dependency graph of one target load-order group: which source qualifiers must wait
// for which (the detail side of a serial joiner waits for its master side) and which must start
// together (the inputs of a transformation run concurrently), read from the hang-detection graph.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/platform/i18n/qvustring.h"

class TGraph;
class TNode;
class TWidgetInstance;
class TSourceDependencyNode;

class TSourceDependencyGraph {
  public:
    using NodeList = std::vector<TSourceDependencyNode*>;

    // graph: the hang-detection graph, borrowed; loadOrder counts from 1.
    TSourceDependencyGraph(TGraph* graph, int32_t loadOrder, int serialMode);
    virtual ~TSourceDependencyGraph();
    TSourceDependencyGraph(const TSourceDependencyGraph&) = delete;
    TSourceDependencyGraph& operator=(const TSourceDependencyGraph&) = delete;

    // 0, or -1 when the graph's flow loops back through the group's inputs (no order exists).
    virtual int build();

    // -1 on a cycle, else 0.
    int assignLevels();
    // (instance, level) of every node but the root, in node order; the count of all nodes.
    size_t collectLevels(std::vector<std::pair<TWidgetInstance*, int32_t>>& out) const;
    int hasPeerNodes() const;
    // Appends one line per input record: a header naming the transformation and its inputs.
    void reportInputRecords(QvUString& text) const;

    int32_t getMaxLevel() const { return m_maxLevel; }
    TSourceDependencyNode* getRoot() const { return m_root; }
    const NodeList& getNodes() const { return m_nodes; }
    // The qualifier's node, or null.
    TSourceDependencyNode* findSourceNode(TWidgetInstance* instance) const;

  private:
    struct InputRecord {
        TWidgetInstance* instance;                         // not owned
        std::vector<std::vector<TWidgetInstance*>> lists;  // instances not owned
    };

    NodeList visit(TNode* node, const NodeList& parents, std::vector<TNode*>& path, int serial);
    NodeList visitSource(TNode* node, const NodeList& parents, std::vector<TNode*>& path, int serial);
    void visitTarget(TNode* node, NodeList& parents, std::vector<TNode*>& path);
    NodeList visitSerialJoiner(TNode* node, const NodeList& parents, std::vector<TNode*>& path, int serial);
    NodeList visitConcurrentInputs(TNode* node, const NodeList& parents, std::vector<TNode*>& path,
                                   int serial);
    TSourceDependencyNode* findOrAddSourceNode(TWidgetInstance* instance);
    void addSourceDependency(TSourceDependencyNode* parent, TSourceDependencyNode* child);
    void addPeers(const NodeList& nodes);
    int hasInputRecord(TWidgetInstance* instance) const;
    void addInputRecord(TWidgetInstance* instance, std::vector<std::vector<TWidgetInstance*>> lists);
    void clearPaths();

    TGraph* m_graph;  // not owned
    int32_t m_loadOrder;
    TSourceDependencyNode* m_root = nullptr;  // also the first of m_nodes
    NodeList m_nodes;                         // owned
    int32_t m_maxLevel = -1;
    std::vector<InputRecord> m_inputRecords;
    int m_serialMode;
    // Lookups kept beside the lists so that wide groups stay linear.
    std::unordered_map<const TWidgetInstance*, TSourceDependencyNode*> m_byInstance;
    std::unordered_set<uint32_t> m_recordIds;
    // Nodes whose path list is not empty: only those need clearing.
    std::vector<TSourceDependencyNode*> m_withPaths;
    // The graph nodes the visit is inside: meeting one again means the flow loops back.
    std::unordered_set<const TNode*> m_inside;
    int m_cyclic = 0;
};
