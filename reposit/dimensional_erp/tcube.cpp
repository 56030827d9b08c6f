/*
 * Implements a data cube of a metadata repository with its fields, facts, shared hierarchies and
 * fact-level associations. An object is read from an archive or filled by a deep copy; the owner
 * pointers are then set to the cube and associations are resolved to facts and cached levels. Ids
 * follow the same direction, since a field copies the id of its cube and so needs the cube
 * numbered first. Fields, facts and associations belong to the cube, hierarchies in its main list
 * are borrowed, and dimensions are owned by flag or because an archive brought them. Reverting
 * replaces the contents in place from the stored cube, then reverts the facts' targets.
 */
#include "reposit/dimensional_erp/tcube.h"

#include <iterator>
#include <memory>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/dimensional_erp/tdimn.h"
#include "reposit/dimensional_erp/tfact.h"
#include "reposit/dimensional_erp/thirarch.h"
#include "reposit/dimensional_erp/tlevel.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvreadfail.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/ttarget.h"

QV_IMPLEMENT_SERIAL(TRepCubeProperty, TRepositObject, CLASSID_TRepCubeProperty)
QV_IMPLEMENT_SERIAL(TRepFactLevelAssocn, TRepositObject, CLASSID_TRepFactLevelAssocn)
QV_IMPLEMENT_SERIAL(TRepCube, TRepositObject, CLASSID_TRepCube)

namespace {

// An archive without a context leaves the object's repository as it was.
void tcubeTakeRepository(QvArchive& ar, TRepositObject& object) {
    if (QvArchContext* context = ar.getContext()) object.changeReposit(context->getRepBase());
}

// Compares pointers, not contents, so an object reached by two routes is listed once while two
// equal objects are both kept. The scan is linear over the whole list, including what the caller
// had already put there.
void tcubeGatherOnce(RWTValOrderedVector<TObject*>& list, TObject* object) {
    if (object == nullptr) return;
    for (TObject* o : list)
        if (o == object) return;
    list.append(object);
}

// Each entry pairs a piece of SQL with the kind of value that belongs directly after it, so the
// order of entries is the order of the statement. The seven SELECTs joined by UNION must keep the
// same eight columns. Two of them read the cube or shortcut row without the lock table and give 0,
// 0 and '' for the lock columns, so an existing object yields a row even when nobody holds a lock.
// The last three look for locks on the version, the folder and the repository.
constexpr TDimLockLiteral kCubeLockQuery[] = {
    {u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.CUBE_ID, B.LAST_SAVED, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM OPB_OBJECT_LOCKS A, OPB_MD_CUBE B  WHERE  A.OBJECT_ID = "
     u"B.CUBE_ID  AND  B.CUBE_ID = ",
     kValObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", kValObjectType},
    {u" AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID = ", kValVersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, "
     u"A.PROC_ID  FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  "
     u"B.OBJECT_ID = ",
     kValObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", kValObjectType},
    {u" AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID =  ", kValVersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', B.CUBE_ID, "
     u"B.LAST_SAVED, ",
     kValObjectType},
    {u" ,'', 0 FROM OPB_MD_CUBE B  WHERE  B.CUBE_ID = ", kValObjectId},
    {u" AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID = ", kValVersionId},
    {u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, ", kValObjectType},
    {u" ,'', 0 FROM OPB_SHORTCUT B  WHERE  B.OBJECT_ID = ", kValObjectId},
    {u" AND  B.OBJECT_TYPE = ", kValOwnType},
    {u"  AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID = ", kValVersionId},
    {u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   "
     u"= B.VERSIONID   AND  A.OBJECT_TYPE_ID = ",
     kValVersionType},
    {u" AND  B.SUBJ_ID =  ", kValSubjectId},
    {u" AND B.VERSIONID =  ", kValVersionId},
    {u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID "
     u" FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = ",
     kValSubjectId},
    {u" AND  A.OBJECT_TYPE_ID =  ", kValFolderType},
    {u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
     u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  "
     u"A.OBJECT_ID = ",
     kValRepositId},
    {u" AND  A.OBJECT_TYPE_ID =  ", kValRepositType},
};

// The four %d stand, in order, for the cube id, the folder id, the user id and the object id of a
// shortcut. The text ends after "OBJECT_TYPE = ", so a type number has to follow it. A cube row
// with IS_VISIBLE 2 is returned just to the user who has it checked out, whereas one with 1 is
// returned to anyone.
constexpr const QvUChar* kCubeLastSavedHead =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE FROM OPB_MD_CUBE B WHERE B.CUBE_ID = %d AND B.SUBJECT_ID = %d AND "
    u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT B.CREATION_TIME, "
    u"B.IS_VISIBLE FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = %d AND B.OBJECT_TYPE = ";

}  // namespace

// ---- cube fields ----

const QvField<TRepCubeProperty> TRepCubeProperty::s_fields[] = {
    {0, &TRepCubeProperty::m_name},
    {1, &TRepCubeProperty::m_businessName},
    {2, &TRepCubeProperty::m_comments},
    {3, &TRepCubeProperty::m_fieldId},
    {4, &TRepCubeProperty::m_cubeId},
    {5, &TRepCubeProperty::m_attr1},
    {6, &TRepCubeProperty::m_attr2},
    {7, &TRepCubeProperty::m_attr3},
    {8, &TRepCubeProperty::m_attr4},
    {9, &TRepCubeProperty::m_attr5},
    {10, &TRepCubeProperty::m_order},
    {11, &TRepCubeProperty::m_aggregationType},
    qvRef<&TRepCubeProperty::m_cube>(12, qvIfNotEmpty),
};

// The field does not delete m_cube, which merely points back at its owner.
TRepCubeProperty::~TRepCubeProperty() = default;

// The base part goes first and the field block second; deserialize() must read in the same order.
// Both use s_fields, so a member added there is written and read together.
void TRepCubeProperty::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepCubeProperty::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    tcubeTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

// Cube ids are compared through the owner pointers, not through the m_cubeId copies, which may not
// be filled before assignIds(). Field 3 of cube 12 therefore equals field 3 in another instance of
// cube 12, whatever their names. A field without an owner equals nothing, itself included.
int TRepCubeProperty::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& field = static_cast<const TRepCubeProperty&>(other);
    if (!QVASSERT(field.m_cube != nullptr) || m_cube == nullptr) return 0;
    return m_fieldId == field.m_fieldId && field.m_cube->m_cubeId == m_cube->m_cubeId ? 1 : 0;
}

int TRepCubeProperty::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& field = static_cast<const TRepCubeProperty&>(other);
    QVASSERT(field.m_cube != nullptr);
    return m_cubeId < field.m_cubeId || m_order < field.m_order ? 1 : 0;
}

int TRepCubeProperty::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return TRepositObject::copyObject(source, flags, copyEngine);
}

