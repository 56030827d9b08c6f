#pragma once
// The mapping graph: one node per transformation instance, or per input group, output group and
// glue of an instance whose transformation has port groups; an edge says rows flow from one node
// to the next. Walks keep their marks in the nodes, so even a query changes them; most walks
// reset all marks first. The mapping rebuilds its graph before each analysis.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tfifo.h"

class TWidgetInstance;
class TTableField;

class TNode {
  public:
    enum GroupType : int32_t { NoGroup = -1, InputGroup = 0, GlueGroup = 1, OutputGroup = 2 };
    static constexpr uint32_t kGlueGroup = 0x7fffffff;

    // The instance is borrowed and must not be null.
    TNode(TWidgetInstance* instance, int32_t level, int visible);
    TNode(const TNode& other);
    TNode& operator=(const TNode& other);
    ~TNode() = default;

    // Same instance, and either node matches any, or the same group and group type.
    bool operator==(const TNode& other) const;
    // Nodes of one instance lie together; across instances the instance id decides, so walks
    // repeat exactly from run to run.
    bool operator<(const TNode& other) const;

    void insertFedge(TNode* node);
    void insertBedge(TNode* node);
    // Remove the first equal node; reported when there is none.
    void deleteFedge(TNode* node);
    void deleteBedge(TNode* node);
    // The first equal node of the list, or null.
    TNode* findFnode(const TNode* node) const;
    TNode* findBnode(const TNode* node) const;
    int getFcount() const { return static_cast<int>(m_forward.entries()); }
    int getBcount() const { return static_cast<int>(m_back.entries()); }
    RWTValOrderedVector<TNode*>& getForwardEdges() { return m_forward; }
    RWTValOrderedVector<TNode*>& getBackEdges() { return m_back; }

    void setLevel(int32_t level) { sync(), m_level = level; }
    int32_t getLevel() const { return sync(), m_level; }
    int isRoot() const { return getLevel() == 1 ? 1 : 0; }
    int isSeen() const { return getLevel() > 0 ? 1 : 0; }
    void setVisibility(int visible) { sync(), m_visible = visible; }
    int isVisible() const { return sync(), m_visible; }
    void setVisited(int visited) { sync(), m_visited = visited; }
    int isVisited() const { return sync(), m_visited; }
    void setMatchAny(int on) { m_matchAny = on; }
    int isMatchAny() const { return m_matchAny; }
    int32_t getDiscovery() const { return sync(), m_discovery; }
    int32_t getFinish() const { return sync(), m_finish; }
    void setDiscovery(int32_t n) { sync(), m_discovery = n; }
    void setFinish(int32_t n) { sync(), m_finish = n; }

    void setGroup(uint32_t group) { m_group = group; }
    uint32_t getGroup() const { return m_group; }
    void setGroupType(GroupType type) { m_groupType = type; }
    GroupType getGroupType() const { return m_groupType; }
    void setGroupName(const QvUString& name) { m_groupName = name; }
    void getGroupName(QvUString& out) const { out = m_groupName; }
    const QvUString& getGroupName() const { return m_groupName; }
    void makeGlue();
    int isGlue() const { return m_group == kGlueGroup ? 1 : 0; }
    // Only on a joiner's node; the argument must not be null.
    void setJoinerMasterNode(TNode* node);
    TNode* getJoinerMasterNode() const { return m_joinerMaster; }
    RWTValOrderedVector<TNode*>& getNodePathList() { return m_pathList; }
    void setInDeadZone(int on) { sync(), m_inDeadZone = on; }
    int isInDeadZone() const { return sync(), m_inDeadZone; }

    TWidgetInstance* getInstance() const { return m_instance; }
    int isTarget() const;
    int isInput() const;
    int isOutput() const;
    int isMapplet() const;
    int isRouter() const;
    int isJoiner() const;
    int isMGEP() const;
    int isTransControl() const;
    int isActiveForTC() const;
    int isDataActive() const;
    int isActive() const;
    int isSingle() const { return m_forward.isEmpty() && m_back.isEmpty() ? 1 : 0; }
    int checkIfRoot() const { return m_forward.isEmpty() ? 1 : 0; }
    int isSource() const;
    int isSourceMapplet() const;
    int isQualifier() const;
    int hasGroups() const;

