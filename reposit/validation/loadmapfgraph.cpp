// The mapping's port-level graph: the nodes and edges of the links, the dependencies inside each
// kind of transformation, the inner graphs of mapplets, and the walks over the result.

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/evalobj.h"
#include "reposit/transformations/mpltpair.h"
#include "reposit/transformations/twidget.h"
#include "reposit/transformations/widgfld.h"
#include "reposit/validation/tfieldnode.h"

namespace {

enum : int { MSG_PARSE_OK = 32713, LOADMAPFGRAPH_MSG_PARSE_FAILED = 32714, MSG_PARSE_START = 32715 };
constexpr uint32_t kLoadmapfgraphMappletType = 44;
constexpr uint32_t kLoadmapfgraphOutputType = 47;

// The live ports of a definition, in field order.
std::vector<TTableField*> loadmapfgraphLivePorts(const TRepTable* definition) {
    std::vector<TTableField*> ports;
    if (definition == nullptr) return ports;
    unsigned cookie = 0;
    for (TTableField* f = definition->getFirstField(); f != nullptr; f = f->getSibling(&cookie))
        if (!f->isDeleted()) ports.push_back(f);
    return ports;
}

// A port flagged both input and output counts as an input. The router and generic builders sort it
// with the inputs, so they draw edges out of it and none into it.
bool loadmapfgraphIsInputPort(const TTableField* port) {
    return (port->m_portType & TTableField::PORT_INPUT) != 0;
}
// A port with neither flag is neither an input nor output-only. The router and generic builders
// pass it over, while the normalizer builder keeps it among the non-input ports of its group.
bool isOutputOnly(const TTableField* port) {
    return (port->m_portType & TTableField::PORT_OUTPUT) != 0 && !loadmapfgraphIsInputPort(port);
}

}  // namespace

bool TLoaderMapping::FieldNodeKeyOrder::operator()(const FieldNodeKey& a, const FieldNodeKey& b) const {
    return fieldNodeLess(a.first, a.second, b.first, b.second);
}

void TLoaderMapping::clearSrcNodes() {
    // The mapping owns these records, so they are deleted before the container lets go of the
    // pointers. parseInstances calls this on a mapplet's mapping once its graph has been read.
    for (TSrcNode* record : m_srcNodes) delete record;
    m_srcNodes.clear();
}

// ---- building ----

void TLoaderMapping::initializeFieldGraph() {
    clearNodes();
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        RWTPtrOrderedVector<TWidgetDependency>* links = instance->getDependencies();
        if (links == nullptr) continue;
        const uint32_t own = instance->getObjectId();
        for (TWidgetDependency* link : *links) {
            TWidgetInstance* from = nullptr;
            TWidgetInstance* to = nullptr;
            // A link is held by an instance at either end, so the holder's id says which end it is
            // and the other end is fetched by id. With own 7 and a link from 3 to 7, `to` is this
            // instance and `from` is getWidgetInstance(3). A link that names the holder at neither
            // end is reported and skipped.
            if (own == link->m_fromInstanceId) {
                from = instance;
                to = getWidgetInstance(link->m_toInstanceId);
            } else if (own == link->m_toInstanceId) {
                to = instance;
                from = getWidgetInstance(link->m_fromInstanceId);
            } else {
                qvassert(__FILE__, __LINE__);
                continue;
            }
            if (from == nullptr || to == nullptr) continue;
            // The port kept in the link comes first; its id is looked up in the definition when
            // the link holds no port. An end that stays unresolved drops the link from the graph
            // without a message.
            TTableField* fromPort = link->getFromField();
            if (fromPort == nullptr && from->getWidget() != nullptr)
                fromPort = from->getWidget()->getField(link->m_fromFieldId);
            TTableField* toPort = link->getToField();
            if (toPort == nullptr && to->getWidget() != nullptr)
                toPort = to->getWidget()->getField(link->m_toFieldId);
            if (fromPort == nullptr || toPort == nullptr) continue;
            TFieldNode* a = createNode(from, fromPort, &m_fieldNodes, &m_targetFieldNodes);
            TFieldNode* b = createNode(to, toPort, &m_fieldNodes, &m_targetFieldNodes);
            // Edges run with the data, from the sending port to the receiving one. An edge for a
            // link carries the link's connector; the edges built inside a transformation pass null
            // there.
            if (a != nullptr && b != nullptr) insertFieldNodeDep(a, b, link->getConnector());
        }
    }
}

