// TCopyObjects: finding conflicts with what the target holds, the conflict lists and the
// conflicts the copy produces.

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

// ---- conflict detection ----

namespace {

// A client that never settles on an answer or a new name must not hold the copy forever.
constexpr int kMaxCopyQuestions = 64;
constexpr int kMaxRenameProposals = 100;

const char16_t kCopyShortcutNotReplaced[] =
    u"The existing task is a shortcut.  Shortcuts cannot be replaced.";
const char16_t kCopyUnsupported[] = u"Unsupported operation";
const char16_t kCopyNoAnswer[] =
    u"%s exists in the target folder and the copy received no usable answer for it (rename, reuse, replace "
    u"or skip).";
const char16_t kCopyNoUniqueName[] = u"No new name for %s is free in the target folder.";

}  // namespace

// Option and target object are set together, so no object from an earlier decision stays behind: a
// node that goes back to Undecided or becomes Skipped gets null.
void TCopyObjects::decideNode(TCopyGraphNode* node, uint32_t option, TRepositObject* copy) {
    node->setCopyOption(static_cast<TCopyGraphNode::eCopyOption>(option));
    node->setObjectCopy(copy, 0);
}

// In import mode the answer is 0 without a look at the source side, so an imported object counts
// as coming from elsewhere and the target object may be offered for replacement.
int TCopyObjects::isSameCopyLocation() const {
    if (m_importMode) return 0;
    return TCopyObjectHelper::isSameLocation(m_sourceRepository, m_sourceCopyCacheMgr, m_targetRepository,
                                             m_targetCopyCacheMgr);
}

// Repositories count as the same when their names match without regard to case. In import mode the
// answer is 0, and a global reference is then looked up in the target instead of serving itself.
int TCopyObjects::isSameCopyRepository() const {
    if (m_importMode) return 0;
    if (!QVASSERT(m_sourceRepository != nullptr) || !QVASSERT(m_targetRepository != nullptr)) return 0;
    return m_sourceRepository->getRepName().equalsIgnoreCase(m_targetRepository->getRepName()) ? 1 : 0;
}

int TCopyObjects::isInComposite(const TRepositObject* object) const {
    // An object that is not in the graph counts as outside a composite, as does any object while
    // there is no graph.
    if (m_copyGraph == nullptr || object == nullptr) return 0;
    TCopyGraphNode* node = m_copyGraph->findNode(object, nullptr);
    return node != nullptr ? node->isInComposite() : 0;
}

