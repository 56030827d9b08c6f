#pragma once
// The light descriptors that list operations return instead of whole repository objects: an id,
// a type and subtype, a name and a few values that each list fills as it needs; and the derived
// descriptors that carry more. Sorted lists of descriptors compare them only through their
// virtual operator== and operator<.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

template <class T>
struct QvField;
template <class T>
struct QvFieldOps;

enum : unsigned short {
    CLASSID_TGenericObject = 267,
    CLASSID_TListDBDObject = 268,
    CLASSID_TListHierarchyObject = 269,
    CLASSID_TListHierarchyLevelObject = 270,
    CLASSID_TListDimensionObject = 271,
    CLASSID_TListFactObject = 272,
    CLASSID_TConstraintElement = 273,
    CLASSID_TListConstraintObject = 274,
    CLASSID_TGenericVector = 410,
    CLASSID_TListTableField = 411,
};

class TGenericObject : public TObject {
    QV_DECLARE_SERIAL(TGenericObject)

  public:
    TGenericObject() = default;
    TGenericObject(const TGenericObject&) = default;
    TGenericObject& operator=(const TGenericObject&) = default;
    ~TGenericObject() override;

    uint32_t getObjectType() const { return objectType; }
    uint32_t getObjectSubType() const { return objectSubType; }

    // Equal ids make equal descriptors.
    virtual int operator==(const TGenericObject& other) const;
    // True when this name sorts after the other's, ignoring case: sorted lists hold descriptors
    // from the greatest name to the smallest.
    virtual int operator<(const TGenericObject& other) const;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t id = 0;
    uint32_t number1 = 0;  // tag 1
    uint32_t number3 = 0;  // tag 3
    uint32_t objectType = 0;
    uint32_t objectSubType = 0;
    QvUString name;
    QvUString text7;
    int32_t signedNumber = 0;  // tag 8
    uint32_t number9 = 0;      // tag 9

  protected:
    // For derived descriptors: the other is an instance of exactly this descriptor's class.
    int sameClass(const TGenericObject& other) const;
    // Name order of the derived descriptors: only against the same class.
    int nameLess(const TGenericObject& other) const;

  private:
    static const QvField<TGenericObject> s_fields[];
};

// A node of a database-definition tree sent as a flat list. It owns its next sibling and first
// child; its parent is a back pointer and its node list refers to nodes the tree owns.
class TListDBDObject : public TGenericObject {
    QV_DECLARE_SERIAL(TListDBDObject)

  public:
    TListDBDObject() = default;
    // The library never copies one; a copy would share the nodes it owns.
    TListDBDObject(const TListDBDObject&) = delete;
    TListDBDObject& operator=(const TListDBDObject&) = delete;
    ~TListDBDObject() override;

    int operator==(const TGenericObject& other) const override;
    // Nodes have no order; their lists keep insertion order.
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int headFlag = 0;
    uint32_t keyQualifier = 0;
    QvUString text;
    uint32_t firstChildId = 0;
    uint32_t nextSiblingId = 0;
    uint32_t firstNodeId = 0;
    uint32_t number6 = 0;
    TListDBDObject* parent = nullptr;       // not owned
    TListDBDObject* nextSibling = nullptr;  // owned
    TListDBDObject* firstChild = nullptr;   // owned
    RWTValOrderedVector<TListDBDObject*> nodes;  // not owned

  private:
    static const QvField<TListDBDObject> s_fields[];
    static void writeNodes(QvArchive& ar, const TListDBDObject& obj, short tag);
    static void readNodes(QvArchive& ar, TListDBDObject& obj);
    static bool noNodes(const TListDBDObject& obj);
    static const QvFieldOps<TListDBDObject> s_nodeOps;
};

class TListHierarchyObject : public TGenericObject {
    QV_DECLARE_SERIAL(TListHierarchyObject)

  public:
    TListHierarchyObject() = default;
    TListHierarchyObject(const TListHierarchyObject&) = default;
    TListHierarchyObject& operator=(const TListHierarchyObject&) = default;
    ~TListHierarchyObject() override;

    int operator==(const TGenericObject& other) const override;
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t own0 = 0;
    uint32_t own1 = 0;

  private:
    static const QvField<TListHierarchyObject> s_fields[];
};

class TListHierarchyLevelObject : public TGenericObject {
    QV_DECLARE_SERIAL(TListHierarchyLevelObject)

  public:
    TListHierarchyLevelObject() = default;
    TListHierarchyLevelObject(const TListHierarchyLevelObject&) = default;
    TListHierarchyLevelObject& operator=(const TListHierarchyLevelObject&) = default;
    ~TListHierarchyLevelObject() override;

