/*
 * Implements what table definitions share: identity, version data, groups, attributes, name
 * checks, the flat-file description, copying and field insertion. TRepTable owns these parts and
 * reaches its fields through virtual methods such as getFirstField, which derived classes supply.
 * TRepSourceTarget adds capability flags read from the database type registry and the walks over
 * the field tree. Checks such as canChangeTableName return 1 or 0, operations such as iSetName
 * return 0 or -1, and refusals go through setError into m_lastError. Copy and replace run the base
 * class first and then treat the owned parts one by one.
 */
#include "reposit/source_target/tsrctarg.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tinvldt.h"
#include "reposit/object/tmetaext.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tnrtsuse.h"
#include "reposit/validation/vlddelim.h"
#include "reposit/validation/vldhlper.h"
#include "reposit/xml/impmgr.h"
#include "reposit/xml/xmlelemhlp.h"

QV_IMPLEMENT_SERIAL_ABSTRACT(TRepTable, TExtensibleObject, CLASSID_TRepTable)

namespace {

// Message numbers for qvGetMsg. Some of the texts are used as format strings, so arguments and
// text must agree: MSG_DUP_TABLE is given a name, MSG_CONVERT_FROM a number and a name,
// MSG_CONVERT_TO and MSG_BAD_INSERT_POSITION a number.
enum : int {
    MSG_DUP_TABLE = 51115,
    MSG_NO_GROUP = 51139,
    MSG_GROUP_DELETED = 51140,
    MSG_GROUP_OTHER_TABLE = 51141,
    TSRCTARG_MSG_NO_FIELD = 51142,
    TSRCTARG_MSG_FIELD_DELETED = 51143,
    MSG_FIELD_OTHER_TABLE = 51144,
    MSG_FIELD_GROUPED = 51145,
    MSG_NO_GROUPS_KIND = 51235,
    MSG_GROUPS_KIND = 51238,
    MSG_NOT_SHORTCUT = 51243,
    MSG_CONVERT_FROM = 51244,
    MSG_CONVERT_TO = 51245,
    MSG_GROUP_ORDER = 32819,
    MSG_NO_SUCH_GROUP = 61013,
    MSG_BNAME_TOO_LONG = 51310,
    MSG_BAD_ESCAPE = 32771,
    MSG_BAD_FILE_OPTIONS = 32772,
    MSG_DELIMITERS_TOO_LONG = 32774,
    MSG_BAD_DELIMITERS = 32775,
    MSG_BAD_INSERT_POSITION = 51421,
};

// A limit in bytes, not characters. getMaxCharsForBytes turns it into a character count for the
// repository at hand before a description is cut.
constexpr int kTsrctargDescriptionBytes = 1999;
// Name kind of a database definition.
constexpr uint32_t kDBDNameKind = 22;
// Capacity hints.
constexpr size_t kGroupCapacity = 64;
constexpr size_t kCopiedGroupCapacity = 5;
constexpr size_t kInvalidateRefCapacity = 5;

// The invalidation references: an owned sorted vector of owned objects.
struct InvalidateRefOps {
    // Needs a vector, since refs is used without a null test; the qvIfNotEmpty mark on tag 24 goes
    // with isEmpty for that reason. isEmpty tests for null alone, so a vector without entries
    // still counts as present.
    static void write(QvArchive& ar, const TRepTable& t, short tag) {
        const RWTPtrSortedVector<TInvalidateRef>* refs = t.getInvalidateRefs();
        const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(refs->entries()));
        for (const TInvalidateRef* r : *refs) ar.writeArrayElement(r);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, TRepTable& t);
    static bool isEmpty(const TRepTable& t) { return t.getInvalidateRefs() == nullptr; }
    static constexpr QvFieldOps<TRepTable> ops{&write, &read, &isEmpty};
};

// Cuts a text to the character count that the byte limit allows. With a limit of 1999 characters,
// a text of 2500 keeps its first 1999 and one of 1999 stays whole. A negative limit means no cut.
QvUString limitText(const QvUString& text, TRepositoryBase* repository) {
    const int limit = getMaxCharsForBytes(kTsrctargDescriptionBytes, repository);
    if (limit >= 0 && text.length() > static_cast<size_t>(limit))
        return text.subString(0, static_cast<size_t>(limit));
    return text;
}

}  // namespace

// Members the table writes in this order; tag 7 is never written and tag 28 comes before 27.
const QvField<TRepTable> TRepTable::s_fields[] = {
    {0, &TRepTable::m_tableKind},
    {1, &TRepTable::m_objectType},
    {2, &TRepTable::m_name},
    {3, &TRepTable::m_businessName},
    {4, &TRepTable::m_description},
    {5, &TRepTable::m_objectId},
    {6, &TRepTable::m_subjectId},
    {8, &TRepTable::m_firstFieldId},
    {9, &TRepTable::m_createInfo},
    {10, &TRepTable::m_highestGroupId},
    qvField<&TRepTable::m_shortcut>(11, qvIfNotEmpty),
    {12, &TRepTable::m_instanceName},
    qvField<&TRepTable::m_attributes>(13, qvIfNotEmpty),
    {14, &TRepTable::m_partOfShortcut},
    {15, &TRepTable::m_attrsChanged},
    {16, &TRepTable::m_structureChanged},
    qvField<&TRepTable::m_groups>(17, qvIfNotEmpty),
    {18, &TRepTable::m_versionNumber},
    {19, &TRepTable::m_versionStatus},
    {20, &TRepTable::m_isVisible},
    {21, &TRepTable::m_utcLastSaved},
    {22, &TRepTable::m_utcRefTime},
    qvField<&TRepTable::m_versionProps>(23, qvIfNotEmpty),
    {24, &InvalidateRefOps::ops, qvIfNotEmpty},
    {25, &TRepTable::m_extraId1},
    {26, &TRepTable::m_extraId2},
    qvField<&TRepTable::m_flatFile>(28, qvIfNotEmpty),
    {27, &TRepTable::m_fileId},
};

// Fills the vector the constructor made, which reset empties but does not free. Old references are
// destroyed first, so reading into a used table replaces them instead of adding to them.
void InvalidateRefOps::read(QvArchive& ar, TRepTable& t) {
    RWTPtrSortedVector<TInvalidateRef>* refs = t.getInvalidateRefs();
    refs->clearAndDestroy();
    // The field table knows ordered lists only; a sorted vector takes each reference by insert.
    const unsigned n = ar.readArrayCount();
    // The isFailed test ends the loop once the archive breaks, so a wrong count cannot keep it
    // running. An element that comes back null is left out of the vector.
    for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
        if (auto* r = ar.readOwnedObject<TInvalidateRef>(TInvalidateRef::staticRuntimeClass()))
            refs->insert(r);
}

// ---- construction ----

TRepTable::TRepTable() {
    // The version properties and the reference vector are made before reset runs, because reset
    // clears them in place and does not create them.
    m_versionProps = new TRepVersionProps;
    m_invalidateRefs = new RWTPtrSortedVector<TInvalidateRef>(kInvalidateRefCapacity);
    // The qualified call keeps to this class's reset: the derived part of the object does not
    // exist yet. reset leaves the error text and the display switch alone, so both are set
    // afterwards.
    TRepTable::reset();
    m_lastError.clear();
    m_displayErrors = 1;
}

TRepTable::~TRepTable() {
    delete m_attributes;
    deleteGroups();
    delete m_versionProps;
    if (m_invalidateRefs != nullptr) m_invalidateRefs->clearAndDestroy();
    delete m_invalidateRefs;
    delete m_flatFile;
    delete m_cacheId;
}

// clearAndDestroy frees the groups and delete frees the vector that held them. Setting the pointer
// to null lets reset, replaceObject and the destructor call this in turn without freeing twice.
void TRepTable::deleteGroups() {
    if (m_groups == nullptr) return;
    m_groups->clearAndDestroy();
    delete m_groups;
    m_groups = nullptr;
}

