/*
 * Builds and queries the graph of repository objects that a copy works on, with one node per
 * object and links from each object to what it uses. Adding a root expands it by rules chosen from
 * the object's type, and every new link adjusts the minimum and maximum levels below it. Shortcut
 * processing then decides which shortcuts stay, merging groups nodes that stand for one base
 * object, and the ordered traversals list nodes by level and descent. Walks mark nodes with option
 * bits, which the graph's entry points clear before they call the node's method of the same name.
 * Cached answers, such as the reachability index and the parent tallies, hold until the graph's
 * link or shape counters move.
 */
#include "reposit/primitives/tcopygph.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <unordered_set>

#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tblockseq.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Ids strictly above this value are taken as global ones, and subtracting it gives the base id:
// 0x80000005 becomes 6.
constexpr uint32_t kGlobalIdOffset = 0x7FFFFFFF;

// Traverse-option bits of the walks.
enum : uint32_t {
    // Used by two walks, the ordered traversal and the walk that looks for merge partners, so the
    // graph clears it before either. The node order also reads it to break a tie between nodes on
    // a common cycle.
    TO_ORDERED = 1,
    TO_IS_CHILD = 2,
    TO_FIND = 4,
    TO_ADD_CHILDREN = 8,
    TO_ALL_CHILDREN = 16,
    TO_ALL_PARENTS = 32,
    TO_LEVEL = 64,
    TO_CYCLES = 128,
    TO_MERGE = 512,
    TO_SHORTCUTS = 1024,
};

// Object types.
enum : uint32_t { OT_MAPPING = 21, OT_MAPPLET = 44, OT_SESSION = 68, OT_WORKLET = 70, OT_WORKFLOW = 71 };

// Takes 58 to 62, 65 to 67 and 91. Type 68, the session, falls just outside the second range
// because it has child rules of its own.
bool isSimpleTaskType(uint32_t type) {
    return (type >= 58 && type <= 62) || (type >= 65 && type <= 67) || type == 91;
}
bool isConnectionType(uint32_t type) {
    return type >= 73 && type <= 77;
}

// Modes of the session rules: a session's own lists, or a session instance's overrides.
constexpr int kSessionMode = 1;
// In this mode a component or connection reference is taken only when it is modified or carries an
// override bit; in session mode neither test applies.
constexpr int kSessionInstanceMode = 4;
// A reference overridden in a session instance carries this bit in its override scope.
constexpr uint32_t kOverriddenReference = 0x04;
// A reserve hint and not a limit; the vectors grow past it.
constexpr size_t kConnectionListCapacity = 10;

// Dump texts of the copy options; an option without one writes nothing.
struct CopyOptionText {
    uint32_t option;
    const QvUChar* text;
};
constexpr CopyOptionText kCopyOptionTexts[] = {
    {TCopyGraphNode::Undecided, u"Undecided"}, {TCopyGraphNode::Skipped, u"Skipped"},
    {TCopyGraphNode::Copied, u"Copied"},       {TCopyGraphNode::Replaced, u"Replaced"},
    {TCopyGraphNode::Reused, u"Reused"},       {TCopyGraphNode::Chosen, u"Chosen"},
};

const QvUChar* copyOptionText(uint32_t option) {
    for (const CopyOptionText& row : kCopyOptionTexts)
        if (row.option == option) return row.text;
    // An empty text rather than null, so that callers can hand the result straight to a %s format.
    return u"";
}

QvUChar tcopygphYesNo(int on) {
    return on ? u'Y' : u'N';
}

// The short line of a node in the parent and merge lists.
QvUString briefLine(const TCopyGraphNode* node) {
    // A node may lack an object here; both names then print as empty text and the levels and
    // option still appear.
    const TRepositObject* object = node->getObject();
    const QvUString typeName = object ? object->getObjectTypeName() : QvUString();
    const QvUString name = object ? object->getDispName() : QvUString();
    return QvUString::format(u"    %d NODE: %s%s %s is %s", static_cast<int>(node->getMinCopyLevel()),
                             typeName.c_str(), node->isInstance() ? u" Instance" : u" ", name.c_str(),
                             copyOptionText(node->getCopyOption()));
}

// a is preferred to b as the node to copy of a merge group.
bool preferredToCopy(const TCopyGraphNode* a, const TCopyGraphNode* b) {
    // Whether a node is a shortcut outranks the dates: an object that is not a shortcut wins over
    // a shortcut even if the shortcut's object was saved later.
    if (!a->isShortcut() && b->isShortcut()) return true;
    if (a->isShortcut() && !b->isShortcut()) return false;
    int outcome = 0;
    // A non-zero answer is taken as a failed comparison, and then neither node is preferred.
    if (CompareDates(a->getObject()->getLastSaved(), b->getObject()->getLastSaved(), outcome) != 0)
        return false;
    // A positive outcome prefers a. Equal dates give 0 and fall through to the dates of the
    // shortcuts themselves.
    if (outcome != 0) return outcome > 0;
    const TRepShortCut* sa = a->getObject()->getShortcutObject();
    const TRepShortCut* sb = b->getObject()->getShortcutObject();
    // The object dates are equal here. The shortcuts' own dates break the tie when both nodes are
    // shortcuts and a is marked to have its shortcut removed; otherwise the tie stands.
    if (sa && sb && a->removeShortcut()) {
        if (CompareDates(sa->getLastSaved(), sb->getLastSaved(), outcome) != 0) return false;
        return outcome > 0;
    }
    return false;
}

// The insertion rule of the ordered vectors: a binary search that stops at an equal element, then
// a step past the equal elements (found) or past the lesser ones (not found).
template <class Seq, class Item, class Less, class Equal>
size_t searchOrdered(const Seq& sorted, const Item& node, Less less, Equal equal, bool& found) {
    found = false;
    const size_t n = sorted.entries();
    // Must come before n - 1 is computed, which would wrap round for an empty sequence.
    if (n == 0) return 0;
    size_t low = 0, high = n - 1;
    while (low < high) {
        // Searching 10, 20, 30 for 25 probes 20, moves low to 2 and answers 2, where 25 belongs.
        // Searching for 15 probes 20 and drops high to 0, so the answer is 0, one place short;
        // that is why the callers step past lesser elements afterwards.
        const size_t middle = (low + high) / 2;
        if (equal(node, sorted[middle])) {
            low = middle;
            break;
        }
        // The test for middle 0 keeps the unsigned high from wrapping. High may end up below low,
        // which ends the loop, and low is the answer either way.
        if (less(node, sorted[middle]))
            high = middle == 0 ? 0 : middle - 1;
        else
            low = middle + 1;
    }
    // The loop can end on an element it has not compared, so equality is tested once more at the
    // final position.
    found = equal(node, sorted[low]);
    return low;
}

// Inserts without looking for duplicates to drop: an equal element only moves the new one behind
// the run of equals.
template <class Less, class Equal>
void insertByRule(TCopyNodeList& sorted, TCopyGraphNode* node, Less less, Equal equal) {
    bool found = false;
    size_t pos = searchOrdered(sorted, node, less, equal, found);
    const size_t n = sorted.entries();
    // With 10, 20, 20, 30 and a new 20, the search stops at one of the twenties and this step
    // moves on to position 3, so equal elements keep their order of arrival.
    if (found)
        while (pos < n && equal(sorted[pos], node)) ++pos;
    else
        while (pos < n && less(sorted[pos], node)) ++pos;
    sorted.insertAt(pos, node);
}

// A node placed by the ordered traversal, with what the node order reads of it, so that comparing
// with a placed node reads the sequence and not the node: its object, levels and whether it is
// skipped, and where it stands among the nodes below which other nodes lie (component kUnindexed
// when that is not known).
struct OrderEntry {
    static constexpr uint32_t kUnindexed = 0xFFFFFFFF;
    TCopyGraphNode* node = nullptr;
    const TRepositObject* object = nullptr;
    uint32_t minLevel = 0;
    uint32_t maxLevel = 0;
    // Both times come from one clock, so x lies below y in the walk's tree when y.pre < x.pre and
    // x.post < y.post, for example y with 2 and 9 and x with 4 and 5.
    uint32_t pre = 0;  // depth-first discovery and completion times
    uint32_t post = 0;
    uint32_t component = kUnindexed;
    uint32_t lowest = 0;  // the lowest component the node's component reaches
    bool cyclic = false;  // the node lies on a cycle
    bool skipped = false;
    bool own = true;  // a node of the traversing graph
};

// The ordered traversal's sequence of placed nodes.
using NodeSequence = TBlockSequence<OrderEntry>;

// Goes through the full node order, which may walk the graph to learn which node lies below the
// other. The ordered traversal compares its entries through OrderState::less instead, to avoid
// those walks.
bool nodeLess(TCopyGraphNode* a, TCopyGraphNode* b) {
    return *a < *b;
}
bool nodeEqual(TCopyGraphNode* a, TCopyGraphNode* b) {
    return *a == *b;
}

// Whether the shortcut refers to the repository target: a global shortcut names its repository,
// a local one refers to the repository its object is held in.
bool shortcutRefersTo(const TRepShortCut* shortcut, const TRepositObject* object,
                      const TRepositoryBase* target) {
    // A name decides by itself here, whatever repository holds the object; the location test below
    // is reached only for a local shortcut without a name.
    if (shortcut->isGlobal() || !shortcut->m_refRepositoryName.isEmpty())
        return shortcut->m_refRepositoryName.equalsIgnoreCase(target->getRepName()) != 0;
    return TCopyObjectHelper::isSameLocation(object->getRepository(), target) != 0;
}

// Whether a relative's levels lie within [low, high] under the sort order's level bits.
bool levelsWithin(const TCopyGraphNode* relative, uint32_t low, uint32_t high, uint32_t order) {
    // The two level bits are alternatives: with both set, one level in range is enough. With
    // neither set nothing matches, so a range query under such a sort order lists no relatives.
    return ((order & TCopyGraph::SortByMinLevel) && low <= relative->getMinCopyLevel() &&
            relative->getMinCopyLevel() <= high) ||
           ((order & TCopyGraph::SortByMaxLevel) && low <= relative->getMaxCopyLevel() &&
            relative->getMaxCopyLevel() <= high);
}

// What a walk does with a child it comes to.
enum class WalkStep { Pass, Enter, Stop };

// Walks below start depth first, each node's children in order, as a recursion over the children
// would, from an explicit stack: a chain of objects each holding the next is as deep as it is
// long. step(child) decides for every child of a node walked into; answers whether a step stopped
// the walk.
template <class Step>
bool walkBelow(TCopyGraphNode* start, Step step) {
    struct Frame {
        TCopyGraphNode* node;
        size_t next;
    };
    // Most walks start at a leaf.
    if (start->getChildren().isEmpty()) return false;
    // The start is not passed to step; step sees it only if a cycle leads back to it.
    std::vector<Frame> frames{{start, 0}};
    // The walk keeps no record of visited nodes. Step has to answer Pass for a node it has marked
    // before, or a cycle would keep the walk going without end.
    while (!frames.empty()) {
        Frame& top = frames.back();
        const TCopyNodeList& children = top.node->getChildren();
        if (top.next >= children.entries()) {
            frames.pop_back();
            continue;
        }
        // The position is advanced before step runs, and top is not used after the push below,
        // because growing the vector may move the frames.
        TCopyGraphNode* child = children[top.next++];
        const WalkStep next = step(child);
        if (next == WalkStep::Stop) return true;
        if (next == WalkStep::Enter) frames.push_back({child, 0});
    }
    return false;
}

// Steps through a node's children (or parents), then those of every member of its merge group,
// as the walks that follow merge groups take them.
class RelativeCursor {
  public:
    RelativeCursor(TCopyGraphNode* node, bool parents) : m_node(node), m_parents(parents) {}
    TCopyGraphNode* node() const { return m_node; }
    // The next relative into `relative` (null as listed); false when none is left.
    bool next(TCopyGraphNode*& relative) {
        // For a node with children x and y in a group of itself and B, whose child is z, the
        // results are x, y, then x, y again as the group's first member, then z. Merging lists a
        // node in its own group, so repeats are normal and the visitors drop them by marks.
        for (;;) {
            const TCopyGraphNode* holder = m_node;
            if (m_member > 0) {
                const TCopyNodeList* group = m_node->getMergeList();
                // Members are counted from 1 here, so a position equal to the number of entries is
                // still the last valid one.
                if (!group || m_member > group->entries()) return false;
                holder = (*group)[m_member - 1];
                // A null member is stepped over. The position in its list needs no reset, since it
                // was set to 0 when the previous holder ran out.
                if (!QVASSERT(holder)) {
                    ++m_member;
                    continue;
                }
            }
            const TCopyNodeList& list = m_parents ? holder->getParents() : holder->getChildren();
            if (m_next < list.entries()) {
                relative = list[m_next++];
                return true;
            }
            ++m_member;
            m_next = 0;
        }
    }

  private:
    TCopyGraphNode* m_node;
    bool m_parents;
    size_t m_member = 0;  // 0 the node itself, m the group's member m - 1
    size_t m_next = 0;
};

