/*
 * Settles what happens to the objects that depend on those being copied from one repository folder
 * to another. Paths through the copy graph become dependency trees, tables reached through keys
 * are queued as pending, and the copy option of a composite is pushed down to its mapping,
 * components, task instances and scheduler. Names are then looked up or made unique in one batched
 * request to the target repository. The copy graph, the two cache managers and the pending lists
 * are shared by these steps. A parent's option must be set before its dependents are checked,
 * because the checks branch on it. In import mode the checks switch to forms that read dependents
 * through a collector instead of concrete classes.
 */
#include "reposit/copy/tcopydep.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/copy/tcopyhlp.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

constexpr uint32_t kDepSource = 1;
constexpr uint32_t kDepTarget = 2;
constexpr uint32_t kDepMapping = 21;
constexpr uint32_t kDepSession = 68;
constexpr uint32_t kDepScheduler = 69;
constexpr uint32_t kDepWorklet = 70;
constexpr uint32_t kDepWorkflow = 71;
constexpr uint32_t kDepStartTask = 62;
// Ids above this value stand for objects of the global repository. Subtracting it gives the id the
// global repository itself uses: 0x80000005 becomes 6.
constexpr uint32_t kDepGlobalOffset = 0x7FFFFFFF;
// Passed as the upper level of a parent search, so that the search is not cut off at a given
// level.
constexpr uint32_t kDepAllLevels = 0xFFFFFFFF;
constexpr int kCopyDepMsgBusinessNameChanged = 60021;

// The conflicts the dependents of a composite are given.
const TCopyConflict kDepReplace(TCopyConflict::ExistingObject, TCopyConflict::Replace, 0x1008);
const TCopyConflict kDepCopy(TCopyConflict::NewObject, TCopyConflict::Copy, 0x1004);
const TCopyConflict kDepSkip(TCopyConflict::NodeLeftOut, TCopyConflict::Skip, 0x1010);
// Resolves to Skip just like kDepSkip. The two differ in the reason recorded on the node: left out
// of the copy, or already present in the target.
const TCopyConflict kDepInTarget(TCopyConflict::InTarget, TCopyConflict::Skip, 0x1010);

// The components of a session instance's or a session's object, or null.
const std::vector<TComponentInstance*>* depSessionComponents(TRepositObject* object) {
    if (auto* session = dynamic_cast<TSessionTask*>(object)) return &session->getComponents();
    return nullptr;
}

// A null node, an object that is not a task instance and an instance without a task all give null,
// so a caller that gets a pointer may use getTask() without testing it.
TTaskInstance* depTaskInstance(TCopyGraphNode* node) {
    auto* instance = dynamic_cast<TTaskInstance*>(node != nullptr ? node->getObject() : nullptr);
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getTask() != nullptr)) return nullptr;
    return instance;
}

}  // namespace

// ---- the dependency tree ----

TCopyDependencyNode::TCopyDependencyNode(TCopyGraphNode* graphNode) : m_graphNode(graphNode) {
    QVASSERT(graphNode != nullptr);
}

TCopyDependencyNode::~TCopyDependencyNode() {
    // Siblings are freed in a loop: a node of many children would otherwise recurse once per child.
    TCopyDependencyNode* next = m_sibling;
    m_sibling = nullptr;
    while (next != nullptr) {
        TCopyDependencyNode* after = next->m_sibling;
        // The node is cut from its chain before it is deleted. Otherwise its own destructor would
        // free the rest of the siblings, and this loop would then touch freed memory.
        next->m_sibling = nullptr;
        delete next;
        next = after;
    }
    // Deleting the first child frees its siblings through the loop in its destructor, so recursion
    // goes as deep as the tree and not as wide.
    delete m_firstChild;
}

// The links to parent, children and siblings are not copied. The destructor deletes children and
// siblings, so two nodes sharing them would free them twice.
TCopyDependencyNode::TCopyDependencyNode(const TCopyDependencyNode& other)
    : m_graphNode(other.m_graphNode), m_reserved(other.m_reserved) {}

// The assigned node keeps its own place in the tree and its own children; what it stands for is
// all that changes.
TCopyDependencyNode& TCopyDependencyNode::operator=(const TCopyDependencyNode& other) {
    m_graphNode = other.m_graphNode;
    m_reserved = other.m_reserved;
    return *this;
}

// Two nodes are equal when they stand for the same graph node, wherever they sit in a tree.
int TCopyDependencyNode::operator==(const TCopyDependencyNode& other) const {
    return m_graphNode == other.m_graphNode ? 1 : 0;
}

// Takes ownership of the node, which must be allocated with new and not linked elsewhere, since
// its parent and sibling links are overwritten. Children keep the order in which they were added.
TCopyDependencyNode* TCopyDependencyNode::addChild(TCopyDependencyNode* node) {
    if (!QVASSERT(node != nullptr)) return nullptr;
    node->m_parent = this;
    node->m_sibling = nullptr;
    if (m_firstChild == nullptr) {
        m_firstChild = node;
        return node;
    }
    TCopyDependencyNode* last = m_firstChild;
    while (last->m_sibling != nullptr) last = last->m_sibling;
    last->m_sibling = node;
    return node;
}

// Compares the address of the tree node itself and looks at direct children, not at deeper
// descendants.
int TCopyDependencyNode::isChild(const TCopyDependencyNode* node) const {
    for (const TCopyDependencyNode* child = m_firstChild; child != nullptr; child = child->m_sibling)
        if (child == node) return 1;
    return 0;
}

// Asks about the graph node a child stands for, so a different tree node for the same graph node
// also counts.
int TCopyDependencyNode::isChild(const TCopyGraphNode* graphNode) const {
    return findChild(graphNode) != nullptr ? 1 : 0;
}

TCopyDependencyNode* TCopyDependencyNode::findChild(const TCopyGraphNode* graphNode) const {
    for (TCopyDependencyNode* child = m_firstChild; child != nullptr; child = child->m_sibling)
        if (child->m_graphNode == graphNode) return child;
    return nullptr;
}

// Merges the paths of a node into trees that start at the topmost objects. Paths are read from
// their last entry back to their first, and common beginnings are shared: the paths [c, b, a] and
// [d, b, a] give one root a with one child b, which has the children c and d. The caller owns the
// roots put into trees.
void TCopyObjects::findDependencies(TCopyGraphNode* node, RWTValOrderedVector<TCopyDependencyNode*>& trees) {
    trees.clear();
    if (!QVASSERT(node != nullptr)) return;
    RWTValOrderedVector<TCopyNodeList*> paths(8);
    node->getAllPaths(TCopyNodeList(), paths);
    // Tree roots by the graph node they stand for, so that many paths do not search the roots.
    std::unordered_map<const TCopyGraphNode*, TCopyDependencyNode*> roots;
    for (size_t p = 0; p < paths.entries(); ++p) {
        // The lists come allocated from getAllPaths. Taking each one over here frees it at the end
        // of its turn, also when it is skipped for being empty.
        std::unique_ptr<TCopyNodeList> path(paths[p]);
        if (!QVASSERT(path != nullptr) || !QVASSERT(!path->isEmpty())) continue;
        TCopyGraphNode* top = (*path)[path->entries() - 1];
        // A reference into the map: an unknown top is inserted as null, and assigning root below
        // records the new tree in the map at the same time.
        TCopyDependencyNode*& root = roots[top];
        if (root == nullptr) {
            root = new TCopyDependencyNode(top);
            trees.append(root);
        }
        TCopyDependencyNode* current = root;
        // The test comes before the decrement, so i runs from entries - 2 down to 0. With three
        // entries it takes 1 and then 0; with one entry the body does not run, and the unsigned
        // index is not used after wrapping.
        for (size_t i = path->entries() - 1; i-- > 0;) {
            TCopyGraphNode* step = (*path)[i];
            TCopyDependencyNode* child = current->findChild(step);
            current = child != nullptr ? child : current->addChild(new TCopyDependencyNode(step));
        }
    }
}

// ---- primary-key dependencies ----