int TLoaderMapping::parse(zostream* log, int withGraph, int n) {
    // The order matters: the links give the edges between instances, parseInstances adds the edges
    // inside them, and the walks of getTargetDependencies need both. Walked earlier, a target's
    // search would stop at the output port of the transformation before it, since nothing yet
    // joins that port to its inputs.
    if (withGraph != 0) initializeFieldGraph();
    const int result = parseInstances(log);
    if (withGraph != 0) getTargetDependencies(n);
    if (log != nullptr)
        *log << QvUString::format(
                    qvGetMsg(result != 0 ? MSG_PARSE_OK : LOADMAPFGRAPH_MSG_PARSE_FAILED).c_str(),
                    getType(0).c_str(), getName().c_str())
             << endl;
    return result;
}

int TLoaderMapping::parseInstances(zostream* log) {
    if (log != nullptr)
        *log << QvUString::format(qvGetMsg(MSG_PARSE_START).c_str(), getType(0).c_str(), getName().c_str())
             << endl;
    if (getVarParamManager() == nullptr) createVarParamManager(nullptr);
    // The verdict starts at 1 and drops to 0 when an instance's parse returns -1. The loop goes on
    // after that, so later instances are still parsed and still get their inner edges.
    int result = 1;
    // Mapplet mappings met in this parse, in the order met; a set keeps the check logarithmic.
    std::vector<TLoaderMapping*> mapplets;
    // Two instances of one mapplet share a single inner mapping. The first sets firstVisit to 1
    // and has it parsed; the second finds it in the set, passes 0 and reads the graph already
    // built. That saves a parse and still gives both instances edges of their own.
    std::set<TLoaderMapping*> metMapplets;
    FieldNodeSet* nodes = &m_fieldNodes;
    FieldNodeSet* targets = &m_targetFieldNodes;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        if (instance->isDeleted()) continue;
        if (dynamic_cast<TSourceInstance*>(instance) != nullptr ||
            dynamic_cast<TTargetInstance*>(instance) != nullptr ||
            dynamic_cast<TInputInstance*>(instance) != nullptr ||
            dynamic_cast<TOutputInstance*>(instance) != nullptr)
            continue;
        if (auto* lookup = dynamic_cast<TLookupInstance*>(instance)) {
            buildInnerDependencies(lookup, 0, nodes, targets);
        } else if (auto* custom = dynamic_cast<TMGExternalProcInstance*>(instance)) {
            buildInnerDependencies(custom, 0, nodes, targets);
        } else if (auto* router = dynamic_cast<TRouterInstance*>(instance)) {
            buildInnerDependencies(router, nodes, targets);
        } else if (auto* normalizer = dynamic_cast<TNormalInstance*>(instance)) {
            buildInnerDependencies(normalizer, nodes, targets);
        } else if (auto* mappletInstance = dynamic_cast<TMappletInstance*>(instance)) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(instance->getWidget());
            TLoaderMapping* inner = mapplet != nullptr ? mapplet->getMapping() : nullptr;
            int firstVisit = 0;
            if (inner != nullptr && metMapplets.insert(inner).second) {
                mapplets.push_back(inner);
                firstVisit = 1;
            }
            buildInnerDependencies(mappletInstance, firstVisit, nodes, targets);
        } else if (dynamic_cast<TSPInstance*>(instance) != nullptr ||
                   dynamic_cast<TExternalProcInstance*>(instance) != nullptr) {
            buildInnerDependencies(instance, nodes, targets);
        }
        if (instance->parse(log, 0) == -1) result = 0;
    }
    // The inner graphs are cleared after the loop rather than inside it, because a later instance
    // of the same mapplet reads them again. Cleared earlier, that instance would find no end nodes
    // and get no edges.
    for (TLoaderMapping* inner : mapplets) {
        inner->clearNodes();
        inner->clearSrcNodes();
    }
    return result;
}

