#pragma once
// Dimensions: reusable, versioned repository objects that own the levels of a multidimensional
// model and the hierarchies that arrange them. No XML form: they travel in the archive form of
// server messages and as rows the host reads and writes.
//
// Ownership: a dimension owns its levels, its hierarchies, its attached object and its version
// properties. The shortcut is borrowed, except one an archive brought along new with the
// dimension, which goes with it unless gatherAllObjects handed it on.

#include <cstdint>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepLevel;
class TRepHierarchy;
class TRepTarget;

class TRepDimension : public TRepositObject {
    QV_DECLARE_SERIAL(TRepDimension)

  public:
    TRepDimension();
    // A member-wise copy would share the levels and hierarchies, which each dimension deletes.
    TRepDimension(const TRepDimension&) = delete;
    TRepDimension& operator=(const TRepDimension&) = delete;
    ~TRepDimension() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class and the same dimension id.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_DIMENSION; }
    uint32_t getObjectId() const override { return m_dimensionId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    TRepShortCut* getShortcutObject() const override { return m_shortcut.get(); }
    int isReusable() const override { return 1; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the other dimension's values; lists, shortcut, attached object and version
    // properties stay this dimension's.
    void bitwiseCopy(const TRepositObject* source) override;
    void changeStatus() override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    int getDependents(TDepedencycollector* collector) override;
    void setVersionNumber(uint32_t version, int flag) override;
    uint32_t getVersionNumber(int) const override { return m_versionNumber; }
    uint32_t getIsVisible(int) const override { return m_isVisible; }
    void setIsVisible(uint32_t visibility, int) override { m_isVisible = visibility; }
    uint32_t getVersionStatus(int) const override { return m_versionStatus; }
    void setVersionStatus(uint32_t status, int) override { m_versionStatus = status; }
    void setUTCLastSavedTime(uint32_t time, int) override { m_utcLastSaved = time; }
    uint32_t getUTCLastSavedTime(int) const override { return m_utcLastSaved; }
    TRepVersionProps* getVersionProps(int flag) const override;
    void setUTCRefTime(uint32_t time, int) override { m_utcRefTime = time; }
    // The shortcut's when one is set and flag is 0; else its own.
    uint32_t getUTCRefTime(int flag) const override;
    int isObjectVersioned() const override { return 1; }
    uint32_t getParentRefTime() const override { return m_parentRefTime; }
    void setParentRefTime(uint32_t time) override { m_parentRefTime = time; }
    void setLastSaved(const QvUString& lastSaved) override;
    uint32_t getClassVersion() const override { return sGetClassVersion(); }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // Not supported: reported, -1.
    [[nodiscard]] virtual int getAffectedTables(int a, int b, RWTValOrderedVector<TRepTarget*>& targets,
                                                RWTValOrderedVector<TRepositObject*>& others, int flag);
    // t when non-zero; else 0 while visible; else the reference time.
    virtual uint32_t getChildMaxLastSaved(uint32_t t) const;

    static uint32_t sGetClassVersion() { return 1; }

    // ---- members ----
    uint32_t nextLevelId() { return ++m_levelCounter; }
    uint32_t nextHierarchyId() { return ++m_hierarchyCounter; }
    void setHighestLevelId();
    void setHighestHierarchyId();
    // Hands every level, then every hierarchy, to list (unless there already) and empties both
    // lists; the caller owns them from then on.
    void gatherAllObjects(RWTValOrderedVector<TObject*>& list);
    void updateAllLastSaveTime(const QvUString& text, uint32_t utcTime);
    [[nodiscard]] int copyLevelList(TRepDimension* other);
    [[nodiscard]] int copyHierarchyList(TRepDimension* other);
    [[nodiscard]] int replaceLevelList(TRepDimension* other);
    [[nodiscard]] int replaceHierarchyList(TRepDimension* other);

    // Takes level (owned from now on) and points it at this dimension.
    void addLevel(TRepLevel* level);
    void addHierarchy(TRepHierarchy* hierarchy);
    // Borrows shortcut.
    void setShortcut(TRepShortCut* shortcut);
    void setAttachedObject(TObject* object);
    TObject* getAttachedObject() const { return m_attached; }
    uint32_t getLevelCounter() const { return m_levelCounter; }
    uint32_t getHierarchyCounter() const { return m_hierarchyCounter; }

    uint32_t m_subjectId = 0;
    uint32_t m_dimensionId = 0;
    QvUString m_name;
    QvUString m_comments;
    uint32_t m_valid = 0;
    uint32_t m_dbType = 0;
    RWTPtrOrderedVector<TRepLevel> m_levels{64};           // owned
    RWTPtrOrderedVector<TRepHierarchy> m_hierarchies{64};  // owned

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepDimension> s_fields[];
    void copyValues(const TRepDimension& other);

    uint32_t m_levelCounter = 0;
    uint32_t m_hierarchyCounter = 0;
    TDimHeldRef<TRepShortCut> m_shortcut;
    TObject* m_attached = nullptr;  // owned
    uint32_t m_versionNumber = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_utcRefTime = 0;
    TRepVersionProps* m_versionProps = nullptr;  // owned; never null after construction
    bool m_propsRead = false;                    // set once an archive gave them
    uint32_t m_parentRefTime = 0;
};