int TCopyObjects::checkDependencies() {
    QVASSERT(m_targetRepository != nullptr);
    QVASSERT(m_sourceRepository != nullptr);
    QVASSERT(m_targetCopyCacheMgr != nullptr);
    // Without a graph there is nothing to examine, which counts as success. A result of 0 is kept
    // for a key lookup that failed.
    if (!QVASSERT(m_copyGraph != nullptr)) return 1;
    TCopyNodeList nodes(64);
    m_copyGraph->traverseOrderedGraph(nodes);
    // The key index remembers the address of the list it was built from. This list is a local one
    // that may lie at the address of an earlier call's list, so the memory is cleared to force a
    // rebuild.
    m_keyNodesOf = nullptr;
    // Seeded with the objects of earlier calls, so that a table already examined is not walked
    // again and a table with several nodes in the graph is walked once.
    std::unordered_set<const TRepositObject*> examined(m_examinedObjects.begin(), m_examinedObjects.end());
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TRepositObject* object = nodes[i]->getObject();
        // The order of the tests matters: insert comes last, so an object that cannot be checked
        // now is not marked as examined and may still qualify in a later call.
        if (object == nullptr || !canCheckDependencies(object) || !examined.insert(object).second) continue;
        m_examinedObjects.append(object);
        if (object->getObjectType() == kDepSource && !checkSourceDependencies(object, nodes, 0)) return 0;
        if (object->getObjectType() == kDepTarget && !checkTargetDependencies(object, nodes, 0)) return 0;
    }
    return 1;
}

// An object qualifies when it is reusable and its graph node reports dependencies. Non-reusable
// objects are turned away before the search, which matters because the search below passes no
// owner.
int TCopyObjects::canCheckDependencies(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !object->isReusable()) return 0;
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    TCopyGraphNode* node = m_copyGraph->findNode(object, nullptr);
    if (!QVASSERT(node != nullptr)) return 0;
    return node->hasDependencies();
}

// Besides global shortcuts, an id with its top bit set counts as global. Read as a signed number,
// 0x80000005 is negative, which is the same test as being above kDepGlobalOffset.
int TCopyObjects::isInParentRepo(const TRepositObject* object) const {
    if (object == nullptr) return 0;
    const TRepShortCut* shortcut = object->getShortcutObject();
    if (shortcut != nullptr && shortcut->isGlobal()) return 1;
    return static_cast<int32_t>(object->getObjectId()) < 0 ? 1 : 0;
}

namespace {

// What differs between the source and the target forms of the primary-key walk.
struct DepKeyKind {
    // The object type written into the lookup record and into the keys of the index, so it must
    // agree with the two functions beside it.
    uint32_t type;
    // Pointers to member functions with one common signature let a single walk serve sources and
    // targets. The walk takes a result other than 0 as failure.
    int (TCacheManager::*findInCache)(TDependency*, RWTPtrOrderedVector<TDependency>&, int);
    int (TRepositoryBase::*fetchFromRepository)(TDependency*, RWTPtrOrderedVector<TDependency>&, int);
};

const DepKeyKind kDepSourceKeys{kDepSource, &TCacheManager::findFKSourceDependencies,
                                &TRepositoryBase::fetchFKSourceDependencies};
const DepKeyKind kDepTargetKeys{kDepTarget, &TCacheManager::findFKTargetDependencies,
                                &TRepositoryBase::fetchFKTargetDependencies};

// The type fills the upper 32 bits and the id the lower 32, so different pairs cannot give the
// same key: type 2 with id 5 gives 0x200000005.
uint64_t depTypeIdKey(uint32_t type, uint32_t id) {
    return (uint64_t{type} << 32) | id;
}

}  // namespace

// The walk comes back through this function for each source it newly finds, so the choice between
// the import and the ordinary form holds at every depth.
int TCopyObjects::checkSourceDependencies(TRepositObject* source, const TCopyNodeList& nodes, int global) {
    if (m_importMode) return checkSourceDependenciesForImport(source, nodes, global);
    return checkKeyDependencies(source, nodes, global, 1);
}

int TCopyObjects::checkTargetDependencies(TRepositObject* target, const TCopyNodeList& nodes, int global) {
    if (m_importMode) return checkTargetDependenciesForImport(target, nodes, global);
    return checkKeyDependencies(target, nodes, global, 0);
}

int TCopyObjects::checkKeyDependencies(TRepositObject* object, const TCopyNodeList& nodes, int global,
                                       int isSource) {
    // The walk reads the key references of one table, queues the referenced tables that are
    // neither in the graph nor pending, and repeats itself for those. It returns 0 as soon as a
    // lookup or a connection fails, and that 0 is passed up through all levels; 1 means the walk
    // finished or had nothing to do.
    const DepKeyKind& kind = isSource ? kDepSourceKeys : kDepTargetKeys;
    if (!QVASSERT(object != nullptr)) return 1;
    // A copy within one location stops here, before any lookup, so it adds no pending tables.
    if (isSameCopyLocation()) return 1;
    // Once a walk has turned global it stays so for everything found below, because the flag is
    // handed on in the recursion.
    const int isGlobal = global || isInParentRepo(object);
    RWTPtrOrderedVector<TDependency> found(8);
    // The records the host appends are the caller's.
    struct Release {
        RWTPtrOrderedVector<TDependency>& list;
        // Runs on every way out of the function, including the early returns after a failed lookup
        // that may already have appended records.
        ~Release() { list.clearAndDestroy(); }
    } release{found};
    const uint32_t version = object->getVersionNumber(1);
    int shifted = 0;
    if (!isGlobal) {
        const uint32_t folder = object->getSubjectId(1);
        // The cache holds one folder. It is asked when the table lives in that folder; otherwise
        // the question goes to the source repository.
        if (m_sourceCopyCacheMgr != nullptr && m_sourceCopyCacheMgr->getSubjectId() == folder) {
            TDepObject record(folder, kind.type, object->getObjectId(), version);
            if ((m_sourceCopyCacheMgr->*kind.findInCache)(&record, found, 1) != 0) return 0;
        } else {
            if (!QVASSERT(m_sourceRepository != nullptr)) return 1;
            // A target outside the folder being copied is asked for in the repository's folder.
            const uint32_t recordFolder = isSource ? folder : m_sourceRepository->getProjId();
            TDepObject record(recordFolder, kind.type, object->getObjectId(), version);
            if ((m_sourceRepository->*kind.fetchFromRepository)(&record, found, 1) != 0) return 0;
        }
    } else {
        TRepositoryBase* globalRepository =
            m_sourceRepository != nullptr ? m_sourceRepository->getGlobalRepository() : nullptr;
        // With no global repository to ask, the references of a global object stay unexamined, and
        // the walk goes on as a success.
        if (globalRepository == nullptr) return 1;
        if (!isGlobalRepositoryConnected()) {
            // Refused, its keys would go unchecked: the copy stops, and a later check tries again.
            if (globalRepository->connectRepository(globalRepository->getRepName(), nullptr, 0, 0, 0, 1, 1,
                                                    0) != 0) {
                const QvUString text = QvUString::format(
                    u"The key dependencies of %s \"%s\" cannot be checked: the global repository \"%s\" "
                    u"refused the connection (%s)",
                    object->getObjectTypeName().c_str(), object->getDispName().c_str(),
                    globalRepository->getRepName().c_str(), globalRepository->getError().c_str());
                // The text goes to the log and is also set as the source repository's error, since
                // the return value of 0 carries no reason.
                if (m_outputStream != nullptr) *m_outputStream << text << endl;
                if (m_sourceRepository != nullptr) m_sourceRepository->setError(text);
                return 0;
            }
            // Set after a successful connection, so that the tables that follow do not connect
            // again.
            setGlobalRepositoryConnected();
        }
        if (globalRepository->isConnected()) {
            uint32_t id = object->getObjectId();
            // The global repository knows its objects by ids without the offset, so the record
            // must carry the reduced id. The flag notes that the ids in the answer have to be
            // raised again.
            if (id > kDepGlobalOffset) {
                id -= kDepGlobalOffset;
                shifted = 1;
            }
            TDepObject record(object->getSubjectId(1), kind.type, id, version);
            if ((globalRepository->*kind.fetchFromRepository)(&record, found, 1) != 0) return 0;
        }
    }
    // Sources and targets are queued apart, while one set of keys below covers both lists; the
    // type within each key keeps them distinct.
    RWTValOrderedVector<TRepositObject*>& pending = isSource ? m_pendingSources : m_pendingTargets;
    // The graph's tables and the pending ones by type and id, so that a copy of many tables
    // does not search them for every reference.
    if (m_keyNodesOf != &nodes || m_keyNodesCount != nodes.entries()) {
        // Rebuilt when the list is a different one or has a different length. The recursion hands
        // on the same list, so one run of checkDependencies builds the index once. Entries must
        // not be exchanged in place during a walk, as neither address nor length would show it.
        m_keyNodes.clear();
        for (size_t i = 0; i < nodes.entries(); ++i)
            if (const TRepositObject* held = nodes[i]->getObject())
                m_keyNodes.insert(depTypeIdKey(held->getObjectType(), held->getObjectId()));
        m_keyNodesOf = &nodes;
        m_keyNodesCount = nodes.entries();
    }
    // The count tells whether tables were queued or removed outside this walk. If the lists no
    // longer add up to the number recorded here, the set of keys is built anew from them.
    if (m_pendingKeysCount != m_pendingSources.entries() + m_pendingTargets.entries()) {
        m_pendingKeys.clear();
        for (const RWTValOrderedVector<TRepositObject*>* list : {&m_pendingSources, &m_pendingTargets})
            for (size_t k = 0; k < list->entries(); ++k)
                if (const TRepositObject* held = (*list)[k])
                    m_pendingKeys.insert(depTypeIdKey(list == &m_pendingSources ? kDepSource : kDepTarget,
                                                      held->getObjectId()));
        m_pendingKeysCount = m_pendingSources.entries() + m_pendingTargets.entries();
    }
    for (size_t i = 0; i < found.entries(); ++i) {
        TDependency* dependency = found[i];
        if (!QVASSERT(dependency != nullptr)) continue;
        uint32_t id = dependency->getObjectId();
        // An id of 0 names no table, so such a record is passed over and the rest are still
        // followed.
        if (!QVASSERT(id != 0)) continue;
        // Brings an answer back into the numbering of the cache and the graph: id 9 becomes
        // 0x80000008. An id that already carries the offset fails the comparison and is not raised
        // a second time, which would overflow.
        if (isGlobal && shifted && id < kDepGlobalOffset) id += kDepGlobalOffset;
        const uint64_t key = depTypeIdKey(kind.type, id);
        // Tables already in the graph or pending need no second entry. Without a source cache
        // there is nothing to load a referenced table from, so the reference is passed over.
        if (m_keyNodes.count(key) != 0 || m_pendingKeys.count(key) != 0 || m_sourceCopyCacheMgr == nullptr)
            continue;
        TRepositObject* referenced =
            isSource ? static_cast<TRepositObject*>(m_sourceCopyCacheMgr->getSource(id, 0, 0, 0, 1, 1))
                     : static_cast<TRepositObject*>(m_sourceCopyCacheMgr->getTarget(id, 0, 0, 0, 1, 1));
        // A reference that the cache cannot resolve is dropped without failing the copy.
        if (referenced == nullptr) continue;
        // The table is queued and its key recorded before its own references are followed. This is
        // what ends a cycle: if A refers to B and B back to A, the walk of B finds A already known
        // and stops there.
        pending.append(referenced);
        m_pendingKeys.insert(key);
        // Kept in step with the append above. If it lagged behind, the next level of the recursion
        // would see a mismatch and rebuild the whole set.
        ++m_pendingKeysCount;
        const int ok = isSource ? checkSourceDependencies(referenced, nodes, isGlobal)
                                : checkTargetDependencies(referenced, nodes, isGlobal);
        if (!ok) return 0;
    }
    return 1;
}

