/*
 * Reads, writes, copies and replaces a hierarchy's forest of level nodes, and converts it to and
 * from a list of edges that name levels by id. Reading has two stages: each node first keeps the
 * nodes it created, then the hierarchy checks the complete forest and takes it over in one step. A
 * pending flag records which stage applies, and freeing depends on it. Flattening gives a
 * post-order list with edges, and reordering links such a list up again and finds its roots. Copy
 * and replace work on the base object first, then the forest, then the edges. Cube hierarchies add
 * four values and their own identity.
 */
#include "reposit/dimensional_erp/thirarch.h"

#include <functional>
#include <unordered_set>
#include <utility>

#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/dimensional_erp/tlevel.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepLevelDependency, TRepositObject, CLASSID_TRepLevelDependency)
QV_IMPLEMENT_SERIAL(TRepHierarchy, TRepositObject, CLASSID_TRepHierarchy)
QV_IMPLEMENT_SERIAL(TRepCubeHierarchy, TRepHierarchy, CLASSID_TRepCubeHierarchy)

namespace {

// An archive without a context leaves the object's repository as it was.
void thirarchTakeRepository(QvArchive& ar, TRepositObject& object) {
    if (QvArchContext* context = ar.getContext()) object.changeReposit(context->getRepBase());
}

using NodeSet = std::unordered_set<const TRepLevelHierarchy*>;

// Hashes a parent-child link by its two addresses. The factor 31 makes the order count, so A to B
// and B to A normally hash differently; the set still compares the pairs themselves, so a
// collision costs time but does not mix up links.
struct LinkHash {
    size_t operator()(const std::pair<const void*, const void*>& p) const {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};

}  // namespace

// ---- edges ----

const QvField<TRepLevelDependency> TRepLevelDependency::s_fields[] = {
    {0, &TRepLevelDependency::m_dimensionId},   {1, &TRepLevelDependency::m_hierarchyId},
    {2, &TRepLevelDependency::m_parentLevelId}, {3, &TRepLevelDependency::m_childLevelId},
    {4, &TRepLevelDependency::m_cardinality},
};

TRepLevelDependency::~TRepLevelDependency() = default;

void TRepLevelDependency::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Reads in the order serialize wrote: the base part, then the tagged fields.
void TRepLevelDependency::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    thirarchTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

int TRepLevelDependency::operator==(const TRepositObject& other) const {
    // The class test makes the static_cast below valid; an object that fails it compares unequal.
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& edge = static_cast<const TRepLevelDependency&>(other);
    return m_dimensionId == edge.m_dimensionId && m_hierarchyId == edge.m_hierarchyId &&
                   m_parentLevelId == edge.m_parentLevelId && m_childLevelId == edge.m_childLevelId
               ? 1
               : 0;
}

// An edge names its levels by id and owns nothing, so plain assignment is enough. A null source, a
// source of another class or the edge itself asserts and leaves the values as they were.
void TRepLevelDependency::bitwiseCopy(const TRepositObject* source) {
    const auto* edge = dynamic_cast<const TRepLevelDependency*>(source);
    if (!QVASSERT(edge != nullptr && edge != this)) return;
    *this = *edge;
}

// ---- hierarchies ----

const QvFieldOps<TRepHierarchy> TRepHierarchy::s_rootOps{
    [](QvArchive& ar, const TRepHierarchy& obj, short tag) {
        // The count goes ahead of the elements because the reader loops on it.
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(obj.m_roots.entries()));
        for (const TRepLevelHierarchy* root : obj.m_roots) ar.writeArrayElement(root);
        ar.writeArrayEnd(handle);
    },
    [](QvArchive& ar, TRepHierarchy& obj) {
        // The forest read so far would be lost: a second root list is not this writer's.
        if (!obj.m_roots.isEmpty()) {
            qvFailRead(ar);
            return;
        }
        // Set before the first object is read, so that a failure at any later point makes
        // destroyForest free the nodes through their readers and not by following links that may
        // be half built.
        obj.m_readPending = true;
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
            TObject* object = ar.readObject();
            const bool borrowed = ar.wasBackReference() != 0;
            // A null element is skipped, so the root list can end up shorter than the stored count
            // and holds no null after a read.
            if (!object) continue;
            auto* root = dynamic_cast<TRepLevelHierarchy*>(object);
            if (!root) {
                // A back-reference yields an object that was read before and already has a holder,
                // so a wrong kind is deleted here only when it is new.
                if (!borrowed) delete object;
                qvFailRead(ar);
                return;
            }
            // A root read new is the hierarchy's at once; one met earlier must be one of the
            // nodes the forest brought along, which adoptReadForest checks.
            if (!borrowed) obj.m_readRoots.append(root);
            obj.m_roots.append(root);
        }
        // The links can be checked only when all roots are in, hence one call after the loop. If
        // it refuses the forest, m_readPending stays set and the nodes stay with their readers.
        if (!ar.isFailed() && obj.adoptReadForest() != 0) qvFailRead(ar);
    },
    [](const TRepHierarchy&) { return false; }};