// Returns the table to its empty state, with -1 as the table kind. Owned parts are treated in two
// ways: shortcut, flat-file description, groups and cache id are freed, while version properties
// and invalidation references are emptied and kept for reuse.
void TRepTable::reset() {
    m_tableKind = -1;
    m_objectType = 0;
    m_status = 0;
    m_name.clear();
    m_businessName.clear();
    m_description.clear();
    m_objectId = m_subjectId = 0;
    m_versionNumber = m_versionStatus = m_isVisible = m_utcLastSaved = m_utcRefTime = 0;
    m_firstFieldId = m_highestGroupId = 0;
    m_partOfShortcut = m_attrsChanged = m_structureChanged = 0;
    m_createInfo = m_fileId = m_extraId1 = m_extraId2 = m_parentRefTime = 0;
    m_traceLog = nullptr;
    // What reset drops it frees: nothing else holds the table's shortcut or description.
    delete m_shortcut;
    m_shortcut = nullptr;
    delete m_flatFile;
    m_flatFile = nullptr;
    deleteGroups();
    if (m_versionProps != nullptr) m_versionProps->reset();
    if (m_invalidateRefs != nullptr) m_invalidateRefs->clearAndDestroy();
    // The cache id is freed next, so m_raCached has to be back at 0 before a table is reset.
    QVASSERT(m_raCached == 0);
    delete m_cacheId;
    m_cacheId = nullptr;
}

// ---- archive ----

void TRepTable::serialize(QvArchive& ar) const {
    // The base part is written before this class's block, and deserialize reads in the same order.
    // Changing one without the other makes the archive unreadable.
    TExtensibleObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepTable::deserialize(QvArchive& ar, TObject* parent) {
    TExtensibleObject::deserialize(ar, parent);
    // Owned members met again replace (and free) what the table held.
    qvReadBlock(ar, *this, s_fields);
}

// The first id wins: later calls return at once until reset has dropped it. The id is copied, so
// the caller keeps its own, and the cache is then set on the copy.
void TRepTable::setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) {
    if (m_cacheId != nullptr) return;
    if (!QVASSERT(cache != nullptr && id != nullptr)) return;
    m_cacheId = new TRepCacheId(*id);
    m_cacheId->setRepCache(cache);
}

// ---- identity ----

int TRepTable::operator==(const TRepositObject& other) const {
    // Two tables are equal when object type and object id agree; name, version and contents play
    // no part. The other object must also be an instance of this object's runtime class.
    return other.IsInstanceOf(GetRuntimeClass()) && other.getObjectId() == getObjectId() &&
                   other.getObjectType() == getObjectType()
               ? 1
               : 0;
}

// Orders by object type first and by id within a type, so type 1 with id 9 comes before type 2
// with id 3. An object of an unrelated class is not less than this one.
int TRepTable::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    if (getObjectType() != other.getObjectType()) return getObjectType() < other.getObjectType() ? 1 : 0;
    return getObjectId() < other.getObjectId() ? 1 : 0;
}

// A table that stands for a shortcut answers with the shortcut's folder, unless ownOnly asks for
// the table's own. The version getters and setters below choose in the same way.
uint32_t TRepTable::getSubjectId(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_subjectId : m_shortcut->getSubjectId(1);
}

// ---- version data: the table's own, or the shortcut's when the table stands for one ----

void TRepTable::setVersionNumber(uint32_t version, int ownOnly) {
    if (m_shortcut == nullptr || ownOnly) {
        m_versionNumber = version;
        // The number is held twice, in the table and in its version properties, and is written to
        // both here so that they agree.
        if (m_versionProps != nullptr) m_versionProps->setVersionNumber(version);
    } else {
        m_shortcut->setVersionNumber(version, 1);
    }
}
uint32_t TRepTable::getVersionNumber(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_versionNumber : m_shortcut->getVersionNumber(1);
}
uint32_t TRepTable::getIsVisible(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_isVisible : m_shortcut->getIsVisible(1);
}
void TRepTable::setIsVisible(uint32_t visibility, int ownOnly) {
    if (m_shortcut == nullptr || ownOnly)
        m_isVisible = visibility;
    else
        m_shortcut->setIsVisible(visibility, 1);
}
uint32_t TRepTable::getVersionStatus(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_versionStatus : m_shortcut->getVersionStatus(1);
}
void TRepTable::setVersionStatus(uint32_t status, int ownOnly) {
    if (m_shortcut == nullptr || ownOnly)
        m_versionStatus = status;
    else
        m_shortcut->setVersionStatus(status, 1);
}
void TRepTable::setUTCLastSavedTime(uint32_t time, int ownOnly) {
    if (m_shortcut == nullptr || ownOnly)
        m_utcLastSaved = time;
    else
        m_shortcut->setUTCLastSavedTime(time, 1);
}
uint32_t TRepTable::getUTCLastSavedTime(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_utcLastSaved : m_shortcut->getUTCLastSavedTime(1);
}
// The result stays owned by the table or its shortcut, so callers must not delete it.
TRepVersionProps* TRepTable::getVersionProps(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_versionProps : m_shortcut->getVersionProps(1);
}
void TRepTable::setUTCRefTime(uint32_t time, int ownOnly) {
    if (m_shortcut == nullptr || ownOnly)
        m_utcRefTime = time;
    else
        m_shortcut->setUTCRefTime(time, 1);
}
uint32_t TRepTable::getUTCRefTime(int ownOnly) const {
    return m_shortcut == nullptr || ownOnly ? m_utcRefTime : m_shortcut->getUTCRefTime(1);
}

// Unlike the setters above, this has no shortcut branch: the text goes to the table and its
// version properties whether or not there is a shortcut.
void TRepTable::setLastSaved(const QvUString& lastSaved) {
    TExtensibleObject::setLastSaved(lastSaved);
    if (m_versionProps != nullptr) m_versionProps->setLastSaved(lastSaved);
}

// ---- validation ----

int TRepTable::validateObject(zostream* log, QvUString& message, int check) {
    return validateObj(nullptr, log, &message, m_instanceName, check);
}

// Accepts everything by default; a derived class with rules of its own overrides it and returns 0
// for a failure.
int TRepTable::validateAtts(TRepObjectAttr*, zostream*, QvUString*, const QvUString&, int, const QvUChar*) {
    return 1;
}

// The result is turned round: validateAtts returns 0 for a failure, and this returns 1 for it.
// With check 0 validateAtts is not called at all and the result is 0, the same as for a table that
// passed.
int TRepTable::validateObj(TRepObjectAttr*, zostream* log, QvUString* error, const QvUString& instanceName,
                           int check) {
    return check != 0 && validateAtts(nullptr, log, error, instanceName, 0, nullptr) == 0 ? 1 : 0;
}

// Sets the given attribute, or looks one up by attributeId in the table's tree when none is given.
// A missing tree or attribute is treated as misuse, with an assertion and -1, and not as a message
// for the user.
int TRepTable::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                               TRepObjectAttr*) {
    if (!QVASSERT(value != nullptr)) return -1;
    if (attribute == nullptr) {
        if (!QVASSERT(m_attributes != nullptr)) return -1;
        attribute = m_attributes->find(attributeId, 0);
        if (!QVASSERT(attribute != nullptr)) return -1;
    }
    attribute->setValue(QvUString(value));
    return 0;
}

// Validation may change the field: names are refused when they break the rules, but a description
// that is too long is just cut. A null field passes, as there is nothing to check.
int TRepTable::validateField(TTableField* field, int) {
    if (field == nullptr) return 1;
    if (!field->canChangeFieldName(nullptr) || !field->canChangeFieldBName(nullptr)) return 0;
    field->m_description = limitText(field->m_description, m_repository);
    return 1;
}

