/*
 * Runs the life of one session inside a workflow: its components and extensions, archive form,
 * fetches, run log, ids and override marks. Much of the code turns on whose task a component
 * refers to: a reusable one is the folder's, one the session also holds is the session's, and only
 * the rest are the instance's to free. A run log needs logStart, then setSessionRunLog, then
 * logEnd. Three further classes archive stored overrides, an extension's summary and a session's
 * resource summary in the same tagged block form.
 */
#include "reposit/session_instances/tsesinst.h"

#include <algorithm>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/tworkflow.h"

QV_IMPLEMENT_SERIAL(TSessionInstance, TTaskInstance, 547)
QV_IMPLEMENT_SERIAL(TSessionInstanceInfo, TObject, 555)
QV_IMPLEMENT_SERIAL(TExtensionInfo, TRepositObject, 556)
QV_IMPLEMENT_SERIAL(TSessInstResource, TObject, 326)

namespace {

// TSessionInstance and TSessionInstanceInfo share the first two tags, so both archive their lists
// in the same form; the third appears only in TSessionInstance's block.
enum : short { kSesinstComponentsTag = 1, kSesinstExtensionsTag = 2, kSesinstFetchedTag = 3 };
enum : uint32_t { kSesinstSessionDependency = 2048, kSesinstConnectionDependency = 8192 };

template <class List>
void sesinstWriteElements(QvArchive& ar, short tag, const List& list) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
    for (const auto* element : list) ar.writeArrayElement(element);
    ar.writeArrayEnd(handle);
}

// Each element is claimed as the kind the list holds, else the read fails; the archive never
// reports more elements than its bytes can hold.
template <class T, class List>
void sesinstReadElements(QvArchive& ar, List& list) {
    const unsigned int n = ar.readArrayCount();
    // A null object is left out, so deserialize can later walk the list without testing its
    // elements. Elements are added to what the list already holds: reading into an object that is
    // not empty extends it.
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
        if (T* element = ar.readOwnedObject<T>(T::staticRuntimeClass())) list.insert(element);
}

// An override: modified, or carrying one of the scope bits.
int sesinstIsOverride(const TComponentInstance* component, uint32_t scopeMask, int modifiedCounts) {
    // modifiedCounts decides whether a change not yet recorded as an override is enough. A
    // modified component with no matching scope bit gives 1 when modifiedCounts is 1 and 0 when it
    // is 0; a matching bit gives 1 either way.
    return (modifiedCounts && component->isModified() != 0) || (component->m_overrideScope & scopeMask) != 0
               ? 1
               : 0;
}

}  // namespace

// ---- construction and ownership ----

TSessionInstance::TSessionInstance() : m_components(5), m_extensions(5) {
    m_objectType = kSessionTaskType;
    m_taskVersion = 0;
}

TSessionInstance::~TSessionInstance() {
    // cleanUpComponents finds the tasks through the components, so it has to run while they still
    // exist. It also asks the session which tasks are the session's own.
    cleanUpComponents();
    m_components.clearAndDestroy();
    m_extensions.clearAndDestroy();
}

TSessionTask* TSessionInstance::getSession() const {
    return dynamic_cast<TSessionTask*>(m_task);
}

void TSessionInstance::adoptSession(TSessionTask* session) {
    setTask(session);
    m_ownsTask = session != nullptr;
}

void TSessionInstance::leaveTask(TRepTask* previous, TRepTask* next) {
    auto* from = dynamic_cast<TSessionTask*>(previous);
    auto* to = dynamic_cast<TSessionTask*>(next);
    // The extensions' references may point at connections only the owned session keeps alive.
    if (from != nullptr && to != nullptr) to->shareConnectionsOf(from);
    // Only extensions that pointed at the session being left are moved; one bound to another
    // session stays as it is. When next is no session, to is null, and the link is cleared rather
    // than left on the old session.
    for (TRepSessionExtension* extension : m_extensions)
        if (extension != nullptr && extension->getSession() == from) extension->setSession(to);
    for (TComponentInstance* component : m_components)
        if (component != nullptr) QVASSERT(component->moveToSession(from, to) == 1);
}

