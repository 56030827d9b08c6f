/*
 * Implements one placement of a task inside a workflow: its name, validity, server, attribute
 * overrides and links to the other instances. An instance frees its link halves and invalidation
 * records itself, but its task only while m_ownsTask is set, so every path that changes m_task has
 * to settle that flag too. Much of the behaviour splits on whether the task is reusable: a
 * reusable one leaves validity, name and overrides to the instance, while another carries them
 * itself. Copying runs from the base copy through bitwiseCopy to links, server and task, and
 * setIds later turns old ids into new ones. Archive reading and writing go through the field
 * tables near the end.
 */
#include "reposit/workflows/taskinst.h"

#include <memory>
#include <utility>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tworkflow.h"
#include "reposit/workflows/wfclassids.h"

QV_IMPLEMENT_SERIAL(TTaskInstance, TRepositObject, CLASSID_TTaskInstance)
QV_IMPLEMENT_SERIAL(AssignTaskInstServer, TObject, CLASSID_AssignTaskInstServer)

namespace {

constexpr int kMsgReusableMark = 22792;
constexpr int kTaskinstMsgReservedWord = 32502;
constexpr int kTaskinstMsgDuplicateName = 32508;
// Names of task instances follow the rules of the workflow object type.
constexpr uint32_t kWorkflowNameKind = 82;
// The sequence kind of "TASKINSTSEQ" in the copy engine's id maps.
constexpr uint32_t kIdKindTaskInstance = 43;
// The relation kind getDependents hands to the collector along with the task.
constexpr uint32_t kDependsOnTask = 2048;
// Copy flags.
constexpr uint32_t kNotModified = 0x4;
// With this flag copyObject leaves the copy on the source's own task, unowned, just as bitwiseCopy
// bound it.
constexpr uint32_t kKeepTask = 0x8;
constexpr uint32_t kCopyLinks = 0x200;
// Makes replaceObject take the source's server only when the source requires one and this instance
// does not yet.
constexpr uint32_t kOnlyWhenRequired = 0x400000;
constexpr int kMsgInputLinks = 22720;
constexpr int kMsgOutputLinks = 22721;

// Ties two halves as each other's copy, first untying any half either was tied to, so that no
// half is left naming one that forgot it.
void tieCopies(TTaskDependency* a, TTaskDependency* b) {
    // The old peer is cleared only if it still names this half. When L is tied to H1 and is then
    // tied to H2, H1 forgets L first, so a later copy of L's twin pairs with H2 and not with H1.
    for (TTaskDependency* half : {a, b}) {
        TTaskDependency* old = half->getCopyPeer();
        if (old != nullptr && old->getCopyPeer() == half) old->setCopyPeer(nullptr);
        half->setCopyPeer(nullptr);
    }
    a->setCopyPeer(b);
    b->setCopyPeer(a);
}

// Clears both ends of the tie when they name each other, otherwise just this end. Calling it on a
// half with no peer changes nothing.
void untieCopy(TTaskDependency* half) {
    TTaskDependency* old = half->getCopyPeer();
    if (old != nullptr && old->getCopyPeer() == half) old->setCopyPeer(nullptr);
    half->setCopyPeer(nullptr);
}

}  // namespace

TTaskInstance::TTaskInstance(const TTaskInstance& other) : TRepositObject(other), m_parser(this) {
    copyFrom(other);
}

// Self-assignment has to stop here, because copyLinks destroys the target's links before it walks
// those of the source, which would then be the same list.
TTaskInstance& TTaskInstance::operator=(const TTaskInstance& other) {
    if (this == &other) return *this;
    TRepositObject::operator=(other);
    copyFrom(other);
    return *this;
}

// Shared by the copy constructor and assignment. The error text and the agent cache id are not
// taken over, so the target keeps its own.
void TTaskInstance::copyFrom(const TTaskInstance& other) {
    m_instanceId = other.m_instanceId;
    m_objectType = other.m_objectType;
    m_name = other.m_name;
    m_agreedName = other.m_agreedName;
    m_description = other.m_description;
    m_spareWord = other.m_spareWord;
    m_flags = other.m_flags;
    m_enabled = other.m_enabled;
    m_valid = other.m_valid;
    m_serverId = other.m_serverId;
    m_workflow = other.m_workflow;
    m_parseContext = other.m_parseContext;
    m_messageStream = other.m_messageStream;
    m_hostMessages = other.m_hostMessages;
    m_attributes = other.m_attributes;
    m_parser = other.m_parser;
    // The assigned parser must work for this instance and not for the one it was copied from.
    m_parser.setInstance(this);
    m_successors = other.m_successors;
    m_predecessors = other.m_predecessors;
    // A task the source owns is copied, so that each instance frees its own.
    if (other.m_ownsTask && other.m_task != nullptr)
        bindTaskPointer(dynamic_cast<TRepTask*>(other.m_task->createDeepCopy(0, nullptr)), true);
    else
        bindTaskPointer(other.m_task, false);
    // Set after the binding because bindTaskPointer changes neither id nor version; the recorded
    // values are kept as the source had them, even when the task was deep-copied.
    m_taskId = other.m_taskId;
    m_taskVersion = other.m_taskVersion;
    copyLinks(&other);
    takeInvalidateRefs(other, true);
}

// Deleting a half unhooks its twin, so the instance at the other end keeps a half without a twin
// and may be destroyed before or after this one.
TTaskInstance::~TTaskInstance() {
    m_dependencies.clearAndDestroy();
    if (m_invalidateRefs) m_invalidateRefs->clearAndDestroy();
    if (m_ownsTask) delete m_task;
}

// ---- task and workflow ----

