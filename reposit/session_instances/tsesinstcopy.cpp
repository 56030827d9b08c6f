// A session instance copied or replaced by the copy engine (a workflow copied into another
// folder or repository), rebuilt from its own session with another instance's values, and
// following connections, configurations, tasks and servers that were saved or deleted.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"

namespace {

enum : int {
    kSescpyCopyWord = 60003,
    kSescpyComponentsFailed = 60008,
    kSescpyExtensionsFailed = 60009,
    kSescpyConnectionDeleted = 32577,
    kSescpyConfigDeleted = 32582,
};
// The first five values are bits tested against the update flags in updateObject. The last three
// are not flags of that kind: one is an object type and two are bits of an override scope.
enum : uint32_t {
    kSescpyConnectionsChanged = 0x1,
    kSescpyTasksChanged = 0x2,
    kSescpyConfigsChanged = 0x4,
    kSescpyServerChanged = 0x10,
    kSescpyEverything = 0x200,
    kSescpyServerType = 41,
    kSescpyInstanceScope = 4,
    kSescpyFromSessionScope = 2,
};

// An extension is known by its transformation instance, source qualifier, type and subtype; a
// session's extension of one instance under one qualifier by the first two alone.
struct SescpyKey {
    // All four fields take part in equality, so the hash must be built from the same four. A field
    // added here also has to be given a value in sescpyKey and sescpyPlace.
    uint32_t instanceId, qualifierId, type, subType;
    bool operator==(const SescpyKey&) const = default;
};
struct SescpyKeyHash {
    size_t operator()(const SescpyKey& k) const {
        size_t h = k.instanceId;
        // The multiplication binds before the exclusive or, so the order of the parts matters.
        // After the first step, instance 1 with qualifier 2 gives 1000003 ^ 2 = 1000001, while
        // instance 2 with qualifier 1 gives 2000006 ^ 1 = 2000007.
        for (uint32_t part : {k.qualifierId, k.type, k.subType}) h = h * 1000003u ^ part;
        return h;
    }
};
SescpyKey sescpyKey(const TRepSessionExtension* e) {
    return {e->getSessWidgInstId(), e->getExtnId(), e->getExtnType(), e->getExtnSubType()};
}
SescpyKey sescpyPlace(uint32_t instanceId, uint32_t qualifierId) {
    // With type and subtype at 0, such a key is meant for maps filled with place keys, not for
    // those filled by sescpyKey. copyExtensions also passes qualifier 0 to index by transformation
    // instance alone.
    return {instanceId, qualifierId, 0, 0};
}

// The first extension of the list under each key, so that a copy of many extensions matches
// each in constant time.
template <class List>
std::unordered_map<SescpyKey, TRepSessionExtension*, SescpyKeyHash> sescpyIndex(const List& list,
                                                                                bool byPlace) {
    // The map borrows its extensions, so it may be used only while the list's elements are alive.
    std::unordered_map<SescpyKey, TRepSessionExtension*, SescpyKeyHash> index;
    index.reserve(list.entries());
    // The emplace leaves an entry that is already there alone, which is what makes the first
    // extension win when two share a key.
    for (TRepSessionExtension* e : list)
        if (e != nullptr)
            index.emplace(byPlace ? sescpyPlace(e->getSessWidgInstId(), e->getExtnId()) : sescpyKey(e), e);
    return index;
}

TRepSessionExtension* sescpyFind(
    const std::unordered_map<SescpyKey, TRepSessionExtension*, SescpyKeyHash>& index, const SescpyKey& key) {
    const auto found = index.find(key);
    return found != index.end() ? found->second : nullptr;
}

// Values copied from the session are the session's: modified ones take the session's scope.
void sescpyClearTree(TRepObjectAttr* node) {
    // Siblings are walked by the loop and children by recursion, so the call depth follows the
    // nesting of the tree and not the number of values. A null node ends either one.
    for (; node != nullptr; node = node->getNext()) {
        // A value that is not modified keeps the scope it has; only a modified one is moved to
        // scope 2.
        if (node->isModified() != 0) {
            node->setModified(0);
            node->setOverrideScope(kSescpyFromSessionScope);
        }
        sescpyClearTree(node->getChild());
    }
}

void sescpyClearReferences(RWTPtrOrderedVector<TRepCnxRef>* references) {
    if (references == nullptr) return;
    for (TRepCnxRef* reference : *references) {
        if (reference == nullptr) continue;
        if (reference->isModified() != 0) {
            reference->setModified(0);
            reference->setOverrideScope(kSescpyFromSessionScope);
        }
        // The reference's own attributes are visited even when the reference itself is unmodified,
        // because each value carries its own mark.
        sescpyClearTree(reference->getOwnAttributeRoot());
    }
}

// Used by copyExtensions on an extension it filled from the session's own, where nothing of an
// instance was found to put in it. Every level is visited, since a mark left on one value would
// make it look like an override of this instance.
void sescpyClearExtension(TRepSessionExtension* extension) {
    extension->setModified(0);
    sescpyClearTree(extension->getAttributeRoot(0));
    sescpyClearReferences(extension->getCnxRefs());
    if (extension->getPartitions() == nullptr) return;
    // Partitions hold references and attributes of their own, apart from those of the extension,
    // and need the same treatment.
    for (TExtnPartition* partition : *extension->getPartitions()) {
        if (partition == nullptr) continue;
        partition->setModified(0);
        sescpyClearReferences(partition->getCnxRefs());
        sescpyClearTree(partition->getAttributeRoot(0));
    }
}

int sescpyIsOverride(const TRepositObject* object, uint32_t scope) {
    // A modified object is an override whatever its scope; an unmodified one is an override only
    // if its scope has bit 4. Unmodified objects of scope 4 or 6 give 1, and one of scope 2 gives
    // 0.
    return object->isModified() != 0 || (scope & kSescpyInstanceScope) != 0 ? 1 : 0;
}

QvUString sescpyWorkflowName(const TWorkflow* workflow) {
    // An instance that belongs to no workflow is reported with an empty workflow name.
    return workflow != nullptr ? workflow->getDispName() : QvUString();
}

void sescpyReport(TDeepCopy* engine, int message, const QvUString& instanceName, const TWorkflow* workflow) {
    // Without an engine there is nowhere to write, and the caller's return value is then the only
    // sign of the failure.
    if (engine == nullptr) return;
    const QvUString word = qvGetMsg(kSescpyCopyWord);
    *engine << QvUString::format(qvGetMsg(message).c_str(), word.c_str(), instanceName.c_str(),
                                 sescpyWorkflowName(workflow).c_str())
            << endl;
}

bool sescpyChanged(const TRepositObject* object, bool everything,
                   const std::unordered_set<const TRepositObject*>& changed) {
    // When everything changed, the set is left empty by updateObject and is not consulted. A null
    // object never counts as changed.
    return object != nullptr && (everything || changed.count(object) != 0);
}

}  // namespace

