/*
 * Works out in which order the source qualifiers feeding the targets of one load order must be
 * read. The build walks backwards from each target along the back edges, passing down the nodes
 * the next sources must follow and handing back the sources it found. In serial mode a joiner
 * makes its detail sources successors of its master sources; other multi-input transformations
 * give their inputs the same parents and pair the sources as peers. Rounds, a running clock and
 * joiner spans, shared across the walk, tell whether a source was already met through a joiner.
 * Levels and the report depend on what the build has left in the nodes and input records.
 */
#include "reposit/mappings/tsdg.h"

#include <algorithm>
#include <iterator>

#include "reposit/instances/widginst.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/mappings/tsdgnode.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"

namespace {

// The widget types the walk branches on; an instance of another type that is no qualifier ends the
// walk there with no sources.
enum : uint32_t { kTsdgTarget = 2, kTsdgJoiner = 12, kTsdgCustom = 97 };
enum : int { MSG_SERIAL_JOINER_INPUTS = 1814, MSG_CONCURRENT_INPUTS = 1815 };

bool tsdgIsQualifier(const TWidgetInstance* instance) {
    return instance->isDSQWidget() || instance->isGeneratedDSQ();
}

std::vector<TWidgetInstance*> tsdgInstancesOf(const TSourceDependencyGraph::NodeList& nodes) {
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

// m_nodes holds each node once, the root included, so successor, peer and map entries are plain
// references and must not be deleted.
TSourceDependencyGraph::~TSourceDependencyGraph() {
    for (TSourceDependencyNode* n : m_nodes) delete n;
}

// Returns -1 for a missing graph or a flow that loops, else 0. Peers are compacted once more at
// the end because addPeers lets repeats stand until a list passes its threshold.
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
    for (TSourceDependencyNode* n : m_nodes) dropRepeatedPeers(n);
    return m_cyclic ? -1 : 0;
}

// Returns the sources that whatever consumes this node has to wait for or pair with. A node is
// re-walked each time another path reaches it; only a node still open on the current path counts
// as a loop.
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
    // Tested before the widget type, so a generated qualifier is a leaf of the walk whatever its
    // type.
    if (tsdgIsQualifier(instance)) {
        result = visitSource(node, parents, path, serial);
    } else if (type == kTsdgTarget) {
        NodeList own(parents);
        visitTarget(node, own, path);
    } else if (type == kTsdgJoiner && m_serialMode) {
        result = visitSerialJoiner(node, parents, path, serial);
    } else if (type == kTsdgCustom || type == kTsdgJoiner) {
        result = visitConcurrentInputs(node, parents, path, serial);
    }
    // The visitors may return early because the node is taken out here; left in, a second path to
    // the same node would be taken for a loop.
    m_inside.erase(node);
    return result;
}

TSourceDependencyGraph::NodeList TSourceDependencyGraph::visitSource(TNode* node, const NodeList& parents,
                                                                     std::vector<TNode*>& path, int serial) {
    QVASSERT(node->getBcount() == 0);
    TSourceDependencyNode* source = findOrAddSourceNode(node->getInstance());
    bool dependsAlready = false;
    if (serial) {
        QVASSERT(path.size() == m_frames.size());
        dependsAlready = reachedThroughPathBefore(source) == 1;
    }
    // Skipping the edges avoids making a source wait for sources that may themselves come after
    // it, or for itself. It is still returned, so the caller sees it among its inputs.
    if (!dependsAlready)
        for (TSourceDependencyNode* parent : parents) addSourceDependency(parent, source);
    return {source};
}

void TSourceDependencyGraph::visitTarget(TNode* node, NodeList& parents, std::vector<TNode*>& path) {
    QVASSERT(parents.size() == 1 && parents[0] == m_root);
    // A copy: the visit below never changes the target's own edges, but stays safe if it did.
    const std::vector<TNode*> inputs(node->getBackEdges().begin(), node->getBackEdges().end());
    for (TNode* input : inputs) {
        // Visits made for one input of the target must not count for the next, so each input
        // starts a new round.
        clearPaths();
        const NodeList sources = visit(input, parents, path, 0);
        if (!m_cyclic) QVASSERT(!sources.empty());
        QVASSERT(path.empty());
        parents.assign(1, m_root);
    }
}

