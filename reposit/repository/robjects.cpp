/*
 * Compares, stores and releases the descriptors that list operations hand out. A static table per
 * class pairs tags with members, and the block helpers walk that table both to write and to read,
 * so one table fixes both directions. A derived descriptor handles the base block before its own.
 * Its equality first checks that the other side has the same class, then compares the members that
 * identify it. Tree nodes, constraints and vectors delete what they own, while a table field keeps
 * a flag that tells an owned object from a borrowed one.
 */
#include "reposit/repository/robjects.h"

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"

QV_IMPLEMENT_SERIAL(TGenericObject, TObject, CLASSID_TGenericObject)
QV_IMPLEMENT_SERIAL(TListDBDObject, TGenericObject, CLASSID_TListDBDObject)
QV_IMPLEMENT_SERIAL(TListHierarchyObject, TGenericObject, CLASSID_TListHierarchyObject)
QV_IMPLEMENT_SERIAL(TListHierarchyLevelObject, TGenericObject, CLASSID_TListHierarchyLevelObject)
QV_IMPLEMENT_SERIAL(TListDimensionObject, TGenericObject, CLASSID_TListDimensionObject)
QV_IMPLEMENT_SERIAL(TListFactObject, TGenericObject, CLASSID_TListFactObject)
QV_IMPLEMENT_SERIAL(TConstraintElement, TObject, CLASSID_TConstraintElement)
QV_IMPLEMENT_SERIAL(TListConstraintObject, TGenericObject, CLASSID_TListConstraintObject)
QV_IMPLEMENT_SERIAL(TGenericVector, TGenericObject, CLASSID_TGenericVector)
QV_IMPLEMENT_SERIAL(TListTableField, TGenericObject, CLASSID_TListTableField)

namespace {
// Handed to the constructors of the two owning lists, the constraint's elements and the vector's
// descriptors.
constexpr size_t kListCapacity = 64;
}  // namespace

// ---- TGenericObject ----

// There is no tag 2.
const QvField<TGenericObject> TGenericObject::s_fields[] = {
    {0, &TGenericObject::id},           {1, &TGenericObject::number1},   {3, &TGenericObject::number3},
    {4, &TGenericObject::objectType},   {5, &TGenericObject::objectSubType}, {6, &TGenericObject::name},
    {7, &TGenericObject::text7},        {8, &TGenericObject::signedNumber},  {9, &TGenericObject::number9},
};

TGenericObject::~TGenericObject() = default;

// There is no class test here, unlike in the derived versions, which call sameClass first.
int TGenericObject::operator==(const TGenericObject& other) const {
    return id == other.id ? 1 : 0;
}

// "beta" against "Alpha" gives 1, so "beta" stands ahead. Names that differ only in case give 0
// both ways.
int TGenericObject::operator<(const TGenericObject& other) const {
    return name.compareIgnoreCase(other.name) > 0 ? 1 : 0;
}

// The derived operators downcast the other descriptor with static_cast only after this has
// returned nonzero, so the test must stay ahead of the cast.
int TGenericObject::sameClass(const TGenericObject& other) const {
    return other.IsInstanceOf(GetRuntimeClass());
}

// The qualified call bypasses virtual dispatch. A plain comparison would reach the derived
// operator<, which calls nameLess again and would recurse without end. Descriptors of different
// classes give 0, so neither sorts ahead.
int TGenericObject::nameLess(const TGenericObject& other) const {
    return sameClass(other) && TGenericObject::operator<(other) ? 1 : 0;
}

// Base data goes first, then this block; deserialize must keep the same order, or it would read
// one block as the other.
void TGenericObject::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TGenericObject::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

// Each derived descriptor: the whole base block, then its own.
#define REPOSIT_DESCRIPTOR_BLOCK(ClassName)                        \
    void ClassName::serialize(QvArchive& ar) const {               \
        TGenericObject::serialize(ar);                             \
        qvWriteBlock(ar, *this, s_fields);                         \
    }                                                              \
    void ClassName::deserialize(QvArchive& ar, TObject*) {         \
        TGenericObject::deserialize(ar, nullptr);                  \
        qvReadBlock(ar, *this, s_fields);                          \
    }

// ---- TListDBDObject ----

const QvFieldOps<TListDBDObject> TListDBDObject::s_nodeOps{&TListDBDObject::writeNodes, &TListDBDObject::readNodes,
                                                           &TListDBDObject::noNodes};

