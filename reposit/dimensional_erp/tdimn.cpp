/*
 * Implements the dimension object, which owns levels and hierarchies, and builds the lock and
 * last-saved SQL that cubes and dimensions share. Copying and replacing run the base class step
 * first, then rebuild or merge the two child lists with deep copies that point back at this
 * dimension, and finally put the version properties in order. Reverting ties these together: it
 * fetches the stored dimension, marks what that no longer has, replaces this object's content in
 * place and then gives each level hierarchy its target again. The version properties exist from
 * construction on, and the setters for version and last-saved text keep them in step with the
 * dimension's own values.
 */
#include "reposit/dimensional_erp/tdimn.h"

#include <iterator>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_set>

#include "reposit/cache/cachemgr.h"
#include "reposit/dimensional_erp/thirarch.h"
#include "reposit/dimensional_erp/tlevel.h"
#include "reposit/export/tdepcollector.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/ttarget.h"

QV_IMPLEMENT_SERIAL(TRepDimension, TRepositObject, CLASSID_TRepDimension)

// ---- the queries cubes and dimensions share ----

int dimBuildLockQuery(const TRepositObject& object, const TDimLockLiteral* literals, size_t count,
                      QvUString& query, int flag) {
    // Checked before the value table is built, since the table reads the repository's id; without
    // a repository the query is left as it was and the result is -1.
    TRepositoryBase* repository = object.getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // The entries are picked by position through each literal's value member, so their order has
    // to match the kVal constants named beside them. A new constant needs its entry at the same
    // place. The object type stands here twice, under two constants.
    const uint32_t values[] = {
        object.getObjectId(),        // kValObjectId
        object.getObjectType(),      // kValObjectType
        object.getSubjectId(flag),   // kValSubjectId
        object.getVersionId(flag),   // kValVersionId
        repository->getRepositID(),  // kValRepositId
        object.getObjectType(),      // kValOwnType
        28,                          // kValVersionType
        29,                          // kValFolderType
        43,                          // kValRepositType
    };
    zostrstream text(1, 2048);
    // Each literal is followed by exactly one number, so a piece of SQL has to end where a number
    // belongs, and no query can end in text. With object id 12, the first dimension literal gives
    // "B.DIMENSION_ID = 12", and the next one goes on with " AND  A.OBJECT_TYPE_ID = ".
    for (size_t i = 0; i < count; ++i) text << literals[i].literal << values[literals[i].value];
    query = text.str();
    return 0;
}

namespace {

// Follows directly after the object type number and takes two arguments, subject and user. Sorting
// by the second column downwards puts a row with IS_VISIBLE 2, checked out by this user, before
// the row with IS_VISIBLE 1, provided the head selects IS_VISIBLE second.
constexpr const QvUChar* kTdimnLastSavedTail =
    u" AND B.SUBJECT_ID = %d AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) ORDER "
    u"BY 2 "
    u"DESC ";

}  // namespace

// Works in two passes: the object type is first written between head and tail, and the result is
// then the format for the six ids. The head must therefore hold four %d, in the order object,
// subject, user, object, and end where the type number goes; the tail takes the last two, subject
// and user. A head with another count or order would shift every later argument.
int dimBuildLastSavedQuery(const QvUChar* head, uint32_t objectType, const RObjectID& id, uint32_t userId,
                           QvUString& query) {
    zostrstream format(1, 512);
    format << head << objectType << kTdimnLastSavedTail;
    // The stored columns keep the ids in their signed form.
    query.sprint(format.str().c_str(), static_cast<int>(id.objectId), static_cast<int>(id.subjectId),
                 static_cast<int>(userId), static_cast<int>(id.objectId), static_cast<int>(id.subjectId),
                 static_cast<int>(userId));
    return 0;
}

