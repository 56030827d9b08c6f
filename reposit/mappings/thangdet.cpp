/*
 * The verdict is reached by elimination: links are stripped from the graph until a pass changes
 * nothing, and nodes that still have links can hang. removeNonHangLinks serves both entry points,
 * alternating a cascade that peels off loosely tied nodes with a pass over the inputs of joiners
 * left as sinks. canMappingHang strips once; retrieveBlockingWidgets strips again after each
 * instance it lists as non-blocking, until no candidate is left. Both work between beginCheck and
 * endCheck, which set the mode isBlocking reads and bound the life of the cached join algorithms.
 */
#include "reposit/mappings/thangdet.h"

#include <unordered_set>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"

namespace {

enum : int { MSG_MAPPING_CAN_HANG = 1817 };

int readJoinAlgorithm(TNode* node) {
    auto* joiner = dynamic_cast<TJoinerInstance*>(node->getInstance());
    return joiner != nullptr ? joiner->getJoinAlgorithm(0) : 0;
}

// -1 when the node is no custom transformation.
[[nodiscard]] int inputsBlock(TNode* node) {
    auto* custom = dynamic_cast<TMGExternalProcInstance*>(node->getInstance());
    return custom != nullptr ? (custom->GetInputsBlock(0) != 0 ? 1 : 0) : -1;
}

int linkCount(const TNode* node) {
    return node->getFcount() + node->getBcount();
}

// held: the nodes of list. A caller gathering from many nodes into one list keeps one set for
// all of them: building it afresh from the list at every node made many sinks quadratic.
void appendUpstreamOnce(TNode* node, RWTValOrderedVector<TNode*>& list, std::unordered_set<TNode*>& held) {
    if (node == nullptr) return;
    std::vector<TNode*> stack{node};
    while (!stack.empty()) {
        TNode* n = stack.back();
        stack.pop_back();
        // Tested when popped, not when pushed, to keep depth-first order: a node may wait on the
        // stack more than once, and one already held is not descended from again.
        if (!held.insert(n).second) continue;
        list.append(n);
        const auto& back = n->getBackEdges();
        // Pushed last to first, so that the first back edge is followed first.
        for (size_t i = back.entries(); i-- > 0;) stack.push_back(back[i]);
    }
}

}  // namespace

int THangDetection::joinAlgorithm(TNode* node) {
    if (!m_checking) return readJoinAlgorithm(node);
    if (const int* known = m_joinAlgorithms.find(node)) return *known;
    const int algorithm = readJoinAlgorithm(node);
    m_joinAlgorithms.tryEmplace(node, algorithm);
    return algorithm;
}

void THangDetection::beginCheck(TGraph* graph, int retrieveMode) {
    m_graph = graph;
    m_retrieveMode = retrieveMode;
    // Keys are node addresses, which a later graph may reuse, so no entry may carry over.
    m_joinAlgorithms.clear();
    m_checking = true;
}

void THangDetection::endCheck() {
    m_checking = false;
    m_joinAlgorithms.clear();
    m_graph = nullptr;
    m_retrieveMode = 0;
}

// In retrieve mode a joiner, even a sorted merge one, blocks until its instance is listed, and a
// nested loop joiner blocks even then. A custom transformation follows the same pattern: blocking
// inputs block in both modes, others only in retrieve mode while unlisted.
int THangDetection::isBlocking(TNode* node) {
    if (!QVASSERT(node != nullptr)) return 0;
    const bool listed = m_nonBlocking != nullptr && m_nonBlocking->contains(node->getInstance());
    if (node->isJoiner()) {
        const int algorithm = joinAlgorithm(node);
        if (!m_retrieveMode) return algorithm != TJoinerInstance::JOIN_SORTED_MERGE ? 1 : 0;
        if (algorithm == TJoinerInstance::JOIN_NESTED_LOOP) return 1;
        return listed ? 0 : 1;
    }
    if (node->isMGEP()) {
        const int blocks = inputsBlock(node);
        if (blocks == 1) return 1;
        if (!m_retrieveMode || blocks < 0) return 0;
        return listed ? 0 : 1;
    }
    return 0;
}

int THangDetection::canBeNonBlockingWidget(TNode* node) {
    if (!QVASSERT(node != nullptr)) return 0;
    if (node->isMGEP()) return inputsBlock(node) == 0 ? 1 : 0;
    if (node->isJoiner()) return joinAlgorithm(node) == TJoinerInstance::JOIN_SORTED_MERGE ? 1 : 0;
    return 0;
}

// A node with no links gives 0, which lets the cascade in removeLinks run out.
int THangDetection::linksCanBeRemoved(TNode* node) {
    const int links = linkCount(node);
    if (links == 0) return 0;
    return links == 1 || (node->getFcount() == 0 && !isBlocking(node)) ? 1 : 0;
}

// Every node here is a whole-instance node, one per instance: the edge between the two nodes is
// the edge between the two instances.
void THangDetection::removePhysicalLinks(TNode* node, RWTValOrderedVector<TNode*>& list) {
    // Both ends of an edge go together, since link counts are read from either node.
    while (node->getFcount() != 0) {
        TNode* next = node->getForwardEdges()[0];
        list.append(next);
        node->deleteFedge(next);
        next->deleteBedge(node);
    }
    while (node->getBcount() != 0) {
        TNode* prev = node->getBackEdges()[0];
        list.append(prev);
        prev->deleteFedge(node);
        node->deleteBedge(prev);
    }
}

