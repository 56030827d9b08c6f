#pragma once
// Levels of a dimension, their fields, and a level as it sits in a hierarchy (a level hierarchy:
// the level with its parents, children, the target table it refers to and a cardinality).
//
// Ownership: a level owns its fields and its attached object; its dimension is its owner. A
// level hierarchy's parent and child lists borrow: every level hierarchy of a hierarchy belongs
// to that hierarchy as a set. Level hierarchies an archive brought along new with one of them
// stay that one's until its hierarchy takes them; a target or unowned object read new with a
// level is the level's.

#include <cstdint>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepDimension;
class TRepLevel;
class TRepTarget;

// A field of a level.
class TRepLevelProperty : public TRepositObject {
    QV_DECLARE_SERIAL(TRepLevelProperty)

  public:
    TRepLevelProperty() = default;
    explicit TRepLevelProperty(TRepLevel* level) : m_level(level) {}
    TRepLevelProperty(const TRepLevelProperty&) = default;
    TRepLevelProperty& operator=(const TRepLevelProperty&) = default;
    ~TRepLevelProperty() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class, levels of dimensions with one id, one level id and one field id.
    int operator==(const TRepositObject& other) const override;
    // By order alone; false for another runtime class.
    int operator<(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;

    QvUString m_name;
    QvUString m_businessName;
    QvUString m_comments;
    uint32_t m_fieldId = 0;
    uint32_t m_levelId = 0;
    // FIELD_PREC, FIELD_SCALE, FIELD_DATATYPE, NULLTYPE and FIELD_NDATATYPE, as the host binds
    // them; the library only carries them.
    int32_t m_attr1 = 0;
    int32_t m_attr2 = 0;
    int32_t m_attr3 = 0;
    int32_t m_attr4 = 0;
    uint32_t m_attr5 = 0;
    uint32_t m_order = 0;
    TRepLevel* m_level = nullptr;  // the owning level; borrowed

  private:
    static const QvField<TRepLevelProperty> s_fields[];
};

class TRepLevel : public TRepositObject {
    QV_DECLARE_SERIAL(TRepLevel)

  public:
    TRepLevel();
    explicit TRepLevel(TRepDimension* dimension);
    // A member-wise copy would share the fields, which each level deletes; copyObject copies.
    TRepLevel(const TRepLevel&) = delete;
    TRepLevel& operator=(const TRepLevel&) = delete;
    ~TRepLevel() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class, one level id, and dimensions with one id.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_LEVEL; }
    uint32_t getObjectId() const override { return m_levelId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    uint32_t getVersionId(int) const override { return m_versionId; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the other level's values; lists, dimension and held objects stay this level's.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;

    // ---- members ----
    uint32_t nextFieldId() { return ++m_fieldCounter; }
    void setHighestFieldId();
    [[nodiscard]] int copyLevelProperties(TRepLevel* other);
    [[nodiscard]] int replaceLevelProperties(TRepLevel* other);

    TRepDimension* getDimension() const { return m_dimension; }
    void setDimension(TRepDimension* dimension) { m_dimension = dimension; }
    TObject* getUnownedObject() const { return m_unowned.get(); }
    void setUnownedObject(TObject* object) { m_unowned.set(object); }
    // Takes object (owned) as the attached object, freeing the previous one.
    void setAttachedObject(TObject* object);
    TObject* getAttachedObject() const { return m_attached; }

    uint32_t m_fieldCounter = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_versionId = 0;
    uint32_t m_levelId = 0;
    QvUString m_name;
    QvUString m_comments;
    int32_t m_valid = 0;
    RWTPtrOrderedVector<TRepLevelProperty> m_fields{64};  // owned

  protected:
    void copyLevelValues(const TRepLevel& other);

    TRepDimension* m_dimension = nullptr;  // the owner; borrowed
    TDimHeldRef<TObject> m_unowned;
    TObject* m_attached = nullptr;  // owned

  private:
    static const QvField<TRepLevel> s_fields[];
};

class TRepLevelHierarchy : public TRepLevel {
    QV_DECLARE_SERIAL(TRepLevelHierarchy)

  public:
    TRepLevelHierarchy() = default;
    explicit TRepLevelHierarchy(TRepDimension* dimension) : TRepLevel(dimension) {}
    ~TRepLevelHierarchy() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    int operator==(const TRepositObject& other) const override;
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    void bitwiseCopy(const TRepositObject* source) override;
    int getDependents(TDepedencycollector* collector) override;
    // 1 with the fetched target in out (the caller's), 0 when the repository's fetch failed.
    [[nodiscard]] virtual int fetchTarget(uint32_t targetId, uint32_t version, uint32_t refTime,
                                          TRepTarget*& out);
    [[nodiscard]] virtual int fixTarget(uint32_t targetId, uint32_t version, uint32_t refTime,
                                        TRepTarget*& out);
    // Appends copies of other's children (each copied once per parent); 0 at the first that
    // cannot be copied, leaving those copied so far.
    [[nodiscard]] virtual int copyChildren(TRepLevelHierarchy* other);
    // Discards this node's children (freeing those no other node of the forest still holds)
    // and copies other's.
    [[nodiscard]] virtual int replaceChildren(TRepLevelHierarchy* other);

    // ---- members ----
    // This node when its level id matches, else the first match depth first; null when none.
    TRepLevelHierarchy* find(uint32_t levelId);
    // Links child below this node on both sides.
    void addChild(TRepLevelHierarchy* child);
    // Gives this node and every node below it the dimension.
    void setDimensionTree(TRepDimension* dimension);
    TRepTarget* getTarget() const { return m_target.get(); }
    // Borrows target.
    void setTarget(TRepTarget* target);
    // Keeps target (owned) from now on.
    void holdTarget(TRepTarget* target);
    // The nodes an archive brought along new with this one: kept by this node until its
    // hierarchy takes them (releaseReadNodes appends them to out, now the caller's).
    // Every node reachable from roots through child lists, each once, depth first.
    static void collectForest(const RWTValOrderedVector<TRepLevelHierarchy*>& roots,
                              RWTValOrderedVector<TRepLevelHierarchy*>& out);
    // Frees every node reachable from roots through child lists, each once.
    static void deleteForest(const RWTValOrderedVector<TRepLevelHierarchy*>& roots);
    void keepReadNode(TRepLevelHierarchy* node) { m_readNodes.append(node); }
    void releaseReadNodes(RWTValOrderedVector<TRepLevelHierarchy*>& out);
    const RWTPtrOrderedVector<TRepLevelHierarchy>& readNodes() const { return m_readNodes; }

    uint32_t m_hierValue1 = 0;  // with m_hierValue2: HIERARCHY_ID and QV_CARDINALITY
    uint32_t m_hierValue2 = 0;
    uint32_t m_targetId = 0;
    RWTValOrderedVector<TRepLevelHierarchy*> m_parents{64};   // borrowed
    RWTValOrderedVector<TRepLevelHierarchy*> m_children{64};  // borrowed
    int32_t m_visited = 0;

  private:
    static const QvField<TRepLevelHierarchy> s_fields[];
    static const QvFieldOps<TRepLevelHierarchy> s_parentOps;
    static const QvFieldOps<TRepLevelHierarchy> s_childOps;
    TDimHeldRef<TRepTarget> m_target;
    RWTPtrOrderedVector<TRepLevelHierarchy> m_readNodes{4};  // owned until the hierarchy takes them
};