// ---- inner dependencies by kind ----

void TLoaderMapping::buildInnerDependencies(TLookupInstance* instance, int mode, FieldNodeSet* nodes,
                                            FieldNodeSet* targetNodes) {
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return;
    auto* lookup = dynamic_cast<TLookupWidget*>(instance->getWidget());
    if (!QVASSERT(lookup != nullptr)) return;
    const std::vector<TTableField*> ports = loadmapfgraphLivePorts(lookup);
    // Either end may be null, as when getField finds nothing for an id, or deleted. The edge is
    // then dropped before its nodes are created, so no stray node is left in the graph.
    auto edge = [&](TTableField* from, TTableField* to) {
        if (from == nullptr || to == nullptr || from->isDeleted() || to->isDeleted()) return;
        insertFieldNodeDep(createNode(instance, from, nodes, targetNodes),
                           createNode(instance, to, nodes, targetNodes), nullptr);
    };
    // With a dynamic cache a lookup port depends on its associated input, not on the condition. A
    // port whose kind-specific value is 5 gets an edge from field 5; a value of 0 means no
    // association and gives no edge. The return keeps the condition edges below from being added
    // as well.
    if (lookup->isDynLookupCache()) {
        // A lookup port keeps the id of its associated input port in its kind-specific value.
        for (TTableField* port : ports)
            if (!loadmapfgraphIsInputPort(port) && port->m_kindFlags != 0)
                edge(lookup->getField(port->m_kindFlags), port);
        return;
    }
    RWTValOrderedVector<TTableField*> condition;
    lookup->getConditionPorts(condition, instance);
    // A condition that names no port on one side leaves half a pair, which links nothing; the
    // lookup's own validation says what is wrong with it.
    if (condition.entries() % 2 != 0) condition.removeAt(condition.entries() - 1);
    // From here the number of entries is even and not zero: five entries have become four, so an
    // entry at an even index has its partner right after it.
    if (condition.isEmpty()) return;
    // The entries come in pairs with the upstream port second. For L1, I1, L2, I2, mode 0 draws I1
    // and I2 to each output-only port, since the whole condition decides what is returned. Another
    // mode draws I1 to L1 and I2 to L2, port against port.
    if (mode == 0) {
        for (TTableField* port : ports) {
            if (!isOutputOnly(port)) continue;
            for (size_t i = 1; i < condition.entries(); i += 2) edge(condition[i], port);
        }
        return;
    }
    for (size_t i = 0; i + 1 < condition.entries(); i += 2) edge(condition[i + 1], condition[i]);
}

void TLoaderMapping::buildInnerDependencies(TMGExternalProcInstance* instance, int mode, FieldNodeSet* nodes,
                                            FieldNodeSet* targetNodes) {
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return;
    auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
    if (!QVASSERT(definition != nullptr)) return;
    // Declared dependencies win: edges are drawn for those pairs and no others. Without a
    // declaration, mode 0 falls back on the generic overload, where each input feeds each output,
    // and another mode draws nothing.
    TWidgetFieldDepList* declared = definition->getFieldDeps();
    if (declared == nullptr || declared->isEmpty()) {
        if (mode == 0) buildInnerDependencies(static_cast<TWidgetInstance*>(instance), nodes, targetNodes);
        return;
    }
    for (const TWidgetFieldDep* dependency : *declared) {
        TTableField* in = definition->getField(dependency->m_inputFieldId);
        TTableField* out = definition->getField(dependency->m_outputFieldId);
        if (!QVASSERT(in != nullptr && out != nullptr)) continue;
        if (in->isDeleted() || out->isDeleted()) continue;
        insertFieldNodeDep(createNode(instance, in, nodes, targetNodes),
                           createNode(instance, out, nodes, targetNodes), nullptr);
    }
}