void TTaskInstance::setTask(TRepTask* task) {
    // Giving the same task again skips the leaving and the ownership change, yet still refreshes
    // the id, version and name below.
    if (task != m_task) {
        // Owned or not, the previous task may go before the instance does.
        if (m_task != nullptr) leaveTask(m_task, task);
        // leaveTask comes before the delete since it still works with the old task. The new task
        // is not owned after this; a caller that wants it owned sets m_ownsTask afterwards, as
        // copyObject does.
        if (m_ownsTask) delete m_task;
        m_ownsTask = false;
    }
    m_task = task;
    if (task == nullptr) {
        m_taskId = 0;
        m_taskVersion = 0;
        return;
    }
    // An instance made empty takes its type from the first task it is given.
    if (m_objectType == 0) m_objectType = task->getTaskType();
    QVASSERT(m_objectType == task->getTaskType());
    m_taskId = task->getObjectId();
    // A reusable task keeps its own name apart from the instance's. Version 0 records no fixed
    // version, so getVersionNumber asks the task instead.
    if (task->isReusable()) {
        m_taskVersion = 0;
        return;
    }
    // A task that is not reusable imposes its name: an instance "a" given a task "b" becomes "b",
    // with "b" as the agreed name. A task without a name leaves both names alone.
    if (!task->getName().isEmpty()) {
        if (task->getName() != m_name) m_name = task->getName();
        m_agreedName = m_name;
    }
    m_taskVersion = task->getVersionNumber(0);
}

// Hands the duty to delete the task to the caller. The instance still points at the task and goes
// on using it, so the caller must keep it alive as long as the instance needs it. Null means the
// instance owned nothing to give.
TRepTask* TTaskInstance::releaseTask() {
    if (!m_ownsTask) return nullptr;
    m_ownsTask = false;
    return m_task;
}

// The live task's id wins over the recorded one, which serves while no task object is attached,
// for example after a read that brought only the id.
uint32_t TTaskInstance::getTaskId() const {
    return m_task != nullptr ? m_task->getObjectId() : m_taskId;
}

// Falls back from the task to the workflow, then to the repository's project, and gives 0 when
// none is set.
uint32_t TTaskInstance::getSubjectId(int) const {
    if (m_task != nullptr) return m_task->getSubjectId(1);
    if (m_workflow != nullptr) return m_workflow->getSubjectId(1);
    if (getRepository() != nullptr) return getRepository()->getProjId();
    return 0;
}

int TTaskInstance::deepFetch() {
    return 0;
}

// ---- validity ----

int TTaskInstance::isValid() const {
    // Without a task the instance's own flag is the only answer left.
    if (!QVASSERT(m_task != nullptr)) return m_valid;
    return m_task->isReusable() ? m_valid : m_task->isValid();
}

void TTaskInstance::setIsValidFlag(int valid) {
    // Even when the validity does not change, pending changes in a task that is not reusable must
    // mark the workflow modified.
    if (valid == isValid()) {
        if (m_task != nullptr && !m_task->isReusable() && m_task->isModified() && m_workflow != nullptr)
            m_workflow->setModified(1);
        return;
    }
    if (!QVASSERT(m_task != nullptr)) return;
    if (m_task->isReusable()) {
        m_valid = valid;
        setModified(1);
        if (m_workflow != nullptr) m_workflow->setModified(1);
        return;
    }
    // A task that is not reusable carries the validity; the instance's own flag stays set.
    m_task->setIsValidFlag(valid);
    // With the task holding the real state, a cleared flag here would be misleading if the
    // instance later answers from its own flag, as isValid does for a reusable or absent task.
    m_valid = 1;
    if (m_task->isModified() && m_workflow != nullptr) m_workflow->setModified(1);
}

// Appends the records from last to first. They still belong to this instance, so the caller must
// not delete them, and they die when takeInvalidateRefs next clears the list. A new instance
// reports none; a missing list or output gives -1.
int TTaskInstance::gatherInvltReasons(RWTValOrderedVector<TInvalidateRef*>* out) {
    if (!QVASSERT(out != nullptr && m_invalidateRefs != nullptr)) return -1;
    if (isNew() != 0) return 0;
    for (size_t i = m_invalidateRefs->entries(); i-- > 0;) out->append((*m_invalidateRefs)[i]);
    return 0;
}

// ---- server ----

TRepServerInfo* TTaskInstance::getServer() {
    if (!QVASSERT(m_workflow != nullptr)) return nullptr;
    TCacheManager* cache = m_workflow->getCacheManager();
    if (cache == nullptr || m_serverId == 0) return nullptr;
    return cache->getServer(m_serverId, 0, 1, 1);
}

QvUString TTaskInstance::getServerName() {
    const TRepServerInfo* server = getServer();
    return server != nullptr ? server->getServerName() : QvUString();
}

