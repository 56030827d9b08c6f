#include "reposit/copy/tcopyobj.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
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

namespace {

constexpr uint32_t kCopySource = 1;
constexpr uint32_t kCopyTarget = 2;
constexpr uint32_t kCopyMappingEntryShortcut = 20;
constexpr uint32_t kCopyMapping = 21;
constexpr uint32_t kCopyServer = 41;
constexpr uint32_t kCopyMapplet = 44;
constexpr uint32_t kCopySession = 68;
constexpr uint32_t kCopyScheduler = 69;
constexpr uint32_t kCopyWorklet = 70;
constexpr uint32_t kCopyWorkflow = 71;
constexpr uint32_t kCopySessionConfig = 72;
constexpr uint32_t kCopyRelational = 73;
constexpr uint32_t kCopyApplication = 74;
constexpr uint32_t kCopyLoader = 76;
constexpr uint32_t kCopyGlobalIdOffset = 0x7FFFFFFF;

constexpr int kMsgObjectRenamed = 60019;
constexpr int kMsgObjectNotFound = 60020;
constexpr int kMsgInvalidatedByCopy = 32907;
constexpr int kMsgInvalidatedByImport = 32906;

constexpr uint32_t kUpdateOnFinish = 512;
constexpr uint32_t kUpdateOnRebind = 2;

// Client types that make names unique through the server rather than in the target cache.
bool copyNamesUniqueThroughServer(int clientType) {
    return clientType == 6 || clientType == 4;
}

bool copyIsCopiedOrReplaced(const TCopyGraphNode* node) {
    return node->getCopyOption() == TCopyGraphNode::Copied ||
           node->getCopyOption() == TCopyGraphNode::Replaced;
}

bool copyIsShortcutItem(const TGenericObject* item) {
    return item->signedNumber == 1;
}

// The repository object type an item to copy carries.
uint32_t copyItemType(const TGenericObject* item) {
    return item->getObjectSubType();
}

template <class T>
void copyDeleteAll(RWTValOrderedVector<T*>& list) {
    for (size_t i = 0; i < list.entries(); ++i) delete list[i];
    list.clear();
}

}  // namespace

// ---- records ----

int TCopyConflict::isConflict() const {
    switch (m_type) {
        case NoConflict:
        case NewObject:
        case GlobalReferenceFound:
        case NodeLeftOut:
            return 0;
        default:
            return 1;
    }
}

int TCopyConflict::isResolved() const {
    if (m_resolution == ResolutionNone || m_resolution == Undecided) return 0;
    return (m_flags & FlagDefaultProposed) ? 0 : 1;
}

uint32_t TCopyConflict::getGraphNodeCopyOption(uint32_t resolution) {
    switch (resolution) {
        case Copy:
        case Rename:
            return TCopyGraphNode::Copied;
        case Replace:
            return TCopyGraphNode::Replaced;
        case Skip:
            return TCopyGraphNode::Skipped;
        case Reuse:
        case ReuseAlso:
            return TCopyGraphNode::Reused;
        case Choose:
            return TCopyGraphNode::Chosen;
        case Append:
            return TCopyGraphNode::Appended;
        default:
            return TCopyGraphNode::Undecided;
    }
}

uint32_t TCopyConflict::getCopyConflictOption(uint32_t copyOption, uint32_t objectType) {
    switch (copyOption) {
        case TCopyGraphNode::Skipped:
        case 64:
            return Skip;
        case TCopyGraphNode::Copied:
            return TCopyObjectHelper::isConnectionType(objectType) ? Copy : Rename;
        case TCopyGraphNode::Replaced:
            return Replace;
        case TCopyGraphNode::Reused:
            return Reuse;
        case TCopyGraphNode::Chosen:
            return Choose;
        case TCopyGraphNode::Appended:
            return Append;
        default:
            return Undecided;
    }
}

int TCopyConfig::operator==(const TCopyConfig& other) const {
    return m_sourceName.equalsIgnoreCase(other.m_sourceName) && m_sourceType == other.m_sourceType &&
                   m_sourceSubType == other.m_sourceSubType
               ? 1
               : 0;
}

// ---- lifecycle ----

TCopyObjects::TCopyObjects() {
    std::fill(std::begin(m_appliedActions), std::end(m_appliedActions), uint32_t{TCopyConflict::Undecided});
    std::fill(std::begin(m_appliedFlags), std::end(m_appliedFlags), 0u);
    setDefaultObjectFlags();
}

TCopyObjects::~TCopyObjects() {
    releaseGraph();
    clearDeleteList();
    clearNewNameRecords();
    delete m_deepCopy;
    if (m_ownsSourceCache) delete m_sourceCopyCacheMgr;
    if (m_ownsTargetCache) delete m_targetCopyCacheMgr;
    copyDeleteAll(m_copyConfigs);
}

void TCopyObjects::releaseGraph() {
    if (m_copyGraph == nullptr) return;
    clearGraph();
    delete m_copyGraph;
    m_copyGraph = nullptr;
}

void TCopyObjects::clearNewNameRecords() {
    copyDeleteAll(m_newNameRecords);
}

void TCopyObjects::clearDeleteList() {
    copyDeleteAll(m_deleteList);
}

void TCopyObjects::ensureCacheManagers() {
    if (m_sourceCopyCacheMgr == nullptr) createSourceCacheManager();
    if (m_targetCopyCacheMgr == nullptr) createTargetCacheManager();
}

void TCopyObjects::setDefaultObjectFlags() {
    m_appliedFlags[kCopySession] = 0x1000;
    m_appliedFlags[kCopyWorklet] = 0x11000;
    m_appliedFlags[kCopyWorkflow] = 0x11000;
}

void TCopyObjects::initializeToCopy() {
    releaseGraph();
    QVASSERT(m_sourceRepository != nullptr);
    QVASSERT(m_targetRepository != nullptr);
    TRepositCacheManager* repositCache = getTargetRepositCacheManager();
    TRepositoryBase* global = repositCache != nullptr ? repositCache->getRepository() : nullptr;
    // In import mode the graph is the import copy's own kind, which is not built yet: the
    // operation then finds no graph and copies nothing.
    if (m_importMode)
        REPOSIT_AWAITS("TImportCopyGraph");
    else if (m_sourceRepository != nullptr && m_targetRepository != nullptr)
        m_copyGraph = new TCopyGraph(m_sourceRepository, m_targetRepository, global);
    ensureCacheManagers();
    std::fill(std::begin(m_appliedActions), std::end(m_appliedActions), uint32_t{TCopyConflict::Undecided});
    std::fill(std::begin(m_appliedFlags), std::end(m_appliedFlags), 0u);
    setDefaultObjectFlags();
    m_globalCopyOptions = kDefaultGlobalCopyOptions;
    clearDeleteList();
    clearNewNameRecords();
    if (m_deepCopy != nullptr)
        m_deepCopy->reset();
    else
        m_deepCopy = new TDeepCopy();
}

void TCopyObjects::initializeToLink() {
    // A link builds no graph; one left by an earlier copy is freed rather than forgotten.
    releaseGraph();
    QVASSERT(m_sourceRepository != nullptr);
    QVASSERT(m_targetRepository != nullptr);
    ensureCacheManagers();
    clearDeleteList();
    clearNewNameRecords();
}

void TCopyObjects::clearGraph() {
    if (m_copyGraph == nullptr) return;
    const TCopyNodeList& nodes = m_copyGraph->getAllGraphNodes();
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        // The conflict list the conflict stages attach is theirs to free; a bare list is ours.
        delete static_cast<RWTValOrderedVector<TCopyConflict*>*>(node->getGraphInfo());
        node->setGraphInfo(nullptr);
    }
}

