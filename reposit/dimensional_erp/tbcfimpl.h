#pragma once
// Business-component folder trees: named folder nodes (TRepBCF) holding leaves
// (TRepBusComponent) that each point at one repository object by (type, id, subtype). Editing
// only marks nodes new, modified or deleted; store() on a node writes its marked subtree through
// the repository and drops what was deleted. The object map (TRepBCFBCMap) carries the objects a
// tree refers to through a copy into another folder or repository.

#include <cstdint>
#include <vector>

#include "reposit/object/reposobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"

template <class T>
struct QvField;
struct TRuntimeClass;
class TRepBusComponent;
class TRepBCFBCMap;

enum : unsigned short { CLASSID_TRepBCF = 223, CLASSID_TRepBusComponent = 224 };

// Object types of the object-type catalogue.
enum : uint32_t { REP_OBJTYPE_BCF_NODE = 48, REP_OBJTYPE_BUS_COMPONENT = 49 };

// One object a tree refers to, keyed by (object type, object id); the subtype rides along.
class TRepBCFBCInfo {
  public:
    TRepBCFBCInfo() = default;
    TRepBCFBCInfo(uint32_t objectType, uint32_t objectSubtype, uint32_t objectId)
        : m_objectType(objectType),
          m_objectSubtype(objectSubtype),
          m_objectId(objectId),
          m_newObjectType(objectType) {}
    TRepBCFBCInfo(const TRepBCFBCInfo&) = default;
    TRepBCFBCInfo& operator=(const TRepBCFBCInfo&) = default;
    virtual ~TRepBCFBCInfo() = default;

    bool operator==(const TRepBCFBCInfo& other) const {
        return m_objectType == other.m_objectType && m_objectId == other.m_objectId;
    }
    bool operator<(const TRepBCFBCInfo& other) const {
        return m_objectType < other.m_objectType ||
               (m_objectType == other.m_objectType && m_objectId < other.m_objectId);
    }

    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getObjectSubtype() const { return m_objectSubtype; }
    uint32_t getObjectId() const { return m_objectId; }
    // 0 means the copy's target has no corresponding object.
    uint32_t getNewObjectId() const { return m_newObjectId; }
    void setNewObjectId(uint32_t id) { m_newObjectId = id; }
    uint32_t getNewObjectType() const { return m_newObjectType; }
    void setNewObjectType(uint32_t type) { m_newObjectType = type; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    uint32_t getNumber() const { return m_number; }
    void setNumber(uint32_t number) { m_number = number; }

  private:
    uint32_t m_objectType = 0;
    uint32_t m_objectSubtype = 0;
    uint32_t m_objectId = 0;
    uint32_t m_newObjectId = 0;
    uint32_t m_newObjectType = 0;
    QvUString m_name;
    uint32_t m_number = 0;
};

// The objects of a tree in key order, with where a copy puts them. The caller sets the target
// folder and repository and each entry's new id and type before handing the map to a copy, which
// then owns it.
class TRepBCFBCMap {
  public:
    TRepBCFBCMap() = default;
    TRepBCFBCMap(const TRepBCFBCMap&) = delete;
    TRepBCFBCMap& operator=(const TRepBCFBCMap&) = delete;
    virtual ~TRepBCFBCMap();

    // Adds an entry unless one with the same type and id is there (the first one stays).
    void addElement(uint32_t objectType, uint32_t objectId, uint32_t objectSubtype);
    // The entry of this type and id, whatever the subtype; null when there is none.
    TRepBCFBCInfo* getElement(uint32_t objectType, uint32_t objectId, uint32_t objectSubtype) const;

    size_t entries() const { return m_entries.entries(); }
    TRepBCFBCInfo* at(size_t i) const { return m_entries[i]; }
    uint32_t getTargetSubjectId() const { return m_targetSubjectId; }
    void setTargetSubjectId(uint32_t id) { m_targetSubjectId = id; }
    TRepositoryBase* getTargetRepository() const { return m_targetRepository; }
    void setTargetRepository(TRepositoryBase* repository) { m_targetRepository = repository; }

  private:
    // Position of the first entry not less than (type, id).
    size_t lowerBound(uint32_t objectType, uint32_t objectId) const;

