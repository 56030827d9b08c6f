// Keeping a session instance's copies in step with its session: the fill from the session, the
// merge of the overrides stored for the instance and the merges that follow a changed session.
// A copy that is modified or carries scope bit 4 is an instance override and is kept; anything
// else takes the session's value. Values that arrive from the session already modified are
// recorded with scope 2 and lose the modified mark, so that they do not count as overrides.

#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/workflows/alltask.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/ttaskval.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// As a mask this bit marks an instance override; the same value is also passed to the merges as
// their scope argument.
constexpr uint32_t kSesmrgInstanceScope = 4;
// Shares no bit with the instance scope: 2 & 4 is 0, so an unmodified item recorded with 2 goes on
// following the session.
constexpr int32_t kSesmrgFromSessionScope = 2;
// Used only when a component is copied; extensions, partitions and references are copied with 0.
constexpr uint32_t kSesmrgReferTaskAsIs = 0x400;

// Every node of the tree (children and siblings) that is modified becomes unmodified with scope 2.
void sesmrgClearTree(TRepObjectAttr* node) {
    // Siblings are walked by the loop and children by recursion, so the stack grows with the depth
    // of the tree and not with its width. A null node ends the walk, which lets callers pass an
    // empty tree.
    for (; node != nullptr; node = node->getNext()) {
        // A node that is not modified keeps the scope it came with. Its children are visited all
        // the same, since a modified node may sit below an unmodified one.
        if (node->isModified() != 0) {
            node->setModified(0);
            node->setOverrideScope(kSesmrgFromSessionScope);
        }
        sesmrgClearTree(node->getChild());
    }
}

// The reference and the nodes of its own tree carry separate marks, so both are cleared. Null is
// accepted because the lists this is called on may hold empty entries.
void sesmrgClearReference(TRepCnxRef* reference) {
    if (reference == nullptr) return;
    if (reference->isModified() != 0) {
        reference->setModified(0);
        reference->setOverrideScope(kSesmrgFromSessionScope);
    }
    sesmrgClearTree(reference->getOwnAttributeRoot());
}

// Same rule as for the trees, applied to a flat list: only modified pairs get scope 2, and a
// missing list or an empty entry is passed over.
void sesmrgClearPairs(TDescriptionValuePairList* pairs) {
    if (pairs == nullptr) return;
    for (TDescriptionValuePair* pair : *pairs)
        if (pair != nullptr && pair->isModified() != 0) {
            pair->setModified(0);
            pair->setOverrideScope(kSesmrgFromSessionScope);
        }
}

// Either sign is enough. Modified with scope 2 gives 1, unmodified with scope 6 gives 1 because 6
// & 4 is 4, and unmodified with scope 2 gives 0. The scope is a separate argument because callers
// read it from different places, a getter for references and a field for components.
int sesmrgIsOverride(const TRepositObject* object, uint32_t scope) {
    return object->isModified() != 0 || (scope & kSesmrgInstanceScope) != 0 ? 1 : 0;
}

// The connection a reference names differs: id, variable text, type or subtype.
int sesmrgConnectionDiffers(const TRepCnxRef* a, const TRepCnxRef* b) {
    // Attributes are deliberately no part of this test. A difference found here makes
    // mergeInstanceCnxRefsFromSession replace the whole reference, while differing attributes
    // alone are merged into the existing one.
    return a->getConnectionId() != b->getConnectionId() || a->getVariable() != b->getVariable() ||
                   a->getConnectionType() != b->getConnectionType() ||
                   a->getConnectionSubType() != b->getConnectionSubType()
               ? 1
               : 0;
}

}  // namespace

// ---- copies from the session ----

