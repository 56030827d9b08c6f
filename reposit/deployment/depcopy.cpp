// The copy driver of a deployment and the steps it runs on every copied table: locks and the host's
// bracket around the copy, the table loop with its status texts, and the fetch, rename, option and
// insert steps over the rows of one table.

#include <algorithm>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/deployment/depmgr.h"
#include "reposit/deployment/deptable.h"
#include "reposit/deployment/trepdgrp.h"
#include "reposit/deployment/treplabl.h"
#include "reposit/object/tfolder.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/i18n/qvlocale.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/reptables.h"

namespace {

// Ids strictly above this value can belong to the global repository: postModifyNames treats
// 0x7FFFFFFF as local and 0x80000000 as the first global id, provided a global access is
// installed.
constexpr uint32_t kGlobalIdBase = 0x7FFFFFFFu;
// Inclusive bound of the table ids that fetchTable and insertTable accept, so 0 to 175 pass and
// 176 is refused. A catalogue that names a higher table needs this raised first.
constexpr int kLastTableId = 175;
// Mode of the source locks on the deployed object, its folders and their subtrees. A new lock
// taken with it needs its counterpart in releaseSource, which gives back what a copy between two
// repositories holds.
constexpr int kLockShared = 5;
// Mode of the lock on the whole target repository. It is also the mode in which the group object
// is given back when m_dgrpClearForced is set, so that the unlock differs from the mode copyObject
// asked for itself.
constexpr int kLockExclusive = 6;
constexpr int kParentRepository = 9;
constexpr unsigned kFetchBatch = 200;
// Sequence type under which processGrpRefs looks up the new id of a member's folder.
constexpr int kDepmgrCopySubjSeq = 6;

// Lock states of a copy: nothing locked, source objects and target repository, target only.
enum { kUnlocked = 0, kBothLocked = 1, kTargetLocked = 3 };

QvUString catalogueText(int msgNo) {
    return qvGetMsg(msgNo);
}

// The catalogue message has to take three texts in this order: a rule of 80 dashes, the time, and
// the same rule again.
QvUString banner(int msgNo, const QvUString& time) {
    const QvUString line(std::u16string(80, u'-'));
    return QvUString::format(qvGetMsg(msgNo).c_str(), line.c_str(), time.c_str(), line.c_str());
}

// objectMap is read by direct index, so the range is checked here: 0 to 30 pass, while -1 or 31
// give an empty text instead of a read beyond the rows.
QvUString depcopyObjectTypeName(int type) {
    if (type < 0 || static_cast<unsigned>(type) >= kObjectMapRows) return QvUString();
    return QvUString(objectMap[type].name);
}

// The word after the last blank of the table's SELECT text; empty when the text has no blank.
QvUString tableNameOf(int tableId) {
    if (tableId < 0 || static_cast<unsigned>(tableId) >= kRepTableCount) return QvUString();
    const std::string select(RepTableInfo[static_cast<size_t>(tableId)].selectText);
    // Works on the raw SELECT text: one ending in "from T_X" gives "T_X". A text that ends in a
    // blank gives an empty name, which callers treat the same as no name.
    const size_t blank = select.rfind(' ');
    if (blank == std::string::npos) return QvUString();
    return QvUString(select.substr(blank + 1).c_str());
}

// For error texts, which must still identify the table when its name cannot be taken: the name
// first, then the whole SELECT text, and for an id outside RepTableInfo the bare number.
QvUString tableLabel(int tableId) {
    if (tableId >= 0 && static_cast<unsigned>(tableId) < kRepTableCount) {
        const QvUString name = tableNameOf(tableId);
        if (!name.isEmpty()) return name;
        return QvUString(RepTableInfo[static_cast<size_t>(tableId)].selectText);
    }
    return QvUString::format(u"%d", tableId);
}

using CnxIndex = std::unordered_map<QvUString, const cnxInfo_t*, QvUStringNoCaseHash, QvUStringNoCaseEqual>;

// The first entry of each old name, ignoring case: that entry alone decides a rename.
CnxIndex indexRenames(const RWTPtrOrderedVector<cnxInfo_t>& list) {
    // The index copies the old names but points at the list's own entries, so it may be used only
    // while those entries live. emplace leaves a key that is already there alone, which is what
    // makes the first entry win.
    CnxIndex index;
    for (const cnxInfo_t* entry : list)
        if (entry) index.emplace(entry->name, entry);
    return index;
}

// The new name the first entry named name gives; empty when none does or it keeps its name.
QvUString renamedTo(const CnxIndex& index, const QvUString& name) {
    auto it = index.find(name);
    return it == index.end() ? QvUString() : it->second->newName;
}

// Folds unit by unit, so the length stays the same, and takes null as an empty text. The key sets
// compare names exactly, so the definitions and the looked-up row names must both pass through
// here.
std::u16string depcopyFolded(const QvUChar* text) {
    std::u16string out(text ? text : u"");
    for (char16_t& c : out) c = qvUFoldCase(c);
    return out;
}

// A metadata-extension key set as the value rows look it up: (case-folded name, object type,
// database type, subtype), and the names defined for every object type.
struct MetaExtKeySet {
    using Key = std::tuple<std::u16string, uint32_t, uint32_t, uint32_t>;
    // Mixes the parts in order, so that the same numbers in other places give another hash. It
    // only spreads the keys: equality is the tuple's own, and a collision costs time but cannot
    // make two definitions equal.
    struct Hash {
        size_t operator()(const Key& k) const {
            size_t h = std::hash<std::u16string>()(std::get<0>(k));
            for (uint32_t v : {std::get<1>(k), std::get<2>(k), std::get<3>(k)}) h = h * 1000003u ^ v;
            return h;
        }
    };
    std::unordered_set<Key, Hash> keys;
    std::unordered_set<std::u16string> anyTypeNames;

    // Accepts a null list, which gives an empty set that defines nothing. Everything is copied out
    // of the list, so the set does not depend on it afterwards.
    explicit MetaExtKeySet(const RWTPtrOrderedVector<MetaExtKey_t>* list) {
        if (!list) return;
        for (const MetaExtKey_t* key : *list) {
            if (!key) continue;
            std::u16string name = depcopyFolded(key->name.c_str());
            // A firstKey of 0 stands for every object type. This insert has to come before the
            // next line, which moves name away and would leave an empty text to be recorded here.
            if (key->firstKey == 0) anyTypeNames.insert(name);
            keys.emplace(std::move(name), key->firstKey, key->secondKey, key->thirdKey);
        }
    }
    // name is case-folded.
    int defines(const std::u16string& name, uint32_t objectType, uint32_t dbType, uint32_t subtype) const {
        if (keys.empty()) return 0;
        const uint32_t anyDb = 0xFFFFFFFFu;
        // From narrow to wide: the exact key, this object type for any database, any object type
        // for any database, any object type for this database. A key (name, 0, 0xFFFFFFFF, 0) thus
        // covers object type 5 with database type 3. Any-database keys match only with subtype 0.
        if (keys.count({name, objectType, dbType, subtype}) || keys.count({name, objectType, anyDb, 0}) ||
            keys.count({name, 0, anyDb, 0}) || keys.count({name, 0, dbType, subtype}))
            return 1;
        // Object types other than 1 and 2 are not tied to a database type, so a definition for
        // every object type counts whatever database it names. A key (name, 0, 3, 1) defines the
        // name for object type 5, but for type 2 only with database type 3 and subtype 1.
        return objectType != 1 && objectType != 2 && anyTypeNames.count(name) ? 1 : 0;
    }
};

// Whether row has the cell index among its integer (text 0) or text cells.
bool rowHolds(const bindInfo_t& row, int index, int text) {
    // Tests against the count of cells in use, not the capacity: an allocated cell beyond the
    // count holds no value of this row. A negative index is answered with no, so a failed column
    // lookup can be passed in directly.
    return index >= 0 && static_cast<uint32_t>(index) < (text ? row.charCount : row.intCount);
}

}  // namespace

// ---- the host's operations around the table copy ----

