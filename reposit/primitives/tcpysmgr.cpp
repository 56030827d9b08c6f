/*
 * Tells a deep copy what becomes of an object (copied, replaced, reused and so on) and translates
 * between source objects and the objects made of them. The base manager gives neutral answers; the
 * default one treats objects as copied and records source and copy side by side in lists, with
 * hash indexes holding positions in them. The graph manager keeps its answers in the nodes of a
 * copy graph instead and finds them through the graph's hash, so its initialize must run before
 * look-ups. Pairs go in through setCopiedObject and are read back by the getters until
 * forgetCopiedObjects detaches the copies. The revert and mapping expansion managers build on
 * these two and override single answers.
 */
#include "reposit/primitives/tcpysmgr.h"

#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/transformations/twidget.h"

namespace {
// These repeat the values of TCopyGraphNode::eCopyOption, because node options are compared with
// them and returned as TCopyOption unconverted; a change there must be made here too. The enum's
// Skipped (2) has no constant here.
constexpr TCopyOption kUndecided = 1;
constexpr TCopyOption kCopied = 4;
constexpr TCopyOption kReplaced = 8;
constexpr TCopyOption kReused = 16;
constexpr TCopyOption kChosen = 32;
constexpr TCopyOption kAppended = 128;
// The engine's flag bits on a node; the graph's own traverse options lie below them.
constexpr uint32_t kEngineFlagBits = 0xFFF000;

// Whether getObjectList would list or report a node: the ordered traversal of a large graph costs
// far more than this pass, and a copy that replaces or reuses nothing would otherwise pay it for
// nothing.
bool anyNodeWith(const TCopyGraph& graph, TCopyOption option) {
    // The test must accept at least the nodes getObjectList cares about. A copied node without a
    // copy is passed over there, so it does not count here; under any other option such a node
    // does count, so that the assertion in getObjectList still gets to see it.
    for (const TCopyGraphNode* node : graph.getAllGraphNodes())
        if (node && node->getCopyOption() == option && (option != kCopied || node->getObjectCopy()))
            return true;
    return false;
}

bool isWidgetInstance(const TRepositObject* object) {
    return dynamic_cast<const TWidgetInstance*>(object) != nullptr;
}
// Must stay the type number that mapplets report: the expansion manager chooses by this number and
// only asserts that the class agrees.
constexpr uint32_t kTcpysmgrMappletType = 44;
// A table-like object other than a mapplet: reused as it is during an expansion.
bool isPlainTable(const TRepositObject* object) {
    // The cast comes first because it also turns away null, so getObjectType is never called on a
    // null object.
    return dynamic_cast<const TRepTable*>(object) != nullptr &&
           object->getObjectType() != kTcpysmgrMappletType;
}
}  // namespace

// ---- TDeepCopyStateManager ----

int TDeepCopyStateManager::initialize() {
    return 0;
}
void TDeepCopyStateManager::reset() {}
void TDeepCopyStateManager::getObjectsToCopy(RWTValOrderedVector<TRepositObject*>&) {
    REPOSIT_BASE_DEFAULT();
}
void TDeepCopyStateManager::getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>&) {}
void TDeepCopyStateManager::forgetCopiedObjects() {}
void TDeepCopyStateManager::getReplacedObjectList(RWTValOrderedVector<TRepositObject*>&) {}
void TDeepCopyStateManager::getReusedObjectList(RWTValOrderedVector<TRepositObject*>&) {}
TCopyOption TDeepCopyStateManager::getSrcObjectCopyOption(const TRepositObject*) {
    return kUndecided;
}
TCopyOption TDeepCopyStateManager::getTargetObjectCopyOption(const TRepositObject*) {
    return kUndecided;
}
TCopyOption TDeepCopyStateManager::getCopyOption(const TRepositObject*) {
    return kUndecided;
}
uint32_t TDeepCopyStateManager::getObjectSpecificFlags(TRepositObject*) {
    return 0;
}
int TDeepCopyStateManager::isGlobalReference(TRepositObject*) {
    return 0;
}
void TDeepCopyStateManager::setCopiedObject(TRepositObject*, TRepositObject*) {}
// Without merging, an object stands for itself. The cast only drops the const of the parameter, as
// callers get a mutable object back.
TRepositObject* TDeepCopyStateManager::getMergedSourceObject(const TRepositObject* object) const {
    return const_cast<TRepositObject*>(object);
}
TRepositObject* TDeepCopyStateManager::getCopiedObject(TRepositObject*) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepositObject* TDeepCopyStateManager::getReusedObject(TRepositObject*) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepositObject* TDeepCopyStateManager::getReplacedObject(TRepositObject*) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepositObject* TDeepCopyStateManager::getNewObject(TRepositObject*) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TRepositObject* TDeepCopyStateManager::getSourceObject(TRepositObject*, int*) {
    return nullptr;
}
TRepositObject* TDeepCopyStateManager::getSourceObjectFromTarget(TRepositObject*) {
    return nullptr;
}
void TDeepCopyStateManager::setObjectFlag(TRepositObject*, uint32_t) {}
int TDeepCopyStateManager::isObjectFlagSet(TRepositObject*, uint32_t) {
    return 0;
}
void TDeepCopyStateManager::resetObjectFlag(TRepositObject*, uint32_t) {}
// The two conversion results are left unwritten here, so a caller that wants to read them has to
// set them beforehand.
int TDeepCopyStateManager::shouldRemoveShortcut(const TRepositObject*, int*, int*) {
    return 0;
}