// The parent is entered as a reference because the link points back up the tree, whereas sibling
// and child are entered as owned objects. The ids in tags 3 to 5 are stored as values of their
// own; nothing here derives them from the pointers or the pointers from them.
const QvField<TListDBDObject> TListDBDObject::s_fields[] = {
    {0, &TListDBDObject::headFlag},
    {1, &TListDBDObject::keyQualifier},
    {2, &TListDBDObject::text},
    {3, &TListDBDObject::firstChildId},
    {4, &TListDBDObject::nextSiblingId},
    {5, &TListDBDObject::firstNodeId},
    {6, &TListDBDObject::number6},
    qvRef<&TListDBDObject::parent>(7, qvIfNotEmpty),
    qvField<&TListDBDObject::nextSibling>(8, qvIfNotEmpty),
    qvField<&TListDBDObject::firstChild>(9, qvIfNotEmpty),
    {10, &TListDBDObject::s_nodeOps, qvIfNotEmpty},
};

// Siblings go one after the other rather than each from the one before, so a long row of them
// does not nest destructors.
TListDBDObject::~TListDBDObject() {
    // The first child's destructor also removes its siblings, so this one delete clears the whole
    // row of children. Recursion therefore goes as deep as the tree, not as long as a row.
    delete firstChild;
    firstChild = nullptr;
    // Deleting a node takes every later sibling with it; to remove just one, detach its
    // nextSibling beforehand.
    TListDBDObject* next = nextSibling;
    nextSibling = nullptr;
    while (next) {
        TListDBDObject* after = next->nextSibling;
        // The link is cut before the delete, or the sibling's own destructor would free the rest
        // of the row while this loop still holds it. With A, B, C in a row, deleting A frees B
        // with its link cut, then C, and stops at null.
        next->nextSibling = nullptr;
        delete next;
        next = after;
    }
    parent = nullptr;
    // The nodes are the tree's.
    nodes.clear();
}

// The id alone is not enough: two nodes with id 5 and key qualifiers 1 and 2 are different.
int TListDBDObject::operator==(const TGenericObject& other) const {
    if (!sameClass(other)) return 0;
    const auto& node = static_cast<const TListDBDObject&>(other);
    return id == node.id && keyQualifier == node.keyQualifier ? 1 : 0;
}

int TListDBDObject::operator<(const TGenericObject& /*other*/) const {
    return 0;
}

// The handle from writeArrayBegin has to go back to writeArrayEnd to close the same array.
void TListDBDObject::writeNodes(QvArchive& ar, const TListDBDObject& obj, short tag) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(obj.nodes.entries()));
    for (const TListDBDObject* node : obj.nodes) ar.writeArrayElement(node);
    ar.writeArrayEnd(handle);
}

// The nodes are references: each must be owned through a child or sibling link (or a list) of
// the same archive, or the read fails.
void TListDBDObject::readNodes(QvArchive& ar, TListDBDObject& obj) {
    // Dropping the old entries deletes no node, since this list owns none.
    obj.nodes.clear();
    const unsigned int n = ar.readArrayCount();
    // A failed archive ends the loop at once, however many elements the count still promises.
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
        TObject* node = ar.readSharedObject(TListDBDObject::staticRuntimeClass());
        // A null or an object of another class fails the cast and is skipped, so the list can end
        // up shorter than the count: three elements with one null leave two nodes.
        if (auto* typed = dynamic_cast<TListDBDObject*>(node)) obj.nodes.append(typed);
    }
}

bool TListDBDObject::noNodes(const TListDBDObject& obj) {
    return obj.nodes.isEmpty();
}

REPOSIT_DESCRIPTOR_BLOCK(TListDBDObject)

// ---- descriptors with a few numbers ----

const QvField<TListHierarchyObject> TListHierarchyObject::s_fields[] = {
    {0, &TListHierarchyObject::own0},
    {1, &TListHierarchyObject::own1},
};

TListHierarchyObject::~TListHierarchyObject() = default;

// own0 is part of the identity and own1 is not: the same id and own0 with different own1 values
// still compare equal.
int TListHierarchyObject::operator==(const TGenericObject& other) const {
    if (!sameClass(other)) return 0;
    const auto& o = static_cast<const TListHierarchyObject&>(other);
    return id == o.id && own0 == o.own0 ? 1 : 0;
}

// Order looks at names and equality at ids, so two levels of sameness exist: equal names with
// different ids sort neither way, yet are not equal.
int TListHierarchyObject::operator<(const TGenericObject& other) const {
    return nameLess(other);
}