// Walks the relatives of start depth first as the cursor takes them; visit(from, relative)
// answers whether to walk the relative's own before the next.
template <class Visit>
void walkRelatives(TCopyGraphNode* start, bool parents, Visit visit) {
    // A node without relatives of its own must still be walked when it is in a merge group, as the
    // other members may have some.
    if ((parents ? start->getParents() : start->getChildren()).isEmpty() && !start->getMergeList()) return;
    std::vector<RelativeCursor> frames{RelativeCursor(start, parents)};
    while (!frames.empty()) {
        TCopyGraphNode* relative = nullptr;
        if (!frames.back().next(relative)) {
            frames.pop_back();
            continue;
        }
        // The cursor hands over null entries as they stand, so a visitor has to answer false for
        // null or a frame would be made for it.
        if (visit(frames.back().node(), relative)) frames.emplace_back(relative, parents);
    }
}

}  // namespace

// ---- TCopyGraphHash ----

TCopyGraphHash::TCopyGraphHash() = default;

TCopyGraphHash::~TCopyGraphHash() = default;

void TCopyGraphHash::reserve(size_t keys) {
    m_index.reserve(keys);
}

// Answers null for an object that was not filed and leaves the index as it is.
TCopyNodeList* TCopyGraphHash::find(const TRepositObject* key) const {
    TCopyNodeList* const* nodes = m_index.find(key);
    return nodes ? *nodes : nullptr;
}

// The index stores the addresses of lists that live in m_store, so the store must keep its
// elements in place while it grows.
TCopyNodeList* TCopyGraphHash::findOrAdd(const TRepositObject* key) {
    auto [nodes, made] = m_index.tryEmplace(key, nullptr);
    // A null slot means the index took no entry for this key, and the caller gets no list.
    if (!nodes) return nullptr;
    // A new entry holds null until it is given a list here. A list taken from the free ones is
    // already empty, because remove cleared it before putting it aside.
    if (made) {
        if (!m_free.empty()) {
            *nodes = m_free.back();
            m_free.pop_back();
        } else {
            *nodes = &m_store.emplace_back(3);
        }
    }
    return *nodes;
}

// The list is emptied and kept for reuse rather than freed. A list pointer obtained before this
// call must be dropped, since it may later show another object's nodes.
void TCopyGraphHash::remove(const TRepositObject* key) {
    TCopyNodeList* const* found = m_index.find(key);
    if (!found) return;
    // Copied out before the erase, because found points into the index.
    TCopyNodeList* nodes = *found;
    m_index.erase(key);
    nodes->clear();
    m_free.push_back(nodes);
}

// ---- TCopyGraphNode: building ----

TCopyGraphNode::TCopyGraphNode(TRepositObject* object, TCopyGraph* graph) : m_object(object), m_graph(graph) {
    QVASSERT(graph);
    // Without an object the ids and type are left as they are and no shortcut flags are set; most
    // methods report such a node when they meet it.
    if (!QVASSERT(object)) return;
    m_objectId = object->getObjectId();
    m_objectType = object->getObjectType();
    m_baseId = m_objectId;
    if (object->getShortcutObject()) {
        setShortcut(1);
        // Ids above the offset are objects of a global repository.
        if (m_baseId > kGlobalIdOffset) {
            // Only the base id is reduced. The object id keeps its raw value, which
            // processShortcuts later compares with the offset to tell a global object.
            m_baseId -= kGlobalIdOffset;
            setInGDR(1);
        }
    }
}

// The node deletes its conflicts but not m_graphInfo; that pointer has to be detached before the
// node goes.
TCopyGraphNode::~TCopyGraphNode() {
    QVASSERT(m_graphInfo == nullptr);
    deleteConflicts();
}

// Made on first use and owned by the node, so a caller must not delete the list.
TCopyConflictList* TCopyGraphNode::makeConflicts() {
    // A node rarely carries more than a conflict and its dependents' questions.
    if (!m_conflicts) m_conflicts = std::make_unique<TCopyConflictList>(3);
    return m_conflicts.get();
}

void TCopyGraphNode::clearConflicts() {
    if (!m_conflicts) return;
    // The list holds plain owning pointers, so emptying it without this loop would lose the
    // conflicts.
    for (TCopyConflict* conflict : *m_conflicts) delete conflict;
    m_conflicts->clear();
}

void TCopyGraphNode::deleteConflicts() {
    clearConflicts();
    m_conflicts.reset();
}

// Collects a node's steps in full, then links its children one at a time and expands each before
// the next is taken. The order in which steps are collected therefore becomes the order of the
// children. Returns 0 only when this node itself lacks an object or graph.
int TCopyGraphNode::addAllChildren() {
    // The entered nodes' steps, the deepest node's last; each frame walks its own range.
    struct Frame {
        TCopyGraphNode* node;
        // Positions rather than pointers, as the shared step vector grows while a frame is in use.
        size_t begin, next, end;
    };
    ChildSteps steps;
    std::vector<Frame> frames;
    auto enter = [&steps, &frames](TCopyGraphNode* node) {
        // A node already entered counts as done. The mark is set before the node's children are
        // looked at, which is what ends the expansion on a cycle of objects.
        if (node->hasTraverseOption(TO_ADD_CHILDREN)) return 1;
        node->setTraverseOption(TO_ADD_CHILDREN);
        if (!QVASSERT(node->m_object) || !QVASSERT(node->m_graph)) return 0;
        const size_t begin = steps.size();
        node->collectChildSteps(steps);
        // A node without steps gets no frame, so leaves cost nothing further.
        if (steps.size() > begin) frames.push_back({node, begin, begin, steps.size()});
        return 1;
    };
    const int result = enter(this);
    // The answers of the children's own additions are not passed up.
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.end) {
            // A child's steps sit directly behind those of the node above it. With three steps in
            // the parent and two in the child, the child has positions 3 and 4, and cutting back
            // to 3 restores the parent's end.
            steps.resize(top.begin);
            frames.pop_back();
            continue;
        }
        // Taken as a copy, with the parent read out of the frame below, because entering a child
        // may grow both vectors and move what they hold.
        const ChildStep step = steps[top.next++];
        TCopyGraphNode* parent = top.node;
        // This step is queued right behind the Add of the same mapping, so the nodes below a newly
        // added mapping have been expanded by the time it runs.
        if (step.what == ChildStep::SessionMapping) {
            parent->settleSessionMapping(step);
        } else if (TCopyGraphNode* child = parent->linkChild(step.object, step.kind)) {
            (void)enter(child);
        }
    }
    return result;
}

// Only gathers what to add; nothing is linked here. Objects of the lookup class are handled first,
// whatever their type number, by asking for their dependents.
void TCopyGraphNode::collectChildSteps(ChildSteps& steps) {
    if (m_object->IsKindOf(QV_RUNTIME_CLASS(TLookupObject))) {
        addLookupChildren(steps);
        return;
    }
    // Every rule below checks the object's class before it uses it; a rule that finds something
    // missing reports it and leaves that child out.
    const uint32_t type = m_objectType;
    if (type == OT_MAPPING) {
        if (auto* mapping = dynamic_cast<TLoaderMapping*>(m_object); QVASSERT(mapping))
            addMappingChildren(mapping, steps);
    } else if (type == OT_MAPPLET) {
        if (isInstance())
            addInstantiated(steps);
        else if (auto* mapplet = dynamic_cast<TMappletWidget*>(m_object); QVASSERT(mapplet))
            addMappletChildren(mapplet, steps);
    } else if (isSimpleTaskType(type)) {
        // A simple task that is not an instance has no children here; an instance leads to its
        // task.
        if (isInstance()) addInstanceTask(steps);
    } else if (type == OT_SESSION) {
        if (isInstance()) {
            if (auto* instance = dynamic_cast<TSessionInstance*>(m_object); QVASSERT(instance))
                addSessionInstanceChildren(instance, steps);
        } else if (auto* session = dynamic_cast<TSessionTask*>(m_object); QVASSERT(session)) {
            addSessionChildren(session, steps);
        }
    } else if (type == OT_WORKLET && isInstance()) {
        // Has to be tested before the next branch, which would otherwise try to use a worklet
        // instance as a workflow.
        addInstanceTask(steps);
    } else if (type == OT_WORKLET || type == OT_WORKFLOW) {
        if (auto* workflow = dynamic_cast<TWorkflow*>(m_object); QVASSERT(workflow))
            addWorkflowChildren(workflow, steps);
    } else if (isConnectionType(type)) {
        // A connection by itself is a leaf. An instance of this type is a reference to a
        // connection, and the connection becomes its child.
        if (isInstance() && QVASSERT(m_object->IsKindOf(QV_RUNTIME_CLASS(TRepCnxRef)))) {
            TRepConnection* connection = static_cast<TRepCnxRef*>(m_object)->getConnection();
            if (QVASSERT(connection)) steps.push_back({ChildStep::Add, connection, CK_GLOBAL_REFERENCE});
        }
    } else if (isInstance() && TCopyObjectHelper::isWidgetType(type)) {
        // Reached for the remaining widget types. A widget that is not an instance adds no
        // children.
        addInstantiated(steps);
    }
}

void TCopyGraphNode::addInstantiated(ChildSteps& steps) {
    auto* instance = dynamic_cast<TWidgetInstance*>(m_object);
    if (!QVASSERT(instance) || !QVASSERT(instance->getWidget())) return;
    steps.push_back({ChildStep::Add, instance->getWidget(), CK_PART});
}

void TCopyGraphNode::addInstanceTask(ChildSteps& steps) {
    auto* instance = dynamic_cast<TTaskInstance*>(m_object);
    if (!QVASSERT(instance) || !QVASSERT(instance->getTask())) return;
    steps.push_back({ChildStep::Add, instance->getTask(), CK_PART});
}

// Take a mapping with one reusable and one private widget. Expanding instances gives two instance
// nodes, each of which later adds its widget. Expanding reusable widgets alone links just the
// reusable widget, directly to the mapping; adding the all-widgets option links both.
void TCopyGraphNode::addMappingChildren(TLoaderMapping* mapping, ChildSteps& steps) {
    if (!QVASSERT(mapping) || !QVASSERT(m_graph)) return;
    const int instances = m_graph->isExpandOptionSet(TCopyGraph::ExpandMappingInstances);
    const int reusable = m_graph->isExpandOptionSet(TCopyGraph::ExpandReusableWidgets);
    // The all-widgets option has no effect by itself; it widens the reusable choice below.
    if (!instances && !reusable) return;
    const int all = m_graph->isExpandOptionSet(TCopyGraph::ExpandAllWidgets);
    for (TWidgetInstance* instance : mapping->m_widgetInstances) {
        if (!QVASSERT(instance) || !QVASSERT(instance->getWidget())) continue;
        if (instance->isDeleted()) continue;
        // Two instances of one widget queue that widget twice. The second step finds the link
        // already there and adds none.
        if (instances)
            steps.push_back({ChildStep::Add, instance, CK_INSTANCE});
        else if (instance->getWidget()->isReusable() || all)
            steps.push_back({ChildStep::Add, instance->getWidget(), CK_PART});
    }
}

// The steps are gathered for the mapplet's own node, so the widgets become its children and the
// mapping inside it gets no node.
void TCopyGraphNode::addMappletChildren(TMappletWidget* mapplet, ChildSteps& steps) {
    if (!QVASSERT(mapplet) || !QVASSERT(mapplet->getMapping())) return;
    addMappingChildren(mapplet->getMapping(), steps);
}

void TCopyGraphNode::addWorkflowChildren(TWorkflow* workflow, ChildSteps& steps) {
    if (!QVASSERT(workflow)) return;
    if (workflow->m_scheduler) steps.push_back({ChildStep::Add, workflow->m_scheduler, CK_PART});
    // The server is looked up only when one is named. A name that yields no server is left out
    // without a report, unlike the asserted cases.
    if (!workflow->getServerName().isEmpty())
        if (TRepServerInfo* server = workflow->getServer())
            steps.push_back({ChildStep::Add, server, CK_GLOBAL_REFERENCE});
    if (workflow->m_emailTask) steps.push_back({ChildStep::Add, workflow->m_emailTask, CK_PART});
    // The instances are linked here and not their tasks; a task comes in when its instance is
    // expanded.
    for (TTaskInstance* instance : workflow->getTaskInstances()) {
        if (!QVASSERT(instance) || !QVASSERT(instance->getTask())) continue;
        steps.push_back({ChildStep::Add, instance, CK_INSTANCE});
    }
}

void TCopyGraphNode::addSessionChildren(TSessionTask* session, ChildSteps& steps) {
    if (!QVASSERT(session) || !QVASSERT(m_graph)) return;
    if (TLoaderMapping* mapping = session->getMapping()) {
        // With reusable widgets expanded, the mapping becomes a part that is expanded in turn.
        // Otherwise the mapping as the session holds it is added as a dependency.
        if (m_graph->isExpandOptionSet(TCopyGraph::ExpandReusableWidgets)) {
            TLoaderMapping* unexpanded = mapping->getUnexpandedMapping();
            if (QVASSERT(unexpanded)) {
                steps.push_back({ChildStep::Add, unexpanded, CK_PART});
                // The kind field carries something else in this step: 1 when the session has a
                // shortcut object, else 0. It reaches processShortcuts as the part-of-shortcut
                // flag.
                steps.push_back(
                    {ChildStep::SessionMapping, unexpanded, session->getShortcutObject() ? 1u : 0u});
            }
        } else {
            steps.push_back({ChildStep::Add, session->getMappingAsHeld(), CK_DEPENDENCY});
        }
    }
    addSessionComponents(session->getComponents(), kSessionMode, steps);
    addSessionExtensions(session->getSessionExtensions(), kSessionMode, steps);
    addNonExtensionConnections(session, steps);
}

