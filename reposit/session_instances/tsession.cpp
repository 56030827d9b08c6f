/*
 * Holds one session in memory with its mapping, configuration, task components, widget instances
 * and extensions, and moves it between the repository, the cache manager and an archive.
 * deepFetch, shallowFetch or deserialize fills it; insertRep and updateRep refresh partition
 * totals and override marks just when m_bFetched is 1. Connections, tasks and configurations
 * obtained from the cache manager stay its property, while those read straight from the repository
 * belong to the session. Look-ups search the lists in order and, inside a TLookupScope, move over
 * to maps built from the same lists. A second, smaller class carries just the session's parts
 * through an archive.
 */
#include "reposit/session_instances/tsession.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarlists.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/sessions/sessimpidx.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tsrctarg.h"

// ---- session ----

QV_IMPLEMENT_SERIAL(TSessionTask, TRepTask, 504)

TSessionTask::TSessionTask()
    : m_invalidateRefs(std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5)),
      m_extensions(5),
      m_sessWidgetInstances(16) {
    // A session made by class id (an import, a reply) needs its type before its attributes.
    m_taskType = kSessionType;
    setCurObjVersion(1);
}

// Frees what the session holds, in an order that keeps pointers usable: the components refer to
// tasks through getRefObject, so they go before the tasks. Tasks need sorting out first, because
// m_componentTasks mixes the session's own with borrowed ones. Connections and a configuration
// read from the repository are held by owning members and are released after this body.
TSessionTask::~TSessionTask() {
    TSessMappingIndex::end(this);  // an import that stopped before the session was complete
    m_pStages.clearAndDestroy();   // only in memory: nothing else points at them once the session goes
    m_sessWidgetInstances.clearAndDestroy();
    m_extensions.clearAndDestroy();
    m_fileRefs.clearAndDestroy();
    clearComponents();
    // A task the cache manager handed out is the cache manager's; a task appears once at most.
    std::unordered_set<const TRepTask*> cached(m_cacheTasks.begin(), m_cacheTasks.end());
    // Tasks under shared ownership count as borrowed too: deleting one here as well as through its
    // shared_ptr would free it twice.
    for (const std::shared_ptr<TRepTask>& shared : m_sharedTasks) cached.insert(shared.get());
    std::unordered_set<const TRepTask*> freed;
    // A task is deleted when it is neither borrowed nor already in freed. With the list A, B, A
    // and B from the cache manager, A goes once at its first place, B is left alone, and the
    // second A is passed over because the insert into freed reports it as present.
    for (TRepTask* task : m_componentTasks)
        if (task != nullptr && cached.count(task) == 0 && freed.insert(task).second) delete task;
    m_componentTasks.clear();
    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
}

TRepConnection* TSessionTask::getConnection(uint32_t id) const {
    for (TRepConnection* connection : m_loadedConnections)
        if (connection != nullptr && connection->getObjectId() == id) return connection;
    return nullptr;
}

// Gets a connection by id from the cache manager if there is one, else from the repository, and
// records it in m_loadedConnections, where getConnection and findConnectionByName look. Returns 0
// on success; id 0 is refused with -1. Already loaded connections are not consulted first, so a
// caller wanting to avoid a second read asks getConnection beforehand.
int TSessionTask::fetchConnection(uint32_t id, TRepConnection*& out) {
    out = nullptr;
    if (!QVASSERT(id != 0)) return -1;
    int result = 0;
    bool own = false;
    if (m_pCacheManager != nullptr) {
        out = m_pCacheManager->getConnection(id, 0, 1, 1);
        result = out != nullptr ? 0 : -1;
    } else {
        if (!QVASSERT(getRepository() != nullptr)) return -1;
        result = getRepository()->fetchConnection(id, out);
        own = out != nullptr;
    }
    if (out == nullptr) return result;
    // The cache manager may answer with a pointer that is already listed, so it is added once at
    // most; a duplicate would make the later searches by name visit the same connection twice.
    if (std::find(m_loadedConnections.begin(), m_loadedConnections.end(), out) == m_loadedConnections.end())
        m_loadedConnections.push_back(out);
    // Just a connection read from the repository is the session's to free. This follows the
    // pointer and not the result code, so an object that came back along with an error is still
    // owned.
    if (own) m_ownedConnections.emplace_back(out);
    return result;
}

// Fetches a configuration or a task, as componentType says, and leaves it registered with the
// session: the configuration as m_sessionConfig, a task in m_componentTasks. An object that does
// not exist is no error: the result is 0 with out null, so callers have to test both, as
// getSessionConfigComponent does. Other repository errors give -1. The session or the cache
// manager keeps the object, so the caller must not delete out.
int TSessionTask::fetchComponent(uint32_t id, uint32_t versionNumber, uint32_t refTime,
                                 uint32_t componentType, TRepositObject*& out) {
    out = nullptr;
    TRepositoryBase* repository = getRepository();
    const uint32_t folderId = getSubjectId(0);
    if (componentType == kSessionConfigComponent) {
        TSessionConfig* config = nullptr;
        if (m_pCacheManager != nullptr) {
            config = m_pCacheManager->getSessCfg(id, 0, refTime, 0, 1, 1);
        } else {
            if (!QVASSERT(repository != nullptr)) return -1;
            TRepositObject* fetched = nullptr;
            // A failed read is let through when the repository says that no such object exists;
            // the code then goes on with a null configuration. The same test guards the task read
            // further down.
            if (repository->fetchSessionConfig(folderId, id, TComponentInstance::kSessionConfigType,
                                               versionNumber, refTime, fetched, 3) != 0 &&
                repository->getAppErrNo() != kNoSuchObjectError) {
                delete fetched;
                return -1;
            }
            // An object of another kind turns into null here and is freed, since nobody else holds
            // it.
            config = dynamic_cast<TSessionConfig*>(fetched);
            if (config == nullptr)
                delete fetched;
            else
                m_ownedSessionConfig.reset(config);  // frees the one fetched before
        }
        // m_sessionConfig is a plain pointer, whether the configuration is owned here or by the
        // cache manager. It is replaced right after the owned one is reset, so that it does not
        // keep pointing at the one just freed. When nothing was found the earlier configuration
        // stays in place.
        if (config != nullptr) m_sessionConfig = config;
        out = config;
        return 0;
    }
    TRepTask* task = nullptr;
    if (m_pCacheManager != nullptr) {
        task = m_pCacheManager->getTask(id, versionNumber, refTime, 0, 1, 1, 1);
        // Remembered as borrowed, so that the destructor spares it although it also goes into
        // m_componentTasks below.
        if (task != nullptr) m_cacheTasks.push_back(task);
    } else if (repository != nullptr) {
        TRepositObject* fetched = nullptr;
        if (repository->fetchTask(folderId, id, versionNumber, refTime, fetched, 3) != 0 &&
            repository->getAppErrNo() != kNoSuchObjectError) {
            delete fetched;
            return -1;
        }
        task = dynamic_cast<TRepTask*>(fetched);
        if (task == nullptr) delete fetched;
    }
    if (task != nullptr) m_componentTasks.append(task);
    out = task;
    return 0;
}

// Returns 0 for an empty list, which suits a caller that numbers the next extension one higher. A
// null list means the session's own extensions.
uint32_t TSessionTask::getHighestExtensionId(const RWTPtrSortedVector<TRepSessionExtension>* list) const {
    if (list == nullptr) list = &m_extensions;
    uint32_t highest = 0;
    for (const TRepSessionExtension* extension : *list)
        if (extension != nullptr && extension->getExtnId() > highest) highest = extension->getExtnId();
    return highest;
}

// Recomputes both counters from nothing, so they may go down as well as up. The two maxima are
// independent: instances at pipeline 2, stage 1 and at pipeline 1, stage 4 leave 2 and 4, although
// no instance has that pair.
void TSessionTask::setHighestPipelineStageId(const RWTPtrSortedVector<TSessWidgetInstance>* list) {
    if (list == nullptr) list = &m_sessWidgetInstances;
    m_lastPipelineId = 0;
    m_lastStageId = 0;
    for (const TSessWidgetInstance* instance : *list) {
        if (instance == nullptr) continue;
        if (instance->getPipelineId() > m_lastPipelineId) m_lastPipelineId = instance->getPipelineId();
        if (instance->getStageId() > m_lastStageId) m_lastStageId = instance->getStageId();
    }
}

