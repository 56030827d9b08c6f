/*
 * Implements levels with their fields, and the nodes that link levels into a forest. A level owns
 * its fields and each field points back to its level, so copying or replacing fields must set that
 * pointer anew. Nodes list their parents and children without owning them; freeing a forest means
 * collecting each node once and then deleting it. During a read, a node keeps the nodes it created
 * until the hierarchy takes them. The walks that search, collect or update use a stack and a set
 * of seen nodes, so joined branches are handled once and cycles end, while copying recurses down
 * the child lists.
 */
#include "reposit/dimensional_erp/tlevel.h"

#include <unordered_set>

#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/ttarget.h"

QV_IMPLEMENT_SERIAL(TRepLevelProperty, TRepositObject, CLASSID_TRepLevelProperty)
QV_IMPLEMENT_SERIAL(TRepLevel, TRepositObject, CLASSID_TRepLevel)
QV_IMPLEMENT_SERIAL(TRepLevelHierarchy, TRepLevel, CLASSID_TRepLevelHierarchy)

namespace {

// The repository an archive's objects belong to, when the archive says.
void tlevelTakeRepository(QvArchive& ar, TRepositObject& object) {
    if (QvArchContext* context = ar.getContext()) object.changeReposit(context->getRepBase());
}

// A missing dimension counts as id 0, so two levels without one are treated as lying in the same
// dimension.
uint32_t dimensionIdOf(const TRepDimension* dimension) {
    return dimension ? dimension->m_dimensionId : 0;
}

}  // namespace

// ---- level fields ----

const QvField<TRepLevelProperty> TRepLevelProperty::s_fields[] = {
    {0, &TRepLevelProperty::m_name},     {1, &TRepLevelProperty::m_businessName},
    {2, &TRepLevelProperty::m_comments}, {3, &TRepLevelProperty::m_fieldId},
    {4, &TRepLevelProperty::m_levelId},  {5, &TRepLevelProperty::m_attr1},
    {6, &TRepLevelProperty::m_attr2},    {7, &TRepLevelProperty::m_attr3},
    {8, &TRepLevelProperty::m_attr4},    {9, &TRepLevelProperty::m_attr5},
    {10, &TRepLevelProperty::m_order},   qvRef<&TRepLevelProperty::m_level>(11, qvIfNotEmpty),
};

TRepLevelProperty::~TRepLevelProperty() = default;

void TRepLevelProperty::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepLevelProperty::deserialize(QvArchive& ar, TObject*) {
    // Same order as in serialize: the base part first, then the tagged fields.
    TRepositObject::deserialize(ar, nullptr);
    tlevelTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

int TRepLevelProperty::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& field = static_cast<const TRepLevelProperty&>(other);
    // Fields are numbered within their level, so the level and its dimension are compared too:
    // field 2 of level 5 is not field 2 of level 6. A missing level on either side compares
    // unequal, but only the other side's is asserted.
    if (!QVASSERT(field.m_level != nullptr) || m_level == nullptr) return 0;
    return dimensionIdOf(m_level->getDimension()) == dimensionIdOf(field.m_level->getDimension()) &&
                   m_level->m_levelId == field.m_level->m_levelId && m_fieldId == field.m_fieldId
               ? 1
               : 0;
}

// Sorts by m_order alone. Two fields with the same order are not less than each other, although
// operator== may well tell them apart.
int TRepLevelProperty::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& field = static_cast<const TRepLevelProperty&>(other);
    QVASSERT(field.m_level != nullptr);
    return m_order < field.m_order ? 1 : 0;
}

// A field has no child list to copy, so the base does all the work here and in replaceObject. The
// level that receives the copy sets m_level.
int TRepLevelProperty::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return TRepositObject::copyObject(source, flags, copyEngine);
}

int TRepLevelProperty::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return TRepositObject::replaceObject(source, flags, copyEngine);
}

// A null source, a source of another class or the field itself asserts and changes nothing.
void TRepLevelProperty::bitwiseCopy(const TRepositObject* source) {
    const auto* field = dynamic_cast<const TRepLevelProperty*>(source);
    if (!QVASSERT(field != nullptr && field != this)) return;
    *this = *field;
}