    uint32_t m_targetSubjectId = 0;
    TRepositoryBase* m_targetRepository = nullptr;  // not owned
    RWTPtrSortedVector<TRepBCFBCInfo> m_entries;    // owned
};

// A folder node. It owns its child folders and leaves; its parent pointer does not own.
class TRepBCF : public TRepositObject {
    QV_DECLARE_SERIAL(TRepBCF)

  public:
    TRepBCF();
    // Member-wise copies would share the children, which each node deletes.
    TRepBCF(const TRepBCF&) = delete;
    TRepBCF& operator=(const TRepBCF&) = delete;
    ~TRepBCF() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    // Same runtime class and node id.
    int operator==(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return REP_OBJTYPE_BCF_NODE; }
    uint32_t getObjectId() const override { return m_nodeId; }
    QvUString getObjectTypeName() const override;
    QvUString getDispName() const override { return m_name; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    [[nodiscard]] int getLockValidateQuery(QvUString& query, int flag) override;
    [[nodiscard]] int getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) override;
    // Draws a node id from "BCFSEQ" when it has none (0, or -1 with the id left 0); the subject
    // id becomes the repository's current folder.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // Writes this node and its subtree back: 0, or -1 at the first failed write (logged).
    [[nodiscard]] virtual int store(zostream* log);

    // ---- members ----
    void reset();
    uint32_t getNodeId() const { return m_nodeId; }
    void setNodeId(uint32_t id) { m_nodeId = id; }
    uint32_t getParentId() const { return m_parentId; }
    void setParentId(uint32_t id) { m_parentId = id; }
    uint32_t getRootId() const { return m_rootId; }
    void setRootId(uint32_t id) { m_rootId = id; }
    void setSubjectId(uint32_t id) { m_subjectId = id; }
    const QvUString& getName() const { return m_name; }
    void setName(const QvUString& name) { m_name = name; }
    const QvUString& getDescription() const { return m_description; }
    void setDescription(const QvUString& description) { m_description = description; }
    TRepBCF* getParent() const { return m_parent; }
    void setParent(TRepBCF* parent) { m_parent = parent; }

    int getBCFChildCount() const { return static_cast<int>(m_bcfChildren.entries()); }
    // Child i from 0, or null when there is no such child.
    TRepBCF* getBCFChild(int i) const;
    int getBusCompChildCount() const { return static_cast<int>(m_busComponents.entries()); }
    TRepBusComponent* getBusCompChild(int i) const;

    // This node or the first node below it (direct children first) with that node id.
    TRepBCF* findBCFNode(uint32_t nodeId);
    // Whether a live child folder has this name, ignoring case.
    int childBCFExists(const QvUString& name) const;
    int childBusComponentExists(uint32_t objectType, uint32_t objectId, int recursive,
                                uint32_t objectSubtype) const;
    // Removes and deletes every leaf referring to this object, here and in the live folders below.
    void delAllBusCompNodes(uint32_t objectType, uint32_t objectId, uint32_t objectSubtype);

    // Hang a fetched child under this node without marking anything; the node then owns it.
    // 1, or 0 for a null child.
    int attachChild(TRepBCF* folder);
    int attachChild(TRepBusComponent* leaf);
    // Adds a child, which this node then owns (a failed id draw still leaves it appended): 1, or
    // 0 for a null child or a folder whose id could not be drawn.
    [[nodiscard]] int addChild(TRepBCF* folder, int isNew);
    [[nodiscard]] int addChild(TRepBusComponent* leaf, int isNew);
    // Mark for deletion; the next store() removes them. 1 when marked, else 0.
    [[nodiscard]] int deleteChild(TRepBCF* folder);
    [[nodiscard]] int deleteChild(TRepBusComponent* leaf);
    [[nodiscard]] int deleteRoot();
    // Moves this node under newParent, which then owns it, or makes it a root when newParent is
    // null (its caller then owns it). 1 when moved, 0 when the move is refused.
    int reLocate(TRepBCF* newParent);
    // 0 when target is this node or lies below it, or either is marked deleted; else 1.
    int isValidCopyMove(const TRepBCF* target) const;
    // Copies this subtree under targetParent (which owns the copy), or as a new root owned by the
    // caller when targetParent is null; null classes mean TRepBCF and TRepBusComponent. The map
    // (may be null) is consumed whatever happens. The new node, or null.
    TRepBCF* copy(TRepBCF* targetParent, const TRuntimeClass* folderClass, const TRuntimeClass* leafClass,
                  TRepBCFBCMap* map);
    // The objects the live leaves of this subtree refer to, named by the repository; a new map
    // owned by the caller.
    TRepBCFBCMap* getBCFBCMap();

