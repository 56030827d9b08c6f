/*
 * Adds successor and peer links to a node and spreads levels along them by depth-first recursion.
 * A link is stored only on the node it is added to, so peers that must find each other need a call
 * on both sides.
 */
#include "reposit/mappings/tsdgnode.h"

#include <algorithm>

#include "reposit/instances/widginst.h"
#include "reposit/platform/assert/qvassert.h"

TSourceDependencyNode::TSourceDependencyNode(TWidgetInstance* instance) : m_instance(instance) {
    if (instance != nullptr) QVASSERT(instance->isDSQWidget() || instance->isGeneratedDSQ());
}

void TSourceDependencyNode::addSuccessor(TSourceDependencyNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (m_successorSet.insert(node).second) m_successors.push_back(node);
}

void TSourceDependencyNode::addPeer(TSourceDependencyNode* node) {
    if (!QVASSERT(node != nullptr) || node == this) return;
    if (m_peers.size() < kSetFrom) {
        if (std::find(m_peers.begin(), m_peers.end(), node) == m_peers.end()) m_peers.push_back(node);
    } else {
        // At the ninth peer the set is still empty, so the eight listed ones go in first;
        // otherwise a repeat of them would pass as new.
        if (m_peerSet.size() != m_peers.size()) m_peerSet.insert(m_peers.begin(), m_peers.end());
        if (m_peerSet.insert(node).second) m_peers.push_back(node);
    }
    m_peersChecked = m_peers.size();
}

int TSourceDependencyNode::assignLevel(int32_t level, int followPeers, int32_t& maximum) {
    if (m_visiting) return -1;
    m_visiting = 1;
    if (maximum == -1 || maximum < level) maximum = level;
    int result = 0;
    // Levels only rise: a node reached at 1 and later at 3 moves to 3 and walks its successors
    // again with 4.
    if (m_level == -1 || m_level < level) {
        m_level = level;
        for (TSourceDependencyNode* next : m_successors)
            if ((result = next->assignLevel(m_level + 1, 1, maximum)) == -1) break;
    }
    // Peers get followPeers 0, since a mutual peer would otherwise call back here while m_visiting
    // is set and report a false cycle.
    if (result == 0 && followPeers)
        for (TSourceDependencyNode* peer : m_peers)
            if ((result = peer->assignLevel(m_level, 0, maximum)) == -1) break;
    m_visiting = 0;
    return result;
}

int TSourceDependencyNode::mergePath(const std::vector<TNode*>& path) {
    int met = 0;
    for (TNode* joiner : path) {
        if (!m_inPath.insert(joiner).second)
            met = 1;
        else
            m_pathList.push_back(joiner);
    }
    return met;
}