// The level must have its id first, because it is copied into m_levelId here; with a level not yet
// numbered the field would record 0. A field id that is already set is kept, so a repeated call
// draws no new one.
int TRepLevelProperty::assignIds(TCacheManager*) {
    if (!QVASSERT(m_level != nullptr)) return -1;
    if (m_fieldId == 0) m_fieldId = m_level->nextFieldId();
    m_levelId = m_level->m_levelId;
    return 0;
}

// ---- levels ----

const QvField<TRepLevel> TRepLevel::s_fields[] = {
    {0, &TRepLevel::m_fieldCounter},
    {1, &TRepLevel::m_subjectId},
    {2, &TRepLevel::m_versionId},
    {3, &TRepLevel::m_levelId},
    {4, &TRepLevel::m_name},
    {5, &TRepLevel::m_comments},
    {6, &TRepLevel::m_valid},
    qvRef<&TRepLevel::m_dimension>(8, qvIfNotEmpty),
    qvDimOwnedList<&TRepLevel::m_fields>(7),
    qvDimHeld<&TRepLevel::m_unowned>(9),
    qvDimAttached<&TRepLevel::m_attached>(10),
};

TRepLevel::TRepLevel() {
    m_curObjVersion = 1;
}

TRepLevel::TRepLevel(TRepDimension* dimension) : m_dimension(dimension) {
    m_curObjVersion = 1;
}

// Frees the fields and the attached object. The dimension is only pointed to and stays.
TRepLevel::~TRepLevel() {
    m_fields.clearAndDestroy();
    delete m_attached;
}

void TRepLevel::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Also the first stage of reading a level hierarchy, whose own block with the links follows.
void TRepLevel::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    tlevelTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

// Level ids count within a dimension, so level 4 of dimension 1 is not level 4 of dimension 2, and
// a level without a dimension equals nothing. TRepHierarchy::replaceLevelHierarchy relies on this
// test to match old roots with new ones.
int TRepLevel::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& level = static_cast<const TRepLevel&>(other);
    if (!QVASSERT(level.m_dimension != nullptr) || m_dimension == nullptr) return 0;
    return m_levelId == level.m_levelId && m_dimension->m_dimensionId == level.m_dimension->m_dimensionId ? 1
                                                                                                          : 0;
}

QvUString TRepLevel::getObjectTypeName() const {
    return u"level";
}

// The field counter travels with the ids, so it still fits the fields when those are copied as
// well. The dimension, the field list and the held objects are left out.
void TRepLevel::copyLevelValues(const TRepLevel& other) {
    m_fieldCounter = other.m_fieldCounter;
    m_subjectId = other.m_subjectId;
    m_versionId = other.m_versionId;
    m_levelId = other.m_levelId;
    m_name = other.m_name;
    m_comments = other.m_comments;
    m_valid = other.m_valid;
}

