/*
 * Builds the registry of database types from the static tables and answers lookups on it: types,
 * subtypes, native data types, key types, field attributes and capability words. Construction
 * first files the data type rows in blocks of ids, one block per database type, and then turns
 * each type row into an object. Plug-in types and host lists are accepted afterwards, as long as
 * m_bAgentCached is 0. Lookups by type id go through findDBType, and searches within one type's
 * data types start from the block index kept in m_firstDataTypeIndex. The free functions at the
 * end work on a source or target definition and read the words and widget attributes cached there.
 */
#include "reposit/dbtypes/nrts.h"

#include <mutex>
#include <new>

#include "reposit/object/tcnxtype.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvdbtypes.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

// Only the first build of the process is serialised; later ones read the tables without a lock.
std::once_flag s_firstBuild;

// A data type with this bit is skipped by findVisibleDataType, so the simple getters treat its id
// as unknown.
constexpr uint32_t kHiddenDataType = 0x80;

// A query kind of 0 matches every mask.
bool kindMeets(uint32_t mask, unsigned kind) {
    // The two zeros differ: a kind of 0 accepts everything, but a mask of 0 meets no kind except
    // 0. With mask 2, kind 2 passes and kind 1 fails.
    return kind == 0 || (mask & kind) != 0;
}

bool isVisible(const TRepDataType* type) {
    return (type->getFlags() & kHiddenDataType) == 0;
}

// Turns the table's print type into the value makeType compares against: 1, 2 and 3 become 1, 2
// and 4, and anything else becomes 0, which means the type takes no length.
uint32_t printFlagsOf(int32_t printType) {
    switch (printType) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        default: return 0;
    }
}

// The parameter is long long to match %lld, so signed and unsigned 32-bit values both keep their
// value when printed.
QvUString nrtsDecimal(long long value) {
    QvUString text;
    text.sprint(u"%lld", value);
    return text;
}

// Returns null when the allocation fails, and the caller then leaves the entry out. Null texts in
// the table become empty strings. The new object belongs to the caller.
TRepFldAttr* makeFieldAttr(const NFieldAttrEntry& entry) {
    auto* attr = new (std::nothrow) TRepFldAttr(entry.id);
    if (!QVASSERT(attr != nullptr)) return nullptr;
    attr->setName(QvUString(entry.name != nullptr ? entry.name : ""));
    attr->setDescription(QvUString(entry.description != nullptr ? entry.description : ""));
    attr->setUsage(entry.kindMask);
    attr->setIsInt(entry.valueType);
    attr->setFlags(entry.flags);
    return attr;
}

TRepDbtyp2WidgetAttr* makeWidgetAttr(const NWidgetAttrEntry& entry) {
    auto* attr = new (std::nothrow) TRepDbtyp2WidgetAttr;
    if (!QVASSERT(attr != nullptr)) return nullptr;
    attr->setObjectType(entry.objectType);
    attr->setAttrId(entry.attrId);
    attr->setFlags(entry.flags);
    // The value array ends at the first negative number or at its full length. Zero can't end it,
    // unlike the id 0 that ends the other tables, because 0 is itself an allowed value.
    for (int32_t value : entry.allowedValues) {
        if (value < 0) break;
        // The display text is the attribute catalogue's text for the value, if it has one.
        TRepObjectAttr probe;
        probe.setObjectType(static_cast<int32_t>(entry.objectType));
        probe.setAttrId(entry.attrId);
        probe.setAttrType(REP_ATTR_MULTIVALUED);
        probe.setValue(nrtsDecimal(value));
        QvUString text;
        // A non-zero result means no text was found. The value is still added, with an empty text,
        // so the restriction doesn't depend on the catalogue.
        if (probe.getMultivalAttr(text) != 0) text.clear();
        auto* allowed = new (std::nothrow) TRepMultivaluedAttr(text, static_cast<uint32_t>(value));
        if (QVASSERT(allowed != nullptr)) attr->getValues().append(allowed);
    }
    return attr;
}

// The array size comes from the type, so a completely filled table needs no closing entry with id
// 0. An entry that can't be allocated is dropped and the rest are still added.
template <size_t N>
void addFieldAttrs(const NFieldAttrEntry (&entries)[N], RWTPtrOrderedVector<TRepFldAttr>& out) {
    for (const NFieldAttrEntry& entry : entries) {
        if (entry.id == 0) break;
        if (TRepFldAttr* attr = makeFieldAttr(entry)) out.append(attr);
    }
}

template <size_t N>
void addWidgetAttrs(const NWidgetAttrEntry (&entries)[N], TRepWidgetAttrList& out) {
    for (const NWidgetAttrEntry& entry : entries) {
        if (entry.objectType == 0) break;
        if (TRepDbtyp2WidgetAttr* attr = makeWidgetAttr(entry)) out.insert(attr);
    }
}

// Copies one table row with its nested subtypes, key types and attributes into a new object that
// the caller must take over. Only a failure to allocate the type itself gives null; a nested entry
// that fails is skipped.
TRepDBType* typeFromRow(const NDatabaseTypes& row) {
    auto* type = new (std::nothrow) TRepDBType(static_cast<uint32_t>(row.id));
    if (!QVASSERT(type != nullptr)) return nullptr;
    type->setName(row.getName());
    type->setBaseId(static_cast<uint32_t>(row.baseId));
    type->setUsage(row.kindMask);
    type->setHasFlags(row.hasWord);
    type->setEditFlags(row.editWord);
    type->setInfoFlags(row.infoWord);
    // Bit 0x10 of the info word marks a native type, the same bit isNativeQVDBType tests, so the
    // plug-in mark is its opposite.
    type->setPluginMark((row.infoWord & 0x10) ? 0 : 1);
    type->setDefaultSubTypeId(row.defaultSubType);
    auto text = [](const char* t) { return QvUString(t != nullptr ? t : ""); };
    type->setFieldSeparator(text(row.separator));
    type->setNullTextSet(text(row.nullTextSet));
    type->setNullTextClear(text(row.nullTextClear));
    type->setDateTimeFormat(text(row.dateTimeFormat));
    type->setDSQWidgetType(row.dsqWidgetType);
    type->setInvalidChars(text(row.invalidChars));
    type->setInvalidFirstChars(text(row.invalidFirstChars));
    for (const NDatabaseSubTypes& entry : row.subTypes) {
        if (entry.id == 0) break;
        auto* sub = new (std::nothrow) TRepDBSubType(entry.id);
        if (!QVASSERT(sub != nullptr)) continue;
        sub->setName(entry.getName());
        sub->setUsage(entry.kindMask);
        sub->setHasFlags(entry.hasWord);
        sub->setEditFlags(entry.editWord);
        sub->setInfoFlags(entry.infoWord);
        addFieldAttrs(entry.fieldAttrs, sub->getFldAttrs());
        addWidgetAttrs(entry.widgetAttrs, sub->getWidgetAttrs());
        type->getSubTypes().append(sub);
    }
    // Counts only the keys really created, so the sequence numbers stay without gaps even if an
    // allocation fails.
    uint32_t position = 0;
    for (const QVKeyTypes& entry : row.keyTypes) {
        if (entry.kind == 0) break;
        auto* key = new (std::nothrow) TRepKeyType;
        if (!QVASSERT(key != nullptr)) continue;
        key->setName(entry.getName());
        key->setUsage(entry.kind);
        key->setKeyBits(entry.code);
        key->setSeqNo(position++);
        type->getKeyTypes().append(key);
    }
    addFieldAttrs(row.fieldAttrs, type->getFldAttrs());
    addWidgetAttrs(row.widgetAttrs, type->getWidgetAttrs());
    return type;
}