// Takes the server of source through the copy engine, so that the id stored here is that of the
// mapped server object. Without an engine nothing changes. The result is 1 on every path.
int TTaskInstance::copyServerConfig(const TTaskInstance* source, TDeepCopy* copy, int onlyWhenRequired) {
    if (copy == nullptr) return 1;
    if (!QVASSERT(source != nullptr && source != this)) return 1;
    const uint32_t type = m_task != nullptr ? m_task->getTaskType() : m_objectType;
    // Only session tasks keep a server; for other types the id and the required bit are cleared.
    if (type != kSessionTaskType) {
        m_serverId = 0;
        m_flags &= ~kServerRequired;
        return 1;
    }
    // With onlyWhenRequired set, a source that requires a server replaces the choice only if this
    // instance does not require one already. Source required and own not: copied. Both required:
    // the own server stays.
    const bool needed = source->isServerRequired() && !isServerRequired();
    if (onlyWhenRequired != 0 && !needed) return 1;
    if (source->m_serverId != 0) {
        // getServer asks the source's own workflow; it changes nothing of the source.
        TRepServerInfo* server = const_cast<TTaskInstance*>(source)->getServer();
        if (server != nullptr) {
            // When the engine maps the server to nothing, m_serverId stays as it was: 0 when
            // copyObject calls, since it clears the id first, or the restored id when
            // replaceObject calls.
            if (TRepositObject* target = copy->processObject(server, 0, nullptr))
                m_serverId = target->getObjectId();
        }
    } else {
        m_serverId = 0;
    }
    // The source's flags are taken whole only along with a server; without one, the required bit
    // must not remain.
    if (m_serverId != 0)
        m_flags = source->m_flags;
    else
        m_flags &= ~kServerRequired;
    return 1;
}

// ---- ids ----

void TTaskInstance::setShortSkirtsIds() {
    // An instance already above the base is left alone, so a second call does not shift it twice.
    if (m_instanceId > kShortcutIdBase) return;
    if (!QVASSERT(m_task != nullptr && m_task->getObjectId() < kShortcutIdBase && m_workflow != nullptr))
        return;
    m_instanceId += kShortcutIdBase;
    m_taskId = m_task->getObjectId();
    // Both ends in this instance's halves are shifted, each only while below the base. The twin
    // halves sit in other instances and carry their own ids, so those instances need the same call
    // for the two halves to agree.
    for (TTaskDependency* link : m_dependencies) {
        if (link == nullptr) continue;
        if (link->m_fromInstanceId < kShortcutIdBase) link->m_fromInstanceId += kShortcutIdBase;
        if (link->m_toInstanceId < kShortcutIdBase) link->m_toInstanceId += kShortcutIdBase;
    }
}

// ---- links ----

int TTaskInstance::addDependency(TTaskDependency* link) {
    if (link == nullptr || m_dependencies.contains(link)) return 0;
    m_dependencies.append(link);
    return 1;
}

// Deletes the half as well as unlisting it, so the caller's pointer is dead after a result of 1.
// The twin stays listed in the other instance, without a partner.
int TTaskInstance::removeDependency(TTaskDependency* link) {
    if (link == nullptr || !m_dependencies.contains(link)) return 0;
    (void)m_dependencies.remove(link);  // listed: just checked
    delete link;
    return 1;
}

// Compares pointers, not ids: another half with the same two ends does not count as contained.
int TTaskInstance::containsDependency(const TTaskDependency* link) const {
    for (const TTaskDependency* held : m_dependencies)
        if (held == link) return 1;
    return 0;
}

// The caller deletes the returned list but not the links in it, which stay with the instance.
RWTValOrderedVector<TTaskDependency*>* TTaskInstance::getInputDependencies(uint32_t fromId) const {
    auto* out = new RWTValOrderedVector<TTaskDependency*>(64);
    for (TTaskDependency* link : m_dependencies) {
        if (link == nullptr) continue;
        // Zero selects by this instance being the to-end; another value looks at the from-end
        // alone. For instance 7 holding 3→7 and 7→9, 0 and 3 both give 3→7, while 7 gives 7→9.
        if (fromId == 0 ? link->m_toInstanceId == m_instanceId : link->m_fromInstanceId == fromId)
            out->append(link);
    }
    return out;
}

// Mirrors getInputDependencies, with the same ownership of the list. For instance 7 holding 3→7
// and 7→9, both 0 and 9 give 7→9.
RWTValOrderedVector<TTaskDependency*>* TTaskInstance::getOutputDependencies(uint32_t toId) const {
    auto* out = new RWTValOrderedVector<TTaskDependency*>(64);
    for (TTaskDependency* link : m_dependencies) {
        if (link == nullptr) continue;
        if (toId == 0 ? link->m_fromInstanceId == m_instanceId : link->m_toInstanceId == toId)
            out->append(link);
    }
    return out;
}

// Rebuilds links between copied instances in two visits. With L1 in A and L2 in B as twins,
// copying A makes H1 with its own condition and ties it to L1. Copying B finds H1 through L2's
// twin L1 and pairs H1 with the new H2. If B is not copied, H1 stays a half without a twin.
int TTaskInstance::copyLinks(const TTaskInstance* source) {
    if (!QVASSERT(source != nullptr)) return 1;
    m_dependencies.clearAndDestroy();
    for (TTaskDependency* link : source->m_dependencies) {
        if (link == nullptr) continue;
        auto* half = dynamic_cast<TTaskDependency*>(link->createDeepCopy(0, nullptr));
        if (!QVASSERT(half != nullptr)) continue;
        half->setParent(this);
        TTaskDependency* partner = link->getTwin();
        TTaskDependency* partnerCopy = partner != nullptr ? partner->getCopyPeer() : nullptr;
        // A peer that already has a twin belongs to a finished link, so this half starts afresh
        // instead of breaking that pair.
        if (partnerCopy != nullptr && partnerCopy->getTwin() == nullptr) {
            // The other end was copied before: the two copies make one link, on its condition.
            partnerCopy->pairWith(half);
            // The ties have served once the pair is made. One left behind would let a later copy
            // of the same source find halves from this round.
            untieCopy(partner);
            untieCopy(partnerCopy);
            untieCopy(link);
        } else {
            // A half without a twin is kept with a condition of its own rather than dropped.
            TWorkflowExpr* condition = link->getCondition();
            QVASSERT(condition != nullptr || partner == nullptr);
            if (condition != nullptr) {
                auto* copied = dynamic_cast<TWorkflowExpr*>(condition->createDeepCopy(0, nullptr));
                QVASSERT(copied != nullptr);
                half->setCondition(copied);
            }
            // Only a half with a twin needs a tie, as it is the twin's later visit that looks for
            // it.
            if (partner != nullptr) tieCopies(link, half);
        }
        m_dependencies.append(half);
    }
    return 1;
}

