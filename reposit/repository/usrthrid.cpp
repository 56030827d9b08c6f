/*
 * Moves both identity classes to and from an archive and sets the proxy user's fields. Each class
 * keeps one table pairing a number with a member, and its serialize and deserialize hand that same
 * table to the block helpers, so a member added to the table is covered in both directions. The
 * TObject part comes before the block on writing and must come first on reading too.
 */
#include "reposit/repository/usrthrid.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(RUserThreadID, TObject, CLASSID_RUserThreadID)
QV_IMPLEMENT_SERIAL(RProxyUserInfo, TObject, CLASSID_RProxyUserInfo)

// ---- RUserThreadID ----

const QvField<RUserThreadID> RUserThreadID::s_fields[] = {
    {1, &RUserThreadID::m_repUserID},
    {2, &RUserThreadID::m_threadID},
};

RUserThreadID::~RUserThreadID() = default;

void RUserThreadID::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RUserThreadID::deserialize(QvArchive& ar, TObject* /*parent*/) {
    // The parent argument is ignored and the base receives null, so the object keeps no link to
    // its container here.
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// ---- RProxyUserInfo ----

const QvField<RProxyUserInfo> RProxyUserInfo::s_fields[] = {
    {1, &RProxyUserInfo::m_userId},
    {2, &RProxyUserInfo::m_userName, qvIfNotEmpty},
};

RProxyUserInfo::RProxyUserInfo(uint32_t userId, const QvUChar* userName) {
    set(userId, userName);
}

RProxyUserInfo::~RProxyUserInfo() = default;

void RProxyUserInfo::set(uint32_t userId, const QvUChar* userName) {
    m_userId = userId;
    // A null name is replaced by an empty string before QvUString sees the pointer.
    m_userName = userName ? QvUString(userName) : QvUString();
}

void RProxyUserInfo::clear() {
    m_userId = 0;
    m_userName = QvUString();
}

void RProxyUserInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RProxyUserInfo::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