void THangDetection::removeLinks(TNode* node) {
    RWTValOrderedVector<TNode*> touched(64);
    removePhysicalLinks(node, touched);
    // touched grows during the loop, hence the index and the fresh count. With S -> J -> T,
    // stripping T touches J; J's one remaining link goes next and touches S, which has none left,
    // so the cascade ends.
    for (size_t i = 0; i < touched.entries(); ++i)
        if (linksCanBeRemoved(touched[i])) removePhysicalLinks(touched[i], touched);
}

int THangDetection::getWidgetsWithLinks(const RWTValOrderedVector<TNode*>& nodes) const {
    int count = 0;
    for (const TNode* n : nodes)
        if (linkCount(n) != 0) ++count;
    return count;
}

void THangDetection::removeNonHangLinks(RWTValOrderedVector<TNode*>& nodes, int flag) {
    int withLinks = getWidgetsWithLinks(nodes);
    for (;;) {
        for (TNode* n : nodes)
            if (linksCanBeRemoved(n)) removeLinks(n);
        removeNonBlockedWidgetLinks(nodes, flag);
        const int now = getWidgetsWithLinks(nodes);
        // Each removal leaves at least one node without links, so an unchanged count means that
        // the pass removed nothing.
        if (now == 0 || now == withLinks) return;
        withLinks = now;
    }
}

void THangDetection::markAllInputWidgetsAsVisited(TNode* node) {
    if (node == nullptr) return;
    std::vector<TNode*> stack{node};
    node->setVisited(1);
    while (!stack.empty()) {
        TNode* n = stack.back();
        stack.pop_back();
        for (TNode* up : n->getBackEdges()) {
            if (up->isVisited()) continue;
            up->setVisited(1);
            stack.push_back(up);
        }
    }
}

void THangDetection::getAllInputJoinerNodes(TNode* node, RWTValOrderedVector<TNode*>& list) {
    if (node == nullptr) return;
    // The list is searched by set, not by scan, so a wide upstream stays linear.
    std::unordered_set<TNode*> held(list.begin(), list.end());
    appendUpstreamOnce(node, list, held);
}

void THangDetection::removeNonBlockedWidgetLinks(RWTValOrderedVector<TNode*>& nodes, int flag) {
    for (TNode* n : nodes) n->setVisited(0);
    RWTValOrderedVector<TNode*> joinerInputs(64);
    std::unordered_set<TNode*> held;
    for (TNode* n : nodes) {
        if (n->getBcount() == 0 || n->getFcount() != 0) continue;
        if (n->isMGEP()) {
            markAllInputWidgetsAsVisited(n);
        } else if (n->isJoiner()) {
            // The joiner is gathered among its own inputs below, so without this mark it would
            // lose its links. The mark cannot cut another walk short: walks stop at marked nodes,
            // but no back edge leads to a sink.
            n->setVisited(1);
            if (flag && joinAlgorithm(n) == TJoinerInstance::JOIN_SORTED_MERGE)
                markAllInputWidgetsAsVisited(n);
            else
                markAllInputWidgetsAsVisited(n->getJoinerMasterNode());
            appendUpstreamOnce(n, joinerInputs, held);
        }
    }
    RWTValOrderedVector<TNode*> touched(64);
    // Removal waits until every sink has marked its inputs, because one joiner's detail may be
    // another's master. If S is master of J1 and detail of J2, and T the reverse, both get marked
    // and all four links stay; a source feeding only a detail input stays unmarked and loses its
    // links.
    for (TNode* n : joinerInputs)
        if (!n->isVisited()) removePhysicalLinks(n, touched);
}

int THangDetection::canMappingHang(TGraph* graph, zostream* log) {
    if (!QVASSERT(graph != nullptr)) return 0;
    beginCheck(graph, 0);
    RWTValOrderedVector<TNode*> nodes(graph->getAllNodes());
    removeNonHangLinks(nodes, 1);
    int canHang = 0;
    QvUString stuck;
    for (TNode* n : nodes) {
        if (linkCount(n) == 0) continue;
        canHang = 1;
        // Any node with links left sets the result, but only sinks are named in the message.
        if (n->getBcount() != 0 && n->getFcount() == 0) {
            if (!stuck.isEmpty()) stuck += QvUString(u", ");
            stuck += n->getInstance()->getInstanceName();
        }
    }
    endCheck();
    if (canHang && log != nullptr)
        *log << QvUString::format(qvGetMsg(MSG_MAPPING_CAN_HANG).c_str(), stuck.c_str());
    return canHang;
}

void THangDetection::retrieveBlockingWidgets(TGraph* graph, RWTValOrderedVector<TWidgetInstance*>& list,
                                             int flag) {
    if (!QVASSERT(graph != nullptr)) return;
    beginCheck(graph, 1);
    // Instances already in the caller's list count as non-blocking from the first pass.
    m_nonBlocking = &list;
    RWTValOrderedVector<TNode*> nodes(graph->getAllNodes());
    for (;;) {
        const size_t before = list.entries();
        removeNonHangLinks(nodes, flag);
        for (TNode* n : nodes) {
            if (n->getBcount() == 0 || n->getFcount() != 0 || !canBeNonBlockingWidget(n)) continue;
            // A listed instance is not blocking, so its links should have gone already.
            if (!QVASSERT(!list.contains(n->getInstance()))) continue;
            list.append(n->getInstance());
            // One instance per round: listing it may free the links of other sinks, which then
            // need no listing.
            break;
        }
        if (list.entries() == before) break;
    }
    // The list keeps instances, which the nodes only borrow, so it outlives the graph; the
    // pointers in nodes do not and must not be used from here on.
    delete graph;
    endCheck();
    m_nonBlocking = nullptr;
}