// ---- dependents of composite objects ----

void TCopyObjects::giveDependentConflict(TCopyGraphNode* node, const TCopyConflict& conflict,
                                         TRepositObject* target) {
    if (!QVASSERT(node != nullptr)) return;
    // The conflict's resolution is translated into the option it would give the node. A node that
    // already has that option is left untouched, so its present target object stays, even if
    // another one was passed in.
    const uint32_t already = TCopyConflict::getGraphNodeCopyOption(conflict.getResolution());
    if (node->getCopyOption() == already) return;
    // What was recorded for an earlier choice is cleared first, so that the new conflict does not
    // stand beside one that contradicts it.
    removeAllConflicts(node);
    setGraphNodeCopyOptions(node, conflict, target, 0);
}

// Instances are answered with 1 straight away, as their dependents are handled by
// checkInstanceDependents. A result of 0 means that a dependent could not be settled.
int TCopyObjects::checkDependents(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || node->isInstance()) return 1;
    TRepositObject* object = node->getObject();
    if (!QVASSERT(object != nullptr)) return 1;
    switch (object->getObjectType()) {
        case kDepSession: {
            // Both checks run before their results are combined, so a failure with the components
            // does not keep the mapping from being decided.
            const int components = checkSessionDependents(node);
            const int mapping = checkSessionDependentMapping(node);
            return components == 1 && mapping == 1 ? 1 : 0;
        }
        case kDepWorklet:
        // A worklet is handled as a workflow: the check casts the object of either kind to
        // TWorkflow.
        case kDepWorkflow:
            return checkWorkflowDependents(node);
        default:
            return 1;
    }
}

int TCopyObjects::checkSessionDependents(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 1;
    // Documents which kinds may arrive here. The outcome is not used, and the components are
    // checked in either case.
    QVASSERT(dynamic_cast<TSessionTask*>(node->getObject()) != nullptr ||
             dynamic_cast<TLookupObject*>(node->getObject()) != nullptr);
    return checkComponents(node);
}

// Instances of sessions are the one kind with dependents of their own to settle, namely the
// session and its components. Other instances are finished once their task has been decided.
int TCopyObjects::checkInstanceDependents(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 1;
    if (node->getObject()->getObjectType() == kDepSession) return checkSessionInstanceDependents(node);
    return 1;
}

// Derives the mapping's option from the session's. A skipped session skips its mapping, a copied
// one needs a mapping in the target to run, and any other option takes the mapping that the
// existing target session uses. In this form 0 is returned in one case: no mapping could be
// selected for a copied session.
int TCopyObjects::checkSessionDependentMapping(TCopyGraphNode* node) {
    if (m_importMode) return checkSessionDependentMappingForImport(node);
    if (!QVASSERT(node != nullptr)) return 1;
    auto* session = dynamic_cast<TSessionTask*>(node->getObject());
    if (!QVASSERT(session != nullptr)) return 1;
    TLoaderMapping* mapping = session->getMappingAsHeld();
    if (mapping == nullptr || !QVASSERT(m_copyGraph != nullptr)) return 1;
    TCopyGraphNode* mappingNode = m_copyGraph->findNode(mapping, nullptr);
    if (!QVASSERT(mappingNode != nullptr)) return 1;
    // A decision already made stands. When several sessions share a mapping, the first one that
    // settles it decides for the others.
    if (mappingNode->getCopyOption() != TCopyGraphNode::Undecided) return 1;
    switch (node->getCopyOption()) {
        case TCopyGraphNode::Skipped:
            mappingNode->setCopyOption(TCopyGraphNode::Skipped);
            mappingNode->setObjectCopy(nullptr, 0);
            return 1;
        case TCopyGraphNode::Copied: {
            QVASSERT(dynamic_cast<TLoaderMapping*>(mappingNode->getObject()) != nullptr);
            // A mapping the copy was asked for is decided on its own, whether it comes before
            // the session or after: the session runs what becomes of it.
            if (mappingNode->isRoot()) return 1;
            // Source and target are the same place, so the mapping itself is the one to run and no
            // selection is needed.
            if (isSameCopyLocation()) {
                mappingNode->setCopyOption(TCopyGraphNode::Reused);
                mappingNode->setObjectCopy(mappingNode->getObject(), 0);
                return 1;
            }
            uint32_t mappingId = 0, secondNumber = 0;
            if (!doSelectMapping(mappingNode, mappingId, secondNumber, nullptr)) {
                const QvUString text = QvUString::format(
                    u"Session %s cannot be copied: the target folder has no mapping for it to run in place "
                    u"of %s",
                    session->getName().c_str(), mapping->getDispName().c_str());
                if (m_outputStream != nullptr) *m_outputStream << text << endl;
                // The reason is kept as the last error besides being logged, because the caller
                // sees nothing but the 0.
                setLastError(text);
                return 0;
            }
            QVASSERT(mappingId != 0 && secondNumber != 0);
            TLoaderMapping* chosen = newChosenMapping(mappingId);
            // The object returned by newChosenMapping belongs to its caller. It goes on the delete
            // list here, while the node keeps pointing at it as its object copy.
            addObjectToDeleteList(chosen);
            mappingNode->setCopyOption(TCopyGraphNode::Reused);
            mappingNode->setObjectCopy(chosen, 0);
            return 1;
        }
        // Covers a replaced or reused session as well as one still undecided. The object copy is
        // cleared first, so a session without a target counterpart leaves the mapping marked as
        // reused with no object behind it.
        default: {
            mappingNode->setCopyOption(TCopyGraphNode::Reused);
            mappingNode->setObjectCopy(nullptr, 0);
            auto* targetSession = dynamic_cast<TSessionTask*>(node->getObjectCopy());
            if (targetSession != nullptr) mappingNode->setObjectCopy(targetSession->getMappingAsHeld(), 0);
            return 1;
        }
    }
}

