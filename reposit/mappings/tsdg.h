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
    [[nodiscard]] virtual int build();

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
    // nodes: the inputs' results one after another, each from segment start to the next. Each
    // result is made peers already, so only nodes of different results are paired: pairing all
    // again at every concurrent node made nested ones cubic.
    void addPeers(const NodeList& nodes, const std::vector<size_t>& starts);
    void dropRepeatedPeers(TSourceDependencyNode* node);
    // A new mark for m_marks, never given before.
    uint64_t nextMark();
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
    // One mark per node, by node index: a pass sets the nodes it has met to its own mark.
    std::vector<uint64_t> m_marks{0};
    uint64_t m_mark = 0;
    // The serial joiners the walk is inside, and when it entered each. Which joiners a qualifier
    // was reached through is told by times, not by copying the whole path into every qualifier
    // reached, which made deeply nested joiners quadratic: a qualifier met again inside a joiner
    // it was first met in was visited after that joiner was entered. A joiner entered again
    // after it was left keeps the spans it was entered for, and its qualifiers their visit times.
    struct JoinerFrame {
        const TNode* joiner;
        uint64_t entered;
        bool enteredBefore;  // the joiner has closed spans in this round
    };
    struct JoinerSpans {
        uint32_t round = 0;
        std::vector<std::pair<uint64_t, uint64_t>> closed;  // (entered, left), in order
    };
    struct SourceVisits {
        uint32_t round = 0;
        std::vector<uint64_t> times;  // in order
    };
    int reachedThroughPathBefore(TSourceDependencyNode* source);
    void enterJoiner(TNode* node);
    void leaveJoiner();
    std::vector<JoinerFrame> m_frames;
    size_t m_framesEnteredBefore = 0;
    std::unordered_map<const TNode*, JoinerSpans> m_spans;
    std::unordered_map<const TSourceDependencyNode*, SourceVisits> m_visits;
    uint64_t m_clock = 0;
    // Moves on with every target input: what the walk met under an earlier input is forgotten.
    uint32_t m_round = 1;
    // The graph nodes the visit is inside: meeting one again means the flow loops back.
    std::unordered_set<const TNode*> m_inside;
    int m_cyclic = 0;
};