// ---- TDefaultCopyStateManager ----

TDefaultCopyStateManager::TDefaultCopyStateManager() = default;

TDefaultCopyStateManager::TDefaultCopyStateManager(const RWTValOrderedVector<TRepositObject*>& objectsToCopy)
    : m_objectsToCopy(objectsToCopy) {}

// Shared by the source, copy and flag indexes. kNone means the object is not filed, and callers
// must test for it before using the result as a list position.
size_t TDefaultCopyStateManager::positionIn(const std::unordered_map<const TRepositObject*, size_t>& index,
                                            const TRepositObject* object) {
    auto it = index.find(object);
    return it == index.end() ? kNone : it->second;
}

// The indexes hold positions in the lists, so both have to be emptied together; an index left
// behind would lead to places that are gone or belong to other objects. The list given at
// construction goes too, so getObjectsToCopy yields an empty list afterwards.
void TDefaultCopyStateManager::reset() {
    m_sourceObjects.clear();
    m_copiedObjects.clear();
    m_flaggedObjects.clear();
    m_objectFlags.clear();
    m_objectsToCopy.clear();
    m_sourceIndex.clear();
    m_copyIndex.clear();
    m_flagIndex.clear();
}

// Replaces what the caller's list held, whereas the graph manager's version appends to it.
void TDefaultCopyStateManager::getObjectsToCopy(RWTValOrderedVector<TRepositObject*>& objects) {
    objects = m_objectsToCopy;
}

void TDefaultCopyStateManager::getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies) {
    // A slot is null when its source was recorded without a copy or its copy has been forgotten.
    for (size_t i = 0; i < m_copiedObjects.entries(); ++i)
        if (m_copiedObjects[i]) copies.append(m_copiedObjects[i]);
}

void TDefaultCopyStateManager::forgetCopiedObjects() {
    // The sources stay listed, so that a later copy of the same source records its new copy in
    // the same place.
    for (size_t i = 0; i < m_copiedObjects.entries(); ++i) m_copiedObjects[i] = nullptr;
    // Every slot is null by now, so no entry of this index could still be right. The source index
    // stays, since the sources keep their positions.
    m_copyIndex.clear();
}

TCopyOption TDefaultCopyStateManager::getSrcObjectCopyOption(const TRepositObject*) {
    return kCopied;
}
TCopyOption TDefaultCopyStateManager::getTargetObjectCopyOption(const TRepositObject*) {
    return kCopied;
}
TCopyOption TDefaultCopyStateManager::getCopyOption(const TRepositObject*) {
    return kCopied;
}

// Records a pair, or gives a known source a new copy in its old place. For example, recording S
// with A as the first pair files both at position 0; recording S with B later removes A from the
// copy index, puts B in slot 0 and files B at 0, so the lists do not grow.
void TDefaultCopyStateManager::setCopiedObject(TRepositObject* source, TRepositObject* copy) {
    if (!QVASSERT(source)) return;
    const size_t at = positionIn(m_sourceIndex, source);
    if (at == kNone) {
        QVASSERT(m_sourceObjects.entries() == m_copiedObjects.entries());
        // The count is read before the appends, so it is the position the pair is about to take:
        // with three pairs recorded the new one is filed at 3. Appending first would file it one
        // too far.
        m_sourceIndex.emplace(source, m_sourceObjects.entries());
        // A null copy still takes a slot, which keeps the two lists parallel, but is not indexed.
        if (copy) m_copyIndex.emplace(copy, m_copiedObjects.entries());
        m_sourceObjects.append(source);
        m_copiedObjects.append(copy);
        return;
    }
    if (!QVASSERT(at < m_copiedObjects.entries())) return;
    TRepositObject* old = m_copiedObjects[at];
    if (old) {
        auto it = m_copyIndex.find(old);
        // The same copy may have been recorded for two sources, and the index then names the first
        // position only. The entry is removed only if it leads to this slot, so that changing the
        // second source does not lose the first one's entry.
        if (it != m_copyIndex.end() && it->second == at) m_copyIndex.erase(it);
    }
    m_copiedObjects[at] = copy;
    // emplace leaves an existing entry alone, so a copy already filed for another source keeps
    // leading to that source.
    if (copy) m_copyIndex.emplace(copy, at);
}

