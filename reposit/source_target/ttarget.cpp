#include "reposit/source_target/ttarget.h"

#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/export/trevmgr.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcopy.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/objectid.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/transformations/fldnameuniq.h"
#include "reposit/validation/vldnamefix.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TTargetFieldAttr, TTableFieldAttr, CLASSID_TTargetFieldAttr)
QV_IMPLEMENT_SERIAL(TTargetField, TTableField, CLASSID_TTargetField)
QV_IMPLEMENT_SERIAL(TTargetIndex, TRepositObject, CLASSID_TTargetIndex)
QV_IMPLEMENT_SERIAL(TTargetIndexFld, TRepositObject, CLASSID_TTargetIndexFld)
QV_IMPLEMENT_SERIAL(TRepTarget, TRepSourceTarget, CLASSID_TRepTarget)
QV_IMPLEMENT_SERIAL(TTargXMLInfo, TRepXMLInfo, CLASSID_TTargXMLInfo)

namespace {

enum : int {
    MSG_BNAME_OTHER_TARGET = 51137,
    TTARGET_MSG_BNAME_TAKEN = 51138,
    MSG_BAD_DB_TYPE = 51245,
    TTARGET_MSG_NO_FIELD_ATTRS = 51247,
    TTARGET_MSG_CANNOT_CHANGE_TYPE = 51280,
    MSG_BAD_KEY_TYPE = 51284,
    MSG_INDEX_NAME_EMPTY = 32802,
    MSG_INDEX_NAME_LONG = 32803,
    MSG_INDEX_NAME_BLANK = 32804,
    MSG_INDEX_NAME_SPACE = 32805,
    MSG_INDEX_NAME_TAKEN = 32806,
    MSG_INDEX_FIELD_UNKNOWN = 32807,
    MSG_INDEX_FIELD_TAKEN = 32808,
    MSG_KEYWORD_EMPTY = 32816,
    MSG_KEYWORD_LONG = 32817,
    MSG_KEYWORD_TAKEN = 32818,
};

// Save log messages: success, failure; with a shortcut and without.
struct TtargetSaveMessages {
    int shortcutOk, shortcutFailed, targetOk, targetFailed;
};
constexpr TtargetSaveMessages kTtargetInsertMessages{12911, 12912, 12913, 12914};
constexpr TtargetSaveMessages kTtargetUpdateMessages{12915, 12916, 12917, 12918};
constexpr TtargetSaveMessages kTtargetDeleteMessages{12919, 12920, 12921, 12922};

// Sequences and the copy engine's id kinds.
constexpr const char* kTargetSeq = "TARGSEQ";
constexpr const char* kFieldSeq = "TARGFLDSEQ";
constexpr const char* kTtargetIndexSeq = "INDEXSEQ";
constexpr const char* kIndexFieldSeq = "INDEXFLDSEQ";
constexpr const char* kTtargetKeywordSeq = "KEYWORDSEQ";
enum : uint32_t {
    KIND_TARGET = 4,
    TTARGET_KIND_FIELD = 5,
    KIND_INDEX = 8,
    KIND_INDEX_FIELD = 9,
    KIND_KEYWORD = 20
};

constexpr uint32_t kTtargetSideTarget = 2;
constexpr uint32_t kTtargetShift = TRepTarget::kGlobalShift;
// Names of indexes and texts of keywords stay below this many characters.
constexpr size_t kTtargetNameLimit = 81;
// Name kind of targets and target fields for the invalid characters of a database type.
constexpr uint32_t kTargetNameKind = 2;

QvUString ttargetMsg(int n) {
    return qvGetMsg(n);
}

void ttargetShiftId(uint32_t& id) {
    if (id != 0) id += kTtargetShift;
}

// Precision and scale replacements for native types whose imports carried other values; a row
// of database type 0 ends the table.
struct TypeFix {
    uint32_t dbType, nativeType;
    int oldPrecision, newPrecision, oldScale, newScale;
};
constexpr TypeFix kTargetFieldTypeFixes[] = {
    {9, 3911, 2, 1, 0, 0},
    {9, 3908, 15, 16, 0, 16},
    {0, 0, 0, 0, 0, 0},
};

}  // namespace

namespace {

// Import switches off the immediate error display of the targets it creates and finds their
// fields by id.
TXmlKindOps targetOps() {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) { static_cast<TRepTarget*>(o)->enableErrorDisplay(enable); };
    ops.getField = [](const TRepositObject* o, unsigned id) -> TRepositObject* {
        return static_cast<const TRepTarget*>(o)->getField(static_cast<uint32_t>(id));
    };
    return ops;
}
const QvXmlKindOpsRegistration s_targetOps(QV_RUNTIME_CLASS(TRepTarget), targetOps());

}  // namespace

// ==== TTargXMLInfo ====

void TTargXMLInfo::serialize(QvArchive& ar) const {
    TRepXMLInfo::serialize(ar);
    qvWriteBlock(ar, *this, std::span<const QvField<TTargXMLInfo>>{});
}

void TTargXMLInfo::deserialize(QvArchive& ar, TObject* parent) {
    TRepXMLInfo::deserialize(ar, parent);
    qvReadBlock(ar, *this, std::span<const QvField<TTargXMLInfo>>{});
}

// ==== TTargetFieldAttr ====

void TTargetFieldAttr::serialize(QvArchive& ar) const {
    TTableFieldAttr::serialize(ar);
    qvWriteBlock(ar, *this, std::span<const QvField<TTargetFieldAttr>>{});
}

void TTargetFieldAttr::deserialize(QvArchive& ar, TObject* parent) {
    TTableFieldAttr::deserialize(ar, parent);
    qvReadBlock(ar, *this, std::span<const QvField<TTargetFieldAttr>>{});
}

int TTargetFieldAttr::getAttrIntDisplayName(QvUString& name, QvUString& value, uint32_t dbType, uint32_t dbSubType,
                                            TRepositoryBase* repository) {
    if (!QVASSERT(repository != nullptr && repository->getDbTypeRegistry() != nullptr)) return 0;
    return repository->getDbTypeRegistry()->getFieldAttrIntDisplayName(name, value, dbType, dbSubType,
                                                                       kTtargetSideTarget, m_attrId, 1);
}

int TTargetFieldAttr::getAttrCharDisplayName(QvUString& name, QvUString& value, uint32_t dbType,
                                             uint32_t dbSubType, TRepositoryBase* repository) {
    if (!QVASSERT(repository != nullptr && repository->getDbTypeRegistry() != nullptr)) return 0;
    return repository->getDbTypeRegistry()->getFieldAttrCharDisplayName(name, value, dbType, dbSubType,
                                                                        kTtargetSideTarget, m_attrId, 1);
}

// ==== TTargetField ====

namespace {

// The attribute values: an owned sorted vector of owned values, written in vector order.
struct FieldAttrOps {
    static void write(QvArchive& ar, const TTargetField& f, short tag) {
        const RWTPtrSortedVector<TTableFieldAttr>* attrs = f.getFieldAttrs();
        const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(attrs->entries()));
        for (const TTableFieldAttr* a : *attrs) ar.writeArrayElement(a);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, TTargetField& f) {
        // The field table knows ordered lists only; a sorted vector takes each value by insert.
        const unsigned n = ar.readArrayCount();
        if (f.getFieldAttrs() == nullptr) f.setFieldAttrs(new RWTPtrSortedVector<TTableFieldAttr>(n));
        for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* a = ar.readOwnedObject<TTableFieldAttr>(TTableFieldAttr::staticRuntimeClass()))
                f.getFieldAttrs()->insert(a);
    }
    static bool isEmpty(const TTargetField& f) { return f.getFieldAttrs() == nullptr; }
    static constexpr QvFieldOps<TTargetField> ops{&write, &read, &isEmpty};
};

// The parent table: a reference, never owned.
struct ParentTableOps {
    static void write(QvArchive& ar, const TTargetField& f, short tag) { ar.writeObject(tag, f.getParentTable()); }
    static void read(QvArchive& ar, TTargetField& f) {
        TObject* o = ar.readSharedObject(TRepTable::staticRuntimeClass());
        auto* table = dynamic_cast<TRepTable*>(o);
        // The field is written only for a table: a null or another kind fails the read (a read
        // with no value announced).
        if (table == nullptr) {
            ar.readUInt();
            return;
        }
        f.setParentTable(table);
    }
    static bool isEmpty(const TTargetField& f) { return f.getParentTable() == nullptr; }
    static constexpr QvFieldOps<TTargetField> ops{&write, &read, &isEmpty};
};

}  // namespace

// Tag 5 is not written.
const QvField<TTargetField> TTargetField::s_fields[] = {
    {0, &TTargetField::m_keyRefId},
    {1, &TTargetField::m_keyLink},
    {2, &TTargetField::m_keyFlags},
    {3, &TTargetField::m_fieldNumber},
    {4, &ParentTableOps::ops, qvIfNotEmpty},
    {6, &FieldAttrOps::ops, qvIfNotEmpty},
};

TTargetField::TTargetField() {
    TTargetField::reset();
}

TTargetField::~TTargetField() {
    deleteFieldAttrs();
}

void TTargetField::reset() {
    TTableField::reset();
    m_keyRefId = m_keyLink = m_keyFlags = m_fieldNumber = 0;
    m_parentTable = nullptr;
    // A new field has no link to drop; counting it would make every append walk the list.
    if (m_sibling != nullptr) noteTableFieldLinks();
    m_sibling = nullptr;
    m_fieldKind = KIND_TARGET;
    m_portType = PORT_INPUT;
    deleteFieldAttrs();
}

void TTargetField::serialize(QvArchive& ar) const {
    TTableField::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTargetField::deserialize(QvArchive& ar, TObject* parent) {
    TTableField::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

NRTS* TTargetField::registry() const {
    if (!QVASSERT(m_parentTable != nullptr && m_parentTable->getRepository() != nullptr)) return nullptr;
    NRTS* nrts = m_parentTable->getRepository()->getDbTypeRegistry();
    QVASSERT(nrts != nullptr);
    return nrts;
}

void TTargetField::setSibling(TTableField* sibling) {
    auto* next = dynamic_cast<TTargetField*>(sibling);
    if (!QVASSERT(sibling == nullptr || next != nullptr)) return;
    m_sibling = next;
    noteTableFieldLinks();
}

int TTargetField::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TTargetField&>(other);
    if (!QVASSERT(m_parentTable != nullptr && o.m_parentTable != nullptr)) return 0;
    if (m_parentTable->getObjectId() != o.m_parentTable->getObjectId()) return 0;
    return m_fieldId == o.m_fieldId ? 1 : 0;
}

int TTargetField::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    const auto& o = static_cast<const TTargetField&>(other);
    if (!QVASSERT(m_parentTable != nullptr && o.m_parentTable != nullptr)) return 0;
    if (m_parentTable->getObjectId() != o.m_parentTable->getObjectId()) return 0;
    return m_fieldId < o.m_fieldId ? 1 : 0;
}

void TTargetField::assignTargetMembers(const TTargetField& o) {
    m_keyRefId = o.m_keyRefId;
    m_keyLink = o.m_keyLink;
    m_keyFlags = o.m_keyFlags;
    m_fieldNumber = o.m_fieldNumber;
}

void TTargetField::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TTargetField*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TTableField::bitwiseCopy(source);
    assignTargetMembers(*o);
}

int TTargetField::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTargetField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (TTableField::copyObject(source, flags, copyEngine) == 0) return 0;
    assignTargetMembers(*from);
    m_parentTable = nullptr;
    m_sibling = nullptr;
    noteTableFieldLinks();
    return 1;
}

int TTargetField::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTargetField*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    TRepTable* parent = m_parentTable;
    TTargetField* sibling = m_sibling;
    const int result = TTableField::replaceObject(source, flags, copyEngine);
    m_parentTable = parent;
    m_sibling = sibling;
    if (result == 0) return 0;
    assignTargetMembers(*from);
    return 1;
}

int TTargetField::countIds(TRepositObject* matched, TDeepCopy* copyEngine, int, int addShift, int removeShift) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto* match = dynamic_cast<TTargetField*>(matched);
    if (match != nullptr)
        copyEngine->addIds(TTARGET_KIND_FIELD, match->m_fieldId, m_fieldId, addShift, removeShift);
    else
        copyEngine->addIds(TTARGET_KIND_FIELD, m_fieldId, 0, addShift, removeShift);
    return 1;
}