void TCopyObjects::deleteObjects() {
    clearDeleteList();
    if (m_ownsSourceCache) {
        delete m_sourceCopyCacheMgr;
        m_sourceCopyCacheMgr = nullptr;
        m_ownsSourceCache = 0;
    }
    copyDeleteAll(m_copyConfigs);
    m_outputStream = nullptr;
    m_examinedObjects.clear();
    m_pendingSources.clear();
    m_pendingTargets.clear();
}

// ---- the three operations ----

bool TCopyObjects::sourceConnected() {
    if (m_sourceRepository == nullptr || m_sourceCopyCacheMgr == nullptr ||
        !m_sourceCopyCacheMgr->isConnected()) {
        m_lastError = u"Not connected to repository";
        return false;
    }
    return true;
}

TRepositObject* TCopyObjects::fetchItemFromSource(const TGenericObject* item) {
    // A fetched object goes into the cache, which then owns it.
    return getObjectFromSourceCache(item->id, copyItemType(item), 0, 1, 1, item->name);
}

int TCopyObjects::copyObjects(const RWTPtrOrderedVector<TGenericObject>& items) {
    initializeToCopy();
    if (!doConfirmObjectCopy(items, 0)) {
        deleteObjects();
        return CopyCancelled;
    }
    int failed = 0;
    for (size_t i = 0; i < items.entries() && !failed; ++i) {
        const TGenericObject* item = items[i];
        QVASSERT(item != nullptr);
        QVASSERT(m_sourceRepository != nullptr);
        if (item == nullptr || !sourceConnected()) {
            failed = 1;
            break;
        }
        if (i == 0)
            m_canCopyShortcut =
                TCopyObjectHelper::canCopyShortcut(m_sourceRepository, m_targetRepository, nullptr, nullptr);
        if (!doConfirmObjectCopy(item)) {
            // Every ending releases what the operation took.
            writeUnlockObjects();
            deleteObjects();
            return CopyCancelled;
        }
        const uint32_t remaining = static_cast<uint32_t>(items.entries() - i - 1);
        if (m_canCopyShortcut && copyIsShortcutItem(item)) {
            const int exists = doesShortcutExist(item, remaining);
            if (exists == -1) {
                failed = 1;
                break;
            }
            if (exists == 1) continue;
        }
        TRepositObject* object = fetchItemFromSource(item);
        if (object == nullptr) {
            if (m_outputStream != nullptr)
                *m_outputStream << QvUString::format(qvGetMsg(kMsgObjectNotFound).c_str(), item->name.c_str())
                                << endl;
            continue;
        }
        QVASSERT(object->getObjectType() == copyItemType(item));
        addObjectToCopy(object, 0);
    }
    if (failed) {
        deleteObjects();
        return CopyFailed;
    }
    if (!QVASSERT(m_copyGraph != nullptr) || m_copyGraph->getRootGraphNodes().isEmpty()) {
        deleteObjects();
        return NothingToCopy;
    }
    if (!m_copyGraph->processShortcuts()) {
        deleteObjects();
        return ShortcutsFailed;
    }
    if (!checkDependencies() || !mergeObjects()) {
        deleteObjects();
        return CopyCancelled;
    }
    if (!compareConflicts()) {
        writeUnlockObjects();
        deleteObjects();
        return CopyCancelled;
    }
    if (!canCopyAfterCompareConflicts()) {
        writeUnlockObjects();
        deleteObjects();
        return NothingToCopy;
    }
    clearGraph();
    m_deepCopy->setCopyGraph(m_copyGraph);
    m_deepCopy->setTargetCopyCacheMgr(m_targetCopyCacheMgr);
    m_deepCopy->setMessageStream(m_outputStream);
    m_deepCopy->setGlobalCopyOptions(m_globalCopyOptions);
    prepareClientForCopy();
    if (!performCopy()) {
        writeUnlockObjects();
        deleteObjects();
        return CopyStepFailed;
    }
    finishObjects();
    deleteObjects();
    return CopyDone;
}

int TCopyObjects::addObjectToCopy(TRepositObject* object, int isDependency) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 0;
    if (!canCopyObject(object)) return 0;
    m_copyGraph->clearGraphNodes(8);
    m_copyGraph->addObject(object, isDependency);
    return 1;
}

int TCopyObjects::isSameCopyRepository() const {
    return TCopyObjectHelper::isSameLocation(m_sourceRepository, m_targetRepository);
}

int TCopyObjects::canCopyObject(TRepositObject* object) {
    if (m_importMode || isSameCopyRepository()) return 1;
    RWTValOrderedVector<TRepositObject*> refused(8);
    if (TCopyObjectHelper::isDBTypeValidInDestination(object, m_sourceRepository, m_targetRepository, refused,
                                                      0, nullptr, nullptr))
        return 1;
    doReportUnRegisteredDBTypes(object, m_sourceRepository, refused, 0);
    return 0;
}

int TCopyObjects::canLinkObject(TRepositObject* object) {
    if (m_importMode || isSameCopyRepository()) return 1;
    RWTValOrderedVector<TRepositObject*> refused(8);
    if (TCopyObjectHelper::isDBTypeValidInDestination(object, m_sourceRepository, m_targetRepository, refused,
                                                      1, nullptr, nullptr))
        return 1;
    doReportUnRegisteredDBTypes(object, m_sourceRepository, refused, 1);
    return 0;
}

int TCopyObjects::canCopyObject(uint32_t objectType) {
    return TCopyObjectHelper::isConnectionType(objectType) ? 0 : 1;
}

int TCopyObjects::canReplaceObject(uint32_t objectType) {
    return TCopyObjectHelper::isConnectionType(objectType) ? 0 : 1;
}

int TCopyObjects::canChooseObject(uint32_t objectType) {
    return TCopyObjectHelper::isConnectionType(objectType);
}

int TCopyObjects::linkObjects(const RWTPtrOrderedVector<TGenericObject>& items,
                              RWTValOrderedVector<TRepositObject*>& created) {
    if (items.isEmpty()) return CopyDone;
    initializeToLink();
    if (!canCreateShortcutFromSrcToTarg()) {
        deleteObjects();
        return CopyCancelled;
    }
    int failed = 0;
    int sameForRest = 0;
    RWTValOrderedVector<TRepositObject*> toLink(items.entries());
    for (size_t i = 0; i < items.entries() && !failed; ++i) {
        const TGenericObject* item = items[i];
        QVASSERT(item != nullptr);
        QVASSERT(m_sourceRepository != nullptr);
        if (item == nullptr || !sourceConnected()) {
            failed = 1;
            break;
        }
        if (i == 0)
            m_canCopyShortcut =
                TCopyObjectHelper::canCopyShortcut(m_sourceRepository, m_targetRepository, nullptr, nullptr);
        const uint32_t remaining = static_cast<uint32_t>(items.entries() - i - 1);
        if (!sameForRest) {
            const int answer = doConfirmCreateShortcut(item, remaining, sameForRest);
            if (answer == 512) {
                failed = 1;
                break;
            }
            if (answer == 16) continue;
        }
        if (copyIsShortcutItem(item)) {
            // A shortcut of a shortcut is never made.
            if (!doWarnShortcutToShortcut(item)) failed = 1;
            continue;
        }
        const int exists = doesShortcutExist(item, remaining);
        if (exists == -1) {
            failed = 1;
            break;
        }
        if (exists == 1) continue;
        TRepositObject* object = fetchItemFromSource(item);
        if (object == nullptr) {
            failed = 1;
            break;
        }
        if (!canLinkObject(object)) continue;
        QVASSERT(object->getObjectType() == copyItemType(item));
        toLink.append(object);
    }
    if (failed) {
        deleteObjects();
        return CopyFailed;
    }
    if (toLink.isEmpty()) {
        deleteObjects();
        return CopyDone;
    }
    RWTPtrOrderedVector<TRepositObject> clones(toLink.entries());
    if (!TDeepCopy::clone(toLink, clones, m_targetRepository, m_targetCopyCacheMgr)) {
        clones.clearAndDestroy();
        deleteObjects();
        return CopyDone;
    }
    for (size_t i = 0; i < clones.entries(); ++i) {
        TRepositObject* clone = clones[i];
        if (!QVASSERT(clone != nullptr)) continue;
        addShortcutInfo(clone);
        QVASSERT(clone->getShortcutObject() != nullptr);
        makeObjectNameUniqueInTargetCache(clone);
        clone->fixVersionProps();
        created.append(clone);
        int replacedWasStored = 0;
        if (removeDeletedShortcut(clone, &replacedWasStored) == 1 && !replacedWasStored) {
            clone->setNew(0);
            clone->setModified(1);
        } else {
            clone->setNew(1);
        }
        addObjectToTargetCache(clone);
    }
    clones.clear();
    deleteObjects();
    return CopyDone;
}