void TLoaderMapping::buildInnerDependencies(TRouterInstance* instance, FieldNodeSet* nodes,
                                            FieldNodeSet* targetNodes) {
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return;
    TRepTable* definition = instance->getWidget();
    if (!QVASSERT(dynamic_cast<TRouterWidget*>(definition) != nullptr)) return;
    // The first input port of each field id: a map keeps the matching logarithmic. An output
    // port keeps the id of the input port it repeats in its kind-specific value.
    std::map<uint32_t, TTableField*> inputs;
    std::vector<TTableField*> outputs;
    for (TTableField* port : loadmapfgraphLivePorts(definition)) {
        if (loadmapfgraphIsInputPort(port))
            inputs.emplace(port->m_fieldId, port);
        else if (isOutputOnly(port))
            outputs.push_back(port);
    }
    // Router ports are matched by id, not every input to every output. If input field 3 is
    // repeated by two output ports whose kind-specific value is 3, each gets a single edge from
    // field 3. An output whose value matches no input gets none and is not reported.
    for (TTableField* out : outputs) {
        auto found = inputs.find(out->m_kindFlags);
        if (found == inputs.end()) continue;
        insertFieldNodeDep(createNode(instance, found->second, nodes, targetNodes),
                           createNode(instance, out, nodes, targetNodes), nullptr);
    }
}

void TLoaderMapping::buildInnerDependencies(TNormalInstance* instance, FieldNodeSet* nodes,
                                            FieldNodeSet* targetNodes) {
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return;
    auto* normalizer = dynamic_cast<TNormalWidget*>(instance->getWidget());
    if (!QVASSERT(normalizer != nullptr)) return;
    if (normalizer->isVSAM()) return;
    // Group key to (input ports, other ports), in the order met. The key is the layout field a
    // port was generated for, kept in its kind-specific value: a field's input ports, its output
    // port and its column-id port share it.
    std::map<uint32_t, std::pair<std::vector<TTableField*>, std::vector<TTableField*>>> groups;
    for (TTableField* port : loadmapfgraphLivePorts(normalizer)) {
        auto& group = groups[port->m_kindFlags];
        (loadmapfgraphIsInputPort(port) ? group.first : group.second).push_back(port);
    }
    // For inputs A and B and other ports O and C under one key, this gives six edges: A to B, O
    // and C, and B to A, O and C. The inputs are joined both ways, so a walk from one reaches its
    // siblings; such loops are one reason why the walks must mark what they visit. A group without
    // inputs gives nothing.
    for (auto& [key, group] : groups) {
        const std::vector<TTableField*>& ins = group.first;
        for (TTableField* in : ins) {
            TFieldNode* from = createNode(instance, in, nodes, targetNodes);
            for (TTableField* other : ins)
                if (other != in)
                    insertFieldNodeDep(from, createNode(instance, other, nodes, targetNodes), nullptr);
            for (TTableField* other : group.second)
                insertFieldNodeDep(from, createNode(instance, other, nodes, targetNodes), nullptr);
        }
    }
}

