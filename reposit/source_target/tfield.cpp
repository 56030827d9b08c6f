/*
 * Implements the fields of a table definition and the typed attribute values attached to them.
 * Setters check a change first, put the reason for a refusal on the parent table, and mark that
 * table as changed once the new value is in. Data types are resolved through the repository's type
 * registry, which may fix precision and scale itself. Attributes are looked up in a catalogue that
 * derived classes supply, and then in the field's own values, which copying clones and replacing
 * matches by attribute id. A process-wide counter records link changes and destroyed fields.
 */
#include "reposit/source_target/tfield.h"

#include <atomic>
#include <memory>
#include <unordered_set>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tnrtsuse.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/validation/vldhlper.h"

QV_IMPLEMENT_SERIAL(TTableFieldAttr, TRepositObject, CLASSID_TTableFieldAttr)
QV_IMPLEMENT_SERIAL_ABSTRACT(TTableField, TRepositObject, CLASSID_TTableField)

namespace {

// Shared by the fields of the whole process. Relaxed order is enough because the number says that
// something changed and does not publish other data between threads.
std::atomic<uint64_t> s_tableFieldLinkEdits{0};

}  // namespace

void noteTableFieldLinks() {
    s_tableFieldLinkEdits.fetch_add(1, std::memory_order_relaxed);
}

uint64_t tableFieldLinkEdits() {
    return s_tableFieldLinkEdits.load(std::memory_order_relaxed);
}

TTableField::~TTableField() {
    // A destroyed field counts as a link edit, so a remembered counter value no longer matches
    // once a field pointer may have gone stale.
    noteTableFieldLinks();
}

namespace {

enum : int {
    MSG_NO_PK_REF = 51118,
    MSG_PK_NULLABLE = 51120,
    MSG_DUP_FIELD = 51122,
    MSG_PRECISION_HIGH = 51130,
    MSG_PRECISION_LOW = 51131,
    MSG_SCALE_HIGH = 51133,
    MSG_SCALE_OVER_PRECISION = 51134,
    MSG_NEG_SCALE_HIGH = 51135,
    MSG_ATTR_NO_NAME = 51236,
    MSG_ATTR_UNKNOWN_NAME = 51237,
    TFIELD_MSG_UNKNOWN_TYPE = 51272,
    TFIELD_MSG_TYPE_FIXES_VALUES = 51456,
    TFIELD_MSG_TYPE_FALLBACK = 51457,
    MSG_KEY_SEVERAL_BITS = 51281,
    MSG_KEY_LOW_BIT = 51282,
    MSG_TEXT_FROM_INT = 51302,
    MSG_INT_FROM_TEXT = 51303,
    MSG_ATTR_UNKNOWN_ID = 51332,
    MSG_TEXT_FROM_INT_ID = 51333,
    MSG_INT_FROM_TEXT_ID = 51334,
};

// This limit is in bytes, while iSetComments cuts by characters; getMaxCharsForBytes converts it
// for the repository in use.
constexpr int kTfieldDescriptionBytes = 1999;
// Names and business names stay below this many characters.
constexpr size_t kTfieldNameLimit = 80;

QvUString tfieldMsg(int n) {
    return qvGetMsg(n);
}

}  // namespace

// ==== TTableFieldAttr ====

const QvField<TTableFieldAttr> TTableFieldAttr::s_fields[] = {
    {0, &TTableFieldAttr::m_sessionId},
    {1, &TTableFieldAttr::m_mappingId},
    {2, &TTableFieldAttr::m_instanceId},
    {3, &TTableFieldAttr::m_ownerKind},
    {4, &TTableFieldAttr::m_ownerTableId},
    {5, &TTableFieldAttr::m_ownerFieldId},
    {6, &TTableFieldAttr::m_attrId},
    {7, &TTableFieldAttr::m_valueType},
    {8, &TTableFieldAttr::m_intValue, qvAsUInt},
    {9, &TTableFieldAttr::m_textValue},
    {10, &TTableFieldAttr::m_versionNumber},
};

void TTableFieldAttr::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTableFieldAttr::deserialize(QvArchive& ar, TObject*) {
    // The parent handed in is ignored and the base is given null.
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
}

int TTableFieldAttr::operator==(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TTableFieldAttr*>(&other);
    // The other object must be of this object's runtime class or derived from it. Equality then
    // rests on owner and attribute id and not on the value, so two entries for one attribute are
    // equal even when their texts differ.
    if (o == nullptr || !other.IsInstanceOf(GetRuntimeClass())) return 0;
    return m_ownerKind == o->m_ownerKind && m_ownerTableId == o->m_ownerTableId &&
                   m_ownerFieldId == o->m_ownerFieldId && m_attrId == o->m_attrId
               ? 1
               : 0;
}

