/*
 * Streams a lock record through one table of tagged fields that writing and reading share, so a
 * field added to the table travels both ways.
 */
#include "reposit/repository/intlockrecord.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(RIntLockRecord, TObject, CLASSID_RIntLockRecord)

const QvField<RIntLockRecord> RIntLockRecord::s_fields[] = {
    qvField<&RIntLockRecord::m_userThreadID>(1),
    {2, &RIntLockRecord::m_lockType},
    qvField<&RIntLockRecord::m_objectID>(3),
    {4, &RIntLockRecord::m_text, qvIfNotEmpty},
};

RIntLockRecord::~RIntLockRecord() = default;

void RIntLockRecord::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The base part comes first, as in serialize; parent is not needed and is ignored.
void RIntLockRecord::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
