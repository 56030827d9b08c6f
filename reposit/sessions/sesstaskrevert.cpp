// Comparing sessions and their transformation instances side by side, and taking a session back
// to its stored state: whether it needs it, the revert itself, the rebuild of its parts against
// its mapping as now stored, and the choice of another mapping when the stored one is unusable.

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/export/revertscope.h"
#include "reposit/export/trevmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/sessions/twdgpart.h"
#include "reposit/xml/exphlp.h"

namespace {

// Message numbers used as row labels in the comparison tree.
enum : unsigned {
    kSesrevMsgMapping = 22735,
    kSesrevMsgSortOrder = 22793,
    kSesrevMsgPartitionPoint = 22760,
    kSesrevMsgPartitioning = 22722,
    kSesrevMsgPartitionType = 22761,
};
// Numbers given to the revert manager. Some are reported as warnings and others as errors; 127 is
// used both ways, as a warning when the fetch fails and as an error when no replacement mapping
// can be had.
enum : unsigned {
    kSesrevReplaceFailed = 103,
    kSesrevGone = 121,
    kSesrevFetchFailed = 122,
    kSesrevNameUsed = 123,
    kSesrevGraphFailed = 124,
    kSesrevMappingFailed = 127,
    kSesrevNotFetched = 129,
    kSesrevNoLongerReusable = 130,
    kSesrevNowNew = 131,
    kSesrevNew = 137,
    kSesrevUnchanged = 138,
    kSesrevNowNewTemporary = 141,
};
// Skips the existence check and the building of the revert graph. The caller must then have the
// object recorded in the graph already, since revert() still looks it up there and fails without
// it.
constexpr uint32_t kSesrevKnownStored = 0x2;
// Keeps quiet about a session that is gone from the repository; the other errors are reported all
// the same.
constexpr uint32_t kSesrevSilent = 0x8;
constexpr uint32_t kSesrevReplaceFlags = 6;
constexpr uint32_t kSesrevMappingType = 21;
constexpr uint32_t kSesrevConfigType = 72;
constexpr uint32_t kSesrevCommandType = 58;
constexpr uint32_t kSesrevEmailType = 65;
constexpr int kSesrevShortcutMode = 1;
constexpr unsigned char kSesrevFirst = TDiffNODE::FIRST;
constexpr unsigned char kSesrevSecond = TDiffNODE::SECOND;
constexpr unsigned char kSesrevBoth = TDiffNODE::BOTH;

// The repository without its cache manager while stored objects are fetched, so the stored
// versions come back; put back when the scope ends or restore() is called.
class SesrevDetached {
  public:
    explicit SesrevDetached(TRepositoryBase* repository)
        : m_repository(repository), m_saved(repository->getCacheManager()) {
        m_repository->setCacheManager(nullptr);
    }
    ~SesrevDetached() { restore(); }
    SesrevDetached(const SesrevDetached&) = delete;
    SesrevDetached& operator=(const SesrevDetached&) = delete;
    // Can be called early and again by the destructor: after the first call m_active is false, so
    // a later one does not overwrite the repository's cache manager.
    void restore() {
        if (m_active) m_repository->setCacheManager(m_saved);
        m_active = false;
    }

  private:
    TRepositoryBase* m_repository;
    void* m_saved;
    bool m_active = true;
};

// The stored mapping with the id, the caller's; null with warning 127 when it cannot be fetched.
TLoaderMapping* sesrevFetchMapping(TRevertManager* manager, TRepositoryBase* repository, uint32_t mappingId,
                                   const QvUString& sessionName) {
    TLoaderMapping* mapping = nullptr;
    // A failed fetch may still have left an object behind, which is freed here. Success with a
    // null mapping ends in the same warning. Validity is not tested; callers ask isValid()
    // themselves.
    if (repository->fetchMapping(mappingId, 0, 0, mapping, 1, nullptr, 1, 0) != 0) {
        delete mapping;
        mapping = nullptr;
    }
    if (mapping == nullptr) manager->reportWarning(kSesrevMappingFailed, sessionName);
    return mapping;
}

// The cache's own form of the mapping with the id, when the cache holds that mapping: the form a
// session read afresh into the cache runs. Null otherwise.
TLoaderMapping* sesrevHeldMapping(TCacheManager* cache, uint32_t mappingId) {
    if (mappingId == 0) return nullptr;
    TLoaderMapping* held = cache->getMapping(mappingId, 0, 0, 1, 0, 1);
    // A deleted mapping counts as not held, which makes revert() fetch the stored one.
    if (held == nullptr || held->isDeleted() != 0) return nullptr;
    return TSessionTask::sessionFormOf(cache->getExpandedMapping(mappingId, 0, 0, 1, 1, 1));
}

// The components' referenced configurations and tasks that revert may concern.
TRepositObject* sesrevComponentTarget(TComponentInstance* component) {
    // Gives the configuration or the command or email task behind a component. Other component
    // types give null, which both callers skip.
    if (component == nullptr) return nullptr;
    if (component->m_objectType == kSesrevConfigType) {
        auto* config = dynamic_cast<TConfigInstance*>(component);
        return QVASSERT(config != nullptr) ? config->getConfig() : nullptr;
    }
    if (component->m_objectType == kSesrevCommandType || component->m_objectType == kSesrevEmailType) {
        auto* task = dynamic_cast<TComponentTaskInstance*>(component);
        return QVASSERT(task != nullptr) ? task->getTask() : nullptr;
    }
    return nullptr;
}

// Builds the sorted form the comparison takes and leaves out empty slots. The pointers are
// borrowed, so the components stay with their session. The extra 1 keeps the initial capacity
// above zero for a session without components.
RWTPtrSortedVector<TComponentInstance> sesrevComponents(const std::vector<TComponentInstance*>& components) {
    RWTPtrSortedVector<TComponentInstance> out(components.size() + 1);
    for (TComponentInstance* component : components)
        if (component != nullptr) out.insert(component);
    return out;
}

}  // namespace

