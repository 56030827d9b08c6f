// Analyses that run on a mapping graph built with groups: dead zones (the stretches between the
// point where one qualifier's flow splits and the point where its branches meet again), active
// concatenation, and transaction control (which transaction-control transformations govern
// which targets, and whether the inputs of a concatenation come from one such point). The
// mapping's wrappers follow at the end.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace {
enum : uint32_t {
    kLoadmappipeTarget = 2,
    kLoadmappipeJoiner = 12,
    kLoadmappipeMapplet = 44,
    kLoadmappipeMappletOutput = 47,
    kLoadmappipeCustom = 97,
};
// "Load Scope" of the target attributes: 1 means the target commits per transaction.
constexpr uint32_t kLoadScopeAttribute = 16;

// Adds node to a set that keeps one node per instance.
void addByInstance(RWTPtrSortedVector<TNode>& set, TNode* node) {
    const int was = node->isMatchAny();
    node->setMatchAny(1);
    if (!set.contains(node)) set.insert(node);
    node->setMatchAny(was);
}

bool isSortMergeConcurrent(TNode* node) {
    auto* joiner = dynamic_cast<TJoinerInstance*>(node->getInstance());
    return joiner != nullptr && joiner->isSortMergeConcurrent() != 0;
}

// A joiner that waits for its master rows before it reads detail rows passes on only what its
// detail side brings.
bool passesDetailOnly(TNode* node) {
    auto* joiner = dynamic_cast<TJoinerInstance*>(node->getInstance());
    return joiner != nullptr && node->isJoiner() && joiner->isSortedInput(0) == 0 &&
           joiner->getTransformationScope(0) == 0 &&
           (joiner->getJoinType(0) == 1 || joiner->getJoinType(0) == 2);
}

bool detailOnlySkips(TNode* node, TNode* input) {
    auto* joiner = static_cast<TJoinerInstance*>(node->getInstance());
    return joiner->isInputDependent(0, input->getInstance()->getObjectId(), 0) == 0 ||
           joiner->isMasterInput(input->getInstance(), 0) != 0;
}

}  // namespace

// ---- TNode ----

int TNode::notCandidateFor_TC_Concatenation() const {
    TWidgetInstance* instance = m_instance;
    if (!QVASSERT(instance != nullptr)) return 1;
    const uint32_t type = instance->getWidgetType();
    if (type == kLoadmappipeTarget) {
        // A missing attribute set or attribute is reported by the reader and reads as 0.
        return instattr::intOf(instance->getAttributes(), kLoadScopeAttribute) == 1 ? 0 : 1;
    }
    if (type == kLoadmappipeMappletOutput || type == kLoadmappipeMapplet ||
        TGlobalInstanceFunctions::isDSQ(instance))
        return 1;
    if (type == kLoadmappipeCustom) return instance->isInTransactionScope(0) == 0 ? 1 : 0;
    if (instance->IsKindOf(QV_RUNTIME_CLASS(TAggregateInstance)) ||
        instance->IsKindOf(QV_RUNTIME_CLASS(TJoinerInstance)) ||
        instance->IsKindOf(QV_RUNTIME_CLASS(TSorterInstance)))
        return TGlobalInstanceFunctions::isActiveForTC(instance) ? 1 : 0;
    return 0;
}

// ---- concatenation points ----

void TGraph::getConcatenatedNodes(RWTValOrderedVector<TNode*>& out) {
    out.clear();
    for (TNode* n : getAllNodes())
        if (n->getBcount() > 1 && !n->isGlue()) out.append(n);
}

void TGraph::getConcatenatedJoinerNodes(RWTValOrderedVector<TNode*>& out) {
    out.clear();
    for (TNode* n : getAllNodes()) {
        if (!n->isJoiner() || n->getBcount() <= 1 || isSortMergeConcurrent(n)) continue;
        bool fromMapplet = false;
        for (TNode* b : n->m_back) fromMapplet = fromMapplet || b->isMapplet();
        if (!fromMapplet) out.append(n);
    }
}