int TRepCubeProperty::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return TRepositObject::replaceObject(source, flags, copyEngine);
}

// Assigns the whole object, so the owner pointer can come over from the source as well. Code that
// copies a field into another cube has to set m_cube afterwards, as copyCubeProperty() does.
void TRepCubeProperty::bitwiseCopy(const TRepositObject* source) {
    const auto* field = dynamic_cast<const TRepCubeProperty*>(source);
    if (!QVASSERT(field != nullptr && field != this)) return;
    *this = *field;
}

// Call it after the cube has its own id, because that id is copied as it stands: with the cube
// still at 0 the field would record 0. A field id that is already set is kept, so repeated calls
// draw no new number from the cube's counter.
int TRepCubeProperty::assignIds(TCacheManager*) {
    if (!QVASSERT(m_cube != nullptr)) return -1;
    if (m_fieldId == 0) m_fieldId = m_cube->nextFieldId();
    m_cubeId = m_cube->m_cubeId;
    return 0;
}

// ---- fact-level associations ----

const QvField<TRepFactLevelAssocn> TRepFactLevelAssocn::s_fields[] = {
    {0, &TRepFactLevelAssocn::m_cubeId},
    {1, &TRepFactLevelAssocn::m_factId},
    {2, &TRepFactLevelAssocn::m_dimensionId},
    {3, &TRepFactLevelAssocn::m_levelId},
    {4, &TRepFactLevelAssocn::m_hierarchyId},
    {5, &TRepFactLevelAssocn::m_cardinality},
    qvRef<&TRepFactLevelAssocn::m_cube>(6, qvIfNotEmpty),
    qvRef<&TRepFactLevelAssocn::m_fact>(7, qvIfNotEmpty),
    qvRef<&TRepFactLevelAssocn::m_levelHierarchy>(8, qvIfNotEmpty),
};

// The cube, fact and level hierarchy are references held for lookup and are not deleted here.
TRepFactLevelAssocn::~TRepFactLevelAssocn() = default;

void TRepFactLevelAssocn::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepFactLevelAssocn::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    tcubeTakeRepository(ar, *this);
    qvReadBlock(ar, *this, s_fields);
}

// The four ids form the identity of an association; cube id and cardinality do not count. Two
// associations of level 5, fact 2, dimension 7 and hierarchy 1 are equal even if their
// cardinalities differ. replaceFactLevelAssocnList() builds its key from the same four ids, so the
// two should change together.
int TRepFactLevelAssocn::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& a = static_cast<const TRepFactLevelAssocn&>(other);
    return m_levelId == a.m_levelId && m_factId == a.m_factId && m_dimensionId == a.m_dimensionId &&
                   m_hierarchyId == a.m_hierarchyId
               ? 1
               : 0;
}

int TRepFactLevelAssocn::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    return TRepositObject::copyObject(source, flags, copyEngine);
}

int TRepFactLevelAssocn::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    // Replaced in place, an association keeps the fact and level hierarchy it was resolved to.
    TRepFact* fact = m_fact;
    TRepLevelHierarchy* levelHierarchy = m_levelHierarchy;
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    // Put back after the base call, since copying the source's contents can overwrite both
    // pointers with those of the source's cube.
    m_fact = fact;
    m_levelHierarchy = levelHierarchy;
    return result;
}