// Copies at most size - 1 characters as ASCII ('?' for any other character) and ends the text.
template <size_t N>
void toAscii(const QvUString& text, char (&out)[N]) {
    size_t i = 0;
    // Testing i + 1 against N keeps one place for the closing zero: with N = 4, "abcde" is cut to
    // "abc".
    for (; i < text.length() && i + 1 < N; ++i) {
        const QvUChar c = text[i];
        out[i] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    out[i] = '\0';
}

}  // namespace

// ---- construction ----

NRTS::NRTS() {
    init();
}

// m_dbTypeList owns the database types, plug-ins included, so m_pluginDbTypes is only cleared;
// destroying its entries as well would free them twice. The two host lists belong to the host, so
// their pointers are just dropped.
NRTS::~NRTS() {
    m_dataTypes.clearAndDestroy();
    m_pluginDbTypes.clear();
    m_dbTypeList.clearAndDestroy();
    m_sessExtList = nullptr;
    m_connectionTypesList = nullptr;
}

// The flag is shared by the whole process while builtFirst is local, so it tells this instance
// whether the guarded call built it. An instance that finds the flag already set still has to
// build its own objects.
void NRTS::init() {
    bool builtFirst = false;
    std::call_once(s_firstBuild, [this, &builtFirst] {
        build();
        builtFirst = true;
    });
    if (!builtFirst) build();
}

// Data types are filed before the database types are created, so ownership is worked out from the
// table rows alone. Holding the shared pointer in a local keeps the tables alive while the raw row
// pointers are in use.
void NRTS::build() {
    const std::shared_ptr<const QvDBTypeTables> tables = qvGetDBTypeTables();
    const NDatabaseTypes* rows = tables->dbTypes;
    // Counts the usable rows: the table ends at its stated count or at the first base id that
    // isn't positive. A null table counts as empty.
    size_t typeRows = 0;
    while (rows != nullptr && typeRows < tables->dbTypeCount && rows[typeRows].baseId > 0) ++typeRows;
    // A row is stored only where it is type i in slot i.
    auto rowIsStored = [&](size_t i) { return i < kBuiltInTypes && rows[i].id == static_cast<int32_t>(i); };

    // The database type whose base id + 1 opens a block, or -1 (asserted) when none does.
    auto ownerOfBlock = [&](uint32_t firstId) -> int {
        // A base id of 100 owns the block that opens at 101. The sum is done in 64 bits so the
        // largest base id can't overflow. A matching row that isn't stored gives -1, so its data
        // types are left out together with the type.
        for (size_t i = 0; i < typeRows; ++i)
            if (static_cast<int64_t>(rows[i].baseId) + 1 == firstId) return rowIsStored(i) ? static_cast<int>(i) : -1;
        qvassert(__FILE__, __LINE__);
        return -1;
    };

    const NDataTypes_t* dataRows = tables->dataTypes;
    const size_t dataRowCount = dataRows != nullptr ? tables->dataTypeCount : 0;
    // The first row sets the start of the first block, so the table must have at least one row
    // with a non-zero id.
    if (QVASSERT(dataRowCount > 0 && dataRows[0].id != 0)) {
        uint32_t blockStart = dataRows[0].id;
        int owner = ownerOfBlock(blockStart);
        uint32_t position = 0;
        if (owner >= 0) m_firstDataTypeIndex.emplace(static_cast<unsigned>(owner), 0);
        for (size_t r = 0; r < dataRowCount && dataRows[r].id != 0; ++r) {
            const NDataTypes_t& row = dataRows[r];
            // A new block is recognised only by a row whose id is exactly 100 above the current
            // start: after a block opening at 101, the next must open at 201. The sum is widened
            // so it can't wrap. Because of this the rows must be grouped by block, and a block
            // that opens anywhere else is rejected by the range check below.
            if (static_cast<uint64_t>(row.id) == static_cast<uint64_t>(blockStart) + 100) {
                blockStart = row.id;
                owner = ownerOfBlock(blockStart);
                // The index is the number of data types stored so far and not the row number r,
                // because rows left out earlier would make the two differ.
                if (owner >= 0) m_firstDataTypeIndex.emplace(static_cast<unsigned>(owner), m_dataTypes.entries());
                position = 0;
            }
            // Rows of a block no type opens, or outside their block's 99 ids, would be filed
            // under the wrong type: they are left out.
            if (owner < 0) continue;
            // For a block starting at 101 this accepts 101 to 199. The first comparison must come
            // first, since the unsigned subtraction would wrap for a smaller id.
            if (!QVASSERT(row.id >= blockStart && row.id - blockStart < 99)) continue;
            auto* type = new (std::nothrow) TRepDataType;
            if (!QVASSERT(type != nullptr)) continue;
            type->setName(row.getName());
            type->setId(row.id);
            type->setODBCTypeCode(row.odbcType);
            type->setReadOnlyPrecision(static_cast<uint32_t>(row.precision));
            type->setReadOnlyScale(row.scale);
            type->setFlags(row.flags);
            type->setPrintKind(printFlagsOf(row.getPrintType()));
            // Numbered only after the checks, so positions within a type run from 0 without gaps.
            type->setSeqNo(position++);
            type->setDBTypeId(static_cast<uint32_t>(owner));
            m_dataTypes.append(type);
        }
    }

    for (size_t i = 0; i < typeRows; ++i) {
        // findDBType uses the id directly as an index into m_dbTypes, so a row whose id differs
        // from its position can't be stored.
        if (!QVASSERT(i < kBuiltInTypes) || !QVASSERT(rows[i].id == static_cast<int32_t>(i))) continue;
        TRepDBType* type = typeFromRow(rows[i]);
        if (type == nullptr) continue;
        // The list owns the object and keeps the table order; the slot array points to the same
        // object for direct lookup.
        m_dbTypeList.append(type);
        m_dbTypes[i] = type;
    }
    // Leaves the registry open: while this is 0, plug-in types and host lists are still accepted.
    m_bAgentCached = 0;
}

