#include "reposit/object/tattrcat.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(TRepAttrCategory, TRepositObject, CLASSID_TRepAttrCategory)

const RepositCategories g_categories[] = {
    {1, "Memory", 22275},
    {2, "Files and Directories", 22274},
    {0, nullptr, 0},
};

namespace {
enum : short { TAG_ID = 1, TAG_NAME = 2, TAG_DESCRIPTION = 3 };
}

int TRepAttrCategory::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(QV_RUNTIME_CLASS(TRepAttrCategory))) return 0;
    return static_cast<const TRepAttrCategory&>(other).m_id == m_id ? 1 : 0;
}

int TRepAttrCategory::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(QV_RUNTIME_CLASS(TRepAttrCategory))) return 0;
    return m_id < static_cast<const TRepAttrCategory&>(other).m_id ? 1 : 0;
}

void TRepAttrCategory::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(TAG_ID, m_id);
    ar.writeString(TAG_NAME, m_name);
    ar.writeString(TAG_DESCRIPTION, m_description);
    ar.writeObjectEnd();
}

void TRepAttrCategory::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    ar.readObjectBegin();
    while (!ar.isEndOfObject()) {
        switch (ar.readTag()) {
            case TAG_ID:
                m_id = ar.readUInt();
                break;
            case TAG_NAME:
                ar.readString(m_name);
                break;
            case TAG_DESCRIPTION:
                ar.readString(m_description);
                break;
            default:
                ar.skipField();
                break;
        }
    }
    if (ar.readObjectEnd() != 0) QVASSERT(0);
}