// Settles shortcuts and merge groups for the mapping's part of the graph while the expansion is
// still going on. It does not clear the shortcut or merge marks, so nodes already settled are
// passed over.
void TCopyGraphNode::settleSessionMapping(const ChildStep& step) {
    TCopyGraphNode* child = nullptr;
    // Searched from the end, where a mapping that was just added stands. The decrement inside the
    // condition lets the unsigned index stop after 0.
    for (size_t i = m_children.entries(); i-- > 0 && !child;)
        if (m_children[i] && m_children[i]->m_object == step.object) child = m_children[i];
    TRepositoryBase* source = m_graph->getRepCopyFrom();
    if (QVASSERT(child) && QVASSERT(source)) {
        // No node fails this step on its own: it answers 0 only for a child's 0.
        (void)child->processShortcuts(source->getRepositoryType() == 1 ? 1 : 0, source,
                                      step.kind != 0 ? 1 : 0);
        // Has to follow the shortcut step, because merging compares flags which that step sets.
        child->mergeObjects();
    }
}

void TCopyGraphNode::addSessionInstanceChildren(TSessionInstance* instance, ChildSteps& steps) {
    if (!QVASSERT(instance)) return;
    if (QVASSERT(instance->getTask())) steps.push_back({ChildStep::Add, instance->getTask(), CK_PART});
    if (!instance->getServerName().isEmpty())
        if (TRepServerInfo* server = instance->getServer())
            steps.push_back({ChildStep::Add, server, CK_GLOBAL_REFERENCE});
    const RWTPtrSortedVector<TComponentInstance>& sorted = instance->getComponents();
    // Copied into a plain vector, the form in which a session hands over its components, so that
    // one method serves both.
    const std::vector<TComponentInstance*> components(sorted.begin(), sorted.end());
    addSessionComponents(components, kSessionInstanceMode, steps);
    addSessionExtensions(instance->getExtensions(), kSessionInstanceMode, steps);
    addNonExtensionConnections(instance, steps);
}

void TCopyGraphNode::addSessionComponents(const std::vector<TComponentInstance*>& components, int mode,
                                          ChildSteps& steps) {
    for (TComponentInstance* component : components) {
        if (!QVASSERT(component)) continue;
        // An instance contributes just what it changes. Unchanged components are left out here;
        // they are taken when the session itself, added as the instance's task, is expanded.
        if (mode == kSessionInstanceMode && !component->isModified() &&
            !(component->m_overrideScope & TComponentInstance::kOverriddenInInstance))
            continue;
        const bool isConfig = component->m_objectType == TComponentInstance::kSessionConfigType;
        // The class has to fit the component's stated type; a mismatch is reported and that
        // component is left out.
        if (isConfig ? !QVASSERT(dynamic_cast<TConfigInstance*>(component))
                     : !QVASSERT(dynamic_cast<TComponentTaskInstance*>(component)))
            continue;
        // A component may refer to nothing, which is not an error and adds no child.
        if (TRepositObject* referred = component->getRefObject())
            steps.push_back({ChildStep::Add, referred, CK_PART});
    }
}

void TCopyGraphNode::addSessionExtensions(const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                                          int mode, ChildSteps& steps) {
    // Decides for one reference whether it belongs to this extension, to the list being read and
    // to the mode. The tests are silent, as a reference failing one is an ordinary case.
    auto consider = [&](const TRepSessionExtension* extension, TRepCnxRef* reference, bool partitionList) {
        if (!QVASSERT(reference)) return;
        // References with the partition flag are taken from the partitions and the others from the
        // extension's own list, so one that appears in both places is queued once.
        if (((reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0) != partitionList) return;
        const uint32_t level = reference->getReferenceLevel();
        // A source extension ignores references of the DSQ level, and the next test does the
        // reverse for a DSQ extension.
        if (extension->isSourceSessionExtension() && level == TRepCnxRef::kDSQLevel) return;
        if (extension->isDSQSessionExtension() && level == TRepCnxRef::kSourceLevel) return;
        if (mode == kSessionInstanceMode && !reference->isModified() &&
            !(reference->getOverrideScope() & kOverriddenReference))
            return;
        // The reference is added as an instance. Its connection follows as a global reference when
        // that node is expanded.
        if (reference->getConnection()) steps.push_back({ChildStep::Add, reference, CK_INSTANCE});
    };
    for (TRepSessionExtension* extension : extensions) {
        if (!QVASSERT(extension) || !QVASSERT(extension->getCnxRefs()) ||
            !QVASSERT(extension->getPartitions()))
            continue;
        for (TRepCnxRef* reference : *extension->getCnxRefs()) consider(extension, reference, false);
        for (TExtnPartition* partition : *extension->getPartitions()) {
            if (!QVASSERT(partition) || !QVASSERT(partition->getCnxRefs())) continue;
            for (TRepCnxRef* reference : *partition->getCnxRefs()) consider(extension, reference, true);
        }
    }
}

void TCopyGraphNode::addNonExtensionConnections(TSessionTask* session, ChildSteps& steps) {
    std::vector<TRepConnection*> connections;
    connections.reserve(kConnectionListCapacity);
    session->getAllNonExtensionConnections(connections, 1);
    for (TRepConnection* connection : connections)
        if (QVASSERT(connection)) steps.push_back({ChildStep::Add, connection, CK_GLOBAL_REFERENCE});
}

void TCopyGraphNode::addNonExtensionConnections(TSessionInstance* instance, ChildSteps& steps) {
    std::vector<TRepConnection*> connections;
    connections.reserve(kConnectionListCapacity);
    // Fails only without a session (asserted there); such an instance names no connection.
    (void)instance->getAllNonExtensionConnections(connections);
    for (TRepConnection* connection : connections)
        if (QVASSERT(connection)) steps.push_back({ChildStep::Add, connection, CK_GLOBAL_REFERENCE});
}

void TCopyGraphNode::addLookupChildren(ChildSteps& steps) {
    TDepedencycollector collector;
    collector.skipInstchildren();
    // Instances are left out of the collected dependents except for workflows and worklets.
    if (m_objectType != OT_WORKFLOW && m_objectType != OT_WORKLET) collector.skipInstances();
    m_object->getDependents(&collector);
    const int expandReusable = m_graph->isExpandOptionSet(TCopyGraph::ExpandReusableWidgets);
    for (size_t i = 0; i < collector.getNoChildren(); ++i) {
        TRepositObject* child = collector.getChildAt(i);
        uint32_t kind = collector.getNodeTypeAt(i);
        // Matches the session rule: when reusable widgets are expanded, a mapping counts as a part
        // whatever kind the collector gave it.
        if (child && child->getObjectType() == OT_MAPPING && expandReusable) kind = CK_PART;
        // A null child is queued as well; linkChild reports it and adds nothing.
        steps.push_back({ChildStep::Add, child, kind});
    }
}

TCopyGraphNode* TCopyGraphNode::linkChild(TRepositObject* object, uint32_t childKind) {
    if (!QVASSERT(m_graph) || !QVASSERT(object)) return nullptr;
    TCopyGraphNode* node = m_graph->findNode(object, nullptr);
    if (!node) {
        node = m_graph->makeNode(object);
        // The kind is set when the node is made. An object met again through another parent keeps
        // its first kind.
        node->m_flags |= childKind;
        // A dependency takes over its parent's global-repository flag as a first value;
        // processShortcuts sets the flag anew when it reaches the node.
        if (node->isDependency()) node->setInGDR(isInGDR());
    }
    // A link that exists is no error here, and returning the node lets the caller expand it if
    // that has not been done.
    if (m_graph->isLinked(this, node)) return node;
    return linkNode(node) ? node : nullptr;
}

bool TCopyGraphNode::linkNode(TCopyGraphNode* child) {
    if (!QVASSERT(child) || !QVASSERT(m_graph)) return false;
    // Unlike linkChild, this reports an existing link and fails. A second entry would make walks
    // visit the child twice and count its parent twice.
    if (m_graph->isLinked(this, child)) {
        (void)qvassert(__FILE__, __LINE__);
        return false;
    }
    m_graph->link(this, child);
    // An unplaced parent has no level to hand down; its child is levelled when it is placed.
    if (QVASSERT(m_minCopyLevel != kUnplaced)) {
        m_graph->changeLevel(this, child);
        // Roots stand at level 1 and children get their parent's level plus one, so a 0 would mean
        // the addition wrapped.
        QVASSERT(child->m_minCopyLevel != 0);
    }
    return true;
}

// A link that already exists still succeeds, and the child is expanded if needed.
int TCopyGraphNode::addChild(TRepositObject* object, uint32_t childKind) {
    TCopyGraphNode* node = linkChild(object, childKind);
    return node && node->addAllChildren() ? 1 : 0;
}

// Fails when the link already exists, and the child is then not expanded by this call.
int TCopyGraphNode::addChild(TCopyGraphNode* child) {
    return linkNode(child) && child->addAllChildren() ? 1 : 0;
}

TCopyGraphNode* TCopyGraphNode::findNode(const TRepositObject* object) {
    // The mark is not cleared here. The graph clears it once and then asks root after root, so
    // parts already searched from one root are passed over for the next.
    if (hasTraverseOption(TO_FIND)) return nullptr;
    setTraverseOption(TO_FIND);
    if (!QVASSERT(object)) return nullptr;
    // An object matches as a node's source or as its recorded copy.
    if (object == m_object || object == m_objectCopy) return this;
    TCopyGraphNode* hit = nullptr;
    walkBelow(this, [&](TCopyGraphNode* child) {
        if (!child || child->hasTraverseOption(TO_FIND)) return WalkStep::Pass;
        child->setTraverseOption(TO_FIND);
        if (object != child->m_object && object != child->m_objectCopy) return WalkStep::Enter;
        hit = child;
        return WalkStep::Stop;
    });
    return hit;
}

// The minimum can only fall and the maximum only rise. With this node at 2 and 5, a child at 4 and
// 4 moves to 3 and 6, so the two levels follow the shortest and the longest way down.
bool TCopyGraphNode::raiseLevels(TCopyGraphNode* child) const {
    bool changed = false;
    if (m_minCopyLevel + 1 < child->m_minCopyLevel) {
        child->m_minCopyLevel = m_minCopyLevel + 1;
        changed = true;
    }
    if (child->m_maxCopyLevel < m_maxCopyLevel + 1) {
        child->m_maxCopyLevel = m_maxCopyLevel + 1;
        changed = true;
    }
    // The parent tallies depend on levels, so they are outdated by any change made here.
    if (changed && child->m_graph) child->m_graph->shapeChanged();
    return changed;
}

bool TCopyGraphNode::levelChild(TCopyGraphNode* child) {
    if (!QVASSERT(child)) return false;
    // A reusable child that leads back to this node closes a cycle. Raising its levels would raise
    // this node's in turn, and the maximum would climb with each round.
    if (!child->isInstance() && child->m_object && child->m_object->isReusable() &&
        m_graph->isChild(child, this))
        return false;
    return raiseLevels(child);
}

// Uses the marks as it finds them. The graph's method of the same name starts its propagation with
// cleared marks.
void TCopyGraphNode::changeLevel(TCopyGraphNode* child) {
    if (levelChild(child)) child->propagateLevelToAllChildren();
}

void TCopyGraphNode::propagateLevelToAllChildren() {
    if (hasTraverseOption(TO_LEVEL)) return;
    setTraverseOption(TO_LEVEL);
    // Each node levels its children, then the children of the members of its merge group, and a
    // child whose levels changed levels its own before the next is taken.
    walkRelatives(this, false, [](TCopyGraphNode* from, TCopyGraphNode* child) {
        // The child's levels are adjusted even when it is marked; the mark only stops the walk
        // from going below it a second time.
        if (!from->levelChild(child) || child->hasTraverseOption(TO_LEVEL)) return false;
        child->setTraverseOption(TO_LEVEL);
        return true;
    });
}

// ---- TCopyGraphNode: state ----

void TCopyGraphNode::recordCopy(TRepositObject* copy) {
    // Goes through the graph so that its count of nodes holding each copy stays right. Writing the
    // field directly would leave findNode relying on a wrong count.
    if (m_graph)
        m_graph->copyChanged(this, copy);
    else
        m_objectCopy = copy;
}

void TCopyGraphNode::setObjectCopy(TRepositObject* copy, int addToHash) {
    recordCopy(copy);
    // Tells the graph that copies exist, after which findNode no longer relies on the table of
    // source objects alone.
    if (copy && m_graph) m_graph->copyRecorded();
    // The members of a merge group share one copy, so recording it on one node records it on the
    // others too.
    if (m_mergeList) {
        for (TCopyGraphNode* member : *m_mergeList) {
            if (!QVASSERT(member) || !QVASSERT(member->m_object)) continue;
            member->recordCopy(copy);
            // The copy is recorded first because filing reads it from the node. This node is
            // normally in the list as well and is filed again below, which the hash ignores.
            if (addToHash) m_graph->addToHash(member);
        }
    }
    if (addToHash && QVASSERT(m_graph)) m_graph->addToHash(this);
}

void TCopyGraphNode::setRoot(int on) {
    const int was = isRoot();
    setFlag(NF_ROOT, on);
    // Compared with the old state, so that setting the same value again does not throw away cached
    // answers.
    if (was != isRoot() && m_graph) m_graph->shapeChanged();
}

void TCopyGraphNode::setCopyOption(eCopyOption option) {
    const eCopyOption was = m_copyOption;
    m_copyOption = option;
    // The old option goes along because the parent tallies take the node out of one count and put
    // it into another.
    if (was != option && m_graph) m_graph->copyOptionChanged(this, was);
    // Skipping a node leaves its children's options as they are; the loop merely checks that no
    // entry is null.
    if (option == Skipped)
        for (TCopyGraphNode* child : m_children) QVASSERT(child);
}

void TCopyGraphNode::setTraverseOption(uint32_t option) {
    m_traverseOption |= option;
    // Options below the limit also list the node as visited, which lets clearGraphNodes touch just
    // those nodes. Walks test the bit before setting it, since setting it twice would list the
    // node twice.
    if (option < TCopyGraph::kTrackedOptionLimit && QVASSERT(m_graph)) m_graph->addVisited(this, option);
}

// The first line opens with the minimum and maximum level: 2.4 is a node one step below a root by
// its shortest way and three by its longest.
void TCopyGraphNode::dumpNode(zostream* stream) const {
    if (!QVASSERT(stream) || !QVASSERT(m_object)) return;
    const QvUString typeName = m_object->getObjectTypeName();
    const QvUString name = m_object->getDispName();
    *stream << QvUString::format(
                   u"%d.%d NODE: %s%s %s is %s[ID %d, TYPE %d, SC %c, GDR %c, BASE_ID %d, REMOVE_SC: %c, "
                   u"CONV_LOC: %c, CONV_GLOB: %c, PART_OF_SC: %c]",
                   static_cast<int>(m_minCopyLevel), static_cast<int>(m_maxCopyLevel), typeName.c_str(),
                   isInstance() ? u" Instance" : u" ", name.c_str(), copyOptionText(m_copyOption),
                   static_cast<int>(m_objectId), static_cast<int>(m_objectType), tcopygphYesNo(isShortcut()),
                   tcopygphYesNo(isInGDR()), static_cast<int>(m_baseId), tcopygphYesNo(removeShortcut()),
                   tcopygphYesNo(convertToLocal()), tcopygphYesNo(convertToGlobal()),
                   tcopygphYesNo(isPartOfShortcut()))
            << endl;
    *stream << "    -------Parent List-------------" << endl;
    for (const TCopyGraphNode* parent : m_parents)
        if (QVASSERT(parent)) *stream << briefLine(parent) << endl;
    if (m_mergeList && !m_mergeList->isEmpty()) {
        *stream << "    -------Merge List-------------" << endl;
        for (const TCopyGraphNode* member : *m_mergeList)
            if (QVASSERT(member)) *stream << briefLine(member) << endl;
    }
    *stream << "--------------------------" << endl;
}

// ---- TCopyGraphNode: shortcuts, merging, order and relations ----

int TCopyGraphNode::processShortcuts(int inGlobalRepository, TRepositoryBase* repository,
                                     int partOfShortcut) {
    // What each node hands its children: the repository and whether they lie below a shortcut
    // that stays.
    struct Frame {
        TCopyGraphNode* node;
        TRepositoryBase* childRepository;
        int partOfShortcut;
        size_t next;
    };
    std::vector<Frame> frames;
    auto enter = [&frames](TCopyGraphNode* node, int inGlobal, TRepositoryBase* repo, int part) {
        // The first way on which a node is reached decides its repository and flags; later ways
        // find the mark and change nothing.
        if (node->hasTraverseOption(TO_SHORTCUTS)) return;
        node->setTraverseOption(TO_SHORTCUTS);
        node->setInGDR(inGlobal);
        node->setPartOfShortcut(part);
        node->m_repository = repo;
        TRepositoryBase* childRepository = repo;
        if (node->isInGDR()) {
            // A base id already reduced in the constructor, such as 6 from 0x80000005, is not
            // above the offset and stays as it is.
            if (node->m_baseId > kGlobalIdOffset) node->m_baseId -= kGlobalIdOffset;
            // Tests the raw object id. What lies below a global object met from a local repository
            // belongs to the global one, so the children are handed that repository; type 1 is
            // treated as global already.
            if (node->m_objectId > kGlobalIdOffset && repo && repo->getRepositoryType() != 1) {
                childRepository = repo->getGlobalRepository();
                QVASSERT(childRepository);
            }
        }
        TCopyGraph* graph = node->m_graph;
        // The topmost shortcut on the way down decides. Below one that stays, part is set and
        // nested shortcuts are not judged by themselves.
        if (node->isShortcut() && !part && QVASSERT(graph)) {
            int toGlobal = 0, toLocal = 0;
            // Asked first without an object, for the two repositories as such, and then for this
            // object, where the answer also says whether to convert. Both have to agree for the
            // shortcut to stay.
            if (TCopyObjectHelper::canCopyShortcut(graph->m_repCopyFrom, graph->m_repCopyTo, nullptr,
                                                   nullptr) &&
                TCopyObjectHelper::canCopyShortcut(graph->m_repCopyFrom, graph->m_repCopyTo, node->m_object,
                                                   &toGlobal, &toLocal)) {
                node->setConvertToGlobal(toGlobal);
                node->setConvertToLocal(toLocal);
                // Changed after the node's own flag was set, so it affects the children and not
                // the shortcut itself.
                part = 1;
            } else {
                // The shortcut gives way to its base object. Part stays 0, so shortcuts further
                // down are decided on their own.
                node->setRemoveShortcut(1);
            }
        }
        frames.push_back({node, childRepository, part, 0});
    };
    enter(this, inGlobalRepository, repository, partOfShortcut);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next >= top.node->m_children.entries()) {
            frames.pop_back();
            continue;
        }
        TCopyGraphNode* child = top.node->m_children[top.next++];
        if (!QVASSERT(child)) continue;
        // Global state is inherited downwards, and a shortcut whose raw id is above the offset
        // starts it anew.
        const int childInGlobal =
            top.node->isInGDR() || (child->isShortcut() && child->m_objectId > kGlobalIdOffset);
        enter(child, childInGlobal, top.childRepository, top.partOfShortcut);
    }
    // Every node is marked and its children handed on; nothing here fails.
    return 1;
}

