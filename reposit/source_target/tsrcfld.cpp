/*
 * Describes the fields of a source: their stored form, key flags, attribute values per database
 * type, and place in the field tree. Database type and type registry are reached through
 * m_parentSource, so key checks, attribute setup and type changes need that link first. In memory
 * the tree hangs on m_sibling, m_parentField and m_firstChild, while the stored form relies on
 * m_nextFieldId and m_childFieldId. putIntoList flattens the tree into a list and takeOutFromList
 * rebuilds it from the ids, so the two must keep the same order. In a deep copy countFldIds
 * registers the ids and setIds later swaps in the new ones.
 */
#include "reposit/source_target/tsrcfld.h"

#include <memory>
#include <span>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tpicture.h"
#include "reposit/source_target/tsource.h"

QV_IMPLEMENT_SERIAL(TSourceFieldAttr, TTableFieldAttr, CLASSID_TSourceFieldAttr)
QV_IMPLEMENT_SERIAL(TSourceField, TTableField, CLASSID_TSourceField)

namespace {

enum : int { TSRCFLD_MSG_NO_FIELD_ATTRS = 51246, MSG_KEY_TYPE_NOT_VALID = 51283 };
// Deep-copy id kinds of a field's ids.
enum : uint32_t { SEQ_FIELD = 2, SEQ_PICTURE = 24 };
// Native-type flags: the type fixes its scale, its precision; its values have a display format.
enum : int { FLAG_FIXED_SCALE = 2, FLAG_FIXED_PRECISION = 4, FLAG_DISPLAY_FORMAT = 16 };
constexpr size_t kAttrCapacity = 64;

QvUString tsrcfldMsg(int number) {
    return qvGetMsg(number);
}

// The attribute-value vector of tag 22: a count, then the values as array elements.
void writeAttrs(QvArchive& ar, const TSourceField& f, short tag) {
    // The pointer is used untested, so tag 22 must be left out for a field without a vector;
    // noAttrs with qvIfNotEmpty sees to that.
    const RWTPtrSortedVector<TTableFieldAttr>* attrs = f.m_fieldAttrs;
    const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(attrs->entries()));
    for (const TTableFieldAttr* a : *attrs) ar.writeArrayElement(a);
    ar.writeArrayEnd(handle);
}
void readAttrs(QvArchive& ar, TSourceField& f) {
    // Counted against the bytes by the archive before anything is made.
    const unsigned int n = ar.readArrayCount();
    // A vector already present is reused and added to. The capacity is at least 1 even for a count
    // of 0.
    if (f.m_fieldAttrs == nullptr) f.m_fieldAttrs = new RWTPtrSortedVector<TTableFieldAttr>(n ? n : 1);
    // Stops at the first archive failure, and an element that yields no object is passed over.
    // Each object read belongs to the vector from then on.
    for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
        if (auto* a = ar.readOwnedObject<TTableFieldAttr>(TTableFieldAttr::staticRuntimeClass()))
            f.m_fieldAttrs->insert(a);
}
// Tests the pointer only: a vector that exists but is empty still counts as present, which is why
// initializeAttrs deletes an empty one.
bool noAttrs(const TSourceField& f) {
    return f.m_fieldAttrs == nullptr;
}
constexpr QvFieldOps<TSourceField> kAttrOps{&writeAttrs, &readAttrs, &noAttrs};

}  // namespace

// The characters the database type refuses in a source name become underscores.
QvUString srcReplaceInvalidChars(const QvUString& name, uint32_t dbType, TRepositoryBase* repository) {
    NRTS* registry = repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
    // Without a registry nothing is known to be refused, so the name comes back unchanged.
    if (registry == nullptr) return name;
    QvUString invalid, invalidFirst;
    registry->dbTypeGetInvalidCharacters(dbType, 0, 1, invalid);
    registry->dbTypeGetInvalidFirstCharacters(dbType, 0, 1, invalidFirst);
    QvUString out = name;
    // The second set applies to position 0 only. If '-' is invalid and digits are invalid at the
    // start, "1ST-NO2" becomes "_ST_NO2". The length never changes, but two different names can
    // end up equal, so changeDbType makes a changed name unique again.
    for (size_t i = 0; i < out.length(); ++i) {
        const QvUChar c = out[i];
        if (invalid.find(c) != QvUString::npos || (i == 0 && invalidFirst.find(c) != QvUString::npos))
            out.str()[i] = u'_';
    }
    return out;
}

