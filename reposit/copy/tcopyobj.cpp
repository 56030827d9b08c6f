#include "reposit/copy/tcopyobj.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/impcpyobj.h"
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
    clearCopyConfigs();
    copyDeleteAll(m_extraObjects);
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
    // In import mode the nodes hold lookup entries, which the import graph finds by their
    // built objects too.
    if (m_sourceRepository != nullptr && m_targetRepository != nullptr)
        m_copyGraph = m_importMode ? new TImportCopyGraph(m_sourceRepository, m_targetRepository, global)
                                   : new TCopyGraph(m_sourceRepository, m_targetRepository, global);
    copyDeleteAll(m_extraObjects);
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
        // The conflicts are the copy's questions: the deep copy works from the options alone.
        node->deleteConflicts();
    }
}

void TCopyObjects::deleteObjects() {
    clearDeleteList();
    if (m_ownsSourceCache) {
        delete m_sourceCopyCacheMgr;
        m_sourceCopyCacheMgr = nullptr;
        m_ownsSourceCache = 0;
    }
    clearCopyConfigs();
    m_outputStream = nullptr;
    m_examinedObjects.clear();
    m_pendingSources.clear();
    m_pendingTargets.clear();
    m_pendingKeys.clear();
    m_pendingKeysCount = 0;
    m_keyNodes.clear();
    m_keyNodesOf = nullptr;
    m_keyNodesCount = 0;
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
    // A mapping or mapplet refers to its sources, targets, reusable transformations and mapplets
    // without owning them: each needs a node of its own, so that the copy decides it (copied,
    // reused or renamed in the target folder) before the mapping's copy asks for it. Only while
    // such an object is added: under the same option a session would bring along its mapping's
    // unexpanded form, which only an import's mappings have.
    const uint32_t type = object->getObjectType();
    const bool expand = !m_importMode && (type == kCopyMapping || type == kCopyMapplet) &&
                        !m_copyGraph->isExpandOptionSet(TCopyGraph::ExpandReusableWidgets);
    if (expand) m_copyGraph->setExpandOption(TCopyGraph::ExpandReusableWidgets);
    m_copyGraph->addObject(object, isDependency);
    if (expand) m_copyGraph->clearExpandOption(TCopyGraph::ExpandReusableWidgets);
    return 1;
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

std::u16string TCopyObjects::copyConfigKey(const QvUString& name, uint32_t type, uint32_t subType) {
    std::u16string key(name.c_str(), name.length());
    for (QvUChar& c : key) c = qvUFoldCase(c);
    key.push_back(u'\0');
    key.push_back(static_cast<char16_t>(type >> 16));
    key.push_back(static_cast<char16_t>(type & 0xFFFF));
    key.push_back(static_cast<char16_t>(subType >> 16));
    key.push_back(static_cast<char16_t>(subType & 0xFFFF));
    return key;
}

void TCopyObjects::clearCopyConfigs() {
    copyDeleteAll(m_copyConfigs);
    m_configIndex.clear();
}

void TCopyObjects::addCopyConfig(TCopyConfig* config) {
    if (!QVASSERT(config != nullptr)) return;
    m_copyConfigs.append(config);
    // The first of equal configurations answers, as a scan of the list would.
    m_configIndex.emplace(copyConfigKey(config->m_sourceName, config->m_sourceType, config->m_sourceSubType),
                          config);
}

TCopyConfig* TCopyObjects::getCopyConfig(const TRepositObject* object) const {
    if (object == nullptr || m_copyConfigs.isEmpty()) return nullptr;
    auto it = m_configIndex.find(
        copyConfigKey(object->getDispName(), object->getObjectType(), object->getObjectSubType()));
    return it == m_configIndex.end() ? nullptr : it->second;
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
                extension->isTargetSessionExtension() && extension->isRedirectedFF() == 0)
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
        auto* workflow = dynamic_cast<TWorkflow*>(shell);
        auto* source = dynamic_cast<TWorkflow*>(object);
        if (!QVASSERT(workflow != nullptr && source != nullptr) ||
            workflow->shallowCopyToAppend(source, 0) == 0) {
            delete shell;
            return nullptr;
        }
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
        // The shell frees only what is its own: the instances and tasks it borrows stay the
        // source's.
        delete shell;
        shell = nullptr;
    }
}

// ---- steps of the neighbouring stages ----

int TCopyObjects::canCreateShortcutFromSrcToTarg() {
    return TCopyObjectHelper::canCreateShortcut(m_sourceRepository, m_targetRepository);
}

// ---- conflict detection ----

namespace {

constexpr uint32_t kCopyAllLevels = 0xFFFFFFFF;
// A client that never settles on an answer or a new name must not hold the copy forever.
constexpr int kMaxCopyQuestions = 64;
constexpr int kMaxRenameProposals = 100;
constexpr int kMsgShortcutName = 60013;
constexpr int kMsgLinkRefused = 58205;

const char16_t kCopyShortcutNotReplaced[] =
    u"The existing task is a shortcut.  Shortcuts cannot be replaced.";
const char16_t kCopyUnsupported[] = u"Unsupported operation";
const char16_t kCopyNoAnswer[] = u"The copy received no usable answer for %s.";
const char16_t kCopyNoUniqueName[] = u"No new name for %s is free in the target folder.";

bool copyOptionIn(const TCopyGraphNode* node, std::initializer_list<uint32_t> options) {
    for (uint32_t option : options)
        if (node->getCopyOption() == option) return true;
    return false;
}

// The direct parents of a node, at any level from 1.
TCopyNodeList copyDirectParents(TCopyGraph* graph, TCopyGraphNode* node) {
    TCopyNodeList parents(4);
    graph->getAllParents(node, parents, 1, kCopyAllLevels, 1);
    return parents;
}

}  // namespace

void TCopyObjects::decideNode(TCopyGraphNode* node, uint32_t option, TRepositObject* copy) {
    node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(option));
    node->setObjectCopy(copy, 0);
}

int TCopyObjects::isSameCopyLocation() const {
    if (m_importMode) return 0;
    return TCopyObjectHelper::isSameLocation(m_sourceRepository, m_targetRepository);
}

int TCopyObjects::isSameCopyRepository() const {
    if (m_importMode) return 0;
    if (!QVASSERT(m_sourceRepository != nullptr) || !QVASSERT(m_targetRepository != nullptr)) return 0;
    return m_sourceRepository->getRepName().equalsIgnoreCase(m_targetRepository->getRepName()) ? 1 : 0;
}

int TCopyObjects::isInComposite(const TRepositObject* object) const {
    if (m_copyGraph == nullptr || object == nullptr) return 0;
    TCopyGraphNode* node = m_copyGraph->findNode(object, nullptr);
    return node != nullptr ? node->isInComposite() : 0;
}

int TCopyObjects::compareConflicts() {
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    TCopyNodeList nodes(m_copyGraph->getAllGraphNodes().entries());
    m_copyGraph->traverseOrderedGraph(nodes);
    size_t count = nodes.entries();
    for (size_t i = 0; i < count;) {
        TCopyGraphNode* node = nodes[i];
        if (!compareConflict(node)) return 0;
        if (!copyOptionIn(node, {TCopyGraphNode::Skipped, TCopyGraphNode::Reused}) && isLazyDeepFetch(node)) {
            if (!deepFetchFromSourceCache(node->getObject())) return 0;
            m_copyGraph->clearGraphNodes(8);
            node->addAllChildren();
            if (!mergeObjects()) return 0;
            nodes.clear();
            m_copyGraph->traverseOrderedGraph(nodes);
            // New nodes may sort before this one: the pass starts again.
            if (nodes.entries() > count) {
                count = nodes.entries();
                i = 0;
                continue;
            }
            count = nodes.entries();
        }
        ++i;
    }
    return 1;
}

