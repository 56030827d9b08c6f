#pragma once
// A node of the tree of a workflow and the worklets nested in it: one node per workflow or
// worklet, linked to its first nested node and to the next node on its level. The repository
// sends the whole tree in one archive, or its nodes as a flat list that buildTree links; the
// folder cache's save builds trees node by node.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/workflows/wfclassids.h"

class TWorkflow;

class TRepWFlowHierarchy : public TRepositObject {
    QV_DECLARE_SERIAL(TRepWFlowHierarchy)

  public:
    TRepWFlowHierarchy() = default;
    // The node takes nextSibling and firstChild over (either may be null). valueA and valueB are
    // carried for the repository server and not read here.
    TRepWFlowHierarchy(uint32_t id, uint32_t taskType, uint32_t valueA, const QvUString& name,
                       uint32_t valueB, uint32_t nextSiblingId, uint32_t firstChildId,
                       TRepWFlowHierarchy* nextSibling, TRepWFlowHierarchy* firstChild);
    // A node owns its first child and its next sibling; sharing them between copies would
    // delete them twice, so nodes are not copied.
    TRepWFlowHierarchy(const TRepWFlowHierarchy&) = delete;
    TRepWFlowHierarchy& operator=(const TRepWFlowHierarchy&) = delete;
    // Deletes the first child's tree and every following sibling with theirs.
    ~TRepWFlowHierarchy() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Nodes are one when id and task type are; they order by task type, then id.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;

    uint32_t getId() const { return m_id; }
    uint32_t getTaskType() const { return m_taskType; }
    uint32_t getFirstChildId() const { return m_firstChildId; }
    uint32_t getNextSiblingId() const { return m_nextSiblingId; }
    // The links stay the node's.
    TRepWFlowHierarchy* getFirstChild() const { return m_firstChild; }
    TRepWFlowHierarchy* getNextSibling() const { return m_nextSibling; }
    const QvUString& getName() const { return m_name; }
    // The in-memory worklet the node stands for, or null; not owned.
    TWorkflow* getAttachedWorkflow() const { return m_worklet; }
    uint32_t getValueA() const { return m_valueA; }
    uint32_t getValueB() const { return m_valueB; }
    // Appends this node and everything linked from it in pre-order: the node, the subtree of its
    // first child, then its next siblings with theirs. The nodes stay the tree's.
    void flatten(RWTValOrderedVector<TRepWFlowHierarchy*>& nodes);
    // The first node with that id in pre-order from this node, or null.
    TRepWFlowHierarchy* find(uint32_t id);
    // Links this node, and in turn each node it links, to its next sibling and first child among
    // nodes[from] to nodes[count - 1]: the last element of the node's own task type whose id is
    // the one the node records. The tree then owns the nodes it linked; the others stay the
    // caller's. Links this node held before are dropped, not deleted (they are expected among
    // nodes). A node is linked once at most, so a list whose ids loop cannot make a cycle.
    void buildTree(const RWTValOrderedVector<TRepWFlowHierarchy*>& nodes, unsigned from, unsigned count);

  protected:
    // Links child (then owned) after this node's last child, recording its id in the link.
    void appendChild(TRepWFlowHierarchy* child);

    uint32_t m_id = 0;
    uint32_t m_taskType = 0;
    uint32_t m_nextSiblingId = 0;
    uint32_t m_firstChildId = 0;
    TRepWFlowHierarchy* m_firstChild = nullptr;   // owned
    TRepWFlowHierarchy* m_nextSibling = nullptr;  // owned
    uint32_t m_valueA = 0;
    QvUString m_name;
    uint32_t m_valueB = 0;
    TWorkflow* m_worklet = nullptr;  // the in-memory worklet the node stands for; not owned

  private:
    static const QvField<TRepWFlowHierarchy> s_fields[];
};