// ==== TSourceFieldAttr ====

void TSourceFieldAttr::serialize(QvArchive& ar) const {
    TTableFieldAttr::serialize(ar);
    // An empty block of its own; whatever a later writer puts there is passed over on reading.
    qvWriteBlock(ar, *this, std::span<const QvField<TSourceFieldAttr>>{});
}

void TSourceFieldAttr::deserialize(QvArchive& ar, TObject*) {
    // The base part comes first and the own block second, the same order as in serialize.
    TTableFieldAttr::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, std::span<const QvField<TSourceFieldAttr>>{});
}

int TSourceFieldAttr::getAttrIntDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                                            TRepositoryBase* repository) {
    NRTS* registry = repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    // A negative value of attribute 4 is not displayed: the result is 0 and both output strings
    // stay as the caller passed them.
    if (m_attrId == 4 && m_intValue < 0) return 0;
    return registry->getFieldAttrIntDisplayName(name, value, dbType, dbSubType, 1, m_attrId, 1);
}

int TSourceFieldAttr::getAttrCharDisplayName(QvUString& name, QvUString& value, uint32_t dbType,
                                             uint32_t dbSubType, TRepositoryBase* repository) {
    NRTS* registry = repository != nullptr ? repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    return registry->getFieldAttrCharDisplayName(name, value, dbType, dbSubType, 1, m_attrId, 1);
}

// ==== TSourceField ====

// Tags 2 and 19 to 21 are not used; the tree links travel with the source.
const QvField<TSourceField> TSourceField::s_fields[] = {
    {0, &TSourceField::m_sqlName},
    {1, &TSourceField::m_redefines},
    {3, &TSourceField::m_level},
    {4, &TSourceField::m_fieldType},
    {5, &TSourceField::m_occurs},
    {6, &TSourceField::m_childFieldId},
    {7, &TSourceField::m_parentFieldId},
    {8, &TSourceField::m_offset},
    {9, &TSourceField::m_length},
    {10, &TSourceField::m_physicalOffset},
    {11, &TSourceField::m_physicalLength},
    {12, &TSourceField::m_keyType},
    {13, &TSourceField::m_pictureId},
    {14, &TSourceField::m_usage},
    {15, &TSourceField::m_extraWord},
    {16, &TSourceField::m_fieldNumber},
    qvRef<&TSourceField::m_parentSource>(17, qvIfNotEmpty),
    qvRef<&TSourceField::m_linkedObject>(18, qvIfNotEmpty),
    {22, &kAttrOps, qvIfNotEmpty},
    {23, &TSourceField::m_hidden},
};

TSourceField::TSourceField() {
    // reset reads the link pointers and m_fieldAttrs before it sets them, so they must already be
    // null when the constructor body starts.
    reset();
}

TSourceField::~TSourceField() {
    deleteFieldAttrs();
}

// Restores the defaults of an empty field. The base reset runs first so that the kind and port
// type set here are the ones that stay. Attribute values are destroyed, not just detached.
void TSourceField::reset() {
    TTableField::reset();
    m_fieldKind = KIND_SOURCE;
    m_portType = PORT_OUTPUT;
    m_sqlName.clear();
    m_redefines.clear();
    m_level = 0;
    m_fieldType = ITEM_ELEMENT;
    m_occurs = m_childFieldId = m_parentFieldId = 0;
    m_offset = m_length = m_physicalOffset = m_physicalLength = 0;
    m_keyType = m_pictureId = m_usage = m_extraWord = m_fieldNumber = 0;
    m_parentSource = nullptr;
    m_linkedObject = nullptr;
    // A new field has no links to drop; counting it would make every append walk the list.
    if (m_sibling != nullptr || m_parentField != nullptr || m_firstChild != nullptr) noteTableFieldLinks();
    m_sibling = m_parentField = m_firstChild = nullptr;
    deleteFieldAttrs();
    m_hidden = 0;
}

