#pragma once
// Facts of a cube: each names a target table by id, an aggregate type and its fact fields, each
// of which stands for one field of the cube.
//
// Ownership: a fact owns its fact fields (also those a replace dropped, until the fact goes) and
// its attached object; its cube is its owner. The target and the unowned object are borrowed,
// except one the fact made (a copy of another fact's target) or an archive brought along new
// with it: that goes with the fact unless gatherAllObjects handed it on.

#include <cstdint>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepCube;
class TRepCubeProperty;
class TRepFact;
class TRepTarget;

// A field of a fact.
class TRepFactProperty : public TRepositObject {
    QV_DECLARE_SERIAL(TRepFactProperty)

  public:
    TRepFactProperty() = default;
    TRepFactProperty(const TRepFactProperty&) = default;
    TRepFactProperty& operator=(const TRepFactProperty&) = default;
    ~TRepFactProperty() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and one field, fact and cube id.
    int operator==(const TRepositObject& other) const override;
    // By order alone; false for another runtime class.
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;

    TRepCubeProperty* m_cubeField = nullptr;  // borrowed
    TRepFact* m_fact = nullptr;               // the owning fact; borrowed
    uint32_t m_cubeId = 0;
    uint32_t m_factId = 0;
    uint32_t m_fieldId = 0;
    uint32_t m_order = 0;

  private:
    static const QvField<TRepFactProperty> s_fields[];
};

class TRepFact : public TRepositObject {
    QV_DECLARE_SERIAL(TRepFact)

  public:
    TRepFact() = default;
    explicit TRepFact(TRepCube* cube) : m_cube(cube) {}
    // A member-wise copy would share the fact fields, which each fact deletes.
    TRepFact(const TRepFact&) = delete;
    TRepFact& operator=(const TRepFact&) = delete;
    ~TRepFact() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class, cubes with one id, one fact id.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_FACT; }
    uint32_t getObjectId() const override { return m_factId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the other fact's values; cube, target, fields and held objects stay this fact's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    // 1 with the fetched target in out (the caller's), 0 when the repository's fetch failed.
    [[nodiscard]] virtual int fetchTarget(uint32_t targetId, uint32_t version, uint32_t refTime,
                                          TRepTarget*& out);
    [[nodiscard]] virtual int fixTarget(uint32_t targetId, uint32_t version, uint32_t refTime,
                                        TRepTarget*& out);

    // ---- members ----
    // Hands the target and the unowned object to list (unless there already) and clears them;
    // the caller owns what the fact kept.
    void gatherAllObjects(RWTValOrderedVector<TObject*>& list);
    [[nodiscard]] int copyFactProperty(TRepFact* other);
    [[nodiscard]] int replaceFactProperty(TRepFact* other);

    TRepCube* getCube() const { return m_cube; }
    void setCube(TRepCube* cube) { m_cube = cube; }
    TRepTarget* getTarget() const { return m_target.get(); }
    // Borrows target.
    void setTarget(TRepTarget* target);
    // Keeps target (owned) from now on.
    void holdTarget(TRepTarget* target);
    int holdsTarget() const { return m_target.isHeld(); }
    TObject* getUnownedObject() const { return m_unowned.get(); }
    void setUnownedObject(TObject* object) { m_unowned.set(object); }
    void setAttachedObject(TObject* object);
    TObject* getAttachedObject() const { return m_attached; }
    // Takes field (owned from now on) and points it at this fact.
    void addField(TRepFactProperty* field);

    uint32_t m_subjectId = 0;
    uint32_t m_factId = 0;
    QvUString m_name;
    QvUString m_comments;
    uint32_t m_targetId = 0;
    uint32_t m_aggregateType = 0;
    int32_t m_valid = 0;
    RWTPtrOrderedVector<TRepFactProperty> m_fields{64};  // owned

  private:
    static const QvField<TRepFact> s_fields[];

    TRepCube* m_cube = nullptr;  // the owner; borrowed
    TDimHeldRef<TRepTarget> m_target;
    TDimHeldRef<TObject> m_unowned;
    TObject* m_attached = nullptr;  // owned
    // Fields a replace dropped: marked deleted, out of the list, still ours.
    RWTPtrOrderedVector<TRepFactProperty> m_dropped{4};
};