// Null can mean that the object was never recorded, was recorded without a copy, or had its copy
// forgotten; callers cannot tell these apart.
TRepositObject* TDefaultCopyStateManager::getCopiedObject(TRepositObject* object) {
    if (!QVASSERT(object)) return nullptr;
    const size_t at = positionIn(m_sourceIndex, object);
    if (at == kNone || !QVASSERT(at < m_copiedObjects.entries())) return nullptr;
    return m_copiedObjects[at];
}

TRepositObject* TDefaultCopyStateManager::getNewObject(TRepositObject* object) {
    // Through the manager's own answer: a manager that reuses objects in place (the mapplet
    // expansion's) names the object itself as its new one.
    return getCopiedObject(object);
}

TRepositObject* TDefaultCopyStateManager::getSourceObject(TRepositObject* object, int* isReplaced) {
    // Cleared before anything can return, so the caller reads a defined value even when the
    // look-up fails. This manager never reports a replacement.
    if (isReplaced) *isReplaced = 0;
    if (!QVASSERT(object)) return nullptr;
    const size_t at = positionIn(m_copyIndex, object);
    if (at == kNone || !QVASSERT(at < m_sourceObjects.entries())) return nullptr;
    return m_sourceObjects[at];
}

TRepositObject* TDefaultCopyStateManager::getSourceObjectFromTarget(TRepositObject* object) {
    // The qualified call bypasses overrides of getSourceObject, so this stays a look-up from copy
    // to source in the recorded pairs, whatever a derived manager answers there.
    return TDefaultCopyStateManager::getSourceObject(object, nullptr);
}

// Does nothing for an object already listed, so its flags survive. As with the copy lists, the
// position is taken before the appends, and the flag word is appended in step with the object.
void TDefaultCopyStateManager::addObject(TRepositObject* object) {
    if (positionIn(m_flagIndex, object) != kNone) return;
    QVASSERT(m_flaggedObjects.entries() == m_objectFlags.entries());
    m_flagIndex.emplace(object, m_flaggedObjects.entries());
    m_flaggedObjects.append(object);
    m_objectFlags.append(0);
}

void TDefaultCopyStateManager::setObjectFlag(TRepositObject* object, uint32_t flags) {
    addObject(object);
    const size_t at = positionIn(m_flagIndex, object);
    // Flags accumulate: setting 0x1 and then 0x4 leaves 0x5.
    if (QVASSERT(at < m_objectFlags.entries())) m_objectFlags[at] |= flags;
}

// Answers 1 when at least one of the given bits is set, not only when all are. Asking does not add
// the object to the list.
int TDefaultCopyStateManager::isObjectFlagSet(TRepositObject* object, uint32_t flags) {
    const size_t at = positionIn(m_flagIndex, object);
    if (at == kNone) return 0;
    if (!QVASSERT(m_flaggedObjects.entries() == m_objectFlags.entries())) return 0;
    return (m_objectFlags[at] & flags) ? 1 : 0;
}

// ---- TGraphCopyStateManager ----

TGraphCopyStateManager::TGraphCopyStateManager(TCopyGraph* graph) : m_copyGraph(graph) {
    QVASSERT(graph);
}

// The common way into the graph for the answers below. The mode matters: one object can be known
// as the source of a node or as the copy held by a node, and some callers must accept only one of
// these. Null means that no node was found or there is no graph.
TCopyGraphNode* TGraphCopyStateManager::findNode(const TRepositObject* object,
                                                 TCopyGraph::eFindOption mode) const {
    if (!QVASSERT(m_copyGraph)) return nullptr;
    return m_copyGraph->findNodeByHash(object, mode);
}

