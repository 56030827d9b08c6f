#pragma once
// Dependency containers: which repository objects of one repository depend on which others.
//
//   TDepContainer   the interface every container answers
//     TDepGraph     one node per object, linked parent (user) to child (used), hung below the
//                   nodes of the folders; global- and local-repository sub-graphs
//     TFlatList     the same records without links
//   TGraphNode      a node of a graph: one record, its parents and children
//     TExportNode   a node of an export graph
//
// A container owns the records it holds; a graph owns its nodes and sub-graphs. Look-ups go
// through tables hashed on a record's folder, type and object id; the table order (bucket by
// bucket, insertion order within a bucket) is the order every listing follows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/primitives/tdepobj.h"

class zostream;
class TRepositoryBase;
class TDepGraph;
class TGraphNodePool;
struct TDepListIndex;
struct LookUpNode_t;

// A table of T pointers in a fixed number of buckets; a bucket keeps its entries in insertion
// order, also after the table is rehashed into another number of buckets. Owns nothing.
//
// The entries sit in one array in insertion order, each bucket chained through it by index, so
// that a table of 100k entries is two arrays rather than a vector per bucket, and a rehash relinks
// the array in one pass. A removed entry leaves a gap until gaps outnumber the entries.
template <class T>
class TDepHashTable {
  public:
    explicit TDepHashTable(uint32_t buckets) { resetBuckets(buckets); }
    TDepHashTable(const TDepHashTable&) = delete;
    TDepHashTable& operator=(const TDepHashTable&) = delete;

    uint32_t buckets() const { return static_cast<uint32_t>(m_heads.size()); }
    size_t entries() const { return m_entries; }
    bool isEmpty() const { return m_entries == 0; }

    void insert(T* item, uint32_t hash) {
        m_slots.push_back({item, hash, kEnd});
        link(static_cast<uint32_t>(m_slots.size() - 1));
        ++m_entries;
    }
    // The first entry of hash's bucket that pred accepts, or null.
    template <class Pred>
    T* find(uint32_t hash, Pred pred) const {
        for (uint32_t i = m_heads[hash % buckets()]; i != kEnd; i = m_slots[i].next)
            if (pred(m_slots[i].item)) return m_slots[i].item;
        return nullptr;
    }
    // The same among the entries stored with that very hash: for a pred that accepts only entries
    // hashing to hash, it saves reading the others' items.
    template <class Pred>
    T* findHashed(uint32_t hash, Pred pred) const {
        for (uint32_t i = m_heads[hash % buckets()]; i != kEnd; i = m_slots[i].next)
            if (m_slots[i].hash == hash && pred(m_slots[i].item)) return m_slots[i].item;
        return nullptr;
    }
    // The entry's slot, found by address in hash's bucket; null when it is not there. Valid until
    // the table next changes.
    T** slotOf(const T* item, uint32_t hash) {
        for (uint32_t i = m_heads[hash % buckets()]; i != kEnd; i = m_slots[i].next)
            if (m_slots[i].item == item) return &m_slots[i].item;
        return nullptr;
    }
    // Takes the entry out, found by address in hash's bucket; false when it is not there.
    [[nodiscard]] bool remove(const T* item, uint32_t hash) { return removeFrom(hash % buckets(), item); }
    // The same without a hash: every bucket is searched.
    bool removeAnywhere(const T* item) {
        for (uint32_t b = 0; b < buckets(); ++b)
            if (removeFrom(b, item)) return true;
        return false;
    }
    // Redistributes every entry over newBuckets buckets, each bucket in insertion order.
    void rehash(uint32_t newBuckets) {
        resetBuckets(newBuckets);
        size_t kept = 0;
        for (Slot& slot : m_slots) {
            if (slot.next == kGap) continue;
            m_slots[kept++] = slot;
        }
        m_slots.resize(kept);
        for (uint32_t i = 0; i < kept; ++i) link(i);
    }
    // Forgets every entry; the bucket count stays.
    void clear() {
        std::vector<Slot>().swap(m_slots);
        resetBuckets(buckets());
        m_entries = 0;
    }
    // Calls f on every entry in table order. f must not change the table.
    template <class F>
    void forEach(F f) const {
        for (uint32_t head : m_heads)
            for (uint32_t i = head; i != kEnd; i = m_slots[i].next) f(m_slots[i].item);
    }
    // Calls f on every entry in the order the entries were inserted, which a rehash keeps. f must
    // not change the table.
    template <class F>
    void forEachInserted(F f) const {
        for (const Slot& slot : m_slots)
            if (slot.next != kGap) f(slot.item);
    }