int TTableFieldAttr::operator<(const TRepositObject& other) const {
    auto* o = dynamic_cast<const TTableFieldAttr*>(&other);
    if (o == nullptr || !other.IsInstanceOf(GetRuntimeClass())) return 0;
    // There is an order only among values of one owner. Across owners both directions answer 0, so
    // a sorted list should hold the values of a single field.
    if (m_ownerKind != o->m_ownerKind || m_ownerTableId != o->m_ownerTableId ||
        m_ownerFieldId != o->m_ownerFieldId)
        return 0;
    return m_attrId < o->m_attrId ? 1 : 0;
}

void TTableFieldAttr::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TTableFieldAttr*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_sessionId = o->m_sessionId;
    m_mappingId = o->m_mappingId;
    m_instanceId = o->m_instanceId;
    m_ownerKind = o->m_ownerKind;
    m_ownerTableId = o->m_ownerTableId;
    m_ownerFieldId = o->m_ownerFieldId;
    m_attrId = o->m_attrId;
    m_valueType = o->m_valueType;
    m_intValue = o->m_intValue;
    m_textValue = o->m_textValue;
    m_versionNumber = o->m_versionNumber;
}

void TTableFieldAttr::reset() {
    // Owner kind and version number are not part of the reset and keep their values.
    m_sessionId = m_mappingId = m_instanceId = 0;
    m_ownerTableId = m_ownerFieldId = m_attrId = m_valueType = 0;
    m_intValue = 0;
    m_textValue.clear();
}

int TTableFieldAttr::getAttrIntDisplayName(QvUString&, QvUString&, uint32_t, uint32_t, TRepositoryBase*) {
    // The base class has no display names: it answers 0 and leaves both output texts as they were.
    return 0;
}
int TTableFieldAttr::getAttrCharDisplayName(QvUString&, QvUString&, uint32_t, uint32_t, TRepositoryBase*) {
    return 0;
}

int TTableFieldAttr::doesDataTypeMatch(const QvUString& name, uint32_t valueType, int byName,
                                       QvUString& error) const {
    // The two directions differ: text is refused just for an integer value, while an integer is
    // refused for everything that is not one. byName chooses whether the message names the
    // attribute or also gives its id.
    if (valueType == VALUE_TEXT && m_valueType == VALUE_INT) {
        error = byName ? QvUString::format(tfieldMsg(MSG_TEXT_FROM_INT).c_str(), name.c_str())
                       : QvUString::format(tfieldMsg(MSG_TEXT_FROM_INT_ID).c_str(), m_attrId, name.c_str());
        return 0;
    }
    if (valueType == VALUE_INT && m_valueType != VALUE_INT) {
        error = byName ? QvUString::format(tfieldMsg(MSG_INT_FROM_TEXT).c_str(), name.c_str())
                       : QvUString::format(tfieldMsg(MSG_INT_FROM_TEXT_ID).c_str(), m_attrId, name.c_str());
        return 0;
    }
    return 1;
}

int TTableFieldAttr::iGetValue(const QvUString& name, uint32_t valueType, int byName, QvUString& text,
                               int& number, QvUString& error) const {
    // The type is checked before an output is touched. On a mismatch error holds the message and
    // text and number keep what the caller had; on success one of the two is filled.
    if (!doesDataTypeMatch(name, valueType, byName, error)) return -1;
    if (valueType == VALUE_INT)
        number = m_intValue;
    else
        text = m_textValue;
    return 0;
}

int TTableFieldAttr::iSetValue(const QvUString& name, uint32_t valueType, int byName, const QvUString& text,
                               int number, QvUString& error) {
    // A value keeps its type for good here: a mismatch is refused rather than converted, and the
    // stored value stays as it was.
    if (!doesDataTypeMatch(name, valueType, byName, error)) return -1;
    if (valueType == VALUE_INT)
        m_intValue = number;
    else
        m_textValue = text;
    return 0;
}

// ==== TTableField ====

// Tag 16 is not written; the order is the one the bytes keep.
const QvField<TTableField> TTableField::s_fields[] = {
    {0, &TTableField::m_fieldKind},    {1, &TTableField::m_portType},
    {2, &TTableField::m_name},         {3, &TTableField::m_businessName},
    {4, &TTableField::m_description},  {5, &TTableField::m_fieldId},
    {6, &TTableField::m_tableId},      {7, &TTableField::m_nextFieldId},
    {8, &TTableField::m_groupId},      {24, &TTableField::m_outputGroupId},
    {9, &TTableField::m_kindFlags},    {21, &TTableField::m_dataType},
    {10, &TTableField::m_nativeType},  {11, &TTableField::m_cDataType},
    {12, &TTableField::m_precision},   {13, &TTableField::m_scale},
    {14, &TTableField::m_nullType},    {15, &TTableField::m_refFieldId},
    {17, &TTableField::m_auxValue},    {18, &TTableField::m_defaultValue},
    {19, &TTableField::m_auxText},     {20, &TTableField::m_auxNumber},
    {22, &TTableField::m_pictureText}, {23, &TTableField::m_compareFlags},
};