int TCopyObjects::appendObjects(const TGenericObject* sourceItem, const TGenericObject* targetItem) {
    QVASSERT(sourceItem != nullptr);
    QVASSERT(targetItem != nullptr);
    initializeToCopy();
    if (!doConfirmObjectCopy(RWTPtrOrderedVector<TGenericObject>(), 0)) {
        deleteObjects();
        return CopyCancelled;
    }
    QVASSERT(m_sourceRepository != nullptr);
    if (sourceItem == nullptr || targetItem == nullptr || !sourceConnected()) {
        deleteObjects();
        return CopyCancelled;
    }
    TRepositObject* source = fetchItemFromSource(sourceItem);
    if (source == nullptr) {
        deleteObjects();
        return CopyFailed;
    }
    QVASSERT(source->getObjectType() == copyItemType(sourceItem));
    source = TCopyObjectHelper::getObjectToAppend(source);
    TRepositObject* shell = shallowCopyObject(source);
    if (!QVASSERT(shell != nullptr)) {
        deleteObjects();
        return CopyCancelled;
    }
    // Every ending from here frees the shell after the operation's own objects.
    auto finish = [&](int result) {
        writeUnlockObjects();
        deleteObjects();
        deleteObjectToAppend(shell);
        return result;
    };
    if (!prepareObjectToAppend(shell)) return finish(CopyCancelled);
    TRepositObject* target =
        getObjectFromTargetCache(targetItem->id, copyItemType(targetItem), 0, 0, 1, 1, 1, targetItem->name);
    if (target == nullptr) return finish(AppendTargetMissing);
    target = TCopyObjectHelper::getObjectToAppend(target);
    if (!validateObjectToAppend(shell, target)) return finish(ShortcutsFailed);
    addObjectToCopy(shell, 0);
    if (!QVASSERT(m_copyGraph != nullptr) || !m_copyGraph->processShortcuts() || !checkDependencies() ||
        !mergeObjects())
        return finish(CopyCancelled);
    const TCopyNodeList& roots = m_copyGraph->getRootGraphNodes();
    if (!QVASSERT(roots.entries() == 1)) return finish(CopyCancelled);
    setGraphNodeCopyOptions(roots[0], TCopyConflict(TCopyConflict::NoConflict, TCopyConflict::Append, 0x9000),
                            target, 0);
    if (!compareConflicts()) return finish(CopyCancelled);
    if (!canCopyAfterCompareConflicts()) return finish(NothingToCopy);
    if (m_copyGraph->hasCycles() || m_copyGraph->hasObjectCycles()) return finish(CopyCycles);
    clearGraph();
    m_deepCopy->setCopyGraph(m_copyGraph);
    m_deepCopy->setTargetCopyCacheMgr(m_targetCopyCacheMgr);
    m_deepCopy->setMessageStream(m_outputStream);
    if (!performCopy()) return finish(CopyStepFailed);
    finishObjects();
    return finish(CopyDone);
}

// ---- new names and the delete list ----

void TCopyObjects::addRenamedObject(TCopyObject* record) {
    if (!QVASSERT(record != nullptr)) return;
    if (getRenamedObject(record->m_objectId, record->m_objectType, record->m_objectSubType) != nullptr) {
        delete record;
        return;
    }
    m_newNameRecords.append(record);
}

TCopyObject* TCopyObjects::getRenamedObject(uint32_t id, uint32_t type, uint32_t subType) const {
    for (size_t i = 0; i < m_newNameRecords.entries(); ++i) {
        TCopyObject* record = m_newNameRecords[i];
        if (record->m_objectId == id && record->m_objectType == type && record->m_objectSubType == subType)
            return record;
    }
    return nullptr;
}

QvUString TCopyObjects::getNewObjectName(uint32_t id, uint32_t type, uint32_t subType,
                                         QvUString* newExtraName) const {
    const TCopyObject* record = getRenamedObject(id, type, subType);
    if (record == nullptr) return QvUString();
    if (newExtraName != nullptr) *newExtraName = record->m_newExtraName;
    return record->m_newName;
}

void TCopyObjects::addObjectToDeleteList(TRepositObject* object) {
    if (object != nullptr && !m_deleteList.contains(object)) m_deleteList.append(object);
}

int TCopyObjects::isObjectInDeleteList(const TRepositObject* object) const {
    return m_deleteList.contains(const_cast<TRepositObject*>(object)) ? 1 : 0;
}

int TCopyObjects::isDependency(const TRepositObject* object) const {
    if (m_copyGraph == nullptr) return 0;
    TCopyGraphNode* node = m_copyGraph->findNode(object, nullptr);
    return node != nullptr && node->isDependency() ? 1 : 0;
}

int TCopyObjects::isLazyDeepFetch(const TCopyGraphNode* node) const {
    if (node == nullptr || node->isInstance()) return 0;
    return node->getObject() != nullptr && node->getObject()->getObjectType() == kCopyWorklet ? 1 : 0;
}

// ---- per-type answers ----

uint32_t TCopyObjects::getAppliedObjectAction(uint32_t objectType) const {
    if (!QVASSERT(objectType < kObjectTypes)) return TCopyConflict::Undecided;
    return m_appliedActions[objectType];
}

void TCopyObjects::setAppliedObjectAction(uint32_t objectType, uint32_t action) {
    if (!QVASSERT(objectType < kObjectTypes)) return;
    m_appliedActions[objectType] = action;
}

uint32_t TCopyObjects::getAppliedObjectFlags(uint32_t objectType) const {
    if (!QVASSERT(objectType < kObjectTypes)) return 0;
    return m_appliedFlags[objectType];
}

void TCopyObjects::setAppliedObjectFlags(uint32_t objectType, uint32_t flags) {
    if (!QVASSERT(objectType < kObjectTypes)) return;
    m_appliedFlags[objectType] = flags;
}

uint32_t TCopyObjects::getObjectCopyAction(uint32_t objectType) const {
    QVASSERT(objectType != 0);
    QVASSERT(m_targetCopyCacheMgr != nullptr);
    return getAppliedObjectAction(objectType);
}

void TCopyObjects::addCopyConfig(TCopyConfig* config) {
    if (QVASSERT(config != nullptr)) m_copyConfigs.append(config);
}

