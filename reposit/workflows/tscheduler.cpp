/*
 * Implements a workflow scheduler and its repeat rules as repository objects: checking, archiving,
 * storing, copying, reverting, renaming and comparing them. A scheduler owns an ordered list of
 * rules, a version property object and a cache id, while its plain fields hold the dates, run
 * option bits and end options that the checks and comparisons read. Dates are kept as
 * slash-separated text and cut apart on demand. For a store, ids come from assignIds, and
 * insertRep or updateRep then ask storeRefusal before the repository is touched. Return
 * conventions differ: validation, store and revert methods give 0 for success and -1 for failure,
 * while copy and name checks give 1 for success and 0 for failure.
 */
#include "reposit/workflows/tscheduler.h"

#include <memory>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/trepuser.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcmpdiff.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/workflows/wfclassids.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepScheduler, TRepositObject, CLASSID_TRepScheduler)
QV_IMPLEMENT_SERIAL(TRepSchedulerLogic, TRepositObject, CLASSID_TRepSchedulerLogic)

namespace {
// The import machinery turns error display off through this.
const QvXmlKindOpsRegistration s_schedulerXmlOps(QV_RUNTIME_CLASS(TRepScheduler), [] {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) {
        // The cast needs no check because these operations are registered for the TRepScheduler
        // class alone.
        static_cast<TRepScheduler*>(o)->enableErrorDisplay(enable);
    };
    return ops;
}());
}  // namespace

// Seconds left over after the last whole minute are dropped. For example, 93784 gives 1 day, 2
// hours and 3 minutes, and the remaining 4 seconds are lost.
void TRepScheduler::getDaysHoursMinutes(unsigned int seconds, int& days, int& hours, int& minutes) {
    days = static_cast<int>(seconds / 86400u);
    hours = static_cast<int>((seconds % 86400u) / 3600u);
    minutes = static_cast<int>((seconds % 3600u) / 60u);
}

// Splits the text by position and does not check that the fields are numbers. "12/31/2024/23/59"
// gives the date "12/31/2024" and the time "23/59". On failure it returns -1 and leaves date and
// time untouched.
int TRepScheduler::getParsedDateTime(const QvUString& stored, QvUString& date, QvUString& time) {
    // Five fields: month/day/year/hour/minute. Whatever follows the fifth is not looked at.
    size_t starts[5] = {0, 0, 0, 0, 0};
    size_t ends[5] = {0, 0, 0, 0, 0};
    size_t pos = 0;
    for (int field = 0; field < 5; ++field) {
        if (field > 0) {
            // Each field after the first must be introduced by a slash, so "12/31/2024" fails when
            // the fourth field is sought. An empty field still passes: "12/31/2024/23/" gives the
            // time "23/".
            if (pos >= stored.length() || stored[pos] != u'/') return -1;
            ++pos;
        }
        starts[field] = pos;
        const size_t slash = stored.find(u'/', pos);
        ends[field] = slash == QvUString::npos ? stored.length() : slash;
        pos = ends[field];
    }
    // The date runs from the start of field one to the end of field three, so its inner slashes
    // are kept. The time spans fields four and five in the same way.
    date = stored.subString(starts[0], ends[2] - starts[0]);
    time = stored.subString(starts[3], ends[4] - starts[3]);
    return 0;
}

namespace {

// Cuts a stored "a/b/c/d/e" text into at most five parts; returns how many were found.
int splitStored(const QvUString& stored, QvUString parts[5]) {
    size_t pos = 0;
    int count = 0;
    while (count < 5 && pos <= stored.length()) {
        const size_t slash = stored.find(u'/', pos);
        const size_t end = slash == QvUString::npos ? stored.length() : slash;
        // Stops on an empty tail, which covers both an empty input and a text that ends in a
        // slash.
        if (end == pos && slash == QvUString::npos) break;
        parts[count++] = stored.subString(pos, end - pos);
        if (slash == QvUString::npos) break;
        pos = slash + 1;
    }
    return count;
}

}  // namespace

// Requires five parts and a third part of exactly four characters, so "1/2/24/10/30" is turned
// down while "1/2/2024/10/30" passes. Only the length of the year is looked at, not its digits.
int TRepScheduler::validateSchedulerTime(const QvUString& stored) {
    QvUString parts[5];
    if (splitStored(stored, parts) < 5) return -1;
    return parts[2].length() == 4 ? 0 : -1;
}

int TRepScheduler::validateDateTime(const QvUString& stored) {
    return isValidDateTime(stored) ? 0 : -1;
}

// The on-demand bit is tested first and wins over the others. With no bits set the server-init
// path is taken, and a scheduler with other bits but neither of these two passes unchecked. None
// of the four parameters is used.
int TRepScheduler::validateObj(void*, QvUString*, const QvUString*, int) {
    if (m_runOptions & kRunOnDemand) return validateOnDemandSchedule();
    if (m_runOptions == 0 || (m_runOptions & kRunOnServerInit)) return validateOnServerInitSchedule();
    return 0;
}

// With no once, every or custom repeat bit the result stays 0, which is what happens when
// m_runOptions is 0. The helpers assert kRunOnServerInit, so they must not be called for other
// schedulers.
int TRepScheduler::validateOnServerInitSchedule() const {
    int result = 0;
    if (m_runOptions & kRunOnce) result = validateOnServerInit_RunOnce();
    if (m_runOptions & kRunEvery) result = validateOnServerInit_RunEvery();
    if (m_runOptions & kRunCustomRepeat) return validateOnServerInit_CustomRepeat();
    return result;
}

int TRepScheduler::validateOnServerInit_RunOnce() const {
    QVASSERT(m_runOptions & kRunOnServerInit);
    return validateDateTime(m_startDateTime) != 0 ? -1 : 0;
}

int TRepScheduler::validateOnServerInit_RunEvery() const {
    QVASSERT(m_runOptions & kRunOnServerInit);
    if (validateDateTime(m_startDateTime) != 0) return -1;
    return validateEndOptions();
}

