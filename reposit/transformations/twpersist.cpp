// Saving a transformation through the host's repository, and the two SQL texts with which the
// repository reads its locks and its last-saved time. The texts take numbers only.

#include <string>
#include <utility>
#include <memory>

#include "reposit/object/tobjattr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/lockquery.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/transformations/twidget.h"

namespace {

// Log lines of the saves: success and failure, without and with a shortcut record.
struct TwpersistSaveMessages {
    // The four numbers are filled by position, so their order here is the order in the braces
    // below: an insert that succeeds without a shortcut logs 12705, one that fails with a shortcut
    // logs 12614.
    int okPlain, failPlain, okShortcut, failShortcut;
};
constexpr TwpersistSaveMessages kTwpersistInsertMessages{12705, 12615, 12663, 12614};
constexpr TwpersistSaveMessages kTwpersistUpdateMessages{12706, 12619, 12664, 12618};
constexpr TwpersistSaveMessages kTwpersistDeleteMessages{12704, 12613, 12662, 12612};

// These two feed the choice of shortcut type in getLockValidateQuery. The last-saved text has 23
// written into it instead, so a change to kTypeWidget does not reach that query.
constexpr uint32_t kTwpersistTypeMapplet = 44;
constexpr uint32_t kTypeWidget = 23;

// A piece is a stretch of SQL and the value that follows it, so the order of the pieces is the
// order of the statement. Seven SELECTs are joined by UNION and must keep the same eight columns:
// lock type, locker, lock time, id, saved time, object type, host, process. The two that begin
// with 0, 0, '' read no lock table, which is how the saved time of an unlocked object still comes
// back.
const LockPiece kTwpersistLockQuery[] = {
    {u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.WIDGET_ID, B.LAST_SAVED, "
     u"A.OBJECT_TYPE_ID, "
     u"A.HOSTNAME, A.PROC_ID  FROM  OPB_WIDGET B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.WIDGET_ID   "
     u"AND  "
     u"B.WIDGET_ID = ",
     LockValue::ObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", LockValue::ObjectType},
    {u" AND  B.SUBJECT_ID = ", LockValue::SubjectId},
    {u" AND B.VERSION_ID =  ", LockValue::VersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, "
     u"A.PROC_ID  "
     u"FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = ",
     LockValue::ObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", LockValue::ObjectType},
    {u" AND  B.SUBJECT_ID = ", LockValue::SubjectId},
    {u" AND B.VERSION_ID =  ", LockValue::VersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', "
     u"B.WIDGET_ID, "
     u"B.LAST_SAVED, ",
     LockValue::ObjectType},
    {u" ,'', 0 FROM  OPB_WIDGET B  WHERE  B.WIDGET_ID = ", LockValue::ObjectId},
    {u" AND  B.SUBJECT_ID =  ", LockValue::SubjectId},
    {u" AND B.VERSION_ID = ", LockValue::VersionId},
    {u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, ", LockValue::ObjectType},
    {u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID =   ", LockValue::ObjectId},
    {u" AND  B.OBJECT_TYPE = ", LockValue::ShortcutType},
    {u" AND  B.SUBJECT_ID =  ", LockValue::SubjectId},
    {u" AND B.VERSION_ID =  ", LockValue::VersionId},
    {u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   "
     u"= "
     u"B.VERSIONID   AND  A.OBJECT_TYPE_ID = ",
     LockValue::FolderVersion},
    {u" AND  B.SUBJ_ID =  ", LockValue::SubjectId},
    {u" AND B.VERSIONID =  ", LockValue::VersionId},
    {u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID "
     u" FROM  "
     u"OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = ",
     LockValue::SubjectId},
    {u" AND  A.OBJECT_TYPE_ID =  ", LockValue::Folder},
    {u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
     u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID = ",
     LockValue::RepositId},
    {u" AND  A.OBJECT_TYPE_ID =  ", LockValue::Repository},
};

// The six %d are object, subject and user, once for OPB_WIDGET and once more for OPB_SHORTCUT. A
// row with IS_VISIBLE 1 matches for whichever user asks, one with 2 just for the user who has it
// checked out. Sorting on the second column downwards puts that user's checked-out row ahead of
// the common one.
constexpr const QvUChar* kTwpersistLastSavedQuery =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE FROM  OPB_WIDGET B WHERE B.WIDGET_ID = %d AND B.SUBJECT_ID = %d AND "
    u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT B.CREATION_TIME, "
    u"B.IS_VISIBLE FROM  OPB_SHORTCUT B WHERE B.OBJECT_TYPE = 23 AND B.OBJECT_ID = %d AND B.SUBJECT_ID = %d "
    u"AND "
    u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) ORDER BY 2 DESC ";

}  // namespace

// ---- saves ----

void TRepWidget::logSave(zostream* log, int result, int okPlain, int failPlain, int okShortcut,
                         int failShortcut) const {
    // A null log silences the message and nothing else: the save has already run and its result
    // still goes back to the caller.
    if (log == nullptr) return;
    // Zero counts as success and every other result as failure. The shortcut is tested as a
    // pointer and not read, so this also works after deleteRep has had its record deleted.
    const int number = m_shortcut != nullptr ? (result == 0 ? okShortcut : failShortcut)
                                             : (result == 0 ? okPlain : failPlain);
    // The message text has to take two strings, first the type name and then the transformation's
    // own name.
    const QvUString typeName = TDependency::getObjectTypeName(getObjectType(), m_repository);
    *log << QvUString::format(qvGetMsg(number).c_str(), typeName.c_str(), m_name.c_str()) << endl;
}

// Expects m_shortcut to be set, which insertRep and updateRep test first. The record goes to the
// shortcut's own repository, which need not be m_repository, and that repository's result is
// returned unchanged.
int TRepWidget::saveShortcut(int update) {
    TRepositoryBase* repository = m_shortcut->getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // The record carries the transformation's name and description for the call only.
    const QvUString ownName = m_shortcut->m_name, ownComments = m_shortcut->m_comments;
    // The record's own texts are copied before this point because the two assignments overwrite
    // them; they are put back after the call whether it succeeded or failed.
    m_shortcut->m_name = m_name;
    m_shortcut->m_comments = m_description;
    // The template id is handed over on insert alone; an update keeps the one the record already
    // has. Unlike the name and description, this and the subtype stay in the record afterwards.
    if (!update) m_shortcut->m_templateId = m_templateId;
    m_shortcut->m_objectSubType = getObjectType();
    const int result =
        update ? repository->updateShortCut(m_shortcut, 0, 0) : repository->insertShortCut(m_shortcut, 0, 0);
    m_shortcut->m_name = ownName;
    m_shortcut->m_comments = ownComments;
    return result;
}

int TRepWidget::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // A missing repository is caught before the save starts, so this -1 returns without a log
    // line, while a failure reported by the repository is logged.
    if (m_shortcut != nullptr && !QVASSERT(m_shortcut->getRepository() != nullptr)) return -1;
    // m_repository is required above even when the shortcut's repository does the work.
    const int result = m_shortcut != nullptr ? saveShortcut(0) : m_repository->insertWidget(this, 0, 0);
    const TwpersistSaveMessages& m = kTwpersistInsertMessages;
    logSave(log, result, m.okPlain, m.failPlain, m.okShortcut, m.failShortcut);
    return result;
}

int TRepWidget::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_shortcut != nullptr && !QVASSERT(m_shortcut->getRepository() != nullptr)) return -1;
    int result = 0;
    if (m_shortcut != nullptr) {
        result = saveShortcut(1);
    } else {
        // updateWidgets takes a list, so this object travels in a list of one.
        RWTPtrOrderedVector<TRepWidget> widgets(1);
        widgets.append(this);
        result = m_repository->updateWidgets(widgets);
        // clear lets go of the pointer without deleting it; clearAndDestroy here would delete this
        // very object.
        widgets.clear();
        // What was saved is now the reference the next change is checked against.
        if (result == 0 && m_attributes != nullptr) {
            // The flattened list is freed here, the attributes in it are not. After a failed save,
            // or one that went through a shortcut, the previous values stay as they were.
            std::unique_ptr<RWTPtrOrderedVector<TRepObjectAttr>> all(m_attributes->flattenTree());
            if (all != nullptr)
                for (TRepObjectAttr* attr : *all) attr->setPrevValue(attr->getAttrValue());
        }
    }
    const TwpersistSaveMessages& m = kTwpersistUpdateMessages;
    logSave(log, result, m.okPlain, m.failPlain, m.okShortcut, m.failShortcut);
    return result;
}