// ---- dead zones ----

void TGraph::getDeadZoneNodes(RWTValOrderedVector<TNode*>& out) {
    RWTValOrderedVector<TNode*> concatenated;
    getConcatenatedNodes(concatenated);
    if (concatenated.isEmpty()) return;
    const RWTValOrderedVector<TNode*> nodes = getAllNodes();
    RWTValOrderedVector<TNode*> empty;
    for (TNode* n : nodes)
        if (n->isQualifier()) findDeadNodes(n, empty, 1);
    for (TNode* n : nodes)
        if (n->isInDeadZone()) out.append(n);
    reset();
}

void TGraph::getDeadZoneWidgInsts(RWTValOrderedVector<TWidgetInstance*>& out) {
    RWTValOrderedVector<TNode*> nodes;
    getDeadZoneNodes(nodes);
    for (TNode* n : nodes) out.append(n->getInstance());
}

// The walk is depth first in edge order, as a recursive walk would go, but on its own stack: a
// long pipeline cannot exhaust the thread's. A node is expanded only when first reached, so the
// first path to a node is the first path to the node it came from, extended by that node: the
// node's path list keeps just that node, and a path is read back by following the chain, which
// spares copying whole paths at every step.
void TGraph::findDeadNodes(TNode* node, const RWTValOrderedVector<TNode*>& path, int start) {
    if (!QVASSERT(node != nullptr)) return;
    auto parentOf = [](TNode* n) { return n->m_pathList.isEmpty() ? nullptr : n->m_pathList[0]; };
    struct Step {
        TNode* node;
        TNode* from;  // the last node of the path leading to node; null for none
        int start;
    };
    std::vector<Step> stack;
    stack.push_back({node, path.isEmpty() ? nullptr : path.last(), start});
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        TNode* n = step.node;
        if (n->isQualifier() && !step.start) continue;
        if (n->m_pathList.isEmpty()) {
            // First visit: remember how the node was reached and go on along every forward edge.
            if (step.from != nullptr) n->m_pathList.append(step.from);
            for (size_t i = n->m_forward.entries(); i-- > 0;) stack.push_back({n->m_forward[i], n, 0});
            continue;
        }
        if (n->isJoiner() || n->isQualifier()) continue;
        if (n->getGroupType() != TNode::NoGroup && n->getGroupType() != TNode::InputGroup) continue;
        // Reached again: the two paths share a prefix up to the split point; what follows it on
        // each path lies between the split and this meeting point.
        TNode* a = parentOf(n);
        TNode* b = step.from;
        if (a == b) {
            qvassert(__FILE__, __LINE__);  // the same path twice
            continue;
        }
        // The split: climb from both ends in turn until one meets a node the other has passed.
        // Measuring both paths to their start instead would cost the whole pipeline's length at
        // every meeting point, quadratic along a chain of splits.
        std::unordered_set<TNode*> passedA, passedB;
        TNode* x = nullptr;
        for (TNode *p = a, *q = b; x == nullptr && (p != nullptr || q != nullptr);) {
            if (p != nullptr) {
                if (passedB.count(p) != 0) {
                    x = p;
                    break;
                }
                passedA.insert(p);
                p = parentOf(p);
            }
            if (q != nullptr) {
                if (passedA.count(q) != 0) {
                    x = q;
                    break;
                }
                passedB.insert(q);
                q = parentOf(q);
            }
        }
        if (x == nullptr) {
            qvassert(__FILE__, __LINE__);  // the paths start at different qualifiers
            continue;
        }
        for (TNode* c : {a, b})
            for (; c != x; c = parentOf(c)) c->setInDeadZone(1);
    }
}

// ---- active concatenation ----

