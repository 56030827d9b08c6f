/*
 * Archives and copies the four values of an option, which are named once in the tagged field table
 * and again in bitwiseCopy, so a new value has to be added in both places.
 */
#include "reposit/mappings/tmapopt.h"

#include "reposit/mappings/mapclassids.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TMapOptions, TRepositObject, CLASSID_TMapOptions)

const QvField<TMapOptions> TMapOptions::s_fields[] = {
    {0, &TMapOptions::m_instanceId},
    {1, &TMapOptions::m_firstValue},
    {2, &TMapOptions::m_text},
    {3, &TMapOptions::m_secondValue},
};

void TMapOptions::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TMapOptions::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

void TMapOptions::bitwiseCopy(const TRepositObject* source) {
    // The cast gives null for a null source as well as for one of another class. In these cases,
    // and for a copy onto itself, the option stays unchanged.
    const auto* o = dynamic_cast<const TMapOptions*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_instanceId = o->m_instanceId;
    m_firstValue = o->m_firstValue;
    m_text = o->m_text;
    m_secondValue = o->m_secondValue;
}