void TSessionInstance::addExtension(TRepSessionExtension* extension) {
    if (!QVASSERT(extension != nullptr)) return;
    extension->setSessionInstance(this);
    m_extensions.insert(extension);
}

void TSessionInstance::addComponent(TComponentInstance* component) {
    if (!QVASSERT(component != nullptr)) return;
    component->m_sessionInstance = this;
    m_components.insert(component);
}

// Decides by exclusion: no task, then the folder's, then the session's, found through its
// components and the tasks it holds. A task that none of these claims is the instance's. Without a
// session nobody else can claim a task that is not reusable, so the answer is 1. cleanUpComponents
// and releaseOwnTasks rely on this so as not to delete what the session or the folder still uses.
int TSessionInstance::isComponentOwnedByInst(const TRepTask* task) const {
    if (task == nullptr) return 0;
    // A reusable task belongs to its folder, whoever refers to it.
    if (task->isReusable() != 0) return 0;
    TSessionTask* session = getSession();
    if (session == nullptr) return 1;
    for (const TComponentInstance* component : session->getComponents())
        if (component != nullptr && component->isSessionConfig() == 0 && component->getRefObject() == task)
            return 0;
    // The tasks the session fetched for itself are the session's to free.
    for (const TRepTask* held : session->getComponentTasks())
        if (held == task) return 0;
    return 1;
}

void TSessionInstance::cleanUpComponents() {
    if (m_components.isEmpty()) return;
    // Tasks are gathered first and deleted after the loop. Two components may refer to one task:
    // deleting at once would make the second look into freed memory, and the search keeps the task
    // from being listed twice. The components still hold their pointers afterwards, so these must
    // not be followed again; the destructor destroys the components right after.
    std::vector<TRepTask*> owned;
    owned.reserve(5);
    for (const TComponentInstance* component : m_components) {
        if (component == nullptr || component->isSessionConfig() != 0) continue;
        auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
        if (task == nullptr || isComponentOwnedByInst(task) == 0) continue;
        // A handful of components at most: a linear look-up is the cheapest.
        if (std::find(owned.begin(), owned.end(), task) == owned.end()) owned.push_back(task);
    }
    for (TRepTask* task : owned) delete task;
}

// Hands the components' tasks to the caller. Each reference is cleared once its address is in
// tasks, so cleanUpComponents finds nothing left to free. One set can serve several calls: a task
// already in it is not added again, but the reference to it is cleared all the same.
void TSessionInstance::appendTaskSet(RWTValSortedVector<unsigned long>& tasks) {
    for (TComponentInstance* component : m_components) {
        if (component == nullptr || component->getObjectType() == TComponentInstance::kSessionConfigType)
            continue;
        TRepositObject* task = component->getRefObject();
        if (task == nullptr) continue;
        const auto address = reinterpret_cast<unsigned long>(task);
        if (!tasks.contains(address)) tasks.insert(address);
        component->setRefObject(nullptr);
    }
}

void TSessionInstance::claimCarriedTasks(QvArchive& ar, std::vector<TRepTask*>& copies) {
    for (TComponentInstance* component : m_components) {
        auto* runs = dynamic_cast<TComponentTaskInstance*>(component);
        TRepTask* task = runs != nullptr ? runs->getTask() : nullptr;
        // claimMet is asked about each task found, reusable or not, and a task it answers with 0
        // is passed over. Of the others only the reusable ones are listed in copies.
        if (task == nullptr || ar.claimMet(task) == 0) continue;
        if (task->isReusable() != 0) copies.push_back(task);
    }
}

void TSessionInstance::runFolderTasks(const std::unordered_set<const TRepositObject*>& copies,
                                      const std::function<TRepTask*(const TRepTask&)>& folderTask) {
    for (TComponentInstance* component : m_components) {
        auto* runs = dynamic_cast<TComponentTaskInstance*>(component);
        const TRepTask* copy = runs != nullptr ? runs->getTask() : nullptr;
        // folderTask is given the copy it finds a replacement for, so the copies must still be
        // alive here. They can be freed only after this has run for each instance that refers to
        // them.
        if (copy == nullptr || copies.count(copy) == 0) continue;
        (void)runs->runsFolderTask(folderTask(*copy));
    }
}

