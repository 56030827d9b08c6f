/*
 * Implements a general object that is described by its type number and a tree of attributes
 * instead of a class of its own. setAttributes copies the tree from the repository's registry, so
 * the repository and the type must be set first, and changeAttribute then sets values in it. The
 * object owns the tree and its version properties, and copying duplicates both. The version number
 * is held in the member and in the properties, and setVersionNumber keeps the two equal.
 */
#include "reposit/object/ttmplobj.h"

#include "reposit/object/objclassids.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(TRepTemplateObject, TRepositObject, CLASSID_TRepTemplateObject)

namespace {
enum : short { TTMPLOBJ_TAG_ATTRIBUTES = 7, TTMPLOBJ_TAG_VERSION_PROPS = 12 };
}  // namespace

// The persisted fields in the order they are written. The attribute tree and the version
// properties are owned, and written as a null object when absent.
struct TRepTemplateObjectFields {
    using T = TRepTemplateObject;
    static constexpr QvField<T> table[] = {
        {1, &T::m_subjectId},
        {3, &T::m_objectId},
        {8, &T::m_versionNumber},
        {4, &T::m_objectType},
        {5, &T::m_name},
        {6, &T::m_secondText},
        {9, &T::m_furtherValue},
        {10, &T::m_utcLastSaved},
        {11, &T::m_isVisible},
        {13, &T::m_utcRefTime},
        qvField<&T::m_attributes>(TTMPLOBJ_TAG_ATTRIBUTES),
        qvField<&T::m_versionProps>(TTMPLOBJ_TAG_VERSION_PROPS),
    };
};

TRepTemplateObject::TRepTemplateObject(const TRepTemplateObject& other) : TRepositObject(other) {
    copyData(other);
}

TRepTemplateObject& TRepTemplateObject::operator=(const TRepTemplateObject& other) {
    if (this != &other) {
        TRepositObject::operator=(other);
        copyData(other);
    }
    return *this;
}

// Serves both a new object, whose owned pointers are still null, and an assigned one, whose old
// record and tree are deleted here. Callers must rule out self-assignment, or the tree would be
// deleted before it is copied.
void TRepTemplateObject::copyData(const TRepTemplateObject& other) {
    m_subjectId = other.m_subjectId;
    m_objectId = other.m_objectId;
    m_objectType = other.m_objectType;
    m_name = other.m_name;
    m_secondText = other.m_secondText;
    m_versionNumber = other.m_versionNumber;
    m_furtherValue = other.m_furtherValue;
    m_utcLastSaved = other.m_utcLastSaved;
    m_isVisible = other.m_isVisible;
    m_utcRefTime = other.m_utcRefTime;
    // Each object owns its own version properties and tree.
    setVersionProps(other.m_versionProps ? other.m_versionProps->createDeepCopy() : nullptr);
    delete m_attributes;
    m_attributes = other.m_attributes ? other.m_attributes->copy() : nullptr;
}

TRepTemplateObject::~TRepTemplateObject() {
    delete m_attributes;
    delete m_versionProps;
}

void TRepTemplateObject::setVersionProps(TRepVersionProps* props) {
    // Without this test, passing the record already held would delete it and leave the pointer
    // dangling.
    if (props == m_versionProps) return;
    delete m_versionProps;
    m_versionProps = props;
}

void TRepTemplateObject::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, TRepTemplateObjectFields::table);
}

void TRepTemplateObject::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, TRepTemplateObjectFields::table);
}

// Version, folder and name do not count, so two versions of the same object compare equal.
int TRepTemplateObject::operator==(const TRepositObject& other) const {
    return other.IsInstanceOf(GetRuntimeClass()) && other.getObjectId() == m_objectId &&
                   other.getObjectType() == m_objectType
               ? 1
               : 0;
}

// Only builds the query text and runs nothing. A row with visibility 2 counts only for the user
// who has it checked out, and the descending order puts it ahead of the row with visibility 1. The
// casts match the %d conversions: an id of 4294967295 is written as -1.
int TRepTemplateObject::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    // Ids are formatted as the repository's columns hold them: signed.
    query.sprint(u"SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_GENERAL_OBJECT B WHERE B.OBJECT_ID = %d AND "
                 u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT "
                 u"B.CREATION_TIME, B.IS_VISIBLE FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = %d  AND "
                 u"B.OBJECT_TYPE = %d AND (B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = "
                 u"%d)) ORDER BY 2 DESC ",
                 static_cast<int>(id.objectId), static_cast<int>(userId), static_cast<int>(id.objectId),
                 static_cast<int>(id.objectType), static_cast<int>(userId));
    return 0;
}

void TRepTemplateObject::setVersionNumber(uint32_t version, int) {
    m_versionNumber = version;
    if (m_versionProps) m_versionProps->setVersionNumber(version);
}

// Replaces the whole tree, so values set earlier through changeAttribute are lost. If the type is
// unknown, the old tree stays.
void TRepTemplateObject::setAttributes() {
    if (!QVASSERT(m_repository != nullptr && m_objectType != 0)) return;
    TRepObjectType* type = m_repository->getObjectType(static_cast<unsigned>(m_objectType));
    if (!QVASSERT(type != nullptr)) return;
    delete m_attributes;
    m_attributes = type->copy();
}

int TRepTemplateObject::changeAttribute(const QvUChar* value, TRepObjectAttr* attribute, uint32_t attributeId,
                                        TRepObjectAttr*) {
    if (!QVASSERT(value != nullptr)) return -1;
    // An attribute that is passed in is used as it is, without a check that it belongs to this
    // object's tree; the id matters only for the search.
    if (!attribute) {
        if (!QVASSERT(m_attributes != nullptr)) return -1;
        attribute = m_attributes->find(attributeId, 0);
        if (!QVASSERT(attribute != nullptr)) return -1;
    }
    attribute->setValue(QvUString(value));
    return 0;
}

int TRepTemplateObject::validateAtts(TRepObjectAttr*, zostream*, QvUString&, const QvUChar*, uint32_t,
                                     const QvUChar*) {
    return 1;
}
