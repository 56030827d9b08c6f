/*
 * Stores a directed graph as nodes that list their neighbours at both ends, and answers questions
 * about order, cycles and reachability over it. The walks share state kept in the nodes: a level
 * above 0 means already seen, and a hidden node is neither entered nor passed through. Marks
 * outlive a walk, so one that does not reset by itself needs a reset before it. The depth-first
 * walks fill m_finishOrder, which topologicalOrder reads backwards, while topologicalSort works
 * from predecessor counts and looks at neither levels nor visibility.
 */
#include "reposit/workflows/tflowgph.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>
#include <utility>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/workflows/taskinst.h"

namespace {

// Takes out the first match and keeps the order of the rest. A node that is not in the list trips
// the assertion and leaves the list as it was.
void removeOne(std::vector<TWorkflowNode*>& list, TWorkflowNode* node) {
    auto it = std::find(list.begin(), list.end(), node);
    if (!QVASSERT(it != list.end())) return;
    list.erase(it);
}

TWorkflowNode* tflowgphFirstOf(const std::vector<TWorkflowNode*>& list, const TTaskInstance* instance) {
    for (TWorkflowNode* node : list)
        if (node->getInstance() == instance) return node;
    return nullptr;
}

}  // namespace

TWorkflowNode::TWorkflowNode(TTaskInstance* instance, int level, int visibility)
    : m_instance(instance), m_level(level), m_visibility(visibility) {
    QVASSERT(instance != nullptr);
}

void TWorkflowNode::insertFedge(TWorkflowNode* node) {
    if (QVASSERT(node != nullptr)) m_successors.push_back(node);
}

void TWorkflowNode::insertBedge(TWorkflowNode* node) {
    if (QVASSERT(node != nullptr)) m_predecessors.push_back(node);
}

void TWorkflowNode::deleteFedge(TWorkflowNode* node) {
    removeOne(m_successors, node);
}

void TWorkflowNode::deleteBedge(TWorkflowNode* node) {
    removeOne(m_predecessors, node);
}

TWorkflowNode* TWorkflowNode::findFnode(const TTaskInstance* instance) const {
    return tflowgphFirstOf(m_successors, instance);
}

TWorkflowNode* TWorkflowNode::findBnode(const TTaskInstance* instance) const {
    return tflowgphFirstOf(m_predecessors, instance);
}

void TFlowGraph::addNode(TWorkflowNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    // The same instance may be added more than once; each node then joins the same bucket of
    // m_byInstance, and findNode answers with the earliest.
    m_nodes.push_back(node);
    m_byInstance[node->getInstance()].push_back(node);
}

// The sorted list, the finishing order, the queue and the index borrow the pointers deleted here,
// so all of them are emptied together; one left filled would dangle.
void TFlowGraph::clear() {
    for (TWorkflowNode* node : m_nodes) delete node;
    m_nodes.clear();
    m_byInstance.clear();
    m_sortedNodes.clear();
    m_finishOrder.clear();
    m_queue.clear();
}

TWorkflowNode* TFlowGraph::findNode(const TTaskInstance* instance) const {
    auto it = m_byInstance.find(instance);
    // front() needs a non-empty bucket. Buckets are created in addNode, which pushes a node at
    // once, and they disappear together in clear.
    return it == m_byInstance.end() ? nullptr : it->second.front();
}

void TFlowGraph::findNodes(std::vector<TWorkflowNode*>& out, const TTaskInstance* instance) const {
    out.clear();
    auto it = m_byInstance.find(instance);
    if (it != m_byInstance.end()) out = it->second;
}

int TFlowGraph::makeInvisible(const TTaskInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    TWorkflowNode* node = findNode(instance);
    if (node == nullptr) return 0;
    // Where an instance has several nodes, the first one is hidden and the others stay visible.
    node->setVisibility(0);
    return 1;
}

int TFlowGraph::insertEdge(const TTaskInstance* from, const TTaskInstance* to) {
    TWorkflowNode* fromNode = findNode(from);
    TWorkflowNode* toNode = findNode(to);
    if (!QVASSERT(fromNode != nullptr && toNode != nullptr)) return 0;
    int changed = 0;
    // Each end is checked on its own, so an edge known at one end is completed instead of doubled.
    // Inserting a to b twice returns 1, then 0, and b still counts one predecessor, which
    // topologicalSort needs to bring its count down to zero.
    if (fromNode->findFnode(to) == nullptr) {
        fromNode->insertFedge(toNode);
        changed = 1;
    }
    if (toNode->findBnode(from) == nullptr) {
        toNode->insertBedge(fromNode);
        changed = 1;
    }
    return changed;
}

void TFlowGraph::deleteEdge(const TTaskInstance* from, const TTaskInstance* to) {
    TWorkflowNode* fromNode = findNode(from);
    TWorkflowNode* toNode = findNode(to);
    if (!QVASSERT(fromNode != nullptr && toNode != nullptr)) return;
    // Both ends go together: a predecessor entry left behind would keep the target's count in
    // topologicalSort from reaching zero.
    fromNode->deleteFedge(toNode);
    toNode->deleteBedge(fromNode);
}