    // Marks the root of this node's tree modified (nothing when the chain up is broken).
    void SetRootModified(int flag);

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

    int deleteSubtree(int markSelf);
    void setChildrenRoot(uint32_t rootId);
    [[nodiscard]] int copySubtree(TRepBCF* targetNode, const TRuntimeClass* folderClass,
                                  const TRuntimeClass* leafClass, TRepBCFBCMap* map) const;
    // Appends (type, id, subtype) of every live leaf: this node's first, then its live folders'.
    void getBCInfo(std::vector<TRepBCFBCInfo>& out) const;
    // Whether this node is node or one of its ancestors.
    int isAncestorOf(const TRepBCF* node) const;

  private:
    // A leaf moves itself between the leaf lists.
    friend class TRepBusComponent;
    static const QvField<TRepBCF> s_fields[];
    uint32_t m_subjectId = 0;
    uint32_t m_nodeId = 0;
    uint32_t m_parentId = 0;
    uint32_t m_rootId = 0;
    QvUString m_name;
    QvUString m_description;
    TRepBCF* m_parent = nullptr;                            // not owned
    RWTPtrOrderedVector<TRepBCF> m_bcfChildren;             // owned
    RWTPtrOrderedVector<TRepBusComponent> m_busComponents;  // owned
};

// A leaf: one repository object inside a folder node.
class TRepBusComponent : public TRepositObject {
    QV_DECLARE_SERIAL(TRepBusComponent)

  public:
    TRepBusComponent();
    TRepBusComponent(const TRepBusComponent&) = default;
    TRepBusComponent& operator=(const TRepBusComponent&) = default;
    ~TRepBusComponent() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    // ---- virtual operations, in slot order ----
    uint32_t getObjectType() const override { return REP_OBJTYPE_BUS_COMPONENT; }
    uint32_t getObjectId() const override { return m_busCompId; }
    uint32_t getSubjectId(int) const override { return m_subjectId; }
    // Draws an id from "BCFBCSEQ" when it has none, as the folder node does.
    [[nodiscard]] int assignIds(TCacheManager* cacheManager) override;
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    // Writes the leaf when it is marked: 0, or -1 when there is no repository or the write failed.
    [[nodiscard]] virtual int store(zostream* log);

    // ---- members ----
    void reset();
    uint32_t getBusCompId() const { return m_busCompId; }
    void setBusCompId(uint32_t id) { m_busCompId = id; }
    void setSubjectId(uint32_t id) { m_subjectId = id; }
    // The referenced object.
    uint32_t getRefObjectType() const { return m_objectType; }
    void setRefObjectType(uint32_t type) { m_objectType = type; }
    uint32_t getRefObjectSubtype() const { return m_objectSubtype; }
    void setRefObjectSubtype(uint32_t subtype) { m_objectSubtype = subtype; }
    uint32_t getRefObjectId() const { return m_objectId; }
    void setRefObjectId(uint32_t id) { m_objectId = id; }
    uint32_t getNodeId() const { return m_nodeId; }
    void setNodeId(uint32_t id) { m_nodeId = id; }
    uint32_t getRootId() const { return m_rootId; }
    void setRootId(uint32_t id) { m_rootId = id; }
    TRepBCF* getParent() const { return m_parent; }
    void setParent(TRepBCF* parent) { m_parent = parent; }

    // Moves the leaf into newFolder: 1, or 0 when refused.
    int reLocate(TRepBCF* newFolder);
    // Copies the leaf into targetFolder (which owns the copy): 1, or 0. The map (may be null) is
    // consumed whatever happens.
    [[nodiscard]] int copy(TRepBCF* targetFolder, const TRuntimeClass* leafClass, TRepBCFBCMap* map);
    // The one object this leaf refers to, named by the repository; owned by the caller.
    TRepBCFBCMap* getBCFBCMap();

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepBusComponent> s_fields[];
    uint32_t m_busCompId = 0;
    uint32_t m_subjectId = 0;
    uint32_t m_objectType = 0;
    uint32_t m_objectSubtype = 0;
    uint32_t m_objectId = 0;
    uint32_t m_nodeId = 0;
    uint32_t m_rootId = 0;
    TRepBCF* m_parent = nullptr;  // not owned
};