// ---- copy ----

int TSessionInstance::copyObject(TRepositObject* sourceObject, uint32_t flags, TDeepCopy* copyEngine) {
    auto* source = dynamic_cast<TSessionInstance*>(sourceObject);
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    // The base copy sees only the task-instance part: the two lists stay this instance's.
    if (TTaskInstance::copyObject(source, flags, copyEngine) == 0) return 0;
    if ((flags & kCopyWorkflowLevel) != 0) {
        TSessionTask* session = getSession();
        if (!QVASSERT(session != nullptr)) return 0;
        // At workflow level an instance of a reusable session needs only the base copy. Its lists,
        // connection attributes and m_bFetched stay as they are; with a session that is not
        // reusable the copy goes on.
        if (session->isReusable() != 0) return 1;
    }
    if (copyEngine != nullptr && source->getSession() != nullptr) {
        auto* counterpart =
            dynamic_cast<TRepTask*>(copyEngine->processObject(source->getSession(), 0, nullptr));
        // The instance is pointed at the engine's counterpart of the source's session. This has to
        // precede copyComponents, which stores getSession() in each new component. If the engine
        // gives no task, the present one stays.
        if (counterpart != nullptr && counterpart != getTask()) setTask(counterpart);
    }
    // The phantom connections are copied only after the extensions have succeeded. A failure of
    // either ends the copy with 0.
    if (copyExtensions(source, flags, copyEngine, nullptr) == 0 ||
        TSessionTask::copyPhantomConnections(&source->m_extensions, flags, copyEngine) == 0) {
        sescpyReport(copyEngine, kSescpyExtensionsFailed, m_name, m_workflow);
        return 0;
    }
    // Unlike a failure of the extensions, one of the components is reported but does not end the
    // copy, which can still return 1.
    if (copyComponents(source, flags, copyEngine) == 0)
        sescpyReport(copyEngine, kSescpyComponentsFailed, m_name, m_workflow);
    if (copyEngine != nullptr) {
        processAllNonExtensionConnections(source, copyEngine, flags);
        reportMergeDiffForCopy(source, copyEngine);
    }
    // The lists have just been built here, so the instance counts as fetched. With
    // kCopyKeepFetched it takes over the source's state instead.
    m_bFetched = (flags & kCopyKeepFetched) != 0 ? source->m_bFetched : 1;
    return 1;
}