// ---- archive ----

void TSessionInstance::serialize(QvArchive& ar) const {
    TTaskInstance::serialize(ar);
    ar.writeObjectBegin();
    ar.writeInt(kSesinstFetchedTag, m_bFetched);
    sesinstWriteElements(ar, kSesinstComponentsTag, m_components);
    sesinstWriteElements(ar, kSesinstExtensionsTag, m_extensions);
    ar.writeObjectEnd();
}

void TSessionInstance::deserialize(QvArchive& ar, TObject* parent) {
    TTaskInstance::deserialize(ar, parent);
    if (ar.isFailed()) return;
    QVASSERT(ar.isLoading());
    // A missing begin marker fails the archive: nothing of this block is read then.
    if (ar.readObjectBegin() != 0) return;
    short tag = 0;
    // Fields are told apart by tag, not by place, so the order in which they were written does not
    // matter, and an unknown tag is skipped.
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        switch (tag) {
            case kSesinstComponentsTag:
                sesinstReadElements<TComponentInstance>(ar, m_components);
                break;
            case kSesinstExtensionsTag:
                sesinstReadElements<TRepSessionExtension>(ar, m_extensions);
                break;
            case kSesinstFetchedTag:
                m_bFetched = ar.readInt();
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    if (ar.isFailed()) return;
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
    // The links from the parts to the instance and session are rebuilt once the whole block is
    // read. The session comes from the base part; when there is none, the parts keep the session
    // link they have. A failed read returns above, before the links are set.
    TSessionTask* session = getSession();
    for (TComponentInstance* component : m_components) {
        component->m_sessionInstance = this;
        if (session != nullptr) component->m_session = session;
    }
    for (TRepSessionExtension* extension : m_extensions) {
        extension->setSessionInstance(this);
        if (session != nullptr) extension->setSession(session);
    }
}

// ---- fetching ----

int TSessionInstance::deepFetch() {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(m_workflow != nullptr && repository != nullptr)) return -1;
    // The two kinds of fetch exclude each other: after a successful shallowFetch this one refuses,
    // and shallowFetch refuses after this one has succeeded. A second deep fetch is answered with
    // 0 without going to the repository.
    if (!QVASSERT(m_bShallowFetched == 0)) return -1;
    if (m_bFetched != 0) return 0;
    TSessionInstance* self = this;
    const int result = repository->fetchSessionInstance(
        m_workflow->getSubjectId(0), m_workflow->getObjectId(), m_workflow->getPersistentVersionNumber(0),
        m_workflow->getChildMaxLastSaved(m_workflow->getParentRefTime()), m_instanceId, self, nullptr);
    QVASSERT(self == this);
    if (result == 0) m_bFetched = 1;
    // The fetch may have brought in components whose tasks have not been told of the lock. Setting
    // it again makes setParentLocked pass it on to them; this is done whatever the result.
    if (isLocked() != 0 || isParentLocked() != 0) setParentLocked(1);
    return result;
}

int TSessionInstance::shallowFetch() {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(m_workflow != nullptr && repository != nullptr)) return -1;
    if (!QVASSERT(m_bFetched == 0)) return -1;
    // The fetch is to fill this very object, and the assertion below checks that it put no other
    // in its place. Unlike in deepFetch, a repeated call goes to the repository again, since
    // m_bShallowFetched is not tested.
    TSessionInstance* self = this;
    const int result = repository->shallowFetchSessionInstance(
        m_workflow->getSubjectId(0), m_workflow->getObjectId(), m_workflow->getPersistentVersionNumber(0),
        m_workflow->getChildMaxLastSaved(m_workflow->getParentRefTime()), m_instanceId, self, nullptr);
    QVASSERT(self == this);
    if (result == 0) m_bShallowFetched = 1;
    return result;
}

// ---- the session run log ----

