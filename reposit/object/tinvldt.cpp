/*
 * Records which object, in which version, invalidated another, and copies, orders and archives
 * such records. A reference gets its identity from four numbers or from a live object through
 * init, while reasons are added separately. Equality and order use the four identity numbers only,
 * so time, flag and reasons can change without moving a reference in a sorted list.
 */
#include "reposit/object/tinvldt.h"

#include <new>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TInvalidateRef, TObject, CLASSID_TInvalidateRef)

namespace {

// These numbers tie the members to their archived values through s_fields. Renumbering one would
// break the match with data already written.
enum : short {
    TAG_SUBJECT_ID = 1,
    TAG_OBJECT_ID = 2,
    TAG_OBJECT_TYPE = 3,
    TINVLDT_TAG_VERSION_NUMBER = 4,
    TAG_UTC_LAST_SAVED = 5,
    TAG_FLAG = 6,
    TAG_REASONS = 7,
};

constexpr uint32_t kTinvldtMappingType = 21;

}  // namespace

TInvalidateRef::TInvalidateRef(uint32_t subjectId, uint32_t objectId, uint32_t objectType,
                               uint32_t versionNumber)
    : m_subjectId(subjectId),
      m_objectId(objectId),
      m_objectType(objectType),
      m_versionNumber(versionNumber) {}

TInvalidateRef::TInvalidateRef(TRepositObject* object) {
    init(object);
}

int TInvalidateRef::operator==(const TInvalidateRef& other) const {
    return m_objectId == other.m_objectId && m_subjectId == other.m_subjectId &&
                   m_objectType == other.m_objectType && m_versionNumber == other.m_versionNumber
               ? 1
               : 0;
}

// Compares the same four members as operator==, so two references of which neither is less are
// also equal. A sorted list relies on that agreement.
int TInvalidateRef::operator<(const TInvalidateRef& other) const {
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId ? 1 : 0;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId ? 1 : 0;
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType ? 1 : 0;
    return m_versionNumber < other.m_versionNumber ? 1 : 0;
}

int TInvalidateRef::ofSameObject(const TInvalidateRef& other) const {
    return m_subjectId == other.m_subjectId && m_objectId == other.m_objectId &&
                   m_objectType == other.m_objectType
               ? 1
               : 0;
}

void TInvalidateRef::init(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    m_subjectId = object->getSubjectId(1);
    // An id of 0x80000005 becomes 6 below, while 0x7FFFFFFF is kept as it is.
    m_objectId = object->getObjectId();
    // Stored references fold ids above the signed range this way; keep it so they still match.
    if (m_objectId > 0x7FFFFFFFu) m_objectId -= 0x7FFFFFFFu;
    m_objectType = object->getObjectType();
    // A shortcut is recorded under its subtype instead of its own type, except when its type is
    // kTinvldtMappingType, which stays.
    if (object->getShortcutObject() && m_objectType != kTinvldtMappingType)
        m_objectType = object->getObjectSubType();
    m_versionNumber = object->getVersionNumber(1);
    m_utcLastSaved = object->getUTCLastSavedTime(1);
    m_flag = 0;
}

TInvalidateRef* TInvalidateRef::createDeepCopy(uint32_t, TDeepCopy*) const {
    // The non-throwing new reports lack of memory as null, which the next line turns into a null
    // result.
    auto* copy = new (std::nothrow) TInvalidateRef;
    if (!QVASSERT(copy != nullptr)) return nullptr;
    *copy = *this;
    return copy;
}

int TInvalidateRef::copyInvalidateRefs(const RWTPtrSortedVector<TInvalidateRef>* source,
                                       RWTPtrSortedVector<TInvalidateRef>* target) {
    // A list copied onto itself would grow while the loop walks it, so equal pointers are turned
    // away along with null ones.
    if (!QVASSERT(source != nullptr && target != nullptr && source != target)) return 1;
    QVASSERT(target->isEmpty());
    for (const TInvalidateRef* ref : *source) {
        TInvalidateRef* copy = ref->createDeepCopy(0, nullptr);
        // A reference that could not be copied is left out and the loop goes on; the result is 1
        // in that case too.
        if (copy) target->insert(copy);
    }
    return 1;
}

const QvField<TInvalidateRef> TInvalidateRef::s_fields[] = {
    {TAG_SUBJECT_ID, &TInvalidateRef::m_subjectId},
    {TAG_OBJECT_ID, &TInvalidateRef::m_objectId},
    {TAG_OBJECT_TYPE, &TInvalidateRef::m_objectType},
    {TINVLDT_TAG_VERSION_NUMBER, &TInvalidateRef::m_versionNumber},
    {TAG_UTC_LAST_SAVED, &TInvalidateRef::m_utcLastSaved},
    {TAG_FLAG, &TInvalidateRef::m_flag},
    qvField<&TInvalidateRef::m_reasons>(TAG_REASONS, qvIfNotEmpty),
};

void TInvalidateRef::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TInvalidateRef::deserialize(QvArchive& ar, TObject*) {
    // The base part is read first because serialize writes it first.
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