int TCopyObjects::compareConflict(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr)) return 0;
    if (node->getCopyOption() != TCopyGraphNode::Undecided) {
        if (node->getCopyOption() != TCopyGraphNode::Skipped || shouldSkipNode(node))
            return checkDependents(node) ? 1 : 0;
        decideNode(node, TCopyGraphNode::Undecided, nullptr);
    }
    if (!canIncludeObject(node) || shouldSkipNode(node)) {
        decideNode(node, TCopyGraphNode::Skipped, nullptr);
        return 1;
    }
    if (node->isInstance()) {
        decideNode(node, TCopyGraphNode::Copied, nullptr);
        return 1;
    }
    return findObjectConflict(node) && checkDependents(node) ? 1 : 0;
}

int TCopyObjects::findShortcutTargetId(TCopyGraphNode* node, uint32_t& id, int& warn) {
    id = 0;
    warn = 0;
    TRepositObject* object = node->getObject();
    const TRepShortCut* shortcut = object->getShortcutObject();
    if (shortcut == nullptr || !QVASSERT(m_targetRepository != nullptr)) return 0;
    const TRepositoryBase* shortcutRepository = shortcut->getRepository();
    const bool intoTarget = object->getSubjectId(1) == m_targetRepository->getProjId() &&
                            (shortcutRepository == nullptr ||
                             shortcutRepository->getRepositID() == m_targetRepository->getRepositID()) &&
                            shortcut->m_refRepositoryName == m_targetRepository->getRepName();
    if (intoTarget) {
        id = shortcut->m_objectId > kCopyGlobalIdOffset ? shortcut->m_objectId - kCopyGlobalIdOffset
                                                        : shortcut->m_objectId;
        warn = node->isInComposite() ? 0 : 1;
        return id != 0 ? 1 : 0;
    }
    if (!m_canCopyShortcut) return 0;
    uint32_t found = 0;
    if (findShortcut(object->getObjectId(), static_cast<uint32_t>(shortcut->m_shortcutType), 0, found,
                     nullptr, nullptr) != 0)
        return -1;
    id = found;
    return id != 0 ? 1 : 0;
}

int TCopyObjects::compareWithExisting(TRepositObject* object, TRepositObject* existing, int& compatible) {
    compatible = 0;
    if (existing->isDeleted()) return 0;
    return areObjectsIdentical(object, existing, compatible);
}

int TCopyObjects::findObjectConflict(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr) ||
        !QVASSERT(m_targetRepository != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr))
        return 0;
    TRepositObject* object = node->getObject();
    const uint32_t type = object->getObjectType();
    const uint32_t subType = object->getObjectSubType();
    decideNode(node, TCopyGraphNode::Copied, nullptr);
    if (object->getShortcutObject() != nullptr) {
        uint32_t id = 0;
        int warn = 0;
        if (findShortcutTargetId(node, id, warn) < 0) return 0;
        if (id != 0) {
            TRepositObject* found = getObjectFromTargetCache(id, type, 0, 0, 1, 1, 1, QvUString());
            if (found != nullptr) {
                if (warn && !doWarnShortcutReuse(found)) return 0;
                decideNode(node, TCopyGraphNode::Reused, found);
                return 1;
            }
            decideNode(node, TCopyGraphNode::Reused, nullptr);
        }
    }
    const QvUString name = object->getDispName();
    const QvUString extraName = object->getExtraName();
    const uint32_t targetId =
        object->isReusable() ? getObjectIdFromTargetCache(name, &extraName, type, subType, 0) : 0;
    if (node->isGlobalReference()) {
        if (isSameCopyRepository()) {
            decideNode(node, TCopyGraphNode::Reused, object);
            return 1;
        }
        uint32_t chosen = targetId;
        if (chosen == 0 && !doSelectGlobalReference(node, chosen)) return 0;
        if (chosen == 0) {
            decideNode(node, TCopyGraphNode::Skipped, nullptr);
            return 1;
        }
        TRepositObject* found = getObjectFromTargetCache(chosen, type, subType, 0, 1, 0, 1, name);
        if (found == nullptr) return 0;
        decideNode(node, TCopyGraphNode::Reused, found);
        return 1;
    }
    if (targetId == 0) return 1;
    TRepositObject* existing = getObjectFromTargetCache(targetId, type, subType, 0, 1, 0, 1, name);
    if (existing == nullptr) return 0;
    int compatible = 0;
    const int identical = compareWithExisting(object, existing, compatible);
    int canReplace = 1;
    int canReuse = 0;
    if (existing->getShortcutObject() != nullptr) {
        canReplace = 0;
        canReuse = 1;
    }
    const int sameLocation = isSameCopyLocation();
    if (sameLocation)
        canReplace = 0;
    else
        canReuse = 1;
    const int inComposite = node->isInComposite();
    if (identical && inComposite && !node->isRoot()) {
        decideNode(node, TCopyGraphNode::Reused, existing);
        return 1;
    }
    if (inComposite) canReuse = 1;
    if (!compatible) canReuse = 0;
    const int canSkip = canSkipNode(node);
    for (int round = 0; round < kMaxCopyQuestions; ++round) {
        const uint32_t answer = sameLocation ? uint32_t{TCopyConflict::Rename}
                                             : doObjectExists(node, canSkip, canReuse, canReplace, existing);
        switch (answer) {
            case TCopyConflict::Rename: {
                QvUString current = name;
                QvUString currentExtra = extraName;
                bool settled = false;
                bool cancelled = false;
                for (int proposal = 0; proposal < kMaxRenameProposals && !settled && !cancelled; ++proposal) {
                    QvUString newName, newExtra;
                    if (!doObjectRename(node, current, currentExtra, newName, newExtra)) {
                        cancelled = true;
                        break;
                    }
                    current = newName;
                    currentExtra = newExtra;
                    settled = getObjectIdFromTargetCache(current, &currentExtra, type, 0, 0) == 0;
                }
                if (cancelled) {
                    if (sameLocation) return 0;
                    setAppliedObjectAction(type, TCopyConflict::Undecided);
                    continue;
                }
                if (!settled) {
                    m_lastError = QvUString::format(kCopyNoUniqueName, name.c_str());
                    return 0;
                }
                if (current != name) {
                    auto* record = new TCopyObject();
                    record->m_objectId = object->getObjectId();
                    record->m_objectType = type;
                    record->m_objectSubType = subType;
                    record->m_oldName = name;
                    record->m_newName = current;
                    record->m_newExtraName = currentExtra;
                    addRenamedObject(record);
                }
                return 1;
            }
            case TCopyConflict::Replace:
                if (existing->getShortcutObject() != nullptr) {
                    m_lastError = kCopyShortcutNotReplaced;
                    continue;
                }
                if (writeLockObjectInTargetCache(existing, node)) {
                    decideNode(node, TCopyGraphNode::Replaced, existing);
                    return 1;
                }
                if (m_runMode == RunUnattended) return 0;
                setAppliedObjectAction(type, TCopyConflict::Undecided);
                continue;
            case TCopyConflict::Reuse:
                decideNode(node, TCopyGraphNode::Reused, existing);
                return 1;
            case TCopyConflict::Skip:
            case TCopyConflict::SkipAnswer:
                if (!canSkip) return 0;
                decideNode(node, TCopyGraphNode::Skipped, nullptr);
                return 1;
            default:
                return 0;
        }
    }
    m_lastError = QvUString::format(kCopyNoAnswer, name.c_str());
    return 0;
}

