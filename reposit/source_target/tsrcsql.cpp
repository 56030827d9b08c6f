// The text the host runs to list the locks on a source and to read its last-saved time. Every
// value written into it is one of the object's own integers, never outside text.

#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/source_target/tsource.h"

// Builds one UNION of seven SELECTs with eight columns each, so a column added to one has to be
// added to the rest. Two read the locks on the source or shortcut with this id, two return that
// source or shortcut with zeros and empty texts in place of lock data, and the last three read
// locks stored under object types 28, 29 and 43 for the version, folder and repository ids. The
// lock-free rows bring the saved time back even when nobody holds a lock.
int TRepSource::getLockValidateQuery(QvUString& query, int ownFlag) {
    // Object ids go out signed: ids in the temporary range read as negative numbers.
    const int32_t o = static_cast<int32_t>(getObjectId());
    const uint32_t t = getObjectType();
    const uint32_t folder = getSubjectId(ownFlag);
    const uint32_t v = getVersionId(ownFlag);
    // Without a repository the id is 0, and the last SELECT asks for locks on object 0. The
    // qualified call picks the TRepositoryBase version even if a derived class overrides it.
    const uint32_t r = m_repository != nullptr ? m_repository->TRepositoryBase::getRepositID() : 0;
    zostrstream out;
    out << u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SRC_ID, B.LAST_SAVED, A.OBJECT_TYPE_ID, "
           u"A.HOSTNAME, A.PROC_ID  FROM  OPB_SRC B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SRC_ID   AND  "
           u"B.SRC_ID = "
        << o << u" AND  A.OBJECT_TYPE_ID =  " << t << u" AND  B.SUBJ_ID =  " << folder << u" AND B.VERSIONID =  " << v
        << u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
           u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  "
           u"FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = "
        << o << u" AND  A.OBJECT_TYPE_ID = " << t << u" AND  B.SUBJECT_ID = " << folder << u" AND B.VERSION_ID =  " << v
        << u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', B.SRC_ID, "
           u"B.LAST_SAVED, "
        << t << u" ,'', 0 FROM  OPB_SRC B  WHERE  B.SRC_ID =  " << o << u" AND  B.SUBJ_ID =  " << folder
        << u" AND B.VERSIONID =  " << v << u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, " << t
        << u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID =  " << o
        << u" AND  B.OBJECT_TYPE = 25  AND  B.SUBJECT_ID =  " << folder << u" AND B.VERSION_ID =  " << v
        << u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
           u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = "
           u"B.VERSIONID   AND  A.OBJECT_TYPE_ID = "
        << 28u << u" AND  B.SUBJ_ID =  " << folder << u" AND B.VERSIONID =  " << v
        << u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
           u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  "
           u"FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = "
        << folder << u" AND  A.OBJECT_TYPE_ID =  " << 29u
        << u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
           u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = "
        << r << u" AND  A.OBJECT_TYPE_ID =  " << 43u;
    query = out.str();
    return 0;
}

// A row counts when IS_VISIBLE is 1, or when it is 2 and the checkout user is userId. Sorting on
// the second column in descending order puts a 2 before a 1, so a caller reading the first row
// gets the user's checked-out state before the common one.
int TRepSource::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    const int objectId = static_cast<int>(id.objectId), folderId = static_cast<int>(id.subjectId);
    const int user = static_cast<int>(userId);
    // The six %d take their values by position: object, folder and user for OPB_SRC, then the same
    // three for OPB_SHORTCUT. The ids are cast to int beforehand because %d expects a signed
    // value.
    query = QvUString::format(
        u"SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_SRC B WHERE B.SRC_ID = %d AND B.SUBJ_ID = %d AND "
        u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT B.CREATION_TIME, "
        u"B.IS_VISIBLE  FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = %d  AND B.OBJECT_TYPE = 25 AND B.SUBJECT_ID = %d AND "
        u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) ORDER BY 2 DESC ",
        objectId, folderId, user, objectId, folderId, user);
    return 0;
}