// Works in two passes. The first checks group names and cuts long descriptions in place; the
// second checks that the field chain follows the order of the groups. A table without a group
// vector passes.
int TRepTable::areGroupsValid(int) {
    if (m_groups == nullptr) return 1;
    const int limit = getMaxCharsForBytes(kTsrctargDescriptionBytes, m_repository);
    for (TTableGroup* g : *m_groups) {
        if (!QVASSERT(g != nullptr)) continue;
        if (!g->canChangeGroupName(g->getName(), 1)) return 0;
        if (limit >= 0 && g->getDescription().length() > static_cast<size_t>(limit))
            g->setDescription(g->getDescription().subString(0, static_cast<size_t>(limit)));
    }
    // Input and output sides are tracked apart, each with the last group id seen and the highest
    // order reached. With groups of order 1, 2 and 3, input fields lying in 1, 1, 3, 2 fail at the
    // last one, since order 2 is below the 3 already reached.
    uint32_t lastIn = 0, lastOut = 0, maxIn = 0, maxOut = 0;
    for (TTableField* f = getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        // A field in the same two groups as the ones last accepted needs no lookup. Fields before
        // the first grouped one pass here too, as both ids start at 0.
        if (f->m_groupId == lastIn && f->m_outputGroupId == lastOut) continue;
        if ((f->m_portType & TTableField::PORT_INPUT) && f->m_groupId != lastIn) {
            // getGroup returns null for id 0 and for deleted groups. After a grouped input field,
            // an input field without a group is therefore refused as well.
            const TTableGroup* g = getGroup(f->m_groupId);
            if (g == nullptr) {
                setError(MSG_NO_SUCH_GROUP);
                return 0;
            }
            if (g->getOrder() < maxIn) {
                setError(MSG_GROUP_ORDER);
                return 0;
            }
            lastIn = f->m_groupId;
            maxIn = g->getOrder();
        }
        if ((f->m_portType & TTableField::PORT_OUTPUT) && f->m_outputGroupId != lastOut) {
            const TTableGroup* g = getGroup(f->m_outputGroupId);
            if (g == nullptr) {
                setError(MSG_NO_SUCH_GROUP);
                return 0;
            }
            if (g->getOrder() < maxOut) {
                setError(MSG_GROUP_ORDER);
                return 0;
            }
            lastOut = f->m_outputGroupId;
            maxOut = g->getOrder();
        }
    }
    return 1;
}

// Looks for attribute values in a chain of fields and below it, stopping at the first hit. A null
// start means the table's first field.
int TRepTable::fieldAttributesExist(TTableField* start) const {
    for (TTableField* f = start ? start : getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        if (f->getFieldAttrs() != nullptr) return 1;
        // The test for a child is needed: passing null would start again at the table's first
        // field, and the recursion would not end.
        if (f->getChild() != nullptr && fieldAttributesExist(f->getChild())) return 1;
    }
    return 0;
}

// ---- what the families supply ----

