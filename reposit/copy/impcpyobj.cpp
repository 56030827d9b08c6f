/*
 * Adapts the graph-based object copy to an import, where a graph node may hold either a repository
 * object or a lookup entry standing for the object it built. The graph and state manager classes
 * let a caller ask with either form and get a fitting answer. TImportDeepCopy then copies the
 * objects, assigns ids and fixes references, and frees what it made if a step fails.
 * TImportCopyObjects decides for each node, level by level and without asking a person, whether it
 * is copied, replaced, reused, renamed or skipped. The copy reads the options that these decisions
 * leave in the nodes.
 */
#include "reposit/copy/impcpyobj.h"

#include <algorithm>
#include <unordered_set>

#include "reposit/copy/tcopyhlp.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/robjects.h"

namespace {

constexpr uint32_t kImpcpyServerType = 41;
constexpr uint32_t kImpcpyRenameListConflict = 64;
// The two flags of a conflict whose proposed resolution has not been applied; they are cleared
// together once it has been.
constexpr uint32_t kImpcpyPendingFlags = TCopyConflict::FlagDefaultProposed | TCopyConflict::FlagNoDefault;
constexpr uint32_t kImpcpyReuseDependentsFlag = 0x2000;

// Null for a null pointer and for an object that is not an entry, so callers can use the result as
// their type test. The const_cast lets const queries share this helper.
TLookupObject* impcpyLookup(const TRepositObject* object) {
    return dynamic_cast<TLookupObject*>(const_cast<TRepositObject*>(object));
}

// The answer for a caller that asked about a repository object is a repository object: an entry
// found for it stands for its built object.
TRepositObject* impcpyUnwrap(const TRepositObject* asked, TRepositObject* answer) {
    // A caller that asked with an entry gets the node's answer as it is, entry or not.
    if (answer == nullptr || impcpyLookup(asked) != nullptr) return answer;
    if (TLookupObject* entry = impcpyLookup(answer)) return entry->getObject();
    return answer;
}

}  // namespace

// ---- TImportCopyGraph ----

int TImportCopyGraph::matchesForImport(TCopyGraphNode* node, const TRepositObject* object,
                                       eFindOption option) {
    if (node == nullptr) return 0;
    // Copies are compared by pointer alone; entries play no part on the target side.
    if (option == FindObjectCopy) return node->getObjectCopy() == object ? 1 : 0;
    // Any other option matches nothing, so removeFromHash() called with FindFirst removes no node.
    if (option != FindSourceObject) return 0;
    TRepositObject* toCopy = node->getObjectToCopy();
    if (toCopy == object) return 1;
    // Decides for good once the node holds an entry: two different entries do not match, even if
    // both built the same object. The next test covers the reverse case, where the node holds the
    // object and the caller asks with its entry.
    if (TLookupObject* entry = impcpyLookup(toCopy)) return entry->getObject() == object ? 1 : 0;
    if (TLookupObject* asked = impcpyLookup(object)) return asked->getObject() == toCopy ? 1 : 0;
    return 0;
}

TCopyGraphNode* TImportCopyGraph::findNodeByHash(const TRepositObject* object, eFindOption option) {
    if (!QVASSERT(object)) return nullptr;
    TCopyNodeList* nodes = findNodesByHash(object);
    if (nodes == nullptr) return nullptr;
    // Takes the head of the list without comparing it with object. This needs a list that is not
    // empty, which is why removeFromHash() removes the key along with its last node.
    if (option == FindFirst) return (*nodes)[0];
    for (TCopyGraphNode* node : *nodes)
        if (matchesForImport(node, object, option)) return node;
    return nullptr;
}

