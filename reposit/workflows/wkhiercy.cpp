/*
 * Joins, walks, compares and archives the nodes of a tree kept as first-child and next-sibling
 * links. Each node owns the two nodes it points at, so deleting one frees whatever is reachable
 * through them. A tree either travels nested, through the two link fields of the archive block, or
 * is joined by buildTree from loose nodes by the ids they record; appendChild grows one in memory
 * and keeps ids and pointers in step. flatten, find and buildTree share one walk, with a stack
 * that takes the sibling before the child so that the child's subtree comes off first.
 */
#include "reposit/workflows/wkhiercy.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "reposit/platform/assert/qvassert.h"

QV_IMPLEMENT_SERIAL(TRepWFlowHierarchy, TRepositObject, CLASSID_TRepWFlowHierarchy)

const QvField<TRepWFlowHierarchy> TRepWFlowHierarchy::s_fields[] = {
    {1, &TRepWFlowHierarchy::m_id},
    {2, &TRepWFlowHierarchy::m_taskType},
    {3, &TRepWFlowHierarchy::m_nextSiblingId},
    {4, &TRepWFlowHierarchy::m_firstChildId},
    {8, &TRepWFlowHierarchy::m_name},
    {9, &TRepWFlowHierarchy::m_valueB},
    qvField<&TRepWFlowHierarchy::m_firstChild>(5, qvIfNotEmpty),
    qvField<&TRepWFlowHierarchy::m_nextSibling>(6, qvIfNotEmpty),
    {7, &TRepWFlowHierarchy::m_valueA},
};

TRepWFlowHierarchy::TRepWFlowHierarchy(uint32_t id, uint32_t taskType, uint32_t valueA, const QvUString& name,
                                       uint32_t valueB, uint32_t nextSiblingId, uint32_t firstChildId,
                                       TRepWFlowHierarchy* nextSibling, TRepWFlowHierarchy* firstChild)
    : m_id(id),
      m_taskType(taskType),
      m_nextSiblingId(nextSiblingId),
      m_firstChildId(firstChildId),
      m_firstChild(firstChild),
      m_nextSibling(nextSibling),
      m_valueA(valueA),
      m_name(name),
      m_valueB(valueB) {}

TRepWFlowHierarchy::~TRepWFlowHierarchy() {
    // Nesting grows with the depth of the tree here: the child's destructor deletes its own first
    // child in turn, then clears its level with the loop below.
    delete m_firstChild;
    // The siblings go one by one, so a long level does not nest one destructor per node.
    TRepWFlowHierarchy* next = m_nextSibling;
    m_nextSibling = nullptr;
    while (next != nullptr) {
        TRepWFlowHierarchy* after = next->m_nextSibling;
        // Unhooked before the delete; otherwise the destructor of next would free after as well,
        // and the loop would go on with a freed node.
        next->m_nextSibling = nullptr;
        delete next;
        next = after;
    }
}

// The child must not be null or linked elsewhere, since this node owns it from here on. Siblings
// the child already has come along with it, as its own links are left alone.
void TRepWFlowHierarchy::appendChild(TRepWFlowHierarchy* child) {
    if (m_firstChild == nullptr) {
        m_firstChild = child;
        m_firstChildId = child->m_id;
        return;
    }
    TRepWFlowHierarchy* last = m_firstChild;
    while (last->m_nextSibling != nullptr) last = last->m_nextSibling;
    last->m_nextSibling = child;
    // The id is recorded beside the pointer because both are archived and buildTree relinks by the
    // ids alone.
    last->m_nextSiblingId = child->m_id;
}