// Matches on the object id of the mapping's widget instance, not on the session's own instance id
// that getSessWidgetInstance(uint32_t) takes. An instance not yet bound to its widget instance is
// asserted and passed over.
TSessWidgetInstance* TSessionTask::getSessWidgInstFromWidgetInstance(uint32_t widgetInstanceId) const {
    if (!QVASSERT(widgetInstanceId != 0)) return nullptr;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance == nullptr || !QVASSERT(instance->getWidgetInstance() != nullptr)) continue;
        if (instance->getWidgetInstance()->getObjectId() == widgetInstanceId) return instance;
    }
    return nullptr;
}

// Finds the counterpart of an instance in another list, by widget instance id when byId is set and
// by name otherwise. The widget type has to agree in both modes. By name, the mapplet instance
// name counts too, so that two equal instance names under different mapplet instances are not
// taken for each other.
TSessWidgetInstance* TSessionTask::findFetchedSessWidgInst(
    const TSessWidgetInstance* instance, const RWTPtrSortedVector<TSessWidgetInstance>& list, int byId) {
    if (!QVASSERT(instance != nullptr)) return nullptr;
    for (TSessWidgetInstance* candidate : list) {
        if (candidate == nullptr || candidate->getWidgetType() != instance->getWidgetType()) continue;
        if (byId != 0 ? candidate->getWidgetInstId() == instance->getWidgetInstId()
                      : candidate->getInstanceName() == instance->getInstanceName() &&
                            candidate->getMappletInstName() == instance->getMappletInstName())
            return candidate;
    }
    return nullptr;
}

// Reads the complete session, mapping included, into this object. A second call returns 0 without
// reading once m_bFetched is 1. Only after a successful read are the mapping's widget instances
// pointed back at the session's, which the partition counting relies on; a failed read is
// explained on the repository instead. The parent lock is settled in both cases.
int TSessionTask::deepFetch(unsigned) {
    TRepositoryBase* repository = getRepository();
    QVASSERT(getTaskId() != 0 && getSubjectId(0) != 0);
    QVASSERT(m_bShallowFetched == 0);
    if (!QVASSERT(repository != nullptr)) return -1;
    if (m_bFetched == 1) return 0;
    // A mapping held already is not read again, so it cannot be what fails this opening.
    const bool mappingRead = getMapping() == nullptr;
    // The repository fills this very object, the mapping among its parts, which is why mappingRead
    // has to be worked out before the call: afterwards a mapping held earlier and one read just
    // now look alike.
    const int result = repository->fetchSessionComplete(getTaskId(), getPersistentVersionNumber(0),
                                                        getSubjectId(0), this, 1, m_pOutputStream);
    if (result == 0) {
        m_bFetched = 1;
        fixWidgetInstances();
    } else {
        reportOpenFailure(repository, mappingRead);
    }
    if (isLocked() != 0 || isParentLocked() != 0) setParentLocked(1);
    return result;
}

// Puts the session's own explanation in front of what the repository last said, so that the cause
// nearest the user is read first and the lower-level text is kept.
void TSessionTask::noteConfigFailure(const QvUString& what) {
    TRepositoryBase* repository = getRepository();
    if (repository == nullptr) return;
    const QvUString reason = QvUString::format(u"Session %s has no session configuration: %s.",
                                               getSessionName().c_str(), what.c_str());
    const QvUString said = repository->getError();
    repository->setError(said.isEmpty() ? reason : reason + u" " + said);
}

// Picks one of three reasons after a failed deepFetch: the mapping read by this opening is
// invalid, there is no mapping at all, or something else could not be read. Only the first marks
// the session itself invalid. A mapping that was held before the opening and is invalid falls
// through to the last reason, since it was not read here.
void TSessionTask::reportOpenFailure(TRepositoryBase* repository, bool mappingRead) {
    // A session over an invalid mapping cannot be opened: it is invalid, and the caller is told
    // why, whatever the host said.
    const TLoaderMapping* mapping = getMapping();
    QvUString reason;
    if (mappingRead && mapping != nullptr && mapping->isValid() == 0) {
        setValid(0);
        reason = QvUString::format(u"Session %s cannot be opened: its mapping %s is invalid.",
                                   getSessionName().c_str(), mapping->getName().c_str());
    } else if (mapping == nullptr) {
        reason = QvUString::format(u"Session %s cannot be opened: its mapping (id %u) cannot be read.",
                                   getSessionName().c_str(), getMappingId());
    } else {
        reason = QvUString::format(u"Session %s cannot be opened: its stored parts cannot be read.",
                                   getSessionName().c_str());
    }
    const QvUString said = repository->getError();
    repository->setError(said.isEmpty() ? reason : reason + u" " + said);
    // The application error is filled in just when it is empty, and with the bare reason, so a
    // more specific message set during the read survives.
    if (repository->getAppErrorStr().isEmpty()) repository->setAppErrorStr(reason.c_str());
}

// Reads the session without its mapping. It is an alternative to deepFetch, not a first step
// towards it: each asserts that the other has not run. m_bFetched stays unset, so insertRep and
// updateRep do not compute partition totals, which need the mapping.
int TSessionTask::shallowFetch() {
    TRepositoryBase* repository = getRepository();
    QVASSERT(getTaskId() != 0 && getSubjectId(0) != 0);
    QVASSERT(m_bFetched == 0);
    if (!QVASSERT(repository != nullptr)) return -1;
    if (m_bShallowFetched == 1) return 0;
    const int result = repository->fetchSessionWithoutMapping(getTaskId(), getPersistentVersionNumber(0),
                                                              getSubjectId(0), this, 1, m_pOutputStream);
    if (result == 0) m_bShallowFetched = 1;
    return result;
}

// Returns a mapping in the form a session works with, or null when it cannot be had. With a cache
// manager the expanded mapping is asked for and folderId plays no part. Without one the repository
// does the read under a changed folder, and inside the server also a changed override flag; both
// are settings of the shared repository object, so they are put back after failure as after
// success.
TLoaderMapping* TSessionTask::fetchMapping(uint32_t folderId, uint32_t mappingId, uint32_t versionNumber,
                                           uint32_t refTime) {
    if (m_pCacheManager != nullptr)
        return sessionFormOf(m_pCacheManager->getExpandedMapping(mappingId, versionNumber, refTime, 0, 1, 1));
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return nullptr;
    // Inside the repository server the mapping is read with the session's override setting.
    const bool server = repository->isServer() != 0;
    const unsigned savedOverride = repository->GetSessionOverrideFlag();
    if (server) {
        TRepObjectAttr* root = getAttributeRoot();
        TRepObjectAttr* attr = root != nullptr ? root->find(kSessionOverrideAttr) : nullptr;
        // A session without the override attribute reads as 0. The flag is set even then, so that
        // a value left by an earlier reader does not affect this mapping.
        repository->SetSessionOverrideFlag(
            attr != nullptr ? static_cast<unsigned>(qvUToI(attr->getAttrValue().c_str())) : 0);
    }
    const unsigned savedFolder = repository->getProjId();
    repository->setProjId(folderId);
    TLoaderMapping* mapping = nullptr;
    // A failed read may still have produced an object; it is freed here so that null is the one
    // sign of failure. The early exit is avoided on purpose, because the folder and the flag still
    // have to be restored below.
    if (repository->fetchMapping(mappingId, versionNumber, refTime, mapping, 1, nullptr, 1, 0) != 0) {
        delete mapping;
        mapping = nullptr;
    }
    repository->setProjId(savedFolder);
    if (server) repository->SetSessionOverrideFlag(savedOverride);
    return mapping;
}

// Goes back from an expanded mapping to the one it was made from. A mapping without a separate
// unexpanded form is its own answer, so null comes back only when the session has no mapping.
TLoaderMapping* TSessionTask::getMappingAsHeld() const {
    if (m_mapping == nullptr) return nullptr;
    TLoaderMapping* held = m_mapping->getUnexpandedMapping();
    return held != nullptr ? held : m_mapping;
}