namespace {

// Seven SELECTs joined by UNION, so all of them must keep the same eight columns in the same
// order. The third and fourth read no lock table and return zeros for lock type and locker, so an
// existing dimension or shortcut gives a row even when nobody holds a lock. In those two the
// object type is written as a selected column, not as a condition, which is why their literals
// break off after a comma.
constexpr TDimLockLiteral kDimensionLockQuery[] = {
    {u" SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.DIMENSION_ID, B.LAST_SAVED, "
     u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID FROM OPB_OBJECT_LOCKS A, OPB_MD_DIMENSION B  WHERE  "
     u"A.OBJECT_ID = B.DIMENSION_ID  AND  B.DIMENSION_ID = ",
     kValObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", kValObjectType},
    {u" AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID =  ", kValVersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
     u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, "
     u"A.PROC_ID  FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  "
     u"B.OBJECT_ID = ",
     kValObjectId},
    {u" AND  A.OBJECT_TYPE_ID = ", kValObjectType},
    {u" AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID =  ", kValVersionId},
    {u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', "
     u"B.DIMENSION_ID, B.LAST_SAVED, ",
     kValObjectType},
    {u" ,'', 0 FROM OPB_MD_DIMENSION B  WHERE  B.DIMENSION_ID = ", kValObjectId},
    {u" AND  B.SUBJECT_ID = ", kValSubjectId},
    {u" AND B.VERSION_ID = ", kValVersionId},
    {u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, ", kValObjectType},
    {u" ,'', 0 FROM OPB_SHORTCUT B  WHERE  B.OBJECT_ID = ", kValObjectId},
    {u" AND  B.OBJECT_TYPE = ", kValOwnType},
    {u"  AND  B.SUBJECT_ID =  ", kValSubjectId},
    {u" AND B.VERSION_ID =  ", kValVersionId},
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

// Holds the four %d that dimBuildLastSavedQuery fills first and stops after "B.OBJECT_TYPE = ",
// where that function writes the type number.
constexpr const QvUChar* kDimensionLastSavedHead =
    u"SELECT B.LAST_SAVED, B.IS_VISIBLE FROM OPB_MD_DIMENSION B WHERE B.DIMENSION_ID = %d AND B.SUBJECT_ID = "
    u"%d "
    u"AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT B.CREATION_TIME, "
    u"B.IS_VISIBLE FROM OPB_SHORTCUT B WHERE B.OBJECT_ID = %d AND B.OBJECT_TYPE = ";

// Appends object to list unless it is there already.
void tdimnGatherOnce(RWTValOrderedVector<TObject*>& list, TObject* object) {
    if (object == nullptr) return;
    // Compares addresses, not ids, so two separate objects with equal ids are both kept. The
    // search is linear in the length of the list.
    for (TObject* o : list)
        if (o == object) return;
    list.append(object);
}

// Sets the last-saved text of the level hierarchies below a hierarchy, depth first, leaving a
// list at the first node that already carries the text.
void stampLastSaved(const RWTValOrderedVector<TRepLevelHierarchy*>& nodes, const QvUString& text,
                    uint32_t utcTime) {
    for (TRepLevelHierarchy* node : nodes) {
        if (!QVASSERT(node != nullptr)) continue;
        // Ends the walk of this list, not just this node: with nodes A, B and C where only B has
        // the text, A is stamped and C is left alone.
        if (node->getLastSaved() == text) return;
        // The node is stamped before its children are visited, so a walk that comes back to it
        // stops at the check above instead of going round again.
        node->setLastSaved(text);
        if (TRepTarget* target = node->getTarget()) {
            target->setLastSaved(text);
            target->setUTCLastSavedTime(utcTime, 0);
        }
        stampLastSaved(node->m_children, text, utcTime);
    }
}

}  // namespace

// ---- the dimension ----

const QvField<TRepDimension> TRepDimension::s_fields[] = {
    {0, &TRepDimension::m_levelCounter},
    {1, &TRepDimension::m_hierarchyCounter},
    {2, &TRepDimension::m_subjectId},
    {4, &TRepDimension::m_dimensionId},
    {5, &TRepDimension::m_name},
    {6, &TRepDimension::m_comments},
    {7, &TRepDimension::m_valid},
    {8, &TRepDimension::m_dbType},
    qvDimOwnedList<&TRepDimension::m_levels>(9),
    qvDimOwnedList<&TRepDimension::m_hierarchies>(10),
    qvDimHeld<&TRepDimension::m_shortcut>(11),
    qvDimAttached<&TRepDimension::m_attached>(12),
    {13, &TRepDimension::m_versionNumber},
    {14, &TRepDimension::m_versionStatus},
    {15, &TRepDimension::m_isVisible},
    {16, &TRepDimension::m_utcLastSaved},
    {17, &TRepDimension::m_utcRefTime},
    qvDimVersionProps<&TRepDimension::m_versionProps, &TRepDimension::m_propsRead>(18),
};

// The version properties are made here so that code after construction can count on them; the
// destructor deletes them.
TRepDimension::TRepDimension() {
    m_curObjVersion = 1;
    m_versionProps = new TRepVersionProps;
}

// Deletes the children still in the lists. Those handed out by gatherAllObjects are no longer
// there and so survive.
TRepDimension::~TRepDimension() {
    m_levels.clearAndDestroy();
    m_hierarchies.clearAndDestroy();
    delete m_attached;
    delete m_versionProps;
}

void TRepDimension::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

// Must read in the order serialize writes: the base part first, then the block described by the
// field table.
void TRepDimension::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    // Without a context the repository pointer stays as it is, and assignIds and revert refuse to
    // work while it is null.
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    // The version properties are never missing, whatever the bytes said.
    if (!QVASSERT(m_versionProps != nullptr)) m_versionProps = new TRepVersionProps;
}

int TRepDimension::operator==(const TRepositObject& other) const {
    // The other object must be of this one's runtime class or derived from it. After that only the
    // dimension id counts, so two dimensions whose ids are both still 0 compare equal.
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return static_cast<const TRepDimension&>(other).m_dimensionId == m_dimensionId ? 1 : 0;
}

QvUString TRepDimension::getObjectTypeName() const {
    return u"Dimension";
}

int TRepDimension::getLockValidateQuery(QvUString& query, int flag) {
    return dimBuildLockQuery(*this, kDimensionLockQuery, std::size(kDimensionLockQuery), query, flag);
}

int TRepDimension::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    return dimBuildLastSavedQuery(kDimensionLastSavedHead, REP_OBJTYPE_DIMENSION, id, userId, query);
}

// Copies plain values only. The child lists, the shortcut, the attached object and the version
// properties are left out on purpose: the destructor deletes the owned ones, so sharing their
// pointers would delete them twice. A new plain member has to be added here as well as to the
// field table.
void TRepDimension::copyValues(const TRepDimension& other) {
    m_levelCounter = other.m_levelCounter;
    m_hierarchyCounter = other.m_hierarchyCounter;
    m_subjectId = other.m_subjectId;
    m_dimensionId = other.m_dimensionId;
    m_name = other.m_name;
    m_comments = other.m_comments;
    m_valid = other.m_valid;
    m_dbType = other.m_dbType;
    m_versionNumber = other.m_versionNumber;
    m_versionStatus = other.m_versionStatus;
    m_isVisible = other.m_isVisible;
    m_utcLastSaved = other.m_utcLastSaved;
    m_utcRefTime = other.m_utcRefTime;
    // Not in this class's field table, so it passes from object to object here but is not part of
    // the block that serialize writes.
    m_parentRefTime = other.m_parentRefTime;
}

void TRepDimension::bitwiseCopy(const TRepositObject* source) {
    const auto* dimension = dynamic_cast<const TRepDimension*>(source);
    if (!QVASSERT(dimension != nullptr && dimension != this)) return;
    TRepositObject::bitwiseCopy(source);
    copyValues(*dimension);
}

// Answers 1 on success and 0 when the source is no dimension, is this object itself, or the base
// copy fails. The version properties are fixed last, after the values and both lists are in place.
int TRepDimension::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* dimension = dynamic_cast<TRepDimension*>(source);
    if (!QVASSERT(dimension != nullptr && dimension != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    if (copyLevelList(dimension) == 0 || copyHierarchyList(dimension) == 0) return 0;
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    return 1;
}

int TRepDimension::copyLevelList(TRepDimension* other) {
    // The old levels go first, so a copy takes the place of the earlier content and is not added
    // to it. Level pointers taken before this call are no longer valid.
    m_levels.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepLevel* level : other->m_levels) {
        if (!level) continue;
        auto* copy = dynamic_cast<TRepLevel*>(level->createDeepCopy(0, nullptr));
        // A level that cannot be copied is reported and left out; the others are still copied and
        // the result stays 1.
        if (!QVASSERT(copy != nullptr)) continue;
        // The copy belongs to this dimension from here on and must not go on pointing at the
        // source's dimension, which may be deleted earlier.
        copy->setDimension(this);
        m_levels.append(copy);
    }
    return 1;
}

int TRepDimension::copyHierarchyList(TRepDimension* other) {
    m_hierarchies.clearAndDestroy();
    if (!QVASSERT(other != nullptr)) return 1;
    for (TRepHierarchy* hierarchy : other->m_hierarchies) {
        if (!hierarchy) continue;
        auto* copy = dynamic_cast<TRepHierarchy*>(hierarchy->createDeepCopy(0, nullptr));
        if (!QVASSERT(copy != nullptr)) continue;
        copy->setDimension(this);
        m_hierarchies.append(copy);
    }
    return 1;
}

int TRepDimension::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* dimension = dynamic_cast<TRepDimension*>(source);
    if (!QVASSERT(dimension != nullptr && dimension != this)) return 0;
    {
        // The guard lives only inside these braces, so it covers the base replace and is gone
        // before the lists are merged and the version properties fixed. Widening the scope would
        // change when it takes effect.
        TRetainVersionInfo keep(this, copyEngine, flags);
        if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    }
    // Both lists are merged whatever the first answers, so that the dimension stays whole.
    const int levels = replaceLevelList(dimension);
    const int hierarchies = replaceHierarchyList(dimension);
    // A 0 here does not undo anything: the base values are already replaced and both lists have
    // been through their merge.
    if (levels == 0 || hierarchies == 0) return 0;
    fixVersionProps();

