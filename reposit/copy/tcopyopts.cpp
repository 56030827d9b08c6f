// TCopyObjects: the copy options passed down to children, skipping, and shortcuts.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/impcpyobj.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tcopyobjint.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tcopygph.h"
#include "reposit/primitives/tflatindex.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/robjects.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

// ---- child copy options and skipping ----

namespace {

const TCopyConflict kCopyFreeEntry(TCopyConflict::FreeEntry, TCopyConflict::Undecided, 2);
const TCopyConflict kCopyNotNeeded(TCopyConflict::NotNeededByParent, TCopyConflict::Skip, 0x1010);

// Whether any of the summed parents holds one of the options.
bool parentsHolding(const TCopyGraph::ParentSummary& parents, std::initializer_list<uint32_t> options) {
    for (uint32_t option : options)
        if (parents.holding(option) != 0) return true;
    return false;
}

// What the last re-decision below a node left known, so that a batch resolving a chain from the
// top does not walk and re-decide the rest of the chain at every node. Re-deciding a node reads
// its own option, its parents' options, the graph's shape (links, levels, roots) and, for a root,
// which roots below it are skipped; outside interactive mode it writes only the node's option and
// copy. A node whose re-decision left both as they were therefore leaves them again until one of
// those inputs changes. After a walk below a start, every node of the walk is such a quiet node but
// the pending ones: those the walk changed, and those whose option or a parent's option changed
// since. In an acyclic graph of one node per object and no merge groups, the walk below the start
// or below one of its children lies within the walk made, so only its pending nodes can change:
// when none is below the new start, or the one there is its child and stays as it is, the walk
// would change nothing. A root turning skipped or back, a shape change, interactive mode (where
// re-deciding rewrites the records a client may have answered since), or mappings and servers in
// the graph (they also read their parents' copy flags and copies) put the next call back to
// walking.
class TCopyRedecideMemo {
  public:
    enum Known { Walk, Quiet, One };
    static constexpr size_t kPendingLimit = 16;

    explicit TCopyRedecideMemo(const TCopyGraph* graph) : m_graph(graph) {}

    // What is known of the walk below node; for One, the pending node that may change.
    Known below(const TCopyGraphNode* node, uint32_t runMode, TCopyGraphNode*& candidate) {
        candidate = nullptr;
        if (!m_valid) return Walk;
        if (m_shape != m_graph->getShapeChanges() || runMode != m_runMode) {
            forget();
            return Walk;
        }
        if (node != m_start &&
            (!linked(m_start, node) || node->getMinCopyLevel() == m_start->getMinCopyLevel()))
            return Walk;
        if (!structureAllows()) return Walk;
        for (TCopyGraphNode* pending : m_pending) {
            if (pending == node || pending == m_start) continue;                  // neither lies below node
            if (pending->getMinCopyLevel() == node->getMinCopyLevel()) continue;  // left out of the walk
            if (!linked(node, pending) || (candidate != nullptr && candidate != pending)) return Walk;
            candidate = pending;
        }
        return candidate != nullptr ? One : Quiet;
    }

    // The walk below node was known to change nothing more: node is the start now.
    void narrow(const TCopyGraphNode* node, const TCopyGraphNode* settled) {
        std::erase_if(m_pending, [&](const TCopyGraphNode* pending) {
            return pending == settled || (pending == m_start && node != m_start);
        });
        m_start = node;
    }

    // A walk below node begins; resuming keeps what is pending, as the nodes before the resumed one
    // were not re-decided.
    void beginWalk(const TCopyGraphNode* node, uint32_t runMode, bool resuming) {
        if (!resuming)
            m_pending.clear();
        else if (node != m_start)
            std::erase(m_pending, m_start);  // above node, so below none of the nodes below it
        m_walking = true;
        m_spoiled = false;
        m_start = node;
        m_runMode = runMode;
        m_shape = m_graph->getShapeChanges();
    }
    // closed: no node below the start was left out of the walk for sharing its level.
    void endWalk(bool closed, size_t walked) {
        m_walking = false;
        m_debt += walked + 1;
        m_valid = closed && !m_spoiled && m_shape == m_graph->getShapeChanges() &&
                  !(m_runMode & TCopyObjects::RunInteractive);
        if (!m_valid) m_pending.clear();
    }

    void pend(TCopyGraphNode* node) {
        if (!m_valid && !m_walking) return;
        if (std::find(m_pending.begin(), m_pending.end(), node) != m_pending.end()) return;
        if (m_pending.size() == kPendingLimit) {
            spoil();
            return;
        }
        m_pending.push_back(node);
    }

