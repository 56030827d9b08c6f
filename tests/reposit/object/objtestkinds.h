#pragma once
// Small object kinds and a repository for the object-base tests.

#include <string>

#include "tests/host/refrepository.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tverprop.h"

// A repository whose lock operation is logged and scripted like the host's own operations.
class LockLogRepository : public TRefRepository {
  public:
    LockLogRepository() {
        setVersioningEnabled(1);
        setIsServer(0);
    }
    void setCurrentFolder(unsigned ownerId, unsigned groupId, unsigned permissions, unsigned flags) {
        m_projOwnerId = ownerId;
        m_projGroupId = groupId;
        m_projPermissions = permissions;
        m_projExtraPermissions = flags;
    }
    int lock(TRepositObject* object, int lockType, RLockOptions* options) override {
        return hostCall("lock", {refArg(object), refArg(lockType), refArg(options)});
    }
};

// A kind that keeps its own version state, as versioned kinds do.
class VersionedThing : public TRepositObject {
    QV_DECLARE_SERIAL(VersionedThing)

  public:
    VersionedThing() = default;
    VersionedThing(const VersionedThing&) = default;
    VersionedThing& operator=(const VersionedThing&) = default;

    int m_versioned = 1;
    uint32_t m_visible = REP_VIS_LATEST;
    uint32_t m_version = 1;
    uint32_t m_versionStatus = 0;
    uint32_t m_objectType = 2;
    uint32_t m_objectId = 77;
    uint32_t m_subjectId = 5;
    uint32_t m_subType = 0;
    uint32_t m_utcLastSaved = 0;
    int m_reusable = 0;
    int m_copyResult = 1;
    TRepShortCut* m_shortcut = nullptr;
    RWTPtrSortedVector<TInvalidateRef>* m_refs = nullptr;
    TRepVersionProps m_props;  // the object's own version properties, when versioned

    TRepVersionProps* getVersionProps(int) const override {
        return m_versioned ? const_cast<TRepVersionProps*>(&m_props) : nullptr;
    }
    int isObjectVersioned() const override { return m_versioned; }
    uint32_t getIsVisible(int) const override { return m_visible; }
    void setIsVisible(uint32_t v, int) override { m_visible = v; }
    uint32_t getVersionNumber(int) const override { return m_version; }
    void setVersionNumber(uint32_t v, int) override { m_version = v; }
    uint32_t getVersionStatus(int) const override { return m_versionStatus; }
    void setVersionStatus(uint32_t v, int) override { m_versionStatus = v; }
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getObjectId() const override { return m_objectId; }
    uint32_t getObjectSubType() const override { return m_subType; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    uint32_t getUTCLastSavedTime(int) const override { return m_utcLastSaved; }
    int isReusable() const override { return m_reusable; }
    TRepShortCut* getShortcutObject() const override { return m_shortcut; }
    RWTPtrSortedVector<TInvalidateRef>* getInvalidateRefs() const override { return m_refs; }
    int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* engine) override {
        if (TRepositObject::copyObject(source, flags, engine) == 0) return 0;
        auto* s = dynamic_cast<VersionedThing*>(source);
        if (!s) return 1;
        m_visible = s->m_visible;
        m_version = s->m_version;
        // The source says how its copy goes, so a test can make one fail.
        return s->m_copyResult;
    }

    // Lets a test give the object an SDK wrapper without the SDK classes.
    void adoptSdkObject(TObject* wrapper) { m_sdkObject = wrapper; }
    TObject* sdkObject() const { return m_sdkObject; }
};