// Orders the two inputs: the master is visited with the incoming parents, the detail with the
// master's sources as parents. Only the detail's sources go back, being the last in the chain. If
// the master input is itself a joiner of M1 (master) and D1, and the detail is D2, the edges are
// root to M1, M1 to D1 and D1 to D2.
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
    // Paired with the path push, since visitSource expects as many frames as path entries.
    enterJoiner(node);
    const NodeList masters = visit(master, parents, path, 1);
    // When both inputs are the same node, the serial flag is forced on so that the second visit
    // finds the first one recorded and adds no edge from a source to itself.
    const NodeList details = visit(detail, masters, path, first == second ? 1 : serial);
    leaveJoiner();
    path.pop_back();
    // A joiner reached over several paths is recorded once, from its first visit; inner joiners
    // come before outer ones, as their visits end first.
    if (!hasInputRecord(node->getInstance()))
        addInputRecord(node->getInstance(), {tsdgInstancesOf(masters), tsdgInstancesOf(details)});
    return details;
}

// Visits each input with the same parents, so no order arises between them, then merges their
// sources and makes those of different inputs peers.
TSourceDependencyGraph::NodeList TSourceDependencyGraph::visitConcurrentInputs(TNode* node,
                                                                               const NodeList& parents,
                                                                               std::vector<TNode*>& path,
                                                                               int serial) {
    if (!QVASSERT(node->getBcount() != 0)) return {};
    NodeList met;
    std::vector<size_t> metStarts;
    const std::vector<TNode*> inputs(node->getBackEdges().begin(), node->getBackEdges().end());
    for (TNode* input : inputs) {
        metStarts.push_back(met.size());
        NodeList sources = visit(input, parents, path, serial);
        met.insert(met.end(), sources.begin(), sources.end());
    }
    // Each node once, where it was first met; marked only now, since the visits above mark too.
    NodeList gathered;
    gathered.reserve(met.size());
    std::vector<size_t> starts;
    starts.reserve(metStarts.size());
    const uint64_t mark = nextMark();
    // Rebuilds the group starts while dropping repeats. With met X, Y, Y, Z and starts 0, 2, the
    // result is X, Y, Z with starts 0, 2: the second Y is skipped and Z alone forms the second
    // group. An input that adds nothing new leaves an empty group.
    for (size_t s = 0, i = 0; s < metStarts.size(); ++s) {
        starts.push_back(gathered.size());
        const size_t end = s + 1 < metStarts.size() ? metStarts[s + 1] : met.size();
        for (; i < end; ++i)
            if (std::exchange(m_marks[met[i]->m_index], mark) != mark) gathered.push_back(met[i]);
    }
    addPeers(gathered, starts);
    if (!hasInputRecord(node->getInstance()))
        addInputRecord(node->getInstance(), {tsdgInstancesOf(gathered)});
    return gathered;
}

TSourceDependencyNode* TSourceDependencyGraph::findSourceNode(TWidgetInstance* instance) const {
    auto it = m_byInstance.find(instance);
    return it != m_byInstance.end() ? it->second : nullptr;
}

TSourceDependencyNode* TSourceDependencyGraph::findOrAddSourceNode(TWidgetInstance* instance) {
    // A reference into the map, so assigning it below also registers the new node.
    TSourceDependencyNode*& node = m_byInstance[instance];
    if (node == nullptr) {
        node = new TSourceDependencyNode(instance);
        // Read before the push, so it equals the node's place in m_nodes; the root holds place 0
        // and the first source gets 1. m_marks grows in step because it is indexed by this number.
        node->m_index = static_cast<uint32_t>(m_nodes.size());
        m_nodes.push_back(node);
        m_marks.push_back(0);
    }
    return node;
}

void TSourceDependencyGraph::addSourceDependency(TSourceDependencyNode* parent,
                                                 TSourceDependencyNode* child) {
    parent->addSuccessor(child);
}

void TSourceDependencyGraph::addPeers(const NodeList& nodes, const std::vector<size_t>& starts) {
    // Every list a visit returns is peers among itself already, so the pairs skipped are those
    // addPeer would refuse: each node's peers come in the same order as pairing all would give.
    for (size_t s = 0; s < starts.size(); ++s) {
        const size_t begin = starts[s];
        const size_t end = s + 1 < starts.size() ? starts[s + 1] : nodes.size();
        // A single group covering the whole list has no other group to pair with.
        if (begin == 0 && end == nodes.size()) continue;
        for (size_t i = begin; i < end; ++i) {
            std::vector<TSourceDependencyNode*>& peers = nodes[i]->m_peers;
            // Appends everything before and after the node's own group. For X, Y, Z with starts 0,
            // 2, both X and Y gain Z, and Z gains X and Y.
            peers.insert(peers.end(), nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(begin));
            // The limit follows the last compacted size: with 10 distinct peers a list is
            // compacted once it exceeds 36 entries, so the cost stays in proportion to what was
            // appended.
            peers.insert(peers.end(), nodes.begin() + static_cast<std::ptrdiff_t>(end), nodes.end());
            // A transformation met again pairs its inputs again: repeats are dropped before they
            // can outgrow the list.
            if (peers.size() > 2 * nodes[i]->m_peersChecked + 16) dropRepeatedPeers(nodes[i]);
        }
    }
}

