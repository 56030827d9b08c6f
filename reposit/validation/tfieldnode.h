#pragma once
// TFieldNode: one node of a mapping's port-level graph, standing for a port of an instance (or
// for the instance itself when it has no port). The mapping makes and owns the nodes; a node only
// points at its neighbours.

#include <cstddef>
#include <cstdint>
#include <set>

class TWidgetInstance;
class TTableField;
class TConnector;
class TFieldNode;

// Orders nodes by port identity, then instance identity, so that look-ups and duplicate checks
// are logarithmic; the order means nothing else.
struct TFieldNodeOrder {
    bool operator()(const TFieldNode* a, const TFieldNode* b) const;
};

class TFieldNode {
  public:
    using EdgeSet = std::set<TFieldNode*, TFieldNodeOrder>;

    // instance is never null; port is null for an instance-level node. Neither is owned.
    TFieldNode(TWidgetInstance* instance, TTableField* port) : m_instance(instance), m_field(port) {}
    // The edge sets hold the same pointers as the original's.
    TFieldNode(const TFieldNode&) = default;
    TFieldNode& operator=(const TFieldNode&) = default;
    virtual ~TFieldNode() = default;

    // Same port and same instance (identity).
    bool operator==(const TFieldNode& other) const {
        return m_field == other.m_field && m_instance == other.m_instance;
    }

    // Each adds the node when absent (null is ignored) or removes it.
    void insertFedge(TFieldNode* node);
    void insertBedge(TFieldNode* node);
    void deleteFedge(TFieldNode* node) { m_fedges.erase(node); }
    void deleteBedge(TFieldNode* node) { m_bedges.erase(node); }
    const EdgeSet& getFedges() const { return m_fedges; }
    const EdgeSet& getBedges() const { return m_bedges; }
    // The number of back edges.
    size_t getBcount() const { return m_bedges.size(); }

    int isMarked() const { return m_marked; }
    void mark() { m_marked = 1; }
    void unmark() { m_marked = 0; }
    int isCandidateSrcField() const { return m_candidateSrcField; }
    void markCandidate() { m_candidateSrcField = 1; }
    void unmarkCandidate() { m_candidateSrcField = 0; }

    // The connector of the link that enters the node, or null; not owned.
    void setConnector(TConnector* connector) { m_connector = connector; }
    TConnector* getConnector() const { return m_connector; }
    TWidgetInstance* getInstance() const { return m_instance; }
    TTableField* getField() const { return m_field; }

    // The nodes that receive data from this one, and those it receives data from.
    EdgeSet m_fedges;
    EdgeSet m_bedges;
    // Visit mark of the walks over the graph.
    int32_t m_marked = 0;
    // Candidate mark of the walk that finds a target port's sources.
    int32_t m_candidateSrcField = 0;
    TWidgetInstance* m_instance = nullptr;  // not owned
    TTableField* m_field = nullptr;         // not owned
    TConnector* m_connector = nullptr;      // not owned
};
