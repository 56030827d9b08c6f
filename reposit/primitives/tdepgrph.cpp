#include "reposit/primitives/tdepgrph.h"

#include <unordered_set>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/primitives/primclassids.h"

TRuntimeClass TDepContainer::classTDepContainer = {"TDepContainer", CLASSID_TDepContainer, nullptr,
                                                   &TDepContainer::_GetBaseClass};
TObject* TDepContainer::CreateObject() {
    qvassert(__FILE__, __LINE__);
    return nullptr;
}
QV_IMPLEMENT_SERIAL_COMMON_(TDepContainer, TObject)
QvRunTimeRegistration TDepContainer::s_runtimeMgrRegObj(&TDepContainer::classTDepContainer);

QV_IMPLEMENT_SERIAL(TGraphNode, TObject, CLASSID_TGraphNode)
QV_IMPLEMENT_SERIAL(TDepGraph, TDepContainer, CLASSID_TDepGraph)
QV_IMPLEMENT_SERIAL(TFlatList, TDepContainer, CLASSID_TFlatList)

namespace {

constexpr uint32_t kFolderType = 29;
constexpr uint32_t kSessionType = 68;

uint32_t depHash(const TDependency& object) {
    uint32_t k = ((object.getFolderId() & 0x1Fu) << 27) | ((object.getObjectType() & 0x7Fu) << 20) |
                 (object.getObjectId() & 0xFFFFFu);
    k += ~(k << 15);
    k ^= k >> 10;
    k += k << 3;
    k ^= k >> 6;
    k += ~(k << 11);
    k ^= k >> 16;
    return k;
}

// Source kinds count as 1, target kinds as 2, transformation kinds as 23, task kinds as 82.
uint32_t normalisedType(uint32_t type) {
    if (TDepConfig::isSource(type)) type = 1;
    if (TDepConfig::isTarget(type)) type = 2;
    if (TDepConfig::isWidget(type)) type = 23;
    if (TDepConfig::isTask(type)) type = 82;
    return type;
}

// Sets a probe's version to 0 (which matches every version) for the time of a look-up.
class VersionAside {
  public:
    explicit VersionAside(const TDependency& probe)
        : m_probe(const_cast<TDependency&>(probe)), m_version(probe.getVersionNumber()) {
        m_probe.setVersionNumber(0);
    }
    ~VersionAside() { m_probe.setVersionNumber(m_version); }
    VersionAside(const VersionAside&) = delete;
    VersionAside& operator=(const VersionAside&) = delete;

  private:
    TDependency& m_probe;
    uint32_t m_version;
};

void handOver(TDependency* object, RWTPtrOrderedVector<TDependency>* out) {
    if (object == nullptr) return;
    if (out != nullptr)
        out->append(object);
    else
        delete object;
}

// Writing and reading the containers wait for their archive form: writing reports and writes
// nothing; reading reports and fails (a value read where none was announced is a fault).
void archivePending(QvArchive* reading) {
    qvassert(__FILE__, __LINE__);
    if (reading != nullptr) static_cast<void>(reading->readUInt());
}

TDepGraph* newGraphLike(const TDepGraph& like) {
    TObject* made = like.GetRuntimeClass()->CreateObject();
    auto* graph = dynamic_cast<TDepGraph*>(made);
    if (!QVASSERT(graph != nullptr)) {
        delete made;
        return nullptr;
    }
    return graph;
}

}  // namespace

// The records of a caller's list by hash, so that "the list already holds an equal record" does
// not walk the list for every record of a container.
struct TDepListIndex {
    explicit TDepListIndex(const RWTPtrOrderedVector<TDependency>* list) {
        if (list == nullptr) return;
        for (const TDependency* object : *list) add(object);
    }
    void add(const TDependency* object) {
        if (object != nullptr) m_byHash[depHash(*object)].push_back(object);
    }
    // The list's element compared with the probe, as the list's own search does.
    bool holdsEqual(const TDependency& probe) const {
        auto it = m_byHash.find(depHash(probe));
        if (it == m_byHash.end()) return false;
        for (const TDependency* held : it->second)
            if (*held == probe) return true;
        return false;
    }

  private:
    std::unordered_map<uint32_t, std::vector<const TDependency*>> m_byHash;
};

// ---- TGraphNode ----

TGraphNode::TGraphNode(TDependency* object) : m_object(object) {}

TGraphNode::~TGraphNode() {
    m_children.clear();
    m_parents.clear();
    m_object = nullptr;
    m_graph = nullptr;
}

void TGraphNode::serialize(QvArchive&) const {
    archivePending(nullptr);
}

void TGraphNode::deserialize(QvArchive& ar, TObject*) {
    archivePending(&ar);
}

TDependency* TGraphNode::getObject() const {
    QVASSERT(m_object != nullptr);
    return m_object;
}

int TGraphNode::operator==(const TGraphNode& other) const {
    if (!QVASSERT(m_object != nullptr) || !QVASSERT(other.m_object != nullptr)) return 0;
    return (*m_object == *other.m_object) ? 1 : 0;
}

int TGraphNode::isFolderNode() const {
    return (m_object != nullptr && m_object->getObjectType() == kFolderType) ? 1 : 0;
}

void TGraphNode::addChildNode(TGraphNode* child) {
    if (!QVASSERT(child != nullptr)) return;
    child->m_parents.append(this);
    if (QVASSERT(child->m_object != nullptr)) child->m_object->incrementRefCount();
    m_children.append(child);
}

