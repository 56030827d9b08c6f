/*
 * Decides the order in which the nodes of a dependency graph are handed out for export: folder by
 * folder, and within a folder kind by kind. TExportDispatcher collects one folder's nodes of one
 * kind into a TExportCandidates list, then hands out either the whole list or its best node. For a
 * workflow or worklet it keeps a TWorkflowDispatcher between calls, which hands out what the node
 * contains before the node itself. The candidate lists listen to the graphs for load changes, so a
 * ranking stays current while nodes are exported. A result of 0 with an empty output list tells
 * the caller that the last folder is finished.
 */
#include "reposit/export/expdspch.h"

#include <algorithm>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tdepgrph.h"

namespace {

// These kinds get special handling below: 71 and 70 go through a TWorkflowDispatcher, while 68, 21
// and 44 are handed out one node at a time. Other kinds leave as a whole list.
constexpr uint32_t kExpDspchWorkflow = 71;
constexpr uint32_t kExpDspchWorklet = 70;
constexpr uint32_t kExpDspchSession = 68;
constexpr uint32_t kExpDspchScheduler = 69;
constexpr uint32_t kExpDspchMapping = 21;
constexpr uint32_t kExpDspchMapplet = 44;

// Object type collected at each kind index of the export dispatcher (index 0 collects nothing).
constexpr uint32_t kExpDspchKinds[] = {0, 71, 70, 68, 82, 69, 72, 21, 44, 23, 1, 2};
// The same for the workflow dispatcher: worklets, sessions, tasks, schedulers.
constexpr uint32_t kExpDspchWorkflowKinds[] = {0, 70, 68, 82, 69};
// Must stay the last index of the table above. One more, 5, is the position past the end, where
// nothing is left to collect.
constexpr uint32_t kExpDspchWorkflowLastKind = 4;

// Both counts are widened before the subtraction so that the result can be negative: 3 to fetch
// and 5 to delete give -2, which ranks before a load of 0.
int64_t expDspchLoad(const TExportNode* node) {
    return static_cast<int64_t>(node->getNumberOfObjectsTofetch()) -
           static_cast<int64_t>(node->getNumberOfObjectsToDelete());
}

// Whether a node of level la and load wa goes before one of level lb and load wb listed after it.
bool expDspchGoesFirst(uint32_t la, int64_t wa, uint32_t lb, int64_t wb) {
    // The level outweighs the load: level 3 with load 10 goes before level 2 with load 1. At equal
    // levels load 2 goes before load 5. Two equal pairs give false both ways, which leaves the tie
    // to the caller.
    return la > lb || (la == lb && wa < wb);
}

}  // namespace

// ---- the waiting nodes ----

bool TExportCandidates::KeyOrder::operator()(const Key& a, const Key& b) const {
    // The position settles ties, so no two nodes have equivalent keys. The ranking can then hold
    // nodes of the same level and load, and erasing a key removes just that node.
    if (expDspchGoesFirst(a.level, a.load, b.level, b.load)) return true;
    if (expDspchGoesFirst(b.level, b.load, a.level, a.load)) return false;
    return a.position < b.position;
}

// Stops listening before the nodes are forgotten. The observed graphs are called here, so they
// must still exist.
void TExportCandidates::clear() {
    for (TDepGraph* graph : m_observed) graph->removeLoadObserver(this);
    m_observed.clear();
    m_slots.clear();
    m_positions.clear();
    m_ranking.clear();
    m_ranked = false;
    m_waiting = 0;
    m_scan = 0;
}

// Replaces the former content and empties the caller's list. A node listed twice keeps its first
// position, and null entries are skipped. Ranking is put off until best() asks for it.
void TExportCandidates::assign(TExportNodeList& collected) {
    clear();
    m_slots.reserve(collected.entries());
    TDepGraph* lastGraph = nullptr;
    for (TExportNode* node : collected) {
        if (!QVASSERT(node != nullptr)) continue;
        const auto position = static_cast<uint32_t>(m_slots.size());
        if (!m_positions.emplace(node, position).second) continue;
        m_slots.push_back({node, {node->getNodeLevel(), expDspchLoad(node), position}, true});
        ++m_waiting;
        TDepGraph* graph = node->getGraph();
        // Neighbouring nodes often share a graph, so comparing with the last one saves the search.
        // The search keeps a graph from being observed twice.
        if (graph == nullptr || graph == lastGraph) continue;
        lastGraph = graph;
        if (std::find(m_observed.begin(), m_observed.end(), graph) == m_observed.end()) {
            graph->addLoadObserver(this);
            m_observed.push_back(graph);
        }
    }
    collected.clear();
}

