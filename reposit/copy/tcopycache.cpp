// TCopyObjects: the source and target caches, fetching from them, names made unique in the
// target and the objects the copy adds to or removes from its cache.

#include <algorithm>
#include <initializer_list>
#include <memory>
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
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

// ---- caches ----

void TCopyObjects::setSourceCopyCacheMgr(TCacheManager* manager) {
    // Deletes the manager held so far only if this object made it and it is not the one passed in.
    // Passing the manager already held therefore keeps it alive, and the flag cleared on the next
    // line leaves its deletion to the caller from then on.
    if (m_ownsSourceCache && m_sourceCopyCacheMgr != manager) delete m_sourceCopyCacheMgr;
    m_ownsSourceCache = 0;
    m_sourceCopyCacheMgr = manager;
    // A null manager drops the cache but leaves the repository as it was, so
    // createSourceCacheManager can still build a new cache for that repository afterwards.
    if (manager != nullptr) m_sourceRepository = manager->getRepository();
}

// The ownership rule is the one of the source side: a manager set here stays the caller's, and
// only one made by createTargetCacheManager is deleted when another takes its place. The target
// repository follows the new manager and stays as it is when null is passed.
void TCopyObjects::setTargetCopyCacheMgr(TCacheManager* manager) {
    if (m_ownsTargetCache && m_targetCopyCacheMgr != manager) delete m_targetCopyCacheMgr;
    m_ownsTargetCache = 0;
    m_targetCopyCacheMgr = manager;
    if (manager != nullptr) m_targetRepository = manager->getRepository();
}

// Builds a folder cache for the project id of the source repository and marks it as owned, so a
// later call, or setSourceCopyCacheMgr with another manager, deletes it. The repository must be
// known first; without one the method returns early and the cache held so far stays in use.
void TCopyObjects::createSourceCacheManager() {
    if (!QVASSERT(m_sourceRepository != nullptr)) return;
    auto* manager = new TFolderCacheManager(m_sourceRepository, m_sourceRepository->getProjId(), 0);
    manager->setRepositCacheManager(getSourceRepositCacheManager());
    // The old manager goes only after the new one is set up, and only when it is owned; one given
    // by the caller is merely let go. The flag must be raised after this test, because raising it
    // earlier would delete a caller's manager.
    if (m_ownsSourceCache) delete m_sourceCopyCacheMgr;
    m_sourceCopyCacheMgr = manager;
    m_ownsSourceCache = 1;
}

// Needs m_targetRepository just as the source side needs its own. If the old manager was owned,
// pointers to it kept elsewhere are no longer valid after this call.
void TCopyObjects::createTargetCacheManager() {
    if (!QVASSERT(m_targetRepository != nullptr)) return;
    auto* manager = new TFolderCacheManager(m_targetRepository, m_targetRepository->getProjId(), 0);
    manager->setRepositCacheManager(getTargetRepositCacheManager());
    if (m_ownsTargetCache) delete m_targetCopyCacheMgr;
    m_targetCopyCacheMgr = manager;
    m_ownsTargetCache = 1;
}

// The name getters answer a default QvUString when their repository or manager is not set, so they
// may be called before either side of the copy is known.
QvUString TCopyObjects::getSourceRepositoryName() const {
    return m_sourceRepository != nullptr ? m_sourceRepository->getRepName() : QvUString();
}

QvUString TCopyObjects::getTargetRepositoryName() const {
    return m_targetRepository != nullptr ? m_targetRepository->getRepName() : QvUString();
}

// The folder name comes from the cache manager and not from the repository, so after a null
// manager was set it is gone while getSourceRepositoryName still answers.
QvUString TCopyObjects::getSourceFolderName() const {
    return m_sourceCopyCacheMgr != nullptr ? m_sourceCopyCacheMgr->getFolderName() : QvUString();
}

QvUString TCopyObjects::getTargetFolderName() const {
    return m_targetCopyCacheMgr != nullptr ? m_targetCopyCacheMgr->getFolderName() : QvUString();
}

