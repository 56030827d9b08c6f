#pragma once
// A repository user: its privileges, the groups whose privileges it inherits, and what the
// repository keeps about it. The password is only ever held in the repository's stored
// (encoded) form.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/treppriv.h"

template <class T>
struct QvField;

class QvArchive;
class TRepGroup;
class TRepCacheId;
class TRepAgentCache;

// Gives the stored (encoded) password of the built-in default user. Installed by the host.
using TRepDefaultPasswordFunc = QvUString (*)();

class TRepUser : public TRepositObject {
    QV_DECLARE_SERIAL(TRepUser)

  public:
    static constexpr uint32_t kObjectType = 86;

    // The built-in default user "Administrator", id 0, with the default stored password.
    TRepUser();
    explicit TRepUser(const QvUString& name);
    TRepUser(uint32_t id, const QvUString& name);
    // A copy carries id, name, privileges, description, contact information, enabled flag,
    // external login and copies of the groups (without their members), but not the password,
    // the agent-cache key or the SDK wrapper. Assignment replaces the groups the same way.
    TRepUser(const TRepUser& other);
    TRepUser& operator=(const TRepUser& other);
    ~TRepUser() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The dump leaves the password out.
    [[nodiscard]] int dumpToFile(const QvUString& fileName, int flag, int b) override;

    TRepCacheId* getCacheId() const override { return m_cacheId; }
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_raCached = cached; }
    int isObjectRACached() const override { return m_raCached; }

    int operator==(const TRepositObject& other) const override;
    // A user is not a secured object: with a repository the answer is 1; without one it is 0.
    [[nodiscard]] int checkPermissions(TRepUser* user, uint16_t permission) override;
    uint32_t getObjectType() const override { return kObjectType; }
    uint32_t getObjectId() const override { return m_userId; }
    QvUString getObjectTypeName() const override { return u"User"; }
    QvUString getDispName() const override { return m_userName; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // Adds the bits; every bit of word 1 brings every bit of word 2 with it.
    void setPrivilege(uint32_t word1, uint32_t word2);
    void removePrivilege(uint32_t word1, uint32_t word2) { m_privileges.removePrivilege(word1, word2); }
    // 1 when the user's own privileges, or those of one of its groups on their own, hold every
    // given bit of the chosen word (1, or 2 for any other number).
    int isAllowed(uint32_t bits, int wordNumber) const;
    int isSuperUser() const;
    int isOperator() const { return isAllowed(0x01, 1); }
    int isEditable() const { return m_flags != 0 ? 1 : 0; }

    // The first group with that name ignoring case, or with that id; null when none. The user
    // keeps the group.
    TRepGroup* getGroup(const QvUString& name) const;
    TRepGroup* getGroup(uint32_t id) const;
    // The user owns an added group from then on; a removed one goes back to the caller. Both 0.
    int addGroup(TRepGroup* group);
    int removeGroup(TRepGroup* group);
    const RWTPtrOrderedVector<TRepGroup>& getGroups() const { return m_groups; }

    uint32_t getUserId() const { return m_userId; }
    void setUserId(uint32_t id) { m_userId = id; }
    const QvUString& getUserName() const { return m_userName; }
    void setUserName(const QvUString& name) { m_userName = name; }
    // The password in the repository's stored (encoded) form; it is never decoded here.
    const QvUString& getPassword() const { return m_password; }
    void setPassword(const QvUString& storedForm) { m_password = storedForm; }
    const TRepPrivileges& getPrivileges() const { return m_privileges; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    const QvUString& getContactInfo() const { return m_contactInfo; }
    void setContactInfo(const QvUString& text) { m_contactInfo = text; }
    int isEnabled() const { return m_enabled; }
    void setEnabled(int enabled) { m_enabled = enabled; }
    const QvUString& getExternalLogin() const { return m_externalLogin; }
    // The name the user connects with: the external login while the repository authenticates
    // through an external module, else the user name. Needs the repository (reported without).
    QvUString getConnectUserName() const;
    void setExternalLogin(const QvUString& login) { m_externalLogin = login; }

    // Where the default user's stored password comes from: asked each time a default user is
    // made. Install it before the first one; installing it later is reported (the users made
    // before keep what they got). Without one the default user has an empty password.
    static void setDefaultPasswordSource(TRepDefaultPasswordFunc source);

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepUser> s_fields[];
    void init();
    void copyGroupsFrom(const TRepUser& other);
    static QvUString defaultPassword();

    uint32_t m_userId = 0;
    QvUString m_userName;
    QvUString m_password;
    TRepPrivileges m_privileges;
    RWTPtrOrderedVector<TRepGroup> m_groups;  // owned
    QvUString m_description;
    uint32_t m_flags = 1;
    QvUString m_contactInfo;
    int32_t m_enabled = 1;
    QvUString m_externalLogin;
    TRepCacheId* m_cacheId = nullptr;  // owned
    int32_t m_raCached = 0;
};

// While one lives on a thread, users write their archive form with an empty password: dumps are
// read by people and tools, not by the repository.
class TRepPasswordOmitter {
  public:
    TRepPasswordOmitter();
    ~TRepPasswordOmitter();
    TRepPasswordOmitter(const TRepPasswordOmitter&) = delete;
    TRepPasswordOmitter& operator=(const TRepPasswordOmitter&) = delete;
    static int isActive();
};
