/*
 * Gathers the objects that an object reports through getDependents, then answers questions about
 * them by position, type, name or identity. addChild filters by kind bits and stores the pointer
 * in report order beside a hashed identity, which contains reads instead of walking the list. The
 * static look-ups run a temporary collector over an object and pick one child. Children are
 * borrowed throughout, so a result stays usable after its collector is gone.
 */
#include "reposit/export/tdepcollector.h"

#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"

namespace {

// Dependency kind -> copy-graph child kind.
struct NodeTypeRow {
    uint32_t dependencyType;
    // The second table uses this column for another dependency kind, not for a child kind.
    uint32_t nodeType;
};
constexpr NodeTypeRow kNodeTypes[] = {
    {2, 256}, {4096, 256}, {0x4000, 256}, {256, 512}, {8192, 512}, {0x8000, 128},
};

// Dependency kind of an object -> dependency kind of the instance that refers to it.
constexpr NodeTypeRow kCollectorInstanceTypes[] = {
    {1, 2},
    {4, 8},
    {2048, 4096},
    {8192, 16384},
};

}  // namespace

TDepedencycollector::TDepedencycollector() = default;

void TDepedencycollector::addChild(TRepositObject* object, uint32_t dependencyType) {
    if (!QVASSERT(object)) return;
    // One shared bit is enough: kind 8 is dropped under the default 0xFF07, while 4096 passes.
    if ((m_filter & dependencyType) == 0) return;
    s_childrenAdded.fetch_add(1, std::memory_order_relaxed);
    m_children.append(Child{object, dependencyType});
    // The identity is taken now, so an id or version changed later is not seen by contains.
    // Duplicates stay in both the list and the multiset.
    m_identities.insert(identityOf(object));
}

TDepedencycollector::Identity TDepedencycollector::identityOf(const TRepositObject* object) {
    return Identity{object->getObjectId(), object->getObjectType(), object->getSubjectId(0),
                    object->getVersionNumber(0)};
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
    // Kinds without a row, such as 1, count as parts.
    return 0;
}

int TDepedencycollector::contains(const TRepositObject* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    return m_identities.count(identityOf(object)) != 0 ? 1 : 0;
}

TRepositObject* TDepedencycollector::getChild(uint32_t objectType) const {
    for (const Child& c : m_children)
        if (c.object->getObjectType() == objectType) return c.object;
    return nullptr;
}

TRepositObject* TDepedencycollector::getChild(TRepositObject* object, uint32_t dependencyType) {
    if (!QVASSERT(object != nullptr && dependencyType != 0)) return nullptr;
    TDepedencycollector collector;
    collector.setFilter(dependencyType);
    object->getDependents(&collector);
    return collector.getNoChildren() != 0 ? collector.getChildAt(0) : nullptr;
}

TRepositObject* TDepedencycollector::getChildByName(TRepositObject* object, uint32_t dependencyType,
                                                    const QvUString& name, uint32_t objectType,
                                                    const QvUString& extraName) {
    // A zero dependencyType is not refused here, but as a filter it records nothing, so the answer
    // is null.
    if (!QVASSERT(object != nullptr && objectType != 0 && !name.isEmpty())) return nullptr;
    TDepedencycollector collector;
    collector.setFilter(dependencyType);
    object->getDependents(&collector);
    for (const Child& c : collector.m_children) {
        TRepositObject* child = c.object;
        if (child->getObjectType() == objectType && child->getDispName().equalsIgnoreCase(name) &&
            child->getExtraName().equalsIgnoreCase(extraName))
            return child;
    }
    return nullptr;
}

uint32_t TDepedencycollector::getInstanceDepTypeFromDepType(uint32_t dependencyType) {
    for (const NodeTypeRow& row : kCollectorInstanceTypes)
        if (row.dependencyType == dependencyType) return row.nodeType;
    return 0;
}
