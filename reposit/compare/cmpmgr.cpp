/*
 * Runs a comparison of one source folder with one target folder, keeps old-to-new id maps for what
 * gets paired, and reports progress as text. A run sets the folders, empties the maps and lists of
 * the previous run, loads the non-reusable ids, starts the batcher, goes through the object kinds
 * and ends with the counters and a closing message. The id maps are ordered record lists with hash
 * indexes beside them, and records and indexes must change together. Unmatched reusable objects
 * are kept in lists so that later steps can claim them. Failures travel up as -1, with text from a
 * failed non-reusable fetch or a missing fetcher held in the error fields.
 */
#include "reposit/compare/cmpmgr.h"

#include <algorithm>

#include "reposit/deployment/depmsg.h"
#include "reposit/object/basictypes.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"

namespace {

// Ids from this value upward belong to the global repositories, so one comparison tells whether a
// global fetcher has to be connected.
constexpr unsigned kGlobalIdBase = 0x80000000u;

// Packs two 32-bit ids into one map key, the first in the upper half: (5, 7) gives
// 0x0000000500000007, which differs from (7, 5). The cast must come before the shift, since
// shifting a 32-bit value by 32 is undefined.
uint64_t pairKey(uint32_t a, uint32_t b) {
    return (static_cast<uint64_t>(a) << 32) | b;
}

// Kinds 10000 to 10004 are stored at 57 to 61.
int mapIndex(int kind) {
    // 10000 becomes 57 and 10004 becomes 61, while 10005 becomes 62 and fails the callers' range
    // check. An index already in 57 to 61 passes through unchanged, so 57 and 10000 name the same
    // map.
    return kind >= 10000 ? kind - 9943 : kind;
}

// Sends one message without going through the batcher, for text that must go out before the
// batcher starts or after it has finished. The caller owns the reply object, and deleting a reply
// that stayed null does nothing.
void sendDirect(short code, const QvUString& text, TRepositoryBase* repository) {
    QvUStringObj payload;
    payload.setVal(text);
    TObject* reply = nullptr;
    sendDeployMessage(code, 0, &payload, repository, reply);
    delete reply;
}

}  // namespace

// ---- construction ----

TCompareManager::TCompareManager(TRepositoryBase* source, TRepositoryBase* target)
    : idMaps(kIdMaps),
      m_idIndex(kIdMaps),
      sourceRepository(source),
      targetRepository(target),
      unmatchedWorkflows(64),
      unmatchedTasks(64),
      unmatchedWidgets(64),
      deferredSource(64),
      deferredTarget(64),
      batcher(target) {
    // These lists are created before the early return below, because other methods dereference
    // them without a null check.
    for (auto& list : m_nonReusable) list = std::make_unique<RWTValOrderedVector<unsigned>>(64);
    options.sourceRepository = source;
    options.targetRepository = target;
    // With a repository missing, all four fetchers stay null, and compareFolders then answers -1.
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    targetFetcher = target->createCompareFetcher();
    // A host without comparison fetchers is told so by the comparison it asks for.
    sourceFetcher = isSameRepository(source, target) ? targetFetcher : source->createCompareFetcher();
    TRepositoryBase* sourceGlobal = source->getGlobalRepository();
    TRepositoryBase* targetGlobal = target->getGlobalRepository();
    if (sourceGlobal) sourceGlobalFetcher = sourceGlobal->createCompareFetcher();
    if (targetGlobal) {
        // Sharing needs a source global fetcher that really exists. If the source's global
        // repository gave none, the target's is still asked for its own.
        const bool shared =
            sourceGlobal && sourceGlobalFetcher && isSameRepository(sourceGlobal, targetGlobal);
        targetGlobalFetcher = shared ? sourceGlobalFetcher : targetGlobal->createCompareFetcher();
    }
}