int TRepTable::isInputAllowed() const {
    // The methods in this section are defaults for derived classes to override. They run
    // REPOSIT_BASE_DEFAULT and give a neutral result: 0, null, an empty text, or -1 where the
    // method reports failure that way. TRepSourceTarget below replaces getAllFields and the two
    // insert methods.
    REPOSIT_BASE_DEFAULT();
    return 0;
}
int TRepTable::isOutputAllowed() const {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
void TRepTable::setShortSkirtsIds() {
    REPOSIT_BASE_DEFAULT();
}
TTableField* TRepTable::getFirstField() const {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
void TRepTable::setFirstField(TTableField*) {
    REPOSIT_BASE_DEFAULT();
}
uint32_t TRepTable::getExtensionType() const {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
uint32_t TRepTable::getDbType() const {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
uint32_t TRepTable::getDbSubType() const {
    REPOSIT_BASE_DEFAULT();
    return 0;
}
TTableField* TRepTable::getField(const QvUString&) const {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
TTableField* TRepTable::getField(uint32_t) const {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}
int TRepTable::getAllFields(RWTValOrderedVector<TTableField*>&, int) const {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
QvUString TRepTable::getQualifiedName() const {
    REPOSIT_BASE_DEFAULT();
    return QvUString();
}
int TRepTable::iNewField(TTableField*& out) {
    REPOSIT_BASE_DEFAULT();
    // Cleared as well as returning -1, so that a caller who overlooks the result does not go on
    // with an old pointer.
    out = nullptr;
    return -1;
}
int TRepTable::iInsertNonGroupedTableField(TTableField*, int) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TRepTable::iInsertGroupedTableField(TTableField*, int) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
int TRepTable::iMoveField(TTableField*, TTableField*) {
    REPOSIT_BASE_DEFAULT();
    return -1;
}
uint32_t TRepTable::getFieldId(const QvUString&) const {
    REPOSIT_BASE_DEFAULT();
    return 0;
}

// ---- fields ----

TTableField* TRepTable::iGetNonDeletedField(const QvUString& name) const {
    // Follows the sibling links only, so fields nested under a group item are not found. The
    // comparison ignores case, and the first match in chain order wins.
    for (TTableField* f = getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (!f->isDeleted() && f->m_name.equalsIgnoreCase(name)) return f;
    return nullptr;
}

// Appends to out without clearing it, and returns the size of the whole list. If out already holds
// 2 fields and 1 key is found, the result is 3, so pass an empty list to get the number of keys.
// Nested fields are not visited.
int TRepTable::getPrimaryKeyFields(RWTValOrderedVector<TTableField*>& out) const {
    for (TTableField* f = getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (!f->isDeleted() && f->isPrimaryKey()) out.append(f);
    return static_cast<int>(out.entries());
}

int TRepTable::getForeignKeyFields(RWTValOrderedVector<TTableField*>& out) const {
    for (TTableField* f = getFirstField(); f != nullptr; f = f->getSibling(nullptr))
        if (!f->isDeleted() && f->isForeignKey()) out.append(f);
    return static_cast<int>(out.entries());
}

// ---- attributes ----

void TRepTable::setAttributes() {
    // To be called once, after the repository and the object type are known and before the table
    // has an attribute tree.
    if (!QVASSERT(m_repository != nullptr && m_objectType != 0 && m_attributes == nullptr)) return;
    TRepObjectType* type = m_repository->getObjectType(static_cast<unsigned>(m_objectType));
    if (!QVASSERT(type != nullptr)) return;
    // The table gets its own copy of the type's attribute tree, which it may change and must
    // delete; the tree in the repository's type stays as it was. setInitProps runs last because
    // the tree has to exist by then.
    m_attributes = type->copy();
    setInitProps();
}

// Takes ownership of root and deletes the tree it replaces. Without the first test, passing the
// current tree again would leave m_attributes pointing at freed memory.
void TRepTable::setAttributeTree(TRepObjectAttr* root) {
    if (root == m_attributes) return;
    delete m_attributes;
    m_attributes = root;
}

int TRepTable::iSetAttribute(uint32_t attrId, const QvUString& name, int byName, int valueKind,
                             const QvUString& value) {
    if (!QVASSERT(m_attributes != nullptr)) return -1;
    TRepObjectAttr* node = nullptr;
    QvUString error;
    // The order of the two calls matters: canFindAttribute fills node, and the || skips the second
    // call when nothing was found. Whichever fails leaves its reason in error.
    if (!m_attributes->canFindAttribute(attrId, name, byName, node, error) ||
        node->iSetAttribute(valueKind, byName, value, error) != 0) {
        setError(error);
        return -1;
    }
    // Both marks are set only after the value was accepted, so a refused value leaves node and
    // table unmarked.
    node->setModified(1);
    setModified(1);
    return 0;
}

// The reading twin of iSetAttribute, with the same lookup and error path but without touching the
// modified marks.
int TRepTable::iGetAttribute(uint32_t attrId, const QvUString& name, int byName, int valueKind,
                             QvUString& value) {
    if (!QVASSERT(m_attributes != nullptr)) return -1;
    TRepObjectAttr* node = nullptr;
    QvUString error;
    if (!m_attributes->canFindAttribute(attrId, name, byName, node, error) ||
        node->iGetAttribute(valueKind, byName, value, error) != 0) {
        setError(error);
        return -1;
    }
    return 0;
}

// Converts in three steps: the type name becomes a native type number under fromDbType, that
// number is converted for toDbType, and the result is turned back into a name. out is handed to
// the registry in the last step only.
int TRepTable::iConvertNativeType(int fromDbType, const QvUString& typeName, int toDbType, QvUString& out) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    NRTS* registry = m_repository->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return -1;
    unsigned native = 0, converted = 0;
    if (tblGetNativeType(registry, native, static_cast<unsigned>(fromDbType), typeName, nullptr) != 0) {
        setError(QvUString::format(qvGetMsg(MSG_CONVERT_FROM).c_str(), fromDbType, typeName.c_str()));
        return -1;
    }
    if (tblConvertNativeType(registry, native, converted, static_cast<unsigned>(toDbType)) != 0) {
        setError(QvUString::format(qvGetMsg(MSG_CONVERT_TO).c_str(), toDbType));
        return -1;
    }
    // The number comes from the registry itself, so a missing name here is an internal error and
    // is asserted, while the two failures above can come from the arguments and are reported.
    if (!QVASSERT(tblGetNativeTypeName(registry, converted, out) == 0)) return -1;
    return 0;
}

// ---- groups ----

void TRepTable::setHighestGroupId() {
    // Counts deleted groups too, since they stay in the vector and keep their ids. Ids 2, 5 and a
    // deleted 7 give 7; no groups give 0.
    m_highestGroupId = 0;
    if (m_groups == nullptr) return;
    for (const TTableGroup* g : *m_groups) m_highestGroupId = std::max(m_highestGroupId, g->getId());
}

// The table owns the group from here on. A group that already names a table keeps that link, and
// isGroupValid refuses it if the link is to another table. m_highestGroupId is not updated here;
// setHighestGroupId does that.
int TRepTable::addGroup(TTableGroup* group) {
    if (!QVASSERT(group != nullptr)) return 0;
    group->setNew(1);
    if (m_groups == nullptr) m_groups = new RWTPtrOrderedVector<TTableGroup>(kGroupCapacity);
    if (group->getTable() == nullptr) group->setTable(this);
    m_groups->append(group);
    return 1;
}

// Marks the group and leaves it in the vector, so pointers to it stay valid and the positions from
// getGroupNo do not shift. The group is matched by address, and one that is not in this table
// gives 0.
int TRepTable::deleteGroup(TTableGroup* group) {
    if (m_groups == nullptr || group == nullptr) return 0;
    for (TTableGroup* g : *m_groups) {
        if (g == group) {
            g->setDeleted(1);
            return 1;
        }
    }
    return 0;
}

// Id 0 stands for no group, so it is answered with null before the search. Deleted groups are
// passed over.
TTableGroup* TRepTable::getGroup(uint32_t groupId) const {
    if (groupId == 0 || m_groups == nullptr) return nullptr;
    for (TTableGroup* g : *m_groups)
        if (!g->isDeleted() && g->getId() == groupId) return g;
    return nullptr;
}

TTableGroup* TRepTable::getGroup(const QvUString& name) const {
    if (m_groups == nullptr) return nullptr;
    for (TTableGroup* g : *m_groups)
        if (!g->isDeleted() && g->getName().equalsIgnoreCase(name)) return g;
    return nullptr;
}

// Finds the group through the field's id and not its address, so a copy of a field works too. The
// group ids are taken from the table's own live field, not from the argument.
TTableGroup* TRepTable::getGroup(const TTableField* field) const {
    if (m_groups == nullptr || field == nullptr) return nullptr;
    // The group a live field of that id names; checked against each group's fields in one walk.
    for (TTableField* f = getFirstField(); f != nullptr; f = f->getSibling(nullptr)) {
        if (f->isDeleted() || f->m_fieldId != field->m_fieldId) continue;
        for (TTableGroup* g : *m_groups)
            if (g->getId() == f->m_groupId || g->getId() == f->m_outputGroupId) return g;
    }
    return nullptr;
}

// Orders start at 1; asking for 0 is reported as misuse.
TTableGroup* TRepTable::getGroupFromOrder(uint32_t order) const {
    if (!QVASSERT(order != 0) || m_groups == nullptr) return nullptr;
    for (TTableGroup* g : *m_groups)
        if (!g->isDeleted() && g->getOrder() == order) return g;
    return nullptr;
}

// Counts live groups, so the result can be lower than the number of entries in the vector and must
// not be used as a bound for getGroupNo positions.
int TRepTable::getGroupCount() const {
    int n = 0;
    if (m_groups != nullptr)
        for (const TTableGroup* g : *m_groups)
            if (!g->isDeleted()) ++n;
    return n;
}

// The position counts deleted groups as well and starts at 0, which is why -1 and not 0 means not
// found.
int TRepTable::getGroupNo(const TTableGroup* group) const {
    if (m_groups == nullptr) return -1;
    for (size_t i = 0; i < m_groups->entries(); ++i)
        if ((*m_groups)[i] == group) return static_cast<int>(i);
    return -1;
}

uint32_t TRepTable::getGroupId(const QvUString& name) const {
    const TTableGroup* g = getGroup(name);
    return g ? g->getId() : 0;
}

// Fills out with pointers to the live groups, which the table still owns, so out must not destroy
// them. The result is 0 when there is no group vector and 1 otherwise, even if nothing was
// inserted.
int TRepTable::sortGroups(TTableGroupSortedVector& out) const {
    if (m_groups == nullptr) return 0;
    for (TTableGroup* g : *m_groups)
        if (!g->isDeleted()) out.insert(g);
    return 1;
}

// Hands over an array made with new[], which the caller frees with delete[]. Slot i belongs to the
// group at position i, the same number getGroupNo gives, and deleted groups keep their slot. out
// is null when there are no groups.
void TRepTable::getTblFieldsByGroup(RWTValOrderedVector<TTableField*>*& out) const {
    out = nullptr;
    if (!QVASSERT(m_groups != nullptr) || m_groups->entries() == 0) return;
    const size_t n = m_groups->entries();
    out = new RWTValOrderedVector<TTableField*>[n];
    // A group's field list fails only for a group without its table, which is a misuse report.
    for (size_t i = 0; i < n; ++i) (void)(*m_groups)[i]->getGroupFields(&out[i], 1);
}

// Accepts the places an insertion can use: with 3 live groups, 1 to 3 take an existing place and 4
// goes to the end. 0 and 5 are refused.
int TRepTable::iValidateOrderForGroup(const TTableGroupSortedVector& liveGroups, uint32_t order) const {
    return order != 0 && order <= liveGroups.entries() + 1 ? 1 : 0;
}

// ---- names ----

int TRepTable::canChangeTableName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    m_lastError.clear();
    return checkTableName(name, checkDuplicates, cache);
}

// Runs the checks in order and stops at the first failure: general name rules, reserved words,
// then duplicates. cache is needed only when checkDuplicates is set, so it may be null otherwise.
int TRepTable::checkTableName(const QvUString& name, int checkDuplicates, TCacheManager* cache) {
    m_lastError.clear();
    QvUString reason;
    if (!checkGeneralName(name, getObjectType(), reason, static_cast<int>(getDbType()), m_repository, 0)) {
        setError(reason +
                 describeIllegalNameChar(name, getObjectType(), static_cast<int>(getDbType()), m_repository));
        return 0;
    }
    if (!checkReservedWord(name, getObjectType(), reason)) {
        setError(reason);
        return 0;
    }
    return checkDuplicates ? checkDuplicateTableName(name, cache) : 1;
}

int TRepTable::checkDuplicateTableName(const QvUString& name, TCacheManager* cache) {
    if (!QVASSERT(cache != nullptr)) return 0;
    const QvUString additional = getAdditionalName();
    // The additional name narrows the search when there is one; an empty one is passed as null.
    const uint32_t id = cache->getObjectId(name, getObjectType(), getObjectSubType(),
                                           additional.isEmpty() ? nullptr : &additional);
    // Id 0 means the name is free. The table's own id is accepted too, so table 12 may keep a name
    // the cache lists under 12, while a name listed under 40 is refused.
    if (id != 0 && id != getObjectId()) {
        setError(QvUString::format(qvGetMsg(MSG_DUP_TABLE).c_str(), name.c_str()));
        return 0;
    }
    return 1;
}

// Applies the name rules of a database definition, kind 22, in place of those for this table's
// object type. Duplicates are not looked for.
int TRepTable::checkDBDName(const QvUString& name) {
    m_lastError.clear();
    QvUString reason;
    if (!checkGeneralName(name, kDBDNameKind, reason, static_cast<int>(getDbType()), m_repository, 0) ||
        !checkReservedWord(name, kDBDNameKind, reason)) {
        setError(reason);
        return 0;
    }
    return 1;
}

int TRepTable::canChangeDBDName(const QvUString& name) {
    m_lastError.clear();
    return checkDBDName(name);
}

// The check comes before any change, so after a -1 the old name is still in place and the table is
// not marked modified.
int TRepTable::iSetName(const QvUString& name, TCacheManager* cache, int checkDuplicates) {
    if (!canChangeTableName(name, checkDuplicates, cache)) return -1;
    setName(name);
    setModified(1);
    return 0;
}

int TRepTable::iSetBusinessName(const QvUString& name, TCacheManager* cache) {
    if (!canChangeBName(name, cache)) return -1;
    setBusinessName(name);
    setModified(1);
    return 0;
}

// A text that is too long is cut, not refused, so the stored text can differ from the one passed
// in even though the result is 0.
int TRepTable::iSetComments(const QvUString& text) {
    m_description = limitText(text, m_repository);
    setModified(1);
    return 0;
}

// With name T1 and business name Orders the result is "Orders", or "Orders (T1)" when withName is
// set. Without a business name it is T1 in both cases.
void TRepTable::getTableDisplayName(QvUString& out, int withName, int) const {
    if (m_businessName.isEmpty()) {
        out = m_name;
        return;
    }
    out = m_businessName;
    if (withName) out += u" (" + m_name + u")";
}

// ---- checks ----

int TRepTable::isGroupValid(const TTableGroup* group) {
    // The order of the tests matters: null has to be ruled out before the group is read, and a
    // deleted group is reported as deleted even if it also belongs to another table.
    if (group == nullptr) {
        setError(MSG_NO_GROUP);
        return 0;
    }
    if (group->isDeleted()) {
        setError(MSG_GROUP_DELETED);
        return 0;
    }
    if (group->getTable() != this) {
        setError(MSG_GROUP_OTHER_TABLE);
        return 0;
    }
    return 1;
}

int TRepTable::isFieldValid(const TTableField* field) {
    if (field == nullptr) {
        setError(TSRCTARG_MSG_NO_FIELD);
        return 0;
    }
    if (field->isDeleted()) {
        setError(TSRCTARG_MSG_FIELD_DELETED);
        return 0;
    }
    TRepTable* owner = field->getParentTable();
    if (!QVASSERT(owner != nullptr)) return 0;
    if (owner != this) {
        setError(MSG_FIELD_OTHER_TABLE);
        return 0;
    }
    // By now owner is this table. Valid here means usable as a field outside groups, so a table
    // whose kind has groups refuses its own fields too.
    if (owner->hasGroups()) {
        setError(MSG_FIELD_GROUPED);
        return 0;
    }
    return 1;
}

// Asks whether this kind of table may have groups, not whether it holds some. canNotHaveGroups is
// the opposite check, and each reports an error when it returns 0.
int TRepTable::canHaveGroups() {
    if (hasGroups()) return 1;
    setError(MSG_NO_GROUPS_KIND);
    return 0;
}

int TRepTable::canNotHaveGroups() {
    if (!hasGroups()) return 1;
    setError(MSG_GROUPS_KIND);
    return 0;
}

int TRepTable::isShortCut() {
    // A plain question with a side effect: a table without a shortcut gets an error text, which is
    // shown if m_displayErrors is on. Code that just wants to know should test m_shortcut, as the
    // methods above do.
    if (m_shortcut != nullptr) return 1;
    setError(MSG_NOT_SHORTCUT);
    return 0;
}

// ---- the flat-file description ----

int TRepTable::isFileInfoValid() {
    // Option flags must stay below 1024, which leaves bits 0 to 9; a new flag above them needs a
    // higher limit here.
    constexpr uint32_t kOptionLimit = 1024;
    constexpr size_t kMaxDelimiterText = 50;
    TRepFileDesc* desc = m_flatFile;
    if (desc == nullptr) return 1;
    // Returns 0 so that a failed check can report and leave in one statement.
    auto refuse = [&](int message) {
        setError(QvUString::format(qvGetMsg(message).c_str(), m_name.c_str()));
        return 0;
    };
    // Repaired and not refused: a quote kind other than 0, 1 or 2 becomes 0, which means no quote
    // character further down.
    if (desc->getQuoteKind() > 2) desc->setQuoteKind(0);
    const QvUChar escape[2] = {desc->getEscapeChar(), 0};
    if (!qvUIsValid(escape)) return refuse(MSG_BAD_ESCAPE);
    if (desc->getFlags() >= kOptionLimit) return refuse(MSG_BAD_FILE_OPTIONS);
    // The two cleared options have a meaning for delimited files only. A file that is not
    // delimited is finished here, without a look at quotes or delimiters.
    if ((desc->getFlags() & TRepFileDesc::kDelimited) == 0) {
        desc->clearFlag(TRepFileDesc::kConsecutiveDelimitersAsOne);
        desc->clearFlag(TRepFileDesc::kKeepEscapeChar);
        return 1;
    }
    const QvUChar quote = desc->getQuoteKind() == 1 ? u'\'' : desc->getQuoteKind() == 2 ? u'"' : 0;
    const QvUString& text = desc->getDelimiterText();
    // The limit applies to the text as stored, with its escapes, before it is decoded.
    if (text.length() > kMaxDelimiterText) return refuse(MSG_DELIMITERS_TOO_LONG);
    QvUString delimiters;
    if (!decodeEscapedDelimiters(text, delimiters) || !qvUIsValid(delimiters.c_str()))
        return refuse(MSG_BAD_DELIMITERS);
    const QvUChar escapeChar = escape[0];
    // A reader must be able to tell the three roles apart, so quote and escape have to differ and
    // neither may be among the delimiters; a 0 means the character is not used. A comma with quote
    // kind 2 and a backslash as escape passes, while a double quote among the delimiters is
    // refused with that quote kind.
    if (delimiters.isEmpty() || (quote != 0 && escapeChar != 0 && quote == escapeChar) ||
        (quote != 0 && delimiters.find(quote) != QvUString::npos) ||
        (escapeChar != 0 && delimiters.find(escapeChar) != QvUString::npos))
        return refuse(MSG_BAD_DELIMITERS);
    return 1;
}

// ---- errors ----

void TRepTable::setError(int messageNumber) {
    setError(qvGetMsg(messageNumber));
}

// The text is kept even when display is off, so callers that work silently can still read it from
// m_lastError.
void TRepTable::setError(const QvUString& text) {
    m_lastError = text;
    if (m_displayErrors) displayError(m_lastError);
}

void TRepTable::displayError(const QvUString& text) const {
    if (text.isEmpty()) return;
    SendRepMessage(eRepMsgBox, 0, reinterpret_cast<long>(text.c_str()),
                   m_repository ? m_repository->getMessageContext() : nullptr);
}

// ---- shortcuts ----

void TRepTable::removeShortcut() {
    delete m_shortcut;
    m_shortcut = nullptr;
}

// The folder is taken from the shortcut in both cases. On a server the other names come from the
// repository and the table itself, elsewhere from what the shortcut recorded about its target. For
// a table that is no shortcut, isShortCut reports the error.
int TRepTable::iGetShortCutInfo(QvUString& repository, QvUString& folder, QvUString& object,
                                QvUString& description, QvUString& extra) {
    if (!isShortCut()) return -1;
    if (!QVASSERT(m_repository != nullptr)) return -1;
    extra = u"";
    folder = m_shortcut->m_refFolderName;
    if (m_repository->isServer()) {
        repository = m_repository->getRepName();
        object = m_name;
        description = m_description;
    } else {
        repository = m_shortcut->m_refRepositoryName;
        object = m_shortcut->m_name;
        description = m_shortcut->m_comments;
    }
    return 0;
}

int TRepTable::fixShortcut(TDeepCopy* copyEngine, int partOf) {
    if (!QVASSERT(copyEngine != nullptr)) return 1;
    setPartOfShortCut(partOf);
    // The shortcut goes only when the table is not part of one, the copy engine wants it removed
    // and the table is not an object being reused.
    if (partOf == 0 && m_shortcut != nullptr && copyEngine->shouldRemoveShortcut(this, nullptr, nullptr) &&
        !copyEngine->isReusedObject(this))
        removeShortcut();
    return 1;
}

void TRepTable::changeReposit(TRepositoryBase* repository) {
    TExtensibleObject::changeReposit(repository);
    if (m_shortcut != nullptr) m_shortcut->changeReposit(repository);
}

void TRepTable::changeStatus() {
    TExtensibleObject::changeStatus();
    if (m_attributes != nullptr) TRepObjectAttr::changeAttrStatus(m_attributes);
    m_attrsChanged = 0;
    m_structureChanged = 0;
}

// ---- copy, replace, compare, revert ----

void TRepTable::assignMembers(const TRepTable& o) {
    // Copies plain values only. Owned pointers are left out, because two tables would then free
    // the same object. A new plain member has to be added to this list or bitwiseCopy will not
    // carry it over.
    m_tableKind = o.m_tableKind;
    m_objectType = o.m_objectType;
    m_name = o.m_name;
    m_businessName = o.m_businessName;
    m_description = o.m_description;
    m_objectId = o.m_objectId;
    m_subjectId = o.m_subjectId;
    m_versionNumber = o.m_versionNumber;
    m_versionStatus = o.m_versionStatus;
    m_isVisible = o.m_isVisible;
    m_utcLastSaved = o.m_utcLastSaved;
    m_utcRefTime = o.m_utcRefTime;
    m_parentRefTime = o.m_parentRefTime;
    m_extraId1 = o.m_extraId1;
    m_extraId2 = o.m_extraId2;
    m_firstFieldId = o.m_firstFieldId;
    m_createInfo = o.m_createInfo;
    m_highestGroupId = o.m_highestGroupId;
    m_instanceName = o.m_instanceName;
    m_partOfShortcut = o.m_partOfShortcut;
    m_attrsChanged = o.m_attrsChanged;
    m_structureChanged = o.m_structureChanged;
    m_fileId = o.m_fileId;
    m_lastError = o.m_lastError;
    m_displayErrors = o.m_displayErrors;
    m_raCached = o.m_raCached;
}

void TRepTable::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TRepTable*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TExtensibleObject::bitwiseCopy(source);
    // The owned parts and the trace log stay this table's; copy and replace decide about them.
    assignMembers(*o);
}

// Shared by copyObject and replaceObject. When replacing, it stops after the version properties
// and invalidation references, and replaceObject merges the rest into what the table already
// holds.
int TRepTable::copyOwnedParts(TRepTable* src, uint32_t flags, TDeepCopy* copyEngine, int replacing) {
    if (src->m_versionProps != nullptr) {
        if (m_versionProps != nullptr)
            m_versionProps->replaceObject(src->m_versionProps);
        else
            m_versionProps = src->m_versionProps->createDeepCopy();
    }
    if (m_invalidateRefs != nullptr) {
        m_invalidateRefs->clearAndDestroy();
        // References are carried over for a copy without an engine or when flag bit 4 is set.
        // Otherwise the list stays empty, as it was cleared just before.
        if ((copyEngine == nullptr || (flags & 4u)) && src->m_invalidateRefs != nullptr &&
            TInvalidateRef::copyInvalidateRefs(src->m_invalidateRefs, m_invalidateRefs) == 0)
            return 0;
    }
    if (replacing) return 1;
    if (src->m_groups != nullptr && copyTableGroups(src, flags, copyEngine) == 0) return 0;
    // A copy starts from a table without attributes, groups or flat-file description; the
    // assertions here guard that.
    if (src->m_attributes != nullptr) {
        QVASSERT(m_attributes == nullptr);
        setAttributeTree(src->m_attributes->copy());
    }
    if (src->m_shortcut != nullptr) {
        if (m_shortcut != nullptr) {
            if (m_shortcut->replaceObject(src->m_shortcut, 0, nullptr) == 0) return 0;
        } else {
            m_shortcut = dynamic_cast<TRepShortCut*>(src->m_shortcut->createDeepCopy(0, nullptr));
            QVASSERT(m_shortcut != nullptr);
        }
    }
    if (src->m_flatFile != nullptr) {
        QVASSERT(m_flatFile == nullptr);
        auto* copy = dynamic_cast<TRepFileDesc*>(src->m_flatFile->createDeepCopy(0, nullptr));
        QVASSERT(copy != nullptr);
        setFlatFileObject(copy);
    }
    return 1;
}

int TRepTable::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* src = dynamic_cast<TRepTable*>(source);
    if (!QVASSERT(src != nullptr && src != this)) return 0;
    if (TExtensibleObject::copyObject(source, flags, copyEngine) == 0) return 0;
    return copyOwnedParts(src, flags, copyEngine, 0);
}

// Deleted groups are left behind, so positions in the copy can differ from those in the source.
// Each copy is linked to this table before it is appended, since isGroupValid compares that link.
int TRepTable::copyTableGroups(TRepTable* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(source != nullptr && source->m_groups != nullptr)) return 0;
    if (m_groups == nullptr) m_groups = new RWTPtrOrderedVector<TTableGroup>(kCopiedGroupCapacity);
    QVASSERT(m_groups->entries() == 0);
    for (TTableGroup* g : *source->m_groups) {
        if (g->isDeleted()) continue;
        auto* copy = dynamic_cast<TTableGroup*>(g->createDeepCopy(0, nullptr));
        if (copy == nullptr) return 0;
        copy->setTable(this);
        m_groups->append(copy);
    }
    (void)flags;
    (void)copyEngine;
    return 1;
}

// Reuses group objects where it can, so their addresses survive a replace. If this table holds
// groups A, B and C and the source has equals of B and C plus a new D, then B and C are updated, D
// is created and A is freed.
int TRepTable::replaceTableGroups(TRepTable* source, uint32_t, TDeepCopy*) {
    if (!QVASSERT(source != nullptr && source != this && source->m_groups != nullptr)) return 0;
    if (m_groups == nullptr) m_groups = new RWTPtrOrderedVector<TTableGroup>(kCopiedGroupCapacity);
    std::vector<std::unique_ptr<TTableGroup>> scratch;
    // The old groups move into owning pointers, and the vector is then cleared without destroying
    // them. On an early return the ones not yet taken over are freed by scratch.
    for (TTableGroup* g : *m_groups) scratch.emplace_back(g);
    m_groups->clear();
    for (TTableGroup* from : *source->m_groups) {
        if (from->isDeleted()) continue;
        std::unique_ptr<TTableGroup> group;
        for (auto& s : scratch) {
            // A slot is null once its group has been claimed, so the null test also keeps one old
            // group from being used twice.
            if (s && *s == *from) {
                group = std::move(s);
                break;
            }
        }
        if (!group) {
            group.reset(dynamic_cast<TTableGroup*>(TTableGroup::staticRuntimeClass()->CreateObject()));
            if (!group) return 0;
        }
        if (group->replaceObject(from, 0, nullptr) == 0) return 0;
        group->setTable(this);
        m_groups->append(group.release());
    }
    // What remains in the scratch list the source no longer has: freed here.
    return 1;
}

// Takes over the source's contents while this table keeps its identity. Both must have the same
// table kind and object type. A 0 from a later step can leave the table partly replaced.
int TRepTable::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* src = dynamic_cast<TRepTable*>(source);
    if (!QVASSERT(src != nullptr && src != this && src->m_tableKind == m_tableKind &&
                  src->m_objectType == m_objectType))
        return 0;
    // Saved here because the replace may overwrite these values with the source's, and restored
    // after it.
    const uint32_t objectId = m_objectId, subjectId = m_subjectId, extra1 = m_extraId1, extra2 = m_extraId2;
    const uint32_t fileId = m_fileId;
    const QvUString description = m_description;
    zostream* traceLog = m_traceLog;
    {
        // The inner braces end the life of keepVersion right after the base class replace, before
        // the ids are put back.
        TRetainVersionInfo keepVersion(this, copyEngine, flags);
        if (TExtensibleObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    }
    m_objectId = objectId;
    m_subjectId = subjectId;
    m_extraId1 = extra1;
    m_extraId2 = extra2;
    m_traceLog = traceLog;
    // The table keeps its own file id unless REPLACE_SHORTCUT_OBJECT is set, and its own
    // description only when REPLACE_KEEP_DESCRIPTION is set.
    if ((flags & REPLACE_SHORTCUT_OBJECT) == 0) m_fileId = fileId;
    if (flags & REPLACE_KEEP_DESCRIPTION) m_description = description;
    if (copyOwnedParts(src, flags, copyEngine, 1) == 0) return 0;
    // A source without attributes leaves this table's attributes as they are. Groups, shortcut and
    // flat-file description are treated differently below: what the source lacks is removed.
    if (src->m_attributes != nullptr) {
        if (m_attributes == nullptr)
            setAttributeTree(src->m_attributes->copy());
        else if (TDeepCopyHelper::replaceAttributes(src->m_attributes, m_attributes) == 0)
            return 0;
    }
    if (src->m_groups != nullptr) {
        if (replaceTableGroups(src, flags, copyEngine) == 0) return 0;
    } else {
        deleteGroups();
    }
    if (src->m_shortcut != nullptr) {
        if (m_shortcut != nullptr) {
            if (m_shortcut->replaceObject(src->m_shortcut, 0, nullptr) == 0) return 0;
        } else {
            m_shortcut = dynamic_cast<TRepShortCut*>(src->m_shortcut->createDeepCopy(0, nullptr));
            QVASSERT(m_shortcut != nullptr);
        }
    } else {
        removeShortcut();
    }
    if (src->m_flatFile != nullptr) {
        if (m_flatFile != nullptr) {
            if (m_flatFile->replaceObject(src->m_flatFile, 0, nullptr) == 0) return 0;
        } else {
            setFlatFileObject(dynamic_cast<TRepFileDesc*>(src->m_flatFile->createDeepCopy(0, nullptr)));
        }
        if (m_flatFile != nullptr) {
            // The description must carry the ids of the table that holds it, so they are set again
            // after its contents came from the source.
            m_flatFile->setFileId(m_fileId);
            m_flatFile->setFolderId(m_subjectId);
        }
    } else {
        setFlatFileObject(nullptr);
        // Without a description there is no file to refer to, so even an id kept above is cleared.
        m_fileId = 0;
    }
    return 1;
}

int TRepTable::readOnce(TImportContext* context, uint32_t bit) {
    // Each bit of m_readOnce stands for one thing that may be read once. For bit 4 the first call
    // sets it and returns 1; the second finds it set, fails the import and returns 0.
    if ((m_readOnce & bit) == 0) {
        m_readOnce |= bit;
        return 1;
    }
    xmlhlp::failImport(context, xmlhlp::msgText(32246, context->getElementName().c_str(),
                                                getObjectTypeName().c_str(), m_name.c_str()));
    return 0;
}

// Takes ownership of desc and frees the old description; null just removes it. The first test
// keeps a repeated call with the same object from deleting it.
void TRepTable::setFlatFileObject(TRepFileDesc* desc) {
    if (desc == m_flatFile) return;
    delete m_flatFile;
    m_flatFile = desc;
}

// Compares names and descriptions without regard to case, not fields or groups. comparable tells
// the two kinds of 0 apart: it is 0 when the object types differ and 1 when the contents do.
int TRepTable::isIdentical(TRepositObject* other, int& comparable) {
    auto* o = dynamic_cast<TRepTable*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    comparable = 1;
    if (o->getObjectType() != getObjectType()) {
        comparable = 0;
        return 0;
    }
    return m_name.equalsIgnoreCase(o->m_name) && m_description.equalsIgnoreCase(o->m_description) ? 1 : 0;
}

// Returns 1 when there is something to go back to. A new table has no saved state, so it gives 0,
// with a warning if report is set.
int TRepTable::doRevert(TRevertManager* manager, int report, uint32_t utcLastSaved) {
    if (isNew()) {
        if (report && QVASSERT(manager != nullptr))
            manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return 0;
    }
    // The base class is asked with report 0 because a changed shortcut may still turn the answer
    // into 1; the warning is left to the end of this method.
    if (TExtensibleObject::doRevert(manager, 0, utcLastSaved)) return 1;
    if (m_shortcut != nullptr && m_shortcut->hasChanged(1, 0)) return 1;
    if (report && QVASSERT(manager != nullptr))
        manager->reportWarning(TRevertManager::WARN_UNCHANGED_OBJECT, m_name);
    return 0;
}

// ==== TRepSourceTarget ====

QV_IMPLEMENT_SERIAL_ABSTRACT(TRepSourceTarget, TRepTable, CLASSID_TRepSourceTarget)

void TRepSourceTarget::serialize(QvArchive& ar) const {
    TRepTable::serialize(ar);
    // Nothing of the definition's own is archived: the capability cache is refilled on use.
    qvWriteBlock(ar, *this, std::span<const QvField<TRepSourceTarget>>{});
}

void TRepSourceTarget::deserialize(QvArchive& ar, TObject* parent) {
    TRepTable::deserialize(ar, parent);
    // serialize writes an empty block, so one has to be read here to keep the archive in step for
    // whatever follows.
    qvReadBlock(ar, *this, std::span<const QvField<TRepSourceTarget>>{});
}

void TRepSourceTarget::reset() {
    TRepTable::reset();
    resetNRTSFlags();
    // The tail points into the field chain, which may not outlive the reset, so the hint is
    // dropped.
    m_appendTail = nullptr;
}

void TRepSourceTarget::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TRepSourceTarget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepTable::bitwiseCopy(source);
    // The capability cache is copied as plain values. m_appendTail is not, since it points to a
    // field of the other table.
    m_nrtsHas = o->m_nrtsHas;
    m_nrtsInfo = o->m_nrtsInfo;
    m_nrtsEdit = o->m_nrtsEdit;
    m_nrtsWidgetAttrs = o->m_nrtsWidgetAttrs;
    m_nrtsInitialized = o->m_nrtsInitialized;
}

int TRepSourceTarget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (TRepTable::copyObject(source, flags, copyEngine) == 0) return 0;
    // Forced, because the copy may have brought along a set m_nrtsInitialized, and an unforced
    // call would then return without asking the registry.
    initNRTSFlags(1);
    return 1;
}

int TRepSourceTarget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    if (TRepTable::replaceObject(source, flags, copyEngine) == 0) return 0;
    initNRTSFlags(1);
    return 1;
}