// The numbers are written as tags along with the values, so renumbering an entry changes the
// stored form. m_readRoots and m_readPending have no entry because they describe a read in
// progress.
const QvField<TRepHierarchy> TRepHierarchy::s_fields[] = {
    {0, &TRepHierarchy::m_subjectId},
    {1, &TRepHierarchy::m_versionId},
    {2, &TRepHierarchy::m_hierarchyId},
    {3, &TRepHierarchy::m_name},
    {4, &TRepHierarchy::m_schemaType},
    {5, &TRepHierarchy::m_comments},
    {6, &TRepHierarchy::m_valid},
    qvRef<&TRepHierarchy::m_dimension>(7, qvIfNotEmpty),
    {8, &TRepHierarchy::s_rootOps},
    qvDimOwnedList<&TRepHierarchy::m_edges>(9),
    qvDimHeld<&TRepHierarchy::m_unowned>(10),
    qvDimAttached<&TRepHierarchy::m_attached>(11),
};

// The dimension is borrowed and is not deleted. Edges refer to levels by id and not by pointer, so
// they can go after the nodes.
TRepHierarchy::~TRepHierarchy() {
    destroyForest();
    m_edges.clearAndDestroy();
    delete m_attached;
}

// Frees in one of two ways, chosen by m_readPending. Take root A read new, with B read new below
// it. While the read is pending, B is in A's own list of read nodes, so deleting A frees B, and a
// walk over child links would free B a second time. Once the forest is adopted, A no longer keeps
// B, and the walk is what finds B.
void TRepHierarchy::destroyForest() {
    if (m_readPending) {
        // A read that failed before the forest was taken: each root read new frees what it read.
        NodeSet seen;
        for (TRepLevelHierarchy* root : m_readRoots)
            if (seen.insert(root).second) delete root;
        m_readRoots.clear();
        // These pointers may refer to nodes freed just above, so the list is emptied without being
        // followed.
        m_roots.clear();
        m_readPending = false;
        return;
    }
    // Roots read new that the forest did not take are freed too.
    RWTValOrderedVector<TRepLevelHierarchy*> all(16);
    // Lists every node before the first delete, since walking child lists during the deletes would
    // read freed memory. A node with two parents is listed once and so freed once.
    TRepLevelHierarchy::collectForest(m_roots, all);
    NodeSet inForest(all.begin(), all.end());
    for (TRepLevelHierarchy* root : m_readRoots)
        if (!inForest.count(root)) all.append(root);
    m_readRoots.clear();
    m_roots.clear();
    // A node's destructor leaves its parents and children alone, so any order works.
    for (TRepLevelHierarchy* n : all) delete n;
}