    void optionChanged(const TCopyGraphNode* node, uint32_t was) {
        if (!m_valid && !m_walking) return;
        const bool skippedRoot = node->isRoot() && ((was == TCopyGraphNode::Skipped) !=
                                                    (node->getCopyOption() == TCopyGraphNode::Skipped));
        if (skippedRoot || node->getMergeList() != nullptr) {
            spoil();
            return;
        }
        // The watcher is told of a node the graph holds; re-deciding takes it as it is.
        pend(const_cast<TCopyGraphNode*>(node));
        for (TCopyGraphNode* child : node->getChildren())
            if (child != nullptr && (m_valid || m_walking)) pend(child);
    }

  private:
    void forget() {
        m_valid = false;
        m_pending.clear();
    }
    void spoil() {
        forget();
        m_spoiled = true;
    }

    static bool linked(const TCopyGraphNode* parent, const TCopyGraphNode* child) {
        const TCopyNodeList& down = parent->getChildren();
        const TCopyNodeList& up = child->getParents();
        if (down.entries() <= up.entries()) return down.contains(const_cast<TCopyGraphNode*>(child));
        return up.contains(const_cast<TCopyGraphNode*>(parent));
    }

    // Whether the graph's shape lets a walk's knowledge serve the walks below its nodes, looked at
    // once per shape, and only once the walks made since cost about what looking does.
    bool structureAllows() {
        if (m_structureShape == m_graph->getShapeChanges()) return m_structureOk;
        const TCopyNodeList& all = m_graph->getAllGraphNodes();
        if (m_debt < all.entries()) return false;
        m_debt = 0;
        m_structureShape = m_graph->getShapeChanges();
        m_structureOk = lookAtStructure(all);
        return m_structureOk;
    }

    // No merge group, no mapping or server, one node per object, and no cycle (the nodes peeled
    // off from those no parent holds are all of them).
    bool lookAtStructure(const TCopyNodeList& all) const {
        if (!m_graph->getMergeLists().isEmpty()) return false;
        rpflat::FlatIndex<const TRepositObject*, char> objects;
        rpflat::FlatIndex<const TCopyGraphNode*, uint32_t> parentsLeft;
        objects.reserve(all.entries());
        parentsLeft.reserve(all.entries());
        std::vector<const TCopyGraphNode*> free;
        for (const TCopyGraphNode* node : all) {
            if (node == nullptr || node->getObject() == nullptr) return false;
            const uint32_t type = node->getObject()->getObjectType();
            if (!node->isInstance() && (type == kCopyMapping || type == kCopyServer)) return false;
            if (!objects.tryEmplace(node->getObject(), 1).second) return false;
            const auto parents = static_cast<uint32_t>(node->getParents().entries());
            if (parents == 0)
                free.push_back(node);
            else
                parentsLeft.tryEmplace(node, parents);
        }
        size_t peeled = 0;
        while (!free.empty()) {
            const TCopyGraphNode* node = free.back();
            free.pop_back();
            ++peeled;
            for (const TCopyGraphNode* child : node->getChildren()) {
                uint32_t* left = child != nullptr ? parentsLeft.find(child) : nullptr;
                if (left == nullptr) return false;
                if (--*left == 0) free.push_back(child);
            }
        }
        TCopyGraph::countRelativesVisited(all.entries());
        return peeled == all.entries();
    }

    const TCopyGraph* m_graph;  // the graph that owns this
    bool m_valid = false;
    bool m_walking = false;
    bool m_spoiled = false;
    const TCopyGraphNode* m_start = nullptr;
    uint32_t m_runMode = 0;
    uint64_t m_shape = 0;
    std::vector<TCopyGraphNode*> m_pending;
    uint64_t m_debt = 0;  // nodes the walks re-decided since the structure was last looked at
    uint64_t m_structureShape = ~uint64_t{0};
    bool m_structureOk = false;
};

// The two skip questions ask, of every root in turn, whether one relative of all levels decides
// it: a skipped root below (getAllChildren's walk) or a top-level node above that goes into the
// target (getAllParents's walk). Walking for each root costs the roots times the graph. These
// marks hold, for one question under one sort order, every node that has such a relative: built
// in one pass from those relatives, grown as options add more, and dropped when an option takes
// one away or the shape changes. While they are stale the questions walk as before, until the
// walks have cost about what a rebuild does, so small graphs and churn never pay more than the
// walks would.
class TCopySkipMarks final : public TCopyOptionWatcher {
  public:
    enum Question { SkippedRootBelow = 0, TakenTopAbove = 1 };

    explicit TCopySkipMarks(const TCopyGraph* graph) : m_graph(graph), m_redecide(graph) {}

    TCopyRedecideMemo& redecide() { return m_redecide; }

