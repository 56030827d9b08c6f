// The mapping's port-level graph: making, finding, linking and freeing its field nodes.

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/validation/tfieldnode.h"

TFieldNode* TLoaderMapping::createNewFieldNode(TWidgetInstance* instance, TTableField* port) {
    return new TFieldNode(instance, port);
}

// Asking twice for the same port and instance gives the same node, so edges added from different
// links gather on one node. The caller's set keeps the new pointer; a null set or instance yields
// null.
TFieldNode* TLoaderMapping::createNode(TWidgetInstance* instance, TTableField* port, FieldNodeSet* nodes,
                                       FieldNodeSet* targetNodes) {
    if (!QVASSERT(nodes != nullptr) || !QVASSERT(instance != nullptr)) return nullptr;
    const FieldNodeKey key(port, instance);
    auto found = nodes->find(key);
    if (found != nodes->end()) return found->second;
    TFieldNode* node = createNewFieldNode(instance, port);
    if (!QVASSERT(node != nullptr)) return nullptr;
    nodes->emplace(key, node);
    // Reached only for a node just made: one already in nodes returns earlier and is not added to
    // targetNodes. Both sets then hold the same pointer.
    if (targetNodes != nullptr && dynamic_cast<TTargetInstance*>(instance) != nullptr)
        targetNodes->emplace(key, node);
    return node;
}

// The edge is recorded at both ends so the graph can be walked either way. A null connector leaves
// the one on the receiving node as it was.
void TLoaderMapping::insertFieldNodeDep(TFieldNode* from, TFieldNode* to, TConnector* connector) {
    if (!QVASSERT(from != nullptr) || !QVASSERT(to != nullptr)) return;
    from->insertFedge(to);
    if (connector != nullptr) to->setConnector(connector);
    to->insertBedge(from);
}

// Looks up without creating, unlike createNode.
TFieldNode* TLoaderMapping::contains(TWidgetInstance* instance, TTableField* port) const {
    if (!QVASSERT(instance != nullptr)) return nullptr;
    auto found = m_fieldNodes.find(FieldNodeKey(port, instance));
    return found != m_fieldNodes.end() ? found->second : nullptr;
}

// Clears marks only; nodes and their edges stay for another walk.
void TLoaderMapping::resetFieldNodes() {
    for (auto& [key, node] : m_fieldNodes) {
        node->unmark();
        node->unmarkCandidate();
    }
}

void TLoaderMapping::clearNodes() {
    // Emptied without deleting, since nodes are freed once, through m_fieldNodes.
    m_targetFieldNodes.clear();
    for (auto& [key, node] : m_fieldNodes) delete node;
    m_fieldNodes.clear();
}
