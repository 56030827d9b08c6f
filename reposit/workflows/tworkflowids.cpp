// A workflow's part in the id phases of a deep copy: what it reserves, how it takes the new ids,
// its move to another repository, and the move of its ids into the upper id range.

#include <unordered_map>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

constexpr uint32_t kTwidsEventSeq = 46;
constexpr uint32_t kTwidsShift = 0x7FFFFFFF;

bool twidsReusableWorklet(const TRepTask* task) {
    return task->getTaskType() == TWorkflow::kWorklet && task->isReusable() != 0;
}

}  // namespace

void TWorkflow::changeReposit(TRepositoryBase* repository) {
    TRepTask::changeReposit(repository);
    // What the workflow borrows belongs to the workflow it was lent by, and stays where it is.
    if ((m_borrowed & kBorrowsContents) == 0) {
        for (TRepTask* task : m_tasks)
            if (task != nullptr && task->isReusable() == 0) task->changeReposit(repository);
        for (TTaskInstance* instance : m_taskInstances)
            if (instance != nullptr) instance->changeReposit(repository);
    }
    for (TWorkflowEvent* event : m_events)
        if (event != nullptr) event->changeReposit(getRepository());
    if (m_scheduler != nullptr && (m_borrowed & kBorrowsScheduler) == 0)
        m_scheduler->changeReposit(getRepository());
}

int TWorkflow::countIds(TRepositObject* source, TDeepCopy* copy, int shallow, int a, int b) {
    if (!QVASSERT(copy != nullptr)) return 0;
    if (TRepTask::countIds(source, copy, shallow, a, b) == 0) return 0;
    if (shallow != 0 || copy->isReusedObject(this)) return 1;
    if (m_scheduler != nullptr && copy->countIds(m_scheduler, nullptr, 1, shallow, a, b) == 0) return 0;
    if (m_emailTask != nullptr && copy->countIds(m_emailTask, nullptr, 1, shallow, a, b) == 0) return 0;
    for (TRepTask* task : m_tasks) {
        if (!QVASSERT(task != nullptr)) continue;
        int counted = 0;
        if (twidsReusableWorklet(task)) {
            // A reusable worklet is an object of its own: only its own ids are reserved here.
            TRepositObject* from =
                copy->isReusedOrReplacedObject(task) ? copy->getSourceObjectFromTarget(task) : nullptr;
            counted = from != nullptr ? copy->countIds(from, task, 0, 1, a, b)
                                      : copy->countIds(task, nullptr, 0, 1, a, b);
        } else {
            counted = copy->countIds(task, nullptr, 1, 0, a, b);
        }
        if (counted == 0) return 0;
    }
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        if (copy->countIds(instance, nullptr, 1, 0, a, b) == 0) return 0;
    }
    if (source == nullptr)
        for (const TWorkflowEvent* event : m_events)
            if (event != nullptr) copy->addIds(kTwidsEventSeq, event->getId(), 0, a, b);
    return 1;
}

int TWorkflow::setIds(TDeepCopy* copy, uint32_t flags) {
    if (!QVASSERT(copy != nullptr)) return 0;
    if (copy->isReusedObject(this)) return 1;
    const bool done =
        copy->isReplacedObject(this) || ((flags & kCopyShallowIds) == 0 && copy->hasbeenShallowSet(this));
    if (!done && TRepTask::setIds(copy, flags) == 0) return 0;
    if ((flags & kCopyShallowIds) != 0) return 1;
    setHighestWorkflowVariableId();
    setHighestConditionId();
    for (TRepTask* task : m_tasks) {
        if (!QVASSERT(task != nullptr)) continue;
        if (copy->setIds(task, twidsReusableWorklet(task) ? kCopyShallowIds : flags) == 0) return 0;
    }
    for (TTaskInstance* instance : m_taskInstances) {
        if (!QVASSERT(instance != nullptr)) continue;
        instance->setWorkflow(this);
        if (copy->setIds(instance, flags) == 0) return 0;
    }
    {
        // A built-in variable finds its instance by the id the instance has just taken: one table
        // of the instances for the pass instead of a walk of them for each variable.
        const std::unordered_map<uint32_t, TTaskInstance*> byId = instancesById();
        m_instancesByCopiedId = &byId;
        struct Pass {
            TWorkflow* workflow;
            ~Pass() { workflow->m_instancesByCopiedId = nullptr; }
        } pass{this};
        for (TWorkflowVariable* variable : m_variables) {
            if (!QVASSERT(variable != nullptr)) continue;
            variable->setOwner(this);
            if (copy->setIds(variable, flags) == 0) return 0;
        }
    }
    if (!done) {
        for (TWorkflowEvent* event : m_events) {
            if (event == nullptr) continue;
            event->m_eventId = copy->getNewObjectId(kTwidsEventSeq, event->m_eventId);
            event->m_workflowId = getObjectId();
            event->m_folderId = getSubjectId(1);
        }
    }
    // The ids the workflow stores for its scheduler and e-mail task follow the objects.
    if (m_scheduler != nullptr) {
        if (copy->setIds(m_scheduler, 0) == 0) return 0;
        m_schedulerId = m_scheduler->getObjectId();
    }
    if (m_emailTask != nullptr) {
        if (copy->setIds(m_emailTask, 0) == 0) return 0;
        m_emailTaskId = m_emailTask->getTaskId();
    }
    if (isReusable() != 0) propagateParentID(getObjectId(), getVersionNumber(0), 0);
    return 1;
}

void TWorkflow::setShortSkirtsIds() {
    if (m_taskId > kTwidsShift) return;
    TRepTask::setShortSkirtsIds();
    if (m_emailTask != nullptr && (m_borrowed & kBorrowsEmailTask) == 0) {
        m_emailTask->setShortSkirtsIds();
        m_emailTaskId = m_emailTask->getTaskId();
    } else if (m_emailTask == nullptr && m_emailTaskId != 0 && m_emailTaskId < kTwidsShift) {
        m_emailTaskId += kTwidsShift;
    }
    if (m_scheduler != nullptr)
        m_schedulerId = m_scheduler->getObjectId();
    else if (m_schedulerId != 0 && m_schedulerId < kTwidsShift)
        m_schedulerId += kTwidsShift;
    if ((m_borrowed & kBorrowsContents) != 0) return;
    // The instances first: an instance moves its task id along with its own and expects the task
    // not moved yet.
    for (TTaskInstance* instance : m_taskInstances)
        if (instance != nullptr) instance->setShortSkirtsIds();
    for (TRepTask* task : m_tasks)
        if (task != nullptr && task->getTaskId() < kTwidsShift) task->setShortSkirtsIds();
}