void TRepSourceTarget::removeReusableMDX() {
    RWTValOrderedVector<TRepMMDMetaExt*> values;
    getAllMetaExtVals(values);
    // Walks a separate list backwards, so deleting a value from the object does not disturb the
    // loop. With 3 entries i takes 2, 1 and 0; with none the body is not entered.
    for (size_t i = values.entries(); i-- > 0;) {
        TRepMMDMetaExt* value = values[i];
        if (!QVASSERT(value != nullptr)) continue;
        // The value is one of this object's own, so it is there to delete.
        if (value->getIsReusable()) (void)deleteMetaExtVal(value);
    }
}

int TRepSourceTarget::hasGroups() const {
    return NRTSDbTypeHasGroups(const_cast<TRepSourceTarget*>(this));
}

// A table uses a flat file when its database type is neither relational nor a plugin. The casts
// are there because the helper functions take a pointer that is not const.
int TRepSourceTarget::usesFlatFile() const {
    if (!QVASSERT(m_repository != nullptr && m_repository->getDbTypeRegistry() != nullptr)) return 0;
    auto* self = const_cast<TRepSourceTarget*>(this);
    return !NRTSDbTypeIsRelational(self) && !NRTSDbTypeIsPlugin(self) ? 1 : 0;
}

// Fills the capability cache once; force fills it again. Without a repository or registry
// m_nrtsInitialized stays as it was, so a first fill can be tried again later.
void TRepSourceTarget::initNRTSFlags(int force) {
    if (m_nrtsInitialized && !force) return;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return;
    NRTS* registry = repository->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return;
    const unsigned kind = getNRTSSrcType();
    // The registry calls are made inside QVASSERT and fill the members as they run, so the macro
    // must evaluate its argument; the if tests in this code rely on its value too.
    QVASSERT(registry->getNRTSFlags(getDbType(), getDbSubType(), kind, m_nrtsHas, m_nrtsInfo, m_nrtsEdit) ==
             0);
    QVASSERT(registry->getNRTSDbtyp2WidgetAttrs(getDbType(), getDbSubType(), kind, m_nrtsWidgetAttrs) == 0);
    m_nrtsInitialized = 1;
}