// Keeps the first occurrence of each peer, in order, and notes the resulting length. An unchanged
// length means nothing was appended since, so the pass can be skipped.
void TSourceDependencyGraph::dropRepeatedPeers(TSourceDependencyNode* node) {
    std::vector<TSourceDependencyNode*>& peers = node->m_peers;
    if (node->m_peersChecked == peers.size()) return;
    const uint64_t mark = nextMark();
    size_t kept = 0;
    for (TSourceDependencyNode* peer : peers)
        if (std::exchange(m_marks[peer->m_index], mark) != mark) peers[kept++] = peer;
    peers.resize(kept);
    node->m_peersChecked = kept;
}

// A fresh number makes all earlier marks stale without clearing m_marks. A pass must finish with
// its number before another is drawn, because both write the same entries.
uint64_t TSourceDependencyGraph::nextMark() {
    return ++m_mark;
}

int TSourceDependencyGraph::hasInputRecord(TWidgetInstance* instance) const {
    return m_recordIds.count(instance->getObjectId()) != 0 ? 1 : 0;
}

void TSourceDependencyGraph::addInputRecord(TWidgetInstance* instance,
                                            std::vector<std::vector<TWidgetInstance*>> lists) {
    m_recordIds.insert(instance->getObjectId());
    m_inputRecords.push_back(InputRecord{instance, std::move(lists)});
}

// Spans and visit times of older rounds are not erased here; each entry is emptied when next
// touched and its round differs.
void TSourceDependencyGraph::clearPaths() {
    ++m_round;
}

// Opens a span on the clock shared with source visits, so their times can be compared. The frame
// remembers whether this joiner already has closed spans in the round, and the counter lets the
// search skip closed spans when no open joiner has any.
void TSourceDependencyGraph::enterJoiner(TNode* node) {
    JoinerSpans& spans = m_spans[node];
    if (spans.round != m_round) {
        spans.round = m_round;
        spans.closed.clear();
    }
    const bool before = !spans.closed.empty();
    m_frames.push_back(JoinerFrame{node, ++m_clock, before});
    if (before) ++m_framesEnteredBefore;
}

void TSourceDependencyGraph::leaveJoiner() {
    if (!QVASSERT(!m_frames.empty())) return;
    const JoinerFrame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.enteredBefore) --m_framesEnteredBefore;
    // A joiner cannot be re-entered while open, so its closed spans never overlap and are stored
    // in ascending order, which the binary search relies on.
    m_spans[frame.joiner].closed.emplace_back(frame.entered, ++m_clock);
}

// 1 when one of the joiners the walk is inside was on the way to the qualifier already in this
// round; the visit is recorded either way.
int TSourceDependencyGraph::reachedThroughPathBefore(TSourceDependencyNode* source) {
    if (m_frames.empty()) return 0;
    SourceVisits& visits = m_visits[source];
    if (visits.round != m_round) {
        visits.round = m_round;
        visits.times.clear();
    }
    int met = 0;
    if (!visits.times.empty()) {
        // Every joiner on the path is still in the span it was entered for; the outermost
        // entered first, so a visit after it lies inside one of them.
        if (visits.times.back() > m_frames.front().entered) met = 1;
        for (size_t i = 0; !met && m_framesEnteredBefore != 0 && i < m_frames.size(); ++i) {
            if (!m_frames[i].enteredBefore) continue;
            const auto& closed = m_spans[m_frames[i].joiner].closed;
            for (uint64_t t : visits.times) {
                // Finds the last span starting no later than t, then checks that t lies before its
                // end. A joiner open from 1 to 4 and entered again at 5 still matches a visit at
                // 2, which the test against the current entry misses.
                auto after = std::upper_bound(closed.begin(), closed.end(), std::make_pair(t, UINT64_MAX));
                if (after != closed.begin() && t < std::prev(after)->second) {
                    met = 1;
                    break;
                }
            }
        }
    }
    // Recorded after the test, or the visit would find itself.
    visits.times.push_back(++m_clock);
    return met;
}

// Needs the edges that build adds; before it the graph holds only the root.
int TSourceDependencyGraph::assignLevels() {
    return m_root->assignLevel(0, 1, m_maxLevel);
}

// Appends to the list without clearing it. The result counts all nodes, including the root and
// those at level 0, so it can exceed the number of pairs added.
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

// Appends one line per record to the text. A serial joiner shows two bracketed lists, master
// sources then detail sources; other records show one list of all their sources.
void TSourceDependencyGraph::reportInputRecords(QvUString& text) const {
    for (const InputRecord& record : m_inputRecords) {
        const bool serialJoiner = m_serialMode && record.instance->getWidgetType() == kTsdgJoiner;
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