void TRepLevel::bitwiseCopy(const TRepositObject* source) {
    const auto* level = dynamic_cast<const TRepLevel*>(source);
    if (!QVASSERT(level != nullptr && level != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyLevelValues(*level);
}

// The source must be another level, because copyLevelProperties begins by destroying this level's
// fields. If the base copy fails, the fields are not touched.
int TRepLevel::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* level = dynamic_cast<TRepLevel*>(source);
    if (!QVASSERT(level != nullptr && level != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    return copyLevelProperties(level);
}

int TRepLevel::copyLevelProperties(TRepLevel* other) {
    // Emptied before the null test, so a null source leaves the level without fields and still
    // gives 1.
    m_fields.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepLevelProperty* field : other->m_fields) {
        if (!field) continue;
        auto* copy = dynamic_cast<TRepLevelProperty*>(field->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        // The copy must point to its new level, since a field's comparison and its assignIds both
        // go through m_level.
        copy->m_level = this;
        m_fields.append(copy);
    }
    return 1;
}

int TRepLevel::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* level = dynamic_cast<TRepLevel*>(source);
    if (!QVASSERT(level != nullptr && level != this)) return 0;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    return replaceLevelProperties(level);
}

// Fields are matched by field id alone, which is enough inside one level. The third callback
// points a field at this level, as copyLevelProperties does for its copies. A null source leaves
// the fields as they are, unlike in copyLevelProperties.
int TRepLevel::replaceLevelProperties(TRepLevel* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    return dimdetail::replaceChildList(
        m_fields, other->m_fields, [](const TRepLevelProperty* f) { return f->m_fieldId; },
        [](TRepLevelProperty* s) { return dynamic_cast<TRepLevelProperty*>(s->createDeepCopy(0, nullptr)); },
        [this](TRepLevelProperty* f) { f->m_level = this; }, [](TRepLevelProperty* f) { delete f; });
}

// Returns -1 with nothing changed if the repository or the dimension is missing. Id 0 means
// unassigned, so a level that has an id keeps it and the dimension's numbering does not advance.
int TRepLevel::assignIds(TCacheManager*) {
    if (!QVASSERT(m_repository != nullptr) || !QVASSERT(m_dimension != nullptr)) return -1;
    if (m_levelId == 0) m_levelId = m_dimension->nextLevelId();
    m_subjectId = m_repository->getProjId();
    return 0;
}

// Replaces the counter with a value worked out from the fields now in the list, whatever it held
// before.
void TRepLevel::setHighestFieldId() {
    m_fieldCounter = dimdetail::highestId(m_fields, [](const TRepLevelProperty* f) { return f->m_fieldId; });
}

// The level owns the object from here on. The comparison keeps a repeated call with the same
// object from deleting what is then stored; null frees the old object.
void TRepLevel::setAttachedObject(TObject* object) {
    if (object != m_attached) delete m_attached;
    m_attached = object;
}

// ---- level hierarchies ----

namespace {

// Reads the elements of a parent or child list: a back-reference links a node read earlier, a
// new node is kept by the reader until its hierarchy takes it. Another kind fails the read.
void readForestList(QvArchive& ar, TRepLevelHierarchy& reader,
                    RWTValOrderedVector<TRepLevelHierarchy*>& list) {
    // What is read replaces the list and does not extend it.
    list.clear();
    const unsigned int n = ar.readArrayCount();
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
        TObject* object = ar.readObject();
        const bool borrowed = ar.wasBackReference() != 0;
        if (!object) {
            // A null is expected only from a failed archive. It is not appended, which lets
            // adoptReadForest follow these lists without null tests.
            QVASSERT(ar.isFailed());
            continue;
        }
        auto* node = dynamic_cast<TRepLevelHierarchy*>(object);
        if (!node) {
            // Only an object read new can be deleted here; one met through a back-reference
            // belongs to another holder.
            if (!borrowed) delete object;
            qvFailRead(ar);
            return;
        }
        // Kept before it is linked, so if a later element fails, the reader's destructor still
        // frees it. Example: A reads its child B, which is new, so A keeps B. B's parent list then
        // meets A as a back-reference, so B links A without keeping it, and neither node is freed
        // twice.
        if (!borrowed) reader.keepReadNode(node);
        list.append(node);
    }
}

// Elements go out in list order, so the order of the children survives a write and a read.
void writeForestList(QvArchive& ar, short tag, const RWTValOrderedVector<TRepLevelHierarchy*>& list) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
    for (const TRepLevelHierarchy* node : list) ar.writeArrayElement(node);
    ar.writeArrayEnd(handle);
}

}  // namespace

// Each link is stored twice, here and in the child list of the parent.
// TRepHierarchy::adoptReadForest compares the two views after a read and refuses the forest when
// they differ.
const QvFieldOps<TRepLevelHierarchy> TRepLevelHierarchy::s_parentOps{
    [](QvArchive& ar, const TRepLevelHierarchy& obj, short tag) { writeForestList(ar, tag, obj.m_parents); },
    [](QvArchive& ar, TRepLevelHierarchy& obj) { readForestList(ar, obj, obj.m_parents); },
    [](const TRepLevelHierarchy&) { return false; }};

// Uses the same reader as the parent list, so a node belongs to whichever node read it first, even
// if that was one of its children.
const QvFieldOps<TRepLevelHierarchy> TRepLevelHierarchy::s_childOps{
    [](QvArchive& ar, const TRepLevelHierarchy& obj, short tag) { writeForestList(ar, tag, obj.m_children); },
    [](QvArchive& ar, TRepLevelHierarchy& obj) { readForestList(ar, obj, obj.m_children); },
    [](const TRepLevelHierarchy&) { return false; }};