void TRepSourceTarget::resetNRTSFlags() {
    m_nrtsHas = m_nrtsInfo = m_nrtsEdit = 0;
    m_nrtsWidgetAttrs.clear();
    m_nrtsInitialized = 0;
}

uint32_t TRepSourceTarget::getTableIdFromBName(const QvUString&, TCacheManager*) {
    // The 0 returned here is what canChangeBName reads as a name nobody uses, so without an
    // override no business name counts as a duplicate.
    REPOSIT_BASE_DEFAULT();
    return 0;
}

int TRepSourceTarget::canChangeBName(const QvUString& name, TCacheManager* cache) {
    m_lastError.clear();
    // The limit itself is already too long: the longest name accepted has one character less than
    // kMaxBusinessName.
    if (name.length() >= kMaxBusinessName) {
        setError(QvUString::format(qvGetMsg(MSG_BNAME_TOO_LONG).c_str(), static_cast<int>(kMaxBusinessName)));
        return 0;
    }
    const uint32_t id = getTableIdFromBName(name, cache);
    return id != 0 && id != getObjectId() ? 0 : 1;
}

// Lists a field before its children and the children before its next sibling: A with children A1
// and A2, followed by B, gives A, A1, A2, B. Unless includeDeleted is set, a deleted field is left
// out together with everything below it.
void TRepSourceTarget::collectFields(TTableField* first, RWTValOrderedVector<TTableField*>& out,
                                     int includeDeleted) const {
    // Explicit stack: a field tree read from outside may be deep.
    std::vector<TTableField*> pending;
    for (TTableField* f = first; f != nullptr || !pending.empty();) {
        if (f == nullptr) {
            f = pending.back();
            pending.pop_back();
            continue;
        }
        if (!includeDeleted && f->isDeleted()) {
            f = f->getSibling(nullptr);
            continue;
        }
        out.append(f);
        TTableField* next = f->getSibling(nullptr);
        if (TTableField* child = f->getChild()) {
            // The sibling is kept for when the children are done. It may be null; popping a null
            // simply leads to the next entry, or ends the loop when the stack is empty.
            pending.push_back(next);
            f = child;
        } else {
            f = next;
        }
    }
}

