#pragma once
// A node of the tree of a workflow and the worklets nested in it: one node per workflow or
// worklet, linked to its first nested node and to the next node on its level. The repository
// sends the whole tree in one archive; the folder cache's save builds trees node by node.
// Only the members the caches use are here so far.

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
    // A node owns its first child and its next sibling; sharing them between copies would
    // delete them twice, so nodes are not copied.
    TRepWFlowHierarchy(const TRepWFlowHierarchy&) = delete;
    TRepWFlowHierarchy& operator=(const TRepWFlowHierarchy&) = delete;
    // Deletes the first child's tree and every following sibling with theirs.
    ~TRepWFlowHierarchy() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getId() const { return m_id; }
    uint32_t getTaskType() const { return m_taskType; }
    uint32_t getFirstChildId() const { return m_firstChildId; }
    uint32_t getNextSiblingId() const { return m_nextSiblingId; }
    // The links stay the node's.
    TRepWFlowHierarchy* getFirstChild() const { return m_firstChild; }
    TRepWFlowHierarchy* getNextSibling() const { return m_nextSibling; }
    const QvUString& getName() const { return m_name; }
    // Appends this node and everything linked from it in pre-order: the node, the subtree of its
    // first child, then its next siblings with theirs. The nodes stay the tree's.
    void flatten(RWTValOrderedVector<TRepWFlowHierarchy*>& nodes);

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