// The folder of the target cache takes precedence over the project of the repository. The result
// is 0 when neither is there.
uint32_t TCopyObjects::getTargetFolderId() const {
    if (m_targetCopyCacheMgr != nullptr) return m_targetCopyCacheMgr->getSubjectId();
    return m_targetRepository != nullptr ? m_targetRepository->getProjId() : 0;
}

TLoaderMapping* TCopyObjects::newChosenMapping(uint32_t mappingId) const {
    // Only the id and folder of the chosen mapping are known: a stand-in carries them.
    auto* chosen = new TLoaderMapping();
    chosen->changeReposit(m_targetRepository);
    chosen->setMappingId(mappingId, 0);
    chosen->setSubjectId(getTargetFolderId());
    return chosen;
}

// Makes a session follow the decision on the instance that runs it. A non-reusable session belongs
// to the instance and receives the same option; a reusable one is decided elsewhere, so just the
// components seen through the instance are checked. Options other than Replaced and Copied change
// nothing.
int TCopyObjects::checkSessionInstanceDependents(TCopyGraphNode* node) {
    if (m_importMode) return checkSessionInstanceDependentsForImport(node);
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 1;
    auto* instance = dynamic_cast<TTaskInstance*>(node->getObject());
    if (!QVASSERT(instance != nullptr)) return 1;
    TRepTask* session = instance->getTask();
    if (!QVASSERT(session != nullptr)) return 1;
    const uint32_t option = node->getCopyOption();
    if (option == TCopyGraphNode::Replaced) {
        auto* targetInstance = dynamic_cast<TTaskInstance*>(node->getObjectCopy());
        if (!QVASSERT(targetInstance != nullptr)) return 1;
        // The instance's node is passed as owner, so that the session is looked up beneath this
        // instance.
        TCopyGraphNode* sessionNode = m_copyGraph->findNode(session, node);
        if (!QVASSERT(sessionNode != nullptr)) return 1;
        TRepTask* targetSession = targetInstance->getTask();
        QVASSERT(targetSession != nullptr && targetSession->isReusable() == session->isReusable());
        // Either the existing session is shared, and must not be overwritten because of one
        // instance, or the session node has been settled before. What is left are the components
        // the instance overrides.
        if ((targetSession != nullptr && targetSession->isReusable()) ||
            sessionNode->getCopyOption() == TCopyGraphNode::Replaced)
            return checkComponents(node) != 0 ? 1 : 0;
        removeAllConflicts(sessionNode);
        setGraphNodeCopyOptions(sessionNode, kDepReplace, targetSession, 0);
        // Must follow the setting of the option, because the component check returns at once for a
        // node that is neither replaced nor copied.
        checkSessionDependents(sessionNode);
        return 1;
    }
    if (option == TCopyGraphNode::Copied) {
        TCopyGraphNode* sessionNode = m_copyGraph->findNode(session, node);
        if (!QVASSERT(sessionNode != nullptr)) return 1;
        // Same split as for Replaced, but judged by the source session, since a copy has no
        // existing counterpart to ask.
        if (session->isReusable() || sessionNode->getCopyOption() == TCopyGraphNode::Copied)
            return checkComponents(node) != 0 ? 1 : 0;
        removeAllConflicts(sessionNode);
        setGraphNodeCopyOptions(sessionNode, kDepCopy, nullptr, 0);
        checkSessionDependents(sessionNode);
        return 1;
    }
    return 1;
}

namespace {

// The component list of a node's object: a session instance's, else the session's.
std::vector<TComponentInstance*> depComponentsOf(TRepositObject* object, bool instance) {
    std::vector<TComponentInstance*> out;
    if (instance) {
        auto* sessionInstance = dynamic_cast<TSessionInstance*>(object);
        if (!QVASSERT(sessionInstance != nullptr)) return out;
        for (TComponentInstance* component : sessionInstance->getComponents()) out.push_back(component);
        return out;
    }
    const std::vector<TComponentInstance*>* components = depSessionComponents(object);
    if (QVASSERT(components != nullptr)) out = *components;
    return out;
}

// Whether a component's task is the copy's to follow: not a configuration, with a non-reusable
// task and, for an instance, one the instance made its own.
TRepTask* depComponentTask(TComponentInstance* component, bool instance) {
    if (component == nullptr || component->isSessionConfig()) return nullptr;
    auto* taskComponent = dynamic_cast<TComponentTaskInstance*>(component);
    if (!QVASSERT(taskComponent != nullptr)) return nullptr;
    TRepTask* task = taskComponent->getTask();
    // A reusable task is shared and does not follow the session that happens to use it.
    if (task == nullptr || task->isReusable()) return nullptr;
    // An instance that neither changed the component nor overrides it merely shows the session's
    // component. Following it here would decide the session's task through the wrong node.
    if (instance && !component->isModified() &&
        (component->getOverrideScope() & TComponentInstance::kOverriddenInInstance) == 0)
        return nullptr;
    return task;
}

}  // namespace

// Gives the tasks inside a session's components the option of the session or session instance. It
// returns 1 on every path, so a component that cannot be matched is left undecided and does not
// stop the copy.
int TCopyObjects::checkComponents(TCopyGraphNode* node) {
    if (m_importMode) return checkComponentsForImport(node);
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 1;
    const bool instance = node->isInstance() != 0;
    const uint32_t option = node->getCopyOption();
    if (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Copied) return 1;
    const std::vector<TComponentInstance*> sources = depComponentsOf(node->getObject(), instance);
    if (option == TCopyGraphNode::Replaced) {
        const std::vector<TComponentInstance*> targets = depComponentsOf(node->getObjectCopy(), instance);
        // Source and target components are paired by position, the third with the third, so the
        // lists must be equally long. If they are not, no component is decided here.
        if (!QVASSERT(sources.size() == targets.size())) return 1;
        for (size_t i = 0; i < sources.size(); ++i) {
            if (sources[i] == nullptr || sources[i]->isSessionConfig()) continue;
            TRepTask* task = depComponentTask(sources[i], instance);
            auto* target = dynamic_cast<TComponentTaskInstance*>(targets[i]);
            if (task == nullptr || !QVASSERT(target != nullptr)) continue;
            TRepTask* targetTask = target->getTask();
            // An existing reusable task may be in use elsewhere, so replacing this session must
            // not overwrite it.
            if (targetTask == nullptr || targetTask->isReusable()) continue;
            TCopyGraphNode* taskNode = m_copyGraph->findNode(task, node);
            if (!QVASSERT(taskNode != nullptr)) continue;
            giveDependentConflict(taskNode, kDepReplace, targetTask);
        }
        return 1;
    }
    for (TComponentInstance* component : sources) {
        TRepTask* task = depComponentTask(component, instance);
        if (task == nullptr) continue;
        TCopyGraphNode* taskNode = m_copyGraph->findNode(task, node);
        if (!QVASSERT(taskNode != nullptr)) continue;
        // A copy creates a new task, hence no target object is passed.
        giveDependentConflict(taskNode, kDepCopy, nullptr);
    }
    return 1;
}

int TCopyObjects::checkMappingDependents(TCopyGraphNode* node) {
    if (m_importMode) return checkMappingDependentsForImport(node);
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 1;
    TRepositObject* object = node->getObject();
    // A mapping gives its dependents no conflict here. The one thing done is a warning when it
    // carries SAP program information, with the second argument telling whether the copy leaves
    // the repository.
    if (object->getObjectType() == kDepMapping && TCopyObjectHelper::getSAPProgramInfo(object))
        doWarnCopySAPInfo(object, isSameCopyRepository() ? 0 : 1);
    return 1;
}