// Checks first and moves ownership afterwards: a return of -1 comes before any list has changed,
// so the nodes can still be freed through their readers. Example: A has children B and C, and both
// have child D. D was read new under B and met again under C as a back-reference. All four nodes
// are in made and in the forest, so on success the hierarchy owns each of them once and B no
// longer keeps D.
int TRepHierarchy::adoptReadForest() {
    RWTValOrderedVector<TRepLevelHierarchy*> all(16);
    TRepLevelHierarchy::collectForest(m_roots, all);
    const NodeSet forest(all.begin(), all.end());
    // What this hierarchy's read brought along: the roots read new, and what each node read
    // new below them.
    NodeSet made;
    // Follows the lists of nodes read new, not the child lists, because a node may have been
    // brought in through a parent list. A node found here need not be in the forest.
    RWTValOrderedVector<TRepLevelHierarchy*> stack(16);
    for (TRepLevelHierarchy* r : m_readRoots) stack.append(r);
    RWTValOrderedVector<TRepLevelHierarchy*> makers(16);
    while (!stack.isEmpty()) {
        TRepLevelHierarchy* n = stack.removeLast();
        if (!made.insert(n).second) continue;
        makers.append(n);
        for (TRepLevelHierarchy* c : n->readNodes()) stack.append(c);
    }
    // Every node of the forest must be this hierarchy's, and the parent and child lists must be
    // two views of one set of links: otherwise freeing the forest or a replace would free what
    // another holder still uses.
    std::unordered_set<std::pair<const void*, const void*>, LinkHash> down;
    for (const TRepLevelHierarchy* n : all) {
        // A forest node missing from made came in through a back-reference to something read
        // outside this hierarchy, so taking it would give it two owners.
        if (!made.count(n)) return -1;
        for (const TRepLevelHierarchy* c : n->m_children) down.insert({n, c});
    }
    // Checks the links from the child's side: if n names p as a parent, p must be in the forest
    // and must list n as a child.
    for (const TRepLevelHierarchy* n : all) {
        for (const TRepLevelHierarchy* p : n->m_parents)
            if (!forest.count(p) || !down.count({p, n})) return -1;
        // Checks the same links from the parent's side. If A lists B as a child but B's parent
        // list is empty, the loop above finds nothing wrong, and the mismatch is caught here.
        for (const TRepLevelHierarchy* c : n->m_children) {
            bool linked = false;
            for (const TRepLevelHierarchy* p : c->m_parents)
                if (p == n) {
                    linked = true;
                    break;
                }
            if (!linked) return -1;
        }
    }
    // The forest's nodes are the hierarchy's from now on; the rest stay with their readers.
    for (TRepLevelHierarchy* maker : makers) {
        // releaseReadNodes empties the maker's list, so nodes outside the forest have to be handed
        // back one by one or nobody would free them.
        RWTValOrderedVector<TRepLevelHierarchy*> taken(4);
        maker->releaseReadNodes(taken);
        for (TRepLevelHierarchy* n : taken)
            if (!forest.count(n)) maker->keepReadNode(n);
    }
    RWTValOrderedVector<TRepLevelHierarchy*> outside(4);
    for (TRepLevelHierarchy* r : m_readRoots)
        if (!forest.count(r)) outside.append(r);
    m_readRoots.clear();
    for (TRepLevelHierarchy* r : outside) m_readRoots.append(r);
    // Cleared last; from here on destroyForest frees the nodes by walking the forest.
    m_readPending = false;
    return 0;
}

void TRepHierarchy::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// The field block contains the root list, whose reader also adopts the forest, so no separate step
// is needed after it.
void TRepHierarchy::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    thirarchTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

int TRepHierarchy::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& hierarchy = static_cast<const TRepHierarchy&>(other);
    // A hierarchy id counts only together with its dimension: hierarchy 3 of dimension 7 is not
    // hierarchy 3 of dimension 8. If either dimension is missing, the two compare unequal.
    if (!QVASSERT(m_dimension != nullptr && hierarchy.m_dimension != nullptr)) return 0;
    return m_dimension->m_dimensionId == hierarchy.m_dimension->m_dimensionId &&
                   m_hierarchyId == hierarchy.m_hierarchyId
               ? 1
               : 0;
}

QvUString TRepHierarchy::getObjectTypeName() const {
    return u"hierarchy";
}

// Roots, edges and the attached object are left out, because two hierarchies would then free the
// same objects.
void TRepHierarchy::copyHierarchyValues(const TRepHierarchy& other) {
    m_subjectId = other.m_subjectId;
    m_versionId = other.m_versionId;
    m_hierarchyId = other.m_hierarchyId;
    m_name = other.m_name;
    m_schemaType = other.m_schemaType;
    m_comments = other.m_comments;
    m_valid = other.m_valid;
}

