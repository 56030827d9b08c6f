// Two workflows or worklets side by side as difference rows: the task rows, the attribute values,
// the workflow settings and the scheduler, then the instances, variables, events and extensions.

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

enum : unsigned {
    kWfcRowSettings = 22719,
    kWfcRowServer = 22744,
    kWfcRowSuspensionEmail = 22745,
    kWfcRowDisabled = 22789,
    kWfcRowSuspendOnError = 22758,
    kWfcRowScheduler = 22715,
    kWfcTextRunOnServer = 22791,
};
constexpr uint32_t kWfcServerObjectType = 41;
constexpr uint32_t kWfcEmailObjectType = 65;
constexpr unsigned char kWfcBoolStyle = 1;

// The server a side runs on as its rows show it; the run-on-server mark only beside a name.
QvUString wfcServerText(TWorkflow& workflow) {
    const TRepServerInfo* server = workflow.getServer();
    QvUString text = server != nullptr ? server->getServerName() : QvUString();
    if (!text.isEmpty() && (workflow.getWorkflowFlags() & TWorkflow::kRunOnServer) != 0)
        text += qvGetMsg(kWfcTextRunOnServer);
    return text;
}

// Narrowing the flag word to 1 or 0 keeps the other flags out of the row, so two workflows that
// differ elsewhere in their flags still show equal values here.
int wfcSuspendsOnError(const TWorkflow& workflow) {
    return (workflow.getWorkflowFlags() & TWorkflow::kSuspendOnError) != 0 ? 1 : 0;
}

}  // namespace

// Returns -1 as soon as a fetch or a partial comparison fails; rows appended before that stay in
// results. With other null, this workflow stands alone and presence tells which side it is, so
// FIRST and SECOND lead to different argument orders below.
int TWorkflow::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                           unsigned char presence, int mode) {
    if (deepFetch(0) != 0) return -1;
    TWorkflow* theirs = nullptr;
    if (other != nullptr) {
        theirs = dynamic_cast<TWorkflow*>(other);
        // The assertion's value is part of the condition, so an object of another class ends the
        // comparison before deepFetch is called on a null pointer.
        if (!QVASSERT(theirs != nullptr) || theirs->deepFetch(0) != 0) return -1;
    }
    if (TRepTask::compareDiff(other, results, presence, mode) != 0) return -1;
    // Alone as the second side, this workflow goes into the second argument and the first is null;
    // in the other cases it is the first side and theirs may be null.
    const int attributes = presence == TDiffNODE::SECOND && theirs == nullptr
                               ? TDiffNODE::compareAttributes(nullptr, this, &results, 1, 1)
                               : TDiffNODE::compareAttributes(this, theirs, &results, 1, 1);
    if (attributes != 0) return -1;

    // A worklet gets neither the settings group nor the scheduler group and goes straight on to
    // compareWorkflowOthers.
    if (isWorkflow()) {
        auto* settings = new TDiffNODE(kWfcRowSettings, TDiffNODE::NONE);
        results.append(settings);
        TDiffNODE* server = settings->addChild(kWfcRowServer, presence);
        server->setObjType(kWfcServerObjectType);
        TDiffNODE* email = settings->addChild(kWfcRowSuspensionEmail, presence);
        email->setObjType(kWfcEmailObjectType);
        TDiffNODE* disabled = settings->addChild(kWfcRowDisabled, presence);
        TDiffNODE* suspend = settings->addChild(kWfcRowSuspendOnError, presence);
        if (theirs != nullptr) {
            server->setValues(wfcServerText(*this), wfcServerText(*theirs), TDiffNODE::BOTH);
            email->setObjectValues(m_emailTask, theirs->m_emailTask, 0);
            // The row states that the workflow is disabled, so both values are the negation of
            // isEnabled.
            disabled->setBoolValues(!isEnabled(), !theirs->isEnabled(), kWfcBoolStyle, TDiffNODE::BOTH);
            suspend->setBoolValues(wfcSuspendsOnError(*this), wfcSuspendsOnError(*theirs), kWfcBoolStyle,
                                   TDiffNODE::BOTH);
        } else {
            server->setValues(wfcServerText(*this), presence);
            email->setObjectValues(m_emailTask, presence, 0);
            disabled->setBoolValue(!isEnabled(), presence, kWfcBoolStyle);
            suspend->setBoolValue(wfcSuspendsOnError(*this), presence, kWfcBoolStyle);
        }

        // The sides as the rows show them: alone as the second side, this workflow is that side.
        TRepScheduler* firstScheduler =
            presence == TDiffNODE::SECOND && theirs == nullptr ? nullptr : m_scheduler;
        // Three outcomes: the other workflow's scheduler when there is one to compare with, this
        // workflow's own when it stands alone as the second side, and null when it stands alone
        // otherwise.
        TRepScheduler* secondScheduler = theirs != nullptr               ? theirs->m_scheduler
                                         : presence == TDiffNODE::SECOND ? m_scheduler
                                                                         : nullptr;
        const unsigned char schedulerPresence =
            TDiffNODE::getNodeType(presence, firstScheduler != nullptr, secondScheduler != nullptr);
        auto* group = new TDiffNODE(kWfcRowScheduler, schedulerPresence);
        results.append(group);
        TRepScheduler* theirScheduler = theirs != nullptr ? theirs->m_scheduler : nullptr;
        // The comparison needs an object to be called on, so the other side's scheduler steps in
        // when this workflow has none. With m_scheduler null and theirs set, shown is theirs and
        // against is null; schedulerPresence then tells which side the rows belong to. With
        // neither, the group row stays without children.
        TRepScheduler* shown = m_scheduler != nullptr ? m_scheduler : theirScheduler;
        TRepScheduler* against = m_scheduler != nullptr ? theirScheduler : nullptr;
        if (shown != nullptr &&
            shown->compareDiff(against, *group->requestChildList(), schedulerPresence, 0) != 0)
            return -1;
    }

    // An absent other side is passed as null in second place for FIRST and in first place for
    // SECOND. Alone with another presence value, nothing more is compared.
    if (theirs != nullptr || presence == TDiffNODE::FIRST)
        return TDiffNODE::compareWorkflowOthers(this, theirs, &results, mode, 1);
    if (presence == TDiffNODE::SECOND)
        return TDiffNODE::compareWorkflowOthers(nullptr, this, &results, mode, 1);
    return 0;
}