void TCopyObjects::followTaskReplace(TCopyGraphNode* workflowNode, TCopyGraphNode* child,
                                     TTaskInstance* targetInstance) {
    // Carries the replacement of an instance on to the task it runs. The target instance is used
    // without a test, so callers have to pass one that exists.
    TTaskInstance* instance = depTaskInstance(child);
    if (instance == nullptr) return;
    TCopyGraphNode* taskNode = m_copyGraph->findNode(instance->getTask(), child);
    if (!QVASSERT(taskNode != nullptr)) return;
    TRepTask* targetTask = targetInstance->getTask();
    // A shared task in the target is not overwritten on behalf of one workflow.
    if (targetTask == nullptr || targetTask->isReusable()) return;
    giveDependentConflict(taskNode, kDepReplace, targetTask);
    const uint32_t type = targetTask->getObjectType();
    // Sessions and worklets have dependents of their own that are copied under the workflow's
    // flags. Tasks of other types keep the flags they have.
    if (type == kDepSession || type == kDepWorklet) taskNode->setCopyFlags(workflowNode->getCopyFlags());
}

void TCopyObjects::followTaskCopy(TCopyGraphNode* workflowNode, TCopyGraphNode* child) {
    TTaskInstance* instance = depTaskInstance(child);
    if (instance == nullptr) return;
    TCopyGraphNode* taskNode = m_copyGraph->findNode(instance->getTask(), child);
    // A reusable task is not the workflow's own, so copying the workflow does not force a copy of
    // it.
    if (!QVASSERT(taskNode != nullptr) || instance->getTask()->isReusable()) return;
    giveDependentConflict(taskNode, kDepCopy, nullptr);
    const uint32_t type = instance->getTask()->getObjectType();
    // Unlike the replace form, tasks of other types have their flags cleared here instead of kept.
    taskNode->setCopyFlags(type == kDepSession || type == kDepWorklet ? workflowNode->getCopyFlags() : 0);
}

// Brings the instances and the scheduler of a workflow or worklet in line with its option.
// Replaced looks for a counterpart for each child, Copied creates every child anew, and Appended
// decides child by child between skipping, replacing and copying. Other options leave the children
// alone.
int TCopyObjects::checkWorkflowDependents(TCopyGraphNode* node) {
    if (m_importMode) return checkWorkflowDependentsForImport(node);
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 1;
    auto* workflow = dynamic_cast<TWorkflow*>(node->getObject());
    if (!QVASSERT(workflow != nullptr)) return 1;
    auto* target = dynamic_cast<TWorkflow*>(node->getObjectCopy());
    // Both bounds of the search are this one level: for a workflow at level 2 the children at
    // level 3 are returned, and nothing further down.
    const uint32_t below = node->getMinCopyLevel() + 1;
    TCopyNodeList children(16);
    m_copyGraph->getAllChildren(node, children, below, below, 1);
    const uint32_t option = node->getCopyOption();
    if (option == TCopyGraphNode::Replaced) {
        if (!QVASSERT(target != nullptr)) return 1;
        for (size_t i = 0; i < children.entries(); ++i) {
            TCopyGraphNode* child = children[i];
            if (child->isInstance()) {
                TTaskInstance* instance = depTaskInstance(child);
                if (instance == nullptr) continue;
                TTaskInstance* partner =
                    target->findInstanceByName(instance->getDispName(), instance->getTaskType(), 1);
                // Without a counterpart of the same name and type the child stays as it was. The
                // tasks must also agree in being reusable, otherwise a shared task would be paired
                // with one that belongs to a single workflow.
                if (partner == nullptr || partner->getTask() == nullptr ||
                    partner->getTask()->isReusable() != instance->getTask()->isReusable())
                    continue;
                // The order counts. The child gets its option first, then its task, and the
                // dependents come last, as checkInstanceDependents reads the option of both. For a
                // session already replaced by followTaskReplace it goes straight on to the
                // components.
                child->setCopyFlags(node->getCopyFlags());
                giveDependentConflict(child, kDepReplace, partner);
                followTaskReplace(node, child, partner);
                checkInstanceDependents(child);
            } else if (child->getObject() != nullptr &&
                       child->getObject()->getObjectType() == kDepScheduler &&
                       target->m_scheduler != nullptr) {
                auto* scheduler = dynamic_cast<TRepScheduler*>(child->getObject());
                if (!QVASSERT(scheduler != nullptr)) continue;
                // Replacing takes place between two schedulers that each belong to their workflow.
                // If either is reusable, the node keeps its present state.
                if (!scheduler->isReusable() && !target->m_scheduler->isReusable())
                    giveDependentConflict(child, kDepReplace, target->m_scheduler);
            }
        }
        return 1;
    }
    if (option == TCopyGraphNode::Copied) {
        for (size_t i = 0; i < children.entries(); ++i) {
            TCopyGraphNode* child = children[i];
            if (child->isInstance()) {
                if (depTaskInstance(child) == nullptr) continue;
                giveDependentConflict(child, kDepCopy, nullptr);
                followTaskCopy(node, child);
                checkInstanceDependents(child);
            } else if (child->getObject() != nullptr &&
                       child->getObject()->getObjectType() == kDepScheduler) {
                // A reusable scheduler can serve other workflows, so it is not copied along with
                // this one.
                if (!child->getObject()->isReusable()) giveDependentConflict(child, kDepCopy, nullptr);
            }
        }
        return 1;
    }
    if (option == TCopyGraphNode::Appended) {
        if (!QVASSERT(target != nullptr)) return 1;
        // Tells whether the workflow is being added to itself. Every instance would then find
        // itself by name in the target, so the name search further down is left out and the
        // instances are copied as additional ones.
        const bool sameWorkflow =
            (node->getCopyFlags() & 0x8000) != 0 || TCopyObjectHelper::isSameObject(target, workflow);
        for (size_t i = 0; i < children.entries(); ++i) {
            TCopyGraphNode* child = children[i];
            TCopyNodeList parents(4);
            m_copyGraph->getAllParents(child, parents, 1, kDepAllLevels, 1);
            // A child that also hangs below another parent is not decided here, since the choice
            // would hold for that parent too.
            if (parents.entries() > 1) continue;
            // Objects that are not instances, the scheduler among them, are left out: appending
            // adds tasks to a workflow that keeps its own scheduler.
            if (!child->isInstance() || !canIncludeObject(child)) {
                setGraphNodeCopyOptions(child, kDepSkip, nullptr, 0);
                continue;
            }
            TTaskInstance* instance = depTaskInstance(child);
            if (instance == nullptr) continue;
            TRepTask* task = instance->getTask();
            const bool startTask = instance->getTaskType() == kDepStartTask;
            // Two cases that must not be added: the start task of the very workflow being
            // extended, which is already there, and a task that is the target itself, which would
            // end up inside itself.
            if ((startTask && TCopyObjectHelper::isSameObject(target, workflow)) ||
                TCopyObjectHelper::isSameObject(task, target)) {
                setGraphNodeCopyOptions(child, kDepInTarget, nullptr, 0);
                continue;
            }
            // A reusable task with the type and name of a reusable target counts as the target,
            // even if it is a different object. Case is ignored, so a worklet Load appended to a
            // worklet LOAD is marked as already in the target.
            if (task->getTaskType() == target->getTaskType() &&
                task->getDispName().equalsIgnoreCase(target->getDispName()) && task->isReusable() &&
                target->isReusable()) {
                setGraphNodeCopyOptions(child, kDepInTarget, nullptr, 0);
                continue;
            }
            // Cleared when a worklet and the target turn out to share the same lockable object. A
            // match by name would then lie in the worklet's own surroundings, so it is copied
            // instead of replaced.
            bool searchTarget = true;
            if (instance->getTaskType() == kDepWorklet && !task->isReusable() &&
                m_sourceCopyCacheMgr != nullptr && m_targetCopyCacheMgr != nullptr) {
                RWTValOrderedVector<TWorkflow*> none(1), held(8);
                TWorkflow* sourceLockable =
                    m_sourceCopyCacheMgr->getLockableObject(dynamic_cast<TWorkflow*>(task), none);
                // The list filled for the target is searched next. If the worklet to be added is
                // among its entries, the target is held by that worklet, and adding it would nest
                // the worklet in itself.
                TWorkflow* targetLockable = m_targetCopyCacheMgr->getLockableObject(target, held);
                bool inTarget = false;
                for (size_t k = 0; k < held.entries() && !inTarget; ++k)
                    inTarget = TCopyObjectHelper::isSameObject(held[k], task) != 0;
                if (inTarget) {
                    setGraphNodeCopyOptions(child, kDepInTarget, nullptr, 0);
                    continue;
                }
                if (sourceLockable != nullptr &&
                    TCopyObjectHelper::isSameObject(sourceLockable, targetLockable))
                    searchTarget = false;
            }
            TTaskInstance* partner = nullptr;
            if (searchTarget) {
                if (startTask) {
                    TWorkflow::InstanceList starts(2);
                    target->getInstancesOfType(starts, kDepStartTask);
                    // The start task is matched by type alone, so its name may differ; the first
                    // one found in the target is taken.
                    if (!starts.isEmpty()) partner = starts[0];
                } else if (!sameWorkflow) {
                    partner = target->findInstanceByName(instance->getDispName(), instance->getTaskType(), 1);
                }
            }
            // In contrast to the Replaced branch, a child without a suitable counterpart is not
            // passed over but copied, because appending has to bring it in.
            if (partner != nullptr && partner->getTask() != nullptr &&
                partner->getTask()->isReusable() == task->isReusable()) {
                child->setCopyFlags(node->getCopyFlags());
                giveDependentConflict(child, kDepReplace, partner);
                followTaskReplace(node, child, partner);
            } else {
                giveDependentConflict(child, kDepCopy, nullptr);
                followTaskCopy(node, child);
            }
            // Runs for both outcomes and relies on the option just set.
            checkInstanceDependents(child);
        }
    }
    return 1;
}

