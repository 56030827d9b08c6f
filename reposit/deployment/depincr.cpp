// The steps a deployment-group copy adds around the table loop: settling the target folder of each
// source folder with the user, reading the target's state before the copy, deploying deletions and
// the non-reusable objects the new parent versions dropped or took back afterwards, and mapping the
// SAP functions and structures the group's objects use onto those the target already has.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "reposit/compare/cmpmgr.h"
#include "reposit/deployment/depcatlg.h"
#include "reposit/deployment/depmgr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"

namespace {

// These numbers choose the id map that mapId, findNewId and setNewId work on; source and target
// ids must be registered and looked up under the same one.
constexpr int kIncrSubjSeq = 6;
constexpr int kIncrTaskInstSeq = 43;
constexpr int kIncrSapFuncSeq = 40;
constexpr int kIncrSapStructSeq = 41;
// A host that keeps answering without settling the folders must not hold the deployment forever.
constexpr int kIncrMaxRounds = 100;
// The first two bits are tested in the idFlags of an id map record, the third in the instFlags of
// a non-reusable instance; they belong to different fields and aren't interchangeable.
constexpr uint32_t kIncrMarkedDeleted = 0x80;
constexpr uint32_t kIncrDeletedInTarget = 0x100;
constexpr uint32_t kIncrInstDeletedInTarget = 0x200;

// Owns the entries of a list until the end of a scope.
template <class T>
struct IncrOwned {
    // Only a reference is held, so the guard must be declared after its list: it's then destroyed
    // first, while the list still exists.
    RWTPtrOrderedVector<T>& list;
    ~IncrOwned() { list.clearAndDestroy(); }
};

// Empties list while its entries go to the sorted vector into, sorted once rather than one insertion
// at a time; equal entries keep the order they came in.
template <class T>
void incrMergeSorted(RWTPtrSortedVector<T>& from, RWTPtrSortedVector<T>& into) {
    if (from.isEmpty()) return;
    // Entries already in the target list go first, so the stable sort leaves them ahead of equal
    // newcomers.
    std::vector<T*> all(into.begin(), into.end());
    all.insert(all.end(), from.begin(), from.end());
    // Drops the pointers without deleting the objects, which now belong to the other list.
    // Otherwise the owner of the source list would destroy them as well.
    from.clear();
    std::stable_sort(all.begin(), all.end(), [](const T* a, const T* b) { return *a < *b; });
    into.clear();
    for (T* entry : all) into.insert(entry);
}

// Cuts white space at the end only. The report texts end each entry with a line break, and this
// removes the last one.
QvUString incrTrimmed(QvUString text) {
    std::u16string s(text.c_str());
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\n' || s.back() == u'\t' || s.back() == u'\r'))
        s.pop_back();
    return QvUString(s.c_str());
}

}  // namespace

// ---- the host's operations of a group deployment ----

