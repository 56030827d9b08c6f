// The members of TLoaderMapping that build its graph from the instances and their links, resolve
// the ports of links after loading, and answer the instance queries of the analyses.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"

namespace {
// The same codes are compared with an instance's getWidgetType and with a definition's
// getObjectType, so one set serves both kinds of test.
enum : uint32_t {
    kLoadmapgraphSource = 1,
    kLoadmapgraphTarget = 2,
    kLoadmapgraphQualifier = 3,
    kLoadmapgraphJoiner = 12,
    kLoadmapgraphNormalizer = 14,
    kMapplet = 44,
    kLoadmapgraphERPQualifier = 45,
    kLoadmapgraphXMLQualifier = 55,
    kLoadmapgraphMQQualifier = 56,
    kLoadmapgraphSDKQualifier = 84,
};
// Port-type bits the builder tests.
constexpr int kPortInput = 1;
// Input is 1 and output is 2, so a port of type 3 is both. A test with & asks whether the bit is
// present; a test with == asks whether it is the only one. buildAdjacencyList relies on the second
// form to let two-way ports through.
constexpr int kPortOutput = 2;
constexpr int kMasterPort = 0x40;
constexpr int kLoadmapgraphMessageIdPort = 0x200;

using InstanceIndex = std::unordered_map<uint32_t, TWidgetInstance*>;

// Instance look-ups by id for one pass, so that a pass over every link stays linear.
InstanceIndex indexInstances(const RWTValOrderedVector<TWidgetInstance*>& instances) {
    InstanceIndex index;
    index.reserve(instances.entries());
    // Null entries are passed over, and emplace keeps the first instance met when two share an id.
    // The index is a snapshot, so a pass using it must not add or delete instances.
    for (TWidgetInstance* i : instances)
        if (i != nullptr) index.emplace(i->getObjectId(), i);
    return index;
}

// An unknown id gives null, which each caller has to test before use.
TWidgetInstance* loadmapgraphLookUp(const InstanceIndex& index, uint32_t id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
}

// Reads the type from the definition and not from the instance. An instance without a definition
// gives 0, which equals none of the codes above.
uint32_t definitionType(const TWidgetInstance* instance) {
    return instance->getWidget() != nullptr ? instance->getWidget()->getObjectType() : 0;
}

// A mapplet that only gives rows: at least one port, every port output only.
int loadmapgraphIsSourceMapplet(const TWidgetInstance* instance) {
    if (instance == nullptr || instance->getWidgetType() != kMapplet || instance->getWidget() == nullptr) return 0;
    // The cookie carries getSibling's place from one call to the next, so each walk starts its own
    // at 0 and passes the same variable throughout.
    unsigned cookie = 0;
    int ports = 0;
    for (TTableField* f = instance->getWidget()->getFirstField(); f != nullptr; f = f->getSibling(&cookie)) {
        // One port that is not an output settles the answer, so the walk stops there.
        if (!f->isOutputField()) return 0;
        ++ports;
    }
    return ports > 0 ? 1 : 0;
}

// The type alone is not enough, as an ordinary normalizer has the same one; the definition must
// say it is generated. Without a definition the answer is 0.
int isGeneratedNormalizer(const TWidgetInstance* instance) {
    return instance->getWidgetType() == kLoadmapgraphNormalizer && instance->getWidget() != nullptr &&
                   instance->getWidget()->isGeneratedDSQ()
               ? 1
               : 0;
}

// "instance.group" when the definition names the group, else the instance name.
QvUString groupNodeName(const TWidgetInstance* instance, uint32_t groupId) {
    // The definition is read without a test, so the caller must have checked it. An instance AGG
    // with a group OUT gives "AGG.OUT"; a group that is not found or has no name gives "AGG". A
    // mapplet keeps the plain instance name whatever its groups are called.
    QvUString name = instance->getInstanceName();
    if (instance->getWidgetType() == kMapplet) return name;
    const TTableGroup* group = instance->getWidget()->getGroup(groupId);
    if (group != nullptr && !group->getName().isEmpty()) name += QvUString(u".") + group->getName();
    return name;
}

bool loadmapgraphIsKind(const TWidgetInstance* instance, const TRuntimeClass* kind) {
    return instance->IsKindOf(kind) != 0;
}
}  // namespace