    // Whether the node has a deciding relative, when the marks tell; none when the caller is to
    // walk, and then to say what the walk cost (walked).
    std::optional<bool> answer(Question question, const TCopyGraphNode* node) {
        const uint32_t order = levelOrder();
        if (order == 0) return false;  // no level is within reach of either walk
        Marks& marks = m_marks[question][order - 1];
        if (marks.valid && marks.shape != m_graph->getShapeChanges()) marks.valid = false;
        if (!marks.valid) {
            if (marks.debt < m_graph->getAllGraphNodes().entries()) return std::nullopt;
            rebuild(question, order, marks);
        }
        return marks.marked.contains(node);
    }

    void walked(Question question, uint64_t relatives) {
        const uint32_t order = levelOrder();
        if (order != 0) m_marks[question][order - 1].debt += relatives + 1;
    }

    void copyOptionChanged(const TCopyGraphNode* node, uint32_t was) override {
        m_redecide.optionChanged(node, was);
        for (int question = 0; question < 2; ++question) {
            for (uint32_t order = 1; order <= 3; ++order) {
                Marks& marks = m_marks[question][order - 1];
                if (!marks.valid) continue;
                if (marks.shape != m_graph->getShapeChanges()) {
                    marks.valid = false;
                    continue;
                }
                const Question q = static_cast<Question>(question);
                const bool before = decides(q, node, was, order);
                const bool now = decides(q, node, node->getCopyOption(), order);
                if (before && !now) {
                    marks.valid = false;  // cleared when next built
                    marks.debt = 0;
                } else if (now && !before) {
                    spread(q, node, marks);
                }
            }
        }
    }

  private:
    struct Marks {
        bool valid = false;
        uint64_t shape = 0;
        uint64_t debt = 0;  // relatives the walks looked at while these were stale
        rpflat::FlatIndex<const TCopyGraphNode*, char> marked;
        // Merge groups whose members are all marked.
        rpflat::FlatIndex<const TCopyNodeList*, char> groups;
    };

    // The sort order's level bits, which both walks list by.
    uint32_t levelOrder() const {
        return m_graph->getSortOrder() & (TCopyGraph::SortByMinLevel | TCopyGraph::SortByMaxLevel);
    }

    // Whether a node holding the option decides the question for the nodes that reach it, as the
    // walk lists it: levels within [1, all] or [1, 1] under the order's level bits.
    static bool decides(Question question, const TCopyGraphNode* node, uint32_t option, uint32_t order) {
        const uint32_t lo = node->getMinCopyLevel(), hi = node->getMaxCopyLevel();
        if (question == SkippedRootBelow)
            return node->isRoot() && option == TCopyGraphNode::Skipped &&
                   (((order & TCopyGraph::SortByMinLevel) && lo >= 1) ||
                    ((order & TCopyGraph::SortByMaxLevel) && hi >= 1));
        return option != TCopyGraphNode::Undecided && option != TCopyGraphNode::Skipped &&
               (((order & TCopyGraph::SortByMinLevel) && lo == 1) ||
                ((order & TCopyGraph::SortByMaxLevel) && hi == 1));
    }

    // Marks every node whose walk meets `from`: the walk for children steps from a node into the
    // children of each member of its merge group, so the nodes that reach a node are its parents
    // with their groups; the walk for parents steps into the groups' parents, so the nodes it
    // reaches from a node are its children with their groups.
    void spread(Question question, const TCopyGraphNode* from, Marks& marks) {
        uint64_t looked = 0;
        std::vector<const TCopyGraphNode*> pending{from};
        auto mark = [&](const TCopyGraphNode* node) {
            if (marks.marked.tryEmplace(node, 1).second) pending.push_back(node);
        };
        while (!pending.empty()) {
            const TCopyGraphNode* node = pending.back();
            pending.pop_back();
            const TCopyNodeList& next =
                question == SkippedRootBelow ? node->getParents() : node->getChildren();
            for (const TCopyGraphNode* relative : next) {
                ++looked;
                if (!QVASSERT(relative != nullptr)) continue;
                const TCopyNodeList* group = relative->getMergeList();
                if (group == nullptr) {
                    mark(relative);
                } else if (marks.groups.tryEmplace(group, 1).second) {
                    for (const TCopyGraphNode* member : *group) {
                        ++looked;
                        if (QVASSERT(member != nullptr)) mark(member);
                    }
                }
            }
        }
        TCopyGraph::countRelativesVisited(looked);
    }

    void rebuild(Question question, uint32_t order, Marks& marks) {
        marks.marked.clear();
        marks.groups.clear();
        marks.debt = 0;
        marks.shape = m_graph->getShapeChanges();
        marks.valid = true;
        const TCopyNodeList& all = m_graph->getAllGraphNodes();
        TCopyGraph::countRelativesVisited(all.entries());
        for (const TCopyGraphNode* node : all)
            if (node != nullptr && decides(question, node, node->getCopyOption(), order))
                spread(question, node, marks);
    }

