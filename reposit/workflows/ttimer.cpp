/*
 * Implements a task whose whole timer setting lives in one scheduler object that the task owns:
 * the kind of start time, the start date or the offset in seconds. Most operations run on the base
 * task first and then on the scheduler, so that ids, copies, status, locks and versions stay in
 * step. The constructor makes a default scheduler, which XML import replaces with the one read
 * from the TIMER element and onPostCreate then completes. A refused TIMER leaves the pointer null,
 * so methods test it before use. Import and export failures are reported through their contexts.
 */
#include "reposit/workflows/ttimer.h"

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/xml/exptctxt.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmliewrp.h"

QV_IMPLEMENT_SERIAL(TTimerTask, TRepTask, CLASSID_TTimerTask)
const uint32_t TTimerTask::kTaskType = 66;

namespace {
enum : int {
    kTtimerElemTimer = 112,
    kMsgTimerRefused = 32252,
    kMsgNoTimer = 32186,
    kMsgHeldOnce = 32246,
};
enum : unsigned {
    kMsgTimerRow = 22716,
    kMsgRelativeRow = 22746,
    kMsgAbsoluteRow = 22747,
    kMsgAfterPreviousTask = 22764,
    kMsgAfterParentWorkflow = 22765,
    kMsgAfterTopLevelWorkflow = 22766,
};
constexpr uint32_t kTimerVariableAttribute = 1;

// Sets the context's error state as well as reporting the message, because onPostCreate reads that
// state to learn whether the import failed.
void timerImportError(TImportContext* context, int messageNumber, const QvUString& name) {
    context->setError(1);
    context->reportError(QvUString::format(qvGetMsg(messageNumber).c_str(), name.c_str()), 1);
}
}  // namespace

// The scheduler is the only member this class adds to the archive; the remaining task data is
// written by the base class.
const QvField<TTimerTask> TTimerTask::s_fields[] = {
    qvField<&TTimerTask::m_scheduler>(1),
};

TTimerTask::TTimerTask() {
    m_taskType = kTaskType;
    setCurObjVersion(1);
    // The scheduler is created through its registered class id, so the class may be unregistered
    // or the object of another type. In either case the task is left with a null scheduler.
    TRuntimeClass* schedulerClass = QvRuntimeClassManager::getRuntimeClass(CLASSID_TRepScheduler);
    TObject* made = schedulerClass != nullptr ? schedulerClass->CreateObject() : nullptr;
    m_scheduler = dynamic_cast<TRepScheduler*>(made);
    if (!QVASSERT(m_scheduler != nullptr)) {
        // The failed cast left no owner for the created object, so it is deleted here. Deleting
        // null is harmless.
        delete made;
        return;
    }
    // The scheduler belongs to this one task, so it starts as not reusable. Absolute time is the
    // kind until a copy, an archive or an import sets another.
    m_scheduler->m_reusable = 0;
    m_scheduler->setName(QvUString(u"TimerScheduler"));
    m_scheduler->m_runOptions = kAbsoluteTime;
}

TTimerTask::~TTimerTask() {
    // The task is the scheduler's owner, so no other object may keep and delete this pointer.
    delete m_scheduler;
}