void TRepFactLevelAssocn::bitwiseCopy(const TRepositObject* source) {
    const auto* a = dynamic_cast<const TRepFactLevelAssocn*>(source);
    if (!QVASSERT(a != nullptr && a != this)) return;
    *this = *a;
}

// ---- cubes ----

namespace {

// Reads an entry of the hierarchy or dimension list; appends it to list. kind: the class every
// entry must be. A hierarchy entry read new is held by the cube; a dimension entry is claimed,
// as one an earlier hierarchy entry referred to waits for this list.
template <class E>
void readCubeList(QvArchive& ar, RWTValOrderedVector<E*>& list, RWTPtrOrderedVector<E>& held, bool claim) {
    // The old entries are dropped from the list but not deleted, as the list itself does not own
    // them.
    list.clear();
    const unsigned int n = ar.readArrayCount();
    // The failure test ends the loop early, so a damaged count cannot keep it running after the
    // archive has failed.
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i) {
        // Claimed entries go into both lists: list is what the cube works with, held records what
        // it must free. The destructor allows for the same pointer being in both.
        if (claim) {
            E* entry = ar.readOwnedObject<E>(E::staticRuntimeClass());
            if (!entry) continue;
            held.append(entry);
            list.append(entry);
            continue;
        }
        TObject* object = ar.readObject();
        // Ask straight after the read, since the answer concerns the object just returned. A back
        // reference means the object was read earlier and already has a holder, so it must be
        // neither held nor deleted here.
        const bool borrowed = ar.wasBackReference() != 0;
        if (!object) continue;
        E* entry = dynamic_cast<E*>(object);
        // An entry of the wrong class fails the whole read. It is deleted just when it was new,
        // because a borrowed one is still in use elsewhere.
        if (!entry) {
            if (!borrowed) delete object;
            qvFailRead(ar);
            return;
        }
        if (!borrowed) held.append(entry);
        list.append(entry);
    }
}

// Writes the count first and then the entries, matching the count that readCubeList() asks for
// before its loop.
template <class E>
void writeCubeList(QvArchive& ar, short tag, const RWTValOrderedVector<E*>& list) {
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
    for (const E* e : list) ar.writeArrayElement(e);
    ar.writeArrayEnd(handle);
}

}  // namespace

// Read without claiming, because a hierarchy may already have come in through another object of
// the archive. Those that arrive new are kept in m_readHierarchies for the destructor.
const QvFieldOps<TRepCube> TRepCube::s_hierarchyOps{
    [](QvArchive& ar, const TRepCube& obj, short tag) { writeCubeList(ar, tag, obj.m_hierarchies); },
    [](QvArchive& ar, TRepCube& obj) { readCubeList(ar, obj.m_hierarchies, obj.m_readHierarchies, false); },
    [](const TRepCube&) { return false; }};

// Read with claiming, so each dimension obtained here ends in m_readDimensions and is freed with
// the cube even when m_ownsDimensions is not 1.
const QvFieldOps<TRepCube> TRepCube::s_dimensionOps{
    [](QvArchive& ar, const TRepCube& obj, short tag) { writeCubeList(ar, tag, obj.m_dimensions); },
    [](QvArchive& ar, TRepCube& obj) { readCubeList(ar, obj.m_dimensions, obj.m_readDimensions, true); },
    [](const TRepCube&) { return false; }};

// The numbers are the tags stored in the archive and 3 is skipped, so position in the table and
// tag differ from the fourth entry on. Facts (10) and hierarchies (11) come before associations
// (12), which refer to them. Renumbering an entry would make existing archives unreadable.
const QvField<TRepCube> TRepCube::s_fields[] = {
    {0, &TRepCube::m_fieldCounter},
    {1, &TRepCube::m_factCounter},
    {2, &TRepCube::m_subjectId},
    {4, &TRepCube::m_cubeId},
    {5, &TRepCube::m_name},
    {6, &TRepCube::m_comments},
    {7, &TRepCube::m_valid},
    {8, &TRepCube::m_dbType},
    qvDimOwnedList<&TRepCube::m_fields>(9),
    qvDimOwnedList<&TRepCube::m_facts>(10),
    {11, &TRepCube::s_hierarchyOps},
    qvDimOwnedList<&TRepCube::m_assocns>(12),
    {13, &TRepCube::s_dimensionOps},
    qvDimHeld<&TRepCube::m_shortcut>(14),
    qvDimAttached<&TRepCube::m_attached>(15),
    {16, &TRepCube::m_ownsDimensions},
    {17, &TRepCube::m_versionNumber},
    {18, &TRepCube::m_versionStatus},
    {19, &TRepCube::m_isVisible},
    {20, &TRepCube::m_utcLastSaved},
    {21, &TRepCube::m_utcRefTime},
    qvDimVersionProps<&TRepCube::m_versionProps, &TRepCube::m_propsRead>(22),
};

// The version properties exist from construction on, and deserialize() restores them if a read
// leaves none, so other methods can expect a non-null pointer.
TRepCube::TRepCube() {
    m_curObjVersion = 1;
    m_versionProps = new TRepVersionProps;
}