int TTargetField::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    m_fieldId = copyEngine->getNewObjectId(TTARGET_KIND_FIELD, m_fieldId);
    if (m_nextFieldId != 0) m_nextFieldId = copyEngine->getNewObjectId(TTARGET_KIND_FIELD, m_nextFieldId);
    m_keyRefId = 0;
    assignFieldIdToAttrs();
    return 1;
}

void TTargetField::setPrimaryKey(int on) {
    if (on) {
        m_keyFlags |= KEY_PRIMARY;
        m_nullType = 1;
    } else {
        m_keyFlags &= ~KEY_PRIMARY;
    }
}

void TTargetField::setForeignKey(int on) {
    if (on)
        m_keyFlags |= KEY_FOREIGN;
    else
        m_keyFlags &= ~KEY_FOREIGN;
}

void TTargetField::setGeneratedPrimaryKey(int on) {
    if (on) {
        m_keyFlags |= KEY_GENERATED | KEY_PRIMARY;
        m_nullType = 1;
    } else {
        m_keyFlags &= ~(KEY_GENERATED | KEY_PRIMARY);
    }
}

int TTargetField::iSetKey(uint32_t bits, int set, int check) {
    if (check && canChangeKeyType(bits) == 0) return -1;
    if (bits != 0) {
        if (set)
            m_keyFlags |= bits;
        else
            m_keyFlags &= ~bits;
    } else if (set) {
        m_keyFlags = 0;
    }
    return 0;
}

int TTargetField::canChangeKeyType(uint32_t keyType) {
    if (TTableField::canChangeKeyType(keyType) == 0) return 0;
    if (keyType == 0) return 1;
    NRTS* nrts = registry();
    if (nrts == nullptr) return 0;
    const uint32_t dbType = m_parentTable->getDbType();
    RWTValOrderedVector<unsigned> valid;
    nrts->getValidKeyTypes(dbType, m_parentTable->getDbSubType(), kTtargetSideTarget, valid);
    for (unsigned k : valid)
        if (k == keyType) return 1;
    m_parentTable->setError(QvUString::format(ttargetMsg(MSG_BAD_KEY_TYPE).c_str(), dbType, keyType));
    return 0;
}

// ---- attributes ----

void TTargetField::createFieldAttrs() {
    if (m_fieldAttrs == nullptr) m_fieldAttrs = new RWTPtrSortedVector<TTableFieldAttr>(kAttrCapacity);
}

void TTargetField::deleteFieldAttrs() {
    if (m_fieldAttrs == nullptr) return;
    m_fieldAttrs->clearAndDestroy();
    delete m_fieldAttrs;
    m_fieldAttrs = nullptr;
}

void TTargetField::assignFieldIdToAttrs() {
    if (m_fieldAttrs == nullptr) return;
    if (!QVASSERT(m_parentTable != nullptr)) return;
    for (TTableFieldAttr* a : *m_fieldAttrs) {
        a->m_ownerFieldId = m_fieldId;
        a->m_ownerTableId = m_parentTable->getObjectId();
        a->m_ownerKind = 2;
    }
}

void TTargetField::setFieldAttr(uint32_t attrId, uint32_t valueType, int intValue, const QvUString& text) {
    if (TTableFieldAttr* held = getFieldAttr(attrId)) {
        held->m_valueType = valueType;
        held->m_intValue = intValue;
        held->m_textValue = text;
        return;
    }
    auto* attr = dynamic_cast<TTableFieldAttr*>(TTargetFieldAttr::staticRuntimeClass()->CreateObject());
    if (!QVASSERT(attr != nullptr)) return;
    attr->m_ownerFieldId = m_fieldId;
    attr->m_attrId = attrId;
    attr->m_valueType = valueType;
    attr->m_intValue = intValue;
    attr->m_textValue = text;
    createFieldAttrs();
    m_fieldAttrs->insert(attr);
}

void TTargetField::setFieldAttr(TTableFieldAttr* attr) {
    if (!QVASSERT(attr != nullptr)) return;
    createFieldAttrs();
    TTableFieldAttr* held = getFieldAttr(attr->m_attrId);
    if (held == attr) return;
    if (held != nullptr) {
        for (size_t i = 0; i < m_fieldAttrs->entries(); ++i)
            if ((*m_fieldAttrs)[i] == held) {
                m_fieldAttrs->removeAt(i);
                break;
            }
        delete held;
    }
    m_fieldAttrs->insert(attr);
}

int TTargetField::iListAttrInfo(RWTPtrOrderedVector<fieldAttributeInfo>& out) {
    NRTS* nrts = registry();
    if (nrts == nullptr) return -1;
    if (nrts->listFieldAttrs(m_parentTable->getDbType(), m_parentTable->getDbSubType(), kTtargetSideTarget,
                             out) != 0)
        return 0;
    m_parentTable->setError(
        QvUString::format(ttargetMsg(TTARGET_MSG_NO_FIELD_ATTRS).c_str(), m_parentTable->getName().c_str()));
    return -1;
}

void TTargetField::initializeAttrs() {
    NRTS* nrts = registry();
    if (nrts == nullptr) return;
    // A type the registry does not know changes nothing; a known type without field attributes
    // leaves the column without values.
    const uint32_t dbType = m_parentTable->getDbType();
    if (nrts->findDBType(dbType) == nullptr) return;
    RWTPtrOrderedVector<fieldAttributeInfo> infos;
    nrts->listFieldAttrs(dbType, m_parentTable->getDbSubType(), kTtargetSideTarget, infos);
    std::unordered_map<uint32_t, const fieldAttributeInfo*> listed;
    for (const fieldAttributeInfo* info : infos)
        if (QVASSERT(info != nullptr)) listed.emplace(info->id, info);
    if (m_fieldAttrs != nullptr) {
        for (size_t i = m_fieldAttrs->entries(); i-- > 0;) {
            TTableFieldAttr* a = (*m_fieldAttrs)[i];
            if (!QVASSERT(a != nullptr)) continue;
            if (listed.count(a->m_attrId) == 0) delete m_fieldAttrs->removeAt(i);
        }
    }
    for (const fieldAttributeInfo* info : infos) {
        if (info == nullptr) continue;
        createFieldAttrs();
        const uint32_t valueType = info->valueType != 0 ? TTableFieldAttr::VALUE_INT : TTableFieldAttr::VALUE_TEXT;
        if (TTableFieldAttr* held = getFieldAttr(info->id))
            held->m_valueType = valueType;
        else
            setFieldAttr(info->id, valueType, 0, QvUString());
    }
    if (m_fieldAttrs != nullptr && m_fieldAttrs->entries() == 0) deleteFieldAttrs();
    infos.clearAndDestroy();
}

// ---- others ----

void TTargetField::putIntoList(TTargetField* first, RWTValOrderedVector<TTargetField*>& out) {
    for (TTargetField* f = first; f != nullptr; f = f->m_sibling) out.append(f);
}

void TTargetField::takeOutFromList(const RWTValOrderedVector<TTargetField*>* list, TTargetField*& first) {
    noteTableFieldLinks();
    first = nullptr;
    if (list == nullptr || list->entries() == 0) return;
    for (size_t i = 0; i < list->entries(); ++i)
        (*list)[i]->m_sibling = i + 1 < list->entries() ? (*list)[i + 1] : nullptr;
    first = (*list)[0];
}

int TTargetField::iGetPKTable(const QvUString& table, const QvUString&, TCacheManager* cache, TRepTable*& out) {
    out = nullptr;
    if (!QVASSERT(cache != nullptr && m_parentTable != nullptr)) return 0;
    if (table.compare(m_parentTable->getName()) != 0) {
        const unsigned id = cache->getTargetId(table, 0);
        if (id != 0) out = cache->getTarget(id, 0, 0, 0, 1, 1);
    } else {
        out = m_parentTable;
    }
    return 0;
}

int TTargetField::initIDs() {
    if (!QVASSERT(m_parentTable != nullptr)) return -1;
    return m_parentTable->assignIds(nullptr) == 0 ? 0 : -1;
}

int TTargetField::isIdenticalTo(const TTableField* other, int strict) const {
    if (other == nullptr || TTableField::isIdenticalTo(other, strict) == 0) return 0;
    auto* o = dynamic_cast<const TTargetField*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    if (m_keyFlags != o->m_keyFlags) return 0;
    if (strict == 0) return 1;
    NRTS* nrts = registry();
    if (nrts == nullptr) return 1;
    if (nrts->isFlagSet(static_cast<int>(m_nativeType), NRTS::kFlagDisplayFormat))
        return m_pictureText.equalsIgnoreCase(o->m_pictureText);
    return 1;
}

int TTargetField::changeDbType(uint32_t dbType) {
    NRTS* nrts = registry();
    if (nrts == nullptr) return 0;
    unsigned converted = 0;
    if (!QVASSERT(nrts->convertNativeType(m_nativeType, converted, dbType) == 0 && converted != 0)) return 0;
    m_nativeType = converted;
    int odbc = 0;
    if (!QVASSERT(nrts->getODBCDataType(m_nativeType, odbc) == 0)) return 0;
    m_dataType = odbc;
    if (nrts->isFlagSet(static_cast<int>(m_nativeType), 2)) {
        int scale = 0;
        if (!QVASSERT(nrts->getScale(m_nativeType, scale) == 0)) return 0;
        m_scale = scale;
    }
    if (nrts->isFlagSet(static_cast<int>(m_nativeType), 4)) {
        int precision = 0;
        if (!QVASSERT(nrts->getPrecision(m_nativeType, precision) == 0)) return 0;
        m_precision = precision;
    }
    m_cDataType = CRTSGetCDatatype(m_dataType, 0, m_precision, 0, 1);
    m_pictureText.clear();
    replaceInvalidChars(m_name, kTargetNameKind, static_cast<int>(dbType), m_parentTable->getRepository());
    ::makeFieldNameUnique(this, nullptr, 0);
    if (NRTS::isTruePluginDBType(dbType)) initializeAttrs();
    return 1;
}

void TTargetField::applyTargetFieldTypeFixes() {
    if (m_parentTable == nullptr) return;
    const uint32_t dbType = m_parentTable->getDbType();
    for (const TypeFix* fix = kTargetFieldTypeFixes; fix->dbType != 0; ++fix) {
        if (fix->dbType != dbType || fix->nativeType != m_nativeType) continue;
        if (m_precision == fix->oldPrecision) m_precision = fix->newPrecision;
        if (m_scale == fix->oldScale) m_scale = fix->newScale;
    }
}

// ==== TTargetIndexFld ====

const QvField<TTargetIndexFld> TTargetIndexFld::s_fields[] = {
    {0, &TTargetIndexFld::m_indexFieldId},
    {1, &TTargetIndexFld::m_indexId},
    {2, &TTargetIndexFld::m_name},
    {3, &TTargetIndexFld::m_nextIndexFieldId},
    qvRef<&TTargetIndexFld::m_index>(4, qvIfNotEmpty),
    // Each field of the chain is claimed by the one before it (the first by its index).
    qvField<&TTargetIndexFld::m_nextIndexField>(5, qvIfNotEmpty),
};

void TTargetIndexFld::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTargetIndexFld::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

TTargetIndexFld::~TTargetIndexFld() {
    TTargetIndexFld* next = m_nextIndexField;
    m_nextIndexField = nullptr;
    while (next != nullptr) {
        TTargetIndexFld* after = next->m_nextIndexField;
        next->m_nextIndexField = nullptr;
        delete next;
        next = after;
    }
}

void TTargetIndexFld::reset() {
    m_indexFieldId = m_indexId = m_nextIndexFieldId = 0;
    m_name.clear();
    m_index = nullptr;
    m_nextIndexField = nullptr;
}

void TTargetIndexFld::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TTargetIndexFld*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_indexFieldId = o->m_indexFieldId;
    m_indexId = o->m_indexId;
    m_name = o->m_name;
    m_nextIndexFieldId = o->m_nextIndexFieldId;
    // The links stay this field's: the one to the next field owns it.
}

int TTargetIndexFld::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTargetIndexFld*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    m_index = nullptr;
    m_nextIndexField = nullptr;
    return 1;
}

int TTargetIndexFld::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTargetIndexFld*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    const uint32_t id = m_indexFieldId, indexId = m_indexId;
    TTargetIndex* index = m_index;
    TTargetIndexFld* next = m_nextIndexField;
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    m_indexFieldId = id;
    m_indexId = indexId;
    m_index = index;
    m_nextIndexField = next;
    return result != 0 ? 1 : 0;
}