// ---- plug-in types and host lists ----

void NRTS::appendMMDDBTypes(RWTPtrOrderedVector<TRepDBType>& types) {
    if (m_bAgentCached) return;
    for (TRepDBType* type : types) {
        // A type the registry already holds would be freed twice.
        if (!QVASSERT(type != nullptr) || !QVASSERT(m_heldPlugins.insert(type).second)) continue;
        m_dbTypeList.append(type);
        m_pluginDbTypes.append(type);
        m_pluginIndex.emplace(type->getId(), type);
        // Must be recorded before the copies below are appended, so that it points to the first of
        // them. The searches that start here rely on one type's data types lying next to each
        // other.
        m_firstDataTypeIndex.emplace(type->getId(), m_dataTypes.entries());
        for (const TRepDataType* dataType : type->getDataTypes()) {
            if (!QVASSERT(dataType != nullptr)) continue;
            // m_dataTypes destroys its entries in the destructor, so it gets copies and the
            // plug-in type keeps its own objects.
            auto* copy = new (std::nothrow) TRepDataType(*dataType);
            if (QVASSERT(copy != nullptr)) m_dataTypes.append(copy);
        }
    }
    // Runs after the loop, when both the new types and their data types can be found. It covers
    // the built-in types too.
    setUpDataTypeIDLists();
}

// Gives each database type the ids of its data types, matched through the type id stored on the
// data type. isDataTypeValid looks only in these lists. Data types whose owner can't be found are
// passed over.
void NRTS::setUpDataTypeIDLists() {
    for (const TRepDataType* dataType : m_dataTypes) {
        if (!QVASSERT(dataType != nullptr)) continue;
        if (TRepDBType* type = findDBType(dataType->getDBTypeId())) type->getDataTypeIds().append(dataType->getId());
    }
}

// Hands each type its own copies of its data types, because the originals belong to m_dataTypes
// and are destroyed with it.
void NRTS::setUpDataTypeLists() {
    for (const TRepDataType* dataType : m_dataTypes) {
        if (!QVASSERT(dataType != nullptr)) continue;
        TRepDBType* type = findDBType(dataType->getDBTypeId());
        if (type == nullptr) continue;
        auto* copy = new (std::nothrow) TRepDataType(*dataType);
        if (QVASSERT(copy != nullptr)) type->getDataTypes().append(copy);
    }
}

// Only the pointer is kept, so the host must keep the list alive for as long as the extension
// checks may run.
void NRTS::setSessExtListPtr(RWTPtrOrderedVector<TRepSessionExtension>* list) {
    if (!m_bAgentCached) m_sessExtList = list;
}

void NRTS::setConnectionTypesListPtr(RWTPtrSortedVector<TRepCnxSubtype>* list) {
    if (!m_bAgentCached) m_connectionTypesList = list;
}

// Replaces the caller's list with the registry's own. The old list object is deleted after its
// pointers are cleared, and the comparison stops a second call with the same pointer from deleting
// the registry's list. The caller must not delete what it gets back.
void NRTS::getNDBTypesVector(RWTPtrOrderedVector<TRepDBType>*& list) {
    if (list != nullptr && list != &m_dbTypeList) {
        list->clear();
        delete list;
    }
    list = &m_dbTypeList;
}

// ---- database types and subtypes ----

TRepDBType* NRTS::findDBType(unsigned id) const {
    // Ids below kBuiltInTypes are answered from the slot array alone and the plug-in index isn't
    // tried, so a plug-in needs an id of kBuiltInTypes or above to be found here.
    if (id < kBuiltInTypes) return m_dbTypes[id];
    auto it = m_pluginIndex.find(id);
    return it == m_pluginIndex.end() ? nullptr : it->second;
}

// Entries with the right id but a usage that doesn't meet the kind are passed over, so a later
// entry with the same id can still match.
TRepDBSubType* NRTS::matchingSubType(const TRepDBType* type, unsigned subType, unsigned kind) {
    for (TRepDBSubType* sub : type->getSubTypes())
        if (sub != nullptr && sub->getId() == subType && kindMeets(sub->getUsage(), kind)) return sub;
    return nullptr;
}

int NRTS::isDBTypeValid(unsigned id, int kind) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr && kindMeets(type->getUsage(), static_cast<unsigned>(kind)) ? 1 : 0;
}

int NRTS::isDBSubTypeValid(unsigned id, unsigned subType, int kind) {
    const TRepDBType* type = findDBType(id);
    const unsigned k = static_cast<unsigned>(kind);
    if (type == nullptr || !kindMeets(type->getUsage(), k)) return 0;
    // Subtype 0 is accepted for a type that has no subtypes. If the type has some, 0 must be found
    // among them like any other id.
    if (subType == 0 && type->getSubTypes().isEmpty()) return 1;
    TRepDBSubType probe(subType);
    const TRepDBSubType* sub = type->getSubTypes().find(&probe);
    return sub != nullptr && kindMeets(sub->getUsage(), k) ? 1 : 0;
}

int NRTS::isNativeQVDBType(unsigned id) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr && (type->getInfoFlags() & 0x10) ? 1 : 0;
}

// An unknown id is not native, so it is reported as a plug-in type.
int NRTS::isPluginDbType(unsigned id) {
    return isNativeQVDBType(id) ? 0 : 1;
}

int NRTS::isDBTypeRelational(unsigned id) {
    const TRepDBType* type = findDBType(id);
    if (!QVASSERT(type != nullptr)) return 0;
    return (type->getInfoFlags() & 0x1) ? 1 : 0;
}

// Bit 1 of the usage stands for source and, in isTargetDBType, bit 2 for target. Subtype 0 asks
// about the type alone; otherwise the type and the subtype must both carry the bit.
int NRTS::isSourceDBType(unsigned id, unsigned subType) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr || !(type->getUsage() & 1)) return 0;
    if (subType == 0) return 1;
    for (const TRepDBSubType* sub : type->getSubTypes())
        if (sub->getId() == subType && (sub->getUsage() & 1)) return 1;
    return 0;
}