int TCopyObjects::canCopyAfterCompareConflicts() {
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    TCopyNodeList nodes(m_copyGraph->getAllGraphNodes().entries());
    m_copyGraph->traverseOrderedGraph(nodes);
    if (nodes.isEmpty()) return 0;
    for (size_t i = 0; i < nodes.entries(); ++i)
        if (!canCopyAfterCompareConflict(nodes[i])) return 0;
    return 1;
}

int TCopyObjects::canCopyAfterCompareConflict(TCopyGraphNode* node) {
    return node != nullptr && node->getCopyOption() != TCopyGraphNode::Undecided ? 1 : 0;
}

int TCopyObjects::resolveDependents(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 1;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopySession)
        return node->isInstance() ? checkSessionInstanceDependents(node) : checkSessionDependents(node);
    if ((type == kCopyWorklet || type == kCopyWorkflow) && !node->isInstance())
        return checkWorkflowDependents(node);
    return 1;
}

int TCopyObjects::findShortcut(uint32_t objectId, uint32_t kind, uint32_t version, uint32_t& found,
                               QvUString* name, QvUString* displayName) {
    found = 0;
    if (!QVASSERT(m_sourceRepository != nullptr) || !QVASSERT(m_targetRepository != nullptr)) return -1;
    uint32_t id = objectId;
    if (m_sourceRepository->getConnectorObject() != m_targetRepository->getConnectorObject()) {
        const bool sourceGlobal = m_sourceRepository->getGlobalRepository() != nullptr;
        const bool targetGlobal = m_targetRepository->getGlobalRepository() != nullptr;
        if (sourceGlobal && targetGlobal) {
            if (id < kCopyGlobalIdOffset) return 0;
        } else if (sourceGlobal) {
            if (id <= kCopyGlobalIdOffset) return 0;
            id -= kCopyGlobalIdOffset;
        } else if (targetGlobal) {
            if (id >= kCopyGlobalIdOffset) return 0;
            id += kCopyGlobalIdOffset;
        } else {
            qvassert(__FILE__, __LINE__);
            return -1;
        }
    }
    TRepositObject* shortcut = nullptr;
    if (TCacheManager* cache = m_targetCopyCacheMgr) {
        switch (kind) {
            case kCopyMapping:
                shortcut = cache->getMappingFromShortcutId(id);
                break;
            case 23:
                shortcut = cache->getWidgetFromShortcutId(id);
                if (shortcut == nullptr) shortcut = cache->getMappletFromShortcutId(id);
                break;
            case 24:
                shortcut = cache->getTargetFromShortcutId(id);
                break;
            case 25:
                shortcut = cache->getSourceFromShortcutId(id);
                break;
            case kCopyMapplet:
                shortcut = cache->getMappletFromShortcutId(id);
                break;
            case kCopyWorklet:
                shortcut = cache->getWorkletFromShortcutId(id);
                break;
            case kCopyWorkflow:
                shortcut = cache->getWorkflowFromShortcutId(id);
                break;
            case 82:
                shortcut = cache->getTaskFromShortcutId(id);
                break;
            default:
                m_lastError = kCopyUnsupported;
                return -1;
        }
        if (shortcut != nullptr) {
            if (name != nullptr) *name = shortcut->getDispName();
            if (!shortcut->isDeleted()) found = shortcut->getObjectId();
            return 0;
        }
    }
    TRepositoryBase* target = m_targetRepository;
    const uint32_t folder =
        m_targetCopyCacheMgr != nullptr ? m_targetCopyCacheMgr->getSubjectId() : target->getProjId();
    TAutoSetResetSubjectId inFolder(target, folder);
    if (target->isVersioningEnabled()) {
        unsigned latest = 0;
        unsigned spare = 0;
        if (target->getLatestVersionNumber(folder, id, kind, 0, latest, 1, 0, &spare) == 0) found = id;
        if (latest == 0) {
            found = 0;
            QvUString fetched;
            int exists = 0;
            if (target->fetchObjectNameById(fetched, kind, id, 0, folder, exists) == 0 && exists &&
                !fetched.isEmpty()) {
                found = id;
                if (name != nullptr) *name = fetched;
            }
        }
        return 0;
    }
    TRepShortCut* record = nullptr;
    if (target->fetchShortcutToObject(id, kind, version, 0, record, 0) != 0) {
        delete record;
        return -1;
    }
    if (record != nullptr) {
        found = record->m_objectId;
        if (name != nullptr) *name = record->m_name;
        delete record;
        return 0;
    }
    if (!TRepObjectType::isCompositeObject(kind) || !TRepObjectType::objectTypeSupportShortcut(kind))
        return 0;
    TRepositObject* cached = getObjectFromTargetCache(id, kind, 0, 1, 0, 1, 0, QvUString());
    if (cached == nullptr) {
        TRepVersionProps* props = nullptr;
        if (target->fetchVersionProps(folder, id, kind, 1, props) != 0 || props == nullptr) {
            delete props;
            return 0;
        }
        delete props;
    }
    found = id;
    if (displayName != nullptr && cached != nullptr) *displayName = cached->getDispName();
    return 0;
}

// ---- conflict lists ----

TCopyConflict* TCopyObjects::setGraphNodeCopyOptions(TCopyGraphNode* node, const TCopyConflict& conflict,
                                                     TRepositObject* target, int keepFirst) {
    if (!QVASSERT(node != nullptr)) return nullptr;
    TCopyConflict* held = nullptr;
    if (m_runMode & RunInteractive) {
        TCopyConflictList* list = node->makeConflicts();
        TCopyConflict* kept = nullptr;
        if (!list->isEmpty()) {
            if (keepFirst) kept = list->removeAt(0);
            node->clearConflicts();
        }
        held = kept != nullptr ? kept : new TCopyConflict();
        held->setOptions(conflict.getType(), conflict.getResolution(), conflict.getFlags());
        list->append(held);
    }
    decideNode(node, TCopyConflict::getGraphNodeCopyOption(conflict.getResolution()), target);
    return held;
}

int TCopyObjects::hasConflicts(const TCopyGraphNode* node) const {
    return node != nullptr && node->getConflicts() != nullptr && !node->getConflicts()->isEmpty() ? 1 : 0;
}

const TCopyConflictList* TCopyObjects::getAllConflicts(const TCopyGraphNode* node) const {
    return node != nullptr ? node->getConflicts() : nullptr;
}

TCopyConflict* TCopyObjects::findConflictObject(TCopyGraphNode* node, uint32_t type) {
    if (type == TCopyConflict::NoConflict || node == nullptr || node->getConflicts() == nullptr)
        return nullptr;
    for (TCopyConflict* conflict : *node->getConflicts()) {
        if (conflict->getType() != type) continue;
        if (!conflict->isResolved()) setDefaultResolutionOption(conflict, node);
        return conflict;
    }
    return nullptr;
}