  private:
    static constexpr uint32_t kEnd = UINT32_MAX;      // no next entry in the bucket
    static constexpr uint32_t kGap = UINT32_MAX - 1;  // a removed entry's slot
    struct Slot {
        T* item;
        uint32_t hash;
        uint32_t next;  // the bucket's next entry, kEnd, or kGap
    };
    void resetBuckets(uint32_t count) {
        if (count == 0) count = 1;
        m_heads.assign(count, kEnd);
        m_tails.assign(count, kEnd);
    }
    // Appends slot i to the end of its bucket's chain.
    void link(uint32_t i) {
        const uint32_t b = m_slots[i].hash % buckets();
        m_slots[i].next = kEnd;
        if (m_tails[b] == kEnd)
            m_heads[b] = i;
        else
            m_slots[m_tails[b]].next = i;
        m_tails[b] = i;
    }
    bool removeFrom(uint32_t b, const T* item) {
        uint32_t previous = kEnd;
        for (uint32_t i = m_heads[b]; i != kEnd; previous = i, i = m_slots[i].next) {
            if (m_slots[i].item != item) continue;
            const uint32_t next = m_slots[i].next;
            if (previous == kEnd)
                m_heads[b] = next;
            else
                m_slots[previous].next = next;
            if (m_tails[b] == i) m_tails[b] = previous;
            m_slots[i] = {nullptr, 0, kGap};
            --m_entries;
            // Closing the gaps once they outnumber the entries keeps a removal constant on average.
            const size_t gaps = m_slots.size() - m_entries;
            if (gaps > 64 && gaps > m_entries) rehash(buckets());
            return true;
        }
        return false;
    }

    std::vector<Slot> m_slots;  // insertion order, with gaps
    std::vector<uint32_t> m_heads, m_tails;
    size_t m_entries = 0;
};

// ---- the container interface ----

class TDepContainer : public TObject {
    QV_DECLARE_SERIAL(TDepContainer)

  public:
    TDepContainer() = default;
    TDepContainer(const TDepContainer&) = delete;
    TDepContainer& operator=(const TDepContainer&) = delete;
    ~TDepContainer() override = default;

    // An empty record of its own: the kinds of container write theirs after it.
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // 1 a graph, 0 a flat list.
    virtual int containerType() const = 0;
    virtual int isEmpty() const = 0;
    // The container's record equal to the probe, or null; the container keeps it.
    virtual TDependency* findObject(const TDependency* probe) const = 0;
    // The same whatever the probe's version; the probe's version is changed while the call runs.
    virtual TDependency* findObjectDespiteVersion(const TDependency* probe) const = 0;
    // Takes object when it stores it (the container then owns it); otherwise the caller keeps it.
    [[nodiscard]] virtual int addObject(const TDependency* object, const TDependency* parent) = 0;
    virtual int isParentChildRelation(const TDependency* parent, const TDependency* child) = 0;
    // Appends the records out holds no equal of, in table order; they stay the container's.
    virtual int getAllObjects(RWTPtrOrderedVector<TDependency>* out) const = 0;
    // Hands the records of the given normalised types (all with no list) to out and empties the
    // container; the rest is destroyed.
    virtual int removeAllObjects(RWTPtrOrderedVector<TDependency>* out,
                                 RWTValOrderedVector<uint32_t>* types) = 0;
    // Moves the whole content into target (emptied first), which must be of the same kind.
    virtual void relinguishContainerTo(TDepContainer* target) = 0;
    // Destroys every record keep (may be null) holds no equal of.
    virtual void deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) = 0;
    // The listed records take the place of the equal records held (which are destroyed); the
    // container then owns them. Listed records without an equal stay the caller's.
    virtual void replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) = 0;
    virtual void deleteContainerStructure() = 0;
    virtual void clearContainerStructure() = 0;
    virtual void outputDepContainer(zostream* out, TRepositoryBase* repository) const = 0;
    virtual void removeSessionInstances() = 0;
    virtual void clearNewNodes() = 0;
    virtual void clearVisitedNodes() = 0;
};