int TGraph::activeConcatenation(RWTValOrderedVector<TNode*>& out) {
    out.clear();
    RWTValOrderedVector<TNode*> concatenated;
    getConcatenatedNodes(concatenated);
    if (concatenated.isEmpty()) return 0;
    // Most concatenations have fewer than two active nodes behind them; one pass over the graph
    // finds those, and only the others are walked.
    std::unordered_map<const TNode*, std::pair<TNode*, TNode*>> pairs;
    const bool counted = activeUpstreamPairs(pairs);
    for (TNode* n : concatenated) {
        if (n->isJoiner()) continue;
        if (counted) {
            auto it = pairs.find(n);
            if (it != pairs.end() && it->second.second == nullptr) continue;
        }
        RWTValOrderedVector<TNode*> active;
        getNodesUpstream(n, active, -1, 1, 0, 1);
        if (active.entries() <= 1) continue;
        TNode* nearest = active[0];
        // The reset shows every node again, so the nearest active node is hidden after it: the
        // second walk has to look past it, or it would find it again and every pipeline with two
        // active transformations would count as two pipelines.
        reset();
        nearest->setVisibility(0);
        RWTValOrderedVector<TNode*> behind;
        getNodesUpstream(n, behind, -1, 1, 0, 0);
        nearest->setVisibility(1);
        if (!behind.isEmpty()) {
            out.append(n);
            out.append(nearest);
            out.append(behind[0]);
            return 1;
        }
    }
    return 0;
}

bool TGraph::activeUpstreamPairs(std::unordered_map<const TNode*, std::pair<TNode*, TNode*>>& out) {
    out.clear();
    // What the upstream walk would report as active: no input group, no glue.
    auto counts = [](TNode* n) {
        return n->getGroupType() != TNode::InputGroup && !n->isGlue() && n->isActive();
    };
    enum : char { kNew = 0, kOpen = 1, kDone = 2 };
    std::unordered_map<const TNode*, char> state;
    std::vector<std::pair<TNode*, size_t>> stack;
    for (TNode* root : getAllNodes()) {
        if (state[root] != kNew) continue;
        state[root] = kOpen;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            TNode* node = stack.back().first;
            const size_t next = stack.back().second++;
            if (next < node->m_back.entries()) {
                TNode* b = node->m_back[next];
                char& st = state[b];
                if (st == kOpen) return false;  // a cycle: the walks answer
                if (st == kNew) {
                    st = kOpen;
                    stack.push_back({b, 0});
                }
                continue;
            }
            std::pair<TNode*, TNode*> pair{nullptr, nullptr};
            auto add = [&pair](TNode* x) {
                if (x == nullptr || x == pair.first || x == pair.second || pair.second != nullptr) return;
                (pair.first == nullptr ? pair.first : pair.second) = x;
            };
            for (TNode* b : node->m_back) {
                if (counts(b)) add(b);
                auto it = out.find(b);
                if (it == out.end()) continue;
                add(it->second.first);
                add(it->second.second);
            }
            out[node] = pair;
            state[node] = kDone;
            stack.pop_back();
        }
    }
    return true;
}

int TGraph::activeJoinerConcatenation(RWTValOrderedVector<TNode*>& out) {
    out.clear();
    RWTValOrderedVector<TNode*> joiners;
    getConcatenatedJoinerNodes(joiners);
    for (TNode* j : joiners) {
        RWTValOrderedVector<TNode*> master, detail;
        getMasterDetailNodesUpstream(j, master, detail, -1, 0, 1, 1);
        for (TNode* m : master)
            for (TNode* d : detail) {
                if (m->getInstance() != d->getInstance() || m->getGroup() == d->getGroup()) continue;
                out.append(j);
                out.append(d);
                out.append(m);
                return 1;
            }
    }
    return 0;
}

// ---- transaction control ----