// The answer for an object without a node. A reusable object that is not a widget instance needs a
// decision of its own, so it stays undecided; anything else counts as copied. The object must not
// be null, which callers check first.
TCopyOption TGraphCopyStateManager::fallbackOption(const TRepositObject* object) {
    return object->isReusable() && !isWidgetInstance(object) ? kUndecided : kCopied;
}

int TGraphCopyStateManager::initialize() {
    if (!QVASSERT(m_copyGraph)) return 0;
    // Look-ups go through this hash, so it has to exist before the first question is asked.
    m_copyGraph->buildGraphHash();
    reset();
    return 0;
}

// Clears only the engine's bits and leaves copies, options and the graph's lower traverse bits as
// they are: a node holding 0x1004 is left with 0x004. The lower bits must stay because the graph
// tracks them in its visit lists, which this does not touch.
void TGraphCopyStateManager::reset() {
    if (!QVASSERT(m_copyGraph)) return;
    // Every node, in no order: a flag set through an object that a merged member stands for is as
    // stale as one on the member copied, and clearing needs no ordered walk.
    for (TCopyGraphNode* node : m_copyGraph->getAllGraphNodes())
        if (node) node->unSetTraverseOption(kEngineFlagBits);
}

// Only roots are listed, not what they bring along, and objects are appended to what the list
// already holds. Undecided and skipped roots are left out.
void TGraphCopyStateManager::getObjectsToCopy(RWTValOrderedVector<TRepositObject*>& objects) {
    if (!QVASSERT(m_copyGraph)) return;
    for (TCopyGraphNode* node : m_copyGraph->getRootGraphNodes()) {
        if (!QVASSERT(node)) continue;
        const TCopyOption option = node->getCopyOption();
        if (option != kCopied && option != kReplaced && option != kAppended && option != kReused &&
            option != kChosen)
            continue;
        if (QVASSERT(node->getObject())) objects.append(node->getObject());
    }
}

// Appends the copies held by nodes of one option, in the graph's copy order. The unordered check
// comes first to avoid the ordered traversal when there is nothing to list.
void TGraphCopyStateManager::getObjectList(RWTPtrOrderedVector<TRepositObject>& copies, TCopyOption option) {
    if (!QVASSERT(m_copyGraph) || !anyNodeWith(*m_copyGraph, option)) return;
    TCopyNodeList nodes(10);
    m_copyGraph->traverseOrderedGraph(nodes);
    for (TCopyGraphNode* node : nodes) {
        if (!node || node->getCopyOption() != option) continue;
        // A copied node may rightly have no copy, before it is made or after it is forgotten, so
        // it is passed over quietly. A node of another option is expected to name its object
        // already, hence the assertion.
        if (option == kCopied) {
            if (node->getObjectCopy()) copies.append(node->getObjectCopy());
        } else if (QVASSERT(node->getObjectCopy())) {
            copies.append(node->getObjectCopy());
        }
    }
}

// The same selection as the overload above, for the other list type; a change to the rule belongs
// in both and in anyNodeWith.
void TGraphCopyStateManager::getObjectList(RWTValOrderedVector<TRepositObject*>& objects,
                                           TCopyOption option) {
    if (!QVASSERT(m_copyGraph) || !anyNodeWith(*m_copyGraph, option)) return;
    TCopyNodeList nodes(10);
    m_copyGraph->traverseOrderedGraph(nodes);
    for (TCopyGraphNode* node : nodes) {
        if (!node || node->getCopyOption() != option) continue;
        if (option == kCopied) {
            if (node->getObjectCopy()) objects.append(node->getObjectCopy());
        } else if (QVASSERT(node->getObjectCopy())) {
            objects.append(node->getObjectCopy());
        }
    }
}

void TGraphCopyStateManager::getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies) {
    getObjectList(copies, kCopied);
}
// The nodes keep their copied option, so a later setCopiedObject can give them new copies.
// Dropping a copy also clears it from the nodes merged with that node, so the test for a copy
// passes over those when the loop reaches them.
void TGraphCopyStateManager::forgetCopiedObjects() {
    if (!QVASSERT(m_copyGraph)) return;
    // Only the copies this copy made go; replaced and reused nodes name objects of the target.
    for (TCopyGraphNode* node : m_copyGraph->getAllGraphNodes())
        if (node && node->getCopyOption() == kCopied && node->getObjectCopy())
            m_copyGraph->dropObjectCopy(node);
}

