/*
 * Holds a directed graph of widget instances, where an instance may have one whole node or
 * separate nodes for its port groups, and answers questions about cycles, order and what lies
 * upstream or downstream. The graph owns its nodes and keeps them sorted on demand, so lookups are
 * binary searches with a temporary probe node; edges are plain pointers stored at both ends.
 * Searches leave their state in the nodes as levels, discovery and finish numbers, and a reset is
 * needed before a fresh search. The finish list of a depth-first search feeds topologicalOrder,
 * while topologicalSort works from the back edges and uses them up.
 */
#include "reposit/mappings/tgraph.h"

#include <algorithm>
#include <queue>
#include <unordered_set>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/twidget.h"

namespace {
// Widget types the graph tells apart.
enum : uint32_t {
    kSource = 1,
    kTarget = 2,
    kTgraphJoiner = 12,
    kRouter = 15,
    kMapplet = 44,
    kTgraphMappletInput = 46,
    kTgraphMappletOutput = 47,
    kTgraphCustom = 97,
};

// Past this many forward edges a node keeps an index of them.
constexpr size_t kIndexThreshold = 32;

uint32_t typeOf(const TWidgetInstance* instance) {
    // 0 stands for a null instance and equals none of the types above, so the type tests on a node
    // need no null check of their own.
    return instance != nullptr ? instance->getWidgetType() : 0;
}

// A mapplet that only gives rows: at least one port, and every port output only.
int definitionIsSourceMapplet(const TWidgetInstance* instance) {
    if (instance == nullptr || instance->getWidgetType() != kMapplet || instance->getWidget() == nullptr) return 0;
    unsigned cookie = 0;
    int ports = 0;
    for (TTableField* f = instance->getWidget()->getFirstField(); f != nullptr; f = f->getSibling(&cookie)) {
        if (!f->isOutputField()) return 0;
        ++ports;
    }
    return ports > 0 ? 1 : 0;
}

// Position of the first element equal to node, or RW_NPOS.
size_t firstEqual(const RWTValOrderedVector<TNode*>& list, const TNode* node) {
    for (size_t i = 0; i < list.entries(); ++i)
        if (*list[i] == *node) return i;
    return RW_NPOS;
}

bool tgraphIsKind(const TWidgetInstance* instance, const TRuntimeClass* kind) {
    return instance->IsKindOf(kind) != 0;
}
}  // namespace

// ---- TNode ----

size_t TNode::KeyHash::operator()(const Key& k) const {
    // The shift keeps group and type apart within one number: group 3 with type + 1 equal to 2
    // gives 3 * 256 + 2 = 770.
    return std::hash<const void*>()(k.instance) ^ (std::hash<uint64_t>()((uint64_t(k.group) << 8) ^ uint64_t(k.type + 1)) * 31);
}

TNode::TNode(TWidgetInstance* instance, int32_t level, int visible)
    : m_instance(instance), m_level(level), m_visible(visible) {
    QVASSERT(instance != nullptr);
}

TNode::TNode(const TNode& other) : m_instance(other.m_instance) {
    *this = other;
}

TNode& TNode::operator=(const TNode& other) {
    if (this == &other) return *this;
    // Brings the source's marks up to date before they are read below.
    other.sync();
    // A copy belongs to no graph until addNode gives it that graph's counters. Its edge lists
    // point to the same neighbours as the source's, but those neighbours have no edge back to the
    // copy.
    m_allEpoch = m_marksEpoch = nullptr;
    m_instance = other.m_instance;
    m_level = other.m_level;
    m_visible = other.m_visible;
    m_forward = other.m_forward;
    m_back = other.m_back;
    m_joinerMaster = other.m_joinerMaster;
    m_pathList = other.m_pathList;
    m_visited = other.m_visited;
    m_matchAny = other.m_matchAny;
    m_discovery = other.m_discovery;
    m_finish = other.m_finish;
    m_group = other.m_group;
    m_groupType = other.m_groupType;
    m_groupName = other.m_groupName;
    m_inDeadZone = other.m_inDeadZone;
    m_forwardIndex.reset();
    if (other.m_forwardIndex) m_forwardIndex = std::make_unique<std::unordered_map<Key, int, KeyHash>>(*other.m_forwardIndex);
    return *this;
}

bool TNode::operator==(const TNode& other) const {
    if (m_instance != other.m_instance) return false;
    // A match-any node equals every node of its instance, so equality is not transitive: a probe
    // can equal the nodes of groups 1 and 2 although these differ from each other.
    if (m_matchAny || other.m_matchAny) return true;
    return m_group == other.m_group && m_groupType == other.m_groupType;
}