TCopyConflict* TCopyObjects::getCopyConflict(TCopyGraphNode* node, uint32_t type) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(type != TCopyConflict::NoConflict)) return nullptr;
    TCopyConflictList* list = node->makeConflicts();
    TCopyConflict* conflict = nullptr;
    for (TCopyConflict* entry : *list) {
        if (entry->getType() == type) {
            conflict = entry;
            break;
        }
        if (entry->getType() == TCopyConflict::FreeEntry) {
            entry->setType(type);
            conflict = entry;
            break;
        }
    }
    if (conflict == nullptr) {
        conflict = new TCopyConflict();
        conflict->setType(type);
        list->append(conflict);
    }
    setResolutionOptions(conflict, node);
    if (!conflict->isResolved()) setDefaultResolutionOption(conflict, node);
    return conflict;
}

void TCopyObjects::removeConflict(TCopyGraphNode* node, uint32_t type) {
    if (!QVASSERT(type != TCopyConflict::NoConflict) || node == nullptr || node->getConflicts() == nullptr)
        return;
    TCopyConflictList* list = node->getConflicts();
    for (size_t i = 0; i < list->entries(); ++i) {
        if ((*list)[i]->getType() != type) continue;
        delete list->removeAt(i);
        return;
    }
}

void TCopyObjects::removeAllConflicts(TCopyGraphNode* node) {
    if (node != nullptr) node->clearConflicts();
}

void TCopyObjects::setResolutionOptions(TCopyConflict* conflict, TCopyGraphNode* node) {
    if (!QVASSERT(conflict != nullptr)) return;
    uint32_t allowed = 0;
    switch (conflict->getType()) {
        case TCopyConflict::ExistingObject:
            allowed = getIdenticalObjectResolutionOptions(node);
            break;
        case TCopyConflict::GlobalReferenceNotFound:
            allowed = 84;
            break;
        case TCopyConflict::SessionMapping:
            allowed = 64;
            break;
        case TCopyConflict::DependentsReuse:
            allowed = 96;
            break;
        case TCopyConflict::DefaultConnections:
        case TCopyConflict::ServersKept:
            allowed = 80;
            break;
        case TCopyConflict::AppendContents:
            allowed = 12;
            break;
        default:
            qvassert(__FILE__, __LINE__);
            return;
    }
    // A proposal stays a proposal: refreshing what is allowed must not confirm it.
    conflict->setFlags(allowed | (conflict->getFlags() & TCopyConflict::FlagDefaultProposed));
}

void TCopyObjects::setDefaultResolutionOption(TCopyConflict* conflict, TCopyGraphNode* node) {
    if (!QVASSERT(conflict != nullptr) || conflict->isResolved() ||
        (conflict->getFlags() & TCopyConflict::FlagNoDefault))
        return;
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr) ||
        !QVASSERT(!node->isInstance()))
        return;
    TRepositObject* object = node->getObject();
    const uint32_t type = object->getObjectType();
    const uint32_t flags = getAppliedObjectFlags(type);
    auto allowed = [&](uint32_t resolution) {
        return resolution != 0 && (conflict->getFlags() & resolution) == resolution;
    };
    uint32_t proposed = 0;
    switch (conflict->getType()) {
        case TCopyConflict::ExistingObject: {
            const TCopyConfig* config = getCopyConfig(object);
            if (config != nullptr && allowed(config->m_resolution))
                proposed = config->m_resolution;
            else if (allowed(getAppliedObjectAction(type)))
                proposed = getAppliedObjectAction(type);
            break;
        }
        case TCopyConflict::GlobalReferenceNotFound:
            if (allowed(getAppliedObjectAction(type))) proposed = getAppliedObjectAction(type);
            break;
        case TCopyConflict::SessionMapping: {
            const TCopyConfig* config = getCopyConfig(object);
            if (config == nullptr || !allowed(config->m_resolution)) return;
            proposed = config->m_resolution;
            break;
        }
        case TCopyConflict::DependentsReuse:
            proposed = (flags & 0x1000) ? TCopyConflict::Reuse : TCopyConflict::Choose;
            break;
        case TCopyConflict::DefaultConnections:
            proposed = (flags & 0x2000) ? TCopyConflict::Choose : TCopyConflict::Skip;
            break;
        case TCopyConflict::AppendContents:
            proposed = (flags & 0x4000) ? TCopyConflict::Replace : TCopyConflict::Copy;
            break;
        case TCopyConflict::ServersKept:
            proposed = (flags & 0x10000) ? TCopyConflict::Choose : TCopyConflict::Skip;
            break;
        default:
            return;
    }
    if (proposed == 0) {
        conflict->setResolution(TCopyConflict::Undecided);
        return;
    }
    conflict->setResolution(proposed);
    conflict->setFlags(conflict->getFlags() | TCopyConflict::FlagDefaultProposed);
}

uint32_t TCopyObjects::getIdenticalObjectResolutionOptions(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    TRepositObject* object = node->getObject();
    const QvUString name = object->getDispName();
    const QvUString extraName = object->getExtraName();
    const uint32_t id = object->isReusable()
                            ? getObjectIdFromTargetCache(name, &extraName, object->getObjectType(),
                                                         object->getObjectSubType(), 0)
                            : 0;
    if (id == 0) return 0;
    TRepositObject* existing =
        getObjectFromTargetCache(id, object->getObjectType(), object->getObjectSubType(), 0, 1, 0, 1, name);
    uint32_t options = 0;
    if (existing != nullptr) {
        int compatible = 0;
        const int identical = compareWithExisting(object, existing, compatible);
        if (object->getObjectSubType() == existing->getObjectSubType()) options |= TCopyConflict::Replace;
        options |= TCopyConflict::Rename;
        if (existing->getShortcutObject() != nullptr) {
            options &= ~uint32_t{TCopyConflict::Replace};
            options |= TCopyConflict::Reuse;
        }
        if (isSameCopyLocation()) {
            options &= ~uint32_t{TCopyConflict::Replace};
            options |= TCopyConflict::Rename | TCopyConflict::Reuse;
        } else {
            options |= TCopyConflict::Reuse;
        }
        if (object->getShortcutObject() != nullptr || existing->getShortcutObject() != nullptr)
            options |= TCopyConflict::Reuse;
        const int inComposite = node->isInComposite();
        if (identical && inComposite && !node->isRoot()) return 0;
        if (inComposite) options |= TCopyConflict::Reuse;
        if (!compatible) options &= ~uint32_t{TCopyConflict::Reuse};
    }
    if (canSkipNode(node)) options |= TCopyConflict::Skip;
    return getIdenticalObjSpecificResolutionOptions(node, options);
}

uint32_t TCopyObjects::getIdenticalWorkletResolutionOptions(TCopyGraphNode* node, uint32_t options) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr) || node->getMinCopyLevel() < 2)
        return options;
    const uint32_t above = node->getMinCopyLevel() - 1;
    TCopyNodeList parents(4);
    m_copyGraph->getAllParents(node, parents, above, above, 1);
    for (size_t i = 0; i < parents.entries(); ++i) {
        TCopyGraphNode* parent = parents[i];
        if (!parent->isInstance() || parent->getMinCopyLevel() < 2) continue;
        TCopyNodeList containers(2);
        m_copyGraph->getAllParents(parent, containers, parent->getMinCopyLevel() - 1,
                                   parent->getMinCopyLevel() - 1, 1);
        if (!QVASSERT(!containers.isEmpty())) continue;
        TCopyGraphNode* container = containers[0];
        TRepositObject* into = container->getObjectCopy();
        if (container->getCopyOption() == TCopyGraphNode::Appended && into != nullptr &&
            into->getObjectType() == kCopyWorklet && node->getObject() != nullptr &&
            into->getDispName().equalsIgnoreCase(node->getObject()->getDispName()))
            return options & ~uint32_t{TCopyConflict::Reuse | TCopyConflict::Replace};
    }
    return options;
}