TCompareManager::~TCompareManager() {
    for (auto& map : idMaps) map.clearAndDestroy();
    unmatchedWorkflows.clearAndDestroy();
    unmatchedTasks.clearAndDestroy();
    unmatchedWidgets.clearAndDestroy();
    deferredSource.clearAndDestroy();
    deferredTarget.clearAndDestroy();
    clearSecondaryLists();
    // A global fetcher frees only what its own connect opened; no repository is disconnected here.
    if (sourceFetcher != targetFetcher) delete sourceFetcher;
    // When both sides share one fetcher, the inequality test above skips the source pointer and
    // this line deletes the object once. The global pair follows the same pattern the other way
    // round.
    delete targetFetcher;
    if (targetGlobalFetcher != sourceGlobalFetcher) delete targetGlobalFetcher;
    delete sourceGlobalFetcher;
    batcher.finish();
}

// ---- id maps ----

void TCompareManager::IdIndex::clear() {
    byOldAndParent.clear();
    firstByOld.clear();
    firstByNew.clear();
    firstByNewAndParent.clear();
}

// Enters a record under its new id, once that id is known; 0 means no counterpart yet. Suppose
// record 0 has old id 5 and no new id, and record 1 maps 6 to 9. If record 0 later gets 9 too, its
// age 0 is below 1, so it replaces record 1 and getOldId for 9 answers 5.
void TCompareManager::IdIndex::indexNew(size_t age, sequenceIdInfo_t_temp* record) {
    if (record->newId == 0) return;
    // A record that got its new id late may still be older than the one indexed.
    auto keepOlder = [&](auto& map, auto key) {
        auto [it, fresh] = map.try_emplace(key, age, record);
        if (!fresh && age < it->second.first) it->second = {age, record};
    };
    keepOlder(firstByNew, record->newId);
    // A new parent of 0 is left out here because getOldId treats 0 as no parent given and looks in
    // firstByNew instead.
    if (record->newParentId != 0) keepOlder(firstByNewAndParent, pairKey(record->newId, record->newParentId));
}

// The indexes hold raw pointers to the records destroyed here, so maps and indexes must be emptied
// together. The counters go with them because they describe the same run.
void TCompareManager::resetAllSeqIds() {
    for (auto& map : idMaps) map.clearAndDestroy();
    for (auto& index : m_idIndex) index.clear();
    options.matches = 0;
    options.notFound = 0;
    options.outdated = 0;
}

const RWTPtrOrderedVector<sequenceIdInfo_t_temp>& TCompareManager::getIdMap(int kind) const {
    const int i = mapIndex(kind);
    // The result is a reference, so a kind out of range has to answer some existing map and gets
    // the one at index 0.
    if (!QVASSERT(i >= 0 && i < kIdMaps)) return idMaps[0];
    return idMaps[static_cast<size_t>(i)];
}

// Records are identified by old id plus old parent, so one old id may occur under several parents.
// A repeated call only fills gaps: after (10000, 5, 0) under old parent 3, a call with new id 9
// completes that record, and a further call with 8 changes nothing. Name and object type stay as
// first given. The result is 0 even when the call is ignored, so callers cannot tell the cases
// apart.
int TCompareManager::setNewId(int kind, unsigned oldId, unsigned newId, const QvUChar* name,
                              unsigned oldParentId, unsigned newParentId, unsigned objectType,
                              unsigned extra1, unsigned extra2) {
    kind = mapIndex(kind);
    if (oldId == 0) return 0;
    if (!QVASSERT(kind >= 0 && kind < kIdMaps)) return 0;
    // Kinds below 57 are recorded only with a new id and without parents. The child kinds may be
    // recorded with new id 0, to be completed by a later call.
    if (kind < kFirstChildKind) {
        if (newId == 0) return 0;
        if (!QVASSERT(oldParentId == 0 && newParentId == 0)) return 0;
    }
    IdIndex& index = m_idIndex[static_cast<size_t>(kind)];
    auto& map = idMaps[static_cast<size_t>(kind)];
    auto found = index.byOldAndParent.find(pairKey(oldId, oldParentId));
    if (found != index.byOldAndParent.end()) {
        auto [age, record] = found->second;
        if (record->newId == 0 && newId != 0) {
            record->newId = newId;
            record->newParentId = newParentId;
            index.indexNew(age, record);
        }
        // The extras are filled independently of the new id, and extra1 alone decides for both:
        // once it is nonzero, a later extra2 is ignored.
        if (record->extra1 == 0) {
            record->extra1 = extra1;
            record->extra2 = extra2;
        }
        return 0;
    }
    auto* record = new sequenceIdInfo_t_temp;
    record->oldId = oldId;
    record->newId = newId;
    record->oldParentId = oldParentId;
    record->newParentId = newParentId;
    record->objectType = objectType;
    record->extra1 = extra1;
    record->extra2 = extra2;
    if (name) record->name = QvUString(name);
    // The age is taken before the append, so it equals the record's position in the map. Removing
    // or reordering single records would break the ages held by the indexes.
    const size_t age = map.entries();
    map.append(record);
    index.byOldAndParent.emplace(pairKey(oldId, oldParentId), std::make_pair(age, record));
    index.firstByOld.try_emplace(oldId, record);
    index.indexNew(age, record);
    return 0;
}