// Looks for partners of this node and answers whether to go on below it. A shortcut that stays is
// not entered, as what lies below is copied as a reference and not as objects.
bool TCopyGraphNode::enterMerge() {
    if (hasTraverseOption(TO_MERGE)) return false;
    setTraverseOption(TO_MERGE);
    if (!QVASSERT(m_graph) || !QVASSERT(m_object)) return false;
    // Starts a second walk from within this one. That walk marks with the ordered bit, so this
    // walk's merge marks survive it.
    if (m_object->isReusable() && m_graph->mayMerge(this)) m_graph->mergeObject(this);
    return !staysShortcut();
}

void TCopyGraphNode::mergeObjects() {
    if (!enterMerge()) return;
    walkBelow(this, [](TCopyGraphNode* child) {
        return QVASSERT(child) && child->enterMerge() ? WalkStep::Enter : WalkStep::Pass;
    });
}

bool TCopyGraphNode::enterMergeWith(TCopyGraphNode* target) {
    // Nothing below a node off every path to a candidate can match.
    if (m_graph && m_graph->m_pruneMerge && m_mergeStamp != m_graph->m_mergeStamp) return false;
    if (hasTraverseOption(TO_ORDERED)) return false;
    setTraverseOption(TO_ORDERED);
    // A node already in a group ends the walk on this branch. It is thus added to one group at
    // most, and two existing groups are not joined.
    if (m_mergeList || !QVASSERT(target)) return false;
    // Partners need the same base id, type and repository side, must both be something other than
    // instances, and must agree on whether they stay shortcuts. A kept shortcut and a full copy of
    // the same base object therefore remain apart.
    const bool match = this != target && m_baseId == target->m_baseId && !isInstance() &&
                       !target->isInstance() && m_objectType == target->m_objectType &&
                       isInGDR() == target->isInGDR() && staysShortcut() == target->staysShortcut();
    if (match && QVASSERT(m_object) && QVASSERT(target->m_object)) {
        TCopyNodeList* list = target->m_mergeList;
        if (!list) {
            list = new TCopyNodeList(64);
            m_graph->m_mergeLists.append(list);
        }
        m_graph->shapeChanged();
        // For target T with matches A and then B, A starts the list as A, T and B extends it to A,
        // T, B. The three nodes point to the same list, and the graph owns it.
        m_mergeList = list;
        if (!list->contains(this)) list->append(this);
        if (!target->m_mergeList) {
            target->m_mergeList = list;
            list->append(target);
        }
    }
    // The answer concerns the descent alone and does not say whether a match was made.
    return !staysShortcut();
}

void TCopyGraphNode::mergeObject(TCopyGraphNode* target) {
    if (!enterMergeWith(target)) return;
    walkBelow(this, [target](TCopyGraphNode* child) {
        return QVASSERT(child) && child->enterMergeWith(target) ? WalkStep::Enter : WalkStep::Pass;
    });
}

TCopyGraphNode* TCopyGraphNode::getNodeToCopy() {
    // A node outside any group stands for itself.
    if (!m_mergeList) return this;
    if (!QVASSERT(m_graph)) return this;
    TCopyNodeList preferred(64);
    for (TCopyGraphNode* member : *m_mergeList) {
        if (!QVASSERT(member && member->m_object)) continue;
        // Equality is identity here, because distinct members must be kept apart even when their
        // dates tie.
        insertByRule(preferred, member, preferredToCopy,
                     [](TCopyGraphNode* a, TCopyGraphNode* b) { return a == b; });
    }
    // Empty only if the list had no usable member; this node is then the answer.
    if (!QVASSERT(!preferred.isEmpty())) return this;
    return preferred[0];
}

TRepositObject* TCopyGraphNode::getObjectToCopy() {
    TCopyGraphNode* node = getNodeToCopy();
    if (!QVASSERT(node)) return nullptr;
    QVASSERT(node->m_object);
    return node->m_object;
}

// ---- the ordered traversal ----

// Which node lies below which, for the node order, kept by the graph from one ordered traversal
// to the next until a link is added.
//
// A depth-first walk numbers the components of nodes on common cycles as it completes them, so
// that every link leads to a component of a lower or the same number, and each component keeps
// the lowest number it reaches. Two nodes of one component lie below each other; a node lies below
// no node of a lower number, nor below one whose lowest reach is above its own; the walk's own
// tree proves most descents; what remains is searched among the components that can still lead to
// the candidate. A node, and what lies below it, is indexed when it is first placed, so that a
// traversal from one node indexes only what it reaches.
struct TCopyGraph::ReachIndex {
    struct Slot {
        TCopyGraphNode* node;
        uint32_t pre, post, component, low;  // depth-first times, component, lowest open time reached
        // Open means completed by the walk or still on it, but not yet assigned to a component.
        bool open, selfLinked;
    };
    struct Component {
        uint32_t head;   // the slot that completed it
        uint32_t first;  // its slots are members[first, next component's first)
        uint32_t lowest;
        bool cyclic;
    };

    ReachIndex(uint32_t stamp, uint64_t links) : stamp(stamp), links(links) {}

    // The node must have been indexed under the current stamp; otherwise its slot number is left
    // over from another index.
    const Slot& slotOf(const TCopyGraphNode* node) const { return slots[node->m_slot]; }