namespace {

// The typed getters both sides share; connections only where the caller allows them.
TRepositObject* copyGetFromCache(TCacheManager* cache, uint32_t id, uint32_t type, int cachedOnly, int fetch,
                                 int skipDeleted, int taskFlag, bool connections) {
    // Types with a code of their own are matched first, and the families behind isTaskType,
    // isConnectionType and isWidgetType are tried after the switch. A worklet or workflow thus
    // reaches its own getter even where isTaskType accepts it as well.
    switch (type) {
        case kCopySource:
            return cache->getSource(id, 0, 0, cachedOnly, fetch, skipDeleted);
        case kCopyTarget:
            return cache->getTarget(id, 0, 0, cachedOnly, fetch, skipDeleted);
        case kCopyMapping:
            return cache->getMapping(id, 0, 0, cachedOnly, fetch, skipDeleted);
        case kCopyServer:
            return cache->getServer(id, cachedOnly, fetch, skipDeleted);
        case kCopyMapplet:
            return cache->getMapplet(id, 0, 0, cachedOnly, fetch, skipDeleted);
        case kCopyScheduler:
            return cache->getScheduler(id, 0, 0, cachedOnly, fetch, skipDeleted);
        // Worklets and workflows pass a fixed 1 as their last argument; taskFlag reaches only the
        // getTask call below.
        case kCopyWorklet:
            return cache->getWorklet(id, 0, 0, cachedOnly, fetch, skipDeleted, 1);
        case kCopyWorkflow:
            return cache->getWorkflow(id, 0, 0, cachedOnly, fetch, skipDeleted, 1);
        case kCopySessionConfig:
            return cache->getSessCfg(id, 0, 0, cachedOnly, fetch, skipDeleted);
        default:
            break;
    }
    if (TCopyObjectHelper::isTaskType(type))
        return cache->getTask(id, 0, 0, cachedOnly, fetch, skipDeleted, taskFlag);
    if (connections && TCopyObjectHelper::isConnectionType(type))
        return cache->getConnection(id, cachedOnly, fetch, skipDeleted);
    if (TCopyObjectHelper::isWidgetType(type))
        return cache->getWidget(id, 0, 0, cachedOnly, fetch, skipDeleted);
    // A type that no branch takes, or a connection while connections is false, ends here. The
    // caller gets null, the same answer its null check already handles for a failed lookup.
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

}  // namespace

// Asks with the task flag set to 1 and without connections, so a connection type given here trips
// the assertion in copyGetFromCache. An id of 0 stands for no object and is refused before the
// cache is touched.
TRepositObject* TCopyObjects::getObjectFromSourceCache(uint32_t id, uint32_t type, int cachedOnly, int fetch,
                                                       int skipDeleted, const QvUString& /*name*/) {
    if (!QVASSERT(id != 0) || !QVASSERT(m_sourceCopyCacheMgr != nullptr)) return nullptr;
    return copyGetFromCache(m_sourceCopyCacheMgr, id, type, cachedOnly, fetch, skipDeleted, 1, false);
}

// The target side admits connections and lets the caller choose the task flag. Neither subType nor
// name takes part in the lookup, so the shortcut and worklet paths can pass 0 and any name without
// changing the result.
TRepositObject* TCopyObjects::getObjectFromTargetCache(uint32_t id, uint32_t type, uint32_t /*subType*/,
                                                       int cachedOnly, int fetch, int skipDeleted,
                                                       int taskFlag, const QvUString& /*name*/) {
    if (!QVASSERT(id != 0) || !QVASSERT(type != 0) || !QVASSERT(m_targetCopyCacheMgr != nullptr))
        return nullptr;
    return copyGetFromCache(m_targetCopyCacheMgr, id, type, cachedOnly, fetch, skipDeleted, taskFlag, true);
}

// Turns a name into an id. The rename loop in findObjectConflict reads 0 as a free name, and a
// failed precondition returns 0 as well, so the type and the target cache must be valid before the
// answer means anything.
uint32_t TCopyObjects::getObjectIdFromTargetCache(const QvUString& name, const QvUString* extraName,
                                                  uint32_t type, uint32_t /*ignored*/, int flag) {
    if (!QVASSERT(type != 0) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return 0;
    TCacheManager* cache = m_targetCopyCacheMgr;
    switch (type) {
        case kCopySource:
            // A source is looked up by two names, its own and the extra one, so a null extraName
            // gives 0 without a lookup. The other types ignore extraName.
            if (!QVASSERT(extraName != nullptr)) return 0;
            return cache->getSourceId(name, *extraName, flag);
        case kCopyTarget:
            return cache->getTargetId(name, flag);
        case kCopyMapping:
            return cache->getMappingId(name, 0, flag);
        case kCopyServer:
            return cache->getServerId(name, flag);
        case kCopyMapplet:
            return cache->getMappletId(name, 0, flag);
        case kCopyScheduler:
            return cache->getSchedulerId(name, flag);
        case kCopyWorklet:
            return cache->getWorkletId(name, flag);
        case kCopyWorkflow:
            return cache->getWorkflowId(name, flag);
        case kCopySessionConfig:
            return cache->getSessCfgId(name, flag);
        default:
            break;
    }
    // These getters also receive the type, because one function serves a whole family of types.
    if (TCopyObjectHelper::isWidgetType(type)) return cache->getWidgetId(name, type, flag);
    if (TCopyObjectHelper::isTaskType(type)) return cache->getTaskId(name, type, flag);
    if (TCopyObjectHelper::isConnectionType(type)) return cache->getConnectionId(name, type, flag);
    qvassert(__FILE__, __LINE__);
    return 0;
}

namespace {

// Whether a task object is completely fetched, by the class it must be.
int copyTaskFetched(const TRepositObject* object, bool instance) {
    // An instance is judged as a TTaskInstance whatever its object type. This branch has to come
    // first, since the casts below expect the task itself and not a use of it.
    if (instance) {
        const auto* taskInstance = dynamic_cast<const TTaskInstance*>(object);
        return QVASSERT(taskInstance != nullptr) ? taskInstance->isFetched() : 0;
    }
    // Worklets and workflows are held to isFetchedAll, other tasks to isFetched. An object whose
    // class does not match its type counts as not fetched.
    const uint32_t type = object->getObjectType();
    if (type == kCopyWorklet || type == kCopyWorkflow) {
        const auto* workflow = dynamic_cast<const TWorkflow*>(object);
        if (!QVASSERT(workflow != nullptr)) return 0;
        return workflow->isFetchedAll();
    }
    const auto* task = dynamic_cast<const TRepTask*>(object);
    return QVASSERT(task != nullptr) ? task->isFetched() : 0;
}

// After the cache was asked for the worklet again: the cache completes the worklet it holds, but a
// workflow read whole holds a copy of its own, which is completed where it is.
int copyCompleteWorklet(TRepositObject* object, TRepositObject* cached) {
    // Equal pointers mean the cache handed back this very object, completed by the lookup. A
    // separate copy is fetched on its own; deepFetch returns 0 on success, which is turned into
    // the 1 that the callers pass on.
    if (cached == object) return 1;
    auto* worklet = dynamic_cast<TWorkflow*>(object);
    if (!QVASSERT(worklet != nullptr)) return 0;
    return worklet->deepFetch(0) == 0 ? 1 : 0;
}

}  // namespace

// Only task types can be incomplete here; other types count as fetched. Import mode answers 0, so
// resolveConflict enters its fetch step for a lazy node, where deepFetchFromSourceCache succeeds
// at once and the children are still added.
int TCopyObjects::isObjectDeepFetched(const TCopyGraphNode* node) {
    if (m_importMode) return 0;
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const TRepositObject* object = node->getObject();
    if (!TCopyObjectHelper::isTaskType(object->getObjectType())) return 1;
    int fetched = copyTaskFetched(object, node->isInstance());
    // A replaced node needs both sides whole: the source object just checked and the target object
    // it replaces. A fetched source worklet over an unfetched target worklet gives 0, and
    // resolveConflict then completes both.
    if (fetched && node->getCopyOption() == TCopyGraphNode::Replaced) {
        if (!QVASSERT(node->getObjectCopy() != nullptr)) return 0;
        fetched = copyTaskFetched(node->getObjectCopy(), node->isInstance());
    }
    return fetched;
}

// Answers 1 when the object is whole or needs no more, 0 when fetching fails. Only worklets need
// the extra step. The lookup is repeated with cachedOnly 0 and fetch 1, so the cache need not
// settle for what it already holds.
int TCopyObjects::deepFetchFromSourceCache(TRepositObject* object) {
    if (m_importMode) return 1;
    if (!QVASSERT(object != nullptr)) return 0;
    if (object->getObjectType() != kCopyWorklet) return 1;
    TRepositObject* again =
        getObjectFromSourceCache(object->getObjectId(), kCopyWorklet, 0, 1, 1, object->getDispName());
    if (again == nullptr) return 0;
    return copyCompleteWorklet(object, again);
}

// Unlike the source side this one also works in import mode, and it passes skipDeleted as 0 where
// the source passes 1, so the two argument lists are not interchangeable.
int TCopyObjects::deepFetchFromTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (object->getObjectType() != kCopyWorklet) return 1;
    TRepositObject* again =
        getObjectFromTargetCache(object->getObjectId(), kCopyWorklet, 0, 0, 1, 0, 1, object->getDispName());
    if (again == nullptr) return 0;
    return copyCompleteWorklet(object, again);
}

int TCopyObjects::writeLockObjectInTargetCache(TRepositObject* object, TCopyGraphNode* node) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return 0;
    // Read before locking: afterwards a lock taken here could not be told from one that was held
    // before, and the copy would release a lock that is not its own.
    const int wasLocked = object->isLocked();
    if (!m_targetCopyCacheMgr->writeIntentLock(object)) return 0;
    // Only a lock this copy took is released by it; the object is kept, not the node's copy, which
    // may change afterwards or never was the object locked (a parent locked for its child).
    if (wasLocked) return 1;
    // The list keeps the objects and the map keeps positions in that list, so entries must not be
    // erased or moved while the map is in use. Without a node the lock is recorded in the list
    // alone and waits for writeUnlockObjects.
    m_locksToRelease.objects.push_back(object);
    if (node != nullptr) {
        m_locksToRelease.ofNode[node].push_back(m_locksToRelease.objects.size() - 1);
        node->setTraverseOption(kReleaseLockOption);
    }
    return 1;
}