void TGraphNode::addParentNode(const TGraphNode* parent) {
    if (!QVASSERT(parent != nullptr)) return;
    m_parents.append(const_cast<TGraphNode*>(parent));
}

void TGraphNode::removeParentNode(TGraphNode* parent) {
    if (!QVASSERT(parent != nullptr)) return;
    if (QVASSERT(m_object != nullptr) && QVASSERT(m_object->getRefCount() > 0)) m_object->decrementRefCount();
    m_parents.remove(parent);
}

bool TGraphNode::unlinkChild(TGraphNode* child) {
    if (!QVASSERT(child != nullptr)) return false;
    const size_t at = m_children.index(child);
    if (!QVASSERT(at != RW_NPOS) || !QVASSERT(child->m_parents.contains(this))) return false;
    m_children.removeAt(at);
    child->removeParentNode(this);
    return true;
}

void TGraphNode::removeChildNode(TGraphNode* child, RWTPtrOrderedVector<TDependency>* out) {
    if (!unlinkChild(child)) return;
    if (child->m_object != nullptr && child->m_object->getRefCount() > 0) return;
    while (!child->m_children.isEmpty()) {
        const size_t before = child->m_children.entries();
        child->removeChildNode(child->m_children.last(), out);
        // A link that was not there both ways was reported; step past it.
        if (child->m_children.entries() == before) child->m_children.removeLast();
    }
    if (QVASSERT(child->m_graph != nullptr)) child->m_graph->clearNode(child);
    QVASSERT(child->m_children.isEmpty());
    if (!QVASSERT(child->m_parents.isEmpty())) {
        // Its count was out of step with its links: nobody may keep a link to a destroyed node.
        for (TGraphNode* parent : child->m_parents)
            if (parent != nullptr) parent->m_children.removeAll(child);
    }
    TDependency* object = child->m_object;
    child->m_object = nullptr;
    handOver(object, out);
    delete child;
}

void TGraphNode::removeFolderParent() {
    for (size_t i = m_parents.entries(); i-- > 0;) {
        TGraphNode* parent = m_parents[i];
        if (parent == nullptr || !parent->isFolderNode()) continue;
        const size_t at = parent->m_children.index(this);
        if (QVASSERT(at != RW_NPOS)) parent->m_children.removeAt(at);
        m_parents.removeAt(i);
        if (QVASSERT(m_object != nullptr)) m_object->decrementRefCount();
        return;
    }
}

void TGraphNode::cleanChildNodes(RWTPtrOrderedVector<TDependency>* out) {
    // A node reachable along two paths is released once; all are destroyed at the end, so that
    // no second path meets a destroyed node.
    std::unordered_set<TGraphNode*> released;
    std::vector<TGraphNode*> order;
    auto release = [&](auto& self, TGraphNode* node) -> void {
        while (!node->m_children.isEmpty()) {
            TGraphNode* child = node->m_children.removeLast();
            if (!QVASSERT(child != nullptr)) continue;
            if (child == this || !released.insert(child).second) continue;
            TDependency* object = child->m_object;
            child->m_object = nullptr;
            handOver(object, out);
            self(self, child);
            order.push_back(child);
        }
    };
    release(release, this);
    for (TGraphNode* node : order) {
        // Links from outside the released part would point at a destroyed node.
        for (TGraphNode* parent : node->m_parents)
            if (parent != nullptr && parent != this && released.count(parent) == 0)
                parent->m_children.removeAll(node);
        node->m_parents.clear();
        if (node->m_graph != nullptr) node->m_graph->clearNode(node);
    }
    for (TGraphNode* node : order) delete node;
}

void TGraphNode::getParents(RWTValOrderedVector<TGraphNode*>& out) const {
    for (TGraphNode* parent : m_parents)
        if (QVASSERT(parent != nullptr)) out.append(parent);
}

void TGraphNode::getChildren(RWTValOrderedVector<TGraphNode*>& out) const {
    for (TGraphNode* child : m_children)
        if (QVASSERT(child != nullptr)) out.append(child);
}

TGraphNode* TGraphNode::getLastParent() const {
    return m_parents.isEmpty() ? nullptr : m_parents.last();
}

TGraphNode* TGraphNode::getLastChild() const {
    return m_children.isEmpty() ? nullptr : m_children.last();
}

void TGraphNode::visit() {
    m_visited = 1;
    if (m_graph != nullptr) TDepGraph::listNode(m_graph->m_visitedNodes, &TGraphNode::m_visitedListPos, this);
}

void TGraphNode::setAllChildrenVisited() {
    visit();
    std::vector<TGraphNode*> pending{this};
    while (!pending.empty()) {
        TGraphNode* node = pending.back();
        pending.pop_back();
        for (TGraphNode* child : node->m_children) {
            if (child == nullptr || child->m_visited) continue;
            child->visit();
            pending.push_back(child);
        }
    }
}

uint32_t TGraphNode::getNumberOfChildren(int recursive) {
    if (m_visited) return 0;
    visit();
    uint32_t links = static_cast<uint32_t>(m_children.entries());
    if (!recursive) return links;
    // Each node reached adds its own links once; the order of the walk does not change the sum.
    std::vector<TGraphNode*> pending{this};
    while (!pending.empty()) {
        TGraphNode* node = pending.back();
        pending.pop_back();
        for (TGraphNode* child : node->m_children) {
            if (child == nullptr || child->m_visited) continue;
            child->visit();
            links += static_cast<uint32_t>(child->m_children.entries());
            pending.push_back(child);
        }
    }
    return links;
}

