/*
 * Rewrites rows read from a source repository so that they can be stored in a target one under new
 * ids, owners and version numbers. installTableAccesses works out how the two repositories relate,
 * prepareShortcutIds records ids known beforehand, skipItems filters rows and collects lookup data
 * from them, fetchNewIds reserves ids for the batch in m_rows, getNewId hands them out and
 * finishTable puts kept values back. They meet in m_seqIdPools, one map of old to new ids per
 * sequence, whose flag bits tell how far an entry has come. Since reset also clears the direction
 * flags, it has to come before installTableAccesses. The reason for a failure is kept in
 * m_appErrNo and m_appErrMsg.
 */
#include "reposit/deployment/depmgr.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "reposit/deployment/deptable.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvgid.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvsleep.h"
#include "reposit/repository/cmnstorage.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reptables.h"

QV_IMPLEMENT_SERIAL(TDeployManager, TObject, 0)

TDeployTableAccess::~TDeployTableAccess() = default;

namespace {

// An id above this offset, met in a local repository, stands for an object of its global
// repository whose own id is the value less the offset. Object 5 of the global repository is thus
// 2147483647 + 5 = 2147483652 in a local one. The conversions below add or subtract the offset by
// the direction flags of installTableAccesses.
constexpr uint32_t kDepmgrGlobalOffset = 0x7FFFFFFFu;

// Sequence rows the manager names.
enum : int {
    // The values are indexes into m_seqIdPools, which the constructor fills in row order, so a
    // changed value points at another sequence's map. Zero is left free on purpose of the callers
    // below: shortcutSeqRow, fetchNewIds and the plans of fetchNewIdsCommon read it as "no
    // sequence".
    kSrcSeq = 1,
    kFldSeq = 2,
    kSelSeq = 3,
    kTargSeq = 4,
    kTargFldSeq = 5,
    kDepmgrSubjSeq = 6,
    kDepmgrIndexSeq = 8,
    kIndexFldSeq = 9,
    kDepmgrDbdSeq = 11,
    kLdcfgSeq = 12,
    kDepmgrKeywordSeq = 20,
    kPicSeq = 24,
    kExprSeq = 27,
    kWidgetSeq = 28,
    kCubeSeq = 35,
    kDimSeq = 36,
    kBcfSeq = 38,
    kBcfBcSeq = 39,
    kSapFuncSeq = 40,
    kSapStructSeq = 41,
    kTaskSeq = 42,
    kTaskInstSeq = 43,
    kSessCfgSeq = 45,
    kEventSeq = 46,
    kSchedulerSeq = 47,
    kDepmgrServSeq = 30,
    kDepmgrUserSeq = 31,
    kGroupSeq = 32,
    kTaskRunSeq = 48,
    kFilesSeq = 49,
    kDepmgrLabelSeq = 51,
    kDepmgrSrvNetSeq = 54,
    kProfRsSeq = 55,
};

// The prefixes are joined to a finished text before it goes to the host. The bare marker further
// down serves the message templates that take it as their first argument, so such a text must not
// get kWarnPrefix as well.
const QvUChar kDepmgrErrorPrefix[] = u"ERR-RGBError: ";
const QvUChar kWarnPrefix[] = u"ERR-WARNWarning: ";
const QvUChar kDepmgrWarnMarker[] = u"ERR-WARN";
const QvUChar kInternalError[] = u"Deployment internal error";
const QvUChar kNoTableAccess[] =
    u"The repository %s gives no table access (getDeployTableAccess answered null); a deployment needs one "
    u"for the source and the target, and for a global repository of either";
const QvUChar kDateTimeFormat[] = u"mm/dd/yyyy hh24:mi:ss";

// A column outside the row reads as 0, and that includes the negative index used for a column a
// table lacks. Callers therefore can't tell a missing column from a stored zero; where the
// difference matters they test the index first, as fetchNewIdsCommon does for CREATE_INFO.
uint32_t cell(const bindInfo_t& row, int column) {
    if (column < 0 || static_cast<uint32_t>(column) >= row.intCount) return 0;
    return row.intCols[column].value;
}

// Writing is stricter than reading: a column outside the row trips the assertion and the row stays
// as it was. A new row must have had its columns set up by initBindInfo before values are put in,
// or nothing is stored.
void setCell(bindInfo_t& row, int column, uint32_t value) {
    if (!QVASSERT(column >= 0 && static_cast<uint32_t>(column) < row.intCount)) return;
    row.intCols[column].value = value;
}

// Text columns are numbered apart from the integer ones. An index obtained from deployRowColumn
// with text = 1 belongs here, and the same number passed to cell would read some unrelated
// integer.
QvUString textCell(const bindInfo_t& row, int column) {
    if (column < 0 || static_cast<uint32_t>(column) >= row.charCount) return QvUString();
    return QvUString(row.charCols[column].text);
}

void setTextCell(bindInfo_t& row, int column, const QvUString& value) {
    if (!QVASSERT(column >= 0 && static_cast<uint32_t>(column) < row.charCount)) return;
    row.charCols[column].set(value.c_str());
}

// A sequence whose ids are counted within a parent has two spellings, a type from 10000 up and a
// row from 57 up. 10000 becomes row 57 and 10002 becomes row 59, while a value up to 9999 is taken
// as the row itself.
int rowOfSeqType(int seqType) {
    return seqType > 9999 ? seqType - 9943 : seqType;
}

// Accepts both spellings of a parent-scoped sequence and gives its place in m_parentSeqIds: 10002
// and 59 both yield 2. An ordinary sequence yields -1, which the callers reject together with
// results of 5 and more.
int parentIndex(int seqType) {
    if (seqType > 9999) return seqType - 10000;
    if (seqType > 56) return seqType - 57;
    return -1;
}

sequenceIdInfo_t* findEntry(const TSeqIdPool& pool, uint32_t oldId, uint32_t oldParentId) {
    return pool.idMap.find(oldId, oldParentId);
}

// Takes the pointer by reference and leaves it null, so reset can run again and again, and once
// more from the destructor, without deleting a list twice.
template <class T>
void destroyOwned(T*& list) {
    if (list) list->clearAndDestroy();
    delete list;
    list = nullptr;
}

// The seqMap row of a referenced object's type; 0 for a type no shortcut refers to.
int shortcutSeqRow(int refType) {
    switch (refType) {
        case 21:
            return kLdcfgSeq;
        case 22:
            return kDepmgrDbdSeq;
        case 23:
        case 44:
            return kWidgetSeq;
        case 24:
            return kTargSeq;
        case 25:
            return kSrcSeq;
        default:
            // The zero makes prepareShortcutIds stop with message 12427, so a new kind of shortcut
            // has to be given its row in this switch before it can be deployed.
            return 0;
    }
}

}  // namespace

// Integer and text columns have separate numberings, chosen by the last argument. The index fits
// bindInfo_t::intCols for text = 0 and charCols otherwise.
int deployRowColumn(int tableId, const char* column, int text) {
    return deployColumnIndex(tableId, column, text ? 1 : 0);
}

int deployRowWidth(int tableId, int text) {
    return deployColumnCount(tableId, text ? 1 : 0);
}

// ---- construction, reset, destruction ----

TDeployManager::TDeployManager() : m_appErrMsg(kInternalError) {
    // The pools are appended in row order because pool() uses the row number as the index. They
    // are created once here; reset empties them but keeps the objects, and it asserts that their
    // number is still kSeqPools.
    for (unsigned row = 0; row < kSeqPools; ++row)
        m_seqIdPools.append(new TSeqIdPool(static_cast<int32_t>(row), 8));
    // These kinds are the ones whose names a deployment group tracks. nameList answers null for a
    // kind not listed here, and checkColumns then counts ids for it without keeping names.
    for (uint32_t kind : {1u, 2u, 21u, 30u, 31u, 69u, 72u, 82u, 23u, 20u})
        m_dgrpNameLists.insert(new depGrpObjInfo(kind));
    m_rows = new RWTPtrOrderedVector<bindInfo_t>(64);
    reset();
}

TDeployManager::~TDeployManager() {
    // reset has to come first: it walks the pools, the name lists and m_rows, which the following
    // lines destroy. The accesses go last, and the argument 1 also disconnects the target's global
    // repository.
    reset();
    m_seqIdPools.clearAndDestroy();
    m_dgrpNameLists.clearAndDestroy();
    destroyOwned(m_rows);
    deleteAccesses(1);
}

// Source and target may share one access, and so may their global repositories, when both ends are
// the same repository. The pointer comparisons keep a shared access from being deleted twice, and
// the four pointers are cleared together at the end so that a second call finds nothing to do.
void TDeployManager::deleteAccesses(int disconnectGlobal) {
    if (m_srcAccess) delete m_srcAccess;
    if (m_tgtAccess && m_tgtAccess != m_srcAccess) delete m_tgtAccess;
    // The target's global repository is read before a shared access goes.
    TRepositoryBase* global = m_tgtGlobalAccess ? m_tgtGlobalAccess->getRepository() : nullptr;
    if (m_srcGlobalAccess) delete m_srcGlobalAccess;
    if (m_tgtGlobalAccess) {
        // Clean-up: nothing is left to keep whatever the host answers.
        if (disconnectGlobal && QVASSERT(global != nullptr)) (void)global->Disconnect();
        if (m_tgtGlobalAccess != m_srcGlobalAccess) delete m_tgtGlobalAccess;
    }
    m_srcAccess = m_tgtAccess = m_srcGlobalAccess = m_tgtGlobalAccess = nullptr;
}

// Brings the manager back to the state before a deployment while the table accesses and repository
// pointers stay installed. Lists that own their elements are emptied with clearAndDestroy, plain
// id lists with clear, and the lists created on demand are deleted altogether. A new member that
// holds data of one deployment needs its line here, or it leaks into the next one.
void TDeployManager::reset() {
    QVASSERT(m_seqIdPools.entries() == kSeqPools);
    for (TSeqIdPool* p : m_seqIdPools) p->clear();
    for (auto& generators : m_parentSeqIds) generators.clearAndDestroy();
    for (depGrpObjInfo* list : m_dgrpNameLists) list->reset();
    // The row vector itself survives, only its rows are destroyed. fetchNewIds and finishTable
    // work on this same vector, so pointers to rows must not be held across a reset.
    if (m_rows) m_rows->clearAndDestroy();
    m_isReplaceFolder = 0;
    m_deployMode = 0;
    m_dgrpFolderIds.clear();
    m_deployedFolderIds.clear();
    m_servedFolderIds.clear();
    m_appErrNo = 220;
    m_appErrMsg = kInternalError;
    m_subjects.clearAndDestroy();
    m_widgetInsts.clearAndDestroy();
    m_widgetTypes.clearAndDestroy();
    m_mappingSaves.clearAndDestroy();
    m_sessionMappings.clearAndDestroy();
    m_mapPersistedValues.clear();
    m_widgetAttrValues.clearAndDestroy();
    m_widgetFieldValues.clearAndDestroy();
    m_mapVarValues.clearAndDestroy();
    m_wfVarValues.clearAndDestroy();
    destroyOwned(m_wfSrvNetValues);
    destroyOwned(m_taskInstSrvNetValues);
    m_dependentPlugins.clearAndDestroy();
    destroyOwned(m_srcMetaExtContainers);
    destroyOwned(m_tgtMetaExtContainers);
    m_objDbAssocs.clearAndDestroy();
    m_subjectInfos.clearAndDestroy();
    m_dependentServers.clearAndDestroy();
    m_targetServers.clearAndDestroy();
    for (auto* list : {&m_dbCnxs, &m_ftpCnxs, &m_loaderCnxs, &m_queueCnxs, &m_appCnxs})
        list->clearAndDestroy();
    destroyOwned(m_srcServerNetworks);
    destroyOwned(m_tgtServerNetworks);
    m_profResources.clearAndDestroy();
    destroyOwned(m_tgtProfResources);
    m_dgrpShortcutLists.clearAndDestroy();
    m_dgrpDelObjs.clearAndDestroy();
    m_dgrpDelShortcuts.clearAndDestroy();
    destroyOwned(m_incrTargetList);
    destroyOwned(m_dgrpVersions);
    destroyRefs();
    destroyOwned(m_globalSkipInfos);
    m_dgrpInstances.clearAndDestroy();
    m_mappletWidgets.clear();
    m_dbdShortcutMap.clear();
    for (auto* list : {&m_nrParentMappings, &m_nrParentTasks, &m_nrParentCubes, &m_nrParentDimensions})
        list->clear();
    m_undeleteObjs.clearAndDestroy();
    m_undeleteIndex.clear();
    m_nrVisited.clear();
    m_nrKeys.clear();
    m_nrStack.clear();
    m_deployedObjIds.clearAndDestroy();
    m_localDepSubjects.clearAndDestroy();
    m_globalDepSubjects.clearAndDestroy();
    m_targetLocalSubjects.clearAndDestroy();
    m_targetGlobalSubjects.clearAndDestroy();
    m_shortcutIds.clearAndDestroy();
    m_shortcutIndex.clear();
    m_existingSubjects.clear();
    m_matchedServers.clearAndDestroy();
    destroyOwned(m_srcCnxList);
    destroyOwned(m_tgtCnxList);
    destroyOwned(m_srcCnxList2);
    destroyOwned(m_tgtCnxList2);
    m_processedRows = m_totalRows = m_lastPercent = m_nextReportAt = 0;
    m_objectType = 0;
    // These flags come from installTableAccesses, not from the caller's options. After a reset the
    // accesses have to be installed again, or the id conversions see no direction and record
    // nothing.
    m_isSameRepo = m_isAcrossLocals = m_isLocalToGlobal = m_isGlobalToLocal = 0;
    m_retainGeneratedVal = m_retainMapVarPerVals = m_retainWfVarPerVals = m_retainServerNetVals = 0;
    m_retainWfSessLogs = 0;
    // Variable values are copied unless the caller turns it off: with 0 in one of these, skipItems
    // answers 1 for the rows of table 130 or 84 respectively.
    m_copyMapVarPerVals = m_copyWfVarPerVals = 1;
    m_isAdvanceMode = m_copyWfSessLogs = m_clearSrcDepGrp = m_dgrpClearForced = m_copyProgramInfo = 0;
    m_hasSapDependents = m_shortcutWarned = 0;
    m_copyOptions = 0;
    m_srcLabelId = m_tgtLabelId = 0;
    m_srcMoveLabel = m_tgtMoveLabel = 0;
    m_deployRunId = 0;
    m_startTimeUtc = 0;
    resetDeploySequenceIds();
}

// Answers -1 so that installTableAccesses can return the call directly. Repository must not be
// null, as its name goes into the text.
int TDeployManager::noTableAccess(TRepositoryBase* repository) {
    m_appErrNo = 220;
    // Kept in the error slot only: no notice can name a repository before an access serves one.
    m_appErrMsg = QvUString::format(kNoTableAccess, repository->getRepName().c_str());
    return -1;
}