int TTargetIndexFld::countIds(TRepositObject* matched, TDeepCopy* copyEngine, int, int addShift, int removeShift) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto* match = dynamic_cast<TTargetIndexFld*>(matched);
    if (match != nullptr)
        copyEngine->addIds(KIND_INDEX_FIELD, match->m_indexFieldId, m_indexFieldId, addShift, removeShift);
    else
        copyEngine->addIds(KIND_INDEX_FIELD, m_indexFieldId, 0, addShift, removeShift);
    return 1;
}

int TTargetIndexFld::setIds(TDeepCopy* copyEngine, uint32_t) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    m_indexFieldId = copyEngine->getNewObjectId(KIND_INDEX_FIELD, m_indexFieldId);
    if (m_nextIndexFieldId != 0) m_nextIndexFieldId = copyEngine->getNewObjectId(KIND_INDEX_FIELD, m_nextIndexFieldId);
    return 1;
}

// ==== TTargetIndex ====

namespace {

// The second view of the chain: references only, in chain order.
struct IndexFieldViewOps {
    static void write(QvArchive& ar, const TTargetIndex& index, short tag) {
        auto& fields = const_cast<TTargetIndex&>(index).getIndexFields();
        const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(fields.entries()));
        for (const TTargetIndexFld* f : fields) ar.writeArrayElement(f);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, TTargetIndex& index) {
        auto& fields = index.getIndexFields();
        fields.clear();
        const unsigned n = ar.readArrayCount();
        for (unsigned i = 0; i < n && !ar.isFailed(); ++i) {
            // Not claimed here: each element belongs to the chain, which claims it.
            TObject* o = ar.readSharedObject(TTargetIndexFld::staticRuntimeClass());
            auto* f = dynamic_cast<TTargetIndexFld*>(o);
            if (o != nullptr && f == nullptr) ar.readUInt();  // another kind: fail the read
            if (f != nullptr) fields.append(f);
        }
    }
    static bool isEmpty(const TTargetIndex& index) {
        return const_cast<TTargetIndex&>(index).getIndexFields().entries() == 0;
    }
    static constexpr QvFieldOps<TTargetIndex> ops{&write, &read, &isEmpty};
};

}  // namespace

const QvField<TTargetIndex> TTargetIndex::s_fields[] = {
    {0, &TTargetIndex::m_indexId},
    {1, &TTargetIndex::m_targetId},
    {2, &TTargetIndex::m_name},
    {3, &TTargetIndex::m_unique},
    {4, &TTargetIndex::m_firstIndexFieldId},
    {5, &TTargetIndex::m_nextIndexId},
    {6, &TTargetIndex::m_description},
    qvRef<&TTargetIndex::m_target>(7, qvIfNotEmpty),
    // Each index of the list is claimed by the one before it (the first by its target).
    qvField<&TTargetIndex::m_nextIndex>(8, qvIfNotEmpty),
    qvField<&TTargetIndex::m_firstIndexField>(9, qvIfNotEmpty),
    {10, &IndexFieldViewOps::ops, qvIfNotEmpty},
};

TTargetIndex::TTargetIndex() {
    TTargetIndex::reset();
}

TTargetIndex::~TTargetIndex() {
    deleteChain();
    // The rest of the list is this index's, one at a time so that a long list needs no deep stack.
    TTargetIndex* next = m_nextIndex;
    m_nextIndex = nullptr;
    while (next != nullptr) {
        TTargetIndex* after = next->m_nextIndex;
        next->m_nextIndex = nullptr;
        delete next;
        next = after;
    }
}

void TTargetIndex::deleteChain() {
    m_indexFields.clear();
    delete m_firstIndexField;
    m_firstIndexField = nullptr;
}

void TTargetIndex::reset() {
    m_repository = nullptr;
    m_indexId = m_targetId = m_unique = m_firstIndexFieldId = m_nextIndexId = 0;
    m_name.clear();
    m_description.clear();
    m_target = nullptr;
    m_nextIndex = nullptr;
    m_firstIndexField = nullptr;
}

void TTargetIndex::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TTargetIndex::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    qvReadBlock(ar, *this, s_fields);
}

void TTargetIndex::appendIndexField(TTargetIndexFld* field) {
    if (!QVASSERT(field != nullptr)) return;
    field->m_nextIndexField = nullptr;
    field->m_index = this;
    if (m_firstIndexField == nullptr) {
        m_firstIndexField = field;
    } else {
        TTargetIndexFld* last = m_firstIndexField;
        while (last->m_nextIndexField != nullptr) last = last->m_nextIndexField;
        last->m_nextIndexField = field;
    }
    m_indexFields.append(field);
}

void TTargetIndex::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TTargetIndex*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::bitwiseCopy(source);
    m_indexId = o->m_indexId;
    m_targetId = o->m_targetId;
    m_name = o->m_name;
    m_unique = o->m_unique;
    m_firstIndexFieldId = o->m_firstIndexFieldId;
    m_nextIndexId = o->m_nextIndexId;
    m_description = o->m_description;
    // The links stay this index's: the one to the next index owns it.
}

int TTargetIndex::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTargetIndex*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (TRepositObject::copyObject(source, flags, copyEngine) == 0) return 0;
    m_indexFields.clear();
    m_target = nullptr;
    m_nextIndex = nullptr;
    if (from->m_firstIndexField != nullptr) return copyIndexFields(from->m_firstIndexField, flags, copyEngine);
    return 1;
}

int TTargetIndex::copyIndexFields(TTargetIndexFld* sourceFirst, uint32_t flags, TDeepCopy*) {
    if (!QVASSERT(m_firstIndexField == nullptr)) return 0;
    TTargetIndexFld* last = nullptr;
    for (TTargetIndexFld* f = sourceFirst; f != nullptr; f = f->m_nextIndexField) {
        auto* copy = dynamic_cast<TTargetIndexFld*>(f->createDeepCopy(flags, nullptr));
        if (!QVASSERT(copy != nullptr)) return 0;
        copy->m_index = this;
        copy->m_nextIndexField = nullptr;
        if (last == nullptr)
            m_firstIndexField = copy;
        else
            last->m_nextIndexField = copy;
        last = copy;
    }
    return 1;
}

int TTargetIndex::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TTargetIndex*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    TTargetIndexFld* first = m_firstIndexField;
    const uint32_t id = m_indexId, nextId = m_nextIndexId;
    const int result = TRepositObject::replaceObject(source, flags, copyEngine);
    m_firstIndexField = first;
    m_indexId = id;
    m_nextIndexId = nextId;
    if (result == 0) return 0;
    m_nextIndex = nullptr;
    m_target = nullptr;
    return replaceIndexFields(from->m_firstIndexField, flags, copyEngine);
}

int TTargetIndex::replaceIndexFields(TTargetIndexFld* sourceFirst, uint32_t flags, TDeepCopy* copyEngine) {
    if (sourceFirst == nullptr) {
        // The source has no fields: every field of this index is a leftover.
        for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField) f->setDeleted(1);
        m_indexFields.clear();
        for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField) m_indexFields.append(f);
        return 1;
    }
    if (!QVASSERT(sourceFirst->m_index != this)) return 0;
    const bool byId = (flags & TRepTable::REPLACE_BY_ID) != 0;
    // The work list: the current chain, with look-ups by id or name that keep the first match.
    std::vector<TTargetIndexFld*> work;
    for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField) work.push_back(f);
    std::unordered_map<uint32_t, std::vector<size_t>> byIdIndex;
    std::unordered_map<std::u16string, std::vector<size_t>> byNameIndex;
    for (size_t i = work.size(); i-- > 0;) {
        if (byId)
            byIdIndex[work[i]->m_indexFieldId].push_back(i);
        else
            byNameIndex[std::u16string(work[i]->m_name.c_str(), work[i]->m_name.length())].push_back(i);
    }
    auto takeMatch = [&](const TTargetIndexFld* from) -> TTargetIndexFld* {
        std::vector<size_t>* slots = nullptr;
        if (byId) {
            auto it = byIdIndex.find(from->m_indexFieldId);
            if (it != byIdIndex.end()) slots = &it->second;
        } else {
            auto it = byNameIndex.find(std::u16string(from->m_name.c_str(), from->m_name.length()));
            if (it != byNameIndex.end()) slots = &it->second;
        }
        while (slots != nullptr && !slots->empty()) {
            const size_t i = slots->back();
            slots->pop_back();
            if (work[i] != nullptr) {
                TTargetIndexFld* match = work[i];
                work[i] = nullptr;
                return match;
            }
        }
        return nullptr;
    };
    std::vector<TTargetIndexFld*> chain;
    std::vector<std::unique_ptr<TTargetIndexFld>> made;
    for (TTargetIndexFld* from = sourceFirst; from != nullptr; from = from->m_nextIndexField) {
        if (from->isDeleted()) continue;
        TTargetIndexFld* field = takeMatch(from);
        if (field == nullptr) {
            auto* copy = dynamic_cast<TTargetIndexFld*>(from->createDeepCopy(flags, nullptr));
            if (copy == nullptr) return 0;
            made.emplace_back(copy);
            if (byId) copy->m_indexFieldId = from->m_indexFieldId;
            field = copy;
        }
        if (field->replaceObject(from, flags, copyEngine) == 0) {
            // The chain stays as it was; what was made here goes.
            return 0;
        }
        field->m_index = this;
        chain.push_back(field);
    }
    // Leftovers stay at the end of the chain, marked deleted, so that nothing is lost.
    for (TTargetIndexFld* f : work) {
        if (f == nullptr) continue;
        f->setDeleted(1);
        chain.push_back(f);
    }
    for (auto& m : made) (void)m.release();
    m_firstIndexField = chain.empty() ? nullptr : chain.front();
    m_indexFields.clear();
    for (size_t i = 0; i < chain.size(); ++i) {
        chain[i]->m_nextIndexField = i + 1 < chain.size() ? chain[i + 1] : nullptr;
        m_indexFields.append(chain[i]);
    }
    return 1;
}

int TTargetIndex::countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift, int removeShift) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    TTargetIndex* match = nullptr;
    if (matched != nullptr) {
        match = dynamic_cast<TTargetIndex*>(matched);
        if (!QVASSERT(match != nullptr)) return 0;
    }
    if (match != nullptr)
        copyEngine->addIds(KIND_INDEX, match->m_indexId, m_indexId, addShift, removeShift);
    else
        copyEngine->addIds(KIND_INDEX, m_indexId, 0, addShift, removeShift);
    if (m_firstIndexField == nullptr) return 1;
    // The matched index's fields by name (case-sensitive), first one kept.
    std::unordered_map<std::u16string, TTargetIndexFld*> theirs;
    if (match != nullptr)
        for (TTargetIndexFld* f = match->m_firstIndexField; f != nullptr; f = f->m_nextIndexField)
            theirs.emplace(std::u16string(f->m_name.c_str(), f->m_name.length()), f);
    for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField) {
        auto it = theirs.find(std::u16string(f->m_name.c_str(), f->m_name.length()));
        if (f->countIds(it != theirs.end() ? it->second : nullptr, copyEngine, flag, addShift, removeShift) == 0)
            return 0;
    }
    return 1;
}

int TTargetIndex::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    m_indexId = copyEngine->getNewObjectId(KIND_INDEX, m_indexId);
    if (m_nextIndexId != 0) m_nextIndexId = copyEngine->getNewObjectId(KIND_INDEX, m_nextIndexId);
    if (m_firstIndexField == nullptr) return 1;
    m_firstIndexFieldId = copyEngine->getNewObjectId(KIND_INDEX_FIELD, m_firstIndexFieldId);
    for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField) {
        f->m_indexId = m_indexId;
        if (copyEngine->setIds(f, flags) == 0) return 0;
    }
    return 1;
}

void TTargetIndex::setShortSkirtsIds(TTargetIndexFld* first) {
    for (TTargetIndexFld* f = first; f != nullptr; f = f->m_nextIndexField) {
        ttargetShiftId(f->m_indexFieldId);
        ttargetShiftId(f->m_indexId);
        ttargetShiftId(f->m_nextIndexFieldId);
    }
}