// ---- building the graph ----

void TLoaderMapping::buildGraph(int withGroups, int joinerMasterOnly, int skipMessageIdLinks) {
    // The old graph goes first, so a rebuild does not add to earlier nodes. Nodes go in before
    // edges, because buildAdjacencyList names the ends of an edge by instance and port and makes
    // no nodes itself. Both steps must get the same withGroups, or the edges would be asked for at
    // a different level from the nodes.
    m_graph.clear();
    buildNodeList(withGroups);
    buildAdjacencyList(withGroups, joinerMasterOnly, skipMessageIdLinks);
}

// An instance gets one node, or one per group when withGroups is set and its definition has
// groups. Deleted instances get none, and buildAdjacencyList leaves out their links to match.
void TLoaderMapping::buildNodeList(int withGroups) {
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->isDeleted()) continue;
        if (withGroups && instance->getWidget() != nullptr && instance->getWidget()->hasGroups()) {
            buildGroupNodeList(instance);
            continue;
        }
        auto* node = new TNode(instance, 0, 1);
        node->setGroupName(instance->getInstanceName());
        m_graph.addNode(node);
    }
}

// Splits one instance into a node per input group and a node per output group. How the two sides
// are joined depends on the type: through a glue node in the middle, directly from input to
// output, or not at all for sources and targets.
void TLoaderMapping::buildGroupNodeList(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getWidget() != nullptr)) return;
    TRepTable* definition = instance->getWidget();
    std::vector<TTableField*> ports;
    unsigned cookie = 0;
    // Deleted ports are dropped before the test for emptiness, so a definition whose ports are all
    // deleted still gets a single plain node below instead of vanishing from the graph.
    for (TTableField* f = definition->getFirstField(); f != nullptr; f = f->getSibling(&cookie))
        if (!f->isDeleted()) ports.push_back(f);
    if (ports.empty()) {
        auto* node = new TNode(instance, 0, 1);
        node->setGroupName(instance->getInstanceName());
        m_graph.addNode(node);
        return;
    }
    const uint32_t type = instance->getWidgetType();
    // For these two types an output group hangs only on the input group of the same port. A glue
    // node would make every output appear to depend on every input.
    const bool portToPort = type == kLoadmapgraphXMLQualifier || type == kLoadmapgraphSDKQualifier;
    TNode* glue = nullptr;
    // The glue node goes in before any group, since each new group node is tied to it as soon as
    // it is made: inputs lead into it and outputs lead out of it.
    if (type != kLoadmapgraphTarget && type != kLoadmapgraphSource && !portToPort) {
        glue = new TNode(instance, 0, 1);
        glue->makeGlue();
        m_graph.addNode(glue);
    }
    // Makes the node of one group unless the graph has it; the node made or found.
    auto groupNode = [&](uint32_t group, TNode::GroupType kind, bool& made) -> TNode* {
        // A complete node is needed even for the search, because findNode compares against one. If
        // the graph already holds its equal, the new one is deleted here; otherwise it goes to the
        // graph and must not be deleted.
        auto* node = new TNode(instance, 0, 1);
        node->setGroup(group);
        node->setGroupType(kind);
        made = false;
        if (TNode* held = m_graph.findNode(node)) {
            delete node;
            return held;
        }
        node->setGroupName(groupNodeName(instance, group));
        m_graph.addNode(node);
        made = true;
        return node;
    };
    // These remember the groups of the previous ports, so a run of ports in one group costs one
    // look-up. With (in, out) pairs (1,0), (1,0), (0,2), where the first two are inputs and the
    // last an output, the first port makes input group 1, the second is skipped and the third
    // makes output group 2.
    uint32_t lastIn = 0, lastOut = 0;
    for (TTableField* port : ports) {
        const uint32_t in = port->m_groupId, out = port->m_outputGroupId;
        // Group 0 means no group, so a port with 0 on both sides belongs to no node.
        if (!QVASSERT(in != 0 || out != 0)) continue;
        if (in == lastIn && out == lastOut) continue;
        if (type == kMapplet) QVASSERT(in == out);
        // The two sides are handled separately, so a port that is both input and output can make
        // two nodes. The remembered group moves on only when the port really has that direction.
        if (in != lastIn && (port->m_portType & kPortInput)) {
            bool made = false;
            TNode* node = groupNode(in, TNode::InputGroup, made);
            // The edge is tied to making the node. With input groups in the order 1, 2, 1 the
            // third port finds the first node again and must not link it to the glue a second
            // time.
            if (made && glue != nullptr) m_graph.insertEdge(node, glue);
            lastIn = in;
        }
        if (out != lastOut && (port->m_portType & kPortOutput)) {
            bool made = false;
            TNode* node = groupNode(out, TNode::OutputGroup, made);
            if (made && glue != nullptr) m_graph.insertEdge(glue, node);
            if (made && portToPort) {
                // Looks up the node of this same port's input side, so the input branch above has
                // to run before this one.
                TNode* input = m_graph.findNode(instance, port, TNode::InputGroup);
                if (QVASSERT(input != nullptr)) m_graph.insertEdge(input, node);
            }
            lastOut = out;
        }
    }
}