TCopyConfig* TCopyObjects::getCopyConfig(const TRepositObject* object) const {
    if (object == nullptr || m_copyConfigs.isEmpty()) return nullptr;
    TCopyConfig probe;
    probe.m_sourceName = object->getDispName();
    probe.m_sourceType = object->getObjectType();
    probe.m_sourceSubType = object->getObjectSubType();
    for (size_t i = 0; i < m_copyConfigs.entries(); ++i)
        if (*m_copyConfigs[i] == probe) return m_copyConfigs[i];
    return nullptr;
}

// ---- caches ----

void TCopyObjects::setSourceCopyCacheMgr(TCacheManager* manager) {
    if (m_ownsSourceCache && m_sourceCopyCacheMgr != manager) delete m_sourceCopyCacheMgr;
    m_ownsSourceCache = 0;
    m_sourceCopyCacheMgr = manager;
    if (manager != nullptr) m_sourceRepository = manager->getRepository();
}

void TCopyObjects::setTargetCopyCacheMgr(TCacheManager* manager) {
    if (m_ownsTargetCache && m_targetCopyCacheMgr != manager) delete m_targetCopyCacheMgr;
    m_ownsTargetCache = 0;
    m_targetCopyCacheMgr = manager;
    if (manager != nullptr) m_targetRepository = manager->getRepository();
}

void TCopyObjects::createSourceCacheManager() {
    if (!QVASSERT(m_sourceRepository != nullptr)) return;
    auto* manager = new TFolderCacheManager(m_sourceRepository, m_sourceRepository->getProjId(), 0);
    manager->setRepositCacheManager(getSourceRepositCacheManager());
    if (m_ownsSourceCache) delete m_sourceCopyCacheMgr;
    m_sourceCopyCacheMgr = manager;
    m_ownsSourceCache = 1;
}

void TCopyObjects::createTargetCacheManager() {
    if (!QVASSERT(m_targetRepository != nullptr)) return;
    auto* manager = new TFolderCacheManager(m_targetRepository, m_targetRepository->getProjId(), 0);
    manager->setRepositCacheManager(getTargetRepositCacheManager());
    if (m_ownsTargetCache) delete m_targetCopyCacheMgr;
    m_targetCopyCacheMgr = manager;
    m_ownsTargetCache = 1;
}

QvUString TCopyObjects::getSourceRepositoryName() const {
    return m_sourceRepository != nullptr ? m_sourceRepository->getRepName() : QvUString();
}

QvUString TCopyObjects::getTargetRepositoryName() const {
    return m_targetRepository != nullptr ? m_targetRepository->getRepName() : QvUString();
}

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
    qvassert(__FILE__, __LINE__);
    return nullptr;
}

}  // namespace

TRepositObject* TCopyObjects::getObjectFromSourceCache(uint32_t id, uint32_t type, int cachedOnly, int fetch,
                                                       int skipDeleted, const QvUString& /*name*/) {
    if (!QVASSERT(id != 0) || !QVASSERT(m_sourceCopyCacheMgr != nullptr)) return nullptr;
    return copyGetFromCache(m_sourceCopyCacheMgr, id, type, cachedOnly, fetch, skipDeleted, 1, false);
}

TRepositObject* TCopyObjects::getObjectFromTargetCache(uint32_t id, uint32_t type, uint32_t /*subType*/,
                                                       int cachedOnly, int fetch, int skipDeleted,
                                                       int taskFlag, const QvUString& /*name*/) {
    if (!QVASSERT(id != 0) || !QVASSERT(type != 0) || !QVASSERT(m_targetCopyCacheMgr != nullptr))
        return nullptr;
    return copyGetFromCache(m_targetCopyCacheMgr, id, type, cachedOnly, fetch, skipDeleted, taskFlag, true);
}

uint32_t TCopyObjects::getObjectIdFromTargetCache(const QvUString& name, const QvUString* extraName,
                                                  uint32_t type, uint32_t /*ignored*/, int flag) {
    if (!QVASSERT(type != 0) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return 0;
    TCacheManager* cache = m_targetCopyCacheMgr;
    switch (type) {
        case kCopySource:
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
    if (TCopyObjectHelper::isWidgetType(type)) return cache->getWidgetId(name, type, flag);
    if (TCopyObjectHelper::isTaskType(type)) return cache->getTaskId(name, type, flag);
    if (TCopyObjectHelper::isConnectionType(type)) return cache->getConnectionId(name, type, flag);
    qvassert(__FILE__, __LINE__);
    return 0;
}

namespace {

// Whether a task object is completely fetched, by the class it must be.
int copyTaskFetched(const TRepositObject* object, bool instance) {
    if (instance) {
        const auto* taskInstance = dynamic_cast<const TTaskInstance*>(object);
        return QVASSERT(taskInstance != nullptr) ? taskInstance->isFetched() : 0;
    }
    const uint32_t type = object->getObjectType();
    if (type == kCopyWorklet || type == kCopyWorkflow) {
        const auto* workflow = dynamic_cast<const TWorkflow*>(object);
        if (!QVASSERT(workflow != nullptr)) return 0;
        return workflow->isFetchedAll();
    }
    const auto* task = dynamic_cast<const TRepTask*>(object);
    return QVASSERT(task != nullptr) ? task->isFetched() : 0;
}

}  // namespace

int TCopyObjects::isObjectDeepFetched(const TCopyGraphNode* node) {
    if (m_importMode) return 0;
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const TRepositObject* object = node->getObject();
    if (!TCopyObjectHelper::isTaskType(object->getObjectType())) return 1;
    int fetched = copyTaskFetched(object, node->isInstance());
    if (fetched && node->getCopyOption() == TCopyGraphNode::Replaced) {
        if (!QVASSERT(node->getObjectCopy() != nullptr)) return 0;
        fetched = copyTaskFetched(node->getObjectCopy(), node->isInstance());
    }
    return fetched;
}

int TCopyObjects::deepFetchFromSourceCache(TRepositObject* object) {
    if (m_importMode) return 1;
    if (!QVASSERT(object != nullptr)) return 0;
    if (object->getObjectType() != kCopyWorklet) return 1;
    TRepositObject* again =
        getObjectFromSourceCache(object->getObjectId(), kCopyWorklet, 0, 1, 1, object->getDispName());
    if (again == nullptr) return 0;
    QVASSERT(again == object);
    return 1;
}

int TCopyObjects::deepFetchFromTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    if (object->getObjectType() != kCopyWorklet) return 1;
    TRepositObject* again =
        getObjectFromTargetCache(object->getObjectId(), kCopyWorklet, 0, 0, 1, 0, 1, object->getDispName());
    if (again == nullptr) return 0;
    QVASSERT(again == object);
    return 1;
}

int TCopyObjects::writeLockObjectInTargetCache(TRepositObject* object, TCopyGraphNode* node) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return 0;
    const int wasLocked = object->isLocked();
    if (!m_targetCopyCacheMgr->writeIntentLock(object)) return 0;
    // Only a lock this copy took is released by it.
    if (!wasLocked && node != nullptr) node->setTraverseOption(kReleaseLockOption);
    return 1;
}

void TCopyObjects::writeUnlockObjects() {
    if (m_copyGraph == nullptr) return;
    const TCopyNodeList& nodes = m_copyGraph->getAllGraphNodes();
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        if (!node->hasTraverseOption(kReleaseLockOption)) continue;
        if (node->getObjectCopy() != nullptr && m_targetCopyCacheMgr != nullptr)
            m_targetCopyCacheMgr->writeIntentUnlock(node->getObjectCopy());
        node->unSetTraverseOption(kReleaseLockOption);
    }
}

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