int NRTS::isTargetDBType(unsigned id, unsigned subType) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr || !(type->getUsage() & 2)) return 0;
    if (subType == 0) return 1;
    for (const TRepDBSubType* sub : type->getSubTypes())
        if (sub->getId() == subType && (sub->getUsage() & 2)) return 1;
    return 0;
}

// With kind 0 a single subtype of whatever usage is enough. An unknown type is asserted, while
// most lookups here simply answer 0 for it.
int NRTS::dbTypeHasSubTypes(unsigned id, unsigned kind) {
    const TRepDBType* type = findDBType(id);
    if (!QVASSERT(type != nullptr)) return 0;
    for (const TRepDBSubType* sub : type->getSubTypes())
        if (kindMeets(sub->getUsage(), kind)) return 1;
    return 0;
}

QvUString NRTS::getDBName(unsigned id) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr ? type->getName() : QvUString();
}

// The first match in list order wins. Plug-in types are appended after the built-in ones, so a
// built-in type is preferred when the names are equal. Without a match the result is kUnknownType,
// not 0.
unsigned NRTS::getDBType(const QvUString& name, int kind) {
    for (const TRepDBType* type : m_dbTypeList)
        if (kindMeets(type->getUsage(), static_cast<unsigned>(kind)) && qvUStricmp(name.c_str(), type->getName().c_str()) == 0)
            return type->getId();
    return kUnknownType;
}

QvUString NRTS::getDBSubTypeName(unsigned id, unsigned subType) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return QvUString();
    for (const TRepDBSubType* sub : type->getSubTypes())
        if (sub->getId() == subType) return sub->getName();
    return QvUString();
}

// Returns 0 both for an unknown type and for an unknown name, so the caller can't tell the two
// apart.
unsigned NRTS::getDbSubTypeFromName(unsigned id, const QvUString& name) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return 0;
    for (const TRepDBSubType* sub : type->getSubTypes())
        if (qvUStricmp(sub->getName().c_str(), name.c_str()) == 0) return sub->getId();
    return 0;
}

unsigned NRTS::getDefaultDBSubType(unsigned id) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr ? type->getDefaultSubTypeId() : 0;
}

int NRTS::listDBTypes(RWTPtrOrderedVector<TListDBTypes>& out, int kind) {
    // Kind 0 is refused here, although the other lookups read it as every kind. The caller must
    // name at least one usage bit.
    if (kind == 0) return -1;
    for (const TRepDBType* type : m_dbTypeList) {
        if (!(type->getUsage() & static_cast<unsigned>(kind))) continue;
        auto* row = new (std::nothrow) TListDBTypes{type->getName(), type->getId()};
        // Rows appended before the failure stay in the list and remain the caller's to free.
        if (row == nullptr) return -1;
        out.append(row);
    }
    return 0;
}

QvUString NRTS::getNullString(unsigned id, int flag) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return QvUString();
    return flag ? type->getNullTextSet() : type->getNullTextClear();
}

QvUString NRTS::getTableFieldNameSeparator(unsigned id) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr ? type->getFieldSeparator() : QvUString();
}

QvUString NRTS::getDateTimeFormat(unsigned id) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr ? type->getDateTimeFormat() : QvUString();
}

// The two unnamed parameters have no effect: the answer depends on the type alone. The output is
// left unchanged when the type is unknown.
int NRTS::dbTypeGetInvalidCharacters(unsigned id, unsigned, unsigned, QvUString& out) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return 0;
    out = type->getInvalidChars();
    return 1;
}

int NRTS::dbTypeGetInvalidFirstCharacters(unsigned id, unsigned, unsigned, QvUString& out) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return 0;
    out = type->getInvalidFirstChars();
    return 1;
}

unsigned NRTS::dbTypeGetDsqWidgetType(unsigned id, unsigned, unsigned) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr ? type->getDSQWidgetType() : 0;
}

// ---- host lists ----

int NRTS::isSessExtValid(unsigned extType, unsigned extSubType) {
    if (!QVASSERT(m_sessExtList != nullptr)) return 0;
    for (const TRepSessionExtension* ext : *m_sessExtList) {
        if (!QVASSERT(ext != nullptr)) continue;
        if (ext->getExtnType() == extType && ext->getExtnSubType() == extSubType) return 1;
    }
    return 0;
}

// The first extension with this type and subtype decides the answer. If it has no attribute tree,
// or the tree lacks the id, no later entry is tried.
int NRTS::isSessExtAttrValid(unsigned extType, unsigned extSubType, unsigned attrId) {
    if (!QVASSERT(m_sessExtList != nullptr)) return 0;
    for (TRepSessionExtension* ext : *m_sessExtList) {
        if (ext == nullptr || ext->getExtnType() != extType || ext->getExtnSubType() != extSubType) continue;
        TRepObjectAttr* root = ext->getAttributeRoot(0);
        return root != nullptr && root->find(attrId) != nullptr ? 1 : 0;
    }
    return 0;
}

int NRTS::isConnectionValid(unsigned cnxType, unsigned cnxSubType) {
    // A connection type or subtype of 0 is accepted without consulting the list, so this case
    // works even before the host has set one.
    if (cnxType == 0 || cnxSubType == 0) return 1;
    if (!QVASSERT(m_connectionTypesList != nullptr)) return 0;
    TRepCnxSubtype probe(cnxType, cnxSubType);
    return m_connectionTypesList->contains(&probe) ? 1 : 0;
}

int NRTS::isConnectionAttrValid(unsigned cnxType, unsigned cnxSubType, unsigned attrId) {
    if (!QVASSERT(m_connectionTypesList != nullptr)) return 0;
    TRepCnxSubtype probe(cnxType, cnxSubType);
    const TRepCnxSubtype* entry = m_connectionTypesList->find(&probe);
    if (entry == nullptr || entry->getAttributes() == nullptr) return 0;
    return entry->getAttributes()->find(attrId) != nullptr ? 1 : 0;
}

// Type 0 gives 0 here, although isConnectionValid accepts it: it is a permitted choice but not an
// SQL connection.
int NRTS::isSQLConnectionType(unsigned cnxType, unsigned cnxSubType) {
    if (cnxType == 0) return 0;
    if (!QVASSERT(m_connectionTypesList != nullptr)) return 0;
    TRepCnxSubtype probe(cnxType, cnxSubType);
    const TRepCnxSubtype* entry = m_connectionTypesList->find(&probe);
    return entry != nullptr ? entry->isSQLType() : 0;
}