void TSourceField::serialize(QvArchive& ar) const {
    TTableField::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TSourceField::deserialize(QvArchive& ar, TObject*) {
    TTableField::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

// Two fields are equal when they have the same field id within the same table. The table is judged
// by the object ids of the parent sources if both fields have one, and by m_tableId otherwise, so
// fields not yet attached to a source can still be compared.
int TSourceField::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSourceField*>(&other);
    if (o == nullptr) return 0;
    const bool comparable = (m_parentSource && o->m_parentSource)
                                ? m_parentSource->getObjectId() == o->m_parentSource->getObjectId()
                                : m_tableId == o->m_tableId;
    return comparable && m_fieldId == o->m_fieldId ? 1 : 0;
}

// Orders by field id, but only within one table, chosen as in operator==. Between fields of
// different tables neither is less than the other, so sort only fields that share a table.
int TSourceField::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TSourceField*>(&other);
    if (o == nullptr) return 0;
    const bool comparable = (m_parentSource && o->m_parentSource)
                                ? m_parentSource->getObjectId() == o->m_parentSource->getObjectId()
                                : m_tableId == o->m_tableId;
    return comparable && m_fieldId < o->m_fieldId ? 1 : 0;
}

// Drops the pointers only. m_childFieldId and m_nextFieldId keep their values, so takeOutFromList
// can link the fields again.
void TSourceField::clearLinks() {
    m_parentSource = nullptr;
    m_linkedObject = nullptr;
    m_sibling = m_parentField = m_firstChild = nullptr;
    m_importLastChild = nullptr;
    noteTableFieldLinks();
}

int TSourceField::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TSourceField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (TTableField::copyObject(source, flags, copyEngine) == 0) return 0;
    // The copy must not point into the tree or the source of the original; whoever takes it in has
    // to attach it.
    clearLinks();
    return 1;
}

int TSourceField::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TSourceField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // The field keeps its own picture id: the base call may overwrite it, so it is saved before
    // and put back after.
    const uint32_t pictureId = m_pictureId;
    if (TTableField::replaceObject(source, flags, copyEngine) == 0) return 0;
    m_pictureId = pictureId;
    clearLinks();
    return 1;
}

void TSourceField::setSibling(TTableField* sibling) {
    // A field of another class fails the assertion and is then stored as null, which ends the
    // chain here.
    auto* s = dynamic_cast<TSourceField*>(sibling);
    QVASSERT(sibling == nullptr || s != nullptr);
    m_sibling = s;
    noteTableFieldLinks();
}

TRepTable* TSourceField::getParentTable() const {
    return m_parentSource;
}

void TSourceField::setParentTable(TRepTable* table) {
    // As with setSibling, a table that is not a TRepSource fails the assertion and leaves the
    // field without a parent.
    auto* source = dynamic_cast<TRepSource*>(table);
    QVASSERT(table == nullptr || source != nullptr);
    m_parentSource = source;
}

int TSourceField::getParentFldName(QvUString& name) const {
    if (m_parentField == nullptr) {
        name.clear();
        return 0;
    }
    name = m_parentField->m_name;
    return 1;
}

// A primary key also forces m_nullType to 1. Turning the key off clears the bit alone and leaves
// m_nullType as it is.
void TSourceField::setPrimaryKey(int on) {
    if (on) {
        m_keyType |= KEY_PRIMARY;
        m_nullType = 1;
    } else {
        m_keyType &= ~uint32_t(KEY_PRIMARY);
    }
}

void TSourceField::setForeignKey(int on) {
    m_keyType = on ? (m_keyType | KEY_FOREIGN) : (m_keyType & ~uint32_t(KEY_FOREIGN));
}