void TImportCopyGraph::removeFromHash(const TRepositObject* object, eFindOption option) {
    TCopyGraphHash* hash = getGraphHash();
    if (!QVASSERT(object) || !QVASSERT(hash)) return;
    TCopyNodeList* nodes = hash->find(object);
    if (nodes == nullptr) return;
    // The nodes to keep are gathered first, so that the list is not changed while it is being
    // walked. If one of three nodes matches, kept holds the other two in their old order.
    TCopyNodeList kept(nodes->entries());
    for (TCopyGraphNode* node : *nodes)
        if (!matchesForImport(node, object, option)) kept.append(node);
    if (kept.entries() == nodes->entries()) return;
    if (kept.isEmpty()) {
        hash->remove(object);
        return;
    }
    // Refilled in place, so the hash goes on using the same list object under this key.
    nodes->clear();
    for (TCopyGraphNode* node : kept) nodes->append(node);
}

// ---- TImportCopyStateManager ----

int TImportCopyStateManager::isServerOrConnection(const TRepositObject* object) {
    if (object == nullptr) return 0;
    const uint32_t type = object->getObjectType();
    // The conditional applies to the whole of the || expression, so either test gives 1.
    return type == kImpcpyServerType || TCopyObjectHelper::isConnectionType(type) ? 1 : 0;
}

int TImportCopyStateManager::initialize() {
    return TGraphCopyStateManager::initialize();
}

TCopyOption TImportCopyStateManager::getTargetObjectCopyOption(const TRepositObject* object) {
    // Servers and connections are reused without a look at the graph. This answer and those of
    // getCopyOption(), getReusedObject() and getNewObject() belong together: the option says
    // reused, and the object to use is the one passed in. Changing one of them alone would make
    // them contradict each other.
    if (isServerOrConnection(object)) return TDeepCopy::OptReused;
    return TGraphCopyStateManager::getTargetObjectCopyOption(object);
}

TCopyOption TImportCopyStateManager::getCopyOption(const TRepositObject* object) {
    if (isServerOrConnection(object)) return TDeepCopy::OptReused;
    return TGraphCopyStateManager::getCopyOption(object);
}

TRepositObject* TImportCopyStateManager::getReusedObject(TRepositObject* object) {
    if (isServerOrConnection(object)) return object;
    return TGraphCopyStateManager::getReusedObject(object);
}

TRepositObject* TImportCopyStateManager::getNewObject(TRepositObject* object) {
    if (isServerOrConnection(object)) return object;
    return TGraphCopyStateManager::getNewObject(object);
}

TRepositObject* TImportCopyStateManager::getMergedSourceObject(const TRepositObject* object) const {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindSourceObject);
    // An object without a node counts as its own source, so the result is the object itself and
    // not null.
    return impcpyUnwrap(object, node ? node->getObjectToCopy() : const_cast<TRepositObject*>(object));
}

TRepositObject* TImportCopyStateManager::getSourceObject(TRepositObject* object, int* isReplaced) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindFirst);
    if (node == nullptr) return nullptr;
    // Only ever set to 1, so the caller has to start it at 0.
    if (isReplaced != nullptr && node->getCopyOption() == TCopyGraphNode::Replaced) *isReplaced = 1;
    return impcpyUnwrap(object, node->getObject());
}

TRepositObject* TImportCopyStateManager::getSourceObjectFromTarget(TRepositObject* object) {
    TCopyGraphNode* node = findNode(object, TCopyGraph::FindObjectCopy);
    // Null means that no node has this object as its copy. If the result equals the object passed
    // in, the object was copied in place, a case copy() depends on when it cleans up.
    return node ? impcpyUnwrap(object, node->getObject()) : nullptr;
}

void TImportCopyStateManager::setObjectFlag(TRepositObject* object, uint32_t flags) {
    // The flag goes to the node found for the entry and then to the one found for its built
    // object, so that a later query sees it whichever form it asks with. resetObjectFlag() has to
    // mirror both steps.
    TGraphCopyStateManager::setObjectFlag(object, flags);
    TLookupObject* entry = impcpyLookup(object);
    if (entry == nullptr || entry->getObject() == nullptr) return;
    if (TCopyGraphNode* node = findNode(entry->getObject(), TCopyGraph::FindFirst))
        node->setTraverseOption(flags);
}

