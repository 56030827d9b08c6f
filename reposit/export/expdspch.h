#pragma once
// The order in which an export writes the objects of a built dependency graph. The export asks
// again and again for the next batch; the dispatcher walks the graph folder by folder and, in a
// folder, kind by kind in an order that depends on the client kind. Mappings, mapplets and
// sessions go one at a time, chosen by level and by the load they put on the export caches; a
// workflow or worklet goes after its own worklets, sessions, tasks and schedulers.

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"

using TExportNodeList = RWTValOrderedVector<TExportNode*>;

// The nodes waiting at one folder and kind, in the order they were collected. A choice among
// thousands of mappings must not pass over them all each time, yet a node's load falls while
// the export runs, as the caches fetch and release what it uses: the ranking is kept up to date
// by the graphs' load notices, so a choice costs log n and gives the node a full pass would.
// Exported nodes are dropped when they come to the front.
class TExportCandidates : private TExportLoadObserver {
  public:
    TExportCandidates() = default;
    TExportCandidates(const TExportCandidates&) = delete;
    TExportCandidates& operator=(const TExportCandidates&) = delete;
    ~TExportCandidates() { clear(); }

    // Takes the nodes of collected (which ends empty), in order; a node listed twice counts once.
    void assign(TExportNodeList& collected);
    // Whether no unexported node waits.
    bool isEmpty();
    // The node to go first (see TExportDispatcher::getNextExportObjectFrom); it stays waiting.
    TExportNode* best();
    void take(const TExportNode* node);
    // Appends every unexported node to out in collection order; none waits after.
    void moveAll(TExportNodeList& out);
    void clear();

  private:
    struct Key {
        uint32_t level;
        int64_t load;
        uint32_t position;
    };
    struct KeyOrder {
        bool operator()(const Key& a, const Key& b) const;
    };
    struct Slot {
        TExportNode* node;
        Key key;
        bool waiting;
    };

    void exportLoadChanged(TExportNode* node) override;
    void rank();
    void drop(uint32_t position);
    void rekey(uint32_t position);

    std::vector<Slot> m_slots;
    std::unordered_map<const TExportNode*, uint32_t> m_positions;
    std::set<Key, KeyOrder> m_ranking;  // built on the first choice
    bool m_ranked = false;
    size_t m_waiting = 0;
    size_t m_scan = 0;                   // no slot before it waits unexported, while unranked
    std::vector<TDepGraph*> m_observed;  // borrowed; the graphs of the nodes
};

// Hands out what one workflow or worklet uses, kind by kind, before the node itself.
class TWorkflowDispatcher {
  public:
    // node: the workflow or worklet (borrowed; a node of the graph).
    explicit TWorkflowDispatcher(TExportNode* node);
    // A copy would hand out the same nodes a second time.
    TWorkflowDispatcher(const TWorkflowDispatcher&) = delete;
    TWorkflowDispatcher& operator=(const TWorkflowDispatcher&) = delete;
    ~TWorkflowDispatcher() = default;

    // Fills out with the next part of the contents; empty once they are all handed out. 0.
    [[nodiscard]] int getNextExportObjects(TExportNodeList* out);
    // 1 once the node is exported and nothing of its contents is left to hand out.
    int isCompletelyDone();
    TExportNode* getWorkflowNode() const { return m_node; }
    // Drops the nodes that have been exported meanwhile.
    void removeExportedObjectFromUnExportList();

  private:
    uint32_t getCurrentObjectType() const;
    void setNextObjectTypeIndex();
    // Collects the node's unexported descendants of the current kind into the list.
    void collect();

    uint32_t m_kindIndex = 1;
    TExportNode* m_node;  // borrowed
    TExportCandidates m_list;
};

class TExportDispatcher {
  public:
    // graph: borrowed; its dispatcher numbers are computed here.
    explicit TExportDispatcher(TDepGraph* graph);
    // Owning a workflow dispatcher, a dispatcher is not copied.
    TExportDispatcher(const TExportDispatcher&) = delete;
    TExportDispatcher& operator=(const TExportDispatcher&) = delete;
    ~TExportDispatcher();

    void setClientMode(IDClientType mode) { m_clientKind = static_cast<uint32_t>(mode); }
    // Fills out with the next batch (nodes of one folder, borrowed from the graph): 0, with out
    // empty once the graph is done; -1 when the workflow dispatcher failed or the client kind is
    // none of 1, 2, 4, 6 and 7.
    [[nodiscard]] int getNextExportObjects(TExportNodeList* out);
    // The folder of the batch last handed out; 0 past the last folder.
    uint32_t getCurrentFolderId() const;
    // Marks the nodes exported (null: every node still waiting), then drops every exported node
    // from the waiting lists.
    void markObjectsExported(const TExportNodeList* nodes);
    // Starts over on another graph (borrowed).
    void resetGraph(TDepGraph* graph);
    void clear();

    // The candidate to go first: the highest level, then the lowest load (objects to fetch less
    // objects to release, as a signed number), then the earliest. Null for an empty list. The
    // candidate stays in the list.
    static TExportNode* getNextExportObjectFrom(const TExportNodeList& list);

  private:
    uint32_t getCurrentObjectType() const;
    void setNextObjectTypeIndex();
    uint32_t lastKindIndex() const;
    void removeExportedObjectFromUnExportList();

    uint32_t m_folderIndex = 0;
    uint32_t m_kindIndex = 0;
    uint32_t m_clientKind = 0;
    std::unique_ptr<TWorkflowDispatcher> m_workflowDispatcher;
    TDepGraph* m_graph = nullptr;  // borrowed
    TExportCandidates m_unexported;
};