int TSessionInstance::replaceObject(TRepositObject* sourceObject, uint32_t flags, TDeepCopy* copyEngine) {
    auto* source = dynamic_cast<TSessionInstance*>(sourceObject);
    if (!QVASSERT(source != nullptr && source != this)) return 0;
    // With this flag the lists are not replaced one by one; revertSessionInstance rebuilds them at
    // the end, after the connection steps.
    const bool keep = (flags & kCopyKeepFetched) != 0;
    // The base replace points the instance at the source's session; the instance keeps its own,
    // which it must not free meanwhile.
    TRepTask* ownSession = getTask();
    TRepTask* owned = releaseTask();
    const int replaced = TTaskInstance::replaceObject(source, flags, copyEngine);
    // The session is put back first, then the ownership, and both before the result is tested, so
    // a failed base replace still leaves the instance with its own session. Ownership returns only
    // if releaseTask had something to hand over.
    if (getTask() != ownSession) setTask(ownSession);
    if (owned != nullptr) m_ownsTask = true;
    if (replaced == 0) return 0;
    // Here the workflow level stops for any session, whereas copyObject stops only for a reusable
    // one.
    if ((flags & kCopyWorkflowLevel) != 0) return 1;
    if (!keep && replaceExtensions(source, flags, copyEngine) == 0) {
        sescpyReport(copyEngine, kSescpyExtensionsFailed, m_name, m_workflow);
        return 0;
    }
    // This step is taken with or without kCopyKeepFetched, because it works on the source's
    // extensions and not on the lists of this instance.
    if (TSessionTask::copyPhantomConnections(&source->m_extensions, flags, copyEngine) == 0) {
        sescpyReport(copyEngine, kSescpyExtensionsFailed, m_name, m_workflow);
        return 0;
    }
    if (!keep && replaceComponents(source, flags, copyEngine) == 0)
        sescpyReport(copyEngine, kSescpyComponentsFailed, m_name, m_workflow);
    if (copyEngine != nullptr) {
        processAllNonExtensionConnections(source, copyEngine, flags);
        reportMergeDiffForCopy(source, copyEngine);
    }
    // A replace that was asked to keep the source's values and could not, says so; an instance
    // that holds no lists yet (a workflow reverted before its instances were fetched) has nothing
    // to rebuild.
    if (keep) return m_bFetched == 0 && source->m_bFetched == 0 ? 1 : revertSessionInstance(source);
    // Reached only without kCopyKeepFetched, when the extensions have been replaced above.
    m_bFetched = 1;
    return 1;
}

