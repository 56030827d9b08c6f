#pragma once
// The copy graph: the objects a multi-object copy, import or revert carries, one node per object,
// with what was decided for each, the copy made of it, its distance from the objects the caller
// named, and visit marks for the walks. Nodes that stand for the same object reached along
// different ways are merged so that it is copied once.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/platform/collections/rwfwd.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/primitives/tflatindex.h"

class TRepositoryBase;
class TRepositObject;
class TComponentInstance;
class TLoaderMapping;
class TMappletWidget;
class TRepSessionExtension;
class TSessionInstance;
class TSessionTask;
class TWorkflow;
class zostream;
class TCopyGraph;
class TCopyGraphNode;
class TCopyConflict;

using TCopyNodeList = RWTValOrderedVector<TCopyGraphNode*>;
using TCopyConflictList = RWTValOrderedVector<TCopyConflict*>;

// What a user of the graph keeps about the nodes' copy options, told of every change of one.
class TCopyOptionWatcher {
  public:
    virtual ~TCopyOptionWatcher() = default;
    // node held `was` and now holds its current option.
    virtual void copyOptionChanged(const TCopyGraphNode* node, uint32_t was) = 0;
};

// Object -> the nodes that carry it (as source object or as copy), keyed by the object's address;
// holds node pointers only. One open-addressed table of (key, list) slots, so that a look-up is a
// probe or two in one array whatever the number of objects, and the lists come from one store
// whose freed lists are handed out again: a copy of many thousands of objects does not pay an
// allocation per look-up entry, nor a walk of scattered nodes to free them.
class TCopyGraphHash {
  public:
    TCopyGraphHash();
    // Deletes every vector.
    ~TCopyGraphHash();
    TCopyGraphHash(const TCopyGraphHash&) = delete;
    TCopyGraphHash& operator=(const TCopyGraphHash&) = delete;

    TCopyNodeList* find(const TRepositObject* key) const;
    // The key's vector, made empty when the key had none; it stays valid until the key is removed.
    TCopyNodeList* findOrAdd(const TRepositObject* key);
    // Deletes the key's vector.
    void remove(const TRepositObject* key);
    // Room for `keys` keys without growing the table.
    void reserve(size_t keys);
    size_t size() const { return m_index.size(); }

  private:
    rpflat::FlatIndex<const TRepositObject*, TCopyNodeList*> m_index;
    // The vectors: addresses stay put as the store grows; removed ones wait in m_free.
    std::deque<TCopyNodeList> m_store;
    std::vector<TCopyNodeList*> m_free;
};

class TCopyGraphNode {
    friend class TCopyGraph;

  public:
    enum eCopyOption : uint32_t {
        Undecided = 1,
        Skipped = 2,
        Copied = 4,
        Replaced = 8,
        Reused = 16,
        Chosen = 32,
        Appended = 128,
    };
    // Node flag bits.
    enum : uint32_t {
        NF_SHORTCUT = 0x001,
        NF_PART_OF_SHORTCUT = 0x002,
        NF_IN_GDR = 0x004,
        NF_REMOVE_SHORTCUT = 0x008,
        NF_CONVERT_TO_LOCAL = 0x010,
        NF_CONVERT_TO_GLOBAL = 0x020,
        NF_ROOT = 0x040,
        NF_DEPENDENCY = 0x080,
        NF_INSTANCE = 0x100,
        NF_GLOBAL_REFERENCE = 0x200,
    };
    // Child kinds a parent gives a new child node (OR-ed into its flags).
    enum : uint32_t { CK_PART = 0, CK_DEPENDENCY = 128, CK_INSTANCE = 256, CK_GLOBAL_REFERENCE = 512 };
    static constexpr uint32_t kUnplaced = 0xFFFFFFFF;