void TGraphCopyStateManager::getReplacedObjectList(RWTValOrderedVector<TRepositObject*>& objects) {
    getObjectList(objects, kReplaced);
}
void TGraphCopyStateManager::getReusedObjectList(RWTValOrderedVector<TRepositObject*>& objects) {
    getObjectList(objects, kReused);
}

// For merged nodes, this can be another member's object, the one chosen to be copied for the
// group. An object that is not a source in the graph, or a manager without a graph, gives the
// object itself.
TRepositObject* TGraphCopyStateManager::getMergedSourceObject(const TRepositObject* object) const {
    TCopyGraphNode* node =
        m_copyGraph ? m_copyGraph->findNodeByHash(object, TCopyGraph::FindSourceObject) : nullptr;
    return node ? node->getObjectToCopy() : const_cast<TRepositObject*>(object);
}

// Looks at sources only, so an object known merely as somebody's copy is treated as having no
// node.
TCopyOption TGraphCopyStateManager::getSrcObjectCopyOption(const TRepositObject* object) {
    if (!QVASSERT(object)) return kUndecided;
    if (TCopyGraphNode* node = findNode(object, TCopyGraph::FindSourceObject)) return node->getCopyOption();
    // A reusable object the graph does not know as a source was left out of the copy's plan.
    QVASSERT(!(object->isReusable() && !isWidgetInstance(object)));
    return kCopied;
}

// The counterpart for the target side: only a node holding the object as its copy counts, and an
// object known just as a source gets the fallback answer.
TCopyOption TGraphCopyStateManager::getTargetObjectCopyOption(const TRepositObject* object) {
    if (!QVASSERT(object)) return kUndecided;
    if (TCopyGraphNode* node = findNode(object, TCopyGraph::FindObjectCopy)) return node->getCopyOption();
    return fallbackOption(object);
}

TCopyOption TGraphCopyStateManager::getCopyOption(const TRepositObject* object) {
    if (!QVASSERT(object)) return kUndecided;
    if (TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst)) return node->getCopyOption();
    return fallbackOption(object);
}

// Zero stands both for a node without flags and for an object the graph does not know.
uint32_t TGraphCopyStateManager::getObjectSpecificFlags(TRepositObject* object) {
    if (!QVASSERT(object)) return 0;
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node ? node->getCopyFlags() : 0;
}

int TGraphCopyStateManager::isGlobalReference(TRepositObject* object) {
    if (!QVASSERT(object)) return 0;
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node ? node->isGlobalReference() : 0;
}

void TGraphCopyStateManager::setCopiedObject(TRepositObject* source, TRepositObject* copy) {
    TCopyGraphNode* node = findNode(source, TCopyGraph::FindFirst);
    // A source that the graph does not know is ignored, and its copy is not recorded anywhere.
    if (!node) return;
    QVASSERT(node->getCopyOption() == kCopied);
    // The 0 leaves the hash alone in this call; the next line files the node instead. Without that
    // step, a look-up by the copy, such as getSourceObjectFromTarget, would not find the node.
    node->setObjectCopy(copy, 0);
    m_copyGraph->addToHash(node);
}

// This getter and the two after it answer only for their own option, while getNewObject ignores
// the option. For a replaced node holding T, getReplacedObject and getNewObject give T, and the
// copied and reused getters give null.
TRepositObject* TGraphCopyStateManager::getCopiedObject(TRepositObject* object) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node && node->getCopyOption() == kCopied ? node->getObjectCopy() : nullptr;
}
TRepositObject* TGraphCopyStateManager::getReplacedObject(TRepositObject* object) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node && node->getCopyOption() == kReplaced ? node->getObjectCopy() : nullptr;
}
TRepositObject* TGraphCopyStateManager::getReusedObject(TRepositObject* object) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node && node->getCopyOption() == kReused ? node->getObjectCopy() : nullptr;
}
TRepositObject* TGraphCopyStateManager::getNewObject(TRepositObject* object) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node ? node->getObjectCopy() : nullptr;
}

// isReplaced is written only for a replaced node, so the caller has to set it to 0 beforehand,
// unlike with the default manager, which clears it.
TRepositObject* TGraphCopyStateManager::getSourceObject(TRepositObject* object, int* isReplaced) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    if (!node) return nullptr;
    if (node->getCopyOption() == kReplaced && isReplaced) *isReplaced = 1;
    return node->getObject();
}

