#pragma once
// What the graph tests look at and set that no operation of the graph lists: the node table,
// the new-node list and the global-repository graph.

#include <memory>
#include <vector>

#include "reposit/primitives/tdepgrph.h"

struct TDepGraphInspector {
    static std::vector<TGraphNode*> nodes(const TDepGraph& graph) {
        std::vector<TGraphNode*> out;
        if (graph.m_nodeTable) graph.m_nodeTable->forEach([&out](TGraphNode* node) { out.push_back(node); });
        return out;
    }
    static std::vector<TGraphNode*> newNodes(const TDepGraph& graph) {
        std::vector<TGraphNode*> out;
        if (graph.m_newNodes)
            for (TGraphNode* node : *graph.m_newNodes) out.push_back(node);
        return out;
    }
    static void setGlobalGraph(TDepGraph& graph, TDepGraph* global) { graph.m_gdrGraph.reset(global); }
    static TDepGraph* globalGraph(const TDepGraph& graph) { return graph.m_gdrGraph.get(); }
};