    // Indexes node and every node below it not indexed yet (Tarjan's walk, without recursion).
    void index(TCopyGraphNode* node) {
        // Nodes indexed earlier return at once, and a later call adds to the same clock and
        // component numbers.
        if (node->m_slotStamp == stamp) return;
        struct Frame {
            uint32_t slot;
            size_t next;
        };
        std::vector<Frame> frames;
        auto enter = [&](TCopyGraphNode* entered) {
            const auto slot = static_cast<uint32_t>(slots.size());
            entered->m_slotStamp = stamp;
            entered->m_slot = slot;
            // The reached time starts as the node's own discovery time, and the completion time
            // and component are filled in later.
            slots.push_back({entered, clock, 0, OrderEntry::kUnindexed, clock, true, false});
            ++clock;
            open.push_back(slot);
            frames.push_back({slot, 0});
        };
        enter(node);
        while (!frames.empty()) {
            // Kept as a number, since entering a child may move both the slots and the frames.
            const uint32_t at = frames.back().slot;
            const TCopyNodeList& children = slots[at].node->m_children;
            if (frames.back().next < children.entries()) {
                TCopyGraphNode* child = children[frames.back().next++];
                if (!child) continue;
                if (child->m_slotStamp != stamp) {
                    enter(child);
                } else if (slots[child->m_slot].open) {
                    // Only open slots count. A closed one belongs to a finished component, from
                    // which no link leads back here.
                    slots[at].low = std::min(slots[at].low, slots[child->m_slot].pre);
                    // A component of one node is a cycle only if the node links to itself, which
                    // the member count cannot show.
                    if (child->m_slot == at) slots[at].selfLinked = true;
                }
                continue;
            }
            frames.pop_back();
            Slot& done = slots[at];
            done.post = clock++;
            if (!frames.empty()) {
                Slot& parent = slots[frames.back().slot];
                parent.low = std::min(parent.low, done.low);
            }
            // A node that reaches nothing earlier than itself heads a component. For A and B
            // linking to each other, A gets time 0 and B time 1; B reaches 0 and so is no head,
            // and A then closes a component holding both.
            if (done.low != done.pre) continue;
            // at heads a component: the open slots from it up.
            const auto id = static_cast<uint32_t>(components.size());
            // In a chain from A to B to C, C completes first as component 0, B becomes 1 and A 2,
            // and the three have a lowest reach of 0.
            Component made{at, static_cast<uint32_t>(members.size()), id, done.selfLinked};
            uint32_t taken = 0;
            do {
                taken = open.back();
                open.pop_back();
                slots[taken].open = false;
                slots[taken].component = id;
                members.push_back(taken);
            } while (taken != at);
            made.cyclic = made.cyclic || members.size() - made.first > 1;
            // What the component links to was completed before it.
            for (size_t i = made.first; i < members.size(); ++i)
                for (const TCopyGraphNode* child : slots[members[i]].node->m_children)
                    if (child && slots[child->m_slot].component != id)
                        made.lowest =
                            std::min(made.lowest, components[slots[child->m_slot].component].lowest);
            components.push_back(made);
        }
    }

    // Whether candidate (slot) is reached from component from, through components that can
    // reach it.
    bool search(uint32_t from, const Slot& candidate) {
        const uint32_t goal = candidate.component;
        const uint32_t goalLowest = components[goal].lowest;
        // The index may have gained components since the last search, so the marks are extended to
        // match.
        if (seen.size() < components.size()) seen.resize(components.size(), 0);
        // A new mark value makes the old marks void without clearing them. When the counter wraps
        // to 0, the vector is cleared, since old values could match again.
        if (++seenMark == 0) {
            std::fill(seen.begin(), seen.end(), 0);
            seenMark = 1;
        }
        pending.assign(1, from);
        seen[from] = seenMark;
        while (!pending.empty()) {
            const uint32_t at = pending.back();
            pending.pop_back();
            // A component's members end where the next one's begin; the last component runs to the
            // end of the member list.
            const uint32_t end =
                at + 1 < components.size() ? components[at + 1].first : static_cast<uint32_t>(members.size());
            for (uint32_t i = components[at].first; i < end; ++i) {
                for (const TCopyGraphNode* child : slots[members[i]].node->m_children) {
                    if (!child) continue;
                    const uint32_t to = slots[child->m_slot].component;
                    if (to == goal) return true;
                    // Links lead to equal or lower numbers, so a component numbered below the goal
                    // cannot reach it. One that reached the goal would also reach the goal's
                    // lowest, so a higher lowest rules it out as well.
                    if (to == at || seen[to] == seenMark || to < goal || components[to].lowest > goalLowest)
                        continue;
                    const Slot& head = slots[components[to].head];
                    // The candidate's times lie inside those of the component's head, so it is
                    // below that head in the walk's tree and the search can end early.
                    if (head.pre < candidate.pre && candidate.post < head.post) return true;
                    seen[to] = seenMark;
                    pending.push_back(to);
                }
            }
        }
        return false;
    }

    const uint32_t stamp;  // the stamp of the nodes indexed here
    const uint64_t links;  // the graph's count of links made when the index began
    std::vector<Slot> slots;
    std::vector<uint32_t> open, members;
    std::vector<Component> components;
    uint32_t clock = 0;
    std::vector<uint32_t> seen, pending;
    uint32_t seenMark = 0;
};

// What one ordered traversal needs to place each node with a few steps instead of graph walks:
// the sequence it fills, the node to copy of each merge group, and the graph's reachability index.
struct TCopyGraph::OrderState {
    OrderState(TCopyGraph& graph, const TCopyNodeList& sorted)
        : m_graph(graph),
          m_outer(graph.m_order),
          sortOrder(graph.m_sortOrder),
          levels((sortOrder & (SortByMinLevel | SortByMaxLevel)) != 0),
          composite((sortOrder & SortComposite) != 0) {
        // Taken before the index is fetched: if the stamps wrap, the index is dropped, and a
        // reference obtained earlier would dangle.
        stamp = graph.nextOrderStamp();
        // Without a level order descent is not compared, so no index is needed and the entries
        // stay unindexed.
        if (levels) reach = &graph.currentReach();
        // Makes nodeToCopy use this traversal's cache. The previous state is kept and put back on
        // destruction, so traversals may nest.
        graph.m_order = this;
        // What the caller's vector holds may not be in level order, nor of this graph.
        for (size_t i = 0; i < sorted.entries(); ++i) {
            const OrderEntry entry = entryOf(sorted[i]);
            // A foreign node, a null or a break in level order turns off the stepping over runs,
            // and nodes are then compared one by one.
            if (!entry.node || !entry.own) runsKnown = false;
            if (i > 0 && levelLess(entry, sequence[i - 1])) runsKnown = false;
            insert(i, entry);
        }
    }
    ~OrderState() { m_graph.m_order = m_outer; }
    OrderState(const OrderState&) = delete;
    OrderState& operator=(const OrderState&) = delete;

    // Takes a snapshot of the node. Levels, options and links must not change while the sequence
    // is in use, or later comparisons would work with old values.
    OrderEntry entryOf(TCopyGraphNode* node) {
        OrderEntry entry;
        entry.node = node;
        if (!node) return entry;
        entry.object = node->m_object;
        entry.minLevel = node->m_minCopyLevel;
        entry.maxLevel = node->m_maxCopyLevel;
        entry.skipped = composite && node->m_copyOption == TCopyGraphNode::Skipped;
        entry.own = node->m_graph == &m_graph;
        // A node of another graph is not indexed, as its links belong to that graph; comparisons
        // with it go through the node's own operator.
        if (!reach || !entry.own) return entry;
        reach->index(node);
        const ReachIndex::Slot& slot = reach->slotOf(node);
        const ReachIndex::Component& component = reach->components[slot.component];
        entry.pre = slot.pre;
        entry.post = slot.post;
        entry.component = slot.component;
        entry.lowest = component.lowest;
        entry.cyclic = component.cyclic;
        return entry;
    }

    void insert(size_t pos, const OrderEntry& entry) {
        sequence.insertAt(pos, entry);
        // The placed objects are needed only for the stepping over skipped runs, which happens
        // under the composite order.
        if (!composite) return;
        if (entry.object)
            placed.tryEmplace(entry.object, 1);
        else
            placedNull = true;
    }
    bool isPlaced(const TRepositObject* object) const {
        return object ? placed.contains(object) : placedNull;
    }

    // The node order (TCopyGraphNode::operator<) over entries.
    bool less(const OrderEntry& a, const OrderEntry& b) {
        // Null is not less than anything, and nodes of another graph are left to the node
        // operator.
        if (!a.node || !b.node || !a.own || !b.own) return a.node && b.node && (*a.node < *b.node);
        if (a.object == b.object) return false;
        if (levels) {
            if (levelLess(a, b)) return true;
            if (levelLess(b, a)) return false;
            // The first argument is the upper node and the second the one looked for below it.
            const bool aBelowB = below(b, a);
            const bool bBelowA = below(a, b);
            // Both lie on a common cycle, so descent cannot order them; one the traversal has
            // already marked goes before one it has not.
            if (aBelowB && bBelowA)
                return a.node->hasTraverseOption(TO_ORDERED) && !b.node->hasTraverseOption(TO_ORDERED);
            if (bBelowA) return true;
        }
        if (composite) {
            if (a.skipped) return true;
            if (b.skipped) return false;
            // Merge groups are compared by the member that will be copied, so two members of one
            // group give the same answer.
            return TCopyObjectHelper::isLessComposite(m_graph.nodeToCopy(a.node)->m_object,
                                                      m_graph.nodeToCopy(b.node)->m_object) != 0;
        }
        return false;
    }

    // The level part of the node order.
    bool levelLess(const OrderEntry& a, const OrderEntry& b) const {
        // The minimum level is compared first and the maximum only on a tie, when both bits are
        // set.
        if ((sortOrder & SortByMinLevel) && a.minLevel != b.minLevel) return a.minLevel < b.minLevel;
        if ((sortOrder & SortByMaxLevel) && a.maxLevel != b.maxLevel) return a.maxLevel < b.maxLevel;
        return false;
    }

    // Whether candidate lies below node (the graph's isChild).
    bool below(const OrderEntry& node, const OrderEntry& candidate) {
        if (node.component == OrderEntry::kUnindexed || candidate.component == OrderEntry::kUnindexed)
            return m_graph.isChild(node.node, candidate.node) != 0;
        // A node lies below itself only when a cycle leads back to it.
        if (node.node == candidate.node) return node.cyclic;
        if (node.component == candidate.component) return true;
        // From here on the tests run from cheap to dear. In a chain from A to B to C, numbered 2,
        // 1 and 0, asking for A below C fails at once because 2 is above 0.
        if (candidate.component > node.component || candidate.lowest < node.lowest) return false;
        // For C below A in the same chain, the times are 2 and 3 inside 0 and 5, which proves the
        // descent without a search.
        if (node.pre < candidate.pre && candidate.post < node.post) return true;
        return reach->search(node.component, reach->slotOf(candidate.node));
    }

    // The insertion rule's step past the entries less than entry, from pos. Under the composite
    // order a skipped node of a lower level, or of entry's level when it is not on a cycle with
    // entry, is less than any other node: when no placed node has entry's object and entry lies
    // on no cycle, a run of such nodes is stepped over at once. The levels keep the sequence in
    // level order (a node is never placed before one of a lower level nor after one of a higher),
    // so the run ends where its levels pass entry's.
    size_t stepPastLesser(size_t pos, const OrderEntry& entry) {
        const size_t n = sequence.entries();
        while (pos < n) {
            if (sequence[pos].skipped && inRuns(entry)) {
                size_t end = sequence.nextUnskipped(pos);
                // The run reaches beyond entry's level, so its end is found by halving. With a run
                // at levels 2, 2, 3, 4 on positions 5 to 8 and entry at level 3, the search ends
                // on 8, the first place of a higher level.
                if (levels && levelLess(entry, sequence[end - 1])) {
                    size_t low = pos, high = end - 1;  // the first of a higher level is in [low, high]
                    while (low < high) {
                        const size_t middle = (low + high) / 2;
                        if (levelLess(entry, sequence[middle]))
                            high = middle;
                        else
                            low = middle + 1;
                    }
                    end = low;
                }
                // Nothing was gained when the run's first node already has a higher level; the
                // plain comparison below then ends the step.
                if (end > pos) {
                    pos = end;
                    continue;
                }
            }
            if (!less(sequence[pos], entry)) break;
            ++pos;
        }
        return pos;
    }

    bool inRuns(const OrderEntry& entry) const {
        // A placed node with the same object compares as not less and has to stop the step, so
        // runs are not jumped when there is one.
        if (!runsKnown || !entry.node || !entry.own || isPlaced(entry.object)) return false;
        return !levels || (entry.component != OrderEntry::kUnindexed && !entry.cyclic);
    }

    TCopyGraph& m_graph;
    OrderState* m_outer;
    const uint32_t sortOrder;
    const bool levels, composite;
    bool runsKnown = true;  // every node placed is the graph's, in level order
    uint32_t stamp = 0;
    ReachIndex* reach = nullptr;  // the graph's, under a level order
    NodeSequence sequence;
    // Composite order: the objects placed. In one flat table, as a large traversal places an
    // object per node.
    rpflat::FlatIndex<const TRepositObject*, char> placed;
    bool placedNull = false;
    // One answer per merge group, found by the address of its list.
    std::unordered_map<const TCopyNodeList*, TCopyGraphNode*> toCopy;
};

// The index depends on links alone, so it outlives changes of level or option. New nodes are
// indexed on demand, but a new link could alter components already numbered and so forces a new
// index.
TCopyGraph::ReachIndex& TCopyGraph::currentReach() {
    if (!m_reach || m_reach->links != m_linksMade)
        m_reach = std::make_unique<ReachIndex>(nextOrderStamp(), m_linksMade);
    return *m_reach;
}

// One counter serves the reachability index and the node-to-copy cache. Zero is kept to mean no
// stamp.
uint32_t TCopyGraph::nextOrderStamp() {
    if (++m_orderStamp == 0) {
        // The stamps wrapped: no node may keep an answer given under an earlier stamp.
        for (TCopyGraphNode* node : m_allGraphNodes)
            if (node) node->m_slotStamp = node->m_toCopyStamp = 0;
        // The old index carries a stamp from before the wrap, which might be given out again.
        m_reach.reset();
        m_orderStamp = 1;
    }
    return m_orderStamp;
}

