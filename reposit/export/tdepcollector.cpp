#include "reposit/export/tdepcollector.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/reposobj.h"

namespace {

// Dependency kind -> copy-graph child kind.
struct NodeTypeRow {
    uint32_t dependencyType;
    uint32_t nodeType;
};
constexpr NodeTypeRow kNodeTypes[] = {
    {2, 256}, {4096, 256}, {0x4000, 256}, {256, 512}, {8192, 512}, {0x8000, 128},
};

}  // namespace

TDepedencycollector::TDepedencycollector() = default;

void TDepedencycollector::addChild(TRepositObject* object, uint32_t dependencyType) {
    if (!QVASSERT(object)) return;
    if ((m_filter & dependencyType) == 0) return;
    m_children.append(Child{object, dependencyType});
}

TRepositObject* TDepedencycollector::getChildAt(size_t index) const {
    if (!QVASSERT(index < m_children.entries())) return nullptr;
    return m_children[index].object;
}

uint32_t TDepedencycollector::getDependencyTypeAt(size_t index) const {
    if (!QVASSERT(index < m_children.entries())) return 0;
    return m_children[index].type;
}

uint32_t TDepedencycollector::getNodeTypeAt(size_t index) const {
    if (!QVASSERT(index < m_children.entries())) return 0;
    for (const NodeTypeRow& row : kNodeTypes)
        if (row.dependencyType == m_children[index].type) return row.nodeType;
    return 0;
}

int TDepedencycollector::contains(const TRepositObject* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    for (const Child& c : m_children) {
        const TRepositObject* o = c.object;
        if (o->getObjectId() == object->getObjectId() && o->getObjectType() == object->getObjectType() &&
            o->getSubjectId(0) == object->getSubjectId(0) &&
            o->getVersionNumber(0) == object->getVersionNumber(0))
            return 1;
    }
    return 0;
}