TComponentInstance* TSessionInstance::deepCopySessionComponent(const TComponentInstance* component) {
    // The const_cast is needed because the component arrives const and createDeepCopy is called
    // through a non-const pointer; the result comes back as a base type and is cast down.
    auto* copy = dynamic_cast<TComponentInstance*>(
        const_cast<TComponentInstance*>(component)->createDeepCopy(kSesmrgReferTaskAsIs, nullptr));
    if (!QVASSERT(copy != nullptr)) return nullptr;
    copy->m_sessionInstance = this;
    // The marks go before the task's values are merged in below. Anything the session's component
    // had modified would otherwise look like an override of this instance, on the component itself
    // as well as in its tree and value pairs.
    if (copy->isModified() != 0) {
        copy->setModified(0);
        copy->m_overrideScope = kSesmrgFromSessionScope;
    }
    sesmrgClearTree(copy->m_attributeRoot);
    if (auto* taskCopy = dynamic_cast<TComponentTaskInstance*>(copy)) {
        sesmrgClearPairs(taskCopy->getValueDescs());
        // For a reusable task the values copied from the component stand. For a non-reusable one
        // the task's own attributes, and for a command its command list, are merged over them.
        TRepTask* task = taskCopy->getTask();
        if (task != nullptr && task->isReusable() == 0) {
            // The session's own task holds the values its component shows.
            TRepTask::mergeAttributes(task->getAttributeRoot(), copy->m_attributeRoot, kSesmrgInstanceScope);
            if (auto* command = dynamic_cast<TCommandTask*>(task)) {
                // Demanded by mergeValueDesc but not read: filling a new copy is no change of the
                // instance.
                int changed = 0;
                TCommandTask::mergeValueDesc(&command->getCommands(), taskCopy->getValueDescs(),
                                             kSesmrgInstanceScope, changed);
            }
        }
    }
    return copy;
}

// Returns a copy tied to this instance, with the marks cleared on the extension, its attribute
// tree, its references and its partitions. On the extension and its partitions only the modified
// mark is dropped; the scope 2 record is made on tree nodes and references. Null comes back when
// the copy is not of the expected type, and callers then leave the extension out.
TRepSessionExtension* TSessionInstance::deepCopySessionExtension(TRepSessionExtension* extension) {
    auto* copy = dynamic_cast<TRepSessionExtension*>(extension->createDeepCopy(0, nullptr));
    if (!QVASSERT(copy != nullptr)) return nullptr;
    copy->setSessionInstance(this);
    copy->setModified(0);
    sesmrgClearTree(copy->getAttributeRoot(0));
    if (copy->getCnxRefs() != nullptr)
        for (TRepCnxRef* reference : *copy->getCnxRefs()) sesmrgClearReference(reference);
    if (copy->getPartitions() != nullptr)
        for (TExtnPartition* partition : *copy->getPartitions()) {
            if (partition == nullptr) continue;
            partition->setModified(0);
            if (partition->getCnxRefs() != nullptr)
                for (TRepCnxRef* reference : *partition->getCnxRefs()) sesmrgClearReference(reference);
            sesmrgClearTree(partition->getAttributeRoot(0));
        }
    return copy;
}

// Fills both lists from the session once. An early return leaves m_bFetched as it was, so a fill
// that did not happen is not recorded as done.
void TSessionInstance::copyComponentsExtensionsFromSession() {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return;
    // Filling twice would hold two copies of everything.
    if (!QVASSERT(m_components.isEmpty() && m_extensions.isEmpty())) return;
    // mergeInstanceComponentsFromSession later pairs these copies with the session's components by
    // position and refuses lists of different length, so this list has to mirror the session's one
    // for one.
    for (const TComponentInstance* component : session->getComponents())
        if (component != nullptr)
            if (TComponentInstance* copy = deepCopySessionComponent(component)) m_components.insert(copy);
    // Sources after the rest, as the session lists them.
    for (int sources = 0; sources < 2; ++sources)
        for (TRepSessionExtension* extension : session->getSessionExtensions())
            if (extension != nullptr && extension->isSourceSessionExtension() == sources)
                if (TRepSessionExtension* copy = deepCopySessionExtension(extension))
                    m_extensions.insert(copy);
    // updateTaskToInstance looks at this flag and follows the session only once the copies exist.
    m_bFetched = 1;
}