// A generated key is a primary key too, so both bits are set and cleared together. Turning it off
// therefore also removes a primary key set earlier through setPrimaryKey.
void TSourceField::setGeneratedPrimaryKey(int on) {
    if (on) {
        m_keyType |= KEY_GENERATED | KEY_PRIMARY;
        m_nullType = 1;
    } else {
        m_keyType &= ~uint32_t(KEY_GENERATED | KEY_PRIMARY);
    }
}

void TSourceField::setPeopleSoftKey(int on) {
    m_keyType = on ? (m_keyType | KEY_PEOPLESOFT) : (m_keyType & ~uint32_t(KEY_PEOPLESOFT));
}

// Null when the field has no source or the source has no repository. A result that is not null
// proves m_parentSource is set, and callers then use m_parentSource without testing it again.
NRTS* TSourceField::registry() const {
    if (m_parentSource == nullptr || m_parentSource->getRepository() == nullptr) return nullptr;
    return m_parentSource->getRepository()->getDbTypeRegistry();
}

int TSourceField::canChangeKeyType(uint32_t bits) {
    if (TTableField::canChangeKeyType(bits) == 0) return 0;
    // Zero bits means no key at all, which needs no entry in the registry's list.
    if (bits == 0) return 1;
    NRTS* nrts = registry();
    if (!QVASSERT(nrts != nullptr)) return 0;
    RWTValOrderedVector<unsigned> valid;
    nrts->getValidKeyTypes(m_parentSource->getDbType(), m_parentSource->getDbSubType(), 1, valid);
    // The whole value must match one entry. If the list holds 1 and 2, a request for 3 is refused
    // unless 3 is listed itself.
    for (unsigned keyType : valid)
        if (keyType == bits) return 1;
    tableError(
        QvUString::format(tsrcfldMsg(MSG_KEY_TYPE_NOT_VALID).c_str(), m_parentSource->getDbType(), bits));
    return 0;
}

// Returns 0 on success and -1 if the check refuses the bits; with check at 0 they are applied
// unasked. Only m_keyType changes here, whereas setPrimaryKey also sets m_nullType.
int TSourceField::iSetKey(uint32_t bits, int set, int check) {
    if (check && canChangeKeyType(bits) == 0) return -1;
    // Setting zero bits clears every key flag, and clearing zero bits changes nothing. Otherwise
    // the other flags survive: with m_keyType 5, clearing 4 leaves 1.
    if (bits == 0) {
        if (set) m_keyType = 0;
        return 0;
    }
    m_keyType = set ? (m_keyType | bits) : (m_keyType & ~bits);
    return 0;
}

// ---- attribute values ----

void TSourceField::createFieldAttrs() {
    if (m_fieldAttrs == nullptr) m_fieldAttrs = new RWTPtrSortedVector<TTableFieldAttr>(kAttrCapacity);
}

void TSourceField::deleteFieldAttrs() {
    if (m_fieldAttrs == nullptr) return;
    // The vector holds plain pointers, so its elements are destroyed before the vector itself.
    m_fieldAttrs->clearAndDestroy();
    delete m_fieldAttrs;
    m_fieldAttrs = nullptr;
}

// Copies the field's and the source's current ids into each value. It has to run again whenever
// either id changes, as setIds does after renumbering.
void TSourceField::assignFieldIdToAttrs() {
    if (m_fieldAttrs == nullptr) return;
    QVASSERT(m_parentSource != nullptr);
    for (TTableFieldAttr* a : *m_fieldAttrs) {
        a->m_ownerFieldId = m_fieldId;
        a->m_ownerTableId = m_parentSource != nullptr ? m_parentSource->getObjectId() : 0;
        a->m_ownerKind = 1;
    }
}