// ---- native data types ----

const TRepDataType* NRTS::findVisibleDataType(unsigned nativeId) const {
    for (const TRepDataType* type : m_dataTypes)
        if (type->getId() == nativeId && isVisible(type)) return type;
    return nullptr;
}

// Finds where a type's data types begin in m_dataTypes. False means that no block was recorded for
// the type, and the index is then left as it was.
bool NRTS::blockStart(const TRepDBType* type, size_t& index) const {
    auto it = m_firstDataTypeIndex.find(type->getId());
    if (it == m_firstDataTypeIndex.end()) return false;
    index = it->second;
    return true;
}

int NRTS::getODBCDataType(unsigned nativeId, int& odbcType) {
    const TRepDataType* type = findVisibleDataType(nativeId);
    if (type == nullptr) return -1;
    odbcType = type->getODBCTypeCode();
    return 0;
}

int NRTS::getNativeTypeName(unsigned nativeId, QvUString& name) {
    const TRepDataType* type = findVisibleDataType(nativeId);
    if (type == nullptr) return -1;
    name = type->getName();
    return 0;
}

int NRTS::getPrecision(unsigned nativeId, int& out) {
    const TRepDataType* type = findVisibleDataType(nativeId);
    if (type == nullptr) return -1;
    out = static_cast<int>(type->getReadOnlyPrecision());
    return 0;
}

int NRTS::getScale(unsigned nativeId, int& out) {
    const TRepDataType* type = findVisibleDataType(nativeId);
    if (type == nullptr) return -1;
    out = type->getReadOnlyScale();
    return 0;
}

int NRTS::getPrintFlags(unsigned nativeId) {
    const TRepDataType* type = findVisibleDataType(nativeId);
    return type != nullptr ? static_cast<int>(type->getPrintKind()) : 0;
}

// Returns the matching bits themselves and not 1: flags 6 tested with 4 give 4. Callers should
// compare with zero.
int NRTS::isFlagSet(int nativeId, int bits) {
    const TRepDataType* type = findVisibleDataType(static_cast<unsigned>(nativeId));
    return type != nullptr ? static_cast<int>(type->getFlags() & static_cast<uint32_t>(bits)) : 0;
}

// Flag 2 reads the scale and flag 4 the precision, each only if the data type carries that bit.
// Any other flag value returns 0 and leaves the output at -1, even when an entry matches.
int NRTS::getFlagValue(unsigned id, unsigned nativeId, int flag, int& out) {
    out = -1;
    const TRepDBType* type = findDBType(id);
    size_t i = 0;
    if (type == nullptr || !blockStart(type, i)) return 0;
    // One past the last id of the block: base 100 gives 200, so the loop stops at the first entry
    // of the next type. The sum is done in 64 bits so it can't wrap.
    const uint64_t end = uint64_t{type->getBaseId()} + 100;
    for (; i < m_dataTypes.entries() && m_dataTypes[i]->getId() < end; ++i) {
        const TRepDataType* entry = m_dataTypes[i];
        if (entry->getId() != nativeId || !isVisible(entry) || !(entry->getFlags() & static_cast<uint32_t>(flag)))
            continue;
        if (flag == 2) out = entry->getReadOnlyScale();
        if (flag == 4) out = static_cast<int>(entry->getReadOnlyPrecision());
        return flag == 2 || flag == 4 ? 1 : 0;
    }
    return 0;
}

// Works from the id ranges only, so the data type itself need not exist. A type with base 300
// claims 300 to 399, including the base id, which no stored row of its block uses.
int NRTS::getDBType(unsigned nativeId) {
    for (const TRepDBType* type : m_dbTypeList)
        if (type->getBaseId() <= nativeId && uint64_t{type->getBaseId()} + 100 > nativeId)
            return static_cast<int>(type->getId());
    return -1;
}

int NRTS::isDataTypeValid(unsigned id, unsigned nativeId) {
    const TRepDBType* type = findDBType(id);
    return type != nullptr && type->getDataTypeIds().contains(nativeId) ? 1 : 0;
}

// Includes hidden types. The list isn't emptied first, so the count returned also covers what the
// caller had in it.
int NRTS::listAllDatatypes(unsigned id, RWTValOrderedVector<unsigned>& out) {
    for (const TRepDataType* type : m_dataTypes)
        if (type->getDBTypeId() == id) out.append(type->getId());
    return static_cast<int>(out.entries());
}

// The result is 0 in every case, so callers must look at the list to see whether names were found.
// Each name is a new string that passes to the list.
int NRTS::getDBTypeNames(unsigned id, RWTPtrSortedVector<QvUString>& out) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr || type->getBaseId() == 0) return 0;
    const uint64_t base = type->getBaseId();
    for (const TRepDataType* entry : m_dataTypes) {
        if (entry->getId() <= base || entry->getId() >= base + 100 || !isVisible(entry)) continue;
        auto* name = new (std::nothrow) QvUString(entry->getName());
        if (QVASSERT(name != nullptr)) out.insert(name);
    }
    return 0;
}

// Looks in the type's id range for an entry with the ODBC type and, if a name is given, that name
// too. If the name isn't found, the first entry with the right ODBC type is used, so a name is a
// preference and not a condition. Hidden types are considered as well.
int NRTS::getBestNativeType(int odbcType, unsigned id, unsigned& nativeId, const QvUChar* name) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr || type->getBaseId() == 0) return -1;
    const uint64_t base = type->getBaseId();
    unsigned remembered = 0;
    for (const TRepDataType* entry : m_dataTypes) {
        if (entry->getId() > base && entry->getId() < base + 100) {
            if (entry->getODBCTypeCode() != odbcType) continue;
            if (remembered == 0) remembered = entry->getId();
            if (name == nullptr || qvUStricmp(name, entry->getName().c_str()) == 0) {
                nativeId = entry->getId();
                return 0;
            }
        } else if (remembered != 0) {
            // The scan has left the type's range with a fallback in hand. As one type's entries
            // lie together, no better match can follow.
            break;
        }
    }
    nativeId = remembered;
    return remembered != 0 ? 0 : -1;
}

// Goes through getNativeTypeName, which ignores hidden types, so this fails if the best match is a
// hidden one.
int NRTS::getTypeName(int odbcType, unsigned id, QvUString& name) {
    unsigned nativeId = 0;
    if (getBestNativeType(odbcType, id, nativeId, nullptr) != 0) return -1;
    return getNativeTypeName(nativeId, name);
}