// Runs once per assign(). Level and load are read again because they may have changed since the
// nodes were collected. Exported nodes are ranked too and fall out when they reach the front.
void TExportCandidates::rank() {
    if (m_ranked) return;
    m_ranked = true;
    for (Slot& slot : m_slots) {
        if (!slot.waiting) continue;
        slot.key.level = slot.node->getNodeLevel();
        slot.key.load = expDspchLoad(slot.node);
        m_ranking.insert(slot.key);
    }
}

void TExportCandidates::drop(uint32_t position) {
    Slot& slot = m_slots[position];
    if (!slot.waiting) return;
    slot.waiting = false;
    --m_waiting;
    // The key in the slot must equal the one in the ranking, or the erase would miss it and leave
    // a dropped node ranked.
    if (m_ranked) m_ranking.erase(slot.key);
}

void TExportCandidates::rekey(uint32_t position) {
    Slot& slot = m_slots[position];
    const uint32_t level = slot.node->getNodeLevel();
    const int64_t load = expDspchLoad(slot.node);
    if (level == slot.key.level && load == slot.key.load) return;
    // Erase with the old key, then change it, then insert: an entry cannot be found in the ranking
    // once its slot holds the new values.
    if (m_ranked) m_ranking.erase(slot.key);
    slot.key.level = level;
    slot.key.load = load;
    if (m_ranked) m_ranking.insert(slot.key);
}

void TExportCandidates::exportLoadChanged(TExportNode* node) {
    auto found = m_positions.find(node);
    // Notices can name nodes that are not in this list or have already left it; both are ignored.
    if (found == m_positions.end() || !m_slots[found->second].waiting) return;
    rekey(found->second);
}

// Not a mere query: it also passes over or drops exported nodes at the front. Nodes exported
// further back stay counted in m_waiting until they are reached, so that count alone cannot prove
// that work remains.
bool TExportCandidates::isEmpty() {
    if (m_waiting == 0) return true;
    if (!m_ranked) {
        // Kinds handed out whole are never ranked: a cursor finds the first node still waiting.
        while (m_scan < m_slots.size() && (!m_slots[m_scan].waiting || m_slots[m_scan].node->isExported()))
            ++m_scan;
        return m_scan == m_slots.size();
    }
    while (!m_ranking.empty()) {
        const uint32_t position = m_ranking.begin()->position;
        if (!m_slots[position].node->isExported()) return false;
        drop(position);
    }
    return true;
}

TExportNode* TExportCandidates::best() {
    rank();
    if (isEmpty()) return nullptr;
    // A change the notices missed is caught where it matters, at the front.
    for (;;) {
        // A copy, not a reference, as drop() and rekey() may erase this very entry.
        const Key front = *m_ranking.begin();
        Slot& slot = m_slots[front.position];
        if (slot.node->isExported()) {
            drop(front.position);
            if (m_ranking.empty()) return nullptr;
            continue;
        }
        // If fresh values move the node back, the new front is checked in turn. The node is
        // returned only when it is still first with its current level and load. It stays in the
        // list until take() is called.
        rekey(front.position);
        if (m_ranking.begin()->position == front.position) return slot.node;
    }
}

void TExportCandidates::take(const TExportNode* node) {
    auto found = m_positions.find(node);
    if (!QVASSERT(found != m_positions.end())) return;
    drop(found->second);
}

// Keeps the order of collection, without ranking. Nodes already taken or exported are left out,
// and the list ends up empty.
void TExportCandidates::moveAll(TExportNodeList& out) {
    for (Slot& slot : m_slots)
        if (slot.waiting && !slot.node->isExported()) out.append(slot.node);
    clear();
}

// ---- the workflow dispatcher ----

TWorkflowDispatcher::TWorkflowDispatcher(TExportNode* node) : m_node(node) {
    if (!QVASSERT(m_node != nullptr)) {
        // Past the last kind, so the object counts as exhausted.
        m_kindIndex = kExpDspchWorkflowLastKind + 1;
        return;
    }
    // Stops at the first kind that has a node still to export. If there is none, the index ends at
    // 5 and the first request returns an empty list.
    while (m_list.isEmpty() && m_kindIndex <= kExpDspchWorkflowLastKind) {
        collect();
        if (m_list.isEmpty()) setNextObjectTypeIndex();
    }
}

uint32_t TWorkflowDispatcher::getCurrentObjectType() const {
    if (!QVASSERT(m_kindIndex >= 1 && m_kindIndex <= kExpDspchWorkflowLastKind)) return 0;
    return kExpDspchWorkflowKinds[m_kindIndex];
}

void TWorkflowDispatcher::setNextObjectTypeIndex() {
    m_kindIndex = m_kindIndex < kExpDspchWorkflowLastKind + 1 ? m_kindIndex + 1 : 1;
}

