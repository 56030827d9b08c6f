#pragma once
// One access entry of a secured object: what one user, one group or everyone may do with it.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;

class QvArchive;

class TPermField : public TObject {
    QV_DECLARE_SERIAL(TPermField)

  public:
    enum : uint16_t { USER_TYPE_USER = 1, USER_TYPE_GROUP = 2, USER_TYPE_EVERYONE = 3 };
    enum : uint32_t { PERM_READ = 4, PERM_WRITE = 2, PERM_EXECUTE = 1 };

    TPermField() = default;
    TPermField(uint16_t userType, uint32_t userId, uint32_t permissions)
        : m_userId(userId), m_userType(userType), m_permissions(permissions) {}
    TPermField(const TPermField&) = default;
    TPermField& operator=(const TPermField&) = default;
    ~TPermField() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // 1 when user id, user type and permission bits are all equal.
    int operator==(const TPermField& other) const {
        return m_userId == other.m_userId && m_userType == other.m_userType &&
                       m_permissions == other.m_permissions
                   ? 1
                   : 0;
    }
    int Compare(const TPermField* other) const { return other && *this == *other ? 1 : 0; }

    // The stored form of the host's access table: the bits shifted left by the user type, plus
    // one; decrypt undoes it. A user type of 32 or more shifts every bit out.
    void encrypt() { m_permissions = shifted(m_permissions, true) + 1; }
    void decrypt() { m_permissions = shifted(m_permissions - 1, false); }

    // "(Read, Write, Execute)" for the bits set, "(<none>)" for none.
    QvUString getPermissionsAsString() const;

    uint32_t getUserId() const { return m_userId; }
    void setUserId(uint32_t id) { m_userId = id; }
    uint16_t getUserType() const { return m_userType; }
    void setUserType(uint16_t type) { m_userType = type; }
    uint32_t getPermissions() const { return m_permissions; }
    void setPermissions(uint32_t permissions) { m_permissions = permissions; }

  private:
    static const QvField<TPermField> s_fields[];
    uint32_t shifted(uint32_t value, bool left) const {
        if (m_userType >= 32) return 0;
        return left ? value << m_userType : value >> m_userType;
    }

    uint32_t m_userId = 0;
    uint16_t m_userType = 0;
    uint32_t m_permissions = 0;
};