// Assignment is deleted for this class, so the base part and the plain values are copied
// separately.
void TRepHierarchy::bitwiseCopy(const TRepositObject* source) {
    const auto* hierarchy = dynamic_cast<const TRepHierarchy*>(source);
    if (!QVASSERT(hierarchy != nullptr && hierarchy != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyHierarchyValues(*hierarchy);
}

// Needs the repository and the dimension to be set, and otherwise returns -1 with nothing changed.
// Only id 0 counts as unassigned, so a repeated call keeps the id and draws no new one, while the
// subject id is taken from the repository each time.
int TRepHierarchy::assignIds(TCacheManager*) {
    if (!QVASSERT(m_repository != nullptr) || !QVASSERT(m_dimension != nullptr)) return -1;
    if (m_hierarchyId == 0) m_hierarchyId = m_dimension->nextHierarchyId();
    m_subjectId = m_repository->getProjId();
    return 0;
}

void TRepHierarchy::setDimension(TRepDimension* dimension) {
    m_dimension = dimension;
    // A node below two roots is set twice, which does no harm.
    for (TRepLevelHierarchy* root : m_roots)
        if (root) root->setDimensionTree(dimension);
}

// The node keeps the dimension it has; setDimension passes this hierarchy's dimension to roots
// added before it is called.
void TRepHierarchy::addRoot(TRepLevelHierarchy* root) {
    if (QVASSERT(root != nullptr)) m_roots.append(root);
}

void TRepHierarchy::setAttachedObject(TObject* object) {
    // Without the comparison, attaching the same object again would delete it and then store the
    // dead pointer. Null frees the old object and leaves none.
    if (object != m_attached) delete m_attached;
    m_attached = object;
}

// The source must be another hierarchy, because both copy steps first empty this one's lists,
// which would then be the lists they read from.
int TRepHierarchy::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* hierarchy = dynamic_cast<TRepHierarchy*>(source);
    if (!QVASSERT(hierarchy != nullptr && hierarchy != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    const int forest = copyLevelHierarchy(hierarchy);
    const int edges = copyLevelDependency(hierarchy);
    return forest != 0 && edges != 0 ? 1 : 0;
}

int TRepHierarchy::copyLevelHierarchy(TRepHierarchy* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    destroyForest();
    for (TRepLevelHierarchy* root : other->m_roots) {
        if (!root) continue;
        auto* copy = dynamic_cast<TRepLevelHierarchy*>(root->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        // Puts the whole copied tree under this hierarchy's dimension, whatever the deep copy gave
        // its nodes.
        copy->setDimensionTree(m_dimension);
        m_roots.append(copy);
    }
    return 1;
}

int TRepHierarchy::copyLevelDependency(TRepHierarchy* other) {
    // Emptied before the null test, so a null source leaves no edges, whereas copyLevelHierarchy
    // keeps its forest in that case.
    m_edges.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepLevelDependency* edge : other->m_edges) {
        if (!edge) continue;
        auto* copy = dynamic_cast<TRepLevelDependency*>(edge->createDeepCopy(0, nullptr));
        if (QVASSERT(copy != nullptr)) m_edges.append(copy);
    }
    return 1;
}

int TRepHierarchy::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* hierarchy = dynamic_cast<TRepHierarchy*>(source);
    if (!QVASSERT(hierarchy != nullptr && hierarchy != this)) return 0;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    // Both steps run before either result is tested, so the edges are replaced even when a root
    // failed.
    const int forest = replaceLevelHierarchy(hierarchy);
    const int edges = replaceLevelDependency(hierarchy);
    return forest != 0 && edges != 0 ? 1 : 0;
}

// Roots equal by level and dimension id are updated in place and keep their address; other source
// roots are created, and old roots without a match are freed at the end. Example: with old roots A
// and B and source roots B and C, B is updated, C is created and A is freed, which leaves B, C in
// the source's order.
int TRepHierarchy::replaceLevelHierarchy(TRepHierarchy* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    RWTValOrderedVector<TRepLevelHierarchy*> old(m_roots.entries() + 1);
    for (TRepLevelHierarchy* r : m_roots) old.append(r);
    m_roots.clear();
    int result = 1;
    for (TRepLevelHierarchy* s : other->m_roots) {
        if (!QVASSERT(s != nullptr)) continue;
        TRepLevelHierarchy* kept = nullptr;
        for (size_t i = 0; i < old.entries(); ++i) {
            if (old[i] != nullptr && *old[i] == *s) {
                // Removing the match means one old root serves at most one source root, and what
                // remains in old had no match.
                kept = old.removeAt(i);
                break;
            }
        }
        if (kept) {
            // A root that cannot take the source's state fails the replace; it stays listed.
            if (kept->replaceObject(s, 0, nullptr) == 0) result = 0;
            kept->setDimensionTree(m_dimension);
            m_roots.append(kept);
            continue;
        }
        // Creates the node from the source's runtime class, so a derived node stays of its own
        // class.
        TRuntimeClass* rc = s->GetRuntimeClass();
        TObject* made = rc ? rc->CreateObject() : nullptr;
        auto* copy = dynamic_cast<TRepLevelHierarchy*>(made);
        if (!QVASSERT(copy != nullptr)) {
            delete made;
            continue;
        }
        // Set before the copy because copyChildren passes this node's dimension on to the nodes it
        // creates.
        copy->setDimension(m_dimension);
        if (copy->copyObject(s, 0, nullptr) != 1) {
            // The copy may have gained children before it failed, and its destructor does not free
            // them, so it goes as a forest of one root.
            RWTValOrderedVector<TRepLevelHierarchy*> lone(1);
            lone.append(copy);
            TRepLevelHierarchy::deleteForest(lone);
            result = 0;
            continue;
        }
        copy->setDimensionTree(m_dimension);
        m_roots.append(copy);
    }
    // The old roots nothing matched go, with whatever below them the new forest does not hold.
    if (!old.isEmpty()) {
        // Both forests are listed before anything is freed. If kept root B also hangs below old
        // root A, B is in both lists and survives while A goes.
        RWTValOrderedVector<TRepLevelHierarchy*> keep(16);
        TRepLevelHierarchy::collectForest(m_roots, keep);
        const NodeSet kept(keep.begin(), keep.end());
        RWTValOrderedVector<TRepLevelHierarchy*> gone(16);
        TRepLevelHierarchy::collectForest(old, gone);
        NodeSet freed;
        for (TRepLevelHierarchy* n : gone)
            if (!kept.count(n)) freed.insert(n);
        // A surviving node can still name a freed one as its parent, for instance when a root's
        // replace stopped before its children. The entry is removed while the pointer is still
        // valid.
        for (TRepLevelHierarchy* n : keep)
            dimRemoveIf(n->m_parents, [&](TRepLevelHierarchy* p) { return freed.count(p) != 0; });
        for (TRepLevelHierarchy* n : gone)
            if (freed.count(n)) delete n;
    }
    return result;
}

// Edges are keyed by the four ids that operator== compares, so cardinality plays no part in the
// match. The third callback is empty because an edge has no pointer back to its hierarchy.
int TRepHierarchy::replaceLevelDependency(TRepHierarchy* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    return dimdetail::replaceChildList(
        m_edges, other->m_edges,
        [](const TRepLevelDependency* e) {
            return dimdetail::childKey(
                {e->m_dimensionId, e->m_hierarchyId, e->m_parentLevelId, e->m_childLevelId});
        },
        [](TRepLevelDependency* s) {
            return dynamic_cast<TRepLevelDependency*>(s->createDeepCopy(0, nullptr));
        },
        [](TRepLevelDependency*) {}, [](TRepLevelDependency* e) { delete e; });
}

// Marks run from 0 (not seen) through -1 (in progress) to 1 (done) and must be 0 on entry. A root
// already reached below an earlier root has mark 1 and is skipped.
int TRepHierarchy::flattenLevels(const RWTValOrderedVector<TRepLevelHierarchy*>& roots,
                                 RWTValOrderedVector<TRepLevelHierarchy*>& flat,
                                 RWTPtrOrderedVector<TRepLevelDependency>* edges) {
    int result = 0;
    for (TRepLevelHierarchy* root : roots) {
        if (!QVASSERT(root != nullptr) || root->m_visited != 0) continue;
        if (flattenLevel(root, flat, edges) != 0) result = -1;
    }
    // flattenLevel appends each node it marks, so going over flat clears the marks of this pass.
    for (TRepLevelHierarchy* n : flat) n->m_visited = 0;
    return result;
}

namespace {
// A node whose subtree is being flattened: meeting it again below itself is a cycle.
constexpr int32_t kInProgress = -1;
}  // namespace

// Example: A has children B and C, and both have child D. The nodes come out as D, B, C, A and the
// edges as B-D, A-B, C-D, A-C. D is listed once but has an edge for each of its parents.
int TRepHierarchy::flattenLevel(TRepLevelHierarchy* node, RWTValOrderedVector<TRepLevelHierarchy*>& flat,
                                RWTPtrOrderedVector<TRepLevelDependency>* edges) {
    if (!QVASSERT(node != nullptr)) return -1;
    int result = 0;
    node->m_visited = kInProgress;
    for (TRepLevelHierarchy* child : node->m_children) {
        if (!QVASSERT(child != nullptr)) continue;
        // A child still in progress is the node itself or one of its ancestors, so following it
        // would recurse without end. The link gets no edge, the failure is remembered, and the
        // remaining children are still flattened.
        if (child->m_visited == kInProgress) {
            qvassert(__FILE__, __LINE__);
            result = -1;
            continue;
        }
        if (child->m_visited == 0 && flattenLevel(child, flat, edges) != 0) result = -1;
        if (edges) {
            auto* edge = new TRepLevelDependency;
            TRepDimension* dimension = node->getDimension();
            QVASSERT(dimension != nullptr);
            edge->m_dimensionId = dimension ? dimension->m_dimensionId : 0;
            // Taken from this hierarchy and not from the nodes, so the id must be assigned before
            // edges are made.
            edge->m_hierarchyId = m_hierarchyId;
            edge->m_parentLevelId = node->m_levelId;
            edge->m_childLevelId = child->m_levelId;
            edge->m_cardinality = 0;
            if (node->isDeleted() || child->isDeleted()) edge->setDeleted(1);
            edges->append(edge);
        }
    }
    // Appending after the child loop is what gives the post-order.
    flat.append(node);
    node->m_visited = 1;
    return result;
}

// Undoes flattenLevels: the nodes D, B, C, A with the edges B-D, A-B, C-D, A-C give the single
// root A. The entries should arrive without links, because addChild does not look for an existing
// link and an entry that already has a parent is not listed as a root.
int TRepHierarchy::reorderLevels(RWTValOrderedVector<TRepLevelHierarchy*>& roots,
                                 RWTValOrderedVector<TRepLevelHierarchy*>& flat,
                                 const RWTPtrOrderedVector<TRepLevelDependency>& edges,
                                 const TRuntimeClass* runtimeClass) {
    const TRuntimeClass* kind = runtimeClass ? runtimeClass : QV_RUNTIME_CLASS(TRepLevelHierarchy);
    auto findEntry = [&](uint32_t dimensionId, uint32_t levelId) -> TRepLevelHierarchy* {
        for (TRepLevelHierarchy* n : flat) {
            // Levels draw their ids from their dimension, so level 4 may occur in two dimensions
            // and both ids must match. An entry without a dimension is not found, and the first
            // match in flat wins.
            if (n == nullptr || !n->IsInstanceOf(kind) || n->m_levelId != levelId) continue;
            if (n->getDimension() != nullptr && n->getDimension()->m_dimensionId == dimensionId) return n;
        }
        return nullptr;
    };
    for (const TRepLevelDependency* edge : edges) {
        if (!QVASSERT(edge != nullptr)) continue;
        TRepLevelHierarchy* parent = findEntry(edge->m_dimensionId, edge->m_parentLevelId);
        TRepLevelHierarchy* child = findEntry(edge->m_dimensionId, edge->m_childLevelId);
        // An edge with an end outside the list links nothing.
        if (parent && child) parent->addChild(child);
    }
    // Has to follow the linking, since before it a child still looks like a root.
    for (TRepLevelHierarchy* n : flat)
        if (n && n->m_parents.isEmpty()) roots.append(n);
    return 0;
}

// ---- cube hierarchies ----

const QvField<TRepCubeHierarchy> TRepCubeHierarchy::s_fields[] = {
    {0, &TRepCubeHierarchy::m_cubeId},
    {1, &TRepCubeHierarchy::m_cubeDimensionId},
    {2, &TRepCubeHierarchy::m_cubeHierarchyId},
    {3, &TRepCubeHierarchy::m_ordinal},
};

TRepCubeHierarchy::~TRepCubeHierarchy() = default;

void TRepCubeHierarchy::serialize(QvArchive& ar) const {
    // The base block and the cube block each number their tags from 0, so reading must take them
    // in this same order.
    TRepHierarchy::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepCubeHierarchy::deserialize(QvArchive& ar, TObject*) {
    TRepHierarchy::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Uses the cube's ids alone and skips the base comparison, so neither side needs a dimension.
int TRepCubeHierarchy::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& hierarchy = static_cast<const TRepCubeHierarchy&>(other);
    return m_cubeId == hierarchy.m_cubeId && m_cubeDimensionId == hierarchy.m_cubeDimensionId &&
                   m_cubeHierarchyId == hierarchy.m_cubeHierarchyId
               ? 1
               : 0;
}

void TRepCubeHierarchy::bitwiseCopy(const TRepositObject* source) {
    const auto* hierarchy = dynamic_cast<const TRepCubeHierarchy*>(source);
    if (!QVASSERT(hierarchy != nullptr && hierarchy != this)) return;
    // Brings over the base values; this object's forest and edges stay.
    TRepHierarchy::bitwiseCopy(source);
    m_cubeId = hierarchy->m_cubeId;
    m_cubeDimensionId = hierarchy->m_cubeDimensionId;
    m_cubeHierarchyId = hierarchy->m_cubeHierarchyId;
    m_ordinal = hierarchy->m_ordinal;
}
