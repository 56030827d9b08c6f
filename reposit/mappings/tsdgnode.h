#pragma once
// One source qualifier of a load-order group in its source dependency graph: the qualifiers
// that must start after it, those that must start together with it, and the level it gets.

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

class TNode;
class TWidgetInstance;

class TSourceDependencyNode {
  public:
    // instance: a qualifier-like instance (borrowed), or null for the root standing for the start.
    explicit TSourceDependencyNode(TWidgetInstance* instance);
    virtual ~TSourceDependencyNode() = default;
    TSourceDependencyNode(const TSourceDependencyNode&) = delete;
    TSourceDependencyNode& operator=(const TSourceDependencyNode&) = delete;

    TWidgetInstance* getInstance() const { return m_instance; }
    int32_t getLevel() const { return m_level; }
    const std::vector<TSourceDependencyNode*>& getSuccessors() const { return m_successors; }
    const std::vector<TSourceDependencyNode*>& getPeers() const { return m_peers; }
    const std::vector<TNode*>& getPathList() const { return m_pathList; }
    void clearPathList() {
        m_pathList.clear();
        m_inPath.clear();
    }

    // Each once; a node is never its own peer.
    void addSuccessor(TSourceDependencyNode* node);
    void addPeer(TSourceDependencyNode* node);
    // -1 when the walk comes back into a node it is still inside (a cycle), else 0.
    int assignLevel(int32_t level, int followPeers, int32_t& maximum);
    // 1 when a joiner of path is already in the node's path list; the new ones are added anyway.
    int mergePath(const std::vector<TNode*>& path);

  private:
    TWidgetInstance* m_instance;  // not owned
    std::vector<TSourceDependencyNode*> m_successors;
    std::vector<TSourceDependencyNode*> m_peers;
    // Membership of the two lists: the root alone may have every qualifier of a group as
    // successor, and searching the list at each addition made wide groups quadratic. A short
    // list is searched instead. The peer set is rebuilt when it has fallen behind the list,
    // since the graph fills the peers of its nodes in bulk (see below).
    std::unordered_set<const TSourceDependencyNode*> m_successorSet;
    std::unordered_set<const TSourceDependencyNode*> m_peerSet;
    static constexpr size_t kSetFrom = 8;

    // The inputs of a concurrent transformation are paired all with all, so the peers of a
    // nested one are quadratic in number; a set look-up per pair cost far more than the pair. The
    // graph appends them unchecked and drops repeats with one pass over a list once it has
    // doubled, and over every list before the build ends, keeping each first occurrence.
    friend class TSourceDependencyGraph;
    uint32_t m_index = 0;       // position in the graph's node list
    size_t m_peersChecked = 0;  // leading peers known to hold no repeats
    int32_t m_level = -1;
    int m_visiting = 0;
    std::vector<TNode*> m_pathList;
    // Membership of m_pathList, so that merging a long path stays linear in its length.
    std::unordered_set<const TNode*> m_inPath;
};