TTableField::TTableField() {
    // During construction this runs the version of this class, even if a derived class overrides
    // reset. Derived members need their own initial values.
    reset();
}

void TTableField::reset() {
    // Status and repository are cleared along with the field's own members. Attribute values are
    // not touched here; deleteFieldAttrs is what removes them.
    m_status = 0;
    m_repository = nullptr;
    m_fieldKind = KIND_TABLE;
    m_portType = 0;
    m_name.clear();
    m_ygExpression.clear();
    m_businessName.clear();
    m_description.clear();
    m_fieldId = m_tableId = m_nextFieldId = m_groupId = m_outputGroupId = 0;
    m_kindFlags = m_compareFlags = 0;
    m_pictureText.clear();
    m_dataType = 0;
    m_nativeType = m_cDataType = 0;
    m_precision = m_scale = 0;
    m_nullType = m_refFieldId = m_auxValue = 0;
    m_defaultValue.clear();
    m_auxText.clear();
    m_auxNumber = 0;
}

void TTableField::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTableField::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    qvReadBlock(ar, *this, s_fields);
    // The C datatype follows the session's high-precision choice of the reading side.
    const QvArchContext* context = ar.getContext();
    // Bit 0 of the session's override flag is the high-precision choice. Without an archive
    // context or repository the C data type stays as it was read.
    if (context != nullptr && context->getRepBase() != nullptr)
        recomputeCDataType(m_scale, static_cast<int>(context->getRepBase()->GetSessionOverrideFlag() & 1u));
}

void TTableField::recomputeCDataType(int scale, int highPrecision) {
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, m_precision, scale, highPrecision);
}

int TTableField::operator==(const TRepositObject& other) const {
    (void)other.IsInstanceOf(GetRuntimeClass());
    // Fields have no equality or order at this level: a field does not even equal itself, and
    // operator< answers 0 as well. Code that looks for a field must compare pointers, ids or
    // names.
    return 0;
}

int TTableField::operator<(const TRepositObject& other) const {
    (void)other.IsInstanceOf(GetRuntimeClass());
    return 0;
}

void TTableField::assignMembers(const TTableField& o) {
    // Ids are copied too, so a caller that must keep the field's identity has to restore them.
    // Attribute values are not included. A new member has to be added here as well as in reset.
    m_fieldKind = o.m_fieldKind;
    m_portType = o.m_portType;
    m_name = o.m_name;
    m_ygExpression = o.m_ygExpression;
    m_businessName = o.m_businessName;
    m_description = o.m_description;
    m_fieldId = o.m_fieldId;
    m_tableId = o.m_tableId;
    m_nextFieldId = o.m_nextFieldId;
    m_groupId = o.m_groupId;
    m_outputGroupId = o.m_outputGroupId;
    m_kindFlags = o.m_kindFlags;
    m_compareFlags = o.m_compareFlags;
    m_pictureText = o.m_pictureText;
    m_dataType = o.m_dataType;
    m_nativeType = o.m_nativeType;
    m_cDataType = o.m_cDataType;
    m_precision = o.m_precision;
    m_scale = o.m_scale;
    m_nullType = o.m_nullType;
    m_refFieldId = o.m_refFieldId;
    m_auxValue = o.m_auxValue;
    m_defaultValue = o.m_defaultValue;
    m_auxText = o.m_auxText;
    m_auxNumber = o.m_auxNumber;
}

void TTableField::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TTableField*>(source);
    // Both fields must be of the same kind, and copying a field onto itself is refused.
    if (!QVASSERT(o != nullptr && o != this && o->m_fieldKind == m_fieldKind)) return;
    TRepositObject::bitwiseCopy(source);
    assignMembers(*o);
}

int TTableField::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTableField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // A copy starts without values of its own; the source's are cloned, never shared.
    QVASSERT(getFieldAttrs() == nullptr);
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    const RWTPtrSortedVector<TTableFieldAttr>* theirs = from->getFieldAttrs();
    // A list is created only when there is something to clone, so an empty list on the source side
    // leaves the copy without one.
    if (theirs != nullptr && theirs->entries() > 0) {
        createFieldAttrs();
        if (copyFieldAttrs(theirs, getFieldAttrs(), flags, copyEngine) == 0) return 0;
    }
    return 1;
}