    // object and graph are borrowed and must be given.
    TCopyGraphNode(TRepositObject* object, TCopyGraph* graph);
    // Nodes are owned by their graph, which deletes each once.
    virtual ~TCopyGraphNode();
    // A copy would share the children, parents and merge list that the graph frees.
    TCopyGraphNode(const TCopyGraphNode&) = delete;
    TCopyGraphNode& operator=(const TCopyGraphNode&) = delete;

    int operator==(const TCopyGraphNode& other) const { return m_object == other.m_object ? 1 : 0; }
    // The copy order under the graph's sort order.
    int operator<(const TCopyGraphNode& other) const;

    // ---- building ----
    int addAllChildren();
    int addChild(TCopyGraphNode* child);
    TCopyGraphNode* findNode(const TRepositObject* object);
    void changeLevel(TCopyGraphNode* child);
    void propagateLevelToAllChildren();

    // ---- state ----
    // copy is borrowed.
    void setObjectCopy(TRepositObject* copy, int addToHash);
    void setCopyOption(eCopyOption option);
    void setTraverseOption(uint32_t option);
    void unSetTraverseOption(uint32_t option) { m_traverseOption &= ~option; }
    uint32_t hasTraverseOption(uint32_t option) const { return m_traverseOption & option; }
    uint32_t getTraverseOption() const { return m_traverseOption; }
    void dumpNode(zostream* stream) const;

    TRepositObject* getObject() const { return m_object; }
    TRepositObject* getObjectCopy() const { return m_objectCopy; }
    TRepositoryBase* getRepository() const { return m_repository; }
    eCopyOption getCopyOption() const { return m_copyOption; }
    uint32_t getCopyFlags() const { return m_copyFlags; }
    void setCopyFlags(uint32_t flags) { m_copyFlags = flags; }
    uint32_t getMinCopyLevel() const { return m_minCopyLevel; }
    uint32_t getMaxCopyLevel() const { return m_maxCopyLevel; }
    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getBaseId() const { return m_baseId; }
    // The caller's attachment; it must take it back (null) before the graph is destroyed.
    void* getGraphInfo() const { return m_graphInfo; }
    void setGraphInfo(void* info) { m_graphInfo = info; }
    // The conflicts the copy recorded for this node, owned by the node; null until first needed.
    TCopyConflictList* getConflicts() const { return m_conflicts.get(); }
    TCopyConflictList* makeConflicts();
    // Deletes every record; the list itself stays.
    void clearConflicts();
    // Deletes the records and the list.
    void deleteConflicts();
    // The id of the same-named object of the target, found before conflicts are produced; 0 none.
    uint32_t getTargetIdByName() const { return m_targetIdByName; }
    void setTargetIdByName(uint32_t id) { m_targetIdByName = id; }
    const TCopyNodeList& getChildren() const { return m_children; }
    const TCopyNodeList& getParents() const { return m_parents; }
    const TCopyNodeList* getMergeList() const { return m_mergeList; }
    TCopyGraph* getGraph() const { return m_graph; }

    int isShortcut() const { return flag(NF_SHORTCUT); }
    void setShortcut(int on) { setFlag(NF_SHORTCUT, on); }
    int isPartOfShortcut() const { return flag(NF_PART_OF_SHORTCUT); }
    void setPartOfShortcut(int on) { setFlag(NF_PART_OF_SHORTCUT, on); }
    int isInGDR() const { return flag(NF_IN_GDR); }
    void setInGDR(int on) { setFlag(NF_IN_GDR, on); }
    int removeShortcut() const { return flag(NF_REMOVE_SHORTCUT); }
    void setRemoveShortcut(int on) { setFlag(NF_REMOVE_SHORTCUT, on); }
    int convertToLocal() const { return flag(NF_CONVERT_TO_LOCAL); }
    void setConvertToLocal(int on) { setFlag(NF_CONVERT_TO_LOCAL, on); }
    int convertToGlobal() const { return flag(NF_CONVERT_TO_GLOBAL); }
    void setConvertToGlobal(int on) { setFlag(NF_CONVERT_TO_GLOBAL, on); }
    int isRoot() const { return flag(NF_ROOT); }
    void setRoot(int on);
    int isDependency() const { return flag(NF_DEPENDENCY); }
    void setDependency(int on) { setFlag(NF_DEPENDENCY, on); }
    int isInstance() const { return flag(NF_INSTANCE); }
    void setInstance(int on) { setFlag(NF_INSTANCE, on); }
    int isGlobalReference() const { return flag(NF_GLOBAL_REFERENCE); }
    void setGlobalReference(int on) { setFlag(NF_GLOBAL_REFERENCE, on); }
    int needsToMerge() const { return m_mergeList ? 1 : 0; }