// ---- producing conflicts ----

TCopyConflict* TCopyObjects::getNextConflictToResolve(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return nullptr;
    TCopyConflict* next = nullptr;
    if (node->getObject()->getObjectType() == kCopyMapping)
        next = node->isDependency() ? getNextMappingConflictToResolve(node)
                                    : getNextRegularObjConflictToResolve(node);
    else
        next = node->isGlobalReference() ? getNextGlbObjConflictToResolve(node)
                                         : getNextRegularObjConflictToResolve(node);
    return next != nullptr ? next : getObjectSpecificConflicts(node);
}

namespace {

TCopyConflict* copyUnresolved(TCopyConflict* conflict) {
    return conflict != nullptr && !conflict->isResolved() ? conflict : nullptr;
}

}  // namespace

TCopyConflict* TCopyObjects::getNextGlbObjConflictToResolve(TCopyGraphNode* node) {
    for (uint32_t type :
         {uint32_t{TCopyConflict::GlobalReferenceNotFound}, uint32_t{TCopyConflict::GlobalReferenceFound}})
        if (TCopyConflict* existing = findConflictObject(node, type)) return copyUnresolved(existing);
    QVASSERT(node->isGlobalReference());
    TRepositObject* object = node->getObject();
    const QvUString name = object->getDispName();
    const uint32_t id =
        getObjectIdFromTargetCache(name, nullptr, object->getObjectType(), object->getObjectSubType(), 0);
    const TCopyConflict chosen(TCopyConflict::GlobalReferenceFound, TCopyConflict::Choose, 0x1040);
    if (isSameCopyRepository()) {
        setGraphNodeCopyOptions(node, chosen, object, 0);
        return nullptr;
    }
    TRepositObject* found = id != 0 ? getObjectFromTargetCache(id, object->getObjectType(),
                                                               object->getObjectSubType(), 0, 1, 0, 1, name)
                                    : nullptr;
    if (found != nullptr) {
        setGraphNodeCopyOptions(node, chosen, found, 0);
        return nullptr;
    }
    return copyUnresolved(getCopyConflict(node, TCopyConflict::GlobalReferenceNotFound));
}

TCopyConflict* TCopyObjects::getNextMappingConflictToResolve(TCopyGraphNode* node) {
    TRepositObject* object = node->getObject();
    QVASSERT(dynamic_cast<TLoaderMapping*>(object) != nullptr ||
             dynamic_cast<TLookupObject*>(object) != nullptr);
    if (isSameCopyLocation()) {
        setGraphNodeCopyOptions(
            node, TCopyConflict(TCopyConflict::ExistingObject, TCopyConflict::Reuse, 0x1020), object, 0);
        return nullptr;
    }
    return copyUnresolved(getCopyConflict(node, TCopyConflict::SessionMapping));
}

TCopyConflict* TCopyObjects::getNextRegularObjConflictToResolve(TCopyGraphNode* node) {
    TRepositObject* object = node->getObject();
    const TCopyConflict reuse(TCopyConflict::ExistingObject, TCopyConflict::Reuse, 0x1020);
    if (object->getShortcutObject() != nullptr) {
        uint32_t id = 0;
        int warn = 0;
        const int found = findShortcutTargetId(node, id, warn);
        if (found < 0) return copyUnresolved(getCopyConflict(node, TCopyConflict::ShortcutLookupFailed));
        if (found > 0) {
            TRepositObject* existing =
                getObjectFromTargetCache(id, object->getObjectType(), 0, 0, 1, 1, 1, QvUString());
            // The warning is the client's to see; the shortcut is reused whatever it answers.
            if (existing != nullptr && warn) doWarnShortcutReuse(existing);
            setGraphNodeCopyOptions(node, reuse, existing, 0);
            return nullptr;
        }
    }
    QVASSERT(!node->isGlobalReference());
    for (uint32_t type : {uint32_t{TCopyConflict::NewObject}, uint32_t{TCopyConflict::ExistingObject}})
        if (TCopyConflict* existing = findConflictObject(node, type)) return copyUnresolved(existing);
    uint32_t targetId = 0;
    if (object->isReusable())
        targetId = node->getTargetIdByName();
    else if (m_importMode)
        return getNextRegularNRUConflictForImport(node);
    const QvUString name = object->getDispName();
    TRepositObject* existing = targetId != 0
                                   ? getObjectFromTargetCache(targetId, object->getObjectType(),
                                                              object->getObjectSubType(), 0, 1, 0, 0, name)
                                   : nullptr;
    if (existing != nullptr) {
        int compatible = 0;
        if (compareWithExisting(object, existing, compatible) && node->isInComposite() && !node->isRoot()) {
            setGraphNodeCopyOptions(node, reuse, existing, 0);
            return nullptr;
        }
        return copyUnresolved(getCopyConflict(node, TCopyConflict::ExistingObject));
    }
    setGraphNodeCopyOptions(node, TCopyConflict(TCopyConflict::NewObject, TCopyConflict::Copy, 0x1004),
                            nullptr, 0);
    return nullptr;
}

TCopyConflict* TCopyObjects::getObjectSpecificConflicts(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr) || node->isInstance())
        return nullptr;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopySession) return getSessionConflicts(node);
    if (type == kCopyWorklet || type == kCopyWorkflow) return getWorkflowConflicts(node);
    return nullptr;
}

namespace {

// Keeps a dependent question while it applies; otherwise drops it and the answer it recorded.
void copyKeepQuestion(TCopyObjects& copy, TCopyGraphNode* node, bool applies, uint32_t type,
                      uint32_t answerFlag) {
    if (applies) {
        copy.getCopyConflict(node, type);
        return;
    }
    copy.removeConflict(node, type);
    node->setCopyFlags(node->getCopyFlags() & ~answerFlag);
}

}  // namespace

TCopyConflict* TCopyObjects::getSessionConflicts(TCopyGraphNode* node) {
    TRepositObject* object = node->getObject();
    QVASSERT(dynamic_cast<TSessionTask*>(object) != nullptr ||
             dynamic_cast<TLookupObject*>(object) != nullptr);
    if (!object->isReusable()) return nullptr;
    const bool replaced = node->getCopyOption() == TCopyGraphNode::Replaced;
    copyKeepQuestion(*this, node, replaced, TCopyConflict::DependentsReuse, 0x2000);
    copyKeepQuestion(*this, node, replaced || node->getCopyOption() == TCopyGraphNode::Copied,
                     TCopyConflict::DefaultConnections, 0x4000);
    return nullptr;
}

TCopyConflict* TCopyObjects::getWorkflowConflicts(TCopyGraphNode* node) {
    TRepositObject* object = node->getObject();
    const uint32_t option = node->getCopyOption();
    const bool appended = option == TCopyGraphNode::Appended;
    if (!object->isReusable() && !appended) return nullptr;
    if (appended && node->getObjectCopy() != nullptr &&
        !TCopyObjectHelper::isSameObject(node->getObjectCopy(), object))
        getCopyConflict(node, TCopyConflict::AppendContents);
    const bool replacedOrAppended = appended || option == TCopyGraphNode::Replaced;
    if (replacedOrAppended) getCopyConflict(node, TCopyConflict::ServersKept);
    copyKeepQuestion(*this, node, replacedOrAppended, TCopyConflict::DependentsReuse, 0x2000);
    copyKeepQuestion(*this, node, replacedOrAppended || option == TCopyGraphNode::Copied,
                     TCopyConflict::DefaultConnections, 0x4000);
    return nullptr;
}

