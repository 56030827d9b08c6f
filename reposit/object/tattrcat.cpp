/*
 * Holds the fixed category table and the comparing and storing of category objects. Both operators
 * go by number alone once the class matches, and one field table drives both archive directions,
 * so a category is read back with the tags it was written with.
 */
#include "reposit/object/tattrcat.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepAttrCategory, TRepositObject, CLASSID_TRepAttrCategory)

const RepositCategories g_categories[] = {
    {1, "Memory", 22275},
    {2, "Files and Directories", 22274},
    {0, nullptr, 0},
};

namespace {
enum : short { TAG_ID = 1, TATTRCAT_TAG_NAME = 2, TATTRCAT_TAG_DESCRIPTION = 3 };
}

int TRepAttrCategory::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(QV_RUNTIME_CLASS(TRepAttrCategory))) return 0;
    return static_cast<const TRepAttrCategory&>(other).m_id == m_id ? 1 : 0;
}

// Number 1 against 2 gives 1, and 2 against 1 gives 0. The class test must precede the cast, and
// an object of another class is not less.
int TRepAttrCategory::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(QV_RUNTIME_CLASS(TRepAttrCategory))) return 0;
    return m_id < static_cast<const TRepAttrCategory&>(other).m_id ? 1 : 0;
}

const QvField<TRepAttrCategory> TRepAttrCategory::s_fields[] = {
    {TAG_ID, &TRepAttrCategory::m_id},
    {TATTRCAT_TAG_NAME, &TRepAttrCategory::m_name},
    {TATTRCAT_TAG_DESCRIPTION, &TRepAttrCategory::m_description},
};

void TRepAttrCategory::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepAttrCategory::deserialize(QvArchive& ar, TObject*) {
    // The base part is read first because serialize writes it first; the parent argument is not
    // used.
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