    // ---- shortcuts, merging, order and relations ----
    [[nodiscard]] int processShortcuts(int inGlobalRepository, TRepositoryBase* repository,
                                       int partOfShortcut);
    void mergeObjects();
    void mergeObject(TCopyGraphNode* target);
    TCopyGraphNode* getNodeToCopy();
    TRepositObject* getObjectToCopy();
    void traverseOrderedNode(TCopyNodeList& sorted);
    int isChild(TCopyGraphNode* candidate);
    void getAllParents(TCopyNodeList& out, uint32_t low, uint32_t high, int directOnly);
    void getAllChildren(TCopyNodeList& out, uint32_t low, uint32_t high, int directOnly);
    // Every chain from this node up to a root, this node first; the caller owns the new paths.
    void getAllPaths(TCopyNodeList path, RWTValOrderedVector<TCopyNodeList*>& paths);
    [[nodiscard]] int hasCycles(TCopyGraphNode* start);
    int hasObjectCycles();
    int isInComposite() const;
    int copyingBaseObject() const;
    int hasDependencies() const;

  protected:
    [[nodiscard]] int addChild(TRepositObject* object, uint32_t childKind);
    // What the child rules bring along, in order. The children are added one at a time, each with
    // everything below it before the next, from an explicit stack: a chain of objects each holding
    // the next is as deep as it is long.
    struct ChildStep {
        enum What : uint8_t {
            Add,             // object as a child of kind `kind`
            SessionMapping,  // the session's unexpanded mapping `object` is in: settle it at once
        };
        What what;
        TRepositObject* object;
        uint32_t kind;  // for SessionMapping, whether the session is a shortcut
    };
    using ChildSteps = std::vector<ChildStep>;
    // The children of a lookup object, from its collector.
    void addLookupChildren(ChildSteps& steps);
    // The transformation a transformation instance instantiates; the task a task instance runs.
    void addInstantiated(ChildSteps& steps);
    void addInstanceTask(ChildSteps& steps);
    // The child rules of each kind of object. Mode 1 is a session's, mode 4 a session instance's,
    // which carries only what it overrides.
    void addMappingChildren(TLoaderMapping* mapping, ChildSteps& steps);
    void addMappletChildren(TMappletWidget* mapplet, ChildSteps& steps);
    void addWorkflowChildren(TWorkflow* workflow, ChildSteps& steps);
    void addSessionChildren(TSessionTask* session, ChildSteps& steps);
    void addSessionInstanceChildren(TSessionInstance* instance, ChildSteps& steps);
    void addSessionExtensions(const RWTPtrSortedVector<TRepSessionExtension>& extensions, int mode,
                              ChildSteps& steps);
    void addSessionComponents(const std::vector<TComponentInstance*>& components, int mode,
                              ChildSteps& steps);
    void addNonExtensionConnections(TSessionTask* session, ChildSteps& steps);
    void addNonExtensionConnections(TSessionInstance* instance, ChildSteps& steps);