    const TCopyGraph* m_graph;  // the graph that owns these marks
    Marks m_marks[2][3];        // by question, and by the sort order's level bits less one
    TCopyRedecideMemo m_redecide;
};

// What re-deciding a node writes outside interactive mode.
struct TCopyRedecided {
    uint32_t option;
    const TRepositObject* copy;
    explicit TCopyRedecided(const TCopyGraphNode* node)
        : option(node->getCopyOption()), copy(node->getObjectCopy()) {}
    bool operator==(const TCopyRedecided&) const = default;
};

// The graph's skip marks, made on first use.
TCopySkipMarks& skipMarks(TCopyGraph& graph) {
    if (auto* held = dynamic_cast<TCopySkipMarks*>(graph.getOptionWatcher())) return *held;
    auto made = std::make_unique<TCopySkipMarks>(&graph);
    TCopySkipMarks& marks = *made;
    graph.setOptionWatcher(std::move(made));
    return marks;
}

}  // namespace

void TCopyObjects::changeAllChildrenCopyOption(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return;
    m_copyGraph->setSortOrder(TCopyGraph::SortByMaxLevel);
    TCopyRedecideMemo& memo = skipMarks(*m_copyGraph).redecide();
    TCopyGraphNode* changed = nullptr;
    TCopyGraphNode* candidate = nullptr;
    const TCopyRedecideMemo::Known known = memo.below(node, m_runMode, candidate);
    if (known == TCopyRedecideMemo::One) {
        const TCopyRedecided before(candidate);
        changeChildCopyOption(candidate);
        if (TCopyRedecided(candidate) != before) changed = candidate;
    }
    if (known != TCopyRedecideMemo::Walk && changed == nullptr) {
        memo.narrow(node, candidate);
        m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
        return;
    }
    TCopyNodeList below(16);
    m_copyGraph->traverseOrderedGraph(node, below);
    TCopyNodeList rest(below.entries());
    bool closed = true;
    for (size_t i = 0; i < below.entries(); ++i) {
        if (below[i] == node) continue;
        if (below[i]->getMinCopyLevel() == node->getMinCopyLevel())
            closed = false;
        else
            rest.append(below[i]);
    }
    // Resuming after the one node re-decided: the nodes before it were quiet.
    size_t first = 0;
    if (changed != nullptr) {
        while (first < rest.entries() && rest[first] != changed) ++first;
        // A child of the start with a level of its own is in its walk.
        if (QVASSERT(first < rest.entries()))
            ++first;
        else
            first = 0;
    }
    memo.beginWalk(node, m_runMode, changed != nullptr);
    if (changed != nullptr) memo.pend(changed);
    for (size_t i = first; i < rest.entries(); ++i) {
        const TCopyRedecided before(rest[i]);
        changeChildCopyOption(rest[i]);
        if (TCopyRedecided(rest[i]) != before) memo.pend(rest[i]);
    }
    memo.endWalk(closed, rest.entries() - first);
    m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
}

void TCopyObjects::changeAllChildrenCopyOption(const TCopyNodeList& nodes) {
    if (!QVASSERT(m_copyGraph != nullptr)) return;
    m_copyGraph->setSortOrder(TCopyGraph::SortByMaxLevel);
    m_copyGraph->clearGraphNodes(1);
    TCopyNodeList below(16);
    for (size_t i = 0; i < nodes.entries(); ++i)
        if (QVASSERT(nodes[i] != nullptr)) nodes[i]->traverseOrderedNode(below);
    std::unordered_map<const TCopyGraphNode*, bool> listed;
    for (size_t i = 0; i < nodes.entries(); ++i) listed[nodes[i]] = true;
    for (size_t i = 0; i < below.entries(); ++i)
        if (listed.find(below[i]) == listed.end()) changeChildCopyOption(below[i]);
    m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
}