int NRTS::getBestTypeName(int odbcType, unsigned nativeId, unsigned id, QvUString& name) {
    // A native id of 0 means the caller has none, and one is chosen from the ODBC type. Any other
    // id is used as it is.
    if (nativeId == 0 && getBestNativeType(odbcType, id, nativeId, nullptr) != 0) return -1;
    return getNativeTypeName(nativeId, name);
}

int NRTS::getNativeType(unsigned& nativeId, unsigned id, const QvUChar* name, int* odbcType, int prefixMode) {
    return nativeTypeIn(nativeId, id, name, odbcType, prefixMode, 0);
}

// In mode 0 the name must match in full and the ODBC type is an output. In the other mode the ODBC
// type is an input that limits the search, so a null pointer there matches nothing. showHidden
// matters only in mode 0.
int NRTS::nativeTypeIn(unsigned& nativeId, unsigned id, const QvUChar* name, int* odbcType, int prefixMode,
                       int showHidden) const {
    const TRepDBType* type = findDBType(id);
    size_t i = 0;
    if (name == nullptr || type == nullptr || !blockStart(type, i)) return -1;
    const uint64_t end = uint64_t{type->getBaseId()} + 100;
    const size_t nameLength = qvUStrlen(name);
    const TRepDataType* candidate = nullptr;
    for (; i < m_dataTypes.entries() && m_dataTypes[i]->getId() < end; ++i) {
        const TRepDataType* entry = m_dataTypes[i];
        if (prefixMode == 0) {
            if ((isVisible(entry) || showHidden) && qvUStricmp(name, entry->getName().c_str()) == 0) {
                nativeId = entry->getId();
                if (odbcType != nullptr) *odbcType = entry->getODBCTypeCode();
                return 0;
            }
            continue;
        }
        if (odbcType == nullptr || entry->getODBCTypeCode() != *odbcType) continue;
        if (qvUStricmp(name, entry->getName().c_str()) == 0) {
            nativeId = entry->getId();
            return 0;
        }
        // Keeps only the first entry whose name begins with the given text and goes on, because a
        // full match further down is still preferred. With "char", an earlier "character" is
        // remembered but a later "char" wins.
        if (candidate == nullptr && qvUStrncmp(entry->getName().c_str(), name, nameLength) == 0) candidate = entry;
    }
    if (prefixMode != 0 && candidate != nullptr) {
        nativeId = candidate->getId();
        return 0;
    }
    return -1;
}

// Finds the counterpart of a visible native type in another database type. The first search goes
// by ODBC type and prefers the same name. The second runs only when no entry there has that ODBC
// type, and goes by name alone, with hidden types allowed.
int NRTS::convertNativeType(unsigned nativeId, unsigned& convertedId, unsigned targetId) {
    QvUString name;
    int odbcType = 0;
    if (getNativeTypeName(nativeId, name) != 0 || getODBCDataType(nativeId, odbcType) != 0) return -1;
    unsigned found = 0;
    if (getBestNativeType(odbcType, targetId, found, name.c_str()) == 0 ||
        nativeTypeIn(found, targetId, name.c_str(), nullptr, 0, 1) == 0) {
        convertedId = found;
        return 0;
    }
    return -1;
}

// Writes the type's name with its length placed after the first word. For "char varying" with
// print value 1 and precision 20 the parts are "char", "(20)" and " varying", which gives
// "char(20) varying".
int NRTS::makeType(unsigned nativeId, int precision, int scale, zostream& out) {
    const TRepDataType* type = findVisibleDataType(nativeId);
    if (type == nullptr) return -1;
    std::u16string head = type->getName().str();
    std::u16string bracketTail;
    std::u16string wordTail;
    // The bracket must be cut off before the blank is looked for, so that a blank inside or after
    // the bracket isn't taken for the end of the first word.
    if (size_t at = head.find(u'('); at != std::u16string::npos) {
        bracketTail = head.substr(at);
        head.resize(at);
    }
    if (size_t at = head.find(u' '); at != std::u16string::npos) {
        wordTail = head.substr(at);
        head.resize(at);
    }
    const uint32_t print = type->getPrintKind();
    QvUString formatted;
    if (print == 1) {
        if (precision != 0) formatted.sprint(u"(%d)", precision);
    } else if (print != 0 && (precision != 0 || scale != 0)) {
        // Both being zero was ruled out above, so "*" appears only with a non-zero scale:
        // precision 0 and scale 3 give "(*,3)".
        const QvUString lead = precision != 0 ? nrtsDecimal(precision) : QvUString(u"*");
        // Print value 2 drops a zero scale while 4 always shows it: precision 10 and scale 0 give
        // "(10)" for 2 and "(10,0)" for 4.
        if (print == 2 && scale == 0)
            formatted.sprint(u"(%s)", lead.c_str());
        else
            formatted.sprint(u"(%s,%d)", lead.c_str(), scale);
    }
    std::u16string result = head;
    result += formatted.str();
    result += wordTail;
    // With print value 0 the pieces are joined again into the unchanged name. For the other values
    // the name's own bracket text is left out, so it can't appear beside the formatted length.
    if (print == 0) result += bracketTail;
    out << QvUString(std::move(result));
    return 0;
}

// ---- capability words ----

namespace {
enum NrtsWord { kHasWord, kEditWord, kInfoWord };

// A template because database types and subtypes offer the same three getters without being
// related here by a common interface.
template <class T>
uint32_t nrtsWordOf(const T* entry, int word) {
    return word == kHasWord ? entry->getHasFlags() : word == kEditWord ? entry->getEditFlags() : entry->getInfoFlags();
}
}  // namespace

// True if the bit is set on the type or on the subtype. The type's word counts only when its usage
// meets the kind, but the subtype is tried either way. With several bits, one of them is enough.
int NRTS::wordFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits, int word) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) {
        // Asking for a has bit of an unknown type is tolerated quietly; for the edit and info
        // words it is asserted.
        if (word != kHasWord) qvassert(__FILE__, __LINE__);
        return 0;
    }
    if (kindMeets(type->getUsage(), kind) && (nrtsWordOf(type, word) & bits)) return 1;
    const TRepDBSubType* sub = matchingSubType(type, subType, kind);
    return sub != nullptr && (nrtsWordOf(sub, word) & bits) ? 1 : 0;
}

int NRTS::isDbHasFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits) {
    return wordFlagSet(id, subType, kind, bits, kHasWord);
}

int NRTS::isDbEditFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits) {
    return wordFlagSet(id, subType, kind, bits, kEditWord);
}