// With a cache manager the session just points at the mapping. Without one it becomes the owner,
// and resetting m_ownedMapping frees the mapping owned before; m_mapping has moved off that one by
// then.
void TSessionTask::takeFetchedMapping(TLoaderMapping* mapping) {
    m_mapping = mapping;
    if (m_pCacheManager == nullptr) m_ownedMapping.reset(mapping);
}

// ---- comparison ----

int TSessionTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                              unsigned char presence, int flag) {
    // Both sessions are fetched in full before any row is added. A later failure returns -1 but
    // leaves the rows added so far in results.
    if (deepFetch(0) != 0) return -1;
    TSessionTask* session = nullptr;
    if (other != nullptr) {
        session = dynamic_cast<TSessionTask*>(other);
        if (!QVASSERT(session != nullptr)) return -1;
        if (session->deepFetch(0) != 0) return -1;
    }
    if (TRepTask::compareDiff(other, results, presence, flag) != 0) return -1;
    // True when this session stands alone on the second side. The comparison helpers then get null
    // first and this session second, so the values land in the right column.
    const bool second = session == nullptr && presence == kSesrevSecond;

    auto* mapping = new TDiffNODE(kSesrevMsgMapping, presence);
    mapping->setObjType(kSesrevMappingType);
    if (session != nullptr)
        mapping->setObjectValues(m_mapping, session->m_mapping, 1);
    else
        mapping->setObjectValues(m_mapping, presence, 1);
    results.append(mapping);

    const int attributes = second ? TDiffNODE::compareAttributes(nullptr, this, &results, 1, 1)
                                  : TDiffNODE::compareAttributes(this, session, &results, 1, 1);
    if (attributes != 0) return -1;

    // The sort order has no attribute row of its own, so it is placed by hand behind the attribute
    // rows just added. An order without a name gets no row.
    QvUString sortOrder;
    if (getSortOrderName(static_cast<int>(m_sortOrder), sortOrder) == 0 && !results.isEmpty()) {
        TDiffNODE* node = results.last();
        // Follows the last child downwards as long as it is a heading with presence NONE. If the
        // last row A ends in heading B, and B ends in a row C present on one side, the walk stops
        // at B and the new row goes behind C.
        for (;;) {
            RWTPtrOrderedVector<TDiffNODE>* children = node->getChildList();
            if (children == nullptr || children->isEmpty()) break;
            TDiffNODE* last = children->last();
            if (last == nullptr || last->getNodeType() != TDiffNODE::NONE) break;
            node = last;
        }
        // Only a row with children takes the sort order, and only once.
        RWTPtrOrderedVector<TDiffNODE>* children = node->getChildList();
        if (children != nullptr && !children->isEmpty() &&
            (children->last() == nullptr ||
             children->last()->getLabel().equalsIgnoreCase(qvGetMsg(kSesrevMsgSortOrder)) == 0)) {
            TDiffNODE* row = node->addChild(kSesrevMsgSortOrder, presence);
            if (session != nullptr) {
                QvUString theirs;
                // An unknown order on the other side is shown as empty and does not fail the
                // comparison.
                if (getSortOrderName(static_cast<int>(session->m_sortOrder), theirs) != 0) theirs.clear();
                row->setValues(sortOrder, theirs, presence);
            } else {
                row->setValues(sortOrder, presence);
            }
        }
    }

    RWTPtrSortedVector<TComponentInstance> mine = sesrevComponents(m_components);
    RWTPtrSortedVector<TComponentInstance> none;
    // Without another session and with a presence that is neither FIRST nor SECOND, no components
    // are compared and this stays 0.
    int components = 0;
    if (session != nullptr) {
        RWTPtrSortedVector<TComponentInstance> theirs = sesrevComponents(session->m_components);
        components = TDiffNODE::compareComponentInstance(mine, theirs, &results);
    } else if (presence == kSesrevFirst) {
        components = TDiffNODE::compareComponentInstance(mine, none, &results);
    } else if (presence == kSesrevSecond) {
        components = TDiffNODE::compareComponentInstance(none, mine, &results);
    }
    if (components != 0) return -1;

    // With no other session the second list stays empty, so the extensions here all show as
    // present on one side.
    RWTPtrSortedVector<TRepSessionExtension> extensions = m_extensions;
    RWTPtrSortedVector<TRepSessionExtension> otherExtensions;
    if (session != nullptr) otherExtensions = session->m_extensions;
    const int extensionResult =
        second ? TDiffNODE::compareSessionExtension(otherExtensions, extensions, &results, 0)
               : TDiffNODE::compareSessionExtension(extensions, otherExtensions, &results, 0);
    if (extensionResult != 0) return -1;

    const int instances = second ? TDiffNODE::compareSessWidgetInstances(nullptr, this, &results, flag)
                                 : TDiffNODE::compareSessWidgetInstances(this, session, &results, flag);
    if (instances != 0) return -1;
    return second ? TDiffNODE::compareMMDMetaExt(nullptr, this, &results)
                  : TDiffNODE::compareMMDMetaExt(this, session, &results);
}