TCopyGraphNode* TCopyGraph::nodeToCopy(TCopyGraphNode* node) {
    // Outside an ordered traversal the choice is made afresh, since groups and dates may have
    // changed since the last question.
    if (!m_order || !node->m_mergeList) return node->getNodeToCopy();
    if (node->m_toCopyStamp == m_order->stamp) return node->m_toCopy;
    // Every member of a group has the same node to copy.
    auto [it, fresh] = m_order->toCopy.try_emplace(node->m_mergeList, nullptr);
    // Choosing sorts the whole group, so for a group of a thousand members it is done once per
    // traversal and not once per member.
    if (fresh) it->second = node->getNodeToCopy();
    node->m_toCopyStamp = m_order->stamp;
    node->m_toCopy = it->second;
    return it->second;
}

// Gives the same order as OrderState::less, but by walking the graph. The two must be changed
// together, or vectors filled by insertOrdered and by the traversals would disagree.
int TCopyGraphNode::operator<(const TCopyGraphNode& other) const {
    if (m_object == other.m_object || !QVASSERT(m_graph)) return 0;
    // The constness is cast away because the descent walks set marks on the nodes.
    auto* self = const_cast<TCopyGraphNode*>(this);
    auto* that = const_cast<TCopyGraphNode*>(&other);
    const uint32_t order = m_graph->m_sortOrder;
    if (order & (TCopyGraph::SortByMinLevel | TCopyGraph::SortByMaxLevel)) {
        if ((order & TCopyGraph::SortByMinLevel) && m_minCopyLevel != other.m_minCopyLevel)
            return m_minCopyLevel < other.m_minCopyLevel ? 1 : 0;
        if ((order & TCopyGraph::SortByMaxLevel) && m_maxCopyLevel != other.m_maxCopyLevel)
            return m_maxCopyLevel < other.m_maxCopyLevel ? 1 : 0;
        // Both questions clear the walk's marks before they start, so neither disturbs the other.
        const int thisBelowOther = m_graph->isChild(that, self);
        const int otherBelowThis = m_graph->isChild(self, that);
        if (thisBelowOther && otherBelowThis)
            return hasTraverseOption(TO_ORDERED) && !other.hasTraverseOption(TO_ORDERED) ? 1 : 0;
        // An upper node goes before what lies below it at the same level.
        if (otherBelowThis) return 1;
    }
    if (order & TCopyGraph::SortComposite) {
        if (m_copyOption == Skipped) return 1;
        if (other.m_copyOption == Skipped) return 0;
        return TCopyObjectHelper::isLessComposite(self->getObjectToCopy(), that->getObjectToCopy());
    }
    return 0;
}

// What the vector already holds is taken into the state first, and the vector is then rewritten
// with old and new nodes in order. Marks are not cleared here, so nodes marked as ordered are left
// out.
void TCopyGraphNode::traverseOrderedNode(TCopyNodeList& sorted) {
    if (!QVASSERT(m_graph)) return;
    TCopyGraph::OrderState state(*m_graph, sorted);
    m_graph->traverseOrdered(this, state);
    sorted.clear();
    state.sequence.forEach([&sorted](const OrderEntry& entry) { sorted.append(entry.node); });
}

int TCopyGraphNode::isChild(TCopyGraphNode* candidate) {
    if (hasTraverseOption(TO_IS_CHILD)) return 0;
    setTraverseOption(TO_IS_CHILD);
    const bool found = walkBelow(this, [candidate](TCopyGraphNode* child) {
        // Compared before the mark is tested, so that a marked start is still found when a cycle
        // leads back to it. For that reason a node is its own child exactly when it lies on a
        // cycle.
        if (child == candidate) return WalkStep::Stop;
        if (!child || child->hasTraverseOption(TO_IS_CHILD)) return WalkStep::Pass;
        child->setTraverseOption(TO_IS_CHILD);
        return WalkStep::Enter;
    });
    return found ? 1 : 0;
}

void TCopyGraphNode::getAllParents(TCopyNodeList& out, uint32_t low, uint32_t high, int directOnly) {
    // Seeded with what the caller's list already holds, so those nodes are not listed a second
    // time.
    std::unordered_set<const TCopyGraphNode*> listed(out.begin(), out.end());
    m_graph->collectRelatives(this, out, listed, low, high, directOnly, true);
}

void TCopyGraphNode::getAllChildren(TCopyNodeList& out, uint32_t low, uint32_t high, int directOnly) {
    std::unordered_set<const TCopyGraphNode*> listed(out.begin(), out.end());
    m_graph->collectRelatives(this, out, listed, low, high, directOnly, false);
}

void TCopyGraphNode::getAllPaths(TCopyNodeList path, RWTValOrderedVector<TCopyNodeList*>& paths) {
    // A start that is already on the given path ends the call before the result list is touched.
    if (path.contains(this)) return;
    paths.clear();
    // Up through the parents depth first, the path so far in `path`: a node already on it ends
    // that way up, a node without parents ends a path, and a root with parents ends one and goes
    // on above.
    std::unordered_set<const TCopyGraphNode*> onPath(path.begin(), path.end());
    // The path is a working copy and onPath mirrors it, so testing whether a node is on the way
    // does not scan the list.
    struct Frame {
        TCopyGraphNode* node;
        size_t next;
    };
    std::vector<Frame> frames;
    auto enter = [&](TCopyGraphNode* node) {
        if (onPath.count(node)) return;
        auto end = [&] {
            // Paths run from the start upwards. If x has a parentless parent p and a root parent q
            // with a parent r above it, the results are x, p, then x, q and x, q, r. They are made
            // with new and not freed here.
            auto* ended = new TCopyNodeList(path);
            ended->append(node);
            paths.append(ended);
        };
        if (node->m_parents.isEmpty()) {
            end();
            return;
        }
        if (QVASSERT(node->m_graph) && node->m_graph->isListedRoot(node)) end();
        path.append(node);
        onPath.insert(node);
        frames.push_back({node, 0});
    };
    enter(this);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next >= top.node->m_parents.entries()) {
            // Takes the node off both records together, so that another branch may pass through
            // it.
            onPath.erase(top.node);
            (void)path.removeLast();
            frames.pop_back();
            continue;
        }
        TCopyGraphNode* parent = top.node->m_parents[top.next++];
        if (QVASSERT(parent)) enter(parent);
    }
}

int TCopyGraphNode::hasCycles(TCopyGraphNode* start) {
    // A given start is the node to get back to. Without one, the walk looks for a way back to this
    // node.
    if (this == start) return 1;
    if (hasTraverseOption(TO_CYCLES)) return 0;
    setTraverseOption(TO_CYCLES);
    TCopyGraphNode* from = start ? start : this;
    const bool found = walkBelow(this, [from](TCopyGraphNode* child) {
        if (!child) return WalkStep::Pass;
        // Tested ahead of the mark, since the node looked for may be marked itself. A cycle
        // further down that misses it runs into marks and is not reported.
        if (child == from) return WalkStep::Stop;
        if (child->hasTraverseOption(TO_CYCLES)) return WalkStep::Pass;
        child->setTraverseOption(TO_CYCLES);
        return WalkStep::Enter;
    });
    return found ? 1 : 0;
}

int TCopyGraphNode::hasObjectCycles() {
    if (!QVASSERT(m_graph)) return 0;
    TCopyNodeList descendants(10);
    m_graph->getAllChildren(this, descendants, 1, 0xFFFFFFFF, 0);
    for (const TCopyGraphNode* d : descendants) {
        if (!QVASSERT(d)) continue;
        // Either the descendant's copy is this object, or this object's copy is the descendant's
        // source; in both cases source and target run into each other along one way down.
        if (TCopyObjectHelper::isSameObject(m_object, d->m_objectCopy) ||
            TCopyObjectHelper::isSameObject(m_objectCopy, d->m_object))
            return 1;
    }
    return 0;
}

// Being in a composite means having a parent, and a parent of another member of the merge group
// counts too. A dependency does not count, whatever its parents.
int TCopyGraphNode::isInComposite() const {
    if (isDependency()) return 0;
    if (!m_parents.isEmpty()) return 1;
    if (m_mergeList)
        for (const TCopyGraphNode* member : *m_mergeList)
            if (member && !member->m_parents.isEmpty()) return 1;
    return 0;
}

int TCopyGraphNode::copyingBaseObject() const {
    // A kept shortcut, and what lies below one, is not copied as a base object.
    return isPartOfShortcut() || staysShortcut() ? 0 : 1;
}

int TCopyGraphNode::hasDependencies() const {
    if (!copyingBaseObject()) return 0;
    if (!QVASSERT(m_object) || !QVASSERT(m_graph)) return 0;
    const TRepShortCut* shortcut = m_object->getShortcutObject();
    // An object that is no shortcut has dependencies to bring along.
    if (!shortcut) return 1;
    const TRepositoryBase* target = m_graph->m_repCopyTo;
    if (!QVASSERT(target)) return 1;
    // The object already sits in the target folder and its shortcut refers to the target
    // repository, so nothing else has to come with it.
    if (m_object->getSubjectId(1) == target->getProjId() && shortcutRefersTo(shortcut, m_object, target))
        return 0;
    if (shortcut->m_refFolderId != target->getProjId()) return 1;
    const TRepositoryBase* own = m_object->getRepository();
    if (!own) return 1;
    // The folder ids agree at this point, but an id identifies a folder only within its
    // repository. The repository's id, name and connection details must therefore match before the
    // answer is 0.
    return own->getRepositID() == target->getRepositID() && own->getRepName() == target->getRepName() &&
                   own->getConnectInfo2() == target->getConnectInfo2()
               ? 0
               : 1;
}

// ---- TCopyGraph ----

TCopyGraph::TCopyGraph(TRepositoryBase* source, TRepositoryBase* target, TRepositoryBase* globalTarget)
    : m_repCopyFrom(source),
      m_repCopyTo(target),
      m_globalRepCopyTo(globalTarget),
      m_visitLists(std::make_unique<TCopyNodeList[]>(kVisitLists)) {
    QVASSERT(source);
    QVASSERT(target);
}

TCopyGraph::~TCopyGraph() {
    clearGraph();
}

// Chunks hold 64 nodes, then 128, doubling up to 4096. A node does not move once made, which the
// links, lists and caches rely on as they keep its address. Callers look for the object first, so
// that it gets one node.
TCopyGraphNode* TCopyGraph::makeNode(TRepositObject* object) {
    constexpr size_t kFirstChunk = 64, kLargestChunk = 4096;
    if (m_nodeChunks.empty() || m_nodeChunks.back().used == m_nodeChunks.back().capacity) {
        const size_t capacity =
            m_nodeChunks.empty() ? kFirstChunk : std::min(2 * m_nodeChunks.back().capacity, kLargestChunk);
        // Raw memory without constructed nodes; used tells how many have been built in it.
        m_nodeChunks.push_back({std::allocator<TCopyGraphNode>().allocate(capacity), capacity, 0});
    }
    NodeChunk& chunk = m_nodeChunks.back();
    auto* node = new (chunk.nodes + chunk.used) TCopyGraphNode(object, this);
    // Counted after construction, so a constructor that throws leaves the place unused.
    ++chunk.used;
    m_allGraphNodes.append(node);
    m_nodeOfObject.tryEmplace(object, node);
    return node;
}

// Answered from a table of linked pairs, which avoids scanning a parent's children, of which there
// may be many.
bool TCopyGraph::isLinked(const TCopyGraphNode* parent, const TCopyGraphNode* child) const {
    return m_links.contains({parent, child});
}

// The pair table and both nodes' lists must change together; walks down, walks up and isLinked
// each read a different one.
void TCopyGraph::link(TCopyGraphNode* parent, TCopyGraphNode* child) {
    // Outdates the reachability index, which remembers the count it began with.
    ++m_linksMade;
    shapeChanged();
    m_links.tryEmplace({parent, child}, 1);
    parent->m_children.append(child);
    child->m_parents.append(parent);
}

int TCopyGraph::addObject(TRepositObject* object, int isDependency) {
    if (!QVASSERT(object)) return 0;
    TCopyGraphNode* node = findNode(object, nullptr);
    if (!node) {
        node = makeNode(object);
        // Set on a new node only, so an object already in the graph keeps its kind.
        node->setDependency(isDependency);
    }
    // An object that first came in as somebody's child may become a root later. It then moves to
    // level 1 and hands its new levels down.
    if (!node->isRoot()) {
        node->setRoot(1);
        // Read before the append, so it equals the node's index in the root list. Merging sorts by
        // it to visit roots in their listed order.
        node->m_rootPosition = static_cast<uint32_t>(m_rootGraphNodes.entries());
        node->m_minCopyLevel = 1;
        node->m_maxCopyLevel = 1;
        shapeChanged();
        m_rootGraphNodes.append(node);
        propagateLevelToAllChildren(node);
    }
    // Comes after the levels are set, because linking a child to a parent without a level is
    // reported and leaves the child unlevelled.
    return node->addAllChildren() ? 1 : 0;
}