// Returns 0 with at least one entry in out, or -1. An empty list is treated like a failed call and
// reported on the table.
int TSourceField::iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>& out) {
    NRTS* nrts = registry();
    if (!QVASSERT(nrts != nullptr)) return -1;
    if (nrts->listFieldAttrs(m_parentSource->getDbType(), m_parentSource->getDbSubType(), 1, out) == 0 ||
        out.isEmpty()) {
        tableError(QvUString::format(tsrcfldMsg(TSRCFLD_MSG_NO_FIELD_ATTRS).c_str(),
                                     m_parentSource->getName().c_str()));
        return -1;
    }
    return 0;
}

// Null if the field has no values, none with this id, or one with this id that is not a
// TSourceFieldAttr.
TSourceFieldAttr* TSourceField::getFieldAttr(uint32_t attrId) const {
    if (m_fieldAttrs == nullptr) return nullptr;
    for (TTableFieldAttr* a : *m_fieldAttrs)
        if (a->m_attrId == attrId) return dynamic_cast<TSourceFieldAttr*>(a);
    return nullptr;
}

void TSourceField::setFieldAttr(uint32_t attrId, uint32_t valueType, int intValue, const QvUString& text) {
    // Matched by attribute id alone: the owner ids of a value change with id assignment, and a
    // field holds one value per attribute.
    if (m_fieldAttrs != nullptr) {
        for (TTableFieldAttr* a : *m_fieldAttrs)
            if (a->m_attrId == attrId) {
                a->m_valueType = valueType;
                a->m_intValue = intValue;
                a->m_textValue = text;
                return;
            }
    }
    // The pointer guards the new object until insert takes it over, so nothing leaks if creating
    // the vector throws.
    std::unique_ptr<TSourceFieldAttr> attr(
        dynamic_cast<TSourceFieldAttr*>(TSourceFieldAttr::staticRuntimeClass()->CreateObject()));
    if (!QVASSERT(attr != nullptr)) return;
    // Only the field id is filled in here; assignFieldIdToAttrs sets the owner table and kind.
    attr->m_ownerFieldId = m_fieldId;
    attr->m_attrId = attrId;
    attr->m_valueType = valueType;
    attr->m_intValue = intValue;
    attr->m_textValue = text;
    createFieldAttrs();
    m_fieldAttrs->insert(attr.release());
}

// Takes ownership of attr. Unlike the overload above, which matches by attribute id, this one
// replaces the value that compares equal as a whole.
void TSourceField::setFieldAttr(TSourceFieldAttr* attr) {
    if (!QVASSERT(attr != nullptr)) return;
    createFieldAttrs();
    for (size_t i = 0; i < m_fieldAttrs->entries(); ++i) {
        TTableFieldAttr* held = (*m_fieldAttrs)[i];
        // The same object is already held. Going on would delete it and then insert the dead
        // pointer.
        if (held == attr) return;
        if (*held == *attr) {
            m_fieldAttrs->removeAt(i);
            delete held;
            break;
        }
    }
    m_fieldAttrs->insert(attr);
}

// Brings the values in line with the attributes listed for the source's database type. Held ids 3
// and 7 against a list of 3 and 9 end as 3 with its old value and 9 with a default; 7 is deleted.
// An empty list leaves the held values alone.
void TSourceField::initializeAttrs() {
    if (!QVASSERT(m_parentSource != nullptr) || !QVASSERT(m_parentSource->getDBD() != nullptr)) return;
    NRTS* nrts = registry();
    if (!QVASSERT(nrts != nullptr)) return;
    RWTPtrOrderedVector<fieldAttributeInfo> catalogue;
    nrts->listFieldAttrs(m_parentSource->getDbType(), m_parentSource->getDbSubType(), 1, catalogue);
    if (!catalogue.isEmpty()) {
        auto listed = [&catalogue](uint32_t id) {
            for (const fieldAttributeInfo* info : catalogue)
                if (info->id == id) return true;
            return false;
        };
        if (m_fieldAttrs != nullptr) {
            // Runs backwards because removeAt shifts the later elements down; going forwards would
            // skip the one after each removal.
            for (size_t i = m_fieldAttrs->entries(); i-- > 0;)
                if (!listed((*m_fieldAttrs)[i]->m_attrId)) delete m_fieldAttrs->removeAt(i);
        }
        for (const fieldAttributeInfo* info : catalogue) {
            const uint32_t valueType = info->valueType != 0 ? TTableFieldAttr::VALUE_INT : TTableFieldAttr::VALUE_TEXT;
            createFieldAttrs();
            // A held value keeps its number and text, and only its value type follows the list. A
            // new one starts with 0 and an empty text.
            if (TSourceFieldAttr* held = getFieldAttr(info->id))
                held->m_valueType = valueType;
            else
                setFieldAttr(info->id, valueType, 0, QvUString());
        }
        if (m_fieldAttrs != nullptr && m_fieldAttrs->isEmpty()) deleteFieldAttrs();
    }
    // The vector does not free its entries by itself, so they are destroyed here once the values
    // are set up.
    catalogue.clearAndDestroy();
}