// An invalid mapping is handed back as it is and not turned into null, which lets the caller tell
// an invalid mapping from an unreadable one, the distinction reportOpenFailure draws.
TLoaderMapping* TSessionTask::sessionFormOf(TLoaderMapping* answered) {
    // Only mapplets' instances are expanded: any other mapping is its own expanded form.
    if (answered == nullptr || answered->isExpanded() != 0 || answered->hasMappletInstances() == 0 ||
        answered->isValid() == 0)
        return answered;
    return answered->getExpandedMapping(1);
}

// Appends the reasons why the session may be out of date: first the references it keeps, then
// those its mapping reports against the session's last save time. The list receives pointers that
// m_invalidateRefs still owns, so it must not outlive the session or delete them. A new session
// has no stored state to go stale and yields none. Returns -1 for a null list or when the mapping
// fails.
int TSessionTask::gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* list, int firstOnly) {
    if (list == nullptr) return -1;
    if (isNew() != 0) return 0;
    if (m_invalidateRefs) {
        // A temporary reference to the session itself, used for comparison: a kept reference to
        // this same session is not a reason and is left out.
        const TInvalidateRef self(this);
        for (TInvalidateRef* ref : *m_invalidateRefs) {
            if (ref == nullptr || ref->ofSameObject(self) != 0) continue;
            list->append(ref);
            // One reason is enough for a caller that asks just whether there is one, so the
            // mapping is not asked at all.
            if (firstOnly != 0) return 0;
        }
    }
    if (m_mapping != nullptr &&
        m_mapping->gatherInvltReasons(list, getUTCLastSavedTime(0), firstOnly, 1) != 0)
        return -1;
    return 0;
}

void TSessionTask::checkShortcutInvltReasons() {
    RWTValOrderedVector<TInvalidateRef*> reasons(64);
    // The call that fills reasons sits inside the assertion, so QVASSERT has to evaluate its
    // argument in every build; the uses as an if condition depend on the same. One reason
    // suffices, hence the 1.
    QVASSERT(gatherInvltReasons(&reasons, 1) == 0);
    TRepositoryBase* repository = getRepository();
    // Marks the session as needing a save when a reason was found, but not inside the repository
    // server. A session without a repository counts as a client here.
    if ((repository == nullptr || repository->isServer() == 0) && !reasons.isEmpty()) setModified(1);
}

// Repartition points set automatically do not count; a single one that is not automatic decides
// the answer.
int TSessionTask::hasUserDefinedPartitionPoints() const {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->isRepartitionPoint() != 0 &&
            instance->isAutoRepartitionPoint() == 0)
            return 1;
    return 0;
}

// Copies the attribute values set on a session widget instance down to the same attributes of each
// of its partitions, matched by attribute id. Scope bit 0x10 keeps an attribute out: one with
// scope 0x14 is skipped, one with 0x04 is copied. Just the value is handed on, not the override
// scope.
void TSessionTask::propagateNPSessionLevelOverrideToPartitions(TSessWidgetInstance* instance) {
    if (instance == nullptr || instance->getAttributeRoot(0) == nullptr) return;
    std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> flat(instance->getAttributeRoot(0)->flattenTree());
    if (!flat) return;
    for (TRepObjectAttr* attr : *flat) {
        // A value kept per partition is each partition's own.
        if (attr == nullptr || (attr->getAttrScope() & 0x10) != 0) continue;
        for (TWidgetPartition* partition : instance->getPartitions()) {
            TRepObjectAttr* root = QVASSERT(partition != nullptr) ? partition->getAttributeRoot() : nullptr;
            TRepObjectAttr* same = QVASSERT(root != nullptr) ? root->find(attr->getAttrId()) : nullptr;
            if (QVASSERT(same != nullptr)) same->setValue(attr->getAttrValue());
        }
    }
    flat->clear();  // the nodes stay the tree's
}

// Clears the marks a walk over the session's graph leaves behind, so that a new walk starts fresh.
// With resetDownstream set, each instance is also allowed again to partition downstream.
void TSessionTask::resetProcessedGraph(int resetDownstream) {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance == nullptr) continue;
        instance->setProcessed(0);
        if (resetDownstream != 0) instance->setCanPartitionDownstream(1);
    }
}

// With create 0 this looks up the configuration component already in m_components. Otherwise it
// builds a new one around the folder's default configuration, without checking for an existing one
// and without adding it to m_components, so placing or freeing it falls to the caller. Null means
// that there is none or that it could not be built; for a missing or unreadable default the
// repository's error text says why.
TComponentInstance* TSessionTask::getSessionConfigComponent(int create) {
    if (create == 0) {
        for (TComponentInstance* component : m_components)
            if (component != nullptr && component->m_objectType == TComponentInstance::kSessionConfigType)
                return component;
        return nullptr;
    }
    unsigned configId = 0;
    if (m_pCacheManager != nullptr) {
        configId = m_pCacheManager->getDefaultSessionConfigId();
    } else if (getRepository() != nullptr) {
        unsigned unused1 = 0, unused2 = 0;
        if (getRepository()->getDefaultSessionConfigId(getSubjectId(0), configId, unused1, unused2) != 0)
            return nullptr;
    } else {
        QVASSERT(!"a session without cache manager or repository has no default configuration");
        return nullptr;
    }
    // A session is built with its folder's default configuration: without one it cannot be, and
    // its caller is told which it lacks.
    if (configId == 0) {
        noteConfigFailure(u"its folder has no default session configuration");
        return nullptr;
    }
    TRepositObject* fetched = nullptr;
    // Both parts of the test are needed: fetchComponent returns 0 with a null object when the
    // configuration does not exist.
    if (fetchComponent(configId, 0, getChildMaxLastSaved(getParentRefTime()), kSessionConfigComponent,
                       fetched) != 0 ||
        fetched == nullptr) {
        noteConfigFailure(QvUString::format(
            u"its folder's default session configuration (id %u) cannot be read", configId));
        return nullptr;
    }
    auto* config = dynamic_cast<TSessionConfig*>(fetched);
    if (config == nullptr) return nullptr;
    auto* component = dynamic_cast<TConfigInstance*>(TConfigInstance::staticRuntimeClass()->CreateObject());
    if (!QVASSERT(component != nullptr)) return nullptr;
    // Set before the configuration is attached, so the component already knows its session while
    // it is being set up.
    component->m_session = this;
    if (setupComponentInstanceFromConfig(component, config) != 0) {
        delete component;
        return nullptr;
    }
    return component;
}

// The id alone does not decide: a configuration component that refers to an object with the same
// id is passed over, because a configuration is not a task.
TComponentInstance* TSessionTask::getSessionTaskComponent(unsigned refObjectId) {
    if (refObjectId == 0) return nullptr;
    // Task components carry the command and e-mail types; only the configuration is excluded.
    for (TComponentInstance* component : m_components)
        if (component != nullptr && component->m_refObjectId == refObjectId &&
            component->m_objectType != TComponentInstance::kSessionConfigType)
            return component;
    return nullptr;
}

// Turns an empty component into the session's configuration component. Both type fields have to be
// set, since different readers use them: updateOverrideScope goes by m_componentType, while the
// component searches and sessTaskRunsOwnTask go by m_objectType. The configuration is still held
// by whoever fetched it and has to remain alive while the component refers to it.
int TSessionTask::setupComponentInstanceFromConfig(TComponentInstance* component, TSessionConfig* config) {
    if (!QVASSERT(component != nullptr && config != nullptr)) return -1;
    auto* configComponent = dynamic_cast<TConfigInstance*>(component);
    if (!QVASSERT(configComponent != nullptr)) return -1;
    configComponent->changeReposit(config->getRepository());
    configComponent->m_componentType = TComponentInstance::kSessionConfig;
    configComponent->m_objectType = TComponentInstance::kSessionConfigType;
    configComponent->setConfig(config);
    configComponent->m_subjectId = config->getSubjectId(0);
    return 0;
}

namespace {
// A component task the session itself carries along: its referenced task, unless it is the
// configuration or a reusable task of its own.
bool sessTaskRunsOwnTask(const TComponentInstance* component) {
    return component != nullptr && component->getRefObject() != nullptr &&
           component->m_objectType != TComponentInstance::kSessionConfigType &&
           !component->getRefObject()->isReusable();
}
}  // namespace