// The index points at the record itself, so a new id filled in later is seen here without
// reindexing. If the first record of an old id still has new id 0, the answer is 0 even when a
// record under another parent has one.
unsigned TCompareManager::getNewId(int kind, unsigned oldId) const {
    kind = mapIndex(kind);
    if (!QVASSERT(kind >= 0 && kind < kIdMaps)) return 0;
    const IdIndex& index = m_idIndex[static_cast<size_t>(kind)];
    auto it = index.firstByOld.find(oldId);
    return it == index.firstByOld.end() ? 0 : it->second->newId;
}

unsigned TCompareManager::getOldId(int kind, unsigned newId, unsigned newParentId) const {
    kind = mapIndex(kind);
    if (!QVASSERT(kind >= 0 && kind < kIdMaps)) return 0;
    const IdIndex& index = m_idIndex[static_cast<size_t>(kind)];
    if (newParentId == 0) {
        auto it = index.firstByNew.find(newId);
        return it == index.firstByNew.end() ? 0 : it->second.second->oldId;
    }
    auto it = index.firstByNewAndParent.find(pairKey(newId, newParentId));
    return it == index.firstByNewAndParent.end() ? 0 : it->second.second->oldId;
}

// ---- folders, errors and non-reusable lists ----

void TCompareManager::setFolders(unsigned sourceId, const QvUString& sourceName, unsigned targetId,
                                 const QvUString& targetName) {
    sourceFolderId = sourceId;
    targetFolderId = targetId;
    sourceFolderName = sourceName;
    targetFolderName = targetName;
    // One shared fetcher means one repository, and the bare folder names suffice. Otherwise the
    // repository name goes in front, so that folder Sales of repository Dev is reported as
    // Dev/Sales.
    if (sourceFetcher == targetFetcher) return;
    static const QvUString separator(u"/");
    sourceFolderName = sourceRepository->getRepName() + separator + sourceName;
    targetFolderName = targetRepository->getRepName() + separator + targetName;
}

void TCompareManager::copyFetcherError(const ICompareFetcher& fetcher) {
    m_appErrNo = fetcher.getAppErrNo();
    m_appErrMsg = fetcher.getAppErrMsg();
}