// ---- the import copy client's forms ----

namespace {

// This constant and the four after it select what a collector gathers or which child getChild
// returns. They are filter bits, not object types, and must not be mixed up with the type
// constants at the top.
constexpr uint32_t kDepComponents = 8;
constexpr uint32_t kDepComponentTask = 4;
constexpr uint32_t kDepInstanceTask = 2048;
constexpr uint32_t kDepTaskInstances = 4096;
constexpr uint32_t kDepWorkflowScheduler = 512;
// Compared with a component's subtype, unlike the filter bits above. Components of this subtype
// are configurations and have no task to follow.
constexpr uint32_t kDepConfigComponent = 1;

// The default conflict: the node is left undecided for the ordinary resolution to decide again.
const TCopyConflict kDepUndecided(TCopyConflict::NoConflict, TCopyConflict::Undecided, 0);

// Accepts null and answers false, so callers may pass the target task without testing it first.
bool depIsSessionOrWorklet(const TRepositObject* task) {
    return task != nullptr && (task->getObjectType() == kDepSession || task->getObjectType() == kDepWorklet);
}

// The instances a workflow reports under the task instances, by type and display name ignoring
// case; the first of each wins. Built once per workflow, so that a workflow of many instances is
// not searched once per instance.
class DepInstancesByName {
  public:
    explicit DepInstancesByName(TRepositObject* workflow) {
        TDepedencycollector collector;
        collector.setFilter(kDepTaskInstances);
        workflow->getDependents(&collector);
        // The order of the collector decides between instances of equal name and type, because
        // emplace does not overwrite an entry that exists. The index keeps plain pointers and
        // deletes none of them.
        for (size_t i = 0; i < collector.getNoChildren(); ++i)
            if (TRepositObject* instance = collector.getChildAt(i))
                m_index.emplace(key(instance->getDispName(), instance->getObjectType()), instance);
    }
    TRepositObject* find(const QvUString& name, uint32_t type) const {
        auto found = m_index.find(key(name, type));
        return found != m_index.end() ? found->second : nullptr;
    }

  private:
    static std::u16string key(const QvUString& name, uint32_t type) {
        // Folding makes names that differ in case alone give one key. The zero character marks the
        // end of the name, so the type behind it cannot be read as part of a longer name.
        std::u16string out = qvUFoldText(name);
        out.push_back(u'\0');
        out.push_back(static_cast<char16_t>(type));
        return out;
    }
    std::unordered_map<std::u16string, TRepositObject*> m_index;
};

}  // namespace

// Does the same as the ordinary form, but reaches the session through the collector and works with
// TRepositObject alone, without casting to the instance classes.
int TCopyObjects::checkSessionInstanceDependentsForImport(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr) ||
        !QVASSERT(node->getObject() != nullptr))
        return 1;
    const uint32_t option = node->getCopyOption();
    if (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Copied) return 1;
    // The instance's task is fetched by filter. An instance without one has no session to settle
    // and is passed over as a success.
    TRepositObject* session = TDepedencycollector::getChild(node->getObject(), kDepInstanceTask);
    if (!QVASSERT(session != nullptr)) return 1;
    TCopyGraphNode* sessionNode = m_copyGraph->findNode(session, node);
    if (!QVASSERT(sessionNode != nullptr)) return 1;
    if (option == TCopyGraphNode::Replaced) {
        TRepositObject* targetInstance = node->getObjectCopy();
        if (!QVASSERT(targetInstance != nullptr)) return 1;
        TRepositObject* targetSession = TDepedencycollector::getChild(targetInstance, kDepInstanceTask);
        if (!QVASSERT(targetSession != nullptr)) return 1;
        QVASSERT(targetSession->isReusable() == session->isReusable());
        if (targetSession->isReusable() || sessionNode->getCopyOption() == TCopyGraphNode::Replaced)
            return checkComponentsForImport(node) != 0 ? 1 : 0;
        removeAllConflicts(sessionNode);
        // The existing session the instance runs is the one replaced, as for every other member
        // of a replaced workflow.
        setGraphNodeCopyOptions(sessionNode, kDepReplace, targetSession, 0);
        // In import mode this ends in checkComponentsForImport, now for the session's node, whose
        // option has just been set.
        checkSessionDependents(sessionNode);
        return 1;
    }
    // As in the ordinary form, a reusable or already copied session leaves the components of the
    // instance as the remaining work.
    if (session->isReusable() || sessionNode->getCopyOption() == TCopyGraphNode::Copied)
        return checkComponentsForImport(node);
    removeAllConflicts(sessionNode);
    setGraphNodeCopyOptions(sessionNode, kDepCopy, nullptr, 0);
    checkSessionDependents(sessionNode);
    return 1;
}

// Differs from the ordinary form in two ways. Components are paired by subtype and not by
// position, and for a copied session the tasks are put back to undecided instead of being marked
// as copied.
int TCopyObjects::checkComponentsForImport(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr) ||
        !QVASSERT(node->getObject() != nullptr))
        return 1;
    const uint32_t option = node->getCopyOption();
    if (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Copied) return 1;
    const bool replaced = option == TCopyGraphNode::Replaced;
    TDepedencycollector own;
    own.setFilter(kDepComponents);
    node->getObject()->getDependents(&own);
    // The existing session's first component of each subtype, so that many components do not
    // search its list each.
    std::unordered_map<uint32_t, TRepositObject*> firstOfSubType;
    if (replaced) {
        TRepositObject* copy = node->getObjectCopy();
        if (!QVASSERT(copy != nullptr)) return 1;
        TDepedencycollector theirs;
        theirs.setFilter(kDepComponents);
        copy->getDependents(&theirs);
        for (size_t i = 0; i < theirs.getNoChildren(); ++i)
            if (TRepositObject* component = theirs.getChildAt(i))
                firstOfSubType.emplace(component->getObjectSubType(), component);
    }
    const TCopyConflict& conflict = replaced ? kDepReplace : kDepUndecided;
    for (size_t i = 0; i < own.getNoChildren(); ++i) {
        TRepositObject* component = own.getChildAt(i);
        if (component == nullptr || component->getObjectSubType() == kDepConfigComponent) continue;
        TRepositObject* task = TDepedencycollector::getChild(component, kDepComponentTask);
        if (task == nullptr || task->isReusable()) continue;
        TRepositObject* targetTask = nullptr;
        if (replaced) {
            auto found = firstOfSubType.find(component->getObjectSubType());
            // The existing session has no component of this subtype, so there is no task to
            // replace and the node is left as it is.
            if (found == firstOfSubType.end()) continue;
            targetTask = TDepedencycollector::getChild(found->second, kDepComponentTask);
            if (targetTask == nullptr || targetTask->isReusable()) continue;
        }
        TCopyGraphNode* taskNode = m_copyGraph->findNode(task, node);
        // A task that already has the option of its session keeps it. For a copied session this
        // means that a task marked as copied is not reset to undecided.
        if (!QVASSERT(taskNode != nullptr) || taskNode->getCopyOption() == option) continue;
        removeAllConflicts(taskNode);
        setGraphNodeCopyOptions(taskNode, conflict, targetTask, 0);
    }
    return 1;
}

