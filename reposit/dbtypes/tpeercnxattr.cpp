/*
 * Archives one peer connection attribute: the base part goes first and then the field table, in
 * the same order for writing and reading, so both directions share one set of tags.
 */
#include "reposit/dbtypes/tpeercnxattr.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepPeerCnxAttribute, TObject, CLASSID_TRepPeerCnxAttribute)

const QvField<TRepPeerCnxAttribute> TRepPeerCnxAttribute::s_fields[] = {
    {1, &TRepPeerCnxAttribute::m_type},
    {2, &TRepPeerCnxAttribute::m_val},
};

TRepPeerCnxAttribute::TRepPeerCnxAttribute(uint32_t type, uint32_t value) : m_type(type), m_val(value) {
    // Both bounds are 1 today, so type 2 is reported here, yet m_type still holds 2.
    QVASSERT(type >= kFirstType && type <= kLastType);
}

TRepPeerCnxAttribute::~TRepPeerCnxAttribute() = default;

void TRepPeerCnxAttribute::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepPeerCnxAttribute::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
