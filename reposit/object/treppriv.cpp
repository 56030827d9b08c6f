/*
 * Names the privilege bits for callers and archives the two words of a privilege set. Both name
 * lists are walked up to their empty row, so that row must stay last. Writing and reading share
 * one field table, after the base class part.
 */
#include "reposit/object/treppriv.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepPrivileges, TRepositObject, CLASSID_TRepPrivileges)

const TPrivDesc TRepPrivileges::s_privDesc[] = {
    {0x01, 0, "Workflow operator"},
    {0x02, 0, "Use Vandrel"},
    {0x04, 0, "Browse Repository"},
    {0x08, 0, "Use Tessaroy"},
    {0x10, 0, "Admin Repository"},
    {0x20, 0, "Admin Server"},
    {0x40, 0, "Use Calvenne"},
    {0xFFFFFFFF, 0xFFFFFFFF, "Super User"},
    {0, 0, ""},
};

// The first words of these rows combine to kPublicPrivileges: 0x02 | 0x04 | 0x40 | 0x08 = 0x4E.
// Change the list and the constant together, or new sets will hold other bits than the list shows.
const TPrivDesc TRepPrivileges::s_publicPrivDesc[] = {
    {0x02, 0, "Use Vandrel"},
    {0x04, 0, "Browse Repository"},
    {0x40, 0, "Use Calvenne"},
    {0x08, 0, "Use Tessaroy"},
    {0, 0, ""},
};

namespace {
enum : short { TAG_PRIVILEGES1 = 0, TAG_PRIVILEGES2 = 1 };
}  // namespace

TRepPrivileges::~TRepPrivileges() = default;

const QvField<TRepPrivileges> TRepPrivileges::s_fields[] = {
    {TAG_PRIVILEGES1, &TRepPrivileges::m_privileges1},
    {TAG_PRIVILEGES2, &TRepPrivileges::m_privileges2},
};

void TRepPrivileges::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepPrivileges::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}