// Passes the save time on to the tasks the session carries itself, and there just to those whose
// component was modified or carries override bit 2, the scope updateOverrideScope gives to
// components. Unchanged tasks keep their earlier time.
void TSessionTask::updateLastSavedTime(const QvUString& lastSaved) {
    TRepTask::updateLastSavedTime(lastSaved);
    for (TComponentInstance* component : m_components)
        if (sessTaskRunsOwnTask(component) &&
            (component->isModified() || (component->m_overrideScope & 2) != 0))
            component->getRefObject()->setLastSaved(lastSaved);
}

// Moves the session's own tasks to the session's version. The number is read back from the base
// class and not taken from the argument, so the tasks follow whatever the base settled on. Each
// component's m_refObjectVersion is then brought into line, or it would refer to a version its
// task no longer has.
void TSessionTask::setVersionNumber(uint32_t version, int own) {
    TRepTask::setVersionNumber(version, own);
    for (TComponentInstance* component : m_components)
        if (sessTaskRunsOwnTask(component)) {
            // The cast is unchecked: it relies on a component other than the configuration
            // referring to a TRepTask.
            auto* task = static_cast<TRepTask*>(component->getRefObject());
            task->setVersionNumber(getVersionNumber(own), own);
            component->m_refObjectVersion = task->getVersionNumber(0);
        }
}

// The flag is cleared first, so a session whose partitions were reduced loses it. One partition is
// the normal case; it takes at least two in some instance to count as partitioned.
void TSessionTask::setIsPartitionedFlag() {
    m_bSessionPartitioned = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getNumberOfPartitions() > 1) {
            m_bSessionPartitioned = 1;
            return;
        }
}

// Stores the two totals as text in the session's attributes and refreshes the partitioned flag,
// which is derived even when the attributes are missing. It has to run before the base class
// writes the session, as insertRep and updateRep arrange.
void TSessionTask::setTotalSourceTargetPartitions() {
    TRepObjectAttr* root = getAttributeRoot();
    TRepObjectAttr* sources = root != nullptr ? root->find(kTotalSourcePartitionsAttr) : nullptr;
    TRepObjectAttr* targets = root != nullptr ? root->find(kTotalTargetPartitionsAttr) : nullptr;
    if (QVASSERT(sources != nullptr && targets != nullptr)) {
        // The stored columns read these as signed numbers.
        QvUString text;
        text.sprint(u"%d", static_cast<int>(getTotalSourcePartitions()));
        sources->setValue(text);
        text.sprint(u"%d", static_cast<int>(getTotalTargetPartitions()));
        targets->setValue(text);
    }
    setIsPartitionedFlag();
}

// The totals and the override marks are worked out just for a session read in full, because
// counting source partitions goes through the mapping. Both have to be in place before the base
// class writes.
int TSessionTask::insertRep(zostream* log) {
    if (m_bFetched == 1) {
        setTotalSourceTargetPartitions();
        // What was changed is written as an override, as an import or a copy writes it; read
        // back, it is kept instead of the mapping's value.
        updateOverrideScope(1);
    }
    return TRepTask::insertRep(log);
}

int TSessionTask::updateRep(zostream* log) {
    if (m_bFetched == 1) {
        setTotalSourceTargetPartitions();
        updateOverrideScope(1);
    }
    return TRepTask::updateRep(log);
}

// Marks what was changed with the scope of the level it belongs to: 2 for components, 4 for
// extensions and widget instances, 1 for the attributes of a task the session owns. The argument
// is not used. A reusable task is left alone, since the session merely refers to it. The bits
// matter later: updateLastSavedTime tests 2 and getWidgetAttrsReferringCnx tests 4.
void TSessionTask::updateOverrideScope(uint32_t) {
    for (TComponentInstance* component : m_components) {
        if (component == nullptr) continue;
        component->updateOverrideScope(2);
        if (component->m_componentType == TComponentInstance::kSessionConfig) continue;
        if (auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
            task != nullptr && !task->isReusable())
            task->updateOverrideScope(1);
    }
    for (TRepSessionExtension* extension : m_extensions)
        if (extension != nullptr) extension->updateOverrideScope(4);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr) instance->updateOverrideScope(4);
}

// Called for an attribute set on the session itself: the value counts as overridden at scope 1,
// and the session as needing a save.
void TSessionTask::attributeSet(TRepObjectAttr* node, uint32_t) {
    if (!QVASSERT(node != nullptr)) return;
    node->setOverrideScope(1);
    setModified(1);
}

// Tags 2 and 7 are retired: never written, skipped when met.
struct TSessionTask::Archive {
    // These numbers are the stored format, so a field keeps its number for good. A new field needs
    // one not used before, from 20 on. A reader that does not know a tag skips the field, so an
    // addition does not break it.
    enum : short {
        TAG_MAPPING_ID = 1,
        TAG_SORT_ORDER = 3,
        TAG_RESERVED4 = 4,
        TAG_PARTITIONED = 5,
        TAG_RESERVED6 = 6,
        TAG_FETCHED = 8,
        TAG_LAST_EXTENSION_ID = 9,
        TAG_COMPONENTS = 10,
        TAG_INSTANCES = 11,
        TAG_EXTENSIONS = 12,
        TAG_FILE_REFS = 13,
        TAG_LAST_PIPELINE_ID = 14,
        TAG_LAST_STAGE_ID = 15,
        TAG_LAST_INSTANCE_ID = 16,
        TAG_COMPONENT_TASKS = 17,
        TAG_INVALIDATE_REFS = 18,
        TAG_INVALIDATED = 19,
    };
};

// Writes the base class's block, then one block of tagged fields. The reader picks fields by tag,
// so their order within the block carries no meaning. Array counts are given up front and have to
// match the elements written after them. The flag m_bFetched travels along, so a session read back
// counts as complete if this one did.
void TSessionTask::serialize(QvArchive& ar) const {
    TRepTask::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(Archive::TAG_MAPPING_ID, m_mappingId);
    ar.writeUInt(Archive::TAG_SORT_ORDER, m_sortOrder);
    ar.writeUInt(Archive::TAG_RESERVED4, m_reserved4);
    ar.writeInt(Archive::TAG_PARTITIONED, m_bSessionPartitioned);
    ar.writeInt(Archive::TAG_RESERVED6, m_reserved6);
    ar.writeInt(Archive::TAG_FETCHED, m_bFetched);
    ar.writeUInt(Archive::TAG_LAST_INSTANCE_ID, m_lastSessWidgInstId);
    ar.writeUInt(Archive::TAG_LAST_EXTENSION_ID, m_lastExtensionId);
    ar.writeUInt(Archive::TAG_LAST_PIPELINE_ID, m_lastPipelineId);
    ar.writeUInt(Archive::TAG_LAST_STAGE_ID, m_lastStageId);
    const unsigned int components =
        ar.writeArrayBegin(Archive::TAG_COMPONENTS, static_cast<unsigned int>(m_components.size()));
    for (const TComponentInstance* component : m_components) ar.writeArrayElement(component);
    ar.writeArrayEnd(components);
    qvWriteArray(ar, Archive::TAG_INSTANCES, m_sessWidgetInstances);
    qvWriteArray(ar, Archive::TAG_EXTENSIONS, m_extensions);
    qvWriteArray(ar, Archive::TAG_FILE_REFS, m_fileRefs);
    if (ar.getSerRefObjects() != 0) {
        qvWriteArray(ar, Archive::TAG_COMPONENT_TASKS, m_componentTasks);
    } else {
        // The reader has the reusable tasks already; only the session's own travel with it.
        RWTValOrderedVector<TRepTask*> own(m_componentTasks.entries());
        for (TRepTask* task : m_componentTasks)
            if (task != nullptr && task->isReusable() == 0) own.append(task);
        qvWriteArray(ar, Archive::TAG_COMPONENT_TASKS, own);
    }
    if (m_invalidateRefs) qvWriteArray(ar, Archive::TAG_INVALIDATE_REFS, *m_invalidateRefs);
    ar.writeInt(Archive::TAG_INVALIDATED, m_bInvalidated);
    ar.writeObjectEnd();
}

