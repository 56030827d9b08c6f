/*
 * Brings objects from a source repository into a target one in three ways: a copy driven by a
 * graph, the making of shortcuts, and the append of one object onto another. The copy fetches the
 * chosen items from the source cache, enters them as graph nodes, settles shortcuts, dependencies
 * and conflicts on those nodes, and then hands the graph to the deep copy. Linking needs no graph
 * and clones the objects directly. Each operation starts with its initialize method, which resets
 * the shared state and provides both caches, and ends through deleteObjects, which keeps the graph
 * and the new names.
 */
#include "reposit/copy/tcopyobj.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/copy/impcpyobj.h"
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

// ---- records ----

int TCopyConflict::isConflict() const {
    // The four listed types only inform and need no decision. Any other type, including one added
    // later, counts as a conflict until it is listed here.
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
    // A resolution that is only a proposed default does not count yet: Replace with
    // FlagDefaultProposed set gives 0, and the same Replace with the flag cleared gives 1.
    if (m_resolution == ResolutionNone || m_resolution == Undecided) return 0;
    return (m_flags & FlagDefaultProposed) ? 0 : 1;
}

// Several resolutions fall together here: Copy and Rename both become Copied, Reuse and ReuseAlso
// both become Reused. The way back through getCopyConflictOption therefore cannot restore the
// exact resolution; ReuseAlso, for instance, returns as Reuse.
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

// Turns a node's option back into a resolution. Copied needs the object type to choose between its
// two origins: a connection type gives Copy, every other type gives Rename. An option without a
// case becomes Undecided.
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
    // The name is compared without regard to case but type and subtype must match exactly.
    // copyConfigKey builds its lookup key from the same three values, so a change to what counts
    // as equal has to be made in both places.
    return m_sourceName.equalsIgnoreCase(other.m_sourceName) && m_sourceType == other.m_sourceType &&
                   m_sourceSubType == other.m_sourceSubType
               ? 1
               : 0;
}

// ---- lifecycle ----

TCopyObjects::TCopyObjects() {
    // Both tables are filled before setDefaultObjectFlags runs, because that method writes only
    // its own three entries; in the other order the zero fill would wipe them out.
    std::fill(std::begin(m_appliedActions), std::end(m_appliedActions), uint32_t{TCopyConflict::Undecided});
    std::fill(std::begin(m_appliedFlags), std::end(m_appliedFlags), 0u);
    setDefaultObjectFlags();
}

TCopyObjects::~TCopyObjects() {
    releaseGraph();
    clearDeleteList();
    clearNewNameRecords();
    delete m_deepCopy;
    // Each cache is deleted only when its ownership flag is set. Otherwise the pointer is merely
    // borrowed, and its owner still needs the cache.
    if (m_ownsSourceCache) delete m_sourceCopyCacheMgr;
    if (m_ownsTargetCache) delete m_targetCopyCacheMgr;
    clearCopyConfigs();
    copyDeleteAll(m_extraObjects);
}

// Does nothing without a graph and nulls the pointer after the delete, so the destructor and both
// initialize methods can call it whether or not an earlier operation left a graph.
void TCopyObjects::releaseGraph() {
    if (m_copyGraph == nullptr) return;
    clearGraph();
    // The locks its nodes took stay for writeUnlockObjects.
    m_locksToRelease.ofNode.clear();
    delete m_copyGraph;
    m_copyGraph = nullptr;
}

void TCopyObjects::clearNewNameRecords() {
    copyDeleteAll(m_newNameRecords);
}

void TCopyObjects::clearDeleteList() {
    copyDeleteAll(m_deleteList);
}

// Creates only what is absent, so a cache manager that is already in place is kept and used for
// the operation.
void TCopyObjects::ensureCacheManagers() {
    if (m_sourceCopyCacheMgr == nullptr) createSourceCacheManager();
    if (m_targetCopyCacheMgr == nullptr) createTargetCacheManager();
}

void TCopyObjects::setDefaultObjectFlags() {
    m_appliedFlags[kCopySession] = 0x1000;
    m_appliedFlags[kCopyWorklet] = 0x11000;
    m_appliedFlags[kCopyWorkflow] = 0x11000;
}