int NRTS::isDbInfoFlagSet(unsigned id, unsigned subType, unsigned kind, unsigned bits) {
    return wordFlagSet(id, subType, kind, bits, kInfoWord);
}

// Gives all three words at once, the subtype's bits added to the type's: 0x1 and 0x4 give 0x5. The
// outputs are zeroed first, so they are defined even when -1 reports an unknown type.
int NRTS::getNRTSFlags(unsigned id, unsigned subType, unsigned kind, unsigned& has, unsigned& info,
                       unsigned& edit) {
    has = info = edit = 0;
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return -1;
    if (kindMeets(type->getUsage(), kind)) {
        has = type->getHasFlags();
        info = type->getInfoFlags();
        edit = type->getEditFlags();
    }
    if (const TRepDBSubType* sub = matchingSubType(type, subType, kind)) {
        has |= sub->getHasFlags();
        info |= sub->getInfoFlags();
        edit |= sub->getEditFlags();
    }
    return 0;
}

// Collects the widget attributes for one side. The list receives the registry's own objects and
// not copies, so the caller must not destroy them.
int NRTS::getNRTSDbtyp2WidgetAttrs(unsigned id, unsigned subType, unsigned kind, TRepWidgetAttrList& out) {
    out.clear();
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return -1;
    const TRepWidgetAttrList* typeLevel = kindMeets(type->getUsage(), kind) ? &type->getWidgetAttrs() : nullptr;
    const TRepDBSubType* sub = matchingSubType(type, subType, kind);
    QVASSERT(kind == 1 || kind == 2);
    // Kind 1 selects entries with object type 1; every other kind, after the assertion, is treated
    // like 2.
    const uint32_t wanted = kind == 1 ? 1 : 2;
    // The subtype's entries go in first, and a type entry is added only if the list doesn't
    // already contain an equal one. So the subtype's setting overrides the type's, and swapping
    // the two loops would reverse that.
    if (sub != nullptr)
        for (TRepDbtyp2WidgetAttr* attr : sub->getWidgetAttrs())
            if (attr->getObjectType() == wanted) out.insert(attr);
    if (typeLevel != nullptr)
        for (TRepDbtyp2WidgetAttr* attr : *typeLevel)
            if (attr->getObjectType() == wanted && !out.contains(attr)) out.insert(attr);
    return 0;
}

// ---- field attributes and key types ----

int NRTS::listFieldAttrs(unsigned id, unsigned subType, unsigned kind, RWTPtrOrderedVector<fieldAttributeInfo>& out) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return static_cast<int>(out.entries());
    auto appendFrom = [&](const RWTPtrOrderedVector<TRepFldAttr>& attrs) {
        for (const TRepFldAttr* attr : attrs) {
            // A usage of 0 on an attribute means it applies to every kind. That is why kindMeets
            // isn't used: it would reject a zero mask.
            if (kind != 0 && attr->getUsage() != 0 && !(attr->getUsage() & kind)) continue;
            auto* info = new (std::nothrow) fieldAttributeInfo;
            if (!QVASSERT(info != nullptr)) continue;
            info->id = attr->getId();
            info->valueType = attr->getIsInt();
            info->flags = attr->getFlags();
            toAscii(attr->getName(), info->name);
            toAscii(attr->getDescription(), info->description);
            out.append(info);
        }
    };
    if (kindMeets(type->getUsage(), kind)) appendFrom(type->getFldAttrs());
    if (const TRepDBSubType* sub = matchingSubType(type, subType, kind)) appendFrom(sub->getFldAttrs());
    return static_cast<int>(out.entries());
}

// Looks in the type's attributes first and in the subtype's only if nothing was found there.
// Integer and character attributes are told apart by wantInt, so the same id can exist once in
// each group.
int NRTS::fieldAttrDisplayName(QvUString& name, QvUString& description, unsigned id, unsigned subType,
                               unsigned kind, unsigned attrId, int displayableOnly, int wantInt) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return 0;
    const TRepFldAttr* found = nullptr;
    auto search = [&](const RWTPtrOrderedVector<TRepFldAttr>& attrs) {
        for (const TRepFldAttr* attr : attrs) {
            const bool applies = kind == 0 || attr->getUsage() == 0 || (attr->getUsage() & kind);
            if (applies && (attr->getIsInt() != 0) == (wantInt != 0) && attr->getId() == attrId) return attr;
        }
        return static_cast<const TRepFldAttr*>(nullptr);
    };
    if (kindMeets(type->getUsage(), kind)) found = search(type->getFldAttrs());
    if (found == nullptr)
        if (const TRepDBSubType* sub = matchingSubType(type, subType, kind)) found = search(sub->getFldAttrs());
    // The flag is checked after the search, so an attribute of the type that has bit 0x1 ends in 0
    // without the subtype being tried.
    if (found == nullptr || (displayableOnly && (found->getFlags() & 0x1))) return 0;
    name = found->getName();
    description = found->getDescription();
    return 1;
}

int NRTS::getFieldAttrIntDisplayName(QvUString& name, QvUString& description, unsigned id, unsigned subType,
                                     unsigned kind, unsigned attrId, int displayableOnly) {
    return fieldAttrDisplayName(name, description, id, subType, kind, attrId, displayableOnly, 1);
}

int NRTS::getFieldAttrCharDisplayName(QvUString& name, QvUString& description, unsigned id, unsigned subType,
                                      unsigned kind, unsigned attrId, int displayableOnly) {
    return fieldAttrDisplayName(name, description, id, subType, kind, attrId, displayableOnly, 0);
}

int NRTS::isFldAttrValid(unsigned id, unsigned subType, unsigned attrId, int kind) {
    const TRepDBType* type = findDBType(id);
    const unsigned k = static_cast<unsigned>(kind);
    if (type == nullptr || !kindMeets(type->getUsage(), k)) return 0;
    TRepFldAttr probe(attrId);
    const TRepFldAttr* attr = type->getFldAttrs().find(&probe);
    if (attr != nullptr && kindMeets(attr->getUsage(), k)) return 1;
    // Reached when the type lacks the attribute or has it for another kind only. The subtype then
    // has to meet the kind too, before its own attributes are looked at.
    TRepDBSubType subProbe(subType);
    const TRepDBSubType* sub = type->getSubTypes().find(&subProbe);
    if (sub == nullptr || !kindMeets(sub->getUsage(), k)) return 0;
    attr = sub->getFldAttrs().find(&probe);
    return attr != nullptr && kindMeets(attr->getUsage(), k) ? 1 : 0;
}