// Both folders' ids of one kind of non-reusable object; the target is not asked after the source
// failed.
int TCompareManager::fetchNonReusablePair(NonReusableFetch fetch, int sourceList, int targetList) {
    // Both sides are emptied before either fetch, so a failure cannot leave ids of an earlier run.
    // The sets are filled only after both fetches succeed and stay empty otherwise, even if the
    // source list was loaded.
    for (int list : {sourceList, targetList}) {
        m_nonReusable[list]->clear();
        m_nonReusableSet[list].clear();
    }
    if ((sourceFetcher->*fetch)(sourceFolderId, *m_nonReusable[sourceList]) == -1) {
        copyFetcherError(*sourceFetcher);
        return -1;
    }
    if ((targetFetcher->*fetch)(targetFolderId, *m_nonReusable[targetList]) == -1) {
        copyFetcherError(*targetFetcher);
        return -1;
    }
    for (int list : {sourceList, targetList})
        m_nonReusableSet[list] = {m_nonReusable[list]->begin(), m_nonReusable[list]->end()};
    return 0;
}

int TCompareManager::fetchAllNonReusableWidgetIds() {
    return fetchNonReusablePair(&ICompareFetcher::fetchNonReusableWidgetIds, kSourceWidgets, kTargetWidgets);
}

int TCompareManager::fetchAllNonReusableTaskIds() {
    return fetchNonReusablePair(&ICompareFetcher::fetchNonReusableTaskIds, kSourceTasks, kTargetTasks);
}

int TCompareManager::fetchAllNonReusableSchedulers() {
    return fetchNonReusablePair(&ICompareFetcher::fetchNonReusableSchedulers, kSourceSchedulers,
                                kTargetSchedulers);
}

// ---- claims of unmatched reusable objects ----

int TCompareManager::claim(const std::unordered_map<uint32_t, reusableObjInfo_t*>& firsts, unsigned id,
                           const QvUString& name) {
    // Each id leads to one record, the first noted, and that record can be claimed once. A second
    // claim of the same id answers 0, even if the list holds another record with that id.
    auto it = firsts.find(id);
    if (it == firsts.end() || it->second->claimed) return 0;
    if (!name.isEmpty() && !name.equalsIgnoreCase(it->second->name)) return 0;
    it->second->claimed = 1;
    return 1;
}

int TCompareManager::matchSrcRWidget(unsigned id, const QvUString& name) {
    return claim(m_firstUnmatchedWidget, id, name);
}

int TCompareManager::matchSrcRTask(unsigned id, const QvUString& name) {
    // An id known as a task is settled among the tasks, even when the claim fails because of its
    // name or an earlier claim. Workflows are tried only for ids absent from the task map.
    if (m_firstUnmatchedTask.count(id)) return claim(m_firstUnmatchedTask, id, name);
    return claim(m_firstUnmatchedWorkflow, id, name);
}

int TCompareManager::matchSrcRTask(unsigned id) {
    static const QvUString empty;
    return matchSrcRTask(id, empty);
}

void TCompareManager::noteUnmatchedWidget(const objectInfo& source) {
    // The list owns the record and the map merely points to it. For a repeated id the map keeps
    // the first record, while the list holds them all.
    auto* record = new reusableObjInfo_t(source.objectId, source.name, source.versionNumber);
    unmatchedWidgets.append(record);
    m_firstUnmatchedWidget.try_emplace(record->objectId, record);
}

// What one run leaves for claims and deferred worklets; a second run must not claim the first's.
void TCompareManager::clearRunLists() {
    // The three claim maps point into these lists, so lists and maps have to be cleared in the
    // same step.
    unmatchedWorkflows.clearAndDestroy();
    unmatchedTasks.clearAndDestroy();
    unmatchedWidgets.clearAndDestroy();
    m_firstUnmatchedWorkflow.clear();
    m_firstUnmatchedTask.clear();
    m_firstUnmatchedWidget.clear();
    deferredSource.clearAndDestroy();
    deferredTarget.clearAndDestroy();
}

void TCompareManager::addDeferredWorklet(unsigned sourceId, unsigned targetId, unsigned sourceVersion,
                                         unsigned targetVersion, const QvUString& name) {
    // Both appends belong together, since compareDeferredWorklets pairs the lists by position. The
    // name is stored on the target record only, and that is the one later compared and passed on.
    deferredSource.append(new reusableObjInfo_t(sourceId, sourceVersion));
    deferredTarget.append(new reusableObjInfo_t(targetId, name, targetVersion));
}