// Resets everything a copy or an append reads, in an order that matters: the old graph goes before
// a new one is made, and the default flags are written after the tables are cleared. If either
// repository is missing the graph stays null, and addObjectToCopy then adds nothing.
void TCopyObjects::initializeToCopy() {
    releaseGraph();
    m_importReleased = false;
    m_locksToRelease.clear();
    m_conflictFailed = false;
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
    // The deep copy is kept between operations and only reset. The graph, caches, stream and
    // options therefore have to be set on it again after this point.
    if (m_deepCopy != nullptr)
        m_deepCopy->reset();
    else
        m_deepCopy = new TDeepCopy();
}

// Resets less than initializeToCopy: the per-type answers and the deep copy object stay as they
// are, since linkObjects makes its clones through the static TDeepCopy::clone.
void TCopyObjects::initializeToLink() {
    // A link builds no graph; one left by an earlier copy is freed rather than forgotten.
    releaseGraph();
    QVASSERT(m_sourceRepository != nullptr);
    QVASSERT(m_targetRepository != nullptr);
    ensureCacheManagers();
    clearDeleteList();
    clearNewNameRecords();
}

// Despite its name this keeps the graph and its nodes and removes only the conflicts attached to
// them. It has to run after compareConflicts and canCopyAfterCompareConflicts, and before the
// nodes are handed to the deep copy.
void TCopyObjects::clearGraph() {
    if (m_copyGraph == nullptr) return;
    const TCopyNodeList& nodes = m_copyGraph->getAllGraphNodes();
    for (size_t i = 0; i < nodes.entries(); ++i) {
        TCopyGraphNode* node = nodes[i];
        // The conflicts are the copy's questions: the deep copy works from the options alone.
        node->deleteConflicts();
    }
}