// Decides the nodes in graph order and returns 0 at the first failure. Completing a lazily fetched
// node adds children to the graph, so the node list has to be rebuilt while the loop is running
// over it.
int TCopyObjects::compareConflicts() {
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    TCopyNodeList nodes(m_copyGraph->getAllGraphNodes().entries());
    m_copyGraph->traverseOrderedGraph(nodes);
    size_t count = nodes.entries();
    for (size_t i = 0; i < count;) {
        TCopyGraphNode* node = nodes[i];
        if (!compareConflict(node)) return 0;
        // Tested after compareConflict because that call sets the option. A skipped or reused node
        // brings no contents of its own into the target, so nothing is fetched for it.
        if (!copyOptionIn(node, {TCopyGraphNode::Skipped, TCopyGraphNode::Reused}) && isLazyDeepFetch(node)) {
            if (!deepFetchFromSourceCache(node->getObject())) return 0;
            m_copyGraph->clearGraphNodes(8);
            node->addAllChildren();
            if (!mergeObjects()) return 0;
            // The list is a snapshot of the graph. After addAllChildren and mergeObjects it no
            // longer matches, and going on with it could miss the new nodes.
            nodes.clear();
            m_copyGraph->traverseOrderedGraph(nodes);
            // New nodes may sort before this one: the pass starts again.
            if (nodes.entries() > count) {
                // With 5 nodes and a worklet at index 2 that brings in 3 more, count goes from 5
                // to 8 and i returns to 0. Nodes decided earlier pass through compareConflict
                // again, which keeps their option unless a skip no longer applies. Only growth
                // restarts the pass, so it ends once the graph stops growing.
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
    // A node decided earlier keeps its option and only has its dependents checked. The exception
    // is a skip that shouldSkipNode no longer supports: the node is put back to Undecided and
    // decided anew below.
    if (node->getCopyOption() != TCopyGraphNode::Undecided) {
        if (node->getCopyOption() != TCopyGraphNode::Skipped || shouldSkipNode(node))
            return checkDependents(node) ? 1 : 0;
        decideNode(node, TCopyGraphNode::Undecided, nullptr);
    }
    if (!canIncludeObject(node) || shouldSkipNode(node)) {
        decideNode(node, TCopyGraphNode::Skipped, nullptr);
        return 1;
    }
    // An instance is copied without a search for its name in the target, and its dependents are
    // not checked here.
    if (node->isInstance()) {
        decideNode(node, TCopyGraphNode::Copied, nullptr);
        return 1;
    }
    // The second call runs only if the first succeeds, so dependents are checked for a node that
    // is already decided.
    return findObjectConflict(node) && checkDependents(node) ? 1 : 0;
}

// Returns 1 with an id, 0 when there is no target object to use and -1 when the lookup itself
// failed. Callers must keep the last two apart: 0 lets them go on to the name lookup, -1 does not.
int TCopyObjects::findShortcutTargetId(TCopyGraphNode* node, uint32_t& id, int& warn) {
    id = 0;
    warn = 0;
    TRepositObject* object = node->getObject();
    const TRepShortCut* shortcut = object->getShortcutObject();
    if (shortcut == nullptr || !QVASSERT(m_targetRepository != nullptr)) return 0;
    const TRepositoryBase* shortcutRepository = shortcut->getRepository();
    // The shortcut already points into the target when the project id, the repository id and the
    // referenced repository name agree. A shortcut without a repository pointer is judged by the
    // other two.
    const bool intoTarget = object->getSubjectId(1) == m_targetRepository->getProjId() &&
                            (shortcutRepository == nullptr ||
                             shortcutRepository->getRepositID() == m_targetRepository->getRepositID()) &&
                            shortcut->m_refRepositoryName == m_targetRepository->getRepName();
    if (intoTarget) {
        // An id above the offset is brought down by it: offset + 7 becomes 7, while a plain 7 is
        // taken as it is. An id equal to the offset is not reduced, as the result would be 0,
        // which stands for no object.
        id = shortcut->m_objectId > kCopyGlobalIdOffset ? shortcut->m_objectId - kCopyGlobalIdOffset
                                                        : shortcut->m_objectId;
        // The client is warned about the reuse unless the node is inside a composite. In the
        // lookup further down warn stays 0.
        warn = node->isInComposite() ? 0 : 1;
        return id != 0 ? 1 : 0;
    }
    // Where shortcuts may not be copied no lookup is made, and the 0 sends the caller on to
    // compare by name.
    if (!m_canCopyShortcut) return 0;
    uint32_t found = 0;
    if (findShortcut(object->getObjectId(), static_cast<uint32_t>(shortcut->m_shortcutType), 0, found,
                     nullptr, nullptr) != 0)
        return -1;
    id = found;
    return id != 0 ? 1 : 0;
}

int TCopyObjects::compareWithExisting(TRepositObject* object, TRepositObject* existing, int& compatible) {
    // Cleared first, so a deleted target object comes out as neither identical nor compatible, and
    // findObjectConflict then takes reuse off the choices.
    compatible = 0;
    if (existing->isDeleted()) return 0;
    return areObjectsIdentical(object, existing, compatible);
}

// Returns 1 with the node decided and 0 when the comparison has to stop. A shortcut is tried
// first, then a global reference, and last an object of the same name in the target, where the
// client is asked for an answer.
int TCopyObjects::findObjectConflict(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr) ||
        !QVASSERT(m_targetRepository != nullptr) || !QVASSERT(m_targetCopyCacheMgr != nullptr))
        return 0;
    TRepositObject* object = node->getObject();
    const uint32_t type = object->getObjectType();
    const uint32_t subType = object->getObjectSubType();
    // The starting answer. A later return of 1 without a further decision, as for an ordinary
    // object whose name is free, means a plain copy.
    decideNode(node, TCopyGraphNode::Copied, nullptr);
    if (object->getShortcutObject() != nullptr) {
        uint32_t id = 0;
        int warn = 0;
        if (findShortcutTargetId(node, id, warn) < 0) return 0;
        if (id != 0) {
            TRepositObject* found = getObjectFromTargetCache(id, type, 0, 0, 1, 1, 1, QvUString());
            if (found != nullptr) {
                // A refused warning stops the comparison here, whereas
                // getNextRegularObjConflictToResolve reuses the object whatever the client
                // answers.
                if (warn && !doWarnShortcutReuse(found)) return 0;
                decideNode(node, TCopyGraphNode::Reused, found);
                return 1;
            }
            // The id is known but the cache gives no object for it. The node is Reused without a
            // target object, and stays so if the name lookup below finds nothing.
            decideNode(node, TCopyGraphNode::Reused, nullptr);
        }
    }
    const QvUString name = object->getDispName();
    const QvUString extraName = object->getExtraName();
    // An object that is not reusable is not looked up by name; its id of 0 reads as no conflict
    // further down.
    const uint32_t targetId =
        object->isReusable() ? getObjectIdFromTargetCache(name, &extraName, type, subType, 0) : 0;
    // A global reference ends as Reused or Skipped, not as a copy. In the same repository the
    // object serves itself. Elsewhere the object of the same name is taken, and without one the
    // client chooses: a choice of 0 skips the node, a refusal stops the comparison.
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
    // An id whose object cannot be had is a failure and not a free name; going on would copy over
    // a name that is taken.
    if (existing == nullptr) return 0;
    int compatible = 0;
    const int identical = compareWithExisting(object, existing, compatible);
    // The order of the next steps matters, since later ones overrule earlier ones. For a target
    // shortcut in another location, canReplace becomes 0 and canReuse 1; if the two objects are
    // not compatible, canReuse falls back to 0, which leaves renaming, and skipping where
    // canSkipNode allows it.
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
    // A part of a composite that equals the target object is reused without a question. The root
    // of the copy does not take this exit and still gets one.
    if (identical && inComposite && !node->isRoot()) {
        decideNode(node, TCopyGraphNode::Reused, existing);
        return 1;
    }
    if (inComposite) canReuse = 1;
    if (!compatible) canReuse = 0;
    const int canSkip = canSkipNode(node);
    for (int round = 0; round < kMaxCopyQuestions; ++round) {
        // Within one location the object cannot replace or skip itself out of the way, so the
        // client is not asked: each round is a rename, and the flags worked out above play no
        // part.
        const uint32_t answer = sameLocation ? uint32_t{TCopyConflict::Rename}
                                             : doObjectExists(node, canSkip, canReuse, canReplace, existing);
        switch (answer) {
            case TCopyConflict::Rename: {
                // Each taken proposal becomes the base of the next. If the hook offers Load1 for
                // Load and the target holds Load1 too, Load1 is passed in as the current name; an
                // offer of Load2 whose lookup gives 0 settles it. After 100 taken names the
                // conflict fails.
                QvUString current = name;
                QvUString currentExtra = extraName;
                bool settled = false;
                bool cancelled = false;
                for (int proposal = 0; proposal < kMaxRenameProposals && !settled && !cancelled; ++proposal) {
                    // A hook that leaves the extra name keeps it: a renamed source stays in the
                    // database it came from.
                    QvUString newName, newExtra = currentExtra;
                    if (!doObjectRename(node, current, currentExtra, newName, newExtra)) {
                        cancelled = true;
                        break;
                    }
                    current = newName;
                    currentExtra = newExtra;
                    settled = getObjectIdFromTargetCache(current, &currentExtra, type, 0, 0) == 0;
                }
                if (cancelled) {
                    // Within one location renaming is the only way on, so a cancelled rename stops
                    // the comparison. Elsewhere the action applied to this type is put back to
                    // Undecided and the next round asks what to do instead.
                    if (sameLocation) return 0;
                    setAppliedObjectAction(type, TCopyConflict::Undecided);
                    continue;
                }
                if (!settled) {
                    failConflict(QvUString::format(kCopyNoUniqueName, name.c_str()));
                    return 0;
                }
                if (current != name) {
                    // The node itself is not told the new name; this record carries the old and
                    // the new one. It is handed to addRenamedObject and not deleted here.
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
                    // The loop goes on to its next round, so the client can give another answer.
                    // If Replace comes back until the 64 rounds are used up, failConflict puts its
                    // own text in place of this one.
                    m_lastError = kCopyShortcutNotReplaced;
                    continue;
                }
                // The lock comes before the decision, so the node does not become Replaced while
                // its target object could not be locked. The lock is recorded under this node,
                // where writeUnlockNode finds it.
                if (writeLockObjectInTargetCache(existing, node)) {
                    decideNode(node, TCopyGraphNode::Replaced, existing);
                    return 1;
                }
                // Without a client there is nobody to choose another way, so a failed lock stops
                // the comparison. Otherwise the applied action is put back to Undecided and the
                // question is asked again.
                if (m_runMode == RunUnattended) return 0;
                setAppliedObjectAction(type, TCopyConflict::Undecided);
                continue;
            case TCopyConflict::Reuse:
                decideNode(node, TCopyGraphNode::Reused, existing);
                return 1;
            case TCopyConflict::Skip:
            case TCopyConflict::SkipAnswer:
                // A skip that was not on offer stops the comparison instead of leaving out a node
                // that has to be copied.
                if (!canSkip) return 0;
                decideNode(node, TCopyGraphNode::Skipped, nullptr);
                return 1;
            default:
                // Undecided and any other word: unattended, asking again gets the same answer.
                if (m_runMode == RunUnattended) failConflict(QvUString::format(kCopyNoAnswer, name.c_str()));
                return 0;
        }
    }
    failConflict(QvUString::format(kCopyNoAnswer, name.c_str()));
    return 0;
}

// The text is kept in m_lastError and the flag raised even when there is no output stream to write
// to.
void TCopyObjects::failConflict(const QvUString& text) {
    m_lastError = text;
    m_conflictFailed = true;
    if (m_outputStream != nullptr) *m_outputStream << text << endl;
}

int TCopyObjects::canCopyAfterCompareConflicts() {
    if (!QVASSERT(m_copyGraph != nullptr)) return 0;
    TCopyNodeList nodes(m_copyGraph->getAllGraphNodes().entries());
    m_copyGraph->traverseOrderedGraph(nodes);
    // An empty graph is not ready to be copied, and neither is one with a single node still
    // Undecided.
    if (nodes.isEmpty()) return 0;
    for (size_t i = 0; i < nodes.entries(); ++i)
        if (!canCopyAfterCompareConflict(nodes[i])) return 0;
    return 1;
}

int TCopyObjects::canCopyAfterCompareConflict(TCopyGraphNode* node) {
    return node != nullptr && node->getCopyOption() != TCopyGraphNode::Undecided ? 1 : 0;
}

// Returns 1 when nothing stands in the way, which includes a node without an object. Sessions are
// checked both as objects and as instances, each by its own method, while worklets and workflows
// are checked only as objects.
int TCopyObjects::resolveDependents(TCopyGraphNode* node) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(node->getObject() != nullptr)) return 1;
    const uint32_t type = node->getObject()->getObjectType();
    if (type == kCopySession)
        return node->isInstance() ? checkSessionInstanceDependents(node) : checkSessionDependents(node);
    if ((type == kCopyWorklet || type == kCopyWorkflow) && !node->isInstance())
        return checkWorkflowDependents(node);
    return 1;
}

