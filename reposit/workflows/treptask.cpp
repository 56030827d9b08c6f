#include "reposit/workflows/treptask.h"

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"

TOwnedAttrTree::TOwnedAttrTree(const TOwnedAttrTree& other)
    : m_root(other.m_root != nullptr ? other.m_root->copy() : nullptr) {}

TOwnedAttrTree& TOwnedAttrTree::operator=(const TOwnedAttrTree& other) {
    if (this != &other) reset(other.m_root != nullptr ? other.m_root->copy() : nullptr);
    return *this;
}

TOwnedAttrTree::~TOwnedAttrTree() {
    delete m_root;
}

void TOwnedAttrTree::reset(TRepObjectAttr* root) {
    if (root == m_root) return;
    delete m_root;
    m_root = root;
}

int TRepTask::deepFetch(unsigned /*flags*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int TRepTask::updateObject(const TUpdateObjectContext* /*context*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

void TRepTask::propagateParentID(uint32_t /*parentId*/, uint32_t /*parentVersion*/, int /*flag*/) {
    qvassert(__FILE__, __LINE__);
}

void TRepTask::propagateRefTime(uint32_t /*refTime*/) {
    qvassert(__FILE__, __LINE__);
}