void TLoaderMapping::buildInnerDependencies(TWidgetInstance* instance, FieldNodeSet* nodes,
                                            FieldNodeSet* targetNodes) {
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return;
    QVASSERT(dynamic_cast<TSPInstance*>(instance) != nullptr ||
             dynamic_cast<TExternalProcInstance*>(instance) != nullptr ||
             dynamic_cast<TMGExternalProcInstance*>(instance) != nullptr);
    // Nothing here says which input a procedure uses for which output, so the edges are the full
    // product: three inputs and two outputs give six.
    std::vector<TTableField*> inputs;
    std::vector<TTableField*> outputs;
    for (TTableField* port : loadmapfgraphLivePorts(instance->getWidget())) {
        if (loadmapfgraphIsInputPort(port))
            inputs.push_back(port);
        else if (isOutputOnly(port))
            outputs.push_back(port);
    }
    for (TTableField* out : outputs) {
        // The output's node is made outside the inner loop, so an output port has a node even when
        // the instance has no inputs.
        TFieldNode* to = createNode(instance, out, nodes, targetNodes);
        for (TTableField* in : inputs)
            insertFieldNodeDep(createNode(instance, in, nodes, targetNodes), to, nullptr);
    }
}

void TLoaderMapping::buildInnerDependencies(TMappletInstance* instance, int firstVisit, FieldNodeSet* nodes,
                                            FieldNodeSet* targetNodes) {
    if (!QVASSERT(instance != nullptr) || instance->isDeleted()) return;
    auto* mapplet = dynamic_cast<TMappletWidget*>(instance->getWidget());
    if (!QVASSERT(mapplet != nullptr)) return;
    TLoaderMapping* inner = mapplet->getMapping();
    if (!QVASSERT(inner != nullptr)) return;
    // A mapplet reaching itself would parse the mapping being parsed: reported, no inner edges.
    if (!QVASSERT(inner != this)) return;
    // The mapplet's own validation reports its parse; what did parse still gives its edges.
    if (firstVisit != 0) (void)inner->parse(nullptr, 1, 0);
    // These nodes are where data enters or leaves the inner mapping. An inner path from an input
    // to an output is met twice, forward from the one and backward from the other, so the same
    // outer edge is asked for twice.
    std::vector<TFieldNode*> ends;
    for (auto& [key, node] : inner->m_fieldNodes)
        if (node->isOutput() || node->isTarget() || node->isInput() || node->isSource()) ends.push_back(node);
    for (TFieldNode* node : ends) {
        node->resetDependencyList();
        inner->createMappletInternalGraph(0, node, instance, nodes, targetNodes);
        inner->createMappletInternalGraph(1, node, instance, nodes, targetNodes);
    }
}

void TLoaderMapping::createMappletInternalGraph(int direction, TFieldNode* start,
                                                TWidgetInstance* mappletInstance, FieldNodeSet* nodes,
                                                FieldNodeSet* targetNodes) {
    if (!QVASSERT(start != nullptr)) return;
    // The marks live in the nodes and are shared by the walks over this mapping, so a walk must
    // clear them first; a mark left over would hide a node and what lies beyond it.
    resetFieldNodes();
    start->mark();
    std::deque<TFieldNode*> queue{start};
    while (!queue.empty()) {
        TFieldNode* node = queue.front();
        queue.pop_front();
        for (TFieldNode* next : direction == 1 ? node->getFedges() : node->getBedges()) {
            if (next->isMarked()) continue;
            // Marking on entry to the queue, rather than on leaving it, lets a node in once even
            // when several paths lead to it, and ends the walk when the graph has a loop.
            next->mark();
            queue.push_back(next);
            // createMappletNodes takes the downstream node first. Walking forward, that is the
            // node just found; walking backward, it is the start. The walk goes on past a found
            // end, so ends lying beyond it are paired with the start too.
            if (direction == 1 && (next->isOutput() || next->isTarget()))
                createMappletNodes(next, start, mappletInstance, nodes, targetNodes);
            else if (direction == 0 && (next->isInput() || next->isSource()))
                createMappletNodes(start, next, mappletInstance, nodes, targetNodes);
        }
    }
}

