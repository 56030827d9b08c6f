#include "reposit/object/trepperm.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"

QV_IMPLEMENT_SERIAL(TPermField, TObject, CLASSID_TPermField)

namespace {
enum : short { TAG_USER_ID = 0, TAG_USER_TYPE = 1, TAG_PERMISSIONS = 2 };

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

void TPermField::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    ar.writeObjectBegin();
    ar.writeUInt(TAG_USER_ID, m_userId);
    ar.writeUShort(TAG_USER_TYPE, m_userType);
    ar.writeUInt(TAG_PERMISSIONS, m_permissions);
    ar.writeObjectEnd();
}

void TPermField::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    ar.readObjectBegin();
    while (!ar.isEndOfObject()) {
        switch (ar.readTag()) {
            case TAG_USER_ID:
                m_userId = ar.readUInt();
                break;
            case TAG_USER_TYPE:
                m_userType = ar.readUShort();
                break;
            case TAG_PERMISSIONS:
                m_permissions = ar.readUInt();
                break;
            default:
                ar.skipField();
                break;
        }
    }
    ar.readObjectEnd();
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
