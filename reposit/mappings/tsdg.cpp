#include "reposit/mappings/tsdg.h"

#include <algorithm>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/mappings/tsdgnode.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

enum : uint32_t { kTarget = 2, kJoiner = 12, kCustom = 97 };
enum : int { MSG_SERIAL_JOINER_INPUTS = 1814, MSG_CONCURRENT_INPUTS = 1815 };

bool isQualifier(const TWidgetInstance* instance) {
    return instance->isDSQWidget() || instance->isGeneratedDSQ();
}

std::vector<TWidgetInstance*> instancesOf(const TSourceDependencyGraph::NodeList& nodes) {
    std::vector<TWidgetInstance*> out;
    out.reserve(nodes.size());
    for (const TSourceDependencyNode* n : nodes) out.push_back(n->getInstance());
    return out;
}

}  // namespace

TSourceDependencyGraph::TSourceDependencyGraph(TGraph* graph, int32_t loadOrder, int serialMode)
    : m_graph(graph), m_loadOrder(loadOrder), m_serialMode(serialMode) {
    m_root = new TSourceDependencyNode(nullptr);
    m_nodes.push_back(m_root);
}

TSourceDependencyGraph::~TSourceDependencyGraph() {
    for (TSourceDependencyNode* n : m_nodes) delete n;
}

int TSourceDependencyGraph::build() {
    if (!QVASSERT(m_graph != nullptr)) return -1;
    RWTValOrderedVector<TNode*> targets(64);
    m_graph->getTargetNodes(targets, static_cast<uint32_t>(m_loadOrder));
    QVASSERT(!targets.isEmpty());
    std::vector<TNode*> path;
    NodeList parents;
    for (TNode* target : targets) {
        parents.assign(1, m_root);
        visit(target, parents, path, 0);
        parents.clear();
        QVASSERT(path.empty());
        path.clear();
    }
    return m_cyclic ? -1 : 0;
}

TSourceDependencyGraph::NodeList TSourceDependencyGraph::visit(TNode* node, const NodeList& parents,
                                                               std::vector<TNode*>& path, int serial) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getInstance() != nullptr)) return {};
    // Coming back into a node the walk is inside: the flow loops back and has no order.
    if (!m_inside.insert(node).second) {
        m_cyclic = 1;
        return {};
    }
    TWidgetInstance* instance = node->getInstance();
    const uint32_t type = instance->getWidgetType();
    NodeList result;
    if (isQualifier(instance)) {
        result = visitSource(node, parents, path, serial);
    } else if (type == kTarget) {
        NodeList own(parents);
        visitTarget(node, own, path);
    } else if (type == kJoiner && m_serialMode) {
        result = visitSerialJoiner(node, parents, path, serial);
    } else if (type == kCustom || type == kJoiner) {
        result = visitConcurrentInputs(node, parents, path, serial);
    }
    m_inside.erase(node);
    return result;
}

TSourceDependencyGraph::NodeList TSourceDependencyGraph::visitSource(TNode* node, const NodeList& parents,
                                                                     std::vector<TNode*>& path, int serial) {
    QVASSERT(node->getBcount() == 0);
    TSourceDependencyNode* source = findOrAddSourceNode(node->getInstance());
    bool dependsAlready = false;
    if (serial) {
        const bool hadPaths = !source->getPathList().empty();
        dependsAlready = source->mergePath(path) == 1;
        if (!hadPaths && !source->getPathList().empty()) m_withPaths.push_back(source);
    }
    if (!dependsAlready)
        for (TSourceDependencyNode* parent : parents) addSourceDependency(parent, source);
    return {source};
}

void TSourceDependencyGraph::visitTarget(TNode* node, NodeList& parents, std::vector<TNode*>& path) {
    QVASSERT(parents.size() == 1 && parents[0] == m_root);
    // A copy: the visit below never changes the target's own edges, but stays safe if it did.
    const std::vector<TNode*> inputs(node->getBackEdges().begin(), node->getBackEdges().end());
    for (TNode* input : inputs) {
        clearPaths();
        const NodeList sources = visit(input, parents, path, 0);
        if (!m_cyclic) QVASSERT(!sources.empty());
        QVASSERT(path.empty());
        parents.assign(1, m_root);
    }
}