  private:
    int flag(uint32_t bit) const { return (m_flags & bit) ? 1 : 0; }
    void setFlag(uint32_t bit, int on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    // Stays a shortcut in the target.
    bool staysShortcut() const { return isShortcut() && !removeShortcut(); }
    // Raises the levels of child from this node; true when either changed.
    bool raiseLevels(TCopyGraphNode* child) const;
    // The level step of changeLevel: true when child's levels changed and go on below it.
    bool levelChild(TCopyGraphNode* child);
    // The rule of this node's kind of object, into steps.
    void collectChildSteps(ChildSteps& steps);
    // The node of object made (with its child kind) or found, linked below this node and levelled
    // as addChild does, its own children still to add; null when it cannot be added.
    TCopyGraphNode* linkChild(TRepositObject* object, uint32_t childKind);
    // Links child below this node and levels it; false when that cannot be done.
    bool linkNode(TCopyGraphNode* child);
    // Shortcuts and merging for the node of a session's unexpanded mapping, once it is built.
    void settleSessionMapping(const ChildStep& step);
    // Entering this node in the walks of mergeObjects and mergeObject: whether to go on below it.
    bool enterMerge();
    bool enterMergeWith(TCopyGraphNode* target);
    // Holds copy as this node's copy, counted by the graph.
    void recordCopy(TRepositObject* copy);

    TRepositObject* m_object;                 // borrowed
    TRepositoryBase* m_repository = nullptr;  // borrowed
    eCopyOption m_copyOption = Undecided;
    uint32_t m_copyFlags = 0;
    TRepositObject* m_objectCopy = nullptr;  // borrowed
    uint32_t m_objectId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_baseId = 0;
    uint32_t m_flags = 0;
    uint32_t m_minCopyLevel = kUnplaced;
    uint32_t m_maxCopyLevel = 1;
    TCopyNodeList* m_mergeList = nullptr;  // shared by the members; freed by the graph
    // Empty until the first link: most nodes of a large copy are leaves, or have one parent.
    TCopyNodeList m_children{0};
    TCopyNodeList m_parents{0};
    TCopyGraph* m_graph;
    void* m_graphInfo = nullptr;
    std::unique_ptr<TCopyConflictList> m_conflicts;  // and the records it holds
    uint32_t m_targetIdByName = 0;
    uint32_t m_traverseOption = 0;
    uint32_t m_mergeStamp = 0;    // the merge walk that may enter this node
    uint32_t m_rootPosition = 0;  // position among the roots, for a root
    // What the ordered traversal knows of this node while the stamps are current: its slot in
    // the graph's reachability index, and its node to copy.
    uint32_t m_slotStamp = 0;
    uint32_t m_slot = 0;
    uint32_t m_toCopyStamp = 0;
    TCopyGraphNode* m_toCopy = nullptr;
    uint32_t m_tallyStamp = 0;  // the parent tally that counted this node last
};

class TCopyGraph {
  public:
    enum eFindOption : uint32_t { FindSourceObject = 1, FindObjectCopy = 2, FindFirst = 3 };
    enum eSortOrder : uint32_t { SortByMinLevel = 1, SortByMaxLevel = 2, SortComposite = 4 };
    enum eExpandOption : uint32_t {
        ExpandMappingInstances = 1,
        ExpandReusableWidgets = 2,
        ExpandAllWidgets = 4
    };
    // Traverse options below this are tracked in the visit lists; the rest are callers' flags.
    static constexpr uint32_t kTrackedOptionLimit = 2048;
    static constexpr size_t kVisitLists = 12;

    // The repositories are borrowed; source and target must be given.
    TCopyGraph(TRepositoryBase* source, TRepositoryBase* target, TRepositoryBase* globalTarget);
    virtual ~TCopyGraph();
    // The nodes, visit lists and hash belong to one graph.
    TCopyGraph(const TCopyGraph&) = delete;
    TCopyGraph& operator=(const TCopyGraph&) = delete;

    [[nodiscard]] int addObject(TRepositObject* object, int isDependency);
    TCopyGraphNode* findNode(const TRepositObject* object, TCopyGraphNode* start);