namespace {

// Rebuilds a list from an unordered vector by following stored ids from first. A look-up by id
// replaces a rescan per element; the first element with an id wins, as a scan from the start
// would find it. What the chain missed is appended in vector order, so nothing is lost.
template <class E, class GetId, class GetNext>
std::vector<E*> chainOrder(const std::vector<E*>& items, uint32_t first, GetId getId, GetNext getNext) {
    std::unordered_map<uint32_t, size_t> byId;
    byId.reserve(items.size());
    std::unordered_set<const E*> seen;
    std::vector<char> placed(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        // An element listed twice is placed once: a list must never meet itself.
        if (!QVASSERT(items[i] != nullptr) || !seen.insert(items[i]).second) {
            placed[i] = 1;
            continue;
        }
        byId.emplace(getId(items[i]), i);
    }
    const size_t distinct = seen.size();
    std::vector<E*> out;
    out.reserve(distinct);
    uint32_t expected = first;
    while (out.size() < distinct) {
        auto it = byId.find(expected);
        if (it == byId.end() || placed[it->second]) {
            qvassert(__FILE__, __LINE__);  // the stored chain is broken
            break;
        }
        placed[it->second] = 1;
        E* e = items[it->second];
        out.push_back(e);
        expected = getNext(e);
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (!placed[i]) out.push_back(items[i]);
    return out;
}

}  // namespace

int TTargetIndex::reorder() {
    std::vector<TTargetIndexFld*> items(m_indexFields.begin(), m_indexFields.end());
    // Fields the chain holds but the vector does not stay the index's too.
    std::unordered_set<const TTargetIndexFld*> listed(items.begin(), items.end());
    for (TTargetIndexFld* f = m_firstIndexField; f != nullptr; f = f->m_nextIndexField)
        if (listed.count(f) == 0) items.push_back(f);
    const std::vector<TTargetIndexFld*> order = chainOrder(
        items, m_firstIndexFieldId, [](TTargetIndexFld* f) { return f->m_indexFieldId; },
        [](TTargetIndexFld* f) { return f->m_nextIndexFieldId; });
    m_firstIndexField = order.empty() ? nullptr : order.front();
    for (size_t i = 0; i < order.size(); ++i) order[i]->m_nextIndexField = i + 1 < order.size() ? order[i + 1] : nullptr;
    return 0;
}

// ==== TRepTarget ====

// The fields, written as an array in list order and chained again in array order.
struct TRepTarget::FieldListOps {
    static void write(QvArchive& ar, const TRepTarget& t, short tag) {
        // A list being rebuilt cannot be written.
        QVASSERT(t.m_fieldListGuard == 0);
        RWTValOrderedVector<TTargetField*> fields;
        TTargetField::putIntoList(t.m_firstField, fields);
        const unsigned handle = ar.writeArrayBegin(tag, static_cast<unsigned>(fields.entries()));
        for (const TTargetField* f : fields) ar.writeArrayElement(f);
        ar.writeArrayEnd(handle);
    }
    static void read(QvArchive& ar, TRepTarget& t) {
        t.deleteFields();
        // An empty array reads as no fields.
        const unsigned n = ar.readArrayCount();
        RWTValOrderedVector<TTargetField*> fields;
        for (unsigned i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* f = ar.readOwnedObject<TTargetField>(TTargetField::staticRuntimeClass())) fields.append(f);
        TTargetField::takeOutFromList(&fields, t.m_firstField);
    }
    static bool isEmpty(const TRepTarget& t) { return t.m_firstField == nullptr; }
    static constexpr QvFieldOps<TRepTarget> ops{&write, &read, &isEmpty};
};

// The first index; each index claims the next one, so the whole list travels under this tag.
struct TRepTarget::IndexListOps {
    static void write(QvArchive& ar, const TRepTarget& t, short tag) { ar.writeObject(tag, t.m_firstIndex); }
    static void read(QvArchive& ar, TRepTarget& t) {
        t.deleteIndexes();
        t.m_firstIndex = ar.readOwnedObject<TTargetIndex>(TTargetIndex::staticRuntimeClass());
        QVASSERT(t.m_firstIndex != nullptr || ar.isFailed());
    }
    static bool isEmpty(const TRepTarget& t) { return t.m_firstIndex == nullptr; }
    static constexpr QvFieldOps<TRepTarget> ops{&write, &read, &isEmpty};
};

// Tag 8 is not written.
const QvField<TRepTarget> TRepTarget::s_fields[] = {
    {0, &TRepTarget::m_tableOptions},
    {1, &TRepTarget::m_constraint},
    {2, &TRepTarget::m_referenceId},
    {3, &TRepTarget::m_dbType},
    {4, &TRepTarget::m_firstIndexId},
    {5, &TRepTarget::m_tableType},
    {6, &FieldListOps::ops, qvIfNotEmpty},
    {7, &IndexListOps::ops, qvIfNotEmpty},
    qvField<&TRepTarget::m_xmlInfo>(9, qvIfNotEmpty),
    {10, &TRepTarget::m_keywordsFetched},
    qvField<&TRepTarget::m_keywords>(11, qvIfNotEmpty),
};

TRepTarget::TRepTarget() {
    m_keywords = new RWTPtrOrderedVector<TKeyWord>(kKeywordCapacity);
    m_curObjVersion = 1;
    TRepTarget::reset();
}

TRepTarget::~TRepTarget() {
    deleteFields();
    deleteIndexes();
    removeShortcut();
    delete m_xmlInfo;
    deleteKeywords();
    delete m_keywords;
}

void TRepTarget::deleteFields() {
    noteTableFieldLinks();
    while (m_firstField != nullptr) {
        TTargetField* next = m_firstField->m_sibling;
        delete m_firstField;
        m_firstField = next;
    }
    m_importLastField = nullptr;
}

void TRepTarget::deleteIndexes() {
    delete m_firstIndex;  // with the rest of the list
    m_firstIndex = nullptr;
    m_importLastIndex = nullptr;
}

void TRepTarget::deleteKeywords() {
    if (m_keywords != nullptr) m_keywords->clearAndDestroy();
}

void TRepTarget::reset() {
    TRepSourceTarget::reset();
    m_tableKind = 2;
    m_objectType = 2;
    m_tableOptions.clear();
    m_constraint.clear();
    m_referenceId = m_dbType = m_firstIndexId = m_tableType = 0;
    // Nothing else holds what a target owns: what reset drops it frees.
    deleteFields();
    deleteIndexes();
    delete m_xmlInfo;
    m_xmlInfo = nullptr;
    m_keywordsFetched = 0;
    m_fieldListGuard = 0;
    m_importLastField = nullptr;
    m_importLastIndex = nullptr;
    deleteKeywords();
}

void TRepTarget::serialize(QvArchive& ar) const {
    TRepSourceTarget::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepTarget::deserialize(QvArchive& ar, TObject* parent) {
    TRepSourceTarget::deserialize(ar, parent);
    const QvArchContext* context = ar.getContext();
    if (context != nullptr && context->getRepBase() != nullptr) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) f->setParentTable(this);
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) i->m_target = this;
}

void TRepTarget::setXMLInfo(TTargXMLInfo* info) {
    if (info == m_xmlInfo) return;
    delete m_xmlInfo;
    m_xmlInfo = info;
}

// ---- repository object ----

int TRepTarget::operator==(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return other.getObjectId() == getObjectId() ? 1 : 0;
}

int TRepTarget::operator<(const TRepositObject& other) const {
    if (!other.IsInstanceOf(GetRuntimeClass())) return 0;
    return getObjectId() < other.getObjectId() ? 1 : 0;
}

int TRepTarget::getObjConvArray(const TObjConvert*& table, uint32_t& count) const {
    static const TObjConvert kNoConversions[1] = {};
    table = kNoConversions;
    count = 0;
    return 0;
}

QvUString TRepTarget::getQualifiedName() const {
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

int TRepTarget::hasTableAttributes() const {
    return NRTSDbTypeHasTableAttrs(const_cast<TRepTarget*>(this));
}

int TRepTarget::hasFieldAttributes() const {
    return NRTSDbTypeHasFieldAttrs(const_cast<TRepTarget*>(this));
}

int TRepTarget::setDefaultFields() {
    qvassert(__FILE__, __LINE__);
    return 0;
}

void TRepTarget::changeStatus() {
    TRepSourceTarget::changeStatus();
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        f->setNew(0);
        f->setModified(0);
        if (f->isDeleted()) f->setSaved(1);
    }
}

int TRepTarget::iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) {
    if (TRepTable::iCreateGroup(name, order, out) != 0) return -1;
    if (QVASSERT(out != nullptr)) out->setTypeFlags(1);
    return 0;
}

int TRepTarget::iValidateOrderForField(TTableField* field, int order) {
    return iIsIndexValidForInputGroupOrder(field, order - 1);
}

void TRepTarget::iSetGroupType(TTableGroup* group) {
    if (QVASSERT(group != nullptr)) group->setTypeFlags(2);
}

int TRepTarget::iNewField(TTableField*& out) {
    out = nullptr;
    auto* field = dynamic_cast<TTargetField*>(TTargetField::staticRuntimeClass()->CreateObject());
    if (field == nullptr) return -1;
    field->setParentTable(this);
    field->initializeAttrs();
    out = field;
    return 0;
}

// ---- fields ----

void TRepTarget::setFirstField(TTableField* field) {
    auto* first = dynamic_cast<TTargetField*>(field);
    if (!QVASSERT(field == nullptr || first != nullptr)) return;
    m_firstField = first;
    noteTableFieldLinks();
}

void TRepTarget::appendField(TTargetField* field) {
    if (!QVASSERT(field != nullptr)) return;
    field->setParentTable(this);
    appendTopLevelField(field);
}

void TRepTarget::appendIndex(TTargetIndex* index) {
    if (!QVASSERT(index != nullptr)) return;
    index->m_nextIndex = nullptr;
    index->m_target = this;
    if (m_firstIndex == nullptr) {
        m_firstIndex = index;
        return;
    }
    TTargetIndex* last = m_firstIndex;
    while (last->m_nextIndex != nullptr) last = last->m_nextIndex;
    last->m_nextIndex = index;
}

TTableField* TRepTarget::getField(uint32_t fieldId) const {
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (f->m_fieldId == fieldId) return f;
    return nullptr;
}

TTableField* TRepTarget::getField(const QvUString& name) const {
    return findField(&name, 0, 0);
}

TTargetField* TRepTarget::findField(const QvUString* name, uint32_t fieldId, int liveOnly) const {
    if (name != nullptr) {
        for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
            if (f->m_name.equalsIgnoreCase(*name) && (!liveOnly || !f->isDeleted())) return f;
        return nullptr;
    }
    if (fieldId == 0) {
        // Neither a name nor an id: nothing to look for.
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    return static_cast<TTargetField*>(getField(fieldId));
}

int TRepTarget::getAllFields(RWTValOrderedVector<TTableField*>& out, int includeDeleted) const {
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (includeDeleted || !f->isDeleted()) out.append(f);
    return 0;
}

uint32_t TRepTarget::getFieldId(const QvUString& name) const {
    TTargetField* f = findField(&name, 0, 1);
    return f != nullptr ? f->m_fieldId : 0;
}

void TRepTarget::fieldLookup(const QvUString* table, const QvUString* field, TTableField** outField,
                             void** outGroup, int* outIndex) const {
    if (outField == nullptr || field == nullptr) return;
    *outField = nullptr;
    if (outGroup != nullptr) *outGroup = nullptr;
    if (outIndex != nullptr) *outIndex = 0;
    if (table == nullptr || table->equalsIgnoreCase(m_name)) *outField = getField(*field);
}

void TRepTarget::getAllTargetFields(TTargetField* first, RWTValOrderedVector<TTargetField*>& out) {
    out.clear();
    for (TTargetField* f = first; f != nullptr; f = f->m_sibling)
        if (!f->isDeleted()) out.append(f);
}

void TRepTarget::getAllTargetIndexes(TTargetIndex* first, RWTValOrderedVector<TTargetIndex*>& out) {
    std::unordered_set<const TTargetIndex*> held(out.begin(), out.end());
    for (TTargetIndex* i = first; i != nullptr; i = i->m_nextIndex)
        if (!i->isDeleted() && held.insert(i).second) out.append(i);
}

TTargetIndex* TRepTarget::getIndex(uint32_t indexId) const {
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex)
        if (i->m_indexId == indexId) return i;
    return nullptr;
}

TTargetIndex* TRepTarget::getIndex(const QvUString& name) const {
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex)
        if (i->m_name.equalsIgnoreCase(name)) return i;
    return nullptr;
}

TTargetField* TRepTarget::getFirstPrimaryKey() const {
    return getNextPrimaryKey(nullptr);
}

TTargetField* TRepTarget::getNextPrimaryKey(TTargetField* field) const {
    for (TTargetField* f = field != nullptr ? field->m_sibling : m_firstField; f != nullptr; f = f->m_sibling)
        if (f->isPrimaryKey()) return f;
    return nullptr;
}