void TCopyObjects::getUniqueObjectNameFromTargetCache(const QvUString& name, const QvUString& /*extraName*/,
                                                      uint32_t type, QvUString& uniqueName,
                                                      QvUString& /*uniqueExtraName*/) {
    uniqueName = name;
    if (!QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TCacheManager* cache = m_targetCopyCacheMgr;
    switch (type) {
        case kCopyScheduler:
            uniqueName = cache->getUniqueSchedulerName(name, 0);
            return;
        case kCopyWorklet:
            uniqueName = cache->getUniqueWorkletName(name, 0);
            return;
        case kCopyWorkflow:
            uniqueName = cache->getUniqueWorkflowName(name, 0);
            return;
        case kCopySessionConfig:
            uniqueName = cache->getUniqueSessCfgName(name, 0);
            return;
        default:
            break;
    }
    if (TCopyObjectHelper::isTaskType(type))
        uniqueName = cache->getUniqueTaskName(name, type, 0);
    else
        qvassert(__FILE__, __LINE__);
}

void TCopyObjects::setObjectName(TRepositObject* object, const QvUString& name, const QvUString* extraName) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    const uint32_t type = object->getObjectType();
    if (type == kCopyMapping) {
        if (auto* mapping = TCopyObjectHelper::getMapping(object)) mapping->setName(name);
        return;
    }
    if (type == kCopyMapplet) {
        auto* mapplet = TCopyObjectHelper::getMapplet(object);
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
    TCacheManager* cache = m_targetCopyCacheMgr;
    const uint32_t type = object->getObjectType();
    switch (type) {
        case kCopySource:
            if (auto* o = TCopyObjectHelper::getSource(object)) cache->addSource(o);
            return;
        case kCopyTarget:
            if (auto* o = TCopyObjectHelper::getTarget(object)) cache->addTarget(o);
            return;
        case kCopyMapping:
            if (auto* o = TCopyObjectHelper::getMapping(object)) cache->addMapping(o);
            return;
        case kCopyServer:
            if (auto* o = TCopyObjectHelper::getServer(object)) cache->addServer(o);
            return;
        case kCopyMapplet:
            if (auto* o = TCopyObjectHelper::getMapplet(object)) cache->addMapplet(o);
            return;
        case kCopyScheduler:
            if (auto* o = TCopyObjectHelper::getScheduler(object)) cache->addScheduler(o);
            return;
        case kCopyWorklet:
            if (auto* o = TCopyObjectHelper::getWorklet(object)) cache->addWorklet(o);
            return;
        case kCopyWorkflow:
            if (auto* o = TCopyObjectHelper::getWorkflow(object)) cache->addWorkflow(o);
            return;
        case kCopySessionConfig:
            if (auto* o = TCopyObjectHelper::getSessionConfig(object)) cache->addSessionConfig(o);
            return;
        default:
            break;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        if (auto* o = TCopyObjectHelper::getWidget(object)) cache->addWidget(o);
    } else if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* o = TCopyObjectHelper::getTask(object)) cache->addTask(o);
    } else if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* o = TCopyObjectHelper::getConnection(object)) cache->addConnection(o);
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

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

int TCopyObjects::areObjectsIdentical(TRepositObject* first, TRepositObject* second, int& comparable) {
    if (!QVASSERT(first != nullptr) || !QVASSERT(second != nullptr)) return 0;
    if (first->getObjectType() != second->getObjectType()) return 0;
    auto* a = dynamic_cast<TSessionTask*>(first);
    auto* b = dynamic_cast<TSessionTask*>(second);
    if (a != nullptr && b != nullptr && a->isFetched() != b->isFetched())
        (a->isFetched() ? b : a)->deepFetch(0);
    return first->isIdentical(second, comparable);
}

void TCopyObjects::invalidateObjectsInTargetCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    const uint32_t type = object->getObjectType();
    int marked = 0;
    if (type == kCopyMapping) {
        auto* mapping = TCopyObjectHelper::getMapping(object);
        marked = mapping != nullptr ? mapping->getInterfaceChanged() : 0;
    } else if (type == kCopySession || type == kCopyScheduler || type == kCopyWorkflow ||
               type == kCopySessionConfig || type == kCopyWorklet) {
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
    const QvUString text =
        QvUString::format(qvGetMsg(m_importMode ? kMsgInvalidatedByImport : kMsgInvalidatedByCopy).c_str(),
                          object->getObjectTypeName().c_str(), object->getDispName().c_str());
    object->setInvalidateReason(text, nullptr, 0);
}

// ---- finishing ----

int TCopyObjects::mergeObjects() {
    if (m_copyGraph == nullptr) return 0;
    m_copyGraph->mergeObjects();
    return 1;
}

int TCopyObjects::performCopy() {
    if (!QVASSERT(m_deepCopy != nullptr)) return 0;
    return m_deepCopy->copy();
}