// Drops the old accesses, then fetches new ones, the target's first. When a repository gives none,
// the method stops with the accesses obtained so far still installed; the next call or the
// destructor frees them. The direction flags are written last, so after a failure they are 0.
int TDeployManager::installTableAccesses(TRepositoryBase* source, TRepositoryBase* target) {
    // The global repository stays connected for the deployment that follows.
    deleteAccesses(0);
    m_isSameRepo = m_isAcrossLocals = m_isLocalToGlobal = m_isGlobalToLocal = 0;
    m_srcRepository = source;
    m_tgtRepository = target;
    if (!QVASSERT(source != nullptr && target != nullptr)) return -1;
    // A host may serve no table access (its getDeployTableAccess answers null); a deployment
    // cannot go on without one, and says which repository lacks it.
    m_tgtAccess = target->getDeployTableAccess();
    if (m_tgtAccess == nullptr) return noTableAccess(target);
    if (TRepositoryBase* global = target->getGlobalRepository()) {
        m_tgtGlobalAccess = global->getDeployTableAccess();
        if (m_tgtGlobalAccess == nullptr) return noTableAccess(global);
    }
    if (isSameRepository(source, target)) {
        // Within one repository the source side borrows the target's accesses instead of opening
        // its own, which is the sharing deleteAccesses looks out for. The three direction flags
        // stay 0, and ids of shared objects are carried over unchanged.
        m_isSameRepo = 1;
        m_srcAccess = m_tgtAccess;
        m_srcGlobalAccess = m_tgtGlobalAccess;
        return 0;
    }
    m_srcAccess = source->getDeployTableAccess();
    if (m_srcAccess == nullptr) return noTableAccess(source);
    if (TRepositoryBase* global = source->getGlobalRepository()) {
        m_srcGlobalAccess = global->getDeployTableAccess();
        if (m_srcGlobalAccess == nullptr) return noTableAccess(global);
    }
    // Kind 3 is a local repository; a repository with local ones under it is their global one.
    const int srcLocal = source->getRepositoryType() == 3 ? 1 : 0;
    const int tgtLocal = target->getRepositoryType() == 3 ? 1 : 0;
    // At most one of the three flags is set. Local to local gives m_isAcrossLocals, where global
    // ids keep their offset; local to global takes the offset off; global to local puts it on. Two
    // repositories that are both not local leave all three at 0, and ids then come from the
    // target's sequences.
    m_isAcrossLocals = srcLocal && tgtLocal;
    m_isLocalToGlobal = srcLocal && !tgtLocal;
    m_isGlobalToLocal = !srcLocal && tgtLocal;
    return 0;
}

// Costs next to nothing when tracing is off, since the text is built after the logger, the log
// function and the priority were checked. The repository is optional and merely supplies the
// message context.
void TDeployManager::trace(const char* step) const {
    if (g_pRepCmnStorage == nullptr) return;
    NEBLog* logger = g_pRepCmnStorage->getLogger();
    QvLogFuncPtr log = g_logFuncPtr;
    if (logger == nullptr || log == nullptr || !logger->logPriorityEnabled(NEB_LOG_TRACE)) return;
    const QvUString text = QvUString("Calling ") + QvUString(step) + QvUString("()");
    log(NEB_LOG_TRACE, m_tgtRepository ? m_tgtRepository->getMessageContext() : nullptr, kRepMsgFreeText,
        text.c_str());
}

// Copies the access's error before the manager returns -1. A null access leaves the error slot as
// it is, so a caller without an access reports whatever was stored last, which after reset is the
// internal error.
int TDeployManager::accessFailed(const TDeployTableAccess* access) {
    if (access) {
        m_appErrNo = access->getAppErrNo();
        m_appErrMsg = access->getAppErrMsg();
    }
    return -1;
}

// Fills the message's two places with the kind and the object's name, sends it to the host and
// keeps it as the manager's error. The prefix goes out with the notice alone; m_appErrMsg holds
// the plain message. The fixed -1 lets callers write "return reportError(...)".
int TDeployManager::reportError(unsigned msgNo, const QvUString& kindName, const QvUString& name) {
    const QvUString message =
        QvUString::format(qvGetMsg(static_cast<int>(msgNo)).c_str(), kindName.c_str(), name.c_str());
    reportInfo((QvUString(kDepmgrErrorPrefix) + message).c_str(), 1);
    m_appErrMsg = message;
    m_appErrNo = 220;
    return -1;
}

// Takes either spelling of a sequence, so 10001 and 58 lead to the same pool. A null answer means
// the number lies outside the table, and callers have to test for it.
TSeqIdPool* TDeployManager::pool(int seqType) {
    const int row = rowOfSeqType(seqType);
    if (!QVASSERT(row >= 0 && row < static_cast<int>(kSeqPools))) return nullptr;
    return m_seqIdPools[static_cast<size_t>(row)];
}

// The result is 0 whatever becomes of the message: a notice that does not get through must not
// stop a deployment. The reply object belongs to this method and is dropped unread.
int TDeployManager::reportInfo(const QvUChar* text, int value) {
    if (text == nullptr) return 0;
    QvUStringObj payload(text);
    TObject* reply = nullptr;
    sendDeployMessage(DEPMSG_REPORT, value, &payload, m_tgtAccess ? m_tgtAccess->getRepository() : nullptr,
                      reply);
    delete reply;
    return 0;
}

// ---- id allocation ----

int TDeployManager::addNewIds(int row, unsigned count) {
    TSeqIdPool* p = pool(row);
    // Rows above 56 are numbered within a parent by the generators in m_parentSeqIds, so there is
    // no target sequence to reserve them from; asking for one is answered with error 63.
    if (p == nullptr || row > 56) {
        m_appErrNo = 63;
        return -1;
    }
    int code = 0;
    QvUString text;
    // The ids are set aside in one request to the target and stay in the pool until getNewId or
    // newFieldIdsAtOnce takes them. A message text replaces the stored one only if the pool
    // supplied it.
    if (p->reserve(count, m_tgtRepository, code, text) != 0) {
        m_appErrNo = static_cast<unsigned>(code);
        if (!text.isEmpty()) m_appErrMsg = text;
        return -1;
    }
    return 0;
}

// Records a pair of ids known in advance. The key is the old id together with the old parent id,
// and an entry that has a new id already wins over the one passed, still with result 0. With
// preset set the entry carries bit 4, by which getNewId knows that the id may be exchanged for a
// fresh one.
int TDeployManager::addNewId(int seqType, uint32_t oldId, uint32_t newId, uint32_t oldParentId,
                             uint32_t newParentId, int preset) {
    QVASSERT(oldId != 0 && newId != 0);
    TSeqIdPool* p = pool(seqType);
    if (p == nullptr) return -1;
    if (sequenceIdInfo_t* entry = findEntry(*p, oldId, oldParentId)) {
        // An entry can exist without a new id, for instance one made by setMarkedDeleted. It is
        // completed in place, and its other flag bits are kept.
        if (entry->newId == 0) {
            entry->newId = newId;
            entry->newParentId = newParentId;
            if (preset) entry->idFlags |= 4;
        }
        return 0;
    }
    auto* entry = new sequenceIdInfo_t;
    entry->oldId = oldId;
    entry->newId = newId;
    entry->oldParentId = oldParentId;
    entry->newParentId = newParentId;
    if (preset) entry->idFlags |= 4 | 1;
    p->idMap.insert(entry);
    return 0;
}

// Works like addNewId for ids without a parent, but adds no preset bit. The first new id recorded
// for an old one stays, so calling it once per row for the same owner is harmless, and a new id of
// 0 adds no entry.
int TDeployManager::setNewId(int seqType, uint32_t oldId, uint32_t newId) {
    QVASSERT(oldId != 0);
    TSeqIdPool* p = pool(seqType);
    if (p == nullptr) return -1;
    if (sequenceIdInfo_t* entry = findEntry(*p, oldId, 0)) {
        if (entry->newId == 0 && newId != 0) entry->newId = newId;
        return 0;
    }
    if (newId != 0) {
        auto* entry = new sequenceIdInfo_t;
        entry->oldId = oldId;
        entry->newId = newId;
        p->idMap.insert(entry);
    }
    return 0;
}

namespace {
// Finds the id generator of one old parent by binary search. The probe carries the parent's id
// alone, which is what the list is compared by.
parentSeqIdInfo_t* findGenerator(const RWTPtrSortedVector<parentSeqIdInfo_t>& list, uint32_t oldParentId) {
    parentSeqIdInfo_t probe(static_cast<int32_t>(oldParentId));
    auto it =
        std::lower_bound(list.begin(), list.end(), &probe,
                         [](const parentSeqIdInfo_t* a, const parentSeqIdInfo_t* b) { return *a < *b; });
    return it != list.end() && **it == probe ? *it : nullptr;
}
}  // namespace

// Sets up numbering for the children of one parent and has to run before getNewId meets a child of
// it. A second call for the same parent renews the highest id but leaves the new parent id as
// first given.
int TDeployManager::setParentSeqId(int seqType, uint32_t, uint32_t highestId, uint32_t oldParentId,
                                   uint32_t newParentId) {
    const int k = parentIndex(seqType);
    if (!QVASSERT(k >= 0 && k < 5)) return -1;
    parentSeqIdInfo_t* generator = findGenerator(m_parentSeqIds[k], oldParentId);
    if (generator == nullptr) {
        generator = new parentSeqIdInfo_t(static_cast<int32_t>(oldParentId));
        generator->newParentValue = static_cast<int32_t>(newParentId);
        m_parentSeqIds[k].insert(generator);
    }
    generator->setHighestId(highestId);
    return 0;
}

// The value returned is the next id for a child under this parent; getNewId makes it the child's
// new id. The parent's own new id is looked up there with findNewId. Without a generator from
// setParentSeqId the answer is 0.
uint32_t TDeployManager::getNewParentId(int seqType, uint32_t oldParentId) {
    const int k = parentIndex(seqType);
    if (!QVASSERT(k >= 0 && k < 5)) return 0;
    parentSeqIdInfo_t* generator = findGenerator(m_parentSeqIds[k], oldParentId);
    return generator ? generator->allocateNewId() : 0;
}

// Three answers: 1 when a generator exists for the parent, 0 when none does, and -1 when the
// sequence isn't a parent-scoped one. A plain truth test would take the -1 for "exists".
int TDeployManager::parentIdsExist(int seqType, uint32_t oldParentId) {
    const int k = parentIndex(seqType);
    if (!QVASSERT(k >= 0 && k < 5)) return -1;
    return findGenerator(m_parentSeqIds[k], oldParentId) ? 1 : 0;
}

int TDeployManager::howManyIdsToAllocate(int seqType, int wanted) {
    if (wanted <= 0) return wanted;
    TSeqIdPool* p = pool(seqType);
    if (p == nullptr) return 0;
    // Entries with preset ids are counted in the deploy sequence count because they may still ask
    // for a fresh id, so they are added to the demand. With 10 wanted, 3 such entries and 5 ids
    // left in the pool, 10 + 3 - 5 = 8 must be reserved. The result may be zero or negative when
    // the pool holds enough.
    const int64_t needed = int64_t(wanted) + getDeploySequenceCount(seqType) - int64_t(p->available());
    return static_cast<int>(std::clamp<int64_t>(needed, INT32_MIN, INT32_MAX));
}

// Reserves just what the pool lacks, unlike addNewIds, which reserves the full count it is given.
// A demand that is already covered is a success without a request to the target.
int TDeployManager::fetchNewId(int seqType, int wanted) {
    if (wanted == 0) return 0;
    const int n = howManyIdsToAllocate(seqType, wanted);
    if (n > 0 && addNewIds(rowOfSeqType(seqType), static_cast<unsigned>(n)) != 0) return -1;
    return 0;
}

// A pure lookup: it neither allocates an id nor touches flags. Zero means either no entry or an
// entry still without a new id, and entryOut lets the caller tell the two apart. The entry stays
// the pool's property.
uint32_t TDeployManager::findNewId(int seqType, uint32_t oldId, sequenceIdInfo_t** entryOut) {
    if (entryOut) *entryOut = nullptr;
    TSeqIdPool* p = pool(seqType);
    if (p == nullptr) return 0;
    sequenceIdInfo_t* entry = findEntry(*p, oldId, 0);
    if (entryOut) *entryOut = entry;
    return entry ? entry->newId : 0;
}

// The variant for callers that treat a missing id as an error: kind 1 looks in the folder
// sequence, kind 8 in row 7, and other kinds are refused. An id of 0 gives -1.
int TDeployManager::findNewId(int kind, uint32_t oldId, uint32_t& newId) {
    newId = 0;
    if (!QVASSERT(kind == 1 || kind == 8)) return -1;
    newId = findNewId(kind == 1 ? kDepmgrSubjSeq : 7, oldId, nullptr);
    return QVASSERT(newId != 0) ? 0 : -1;
}

// Gives the target id of a source object and creates the mapping at first use, so later rows that
// mention the same object receive the same id. A result of 0 means failure, except with
// lookupOnly, where it just says that the object is unknown. Ids come from the pool, from a
// parent's generator, or from a preset entry.
uint32_t TDeployManager::getNewId(int seqType, uint32_t oldId, uint32_t oldParentId, short takeFresh,
                                  int lookupOnly, int32_t propertyId) {
    TSeqIdPool* p = pool(seqType);
    if (p == nullptr) return 0;
    sequenceIdInfo_t* entry = findEntry(*p, oldId, oldParentId);
    if (entry == nullptr) {
        if (lookupOnly) return 0;
        if (rowOfSeqType(seqType) > 56) {
            // A child is numbered inside its parent, so the parent needs both its mapping and its
            // generator by now. Without the generator the id would be 0 and the row could not be
            // stored.
            QVASSERT(oldParentId != 0);
            const uint32_t newParentId = findNewId(getParentSeqType(seqType), oldParentId, nullptr);
            const uint32_t id = getNewParentId(seqType, oldParentId);
            if (!QVASSERT(id != 0)) return 0;
            if (addNewId(seqType, oldId, id, oldParentId, newParentId, 0) != 0) return 0;
            return id;
        }
        uint32_t id = 0;
        int code = 0;
        QvUString text;
        if (p->allocateId(id, m_tgtRepository, code, text) != 0) {
            m_appErrNo = code ? static_cast<unsigned>(code) : 220;
            if (!text.isEmpty()) m_appErrMsg = text;
            return 0;
        }
        entry = new sequenceIdInfo_t;
        entry->oldId = oldId;
        entry->newId = id;
        entry->oldParentId = oldParentId;
        p->idMap.insert(entry);
    }
    // An entry with bit 4 holds an id that was put in beforehand, not one drawn for this object. A
    // caller that stores the object itself passes takeFresh and gets it exchanged; a caller that
    // merely refers to the object leaves it alone.
    if (takeFresh && (entry->idFlags & 4)) {
        if (!(entry->idFlags & 0x20)) {
            uint32_t id = 0;
            int code = 0;
            QvUString text;
            if (p->allocateId(id, m_tgtRepository, code, text) != 0) {
                m_appErrNo = code ? static_cast<unsigned>(code) : 220;
                if (!text.isEmpty()) m_appErrMsg = text;
                return 0;
            }
            // The key does not change, so the entry keeps its place in the map.
            entry->newId = id;
            // The entry was counted as one that might still need an id. It has drawn it now, so
            // the count goes down, otherwise howManyIdsToAllocate would keep reserving for it.
            addDeploySequenceCount(seqType, -1);
        } else if (entry->presetId != 0) {
            // With bit 0x20 the replacement was reserved earlier and waits in presetId, as
            // handleServerIdsInLogTable does for servers, so nothing is drawn from the pool and
            // the count stays.
            entry->newId = entry->presetId;
        }
        // Clearing the bits makes the exchange a one-time step. The next call with takeFresh finds
        // no bit 4 and returns the same id, which keeps the object's rows together.
        entry->idFlags &= ~(4u | 1u);
    }
    entry->idFlags |= 2;
    if (propertyId != 0) entry->propertyId = propertyId;
    return entry->newId;
}