int TRepScheduler::validateOnServerInit_CustomRepeat() const {
    QVASSERT(m_runOptions & kRunOnServerInit);
    return validateDateTime(m_startDateTime) != 0 ? -1 : 0;
}

// An m_endOption of 0 means the scheduler ends on a date, and its lowest bit means it ends after a
// number of runs. For example, option 1 with a run count of 0 fails, while option 1 with a count
// of 3 passes without the end date being read.
int TRepScheduler::validateEndOptions() const {
    if ((m_endOption & 0x1) && m_runCount < 1) return -1;
    // Ending on a date needs the date.
    QvUString date, time;
    // The two halves of the date are thrown away, as only the success of the split matters here.
    return m_endOption == 0 && getParsedDateTime(m_endDateTime, date, time) != 0 ? -1 : 0;
}

// Checks each rule's own numbers and stops at the first rule out of range. An empty rule list
// passes. The list must hold no null entries, because each one is dereferenced without a test.
int TRepScheduler::validateCustomRepeat(void*, QvUString*, int) const {
    for (const TRepSchedulerLogic* logic : m_logics) {
        // The highest frequency depends on the rule type: 300 for weekly, 60 for monthly and 2000
        // for the rest. A weekly rule with frequency 301 fails, but a daily one with the same
        // frequency passes.
        const uint32_t limit = logic->m_logicType == TRepSchedulerLogic::kWeekly    ? 300u
                               : logic->m_logicType == TRepSchedulerLogic::kMonthly ? 60u
                                                                                    : 2000u;
        if (logic->m_frequency < 1 || logic->m_frequency > limit) return -1;
        // The limit keeps the interval below one day: 86340 seconds is 23 hours and 59 minutes.
        // The comparison rows rely on this, since ruleTexts asserts that the day part is 0.
        if (logic->m_dailyInterval > 86340u) return -1;
        // A weekly rule needs at least one of bits 16 to 22 set in its flags. Lower bits alone do
        // not satisfy this.
        if (logic->m_logicType == TRepSchedulerLogic::kWeekly && (logic->m_weeklyFlags & 0x7F0000u) == 0)
            return -1;
    }
    return 0;
}

// Answers twice, through identical and through the return value, and both are 1 only when
// everything compared matches. Ids, description, version data and m_auxFlags are not compared, so
// schedulers that differ only there count as identical. Names are compared without regard to case,
// but the date texts must match exactly.
int TRepScheduler::isIdentical(TRepositObject* other, int& identical) {
    auto* that = dynamic_cast<TRepScheduler*>(other);
    QVASSERT(that != nullptr);
    identical = 1;
    const bool same = that != nullptr && m_reusable == that->m_reusable &&
                      m_name.equalsIgnoreCase(that->m_name) && m_startDateTime == that->m_startDateTime &&
                      m_endDateTime == that->m_endDateTime && m_runOptions == that->m_runOptions &&
                      m_endOption == that->m_endOption && m_runEveryInterval == that->m_runEveryInterval &&
                      m_runCount == that->m_runCount && m_auxOption == that->m_auxOption &&
                      m_logics.entries() == that->m_logics.entries();
    if (!same) {
        identical = 0;
        return 0;
    }
    // Rules are paired by position, so the same rules in another order count as a difference. The
    // entry counts were compared above, which keeps the index valid for both lists.
    for (size_t i = 0; i < m_logics.entries(); ++i) {
        int logicSame = 0;
        if (m_logics[i]->isIdentical(that->m_logics[i], logicSame) == 0 || logicSame == 0) {
            identical = 0;
            return 0;
        }
    }
    return 1;
}

namespace {
struct LogicTypeName {
    uint32_t type;
    const char16_t* name;
};
// The one list of known rule types. The name lookups in both directions and storeRefusal read it,
// so a type added here is accepted by all three.
constexpr LogicTypeName kLogicTypeNames[] = {
    {TRepSchedulerLogic::kDaily, u"DAILY"},
    {TRepSchedulerLogic::kWeekly, u"WEEKLY"},
    {TRepSchedulerLogic::kMonthly, u"MONTHLY"},
    {TRepSchedulerLogic::kYearly, u"YEARLY"},
};
}  // namespace

// Returns an empty string when the scheduler can be written, otherwise a sentence naming the first
// problem found. Each early return marks a point past which the remaining fields do not matter for
// that kind of schedule.
QvUString TRepScheduler::storeRefusal() const {
    // The same order as the export's: on demand and continuous carry no dates, once no end.
    if (m_runOptions & (kRunOnDemand | kRunContinuously)) return {};
    const QvUString self = getObjectTypeName() + u" " + m_name;
    QvUString date, time;
    // Reached by everything that is neither on demand nor continuous, including a scheduler whose
    // option bits are all 0, so the start date is required there too.
    if (getParsedDateTime(m_startDateTime, date, time) != 0)
        return self + u": its start date and time \"" + m_startDateTime +
               u"\" is not month/day/year/hour/minute";
    if (m_runOptions & kRunOnce) return {};
    if (m_endOption == 0 && getParsedDateTime(m_endDateTime, date, time) != 0)
        return self + u": it ends on a date but its end date and time \"" + m_endDateTime +
               u"\" is not month/day/year/hour/minute";
    // The rules matter only when the custom repeat bit is set and the run-every bit is not. If
    // both are set, the masked value differs from kRunCustomRepeat and the rules are skipped.
    if ((m_runOptions & (kRunEvery | kRunCustomRepeat)) != kRunCustomRepeat) return {};
    for (size_t i = 0; i < m_logics.entries(); ++i) {
        const TRepSchedulerLogic* logic = m_logics[i];
        // Rule numbers in the messages count from 1, so the entry at index 0 is reported as rule
        // 1.
        if (logic == nullptr)
            return self + QvUString::format(u": its repeat rule %u is missing", unsigned(i + 1));
        bool named = false;
        for (const LogicTypeName& row : kLogicTypeNames) named = named || row.type == logic->m_logicType;
        if (!named)
            return self + QvUString::format(
                              u": its repeat rule %u has type %u, not DAILY, WEEKLY, MONTHLY or YEARLY",
                              unsigned(i + 1), logic->m_logicType);
    }
    return {};
}