// ---- identity ----

int TTaskInstance::operator==(const TRepositObject& other) const {
    // Objects of other classes are unequal. The id alone decides, so two instances still at id 0
    // count as equal.
    const auto* instance = dynamic_cast<const TTaskInstance*>(&other);
    return instance != nullptr && instance->m_instanceId == m_instanceId ? 1 : 0;
}

int TTaskInstance::operator<(const TRepositObject& other) const {
    const auto* instance = dynamic_cast<const TTaskInstance*>(&other);
    return instance != nullptr && m_instanceId < instance->m_instanceId ? 1 : 0;
}

// A recorded version wins; 0 means none is recorded and the task's current one is asked for.
// Without a task the answer is 0.
uint32_t TTaskInstance::getVersionNumber(int flag) const {
    if (m_taskVersion != 0) return m_taskVersion;
    if (m_task == nullptr) return 0;
    return m_task->getVersionNumber(flag);
}

uint32_t TTaskInstance::getIsVisible(int flag) const {
    return m_task != nullptr ? m_task->getIsVisible(flag) : 0;
}

int TTaskInstance::getDependents(TDepedencycollector* collector) {
    if (m_task != nullptr && QVASSERT(collector != nullptr)) collector->addChild(m_task, kDependsOnTask);
    return 1;
}

// ---- agent cache ----

void TTaskInstance::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    // The first id given stays; later calls change nothing, not even the cache it names.
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr)) return;
    if (id != nullptr) {
        m_cacheId = std::make_unique<TRepCacheId>(*id);
    } else {
        if (!QVASSERT(m_workflow != nullptr)) return;
        // The slots are those the agent cache has always been given for an instance.
        m_cacheId =
            std::make_unique<TRepCacheId>(m_instanceId, getSubjectId(0), 0, 0, m_workflow->getObjectId(),
                                          static_cast<int>(m_workflow->getVersionNumber(0)), 0, nullptr);
    }
    m_cacheId->setRepCache(cache);
}

// ---- ids ----

int TTaskInstance::assignIds(TCacheManager* cache) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_instanceId != 0) return 0;
    unsigned id = 0;
    const int result = cache != nullptr ? cache->getNextSequence("TASKINSTSEQ", &id, 1)
                                        : m_repository->getNextSequence("TASKINSTSEQ", &id, 1);
    if (result != 0) return -1;
    m_instanceId = id;
    return 0;
}

// Registers ids under the kind setIds later looks up. With a source, the source's id is paired
// with this instance's; without one, this instance's id is entered with 0 as its counterpart.
int TTaskInstance::countIds(TRepositObject* source, TDeepCopy* copy, int, int, int) {
    if (!QVASSERT(copy != nullptr)) return 1;
    if (source != nullptr) {
        const auto* other = dynamic_cast<const TTaskInstance*>(source);
        if (!QVASSERT(other != nullptr)) return 1;
        copy->addIds(kIdKindTaskInstance, other->m_instanceId, m_instanceId, 0, 0);
    } else {
        copy->addIds(kIdKindTaskInstance, m_instanceId, 0, 0, 0);
    }
    return 1;
}

int TTaskInstance::setIds(TDeepCopy* copy, uint32_t flags) {
    if (TRepositObject::setIds(copy, flags) == 0) return 0;
    if (!QVASSERT(copy != nullptr)) return 1;
    // A reused or replaced object keeps the id it already has; others take the new id registered
    // for their old one.
    if (!copy->isReusedOrReplacedObject(this))
        m_instanceId = copy->getNewObjectId(kIdKindTaskInstance, m_instanceId);
    if (QVASSERT(m_task != nullptr)) m_taskId = m_task->getObjectId();
    const bool copied = copy->getSourceObjectFromTarget(this) != nullptr;
    for (TTaskDependency* link : m_dependencies) {
        if (link == nullptr || link->getParent() != this) continue;
        TTaskDependency* twin = link->getTwin();
        if (twin == nullptr || twin->getParent() == nullptr) continue;
        // A link's ids change only when both ends were copied. If 10 becomes 110 and 11 becomes
        // 111, the link 10→11 turns into 110→111, but with 11 not copied both ids stay as they
        // are. The twin half changes when its own parent runs setIds.
        if (!copied || copy->getSourceObjectFromTarget(twin->getParent()) == nullptr) continue;
        link->m_fromInstanceId = copy->getNewObjectId(kIdKindTaskInstance, link->m_fromInstanceId);
        link->m_toInstanceId = copy->getNewObjectId(kIdKindTaskInstance, link->m_toInstanceId);
    }
    return 1;
}

// ---- copy ----

void TTaskInstance::bindTaskPointer(TRepTask* task, bool owned) {
    if (task != m_task && m_ownsTask) delete m_task;
    m_task = task;
    m_ownsTask = owned && task != nullptr;
}

