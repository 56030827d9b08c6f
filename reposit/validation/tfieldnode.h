#pragma once
// TFieldNode: one node of a mapping's port-level graph, standing for a port of an instance (or
// for the instance itself when it has no port). The mapping makes and owns the nodes; a node only
// points at its neighbours.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class TWidgetInstance;
class TTableField;
class TConnector;
class TFieldNode;

// Orders nodes by instance id, then port id (0 for an instance-level node), so that look-ups
// and duplicate checks are logarithmic and walks repeat exactly; identity breaks ties.
struct TFieldNodeOrder {
    bool operator()(const TFieldNode* a, const TFieldNode* b) const;
};
// The same order on (port, instance) pairs.
bool fieldNodeLess(const TTableField* portA, const TWidgetInstance* instanceA, const TTableField* portB,
                   const TWidgetInstance* instanceB);

// Which attributes a client propagates along the graph.
class TPropagateFieldOptions {
  public:
    TPropagateFieldOptions() = default;
    TPropagateFieldOptions(int name, int dataType, int precision, int scale)
        : m_propagateDataType(dataType),
          m_propagatePrecision(precision),
          m_propagateScale(scale),
          m_propagateName(name) {}
    int32_t m_propagateDataType = 0;
    int32_t m_propagatePrecision = 0;
    int32_t m_propagateScale = 0;
    int32_t m_propagateName = 0;
};

// One combination of a port's attributes, compared on what its options propagate.
class TPropagateAttributes {
  public:
    // port must not be null (reported); its data type is copied.
    explicit TPropagateAttributes(TTableField* port);
    TPropagateAttributes(const TPropagateAttributes&) = default;
    TPropagateAttributes& operator=(const TPropagateAttributes&) = default;
    // This entry's options decide; with name propagation no two entries are equal.
    bool operator==(const TPropagateAttributes& other) const;
    bool operator<(const TPropagateAttributes& other) const;
    TTableField* getField() const { return m_field; }
    void setField(TTableField* port) { m_field = port; }
    int getDataType() const { return m_dataType; }
    void setDataType(int type) { m_dataType = type; }
    void setOptions(TPropagateFieldOptions* options) { m_options = options; }
    int getPropagateDataType() const { return m_options != nullptr ? m_options->m_propagateDataType : 0; }
    int getPropagatePrecision() const { return m_options != nullptr ? m_options->m_propagatePrecision : 0; }
    int getPropagateScale() const { return m_options != nullptr ? m_options->m_propagateScale : 0; }
    int getPropagateName() const { return m_options != nullptr ? m_options->m_propagateName : 0; }

  private:
    TTableField* m_field = nullptr;  // not owned
    int32_t m_dataType = 0;
    TPropagateFieldOptions* m_options = nullptr;  // not owned
};

// A source instance and the ports of it that a client collected.
class TSrcNode {
  public:
    TSrcNode() = default;
    explicit TSrcNode(TWidgetInstance* instance) : m_instance(instance) {}
    TSrcNode(const TSrcNode&) = default;
    TSrcNode& operator=(const TSrcNode&) = default;
    // Only the same record is equal.
    bool operator==(const TSrcNode& other) const { return this == &other; }
    void insert(TTableField* port) {
        if (port != nullptr) m_fields.insert(port);
    }
    TWidgetInstance* m_instance = nullptr;  // not owned
    std::set<TTableField*> m_fields;        // not owned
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

    // The connector must not be null (reported).
    virtual void setConnector(TConnector* connector);
    virtual TConnector* getConnector() const { return m_connector; }
    virtual int isSource() const;
    virtual int isTarget() const;
    virtual int isInput() const;
    virtual int isOutput() const;
    virtual int isSourceMapplet() const;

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

    // Each adds a node when absent; null is reported. Resetting deletes nothing.
    void insertInDependencyList(TFieldNode* node);
    void insertInPropagationList(TFieldNode* node);
    const EdgeSet& getDependencyList() const { return m_dependencyList; }
    const EdgeSet& getPropagationList() const { return m_propagationList; }
    void resetDependencyList() { m_dependencyList.clear(); }
    void resetPropagationList() { m_propagationList.clear(); }
    void resetPropAttrList() { m_propAttrList.clear(); }
    void resetNodeLists() {
        resetDependencyList();
        resetPropagationList();
        resetPropAttrList();
    }
    // Adds attrs unless an equal entry is held; null is reported.
    void insertPropAttr(TPropagateAttributes* attrs);
    size_t getPropCount() const { return m_propAttrList.size(); }
    // The single entry; any other count is reported (null).
    TPropagateAttributes* getPropAttrObject() const;
    TWidgetInstance* getInstance() const { return m_instance; }
    TTableField* getField() const { return m_field; }

    // The nodes that receive data from this one, and those it receives data from.
    EdgeSet m_fedges;
    EdgeSet m_bedges;
    // Results of the walks, and what a client collects for propagation.
    EdgeSet m_dependencyList;
    EdgeSet m_propagationList;
    // Visit mark of the walks over the graph.
    int32_t m_marked = 0;
    // Candidate mark of the walk that finds a target port's sources.
    int32_t m_candidateSrcField = 0;
    TWidgetInstance* m_instance = nullptr;  // not owned
    TTableField* m_field = nullptr;         // not owned
    // Distinct attribute combinations; not owned, kept in insertion order.
    std::vector<TPropagateAttributes*> m_propAttrList;
    TConnector* m_connector = nullptr;  // not owned
};