    void buildGraphHash();
    void addToHash(TCopyGraphNode* node);
    void addToHash(TCopyGraphNode* node, TRepositObject* object, TRepositObject* copy);
    // The node's copy is being freed: neither the node, the nodes merged with it nor the hash
    // name it afterwards, so that a new object at the same address is not taken for it.
    void dropObjectCopy(TCopyGraphNode* node);
    virtual TCopyGraphNode* findNodeByHash(const TRepositObject* object, eFindOption option);
    // The nodes that findNodeByHash would accept for the object under option 1 or 2 are no
    // longer found under it; the object is forgotten once no node is left there.
    void removeFromHash(const TRepositObject* object, eFindOption option);
    // The graph's vector (not the caller's), or null.
    TCopyNodeList* findNodesByHash(const TRepositObject* object);

    void changeLevel(TCopyGraphNode* parent, TCopyGraphNode* child);
    void propagateLevelToAllChildren(TCopyGraphNode* node);

    void addVisited(TCopyGraphNode* node, uint32_t option);
    void removeVisited(TCopyGraphNode* node, uint32_t option);
    void clearGraphNodes(uint32_t option);

    void clearGraph();
    void dumpGraph(zostream* stream);

    // ---- shortcuts, merging, order and relations ----
    [[nodiscard]] int processShortcuts();
    void mergeObjects();
    void mergeObject(TCopyGraphNode* target);
    void traverseOrderedGraph(TCopyNodeList& sorted);
    void traverseOrderedGraph(TCopyGraphNode* start, TCopyNodeList& sorted);
    int isChild(TCopyGraphNode* node, TCopyGraphNode* candidate);
    void getAllParents(TCopyGraphNode* node, TCopyNodeList& out, uint32_t low, uint32_t high, int directOnly);
    void getAllChildren(TCopyGraphNode* node, TCopyNodeList& out, uint32_t low, uint32_t high,
                        int directOnly);
    [[nodiscard]] int hasCycles();
    int hasObjectCycles();

    // A node's direct parents at any level from 1, as getAllParents(node, out, 1, kUnplaced, 1)
    // lists them under the current sort order, told in brief, so that the parents of a node with
    // many of them are not listed again at every question.
    struct ParentSummary {
        size_t count = 0;
        TCopyGraphNode* first = nullptr;  // the first of that list
        // How many hold each option, by the option's bit; the last, any other value.
        uint32_t byOption[9] = {};
        // The least min level among the undecided ones.
        uint32_t shallowestUndecided = TCopyGraphNode::kUnplaced;
        static size_t optionSlot(uint32_t option);
        uint32_t holding(uint32_t option) const { return byOption[optionSlot(option)]; }
    };
    void summarizeParents(TCopyGraphNode* node, ParentSummary& out);
    // Relatives that the walks for a node's parents or children looked at, in every graph.
    static uint64_t relativesVisited() { return s_relativesVisited.load(std::memory_order_relaxed); }
    // Relatives that a user's own walk over the links looked at, counted with the graph's.
    static void countRelativesVisited(uint64_t relatives) {
        s_relativesVisited.fetch_add(relatives, std::memory_order_relaxed);
    }

    // The graph owns its one watcher; null none.
    void setOptionWatcher(std::unique_ptr<TCopyOptionWatcher> watcher) {
        m_optionWatcher = std::move(watcher);
    }
    TCopyOptionWatcher* getOptionWatcher() const { return m_optionWatcher.get(); }
    // Counts the changes of links, levels, roots and merge groups: what is known of the shape
    // holds while this stays.
    uint64_t getShapeChanges() const { return m_shapeChanges; }

