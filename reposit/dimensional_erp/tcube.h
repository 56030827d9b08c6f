#pragma once
// Cubes: the top object of the multidimensional model. A cube holds its fields, its facts, the
// hierarchies of its dimensions that it uses, the associations that tie each fact to a level of
// a hierarchy, and the dimensions it draws on.
//
// Ownership: a cube owns its fields, facts and associations (also those a replace dropped, until
// the cube goes), its attached object and version properties, and its dimensions only while its
// owns-dimensions flag is 1. Its hierarchy entries are borrowed from the dimensions (or from
// another cube after copyObject: they live only as long as that cube), except entries an archive
// brought along new with the cube; those, and a shortcut or dimension read new with it, go with
// the cube unless gatherAllObjects handed them on.

#include <cstdint>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepCube;
class TRepDimension;
class TRepFact;
class TRepHierarchy;
class TRepLevelHierarchy;

// A field of a cube.
class TRepCubeProperty : public TRepositObject {
    QV_DECLARE_SERIAL(TRepCubeProperty)

  public:
    TRepCubeProperty() = default;
    explicit TRepCubeProperty(TRepCube* cube) : m_cube(cube) {}
    TRepCubeProperty(const TRepCubeProperty&) = default;
    TRepCubeProperty& operator=(const TRepCubeProperty&) = default;
    ~TRepCubeProperty() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class, one field id, and the other's cube has this field's cube's id.
    int operator==(const TRepositObject& other) const override;
    // By cube id, or by order; false for another runtime class.
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;

    QvUString m_name;
    QvUString m_businessName;
    QvUString m_comments;
    uint32_t m_fieldId = 0;
    uint32_t m_cubeId = 0;
    // FIELD_PREC, FIELD_SCALE, FIELD_DATATYPE, NULLTYPE and FIELD_NDATATYPE, as the host binds
    // them; the library only carries them.
    int32_t m_attr1 = 0;
    int32_t m_attr2 = 0;
    int32_t m_attr3 = 0;
    int32_t m_attr4 = 0;
    uint32_t m_attr5 = 0;
    uint32_t m_order = 0;
    uint32_t m_aggregationType = 0;
    TRepCube* m_cube = nullptr;  // the owning cube; borrowed

  private:
    static const QvField<TRepCubeProperty> s_fields[];
};

// Ties a fact to a level of a hierarchy of a dimension.
class TRepFactLevelAssocn : public TRepositObject {
    QV_DECLARE_SERIAL(TRepFactLevelAssocn)

  public:
    TRepFactLevelAssocn() = default;
    TRepFactLevelAssocn(const TRepFactLevelAssocn&) = default;
    TRepFactLevelAssocn& operator=(const TRepFactLevelAssocn&) = default;
    ~TRepFactLevelAssocn() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and one level, fact, dimension and hierarchy id.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t m_cubeId = 0;
    uint32_t m_factId = 0;
    uint32_t m_dimensionId = 0;
    uint32_t m_levelId = 0;
    uint32_t m_hierarchyId = 0;
    uint32_t m_cardinality = 0;
    TRepCube* m_cube = nullptr;                      // borrowed
    TRepFact* m_fact = nullptr;                      // borrowed
    TRepLevelHierarchy* m_levelHierarchy = nullptr;  // borrowed

  private:
    static const QvField<TRepFactLevelAssocn> s_fields[];
};

class TRepCube : public TRepositObject {
    QV_DECLARE_SERIAL(TRepCube)