// Moves the field to another database type: native type first, then everything derived from it,
// then the name and the attribute values. Returns 1 on success. A return of 0 does not undo what
// was assigned before the failing step.
int TSourceField::changeDbType(unsigned newDbType) {
    NRTS* nrts = registry();
    if (!QVASSERT(nrts != nullptr)) return 0;
    unsigned converted = 0;
    if (!QVASSERT(nrts->convertNativeType(m_nativeType, converted, newDbType) == 0 && converted != 0)) return 0;
    m_nativeType = converted;
    int odbcType = 0;
    if (!QVASSERT(nrts->getODBCDataType(converted, odbcType) == 0)) return 0;
    m_dataType = odbcType;
    int value = 0;
    // Scale and precision are overwritten only where the native type fixes them; otherwise the
    // field's own values stay.
    if (nrts->isFlagSet(static_cast<int>(converted), FLAG_FIXED_SCALE)) {
        if (!QVASSERT(nrts->getScale(converted, value) == 0)) return 0;
        m_scale = value;
    }
    if (nrts->isFlagSet(static_cast<int>(converted), FLAG_FIXED_PRECISION)) {
        if (!QVASSERT(nrts->getPrecision(converted, value) == 0)) return 0;
        m_precision = value;
    }
    // A type without usage gets 0, and a type with usage needs one, so an unset value becomes
    // USAGE_DISPLAY. An existing usage is kept.
    if (!nrts->dbTypeHasUsage(newDbType, 0, 1))
        m_usage = 0;
    else if (m_usage == 0)
        m_usage = USAGE_DISPLAY;
    // Where foreign keys are not allowed, the reference to the other field goes together with the
    // key flag.
    if (!nrts->dbTypeAllowsForeignKey(newDbType, 0, 1) && isForeignKey()) {
        m_refFieldId = 0;
        setForeignKey(0);
    }
    // Computed from m_dataType and m_precision, so it must follow the steps that settle both.
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, m_precision, 0, 1);
    // Tests the usage as adjusted above: a field left without one loses its picture text.
    if (m_usage == 0) m_pictureText.clear();
    const QvUString name = srcReplaceInvalidChars(m_name, newDbType, m_parentSource->getRepository());
    if (name != m_name) {
        // Only a changed name can meet another field's; the others stay as unique as they were.
        m_name = name;
        RWTValOrderedVector<TTableField*> others;
        m_parentSource->getAllSourceFields(nullptr, others);
        makeFieldNameUnique(&others, 0);
    }
    // This asks the source for its database type and does not see newDbType, so the values match
    // the new type only if the source already reports it.
    initializeAttrs();
    return 1;
}

// ---- identity and ids ----