// Finds who will own the deployed objects: the target's current user and the first of that user's
// groups. Both are borrowed pointers that callers read and don't delete. On failure group is null,
// and message 22681 or 22682 tells whether the user or the group was missing.
int TDeployManager::targetOwner(TRepUser*& user, const TRepGroup*& group) {
    user = nullptr;
    group = nullptr;
    if (!QVASSERT(m_tgtRepository != nullptr)) {
        m_appErrNo = 220;
        m_appErrMsg = kInternalError;
        return -1;
    }
    // The user is the host's answer, so a missing user or group is the host's to mend: say so.
    user = m_tgtRepository->getUser();
    if (user != nullptr && !user->getGroups().isEmpty()) group = user->getGroups()[0];
    if (group != nullptr) return 0;
    const QvUString repository = m_tgtRepository->getRepName();
    m_appErrNo = 220;
    m_appErrMsg = user == nullptr ? QvUString::format(qvGetMsg(22681).c_str(), repository.c_str())
                                  : QvUString::format(qvGetMsg(22682).c_str(), repository.c_str(),
                                                      user->getDispName().c_str());
    return -1;
}

// Prepares the folder rows: a reserved id per row, ownership by the target's user and group,
// permissions rewritten to match, and an identity text. The old owner and group are recorded in
// their pools, so other rows that name them get the same replacement.
int TDeployManager::fetchNewIdsSubject(int objectType) {
    const uint32_t creationBits = objectType == 1 && m_copyOptions == 4 ? 1024u : objectType == 20 ? 4u : 0u;
    RWTPtrOrderedVector<bindInfo_t>& rows = *m_rows;
    if (rows.isEmpty()) return 0;
    if (addNewIds(kDepmgrSubjSeq, static_cast<unsigned>(rows.entries())) != 0) return -1;
    TRepUser* user = nullptr;
    const TRepGroup* group = nullptr;
    if (targetOwner(user, group) != 0) return -1;
    const uint32_t userId = user->getUserId();
    const uint32_t groupId = group->getId();
    const int subjId = deployRowColumn(0, "SUBJ_ID");
    const int ownerCol = deployRowColumn(0, "OWNER_ID");
    const int groupCol = deployRowColumn(0, "GROUP_ID");
    const int permCol = deployRowColumn(0, "PERMISSIONS");
    const int createCol = deployRowColumn(0, "CREATE_INFO");
    const int creatorCol = deployRowColumn(0, "SUBJ_CREATOR", 1);
    const int gidCol = deployRowColumn(0, "SUBJ_GID", 1);
    for (size_t i = 0; i < rows.entries(); ++i) {
        bindInfo_t& row = *rows[i];
        // Remembers that the source really delivered this folder. postProcessing looks the id up
        // here and fails with folderRowMissing when it isn't found.
        m_servedFolderIds.push_back(cell(row, subjId));
        const uint32_t owner = cell(row, ownerCol);
        if (owner != 0 && setNewId(kDepmgrUserSeq, owner, userId) != 0) return -1;
        if (const uint32_t rowGroup = cell(row, groupCol);
            rowGroup != 0 && setNewId(kGroupSeq, rowGroup, groupId) != 0)
            return -1;
        // Permissions carry the owner's id; a rewrite that leaves 32 bits means a broken row.
        const int64_t permissions = int64_t(cell(row, permCol)) - owner + userId;
        if (permissions < 0 || permissions > int64_t(UINT32_MAX)) {
            m_appErrNo = 220;
            m_appErrMsg = kInternalError;
            return -1;
        }
        setCell(row, permCol, static_cast<uint32_t>(permissions));
        // The source folder's identity is saved in SUBJ_CREATOR and has to be copied before
        // SUBJ_GID is overwritten below.
        setTextCell(row, creatorCol, textCell(row, gidCol));
        QvUString gid;
        subjectInfo_t* info = findSubjInfo(m_subjectInfos, cell(row, subjId));
        // A folder that replaces one keeps the identity it is deployed under; a new folder gets one
        // of its own, even when the source folder has an identity (every saved folder has).
        if (info && !info->globalId.isEmpty() && m_isReplaceFolder) {
            gid = info->globalId;
        } else {
            // From the second row on, a pause of one second precedes each new identity. Deploying
            // three new folders therefore waits two seconds here, which is not a hang.
            if (i > 0) QvSleep(1, kQvSleepSeconds);
            if (QvCreateNewGID(gid) != 0) {
                m_appErrNo = 220;
                m_appErrMsg = kInternalError;
                return -1;
            }
        }
        setTextCell(row, gidCol, gid);
        setCell(row, createCol, cell(row, createCol) | creationBits);
    }
    reportInfo(QvUString::format(u"Deployed folders are owned by user %s and group %s",
                                 user->getDispName().c_str(), group->getDispName().c_str())
                   .c_str(),
               0);
    return 0;
}

// A variable value row may name a mapplet that no other row of the deployment brought. If its id
// can be converted by the global offset it is recorded as a preset; an id already mapped, or one
// with no conversion for the current direction, is passed over.
int TDeployManager::fetchNewIdsMapplets() {
    const int mappletCol = deployRowColumn(130, "MAPPLET_ID");
    for (bindInfo_t* row : *m_rows) {
        const uint32_t id = cell(*row, mappletCol);
        if (id == 0 || findNewId(kLdcfgSeq, id, nullptr) != 0) continue;
        uint32_t newId = 0;
        // Going from global to local, id 5 becomes 2147483652; going from local to global,
        // 2147483652 becomes 5. Within one repository, or between two local ones for an id above
        // the offset, the id stays as it is. Other ids leave newId at 0.
        if (m_isSameRepo || (m_isAcrossLocals && id > kDepmgrGlobalOffset))
            newId = id;
        else if (m_isGlobalToLocal && id < kDepmgrGlobalOffset)
            newId = id + kDepmgrGlobalOffset;
        else if (m_isLocalToGlobal && id > kDepmgrGlobalOffset)
            newId = id - kDepmgrGlobalOffset;
        if (newId != 0 && addNewId(kLdcfgSeq, id, newId, 0, 0, 1) != 0) return -1;
    }
    return 0;
}

// Hands connections and their access rights to the target's user and group. Table 73 holds the
// access rows and table 94 the connection objects; other tables and an empty batch are left
// untouched.
int TDeployManager::fetchNewIdsConnections(int tableId) {
    if (m_rows->isEmpty() || (tableId != 73 && tableId != 94)) return 0;
    TRepUser* user = nullptr;
    const TRepGroup* group = nullptr;
    if (targetOwner(user, group) != 0) return -1;
    const uint32_t userId = user->getUserId();
    const uint32_t groupId = group->getId();
    if (tableId == 73) {
        const int typeCol = deployRowColumn(73, "USER_TYPE"), idCol = deployRowColumn(73, "USER_ID");
        const int permCol = deployRowColumn(73, "PERMISSIONS");
        // These remember whether a user or a group row occurred at all, so the host gets one
        // summary notice per kind after the loop and not one per row.
        bool users = false, groups = false;
        for (bindInfo_t* row : *m_rows) {
            const uint32_t type = cell(*row, typeCol), oldId = cell(*row, idCol);
            uint32_t recorded = 0;
            if (type == 1 || type == 2) {
                recorded = type == 1 ? userId : groupId;
                if (oldId != 0 && setNewId(type == 1 ? kDepmgrUserSeq : kGroupSeq, oldId, recorded) != 0)
                    return -1;
                (type == 1 ? users : groups) = true;
            }
            // Permissions carry the user's id; a rewrite that leaves 32 bits means a broken row.
            const int64_t permissions = int64_t(cell(*row, permCol)) - oldId + recorded;
            if (permissions < 0 || permissions > int64_t(UINT32_MAX)) {
                m_appErrNo = 220;
                m_appErrMsg = kInternalError;
                return -1;
            }
            setCell(*row, permCol, static_cast<uint32_t>(permissions));
        }
        if (users)
            reportInfo(QvUString::format(u"Connection access of users is given to user %s",
                                         user->getDispName().c_str())
                           .c_str(),
                       0);
        if (groups)
            reportInfo(QvUString::format(u"Connection access of groups is given to group %s",
                                         group->getDispName().c_str())
                           .c_str(),
                       0);
        return 0;
    }
    const int ownerCol = deployRowColumn(94, "OWNER_ID"), groupCol = deployRowColumn(94, "GROUP_ID");
    const int nameCol = deployRowColumn(94, "OBJECT_NAME", 1);
    for (bindInfo_t* row : *m_rows) {
        const uint32_t owner = cell(*row, ownerCol), rowGroup = cell(*row, groupCol);
        if (owner != 0 && setNewId(kDepmgrUserSeq, owner, userId) != 0) return -1;
        if (rowGroup != 0 && setNewId(kGroupSeq, rowGroup, groupId) != 0) return -1;

        // A connection without an owner or group in the source has nothing to map, so the zero
        // stays in the row. The host is told by name, and the deployment goes on.
        if (owner == 0 || rowGroup == 0)
            reportInfo(
                QvUString::format(qvGetMsg(12949).c_str(), kDepmgrWarnMarker, textCell(*row, nameCol).c_str())
                    .c_str(),
                1);
    }
    return 0;
}

// Run logs refer to servers that may be unknown to the target, so besides run ids this gives the
// servers ids too. Table 125 takes one run id per row, table 126 one for each row with a child
// run; the two share the run sequence.
int TDeployManager::fetchNewIdsWorkflowLogs(int tableId) {
    if (m_rows->isEmpty()) return 0;
    const int serverCol = deployRowColumn(tableId, "SERVER_ID");
    if (tableId == 125) {
        if (addNewIds(kTaskRunSeq, static_cast<unsigned>(m_rows->entries())) != 0) return -1;
        if (handleServerIdsInLogTable(static_cast<unsigned>(serverCol)) != 0) return -1;
        std::vector<sequenceIdInfo_t*> unnumbered;
        // Server network entries get into their pool without a new id. The ones still at 0 are
        // collected first so that a single request covers them.
        for (sequenceIdInfo_t* entry : m_seqIdPools[kDepmgrSrvNetSeq]->idMap)
            if (entry->newId == 0) unnumbered.push_back(entry);
        if (unnumbered.empty()) return 0;
        unsigned first = 0;
        if (m_tgtRepository == nullptr ||
            m_tgtRepository->reserveSequenceIds("SRVNETSEQ", &first,
                                                static_cast<unsigned>(unnumbered.size())) != 0) {
            m_appErrNo = 220;
            m_appErrMsg = QvUString::format(qvGetMsg(12404).c_str(), u"SRVNETSEQ");
            return -1;
        }
        // The reservation is one consecutive block: with first = 100 and three entries they become
        // 100, 101 and 102.
        for (sequenceIdInfo_t* entry : unnumbered) entry->newId = first++;
        return 0;
    }
    if (tableId == 126) {
        if (handleServerIdsInLogTable(static_cast<unsigned>(serverCol)) != 0) return -1;
        const int childCol = deployRowColumn(126, "CHILD_RUN_ID");
        unsigned children = 0;
        for (bindInfo_t* row : *m_rows)
            if (cell(*row, childCol) != 0) ++children;
        // Rows without a child run need no id, and a batch without children makes no request.
        if (children > 0 && addNewIds(kTaskRunSeq, children) != 0) return -1;
    }
    return 0;
}

// Entry point for id reservation on the batch in m_rows, called with the table the rows belong to.
// It picks the handling by subject type and then by table. An empty batch and a subject type
// without a case succeed without doing anything.
int TDeployManager::fetchNewIds(const TableInfo_t* table, int subjectType, int objectType) {
    trace("fetchNewIds");
    // The table number serves as the index into RepTableInfo, so the second assertion checks that
    // the entry found there really has this number. A mismatch would give column positions of
    // another table.
    if (!QVASSERT(table != nullptr && table->tableId >= 0 && table->tableId <= 175) ||
        !QVASSERT(static_cast<unsigned>(table->tableId) < kRepTableCount &&
                  RepTableInfo[table->tableId].tableId == table->tableId)) {
        m_appErrNo = 220;
        m_appErrMsg = kInternalError;
        return -1;
    }
    const int tableId = table->tableId;
    const uint32_t creationBits = objectType == 1 && m_copyOptions == 4 ? 1024u : objectType == 20 ? 4u : 0u;
    if (m_rows->isEmpty()) return 0;
    // Folder objects that travel in a deployment group take the group's path. Their folder rows
    // then don't pass through fetchNewIdsSubject, so no owner or identity is assigned to them
    // here.
    if (objectType == 20 && subjectType == 1) subjectType = 20;
    switch (subjectType) {
        case 1: {
            if (tableId == 0) return fetchNewIdsSubject(objectType);
            const int seqRow = tableId == 54    ? kBcfSeq
                               : tableId == 55  ? kBcfBcSeq
                               : tableId == 159 ? kProfRsSeq
                                                : 0;
            if (seqRow != 0 && addNewIds(seqRow, static_cast<unsigned>(m_rows->entries())) != 0) return -1;
            return fetchNewIdsCommon(tableId, objectType, creationBits);
        }
        case 20:
            return fetchNewIdsCommon(tableId, objectType, creationBits);
        case 11:
        case 12:
        case 13:
        case 16:
        case 17:
            return fetchNewIdsConnections(tableId);
        case 14:
            if (objectType != 20) return 0;
            if (!QVASSERT(tableId == 53)) return 0;
            return fetchNewIdsProgramInfo();
        case 18:
            return fetchNewIdsWorkflowLogs(tableId);
        default:
            return 0;
    }
}