// Ignores case, so "weekly" and "WEEKLY" both give kWeekly. An unknown name gives 0, which callers
// have to tell apart from a real type.
uint32_t TRepSchedulerLogic::getLogicType(const QvUString& name) {
    for (const LogicTypeName& row : kLogicTypeNames)
        if (name.equalsIgnoreCase(QvUString(row.name))) return row.type;
    return 0;
}

// An unknown type asserts and gives an empty string, so the type is expected to be one of the four
// listed. storeRefusal searches the table itself and can therefore report a bad type without
// setting off this assertion.
QvUString TRepSchedulerLogic::getLogicTypeName(uint32_t type) {
    for (const LogicTypeName& row : kLogicTypeNames)
        if (row.type == type) return QvUString(row.name);
    QVASSERT(false);
    return QvUString();
}

// Compares the same six fields that the archive table and bitwiseCopy list. A field added to a
// rule has to go into all three places, or it will be lost on a copy or a save, or ignored here. A
// null or foreign object counts as different.
int TRepSchedulerLogic::isIdentical(TRepositObject* other, int& identical) {
    auto* that = dynamic_cast<TRepSchedulerLogic*>(other);
    identical = that != nullptr && m_doSkip == that->m_doSkip && m_logicType == that->m_logicType &&
                        m_frequency == that->m_frequency && m_dailyInterval == that->m_dailyInterval &&
                        m_weeklyFlags == that->m_weeklyFlags && m_monthlyFlags == that->m_monthlyFlags
                    ? 1
                    : 0;
    return identical;
}

// ---- construction, archive form ----

namespace {

enum : unsigned {
    kMsgInserted = 51101,
    kMsgInsertFailed = 51102,
    kMsgDeleted = 51103,
    kMsgDeleteFailed = 51104,
    kMsgUpdated = 51105,
    kMsgUpdateFailed = 51106,
    kTschedulerMsgReservedWord = 32502,
    kTschedulerMsgDuplicate = 32503,
    kTschedulerMsgDuplicateDeleted = 32506,
    kTschedulerMsgDuplicateRenamed = 32507,
};

// Codes handed to the revert manager.
enum : unsigned {
    kTschedulerRevertReplaceFailed = 103,
    kTschedulerRevertGone = 115,
    kTschedulerRevertFetchFailed = 116,
    kTschedulerRevertNameUsed = 117,
    kTschedulerRevertNotInGraph = 126,
    kTschedulerRevertNowNew = 131,
    kTschedulerRevertNoLongerReusable = 132,
    kTschedulerRevertNew = 137,
    kTschedulerRevertNowNewTemporary = 141,
};
// This flag makes revert take the last-saved time from the manager's dependency graph instead of
// first asking the repository whether the scheduler exists.
constexpr uint32_t kTschedulerRevertFollowGraph = 0x2;
// Suppresses the messages about a scheduler that is gone from the repository. Other revert
// failures are still reported.
constexpr uint32_t kTschedulerRevertSilent = 0x8;

constexpr uint32_t kSchedulerNameKind = 82;
constexpr uint32_t kIdKindScheduler = 47;

// The first two placeholders pick the scheduler and its folder, and the third is the user id for
// checked-out rows. The descending order puts a row with IS_VISIBLE 2, checked out by that user,
// ahead of the row with IS_VISIBLE 1.
constexpr const QvUChar* kTschedulerLastSavedQuery =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_SCHEDULER B WHERE B.SCHEDULER_ID = %d AND "
    u"B.SUBJECT_ID = %d AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) "
    u"ORDER BY B.IS_VISIBLE DESC ";

}  // namespace

// The version block is written 15, 16, 18, 19, 17; the rules and description close the block.
const QvField<TRepScheduler> TRepScheduler::s_fields[] = {
    {1, &TRepScheduler::m_objectId},
    {2, &TRepScheduler::m_name},
    {3, &TRepScheduler::m_startDateTime},
    {4, &TRepScheduler::m_endDateTime},
    {5, &TRepScheduler::m_runOptions, qvAsInt},
    {6, &TRepScheduler::m_endOption},
    {7, &TRepScheduler::m_runEveryInterval},
    {8, &TRepScheduler::m_runCount},
    {9, &TRepScheduler::m_reusable},
    {10, &TRepScheduler::m_auxOption},
    {11, &TRepScheduler::m_subjectId},
    {12, &TRepScheduler::m_auxFlags},
    {15, &TRepScheduler::m_versionNumber},
    {16, &TRepScheduler::m_versionStatus},
    {18, &TRepScheduler::m_utcLastSaved},
    {19, &TRepScheduler::m_utcRefTime},
    {17, &TRepScheduler::m_isVisible},
    qvField<&TRepScheduler::m_versionProps>(20, qvIfNotEmpty),
    qvField<&TRepScheduler::m_logics>(13),
    {14, &TRepScheduler::m_description},
};

// Both serialize and deserialize walk this table, so one list settles what is written and what is
// read back.
const QvField<TRepSchedulerLogic> TRepSchedulerLogic::s_fields[] = {
    {1, &TRepSchedulerLogic::m_doSkip},      {2, &TRepSchedulerLogic::m_logicType},
    {3, &TRepSchedulerLogic::m_frequency},   {4, &TRepSchedulerLogic::m_dailyInterval},
    {5, &TRepSchedulerLogic::m_weeklyFlags}, {6, &TRepSchedulerLogic::m_monthlyFlags},
};