int TCopyObjects::resolveConflict(TCopyGraphNode* node, int changeChildren) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 0;
    const TCopyConflict skip(TCopyConflict::NodeLeftOut, TCopyConflict::Skip, 0x1010);
    TCopyConflict* pending = nullptr;
    if (node->getCopyOption() == TCopyGraphNode::Undecided) {
        if (!canIncludeObject(node) || shouldSkipNode(node)) {
            setGraphNodeCopyOptions(node, skip, nullptr, 0);
            return 1;
        }
        if (node->isInstance()) {
            setGraphNodeCopyOptions(
                node, TCopyConflict(TCopyConflict::NewObject, TCopyConflict::Copy, 0x1004), nullptr, 0);
            return 1;
        }
        pending = getNextConflictToResolve(node);
    } else {
        if (node->getCopyOption() == TCopyGraphNode::Skipped && node->isRoot() && !canSkipNode(node))
            return 0;
        pending = getObjectSpecificConflicts(node);
    }
    if (pending != nullptr && !pending->isResolved()) return 0;
    if (!copyOptionIn(node, {TCopyGraphNode::Skipped, TCopyGraphNode::Reused}) && isLazyDeepFetch(node) &&
        !isObjectDeepFetched(node)) {
        if (!deepFetchFromSourceCache(node->getObject())) return 0;
        if (node->getCopyOption() == TCopyGraphNode::Replaced &&
            (node->getObjectCopy() == nullptr || !deepFetchFromTargetCache(node->getObjectCopy())))
            return 0;
        if (QVASSERT(m_copyGraph != nullptr)) m_copyGraph->clearGraphNodes(8);
        node->addAllChildren();
    }
    if (!resolveDependents(node)) return 0;
    if (changeChildren) changeAllChildrenCopyOption(node);
    return 1;
}

// ---- child copy options and skipping ----

namespace {

const TCopyConflict kCopyFreeEntry(TCopyConflict::FreeEntry, TCopyConflict::Undecided, 2);
const TCopyConflict kCopyNotNeeded(TCopyConflict::NotNeededByParent, TCopyConflict::Skip, 0x1010);

}  // namespace

void TCopyObjects::changeAllChildrenCopyOption(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return;
    m_copyGraph->setSortOrder(TCopyGraph::SortByMaxLevel);
    TCopyNodeList below(16);
    m_copyGraph->traverseOrderedGraph(node, below);
    TCopyNodeList rest(below.entries());
    for (size_t i = 0; i < below.entries(); ++i)
        if (below[i] != node && below[i]->getMinCopyLevel() != node->getMinCopyLevel()) rest.append(below[i]);
    for (size_t i = 0; i < rest.entries(); ++i) changeChildCopyOption(rest[i]);
    m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
}

void TCopyObjects::changeAllChildrenCopyOption(const TCopyNodeList& nodes) {
    if (!QVASSERT(m_copyGraph != nullptr)) return;
    m_copyGraph->setSortOrder(TCopyGraph::SortByMaxLevel);
    m_copyGraph->clearGraphNodes(1);
    TCopyNodeList below(16);
    for (size_t i = 0; i < nodes.entries(); ++i)
        if (QVASSERT(nodes[i] != nullptr)) nodes[i]->traverseOrderedNode(below);
    std::unordered_map<const TCopyGraphNode*, bool> listed;
    for (size_t i = 0; i < nodes.entries(); ++i) listed[nodes[i]] = true;
    for (size_t i = 0; i < below.entries(); ++i)
        if (listed.find(below[i]) == listed.end()) changeChildCopyOption(below[i]);
    m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
}

void TCopyObjects::changeChildCopyOption(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return;
    const TCopyNodeList parents = copyDirectParents(m_copyGraph, node);
    if (node->getCopyOption() != TCopyGraphNode::Skipped && shouldSkipNode(node)) {
        QVASSERT(!parents.isEmpty());
        const bool parentReused = !parents.isEmpty() && parents[0]->getCopyOption() == TCopyGraphNode::Reused;
        setGraphNodeCopyOptions(node,
                                parentReused
                                    ? kCopyNotNeeded
                                    : TCopyConflict(TCopyConflict::NodeLeftOut, TCopyConflict::Skip, 0x1010),
                                nullptr, 0);
    } else {
        bool copyOrReplace = false, shallowerUndecided = false, allUndecided = true;
        for (size_t i = 0; i < parents.entries(); ++i) {
            const TCopyGraphNode* parent = parents[i];
            const uint32_t option = parent->getCopyOption();
            if (option == TCopyGraphNode::Copied || option == TCopyGraphNode::Replaced) copyOrReplace = true;
            if (option == TCopyGraphNode::Undecided && parent->getMinCopyLevel() < node->getMinCopyLevel())
                shallowerUndecided = true;
            if (copyOptionIn(parent,
                             {TCopyGraphNode::Copied, TCopyGraphNode::Replaced, TCopyGraphNode::Appended,
                              TCopyGraphNode::Skipped, TCopyGraphNode::Reused, TCopyGraphNode::Chosen}))
                allUndecided = false;
        }
        const bool undecided = node->getCopyOption() == TCopyGraphNode::Undecided;
        if (allUndecided) {
            if (!node->isRoot() && !undecided) setGraphNodeCopyOptions(node, kCopyFreeEntry, nullptr, 0);
        } else if (copyOrReplace) {
            if (node->getCopyOption() == TCopyGraphNode::Skipped)
                setGraphNodeCopyOptions(node, kCopyFreeEntry, nullptr, 1);
        } else if (shallowerUndecided && !undecided) {
            setGraphNodeCopyOptions(node, kCopyFreeEntry, nullptr, 1);
        }
    }
    m_copyGraph->setSortOrder(TCopyGraph::SortByMinLevel);
    changeObjectSpecificChildOption(node);
    m_copyGraph->setSortOrder(TCopyGraph::SortByMaxLevel);
}

int TCopyObjects::changeObjectSpecificChildOption(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || node->isInstance() || !QVASSERT(node->getObject() != nullptr)) return 0;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopyMapping) return changeMappingChildOption(node);
    if (type == kCopyServer) return changeServerChildOption(node);
    return 0;
}

int TCopyObjects::changeMappingChildOption(TCopyGraphNode* node) {
    if (node->isRoot()) return 0;
    QVASSERT(dynamic_cast<TLoaderMapping*>(node->getObject()) != nullptr ||
             dynamic_cast<TLookupObject*>(node->getObject()) != nullptr);
    const TCopyNodeList parents = copyDirectParents(m_copyGraph, node);
    for (size_t i = 0; i < parents.entries(); ++i) {
        const TCopyGraphNode* parent = parents[i];
        if (parent->isInstance() || parent->getObject() == nullptr ||
            parent->getObject()->getObjectType() != kCopySession)
            continue;
        const uint32_t option = parent->getCopyOption();
        if (option == TCopyGraphNode::Undecided || option == TCopyGraphNode::Copied ||
            (option == TCopyGraphNode::Replaced && !(parent->getCopyFlags() & 0x2000)))
            return 0;
    }
    setGraphNodeCopyOptions(node, kCopyNotNeeded, nullptr, 0);
    return 1;
}

