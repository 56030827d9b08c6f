#pragma once
// TRepFolder: the container of folder-bound objects, which carries their access rights: an
// owner, an owning group and one byte of read, write and execute rights per party (owner,
// group, everyone), plus read-only and persistent check-out attributes and a frozen state.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/serial/qvfields.h"

class QvArchive;
class RObjectID;
class TRepUser;

class TRepFolder : public TRepositObject {
    QV_DECLARE_SERIAL(TRepFolder)

  public:
    static constexpr uint32_t kObjectType = 29;
    // Owner read, write and execute; group read and write; everyone read.
    static constexpr uint32_t kDefaultPermissions = 0x10307;

    enum : uint16_t { PARTY_OWNER = 1, PARTY_GROUP = 2, PARTY_EVERYONE = 3 };
    enum : uint16_t { PERM_READ = 1, PERM_WRITE = 2, PERM_EXECUTE = 3 };
    enum : uint32_t { ATTR_READ_ONLY = 1, ATTR_NO_PERSISTENT_CHECKOUT = 2 };

    TRepFolder() { m_curObjVersion = 1; }
    TRepFolder(const TRepFolder&) = default;
    TRepFolder& operator=(const TRepFolder&) = default;
    ~TRepFolder() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t getObjectType() const override { return kObjectType; }
    uint32_t getObjectId() const override { return m_folderId; }
    void setGroupId(uint32_t id) override { m_groupId = id; }
    void setOwnerId(uint32_t id) override { m_ownerId = id; }
    uint32_t getGroupId() const override { return m_groupId; }
    uint32_t getOwnerId() const override { return m_ownerId; }
    QvUString getObjectTypeName() const override { return u"Folder"; }
    QvUString getDispName() const override { return m_folderName; }
    uint32_t getSubjectId(int) const override { return m_folderId; }
    uint32_t getVersionId(int) const override { return 0; }
    // The locks on the folder's objects, the folder's own row and the locks on the repository.
    // -1 without a repository.
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    // The folder's creation time, for the folder id held in the identity.
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t unused) override;
    TRepShortCut* getShortcutObject() const override { return nullptr; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    // Folders compare by id.
    using TRepositObject::operator==;
    using TRepositObject::operator<;
    virtual int operator==(const TRepFolder& other) const { return m_folderId == other.m_folderId ? 1 : 0; }
    virtual int operator<(const TRepFolder& other) const { return m_folderId < other.m_folderId ? 1 : 0; }

    // One right at a time, addressed as (party 1..3, permission 1..3); any other pair is
    // refused: set and revoke change nothing, hasPermission answers 0.
    void setPermissions(uint16_t party, uint16_t permission);
    void revokePermissions(uint16_t party, uint16_t permission);
    int hasPermission(uint16_t party, uint16_t permission) const;
    uint32_t getPermissions() const { return m_permissions; }
    // Holds exactly the rights of the nine the word grants, granted one at a time: the form in
    // which a host hands a folder's rights over as one word.
    void takeRights(uint32_t word);

    // Whether user may use the folder's objects with the permission (1 read, 2 write,
    // 3 execute). A read-only folder refuses writes to everyone; otherwise a super user may do
    // anything, then the owner's, the owning group's and everyone's rights are asked in turn.
    // No user, or a permission outside 1..3, is refused.
    int isAllowed(uint16_t permission, const TRepUser* user) const;

    // "rwx"-style text of each party, "-" for a right not held.
    void getPermissionsAsString(QvUString& owner, QvUString& group, QvUString& everyone) const;

    int isReadOnly() const { return (m_folderAttr & ATTR_READ_ONLY) ? 1 : 0; }
    int isPersistentCheckOutEnabled() const { return (m_folderAttr & ATTR_NO_PERSISTENT_CHECKOUT) ? 0 : 1; }
    void enablePersistentCheckOut(int enable);
    // Frozen states are 1 and 2; anything else is not frozen.
    int isFrozen() const { return m_frozenState == 1 || m_frozenState == 2 ? 1 : 0; }

    // Copies this class's members from other; the base part stays.
    void assign(const TRepFolder& other);

    uint32_t getFolderId() const { return m_folderId; }
    void setFolderId(uint32_t id) { m_folderId = id; }
    const QvUString& getFolderName() const { return m_folderName; }
    void setFolderName(const QvUString& name) { m_folderName = name; }
    uint32_t getInUse() const { return m_inUse; }
    void setInUse(uint32_t v) { m_inUse = v; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& text) { m_description = text; }
    uint32_t getSourceType() const { return m_sourceType; }
    void setSourceType(uint32_t v) { m_sourceType = v; }
    uint32_t getShared() const { return m_shared; }
    void setShared(uint32_t v) { m_shared = v; }
    const QvUString& getCreationTime() const { return m_creationTime; }
    void setCreationTime(const QvUString& text) { m_creationTime = text; }
    uint32_t getFolderAttr() const { return m_folderAttr; }
    void setFolderAttr(uint32_t attr) { m_folderAttr = attr; }
    const QvUString& getUuid() const { return m_uuid; }
    void setUuid(const QvUString& uuid) { m_uuid = uuid; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    void setCreateInfo(uint32_t v) { m_createInfo = v; }
    uint32_t getFrozenState() const { return m_frozenState; }
    void setFrozenState(uint32_t state) { m_frozenState = state; }

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    // The bit of a right, or 0 for a pair outside 1..3.
    static uint32_t permissionBit(uint16_t party, uint16_t permission);

    uint32_t m_folderId = 0;
    QvUString m_folderName;
    uint32_t m_inUse = 0;
    QvUString m_description;
    uint32_t m_sourceType = 0;
    uint32_t m_shared = 0;
    uint32_t m_ownerId = 0;
    uint32_t m_groupId = 0;
    uint32_t m_permissions = kDefaultPermissions;
    QvUString m_creationTime;
    uint32_t m_folderAttr = 0;
    QvUString m_uuid;
    uint32_t m_createInfo = 0;
    uint32_t m_frozenState = 0;

    static const QvField<TRepFolder> s_fields[];
};
