/*
 * Implements the version records of repository objects: a small key, a plain record, a fat record
 * that adds check-in and parent data, and the reply to a multi-object request. It also builds SQL
 * fragments for versioned tables and checks in a list of objects. Plain assignment and bitwiseCopy
 * leave a record's label references alone, while copyObject and createDeepCopy duplicate them, so
 * no two records own the same list. Fat members are reached through accessors that the plain
 * record answers with an assertion. multiCheckIn lends the objects' own records to the repository
 * call and then compares them with the objects.
 */
#include "reposit/object/tverprop.h"

#include <cctype>
#include <new>

#include "reposit/deployment/treplabl.h"
#include "reposit/object/objclassids.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/trepuser.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepMiniVersionProps, TObject, CLASSID_TRepMiniVersionProps)
QV_IMPLEMENT_SERIAL(TRepVersionProps, TObject, CLASSID_TRepVersionProps)

// ---- TRepMiniVersionProps ----

TRepMiniVersionProps::~TRepMiniVersionProps() = default;

// The folder counts only for shortcuts. Two plain objects with the same id and type are equal even
// in folders 3 and 9, while two such shortcuts are different.
int TRepMiniVersionProps::operator==(const TRepMiniVersionProps& o) const {
    if (objectId != o.objectId || objectType != o.objectType || isShortcut != o.isShortcut) return 0;
    return isShortcut == 0 || folderId == o.folderId ? 1 : 0;
}

// Looks at the folder only for shortcuts, just as the equality does, so two keys of which neither
// is less are also equal. Sorted containers depend on this; a field added to one operator has to
// go into the other. Keys with flag 0 come before those with flag 1.
bool TRepMiniVersionProps::operator<(const TRepMiniVersionProps& o) const {
    if (isShortcut != o.isShortcut) return isShortcut < o.isShortcut;
    if (isShortcut != 0 && folderId != o.folderId) return folderId < o.folderId;
    if (objectType != o.objectType) return objectType < o.objectType;
    return objectId < o.objectId;
}
QV_IMPLEMENT_SERIAL(TRepFatVersionProps, TRepVersionProps, CLASSID_TRepFatVersionProps)
QV_IMPLEMENT_SERIAL(RMultiVersioningReply, TObject, CLASSID_RMultiVersioningReply)

namespace {
enum : short { TAG_LABEL_REFS = 17 };
// These are starting sizes and not limits; the vectors grow when more is added.
constexpr uint32_t kLabelListCapacity = 5;
constexpr uint32_t kCheckInListCapacity = 64;
}  // namespace

// The persisted plain fields, in the order they are written; the label references follow them.
struct TRepVersionPropsFields {
    using P = TRepVersionProps;
    // The tags are out of numerical order on purpose of the layout: the table's order is the order
    // of writing. m_furtherWord is not archived.
    static constexpr QvField<P> table[] = {
        {1, &P::m_objectId},      {2, &P::m_objectType},     {15, &P::m_subtype},
        {3, &P::m_versionNumber}, {4, &P::m_subjectId},      {10, &P::m_isShortcut},
        {5, &P::m_userId},        {6, &P::m_comments},       {7, &P::m_objectName},
        {8, &P::m_lastSaved},     {9, &P::m_hostName},       {11, &P::m_userName},
        {13, &P::m_groupName},    {12, &P::m_subjectName},   {16, &P::m_purgeUserId},
        {14, &P::m_utcLastSaved}, {18, &P::m_purgeUserName}, {19, &P::m_property},
        {20, &P::m_bitFlags},
        // Written last, and only when the record holds a list (an empty one included).
        qvField<&P::m_labelRefs>(TAG_LABEL_REFS, qvIfNotEmpty),
    };
};

// Client status, check-out status and the flags are the client's own and are not archived.
struct TRepFatVersionPropsFields {
    using P = TRepFatVersionProps;
    static constexpr QvField<P> table[] = {
        {1, &P::m_utcCheckinTime}, {2, &P::m_isReusable}, {3, &P::m_visible},
        {4, &P::m_versionStatus},  {5, &P::m_parentId},   {6, &P::m_parentType},
        {7, &P::m_parentName},     {8, &P::m_repositoryId}, {9, &P::m_parentVersion},
    };
};

