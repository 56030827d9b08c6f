#pragma once
// Version properties: which object version a record describes, who saved or holds it, when, from
// which host and in which folder, with its comments and the labels applied to it. The records
// travel alone as well: the server answers check-in, history, label and query requests with lists
// of them.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class RObjectID;
class TRepositObject;
class TRepositoryBase;
class TRepLabelRef;
class TRepFatVersionProps;

// The smallest identification of an object version. It can be created by class but is never
// written on its own: its archive is the TObject part.
class TRepMiniVersionProps : public TObject {
    QV_DECLARE_SERIAL(TRepMiniVersionProps)

  public:
    TRepMiniVersionProps() = default;
    TRepMiniVersionProps(const TRepMiniVersionProps&) = default;
    TRepMiniVersionProps& operator=(const TRepMiniVersionProps&) = default;
    ~TRepMiniVersionProps() override;

    // Same object (and, for shortcuts, same folder).
    virtual int operator==(const TRepMiniVersionProps& o) const;
    // Objects before shortcuts; objects by type, then id; shortcuts by folder, type, then id.
    virtual bool operator<(const TRepMiniVersionProps& o) const;

    uint32_t objectId = 0;
    uint32_t objectType = 0;
    uint32_t versionNumber = 0;
    uint32_t folderId = 0;
    int32_t isShortcut = 0;
    uint32_t extraValue = 0;
};

class TRepVersionProps : public TObject {
    QV_DECLARE_SERIAL(TRepVersionProps)

  public:
    TRepVersionProps();
    explicit TRepVersionProps(const RObjectID& id);
    explicit TRepVersionProps(const TRepositObject* object);
    // Copies every member except the label references: the copy starts with none.
    TRepVersionProps(const TRepVersionProps& other);
    ~TRepVersionProps() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    virtual void reset();
    // A new record of this record's runtime class with this record's contents and label
    // references, owned by the caller.
    virtual TRepVersionProps* createDeepCopy();
    virtual void replaceObject(const TRepVersionProps* source);
    virtual void copyObject(const TRepVersionProps* source);
    virtual void bitwiseCopy(const TRepVersionProps* source);
    // Copies the version data; neither the label references nor the further word.
    virtual TRepVersionProps& operator=(const TRepVersionProps& other);
    virtual int operator==(const TRepVersionProps& other) const;
    virtual int operator<(const TRepVersionProps& other) const;
    virtual QvUString getDispName() const;
    // Members of the fat record: a plain record reports the call and answers 0.
    virtual uint32_t getUTCCheckinTime() const;
    virtual int getIsReusable() const;
    virtual uint32_t getVersionStatus() const;
    virtual uint32_t getVisible() const;
    virtual uint32_t getParentId() const;
    virtual uint32_t getParentType() const;
    virtual QvUString getParentName() const;
    virtual uint32_t getRepositoryId() const;
    virtual uint32_t getClientStatus() const;
    virtual uint32_t getCOStatus() const;
    virtual uint32_t getParentVersion() const;
    virtual void setUTCCheckinTime(uint32_t time);
    virtual void setIsReusable(int reusable);
    virtual void setVersionStatus(uint32_t status);
    virtual void setVisible(uint32_t visible);
    virtual void setParentId(uint32_t id);
    virtual void setParentType(uint32_t type);
    virtual void setParentName(const QvUString& name);
    virtual void setRepositoryId(uint32_t id);
    virtual void setClientStatus(uint32_t status);
    virtual void setCOStatus(uint32_t status);
    virtual void setParentVersion(uint32_t version);