void TWorkflowDispatcher::collect() {
    TDependency* record = m_node->getObject();
    TDepGraph* graph = m_node->getGraph();
    if (!QVASSERT(record != nullptr) || !QVASSERT(graph != nullptr)) return;
    const uint32_t type = getCurrentObjectType();
    // A worklet is scheduled by what runs it; it has no scheduler of its own.
    if (type == 0 || (record->getObjectType() == kExpDspchWorklet && type == kExpDspchScheduler)) return;
    // Visited marks belong to the graph and are shared by its walks, so they are cleared before
    // each new one.
    graph->clearVisitedNodes();
    TExportNodeList found(64);
    m_node->getChildNodesByType(&found, type, 0, 1, 0);
    m_list.assign(found);
}

// Fills out with the next part of the workflow's content: one worklet or session, or all waiting
// nodes of another kind. An empty out means that the content is used up and the workflow itself is
// due. The result is 0 in either case.
int TWorkflowDispatcher::getNextExportObjects(TExportNodeList* out) {
    if (!QVASSERT(out != nullptr)) return 0;
    out->clear();
    if (m_node == nullptr) return 0;
    while (m_list.isEmpty()) {
        // The index stays on the last kind instead of wrapping round, so further calls keep
        // returning nothing.
        if (m_kindIndex >= kExpDspchWorkflowLastKind) return 0;
        setNextObjectTypeIndex();
        collect();
    }
    const uint32_t type = getCurrentObjectType();
    if (type == kExpDspchWorklet || type == kExpDspchSession) {
        TExportNode* next = m_list.best();
        if (!QVASSERT(next != nullptr)) return 0;
        m_list.take(next);
        out->append(next);
    } else {
        m_list.moveAll(*out);
    }
    return 0;
}

// Both conditions count: a node marked exported early is not done while some of its content still
// waits.
int TWorkflowDispatcher::isCompletelyDone() {
    return m_node != nullptr && m_node->isExported() && m_list.isEmpty() ? 1 : 0;
}

void TWorkflowDispatcher::removeExportedObjectFromUnExportList() {
    // Exported nodes leave the list when they come to its front.
    m_list.isEmpty();
}

// ---- the export dispatcher ----

TExportDispatcher::TExportDispatcher(TDepGraph* graph) : m_graph(graph) {
    if (QVASSERT(m_graph != nullptr)) m_graph->calculateIndexesForExportDispatcher();
}

TExportDispatcher::~TExportDispatcher() {
    clear();
}

void TExportDispatcher::clear() {
    m_workflowDispatcher.reset();
    m_graph = nullptr;
    m_unexported.clear();
}

// Restarts at the first folder but keeps the client kind. The former graph must still exist if
// nodes of it are waiting, because clear() detaches from it.
void TExportDispatcher::resetGraph(TDepGraph* graph) {
    clear();
    m_folderIndex = 0;
    m_kindIndex = 0;
    m_graph = graph;
    if (QVASSERT(m_graph != nullptr)) m_graph->calculateIndexesForExportDispatcher();
}

uint32_t TExportDispatcher::getCurrentObjectType() const {
    if (!QVASSERT(m_kindIndex >= 1 && m_kindIndex < std::size(kExpDspchKinds))) return 0;
    return kExpDspchKinds[m_kindIndex];
}

uint32_t TExportDispatcher::lastKindIndex() const {
    return m_clientKind == 2 ? 6 : 11;
}

// Client kind 1 cycles through indexes 7 to 11, kind 2 through 1 to 6, and kinds 4, 6 and 7
// through 1 to 11. The wrap at the end must agree with lastKindIndex(), which tells when to change
// folder.
void TExportDispatcher::setNextObjectTypeIndex() {
    switch (m_clientKind) {
        case 4:
        case 6:
        case 7:
            m_kindIndex = m_kindIndex < 11 ? m_kindIndex + 1 : 1;
            break;
        case 1:
            m_kindIndex = (m_kindIndex == 0 || m_kindIndex >= 11) ? 7 : m_kindIndex + 1;
            break;
        case 2:
            m_kindIndex = m_kindIndex < 6 ? m_kindIndex + 1 : 1;
            break;
        default:
            // A client kind without an order hands out nothing.
            break;
    }
}

uint32_t TExportDispatcher::getCurrentFolderId() const {
    if (!QVASSERT(m_graph != nullptr)) return 0;
    // The index equals the folder count once the export is through; 0 then stands for no folder.
    if (m_folderIndex >= m_graph->getNumberOfFolders()) return 0;
    return m_graph->getFolderIdByIndex(m_folderIndex);
}