TRepScheduler::TRepScheduler() {
    // Allocation does not throw, so the pointer may stay null. That is why the other methods test
    // m_versionProps before using it.
    m_versionProps = new (std::nothrow) TRepVersionProps;
    QVASSERT(m_versionProps != nullptr);
}

// The rules, the version properties and the cache id belong to this object. None of these pointers
// may be shared with another scheduler, or they would be freed twice.
TRepScheduler::~TRepScheduler() {
    clearLogics();
    delete m_versionProps;
    delete m_cacheId;
}

void TRepScheduler::clearLogics() {
    m_logics.clearAndDestroy();
}

void TRepScheduler::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The base part is read first because serialize writes it first; the two must keep the same order.
void TRepScheduler::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    // The archive does not carry the repository, so it is taken from the archive's context.
    // Without a context, m_repository keeps its earlier value.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

void TRepSchedulerLogic::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSchedulerLogic::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Refuses a null, foreign or identical source and leaves this rule as it was.
void TRepSchedulerLogic::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepSchedulerLogic*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_doSkip = other->m_doSkip;
    m_logicType = other->m_logicType;
    m_frequency = other->m_frequency;
    m_dailyInterval = other->m_dailyInterval;
    m_weeklyFlags = other->m_weeklyFlags;
    m_monthlyFlags = other->m_monthlyFlags;
}

QvUString TRepScheduler::getObjectTypeName() const {
    return QvUString(u"Scheduler");
}

// Reports an empty conversion table: a null pointer together with a count of 0.
int TRepScheduler::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

int TRepScheduler::initNewScheduler() {
    setNew(1);
    QVASSERT(m_repository != nullptr);
    return 1;
}

// ---- version data and the agent cache ----

void TRepScheduler::setVersionNumber(uint32_t version, int) {
    m_versionNumber = version;
    if (m_versionProps != nullptr) m_versionProps->setVersionNumber(version);
}

// Keeps the base class and the version properties on the same last-saved text. Passing an empty
// string, as revert does for a vanished scheduler, clears both.
void TRepScheduler::setLastSaved(const QvUString& lastSaved) {
    TRepositObject::setLastSaved(lastSaved);
    if (m_versionProps != nullptr) m_versionProps->setLastSaved(lastSaved);
}

// Only the first successful call has an effect; later ones return at once and keep the existing
// id. When no id is given, one is built from the current object id, folder and version, so those
// should be settled before the call.
void TRepScheduler::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_cacheId = id != nullptr ? new (std::nothrow) TRepCacheId(*id)
                              : new (std::nothrow)
                                    TRepCacheId(m_objectId, m_subjectId, getObjectType(), 0, m_versionNumber,
                                                0, static_cast<uint32_t>(getRACacheIdFlags()), nullptr);
    if (!QVASSERT(m_cacheId != nullptr)) return;
    m_cacheId->setRepCache(cache);
}

// ---- persistence and ids ----

namespace {
// A result of 0 picks the ok message and any other value the failed one. A null log makes it do
// nothing.
void logSchedulerStore(zostream* log, int result, unsigned ok, unsigned failed, const QvUString& name) {
    if (log == nullptr) return;
    *log << QvUString::format(qvGetMsg(static_cast<int>(result == 0 ? ok : failed)).c_str(), name.c_str());
}

// -1 with the reason on the repository and in log when the export could not write the scheduler.
[[nodiscard]] int refuseSchedulerStore(const TRepScheduler& scheduler, TRepositoryBase& repository,
                                       zostream* log, unsigned failed) {
    // The log gets the precise reason first and then the general failure line. The 0 passed as the
    // ok message is never looked up, because the result passed is -1.
    const QvUString why = scheduler.storeRefusal();
    if (why.isEmpty()) return 0;
    repository.setError(why);
    if (log != nullptr) *log << why << endl;
    logSchedulerStore(log, -1, 0, failed, scheduler.getName());
    return -1;
}
}  // namespace

int TRepScheduler::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The return value is not consulted. What can stop the store before the repository call is the
    // refusal check on the next line.
    validateObj(nullptr, nullptr, nullptr, 1);
    if (refuseSchedulerStore(*this, *m_repository, log, kMsgInsertFailed) != 0) return -1;
    const int result = m_repository->insertScheduler(this, 0);
    logSchedulerStore(log, result, kMsgInserted, kMsgInsertFailed, m_name);
    return result;
}

int TRepScheduler::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    validateObj(nullptr, nullptr, nullptr, 1);
    if (refuseSchedulerStore(*this, *m_repository, log, kMsgUpdateFailed) != 0) return -1;
    const int result = m_repository->updateScheduler(this);
    logSchedulerStore(log, result, kMsgUpdated, kMsgUpdateFailed, m_name);
    return result;
}

// Skips the refusal check that the other two store methods make, so a scheduler with unreadable
// dates can still be deleted. The result is that of the repository call alone.
int TRepScheduler::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    (void)TRepositObject::deleteRep(log);
    const int result = m_repository->deleteScheduler(this, 0);
    logSchedulerStore(log, result, kMsgDeleted, kMsgDeleteFailed, m_name);
    return result;
}

int TRepScheduler::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    // The ids go out as signed numbers: an id shifted from a global repository reads negative.
    query = QvUString::format(kTschedulerLastSavedQuery, static_cast<int>(id.objectId),
                              static_cast<int>(id.subjectId), static_cast<int>(userId));
    return 0;
}