// Takes plain values and borrowed pointers only. Links, attributes, invalidation records and the
// parser are left to copyObject and replaceObject, which handle them after the base call.
void TTaskInstance::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TTaskInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_instanceId = other->m_instanceId;
    m_taskId = other->m_taskId;
    m_objectType = other->m_objectType;
    m_name = other->m_name;
    m_agreedName = other->m_agreedName;
    m_description = other->m_description;
    m_taskVersion = other->m_taskVersion;
    m_serverId = other->m_serverId;
    m_spareWord = other->m_spareWord;
    m_flags = other->m_flags;
    m_enabled = other->m_enabled;
    m_valid = other->m_valid;
    m_workflow = other->m_workflow;
    m_parseContext = other->m_parseContext;
    m_messageStream = other->m_messageStream;
    m_hostMessages = other->m_hostMessages;
    m_errorText = other->m_errorText;
    m_showErrors = other->m_showErrors;
    // The source's task is referred to, never owned twice.
    bindTaskPointer(other->m_task, false);
}

int TTaskInstance::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    auto* other = dynamic_cast<TTaskInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    QVASSERT(m_attributes.get() == nullptr);
    // The base copy runs bitwiseCopy, which leaves this instance's own parts alone.
    if (TRepositObject::copyObject(source, flags, copy) == 0) return 0;
    // This and the steps below must follow the base copy, because they correct or complete what
    // bitwiseCopy brought over.
    m_parser.setInstance(this);
    if (other->m_attributes.get() != nullptr) m_attributes = other->m_attributes;
    if ((flags & kCopyLinks) != 0 && copyLinks(other) == 0) return 0;
    if (copy != nullptr && m_objectType == kSessionTaskType) {
        // The id brought over by bitwiseCopy names the source's server object. Clearing it first
        // means a server that cannot be mapped leaves 0 and not that id.
        m_serverId = 0;
        if (copyServerConfig(other, copy, 0) == 0) return 0;
    }
    if ((flags & kKeepTask) == 0 && other->m_task != nullptr) {
        if (copy != nullptr) {
            TRepositObject* mapped = copy->processObject(other->m_task, 0, nullptr);
            auto* task = dynamic_cast<TRepTask*>(mapped);
            if (mapped == nullptr || !QVASSERT(task != nullptr)) {
                // On failure the copy must not remain bound to the source's task.
                bindTaskPointer(nullptr, false);
                return 0;
            }
            // Drops the source's task before setTask, which would otherwise treat it as a task
            // being left and call leaveTask on it.
            bindTaskPointer(nullptr, false);
            setTask(task);
        } else {
            // Without an engine nothing else keeps the copied task: the instance does.
            auto* task = dynamic_cast<TRepTask*>(other->m_task->createDeepCopy(0, nullptr));
            if (!QVASSERT(task != nullptr)) return 0;
            bindTaskPointer(nullptr, false);
            setTask(task);
            // Has to come after setTask, which clears the flag when the task changes.
            m_ownsTask = true;
        }
    }
    // A copy made by the engine is new and has not been invalidated; one made in place has.
    return takeInvalidateRefs(*other, copy == nullptr || (flags & kNotModified) != 0);
}

// Overwrites this instance with source while keeping its own id and, for a session under a copy
// engine, its own server choice. Those values are saved before the base replace and put back after
// it.
int TTaskInstance::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copy) {
    auto* other = dynamic_cast<TTaskInstance*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    const uint32_t instanceId = m_instanceId;
    const bool keepServer = copy != nullptr && m_objectType == kSessionTaskType;
    const uint32_t serverId = m_serverId;
    const uint32_t serverBit = m_flags & kServerRequired;
    if (TRepositObject::replaceObject(source, flags, copy) == 0) return 0;
    m_parser.setInstance(this);
    m_instanceId = instanceId;
    if (keepServer) {
        m_serverId = serverId;
        // The other flags come from the replace, the required bit from before it. It must be back
        // before copyServerConfig runs, which compares this bit with the source's to decide
        // whether the source's server is needed.
        m_flags = (m_flags & ~kServerRequired) | serverBit;
    }
    if (m_workflow != nullptr && (isModified() || (m_task != nullptr && m_task->isModified())))
        m_workflow->setModified(1);
    if (TDeepCopyHelper::replaceAttributes(other->m_attributes.get(), m_attributes.get()) == 0) return 0;
    if ((flags & kCopyLinks) != 0) copyLinks(other);
    const uint32_t type = m_task != nullptr ? m_task->getTaskType() : m_objectType;
    if (type == kSessionTaskType &&
        copyServerConfig(other, copy, static_cast<int>(flags & kOnlyWhenRequired)) == 0)
        return 0;
    if (takeInvalidateRefs(*other, copy == nullptr || (flags & kNotModified) != 0) == 0) return 0;
    if ((flags & kNotModified) == 0) setModified(1);
    return 1;
}

// Leaves a list in place even when nothing is copied, which gatherInvltReasons relies on. Records
// held before are destroyed first, so a second call does not add to them.
int TTaskInstance::takeInvalidateRefs(const TTaskInstance& source, bool copyThem) {
    if (!m_invalidateRefs) m_invalidateRefs = std::make_unique<RWTPtrSortedVector<TInvalidateRef>>(5);
    m_invalidateRefs->clearAndDestroy();
    if (!copyThem || !source.m_invalidateRefs) return 1;
    return TInvalidateRef::copyInvalidateRefs(source.m_invalidateRefs.get(), m_invalidateRefs.get());
}

// The attribute tree has status of its own, so it must change along with the instance.
void TTaskInstance::changeStatus() {
    TRepositObject::changeStatus();
    if (m_attributes.get() != nullptr) TRepObjectAttr::changeAttrStatus(m_attributes.get());
}

// ---- names and errors ----

int TTaskInstance::canChangeTaskInstanceName(const QvUString& name, int checkDuplicates) {
    clearError();
    return checkTaskInstanceName(name, checkDuplicates);
}

