/*
 * Archives one access entry and spells its permission bits as text. Writing and reading both do
 * the base class part first and then walk the same field table, so a field added there takes part
 * in both directions.
 */
#include "reposit/object/trepperm.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TPermField, TObject, CLASSID_TPermField)

namespace {
enum : short { TREPPERM_TAG_USER_ID = 0, TAG_USER_TYPE = 1, TAG_PERMISSIONS = 2 };

struct PermName {
    uint32_t bit;
    const char16_t* name;
};
constexpr PermName kPermNames[] = {
    {TPermField::PERM_READ, u"Read"},
    {TPermField::PERM_WRITE, u"Write"},
    {TPermField::PERM_EXECUTE, u"Execute"},
};
}  // namespace

TPermField::~TPermField() = default;

const QvField<TPermField> TPermField::s_fields[] = {
    {TREPPERM_TAG_USER_ID, &TPermField::m_userId},
    {TAG_USER_TYPE, &TPermField::m_userType},
    {TAG_PERMISSIONS, &TPermField::m_permissions},
};

void TPermField::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TPermField::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

QvUString TPermField::getPermissionsAsString() const {
    QvUString text(u"(");
    bool any = false;
    for (const PermName& p : kPermNames) {
        if (!(m_permissions & p.bit)) continue;
        if (any) text += u", ";
        text += p.name;
        any = true;
    }
    if (!any) text += u"<none>";
    text += u")";
    return text;
}