void TImportCopyStateManager::resetObjectFlag(TRepositObject* object, uint32_t flags) {
    TGraphCopyStateManager::resetObjectFlag(object, flags);
    TLookupObject* entry = impcpyLookup(object);
    if (entry == nullptr || entry->getObject() == nullptr) return;
    if (TCopyGraphNode* node = findNode(entry->getObject(), TCopyGraph::FindFirst))
        node->unSetTraverseOption(flags);
}

void TImportCopyStateManager::collectNodes(const RWTValOrderedVector<TRepositObject*>& objects,
                                           TCopyNodeList& sorted) {
    // Several objects can lead to one node, and subtrees can overlap. The set lets each node into
    // the sorted list once, so its copy is not handed out twice.
    std::unordered_set<const TCopyGraphNode*> listed;
    auto add = [&](TCopyGraphNode* node) {
        if (node != nullptr && listed.insert(node).second) TCopyGraph::insertOrdered(sorted, node);
    };
    for (TRepositObject* object : objects) {
        if (!QVASSERT(object)) continue;
        TCopyGraphNode* node = findNode(object, TCopyGraph::FindSourceObject);
        if (!QVASSERT(node)) continue;
        TLookupObject* entry = impcpyLookup(object);
        // For an entry whose shortcut is to be converted, the nodes below it are listed as well,
        // since they are not necessarily among the objects passed in.
        if (entry != nullptr && entry->isOptionset(TLookupObject::eLkupConvertShortcut)) {
            TCopyNodeList subtree(16);
            node->traverseOrderedNode(subtree);
            add(node);
            for (TCopyGraphNode* below : subtree) add(below);
        } else {
            add(node);
        }
    }
}

void TImportCopyStateManager::getObjectList(const RWTValOrderedVector<TRepositObject*>& objects,
                                            RWTValOrderedVector<TRepositObject*>& out, TCopyOption option) {
    // One more than the number of objects, so the initial capacity is not zero for an empty list.
    TCopyNodeList sorted(objects.entries() + 1);
    collectNodes(objects, sorted);
    // Appends to out without clearing it. Nodes that have the wanted option but no copy yet are
    // passed over.
    for (TCopyGraphNode* node : sorted)
        if (node->getCopyOption() == option && node->getObjectCopy() != nullptr)
            out.append(node->getObjectCopy());
}

void TImportCopyStateManager::getObjectList(const RWTValOrderedVector<TRepositObject*>& objects,
                                            RWTPtrOrderedVector<TRepositObject>& out, TCopyOption option) {
    TCopyNodeList sorted(objects.entries() + 1);
    collectNodes(objects, sorted);
    for (TCopyGraphNode* node : sorted)
        if (node->getCopyOption() == option && node->getObjectCopy() != nullptr)
            out.append(node->getObjectCopy());
}

// ---- TImportDeepCopy ----

void TImportDeepCopy::setCopyGraph(TCopyGraph* graph) {
    // The manager belongs to this object and is replaced with each graph. A null graph just drops
    // it, after which copy() returns 0 until another graph is set.
    delete m_stateManager;
    m_stateManager = nullptr;
    if (graph == nullptr) return;
    m_stateManager = new TImportCopyStateManager(graph);
    m_sourceRepository = graph->getRepCopyFrom();
    m_targetRepository = graph->getRepCopyTo();
    m_globalTargetRepository = graph->getGlobalRepCopyTo();
    // Comes last, when the manager and the three repositories of the new graph are in place.
    initCopy();
}

void TImportDeepCopy::reset() {
    delete m_stateManager;
    // Nulled before the base class resets, so that no pointer to the deleted manager is left for
    // it to find.
    m_stateManager = nullptr;
    TDeepCopy::reset();
}

TCopyIDMapHash* TImportDeepCopy::getCurrentObjectIDList() {
    // The ids one list of entries records are rekeyed by their new ids once the list is copied,
    // so that the next list (the objects after the mappings) finds what the first one made.
    return currentPassList();
}