TRepCube::~TRepCube() {
    m_fields.clearAndDestroy();
    m_facts.clearAndDestroy();
    m_assocns.clearAndDestroy();
    m_droppedFields.clearAndDestroy();
    m_droppedFacts.clearAndDestroy();
    m_droppedAssocns.clearAndDestroy();
    // Only the list is emptied, for these hierarchies are shared with others. The ones an archive
    // created for this cube are destroyed through m_readHierarchies on the next line.
    m_hierarchies.clear();
    m_readHierarchies.clearAndDestroy();
    // The dimensions the cube owns, each once: all of them while the flag says so, and any an
    // archive brought along.
    std::unordered_set<TRepDimension*> owned;
    RWTValOrderedVector<TRepDimension*> order(m_dimensions.entries() + m_readDimensions.entries() + 1);
    if (m_ownsDimensions == 1)
        for (TRepDimension* d : m_dimensions)
            if (d && owned.insert(d).second) order.append(d);
    // Suppose m_dimensions holds A, B and C and m_readDimensions holds A and B. With the flag at 1
    // the first loop takes A, B and C and this one adds nothing; with the flag at 0 just A and B
    // are collected and C is left to its owner. The set prevents a second delete of A and B.
    for (TRepDimension* d : m_readDimensions)
        if (d && owned.insert(d).second) order.append(d);
    m_readDimensions.clear();
    m_dimensions.clear();
    // Both lists are emptied before this loop, so no dimension is deleted while the cube still
    // lists it.
    for (TRepDimension* d : order) delete d;
    delete m_attached;
    delete m_versionProps;
}

void TRepCube::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepCube::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // A read may replace or drop the version properties; a fresh set keeps the pointer non-null.
    if (!QVASSERT(m_versionProps != nullptr)) m_versionProps = new TRepVersionProps;
}

int TRepCube::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return static_cast<const TRepCube&>(other).m_cubeId == m_cubeId ? 1 : 0;
}

QvUString TRepCube::getObjectTypeName() const {
    return u"cube";
}

// The statement is assembled from the pieces of kCubeLockQuery with this cube's values.
int TRepCube::getLockValidateQuery(QvUString& query, int flag) {
    return dimBuildLockQuery(*this, kCubeLockQuery, std::size(kCubeLockQuery), query, flag);
}

int TRepCube::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    return dimBuildLastSavedQuery(kCubeLastSavedHead, REP_OBJTYPE_CUBE, id, userId, query);
}

// Copies plain values only. The child lists, m_ownsDimensions, the shortcut, the attached object
// and the version properties are left out on purpose of ownership: sharing those pointers would
// have two cubes delete the same objects.
void TRepCube::copyValues(const TRepCube& other) {
    m_fieldCounter = other.m_fieldCounter;
    m_factCounter = other.m_factCounter;
    m_subjectId = other.m_subjectId;
    m_cubeId = other.m_cubeId;
    m_name = other.m_name;
    m_comments = other.m_comments;
    m_valid = other.m_valid;
    m_dbType = other.m_dbType;
    m_versionNumber = other.m_versionNumber;
    m_versionStatus = other.m_versionStatus;
    m_isVisible = other.m_isVisible;
    m_utcLastSaved = other.m_utcLastSaved;
    m_utcRefTime = other.m_utcRefTime;
}