void TTimerTask::serialize(QvArchive& ar) const {
    TRepTask::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTimerTask::deserialize(QvArchive& ar, TObject* parent) {
    TRepTask::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

QvUString TTimerTask::getObjectTypeName() const {
    return QvUString(u"Timer");
}

// Offers no conversions: the table is null and the count is 0, so a caller has nothing to walk.
int TTimerTask::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

void TTimerTask::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TTimerTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    // Only the base part is copied. Taking over the source's scheduler pointer would make two
    // tasks delete the same object; copyObject carries the scheduler's contents across instead.
    TRepTask::bitwiseCopy(source);
}

int TTimerTask::validateObj(TRepObjectAttr* attribute, zostream* log, QvUString* error, const QvUChar* name,
                            int flag) {
    if (!QVASSERT(m_scheduler != nullptr)) return -1;
    QvUString text;
    // The scheduler is validated first, and the base task's checks run only if it passes.
    int result = m_scheduler->validateObject(log, text, flag);
    if (result == 0)
        result = TRepTask::validateObj(attribute, log, error, name != nullptr ? name : m_name.c_str(), flag);
    // The valid flag follows the combined result. The early return for a missing scheduler leaves
    // the flag as it was.
    setIsValidFlag(result == 0 ? 1 : 0);
    return result;
}

// ---- forwarded to the scheduler ----

void TTimerTask::setCreateInfo(uint32_t bits) {
    TRepTask::setCreateInfo(bits);
    // The bits are added to those the scheduler already has, and none are cleared.
    if (QVASSERT(m_scheduler != nullptr)) m_scheduler->m_auxFlags |= bits;
}

int TTimerTask::assignIds(TCacheManager* cache) {
    if (TRepTask::assignIds(cache) != 0) return -1;
    if (!QVASSERT(m_scheduler != nullptr)) return -1;
    // The scheduler must be in the task's repository before it gets its ids, and one just read
    // from XML may not be there yet.
    m_scheduler->changeReposit(m_repository);
    return m_scheduler->assignIds(cache) != 0 ? -1 : 0;
}

// Returns the first reason found why the task can't be stored, or an empty text when there is
// none. exportXMLNode uses the same text to explain a failed export.
QvUString TTimerTask::storeRefusal() const {
    QvUString why = TRepTask::storeRefusal();
    // A reason from the base class comes first. A shortcut skips the timer checks altogether.
    if (!why.isEmpty() || getShortcutObject() != nullptr) return why;
    const QvUString self = getObjectTypeName() + u" " + m_name;
    if (m_scheduler == nullptr) return self + u" has no timer setting";
    // The kind decides which checks follow: an absolute time needs a start that can be parsed, and
    // an offset needs at least 60 seconds. An offset of 59 is refused, while 90 passes.
    const uint32_t type = m_scheduler->m_runOptions;
    if (type > kAfterTopLevelWorkflow)
        return self + QvUString::format(u" has timer type %u, not one of 0 to 4", type);
    QvUString date, time;
    if (type == kAbsoluteTime &&
        TRepScheduler::getParsedDateTime(m_scheduler->m_startDateTime, date, time) != 0)
        return self + u" starts at an absolute time but has no valid start date and time";
    // The element carries the offset in whole minutes.
    if (type >= kAfterPreviousTask && m_scheduler->m_runEveryInterval < 60)
        return self + u" starts at an offset but has no offset of a minute or more";
    return {};
}

int TTimerTask::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TTimerTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // Here 0 means failure, unlike in assignIds. The base part is copied first, so if the
    // scheduler's copy then fails, the task has already changed.
    if (TRepTask::copyObject(source, flags, copier) == 0) return 0;
    if (!QVASSERT(m_scheduler != nullptr && other->m_scheduler != nullptr)) return 0;
    return m_scheduler->copyObject(other->m_scheduler, flags, copier) != 0 ? 1 : 0;
}

int TTimerTask::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TTimerTask*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    if (TRepTask::replaceObject(source, flags, copier) == 0) return 0;
    if (!QVASSERT(m_scheduler != nullptr && other->m_scheduler != nullptr)) return 0;
    // The scheduler object stays the same and takes on the other's contents, so the task's pointer
    // remains valid.
    return m_scheduler->replaceObject(other->m_scheduler, flags, copier) != 0 ? 1 : 0;
}

int TTimerTask::setIds(TDeepCopy* copier, uint32_t flags) {
    if (TRepTask::setIds(copier, flags) == 0) return 0;
    if (!QVASSERT(copier != nullptr)) return 0;
    // A reused or replaced task counts as done, and its scheduler is not visited.
    if (copier->isReusedOrReplacedObject(this)) return 1;
    if (!QVASSERT(m_scheduler != nullptr)) return 0;
    return copier->setIds(m_scheduler, flags);
}