int TImportDeepCopy::countIds(TRepositObject* object, const TRepositObject* source, int findSource,
                              int shallow, int convertToGlobal, int convertToLocal) {
    const TRepositObject* from = source;
    // Ids are counted on the object an entry built, not on the entry itself.
    if (TLookupObject* entry = impcpyLookup(source)) from = entry->getObject();
    return TDeepCopy::countIds(object, from, findSource, shallow, convertToGlobal, convertToLocal);
}

int TImportDeepCopy::replaceObject(TRepositObject* source, TRepositObject* target, uint32_t flags,
                                   int setModified) {
    if (TLookupObject* entry = impcpyLookup(source)) {
        source = entry->getObject();
        if (!QVASSERT(source)) return 0;
    }
    // Called with the built object instead of the entry, and before the base class carries out the
    // replacement on target.
    TCopyObjectHelper::setInvalidateFlags(source, target);
    return TDeepCopy::replaceObject(source, target, flags, this, setModified);
}

// Works in two phases: first each object with a suitable option is processed, then shortcuts and
// ids are settled over all the copies together. Returns 1 on success and 0 if a step fails.
int TImportDeepCopy::copy(const RWTValOrderedVector<TRepositObject*>& objects) {
    auto* manager = dynamic_cast<TImportCopyStateManager*>(m_stateManager);
    if (!QVASSERT(manager)) return 0;
    const uint32_t options = getGlobalCopyOptions();
    RWTValOrderedVector<TRepositObject*> newObjects(objects.entries() + 1);
    std::unordered_set<const TRepositObject*> listedNew;
    for (TRepositObject* object : objects) {
        if (!QVASSERT(object)) continue;
        const uint32_t option = manager->getCopyOption(object);
        // Objects with any other option, such as skipped ones, take no part and are not an error.
        if (option != OptCopied && option != OptReplaced && option != OptReused && option != OptChosen &&
            option != OptAppended)
            continue;
        int failed = 0;
        TRepositObject* result = processObject(object, options, &failed);
        if (result == nullptr) {
            // A null result with failed set costs only this object, and the loop goes on. A null
            // result without it ends the whole copy.
            if (failed) continue;
            clearCopy();
            return 0;
        }
        // Two source objects may give the same result; listing it once keeps fixShortcuts() from
        // getting it twice.
        if (option == OptCopied && listedNew.insert(result).second) newObjects.append(result);
    }
    RWTPtrOrderedVector<TRepositObject> copied(newObjects.entries() + 1);
    // Read from the nodes rather than from newObjects, so it also holds the copies below converted
    // shortcuts.
    manager->getObjectList(objects, copied, OptCopied);
    int ok = fixShortcuts(newObjects);
    // New ids are assigned before either fixIds() call, so the references in replaced and copied
    // objects are fixed when those ids are known. Each step runs only if the one before it
    // succeeded.
    if (ok) ok = assignNewIds(copied);
    if (ok) {
        RWTValOrderedVector<TRepositObject*> replaced(16);
        manager->getObjectList(objects, replaced, OptReplaced);
        ok = fixIds(replaced);
    }
    if (ok) ok = fixIds(copied);
    if (!ok) {
        // The import copies its own objects in place: such a copy is the object an entry built,
        // which its import folder cache holds and frees. Only what this copy made is freed here.
        RWTPtrOrderedVector<TRepositObject> made(copied.entries() + 1);
        // For copies A and B with sources A and S, only B is freed. This has to be worked out
        // before forgetCopiedObjects(), because the search goes through the copies named in the
        // nodes.
        for (TRepositObject* copy : copied)
            if (manager->getSourceObjectFromTarget(copy) != copy) made.append(copy);
        copied.clear();
        // The nodes must not name the freed copies.
        manager->forgetCopiedObjects();
        made.clearAndDestroy();
        return 0;
    }
    copied.clear();
    // Reached only on success, so a failed copy does not rekey the ids it recorded.
    rekeyCurrentIds();
    return 1;
}