// Turns the link records of the instances into edges. Each record is first brought to the same
// from and to order whichever end holds it, then filtered by the options, then inserted between
// instances or between the groups of its ports.
void TLoaderMapping::buildAdjacencyList(int withGroups, int joinerMasterOnly, int skipMessageIdLinks) {
    const InstanceIndex index = indexInstances(m_widgetInstances.list());
    // The last pair found already linked: every link is met twice, once from each end.
    struct Pair {
        const TWidgetInstance* from = nullptr;
        const TWidgetInstance* to = nullptr;
        uint32_t outGroup = 0, inGroup = 0;
        bool operator==(const Pair& o) const {
            return from == o.from && to == o.to && outGroup == o.outGroup && inGroup == o.inGroup;
        }
    } cache;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getDependencies() != nullptr)) continue;
        const uint32_t own = instance->getObjectId();
        for (TWidgetDependency* d : *instance->getDependencies()) {
            if (!QVASSERT(d != nullptr)) continue;
            TTableField* fromPort = d->getFromField();
            TTableField* toPort = d->getToField();
            if (!QVASSERT(fromPort != nullptr && toPort != nullptr)) continue;
            // Only a pure input as the start or a pure output as the end is refused. A port of
            // type 3 passes at either end.
            if (fromPort->m_portType == kPortInput || toPort->m_portType == kPortOutput) continue;
            TWidgetInstance* from = nullptr;
            TWidgetInstance* to = nullptr;
            // The peer is the record at the other end, so its parent is normally the instance
            // wanted. Its id is still compared with the link's, and the index is used when there
            // is no peer or the ids differ.
            TWidgetInstance* peerParent = d->getPeer() != nullptr ? d->getPeer()->getParent() : nullptr;
            if (own == d->m_fromInstanceId) {
                from = instance;
                to = peerParent != nullptr && peerParent->getObjectId() == d->m_toInstanceId
                         ? peerParent
                         : loadmapgraphLookUp(index, d->m_toInstanceId);
            } else if (own == d->m_toInstanceId) {
                to = instance;
                from = peerParent != nullptr && peerParent->getObjectId() == d->m_fromInstanceId
                           ? peerParent
                           : loadmapgraphLookUp(index, d->m_fromInstanceId);
            } else {
                qvassert(__FILE__, __LINE__);
                continue;
            }
            if (from == nullptr || to == nullptr || from->isDeleted() || to->isDeleted()) continue;
            // Without groups both group ids are set to 0, so all links between the same two
            // instances count as one pair. With groups the pair is as fine as the nodes.
            Pair pair{from, to, withGroups ? fromPort->m_outputGroupId : 0, withGroups ? toPort->m_groupId : 0};
            if (pair == cache) continue;
            // Links into a joiner count only when they end at a master port; links into other
            // types are not affected by this option.
            if (joinerMasterOnly && to->getWidgetType() == kLoadmapgraphJoiner &&
                !(toPort->m_portType & kMasterPort))
                continue;
            // This looks at the receiving port, so the other links leaving the same MQ qualifier
            // stay in the graph.
            if (skipMessageIdLinks && from->getWidgetType() == kLoadmapgraphMQQualifier &&
                (toPort->m_portType & kLoadmapgraphMessageIdPort))
                continue;
            // Starts at 1 so that a link passed over for a deleted port is not taken for one
            // already in the graph and does not enter the cache.
            int added = 1;
            if (!withGroups)
                added = m_graph.insertEdge(from, to, nullptr, nullptr);
            else if (!fromPort->isDeleted() && !toPort->isDeleted())
                added = m_graph.insertEdge(from, to, fromPort, toPort);
            // For three links from A to B without groups, the first makes the edge, the second
            // gets 0 and fills the cache, and the third is skipped before it reaches the graph.
            if (added == 0) cache = pair;
        }
    }
}