void TGraph::getNodesForConcatenatedInstances(RWTPtrSortedVector<TNode>& out) {
    out.clear();
    RWTValOrderedVector<TNode*>& nodes = getAllNodes();
    for (TNode* n : nodes) n->getInstance()->m_scratchInputCount = 0;
    for (TNode* n : nodes)
        if (!n->isGlue() && n->getGroupType() != TNode::OutputGroup)
            n->getInstance()->m_scratchInputCount += static_cast<uint32_t>(n->getBcount());
    for (TNode* n : nodes)
        if (n->getInstance()->m_scratchInputCount > 1 && !n->isGlue() &&
            n->getGroupType() != TNode::OutputGroup && n->notCandidateFor_TC_Concatenation() == 0)
            out.insert(n);
}

int TGraph::get_TC_and_DataActive_Nodes(TNode* node, RWTPtrSortedVector<TNode>& tcNodes,
                                        RWTPtrSortedVector<TNode>& dataActiveNodes) {
    std::unordered_set<const TNode*> entered;
    return collectTCAndDataActive(node, tcNodes, dataActiveNodes, entered);
}

// Marks a node seen as it is entered (not once its inputs are done), so that the walk ends on a
// graph with a cycle: the cycle check of the validation runs after this rule.
int TGraph::collectTCAndDataActive(TNode* start, RWTPtrSortedVector<TNode>& tcNodes,
                                   RWTPtrSortedVector<TNode>& dataActiveNodes,
                                   std::unordered_set<const TNode*>& entered) {
    if (!QVASSERT(start != nullptr)) return 0;
    // Once two transaction-control points are found the answer is 0 whatever else is met.
    std::vector<TNode*> stack{start};
    while (!stack.empty() && tcNodes.entries() < 2) {
        TNode* node = stack.back();
        stack.pop_back();
        entered.insert(node);
        node->setLevel(1);
        const bool detailOnly = passesDetailOnly(node);
        std::vector<TNode*> next;
        for (TNode* b : node->m_back) {
            if (b->isSeen() || entered.count(b) != 0 || !b->isVisible()) continue;
            if (detailOnly && detailOnlySkips(node, b)) continue;
            if (b->isTransControl()) {
                QVASSERT(!b->isDataActive());
                addByInstance(tcNodes, b);
            } else if (b->isDataActive()) {
                addByInstance(dataActiveNodes, b);
            } else if (b->isMGEP() && b->getInstance()->getTransformationScope(0) == 0 &&
                       isFromSameTransControlPoint(b->getInstance()) == 0) {
                addByInstance(tcNodes, b);
            } else {
                next.push_back(b);
            }
        }
        for (size_t i = next.size(); i-- > 0;) stack.push_back(next[i]);
    }
    return tcNodes.entries() < 2 ? 1 : 0;
}

// Up to two distinct transaction-control instances, and the first data-active instance in node
// order with whether there is another: all that judging a collection reads.
struct TGraph::TCSummary {
    TNode* tc[2] = {nullptr, nullptr};
    TNode* dataActiveFirst = nullptr;
    TNode* dataActiveOther = nullptr;

    void addTC(TNode* x) {
        if (x == nullptr) return;
        for (TNode*& slot : tc) {
            if (slot != nullptr && slot->getInstance() == x->getInstance()) return;
            if (slot == nullptr) {
                slot = x;
                return;
            }
        }
    }
    void addDataActive(TNode* x) {
        if (x == nullptr) return;
        if (dataActiveFirst == nullptr) {
            dataActiveFirst = x;
        } else if (dataActiveFirst->getInstance() == x->getInstance()) {
        } else if (*x < *dataActiveFirst) {
            dataActiveOther = dataActiveFirst;
            dataActiveFirst = x;
        } else if (dataActiveOther == nullptr) {
            dataActiveOther = x;
        }
    }
    void merge(const TCSummary& other) {
        addTC(other.tc[0]);
        addTC(other.tc[1]);
        addDataActive(other.dataActiveFirst);
        addDataActive(other.dataActiveOther);
    }
};

