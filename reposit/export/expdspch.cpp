#include "reposit/export/expdspch.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tdepgrph.h"

namespace {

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
constexpr uint32_t kExpDspchWorkflowLastKind = 4;

// Drops the exported nodes of the list in one pass, keeping the order of the rest.
void expDspchPurge(TExportNodeList& list) {
    size_t exported = 0;
    for (TExportNode* node : list)
        if (!QVASSERT(node != nullptr) || node->isExported()) ++exported;
    if (exported == 0) return;
    TExportNodeList kept(list.entries() - exported + 1);
    for (TExportNode* node : list)
        if (node != nullptr && !node->isExported()) kept.append(node);
    list = kept;
}

// Takes node out of list, found by address from the front.
void expDspchTake(TExportNodeList& list, const TExportNode* node) {
    for (size_t i = 0; i < list.entries(); ++i)
        if (list[i] == node) {
            list.removeAt(i);
            return;
        }
    QVASSERT(false);
}

// Moves every node of from to the end of to, in order.
void expDspchMoveAll(TExportNodeList& from, TExportNodeList& to) {
    for (TExportNode* node : from) to.append(node);
    from.clear();
}

int64_t expDspchLoad(const TExportNode* node) {
    return static_cast<int64_t>(node->getNumberOfObjectsTofetch()) -
           static_cast<int64_t>(node->getNumberOfObjectsToDelete());
}

}  // namespace

// ---- the workflow dispatcher ----

TWorkflowDispatcher::TWorkflowDispatcher(TExportNode* node) : m_node(node) {
    if (!QVASSERT(m_node != nullptr)) {
        m_kindIndex = kExpDspchWorkflowLastKind + 1;
        return;
    }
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
    graph->clearVisitedNodes();
    m_node->getChildNodesByType(&m_list, type, 0, 1, 0);
}

int TWorkflowDispatcher::getNextExportObjects(TExportNodeList* out) {
    if (!QVASSERT(out != nullptr)) return 0;
    out->clear();
    if (m_node == nullptr) return 0;
    while (m_list.isEmpty()) {
        if (m_kindIndex >= kExpDspchWorkflowLastKind) return 0;
        setNextObjectTypeIndex();
        collect();
    }
    const uint32_t type = getCurrentObjectType();
    if (type == kExpDspchWorklet || type == kExpDspchSession) {
        TExportNode* next = TExportDispatcher::getNextExportObjectFrom(m_list);
        if (!QVASSERT(next != nullptr)) return 0;
        expDspchTake(m_list, next);
        out->append(next);
    } else {
        expDspchMoveAll(m_list, *out);
    }
    return 0;
}

int TWorkflowDispatcher::isCompletelyDone() const {
    return m_node != nullptr && m_node->isExported() && m_list.isEmpty() ? 1 : 0;
}

void TWorkflowDispatcher::removeExportedObjectFromUnExportList() {
    expDspchPurge(m_list);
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
    if (m_folderIndex >= m_graph->getNumberOfFolders()) return 0;
    return m_graph->getFolderIdByIndex(m_folderIndex);
}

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
    // A client kind without a kind order would never leave its first folder.
    if (m_clientKind != 1 && m_clientKind != 2 && m_clientKind != 4 && m_clientKind != 6 &&
        m_clientKind != 7) {
        QVASSERT(false);
        return 0;
    }
    while (m_unexported.isEmpty()) {
        const uint32_t folders = m_graph->getNumberOfFolders();
        if (m_folderIndex >= folders) return 0;
        if (m_kindIndex == lastKindIndex()) {
            ++m_folderIndex;
            if (m_folderIndex >= folders) return 0;
        }
        setNextObjectTypeIndex();
        const uint32_t folderId = m_graph->getFolderIdByIndex(m_folderIndex);
        if (!QVASSERT(folderId != 0)) continue;
        auto* folder = dynamic_cast<TExportNode*>(m_graph->getFolderNode(folderId));
        if (!QVASSERT(folder != nullptr) || !QVASSERT(folder->getGraph() != nullptr)) continue;
        folder->getGraph()->clearVisitedNodes();
        folder->getChildNodesByType(&m_unexported, getCurrentObjectType(), 1, 0, 0);
    }

    const uint32_t type = getCurrentObjectType();
    if (type == kExpDspchWorklet || type == kExpDspchWorkflow) {
        if (m_workflowDispatcher && m_workflowDispatcher->isCompletelyDone()) m_workflowDispatcher.reset();
        if (!m_workflowDispatcher) {
            TExportNode* next = getNextExportObjectFrom(m_unexported);
            if (!QVASSERT(next != nullptr)) return -1;
            m_workflowDispatcher = std::make_unique<TWorkflowDispatcher>(next);
        }
        if (m_workflowDispatcher->getNextExportObjects(out) != 0) return -1;
        if (!out->isEmpty()) return 0;
        if (TExportNode* node = m_workflowDispatcher->getWorkflowNode(); QVASSERT(node != nullptr)) {
            expDspchTake(m_unexported, node);
            out->append(node);
        }
        m_workflowDispatcher.reset();
        return 0;
    }
    if (type == kExpDspchSession || type == kExpDspchMapping || type == kExpDspchMapplet) {
        TExportNode* next = getNextExportObjectFrom(m_unexported);
        if (!QVASSERT(next != nullptr)) return 0;
        expDspchTake(m_unexported, next);
        out->append(next);
        return 0;
    }
    expDspchMoveAll(m_unexported, *out);
    return 0;
}

void TExportDispatcher::markObjectsExported(const TExportNodeList* nodes) {
    if (nodes == nullptr) {
        for (TExportNode* node : m_unexported)
            if (QVASSERT(node != nullptr)) node->setExported();
        m_unexported.clear();
        removeExportedObjectFromUnExportList();
        return;
    }
    for (TExportNode* node : *nodes)
        if (QVASSERT(node != nullptr)) node->setExported();
    // One purge after all the marks leaves the lists as a purge after each mark would.
    removeExportedObjectFromUnExportList();
}

void TExportDispatcher::removeExportedObjectFromUnExportList() {
    expDspchPurge(m_unexported);
    if (m_workflowDispatcher) m_workflowDispatcher->removeExportedObjectFromUnExportList();
}