// Rebuilds the session from the tagged fields, in whatever order they come. Fields that are absent
// keep the values the constructor gave them. Parts go in through the add methods, so that their
// pointers back to the session are set, and from then on the session owns them.
void TSessionTask::deserialize(QvArchive& ar, TObject* parent) {
    TRepTask::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // A missing begin marker fails the archive (as does a base block that failed before it), and
    // the loop below then reads nothing.
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        switch (tag) {
            case Archive::TAG_MAPPING_ID:
                m_mappingId = ar.readUInt();
                break;
            case Archive::TAG_SORT_ORDER:
                m_sortOrder = ar.readUInt();
                break;
            case Archive::TAG_RESERVED4:
                m_reserved4 = ar.readUInt();
                break;
            case Archive::TAG_PARTITIONED:
                m_bSessionPartitioned = ar.readInt();
                break;
            case Archive::TAG_RESERVED6:
                m_reserved6 = ar.readInt();
                break;
            case Archive::TAG_FETCHED:
                m_bFetched = ar.readInt();
                break;
            case Archive::TAG_LAST_INSTANCE_ID:
                m_lastSessWidgInstId = ar.readUInt();
                break;
            case Archive::TAG_LAST_EXTENSION_ID:
                m_lastExtensionId = ar.readUInt();
                break;
            case Archive::TAG_LAST_PIPELINE_ID:
                m_lastPipelineId = ar.readUInt();
                break;
            case Archive::TAG_LAST_STAGE_ID:
                m_lastStageId = ar.readUInt();
                break;
            case Archive::TAG_INVALIDATED:
                m_bInvalidated = ar.readInt();
                break;
            case Archive::TAG_COMPONENTS:
                qvReadOwnedArray<TComponentInstance>(ar, [this](TComponentInstance* component) {
                    // The component must know its session before it is added, so that addComponent
                    // sees it connected.
                    component->m_session = this;
                    addComponent(component);
                });
                break;
            case Archive::TAG_INSTANCES:
                qvReadOwnedArray<TSessWidgetInstance>(
                    ar, [this](TSessWidgetInstance* instance) { addSessWidgetInstance(instance); });
                break;
            case Archive::TAG_EXTENSIONS:
                qvReadOwnedArray<TRepSessionExtension>(
                    ar, [this](TRepSessionExtension* extension) { addExtension(extension); });
                break;
            case Archive::TAG_FILE_REFS:
                qvReadOwnedArray<TSessFileRef>(ar, [this](TSessFileRef* ref) { m_fileRefs.insert(ref); });
                break;
            case Archive::TAG_COMPONENT_TASKS:
                qvReadOwnedArray<TRepTask>(ar, [this](TRepTask* task) { m_componentTasks.append(task); });
                break;
            case Archive::TAG_INVALIDATE_REFS:
                // The list may be absent, as serialize allows for when it leaves the field out, so
                // it is made again before anything is inserted.
                if (!m_invalidateRefs)
                    m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
                qvReadOwnedArray<TInvalidateRef>(
                    ar, [this](TInvalidateRef* ref) { m_invalidateRefs->insert(ref); });
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    // The pointer is not archived; it is taken anew from the repository the session now belongs
    // to. From here on the fetch methods go to that cache manager if there is one.
    if (getRepository() != nullptr)
        m_pCacheManager = static_cast<TCacheManager*>(getRepository()->getCacheManager());
}

// The session takes ownership: its destructor deletes the extension. Adding under a TLookupScope
// makes the list longer than the count its index recorded, and the look-ups then go back to
// searching the list.
void TSessionTask::addExtension(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr)) return;
    extension->setSession(this);
    m_extensions.insert(extension);
}

// Takes ownership as addExtension does, and has the same effect on an index in use.
void TSessionTask::addSessWidgetInstance(TSessWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return;
    instance->setSessionTask(this);
    m_sessWidgetInstances.insert(instance);
}

// The first of each key in list order stays, as the searches without the index find it. Each
// map is built from its list at its first look-up, so that a pass pays only for the look-ups it
// makes: most ask for instances alone, and an index of every extension by three keys costs more
// than such a pass.
struct TSessionTask::LookupIndex {
    using InstanceMap = std::unordered_map<uint32_t, TSessWidgetInstance*>;
    using ExtensionMap = std::unordered_map<uint32_t, TRepSessionExtension*>;

    // References to the session's own lists, not copies, so an index must not outlive its session.
    const RWTPtrSortedVector<TRepSessionExtension>& extensionList;
    const RWTPtrSortedVector<TSessWidgetInstance>& instanceList;
    // Sizes at the time the index was made. The look-ups compare them with the present sizes and
    // ignore the index when they differ. An exchange that leaves the size equal, or a changed id,
    // is not noticed, so neither may happen while a scope is open.
    size_t extensionCount = 0;
    size_t instanceCount = 0;

    // Sources and targets do not serve as a qualifier; templates do unless the caller leaves them
    // out. The plain search and the map both use this test, which keeps their answers the same.
    static bool servesAsQualifier(uint32_t widgetType, int skipTemplates) {
        return widgetType != TRepSessionExtension::kSourceKind &&
               widgetType != TRepSessionExtension::kTargetKind &&
               (skipTemplates == 0 || widgetType != TRepSessionExtension::kTemplateKind);
    }
    // Packs two 32-bit ids into one key without loss: instance 2 and extension 3 give 2 * 2^32 + 3
    // = 8589934595. The cast has to come before the shift, because shifting a 32-bit value by 32
    // is undefined.
    static uint64_t key(uint32_t instanceId, uint32_t extensionId) {
        return (static_cast<uint64_t>(instanceId) << 32) | extensionId;
    }
    // The look-ups an index serves. Each is searched for its first questions and indexed only
    // once asked more often: a pass asking a handful (a chain of expressions has three extensions)
    // would otherwise pay for a map over every part, and its scattered nodes in the heap.
    enum Kind {
        kFirstOfInstance,
        kByInstanceAndId,
        kQualifiers,
        kQualifiersNoTemplates,
        kByExtensionId,
        kInstances,
        kKinds
    };
    static constexpr unsigned kSearchesBeforeIndex = 16;
    // True once the look-up of this kind should be answered from its index.
    bool indexes(Kind kind) const {
        // A map of instances already made, perhaps by an enclosing scope, costs nothing more and
        // is used at once. Otherwise calls count: the first 16 return false, the 17th raises the
        // counter to 17 and returns true, and later ones return true without counting further.
        // Since asking has this effect, the callers put it last in their conditions, after the
        // checks that may rule the index out.
        if (kind == kInstances && m_instances) return true;
        if (m_asked[kind] > kSearchesBeforeIndex) return true;
        return ++m_asked[kind] > kSearchesBeforeIndex;
    }
    LookupIndex(const RWTPtrSortedVector<TRepSessionExtension>& extensions,
                const RWTPtrSortedVector<TSessWidgetInstance>& widgetInstances)
        : extensionList(extensions),
          instanceList(widgetInstances),
          extensionCount(extensions.entries()),
          instanceCount(widgetInstances.entries()) {}