int TCopyObjects::changeServerChildOption(TCopyGraphNode* node) {
    QVASSERT(dynamic_cast<TRepServerInfo*>(node->getObject()) != nullptr ||
             dynamic_cast<TLookupObject*>(node->getObject()) != nullptr);
    const TCopyNodeList parents = copyDirectParents(m_copyGraph, node);
    for (size_t i = 0; i < parents.entries(); ++i) {
        const TCopyGraphNode* parent = parents[i];
        const uint32_t type = parent->getObject() != nullptr ? parent->getObject()->getObjectType() : 0;
        const bool sessionInstance = parent->isInstance() && type == kCopySession;
        QVASSERT(sessionInstance || type == kCopyWorkflow);
        const uint32_t option = parent->getCopyOption();
        if (option == TCopyGraphNode::Undecided ||
            (option != TCopyGraphNode::Replaced && option != TCopyGraphNode::Appended) ||
            !(parent->getCopyFlags() & 0x400000))
            return 0;
        if (sessionInstance) {
            auto* source = dynamic_cast<TTaskInstance*>(parent->getObject());
            auto* target = dynamic_cast<TTaskInstance*>(parent->getObjectCopy());
            if (source != nullptr && source->isServerRequired() &&
                (target == nullptr || !target->isServerRequired()))
                return 0;
        }
    }
    setGraphNodeCopyOptions(node, kCopyNotNeeded, nullptr, 0);
    return 1;
}

int TCopyObjects::shouldSkipNode(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr)) return 0;
    if (!node->isRoot()) {
        const TCopyNodeList parents = copyDirectParents(m_copyGraph, node);
        if (parents.isEmpty()) return 0;
        for (size_t i = 0; i < parents.entries(); ++i)
            if (copyOptionIn(parents[i], {TCopyGraphNode::Copied, TCopyGraphNode::Replaced,
                                          TCopyGraphNode::Appended, TCopyGraphNode::Undecided}))
                return 0;
        return 1;
    }
    TCopyNodeList below(16);
    m_copyGraph->getAllChildren(node, below, 1, kCopyAllLevels, 0);
    for (size_t i = 0; i < below.entries(); ++i)
        if (below[i]->isRoot() && below[i]->getCopyOption() == TCopyGraphNode::Skipped) return 1;
    return 0;
}

int TCopyObjects::canSkipNode(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !node->isRoot()) return 0;
    if (!QVASSERT(m_copyGraph != nullptr)) return 1;
    TCopyNodeList above(4);
    m_copyGraph->getAllParents(node, above, 1, 1, 0);
    for (size_t i = 0; i < above.entries(); ++i)
        if (!copyOptionIn(above[i], {TCopyGraphNode::Undecided, TCopyGraphNode::Skipped})) return 0;
    return 1;
}

int TCopyObjects::verifySkipNodes(const TCopyNodeList& nodes) {
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        if (node != nullptr && node->getCopyOption() == TCopyGraphNode::Skipped && node->isRoot() &&
            !canSkipNode(node))
            return 0;
    }
    return 1;
}

size_t TCopyObjects::getAllLeafNodes(TCopyNodeList& nodes) {
    nodes.clear();
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    const TCopyNodeList& all = m_copyGraph->getAllGraphNodes();
    for (size_t i = 0; i < all.entries(); ++i)
        if (all[i] != nullptr && TCopyObjectHelper::isLeafObject(all[i]->getObject())) nodes.append(all[i]);
    return nodes.entries();
}

// ---- shortcuts ----

int TCopyObjects::canLinkObjects(const RWTPtrOrderedVector<TGenericObject>& items) {
    if (!canCreateShortcutFromSrcToTarg()) return 0;
    for (size_t i = 0; i < items.entries(); ++i) {
        const TGenericObject* item = items[i];
        if (!QVASSERT(item != nullptr) || !copyIsShortcutItem(item)) continue;
        m_lastError = items.entries() == 1
                          ? u"Unable to create a shortcut to a shortcut. The shortcut will be copied."
                          : u"Unable to create a shortcut to a shortcut. The shortcuts will be copied.";
        return 0;
    }
    if (m_sourceCopyCacheMgr == nullptr) return 1;
    for (size_t i = 0; i < items.entries(); ++i) {
        const TGenericObject* item = items[i];
        if (item == nullptr) continue;
        TRepositObject* object = getObjectFromSourceCache(item->id, copyItemType(item), 0, 1, 1, item->name);
        if (object == nullptr || object->isNew()) {
            m_lastError = u"Unable to create a shortcut to a new object.  The object will be copied.";
            return 0;
        }
    }
    return 1;
}

int TCopyObjects::doesShortcutExist(const TGenericObject* item, uint32_t remaining) {
    if (!QVASSERT(item != nullptr) || !QVASSERT(item->id != 0)) return -1;
    uint32_t found = 0;
    QvUString name;
    if (findShortcut(item->id, TCopyObjectHelper::getShortcutObjectType(copyItemType(item)), 0, found, &name,
                     nullptr) != 0)
        return -1;
    if (found == 0) return 0;
    if (m_shortcutExistsRefusal) {
        qvassert(__FILE__, __LINE__);
        return 0;
    }
    if (!m_importMode) {
        QvUString extraName;
        if (!doShortcutExists(item, name, extraName, remaining)) return -1;
    }
    return 1;
}

void TCopyObjects::createShortcutName(const TRepositObject* object, QvUString& name) {
    if (!QVASSERT(object != nullptr)) return;
    name = QvUString::format(qvGetMsg(kMsgShortcutName).c_str(), object->getDispName().c_str());
}

int TCopyObjects::removeDeletedShortcut(TRepositObject* copy, int* replacedWasStored) {
    if (!QVASSERT(copy != nullptr)) return 0;
    TRepShortCut* record = copy->getShortcutObject();
    if (record == nullptr) return 0;
    TRepositObject* deleted = getObjectFromTargetCache(record->m_objectId, copy->getObjectType(),
                                                       copy->getObjectSubType(), 1, 0, 0, 1, QvUString());
    if (deleted == nullptr || !deleted->isDeleted() || deleted == copy) return 0;
    TRepShortCut* former = deleted->getShortcutObject();
    if (former == nullptr) return 0;
    if (deleted->isSaved() || deleted->isNew()) {
        if (replacedWasStored != nullptr) *replacedWasStored = 1;
    } else {
        // The row of the deleted shortcut is the one the new shortcut updates.
        QVASSERT(!former->m_lastSavedText.isEmpty());
        record->m_lastSavedText = former->m_lastSavedText;
        copy->setLockFlags(deleted->getLockFlags());
    }
    removeObjectFromTargetCache(deleted);
    return 1;
}

namespace {

constexpr size_t kCopyShortcutNameLimit = 79;

}  // namespace

