/*
 * Implements a user group that holds one privilege set and owns its member users. Users join
 * through addUser and stay the group's until removeUser hands them back; the destructor deletes
 * those that remain. Copying takes the group's own data but no users, so a copy never shares
 * ownership of a member.
 */
#include "reposit/object/trepgrp.h"

#include <memory>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TRepGroup, TRepositObject, CLASSID_TRepGroup)

namespace {
enum : short {
    TREPGRP_TAG_GROUP_ID = 0,
    TAG_GROUP_NAME = 1,
    TREPGRP_TAG_PRIVILEGES = 2,
    TAG_USERS = 3,
    TREPGRP_TAG_DESCRIPTION = 4,
    TREPGRP_TAG_FLAGS = 5,
    TREPGRP_TAG_CONTACT_INFO = 6,
};
}  // namespace

TRepGroup::TRepGroup() : TRepGroup(0, u"Public") {}

TRepGroup::TRepGroup(const QvUString& name) : TRepGroup(0, name) {}

TRepGroup::TRepGroup(uint32_t id, const QvUString& name) : m_groupId(id), m_groupName(name) {
    m_curObjVersion = 1;
    // The other two constructors delegate here, so all three start a group with the public bits in
    // word 1 and add none to word 2.
    m_privileges.setPrivilege(TRepPrivileges::kPublicPrivileges, 0);
}

// The base is default-constructed, so the copy has only what assignFrom lists: m_flags keeps its
// initial 1 and the user list is empty.
TRepGroup::TRepGroup(const TRepGroup& other) : TRepositObject() {
    assignFrom(other);
}

TRepGroup& TRepGroup::operator=(const TRepGroup& other) {
    // The target keeps its own members and flags, since assignFrom touches neither.
    if (this != &other) assignFrom(other);
    return *this;
}

void TRepGroup::assignFrom(const TRepGroup& other) {
    m_repository = other.m_repository;
    m_groupId = other.m_groupId;
    m_groupName = other.m_groupName;
    m_privileges = other.m_privileges;  // the set keeps its own SDK wrapper
    m_description = other.m_description;
    m_contactInfo = other.m_contactInfo;
}

TRepGroup::~TRepGroup() {
    m_users.clearAndDestroy();
}

const QvField<TRepGroup> TRepGroup::s_fields[] = {
    {TREPGRP_TAG_GROUP_ID, &TRepGroup::m_groupId},
    {TAG_GROUP_NAME, &TRepGroup::m_groupName},
    qvField<&TRepGroup::m_privileges>(TREPGRP_TAG_PRIVILEGES),
    qvField<&TRepGroup::m_users>(TAG_USERS),
    {TREPGRP_TAG_DESCRIPTION, &TRepGroup::m_description},
    {TREPGRP_TAG_FLAGS, &TRepGroup::m_flags},
    {TREPGRP_TAG_CONTACT_INFO, &TRepGroup::m_contactInfo},
};

void TRepGroup::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepGroup::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int TRepGroup::dumpToFile(const QvUString& fileName, int flag, int b) {
    // Has to be a named local: a temporary would be gone before the base class writes the file.
    TRepPasswordOmitter omit;
    return TRepositObject::dumpToFile(fileName, flag, b);
}

int TRepGroup::operator==(const TRepositObject& other) const {
    // Only the class and the id count; groups with different names but one id are equal.
    return other.IsInstanceOf(GetRuntimeClass()) && other.getObjectId() == m_groupId ? 1 : 0;
}

int TRepGroup::isSuperUser() const {
    // Both privilege words must hold every bit; a full word 1 alone is not enough.
    return isAllowed(TRepPrivileges::kAllPrivileges, 1) && isAllowed(TRepPrivileges::kAllPrivileges, 2) ? 1
                                                                                                        : 0;
}

TRepUser* TRepGroup::getUser(const QvUString& name) const {
    for (TRepUser* user : m_users)
        if (user && user->getUserName().equalsIgnoreCase(name)) return user;
    return nullptr;
}

TRepUser* TRepGroup::getUser(uint32_t id) const {
    for (TRepUser* user : m_users)
        if (user && user->getUserId() == id) return user;
    return nullptr;
}

int TRepGroup::addUser(TRepUser* user) {
    // The same pointer must not be added twice, because the destructor deletes every entry.
    m_users.append(user);
    return 0;
}

int TRepGroup::removeUser(TRepUser* user) {
    // By address: two copies of one user are two members, and only this one goes back.
    for (size_t i = 0; i < m_users.entries(); ++i) {
        if (m_users[i] == user) {
            // Takes out the pointer without deleting the user. If the user is no member, the list
            // stays unchanged and the result is still 0.
            m_users.removeAt(i);
            break;
        }
    }
    return 0;
}

int TRepGroup::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}