int TRepWidget::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // Fetched and checked ahead of the base class's deleteRep, so that a missing repository ends
    // the call before anything has been deleted. The base call gets no log and its result is
    // dropped: the repository's answer alone decides the return value and the message.
    TRepositoryBase* shortcutRepository = m_shortcut != nullptr ? m_shortcut->getRepository() : nullptr;
    if (m_shortcut != nullptr && !QVASSERT(shortcutRepository != nullptr)) return -1;
    (void)TRepositObject::deleteRep(nullptr);
    const int result = m_shortcut != nullptr ? shortcutRepository->deleteShortCut(m_shortcut, 0)
                                             : m_repository->deleteWidget(this, 0);
    const TwpersistSaveMessages& m = kTwpersistDeleteMessages;
    logSave(log, result, m.okPlain, m.failPlain, m.okShortcut, m.failShortcut);
    return result;
}

// ---- SQL texts ----

int TRepWidget::getLockValidateQuery(QvUString& query, int ownFolder) {
    // Without a repository the query is left as the caller passed it.
    if (!QVASSERT(m_repository != nullptr)) return 0;
    // The object id and the type constants go out signed (an id of a global repository reads
    // negative), everything else unsigned.
    const QvUString objectId = lockSignedText(getObjectId());
    const QvUString objectType = lockUnsignedText(getObjectType());
    // Subject and version are both asked with the same ownFolder, so that the pair in the SQL
    // belongs to one folder.
    const QvUString subjectId = lockUnsignedText(getSubjectId(ownFolder));
    const QvUString versionId = lockUnsignedText(getVersionId(ownFolder));
    const QvUString repositId = lockUnsignedText(m_repository->getRepositID());
    // OPB_SHORTCUT is filtered by a coarser type than the lock table. A transformation of type 14
    // looks for locks of type 14 but for shortcut rows of type 23; type 44 uses 44 for both.
    const QvUString shortcutType =
        lockSignedText(getObjectType() == kTwpersistTypeMapplet ? kTwpersistTypeMapplet : kTypeWidget);
    LockValues values;
    values.set(LockValue::ObjectId, objectId);
    values.set(LockValue::ObjectType, objectType);
    values.set(LockValue::SubjectId, subjectId);
    values.set(LockValue::VersionId, versionId);
    values.set(LockValue::ShortcutType, shortcutType);
    values.set(LockValue::RepositId, repositId);
    query = assembleLockQuery(kTwpersistLockQuery, values);
    return 0;
}

int TRepWidget::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    // The ids are unsigned but %d reads an int, so they are cast first. An id above 2147483647 is
    // written negative: 4294967295 becomes -1.
    const int objectId = static_cast<int>(id.objectId), subjectId = static_cast<int>(id.subjectId);
    const int user = static_cast<int>(userId);
    // The same three values are passed twice because the format cannot refer back to an earlier
    // argument.
    query = QvUString::format(kTwpersistLastSavedQuery, objectId, subjectId, user, objectId, subjectId, user);
    return 0;
}
