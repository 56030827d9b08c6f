#include "reposit/cache/wkltcache.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/workflows/tworkflow.h"

// Written and read as a plain hierarchy node.
QV_IMPLEMENT_SERIAL_PART(TCacheWorkletHierarchy, TRepWFlowHierarchy)

TCacheWorkletHierarchy::~TCacheWorkletHierarchy() {
    m_parent = nullptr;
    m_parentId = 0;
}

void TCacheWorkletHierarchy::initialize(TWorkflow* worklet) {
    if (!QVASSERT(worklet != nullptr)) return;
    m_id = worklet->getObjectId();
    m_taskType = worklet->getObjectType();
    m_worklet = worklet;
}

TWorkflow* TCacheWorkletHierarchy::getWorklet() const {
    // The node's object is typed already; a node never initialised has none.
    QVASSERT(m_worklet != nullptr);
    return m_worklet;
}

TCacheWorkletHierarchy* TCacheWorkletHierarchy::addChildNode(TCacheWorkletHierarchy* child) {
    if (!QVASSERT(child != nullptr)) return nullptr;
    // Linking a node that already heads a level would drop its siblings from every owner.
    if (!QVASSERT(child->m_nextSibling == nullptr)) return nullptr;
    QVASSERT(child->m_id != 0 && child->m_worklet != nullptr);
    child->m_parent = this;
    child->m_parentId = m_id;
    appendChild(child);
    return child;
}

int TCacheWorkletHierarchy::isChild(const TCacheWorkletHierarchy* node) const {
    for (const TRepWFlowHierarchy* c = m_firstChild; c != nullptr; c = c->getNextSibling())
        if (c == node) return 1;
    return 0;
}

int TCacheWorkletHierarchy::isChild(unsigned workletId) const {
    for (const TRepWFlowHierarchy* c = m_firstChild; c != nullptr; c = c->getNextSibling())
        if (c->getId() == workletId) return 1;
    return 0;
}