int TCopyObjects::checkWorkflowDependentsForImport(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 1;
    const uint32_t option = node->getCopyOption();
    // Appended is not handled in this form: the children of such a workflow keep the options they
    // have.
    if (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Copied) return 1;
    const bool replaced = option == TCopyGraphNode::Replaced;
    TRepositObject* target = node->getObjectCopy();
    if (replaced && !QVASSERT(target != nullptr)) return 1;
    const uint32_t below = node->getMinCopyLevel() + 1;
    TCopyNodeList children(16);
    m_copyGraph->getAllChildren(node, children, below, below, 1);
    std::unique_ptr<DepInstancesByName> partners;
    // Built for a replaced workflow alone. The pointer stays null otherwise, and the loop uses it
    // under the same condition.
    if (replaced) partners = std::make_unique<DepInstancesByName>(target);
    const TCopyConflict& conflict = replaced ? kDepReplace : kDepCopy;
    const TCopyGraphNode::eCopyOption decided = replaced ? TCopyGraphNode::Replaced : TCopyGraphNode::Copied;
    for (size_t i = 0; i < children.entries(); ++i) {
        TCopyGraphNode* child = children[i];
        TRepositObject* object = child->getObject();
        if (!QVASSERT(object != nullptr)) continue;
        if (child->isInstance()) {
            TRepositObject* task = TDepedencycollector::getChild(object, kDepInstanceTask);
            if (!QVASSERT(task != nullptr)) continue;
            TRepositObject* targetTask = nullptr;
            if (replaced) {
                TRepositObject* partner = partners->find(object->getDispName(), object->getObjectType());
                if (partner == nullptr) continue;
                // The partner's task must agree with the source task in being reusable, as in the
                // ordinary form; otherwise the child is left alone together with its task.
                targetTask = TDepedencycollector::getChild(partner, kDepInstanceTask);
                if (!QVASSERT(targetTask != nullptr) || targetTask->isReusable() != task->isReusable())
                    continue;
                // A child that is already decided keeps its conflict and its target, but the code
                // below still brings its task and dependents into line.
                if (child->getCopyOption() != decided) {
                    removeAllConflicts(child);
                    setGraphNodeCopyOptions(child, conflict, partner, 0);
                }
            } else if (child->getCopyOption() != decided) {
                setGraphNodeCopyOptions(child, conflict, nullptr, 0);
            }
            TCopyGraphNode* taskNode = m_copyGraph->findNode(task, child);
            // The reusable task of an instance is left to its own decision; nothing but the
            // instance changes.
            if (QVASSERT(taskNode != nullptr) && !task->isReusable()) {
                if (taskNode->getCopyOption() != decided)
                    setGraphNodeCopyOptions(taskNode, conflict, targetTask, 0);
                if (replaced) {
                    // The same rule as in followTaskReplace and followTaskCopy: replacing passes
                    // the flags on to sessions and worklets and leaves other tasks alone, whereas
                    // copying resets those others to 0.
                    if (depIsSessionOrWorklet(targetTask)) taskNode->setCopyFlags(node->getCopyFlags());
                } else {
                    taskNode->setCopyFlags(depIsSessionOrWorklet(task) ? node->getCopyFlags() : 0);
                }
            }
            checkInstanceDependents(child);
        } else if (object->getObjectType() == kDepScheduler && !object->isReusable() &&
                   child->getCopyOption() != decided) {
            TRepositObject* targetScheduler = nullptr;
            if (replaced) {
                targetScheduler = TDepedencycollector::getChild(target, kDepWorkflowScheduler);
                // The workflow in the target has no scheduler of its own to replace, so the node
                // stays undecided by this check.
                if (targetScheduler == nullptr || targetScheduler->isReusable()) continue;
            }
            setGraphNodeCopyOptions(child, conflict, targetScheduler, 0);
        }
    }
    return 1;
}

// ---- names found and made unique by the server ----

namespace {

using DepRequests = RWTPtrSortedVector<RMultiFindIdReq>;

// A request with its names folded once, so that sorting folds each name once rather than at
// every comparison.
struct DepFoldedRequest {
    // The folded texts serve the comparison alone. The request keeps the name in its original
    // spelling, which is what the server is sent.
    std::u16string name, extraName;
    std::unique_ptr<RMultiFindIdReq> request;
};

// RMultiFindIdReq::operator< over the folded names: folding keeps the length, so the folded texts
// order as the names compared ignoring case.
bool depFoldedLess(const DepFoldedRequest& a, const DepFoldedRequest& b) {
    // Folder, type, name and extra name are compared in this order. It has to match the order of
    // the sorted vector, otherwise the insertions would no longer land at its end.
    const RMultiFindIdReq& x = *a.request;
    const RMultiFindIdReq& y = *b.request;
    if (x.subjectId != y.subjectId) return x.subjectId < y.subjectId;
    if (x.objectType != y.objectType) return x.objectType < y.objectType;
    if (const int c = a.name.compare(b.name)) return c < 0;
    return a.extraName < b.extraName;
}

// Requests are gathered apart and inserted in their order, so that each insertion lands at the
// end of the sorted vector instead of shifting it.
void depInsertSorted(DepRequests& requests, std::vector<std::unique_ptr<RMultiFindIdReq>>& made) {
    std::vector<DepFoldedRequest> keyed;
    keyed.reserve(made.size());
    for (auto& request : made) {
        // Both names are folded into locals before the request is moved, as the request can no
        // longer be read from made afterwards.
        std::u16string name = qvUFoldText(request->name);
        std::u16string extraName = qvUFoldText(request->extraName);
        keyed.push_back({std::move(name), std::move(extraName), std::move(request)});
    }
    made.clear();
    // A stable sort keeps requests that compare as equal in the order in which they were gathered.
    std::stable_sort(keyed.begin(), keyed.end(), depFoldedLess);
    // Ownership passes to the vector through plain pointers, so whoever holds the vector must
    // clear it with destruction. Both callers do so through their Release guard.
    for (auto& entry : keyed) requests.insert(entry.request.release());
}

// Requests by folder, type and names in lower case; equal requests share a bucket.
class DepRequestIndex {
  public:
    // Stores the pointer without owning it. The request must outlive the index, but may change
    // owner in the meantime, since its address stays the same when it moves into the sorted
    // vector.
    void add(const RMultiFindIdReq* request) { m_index[key(*request)].push_back(request); }
    const RMultiFindIdReq* find(const RMultiFindIdReq& probe) const {
        auto it = m_index.find(key(probe));
        if (it == m_index.end()) return nullptr;
        // The text key narrows the search and equality decides. Names may contain the separator:
        // name "a/b" with extra name "c" and name "a" with extra name "b/c" share one bucket.
        for (const RMultiFindIdReq* request : it->second)
            if (*request == probe) return request;
        return nullptr;
    }

  private:
    static std::string key(const RMultiFindIdReq& request) {
        return std::to_string(request.subjectId) + '/' + std::to_string(request.objectType) + '/' +
               request.name.toLower().toUtf8() + '/' + request.extraName.toLower().toUtf8();
    }
    std::unordered_map<std::string, std::vector<const RMultiFindIdReq*>> m_index;
};

}  // namespace