int TSourceField::isIdenticalTo(const TTableField* other, int pictureFlag) const {
    // Compares the description, not the identity: the source's own names are matched without
    // regard to case, and field, child and picture ids are not compared here.
    if (other == nullptr || TTableField::isIdenticalTo(other, pictureFlag) == 0) return 0;
    const auto* o = dynamic_cast<const TSourceField*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    if (!m_sqlName.equalsIgnoreCase(o->m_sqlName) || !m_redefines.equalsIgnoreCase(o->m_redefines) ||
        m_level != o->m_level || m_fieldType != o->m_fieldType || m_occurs != o->m_occurs ||
        m_keyType != o->m_keyType)
        return 0;
    if (pictureFlag) {
        // The picture text counts only for a native type with a display format. Without a registry
        // that cannot be told, and the texts are not compared.
        NRTS* nrts = registry();
        if (nrts != nullptr && nrts->isFlagSet(static_cast<int>(m_nativeType), FLAG_DISPLAY_FORMAT) &&
            !m_pictureText.equalsIgnoreCase(o->m_pictureText))
            return 0;
    }
    return 1;
}

// Looks for the table by its name and its definition's name, trying the field's own source before
// the cache. The result is 0 in every case; a table that is not found shows only as a null out.
int TSourceField::iGetPKTable(const QvUString& table, const QvUString& dbd, TCacheManager* cache,
                              TRepTable*& out) {
    out = nullptr;
    if (m_parentSource != nullptr && m_parentSource->getDBD() != nullptr && table == m_parentSource->getName() &&
        dbd == m_parentSource->getDBD()->getName()) {
        out = m_parentSource;
        return 0;
    }
    if (cache != nullptr) {
        const unsigned id = cache->getSourceId(table, dbd, 0);
        if (id != 0) out = cache->getSource(id, 0, 0, 0, 1, 1);
    }
    return 0;
}

int TSourceField::iGetFieldInfo(QvUString& field, QvUString& table, QvUString& dbd) const {
    field = m_name;
    // Both names are cleared first, so a field without a source or definition gives empty strings
    // and not leftovers from the caller.
    table.clear();
    dbd.clear();
    if (m_parentSource != nullptr) {
        table = m_parentSource->getName();
        if (m_parentSource->getDBD() != nullptr) dbd = m_parentSource->getDBD()->getName();
    }
    return 0;
}

int TSourceField::initIDs() {
    // Ids come from the database definition's id assignment, which a later build supplies.
    TRepDBD* dbd = m_parentSource != nullptr ? m_parentSource->getDBD() : nullptr;
    // The message is kept on the source, so a field with no source gets the -1 alone.
    if (dbd == nullptr) {
        if (m_parentSource != nullptr)
            m_parentSource->setError(
                u"The source has no database definition: give it one with "
                u"TRepDBD::setSource before adding fields");
        return -1;
    }
    return dbd->assignIds(nullptr) == 0 ? 0 : -1;
}

// Registers old and new ids under the kinds that setIds looks up later. With a from field of id 12
// and this field at 40 the pair is 12 and 40. Without from, this field is itself the old one and
// the pair is 12 and 0, as it has no new id yet.
int TSourceField::countFldIds(TRepositObject* from, TDeepCopy* copyEngine, int, int a, int b) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    const auto* old = from != nullptr ? dynamic_cast<const TSourceField*>(from) : this;
    if (!QVASSERT(old != nullptr)) return 0;
    copyEngine->addIds(SEQ_FIELD, old->m_fieldId, from != nullptr ? m_fieldId : 0, a, b);
    copyEngine->addIds(SEQ_PICTURE, old->m_pictureId, from != nullptr ? m_pictureId : 0, a, b);
    return 1;
}

int TSourceField::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    m_fieldId = copyEngine->getNewObjectId(SEQ_FIELD, m_fieldId);
    // An id of 0 means no child or no picture, so it stays 0 and is not looked up.
    if (m_childFieldId != 0) m_childFieldId = copyEngine->getNewObjectId(SEQ_FIELD, m_childFieldId);
    if (m_pictureId != 0) m_pictureId = copyEngine->getNewObjectId(SEQ_PICTURE, m_pictureId);
    // Comes last because it copies the new m_fieldId into the attribute values.
    assignFieldIdToAttrs();
    return 1;
}

// ---- stored order ----