// Returns 0 when the search ran, with found left at 0 if nothing turned up, and -1 when it could
// not be carried out. The cache is asked first and then the repository, by version number where
// versioning is enabled and by shortcut record otherwise. The two name pointers may be null.
int TCopyObjects::findShortcut(uint32_t objectId, uint32_t kind, uint32_t version, uint32_t& found,
                               QvUString* name, QvUString* displayName) {
    found = 0;
    if (!QVASSERT(m_sourceRepository != nullptr) || !QVASSERT(m_targetRepository != nullptr)) return -1;
    uint32_t id = objectId;
    // One handle is one connection; two ask the host whether they share one.
    if (m_sourceRepository != m_targetRepository &&
        m_sourceRepository->getConnectorObject() != m_targetRepository->getConnectorObject()) {
        // Across two connections the id has to be translated. With a global repository on the
        // source side alone, offset + 7 becomes 7, and a plain 7 has no counterpart, so found
        // stays 0. With one on the target side alone, 7 becomes offset + 7. With one on both
        // sides, ids from the offset upward keep their value. With neither, no translation exists
        // and the result is -1.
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
                // This kind covers two classes, so mapplets are tried only when no widget belongs
                // to the id.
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
                // This check sits inside the cache branch; without a target cache the kind goes on
                // to the repository calls unchecked.
                m_lastError = kCopyUnsupported;
                return -1;
        }
        if (shortcut != nullptr) {
            // A cached shortcut settles the search even when it is deleted: its name is still
            // given, found stays 0 and the repository is not asked.
            if (name != nullptr) *name = shortcut->getDispName();
            if (!shortcut->isDeleted()) found = shortcut->getObjectId();
            return 0;
        }
    }
    TRepositoryBase* target = m_targetRepository;
    const uint32_t folder =
        m_targetCopyCacheMgr != nullptr ? m_targetCopyCacheMgr->getSubjectId() : target->getProjId();
    // This object lives until the method returns, so its effect covers the repository calls on
    // each of the return paths below. The folder is that of the cache manager, or the repository's
    // project id where there is no manager.
    TAutoSetResetSubjectId inFolder(target, folder);
    if (target->isVersioningEnabled()) {
        unsigned latest = 0;
        unsigned spare = 0;
        // The call must succeed and latest must be nonzero to count as a hit. A latest of 3 keeps
        // the id as found; a latest of 0 resets found, and the id then counts only if
        // fetchObjectNameById confirms that the object exists and has a name. Failed calls in this
        // branch end as not found, not as -1.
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
    // The record belongs to this method and is deleted on the failing path too, in case the call
    // filled it before it failed. The version argument is used in this call alone.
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
    // Without a shortcut record, a composite kind that supports shortcuts may still be present in
    // the target under the id itself. The cache is asked first without fetching, then the version
    // properties; only their presence matters, so they are deleted unread.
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
    // The display name comes from the cached object alone. An id confirmed by its version
    // properties leaves displayName untouched.
    if (displayName != nullptr && cached != nullptr) *displayName = cached->getDispName();
    return 0;
}