void TFlowGraph::reset() {
    resetExceptVisibility();
    for (TWorkflowNode* node : m_nodes) node->setVisibility(1);
}

void TFlowGraph::resetExceptVisibility() {
    for (TWorkflowNode* node : m_nodes) {
        node->setLevel(0);
        node->setRootMark(0);
        // A depth-first walk that stops at a cycle leaves its path flagged, and the next walk
        // would take those flags for a cycle of its own.
        node->setOnPath(0);
    }
}

void TFlowGraph::getConcatenatedNodes(std::vector<TWorkflowNode*>& out) const {
    out.clear();
    for (TWorkflowNode* node : m_nodes)
        if (node->getBcount() > 1) out.push_back(node);
}

void TFlowGraph::prepareRoots(const std::vector<TTaskInstance*>& instances) {
    auto mark = [](TWorkflowNode* node) {
        // Level 1 makes isRoot true, but it also makes the node count as seen, so a walk that is
        // not preceded by a reset passes over the marked roots.
        node->setLevel(1);
        node->setRootMark(1);
    };
    if (instances.empty()) {
        // A node without any edge is not marked: it has no successors, but no predecessors either.
        for (TWorkflowNode* node : m_nodes)
            if (node->getFcount() == 0 && node->getBcount() > 0) mark(node);
        return;
    }
    for (TTaskInstance* instance : instances) {
        TWorkflowNode* node = findNode(instance);
        if (QVASSERT(node != nullptr)) mark(node);
    }
}

// A node passes through three states: untouched, on the path with level 0, and finished with level
// 1. Meeting a neighbour in the middle state means the walk has come back to its own path, hence a
// cycle. For edges a-b, a-c and b-c walked forward from a, the finishing order is c, b, a.
int TFlowGraph::dfsVisit(TWorkflowNode* start, int direction) {
    if (!QVASSERT(start != nullptr)) return 0;
    // An explicit stack: a long chain of instances must not exhaust the thread's stack.
    std::vector<std::pair<TWorkflowNode*, size_t>> stack;
    start->setOnPath(1);
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const std::vector<TWorkflowNode*>& around =
            direction != 0 ? node->getSuccessors() : node->getPredecessors();
        if (next < around.size()) {
            // The index moves on before the push below, because emplace_back may relocate the
            // stack and leave node and next dangling. The continue after the push then takes both
            // afresh.
            TWorkflowNode* neighbour = around[next++];
            // The seen test has to precede the path test: finishing a node does not clear its path
            // flag, so a second way to a finished node would otherwise pass for a cycle.
            if (neighbour->isSeen() || !neighbour->isVisible()) continue;
            if (neighbour->isOnPath()) return 1;
            neighbour->setOnPath(1);
            stack.emplace_back(neighbour, 0);
            continue;
        }
        node->setLevel(1);
        m_finishOrder.push_back(node);
        stack.pop_back();
    }
    return 0;
}

int TFlowGraph::dfs(int direction) {
    m_finishOrder.clear();
    // Nodes with a level left from an earlier walk are skipped and missing from the finishing
    // order.
    for (TWorkflowNode* node : m_nodes)
        if (!node->isSeen() && node->isVisible() && dfsVisit(node, direction) != 0) return 1;
    return 0;
}

int TFlowGraph::hasCycle() {
    m_finishOrder.clear();
    for (TWorkflowNode* node : m_nodes)
        if (node->getBcount() == 0 && !node->isSeen() && node->isVisible() && dfsVisit(node, 1) != 0)
            return 1;
    // A visible node no root reaches lies on or behind a ring.
    for (TWorkflowNode* node : m_nodes)
        if (node->isVisible() && !node->isSeen()) return 1;
    return 0;
}

void TFlowGraph::topologicalOrder(std::vector<TTaskInstance*>& out) const {
    // After a complete forward walk, predecessors come before their successors; after a backward
    // one the order is turned round. The result is added behind whatever out already holds.
    for (auto it = m_finishOrder.rbegin(); it != m_finishOrder.rend(); ++it)
        out.push_back((*it)->getInstance());
}

int TFlowGraph::topologicalSort() {
    m_sortedNodes.clear();
    // Predecessors are counted rather than removed, so the edges survive the sort; among the nodes
    // free of predecessors the one added first goes next.
    const size_t count = m_nodes.size();
    std::vector<size_t> waiting(count);
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> free;
    for (size_t i = 0; i < count; ++i) {
        // Every position must be written before the main loop starts, since the loop uses a
        // successor's position as its index into waiting.
        m_nodes[i]->m_position = i;
        waiting[i] = m_nodes[i]->getBcount();
        if (waiting[i] == 0) free.push(i);
    }
    // With a, b, c added in that order and one edge from c to a, b and c start free. The heap
    // yields b, then c, which frees a, so the result is b, c, a. Nodes on a ring, or behind one,
    // keep a count above zero and are not reached, which makes the sorted list shorter than the
    // graph.
    while (!free.empty()) {
        TWorkflowNode* node = m_nodes[free.top()];
        free.pop();
        m_sortedNodes.append(node);
        for (TWorkflowNode* successor : node->getSuccessors()) {
            // A node of another graph may carry any position; it must not be counted down here.
            const size_t at = successor->m_position;
            if (!QVASSERT(at < count && m_nodes[at] == successor)) continue;
            if (--waiting[at] == 0) free.push(at);
        }
    }
    return m_sortedNodes.entries() == m_nodes.size() ? 1 : 0;
}