// ---- TImportCopyObjects ----

void TImportCopyObjects::initializeToCopy() {
    TCopyObjects::initializeToCopy();
    if (QVASSERT(getCopyGraph())) getCopyGraph()->setExpandOption(TCopyGraph::ExpandReusableWidgets);
}

int TImportCopyObjects::compareConflicts() {
    QVASSERT(getRunMode() == RunUnattended);
    return resolveAllConflicts();
}

void TImportCopyObjects::writeMessage(int number, const QvUString& argument) {
    zostream* stream = getOutputStream();
    // Without an output stream the message is dropped; the result of the calling method does not
    // depend on it.
    if (stream == nullptr) return;
    *stream << QvUString::format(qvGetMsg(number).c_str(), argument.c_str()) << endl;
}

// Returns 1 when each placed node is settled, or when there is no graph, and 0 at the first node
// that stays open. Levels are taken in ascending order, so a node is decided after those of the
// levels below its own number.
int TImportCopyObjects::resolveAllConflicts() {
    TCopyGraph* graph = getCopyGraph();
    if (graph == nullptr) return 1;
    TCopyNodeList leaves(16);
    if (getAllLeafNodes(leaves) != 0) preProcessLeafNodes(leaves);

    // The nodes by level, in graph order, so that each level is one pass.
    const TCopyNodeList& all = graph->getAllGraphNodes();
    uint32_t maxLevel = 0;
    for (TCopyGraphNode* node : all)
        if (node != nullptr && node->getMinCopyLevel() != TCopyGraphNode::kUnplaced)
            maxLevel = std::max(maxLevel, node->getMinCopyLevel());
    // With nodes at levels 0, 0 and 2, maxLevel is 2 and three lists are made, the middle one
    // empty. Unplaced nodes do not count towards the maximum.
    std::vector<TCopyNodeList> levels(static_cast<size_t>(maxLevel) + 1);
    for (TCopyGraphNode* node : all)
        if (node != nullptr && node->getMinCopyLevel() <= maxLevel)
            levels[node->getMinCopyLevel()].append(node);

    TCopyNodeList lookUp(20);
    for (TCopyNodeList& level : levels) {
        for (TCopyGraphNode* node : level)
            if (node->getCopyOption() == TCopyGraphNode::Undecided) lookUp.append(node);
        // Unfound target ids would resolve as new objects beside the ones the target has.
        if (multiFindObjectId(lookUp) != 0) return 0;
        // The first attempt may leave a proposed resolution pending. That is applied, and the
        // second attempt tells whether it settled the node; if not, message 32306 names the object
        // and the run ends.
        for (TCopyGraphNode* node : level) {
            if (resolveConflict(node, 1)) continue;
            applyPendingResolution(node);
            if (resolveConflict(node, 1)) continue;
            writeMessage(32306, node->getObject() ? node->getObject()->getDispName() : QvUString());
            return 0;
        }
        // Checked once the whole level is decided, since the skipped nodes are not known before
        // that.
        if (!verifySkipNodes(level)) return 0;
    }
    return 1;
}

TCopyConflict* TImportCopyObjects::pendingConflict(TCopyGraphNode* node) {
    // A conflict found under NewObject takes precedence; ExistingObject is tried only if there is
    // none.
    TCopyConflict* conflict = findConflictObject(node, TCopyConflict::NewObject);
    return conflict != nullptr ? conflict : findConflictObject(node, TCopyConflict::ExistingObject);
}

