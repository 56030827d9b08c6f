#pragma once
// A repository user group: its privileges, which its members inherit, and its member users.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/treppriv.h"

template <class T>
struct QvField;

class QvArchive;
class TRepUser;

class TRepGroup : public TRepositObject {
    QV_DECLARE_SERIAL(TRepGroup)

  public:
    static constexpr uint32_t kObjectType = 87;

    // Named "Public", id 0.
    TRepGroup();
    explicit TRepGroup(const QvUString& name);
    TRepGroup(uint32_t id, const QvUString& name);
    // A copy carries the group's id, name, repository, privileges, description and contact
    // information; never its member users, nor its flags.
    TRepGroup(const TRepGroup& other);
    TRepGroup& operator=(const TRepGroup& other);
    ~TRepGroup() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Member users are written without their passwords.
    [[nodiscard]] int dumpToFile(const QvUString& fileName, int flag, int b) override;

    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return kObjectType; }
    uint32_t getObjectId() const override { return m_groupId; }
    QvUString getObjectTypeName() const override { return u"Group"; }
    QvUString getDispName() const override { return m_groupName; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // Bits go to the privilege set unchanged.
    void setPrivilege(uint32_t word1, uint32_t word2) { m_privileges.setPrivilege(word1, word2); }
    void removePrivilege(uint32_t word1, uint32_t word2) { m_privileges.removePrivilege(word1, word2); }
    // 1 when every given bit is set in the chosen word (1, or 2 for any other number).
    int isAllowed(uint32_t bits, int wordNumber) const { return m_privileges.isAllowed(bits, wordNumber); }
    int isSuperUser() const;
    int isEditable() const { return m_flags != 0 ? 1 : 0; }

    // The first member with that name ignoring case, or with that id; null when none. The group
    // keeps the user.
    TRepUser* getUser(const QvUString& name) const;
    TRepUser* getUser(uint32_t id) const;
    // The group owns an added user from then on; a removed one goes back to the caller. Both 0.
    int addUser(TRepUser* user);
    int removeUser(TRepUser* user);
    const RWTPtrOrderedVector<TRepUser>& getUsers() const { return m_users; }

    // Not getGroupId/setGroupId: those name the owning group of an object.
    uint32_t getId() const { return m_groupId; }
    void setId(uint32_t id) { m_groupId = id; }
    const QvUString& getGroupName() const { return m_groupName; }
    void setGroupName(const QvUString& name) { m_groupName = name; }
    const TRepPrivileges& getPrivileges() const { return m_privileges; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    const QvUString& getContactInfo() const { return m_contactInfo; }
    void setContactInfo(const QvUString& text) { m_contactInfo = text; }

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepGroup> s_fields[];
    void assignFrom(const TRepGroup& other);

    uint32_t m_groupId = 0;
    QvUString m_groupName;
    TRepPrivileges m_privileges;
    RWTPtrOrderedVector<TRepUser> m_users;  // owned
    QvUString m_description;
    uint32_t m_flags = 1;
    QvUString m_contactInfo;
};