int TFlowGraph::getNodesUpstream(TWorkflowNode* start, std::vector<TWorkflowNode*>& out, unsigned taskType,
                                 int resetFirst) {
    if (!QVASSERT(start != nullptr)) return 0;
    // reset also makes every node visible again, so a caller that has hidden nodes and wants them
    // left out passes 0.
    if (resetFirst != 0) reset();
    // Seeding the set with what out already holds keeps a node from being listed twice when
    // several walks collect into the same list.
    std::unordered_set<const TWorkflowNode*> listed(out.begin(), out.end());
    m_queue.clear();
    start->setLevel(1);
    m_queue.push_back(start);
    while (!m_queue.empty()) {
        TWorkflowNode* node = m_queue.front();
        m_queue.pop_front();
        for (TWorkflowNode* neighbour : node->getPredecessors()) {
            if (neighbour->isSeen() || !neighbour->isVisible()) continue;
            neighbour->setLevel(node->getLevel() + 1);
            m_queue.push_back(neighbour);
            // The type filter comes after queueing: a node of another type is not listed, yet the
            // walk goes on through it to its predecessors.
            if (taskType != 0 && neighbour->getInstance()->getObjectType() != taskType) continue;
            if (listed.insert(neighbour).second) out.push_back(neighbour);
        }
    }
    return 1;
}

int TFlowGraph::getNodesUpstream(const TTaskInstance* instance, std::vector<TWorkflowNode*>& out,
                                 unsigned taskType, int resetFirst) {
    std::vector<TWorkflowNode*> starts;
    findNodes(starts, instance);
    if (starts.empty()) return 0;
    // The walks gather into one list. With resetFirst 0, levels from one start stay in place, so
    // the next walk stops where an earlier one has been.
    for (TWorkflowNode* node : starts) getNodesUpstream(node, out, taskType, resetFirst);
    return 1;
}

int TFlowGraph::getNodesDownstream(const TTaskInstance* instance, unsigned taskType,
                                   std::vector<TTaskInstance*>& out) {
    TWorkflowNode* start = findNode(instance);
    if (!QVASSERT(start != nullptr)) return 0;
    // Nodes hidden earlier become visible here, so makeInvisible does not narrow this walk.
    reset();
    out.clear();
    m_queue.clear();
    start->setLevel(1);
    m_queue.push_back(start);
    while (!m_queue.empty()) {
        TWorkflowNode* node = m_queue.front();
        m_queue.pop_front();
        for (TWorkflowNode* neighbour : node->getSuccessors()) {
            if (neighbour->isSeen() || !neighbour->isVisible()) continue;
            neighbour->setLevel(node->getLevel() + 1);
            m_queue.push_back(neighbour);
            if (neighbour->getInstance()->getObjectType() == taskType)
                out.push_back(neighbour->getInstance());
        }
    }
    return 1;
}

int TFlowGraph::thereIsAPath(const TTaskInstance* from, const TTaskInstance* to) {
    TWorkflowNode* start = findNode(from);
    TWorkflowNode* target = findNode(to);
    if (!QVASSERT(start != nullptr && target != nullptr)) return 0;
    m_queue.clear();
    start->setLevel(1);
    m_queue.push_back(start);
    while (!m_queue.empty()) {
        TWorkflowNode* node = m_queue.front();
        m_queue.pop_front();
        for (TWorkflowNode* neighbour : node->getSuccessors()) {
            if (!neighbour->isVisible()) continue;
            // Checked before the seen test, so that a ring back to the start is a path to itself.
            if (neighbour->getInstance() == target->getInstance()) return 1;
            if (neighbour->isSeen()) continue;
            neighbour->setLevel(node->getLevel() + 1);
            m_queue.push_back(neighbour);
        }
    }
    return 0;
}

void TFlowGraph::getInputInstances(const TTaskInstance* instance, std::vector<TTaskInstance*>& out) const {
    if (!QVASSERT(instance != nullptr)) return;
    TWorkflowNode* node = findNode(instance);
    if (!QVASSERT(node != nullptr)) return;
    for (TWorkflowNode* predecessor : node->getPredecessors()) out.push_back(predecessor->getInstance());
}

int TFlowGraph::doesLinkExist(const TTaskInstance* from, const TTaskInstance* to) const {
    if (!QVASSERT(from != nullptr && to != nullptr)) return 0;
    TWorkflowNode* fromNode = findNode(from);
    TWorkflowNode* toNode = findNode(to);
    if (fromNode == nullptr || toNode == nullptr) return 0;
    // The target's predecessor list alone decides, which suffices because insertEdge records a
    // link at both ends.
    return toNode->findBnode(from) != nullptr ? 1 : 0;
}