    QVASSERT(m_versionProps != nullptr);
    return 1;
}

int TRepDimension::replaceLevelList(TRepDimension* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    // The functions passed in give the key of a level (its id), a deep copy of a source level, the
    // back pointer for a level taken in, and the end of a dropped one. Dropped levels are deleted
    // at once, so no level pointer should be kept across a replace.
    return dimdetail::replaceChildList(
        m_levels, other->m_levels, [](const TRepLevel* l) { return l->m_levelId; },
        [](TRepLevel* s) { return dynamic_cast<TRepLevel*>(s->createDeepCopy(0, nullptr)); },
        [this](TRepLevel* l) { l->setDimension(this); }, [](TRepLevel* l) { delete l; });
}

int TRepDimension::replaceHierarchyList(TRepDimension* other) {
    if (!QVASSERT(other != nullptr)) return 1;
    return dimdetail::replaceChildList(
        m_hierarchies, other->m_hierarchies,
        [](const TRepHierarchy* h) {
            // A cube hierarchy is equal by its cube's ids, not by its own.
            if (const auto* c = dynamic_cast<const TRepCubeHierarchy*>(h))
                return dimdetail::childKey({c->m_cubeId, c->m_cubeDimensionId, c->m_cubeHierarchyId});
            // The lambda names no return type, so all its returns must have the same one; the cast
            // widens the 32-bit id to the 64 bits of the combined cube key.
            return static_cast<uint64_t>(h->m_hierarchyId);
        },
        [](TRepHierarchy* s) { return dynamic_cast<TRepHierarchy*>(s->createDeepCopy(0, nullptr)); },
        [this](TRepHierarchy* h) { h->setDimension(this); }, [](TRepHierarchy* h) { delete h; });
}