// Releases the locks recorded under this node. With objects X, Y and Z at positions 0, 1 and 2 and
// the node holding 0 and 2, X and Z are unlocked and Y stays for its own node or for
// writeUnlockObjects. A node without recorded locks merely loses the option.
void TCopyObjects::writeUnlockNode(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    node->unSetTraverseOption(kReleaseLockOption);
    const auto found = m_locksToRelease.ofNode.find(node);
    if (found == m_locksToRelease.ofNode.end()) return;
    for (const size_t taken : found->second) {
        TRepositObject*& object = m_locksToRelease.objects[taken];
        // Releasing is best effort: a lock the host keeps is the host's to clear.
        if (object != nullptr && QVASSERT(m_targetCopyCacheMgr != nullptr))
            (void)m_targetCopyCacheMgr->writeIntentUnlock(object);
        // The slot is emptied through the reference, so writeUnlockObjects does not unlock the
        // same object a second time; the other positions stay valid because nothing is erased.
        object = nullptr;
    }
    m_locksToRelease.ofNode.erase(found);
}

// The final release for the whole copy. It also reaches locks taken without a node, which
// writeUnlockNode cannot find, and skips the slots that writeUnlockNode has emptied. The record is
// cleared at the end, so a second call has nothing left to unlock.
void TCopyObjects::writeUnlockObjects() {
    if (m_copyGraph != nullptr)
        for (TCopyGraphNode* node : m_copyGraph->getAllGraphNodes())
            if (node != nullptr) node->unSetTraverseOption(kReleaseLockOption);
    // Releasing is best effort: a lock the host keeps is the host's to clear.
    if (m_targetCopyCacheMgr != nullptr)
        for (TRepositObject* object : m_locksToRelease.objects)
            if (object != nullptr) (void)m_targetCopyCacheMgr->writeIntentUnlock(object);
    m_locksToRelease.clear();
}