bool TNode::operator<(const TNode& other) const {
    if (m_instance != other.m_instance) {
        const uint32_t a = m_instance != nullptr ? m_instance->getObjectId() : 0;
        const uint32_t b = other.m_instance != nullptr ? other.m_instance->getObjectId() : 0;
        if (a != b) return a < b;
        // Two instances under one id (never in one mapping): keep the order total.
        return std::less<const void*>()(m_instance, other.m_instance);
    }
    // Neither side is less, which agrees with operator== and lets a binary search with a match-any
    // probe land on the first node of the instance.
    if (m_matchAny || other.m_matchAny) return false;
    // Within an instance the group decides first and the type breaks ties. These are the fields
    // operator== compares, as findNode needs: it searches with < and confirms with ==.
    if (m_group == other.m_group) return static_cast<int32_t>(m_groupType) < static_cast<int32_t>(other.m_groupType);
    return m_group < other.m_group;
}

// Call it after the list has changed. The index is built by the insert that brings the list to 32
// entries and stays even if the list shrinks again. It counts edges for each key, because the list
// may hold duplicates and a key may go only with its last edge. A node's instance, group and type
// must not change while it is on a list, or its key no longer matches.
void TNode::indexForward(const TNode* node, int delta) {
    if (!m_forwardIndex) {
        if (m_forward.entries() < kIndexThreshold) return;
        m_forwardIndex = std::make_unique<std::unordered_map<Key, int, KeyHash>>();
        // The node being added is already in the list: the index starts from the whole list.
        for (TNode* n : m_forward) ++(*m_forwardIndex)[n->key()];
        return;
    }
    auto it = m_forwardIndex->find(node->key());
    if (delta > 0) {
        if (it == m_forwardIndex->end())
            m_forwardIndex->emplace(node->key(), 1);
        else
            ++it->second;
    } else if (it != m_forwardIndex->end() && --it->second == 0) {
        m_forwardIndex->erase(it);
    }
}

bool TNode::forwardHolds(const TNode* node) const {
    // A match-any node has no single key to look up, so it needs the scan even when an index
    // exists.
    if (node->m_matchAny || !m_forwardIndex) return findFnode(node) != nullptr;
    return m_forwardIndex->count(node->key()) != 0;
}

// Records only this end of the edge. The caller must pair it with insertBedge on the other node,
// as insertEdge does, or upstream and downstream walks will disagree.
void TNode::insertFedge(TNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    m_forward.append(node);
    indexForward(node, 1);
}

void TNode::insertBedge(TNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    m_back.append(node);
}

void TNode::deleteFedge(TNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    const size_t i = firstEqual(m_forward, node);
    if (!QVASSERT(i != RW_NPOS)) return;
    // The first equal node leaves the list, which may be another object than the argument. The
    // index is updated with the removed node, since a match-any argument would give a different
    // key.
    TNode* removed = m_forward.removeAt(i);
    indexForward(removed, -1);
}

void TNode::deleteBedge(TNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    const size_t i = firstEqual(m_back, node);
    if (!QVASSERT(i != RW_NPOS)) return;
    m_back.removeAt(i);
}

TNode* TNode::findFnode(const TNode* node) const {
    if (node == nullptr) return nullptr;
    for (TNode* n : m_forward)
        if (*n == *node) return n;
    return nullptr;
}

TNode* TNode::findBnode(const TNode* node) const {
    if (node == nullptr) return nullptr;
    for (TNode* n : m_back)
        if (*n == *node) return n;
    return nullptr;
}

// Group and type are part of the sort order, so set them before addNode: the graph does not sort
// again when a node it already holds changes.
void TNode::makeGlue() {
    m_groupName = QvUString(u"Glue");
    m_groupType = GlueGroup;
    m_group = kGlueGroup;
}

void TNode::setJoinerMasterNode(TNode* node) {
    if (!QVASSERT(typeOf(m_instance) == kTgraphJoiner) || !QVASSERT(node != nullptr)) return;
    m_joinerMaster = node;
}

int TNode::isTarget() const { return typeOf(m_instance) == kTarget ? 1 : 0; }
int TNode::isInput() const {
    return typeOf(m_instance) == kTgraphMappletInput ? 1 : 0;
}
int TNode::isOutput() const {
    return typeOf(m_instance) == kTgraphMappletOutput ? 1 : 0;
}
int TNode::isMapplet() const { return typeOf(m_instance) == kMapplet ? 1 : 0; }
int TNode::isRouter() const { return typeOf(m_instance) == kRouter ? 1 : 0; }
int TNode::isJoiner() const {
    return typeOf(m_instance) == kTgraphJoiner ? 1 : 0;
}
int TNode::isMGEP() const {
    return typeOf(m_instance) == kTgraphCustom ? 1 : 0;
}