int TCopyObjects::addShortcutInfo(TRepositObject* clone) {
    if (!QVASSERT(clone != nullptr)) return 0;
    if (clone->getShortcutObject() != nullptr) return 1;
    if (!QVASSERT(m_targetRepository != nullptr) || !QVASSERT(m_sourceRepository != nullptr) ||
        !QVASSERT(m_targetCopyCacheMgr != nullptr) || !QVASSERT(m_sourceCopyCacheMgr != nullptr))
        return 0;
    const QvUString sourceFolder = m_sourceCopyCacheMgr->getFolderName();
    QVASSERT(!sourceFolder.isEmpty());
    auto record = std::make_unique<TRepShortCut>();
    record->changeReposit(clone->getRepository());
    record->m_refRepositoryName = m_sourceRepository->getRepName();
    record->m_subjectId = m_targetCopyCacheMgr->getSubjectId();
    record->m_objectId = clone->getObjectId();
    const bool global = !isSameCopyRepository();
    record->m_referenceType = global ? TRepShortCut::REF_GLOBAL : TRepShortCut::REF_LOCAL;
    const bool shift = global && clone->getObjectId() < kCopyGlobalIdOffset;
    QvUString shortcutName;
    createShortcutName(clone, shortcutName);
    if (shortcutName.length() > kCopyShortcutNameLimit)
        shortcutName = shortcutName.subString(0, kCopyShortcutNameLimit);
    record->m_name = clone->getDispName();
    record->m_refFolderName = sourceFolder;
    record->setVersionNumber(1, 0);
    const uint32_t type = clone->getObjectType();
    if (type == kCopySource) {
        TRepSource* source = TCopyObjectHelper::getSource(clone);
        TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
        if (!QVASSERT(dbd != nullptr)) return 0;
        TRepShortCut* held = record.release();
        source->setShortcutObject(held);
        if (shift) dbd->setShortSkirtsIds();
        source->setName(shortcutName);
        held->m_shortcutType = TRepShortCut::SC_SOURCE;
        held->m_objectSubType = 1;
        held->m_comments = source->getDescription();
        auto* dbdRecord = dynamic_cast<TRepShortCut*>(held->createDeepCopy(0, nullptr));
        if (QVASSERT(dbdRecord != nullptr)) {
            dbdRecord->setVersionNumber(1, 0);
            QVASSERT(dbd->getRepository() != nullptr);
            dbdRecord->changeReposit(dbd->getRepository());
            dbdRecord->m_shortcutType = 22;
            // After a shift the definition's id already lies in the global range.
            dbdRecord->m_objectId = dbd->getObjectId();
            dbdRecord->m_comments = QvUString();
            dbdRecord->m_name = dbd->getName();
            dbdRecord->m_refFolderName = sourceFolder;
            dbd->setShortcutObject(dbdRecord);
            held->m_dbdId = dbdRecord->m_objectId;
        }
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (type == kCopyTarget) {
        TRepTarget* target = TCopyObjectHelper::getTarget(clone);
        if (target == nullptr) return 0;
        TRepShortCut* held = record.release();
        target->setShortcutObject(held);
        if (shift) target->setShortSkirtsIds();
        target->setName(shortcutName);
        held->m_shortcutType = TRepShortCut::SC_TARGET;
        held->m_objectSubType = 2;
        held->m_comments = target->getDescription();
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (type == kCopyMapping) {
        TLoaderMapping* mapping = TCopyObjectHelper::getMapping(clone);
        if (mapping == nullptr) return 0;
        TRepShortCut* held = record.release();
        mapping->setShortcutObject(held);
        if (shift) mapping->setShortSkirtsIds();
        mapping->setName(shortcutName);
        held->m_shortcutType = TRepShortCut::SC_MAPPING;
        held->m_comments = mapping->getDescription();
        mapping->markWidgetsAsPartOfShortcut(1);
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (TCopyObjectHelper::isWidgetType(type)) {
        TRepWidget* widget = TCopyObjectHelper::getWidget(clone);
        if (widget == nullptr) return 0;
        TRepShortCut* held = record.release();
        widget->setShortcutObject(held);
        if (shift) widget->setShortSkirtsIds();
        widget->setName(shortcutName);
        held->m_comments = widget->getDescription();
        held->m_objectSubType = type;
        held->m_templateId = widget->getObjectSubType();
        if (type == kCopyMapplet) {
            held->m_shortcutType = TRepShortCut::SC_MAPPLET;
            TMappletWidget* mapplet = TCopyObjectHelper::getMapplet(clone);
            TLoaderMapping* mapping = mapplet != nullptr ? mapplet->getMapping() : nullptr;
            if (QVASSERT(mapping != nullptr)) {
                mapping->setName(widget->getName());
                mapping->markWidgetsAsPartOfShortcut(1);
            }
        } else {
            held->m_shortcutType = TRepShortCut::SC_TRANSFORMATION;
        }
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    if (TCopyObjectHelper::isTaskType(type)) {
        // Tasks are not linked; a task that gets here is still given a usable record.
        qvassert(__FILE__, __LINE__);
        TRepTask* task = TCopyObjectHelper::getTask(clone);
        if (task == nullptr) return 0;
        TRepShortCut* held = record.release();
        task->setShortcutObject(held);
        if (shift) task->setShortSkirtsIds();
        task->setName(shortcutName);
        held->m_shortcutType = type == kCopyWorkflow ? 71 : type == kCopyWorklet ? 70 : 82;
        held->m_comments = task->getDescription();
        held->m_objectSubType = type;
        held->m_objectId = clone->getObjectId();
        return 1;
    }
    qvassert(__FILE__, __LINE__);
    return 0;
}

int TCopyObjects::createShortcutForObject(TRepositObject* object, TRepositObject*& shortcut,
                                          TRepositoryBase* sourceRepository,
                                          TRepositoryBase* targetRepository, TCacheManager* sourceCache,
                                          TCacheManager* targetCache, zostream* log) {
    shortcut = nullptr;
    if (!QVASSERT(object != nullptr) || !QVASSERT(sourceRepository != nullptr) ||
        !QVASSERT(targetRepository != nullptr) || !QVASSERT(sourceCache != nullptr) ||
        !QVASSERT(object->getShortcutObject() == nullptr))
        return 0;
    TCopyObjects copy;
    copy.setSourceRepository(sourceRepository);
    copy.setSourceCopyCacheMgr(sourceCache);
    copy.setTargetRepository(targetRepository);
    copy.setTargetCopyCacheMgr(targetCache);
    uint32_t found = 0;
    if (copy.findShortcut(object->getObjectId(),
                          TCopyObjectHelper::getShortcutObjectType(object->getObjectType()), 0, found,
                          nullptr, nullptr) != 0 ||
        found != 0)
        return 0;
    if (!copy.canLinkObject(object)) {
        if (log != nullptr) {
            const QvUString kind = object->getObjectTypeName().toLower();
            *log << QvUString::format(qvGetMsg(kMsgLinkRefused).c_str(), kind.c_str(),
                                      object->getDispName().c_str(), kind.c_str())
                 << endl;
        }
        return 0;
    }
    RWTValOrderedVector<TRepositObject*> objects(1);
    objects.append(object);
    RWTPtrOrderedVector<TRepositObject> clones(1);
    if (!TDeepCopy::clone(objects, clones, targetRepository, targetCache)) {
        clones.clearAndDestroy();
        return 0;
    }
    QVASSERT(clones.entries() == 1);
    TRepositObject* made = clones.isEmpty() ? nullptr : clones.removeAt(0);
    clones.clearAndDestroy();
    if (!QVASSERT(made != nullptr)) return 0;
    copy.addShortcutInfo(made);
    QVASSERT(made->getShortcutObject() != nullptr);
    copy.makeObjectNameUniqueInTargetCache(made);
    made->fixVersionProps();
    shortcut = made;
    return 1;
}