int TDeployTableAccess::fetchGroupDeletedObjects(uint32_t, RWTPtrSortedVector<depGrpDelObj>&,
                                                 RWTPtrSortedVector<depGrpDelObj>&) {
    // The -1 makes preIncDeployProcessing give up at its first fetch, so a host has to override
    // this before a group can be deployed.
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchFolderVersionInfo(uint32_t, const RWTPtrOrderedVector<objectType_t>&,
                                               RWTPtrOrderedVector<depGrpObjInfo>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchFolderShortcutInfo(uint32_t, const RWTPtrOrderedVector<objectType_t>&,
                                                RWTPtrOrderedVector<depGrpShrtObjInfo>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchNonReusableInstances(const RWTValOrderedVector<uint32_t>&,
                                                  RWTPtrOrderedVector<depGrpObjInst>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::prepareGroupDeploy() {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::endGroupDeployStep() {
    // Unlike the other defaults, this -1 doesn't stop a deployment, because the callers in the
    // pre- and post-processing steps discard the result.
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::saveMapVarPersistedValueIds(const RWTValOrderedVector<uint32_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchPostDeployObjects(RWTPtrOrderedVector<TObject>*&) {
    // The list pointer is passed by reference: the host sets it, and the deployment manager then
    // keeps the list and destroys it before the next fetch.
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::applyPostDeployObjects(const QvUString&, RWTPtrOrderedVector<TObject>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::applyDeployedObjectIds(const RWTPtrSortedVector<objIdVec>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchGroupSAPObjects(uint32_t, RWTPtrOrderedVector<depSAPInfo>&,
                                             RWTPtrOrderedVector<depSAPInfo>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchTargetSAPFunctions(RWTPtrSortedVector<depSAPInfo>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchTargetSAPStructures(RWTPtrSortedVector<depSAPInfo>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::replaceTargetSAPObjects(const RWTValOrderedVector<uint32_t>&,
                                                const RWTValOrderedVector<uint32_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

// ---- which target folder receives each source folder ----

int TDeployManager::createGrpSubjNames(RWTPtrOrderedVector<newName_t>& list) {
    // Builds one question entry per source folder; the list passed in takes them over. An
    // unmatched folder keeps the default flag and target name, which is how the host can tell it
    // has no target yet.
    for (subjectInfo_t* folder : m_subjectInfos) {
        if (!QVASSERT(folder != nullptr)) continue;
        auto* entry = new newName_t;
        entry->name = folder->name;
        entry->id = folder->id;
        entry->flags = folder->isShared ? 0x20 : 0;
        if (folder->matchId != 0) {
            // A folder the deployment also depends on is matched through its dependent record.
            QVASSERT(!(folder->flags & 0x1));
            // The low part tells whether the match is current (1) or out of date (2), and 8 is
            // added when a comparison exists. An out-of-date match with a comparison thus gives
            // 10.
            entry->flag = (folder->isOutOfDate ? 2 : 1) | (folder->compareManager != nullptr ? 8 : 0);
            if (const existingSubjectInfo_t* target =
                    findExistingInfo(m_targetLocalSubjects, folder->matchId)) {
                // Besides filling the entry, this refreshes the folder's own newName, so building
                // the question list has a lasting effect. The 0x20 bit below ends up set when
                // either side is shared.
                folder->newName = target->name;
                entry->newName = target->name;
                if (target->isShared) entry->flags |= 0x20;
            }
        }
        list.append(entry);
    }
    return 0;
}

// Matches the folders automatically, then lets the host correct the result in rounds. Question 63
// returns either the id of a folder to redirect, settled through question 64, or 0, which leads to
// the confirmation in question 68. Only when a round ends without an open folder are the matches
// written to the id map. A nonzero answer code to question 63 or 68 is returned as it is.
int TDeployManager::selIncrDepObjsFolders(uint32_t groupId) {
    // The 0x1 bit stays on the dependent record and the matching source folder gets 0x2 instead;
    // createGrpSubjNames asserts that a matched source folder doesn't carry 0x1.
    for (const subjectInfo_t* dependent : m_localDepSubjects)
        if (dependent != nullptr && (dependent->flags & 0x1))
            if (subjectInfo_t* folder = findSubjInfo(m_subjectInfos, dependent->id)) folder->flags |= 0x2;
    if (findMatchingFolders(m_subjectInfos, m_targetLocalSubjects, 0, 0, 2) != 0) return -1;
    for (const subjectInfo_t* folder : m_subjectInfos) {
        if (!QVASSERT(folder != nullptr) || folder->matchId == 0) continue;
        existingSubjectInfo_t* target = findExistingInfo(m_targetLocalSubjects, folder->matchId);
        if (target == nullptr) return failInternal(u"New folder to use not found!");
        // Records that this target is taken. The rounds below move the mark whenever a folder is
        // redirected, so it has to start out in line with the automatic matches.
        target->isUsed = 1;
    }

    OBJMGR_NOTIFY q;
    q.objectType = 20;
    q.objectId = groupId;
    for (int round = 0;; ++round) {
        if (round >= kIncrMaxRounds)
            return failInternal(
                QvUString::format(u"The target folders of %s were not settled.", m_subjectName.c_str()));
        // Rebuilt every round, since an override or a comparison in the previous one may have
        // changed names, matches and flags.
        q.items.clearAndDestroy();
        createGrpSubjNames(q.items);
        q.cancel = 0;
        q.answer = 0;
        uint32_t value = 0;
        int rc = askHost(q, 63, 1, value);
        if (rc != 0) return rc;

        // A nonzero value is the id of the source folder to redirect. Each such branch ends in
        // another round, so the host sees the new state before it confirms.
        if (value != 0) {
            subjectInfo_t* folder = findSubjInfo(m_subjectInfos, value);
            if (folder == nullptr) return failInternal(u"Internal error: folder to override not found!");
            if (createOverrideNames(q.items, folder, 2, 1, 1, 0) != 0) return -1;
            q.cancel = 0;
            uint32_t chosen = 0;
            rc = askHost(q, 64, 1, chosen);
            if (rc == -1) return -1;
            // Going back from the choice of a target returns to the first question with nothing
            // changed, while -1 ends the deployment.
            if (rc == -2) continue;
            existingSubjectInfo_t* target = findExistingInfo(m_targetLocalSubjects, chosen);
            if (target == nullptr) return failInternal(u"New folder to use not found!");
            // Looked up before matchId is overwritten, because a dropped comparison has to give
            // the mark back to this folder.
            existingSubjectInfo_t* previous =
                folder->matchId != 0 ? findExistingInfo(m_targetLocalSubjects, folder->matchId) : nullptr;
            // Releasing before taking matters when the user picks the current target again:
            // previous and target are then one object, and the reverse order would leave it marked
            // as free.
            if (previous != nullptr) previous->isUsed = 0;
            target->isUsed = 1;
            int related = 0, outOfDate = 0, same = 0;
            if (getRelationshipInfo(folder, target, related, outOfDate, same, 2) != 0) return -1;
            // An unrelated or out-of-date target can't be adopted directly; the pair is compared
            // first. If no comparison manager remains afterwards, the choice counts as dropped.
            if (!related || outOfDate) {
                if (compareTwoSubjects(folder, target, 0) != 0) return -1;
                if (folder->compareManager != nullptr) {
                    folder->newName = target->name;
                } else {
                    // Undoes the change of marks. The order again lets a choice equal to the
                    // previous target end up as used.
                    target->isUsed = 0;
                    if (previous != nullptr) previous->isUsed = 1;
                }
                continue;
            }
            // A related and current target is adopted without a comparison, so every field
            // describing the match is replaced together; leaving one behind would mix two targets.
            folder->matchId = target->id;
            folder->newName = target->name;
            folder->matchIsGlobal = target->isGlobal;
            folder->matchDeployTime = target->deployTimeText;
            folder->isOutOfDate = 0;
            folder->isSameFolder = same;
            if (same) QVASSERT(folder->id == target->id);
            // The comparison belonged to the earlier choice. If it stayed, preIncDeployProcessing
            // would take the id maps from it instead of reading those stored for the new target.
            delete folder->compareManager;
            folder->compareManager = nullptr;
            continue;
        }

        // Holds the folders in the order they're put to the host, since the answers are matched by
        // position and folders with a comparison are left out. With three folders of which the
        // second is compared, answer 1 belongs to the third.
        std::vector<std::pair<subjectInfo_t*, existingSubjectInfo_t*>> asked;
        q.items.clearAndDestroy();
        for (subjectInfo_t* folder : m_subjectInfos) {
            if (folder == nullptr || folder->compareManager != nullptr) continue;
            // A folder that has neither a comparison nor a target in the list can't be confirmed,
            // so the deployment fails here instead of copying into nowhere.
            existingSubjectInfo_t* target = findExistingInfo(m_targetLocalSubjects, folder->matchId);
            if (target == nullptr) return failInternal(u"New folder to use not found!");
            auto* entry = new newName_t;
            entry->id = folder->id;
            entry->name = folder->name;
            entry->newName = target->name;
            entry->flags = folder->isOutOfDate ? 2 : 1;
            q.items.append(entry);
            asked.emplace_back(folder, target);
        }
        // Every folder was settled by a comparison, so there's nothing left to confirm.
        if (asked.empty()) break;
        q.cancel = 0;
        RWTPtrOrderedVector<newName_t> reply(asked.size() + 1);
        IncrOwned<newName_t> ownedReply{reply};
        rc = askHost(q, 68, 1, value, &reply);
        if (rc != 0) return rc;
        // A shorter reply would be read past its end and a longer one couldn't be assigned to
        // folders, so the counts must agree exactly.
        if (reply.entries() != asked.size())
            return failInternal(QvUString::format(u"The host answered for %u folders where %u were asked.",
                                                  static_cast<unsigned>(reply.entries()),
                                                  static_cast<unsigned>(asked.size())));
        bool again = false;
        for (size_t i = 0; i < asked.size(); ++i) {
            // A zero flag or an empty answer accepts the match as it stands; any other flag asks
            // for a comparison of that pair.
            if (reply[i] == nullptr || reply[i]->flag == 0) continue;
            if (compareTwoSubjects(asked[i].first, asked[i].second, 0) != 0) return -1;
            // A comparison the user asked for and then dropped leaves the folder undecided.
            if (asked[i].first->compareManager == nullptr) again = true;
        }
        // One dropped comparison is enough for another round. Comparisons that were completed
        // remain, and those folders aren't asked about again.
        if (!again) break;
    }

    QvUString sourceNames, targetNames;
    for (subjectInfo_t* folder : m_subjectInfos) {
        if (folder == nullptr) continue;
        // Runs after the rounds because matchId may change until then. Later steps translate
        // folder ids through this entry, as handleDependentSAPFuncsAndStructs does before it
        // searches the target.
        mapId(kIncrSubjSeq, folder->id, folder->matchId, 0x1);
        // A folder may also be listed as a dependent; both records must name the same target.
        if (subjectInfo_t* dependent = findSubjInfo(m_localDepSubjects, folder->id))
            dependent->matchId = folder->matchId;
        m_deployedFolderIds.append(folder->matchId);
        // This list follows the order of the source folders for now; preIncDeployProcessing
        // empties it and fills it again in ascending target order.
        m_dgrpFolderIds.append(folder->matchId);
        const existingSubjectInfo_t* target = findExistingInfo(m_targetLocalSubjects, folder->matchId);
        if (!sourceNames.isEmpty()) {
            sourceNames += u", ";
            targetNames += u", ";
        }
        sourceNames += folder->name;
        targetNames += target != nullptr ? target->name : folder->newName;
    }
    reportInfo(QvUString::format(qvGetMsg(22654).c_str(), sourceNames.c_str(), targetNames.c_str()).c_str(),
               1);
    return 0;
}

// ---- the target's state before the tables ----

int TDeployManager::preIncDeployProcessing(uint32_t groupId) {
    // Needs both hosts and folders already settled by selIncrDepObjsFolders. Reads the source's
    // deletions, then the versions, shortcuts, id maps and instances of each target folder, and
    // finally the values to be retained. An error returns at once, leaving the lists partly
    // filled; the next run clears them first.
    if (!QVASSERT(m_srcAccess != nullptr && m_tgtAccess != nullptr && !m_subjectInfos.isEmpty())) return -1;
    trace("preIncDeployProcessing");
    // The per-type records are emptied in place and not deleted, because nameList hands them out
    // again while the folders are read.
    for (depGrpObjInfo* info : m_dgrpNameLists) info->reset();
    m_dgrpShortcutLists.clearAndDestroy();
    m_dgrpDelObjs.clearAndDestroy();
    m_dgrpDelShortcuts.clearAndDestroy();
    if (m_srcAccess->fetchGroupDeletedObjects(groupId, m_dgrpDelObjs, m_dgrpDelShortcuts) != 0)
        return accessFailed(m_srcAccess);
    // The list is the source host's: a deleted member of a kind that has no ids here could be
    // neither marked nor removed in the target, so it stops the deployment before the target is read.
    for (const depGrpDelObj* deleted : m_dgrpDelObjs)
        if (deleted != nullptr && getSeqTypeFromObjType(deleted->objectType) == 0) {
            m_appErrNo = 220;
            m_appErrMsg = QvUString::format(qvGetMsg(22686).c_str(), deleted->name.c_str(), deleted->objectId,
                                            deleted->objectType);
            return -1;
        }
    // A mark left set would make postIncDeployProcessing report the shortcut as already deleted in
    // the target and skip its deletion.
    for (depGrpDelObj* shortcut : m_dgrpDelShortcuts) shortcut->isDeletedInTarget = 0;

    // The target is read folder by folder in ascending target order, whatever the matching gave.
    std::vector<subjectInfo_t*> folders(m_subjectInfos.begin(), m_subjectInfos.end());
    std::stable_sort(folders.begin(), folders.end(), [](const subjectInfo_t* a, const subjectInfo_t* b) {
        return (a ? a->matchId : 0) < (b ? b->matchId : 0);
    });
    // Only the order changes: the pointers were copied to a local vector first, and clear doesn't
    // delete the folders.
    m_subjectInfos.clear();
    for (subjectInfo_t* folder : folders) m_subjectInfos.append(folder);

    m_dgrpFolderIds.clear();
    for (subjectInfo_t* folder : m_subjectInfos) {
        if (!QVASSERT(folder != nullptr && folder->typeLists != nullptr && folder->matchId != 0)) continue;
        const uint32_t target = folder->matchId;
        m_dgrpFolderIds.append(target);
        RWTPtrOrderedVector<depGrpObjInfo> versions(8);
        IncrOwned<depGrpObjInfo> ownedVersions{versions};
        if (m_tgtAccess->fetchFolderVersionInfo(target, *folder->typeLists, versions) != 0)
            return accessFailed(m_tgtAccess);
        for (depGrpObjInfo* fetched : versions) {
            if (fetched == nullptr) continue;
            // Versions and names of all folders are gathered in one record per object type. The
            // fetched record keeps only its empty lists and is destroyed at the end of the pass.
            depGrpObjInfo* into = nameList(fetched->objectType);
            if (!QVASSERT(into != nullptr)) continue;
            incrMergeSorted(fetched->versions, into->versions);
            incrMergeSorted(fetched->names, into->names);
        }
        RWTPtrOrderedVector<depGrpShrtObjInfo> shortcuts(8);
        IncrOwned<depGrpShrtObjInfo> ownedShortcuts{shortcuts};
        if (m_tgtAccess->fetchFolderShortcutInfo(target, *folder->typeLists, shortcuts) != 0)
            return accessFailed(m_tgtAccess);
        // Taken by reference so that the slot itself can be set to null once the shortcut has a
        // new owner; the guard would otherwise delete an object that m_dgrpShortcutLists still
        // holds.
        for (depGrpShrtObjInfo*& fetched : shortcuts) {
            if (fetched == nullptr) continue;
            m_dgrpShortcutLists.insert(fetched);
            fetched = nullptr;
        }
        // A compared folder gets its old-to-new pairs from the comparison, the others from the
        // maps the target stored earlier. Exactly one of the two sources is read for each folder.
        if (folder->compareManager != nullptr) {
            if (readIDMapsFromCompare(folder, 2) != 0) return -1;
        } else if (readIDMaps(folder, target, 0, 0, 2) != 0) {
            return -1;
        }
    }

    // Done after the folder loop has read the id maps, since the mark concerns ids in them.
    // postIncDeployProcessing deletes only objects whose record carries this mark.
    for (const depGrpDelObj* deleted : m_dgrpDelObjs) {
        const int seqType = deleted ? getSeqTypeFromObjType(deleted->objectType) : 0;
        if (QVASSERT(seqType != 0)) setMarkedDeleted(seqType, deleted->objectId);
    }

    m_dgrpInstances.clearAndDestroy();
    if (m_tgtAccess->fetchNonReusableInstances(m_dgrpFolderIds, m_dgrpInstances) != 0)
        return accessFailed(m_tgtAccess);
    // The host answers in any order; the walks rely on the instances' own order.
    std::vector<depGrpObjInst*> instances(m_dgrpInstances.begin(), m_dgrpInstances.end());
    // Empty entries go before sorting, because the comparison dereferences both pointers.
    instances.erase(std::remove(instances.begin(), instances.end(), nullptr), instances.end());
    std::stable_sort(instances.begin(), instances.end(),
                     [](const depGrpObjInst* a, const depGrpObjInst* b) { return *a < *b; });
    // buildNRKeys and the walk in deleteAndUndeleteNRObjects count on parent types and ids that
    // descend in this order. The pointers are only rearranged, and the list goes on owning them.
    m_dgrpInstances.clear();
    for (depGrpObjInst* instance : instances) m_dgrpInstances.append(instance);

    if (m_tgtAccess->prepareGroupDeploy() != 0) return accessFailed(m_tgtAccess);
    (void)m_tgtAccess->endGroupDeployStep();  // the host's own mark: the deployment goes on regardless

    if (m_retainGeneratedVal && readSeqCurrentValues(m_dgrpFolderIds) != 0) return -1;
    if (!m_mapPersistedValues.isEmpty()) {
        // The instances were collected in the source; the target knows them by their new ids.
        RWTValOrderedVector<uint32_t> mapped(m_mapPersistedValues.entries() + 1);
        // Instances without a new id have no counterpart in the target and drop out of the list.
        for (uint32_t oldId : m_mapPersistedValues)
            if (const uint32_t newId = findNewId(kIncrTaskInstSeq, oldId, nullptr)) mapped.append(newId);
        // From here on the member holds target ids, so this translation must run just once per
        // collected list. When nothing could be mapped, the read is skipped but the host still
        // receives the empty list to save.
        m_mapPersistedValues = mapped;
        if (!m_mapPersistedValues.isEmpty() && readMapVarPersistedValues() != 0) return -1;
        // A failure without the host's reason would leave the user guessing: its error goes along.
        if (m_tgtAccess->saveMapVarPersistedValueIds(m_mapPersistedValues) != 0)
            return accessFailed(m_tgtAccess);
    }
    if (m_retainWfVarPerVals && readWFPersistedValues(m_dgrpFolderIds) != 0) return -1;
    if (m_retainServerNetVals && readServerNetworkValuesInTasks(m_dgrpFolderIds) != 0) return -1;
    return 0;
}

// ---- deletions and the target's bookkeeping after the tables ----

int TDeployManager::postIncDeployProcessing(uint32_t) {
    // Finishes the copy in a fixed order: non-reusable objects, deleted members and shortcuts, the
    // target's follow-up objects, then the deployed ids. Failures give -1 or the access error,
    // while a -2 from processedRow is handed to the caller unchanged.
    if (!QVASSERT(m_tgtAccess != nullptr && m_tgtRepository != nullptr)) return -1;
    trace("postIncDeployProcessing");
    if (deleteAndUndeleteNRObjects() != 0) return -1;

    // These entries are created here and owned by this list, unlike the lists in
    // deleteAndUndeleteNRObjects, which borrow instances.
    RWTPtrOrderedVector<TRepMiniVersionProps> deletions(64);
    IncrOwned<TRepMiniVersionProps> ownedDeletions{deletions};
    QvUString copied, alreadyDeleted, missing;
    auto line = [this](const QvUString& typeName, const QvUString& name, uint32_t folderId) {
        // Expects a source folder id. If that folder isn't part of the deployment, the report
        // shows an empty name.
        const subjectInfo_t* folder = findSubjInfo(m_subjectInfos, folderId);
        return QvUString::format(u"%s object \"%s\" from folder \"%s\"\n", typeName.c_str(), name.c_str(),
                                 folder != nullptr ? folder->name.c_str() : u"");
    };
    auto version = [](uint32_t id, uint32_t type, uint32_t number, uint32_t folderId, int shortcut) {
        auto* v = new TRepMiniVersionProps;
        v->objectId = id;
        v->objectType = type;
        v->versionNumber = number;
        v->folderId = folderId;
        v->isShortcut = shortcut;
        return v;
    };

    int64_t lastType = -1;
    QvUString typeName;
    int seqType = 0;
    for (const depGrpDelObj* deleted : m_dgrpDelObjs) {
        if (deleted == nullptr) continue;
        // Names and sequence types are looked up once for each run of equal types. Starting
        // lastType at -1 forces the look-up for the first entry.
        if (deleted->objectType != lastType) {
            lastType = deleted->objectType;
            typeName = getObjectTypeDisplayName(m_srcRepository, static_cast<int>(deleted->objectType), 0);
            seqType = getSeqTypeFromObjType(deleted->objectType);
        }
        if (!QVASSERT(seqType != 0)) continue;
        sequenceIdInfo_t* record = nullptr;
        findNewId(seqType, deleted->objectId, &record);
        // An object without a map record, or whose record wasn't marked during pre-processing, is
        // passed over without any report.
        if (record == nullptr || !(record->idFlags & kIncrMarkedDeleted)) continue;
        const QvUString text = line(typeName, deleted->name, deleted->folderId);
        // The first test wins: flags 0x180 mean marked and already deleted, so the object is only
        // reported. With 0x80 alone, newId 500 and versionNumber 3, a deletion is queued; with
        // versionNumber 0 it counts as missing.
        if (record->idFlags & kIncrDeletedInTarget) {
            alreadyDeleted += text;
        } else if (record->newId != 0 && record->versionNumber != 0) {
            copied += text;
            // The record's unarchivedValue serves as the folder id. It isn't in the field table of
            // sequenceIdInfo_t, so it must have been filled in memory; a record just read from an
            // archive wouldn't bring it.
            deletions.append(version(record->newId, deleted->objectType, record->versionNumber,
                                     static_cast<uint32_t>(record->unarchivedValue), 0));
        } else {
            missing += text;
        }
    }
    const QvUString comment =
        QvUString::format(qvGetMsg(22614).c_str(), m_subjectName.c_str(),
                          m_srcRepository ? m_srcRepository->getRepName().c_str() : u"", m_startTime.c_str());
    lastType = -1;
    for (const depGrpDelObj* deleted : m_dgrpDelShortcuts) {
        if (deleted == nullptr) continue;
        // Shortcuts of type 23 may each carry a different displayType, so their name is looked up
        // every time and not reused from the preceding entry.
        if (deleted->objectType != lastType || deleted->objectType == 23) {
            lastType = deleted->objectType;
            const uint32_t shown = deleted->displayType != 0 ? deleted->displayType : deleted->objectType;
            typeName = getObjectTypeDisplayName(m_srcRepository, static_cast<int>(shown), 1);
        }
        const QvUString text = line(typeName, deleted->name, deleted->folderId);
        // The mark on the shortcut itself decides here, not an id map record. A deletion further
        // needs a target id and a version number other than 1; everything else is listed as
        // missing.
        if (deleted->isDeletedInTarget) {
            alreadyDeleted += text;
        } else if (deleted->newObjectId != 0 &&
                   getNewShrtCutVerNum(static_cast<int>(deleted->objectType), deleted->newFolderId,
                                       deleted->newObjectId) != 1) {
            copied += text;
            deletions.append(version(deleted->newObjectId, deleted->objectType, deleted->versionNumber,
                                     deleted->newFolderId, 1));
        } else {
            missing += text;
        }
    }
    const std::pair<const QvUChar*, const QvUString*> reports[] = {
        {u"Copying deleted objects:\n", &copied},
        {u"The following deleted objects are not be deployed because they are already deleted in the "
         u"target repository:\n",
         &alreadyDeleted},
        {u"The following deleted objects are not be deployed because they do not exist in the target "
         u"repository:\n",
         &missing},
    };
    for (const auto& [heading, list] : reports)
        if (!list->isEmpty()) reportInfo(incrTrimmed(QvUString(heading) + *list).c_str(), 1);

    QvUString commentText = comment;
    // Called even when nothing was queued. A failure copies the repository's own error number and
    // text, because accessFailed serves the table access object and not the repository.
    if (m_tgtRepository->insertEmptyVersion(deletions, 1, 1, m_startTime.c_str(), commentText) != 0) {
        m_appErrNo = m_tgtRepository->getAppErrNo();
        m_appErrMsg = m_tgtRepository->getAppErrorStr();
        return -1;
    }
    // Frees the entries before the remaining steps; the guard then finds an empty list at the end.
    deletions.clearAndDestroy();

    reportInfo(qvGetMsg(22634).c_str(), 1);
    (void)m_tgtAccess->endGroupDeployStep();  // the host's own mark: the deployment goes on regardless
    if (processedRow(4) == -2) return -2;

    reportInfo(qvGetMsg(22635).c_str(), 1);
    // The list of an earlier run is destroyed and the pointer reset before the host sets it.
    // Otherwise the old list would leak, or be taken for a fresh one if the host set nothing.
    if (m_incrTargetList != nullptr) {
        m_incrTargetList->clearAndDestroy();
        delete m_incrTargetList;
        m_incrTargetList = nullptr;
    }
    if (m_tgtAccess->fetchPostDeployObjects(m_incrTargetList) != 0) return accessFailed(m_tgtAccess);
    if (!QVASSERT(m_incrTargetList != nullptr)) return failInternal(u"The target gave no objects to finish.");
    if (m_tgtAccess->applyPostDeployObjects(m_startTime, *m_incrTargetList) != 0)
        return accessFailed(m_tgtAccess);
    if (processedRow(4) == -2) return -2;

    reportInfo(qvGetMsg(22636).c_str(), 1);
    // Runs after the follow-up objects were applied; any earlier error or stop returns before the
    // deployed ids reach the target.
    if (m_tgtAccess->applyDeployedObjectIds(m_deployedObjIds) != 0) return accessFailed(m_tgtAccess);
    if (processedRow(2) == -2) return -2;
    return 0;
}

// ---- non-reusable objects ----

int TDeployManager::isObjectToUndelete(const depGrpObjInst* instance) {
    // Answers whether the instance is already queued in m_undeleteObjs, by binary search in a
    // sorted copy of the pointers.
    if (!QVASSERT(instance != nullptr)) return 0;
    // The queue only grows during a run: its index is rebuilt when it did.
    if (m_undeleteIndex.size() != m_undeleteObjs.entries()) {
        m_undeleteIndex.assign(m_undeleteObjs.begin(), m_undeleteObjs.end());
        // Empty entries can't be sorted and are put back as padding at the end. Without the
        // padding, a queue of 5 with one empty entry would give an index of 4, and the index would
        // be rebuilt at every call.
        m_undeleteIndex.erase(std::remove(m_undeleteIndex.begin(), m_undeleteIndex.end(), nullptr),
                              m_undeleteIndex.end());
        std::sort(m_undeleteIndex.begin(), m_undeleteIndex.end(),
                  [](const TRepMiniVersionProps* a, const TRepMiniVersionProps* b) {
                      return a->TRepMiniVersionProps::operator<(*b);
                  });
        while (m_undeleteIndex.size() < m_undeleteObjs.entries()) m_undeleteIndex.push_back(nullptr);
    }
    auto less = [](const TRepMiniVersionProps* a, const TRepMiniVersionProps* b) {
        // Empty entries count as greater than any real one, which agrees with the padding at the
        // end of the index.
        if (a == nullptr || b == nullptr) return b == nullptr && a != nullptr;
        return a->TRepMiniVersionProps::operator<(*b);
    };
    // Searching through the base type, with its operators called by qualified name, keeps the
    // order identical to that of the index, whatever order an instance defines for itself.
    const TRepMiniVersionProps* key = instance;
    auto it = std::lower_bound(m_undeleteIndex.begin(), m_undeleteIndex.end(), key, less);
    return it != m_undeleteIndex.end() && *it != nullptr && (*it)->TRepMiniVersionProps::operator==(*key) ? 1
                                                                                                          : 0;
}

void TDeployManager::buildNRKeys() {
    // Fills one key per instance at the same position, with the parent type in the upper 32 bits
    // and the parent id in the lower. Type 71 with parent 5 gives 0x4700000005. A position found
    // in the keys is therefore also a position in m_dgrpInstances.
    m_nrKeys.resize(m_dgrpInstances.entries());
    // An empty entry repeats its predecessor's key so that the keys stay descending; the walk skips it.
    uint64_t previous = UINT64_MAX;
    for (size_t at = 0; at < m_nrKeys.size(); ++at) {
        const depGrpObjInst* instance = m_dgrpInstances[at];
        if (instance != nullptr) previous = (uint64_t{instance->parentType} << 32) | instance->parentId;
        m_nrKeys[at] = previous;
    }
}

int TDeployManager::addAllNRChildren(depGrpObjInst* instance, RWTPtrOrderedVector<TRepMiniVersionProps>& list,
                                     int mode) {
    if (!QVASSERT(instance != nullptr)) return -1;
    // A direct caller may come after the instance list has changed, so the keys are built anew.
    // deleteAndUndeleteNRObjects builds them once and calls collectNRChildren itself, which spares
    // a rebuild per object.
    buildNRKeys();
    return collectNRChildren(instance, list, mode);
}

int TDeployManager::collectNRChildren(depGrpObjInst* instance,
                                      RWTPtrOrderedVector<TRepMiniVersionProps>& list, int mode) {
    if (!QVASSERT(instance != nullptr)) return -1;
    // Deleting and restoring use separate bits, so a visit in one mode doesn't hide the object
    // from the other.
    const uint8_t bit = mode ? 1 : 2;
    // The marks last across calls while the number of instances stays the same; this keeps an
    // object reachable from several starting points from being listed twice.
    if (m_nrVisited.size() != m_dgrpInstances.entries()) m_nrVisited.assign(m_dgrpInstances.entries(), 0);
    // Depth first, each child followed by its own children before its next sibling; an explicit
    // stack keeps deep or cyclic host data from exhausting the call stack.
    auto childrenOf = [this](const depGrpObjInst* parent, size_t& first, size_t& last) {
        first = last = 0;
        const uint32_t type = parent->objectType;
        // Only these three types can have children, and types 70 and 71 both look them up under
        // parent type 71. An object of type 70 with id 9 thus gets the instances whose parentType
        // is 71 and parentId is 9.
        if (type != 68 && type != 70 && type != 71) return;
        const uint64_t key = (uint64_t{type == 68 ? 68u : 71u} << 32) | parent->objectId;
        // The keys descend, so the search needs the greater-than order; the default one would miss
        // existing children.
        auto range = std::equal_range(m_nrKeys.begin(), m_nrKeys.end(), key, std::greater<uint64_t>());
        first = static_cast<size_t>(range.first - m_nrKeys.begin());
        last = static_cast<size_t>(range.second - m_nrKeys.begin());
    };
    std::vector<NRLevel>& stack = m_nrStack;
    stack.clear();
    size_t first = 0, last = 0;
    childrenOf(instance, first, last);
    stack.push_back({instance, first, last});
    while (!stack.empty()) {
        NRLevel& level = stack.back();
        if (level.next >= level.end) {
            stack.pop_back();
            continue;
        }
        // Advances the level and copies what is needed from it now, since the push_back below may
        // move the stack's storage and leave the reference dangling.
        const size_t at = level.next++;
        depGrpObjInst* child = m_dgrpInstances[at];
        depGrpObjInst* parent = level.parent;
        // Skipping the starting object and visited positions ends the walk even if the host's data
        // forms a cycle.
        if (child == nullptr || child == instance || (m_nrVisited[at] & bit)) continue;
        m_nrVisited[at] |= bit;
        if (mode) {
            // A child already deleted in the target is left out along with everything below it,
            // because its own level is never pushed.
            if (child->instFlags & kIncrInstDeletedInTarget) continue;
            QVASSERT(child->rootParentId == parent->rootParentId);
            // The value travels from the top down, so a whole subtree is written under the version
            // given to its root. Restoring doesn't copy it.
            child->extraValue = parent->extraValue;
        } else if (isObjectToUndelete(child)) {
            continue;
        }
        // The list only borrows the instance; whoever receives it must not destroy its entries.
        list.append(child);
        childrenOf(child, first, last);
        stack.push_back({child, first, last});
    }
    return 0;
}

int TDeployManager::deleteAndUndeleteNRObjects() {
    if (!QVASSERT(m_tgtRepository != nullptr)) return -1;
    // The lists point into the instance list, which keeps owning its entries. Each instance enters a
    // list at most once, so room for all of them is taken at once: growing a large list step by
    // step copies it and touches fresh pages at every step.
    const size_t room = std::max<size_t>(64, m_dgrpInstances.entries());
    RWTPtrOrderedVector<TRepMiniVersionProps> toDelete(room), toUndelete(room);
    // Cleared at the start of each run, as marks from an earlier one would suppress objects.
    // buildNRKeys must also run before the first collectNRChildren call.
    m_nrVisited.assign(m_dgrpInstances.entries(), 0);
    buildNRKeys();

    uint32_t kind = 0;
    const RWTValSortedVector<idVersionPair_t>* parents = nullptr;
    ptrdiff_t position = -1;
    uint32_t cachedOwner = 0, cachedVersion = 0;
    bool started = false;
    for (size_t at = 0; at < m_dgrpInstances.entries(); ++at) {
        depGrpObjInst* instance = m_dgrpInstances[at];
        if (instance == nullptr) continue;
        // The started flag makes the first instance choose its parent set even when its parentType
        // is 0, the initial value of kind.
        if (!started || instance->parentType != kind) {
            started = true;
            kind = instance->parentType;
            parents = kind == 21                 ? &m_nrParentMappings
                      : kind == 30               ? &m_nrParentCubes
                      : kind == 31               ? &m_nrParentDimensions
                      : kind == 68 || kind == 71 ? &m_nrParentTasks
                                                 : nullptr;
            // Starts at the greatest deployed id, for the walk down below. Parent types without a
            // set are skipped.
            position = parents != nullptr ? static_cast<ptrdiff_t>(parents->entries()) - 1 : -1;
            cachedOwner = cachedVersion = 0;
        }
        if (parents == nullptr) continue;
        // Instances come with descending parent ids and the set ascends: one walk down serves a kind.
        while (position >= 0 && (*parents)[static_cast<size_t>(position)].id > instance->parentId) --position;
        // Only children of parents deployed in this run are touched. With deployed ids 3, 7 and 9,
        // an instance under parent 8 stops the walk at 7 and is skipped, while a following one
        // under 7 matches.
        if (position < 0 || (*parents)[static_cast<size_t>(position)].id != instance->parentId) continue;
        const idVersionPair_t& deployed = (*parents)[static_cast<size_t>(position)];

        const bool used = instance->isInstanceUsed() != 0;
        const bool deletedInTarget = (instance->instFlags & kIncrInstDeletedInTarget) != 0;
        // Only disagreement calls for action: an unused object that still exists is removed, a
        // used one that is deleted is restored. The other two combinations are already right.
        const bool remove = !used && !deletedInTarget;
        const bool restore = used && deletedInTarget;
        if (!remove && !restore) continue;

        // The version comes from the parent when it is reusable, otherwise from the reusable
        // object at the root of the chain.
        const uint32_t owner = instance->isParentReusable() ? instance->parentId : instance->rootParentId;
        // A cached version of 0 means nothing is cached, which also covers the start of each kind.
        // Neighbouring instances often share an owner, and this saves repeating the search.
        if (owner != cachedOwner || cachedVersion == 0) {
            uint32_t found = 0;
            if (instance->isParentReusable()) {
                found = deployed.version;
            } else {
                auto it = std::lower_bound(parents->begin(), parents->end(), idVersionPair_t{owner, 0});
                if (it == parents->end() || it->id != owner) {
                    // Without its owner's version the object would be written under version 0.
                    reportInfo(
                        QvUString::format(u"ERR-WARNWarning: The owner %u of the non-reusable object %u "
                                          u"was not deployed; the object is left as it is.",
                                          owner, instance->objectId)
                            .c_str(),
                        1);
                    continue;
                }
                found = it->version;
            }
            // A version of 0 isn't cached, so the instance keeps the value the host supplied and
            // the next one searches again.
            if (found != 0) {
                cachedOwner = owner;
                cachedVersion = found;
            }
        }
        if (owner == cachedOwner && cachedVersion != 0) instance->extraValue = cachedVersion;
        // The fallback applies to removals only; a restored object without a version ends in the
        // warning below.
        if (remove && instance->extraValue == 0) instance->extraValue = instance->fallbackValue;
        if (instance->extraValue == 0) {
            // Neither the owner's deployed row nor the host's instance gave a version: the object
            // would be written under version 0.
            reportInfo(QvUString::format(u"ERR-WARNWarning: The non-reusable object %u has no version to be "
                                         u"written under; the object is left as it is.",
                                         instance->objectId)
                           .c_str(),
                       1);
            continue;
        }

        if (remove) {
            // The object may already have entered the list as a child of an instance handled
            // earlier.
            if (m_nrVisited[at] & 1) continue;
            m_nrVisited[at] |= 1;
            toDelete.append(instance);
            if (collectNRChildren(instance, toDelete, 1) != 0) return -1;
        } else if (!isObjectToUndelete(instance)) {
            // Tested after the queue look-up, so objects already waiting in m_undeleteObjs are
            // neither listed nor marked here.
            if (m_nrVisited[at] & 2) continue;
            m_nrVisited[at] |= 2;
            toUndelete.append(instance);
            if (collectNRChildren(instance, toUndelete, 0) != 0) return -1;
        }
    }

    // Deletions are written before restorations, each with its own comment text; an empty list
    // causes no call to the repository.
    const std::pair<RWTPtrOrderedVector<TRepMiniVersionProps>*, int> passes[] = {{&toDelete, 1},
                                                                                 {&toUndelete, 0}};
    for (const auto& [list, deleting] : passes) {
        if (list->isEmpty()) continue;
        QvUString comment = QvUString::format(
            qvGetMsg(deleting ? 22614 : 22615).c_str(), m_subjectName.c_str(),
            m_srcRepository ? m_srcRepository->getRepName().c_str() : u"", m_startTime.c_str());
        const int rc = m_tgtRepository->insertEmptyVersion(*list, deleting, 1, m_startTime.c_str(), comment);
        if (rc != 0) {
            m_appErrNo = m_tgtRepository->getAppErrNo();
            m_appErrMsg = m_tgtRepository->getAppErrorStr();
            // Returning after a failed deletion pass keeps the restorations from being written.
            return rc;
        }
    }
    return 0;
}

// ---- SAP functions and structures ----

void TDeployManager::composeSAPFSOut(const depSAPInfo& info, QvUString& text) const {
    text += info.name;
    text += u" from folder \"";
    // Treats sapType as a source folder id. The text must therefore be composed before
    // handleDependentSAPFuncsAndStructs replaces that field with the target folder's id.
    if (const subjectInfo_t* folder = findSubjInfo(m_subjectInfos, info.sapType)) text += folder->name;
    text += u"\"\n";
}

int TDeployManager::handleDependentSAPFuncsAndStructs(uint32_t groupId) {
    if (!QVASSERT(m_srcAccess != nullptr && m_tgtAccess != nullptr)) return -1;
    trace("handleDependentSAPFuncsAndStructs");
    RWTPtrOrderedVector<depSAPInfo> functions(8), structures(8);
    IncrOwned<depSAPInfo> ownedFunctions{functions}, ownedStructures{structures};
    if (m_srcAccess->fetchGroupSAPObjects(groupId, functions, structures) != 0)
        return accessFailed(m_srcAccess);
    // Without any SAP objects the target isn't read and m_hasSapDependents stays as it was.
    if (functions.isEmpty() && structures.isEmpty()) return 0;

    const std::pair<const QvUChar*, RWTPtrOrderedVector<depSAPInfo>*> reports[] = {
        {u"The following SAP functions would be copied:\n", &functions},
        {u"The following SAP structures would be copied:\n", &structures},
    };
    for (const auto& [heading, list] : reports) {
        if (list->isEmpty()) continue;
        QvUString text(heading);
        for (const depSAPInfo* info : *list)
            if (info != nullptr) composeSAPFSOut(*info, text);
        reportInfo(incrTrimmed(text).c_str(), 1);
    }
    m_hasSapDependents = 1;

    RWTPtrSortedVector<depSAPInfo> targetFunctions(8), targetStructures(8);
    // Covers both sorted lists at once, which IncrOwned can't hold; every return below then frees
    // what was fetched, including a first list when the second fetch fails.
    struct OwnedSorted {
        RWTPtrSortedVector<depSAPInfo>& a;
        RWTPtrSortedVector<depSAPInfo>& b;
        ~OwnedSorted() {
            a.clearAndDestroy();
            b.clearAndDestroy();
        }
    } ownedTargets{targetFunctions, targetStructures};
    if (m_tgtAccess->fetchTargetSAPFunctions(targetFunctions) != 0) return accessFailed(m_tgtAccess);
    if (m_tgtAccess->fetchTargetSAPStructures(targetStructures) != 0) return accessFailed(m_tgtAccess);

    RWTValOrderedVector<uint32_t> functionIds(8), structureIds(8);
    const struct {
        RWTPtrOrderedVector<depSAPInfo>* used;
        RWTPtrSortedVector<depSAPInfo>* existing;
        int seqType;
        RWTValOrderedVector<uint32_t>* ids;
    } kinds[] = {{&functions, &targetFunctions, kIncrSapFuncSeq, &functionIds},
                 {&structures, &targetStructures, kIncrSapStructSeq, &structureIds}};
    for (const auto& k : kinds) {
        for (depSAPInfo* info : *k.used) {
            if (!QVASSERT(info != nullptr)) continue;
            const uint32_t sourceId = info->sapId;
            // Replaced before the search, because the entries searched come from the target while
            // this one still names a source folder.
            info->sapType = findNewId(kIncrSubjSeq, info->sapType, nullptr);
            auto it = std::lower_bound(k.existing->begin(), k.existing->end(), info,
                                       [](const depSAPInfo* a, const depSAPInfo* b) { return *a < *b; });
            // The search returns the first entry not less than the wanted one, which may be a
            // different object, so equality is checked separately. An object without an equal in
            // the target gets no mapping here.
            if (it == k.existing->end() || !(**it == *info)) continue;
            // Maps the source id to the object the target already has, and the same target id goes
            // into the list for replacement.
            if (setNewId(k.seqType, sourceId, (*it)->sapId) != 0) return -1;
            k.ids->append((*it)->sapId);
        }
    }
    // Called with the ids of both kinds together, even if no match was found and both lists are
    // empty.
    if (m_tgtAccess->replaceTargetSAPObjects(functionIds, structureIds) != 0)
        return accessFailed(m_tgtAccess);
    return 0;
}