int TNode::isTransControl() const {
    return m_instance != nullptr ? m_instance->isTCWidget() : 0;
}

int TNode::isActiveForTC() const {
    return m_instance != nullptr ? TGlobalInstanceFunctions::isActiveForTC(m_instance) : 0;
}

int TNode::isDataActive() const {
    return m_instance != nullptr ? TGlobalInstanceFunctions::isDataActive(m_instance) : 0;
}

int TNode::isActive() const {
    if (!QVASSERT(m_instance != nullptr)) return 0;
    // A custom instance answers for itself and never reaches the table below.
    if (auto* custom = dynamic_cast<TMGExternalProcInstance*>(m_instance)) return custom->GetIsActive(0);
    static const TRuntimeClass* const kActive[] = {
        QV_RUNTIME_CLASS(TAggregateInstance),  QV_RUNTIME_CLASS(TFilterInstance),
        QV_RUNTIME_CLASS(TDataDrivenInstance), QV_RUNTIME_CLASS(TJoinerInstance),
        QV_RUNTIME_CLASS(TDataSrcQualInstance), QV_RUNTIME_CLASS(TERPDSQInstance),
        QV_RUNTIME_CLASS(TXMLDSQInstance),     QV_RUNTIME_CLASS(TSDKDSQInstance),
        QV_RUNTIME_CLASS(TMQDSQInstance),      QV_RUNTIME_CLASS(TInputInstance),
        QV_RUNTIME_CLASS(TNormalInstance),     QV_RUNTIME_CLASS(TActiveExternalProcInstance),
        QV_RUNTIME_CLASS(TRouterInstance),     QV_RUNTIME_CLASS(TSorterInstance),
        QV_RUNTIME_CLASS(TTransControlInstance)};
    for (const TRuntimeClass* kind : kActive)
        if (tgraphIsKind(m_instance, kind)) return 1;
    if (tgraphIsKind(m_instance, QV_RUNTIME_CLASS(TMappletInstance))) {
        // Whether a mapplet is active is its mapplet transformation's answer.
        auto* mapplet = dynamic_cast<TMappletWidget*>(m_instance->getWidget());
        return QVASSERT(mapplet != nullptr) ? mapplet->isActive() : 0;
    }
    // Kinds that are neither in the table nor mapplets count as passive.
    return 0;
}

int TNode::isSourceMapplet() const {
    return definitionIsSourceMapplet(m_instance);
}

int TNode::isSource() const {
    return typeOf(m_instance) == kSource || isInput() || isSourceMapplet() ? 1 : 0;
}

// Judged by the edges and not by the node's own type: a node fed directly by a source is one.
// After topologicalSort has cleared the back lists the answer is 0.
int TNode::isQualifier() const {
    for (TNode* n : m_back)
        if (typeOf(n->m_instance) == kSource) return 1;
    return 0;
}

int TNode::hasGroups() const {
    if (!QVASSERT(m_instance != nullptr) || m_instance->getWidget() == nullptr) return 0;
    return m_instance->getWidget()->hasGroups() ? 1 : 0;
}

// ---- TGraph: nodes ----

TGraph::TGraph(int allowDuplicateEdges) : m_allowDuplicates(allowDuplicateEdges) {}

// Copies nothing: the new graph is empty and refuses duplicate edges, whatever the other one
// allowed. Nodes are owned through raw pointers, so sharing them would have both destructors
// delete them.
TGraph::TGraph(const TGraph&) : m_allowDuplicates(0) {}

TGraph::~TGraph() {
    clear();
}

void TGraph::clear() {
    // The nodes are deleted here, so every other member that points to them has to be emptied as
    // well.
    m_nodes.clearAndDestroy();
    m_sorted = true;
    m_topological.clear();
    m_finishList.clear();
    m_queue.clear();
    m_masterDummy = m_slaveDummy = m_masterFeeder = m_slaveFeeder = nullptr;
}

// Nodes are appended and sorted when next looked up, so a build stays n log n whatever order
// the nodes come in; a stable sort keeps equal nodes in the order they were added.
void TGraph::sortNodes() {
    if (m_sorted) return;
    std::stable_sort(m_nodes.begin(), m_nodes.end(), [](const TNode* a, const TNode* b) { return *a < *b; });
    m_sorted = true;
}