// Leaves the child lists of this cube untouched; copyObject() and replaceObject() handle them in
// separate steps.
void TRepCube::bitwiseCopy(const TRepositObject* source) {
    const auto* cube = dynamic_cast<const TRepCube*>(source);
    if (!QVASSERT(cube != nullptr && cube != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyValues(*cube);
}

int TRepCube::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* cube = dynamic_cast<TRepCube*>(source);
    if (!QVASSERT(cube != nullptr && cube != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    // The order matters: associations come last because resolveAssociation() looks up their facts
    // in this cube's m_facts, which copyFactList() has to fill first.
    if (copyCubeProperty(cube) == 0 || copyFactList(cube) == 0 || copyHierarchyList(cube) == 0 ||
        copyFactLevelAssocnList(cube) == 0)
        return 0;
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    return 1;
}

// Existing fields are destroyed before the copy, so pointers to them become invalid;
// replaceCubeProperty() is the variant that keeps dropped fields alive. A field that cannot be
// copied is left out and the result is still 1.
int TRepCube::copyCubeProperty(TRepCube* other) {
    m_fields.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepCubeProperty* field : other->m_fields) {
        if (!field) continue;
        auto* copy = dynamic_cast<TRepCubeProperty*>(field->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        // The copy must name this cube as its owner, since operator== and assignIds() read the
        // cube id through m_cube.
        copy->m_cube = this;
        m_fields.append(copy);
    }
    return 1;
}

namespace {

// A new fact of f's class for cube, filled from f; null when it cannot be made or copied.
TRepFact* copyFactFor(TRepCube* cube, TRepFact* f) {
    // Creating through the runtime class keeps a fact of a derived class in that class, where a
    // plain new TRepFact would lose the derived part.
    TRuntimeClass* rc = f->GetRuntimeClass();
    TObject* made = rc ? rc->CreateObject() : nullptr;
    auto* fact = dynamic_cast<TRepFact*>(made);
    if (!QVASSERT(fact != nullptr)) {
        delete made;
        return nullptr;
    }
    // The owner is set before the copy, so the fact already knows its cube while copyObject()
    // runs.
    fact->setCube(cube);
    if (fact->copyObject(f, 0, nullptr) != 1) {
        delete fact;
        return nullptr;
    }
    return fact;
}

}  // namespace

// Facts that cannot be made or copied are left out without failing the list, so the result may be
// shorter than the source. An association to such a fact later resolves to null.
int TRepCube::copyFactList(TRepCube* other) {
    m_facts.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepFact* f : other->m_facts) {
        if (!f) continue;
        if (TRepFact* fact = copyFactFor(this, f)) m_facts.append(fact);
    }
    return 1;
}

// Copies pointers, not hierarchies: both cubes then refer to the same objects. Whoever owns them
// has to keep them alive for as long as this list is used.
int TRepCube::copyHierarchyList(TRepCube* other) {
    m_hierarchies.clear();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepHierarchy* h : other->m_hierarchies)
        if (QVASSERT(h != nullptr)) m_hierarchies.append(h);
    return 1;
}

// Turns the ids of an association into pointers that are valid for this cube. getFact() passes
// over deleted facts, so m_fact may be null. The level is looked up in the cache just for a live
// association with a non-zero level id; in the other cases m_levelHierarchy stays null, and
// callers have to allow for that.
void TRepCube::resolveAssociation(TRepFactLevelAssocn* a, TCacheManager* cache) {
    a->m_cube = this;
    a->m_fact = getFact(a->m_factId);
    a->m_levelHierarchy = nullptr;
    if (a->m_levelId != 0 && QVASSERT(cache != nullptr) && !a->isDeleted())
        a->m_levelHierarchy =
            cache->getLevelInstance(a->m_dimensionId, a->m_hierarchyId, a->m_levelId, 0, 1, 0);
    QVASSERT(a->isDeleted() || a->m_levelHierarchy == nullptr ||
             a->m_levelHierarchy->m_levelId == a->m_levelId);
}

// Needs m_facts to be complete. Without a repository there is no cache, and associations are still
// copied but get no level hierarchy.
int TRepCube::copyFactLevelAssocnList(TRepCube* other) {
    TCacheManager* cache = QVASSERT(m_repository != nullptr)
                               ? static_cast<TCacheManager*>(m_repository->getCacheManager())
                               : nullptr;
    m_assocns.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepFactLevelAssocn* q : other->m_assocns) {
        if (!q) continue;
        QVASSERT(q->isDeleted() || q->m_levelHierarchy == nullptr ||
                 q->m_levelHierarchy->m_levelId == q->m_levelId);
        auto* copy = dynamic_cast<TRepFactLevelAssocn*>(q->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        resolveAssociation(copy, cache);
        m_assocns.append(copy);
    }
    return 1;
}

int TRepCube::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* cube = dynamic_cast<TRepCube*>(source);
    if (!QVASSERT(cube != nullptr && cube != this)) return 0;
    {
        // The braces end the life of this guard right after the base replacement, before the child
        // lists are replaced and fixVersionProps() runs.
        TRetainVersionInfo keep(this, copyEngine, flags);
        if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    }
    if (replaceCubeProperty(cube) == 0 || replaceFactList(cube) == 0 || replaceHierarchyList(cube) == 0 ||
        replaceFactLevelAssocnList(cube) == 0)
        return 0;
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    return 1;
}

// Merges by field id instead of rebuilding the list. The functions passed supply the key, a copy
// for a source field, the owner pointer, and the handling of a field that leaves the list.
int TRepCube::replaceCubeProperty(TRepCube* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    return dimdetail::replaceChildList(
        m_fields, other->m_fields, [](const TRepCubeProperty* f) { return f->m_fieldId; },
        [](TRepCubeProperty* s) { return dynamic_cast<TRepCubeProperty*>(s->createDeepCopy(0, nullptr)); },
        [this](TRepCubeProperty* f) { f->m_cube = this; },
        [this](TRepCubeProperty* f) {
            // Marked deleted and out of the list; kept, so that no pointer into it dangles.
            f->setDeleted(1);
            m_droppedFields.append(f);
        });
}

// Runs before the associations are replaced, because new associations are resolved against
// m_facts. Facts leaving the list go to m_droppedFacts until the destructor, so an association
// that still points at one does not dangle.
int TRepCube::replaceFactList(TRepCube* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    return dimdetail::replaceChildList(
        m_facts, other->m_facts, [](const TRepFact* f) { return f->m_factId; },
        [this](TRepFact* s) { return copyFactFor(this, s); }, [this](TRepFact* f) { f->setCube(this); },
        [this](TRepFact* f) {
            f->setDeleted(1);
            m_droppedFacts.append(f);
        });
}

// Hierarchies are borrowed pointers, so there is nothing to merge or keep and a plain copy of the
// list will do.
int TRepCube::replaceHierarchyList(TRepCube* other) {
    return copyHierarchyList(other);
}