int TRepSourceTarget::getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const {
    collectFields(getFirstField(), out, includeDeleted);
    return 0;
}

namespace {

// Returns f itself when it is live, so callers must step to the sibling first to move on.
TTableField* tsrctargNextLive(TTableField* f) {
    while (f != nullptr && f->isDeleted()) f = f->getSibling(nullptr);
    return f;
}

}  // namespace

// Walks both trees in step and compares the fields at equal places, so the same fields in another
// order are not identical. Deleted fields on either side are skipped and do not shift the pairing.
int TRepSourceTarget::areFieldsIdentical(TTableField* first, TTableField* otherFirst, int flag) const {
    // Pairs of chains still to compare; children are compared after their parents' siblings.
    std::vector<std::pair<TTableField*, TTableField*>> chains{{first, otherFirst}};
    while (!chains.empty()) {
        auto [a, b] = chains.back();
        chains.pop_back();
        for (a = tsrctargNextLive(a), b = tsrctargNextLive(b); a != nullptr || b != nullptr;
             a = tsrctargNextLive(a->getSibling(nullptr)), b = tsrctargNextLive(b->getSibling(nullptr))) {
            // One chain ended before the other. Leaving here also guarantees that both pointers
            // are set when the loop header asks for their siblings.
            if (a == nullptr || b == nullptr) return 0;
            if (!a->isIdenticalTo(b, flag)) return 0;
            // A pair is stored even if just one side has children. The null side then meets a live
            // child and the result is 0, unless the children are all deleted.
            if (a->getChild() != nullptr || b->getChild() != nullptr)
                chains.emplace_back(a->getChild(), b->getChild());
        }
    }
    return 1;
}