void TRepDimension::changeStatus() {
    TRepositObject::changeStatus();
    for (TRepHierarchy* hierarchy : m_hierarchies) {
        // A deleted hierarchy is passed over with everything below it, so its nodes keep their
        // flags too.
        if (!QVASSERT(hierarchy != nullptr) || hierarchy->isDeleted()) continue;
        hierarchy->setNew(0);
        hierarchy->setModified(0);
        RWTValOrderedVector<TRepLevelHierarchy*> flat(64);
        // A null node is reported and left out; the others are flattened all the same.
        (void)hierarchy->flattenLevels(hierarchy->getRoots(), flat, nullptr);
        for (TRepLevelHierarchy* node : flat) {
            // A deleted node keeps its new and modified flags, even inside a hierarchy that is not
            // deleted.
            if (node->isDeleted()) continue;
            node->setNew(0);
            node->setModified(0);
        }
    }
}

int TRepDimension::assignIds(TCacheManager*) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // An id is drawn only once: if the sequence gives 41, a second call finds 41 and asks for no
    // other. When the sequence fails, the id stays 0 and the method returns before subject and
    // version are touched.
    if (m_dimensionId == 0) {
        unsigned id = 0;
        if (m_repository->getNextSequence("DIMSEQ", &id, 1) != 0) {
            m_dimensionId = 0;
            return -1;
        }
        m_dimensionId = id;
    }
    // Set on every successful call, also when the id was there already, so the dimension follows
    // the project the repository is in.
    m_subjectId = m_repository->getProjId();
    // Only a missing version is filled in: 0 becomes 1, while 3 stays 3. This comes before
    // fixVersionProps so that the properties are handled with the final number in place.
    if (m_versionNumber == 0) m_versionNumber = 1;
    fixVersionProps();
    QVASSERT(m_versionProps != nullptr);
    return 0;
}