// m_readNodes has no entry, because it matters only between a read and the adoption of the forest.
const QvField<TRepLevelHierarchy> TRepLevelHierarchy::s_fields[] = {
    {0, &TRepLevelHierarchy::m_hierValue1}, {1, &TRepLevelHierarchy::m_hierValue2},
    {2, &TRepLevelHierarchy::m_targetId},   qvDimHeld<&TRepLevelHierarchy::m_target>(3),
    {4, &TRepLevelHierarchy::s_parentOps},  {5, &TRepLevelHierarchy::s_childOps},
    {6, &TRepLevelHierarchy::m_visited},
};

// Parents and children are not freed, as other nodes may list them too; the holder of the forest
// deletes them. Nodes read new and not yet released do still belong to this node, and deleting
// them frees in turn the ones they kept.
TRepLevelHierarchy::~TRepLevelHierarchy() {
    m_parents.clear();
    m_children.clear();
    m_readNodes.clearAndDestroy();
}

void TRepLevelHierarchy::serialize(QvArchive& ar) const {
    TRepLevel::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Leaves the nodes it read new in m_readNodes. They pass to the hierarchy in adoptReadForest, or
// go with this node if the read fails.
void TRepLevelHierarchy::deserialize(QvArchive& ar, TObject*) {
    TRepLevel::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Links and node values do not count, so two nodes for one level are equal wherever they stand in
// a forest.
int TRepLevelHierarchy::operator==(const TRepositObject& other) const {
    return TRepLevel::operator==(other);
}

// Parent and child lists are left alone, since they belong to the forest this node stands in. The
// target id is copied, but the target object is not.
void TRepLevelHierarchy::bitwiseCopy(const TRepositObject* source) {
    const auto* node = dynamic_cast<const TRepLevelHierarchy*>(source);
    if (!QVASSERT(node != nullptr && node != this)) return;
    TRepLevel::bitwiseCopy(source);
    m_hierValue1 = node->m_hierValue1;
    m_hierValue2 = node->m_hierValue2;
    m_targetId = node->m_targetId;
    m_visited = node->m_visited;
}

// copyChildren appends, so children already present would stay. copyChildren and
// TRepHierarchy::replaceLevelHierarchy call this on nodes they have just created.
int TRepLevelHierarchy::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* node = dynamic_cast<TRepLevelHierarchy*>(source);
    if (!QVASSERT(node != nullptr && node != this)) return 0;
    if (TRepLevel::copyObject(source, flags, copyEngine) == 0) return 0;
    return copyChildren(node) != 0 ? 1 : 0;
}

// Recurses through copyObject and makes one new node per child link, so a child listed under two
// parents is copied under each. It stops at the first failure: with children B, C and D and C
// failing, B stays linked, D is not tried and the result is 0. A null source counts as having no
// children and gives 1.
int TRepLevelHierarchy::copyChildren(TRepLevelHierarchy* other) {
    if (other == nullptr) return 1;
    if (!QVASSERT(other != this)) return 0;
    for (TRepLevelHierarchy* child : other->m_children) {
        if (!QVASSERT(child != nullptr)) continue;
        // The child's own runtime class is used, so a derived node is copied as what it is.
        TRuntimeClass* rc = child->GetRuntimeClass();
        TObject* made = rc ? rc->CreateObject() : nullptr;
        auto* copy = dynamic_cast<TRepLevelHierarchy*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            return 0;
        }
        // Set before copyObject, which hands it on to the nodes further down.
        copy->m_dimension = m_dimension;
        if (copy->copyObject(child, 0, nullptr) != 1) {
            // What the copy made below it goes with it: nothing else holds that yet.
            RWTValOrderedVector<TRepLevelHierarchy*> roots(1);
            roots.append(copy);
            deleteForest(roots);
            return 0;
        }
        // Linked only after the copy has succeeded, so a failed one needs no unlinking.
        addChild(copy);
    }
    return 1;
}