int TTimerTask::countIds(TRepositObject* other, TDeepCopy* copier, int, int, int) {
    if (!QVASSERT(copier != nullptr)) return 0;
    if (TRepTask::countIds(other, copier, 0, 0, 0) == 0) return 0;
    // Stays null when there is no task to compare with, and the scheduler is then counted without
    // a counterpart.
    TRepScheduler* otherScheduler = nullptr;
    if (other != nullptr) {
        auto* timer = dynamic_cast<TTimerTask*>(other);
        if (!QVASSERT(timer != nullptr)) return 0;
        otherScheduler = timer->m_scheduler;
    }
    if (!QVASSERT(m_scheduler != nullptr)) return 0;
    return copier->countIds(m_scheduler, otherScheduler, 1, 0, 0, 0);
}

void TTimerTask::changeReposit(TRepositoryBase* repository) {
    TRepTask::changeReposit(repository);
    if (QVASSERT(m_scheduler != nullptr)) m_scheduler->changeReposit(repository);
}

void TTimerTask::changeStatus() {
    TRepTask::changeStatus();
    if (QVASSERT(m_scheduler != nullptr)) m_scheduler->changeStatus();
}

void TTimerTask::setParentLocked(int locked) {
    TRepTask::setParentLocked(locked);
    if (QVASSERT(m_scheduler != nullptr)) m_scheduler->setParentLocked(locked);
}

void TTimerTask::setVersionNumber(uint32_t version, int own) {
    TRepTask::setVersionNumber(version, own);
    // The number is read back from the task after the base call, not taken from the parameter, so
    // the scheduler gets the version the task really holds.
    if (QVASSERT(m_scheduler != nullptr)) m_scheduler->setVersionNumber(getVersionNumber(0), own);
}

// ---- XML ----

int TTimerTask::exportXMLNode(TXMLNode* parent, TXMLExportContext& context, TXMLNode* newNode) {
    // A local node is needed even when the caller asks for none, because the TIMER element is
    // written beneath it.
    TXMLNode task;
    if (TRepTask::exportXMLNode(parent, context, &task) == -1) return -1;
    if (newNode != nullptr) *newNode = task;
    if (!QVASSERT(m_scheduler != nullptr)) return -1;
    if (m_scheduler->exportTimerXMLNode(&task, context, nullptr) == 0) return 0;
    // What the element could not carry is named in the export's messages.
    const QvUString why = storeRefusal();
    // storeRefusal may find nothing wrong although the element failed, so a general message takes
    // its place and the failure is still explained.
    context << (why.isEmpty()
                    ? getObjectTypeName() + u" " + m_name + u": its TIMER element could not be written"
                    : why);
    return -1;
}

TRepositObject* TTimerTask::handleElement(TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return nullptr;
    // Only the TIMER element is handled here; the base task deals with the others.
    if (context->getElementId() != kTtimerElemTimer) return TRepTask::handleElement(context);
    // A task has one timer: a second TIMER would take the place of the one read.
    if (m_timerRead) {
        context->setError(1);
        context->reportError(
            QvUString::format(qvGetMsg(kMsgHeldOnce).c_str(), context->getElementName().c_str(),
                              getObjectTypeName().c_str(), m_name.c_str()),
            1);
        return nullptr;
    }
    // Set before the element is read, so a second TIMER is refused even if the first one failed.
    m_timerRead = true;
    TRepositObject* made = context->createObject(kTtimerElemTimer, -1);
    if (made == nullptr) {
        context->setError(1);
        return nullptr;
    }
    auto* scheduler = dynamic_cast<TRepScheduler*>(made);
    if (!QVASSERT(scheduler != nullptr)) {
        // The object has no owner yet, so it must be deleted before leaving.
        delete made;
        context->setError(1);
        return nullptr;
    }
    // The default scheduler is given up only once a replacement of the right class exists. From
    // here the task owns the new one.
    delete m_scheduler;
    m_scheduler = scheduler;
    // The answer 1 is success. On failure the half-read scheduler is deleted and the pointer
    // cleared, which onPostCreate later reports as a task without a timer.
    if (m_scheduler->constructTimerUsing(context) != 1) {
        timerImportError(context, kMsgTimerRefused, m_name);
        delete m_scheduler;
        m_scheduler = nullptr;
        return nullptr;
    }
    TCacheManager* cache = context->getCacheManager();
    QVASSERT(cache != nullptr);
    // Unlike the failure above, this one keeps the scheduler, and the task's destructor deletes
    // it.
    if (m_scheduler->assignIds(cache) != 0) {
        timerImportError(context, kMsgTimerRefused, m_name);
        return nullptr;
    }
    // The caller gets a pointer to work with, but the task stays the owner.
    return m_scheduler;
}