int TRepDimension::getDependents(TDepedencycollector* collector) {
    if (!QVASSERT(collector != nullptr)) return 1;
    // The result is 1 whether or not anything was collected, so it does not tell the caller if the
    // filter let this dimension through.
    if ((collector->getFilter() & DEP_DIMENSIONAL_TARGET) == 0) return 1;
    for (TRepHierarchy* hierarchy : m_hierarchies) {
        if (!QVASSERT(hierarchy != nullptr)) continue;
        // Only the roots are asked; reaching the nodes below them is left to each root's own
        // getDependents.
        for (TRepLevelHierarchy* root : hierarchy->getRoots())
            if (QVASSERT(root != nullptr)) root->getDependents(collector);
    }
    return 1;
}

// The number is held twice, here and in the version properties. Writing m_versionNumber directly
// would let the two drift apart.
void TRepDimension::setVersionNumber(uint32_t version, int) {
    m_versionNumber = version;
    if (m_versionProps) m_versionProps->setVersionNumber(version);
}

TRepVersionProps* TRepDimension::getVersionProps(int) const {
    QVASSERT(m_versionProps != nullptr);
    return m_versionProps;
}

uint32_t TRepDimension::getUTCRefTime(int flag) const {
    // With flag 0 a dimension that has a shortcut answers with the shortcut's time; any other flag
    // gives the dimension's own.
    if (m_shortcut.get() != nullptr && flag == 0) return m_shortcut.get()->getUTCRefTime(0);
    return m_utcRefTime;
}

void TRepDimension::setLastSaved(const QvUString& lastSaved) {
    TRepositObject::setLastSaved(lastSaved);
    if (m_versionProps) m_versionProps->setLastSaved(lastSaved);
}

int TRepDimension::getAffectedTables(int, int, RWTValOrderedVector<TRepTarget*>&,
                                     RWTValOrderedVector<TRepositObject*>&, int) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

uint32_t TRepDimension::getChildMaxLastSaved(uint32_t t) const {
    // A non-zero t comes back unchanged. For t = 0 the visibility decides: with a reference time
    // of 900, visibility 1 gives 0 and visibility 0 gives 900.
    if (t != 0) return t;
    if (getIsVisible(0) != 0) return 0;
    return m_utcRefTime;
}

int TRepDimension::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    table = nullptr;
    count = 0;
    return 0;
}

void TRepDimension::setHighestLevelId() {
    // Worked out afresh from the levels now in the list, so it replaces whatever value was copied
    // or read before.
    m_levelCounter = dimdetail::highestId(m_levels, [](const TRepLevel* l) { return l->m_levelId; });
}

void TRepDimension::setHighestHierarchyId() {
    m_hierarchyCounter =
        dimdetail::highestId(m_hierarchies, [](const TRepHierarchy* h) { return h->m_hierarchyId; });
}