int TTableField::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTableField*>(source);
    if (!QVASSERT(from != nullptr && from != this && from->m_fieldKind == m_fieldKind)) return 0;
    // These members say which field this is within its table. They are saved before the base
    // replaces the contents and put back afterwards, so that links by field id still hold.
    const uint32_t fieldId = m_fieldId, tableId = m_tableId, nextId = m_nextFieldId;
    const int auxNumber = m_auxNumber;
    const QvUString description = m_description;
    const int dataType = m_dataType, precision = m_precision, scale = m_scale;
    const uint32_t nativeType = m_nativeType, cDataType = m_cDataType, nullType = m_nullType;
    if (TRepositObject::replaceObject(source, flags, copyEngine) == 0) return 0;
    m_fieldId = fieldId;
    m_tableId = tableId;
    m_nextFieldId = nextId;
    m_auxNumber = auxNumber;
    // Bit 0 of the flags keeps the field's own description.
    if (flags & 1u) m_description = description;
    // This flag keeps the field's own data type. The six members go together, since native type, C
    // type, precision, scale and null type describe one column and a mixture would not fit.
    if (flags & 0x8000000u) {
        m_dataType = dataType;
        m_nativeType = nativeType;
        m_cDataType = cDataType;
        m_precision = precision;
        m_scale = scale;
        m_nullType = nullType;
    }
    const RWTPtrSortedVector<TTableFieldAttr>* theirs = from->getFieldAttrs();
    if (theirs != nullptr && theirs->entries() > 0) {
        if (getFieldAttrs() == nullptr) createFieldAttrs();
        return replaceFieldAttrs(theirs, getFieldAttrs(), flags, copyEngine);
    }
    // The other field has no values, so the old ones must go as well; otherwise attributes would
    // survive that the replacing field does not have.
    deleteFieldAttrs();
    return 1;
}

void TTableField::setFieldAttrs(RWTPtrSortedVector<TTableFieldAttr>*) {}

int TTableField::copyFieldAttrs(const RWTPtrSortedVector<TTableFieldAttr>* from,
                                RWTPtrSortedVector<TTableFieldAttr>* to, uint32_t, TDeepCopy*) {
    // The target list must be empty, because clones are added without a look for existing entries.
    // Neither flags nor copy engine are passed on to the clones.
    if (!QVASSERT(from != nullptr && to != nullptr && to->entries() == 0)) return 0;
    for (size_t i = 0; i < from->entries(); ++i) {
        auto* clone = dynamic_cast<TTableFieldAttr*>((*from)[i]->createDeepCopy(0, nullptr));
        // Clones inserted before a failure stay in the target list, which then belongs to the
        // incomplete copy.
        if (clone == nullptr) return 0;
        to->insert(clone);
    }
    // A field copied on its own is not in its table yet: its values take the owner ids when the
    // copy's new ids are set.
    if (getParentTable() != nullptr) assignFieldIdToAttrs();
    return 1;
}

int TTableField::replaceFieldAttrs(const RWTPtrSortedVector<TTableFieldAttr>* from,
                                   RWTPtrSortedVector<TTableFieldAttr>* to, uint32_t flags, TDeepCopy*) {
    if (!QVASSERT(from != nullptr && to != nullptr)) return 0;
    // The old values by attribute id, so that each new value finds its match at once.
    std::vector<std::unique_ptr<TTableFieldAttr>> old;
    // Say the field holds attributes 3 and 5 and the other has 5 and 8: the old 5 is updated and
    // kept, 8 is cloned, and 3 is freed when old goes out of scope.
    std::unordered_map<uint32_t, size_t> byId;
    for (size_t i = 0; i < to->entries(); ++i) {
        old.emplace_back((*to)[i]);
        // emplace keeps the first entry when an attribute id occurs twice, so a second old value
        // with that id finds no match and is freed at the end.
        byId.emplace((*to)[i]->m_attrId, i);
    }
    // Ownership has passed to old, so the list is emptied without deleting its entries.
    to->clear();
    int result = 1;
    for (size_t i = 0; i < from->entries(); ++i) {
        TTableFieldAttr* value = (*from)[i];
        std::unique_ptr<TTableFieldAttr> target;
        auto hit = byId.find(value->m_attrId);
        // An old value can be used once: after the move its slot is null, and a second new value
        // with the same id gets a clone.
        if (hit != byId.end() && old[hit->second]) {
            target = std::move(old[hit->second]);
        } else {
            target.reset(dynamic_cast<TTableFieldAttr*>(value->createDeepCopy(0, nullptr)));
            if (!target) {
                result = 0;
                continue;
            }
        }
        // Of the flags just bit 0 is passed on. A failing value is left out and turns the result
        // to 0, but the remaining values are still handled.
        if (target->replaceObject(value, flags & 1u, nullptr) == 0) {
            result = 0;
            continue;
        }
        to->insert(target.release());
    }
    // Reused and cloned values alike take this field's ids as their owner.
    assignFieldIdToAttrs();
    return result;
}

int TTableField::isIdenticalTo(const TTableField* o, int) const {
    if (o == nullptr) return 0;
    // Compares name, description and column type, with case ignored in the texts. Ids, business
    // name, default value and attributes may differ.
    return m_name.equalsIgnoreCase(o->m_name) && m_description.equalsIgnoreCase(o->m_description) &&
                   m_dataType == o->m_dataType && m_nativeType == o->m_nativeType &&
                   m_precision == o->m_precision && m_scale == o->m_scale && m_nullType == o->m_nullType
               ? 1
               : 0;
}