// ---- nodes ----

class TGraphNode : public TObject {
    QV_DECLARE_SERIAL(TGraphNode)

  public:
    // The node holds object (may be null) without owning it: the graph owns both.
    explicit TGraphNode(TDependency* object = nullptr);
    TGraphNode(const TGraphNode&) = delete;
    TGraphNode& operator=(const TGraphNode&) = delete;
    // Forgets links and record; destroys neither, except a record it read from an archive while
    // no graph holds it.
    ~TGraphNode() override;

    // A graph makes its nodes in memory of its own pool; every other node comes from the heap.
    // Whoever ends up with a node deletes it as usual, before or after the graph is gone: a pool
    // lives until its graph and every node made in it are gone.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t size, TGraphNodePool* pool);
    static void operator delete(void* p);
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, TGraphNodePool* pool);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations after TObject's, in slot order ----
    virtual void setNewNode(int on) { m_newNode = on ? 1 : 0; }
    virtual int isNewNode() const { return m_newNode; }

    TDependency* getObject() const;
    TDepGraph* getGraph() const { return m_graph; }
    // The records are equal (this node's compared with the other's).
    int operator==(const TGraphNode& other) const;

    // Links child below this node and raises its reference count. No duplicate check.
    void addChildNode(TGraphNode* child);
    // The removal cascade: unlinks child; a child left without parents takes its own children
    // with it, leaves its graph, hands its record to out (destroys it when out is null) and is
    // destroyed.
    void removeChildNode(TGraphNode* child, RWTPtrOrderedVector<TDependency>* out);
    // Detaches the node from the last of its parents that is a folder node.
    void removeFolderParent();
    // Releases everything below the node: each node once, its record handed to out (destroyed
    // when out is null), the node destroyed.
    void cleanChildNodes(RWTPtrOrderedVector<TDependency>* out);

    void getParents(RWTValOrderedVector<TGraphNode*>& out) const;
    void getChildren(RWTValOrderedVector<TGraphNode*>& out) const;
    TGraphNode* getLastParent() const;
    TGraphNode* getLastChild() const;

    // Marks the node and lists it on its graph's visited list.
    void visit();
    int isVisited() const { return m_visited; }
    void clearVisited() { m_visited = 0; }
    void setAllChildrenVisited();
    // Links below the node (recursive: below every node reached, each node counted once).
    uint32_t getNumberOfChildren(int recursive);
    int isIndependentNRObject() const;
    void outputObjects(zostream* out, TRepositoryBase* repository, uint32_t indent);

  private:
    friend class TDepGraph;
    friend class TExportNode;
    friend struct LookUpNode_t;
    static constexpr size_t kUnlisted = static_cast<size_t>(-1);

    int isFolderNode() const;
    int containsParentObject(const TDependency* object) const;
    int containsChildObejct(const TDependency* object) const;
    void addParentNode(const TGraphNode* parent);
    void removeParentNode(TGraphNode* parent);
    // Unlinks child; false (after a report) when the link is not there both ways.
    bool unlinkChild(TGraphNode* child);
    // Where child's first link sits among this node's children, and where parent's first link
    // sits among this node's parents; RW_NPOS when there is none.
    size_t childSlot(const TGraphNode* child) const {
        return linkSlot(m_children, child, child->m_parents, this);
    }
    size_t parentSlot(const TGraphNode* parent) const {
        return linkSlot(m_parents, parent, parent->m_children, this);
    }
    static size_t linkSlot(const RWTValOrderedVector<TGraphNode*>& list, const TGraphNode* item,
                           const RWTValOrderedVector<TGraphNode*>& mirror, const TGraphNode* self);
    void cleanUpNode();
    void removeDuplicateDependents(RWTPtrOrderedVector<TDependency>* out);
    void removeSessionInstance();
    // Leaves the owner graph, if any, and is destroyed; the record is not touched.
    void destroyDetached();

    TDependency* m_object;
    TDepGraph* m_graph = nullptr;
    RWTValOrderedVector<TGraphNode*> m_children{4};
    RWTValOrderedVector<TGraphNode*> m_parents{4};
    int m_visited = 0;
    int m_newNode = 0;
    // Positions on the owner graph's new-node and visited lists, so that a node leaves them in
    // constant time.
    size_t m_newListPos = kUnlisted;
    size_t m_visitedListPos = kUnlisted;
    // The node read its record from an archive and no graph has taken the node into its table:
    // the archive gives every object read one owner, and until then it is the node.
    bool m_ownsObject = false;
    // The node's place among the nodes of the graph whose read links are being settled; a graph
    // checks that the place is its own before it believes it.
    uint32_t m_readSlot = 0;
    // The archive write that has begun this node's record (0: none).
    mutable uint64_t m_writePass = 0;
};