// ---- conflict lists ----

TCopyConflict* TCopyObjects::setGraphNodeCopyOptions(TCopyGraphNode* node, const TCopyConflict& conflict,
                                                     TRepositObject* target, int keepFirst) {
    if (!QVASSERT(node != nullptr)) return nullptr;
    TCopyConflict* held = nullptr;
    // Only an interactive run keeps conflict entries; otherwise the method returns null. The node
    // is decided in both cases, so a caller that needs no entry can ignore the result.
    if (m_runMode & RunInteractive) {
        TCopyConflictList* list = node->makeConflicts();
        TCopyConflict* kept = nullptr;
        if (!list->isEmpty()) {
            // The first entry is taken out before the rest is cleared, so pointers to it stay
            // valid. From a list of A, B and C with keepFirst set, B and C go, and A is given the
            // new options and put back as the single entry.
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

// Looks an entry up without creating one. It is not a pure query, though: an unresolved entry is
// first given its default, so the caller may receive it already resolved.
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

// Finds or creates the entry, so calling it again refreshes the entry it finds. It takes the first
// one that has the type or is free, and a free one is given the type. The list itself is created
// here if the node has none.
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
    // Allowed answers first, default second: setDefaultResolutionOption tests its proposal against
    // these flags, and in the other order it would judge by the old ones.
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
        // removeAt hands the entry back and this line deletes it, so pointers obtained from
        // getCopyConflict for this type end here. The search stops after the first match.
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
    // The answers for ExistingObject depend on the node and are worked out from it; the other
    // types listed have a fixed set. A type that is not listed trips the assertion and keeps its
    // flags.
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

// Proposes an answer for an open conflict and leaves a resolved one, or one flagged as having no
// default, untouched. Where the proposal has to be allowed, setResolutionOptions must have run
// before.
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
    // All bits of the resolution must be set in the flags, and 0 does not count as an answer. With
    // flags of 84, a resolution of 16 passes because 84 & 16 is 16, while 32 fails because 84 & 32
    // is 0.
    auto allowed = [&](uint32_t resolution) {
        return resolution != 0 && (conflict->getFlags() & resolution) == resolution;
    };
    uint32_t proposed = 0;
    switch (conflict->getType()) {
        case TCopyConflict::ExistingObject: {
            // A configuration for the object outranks the action applied to its type. If its
            // resolution is not allowed, the type's action is tried; if that fails as well,
            // proposed stays 0 and the conflict becomes Undecided.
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
            // Here the type's action is no fallback. Without a usable configuration the conflict
            // is left exactly as it was.
            if (config == nullptr || !allowed(config->m_resolution)) return;
            proposed = config->m_resolution;
            break;
        }
        case TCopyConflict::DependentsReuse:
            // This case and the next three each read one bit of the flags applied to the type, and
            // do not test the result against the allowed answers. Flags of 0x3000 give Reuse here
            // and Choose for DefaultConnections, while AppendContents gets Copy and ServersKept
            // gets Skip.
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
    // Added to the flags already there, so the allowed answers survive and the resolution stays
    // marked as a proposal.
    conflict->setFlags(conflict->getFlags() | TCopyConflict::FlagDefaultProposed);
}

// Works out which answers can be offered when the target holds an object of the same name. The
// lookup and the rules run parallel to findObjectConflict, so a change to either belongs in both.
// No match gives 0, meaning no answer at all, not even Skip.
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
        // For a target object of the same subtype in another location, no shortcut and compatible,
        // the result is Replace, Rename and Reuse. If it is not compatible, Reuse goes; within one
        // location, Replace goes.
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
        // An identical part of a composite needs no question, so no answers are offered for it.
        if (identical && inComposite && !node->isRoot()) return 0;
        if (inComposite) options |= TCopyConflict::Reuse;
        // Has to stay last, because several steps above add Reuse and an incompatible object must
        // not be reused by way of any of them.
        if (!compatible) options &= ~uint32_t{TCopyConflict::Reuse};
    }
    if (canSkipNode(node)) options |= TCopyConflict::Skip;
    return getIdenticalObjSpecificResolutionOptions(node, options);
}

uint32_t TCopyObjects::getIdenticalWorkletResolutionOptions(TCopyGraphNode* node, uint32_t options) {
    if (!QVASSERT(node != nullptr) || !QVASSERT(m_copyGraph != nullptr) || node->getMinCopyLevel() < 2)
        return options;
    // For a node at level 3 the parents are looked for at level 2 and their containers at level 1.
    // That is why levels below 2 were turned away above, and why they are passed over again for
    // the parents.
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
        // The container is being appended to a target worklet that bears the name of this node's
        // object. Reusing or replacing the worklet of that name would place an instance of it
        // inside itself, so both answers are withdrawn and the others stay.
        if (container->getCopyOption() == TCopyGraphNode::Appended && into != nullptr &&
            into->getObjectType() == kCopyWorklet && node->getObject() != nullptr &&
            into->getDispName().equalsIgnoreCase(node->getObject()->getDispName()))
            return options & ~uint32_t{TCopyConflict::Reuse | TCopyConflict::Replace};
    }
    return options;
}

