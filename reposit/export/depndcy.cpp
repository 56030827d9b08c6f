/*
 * Fills, compares and streams the entries that describe the users of an object, together with the
 * list object that owns them. Each class names its stored members in a tag table, and writing and
 * reading walk the same table, so a block and its reader agree on the tags. An entry is filled
 * from a live object by set, matched against a live object by equals, and against another entry by
 * operator==.
 */
#include "reposit/export/depndcy.h"

#include "reposit/export/expclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TDependencyObj, TObject, CLASSID_TDependencyObj)
QV_IMPLEMENT_SERIAL(TDependencyInfo, TObject, CLASSID_TDependencyInfo)

namespace {
constexpr short kTagEntries = 1;
}  // namespace

// Tag 4 was never used; readers pass over it like any tag they do not know.
const QvField<TDependencyObj> TDependencyObj::s_fields[] = {
    {1, &TDependencyObj::m_objectId},       {2, &TDependencyObj::m_objectType},
    {3, &TDependencyObj::m_folderId},       {5, &TDependencyObj::m_kind},
    {6, &TDependencyObj::m_name},           {7, &TDependencyObj::m_secondText},
    {8, &TDependencyObj::m_thirdText},      {9, &TDependencyObj::m_flag},
    {10, &TDependencyObj::m_versionNumber},
};

TDependencyObj::~TDependencyObj() = default;

void TDependencyObj::set(TRepositObject* object, uint32_t kind, int flag) {
    if (!QVASSERT(object != nullptr)) return;
    m_kind = kind;
    // Goes through the setter so that the stored value is 0 or 1: a flag of 5 is kept as 1.
    setFlag(flag);
    m_objectId = object->getObjectId();
    m_folderId = object->getSubjectId(0);
    m_versionNumber = object->getVersionNumber(0);
    m_objectType = object->getObjectType();
    m_name = object->getDispName();
    // An entry that is filled again must not keep the texts of the object it described before.
    m_secondText.clear();
    m_thirdText.clear();
}

int TDependencyObj::equals(TRepositObject* object) const {
    if (!QVASSERT(object != nullptr)) return 0;
    return object->getObjectId() == m_objectId && object->getSubjectId(0) == m_folderId &&
                   object->getVersionNumber(0) == m_versionNumber && object->getObjectType() == m_objectType
               ? 1
               : 0;
}

int TDependencyObj::operator==(const TDependencyObj& other) const {
    return m_kind == other.m_kind && m_objectId == other.m_objectId &&
                   m_versionNumber == other.m_versionNumber && m_folderId == other.m_folderId &&
                   m_objectType == other.m_objectType && m_flag == other.m_flag &&
                   m_name.equalsIgnoreCase(other.m_name) &&
                   m_secondText.equalsIgnoreCase(other.m_secondText) &&
                   m_thirdText.equalsIgnoreCase(other.m_thirdText)
               ? 1
               : 0;
}

void TDependencyObj::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TDependencyObj::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    if (!QVASSERT(ar.isLoading())) return;
    qvReadBlock(ar, *this, s_fields);
    // The block reader fills m_flag from the archive without the setter, so the 0-or-1 rule is
    // applied again here; operator== compares the numbers and would tell 1 from 2.
    setFlag(m_flag);
}

TDependencyInfo::~TDependencyInfo() {
    // The list holds plain pointers, so the entries have to be destroyed explicitly before it
    // goes.
    m_list.clearAndDestroy();
}

const QvField<TDependencyInfo> TDependencyInfo::s_fields[] = {
    qvField<&TDependencyInfo::m_list>(kTagEntries),
};

void TDependencyInfo::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TDependencyInfo::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    if (!QVASSERT(ar.isLoading())) return;
    qvReadBlock(ar, *this, s_fields);
}
