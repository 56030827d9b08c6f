// Fetch helpers the library implements once on top of the host's fetches: targets through the
// multi-object fetch, and workflows with their e-mail task and scheduler.

#include <memory>

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Last-error bits that make a failed sub-fetch abort the whole fetch; any other failure is taken
// for a reference to an object that no longer exists.
constexpr int kHardFailureMask = 0x1031E;

// Passed as the object type when fetchTarget calls fetchOneObject, and the result must then cast
// to TRepTarget.
constexpr unsigned kRepfetchTypeTarget = 24;
// Ids up to and including this value skip the database type checks in validateFetchedTarget;
// 0x80000000 is the first one that goes through them.
constexpr unsigned kRepfetchLastOwnId = 0x7FFFFFFF;
constexpr unsigned kRepfetchAppErrBadDbType = 165;
constexpr unsigned kRepfetchAppErrBadDataType = 167;
constexpr int kRepfetchSideTarget = 2;

// Reads the shared last-error value, so it has to be asked right after the failed call, before
// another repository call can replace it. An error of 0x100 shares a bit with the mask and aborts
// the fetch, while 0x20 shares none and counts as a lost reference.
bool hardFailure() {
    return (TRepositoryBase::getLastError() & kHardFailureMask) != 0;
}

}  // namespace

// ---- targets and database definitions ----

int TRepositoryBase::fetchOneObject(unsigned objectType, unsigned id, unsigned version, unsigned refTime,
                                    eQVShortCutMode mode, unsigned lockType, TRepositObject*& object,
                                    unsigned objectSubType) {
    object = nullptr;
    RWTPtrOrderedVector<RMultiFetchReq> requests(64);
    auto request = std::make_unique<RMultiFetchReq>();
    request->subjectId = getProjId();
    request->objectId = id;
    request->versionNumber = version;
    request->utcRefTime = refTime;
    request->shortcutMode = static_cast<unsigned>(mode);
    request->lockType = lockType;
    request->objectType = objectType;
    request->objectSubType = objectSubType;
    requests.append(request.get());

    RWTPtrOrderedVector<RMultiFetchReply>* replyList = nullptr;
    const int fetched = multiObjFetch(requests, replyList, nullptr, 1);
    requests.clear();  // the request is ours
    std::unique_ptr<RWTPtrOrderedVector<RMultiFetchReply>> owned(replyList);
    // A null reply list is replaced by an empty local one, so the exits below can clear it without
    // a test, and the missing reply is caught by the assertion on the first entry.
    RWTPtrOrderedVector<RMultiFetchReply> none;
    RWTPtrOrderedVector<RMultiFetchReply>& replies = owned ? *owned : none;
    if (fetched == -1) {
        // Deleting an RWTPtrOrderedVector does not delete the objects it points to, so the exits
        // destroy the replies themselves before the list goes.
        replies.clearAndDestroy();
        return -1;
    }
    RMultiFetchReply* reply = replies.isEmpty() ? nullptr : replies[0];
    if (!QVASSERT(reply != nullptr)) {
        replies.clearAndDestroy();
        return -1;
    }
    if (reply->status == -1) {
        // An object refused by the checks after fetching gives back the lock it was fetched with.
        // Best effort: the fetch has already failed with its own reason.
        if (reply->object != nullptr && lockType != 0)
            (void)unlock(reply->object, static_cast<int>(lockType));
        // The error is taken out of the reply before the replies are destroyed, which leaves this
        // pointer as its one owner while handleError uses it.
        std::unique_ptr<RErrorMsg> error(reply->error);
        reply->error = nullptr;
        handleError(error.get());
        replies.clearAndDestroy();
        return -1;
    }
    // Ownership passes to the caller, and the reply's pointer is emptied so that destroying the
    // reply cannot affect the object.
    object = reply->object;
    reply->object = nullptr;
    replies.clearAndDestroy();
    return 0;
}

// Fetches one target and hands it over once validateFetchedTarget has accepted it. The caller
// passes a null target and owns the result on 0; on -1 the argument is left untouched.
int TRepositoryBase::fetchTarget(unsigned id, unsigned version, unsigned refTime, TRepTarget*& target,
                                 eQVShortCutMode mode, unsigned lockType) {
    if (id == 0) return -1;
    QVASSERT(target == nullptr);
    TRepositObject* object = nullptr;
    if (fetchOneObject(kRepfetchTypeTarget, id, version, refTime, mode, lockType, object) != 0) return -1;
    auto* fetchedTarget = dynamic_cast<TRepTarget*>(object);
    if (!QVASSERT(fetchedTarget != nullptr) || validateFetchedTarget(fetchedTarget) != 0) {
        // What the fetch locked is released with the object, best effort after the failure.
        if (object != nullptr && lockType != 0) (void)unlock(object, static_cast<int>(lockType));
        delete object;
        return -1;
    }
    target = fetchedTarget;
    return 0;
}