void TCopyObjects::finishObjects() {
    if (m_importMode) {
        finishObjectsForImport();
        return;
    }
    if (!QVASSERT(m_copyGraph != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TCopyNodeList nodes(m_copyGraph->getAllGraphNodes().entries());
    m_copyGraph->traverseOrderedGraph(nodes);
    for (size_t i = 0; i < nodes.entries(); ++i) finishObject(nodes[i]);
    if (copyNamesUniqueThroughServer(getClientType())) {
        multiFindObjectId(nodes);
        makeNamesUnique(nodes);
    }
    TUpdateObjectContext context;
    context.setUpdateFlags(kUpdateOnFinish);
    m_copyGraph->setSortOrder(TCopyGraph::SortComposite);
    nodes.clear();
    m_copyGraph->traverseOrderedGraph(nodes);
    // The context's list is searched once per node: an index keeps that linear.
    std::unordered_map<const TRepositObject*, bool> listed;
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        refreshObject(node);
        if (node->isInstance() || !copyIsCopiedOrReplaced(node)) continue;
        TRepositObject* copy = node->getObjectCopy();
        if (!QVASSERT(copy != nullptr)) continue;
        if (copy->isReusable() && listed.emplace(copy, true).second) context.getObjects().append(copy);
    }
    m_targetCopyCacheMgr->synchronize(&context);
}

void TCopyObjects::finishObject(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (node->isInstance() || node->isPartOfShortcut() || !copyIsCopiedOrReplaced(node)) return;
    TRepositObject* object = node->getObject();
    TRepositObject* copy = node->getObjectCopy();
    if (!QVASSERT(object != nullptr) || !QVASSERT(copy != nullptr)) return;
    setCreateFlags(copy);
    const bool uniqueInCache = copy->isReusable() && !copyNamesUniqueThroughServer(getClientType());
    if (node->getCopyOption() == TCopyGraphNode::Copied) {
        QvUString newExtraName;
        const QvUString newName = m_importMode
                                      ? getNewObjectNameForImport(object, &newExtraName)
                                      : getNewObjectName(object->getObjectId(), object->getObjectType(),
                                                         object->getObjectSubType(), &newExtraName);
        if (!newName.isEmpty()) {
            if (copy->isReusable() && m_outputStream != nullptr)
                *m_outputStream << QvUString::format(qvGetMsg(kMsgObjectRenamed).c_str(),
                                                     copy->getObjectTypeName().toLower().c_str(),
                                                     copy->getDispName().c_str(), newName.c_str())
                                << endl;
            setObjectName(copy, newName, newExtraName.isEmpty() ? nullptr : &newExtraName);
        }
        // A copy that takes the place of a deleted, never-saved shortcut is that row updated;
        // anything else is a new row.
        int replacedWasStored = 0;
        if (removeDeletedShortcut(copy, &replacedWasStored) == 1 && !replacedWasStored) {
            copy->setNew(0);
            copy->setModified(1);
        } else {
            copy->setNew(1);
        }
        copy->setInvalidated(0);
        const TRepShortCut* shortcut = copy->getShortcutObject();
        if (shortcut != nullptr && shortcut->isGlobal() && copy->getObjectId() < kCopyGlobalIdOffset)
            setShortSkirtsIds(copy);
        if (uniqueInCache) makeObjectNameUniqueInTargetCache(copy);
        addObjectToTargetCache(copy);
    } else {
        if (uniqueInCache) makeObjectNameUniqueInTargetCache(copy);
        invalidateObjectsInTargetCache(copy);
        const uint32_t type = copy->getObjectType();
        if (type == kCopyMapping || type == kCopyMapplet) addCopiedNRUWidgetsToCache(copy);
    }
    copy->setVersionStatus(0, 0);
}

void TCopyObjects::refreshObject(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return;
    if (node->isGlobalReference() || node->isInstance() || node->isPartOfShortcut() ||
        !copyIsCopiedOrReplaced(node))
        return;
    TRepositObject* copy = node->getObjectCopy();
    if (!QVASSERT(copy != nullptr) || !TCopyObjectHelper::isTaskType(copy->getObjectType())) return;
    TRepTask* task = TCopyObjectHelper::getTask(copy);
    if (task == nullptr) return;
    TUpdateObjectContext context;
    context.setUpdateFlags(kUpdateOnFinish);
    task->updateObject(&context);
}

void TCopyObjects::setCreateFlags(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    const uint32_t type = object->getObjectType();
    const uint32_t info = m_copyCreateInfo;
    if (type == kCopyMapping) {
        if (auto* mapping = TCopyObjectHelper::getMapping(object))
            mapping->setCreateInfo(mapping->getCreateInfo() | info);
    } else if (type == kCopyServer) {
        // A server carries no creation information.
    } else if (type == kCopyScheduler) {
        if (auto* scheduler = TCopyObjectHelper::getScheduler(object))
            scheduler->setCreateInfo(scheduler->getCreateInfo() | info);
    } else if (type == kCopySessionConfig) {
        if (auto* config = TCopyObjectHelper::getSessionConfig(object))
            config->setCreateInfo(config->getCreateInfo() | info);
    } else if (TCopyObjectHelper::isConnectionType(type)) {
        if (auto* connection = TCopyObjectHelper::getConnection(object)) connection->setCreateInfo(info);
    } else if (TCopyObjectHelper::isTaskType(type)) {
        if (auto* task = TCopyObjectHelper::getTask(object)) task->setCreateInfo(info);
    } else if (auto* table = dynamic_cast<TRepTable*>(object)) {
        table->setCreateInfo(table->getCreateInfo() | info);
    } else {
        qvassert(__FILE__, __LINE__);
    }
}

void TCopyObjects::addCopiedNRUWidgetsToCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return;
    TLoaderMapping* mapping = nullptr;
    if (object->getObjectType() == kCopyMapping) {
        mapping = TCopyObjectHelper::getMapping(object);
    } else if (object->getObjectType() == kCopyMapplet) {
        TMappletWidget* mapplet = TCopyObjectHelper::getMapplet(object);
        if (mapplet != nullptr && QVASSERT(mapplet->getMapping() != nullptr)) mapping = mapplet->getMapping();
    }
    if (mapping == nullptr) return;
    for (size_t i = 0; i < mapping->m_usedObjects.entries(); ++i) {
        TRepTable* table = mapping->m_usedObjects[i];
        if (!QVASSERT(table != nullptr)) continue;
        auto* widget = dynamic_cast<TRepWidget*>(table);
        if (widget != nullptr && !widget->isReusable()) m_targetCopyCacheMgr->addWidget(widget);
    }
}

int TCopyObjects::reMergeSessionsAndInstancesOfMapping(const TLoaderMapping* mapping) {
    if (!QVASSERT(mapping != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return -1;
    RWTPtrOrderedVector<TSessionTask> sessions(20);
    if (!m_targetCopyCacheMgr->getSessionsForMapping(sessions, mapping->getMappingId())) return 0;
    auto* bound = const_cast<TLoaderMapping*>(mapping);
    TUpdateObjectContext context;
    context.setUpdateFlags(kUpdateOnRebind);
    for (size_t i = 0; i < sessions.entries(); ++i) {
        TSessionTask* session = sessions[i];
        if (!QVASSERT(session != nullptr) || session->isDeleted() || !session->isFetched()) continue;
        QVASSERT(session->getMappingId() == mapping->getMappingId());
        session->setMapping(bound);
        if (session->revertSessionMapping(session, bound, 0) != 1) return -1;
        session->setValid(0);
        context.getObjects().clear();
        context.getObjects().append(session);
        if (m_targetCopyCacheMgr->synchronize(&context) != 0) return -1;
    }
    return 0;
}

// ---- client hooks and their defaults ----

int TCopyObjects::doConfirmObjectCopy(const RWTPtrOrderedVector<TGenericObject>&, int) {
    return yesWhenUnattended();
}

int TCopyObjects::doConfirmObjectCopy(const TGenericObject*) {
    return yesWhenUnattended();
}

int TCopyObjects::doReportUnRegisteredDBTypes(const TRepositObject*, const TRepositoryBase*,
                                              const RWTValOrderedVector<TRepositObject*>&, int) {
    return 1;
}

int TCopyObjects::doConfirmCreateShortcut(const TGenericObject*, uint32_t, int&) {
    return 4;
}

int TCopyObjects::doWarnShortcutReuse(TRepositObject*) {
    return yesWhenUnattended();
}

int TCopyObjects::doWarnShortcutToShortcut(const TGenericObject*) {
    return yesWhenUnattended();
}

int TCopyObjects::doWarnCopySAPInfo(TRepositObject*, int) {
    return yesWhenUnattended();
}

int TCopyObjects::doShortcutExists(const TGenericObject*, QvUString&, QvUString&, uint32_t) {
    return yesWhenUnattended();
}

uint32_t TCopyObjects::doObjectExists(TCopyGraphNode* node, int canSkip, int canReuse, int canReplace,
                                      TRepositObject* /*existing*/) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr))
        return TCopyConflict::Undecided;
    const TCopyConfig* config = getCopyConfig(node->getObject());
    const uint32_t word =
        config != nullptr ? config->m_resolution : getAppliedObjectAction(node->getObject()->getObjectType());
    if ((word & TCopyConflict::Skip) && canSkip) return TCopyConflict::Skip;
    if ((word & TCopyConflict::Reuse) && canReuse) return TCopyConflict::Reuse;
    if ((word & TCopyConflict::Replace) && canReplace) return TCopyConflict::Replace;
    return word;
}

int TCopyObjects::doObjectRename(TCopyGraphNode* node, const QvUString& name, const QvUString& extraName,
                                 QvUString& newName, QvUString& newExtraName) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    if (const TCopyConfig* config = getCopyConfig(node->getObject())) {
        if (!(config->m_resolution & TCopyConflict::Rename)) return 0;
        newName = config->m_targetName;
        return 1;
    }
    getUniqueObjectNameFromTargetCache(name, extraName, node->getObject()->getObjectType(), newName,
                                       newExtraName);
    return 1;
}