// ---- stored overrides ----

int TSessionInstance::mergeComponentsFromSession(RWTPtrSortedVector<TComponentInstance>& stored) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    // Both vectors hold copied pointers, not copied components, so the merge works on the
    // instance's own objects.
    const std::vector<TComponentInstance*> storedView(stored.begin(), stored.end());
    std::vector<TComponentInstance*> own(m_components.begin(), m_components.end());
    int changed = 0;
    int invalidated = 0;
    if (session->mergeComponents(storedView, own, kSesmrgInstanceScope, changed, invalidated) != 0) return -1;
    // Reached only when the merge succeeded; a failed one returns -1 before any flag is touched.
    // The workflow is marked along with the instance that belongs to it.
    if (changed != 0) {
        setModified(1);
        if (m_workflow != nullptr) m_workflow->setModified(1);
    }
    // Independent of changed. Validity is only ever lowered here, and mergeSessionInfoToInstance
    // compares it with the earlier state to decide about validating again.
    if (invalidated != 0) m_valid = 0;
    return 0;
}

int TSessionInstance::mergeExtensionsFromSession(RWTPtrSortedVector<TRepSessionExtension>& stored) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    int changed = 0;
    int invalidated = 0;
    // Takes the two lists themselves, not views of them as the component merge does. The outcome
    // is handled in the same way: changed marks instance and workflow, invalidated lowers m_valid.
    if (session->mergeExtensions(&stored, &m_extensions, kSesmrgInstanceScope, kSesmrgInstanceScope, changed,
                                 invalidated) != 0)
        return -1;
    if (changed != 0) {
        setModified(1);
        if (m_workflow != nullptr) m_workflow->setModified(1);
    }
    if (invalidated != 0) m_valid = 0;
    return 0;
}

int TSessionInstance::mergeSessionInfoToInstance(TSessionInstanceInfo* info) {
    if (!QVASSERT(info != nullptr)) return -1;
    // Taken before the merges, since either of them may set m_valid to 0.
    const int wasValid = m_valid;
    if (mergeComponentsFromSession(info->getComponents()) != 0) return -1;
    if (mergeExtensionsFromSession(info->getExtensions()) != 0) return -1;
    // Validates only when these merges turned a valid instance into an invalid one. An instance
    // that was already invalid is not validated again here.
    if (wasValid == 1 && m_valid == 0) validateObj(nullptr, nullptr, nullptr, nullptr, 1);
    TRepositoryBase* repository = getRepository();
    // A reported difference counts only outside a server, or when there is no repository at all.
    // m_valid is lowered after the validation above, so that its result cannot replace this 0. It
    // is lowered even if setSessionInstanceModified declines to set the mark because of the
    // mapping.
    if (reportMergeDiff(info, nullptr) == 1 && (repository == nullptr || repository->isServer() == 0)) {
        setSessionInstanceModified(1);
        m_valid = 0;
    }
    return 0;
}

// Can set the mark but not clear it: a flag of 0 returns at once, so callers pass their changed
// counter straight in.
void TSessionInstance::setSessionInstanceModified(int flag) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr) || flag == 0) return;
    // An instance of a session whose mapping is broken is not saved for a follow-up change.
    if (session->getMapping() == nullptr || session->getMapping()->isValid() == 0) return;
    setModified(1);
    if (m_workflow != nullptr) m_workflow->setModified(1);
}

// ---- following a changed session ----

int TSessionInstance::updateTaskToInstance() {
    // The base class goes first, then extensions, then components; a failure at one stage returns
    // -1 and the later ones are not run. Before the first fill there are no copies to follow up,
    // which is success and not an error.
    if (TTaskInstance::updateTaskToInstance() != 0) return -1;
    if (m_bFetched == 0) return 0;
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    if (mergeInstanceExtensionsFromSession(m_extensions, session->getSessionExtensions()) == -1) return -1;
    RWTPtrSortedVector<TComponentInstance>& own = m_components;
    return mergeInstanceComponentsFromSession(own, session->getComponents());
}