// A node of an export graph: the export state of its record and the numbers the export
// dispatcher orders candidates by.
class TExportNode : public TGraphNode {
    QV_DECLARE_SERIAL(TExportNode)

  public:
    using TGraphNode::TGraphNode;
    ~TExportNode() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getRefCount() const;
    int isFetched() const { return (m_exportFlags & kFetched) ? 1 : 0; }
    int isExported() const { return (m_exportFlags & kExported) ? 1 : 0; }
    int isSkipped() const { return (m_exportFlags & kSkipped) ? 1 : 0; }
    int isDeleted() const { return (m_exportFlags & (kFetched | kExported)) ? 1 : 0; }
    void setSkipped() { m_exportFlags |= kSkipped; }
    void setDeleted() { m_exportFlags |= kFetched | kExported; }
    // Also lowers the number to fetch of every ancestor once.
    void setFetched();
    // Also marks what hangs below, down to reusable worklets; a folder node marks itself only.
    void setExported();
    uint32_t getNodeLevel() const { return m_nodeLevel; }
    uint32_t getNumberOfObjectsTofetch() const { return m_numObjectsToFetch; }
    uint32_t getNumberOfObjectsToDelete() const { return m_numObjectsToDelete; }
    // Each tells the graph's load observers when the load (to fetch less to delete) moves.
    void decrementNumberOfObjectsToFetch();
    void incrementNumberOfObjectsToDelete();
    // Releases one reference of the record; the last but one adds a deletion to the node and to
    // every ancestor once.
    void decrementRefCount();
    // 1 when the node's session was exported with its mapping decoupled (read from its record).
    int isMappingDecoupled() const;
    // Appends to out the children (and, unless stopBelow, their descendants) of the given object
    // type whose exported state is `exported`. The caller clears the visited marks first.
    void getChildNodesByType(RWTValOrderedVector<TExportNode*>* out, uint32_t objectType, int stopBelow,
                             int reusableOnly, int exported);