int TGraphNode::isIndependentNRObject() const {
    if (m_object == nullptr || m_object->getIsReusable()) return 0;
    return (m_parents.entries() == 1 && m_parents[0] != nullptr && m_parents[0]->isFolderNode()) ? 1 : 0;
}

void TGraphNode::outputObjects(zostream*, TRepositoryBase*, uint32_t) {
    // The text dump is not built yet.
    qvassert(__FILE__, __LINE__);
}

int TGraphNode::containsParentObject(const TDependency* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    for (const TGraphNode* parent : m_parents)
        if (parent != nullptr && parent->m_object != nullptr && *parent->m_object == *object) return 1;
    return 0;
}

int TGraphNode::containsChildObejct(const TDependency* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    for (const TGraphNode* child : m_children)
        if (child != nullptr && child->m_object != nullptr && *child->m_object == *object) return 1;
    return 0;
}

void TGraphNode::cleanUpNode() {
    if (m_visited) return;
    visit();
    delete m_object;
    m_object = nullptr;
    while (!m_children.isEmpty()) {
        TGraphNode* child = m_children.removeLast();
        if (child == nullptr || child == this) continue;
        // Detaching drops the link both ways, so the child's count still matches its parents.
        if (child->m_parents.contains(this)) child->removeParentNode(this);
        if (child->m_object != nullptr && child->m_object->getRefCount() == 0) {
            child->cleanUpNode();
            child->destroyDetached();
        }
    }
    for (TGraphNode* parent : m_parents)
        if (parent != nullptr) parent->m_children.removeAll(this);
    m_parents.clear();
}

void TGraphNode::destroyDetached() {
    if (m_graph != nullptr) m_graph->clearNode(this);
    for (TGraphNode* parent : m_parents)
        if (parent != nullptr) parent->m_children.removeAll(this);
    for (TGraphNode* child : m_children)
        if (child != nullptr) child->m_parents.removeAll(this);
    delete this;
}

void TGraphNode::removeDuplicateDependents(RWTPtrOrderedVector<TDependency>* out) {
    if (m_visited) return;
    if (!QVASSERT(m_graph != nullptr)) return;
    visit();
    TDepGraph* graph = m_graph;
    size_t i = m_children.entries();
    while (i > 0) {
        --i;
        if (i >= m_children.entries()) {
            i = m_children.entries();
            continue;
        }
        TGraphNode* child = m_children[i];
        if (child == nullptr || child->m_object == nullptr) continue;
        TGraphNode* there = graph->findNode(child->m_object);
        if (there == child) {
            // Moved in already along another path.
            child->removeDuplicateDependents(out);
        } else if (there != nullptr) {
            removeChildNode(child, out);
            addChildNode(there);
        } else {
            graph->adoptNode(child);
            graph->addNewNode(child);
            child->removeDuplicateDependents(out);
        }
    }
}

void TGraphNode::removeSessionInstance() {
    // Every child drops every link from this node first, so none keeps a link to it.
    for (size_t i = m_children.entries(); i-- > 0;) {
        TGraphNode* child = m_children[i];
        if (child == nullptr) continue;
        while (child->m_parents.remove(this))
            if (child->m_object != nullptr) child->m_object->decrementRefCount();
    }
    for (TGraphNode* parent : m_parents) {
        if (parent == nullptr) continue;
        for (size_t i = m_children.entries(); i-- > 0;) {
            TGraphNode* child = m_children[i];
            if (child == nullptr || parent->m_children.contains(child)) continue;
            parent->m_children.append(child);
            child->m_parents.append(parent);
            if (child->m_object != nullptr) child->m_object->incrementRefCount();
        }
        parent->m_children.removeAll(this);
    }
    m_parents.clear();
    m_children.clear();
}

// ---- TDepGraph ----

template <class F>
void TDepGraph::forEachSubGraph(F f) const {
    if (m_gdrGraph) f(m_gdrGraph.get());
    if (m_ldrGraphs)
        for (TDepGraph* graph : *m_ldrGraphs)
            if (graph != nullptr) f(graph);
}

TDepGraph::TDepGraph(uint32_t graphMode)
    : m_graphMode(graphMode), m_nodeTable(std::make_unique<TDepHashTable<TGraphNode>>(kInitialBuckets)) {}

TDepGraph::~TDepGraph() {
    clearVisitedNodes();
    clearNewNodes();
    deleteContainerObjectsExcept(nullptr);
    deleteContainerStructure();
    m_nodeTable.reset();
    m_gdrGraph.reset();
    if (m_ldrGraphs) {
        for (TDepGraph* graph : *m_ldrGraphs) delete graph;
        m_ldrGraphs.reset();
    }
    m_visitedNodes.reset();
    m_newNodes.reset();
    m_folderNodes.clear();
}

void TDepGraph::serialize(QvArchive&) const {
    archivePending(nullptr);
}

void TDepGraph::deserialize(QvArchive& ar, TObject*) {
    archivePending(&ar);
}

int TDepGraph::operator==(const TDepGraph& other) const {
    return (m_repositId == other.m_repositId && m_repositType == other.m_repositType) ? 1 : 0;
}

int TDepGraph::isEmpty() const {
    return (!m_nodeTable || m_nodeTable->isEmpty()) ? 1 : 0;
}