// Asks only whether other has a live field for the name of each live field here, nested ones
// included. Types are not compared, and extra fields in other do no harm.
int TRepSourceTarget::areFieldsCompatible(TTableField* first, TRepTable* other) const {
    if (!QVASSERT(other != nullptr)) return 0;
    RWTValOrderedVector<TTableField*> fields;
    collectFields(first, fields, 0);
    for (TTableField* f : fields) {
        TTableField* match = other->getField(f->m_name);
        if (match == nullptr || match->isDeleted()) return 0;
    }
    return 1;
}

void TRepSourceTarget::linkAfter(TTableField* field, TTableField* anchor) {
    if (anchor != nullptr) {
        // The new field takes over the rest of the chain before the anchor is pointed at it; the
        // other way round, the fields after the anchor would be lost. Putting D after A in A, B
        // gives A, D, B.
        field->setSibling(anchor->getSibling(nullptr));
        anchor->setSibling(field);
    } else {
        field->setSibling(getFirstField());
        setFirstField(field);
    }
}

// Positions start at 1, and -1 appends at the top level. The field must not belong to a group;
// grouped fields go through iInsertGroupedTableField.
int TRepSourceTarget::iInsertNonGroupedTableField(TTableField* field, int position) {
    if (!QVASSERT(field != nullptr)) return -1;
    QVASSERT(field->m_groupId == 0 && field->m_outputGroupId == 0);
    if (position == -1) {
        appendTopLevelField(field);
        return 0;
    }
    RWTValOrderedVector<TTableField*> live;
    if (getAllFields(live, 0) != 0) return -1;
    // The test for less than 1 comes first because a negative position would become a huge number
    // in the cast. With 3 live fields 1 to 4 are accepted, 1 being the head of the chain and 4 the
    // place after the third field.
    if (position < 1 || static_cast<size_t>(position) > live.entries() + 1) {
        setError(QvUString::format(qvGetMsg(MSG_BAD_INSERT_POSITION).c_str(), position));
        return -1;
    }
    // Positions count live fields, the same count the range check used, so n + 1 always appends.
    linkAfter(field, position == 1 ? nullptr : live[static_cast<size_t>(position) - 2]);
    return 0;
}

// Appends one field to the top-level chain and remembers it, so a run of appends does not walk the
// whole chain each time. The remembered field is only a hint: if any test fails, the end is found
// by walking from the first field.
void TRepSourceTarget::appendTopLevelField(TTableField* field) {
    if (!QVASSERT(field != nullptr)) return;
    TTableField* last = m_appendTail;
    // The edit count is compared before last is dereferenced, so keep this order. The remaining
    // tests make sure that last still ends the top-level chain of this table.
    const bool hintHolds = last != nullptr && m_appendTailEdits == tableFieldLinkEdits() &&
                           getFirstField() != nullptr && last->getSibling(nullptr) == nullptr &&
                           last->getParent() == nullptr && last->getParentTable() == this;
    if (!hintHolds) {
        last = getFirstField();
        while (last != nullptr && last->getSibling(nullptr) != nullptr) last = last->getSibling(nullptr);
    }
    // Cuts off whatever followed the field before, so a chain cannot be appended by passing its
    // first field.
    field->setSibling(nullptr);
    if (last == nullptr)
        setFirstField(field);
    else
        last->setSibling(field);
    m_appendTail = field;
    // Read after the links are set, so that the edits of this append do not make the hint look
    // outdated at the next one.
    m_appendTailEdits = tableFieldLinkEdits();
}

// Inserts a field whose input and output group are the same live group. A position below 1 means
// the end of that group; any other position counts the live fields of the whole table, not those
// of the group.
int TRepSourceTarget::iInsertGroupedTableField(TTableField* field, int position) {
    if (!QVASSERT(field != nullptr)) return -1;
    if (!QVASSERT(field->m_groupId != 0 && field->m_groupId == field->m_outputGroupId)) return -1;
    TTableGroup* group = getGroup(field->m_groupId);
    if (!QVASSERT(group != nullptr)) return -1;
    RWTValOrderedVector<TTableField*> groupFields;
    if (group->getGroupFields(&groupFields, 1) != 0) return -1;
    TTableField* anchor = nullptr;
    if (position < 1) {
        // The field goes after the last one of its group. An empty group has no such field, so
        // iFindToField picks the place from the group.
        if (groupFields.entries() != 0)
            anchor = groupFields[groupFields.entries() - 1];
        else if (iFindToField(group, anchor, 0) != 0)
            return -1;
    } else {
        RWTValOrderedVector<TTableField*> live;
        if (getAllFields(live, 0) != 0) return -1;
        if (!iValidateOrderForField(field, position) || static_cast<size_t>(position) > live.entries() + 1) {
            setError(QvUString::format(qvGetMsg(MSG_BAD_INSERT_POSITION).c_str(), position));
            return -1;
        }
        // Position 1 leaves the anchor null, which linkAfter takes as the head of the chain.
        // Position 4 gives live[2], the third field, so the new one becomes the fourth.
        if (position > 1) anchor = live[static_cast<size_t>(position) - 2];
    }
    linkAfter(field, anchor);
    return 0;
}