// The target session's extensions decide which extensions the instance gets: one new one is made
// for each. Its content comes from the source's matching extension, failing that from a usable one
// in oldList, and failing that from the session's own. Returns 1 on success; after a failure the
// extensions already built stay in m_extensions.
int TSessionInstance::copyExtensions(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine,
                                     RWTPtrSortedVector<TRepSessionExtension>* oldList) {
    TSessionTask* sourceSession = source != nullptr ? source->getSession() : nullptr;
    if (!QVASSERT(sourceSession != nullptr)) return 0;
    // Without an engine the copy holds a session of its own (the base copy made it); pointing the
    // extensions at the source's would leave them dangling once the source's workflow goes.
    TSessionTask* targetSession =
        copyEngine != nullptr
            ? dynamic_cast<TSessionTask*>(copyEngine->processObject(sourceSession, 0, nullptr))
            : getSession();
    if (!QVASSERT(targetSession != nullptr)) return 0;
    // The loop below only adds, so the list has to start empty; replaceExtensions moves its
    // elements aside first.
    QVASSERT(m_extensions.isEmpty());

    const uint32_t sourceSessionId = sourceSession->getObjectId();
    const bool replacesTarget = copyEngine != nullptr && copyEngine->isReplacedObject(targetSession) != 0;
    const bool hasOldIds =
        copyEngine != nullptr && copyEngine->hasSubSequenceIds(TSessionTask::kTaskIdSequence, sourceSessionId,
                                                               TSessionTask::kSessWidgInstSubSequence) != 0;
    // Matching through the ids the session had before the copy gave it new ones.
    const bool byOldIds = copyEngine != nullptr && copyEngine->isReusedOrReplacedObject(targetSession) != 0 &&
                          !(replacesTarget && !hasOldIds);
    // The old list is left out when the target session is replaced and its old ids are known,
    // since those ids lead to the source. A replaced session without old ids is matched by full
    // key above and may fall back on oldList.
    const bool useOldList = oldList != nullptr && (!replacesTarget || !hasOldIds);

    // The source instance's extensions are indexed by full key, whereas the source session's are
    // indexed by place, because old ids tell only the instance and the qualifier.
    const auto sourceExtensions = sescpyIndex(source->m_extensions, false);
    const auto sourceSessionPlaces =
        byOldIds ? sescpyIndex(sourceSession->getSessionExtensions(), true)
                 : std::unordered_map<SescpyKey, TRepSessionExtension*, SescpyKeyHash>();
    std::unordered_map<SescpyKey, TRepSessionExtension*, SescpyKeyHash> oldByPlace, oldByInstance;
    std::unordered_set<SescpyKey, SescpyKeyHash> targetKeys;
    std::unordered_set<uint32_t> targetInstances;
    if (useOldList) {
        oldByPlace = sescpyIndex(*oldList, true);
        // Indexed by transformation instance alone, with qualifier 0, so the first old extension
        // of each instance stands for it.
        for (TRepSessionExtension* e : *oldList)
            if (e != nullptr) oldByInstance.emplace(sescpyPlace(e->getSessWidgInstId(), 0), e);
        // These two sets tell what the target session has now. They keep an old extension from
        // being used when its instance or its kind is gone.
        for (TRepSessionExtension* e : targetSession->getSessionExtensions())
            if (e != nullptr) targetKeys.insert(sescpyKey(e));
        for (TSessWidgetInstance* instance : targetSession->getSessWidgetInstances())
            if (instance != nullptr) targetInstances.insert(instance->getInstanceId());
    }

    for (TRepSessionExtension* e : targetSession->getSessionExtensions()) {
        if (e == nullptr) continue;
        TRepSessionExtension* match = nullptr;
        if (!byOldIds) {
            // Without old ids the ids are taken as equal on both sides, so the full key finds the
            // source's extension directly.
            match = sescpyFind(sourceExtensions, sescpyKey(e));
        } else {
            // Extension ids come from one of two sub-sequences, depending on the kind of
            // extension, and the old id has to be sought in the same one.
            const uint32_t qualifierKind = e->isSourceSessionExtension() != 0
                                               ? TSessionTask::kSourceExtensionSubSequence
                                               : TSessionTask::kExtensionSubSequence;
            uint32_t oldQualifier = 0;
            if (copyEngine->getOldSubSequenceId(TSessionTask::kTaskIdSequence, sourceSessionId, qualifierKind,
                                                e->getExtnId(), &oldQualifier) == 0)
                return 0;
            // An old id of 0 means this extension had no predecessor. match stays null and the
            // content is taken from the fallbacks below.
            if (oldQualifier != 0) {
                uint32_t oldInstance = 0;
                if (copyEngine->getOldSubSequenceId(TSessionTask::kTaskIdSequence, sourceSessionId,
                                                    TSessionTask::kSessWidgInstSubSequence,
                                                    e->getSessWidgInstId(), &oldInstance) == 0)
                    return 0;
                QVASSERT(oldInstance != 0);
                // This takes two steps. If the new ids 12 and 7 were 3 and 5 before, the source
                // session's extension at (3, 5) supplies type and subtype, and the resulting full
                // key then finds the source instance's extension. Either look-up may fail, which
                // leaves match null.
                if (const TRepSessionExtension* before =
                        sescpyFind(sourceSessionPlaces, sescpyPlace(oldInstance, oldQualifier)))
                    match = sescpyFind(sourceExtensions, sescpyKey(before));
            }
        }
        // The new extension is held here until it is inserted, so each early return below frees
        // it.
        std::unique_ptr<TRepSessionExtension> fresh(targetSession->createNewExtension());
        if (!QVASSERT(fresh != nullptr)) return 0;
        fresh->setSessionInstance(this);
        // Kind and ids are taken from the target session's extension and not from match, whose ids
        // may be those from before the copy.
        fresh->setExtnType(e->getExtnType(), e->getExtnSubType());
        fresh->setExtnId(e->getExtnId());
        fresh->setSessWidgInstId(e->getSessWidgInstId());
        fresh->setWidgetType(e->getWidgetType());
        if (match != nullptr) {
            if (fresh->copyObject(match, flags, copyEngine) != 1) return 0;
        } else {
            TRepSessionExtension* old = nullptr;
            // An old extension is considered only if its transformation instance still exists in
            // the target session.
            if (useOldList && targetInstances.count(e->getSessWidgInstId()) != 0) {
                // A source extension has to agree in both instance and qualifier. For other kinds
                // the instance alone is enough, so a changed extension id does not lose the old
                // values.
                old = e->isSourceSessionExtension() != 0
                          ? sescpyFind(oldByPlace, sescpyPlace(e->getSessWidgInstId(), e->getExtnId()))
                          : sescpyFind(oldByInstance, sescpyPlace(e->getSessWidgInstId(), 0));
                // An old extension whose type, subtype or ids no longer occur in the target
                // session is dropped, and the session's own is used.
                if (old != nullptr && targetKeys.count(sescpyKey(old)) == 0) old = nullptr;
            }
            if (fresh->copyObject(old != nullptr ? old : e, flags | kCopyFromSubstitute, copyEngine) != 1)
                return 0;
            // Values from an old extension were this instance's own and keep their marks. Those
            // copied from the session's extension are not overrides, so their marks are cleared.
            if (old == nullptr) sescpyClearExtension(fresh.get());
        }
        m_extensions.insert(fresh.release());
    }
    return 1;
}