void TRepWFlowHierarchy::flatten(RWTValOrderedVector<TRepWFlowHierarchy*>& nodes) {
    // An explicit stack: a long level or a deep tree must not nest one call per node.
    std::vector<TRepWFlowHierarchy*> pending{this};
    while (!pending.empty()) {
        TRepWFlowHierarchy* node = pending.back();
        pending.pop_back();
        nodes.append(node);
        // Pushed first, so it is popped last. If 1 has the children 2 and 3, and 2 has the child
        // 4, the order is 1, 2, 4, 3.
        if (node->m_nextSibling != nullptr) pending.push_back(node->m_nextSibling);
        if (node->m_firstChild != nullptr) pending.push_back(node->m_firstChild);
    }
}

// The search also covers the siblings after this node, not just its subtree, and compares ids
// without the task type.
TRepWFlowHierarchy* TRepWFlowHierarchy::find(uint32_t id) {
    // Pre-order with an explicit stack, as flatten walks.
    std::vector<TRepWFlowHierarchy*> pending{this};
    while (!pending.empty()) {
        TRepWFlowHierarchy* node = pending.back();
        pending.pop_back();
        if (node->m_id == id) return node;
        if (node->m_nextSibling != nullptr) pending.push_back(node->m_nextSibling);
        if (node->m_firstChild != nullptr) pending.push_back(node->m_firstChild);
    }
    return nullptr;
}

void TRepWFlowHierarchy::buildTree(const RWTValOrderedVector<TRepWFlowHierarchy*>& nodes, unsigned from,
                                   unsigned count) {
    // One index of the list instead of a scan per node: a later element replaces an earlier one.
    std::map<std::pair<uint32_t, uint32_t>, TRepWFlowHierarchy*> byKey;
    // count is an end index, not a length: from 2 and count 5 read the elements 2, 3 and 4. A
    // count beyond the list is cut to its size.
    const size_t end = std::min<size_t>(count, nodes.entries());
    for (size_t i = from; i < end; ++i) {
        TRepWFlowHierarchy* node = nodes[i];
        if (!QVASSERT(node != nullptr)) continue;
        byKey[{node->m_taskType, node->m_id}] = node;
    }
    // A node linked twice would have two owners; one linked below itself would never end.
    std::set<const TRepWFlowHierarchy*> linked{this};
    // Claims a node for one owner. An id that is not listed, or a node claimed before, gives null,
    // while the id recorded in the asking node stays as it was.
    auto take = [&](uint32_t taskType, uint32_t id) -> TRepWFlowHierarchy* {
        auto found = byKey.find({taskType, id});
        if (found == byKey.end() || !linked.insert(found->second).second) return nullptr;
        return found->second;
    };
    std::vector<TRepWFlowHierarchy*> pending{this};
    while (!pending.empty()) {
        TRepWFlowHierarchy* node = pending.back();
        pending.pop_back();
        // The sibling is claimed before the child, so a node named by both links becomes the
        // sibling.
        node->m_nextSibling = take(node->m_taskType, node->m_nextSiblingId);
        node->m_firstChild = take(node->m_taskType, node->m_firstChildId);
        if (node->m_nextSibling != nullptr) pending.push_back(node->m_nextSibling);
        if (node->m_firstChild != nullptr) pending.push_back(node->m_firstChild);
    }
}

int TRepWFlowHierarchy::operator==(const TRepositObject& other) const {
    const auto* node = dynamic_cast<const TRepWFlowHierarchy*>(&other);
    return node != nullptr && node->m_id == m_id && node->m_taskType == m_taskType ? 1 : 0;
}

int TRepWFlowHierarchy::operator<(const TRepositObject& other) const {
    const auto* node = dynamic_cast<const TRepWFlowHierarchy*>(&other);
    // There is no order against another class of object: both directions answer 0.
    if (!QVASSERT(node != nullptr)) return 0;
    if (m_taskType != node->m_taskType) return m_taskType < node->m_taskType ? 1 : 0;
    return m_id < node->m_id ? 1 : 0;
}

// The attached worklet is not among s_fields, so that pointer does not travel with the node.
void TRepWFlowHierarchy::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepWFlowHierarchy::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}