// ---- producing conflicts ----

TCopyConflict* TCopyObjects::getNextConflictToResolve(TCopyGraphNode* node) {
    // Picks the search by the role of the node: a mapping is asked whether it is a dependency,
    // other objects whether they are global references. A null from that search means there is
    // nothing to ask, and the questions particular to sessions, worklets and workflows are then
    // brought up to date.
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
    // Filters out resolved conflicts, so a non-null result from the methods below means a question
    // that is still open.
    return conflict != nullptr && !conflict->isResolved() ? conflict : nullptr;
}

}  // namespace

TCopyConflict* TCopyObjects::getNextGlbObjConflictToResolve(TCopyGraphNode* node) {
    // An entry from an earlier call settles the matter, either as the open question or, once
    // resolved, as null. Without this check a repeated call would look everything up again and
    // overwrite the answer.
    for (uint32_t type :
         {uint32_t{TCopyConflict::GlobalReferenceNotFound}, uint32_t{TCopyConflict::GlobalReferenceFound}})
        if (TCopyConflict* existing = findConflictObject(node, type)) return copyUnresolved(existing);
    QVASSERT(node->isGlobalReference());
    TRepositObject* object = node->getObject();
    const QvUString name = object->getDispName();
    const uint32_t id =
        getObjectIdFromTargetCache(name, nullptr, object->getObjectType(), object->getObjectSubType(), 0);
    const TCopyConflict chosen(TCopyConflict::GlobalReferenceFound, TCopyConflict::Choose, 0x1040);
    // Within one repository the object can be referenced as it stands, so it is recorded as its
    // own target object.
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
    // Reached both when the name is unknown and when its object could not be had; either way the
    // client has to choose.
    return copyUnresolved(getCopyConflict(node, TCopyConflict::GlobalReferenceNotFound));
}