    // ---- pipeline analyses ----
    // 0 when the node may take part in a transaction-control concatenation, else 1.
    int notCandidateFor_TC_Concatenation() const;

  private:
    friend class TGraph;
    // Membership of the forward list by node value, kept once the list grows long so that a
    // wide fan does not make edge insertion quadratic.
    struct Key {
        const TWidgetInstance* instance;
        uint32_t group;
        int32_t type;
        bool operator==(const Key& o) const {
            return instance == o.instance && group == o.group && type == o.type;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    Key key() const { return Key{m_instance, m_group, m_groupType}; }
    // A graph resets its marks by moving its epochs on; a node catches up when next touched, so
    // a walk pays for the nodes it reaches, not for the whole graph.
    void sync() const {
        if (m_allEpoch == nullptr) return;
        if (m_seenAll != *m_allEpoch) {
            m_level = 0, m_visited = 0, m_visible = 1, m_discovery = -1, m_finish = -1, m_inDeadZone = 0;
            m_seenAll = *m_allEpoch;
            m_seenMarks = *m_marksEpoch;
        } else if (m_seenMarks != *m_marksEpoch) {
            m_level = 0, m_visited = 0, m_discovery = -1, m_finish = -1;
            m_seenMarks = *m_marksEpoch;
        }
    }
    void indexForward(const TNode* node, int delta);
    bool forwardHolds(const TNode* node) const;

    // What a walk reads at every node comes first, then the edge lists: on a graph too large for
    // the caches a node costs a miss per line touched. The lists start empty, since most nodes
    // have an edge or two and a reserved 64 made every node over a kilobyte.
    TWidgetInstance* m_instance;           // not owned
    const uint64_t* m_allEpoch = nullptr;  // the graph's, when the node is in one
    const uint64_t* m_marksEpoch = nullptr;
    mutable uint64_t m_seenAll = 0;
    mutable uint64_t m_seenMarks = 0;
    mutable int32_t m_level = 0;
    mutable int m_visible = 1;
    mutable int32_t m_discovery = -1;
    mutable int32_t m_finish = -1;
    mutable int m_visited = 0;
    mutable int m_inDeadZone = 0;
    RWTValOrderedVector<TNode*> m_forward{0};   // not owned
    RWTValOrderedVector<TNode*> m_back{0};      // not owned
    TNode* m_joinerMaster = nullptr;            // not owned
    RWTValOrderedVector<TNode*> m_pathList{0};  // not owned
    int m_matchAny = 0;
    uint32_t m_group = 0;
    GroupType m_groupType = NoGroup;
    QvUString m_groupName;
    std::unique_ptr<std::unordered_map<Key, int, KeyHash>> m_forwardIndex;
};

class TGraph {
  public:
    explicit TGraph(int allowDuplicateEdges = 0);
    // A copy is an empty graph that refuses duplicate edges; assignment leaves the target as it is.
    TGraph(const TGraph&);
    TGraph& operator=(const TGraph&) { return *this; }
    ~TGraph();

    void clear();
    int isEmpty() const { return m_nodes.isEmpty() ? 1 : 0; }
    // The graph takes the node.
    void addNode(TNode* node);
    // Removes the equal node and deletes it; its edges must be gone already.
    void deleteNode(TNode* node);
    TNode* findNode(const TNode* probe);
    // The node of a port's input (type 0) or output (type 2) group, or the whole-instance node.
    TNode* findNode(TWidgetInstance* instance, TTableField* port, TNode::GroupType type);
    void findNodes(RWTValOrderedVector<TNode*>& out, TWidgetInstance* instance);
    void findNodes(RWTPtrSortedVector<TNode>& out, TWidgetInstance* instance);
    void findInputNodes(RWTPtrSortedVector<TNode>& out, TWidgetInstance* instance);
    // All nodes in node order; owned by the graph.
    RWTValOrderedVector<TNode*>& getAllNodes();