REPOSIT_DESCRIPTOR_BLOCK(TListHierarchyObject)

const QvField<TListHierarchyLevelObject> TListHierarchyLevelObject::s_fields[] = {
    {0, &TListHierarchyLevelObject::own0},
    {1, &TListHierarchyLevelObject::own1},
    {2, &TListHierarchyLevelObject::own2},
};

TListHierarchyLevelObject::~TListHierarchyLevelObject() = default;

// Both own0 and own1 must match along with the id; own2 is ignored.
int TListHierarchyLevelObject::operator==(const TGenericObject& other) const {
    if (!sameClass(other)) return 0;
    const auto& o = static_cast<const TListHierarchyLevelObject&>(other);
    return id == o.id && own0 == o.own0 && own1 == o.own1 ? 1 : 0;
}

int TListHierarchyLevelObject::operator<(const TGenericObject& other) const {
    return nameLess(other);
}

REPOSIT_DESCRIPTOR_BLOCK(TListHierarchyLevelObject)

const QvField<TListDimensionObject> TListDimensionObject::s_fields[] = {
    {0, &TListDimensionObject::own0},
};

TListDimensionObject::~TListDimensionObject() = default;

// Only the base id is compared, so no downcast is needed and own0 plays no part.
int TListDimensionObject::operator==(const TGenericObject& other) const {
    return sameClass(other) && id == other.id ? 1 : 0;
}

int TListDimensionObject::operator<(const TGenericObject& other) const {
    return nameLess(other);
}

REPOSIT_DESCRIPTOR_BLOCK(TListDimensionObject)

const QvField<TListFactObject> TListFactObject::s_fields[] = {
    {0, &TListFactObject::own0},
    {1, &TListFactObject::own1},
};

TListFactObject::~TListFactObject() = default;

// A difference in own1 alone does not make two of these unequal.
int TListFactObject::operator==(const TGenericObject& other) const {
    if (!sameClass(other)) return 0;
    const auto& o = static_cast<const TListFactObject&>(other);
    return id == o.id && own0 == o.own0 ? 1 : 0;
}

int TListFactObject::operator<(const TGenericObject& other) const {
    return nameLess(other);
}

REPOSIT_DESCRIPTOR_BLOCK(TListFactObject)

// ---- TConstraintElement ----

const QvField<TConstraintElement> TConstraintElement::s_fields[] = {
    {0, &TConstraintElement::id},
    {1, &TConstraintElement::text1},
    {2, &TConstraintElement::text2},
};

TConstraintElement::~TConstraintElement() = default;

// Covers the same three members as the field table; a member added there needs its default
// restored here too.
void TConstraintElement::Reset() {
    id = 0;
    text1 = QvUString();
    text2 = QvUString();
}

void TConstraintElement::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TConstraintElement::deserialize(QvArchive& ar, TObject* /*parent*/) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// ---- TListConstraintObject ----

const QvField<TListConstraintObject> TListConstraintObject::s_fields[] = {
    {0, &TListConstraintObject::constraintKey},
    {1, &TListConstraintObject::text1},
    {2, &TListConstraintObject::value2},
    {3, &TListConstraintObject::text3},
    {4, &TListConstraintObject::text4},
    qvField<&TListConstraintObject::elements>(5, qvIfNotEmpty),
};

TListConstraintObject::TListConstraintObject() : elements(kListCapacity) {}

TListConstraintObject::~TListConstraintObject() {
    Reset();
}

// The elements are deleted, so pointers taken from the list earlier are dead afterwards. The base
// members keep their values, including number1 and number9, which equality uses: two reset
// constraints can still differ.
void TListConstraintObject::Reset() {
    elements.clearAndDestroy();
    constraintKey = 0;
    text1 = text3 = text4 = QvUString();
    value2 = 0;
}

// The id takes no part here: the base members number1 and number9 together with the constraint key
// identify a constraint.
int TListConstraintObject::operator==(const TGenericObject& other) const {
    if (!sameClass(other)) return 0;
    const auto& o = static_cast<const TListConstraintObject&>(other);
    return number1 == o.number1 && number9 == o.number9 && constraintKey == o.constraintKey ? 1 : 0;
}

// Key 9 against key 4 gives 1. Keys are signed, so -1 comes after 0.
int TListConstraintObject::operator<(const TGenericObject& other) const {
    if (!sameClass(other)) return 0;
    return constraintKey > static_cast<const TListConstraintObject&>(other).constraintKey ? 1 : 0;
}