int NRTS::getKeyTypeName(unsigned id, unsigned, unsigned code, unsigned kind, QvUString& name) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return 0;
    // The kind must equal the key's usage exactly; it is not a mask here, and 0 doesn't stand for
    // all kinds.
    for (const TRepKeyType* key : type->getKeyTypes())
        if (key->getUsage() == kind && key->getKeyBits() == code) {
            name = key->getName();
            return 1;
        }
    return 0;
}

int NRTS::getKeyType(unsigned id, unsigned, const QvUString& name, unsigned kind, unsigned& code) {
    const TRepDBType* type = findDBType(id);
    if (type == nullptr) return 0;
    for (const TRepKeyType* key : type->getKeyTypes())
        if (key->getUsage() == kind && qvUStricmp(key->getName().c_str(), name.c_str()) == 0) {
            code = key->getKeyBits();
            return 1;
        }
    return 0;
}

int NRTS::getKeyTypeStrings(unsigned id, unsigned, unsigned kind, RWTValOrderedVector<QvUString>& out) {
    if (const TRepDBType* type = findDBType(id))
        for (const TRepKeyType* key : type->getKeyTypes())
            if (key->getUsage() == kind) out.append(key->getName());
    return static_cast<int>(out.entries());
}

// Unlike the name lookups, kind 0 returns the keys of all kinds. The count includes what the list
// held before the call.
int NRTS::getValidKeyTypes(unsigned id, unsigned, unsigned kind, RWTValOrderedVector<unsigned>& out) {
    const TRepDBType* type = findDBType(id);
    if (QVASSERT(type != nullptr))
        for (const TRepKeyType* key : type->getKeyTypes())
            if (kind == 0 || key->getUsage() == kind) out.append(key->getKeyBits());
    return static_cast<int>(out.entries());
}

// ---- free predicates ----

namespace {
int cachedWordTest(TRepSourceTarget* definition, int word, uint32_t bits, int negated) {
    if (!QVASSERT(definition != nullptr)) return 0;
    // Must come before the words are read, as they are cached on the definition and not looked up
    // in the registry here.
    definition->initNRTSFlags(0);
    const uint32_t value = word == kHasWord ? definition->getNRTSHasFlags() : definition->getNRTSInfoFlags();
    const int set = (value & bits) ? 1 : 0;
    // A negated test answers 1 when none of the bits are set. A null definition gives 0 in both
    // forms, as it returns before this point.
    return negated ? !set : set;
}
}  // namespace

#define NRTS_DEFINE_FREE_HAS(suffix, bit) \
    int NRTSDbType##suffix(TRepSourceTarget* definition) { return cachedWordTest(definition, kHasWord, bit, 0); }
// Each entry of the list becomes one free function, NRTSDbType followed by the suffix, so a new
// has bit needs only a new list entry.
NRTS_HAS_WORD_MEMBERS(NRTS_DEFINE_FREE_HAS)
#undef NRTS_DEFINE_FREE_HAS
#define NRTS_DEFINE_FREE_INFO(suffix, bit, negated)                         \
    int NRTSDbType##suffix(TRepSourceTarget* definition) {                  \
        return cachedWordTest(definition, kInfoWord, bit, negated);         \
    }
NRTS_INFO_WORD_MEMBERS(NRTS_DEFINE_FREE_INFO)
NRTS_INFO_FREE_ONLY(NRTS_DEFINE_FREE_INFO)
#undef NRTS_DEFINE_FREE_INFO

int NRTSDbTypeInfoCanAddNewField(TRepSourceTarget* definition) {
    if (!QVASSERT(definition != nullptr)) return 0;
    // The info bits here forbid adding a field, hence the negated test: the answer is 1 when the
    // bit is clear. Source type 1 has its own bit, and every other value uses the second one.
    return cachedWordTest(definition, kInfoWord, definition->getNRTSSrcType() == 1 ? 0x8000u : 0x10000u, 1);
}

// Applies the cached widget attributes to the attribute tree: marks, use and the permitted values.
// The result is 1 in every case, so it says nothing about whether something was changed.
int NRTSDbTypeValidateAtts(TRepSourceTarget* definition, TRepObjectAttr* root) {
    if (!QVASSERT(definition != nullptr)) return 1;
    definition->initNRTSFlags(0);
    for (const TRepDbtyp2WidgetAttr* attr : definition->getNRTSWidgetAttrs()) {
        QVASSERT(attr->getObjectType() == definition->getObjectType());
        TRepObjectAttr* node = root != nullptr ? root->find(attr->getAttrId()) : nullptr;
        if (node == nullptr) continue;  // the tree has no such attribute: nothing to adjust
        const uint32_t flags = attr->getFlags();
        // Each mark is written whether its bit is set or not, so marks left from an earlier
        // database type are taken back.
        node->setCheckState(TRepSourceTarget::kMarkReadOnly, (flags & 0x1) ? 1 : 0);
        node->setCheckState(TRepSourceTarget::kMarkDisabled, (flags & 0x2) ? 1 : 0);
        node->setCheckState(TRepSourceTarget::kMarkHidden, (flags & 0x4) ? 1 : 0);
        node->setUsed((flags & 0x8) ? 1 : 0);
        // Every value is permitted, so the node loses its restricting list and the steps below are
        // skipped.
        if (flags & TRepDbtyp2WidgetAttr::FLAG_ALL_VALUES) {
            node->setMultiValues(nullptr);
            continue;
        }
        TRepMultiValueList* values = node->getMultiValues();
        if (values != nullptr) {
            // The node's old choices are destroyed before new ones go in; otherwise values of the
            // former type would stay on offer. The list object itself is reused.
            values->clearAndDestroy();
        } else {
            values = new (std::nothrow) TRepMultiValueList(4);
            if (!QVASSERT(values != nullptr)) continue;
            node->setMultiValues(values);
        }
        if (attr->getValues().isEmpty() || node->getAttrType() != REP_ATTR_MULTIVALUED) continue;
        // The node gets copies, because its list is destroyed entry by entry on the next run while
        // the originals must survive in the registry.
        for (const TRepMultivaluedAttr* value : attr->getValues())
            if (TRepMultivaluedAttr* copy = value->copy()) values->append(copy);
        // With a single permitted value there is nothing to choose, so it is set at once, as
        // decimal text: index 3 becomes "3".
        if (attr->getValues().entries() == 1) {
            node->setValue(nrtsDecimal(attr->getValues()[0]->getIndex()));
            node->setOverrideScope(1);
        }
    }
    return 1;
}