void TCopyObjects::changeChildCopyOption(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return;
    TCopyGraph::ParentSummary parents;
    m_copyGraph->summarizeParents(node, parents);
    if (node->getCopyOption() != TCopyGraphNode::Skipped && shouldSkipNode(node)) {
        QVASSERT(parents.count != 0);
        const bool parentReused =
            parents.first != nullptr && parents.first->getCopyOption() == TCopyGraphNode::Reused;
        setGraphNodeCopyOptions(node,
                                parentReused
                                    ? kCopyNotNeeded
                                    : TCopyConflict(TCopyConflict::NodeLeftOut, TCopyConflict::Skip, 0x1010),
                                nullptr, 0);
    } else {
        const bool copyOrReplace =
            parentsHolding(parents, {TCopyGraphNode::Copied, TCopyGraphNode::Replaced});
        const bool shallowerUndecided = parents.shallowestUndecided < node->getMinCopyLevel();
        const bool allUndecided = !parentsHolding(
            parents, {TCopyGraphNode::Copied, TCopyGraphNode::Replaced, TCopyGraphNode::Appended,
                      TCopyGraphNode::Skipped, TCopyGraphNode::Reused, TCopyGraphNode::Chosen});
        const bool undecided = node->getCopyOption() == TCopyGraphNode::Undecided;
        if (allUndecided) {
            if (!node->isRoot() && !undecided) setGraphNodeCopyOptions(node, kCopyFreeEntry, nullptr, 0);
        } else if (copyOrReplace) {
            if (node->getCopyOption() == TCopyGraphNode::Skipped)
                setGraphNodeCopyOptions(node, kCopyFreeEntry, nullptr, 1);
        } else if (shallowerUndecided && !undecided) {
            setGraphNodeCopyOptions(node, kCopyFreeEntry, nullptr, 1);
        }
    }
    m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
    changeObjectSpecificChildOption(node);
    m_copyGraph->setSortOrder(TCopyGraph::SortByMaxLevel);
}

int TCopyObjects::changeObjectSpecificChildOption(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || node->isInstance() || !QVASSERT(node->getObject() != nullptr)) return 0;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopyMapping) return changeMappingChildOption(node);
    if (type == kCopyServer) return changeServerChildOption(node);
    return 0;
}

int TCopyObjects::changeMappingChildOption(TCopyGraphNode* node) {
    if (node->isRoot()) return 0;
    QVASSERT(dynamic_cast<TLoaderMapping*>(node->getObject()) != nullptr ||
             dynamic_cast<TLookupObject*>(node->getObject()) != nullptr);
    const TCopyNodeList parents = copyDirectParents(m_copyGraph, node);
    for (size_t i = 0; i < parents.entries(); ++i) {
        const TCopyGraphNode* parent = parents[i];
        if (parent->isInstance() || parent->getObject() == nullptr ||
            parent->getObject()->getObjectType() != kCopySession)
            continue;
        const uint32_t option = parent->getCopyOption();
        if (option == TCopyGraphNode::Undecided || option == TCopyGraphNode::Copied ||
            (option == TCopyGraphNode::Replaced && !(parent->getCopyFlags() & 0x2000)))
            return 0;
    }
    setGraphNodeCopyOptions(node, kCopyNotNeeded, nullptr, 0);
    return 1;
}

int TCopyObjects::changeServerChildOption(TCopyGraphNode* node) {
    QVASSERT(dynamic_cast<TRepServerInfo*>(node->getObject()) != nullptr ||
             dynamic_cast<TLookupObject*>(node->getObject()) != nullptr);
    const TCopyNodeList parents = copyDirectParents(m_copyGraph, node);
    for (size_t i = 0; i < parents.entries(); ++i) {
        const TCopyGraphNode* parent = parents[i];
        const uint32_t type = parent->getObject() != nullptr ? parent->getObject()->getObjectType() : 0;
        const bool sessionInstance = parent->isInstance() && type == kCopySession;
        QVASSERT(sessionInstance || type == kCopyWorkflow);
        const uint32_t option = parent->getCopyOption();
        if (option == TCopyGraphNode::Undecided ||
            (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Appended) ||
            !(parent->getCopyFlags() & 0x400000))
            return 0;
        if (sessionInstance) {
            auto* source = dynamic_cast<TTaskInstance*>(parent->getObject());
            auto* target = dynamic_cast<TTaskInstance*>(parent->getObjectCopy());
            if (source != nullptr && source->isServerRequired() &&
                (target == nullptr || !target->isServerRequired()))
                return 0;
        }
    }
    setGraphNodeCopyOptions(node, kCopyNotNeeded, nullptr, 0);
    return 1;
}

int TCopyObjects::shouldSkipNode(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 0;
    if (!node->isRoot()) {
        TCopyGraph::ParentSummary parents;
        m_copyGraph->summarizeParents(node, parents);
        if (parents.count == 0) return 0;
        return parentsHolding(parents, {TCopyGraphNode::Copied, TCopyGraphNode::Replaced,
                                        TCopyGraphNode::Appended, TCopyGraphNode::Undecided})
                   ? 0
                   : 1;
    }
    TCopySkipMarks& marks = skipMarks(*m_copyGraph);
    if (const std::optional<bool> known = marks.answer(TCopySkipMarks::SkippedRootBelow, node))
        return *known ? 1 : 0;
    const uint64_t before = TCopyGraph::relativesVisited();
    TCopyNodeList below(16);
    m_copyGraph->getAllChildren(node, below, 1, kCopyAllLevels, 0);
    marks.walked(TCopySkipMarks::SkippedRootBelow, TCopyGraph::relativesVisited() - before);
    for (size_t i = 0; i < below.entries(); ++i)
        if (below[i]->isRoot() && below[i]->getCopyOption() == TCopyGraphNode::Skipped) return 1;
    return 0;
}

