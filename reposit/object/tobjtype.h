#pragma once
// The object-type registry: the static table of the object types of this release, one
// TRepObjectType entry per type as the repository delivers it (with the type's attribute tree
// holding every attribute's default value), the classification of type numbers, and the tables
// from a type number to the runtime classes of its definition and instance objects.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/object/reposobj.h"

template <class T>
struct QvField;

class TRepObjectAttr;
struct TRuntimeClass;

struct RepositObjectTypes {
    uint32_t sinceVersion;  // repository version in which the type appeared
    uint32_t objectTypeId;  // the number attribute definitions carry
    uint32_t objectType;    // the number the type reports; equal to objectTypeId
    const char* displayName;
    uint32_t firstAttrId;  // 0 for types without attributes
};

// 91 rows in release order (not sorted by number), then the row {55, 0, 0, null, 0}.
extern const RepositObjectTypes g_objectTypes[];

class TRepObjectType : public TRepositObject {
    QV_DECLARE_SERIAL(TRepObjectType)

  public:
    // Type numbers run below this; the runtime-class tables have one slot per number minus one.
    static constexpr uint32_t kTypeSlots = 105;
    // The repository version of this release: definitions from a later one stay out of trees.
    static constexpr uint32_t kRepositoryVersion = 162;

    TRepObjectType();
    // Copies deeply: the copy owns its own attribute tree.
    TRepObjectType(const TRepObjectType& other);
    TRepObjectType& operator=(const TRepObjectType& other);
    ~TRepObjectType() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Same class, same type number and the same name (case-sensitive).
    int operator==(const TRepositObject& other) const override;
    // Same class; by type number, then by name (case-sensitive).
    int operator<(const TRepositObject& other) const override;
    uint32_t getObjectType() const override { return m_objectType; }
    uint32_t getClassVersion() const override { return 1; }
    uint32_t getLowestDowngradeVersion() const override { return 1; }
    static uint32_t sGetClassVersion() { return 1; }

    // Back to an empty entry; the tree is freed.
    void reset();

    uint32_t getObjectTypeId() const { return m_objectTypeId; }
    QvUString getObjectName() const { return m_name; }
    uint32_t getFirstAttrId() const { return m_firstAttrId; }
    uint32_t getVersion() const { return m_version; }
    // The entry's own tree, not a copy.
    TRepObjectAttr* getFirstAttr() const { return m_firstAttr; }
    // Replaces the root without deleting the old tree; the entry owns the new one.
    void setFirstAttr(TRepObjectAttr* root) { m_firstAttr = root; }

    void setObjectTypeId(uint32_t id) { m_objectTypeId = id; }
    void setObjectType(uint32_t type) { m_objectType = type; }
    void setObjectName(const QvUString& name) { m_name = name; }
    void setFirstAttrId(uint32_t id) { m_firstAttrId = id; }
    void setVersion(uint32_t version) { m_version = version; }

    // Builds the type's tree from a pool of loose definition nodes; root must be null on entry.
    // Linked nodes leave the pool; definitions skipped as too new are taken out and freed. Nodes
    // of other types stay in the pool. 0 (also when the first attribute is missing: no tree).
    [[nodiscard]] int makeTree(RWTPtrOrderedVector<TRepObjectAttr>* pool, TRepObjectAttr*& root);
    // Takes the first pool node of this type with the first attribute id: 0, or -1 (root null).
    [[nodiscard]] int getFirstObjectAttr(RWTPtrOrderedVector<TRepObjectAttr>* pool, TRepObjectAttr*& root);
    // Deep copy of the tree, owned by the caller; null when the type has no tree.
    TRepObjectAttr* copy() const;

    int isConnection() const { return isConnection(m_objectType); }
    int isTask() const { return isTask(m_objectType); }
    int isWidget() const { return isWidget(m_objectType); }
    int isExtensionObject() const { return isExtensionObject(m_objectType); }
    int isCompositeObject() const { return isCompositeObject(m_objectType); }
    int isDSQWidget() const { return isDSQWidget(m_objectType); }

    static int isConnection(uint32_t type);
    static int isSimpleTask(uint32_t type);
    static int isTask(uint32_t type);
    static int isWidget(uint32_t type);
    static int isDSQWidget(uint32_t type);
    static int isExtensionObject(uint32_t type);
    static int isVersionedObject(uint32_t type);
    static int isCompositeObject(uint32_t type);
    static int objectTypeSupportShortcut(uint32_t type);
    static uint32_t getShortcutType(uint32_t type);

    // The runtime class of a type's definition or instance object; null for 0, for numbers above
    // 104 and where the type has none (or its class is not loaded).
    static TRuntimeClass* getWidgetRTClass(uint32_t type);
    static TRuntimeClass* getWidgetInstRTClass(uint32_t type);
    // A new object of that class, owned by the caller; null when there is no class.
    static TObject* createWidgetObject(uint32_t type);
    static TObject* createWidgetInstObject(uint32_t type);

  protected:
    [[nodiscard]] int getObjConvArray(const TObjConvert*& table, uint32_t& count) const override;

  private:
    static const QvField<TRepObjectType> s_fields[];
    friend struct TRepObjectTypeTables;
    static void setupRTClassVectors();
    static void cleanUpRTClassVectors();
    static TRuntimeClass* lookUp(TRuntimeClass** table, uint32_t type, int instance);

    static TRuntimeClass** s_pWidgetRTClass;    // 105 slots, owned by the class
    static TRuntimeClass** s_pInstanceRTClass;  // 105 slots, owned by the class
    static const TObjConvert* s_pObjConvArray;

    uint32_t m_objectTypeId = 0;
    uint32_t m_objectType = 0;
    QvUString m_name;
    uint32_t m_firstAttrId = 0;
    uint32_t m_version = kRepositoryVersion;
    TRepObjectAttr* m_firstAttr = nullptr;  // owned
};