uint32_t TDepGraph::graphNodeHashFunc(const TGraphNode& node) {
    if (!QVASSERT(node.m_object != nullptr)) return 0;
    return depHash(*node.m_object);
}

TGraphNode* TDepGraph::findNode(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr) || !QVASSERT(m_nodeTable != nullptr)) return nullptr;
    return m_nodeTable->find(depHash(*probe), [probe](const TGraphNode* node) {
        return node->m_object != nullptr && (*node->m_object == *probe);
    });
}

TGraphNode* TDepGraph::findNodeDespiteVersion(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr)) return nullptr;
    VersionAside aside(*probe);
    return findNode(probe);
}

TDependency* TDepGraph::findObject(const TDependency* probe) const {
    TGraphNode* node = findNode(probe);
    return node != nullptr ? node->m_object : nullptr;
}

TDependency* TDepGraph::findObjectDespiteVersion(const TDependency* probe) const {
    TGraphNode* node = findNodeDespiteVersion(probe);
    return node != nullptr ? node->m_object : nullptr;
}

void TDepGraph::listNode(std::unique_ptr<NodeList>& list, size_t TGraphNode::*pos, TGraphNode* node) {
    if (!list) list = std::make_unique<NodeList>(10);
    const size_t at = node->*pos;
    if (at < list->entries() && (*list)[at] == node) return;  // listed already
    node->*pos = list->entries();
    list->append(node);
}

void TDepGraph::unlistNode(std::unique_ptr<NodeList>& list, size_t TGraphNode::*pos, TGraphNode* node) {
    const size_t at = node->*pos;
    if (!list || at >= list->entries() || (*list)[at] != node) return;
    // The lists' order is not part of what they mean: the last entry fills the gap.
    TGraphNode* last = list->last();
    (*list)[at] = last;
    last->*pos = at;
    list->removeLast();
    node->*pos = TGraphNode::kUnlisted;
}

TGraphNode* TDepGraph::makeNode(TDependency* object) {
    TGraphNode* node =
        object->getDependencyDataType() == 2 ? new TExportNode(object) : new TGraphNode(object);
    node->m_graph = this;
    return node;
}

void TDepGraph::addNewNode(TGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_nodeTable != nullptr)) return;
    if (2 * static_cast<uint64_t>(m_nodeTable->entries()) > 3 * static_cast<uint64_t>(m_numBuckets)) {
        m_numBuckets = 2 * m_numBuckets - 1;
        m_nodeTable->rehash(m_numBuckets);
    }
    m_nodeTable->insert(node, graphNodeHashFunc(*node));
    node->setNewNode(1);
    listNode(m_newNodes, &TGraphNode::m_newListPos, node);
}

void TDepGraph::addFolderNode(TGraphNode* node) {
    m_folderNodes.append(node);
    m_folderIndex.emplace(node->m_object->getObjectId(), node);
    addNewNode(node);
}

void TDepGraph::clearNode(TGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (m_nodeTable) {
        if (node->m_object != nullptr)
            m_nodeTable->remove(node, depHash(*node->m_object));
        else
            m_nodeTable->removeAnywhere(node);
    }
    unlistNode(m_newNodes, &TGraphNode::m_newListPos, node);
    unlistNode(m_visitedNodes, &TGraphNode::m_visitedListPos, node);
}

void TDepGraph::adoptNode(TGraphNode* node) {
    if (node->m_graph != nullptr && node->m_graph != this) node->m_graph->clearNode(node);
    node->m_graph = this;
}

void TDepGraph::setAllNodesVisited() {
    m_nodeTable->forEach([](TGraphNode* node) { node->visit(); });
}

int TDepGraph::addObject(const TDependency* object, const TDependency* parent) {
    if (!QVASSERT(object != nullptr)) return -1;
    const TDependency* adding = object;
    const TDependency* below = parent;
    if (m_graphMode == 1 && parent != nullptr) std::swap(adding, below);
    // The graph takes the record only where it makes a node for it.
    TDependency* owned = const_cast<TDependency*>(adding);

    if (adding->getObjectType() == kFolderType) {
        if (getFolderNode(adding->getFolderId()) == nullptr) addFolderNode(makeNode(owned));
        return 0;
    }
    TGraphNode* parentNode = nullptr;
    if (below == nullptr) {
        const uint32_t folderId = adding->getFolderId();
        parentNode = getFolderNode(folderId);
        if (parentNode == nullptr) {
            TObject* made = adding->GetRuntimeClass()->CreateObject();
            auto* folder = dynamic_cast<TDependency*>(made);
            if (!QVASSERT(folder != nullptr)) {
                delete made;
                return -1;
            }
            folder->setFolderId(folderId);
            folder->setObjectId(folderId);
            folder->setObjectType(kFolderType);
            parentNode = makeNode(folder);
            addFolderNode(parentNode);
        }
    } else {
        parentNode = findNode(below);
        if (parentNode == nullptr) return -1;
    }

    TGraphNode* node = findNode(adding);
    if (node == nullptr) {
        node = makeNode(owned);
        parentNode->addChildNode(node);
        addNewNode(node);
    } else if (!node->containsParentObject(parentNode->m_object)) {
        parentNode->addChildNode(node);
    }
    return 0;
}