// Takes ownership, since clear deletes the node; the same object must not be added twice. Equal
// nodes are not refused. The list stays marked as sorted when nodes arrive in order: after ids 3
// and 5, adding 7 keeps the mark and adding 4 drops it.
void TGraph::addNode(TNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (m_sorted && !m_nodes.isEmpty() && *node < *m_nodes.last()) m_sorted = false;
    node->sync();
    node->m_allEpoch = &m_allEpoch;
    node->m_marksEpoch = &m_marksEpoch;
    // Starting from the current counts means that resets made before the node joined do not apply
    // to it.
    node->m_seenAll = m_allEpoch;
    node->m_seenMarks = m_marksEpoch;
    m_nodes.append(node);
}

size_t TGraph::lowerBound(const TNode& probe) {
    sortNodes();
    auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), &probe,
                               [](const TNode* a, const TNode* b) { return *a < *b; });
    return static_cast<size_t>(it - m_nodes.begin());
}

// The reference is to the graph's own list, so a later addNode or deleteNode changes it under the
// caller.
RWTValOrderedVector<TNode*>& TGraph::getAllNodes() {
    sortNodes();
    return m_nodes;
}

TNode* TGraph::findNode(const TNode* probe) {
    if (!QVASSERT(probe != nullptr)) return nullptr;
    const size_t i = lowerBound(*probe);
    // The search gives only the place where the probe would go, which may be the end of the list
    // or a different node, hence the check for equality.
    if (i < m_nodes.entries() && *m_nodes[i] == *probe) return m_nodes[i];
    return nullptr;
}

// Edges are not touched: neighbours that still list the node would keep a dangling pointer, so
// remove its edges at both ends first, as deleteDummyJoinerNodes does.
void TGraph::deleteNode(TNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    size_t i = lowerBound(*node);
    // Among equal nodes the very object goes when it is there, else the first equal one.
    size_t hit = RW_NPOS;
    for (size_t j = i; j < m_nodes.entries() && *m_nodes[j] == *node; ++j) {
        if (hit == RW_NPOS) hit = j;
        if (m_nodes[j] == node) {
            hit = j;
            break;
        }
    }
    if (!QVASSERT(hit != RW_NPOS)) return;
    delete m_nodes.removeAt(hit);
}

TNode* TGraph::findNode(TWidgetInstance* instance, TTableField* port, TNode::GroupType type) {
    if (!QVASSERT(instance != nullptr)) return nullptr;
    TNode probe(instance, 0, 1);
    // Without a port the type argument is ignored and the probe keeps its default group. With a
    // port, a type other than input or output fails the assertion and gives null.
    if (port != nullptr) {
        if (type == TNode::InputGroup) {
            probe.setGroup(port->m_groupId);
        } else if (type == TNode::OutputGroup) {
            probe.setGroup(port->m_outputGroupId);
        } else {
            qvassert(__FILE__, __LINE__);
            return nullptr;
        }
        probe.setGroupType(type);
    }
    return findNode(&probe);
}

void TGraph::findNodes(RWTValOrderedVector<TNode*>& out, TWidgetInstance* instance) {
    out.clear();
    if (!QVASSERT(instance != nullptr)) return;
    TNode probe(instance, 0, 1);
    probe.setMatchAny(1);
    // All nodes of an instance lie side by side in the order, so the loop can stop at the first
    // node of another instance.
    for (size_t i = lowerBound(probe); i < m_nodes.entries() && m_nodes[i]->getInstance() == instance; ++i)
        out.append(m_nodes[i]);
}

void TGraph::findNodes(RWTPtrSortedVector<TNode>& out, TWidgetInstance* instance) {
    RWTValOrderedVector<TNode*> nodes;
    findNodes(nodes, instance);
    out.clear();
    for (TNode* n : nodes) out.insert(n);
}

void TGraph::findInputNodes(RWTPtrSortedVector<TNode>& out, TWidgetInstance* instance) {
    RWTValOrderedVector<TNode*> nodes;
    findNodes(nodes, instance);
    out.clear();
    for (TNode* n : nodes)
        if (n->getGroupType() == TNode::InputGroup) out.insert(n);
}

// ---- edges ----

int TGraph::insertEdge(TNode* from, TNode* to) {
    if (!QVASSERT(from != nullptr) || !QVASSERT(to != nullptr)) return 0;
    // Refuses a second edge even when the graph allows duplicates; only the overload that takes
    // instances honours m_allowDuplicates. 1 means that an edge was added.
    if (from->forwardHolds(to)) return 0;
    from->insertFedge(to);
    to->insertBedge(from);
    return 1;
}