void TLoaderMapping::createMappletNodes(TFieldNode* downNode, TFieldNode* upNode,
                                        TWidgetInstance* mappletInstance, FieldNodeSet* nodes,
                                        FieldNodeSet* targetNodes) {
    if (!QVASSERT(downNode != nullptr && upNode != nullptr && mappletInstance != nullptr && nodes != nullptr))
        return;
    if (!QVASSERT(downNode->getField() != nullptr && upNode->getField() != nullptr)) return;
    auto* mapplet = dynamic_cast<TMappletWidget*>(mappletInstance->getWidget());
    if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mappletInstance->getMapping() != nullptr)) return;
    // A mapplet port stands for an inner port by its group id (the inner instance) and its
    // kind-specific value (the inner port id).
    auto standsFor = [](const TTableField* port, const TFieldNode* node) {
        return port->m_groupId == node->getInstance()->getObjectId() &&
               port->m_kindFlags == node->getField()->m_fieldId;
    };
    TTableField* down = nullptr;
    TTableField* up = nullptr;
    unsigned cookie = 0;
    // One scan looks for both ports and keeps the first match for each. A mapplet port with group
    // id 12 and kind-specific value 3 stands for port 3 of inner instance 12. If either inner port
    // has no such counterpart, the loop runs out and no edge is drawn.
    for (TTableField* port = mapplet->getFirstField(); port != nullptr; port = port->getSibling(&cookie)) {
        if (port->isDeleted()) continue;
        if (down == nullptr && standsFor(port, downNode)) down = port;
        if (up == nullptr && standsFor(port, upNode)) up = port;
        if (down != nullptr && up != nullptr) {
            TLoaderMapping* outer = mappletInstance->getMapping();
            outer->insertFieldNodeDep(outer->createNode(mappletInstance, up, nodes, targetNodes),
                                      outer->createNode(mappletInstance, down, nodes, targetNodes), nullptr);
            return;
        }
    }
}

// ---- walks ----

void TLoaderMapping::fieldBfs(int forward, TFieldNode* start, int all) {
    if (!QVASSERT(start != nullptr)) return;
    // The results gather in the start's own dependency list, which this function does not empty; a
    // caller wanting a fresh answer must reset it first. The start is marked before the walk, so a
    // loop back to it does not list it.
    resetFieldNodes();
    start->mark();
    std::deque<TFieldNode*> queue{start};
    while (!queue.empty()) {
        TFieldNode* node = queue.front();
        queue.pop_front();
        for (TFieldNode* next : forward != 0 ? node->getFedges() : node->getBedges()) {
            if (next->isMarked()) continue;
            next->mark();
            queue.push_back(next);
            if (all != 0 || next->isSource() || next->isSourceMapplet()) start->insertInDependencyList(next);
        }
    }
}

// The same walk as fieldBfs, but it lists sources and inputs, since inside a mapplet data may
// enter through either. The start's list is added to, not replaced.
void TLoaderMapping::fieldBfsForMappletIOList(int forward, TFieldNode* start) {
    if (!QVASSERT(start != nullptr)) return;
    resetFieldNodes();
    start->mark();
    std::deque<TFieldNode*> queue{start};
    while (!queue.empty()) {
        TFieldNode* node = queue.front();
        queue.pop_front();
        for (TFieldNode* next : forward != 0 ? node->getFedges() : node->getBedges()) {
            if (next->isMarked()) continue;
            next->mark();
            queue.push_back(next);
            if (next->isSource() || next->isInput()) start->insertInDependencyList(next);
        }
    }
}

void TLoaderMapping::fieldBfsForTargetDep(TFieldNode* start) {
    if (!QVASSERT(start != nullptr)) return;
    resetFieldNodes();
    start->mark();
    std::deque<TFieldNode*> queue{start};
    while (!queue.empty()) {
        TFieldNode* node = queue.front();
        queue.pop_front();
        // The test comes on leaving the queue. A source or source mapplet was marked a candidate
        // when it was found, so the mark is set by now. A candidate that has something upstream is
        // passed through and not listed; the start itself is tested too.
        if (node->getBcount() == 0 && node->isCandidateSrcField()) start->insertInDependencyList(node);
        for (TFieldNode* next : node->getBedges()) {
            if (next->isMarked()) continue;
            next->mark();
            queue.push_back(next);
            if (next->isSource() || next->isSourceMapplet()) next->markCandidate();
        }
    }
}