TTargetField* TRepTarget::getFirstForeignKey() const {
    return getNextForeignKey(nullptr);
}

TTargetField* TRepTarget::getNextForeignKey(TTargetField* field) const {
    for (TTargetField* f = field != nullptr ? field->m_sibling : m_firstField; f != nullptr; f = f->m_sibling)
        if (f->isForeignKey()) return f;
    return nullptr;
}

TTargetField* TRepTarget::getForeignLinkKey() const {
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (f->isForeignKey() && f->m_keyLink == TTargetField::LINK_FOREIGN) return f;
    return nullptr;
}

TTargetField* TRepTarget::getGenPrimaryKey() const {
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if ((f->m_keyFlags & TTargetField::KEY_PRIMARY) && f->m_keyLink == TTargetField::LINK_GENERATED_KEY) return f;
    return nullptr;
}

// ---- ordering and editing ----

int TRepTarget::reorder(const RWTValOrderedVector<TTargetField*>& fields) {
    std::vector<TTargetField*> items(fields.begin(), fields.end());
    // Fields the list holds but the vector does not stay the target's too.
    std::unordered_set<const TTargetField*> listed(items.begin(), items.end());
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (listed.count(f) == 0) items.push_back(f);
    const std::vector<TTargetField*> order = chainOrder(
        items, m_firstFieldId, [](TTargetField* f) { return f->m_fieldId; },
        [](TTargetField* f) { return f->m_nextFieldId; });
    noteTableFieldLinks();
    m_firstField = order.empty() ? nullptr : order.front();
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->m_sibling = i + 1 < order.size() ? order[i + 1] : nullptr;
        order[i]->setParentTable(this);
    }
    return 0;
}

int TRepTarget::reorderIndexes(const RWTValOrderedVector<TTargetIndex*>& indexes) {
    std::vector<TTargetIndex*> items(indexes.begin(), indexes.end());
    std::unordered_set<const TTargetIndex*> listed(items.begin(), items.end());
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex)
        if (listed.count(i) == 0) items.push_back(i);
    const std::vector<TTargetIndex*> order = chainOrder(
        items, m_firstIndexId, [](TTargetIndex* i) { return i->m_indexId; },
        [](TTargetIndex* i) { return i->m_nextIndexId; });
    m_firstIndex = order.empty() ? nullptr : order.front();
    for (size_t i = 0; i < order.size(); ++i) order[i]->m_nextIndex = i + 1 < order.size() ? order[i + 1] : nullptr;
    return 0;
}

TTargetField* TRepTarget::findPrevField(TTargetField* first, TTargetField* field) {
    for (TTargetField* f = first; f != nullptr; f = f->m_sibling)
        if (f->m_sibling == field) return f;
    return nullptr;
}

int TRepTarget::moveField(TTargetField* field, TTargetField* anchor, int after) {
    if (!QVASSERT(field != nullptr && field->getParentTable() != nullptr)) return 0;
    if (field == anchor) return 1;
    noteTableFieldLinks();
    TTargetField* prev = findPrevField(m_firstField, field);
    if (prev == nullptr) {
        if (!QVASSERT(m_firstField == field)) return 0;
        m_firstField = field->m_sibling;
    } else {
        prev->m_sibling = field->m_sibling;
    }
    field->m_sibling = nullptr;
    TTargetField* insertAfter = after ? anchor : findPrevField(m_firstField, anchor);
    if (insertAfter == nullptr) {
        field->m_sibling = m_firstField;
        m_firstField = field;
    } else {
        field->m_sibling = insertAfter->m_sibling;
        insertAfter->m_sibling = field;
    }
    return 1;
}

int TRepTarget::iMoveField(TTableField* field, TTableField* before) {
    auto* f = dynamic_cast<TTargetField*>(field);
    auto* anchor = dynamic_cast<TTargetField*>(before);
    if (!QVASSERT(f != nullptr && (before == nullptr || anchor != nullptr))) return -1;
    return moveField(f, anchor, 0) == 1 ? 0 : -1;
}

int TRepTarget::canChangeDBType(uint32_t dbType, int checkOnly) {
    if (!QVASSERT(m_repository != nullptr && m_repository->getDbTypeRegistry() != nullptr)) return 0;
    NRTS* nrts = m_repository->getDbTypeRegistry();
    if (!nrts->isDBTypeValid(dbType, kTtargetSideTarget)) {
        setError(QvUString::format(ttargetMsg(MSG_BAD_DB_TYPE).c_str(), dbType));
        return 0;
    }
    if (checkOnly) return 1;
    if (nrts->dbTypeInfoCanChangeDbTypeTo(dbType, 0, kTtargetSideTarget) &&
        nrts->dbTypeInfoCanChangeDbTypeFrom(m_dbType, 0, kTtargetSideTarget))
        return 1;
    setError(QvUString::format(ttargetMsg(TTARGET_MSG_CANNOT_CHANGE_TYPE).c_str(), dbType, m_dbType));
    return 0;
}

int TRepTarget::changeDbType(uint32_t dbType) {
    if (dbType == m_dbType) return 1;
    m_dbType = dbType;
    resetNRTSFlags();
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (f->changeDbType(dbType) == 0) return 0;
    replaceInvalidChars(m_name, kTargetNameKind, static_cast<int>(dbType), m_repository);
    return 1;
}

int TRepTarget::iChangeDBType(uint32_t dbType, int checkOnly) {
    if (canChangeDBType(dbType, checkOnly) == 0) return -1;
    if (checkOnly) {
        m_dbType = dbType;
        resetNRTSFlags();
        return 0;
    }
    return changeDbType(dbType) ? 0 : -1;
}

uint32_t TRepTarget::getTableIdFromBName(const QvUString& businessName, TCacheManager* cache) {
    if (!QVASSERT(cache != nullptr)) return 0;
    QvUString name;
    const uint32_t id = cache->getTargetIdFromBusinessName(businessName, &name);
    if (id == 0) return 0;
    TRepTarget* found = cache->getTarget(id, 0, 0, 0, 1, 1);
    if (found != nullptr && !found->getBusinessName().equalsIgnoreCase(businessName))
        setError(QvUString::format(ttargetMsg(MSG_BNAME_OTHER_TARGET).c_str(), found->getName().c_str(),
                                   found->getBusinessName().c_str()));
    else
        setError(QvUString::format(ttargetMsg(TTARGET_MSG_BNAME_TAKEN).c_str(),
                                   found != nullptr ? found->getName().c_str() : name.c_str()));
    return id;
}

// ---- naming rules ----

int TRepTarget::canChangeIndexName(TTargetIndex* index, const QvUString& name) {
    if (!QVASSERT(index != nullptr)) return 0;
    if (name.isEmpty()) {
        setError(ttargetMsg(MSG_INDEX_NAME_EMPTY));
        return 0;
    }
    if (name.length() >= kTtargetNameLimit) {
        setError(ttargetMsg(MSG_INDEX_NAME_LONG));
        return 0;
    }
    for (size_t i = 0; i < name.length(); ++i) {
        const QvUChar c = name.c_str()[i];
        if (c == u' ') {
            setError(ttargetMsg(MSG_INDEX_NAME_BLANK));
            return 0;
        }
        if (!qvUIsAlnum(c) && qvUIsSpace(c)) {
            setError(ttargetMsg(MSG_INDEX_NAME_SPACE));
            return 0;
        }
    }
    for (TTargetIndex* other = m_firstIndex; other != nullptr; other = other->m_nextIndex) {
        if (other != index && !other->isDeleted() && other->m_name.equalsIgnoreCase(name)) {
            setError(ttargetMsg(MSG_INDEX_NAME_TAKEN));
            return 0;
        }
    }
    return 1;
}

int TRepTarget::canChangeIndexFieldName(TTargetIndex* index, TTargetIndexFld* field, const QvUString& name) {
    if (!QVASSERT(field != nullptr && index != nullptr)) return 0;
    if (findField(&name, 0, 0) == nullptr) {
        setError(ttargetMsg(MSG_INDEX_FIELD_UNKNOWN));
        return 0;
    }
    for (TTargetIndexFld* other = index->m_firstIndexField; other != nullptr; other = other->m_nextIndexField) {
        if (other != field && other->m_name.equalsIgnoreCase(name)) {
            setError(ttargetMsg(MSG_INDEX_FIELD_TAKEN));
            return 0;
        }
    }
    return 1;
}

int TRepTarget::canChangeKeywordName(TKeyWord* keyword, const QvUString& text) {
    if (text.isEmpty()) {
        setError(MSG_KEYWORD_EMPTY);
        return 0;
    }
    if (text.length() >= kTtargetNameLimit) {
        setError(MSG_KEYWORD_LONG);
        return 0;
    }
    if (!QVASSERT(m_keywords != nullptr)) return 0;
    for (TKeyWord* other : *m_keywords) {
        if (other != keyword && other->m_text.equalsIgnoreCase(text)) {
            setError(MSG_KEYWORD_TAKEN);
            return 0;
        }
    }
    return 1;
}

// ---- repository text ----

int TRepTarget::getLockValidateQuery(QvUString& query, int selector) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    // The object id goes out signed: ids of the global repository read as negative numbers.
    const QvUString o = QvUString::format(u"%d", static_cast<int>(getObjectId()));
    const QvUString t = QvUString::format(u"%u", getObjectType());
    const QvUString sId = QvUString::format(u"%u", getSubjectId(selector));
    const QvUString v = QvUString::format(u"%u", getVersionId(selector));
    const QvUString r = QvUString::format(u"%u", m_repository->TRepositoryBase::getRepositID());
    zostrstream out;
    out << u"SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.TARGET_ID, B.LAST_SAVED, "
           u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_TARG B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = "
           u"B.TARGET_ID   AND  B.TARGET_ID = "
        << o << u" AND  A.OBJECT_TYPE_ID =  " << t << u" AND  B.SUBJ_ID = " << sId << u" AND B.VERSIONID = " << v
        << u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID UNION SELECT A.OBJECT_LOCK_TYPE, "
           u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.OBJECT_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID "
           u" FROM  OPB_SHORTCUT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.OBJECT_ID   AND  B.OBJECT_ID = "
        << o << u" AND  A.OBJECT_TYPE_ID = " << t << u" AND  B.SUBJECT_ID = " << sId << u" AND B.VERSION_ID =  " << v
        << u" AND A.SUBJECT_ID = B.SUBJECT_ID  AND B.VERSION_ID = A.VERSION_ID  UNION  SELECT 0, 0, '', B.TARGET_ID, "
           u"B.LAST_SAVED, "
        << t << u" ,'', 0 FROM  OPB_TARG B  WHERE  B.TARGET_ID = " << o << u" AND  B.SUBJ_ID =  " << sId
        << u" AND B.VERSIONID = " << v << u" UNION  SELECT 0, 0, '', B.OBJECT_ID, B.CREATION_TIME, " << t
        << u" ,'', 0 FROM  OPB_SHORTCUT B  WHERE  B.OBJECT_ID = " << o
        << u" AND  B.OBJECT_TYPE = 24  AND  B.SUBJECT_ID =  " << sId << u" AND B.VERSION_ID =  " << v
        << u" UNION SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.VERSIONID, B.CREATION_TIME, "
           u"A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_SCHEMA B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = "
           u"B.VERSIONID   AND  A.OBJECT_TYPE_ID = "
        << 28u << u" AND  B.SUBJ_ID =  " << sId << u" AND B.VERSIONID =  " << v
        << u" AND A.SUBJECT_ID = B.SUBJ_ID  AND B.VERSIONID = A.VERSION_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, "
           u"A.OBJECT_LOCKER_ID, A.LOCK_TIME,  B.SUBJ_ID, B.CREATION_TIME, A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  "
           u"FROM  OPB_SUBJECT B, OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID   = B.SUBJ_ID   AND  B.SUBJ_ID = "
        << sId << u" AND  A.OBJECT_TYPE_ID =  " << 29u
        << u" AND A.SUBJECT_ID = B.SUBJ_ID  UNION  SELECT A.OBJECT_LOCK_TYPE, A.OBJECT_LOCKER_ID, A.LOCK_TIME,  "
           u"A.SUBJECT_ID, '', A.OBJECT_TYPE_ID, A.HOSTNAME, A.PROC_ID  FROM  OPB_OBJECT_LOCKS A  WHERE  A.OBJECT_ID = "
        << r << u" AND  A.OBJECT_TYPE_ID =  " << 43u;
    query = out.str();
    return 0;
}