// The from end leaves by the output group of its port, the to end enters by the input group of
// its port; a port without that group, or no port, means the whole-instance node.
TNode* TGraph::endNode(TWidgetInstance* instance, TTableField* port, bool from) {
    // A port with input group 1 and output group 0 leads to the node of input group 1 when the
    // edge arrives, but to the whole-instance node when the edge leaves.
    const uint32_t group = port == nullptr ? 0 : from ? port->m_outputGroupId : port->m_groupId;
    TNode* node = group != 0 ? findNode(instance, port, from ? TNode::OutputGroup : TNode::InputGroup)
                             : findNode(instance, nullptr, TNode::NoGroup);
    QVASSERT(node != nullptr);
    return node;
}

int TGraph::insertEdge(TWidgetInstance* from, TWidgetInstance* to, TTableField* fromPort, TTableField* toPort) {
    if (!QVASSERT(from != nullptr) || !QVASSERT(to != nullptr)) return 0;
    TNode* a = endNode(from, fromPort, true);
    if (a == nullptr) return 0;
    TNode* b = endNode(to, toPort, false);
    if (b == nullptr) return 0;
    if (!m_allowDuplicates && a->forwardHolds(b)) return 0;
    a->insertFedge(b);
    b->insertBedge(a);
    return 1;
}

void TGraph::deleteEdge(TWidgetInstance* from, TWidgetInstance* to, TTableField* fromPort, TTableField* toPort) {
    if (!QVASSERT(from != nullptr) || !QVASSERT(to != nullptr)) return;
    TNode* a = endNode(from, fromPort, true);
    TNode* b = endNode(to, toPort, false);
    if (a == nullptr || b == nullptr) return;
    // Takes away one edge; where duplicates are allowed, an edge added twice has to be deleted
    // twice.
    a->deleteFedge(b);
    b->deleteBedge(a);
}

// ---- marks ----

void TGraph::reset() {
    ++m_allEpoch;
    ++m_marksEpoch;
    m_discoveryCounter = 0;
    m_finishCounter = 0;
}

void TGraph::resetExceptVisibility() {
    ++m_marksEpoch;
    m_discoveryCounter = 0;
    m_finishCounter = 0;
}

// ---- depth-first search ----

// Iterative, so that a long chain of instances cannot exhaust the stack; the discovery and
// finish numbers and the finish list come out as a recursive walk would give them.
int TGraph::dfsVisit(TNode* node, int direction) {
    if (!QVASSERT(node != nullptr)) return 0;
    std::vector<DfsFrame>& stack = m_dfsStack;
    stack.clear();
    node->setDiscovery(m_discoveryCounter++);
    stack.push_back({node, 0});
    while (!stack.empty()) {
        DfsFrame& top = stack.back();
        RWTValOrderedVector<TNode*>& edges = direction ? top.node->m_forward : top.node->m_back;
        if (top.next < edges.entries()) {
            // The position moves on before anything is pushed, because push_back may move the
            // frames and leave top dangling; top is not used after the push.
            TNode* n = edges[top.next++];
            if (!n->isVisible()) continue;
            // Discovered but not finished means the node is still on the stack, so this edge
            // closes a loop. With A to B and B to A, A gets 0 and B gets 1, then B's edge meets A
            // without a finish number.
            if (n->getDiscovery() != -1 && n->getFinish() == -1) return 1;
            if (n->getDiscovery() == -1) {
                n->setDiscovery(m_discoveryCounter++);
                stack.push_back({n, 0});
            }
            continue;
        }
        top.node->setFinish(m_finishCounter++);
        m_finishList.push_back(top.node);
        stack.pop_back();
    }
    return 0;
}

// Does not reset the marks, so nodes numbered by an earlier search, marked as seen or hidden are
// passed over. For a fresh search call reset or resetExceptVisibility first.
int TGraph::dfs(int direction) {
    m_finishList.clear();
    sortNodes();
    for (TNode* n : m_nodes) {
        if (n->isSeen() || !n->isVisible() || n->getDiscovery() != -1) continue;
        if (dfsVisit(n, direction)) return 1;
    }
    return 0;
}