int TCopyObjects::canSkipNode(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !node->isRoot()) return 0;
    if (!QVASSERT(m_copyGraph != nullptr)) return 1;
    TCopySkipMarks& marks = skipMarks(*m_copyGraph);
    if (const std::optional<bool> known = marks.answer(TCopySkipMarks::TakenTopAbove, node))
        return *known ? 0 : 1;
    const uint64_t before = TCopyGraph::relativesVisited();
    TCopyNodeList above(4);
    m_copyGraph->getAllParents(node, above, 1, 1, 0);
    marks.walked(TCopySkipMarks::TakenTopAbove, TCopyGraph::relativesVisited() - before);
    for (size_t i = 0; i < above.entries(); ++i)
        if (!copyOptionIn(above[i], {TCopyGraphNode::Undecided, TCopyGraphNode::Skipped})) return 0;
    return 1;
}

int TCopyObjects::verifySkipNodes(const TCopyNodeList& nodes) {
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        if (node != nullptr && node->getCopyOption() == TCopyGraphNode::Skipped && node->isRoot() &&
            !canSkipNode(node))
            return 0;
    }
    return 1;
}

size_t TCopyObjects::getAllLeafNodes(TCopyNodeList& nodes) {
    nodes.clear();
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    const TCopyNodeList& all = m_copyGraph->getAllGraphNodes();
    for (size_t i = 0; i < all.entries(); ++i)
        if (all[i] != nullptr && TCopyObjectHelper::isLeafObject(all[i]->getObject())) nodes.append(all[i]);
    return nodes.entries();
}

// ---- shortcuts ----

int TCopyObjects::canLinkObjects(const RWTPtrOrderedVector<TGenericObject>& items) {
    if (!canCreateShortcutFromSrcToTarg()) return 0;
    for (size_t i = 0; i < items.entries(); ++i) {
        const TGenericObject* item = items[i];
        if (!QVASSERT(item != nullptr) || !copyIsShortcutItem(item)) continue;
        m_lastError = items.entries() == 1
                          ? u"Unable to create a shortcut to a shortcut. The shortcut will be copied."
                          : u"Unable to create a shortcut to a shortcut. The shortcuts will be copied.";
        return 0;
    }
    if (m_sourceCopyCacheMgr == nullptr) return 1;
    for (size_t i = 0; i < items.entries(); ++i) {
        const TGenericObject* item = items[i];
        if (item == nullptr) continue;
        TRepositObject* object = getObjectFromSourceCache(item->id, copyItemType(item), 0, 1, 1, item->name);
        if (object == nullptr || object->isNew()) {
            m_lastError = u"Unable to create a shortcut to a new object.  The object will be copied.";
            return 0;
        }
    }
    return 1;
}

int TCopyObjects::doesShortcutExist(const TGenericObject* item, uint32_t remaining) {
    if (!QVASSERT(item != nullptr) || !QVASSERT(item->id != 0)) return -1;
    uint32_t found = 0;
    QvUString name;
    if (findShortcut(item->id, TCopyObjectHelper::getShortcutObjectType(copyItemType(item)), 0, found, &name,
                     nullptr) != 0)
        return -1;
    if (found == 0) return 0;
    if (m_shortcutExistsRefusal) {
        qvassert(__FILE__, __LINE__);
        return 0;
    }
    if (!m_importMode) {
        QvUString extraName;
        if (!doShortcutExists(item, name, extraName, remaining)) return -1;
    }
    return 1;
}

namespace {

constexpr size_t kCopyShortcutNameLimit = 79;

}  // namespace

void TCopyObjects::createShortcutName(const TRepositObject* object, QvUString& name) {
    if (!QVASSERT(object != nullptr)) return;
    name = QvUString::format(qvGetMsg(kMsgShortcutName).c_str(), object->getDispName().c_str());
    // The message reads as a caption ("Shortcut name: %s"); the name made from it must pass the
    // checks of the object's own name, which a save applies again.
    const auto* table = dynamic_cast<const TRepTable*>(object);
    const int dbType = table != nullptr ? static_cast<int>(table->getDbType()) : -1;
    const uint32_t kind = object->getObjectType();
    name = replaceIllegalNameChars(name, kind, dbType, object->getRepository());
    if (name.length() > kCopyShortcutNameLimit) name = name.subString(0, kCopyShortcutNameLimit);
    QvUString reason;
    if (!checkGeneralName(name, kind, reason, dbType, object->getRepository(), 0) ||
        isReservedWord(name, kind))
        name = object->getDispName();
}