// Moves INSTALL_TIME of program rows to one second after the deployment's start when isSavedBefore
// holds for the mapping's recorded save time and that install time. The save times come from
// m_mappingSaves, which skipItems fills from table 13 while m_copyProgramInfo is set, so the
// mapping rows must have been read by then.
int TDeployManager::fetchNewIdsProgramInfo() {
    QvDateFields start{};
    if (!ParseDateTime(m_startTime, kDateTimeFormat, start)) {
        m_appErrNo = 220;
        m_appErrMsg = kInternalError;
        return -1;
    }
    // Calendar arithmetic only: the second's carry must not pass through a time zone.
    std::tm moment{};
    moment.tm_year = start[0] - 1900;
    moment.tm_mon = start[1] - 1;
    moment.tm_mday = start[2];
    moment.tm_hour = start[3];
    moment.tm_min = start[4];
    // The seconds field may hold 60 here, and timegm carries it over: 23:59:59 plus one second
    // comes out as 00:00:00 of the next day. timegm and gmtime_r form a pair, so the conversion
    // ends in the same zone it started from.
    moment.tm_sec = start[5] + 1;
    const std::time_t later = timegm(&moment);
    std::tm out{};
    gmtime_r(&later, &out);
    const QvUString installTime =
        QvUString::format(u"%02d/%02d/%04d %02d:%02d:%02d", out.tm_mon + 1, out.tm_mday, out.tm_year + 1900,
                          out.tm_hour, out.tm_min, out.tm_sec);
    const int mappingCol = deployRowColumn(53, "MAPPING_ID"),
              versionCol = deployRowColumn(53, "VERSION_NUMBER");
    const int installCol = deployRowColumn(53, "INSTALL_TIME", 1);
    for (bindInfo_t* row : *m_rows) {
        mapLastSaved_t probe;
        probe.mappingId = cell(*row, mappingCol);
        probe.versionNumber = cell(*row, versionCol);
        auto it = std::lower_bound(m_mappingSaves.begin(), m_mappingSaves.end(), &probe,
                                   [](const mapLastSaved_t* a, const mapLastSaved_t* b) { return *a < *b; });
        // A program row whose mapping version wasn't recorded keeps its install time.
        if (it == m_mappingSaves.end() || !(**it == probe)) continue;
        if (isSavedBefore((*it)->lastSaved, textCell(*row, installCol)))
            setTextCell(*row, installCol, installTime);
    }
    return 0;
}

// Reserves as many ids as the column has different values. The values 7, 0, 7, 9 need two ids with
// nonZeroOnly and three without it, since zero then counts as a value. An empty result makes no
// request and succeeds.
int TDeployManager::reserveDistinct(int tableId, const char* column, int seqRow, int nonZeroOnly) {
    const int col = deployRowColumn(tableId, column);
    std::vector<uint32_t> values;
    values.reserve(m_rows->entries());
    for (bindInfo_t* row : *m_rows) {
        const uint32_t value = cell(*row, col);
        if (value != 0 || !nonZeroOnly) values.push_back(value);
    }
    std::sort(values.begin(), values.end());
    const size_t n = static_cast<size_t>(std::unique(values.begin(), values.end()) - values.begin());
    return n > 0 ? addNewIds(seqRow, static_cast<unsigned>(n)) : 0;
}

// Binds ids to fields right away instead of at the first getNewId call. It draws from what
// fetchNewIdsCommon reserved for the same rows just before. Fields with a settled id are skipped,
// while preset ones are exchanged the way getNewId does it.
int TDeployManager::newFieldIdsAtOnce(int tableId, int seqRow) {
    const int fldCol = deployRowColumn(tableId, "FLDID");
    TSeqIdPool* p = pool(seqRow);
    if (p == nullptr) return -1;
    for (bindInfo_t* row : *m_rows) {
        const uint32_t fieldId = cell(*row, fldCol);
        if (fieldId == 0) continue;
        sequenceIdInfo_t* entry = findEntry(*p, fieldId, 0);
        if (entry != nullptr && !(entry->idFlags & 4)) continue;
        uint32_t id = 0;
        // allocate draws on the pool's reserved ids and asks no repository. When it has none to
        // give, the field is passed over with its entry unchanged, and getNewId can still serve it
        // later.
        if (p->allocate(id) != 0) continue;
        if (entry != nullptr) {
            entry->idFlags &= ~(4u | 1u);
            addDeploySequenceCount(seqRow, -1);
        } else {
            entry = new sequenceIdInfo_t;
            entry->oldId = fieldId;
            p->idMap.insert(entry);
        }
        entry->newId = id;
    }
    return 0;
}