int TCopyObjects::doSelectGlobalReference(TCopyGraphNode* node, uint32_t& targetId) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const TCopyConfig* config = getCopyConfig(node->getObject());
    const uint32_t word =
        config != nullptr ? config->m_resolution : getAppliedObjectAction(node->getObject()->getObjectType());
    if (word & TCopyConflict::Skip) {
        targetId = 0;
        return 1;
    }
    if (!(word & TCopyConflict::Choose)) return 0;
    if (config != nullptr) {
        targetId = getObjectIdFromTargetCache(config->m_targetName, nullptr, config->m_targetType,
                                              config->m_targetSubType, 0);
    } else if (!getDefaultGlobalReference(node, targetId)) {
        return 0;
    }
    return targetId != 0 ? 1 : 0;
}

int TCopyObjects::doSelectMapping(TCopyGraphNode* node, uint32_t& mappingId, uint32_t& secondNumber,
                                  QvUString* name) {
    // Without a client's choice the folder's usual mapping is taken, and none is never an answer.
    return getDefaultMapping(node, mappingId, secondNumber, name);
}

int TCopyObjects::canIncludeObject(TRepositObject*) {
    return 1;
}

int TCopyObjects::canIncludeObject(TCopyGraphNode*) {
    return 1;
}

int TCopyObjects::validateObjectToAppend(TRepositObject*, TRepositObject*) {
    return 1;
}

int TCopyObjects::getDefaultGlobalReference(TCopyGraphNode* node, uint32_t& id) {
    id = 0;
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopyServer) return getDefaultServer(node, id);
    if (TCopyObjectHelper::isConnectionType(type)) return getDefaultConnection(node, id);
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCopyObjects::getDefaultServer(TCopyGraphNode* /*node*/, uint32_t& id) {
    if (!QVASSERT(m_targetRepository != nullptr)) return 0;
    RWTPtrOrderedVector<TGenericObject> servers(5);
    m_targetRepository->listServers(servers);
    if (!servers.isEmpty() && servers[0] != nullptr) id = servers[0]->id;
    servers.clearAndDestroy();
    return id != 0 ? 1 : 0;
}

int TCopyObjects::getDefaultConnection(TCopyGraphNode* node, uint32_t& id) {
    if (!QVASSERT(node != nullptr)) return 0;
    RWTValOrderedVector<TRepCnxType*> common(8);
    getCommonSubTypes(node, common);
    TRepositObject* object = node->getObject();
    QVASSERT(dynamic_cast<TRepConnection*>(object) != nullptr ||
             dynamic_cast<TLookupObject*>(object) != nullptr);
    if (object == nullptr || !QVASSERT(m_targetRepository != nullptr)) {
        copyDeleteAll(common);
        return 0;
    }
    RWTPtrOrderedVector<TGenericObject> connections(20);
    m_targetRepository->listConnections(connections, object->getObjectType(), 0);
    for (size_t i = 0; i < connections.entries() && id == 0; ++i) {
        const TGenericObject* entry = connections[i];
        if (entry == nullptr) continue;
        for (size_t k = 0; k < common.entries(); ++k) {
            if (common[k]->getCnxType() == entry->getObjectType() &&
                common[k]->getCnxSubtype() == entry->getObjectSubType()) {
                id = entry->id;
                break;
            }
        }
    }
    connections.clearAndDestroy();
    copyDeleteAll(common);
    return id != 0 ? 1 : 0;
}

void TCopyObjects::getCommonSubTypes(TCopyGraphNode* node, RWTValOrderedVector<TRepCnxType*>& keys) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return;
    const uint32_t level = node->getMinCopyLevel() > 0 ? node->getMinCopyLevel() - 1 : 0;
    TCopyNodeList parents(8);
    m_copyGraph->getAllParents(node, parents, level, level, 1);
    if (!QVASSERT(!parents.isEmpty())) return;
    bool underSession = false;
    for (size_t i = 0; i < parents.entries(); ++i)
        if (parents[i]->getObject() != nullptr && parents[i]->getObject()->getObjectType() == kCopySession)
            underSession = true;
    if (underSession) {
        for (uint32_t type : {kCopyRelational, kCopyApplication}) {
            RWTPtrOrderedVector<TRepCnxSubtype> subtypes(8);
            if (m_sourceRepository != nullptr) m_sourceRepository->listConnectionSubTypes(type, subtypes);
            for (size_t i = 0; i < subtypes.entries(); ++i) {
                if (subtypes[i] == nullptr || !subtypes[i]->isSQLType()) continue;
                auto* key = new TRepCnxType();
                key->setCnxType(type);
                key->setCnxSubtype(subtypes[i]->getCnxSubtype());
                keys.append(key);
            }
            subtypes.clearAndDestroy();
        }
    } else {
        auto* reference = dynamic_cast<TRepCnxRef*>(parents[0]->getObject());
        if (!QVASSERT(reference != nullptr)) return;
        const RWTPtrOrderedVector<TRepCnxType>* allowed = reference->getAllowedTypes();
        const TRepSessionExtension* extension = reference->getExtension();
        for (size_t i = 0; allowed != nullptr && i < allowed->entries(); ++i) {
            const TRepCnxType* entry = (*allowed)[i];
            if (entry == nullptr) continue;
            if (entry->getCnxType() == kCopyLoader && extension != nullptr &&
                extension->isTargetSessionExtension() &&
                !REPOSIT_AWAITS("TRepSessionExtension::isRedirectedFF"))
                continue;
            keys.append(new TRepCnxType(*entry));
        }
    }
    if (!QVASSERT(!keys.isEmpty())) return;
    // Each key stays only when every other connection reference among the parents accepts it.
    for (size_t k = keys.entries(); k-- > 0;) {
        bool accepted = true;
        for (size_t p = 1; p < parents.entries() && accepted; ++p) {
            TRepositObject* parent = parents[p]->getObject();
            if (parent == nullptr || parent->getObjectType() == kCopySession) continue;
            auto* reference = dynamic_cast<TRepCnxRef*>(parent);
            const RWTPtrOrderedVector<TRepCnxType>* allowed =
                reference != nullptr ? reference->getAllowedTypes() : nullptr;
            accepted = allowed != nullptr && allowed->find(keys[k]) != nullptr;
        }
        if (!accepted) delete keys.removeAt(k);
    }
}

int TCopyObjects::getDefaultUniqueName(TCopyGraphNode* node, QvUString& name, QvUString& extraName,
                                       QvUString* businessName) {
    name = QvUString();
    if (!QVASSERT(node != nullptr) || node->isInstance() || node->isGlobalReference()) return 0;
    TRepositObject* object = node->getObject();
    if (!QVASSERT(object != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr)) return 0;
    TCacheManager* cache = m_targetCopyCacheMgr;
    const QvUString display = object->getDispName();
    const uint32_t type = object->getObjectType();
    if (type == kCopySource || type == kCopyTarget) {
        if (type == kCopySource) {
            extraName = object->getExtraName();
            name = cache->getUniqueSourceName(display, &extraName, 0);
        } else {
            name = cache->getUniqueTargetName(display, 0);
        }
        if (businessName != nullptr) {
            TRepTable* table = TCopyObjectHelper::getTable(object);
            if (table != nullptr)
                *businessName =
                    cache->getUniqueBusinessName(table->getBusinessName(), type == kCopySource ? 1 : 0);
        }
        return 1;
    }
    switch (type) {
        case kCopyMapping:
            name = cache->getUniqueMappingName(display, 0);
            return 1;
        case kCopyScheduler:
            name = cache->getUniqueSchedulerName(display, 0);
            return 1;
        case kCopyWorklet:
            name = cache->getUniqueWorkletName(display, 0);
            return 1;
        case kCopyWorkflow:
            name = cache->getUniqueWorkflowName(display, 0);
            return 1;
        case kCopySessionConfig:
            name = cache->getUniqueSessCfgName(display, 0);
            return 1;
        default:
            break;
    }
    if (TCopyObjectHelper::isTaskType(type)) {
        name = cache->getUniqueTaskName(display, type, 0);
        return 1;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        name = cache->getUniqueWidgetName(display, type, 0);
        return 1;
    }
    return 0;
}