// ---- links after loading ----

int TLoaderMapping::setWidgetDependencyPointers() {
    const InstanceIndex index = indexInstances(m_widgetInstances.list());
    // Becomes 1 once a link has been dropped; it is a flag and not a count.
    int removed = 0;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getDependencies() == nullptr) continue;
        RWTPtrOrderedVector<TWidgetDependency>& links = *instance->getDependencies();
        // From the end, so that removals leave the records still to be met in place.
        for (size_t i = links.entries(); i-- > 0;) {
            if (i >= links.entries()) continue;  // a self-link took two records at once
            TWidgetDependency* d = links[i];
            if (d == nullptr) continue;
            TWidgetInstance* from = loadmapgraphLookUp(index, d->m_fromInstanceId);
            TWidgetInstance* to = loadmapgraphLookUp(index, d->m_toInstanceId);
            if (from == nullptr || to == nullptr) return removed;
            if (!QVASSERT(from->getWidget() != nullptr) || !QVASSERT(to->getWidget() != nullptr)) continue;
            TTableField* fromPort = from->getWidget()->getField(d->m_fromFieldId);
            // The second port is looked up only when the first was found, as one missing port is
            // enough to drop the link.
            TTableField* toPort = fromPort != nullptr ? to->getWidget()->getField(d->m_toFieldId) : nullptr;
            if (fromPort != nullptr && toPort != nullptr) {
                d->setFromField(fromPort);
                d->setToField(toPort);
                continue;
            }
            // The link is matched by its four ids through a separate record, so the second removal
            // does not need d, which left its list in the first. Both ends must lose their record,
            // or one instance would keep a link the other no longer knows.
            TWidgetDependency probe(d->m_fromInstanceId, d->m_fromFieldId, d->m_toInstanceId, d->m_toFieldId, nullptr);
            from->removeDependency(&probe);
            to->removeDependency(&probe);
            removed = 1;
        }
    }
    return removed;
}

// ---- removing an instance ----