void TRepDimension::gatherAllObjects(RWTValOrderedVector<TObject*>& list) {
    // Adds levels before hierarchies, leaving out objects the list already has.
    for (TRepLevel* level : m_levels) tdimnGatherOnce(list, level);
    for (TRepHierarchy* hierarchy : m_hierarchies) tdimnGatherOnce(list, hierarchy);
    // clear drops the pointers without deleting the objects, so ownership passes to the caller and
    // the dimension is left without children. Using clearAndDestroy here would leave the caller's
    // list full of dead pointers.
    m_levels.clear();
    m_hierarchies.clear();
}

void TRepDimension::updateAllLastSaveTime(const QvUString& text, uint32_t utcTime) {
    // The text goes to levels, hierarchies, level hierarchies and their targets, but utcTime
    // reaches only the targets. The dimension's own last-saved text is not changed here.
    for (TRepLevel* level : m_levels)
        if (QVASSERT(level != nullptr)) level->setLastSaved(text);
    for (TRepHierarchy* hierarchy : m_hierarchies) {
        if (!QVASSERT(hierarchy != nullptr)) continue;
        hierarchy->setLastSaved(text);
        stampLastSaved(hierarchy->getRoots(), text, utcTime);
    }
}

// The dimension takes the level over and deletes it with its list, so the caller must give it up
// and add it only once.
void TRepDimension::addLevel(TRepLevel* level) {
    if (!QVASSERT(level != nullptr)) return;
    level->setDimension(this);
    m_levels.append(level);
}

void TRepDimension::addHierarchy(TRepHierarchy* hierarchy) {
    if (!QVASSERT(hierarchy != nullptr)) return;
    hierarchy->setDimension(this);
    m_hierarchies.append(hierarchy);
}

void TRepDimension::setShortcut(TRepShortCut* shortcut) {
    m_shortcut.set(shortcut);
}

void TRepDimension::setAttachedObject(TObject* object) {
    // Setting the object that is already attached must not delete it. Any other value, null
    // included, ends the old one.
    if (object != m_attached) delete m_attached;
    m_attached = object;
}