void TSourceField::putIntoList(TSourceField* root, RWTValOrderedVector<TSourceField*>& list) {
    // Each sibling chain is written whole before any children, and the last parent found has its
    // children written first. With A (children A1, A2), B (child B1) and C, the list is A, B, C,
    // B1, A1, A2. The explicit stack keeps deep trees off the call stack.
    std::vector<TSourceField*> stack;
    if (root != nullptr) stack.push_back(root);
    while (!stack.empty()) {
        TSourceField* f = stack.back();
        stack.pop_back();
        TSourceField* lastLive = nullptr;
        for (; f != nullptr; f = f->m_sibling) {
            // Skipped before its children are pushed, so a deleted field takes its whole subtree
            // out of the list.
            if (f->isDeleted()) continue;
            // The ids must already describe the chain without the deleted fields, since
            // takeOutFromList has nothing else to go by.
            if (lastLive != nullptr) QVASSERT(lastLive->m_nextFieldId == f->m_fieldId);
            lastLive = f;
            list.append(f);
            if (f->m_firstChild != nullptr) {
                QVASSERT(f->m_childFieldId == f->m_firstChild->m_fieldId);
                stack.push_back(f->m_firstChild);
            }
        }
    }
}

// Rebuilds the tree from a list in the order putIntoList writes. Returns 1 if the ids and the list
// agree, also for a null or empty list, which gives a null root. Otherwise it returns 0 with a
// root that still reaches every field.
int TSourceField::takeOutFromList(const RWTValOrderedVector<TSourceField*>* list, TSourceField*& root) {
    root = nullptr;
    if (list == nullptr || list->isEmpty()) return 1;
    const size_t n = list->entries();
    noteTableFieldLinks();
    // All links are cleared before any is made, so that no old pointer survives in a field the
    // loop does not reach.
    for (TSourceField* f : *list) f->m_sibling = f->m_firstChild = f->m_parentField = nullptr;
    root = (*list)[0];
    std::vector<TSourceField*> stack;
    size_t linked = 1;
    for (size_t i = 0; i < n; ++i) {
        TSourceField* f = (*list)[i];
        TSourceField* next = i + 1 < n ? (*list)[i + 1] : nullptr;
        // Pushed as soon as it is met, so parents come off the stack last first, as they did in
        // putIntoList. In the example there, A and B are pushed, C ends the chain, B is popped and
        // takes B1, then A takes A1.
        if (f->m_childFieldId != 0) stack.push_back(f);
        if (f->m_nextFieldId != 0) {
            if (next == nullptr || next->m_fieldId != f->m_nextFieldId) break;
            f->m_sibling = next;
            // Siblings share a parent, which passes along the chain; at the top level it is null.
            next->m_parentField = f->m_parentField;
        } else if (stack.empty()) {
            break;
        } else {
            TSourceField* parent = stack.back();
            stack.pop_back();
            if (next == nullptr || next->m_fieldId != parent->m_childFieldId) break;
            // The level the child would have, with the top level as 1: under a top-level parent it
            // is 2. Going past kMaxSourceFieldDepth is handled like a mismatch.
            size_t depth = 1;
            for (const TSourceField* p = parent; p != nullptr; p = p->m_parentField) ++depth;
            if (depth > kMaxSourceFieldDepth) break;
            parent->m_firstChild = next;
            next->m_parentField = parent;
        }
        ++linked;
    }
    // linked starts at 1 for the root and grows with each link made, so it equals n only when
    // every field was reached. A parent still on the stack is one whose children never turned up.
    if (linked == n && stack.empty()) return 1;
    // The chains and the list disagree: report it, and keep every field the chains did not
    // reach at the top level rather than lose it.
    qvassert(__FILE__, __LINE__);
    TSourceField* last = root;
    while (last->m_sibling != nullptr) last = last->m_sibling;
    // The first linked entries of the list are in the tree already; the rest have no links yet and
    // are hung on the end of the root's chain in list order.
    for (size_t i = linked; i < n; ++i) {
        last->m_sibling = (*list)[i];
        last = last->m_sibling;
    }
    return 0;
}