TRepositObject* TGraphCopyStateManager::getSourceObjectFromTarget(TRepositObject* object) {
    // Searching by copy only keeps a source object from being answered with itself.
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindObjectCopy);
    return node ? node->getObject() : nullptr;
}

// The flag sits on the node, so it is shared by the objects that lead to that node. Flags should
// lie within kEngineFlagBits: reset clears no others, and the lower bits belong to the graph's
// walks. An object without a node is ignored.
void TGraphCopyStateManager::setObjectFlag(TRepositObject* object, uint32_t flags) {
    if (!QVASSERT(object)) return;
    if (TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst)) node->setTraverseOption(flags);
}

int TGraphCopyStateManager::isObjectFlagSet(TRepositObject* object, uint32_t flags) {
    if (!QVASSERT(object)) return 0;
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    return node && node->hasTraverseOption(flags) ? 1 : 0;
}

void TGraphCopyStateManager::resetObjectFlag(TRepositObject* object, uint32_t flags) {
    if (!QVASSERT(object)) return;
    if (TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst)) node->unSetTraverseOption(flags);
}

// A null object or one without a node answers 1, remove the shortcut, and leaves both conversion
// results unwritten; callers should set those beforehand. The base call changes nothing.
int TGraphCopyStateManager::shouldRemoveShortcut(const TRepositObject* object, int* convertToGlobal,
                                                 int* convertToLocal) {
    TDeepCopyStateManager::shouldRemoveShortcut(object, convertToGlobal, convertToLocal);
    if (!QVASSERT(object)) return 1;
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    if (!QVASSERT(node)) return 1;
    if (convertToGlobal) *convertToGlobal = node->convertToGlobal();
    if (convertToLocal) *convertToLocal = node->convertToLocal();
    return node->removeShortcut();
}

// ---- TRevertStateManager ----

TRevertStateManager::TRevertStateManager(TCopyGraph* graph, int copyAsNew)
    : TGraphCopyStateManager(graph), m_copyAsNew(copyAsNew) {}

// One answer for the whole revert, fixed at construction: the nodes' own options are not
// consulted, here or in getCopyOption.
TCopyOption TRevertStateManager::getTargetObjectCopyOption(const TRepositObject*) {
    return m_copyAsNew ? kCopied : kReplaced;
}
TCopyOption TRevertStateManager::getCopyOption(const TRepositObject*) {
    return m_copyAsNew ? kCopied : kReplaced;
}
// Hides any object the node may hold, so a caller is never pointed to a new object during a
// revert.
TRepositObject* TRevertStateManager::getNewObject(TRepositObject*) {
    return nullptr;
}

// ---- TExpandMappingStateManager ----

TCopyOption TExpandMappingStateManager::getCopyOption(const TRepositObject* object) {
    if (!QVASSERT(object)) return kUndecided;
    // Widget instances are tested first, so their type number plays no part. Of the rest, only
    // mapplets are copied; everything else is reused where it is.
    if (isWidgetInstance(object)) return kCopied;
    if (object->getObjectType() != kTcpysmgrMappletType) return kReused;
    QVASSERT(dynamic_cast<const TMappletWidget*>(object) != nullptr);
    return kCopied;
}

TRepositObject* TExpandMappingStateManager::getCopiedObject(TRepositObject* object) {
    // A plain table is reused in place and so counts as its own copy without having been recorded.
    // getNewObject goes through this method and gives the same answer. Null is no plain table and
    // falls through to the default manager's assertion.
    if (isPlainTable(object)) return object;
    return TDefaultCopyStateManager::getCopiedObject(object);
}

TRepositObject* TExpandMappingStateManager::getSourceObject(TRepositObject* object, int* isReplaced) {
    if (isReplaced) *isReplaced = 0;
    // Reuse in place also makes a plain table its own source.
    if (isPlainTable(object)) return object;
    return TDefaultCopyStateManager::getCopiedObject(object);
}

// A widget instance whose mapping is a mapplet answers 0 even when the flag was set on it; the
// stored flag itself is not changed. Instances without a mapping or in an ordinary one, and
// objects of other kinds, get the default manager's answer.
int TExpandMappingStateManager::isObjectFlagSet(TRepositObject* object, uint32_t flags) {
    if (auto* instance = dynamic_cast<TWidgetInstance*>(object)) {
        TLoaderMapping* mapping = instance->getMapping();
        if (mapping && mapping->isMapplet() && TDefaultCopyStateManager::isObjectFlagSet(object, flags))
            return 0;
    }
    return TDefaultCopyStateManager::isObjectFlagSet(object, flags);
}