void TTableField::tableError(const QvUString& text) const {
    // A field keeps no error text itself. Without a parent table the message is dropped, and the
    // caller has the return value alone.
    if (TRepTable* table = getParentTable()) table->setError(text);
}

void TTableField::clearTableError() const {
    if (TRepTable* table = getParentTable()) table->clearError();
}

int TTableField::iSetDataType(const QvUString& typeName, unsigned precision, int scale) {
    TRepTable* table = getParentTable();
    if (!QVASSERT(table != nullptr)) return -1;
    // A table the host has not set up is the host's mistake, not ours: it fails with the step
    // that is missing.
    if (table->getRepository() == nullptr) {
        table->setError(table->missingSetUp());
        return -1;
    }
    NRTS* registry = table->getRepository()->getDbTypeRegistry();
    if (registry == nullptr) {
        table->setError(
            u"The repository has no database-type registry: the host creates one and calls "
            u"setDbTypeRegistry before fields are given data types");
        return -1;
    }
    const int oldDataType = m_dataType, oldPrecision = m_precision, oldScale = m_scale;
    const uint32_t oldNative = m_nativeType;
    // Undoes a half-made change on the failure paths below. The C data type needs no saving,
    // because it is recomputed after the last point of failure.
    auto restore = [&] {
        m_dataType = oldDataType;
        m_nativeType = oldNative;
        m_precision = oldPrecision;
        m_scale = oldScale;
    };
    const auto dbType = static_cast<unsigned>(table->getDbType());
    unsigned native = 0;
    int odbc = m_dataType;
    bool fellBack = false;
    // 0 means the name was found, and odbc then holds the data type that belongs to it.
    if (tblGetNativeType(registry, native, dbType, typeName, &odbc) == 0) {
        m_dataType = odbc;
    } else {
        // An unknown name falls back to the type's text column.
        fellBack = true;
        m_dataType = 12;
        // If the database type has no fallback either, the name is reported as unknown and the old
        // type comes back.
        if (tblGetBestNativeType(registry, 12, dbType, native) != 0) {
            restore();
            table->setError(QvUString::format(tfieldMsg(TFIELD_MSG_UNKNOWN_TYPE).c_str(), typeName.c_str()));
            return -1;
        }
    }
    m_nativeType = native;
    // The scale is checked against the precision asked with it: a new field's own precision (or
    // an old one) would refuse a scale the new type takes.
    if (!canChangePrecision(static_cast<int>(precision))) {
        restore();
        return -1;
    }
    // Must be stored before the scale check, which reads m_precision. For a new field with
    // precision 0, a request for precision 10 and scale 2 would otherwise fail because 2 is above
    // 0.
    m_precision = static_cast<int>(precision);
    if (!canChangeScale(scale)) {
        restore();
        return -1;
    }
    m_scale = scale;
    if (m_precision < m_scale) m_scale = 0;
    int fixed = 0;
    // Some native types dictate their scale, and the precision below in the same way. Such a value
    // replaces the one asked for; a negative one counts as failure and undoes the change.
    if (tblGetFlagValue(registry, dbType, m_nativeType, 2, fixed)) {
        if (fixed < 0) {
            restore();
            return -1;
        }
        m_scale = fixed;
    }
    if (tblGetFlagValue(registry, dbType, m_nativeType, 4, fixed)) {
        if (fixed < 0) {
            restore();
            return -1;
        }
        m_precision = fixed;
    }
    // Comes after the fixed values are in place, because the C data type is computed from the
    // final precision.
    recomputeCDataType(0, 1);
    markTableChanged();
    // The caller asked for something else than the field now holds: the host hears what was kept.
    if (fellBack) {
        QvUString used;
        if (tblGetNativeTypeName(registry, m_nativeType, used) != 0)
            used = QvUString::format(u"%u", m_nativeType);
        table->getRepository()->reportMessage(0, 0, TFIELD_MSG_TYPE_FALLBACK, m_name.c_str(),
                                              typeName.c_str(), used.c_str(), m_precision, m_scale);
    } else if (m_precision != static_cast<int>(precision) || m_scale != scale) {
        table->getRepository()->reportMessage(0, 0, TFIELD_MSG_TYPE_FIXES_VALUES, m_name.c_str(),
                                              typeName.c_str(), m_precision, m_scale, precision, scale);
    }
    return 0;
}

int TTableField::canChangePrecision(int precision) {
    // Accepts 1 up to kMaxPrecision, both included. The field itself is not changed; the caller
    // stores the value.
    if (precision > kMaxPrecision) {
        tableError(QvUString::format(tfieldMsg(MSG_PRECISION_HIGH).c_str(), kMaxPrecision));
        return 0;
    }
    if (precision <= 0) {
        tableError(tfieldMsg(MSG_PRECISION_LOW));
        return 0;
    }
    return 1;
}