// With an engine the list is built anew by copyExtensions, with the old extensions as a fallback.
// Without one, each extension is replaced by the source's at the same position.
int TSessionInstance::replaceExtensions(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    if (copyEngine != nullptr) {
        RWTPtrSortedVector<TRepSessionExtension> old(m_extensions.entries() + 1);
        for (TRepSessionExtension* e : m_extensions) old.insert(e);
        // This empties the list without destroying its elements, which old now holds. They must
        // outlive copyExtensions, which may copy from them.
        m_extensions.clear();
        const int copied = copyExtensions(source, flags, copyEngine, &old);
        // The old extensions are destroyed whether or not the copy succeeded, so a failure does
        // not bring them back.
        old.clearAndDestroy();
        return copied;
    }
    if (!QVASSERT(m_extensions.entries() == source->m_extensions.entries())) return 0;
    // Needed only to make an extension of another kind.
    TSessionTask* targetSession = getSession();
    // Built aside and put back in order, so that an extension of another kind takes its sorted
    // place without a search per position.
    std::vector<TRepSessionExtension*> result(m_extensions.begin(), m_extensions.end());
    // Failures set this and leave the loop instead of returning. The list still holds pointers to
    // deleted extensions at that point and has to be refilled from result first.
    int done = 1;
    for (size_t i = 0; i < result.size() && done != 0; ++i) {
        TRepSessionExtension* mine = result[i];
        TRepSessionExtension* theirs = source->m_extensions[i];
        // Paired extensions must be at the same place; only type and subtype may differ.
        if (!QVASSERT(mine->getExtnId() == theirs->getExtnId() &&
                      mine->getSessWidgInstId() == theirs->getSessWidgInstId())) {
            done = 0;
            break;
        }
        // An extension of the same kind is replaced in place, so its address stays valid for
        // whoever refers to it.
        if (mine->getExtnType() == theirs->getExtnType() &&
            mine->getExtnSubType() == theirs->getExtnSubType()) {
            if (mine->replaceObject(theirs, flags, copyEngine) == 0) done = 0;
            continue;
        }
        if (!QVASSERT(targetSession != nullptr)) {
            done = 0;
            break;
        }
        // The extension of the old kind goes; one of the new kind takes its place.
        delete mine;
        // An empty slot marks the deleted extension, so the refill skips it if no successor can be
        // made.
        result[i] = nullptr;
        std::unique_ptr<TRepSessionExtension> fresh(targetSession->createNewExtension());
        if (!QVASSERT(fresh != nullptr)) {
            done = 0;
            break;
        }
        // The place is set before the copy. The ids are equal on both sides, as tested above, so
        // the source's serve as well as those of the deleted extension.
        fresh->setSessionInstance(this);
        fresh->setSessWidgInstId(theirs->getSessWidgInstId());
        fresh->setExtnId(theirs->getExtnId());
        fresh->setWidgetType(theirs->getWidgetType());
        if (fresh->copyObject(theirs, flags, copyEngine) != 1) {
            done = 0;
            break;
        }
        result[i] = fresh.release();
    }
    // This too clears without destroying, as result holds every extension that is still alive.
    // After a failure at most one is missing, because the loop stops there.
    m_extensions.clear();
    for (TRepSessionExtension* e : result)
        if (e != nullptr) m_extensions.insert(e);
    return done;
}

// Adds copies of the source's components to whatever the list already holds. A failure returns 0
// and leaves those added before it in the list.
int TSessionInstance::copyComponents(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    for (TComponentInstance* from : source->m_components) {
        if (from == nullptr) continue;
        // The object is created through the runtime class of the source's component, so a
        // configuration or a task component keeps its own class.
        std::unique_ptr<TComponentInstance> fresh(
            dynamic_cast<TComponentInstance*>(from->GetRuntimeClass()->CreateObject()));
        if (fresh == nullptr) return 0;
        // The copy must belong to this instance and its session, and both are set before
        // copyObject so that they are in place while it runs.
        fresh->m_session = getSession();
        fresh->m_sessionInstance = this;
        if (fresh->copyObject(from, flags, copyEngine) != 1) return 0;
        m_components.insert(fresh.release());
    }
    return 1;
}