// Applies the order of the candidate lists to a plain list in one pass, without removing the node.
// Strict comparisons let the earlier of two equal nodes win. A null first entry ends the search
// with null, while later ones are skipped.
TExportNode* TExportDispatcher::getNextExportObjectFrom(const TExportNodeList& list) {
    if (list.isEmpty()) return nullptr;
    TExportNode* best = list[0];
    if (!QVASSERT(best != nullptr)) return nullptr;
    int64_t bestLoad = expDspchLoad(best);
    for (size_t i = 1; i < list.entries(); ++i) {
        TExportNode* node = list[i];
        if (!QVASSERT(node != nullptr)) continue;
        const uint32_t level = node->getNodeLevel();
        const int64_t load = expDspchLoad(node);
        if (level > best->getNodeLevel() || (level == best->getNodeLevel() && load < bestLoad)) {
            best = node;
            bestLoad = load;
        }
    }
    return best;
}

int TExportDispatcher::getNextExportObjects(TExportNodeList* out) {
    if (!QVASSERT(out != nullptr)) return 0;
    out->clear();
    if (!QVASSERT(m_graph != nullptr)) return 0;
    // A client kind without a kind order hands out nothing: that is no export done, but a failed
    // one, or the document would be written empty.
    if (m_clientKind != 1 && m_clientKind != 2 && m_clientKind != 4 && m_clientKind != 6 &&
        m_clientKind != 7) {
        QVASSERT(false);
        return -1;
    }
    while (m_unexported.isEmpty()) {
        const uint32_t folders = m_graph->getNumberOfFolders();
        if (m_folderIndex >= folders) return 0;
        // The folder changes only after its last kind. With client kind 2 and two folders, indexes
        // 1 to 6 run for folder 0, then index 6 moves on to folder 1 and wraps to 1.
        if (m_kindIndex == lastKindIndex()) {
            ++m_folderIndex;
            if (m_folderIndex >= folders) return 0;
        }
        setNextObjectTypeIndex();
        const uint32_t folderId = m_graph->getFolderIdByIndex(m_folderIndex);
        // Skipping is possible here because the kind index has already moved on, so the loop still
        // reaches the end.
        if (!QVASSERT(folderId != 0)) continue;
        auto* folder = dynamic_cast<TExportNode*>(m_graph->getFolderNode(folderId));
        if (!QVASSERT(folder != nullptr) || !QVASSERT(folder->getGraph() != nullptr)) continue;
        folder->getGraph()->clearVisitedNodes();
        TExportNodeList found(64);
        folder->getChildNodesByType(&found, getCurrentObjectType(), 1, 0, 0);
        m_unexported.assign(found);
    }

    const uint32_t type = getCurrentObjectType();
    if (type == kExpDspchWorklet || type == kExpDspchWorkflow) {
        // The dispatcher outlives a call so that one workflow is finished before the next is
        // chosen.
        if (m_workflowDispatcher && m_workflowDispatcher->isCompletelyDone()) m_workflowDispatcher.reset();
        if (!m_workflowDispatcher) {
            TExportNode* next = m_unexported.best();
            if (!QVASSERT(next != nullptr)) return -1;
            m_workflowDispatcher = std::make_unique<TWorkflowDispatcher>(next);
        }
        if (m_workflowDispatcher->getNextExportObjects(out) != 0) return -1;
        if (!out->isEmpty()) return 0;
        // Nothing came from the content, so the node itself follows. A workflow with one session
        // thus takes two calls: the session, then the workflow.
        if (TExportNode* node = m_workflowDispatcher->getWorkflowNode(); QVASSERT(node != nullptr)) {
            m_unexported.take(node);
            out->append(node);
        }
        m_workflowDispatcher.reset();
        return 0;
    }
    if (type == kExpDspchSession || type == kExpDspchMapping || type == kExpDspchMapplet) {
        TExportNode* next = m_unexported.best();
        if (!QVASSERT(next != nullptr)) return 0;
        // Taken when handed out, not when marked exported, so a node is not offered again from
        // this list if the mark never comes.
        m_unexported.take(next);
        out->append(next);
        return 0;
    }
    m_unexported.moveAll(*out);
    return 0;
}

void TExportDispatcher::markObjectsExported(const TExportNodeList* nodes) {
    // Null means every node still waiting in the current list. They are marked without having been
    // handed out, and the list is emptied.
    if (nodes == nullptr) {
        TExportNodeList waiting(64);
        m_unexported.moveAll(waiting);
        for (TExportNode* node : waiting)
            if (QVASSERT(node != nullptr)) node->setExported();
        removeExportedObjectFromUnExportList();
        return;
    }
    for (TExportNode* node : *nodes)
        if (QVASSERT(node != nullptr)) node->setExported();
    // One purge after all the marks leaves the lists as a purge after each mark would.
    removeExportedObjectFromUnExportList();
}

void TExportDispatcher::removeExportedObjectFromUnExportList() {
    // Exported nodes leave the lists when they come to their front.
    m_unexported.isEmpty();
    if (m_workflowDispatcher) m_workflowDispatcher->removeExportedObjectFromUnExportList();
}