// Returns 1 on every path, also when the action fails. The outcome shows in the conflict and the
// node, which resolveAllConflicts() examines by calling resolveConflict() again.
int TImportCopyObjects::applyPendingResolution(TCopyGraphNode* node) {
    if (!QVASSERT(node)) return 1;
    TCopyConflict* conflict = pendingConflict(node);
    // Without a proposed default there is nothing to apply. The actions that go through
    // settlePending() clear this flag, which keeps a resolution from being applied twice.
    if (conflict == nullptr || !(conflict->getFlags() & TCopyConflict::FlagDefaultProposed)) return 1;
    switch (conflict->getResolution()) {
        case TCopyConflict::Copy:
            // A plain copy needs no action here; only a conflict over the rename list gets its new
            // name now.
            if (conflict->getType() == kImpcpyRenameListConflict) renameFromList(node);
            break;
        case TCopyConflict::Replace:
            replaceWithTarget(node);
            break;
        case TCopyConflict::Skip:
            conflict->setResolution(TCopyConflict::Skip);
            setObjectCopyOptions(node, TCopyGraphNode::Skipped, nullptr);
            conflict->setFlags(conflict->getFlags() & ~kImpcpyPendingFlags);
            break;
        case TCopyConflict::Reuse:
            if (conflict->getType() == TCopyConflict::ExistingObject) {
                reuseTarget(node);
            } else if (conflict->getType() == TCopyConflict::DependentsReuse) {
                // Records the decision and marks the node, but chooses no copy option for the node
                // itself.
                conflict->setResolution(TCopyConflict::Reuse);
                node->setCopyFlags(node->getCopyFlags() | kImpcpyReuseDependentsFlag);
            }
            break;
        case TCopyConflict::Rename:
            renameObject(node);
            break;
        default:
            // Undecided, choose and anything else are never recorded as pending.
            QVASSERT(false);
            break;
    }
    return 1;
}

void TImportCopyObjects::addRenamed(TCopyGraphNode* node, const QvUString& newName,
                                    const QvUString* newExtraName) {
    TRepositObject* object = node->getObject();
    if (!QVASSERT(object)) return;
    // Records are found by id, type and subtype, so renaming the same object again updates its
    // record instead of adding a second one.
    TCopyObject* record =
        getRenamedObject(object->getObjectId(), object->getObjectType(), object->getObjectSubType());
    if (record == nullptr) {
        record = new TCopyObject;
        record->m_objectId = object->getObjectId();
        record->m_objectType = object->getObjectType();
        record->m_objectSubType = object->getObjectSubType();
        record->m_oldName = object->getDispName();
        addRenamedObject(record);
        // Fetched again after adding, and only the fetched record is written to, so this code does
        // not rely on the list keeping the very record it was given.
        record = getRenamedObject(object->getObjectId(), object->getObjectType(), object->getObjectSubType());
        if (!QVASSERT(record)) return;
    }
    record->m_newName = newName;
    // A null newExtraName leaves the extra name of an existing record as it is.
    if (newExtraName != nullptr) record->m_newExtraName = *newExtraName;
}

// Brings the conflict and the node to the same decision: the resolution goes to the conflict, the
// option and target to the node. The pending flags are cleared last and the other flags kept. A
// null target means that the node has no copy yet.
int TImportCopyObjects::settlePending(TCopyGraphNode* node, uint32_t resolution, uint32_t option,
                                      TRepositObject* target) {
    TCopyConflict* conflict = pendingConflict(node);
    if (!QVASSERT(conflict)) return 0;
    conflict->setResolution(resolution);
    setObjectCopyOptions(node, option, target);
    conflict->setFlags(conflict->getFlags() & ~kImpcpyPendingFlags);
    return 1;
}

int TImportCopyObjects::renameFromList(TCopyGraphNode* node) {
    TRepositObject* object = node ? node->getObject() : nullptr;
    if (!QVASSERT(object)) return 0;
    QvUString extra;
    const QvUString name =
        getNewObjectName(object->getObjectId(), object->getObjectType(), object->getObjectSubType(), &extra);
    addRenamed(node, name, &extra);
    // The conflict says renamed but the node says copied, because a renamed object is a new copy
    // under another name.
    return settlePending(node, TCopyConflict::Rename, TCopyGraphNode::Copied, nullptr);
}