// Tests the general naming rules, then reserved words, then duplicates on request, and stops at
// the first failure with its text in m_errorText. Returns 1 for a usable name, otherwise 0.
int TTaskInstance::checkTaskInstanceName(const QvUString& name, int checkDuplicates) {
    QvUString reason;
    if (checkGeneralName(name, kWorkflowNameKind, reason, -1, nullptr, 0) == 0) {
        setError(reason);
        return 0;
    }
    if (checkReservedWord(name) == 0) return 0;
    return checkDuplicates != 0 ? checkDuplicateTaskInstanceName(name) : 1;
}

int TTaskInstance::checkReservedWord(const QvUString& name) {
    clearError();
    if (!isReservedWord(name, kWorkflowNameKind)) return 1;
    setError(QvUString::format(qvGetMsg(kTaskinstMsgReservedWord).c_str(), name.toUpper().c_str()));
    return 0;
}

int TTaskInstance::checkDuplicateTaskInstanceName(const QvUString& name) {
    const uint32_t id = getTaskInstanceId(name);
    // Finding itself is no clash: instance 5 may go from "Load" to "LOAD", since the search
    // ignores case and returns 5. An id of 0 means no instance was found under the name.
    if (id == 0 || id == m_instanceId) return 1;
    setError(QvUString::format(qvGetMsg(kTaskinstMsgDuplicateName).c_str(), name.c_str()));
    return 0;
}

uint32_t TTaskInstance::getTaskInstanceId(const QvUString& name) {
    if (!QVASSERT(m_workflow != nullptr)) return 0;
    // Deleted instances are skipped, so their names can be used again. The first match in workflow
    // order is returned.
    for (const TTaskInstance* instance : m_workflow->getTaskInstances())
        if (instance != nullptr && !instance->isDeleted() && instance->m_name.equalsIgnoreCase(name))
            return instance->m_instanceId;
    return 0;
}

void TTaskInstance::setError(unsigned messageNumber) {
    setError(qvGetMsg(static_cast<int>(messageNumber)));
}

void TTaskInstance::setError(const QvUString& text) {
    m_errorText = text;
    if (m_showErrors) displayError();
}