// Counts how many nodes hold each copy. Three members of a group with one copy make 3, and the
// entry goes when the last of them lets go, so being in the table means that some node holds the
// object.
void TCopyGraph::copyChanged(TCopyGraphNode* node, TRepositObject* copy) {
    if (node->m_objectCopy == copy) return;
    if (node->m_objectCopy) {
        uint32_t* held = m_copiesHeld.find(node->m_objectCopy);
        if (QVASSERT(held) && --*held == 0) m_copiesHeld.erase(node->m_objectCopy);
    }
    node->m_objectCopy = copy;
    if (copy) ++*m_copiesHeld.tryEmplace(copy, 0).first;
}

TCopyGraphNode* TCopyGraph::findNode(const TRepositObject* object, TCopyGraphNode* start) {
    clearGraphNodes(TO_FIND);
    if (!QVASSERT(object)) return nullptr;
    // With a start, the search covers that node and what lies below it, and not the rest of the
    // graph.
    if (start) return start->findNode(object);
    // Every node is reached from a root and is the only one made for its object, so the walk
    // finds an object that no node holds as its copy where it was made.
    if (!m_copyRecorded || !m_copiesHeld.contains(object)) {
        TCopyGraphNode* const* node = m_nodeOfObject.find(object);
        return node ? *node : nullptr;
    }
    // Needed when some node holds the object as its copy: the answer is then the first match in
    // walking order, which may be such a node and not the one made for the object.
    for (TCopyGraphNode* root : m_rootGraphNodes) {
        if (!QVASSERT(root)) continue;
        if (TCopyGraphNode* hit = root->findNode(object)) return hit;
    }
    return nullptr;
}

void TCopyGraph::buildGraphHash() {
    // Has to run before the other hash methods, which report a missing table and do nothing.
    if (!m_graphHash) m_graphHash = std::make_unique<TCopyGraphHash>();
    // Each node files its object and, once copied, its copy.
    m_graphHash->reserve(2 * m_allGraphNodes.entries());
    for (TCopyGraphNode* node : m_allGraphNodes)
        if (QVASSERT(node)) addToHash(node);
}

void TCopyGraph::addToHash(TCopyGraphNode* node) {
    if (!QVASSERT(node)) return;
    addToHash(node, node->m_object, node->m_objectCopy);
}

void TCopyGraph::addToHash(TCopyGraphNode* node, TRepositObject* object, TRepositObject* copy) {
    if (!QVASSERT(node) || !QVASSERT(object) || !QVASSERT(m_graphHash)) return;
    auto put = [&](const TRepositObject* key) {
        TCopyNodeList* nodes = m_graphHash->findOrAdd(key);
        // Filing the same node twice under one object has no effect, so callers may file again
        // after a copy is recorded.
        if (nodes && !nodes->contains(node)) nodes->append(node);
    };
    put(object);
    // A copy that is the source object itself is already covered by the first entry.
    if (copy && copy != object) put(copy);
}

void TCopyGraph::dropObjectCopy(TCopyGraphNode* node) {
    if (!QVASSERT(node)) return;
    TRepositObject* copy = node->m_objectCopy;
    if (!copy) return;
    // Drops the whole entry of the copy, with all nodes filed under it. If the copy is the node's
    // own object, the entry stays, as it also serves to find the source.
    if (m_graphHash && copy != node->m_object) m_graphHash->remove(copy);
    // Clears the copy for the other members of the merge group too, without filing anything.
    node->setObjectCopy(nullptr, 0);
}

TCopyGraphNode* TCopyGraph::findNodeByHash(const TRepositObject* object, eFindOption option) {
    TCopyNodeList* nodes = findNodesByHash(object);
    if (!nodes) return nullptr;
    // The list has at least one entry here, since findNodesByHash does not hand out an empty one.
    if (option == FindFirst) return (*nodes)[0];
    for (TCopyGraphNode* node : *nodes) {
        if (!node) continue;
        // The object counts as a source also when it belongs to the member chosen to be copied for
        // the node's group.
        if (option == FindSourceObject && (object == node->m_object || object == node->getObjectToCopy()))
            return node;
        if (option == FindObjectCopy && object == node->m_objectCopy) return node;
    }
    return nullptr;
}

void TCopyGraph::removeFromHash(const TRepositObject* object, eFindOption option) {
    if (!QVASSERT(object) || !QVASSERT(m_graphHash)) return;
    TCopyNodeList* nodes = m_graphHash->find(object);
    if (!nodes) return;
    // The find-first option matches no node, so with it this method removes nothing.
    auto matches = [&](TCopyGraphNode* node) {
        if (!node) return false;
        if (option == FindSourceObject) return object == node->m_object || object == node->getObjectToCopy();
        if (option == FindObjectCopy) return object == node->m_objectCopy;
        return false;
    };
    TCopyNodeList kept(nodes->entries());
    for (TCopyGraphNode* node : *nodes)
        if (!matches(node)) kept.append(node);
    // An entry without nodes is taken out altogether, because findNodesByHash reports an empty
    // list as an error.
    if (kept.isEmpty()) {
        m_graphHash->remove(object);
        return;
    }
    if (kept.entries() == nodes->entries()) return;
    // Refilled in place, which keeps the remaining nodes in order and the list at the address the
    // index holds.
    nodes->clear();
    for (TCopyGraphNode* node : kept) nodes->append(node);
}

TCopyNodeList* TCopyGraph::findNodesByHash(const TRepositObject* object) {
    if (!QVASSERT(object) || !QVASSERT(m_graphHash)) return nullptr;
    TCopyNodeList* nodes = m_graphHash->find(object);
    if (nodes && !QVASSERT(!nodes->isEmpty())) return nullptr;
    return nodes;
}

void TCopyGraph::changeLevel(TCopyGraphNode* parent, TCopyGraphNode* child) {
    if (!QVASSERT(parent) || !QVASSERT(child)) return;
    // A child that leads back to its parent keeps its levels, or the two would raise each other.
    // Instances are exempt from the test.
    if (!child->isInstance() && isChild(child, parent)) return;
    if (parent->raiseLevels(child)) propagateLevelToAllChildren(child);
}

void TCopyGraph::propagateLevelToAllChildren(TCopyGraphNode* node) {
    if (!QVASSERT(node)) return;
    // Cleared once for the whole propagation, so that a node is walked into at most once in it.
    clearGraphNodes(TO_LEVEL);
    node->propagateLevelToAllChildren();
}

TCopyNodeList* TCopyGraph::visitList(uint32_t option) {
    // Gives a single bit its own list: 1 uses list 1, 2 uses list 2, 64 uses list 7 and 512 uses
    // list 10.
    const size_t index = static_cast<size_t>(std::bit_width(option));
    // After clearGraph the lists are gone, and the walks' callers report that instead of using
    // them.
    if (!m_visitLists || index >= kVisitLists) return nullptr;
    return &m_visitLists[index];
}

void TCopyGraph::addVisited(TCopyGraphNode* node, uint32_t option) {
    if (!QVASSERT(node) || option >= kTrackedOptionLimit) return;
    TCopyNodeList* list = visitList(option);
    if (QVASSERT(list)) list->append(node);
}

void TCopyGraph::removeVisited(TCopyGraphNode* node, uint32_t option) {
    if (!QVASSERT(node) || option >= kTrackedOptionLimit) return;
    TCopyNodeList* list = visitList(option);
    if (QVASSERT(list)) (void)list->remove(node);  // a node not visited leaves nothing to drop
}

// For a tracked option the cost follows the size of the last walk and not of the graph, which
// matters because short walks such as isChild clear very often.
void TCopyGraph::clearGraphNodes(uint32_t option) {
    if (option >= kTrackedOptionLimit) {
        for (TCopyGraphNode* node : m_allGraphNodes)
            if (node) node->unSetTraverseOption(option);
        return;
    }
    TCopyNodeList* list = visitList(option);
    if (!QVASSERT(list)) return;
    for (TCopyGraphNode* node : *list)
        if (node) node->unSetTraverseOption(option);
    // The marks and the list have to go together; a node left listed without its mark would be
    // listed again by the next walk.
    list->clear();
}

void TCopyGraph::clearGraph() {
    // Every node is listed once among all nodes, so deleting from that list frees nodes on cycles
    // and nodes shared by several parents exactly once.
    std::unordered_set<TCopyNodeList*> mergeLists(m_mergeLists.begin(), m_mergeLists.end());
    for (TCopyGraphNode* node : m_allGraphNodes) {
        if (!node) continue;
        // Lists are gathered from the nodes as well as from the graph's own record. The set keeps
        // a list shared by many members from being deleted twice.
        if (node->m_mergeList) mergeLists.insert(node->m_mergeList);
        node->m_mergeList = nullptr;
        node->m_children.clear();
        node->m_parents.clear();
    }
    for (TCopyNodeList* list : mergeLists) delete list;
    // The nodes were constructed in place inside the chunks, so their destructors are called by
    // hand before the memory is given back.
    for (TCopyGraphNode* node : m_allGraphNodes)
        if (node) node->~TCopyGraphNode();
    for (const NodeChunk& chunk : m_nodeChunks)
        std::allocator<TCopyGraphNode>().deallocate(chunk.nodes, chunk.capacity);
    m_nodeChunks.clear();
    m_rootGraphNodes.clear();
    m_mergeLists.clear();
    m_graphHash.reset();
    m_allGraphNodes.clear();
    m_visitLists.reset();
    m_nodeOfObject.clear();
    m_copiesHeld.clear();
    m_links.clear();
    m_mergeCandidates.clear();
    m_reach.reset();
    m_parentTallies.clear();
    shapeChanged();
}

// The order of the dump follows the graph's current sort order, and the traversal replaces the
// marks of an earlier one.
void TCopyGraph::dumpGraph(zostream* stream) {
    if (!QVASSERT(stream)) return;
    TCopyNodeList sorted(64);
    traverseOrderedGraph(sorted);
    for (TCopyGraphNode* node : sorted)
        if (QVASSERT(node)) node->dumpNode(stream);
}

int TCopyGraph::processShortcuts() {
    clearGraphNodes(TO_SHORTCUTS);
    if (!QVASSERT(m_repCopyFrom) || !QVASSERT(m_repCopyTo)) return 0;
    const int inGlobal = m_repCopyFrom->getRepositoryType() == 1 ? 1 : 0;
    for (size_t i = 0; i < m_rootGraphNodes.entries(); ++i) {
        TCopyGraphNode* root = m_rootGraphNodes[i];
        if (!QVASSERT(root)) continue;
        // Roots start outside any shortcut; the flag turns on further down, below a shortcut that
        // stays.
        if (!root->processShortcuts(inGlobal, m_repCopyFrom, 0)) return 0;
    }
    return 1;
}

void TCopyGraph::mergeObjects() {
    clearGraphNodes(TO_MERGE);
    shapeChanged();
    // Dissolves the groups of an earlier run, so merging can be repeated after the graph has
    // changed. Members let go of the list before it is deleted.
    while (!m_mergeLists.isEmpty()) {
        TCopyNodeList* list = m_mergeLists.removeFirst();
        if (!QVASSERT(list)) continue;
        for (TCopyGraphNode* member : *list) {
            if (!QVASSERT(member)) continue;
            QVASSERT(member->m_mergeList == list);
            member->m_mergeList = nullptr;
        }
        delete list;
    }
    // A node can only join a group of nodes with its base id and type that are not instances.
    m_mergeCandidates.clear();
    for (TCopyGraphNode* node : m_allGraphNodes)
        if (node && !node->isInstance()) m_mergeCandidates[mergeKey(node)].push_back(node);
    // Pruning is valid only while the candidate table is filled for this run, so it is switched
    // off before the table is emptied.
    m_pruneMerge = true;
    for (size_t i = 0; i < m_rootGraphNodes.entries(); ++i)
        if (QVASSERT(m_rootGraphNodes[i])) m_rootGraphNodes[i]->mergeObjects();
    m_pruneMerge = false;
    m_mergeCandidates.clear();
}

bool TCopyGraph::mayMerge(const TCopyGraphNode* node) const {
    // Without the table, as when a session's mapping is settled during the expansion, no candidate
    // can be ruled out.
    if (!m_pruneMerge) return true;
    // A node already in a group was found by an earlier walk; a walk from it could only reach
    // fewer nodes than that one did, and finds no one new.
    if (node->m_mergeList) return false;
    auto it = m_mergeCandidates.find(mergeKey(node));
    // The node is in its own candidate list, so a size of 1 means it has no partner.
    return it != m_mergeCandidates.end() && it->second.size() > 1;
}