  private:
    friend class TDepGraph;
    static constexpr uint32_t kFetched = 0x1;
    static constexpr uint32_t kExported = 0x2;
    static constexpr uint32_t kSkipped = 0x4;
    using Operation = void (TExportNode::*)();
    using LookUpTable = TDepHashTable<LookUpNode_t>;

    void buildLookUpHash(LookUpTable* table);
    void calculateIndexesForExportDispatcher(LookUpTable* table);
    void calculateNodeLevels();
    // direction: 1 towards the parents, 2 towards the children, 3 both; each node reached once.
    void propagateChanges(uint32_t direction, Operation operation);
    // The owner graph clears its visited marks, then each parent in order propagates upwards.
    void propagateToParents(Operation operation);

    uint32_t m_numObjectsToFetch = 0;
    uint32_t m_numObjectsToDelete = 0;
    uint32_t m_exportFlags = 0;
    uint32_t m_nodeLevel = 0;
};

// An entry of the look-up table the dispatcher numbers are computed with: a node and the nodes
// whose numbers add to its own. It shares the node's record without owning it.
struct LookUpNode_t : public TExportNode {
    explicit LookUpNode_t(TExportNode* node);
    ~LookUpNode_t() override;
    static uint32_t lookUpNodeHashFunc(const LookUpNode_t& entry);
    // The hash of the entry made for node, and the entry of the table that matches node.
    static uint32_t nodeHash(const TExportNode* node);
    static LookUpNode_t* find(const TDepHashTable<LookUpNode_t>& table, const TExportNode* node);

    TExportNode* m_node;  // not owned
    // Not owning. A leaf's list holds the leaf alone, and there is an entry for every node.
    RWTValOrderedVector<TExportNode*> m_nodes{1};
};

// Told of every node of a graph whose dispatch load changes while an export runs, so that a
// ranking of waiting nodes is kept without a pass over them all.
class TExportLoadObserver {
  public:
    virtual void exportLoadChanged(TExportNode* node) = 0;

  protected:
    ~TExportLoadObserver() = default;
};

// ---- the graph ----

class TDepGraph : public TDepContainer {
    QV_DECLARE_SERIAL(TDepGraph)

  public:
    static constexpr uint32_t kInitialBuckets = 1025;