int TSessWidgetInstance::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                     unsigned char presence, int) {
    TSessWidgetInstance* instance = nullptr;
    if (other != nullptr) {
        instance = dynamic_cast<TSessWidgetInstance*>(other);
        // With another instance the rows describe both sides, so any presence but BOTH is refused.
        if (!QVASSERT(instance != nullptr && presence == kSesrevBoth)) return -1;
    }
    // The label joins both names when they differ by more than case: SQ1 and SQ2 give SQ1/SQ2,
    // while SQ1 and sq1 give SQ1.
    QvUString label = m_instanceName;
    if (instance != nullptr && instance->m_instanceName.equalsIgnoreCase(m_instanceName) == 0)
        label = m_instanceName + u"/" + instance->m_instanceName;
    TRepositoryBase* repository = m_sessionTask != nullptr ? m_sessionTask->getRepository() : nullptr;
    // The repository is needed for the type name, so an instance outside a session cannot be
    // compared.
    if (!QVASSERT(repository != nullptr)) return -1;
    QvUString typeName;
    objectTypeToText(repository, m_widgetType, typeName);

    auto* node = new TDiffNODE(label, presence);
    node->setObjType(m_widgetType);
    results.append(node);
    if (instance != nullptr) {
        node->setValues(typeName, typeName, kSesrevBoth);
        node->setRefObjects(this, instance);
    } else {
        node->setValues(typeName, presence);
        node->setRefObjects(this, presence);
    }
    TDiffNODE* point = node->addChild(kSesrevMsgPartitionPoint, presence);
    if (instance != nullptr)
        point->setBoolValues(m_repartitionPoint, instance->m_repartitionPoint, 1, kSesrevBoth);
    else
        point->setBoolValue(m_repartitionPoint, presence, 1);

    RWTPtrOrderedVector<TDiffNODE>* children = node->requestChildList();
    if (children == nullptr) return -1;
    int result = 0;
    if (instance != nullptr || presence == kSesrevFirst)
        result = TDiffNODE::compareAttributes(this, instance, children, 1, 1);
    else if (presence == kSesrevSecond)
        result = TDiffNODE::compareAttributes(nullptr, this, children, 1, 1);

    // Gathers what still counts of an instance's keys and partitions: empty slots and entries
    // marked deleted are left out, so a deletion not yet saved shows as a difference.
    auto collect = [](TSessWidgetInstance* owner, RWTPtrSortedVector<THashKey>& keys,
                      RWTPtrSortedVector<TWidgetPartition>& partitions) {
        for (THashKey* key : owner->m_hashKeys)
            if (key != nullptr && key->isDeleted() == 0) keys.insert(key);
        for (TWidgetPartition* partition : owner->m_partitions)
            if (partition != nullptr && partition->isDeleted() == 0) partitions.insert(partition);
    };
    RWTPtrSortedVector<THashKey> keys(64);
    RWTPtrSortedVector<TWidgetPartition> partitions(64);
    collect(this, keys, partitions);
    if (instance != nullptr) {
        // The partitioning group is left out when neither side is a partition point. If just one
        // is, the group is built and shows the difference.
        if (m_repartitionPoint == 0 && instance->m_repartitionPoint == 0) return result;
        // A heading without a presence of its own; the rows below it carry the sides.
        TDiffNODE* group = node->addChild(kSesrevMsgPartitioning, TDiffNODE::NONE);
        TDiffNODE* type = group->addChild(kSesrevMsgPartitionType, presence);
        type->setValues(TPartitionType::getDisplayName(m_partitionType),
                        TPartitionType::getDisplayName(instance->m_partitionType), kSesrevBoth);
        RWTPtrSortedVector<THashKey> otherKeys(64);
        RWTPtrSortedVector<TWidgetPartition> otherPartitions(64);
        collect(instance, otherKeys, otherPartitions);
        RWTPtrOrderedVector<TDiffNODE>* under = group->requestChildList();
        if (under == nullptr) return result;
        if (!keys.isEmpty() || !otherKeys.isEmpty()) TDiffNODE::compareHashKeys(keys, otherKeys, under);
        if (!partitions.isEmpty() || !otherPartitions.isEmpty())
            TDiffNODE::compareWidgetPartition(partitions, otherPartitions, under);
        return result;
    }
    if (m_repartitionPoint == 0) return result;
    TDiffNODE* group = node->addChild(kSesrevMsgPartitioning, TDiffNODE::NONE);
    TDiffNODE* type = group->addChild(kSesrevMsgPartitionType, presence);
    type->setValues(TPartitionType::getDisplayName(m_partitionType), presence);
    RWTPtrOrderedVector<TDiffNODE>* under = group->requestChildList();
    if (under == nullptr) return result;
    RWTPtrSortedVector<THashKey> noKeys;
    RWTPtrSortedVector<TWidgetPartition> noPartitions;
    // Any presence other than SECOND puts the keys and partitions in the first column. The empty
    // vectors above stand for the other side.
    const bool firstSide = presence != kSesrevSecond;
    if (!keys.isEmpty()) {
        if (firstSide)
            TDiffNODE::compareHashKeys(keys, noKeys, under);
        else
            TDiffNODE::compareHashKeys(noKeys, keys, under);
    }
    if (!partitions.isEmpty())
        result = firstSide ? TDiffNODE::compareWidgetPartition(partitions, noPartitions, under)
                           : TDiffNODE::compareWidgetPartition(noPartitions, partitions, under);
    return result;
}

