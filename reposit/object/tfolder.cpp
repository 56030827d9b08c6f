/*
 * Implements a folder's stored fields, its access rights and the SQL texts used to look it up.
 * Rights live in one word, and reading or changing them goes through one bit calculation, so
 * setting, revoking, text output and the access decision agree on the layout. Saving and loading
 * are driven by a single field table after the base part. The query methods only build text and
 * leave running it to the caller.
 */
#include "reposit/object/tfolder.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/trepgrp.h"
#include "reposit/object/trepuser.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(TRepFolder, TRepositObject, CLASSID_TRepFolder)

const QvField<TRepFolder> TRepFolder::s_fields[] = {
    {0, &TRepFolder::m_folderId},     {1, &TRepFolder::m_folderName},   {2, &TRepFolder::m_inUse},
    {3, &TRepFolder::m_description},  {4, &TRepFolder::m_sourceType},   {5, &TRepFolder::m_shared},
    {6, &TRepFolder::m_ownerId},      {7, &TRepFolder::m_groupId},      {8, &TRepFolder::m_permissions},
    {9, &TRepFolder::m_creationTime}, {10, &TRepFolder::m_folderAttr},  {11, &TRepFolder::m_uuid},
    {12, &TRepFolder::m_createInfo},  {13, &TRepFolder::m_frozenState},
};

namespace {
// Object type of the repository itself, whose locks the lock validation also lists.
constexpr uint32_t kTfolderRepositoryObjectType = 43;
}  // namespace

TRepFolder::~TRepFolder() = default;

void TRepFolder::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Mirrors serialize: the base part comes first, then the block described by s_fields. Changing the
// order on one side only would make the reader misread the stream.
void TRepFolder::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- permission word ----

uint32_t TRepFolder::permissionBit(uint16_t party, uint16_t permission) {
    if (party < PARTY_OWNER || party > PARTY_EVERYONE || permission < PERM_READ || permission > PERM_EXECUTE)
        return 0;
    // Each party has its own byte, with the permission as the bit within it. Group write (2, 2)
    // gives shift 1 + 8 = 9, or 0x200; everyone read (3, 1) gives shift 16, or 0x10000.
    return 1u << ((permission - 1) + 8 * (party - 1));
}

void TRepFolder::setPermissions(uint16_t party, uint16_t permission) {
    m_permissions |= permissionBit(party, permission);
}

void TRepFolder::revokePermissions(uint16_t party, uint16_t permission) {
    // For a refused pair the bit is 0 and its complement is all ones, so the word stays unchanged.
    m_permissions &= ~permissionBit(party, permission);
}

// Walks the nine valid pairs, so bits of word outside them are ignored and never reach
// m_permissions.
void TRepFolder::takeRights(uint32_t word) {
    for (uint16_t party = PARTY_OWNER; party <= PARTY_EVERYONE; ++party)
        for (uint16_t permission = PERM_READ; permission <= PERM_EXECUTE; ++permission) {
            if (word & permissionBit(party, permission))
                setPermissions(party, permission);
            else
                revokePermissions(party, permission);
        }
}

int TRepFolder::hasPermission(uint16_t party, uint16_t permission) const {
    const uint32_t bit = permissionBit(party, permission);
    return bit != 0 && (m_permissions & bit) != 0 ? 1 : 0;
}

int TRepFolder::isAllowed(uint16_t permission, const TRepUser* user) const {
    if (!user || permissionBit(PARTY_OWNER, permission) == 0) return 0;
    // Must come before the super user test, or a super user could write to a read-only folder.
    if (permission == PERM_WRITE && isReadOnly()) return 0;
    if (user->isSuperUser()) return 1;
    // An owner who lacks the right is not refused here but falls through, and may still gain it
    // through the group or everyone.
    if (user->getUserId() == m_ownerId && hasPermission(PARTY_OWNER, permission)) return 1;
    if (hasPermission(PARTY_GROUP, permission) && user->getGroup(m_groupId)) return 1;
    return hasPermission(PARTY_EVERYONE, permission);
}

// The default word 0x10307 yields "rwx", "rw-" and "r--".
void TRepFolder::getPermissionsAsString(QvUString& owner, QvUString& group, QvUString& everyone) const {
    QvUString* texts[] = {&owner, &group, &everyone};
    static constexpr QvUChar kLetters[] = {u'r', u'w', u'x'};
    for (uint16_t party = PARTY_OWNER; party <= PARTY_EVERYONE; ++party) {
        QvUString& text = *texts[party - 1];
        text.clear();
        for (uint16_t permission = PERM_READ; permission <= PERM_EXECUTE; ++permission)
            text += hasPermission(party, permission) ? kLetters[permission - 1] : u'-';
    }
}

// The stored bit means disabled, so enabling clears it; a folder with no attributes set has
// persistent check-out enabled.
void TRepFolder::enablePersistentCheckOut(int enable) {
    if (enable)
        m_folderAttr &= ~static_cast<uint32_t>(ATTR_NO_PERSISTENT_CHECKOUT);
    else
        m_folderAttr |= ATTR_NO_PERSISTENT_CHECKOUT;
}

// Lists the members by hand, so a new field must be added here as well as in s_fields, or it is
// lost on assignment.
void TRepFolder::assign(const TRepFolder& other) {
    if (this == &other) return;
    m_folderId = other.m_folderId;
    m_folderName = other.m_folderName;
    m_inUse = other.m_inUse;
    m_description = other.m_description;
    m_sourceType = other.m_sourceType;
    m_shared = other.m_shared;
    m_ownerId = other.m_ownerId;
    m_groupId = other.m_groupId;
    m_permissions = other.m_permissions;
    m_creationTime = other.m_creationTime;
    m_folderAttr = other.m_folderAttr;
    m_uuid = other.m_uuid;
    m_createInfo = other.m_createInfo;
    m_frozenState = other.m_frozenState;
}

// ---- queries ----

int TRepFolder::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t) {
    // The id comes from the identity passed in, not from this folder's m_folderId.
    query.sprint(u"SELECT B.CREATION_TIME  FROM  OPB_SUBJECT B WHERE B.SUBJ_ID = %u ", id.subjectId);
    return 0;
}

int TRepFolder::getLockValidateQuery(QvUString& query, int flag) {
    // Leaves query untouched on failure.
    if (!QVASSERT(m_repository != nullptr)) return -1;
    const unsigned folderId = getSubjectId(flag);
    const unsigned repositoryId = m_repository->getRepositID();
    // All three SELECTs must keep eight columns in the same order for the UNION. The middle one
    // pads the lock columns with 0 and '' and carries the creation time in the fifth, so an
    // existing folder gives a row even when nothing is locked. The arguments follow the %u marks
    // in order, which is why folderId appears twice.
    query.sprint(
        u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.OBJECT_ID, '', A.OBJECT_TYPE_ID, "
        u"A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.SUBJECT_ID   = %u"
        u" UNION  SELECT 0, 0, '', B.SUBJ_ID, B.CREATION_TIME, %u"
        u" ,'', 0 FROM  OPB_SUBJECT B  WHERE  B.SUBJ_ID = %u"
        u" UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  A.SUBJECT_ID, '', "
        u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = %u"
        u" AND  A.OBJECT_TYPE_ID =  %u",
        folderId, static_cast<unsigned>(kObjectType), folderId, repositoryId,
        static_cast<unsigned>(kTfolderRepositoryObjectType));
    return 0;
}

// Reports an empty conversion table as success: null with a count of 0.
int TRepFolder::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}