int TLoaderMapping::removeInstance(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    // Must come before any unlinking or deletion, because the qualifiers are asked to forget the
    // source by its address.
    if (instance->getWidgetType() == kLoadmapgraphSource) cleanUpRelatedDSQArrays(instance);
    const uint32_t own = instance->getObjectId();
    if (RWTPtrOrderedVector<TWidgetDependency>* links = instance->getDependencies()) {
        for (size_t i = links->entries(); i-- > 0;) {
            if (i >= links->entries()) continue;
            TWidgetDependency* d = (*links)[i];
            if (d == nullptr) continue;
            const bool leaves = d->m_fromInstanceId == own;
            if (!leaves && d->m_toInstanceId != own) {
                qvassert(__FILE__, __LINE__);
                return 0;
            }
            // The other end is whichever id is not this instance's own. For a self-link it is the
            // instance itself, which is why two records can go in one round and the index is
            // tested again above.
            TWidgetInstance* other = getWidgetInstance(leaves ? d->m_toInstanceId : d->m_fromInstanceId);
            if (other == nullptr) continue;
            // The copy is taken before the first removal, so the other end can still be searched
            // with the link's ids once d has left this list.
            TWidgetDependency copy(*d);
            instance->removeDependency(d);
            other->removeDependency(&copy);
            // Passes 1 when the removed instance fed the other one and 2 when the other one fed
            // it.
            other->dropNeighbour(instance, leaves ? 1 : 2);
        }
    }
    if (TRepTable* definition = instance->getWidget()) {
        // A definition may stand behind several instances. It leaves the list of used objects only
        // when no other instance points to the same object.
        bool shared = false;
        for (TWidgetInstance* i : m_widgetInstances)
            shared = shared || (i != nullptr && i != instance && i->getWidget() == definition);
        if (!shared) {
            const size_t at = m_usedObjects.index(definition);
            if (QVASSERT(at != RW_NPOS)) m_usedObjects.removeAt(at);
            if (definition->getObjectType() == kLoadmapgraphSource) {
                auto* source = dynamic_cast<TRepSource*>(definition);
                TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
                if (QVASSERT(source != nullptr) && dbd != nullptr) {
                    // The definition has already left m_usedObjects, so it cannot count as a user
                    // of its own database. The database is dropped only when none of the remaining
                    // sources names its id.
                    bool dbdUsed = false;
                    for (TRepTable* t : m_usedObjects) {
                        auto* other = dynamic_cast<TRepSource*>(t);
                        dbdUsed =
                            dbdUsed || (other != nullptr && other->getObjectType() == kLoadmapgraphSource &&
                                        other->m_dbdId == dbd->getObjectId());
                    }
                    if (!dbdUsed) {
                        const size_t d = m_dbdList.index(dbd);
                        if (QVASSERT(d != RW_NPOS)) m_dbdList.removeAt(d);
                    }
                }
            }
        }
    }
    // By address: another object under the same id must not go in its place.
    // Handed over by the caller: deleted even when the list no longer held it.
    (void)m_widgetInstances.remove(instance);
    delete instance;
    return 1;
}

void TLoaderMapping::cleanUpRelatedDSQArrays(TWidgetInstance* source) {
    // An instance that is not a TSourceInstance has nothing to be forgotten, so the call does
    // nothing. ERP qualifiers and plain qualifiers are separate classes and need separate casts.
    auto* sourceInstance = dynamic_cast<TSourceInstance*>(source);
    if (sourceInstance == nullptr) return;
    // Every qualifier forgets the source before it is deleted, so no list keeps a freed pointer.
    for (TWidgetInstance* i : m_widgetInstances) {
        if (i == nullptr) continue;
        if (i->getWidgetType() == kLoadmapgraphERPQualifier) {
            if (auto* erp = dynamic_cast<TERPDSQInstance*>(i)) erp->deleteSource(sourceInstance);
        } else if (i->getWidgetType() == kLoadmapgraphQualifier) {
            if (auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(i))
                qualifier->deleteSource(sourceInstance);
        }
    }
}

// ---- instance queries ----