int TDepGraph::isParentChildRelation(const TDependency* parent, const TDependency* child) {
    if (!QVASSERT(parent != nullptr) || !QVASSERT(child != nullptr)) return 0;
    TGraphNode* parentNode = findNode(parent);
    TGraphNode* childNode = findNode(child);
    return (parentNode != nullptr && childNode != nullptr && parentNode->m_children.contains(childNode)) ? 1
                                                                                                         : 0;
}

int TDepGraph::getAllObjects(RWTPtrOrderedVector<TDependency>* out) const {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    m_nodeTable->forEach([&](TGraphNode* node) {
        TDependency* object = node->m_object;
        if (object == nullptr || held.holdsEqual(*object)) return;
        out->append(object);
        held.add(object);
    });
    return 0;
}

int TDepGraph::removeAllObjects(RWTPtrOrderedVector<TDependency>* out, RWTValOrderedVector<uint32_t>* types) {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    std::vector<TDependency*> doomed;
    removeAllObjectsInto(out, types, doomed, held);
    for (TDependency* object : doomed) delete object;
    return 0;
}

void TDepGraph::removeAllObjectsInto(RWTPtrOrderedVector<TDependency>* out,
                                     RWTValOrderedVector<uint32_t>* types, std::vector<TDependency*>& doomed,
                                     TDepListIndex& held) {
    std::vector<TGraphNode*> nodes;
    nodes.reserve(m_nodeTable->entries());
    m_nodeTable->forEach([&](TGraphNode* node) {
        nodes.push_back(node);
        TDependency* object = node->m_object;
        if (!QVASSERT(object != nullptr)) return;
        const uint32_t type = normalisedType(object->getObjectType());
        // The graph owns what it holds: a record the list has an equal of goes with the rest.
        if (held.holdsEqual(*object) || type == kFolderType || (types != nullptr && !types->contains(type))) {
            doomed.push_back(object);
            return;
        }
        out->append(object);
        held.add(object);
        object->setRepositId(m_repositId);
    });
    m_nodeTable->clear();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (m_newNodes) m_newNodes->clear();
    if (m_visitedNodes) m_visitedNodes->clear();
    for (TGraphNode* node : nodes) {
        node->m_object = nullptr;
        delete node;
    }
    forEachSubGraph([&](TDepGraph* graph) { graph->removeAllObjectsInto(out, types, doomed, held); });
}

void TDepGraph::relinguishContainerTo(TDepContainer* target) {
    if (!QVASSERT(target != nullptr) || !QVASSERT(target->IsKindOf(QV_RUNTIME_CLASS(TDepGraph)))) return;
    auto* to = dynamic_cast<TDepGraph*>(target);
    // Into itself it would destroy its own content first.
    if (!QVASSERT(to != nullptr) || !QVASSERT(to != this)) return;
    to->m_repositId = m_repositId;
    to->m_repositType = m_repositType;
    if (!to->isEmpty()) {
        to->deleteContainerObjectsExcept(nullptr);
        to->deleteContainerStructure();
    }
    if (!QVASSERT(m_nodeTable != nullptr) || !QVASSERT(to->m_nodeTable != nullptr)) return;
    m_nodeTable->forEach([to](TGraphNode* node) {
        if (node->isFolderNode()) {
            to->m_folderNodes.append(node);
            to->m_folderIndex.emplace(node->m_object->getObjectId(), node);
        }
        node->m_graph = to;
        to->m_nodeTable->insert(node, graphNodeHashFunc(*node));
    });
    if (m_gdrGraph) {
        if (!to->m_gdrGraph) to->m_gdrGraph.reset(newGraphLike(*m_gdrGraph));
        if (to->m_gdrGraph) m_gdrGraph->relinguishContainerTo(to->m_gdrGraph.get());
    }
    if (m_ldrGraphs) {
        const size_t n = m_ldrGraphs->entries();
        if (!to->m_ldrGraphs) to->m_ldrGraphs = std::make_unique<RWTValOrderedVector<TDepGraph*>>(n);
        // A shorter list gets the missing graphs, so that no node is left behind.
        while (to->m_ldrGraphs->entries() < n) {
            TDepGraph* graph = newGraphLike(*this);
            if (graph == nullptr) break;
            to->m_ldrGraphs->append(graph);
        }
        QVASSERT(to->m_ldrGraphs->entries() == n);
        for (size_t i = 0; i < n && i < to->m_ldrGraphs->entries(); ++i)
            if ((*m_ldrGraphs)[i] != nullptr) (*m_ldrGraphs)[i]->relinguishContainerTo((*to->m_ldrGraphs)[i]);
    }
    clearContainerStructure();
}

void TDepGraph::deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) {
    TDepListIndex kept(keep);
    if (m_nodeTable) {
        m_nodeTable->forEach([&](TGraphNode* node) {
            if (node->m_object == nullptr || (keep != nullptr && kept.holdsEqual(*node->m_object))) return;
            delete node->m_object;
            node->m_object = nullptr;
        });
    }
    // The sub-graphs' records are this graph's too; without this they would outlive their nodes.
    forEachSubGraph([keep](TDepGraph* graph) { graph->deleteContainerObjectsExcept(keep); });
}

void TDepGraph::replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) {
    if (!QVASSERT(objects != nullptr)) return;
    for (TDependency* object : *objects) {
        if (!QVASSERT(object != nullptr)) continue;
        TGraphNode* node = findNode(object);
        if (node == nullptr || node->m_object == object) continue;
        TDependency* old = node->m_object;
        node->m_object = object;
        object->copyObjectContents(old);
        delete old;
    }
}