TRepCnxRef* TSessionInstance::findCnxRef(const RWTPtrOrderedVector<TRepCnxRef>* list,
                                         uint32_t connectionNumber) {
    // The first reference with the number wins. Null means either no list or no match, and callers
    // have to check for it.
    if (!QVASSERT(list != nullptr)) return nullptr;
    for (TRepCnxRef* reference : *list)
        if (reference != nullptr && reference->getConnectionNumber() == connectionNumber) return reference;
    return nullptr;
}

// Brings the instance's extensions in line with the session's in three ways: matched ones are
// merged, those the session no longer has are deleted, and those left over in the session are
// copied in.
int TSessionInstance::mergeInstanceExtensionsFromSession(RWTPtrSortedVector<TRepSessionExtension>& own,
                                                         RWTPtrSortedVector<TRepSessionExtension>& sessions) {
    if (!QVASSERT(getSession() != nullptr)) return -1;
    // The session's extensions not matched yet; a match is taken out.
    std::vector<TRepSessionExtension*> pending(sessions.begin(), sessions.end());
    int changed = 0;
    // Runs backwards because removeAt shifts the entries behind the removed one. Removing index 1
    // of 3 moves the last entry to index 1, and that entry has been handled already.
    for (size_t i = own.entries(); i-- > 0;) {
        TRepSessionExtension* mine = own[i];
        auto match = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (*it != nullptr && *mine == **it) {
                match = it;
                break;
            }
        // Gone from the session, so it goes here too, even when it holds overrides: there is
        // nothing left for them to override.
        if (match == pending.end()) {
            own.removeAt(i);
            delete mine;
            changed = 1;
            continue;
        }
        // The pointer is read before erase, which invalidates the iterator. Taking the match out
        // also ensures that two equal extensions of the instance cannot both pair with the same
        // one of the session.
        TRepSessionExtension* theirs = *match;
        pending.erase(match);
        // mergeAttributes reports failure with 0, whereas the merges below report it with -1, so
        // the two tests must not be made alike.
        if (TRepTask::mergeAttributes(theirs->getAttributeRoot(0), mine->getAttributeRoot(0),
                                      kSesmrgInstanceScope) == 0)
            return -1;
        if (mergeInstanceCnxRefsFromSession(mine->getCnxRefs(), theirs->getCnxRefs()) == -1) return -1;
        if (mergeInstanceExtnPartitionsFromSession(mine, theirs) == -1) return -1;
    }
    // New in the session: the instance takes it as the session has it, which is no change of its own.
    for (TRepSessionExtension* theirs : pending)
        if (TRepSessionExtension* copy = deepCopySessionExtension(theirs)) own.insert(copy);
    setSessionInstanceModified(changed);
    return 0;
}