    // ---- plain accessors ----
    uint32_t getObjectId() const { return m_objectId; }
    void setObjectId(uint32_t id) { m_objectId = id; }
    uint32_t getObjectType() const { return m_objectType; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    uint32_t getSubtype() const { return m_subtype; }
    uint32_t getObjectSubType() const { return m_subtype; }
    void setSubtype(uint32_t subtype) { m_subtype = subtype; }
    uint32_t getVersionNumber() const { return m_versionNumber; }
    void setVersionNumber(uint32_t version) { m_versionNumber = version; }
    uint32_t getSubjectId() const { return m_subjectId; }
    void setSubjectId(uint32_t id) { m_subjectId = id; }
    int isShortcut() const { return m_isShortcut; }
    void setIsShortcut(int shortcut) { m_isShortcut = shortcut; }
    uint32_t getUserId() const { return m_userId; }
    void setUserId(uint32_t id) { m_userId = id; }
    const QvUString& getComments() const { return m_comments; }
    void setComments(const QvUString& text) { m_comments = text; }
    const QvUString& getObjectName() const { return m_objectName; }
    void setObjectName(const QvUString& text) { m_objectName = text; }
    const QvUString& getLastSaved() const { return m_lastSaved; }
    void setLastSaved(const QvUString& text) { m_lastSaved = text; }
    const QvUString& getHostName() const { return m_hostName; }
    void setHostName(const QvUString& text) { m_hostName = text; }
    const QvUString& getUserName() const { return m_userName; }
    void setUserName(const QvUString& text) { m_userName = text; }
    // A copy's record: the copy's id and folder, with the repository's current user as its
    // author (the author stays as it was, with a report, when the repository has no user).
    void stampForCopy(uint32_t objectId, uint32_t subjectId, TRepositoryBase* repository);
    const QvUString& getSubjectName() const { return m_subjectName; }
    void setSubjectName(const QvUString& text) { m_subjectName = text; }
    const QvUString& getGroupName() const { return m_groupName; }
    void setGroupName(const QvUString& text) { m_groupName = text; }
    uint32_t getUTCLastSaved() const { return m_utcLastSaved; }
    void setUTCLastSaved(uint32_t time) { m_utcLastSaved = time; }
    uint32_t getPurgeUserId() const { return m_purgeUserId; }
    void setPurgeUserId(uint32_t id) { m_purgeUserId = id; }
    QvUString getPurgeUserName() const { return m_purgeUserName; }
    void setPurgeUserName(const QvUChar* name) { m_purgeUserName = QvUString(name ? name : u""); }
    const QvUString& getProperty() const { return m_property; }
    void setProperty(const QvUString& text) { m_property = text; }
    uint32_t getBitFlags() const { return m_bitFlags; }
    void setBitFlags(uint32_t flags) { m_bitFlags = flags; }
    int32_t getFurtherWord() const { return m_furtherWord; }
    void setFurtherWord(int32_t word) { m_furtherWord = word; }
    // The label references (owned by this record); null until filled.
    RWTPtrOrderedVector<TRepLabelRef>* getLabelReferences() const { return m_labelRefs; }

    // 1 when the version status marks a deleted version.
    int isDeletedStatus() const;
    // The number of labels applied to this object version, fetched from the repository once.
    unsigned initLabelReferencesAndGetCount(TRepositoryBase* repository);
    // Inserts a deep copy of every source record into the empty target.
    static void copyVersionPropsList(const RWTPtrSortedVector<TRepVersionProps>* source,
                                     RWTPtrSortedVector<TRepVersionProps>* target);

  protected:
    // Deletes the label references and their elements.
    void clearLabelRefs();

    uint32_t m_objectId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_subtype = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_subjectId = 0;
    int32_t m_isShortcut = 0;
    uint32_t m_userId = 0;
    QvUString m_comments;
    QvUString m_objectName;
    QvUString m_lastSaved;
    QvUString m_hostName;
    QvUString m_userName;
    QvUString m_subjectName;
    QvUString m_groupName;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_purgeUserId = 0;
    QvUString m_purgeUserName;
    QvUString m_property;
    uint32_t m_bitFlags = 0;
    RWTPtrOrderedVector<TRepLabelRef>* m_labelRefs = nullptr;  // owned, with its elements
    int32_t m_furtherWord = 0;

  private:
    friend struct TRepVersionPropsFields;
};

class TRepFatVersionProps : public TRepVersionProps {
    QV_DECLARE_SERIAL(TRepFatVersionProps)

  public:
    enum : uint32_t { FL_VALIDATED = 1, FL_VALID = 2, FL_REMOVED_FROM_DISPLAY = 4 };
    enum : uint32_t { CO_NOT_CHECKED_OUT = 1, CO_NEW_VERSION = 2, CO_CHECKED_OUT = 3 };

    TRepFatVersionProps();
    // The source's version data; the fat members keep their defaults except the repository id.
    explicit TRepFatVersionProps(const TRepVersionProps& source);
    TRepFatVersionProps(const TRepFatVersionProps& other) = default;
    ~TRepFatVersionProps() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    void reset() override;
    void bitwiseCopy(const TRepVersionProps* source) override;
    uint32_t getUTCCheckinTime() const override { return m_utcCheckinTime; }
    int getIsReusable() const override { return m_isReusable; }
    uint32_t getVersionStatus() const override { return m_versionStatus; }
    uint32_t getVisible() const override { return m_visible; }
    uint32_t getParentId() const override { return m_parentId; }
    uint32_t getParentType() const override { return m_parentType; }
    QvUString getParentName() const override { return m_parentName; }
    uint32_t getRepositoryId() const override { return m_repositoryId; }
    uint32_t getClientStatus() const override { return m_clientStatus; }
    uint32_t getCOStatus() const override { return m_coStatus; }
    uint32_t getParentVersion() const override { return m_parentVersion; }
    void setUTCCheckinTime(uint32_t time) override { m_utcCheckinTime = time; }
    void setIsReusable(int reusable) override { m_isReusable = reusable; }
    void setVersionStatus(uint32_t status) override { m_versionStatus = status; }
    void setVisible(uint32_t visible) override { m_visible = visible; }
    void setParentId(uint32_t id) override { m_parentId = id; }
    void setParentType(uint32_t type) override { m_parentType = type; }
    void setParentName(const QvUString& name) override { m_parentName = name; }
    void setRepositoryId(uint32_t id) override { m_repositoryId = id; }
    void setClientStatus(uint32_t status) override { m_clientStatus = status; }
    void setCOStatus(uint32_t status) override { m_coStatus = status; }
    void setParentVersion(uint32_t version) override { m_parentVersion = version; }
    // Copies the base's version data and the fat members; the fat flags stay.
    virtual TRepFatVersionProps& operator=(const TRepFatVersionProps& other);
    using TRepVersionProps::operator=;