// ---- does it need reverting ----

int TSessionTask::doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) {
    // Answers 1 when the session differs from its stored state and 0 when not. A new session has
    // no stored state to go back to, so it answers 0.
    if (isNew() != 0) {
        if (report != 0 && QVASSERT(manager != nullptr)) manager->reportWarning(kSesrevNew, getSessionName());
        return 0;
    }
    // The session and its mapping are asked without reporting, so that the one message about an
    // unchanged session comes from here, after the components have been asked too.
    if (TRepositObject::doRevert(manager, 0, utcLastSaved) != 0) return 1;
    if (m_mapping != nullptr && m_mapping->doRevert(manager, 0, 0) != 0) return 1;
    if (doRevertComponentInstances(manager, report) != 0) return 1;
    if (report != 0 && QVASSERT(manager != nullptr))
        manager->reportWarning(kSesrevUnchanged, getSessionName());
    return 0;
}

int TSessionTask::doRevertComponentInstances(TRevertManager* manager, int report) {
    // One component that needs reverting is enough, and the rest are then not asked.
    for (TComponentInstance* component : m_components) {
        TRepositObject* target = sesrevComponentTarget(component);
        if (target != nullptr && target->doRevert(manager, report, 0) != 0) return 1;
    }
    return 0;
}

// Returns 1 whatever happens, so a component that fails does not stop the session's revert.
int TSessionTask::revertComponentInstances(TRevertManager* manager) {
    for (TComponentInstance* component : m_components) {
        TRepositObject* target = sesrevComponentTarget(component);
        // A component's -1 also says it had nothing to revert; what fails it reports itself.
        if (target != nullptr) (void)target->revert(manager, kSesrevKnownStored);
    }
    return 1;
}

// ---- reverting ----