// Hands the object itself to the cache for renaming, whereas getUniqueObjectNameFromTargetCache
// only answers a name. If a helper gives null for the object, nothing is renamed.
void TCopyObjects::makeObjectNameUniqueInTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TCacheManager* cache = m_targetCopyCacheMgr;
    const uint32_t type = object->getObjectType();
    switch (type) {
        case kCopyMapping:
            if (auto* mapping = TCopyObjectHelper::getMapping(object)) cache->makeNameUnique(mapping);
            return;
        case kCopyServer:
            if (auto* server = TCopyObjectHelper::getServer(object)) cache->makeServerNameUnique(server);
            return;
        case kCopyScheduler:
            if (auto* scheduler = TCopyObjectHelper::getScheduler(object))
                cache->makeSchedulerNameUnique(scheduler);
            return;
        case kCopyWorklet:
            if (auto* worklet = TCopyObjectHelper::getWorklet(object)) cache->makeWorkletNameUnique(worklet);
            return;
        case kCopyWorkflow:
            if (auto* workflow = TCopyObjectHelper::getWorkflow(object))
                cache->makeWorkflowNameUnique(workflow);
            return;
        case kCopySessionConfig:
            if (auto* config = TCopyObjectHelper::getSessionConfig(object))
                cache->makeSessCfgNameUnique(config);
            return;
        default:
            break;
    }
    // This test goes by class and not by type code, and it comes before the family checks. Tables
    // are the one kind whose call also gets the output stream.
    if (auto* table = dynamic_cast<TRepTable*>(object)) {
        cache->makeNameUnique(table, m_outputStream);
    } else if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* task = TCopyObjectHelper::getTask(object)) cache->makeTaskNameUnique(task);
    } else if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* connection = TCopyObjectHelper::getConnection(object))
            cache->makeConnectionNameUnique(connection);
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