int TCopyObjects::getDefaultMapping(TCopyGraphNode* node, uint32_t& mappingId, uint32_t& secondNumber,
                                    QvUString* name) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObjectCopy() == nullptr)) return 0;
    TRepositObject* object = node->getObject();
    if (!QVASSERT(object != nullptr) || !QVASSERT(object->getObjectType() == kCopyMapping) ||
        !QVASSERT(m_sourceRepository != nullptr) || !QVASSERT(m_targetRepository != nullptr))
        return 0;
    const uint32_t sameNamed = getObjectIdFromTargetCache(object->getDispName(), nullptr, kCopyMapping, 0, 0);
    RWTPtrOrderedVector<TGenericObject> entries(64);
    if (m_targetRepository->listFolderMappings(m_targetRepository->getProjId(), entries, 0) != 0) {
        entries.clearAndDestroy();
        return 0;
    }
    for (size_t i = 0; i < entries.entries(); ++i) {
        const TGenericObject* entry = entries[i];
        if (entry == nullptr) continue;
        if (entry->getObjectType() != kCopyMappingEntryShortcut && entry->number9 == 0) continue;
        if (sameNamed != 0 && entry->id != sameNamed) continue;
        mappingId = entry->id;
        secondNumber = entry->number1;
        if (name != nullptr) *name = entry->name;
        break;
    }
    entries.clearAndDestroy();
    return mappingId != 0 && secondNumber != 0 ? 1 : 0;
}

// ---- append shells ----

TRepositObject* TCopyObjects::shallowCopyObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return nullptr;
    TRuntimeClass* runtimeClass = object->GetRuntimeClass();
    TObject* made = runtimeClass != nullptr ? runtimeClass->CreateObject() : nullptr;
    auto* shell = dynamic_cast<TRepositObject*>(made);
    if (!QVASSERT(shell != nullptr)) {
        delete made;
        return nullptr;
    }
    const uint32_t type = object->getObjectType();
    if (type == kCopyMapping) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(shell);
        auto* source = dynamic_cast<TLoaderMapping*>(object);
        if (QVASSERT(mapping != nullptr && source != nullptr)) mapping->shallowCopyToAppend(source, 0);
    } else if (type == kCopyWorklet || type == kCopyWorkflow) {
        // The workflow's append shell is the workflow family's to build.
        REPOSIT_AWAITS("TWorkflow::shallowCopyToAppend");
        delete shell;
        return nullptr;
    }
    return shell;
}

int TCopyObjects::prepareObjectToAppend(TRepositObject* shell) {
    if (!QVASSERT(shell != nullptr)) return 1;
    const uint32_t type = shell->getObjectType();
    if (type == kCopyMapping) {
        auto* mapping = TCopyObjectHelper::getMapping(shell);
        if (mapping == nullptr) return 1;
        const RWTValOrderedVector<TWidgetInstance*> former = mapping->m_widgetInstances;
        // The lists borrow what the source mapping owns: they are emptied, never freed.
        mapping->m_widgetInstances.clear();
        mapping->m_usedObjects.clear();
        mapping->m_dbdList.clear();
        for (size_t i = former.entries(); i-- > 0;) {
            TWidgetInstance* instance = former[i];
            if (instance == nullptr || !canIncludeObject(instance)) continue;
            if (!mapping->m_widgetInstances.contains(instance)) mapping->m_widgetInstances.append(instance);
            TRepTable* table = instance->getWidget();
            if (table != nullptr && !mapping->m_usedObjects.contains(table))
                mapping->m_usedObjects.append(table);
            if (instance->getWidgetType() == kCopySource) {
                auto* source = dynamic_cast<TRepSource*>(table);
                TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
                if (dbd != nullptr && !mapping->m_dbdList.contains(dbd)) mapping->m_dbdList.append(dbd);
            }
        }
    } else if (type == kCopyWorklet || type == kCopyWorkflow) {
        auto* workflow = TCopyObjectHelper::getWorkflow(shell);
        if (workflow == nullptr) return 1;
        const auto& instances = workflow->getTaskInstances();
        for (size_t i = instances.entries(); i-- > 0;) {
            TTaskInstance* instance = instances[i];
            if (instance == nullptr || canIncludeObject(instance)) continue;
            // The shell borrows its instances and tasks: what leaves it stays with the source.
            workflow->removeInstance(instance, 0);
        }
    }
    return 1;
}

void TCopyObjects::deleteObjectToAppend(TRepositObject*& shell) {
    if (!QVASSERT(shell != nullptr)) return;
    const uint32_t type = shell->getObjectType();
    if (type == kCopyMapping) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(shell);
        if (mapping == nullptr) return;
        mapping->m_widgetInstances.clear();
        mapping->m_usedObjects.clear();
        mapping->m_dbdList.clear();
        delete shell;
        shell = nullptr;
    } else if (type == kCopyWorklet || type == kCopyWorkflow) {
        // Emptying a workflow's borrowed lists belongs with its append shell.
        REPOSIT_AWAITS("TWorkflow::shallowCopyToAppend");
    }
}

// ---- steps of the neighbouring stages ----

int TCopyObjects::checkDependencies() {
    return REPOSIT_AWAITS("TCopyObjects::checkDependencies");
}

int TCopyObjects::compareConflicts() {
    return REPOSIT_AWAITS("TCopyObjects::compareConflicts");
}

int TCopyObjects::canCopyAfterCompareConflicts() {
    return REPOSIT_AWAITS("TCopyObjects::canCopyAfterCompareConflicts");
}

int TCopyObjects::canCreateShortcutFromSrcToTarg() {
    return REPOSIT_AWAITS("TCopyObjects::canCreateShortcutFromSrcToTarg");
}

int TCopyObjects::doesShortcutExist(const TGenericObject*, uint32_t) {
    REPOSIT_AWAITS("TCopyObjects::doesShortcutExist");
    return -1;
}

int TCopyObjects::addShortcutInfo(TRepositObject*) {
    return REPOSIT_AWAITS("TCopyObjects::addShortcutInfo");
}

int TCopyObjects::removeDeletedShortcut(TRepositObject*, int*) {
    REPOSIT_AWAITS("TCopyObjects::removeDeletedShortcut");
    return -1;
}

int TCopyObjects::multiFindObjectId(RWTValOrderedVector<TCopyGraphNode*>&) {
    return REPOSIT_AWAITS("TCopyObjects::multiFindObjectId");
}

int TCopyObjects::makeNamesUnique(RWTValOrderedVector<TCopyGraphNode*>&) {
    return REPOSIT_AWAITS("TCopyObjects::makeNamesUnique");
}

int TCopyObjects::setGraphNodeCopyOptions(TCopyGraphNode*, const TCopyConflict&, TRepositObject*, int) {
    return REPOSIT_AWAITS("TCopyObjects::setGraphNodeCopyOptions");
}

void TCopyObjects::finishObjectsForImport() {
    REPOSIT_AWAITS("TCopyObjects::finishObjectsForImport");
}

QvUString TCopyObjects::getNewObjectNameForImport(TRepositObject*, QvUString*) {
    REPOSIT_AWAITS("TCopyObjects::getNewObjectNameForImport");
    return QvUString();
}