// Notes on each reusable node the id its name has in the target folder. The target cache is tried
// first, and the names it does not know go to the server in one request. Returns 0 on success,
// also when nothing had to be asked, and -1 when the repository is absent or refuses.
int TCopyObjects::multiFindObjectId(RWTValOrderedVector<TCopyGraphNode*>& nodes) {
    if (nodes.isEmpty()) return 0;
    QVASSERT(m_targetCopyCacheMgr != nullptr);
    DepRequests requests(nodes.entries());
    struct Release {
        DepRequests& list;
        ~Release() { list.clearAndDestroy(); }
    } release{requests};
    const uint32_t folder = m_targetCopyCacheMgr != nullptr ? m_targetCopyCacheMgr->getSubjectId() : 0;
    std::vector<std::unique_ptr<RMultiFindIdReq>> made;
    DepRequestIndex index;
    std::vector<TCopyGraphNode*> asked;
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) continue;
        TRepositObject* object = node->getObject();
        // Non-reusable objects are not looked up by name, so their nodes keep the target id they
        // had.
        if (!object->isReusable()) continue;
        const QvUString name = object->getDispName();
        const QvUString extraName = object->getExtraName();
        const uint32_t id = m_targetCopyCacheMgr != nullptr
                                ? getObjectIdFromTargetCache(name, &extraName, object->getObjectType(), 0, 1)
                                : 0;
        if (id != 0) {
            node->setTargetIdByName(id);
            continue;
        }
        auto request = std::make_unique<RMultiFindIdReq>();
        request->subjectId = folder;
        request->objectType = object->getObjectType();
        request->name = name;
        request->extraName = extraName;
        // Recorded before the test for duplicates, so that a node whose question has already been
        // put still receives the answer below.
        asked.push_back(node);
        // One question per name: nodes of one object ask once.
        if (index.find(*request) != nullptr) continue;
        index.add(request.get());
        made.push_back(std::move(request));
    }
    if (made.empty()) return 0;
    depInsertSorted(requests, made);
    if (!QVASSERT(m_targetRepository != nullptr)) return -1;
    if (m_targetRepository->multiFindObjectId(requests) != 0) {
        reportServerNamingFailure(u"finding the target ids by name", requests.entries());
        return -1;
    }
    // The server writes its answers into the requests themselves, and the index still points at
    // them. Rebuilding the key from the node's object lets several nodes share one answer.
    for (TCopyGraphNode* node : asked) {
        TRepositObject* object = node->getObject();
        RMultiFindIdReq key;
        key.subjectId = folder;
        key.objectType = object->getObjectType();
        key.objectId = object->getObjectId();
        key.name = object->getDispName();
        key.extraName = object->getExtraName();
        const RMultiFindIdReq* answer = index.find(key);
        if (answer != nullptr) node->setTargetIdByName(answer->objectId);
    }
    return 0;
}

namespace {

bool depTakesUniqueName(const TCopyGraphNode* node) {
    // A new name is needed when an object is written to the target and its name was found there.
    // The last test reads what setTargetIdByName stored, so multiFindObjectId has to run first.
    // Instances and parts of shortcuts are not renamed through this path.
    const uint32_t option = node->getCopyOption();
    return (option == TCopyGraphNode::Copied || option == TCopyGraphNode::Replaced) && !node->isInstance() &&
           !node->isPartOfShortcut() && node->getTargetIdByName() != 0;
}

uint32_t depRequestFolder(const TRepositObject* copy) {
    // Used both for building a request and for finding its answer. If the two differed in how they
    // treat a shortcut, the answer would be missed.
    return copy->getSubjectId(copy->getShortcutObject() != nullptr ? 0 : 1);
}

uint64_t depIdKey(uint32_t folder, uint32_t type, uint32_t id) {
    // The id takes the lower 32 bits, the type starts at bit 32 and the folder at bit 40: folder
    // 3, type 21 and id 7 give 0x31500000007. The parts stay apart as long as the type is below
    // 256.
    return (uint64_t{folder} << 40) ^ (uint64_t{type} << 32) ^ id;
}

}  // namespace

// Sends the names of the copies to the server in one request and gives each copy the name that
// comes back. Returns 0 when done or when no node needs a name, and -1 when the repository is
// absent or refuses; in that case no copy has been renamed.
int TCopyObjects::makeNamesUnique(RWTValOrderedVector<TCopyGraphNode*>& nodes) {
    DepRequests requests(10);
    struct Release {
        DepRequests& list;
        ~Release() { list.clearAndDestroy(); }
    } release{requests};
    std::vector<std::unique_ptr<RMultiFindIdReq>> made;
    std::vector<TCopyGraphNode*> asked;
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        if (!QVASSERT(node != nullptr) || !depTakesUniqueName(node)) continue;
        TRepositObject* copy = node->getObjectCopy();
        if (!QVASSERT(copy != nullptr)) continue;
        auto request = std::make_unique<RMultiFindIdReq>();
        request->subjectId = depRequestFolder(copy);
        request->objectType = copy->getObjectType();
        request->name = copy->getDispName();
        // The id identifies the copy in the answer, since its name may be a different one by then.
        request->objectId = copy->getObjectId();
        request->extraName = copy->getExtraName();
        if (request->objectType == kDepSource || request->objectType == kDepTarget) {
            auto* table = dynamic_cast<TRepTable*>(copy);
            // A business name is sent for sources and targets that have one. Left empty, the
            // request asks for nothing but the name.
            if (table != nullptr && !table->getBusinessName().isEmpty())
                request->businessName = table->getBusinessName();
        }
        made.push_back(std::move(request));
        asked.push_back(node);
    }
    if (asked.empty()) return 0;
    depInsertSorted(requests, made);
    if (!QVASSERT(m_targetRepository != nullptr)) return -1;
    if (m_targetRepository->makeNamesUnique(requests) != 0) {
        reportServerNamingFailure(u"making the names unique", requests.entries());
        return -1;
    }
    // The server may have renamed every request: the answers are found by folder, type and id.
    std::unordered_map<uint64_t, const RMultiFindIdReq*> byId;
    for (size_t i = 0; i < requests.entries(); ++i) {
        const RMultiFindIdReq* request = requests[i];
        // The key is taken from the request after the call, from fields other than the name, and
        // must equal the one built from the copy below.
        byId.emplace(depIdKey(request->subjectId, request->objectType, request->objectId), request);
    }
    for (TCopyGraphNode* node : asked) {
        TRepositObject* copy = node->getObjectCopy();
        auto it = byId.find(depIdKey(depRequestFolder(copy), copy->getObjectType(), copy->getObjectId()));
        // A copy without an answer keeps its name. Its version properties are brought up to date
        // either way.
        if (it != byId.end()) applyUniqueName(copy, *it->second);
        copy->fixVersionProps();
    }
    return 0;
}

void TCopyObjects::reportServerNamingFailure(const QvUChar* step, size_t count) {
    // The callers that cannot answer a failure go on with the names the copies have: the log says
    // which step the target's server refused.
    const QvUString folder =
        m_targetCopyCacheMgr != nullptr ? m_targetCopyCacheMgr->getFolderName() : QvUString();
    // The target repository is used without a test; both callers have checked it before they get
    // here.
    const QvUString text = QvUString::format(
        u"The copy failed %s for %u objects in the target folder \"%s\": the repository "
        u"refused (%s)",
        step, static_cast<unsigned>(count), folder.c_str(), m_targetRepository->getError().c_str());
    if (m_outputStream != nullptr) *m_outputStream << text << endl;
}

// Where the name is stored depends on the kind of object, so each kind goes through its own
// setter. Tables have a business name in addition, which the server may have changed as well.
void TCopyObjects::applyUniqueName(TRepositObject* copy, const RMultiFindIdReq& answer) {
    const uint32_t type = copy->getObjectType();
    if (type == kDepSource || type == kDepTarget) {
        auto* table = dynamic_cast<TRepTable*>(copy);
        if (!QVASSERT(table != nullptr)) return;
        // The name is set before the message below is built, so the log is written from the
        // renamed table.
        table->setName(answer.name);
        if (answer.businessName.isEmpty()) return;
        // The comparison has to come before the new business name is stored, or the two would be
        // equal. A difference in case alone is taken over without a message.
        if (m_outputStream != nullptr && !table->getBusinessName().equalsIgnoreCase(answer.businessName))
            *m_outputStream << QvUString::format(qvGetMsg(kCopyDepMsgBusinessNameChanged).c_str(),
                                                 copy->getObjectTypeName().c_str(),
                                                 copy->getDispName().c_str(), copy->getExtraName().c_str(),
                                                 answer.businessName.c_str())
                            << endl;
        table->setBusinessName(answer.businessName);
        return;
    }
    if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* connection = TCopyObjectHelper::getConnection(copy)) connection->setName(answer.name);
        return;
    }
    if (type == 22) {
        if (auto* dbd = dynamic_cast<TRepDBD*>(copy)) dbd->setName(answer.name);
        return;
    }
    if (type == kDepMapping || type == kDepScheduler || type == 72 || TCopyObjectHelper::isWidgetType(type) ||
        TCopyObjectHelper::isTaskType(type)) {
        // These kinds share setObjectName, which is given the answer's name and no further
        // argument for them.
        setObjectName(copy, answer.name, nullptr);
        return;
    }
    // Kinds whose name is kept elsewhere are not renamed here.
    qvassert(__FILE__, __LINE__);
}