    TRepositoryBase* getRepCopyFrom() const { return m_repCopyFrom; }
    TRepositoryBase* getRepCopyTo() const { return m_repCopyTo; }
    TRepositoryBase* getGlobalRepCopyTo() const { return m_globalRepCopyTo; }
    const TCopyNodeList& getRootGraphNodes() const { return m_rootGraphNodes; }
    const TCopyNodeList& getAllGraphNodes() const { return m_allGraphNodes; }
    const RWTValOrderedVector<TCopyNodeList*>& getMergeLists() const { return m_mergeLists; }
    uint32_t getSortOrder() const { return m_sortOrder; }
    void setSortOrder(uint32_t order) { m_sortOrder = order; }
    void setExpandOption(uint32_t bits) { m_expandOption |= bits; }
    void clearExpandOption(uint32_t bits) { m_expandOption &= ~bits; }
    int isExpandOptionSet(uint32_t bits) const { return (m_expandOption & bits) ? 1 : 0; }

    // Inserts node into a vector kept in the copy order (ties after their equals).
    static void insertOrdered(TCopyNodeList& sorted, TCopyGraphNode* node);

  protected:
    // The node hash, for a graph that files and forgets nodes by rules of its own; null until
    // built.
    TCopyGraphHash* getGraphHash() const { return m_graphHash.get(); }

  private:
    friend class TCopyGraphNode;

    // A new node for object, listed among all nodes and indexed for the building look-ups.
    TCopyGraphNode* makeNode(TRepositObject* object);
    bool isLinked(const TCopyGraphNode* parent, const TCopyGraphNode* child) const;
    // node is in the root list.
    bool isListedRoot(const TCopyGraphNode* node) const {
        return node->isRoot() && node->m_rootPosition < m_rootGraphNodes.entries() &&
               m_rootGraphNodes[node->m_rootPosition] == node;
    }
    void link(TCopyGraphNode* parent, TCopyGraphNode* child);
    TCopyNodeList* visitList(uint32_t option);
    void copyRecorded() { m_copyRecorded = true; }
    // node now holds copy as its copy instead of what it held.
    void copyChanged(TCopyGraphNode* node, TRepositObject* copy);
    // The shared walk of getAllParents (parents true) and getAllChildren; listed mirrors out.
    void collectRelatives(TCopyGraphNode* node, TCopyNodeList& out,
                          std::unordered_set<const TCopyGraphNode*>& listed, uint32_t low, uint32_t high,
                          int directOnly, bool parents);
    // The parents that a node's summary counts: its own, or those of every member of its merge
    // group, kept per group and sort order while the graph's shape holds, and followed through
    // the parents' copy options as they change.
    struct ParentTally {
        bool built = false;
        ParentSummary summary;  // first: the first of the group's parents, in member order
        std::map<uint32_t, uint32_t> undecidedLevels;  // min level -> undecided parents there
    };
    struct TallyGroup {
        ParentTally byOrder[3];  // by the sort order's level bits, less one
        uint32_t stamp = 0;      // the option change that counted here last
    };
    static const void* tallyKey(const TCopyGraphNode* node) {
        return node->m_mergeList ? static_cast<const void*>(node->m_mergeList) : node;
    }
    // Counts the parents of node's group under order into tally.
    void countParents(const TCopyGraphNode* node, uint32_t order, ParentTally& tally);
    static void countOption(ParentTally& tally, const TCopyGraphNode* parent, uint32_t option, int by);
    // node's copy option was `was`: the tallies that count it follow.
    void copyOptionChanged(const TCopyGraphNode* node, uint32_t was);
    // Links, levels or merge groups changed: every tally is counted anew when next asked for.
    void shapeChanged() { ++m_shapeChanges; }
    static uint64_t mergeKey(const TCopyGraphNode* node) {
        return (uint64_t{node->getBaseId()} << 32) | node->getObjectType();
    }
    // Whether a merge walk for node can find anything: inside mergeObjects, only when another
    // node shares its base id and type and node has not joined a group yet.
    bool mayMerge(const TCopyGraphNode* node) const;
    // Stamps the nodes from which a merge walk for target can reach a node of target's key.
    void stampMergePaths(const TCopyGraphNode* target);