// Drops the working state of one operation. The graph, the new-name records, the deep copy and the
// target cache stay, so isDependency and getNewObjectName still answer afterwards. The output
// stream is forgotten here, so every message has to be written before this call.
void TCopyObjects::deleteObjects() {
    clearDeleteList();
    if (m_ownsSourceCache) {
        delete m_sourceCopyCacheMgr;
        // Nulling the pointer lets ensureCacheManagers create a new source cache the next time an
        // operation is initialized.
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

namespace {

// The copies take their folder from their repository's current folder when they get their ids,
// and the look-ups by name ask there: each operation works in the folders of its two caches,
// whatever the host left current, and gives the host its folders back when it ends. With one
// handle for both sides the target's folder is the current one, as after connecting the target
// cache last.
class CopyFolders {
  public:
    CopyFolders(const TCopyObjects& copy, TRepositoryBase* source, TRepositoryBase* target) {
        if (copy.isImportMode()) return;  // an import's folder cache sets the folder itself
        // With one handle for both sides only the target's folder is entered; entering the
        // source's first would gain nothing, as the second guard would replace it at once.
        if (source != target) enter(m_source, source, copy.getSourceCopyCacheMgr());
        enter(m_target, target, copy.getTargetCopyCacheMgr());
    }

  private:
    static void enter(std::optional<TAutoSetResetSubjectId>& guard, TRepositoryBase* repository,
                      const TCacheManager* cache) {
        // No guard is made when the repository or cache is missing or the cache has folder id 0;
        // the repository's current folder is then left as it is.
        if (repository != nullptr && cache != nullptr && cache->getSubjectId() != 0)
            guard.emplace(repository, cache->getSubjectId());
    }
    // The folders last exactly as long as this object, so it must be a named local that lives
    // through the whole operation. Members are destroyed in reverse order, so the target's folder
    // is given back before the source's.
    std::optional<TAutoSetResetSubjectId> m_source, m_target;
};

}  // namespace

// Leaves the reason in m_lastError when it answers false. The operations ask it before each fetch
// rather than once, because a connection can be lost while a long list is being worked through.
bool TCopyObjects::sourceConnected() {
    if (m_sourceRepository == nullptr || m_sourceCopyCacheMgr == nullptr ||
        !m_sourceCopyCacheMgr->isConnected()) {
        m_lastError = u"Not connected to repository";
        return false;
    }
    return true;
}

// Gives null when the object cannot be had. The callers treat that differently: copyObjects
// reports the item and goes on, while linkObjects and appendObjects end with a failure.
TRepositObject* TCopyObjects::fetchItemFromSource(const TGenericObject* item) {
    // A fetched object goes into the cache, which then owns it.
    return getObjectFromSourceCache(item->id, copyItemType(item), 0, 1, 1, item->name);
}

int TCopyObjects::copyObjects(const RWTPtrOrderedVector<TGenericObject>& items) {
    // A run leaves its graph, decisions and names behind: a second run would start from them and
    // copy less while answering done. It is refused instead.
    if (m_ran) {
        const QvUString text(
            u"The object copy was not run: this TCopyObjects has run once already; a new one is made "
            u"for each copy");
        setLastError(text);
        if (m_outputStream != nullptr) *m_outputStream << text << endl;
        return CopyFailed;
    }
    // Set before the first question to the client, so a run that is cancelled uses up this object
    // just as a finished one does.
    m_ran = true;
    initializeToCopy();
    // Has to follow initializeToCopy, which makes the caches whose folder ids are read here; made
    // earlier, it could find no cache and leave the host's folder current.
    const CopyFolders folders(*this, m_sourceRepository, m_targetRepository);
    // The client confirms the list as a whole first, and each item is then confirmed again inside
    // the loop.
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
        // The answer depends only on the two repositories, so it is worked out with the first item
        // and holds for the rest of the list.
        if (i == 0)
            m_canCopyShortcut =
                TCopyObjectHelper::canCopyShortcut(m_sourceRepository, m_targetRepository, nullptr, nullptr);
        if (!doConfirmObjectCopy(item)) {
            // Every ending releases what the operation took.
            writeUnlockObjects();
            deleteObjects();
            return CopyCancelled;
        }
        // Number of items still to come after this one: in a list of 5, the item at i = 1 leaves
        // 3.
        const uint32_t remaining = static_cast<uint32_t>(items.entries() - i - 1);
        if (m_canCopyShortcut && copyIsShortcutItem(item)) {
            // Three answers: -1 ends the whole copy as failed, 1 means this item needs no more
            // work, and anything else lets it go on to be fetched and copied.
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
        // The result is not needed here: an object that is refused simply gets no node. If no item
        // gets one, the test for root nodes below ends the copy with NothingToCopy.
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
    // The order is fixed: shortcuts are settled first, then dependencies, then the merge with the
    // target, and only then are conflicts compared. The short circuit keeps mergeObjects from
    // running on a graph whose dependencies were not accepted.
    if (!checkDependencies() || !mergeObjects()) {
        deleteObjects();
        return CopyCancelled;
    }
    if (!compareConflicts()) {
        writeUnlockObjects();
        deleteObjects();
        // Worked out after deleteObjects has run, so it may rely only on state that deleteObjects
        // leaves alone.
        return conflictEnding();
    }
    if (!canCopyAfterCompareConflicts()) {
        writeUnlockObjects();
        deleteObjects();
        return NothingToCopy;
    }
    clearGraph();
    m_deepCopy->setCopyGraph(m_copyGraph);
    m_deepCopy->setTargetCopyCacheMgr(m_targetCopyCacheMgr);
    m_deepCopy->setSourceCopyCacheMgr(m_sourceCopyCacheMgr);
    m_deepCopy->setMessageStream(m_outputStream);
    m_deepCopy->setGlobalCopyOptions(m_globalCopyOptions);
    prepareClientForCopy();
    if (!performCopy()) {
        writeUnlockObjects();
        deleteObjects();
        return CopyStepFailed;
    }
    finishObjects();
    // Runs before deleteObjects because it still writes to the output stream. The copies have been
    // made by now, so CopyStepFailed from here does not mean that nothing was copied.
    const int rebuilt = rebuildExpandedFormsOfCopies();
    deleteObjects();
    return rebuilt == 0 ? CopyDone : CopyStepFailed;
}

int TCopyObjects::rebuildExpandedFormsOfCopies() {
    if (!QVASSERT(m_copyGraph != nullptr)) return -1;
    // A session copied with its mapping was built on that copy's expanded form before the copy drew
    // its ids: the form still names the original's id and folder. It is made again from the copy,
    // and the sessions are merged onto it as they stand.
    const TCopyNodeList& nodes = m_copyGraph->getAllGraphNodes();
    // Groups the copied sessions by the expanded form they point to, so the second pass can find
    // them from the mapping. If sessions S1 and S2 both stand on form F of mapping M, the entry
    // for F holds both, and they are moved together when M is reached.
    std::unordered_map<const TLoaderMapping*, std::vector<TSessionTask*>> sessionsOf;
    for (TCopyGraphNode* node : nodes) {
        // Only nodes that were really copied count. A reused, replaced or skipped object is left
        // alone, and so are instance nodes.
        if (node == nullptr || node->isInstance() || node->getCopyOption() != TCopyGraphNode::Copied)
            continue;
        auto* session = dynamic_cast<TSessionTask*>(node->getObjectCopy());
        const TLoaderMapping* form = session != nullptr ? session->getMapping() : nullptr;
        if (form != nullptr && form->isExpanded() != 0) sessionsOf[form].push_back(session);
    }
    if (sessionsOf.empty()) return 0;
    int result = 0;
    for (TCopyGraphNode* node : nodes) {
        if (node == nullptr || node->isInstance() || node->getCopyOption() != TCopyGraphNode::Copied)
            continue;
        auto* mapping = dynamic_cast<TLoaderMapping*>(node->getObjectCopy());
        TLoaderMapping* old = mapping != nullptr ? mapping->getExpandedMapping(0) : nullptr;
        const auto found = old != nullptr ? sessionsOf.find(old) : sessionsOf.end();
        if (found == sessionsOf.end()) continue;
        // Freed once no session points into it any more; one a cache lists stays that cache's.
        TLoaderMapping* stale = old;
        // The old form is taken off the mapping before a new one is asked for, but the sessions
        // still point into it at this moment. That is why it is only remembered here and freed
        // after the loop over the sessions.
        if (auto* folderCache = dynamic_cast<TFolderCacheManager*>(mapping->getCacheManager()))
            stale = folderCache->takeExpandedMapping(mapping);
        else
            old->deleteExpandedMapping();
        TLoaderMapping* form = TSessionTask::sessionFormOf(mapping);
        // A failed expansion leaves the sessions on the mapping as it is, and fails the copy.
        const bool expanded = form != nullptr;
        if (!expanded) form = mapping;
        for (TSessionTask* session : found->second) {
            // The validity is read before the session is moved and put back after a successful
            // merge, so that changing the mapping does not alter it. A session whose merge failed
            // skips that step.
            const int valid = session->isValid();
            session->setMapping(form);
            // The merge is tried even when the expansion failed, because it stands first in the
            // condition. The session then sits on the plain mapping, yet is still reported and
            // makes the result -1.
            if (session->revertSessionMapping(session, form, 0) != 1 || !expanded) {
                const QvUString text =
                    QvUString::format(u"The session %s could not be merged onto the copied mapping %s",
                                      session->getDispName().c_str(), mapping->getDispName().c_str());
                setLastError(text);
                if (m_outputStream != nullptr) *m_outputStream << text << endl;
                result = -1;
                // One failing session does not stop the others; result stays -1 whatever follows.
                continue;
            }
            session->setValid(valid);
        }
        // Null means the form is still held elsewhere and must not be freed here.
        if (stale != nullptr) {
            TFolderCacheManager::clearChildren(stale);
            delete stale;
        }
    }
    return result;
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
    // The option is switched on only if it was off, and expand remembers that. The clearing below
    // thus never removes an option that was already set on the graph before this call.
    const bool expand = !m_importMode && (type == kCopyMapping || type == kCopyMapplet) &&
                        !m_copyGraph->isExpandOptionSet(TCopyGraph::ExpandReusableWidgets);
    if (expand) m_copyGraph->setExpandOption(TCopyGraph::ExpandReusableWidgets);
    const int added = m_copyGraph->addObject(object, isDependency);
    if (expand) m_copyGraph->clearExpandOption(TCopyGraph::ExpandReusableWidgets);
    return added != 0 ? 1 : 0;
}

int TCopyObjects::canCopyObject(TRepositObject* object) {
    // No database types are checked for an import or within one repository. Otherwise an object
    // that depends on a type not registered in the target is reported to the client and refused.
    if (m_importMode || isSameCopyRepository()) return 1;
    RWTValOrderedVector<TRepositObject*> refused(8);
    if (TCopyObjectHelper::isDBTypeValidInDestination(object, m_sourceRepository, m_targetRepository, refused,
                                                      0, nullptr, nullptr))
        return 1;
    // The copy is refused either way; the report's own answer changes nothing.
    (void)doReportUnRegisteredDBTypes(object, m_sourceRepository, refused, 0);
    return 0;
}

// Follows the same steps as canCopyObject but passes 1 instead of 0 to the check and the report,
// which lets the client tell a link from a copy.
int TCopyObjects::canLinkObject(TRepositObject* object) {
    if (m_importMode || isSameCopyRepository()) return 1;
    RWTValOrderedVector<TRepositObject*> refused(8);
    if (TCopyObjectHelper::isDBTypeValidInDestination(object, m_sourceRepository, m_targetRepository, refused,
                                                      1, nullptr, nullptr))
        return 1;
    // The copy is refused either way; the report's own answer changes nothing.
    (void)doReportUnRegisteredDBTypes(object, m_sourceRepository, refused, 1);
    return 0;
}

int TCopyObjects::canCopyObject(uint32_t objectType) {
    return TCopyObjectHelper::isConnectionType(objectType) ? 0 : 1;
}

int TCopyObjects::canReplaceObject(uint32_t objectType) {
    return TCopyObjectHelper::isConnectionType(objectType) ? 0 : 1;
}

// The exact opposite of canCopyObject and canReplaceObject by type: a connection is chosen among
// those in the target, while any other object can be copied or replaced. The helper's value is
// passed on as it is, so test it for non-zero.
int TCopyObjects::canChooseObject(uint32_t objectType) {
    return TCopyObjectHelper::isConnectionType(objectType);
}

QvUString TCopyObjects::shortcutRefusal() const {
    const QvUString head = u"No shortcut can be made: ";
    if (m_sourceRepository == nullptr || m_targetRepository == nullptr)
        return head + u"the copy has no source or no target repository";
    QvUString sourceFolder;
    m_sourceRepository->GetProjName(sourceFolder);
    // The causes are tried in order and the first that fits is reported, so a folder that is not
    // shared hides any later cause. This method only words the refusal;
    // canCreateShortcutFromSrcToTarg has already decided it.
    if (!m_sourceRepository->isProjShared())
        return head + QvUString::format(u"the source folder \"%s\" (id %u) is not shared",
                                        sourceFolder.c_str(), m_sourceRepository->getProjId());
    if (m_sourceRepository == m_targetRepository ||
        m_sourceRepository->getProjId() == m_targetRepository->getProjId())
        return head +
               QvUString::format(
                   u"the source and the target stand in one current folder, \"%s\" (id %u); a shortcut "
                   u"between two folders of one repository needs a repository handle on each",
                   sourceFolder.c_str(), m_sourceRepository->getProjId());
    return head +
           QvUString::format(
               u"the target repository \"%s\" is neither the source repository \"%s\" nor one whose global "
               u"repository that is",
               m_targetRepository->getRepName().c_str(), m_sourceRepository->getRepName().c_str());
}

int TCopyObjects::linkObjects(const RWTPtrOrderedVector<TGenericObject>& items,
                              RWTValOrderedVector<TRepositObject*>& created) {
    // An empty list ends before anything is initialized, so the state of an earlier operation
    // stays untouched.
    if (items.isEmpty()) return CopyDone;
    initializeToLink();
    const CopyFolders folders(*this, m_sourceRepository, m_targetRepository);
    if (!canCreateShortcutFromSrcToTarg()) {
        m_lastError = shortcutRefusal();
        if (m_outputStream != nullptr) *m_outputStream << m_lastError << endl;
        deleteObjects();
        return CopyCancelled;
    }
    int failed = 0;
    int sameForRest = 0;
    // Objects are first gathered and cloned only when the whole list has passed. A failure in the
    // loop therefore ends the link before any clone exists.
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
            // An answer of 512 ends the whole link as failed, 16 leaves out this item, and any
            // other goes on. Once the call sets sameForRest, later items are not asked about.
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
        // A refused object is only left out; the others are still linked, and canLinkObject has
        // already reported it.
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
        // The clones come in list order: the first object without one is the one that failed;
        // with every clone made, fixing their references to each other failed.
        const size_t made = clones.entries();
        // The count is taken first because this call empties the list. With 3 objects to link and
        // 1 clone made, made is 1 and toLink[1] is the object that failed.
        clones.clearAndDestroy();
        if (made < toLink.entries()) {
            const TRepositObject* failed = toLink[made];
            m_lastError = QvUString::format(
                u"No shortcut was made: the %s %s could not be copied for its shortcut",
                failed->getObjectTypeName().toLower().c_str(), failed->getDispName().c_str());
        } else {
            m_lastError = QvUString::format(
                u"No shortcut was made: the references between the %u objects copied for their shortcuts "
                u"could not be fixed",
                static_cast<unsigned>(made));
        }
        if (m_outputStream != nullptr) *m_outputStream << m_lastError << endl;
        deleteObjects();
        return CopyStepFailed;
    }
    for (size_t i = 0; i < clones.entries(); ++i) {
        TRepositObject* clone = clones[i];
        if (!QVASSERT(clone != nullptr)) continue;
        addShortcutInfo(clone);
        QVASSERT(clone->getShortcutObject() != nullptr);
        // The name has to be settled before addObjectToTargetCache below, so that the clone does
        // not enter the cache under a name already used there.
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
    // Empties the list without destroying the clones: they are now in the target cache and in the
    // caller's created list. Compare clearAndDestroy in the failure branch, where nobody else
    // holds them yet.
    clones.clear();
    deleteObjects();
    return CopyDone;
}

int TCopyObjects::appendObjects(const TGenericObject* sourceItem, const TGenericObject* targetItem) {
    QVASSERT(sourceItem != nullptr);
    QVASSERT(targetItem != nullptr);
    initializeToCopy();
    const CopyFolders folders(*this, m_sourceRepository, m_targetRepository);
    // An append has no item list, so an empty one is passed and the client confirms the operation
    // as a whole.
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
    // Preparation and the graph work on this shallow copy rather than on the object held by the
    // source cache. It belongs to this method, and every return after the next check has to go
    // through finish to free it.
    TRepositObject* shell = shallowCopyObject(source);
    if (!QVASSERT(shell != nullptr)) {
        deleteObjects();
        return CopyCancelled;
    }
    // Every ending from here frees the shell after the operation's own objects.
    auto finish = [&](int result) {
        // The result is passed as an argument, so calls such as conflictEnding() are evaluated
        // before any of this cleanup starts.
        writeUnlockObjects();
        deleteObjects();
        deleteObjectToAppend(shell);
        return result;
    };
    if (!prepareObjectToAppend(shell)) return finish(CopyCancelled);
    TRepositObject* target =
        getObjectFromTargetCache(targetItem->id, copyItemType(targetItem), 0, 0, 1, 1, 1, targetItem->name);
    if (target == nullptr) return finish(AppendTargetMissing);
    // Unwrapped in the same way as the source, so that for two mapplets both sides are mappings
    // when they are validated against each other.
    target = TCopyObjectHelper::getObjectToAppend(target);
    if (!validateObjectToAppend(shell, target)) return finish(ShortcutsFailed);
    addObjectToCopy(shell, 0);
    if (!QVASSERT(m_copyGraph != nullptr) || !m_copyGraph->processShortcuts() || !checkDependencies() ||
        !mergeObjects())
        return finish(CopyCancelled);
    const TCopyNodeList& roots = m_copyGraph->getRootGraphNodes();
    // The shell is the only object added, so a graph with no root or several cannot be appended to
    // the single target.
    if (!QVASSERT(roots.entries() == 1)) return finish(CopyCancelled);
    // The root's decision is fixed as an append onto target before conflicts are compared; only
    // the objects that came along with it are left to be decided there.
    setGraphNodeCopyOptions(roots[0], TCopyConflict(TCopyConflict::NoConflict, TCopyConflict::Append, 0x9000),
                            target, 0);
    if (!compareConflicts()) return finish(conflictEnding());
    if (!canCopyAfterCompareConflicts()) return finish(NothingToCopy);
    // Cycles are looked for while the graph is complete and before the deep copy receives it, and
    // they end the append with a result of their own.
    if (m_copyGraph->hasCycles() || m_copyGraph->hasObjectCycles()) return finish(CopyCycles);
    clearGraph();
    m_deepCopy->setCopyGraph(m_copyGraph);
    m_deepCopy->setTargetCopyCacheMgr(m_targetCopyCacheMgr);
    m_deepCopy->setSourceCopyCacheMgr(m_sourceCopyCacheMgr);
    m_deepCopy->setMessageStream(m_outputStream);
    if (!performCopy()) return finish(CopyStepFailed);
    finishObjects();
    return finish(rebuildExpandedFormsOfCopies() == 0 ? CopyDone : CopyStepFailed);
}

// ---- new names and the delete list ----

void TCopyObjects::addRenamedObject(TCopyObject* record) {
    if (!QVASSERT(record != nullptr)) return;
    // Takes ownership of the record. The first record for an id, type and subtype wins and a later
    // one is deleted at once, so the caller must not use its pointer after this call.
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
    // An empty name means the object has no new-name record; newExtraName is then left unchanged,
    // so the caller should set it beforehand.
    if (record == nullptr) return QvUString();
    if (newExtraName != nullptr) *newExtraName = record->m_newExtraName;
    return record->m_newName;
}

void TCopyObjects::addObjectToDeleteList(TRepositObject* object) {
    // Null and repeated objects are ignored, which keeps clearDeleteList from meeting the same
    // pointer twice.
    if (object != nullptr && !m_deleteList.contains(object)) m_deleteList.append(object);
}

int TCopyObjects::isObjectInDeleteList(const TRepositObject* object) const {
    return m_deleteList.contains(const_cast<TRepositObject*>(object)) ? 1 : 0;
}

int TCopyObjects::isDependency(const TRepositObject* object) const {
    // Answers from the graph, which outlives deleteObjects. Without a graph, or for an object that
    // has no node, the answer is 0.
    if (m_copyGraph == nullptr) return 0;
    TCopyGraphNode* node = m_copyGraph->findNode(object, nullptr);
    return node != nullptr && node->isDependency() ? 1 : 0;
}

int TCopyObjects::isLazyDeepFetch(const TCopyGraphNode* node) const {
    if (node == nullptr || node->isInstance()) return 0;
    // Holds only for the node of a worklet itself; an instance node is ruled out above even if its
    // object is a worklet.
    return node->getObject() != nullptr && node->getObject()->getObjectType() == kCopyWorklet ? 1 : 0;
}

// ---- per-type answers ----

uint32_t TCopyObjects::getAppliedObjectAction(uint32_t objectType) const {
    // The type is used directly as an index, so it is checked against the table size first. Out of
    // range, the getters give Undecided or 0 and the setters change nothing.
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

// The key is the case-folded name, a zero unit, and type and subtype as two 16-bit halves each,
// high half first. Type 0x00012345 adds 0x0001 and 0x2345. The tail always has five units, so a
// three-letter name gives a key of eight and different names cannot run into each other's numbers.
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
    // The index holds bare pointers into the list just freed, so the two must be emptied together.
    m_configIndex.clear();
}

void TCopyObjects::addCopyConfig(TCopyConfig* config) {
    if (!QVASSERT(config != nullptr)) return;
    // The list takes ownership, including of a configuration equal to an earlier one, which is
    // kept but never found. The key is computed now, so name, type and subtype must not change
    // once the configuration is added.
    m_copyConfigs.append(config);
    // The first of equal configurations answers, as a scan of the list would.
    m_configIndex.emplace(copyConfigKey(config->m_sourceName, config->m_sourceType, config->m_sourceSubType),
                          config);
}

TCopyConfig* TCopyObjects::getCopyConfig(const TRepositObject* object) const {
    if (object == nullptr || m_copyConfigs.isEmpty()) return nullptr;
    // Finds the configuration by the object's display name, type and subtype, ignoring the case of
    // the name. Null means that none was added for it; the list keeps ownership of what is
    // returned.
    auto it = m_configIndex.find(
        copyConfigKey(object->getDispName(), object->getObjectType(), object->getObjectSubType()));
    return it == m_configIndex.end() ? nullptr : it->second;
}