int TSessionInstance::logStart(const TWorkletInstance* parentWorklet,
                               const RWTValOrderedVector<TTaskInstance*>* predecessors,
                               const QvDate& startTime, TTaskRunContext& context, unsigned runStatus,
                               unsigned runMode, unsigned serverId, const QvUString& serverName) {
    if (TTaskInstance::logStart(parentWorklet, predecessors, startTime, context, runStatus, runMode, serverId,
                                serverName) != 0)
        return -1;
    // A new log replaces that of an earlier run. It is made only after the base step has
    // succeeded, and its subject id comes from m_runLog, or is 0 when there is no such log.
    m_sessRunLog = std::make_unique<TRepSessTaskLog>();
    m_sessRunLog->setWorkflowId(context.workflowId);
    m_sessRunLog->setWorkflowRunId(context.workflowRunId);
    m_sessRunLog->setSubjectId(m_runLog != nullptr ? m_runLog->getSubjectId() : 0);
    m_sessRunLog->setWorkletRunId(context.workletRunId);
    m_sessRunLog->setTaskInstId(m_instanceId);
    return 0;
}

void TSessionInstance::setSessionRunLog(const QvUString& mappingName, unsigned& mappingVersion,
                                        unsigned srcSuccessRows, unsigned srcFailedRows,
                                        unsigned targSuccessRows, unsigned targFailedRows,
                                        unsigned totalTransErrors, unsigned firstErrorCode,
                                        const QvUString& firstError, const QvUString& logFile,
                                        unsigned codePageId) {
    // There is no log to fill before a successful logStart. The figures are only gathered here;
    // logEnd hands the log to the repository, so they must be set before it.
    if (m_sessRunLog == nullptr) return;
    m_sessRunLog->setMappingName(mappingName);
    m_sessRunLog->setLogFile(logFile);
    m_sessRunLog->setCodePageId(codePageId);
    m_sessRunLog->setSrcSuccessRows(srcSuccessRows);
    m_sessRunLog->setSrcFailedRows(srcFailedRows);
    m_sessRunLog->setTargSuccessRows(targSuccessRows);
    m_sessRunLog->setTargFailedRows(targFailedRows);
    m_sessRunLog->setTotalTransErrors(totalTransErrors);
    m_sessRunLog->setFirstErrorCode(firstErrorCode);
    m_sessRunLog->setFirstError(firstError);
    m_sessRunLog->setMappingVersion(mappingVersion);
}

int TSessionInstance::logEnd(unsigned runStatus, unsigned errorCode, const QvUString& errorText,
                             const QvDate& endTime) {
    // The base step runs first, even when there is no session log: the result is then -1 although
    // the base step has been carried out.
    if (TTaskInstance::logEnd(runStatus, errorCode, errorText, endTime) != 0 || m_sessRunLog == nullptr)
        return -1;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    return repository->logSessionEnd(m_sessRunLog.get());
}

// ---- propagation ----

TRepTask* TSessionInstance::overridingComponentTask(const TComponentInstance* component, uint32_t scopeMask,
                                                    int modifiedCounts) const {
    // Picks the one kind of task the propagating methods below may write to: not reusable, and
    // referred to by an overriding component that is not the session configuration. A reusable
    // task belongs to the folder, so a value pushed into it from here would reach beyond this
    // instance. Null tells the caller to leave the component alone.
    if (component == nullptr || component->getObjectType() == TComponentInstance::kSessionConfigType)
        return nullptr;
    auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
    if (task == nullptr || sesinstIsOverride(component, scopeMask, modifiedCounts) == 0) return nullptr;
    return task->isReusable() != 0 ? nullptr : task;
}

// A changed component counts even when its override is not yet recorded, hence the 1 below. The
// task is given the values itself and is then asked to pass them on.
void TSessionInstance::propagateParentID(uint32_t id, uint32_t version, int flag) {
    for (const TComponentInstance* component : m_components)
        if (TRepTask* task =
                overridingComponentTask(component, TComponentInstance::kOverriddenInInstance, 1)) {
            task->setParentId(id);
            task->setParentVersion(version);
            task->propagateParentID(id, version, flag);
        }
}