void TTaskInstance::displayError() {
    if (m_errorText.isEmpty()) return;
    // The callback receives a bare pointer into m_errorText, which stays good only until the next
    // setError or clearError.
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(m_errorText.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

// ---- attributes ----

void TTaskInstance::setAttributes() {
    if (!QVASSERT(m_objectType != 0)) return;
    if (m_task != nullptr && m_task->getAttributeRoot() != nullptr) {
        TRepObjectAttr* tree = m_task->getAttributeRoot()->copy();
        if (tree != nullptr) tree->clearStatusFlags();
        m_attributes.reset(tree);
        return;
    }
    const TRepObjectType* type =
        m_repository != nullptr ? m_repository->getObjectType(m_objectType) : nullptr;
    if (!QVASSERT(type != nullptr)) return;
    m_attributes.reset(type->copy());
}

TRepObjectAttr* TTaskInstance::getAttributeRootForValidation() const {
    if (!QVASSERT(m_task != nullptr)) return m_attributes.get();
    // A reusable task is validated with the values held by this instance; another task with its
    // own tree.
    return m_task->isReusable() ? m_attributes.get() : m_task->getAttributeRoot();
}

// The object type must be set first, and either a task with attributes or a repository must be at
// hand, or setAttributes leaves the instance without a tree. The result is 1 even then.
int TTaskInstance::initNewInstance() {
    setNew(1);
    QVASSERT(m_repository != nullptr);
    setAttributes();
    return 1;
}

int TTaskInstance::updateObject(const TUpdateObjectContext&) {
    return 0;
}

// Merges task and instance attributes, creating the instance's tree if it has none, then records
// the task version. A failed merge returns -1 and leaves the recorded version unchanged.
int TTaskInstance::updateTaskToInstance() {
    if (!QVASSERT(m_task != nullptr)) return -1;
    if (m_attributes.get() == nullptr) setAttributes();
    if (TRepTask::mergeAttributes(m_task->getAttributeRoot(), m_attributes.get(), 2) == 0) return -1;
    m_taskVersion = m_task->isReusable() ? 0 : m_task->getVersionNumber(0);
    return 0;
}

void TTaskInstance::updateOverrideScope(uint32_t) {
    if (m_attributes.get() != nullptr) m_attributes.get()->updateTreeWithOverrideScope(2);
}

// The task applies the change, but to the given tree or, when that is null, to this instance's
// tree and not the task's own.
int TTaskInstance::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                   TRepObjectAttr* tree) {
    if (!QVASSERT(m_task != nullptr)) return -1;
    if (tree == nullptr) tree = m_attributes.get();
    return m_task->changeAttribute(value, attribute, attributeId, tree);
}

int TTaskInstance::validateAtts(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                                uint32_t options, const QvUChar* context) {
    if (!QVASSERT(m_task != nullptr)) return 0;
    if (tree == nullptr) tree = m_attributes.get();
    // Messages carry this instance's name; the name argument is ignored.
    return m_task->validateAtts(tree, log, errorText, m_name.c_str(), options, context);
}

// The task validates under the instance's name, whatever name is given.
int TTaskInstance::validateObj(TRepObjectAttr* tree, zostream* log, QvUString* errorText, const QvUChar*,
                               int) {
    if (!QVASSERT(m_task != nullptr)) return 1;
    if (tree == nullptr) tree = m_attributes.get();
    m_task->validateObj(tree, log, errorText, m_name.c_str(), 1);
    // The verdict comes from isValid after the task has run, not from the task's return value: 0
    // when valid, 1 otherwise.
    return isValid() == 1 ? 0 : 1;
}

// ---- comparison ----

QvUString TTaskInstance::getTypeText() const {
    QvUString text = getObjectTypeName();
    if (m_task != nullptr && m_task->isReusable()) text += qvGetMsg(kMsgReusableMark);
    return text;
}

// Appends one node for this instance, with the link groups as children. With other given, the node
// describes both sides; without it, nodeType tells which side this instance is on.
int TTaskInstance::compareInstances(TTaskInstance* other, RWTPtrOrderedVector<TDiffNODE>& results,
                                    unsigned char nodeType, int matchById) {
    QVASSERT(m_task != nullptr);
    auto* node = new TDiffNODE(m_name, nodeType);
    node->setObjType(m_objectType);
    results.append(node);
    if (other != nullptr) {
        QVASSERT(nodeType == TDiffNODE::BOTH);
        const QvUString& name = other->m_name;
        // Names differing only in case count as the same. For "load" against "extract" the label
        // becomes "load/extract" and the node is marked different.
        if (!name.isEmpty() && qvUStricmp(name.c_str(), m_name.c_str()) != 0) {
            node->setLabel(m_name + QvUString(u"/") + name);
            node->setDifferent();
        }
        node->setValues(getTypeText(), other->getTypeText(), TDiffNODE::BOTH);
        node->setRefObjects(this, other);
    } else {
        node->setValues(getTypeText(), nodeType);
        node->setRefObjects(this, nodeType);
    }
    // Input links are shown by the instance they leave, output links by the one they enter.
    std::unique_ptr<RWTValOrderedVector<TTaskDependency*>> mine[2] = {
        std::unique_ptr<RWTValOrderedVector<TTaskDependency*>>(getInputDependencies(0)),
        std::unique_ptr<RWTValOrderedVector<TTaskDependency*>>(getOutputDependencies(0))};
    const int labels[2] = {kMsgInputLinks, kMsgOutputLinks};
    const int endSelectors[2] = {1, 0};
    // First round input links, second output links. A group with no links on either side gets no
    // child node. The lists are freed here, while the links in them stay with their instances.
    for (int i = 0; i < 2; ++i) {
        RWTValOrderedVector<TTaskDependency*> empty(1);
        std::unique_ptr<RWTValOrderedVector<TTaskDependency*>> theirs;
        if (other != nullptr)
            theirs.reset(i == 0 ? other->getInputDependencies(0) : other->getOutputDependencies(0));
        if (mine[i]->isEmpty() && (theirs == nullptr || theirs->isEmpty())) continue;
        auto* child = new TDiffNODE(static_cast<unsigned>(labels[i]), TDiffNODE::NONE);
        node->requestChildList()->append(child);
        RWTValOrderedVector<TTaskDependency*>* first = mine[i].get();
        // A missing instance is compared as an empty list. When this instance is not the first
        // side, the lists are swapped so that its links land in the second position.
        RWTValOrderedVector<TTaskDependency*>* second = &empty;
        if (theirs != nullptr)
            second = theirs.get();
        else if (nodeType != TDiffNODE::FIRST)
            std::swap(first, second);
        TDiffNODE::compareTaskDependencies(first, second, child->requestChildList(), matchById,
                                           endSelectors[i]);
    }
    return 0;
}

// ---- parsing ----

int TTaskInstance::parse(const QvUString& text, QvUString* outText, QvUString* outMessage,
                         int numericRequired) {
    return m_parser.parse(text, outText, outMessage, numericRequired);
}

int TTaskInstance::parse(zostream* log, int verbose, int numericRequired, int skipDependencies,
                         int skipAttributes) {
    return m_parser.parse(log, verbose, numericRequired, skipDependencies, skipAttributes);
}

// ---- archive ----

namespace {

// A task left out is still known to the reader by its id, which is written as a field of its own.
bool taskIsWritten(QvArchive& ar, const TRepTask* task) {
    if (task == nullptr) return false;
    if (ar.getSerRefObjects() != 0) return true;
    // Reusable tasks and worklets travel by reference elsewhere.
    return !task->isReusable() && task->getObjectType() != TTaskInstance::kWorkletTaskType;
}

}  // namespace

struct TTaskInstanceFields {
    using T = TTaskInstance;

    static void writeTask(QvArchive& ar, const T& obj, short tag) {
        if (taskIsWritten(ar, obj.m_task)) ar.writeObject(tag, obj.m_task);
    }
    static void writeWorkflow(QvArchive& ar, const T& obj, short tag) {
        if (obj.m_workflow != nullptr) ar.writeObject(tag, obj.m_workflow);
    }
    static void readWorkflow(QvArchive& ar, T& obj) {
        // The workflow is read as shared, so the instance does not own it. A null is accepted, but
        // an object that is not a workflow fails the read.
        TObject* o = ar.readSharedObject(QV_RUNTIME_CLASS(TRepTask));
        obj.m_workflow = dynamic_cast<TWorkflow*>(o);
        if (o != nullptr && obj.m_workflow == nullptr) qvFailRead(ar);
    }
    static void writeLinks(QvArchive& ar, const T& obj, short tag) {
        // The count includes null entries, and those are written too, so that count and elements
        // match; readLinks skips them.
        const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(obj.m_dependencies.entries()));
        for (const TTaskDependency* link : obj.m_dependencies) ar.writeArrayElement(link);
        ar.writeArrayEnd(handle);
    }
    // Each link read is the instance's own, appended to those it holds.
    static void readLinks(QvArchive& ar, T& obj) {
        const unsigned n = ar.readArrayCount();
        for (unsigned i = 0; i < n && !ar.isFailed(); ++i) {
            auto* link = ar.readOwnedObject<TTaskDependency>(QV_RUNTIME_CLASS(TTaskDependency));
            if (link == nullptr) continue;
            link->setParent(&obj);
            obj.m_dependencies.append(link);
        }
    }
    static void writeTree(QvArchive& ar, const T& obj, short tag) {
        if (obj.m_attributes.get() != nullptr) ar.writeObject(tag, obj.m_attributes.get());
    }
    static void readTree(QvArchive& ar, T& obj) {
        TRepObjectAttr* tree = ar.readOwnedObject<TRepObjectAttr>(QV_RUNTIME_CLASS(TRepObjectAttr));
        // A null from a failed read keeps the current tree, while a null that was read properly
        // clears it.
        if (tree != nullptr || !ar.isFailed()) obj.m_attributes.reset(tree);
    }
    static void readTask(QvArchive& ar, T& obj) { obj.readTask(ar); }
    static bool never(const T&) { return false; }

    static constexpr QvFieldOps<T> taskOps{&writeTask, &readTask, &never};
    static constexpr QvFieldOps<T> workflowOps{&writeWorkflow, &readWorkflow, &never};
    static constexpr QvFieldOps<T> linksOps{&writeLinks, &readLinks, &never};
    static constexpr QvFieldOps<T> treeOps{&writeTree, &readTree, &never};

    // The numbers are the tags written to the archive, so renumbering a field would make existing
    // archives load into the wrong member. The agreed name is not stored; deserialize works it out
    // again.
    static constexpr QvField<T> table[] = {
        {1, &T::m_name},
        {2, &T::m_instanceId},
        {3, &T::m_taskId},
        {4, &T::m_objectType},
        {5, &T::m_description},
        {6, &T::m_spareWord},
        {7, &T::m_flags},
        {8, &T::m_enabled},
        {15, &T::m_valid},
        {16, &T::m_taskVersion},
        {17, &T::m_serverId},
        {9, &taskOps},
        {10, &workflowOps},
        {11, &linksOps},
        qvRefs<&T::m_successors>(12),
        qvRefs<&T::m_predecessors>(13),
        {14, &treeOps},
    };
};