// Handles the tables that follow one pattern: count the ids in the key column, reserve that many,
// then reserve for other id columns of the same rows and stamp CREATE_INFO. Tables without a plan
// need no ids and succeed. The tables tested before the plan search take their row count or a
// method of their own.
int TDeployManager::fetchNewIdsCommon(int tableId, int objectType, uint32_t creationBits) {
    // The id column, the sequence it is reserved in and, for the kinds a group keeps names of, the
    // name-list arguments of checkColumns.
    struct Plan {
        int tableId;
        const char* idColumn;
        int seqRow;
        int objectKind;
        int namesAreFirst;
        const char* folderColumn;
        const char* nameColumn;
        const char* subtypeColumn;
        const char* reusableColumn;
    };
    // An objectKind of 0 switches the name checks off, so the four column names after it may be
    // null. A plan with a kind needs its folder and name columns, and the kind must be among the
    // lists made in the constructor.
    static const Plan kPlans[] = {
        {3, "INDEXID", kDepmgrIndexSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {4, "FLDID", kIndexFldSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {6, "FLDID", kFldSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {7, "SRC_ID", kSrcSeq, 1, 1, "SUBJ_ID", "SOURCE_NAME", nullptr, nullptr},
        {8, "FLDID", kTargFldSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {9, "TARGET_ID", kTargSeq, 2, 0, "SUBJ_ID", "TARGET_NAME", nullptr, nullptr},
        {12, "KEYWORD_ID", kDepmgrKeywordSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {13, "MAPPING_ID", kLdcfgSeq, 21, 0, "SUBJECT_ID", "MAPPING_NAME", nullptr, nullptr},
        {17, "WIDGET_ID", kWidgetSeq, 23, 0, "SUBJECT_ID", "WIDGET_NAME", "WIDGET_TYPE", "IS_REUSABLE"},
        {18, "EXPR_ID", kExprSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {34, "CUBE_ID", kCubeSeq, 30, 0, "SUBJECT_ID", "CUBE_NAME", nullptr, nullptr},
        {35, "DIMENSION_ID", kDimSeq, 31, 0, "SUBJECT_ID", "DIMENSION_NAME", nullptr, nullptr},
        {77, "TASK_ID", kTaskSeq, 82, 0, "SUBJECT_ID", "TASK_NAME", "TASK_TYPE", "IS_REUSABLE"},
        {78, "INSTANCE_ID", kTaskInstSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {85, "EVENT_ID", kEventSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
        {86, "SCHEDULER_ID", kSchedulerSeq, 69, 0, "SUBJECT_ID", "SCHEDULER_NAME", nullptr, "IS_REUSABLE"},
        {89, "CONFIG_ID", kSessCfgSeq, 72, 0, "SUBJECT_ID", "CONFIG_NAME", nullptr, nullptr},
        {99, "FILE_ID", kFilesSeq, 0, 0, nullptr, nullptr, nullptr, nullptr},
    };
    const unsigned rowCount = static_cast<unsigned>(m_rows->entries());
    if (tableId == 58) return addNewIds(kSapFuncSeq, rowCount);
    if (tableId == 60) return addNewIds(kSapStructSeq, rowCount);
    if (tableId == 159) return addNewIds(kProfRsSeq, rowCount);
    if (tableId == 130) return fetchNewIdsMapplets();
    const Plan* plan = nullptr;
    for (const Plan& candidate : kPlans)
        if (candidate.tableId == tableId) plan = &candidate;
    if (plan == nullptr) return 0;
    auto column = [tableId](const char* name, int text = 0) {
        // A null name turns into -1, which checkColumns reads as "this table has no such column":
        // the subtype is then 0 and the object counts as reusable.
        return name ? deployRowColumn(tableId, name, text) : -1;
    };
    int count = 0;
    if (checkColumns(objectType, column(plan->idColumn), count, plan->namesAreFirst, plan->seqRow,
                     plan->objectKind, column(plan->folderColumn), column(plan->nameColumn, 1), 0,
                     column(plan->subtypeColumn), column(plan->reusableColumn)) != 0)
        return -1;
    // File ids are also reserved while tables 7, 9 and 17 are handled, so here the pool's
    // remaining ids are set off against the demand by fetchNewId.
    if (tableId == 99) return count > 0 ? fetchNewId(kFilesSeq, count) : 0;
    if (count > 0 && addNewIds(plan->seqRow, static_cast<unsigned>(count)) != 0) return -1;
    int rc = 0;
    switch (tableId) {
        case 3:
            rc = reserveDistinct(3, "IDXFLDID", kIndexFldSeq, 0);
            break;
        case 6:
            // A field row may be the first to mention its source, so ids are set aside for the
            // source as well, and the picture column counts only where it is filled. The
            // reservations must succeed before fields are bound below.
            if (reserveDistinct(6, "SRC_ID", kSrcSeq, 0) != 0 ||
                reserveDistinct(6, "SRC_ID", kSelSeq, 0) != 0 || reserveDistinct(6, "PICID", kPicSeq, 1) != 0)
                return -1;
            return newFieldIdsAtOnce(6, kFldSeq);
        case 7:
            // The || stops at the first reservation that fails and turns its -1 into 1, which is
            // why the result is tested against 0 after the switch and not against -1.
            rc = reserveDistinct(7, "SELID", kSelSeq, 1) || reserveDistinct(7, "DBDID", kDepmgrDbdSeq, 0) ||
                 reserveDistinct(7, "FILE_ID", kFilesSeq, 1);
            break;
        case 8:
            if (reserveDistinct(8, "TARGET_ID", kTargSeq, 0) != 0) return -1;
            return newFieldIdsAtOnce(8, kTargFldSeq);
        case 9:
            rc = reserveDistinct(9, "INDEXID", kDepmgrIndexSeq, 1) ||
                 reserveDistinct(9, "FILE_ID", kFilesSeq, 1);
            break;
        case 17:
            rc = reserveDistinct(17, "FILE_ID", kFilesSeq, 1);
            break;
        default:
            break;
    }
    if (rc != 0) return -1;
    // Sets the creation bits in the rows on top of what the source stored. Tables without a
    // CREATE_INFO column give -1 and are left out, since setCell would trip its assertion for each
    // row.
    if (const int createCol = column("CREATE_INFO"); createCol >= 0) setColBits(createCol, creationBits);
    return 0;
}

// Sees to it that the servers named in a log column have an id in the target. Sorting and removing
// duplicates first means a server in a thousand log rows costs one id. Zeros name no server and
// are dropped.
int TDeployManager::handleServerIdsInLogTable(unsigned column) {
    TSeqIdPool* servers = pool(kDepmgrServSeq);
    std::vector<uint32_t> ids;
    ids.reserve(m_rows->entries());
    for (bindInfo_t* row : *m_rows)
        if (uint32_t id = cell(*row, static_cast<int>(column))) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<sequenceIdInfo_t*> refresh;
    std::vector<uint32_t> fresh;
    for (uint32_t id : ids) {
        sequenceIdInfo_t* entry = findEntry(*servers, id, 0);
        if (entry == nullptr)
            fresh.push_back(id);
        else if (!(entry->idFlags & 0x40) && entry->presetId == 0)
            refresh.push_back(entry);
    }
    const unsigned n = static_cast<unsigned>(refresh.size() + fresh.size());
    if (n == 0) return 0;
    unsigned first = 0;
    if (m_tgtRepository == nullptr || m_tgtRepository->reserveSequenceIds("SERVSEQ", &first, n) != 0) {
        m_appErrNo = 220;
        m_appErrMsg = QvUString::format(qvGetMsg(12404).c_str(), u"SERVSEQ");
        return -1;
    }
    // The block is dealt out to the known servers first and to the new ones after them. With first
    // = 50, one known and two new servers, the known one gets presetId 50 and the new ones 51 and
    // 52 as both presetId and newId.
    uint32_t value = first;
    for (sequenceIdInfo_t* entry : refresh) entry->presetId = value++;
    for (uint32_t id : fresh) {
        auto* entry = new sequenceIdInfo_t;
        entry->oldId = id;
        entry->presetId = entry->newId = value++;
        servers->idMap.insert(entry);
    }
    return 0;
}

// A session's widget instance can point at a shared object that no shortcut row mentions. This
// records the pair of ids for it, under the source, target or widget sequence by its widget type.
// Shortcut types other than 2 and 3 refer to objects that are mapped elsewhere and are left alone.
int TDeployManager::updateMapsFromSessWidgInst(const sessionWidgetInst_t& inst) {
    const int seq = inst.widgetType == 1 ? kSrcSeq : inst.widgetType == 2 ? kTargSeq : kWidgetSeq;
    uint32_t oldId = 0, newId = 0;
    if (inst.shortcutType == 3) {
        // Type 3 names an object through the global offset, so a bare id is lifted first: 12
        // becomes 2147483659. That stays the id within one repository or between local ones, and
        // goes back to 12 when the target is the global repository. In the other cases newId stays
        // 0 and nothing is recorded.
        oldId = inst.widgetId < kDepmgrGlobalOffset ? inst.widgetId + kDepmgrGlobalOffset : inst.widgetId;
        if (m_isSameRepo || m_isAcrossLocals)
            newId = oldId;
        else if (m_isLocalToGlobal)
            newId = oldId - kDepmgrGlobalOffset;
    } else if (inst.shortcutType == 2) {
        oldId = inst.widgetId;
        if (!QVASSERT(oldId <= kDepmgrGlobalOffset)) oldId -= kDepmgrGlobalOffset;
        // Type 2 uses the bare id. Object 12 remains 12 within one repository and becomes
        // 2147483659 when a global object is deployed to a local repository.
        if (m_isSameRepo)
            newId = oldId;
        else if (m_isGlobalToLocal)
            newId = oldId + kDepmgrGlobalOffset;
    } else {
        return 0;
    }
    if (oldId != 0 && newId != 0 && setNewId(seq, oldId, newId) != 0) return -1;
    return 0;
}

// ---- table rows ----

QvUString TDeployManager::getObjectTypeDisplayName(TRepositoryBase* repository, int objectType,
                                                   int asShortcut) {
    // The name the repository itself has for the type comes first. The fixed English names are the
    // fallback, after the many task kinds have been folded into 82 and the widget kinds into 23,
    // so that the switch needs one case for each family.
    QvUString name;
    if (repository)
        if (TRepObjectType* type = repository->getObjectType(static_cast<unsigned>(objectType)))
            name = type->getObjectName();
    if (name.isEmpty()) {
        int kind = objectType;
        if ((kind >= 58 && kind <= 62) || (kind >= 65 && kind <= 68) || kind == 70 || kind == 71 ||
            kind == 91)
            kind = 82;
        else if ((kind >= 3 && kind <= 17) || kind == 26 || (kind >= 44 && kind <= 47) || kind == 50 ||
                 (kind >= 55 && kind <= 57) || kind == 80 || kind == 84 || kind == 92 || kind == 97)
            kind = 23;
        switch (kind) {
            case 1:
            case 25:
                name = u"Source";
                break;
            case 2:
            case 24:
                name = u"Target";
                break;
            case 21:
                name = u"Mapping";
                break;
            case 22:
                name = u"DBD";
                break;
            case 23:
                name = u"Widget";
                break;
            case 30:
                name = u"Cube";
                break;
            case 31:
                name = u"Dimension";
                break;
            case 69:
                name = u"Scheduler";
                break;
            case 72:
                name = u"Session Config";
                break;
            case 82:
                name = u"Task";
                break;
            default:
                name = u"Unknown";
                break;
        }
    }
    if (asShortcut) name += u" Shortcut";
    return name;
}

// Reports the first name that two objects of one folder and subtype share. The names are changed
// to upper case in the list itself, so "Orders" and "ORDERS" collide, and later readers of the
// list see the upper-case form.
int TDeployManager::checkGrpNameConflicts(int objectKind, depGrpObjInfo* list, int asShortcut) {
    if (!QVASSERT(list != nullptr)) return -1;
    for (depGrpObjName* record : list->names) record->name = record->name.toUpper();
    std::unordered_set<std::u16string> seen;
    const depGrpObjName* groupHead = nullptr;
    for (depGrpObjName* record : list->names) {
        // A new folder or subtype starts a fresh set, as equal names are allowed across them. This
        // compares with the run's first record and so counts on the list keeping records of one
        // folder and subtype side by side.
        if (groupHead == nullptr || record->folderId != groupHead->folderId ||
            record->subType != groupHead->subType) {
            groupHead = record;
            seen.clear();
        }
        // Records with bit 4 or without checkName don't compete for a name, so they neither raise
        // a conflict nor block another object.
        if ((record->nameFlags & 4) || !record->checkName) continue;
        if (!seen.insert(std::u16string(record->name.c_str())).second)
            return reportError(22606, getObjectTypeDisplayName(m_tgtRepository, objectKind, asShortcut),
                               record->name);
    }
    return 0;
}

// The answer belongs to the manager and is null for a kind the constructor made no list for.
depGrpObjInfo* TDeployManager::nameList(uint32_t kind) const {
    for (depGrpObjInfo* candidate : m_dgrpNameLists)
        if (candidate->objectType == kind) return candidate;
    return nullptr;
}

void TDeployManager::setColBits(int column, uint32_t bits) {
    for (bindInfo_t* row : *m_rows) setCell(*row, column, cell(*row, column) | bits);
}

// Counts the ids a batch needs and, for a deployment group, checks and updates the names the
// target folders will hold. For ids 4, 4, 0, 7 a folder in deploy mode 1 counts 4 rows, a group
// counts the 3 that aren't zero, and the remaining cases count the 2 different ones.
int TDeployManager::checkColumns(int objectType, int idColumn, int& count, int namesAreFirst, int seqRow,
                                 int objectKind, int folderColumn, int nameColumn, int, int subtypeColumn,
                                 int reusableColumn) {
    count = 0;
    RWTPtrOrderedVector<bindInfo_t>& rows = *m_rows;
    if (objectType == 1 && m_deployMode == 1) {
        count = static_cast<int>(rows.entries());
        return 0;
    }
    depGrpObjInfo* list =
        objectType == 20 && objectKind != 0 ? nameList(static_cast<uint32_t>(objectKind)) : nullptr;
    const int refWidget = objectKind == 21 ? deployRowColumn(13, "REF_WIDGET_ID") : -1;
    std::vector<uint32_t> oldIds;
    for (bindInfo_t* rowPtr : rows) {
        const bindInfo_t& row = *rowPtr;
        const uint32_t oldId = cell(row, idColumn);
        if (oldId == 0) continue;
        if (objectType != 20) {
            oldIds.push_back(oldId);
            continue;
        }
        ++count;
        if (list == nullptr) continue;
        const QvUString name = textCell(row, nameColumn);
        int holds = 0;
        uint32_t newId = 0, version = 0;
        // The flags live in the ordinary id pools, so parent-scoped rows from 57 up aren't asked.
        // Their target id stays 0 and they are treated as new to the target.
        if (seqRow >= 1 && seqRow < 57 &&
            checkMapFlags(oldId, seqRow, objectKind, name, holds, newId, version) != 0)
            return -1;
        const uint32_t subType = subtypeColumn >= 0 ? cell(row, subtypeColumn) : 0;
        const uint32_t folderId = findNewId(kDepmgrSubjSeq, cell(row, folderColumn), nullptr);
        const uint32_t reusable = reusableColumn >= 0 ? cell(row, reusableColumn) : 1;
        // The target holds the object in a state that has to be undone before the new version
        // arrives. Its id, type and version are noted in m_undeleteObjs, and a more exact subtype
        // takes precedence over the general kind.
        if (holds) {
            auto* props = new TRepMiniVersionProps;
            props->objectId = newId;
            props->objectType = subType != 0 ? subType : static_cast<uint32_t>(objectKind);
            props->versionNumber = version;
            props->folderId = folderId;
            props->isShortcut = 0;
            m_undeleteObjs.append(props);
        }
        depGrpObjName* record = nullptr;
        // Without a target id there can be no record to find. The probe needs no name, as the
        // search goes by folder, id and subtype.
        if (newId != 0) {
            depGrpObjName probe(folderId, newId, QvUString(), subType, 0);
            auto it =
                std::lower_bound(list->names.begin(), list->names.end(), &probe,
                                 [](const depGrpObjName* a, const depGrpObjName* b) { return *a < *b; });
            if (it != list->names.end() && **it == probe) record = *it;
            if (record && holds) record->objUnDeleted();
        }
        // A mapping that refers to a widget doesn't take part in the name check. It has been
        // counted above, so it still gets its id.
        if (refWidget >= 0 && cell(row, refWidget) != 0) continue;
        // For sources the name alone says little, because the database definition's name belongs
        // to it and isn't known yet. The record is filled here, and checkSrcObjNameConflicts
        // compares once the parent names are in.
        if (namesAreFirst) {
            if (record) {
                record->setObjName2(name);
            } else {
                auto* added = new depGrpObjNameWP(folderId, newId, name);
                // The old id is kept because the target id may still be 0. setNewSrcObjNamelistId
                // finds the new id through it later; bit 2 marks the record as added by this
                // deployment.
                added->oldObjectId = oldId;
                added->nameFlags = 2;
                list->names.insert(added);
            }
        } else if (record && record->checkName && !reusable) {
            // The target has a reusable object under this id and the source sends one that isn't
            // reusable. Other objects may refer to it by name, so the deployment stops here and
            // doesn't replace it.
            return reportError(22622, getObjectTypeDisplayName(m_tgtRepository, objectKind, 0), name);
        } else if (record && (record->checkName != 0) == (reusable != 0)) {
            if (!record->name.equalsIgnoreCase(name)) {
                record->name = name;
                record->nameFlags |= 1;
            }
        } else if (record) {
            // The opposite change: the target's object was not reusable and becomes so. From now
            // on its name counts, so checkName is switched on before the conflicts are examined.
            record->name = name;
            record->nameFlags |= 1;
            record->checkName = 1;
        } else if (reusable) {
            auto* added = new depGrpObjName(folderId, newId, name, subType, 1);
            added->nameFlags = 2;
            list->names.insert(added);
        }
    }
    if (objectType == 20) {
        // Runs after the loop, when the list shows the folder as it will be after the whole batch.
        // Checking row by row would report two objects that merely swap names.
        if (list && !namesAreFirst && checkGrpNameConflicts(objectKind, list, 0) != 0) return -1;
        return 0;
    }
    std::sort(oldIds.begin(), oldIds.end());
    count = static_cast<int>(std::unique(oldIds.begin(), oldIds.end()) - oldIds.begin());
    return 0;
}

// Answers what the target knows about an object by its pool entry. An object without an entry
// gives id 0, version 0 and result 0, which means new. Bit 0x400 forbids the deployment and is
// reported with the object's name, and bit 0x100 sets targetHolds.
int TDeployManager::checkMapFlags(uint32_t oldId, int seqRow, int objectKind, const QvUString& name,
                                  int& targetHolds, uint32_t& newId, uint32_t& version) {
    targetHolds = 0;
    newId = 0;
    version = 0;
    TSeqIdPool* p = pool(seqRow);
    sequenceIdInfo_t* entry = p ? findEntry(*p, oldId, 0) : nullptr;
    if (entry == nullptr) return 0;
    newId = entry->newId;
    version = entry->versionNumber;
    // Bit 0x800 says getNewVerNum has already raised the number for this deployment. One is taken
    // off to get the version the target holds now: 4 with the bit gives 3, whereas 1 stays 1.
    if (version > 1 && (entry->idFlags & 0x800)) --version;
    if (entry->idFlags & 0x400)
        return reportError(22604, getObjectTypeDisplayName(m_tgtRepository, objectKind, 0), name);
    QVASSERT(!(entry->idFlags & 0x80));
    if (entry->idFlags & 0x100) targetHolds = 1;
    return 0;
}

// Marks an object whose deletion is deployed; getNewVerNum passes the mark on through its deleted
// argument. An object not met before gets an entry without a new id and is added to the sequence
// count, so that howManyIdsToAllocate plans an id for it.
void TDeployManager::setMarkedDeleted(int seqRow, uint32_t oldId) {
    TSeqIdPool* p = pool(seqRow);
    if (p == nullptr) return;
    sequenceIdInfo_t* entry = findEntry(*p, oldId, 0);
    if (entry == nullptr) {
        entry = new sequenceIdInfo_t;
        entry->oldId = oldId;
        entry->idFlags = 1;
        p->idMap.insert(entry);
        addDeploySequenceCount(seqRow, 1);
    }
    entry->idFlags |= 0x80;
}

// Completes the source records that checkColumns added before their target ids existed. It needs
// the source ids handed out and belongs before the name check, since the records are ordered by
// their ids too.
void TDeployManager::setNewSrcObjNamelistId() {
    depGrpObjInfo* list = nameList(1);
    if (list == nullptr) return;
    // Records that take their new id move in the order; the list is rebuilt once rather than
    // moving each record on its own.
    std::vector<depGrpObjName*> all(list->names.begin(), list->names.end());
    bool moved = false;
    for (depGrpObjName* record : all) {
        auto* source = dynamic_cast<depGrpObjNameWP*>(record);
        if (source == nullptr || !(record->nameFlags & 2) || record->objectId != 0) continue;
        if (const uint32_t id = findNewId(kSrcSeq, source->oldObjectId, nullptr)) {
            record->objectId = id;
            moved = true;
        }
    }
    if (!moved) return;
    std::stable_sort(all.begin(), all.end(),
                     [](const depGrpObjName* a, const depGrpObjName* b) { return *a < *b; });
    // clear lets go of the pointers without destroying the records; "all" still holds them, and
    // they are inserted again in their new order. clearAndDestroy here would leave that vector
    // with dangling pointers.
    list->names.clear();
    for (depGrpObjName* record : all) list->names.insert(record);
}

// Checks shortcut names in two rounds: sourcesOnly picks the lists of kind 25, and a call with 0
// takes the remaining kinds except 22. Sources wait for their own round because their parent names
// have to be known.
int TDeployManager::checkGrpShrtNameConflicts(int sourcesOnly) {
    for (depGrpShrtObjInfo* list : m_dgrpShortcutLists) {
        if (list->objectType == 22 || (list->objectType == 25) != (sourcesOnly != 0)) continue;
        if (list->objectType == 25)
            for (depGrpObjName* record : list->names) {
                // The suffix is added to the stored name, so source "ORDERS" of parent "SALES" is
                // compared as "ORDERS@SALES". A second round over the same list would append it
                // again.
                record->name += u"@";
                if (auto* withParent = dynamic_cast<depGrpObjNameWP*>(record))
                    record->name += withParent->parentName;
            }
        if (checkGrpNameConflicts(static_cast<int>(list->objectType), list, 1) != 0) return -1;
    }
    return 0;
}

// Gives the next version of a shortcut: one more than the version recorded for the folder and
// object, so 3 leads to 4. A shortcut the target doesn't have starts at 1, whether its list or
// just its entry is missing.
uint32_t TDeployManager::getNewShrtCutVerNum(int objectType, uint32_t folderId, uint32_t objectId) {
    depGrpShrtObjInfo probe(folderId, static_cast<uint32_t>(objectType));
    auto it =
        std::lower_bound(m_dgrpShortcutLists.begin(), m_dgrpShortcutLists.end(), &probe,
                         [](const depGrpShrtObjInfo* a, const depGrpShrtObjInfo* b) { return *a < *b; });
    if (it == m_dgrpShortcutLists.end() || !(**it == probe)) return 1;
    depGrpObjVerInfo key(folderId, objectId, 0, 0, 0);
    const auto& versions = (*it)->versions;
    auto v = std::lower_bound(versions.begin(), versions.end(), &key,
                              [](const depGrpObjVerInfo* a, const depGrpObjVerInfo* b) { return *a < *b; });
    return v != versions.end() && **v == key ? (*v)->versionNumber + 1 : 1;
}

// Compares a shortcut row with the target's shortcuts of the same folder and type. flag1 is set to
// 0, but flag2 is only ever raised, so the caller has to clear it before the call.
int TDeployManager::checkShrtObjColumns(const intParams_t* after, const intParams_t* before,
                                        const QvUString& name, int& flag1, int& flag2) {
    flag1 = 0;
    if (!QVASSERT(after != nullptr && before != nullptr)) return -1;
    // Folder and object are read from the rewritten cells, because the lists are keyed by target
    // ids. The type and subtype come from the cells as they were before the rewrite.
    const uint32_t folderId = after[deployRowColumn(25, "SUBJECT_ID")].value;
    const uint32_t objectId = after[deployRowColumn(25, "OBJECT_ID")].value;
    const uint32_t objectType = before[deployRowColumn(25, "OBJECT_TYPE")].value;
    const uint32_t subType = before[deployRowColumn(25, "OBJECT_SUBTYPE")].value;
    depGrpShrtObjInfo probe(folderId, objectType);
    auto it =
        std::lower_bound(m_dgrpShortcutLists.begin(), m_dgrpShortcutLists.end(), &probe,
                         [](const depGrpShrtObjInfo* a, const depGrpShrtObjInfo* b) { return *a < *b; });
    if (it == m_dgrpShortcutLists.end() || !(**it == probe)) return 0;
    depGrpShrtObjInfo& list = **it;
    depGrpObjVerInfo key(folderId, objectId, 0, 0, 0);
    auto v = std::lower_bound(list.versions.begin(), list.versions.end(), &key,
                              [](const depGrpObjVerInfo* a, const depGrpObjVerInfo* b) { return *a < *b; });
    if (v != list.versions.end() && **v == key) {
        if ((*v)->versionFlag == 2)
            return reportError(
                22604, getObjectTypeDisplayName(m_tgtRepository, static_cast<int>(objectType), 1), name);
        if ((*v)->versionStatus >= 9) flag2 = 1;
    }
    depGrpObjName nameKey(folderId, objectId, QvUString(), subType, 0);
    auto n = std::lower_bound(list.names.begin(), list.names.end(), &nameKey,
                              [](const depGrpObjName* a, const depGrpObjName* b) { return *a < *b; });
    depGrpObjName* record = n != list.names.end() && **n == nameKey ? *n : nullptr;
    if (objectType == 25) {
        if (record) {
            record->setObjName2(name);
        } else {
            auto* added = new depGrpObjNameWP(folderId, objectId, name);
            added->subType = subType;
            added->nameFlags = 2;
            list.names.insert(added);
        }
    } else if (record) {
        if (record->name.equalsIgnoreCase(name)) {
            record->name = name;
            record->nameFlags |= 1;
        }
    } else {
        auto* added = new depGrpObjName(folderId, objectId, name, subType, 1);
        added->nameFlags = 2;
        list.names.insert(added);
    }
    return 0;
}

// Looks an instance up among the rows skipItems collected from table 20. The index is a position
// in the sorted list and holds until another instance is inserted. With no match the result is -1
// and both output arguments keep their values.
int TDeployManager::getInstanceType(uint32_t mappingId, uint32_t version, uint32_t instanceId,
                                    uint32_t& widgetId, int& index) {
    widgInst_t probe;
    probe.mappingId = mappingId;
    probe.versionNumber = version;
    probe.instanceId = instanceId;
    auto it = std::lower_bound(m_widgetInsts.begin(), m_widgetInsts.end(), &probe,
                               [](const widgInst_t* a, const widgInst_t* b) { return *a < *b; });
    if (it == m_widgetInsts.end() || !(**it == probe)) return -1;
    widgetId = (*it)->widgetId;
    index = static_cast<int>(it - m_widgetInsts.begin());
    return static_cast<int>((*it)->widgetType);
}

// Reads the widget rows that skipItems collected from table 17, so those must have been read
// first. A result of -1 means the widget wasn't among them, and widgetProp is then left alone.
int TDeployManager::getWidgetType(uint32_t widgetId, uint32_t& widgetProp) {
    widgType_t probe;
    probe.widgetId = widgetId;
    auto it =
        std::lower_bound(m_widgetTypes.begin(), m_widgetTypes.end(), &probe,
                         [](const widgType_t* a, const widgType_t* b) { return a->widgetId < b->widgetId; });
    if (it == m_widgetTypes.end() || (*it)->widgetId != widgetId) return -1;
    widgetProp = (*it)->widgetProp;
    return static_cast<int>((*it)->widgetType);
}

// Finds the kept value of attribute 4 for one widget instance in a session. The answer is 1 with
// the value filled in, or 0 with it untouched, so the caller can set a default beforehand.
int TDeployManager::findCurrentValue(uint32_t sessionId, uint32_t mappingId, uint32_t instanceId,
                                     uint32_t widgetId, QvUString& value) {
    widgetAttr_t probe;
    probe.sessionId = sessionId;
    probe.mappingId = mappingId;
    probe.instanceId = instanceId;
    probe.widgetId = widgetId;
    probe.attrId = 4;
    auto it = std::lower_bound(m_widgetAttrValues.begin(), m_widgetAttrValues.end(), &probe,
                               [](const widgetAttr_t* a, const widgetAttr_t* b) { return *a < *b; });
    if (it == m_widgetAttrValues.end() || !(**it == probe)) return 0;
    value = (*it)->attrValue;
    return 1;
}

int TDeployManager::findCurrentValue(uint32_t widgetId, uint32_t fieldId, uint32_t& value) {
    widgetField_t probe;
    probe.widgetId = widgetId;
    probe.fieldId = fieldId;
    auto it = std::lower_bound(m_widgetFieldValues.begin(), m_widgetFieldValues.end(), &probe,
                               [](const widgetField_t* a, const widgetField_t* b) { return *a < *b; });
    if (it == m_widgetFieldValues.end() || !(**it == probe)) return 0;
    value = (*it)->fieldProp;
    return 1;
}

// Serves from the rows of table 88 that skipItems collected. The answer 0 stands for a session
// whose mapping isn't known.
uint32_t TDeployManager::findMappingIdFromSessionId(uint32_t sessionId, void*) {
    sessionMapId_t probe;
    probe.sessionId = sessionId;
    auto it = std::lower_bound(m_sessionMappings.begin(), m_sessionMappings.end(), &probe,
                               [](const sessionMapId_t* a, const sessionMapId_t* b) { return *a < *b; });
    return it != m_sessionMappings.end() && **it == probe ? (*it)->mappingId : 0;
}

// Appends the parent to the stored names, so it is meant to run once per deployment, after
// checkColumns has gone through the source rows and the parent names are set. It ends in the same
// check the other kinds use.
int TDeployManager::checkSrcObjNameConflicts() {
    depGrpObjInfo* list = nameList(1);
    if (list == nullptr) return -1;
    // The name carries its database definition's, so sources of one name under different
    // definitions stay apart.
    for (depGrpObjName* record : list->names) {
        record->name += u"@";
        if (auto* withParent = dynamic_cast<depGrpObjNameWP*>(record)) record->name += withParent->parentName;
    }
    return checkGrpNameConflicts(1, list, 0);
}

// Gives the version number under which an object's rows are stored. An object has many rows in
// many tables, and they must agree on one number, so the first request settles it and sets bit
// 0x800, and later ones get the same answer. An object without an entry gives 0.
uint32_t TDeployManager::getNewVerNum(int seqRow, uint32_t oldId, int& deleted, const getVerNumCfg& cfg) {
    if (oldId == 0) {
        if (cfg.incrementIfExisting) return cfg.rowVersion;
        QVASSERT(oldId != 0);
    }
    deleted = 0;
    if (seqRow > 57) return 0;
    TSeqIdPool* p = pool(seqRow);
    sequenceIdInfo_t* entry = p ? findEntry(*p, oldId, 0) : nullptr;
    if (entry == nullptr) return 0;
    if (entry->idFlags & 0x80) deleted = 1;
    if (entry->versionNumber == 0) {
        // The target has no version yet, so this one is the first. Setting the bit as well keeps
        // the next row of the same object from turning 1 into 2.
        entry->idFlags |= 0x800;
        entry->versionNumber = 1;
        return 1;
    }
    if (cfg.incrementAlways) {
        // With version 3 in the target the first row makes it 4 and sets the bit. The second row
        // finds the bit and gets 4 again.
        if (!(entry->idFlags & 0x800)) {
            entry->idFlags |= 0x800;
            ++entry->versionNumber;
        }
    } else if (cfg.incrementIfExisting) {
        // In this mode the number goes up only for an object with bit 0x100, the same bit
        // checkMapFlags reports as held by the target. Others keep the number they have.
        if ((entry->idFlags & 0x100) && !(entry->idFlags & 0x800)) {
            entry->idFlags |= 0x800;
            ++entry->versionNumber;
        }
    }
    return entry->versionNumber;
}

// Finds the object whose version a row follows. The id columns are tried in the order given and
// the first one that isn't zero decides, so the list has to go from the outer object to the inner
// one. If no column is filled, the answer is that of id 0, or plain 0 for a caller that passed
// found.
uint32_t TDeployManager::versionOfFirst(int tableId, const intParams_t* cells,
                                        std::initializer_list<std::pair<const char*, int>> ids,
                                        const char* typeColumn, int& deleted, const getVerNumCfg& cfg,
                                        int* found) {
    if (found) *found = 0;
    if (!QVASSERT(cells != nullptr)) return 0;
    for (const auto& [column, seq] : ids) {
        const int index = deployRowColumn(tableId, column);
        const uint32_t id = index >= 0 ? cells[index].value : 0;
        if (id == 0) continue;
        int row = seq;
        // A sequence of -1 means the id can belong to several kinds. The type column then tells: 1
        // is a source, 2 a target and the rest are widgets. Such a list needs a type column name,
        // while lists without -1 pass null.
        if (row < 0) {
            const uint32_t type = cells[deployRowColumn(tableId, typeColumn)].value;
            row = type == 1 ? kSrcSeq : type == 2 ? kTargSeq : kWidgetSeq;
        }
        if (found) *found = 1;
        return getNewVerNum(row, id, deleted, cfg);
    }
    // A caller that asks whether an id was found answers a row without one itself.
    return found ? 0 : getNewVerNum(0, 0, deleted, cfg);
}

// An attribute can be set for a session, a mapping or the widget itself, and its row is versioned
// with the widest of them. With SESSION_TASK_ID 0, MAPPING_ID 12 and WIDGET_ID 40, mapping 12
// decides.
uint32_t TDeployManager::getNewVerNumWidgetAttr(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(24, c,
                          {{"SESSION_TASK_ID", kTaskSeq}, {"MAPPING_ID", kLdcfgSeq}, {"WIDGET_ID", -1}},
                          "WIDGET_TYPE", deleted, cfg);
}

uint32_t TDeployManager::getNewVerNumWidgFldAttr(const intParams_t* c, int& deleted,
                                                 const getVerNumCfg& cfg) {
    return versionOfFirst(52, c, {{"SESSION_ID", kTaskSeq}, {"MAPPING_ID", kLdcfgSeq}, {"OBJECT_ID", -1}},
                          "OBJECT_TYPE", deleted, cfg);
}

uint32_t TDeployManager::getNewVerNumWidgInit(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(51, c, {{"MAPPING_ID", kLdcfgSeq}, {"WIDGET_ID", kWidgetSeq}}, nullptr, deleted,
                          cfg);
}

uint32_t TDeployManager::getNewVerNumTblGrp(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(56, c, {{"OBJECT_ID", -1}}, "OBJECT_TYPE", deleted, cfg);
}

uint32_t TDeployManager::getNewVerNumXmlInfo(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(57, c, {{"OBJECT_ID", -1}}, "OBJECT_TYPE", deleted, cfg);
}

// In the incrementIfExisting mode the row follows the object it refers to, not the workflow that
// contains it. A reference without an id keeps the version written in the row, and a reference to
// an object marked as deleted gives 0.
uint32_t TDeployManager::getNewVerNumComponent(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    if (!QVASSERT(c != nullptr)) return 0;
    if (cfg.incrementIfExisting) {
        const uint32_t ref = c[deployRowColumn(91, "REF_OBJ_ID")].value;
        if (ref == 0) return c[deployRowColumn(91, "REF_VERSION_NUMBER")].value;
        const int seq = static_cast<int>(c[deployRowColumn(91, "OBJECT_SEQ_TYPE")].value);
        const uint32_t version = getNewVerNum(rowOfSeqType(seq), ref, deleted, cfg);
        return deleted ? 0 : version;
    }
    return versionOfFirst(91, c, {{"WORKFLOW_ID", kTaskSeq}, {"TASK_ID", kTaskSeq}}, nullptr, deleted, cfg);
}

// A metadata value can hang on many kinds of object, so the sequence is derived from the object
// type. Task and widget types are tested as families before the single kinds.
uint32_t TDeployManager::getNewVerNumMetaExtVal(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    if (!QVASSERT(c != nullptr)) return 0;
    const uint32_t type = c[deployRowColumn(76, "OBJECT_TYPE")].value;
    int seq = 0;
    if (TRepObjectType::isTask(type))
        seq = kTaskSeq;
    else if (TRepObjectType::isWidget(type))
        seq = kWidgetSeq;
    else if (type == 1)
        seq = kSrcSeq;
    else if (type == 2)
        seq = kTargSeq;
    else if (type == 21)
        seq = kLdcfgSeq;
    return getNewVerNum(seq, c[deployRowColumn(76, "OBJECT_ID")].value, deleted, cfg);
}

uint32_t TDeployManager::getNewVerNumTaskAttr(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(79, c,
                          {{"WORKFLOW_ID", kTaskSeq}, {"REF_SESSION_ID", kTaskSeq}, {"TASK_ID", kTaskSeq}},
                          nullptr, deleted, cfg);
}

uint32_t TDeployManager::getNewVerNumCfgAttr(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(90, c,
                          {{"WORKFLOW_ID", kTaskSeq}, {"SESSION_ID", kTaskSeq}, {"CONFIG_ID", kSessCfgSeq}},
                          nullptr, deleted, cfg);
}

uint32_t TDeployManager::getNewVerNumExtnAttr(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    return versionOfFirst(93, c, {{"WORKFLOW_ID", kTaskSeq}, {"SESSION_ID", kTaskSeq}}, nullptr, deleted,
                          cfg);
}

// A row can belong to neither a workflow nor a session. It then keeps the version it came with,
// which is why the search reports through found instead of falling back to id 0.
uint32_t TDeployManager::getNewVerNumCnxAttr(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    int found = 0;
    const uint32_t version = versionOfFirst(95, c, {{"WORKFLOW_ID", kTaskSeq}, {"SESSION_ID", kTaskSeq}},
                                            nullptr, deleted, cfg, &found);
    return found ? version : cfg.rowVersion;
}

uint32_t TDeployManager::getNewVerNumTaskValList(const intParams_t* c, int& deleted,
                                                 const getVerNumCfg& cfg) {
    return versionOfFirst(132, c,
                          {{"WORKFLOW_ID", kTaskSeq}, {"SESSION_ID", kTaskSeq}, {"TASK_ID", kTaskSeq}},
                          nullptr, deleted, cfg);
}

// Connections, type 41 and rows without an object aren't versioned by the deployment, so their
// rows keep the version they came with. For the rest the object's sequence is derived from its
// type.
uint32_t TDeployManager::getNewVerNumValidate(const intParams_t* c, int& deleted, const getVerNumCfg& cfg) {
    if (!QVASSERT(c != nullptr)) return 0;
    const uint32_t id = c[deployRowColumn(157, "OBJECT_ID")].value;
    const uint32_t type = c[deployRowColumn(157, "OBJECT_TYPE")].value;
    if (id == 0 || TRepObjectType::isConnection(type) || type == 41)
        return c[deployRowColumn(157, "VERSION_NUMBER")].value;
    return getNewVerNum(rowOfSeqType(getSeqTypeFromObjType(type)), id, deleted, cfg);
}

namespace {

using MapVarKey = std::array<uint32_t, 7>;
// The order of the ids must match the column names that finishTable lists for table 130, because
// putKeptValues pairs the two by position. The same holds for wfVarKey and table 84.
MapVarKey mapVarKey(const mapvarValue_t& v) {
    return {v.workflowId, v.sessionInstId, v.subjectId, v.mappingId, v.mappletId, v.mappletInstId, v.pvId};
}
using WfVarKey = std::array<uint32_t, 4>;
WfVarKey wfVarKey(const wrkflwVarValue_t& v) {
    return {v.subjectId, v.workflowId, v.workletInstId, v.variableId};
}

// The kept values in key order with a taken flag each, so that every row finds its value in
// log n and each value is used once.
template <class Key, class Value>
struct KeptValues {
    // The pointers lead into the caller's list, which has to outlive this object and stay
    // unchanged. taken runs parallel to items and has the same length.
    std::vector<std::pair<Key, const Value*>> items;
    std::vector<char> taken;
    template <class List, class KeyOf>
    KeptValues(const List& list, KeyOf keyOf) {
        items.reserve(list.entries());
        for (const Value* v : list) items.emplace_back(keyOf(*v), v);
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        taken.assign(items.size(), 0);
    }
    // Steps over values that were used, so two rows with equal keys get two different values in
    // list order, and a third such row gets null when just two were kept.
    const Value* take(const Key& key) {
        auto it = std::lower_bound(items.begin(), items.end(), key,
                                   [](const auto& a, const Key& k) { return a.first < k; });
        for (; it != items.end() && it->first == key; ++it) {
            const size_t i = static_cast<size_t>(it - items.begin());
            if (!taken[i]) {
                taken[i] = 1;
                return it->second;
            }
        }
        return nullptr;
    }
};

// A kept value goes back into the fetched row with the same ids (each value once); a kept value
// no row took becomes a row of its own, its remaining id column zero. Non-zero when the target
// cannot give a new row.
template <size_t N, class Value, class List>
[[nodiscard]] int putKeptValues(RWTPtrOrderedVector<bindInfo_t>& rows, TDeployTableAccess* access,
                                int tableId, const char* const (&names)[N], const char* zeroColumn,
                                const char* textColumn, const List& list,
                                std::array<uint32_t, N> (*keyOf)(const Value&), QvUString Value::*text) {
    int cols[N];
    for (size_t i = 0; i < N; ++i) cols[i] = deployRowColumn(tableId, names[i]);
    const int zero = deployRowColumn(tableId, zeroColumn);
    const int textCol = deployRowColumn(tableId, textColumn, 1),
              lastSaved = deployRowColumn(tableId, "LAST_SAVED", 1);
    KeptValues<std::array<uint32_t, N>, Value> kept(list, keyOf);
    // At this point the rows are those that came from the source. They are matched first, so that
    // the second loop can tell which kept values found no row and need one of their own.
    const size_t fetched = rows.entries();
    for (size_t r = 0; r < fetched; ++r) {
        bindInfo_t& row = *rows[r];
        std::array<uint32_t, N> key;
        for (size_t i = 0; i < N; ++i) key[i] = cell(row, cols[i]);
        if (const Value* v = kept.take(key)) {
            setTextCell(row, textCol, v->*text);
            setTextCell(row, lastSaved, v->lastSaved);
        }
    }
    for (size_t i = 0; i < kept.items.size(); ++i) {
        if (kept.taken[i]) continue;
        const Value& v = *kept.items[i].second;
        auto* row = new bindInfo_t;
        // initBindInfo gives the row its columns, without which the setters below would store
        // nothing. The row isn't in the vector yet if this fails, so it is deleted here; rows
        // filled or appended earlier stay as they are.
        if (access == nullptr || access->initBindInfo(tableId, *row, 0) != 0) {
            delete row;
            return -1;
        }
        const std::array<uint32_t, N> ids = keyOf(v);
        for (size_t c = 0; c < N; ++c) setCell(*row, cols[c], ids[c]);
        setCell(*row, zero, 0);
        setTextCell(*row, textCol, v.*text);
        setTextCell(*row, lastSaved, v.lastSaved);
        rows.append(row);
    }
    return 0;
}

}  // namespace

// Puts values kept aside by the retain options back into a finished batch before it is stored.
// They are matched by the ids the rows carry now, so the kept lists have to use the same ids. A
// table without a matching option passes through unchanged.
int TDeployManager::finishTable(const TableInfo_t* table, uint32_t, int) {
    if (!QVASSERT(table != nullptr) || m_rows == nullptr || m_rows->isEmpty()) return 0;
    const int tableId = table->tableId;
    RWTPtrOrderedVector<bindInfo_t>& rows = *m_rows;
    if (m_retainGeneratedVal && tableId == 22) {
        const int widget = deployRowColumn(22, "WIDGET_ID"), field = deployRowColumn(22, "FIELD_ID");
        const int srcField = deployRowColumn(22, "SRC_FIELD_ID"),
                  prop = deployRowColumn(22, "WIDGET_FLD_PROP");
        for (bindInfo_t* row : rows) {
            // Fields without a source field are left alone. For the others a kept property
            // replaces the one the source sent.
            if (cell(*row, srcField) == 0) continue;
            widgetField_t probe;
            probe.widgetId = cell(*row, widget);
            probe.fieldId = cell(*row, field);
            auto it =
                std::lower_bound(m_widgetFieldValues.begin(), m_widgetFieldValues.end(), &probe,
                                 [](const widgetField_t* a, const widgetField_t* b) { return *a < *b; });
            if (it != m_widgetFieldValues.end() && **it == probe) setCell(*row, prop, (*it)->fieldProp);
        }
    } else if (m_retainGeneratedVal && tableId == 24) {
        const int cols[5] = {deployRowColumn(24, "SESSION_ID"), deployRowColumn(24, "MAPPING_ID"),
                             deployRowColumn(24, "INSTANCE_ID"), deployRowColumn(24, "WIDGET_ID"),
                             deployRowColumn(24, "ATTR_ID")};
        const int value = deployRowColumn(24, "ATTR_VALUE", 1);
        for (bindInfo_t* row : rows) {
            widgetAttr_t probe;
            probe.sessionId = cell(*row, cols[0]);
            probe.mappingId = cell(*row, cols[1]);
            probe.instanceId = cell(*row, cols[2]);
            probe.widgetId = cell(*row, cols[3]);
            probe.attrId = cell(*row, cols[4]);
            auto it = std::lower_bound(m_widgetAttrValues.begin(), m_widgetAttrValues.end(), &probe,
                                       [](const widgetAttr_t* a, const widgetAttr_t* b) { return *a < *b; });
            if (it != m_widgetAttrValues.end() && **it == probe) setTextCell(*row, value, (*it)->attrValue);
        }
    }
    if (m_retainMapVarPerVals && tableId == 130) {
        static const char* const names[7] = {"WORKFLOW_ID", "SESSION_INST_ID", "SUBJECT_ID", "MAPPING_ID",
                                             "MAPPLET_ID",  "MAPPLET_INST_ID", "PV_ID"};
        if (putKeptValues(rows, m_tgtAccess, 130, names, "VERSION_ID", "PV_VALUE", m_mapVarValues, mapVarKey,
                          &mapvarValue_t::pvValue) != 0)
            return accessFailed(m_tgtAccess);
    } else if (m_retainWfVarPerVals && tableId == 84) {
        static const char* const names[4] = {"SUBJECT_ID", "WORKFLOW_ID", "WORKLET_INST_ID", "VARIABLE_ID"};
        if (putKeptValues(rows, m_tgtAccess, 84, names, "WORKLET_ID", "VAR_VALUE", m_wfVarValues, wfVarKey,
                          &wrkflwVarValue_t::varValue) != 0)
            return accessFailed(m_tgtAccess);
    }
    if (m_retainServerNetVals && (tableId == 80 || tableId == 78)) {
        if (!QVASSERT(m_wfSrvNetValues != nullptr && m_taskInstSrvNetValues != nullptr)) return 0;
        if (tableId == 80) {
            const int id = deployRowColumn(80, "WORKFLOW_ID"), bits = deployRowColumn(80, "BIT_OPTIONS");
            for (bindInfo_t* row : rows) {
                wkflwSrvNetValue_t probe;
                probe.workflowId = cell(*row, id);
                auto it = std::lower_bound(m_wfSrvNetValues->begin(), m_wfSrvNetValues->end(), &probe,
                                           [](const auto* a, const auto* b) { return *a < *b; });
                if (it == m_wfSrvNetValues->end() || !(**it == probe)) continue;
                // Bit 2 alone comes from the kept value, the rest from the deployed row. Row bits
                // 5 and kept bits 2 give (5 & ~2) | 2 = 7, and kept bits 0 would give 5.
                setCell(*row, bits, (cell(*row, bits) & ~2u) | ((*it)->bitOptions & 2u));
            }
        } else {
            const int id = deployRowColumn(78, "INSTANCE_ID"), server = deployRowColumn(78, "SERVER_ID");
            const int bits = deployRowColumn(78, "BIT_OPTIONS");
            for (bindInfo_t* row : rows) {
                taskInstSrvNetValue_t probe;
                probe.instanceId = cell(*row, id);
                auto it = std::lower_bound(m_taskInstSrvNetValues->begin(), m_taskInstSrvNetValues->end(),
                                           &probe, [](const auto* a, const auto* b) { return *a < *b; });
                if (it == m_taskInstSrvNetValues->end() || !(**it == probe)) continue;
                // The server goes back together with bit 0x40 of the options, while the other bits
                // stay as deployed: row bits 0x43 with kept bits 0 give 0x03.
                setCell(*row, server, (*it)->serverId);
                setCell(*row, bits, (cell(*row, bits) & ~0x40u) | ((*it)->bitOptions & 0x40u));
            }
        }
    }
    return 0;
}

// Looks at each source row before it is taken over: 0 keeps it, 1 leaves it out, -1 ends the
// deployment. Several tables are kept regardless and pass through here so that their ids can be
// collected for later lookups, which ties those lookups to the order in which tables are read.
int TDeployManager::skipItems(int tableId, bindInfo_t* rowPtr, int) {
    if (!QVASSERT(rowPtr != nullptr)) return -1;
    const bindInfo_t& row = *rowPtr;
    auto col = [tableId](const char* name) { return deployRowColumn(tableId, name); };
    if (tableId == 20) {
        auto* inst = new widgInst_t;
        inst->mappingId = cell(row, col("MAPPING_ID"));
        inst->versionNumber = cell(row, col("VERSION_NUMBER"));
        inst->instanceId = cell(row, col("INSTANCE_ID"));
        inst->widgetId = cell(row, col("WIDGET_ID"));
        inst->widgetType = cell(row, col("WIDGET_TYPE"));
        m_widgetInsts.insert(inst);
        return 0;
    }
    if (tableId == 17) {
        auto* type = new widgType_t;
        type->widgetId = cell(row, col("WIDGET_ID"));
        type->widgetProp = cell(row, col("WIDGET_PROP"));
        type->widgetType = cell(row, col("WIDGET_TYPE"));
        m_widgetTypes.insert(type);
        return 0;
    }
    // Save times are needed by fetchNewIdsProgramInfo alone, so mapping rows are noted only while
    // program information is copied.
    if (m_copyProgramInfo && tableId == 13) {
        auto* saved = new mapLastSaved_t;
        saved->mappingId = cell(row, col("MAPPING_ID"));
        saved->versionNumber = cell(row, col("VERSION_NUMBER"));
        saved->lastSaved = textCell(row, deployRowColumn(13, "LAST_SAVED", 1));
        m_mappingSaves.insert(saved);
        return 0;
    }
    switch (tableId) {
        case 92: {
            if (cell(row, col("SESSION_ID")) == 0) return 0;
            sessionWidgetInst_t inst;
            inst.mappingId = cell(row, col("MAPPING_ID"));
            inst.instanceId = cell(row, col("INSTANCE_ID"));
            inst.widgetId = cell(row, col("WIDGET_ID"));
            inst.widgetType = cell(row, col("WIDGET_TYPE"));
            inst.shortcutType = cell(row, col("SHORTCUT_TYPE"));
            inst.bitFlags = cell(row, col("BIT_FLAGS"));
            // The instance is needed for its ids during this call and isn't stored. Rows without a
            // session are kept without recording anything.
            return updateMapsFromSessWidgInst(inst) != 0 ? -1 : 0;
        }
        case 25:
            if (isShortcutValid(cell(row, col("OBJECT_ID")),
                                static_cast<int>(cell(row, col("OBJECT_TYPE")))) == 0)
                return 0;
            // Shortcuts flagged by prepareShortcutIds are left out. The host hears of it once per
            // deployment, since reset clears the mark, however many rows are dropped.
            if (!m_shortcutWarned) {
                m_shortcutWarned = 1;
                reportInfo((QvUString(kWarnPrefix) + qvGetMsg(22670)).c_str(), 1);
            }
            return 1;
        case 139:
            return cell(row, col("IS_SHORTCUT")) != 0 &&
                           isShortcutValid(cell(row, col("OBJECT_ID")),
                                           static_cast<int>(cell(row, col("OBJECT_TYPE")))) != 0
                       ? 1
                       : 0;
        case 130:
            return m_copyMapVarPerVals ? 0 : 1;
        case 84:
            return m_copyWfVarPerVals ? 0 : 1;
        case 143:
            // A row about a label is kept if the label has an entry in its pool, that is, if it
            // takes part in the deployment.
            return findEntry(*m_seqIdPools[kDepmgrLabelSeq], cell(row, col("LABEL_ID")), 0) != nullptr ? 0
                                                                                                       : 1;
        case 88: {
            auto* rec = new sessionMapId_t;
            rec->sessionId = cell(row, col("SESSION_ID"));
            rec->mappingId = cell(row, col("MAPPING_ID"));
            auto it =
                std::lower_bound(m_sessionMappings.begin(), m_sessionMappings.end(), rec,
                                 [](const sessionMapId_t* a, const sessionMapId_t* b) { return *a < *b; });
            // A session may occur in several rows, and the first one read decides its mapping. The
            // duplicate record is freed here because the list doesn't take it over.
            if (it != m_sessionMappings.end() && **it == *rec)
                delete rec;
            else
                m_sessionMappings.insert(rec);
            return 0;
        }
        case 73: {
            const uint32_t userType = cell(row, col("USER_TYPE"));
            if (userType != 1 && userType != 2) return 0;
            // Of the access rows for users and groups, the ones for the source's current user and
            // that user's first group go along; fetchNewIdsConnections then gives them to the
            // target's user and group. With no source user known, the row is left out.
            TRepUser* user = m_srcRepository ? m_srcRepository->getUser() : nullptr;
            if (user == nullptr) return 1;
            const uint32_t userId = cell(row, col("USER_ID"));
            if (userType == 1) return userId == user->getUserId() ? 0 : 1;
            return !user->getGroups().isEmpty() && userId == user->getGroups()[0]->getId() ? 0 : 1;
        }
        default:
            return 0;
    }
}

// The index is sorted by type, id and position. Searching with position 0 lands on the first entry
// of the pair if there is one, so the answer covers duplicates too.
int TDeployManager::isShortcut(uint32_t id, int type) const {
    auto it = std::lower_bound(m_shortcutIndex.begin(), m_shortcutIndex.end(),
                               std::make_tuple(type, id, size_t(0)));
    return it != m_shortcutIndex.end() && std::get<0>(*it) == type && std::get<1>(*it) == id ? 1 : 0;
}

// ---- progress ----

int TDeployManager::getTotalRowCount(int objectType) {
    QVASSERT(m_srcAccess != nullptr && m_tgtAccess != nullptr);
    trace("getTotalRowCount");
    if (m_srcAccess == nullptr) return -1;
    // The sum is built in 64 bits, as the counts of several large folders could exceed 32.
    uint64_t total = 0;
    for (dependentItem_t* subject : m_subjects) {
        unsigned count = 0;
        if (m_srcAccess->getTableRowCount(objectType, m_deployMode, subject->objectId, subject->objectType,
                                          count, subject->tableFlags) == -1)
            return accessFailed(m_srcAccess);
        total += count;
        // A folder adds a flat 16 on top of its table rows, for progress that isn't tied to a row.
        // postProcessing, for one, reports its two steps as 5 rows each.
        if (subject->objectType == 1) total += 16;
    }
    // The cap leaves room for processedRow, whose last threshold is 100 / 50 = 2 times the total:
    // 2 * 2147483647 = 4294967294 still fits 32 bits. Setting the next report to 1 makes the very
    // first row send a notice.
    m_totalRows = static_cast<unsigned>(std::min<uint64_t>(total, UINT32_MAX / 2));
    m_lastPercent = 0;
    m_processedRows = 0;
    m_nextReportAt = 1;
    return 0;
}

// Common way for progress and status to the host. The answers are -1 when the notice didn't get
// through, -2 when the host asks to cancel and 0 otherwise, so callers have to test for any value
// other than 0.
int TDeployManager::sendNotice(int kind, uint32_t answer, const QvUChar* text) {
    OBJMGR_NOTIFY notice;
    notice.kind = kind;
    notice.cancel = 0;
    notice.answer = answer;
    notice.objectType = m_objectType;
    notice.repository = m_tgtAccess ? m_tgtAccess->getRepository() : nullptr;
    if (text) notice.setText(text);
    std::unique_ptr<OBJMGR_NOTIFY> reply;
    if (sendDeployNotice(notice, reply) != 0) return -1;
    return reply->cancel != 0 ? -2 : 0;
}

// Adds rows to the progress and tells the host when the next whole percent is reached. A row is
// counted twice on the way, so the total stands for 50 % and twice the total for 100 %.
int TDeployManager::processedRow(unsigned count) {
    m_processedRows += count;
    if (m_processedRows < m_nextReportAt || m_totalRows == 0) return 0;
    const double ratio = double(m_processedRows) / double(m_totalRows) * 50.0;
    // The host never sees more than 100 %; once 100 % went out, the threshold cannot be reached.
    const unsigned percent = ratio >= 100.0 ? 100u : static_cast<unsigned>(ratio);
    m_lastPercent = percent;
    const int result = sendNotice(13, percent, nullptr);
    if (result == -1) return -1;
    // The next threshold is worked out ahead so that most calls end after one comparison. With 200
    // rows in total and 100 done the notice says 25, and the next is due at 26 / 50 * 200 = 104
    // rows.
    if (percent + 1 <= 100)
        m_nextReportAt = static_cast<unsigned>(double(percent + 1) / 50.0 * double(m_totalRows));
    else
        m_nextReportAt = UINT32_MAX;
    return result;
}

int TDeployManager::sendStatusCode(unsigned code) {
    return sendNotice(14, code, nullptr);
}

int TDeployManager::sendStatusMessage(const QvUChar* text) {
    return sendNotice(15, 0, text);
}

// ---- post-processing ----

int TDeployManager::postProcessing(int destType, uint32_t destId, int objectType, uint32_t objectId) {
    // Mappings are brought up to date before the sessions. Each step is followed by a progress
    // notice, whose result goes straight back to the caller, so besides -1 a cancel by the host
    // comes out as -2.
    if (updateMappings(destType, destId, objectType, objectId) != 0) return -1;
    QVASSERT(m_tgtAccess != nullptr);
    if (int rc = processedRow(5)) return rc;
    if (updateSessions(destType, destId, objectType, objectId) != 0) return -1;
    if (int rc = processedRow(5)) return rc;
    if (objectType == 1) {
        // The folder reaches the target through its row, which the source serves; a source that
        // served none leaves the deployed objects in a folder the target does not hold.
        if (std::find(m_servedFolderIds.begin(), m_servedFolderIds.end(), objectId) ==
            m_servedFolderIds.end())
            return folderRowMissing(objectId);
        const uint32_t folderId = getNewId(kDepmgrSubjSeq, objectId, 0, 1, 0, 0);
        if (folderId == 0) return -1;  // the target gave no id; its error is kept
        // Applies when an existing folder was replaced and its session logs are to be retained. It
        // is done with the folder's target id, so it has to follow the getNewId call.
        if (m_isReplaceFolder && m_retainWfSessLogs && m_tgtAccess &&
            m_tgtAccess->retainWfSessLogsOf(folderId) != 0)
            return accessFailed(m_tgtAccess);
    }
    return 0;
}

// Names the folder as well as it can: by the matching subject, else by m_subjectName, else by its
// number, so folder 12 without a name is reported as "12". The fixed -1 serves as the caller's
// result.
int TDeployManager::folderRowMissing(uint32_t folderId) {
    QvUString name = m_subjectName;
    for (const dependentItem_t* subject : m_subjects)
        if (subject != nullptr && subject->objectType == 1 && subject->objectId == folderId &&
            !subject->name.isEmpty())
            name = subject->name;
    if (name.isEmpty()) name = QvUString(std::to_string(folderId).c_str());
    m_appErrNo = 220;
    m_appErrMsg = QvUString::format(qvGetMsg(22680).c_str(), name.c_str());
    return -1;
}

// The target does the work and answers with two lists of mapping names. They become warnings under
// different messages and don't make the deployment fail; -1 from the access does.
int TDeployManager::updateMappings(int, uint32_t, int, uint32_t) {
    if (m_tgtAccess == nullptr) return -1;
    RWTValOrderedVector<QvUString> list1(64), list2(64);
    if (m_tgtAccess->updateDeployedMappings(list1, list2) == -1) return accessFailed(m_tgtAccess);
    for (const QvUString& name : list2)
        reportInfo(QvUString::format(qvGetMsg(12944).c_str(), kDepmgrWarnMarker, name.c_str()).c_str(), 1);
    for (const QvUString& name : list1)
        reportInfo(QvUString::format(qvGetMsg(12424).c_str(), kDepmgrWarnMarker, name.c_str()).c_str(), 1);
    trace("updateMappings");
    return 0;
}

// Does for sessions what updateMappings does for mappings, with messages of its own: the names in
// either list are reported as warnings, and the result stays 0.
int TDeployManager::updateSessions(int, uint32_t, int, uint32_t) {
    if (m_tgtAccess == nullptr) return -1;
    RWTValOrderedVector<QvUString> list1(64), list2(64);
    if (m_tgtAccess->updateDeployedSessions(list1, list2) == -1) return accessFailed(m_tgtAccess);
    for (const QvUString& name : list1)
        reportInfo(QvUString::format(qvGetMsg(12941).c_str(), kDepmgrWarnMarker, name.c_str()).c_str(), 1);
    for (const QvUString& name : list2)
        reportInfo(QvUString::format(qvGetMsg(51331).c_str(), kDepmgrWarnMarker, name.c_str()).c_str(), 1);
    trace("updateSessions");
    return 0;
}

// ---- shortcut ids ----

int TDeployManager::fetchAllShortcutIds(int objectType, uint32_t objectId,
                                        RWTPtrOrderedVector<scInfo_t>& list) {
    trace("fetchAllShortcutIds");
    if (!QVASSERT(m_srcAccess != nullptr)) return -1;
    if (m_srcAccess->fetchShortcutIds(objectType, objectId, list) == -1) return accessFailed(m_srcAccess);
    return 0;
}

// Settles beforehand which target ids the shortcuts' objects have, so that getNewId finds them
// when the rows come by. It concerns folders and deployment groups; other object types succeed at
// once. skipItems relies on the index built here to decide about shortcut rows.
int TDeployManager::prepareShortcutIds(int objectType, uint32_t objectId) {
    if (objectType != 1 && objectType != 20) return 0;
    const QvUString subjectName = objectType == 1 ? qvGetMsg(12425) : QvUString(u"Deployment Group");
    if (fetchAllShortcutIds(objectType, objectId, m_shortcutIds) != 0) return -1;
    int result = 0;
    for (scInfo_t* entry : m_shortcutIds) {
        const int row = shortcutSeqRow(entry->refType);
        if (row == 0) {
            m_appErrMsg =
                QvUString::format(qvGetMsg(12427).c_str(), entry->refType, entry->refId, subjectName.c_str());
            m_appErrNo = 220;
            result = -1;
            break;
        }
        const uint32_t id = entry->refId;
        uint32_t oldId = 0, newId = 0;
        // Ids that follow from the offset are converted by arithmetic: 5 stays 5 within one
        // repository, becomes 2147483652 from global to local, and 2147483652 turns into 5 from
        // local to global. A shortcut that fits none of these goes to updateShortcutId, which
        // looks in the pool.
        if (m_isSameRepo || (m_isAcrossLocals && id > kDepmgrGlobalOffset)) {
            oldId = newId = id;
        } else if (m_isGlobalToLocal && id < kDepmgrGlobalOffset) {
            oldId = id;
            newId = id + kDepmgrGlobalOffset;
        } else if (m_isLocalToGlobal && id > kDepmgrGlobalOffset) {
            oldId = id;
            newId = id - kDepmgrGlobalOffset;
        } else if (updateShortcutId(row, entry) != 0) {
            // The error is set; a shortcut left without its new id would still point at the
            // source repository's object.
            result = -1;
            break;
        }
        if (oldId != 0 && newId != 0) {
            // The error is set; the shortcut's fields would keep the source repository's ids.
            if ((findNewId(row, oldId, nullptr) == 0 && addNewId(row, oldId, newId, 0, 0, 1) != 0) ||
                addDependentFieldIds(*entry, oldId, newId) != 0) {
                result = -1;
                break;
            }
        }
    }
    // The index holds positions in m_shortcutIds, so it has to be rebuilt whenever that list
    // changes. It is built after an error too, and thus fits the list in either case.
    m_shortcutIndex.clear();
    m_shortcutIndex.reserve(m_shortcutIds.entries());
    for (size_t i = 0; i < m_shortcutIds.entries(); ++i)
        m_shortcutIndex.emplace_back(m_shortcutIds[i]->refType, m_shortcutIds[i]->refId, i);
    std::sort(m_shortcutIndex.begin(), m_shortcutIndex.end());
    return result;
}

// Maps the fields of a shared source or target along with the object, since other rows refer to
// those fields by id. The remaining shortcut kinds have no field sequence here and need nothing.
int TDeployManager::addDependentFieldIds(const scInfo_t& entry, uint32_t oldId, uint32_t newId) {
    QVASSERT(entry.refId != 0);
    const int row = entry.refType == 24 ? kTargFldSeq : entry.refType == 25 ? kFldSeq : 0;
    if (row == 0) return 0;
    trace("addDependentFieldIds");
    RWTValOrderedVector<uint32_t> fields(64);
    TDeployTableAccess* access = entry.refId > kDepmgrGlobalOffset ? m_srcGlobalAccess : m_srcAccess;
    // Without a global repository there is nothing to read a shared object's fields from; they
    // keep their ids, as the shortcut's object does.
    if (access == nullptr) return 0;
    // The offset also decides whom to ask. Shortcut 2147483652 is object 5 of the global
    // repository, so the global access is asked for 5; an id without the offset goes to the source
    // itself.
    const uint32_t askId =
        entry.refId > kDepmgrGlobalOffset ? entry.refId - kDepmgrGlobalOffset : entry.refId;
    if (access->getDependentFieldIds(entry.refType, askId, fields) == -1) return accessFailed(access);
    for (uint32_t field : fields) {
        // The access may answer bare field ids, so the offset is put on wherever the object's own
        // id carries it, separately for each side. From local to global, field 8 is recorded as
        // 2147483655 to 8, and from global to local as 8 to 2147483655.
        const uint32_t oldField =
            oldId > kDepmgrGlobalOffset && field < kDepmgrGlobalOffset ? field + kDepmgrGlobalOffset : field;
        const uint32_t newField =
            newId > kDepmgrGlobalOffset && field < kDepmgrGlobalOffset ? field + kDepmgrGlobalOffset : field;
        if (addNewId(row, oldField, newField, 0, 0, 1) != 0) return -1;
    }
    // The preset fields are counted as ones that may still want a fresh id. getNewId and
    // newFieldIdsAtOnce take one off again for each field they exchange.
    addDeploySequenceCount(row, static_cast<int>(fields.entries()));

    return 0;
}

// Deals with a shortcut whose object id can't be converted by the offset. An object that has an
// entry is part of the deployment and needs nothing more than the check for folder replacement;
// otherwise an entry is made so that the reference has something to resolve to. Rows are accepted
// in both spellings.
int TDeployManager::updateShortcutId(int row, scInfo_t* entry) {
    if (row >= 10000) row -= 9943;
    const int seqId = row >= 57 ? row + 9943 : row;
    if (!QVASSERT(row >= 0 && row < static_cast<int>(kSeqPools) && entry != nullptr)) return -1;
    TSeqIdPool* p = m_seqIdPools[static_cast<size_t>(row)];
    if (sequenceIdInfo_t* found = findEntry(*p, entry->refId, 0)) {
        // While a folder is replaced, a shortcut to an object whose entry lacks bit 1 is flagged
        // as done, and isShortcutValid then reports it to skipItems.
        if (m_isReplaceFolder && !(found->idFlags & 0x01)) entry->isDone = 1;
        return 0;
    }
    uint32_t newId = 1;
    if (row != kLdcfgSeq) {
        QVASSERT(seqMap[row].id == seqId);
        int code = 0;
        QvUString text;
        if (p->allocateId(newId, m_tgtRepository, code, text) != 0) {
            m_appErrNo = code ? static_cast<unsigned>(code) : 220;
            if (!text.isEmpty()) m_appErrMsg = text;
            return -1;
        }
    }
    auto* added = new sequenceIdInfo_t;
    added->oldId = entry->refId;
    added->newId = newId;
    added->idFlags = 0x1000;
    p->idMap.insert(added);
    // The flag marks the shortcut as one whose object isn't in the target. Its rows are then left
    // out by skipItems, which warns the host once.
    entry->isDone = 1;
    return 0;
}

// Answers -1 for a shortcut flagged as done and 0 otherwise. Zero therefore also covers an object
// that isn't in the index at all, so this can't serve as a test for existence; isShortcut does
// that.
int TDeployManager::isShortcutValid(uint32_t id, int objectType) const {
    auto it = std::lower_bound(m_shortcutIndex.begin(), m_shortcutIndex.end(),
                               std::make_tuple(objectType, id, size_t(0)));
    if (it == m_shortcutIndex.end() || std::get<0>(*it) != objectType || std::get<1>(*it) != id) return 0;
    // The position stored in the index leads back to the entry itself. Of several entries for the
    // same object the first in list order decides.
    return m_shortcutIds[std::get<2>(*it)]->isDone ? -1 : 0;
}