    // emplace leaves an existing key untouched, which is what makes the first extension of an
    // instance in list order win, as in the plain search. The other maps depend on the same
    // behaviour.
    const ExtensionMap& firstOfInstance() const {
        if (!m_firstOfInstance) {
            m_firstOfInstance.emplace();
            m_firstOfInstance->reserve(extensionCount);
            for (TRepSessionExtension* extension : extensionList)
                if (extension != nullptr)
                    m_firstOfInstance->emplace(extension->getSessWidgInstId(), extension);
        }
        return *m_firstOfInstance;
    }
    const std::unordered_map<uint64_t, TRepSessionExtension*>& byInstanceAndId() const {
        if (!m_byInstanceAndId) {
            m_byInstanceAndId.emplace();
            m_byInstanceAndId->reserve(extensionCount);
            for (TRepSessionExtension* extension : extensionList)
                if (extension != nullptr)
                    m_byInstanceAndId->emplace(key(extension->getSessWidgInstId(), extension->getExtnId()),
                                               extension);
        }
        return *m_byInstanceAndId;
    }
    // By extension id: the qualifier with custom transformations counted (0), or without them (1).
    const ExtensionMap& qualifiers(int skipTemplates) const {
        // skipTemplates picks the array element, so it has to be exactly 0 or 1;
        // getQualifierExtension reduces it to that.
        std::optional<ExtensionMap>& map = m_qualifiers[skipTemplates];
        if (!map) {
            map.emplace();
            for (TRepSessionExtension* extension : extensionList)
                if (extension != nullptr && servesAsQualifier(extension->getWidgetType(), skipTemplates))
                    map->emplace(extension->getExtnId(), extension);
        }
        return *map;
    }
    // Every extension by extension id, in list order within an id: the positions sorted by id.
    const std::vector<std::pair<uint32_t, uint32_t>>& byExtensionId() const {
        if (!m_byExtensionId) {
            m_byExtensionId.emplace();
            m_byExtensionId->reserve(extensionCount);
            // Ids 7, 3, 7 give the pairs (7,0), (3,1), (7,2), sorted to (3,1), (7,0), (7,2). Equal
            // ids thus stay in list order because the position is the second sort key. Null
            // entries are left out, but the positions still count them, as they must to index the
            // list itself.
            for (size_t i = 0; i < extensionCount; ++i)
                if (extensionList[i] != nullptr)
                    m_byExtensionId->emplace_back(extensionList[i]->getExtnId(), static_cast<uint32_t>(i));
            std::sort(m_byExtensionId->begin(), m_byExtensionId->end());
        }
        return *m_byExtensionId;
    }
    const InstanceMap& instances() const {
        if (!m_instances) {
            // Filled completely before it is stored as a map of const, since nested scopes may
            // share it from then on. The shared ownership keeps it alive for as long as one of
            // them uses it.
            auto made = std::make_shared<InstanceMap>();
            made->reserve(instanceCount);
            for (TSessWidgetInstance* instance : instanceList)
                if (instance != nullptr) made->emplace(instance->getInstanceId(), instance);
            m_instances = std::move(made);
        }
        return *m_instances;
    }
    // A scope nested in one over as many instances takes the enclosing scope's map of them, if
    // made: no pass under a scope adds or removes instances, so the map still holds.
    void shareInstancesOf(const LookupIndex* enclosing) {
        // Both scopes must look at the very same list, and at the same size. If the enclosing
        // scope has not made its map yet, a null pointer is taken over and this index makes its
        // own when needed.
        if (enclosing != nullptr && &enclosing->instanceList == &instanceList &&
            enclosing->instanceCount == instanceCount)
            m_instances = enclosing->m_instances;
    }

  private:
    // Mutable because the look-up methods are const while the counters and maps fill up as they
    // are asked. No lock guards them, so one index is for one thread at a time.
    mutable unsigned m_asked[kKinds] = {};
    mutable std::optional<ExtensionMap> m_firstOfInstance;
    mutable std::optional<std::unordered_map<uint64_t, TRepSessionExtension*>> m_byInstanceAndId;
    mutable std::optional<ExtensionMap> m_qualifiers[2];
    mutable std::optional<std::vector<std::pair<uint32_t, uint32_t>>> m_byExtensionId;
    mutable std::shared_ptr<const InstanceMap> m_instances;
};

// Switches the session's look-ups to a new index for the lifetime of the scope. The previous index
// is remembered before it is replaced, so scopes can nest; they have to end in reverse order, as
// objects on the stack do. Opening one is cheap, because the maps are made on demand.
TSessionTask::TLookupScope::TLookupScope(TSessionTask& session)
    : m_session(session),
      m_index(std::make_unique<LookupIndex>(session.m_extensions, session.m_sessWidgetInstances)),
      m_previous(session.m_lookupIndex) {
    m_index->shareInstancesOf(m_previous);
    session.m_lookupIndex = m_index.get();
}

// Puts the enclosing index back, or null for the outermost scope, before this scope's own index is
// freed with its members; the session is not left pointing at a freed index.
TSessionTask::TLookupScope::~TLookupScope() {
    m_session.m_lookupIndex = m_previous;
}

// Finds an extension by session instance and extension id; extension id 0 asks for the first one
// the instance has. A caller may pass another list to search. The index describes the session's
// own list, so another list, or a changed size, leads to the plain search below.
TRepSessionExtension* TSessionTask::getSessionExtension(
    uint32_t sessionInstanceId, uint32_t extensionId,
    const RWTPtrSortedVector<TRepSessionExtension>* list) const {
    QVASSERT(sessionInstanceId != 0);
    if (list == nullptr) list = &m_extensions;
    if (list == &m_extensions && m_lookupIndex != nullptr &&
        m_lookupIndex->extensionCount == list->entries() &&
        m_lookupIndex->indexes(extensionId == 0 ? LookupIndex::kFirstOfInstance
                                                : LookupIndex::kByInstanceAndId)) {
        if (extensionId == 0) {
            const auto& first = m_lookupIndex->firstOfInstance();
            auto found = first.find(sessionInstanceId);
            return found != first.end() ? found->second : nullptr;
        }
        const auto& byKey = m_lookupIndex->byInstanceAndId();
        auto found = byKey.find(LookupIndex::key(sessionInstanceId, extensionId));
        return found != byKey.end() ? found->second : nullptr;
    }
    for (TRepSessionExtension* extension : *list)
        if (extension != nullptr && extension->getSessWidgInstId() == sessionInstanceId &&
            (extensionId == 0 || extension->getExtnId() == extensionId))
            return extension;
    return nullptr;
}

// Appends the extensions with the given id to list, in list order. A null list is replaced by a
// new one, which the caller then has to delete; a given list keeps what it holds, and an extension
// already in it is asserted against.
void TSessionTask::getSessionExtensions(uint32_t extensionId,
                                        RWTValOrderedVector<TRepSessionExtension*>*& list,
                                        const RWTPtrSortedVector<TRepSessionExtension>* extensions) {
    if (list == nullptr) list = new RWTValOrderedVector<TRepSessionExtension*>(3);
    if (extensions == nullptr) extensions = &m_extensions;
    if (extensions == &m_extensions && m_lookupIndex != nullptr &&
        m_lookupIndex->extensionCount == extensions->entries() &&
        m_lookupIndex->indexes(LookupIndex::kByExtensionId)) {
        const auto& byId = m_lookupIndex->byExtensionId();
        // Position 0 is the smallest, so the search lands on the first pair of the id. For id 7 in
        // (3,1), (7,0), (7,2) it stops at (7,0), and the loop then takes positions 0 and 2. An id
        // that is absent stops the loop at once.
        auto at = std::lower_bound(byId.begin(), byId.end(), std::make_pair(extensionId, uint32_t{0}));
        for (; at != byId.end() && at->first == extensionId; ++at) {
            TRepSessionExtension* extension = (*extensions)[at->second];
            QVASSERT(!list->contains(extension));
            list->append(extension);
        }
        return;
    }
    for (TRepSessionExtension* extension : *extensions) {
        if (extension == nullptr || extension->getExtnId() != extensionId) continue;
        QVASSERT(!list->contains(extension));
        list->append(extension);
    }
}

TRepSessionExtension* TSessionTask::getQualifierExtension(uint32_t extnId, int skipTemplates) const {
    // Reduced to 0 or 1 because the index uses the value as an array position.
    skipTemplates = skipTemplates != 0 ? 1 : 0;
    if (m_lookupIndex != nullptr && m_lookupIndex->extensionCount == m_extensions.entries() &&
        m_lookupIndex->indexes(skipTemplates != 0 ? LookupIndex::kQualifiersNoTemplates
                                                  : LookupIndex::kQualifiers)) {
        const auto& qualifiers = m_lookupIndex->qualifiers(skipTemplates);
        auto found = qualifiers.find(extnId);
        return found != qualifiers.end() ? found->second : nullptr;
    }
    for (TRepSessionExtension* extension : m_extensions)
        if (extension != nullptr && extension->getExtnId() == extnId &&
            LookupIndex::servesAsQualifier(extension->getWidgetType(), skipTemplates))
            return extension;
    return nullptr;
}

// Looks up by the session's instance id and returns null when there is none. A pass that asks
// often gains from opening a TLookupScope around it.
TSessWidgetInstance* TSessionTask::getSessWidgetInstance(uint32_t instanceId) const {
    if (m_lookupIndex != nullptr && m_lookupIndex->instanceCount == m_sessWidgetInstances.entries() &&
        m_lookupIndex->indexes(LookupIndex::kInstances)) {
        const auto& instances = m_lookupIndex->instances();
        auto found = instances.find(instanceId);
        return found != instances.end() ? found->second : nullptr;
    }
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getInstanceId() == instanceId) return instance;
    return nullptr;
}