int TRepCube::replaceFactLevelAssocnList(TRepCube* other) {
    TCacheManager* cache = QVASSERT(m_repository != nullptr)
                               ? static_cast<TCacheManager*>(m_repository->getCacheManager())
                               : nullptr;
    QVASSERT(cache != nullptr);
    if (!QVASSERT(other != nullptr)) return 1;
    return dimdetail::replaceChildList(
        m_assocns, other->m_assocns,
        [](const TRepFactLevelAssocn* a) {
            return dimdetail::childKey({a->m_levelId, a->m_factId, a->m_dimensionId, a->m_hierarchyId});
        },
        [this, cache](TRepFactLevelAssocn* s) {
            auto* copy = dynamic_cast<TRepFactLevelAssocn*>(s->createDeepCopy(0, nullptr));
            // Resolved here because a fresh copy still carries the pointers or blanks of its
            // source. An association replaced in place keeps its own pointers through its
            // replaceObject().
            if (QVASSERT(copy != nullptr)) resolveAssociation(copy, cache);
            return copy;
        },
        [this](TRepFactLevelAssocn* a) { a->m_cube = this; },
        [this](TRepFactLevelAssocn* a) {
            a->setDeleted(1);
            m_droppedAssocns.append(a);
        });
}

// Returns 0 on success and -1 without a repository or when no number can be drawn. An id already
// present is kept and just the zero id draws from CUBESEQ. The folder id is taken from the
// repository on each call, and a version number of 0 becomes 1, while 4 stays 4.
int TRepCube::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_cubeId == 0) {
        // m_cubeId stays 0 when the draw fails.
        if (drawSequence(cacheManager, m_repository, "CUBESEQ", 1, m_cubeId) != 0) return -1;
    }
    m_subjectId = m_repository->getProjId();
    if (m_versionNumber == 0) m_versionNumber = 1;
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    return 0;
}

// The collector's filter decides what is reported, and both parts run if both bits are set.
// Targets come from facts, from the roots of the hierarchies and from the levels of the
// associations. A level is often reached by the last two routes, so contains() is asked before its
// target is added.
int TRepCube::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    const uint32_t filter = collector->getFilter();
    if (filter & DEP_DIMENSIONAL_TARGET) {
        for (TRepFact* fact : m_facts)
            if (fact && fact->getTarget()) collector->addChild(fact->getTarget(), DEP_DIMENSIONAL_TARGET);
        for (TRepHierarchy* h : m_hierarchies) {
            if (!QVASSERT(h != nullptr)) continue;
            for (TRepLevelHierarchy* root : h->getRoots()) {
                TRepTarget* target = root ? root->getTarget() : nullptr;
                if (target && !collector->contains(target))
                    collector->addChild(target, DEP_DIMENSIONAL_TARGET);
            }
        }
        for (TRepFactLevelAssocn* a : m_assocns) {
            TRepLevelHierarchy* node = a ? a->m_levelHierarchy : nullptr;
            if (!node || !node->IsKindOf(QV_RUNTIME_CLASS(TRepLevelHierarchy))) continue;
            TRepTarget* target = node->getTarget();
            if (target && !collector->contains(target)) collector->addChild(target, DEP_DIMENSIONAL_TARGET);
        }
    }
    if (filter & DEP_CUBE_DIMENSION) {
        for (TRepHierarchy* h : m_hierarchies) {
            TRepDimension* d = h ? h->getDimension() : nullptr;
            if (d && !collector->contains(d)) collector->addChild(d, DEP_CUBE_DIMENSION);
        }
    }
    return 1;
}

// The number is kept in the cube and in its version properties; setting both here keeps them
// equal.
void TRepCube::setVersionNumber(uint32_t version, int) {
    m_versionNumber = version;
    if (m_versionProps) m_versionProps->setVersionNumber(version);
}

TRepVersionProps* TRepCube::getVersionProps(int) const {
    QVASSERT(m_versionProps != nullptr);
    return m_versionProps;
}

// A cube with a shortcut answers with the shortcut's time when flag is 0; any other flag asks for
// the cube's own time.
uint32_t TRepCube::getUTCRefTime(int flag) const {
    if (m_shortcut.get() != nullptr && flag == 0) return m_shortcut.get()->getUTCRefTime(0);
    return m_utcRefTime;
}

void TRepCube::setLastSaved(const QvUString& lastSaved) {
    TRepositObject::setLastSaved(lastSaved);
    if (m_versionProps) m_versionProps->setLastSaved(lastSaved);
}

// A non-zero t wins: 500 gives 500. With t at 0 the result is 0 if getIsVisible(0) is non-zero,
// and otherwise the cube's own reference time, for example 700.
uint32_t TRepCube::getChildMaxLastSaved(uint32_t t) const {
    if (t != 0) return t;
    if (getIsVisible(0) != 0) return 0;
    return m_utcRefTime;
}

// The cube offers no conversion table, which callers see as a null table with count 0.
int TRepCube::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