int TSessionInstance::replaceComponents(TSessionInstance* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr)) return 0;
    // This instance may have more components than the source, but not fewer. With five against
    // three, positions 0 to 2 are replaced and 3 and 4 stay untouched.
    if (!QVASSERT(m_components.entries() >= source->m_components.entries())) return 0;
    for (size_t i = 0; i < source->m_components.entries(); ++i) {
        TComponentInstance* mine = m_components[i];
        // The owner is set again before the replace, in case the instance has come to another
        // session since the component was made.
        mine->m_session = getSession();
        mine->m_sessionInstance = this;
        if (mine->replaceObject(source->m_components[i], flags, copyEngine) == 0) return 0;
    }
    return 1;
}

// Rebuilds both lists from the instance's own session and then merges the source's values into
// them. The source is only read through the lent record.
int TSessionInstance::revertSessionInstance(TSessionInstance* source) {
    if (!QVASSERT(source != nullptr)) return 0;
    // A source that was not fetched has no lists to merge, so this stops before anything of this
    // instance is destroyed.
    if (source->m_bFetched == 0) return 0;
    // The source's elements are lent, never owned, by the record that carries them in.
    TSessionInstanceInfo lent;
    for (TComponentInstance* component : source->m_components) lent.getComponents().insert(component);
    for (TRepSessionExtension* extension : source->m_extensions) lent.getExtensions().insert(extension);
    // The clean-up has to see the components while they still exist, so it comes before they are
    // destroyed.
    cleanUpComponents();
    m_components.clearAndDestroy();
    m_extensions.clearAndDestroy();
    // With both lists empty, this gives the instance a fresh set from its session, which the merge
    // below needs to write into.
    copyComponentsExtensionsFromSession();
    const int merged = mergeSessionInfoToInstance(&lent);
    // The record must be empty before it goes out of scope, on success and failure alike, because
    // its elements still belong to the source.
    lent.getComponents().clear();
    lent.getExtensions().clear();
    // The merge reports success as 0, whereas this method, like copyObject and replaceObject,
    // reports it as 1.
    return merged == 0 ? 1 : 0;
}

// ---- following saved and deleted objects ----

void TSessionInstance::updateAllNonExtnAttrsReferringCnx(int&, const TUpdateObjectContext* context) {
    TSessionTask* session = getSession();
    TRepObjectAttr* root = getAttributeRoot();
    if (!QVASSERT(session != nullptr)) return;
    // Without a tree of its own the instance names no connection of its own.
    if (root == nullptr) return;
    // Unlike the other updates, this one looks at the changed list even when everything changed.
    const bool everything = context == nullptr;
    for (uint32_t id : {TSessionTask::kSourceConnectionAttr, TSessionTask::kTargetConnectionAttr}) {
        TRepObjectAttr* attr = root->find(id);
        if (!QVASSERT(attr != nullptr)) continue;
        // A value is looked at only if its scope has bit 2 or it is modified, the same test as in
        // processAllNonExtensionConnections.
        if ((attr->getOverrideScope() & kSescpyFromSessionScope) == 0 && attr->isModified() == 0) continue;
        TRepConnection* connection = session->getConnectionFromAttr(attr);
        if (connection == nullptr || connection->isSQLConnectionType() == 0) continue;
        if (!everything) {
            bool listed = false;
            // The comparison is by address, so a connection counts as changed only if the list
            // holds the very object that the session returns for the attribute.
            for (const TRepositObject* changed : context->getObjects())
                if (changed == connection) {
                    listed = true;
                    break;
                }
            if (!listed) continue;
        }
        // The attribute is written again from the connection it already names, which brings what
        // it keeps of that connection up to date.
        TSessionTask::setAttrFromConnection(attr, connection);
    }
}