void TDeployTableAccess::noteDeployedFolders(const RWTValOrderedVector<uint32_t>&) {
    // Has no answer to give, so copyObject goes on the same way whether or not a host overrides
    // it.
    REPOSIT_BASE_DEFAULT();
}
// The failing default matters only to groups with SAP dependents: doCopy calls this just for them,
// and there a failure replaces the result of the whole copy.
int TDeployTableAccess::finishGroupSAPObjects(uint32_t) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// copyObject opens the global accesses before anything else is done, so a global access that keeps
// this default ends the deployment there, before a lock is taken or a row is read.
int TDeployTableAccess::open() {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// Refuses on purpose: without a bracket a failed copy could not be undone. copyObject then takes
// no lock and copies nothing, and hands this error to its caller.
int TDeployTableAccess::beginDeploy() {
    REPOSIT_BASE_DEFAULT();
    setError(220, u"The repository cannot keep a deployment's work together.");
    return -1;
}
// Called only after a successful beginDeploy, so a host has to override both. With this default a
// copy that went well is still reported as failed, because its work was not confirmed as kept.
int TDeployTableAccess::endDeploy(int) {
    REPOSIT_BASE_DEFAULT();
    setError(220, u"The repository cannot keep a deployment's work together.");
    return -1;
}
// This and the fetches of kept values below fail by default. That stops a folder replacement
// before the old folder is deleted, so values that were to be retained are not lost silently.
int TDeployTableAccess::fetchSeqCurrentValues(const RWTValOrderedVector<uint32_t>&,
                                              RWTPtrOrderedVector<widgetAttr_t>&,
                                              RWTPtrOrderedVector<widgetField_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchMapVarPersistedValues(const RWTValOrderedVector<uint32_t>&,
                                                   RWTPtrSortedVector<mapvarValue_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchWfPersistedValues(const RWTValOrderedVector<uint32_t>&,
                                               RWTPtrOrderedVector<wrkflwVarValue_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchServerNetworkValues(const RWTValOrderedVector<uint32_t>&,
                                                 RWTPtrSortedVector<wkflwSrvNetValue_t>&,
                                                 RWTPtrSortedVector<taskInstSrvNetValue_t>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// Called after the repository has deleted the folder's content. Failing here fails the deployment,
// and the bracket is then closed with keep 0.
int TDeployTableAccess::deleteFolderRows(uint32_t) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// A deployment that cannot be recorded counts as failed: updateDeployInfo passes this answer on
// and copyObject then closes the bracket without keeping the rows.
int TDeployTableAccess::recordDeployInfo(const RWTPtrOrderedVector<subjectInfo_t>&,
                                         const RWTValOrderedVector<uint32_t>&, const QvUString&,
                                         const QvUString&, unsigned, unsigned) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::fetchDeployedTime(uint32_t, const QvUString&, const QvUString&, QvUString&,
                                          unsigned&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::saveRunIdMaps(RWTPtrOrderedVector<TSeqIdPool>&, unsigned) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
// Used on both sides of a group run: on the target inside its bracket, where a failure undoes the
// run, and on the source afterwards, where copyObject turns a failure into a warning.
int TDeployTableAccess::recordGroupDeployment(uint32_t, const QvUString&, const QvUString&, const QvUString&,
                                              const QvUString&, const RWTPtrOrderedVector<TRepVersionProps>&,
                                              const RWTPtrOrderedVector<TRepVersionProps>&, unsigned, int) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TDeployTableAccess::recordGroupRunObjects(unsigned, const RWTPtrOrderedVector<TRepVersionProps>&,
                                              const RWTPtrOrderedVector<TRepVersionProps>&) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}

// ---- the driver ----

int TDeployManager::createObjectType(int objectType, uint32_t objectId, TRepositObject*& out,
                                     TRepositoryBase* repository) {
    // Cleared first, so that a refused type leaves null rather than whatever the caller's pointer
    // held. On success the caller owns the object.
    out = nullptr;
    if (objectType == 1) {
        auto* folder = new TRepFolder;
        folder->setFolderId(objectId);
        out = folder;
    } else if (objectType == 20) {
        auto* group = new TRepDeploymentGroup;
        group->setObjectId(objectId);
        out = group;
    } else {
        QVASSERT(!"deployed object type");
        return -1;
    }
    out->changeReposit(repository);
    out->setTemporary(1);
    return 0;
}

// Takes the target's clock as the time of the deployment and treats an empty time as a failure. It
// is taken three times in a run: for the opening banner, again in doCopy for the time written into
// rows and records, and last for the closing banner. Work that needs the recorded time, such as
// applySourceGroupRun, has to come before that last call.
int TDeployManager::getStartTime() {
    m_startTime.clear();
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    if (m_tgtAccess->getDeployStartTime(m_startTime, m_startTimeUtc) != 0) return accessFailed(m_tgtAccess);
    return m_startTime.isEmpty() ? -1 : 0;
}

// Checks both repositories, locks source and target, opens the target's bracket, lets doCopy do
// the work and then undoes all of this in reverse. Returns 0 when the deployment was kept or there
// was nothing to deploy, -2 when it was cancelled and -1 for most failures, though some steps of
// doCopy pass their own value through. The error number and text are left in m_appErrNo and
// m_appErrMsg.
int TDeployManager::copyObject(int destType, uint32_t destId, int objectType, uint32_t objectId,
                               TRepositoryBase* source, TRepositoryBase* target, uint32_t copyOption) {
    // A group's versions have nowhere to go in an unversioned repository.
    if (objectType == 20 && target != nullptr && target->isVersioningEnabled() == 0) {
        m_appErrNo = 220;
        m_appErrMsg = catalogueText(22617);
        return -1;
    }
    reset();
    if (installTableAccesses(source, target) != 0) return -1;

    // A global repository must answer before anything of it is relied on.
    struct GlobalSide {
        TDeployTableAccess* access;
        TRepositoryBase* repository;
    };
    // A null access means there is no global side to check and is skipped below. Inside one
    // repository the source entry is blanked, so its global repository is not opened a second
    // time.
    const GlobalSide globals[] = {
        {m_tgtGlobalAccess, target->getGlobalRepository()},
        {m_isSameRepo ? nullptr : m_srcGlobalAccess, source->getGlobalRepository()},
    };
    for (const GlobalSide& side : globals) {
        if (side.access == nullptr) continue;
        QvUString details;
        // The order matters: the access must open first, and the repository pointer is tested
        // before it is used. The fetched details are not read; only whether the repository answers
        // counts.
        if (side.access->open() != 0 || side.repository == nullptr ||
            side.repository->getRepAgentDetails(details) != 0) {
            m_appErrMsg = QvUString::format(qvGetMsg(55034).c_str(),
                                            side.repository ? side.repository->getRepName().c_str() : u"");
            m_appErrNo = 220;
            return -1;
        }
    }

    m_objectType = objectType;
    m_copyOptions = copyOption;
    if (getStartTime() != 0) return -1;
    reportInfo(banner(12428, m_startTime).c_str(), 1);

    // Within one repository there is neither a relation to find out nor a code page to convert, so
    // the whole block is skipped.
    if (!m_isSameRepo) {
        // The relation follows the global links of the two repositories.
        TRepositoryBase* srcGlobal = source->getGlobalRepository();
        TRepositoryBase* tgtGlobal = target->getGlobalRepository();
        // At most one of the three is set afterwards, as the branches exclude each other. Both
        // sides with a global access: two locals sharing one global. Only the source linked: the
        // target may be that global itself. Only the target linked: the source may be it.
        m_isAcrossLocals = m_isLocalToGlobal = m_isGlobalToLocal = 0;
        if (m_srcGlobalAccess && m_tgtGlobalAccess)
            m_isAcrossLocals =
                isSameRepository(m_srcGlobalAccess->getRepository(), m_tgtGlobalAccess->getRepository());
        else if (srcGlobal && !tgtGlobal)
            m_isLocalToGlobal = isSameRepository(srcGlobal, target);
        else if (tgtGlobal && !srcGlobal)
            m_isGlobalToLocal = isSameRepository(tgtGlobal, source);

        QvLocaleManager* locales = getLocaleManager();
        if (!QVASSERT(locales != nullptr)) return -1;
        const QvCodePageInfo* from = locales->getCodePageInfo(source->getCodePage());
        const QvCodePageInfo* to = locales->getCodePageInfo(target->getCodePage());
        // When neither code page is known the message names the source only, because from is
        // tested first.
        if (from == nullptr || to == nullptr) {
            TRepositoryBase* unknown = from == nullptr ? source : target;
            m_appErrMsg = QvUString::format(u"The code page %d of repository %s is not known.",
                                            unknown->getCodePage(), unknown->getRepName().c_str());
            return -1;
        }
        // The question is directional: the source's code page comes first and the target's second.
        // It is asked before any lock or bracket, so a refusal here leaves nothing to undo.
        if (locales->isCompatible(from, to, 1) == 0) {
            m_appErrMsg = QvUString::format(qvGetMsg(12780).c_str(), source->getRepName().c_str(),
                                            from->getDescription().c_str(), target->getRepName().c_str(),
                                            to->getDescription().c_str());
            reportInfo(m_appErrMsg.c_str(), 1);
            return -1;
        }
    }

    reportInfo(catalogueText(12429).c_str(), 1);
    TRepositObject* created = nullptr;
    if (createObjectType(objectType, objectId, created, source) != 0) return -1;
    std::unique_ptr<TRepositObject> object(created);
    // From here to the end of the method there is no early return: the deploy flag, the bracket
    // and the locks are all undone further down. A new failure in between must set result and fall
    // through.
    target->setDeployFlag(1);
    // Rows written outside the target's bracket could neither be kept nor undone as a whole.
    const bool begun = m_tgtAccess->beginDeploy() == 0;

    // The folder objects of a group, kept because releasing a lock needs the same objects it was
    // taken with.
    std::vector<std::unique_ptr<TRepositObject>> folders;
    // Tells the code after the copy which locks are held. It stays kUnlocked when a step of the
    // locking failed, and that step has then already given back what it took.
    int lockState = kUnlocked;
    int result = 0;
    // Takes over the repository's error and answers -1, so that a failing call can set the error
    // and the result in a single statement.
    auto fromRepository = [this](TRepositoryBase* repository) {
        m_appErrNo = repository->getAppErrNo();
        m_appErrMsg = repository->getAppErrorStr();
        return -1;
    };
    // Every source lock goes in the order a finished copy gives them back. Releasing is best
    // effort: the copy's own answer stands, and a lock the host keeps is the host's to clear.
    auto releaseSource = [&]() {
        (void)source->unlock(object.get(), m_dgrpClearForced ? kLockExclusive : kLockShared);
        // The list also holds folders whose lock was refused, since they are added before locking.
        // Unlocking those is harmless to the result because the answers are ignored.
        for (auto& folder : folders) {
            (void)source->unlock(folder.get(), kLockShared);
            (void)source->unlockSubtree(folder->getObjectId(), kLockShared);
        }
        if (objectType == 1) (void)source->unlockSubtree(objectId, kLockShared);
        folders.clear();
    };

    // The locks are taken in a fixed order: the group or folder on the source, its subtrees, and
    // the target repository last. Each branch that fails gives back what the earlier ones took and
    // leaves lockState unchanged, so doCopy is not reached.
    if (!begun) {
        result = accessFailed(m_tgtAccess);
    } else if (destType != kParentRepository) {
        // A copy without locks could read and write what others change meanwhile.
        m_appErrNo = 220;
        m_appErrMsg = QvUString::format(
            u"A deployment goes into a repository (parent type 9), not parent type %d.", destType);
        result = -1;
    } else if (!m_isSameRepo) {
        // The object is locked before copyDGroupCheck runs, so that the group is held while it is
        // being checked. A non-zero answer of the check becomes the result as it is.
        if (source->lock(object.get(), kLockShared, nullptr) != 0) {
            result = fromRepository(source);
        } else if (objectType == 20 &&
                   (result = copyDGroupCheck(destType, destId, objectType, objectId)) != 0) {
            (void)source->unlock(object.get(), m_dgrpClearForced ? kLockExclusive : kLockShared);
        } else {
            if (objectType == 20) {
                // Goes on after a failure instead of stopping: the folders tried so far are all in
                // the list and are given back together below. When several fail, the error texts
                // of the last one remain.
                for (subjectInfo_t* subject : m_subjectInfos) {
                    TRepositObject* folder = nullptr;
                    if (createObjectType(1, subject->id, folder, source) != 0) {
                        result = -1;
                        continue;
                    }
                    // Added before its locks are tried, so that releaseSource covers a folder that
                    // got only one of its two locks.
                    folders.emplace_back(folder);
                    if (source->lock(folder, kLockShared, nullptr) != 0) result = fromRepository(source);
                    if (source->lockSubtree(subject->id, kLockShared) != 0) result = fromRepository(source);
                }
            } else if (source->lockSubtree(objectId, kLockShared) != 0) {
                result = fromRepository(source);
                (void)source->unlock(object.get(), kLockShared);
            }
            if (result != 0) {
                // Only a group has more to release at this point. For a folder the failed subtree
                // lock above has already given the object back.
                if (objectType == 20) releaseSource();
            } else if (target->lockRepository(kLockExclusive) != 0) {
                result = fromRepository(target);
                releaseSource();
            } else {
                lockState = kBothLocked;
            }
        }
    } else if (target->lockRepository(kLockExclusive) != 0) {
        // With one repository on both sides the exclusive lock on it covers the source as well, so
        // no object locks are taken. It comes before the group check, which is why a refusal of
        // the check must release it.
        result = fromRepository(target);
    } else if (objectType == 20 && (result = copyDGroupCheck(destType, destId, objectType, objectId)) != 0) {
        (void)target->unlockRepository(kLockExclusive);
    } else {
        lockState = kTargetLocked;
    }

    if (lockState != kUnlocked) {
        // A group without folders has nothing to copy. It skips doCopy and answers 1, which is
        // kept like a success but closes with a message of its own.
        result =
            objectType == 20 && m_subjectInfos.isEmpty() ? 1 : doCopy(destType, destId, objectType, objectId);
        m_tgtAccess->noteDeployedFolders(m_deployedFolderIds);
        if (lockState == kBothLocked) releaseSource();
        (void)target->unlockRepository(kLockExclusive);
    }
    folders.clear();
    object.reset();

    if (begun) {
        // Only 0 and 1 keep the target's work; a failure or a cancellation has it undone. If
        // undoing itself fails, the earlier result stands, because that is the error the caller
        // needs.
        const int keep = result == 0 || result == 1 ? 1 : 0;
        // A deployment whose work was not kept has not happened, whatever its steps answered.
        if (m_tgtAccess->endDeploy(keep) != 0 && keep) result = accessFailed(m_tgtAccess);
    }
    // The source learns of a group's run only from a target that kept it; the run stands once kept,
    // whatever the source then fails to record.
    if (result == 0 && applySourceGroupRun() != 0)
        reportInfo(QvUString::format(u"ERR-WARNWarning: Repository %s kept the deployment of group %s, but "
                                     u"repository %s could not record its part of the run: %s",
                                     target->getRepName().c_str(), m_subjectName.c_str(),
                                     source->getRepName().c_str(), m_appErrMsg.c_str())
                       .c_str(),
                   1);
    // Also clears a group left by a run whose result turned to failure at endDeploy, for which
    // applySourceGroupRun was not called.
    m_sourceRunGroup = 0;
    target->setDeployFlag(0);

    // The message starts as the one for a failure and is changed for the known results. A 1
    // becomes 0 only here, after the source's part of the run has been decided on, because that
    // part must be skipped when nothing was deployed.
    int closingMsg = 12436;
    if (result == 0) {
        closingMsg = 12435;
    } else if (result == 1) {
        closingMsg = 22612;
        result = 0;
    } else if (result == -2) {
        closingMsg = 12437;
        m_appErrNo = 222;
    }
    const QvUString closing = catalogueText(closingMsg);
    reportInfo(closing.c_str(), 1);
    // The host's status line only shows what the log above holds: the result stands without it.
    (void)sendStatusMessage(closing.c_str());
    (void)sendStatusCode(100);

    // The rows are written by now: a clock that fails only loses the closing banner.
    if (getStartTime() == 0) reportInfo(banner(12430, m_startTime).c_str(), 1);

    OBJMGR_NOTIFY notice;
    // A cancelled run is announced with 12 like a failed one, and an empty group with 11, as its
    // result has become 0 by now.
    notice.kind = result == 0 ? 11 : 12;
    notice.cancel = 0;
    notice.objectId = objectId;
    notice.objectType = objectType;
    notice.destId = destId;
    notice.destType = destType;
    notice.repository = target;
    for (short code : {static_cast<short>(DEPMSG_NOTIFY), static_cast<short>(DEPMSG_END)}) {
        // Whatever the host hands back belongs to this method. It may stay null, which delete
        // accepts, and its content does not change the result.
        TObject* reply = nullptr;
        sendDeployMessage(code, 0, &notice, target, reply);
        delete reply;
    }
    return result;
}

// Runs the deployment step by step under the locks and bracket that copyObject holds, and leaves
// undoing the target's rows to it. The one-pass loop lets a break from any step reach the common
// cleanup at the end. Answers 0, -1, -2 for cancelled, or the own value of a step whose answer is
// kept.
int TDeployManager::doCopy(int destType, uint32_t destId, int objectType, uint32_t objectId) {
    if (!QVASSERT(objectType == 1 || objectType == 20)) return -1;
    int cancelled = 0;
    int result = 0;
    // A step's answer: 0 goes on; -2 marks the run cancelled; anything else ends it with -1, or with
    // its own value where keepValue is set.
    auto stops = [&](int rc, int keepValue = 0) {
        // True means the caller has to break; result and cancelled are already set by then. An
        // answer of -2 counts as cancelled even where keepValue is set, because it is tested
        // first.
        if (rc == 0) return false;
        if (rc == -2) {
            cancelled = 1;
            result = -2;
        } else {
            result = keepValue ? rc : -1;
        }
        return true;
    };
    // Status answers: any non-zero answer cancels.
    auto statusStops = [&](int rc) {
        if (rc == 0) return false;
        cancelled = 1;
        result = -2;
        return true;
    };

    reportInfo(catalogueText(12431).c_str(), 1);
    do {
        // Its own value is kept, so a 1 from the check reaches copyObject as 1 and closes the run
        // the way an empty group does, rather than as an error.
        if (stops(copyPreCheck(destType, destId, objectType, objectId), 1)) break;

        // The fields for the answer are zeroed so that a host that leaves them alone reads as
        // agreement. No answer at all is an error, whereas a non-zero cancel ends the run as
        // cancelled.
        OBJMGR_NOTIFY start;
        start.kind = 10;
        start.cancel = 0;
        start.answer = 0;
        start.objectId = objectId;
        start.objectType = objectType;
        start.destId = destId;
        start.destType = destType;
        start.repository = m_tgtRepository;
        std::unique_ptr<OBJMGR_NOTIFY> reply;
        if (sendDeployNotice(start, reply) != 0) {
            m_appErrNo = 220;
            m_appErrMsg = u"The host did not answer whether the deployment may start.";
            result = -1;
            break;
        }
        if (statusStops(reply->cancel)) break;
        reply.reset();

        if (stops(sendStatusCode(1), 1)) break;
        // Taken again after the host has agreed. This is the time that goes into the copied rows
        // and the deployment records, and it can be later than the one in the opening banner.
        if (stops(getStartTime())) break;
        // Leaves the method directly, so finishGroupSAPObjects at the end is not called for a
        // preparation that did not succeed.
        if (objectType == 20 && handleDependentSAPFuncsAndStructs(objectId) != 0) {
            m_rows->clearAndDestroy();
            return -1;
        }
        if (stops(getTotalRowCount(objectType))) break;
        if (stops(sendStatusCode(2), 1)) break;
        // Here and below, the conversion to -1 makes every failing answer of the step an error: a
        // -2 from it does not count as a cancellation.
        if (stops(preDeployProcessing(objectId) ? -1 : 0)) break;
        if (stops(prepareShortcutIds(objectType, objectId) ? -1 : 0)) break;
        // The old folder is deleted in this step, so it has to come before the first table is
        // inserted; otherwise old and new rows would meet in the target.
        if (objectType == 1 && m_isReplaceFolder && stops(preReplaceFolderProcessing(objectId) ? -1 : 0))
            break;
        if (objectType == 20 && stops(preIncDeployProcessing(objectId) ? -1 : 0)) break;
        if (stops(sendStatusCode(3), 1)) break;

        // Status code 4 goes out once, after the tables of the first subject. Without any subject
        // it is not sent at all.
        bool firstSubject = true;
        // Carries a stop out of the two nested loops, since a break leaves only the innermost. Why
        // the run ended is already held in result.
        bool ended = false;
        for (dependentItem_t* subject : m_subjects) {
            if (!QVASSERT(subject != nullptr)) {
                result = -1;
                ended = true;
                break;
            }
            const QvUString typeName = depcopyObjectTypeName(subject->objectType);
            const QvUString status =
                QvUString::format(qvGetMsg(12432).c_str(), typeName.c_str(), subject->name.c_str());
            reportInfo(status.c_str(), 1);
            if ((ended = stops(sendStatusMessage(status.c_str()), 1))) break;

            const TableInfo_t* tables = nullptr;
            getObjectTableInfos(static_cast<unsigned>(objectType), static_cast<unsigned>(subject->objectType),
                                m_deployMode, tables, 0);
            // A subject type for which the catalogue of this mode has no record cannot be copied
            // and ends the run, rather than being passed over.
            if (!QVASSERT(tables != nullptr)) {
                result = -1;
                ended = true;
                break;
            }
            // Stops at the end row (table id -1) or after 156 rows, whichever comes first, so a
            // full list without an end row is not read past.
            for (unsigned index = 0; index < kDeployTableRows && tables[index].tableId >= 0; ++index) {
                const TableInfo_t* table = &tables[index];
                // The flags may be fewer than the tables, and a missing flag means copy. With
                // three flags, the tables at index 0 to 2 follow them and the one at index 3 is
                // copied.
                const int copied = index < subject->tableFlags.entries() ? subject->tableFlags[index] : 1;
                if (copied == 0) {
                    // Two units at once, matching the two single units a copied table reports
                    // after fetchNewIds and after its insert, so progress advances alike. Only -2
                    // stops the run; other answers are ignored.
                    ended = processedRow(2) == -2 && stops(-2);
                    m_rows->clearAndDestroy();
                    if (ended) break;
                    continue;
                }
                const QvUString tableName = tableNameOf(table->tableId);
                if (!tableName.isEmpty()) {
                    reportInfo(QvUString::format(qvGetMsg(12433).c_str(), tableName.c_str()).c_str(), 1);
                    // One status text made of two messages: the first takes the type name and the
                    // subject's name, the second the table name. The arguments below must keep
                    // that order.
                    const QvUString both = qvGetMsg(12432) + QvUString(u"\n") + qvGetMsg(12433);
                    const QvUString text = QvUString::format(both.c_str(), typeName.c_str(),
                                                             subject->name.c_str(), tableName.c_str());
                    if ((ended = statusStops(sendStatusMessage(text.c_str())))) break;
                }
                const uint32_t subjectId = subject->objectId;
                const int subjectType = subject->objectType;
                if ((ended = stops(
                         fetchTable(objectType, table, subjectId, static_cast<int>(index), subjectType))))
                    break;
                // The order of the steps up to the insert matters. Names are looked up by the ids
                // of the source, so this comes before assignNewIds replaces them.
                if ((ended = stops(modifyNames(table, subjectId, subjectType) ? -1 : 0))) break;
                // Can drop rows, and comes before fetchNewIds so that dropped rows take no part in
                // fetching new ids.
                if ((ended = stops(modifyOptions(table, subjectId, subjectType) ? -1 : 0))) break;
                if ((ended = stops(fetchNewIds(table, subjectType, objectType) ? -1 : 0))) break;
                if ((ended = processedRow(1) == -2 && stops(-2))) break;
                if ((ended = stops(assignNewIds(table, subjectId, objectType) ? -1 : 0))) break;
                // Must follow assignNewIds: it tells local from global rows by the object id as it
                // will stand in the target.
                if ((ended = stops(postModifyNames(table, subjectId, subjectType) ? -1 : 0))) break;
                if ((ended = stops(finishTable(table, subjectId, subjectType) ? -1 : 0))) break;
                if ((ended = stops(insertTable(table, subjectId)))) break;
                // m_rows is shared by all tables. Left filled, it would pass this table's rows on
                // to the next one.
                m_rows->clearAndDestroy();
                if ((ended = processedRow(1) == -2 && stops(-2))) break;
            }
            if (ended) break;
            if (firstSubject) {
                firstSubject = false;
                if ((ended = statusStops(sendStatusCode(4)))) break;
            }
        }
        if (ended) break;

        if (statusStops(sendStatusMessage(catalogueText(12553).c_str()))) break;
        if (statusStops(sendStatusCode(5))) break;
        if (stops(postProcessing(destType, destId, objectType, objectId))) break;
        if (statusStops(sendStatusMessage(catalogueText(12434).c_str()))) break;
        if (statusStops(sendStatusCode(6))) break;
        if (stops(postDeployProcessing(objectType, objectId))) break;
        if (objectType == 20 && stops(postIncDeployProcessing(objectId))) break;
    } while (false);

    // Only one table's rows are ever held; a run that stopped mid-table lets them go here.
    m_rows->clearAndDestroy();
    // Runs after a failure or a cancellation as well as after a success. If it fails, its error
    // replaces the result so far, even a cancellation.
    if (objectType == 20 && m_hasSapDependents && m_srcAccess != nullptr &&
        m_srcAccess->finishGroupSAPObjects(objectId) != 0)
        return accessFailed(m_srcAccess);
    return cancelled ? -2 : result;
}

// ---- the table steps ----

int TDeployManager::fetchRowCallback(TFetchCallbackInfo* info, unsigned rows) {
    // The owner pointer is how a static callback gets back to its manager; fetchTable sets it, and
    // without it the fetch is ended as cancelled.
    if (!QVASSERT(info != nullptr && info->owner != nullptr)) return -2;
    auto* manager = static_cast<TDeployManager*>(info->owner);
    // Counts the rows of a batch one at a time, so a cancellation takes effect within the batch.
    // Unlike in doCopy, any non-zero answer ends the fetch with -2.
    for (unsigned i = 0; i < rows; ++i)
        if (manager->processedRow(1) != 0) return -2;
    return 0;
}

// Fills m_rows with the rows of one table that belong to the subject. Returns 0 with the rows
// held, or -2 or -1 with m_rows emptied once the fetch has begun.
int TDeployManager::fetchTable(int objectType, const TableInfo_t* table, uint32_t subjectId, int tableIndex,
                               int subjectType) {
    if (!QVASSERT(table != nullptr && table->tableId >= 0 && table->tableId <= kLastTableId)) return -1;
    if (!QVASSERT(m_srcAccess != nullptr)) return -1;
    trace("fetchTable");
    TFetchCallbackInfo info;
    info.state = 1;
    info.batchSize = static_cast<int32_t>(kFetchBatch);
    info.owner = this;
    info.callback = &TDeployManager::fetchRowCallback;
    // The same info goes into every call, so the host can keep its place in it. The loop relies on
    // the host setting state 4 when no rows are left; an answer of 0 alone only asks for the next
    // batch.
    while (info.state != 4) {
        const int rc = m_srcAccess->fetchTableRows(objectType, m_deployMode, tableIndex, subjectType,
                                                   subjectId, *m_rows, info, table->tableId);
        if (rc == 0) continue;
        // Rows of earlier batches go too, so that a part of a table cannot be inserted. A -2 is
        // passed on as a cancellation without setting an error.
        m_rows->clearAndDestroy();
        if (rc == -2) return -2;
        return accessFailed(m_srcAccess);
    }
    // Rows whose columns nobody described would be written with their source ids unchanged, and
    // then name other objects of the target.
    bool anyRow = false;
    // Only actual rows make an undescribed table a problem: an empty table passes, as nothing of
    // it would be written.
    for (const bindInfo_t* row : *m_rows) anyRow = anyRow || row != nullptr;
    // Either source of knowledge is enough: the table is refused only when it is not described and
    // its catalogue record also has 0 as its first column length.
    if (anyRow && !deployTableDescribed(table->tableId) && tableRecord(table->tableId).columnLength[0] == 0) {
        m_rows->clearAndDestroy();
        m_appErrNo = 220;
        m_appErrMsg = QvUString::format(
            u"The table catalogue does not say which columns of table %s hold ids or references; its rows "
            u"cannot be deployed.",
            tableLabel(table->tableId).c_str());
        return -1;
    }
    return 0;
}

// Sets the error and returns -1, so that callers can return its answer directly.
int TDeployManager::missingColumn(int tableId, const char* column) {
    m_appErrNo = 220;
    m_appErrMsg =
        QvUString::format(u"A row of table %s has no column %S.", tableLabel(tableId).c_str(), column);
    return -1;
}

// Finds the cell of a named column and checks that this row holds it. index is written even on
// failure and may be used only after a 0. Callers chain the calls with ||, which stops at the
// first missing column and keeps its error text.
int TDeployManager::rowColumn(int tableId, const char* column, int text, const bindInfo_t& row, int& index) {
    index = deployRowColumn(tableId, column, text);
    return rowHolds(row, index, text) ? 0 : missingColumn(tableId, column);
}

// Gives renamed folders and connections their new names and stamps the creation time. Types 1 and
// 20 go on to the table checks below the switch, the connection types each bring their own list to
// modifyCnxNames, and the types that simply return 0 are copied with their names as they are.
int TDeployManager::modifyNames(const TableInfo_t* table, uint32_t, int subjectType) {
    if (!QVASSERT(table != nullptr)) return -1;
    const int tableId = table->tableId;
    switch (subjectType) {
        case 1:
        case 20:
            break;
        case 11:
            return modifyCnxNames(table, m_dbCnxs);
        case 12:
            return modifyCnxNames(table, m_ftpCnxs);
        case 13:
            return modifyCnxNames(table, m_loaderCnxs);
        case 16:
            return modifyCnxNames(table, m_queueCnxs);
        case 17:
            return modifyCnxNames(table, m_appCnxs);
        case 10:
        case 14:
        case 15:
        case 18:
        case 19:
        case 21:
            return 0;
        // An unexpected type ends the run instead of being copied unchanged, because nobody has
        // decided how its names are to be treated.
        default:
            QVASSERT(!"subject type of a copied table");
            m_appErrNo = 220;
            m_appErrMsg =
                QvUString::format(u"Objects of type %d are not deployed table by table.", subjectType);
            return -1;
    }
    if (tableId == 0) {
        // The last folder entry of an id decides its new name.
        std::unordered_map<uint32_t, const QvUString*> renames;
        for (const subjectInfo_t* folder : m_subjectInfos)
            if (folder && !folder->newName.isEmpty()) renames[folder->id] = &folder->newName;
        for (bindInfo_t* row : *m_rows) {
            int idCol = 0, nameCol = 0, timeCol = 0;
            if (rowColumn(tableId, "SUBJ_ID", 0, *row, idCol) ||
                rowColumn(tableId, "SUBJ_NAME", 1, *row, nameCol) ||
                rowColumn(tableId, "CREATION_TIME", 1, *row, timeCol))
                return -1;
            // The cell still holds the id from the source, which is also what the map is keyed by.
            // Rows without a new name keep theirs, but the time is set on all of them.
            auto it = renames.find(row->intCols[idCol].value);
            if (it != renames.end()) row->charCols[nameCol].set(it->second->c_str());
            row->charCols[timeCol].set(m_startTime.c_str());
        }
    } else if (tableId == 2) {
        for (bindInfo_t* row : *m_rows) {
            int timeCol = 0;
            if (rowColumn(tableId, "CREATION_TIME", 1, *row, timeCol)) return -1;
            row->charCols[timeCol].set(m_startTime.c_str());
        }
    } else if (tableId == 24 || tableId == 79) {
        // Built once for all rows and lent to modifyCnxNamesForAttributes through
        // m_cnxRenameIndex, which would otherwise build both for every value.
        const CnxIndex database = indexRenames(m_dbCnxs);
        const CnxIndex application = indexRenames(m_appCnxs);
        m_cnxRenameIndex[0] = &database;
        m_cnxRenameIndex[1] = &application;
        int rc = 0;
        for (bindInfo_t* row : *m_rows) {
            int typeCol = 0, attrCol = 0, valueCol = 0;
            const char* typeName = tableId == 24 ? "WIDGET_TYPE" : "TASK_TYPE";
            if (rowColumn(tableId, typeName, 0, *row, typeCol) ||
                rowColumn(tableId, "ATTR_ID", 0, *row, attrCol) ||
                rowColumn(tableId, "ATTR_VALUE", 1, *row, valueCol)) {
                // Leaves by break, not by return, so that the lent pointers are cleared below.
                rc = -1;
                break;
            }
            const uint32_t type = row->intCols[typeCol].value;
            const uint32_t attr = row->intCols[attrCol].value;
            // The connection attributes of lookups and stored procedures, and of sessions.
            const bool names = tableId == 24 ? (type == 11 && attr == 6) || (type == 6 && attr == 2)
                                             : type == 68 && (attr == 7 || attr == 8);
            if (names) modifyCnxNamesForAttributes(row->charCols[valueCol]);
        }
        // The pointers lead to local objects of this block; left set, they would dangle once it
        // ends.
        m_cnxRenameIndex[0] = m_cnxRenameIndex[1] = nullptr;
        return rc;
    }
    return 0;
}

// Acts on table 94 alone; other tables of a connection pass unchanged. Rows are matched by the
// source's id, and where an id has several entries with a new name the last one decides. The save
// time is set on every row, renamed or not.
int TDeployManager::modifyCnxNames(const TableInfo_t* table, const RWTPtrOrderedVector<cnxInfo_t>& renames) {
    if (!QVASSERT(table != nullptr) || table->tableId != 94) return 0;
    const int tableId = table->tableId;
    std::unordered_map<uint32_t, const QvUString*> byId;
    for (const cnxInfo_t* entry : renames)
        if (entry && !entry->newName.isEmpty()) byId[entry->id] = &entry->newName;
    for (bindInfo_t* row : *m_rows) {
        int idCol = 0, nameCol = 0, savedCol = 0;
        if (rowColumn(tableId, "OBJECT_ID", 0, *row, idCol) ||
            rowColumn(tableId, "OBJECT_NAME", 1, *row, nameCol) ||
            rowColumn(tableId, "LAST_SAVED", 1, *row, savedCol))
            return -1;
        auto it = byId.find(row->intCols[idCol].value);
        if (it != byId.end()) row->charCols[nameCol].set(it->second->c_str());
        row->charCols[savedCol].set(m_startTime.c_str());
    }
    return 0;
}

// Rewrites the connection name in one attribute value, if it has been renamed. It also works when
// no index was lent, by building its own from the same lists for the length of the call.
void TDeployManager::modifyCnxNamesForAttributes(cparams_t& column) {
    const QvUString value(column.text ? column.text : u"");
    QvUString name;
    // The kind decides where the name is looked up: 73 among database connections, 74 among
    // application connections, and 0 in both, as the value then does not say which.
    const int kind = parseCnxName(value, name);
    std::unique_ptr<CnxIndex> ownDatabase, ownApplication;
    const CnxIndex* database = static_cast<const CnxIndex*>(m_cnxRenameIndex[0]);
    const CnxIndex* application = static_cast<const CnxIndex*>(m_cnxRenameIndex[1]);
    if (database == nullptr) {
        ownDatabase = std::make_unique<CnxIndex>(indexRenames(m_dbCnxs));
        database = ownDatabase.get();
    }
    if (application == nullptr) {
        ownApplication = std::make_unique<CnxIndex>(indexRenames(m_appCnxs));
        application = ownApplication.get();
    }
    QvUString newName;
    if (kind == 73 || kind == 0) newName = renamedTo(*database, name);
    // For kind 0 the application list is asked only when the database list gave no new name, so a
    // database rename wins where both know the name.
    if (kind == 74 || (kind == 0 && newName.isEmpty())) newName = renamedTo(*application, name);
    if (newName.isEmpty()) return;
    // The prefix tells the readers of the attribute which kind of connection it names.
    const QvUString rewritten = value.subString(0, value.length() - name.length()) + newName;
    // Assumes that name is the tail of value, as the prefix is found by length alone: for "X:abc"
    // with the name "abc", 5 - 3 keeps "X:", and the new name "def1" gives "X:def1".
    column.set(rewritten.c_str());
}

// Settles what becomes of metadata-extension values that go to another repository: kept, kept as
// non-reusable, or dropped when the source itself has no definition for them. It touches table 76
// only and does nothing within one repository, where the definitions are the same. A first pass
// checks, a second one changes.
int TDeployManager::modifyOptions(const TableInfo_t* table, uint32_t, int) {
    if (!QVASSERT(table != nullptr) || table->tableId != 76 || m_isSameRepo) return 0;
    const int tableId = table->tableId;
    const MetaExtKeySet sourceDefs(m_srcMetaExtContainers);
    const MetaExtKeySet targetDefs(m_tgtMetaExtContainers);
    struct AssocKeyHash {
        // Packs the three numbers into one word with shifts. Different keys may meet in one value,
        // which the map settles by comparing the tuples.
        size_t operator()(const std::tuple<uint32_t, uint32_t, uint32_t>& k) const {
            return (static_cast<size_t>(std::get<1>(k)) << 7) ^ std::get<0>(k) ^
                   (static_cast<size_t>(std::get<2>(k)) << 25);
        }
    };
    std::unordered_map<std::tuple<uint32_t, uint32_t, uint32_t>, const ObjDbAssoc_t*, AssocKeyHash> assocs;
    // Keyed by what assocOf takes from a row: object type, object id and version. The first
    // association of a key stays; values[2] and values[3] give the database type and subtype later
    // on.
    for (const ObjDbAssoc_t* assoc : m_objDbAssocs)
        if (assoc)
            assocs.emplace(std::make_tuple(assoc->values[0], assoc->values[1], assoc->values[4]), assoc);

    // The positions in this list are used as numbers below: cols[0] is the vendor, cols[2] the
    // option bits, cols[3] to cols[5] the key of an association. Reordering the names changes all
    // of that.
    const char* const intNames[] = {"VENDOR_ID",   "DOMAIN_ID", "BIT_OPTIONS",
                                    "OBJECT_TYPE", "OBJECT_ID", "VERSION_NUMBER"};
    // Column positions depend on the table alone; each row is only checked to hold them.
    int cols[6] = {};
    for (int c = 0; c < 6; ++c) cols[c] = deployRowColumn(tableId, intNames[c], 0);
    const int nameCol = deployRowColumn(tableId, "METAEXT_NAME", 1);
    // A reusable value of our vendor's domain is kept or dropped by the definitions.
    auto decided = [&cols](const bindInfo_t& row) {
        // Reads the cells without checking them, so it may be called only on rows that have passed
        // the column check of the first loop.
        return row.intCols[cols[0]].value == 1 && row.intCols[cols[1]].value == 1 &&
               (row.intCols[cols[2]].value & 1u) != 0;
    };
    auto assocOf = [&assocs, &cols](const bindInfo_t& row) {
        return assocs.find(std::make_tuple(row.intCols[cols[3]].value, row.intCols[cols[4]].value,
                                           row.intCols[cols[5]].value));
    };
    const size_t count = m_rows->entries();
    // Every row is checked before any is dropped, so that a refusal leaves the rows whole.
    for (size_t i = 0; i < count; ++i) {
        const bindInfo_t* row = (*m_rows)[i];
        // Must come before decided and assocOf, which use these positions unchecked.
        for (int c = 0; c < 6; ++c)
            if (!rowHolds(*row, cols[c], 0)) return missingColumn(tableId, intNames[c]);
        if (!rowHolds(*row, nameCol, 1)) return missingColumn(tableId, "METAEXT_NAME");
        // A source's or target's definitions depend on its database type, which the source's
        // host gives with the extensions; a value of an object it gave none for cannot be placed.
        const uint32_t objectType = row->intCols[cols[3]].value;
        // Only object types 1 and 2 need an association. For others a missing one is no obstacle,
        // because the second pass then looks them up with database type 0 and subtype 0.
        if (decided(*row) && (objectType == 1 || objectType == 2) && assocOf(*row) == assocs.end()) {
            m_appErrNo = 220;
            const QvUChar* name = row->charCols[nameCol].text;
            m_appErrMsg = QvUString::format(qvGetMsg(22684).c_str(), objectType == 1 ? u"source" : u"target",
                                            row->intCols[cols[4]].value, name != nullptr ? name : u"");
            return -1;
        }
    }
    // Kept rows move up in one pass, so that dropping many rows costs no shifting.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        bindInfo_t* row = (*m_rows)[i];
        // A reference into the row, so clearing the bit below changes the value that will be
        // inserted.
        uint32_t& options = row->intCols[cols[2]].value;
        bool keep = true;
        if (decided(*row)) {
            // These lookups use the source's ids, so the rows must not have been given new ids
            // yet.
            const uint32_t objectType = row->intCols[cols[3]].value;
            auto it = assocOf(*row);
            const uint32_t dbType = it == assocs.end() ? 0 : it->second->values[2];
            const uint32_t subtype = it == assocs.end() ? 0 : it->second->values[3];
            const std::u16string name = depcopyFolded(row->charCols[nameCol].text);
            // The source is asked first: a value it does not define itself is dropped, whatever
            // the target has. If only the target lacks the definition the value stays, and
            // clearing the lowest bit turns options 5 into 4.
            if (!sourceDefs.defines(name, objectType, dbType, subtype))
                keep = false;
            else if (!targetDefs.defines(name, objectType, dbType, subtype))
                options &= ~1u;  // copied as the value of a non-reusable extension
        }
        // kept does not run ahead of i, so no unread row is overwritten. Of rows A, B, C with B
        // dropped, C moves to slot 1 and kept ends at 2; removeLast then takes away the stale
        // third slot without deleting C, which slot 1 still holds.
        if (keep)
            (*m_rows)[kept++] = row;
        else
            delete row;
    }
    while (m_rows->entries() > kept) m_rows->removeLast();
    return 0;
}

// Makes the rows of table 25 name the repository they will live beside in the target. Runs after
// assignNewIds, because the choice rests on the new object id.
int TDeployManager::postModifyNames(const TableInfo_t* table, uint32_t, int) {
    if (!QVASSERT(table != nullptr) || table->tableId != 25) return 0;
    const int tableId = table->tableId;
    TRepositoryBase* local = m_tgtAccess ? m_tgtAccess->getRepository() : nullptr;
    TRepositoryBase* global = m_tgtGlobalAccess ? m_tgtGlobalAccess->getRepository() : nullptr;
    for (bindInfo_t* row : *m_rows) {
        int idCol = 0, repIdCol = 0, nameCol = 0;
        if (rowColumn(tableId, "OBJECT_ID", 0, *row, idCol) ||
            rowColumn(tableId, "REPOSITORY_ID", 0, *row, repIdCol) ||
            rowColumn(tableId, "REPOSITORY_NAME", 1, *row, nameCol))
            return -1;
        // With a global access, id 0x80000000 gets the global repository's name and 0x7FFFFFFF the
        // local one's. Without a global access all rows take the local one.
        TRepositoryBase* named = row->intCols[idCol].value > kGlobalIdBase && global ? global : local;
        if (!QVASSERT(named != nullptr)) return -1;
        row->charCols[nameCol].set(named->getRepName().c_str());
        // Name and id come from the same repository and must change together, or the row would
        // point to two different ones.
        row->intCols[repIdCol].value = named->getRepositID();
    }
    return 0;
}

int TDeployManager::insertTable(const TableInfo_t* table, uint32_t) {
    if (!QVASSERT(table != nullptr && table->tableId >= 0 && table->tableId <= kLastTableId)) return -1;
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    trace("insertTable");
    // Only -1 and -2 are failures, the latter a cancellation; any other answer counts as done. The
    // rows stay in m_rows for doCopy to free.
    const int rc = m_tgtAccess->insertTableRows(table->tableId, *m_rows, this);
    if (rc == -2) return -2;
    if (rc == -1) return accessFailed(m_tgtAccess);
    return 0;
}

// ---- values kept across a replacement ----

namespace {

// Sequence type under which preReplaceFolderProcessing translates the collected task instance ids
// into those of the target.
constexpr int kKeptTaskInstSeq = 43;

// Moves every record of fetched into kept unless an equal one is there (then it is freed).
template <class T>
void keepNewValues(RWTPtrOrderedVector<T>& fetched, RWTPtrSortedVector<T>& kept) {
    // Each record ends up either in kept, which then owns it, or freed. Of equal records the first
    // one stays, including when both come from the same fetch.
    for (T* value : fetched) {
        if (value == nullptr) continue;
        if (kept.contains(value))
            delete value;
        else
            kept.insert(value);
    }
    // Clears without destroying: the records have changed owner or are gone, so freeing them here
    // would free them twice.
    fetched.clear();
}

}  // namespace

int TDeployManager::readSeqCurrentValues(const RWTValOrderedVector<uint32_t>& folderIds) {
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    trace("readSeqCurrrentValues");
    // Read into lists of its own first, so that a failed fetch can be thrown away whole and what
    // earlier reads kept is not touched.
    RWTPtrOrderedVector<widgetAttr_t> attrs(64);
    RWTPtrOrderedVector<widgetField_t> fields(64);
    if (m_tgtAccess->fetchSeqCurrentValues(folderIds, attrs, fields) != 0) {
        attrs.clearAndDestroy();
        fields.clearAndDestroy();
        return accessFailed(m_tgtAccess);
    }
    keepNewValues(attrs, m_widgetAttrValues);
    keepNewValues(fields, m_widgetFieldValues);
    return 0;
}

int TDeployManager::readMapVarPersistedValues() {
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    trace("readMapVarPersistedValues");
    // The ids in m_mapPersistedValues must already be the target's; preReplaceFolderProcessing
    // translates them before calling this.
    if (m_tgtAccess->fetchMapVarPersistedValues(m_mapPersistedValues, m_mapVarValues) != 0)
        return accessFailed(m_tgtAccess);
    return 0;
}

int TDeployManager::readWFPersistedValues(const RWTValOrderedVector<uint32_t>& folderIds) {
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    trace("readWFPersistedValues");
    RWTPtrOrderedVector<wrkflwVarValue_t> values(64);
    // Frees the records here on failure, since ownership passes on only in keepNewValues.
    if (m_tgtAccess->fetchWfPersistedValues(folderIds, values) != 0) {
        values.clearAndDestroy();
        return accessFailed(m_tgtAccess);
    }
    keepNewValues(values, m_wfVarValues);
    return 0;
}

int TDeployManager::readServerNetworkValuesInTasks(const RWTValOrderedVector<uint32_t>& folderIds) {
    if (!QVASSERT(m_tgtAccess != nullptr)) return -1;
    trace("readServerNetworkValuesInTasks");
    // A second read would replace lists that finishing may already rely on: the first stay.
    if (!QVASSERT(m_wfSrvNetValues == nullptr && m_taskInstSrvNetValues == nullptr)) return -1;
    // Both lists are set before the fetch and stay set when it fails, so a second call is refused
    // either way.
    m_wfSrvNetValues = new RWTPtrSortedVector<wkflwSrvNetValue_t>(64);
    m_taskInstSrvNetValues = new RWTPtrSortedVector<taskInstSrvNetValue_t>(64);
    if (m_tgtAccess->fetchServerNetworkValues(folderIds, *m_wfSrvNetValues, *m_taskInstSrvNetValues) != 0)
        return accessFailed(m_tgtAccess);
    return 0;
}

// ---- deployment records ----

int TDeployManager::updateDeployInfo(const RWTValOrderedVector<uint32_t>& targetFolderIds) {
    if (!QVASSERT(!m_startTime.isEmpty() && m_tgtAccess != nullptr)) return -1;
    trace("updateDeployInfo");
    const QvUString identity = m_srcRepository ? m_srcRepository->getConnectInfo2() : QvUString();
    if (m_tgtAccess->recordDeployInfo(m_subjectInfos, targetFolderIds, identity, m_startTime, m_startTimeUtc,
                                      m_deployRunId) != 0)
        return accessFailed(m_tgtAccess);
    return 0;
}

int TDeployManager::getDeployedTime(uint32_t folderId, const QvUString& name, const QvUString& otherName,
                                    int global, QvUString& text, unsigned* value) {
    trace("getDeployedTime");
    TDeployTableAccess* access = global ? m_tgtGlobalAccess : m_tgtAccess;
    if (access == nullptr) {
        // No global access simply means there is nothing to find: the answer is success and text
        // and value are left alone. A missing local access, in contrast, is an error.
        if (global) return 0;
        QVASSERT(access != nullptr);
        return -1;
    }
    unsigned fetched = 0;
    if (access->fetchDeployedTime(folderId, name, otherName, text, fetched) != 0) return accessFailed(access);
    // value is optional and is written only after a successful fetch.
    if (value != nullptr) *value = fetched;
    return 0;
}

// ---- before and after the tables ----

int TDeployManager::preDeployProcessing(uint32_t) {
    return readAllIDMaps() != 0 ? -1 : 0;
}

// Prepares the replacement of an existing folder: reads the id maps, then the values to be
// retained, and deletes the old folder last, since the values could no longer be read after that.
// Uses the first folder entry only. Without a replacement it does nothing.
int TDeployManager::preReplaceFolderProcessing(uint32_t) {
    if (!m_isReplaceFolder) return 0;
    if (!QVASSERT(!m_subjectInfos.isEmpty() && m_subjectInfos[0] != nullptr &&
                  m_subjectInfos[0]->replaceId != 0))
        return -1;
    subjectInfo_t* folder = m_subjectInfos[0];
    const uint32_t replacedId = folder->replaceId;
    // A compare that was made for the folder supplies the id maps; otherwise they are read for the
    // folder being replaced.
    if (folder->compareManager != nullptr) {
        if (readIDMapsFromCompare(folder, 1) != 0) return -1;
    } else if (readIDMaps(folder, replacedId, 0, 0, 1) != 0)
        return -1;
    RWTValOrderedVector<uint32_t> folderIds(1);
    folderIds.append(replacedId);
    if (m_retainGeneratedVal && readSeqCurrentValues(folderIds) != 0) return -1;
    if (m_retainMapVarPerVals) {
        // The instances were collected in the source; the target knows them by their new ids.
        RWTValOrderedVector<uint32_t> mapped(m_mapPersistedValues.entries() + 1);
        for (uint32_t oldId : m_mapPersistedValues) {
            const uint32_t newId = findNewId(kKeptTaskInstSeq, oldId, nullptr);
            // An id without a counterpart in the target has no old value to retain and is left
            // out.
            if (newId != 0) mapped.append(newId);
        }
        m_mapPersistedValues = mapped;
        if (!m_mapPersistedValues.isEmpty() && readMapVarPersistedValues() != 0) return -1;
    }
    if (m_retainWfVarPerVals && readWFPersistedValues(folderIds) != 0) return -1;
    if (m_retainServerNetVals && readServerNetworkValuesInTasks(folderIds) != 0) return -1;
    // The last step on purpose: everything above still reads from the folder that goes away here.
    if (deleteFolder(replacedId, folder->replaceName) != 0) {
        m_appErrMsg = catalogueText(12124);
        return -1;
    }
    return 0;
}

int TDeployManager::deleteFolder(uint32_t folderId, const QvUString& name) {
    // Refuses outside a replacement, so that a wrong call cannot delete a folder of the target.
    if (!QVASSERT(m_isReplaceFolder && m_tgtAccess != nullptr && m_tgtAccess->getRepository() != nullptr))
        return -1;
    // The option is passed inverted: with m_replaceDeleteOption set the argument is 0, otherwise
    // 1. Only when the repository has removed the content are the folder's own rows deleted below.
    if (m_tgtAccess->getRepository()->deleteFolderContent(folderId, name, m_replaceDeleteOption ? 0 : 1, 0) !=
        0)
        return -1;
    trace("deleteFolder");
    if (m_tgtAccess->deleteFolderRows(folderId) != 0) return accessFailed(m_tgtAccess);
    return 0;
}

// Writes the records of a finished copy. A group has its own path; for a folder the id maps are
// saved under the new folder id, and then the deployment is recorded. A cancellation is still
// honoured after either step, as copyObject then undoes the records together with the rows.
int TDeployManager::postDeployProcessing(int objectType, uint32_t objectId) {
    if (!QVASSERT((objectType == 1 || objectType == 20) && m_tgtAccess != nullptr)) return -1;
    if (objectType == 20) return postDeployGroupRun(objectId);
    uint32_t newFolderId = 0;
    if (findNewId(1, objectId, newFolderId) != 0) return -1;
    if (saveIDMaps(newFolderId) != 0) return -1;
    int rc = processedRow(11);
    if (rc == -2) return -2;
    RWTValOrderedVector<uint32_t> folderIds(1);
    folderIds.append(newFolderId);
    if (updateDeployInfo(folderIds) != 0) return -1;
    rc = processedRow(11);
    return rc == -2 ? -2 : 0;
}

namespace {

// Marks of an id record that decide how processGrpRefs lists a member. An object with this one was
// created only because a shortcut needed it, so it does not count as a deployed member.
constexpr uint32_t kRefCreatedForShortcut = 0x1000;
// Raises the recorded version number by one: a record at version 3 gives 4. Together with
// kRefDeletedInTarget it takes the member out of the deployed ones.
constexpr uint32_t kRefMarkedDeleted = 0x80;
constexpr uint32_t kRefDeletedInTarget = 0x100;
// Taken off a record once its member has been listed with its new ids.
constexpr uint32_t kRefUnsettled = 0x1;

// The target's version entry of a shortcut (folder, type, id), or null.
depGrpObjVerInfo* targetShortcutVersion(const RWTPtrSortedVector<depGrpShrtObjInfo>& lists, uint32_t folderId,
                                        uint32_t objectType, uint32_t objectId) {
    // Searched in two steps, first the list for folder and type, then the version of the id within
    // it. Both searches need the vectors to be in the order of the elements' own operator<.
    depGrpShrtObjInfo probe(folderId, objectType);
    auto list =
        std::lower_bound(lists.begin(), lists.end(), &probe,
                         [](const depGrpShrtObjInfo* a, const depGrpShrtObjInfo* b) { return *a < *b; });
    // lower_bound gives the first entry that is not smaller, which may be a different one, hence
    // the test for equality here and again below.
    if (list == lists.end() || !(**list == probe)) return nullptr;
    depGrpObjVerInfo key(folderId, objectId, 0, 0, 0);
    auto v = std::lower_bound((*list)->versions.begin(), (*list)->versions.end(), &key,
                              [](const depGrpObjVerInfo* a, const depGrpObjVerInfo* b) { return *a < *b; });
    return v != (*list)->versions.end() && **v == key ? *v : nullptr;
}

// The deleted-shortcut entry of (type, id) in folderId, or null.
depGrpDelObj* deletedShortcut(const RWTPtrSortedVector<depGrpDelObj>& list, uint32_t objectType,
                              uint32_t objectId, uint32_t folderId) {
    // Entries equal to the key can lie in different folders, so the search finds the first of them
    // and the loop walks the equal ones until the folder fits.
    depGrpDelObj key(objectId, 0, folderId, objectType, 1);
    auto it = std::lower_bound(list.begin(), list.end(), &key,
                               [](const depGrpDelObj* a, const depGrpDelObj* b) { return *a < *b; });
    for (; it != list.end() && **it == key; ++it)
        if ((*it)->folderId == folderId) return *it;
    return nullptr;
}

}  // namespace

// Builds the target's side of a run: for each member a copy with new object id, folder and
// version, or a placeholder, so that entry n of out belongs to member n. It also updates the id
// records and deleted-shortcut entries on the way. A failure leaves out partly filled.
int TDeployManager::processGrpRefs(const RWTPtrOrderedVector<TRepVersionProps>* members,
                                   RWTPtrOrderedVector<TRepVersionProps>& out) {
    if (members == nullptr) return 0;
    // Hosts walk both lists side by side: a member that is not deployed keeps its place with an
    // entry of object id 0 rather than a null one.
    auto notDeployed = [&out] { out.append(new TRepVersionProps); };
    for (TRepVersionProps* member : *members) {
        if (!QVASSERT(member != nullptr)) {
            notDeployed();
            continue;
        }
        const uint32_t type = member->getObjectType();
        const int seqType = getSeqTypeFromObjType(type);
        sequenceIdInfo_t* record = nullptr;
        // record is filled along with the id and stays null when the type has no sequence. That is
        // why the next test looks at it before reading its flags.
        const uint32_t newId = seqType != 0 ? findNewId(seqType, member->getObjectId(), &record) : 0;
        if (record == nullptr || newId == 0 || (record->idFlags & kRefCreatedForShortcut)) {
            notDeployed();
            continue;
        }
        // A deployed member's folder was deployed with it; the source's host listing the member in
        // a folder the group does not deploy would leave the run's records naming no folder.
        const uint32_t newFolder = findNewId(kDepmgrCopySubjSeq, member->getSubjectId(), nullptr);
        // A new id for the object without one for its folder is an inconsistency, not a member
        // left out, so the run stops instead of adding a placeholder.
        if (newFolder == 0) {
            m_appErrNo = 220;
            m_appErrMsg = QvUString::format(qvGetMsg(22685).c_str(), member->getObjectName().c_str(),
                                            member->getObjectId(), member->getSubjectId());
            return -1;
        }
        const bool shortcut = member->isShortcut() != 0;
        if (shortcut) {
            // A shortcut that is on the deleted list gets its new ids noted there even if it goes
            // on to be listed as deployed.
            if (depGrpDelObj* deleted = deletedShortcut(m_dgrpDelShortcuts, type, member->getObjectId(),
                                                        member->getSubjectId())) {
                deleted->newObjectId = newId;
                deleted->newFolderId = newFolder;
                const depGrpObjVerInfo* version =
                    targetShortcutVersion(m_dgrpShortcutLists, newFolder, type, newId);
                // Only a version entry with a status above 8 counts as deleted in the target; with
                // no entry, or a status up to 8, the shortcut is listed as usual.
                if (version != nullptr && version->versionStatus > 8) {
                    deleted->isDeletedInTarget = 1;
                    notDeployed();
                    continue;
                }
            }
        } else if ((record->idFlags & kRefMarkedDeleted) && (record->idFlags & kRefDeletedInTarget)) {
            notDeployed();
            continue;
        }
        // A deep copy, because the member itself must keep the source's ids: both lists are handed
        // on together later. The copy belongs to out once appended.
        TRepVersionProps* copy = member->createDeepCopy();
        copy->setObjectId(newId);
        copy->setSubjectId(newFolder);
        if (shortcut)
            copy->setVersionNumber(getNewShrtCutVerNum(static_cast<int>(type), newFolder, newId));
        else
            copy->setVersionNumber(record->versionNumber + ((record->idFlags & kRefMarkedDeleted) ? 1 : 0));
        record->idFlags &= ~kRefUnsettled;
        // An ordinary object writes its new folder in any case, while a shortcut does so only when
        // nothing is there yet, so it does not displace a folder noted earlier.
        if (!shortcut || record->unarchivedValue == 0)
            record->unarchivedValue = static_cast<int32_t>(newFolder);
        // Without an entry for the folder the copy keeps the folder name of the source; that alone
        // does not end the run.
        const existingSubjectInfo_t* target = findExistingInfo(m_targetLocalSubjects, newFolder);
        if (QVASSERT(target != nullptr)) copy->setSubjectName(target->name);
        out.append(copy);
    }
    return 0;
}

// Applies a label to the given versions in one repository and reports what it could not label.
// Both sides of a run use it with their own texts. Returns 0 when there are only warnings, and -1
// at the first real failure.
int TDeployManager::applyGroupLabel(TRepositoryBase* repository, unsigned labelId, int reportMsg,
                                    const QvUString& comment, RWTPtrOrderedVector<TRepVersionProps>& versions,
                                    int option, const QvUChar* warnPrefix, int failMsg) {
    if (!QVASSERT(repository != nullptr)) return -1;
    auto fromRepository = [this, repository] {
        m_appErrNo = repository->getAppErrNo();
        m_appErrMsg = repository->getAppErrorStr();
        return -1;
    };
    TRepLabel* fetched = nullptr;
    const int fetchRc = repository->fetchLabel(labelId, fetched);
    // Takes the label over before the answer is tested, so it is freed even if the fetch reports a
    // failure.
    std::unique_ptr<TRepLabel> label(fetched);
    if (fetchRc != 0 || label == nullptr) return fromRepository();
    reportInfo(QvUString::format(qvGetMsg(reportMsg).c_str(), label->getObjectName().c_str()).c_str(), 1);
    // An empty list, the 1 being its starting size: what is labelled is given by versions alone.
    RWTValOrderedVector<unsigned> noIds(1);
    RWTPtrOrderedVector<TRepApplyStatus>* statuses = nullptr;
    const int applyRc =
        repository->applyLabel(label.get(), comment.c_str(), versions, noIds, statuses, option ? 1u : 0u);
    // Holds the pointer by reference and frees the statuses and then their list on each way out
    // from here, including the early returns.
    struct Owned {
        RWTPtrOrderedVector<TRepApplyStatus>*& list;
        ~Owned() {
            if (list) list->clearAndDestroy();
            delete list;
            list = nullptr;
        }
    } owned{statuses};
    if (applyRc != 0) return fromRepository();
    if (statuses == nullptr || statuses->isEmpty()) return 0;
    // Status messages do not travel with the statuses: they are composed here, on either side.
    label->composeApplyLabelFailureStatus(repository, statuses);
    for (const TRepApplyStatus* status : *statuses) {
        if (!QVASSERT(status != nullptr)) continue;
        // Kind 4 is a warning: it is written to the log and the rest is still looked at. Any other
        // kind ends the method at once, so later statuses are not reported.
        if (status->getStatusKind() == 4) {
            reportInfo((QvUString(warnPrefix) + status->getStatusMessage()).c_str(), 1);
            continue;
        }
        // The caller gets the general message, while the particular reason goes to the log on the
        // next line.
        m_appErrMsg = qvGetMsg(failMsg);
        reportInfo((QvUString(u"ERR-RGBError: ") + status->getStatusMessage()).c_str(), 1);
        m_appErrNo = 220;
        return -1;
    }
    return 0;
}

// Does the target's part of a group run in a fixed order: reference list, label, run id, history,
// id maps, deployment records. All of it happens inside the target's bracket. The source's part is
// only noted here, by setting the group id at the very end, and is carried out by
// applySourceGroupRun.
int TDeployManager::postDeployGroupRun(uint32_t groupId) {
    if (!QVASSERT(m_srcAccess != nullptr && m_dgrpVersions != nullptr && m_srcRepository != nullptr &&
                  m_tgtRepository != nullptr))
        return -1;
    RWTPtrOrderedVector<TRepVersionProps>& members = *m_dgrpVersions;
    // Drops the list and the pending group of an earlier run, so that a failure below cannot leave
    // the source with an old run to record.
    destroyRefs();
    // Kept in a member rather than locally, because applySourceGroupRun needs it after this method
    // has returned and the bracket is closed.
    m_sourceRunTargetRefs = new RWTPtrOrderedVector<TRepVersionProps>(members.entries() + 1);
    RWTPtrOrderedVector<TRepVersionProps>& targetRefs = *m_sourceRunTargetRefs;

    if (processGrpRefs(&members, targetRefs) != 0) return -1;
    const QvUString comment = QvUString::format(qvGetMsg(22611).c_str(), m_startTime.c_str());
    // A label id of 0 means that no label was asked for. The copies in targetRefs are used, since
    // the label goes onto the versions of the target.
    if (m_tgtLabelId != 0 && applyGroupLabel(m_tgtRepository, m_tgtLabelId, 22631, comment, targetRefs,
                                             m_tgtMoveLabel, u"ERR-WARNWarning: ", 22628) != 0)
        return -1;
    if (processedRow(6) == -2) return -2;
    reportInfo(qvGetMsg(22632).c_str(), 1);
    if (processedRow(4) == -2) return -2;
    // A run id that was never drawn would file this run's records under another run's.
    unsigned runId = 0;
    if (m_tgtRepository->getNextSequence("DEPRUNSEQ", &runId, 1) != 0) {
        m_appErrNo = m_tgtRepository->getAppErrNo();
        m_appErrMsg = m_tgtRepository->getAppErrorStr();
        return -1;
    }
    // Set only after the number was drawn; the history, the id maps and the deployment records
    // below are all filed under it.
    m_deployRunId = runId;
    // members and targetRefs must still run side by side here, entry by entry, which is why
    // processGrpRefs fills the gaps with placeholders.
    if (m_tgtAccess->recordGroupDeployment(groupId, m_subjectName, m_startTime, m_srcRepository->getRepName(),
                                           m_srcRepository->getConnectInfo2(), members, targetRefs,
                                           m_deployRunId, 1) != 0)
        return accessFailed(m_tgtAccess);
    if (m_tgtAccess->recordGroupRunObjects(m_deployRunId, members, targetRefs) != 0)
        return accessFailed(m_tgtAccess);
    if (processedRow(2) == -2) return -2;
    if (m_tgtAccess->saveRunIdMaps(m_seqIdPools, m_deployRunId) != 0) return accessFailed(m_tgtAccess);
    // The folder ids follow the order of m_subjectInfos, which updateDeployInfo hands over
    // together with them.
    RWTValOrderedVector<uint32_t> targetFolders(m_subjectInfos.entries() + 1);
    for (const subjectInfo_t* folder : m_subjectInfos)
        if (QVASSERT(folder != nullptr)) targetFolders.append(folder->matchId);
    if (updateDeployInfo(targetFolders) != 0) return -1;
    // The source's label, history and group change only once the target has kept the run: a later
    // failure rolls the target back, and the source must then still read as not deployed.
    m_sourceRunGroup = groupId;
    return 0;
}

// May be called when there is no list, and again after it has run. The pending group goes with the
// list, since applySourceGroupRun cannot work without it.
void TDeployManager::destroyRefs() {
    if (m_sourceRunTargetRefs != nullptr) m_sourceRunTargetRefs->clearAndDestroy();
    delete m_sourceRunTargetRefs;
    m_sourceRunTargetRefs = nullptr;
    m_sourceRunGroup = 0;
}

// Does the source's part of a group run once the target has kept it: label, history and, where
// asked for, clearing the group. It works outside the target's bracket, so a failure here undoes
// nothing in the target and ends up as a warning in copyObject.
int TDeployManager::applySourceGroupRun() {
    const uint32_t groupId = m_sourceRunGroup;
    // Cleared before the work starts, so that one run is recorded on the source at most once, even
    // if a step below fails.
    m_sourceRunGroup = 0;
    // 0 is the normal case for a folder deployment, which has no group to record.
    if (groupId == 0) return 0;
    if (!QVASSERT(m_srcAccess != nullptr && m_dgrpVersions != nullptr && m_sourceRunTargetRefs != nullptr &&
                  m_srcRepository != nullptr && m_tgtRepository != nullptr))
        return -1;
    RWTPtrOrderedVector<TRepVersionProps>& members = *m_dgrpVersions;
    // m_startTime is still the time of the copy, so both sides get the same comment. copyObject
    // reads the clock again only after this.
    const QvUString comment = QvUString::format(qvGetMsg(22611).c_str(), m_startTime.c_str());
    if (m_srcLabelId != 0 && applyGroupLabel(m_srcRepository, m_srcLabelId, 22630, comment, members,
                                             m_srcMoveLabel, u"ERR-WARNWarning:", 22627) != 0)
        return -1;
    // The counterpart of the target's record: it names the target as the other repository and
    // passes the run id 0, as the number was drawn in the target.
    if (m_srcAccess->recordGroupDeployment(groupId, m_subjectName, m_startTime, m_tgtRepository->getRepName(),
                                           m_tgtRepository->getConnectInfo2(), members,
                                           *m_sourceRunTargetRefs, 0, 2) != 0)
        return accessFailed(m_srcAccess);
    // Comes last, so that the group is cleared only after its members have been labelled and
    // entered in the history.
    if (m_clearSrcDepGrp || m_dgrpClearForced) {
        reportInfo(qvGetMsg(22633).c_str(), 1);
        if (m_srcRepository->postDeployGroup(groupId, 0, 0, 0, 0) != 0) {
            m_appErrNo = m_srcRepository->getAppErrNo();
            m_appErrMsg = m_srcRepository->getAppErrorStr();
            return -1;
        }
    }
    return 0;
}