struct TGraph::TCMemo {
    std::unordered_map<const TNode*, TCSummary> summaries;
    std::unordered_map<const TWidgetInstance*, int> sameTCPoint;
    bool broken = false;  // a cycle was met: the walks answer from then on
};

// A collection finds the points behind every node it passes through, so what it finds from a
// node is what it finds from each input it passes on to, together with the inputs where it
// stops. Depth first on its own stack; a node met again while open is a cycle.
bool TGraph::summarize(TNode* start, TCSummary& out) {
    TCMemo& memo = *m_tcMemo;
    if (auto it = memo.summaries.find(start); it != memo.summaries.end()) {
        out = it->second;
        return true;
    }
    struct Frame {
        TNode* node;
        size_t next;
        bool detailOnly;
        TCSummary found;
    };
    std::vector<Frame> stack;
    std::unordered_set<const TNode*> open;
    stack.push_back({start, 0, passesDetailOnly(start), {}});
    open.insert(start);
    while (!memo.broken) {
        Frame& f = stack.back();
        if (f.next < f.node->m_back.entries()) {
            TNode* b = f.node->m_back[f.next++];
            if (!b->isVisible()) continue;
            if (f.detailOnly && detailOnlySkips(f.node, b)) continue;
            if (b->isTransControl()) {
                QVASSERT(!b->isDataActive());
                f.found.addTC(b);
                continue;
            }
            if (b->isDataActive()) {
                f.found.addDataActive(b);
                continue;
            }
            // The nested rule keeps its own stack: this frame stays where it is.
            if (b->isMGEP() && b->getInstance()->getTransformationScope(0) == 0 &&
                isFromSameTransControlPoint(b->getInstance()) == 0) {
                f.found.addTC(b);
                continue;
            }
            if (auto it = memo.summaries.find(b); it != memo.summaries.end()) {
                f.found.merge(it->second);
                continue;
            }
            if (!open.insert(b).second) {
                memo.broken = true;
                break;
            }
            stack.push_back({b, 0, passesDetailOnly(b), {}});
            continue;
        }
        Frame done = stack.back();
        stack.pop_back();
        open.erase(done.node);
        // The joiner's dummy inputs are deleted after their walk; their addresses may come back.
        if (done.node != m_masterDummy && done.node != m_slaveDummy) memo.summaries[done.node] = done.found;
        if (stack.empty()) {
            out = done.found;
            return true;
        }
        stack.back().found.merge(done.found);
    }
    return false;
}

int TGraph::collectFromSummaries(TNode* start, RWTPtrSortedVector<TNode>& tcNodes,
                                 RWTPtrSortedVector<TNode>& dataActiveNodes, bool exactFirstPoint) {
    if (m_tcMemo == nullptr || m_tcMemo->broken || !QVASSERT(start != nullptr)) return -1;
    TCSummary s;
    if (!summarize(start, s)) return -1;
    const bool two = s.tc[1] != nullptr;
    // The walk stops at its second point; which two it found first then decides what is kept.
    if (two && exactFirstPoint) return -1;
    for (TNode* x : s.tc)
        if (x != nullptr) addByInstance(tcNodes, x);
    for (TNode* x : {s.dataActiveFirst, s.dataActiveOther})
        if (x != nullptr) addByInstance(dataActiveNodes, x);
    return two ? 0 : 1;
}

