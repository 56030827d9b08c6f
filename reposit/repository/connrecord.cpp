/*
 * Carries a connection record through an archive: the base part goes first, then a block driven by
 * one field table that writing and reading share. Plain members have entries of their own, while
 * the proxy users, a list of values, go through three functions bundled as a single entry. Outside
 * an archive, the record is filled through set or by assigning its public texts. Setting replaces
 * the proxy list, whereas reading adds to it.
 */
#include "reposit/repository/connrecord.h"

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/msgfields.h"

QV_IMPLEMENT_SERIAL(RConnectionRecord, TObject, CLASSID_RConnectionRecord)

namespace {
constexpr size_t kProxyCapacity = 64;
}  // namespace

const QvFieldOps<RConnectionRecord> RConnectionRecord::s_proxyOps{&RConnectionRecord::writeProxyUsers,
                                                                   &RConnectionRecord::readProxyUsers,
                                                                   &RConnectionRecord::noProxyUsers};

// Writing and reading both go by these tags, so a changed number would no longer match blocks
// written with the old one. An empty text or proxy list is left out of the block.
const QvField<RConnectionRecord> RConnectionRecord::s_fields[] = {
    qvField<&RConnectionRecord::m_userThreadID>(1),
    {2, &RConnectionRecord::m_shortField},
    {3, &RConnectionRecord::text3, qvIfNotEmpty},
    {4, &RConnectionRecord::text4, qvIfNotEmpty},
    {5, &RConnectionRecord::text5, qvIfNotEmpty},
    {6, &RConnectionRecord::text6, qvIfNotEmpty},
    {7, &RConnectionRecord::text7, qvIfNotEmpty},
    {8, &RConnectionRecord::text8, qvIfNotEmpty},
    {9, &RConnectionRecord::s_proxyOps, qvIfNotEmpty},
};

RConnectionRecord::RConnectionRecord() : m_proxyUsers(kProxyCapacity) {}

RConnectionRecord& RConnectionRecord::operator=(const RConnectionRecord& other) {
    if (this == &other) return *this;
    TObject::operator=(other);
    m_userThreadID = other.m_userThreadID;
    m_shortField = other.m_shortField;
    text3 = other.text3;
    text4 = other.text4;
    text5 = other.text5;
    text6 = other.text6;
    text7 = other.text7;
    text8 = other.text8;
    return *this;
}

RConnectionRecord::~RConnectionRecord() = default;

void RConnectionRecord::set(const RUserThreadID& userThreadID, unsigned short shortField, const QvUString* t3,
                            const QvUString* t4, const QvUString* t5, const QvUString* t6,
                            RWTValOrderedVector<RProxyUserInfo> proxyUsers) {
    m_userThreadID = userThreadID;
    m_shortField = shortField;
    if (t3) text3 = *t3;
    if (t4) text4 = *t4;
    if (t5) text5 = *t5;
    if (t6) text6 = *t6;
    // The list arrives by value, so it can be moved in whole; it replaces the one held, even when
    // it is empty.
    m_proxyUsers = std::move(proxyUsers);
}

void RConnectionRecord::writeProxyUsers(QvArchive& ar, const RConnectionRecord& record, short tag) {
    // The count goes ahead of the elements because readProxyUsers needs it first to know how many
    // to read.
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(record.m_proxyUsers.entries()));
    for (const RProxyUserInfo& user : record.m_proxyUsers) ar.writeArrayElement(user);
    ar.writeArrayEnd(handle);
}

// The list holds values: each element read is copied in and the object read is released. Values
// read are added after those already held.
void RConnectionRecord::readProxyUsers(QvArchive& ar, RConnectionRecord& record) {
    const unsigned int n = ar.readArrayCount();
    // Checking for failure on each pass keeps a damaged, huge count from running on after the
    // archive has failed. An element that yields no object is skipped, so a count of 3 with one
    // such element adds 2 users.
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
        std::unique_ptr<RProxyUserInfo> user(
            ar.readOwnedObject<RProxyUserInfo>(RProxyUserInfo::staticRuntimeClass()));
        if (user) record.m_proxyUsers.append(*user);
    }
}

bool RConnectionRecord::noProxyUsers(const RConnectionRecord& record) {
    return record.m_proxyUsers.isEmpty();
}

void RConnectionRecord::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void RConnectionRecord::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