// Sets the folder to the repository's current project even when the object already has an id. The
// id is drawn from the sequence only while it is 0, so a second call does not use up another one.
int TRepScheduler::assignIds(TCacheManager* cache) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    m_subjectId = m_repository->getProjId();
    if (m_objectId == 0) {
        unsigned id = 0;
        // With a cache manager the number is drawn through it, otherwise straight from the
        // repository. Both use the same sequence name, and a failure leaves m_objectId at 0.
        const int result = cache != nullptr ? cache->getNextSequence("SCHEDULERSEQ", &id, 1)
                                            : m_repository->getNextSequence("SCHEDULERSEQ", &id, 1);
        if (result != 0) return -1;
        m_objectId = id;
        // A saved root object not marked new would look fetched: the save refuses it.
        if (!isNew() && isReusable()) setUnstoredOwnId(1);
    }
    if (m_versionNumber == 0) setVersionNumber(1, 0);
    // Runs last, once the ids and version number it may need are in place.
    fixVersionProps();
    return 0;
}

// First half of renumbering for a deep copy. With a source, its id is registered as matching this
// object's id; without one, this object's id is registered with 0 as its counterpart. setIds later
// asks the copier for the new id under the same kind.
int TRepScheduler::countIds(TRepositObject* source, TDeepCopy* copier, int, int, int) {
    if (!QVASSERT(copier != nullptr)) return 0;
    if (source != nullptr) {
        auto* other = dynamic_cast<TRepScheduler*>(source);
        if (!QVASSERT(other != nullptr)) return 0;
        copier->addIds(kIdKindScheduler, other->m_objectId, m_objectId, 0, 0);
    } else {
        copier->addIds(kIdKindScheduler, m_objectId, 0, 0, 0);
    }
    return 1;
}

int TRepScheduler::setIds(TDeepCopy* copier, uint32_t) {
    if (!QVASSERT(copier != nullptr && m_repository != nullptr)) return 0;
    // Reused or replaced objects keep the ids they have, and this counts as success.
    if (copier->isReusedOrReplacedObject(this)) return 1;
    m_objectId = copier->getNewObjectId(kIdKindScheduler, m_objectId);
    m_subjectId = m_repository->getProjId();
    // The version properties are stamped after both ids are set, so they receive the new values
    // and not those of the source.
    if (m_versionProps != nullptr) m_versionProps->stampForCopy(m_objectId, m_subjectId, m_repository);
    return 1;
}

// ---- copies ----

void TRepScheduler::copyPlain(const TRepScheduler& o) {
    m_objectId = o.m_objectId;
    m_subjectId = o.m_subjectId;
    m_reusable = o.m_reusable;
    m_startDateTime = o.m_startDateTime;
    m_endDateTime = o.m_endDateTime;
    m_runOptions = o.m_runOptions;
    m_endOption = o.m_endOption;
    m_runEveryInterval = o.m_runEveryInterval;
    m_runCount = o.m_runCount;
    m_auxOption = o.m_auxOption;
    m_auxFlags = o.m_auxFlags;
    m_description = o.m_description;
    m_versionNumber = o.m_versionNumber;
    m_versionStatus = o.m_versionStatus;
    m_isVisible = o.m_isVisible;
    m_utcLastSaved = o.m_utcLastSaved;
    m_utcRefTime = o.m_utcRefTime;
    m_name = o.m_name;
    m_createInfo = o.m_createInfo;
    m_errorText = o.m_errorText;
    m_displayErrors = o.m_displayErrors;
    m_preSaveMarker = o.m_preSaveMarker;
}

void TRepScheduler::bitwiseCopy(const TRepositObject* source) {
    const auto* other = dynamic_cast<const TRepScheduler*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyPlain(*other);
}

namespace {
// Appends a deep copy of each of source's rules to target, in order: 0 when one cannot be made.
int appendLogicCopies(const RWTPtrOrderedVector<TRepSchedulerLogic>& source,
                      RWTPtrOrderedVector<TRepSchedulerLogic>& target, TDeepCopy* copier) {
    for (TRepSchedulerLogic* logic : source) {
        if (!QVASSERT(logic != nullptr)) return 0;
        // The result is checked for its type before it is appended, and deleted if it is something
        // else. Copies made before a failure stay in target, which then holds a partial list.
        TRepositObject* made = logic->createDeepCopy(0, copier);
        auto* copy = dynamic_cast<TRepSchedulerLogic*>(made);
        if (copy == nullptr) {
            delete made;
            return 0;
        }
        target.append(copy);
    }
    return 1;
}
}  // namespace

int TRepScheduler::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TRepScheduler*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // The base copy runs bitwiseCopy, which leaves the rules and properties alone.
    if (TRepositObject::copyObject(source, flags, copier) == 0) return 0;
    // Version properties are reused when this object already has some, and otherwise created as a
    // deep copy, so the two schedulers do not share one object.
    if (other->m_versionProps != nullptr) {
        if (m_versionProps != nullptr)
            m_versionProps->replaceObject(other->m_versionProps);
        else
            m_versionProps = other->m_versionProps->createDeepCopy();
    }
    // Rules are appended without clearing the list, so this suits a target that holds none yet.
    // replaceObject clears the list first.
    return appendLogicCopies(other->m_logics, m_logics, nullptr);
}

// Takes over the content of source but keeps this object's identity: its id and folder, and also
// its description when flag 0x1 is set.
int TRepScheduler::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copier) {
    auto* other = dynamic_cast<TRepScheduler*>(source);
    if (!QVASSERT(other != nullptr && other != this)) return 0;
    // Saved before the base replacement, which can overwrite all three; they are put back
    // afterwards.
    const uint32_t schedulerId = m_objectId, folderId = m_subjectId;
    const QvUString description = m_description;
    int result = 0;
    {
        // The braces limit keep to the base replacement, so it is already destroyed when the ids
        // are restored and the rules copied.
        TRetainVersionInfo keep(this, copier, flags);
        result = TRepositObject::replaceObject(source, flags, copier);
    }
    if (result == 0) return 0;
    m_objectId = schedulerId;
    m_subjectId = folderId;
    if (flags & 0x1) m_description = description;
    // The old rules must go before the copies are appended, or the scheduler would end up with
    // both sets.
    clearLogics();
    const int copied = appendLogicCopies(other->m_logics, m_logics, copier);
    QVASSERT(copied != 0);
    return copied;
}