int TRepTarget::getLastSavedQuery(QvUString& query, const RObjectID& id, uint32_t userId) {
    const int objectId = static_cast<int>(id.objectId), folderId = static_cast<int>(id.subjectId);
    const int user = static_cast<int>(userId);
    query = QvUString::format(
        u"SELECT B.LAST_SAVED, B.IS_VISIBLE  FROM  OPB_TARG B WHERE B.TARGET_ID = %d AND B.SUBJ_ID = %d AND "
        u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) UNION SELECT B.CREATION_TIME, "
        u"B.IS_VISIBLE  FROM  OPB_SHORTCUT B WHERE B.OBJECT_ID = %d  AND B.OBJECT_TYPE = 24 AND B.SUBJECT_ID = %d AND "
        u"(B.IS_VISIBLE = 1 OR (B.IS_VISIBLE = 2 AND B.CHECKOUT_USER_ID = %d)) ORDER BY 2 DESC ",
        objectId, folderId, user, objectId, folderId, user);
    return 0;
}

// ---- saving ----

void TRepTarget::logSave(zostream* log, int result, int withShortcut, int successMsg) const {
    if (log == nullptr) return;
    // successMsg names the family; its failure message is the next number, with a shortcut the
    // pair two below.
    const int n = (withShortcut ? successMsg - 2 : successMsg) + (result == 0 ? 0 : 1);
    *log << QvUString::format(ttargetMsg(n).c_str(), m_name.c_str()) << endl;
}

int TRepTarget::saveShortcut(int update) {
    TRepositoryBase* repository = m_shortcut->getRepository();
    if (!QVASSERT(repository != nullptr)) return -1;
    // The shortcut carries the target's name and description for the call only.
    const QvUString ownName = m_shortcut->m_name, ownComments = m_shortcut->m_comments;
    m_shortcut->m_name = m_name;
    m_shortcut->m_comments = m_description;
    const int result = update ? repository->updateShortCut(m_shortcut, 0, 0) : repository->insertShortCut(m_shortcut, 0, 0);
    m_shortcut->m_name = ownName;
    m_shortcut->m_comments = ownComments;
    return result;
}

namespace {

RWTValOrderedVector<QvUString> keywordTexts(const RWTPtrOrderedVector<TKeyWord>& keywords) {
    RWTValOrderedVector<QvUString> texts(keywords.entries() + 1);
    for (const TKeyWord* k : keywords) texts.append(k->m_text);
    return texts;
}

}  // namespace

int TRepTarget::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    int result = 0;
    if (m_shortcut != nullptr) {
        result = saveShortcut(0);
        logSave(log, result, 1, kTtargetInsertMessages.targetOk);
        return result;
    }
    result = m_repository->insertTarget(this, 0, 0);
    if (result == 0 && m_keywords != nullptr && !m_keywords->isEmpty()) {
        RWTValOrderedVector<QvUString> texts = keywordTexts(*m_keywords);
        result = m_repository->insertTargetKeywords(getObjectId(), getVersionNumber(0), texts);
    }
    logSave(log, result, 0, kTtargetInsertMessages.targetOk);
    return result;
}

int TRepTarget::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    int result = 0;
    if (m_shortcut != nullptr) {
        result = saveShortcut(1);
        logSave(log, result, 1, kTtargetUpdateMessages.targetOk);
        return result;
    }
    result = m_repository->updateTarget(this);
    if (result == 0) {
        // Also for no keywords: the stored ones are replaced by none.
        RWTValOrderedVector<QvUString> texts = keywordTexts(*m_keywords);
        result = m_repository->updateTargetKeywords(getObjectId(), getVersionNumber(0), texts);
    }
    logSave(log, result, 0, kTtargetUpdateMessages.targetOk);
    return result;
}

int TRepTarget::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    (void)TRepSourceTarget::deleteRep(nullptr);
    int result = 0;
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        result = QVASSERT(repository != nullptr) ? repository->deleteShortCut(m_shortcut, 0) : -1;
        logSave(log, result, 1, kTtargetDeleteMessages.targetOk);
        return result;
    }
    result = m_repository->deleteTarget(this, 0);
    if (result == 0 && !m_repository->isVersioningEnabled())
        result = m_repository->deleteTargetKeywords(getObjectId(), getVersionNumber(0));
    logSave(log, result, 0, kTtargetDeleteMessages.targetOk);
    return result;
}

int TRepTarget::fetchKeywords() {
    if (m_keywordsFetched == 1) return 0;
    if (!QVASSERT(m_repository != nullptr && m_keywords != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    if (repository == nullptr) return -1;
    uint32_t id = getObjectId();
    if (id >= kTtargetShift) {
        // The id belongs to the global repository, shifted.
        repository = repository->getGlobalRepository();
        if (repository == nullptr) return -1;
        id -= kTtargetShift;
    }
    RWTValOrderedVector<QvUString> texts;
    const int result = repository->fetchTargetKeywords(id, getPersistentVersionNumber(0), texts);
    if (result != 0) return result;
    // The stored keywords replace what the target held; they carry no ids of their own.
    deleteKeywords();
    for (const QvUString& text : texts)
        if (!text.isEmpty()) m_keywords->append(new TKeyWord(text, getObjectId(), 0));
    m_keywordsFetched = 1;
    return 0;
}

// ---- ids ----

int TRepTarget::assignIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_repository != nullptr)) return -1;
    if (m_objectId == 0) {
        QVASSERT(m_shortcut == nullptr);
        if (drawSequence(cacheManager, m_repository, kTargetSeq, 1, m_objectId) != 0) {
            m_objectId = 0;
            return -1;
        }
        if (!isNew()) setUnstoredOwnId(1);
    }
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        if (QVASSERT(repository != nullptr)) {
            if (m_shortcut->assignIds(nullptr) != 0) return -1;
            m_shortcut->m_subjectId = repository->getProjId();
        }
    } else {
        m_subjectId = m_repository->getProjId();
        if (m_versionNumber == 0) setVersionNumber(1, 0);
    }
    fixVersionProps();
    if (m_flatFile != nullptr) {
        m_flatFile->changeReposit(m_repository);
        if (m_flatFile->assignIds(nullptr) != 0) return -1;
        m_fileId = m_flatFile->getFileId();
        m_flatFile->setFolderId(m_subjectId);
    } else {
        m_fileId = 0;
    }
    if (assignFieldIds(cacheManager) != 0) return -1;
    if (assignIndexIds(cacheManager) != 0) return -1;
    if (assignKeywordIds(cacheManager) != 0) return -1;
    return 0;
}

namespace {
// Fields whose addresses the id pass keeps a buffer for between calls.
constexpr size_t kKeptVisits = size_t{1} << 16;
}  // namespace

int TRepTarget::assignFieldIds(TCacheManager* cacheManager) {
    // The fields lie scattered over the heap, and following the chain waits for one field's
    // memory before it can ask for the next: the chain is followed once, and the ids go out
    // over the fields' addresses, asking for the memory of fields a few places ahead.
    // The addresses go into a buffer the thread keeps, so that the pass allocates nothing once
    // warm; a call made while it runs (through the sequence request) finds it taken and uses its
    // own.
    struct Visit {
        TTargetField* field;
        bool live;
    };
    static thread_local std::vector<Visit> t_spare;
    std::vector<Visit> visits = std::move(t_spare);
    visits.clear();
    struct GiveBack {
        std::vector<Visit>& visits;
        ~GiveBack() {
            // A very wide target's buffer is not kept.
            if (visits.capacity() <= kKeptVisits) {
                visits.clear();
                t_spare = std::move(visits);
            }
        }
    } giveBack{visits};
    unsigned wanted = 0;
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        QVASSERT(f->m_tableId == 0 || f->m_tableId == m_objectId);
        // Columns have no subclasses: their own accessors are called directly.
        TRepTable* const parent = f->TTargetField::getParentTable();
        QVASSERT(parent == nullptr || parent == this);
        f->m_tableId = m_objectId;
        f->TTargetField::setParentTable(this);
        const bool live = f->isDeleted() == 0;
        if (live && f->m_fieldId == 0) ++wanted;
        visits.push_back({f, live});
    }
    uint32_t next = 0;
    if (wanted > 0 && drawSequence(cacheManager, m_repository, kFieldSeq, wanted, next) != 0) return -1;
    // The ids go out in field order, so that the chain is written in the same pass.
    constexpr size_t kAhead = 8;
    m_firstFieldId = 0;
    uint32_t number = 1;
    TTargetField* previous = nullptr;
    for (size_t i = 0; i < visits.size(); ++i) {
        if (i + kAhead < visits.size()) {
            const TTargetField* ahead = visits[i + kAhead].field;
            __builtin_prefetch(&ahead->m_fieldId, 1);
            __builtin_prefetch(&ahead->m_fieldNumber, 1);
        }
        TTargetField* f = visits[i].field;
        f->m_nextFieldId = 0;
        if (!visits[i].live) continue;
        if (f->m_fieldId == 0) f->m_fieldId = next++;
        QVASSERT(f->m_fieldId != 0);
        f->m_fieldNumber = number++;
        if (f->TTargetField::getFieldAttrs() != nullptr) f->assignFieldIdToAttrs();
        if (m_firstFieldId == 0) m_firstFieldId = f->m_fieldId;
        if (previous != nullptr) previous->m_nextFieldId = f->m_fieldId;
        previous = f;
    }
    return 0;
}

int TRepTarget::assignIndexIds(TCacheManager* cacheManager) {
    unsigned indexes = 0, fields = 0;
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) {
        i->m_targetId = m_objectId;
        i->m_target = this;
        if (i->isDeleted()) continue;
        if (i->m_indexId == 0) ++indexes;
        for (TTargetIndexFld* f = i->m_firstIndexField; f != nullptr; f = f->m_nextIndexField)
            if (f->m_indexFieldId == 0 && !f->isDeleted()) ++fields;
    }
    uint32_t nextIndex = 0, nextField = 0;
    if (indexes > 0 || fields > 0) {
        RWTPtrOrderedVector<RMultiNextSeq> requests;
        if (indexes > 0) requests.append(new RMultiNextSeq(kTtargetIndexSeq, indexes));
        if (fields > 0) requests.append(new RMultiNextSeq(kIndexFieldSeq, fields));
        const int result = cacheManager != nullptr ? cacheManager->getNextSequences(requests)
                                                   : m_repository->multiNextSeq(requests);
        if (result == 0) {
            for (const RMultiNextSeq* r : requests) {
                const char* name = r->getSeqName();
                if (name == nullptr) continue;
                if (std::strcmp(name, kTtargetIndexSeq) == 0) nextIndex = r->firstId;
                if (std::strcmp(name, kIndexFieldSeq) == 0) nextField = r->firstId;
            }
        }
        requests.clearAndDestroy();
        if (result != 0) return -1;
    }
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) {
        if (i->isDeleted()) continue;
        if (i->m_indexId == 0) i->m_indexId = nextIndex++;
        for (TTargetIndexFld* f = i->m_firstIndexField; f != nullptr; f = f->m_nextIndexField)
            if (f->m_indexFieldId == 0 && !f->isDeleted()) f->m_indexFieldId = nextField++;
    }
    m_firstIndexId = 0;
    TTargetIndex* previous = nullptr;
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) {
        i->m_nextIndexId = 0;
        if (i->isDeleted()) continue;
        QVASSERT(i->m_indexId != 0);
        if (previous == nullptr)
            m_firstIndexId = i->m_indexId;
        else
            previous->m_nextIndexId = i->m_indexId;
        previous = i;
        i->m_firstIndexFieldId = 0;
        TTargetIndexFld* previousField = nullptr;
        for (TTargetIndexFld* f = i->m_firstIndexField; f != nullptr; f = f->m_nextIndexField) {
            f->m_nextIndexFieldId = 0;
            if (f->isDeleted()) continue;
            QVASSERT(f->m_indexFieldId != 0);
            f->m_indexId = i->m_indexId;
            if (previousField == nullptr)
                i->m_firstIndexFieldId = f->m_indexFieldId;
            else
                previousField->m_nextIndexFieldId = f->m_indexFieldId;
            previousField = f;
        }
    }
    return 0;
}

int TRepTarget::assignKeywordIds(TCacheManager* cacheManager) {
    if (!QVASSERT(m_keywords != nullptr)) return -1;
    unsigned wanted = 0;
    for (TKeyWord* k : *m_keywords) {
        if (!QVASSERT(k != nullptr)) continue;
        k->m_targetId = m_objectId;
        if (k->m_keywordId == 0) ++wanted;
    }
    if (wanted == 0) return 0;
    uint32_t next = 0;
    if (drawSequence(cacheManager, m_repository, kTtargetKeywordSeq, wanted, next) != 0) return -1;
    for (TKeyWord* k : *m_keywords)
        if (k != nullptr && k->m_keywordId == 0) k->m_keywordId = next++;
    return 0;
}