// Sets both halves of the link, which the parent tests in replaceChildren and adoptReadForest
// count on. It does not look for an existing link, so adding the same child twice lists it twice.
void TRepLevelHierarchy::addChild(TRepLevelHierarchy* child) {
    if (!QVASSERT(child != nullptr)) return;
    m_children.append(child);
    child->m_parents.append(this);
}

int TRepLevelHierarchy::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* node = dynamic_cast<TRepLevelHierarchy*>(source);
    if (!QVASSERT(node != nullptr && node != this)) return 0;
    // If the level part fails, this returns before the children are touched and the old subtree
    // stays whole.
    if (TRepLevel::replaceObject(source, flags, copyEngine) == 0) return 0;
    return replaceChildren(node) == 0 ? 0 : 1;
}

// Drops the old subtree and copies the source's children in its place, without matching old nodes
// to new ones. Example: this node has children B and C, B has child D, and D also hangs below X,
// which is outside the subtree. B and C are freed, D stays with X as its only parent, and then the
// new children are added.
int TRepLevelHierarchy::replaceChildren(TRepLevelHierarchy* other) {
    if (other == nullptr) return 1;
    if (!QVASSERT(other != this)) return 0;
    m_parents.clear();
    // The old subtree, each node once.
    std::unordered_set<TRepLevelHierarchy*> below;
    RWTValOrderedVector<TRepLevelHierarchy*> order(16);
    RWTValOrderedVector<TRepLevelHierarchy*> stack(16);
    for (TRepLevelHierarchy* c : m_children) stack.append(c);
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        // A link leading back to this node must not put it into the set, or it would be deleted
        // while this method is still running.
        if (n == nullptr || n == this || !below.insert(n).second) continue;
        order.append(n);
        for (TRepLevelHierarchy* c : n->m_children) stack.append(c);
    }
    // Emptied only after the walk that needed it, and before the deletes that would leave its
    // pointers dangling.
    m_children.clear();
    // A node another part of the forest still holds stays, and so does everything below it.
    std::unordered_set<TRepLevelHierarchy*> kept;
    for (TRepLevelHierarchy* n : order) {
        for (TRepLevelHierarchy* p : n->m_parents)
            if (p != this && below.count(p) == 0) {
                // The stack ran empty in the walk above and now collects the starting points for
                // the next one.
                stack.append(n);
                break;
            }
    }
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        if (!kept.insert(n).second) continue;
        // A kept node goes on listing its children, so freeing one of them would leave a dangling
        // pointer in that list.
        for (TRepLevelHierarchy* c : n->m_children)
            if (below.count(c)) stack.append(c);
    }
    for (TRepLevelHierarchy* n : order) {
        if (kept.count(n)) {
            // Forget the links from this node and from the nodes that go.
            dimRemoveIf(n->m_parents, [&](TRepLevelHierarchy* p) {
                // Parents that are kept or lie outside the old subtree stay listed, because their
                // child lists still name this node.
                return p == this || (below.count(p) && !kept.count(p));
            });
        }
    }
    // The links from surviving nodes are cut by now, and a node's destructor does not look at its
    // neighbours, so the order is free.
    for (TRepLevelHierarchy* n : order)
        if (!kept.count(n)) delete n;
    // If this fails, the old subtree is already gone and the node has just the children copied so
    // far.
    return copyChildren(other);
}

// Searches this node first and then depth-first, and returns the first match. The dimension is not
// compared, so the caller must know that the id is meant for this one.
TRepLevelHierarchy* TRepLevelHierarchy::find(uint32_t levelId) {
    std::unordered_set<TRepLevelHierarchy*> seen;
    RWTValOrderedVector<TRepLevelHierarchy*> stack(16);
    stack.append(this);
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        if (n == nullptr || !seen.insert(n).second) continue;
        if (n->m_levelId == levelId) return n;
        // Pushed from last to first, so that the first child is popped first; a match below it
        // wins over one below its later siblings.
        for (size_t i = n->m_children.entries(); i > 0; --i) stack.append(n->m_children[i - 1]);
    }
    return nullptr;
}