int TGraph::hasCycle() {
    m_finishList.clear();
    reset();
    sortNodes();
    for (TNode* n : m_nodes) {
        // Searches start only at nodes that nothing feeds. When the result is 0, every visible
        // node is on the finish list and topologicalOrder can be used next.
        if (!n->m_back.isEmpty() || !n->isVisible() || n->getDiscovery() != -1) continue;
        if (dfsVisit(n, 1)) return 1;
    }
    // A cycle that no node without back edges reaches leaves its nodes unfinished.
    for (TNode* n : m_nodes)
        if (n->isVisible() && n->getFinish() == -1) return 1;
    return 0;
}

void TGraph::topologicalOrder(RWTValOrderedVector<TWidgetInstance*>& out) const {
    // In a forward search a node finishes after everything it leads to, so reading backwards puts
    // feeders first: A to B to C finishes as C, B, A and comes out as A, B, C. After a backward
    // search the order is reversed. Results are added to what out already holds.
    for (size_t i = m_finishList.size(); i-- > 0;) out.append(m_finishList[i]->getInstance());
}

// Always takes the first node, in node order, that has no back edges left; a heap of positions
// gives the same order as rescanning from the front, without the quadratic rescans.
void TGraph::topologicalSort() {
    sortNodes();
    m_topological.clear();
    const size_t n = m_nodes.entries();
    std::unordered_map<const TNode*, size_t> position;
    position.reserve(n);
    for (size_t i = 0; i < n; ++i) position.emplace(m_nodes[i], i);
    std::vector<size_t> remaining(n);
    std::vector<char> taken(n, 0);
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> ready;
    for (size_t i = 0; i < n; ++i) {
        // Duplicate edges count one by one here, and each is taken off again through the matching
        // entry in the feeder's forward list.
        remaining[i] = m_nodes[i]->m_back.entries();
        if (remaining[i] == 0) ready.push(i);
    }
    while (!ready.empty()) {
        // With nodes 0, 1, 2 and an edge from 2 to 0, positions 1 and 2 are ready at first; 1 is
        // taken, then 2, which frees 0, so the order is 1, 2, 0.
        const size_t i = ready.top();
        ready.pop();
        TNode* node = m_nodes[i];
        taken[i] = 1;
        m_topological.append(node);
        for (TNode* next : node->m_forward) {
            auto it = position.find(next);
            if (it == position.end()) continue;
            if (remaining[it->second] > 0 && --remaining[it->second] == 0) ready.push(it->second);
        }
    }
    // What was taken leaves the back lists of the nodes it fed.
    for (size_t i = 0; i < n; ++i) {
        TNode* node = m_nodes[i];
        if (taken[i]) {
            // The sort uses up the back edges but keeps the forward ones. Upstream walks,
            // isQualifier and getInputInstances find nothing for these nodes afterwards, so ask
            // them before sorting.
            node->m_back.clear();
            continue;
        }
        RWTValOrderedVector<TNode*> kept(node->m_back.entries());
        for (TNode* b : node->m_back) {
            auto it = position.find(b);
            if (it == position.end() || !taken[it->second]) kept.append(b);
        }
        node->m_back = kept;
    }
    // Fails when there is a cycle: its nodes, and those they feed, never run out of back edges and
    // are missing from the result.
    QVASSERT(m_topological.entries() == n);
}

// ---- breadth-first walks ----

template <class Accept>
void TGraph::walkUpstream(TNode* start, RWTValOrderedVector<TNode*>& out, Accept accept, int activeOnly,
                          int groupedOnly, int doReset) {
    // Without a reset, nodes reached by an earlier walk count as seen and are neither entered nor
    // reported again.
    if (doReset) reset();
    // Seeded with what out already holds, so repeated calls can gather into one list without
    // duplicates, even with a reset between them.
    std::unordered_set<const TNode*> inResult(out.begin(), out.end());
    m_queue.clear();
    start->setLevel(1);
    m_queue.push_back(start);
    while (!m_queue.empty()) {
        TNode* node = m_queue.front();
        m_queue.pop_front();
        for (TNode* n : node->m_back) {
            if (n->isSeen() || !n->isVisible()) continue;
            // The level is one more than that of the node it feeds: the start has 1, its direct
            // feeders 2, their feeders 3. It is set before queueing, so that a node reached by two
            // paths is queued once.
            n->setLevel(node->getLevel() + 1);
            m_queue.push_back(n);
            // The filters from here on only keep a node out of the result. It is already queued,
            // so the walk continues through it to what lies further upstream.
            if (!accept(n)) continue;
            if (activeOnly && !n->isActive()) continue;
            if (groupedOnly && n->hasGroups() != 1) continue;
            if (n->m_groupType == TNode::InputGroup || n->isGlue()) continue;
            if (!inResult.insert(n).second) continue;
            out.append(n);
        }
    }
}