void TCopyGraph::stampMergePaths(const TCopyGraphNode* target) {
    // A new stamp makes the nodes of earlier paths count as unmarked without visiting them.
    ++m_mergeStamp;
    m_mergeRoots.clear();
    auto it = m_mergeCandidates.find(mergeKey(target));
    if (it == m_mergeCandidates.end()) return;
    // Climbs from the candidates through their parents, so the stamped nodes are exactly those
    // from which a walk down can reach a candidate.
    std::vector<TCopyGraphNode*> pending(it->second.begin(), it->second.end());
    while (!pending.empty()) {
        TCopyGraphNode* node = pending.back();
        pending.pop_back();
        // Also what ends the climb on a cycle.
        if (!node || node->m_mergeStamp == m_mergeStamp) continue;
        node->m_mergeStamp = m_mergeStamp;
        if (node->isRoot()) m_mergeRoots.push_back(node);
        for (TCopyGraphNode* parent : node->m_parents) pending.push_back(parent);
    }
    // Puts the roots back into listed order, so that partners are met, and join the group, in the
    // order a walk from all roots would give.
    std::sort(m_mergeRoots.begin(), m_mergeRoots.end(), [](const TCopyGraphNode* a, const TCopyGraphNode* b) {
        return a->m_rootPosition < b->m_rootPosition;
    });
}

void TCopyGraph::mergeObject(TCopyGraphNode* target) {
    // Cleared once for all roots, so a node below several of them is examined once.
    clearGraphNodes(TO_ORDERED);
    if (m_pruneMerge && QVASSERT(target)) {
        // Only the roots above a candidate can lead the walk to one.
        stampMergePaths(target);
        for (TCopyGraphNode* root : m_mergeRoots) root->mergeObject(target);
        return;
    }
    for (size_t i = 0; i < m_rootGraphNodes.entries(); ++i)
        if (QVASSERT(m_rootGraphNodes[i])) m_rootGraphNodes[i]->mergeObject(target);
}

void TCopyGraph::traverseOrderedGraph(TCopyNodeList& sorted) {
    clearGraphNodes(TO_ORDERED);
    // Takes in what the caller's vector already holds, which takes part in the ordering and is
    // written back with the rest.
    OrderState state(*this, sorted);
    for (size_t i = 0; i < m_rootGraphNodes.entries(); ++i)
        if (QVASSERT(m_rootGraphNodes[i])) traverseOrdered(m_rootGraphNodes[i], state);
    sorted.clear();
    state.sequence.forEach([&sorted](const OrderEntry& entry) { sorted.append(entry.node); });
}

void TCopyGraph::traverseOrderedGraph(TCopyGraphNode* start, TCopyNodeList& sorted) {
    clearGraphNodes(TO_ORDERED);
    if (QVASSERT(start)) start->traverseOrderedNode(sorted);
}

void TCopyGraph::traverseOrdered(TCopyGraphNode* start, OrderState& state) {
    struct Frame {
        TCopyGraphNode* node;
        size_t next;
    };
    std::vector<Frame> frames;
    auto less = [&state](const OrderEntry& a, const OrderEntry& b) { return state.less(a, b); };
    auto equal = [](const OrderEntry& a, const OrderEntry& b) { return a.object == b.object; };
    // A node whose node to copy is already placed leaves its children to the member placed.
    auto place = [&](TCopyGraphNode* node) {
        if (node->hasTraverseOption(TO_ORDERED)) return;
        node->setTraverseOption(TO_ORDERED);
        // The member chosen for the group is placed in the node's stead, while the children walked
        // are still those of the node that was reached.
        TCopyGraphNode* toCopy = nodeToCopy(node);
        if (!QVASSERT(toCopy)) return;
        const OrderEntry entry = state.entryOf(toCopy);
        bool found = false;
        const size_t at = searchOrdered(state.sequence, entry, less, equal, found);
        // Equality goes by object, so for a merge group the first member reached places the chosen
        // node and the others stop here.
        if (found) return;
        state.insert(state.stepPastLesser(at, entry), entry);
        // Pushed after placing, so a node stands in the sequence before its children are compared
        // with it.
        frames.push_back({node, 0});
    };
    place(start);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.node->m_children.entries()) {
            frames.pop_back();
            continue;
        }
        TCopyGraphNode* child = top.node->m_children[top.next++];
        if (QVASSERT(child)) place(child);
    }
}

void TCopyGraph::insertOrdered(TCopyNodeList& sorted, TCopyGraphNode* node) {
    if (QVASSERT(node)) insertByRule(sorted, node, nodeLess, nodeEqual);
}

// Asks whether candidate lies below node over any number of links.
int TCopyGraph::isChild(TCopyGraphNode* node, TCopyGraphNode* candidate) {
    if (!QVASSERT(node) || !QVASSERT(candidate)) return 0;
    clearGraphNodes(TO_IS_CHILD);
    return node->isChild(candidate);
}

void TCopyGraph::collectRelatives(TCopyGraphNode* node, TCopyNodeList& out,
                                  std::unordered_set<const TCopyGraphNode*>& listed, uint32_t low,
                                  uint32_t high, int directOnly, bool parents) {
    // Up and down have marks of their own, so a query in one direction leaves the other's marks
    // alone.
    const uint32_t mark = parents ? TO_ALL_PARENTS : TO_ALL_CHILDREN;
    if (node->hasTraverseOption(mark)) return;
    node->setTraverseOption(mark);
    // Each relative is listed, then (unless direct only) its own relatives are walked before the
    // next is taken.
    walkRelatives(node, parents, [&](TCopyGraphNode*, TCopyGraphNode* relative) {
        if (!QVASSERT(relative)) return false;
        s_relativesVisited.fetch_add(1, std::memory_order_relaxed);
        // The level range decides what is listed and not where the walk goes: it continues through
        // a relative outside the range to others that may lie inside.
        if (levelsWithin(relative, low, high, m_sortOrder) && listed.insert(relative).second)
            out.append(relative);
        if (directOnly || relative->hasTraverseOption(mark)) return false;
        relative->setTraverseOption(mark);
        return true;
    });
}

size_t TCopyGraph::ParentSummary::optionSlot(uint32_t option) {
    // A single bit from 1 to 128 gets slot 0 to 7, so 4 goes to slot 2. Zero, combined bits and
    // larger values share slot 8.
    return option != 0 && option < 256 && std::has_single_bit(option) ? std::countr_zero(option) : 8;
}

void TCopyGraph::countOption(ParentTally& tally, const TCopyGraphNode* parent, uint32_t option, int by) {
    tally.summary.byOption[ParentSummary::optionSlot(option)] += by;
    if (option != TCopyGraphNode::Undecided) return;
    // Counts undecided parents per minimum level. With one at level 2 and three at level 5 the
    // shallowest is 2; once that one is decided, its level is erased and 5 takes over. A level
    // that changed after counting would miss its entry, which is why level changes drop the
    // tallies.
    if (by > 0) {
        ++tally.undecidedLevels[parent->m_minCopyLevel];
    } else if (auto at = tally.undecidedLevels.find(parent->m_minCopyLevel);
               QVASSERT(at != tally.undecidedLevels.end()) && --at->second == 0) {
        tally.undecidedLevels.erase(at);
    }
    tally.summary.shallowestUndecided =
        tally.undecidedLevels.empty() ? TCopyGraphNode::kUnplaced : tally.undecidedLevels.begin()->first;
}

void TCopyGraph::countParents(const TCopyGraphNode* node, uint32_t order, ParentTally& tally) {
    tally = ParentTally();
    tally.built = true;
    // Marks the parents counted in this pass, so one that is a parent of several group members
    // counts once.
    const uint32_t stamp = ++m_tallyStamp;
    auto count = [&](const TCopyNodeList& parents) {
        for (TCopyGraphNode* parent : parents) {
            if (!QVASSERT(parent)) continue;
            s_relativesVisited.fetch_add(1, std::memory_order_relaxed);
            if (parent->m_tallyStamp == stamp || !levelsWithin(parent, 1, TCopyGraphNode::kUnplaced, order))
                continue;
            parent->m_tallyStamp = stamp;
            if (!tally.summary.first) tally.summary.first = parent;
            ++tally.summary.count;
            countOption(tally, parent, parent->m_copyOption, 1);
        }
    };
    if (!node->m_mergeList) {
        count(node->m_parents);
        return;
    }
    // The node itself is among the members, so its own parents are included.
    for (const TCopyGraphNode* member : *node->m_mergeList)
        if (QVASSERT(member)) count(member->m_parents);
}

void TCopyGraph::summarizeParents(TCopyGraphNode* node, ParentSummary& out) {
    out = ParentSummary();
    if (!QVASSERT(node)) return;
    const uint32_t order = m_sortOrder & (SortByMinLevel | SortByMaxLevel);
    // Without a level bit no parent would be in range, and order - 1 below would not be a valid
    // index.
    if (order == 0) return;
    // Links, levels, roots or groups have changed since the tallies were built, so they are
    // dropped together.
    if (m_tallyShape != m_shapeChanges) {
        m_parentTallies.clear();
        m_tallyShape = m_shapeChanges;
    }
    // Few parents are counted at each question; a tally pays where they are many.
    constexpr size_t kTallyFrom = 16;
    ParentTally* tally = nullptr;
    ParentTally scratch;
    auto kept = m_parentTallies.find(tallyKey(node));
    if (kept != m_parentTallies.end()) {
        tally = &kept->second.byOrder[order - 1];
    } else {
        size_t relatives = node->m_parents.entries();
        if (node->m_mergeList)
            for (const TCopyGraphNode* member : *node->m_mergeList)
                if (member) relatives += member->m_parents.entries();
        // The own parents are counted again through the group, so this is an upper estimate: 8 of
        // them already give 16 for a merged node. Below the threshold the count goes into a local
        // tally and is not kept.
        tally = relatives >= kTallyFrom ? &m_parentTallies[tallyKey(node)].byOrder[order - 1] : &scratch;
    }
    if (!tally->built) countParents(node, order, *tally);
    // Copied out because the first parent may still be replaced for this node, while the kept
    // tally stays as it was counted.
    out = tally->summary;
    // The node's own parents come first, then the other members' in their order.
    if (node->m_mergeList)
        for (TCopyGraphNode* parent : node->m_parents) {
            s_relativesVisited.fetch_add(1, std::memory_order_relaxed);
            if (parent && levelsWithin(parent, 1, TCopyGraphNode::kUnplaced, order)) {
                out.first = parent;
                break;
            }
        }
}

void TCopyGraph::copyOptionChanged(const TCopyGraphNode* node, uint32_t was) {
    // The watcher is told before any early return, so it hears of a change even when no tally is
    // kept.
    if (m_optionWatcher) m_optionWatcher->copyOptionChanged(node, was);
    if (m_parentTallies.empty()) return;
    // An outdated tally is dropped and not adjusted, since the node may not be counted in it the
    // way its links and levels now suggest.
    if (m_tallyShape != m_shapeChanges) {
        m_parentTallies.clear();
        m_tallyShape = m_shapeChanges;
        return;
    }
    // A parent of several members of one group counts there once.
    const uint32_t stamp = ++m_tallyStamp;
    for (const TCopyGraphNode* child : node->m_children) {
        if (!child) continue;
        s_relativesVisited.fetch_add(1, std::memory_order_relaxed);
        auto kept = m_parentTallies.find(tallyKey(child));
        if (kept == m_parentTallies.end() || kept->second.stamp == stamp) continue;
        kept->second.stamp = stamp;
        for (uint32_t order = 1; order <= 3; ++order) {
            ParentTally& tally = kept->second.byOrder[order - 1];
            // Has to be the same range test as in countParents, or a parent that was not counted
            // would be subtracted.
            if (!tally.built || !levelsWithin(node, 1, TCopyGraphNode::kUnplaced, order)) continue;
            // Takes the node out under its old option and back in under the new one. The total and
            // the first parent stay as they are, because the set of parents has not changed.
            countOption(tally, node, was, -1);
            countOption(tally, node, node->m_copyOption, 1);
        }
    }
}

void TCopyGraph::getAllParents(TCopyGraphNode* node, TCopyNodeList& out, uint32_t low, uint32_t high,
                               int directOnly) {
    if (!QVASSERT(node)) return;
    clearGraphNodes(TO_ALL_PARENTS);
    node->getAllParents(out, low, high, directOnly);
}

void TCopyGraph::getAllChildren(TCopyGraphNode* node, TCopyNodeList& out, uint32_t low, uint32_t high,
                                int directOnly) {
    if (!QVASSERT(node)) return;
    clearGraphNodes(TO_ALL_CHILDREN);
    node->getAllChildren(out, low, high, directOnly);
}

int TCopyGraph::hasCycles() {
    // A node lies on a cycle exactly when its component of the reachability index holds more than
    // it or a link to itself: one pass over the links instead of a walk below every node.
    ReachIndex& reach = currentReach();
    for (size_t i = 0; i < m_allGraphNodes.entries(); ++i) {
        TCopyGraphNode* node = m_allGraphNodes[i];
        if (!QVASSERT(node)) continue;
        // Adds only what earlier calls have not indexed, so the loop passes over each link once in
        // all.
        reach.index(node);
        if (reach.components[reach.slotOf(node).component].cyclic) return 1;
    }
    return 0;
}

int TCopyGraph::hasObjectCycles() {
    // A cycle pairs an object with a copy some node holds: without one there is none to find.
    if (m_copiesHeld.size() == 0) return 0;
    // Costs one walk below a node for each node, which the test above avoids while no copies
    // exist.
    for (size_t i = 0; i < m_allGraphNodes.entries(); ++i)
        if (m_allGraphNodes[i] && m_allGraphNodes[i]->hasObjectCycles()) return 1;
    return 0;
}