// Checks the target's database type and then, for plug-in types, the data type and attributes of
// its fields. It may change the target by deleting attributes, and the caller still owns the
// target on -1.
int TRepositoryBase::validateFetchedTarget(TRepTarget* target) {
    if (!QVASSERT(target != nullptr)) return -1;
    if (target->getObjectId() <= kRepfetchLastOwnId) return 0;
    if (!QVASSERT(m_dbTypeRegistry != nullptr)) return -1;
    const unsigned dbType = target->getDBType();
    if (m_dbTypeRegistry->isDBTypeValid(dbType, kRepfetchSideTarget) == 0) {
        handleError(kRepfetchAppErrBadDbType, 0, 0, u"", u"");
        return -1;
    }
    if (m_dbTypeRegistry->isPluginDbType(dbType) == 0) return 0;
    for (TTableField* field = target->getFirstField(); field != nullptr; field = field->getSibling(nullptr)) {
        if (m_dbTypeRegistry->isDataTypeValid(dbType, static_cast<unsigned>(field->m_dataType)) == 0) {
            handleError(kRepfetchAppErrBadDataType, 0, 0, u"", u"");
            return -1;
        }
        auto* targetField = dynamic_cast<TTargetField*>(field);
        if (targetField == nullptr) continue;
        RWTPtrSortedVector<TTableFieldAttr>* values = targetField->getFieldAttrs();
        if (values == nullptr) continue;
        RWTPtrSortedVector<TTableFieldAttr>& attributes = *values;
        // Counting down keeps a removal from skipping entries: with three attributes, removing
        // index 1 shifts the old index 2 into a slot already visited, and index 0 comes next.
        for (size_t i = attributes.entries(); i-- > 0;) {
            TTableFieldAttr* attribute = attributes[i];
            if (!QVASSERT(attribute != nullptr)) continue;
            // An attribute this installation does not define is dropped, not an error.
            if (m_dbTypeRegistry->isFldAttrValid(dbType, target->getDbSubType(), attribute->m_attrId,
                                                 kRepfetchSideTarget) == 0) {
                attributes.removeAt(i);
                delete attribute;
            }
        }
    }
    return 0;
}

// ---- workflows ----

int TRepositoryBase::fetchWorkflow(unsigned folderId, unsigned workflowId, unsigned version, unsigned refTime,
                                   TWorkflow*& workflow, eQVShortCutMode mode, int /*unused*/) {
    QVASSERT(folderId != 0 || workflowId != 0);
    StartRepOp();
    bool created = false;
    // Every exit ends the operation exactly once; a workflow made here goes on failure.
    auto fail = [&]() {
        if (created) {
            delete workflow;
            workflow = nullptr;
        }
        EndRepOp();
        return -1;
    };
    if (workflow == nullptr) {
        TRepositObject* task = nullptr;
        if (fetchTask(folderId, workflowId, version, refTime, task, mode) != 0) {
            delete task;
            EndRepOp();
            return -1;
        }
        workflow = dynamic_cast<TWorkflow*>(task);
        if (!QVASSERT(workflow != nullptr)) {
            delete task;
            EndRepOp();
            return -1;
        }
        created = true;
    } else {
        // taskExists is given no folder, so the current project is switched to folderId for the
        // call and put back before the result is examined; the early return therefore cannot leave
        // it switched.
        const unsigned savedFolder = getProjId();
        setProjId(folderId);
        const int exists = taskExists(workflowId, version, 0);
        setProjId(savedFolder);
        if (exists != 1) {
            EndRepOp();
            return -1;
        }
    }
    workflow->changeReposit(this);

    // The workflow's own fetch helpers answer 1 for success, unlike fetchTask above, which answers
    // 0. A lost e-mail task is not fatal: its id is cleared, the workflow is marked invalid and
    // the fetch goes on.
    if (workflow->m_emailTaskId != 0 &&
        workflow->fetchTask(workflow->m_emailTaskId, 0, TWorkflow::kEmailTask, workflow->m_emailTask) != 1) {
        if (hardFailure()) return fail();
        if (!QVASSERT(workflow->m_emailTask == nullptr)) {
            delete workflow->m_emailTask;
            workflow->m_emailTask = nullptr;
        }
        workflow->m_emailTaskId = 0;
        workflow->setValid(0);
    }
    if (workflow->m_schedulerId != 0 &&
        workflow->fetchScheduler(workflow->m_schedulerId, workflow->m_schedulerVersion, workflow->m_scheduler) != 1) {
        // The last error is read before the scheduler is deleted. A workflow passed in by the
        // caller survives fail(), so its deep-fetched parts are cleared first.
        if (hardFailure()) {
            workflow->clearDeepFetchedInfo();
            return fail();
        }
        delete workflow->m_scheduler;
        workflow->m_scheduler = nullptr;
        workflow->m_schedulerId = 0;
        workflow->setValid(0);
    }
    // The version comes from the workflow object and not from the argument, so the part belongs to
    // the version the object reports.
    TObject* info = nullptr;
    if (fetchWorkflowPart(folderId, workflowId, workflow->getVersionNumber(0), info, mode) != 0) {
        delete info;
        workflow->clearDeepFetchedInfo();
        return fail();
    }
    // The result is kept so that info is deleted on both outcomes; it stays owned here, not by the
    // workflow.
    const int built = workflow->buildWorkflow(info);
    delete info;
    if (built != 0) {
        workflow->clearDeepFetchedInfo();
        return fail();
    }
    EndRepOp();
    return 0;
}