TCopyConflict* TCopyObjects::getNextMappingConflictToResolve(TCopyGraphNode* node) {
    TRepositObject* object = node->getObject();
    QVASSERT(dynamic_cast<TLoaderMapping*>(object) != nullptr ||
             dynamic_cast<TLookupObject*>(object) != nullptr);
    // In the same location the mapping itself is the one to use, so it is recorded as its own
    // target object. Elsewhere the client has to say which mapping the session gets.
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
        // A failed lookup becomes an open conflict, whereas 0 falls through to the comparison by
        // name.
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
    // Runs before the lookup by name, so an answer already recorded for the node is not replaced
    // by a new search.
    for (uint32_t type : {uint32_t{TCopyConflict::NewObject}, uint32_t{TCopyConflict::ExistingObject}})
        if (TCopyConflict* existing = findConflictObject(node, type)) return copyUnresolved(existing);
    uint32_t targetId = 0;
    // A reusable object is matched by name. One that is not reusable goes to the import search in
    // import mode, and otherwise keeps a targetId of 0 and ends as a new object.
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
        // The same rule as in findObjectConflict: an identical part of a composite is reused
        // without a question, while the root and parts that differ become an open conflict.
        if (compareWithExisting(object, existing, compatible) && node->isInComposite() && !node->isRoot()) {
            setGraphNodeCopyOptions(node, reuse, existing, 0);
            return nullptr;
        }
        return copyUnresolved(getCopyConflict(node, TCopyConflict::ExistingObject));
    }
    // Also reached when targetId is set but the cache gives no object for it; the node is then
    // copied as new.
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
    // Calling getCopyConflict again also refreshes the allowed answers of a question that is
    // already on the list. When the question no longer applies, its recorded answer has to go with
    // it, or a later step would act on a choice made for another option.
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
    // Replaced keeps both questions, Copied keeps only the one about connections, and any other
    // option drops both. The method returns null because the questions go on the node's list and
    // do not block it.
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
    // Asked only when the contents go into a different object; appended to itself there is nothing
    // to choose.
    if (appended && node->getObjectCopy() != nullptr &&
        !TCopyObjectHelper::isSameObject(node->getObjectCopy(), object))
        getCopyConflict(node, TCopyConflict::AppendContents);
    // An appended or replaced node gets the questions about kept servers, dependents and
    // connections, a copied one only the last. A node changed from Replaced to Copied therefore
    // loses DependentsReuse together with its 0x2000 flag.
    const bool replacedOrAppended = appended || option == TCopyGraphNode::Replaced;
    if (replacedOrAppended) getCopyConflict(node, TCopyConflict::ServersKept);
    copyKeepQuestion(*this, node, replacedOrAppended, TCopyConflict::DependentsReuse, 0x2000);
    copyKeepQuestion(*this, node, replacedOrAppended || option == TCopyGraphNode::Copied,
                     TCopyConflict::DefaultConnections, 0x4000);
    return nullptr;
}