int TLoaderMapping::containAnInstanceOf(const RWTValOrderedVector<TRepTable*>* list, const TRepTable* definition) const {
    // Compares addresses, so an equal definition held as another object does not count.
    if (!QVASSERT(list != nullptr) || !QVASSERT(definition != nullptr)) return 0;
    for (TRepTable* t : *list)
        if (QVASSERT(t != nullptr) && t == definition) return 1;
    return 0;
}

// Appends to what out already holds. It goes by the definition's type, so instances without a
// definition are left out.
void TLoaderMapping::getInstancesOfType(RWTValOrderedVector<TWidgetInstance*>& out, uint32_t widgetType) const {
    for (TWidgetInstance* i : m_widgetInstances)
        if (i != nullptr && i->getWidget() != nullptr && definitionType(i) == widgetType) out.append(i);
}

void TLoaderMapping::getAllTCTs(RWTValOrderedVector<TWidgetInstance*>& out) const {
    for (TWidgetInstance* i : m_widgetInstances)
        if (i != nullptr && i->isTCWidget()) out.append(i);
}

// Five types count by type alone. A normalizer counts only when generated, and a mapplet only when
// it has ports and all of them are outputs. Results are appended in the mapping's instance order.
void TLoaderMapping::getAllDSQInstances(RWTValOrderedVector<TWidgetInstance*>& out) const {
    for (TWidgetInstance* i : m_widgetInstances) {
        if (i == nullptr || i->getWidget() == nullptr) continue;
        const uint32_t t = definitionType(i);
        if (t == kLoadmapgraphQualifier || t == kLoadmapgraphERPQualifier || t == kLoadmapgraphXMLQualifier ||
            t == kLoadmapgraphSDKQualifier || t == kLoadmapgraphMQQualifier ||
            (t == kLoadmapgraphNormalizer && i->getWidget()->isGeneratedDSQ()) ||
            (t == kMapplet && loadmapgraphIsSourceMapplet(i)))
            out.append(i);
    }
}

// Unlike the queries above, this one demands an empty list and returns without adding anything
// otherwise.
void TLoaderMapping::getAvailableDSQsForMQDSQ(RWTValOrderedVector<TWidgetInstance*>& out) const {
    if (!QVASSERT(out.isEmpty())) return;
    for (TWidgetInstance* i : m_widgetInstances) {
        if (i == nullptr) continue;
        const uint32_t t = i->getWidgetType();
        if (t == kLoadmapgraphQualifier || t == kLoadmapgraphXMLQualifier || isGeneratedNormalizer(i))
            out.append(i);
    }
}

// A single link in either direction is enough, since the dependency list holds both incoming and
// outgoing ones.
int TLoaderMapping::isInstanceInPipeline(TWidgetInstance* instance) const {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getDependencies() != nullptr)) return 0;
    return instance->getDependencies()->isEmpty() ? 0 : 1;
}