void TLoaderMapping::getTargetDependencies(int) {
    // One backward walk per target or output port, each listing what fieldBfsForTargetDep lists:
    // the sources reached with nothing further upstream. Clearing every node's marks before each
    // walk would make the whole quadratic, so these walks keep their visits in a stamp per node,
    // and each costs what it reaches.
    std::unordered_map<const TFieldNode*, uint32_t> stamp;
    stamp.reserve(m_fieldNodes.size());
    // Stamps start at 0 and the first walk is number 1, so at first no node looks visited. A node
    // stamped 1 by the first walk reads as new to walk 2, which is what makes clearing between
    // walks unnecessary.
    for (auto& [key, node] : m_fieldNodes) stamp.emplace(node, 0);
    uint32_t walk = 0;
    std::deque<TFieldNode*> queue;
    for (auto& [key, start] : m_fieldNodes) {
        if (!start->isTarget() && !start->isOutput()) continue;
        start->resetDependencyList();
        stamp[start] = ++walk;
        queue.assign(1, start);
        while (!queue.empty()) {
            TFieldNode* node = queue.front();
            queue.pop_front();
            for (TFieldNode* next : node->getBedges()) {
                uint32_t& seen = stamp[next];
                if (seen == walk) continue;
                seen = walk;
                queue.push_back(next);
                if (next->getBcount() == 0 && (next->isSource() || next->isSourceMapplet()))
                    start->insertInDependencyList(next);
            }
        }
    }
}

void TLoaderMapping::initMappletIOFieldPairs() {
    if (!QVASSERT(hasMappletInstances() != 0)) return;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kLoadmapfgraphMappletType) continue;
        auto* mapplet = dynamic_cast<TMappletWidget*>(instance->getWidget());
        if (!QVASSERT(mapplet != nullptr)) continue;
        auto pairs = std::make_unique<RWTPtrOrderedVector<TMappletIOFldPair>>(10);
        TLoaderMapping* inner = mapplet->getMapping();
        if (!QVASSERT(inner != nullptr) || !QVASSERT(inner != this)) {
            mapplet->setIOFieldPairs(pairs.release());
            continue;
        }
        // The mapplet's own validation reports its parse; what did parse still gives its pairs.
        (void)inner->parse(nullptr, 1, 1);
        // The inner parse ended with getTargetDependencies, so the output nodes already list their
        // upstream roots, and these loops need no walk of their own.
        for (TWidgetInstance* output : inner->m_widgetInstances) {
            if (output == nullptr || output->getWidgetType() != kLoadmapfgraphOutputType) continue;
            for (TTableField* port : loadmapfgraphLivePorts(output->getWidget())) {
                TFieldNode* node = inner->contains(output, port);
                if (node == nullptr) continue;
                for (TFieldNode* root : node->getDependencyList()) {
                    if (!QVASSERT(root->getInstance() != nullptr) || root->getField() == nullptr) continue;
                    // A pair names the upstream end, then the downstream end, field id before
                    // instance id. Output port 2 of instance 9, with roots at port 1 of instance 4
                    // and port 5 of instance 6, gives (1, 4, 2, 9) and (5, 6, 2, 9).
                    std::unique_ptr<TMappletIOFldPair> pair = TMappletIOFldPair::create(
                        root->getField()->m_fieldId, root->getInstance()->getObjectId(), port->m_fieldId,
                        output->getObjectId());
                    if (pair != nullptr) pairs->append(pair.release());
                }
            }
        }
        mapplet->setIOFieldPairs(pairs.release());
    }
}