int TImportCopyObjects::renameObject(TCopyGraphNode* node) {
    TRepositObject* object = node ? node->getObject() : nullptr;
    if (!QVASSERT(object)) return 0;
    QvUString extra;
    QvUString name =
        getNewObjectName(object->getObjectId(), object->getObjectType(), object->getObjectSubType(), &extra);
    // A name already given for the object wins. Only if there is none is a unique one generated
    // and recorded.
    if (name.isEmpty()) {
        getDefaultUniqueName(node, name, extra, nullptr);
        if (!QVASSERT(!name.isEmpty())) return 0;
        addRenamed(node, name, &extra);
    }
    return settlePending(node, TCopyConflict::Rename, TCopyGraphNode::Copied, nullptr);
}

TRepositObject* TImportCopyObjects::findTargetObject(TRepositObject* object) {
    if (!QVASSERT(object)) return nullptr;
    const QvUString name = object->getDispName();
    const QvUString extra = object->getExtraName();
    // The target is found by name, extra name, type and subtype, as the source object's id says
    // nothing about the target. An id of 0 means no match, and the callers then leave the node
    // pending.
    const uint32_t id =
        getObjectIdFromTargetCache(name, &extra, object->getObjectType(), object->getObjectSubType(), 0);
    if (!QVASSERT(id != 0)) return nullptr;
    TRepositObject* target =
        getObjectFromTargetCache(id, object->getObjectType(), object->getObjectSubType(), 0, 1, 1, 0, name);
    QVASSERT(target);
    return target;
}

int TImportCopyObjects::replaceWithTarget(TCopyGraphNode* node) {
    TRepositObject* object = node ? node->getObject() : nullptr;
    if (!QVASSERT(object)) return 0;
    TRepositObject* target = findTargetObject(object);
    if (target == nullptr) return 0;
    // Neither side of a replacement may be a shortcut. Each case has its own message, and the node
    // keeps its pending conflict.
    if (target->getShortcutObject() != nullptr) {
        writeMessage(32345, target->getDispName());
        return 0;
    }
    if (object->getShortcutObject() != nullptr) {
        writeMessage(32346, object->getDispName());
        return 0;
    }
    // The lock is taken before the node refers to the target, so a refused lock leaves the node
    // unchanged.
    if (!writeLockObjectInTargetCache(target, node)) return 0;
    node->setObjectCopy(target, 0);
    return settlePending(node, TCopyConflict::Replace, TCopyGraphNode::Replaced, target);
}

int TImportCopyObjects::reuseTarget(TCopyGraphNode* node) {
    TRepositObject* object = node ? node->getObject() : nullptr;
    if (!QVASSERT(object)) return 0;
    TRepositObject* target = findTargetObject(object);
    // Unlike a replacement, reuse takes no write lock and allows shortcuts, since the target is
    // only referred to.
    if (!QVASSERT(target)) return 0;
    node->setObjectCopy(target, 0);
    return settlePending(node, TCopyConflict::Reuse, TCopyGraphNode::Reused, target);
}

// Nobody is asked in an unattended run, so the answer is 1 whatever the list holds.
int TImportCopyObjects::doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>&, int) {
    return 1;
}

int TImportCopyObjects::doShortcutExists(const TGenericObject* item, QvUString& name, QvUString&, uint32_t) {
    QVASSERT(getRunMode() == RunUnattended);
    // Uses the name passed in, else the item's own name, else an empty text when there is no item.
    // The name parameter itself is left unchanged.
    writeMessage(32334, !name.isEmpty() ? name : (item != nullptr ? item->name : QvUString()));
    return 1;
}

void TImportCopyObjects::setObjectCopyOptions(TCopyGraphNode* node, uint32_t option, TRepositObject* object) {
    if (!QVASSERT(node)) return;
    node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(option));
    // Replaces any copy the node had; a null object, as for skipped and renamed nodes, clears it.
    node->setObjectCopy(object, 0);
}
