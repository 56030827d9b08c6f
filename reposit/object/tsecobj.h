#pragma once
// TRepSecuredObject: the base of the object kinds that live outside folders and carry their own
// owner, group and access entries (connections, queries, deployment groups, labels, global
// profile resources).

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/serial/qvfields.h"

class QvArchive;
class TCacheManager;
class TPermField;
class zostream;

class TRepSecuredObject : public TRepositObject {
    QV_DECLARE_SERIAL(TRepSecuredObject)

  public:
    TRepSecuredObject() = default;
    TRepSecuredObject(const TRepSecuredObject&) = default;
    TRepSecuredObject& operator=(const TRepSecuredObject&) = default;
    ~TRepSecuredObject() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // What the repository's checkUserPermissions answers for this object; 0 without a
    // repository.
    [[nodiscard]] int checkPermissions(TRepUser* user, uint16_t permission) override;
    using TRepositObject::getObjectId;
    uint32_t getObjectId() const override { return m_objectId; }
    void setGroupId(uint32_t id) override { m_groupId = id; }
    void setOwnerId(uint32_t id) override { m_ownerId = id; }
    uint32_t getGroupId() const override { return m_groupId; }
    uint32_t getOwnerId() const override { return m_ownerId; }
    int isSecureObject() const override { return 1; }
    QvUString getDispName() const override { return m_objectName; }
    void bitwiseCopy(const TRepositObject* source) override;

    // Stores the access entries of the object; the kinds that keep entries supply it. The list
    // stays the caller's.
    [[nodiscard]] virtual int updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log);
    // The id of the stored object of this kind with that name, 0 when there is none.
    virtual uint32_t getObjectId(const QvUString& name, TCacheManager* cacheManager);
    // 0 for a name the kind reserves, after recording its own error; else 1.
    virtual int checkReservedWord(const QvUString& name);

    void setObjectId(uint32_t id) { m_objectId = id; }
    void setObjectName(const QvUString& name) { m_objectName = name; }
    void setComments(const QvUString& comments) { m_comments = comments; }
    void setCreator(const QvUString& creator) { m_creator = creator; }
    void setPermissions(uint32_t permissions) { m_permissions = permissions; }
    const QvUString& getObjectName() const { return m_objectName; }
    const QvUString& getComments() const { return m_comments; }
    const QvUString& getCreator() const { return m_creator; }
    uint32_t getPermissions() const { return m_permissions; }
    uint32_t getCreateInfo() const { return m_createInfo; }
    // Adds bits; none is ever cleared.
    void setCreateInfo(uint32_t bits) { m_createInfo |= bits; }

    // ---- errors: kept on the object and, while display is on, shown to the host at once ----
    void enableErrorDisplay(int flag) { m_displayErrors = flag; }
    void setError(int messageNumber);
    void setError(const QvUString& text);
    void clearError() { m_errorText.clear(); }
    const QvUString& getError() const { return m_errorText; }
    // Sends a non-empty text to the host as a message box (code 205).
    void displayError(const QvUString& text) const;

    // 1 when the name may be used: the general name rule of the kind, the kind's reserved
    // words and, when asked, no other object of the kind with that name. 0 leaves the reason as
    // the object's error.
    int checkObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    // The same, after the previous error was cleared.
    int canChangeObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    // 1 unless another stored object of this kind has the name (error 32503 then).
    int checkDuplicateObjectName(const QvUString& name, TCacheManager* cacheManager);

  private:
    uint32_t m_objectId = 0;
    QvUString m_objectName;
    QvUString m_comments;
    QvUString m_creator;
    uint32_t m_ownerId = 0;
    uint32_t m_groupId = 0;
    uint32_t m_permissions = 0;
    uint32_t m_createInfo = 0;
    QvUString m_errorText;
    int32_t m_displayErrors = 1;

    static const QvField<TRepSecuredObject> s_fields[];
};