int TTableField::canChangeScale(int scale) {
    // A scale may be negative, but its size is limited by the current precision and by kMaxScale.
    // With precision 5, the scales 6 and -6 are both refused. A new precision must therefore be
    // set first.
    const int p = m_precision;
    if (scale > p) {
        tableError(tfieldMsg(MSG_SCALE_OVER_PRECISION));
        return 0;
    }
    if (scale >= 0) {
        if (scale > kMaxScale) {
            tableError(QvUString::format(tfieldMsg(MSG_SCALE_HIGH).c_str(), kMaxScale));
            return 0;
        }
        return 1;
    }
    // -scale cannot overflow: scale is above INT_MIN once it is below p >= INT_MIN.
    const long long magnitude = -static_cast<long long>(scale);
    if (magnitude > p) {
        tableError(tfieldMsg(MSG_SCALE_OVER_PRECISION));
        return 0;
    }
    if (magnitude > kMaxScale) {
        tableError(QvUString::format(tfieldMsg(MSG_NEG_SCALE_HIGH).c_str(), kMaxScale));
        return 0;
    }
    return 1;
}

int TTableField::canChangeNulltype(uint32_t newNullType) {
    clearTableError();
    // Null type 0 means nullable, which a primary key column cannot be. The earlier error is
    // cleared first, so an error found afterwards comes from this check.
    if (newNullType == 0 && isPrimaryKey()) {
        tableError(QvUString::format(tfieldMsg(MSG_PK_NULLABLE).c_str(), m_name.c_str()));
        return 0;
    }
    return 1;
}

int TTableField::canChangeKeyType(uint32_t bits) {
    if (bits == 0) return 1;
    // Clearing the lowest set bit leaves something when several are set: 0x300 & 0x2ff is 0x200
    // and is refused, while 0x100 & 0xff is 0 and passes.
    if ((bits & (bits - 1)) != 0) {
        tableError(QvUString::format(tfieldMsg(MSG_KEY_SEVERAL_BITS).c_str(), bits));
        return 0;
    }
    // A single bit below 256 is no key type, so 128 is refused and 256 is the lowest accepted. 0
    // has passed above as no key at all.
    if (bits < 256) {
        tableError(QvUString::format(tfieldMsg(MSG_KEY_LOW_BIT).c_str(), bits));
        return 0;
    }
    return 1;
}

int TTableField::canChangeFieldName(const QvUString* newName) {
    clearTableError();
    return checkFieldName(newName);
}

int TTableField::checkFieldName(const QvUString* newName) {
    TRepTable* table = getParentTable();
    if (!QVASSERT(table != nullptr)) return 0;
    // Null means the name the field already has is checked; the search for duplicates is then
    // skipped.
    const QvUString& candidate = newName ? *newName : m_name;
    QvUString reason;
    // The reserved-word check runs only when the general check has passed, so reason holds the
    // text of the first check that failed.
    if (!checkGeneralName(candidate, table->getObjectType(), reason, static_cast<int>(table->getDbType()),
                          table->getRepository(), table->isAsciiFieldNameOnly()) ||
        !checkReservedWord(candidate, table->getObjectType(), reason)) {
        table->setError(reason);
        return 0;
    }
    if (newName != nullptr) {
        const uint32_t id = table->getFieldId(candidate);
        TTableField* live = table->iGetNonDeletedField(candidate);
        // The name is looked up both by id and by pointer among the fields not deleted, and a hit
        // on another field by either refuses it. A hit on this field is fine, so setting its
        // current name again works.
        if ((id != 0 && id != m_fieldId) || (live != nullptr && live != this)) {
            table->setError(QvUString::format(tfieldMsg(MSG_DUP_FIELD).c_str(), candidate.c_str()));
            return 0;
        }
    }
    return 1;
}

int TTableField::iSetName(const QvUString& name) {
    // The check leaves its reason on the parent table. Name and change mark are touched only after
    // it passes, so a refused name leaves the field as it was.
    if (!canChangeFieldName(&name)) return -1;
    m_name = name;
    markTableChanged();
    return 0;
}

int TTableField::iSetBusinessName(const QvUString& name) {
    if (!canChangeFieldBName(&name)) return -1;
    m_businessName = name;
    markTableChanged();
    return 0;
}

int TTableField::iSetComments(const QvUString& text) {
    m_description = text;
    TRepTable* table = getParentTable();
    const int limit =
        getMaxCharsForBytes(kTfieldDescriptionBytes, table ? table->getRepository() : m_repository);
    // A text that is too long is cut without an error: with a limit of 999, a text of 1200
    // characters keeps its first 999. A negative limit means no cut.
    if (limit >= 0 && m_description.length() > static_cast<size_t>(limit))
        m_description = m_description.subString(0, static_cast<size_t>(limit));
    markTableChanged();
    return 0;
}