// Brings the dimension back to its stored state and returns 0, also when the manager already has
// it as reverted; every refusal or failure gives -1. The steps depend on their order: nodes that
// are gone are marked while the old tree still exists, then the content is replaced, then targets
// are fetched for the new tree, and the status is cleared only at the end.
int TRepDimension::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr) || !QVASSERT(m_repository != nullptr)) return -1;
    TCacheManager* cache = manager->getCacheManager();
    if (!QVASSERT(cache != nullptr)) return -1;
    // Lets several owners ask for the same dimension in one run without fetching it again.
    if (manager->isRevertedObject(this)) return 0;
    // A copy taken now, so later messages still show the name the user knew, even after the
    // replace has changed m_name.
    const QvUString name = getDispName();
    if (isNew()) {
        manager->reportWarning(DIM_REVERT_NEW, name);
        return -1;
    }
    // Bit 2 skips this check, and bit 8 only silences the two messages. With flags 8 a missing
    // dimension is still unlocked and marked new and modified, but nothing is reported and the
    // result is -1.
    if (!(flags & 2) && m_repository->dimensionExists(m_dimensionId, 0, 0) == 0) {
        if (!(flags & 8)) manager->reportError(DIM_REVERT_DIM_MISSING, name);
        // Reverting does not depend on the host giving the locks back.
        (void)cache->writeUnlock(this);
        (void)cache->readUnlock(this);
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        if (!(flags & 8))
            manager->reportError(isTemporary() ? DIM_REVERT_GONE_TEMPORARY : DIM_REVERT_GONE, name);
        return -1;
    }
    if (doRevert(manager, 0, 0) == 0) return -1;
    // The question is put only when bits 1 and 2 are both clear. Flags 1 skips the question but
    // keeps the existence check above; flags 2 skips both.
    if (!(flags & 1) && !(flags & 2) && manager->confirmRevert(REP_OBJTYPE_DIMENSION, name) == 0) return -1;

    TRepDimension* stored = nullptr;
    if (m_repository->fetchDimension(m_dimensionId, 0, 0, stored, nullptr, nullptr, nullptr, nullptr, 0, 1) !=
            0 ||
        stored == nullptr) {
        // The fetch may fail and still have filled the pointer, so it is deleted on this path;
        // deleting null does nothing. After this point the unique_ptr frees the fetched dimension
        // on every return.
        delete stored;
        manager->reportError(DIM_REVERT_DIM_FETCH, name);
        return -1;
    }
    std::unique_ptr<TRepDimension> fetched(stored);

    // Level hierarchies the stored dimension no longer has are gone, and so are their targets.
    using Key = std::tuple<const TRuntimeClass*, uint32_t, uint32_t>;
    // A node is known by runtime class, dimension id and level id together, since different kinds
    // of node may carry the same numbers.
    std::set<Key> storedNodes;
    for (TRepHierarchy* hierarchy : fetched->m_hierarchies) {
        if (!QVASSERT(hierarchy != nullptr)) continue;
        RWTValOrderedVector<TRepLevelHierarchy*> flat(64);
        // A hierarchy not walked whole would mark live levels gone or leave targets unfetched.
        if (hierarchy->flattenLevels(hierarchy->getRoots(), flat, nullptr) != 0) {
            manager->reportError(DIM_REVERT_FAILED, name);
            return -1;
        }
        for (TRepLevelHierarchy* node : flat)
            if (node->getDimension() != nullptr)
                storedNodes.insert(
                    {node->GetRuntimeClass(), node->getDimension()->m_dimensionId, node->m_levelId});
    }
    for (TRepHierarchy* hierarchy : m_hierarchies) {
        if (!QVASSERT(hierarchy != nullptr)) continue;
        RWTValOrderedVector<TRepLevelHierarchy*> flat(64);
        // A hierarchy not walked whole would mark live levels gone or leave targets unfetched.
        if (hierarchy->flattenLevels(hierarchy->getRoots(), flat, nullptr) != 0) {
            manager->reportError(DIM_REVERT_FAILED, name);
            return -1;
        }
        for (TRepLevelHierarchy* node : flat) {
            // A node without a dimension is looked up with dimension id 0. Stored nodes without
            // one were not put in the set, so such a node normally counts as gone.
            const uint32_t dimensionId = node->getDimension() ? node->getDimension()->m_dimensionId : 0;
            if (storedNodes.count({node->GetRuntimeClass(), dimensionId, node->m_levelId})) continue;
            // Has to happen before the replace, which may delete the hierarchy this node belongs
            // to; afterwards its target could no longer be reached from here.
            node->setDeleted(1);
            if (TRepTarget* target = node->getTarget()) {
                target->setDeleted(1);
                manager->setRevertedObject(target);
            }
        }
    }

    // The fetched dimension is the source and this object the destination. The dimension keeps its
    // address, so pointers to it stay good, while pointers to its children may not.
    if (TDeepCopy::replaceObject(fetched.get(), this, 0, nullptr, 0) == 0) {
        manager->reportError(DIM_REVERT_FAILED, name);
        return -1;
    }
    // The hierarchies are flattened again because the replace may have deleted or added nodes; the
    // earlier flat lists must not be reused.
    for (TRepHierarchy* hierarchy : m_hierarchies) {
        if (!QVASSERT(hierarchy != nullptr)) continue;
        RWTValOrderedVector<TRepLevelHierarchy*> flat(64);
        // A hierarchy not walked whole would mark live levels gone or leave targets unfetched.
        if (hierarchy->flattenLevels(hierarchy->getRoots(), flat, nullptr) != 0) {
            manager->reportError(DIM_REVERT_FAILED, name);
            return -1;
        }
        // Parents before their children, as the walk from the roots meets them.
        for (size_t i = flat.entries(); i > 0; --i) {
            TRepLevelHierarchy* node = flat[i - 1];
            TRepTarget* target = nullptr;
            if (node->fixTarget(node->m_targetId, 0, 0, target) == 0) {
                // Until holdTarget takes it, the target belongs to this method, so a failed call
                // must free whatever was filled in.
                delete target;
                manager->reportError(DIM_REVERT_FAILED, name);
                return -1;
            }
            node->holdTarget(target);
        }
    }
    // Read before the reset below frees the fetched dimension.
    setLastSaved(fetched->getLastSaved());
    fetched.reset();
    // Recorded only after every step has worked, so a revert that failed earlier is not taken for
    // done on the next call.
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    setParentLocked(isLocked() || isParentLocked() ? 1 : 0);
    return 0;
}