void TDepGraph::clearContainerStructure() {
    m_newNodes.reset();
    m_visitedNodes.reset();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (m_nodeTable) m_nodeTable->clear();
    forEachSubGraph([](TDepGraph* graph) { graph->clearContainerStructure(); });
}

void TDepGraph::deleteContainerStructure() {
    std::vector<TGraphNode*> nodes;
    if (m_nodeTable) {
        nodes.reserve(m_nodeTable->entries());
        m_nodeTable->forEach([&nodes](TGraphNode* node) { nodes.push_back(node); });
    }
    m_newNodes.reset();
    m_visitedNodes.reset();
    m_folderNodes.clear();
    m_folderIndex.clear();
    if (m_nodeTable) m_nodeTable->clear();
    for (TGraphNode* node : nodes) delete node;
    forEachSubGraph([](TDepGraph* graph) { graph->deleteContainerStructure(); });
}

void TDepGraph::outputDepContainer(zostream*, TRepositoryBase*) const {
    // The text dump is not built yet.
    qvassert(__FILE__, __LINE__);
}

void TDepGraph::removeSessionInstances() {
    std::vector<TGraphNode*> found;
    m_nodeTable->forEach([&found](TGraphNode* node) {
        const TDependency* object = node->m_object;
        if (object != nullptr && object->getInstanceId() != 0 && object->getObjectType() == kSessionType)
            found.push_back(node);
    });
    for (TGraphNode* node : found) {
        node->removeSessionInstance();
        clearNode(node);
        delete node->m_object;
        node->m_object = nullptr;
        delete node;
    }
    forEachSubGraph([](TDepGraph* graph) { graph->removeSessionInstances(); });
}

void TDepGraph::clearNewNodes() {
    if (!m_newNodes) return;
    for (TGraphNode* node : *m_newNodes) {
        node->setNewNode(0);
        node->m_newListPos = TGraphNode::kUnlisted;
    }
    m_newNodes->clear();
}

void TDepGraph::clearVisitedNodes() {
    resetVisited();
}

void TDepGraph::resetVisited() const {
    if (!m_visitedNodes) return;
    for (TGraphNode* node : *m_visitedNodes) {
        node->clearVisited();
        node->m_visitedListPos = TGraphNode::kUnlisted;
    }
    m_visitedNodes->clear();
}

void TDepGraph::replaceNode(TGraphNode* newNode, RWTPtrOrderedVector<TDependency>* out) {
    if (!QVASSERT(newNode != nullptr) || !QVASSERT(newNode->m_object != nullptr)) return;
    TGraphNode* existing = findNode(newNode->m_object);
    if (existing == nullptr || existing == newNode) return;
    if (existing->m_object->getIsOriginalObject()) return;

    // Children common to both stay under the existing node; the others leave it.
    size_t i = existing->m_children.entries();
    while (i > 0) {
        --i;
        if (i >= existing->m_children.entries()) {
            i = existing->m_children.entries();
            continue;
        }
        TGraphNode* child = existing->m_children[i];
        if (child == nullptr || child->m_object == nullptr) continue;
        TGraphNode* twin = nullptr;
        for (TGraphNode* candidate : newNode->m_children) {
            if (candidate != nullptr && candidate->m_object != nullptr &&
                *candidate->m_object == *child->m_object) {
                twin = candidate;
                break;
            }
        }
        if (twin != nullptr)
            newNode->removeChildNode(twin, out);
        else
            existing->removeChildNode(child, out);
    }

    // The new node's other children join the existing node: as the graph's equal node where
    // there is one, else moved in with what hangs below them.
    i = newNode->m_children.entries();
    while (i > 0) {
        --i;
        if (i >= newNode->m_children.entries()) {
            i = newNode->m_children.entries();
            continue;
        }
        TGraphNode* child = newNode->m_children[i];
        if (child == nullptr || child->m_object == nullptr) continue;
        child->removeParentNode(newNode);
        TGraphNode* here = findNode(child->m_object);
        if (here != nullptr) {
            existing->addChildNode(here);
            continue;
        }
        adoptNode(child);
        existing->addChildNode(child);
        clearVisitedNodes();
        child->removeDuplicateDependents(out);
        addNewNode(child);
        if (i < newNode->m_children.entries() && newNode->m_children[i] == child)
            newNode->m_children.removeAt(i);
        else
            newNode->m_children.remove(child);
    }

    // The contents come from the new record; the count stays the existing node's, which
    // matches its links.
    TDependency* kept = existing->m_object;
    const uint32_t count = kept->getRefCount();
    kept->copyObjectContents(newNode->m_object);
    kept->clearRefCount();
    for (uint32_t n = 0; n < count; ++n) kept->incrementRefCount();
}