void TTaskInstance::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, TTaskInstanceFields::table);
}

void TTaskInstance::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (!QVASSERT(ar.isLoading())) return;
    if (ar.getContext() != nullptr && ar.getContext()->getRepBase() != nullptr)
        m_repository = ar.getContext()->getRepBase();
    // The agreed name is settled after the whole block, when both the name and the task are there.
    // With names "load" and "load" it becomes "load"; with "load" and "load2" it stays as it was.
    qvReadBlock(ar, *this, TTaskInstanceFields::table);
    // Read together, an instance and its own task showing one name agree on it.
    if (m_task != nullptr && m_task->isReusable() == 0 && !m_name.isEmpty() && m_task->getName() == m_name)
        m_agreedName = m_name;
}

void TTaskInstance::readTask(QvArchive& ar) {
    if (m_task != nullptr) {  // a repeated field
        qvFailRead(ar);
        return;
    }
    // A task met first here (outside a workflow, whose tasks come before its instances) is the
    // instance's own; one met before belongs to whoever read it.
    TObject* object = ar.readObject();
    // Asked right after readObject, before another read can change the answer.
    const bool met = ar.wasBackReference() != 0;
    auto* task = dynamic_cast<TRepTask*>(object);
    if (object != nullptr && task == nullptr) {
        // An object of the wrong class is deleted only when it was first met here; otherwise
        // another reader holds it and would be left with a dead pointer.
        if (!met) delete object;
        qvFailRead(ar);
        return;
    }
    // Assigned directly and not through setTask, which would overwrite the name, id and version
    // read from the archive.
    m_task = task;
    m_ownsTask = task != nullptr && !met;
}

// ---- the server assignment record ----

struct AssignTaskInstServerFields {
    using A = AssignTaskInstServer;
    // The position in the array is also the archive tag, so the order of the values is part of the
    // stored format.
    static constexpr QvField<A> table[] = {
        qvItem<&A::m_values, 0>(0),
        qvItem<&A::m_values, 1>(1),
        qvItem<&A::m_values, 2>(2),
        qvItem<&A::m_values, 3>(3),
    };
};

void AssignTaskInstServer::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, AssignTaskInstServerFields::table);
}

void AssignTaskInstServer::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, AssignTaskInstServerFields::table);
}

// The fourth value is stored but does not count here: {1, 2, 3, 4} equals {1, 2, 3, 9}.
int AssignTaskInstServer::operator==(const AssignTaskInstServer& other) const {
    return m_values[0] == other.m_values[0] && m_values[1] == other.m_values[1] &&
                   m_values[2] == other.m_values[2]
               ? 1
               : 0;
}

QV_IMPLEMENT_SERIAL(TTaskInstDep, TDepObject, CLASSID_TTaskInstDep)

struct TTaskInstDepFields {
    using D = TTaskInstDep;
    static constexpr QvField<D> table[] = {
        {0, &D::m_firstValue},
        {1, &D::m_secondValue},
    };
};

void TTaskInstDep::serialize(QvArchive& ar) const {
    TDepObject::serialize(ar);
    qvWriteBlock(ar, *this, TTaskInstDepFields::table);
}

void TTaskInstDep::deserialize(QvArchive& ar, TObject*) {
    TDepObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, TTaskInstDepFields::table);
}

// The instance id must match on top of the base comparison, so dependencies equal by the base
// rules but reached through different instances stay apart.
int TTaskInstDep::operator==(const TDependency& other) const {
    return TDepObject::operator==(other) && getInstanceId() == other.getInstanceId() ? 1 : 0;
}
