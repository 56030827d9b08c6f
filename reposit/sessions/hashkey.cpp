#include "reposit/sessions/hashkey.h"

#include "reposit/platform/assert/qvassert.h"

// The archive carries only the object part of the base, but the record names the repository
// object as base so that the key is known as one (a document reader refuses any other kind).
QV_IMPLEMENT_SERIAL(THashKey, TRepositObject, 611)

const QvField<THashKey> THashKey::s_fields[] = {
    {1, &THashKey::m_keyName},
    {2, &THashKey::m_sessionId},
    {3, &THashKey::m_sessWidgInstId},
    {4, &THashKey::m_keyIndex},
    {5, &THashKey::m_groupId, qvIfNotEmpty},
};

void THashKey::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void THashKey::deserialize(QvArchive& ar, TObject* parent) {
    TObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int THashKey::isIdentical(TRepositObject* other, int& identical) {
    const auto* o = dynamic_cast<const THashKey*>(other);
    identical = 0;
    if (!QVASSERT(o != nullptr)) return 0;
    identical = m_keyName.equalsIgnoreCase(o->m_keyName) != 0 ? 1 : 0;
    return identical;
}

int THashKey::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(dynamic_cast<THashKey*>(source) != nullptr && source != this)) return 0;
    const uint32_t keep = m_sessWidgInstId;
    const int done = TRepositObject::copyObject(source, flags, copyEngine);
    m_sessWidgInstId = keep;
    return done != 0 ? 1 : 0;
}

void THashKey::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const THashKey*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;  // the base part keeps this object's own SDK link
}