    // A new record equal to this one, owned by the caller.
    TRepFatVersionProps* clone() const;
    void setValidated(int on) { setFlag(FL_VALIDATED, on); }
    int isValidated() const { return (m_flags & FL_VALIDATED) ? 1 : 0; }
    // Validity is only known once validated, so setting it marks the record validated too.
    void setValid(int on) {
        setFlag(FL_VALID, on);
        setFlag(FL_VALIDATED, 1);
    }
    int isValid() const { return (m_flags & FL_VALID) ? 1 : 0; }
    void setRemovedFromDisplay(int on) { setFlag(FL_REMOVED_FROM_DISPLAY, on); }
    int isRemovedFromDisplay() const { return (m_flags & FL_REMOVED_FROM_DISPLAY) ? 1 : 0; }

    static void copyFatVersionPropsList(const RWTPtrOrderedVector<TRepFatVersionProps>* source,
                                        RWTPtrOrderedVector<TRepFatVersionProps>* target);

  private:
    friend struct TRepFatVersionPropsFields;
    void setFlag(uint32_t bit, int on) {
        if (on)
            m_flags |= bit;
        else
            m_flags &= ~bit;
    }

    uint32_t m_utcCheckinTime = 0;
    int32_t m_isReusable = 1;
    uint32_t m_visible = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_parentId = 0;
    uint32_t m_parentType = 0;
    QvUString m_parentName;
    uint32_t m_repositoryId = 0;
    uint32_t m_parentVersion = 0;
    uint32_t m_clientStatus = 0;
    uint32_t m_coStatus = CO_NOT_CHECKED_OUT;
    uint32_t m_flags = 0;
};

// The server's answer for one object of a multi-object versioning request.
class RMultiVersioningReply : public TObject {
    QV_DECLARE_SERIAL(RMultiVersioningReply)

  public:
    RMultiVersioningReply() = default;
    RMultiVersioningReply(uint32_t objectId, uint32_t objectType, uint32_t subjectId, uint32_t versionNumber,
                          uint32_t unsignedValue, int32_t signedValue);
    RMultiVersioningReply(uint32_t objectId, uint32_t objectType, uint32_t subjectId, uint32_t versionNumber);

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int operator==(const RMultiVersioningReply& other) const;
    int operator<(const RMultiVersioningReply& other) const;
    // New fat properties with this reply's identity and check-in time, owned by the caller.
    TRepFatVersionProps* getFatVersionProps() const;

    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getSubjectId() const { return m_subjectId; }
    uint32_t getVersionNumber() const { return m_versionNumber; }
    uint32_t getUnsignedValue() const { return m_unsignedValue; }
    int32_t getSignedValue() const { return m_signedValue; }
    uint32_t getUTCCheckinTime() const { return m_utcCheckinTime; }
    void setUTCCheckinTime(uint32_t time) { m_utcCheckinTime = time; }

  private:
    friend struct RMultiVersioningReplyFields;
    uint32_t m_objectId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_unsignedValue = 0;  // filled by the server, carried unchanged
    uint32_t m_utcCheckinTime = 0;
    int32_t m_signedValue = 0;  // filled by the server, carried unchanged
};

// One repository table that holds versioned rows, for building SQL against it. The rows are
// defined by the code that queries each table.
struct TVersionedTable_t {
    uint32_t m_field1;
    uint32_t m_field2;
    uint32_t m_field3;
    uint32_t m_field4;
    uint32_t m_field5;
    uint32_t m_field6;
    uint32_t m_field7;
    const char* m_joinType;  // a leading digit means the join-type clause takes no prefix
    uint32_t m_field9;
    uint32_t m_field10;
    uint32_t m_field11;
    uint32_t m_field12;
    const char* m_ruSelectKind;  // a leading digit means the RU select takes no prefix
    const QvUString* m_tableName;
    const QvUString* m_subjClause;
    const QvUString* m_idClause;
    const QvUString* m_typeClause;
    const QvUString* m_joinTypeClause;
    const QvUString* m_reusableClause;
    const QvUString* m_comments;
    const QvUString* m_bizName;
    const QvUString* m_objName;
    const QvUString* m_ruSelect;

    QvUString getTableName() const;
    QvUString getSubjClause() const;
    QvUString getIdClause() const;
    QvUString getTypeClause() const;
    QvUString getReusableClause() const;
    QvUString getComments() const;
    QvUString getObjName() const;
    QvUString getJoinTypeClause(const QvUChar* prefix) const;
    QvUString getBizName(const QvUChar* prefix) const;
    QvUString getRUSelect(const QvUChar* prefix) const;
    // "<subject> = ? AND <id> = ? <type> ".
    QvUString whereClause() const;
};