    // mode 0: a parent uses its children; 1: addObject links in the reverse direction.
    explicit TDepGraph(uint32_t graphMode = 0);
    TDepGraph(const TDepGraph&) = delete;
    TDepGraph& operator=(const TDepGraph&) = delete;
    ~TDepGraph() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int containerType() const override { return 1; }
    int isEmpty() const override;
    TDependency* findObject(const TDependency* probe) const override;
    TDependency* findObjectDespiteVersion(const TDependency* probe) const override;
    [[nodiscard]] int addObject(const TDependency* object, const TDependency* parent) override;
    int isParentChildRelation(const TDependency* parent, const TDependency* child) override;
    int getAllObjects(RWTPtrOrderedVector<TDependency>* out) const override;
    int removeAllObjects(RWTPtrOrderedVector<TDependency>* out,
                         RWTValOrderedVector<uint32_t>* types) override;
    void relinguishContainerTo(TDepContainer* target) override;
    void deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) override;
    void replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) override;
    void deleteContainerStructure() override;
    void clearContainerStructure() override;
    void outputDepContainer(zostream* out, TRepositoryBase* repository) const override;
    void removeSessionInstances() override;
    void clearNewNodes() override;
    void clearVisitedNodes() override;

    // ---- virtual operations after the container's, in slot order ----
    // Merges a node built in another graph into its equal node here.
    virtual void replaceNode(TGraphNode* newNode, RWTPtrOrderedVector<TDependency>* out);
    // Takes a node of this graph out of it; the node and its record are the caller's after.
    virtual void removeNode(TGraphNode* node, RWTPtrOrderedVector<TDependency>* out);

    // Same repository id and type.
    int operator==(const TDepGraph& other) const;

    TGraphNode* findNode(const TDependency* probe) const;
    TGraphNode* findNodeDespiteVersion(const TDependency* probe) const;
    TGraphNode* getFolderNode(uint32_t folderId) const;
    uint32_t getNumberOfFolders() const { return static_cast<uint32_t>(m_folderNodes.entries()); }
    uint32_t getFolderIdByIndex(uint32_t i) const;
    void getAllFolderNodes(RWTValOrderedVector<TGraphNode*>& out) const;

    uint32_t getGraphMode() const { return m_graphMode; }
    void setGraphMode(uint32_t mode) { m_graphMode = mode; }
    uint32_t getRepositId() const { return m_repositId; }
    void setRepositId(uint32_t id) { m_repositId = id; }
    uint32_t getRepositType() const { return m_repositType; }
    void setRepositType(uint32_t type) { m_repositType = type; }

    // The local-repository graph of that repository; with create set, made when missing. Null
    // when this graph is not a global repository's (type 1).
    TDepGraph* findLDRGraph(uint32_t repositId, uint32_t repositType, int create);
    // The graph of what this graph reaches in the global repository; with create set, made
    // (empty, of kind 1) when missing. Owned by this graph.
    TDepGraph* findGDRGraph(int create);
    TDepGraph* getGDRGraph() const { return m_gdrGraph.get(); }
    // The local repositories' graphs in the order they were made (owned by this graph); null when
    // none was made.
    const RWTValOrderedVector<TDepGraph*>* getLDRGraphs() const { return m_ldrGraphs.get(); }
    // A local repository's graph made under a global repository's graph names that graph, so
    // that what the global graph holds already is not built twice; null otherwise. Not owned.
    TDepGraph* getParentGraph() const { return m_parentGraph; }
    // Merges nodes built elsewhere, taking them off the list one by one from the last.
    void appendNewNodes(RWTPtrOrderedVector<TGraphNode>* nodes);
    void addNodeAsVisited(TGraphNode* node);
    uint32_t getNumberOfObjectsInFolder(uint32_t folderId, int recursive) const;
    uint32_t getNumberOfIndependentObjectsInThisGraph(uint32_t mode) const;
    // Empties out (destroying what it held), then appends the non-reusable children of every
    // folder node, folder by folder; they stay the graph's.
    void getIndependentNRObjects(RWTPtrOrderedVector<TDependency>* out);
    // Numbers every export node of the graph for the export dispatcher; run once, before any node
    // is fetched, exported or released.
    void calculateIndexesForExportDispatcher();
    // Observers are borrowed; one added must be removed before this graph is destroyed.
    void addLoadObserver(TExportLoadObserver* observer);
    void removeLoadObserver(TExportLoadObserver* observer);
    void notifyLoadChanged(TExportNode* node) const {
        for (TExportLoadObserver* observer : m_loadObservers) observer->exportLoadChanged(node);
    }

    // Bounds of what a graph read from an archive may hold.
    static constexpr uint32_t kMaxArchivedNodes = 1u << 22;
    // Nodes nested in one another's records when a graph is written: deeper, a node lists only
    // the neighbours written already and the others list it when their turn comes.
    static constexpr int kMaxWriteNesting = 200;

  private:
    friend class TGraphNode;
    friend struct TDepGraphInspector;  // tests walk the node table to check the invariants
    using NodeList = RWTValOrderedVector<TGraphNode*>;

    void addNewNode(TGraphNode* node);
    static bool isLinkedBelow(const TGraphNode* node, const TGraphNode* parentNode);
    void clearNode(TGraphNode* node);
    void setAllNodesVisited();
    static uint32_t graphNodeHashFunc(const TGraphNode& node);

    // A new node of the kind the record asks for, owned by this graph but not yet in its table.
    TGraphNode* makeNode(TDependency* object);
    void addFolderNode(TGraphNode* node);
    // Takes a node of another graph into this one (out of the other's table and lists).
    void adoptNode(TGraphNode* node);
    static void listNode(std::unique_ptr<NodeList>& list, size_t TGraphNode::*pos, TGraphNode* node);
    static void unlistNode(std::unique_ptr<NodeList>& list, size_t TGraphNode::*pos, TGraphNode* node);
    void resetVisited() const;
    // After reading: links that leave the graph are dropped, a link listed on one side only is
    // completed on the other, and the folder list keeps only folder nodes of the table.
    void settleReadLinks(QvArchive& ar);
    void outputGraph(zostream* out, TRepositoryBase* repository, const QvUString& repositoryName) const;
    void removeAllObjectsInto(RWTPtrOrderedVector<TDependency>* out, RWTValOrderedVector<uint32_t>* types,
                              std::vector<TDependency*>& doomed, TDepListIndex& held);
    // Calls f on every sub-graph: the global-repository graph, then the local ones in order.
    template <class F>
    void forEachSubGraph(F f) const;

    std::unique_ptr<NodeList> m_newNodes;
    std::unique_ptr<TDepGraph> m_gdrGraph;
    std::unique_ptr<RWTValOrderedVector<TDepGraph*>> m_ldrGraphs;  // owns the graphs it lists
    TDepGraph* m_parentGraph = nullptr;
    uint32_t m_graphMode;
    uint32_t m_repositId = 0;
    uint32_t m_repositType = 0;
    NodeList m_folderNodes{64};
    std::unique_ptr<TDepHashTable<TGraphNode>> m_nodeTable;  // owns the nodes
    // Where makeNode takes a node's memory from (made with the first node); the graph lets go of
    // it when destroyed, and it goes with the last node made in it.
    TGraphNodePool* m_nodePool = nullptr;
    uint32_t m_numBuckets = kInitialBuckets;
    mutable std::unique_ptr<NodeList> m_visitedNodes;
    // The first folder node of each folder id, so that finding a folder does not walk the list.
    std::unordered_map<uint32_t, TGraphNode*> m_folderIndex;
    std::vector<TExportLoadObserver*> m_loadObservers;
};