int TTableField::iSetDefaultValue(const QvUString& text) {
    m_defaultValue = text;
    markTableChanged();
    return 0;
}

int TTableField::iSetPortType(int bits, int set) {
    // Sets or clears just the given bits: from port type 1, setting 2 gives 3, and clearing 2
    // again gives 1.
    m_portType = set ? (m_portType | bits) : (m_portType & ~bits);
    markTableChanged();
    return 0;
}

int TTableField::iSetNullable(int nullable) {
    // The stored value is the reverse of the argument: nullable 1 is kept as null type 0. The
    // check therefore gets the reversed value too.
    if (!canChangeNulltype(nullable ? 0u : 1u)) return -1;
    m_nullType = nullable ? 0 : 1;
    markTableChanged();
    return 0;
}

void TTableField::markTableChanged() const {
    // A field's edit is its table's change: the save writes it, or refuses it when nobody holds
    // the table's write lock, instead of passing it by.
    if (TRepTable* table = getParentTable()) table->setModified(1);
}

// ---- typed attribute values ----

int TTableField::iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>&) {
    // Only the families know their database type's catalogue.
    REPOSIT_BASE_DEFAULT();
    // The failure is passed on by iGetAttrNameId, so look-ups by name or id fail for a field class
    // without a catalogue of its own.
    return -1;
}

TTableFieldAttr* TTableField::iGetFieldAttr(uint32_t) {
    REPOSIT_BASE_DEFAULT();
    return nullptr;
}

TTableFieldAttr* TTableField::getFieldAttr(uint32_t attrId) const {
    // Searches the existing values from the front and answers null when there is no list or no
    // match. Nothing is created and no error is set.
    const RWTPtrSortedVector<TTableFieldAttr>* attrs = getFieldAttrs();
    if (attrs == nullptr) return nullptr;
    for (TTableFieldAttr* a : *attrs)
        if (a->m_attrId == attrId) return a;
    return nullptr;
}

// byName decides the direction: with it, name is the input and attrId is filled; without it,
// attrId is the input and name is filled. On failure neither is changed.
int TTableField::iGetAttrNameId(int byName, uint32_t& attrId, QvUString& name) {
    RWTPtrOrderedVector<fieldAttributeInfo> catalogue;
    if (iListAttrInfo(catalogue) != 0) {
        // The list may have been partly filled before the failure, and its entries belong to this
        // method, so they are freed here as well.
        catalogue.clearAndDestroy();
        return -1;
    }
    int result = -1;
    for (const fieldAttributeInfo* info : catalogue) {
        const QvUString infoName(info->name);
        if (byName ? infoName.equalsIgnoreCase(name) != 0 : info->id == attrId) {
            if (byName)
                attrId = info->id;
            else
                name = infoName;
            result = 0;
            break;
        }
    }
    catalogue.clearAndDestroy();
    if (result != 0)
        tableError(byName ? QvUString::format(tfieldMsg(MSG_ATTR_UNKNOWN_NAME).c_str(), name.c_str())
                          : QvUString::format(tfieldMsg(MSG_ATTR_UNKNOWN_ID).c_str(), attrId));
    return result;
}

int TTableField::canFindAttribute(int byName, uint32_t& attrId, QvUString& name, TTableFieldAttr*& attr) {
    clearTableError();
    attr = nullptr;
    if (byName && name.isEmpty()) {
        tableError(tfieldMsg(MSG_ATTR_NO_NAME));
        return 0;
    }
    // Two things must hold: the catalogue knows the attribute, and the field has a value object
    // for it. If the second is missing, the caller gets the same message as for an unknown
    // attribute.
    if (iGetAttrNameId(byName, attrId, name) != 0) return 0;
    attr = iGetFieldAttr(attrId);
    if (attr != nullptr) return 1;
    tableError(byName ? QvUString::format(tfieldMsg(MSG_ATTR_UNKNOWN_NAME).c_str(), name.c_str())
                      : QvUString::format(tfieldMsg(MSG_ATTR_UNKNOWN_ID).c_str(), attrId));
    return 0;
}

int TTableField::getAttribute(uint32_t attrId, uint32_t valueType, QvUString& text) {
    QvUString name;
    TTableFieldAttr* attr = nullptr;
    if (!canFindAttribute(0, attrId, name, attr)) return -1;
    QvUString error;
    int number = 0;
    if (attr->iGetValue(name, valueType, 0, text, number, error) != 0) {
        tableError(error);
        return -1;
    }
    // Integers leave as decimal text, so that both value types can share this method.
    // iGetAttributeInt turns the text back into a number.
    if (valueType == TTableFieldAttr::VALUE_INT) text = QvUString::format(u"%d", number);
    return 0;
}