// ---- revert ----

int TRepScheduler::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr && m_repository != nullptr)) return -1;
    // An object the manager has already reverted counts as done, so reaching it again by another
    // path does no second fetch.
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) {
        manager->reportWarning(kTschedulerRevertNew, m_name);
        return -1;
    }
    const bool silent = (flags & kTschedulerRevertSilent) != 0;
    TCacheManager* cache = manager->getCacheManager();
    uint32_t utcLastSaved = 0;
    if ((flags & kTschedulerRevertFollowGraph) == 0) {
        if (m_repository->schedulerExists(m_objectId, 0, 0) == 0) {
            // Someone else deleted it: it stays, as a scheduler never saved.
            if (!silent) manager->reportError(kTschedulerRevertGone, m_name);
            if (QVASSERT(cache != nullptr)) {
                // Reverting does not depend on the host giving the locks back.
                (void)cache->writeUnlock(this);
                (void)cache->readUnlock(this);
            }
            // From here on the object passes for a new one, so a further revert stops at the isNew
            // test above with a warning.
            setNew(1);
            setModified(1);
            setLastSaved(QvUString());
            if (!silent)
                manager->reportError(
                    isTemporary() ? kTschedulerRevertNowNewTemporary : kTschedulerRevertNowNew, m_name);
            return -1;
        }
    } else {
        // A temporary dependency built from this object serves as the search key for the graph. It
        // is freed on leaving the block, while the node found stays with the graph.
        TDepGraph* graph = manager->getDepGraph();
        std::unique_ptr<TDependency> probe(
            TDependency::createDependencyFromObject(this, QV_RUNTIME_CLASS(TRevertDep), 0, 1));
        QVASSERT(probe != nullptr);
        TGraphNode* node = graph != nullptr && probe != nullptr ? graph->findNode(probe.get()) : nullptr;
        auto* recorded = node != nullptr ? dynamic_cast<TDepObject*>(node->getObject()) : nullptr;
        if (recorded == nullptr) {
            manager->reportError(kTschedulerRevertNotInGraph, m_name);
            return -1;
        }
        // Only the graph path fills this in; on the other path doRevert receives 0.
        utcLastSaved = recorded->getUTCLastSaved();
    }
    if (doRevert(manager, 0, utcLastSaved) == 0) return -1;

    TRepositObject* fetched = nullptr;
    const int result =
        m_repository->fetchScheduler(m_subjectId, m_objectId, 0, 0, fetched, static_cast<eQVShortCutMode>(1));
    // Takes ownership before the result is tested, so the fetched object is freed on every return
    // below. stored is only another view of the same object and must not be used after
    // owned.reset().
    std::unique_ptr<TRepositObject> owned(fetched);
    auto* stored = dynamic_cast<TRepScheduler*>(fetched);
    if (result != 0 || stored == nullptr) {
        manager->reportError(kTschedulerRevertFetchFailed, m_name);
        return -1;
    }
    // Tests the name the scheduler has in the repository, which may differ from the current one
    // and may since have been taken by another object in the cache.
    if (cache != nullptr && cache->isNameUsed(stored)) {
        manager->reportError(kTschedulerRevertNameUsed, m_name);
        return -1;
    }
    // A reusable scheduler may not turn into a non-reusable one through a revert. The opposite
    // change is let through.
    if (isReusable() && !stored->isReusable()) {
        manager->reportError(kTschedulerRevertNoLongerReusable, m_name);
        return -1;
    }
    if (TDeepCopy::replaceObject(stored, this, 0, nullptr, 0) == 0) {
        manager->reportError(kTschedulerRevertReplaceFailed, m_name);
        return -1;
    }
    // Must be read before the fetched copy is released on the next line.
    setLastSaved(stored->getLastSaved());
    owned.reset();
    manager->setRevertedObject(this);
    clearStatus();
    // The replacement may have marked the object as changed, so the modified state is cleared
    // last.
    setModified(0);
    return 0;
}

// ---- names ----

int TRepScheduler::checkSchedulerName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    QvUString reason;
    if (checkGeneralName(name, kSchedulerNameKind, reason, -1, nullptr, 0) == 0) {
        setError(reason);
        return 0;
    }
    if (checkReservedWord(name) == 0) return 0;
    if (checkDuplicates && cache != nullptr) return checkDuplicateSchedulerName(name, cache);
    return 1;
}

int TRepScheduler::canChangeSchedulerName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    // Clears any text left by an earlier attempt, so an error found afterwards belongs to this
    // name.
    clearError();
    return checkSchedulerName(name, checkDuplicates, cache);
}

int TRepScheduler::checkReservedWord(const QvUString& name) {
    clearError();
    if (isReservedWord(name, kSchedulerNameKind) == 0) return 1;
    setError(QvUString::format(qvGetMsg(kTschedulerMsgReservedWord).c_str(), name.toUpper().c_str()));
    return 0;
}

// All outputs are cleared first, so they hold 0 or an empty name even when the call fails. A
// return of 0 with an id of 0 is read by checkDuplicateSchedulerName as a name nobody uses.
int TRepScheduler::getSchedulerId(const QvUString& name, TCacheManager* cache, uint32_t& id,
                                  uint32_t& version, uint32_t& extra, QvUString* foundName) {
    id = version = extra = 0;
    if (foundName != nullptr) foundName->clear();
    if (!QVASSERT(cache != nullptr)) return -1;
    return cache->getSchedulerId(name, id, version, extra, foundName);
}