    // 1 when an edge was added.
    int insertEdge(TNode* from, TNode* to);
    int insertEdge(TWidgetInstance* from, TWidgetInstance* to, TTableField* fromPort, TTableField* toPort);
    void deleteEdge(TWidgetInstance* from, TWidgetInstance* to, TTableField* fromPort, TTableField* toPort);

    void reset();
    void resetExceptVisibility();
    // Direction 1 follows forward edges, 0 back edges. 1 when a cycle was found.
    int dfs(int direction);
    int dfsVisit(TNode* node, int direction);
    int hasCycle();
    // Consumes the back edges: rebuild the graph before walking it again.
    void topologicalSort();
    RWTValOrderedVector<TNode*>& getTopologicalResult() { return m_topological; }
    // The instances of the last depth-first search, last finished first.
    void topologicalOrder(RWTValOrderedVector<TWidgetInstance*>& out) const;

    // A widget type of 0 or less filters nothing.
    int getNodesUpstream(TWidgetInstance* instance, RWTValOrderedVector<TNode*>& out, int widgetType,
                         int activeOnly, int groupedOnly, int doReset);
    int getNodesUpstream(TNode* node, RWTValOrderedVector<TNode*>& out, int widgetType, int activeOnly,
                         int groupedOnly, int doReset);
    int getNodesUpstream(TNode* node, RWTValOrderedVector<TNode*>& out,
                         const RWTValSortedVector<int>& widgetTypes, int activeOnly, int groupedOnly,
                         int doReset);
    int getMasterDetailNodesUpstream(TNode* joiner, RWTValOrderedVector<TNode*>& master,
                                     RWTValOrderedVector<TNode*>& detail, int widgetType, int activeOnly,
                                     int groupedOnly, int doReset);
    // A negative widget type takes every instance; 0 is a widget type like any other.
    int getNodesDownstream(TWidgetInstance* instance, int widgetType,
                           RWTValOrderedVector<TWidgetInstance*>& out);
    int isWidgetInPipeline(TWidgetInstance* instance);
    void getInputInstances(TWidgetInstance* instance, RWTValOrderedVector<TNode*>& out);
    void getTargetNodes(RWTValOrderedVector<TNode*>& out, uint32_t loadOrder);

    // The first back edge of the joiner's node counts as its master input, the second as detail.
    void addDummyJoinerNodes(TNode* joiner);
    void deleteDummyJoinerNodes();

    void print() const {}
    void showLevels() const {}
    int allowsDuplicateEdges() const { return m_allowDuplicates; }

    // ---- pipeline analyses: dead zones, concatenation, transaction control ----
    // Each empties the list, then appends in node order.
    void getConcatenatedNodes(RWTValOrderedVector<TNode*>& out);
    void getConcatenatedJoinerNodes(RWTValOrderedVector<TNode*>& out);
    // Expects a freshly built graph: the first paths by which nodes were reached are not reset.
    void getDeadZoneNodes(RWTValOrderedVector<TNode*>& out);
    // Appends.
    void getDeadZoneWidgInsts(RWTValOrderedVector<TWidgetInstance*>& out);
    void findDeadNodes(TNode* node, const RWTValOrderedVector<TNode*>& path, int start);
    // 1 with (concatenation node, hidden active node, the active node behind it) in out.
    [[nodiscard]] int activeConcatenation(RWTValOrderedVector<TNode*>& out);
    // 1 with (joiner node, detail node, master node) in out.
    [[nodiscard]] int activeJoinerConcatenation(RWTValOrderedVector<TNode*>& out);
    void getNodesForConcatenatedInstances(RWTPtrSortedVector<TNode>& out);
    int checkTCWidgetConcatenation(RWTValOrderedVector<TNode*>& offenders);
    // offenders may be null.
    int isLegalTransactionControlConcatenation(RWTPtrSortedVector<TNode>& candidates,
                                               RWTValOrderedVector<TNode*>* offenders);
    int isFromSameTransControlPoint(TWidgetInstance* instance);
    int get_TC_and_DataActive_Nodes(TNode* node, RWTPtrSortedVector<TNode>& tcNodes,
                                    RWTPtrSortedVector<TNode>& dataActiveNodes);
    // Marks and collects the nearest upstream nodes that are active for transaction control.
    int checkTCWidgetConcatenation(TNode* node, RWTPtrSortedVector<TNode>& found);
    int getEffectiveTCWidgetsInPipeline(TWidgetInstance* instance, RWTPtrSortedVector<TNode>& out,
                                        int upstream);
    int getEffectiveTCWidgetsInPipeline(TNode* node, RWTPtrSortedVector<TNode>& out, int upstream,
                                        int doReset);
    int getAllEffectiveTCWidgets(const RWTValOrderedVector<TWidgetInstance*>& targets,
                                 RWTPtrSortedVector<TNode>& out);
    int isAllOrNoneTCWidgets(const RWTValOrderedVector<TWidgetInstance*>& targets, int& index);

