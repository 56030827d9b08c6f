#pragma once
// Hierarchies of a dimension: a forest of level hierarchies in memory, a list of parent-child
// edges between level ids in the repository, and the conversion between the two. A cube records
// the hierarchies it uses as cube hierarchies.
//
// Ownership: a hierarchy owns every level hierarchy reachable from its roots through child
// lists, each once, its edges and its attached object; its dimension is its owner.

#include <cstdint>

#include "reposit/dimensional_erp/dimclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepDimension;
class TRepLevelHierarchy;

// One parent-child edge between two levels of a hierarchy.
class TRepLevelDependency : public TRepositObject {
    QV_DECLARE_SERIAL(TRepLevelDependency)

  public:
    TRepLevelDependency() = default;
    TRepLevelDependency(const TRepLevelDependency&) = default;
    TRepLevelDependency& operator=(const TRepLevelDependency&) = default;
    ~TRepLevelDependency() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and the same four ids; the cardinality is not compared.
    int operator==(const TRepositObject& other) const override;
    // A copy carries all five values.
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t m_dimensionId = 0;
    uint32_t m_hierarchyId = 0;
    uint32_t m_parentLevelId = 0;
    uint32_t m_childLevelId = 0;
    uint32_t m_cardinality = 0;

  private:
    static const QvField<TRepLevelDependency> s_fields[];
};

class TRepHierarchy : public TRepositObject {
    QV_DECLARE_SERIAL(TRepHierarchy)

  public:
    TRepHierarchy() = default;
    explicit TRepHierarchy(TRepDimension* dimension) : m_dimension(dimension) {}
    // A member-wise copy would share the forest and the edges, which each hierarchy deletes.
    TRepHierarchy(const TRepHierarchy&) = delete;
    TRepHierarchy& operator=(const TRepHierarchy&) = delete;
    ~TRepHierarchy() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class, dimensions with one id, one hierarchy id.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_HIERARCHY; }
    uint32_t getObjectId() const override { return m_hierarchyId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    uint32_t getVersionId(int) const override { return m_versionId; }
    [[nodiscard]] int copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    [[nodiscard]] int replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) override;
    // Takes the other hierarchy's values; forest, edges, dimension and held objects stay.
    void bitwiseCopy(const TRepositObject* source) override;
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;

    // ---- forest and edges ----
    // Flattens the forest below roots into flat (post-order, each node once) and, when edges is
    // given, appends one new edge (the caller's) per parent-child link, deepest first. Marks are
    // 0 afterwards. A cycle is reported, not followed, and gives -1; otherwise 0.
    [[nodiscard]] int flattenLevels(const RWTValOrderedVector<TRepLevelHierarchy*>& roots,
                                    RWTValOrderedVector<TRepLevelHierarchy*>& flat,
                                    RWTPtrOrderedVector<TRepLevelDependency>* edges);
    [[nodiscard]] int flattenLevel(TRepLevelHierarchy* node, RWTValOrderedVector<TRepLevelHierarchy*>& flat,
                                   RWTPtrOrderedVector<TRepLevelDependency>* edges);
    // Links the entries of flat along edges (an edge links only when both its levels are in
    // flat, matched by level and dimension id and by the runtime class given, else level
    // hierarchies) and appends to roots every entry without parents, in flat's order. 0.
    int reorderLevels(RWTValOrderedVector<TRepLevelHierarchy*>& roots,
                      RWTValOrderedVector<TRepLevelHierarchy*>& flat,
                      const RWTPtrOrderedVector<TRepLevelDependency>& edges,
                      const TRuntimeClass* runtimeClass);
    // Takes root (owned from now on, with the nodes below it) as a root of the forest.
    void addRoot(TRepLevelHierarchy* root);
    [[nodiscard]] int copyLevelHierarchy(TRepHierarchy* other);
    [[nodiscard]] int copyLevelDependency(TRepHierarchy* other);
    int replaceLevelHierarchy(TRepHierarchy* other);
    [[nodiscard]] int replaceLevelDependency(TRepHierarchy* other);

    TRepDimension* getDimension() const { return m_dimension; }
    // Also gives every node of the forest the dimension.
    void setDimension(TRepDimension* dimension);
    const RWTValOrderedVector<TRepLevelHierarchy*>& getRoots() const { return m_roots; }
    TObject* getUnownedObject() const { return m_unowned.get(); }
    void setUnownedObject(TObject* object) { m_unowned.set(object); }
    void setAttachedObject(TObject* object);
    TObject* getAttachedObject() const { return m_attached; }

    uint32_t m_subjectId = 0;
    uint32_t m_versionId = 0;
    uint32_t m_hierarchyId = 0;
    QvUString m_name;
    uint32_t m_schemaType = 0;
    QvUString m_comments;
    int32_t m_valid = 0;
    RWTPtrOrderedVector<TRepLevelDependency> m_edges{10};  // owned

  protected:
    void copyHierarchyValues(const TRepHierarchy& other);
    // Frees every node of the forest once and empties the root list.
    void destroyForest();
    // Takes the nodes an archive brought along new under the roots; 0, or -1 when a node of
    // the forest is not this hierarchy's to take.
    [[nodiscard]] int adoptReadForest();

    TRepDimension* m_dimension = nullptr;  // the owner; borrowed
    RWTValOrderedVector<TRepLevelHierarchy*> m_roots{10};
    // Roots an archive brought along new, and whether the forest they brought is still to be
    // taken (then each goes with what it read, not as a forest).
    RWTValOrderedVector<TRepLevelHierarchy*> m_readRoots{4};
    bool m_readPending = false;
    TDimHeldRef<TObject> m_unowned;
    TObject* m_attached = nullptr;  // owned

  private:
    static const QvField<TRepHierarchy> s_fields[];
    static const QvFieldOps<TRepHierarchy> s_rootOps;
};

// A hierarchy as a cube records it.
class TRepCubeHierarchy : public TRepHierarchy {
    QV_DECLARE_SERIAL(TRepCubeHierarchy)

  public:
    TRepCubeHierarchy() = default;
    explicit TRepCubeHierarchy(TRepDimension* dimension) : TRepHierarchy(dimension) {}
    ~TRepCubeHierarchy() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same runtime class and one cube, dimension and hierarchy id; the ordinal is not compared.
    int operator==(const TRepositObject& other) const override;
    // A copy carries the four cube values too.
    void bitwiseCopy(const TRepositObject* source) override;

    uint32_t m_cubeId = 0;
    uint32_t m_cubeDimensionId = 0;
    uint32_t m_cubeHierarchyId = 0;
    uint32_t m_ordinal = 0;

  private:
    static const QvField<TRepCubeHierarchy> s_fields[];
};