int TRepScheduler::checkDuplicateSchedulerName(const QvUString& name, TCacheManager* cache) {
    uint32_t id = 0, version = 0, extra = 0;
    QvUString foundName;
    if (getSchedulerId(name, cache, id, version, extra, &foundName) != 0) return 0;
    // Finding this scheduler's own id is no conflict, so keeping the name or changing only its
    // case is allowed.
    if (id == 0 || id == m_objectId) return 1;
    TRepScheduler* found = cache->getScheduler(id, 1, 1, 0, 1, 1);
    const QvUString typeWord = getObjectTypeName();
    // The message depends on the state of the scheduler found. One deleted in the cache, and one
    // whose cached name no longer matches the name looked up, each get their own text, because the
    // conflict comes from a name the user may no longer see. If the object cannot be loaded, the
    // ordinary duplicate message is used.
    if (found != nullptr && found->isDeleted()) {
        setError(QvUString::format(qvGetMsg(kTschedulerMsgDuplicateDeleted).c_str(), typeWord.c_str()));
    } else if (found != nullptr && !found->getName().equalsIgnoreCase(name)) {
        setError(QvUString::format(qvGetMsg(kTschedulerMsgDuplicateRenamed).c_str(), typeWord.c_str(),
                                   found->getName().c_str()));
    } else {
        setError(
            QvUString::format(qvGetMsg(kTschedulerMsgDuplicate).c_str(), typeWord.c_str(), name.c_str()));
    }
    return 0;
}

void TRepScheduler::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

// The text is stored whether or not display is on. With display turned off, as the import does,
// the caller has to read it from the object.
void TRepScheduler::setError(const QvUString& text) {
    m_errorText = text;
    if (m_displayErrors) displayError();
}