void TCopyObjects::getUniqueObjectNameFromTargetCache(const QvUString& name, const QvUString& extraName,
                                                      uint32_t type, QvUString& uniqueName,
                                                      QvUString& /*uniqueExtraName*/) {
    // The given name is the fallback for the paths that follow, including a missing cache and a
    // type without a branch, so it is stored before the checks. The extra name is not written,
    // which leaves the caller's value standing.
    uniqueName = name;
    if (!QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TCacheManager* cache = m_targetCopyCacheMgr;
    // Every kind that an unattended copy renames when the target folder holds its name already
    // gets a free name; answering the taken name would only have the rename ask again.
    QvUString unique;
    switch (type) {
        case kCopySource:
            unique = cache->getUniqueSourceName(name, &extraName, 0);
            break;
        case kCopyTarget:
            unique = cache->getUniqueTargetName(name, 0);
            break;
        case kCopyMapping:
            unique = cache->getUniqueMappingName(name, 0);
            break;
        case kCopyMapplet:
            unique = cache->getUniqueObjectName(name, nullptr, kCopyMapplet, 0, 0);
            break;
        case kCopyScheduler:
            unique = cache->getUniqueSchedulerName(name, 0);
            break;
        case kCopyWorklet:
            unique = cache->getUniqueWorkletName(name, 0);
            break;
        case kCopyWorkflow:
            unique = cache->getUniqueWorkflowName(name, 0);
            break;
        case kCopySessionConfig:
            unique = cache->getUniqueSessCfgName(name, 0);
            break;
        default:
            if (TCopyObjectHelper::isTaskType(type))
                unique = cache->getUniqueTaskName(name, type, 0);
            else if (TCopyObjectHelper::isWidgetType(type))
                unique = cache->getUniqueWidgetName(name, type, 0);
            else
                qvassert(__FILE__, __LINE__);
            break;
    }
    // No free name leaves the taken one, which the rename then reports as such.
    if (!unique.isEmpty()) uniqueName = unique;
}

// Renames the object alone: it makes no cache call and does not test whether the name is free. A
// free name has to be found first, through getUniqueObjectNameFromTargetCache or the rename loop
// of findObjectConflict. A type without a branch keeps its name and trips the assertion.
void TCopyObjects::setObjectName(TRepositObject* object, const QvUString& name, const QvUString* extraName) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    const uint32_t type = object->getObjectType();
    if (type == kCopyMapping) {
        if (auto* mapping = TCopyObjectHelper::getMapping(object)) mapping->setName(name);
        return;
    }
    if (type == kCopyMapplet) {
        auto* mapplet = TCopyObjectHelper::getMapplet(object);
        // A mapplet carries its name twice, on itself and on the mapping inside it. Both are set
        // together, and without the inner mapping neither is, so the two names do not drift apart
        // here.
        if (mapplet == nullptr || !QVASSERT(mapplet->getMapping() != nullptr)) return;
        mapplet->setName(name);
        mapplet->getMapping()->setName(name);
        return;
    }
    if (type == kCopyScheduler) {
        if (auto* scheduler = TCopyObjectHelper::getScheduler(object)) scheduler->setName(name);
        return;
    }
    if (type == kCopySessionConfig) {
        if (auto* config = TCopyObjectHelper::getSessionConfig(object)) config->setName(name);
        return;
    }
    if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* task = TCopyObjectHelper::getTask(object)) task->setName(name);
        return;
    }
    if (type == kCopySource || type == kCopyTarget || TCopyObjectHelper::isWidgetType(type)) {
        auto* table = TCopyObjectHelper::getTable(object);
        if (table == nullptr) return;
        table->setName(name);
        // The second name of a source sits on its DBD object and is half of the pair by which
        // getSourceId finds the source. A null extraName leaves that half as it is.
        if (type == kCopySource && extraName != nullptr) {
            auto* source = TCopyObjectHelper::getSource(object);
            if (source != nullptr && source->getDBD() != nullptr) source->getDBD()->setName(*extraName);
        }
        return;
    }
    qvassert(__FILE__, __LINE__);
}