int TCopyObjects::removeDeletedShortcut(TRepositObject* copy, int* replacedWasStored) {
    if (!QVASSERT(copy != nullptr)) return 0;
    TRepShortCut* record = copy->getShortcutObject();
    if (record == nullptr) return 0;
    TRepositObject* deleted = getObjectFromTargetCache(record->m_objectId, copy->getObjectType(),
                                                       copy->getObjectSubType(), 1, 0, 0, 1, QvUString());
    if (deleted == nullptr || !deleted->isDeleted() || deleted == copy) return 0;
    TRepShortCut* former = deleted->getShortcutObject();
    if (former == nullptr) return 0;
    if (deleted->isSaved() || deleted->isNew()) {
        if (replacedWasStored != nullptr) *replacedWasStored = 1;
    } else {
        // The row of the deleted shortcut is the one the new shortcut updates.
        QVASSERT(!former->m_lastSavedText.isEmpty());
        record->m_lastSavedText = former->m_lastSavedText;
        copy->setLockFlags(deleted->getLockFlags());
    }
    removeObjectFromTargetCache(deleted);
    return 1;
}

int TCopyObjects::addShortcutInfo(TRepositObject* clone) {
    if (!QVASSERT(clone != nullptr)) return 0;
    if (clone->getShortcutObject() != nullptr) return 1;
    if (!QVASSERT(m_targetRepository != nullptr) || !QVASSERT(m_sourceRepository != nullptr) ||
        !QVASSERT(m_targetCopyCacheMgr != nullptr) || !QVASSERT(m_sourceCopyCacheMgr != nullptr))
        return 0;
    const QvUString sourceFolder = m_sourceCopyCacheMgr->getFolderName();
    QVASSERT(!sourceFolder.isEmpty());
    auto record = std::make_unique<TRepShortCut>();
    record->changeReposit(clone->getRepository());
    record->m_refRepositoryName = m_sourceRepository->getRepName();
    record->m_subjectId = m_targetCopyCacheMgr->getSubjectId();
    record->m_objectId = clone->getObjectId();
    const bool global = !isSameCopyRepository();
    record->m_referenceType = global ? TRepShortCut::REF_GLOBAL : TRepShortCut::REF_LOCAL;
    const bool shift = global && clone->getObjectId() < kCopyGlobalIdOffset;
    QvUString shortcutName;
    createShortcutName(clone, shortcutName);
    if (shortcutName.length() > kCopyShortcutNameLimit)
        shortcutName = shortcutName.subString(0, kCopyShortcutNameLimit);
    record->m_name = clone->getDispName();
    record->m_refFolderName = sourceFolder;
    record->m_refFolderId = m_sourceCopyCacheMgr->getSubjectId();
    record->setVersionNumber(1, 0);
    const uint32_t type = clone->getObjectType();
    if (type == kCopySource) {
        TRepSource* source = TCopyObjectHelper::getSource(clone);
        TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
        if (!QVASSERT(dbd != nullptr)) return 0;
        TRepShortCut* held = record.release();
        source->setShortcutObject(held);
        if (shift) dbd->setShortSkirtsIds();
        source->setName(shortcutName);
        held->m_shortcutType = TRepShortCut::SC_SOURCE;
        held->m_objectSubType = 1;
        held->m_comments = source->getDescription();
        auto* dbdRecord = dynamic_cast<TRepShortCut*>(held->createDeepCopy(0, nullptr));
        if (QVASSERT(dbdRecord != nullptr)) {
            dbdRecord->setVersionNumber(1, 0);
            QVASSERT(dbd->getRepository() != nullptr);
            dbdRecord->changeReposit(dbd->getRepository());
            dbdRecord->m_shortcutType = 22;
            // After a shift the definition's id already lies in the global range.
            dbdRecord->m_objectId = dbd->getObjectId();
            dbdRecord->m_comments = QvUString();
            dbdRecord->m_name = dbd->getName();
            dbdRecord->m_refFolderName = sourceFolder;
            dbd->setShortcutObject(dbdRecord);
            held->m_dbdId = dbdRecord->m_objectId;
        }
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (type == kCopyTarget) {
        TRepTarget* target = TCopyObjectHelper::getTarget(clone);
        if (target == nullptr) return 0;
        TRepShortCut* held = record.release();
        target->setShortcutObject(held);
        if (shift) target->setShortSkirtsIds();
        target->setName(shortcutName);
        held->m_shortcutType = TRepShortCut::SC_TARGET;
        held->m_objectSubType = 2;
        held->m_comments = target->getDescription();
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (type == kCopyMapping) {
        TLoaderMapping* mapping = TCopyObjectHelper::getMapping(clone);
        if (mapping == nullptr) return 0;
        TRepShortCut* held = record.release();
        mapping->setShortcutObject(held);
        if (shift) mapping->setShortSkirtsIds();
        mapping->setName(shortcutName);
        held->m_shortcutType = TRepShortCut::SC_MAPPING;
        held->m_comments = mapping->getDescription();
        mapping->markWidgetsAsPartOfShortcut(1);
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        TRepWidget* widget = TCopyObjectHelper::getWidget(clone);
        if (widget == nullptr) return 0;
        TRepShortCut* held = record.release();
        widget->setShortcutObject(held);
        if (shift) widget->setShortSkirtsIds();
        widget->setName(shortcutName);
        held->m_comments = widget->getDescription();
        held->m_objectSubType = type;
        held->m_templateId = widget->getObjectSubType();
        if (type == kCopyMapplet) {
            held->m_shortcutType = TRepShortCut::SC_MAPPLET;
            TMappletWidget* mapplet = TCopyObjectHelper::getMapplet(clone);
            TLoaderMapping* mapping = mapplet != nullptr ? mapplet->getMapping() : nullptr;
            if (QVASSERT(mapping != nullptr)) {
                mapping->setName(widget->getName());
                mapping->markWidgetsAsPartOfShortcut(1);
            }
        } else {
            held->m_shortcutType = TRepShortCut::SC_TRANSFORMATION;
        }
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (TCopyObjectHelper::isTaskType(type)) {
        // Tasks are not linked; a task that gets here is still given a usable record.
        qvassert(__FILE__, __LINE__);
        TRepTask* task = TCopyObjectHelper::getTask(clone);
        if (task == nullptr) return 0;
        TRepShortCut* held = record.release();
        task->setShortcutObject(held);
        if (shift) task->setShortSkirtsIds();
        task->setName(shortcutName);
        held->m_shortcutType = type == kCopyWorkflow ? 71 : type == kCopyWorklet ? 70 : 82;
        held->m_comments = task->getDescription();
        held->m_objectSubType = type;
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCopyObjects::createShortcutForObject(TRepositObject* object, TRepositObject*& shortcut,
                                          TRepositoryBase* sourceRepository,
                                          TRepositoryBase* targetRepository, TCacheManager* sourceCache,
                                          TCacheManager* targetCache, zostream* log) {
    shortcut = nullptr;
    if (!QVASSERT(object != nullptr) || !QVASSERT(sourceRepository != nullptr) ||
        !QVASSERT(targetRepository != nullptr) || !QVASSERT(sourceCache != nullptr) ||
        !QVASSERT(object->getShortcutObject() == nullptr))
        return 0;
    TCopyObjects copy;
    copy.setSourceRepository(sourceRepository);
    copy.setSourceCopyCacheMgr(sourceCache);
    copy.setTargetRepository(targetRepository);
    copy.setTargetCopyCacheMgr(targetCache);
    uint32_t found = 0;
    if (copy.findShortcut(object->getObjectId(),
                          TCopyObjectHelper::getShortcutObjectType(object->getObjectType()), 0, found,
                          nullptr, nullptr) != 0 ||
        found != 0)
        return 0;
    if (!copy.canLinkObject(object)) {
        if (log != nullptr) {
            const QvUString kind = object->getObjectTypeName().toLower();
            *log << QvUString::format(qvGetMsg(kMsgLinkRefused).c_str(), kind.c_str(),
                                      object->getDispName().c_str(), kind.c_str())
                 << endl;
        }
        return 0;
    }
    RWTValOrderedVector<TRepositObject*> objects(1);
    objects.append(object);
    RWTPtrOrderedVector<TRepositObject> clones(1);
    if (!TDeepCopy::clone(objects, clones, targetRepository, targetCache)) {
        clones.clearAndDestroy();
        return 0;
    }
    QVASSERT(clones.entries() == 1);
    TRepositObject* made = clones.isEmpty() ? nullptr : clones.removeAt(0);
    clones.clearAndDestroy();
    if (!QVASSERT(made != nullptr)) return 0;
    copy.addShortcutInfo(made);
    QVASSERT(made->getShortcutObject() != nullptr);
    copy.makeObjectNameUniqueInTargetCache(made);
    made->fixVersionProps();
    shortcut = made;
    return 1;
}
