#include "reposit/workflows/wkhiercy.h"

#include <vector>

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

TRepWFlowHierarchy::~TRepWFlowHierarchy() {
    delete m_firstChild;
    // The siblings go one by one, so a long level does not nest one destructor per node.
    TRepWFlowHierarchy* next = m_nextSibling;
    m_nextSibling = nullptr;
    while (next != nullptr) {
        TRepWFlowHierarchy* after = next->m_nextSibling;
        next->m_nextSibling = nullptr;
        delete next;
        next = after;
    }
}

void TRepWFlowHierarchy::appendChild(TRepWFlowHierarchy* child) {
    if (m_firstChild == nullptr) {
        m_firstChild = child;
        m_firstChildId = child->m_id;
        return;
    }
    TRepWFlowHierarchy* last = m_firstChild;
    while (last->m_nextSibling != nullptr) last = last->m_nextSibling;
    last->m_nextSibling = child;
    last->m_nextSiblingId = child->m_id;
}

void TRepWFlowHierarchy::flatten(RWTValOrderedVector<TRepWFlowHierarchy*>& nodes) {
    // An explicit stack: a long level or a deep tree must not nest one call per node.
    std::vector<TRepWFlowHierarchy*> pending{this};
    while (!pending.empty()) {
        TRepWFlowHierarchy* node = pending.back();
        pending.pop_back();
        nodes.append(node);
        if (node->m_nextSibling != nullptr) pending.push_back(node->m_nextSibling);
        if (node->m_firstChild != nullptr) pending.push_back(node->m_firstChild);
    }
}

void TRepWFlowHierarchy::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepWFlowHierarchy::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}