TSourceDependencyGraph::NodeList TSourceDependencyGraph::visitSerialJoiner(TNode* node,
                                                                           const NodeList& parents,
                                                                           std::vector<TNode*>& path,
                                                                           int serial) {
    TNode* master = node->getJoinerMasterNode();
    if (!QVASSERT(node->getBcount() == 2) || !QVASSERT(master != nullptr)) return {};
    TNode* first = node->getBackEdges()[0];
    TNode* second = node->getBackEdges()[1];
    TNode* detail = first == master ? second : first;
    path.push_back(node);
    const NodeList masters = visit(master, parents, path, 1);
    const NodeList details = visit(detail, masters, path, first == second ? 1 : serial);
    path.pop_back();
    if (!hasInputRecord(node->getInstance()))
        addInputRecord(node->getInstance(), {instancesOf(masters), instancesOf(details)});
    return details;
}

TSourceDependencyGraph::NodeList TSourceDependencyGraph::visitConcurrentInputs(TNode* node,
                                                                               const NodeList& parents,
                                                                               std::vector<TNode*>& path,
                                                                               int serial) {
    if (!QVASSERT(node->getBcount() != 0)) return {};
    NodeList gathered;
    std::unordered_set<TSourceDependencyNode*> seen;
    const std::vector<TNode*> inputs(node->getBackEdges().begin(), node->getBackEdges().end());
    for (TNode* input : inputs)
        for (TSourceDependencyNode* n : visit(input, parents, path, serial))
            if (seen.insert(n).second) gathered.push_back(n);
    addPeers(gathered);
    if (!hasInputRecord(node->getInstance())) addInputRecord(node->getInstance(), {instancesOf(gathered)});
    return gathered;
}

TSourceDependencyNode* TSourceDependencyGraph::findSourceNode(TWidgetInstance* instance) const {
    auto it = m_byInstance.find(instance);
    return it != m_byInstance.end() ? it->second : nullptr;
}

TSourceDependencyNode* TSourceDependencyGraph::findOrAddSourceNode(TWidgetInstance* instance) {
    TSourceDependencyNode*& node = m_byInstance[instance];
    if (node == nullptr) {
        node = new TSourceDependencyNode(instance);
        m_nodes.push_back(node);
    }
    return node;
}

void TSourceDependencyGraph::addSourceDependency(TSourceDependencyNode* parent,
                                                 TSourceDependencyNode* child) {
    parent->addSuccessor(child);
}

void TSourceDependencyGraph::addPeers(const NodeList& nodes) {
    for (TSourceDependencyNode* a : nodes)
        for (TSourceDependencyNode* b : nodes)
            if (a != b) a->addPeer(b);
}

int TSourceDependencyGraph::hasInputRecord(TWidgetInstance* instance) const {
    return m_recordIds.count(instance->getObjectId()) != 0 ? 1 : 0;
}

void TSourceDependencyGraph::addInputRecord(TWidgetInstance* instance,
                                            std::vector<std::vector<TWidgetInstance*>> lists) {
    m_recordIds.insert(instance->getObjectId());
    m_inputRecords.push_back(InputRecord{instance, std::move(lists)});
}

void TSourceDependencyGraph::clearPaths() {
    for (TSourceDependencyNode* n : m_withPaths) n->clearPathList();
    m_withPaths.clear();
}

int TSourceDependencyGraph::assignLevels() {
    return m_root->assignLevel(0, 1, m_maxLevel);
}

size_t TSourceDependencyGraph::collectLevels(std::vector<std::pair<TWidgetInstance*, int32_t>>& out) const {
    for (const TSourceDependencyNode* n : m_nodes)
        if (n->getLevel() != 0) out.emplace_back(n->getInstance(), n->getLevel());
    return m_nodes.size();
}

int TSourceDependencyGraph::hasPeerNodes() const {
    for (const TSourceDependencyNode* n : m_nodes)
        if (!n->getPeers().empty()) return 1;
    return 0;
}

void TSourceDependencyGraph::reportInputRecords(QvUString& text) const {
    for (const InputRecord& record : m_inputRecords) {
        const bool serialJoiner = m_serialMode && record.instance->getWidgetType() == kJoiner;
        if (serialJoiner) QVASSERT(record.lists.size() == 2);
        QvUString line = QvUString::format(
            qvGetMsg(serialJoiner ? MSG_SERIAL_JOINER_INPUTS : MSG_CONCURRENT_INPUTS).c_str(),
            record.instance->getInstanceName().c_str());
        for (const auto& list : record.lists) {
            line += QvUString(u"[");
            for (size_t i = 0; i < list.size(); ++i) {
                if (i != 0) line += QvUString(u" ");
                line += list[i]->getInstanceName();
            }
            line += QvUString(serialJoiner ? u"] " : u"]");
        }
        line += QvUString(u"\n");
        text += line;
    }
}