void TRepTarget::setShortSkirtsIds() {
    if (static_cast<int32_t>(m_objectId) < 0) return;
    ttargetShiftId(m_objectId);
    ttargetShiftId(m_referenceId);
    ttargetShiftId(m_firstIndexId);
    ttargetShiftId(m_firstFieldId);
    shiftFieldIds();
    shiftIndexIds();
    if (m_shortcut != nullptr) m_shortcut->m_objectId = m_objectId;
    if (m_objectId != 0)
        for (TKeyWord* k : *m_keywords)
            if (QVASSERT(k != nullptr)) k->m_targetId = m_objectId;
}

void TRepTarget::shiftFieldIds() {
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        ttargetShiftId(f->m_fieldId);
        ttargetShiftId(f->m_nextFieldId);
        ttargetShiftId(f->m_keyLink);
        ttargetShiftId(f->m_keyRefId);
        ttargetShiftId(f->m_tableId);
        ttargetShiftId(f->m_refFieldId);
    }
}

void TRepTarget::shiftIndexIds() {
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) {
        ttargetShiftId(i->m_firstIndexFieldId);
        ttargetShiftId(i->m_indexId);
        ttargetShiftId(i->m_targetId);
        ttargetShiftId(i->m_nextIndexId);
        i->setShortSkirtsIds(i->m_firstIndexField);
    }
}

// ---- copy ----

namespace {

std::u16string ttargetKey(const QvUString& text) {
    return std::u16string(text.c_str(), text.length());
}

}  // namespace

int TRepTarget::countIds(TRepositObject* matched, TDeepCopy* copyEngine, int flag, int addShift, int removeShift) {
    if (!QVASSERT(copyEngine != nullptr)) return 0;
    auto* match = dynamic_cast<TRepTarget*>(matched);
    if (m_shortcut != nullptr && match == nullptr) {
        match = this;
        copyEngine->shouldRemoveShortcut(this, &addShift, &removeShift);
    }
    if (match != nullptr)
        copyEngine->addIds(KIND_TARGET, match->getObjectId(), getObjectId(), addShift, removeShift);
    else
        copyEngine->addIds(KIND_TARGET, getObjectId(), 0, addShift, removeShift);
    if (m_flatFile != nullptr && m_flatFile->countIds(nullptr, copyEngine, flag, addShift, removeShift) == 0) return 0;
    // The matched target's parts by name or text (case-sensitive), the first of each kept.
    std::unordered_map<std::u16string, TTargetField*> fields;
    std::unordered_map<std::u16string, TTargetIndex*> indexes;
    std::unordered_map<std::u16string, TKeyWord*> keywords;
    if (match != nullptr) {
        for (TTargetField* f = match->m_firstField; f != nullptr; f = f->m_sibling)
            fields.emplace(ttargetKey(f->m_name), f);
        for (TTargetIndex* i = match->m_firstIndex; i != nullptr; i = i->m_nextIndex)
            indexes.emplace(ttargetKey(i->m_name), i);
        for (TKeyWord* k : *match->m_keywords) keywords.emplace(ttargetKey(k->m_text), k);
    }
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        auto it = fields.find(ttargetKey(f->m_name));
        if (f->countIds(it != fields.end() ? it->second : nullptr, copyEngine, flag, addShift, removeShift) == 0)
            return 0;
    }
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) {
        auto it = indexes.find(ttargetKey(i->m_name));
        if (i->countIds(it != indexes.end() ? it->second : nullptr, copyEngine, flag, addShift, removeShift) == 0)
            return 0;
    }
    for (TKeyWord* k : *m_keywords) {
        auto it = keywords.find(ttargetKey(k->m_text));
        if (it != keywords.end())
            copyEngine->addIds(KIND_KEYWORD, it->second->m_keywordId, k->m_keywordId, addShift, removeShift);
        else
            copyEngine->addIds(KIND_KEYWORD, k->m_keywordId, 0, addShift, removeShift);
    }
    return 1;
}

int TRepTarget::setIds(TDeepCopy* copyEngine, uint32_t flags) {
    if (!QVASSERT(copyEngine != nullptr && m_repository != nullptr)) return 0;
    if (copyEngine->isReusedOrReplacedObject(this) || copyEngine->isAppendedObject(this)) return 1;
    m_objectId = copyEngine->getNewObjectId(KIND_TARGET, m_objectId);
    if (m_shortcut != nullptr) {
        TRepositoryBase* repository = m_shortcut->getRepository();
        if (QVASSERT(repository != nullptr)) {
            if (!m_partOfShortcut) m_shortcut->m_subjectId = repository->getProjId();
            m_shortcut->m_objectId = m_objectId;
            m_shortcut->m_referenceType =
                m_objectId > kTtargetShift ? TRepShortCut::REF_GLOBAL : TRepShortCut::REF_LOCAL;
        }
    } else if (!m_partOfShortcut) {
        m_subjectId = m_repository->getProjId();
    }
    if (m_flatFile != nullptr) {
        if (copyEngine->setIds(m_flatFile, flags) == 0) return 0;
        m_fileId = m_flatFile->getFileId();
    }
    if (m_firstField != nullptr) {
        for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
            f->m_tableId = m_objectId;
            if (copyEngine->setIds(f, flags) == 0) return 0;
        }
        if (m_firstFieldId != 0)
            m_firstFieldId = copyEngine->getNewObjectId(TTARGET_KIND_FIELD, m_firstFieldId);
    }
    if (m_firstIndex != nullptr) {
        for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) {
            i->m_targetId = m_objectId;
            if (copyEngine->setIds(i, flags) == 0) return 0;
        }
        if (m_firstIndexId != 0) m_firstIndexId = copyEngine->getNewObjectId(KIND_INDEX, m_firstIndexId);
    }
    for (TKeyWord* k : *m_keywords) {
        if (!QVASSERT(k != nullptr)) continue;
        k->m_keywordId = copyEngine->getNewObjectId(KIND_KEYWORD, k->m_keywordId);
        k->m_targetId = copyEngine->getNewObjectId(KIND_TARGET, k->m_targetId);
    }
    fixVersionProps();
    return 1;
}

void TRepTarget::assignTargetMembers(const TRepTarget& o) {
    m_tableOptions = o.m_tableOptions;
    m_constraint = o.m_constraint;
    m_referenceId = o.m_referenceId;
    m_dbType = o.m_dbType;
    m_firstIndexId = o.m_firstIndexId;
    m_tableType = o.m_tableType;
    m_keywordsFetched = o.m_keywordsFetched;
}

void TRepTarget::bitwiseCopy(const TRepositObject* source) {
    auto* o = dynamic_cast<const TRepTarget*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepSourceTarget::bitwiseCopy(source);
    assignTargetMembers(*o);
}

int TRepTarget::copyObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TRepTarget*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    // A copy starts from the source's parts only.
    deleteFields();
    deleteIndexes();
    if (TRepSourceTarget::copyObject(source, flags, copyEngine) == 0) return 0;
    m_referenceId = 0;
    noteTableFieldLinks();
    TTargetField* lastField = nullptr;
    for (TTargetField* f = from->m_firstField; f != nullptr; f = f->m_sibling) {
        auto* copy = dynamic_cast<TTargetField*>(f->createDeepCopy(flags, copyEngine));
        if (!QVASSERT(copy != nullptr)) return 0;
        copy->setParentTable(this);
        (lastField != nullptr ? lastField->m_sibling : m_firstField) = copy;
        lastField = copy;
    }
    TTargetIndex* lastIndex = nullptr;
    for (TTargetIndex* i = from->m_firstIndex; i != nullptr; i = i->m_nextIndex) {
        auto* copy = dynamic_cast<TTargetIndex*>(i->createDeepCopy(flags, copyEngine));
        if (!QVASSERT(copy != nullptr)) return 0;
        copy->m_target = this;
        (lastIndex != nullptr ? lastIndex->m_nextIndex : m_firstIndex) = copy;
        lastIndex = copy;
    }
    if (!QVASSERT(from->m_keywords != nullptr)) return 0;
    QVASSERT(m_keywords->isEmpty());
    deleteKeywords();
    for (const TKeyWord* k : *from->m_keywords) {
        auto* copy = dynamic_cast<TKeyWord*>(TKeyWord::staticRuntimeClass()->CreateObject());
        if (!QVASSERT(copy != nullptr)) return 0;
        *copy = *k;
        m_keywords->append(copy);
    }
    if (from->m_xmlInfo != nullptr) {
        QVASSERT(m_xmlInfo == nullptr);
        setXMLInfo(dynamic_cast<TTargXMLInfo*>(from->m_xmlInfo->createDeepCopy(flags, copyEngine)));
    }
    return 1;
}

// ---- replace ----

int TRepTarget::replaceObject(TRepositObject* source, uint32_t flags, TDeepCopy* copyEngine) {
    auto* from = dynamic_cast<TRepTarget*>(source);
    if (!QVASSERT(from != nullptr && from != this)) return 0;
    if (m_shortcut != nullptr) {
        if (!QVASSERT(from->m_shortcut != nullptr)) return 0;
        if (m_shortcut->replaceObject(from->m_shortcut, flags, copyEngine) == 0) return 0;
        m_name = from->m_name;
        if ((flags & REPLACE_KEEP_DESCRIPTION) == 0) m_description = from->m_description;
        m_status |= from->getStatus();
        if ((flags & REPLACE_SHORTCUT_OBJECT) == 0) return 1;
    }
    // The parts this target owns stay aside while the table part follows the source; its own
    // shortcut too, which the lines above already brought up to date.
    TTargetField* fields = m_firstField;
    TTargetIndex* indexes = m_firstIndex;
    TRepShortCut* shortcut = m_shortcut;
    TTargXMLInfo* xmlInfo = m_xmlInfo;
    m_firstField = nullptr;
    m_firstIndex = nullptr;
    m_shortcut = nullptr;
    m_xmlInfo = nullptr;
    const int result = TRepSourceTarget::replaceObject(source, flags, copyEngine);
    if (m_shortcut != shortcut) {
        delete m_shortcut;
        m_shortcut = shortcut;
    }
    deleteFields();
    deleteIndexes();
    delete m_xmlInfo;
    m_firstField = fields;
    noteTableFieldLinks();
    m_firstIndex = indexes;
    m_xmlInfo = xmlInfo;
    if (result == 0) return 0;
    m_referenceId = 0;
    if (replaceFields(from->m_firstField, flags, copyEngine) == 0) return 0;
    if (from->m_firstIndex == nullptr) {
        // Every index is a leftover: kept at the end of the list, marked deleted.
        for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) i->setDeleted(1);
    } else if (replaceIndexes(from->m_firstIndex, flags, copyEngine) == 0) {
        return 0;
    }
    if (replaceKeywords(from->m_keywords, flags, copyEngine) == 0) return 0;
    if (from->m_xmlInfo != nullptr) {
        if (m_xmlInfo == nullptr) {
            auto* copy = dynamic_cast<TTargXMLInfo*>(from->m_xmlInfo->createDeepCopy(flags, nullptr));
            if (!QVASSERT(copy != nullptr)) return 0;
            setXMLInfo(copy);
        } else if (m_xmlInfo->replaceObject(from->m_xmlInfo, flags, copyEngine) == 0) {
            return 0;
        }
    } else {
        setXMLInfo(nullptr);
    }
    return 1;
}

namespace {

// First-match look-ups over a work list, each entry taken once: by id, or by name with a key of
// the caller's choosing. Replaces a scan of the work list per source element.
template <class E>
class WorkList {
  public:
    explicit WorkList(std::vector<E*> items) : m_items(std::move(items)) {}

    template <class Key>
    void index(Key ttargetKey) {
        for (size_t i = m_items.size(); i-- > 0;) m_slots[ttargetKey(m_items[i])].push_back(i);
    }
    E* take(const std::u16string& k) {
        auto it = m_slots.find(k);
        if (it == m_slots.end()) return nullptr;
        while (!it->second.empty()) {
            const size_t i = it->second.back();
            it->second.pop_back();
            if (m_items[i] != nullptr) {
                E* e = m_items[i];
                m_items[i] = nullptr;
                return e;
            }
        }
        return nullptr;
    }
    // What no source element took, in list order.
    std::vector<E*> leftovers() const {
        std::vector<E*> out;
        for (E* e : m_items)
            if (e != nullptr) out.push_back(e);
        return out;
    }