    int operator==(const TGenericObject& other) const override;
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t own0 = 0;
    uint32_t own1 = 0;
    uint32_t own2 = 0;

  private:
    static const QvField<TListHierarchyLevelObject> s_fields[];
};

class TListDimensionObject : public TGenericObject {
    QV_DECLARE_SERIAL(TListDimensionObject)

  public:
    TListDimensionObject() = default;
    TListDimensionObject(const TListDimensionObject&) = default;
    TListDimensionObject& operator=(const TListDimensionObject&) = default;
    ~TListDimensionObject() override;

    int operator==(const TGenericObject& other) const override;
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t own0 = 0;

  private:
    static const QvField<TListDimensionObject> s_fields[];
};

class TListFactObject : public TGenericObject {
    QV_DECLARE_SERIAL(TListFactObject)

  public:
    TListFactObject() = default;
    TListFactObject(const TListFactObject&) = default;
    TListFactObject& operator=(const TListFactObject&) = default;
    ~TListFactObject() override;

    int operator==(const TGenericObject& other) const override;
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t own0 = 0;
    uint32_t own1 = 0;

  private:
    static const QvField<TListFactObject> s_fields[];
};

// One element of a constraint descriptor.
class TConstraintElement : public TObject {
    QV_DECLARE_SERIAL(TConstraintElement)

  public:
    TConstraintElement() = default;
    TConstraintElement(const TConstraintElement&) = default;
    TConstraintElement& operator=(const TConstraintElement&) = default;
    ~TConstraintElement() override;

    void Reset();
    int operator==(const TConstraintElement& other) const { return id == other.id ? 1 : 0; }
    // Greatest id first.
    int operator<(const TConstraintElement& other) const { return id > other.id ? 1 : 0; }

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t id = 0;
    QvUString text1;
    QvUString text2;

  private:
    static const QvField<TConstraintElement> s_fields[];
};

// A constraint with its elements, which it owns.
class TListConstraintObject : public TGenericObject {
    QV_DECLARE_SERIAL(TListConstraintObject)

  public:
    TListConstraintObject();
    // The library never copies one; a copy would share the elements it owns.
    TListConstraintObject(const TListConstraintObject&) = delete;
    TListConstraintObject& operator=(const TListConstraintObject&) = delete;
    ~TListConstraintObject() override;

    // The elements go, the key and texts are emptied and the second number becomes 0.
    void Reset();

    int operator==(const TGenericObject& other) const override;
    // Greatest constraint key first.
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    int32_t constraintKey = 0;
    QvUString text1;
    int32_t value2 = 0;
    QvUString text3;
    QvUString text4;
    RWTPtrOrderedVector<TConstraintElement> elements;  // owned

  private:
    static const QvField<TListConstraintObject> s_fields[];
};

// A descriptor that holds a list of descriptors, which it owns.
class TGenericVector : public TGenericObject {
    QV_DECLARE_SERIAL(TGenericVector)

  public:
    TGenericVector();
    // The library never copies one; a copy would share the descriptors it owns.
    TGenericVector(const TGenericVector&) = delete;
    TGenericVector& operator=(const TGenericVector&) = delete;
    ~TGenericVector() override;

    // The first descriptor of the list with this id, or null.
    TGenericObject* findById(uint32_t id) const;

    int operator==(const TGenericObject& other) const override;
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    RWTPtrOrderedVector<TGenericObject> list;  // owned

  private:
    static const QvField<TGenericVector> s_fields[];
};

// A table field descriptor; ordered by id, smallest first.
class TListTableField : public TGenericObject {
    QV_DECLARE_SERIAL(TListTableField)

  public:
    TListTableField() = default;
    // A copy refers to the same object of tag 5 and never owns it.
    TListTableField(const TListTableField& other);
    TListTableField& operator=(const TListTableField& other);
    // The object of tag 5 set by the host stays the host's; one read from an archive has no other
    // owner and goes with the descriptor.
    ~TListTableField() override;

    TObject* getObject() const { return m_object; }
    // Not owned: the caller keeps it.
    void setObject(TObject* object);

    int operator==(const TGenericObject& other) const override;
    int operator<(const TGenericObject& other) const override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t value2 = 0;
    int32_t value3 = 0;
    int32_t value4 = 0;

  private:
    static const QvField<TListTableField> s_fields[];
    static const QvFieldOps<TListTableField> s_objectOps;
    static void writeObjectField(QvArchive& ar, const TListTableField& obj, short tag);
    static void readObjectField(QvArchive& ar, TListTableField& obj);
    static bool noObject(const TListTableField& obj);
    void dropObject();

    TObject* m_object = nullptr;
    bool m_ownsObject = false;
};