int TGraph::getNodesUpstream(TNode* node, RWTValOrderedVector<TNode*>& out, int widgetType, int activeOnly,
                             int groupedOnly, int doReset) {
    if (!QVASSERT(node != nullptr)) return 0;
    walkUpstream(
        node, out,
        [widgetType](const TNode* n) { return widgetType <= 0 || static_cast<uint32_t>(widgetType) == typeOf(n->getInstance()); },
        activeOnly, groupedOnly, doReset);
    return 1;
}

int TGraph::getNodesUpstream(TNode* node, RWTValOrderedVector<TNode*>& out, const RWTValSortedVector<int>& widgetTypes,
                             int activeOnly, int groupedOnly, int doReset) {
    if (!QVASSERT(node != nullptr)) return 0;
    walkUpstream(
        node, out,
        [&widgetTypes](const TNode* n) { return widgetTypes.contains(static_cast<int>(typeOf(n->getInstance()))); },
        activeOnly, groupedOnly, doReset);
    return 1;
}

int TGraph::getNodesUpstream(TWidgetInstance* instance, RWTValOrderedVector<TNode*>& out, int widgetType,
                             int activeOnly, int groupedOnly, int doReset) {
    RWTValOrderedVector<TNode*> nodes;
    findNodes(nodes, instance);
    if (nodes.isEmpty()) return 0;
    // With doReset each node of the instance starts a fresh walk, and the duplicates this finds
    // are dropped because out is checked. The result is 1 even when nothing matched.
    for (TNode* n : nodes) getNodesUpstream(n, out, widgetType, activeOnly, groupedOnly, doReset);
    return 1;
}

int TGraph::getMasterDetailNodesUpstream(TNode* joiner, RWTValOrderedVector<TNode*>& master,
                                         RWTValOrderedVector<TNode*>& detail, int widgetType, int activeOnly,
                                         int groupedOnly, int doReset) {
    if (!QVASSERT(joiner != nullptr) || !QVASSERT(joiner->isJoiner())) return 0;
    // A walk from the joiner itself would mix its two inputs. Each dummy has a single feeder, so a
    // walk from it stays on one side.
    addDummyJoinerNodes(joiner);
    if (m_masterDummy != nullptr && m_slaveDummy != nullptr) {
        getNodesUpstream(m_masterDummy, master, widgetType, activeOnly, groupedOnly, doReset);
        // Without a reset, a node that feeds both sides was already seen by the master walk and is
        // listed only there.
        getNodesUpstream(m_slaveDummy, detail, widgetType, activeOnly, groupedOnly, doReset);
        deleteDummyJoinerNodes();
    }
    return 1;
}

int TGraph::getNodesDownstream(TWidgetInstance* instance, int widgetType, RWTValOrderedVector<TWidgetInstance*>& out) {
    TNode* start = instance != nullptr ? findNode(instance, nullptr, TNode::NoGroup) : nullptr;
    if (!QVASSERT(start != nullptr)) return 0;
    reset();
    out.clear();
    m_queue.clear();
    start->setLevel(1);
    m_queue.push_back(start);
    while (!m_queue.empty()) {
        TNode* node = m_queue.front();
        m_queue.pop_front();
        for (TNode* n : node->m_forward) {
            if (n->isSeen() || !n->isVisible()) continue;
            n->setLevel(node->getLevel() + 1);
            m_queue.push_back(n);
            // Here only a negative type accepts everything, while the upstream search also treats
            // 0 that way. An instance is added for each of its nodes reached, so one with several
            // group nodes can appear more than once.
            if (widgetType < 0 || static_cast<uint32_t>(widgetType) == typeOf(n->getInstance()))
                out.append(n->getInstance());
        }
    }
    return 1;
}