int TSessionTask::revert(TRevertManager* manager, uint32_t flags) {
    // Returns 0 once the session is back to its stored state and -1 otherwise, also when there was
    // nothing to revert. The stored session is fetched and filled first, then its values and parts
    // replace this session's, and the mappings in the cache are settled last.
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(manager != nullptr && repository != nullptr)) return -1;
    // Copied up front, because replaceObject() overwrites this session and later messages should
    // still carry the name it had.
    const QvUString name = getSessionName();
    int propagated = 0;  // what telling the mapping's other sessions answered
    // A session already handled in this run counts as done, so it is not fetched and rebuilt
    // twice.
    if (manager->isRevertedObject(this) != 0) return 0;
    if (isNew() != 0) return -1;
    const bool known = (flags & kSesrevKnownStored) != 0;
    const bool silent = (flags & kSesrevSilent) != 0;
    TCacheManager* cache = manager->getCacheManager();
    // Asked before anything is changed. A session gone from the repository cannot be fetched, so
    // it is turned into a new one that can still be saved.
    if (!known && repository->taskExists(getTaskId(), 0, 0) == 0) {
        // Deleted by someone else: it stays, as a session never saved.
        if (!silent) manager->reportError(kSesrevGone, name);
        if (cache != nullptr) {
            // Reverting does not depend on the host giving the locks back.
            (void)cache->writeUnlock(this);
            (void)cache->readUnlock(this);
        }
        // From here on isNew() ends a further revert early, and the empty save time matches a
        // session that was not stored.
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        if (!silent) manager->reportError(isTemporary() != 0 ? kSesrevNowNewTemporary : kSesrevNowNew, name);
        return -1;
    }

    TDepGraph* graph = manager->getDepGraph();
    if (!QVASSERT(graph != nullptr)) return -1;
    std::unique_ptr<TDependency> record(
        TDependency::createDependencyFromObject(this, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
    if (!QVASSERT(record != nullptr)) return -1;
    record->setIsNewVersion(0);
    if (!known) {
        // The record is handed over by reference and may be taken into the graph, which is why the
        // lookup below makes a probe of its own.
        if (buildRevertGraph(repository, graph, record) != 0) {
            manager->reportError(kSesrevGraphFailed, name);
            return -1;
        }
    }
    std::unique_ptr<TDependency> probe(
        TDependency::createDependencyFromObject(this, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
    TGraphNode* node = probe != nullptr ? graph->findNode(probe.get()) : nullptr;
    auto* recorded = node != nullptr ? dynamic_cast<TDepObject*>(node->getObject()) : nullptr;
    if (!QVASSERT(recorded != nullptr)) return -1;
    // Compared with the save time recorded in the graph. If session, mapping and components all
    // match, there is nothing to do and the answer is -1.
    if (doRevert(manager, 0, recorded->getUTCLastSaved()) == 0) return -1;

    if (!QVASSERT(cache != nullptr)) return -1;
    // A mapping the cache holds is the one the session goes back to, as it holds it (a change of
    // the host's to it stays the host's to save or revert): a second copy would bring definitions
    // the cache holds already, and dropping the held one would free what the cache and its other
    // objects share. It is borrowed, never settled.
    TLoaderMapping* held = m_bFetched != 0 ? sesrevHeldMapping(cache, m_mappingId) : nullptr;
    SesrevDetached detached(repository);
    // A mapping fetched here is the revert's until the cache manager takes it; it outlives the
    // stored session, whose parts point into it.
    std::unique_ptr<TLoaderMapping> newMapping;
    TRepositObject* fetched = nullptr;
    const int fetchResult =
        repository->fetchTask(getSubjectId(1), getTaskId(), 0, 0, fetched, kSesrevShortcutMode);
    // When the fetched object is not a session the cast gives null, and the object has to be freed
    // separately on the next line.
    std::unique_ptr<TSessionTask> stored(dynamic_cast<TSessionTask*>(fetched));
    if (stored == nullptr) delete fetched;
    if (fetchResult != 0 || stored == nullptr) {
        manager->reportError(kSesrevFetchFailed, name);
        return -1;
    }
    // A reusable session needs a name of its own in the cache; another object may have taken it
    // since. The check comes before anything in this session is touched.
    if (stored->isReusable() != 0 && cache->isNameUsed(stored.get()) != 0) {
        manager->reportError(kSesrevNameUsed, name);
        return -1;
    }
    if (isReusable() != 0 && stored->isReusable() == 0) {
        manager->reportError(kSesrevNoLongerReusable, name);
        return -1;
    }

    TLoaderMapping* oldMapping = m_mapping;
    // Remembered because the replacement below can change m_bFetched, and revertSessionMapping()
    // sets it to 1. The first value decides the later steps and is put back at the end.
    const int wasFetched = m_bFetched;
    // The held mapping was looked up by the id in memory. If the stored session names another
    // mapping, it is the wrong one and the stored one is fetched.
    if (held != nullptr && stored->m_mappingId != m_mappingId) held = nullptr;
    if (m_bFetched != 0) {
        if (held == nullptr)
            newMapping.reset(sesrevFetchMapping(manager, repository, stored->m_mappingId, name));
        TLoaderMapping* mapping = held != nullptr ? held : newMapping.get();
        // Without a mapping no parts can be built here; the step for unusable mappings below then
        // looks for another one.
        if (mapping != nullptr) {
            // A host may hand the session over with the parts it stores: they are built afresh
            // against the mapping from the stored record below, never merged over themselves.
            stored->clearStages();
            stored->destroySessionParts(stored.get());
            // Set before the parts are merged, since they are built against this mapping.
            stored->m_mapping = mapping;
            stored->changeReposit(repository);
            TSessionInfo* parts = nullptr;
            const int partsResult =
                repository->fetchSessionInfo(stored->getSubjectId(1), stored->getTaskId(),
                                             stored->getVersionNumber(0), kSesrevShortcutMode, parts);
            std::unique_ptr<TSessionInfo> ownedParts(parts);
            if (partsResult != 0 || parts == nullptr || stored->mergeSessionInfo(parts, 0, 1) != 0) {
                // The stored session just borrows the mapping, which belongs to the cache or to
                // newMapping. The pointer is dropped before the stored session is destroyed, here
                // and on the exits below.
                stored->m_mapping = nullptr;
                manager->reportError(kSesrevFetchFailed, name);
                return -1;
            }
        }
    } else {
        // A session whose parts were not loaded gets its own attributes back, while its mapping
        // and instances are left alone.
        manager->reportWarning(kSesrevNotFetched, name);
    }

    bool changed = false;
    // revertInvalidMapping() can change the id in the stored session, so the id as fetched is kept
    // for the comparison below.
    const uint32_t storedMappingId = stored->m_mappingId;
    if (m_bFetched != 0 && held == nullptr && (newMapping == nullptr || newMapping->isValid() == 0)) {
        // The method may delete the mapping and put another in its place through the reference.
        // Ownership is given up for the call and taken back afterwards, whether or not it
        // succeeded.
        TLoaderMapping* replacement = newMapping.release();
        const int declined = revertInvalidMapping(manager, stored.get(), replacement);
        newMapping.reset(replacement);
        if (declined != 0) {
            stored->m_mapping = nullptr;
            manager->reportError(kSesrevReplaceFailed, name);
            return -1;
        }
    }
    // A mapping other than the one in memory (stored so, or chosen in its place) is a change.
    if (m_bFetched != 0 && m_mappingId != stored->m_mappingId) {
        changed = true;
        m_mappingId = stored->m_mappingId;
    }
    // Catches what the test above cannot see. With 12 in memory, 10 stored and 12 chosen as
    // replacement, memory and stored session agree on 12, yet the repository still says 10, so the
    // session has a change to save.
    if (m_bFetched != 0 && m_mappingId != storedMappingId) changed = true;

    // Put back here instead of at the end of the scope, because the replacement and the steps
    // after it work with the cache manager again.
    detached.restore();
    if (TDeepCopy::replaceObject(stored.get(), this, kSesrevReplaceFlags, nullptr, 0) == 0) {
        stored->m_mapping = nullptr;
        manager->reportError(kSesrevReplaceFailed, name);
        return -1;
    }
    m_mappingId = stored->m_mappingId;
    if (revertComponentInstances(manager) == 0) {
        stored->m_mapping = nullptr;
        manager->reportError(kSesrevReplaceFailed, name);
        return -1;
    }
    // Read before revertSessionMapping() takes the parts out of the stored session.
    const int storedValid = stored->isValid();
    TLoaderMapping* const current = held != nullptr ? held : newMapping.get();
    if (wasFetched != 0) {
        // Set ahead of the comparison, so a held mapping that was in use all along is recognised
        // as the same object and not asked whether it changed.
        m_mapping = current;
        if (!changed && oldMapping != nullptr && oldMapping != m_mapping)
            changed = oldMapping->hasChanged(0, 0) != 0;
        // On failure the session is pointed back at its old mapping, which has not been removed or
        // freed yet.
        if (revertSessionMapping(stored.get(), current, 0) == 0) {
            m_mapping = oldMapping;
            stored->m_mapping = nullptr;
            manager->reportError(kSesrevFetchFailed, name);
            return -1;
        }
        // A first value, in place before the other sessions are told of the change. The final one
        // follows below, when the attributes can be validated.
        setValid(changed ? 0 : storedValid);
        // The other sessions of the mapping follow it; one that cannot is reported once this revert is done.
        propagated = manager->propagateMappingChangeToSessions(this, current, changed ? 1 : 0);
    }
    m_bFetched = wasFetched;
    setLastSaved(stored->getLastSaved());
    // The stored session goes before settleMappings() runs, which may free the old mapping.
    stored->m_mapping = nullptr;
    stored.reset();

    // A held mapping stays in the cache as it is. A fetched one passes to the cache here, and
    // newMapping no longer owns it.
    if (wasFetched != 0 && held == nullptr) settleMappings(cache, oldMapping, newMapping.release());
    // A mapping of the session's own gives way to the cache's.
    if (held != nullptr && oldMapping != held && m_ownedMapping.get() == oldMapping) m_ownedMapping.reset();
    manager->setRevertedObject(this);
    // Valid if nothing changed, the stored session was valid, a held mapping is valid and the
    // attributes pass. The conditions are tested in that order, so validateAtts() runs just when
    // the others hold.
    if (wasFetched != 0)
        setValid(!changed && storedValid == 1 && (held == nullptr || held->isValid() != 0) &&
                         validateAtts(nullptr, nullptr, nullptr, nullptr, 0, nullptr) != 0
                     ? 1
                     : 0);
    clearStatus();
    // Follows clearStatus(), so that a change of mapping still marks the session as modified.
    setModified(changed ? 1 : 0);
    setParentLocked(isLocked() != 0 || isParentLocked() != 0 ? 1 : 0);
    // Reported at the very end because this session's own revert is complete by now; the -1 speaks
    // of the others.
    if (propagated != 0) {
        manager->reportError(kSesrevFetchFailed, name);
        return -1;
    }
    return 0;
}

// The cache manager's mappings after the session moved from oldMapping to newMapping (taken
// over: the cache manager keeps it). An old mapping stored under the same identity is dropped,
// unless it is the new one itself.
void TSessionTask::settleMappings(TCacheManager* cache, TLoaderMapping* oldMapping,
                                  TLoaderMapping* newMapping) {
    // Three cases: the same object is simply registered again below, an equal but separate old
    // mapping is removed and freed, and an old mapping with another identity stays in the cache,
    // where other sessions may use it.
    if (oldMapping != nullptr && newMapping != nullptr && oldMapping != newMapping &&
        *oldMapping == *newMapping) {
        // Taken out before it is freed, so the cache does not keep a pointer to a dead mapping.
        cache->removeMapping(oldMapping);
        // If the session owns the old mapping, it must be freed through its owner; a plain delete
        // would have it freed twice.
        if (m_ownedMapping.get() == oldMapping)
            m_ownedMapping.reset();
        else
            delete oldMapping;
    }
    if (newMapping != nullptr) {
        cache->removeMapping(newMapping);
        // Taken out just above, it finds no equal mapping held: the cache takes it back.
        (void)cache->addMapping(newMapping);
    }
}

// Renews the mapping and rebuilds the session's parts on it, keeping their values. Unlike
// revert(), it does not fetch the session's own stored values to put them back.
int TSessionTask::refreshMapping(TRevertManager* manager, uint32_t) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(manager != nullptr && repository != nullptr)) return -1;
    const QvUString name = getSessionName();
    if (m_bFetched == 0 && m_mapping == nullptr) {
        manager->reportWarning(kSesrevNotFetched, name);
        return -1;
    }
    TLoaderMapping* oldMapping = m_mapping;
    bool changed = oldMapping != nullptr && oldMapping->doRevert(manager, 0, 0) != 0;
    // An unchanged mapping ends the refresh if it is valid. An invalid one is fetched again even
    // when nothing changed, since the stored version may have been repaired.
    if (!changed && oldMapping != nullptr && oldMapping->isValid() != 0) {
        manager->reportWarning(kSesrevUnchanged, oldMapping->getName());
        return -1;
    }
    // Kept to see afterwards whether another mapping was chosen, which counts as a change.
    const uint32_t mappingId = m_mappingId;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    SesrevDetached detached(repository);
    std::unique_ptr<TLoaderMapping> newMapping(sesrevFetchMapping(manager, repository, m_mappingId, name));
    if (newMapping == nullptr || newMapping->isValid() == 0) {
        TLoaderMapping* replacement = newMapping.release();
        // The session passed is this one, so m_mapping and m_mappingId may be altered directly.
        // That is why the old pointer is put back when the call fails.
        const int declined = revertInvalidMapping(manager, this, replacement);
        newMapping.reset(replacement);
        if (declined != 0) {
            m_mapping = oldMapping;
            manager->reportError(kSesrevReplaceFailed, name);
            return -1;
        }
        if (m_mappingId != mappingId) changed = true;
    }
    detached.restore();
    if (revertSessionMapping(this, newMapping.get(), 1) == 0) {
        // The session keeps what it had; the mapping fetched for it goes.
        m_mapping = oldMapping;
        manager->reportError(kSesrevFetchFailed, name);
        return -1;
    }
    // The parts now stand on a different copy of the mapping, so the session has to be validated
    // again before it counts as valid.
    setValid(0);
    // Needs the new mapping while newMapping still owns it; the next line gives it away to the
    // cache.
    const int propagated = manager->propagateMappingChangeToSessions(this, newMapping.get(), changed ? 1 : 0);
    settleMappings(cache, oldMapping, newMapping.release());
    manager->setRevertedObject(this);
    setModified(changed ? 1 : 0);
    // The other sessions of the mapping that could not follow it fail the refresh.
    if (propagated != 0) {
        manager->reportError(kSesrevFetchFailed, name);
        return -1;
    }
    return 0;
}

// Rebuilds this session's parts on the mapping from those of source, which may be this session
// itself. Returns 1 on success and 0 on failure. After a failed merge m_mapping is already the new
// one, so callers have to put the old one back.
int TSessionTask::revertSessionMapping(TSessionTask* source, TLoaderMapping* mapping, int mergeOption) {
    if (!QVASSERT(source != nullptr)) return 0;
    // The stages refer to the instances that are about to go, so they are dropped while these
    // still exist.
    clearStages();
    // No mapping is not a failure: the instances, extensions and file references are destroyed,
    // the components stay, and the answer is 1.
    if (mapping == nullptr) {
        m_sessWidgetInstances.clearAndDestroy();
        m_extensions.clearAndDestroy();
        m_fileRefs.clearAndDestroy();
        return 1;
    }
    // The record takes the source's parts and frees them once the merge has carried their values
    // over into this session's new parts.
    auto info = std::make_unique<TSessionInfo>();
    for (TComponentInstance* component : source->m_components)
        if (component != nullptr) info->getComponents().insert(component);
    for (TSessWidgetInstance* instance : source->m_sessWidgetInstances)
        if (instance != nullptr) info->getSessWidgetInstances().insert(instance);
    for (TRepSessionExtension* extension : source->m_extensions)
        if (extension != nullptr) info->getSessionExtensions().insert(extension);
    for (TSessFileRef* ref : source->m_fileRefs)
        if (ref != nullptr) info->getFileRefs().insert(ref);
    // Emptied without destroying, because the record now holds the same pointers and would
    // otherwise share them with the source.
    source->m_components.clear();
    source->m_sessWidgetInstances.clear();
    source->m_extensions.clear();
    source->m_fileRefs.clear();
    // When the session is its own source, its lists were just emptied into the record, and there
    // is nothing else to clear away.
    if (source != this) {
        source->clearStages();
        // What this session held gives way to the source's parts.
        clearComponents();
        m_sessWidgetInstances.clearAndDestroy();
        m_extensions.clearAndDestroy();
        m_fileRefs.clearAndDestroy();
    }
    // Has to be in place before the merge, which builds the new parts against it.
    m_mapping = mapping;
    if (mergeSessionInfo(info.get(), mergeOption, 1) != 0) return 0;
    m_bFetched = 1;
    return 1;
}

// Lets a session choose another mapping when its own is null or invalid. It returns 0 with mapping
// either unchanged or replaced by the one chosen, and -1 on failure, when mapping may have become
// null. The caller owns whatever the reference holds afterwards.
int TSessionTask::revertInvalidMapping(TRevertManager* manager, TSessionTask* session,
                                       TLoaderMapping*& mapping) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(session != nullptr)) return -1;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    const QvUString name = getSessionName();
    const uint32_t mappingId = session->m_mappingId;
    TRepositObject* fetched = nullptr;
    // The task is fetched once more for its m_bInvalidated flag alone; the copy is freed as soon
    // as the flag has been carried over.
    const int result =
        repository->fetchTask(getSubjectId(1), getTaskId(), session->getPersistentVersionNumber(0), 0,
                              fetched, kSesrevShortcutMode);
    // Takes any fetched object, so one that is not a session is freed as well when the cast below
    // gives null.
    std::unique_ptr<TRepositObject> owned(fetched);
    auto* stored = dynamic_cast<TSessionTask*>(fetched);
    if (result != 0 || stored == nullptr) {
        manager->reportError(kSesrevFetchFailed, name);
        return -1;
    }
    session->m_bInvalidated = stored->m_bInvalidated;
    owned.reset();
    // selectNewMapping() works on the session's own members, so the mapping and the cache manager
    // are handed to it first.
    session->m_mapping = mapping;
    session->m_pCacheManager = m_pCacheManager;
    if (session->selectNewMapping() != 0) {
        manager->reportError(kSesrevMappingFailed, name);
        return -1;
    }
    // The same id means the mapping was kept. The caller gets back what it passed, which may still
    // be null or invalid.
    if (session->m_mappingId == mappingId) return 0;
    // The session must not keep a pointer to the mapping deleted on the next line; if the choice
    // already set another one, that stays.
    if (session->m_mapping == mapping) session->m_mapping = nullptr;
    delete mapping;
    // Cleared at once, so that a failing fetch below leaves the caller with null and not with a
    // freed pointer.
    mapping = nullptr;
    TLoaderMapping* replacement = nullptr;
    if (repository->fetchMapping(session->m_mappingId, 0, 0, replacement, 1, nullptr, 1, 0) != 0 ||
        replacement == nullptr) {
        // Covers a fetch that failed but left an object as well as one that succeeded with null,
        // where the delete does nothing.
        delete replacement;
        manager->reportError(kSesrevMappingFailed, name);
        return -1;
    }
    // Just the caller's reference is set; the session itself is pointed at the replacement later,
    // in revertSessionMapping().
    mapping = replacement;
    return 0;
}