int TSessionInstance::mergeInstanceExtnPartitionsFromSession(TRepSessionExtension* mine,
                                                             TRepSessionExtension* theirs) {
    // Both extensions need a partition list, even an empty one; a missing list fails the whole
    // update.
    if (!QVASSERT(mine != nullptr && theirs != nullptr && mine->getPartitions() != nullptr &&
                  theirs->getPartitions() != nullptr))
        return -1;
    RWTPtrOrderedVector<TExtnPartition>& own = *mine->getPartitions();
    std::vector<TExtnPartition*> pending(theirs->getPartitions()->begin(), theirs->getPartitions()->end());
    // Backwards for the same reason as with the extensions: entries are removed while walking.
    // Partitions pair by their id, not by position, so a changed order in the session does no
    // harm.
    for (size_t i = own.entries(); i-- > 0;) {
        TExtnPartition* partition = own[i];
        auto match = pending.end();
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (*it != nullptr && (*it)->getPartitionId() == partition->getPartitionId()) {
                match = it;
                break;
            }
        if (match == pending.end()) {
            own.removeAt(i);
            delete partition;
            // Marked directly, without the mapping test that setSessionInstanceModified makes.
            setModified(1);
            if (m_workflow != nullptr) m_workflow->setModified(1);
            continue;
        }
        TExtnPartition* other = *match;
        pending.erase(match);
        if (TRepTask::mergeAttributes(other->getAttributeRoot(0), partition->getAttributeRoot(0),
                                      kSesmrgInstanceScope) == 0)
            return -1;
        if (mergeInstanceCnxRefsFromSession(partition->getCnxRefs(), other->getCnxRefs()) == -1) return -1;
    }
    // What remains are partitions new to the session. Taking them over does not mark the instance
    // modified.
    for (TExtnPartition* other : pending) {
        auto* copy = dynamic_cast<TExtnPartition*>(other->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        copy->setModified(0);
        if (copy->getCnxRefs() != nullptr)
            for (TRepCnxRef* reference : *copy->getCnxRefs()) sesmrgClearReference(reference);
        mine->addPartition(copy);
    }
    return 0;
}

int TSessionInstance::mergeInstanceCnxRefsFromSession(RWTPtrOrderedVector<TRepCnxRef>* own,
                                                      RWTPtrOrderedVector<TRepCnxRef>* sessions) {
    // References are neither added nor removed here, so unequal counts mean the two sides do not
    // belong together and the update fails.
    if (!QVASSERT(own != nullptr && sessions != nullptr && own->entries() == sessions->entries())) return -1;
    for (size_t i = 0; i < own->entries(); ++i) {
        TRepCnxRef* mine = (*own)[i];
        if (mine == nullptr) continue;
        // Equal counts do not promise equal order, so the partner is looked up by connection
        // number. A reference without a partner is left as it is.
        TRepCnxRef* theirs = findCnxRef(sessions, mine->getConnectionNumber());
        if (!QVASSERT(theirs != nullptr)) continue;
        // Tested before any comparison: an overridden reference keeps its connection and its
        // attributes, whatever the session now names.
        if (sesmrgIsOverride(mine, mine->getOverrideScope()) != 0) continue;
        if (sesmrgConnectionDiffers(mine, theirs) != 0) {
            auto* copy = dynamic_cast<TRepCnxRef*>(theirs->createDeepCopy(0, nullptr));
            if (!QVASSERT(copy != nullptr)) continue;
            // The copy was made from the session's reference, so it has to be given the owners of
            // the reference it replaces.
            copy->setExtension(mine->getExtension());
            copy->setPartition(mine->getPartition());
            (*own)[i] = copy;
            delete mine;
            // Without this, a reference modified in the session would pass for an override in the
            // next update and stop following the session.
            sesmrgClearReference(copy);
        } else if (TRepTask::mergeAttributes(theirs->getOwnAttributeRoot(), mine->getOwnAttributeRoot(),
                                             kSesmrgInstanceScope) == 0) {
            return -1;
        }
    }
    return 0;
}

int TSessionInstance::mergeInstanceComponentsFromSession(RWTPtrSortedVector<TComponentInstance>& own,
                                                         const std::vector<TComponentInstance*>& sessions) {
    // Pairs are formed by index, so both lists must have the same length and order. The component
    // type is compared for each pair to catch lists that have drifted apart.
    if (!QVASSERT(getSession() != nullptr && own.entries() == sessions.size())) return -1;
    int changed = 0;
    for (size_t i = own.entries(); i-- > 0;) {
        TComponentInstance* mine = own[i];
        TComponentInstance* theirs = sessions[i];
        if (!QVASSERT(mine != nullptr && theirs != nullptr &&
                      mine->m_componentType == theirs->m_componentType))
            return -1;
        // An override keeps the entire component, even if the session now refers to a different
        // object.
        if (sesmrgIsOverride(mine, mine->m_overrideScope) != 0) continue;
        if (mine->m_refObjectId == theirs->m_refObjectId) {
            auto* theirTask = dynamic_cast<TRepTask*>(theirs->getRefObject());
            // The same choice as in deepCopySessionComponent: a non-reusable task supplies the
            // values itself, otherwise they come from the session's component.
            const bool ownTask = theirTask != nullptr && theirTask->isReusable() == 0;
            TRepObjectAttr* source = ownTask ? theirTask->getAttributeRoot() : theirs->m_attributeRoot;
            if (TRepTask::mergeAttributes(source, mine->m_attributeRoot, kSesmrgInstanceScope) == 0)
                return -1;
            if (mine->isCommand() != 0) {
                auto* myTask = dynamic_cast<TComponentTaskInstance*>(mine);
                auto* theirComponent = dynamic_cast<TComponentTaskInstance*>(theirs);
                if (!QVASSERT(myTask != nullptr && theirComponent != nullptr)) return -1;
                auto* command = ownTask ? dynamic_cast<TCommandTask*>(theirTask) : nullptr;
                const TDescriptionValuePairList* pairs =
                    command != nullptr ? &command->getCommands() : theirComponent->getValueDescs();
                // Of the merges in this loop, only this one reports through changed; the attribute
                // merge above leaves it alone.
                if (TCommandTask::mergeValueDesc(pairs, myTask->getValueDescs(), kSesmrgInstanceScope,
                                                 changed) == -1)
                    return -1;
            }
        } else {
            // A different object is referred to, so merging values would mix two tasks. The
            // component is replaced by a fresh copy with its marks cleared, and the copy is made
            // before the old one is removed, so a failed copy loses nothing.
            TComponentInstance* copy = deepCopySessionComponent(theirs);
            if (!QVASSERT(copy != nullptr)) return -1;
            // Same component type, so the copy sorts into the same place.
            own.removeAt(i);
            delete mine;
            own.insert(copy);
            setModified(1);
            if (m_workflow != nullptr) m_workflow->setModified(1);
        }
    }
    setSessionInstanceModified(changed);
    return 0;
}

// ---- reverting single overrides to the session's values ----

namespace {

// The instance reference takes the session reference's connection, kind and variable, merges its
// tree and takes scope as its override scope. 0, or -1 when the trees no longer match.
[[nodiscard]] int sesmrgRevertReference(TRepCnxRef* mine, const TRepCnxRef* theirs, uint32_t scope) {
    mine->setConnection(theirs->getConnection());
    mine->setConnectionId(theirs->getConnectionId());
    mine->setConnectionType(theirs->getConnectionType());
    mine->setConnectionSubType(theirs->getConnectionSubType());
    // Cleared first so that a variable set in the instance disappears when the session's reference
    // has none.
    mine->clearVariable();
    if (!theirs->getVariable().isEmpty()) mine->setVariable(theirs->getVariable());
    if (TRepTask::mergeAttributes(theirs->getOwnAttributeRoot(), mine->getOwnAttributeRoot(),
                                  kSesmrgInstanceScope) == 0)
        return -1;
    // Scope and mark change only after the trees have merged; on failure the reference still shows
    // the override state it had.
    mine->setOverrideScope(scope);
    mine->setModified(0);
    return 0;
}

}  // namespace

int TSessionInstance::revertCnxRef(TRepCnxRef* mine, TRepCnxRef* theirs) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr && mine != nullptr && theirs != nullptr)) return -1;
    // Read now because the revert overwrites both, and the partitions are touched only if the kind
    // really changed.
    const uint32_t oldType = mine->getConnectionType();
    const uint32_t oldSubType = mine->getConnectionSubType();
    if (sesmrgRevertReference(mine, theirs, theirs->getOverrideScope()) != 0) return -1;
    TRepSessionExtension* extension = mine->getExtension();
    // A reference kept per partition changes kind in every partition with it.
    if ((oldType != mine->getConnectionType() || oldSubType != mine->getConnectionSubType()) &&
        (theirs->getFlags() & TRepCnxRef::kPartitionOverridable) != 0 && extension != nullptr &&
        extension->getPartitions() != nullptr) {
        // If the session has no such extension, no counterpart is found below and the partitions
        // are passed over.
        TRepSessionExtension* sessions =
            session->getSessionExtension(extension->getSessWidgInstId(), extension->getExtnId());
        for (TExtnPartition* partition : *extension->getPartitions()) {
            if (partition == nullptr) continue;
            TRepCnxRef* own = TRepCnxRef::findCnxRefByCnxNumber(mine, partition->getCnxRefs());
            // The reference being reverted may itself sit in one of the partitions; it is done
            // already and is skipped.
            if (!QVASSERT(own != nullptr) || own == mine) continue;
            TExtnPartition* other =
                sessions != nullptr ? sessions->getExtnPartition(partition->getPartitionId()) : nullptr;
            TRepCnxRef* counterpart =
                other != nullptr ? TRepCnxRef::findCnxRefByCnxNumber(mine, other->getCnxRefs()) : nullptr;
            if (!QVASSERT(counterpart != nullptr)) continue;
            // Connection and attributes come from the same partition in the session, but the scope
            // is the one of the reference the caller named.
            if (sesmrgRevertReference(own, counterpart, theirs->getOverrideScope()) != 0) return -1;
        }
    }
    // The reference is no longer marked, but losing an override is a change of the instance, so
    // instance and workflow are.
    setModified(1);
    if (m_workflow != nullptr) m_workflow->setModified(1);
    return 0;
}