    // The ordered traversal: the walk from each start into the running traversal's sequence.
    struct ReachIndex;
    struct OrderState;
    void traverseOrdered(TCopyGraphNode* start, OrderState& state);
    // The node to copy of node, once per merge group and traversal while one runs.
    TCopyGraphNode* nodeToCopy(TCopyGraphNode* node);
    uint32_t nextOrderStamp();
    // The reachability index for the graph's links as they are now.
    ReachIndex& currentReach();

    using Edge = std::pair<const TCopyGraphNode*, const TCopyGraphNode*>;
    struct EdgeHash {
        uint64_t operator()(const Edge& e) const {
            // The last multiply spreads the child into the high bits the index keeps, so that the
            // many links of one parent do not share a home slot.
            return (rpflat::mixAddress(e.first) ^ (reinterpret_cast<uintptr_t>(e.second) >> 4)) *
                   0xC2B2AE3D27D4EB4Full;
        }
    };

    TRepositoryBase* m_repCopyFrom;      // borrowed
    TRepositoryBase* m_repCopyTo;        // borrowed
    TRepositoryBase* m_globalRepCopyTo;  // borrowed
    RWTValOrderedVector<TCopyNodeList*> m_mergeLists{64};
    TCopyNodeList m_rootGraphNodes{64};
    TCopyNodeList m_allGraphNodes{64};  // owns every node, made in m_nodeChunks
    // The nodes' storage: chunks that double in size up to a limit, so that a graph of a million
    // nodes takes a few hundred allocations instead of a million. Nodes are only ever freed all
    // together (clearGraph), which is what makes this sound.
    struct NodeChunk {
        TCopyGraphNode* nodes;
        size_t capacity;
        size_t used;
    };
    std::vector<NodeChunk> m_nodeChunks;
    std::unique_ptr<TCopyNodeList[]> m_visitLists;
    uint32_t m_sortOrder = SortByMinLevel;
    uint32_t m_expandOption = 0;
    std::unique_ptr<TCopyGraphHash> m_graphHash;

    // While no copy is recorded, the node a walk from the roots finds for an object is the one
    // made for it, so building looks it up here instead of walking the graph for every child.
    rpflat::FlatIndex<const TRepositObject*, TCopyGraphNode*> m_nodeOfObject;
    bool m_copyRecorded = false;
    // How many nodes hold each object as their copy. A walk can find a node by its copy only for
    // an object some node holds: any other object is still found where it was made.
    rpflat::FlatIndex<const TRepositObject*, uint32_t> m_copiesHeld;
    // Parent-child links, so that a node with many children is not searched on every link.
    rpflat::FlatIndex<Edge, char, EdgeHash> m_links;
    // While mergeObjects runs: the nodes that can join a group, per (base id, type), and the stamp
    // of the current walk. A walk then enters only nodes from which such a node can be reached,
    // so merging costs the paths to the candidates, not one pass over the graph per group.
    std::unordered_map<uint64_t, std::vector<TCopyGraphNode*>> m_mergeCandidates;
    bool m_pruneMerge = false;
    uint32_t m_mergeStamp = 0;
    std::vector<TCopyGraphNode*> m_mergeRoots;  // the stamped roots, in root order
    // The running ordered traversal's state (a local of the traversal), or null. The stamps tell
    // the answers cached in the nodes for this traversal and this index from earlier ones.
    OrderState* m_order = nullptr;
    uint32_t m_orderStamp = 0;
    // Which node lies below which, while no link is added (m_linksMade counts them).
    std::unique_ptr<ReachIndex> m_reach;
    uint64_t m_linksMade = 0;
    // The parent tallies of groups with many parents, good while m_tallyShape is m_shapeChanges.
    std::unordered_map<const void*, TallyGroup> m_parentTallies;
    uint64_t m_shapeChanges = 0;
    uint64_t m_tallyShape = 0;
    uint32_t m_tallyStamp = 0;
    static inline std::atomic<uint64_t> s_relativesVisited{0};
    std::unique_ptr<TCopyOptionWatcher> m_optionWatcher;
};