  public:
    TRepCube();
    // A member-wise copy would share the owned lists, which each cube deletes.
    TRepCube(const TRepCube&) = delete;
    TRepCube& operator=(const TRepCube&) = delete;
    ~TRepCube() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class and the same cube id.
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int revert(TRevertManager* manager, uint32_t flags) override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_CUBE; }
    uint32_t getObjectId() const override { return m_cubeId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    TRepShortCut* getShortcutObject() const override { return m_shortcut.get(); }
    int isReusable() const override { return 1; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the other cube's values except the owns-dimensions flag, which stays with this
    // cube's own dimension list.
    void bitwiseCopy(const TRepositObject* source) override;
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
    uint32_t getUTCRefTime(int flag) const override;
    int isObjectVersioned() const override { return 1; }
    void setLastSaved(const QvUString& lastSaved) override;
    uint32_t getClassVersion() const override { return sGetClassVersion(); }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // Fetches the dimension through the repository and keeps it (the cube owns its dimensions
    // from then on); the repository's result.
    [[nodiscard]] virtual int fetchDimension(uint32_t dimensionId, uint32_t refTime,
                                             const void* dimensionClass, const void* levelClass,
                                             const void* hierarchyClass, const void* levelHierarchyClass,
                                             int option, int last);
    // 1 when any dimension of the cube needs a revert.
    [[nodiscard]] virtual int doRevertChildren(TRevertManager* manager);
    virtual uint32_t getChildMaxLastSaved(uint32_t t) const;

    static uint32_t sGetClassVersion() { return 1; }

    // ---- members ----
    uint32_t nextFieldId() { return ++m_fieldCounter; }
    uint32_t nextFactId() { return ++m_factCounter; }
    void setHighestFieldId();
    void setHighestFactId();
    TRepCubeProperty* getCubeProperty(uint32_t fieldId) const;
    // The first fact not marked deleted with that id, or null.
    TRepFact* getFact(uint32_t factId) const;
    int setupHierarchy(TRepCube* sourceCube, uint32_t flags, TDeepCopy* copyEngine);
    void gatherAllObjects(RWTValOrderedVector<TObject*>& list);
    void updateAllLastSaveTime(const QvUString& text, uint32_t utcTime);
    [[nodiscard]] int copyCubeProperty(TRepCube* other);
    [[nodiscard]] int copyFactList(TRepCube* other);
    [[nodiscard]] int copyHierarchyList(TRepCube* other);
    [[nodiscard]] int copyFactLevelAssocnList(TRepCube* other);
    [[nodiscard]] int replaceCubeProperty(TRepCube* other);
    [[nodiscard]] int replaceFactList(TRepCube* other);
    [[nodiscard]] int replaceHierarchyList(TRepCube* other);
    [[nodiscard]] int replaceFactLevelAssocnList(TRepCube* other);

    // Take the child (owned from now on) and point it at this cube.
    void addField(TRepCubeProperty* field);
    void addFact(TRepFact* fact);
    void addAssociation(TRepFactLevelAssocn* association);
    // Borrows hierarchy.
    void addHierarchy(TRepHierarchy* hierarchy) { m_hierarchies.append(hierarchy); }
    // Appends dimension; the cube deletes it only while the owns-dimensions flag is 1.
    void addDimension(TRepDimension* dimension) { m_dimensions.append(dimension); }
    int ownsDimensions() const { return m_ownsDimensions; }
    void setOwnsDimensions(int owns) { m_ownsDimensions = owns; }
    void setShortcut(TRepShortCut* shortcut);
    void setAttachedObject(TObject* object);
    TObject* getAttachedObject() const { return m_attached; }
    uint32_t getFieldCounter() const { return m_fieldCounter; }
    uint32_t getFactCounter() const { return m_factCounter; }
    // Children a replace dropped (marked deleted), still the cube's.
    size_t droppedCount() const {
        return m_droppedFields.entries() + m_droppedFacts.entries() + m_droppedAssocns.entries();
    }

    uint32_t m_subjectId = 0;
    uint32_t m_cubeId = 0;
    QvUString m_name;
    QvUString m_comments;
    int32_t m_valid = 0;
    uint32_t m_dbType = 0;
    RWTPtrOrderedVector<TRepCubeProperty> m_fields{64};      // owned
    RWTPtrOrderedVector<TRepFact> m_facts{64};               // owned
    RWTValOrderedVector<TRepHierarchy*> m_hierarchies{64};   // borrowed (see above)
    RWTPtrOrderedVector<TRepFactLevelAssocn> m_assocns{64};  // owned
    RWTValOrderedVector<TRepDimension*> m_dimensions{64};    // owned while m_ownsDimensions is 1

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepCube> s_fields[];
    static const QvFieldOps<TRepCube> s_hierarchyOps;
    static const QvFieldOps<TRepCube> s_dimensionOps;
    void copyValues(const TRepCube& other);
    // An association's fact and level hierarchy, resolved against this cube and the cache.
    void resolveAssociation(TRepFactLevelAssocn* association, TCacheManager* cache);

    uint32_t m_fieldCounter = 0;
    uint32_t m_factCounter = 0;
    TDimHeldRef<TRepShortCut> m_shortcut;
    TObject* m_attached = nullptr;  // owned
    uint32_t m_versionNumber = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_utcLastSaved = 0;
    uint32_t m_utcRefTime = 0;
    TRepVersionProps* m_versionProps = nullptr;  // owned; never null after construction
    bool m_propsRead = false;                    // set once an archive gave them
    int32_t m_ownsDimensions = 0;
    // What an archive brought along new in the hierarchy and dimension lists.
    RWTPtrOrderedVector<TRepHierarchy> m_readHierarchies{4};
    RWTPtrOrderedVector<TRepDimension> m_readDimensions{4};
    // Children a replace dropped.
    RWTPtrOrderedVector<TRepCubeProperty> m_droppedFields{4};
    RWTPtrOrderedVector<TRepFact> m_droppedFacts{4};
    RWTPtrOrderedVector<TRepFactLevelAssocn> m_droppedAssocns{4};
};