// ---- the flat list ----

class TFlatList : public TDepContainer {
    QV_DECLARE_SERIAL(TFlatList)

  public:
    TFlatList();
    TFlatList(const TFlatList&) = delete;
    TFlatList& operator=(const TFlatList&) = delete;
    // Destroys every record held.
    ~TFlatList() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int containerType() const override { return 0; }
    int isEmpty() const override;
    TDependency* findObject(const TDependency* probe) const override;
    TDependency* findObjectDespiteVersion(const TDependency* probe) const override;
    [[nodiscard]] int addObject(const TDependency* object, const TDependency* parent) override;
    int isParentChildRelation(const TDependency*, const TDependency*) override { return 1; }
    int getAllObjects(RWTPtrOrderedVector<TDependency>* out) const override;
    int removeAllObjects(RWTPtrOrderedVector<TDependency>* out,
                         RWTValOrderedVector<uint32_t>* types) override;
    void relinguishContainerTo(TDepContainer* target) override;
    void deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) override;
    void replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) override;
    void deleteContainerStructure() override;
    void clearContainerStructure() override;
    void outputDepContainer(zostream* out, TRepositoryBase* repository) const override;
    void removeSessionInstances() override;
    void clearNewNodes() override {}
    void clearVisitedNodes() override {}

    uint32_t numberOfObjects() const;
    // Takes the records equal to the listed ones out of the list; the caller disposes of them.
    void removeObjectsIn(const RWTPtrOrderedVector<TDependency>* list);

    static uint32_t dependencyHashFunc(const TDependency& object);

  private:
    void insertGrowing(TDependency* object);

    std::unique_ptr<TDepHashTable<TDependency>> m_objectTable;  // owns the records
    uint32_t m_numBuckets = TDepGraph::kInitialBuckets;
};