// The order of the visit does not matter here. A node that also hangs below another root gets the
// dimension too, and null is allowed.
void TRepLevelHierarchy::setDimensionTree(TRepDimension* dimension) {
    std::unordered_set<TRepLevelHierarchy*> seen;
    RWTValOrderedVector<TRepLevelHierarchy*> stack(16);
    stack.append(this);
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        if (n == nullptr || !seen.insert(n).second) continue;
        n->m_dimension = dimension;
        for (TRepLevelHierarchy* c : n->m_children) stack.append(c);
    }
}

// Reports the targets that nodes hold as objects. A node with a target id but no target object
// adds nothing, so targets must be loaded beforehand. The result is 1 even without a collector.
int TRepLevelHierarchy::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    // Each node once, even where the forest joins again.
    std::unordered_set<TRepLevelHierarchy*> seen;
    RWTValOrderedVector<TRepLevelHierarchy*> stack(16);
    stack.append(this);
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        if (!seen.insert(n).second) continue;
        TRepTarget* target = n->m_target.get();
        // Two nodes may share one target, so the collector is asked first whether it has it
        // already.
        if ((collector->getFilter() & DEP_DIMENSIONAL_TARGET) && target != nullptr &&
            !collector->contains(target))
            collector->addChild(target, DEP_DIMENSIONAL_TARGET);
        for (size_t i = n->m_children.entries(); i > 0; --i) {
            TRepLevelHierarchy* c = n->m_children[i - 1];
            if (QVASSERT(c != nullptr)) stack.append(c);
        }
    }
    return 1;
}

// Turns the repository's 0 for success into 1, and anything else into 0. Without a repository, out
// is null and the result is 0. The node does not store the target; that takes a call to setTarget
// or holdTarget.
int TRepLevelHierarchy::fetchTarget(uint32_t targetId, uint32_t version, uint32_t refTime, TRepTarget*& out) {
    out = nullptr;
    if (!QVASSERT(m_repository != nullptr)) return 0;
    return m_repository->fetchTarget(targetId, version, refTime, out, 1, 0) == 0 ? 1 : 0;
}

int TRepLevelHierarchy::fixTarget(uint32_t targetId, uint32_t version, uint32_t refTime, TRepTarget*& out) {
    return fetchTarget(targetId, version, refTime, out);
}

// Sets the object alone: neither this method nor holdTarget updates m_targetId, so the caller
// keeps the two in step.
void TRepLevelHierarchy::setTarget(TRepTarget* target) {
    m_target.set(target);
}

void TRepLevelHierarchy::holdTarget(TRepTarget* target) {
    m_target.hold(target);
}

// Gives the nodes up without deleting them. The caller owns them from here on and must hand back,
// through keepReadNode, those it does not take.
void TRepLevelHierarchy::releaseReadNodes(RWTValOrderedVector<TRepLevelHierarchy*>& out) {
    for (TRepLevelHierarchy* n : m_readNodes) out.append(n);
    m_readNodes.clear();
}

// Appends each reachable node once, parents before what is first found below them, and skips null
// roots. Example: A has children B and C, and both have child D; the result is A, B, D, C, because
// D is found under B first. The output list is not cleared beforehand.
void TRepLevelHierarchy::collectForest(const RWTValOrderedVector<TRepLevelHierarchy*>& roots,
                                       RWTValOrderedVector<TRepLevelHierarchy*>& out) {
    std::unordered_set<TRepLevelHierarchy*> seen;
    RWTValOrderedVector<TRepLevelHierarchy*> stack(16);
    for (size_t i = roots.entries(); i > 0; --i) stack.append(roots[i - 1]);
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        if (n == nullptr || !seen.insert(n).second) continue;
        out.append(n);
        for (size_t i = n->m_children.entries(); i > 0; --i) stack.append(n->m_children[i - 1]);
    }
}

// Collects before deleting, since the walk needs the child lists of live nodes. It frees
// everything reachable, including nodes that other roots may share, so the roots passed must be
// the sole holders of what lies below them. The root list still holds the freed pointers
// afterwards, and the caller must drop it.
void TRepLevelHierarchy::deleteForest(const RWTValOrderedVector<TRepLevelHierarchy*>& roots) {
    RWTValOrderedVector<TRepLevelHierarchy*> all(16);
    collectForest(roots, all);
    for (TRepLevelHierarchy* n : all) delete n;
}