struct RMultiVersioningReplyFields {
    using R = RMultiVersioningReply;
    static constexpr QvField<R> table[] = {
        {1, &R::m_objectId},    {2, &R::m_objectType},    {3, &R::m_subjectId},      {6, &R::m_versionNumber},
        {4, &R::m_signedValue}, {5, &R::m_unsignedValue}, {7, &R::m_utcCheckinTime},
    };
};

// ---- TRepVersionProps ----

TRepVersionProps::TRepVersionProps() = default;

// Only the identity is known from an id; the other members keep their defaults.
TRepVersionProps::TRepVersionProps(const RObjectID& id)
    : m_objectId(id.objectId),
      m_objectType(id.objectType),
      m_versionNumber(id.versionNumber),
      m_subjectId(id.subjectId) {}

// Asks the object through its virtual getters. For a shortcut that gives type 20, whereas
// TRepShortCut::initVersionProps stores the kind of the referenced object. A null object leaves
// the defaults.
TRepVersionProps::TRepVersionProps(const TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    m_objectId = object->getObjectId();
    m_versionNumber = object->getVersionNumber(0);
    m_objectType = object->getObjectType();
    m_subjectId = object->getSubjectId(0);
}

// The label list is left out on purpose of ownership: the destructor deletes it, so a shared
// pointer would be freed twice. Use createDeepCopy where the labels are needed.
TRepVersionProps::TRepVersionProps(const TRepVersionProps& other)
    : TObject(other),
      m_objectId(other.m_objectId),
      m_objectType(other.m_objectType),
      m_subtype(other.m_subtype),
      m_versionNumber(other.m_versionNumber),
      m_subjectId(other.m_subjectId),
      m_isShortcut(other.m_isShortcut),
      m_userId(other.m_userId),
      m_comments(other.m_comments),
      m_objectName(other.m_objectName),
      m_lastSaved(other.m_lastSaved),
      m_hostName(other.m_hostName),
      m_userName(other.m_userName),
      m_subjectName(other.m_subjectName),
      m_groupName(other.m_groupName),
      m_utcLastSaved(other.m_utcLastSaved),
      m_purgeUserId(other.m_purgeUserId),
      m_purgeUserName(other.m_purgeUserName),
      m_property(other.m_property),
      m_bitFlags(other.m_bitFlags),
      m_furtherWord(other.m_furtherWord) {}

TRepVersionProps::~TRepVersionProps() {
    clearLabelRefs();
}

// Deletes the references first and then the vector that holds them. The null pointer matters
// afterwards: it tells initLabelReferencesAndGetCount to ask the repository again.
void TRepVersionProps::clearLabelRefs() {
    if (!m_labelRefs) return;
    m_labelRefs->clearAndDestroy();
    delete m_labelRefs;
    m_labelRefs = nullptr;
}

void TRepVersionProps::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, TRepVersionPropsFields::table);
}

void TRepVersionProps::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, TRepVersionPropsFields::table);
}

void TRepVersionProps::reset() {
    m_objectId = m_objectType = m_subtype = m_versionNumber = m_subjectId = 0;
    m_isShortcut = 0;
    m_userId = m_utcLastSaved = m_purgeUserId = m_bitFlags = 0;
    m_comments = m_objectName = m_lastSaved = m_hostName = m_userName = m_groupName = m_property = QvUString();
    // The labels belonged to the old identity, so they go with it.
    clearLabelRefs();
}

// Creates the copy through the run-time class, so a fat record seen through a plain pointer still
// gives a fat copy. The caller owns the result. Null comes back if the class cannot be created or
// gives another kind of object.
TRepVersionProps* TRepVersionProps::createDeepCopy() {
    TRuntimeClass* rtClass = GetRuntimeClass();
    if (!QVASSERT(rtClass != nullptr)) return nullptr;
    TObject* made = rtClass->CreateObject();
    auto* copy = dynamic_cast<TRepVersionProps*>(made);
    if (!QVASSERT(copy != nullptr)) {
        delete made;
        return nullptr;
    }
    copy->copyObject(this);
    return copy;
}