// Works through the postponed worklet pairs and compares those whose source is still an unclaimed,
// unmatched workflow record of the same name, ignoring case. Other pairs are passed over without
// an error. The first failing comparison ends the loop with -1.
int TCompareManager::compareDeferredWorklets() {
    if (deferredSource.isEmpty()) return 0;
    if (!QVASSERT(deferredSource.entries() == deferredTarget.entries())) return -1;
    for (size_t i = 0; i < deferredSource.entries(); ++i) {
        const reusableObjInfo_t& source = *deferredSource[i];
        const reusableObjInfo_t& target = *deferredTarget[i];
        auto it = m_firstUnmatchedWorkflow.find(source.objectId);
        if (it == m_firstUnmatchedWorkflow.end() || it->second->claimed) continue;
        if (!it->second->name.equalsIgnoreCase(target.name)) continue;
        // The claim is set before the comparison starts, so a repeated pair, or a claim made while
        // this one is being compared, finds the record taken.
        it->second->claimed = 1;
        if (compareWorkflow(source.objectId, source.versionNumber, target.objectId, target.versionNumber,
                            target.name, 1, 0) != 0)
            return -1;
    }
    return 0;
}

// ---- the folder comparison ----

int TCompareManager::compareFolders(unsigned sourceId, const QvUString& sourceName, unsigned targetId,
                                    const QvUString& targetName) {
    if (!QVASSERT(sourceId != 0 && targetId != 0)) return -1;
    if (sourceFetcher == nullptr || targetFetcher == nullptr) {
        // If both fetchers are missing, the message names the target repository.
        TRepositoryBase* without = targetFetcher == nullptr ? targetRepository : sourceRepository;
        m_appErrMsg = QvUString::format(
            u"The comparison of folder %s with folder %s cannot run: repository %s gave no comparison "
            u"fetcher (its createCompareFetcher answered none)",
            sourceName.c_str(), targetName.c_str(), without != nullptr ? without->getRepName().c_str() : u"");
        if (without != nullptr) without->setError(m_appErrMsg);
        return -1;
    }
    setFolders(sourceId, sourceName, targetId, targetName);
    // This return comes before the reset, so after comparing a folder with itself the id maps and
    // counters still hold the results of the previous run, although the folder ids and names are
    // already the new ones.
    if (sourceId == targetId && sourceRepository->getConnectInfo2() == targetRepository->getConnectInfo2())
        return 0;
    resetAllSeqIds();
    clearRunLists();
    m_deployedIndexBuilt = false;
    // The folder pair is itself recorded, under kind 6. This must follow resetAllSeqIds, which
    // would otherwise erase it.
    setNewId(6, sourceId, targetId);
    TRepositoryBase* reportTo = targetFetcher->getRepository();
    sendDirect(302,
               QvUString::format(qvGetMsg(12858).c_str(), sourceFolderName.c_str(), targetFolderName.c_str()),
               reportTo);

    int rc = 0;
    // Non-reusable widgets and schedulers are fetched only in the non-reusable mode, tasks in
    // every mode. Starting the batcher comes last, so a failed fetch ends with the direct 301
    // before any batching has begun.
    if (options.nonReusableMode &&
        (fetchAllNonReusableWidgetIds() != 0 || fetchAllNonReusableSchedulers() != 0))
        rc = -1;
    if (rc == 0 && fetchAllNonReusableTaskIds() != 0) rc = -1;
    if (rc == 0 && batcher.start() != 0) rc = -1;
    if (rc != 0) {
        sendDirect(301, QvUString(), reportTo);
        return -1;
    }

    // From here on a failure skips the remaining comparisons but not the summary, so the counters
    // are reported for whatever was compared up to then.
    if (compareFoldersWorker() != 0) rc = -1;
    if (rc == 0 && options.isCompareScheduler() && compareSchedulers() != 0) rc = -1;
    if (rc == 0 && options.isCompareSessionConfig() && compareSessionConfigs() != 0) rc = -1;
    if (rc == 0 && options.isCompareAnyTask() && compareTasks() != 0) rc = -1;
    if (rc == 0 && options.isDeployFolders && compareNonSessionComponents() != 0) rc = -1;

    if (rc != 0)
        append(QvUString(u"Failed to complete compare folders.\n\n"));
    else
        appendMessage(12859);
    appendMessage(12983);
    append(QvUString::format(qvGetMsg(12984).c_str(), options.notFound));
    append(QvUString::format(qvGetMsg(12985).c_str(), options.matches));
    append(QvUString::format(qvGetMsg(12986).c_str(), options.outdated));
    // The closing 301 does not pass through the batcher, so the batcher is finished first;
    // otherwise the closing message could overtake appended lines.
    batcher.finish();
    sendDirect(301, QvUString(), reportTo);
    return rc;
}