  private:
    std::vector<E*> m_items;
    std::unordered_map<std::u16string, std::vector<size_t>> m_slots;
};

std::u16string ttargetIdKey(uint32_t id) {
    return std::u16string(reinterpret_cast<const char16_t*>(&id), 2);
}

}  // namespace

int TRepTarget::replaceFields(TTargetField* sourceFirst, uint32_t flags, TDeepCopy* copyEngine) {
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    std::vector<TTargetField*> live, deletedBefore;
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) (f->isDeleted() ? deletedBefore : live).push_back(f);
    noteTableFieldLinks();
    m_firstField = nullptr;
    WorkList<TTargetField> work(live);
    if (byId)
        work.index([](TTargetField* f) { return ttargetIdKey(f->m_fieldId); });
    else
        work.index([](TTargetField* f) { return qvUFoldText(f->m_name); });
    std::vector<TTargetField*> merged;
    int result = 1;
    for (TTargetField* from = sourceFirst; from != nullptr && result; from = from->m_sibling) {
        if (from->isDeleted()) continue;
        TTargetField* field = work.take(byId ? ttargetIdKey(from->m_fieldId) : qvUFoldText(from->m_name));
        if (field != nullptr) {
            merged.push_back(field);
            if (field->replaceObject(from, flags, copyEngine) == 0) result = 0;
            continue;
        }
        auto* copy = dynamic_cast<TTargetField*>(from->createDeepCopy(flags, nullptr));
        if (copy == nullptr) {
            result = 0;
            break;
        }
        copy->m_tableId = m_objectId;
        if (!byId) copy->m_fieldId = 0;
        merged.push_back(copy);
    }
    // Leftovers, and fields deleted before, stay at the end marked deleted: saving removes them,
    // and a failed merge loses nothing.
    for (TTargetField* f : work.leftovers()) {
        if (result) f->setDeleted(1);
        merged.push_back(f);
    }
    merged.insert(merged.end(), deletedBefore.begin(), deletedBefore.end());
    for (size_t i = 0; i < merged.size(); ++i) {
        merged[i]->setParentTable(this);
        merged[i]->m_sibling = i + 1 < merged.size() ? merged[i + 1] : nullptr;
    }
    m_firstField = merged.empty() ? nullptr : merged.front();
    return result;
}

int TRepTarget::replaceIndexes(TTargetIndex* sourceFirst, uint32_t flags, TDeepCopy* copyEngine) {
    if (!QVASSERT(sourceFirst != nullptr && sourceFirst->m_target != this)) return 0;
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    std::vector<TTargetIndex*> all;
    for (TTargetIndex* i = m_firstIndex; i != nullptr; i = i->m_nextIndex) all.push_back(i);
    m_firstIndex = nullptr;
    WorkList<TTargetIndex> work(all);
    if (byId)
        work.index([](TTargetIndex* i) { return ttargetIdKey(i->m_indexId); });
    else
        work.index([](TTargetIndex* i) { return ttargetKey(i->m_name); });
    std::vector<TTargetIndex*> merged;
    int result = 1;
    for (TTargetIndex* from = sourceFirst; from != nullptr && result; from = from->m_nextIndex) {
        if (from->isDeleted()) continue;
        TTargetIndex* index = work.take(byId ? ttargetIdKey(from->m_indexId) : ttargetKey(from->m_name));
        if (index != nullptr) {
            merged.push_back(index);
            if (index->replaceObject(from, flags, copyEngine) == 0) result = 0;
            continue;
        }
        auto* copy = dynamic_cast<TTargetIndex*>(from->createDeepCopy(flags, nullptr));
        if (copy == nullptr) {
            result = 0;
            break;
        }
        if (!byId) {
            copy->m_indexId = 0;
            copy->m_firstIndexFieldId = 0;
            for (TTargetIndexFld* f = copy->m_firstIndexField; f != nullptr; f = f->m_nextIndexField)
                f->m_indexFieldId = 0;
        }
        merged.push_back(copy);
    }
    for (TTargetIndex* i : work.leftovers()) {
        if (result) i->setDeleted(1);
        merged.push_back(i);
    }
    for (size_t n = 0; n < merged.size(); ++n) {
        merged[n]->m_target = this;
        merged[n]->m_nextIndex = n + 1 < merged.size() ? merged[n + 1] : nullptr;
    }
    m_firstIndex = merged.empty() ? nullptr : merged.front();
    return result;
}

int TRepTarget::replaceKeywords(const RWTPtrOrderedVector<TKeyWord>* source, uint32_t flags, TDeepCopy*) {
    if (!QVASSERT(m_keywords != nullptr && source != nullptr)) return 0;
    const bool byId = (flags & REPLACE_BY_ID) != 0;
    std::vector<TKeyWord*> held(m_keywords->begin(), m_keywords->end());
    m_keywords->clear();
    WorkList<TKeyWord> work(held);
    if (byId)
        work.index([](TKeyWord* k) { return ttargetIdKey(k->m_keywordId); });
    else
        work.index([](TKeyWord* k) { return ttargetKey(k->m_text); });
    for (const TKeyWord* from : *source) {
        if (!QVASSERT(from != nullptr)) continue;
        TKeyWord* keyword = work.take(byId ? ttargetIdKey(from->m_keywordId) : ttargetKey(from->m_text));
        if (keyword != nullptr) {
            keyword->m_text = from->m_text;
        } else {
            keyword = new TKeyWord(from->m_text, from->m_targetId, byId ? from->m_keywordId : 0);
        }
        m_keywords->append(keyword);
    }
    for (TKeyWord* k : work.leftovers()) delete k;
    return 1;
}

int TRepTarget::fixDependencies(TDeepCopy* copyEngine) {
    if (!QVASSERT(copyEngine != nullptr)) return 1;
    if (copyEngine->isReusedObject(this)) return 1;
    for (TTargetField* f = m_firstField; f != nullptr; f = f->m_sibling) {
        if (f->isDeleted() || f->m_refFieldId == 0) continue;
        const uint32_t mapped = copyEngine->getNewObjectId(TTARGET_KIND_FIELD, f->m_refFieldId);
        if (mapped != 0) {
            f->m_refFieldId = mapped;
        } else if (!copyEngine->isSameCopyLocation()) {
            f->m_refFieldId = 0;
            f->setForeignKey(0);
        }
    }
    return 1;
}

// ---- comparison ----


int TRepTarget::isIdentical(TRepositObject* other, int& compatible) {
    auto* o = dynamic_cast<TRepTarget*>(other);
    if (!QVASSERT(o != nullptr)) return 0;
    if (o == this) return 1;
    int result = TRepSourceTarget::isIdentical(other, compatible);
    if (result == 0 && compatible == 0) return 0;
    if (m_dbType != o->m_dbType || !m_tableOptions.equalsIgnoreCase(o->m_tableOptions) ||
        !m_constraint.equalsIgnoreCase(o->m_constraint) || !areIndexesIdentical(o) || !areKeywordsIdentical(o))
        result = 0;
    if (result && !areFieldsIdentical(m_firstField, o->m_firstField, NRTSDbTypeHasFormat(this))) result = 0;
    if (result == 0 && compatible && !areFieldsCompatible(m_firstField, o)) compatible = 0;
    return result;
}

namespace {

template <class E, class Next>
E* ttargetNextLive(E* e, Next next) {
    while (e != nullptr && e->isDeleted()) e = next(e);
    return e;
}

}  // namespace

int TRepTarget::areIndexesIdentical(TRepTarget* other) {
    if (!QVASSERT(other != nullptr)) return 0;
    if (other == this) return 1;
    auto nextIndex = [](TTargetIndex* i) { return i->m_nextIndex; };
    auto nextField = [](TTargetIndexFld* f) { return f->m_nextIndexField; };
    TTargetIndex* a = ttargetNextLive(m_firstIndex, nextIndex);
    TTargetIndex* b = ttargetNextLive(other->m_firstIndex, nextIndex);
    for (; a != nullptr || b != nullptr;
         a = ttargetNextLive(a->m_nextIndex, nextIndex), b = ttargetNextLive(b->m_nextIndex, nextIndex)) {
        if (a == nullptr || b == nullptr) return 0;
        if (!a->m_name.equalsIgnoreCase(b->m_name) || !a->m_description.equalsIgnoreCase(b->m_description) ||
            a->m_unique != b->m_unique)
            return 0;
        TTargetIndexFld* fa = ttargetNextLive(a->m_firstIndexField, nextField);
        TTargetIndexFld* fb = ttargetNextLive(b->m_firstIndexField, nextField);
        for (; fa != nullptr || fb != nullptr; fa = ttargetNextLive(fa->m_nextIndexField, nextField),
                                               fb = ttargetNextLive(fb->m_nextIndexField, nextField)) {
            if (fa == nullptr || fb == nullptr) return 0;
            if (!fa->m_name.equalsIgnoreCase(fb->m_name)) return 0;
        }
    }
    return 1;
}

int TRepTarget::areKeywordsIdentical(TRepTarget* other) {
    if (other == this) return 1;
    if (!QVASSERT(other != nullptr && m_keywords != nullptr && other->m_keywords != nullptr)) return 0;
    if (m_keywords->entries() != other->m_keywords->entries()) return 0;
    for (size_t i = 0; i < m_keywords->entries(); ++i) {
        const TKeyWord* a = (*m_keywords)[i];
        const TKeyWord* b = (*other->m_keywords)[i];
        if (a->m_targetId != b->m_targetId || !a->m_text.equalsIgnoreCase(b->m_text)) return 0;
    }
    return 1;
}

// ---- revert ----

int TRepTarget::revert(TRevertManager* manager, uint32_t flags) {
    if (!QVASSERT(manager != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr ? m_shortcut->getRepository() : m_repository;
    if (!QVASSERT(repository != nullptr)) return -1;
    const bool dependencyMode = (flags & 2u) != 0;
    if (manager->isRevertedObject(this)) return 0;
    if (isNew()) {
        manager->reportWarning(TRevertManager::WARN_NEW_OBJECT, m_name);
        return -1;
    }
    if (!dependencyMode && repository->targetExists(getObjectId(), 0, 0) == 0) {
        if ((flags & 8u) == 0) manager->reportError(TRevertManager::ERR_OBJECT_GONE, m_name);
        setNew(1);
        setModified(1);
        setLastSaved(QvUString());
        if ((flags & 8u) == 0)
            manager->reportError(isTemporary() ? TRevertManager::ERR_NOW_NEW_TEMPORARY : TRevertManager::ERR_NOW_NEW,
                                 m_name);
        return -1;
    }
    uint32_t utcLastSaved = 0;
    if (dependencyMode) {
        TDepGraph* graph = manager->getDepGraph();
        if (!QVASSERT(graph != nullptr)) return -1;
        std::unique_ptr<TDependency> probe(TDependency::createDependencyFromObject(
            this, QV_RUNTIME_CLASS(TRevertDep), m_shortcut != nullptr ? 1 : 0, 1));
        TGraphNode* node = probe ? graph->findNode(probe.get()) : nullptr;
        if (!QVASSERT(node != nullptr)) return -1;
        auto* recorded = dynamic_cast<TDepObject*>(node->getObject());
        if (!QVASSERT(recorded != nullptr)) return -1;
        utcLastSaved = recorded->getUTCLastSaved();
    }
    if (doRevert(manager, 0, utcLastSaved) == 0) return -1;
    if (!QVASSERT(getObjectId() != 0)) return -1;
    TRepTarget* fetched = nullptr;
    if (repository->fetchTarget(getObjectId(), 0, 0, fetched, 1, 0) != 0 || fetched == nullptr) {
        delete fetched;
        manager->reportError(TRevertManager::ERR_FETCH_FAILED, m_name);
        return -1;
    }
    std::unique_ptr<TRepTarget> stored(fetched);
    TCacheManager* cache = manager->getCacheManager();
    if (QVASSERT(cache != nullptr) && cache->isNameUsed(stored.get())) {
        manager->reportError(TRevertManager::ERR_NAME_IN_USE, m_name);
        return -1;
    }
    if (TDeepCopy::replaceObject(stored.get(), this, 6, nullptr, 0) == 0) {
        manager->reportError(TRevertManager::ERR_REPLACE_FAILED, m_name);
        return -1;
    }
    setLastSaved(stored->getLastSaved());
    stored.reset();
    manager->setRevertedObject(this);
    clearStatus();
    setModified(0);
    return 0;
}