int TRepCube::fetchDimension(uint32_t dimensionId, uint32_t refTime, const void* dimensionClass,
                             const void* levelClass, const void* hierarchyClass,
                             const void* levelHierarchyClass, int option, int last) {
    if (!QVASSERT(m_repository != nullptr) || !QVASSERT(dimensionId != 0)) return -1;
    // Set before the fetch and left set if it fails. From here on the destructor deletes whatever
    // is in m_dimensions, so borrowed dimensions must not be put there.
    m_ownsDimensions = 1;
    TRepDimension* dimension = nullptr;
    const int result =
        m_repository->fetchDimension(dimensionId, 0, refTime, dimension, dimensionClass, levelClass,
                                     hierarchyClass, levelHierarchyClass, option, last);
    // A fetched dimension passes to the cube. After an error a partly built one is deleted here,
    // since nobody else holds it. Success without a dimension adds nothing and still returns 0.
    if (result == 0 && dimension != nullptr)
        m_dimensions.append(dimension);
    else if (result != 0)
        delete dimension;
    return result;
}

// Answers 1 at the first dimension whose doRevert() is non-zero and does not ask the rest. An
// empty list gives 0.
int TRepCube::doRevertChildren(TRevertManager* manager) {
    for (TRepDimension* d : m_dimensions)
        if (d && d->doRevert(manager, 0, 0) != 0) return 1;
    return 0;
}

// Recomputes the counter from the fields now in the list; those in m_droppedFields are not
// considered.
void TRepCube::setHighestFieldId() {
    m_fieldCounter = dimdetail::highestId(m_fields, [](const TRepCubeProperty* f) { return f->m_fieldId; });
}

void TRepCube::setHighestFactId() {
    m_factCounter = dimdetail::highestId(m_facts, [](const TRepFact* f) { return f->m_factId; });
}

// Fields marked deleted are found too, unlike in getFact(). An unknown id gives null.
TRepCubeProperty* TRepCube::getCubeProperty(uint32_t fieldId) const {
    for (TRepCubeProperty* f : m_fields)
        if (QVASSERT(f != nullptr) && f->m_fieldId == fieldId) return f;
    return nullptr;
}

TRepFact* TRepCube::getFact(uint32_t factId) const {
    for (TRepFact* f : m_facts)
        if (QVASSERT(f != nullptr) && !f->isDeleted() && f->m_factId == factId) return f;
    return nullptr;
}

// Rebuilds the hierarchy list from the cube's own dimensions, so m_dimensions must be filled
// first. A hierarchy is taken when the source cube lists one with the same dimension id and
// hierarchy id. If the source lists hierarchy 2 of dimension 7 and the own dimension 7 has
// hierarchies 1 and 2, the own 2 is appended, never the source's object. The order follows the own
// dimensions.
int TRepCube::setupHierarchy(TRepCube* sourceCube, uint32_t, TDeepCopy*) {
    if (!QVASSERT(sourceCube != nullptr)) return 0;
    m_hierarchies.clear();
    for (TRepDimension* d : m_dimensions) {
        if (!QVASSERT(d != nullptr)) continue;
        for (TRepHierarchy* h : d->m_hierarchies) {
            if (!QVASSERT(h != nullptr)) continue;
            for (TRepHierarchy* x : sourceCube->m_hierarchies) {
                if (!QVASSERT(x != nullptr)) continue;
                if (x->getDimension() != nullptr && x->getDimension()->m_dimensionId == d->m_dimensionId &&
                    x->m_hierarchyId == h->m_hierarchyId)
                    m_hierarchies.append(h);
            }
        }
    }
    return 1;
}

// Hands the gathered objects over to the caller. What lies inside a fact or dimension is listed
// before the object itself. Fields and associations are not gathered and stay with the cube.
void TRepCube::gatherAllObjects(RWTValOrderedVector<TObject*>& list) {
    for (TRepFact* fact : m_facts) {
        if (!fact) continue;
        fact->gatherAllObjects(list);
        tcubeGatherOnce(list, fact);
    }
    for (TRepHierarchy* h : m_hierarchies) tcubeGatherOnce(list, h);
    for (TRepDimension* d : m_dimensions) {
        if (!d) continue;
        d->gatherAllObjects(list);
        tcubeGatherOnce(list, d);
    }
    // release() gives up the hold on the shortcut, as the list now refers to it; a null result is
    // ignored by tcubeGatherOnce().
    tcubeGatherOnce(list, m_shortcut.release());
    // Emptied without deleting, so the destructor cannot free objects the caller has received.
    m_facts.clear();
    m_hierarchies.clear();
    m_dimensions.clear();
    // What the cube kept of those lists is the caller's now too.
    m_readHierarchies.clear();
    m_readDimensions.clear();
}

// Stamps the facts and their targets, not the cube itself; that needs its own setLastSaved(). The
// UTC time goes to the targets alone, and a fact without a target just gets the text.
void TRepCube::updateAllLastSaveTime(const QvUString& text, uint32_t utcTime) {
    for (TRepFact* fact : m_facts) {
        if (!QVASSERT(fact != nullptr)) continue;
        fact->setLastSaved(text);
        if (TRepTarget* target = fact->getTarget()) {
            target->setLastSaved(text);
            target->setUTCLastSavedTime(utcTime, 0);
        }
    }
}