void TDepGraph::removeNode(TGraphNode* node, RWTPtrOrderedVector<TDependency>* out) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->m_object != nullptr)) return;
    if (!QVASSERT(findNode(node->m_object) == node)) return;
    while (!node->m_parents.isEmpty()) {
        TGraphNode* parent = node->m_parents.last();
        if (parent == nullptr) {
            node->m_parents.removeLast();
            continue;
        }
        const size_t at = parent->m_children.index(node);
        if (QVASSERT(at != RW_NPOS)) parent->m_children.removeAt(at);
        const size_t before = node->m_parents.entries();
        node->removeParentNode(parent);
        if (node->m_parents.entries() == before) node->m_parents.removeLast();
    }
    while (!node->m_children.isEmpty()) {
        const size_t before = node->m_children.entries();
        node->removeChildNode(node->m_children.last(), out);
        if (node->m_children.entries() == before) node->m_children.removeLast();
    }
    clearNode(node);
    // The node is the caller's now: the folder list must not keep it either.
    if (node->isFolderNode() && m_folderNodes.removeAll(node) > 0) {
        const uint32_t folderId = node->m_object->getObjectId();
        m_folderIndex.erase(folderId);
        for (TGraphNode* folder : m_folderNodes) {
            if (folder->m_object != nullptr && folder->m_object->getObjectId() == folderId) {
                m_folderIndex.emplace(folderId, folder);
                break;
            }
        }
    }
    node->m_graph = nullptr;
}

void TDepGraph::appendNewNodes(RWTPtrOrderedVector<TGraphNode>* nodes) {
    if (!QVASSERT(nodes != nullptr)) return;
    while (!nodes->isEmpty()) {
        TGraphNode* node = nodes->removeLast();
        if (node == nullptr) continue;
        replaceNode(node, nullptr);
        if (node->m_object != nullptr && node->m_object->getRefCount() > 0) continue;
        clearVisitedNodes();
        node->cleanUpNode();
        node->destroyDetached();
    }
}

TGraphNode* TDepGraph::getFolderNode(uint32_t folderId) const {
    QVASSERT(folderId != 0);
    auto it = m_folderIndex.find(folderId);
    return it == m_folderIndex.end() ? nullptr : it->second;
}

uint32_t TDepGraph::getFolderIdByIndex(uint32_t i) const {
    if (!QVASSERT(i < m_folderNodes.entries())) return 0;
    const TGraphNode* node = m_folderNodes[i];
    if (!QVASSERT(node != nullptr && node->isFolderNode())) return 0;
    return node->m_object->getObjectId();
}

void TDepGraph::getAllFolderNodes(RWTValOrderedVector<TGraphNode*>& out) const {
    for (TGraphNode* node : m_folderNodes) out.append(node);
}

TDepGraph* TDepGraph::findLDRGraph(uint32_t repositId, uint32_t repositType, int create) {
    if (m_repositType != 1) return nullptr;
    if (!m_ldrGraphs) {
        if (!create) return nullptr;
        m_ldrGraphs = std::make_unique<RWTValOrderedVector<TDepGraph*>>(5);
    }
    for (TDepGraph* graph : *m_ldrGraphs)
        if (graph != nullptr && graph->m_repositId == repositId && graph->m_repositType == repositType)
            return graph;
    if (!create) return nullptr;
    auto* graph = new TDepGraph(0);
    graph->m_repositId = repositId;
    graph->m_repositType = repositType;
    m_ldrGraphs->append(graph);
    return graph;
}

void TDepGraph::addNodeAsVisited(TGraphNode* node) {
    if (node == nullptr) return;
    listNode(m_visitedNodes, &TGraphNode::m_visitedListPos, node);
}

uint32_t TDepGraph::getNumberOfObjectsInFolder(uint32_t folderId, int recursive) const {
    TGraphNode* folder = getFolderNode(folderId);
    if (folder == nullptr) return 0;
    resetVisited();
    return folder->getNumberOfChildren(recursive);
}

uint32_t TDepGraph::getNumberOfIndependentObjectsInThisGraph(uint32_t mode) const {
    uint32_t count = 0;
    m_nodeTable->forEach([&count, mode](TGraphNode* node) {
        const TDependency* object = node->m_object;
        if (object == nullptr || node->isFolderNode()) return;
        if (mode == 2 && TDepConfig::isVandrelObject(object->getObjectType())) return;
        if (object->getIsReusable() || (node->m_parents.entries() == 1 && node->m_parents[0] != nullptr &&
                                        node->m_parents[0]->isFolderNode()))
            ++count;
    });
    return count;
}

void TDepGraph::getIndependentNRObjects(RWTPtrOrderedVector<TDependency>* out) {
    if (!QVASSERT(out != nullptr)) return;
    out->clearAndDestroy();
    for (uint32_t i = 0; i < getNumberOfFolders(); ++i) {
        TGraphNode* folder = getFolderNode(getFolderIdByIndex(i));
        if (!QVASSERT(folder != nullptr)) continue;
        for (TGraphNode* child : folder->m_children)
            if (child != nullptr && child->m_object != nullptr && !child->m_object->getIsReusable())
                out->append(child->m_object);
    }
}

// ---- TFlatList ----

TFlatList::TFlatList()
    : m_objectTable(std::make_unique<TDepHashTable<TDependency>>(TDepGraph::kInitialBuckets)) {}

TFlatList::~TFlatList() {
    if (!m_objectTable) return;
    std::vector<TDependency*> all;
    m_objectTable->forEach([&all](TDependency* object) { all.push_back(object); });
    m_objectTable->clear();
    for (TDependency* object : all) delete object;
}

void TFlatList::serialize(QvArchive&) const {
    archivePending(nullptr);
}

void TFlatList::deserialize(QvArchive& ar, TObject*) {
    archivePending(&ar);
}

uint32_t TFlatList::dependencyHashFunc(const TDependency& object) {
    return depHash(object);
}

int TFlatList::isEmpty() const {
    return (!m_objectTable || m_objectTable->isEmpty()) ? 1 : 0;
}

