#pragma once
// Labels: a named, secured object that users apply to object versions; a label reference is one
// application of a label to one object version; an apply status is the repository's word on a
// version it did not label as asked. Storing, listing and applying labels are the host's.

#include <cstdint>

#include "reposit/object/tsecobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/qvfields.h"

class TRepApplyStatus;

class TRepLabel : public TRepSecuredObject {
    QV_DECLARE_SERIAL(TRepLabel)

  public:
    enum : uint32_t { kObjectType = 95 };

    TRepLabel();
    TRepLabel(const TRepLabel&) = default;
    TRepLabel& operator=(const TRepLabel&) = default;
    ~TRepLabel() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    uint32_t getObjectType() const override { return kObjectType; }
    QvUString getObjectTypeName() const override;
    // The text the host runs to read the stored last-saved time; the user id plays no part.
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    void bitwiseCopy(const TRepositObject* source) override;
    // Draws one id of LABELSEQ for a label that has none: through the cache manager when given,
    // else the repository. -1 (the id left 0) when none could be drawn.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }

    [[nodiscard]] int updatePermissions(RWTPtrOrderedVector<TPermField>& permissions, zostream* log) override;
    // The stored label's id, 0 when none has the name or the lookup failed (which the duplicate
    // check then reports as a failure, not as a free name).
    using TRepSecuredObject::getObjectId;
    uint32_t getObjectId(const QvUString& name, TCacheManager* cacheManager) override;
    int checkReservedWord(const QvUString& name) override;

    virtual int operator==(const TRepLabel& other) const { return getObjectId() == other.getObjectId(); }
    virtual int operator<(const TRepLabel& other) const { return getObjectId() < other.getObjectId(); }
    virtual int canChangeObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    virtual int checkObjectName(const QvUString& name, int checkDuplicates, TCacheManager* cacheManager);
    // reason takes the first general rule the name breaks; the object's error is left alone.
    int checkGeneralName(const QvUString& name, QvUString& reason) const;

    // Gives every status of the list its readable message (kinds 1-6 and 8); a status of another
    // kind is reported and keeps its message. The statuses stay the caller's.
    void composeApplyLabelFailureStatus(TRepositoryBase* repository,
                                        RWTPtrOrderedVector<TRepApplyStatus>* statuses) const;

    uint32_t getLabelType() const { return m_labelType; }
    void setLabelType(uint32_t type) { m_labelType = type; }
    uint32_t getLabelStatus() const { return m_labelStatus; }
    void setLabelStatus(uint32_t status) { m_labelStatus = status; }
    const QvUString& getCreateTime() const { return m_createTime; }
    void setCreateTime(const QvUString& time) { m_createTime = time; }

  protected:
    // No conversion steps between class versions: an empty table.
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    uint32_t m_labelType = 2;
    uint32_t m_labelStatus = 1;
    QvUString m_createTime;
    int m_lookupFailed = 0;  // the last by-name lookup could not be answered

    static const TObjConvert* s_pObjConvArray;
    static const QvField<TRepLabel> s_fields[];
};

class TRepLabelRef : public TRepVersionProps {
    QV_DECLARE_SERIAL(TRepLabelRef)

  public:
    TRepLabelRef() = default;
    TRepLabelRef(const TRepLabelRef& other) = default;
    TRepLabelRef& operator=(const TRepLabelRef& other) = default;
    ~TRepLabelRef() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // A new reference of this runtime class equal to this one, owned by the caller.
    TRepVersionProps* createDeepCopy() override;
    void bitwiseCopy(const TRepVersionProps* source) override;
    using TRepVersionProps::operator==;
    using TRepVersionProps::operator<;
    // The same label on the same object version.
    virtual int operator==(const TRepLabelRef& other) const;
    // By label, then object type, object id, folder and version.
    virtual int operator<(const TRepLabelRef& other) const;

    // Takes the identity and texts of the labelled version from props; the label references of
    // the version-property part are dropped.
    void initializeBaseDataMembers(const TRepVersionProps* props);
    // Replaces the target's references (deleting them) by deep copies of the source's, in order.
    static void copyLabelRefsList(const RWTPtrOrderedVector<TRepLabelRef>* source,
                                  RWTPtrOrderedVector<TRepLabelRef>* target);

    uint32_t getLabelId() const { return m_labelId; }
    void setLabelId(uint32_t id) { m_labelId = id; }
    QvUString getLabelName() const { return m_labelName; }
    void setLabelName(const QvUString& name) { m_labelName = name; }
    QvUString getUserName() const { return m_applyUserName; }
    void setApplyUserName(const QvUString& name) { m_applyUserName = name; }
    QvUString getComments() const { return m_applyComments; }
    void setApplyComments(const QvUString& text) { m_applyComments = text; }
    QvUString getTimeStamp() const { return m_timeStamp; }
    void setTimeStamp(const QvUString& time) { m_timeStamp = time; }

  private:
    uint32_t m_labelId = 0;
    QvUString m_labelName;
    QvUString m_applyUserName;
    QvUString m_applyComments;
    QvUString m_timeStamp;

    static const QvField<TRepLabelRef> s_fields[];
};

class TRepApplyStatus : public TRepFatVersionProps {
    QV_DECLARE_SERIAL(TRepApplyStatus)

  public:
    TRepApplyStatus() = default;
    TRepApplyStatus(const TRepApplyStatus&) = default;
    TRepApplyStatus& operator=(const TRepApplyStatus&) = default;
    ~TRepApplyStatus() override = default;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    using TRepVersionProps::operator==;
    using TRepVersionProps::operator<;
    virtual int operator==(const TRepApplyStatus& other) const;
    // By the two keys, then object type, object id, folder and version.
    virtual int operator<(const TRepApplyStatus& other) const;

    // Takes the version data of props, the full properties too when props has them; the status
    // members stay.
    void copyVersionProps(const TRepVersionProps* props);

    uint32_t getStatusKind() const { return m_statusKind; }
    void setStatusKind(uint32_t kind) { m_statusKind = kind; }
    uint32_t getStatusKey1() const { return m_statusKey1; }
    void setStatusKey1(uint32_t key) { m_statusKey1 = key; }
    uint32_t getStatusKey2() const { return m_statusKey2; }
    void setStatusKey2(uint32_t key) { m_statusKey2 = key; }
    const QvUString& getStatusText() const { return m_statusText; }
    void setStatusText(const QvUString& text) { m_statusText = text; }
    // The composed message; never archived.
    const QvUString& getStatusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QvUString& text) { m_statusMessage = text; }

  private:
    uint32_t m_statusKind = 0;
    uint32_t m_statusKey1 = 0;
    uint32_t m_statusKey2 = 0;
    QvUString m_statusText;
    QvUString m_statusMessage;

    static const QvField<TRepApplyStatus> s_fields[];
};
