#pragma once
// The export dependency graph, as far as the export context reads it: the graph's nodes with
// their records and their children in order. The graph's own building, ownership and archive
// form grow here with the rest of this subsystem.

#include <cstdint>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tdepobj.h"

// A node of a dependency graph: one dependency and the nodes it depends on, in order. Neither the
// dependency nor the children are owned by the node.
class TGraphNode {
  public:
    explicit TGraphNode(TDependency* object = nullptr) : m_object(object) {}
    TGraphNode(const TGraphNode&) = default;
    TGraphNode& operator=(const TGraphNode&) = default;
    virtual ~TGraphNode() = default;

    TDependency* getObject() const { return m_object; }
    // Appends the children in the node's order.
    void getChildren(RWTValOrderedVector<TGraphNode*>& out) const {
        for (TGraphNode* child : m_children) out.append(child);
    }
    void addChild(TGraphNode* child) { m_children.append(child); }

  private:
    TDependency* m_object;
    RWTValOrderedVector<TGraphNode*> m_children{10};
};

// A node of an export graph.
class TExportNode : public TGraphNode {
  public:
    using TGraphNode::TGraphNode;

    // 1 when this node's session was exported with its mapping decoupled.
    int isMappingDecoupled() const { return m_mappingDecoupled; }
    void setMappingDecoupled(int decoupled) { m_mappingDecoupled = decoupled ? 1 : 0; }

  private:
    int m_mappingDecoupled = 0;
};

// A dependency graph, looked up by identity.
class TDepGraph {
  public:
    TDepGraph() = default;
    TDepGraph(const TDepGraph&) = default;
    TDepGraph& operator=(const TDepGraph&) = default;
    virtual ~TDepGraph() = default;

    // The graph's record of that identity, or null; the graph keeps it. The export subsystem's
    // graph supplies both look-ups; this base reports each call and finds nothing.
    virtual TDependency* findObject(const TDependency& /*identity*/) const {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    // The graph's node of that identity, or null; the graph keeps it.
    virtual TGraphNode* findNode(const TDependency& /*identity*/) const {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
};