void TSessionInstance::propagateRefTime(uint32_t time) {
    for (const TComponentInstance* component : m_components)
        if (TRepTask* task =
                overridingComponentTask(component, TComponentInstance::kOverriddenInInstance, 1)) {
            task->setUTCRefTime(time, 0);
            task->propagateRefTime(time);
        }
}

void TSessionInstance::setParentLocked(int locked) {
    TRepositObject::setParentLocked(locked);
    for (const TComponentInstance* component : m_components)
        if (TRepTask* task = overridingComponentTask(component, TComponentInstance::kOverriddenInInstance, 1))
            task->setParentLocked(locked);
}

void TSessionInstance::updateLastSavedTime(const QvUString& lastSaved) {
    for (const TComponentInstance* component : m_components)
        if (TRepTask* task = overridingComponentTask(component, TComponentInstance::kOverriddenInInstance, 1))
            task->setLastSaved(lastSaved);
}

void TSessionInstance::setVersionNumber(uint32_t version, int flag) {
    // A component changed but not yet recorded as an override keeps following the session's task.
    for (TComponentInstance* component : m_components)
        if (TRepTask* task =
                overridingComponentTask(component, TComponentInstance::kOverriddenInInstance, 0)) {
            task->setVersionNumber(version, flag);
            // The version is read back from the task rather than taken from the argument, so the
            // component names the version the task really reports.
            component->m_refObjectVersion = task->getVersionNumber(0);
        }
}

// ---- status, repository, ids ----

void TSessionInstance::changeStatus() {
    TTaskInstance::changeStatus();
    for (TRepSessionExtension* extension : m_extensions) {
        if (!QVASSERT(extension->getCnxRefs() != nullptr && extension->getPartitions() != nullptr)) continue;
        TRepObjectAttr::changeAttrStatus(extension->getAttributeRoot(0));
        for (TRepCnxRef* reference : *extension->getCnxRefs())
            if (reference != nullptr) TRepObjectAttr::changeAttrStatus(reference->getOwnAttributeRoot());
        // Partitions have attributes and connection references of their own beside those of the
        // extension, so both levels are walked.
        for (TExtnPartition* partition : *extension->getPartitions()) {
            if (partition == nullptr) continue;
            TRepObjectAttr::changeAttrStatus(partition->getAttributeRoot(0));
            if (partition->getCnxRefs() != nullptr)
                for (TRepCnxRef* reference : *partition->getCnxRefs())
                    if (reference != nullptr)
                        TRepObjectAttr::changeAttrStatus(reference->getOwnAttributeRoot());
        }
    }
    for (TComponentInstance* component : m_components) {
        TRepObjectAttr::changeAttrStatus(component->m_attributeRoot);
        // The component's attributes were handled above in any case, but a task's status is
        // cleared only when the task is not reusable; the folder's tasks keep theirs.
        if (component->isSessionConfig() != 0) continue;
        auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
        if (task != nullptr && task->isReusable() == 0) task->clearStatus();
    }
}

void TSessionInstance::changeReposit(TRepositoryBase* repository) {
    TTaskInstance::changeReposit(repository);
    for (TComponentInstance* component : m_components) component->changeReposit(repository);
    for (TRepSessionExtension* extension : m_extensions) extension->changeReposit(repository);
}

int TSessionInstance::countIds(TRepositObject* source, TDeepCopy* copy, int unused, int addShift,
                               int removeShift) {
    if (!QVASSERT(copy != nullptr)) return 0;
    if (TTaskInstance::countIds(source, copy, unused, addShift, removeShift) == 0) return 0;
    // The components' counts do not decide the instance's, as for the session's own parts.
    for (TComponentInstance* component : m_components) (void)component->countIds(source, copy, 0, 0, 0);
    return 1;
}