int TGraph::isLegalTransactionControlConcatenation(RWTPtrSortedVector<TNode>& candidates,
                                                   RWTValOrderedVector<TNode*>* offenders) {
    if (candidates.isEmpty()) return 1;
    if (offenders != nullptr) offenders->clear();
    reset();
    int result = 1;
    RWTPtrSortedVector<TNode> found;
    RWTPtrSortedVector<TNode> tc, dataActive;
    int failed = 0;
    auto offend = [&](TNode* n) {
        if (offenders != nullptr && offenders->index(n) == RW_NPOS) offenders->append(n);
        failed = 1;
        result = 0;
    };
    // Judges the sets of one collection.
    auto judge = [&](TNode* n) {
        if (offenders != nullptr && (tc.entries() > 1 || dataActive.entries() > 1)) {
            offend(n);
        } else if (!tc.isEmpty()) {
            addByInstance(found, tc[0]);
        } else if (!dataActive.isEmpty()) {
            addByInstance(found, dataActive[0]);
        }
    };
    auto collect = [&](TNode* from, std::unordered_set<const TNode*>& entered) {
        const int r = collectFromSummaries(from, tc, dataActive, offenders == nullptr);
        return r >= 0 ? r : collectTCAndDataActive(from, tc, dataActive, entered);
    };
    // The candidate set may be the caller's and is read while the graph changes: walk a copy.
    std::vector<TNode*> list(candidates.begin(), candidates.end());
    for (size_t i = 0; i < list.size(); ++i) {
        TNode* n = list[i];
        if (!failed) {
            std::unordered_set<const TNode*> entered;
            if (n->isJoiner()) {
                addDummyJoinerNodes(n);
                if (m_masterDummy != nullptr && m_slaveDummy != nullptr) {
                    TNode* slave = m_slaveDummy;
                    const int masterOk = collect(m_masterDummy, entered);
                    judge(n);
                    if (masterOk) {
                        reset();
                        tc.clear();
                        dataActive.clear();
                        entered.clear();
                        collect(slave, entered);
                        judge(n);
                    }
                    deleteDummyJoinerNodes();
                }
            } else {
                collect(n, entered);
                judge(n);
            }
            reset();
            tc.clear();
            dataActive.clear();
            if (failed || found.entries() > 1) offend(n);
        }
        if (i + 1 < list.size() && list[i + 1]->getInstance() != n->getInstance()) {
            found.clear();
            failed = 0;
        }
    }
    return result;
}

int TGraph::checkTCWidgetConcatenation(RWTValOrderedVector<TNode*>& offenders) {
    RWTPtrSortedVector<TNode> candidates;
    getNodesForConcatenatedInstances(candidates);
    // Kept for this check only: the graph is rebuilt before the next analysis.
    TCMemo memo;
    TCMemo* const outer = m_tcMemo;
    m_tcMemo = &memo;
    const int result = isLegalTransactionControlConcatenation(candidates, &offenders);
    m_tcMemo = outer;
    return result;
}

int TGraph::isFromSameTransControlPoint(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 1;
    RWTPtrSortedVector<TNode> inputs;
    findInputNodes(inputs, instance);
    if (inputs.isEmpty()) return 1;
    // A cycle of custom transformations would ask this of the same instance again.
    if (m_tcMemo != nullptr && !m_tcMemo->broken) {
        auto it = m_tcMemo->sameTCPoint.find(instance);
        if (it != m_tcMemo->sameTCPoint.end()) return it->second;
    }
    if (!m_judging.insert(instance).second) return 1;
    const int result = isLegalTransactionControlConcatenation(inputs, nullptr);
    m_judging.erase(instance);
    // Without a cycle the answer depends on the graph alone.
    if (m_tcMemo != nullptr && !m_tcMemo->broken) m_tcMemo->sameTCPoint[instance] = result;
    return result;
}

int TGraph::checkTCWidgetConcatenation(TNode* node, RWTPtrSortedVector<TNode>& found) {
    if (!QVASSERT(node != nullptr)) return 0;
    std::vector<TNode*> stack{node};
    std::unordered_set<const TNode*> entered;
    while (!stack.empty()) {
        TNode* n = stack.back();
        stack.pop_back();
        if (!entered.insert(n).second) continue;
        n->setLevel(1);
        for (size_t i = n->m_back.entries(); i-- > 0;) {
            TNode* b = n->m_back[i];
            if (b->isSeen() || entered.count(b) != 0 || !b->isVisible()) continue;
            if (b->isActiveForTC()) {
                b->setLevel(2);
                addByInstance(found, b);
            } else {
                stack.push_back(b);
            }
        }
    }
    return found.entries() < 2 ? 1 : 0;
}

