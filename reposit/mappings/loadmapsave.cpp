// Writing a mapping or mapplet to the repository, updating and deleting it, what a save does
// around the host's write (ERP program information, the metadata-exchange lists, ids, status),
// and the SQL texts the host runs to check locks on a mapping and to read its last-saved state.

#include <cstdint>
#include <string>

#include "reposit/cache/cachemgr.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/maprecs.h"
#include "reposit/mappings/tmapvar.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/comparedates.h"
#include "reposit/platform/utils/qvdate.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/qvsleep.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/lockquery.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/transformations/twidget.h"

namespace {

// A save validates first, then makes one host call, either for the shortcut record the mapping is
// reached through or for the mapping itself. Its return value reports that call, or -1 when there
// is no repository; once the mapping is written, later failures reach only the log. The program
// information follows the write, and after it, for a valid mapping, the two exchange lists.
// m_lastSaved is copied before the write and handed to updateProgramInfo, which measures the
// programs' install times against it. The query functions only build text and run nothing.
constexpr const char* kLoadmapsaveMappingSequence = "LDCFGSEQ";
// Last-saved and generation times are written this way.
constexpr const QvUChar* kLoadmapsaveSavedTimeFormat = u"mm/dd/yyyy hh24:mi:ss";

// Catalogue numbers of one save operation: done, failed.
struct LoadmapsaveSaveMessages {
    int ok;
    int fail;
};
// The insert, delete and update pairs, for shortcuts and mappings alike, go through logResult,
// which formats them with the type first and the name second. A catalogue text used here has to
// take its arguments in that order.
constexpr LoadmapsaveSaveMessages kLoadmapsaveShortcutInsert{22230, 22231};
constexpr LoadmapsaveSaveMessages kLoadmapsaveShortcutDelete{22232, 22233};
constexpr LoadmapsaveSaveMessages kLoadmapsaveShortcutUpdate{22234, 22235};
constexpr LoadmapsaveSaveMessages kMappingInsert{22236, 22237};
constexpr LoadmapsaveSaveMessages kMappingDelete{22238, 22239};
constexpr LoadmapsaveSaveMessages kMappingUpdate{22240, 22241};
// Formatted with the mapping name alone, like the exchange list messages below, so these numbers
// cannot be passed to logResult, which supplies the type first.
constexpr LoadmapsaveSaveMessages kProgramInfoSaved{22228, 22229};
constexpr int kSavingMetaExchange = 22242;
// The two metadata-exchange lists after an insert and after an update.
struct ListMessages {
    LoadmapsaveSaveMessages first;
    LoadmapsaveSaveMessages second;
};
constexpr ListMessages kInsertLists{{22243, 22244}, {22245, 22246}};
constexpr ListMessages kUpdateLists{{22247, 22248}, {22249, 22250}};

// Each entry is a stretch of SQL and the value that follows it, so the texts must keep their
// trailing and leading blanks. Seven SELECTs are joined by UNION and must all give the same eight
// columns in the same order. The first two find locks on the mapping or shortcut row. The next two
// give that row with 0, 0 and '' in the lock columns, so its saved time comes back even when
// nobody holds a lock. The last three look for locks on the OPB_SCHEMA row, the OPB_SUBJECT row
// and the repository.
const LockPiece kLoadmapsaveLockQuery[] = {
    {u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.MAPPING_ID, B.LAST_SAVED,  "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_MAPPING B, OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID   = B.MAPPING_ID   AND  B.MAPPING_ID = ",
     LockValue::ObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", LockValue::ObjectType},
    {u" AND  B.SUBJECT_ID = ", LockValue::SubjectId},
    {u" AND B.VERSION_ID = ", LockValue::VersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND A.VERSION_ID = B.VERSION_ID  UNION  SELECT "
     u"A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = ",
     LockValue::ObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", LockValue::ObjectType},
    {u" AND  B.SUBJECT_ID = ", LockValue::SubjectId},
    {u" AND B.VERSION_ID =  ", LockValue::VersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', "
     u"B.MAPPING_ID, B.LAST_SAVED, ",
     LockValue::ObjectType},
    {u" ,'', 0 FROM  OPB_MAPPING B  WHERE  B.MAPPING_ID = ", LockValue::ObjectId},
    {u" AND  B.SUBJECT_ID = ", LockValue::SubjectId},
    {u" AND B.VERSION_ID = ", LockValue::VersionId},
    {u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, ", LockValue::ObjectType},
    {u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID = ", LockValue::ObjectId},
    {u" AND  B.OBJECT_TYPE = 21  AND  B.SUBJECT_ID = ", LockValue::SubjectId},
    {u" AND B.VERSION_ID = ", LockValue::VersionId},
    {u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID   = B.VERSIONID   AND  A.OBJECT_TYPE_ID = ",
     LockValue::FolderVersion},
    {u" AND  B.SUBJ_ID =  ", LockValue::SubjectId},
    {u" AND B.VERSIONID =  ", LockValue::VersionId},
    {u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, "
     u"A.PROC_ID  FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  "
     u"B.SUBJ_ID = ",
     LockValue::SubjectId},
    {u" AND  A.OBJECT_TYPE_ID =  ", LockValue::Folder},
    {u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
     u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID = ",
     LockValue::RepositId},
    {u" AND  A.OBJECT_TYPE_ID =  ", LockValue::Repository},
};

// The six %d are object, subject and user, once for each half of the UNION. A row with IS_VISIBLE
// 2 matches only for the user who has it checked out, and ORDER BY 2 DESC puts it ahead of the row
// with 1, so a reader taking the first row gets that user's own copy. Shortcuts supply a constant
// 0 for the third column to keep the halves alike.
constexpr const QvUChar* kLoadmapsaveLastSavedQuery =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE, B.IS_INVALIDATED FROM  OPB_MAPPING B WHERE B.MAPPING_ID = %d "
    u"AND B.SUBJECT_ID = %d AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) "
    u"UNION SELECT B.CREATION_TIME, B.IS_VISIBLE, 0 FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = %d  AND "
    u"B.OBJECT_TYPE = 21 AND B.SUBJECT_ID = %d AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND "
    u"B.CHECKOUT_USER_ID = %d)) ORDER BY 2 DESC ";

// A null log is allowed throughout the saves and simply drops the line.
void loadmapsaveLogLine(zostream* log, const QvUString& text) {
    if (log != nullptr) *log << text << endl;
}

void logResult(zostream* log, const LoadmapsaveSaveMessages& messages, int result, const QvUString& type,
               const QvUString& name) {
    // Tested here as well as in loadmapsaveLogLine so that no message is fetched or formatted when
    // there is no log.
    if (log != nullptr)
        loadmapsaveLogLine(log, QvUString::format(qvGetMsg(result == 0 ? messages.ok : messages.fail).c_str(),
                                                  type.c_str(), name.c_str()));
}

}  // namespace

// ---- saves ----

namespace {

// The shortcut record carries the mapping's name and comments for the host's call only.
template <class Call>
[[nodiscard]] int saveThroughShortcut(TRepShortCut* shortcut, const QvUString& name,
                                      const QvUString& comments, Call call) {
    // Copies, not references: the next two lines overwrite the fields, and the old texts must
    // survive until the host call is over.
    const QvUString ownName = shortcut->m_name, ownComments = shortcut->m_comments;
    shortcut->m_name = name;
    shortcut->m_comments = comments;
    const int result = call(shortcut);
    // The record's own texts come back whether the call succeeded or failed, so the caller's
    // shortcut looks untouched either way.
    shortcut->m_name = ownName;
    shortcut->m_comments = ownComments;
    return result;
}

// A mapping reached through a shortcut saves only the shortcut record, under the mapping's texts.
[[nodiscard]] int saveShortcutRecord(TRepShortCut* shortcut, const QvUString& name, const QvUString& comments,
                                     bool insert, zostream* log, const QvUString& type) {
    // The shortcut's own repository is used, not the mapping's m_repository, which the callers
    // have not checked at this point.
    TRepositoryBase* repository = shortcut->getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    const int result = saveThroughShortcut(shortcut, name, comments, [&](TRepShortCut* record) {
        return insert ? repository->insertShortCut(record, 0, 0) : repository->updateShortCut(record, 0, 0);
    });
    logResult(log, insert ? kLoadmapsaveShortcutInsert : kLoadmapsaveShortcutUpdate, result, type, name);
    return result;
}

}  // namespace

// Returns 0 as soon as the mapping itself is stored. A failure in the program information ends the
// work early but still returns 0, because the mapping is already in the repository; callers learn
// of it from the log only.
int TLoaderMapping::insertRep(zostream* log) {
    // The save goes on whatever the check finds: its findings are in the log.
    (void)validateMapping(log, 1);
    // Taken before the host call, so that updateProgramInfo compares against the time the mapping
    // carried on entry, whatever the write does to m_lastSaved.
    QvUString generationTime = m_lastSaved;
    const QvUString type = getType(0);
    // A shortcut ends the save here: neither program information nor exchange lists are written
    // for it.
    if (m_shortcut != nullptr) return saveShortcutRecord(m_shortcut, m_name, m_description, true, log, type);
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->insertMapping(this, 0);
    logResult(log, kMappingInsert, result, type, m_name);
    if (result != 0) return result;
    if (updateProgramInfo(generationTime, log) != 0) return 0;
    // Exchange lists are built only from a valid mapping; an invalid one is stored without them,
    // and that counts as success.
    if (!isValid()) return 0;
    saveMetaExchangeLists(log, kInsertLists.first.ok, kInsertLists.first.fail, kInsertLists.second.ok,
                          kInsertLists.second.fail);
    return 0;
}

// Follows the same course as insertRep, except that program information is written only when
// m_programInfoPending is set.
int TLoaderMapping::updateRep(zostream* log) {
    (void)validateMapping(log, 1);
    QvUString generationTime = m_lastSaved;
    const QvUString type = getType(0);
    if (m_shortcut != nullptr) return saveShortcutRecord(m_shortcut, m_name, m_description, false, log, type);
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // Has to run before updateMapping, so the programs of an older version are gone by the time of
    // the write. The pending flag is passed as keep: programs waiting to be stamped below must not
    // be destroyed here.
    doClearProgramInfoBeforeUpdate(m_programInfoPending);
    const int result = m_repository->updateMapping(this, 1);
    logResult(log, kMappingUpdate, result, type, m_name);
    if (result != 0) return result;
    // updateProgramInfo reads m_programInfoPending itself to choose the times it writes, so the
    // flag may be cleared only after that call.
    if (m_programInfoPending != 0) {
        const int stamped = updateProgramInfo(generationTime, log);
        // The pending stamp is spent whatever became of it.
        m_programInfoPending = 0;
        if (stamped != 0) return 0;
    }
    if (!isValid()) return 0;
    QVASSERT(!isMapplet());
    saveMetaExchangeLists(log, kUpdateLists.first.ok, kUpdateLists.first.fail, kUpdateLists.second.ok,
                          kUpdateLists.second.fail);
    return 0;
}

// Needs a non-null m_repository, which both callers check first. The two lists are independent:
// when the first cannot be stored, the second is still tried, and each gets its own log line. The
// message numbers are parameters because insert and update report differently.
void TLoaderMapping::saveMetaExchangeLists(zostream* log, int firstOk, int firstFail, int secondOk,
                                           int secondFail) {
    // A result of 0 skips both host calls, but the working arrays and fields are still cleared so
    // that nothing is left over for the next save.
    if (parseYg() == 0) {
        clearAndDestroyYgArrays();
        cleanUpAllYgFields();
        return;
    }
    loadmapsaveLogLine(log, QvUString::format(qvGetMsg(kSavingMetaExchange).c_str(), m_name.c_str()));
    // A list that cannot be stored costs the exchange data, not the save.
    const int first = m_repository->saveYgExprList(this) == 0 ? firstOk : firstFail;
    loadmapsaveLogLine(log, QvUString::format(qvGetMsg(first).c_str(), m_name.c_str()));
    const int second = m_repository->saveYgExprList2(this) == 0 ? secondOk : secondFail;
    loadmapsaveLogLine(log, QvUString::format(qvGetMsg(second).c_str(), m_name.c_str()));
    clearAndDestroyYgArrays();
    cleanUpAllYgFields();
    cleanUpAnalyzeDependencies();
}

int TLoaderMapping::validateAndInsert(zostream* log) {
    // insertRep does the validation itself, so checking here too would log each finding twice. The
    // result is that of the insert; validation findings do not change it.
    return insertRep(log);
}

// The base class step runs first and its result is ignored, so the value returned is the host's.
// Through a shortcut only the shortcut record is deleted and the mapping it points to stays.
int TLoaderMapping::deleteRep(zostream* log) {
    (void)TRepositObject::deleteRep(log);
    const QvUString type = getType(0);
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        if (!QVASSERT(repository != nullptr)) return -1;
        const int result = repository->deleteShortCut(m_shortcut, 0);
        logResult(log, kLoadmapsaveShortcutDelete, result, type, m_name);
        return result;
    }
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const int result = m_repository->deleteMapping(this, 0);
    logResult(log, kMappingDelete, result, type, m_name);
    return result;
}

// ---- instance names ----

namespace {

// The non-reusable transformation whose name an instance shares, or null.
TRepWidget* ownDefinition(const TWidgetInstance* instance) {
    // An empty agreed name means there is no common starting point to tell which side was renamed,
    // so such an instance is left out of the reconciliation.
    if (instance == nullptr || instance->isDeleted() || instance->getAgreedName().isEmpty()) return nullptr;
    auto* definition = dynamic_cast<TRepWidget*>(instance->getWidget());
    // Reusable transformations are excluded because their name is not tied to one instance. The
    // cast also gives null for a missing widget or one of another kind, which takes the same way
    // out.
    return definition != nullptr && !definition->isDeleted() && !definition->isReusable() ? definition
                                                                                          : nullptr;
}

}  // namespace

// Reconciles two names against the last one both sides shared. With agreed name A, an instance now
// called B and a definition still called A, the definition becomes B; with the instance at A and
// the definition at C, the instance becomes C. Either way the new name is then recorded as agreed.
// Returns -1 on a conflict, with the reason filled in if the caller passed one.
int TLoaderMapping::takeInstanceRenames(QvUString* reason) {
    // Every conflict is found before anything changes.
    for (const TWidgetInstance* instance : m_widgetInstances) {
        const TRepWidget* definition = ownDefinition(instance);
        if (definition == nullptr) continue;
        const QvUString& agreed = instance->getAgreedName();
        const QvUString& name = instance->getInstanceName();
        // A conflict needs all three names to differ. If both sides moved from A to the same B,
        // the last test fails and the rename is accepted.
        if (name != agreed && definition->getName() != agreed && name != definition->getName()) {
            if (reason != nullptr)
                *reason = QvUString::format(
                    u"the instance \"%s\" was renamed to \"%s\" and its transformation to \"%s\"",
                    agreed.c_str(), name.c_str(), definition->getName().c_str());
            return -1;
        }
    }
    for (TWidgetInstance* instance : m_widgetInstances) {
        TRepWidget* definition = ownDefinition(instance);
        if (definition == nullptr) continue;
        if (instance->getInstanceName() != instance->getAgreedName()) {
            // Skipped when the definition already has the new name, so it is not marked modified
            // for nothing.
            if (definition->getName() != instance->getInstanceName()) {
                definition->setName(instance->getInstanceName());
                definition->setModified(1);
            }
        } else if (definition->getName() != instance->getInstanceName()) {
            instance->setInstanceName(definition->getName());
        }
        // Must come last: the branches above need the old agreed name to see which side changed.
        instance->setAgreedName(instance->getInstanceName());
    }
    return 0;
}

// ---- ids and status ----

int TLoaderMapping::assignIds(TCacheManager* cacheManager) {
    // An id already present is kept, so calling this again draws no second number. On a failed
    // draw the id stays 0 and -1 is returned before version or shortcut are touched, which lets
    // the caller simply try again.
    if (m_objectId == 0) {
        uint32_t id = 0;
        if (drawSequence(cacheManager, m_repository, kLoadmapsaveMappingSequence, 1, id) != 0) {
            m_objectId = 0;
            return -1;
        }
        m_objectId = id;
        // Not marked new, it would look fetched: the save refuses it.
        if (!isNew()) setUnstoredOwnId(1);
    }
    // Version 0 means none has been given yet, and numbering starts at 1. This precedes
    // fixVersionProps, so the properties are put in order with the final number in place.
    if (getVersionNumber(0) == 0) setVersionNumber(1, 0);
    fixVersionProps();
    QVASSERT(getVersionProps(0) != nullptr);
    if (m_shortcut != nullptr) (void)m_shortcut->assignIds(cacheManager);
    return 0;
}

// Passes the change on to what the mapping owns. Reusable definitions are left alone, since a
// change of this mapping's status says nothing about theirs, and deleted ones are skipped.
void TLoaderMapping::changeStatus() {
    TRepositObject::changeStatus();
    resetInvalidateSessions();
    setInvalidated(0);
    for (TRepTable* definition : m_usedObjects)
        if (definition != nullptr && !definition->isDeleted() && !definition->isReusable())
            definition->changeStatus();
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance != nullptr) instance->changeStatus();
    // The cast yields null for null entries and for objects that are not map variables, so no
    // separate test is needed.
    for (TRepositObject* object : m_variables)
        if (auto* variable = dynamic_cast<TMapVariable*>(object)) variable->m_state = 0;
}

// Unlike changeStatus, this also reaches definitions marked deleted; only null and reusable ones
// are passed over.
void TLoaderMapping::setParentLocked(int locked) {
    TRepositObject::setParentLocked(locked);
    for (TRepTable* definition : m_usedObjects)
        if (definition != nullptr && !definition->isReusable()) definition->setParentLocked(locked);
}

// ---- ERP program information ----

void TLoaderMapping::doClearProgramInfoBeforeUpdate(int keep) {
    QVASSERT(isModified());
    // A new version starts without the programs generated for the old one.
    if (!m_erpPrograms.isEmpty() && isNewVersion() && keep == 0) m_erpPrograms.clearAndDestroy();
}

// Sorts the programs into current and outdated, gives each its time and validity, then stores them
// all in one call. Say the mapping carried 10:00:00 on entry and now has m_lastSaved 10:20:00. A
// valid program installed at 10:05:00 is current and gets the new system time. One installed at
// 09:50:00 is marked invalid and, if a copy is pending, gets 10:19:59.
int TLoaderMapping::updateProgramInfo(QvUString& generationTime, zostream* log) {
    // Returning success here lets the save continue to the exchange lists and spares mappings
    // without programs the one second wait below.
    if (m_erpPrograms.isEmpty()) return 0;
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The stamp must come after the save's own time, which has a resolution of one second.
    QvSleep(1, kQvSleepSeconds);
    QvUString newTime;
    (void)m_repository->GetSystemDate(newTime);
    // The result of GetSystemDate is judged by the text it leaves: if that is empty, the mapping's
    // own saved time serves as the stamp.
    if (newTime.isEmpty()) newTime = m_lastSaved;

    // A pending copy marks what it could not regenerate as older than the mapping.
    QvUString beforeSave;
    QvDate saved;
    // The steps depend on each other and stop at the first failure: parse m_lastSaved, then take
    // one second off. If either fails, outdated programs keep the install time they had and are
    // only marked invalid.
    const bool haveBeforeSave = m_programInfoPending != 0 &&
                                saved.Set(m_lastSaved, kLoadmapsaveSavedTimeFormat) == 0 &&
                                saved.AddToPart(u"ss", -1) == 0;
    if (haveBeforeSave) saved.Get(beforeSave, kLoadmapsaveSavedTimeFormat);

    for (TRepositObject* object : m_erpPrograms) {
        auto* program = dynamic_cast<TERPProgramInfo*>(object);
        if (!QVASSERT(program != nullptr)) continue;
        int outcome = -1;
        // A program without an install time or already invalid is never current. With no
        // generation time to compare against, the other programs all count as current. Equal times
        // pass, and a comparison that fails makes the program outdated.
        const bool current =
            !program->m_installTime.isEmpty() && program->isValid() &&
            (generationTime.isEmpty() ||
             (CompareDates(program->m_installTime, generationTime, outcome) == 0 && outcome >= 0));
        if (current) {
            program->m_installTime = newTime;
            program->setValid(1);
            continue;
        }
        program->setValid(0);
        if (haveBeforeSave) program->m_installTime = beforeSave;
    }
    const int result = m_repository->saveProgramInfo(this);
    if (log != nullptr)
        loadmapsaveLogLine(
            log,
            QvUString::format(qvGetMsg(result == 0 ? kProgramInfoSaved.ok : kProgramInfoSaved.fail).c_str(),
                              m_name.c_str()));
    return result;
}

// ---- SQL texts ----

int TLoaderMapping::getLockValidateQuery(QvUString& query, int flag) {
    // Only numbers go into the text: the mapping id signed (a shortcut-range id reads negative,
    // as the host stores it), every other value unsigned.
    const QvUString objectId = lockSignedText(getObjectId());
    const QvUString objectType = lockUnsignedText(getObjectType());
    const QvUString subjectId = lockUnsignedText(getSubjectId(flag));
    const QvUString versionId = lockUnsignedText(getVersionId(flag));
    // Without a repository the text is still built, with 0 for the repository id, so the function
    // returns 0 in that case too.
    const QvUString repositId =
        lockUnsignedText(QVASSERT(m_repository != nullptr) ? m_repository->getRepositID() : 0u);
    LockValues values;
    values.set(LockValue::ObjectId, objectId);
    values.set(LockValue::ObjectType, objectType);
    values.set(LockValue::SubjectId, subjectId);
    values.set(LockValue::VersionId, versionId);
    values.set(LockValue::RepositId, repositId);
    query = assembleLockQuery(kLoadmapsaveLockQuery, values);
    return 0;
}

int TLoaderMapping::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    // The format uses %d, so the ids must be signed ints, and large ones turn negative just as in
    // the lock query: 2147483649 is written as -2147483647.
    const int objectId = static_cast<int32_t>(id.objectId), subjectId = static_cast<int32_t>(id.subjectId);
    const int user = static_cast<int32_t>(userId);
    query =
        QvUString::format(kLoadmapsaveLastSavedQuery, objectId, subjectId, user, objectId, subjectId, user);
    return 0;
}