int TTableField::setAttribute(uint32_t attrId, uint32_t valueType, const QvUString& text) {
    QvUString name;
    TTableFieldAttr* attr = nullptr;
    if (!canFindAttribute(0, attrId, name, attr)) return -1;
    QvUString error;
    // The text is converted only for an integer attribute; for a text attribute the number stays 0
    // and is not used.
    const int number = valueType == TTableFieldAttr::VALUE_INT ? qvUToI(text.c_str()) : 0;
    if (attr->iSetValue(name, valueType, 0, text, number, error) != 0) {
        tableError(error);
        return -1;
    }
    markTableChanged();
    return 0;
}

int TTableField::iGetAttributeString(uint32_t attrId, QvUString& text) {
    return getAttribute(attrId, TTableFieldAttr::VALUE_TEXT, text);
}

int TTableField::iGetAttributeInt(uint32_t attrId, int& value) {
    QvUString text;
    // On failure value keeps what the caller had in it.
    if (getAttribute(attrId, TTableFieldAttr::VALUE_INT, text) != 0) return -1;
    value = qvUToI(text.c_str());
    return 0;
}

int TTableField::iSetAttributeString(uint32_t attrId, const QvUString& text) {
    return setAttribute(attrId, TTableFieldAttr::VALUE_TEXT, text);
}

int TTableField::iSetAttributeInt(uint32_t attrId, int value) {
    return setAttribute(attrId, TTableFieldAttr::VALUE_INT, QvUString::format(u"%d", value));
}

int TTableField::iGetFieldAttrIdFromName(const QvUString& name, uint32_t& attrId) {
    // The look-up takes its name by reference because it can also fill it, so the constant
    // argument needs a copy.
    QvUString n(name);
    return iGetAttrNameId(1, attrId, n);
}

int TTableField::iGetFieldInfo(QvUString& field, QvUString& table, QvUString& third) const {
    field = m_name;
    TRepTable* t = getParentTable();
    table = t ? t->getName() : QvUString();
    third.clear();
    return 0;
}

// ---- names and order ----

namespace {

using TfieldNameSet = std::unordered_set<QvUString, QvUStringNoCaseHash, QvUStringNoCaseEqual>;

// The first of name, base1, base2, ... that the set does not hold; the base loses its last
// character while a candidate would reach the limit, and stays shortened for later counters.
// counter is the last counter used (0 when the name was free).
QvUString firstFreeName(const QvUString& name, const TfieldNameSet& taken, unsigned& counter) {
    QvUString candidate = name;
    QvUString base = name;
    counter = 0;
    // A name of 79 characters that is taken shows the shortening: 79 plus one digit reaches 80, so
    // the base drops to 78 and the candidate has 79. A free name is returned as it is, even if it
    // is longer.
    while (taken.count(candidate) != 0) {
        ++counter;
        const QvUString suffix = QvUString::format(u"%u", counter);
        while (base.length() + suffix.length() >= kTfieldNameLimit && !base.isEmpty())
            base.remove(base.length() - 1);
        candidate = base + suffix;
    }
    return candidate;
}

}  // namespace

int TTableField::makeFieldNameUnique(const RWTValOrderedVector<TTableField*>* fields, unsigned) {
    RWTValOrderedVector<TTableField*> own;
    if (fields == nullptr) {
        TRepTable* table = getParentTable();
        if (!QVASSERT(table != nullptr)) return 0;
        // A source's, target's or transformation's field list answers no failure (the base's is a misuse
        // report).
        (void)table->getAllFields(own, 0);
        fields = &own;
    }
    // One pass builds the taken names; each candidate is then a single look-up.
    TfieldNameSet names, businessNames;
    for (const TTableField* f : *fields) {
        // The field itself and the list entry with its id are left out, or its own name would
        // count as taken and be changed for nothing.
        if (f == nullptr || f == this || f->m_fieldId == m_fieldId) continue;
        names.insert(f->m_name);
        if (!m_businessName.isEmpty()) businessNames.insert(f->m_businessName);
    }
    unsigned nameCounter = 0, businessCounter = 0;
    // Case is ignored: with "id" and "ID1" taken, "ID" becomes "ID2". Name and business name are
    // numbered separately, so their suffixes can differ. The result is 1 when at least one of them
    // changed.
    m_name = firstFreeName(m_name, names, nameCounter);
    if (!m_businessName.isEmpty())
        m_businessName = firstFreeName(m_businessName, businessNames, businessCounter);
    return nameCounter > 0 || businessCounter > 0 ? 1 : 0;
}

int TTableField::iGetOrder(unsigned& order) {
    TRepTable* table = getParentTable();
    if (!QVASSERT(table != nullptr)) return -1;
    RWTValOrderedVector<TTableField*> all;
    if (table->getAllFields(all, 1) != 0) return -1;
    // The order starts at 1 and counts the fields not deleted in front of this one: in A, B, C
    // with B deleted, C is 2. A field missing from the list gets one more than the number of
    // fields not deleted.
    order = 1;
    for (const TTableField* f : all) {
        if (f == this) break;
        if (!f->isDeleted()) ++order;
    }
    return 0;
}