// Returns 1 when the node is settled, and 0 while a question is open or a step has failed. An
// undecided node is skipped, copied as an instance or sent through the conflict search; a decided
// one only has its specific questions updated. Contents and dependents follow after that.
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
        // A root that has to be copied cannot stay skipped, so the node does not count as settled.
        if (node->getCopyOption() == TCopyGraphNode::Skipped && node->isRoot() && !canSkipNode(node))
            return 0;
        pending = getObjectSpecificConflicts(node);
    }
    if (pending != nullptr && !pending->isResolved()) return 0;
    // Comes after the decision, because a skipped or reused node needs no contents. The third test
    // spares a node that is already whole from being fetched again.
    if (!copyOptionIn(node, {TCopyGraphNode::Skipped, TCopyGraphNode::Reused}) && isLazyDeepFetch(node) &&
        !isObjectDeepFetched(node)) {
        if (!deepFetchFromSourceCache(node->getObject())) return 0;
        // A replaced node needs the target worklet whole as well, so both sides are completed
        // before the children are added.
        if (node->getCopyOption() == TCopyGraphNode::Replaced &&
            (node->getObjectCopy() == nullptr || !deepFetchFromTargetCache(node->getObjectCopy())))
            return 0;
        if (QVASSERT(m_copyGraph != nullptr)) m_copyGraph->clearGraphNodes(8);
        node->addAllChildren();
    }
    // The dependents are checked after addAllChildren, so children that were just fetched are in
    // the graph by then. Only when this succeeds may the node's option be passed on to its
    // children.
    if (!resolveDependents(node)) return 0;
    if (changeChildren) changeAllChildrenCopyOption(node);
    return 1;
}