int TSessionInstance::setIds(TDeepCopy* copy, uint32_t flags) {
    if (TTaskInstance::setIds(copy, flags) == 0) return 0;
    if (!QVASSERT(copy != nullptr)) return 0;
    for (TComponentInstance* component : m_components) {
        // An overriding component is renumbered by the engine. Any other only follows the object
        // it refers to, by taking that object's id as it is now, so the object must have its new
        // id before this runs. If it has gone from 12 to 40 by then, m_refObjectId becomes 40.
        if (sesinstIsOverride(component, TComponentInstance::kOverriddenInInstance, 1) != 0) {
            if (copy->setIds(component, flags) == 0) return 0;
        } else if (TRepositObject* referred = component->getRefObject()) {
            component->m_refObjectId = referred->getObjectId();
        }
    }
    for (TRepSessionExtension* extension : m_extensions)
        if (copy->setIds(extension, flags) == 0) return 0;
    return 1;
}

int TSessionInstance::assignIds(TCacheManager* cache) {
    if (TTaskInstance::assignIds(cache) != 0) return -1;
    for (TComponentInstance* component : m_components)
        if (component->assignIds(cache) != 0) return -1;
    return 0;
}

namespace {
// The task of the instance's own that an overriding component runs, or null for none, the
// session's or one of the folder's.
TRepTask* ownTaskOf(const TComponentInstance* component) {
    // Stricter than overridingComponentTask: the override must be recorded in the scope, as a
    // change alone does not count, and a deleted task is passed over.
    const auto* runs = dynamic_cast<const TComponentTaskInstance*>(component);
    if (runs == nullptr || (runs->getOverrideScope() & TComponentInstance::kOverriddenInInstance) == 0)
        return nullptr;
    TRepTask* task = runs->getTask();
    return task != nullptr && task->isReusable() == 0 && !task->isDeleted() ? task : nullptr;
}
}  // namespace

int TSessionInstance::assignOwnTaskIds(TCacheManager* cache) {
    for (TComponentInstance* component : m_components) {
        TRepTask* task = ownTaskOf(component);
        if (task == nullptr || task->getTaskId() != 0) continue;
        // A task without a repository is given the instance's before ids are drawn. Tasks that
        // already have an id were passed over above, so a call repeated after a failure does not
        // number them again.
        if (task->getRepository() == nullptr) task->changeReposit(getRepository());
        if (component->assignIds(cache) != 0) return -1;
    }
    return 0;
}

void TSessionInstance::releaseOwnTasks() {
    std::vector<TRepTask*> owned;
    for (TComponentInstance* component : m_components) {
        TRepTask* task = ownTaskOf(component);
        if (task == nullptr || isComponentOwnedByInst(task) == 0) continue;
        // The instance lives on after this, so the reference is cleared before its task is
        // deleted; left in place, it would be followed again by cleanUpComponents in the
        // destructor. Deleting waits until after the loop because two components may share one
        // task.
        component->setRefObject(nullptr);
        // A handful of components at most: a linear look-up is the cheapest.
        if (std::find(owned.begin(), owned.end(), task) == owned.end()) owned.push_back(task);
    }
    for (TRepTask* task : owned) delete task;
}

void TSessionInstance::updateOverrideScope(uint32_t) {
    // The argument is ignored: the instance passes on its own scope, the same 2 that attributeSet
    // gives a node. A component is updated only when m_reserved5 carries the instance bit, an
    // extension in every case.
    TTaskInstance::updateOverrideScope(2);
    for (TComponentInstance* component : m_components)
        if ((component->m_reserved5 & TComponentInstance::kOverriddenInInstance) != 0)
            component->updateOverrideScope(TComponentInstance::kOverriddenInInstance);
    for (TRepSessionExtension* extension : m_extensions)
        extension->updateOverrideScope(TComponentInstance::kOverriddenInInstance);
}

void TSessionInstance::attributeSet(TRepObjectAttr* node, uint32_t) {
    if (!QVASSERT(node != nullptr)) return;
    // The scope the instance gives the changes of its own tree.
    node->setOverrideScope(2);
    // The scope just set is what getAllNonExtensionConnections tests to tell the instance's values
    // from the session's. The change must also mark the instance itself and, when there is one,
    // its workflow.
    markOverridden();
}