int TGraph::getEffectiveTCWidgetsInPipeline(TNode* node, RWTPtrSortedVector<TNode>& out, int upstream,
                                            int doReset) {
    if (!QVASSERT(node != nullptr)) return 0;
    if (doReset) reset();
    m_queue.clear();
    node->setVisited(1);
    m_queue.push_back(node);
    while (!m_queue.empty()) {
        TNode* n = m_queue.front();
        m_queue.pop_front();
        for (TNode* x : upstream ? n->m_back : n->m_forward) {
            if (x->isVisited() || !x->isVisible()) continue;
            x->setVisited(1);
            if (!x->isGlue() && x->getGroupType() != TNode::OutputGroup) {
                if (x->isTransControl()) {
                    addByInstance(out, x);
                } else if (x->isActiveForTC()) {
                    continue;
                }
            }
            m_queue.push_back(x);
        }
    }
    return 1;
}

int TGraph::getEffectiveTCWidgetsInPipeline(TWidgetInstance* instance, RWTPtrSortedVector<TNode>& out,
                                            int upstream) {
    RWTValOrderedVector<TNode*> nodes;
    findNodes(nodes, instance);
    if (nodes.isEmpty()) return 0;
    reset();
    for (TNode* n : nodes) getEffectiveTCWidgetsInPipeline(n, out, upstream, 0);
    return 1;
}

int TGraph::getAllEffectiveTCWidgets(const RWTValOrderedVector<TWidgetInstance*>& targets,
                                     RWTPtrSortedVector<TNode>& out) {
    for (TWidgetInstance* t : targets)
        if (QVASSERT(t != nullptr)) getEffectiveTCWidgetsInPipeline(t, out, 1);
    return static_cast<int>(out.entries());
}

int TGraph::isAllOrNoneTCWidgets(const RWTValOrderedVector<TWidgetInstance*>& targets, int& index) {
    bool firstHas = false;
    for (size_t i = 0; i < targets.entries(); ++i) {
        if (!QVASSERT(targets[i] != nullptr)) continue;
        RWTPtrSortedVector<TNode> found;
        getEffectiveTCWidgetsInPipeline(targets[i], found, 1);
        const bool has = !found.isEmpty();
        if (i == 0) {
            firstHas = has;
        } else if (has != firstHas) {
            index = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

// ---- the mapping's wrappers ----

int TLoaderMapping::getAllEffectiveTCWidgets(RWTValOrderedVector<TWidgetInstance*>& out) {
    out.clear();
    RWTValOrderedVector<TWidgetInstance*> targets;
    getInstancesOfType(targets, kLoadmappipeTarget);
    RWTPtrSortedVector<TNode> found;
    m_graph.getAllEffectiveTCWidgets(targets, found);
    for (TNode* n : found) out.append(n->getInstance());
    return static_cast<int>(out.entries());
}

int TLoaderMapping::getAllInEffectiveTCWidgets(RWTValOrderedVector<TWidgetInstance*>& out) {
    RWTValOrderedVector<TWidgetInstance*> targets;
    getInstancesOfType(targets, isMapplet() ? kLoadmappipeMappletOutput : kLoadmappipeTarget);
    RWTPtrSortedVector<TNode> effective;
    m_graph.getAllEffectiveTCWidgets(targets, effective);
    getAllTCTs(out);
    for (TNode* n : effective) {
        const size_t i = out.index(n->getInstance());
        if (!QVASSERT(i != RW_NPOS)) return static_cast<int>(out.entries());
        out.removeAt(i);
    }
    return static_cast<int>(out.entries());
}