void TCopyObjects::addObjectToTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    // A folder cache refuses only a second object under the key of one it holds, and reports it.
    TCacheManager* cache = m_targetCopyCacheMgr;
    // The type code picks the cache call, and the matching helper gives the object in its own
    // class; a null from the helper means nothing is added. Worklets and workflows are matched
    // before isTaskType and so do not end up in addTask.
    const uint32_t type = object->getObjectType();
    switch (type) {
        case kCopySource:
            if (auto* o = TCopyObjectHelper::getSource(object)) (void)cache->addSource(o);
            return;
        case kCopyTarget:
            if (auto* o = TCopyObjectHelper::getTarget(object)) (void)cache->addTarget(o);
            return;
        case kCopyMapping:
            if (auto* o = TCopyObjectHelper::getMapping(object)) (void)cache->addMapping(o);
            return;
        case kCopyServer:
            if (auto* o = TCopyObjectHelper::getServer(object)) (void)cache->addServer(o);
            return;
        case kCopyMapplet:
            if (auto* o = TCopyObjectHelper::getMapplet(object)) (void)cache->addMapplet(o);
            return;
        case kCopyScheduler:
            if (auto* o = TCopyObjectHelper::getScheduler(object)) (void)cache->addScheduler(o);
            return;
        case kCopyWorklet:
            if (auto* o = TCopyObjectHelper::getWorklet(object)) (void)cache->addWorklet(o);
            return;
        case kCopyWorkflow:
            if (auto* o = TCopyObjectHelper::getWorkflow(object)) (void)cache->addWorkflow(o);
            return;
        case kCopySessionConfig:
            if (auto* o = TCopyObjectHelper::getSessionConfig(object)) (void)cache->addSessionConfig(o);
            return;
        default:
            break;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        if (auto* o = TCopyObjectHelper::getWidget(object)) (void)cache->addWidget(o);
    } else if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* o = TCopyObjectHelper::getTask(object)) (void)cache->addTask(o);
    } else if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* o = TCopyObjectHelper::getConnection(object)) (void)cache->addConnection(o);
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

// Follows addObjectToTargetCache branch by branch, so an object leaves through the call for the
// type it came in by. A new type needs a branch in both methods. The object is not deleted here.
void TCopyObjects::removeObjectFromTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TCacheManager* cache = m_targetCopyCacheMgr;
    const uint32_t type = object->getObjectType();
    switch (type) {
        case kCopySource:
            if (auto* o = TCopyObjectHelper::getSource(object)) cache->removeSource(o);
            return;
        case kCopyTarget:
            if (auto* o = TCopyObjectHelper::getTarget(object)) cache->removeTarget(o);
            return;
        case kCopyMapping:
            if (auto* o = TCopyObjectHelper::getMapping(object)) cache->removeMapping(o);
            return;
        case kCopyServer:
            if (auto* o = TCopyObjectHelper::getServer(object)) cache->removeServer(o);
            return;
        case kCopyMapplet:
            if (auto* o = TCopyObjectHelper::getMapplet(object)) cache->removeMapplet(o);
            return;
        case kCopyScheduler:
            if (auto* o = TCopyObjectHelper::getScheduler(object)) cache->removeScheduler(o);
            return;
        case kCopyWorklet:
            if (auto* o = TCopyObjectHelper::getWorklet(object)) cache->removeWorklet(o);
            return;
        case kCopyWorkflow:
            if (auto* o = TCopyObjectHelper::getWorkflow(object)) cache->removeWorkflow(o);
            return;
        case kCopySessionConfig:
            if (auto* o = TCopyObjectHelper::getSessionConfig(object)) cache->removeSessionConfig(o);
            return;
        default:
            break;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        if (auto* o = TCopyObjectHelper::getWidget(object)) cache->removeWidget(o);
    } else if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* o = TCopyObjectHelper::getTask(object)) cache->removeTask(o);
    } else if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* o = TCopyObjectHelper::getConnection(object)) cache->removeConnection(o);
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