// Appends the object ids of the sources that feed a source qualifier. The first two kinds list
// their sources themselves and may give several; the next four have one source, found through the
// mapping. Null sources are skipped, and other widget types are asserted against. The ids are not
// checked for duplicates.
void TSessionTask::getSourcesForDSQ(RWTValOrderedVector<uint32_t>& ids, TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->getWidget() != nullptr)) return;
    switch (instance->getWidgetType()) {
        case kDSQType:
            if (auto* qualifier = dynamic_cast<TDataSrcQualInstance*>(instance);
                QVASSERT(qualifier != nullptr))
                for (const TSourceInstance* source : qualifier->getSourceInstances())
                    if (source != nullptr) ids.append(source->getObjectId());
            return;
        case kERPDSQType:
            if (auto* qualifier = dynamic_cast<TERPDSQInstance*>(instance); QVASSERT(qualifier != nullptr))
                for (const TSourceInstance* source : qualifier->getSourceInstances())
                    if (source != nullptr) ids.append(source->getObjectId());
            return;
        case kNormalizerType:
        case kXMLDSQType:
        case kMQDSQType:
        case kSDKDSQType: {
            TLoaderMapping* mapping = instance->getMapping();
            TWidgetInstance* source = mapping != nullptr ? mapping->getSourceFromAssociatedDSQInstance(
                                                               instance, instance->getWidgetType())
                                                         : nullptr;
            if (QVASSERT(source != nullptr)) ids.append(source->getObjectId());
            return;
        }
        default:
            qvassert(__FILE__, __LINE__);
    }
}

// Gives groupId to the nodes of a tree whose scope shares a bit with mask; the other nodes are
// still walked through. The siblings of the starting node are included, because its next pointer
// is followed as well.
void TSessionTask::assignGroupIds(TRepObjectAttr* tree, uint32_t groupId, uint32_t mask) {
    if (tree == nullptr) return;
    QVASSERT(groupId != 0);
    // An explicit stack: trees may be deep, and siblings long.
    std::vector<TRepObjectAttr*> pending{tree};
    while (!pending.empty()) {
        TRepObjectAttr* node = pending.back();
        pending.pop_back();
        if ((static_cast<uint32_t>(node->getAttrScope()) & mask) != 0) node->setPartitionId(groupId);
        // The sibling is pushed before the child so that the child comes off first. For A with
        // child B and sibling C the order is A, B, C.
        if (node->getNext() != nullptr) pending.push_back(node->getNext());
        if (node->getChild() != nullptr) pending.push_back(node->getChild());
    }
}

// Points each of the mapping's widget instances at the session instance that describes it.
// getTotalSourcePartitions follows this link from a source in the mapping back to the session, so
// it has to be set beforehand.
void TSessionTask::fixWidgetInstances() {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (QVASSERT(instance != nullptr) && QVASSERT(instance->getWidgetInstance() != nullptr))
            instance->getWidgetInstance()->setSessionAttrObject(instance);
}

namespace {

// A definition without groups still carries one stream of rows.
uint32_t sessGroupsOrOne(const TRepTable* definition) {
    const int groups = definition != nullptr ? definition->getGroupCount() : 0;
    return groups > 0 ? static_cast<uint32_t>(groups) : 1;
}

}  // namespace

// Sums, over the source qualifiers, the groups of their sources times the qualifier's partitions.
// A qualifier with 4 partitions that reads one source without groups and one with 3 groups adds (1
// + 3) * 4 = 16. Sources that cannot be resolved are asserted and left out. The back links are
// renewed first, since the walk depends on them.
uint32_t TSessionTask::getTotalSourcePartitions() {
    fixWidgetInstances();
    uint32_t total = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        TWidgetInstance* qualifier = instance != nullptr ? instance->getWidgetInstance() : nullptr;
        if (!QVASSERT(qualifier != nullptr)) continue;
        if (!qualifier->isDSQWidget() && !qualifier->isGeneratedDSQ()) continue;
        RWTValOrderedVector<uint32_t> sourceIds;
        getSourcesForDSQ(sourceIds, qualifier);
        uint32_t groups = 0;
        for (uint32_t sourceId : sourceIds) {
            TWidgetInstance* source =
                QVASSERT(m_mapping != nullptr) ? m_mapping->getWidgetInstance(sourceId) : nullptr;
            auto* sessSource = QVASSERT(source != nullptr)
                                   ? dynamic_cast<TSessWidgetInstance*>(source->getSessionAttrObject())
                                   : nullptr;
            TWidgetInstance* sourceInstance =
                QVASSERT(sessSource != nullptr) ? sessSource->getWidgetInstance() : nullptr;
            if (!QVASSERT(sourceInstance != nullptr) || !QVASSERT(sourceInstance->getWidget() != nullptr))
                continue;
            groups += sessGroupsOrOne(sourceInstance->getWidget());
        }
        total += groups * instance->getNumberOfPartitions();
    }
    return total;
}

// Sums partitions times groups over the targets: 2 partitions of a definition with 3 groups add 6.
// Targets are read straight from the session's instances, so the back links are not needed here.
uint32_t TSessionTask::getTotalTargetPartitions() const {
    uint32_t total = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance == nullptr || instance->getWidgetType() != kTargetType) continue;
        TWidgetInstance* target = instance->getWidgetInstance();
        if (!QVASSERT(target != nullptr)) continue;
        total += instance->getNumberOfPartitions() * sessGroupsOrOne(target->getWidget());
    }
    return total;
}

// Finds an instance by name without regard to case. The widget type must agree as well, so
// instances of different types may share a name. It searches the list directly, with or without a
// TLookupScope.
TSessWidgetInstance* TSessionTask::getSessWidgetInstance(const QvUString& name, uint32_t widgetType) const {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr && instance->getWidgetType() == widgetType &&
            instance->getInstanceName().equalsIgnoreCase(name) != 0)
            return instance;
    return nullptr;
}

uint32_t TSessionTask::getHighestSessWidgInstId(const RWTPtrSortedVector<TSessWidgetInstance>* list) const {
    if (list == nullptr) list = &m_sessWidgetInstances;
    uint32_t highest = 0;
    for (const TSessWidgetInstance* instance : *list)
        if (instance != nullptr && instance->getInstanceId() > highest) highest = instance->getInstanceId();
    return highest;
}

// Splits a "type:name" text at its first colon: "Abc: x:y" gives type text "Abc" and name "x:y",
// both stripped. Without a colon the whole text is the name, unstripped, with type 0. A type the
// repository does not know also gives 0, though typeText still receives it. An empty text leaves
// the outputs untouched, so callers have to initialise them.
void TSessionTask::parseNameType(const QvUString& text, QvUString& name, uint32_t& typeId,
                                 TRepositoryBase* repository, QvUString* typeText) {
    QVASSERT(repository != nullptr);
    if (text.isEmpty()) return;
    const size_t colon = text.find(u':');
    if (colon == QvUString::npos) {
        name = text;
        typeId = 0;
        return;
    }
    QvUString type = text.subString(0, colon);
    type.strip();
    name = text.subString(colon + 1);
    name.strip();
    typeId = 0;
    if (type.isEmpty()) return;
    const TRepObjectType* record = repository != nullptr ? repository->getObjectType(type) : nullptr;
    if (record != nullptr) typeId = record->getObjectType();
    if (typeText != nullptr) *typeText = type;
}

// Looks for a loaded connection by name, without regard to case. With a type given, the first
// match is taken. With type 0 the name must belong to one type: two matches of type 5 succeed with
// the later one, while one of type 5 and one of type 6 give -1. In that last case out is still
// set, so callers must go by the result.
int TSessionTask::findConnectionByName(const QvUString& name, uint32_t connectionType,
                                       TRepConnection*& out) const {
    out = nullptr;
    uint32_t lastType = 0;
    int types = 0;
    for (TRepConnection* connection : m_loadedConnections) {
        if (connection == nullptr || connection->getName().equalsIgnoreCase(name) == 0) continue;
        if (connectionType != 0) {
            if (connection->getObjectType() != connectionType) continue;
            out = connection;
            return 0;
        }
        out = connection;
        if (types == 0 || connection->getObjectType() != lastType) ++types;
        lastType = connection->getObjectType();
        // A second type makes the name ambiguous.
        if (types > 1) return -1;
    }
    return types == 1 ? 0 : -1;
}