void TCompareManager::appendMessage(int number) {
    append(qvGetMsg(number));
}

// Runs the object kinds in a fixed order and stops at the first failure. A field option alone also
// starts the pass over its objects, because fields are compared between objects that have been
// paired.
int TCompareManager::compareFoldersWorker() {
    if (!QVASSERT(sourceFolderId != 0 && targetFolderId != 0)) return -1;
    if ((options.isCompareSources() || options.isCompareSourceFields()) && compareSources() != 0) return -1;
    if ((options.isCompareTargets() || options.isCompareTargetFields()) && compareTargets() != 0) return -1;
    if ((options.isCompareWidgets() || options.isCompareWidgetFields() || options.isCompareInitProps()) &&
        compareWidgets() != 0)
        return -1;
    const bool mappings = options.isCompareMappings() != 0;
    const bool mapplets = options.isCompareMapplets() != 0;
    const bool elements = options.isCompareInstances() || options.isCompareMappingVariables();
    // Instance or variable comparison alone means both kinds.
    const bool both = elements && !mappings && !mapplets;
    // With instances and mappings selected, only mappings are compared; with instances alone, both
    // flags are off and mappings and mapplets both run.
    if ((mappings || both) && compareMappings() != 0) return -1;
    if ((mapplets || both) && compareMapplets() != 0) return -1;
    if (options.isCompareShortcuts()) {
        if (compareSourceShortcuts() != 0) return -1;
        if (compareShortcuts() != 0) return -1;
    }
    return 0;
}

// In each record partnerId and partnerVersion describe the source object, objectId and
// versionNumber the target. A global fetcher is connected only when the first global id on its
// side turns up, for instance 0x80000005, and at most once per call. Lists with local ids alone
// therefore open no global connection.
int TCompareManager::compareMappletShortcuts(const RWTPtrOrderedVector<objectInfo>& mapplets, zostream* log) {
    bool sourceConnected = false;
    bool targetConnected = false;
    for (const objectInfo* mapplet : mapplets) {
        if (!QVASSERT(mapplet != nullptr)) continue;
        if (mapplet->partnerId >= kGlobalIdBase && sourceGlobalFetcher && !sourceConnected) {
            if (sourceGlobalFetcher->connect() == -1) return -1;
            sourceConnected = true;
        }
        if (mapplet->objectId >= kGlobalIdBase && targetGlobalFetcher && !targetConnected) {
            if (targetGlobalFetcher->connect() == -1) return -1;
            targetConnected = true;
        }
        // Instances are compared before variables for each pair, and the first -1 from either
        // leaves the remaining mapplets uncompared.
        if (compareInstances(mapplet->partnerId, mapplet->partnerVersion, mapplet->objectId,
                             mapplet->versionNumber, mapplet->name, 1, log) != 0)
            return -1;
        if (compareMappingVariables(mapplet->partnerId, mapplet->partnerVersion, mapplet->objectId,
                                    mapplet->versionNumber, mapplet->name, 1, log) != 0)
            return -1;
    }
    return 0;
}
