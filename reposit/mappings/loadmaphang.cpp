// The mapping's side of hang detection: the reduced graph of targets and virtual sources.

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/mappings/thangdet.h"
#include "reposit/platform/assert/qvassert.h"

namespace {

enum : uint32_t { kLoadmaphangTarget = 2, kLoadmaphangJoiner = 12 };

// The graph keeps the node, and the pointer returned is for adding edges. The caller must enter it
// in queue.nodes so the instance gets no second one.
TNode* makeNode(TGraph* graph, TWidgetInstance* instance) {
    auto* node = new TNode(instance, 0, 1);
    node->setGroupName(instance->getInstanceName());
    graph->addNode(node);
    return node;
}

TNode* nodeOf(TGraph* graph, TWidgetInstance* instance, TLoaderMapping::MGTBuildQueue& queue) {
    // The subscript creates a null entry for a new instance, and the reference lets the new node
    // be stored straight into it.
    TNode*& node = queue.nodes[instance];
    if (node == nullptr) node = makeNode(graph, instance);
    return node;
}

}  // namespace

// Seeds the queue. Kind 1 starts from the targets; any other kind starts from instances that allow
// several input groups. An instance that already has a node is not queued again.
void TLoaderMapping::addStartInstToMGTGraph(TGraph* graph, MGTBuildQueue& queue, int startKind) {
    if (!QVASSERT(graph != nullptr)) return;
    for (TWidgetInstance* instance : m_widgetInstances) {
        if (instance == nullptr) continue;
        const bool start = startKind == 1 ? instance->getWidgetType() == kLoadmaphangTarget
                                          : instance->allowsMultipleInputGroups() == 1;
        if (!start) continue;
        TNode*& node = queue.nodes[instance];
        if (!QVASSERT(node == nullptr)) continue;
        node = makeNode(graph, instance);
        queue.pending.push_back(instance);
    }
}

void TLoaderMapping::updateMGTGraph(TGraph* graph, TWidgetInstance* instance,
                                    const RWTValOrderedVector<TWidgetInstance*>& sources,
                                    MGTBuildQueue& queue) {
    if (!QVASSERT(graph != nullptr) || !QVASSERT(instance != nullptr)) return;
    TNode* node = nodeOf(graph, instance, queue);
    bool first = true;
    for (TWidgetInstance* source : sources) {
        if (source == nullptr) continue;
        TNode* from = nodeOf(graph, source, queue);
        // The graph allows duplicate edges: a source feeding both sides of a joiner links twice.
        from->insertFedge(node);
        node->insertBedge(from);
        // The first source that is not null becomes the joiner's master node, so the order in
        // which findVirtualSources lists them matters.
        if (first && instance->getWidgetType() == kLoadmaphangJoiner) node->setJoinerMasterNode(from);
        first = false;
        // Only virtual sources that are not qualifiers are queued, so the walk upstream ends at
        // qualifiers.
        if (source->isVirtualSource() && !source->isDSQWidget() && !source->isGeneratedDSQ())
            queue.pending.push_back(source);
    }
}

// Works from the start instances towards the sources, first in first out, until the queue is
// empty. The caller owns the graph returned.
TGraph* TLoaderMapping::buildMGTGraph(int startKind) {
    auto* graph = new TGraph(1);
    MGTBuildQueue queue;
    addStartInstToMGTGraph(graph, queue, startKind);
    RWTValOrderedVector<TWidgetInstance*> sources(64);
    while (!queue.pending.empty()) {
        TWidgetInstance* instance = queue.pending.front();
        queue.pending.pop_front();
        sources.clear();
        instance->findVirtualSources(sources);
        updateMGTGraph(graph, instance, sources, queue);
    }
    // The marks live on the instances and not in the queue. They are reset after the whole walk,
    // so they last through it and do not carry over into the next build.
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr) instance->m_virtualSourceVisited = 0;
    return graph;
}

// Builds the graph from the targets. A result of exactly 1 from the detection becomes -1, anything
// else 0.
int TLoaderMapping::validateHangDetection(zostream* log) {
    TGraph* graph = buildMGTGraph(1);
    THangDetection detection;
    const int canHang = detection.canMappingHang(graph, log);
    delete graph;
    return canHang == 1 ? -1 : 0;
}
