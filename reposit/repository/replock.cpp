// Locks and the single-object pre-save check: the library's layer over the host's lock and
// check requests.

#include "reposit/repository/replock.h"

#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvsleep.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"

namespace {

constexpr int kLockRead = 1;
constexpr int kLockWrite = 2;
constexpr int kLockExecute = 4;
constexpr int kLockFetch = 5;
constexpr int kLockSave = 6;
constexpr int kLockRequestKind = 10;
constexpr int kRepositoryBusy = -3;
constexpr int kRepositoryStayedBusy = -6;
constexpr unsigned kMsgReadOnlyConnection = 12350;
constexpr unsigned kMsgReadOnlyObject = 32867;
constexpr unsigned kVerdictSaveAllowed = 162;
constexpr unsigned kTypeScheduler = 69;

void deleteVerdicts(RWTPtrOrderedVector<RPreSaveChkReplyElem>* verdicts) {
    if (verdicts == nullptr) return;
    verdicts->clearAndDestroy();
    delete verdicts;
}

}  // namespace

// The checks run in order: -4 for a write or save over a read-only connection, -1 for a null
// object, -3 for a write or save of a read-only object that is not a shortcut. A lock is requested
// only when none of them applies.
int TRepositoryBase::lock(TRepositObject* object, int lockType, RLockOptions* options) {
    const bool changes = lockType == kLockSave || lockType == kLockWrite;
    if (m_readOnlyConnection && changes) {
        showMessage(kMsgReadOnlyConnection, u"", u"");
        return -4;
    }
    if (!QVASSERT(object != nullptr)) return -1;
    TRepShortCut* shortcut = object->getShortcutObject();
    if (object->isObjBCmptReadOnly() && shortcut == nullptr && changes) {
        showMessage(kMsgReadOnlyObject, u"", u"");
        return -3;
    }
    // Fetch and save locks on a shortcut stay with this repository. In the passed-on call owner
    // equals this, so the request goes to lockObject instead of being passed on again. The
    // caller's options stay behind and learn nothing about a conflicting lock there.
    if ((lockType == kLockRead || lockType == kLockWrite || lockType == kLockExecute) && shortcut != nullptr) {
        TRepositoryBase* owner = shortcut->getRepository();
        // The repository that holds the object decides, with its own options.
        if (QVASSERT(owner != nullptr) && owner != this) return owner->lock(object, lockType, nullptr);
    }
    return lockObject(object, lockType, kLockRequestKind, options);
}

// With m_lockRetryCount at 2, attempts starts at 3: three busy answers bring it to 0, with a pause
// before the second and third try, and the result becomes -6. A failure other than busy ends the
// loop at once and keeps its own code.
int TRepositoryBase::lockRepository(int lockType) {
    int attempts = m_lockRetryCount + 1;
    int result = 0;
    if (lockType == kLockFetch || lockType == kLockSave) {
        result = tryLockRepository(lockType, m_lockRetryInterval);
    } else {
        result = tryLockRepository(lockType, attempts);
        while (result == kRepositoryBusy) {
            --attempts;
            if (attempts <= 0) break;
            if (m_lockRetryInterval > 0) QvSleep(static_cast<unsigned>(m_lockRetryInterval), kQvSleepSeconds);
            result = tryLockRepository(lockType, attempts);
        }
    }
    if (result != 0 && attempts <= 0) result = kRepositoryStayedBusy;
    if (result != 0) setLastError(2);
    return result;
}

int TRepositoryBase::repObjPreSaveCheck(TRepositObject* object, unsigned saveAction) {
    if (object == nullptr) {
        qvassert("common/reposit/repobjs", __LINE__);
        return -1;
    }
    RPreSaveChkElem element;
    // An element that cannot be filled would ask the server about the wrong object.
    if (element.init(object, saveAction) != 1) return -1;
    return preSaveCheckElement(object, element);
}

// Asks about a list of one element and reads the first verdict. The verdict vector comes back
// through a reference and has to be freed here, so each return is preceded by deleteVerdicts.
int TRepositoryBase::preSaveCheckElement(TRepositObject* object, RPreSaveChkElem& element) {
    RWTPtrOrderedVector<RPreSaveChkElem> checks(1);
    checks.append(&element);
    RWTPtrOrderedVector<RPreSaveChkReplyElem>* verdicts = nullptr;
    const int sent = multiPreSaveCheck(object->getSubjectId(0), checks, verdicts);
    checks.clear();  // the element is the caller's
    if (sent == -1) {
        deleteVerdicts(verdicts);
        return -1;
    }
    if (!QVASSERT(verdicts != nullptr && !verdicts->isEmpty() && (*verdicts)[0] != nullptr)) {
        deleteVerdicts(verdicts);
        return -1;
    }
    const RPreSaveChkReplyElem& verdict = *(*verdicts)[0];
    // 0 and 162 both let the save go on; another code becomes the application error. The verdict
    // lives inside the vector, so the vector is deleted only after code and message are used.
    if (verdict.resultCode != 0 && verdict.resultCode != kVerdictSaveAllowed) {
        setAppErrNo(verdict.resultCode);
        setAppErrorStr(verdict.message.c_str());
        deleteVerdicts(verdicts);
        return -1;
    }
    const unsigned type = element.objectType;
    // The type number picks the class and the cast confirms it: an object of another class stays
    // unmarked and the check still succeeds.
    if (isVersioningEnabled() && element.kindValue != 0) {
        if (TRepObjectType::isWidget(type)) {
            if (auto* widget = dynamic_cast<TRepWidget*>(object)) widget->m_preSaveMarker = 1;
        } else if (TRepObjectType::isTask(type)) {
            if (auto* task = dynamic_cast<TRepTask*>(object)) task->m_preSaveMarker = 1;
        } else if (type == kTypeScheduler) {
            if (auto* scheduler = dynamic_cast<TRepScheduler*>(object)) scheduler->m_preSaveMarker = 1;
        }
    }
    deleteVerdicts(verdicts);
    return 0;
}

// With both dates present, 1 needs a comparison that succeeded and found a difference, in either
// direction; dates that cannot be compared count as unchanged. One empty date gives 1, two empty
// dates give 0.
int TRepositoryBase::hasObjectChangedSince(TRepositObject* object, int ignoreShortcut, const QvUString& given) {
    if (!QVASSERT(object != nullptr)) return 0;
    TRepShortCut* shortcut = object->getShortcutObject();
    const QvUString stored = (shortcut != nullptr && ignoreShortcut == 0) ? shortcut->getLastSaved()
                                                                          : object->getLastSaved();
    if (!stored.isEmpty() && !given.isEmpty()) {
        int outcome = 0;
        return CompareDates(given, stored, outcome) == 0 && outcome != 0 ? 1 : 0;
    }
    return stored.isEmpty() != given.isEmpty() ? 1 : 0;
}