int TSessionInstance::revertComponent(TComponentInstance* mine, TComponentInstance* theirs) {
    if (!QVASSERT(getSession() != nullptr && mine != nullptr && theirs != nullptr)) return -1;
    // A session configuration holds a config object; any other type is expected to be a task
    // component, and the casts return -1 if it is not. The referenced object is switched before
    // the values are merged.
    if (mine->m_componentType == TComponentInstance::kSessionConfig) {
        auto* myConfig = dynamic_cast<TConfigInstance*>(mine);
        auto* theirConfig = dynamic_cast<TConfigInstance*>(theirs);
        if (!QVASSERT(myConfig != nullptr && theirConfig != nullptr)) return -1;
        myConfig->setConfig(theirConfig->getConfig());
    } else {
        auto* myTask = dynamic_cast<TComponentTaskInstance*>(mine);
        auto* theirTask = dynamic_cast<TComponentTaskInstance*>(theirs);
        if (!QVASSERT(myTask != nullptr && theirTask != nullptr)) return -1;
        myTask->setTask(theirTask->getTask());
    }
    if (TRepTask::mergeAttributes(theirs->m_attributeRoot, mine->m_attributeRoot, kSesmrgInstanceScope) == 0)
        return -1;
    if (mine->isCommand() != 0) {
        auto* myTask = dynamic_cast<TComponentTaskInstance*>(mine);
        auto* theirTask = dynamic_cast<TComponentTaskInstance*>(theirs);
        // Not read afterwards, because the instance is marked modified below in any case.
        int changed = 0;
        if (TCommandTask::mergeValueDesc(theirTask->getValueDescs(), myTask->getValueDescs(),
                                         kSesmrgInstanceScope, changed) == -1)
            return -1;
    }
    // With the session's scope and no modified mark, the component follows the session again in
    // mergeInstanceComponentsFromSession, provided that scope does not contain bit 4.
    mine->m_overrideScope = theirs->m_overrideScope;
    mine->setModified(0);
    setModified(1);
    if (m_workflow != nullptr) m_workflow->setModified(1);
    return 0;
}
