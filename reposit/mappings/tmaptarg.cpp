/*
 * Archives, compares and copies one row that links an upstream instance to a target-side one. The
 * four ids make up the whole row: equality looks at all of them, while the order leaves out the
 * target's widget type.
 */
#include "reposit/mappings/tmaptarg.h"

#include "reposit/mappings/mapclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TMapTargetInfo, TRepositObject, CLASSID_TMapTargetInfo)

const QvField<TMapTargetInfo> TMapTargetInfo::s_fields[] = {
    {0, &TMapTargetInfo::m_upstreamWidgetType},
    {1, &TMapTargetInfo::m_upstreamInstanceId},
    {2, &TMapTargetInfo::m_targetInstanceId},
    {3, &TMapTargetInfo::m_targetWidgetType},
};

void TMapTargetInfo::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TMapTargetInfo::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TMapTargetInfo::operator==(const TRepositObject& other) const {
    // The class is checked against this object's runtime class before any id is read, so a row
    // never equals an object of an unrelated class.
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TMapTargetInfo*>(&other);
    return o != nullptr && o->m_upstreamWidgetType == m_upstreamWidgetType &&
                   o->m_upstreamInstanceId == m_upstreamInstanceId && o->m_targetInstanceId == m_targetInstanceId &&
                   o->m_targetWidgetType == m_targetWidgetType
               ? 1
               : 0;
}

int TMapTargetInfo::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto* o = dynamic_cast<const TMapTargetInfo*>(&other);
    if (o == nullptr) return 0;
    // The target side decides first, which brings the rows of one target together: target 3 fed by
    // instance 9 sorts before target 4 fed by instance 1. Rows that differ only in
    // m_targetWidgetType are neither less nor greater, yet operator== tells them apart, so do not
    // take a tie here for equality.
    if (m_targetInstanceId != o->m_targetInstanceId) return m_targetInstanceId < o->m_targetInstanceId ? 1 : 0;
    if (m_upstreamWidgetType != o->m_upstreamWidgetType) return m_upstreamWidgetType < o->m_upstreamWidgetType ? 1 : 0;
    return m_upstreamInstanceId < o->m_upstreamInstanceId ? 1 : 0;
}

void TMapTargetInfo::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TMapTargetInfo*>(source);
    // Null, a source of another class and this row itself are turned away before anything is
    // written.
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_upstreamWidgetType = o->m_upstreamWidgetType;
    m_upstreamInstanceId = o->m_upstreamInstanceId;
    m_targetInstanceId = o->m_targetInstanceId;
    m_targetWidgetType = o->m_targetWidgetType;
}

int TMapTargetInfo::fixIds(TDeepCopy* copyEngine) {
    QVASSERT(copyEngine != nullptr);
    return 1;
}