REPOSIT_DESCRIPTOR_BLOCK(TListConstraintObject)

// ---- TGenericVector ----

const QvField<TGenericVector> TGenericVector::s_fields[] = {
    qvField<&TGenericVector::list>(0, qvIfNotEmpty),
};

TGenericVector::TGenericVector() : list(kListCapacity) {}

TGenericVector::~TGenericVector() {
    // Entries are deleted through the base pointer, and the virtual destructor makes each derived
    // descriptor release what it owns.
    list.clearAndDestroy();
}

// A linear scan that steps over null entries. The result still belongs to the list, so the caller
// must not delete it or keep it beyond the vector's life.
TGenericObject* TGenericVector::findById(uint32_t wanted) const {
    for (TGenericObject* descriptor : list)
        if (descriptor && descriptor->id == wanted) return descriptor;
    return nullptr;
}

// Two vectors with the same id are equal whatever their lists hold.
int TGenericVector::operator==(const TGenericObject& other) const {
    return sameClass(other) && id == other.id ? 1 : 0;
}

int TGenericVector::operator<(const TGenericObject& other) const {
    return nameLess(other);
}

REPOSIT_DESCRIPTOR_BLOCK(TGenericVector)

// ---- TListTableField ----

const QvFieldOps<TListTableField> TListTableField::s_objectOps{
    &TListTableField::writeObjectField, &TListTableField::readObjectField, &TListTableField::noObject};

// The object goes through its own read and write functions because reading it must also set the
// ownership flag, which is not itself stored.
const QvField<TListTableField> TListTableField::s_fields[] = {
    {5, &TListTableField::s_objectOps, qvIfNotEmpty},
    {2, &TListTableField::value2},
    {3, &TListTableField::value3},
    {4, &TListTableField::value4},
};

// m_ownsObject keeps its default of false. If the source owns the object, the copy's pointer is
// good only as long as the source keeps it.
TListTableField::TListTableField(const TListTableField& other)
    : TGenericObject(other), value2(other.value2), value3(other.value3), value4(other.value4), m_object(other.m_object) {}

TListTableField& TListTableField::operator=(const TListTableField& other) {
    if (this == &other) return *this;
    TGenericObject::operator=(other);
    value2 = other.value2;
    value3 = other.value3;
    value4 = other.value4;
    // An owned object is released before the new one is borrowed. If the other field was copied
    // from this one, both pointers match and setObject leaves this field as the owner, instead of
    // deleting the object they share.
    setObject(other.m_object);
    return *this;
}

TListTableField::~TListTableField() {
    dropObject();
}

// A borrowed object is only forgotten. Pointer and flag are reset together, so a second call does
// nothing.
void TListTableField::dropObject() {
    if (m_ownsObject) delete m_object;
    m_object = nullptr;
    m_ownsObject = false;
}

void TListTableField::setObject(TObject* object) {
    // Without this return, passing in the object already held could delete it and then store the
    // dead pointer. Ownership stays as it was. A null argument just clears the field.
    if (object == m_object) return;
    dropObject();
    m_object = object;
}

int TListTableField::operator==(const TGenericObject& other) const {
    return sameClass(other) && id == other.id ? 1 : 0;
}

// Id 3 against id 8 gives 1, the opposite direction to names and constraint keys, which run from
// the greatest down.
int TListTableField::operator<(const TGenericObject& other) const {
    return sameClass(other) && id < other.id ? 1 : 0;
}

// Borrowed and owned objects are written alike, so an object the host kept on the writing side
// belongs to the descriptor on the reading side.
void TListTableField::writeObjectField(QvArchive& ar, const TListTableField& obj, short tag) {
    ar.writeObject(tag, obj.m_object);
}

void TListTableField::readObjectField(QvArchive& ar, TListTableField& obj) {
    TObject* fresh = ar.readOwnedObject(nullptr);
    obj.dropObject();
    obj.m_object = fresh;
    // A null read leaves the field empty and not owning; otherwise the destructor or the next
    // replacement deletes the object.
    obj.m_ownsObject = fresh != nullptr;
}

bool TListTableField::noObject(const TListTableField& obj) {
    return obj.m_object == nullptr;
}

REPOSIT_DESCRIPTOR_BLOCK(TListTableField)
#undef REPOSIT_DESCRIPTOR_BLOCK
