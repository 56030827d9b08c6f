// The run records of task instances: a start makes the record, ties it to the run that contains
// it and stores it; an end completes it. The host stores what the library builds.

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/repository/repbase.h"
#include "reposit/workflows/atskinst.h"
#include "reposit/workflows/seswklog.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/tworkflow.h"

namespace {
// Compared with m_objectType to choose the kind of record, so it must stay equal to the type
// number that worklet instances carry.
constexpr uint32_t kTaskrunWorkletType = 70;
}  // namespace

int TTaskInstance::logStart(const TWorkletInstance* parentWorklet,
                            const RWTValOrderedVector<TTaskInstance*>* predecessors, const QvDate& startTime,
                            TTaskRunContext& context, unsigned runStatus, unsigned runMode, unsigned serverId,
                            const QvUString& serverName) {
    TWorkflowWorkletLog* parent = nullptr;
    uint32_t workletRunId = 0;
    if (parentWorklet != nullptr) {
        // The containing worklet must have been started first, because its record supplies the run
        // id for its children. If the worklet drew run id 57, a task in it is logged with worklet
        // run id 57; a task directly in the workflow gets 0.
        auto* record = dynamic_cast<TRepWorkletRunLog*>(parentWorklet->getRunLog());
        if (record == nullptr) return -1;
        parent = record;
        workletRunId = record->getChildRunId();
    } else {
        if (!QVASSERT(m_workflow != nullptr)) return -1;
        parent = m_workflow->workflowRunLog();
        if (parent == nullptr) return -1;
    }
    if (!QVASSERT(m_task != nullptr)) return -1;
    // The record of an earlier run goes before the new one is built. If the start then fails here,
    // no record is left and logEnd returns -1 instead of completing the old run.
    m_runLog.reset();

    std::unique_ptr<TRepTaskLog> made;
    if (m_objectType == kTaskrunWorkletType) {
        auto record = std::make_unique<TRepWorkletLog>(0);
        record->setTaskId(getTaskId());
        record->setWorkletRunId(workletRunId);
        record->setRunMode(runMode);
        made = std::move(record);
    } else {
        auto record = std::make_unique<TRepTaskInstRunLog>();
        record->setTaskType(m_objectType);
        record->setTaskId(getTaskId());
        record->setWorkletRunId(workletRunId);
        record->setRunMode(runMode);
        made = std::move(record);
    }
    made->setName(m_name);
    made->setObjectId(m_instanceId);
    made->setServerId(serverId);
    made->setServerName(serverName);
    made->setTaskName(m_task->getName());
    made->setRunStatusCode(runStatus);
    // The workflow ids come from the containing record, not from the instance, so tasks in nested
    // worklets stay tied to the same workflow run.
    made->setWorkflowId(parent->getWorkflowId());
    made->setWorkflowRunId(parent->getWorkflowRunId());
    made->setSubjectId(parent->getSubjectId());
    made->setStartTime(startTime);
    made->setTaskLogVersion(m_task->getVersionNumber(0));

    context.workflowId = made->getWorkflowId();
    context.workflowRunId = made->getWorkflowRunId();
    context.workletRunId = workletRunId;
    // Stays 0 for plain tasks. TWorkletInstance::logStart replaces it once the worklet has its own
    // run id.
    context.ownWorkletRunId = 0;
    context.taskId = getTaskId();
    context.taskInstanceId = m_instanceId;

    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // A worklet's record is stored once its own run id is known.
    if (m_objectType != kTaskrunWorkletType && repository->logTaskStart(made.get()) != 0) return -1;
    // One link is added for each predecessor, after a plain task's start has been stored. With
    // predecessors 5 and 6 and this instance 9, the links run from 5 to 9 and from 6 to 9.
    if (predecessors != nullptr) {
        TWorkflowWorkletLog::DepLogs* links = parent->getWflowDepRunLogList();
        if (QVASSERT(links != nullptr))
            for (const TTaskInstance* predecessor : *predecessors)
                if (QVASSERT(predecessor != nullptr))
                    links->insert(new TRepWorkflowDepRunLog(made->getWorkflowId(), made->getWorkflowRunId(),
                                                            workletRunId, predecessor->getObjectId(),
                                                            m_instanceId));
    }
    m_runLog = std::move(made);
    return 0;
}

int TTaskInstance::logEnd(unsigned runStatus, unsigned errorCode, const QvUString& errorText,
                          const QvDate& endTime) {
    // An end needs the record kept by a successful start, and completes that same object.
    if (!m_runLog) return -1;
    m_runLog->setRunStatusCode(runStatus);
    m_runLog->setRunErrCode(errorCode);
    m_runLog->setRunErrMsg(errorText);
    m_runLog->setEndTime(endTime);
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // The class of the record, not the type number, decides which of the two calls stores the end.
    if (auto* worklet = dynamic_cast<TRepWorkletLog*>(m_runLog.get()))
        return repository->logWorkletEnd(worklet);
    return repository->logTaskEnd(m_runLog.get());
}

int TWorkletInstance::logStart(const TWorkletInstance* parentWorklet,
                               const RWTValOrderedVector<TTaskInstance*>* predecessors,
                               const QvDate& startTime, TTaskRunContext& context, unsigned runStatus,
                               unsigned runMode, unsigned serverId, const QvUString& serverName) {
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // For a worklet the base method builds and keeps the record but does not store it. That leaves
    // room to put the run id in before logWorkletStart.
    if (TTaskInstance::logStart(parentWorklet, predecessors, startTime, context, runStatus, runMode, serverId,
                                serverName) != 0)
        return -1;
    auto* record = dynamic_cast<TRepWorkletLog*>(m_runLog.get());
    if (!QVASSERT(record != nullptr)) return -1;
    // A run id that cannot be drawn would give the worklet's children a run of nobody's: the
    // record is dropped like a refused one.
    unsigned runId = 0;
    if (repository->getNextSequence("TASKRUNSEQ", &runId, 1) != 0) {
        m_runLog.reset();
        return -1;
    }
    // The id must be in the record before it is stored, and children started later read it from
    // there as their worklet run id.
    record->setChildRunId(runId);
    context.ownWorkletRunId = runId;
    record->setTaskLogVersion(m_task->getVersionNumber(0));
    if (repository->logWorkletStart(record) != 0) {
        m_runLog.reset();
        return -1;
    }
    return 0;
}

int TWorkletInstance::getRunId(unsigned& out) const {
    // Without a worklet record, such as before a start or after a refused one, the result is -1
    // and out is left untouched.
    const auto* record = dynamic_cast<const TRepWorkletRunLog*>(m_runLog.get());
    if (record == nullptr) return -1;
    out = record->getChildRunId();
    return 0;
}