// Takes over the source's values but keeps this record's own label list, unlike copyObject.
// Replacing a record by itself does nothing.
void TRepVersionProps::replaceObject(const TRepVersionProps* source) {
    if (!QVASSERT(source != nullptr)) return;
    if (source != this) bitwiseCopy(source);
}

// Copies the values and then the labels. This record's list is parked during the value copy and
// reused afterwards, so its pointer cannot be overwritten.
void TRepVersionProps::copyObject(const TRepVersionProps* source) {
    if (!QVASSERT(source != nullptr && source != this)) return;
    RWTPtrOrderedVector<TRepLabelRef>* own = m_labelRefs;
    m_labelRefs = nullptr;
    bitwiseCopy(source);
    m_labelRefs = own;
    // If the source has no list, this record keeps the one it had. Otherwise the references are
    // copied into a list of its own, which is created on first need.
    if (source->m_labelRefs) {
        if (!m_labelRefs) m_labelRefs = new (std::nothrow) RWTPtrOrderedVector<TRepLabelRef>(kLabelListCapacity);
        if (QVASSERT(m_labelRefs != nullptr)) TRepLabelRef::copyLabelRefsList(source->m_labelRefs, m_labelRefs);
    }
}

void TRepVersionProps::bitwiseCopy(const TRepVersionProps* source) {
    if (!QVASSERT(source != nullptr && source != this)) return;
    // The qualified call copies the plain members only, whatever the class of either record.
    TRepVersionProps::operator=(*source);
}

// m_labelRefs is not assigned, since taking over the pointer would leak this record's list and
// give the other's two owners.
TRepVersionProps& TRepVersionProps::operator=(const TRepVersionProps& other) {
    if (this == &other) return *this;
    m_objectType = other.m_objectType;
    m_objectId = other.m_objectId;
    m_subjectId = other.m_subjectId;
    m_versionNumber = other.m_versionNumber;
    m_objectName = other.m_objectName;
    m_groupName = other.m_groupName;
    m_comments = other.m_comments;
    m_isShortcut = other.m_isShortcut;
    m_userId = other.m_userId;
    m_userName = other.m_userName;
    m_utcLastSaved = other.m_utcLastSaved;
    m_lastSaved = other.m_lastSaved;
    m_subtype = other.m_subtype;
    m_hostName = other.m_hostName;
    m_purgeUserId = other.m_purgeUserId;
    m_subjectName = other.m_subjectName;
    m_purgeUserName = other.m_purgeUserName;
    m_property = other.m_property;
    m_bitFlags = other.m_bitFlags;
    return *this;
}

// Compares identity only: records that differ in user, comments or save time are still equal.
int TRepVersionProps::operator==(const TRepVersionProps& other) const {
    return m_objectId == other.m_objectId && m_subjectId == other.m_subjectId &&
                   m_objectType == other.m_objectType && m_versionNumber == other.m_versionNumber
               ? 1
               : 0;
}

// Orders by folder, then object id, type and version. These are the four fields that the equality
// compares, so the two agree in sorted lists.
int TRepVersionProps::operator<(const TRepVersionProps& other) const {
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId;
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    return m_versionNumber < other.m_versionNumber ? 1 : 0;
}

// Puts the group in front when there is one: group Sales and name Orders give Sales:Orders.
QvUString TRepVersionProps::getDispName() const {
    if (m_groupName.isEmpty()) return m_objectName;
    return m_groupName + u":" + m_objectName;
}