// Returns 0 when done and -1 on failure. Deleted objects send the instance's overrides back to the
// session's values, while changed ones have their values merged into the overrides.
int TSessionInstance::updateObject(const TUpdateObjectContext& context) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    uint32_t flags = context.getUpdateFlags();
    const bool everything = (flags & kSescpyEverything) != 0;
    // The flag for everything switches on each single kind as well: 0x200 becomes 0x2ff, which
    // contains 0x1, 0x2, 0x4 and 0x10.
    if (everything) flags |= 0xff;
    int unused = 0;
    // This works on the instance's attributes and not on its lists, so it comes before the test of
    // m_bFetched.
    if ((flags & kSescpyConnectionsChanged) != 0) updateAllNonExtnAttrsReferringCnx(unused, &context);
    // From here on the lists are compared with the session's, which makes sense only once they
    // have been fetched.
    if (m_bFetched == 0) return 0;
    // One look-up per reference, however many objects were saved.
    std::unordered_set<const TRepositObject*> changed;
    if (!everything) {
        changed.reserve(context.getObjects().entries());
        for (const TRepositObject* object : context.getObjects()) changed.insert(object);
    }
    int instanceChanged = 0;

    // Only the deletion of the assigned server matters here. The object must agree in type as well
    // as id, since the id is compared across a list of mixed objects.
    if ((flags & kSescpyServerChanged) != 0 && m_serverId != 0)
        for (TRepositObject* object : context.getObjects())
            if (object != nullptr && object->getObjectType() == kSescpyServerType &&
                object->getObjectId() == m_serverId && object->isDeleted() != 0) {
                m_serverId = 0;
                setServerRequired(0);
                instanceChanged = 1;
                break;
            }

    if ((flags & kSescpyConnectionsChanged) != 0) {
        RWTPtrSortedVector<TRepSessionExtension>& theirs = session->getSessionExtensions();
        // Extensions are paired with the session's by position, so lists of different length
        // cannot be followed at all.
        if (!QVASSERT(m_extensions.entries() == theirs.entries())) return -1;
        // A reference that follows a deleted connection goes back to the session's; a changed
        // connection's values reach the references that override it.
        auto follow = [&](TRepCnxRef* mine, TRepCnxRef* sessions, TRepSessionExtension* extension) -> int {
            TRepConnection* connection = mine->getConnection();
            if (connection == nullptr) return 0;
            if (!QVASSERT(sessions != nullptr)) return 0;
            if (connection->isDeleted() != 0) {
                // The name is taken before the revert, after which the reference may name another
                // connection; the message needs the deleted one.
                const QvUString name = mine->getName();
                // The two calls report failure differently: revertCnxRef returns something other
                // than 0, while mergeAttributes below returns 0.
                if (revertCnxRef(mine, sessions) != 0) return -1;
                setInvalidateReason(QvUString::format(qvGetMsg(kSescpyConnectionDeleted).c_str(),
                                                      name.c_str(), extension->getName().c_str()),
                                    mine, 0);
                instanceChanged = 1;
                m_valid = 0;
                return 0;
            }
            if (sescpyChanged(connection, everything, changed) &&
                sescpyIsOverride(mine, mine->getOverrideScope()) != 0 &&
                TRepTask::mergeAttributes(connection->getAttributeRoot(0), mine->getOwnAttributeRoot(),
                                          kSescpyInstanceScope) == 0)
                return -1;
            return 0;
        };
        for (size_t i = 0; i < m_extensions.entries(); ++i) {
            TRepSessionExtension* mine = m_extensions[i];
            TRepSessionExtension* sessions = theirs[i];
            // A pair that does not agree in type, subtype and extension id is skipped, and the
            // following ones are still handled.
            if (!QVASSERT(mine->getExtnType() == sessions->getExtnType() &&
                          mine->getExtnSubType() == sessions->getExtnSubType() &&
                          mine->getExtnId() == sessions->getExtnId()))
                continue;
            RWTPtrOrderedVector<TRepCnxRef>* myRefs = mine->getCnxRefs();
            RWTPtrOrderedVector<TRepCnxRef>* theirRefs = sessions->getCnxRefs();
            if (!QVASSERT(myRefs != nullptr && theirRefs != nullptr &&
                          myRefs->entries() == theirRefs->entries()))
                continue;
            for (size_t r = 0; r < myRefs->entries(); ++r) {
                TRepCnxRef* reference = (*myRefs)[r];
                // References that partitions can override are left to the partition loop below,
                // which takes only those. The same flag decides in both, so a reference is
                // followed at one level alone.
                if (reference == nullptr || (reference->getFlags() & TRepCnxRef::kPartitionOverridable) != 0)
                    continue;
                if (follow(reference, (*theirRefs)[r], mine) != 0) return -1;
            }
            RWTPtrOrderedVector<TExtnPartition>* myParts = mine->getPartitions();
            RWTPtrOrderedVector<TExtnPartition>* theirParts = sessions->getPartitions();
            if (!QVASSERT(myParts != nullptr && theirParts != nullptr &&
                          myParts->entries() == theirParts->entries()))
                continue;
            for (size_t p = 0; p < myParts->entries(); ++p) {
                RWTPtrOrderedVector<TRepCnxRef>* partRefs = (*myParts)[p]->getCnxRefs();
                RWTPtrOrderedVector<TRepCnxRef>* sessionPartRefs = (*theirParts)[p]->getCnxRefs();
                if (!QVASSERT(partRefs != nullptr && sessionPartRefs != nullptr &&
                              partRefs->entries() == sessionPartRefs->entries()))
                    continue;
                for (size_t r = 0; r < partRefs->entries(); ++r) {
                    TRepCnxRef* reference = (*partRefs)[r];
                    if (reference == nullptr ||
                        (reference->getFlags() & TRepCnxRef::kPartitionOverridable) == 0)
                        continue;
                    // The extension is passed along, and not the partition, because the message
                    // for a deleted connection names the extension.
                    if (follow(reference, (*sessionPartRefs)[r], mine) != 0) return -1;
                }
            }
        }
    }

    if ((flags & (kSescpyTasksChanged | kSescpyConfigsChanged)) != 0) {
        const std::vector<TComponentInstance*>& theirs = session->getComponents();
        // Components too are paired by position, so the count must agree here and the type of each
        // pair inside the loop.
        if (!QVASSERT(m_components.entries() == theirs.size())) return -1;
        for (size_t i = 0; i < m_components.entries(); ++i) {
            TComponentInstance* mine = m_components[i];
            TComponentInstance* sessions = theirs[i];
            if (!QVASSERT(sessions != nullptr && mine->m_componentType == sessions->m_componentType))
                continue;
            if (mine->m_componentType == TComponentInstance::kSessionConfig) {
                // Both kinds share this loop, so each branch tests its own bit; an update of tasks
                // alone passes over the configuration.
                if ((flags & kSescpyConfigsChanged) == 0) continue;
                auto* component = dynamic_cast<TConfigInstance*>(mine);
                TSessionConfig* config = component != nullptr ? component->getConfig() : nullptr;
                if (!QVASSERT(config != nullptr && dynamic_cast<TConfigInstance*>(sessions) != nullptr))
                    continue;
                // A deleted configuration sends the component back to the session's and makes the
                // instance invalid, with a reason. The type name is read before the revert, so it
                // describes the component as it was.
                if (config->isDeleted() != 0) {
                    const QvUString typeName = mine->getComponentTypeName();
                    if (revertComponent(mine, sessions) != 0) return -1;
                    setInvalidateReason(
                        QvUString::format(qvGetMsg(kSescpyConfigDeleted).c_str(), typeName.c_str()), mine, 0);
                    instanceChanged = 1;
                    m_valid = 0;
                } else if (sescpyChanged(config, everything, changed) &&
                           sescpyIsOverride(mine, mine->m_overrideScope) != 0 &&
                           TRepTask::mergeAttributes(config->getAttributeRoot(), mine->m_attributeRoot,
                                                     kSescpyInstanceScope) == 0) {
                    return -1;
                }
                // The rest of the loop body is for task components only.
                continue;
            }
            if ((flags & kSescpyTasksChanged) == 0) continue;
            auto* component = dynamic_cast<TComponentTaskInstance*>(mine);
            if (!QVASSERT(component != nullptr)) continue;
            TRepTask* task = component->getTask();
            // Only reusable tasks are followed; a component without a task, or with one that is
            // not reusable, is left alone.
            if (task == nullptr || task->isReusable() == 0) continue;
            // As with a configuration the component goes back to the session's, but the instance
            // is only marked as changed: m_valid stays as it is and no reason is recorded.
            if (task->isDeleted() != 0) {
                if (revertComponent(mine, sessions) != 0) return -1;
                instanceChanged = 1;
                continue;
            }
            // A component without an override has no values of its own to bring up to date, so a
            // changed task is merged only into overrides.
            if (!sescpyChanged(task, everything, changed) ||
                sescpyIsOverride(mine, mine->m_overrideScope) == 0)
                continue;
            if (TRepTask::mergeAttributes(task->getAttributeRoot(), mine->m_attributeRoot,
                                          kSescpyInstanceScope) == 0)
                return -1;
            // The values of a command task lie outside its attribute tree and need a merge of
            // their own. This one signals failure with -1, unlike mergeAttributes.
            if (auto* command = dynamic_cast<TCommandTask*>(task))
                if (TCommandTask::mergeValueDesc(&command->getCommands(), component->getValueDescs(),
                                                 kSescpyInstanceScope, instanceChanged) == -1)
                    return -1;
        }
    }
    // The instance is marked once, after all kinds have been handled. A return of -1 above skips
    // this, even if something was already reverted.
    if (instanceChanged != 0) setSessionInstanceModified(1);
    return 0;
}