namespace {
// The first instance, depth first through the input lists in order, that answers; each
// instance is asked once, so a cycle of instances ends the search instead of recursing forever.
template <class Answer>
uint32_t firstUpstream(TWidgetInstance* start, Answer answer) {
    // Uses its own stack, so a long chain of instances does not use up the call stack. Take J with
    // inputs A and B, where A is fed by S and S answers: J, A and S are asked in that order and B
    // is not reached.
    std::unordered_set<const TWidgetInstance*> asked;
    std::vector<std::pair<TWidgetInstance*, size_t>> stack;
    auto enter = [&](TWidgetInstance* i) -> uint32_t {
        // An instance is marked before it is asked, so reaching it again by another path gives 0
        // and does not push it a second time.
        if (!asked.insert(i).second) return 0;
        if (const uint32_t id = answer(i)) return id;
        stack.emplace_back(i, 0);
        return 0;
    };
    if (start == nullptr) return 0;
    if (const uint32_t id = enter(start)) return id;
    while (!stack.empty()) {
        // Both names refer into the top of the stack, with next as the input to resume at. They
        // are not used after enter, because its push can move the stack's storage.
        auto& [instance, next] = stack.back();
        const RWTValOrderedVector<TWidgetInstance*>* inputs = instance->getInputWidgetList();
        if (inputs == nullptr || next >= inputs->entries()) {
            stack.pop_back();
            continue;
        }
        TWidgetInstance* i = (*inputs)[next++];
        if (i == nullptr) continue;
        if (const uint32_t id = enter(i)) return id;
    }
    return 0;
}

// Gives an instance's own id if rows can be said to start there, otherwise 0 so that the search
// goes on. Joiners are in the list, so the search stops at a joiner and does not look at what
// feeds it.
uint32_t sourceLikeAnswer(TWidgetInstance* i) {
    static const TRuntimeClass* const kOwn[] = {
        QV_RUNTIME_CLASS(TDataSrcQualInstance), QV_RUNTIME_CLASS(TERPDSQInstance), QV_RUNTIME_CLASS(TJoinerInstance),
        QV_RUNTIME_CLASS(TXMLDSQInstance),      QV_RUNTIME_CLASS(TSDKDSQInstance), QV_RUNTIME_CLASS(TMQDSQInstance),
        QV_RUNTIME_CLASS(TInputInstance)};
    for (const TRuntimeClass* kind : kOwn)
        if (loadmapgraphIsKind(i, kind)) return i->getObjectId();
    // Mapplets and normalizers need a second test: the first must be output only, the second must
    // have a generated definition.
    if (loadmapgraphIsKind(i, QV_RUNTIME_CLASS(TMappletInstance)) && loadmapgraphIsSourceMapplet(i))
        return i->getObjectId();
    if (loadmapgraphIsKind(i, QV_RUNTIME_CLASS(TNormalInstance)) && i->getWidget() != nullptr &&
        i->getWidget()->isGeneratedDSQ())
        return i->getObjectId();
    return 0;
}
}  // namespace

// The given instance is asked first, so one that qualifies itself gives its own id. A result of 0
// means nothing upstream qualified.
uint32_t TLoaderMapping::getJoinerSource(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    return firstUpstream(instance, sourceLikeAnswer);
}

uint32_t TLoaderMapping::getMGEPSource(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    return firstUpstream(instance, sourceLikeAnswer);
}

// Uses the same search with another question: the nearest instance, in depth-first order, that is
// data driven or is an external procedure reporting an update transformation for index 0.
uint32_t TLoaderMapping::getJoinerUpdateStrategies(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    return firstUpstream(instance, [](TWidgetInstance* i) -> uint32_t {
        if (loadmapgraphIsKind(i, QV_RUNTIME_CLASS(TDataDrivenInstance))) return i->getObjectId();
        // The kind test must stay in front of the cast, which does no check of its own.
        if (loadmapgraphIsKind(i, QV_RUNTIME_CLASS(TMGExternalProcInstance)) &&
            static_cast<TMGExternalProcInstance*>(i)->GetUpdateTransformation(0) != 0)
            return i->getObjectId();
        return 0;
    });
}

// This and the three calls below differ only in the type they demand. A qualifier whose definition
// is of another type gives null.
TWidgetInstance* TLoaderMapping::getSourceFromNormalizer(TWidgetInstance* qualifier) {
    return getSourceFromAssociatedDSQInstance(qualifier, kLoadmapgraphNormalizer);
}
TWidgetInstance* TLoaderMapping::getSourceFromXMLDSQ(TWidgetInstance* qualifier) {
    return getSourceFromAssociatedDSQInstance(qualifier, kLoadmapgraphXMLQualifier);
}
TWidgetInstance* TLoaderMapping::getSourceFromSDKDSQ(TWidgetInstance* qualifier) {
    return getSourceFromAssociatedDSQInstance(qualifier, kLoadmapgraphSDKQualifier);
}
TWidgetInstance* TLoaderMapping::getSourceFromMQDSQ(TWidgetInstance* qualifier) {
    return getSourceFromAssociatedDSQInstance(qualifier, kLoadmapgraphMQQualifier);
}