// The cube takes ownership: the destructor deletes the field, so the caller must not, nor add it
// to a second cube. addFact() and addAssociation() follow the same rule.
void TRepCube::addField(TRepCubeProperty* field) {
    if (!QVASSERT(field != nullptr)) return;
    field->m_cube = this;
    m_fields.append(field);
}

void TRepCube::addFact(TRepFact* fact) {
    if (!QVASSERT(fact != nullptr)) return;
    fact->setCube(this);
    m_facts.append(fact);
}

void TRepCube::addAssociation(TRepFactLevelAssocn* association) {
    if (!QVASSERT(association != nullptr)) return;
    association->m_cube = this;
    m_assocns.append(association);
}

void TRepCube::setShortcut(TRepShortCut* shortcut) {
    m_shortcut.set(shortcut);
}

// Takes ownership and deletes the previous object. Passing the object already attached changes
// nothing; without the comparison it would be deleted and then kept.
void TRepCube::setAttachedObject(TObject* object) {
    if (object != m_attached) delete m_attached;
    m_attached = object;
}

// Returns 0 when the cube is reverted and -1 when it is not, including when there is nothing to
// revert or the user declines. In flags, 1 skips the question to the user, 2 skips both the
// existence check and the question, 4 ignores the dimensions when looking for changes, and 8
// silences the messages about a missing cube.
int TRepCube::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(m_repository != nullptr)) return -1;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    // A cube the manager has already recorded counts as done, so reaching it again in the same run
    // does not repeat the work.
    if (manager->isRevertedObject(this)) return 0;
    const QvUString name = getDispName();
    if (isNew()) {
        manager->reportWarning(DIM_REVERT_NEW, name);
        return -1;
    }
    if (!(flags & 2) && m_repository->cubeExists(m_cubeId, 0, 0) == 0) {
        if (!(flags & 8)) manager->reportError(DIM_REVERT_CUBE_MISSING, name);
        // Reverting does not depend on the host giving the locks back.
        (void)cache->writeUnlock(this);
        (void)cache->readUnlock(this);
        // With no stored cube left to return to, the object in memory is kept and treated as a
        // new, modified one.
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        if (!(flags & 8))
            manager->reportError(isTemporary() ? DIM_REVERT_GONE_TEMPORARY : DIM_REVERT_GONE, name);
        return -1;
    }
    // Gives up when the cube has nothing to revert and no dimension has either. With flags 4 the
    // dimensions are not asked, so a 0 from doRevert() is enough to stop.
    if (doRevert(manager, 0, 0) == 0 && ((flags & 4) || doRevertChildren(manager) == 0)) return -1;
    if (!(flags & 1) && !(flags & 2) && manager->confirmRevert(REP_OBJTYPE_CUBE, name) == 0) return -1;

    // The stored cube is ours to free.
    std::unique_ptr<TRepCube> stored(cache->getCube(m_cubeId, 0, 0, 0, 1, 1, 1));
    if (!stored) {
        manager->reportError(DIM_REVERT_CUBE_FETCH, name);
        return -1;
    }
    manager->fixUIAfterRevert(this, stored.get());
    // Facts the stored cube no longer has are gone, and so are their targets.
    for (TRepFact* fact : m_facts) {
        if (!QVASSERT(fact != nullptr)) continue;
        bool kept = false;
        for (TRepFact* s : stored->m_facts)
            if (s && *s == *fact) {
                kept = true;
                break;
            }
        if (kept) continue;
        fact->setDeleted(1);
        if (TRepTarget* target = fact->getTarget()) {
            target->setDeleted(1);
            manager->setRevertedObject(target);
        }
    }
    // The stored cube is the source and this cube the destination, so pointers to this cube held
    // elsewhere stay valid.
    if (TDeepCopy::replaceObject(stored.get(), this, 0, nullptr, 0) == 0) {
        manager->reportError(DIM_REVERT_FAILED, name);
        return -1;
    }
    for (TRepFact* fact : m_facts) {
        if (!QVASSERT(fact != nullptr)) continue;
        TRepTarget* target = nullptr;
        // m_facts now reflects the stored cube, so each target is fetched afresh from the fact's
        // target id. A target left behind by a failed call is deleted here because no fact holds
        // it yet.
        if (fact->fixTarget(fact->m_targetId, 0, 0, target) == 0 || target == nullptr) {
            delete target;
            manager->reportError(DIM_REVERT_FAILED, name);
            return -1;
        }
        // The fact takes hold of the target before it is reverted, so the early return below does
        // not leave it without a holder.
        fact->holdTarget(target);
        if (target->revert(manager, flags) != 0) {
            manager->reportError(DIM_REVERT_FAILED, name);
            return -1;
        }
    }
    // Must come before stored is released, since the time is read from it.
    setLastSaved(stored->getLastSaved());
    stored.reset();
    // Reached only after each fact's target has been reverted, so a cube that failed on the way is
    // not recorded as done.
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    setParentLocked(isLocked() || isParentLocked() ? 1 : 0);
    return 0;
}