// A plain record has no fat members: reaching one is a caller error.
uint32_t TRepVersionProps::getUTCCheckinTime() const {
    QVASSERT(false);
    return 0;
}
int TRepVersionProps::getIsReusable() const {
    QVASSERT(false);
    return 0;
}
uint32_t TRepVersionProps::getVersionStatus() const {
    QVASSERT(false);
    return 0;
}
uint32_t TRepVersionProps::getVisible() const {
    QVASSERT(false);
    return 0;
}
uint32_t TRepVersionProps::getParentId() const {
    QVASSERT(false);
    return 0;
}
uint32_t TRepVersionProps::getParentType() const {
    QVASSERT(false);
    return 0;
}
QvUString TRepVersionProps::getParentName() const {
    QVASSERT(false);
    return QvUString();
}
uint32_t TRepVersionProps::getRepositoryId() const {
    // Answers 0 without an assertion, because the fat record's converting constructor asks this of
    // plain records too.
    return 0;
}
uint32_t TRepVersionProps::getClientStatus() const {
    QVASSERT(false);
    return 0;
}
uint32_t TRepVersionProps::getCOStatus() const {
    QVASSERT(false);
    return 0;
}
uint32_t TRepVersionProps::getParentVersion() const {
    QVASSERT(false);
    return 0;
}
void TRepVersionProps::setUTCCheckinTime(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setIsReusable(int) {
    QVASSERT(false);
}
void TRepVersionProps::setVersionStatus(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setVisible(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setParentId(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setParentType(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setParentName(const QvUString&) {
    QVASSERT(false);
}
void TRepVersionProps::setRepositoryId(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setClientStatus(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setCOStatus(uint32_t) {
    QVASSERT(false);
}
void TRepVersionProps::setParentVersion(uint32_t) {
    QVASSERT(false);
}

int TRepVersionProps::isDeletedStatus() const {
    // Only a fat record has a status; asking a plain one answers "not deleted" without report.
    if (!IsKindOf(QV_RUNTIME_CLASS(TRepFatVersionProps))) return 0;
    // A fat record is certain here, so this does not reach the plain getter that asserts. Two
    // status values count as deleted.
    const uint32_t status = getVersionStatus();
    return status == REP_VSTAT_DELETED_OLD || status == REP_VSTAT_DELETED ? 1 : 0;
}

// Loads the label references on first use and answers their number. A list that exists, even an
// empty one, counts as loaded and is not fetched again; clearLabelRefs makes the next call ask
// afresh. The folder, type, id and version must be set before, as they select the labels.
unsigned TRepVersionProps::initLabelReferencesAndGetCount(TRepositoryBase* repository) {
    if (m_labelRefs) return static_cast<unsigned>(m_labelRefs->entries());
    m_labelRefs = new (std::nothrow) RWTPtrOrderedVector<TRepLabelRef>(kLabelListCapacity);
    if (!QVASSERT(m_labelRefs != nullptr)) return 0;
    if (!QVASSERT(repository != nullptr)) return 0;
    if (repository->getLabelReferences(m_subjectId, m_objectType, m_objectId, m_versionNumber, *m_labelRefs) != 0)
        return 0;
    for (TRepLabelRef* ref : *m_labelRefs) {
        // The loaded references take their base data from this record, so they have to be
        // completed here before anyone uses them.
        if (QVASSERT(ref != nullptr)) ref->initializeBaseDataMembers(this);
    }
    return static_cast<unsigned>(m_labelRefs->entries());
}

// Fills the target with deep copies, which the target's owner has to destroy. The target should
// start empty, since nothing is removed from it. Null elements are skipped, so it can end up
// shorter than the source.
void TRepVersionProps::copyVersionPropsList(const RWTPtrSortedVector<TRepVersionProps>* source,
                                            RWTPtrSortedVector<TRepVersionProps>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    QVASSERT(target->isEmpty());
    for (TRepVersionProps* element : *source) {
        if (!QVASSERT(element != nullptr)) continue;
        TRepVersionProps* copy = element->createDeepCopy();
        if (QVASSERT(copy != nullptr)) target->insert(copy);
    }
}

// ---- TRepFatVersionProps ----

TRepFatVersionProps::TRepFatVersionProps() = default;

// Takes the plain members and the repository id; a plain source gives 0 for the latter. The other
// fat members keep their defaults, and labels are not copied.
TRepFatVersionProps::TRepFatVersionProps(const TRepVersionProps& source) {
    TRepVersionProps::operator=(source);
    m_repositoryId = source.getRepositoryId();
}

void TRepFatVersionProps::serialize(QvArchive& ar) const {
    // The plain block has to come first, because deserialize reads it first and then tests for the
    // end of the object before it looks for the fat block.
    TRepVersionProps::serialize(ar);
    qvWriteBlock(ar, *this, TRepFatVersionPropsFields::table);
}

void TRepFatVersionProps::deserialize(QvArchive& ar, TObject*) {
    TRepVersionProps::deserialize(ar, nullptr);
    // A writer that knows only the plain record sends no fat block: the defaults stay.
    if (ar.isEndOfObject()) return;
    qvReadBlock(ar, *this, TRepFatVersionPropsFields::table);
}

void TRepFatVersionProps::reset() {
    TRepVersionProps::reset();
    m_utcCheckinTime = 0;
    // A cleared record counts as reusable, so this member goes back to 1 and not to 0.
    m_isReusable = 1;
    m_visible = m_versionStatus = m_parentId = m_parentType = 0;
    m_parentName = QvUString();
    m_repositoryId = m_parentVersion = m_clientStatus = 0;
    m_coStatus = CO_NOT_CHECKED_OUT;
    m_flags = 0;
    m_furtherWord = 0;
}

// Chooses by the source's actual class. A fat source gives all that the fat assignment copies,
// while a plain one changes only the plain members and leaves check-in time, status and parent
// data as they were.
void TRepFatVersionProps::bitwiseCopy(const TRepVersionProps* source) {
    if (!QVASSERT(source != nullptr && source != this)) return;
    if (auto* fat = dynamic_cast<const TRepFatVersionProps*>(source))
        operator=(*fat);
    else
        TRepVersionProps::operator=(*source);
}

TRepFatVersionProps& TRepFatVersionProps::operator=(const TRepFatVersionProps& other) {
    if (this == &other) return *this;
    // The base assignment does not touch the label list, so this record keeps its own.
    TRepVersionProps::operator=(other);
    m_isReusable = other.m_isReusable;
    m_visible = other.m_visible;
    m_versionStatus = other.m_versionStatus;
    m_parentId = other.m_parentId;
    m_parentType = other.m_parentType;
    m_parentName = other.m_parentName;
    m_utcCheckinTime = other.m_utcCheckinTime;
    m_repositoryId = other.m_repositoryId;
    m_clientStatus = other.m_clientStatus;
    m_coStatus = other.m_coStatus;
    m_parentVersion = other.m_parentVersion;
    return *this;
}

// Copies by bitwiseCopy, so the new record has no label references; createDeepCopy is the one that
// brings them along. The caller owns the result and gets null when memory runs out.
TRepFatVersionProps* TRepFatVersionProps::clone() const {
    auto* copy = new (std::nothrow) TRepFatVersionProps();
    if (!QVASSERT(copy != nullptr)) return nullptr;
    copy->bitwiseCopy(this);
    return copy;
}

// Keeps the order of the source and appends deep copies that the target's owner must destroy. Null
// elements are skipped.
void TRepFatVersionProps::copyFatVersionPropsList(const RWTPtrOrderedVector<TRepFatVersionProps>* source,
                                                  RWTPtrOrderedVector<TRepFatVersionProps>* target) {
    if (!QVASSERT(source != nullptr && target != nullptr)) return;
    QVASSERT(target->isEmpty());
    for (TRepFatVersionProps* element : *source) {
        if (!QVASSERT(element != nullptr)) continue;
        TRepVersionProps* made = element->createDeepCopy();
        // createDeepCopy answers with a plain pointer, so the class is checked again; a copy of
        // another kind is deleted instead of being lost.
        auto* copy = dynamic_cast<TRepFatVersionProps*>(made);
        if (QVASSERT(copy != nullptr))
            target->append(copy);
        else
            delete made;
    }
}

// ---- RMultiVersioningReply ----

RMultiVersioningReply::RMultiVersioningReply(uint32_t objectId, uint32_t objectType, uint32_t subjectId,
                                             uint32_t versionNumber, uint32_t unsignedValue,
                                             int32_t signedValue)
    : m_objectId(objectId),
      m_objectType(objectType),
      m_subjectId(subjectId),
      m_versionNumber(versionNumber),
      m_unsignedValue(unsignedValue),
      m_signedValue(signedValue) {}

RMultiVersioningReply::RMultiVersioningReply(uint32_t objectId, uint32_t objectType, uint32_t subjectId,
                                             uint32_t versionNumber)
    : RMultiVersioningReply(objectId, objectType, subjectId, versionNumber, 0, 0) {}

void RMultiVersioningReply::serialize(QvArchive& ar) const {
    TObject::serialize(ar);
    qvWriteBlock(ar, *this, RMultiVersioningReplyFields::table);
}

void RMultiVersioningReply::deserialize(QvArchive& ar, TObject*) {
    TObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, RMultiVersioningReplyFields::table);
}

// The two extra values and the check-in time do not count, so replies about the same object
// version are equal.
int RMultiVersioningReply::operator==(const RMultiVersioningReply& other) const {
    return m_objectId == other.m_objectId && m_subjectId == other.m_subjectId &&
                   m_objectType == other.m_objectType && m_versionNumber == other.m_versionNumber
               ? 1
               : 0;
}

// Sorts by type first, then object id, folder and version. That differs from the order of
// TRepVersionProps, so lists sorted by one cannot be walked in step with lists sorted by the
// other.
int RMultiVersioningReply::operator<(const RMultiVersioningReply& other) const {
    if (m_objectType != other.m_objectType) return m_objectType < other.m_objectType;
    if (m_objectId != other.m_objectId) return m_objectId < other.m_objectId;
    if (m_subjectId != other.m_subjectId) return m_subjectId < other.m_subjectId;
    return m_versionNumber < other.m_versionNumber ? 1 : 0;
}

// Turns the reply into a new fat record that the caller owns. The signed and unsigned values have
// no place in it and are dropped; the members not set here keep their defaults.
TRepFatVersionProps* RMultiVersioningReply::getFatVersionProps() const {
    auto* fat = new (std::nothrow) TRepFatVersionProps();
    if (!QVASSERT(fat != nullptr)) return nullptr;
    fat->setObjectId(m_objectId);
    fat->setObjectType(m_objectType);
    fat->setSubjectId(m_subjectId);
    fat->setVersionNumber(m_versionNumber);
    fat->setUTCCheckinTime(m_utcCheckinTime);
    return fat;
}

// ---- TVersionedTable_t ----

namespace {
QvUString tverpropTextOf(const QvUString* text) {
    // A table description without this text gives an empty string after the assertion, so the
    // getters below need no check of their own.
    if (!QVASSERT(text != nullptr)) return QvUString();
    return *text;
}
bool startsWithDigit(const char* s) {
    // The cast is needed because isdigit is undefined for negative values, which a plain char may
    // hold. Null counts as not starting with a digit.
    return s != nullptr && std::isdigit(static_cast<unsigned char>(s[0]));
}
// Adds the prefix only if there is one and the caller's rule allows it; otherwise the text comes
// back unchanged.
QvUString prefixed(const QvUChar* prefix, bool usePrefix, const QvUString& text) {
    if (prefix && usePrefix) return QvUString(prefix) + text;
    return text;
}
}  // namespace

QvUString TVersionedTable_t::getTableName() const {
    return tverpropTextOf(m_tableName);
}
QvUString TVersionedTable_t::getSubjClause() const {
    return tverpropTextOf(m_subjClause);
}
QvUString TVersionedTable_t::getIdClause() const {
    return tverpropTextOf(m_idClause);
}
QvUString TVersionedTable_t::getTypeClause() const {
    return tverpropTextOf(m_typeClause);
}
QvUString TVersionedTable_t::getReusableClause() const {
    return tverpropTextOf(m_reusableClause);
}
QvUString TVersionedTable_t::getComments() const {
    return tverpropTextOf(m_comments);
}
QvUString TVersionedTable_t::getObjName() const {
    return tverpropTextOf(m_objName);
}
// Whether to add the prefix is decided by m_joinType, while the text comes from m_joinTypeClause.
// A number cannot be qualified by a table alias in SQL: with prefix A. a column OBJECT_TYPE
// becomes A.OBJECT_TYPE, but a join type that starts with a digit leaves the clause bare.
QvUString TVersionedTable_t::getJoinTypeClause(const QvUChar* prefix) const {
    return prefixed(prefix, !startsWithDigit(m_joinType), tverpropTextOf(m_joinTypeClause));
}
// Follows the same rule as the join clause, with m_ruSelectKind as the text that is tested.
QvUString TVersionedTable_t::getRUSelect(const QvUChar* prefix) const {
    return prefixed(prefix, !startsWithDigit(m_ruSelectKind), tverpropTextOf(m_ruSelect));
}
QvUString TVersionedTable_t::getBizName(const QvUChar* prefix) const {
    const QvUString text = tverpropTextOf(m_bizName);
    // Here the length decides: a text of one or two characters stays bare, while NAME with prefix
    // A. becomes A.NAME.
    return prefixed(prefix, text.length() > 2, text);
}

// Leaves two markers to bind, the folder first and the object id second. With the clauses SUBJ_ID,
// OBJ_ID and AND KIND = 1 the result is SUBJ_ID = ? AND OBJ_ID = ? AND KIND = 1 followed by a
// space. The type clause has to bring its own AND.
QvUString TVersionedTable_t::whereClause() const {
    QvUString out;
    out.sprint(u"%s = ? AND %s = ? %s ", getSubjClause().c_str(), getIdClause().c_str(),
               getTypeClause().c_str());
    return out;
}

// ---- multi-object check-in over objects ----

int TRepositoryBase::multiCheckIn(RWTPtrOrderedVector<TRepositObject>& objects) {
    // Checks in the objects through the overload that works on version properties, then verifies
    // that each record still fits its object. Answers 0 on success and for an empty list, and -1
    // on failure.
    if (objects.isEmpty()) return 0;
    // The working list borrows the objects' properties; it never owns them.
    RWTPtrOrderedVector<TRepVersionProps> props(kCheckInListCapacity);
    for (TRepositObject* object : objects) {
        if (!QVASSERT(object != nullptr)) continue;
        TRepVersionProps* p = object->getVersionProps(0);
        // An object without properties stops the whole request before anything is sent. clear()
        // only drops the borrowed pointers and does not delete them.
        if (!p) {
            props.clear();
            return -1;
        }
        // The flag is set from the object each time, because the overload sees only the records
        // and could not tell otherwise.
        p->setIsShortcut(object->getShortcutObject() ? 1 : 0);
        props.append(p);
    }
    RWTPtrOrderedVector<RMultiVersioningReply>* replies = nullptr;
    const int result = multiCheckIn(props, replies);
    // The replies are not used here, but they have to be freed, and that happens before the result
    // is tested so that a failure does not leak them.
    if (replies) {
        replies->clearAndDestroy();
        delete replies;
    }
    if (result != 0) {
        props.clear();
        return -1;
    }
    // This index runs over the records and not the objects, because null objects got no record.
    // With a first, a null and a third object, the third one's record is at index 1.
    size_t at = 0;
    for (TRepositObject* object : objects) {
        if (!object) continue;
        TRepVersionProps* p = QVASSERT(at < props.entries()) ? props[at] : nullptr;
        ++at;
        if (!p) continue;
        // The records are the objects' own, so a difference here means that the two no longer
        // agree on id, type or folder. Objects earlier in the list have already been handled and
        // are not undone.
        if (object->getObjectId() != p->getObjectId() || object->getObjectType() != p->getObjectType() ||
            object->getSubjectId(0) != p->getSubjectId()) {
            // The host's records no longer describe the objects: say which one, so that the
            // caller can tell the objects checked in before it from the rest.
            QvUString text;
            text.sprint(u"Check-in: the version properties returned for %s no longer match it",
                        object->getDispName().c_str());
            errorMessage(text.c_str());
            props.clear();
            return -1;
        }
        // Only objects whose record names no user, with id 0, are marked as the latest version;
        // the others keep their visibility.
        if (p->getUserId() == 0) object->setIsVisible(REP_VIS_LATEST, 0);
    }
    props.clear();
    return 0;
}

// Gives a copied record its new id and folder and names the current user as its owner. The ids are
// set even if there is no repository or user; the old user then stays. Version, comments and
// labels are left as they were.
void TRepVersionProps::stampForCopy(uint32_t objectId, uint32_t subjectId, TRepositoryBase* repository) {
    m_objectId = objectId;
    m_subjectId = subjectId;
    TRepUser* user = repository != nullptr ? repository->getUser() : nullptr;
    if (!QVASSERT(user != nullptr)) return;
    m_userId = user->getObjectId();
    m_userName = user->getUserName();
}
