#include "reposit/workflows/treptask.h"

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"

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
    REPOSIT_AWAITS("TRepTask::deepFetch");
    return -1;
}

int TRepTask::updateObject(const TUpdateObjectContext* /*context*/) {
    REPOSIT_AWAITS("TRepTask::updateObject");
    return -1;
}

void TRepTask::propagateParentID(uint32_t /*parentId*/, uint32_t /*parentVersion*/, int /*flag*/) {
    REPOSIT_AWAITS("TRepTask::propagateParentID");
}

void TRepTask::propagateRefTime(uint32_t /*refTime*/) {
    REPOSIT_AWAITS("TRepTask::propagateRefTime");
}