void TSessionInstance::markOverridden() {
    setModified(1);
    if (m_workflow != nullptr) m_workflow->setModified(1);
}

// ---- dependents ----

int TSessionInstance::getDependents(TDepedencycollector* collector) {
    TSessionTask* session = getSession();
    if (!QVASSERT(collector != nullptr && session != nullptr)) return 1;
    collector->addChild(session, kSesinstSessionDependency);
    const int savedScope = collector->getScope();
    collector->setScope(4);
    // The filter selects which branches are walked. With 8192 alone the components are skipped and
    // the extensions and connections visited; with 4 or 8 alone it is the reverse. The scope of 4
    // holds for these children only and is put back at the end, since the caller goes on using the
    // collector.
    const uint32_t filter = collector->getFilter();
    if ((filter & (4 | 8)) != 0)
        for (TComponentInstance* component : m_components) component->getDependents(collector);
    if ((filter & kSesinstConnectionDependency) != 0) {
        for (TRepSessionExtension* extension : m_extensions) extension->getDependents(collector);
        std::vector<TRepConnection*> connections;
        connections.reserve(10);
        // Fails only without a session, which was checked above.
        (void)getAllNonExtensionConnections(connections);
        for (TRepConnection* connection : connections)
            collector->addChild(connection, kSesinstConnectionDependency);
    }
    collector->setScope(savedScope);
    return 1;
}

int TSessionInstance::getAllNonExtensionConnections(std::vector<TRepConnection*>& out) {
    TSessionTask* session = getSession();
    if (!QVASSERT(session != nullptr)) return -1;
    TRepObjectAttr* root = getAttributeRoot();
    // An instance given no values of its own has no tree until one is set: it uses the session's.
    if (root == nullptr) return 0;
    for (uint32_t id : {TSessionTask::kSourceConnectionAttr, TSessionTask::kTargetConnectionAttr}) {
        TRepObjectAttr* attr = root->find(id);
        if (!QVASSERT(attr != nullptr)) continue;
        // Only a value set on the instance is the instance's own.
        if ((attr->getOverrideScope() & 2) == 0 && attr->isModified() == 0) continue;
        // The session turns the attribute into a connection. Only SQL connections are taken, and
        // each once: source and target set to the same connection give one entry, and one the
        // caller already had in out is not added again.
        TRepConnection* connection = session->getConnectionFromAttr(attr);
        if (connection != nullptr && connection->isSQLConnectionType() != 0 &&
            std::find(out.begin(), out.end(), connection) == out.end())
            out.push_back(connection);
    }
    return 0;
}

// ---- stored overrides ----

TSessionInstanceInfo::TSessionInstanceInfo() = default;

TSessionInstanceInfo::~TSessionInstanceInfo() {
    m_components.clearAndDestroy();
    m_extensions.clearAndDestroy();
}

void TSessionInstanceInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    sesinstWriteElements(ar, kSesinstComponentsTag, m_components);
    sesinstWriteElements(ar, kSesinstExtensionsTag, m_extensions);
    ar.writeObjectEnd();
}

void TSessionInstanceInfo::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    if (ar.isFailed()) return;
    QVASSERT(ar.isLoading());
    // A missing begin marker fails the archive: nothing of this block is read then.
    if (ar.readObjectBegin() != 0) return;
    short tag = 0;
    // Reading sets no link to an instance, unlike TSessionInstance's deserialize. Code that moves
    // these parts into an instance has to set it, as addComponent and addExtension do.
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        if (tag == kSesinstComponentsTag)
            sesinstReadElements<TComponentInstance>(ar, m_components);
        else if (tag == kSesinstExtensionsTag)
            sesinstReadElements<TRepSessionExtension>(ar, m_extensions);
        else
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- extension summaries ----

void TExtensionInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    // Tags 1 to 6 must agree with the cases in deserialize: a number changed on one side only
    // would send the value to another member or to skipField. Tag 5 is an array of plain numbers
    // with its count in front.
    ar.writeUInt(1, m_extnType);
    ar.writeUInt(2, m_extnSubType);
    ar.writeUInt(3, m_extnId);
    ar.writeUInt(4, m_sessWidgInstId);
    const unsigned int handle = ar.writeArrayBegin(5, static_cast<unsigned int>(m_partitionIds.entries()));
    for (size_t i = 0; i < m_partitionIds.entries(); ++i) ar.writeArrayUInt(m_partitionIds[i]);
    ar.writeArrayEnd(handle);
    ar.writeUInt(6, m_widgetType);
    ar.writeObjectEnd();
}

void TExtensionInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    if (ar.isFailed()) return;
    QVASSERT(ar.isLoading());
    // A missing begin marker fails the archive: nothing of this block is read then.
    if (ar.readObjectBegin() != 0) return;
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        switch (tag) {
            case 1:
                m_extnType = ar.readUInt();
                break;
            case 2:
                m_extnSubType = ar.readUInt();
                break;
            case 3:
                m_extnId = ar.readUInt();
                break;
            case 4:
                m_sessWidgInstId = ar.readUInt();
                break;
            case 5: {
                const unsigned int n = ar.readArrayCount();
                for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
                    const unsigned int id = ar.readUInt();
                    // A number read as the archive fails is no real id, so the state is tested
                    // again before it is kept. The loop then stops at the same failure.
                    if (!ar.isFailed()) m_partitionIds.append(id);
                }
                break;
            }
            case 6:
                m_widgetType = ar.readUInt();
                break;
            default:
                (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}

// ---- resource summary ----

TSessInstResource::TSessInstResource() = default;

TSessInstResource::TSessInstResource(TSessionInstance* instance) {
    TSessionTask* session = instance != nullptr ? instance->getSession() : nullptr;
    // Without an instance or its session the summary keeps its default members and holds no
    // records.
    if (!QVASSERT(instance != nullptr && session != nullptr)) return;
    m_instanceId = instance->getObjectId();
    uint64_t dtm = 0;
    QVASSERT(instance->getNumeric64Property(TSessionInstance::kDTMAttr, 0, dtm, 0) == 0);
    m_dtmValue = QvUString::format(u"%llu", static_cast<unsigned long long>(dtm));
    // A failed fetch reports itself on the repository; the summary keeps the records it can read.
    if (session->isFetched() == 0) (void)session->deepFetch(0);
    // The list is walked after the fetch, which may just have filled it. The records made here
    // belong to m_widgInstResources, and the destructor frees them.
    for (TSessWidgetInstance* widgetInstance : session->getSessWidgetInstances())
        if (widgetInstance != nullptr) m_widgInstResources.append(new TWidgInstResource(widgetInstance));
}

TSessInstResource::~TSessInstResource() {
    m_widgInstResources.clearAndDestroy();
}

void TSessInstResource::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(1, m_instanceId);
    ar.writeString(2, m_dtmValue);
    sesinstWriteElements(ar, 3, m_widgInstResources);
    ar.writeObjectEnd();
}

void TSessInstResource::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    if (ar.isFailed()) return;
    QVASSERT(ar.isLoading());
    // A missing begin marker fails the archive: nothing of this block is read then.
    if (ar.readObjectBegin() != 0) return;
    short tag = 0;
    while (!ar.isFailed() && ar.readNextTag(tag)) {
        if (tag == 1) {
            m_instanceId = ar.readUInt();
        } else if (tag == 2) {
            m_dtmValue = ar.readString();
        } else if (tag == 3) {
            // Read here and not through sesinstReadElements, which calls insert: append puts each
            // record at the end, so they keep the order in which they were written. A null object
            // is left out.
            const unsigned int n = ar.readArrayCount();
            for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
                if (auto* resource =
                        ar.readOwnedObject<TWidgInstResource>(TWidgInstResource::staticRuntimeClass()))
                    m_widgInstResources.append(resource);
        } else {
            (void)ar.skipField();  // the archive keeps the failure; the root read reports it
        }
    }
    (void)ar.readObjectEnd();  // the archive keeps the failure; the root read reports it
}