uint32_t TFlatList::numberOfObjects() const {
    return m_objectTable ? static_cast<uint32_t>(m_objectTable->entries()) : 0;
}

TDependency* TFlatList::findObject(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr) || !QVASSERT(m_objectTable != nullptr)) return nullptr;
    return m_objectTable->find(depHash(*probe),
                               [probe](const TDependency* stored) { return *stored == *probe; });
}

TDependency* TFlatList::findObjectDespiteVersion(const TDependency* probe) const {
    if (!QVASSERT(probe != nullptr)) return nullptr;
    VersionAside aside(*probe);
    return findObject(probe);
}

void TFlatList::insertGrowing(TDependency* object) {
    if (2 * static_cast<uint64_t>(m_objectTable->entries()) > 3 * static_cast<uint64_t>(m_numBuckets)) {
        m_numBuckets = 2 * m_numBuckets - 1;
        m_objectTable->rehash(m_numBuckets);
    }
    m_objectTable->insert(object, depHash(*object));
}

int TFlatList::addObject(const TDependency* object, const TDependency*) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_objectTable != nullptr)) return -1;
    if (findObject(object) != nullptr) return 0;
    // The list owns what it stores.
    insertGrowing(const_cast<TDependency*>(object));
    return 0;
}

int TFlatList::getAllObjects(RWTPtrOrderedVector<TDependency>* out) const {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    m_objectTable->forEach([&](TDependency* object) {
        if (held.holdsEqual(*object)) return;
        out->append(object);
        held.add(object);
    });
    return 0;
}

int TFlatList::removeAllObjects(RWTPtrOrderedVector<TDependency>* out, RWTValOrderedVector<uint32_t>* types) {
    if (!QVASSERT(out != nullptr)) return 0;
    TDepListIndex held(out);
    std::vector<TDependency*> doomed;
    m_objectTable->forEach([&](TDependency* object) {
        const uint32_t type = normalisedType(object->getObjectType());
        if (held.holdsEqual(*object) || (types != nullptr && !types->contains(type))) {
            doomed.push_back(object);
            return;
        }
        out->append(object);
        held.add(object);
    });
    m_objectTable->clear();
    for (TDependency* object : doomed) delete object;
    return 0;
}

void TFlatList::relinguishContainerTo(TDepContainer* target) {
    if (!QVASSERT(target != nullptr)) return;
    // Anything but a flat list would be read as one.
    auto* to = dynamic_cast<TFlatList*>(target);
    if (!QVASSERT(to != nullptr) || !QVASSERT(to != this)) return;
    if (!to->isEmpty()) {
        // The target owns its records: they go before its table is emptied.
        to->deleteContainerObjectsExcept(nullptr);
        to->deleteContainerStructure();
    }
    if (!QVASSERT(m_objectTable != nullptr) || !QVASSERT(to->m_objectTable != nullptr)) return;
    m_objectTable->forEach(
        [to](TDependency* object) { to->m_objectTable->insert(object, depHash(*object)); });
    clearContainerStructure();
}

void TFlatList::deleteContainerObjectsExcept(RWTPtrOrderedVector<TDependency>* keep) {
    if (!m_objectTable) return;
    TDepListIndex kept(keep);
    std::vector<TDependency*> doomed;
    m_objectTable->forEach([&](TDependency* object) {
        if (keep == nullptr || !kept.holdsEqual(*object)) doomed.push_back(object);
    });
    for (TDependency* object : doomed) {
        m_objectTable->remove(object, depHash(*object));
        delete object;
    }
}

void TFlatList::replaceObjectsWith(RWTPtrOrderedVector<TDependency>* objects) {
    if (!QVASSERT(objects != nullptr)) return;
    for (TDependency* object : *objects) {
        if (!QVASSERT(object != nullptr)) continue;
        TDependency* stored = findObject(object);
        if (stored == nullptr || stored == object) continue;
        TDependency** slot = m_objectTable->slotOf(stored, depHash(*stored));
        if (!QVASSERT(slot != nullptr)) continue;
        object->copyObjectContents(stored);
        *slot = object;
        delete stored;
    }
}

void TFlatList::deleteContainerStructure() {
    if (QVASSERT(m_objectTable != nullptr)) m_objectTable->clear();
}

void TFlatList::clearContainerStructure() {
    if (QVASSERT(m_objectTable != nullptr)) m_objectTable->clear();
}

void TFlatList::outputDepContainer(zostream*, TRepositoryBase*) const {
    // The text dump is not built yet.
    qvassert(__FILE__, __LINE__);
}

void TFlatList::removeSessionInstances() {
    std::vector<TDependency*> found;
    m_objectTable->forEach([&found](TDependency* object) {
        if (object->getInstanceId() != 0 && object->getObjectType() == kSessionType) found.push_back(object);
    });
    // Taken out by address and destroyed, as the graph does with its session instances.
    for (TDependency* object : found) {
        m_objectTable->remove(object, depHash(*object));
        delete object;
    }
}

void TFlatList::removeObjectsIn(const RWTPtrOrderedVector<TDependency>* list) {
    if (!QVASSERT(list != nullptr)) return;
    for (const TDependency* listed : *list) {
        if (!QVASSERT(listed != nullptr)) continue;
        TDependency* stored = findObject(listed);
        if (stored != nullptr) m_objectTable->remove(stored, depHash(*stored));
    }
}