// Resolves the connection an attribute's value names, first among the loaded ones and then through
// the cache manager. name receives the parsed name even when no connection is found, so that a
// caller can mention it. The result is borrowed and must not be deleted.
TRepConnection* TSessionTask::getConnectionFromAttr(TRepObjectAttr* attr, QvUString* name) {
    if (!QVASSERT(attr != nullptr) || attr->getAttrName().isEmpty()) return nullptr;
    QvUString parsed;
    uint32_t type = 0;
    parseNameType(attr->getAttrValue(), parsed, type, getRepository());
    if (parsed.isEmpty()) return nullptr;
    if (name != nullptr) *name = parsed;
    TRepConnection* found = nullptr;
    if (findConnectionByName(parsed, type, found) == 0) return found;
    if (m_pCacheManager != nullptr) {
        // The cache manager's connection stays the cache manager's: it is not loaded here.
        const unsigned id = m_pCacheManager->getConnectionId(parsed, type, 0);
        return id != 0 ? m_pCacheManager->getConnection(id, 0, 1, 1) : nullptr;
    }
    // A bare name that two types share names neither.
    return nullptr;
}

namespace {

// The two $ names are placeholders and not names of connections. The session's source and target
// connection attributes are collected separately, in getAllNonExtnAttrsReferringCnx.
bool sessNamesNoConnection(const QvUString& value) {
    return value.isEmpty() || value.equalsIgnoreCase(u"$Source") != 0 ||
           value.equalsIgnoreCase(u"$Target") != 0;
}

}  // namespace

// Adds at most one attribute of a widget's tree: the connection attribute of a lookup or a stored
// procedure, if it names an existing SQL connection. A lookup qualifies just when its source type
// attribute reads as 1. With changedOnly set, the attribute must carry override bit 4 or be
// modified.
void TSessionTask::getWidgetAttrsReferringCnx(std::vector<TRepObjectAttr*>& out, int changedOnly,
                                              uint32_t widgetType, TRepObjectAttr* tree) {
    if (tree == nullptr) return;
    uint32_t attrId = 0;
    if (widgetType == kLookupType) {
        TRepObjectAttr* sourceType = tree->find(kLookupSourceTypeAttr);
        if (!QVASSERT(sourceType != nullptr) || qvUToI(sourceType->getAttrValue().c_str()) != 1) return;
        attrId = kLookupConnectionAttr;
    } else if (widgetType == kStoredProcedureType) {
        attrId = kStoredProcedureConnectionAttr;
    } else {
        return;
    }
    TRepObjectAttr* attr = tree->find(attrId);
    if (!QVASSERT(attr != nullptr) || sessNamesNoConnection(attr->getAttrValue())) return;
    if (changedOnly != 0 && (attr->getOverrideScope() & 4) == 0 && attr->isModified() == 0) return;
    TRepConnection* connection = getConnectionFromAttr(attr);
    if (connection != nullptr && connection->isSQLConnectionType() != 0) out.push_back(attr);
}

// Collects the attributes that name SQL connections, outside the extensions: first those of the
// widget instances, then the session's own source and target connection. changedOnly narrows the
// widget attributes; the two session attributes are taken whether or not they changed.
void TSessionTask::getAllNonExtnAttrsReferringCnx(std::vector<TRepObjectAttr*>& out, int changedOnly) {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance != nullptr)
            getWidgetAttrsReferringCnx(out, changedOnly, instance->getWidgetType(),
                                       instance->getAttributeRoot(0));
    TRepObjectAttr* root = getAttributeRoot();
    for (uint32_t id : {kSourceConnectionAttr, kTargetConnectionAttr}) {
        TRepObjectAttr* attr = root != nullptr ? root->find(id) : nullptr;
        if (!QVASSERT(attr != nullptr)) continue;
        TRepConnection* connection = getConnectionFromAttr(attr);
        if (connection != nullptr && connection->isSQLConnectionType() != 0) out.push_back(attr);
    }
}

// Adds the connections behind those attributes to out, each one once. The set starts with what out
// already holds, so connections the caller collected before are not repeated, and new ones follow
// in the order found. The result is 0 in each case. The pointers are borrowed.
int TSessionTask::getAllNonExtensionConnections(std::vector<TRepConnection*>& out, int changedOnly) {
    std::vector<TRepObjectAttr*> attrs;
    getAllNonExtnAttrsReferringCnx(attrs, changedOnly);
    // A set beside the list: a session may name many connections.
    std::unordered_set<TRepConnection*> held(out.begin(), out.end());
    for (TRepObjectAttr* attr : attrs) {
        TRepConnection* connection = getConnectionFromAttr(attr);
        if (connection != nullptr && held.insert(connection).second) out.push_back(connection);
    }
    return 0;
}

// ---- session information ----

// Recorded as the plain object it is: a record claiming the repository object as its base would
// let a kind check pass an object that has none of that class's state.
QV_IMPLEMENT_SERIAL(TSessionInfo, TObject, 553)

namespace {
// Stored tags of this class, separate from the session's own numbering. As there, a number in use
// must keep its meaning, and unknown ones are skipped on reading.
enum : short {
    kSessInfoComponents = 1,
    kSessInfoInstances = 2,
    kSessInfoExtensions = 3,
    kSessInfoFileRefs = 4
};

// Writes a list under one tag. The count goes ahead of the elements, and null entries are written
// too so that it stays true; the reader drops them again.
template <class List>
void writeSessInfoElements(QvArchive& ar, short tag, const List& list) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
    for (const auto* element : list) ar.writeArrayElement(element);
    ar.writeArrayEnd(handle);
}

// Each element is claimed as the kind the list holds, else the read fails. The archive never
// reports more elements than its bytes can hold.
template <class T>
void readSessInfoElements(QvArchive& ar, RWTPtrSortedVector<T>& list) {
    const unsigned int n = ar.readArrayCount();
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
        if (T* element = ar.readOwnedObject<T>(T::staticRuntimeClass())) list.insert(element);
}
}  // namespace

TSessionInfo::TSessionInfo() = default;

// The lists own their elements, whether they were inserted by code or read from an archive, so a
// part must not belong to a session at the same time.
TSessionInfo::~TSessionInfo() {
    m_components.clearAndDestroy();
    m_extensions.clearAndDestroy();
    m_fileRefs.clearAndDestroy();
    m_sessWidgInsts.clearAndDestroy();
}

// The same layout as the session's archive: the base block, then tagged fields between a begin and
// an end marker. Empty lists are written as well.
void TSessionInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    writeSessInfoElements(ar, kSessInfoComponents, m_components);
    writeSessInfoElements(ar, kSessInfoInstances, m_sessWidgInsts);
    writeSessInfoElements(ar, kSessInfoExtensions, m_extensions);
    writeSessInfoElements(ar, kSessInfoFileRefs, m_fileRefs);
    ar.writeObjectEnd();
}

// Reads the lists back by tag, in whatever order they come, and adds to what the lists already
// hold. Unlike the session's deserialize, it sets no back pointers, because these parts have no
// session here.
void TSessionInfo::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // A missing begin marker fails the archive (as does a base block that failed before it), and
    // the loop below then reads nothing.
    (void)ar.readObjectBegin();  // the archive keeps the failure; the root read reports it
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        switch (tag) {
            case kSessInfoComponents:
                readSessInfoElements(ar, m_components);
                break;
            case kSessInfoInstances:
                readSessInfoElements(ar, m_sessWidgInsts);
                break;
            case kSessInfoExtensions:
                readSessInfoElements(ar, m_extensions);
                break;
            case kSessInfoFileRefs:
                readSessInfoElements(ar, m_fileRefs);
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// Gives the object its cache id once: later calls change nothing, even with another key. The key
// is copied, so the caller's may go away, and the copy is then tied to the cache. The cache itself
// is not owned.
void TSessionInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* key) {
    if (m_pCacheId) return;
    if (!QVASSERT(cache != nullptr && key != nullptr)) return;
    m_pCacheId = std::make_unique<TRepCacheId>(*key);
    m_pCacheId->setRepCache(cache);
}