void TRepScheduler::displayError() {
    if (m_errorText.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(m_errorText.c_str()),
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
}

// ---- comparison ----

namespace {
enum : unsigned {
    kMsgSchedulerRow = 22730,
    kTschedulerMsgVersionRow = 12426,
    kMsgReusableRow = 22732,
    kTschedulerMsgDescriptionRow = 22731,
    kMsgRunOptionsRow = 22738,
    kMsgScheduleOptionsRow = 22739,
    kMsgStartRow = 22740,
    kMsgEndRow = 22741,
    kMsgRuleFrequency = 22794,
    kMsgRuleDaily = 22795,
    kMsgRuleWeekly = 22796,
    kMsgRuleMonthly = 22797,
    kMsgRunOnceADay = 22787,
    kMsgEvery = 22788,
};
constexpr unsigned char kBoolTextYesNo = 2;

// The three texts of a rule's rows: frequency, daily runs and its days (weekly or monthly).
struct RuleTexts {
    QvUString frequency, daily, weekly, monthly;
};

// Fills only the texts that apply to the rule, so weekly stays empty for a monthly rule and the
// other way round. A weekly rule with frequency 2 and an interval of 5400 seconds gives "2 WEEKLY"
// and a daily text built from 1 hour and 30 minutes.
RuleTexts ruleTexts(const TRepSchedulerLogic& logic) {
    RuleTexts texts;
    texts.frequency =
        QvUString::format(u"%d %s", static_cast<int>(logic.m_frequency), logic.getLogicTypeName().c_str());
    // An interval of 0 means a single run on each day and has its own message.
    if (logic.m_dailyInterval == 0) {
        texts.daily = qvGetMsg(kMsgRunOnceADay);
    } else {
        int days = 0, hours = 0, minutes = 0;
        TRepScheduler::getDaysHoursMinutes(logic.m_dailyInterval, days, hours, minutes);
        QVASSERT(days == 0);
        texts.daily = qvGetMsg(kMsgEvery) + TDiffNODE::formatDaysHoursMinutes(0, hours, minutes, 0);
    }
    if (logic.m_logicType == TRepSchedulerLogic::kWeekly) {
        RWTValOrderedVector<QvUString> names;
        if (TDiffNODE::getWeeklyOptions(logic.m_weeklyFlags, names) != 0)
            texts.weekly = qvGetMsg(kMsgEvery) + TDiffNODE::formatStringSet(names);
    } else if (logic.m_logicType == TRepSchedulerLogic::kMonthly) {
        texts.monthly = TDiffNODE::getMonthlyOptions(logic.m_monthlyFlags);
        QVASSERT(!texts.monthly.isEmpty());
    }
    return texts;
}

// One row of a rule's days: this side's and the other's text, whichever exists.
void addRuleDaysRow(TDiffNODE* parent, unsigned label, const QvUString& mine, const QvUString* theirs,
                    bool mineApplies, bool theirsApply, unsigned char presence) {
    // Without another rule to compare, the row is added only if this side's rule has that type.
    if (theirs == nullptr) {
        if (mineApplies) parent->addChild(label, presence)->setValues(mine, presence);
        return;
    }
    // If neither rule has this type there is no row. When a weekly rule meets a monthly one, the
    // weekly row shows this side's days against an empty text, and the monthly row is marked
    // SECOND and carries only the other side's days.
    if (!mineApplies && !theirsApply) return;
    const unsigned char kind = TDiffNODE::getNodeType(presence, !mine.isEmpty(), !theirs->isEmpty());
    TDiffNODE* row =
        parent->addChild(label, mineApplies ? kind : static_cast<unsigned char>(TDiffNODE::SECOND));
    if (row == nullptr) return;
    if (mineApplies)
        row->setValues(mine, *theirs, kind);
    else
        row->setValues(*theirs, TDiffNODE::SECOND);
}
}  // namespace

// Adds the rows of one rule below parent. A null other means the rule exists on one side only, and
// nodeType then says which; with two rules nodeType must be BOTH.
int TRepSchedulerLogic::compareDiff(TRepSchedulerLogic* other, TDiffNODE* parent, unsigned char nodeType,
                                    int) {
    if (!QVASSERT(parent != nullptr)) return 0;
    const RuleTexts mine = ruleTexts(*this);
    TDiffNODE* frequency = parent->addChild(kMsgRuleFrequency, nodeType);
    TDiffNODE* daily = parent->addChild(kMsgRuleDaily, nodeType);
    if (frequency == nullptr || daily == nullptr) return 0;
    const bool weekly = m_logicType == kWeekly, monthly = m_logicType == kMonthly;
    if (other == nullptr) {
        frequency->setValues(mine.frequency, nodeType);
        daily->setValues(mine.daily, nodeType);
        addRuleDaysRow(parent, kMsgRuleWeekly, mine.weekly, nullptr, weekly, false, nodeType);
        addRuleDaysRow(parent, kMsgRuleMonthly, mine.monthly, nullptr, monthly, false, nodeType);
        return 0;
    }
    QVASSERT(nodeType == TDiffNODE::BOTH);
    const RuleTexts theirs = ruleTexts(*other);
    frequency->setValues(mine.frequency, theirs.frequency, TDiffNODE::BOTH);
    daily->setValues(mine.daily, theirs.daily, TDiffNODE::BOTH);
    addRuleDaysRow(parent, kMsgRuleWeekly, mine.weekly, &theirs.weekly, weekly, other->m_logicType == kWeekly,
                   nodeType);
    addRuleDaysRow(parent, kMsgRuleMonthly, mine.monthly, &theirs.monthly, monthly,
                   other->m_logicType == kMonthly, nodeType);
    return 0;
}

// Fills results with one row per property, for one scheduler or for two. Rows that have no meaning
// for the run options are left out, so the number of rows varies.
int TRepScheduler::compareDiff(TRepositObject* other, RWTPtrOrderedVector<TDiffNODE>& results,
                               unsigned char kind, int withVersion) {
    TRepScheduler* that = nullptr;
    if (other != nullptr) {
        that = dynamic_cast<TRepScheduler*>(other);
        if (!QVASSERT(that != nullptr && kind == TDiffNODE::BOTH)) return 0;
    }
    results.append(new TDiffNODE(kMsgSchedulerRow, kind, this, that));
    // The row goes into results straight away and is filled in by the caller afterwards, so the
    // order of these calls is the order of the rows.
    auto add = [&results](unsigned label, unsigned char type) {
        auto* row = new TDiffNODE(label, type);
        results.append(row);
        return row;
    };
    if (that == nullptr) {
        if (withVersion) add(kTschedulerMsgVersionRow, kind)->setValues(m_versionNumber, kind);
        add(kMsgReusableRow, kind)->setBoolValue(m_reusable, kind, kBoolTextYesNo);
        add(kTschedulerMsgDescriptionRow, kind)->setValues(m_description, kind);
        add(kMsgRunOptionsRow, kind)
            ->setValues(TDiffNODE::formatRunOptions(static_cast<int>(m_runOptions)), kind);
        // Start, end and schedule options apply only to schedulers that run on server start, so
        // the rows end here for the others. A run-once scheduler stops one step later, without an
        // end row.
        if ((m_runOptions & kRunOnServerInit) == 0) return 0;
        add(kMsgScheduleOptionsRow, kind)
            ->setValues(TDiffNODE::formatScheduleOptions(static_cast<int>(m_runOptions), m_runEveryInterval),
                        kind);
        add(kMsgStartRow, kind)->setValues(TDiffNODE::formatStartOptions(m_startDateTime), kind);
        if ((m_runOptions & kRunOnce) != 0) return 0;
        add(kMsgEndRow, kind)
            ->setValues(TDiffNODE::formatEndOptions(m_endOption, m_endDateTime, m_runCount), kind);
        return 0;
    }
    const unsigned char both = TDiffNODE::BOTH;
    if (withVersion)
        add(kTschedulerMsgVersionRow, kind)->setValues(m_versionNumber, that->m_versionNumber, both);
    add(kMsgReusableRow, kind)->setBoolValues(m_reusable, that->m_reusable, kBoolTextYesNo, both);
    add(kTschedulerMsgDescriptionRow, kind)->setValues(m_description, that->m_description, both);
    add(kMsgRunOptionsRow, kind)
        ->setValues(TDiffNODE::formatRunOptions(static_cast<int>(m_runOptions)),
                    TDiffNODE::formatRunOptions(static_cast<int>(that->m_runOptions)), both);
    // Combines the requested kind with the sides that run on server start. If neither does, the
    // mask is 0 and no schedule rows follow; if only one does, the rows are marked for that side.
    const unsigned char mask = TDiffNODE::getNodeType(kind, (m_runOptions & kRunOnServerInit) != 0,
                                                      (that->m_runOptions & kRunOnServerInit) != 0);
    if (mask == 0) return 0;
    TDiffNODE* options = add(kMsgScheduleOptionsRow, mask);
    options->setValues(
        TDiffNODE::formatScheduleOptions(static_cast<int>(m_runOptions), m_runEveryInterval),
        TDiffNODE::formatScheduleOptions(static_cast<int>(that->m_runOptions), that->m_runEveryInterval),
        mask);
    // The rows after the repeat logic are added all the same; the comparison still fails.
    const int logic = TDiffNODE::compareSchedulerLogic(
        &m_logics, &that->m_logics, options,
        TDiffNODE::getNodeType(mask, (m_runOptions & kRunCustomRepeat) != 0,
                               (that->m_runOptions & kRunCustomRepeat) != 0));
    add(kMsgStartRow, mask)
        ->setValues(TDiffNODE::formatStartOptions(m_startDateTime),
                    TDiffNODE::formatStartOptions(that->m_startDateTime), mask);
    // Narrows the mask to the sides that have an end at all. When both run once it is 0 and the
    // end row is left out.
    const unsigned char endMask =
        TDiffNODE::getNodeType(mask, (m_runOptions & kRunOnce) == 0, (that->m_runOptions & kRunOnce) == 0);
    if (endMask != 0)
        add(kMsgEndRow, endMask)
            ->setValues(TDiffNODE::formatEndOptions(m_endOption, m_endDateTime, m_runCount),
                        TDiffNODE::formatEndOptions(that->m_endOption, that->m_endDateTime, that->m_runCount),
                        endMask);
    return logic != 0 ? -1 : 0;
}