// Tasks are tested first, then tables by class, then mappings. An object of another kind trips the
// assertion and is left unchanged.
void TCopyObjects::setShortSkirtsIds(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    if (TCopyObjectHelper::isTaskType(object->getObjectType())) {
        if (auto* task = TCopyObjectHelper::getTask(object)) task->setShortSkirtsIds();
    } else if (auto* table = dynamic_cast<TRepTable*>(object)) {
        table->setShortSkirtsIds();
    } else if (object->getObjectType() == kCopyMapping) {
        if (auto* mapping = TCopyObjectHelper::getMapping(object)) mapping->setShortSkirtsIds();
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

// Null objects and unequal types return 0 and leave comparable as the caller set it, which is why
// compareWithExisting clears it beforehand. Otherwise isIdentical fills it.
int TCopyObjects::areObjectsIdentical(TRepositObject* first, TRepositObject* second, int& comparable) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    if (first->getObjectType() != second->getObjectType()) return 0;
    // The casts give null for anything but sessions, which skips the fetch. The fetch runs when
    // exactly one session is whole, and on the other one: with first fetched and second not,
    // second is fetched, and a nonzero result answers 0. Two in the same state go straight to
    // isIdentical.
    auto* a = dynamic_cast<TSessionTask*>(first);
    auto* b = dynamic_cast<TSessionTask*>(second);
    // Sessions compare only when both are whole: one that cannot be fetched is not taken for the other.
    if (a != nullptr && b != nullptr && a->isFetched() != b->isFetched() &&
        (a->isFetched() ? b : a)->deepFetch(0) != 0)
        return 0;
    return first->isIdentical(second, comparable);
}

// Works in two steps: the type decides whether this object invalidates what depends on it, and if
// so a text naming the object is set on it as the invalidate reason. The dependents themselves are
// not visited here.
void TCopyObjects::invalidateObjectsInTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    const uint32_t type = object->getObjectType();
    int marked = 0;
    if (type == kCopyMapping) {
        auto* mapping = TCopyObjectHelper::getMapping(object);
        marked = mapping != nullptr ? mapping->getInterfaceChanged() : 0;
    } else if (type == kCopySession || type == kCopyScheduler || type == kCopyWorkflow ||
               type == kCopySessionConfig || type == kCopyWorklet) {
        // These types do not invalidate their dependents. They are tested before isTaskType,
        // because one that it also accepts would otherwise be asked for invalidatesDependents.
        marked = 0;
    } else if (TCopyObjectHelper::isTaskType(type)) {
        auto* task = TCopyObjectHelper::getTask(object);
        marked = task != nullptr ? task->invalidatesDependents() : 0;
    } else if (auto* table = dynamic_cast<TRepTable*>(object)) {
        marked = table->invalidatesDependents();
    } else {
        qvassert(__FILE__, __LINE__);
    }
    if (!marked) return;
    // The mode chooses the message, so the reason tells whether an import or a copy caused it.
    // Both messages receive the type name first and the object's name second.
    const QvUString text =
        QvUString::format(qvGetMsg(m_importMode ? kMsgInvalidatedByImport : kMsgInvalidatedByCopy).c_str(),
                          object->getObjectTypeName().c_str(), object->getDispName().c_str());
    object->setInvalidateReason(text, nullptr, 0);
}