  private:
    // The transaction-control collection of one input; entered holds every node the walk has
    // entered, so that a nested rule that resets the marks cannot send it round a cycle.
    int collectTCAndDataActive(TNode* node, RWTPtrSortedVector<TNode>& tcNodes,
                               RWTPtrSortedVector<TNode>& dataActiveNodes,
                               std::unordered_set<const TNode*>& entered);
    // Instances whose input groups are being judged; a rule reached again for one of them
    // (a cycle of custom transformations) answers at once.
    std::unordered_set<const TWidgetInstance*> m_judging;
    // What one collection would find, kept per node for the length of one concatenation check,
    // so that the inputs of many concatenations do not each walk the whole pipeline again.
    struct TCMemo;
    struct TCSummary;
    TCMemo* m_tcMemo = nullptr;  // not owned: lives on the stack of the running check
    // The collection of one input from the kept summaries; -1 when they cannot answer exactly
    // (a cycle, or two points found where the first two found decide the verdict).
    [[nodiscard]] int collectFromSummaries(TNode* start, RWTPtrSortedVector<TNode>& tcNodes,
                                           RWTPtrSortedVector<TNode>& dataActiveNodes, bool exactFirstPoint);
    bool summarize(TNode* start, TCSummary& out);
    // Up to two distinct active nodes upstream of every node, found in one pass; false on a cycle.
    bool activeUpstreamPairs(std::unordered_map<const TNode*, std::pair<TNode*, TNode*>>& out);

  private:
    void sortNodes();
    size_t lowerBound(const TNode& probe);
    // One breadth-first walk along back edges; accept decides which reached nodes are kept.
    template <class Accept>
    void walkUpstream(TNode* start, RWTValOrderedVector<TNode*>& out, Accept accept, int activeOnly,
                      int groupedOnly, int doReset);
    TNode* endNode(TWidgetInstance* instance, TTableField* port, bool from);

    RWTValOrderedVector<TNode*> m_topological{64};  // not owned
    RWTValOrderedVector<TNode*> m_nodes{64};        // owned
    bool m_sorted = true;
    // Kept with their capacity from one search to the next, so that repeated tests on a large
    // graph do not give the memory back and grow it again. Not owned.
    std::vector<TNode*> m_finishList;
    struct DfsFrame {
        TNode* node;
        size_t next;
    };
    std::vector<DfsFrame> m_dfsStack;
    TFifo<TNode*> m_queue;
    int m_allowDuplicates = 0;
    int32_t m_discoveryCounter = 0;
    int32_t m_finishCounter = 0;
    uint64_t m_allEpoch = 1;
    uint64_t m_marksEpoch = 1;
    TNode* m_masterDummy = nullptr;
    TNode* m_slaveDummy = nullptr;
    TNode* m_masterFeeder = nullptr;
    TNode* m_slaveFeeder = nullptr;
};