// Gives 1 when a walk upstream from the instance meets a source and a walk downstream meets a
// target; mapplet input and output instances count as source and target. Only nodes reached by a
// walk are tested, not the nodes it starts from.
int TGraph::isWidgetInPipeline(TWidgetInstance* instance) {
    RWTValOrderedVector<TNode*> nodes;
    if (instance == nullptr) return 0;
    findNodes(nodes, instance);
    if (nodes.isEmpty()) return 0;
    // One breadth-first walk from start until found() holds for a newly reached node.
    auto walk = [this](TNode* start, bool upstream, auto found) {
        m_queue.clear();
        start->setLevel(1);
        m_queue.push_back(start);
        while (!m_queue.empty()) {
            TNode* node = m_queue.front();
            m_queue.pop_front();
            for (TNode* n : upstream ? node->m_back : node->m_forward) {
                if (n->isSeen() || !n->isVisible()) continue;
                n->setLevel(node->getLevel() + 1);
                m_queue.push_back(n);
                if (found(n)) return true;
            }
        }
        return false;
    };
    // One reset serves all the upstream walks: whatever an earlier start reached has already been
    // searched without success, so the next start may skip it.
    reset();
    bool source = false;
    for (TNode* n : nodes) {
        if (source) break;
        // Rows enter through input groups, so output group nodes are no starting point upstream;
        // the second loop leaves out input groups for the same reason.
        if (n->isGlue() || n->m_groupType == TNode::OutputGroup) continue;
        source = walk(n, true, [](const TNode* x) {
            const uint32_t t = typeOf(x->getInstance());
            return t == kSource || t == kTgraphMappletInput || definitionIsSourceMapplet(x->getInstance());
        });
    }
    if (!source) return 0;
    // Clears the marks of the upstream walks, which would otherwise hide nodes from the downstream
    // ones.
    reset();
    bool target = false;
    for (TNode* n : nodes) {
        if (target) break;
        if (n->isGlue() || n->m_groupType == TNode::InputGroup) continue;
        target = walk(n, false, [](const TNode* x) {
            const uint32_t t = typeOf(x->getInstance());
            return t == kTarget || t == kTgraphMappletOutput;
        });
    }
    return target ? 1 : 0;
}

void TGraph::getInputInstances(TWidgetInstance* instance, RWTValOrderedVector<TNode*>& out) {
    TNode* node = instance != nullptr ? findNode(instance, nullptr, TNode::NoGroup) : nullptr;
    if (!QVASSERT(node != nullptr) || !QVASSERT(!node->m_back.isEmpty())) return;
    for (TNode* n : node->m_back) out.append(n);
}

void TGraph::getTargetNodes(RWTValOrderedVector<TNode*>& out, uint32_t loadOrder) {
    sortNodes();
    for (TNode* n : m_nodes) {
        auto* target = dynamic_cast<TTargetInstance*>(n->getInstance());
        if (target != nullptr && target->getWidgetType() == kTarget && target->getTargetLoadOrder() == loadOrder)
            out.append(n);
    }
}

// ---- joiner dummies ----

void TGraph::addDummyJoinerNodes(TNode* joiner) {
    // Exactly two inputs are needed. With any other number nothing is added and the dummy pointers
    // stay as they were, which is why the caller tests them.
    if (!QVASSERT(joiner != nullptr) || !QVASSERT(joiner->m_back.entries() == 2)) return;
    TWidgetInstance* instance = joiner->getInstance();
    auto* master = new TNode(instance, 0, 1);
    master->setGroupName(instance->getInstanceName() + QvUString(u".Master"));
    master->setGroupType(TNode::InputGroup);
    // The different group numbers keep the two dummies unequal, so that edge and node lookups can
    // tell them apart even when one node feeds both.
    master->setGroup(1);
    auto* slave = new TNode(instance, 0, 1);
    slave->setGroupName(instance->getInstanceName() + QvUString(u".Slave"));
    slave->setGroupType(TNode::InputGroup);
    slave->setGroup(2);
    addNode(master);
    addNode(slave);
    // The order of the back edges decides the roles: the input connected first is the master, the
    // second the slave. The feeders are remembered so that the same edges can be taken out again.
    m_masterFeeder = joiner->m_back[0];
    m_slaveFeeder = joiner->m_back[1];
    insertEdge(m_masterFeeder, master);
    insertEdge(m_slaveFeeder, slave);
    m_masterDummy = master;
    m_slaveDummy = slave;
}

void TGraph::deleteDummyJoinerNodes() {
    if (!QVASSERT(m_masterDummy && m_slaveDummy && m_masterFeeder && m_slaveFeeder)) return;
    // Edges go before nodes: the feeders must drop their pointers while the dummies still exist,
    // because finding an edge compares the nodes it points to.
    m_masterFeeder->deleteFedge(m_masterDummy);
    m_masterDummy->deleteBedge(m_masterFeeder);
    m_slaveFeeder->deleteFedge(m_slaveDummy);
    m_slaveDummy->deleteBedge(m_slaveFeeder);
    deleteNode(m_masterDummy);
    deleteNode(m_slaveDummy);
    m_masterDummy = m_slaveDummy = m_masterFeeder = m_slaveFeeder = nullptr;
}