void TTimerTask::onPostCreate(int phase, TImportContext* context) {
    if (!QVASSERT(context != nullptr)) return;
    TRepTask::onPostCreate(phase, context);
    // Null here follows a refused TIMER. A task with no TIMER element at all still has the
    // scheduler from its constructor.
    if (m_scheduler == nullptr) {
        timerImportError(context, kMsgNoTimer, m_name);
        return;
    }
    m_scheduler->onTimerPostCreate(phase, context);
    // The scheduler's step hands back no result here, so failure is read from the context's error
    // state.
    if (context->getError() != 0) timerImportError(context, kMsgTimerRefused, m_name);
}

// ---- the setting as a text, and comparison ----

QvUString TTimerTask::formatTimerTime(int& relative) const {
    // Offsets are assumed until an absolute kind is found, so a missing scheduler also reports
    // relative, with an empty text.
    relative = 1;
    if (!QVASSERT(m_scheduler != nullptr)) return QvUString();
    const uint32_t type = m_scheduler->m_runOptions;
    if (type == kAbsoluteTime) {
        relative = 0;
        return TDiffNODE::formatStartOptions(m_scheduler->m_startDateTime);
    }
    if (type == kAbsoluteVariable) {
        relative = 0;
        // Without a tree the kind names no variable.
        if (m_attributes == nullptr) return QvUString();
        // The variable's name is held in the task's attributes, not in the scheduler.
        TRepObjectAttr* variable = m_attributes->find(kTimerVariableAttribute);
        if (!QVASSERT(variable != nullptr)) return QvUString();
        return variable->getAttrValue();
    }
    int days = 0, hours = 0, minutes = 0;
    TRepScheduler::getDaysHoursMinutes(m_scheduler->m_runEveryInterval, days, hours, minutes);
    // Whatever is neither after the previous task nor after the parent workflow gets the top-level
    // wording, including a kind out of range.
    const unsigned after = type == kAfterPreviousTask     ? kMsgAfterPreviousTask
                           : type == kAfterParentWorkflow ? kMsgAfterParentWorkflow
                                                          : kMsgAfterTopLevelWorkflow;
    return TDiffNODE::formatDaysHoursMinutes(days, hours, minutes, 0) + qvGetMsg(static_cast<int>(after));
}

int TTimerTask::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                            unsigned char kind, int) {
    TTimerTask* timer = nullptr;
    if (other != nullptr) {
        timer = dynamic_cast<TTimerTask*>(other);
        if (!QVASSERT(timer != nullptr)) return 0;
    }
    // The heading node carries no values itself; they go into the child rows. The function returns
    // 0 on every path, so the outcome is found in results alone.
    auto* node = new TDiffNODE(kMsgTimerRow, TDiffNODE::NONE);
    results.append(node);
    int relative = 0;
    const QvUString mine = formatTimerTime(relative);
    TDiffNODE* row = node->addChild(relative ? kMsgRelativeRow : kMsgAbsoluteRow, kind);
    if (row == nullptr) return 0;
    // With no counterpart there is a single row, and kind says which side it belongs to.
    if (timer == nullptr) {
        row->setValues(mine, kind);
        return 0;
    }
    int otherRelative = 0;
    const QvUString theirs = timer->formatTimerTime(otherRelative);
    // Two absolute or two relative settings share one row, so their texts stand side by side.
    if (relative == otherRelative) {
        row->setValues(mine, theirs, TDiffNODE::BOTH);
        return 0;
    }
    // Settings of different sorts get a row each. An absolute start against an offset gives an
    // absolute row for the first side and a relative row for the second.
    row->setValues(mine, TDiffNODE::FIRST);
    TDiffNODE* second = node->addChild(otherRelative ? kMsgRelativeRow : kMsgAbsoluteRow, TDiffNODE::SECOND);
    if (second != nullptr) second->setValues(theirs, TDiffNODE::SECOND);
    return 0;
}