// Finds the source instance behind a qualifier in two ways. An incoming link decides if there is
// one; otherwise the mapping is searched for the only instance of the definition's associated
// source.
TWidgetInstance* TLoaderMapping::getSourceFromAssociatedDSQInstance(TWidgetInstance* instance, uint32_t widgetType) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getWidget() != nullptr)) return nullptr;
    TRepTable* definition = instance->getWidget();
    if (!QVASSERT(definition->getObjectType() == widgetType)) return nullptr;
    auto* associated = dynamic_cast<TRepSource*>(definition->getAssociatedSource());
    if (!QVASSERT(associated != nullptr)) return nullptr;
    TWidgetInstance* candidate = nullptr;
    bool linked = false;
    if (instance->getDependencies() != nullptr) {
        for (TWidgetDependency* d : *instance->getDependencies()) {
            if (d == nullptr || d->m_toInstanceId != instance->getObjectId()) continue;
            // A link into a message id port does not lead to the source, so the search moves on to
            // the next incoming link.
            if (d->getToField() != nullptr && (d->getToField()->m_portType & kLoadmapgraphMessageIdPort))
                continue;
            candidate = getWidgetInstance(d->m_fromInstanceId);
            // Kept apart from candidate: when a link exists but its start cannot be found, the
            // result is null and the search by definition below is not tried.
            linked = true;
            break;
        }
    }
    if (!linked) {
        for (TWidgetInstance* i : m_widgetInstances) {
            if (i == nullptr || i->getWidgetType() != kLoadmapgraphSource) continue;
            if (!QVASSERT(dynamic_cast<TSourceInstance*>(i) != nullptr) ||
                !QVASSERT(dynamic_cast<TRepSource*>(i->getWidget()) != nullptr))
                continue;
            if (i->getWidget() != associated) continue;
            if (candidate != nullptr) return nullptr;  // two instances of the source: ambiguous
            candidate = i;
        }
    }
    // A link may start at something other than a source, so the type is tested here for both ways.
    return candidate != nullptr && candidate->getWidgetType() == kLoadmapgraphSource ? candidate : nullptr;
}

void TLoaderMapping::markWidgetsAsPartOfShortcut(int on) {
    // The mapplet's own widget is also among the used objects and is left unmarked.
    for (TRepTable* t : m_usedObjects)
        if (t != nullptr && t != static_cast<TRepTable*>(m_mappletWidget)) t->setPartOfShortCut(on);
    for (TRepDBD* dbd : m_dbdList)
        if (dbd != nullptr) dbd->setPartOfShortCut(on);
}

void TLoaderMapping::clearAndDestroyYgArrays() {
    m_metaExchangeA.clearAndDestroy();
    m_metaExchangeB.clearAndDestroy();
}

// Walks a field and its siblings and goes down into children, adding one record per field without
// children. Occurrences multiply on the way: starting from 1, a group occurring 3 times with a
// child occurring 4 times gives the child 3 * 4 = 12. The records are allocated here and handed
// over through out.
void TLoaderMapping::setInFldProps(RWTPtrSortedVector<InFldProps>& out, TSourceField* field, int32_t count) {
    unsigned cookie = 0;
    for (TTableField* f = field; f != nullptr; f = f->getSibling(&cookie)) {
        auto* sf = dynamic_cast<TSourceField*>(f);
        if (sf == nullptr) continue;
        // An occurrence of 0 leaves the count as it is; multiplying by it would wipe out the count
        // of everything below.
        const int32_t here = sf->m_occurs != 0 ? count * static_cast<int32_t>(sf->m_occurs) : count;
        if (auto* child = dynamic_cast<TSourceField*>(sf->getChild()))
            setInFldProps(out, child, here);
        else
            out.insert(new InFldProps(sf->m_fieldId, here, sf));
    }
}
