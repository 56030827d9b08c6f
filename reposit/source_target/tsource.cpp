#include "reposit/source_target/tsource.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/trepcache.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/dimensional_erp/tseblbcimpl.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/ctypelen.h"
#include "reposit/platform/utils/ctypetab.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/stclassids.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tpicture.h"
#include "reposit/source_target/txmlinfo.h"
#include "reposit/xml/xmlkinds.h"

QV_IMPLEMENT_SERIAL(TRepSource, TRepSourceTarget, CLASSID_TRepSource)
QV_IMPLEMENT_SERIAL(TRepDBD, TRepositObject, CLASSID_TRepDBD)

namespace {

// What import asks of a source: quiet errors while it builds one, and its fields by id.
TXmlKindOps sourceOps() {
    TXmlKindOps ops;
    ops.enableErrorDisplay = [](TRepositObject* o, int enable) { static_cast<TRepSource*>(o)->enableErrorDisplay(enable); };
    ops.getField = [](const TRepositObject* o, unsigned id) -> TRepositObject* {
        return static_cast<const TRepSource*>(o)->getField(static_cast<uint32_t>(id));
    };
    return ops;
}
const QvXmlKindOpsRegistration s_sourceOps(QV_RUNTIME_CLASS(TRepSource), sourceOps());

}  // namespace

namespace {

enum : int {
    MSG_BNAME_OTHER_SOURCE = 51116,
    TSOURCE_MSG_BNAME_TAKEN = 51117,
    TSOURCE_MSG_UNKNOWN_DB_TYPE = 51245,
    MSG_BAD_SUBTYPE = 51279,
    TSOURCE_MSG_CANNOT_CHANGE_TYPE = 51280,
};

constexpr size_t kMaxFieldDepth = kMaxSourceFieldDepth;

QvUString tsourceMsg(int number) {
    return qvGetMsg(number);
}

size_t depthOf(const TSourceField* f) {
    size_t depth = 0;
    for (; f != nullptr && depth <= kMaxFieldDepth; f = f->m_parentField) ++depth;
    return depth;
}

// The first field of the tree from start, depth first (a field, its children, its next
// sibling), that matches.
template <class Match>
TSourceField* depthFirst(TSourceField* start, Match match) {
    std::vector<TSourceField*> pending;
    if (start != nullptr) pending.push_back(start);
    while (!pending.empty()) {
        TSourceField* f = pending.back();
        pending.pop_back();
        if (match(f)) return f;
        if (f->m_sibling != nullptr) pending.push_back(f->m_sibling);
        if (f->m_firstChild != nullptr) pending.push_back(f->m_firstChild);
    }
    return nullptr;
}

}  // namespace

// ==== archive form ====

// The field tree (tag 23, in stored order) and the unordered set (tag 34).
struct TRepSourceArchive {
    static void writeTree(QvArchive& ar, const TRepSource& s, short tag) {
        TSourceFieldVector list;
        TSourceField::putIntoList(s.m_firstField, list);
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(list.entries()));
        for (const TSourceField* f : list) ar.writeArrayElement(f);
        ar.writeArrayEnd(handle);
    }
    static void writeSet(QvArchive& ar, const TRepSource& s, short tag) {
        const unsigned int handle = ar.writeArrayBegin(tag, static_cast<unsigned int>(s.m_unorderedFields->entries()));
        for (const TSourceField* f : *s.m_unorderedFields) ar.writeArrayElement(f);
        ar.writeArrayEnd(handle);
    }
    // Each element claimed for the source; the array's count was checked against the bytes.
    static void readFields(QvArchive& ar, TSourceFieldVector& out) {
        const unsigned int n = ar.readArrayCount();
        for (unsigned int i = 0; i < n && !ar.isFailed(); ++i)
            if (auto* f = ar.readOwnedObject<TSourceField>(TSourceField::staticRuntimeClass())) out.append(f);
    }
    static void readTree(QvArchive& ar, TRepSource& s) {
        TSourceFieldVector list;
        readFields(ar, list);
        // A tree and a set never travel together: a second form is reported and dropped.
        if (!QVASSERT(s.m_firstField == nullptr && s.m_unorderedFields == nullptr)) {
            for (TSourceField* f : list) delete f;
            return;
        }
        for (TSourceField* f : list) f->setParentTable(&s);
        TSourceField* root = nullptr;
        if (TSourceField::takeOutFromList(&list, root) == 0)
            s.setError(u"The stored order of the fields did not match their links; the rest were kept at the top level.");
        s.m_firstField = root;
        noteTableFieldLinks();
    }
    static void readSet(QvArchive& ar, TRepSource& s) {
        TSourceFieldVector list;
        readFields(ar, list);
        if (!QVASSERT(s.m_firstField == nullptr && s.m_unorderedFields == nullptr)) {
            for (TSourceField* f : list) delete f;
            return;
        }
        auto* set = new TSourceFieldSortedVector(list.entries() ? list.entries() : 1);
        for (TSourceField* f : list) {
            f->setParentTable(&s);
            set->insert(f);
        }
        s.m_unorderedFields = set;
    }
    static bool noTree(const TRepSource& s) { return s.m_firstField == nullptr; }
    static bool noSet(const TRepSource& s) { return s.m_unorderedFields == nullptr; }
};

namespace {
constexpr QvFieldOps<TRepSource> kTreeOps{&TRepSourceArchive::writeTree, &TRepSourceArchive::readTree,
                                          &TRepSourceArchive::noTree};
constexpr QvFieldOps<TRepSource> kSetOps{&TRepSourceArchive::writeSet, &TRepSourceArchive::readSet,
                                         &TRepSourceArchive::noSet};
}  // namespace

// Tags 29, 32 and 33 are not used.
const QvField<TRepSource> TRepSource::s_fields[] = {
    {0, &TRepSource::m_spareText1},
    {1, &TRepSource::m_dbdId},
    {2, &TRepSource::m_physicalName},
    {3, &TRepSource::m_spareText2},
    {4, &TRepSource::m_spareText3},
    {5, &TRepSource::m_ownerName},
    {6, &TRepSource::m_selectionId},
    {7, &TRepSource::m_spareId1},
    {8, &TRepSource::m_recordLength},
    {9, &TRepSource::m_physicalRecordLength},
    {10, &TRepSource::m_spareNumber1},
    qvItem<&TRepSource::m_spareIds, 0>(11),
    qvItem<&TRepSource::m_spareIds, 1>(12),
    qvItem<&TRepSource::m_spareIds, 2>(13),
    qvItem<&TRepSource::m_spareIds, 3>(14),
    qvItem<&TRepSource::m_spareIds, 4>(15),
    qvItem<&TRepSource::m_spareIds, 5>(16),
    {17, &TRepSource::m_spareText4},
    {18, &TRepSource::m_statusText},
    {19, &TRepSource::m_spareNumber2},
    {20, &TRepSource::m_spareNumber3},
    {21, &TRepSource::m_spareId8},
    {22, &TRepSource::m_ibmComp},
    {34, &kSetOps, qvIfNotEmpty},
    {23, &kTreeOps, qvIfNotEmpty},
    qvRef<&TRepSource::m_dbd>(24, qvIfNotEmpty),
    qvRef<&TRepSource::m_parentSource>(25, qvIfNotEmpty),
    qvField<&TRepSource::m_nextSource>(26, qvIfNotEmpty),
    qvField<&TRepSource::m_firstChildSource>(27, qvIfNotEmpty),
    qvField<&TRepSource::m_hiddenFields>(28, qvIfNotEmpty),
    qvField<&TRepSource::m_xmlInfo>(30, qvIfNotEmpty),
    qvField<&TRepSource::m_seblInfo>(31, qvIfNotEmpty),
};

void TRepSource::serialize(QvArchive& ar) const {
    TRepSourceTarget::serialize(ar);
    QVASSERT(m_firstField == nullptr || m_unorderedFields == nullptr);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepSource::deserialize(QvArchive& ar, TObject*) {
    TRepSourceTarget::deserialize(ar, nullptr);
    if (const QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        changeReposit(context->getRepBase());
    qvReadBlock(ar, *this, s_fields);
    if (m_unorderedFields != nullptr) {
        reorder(*m_unorderedFields);
        m_unorderedFields->clear();  // the fields are the tree's now
        delete m_unorderedFields;
        m_unorderedFields = nullptr;
    }
}

// ==== construction ====

TRepSource::TRepSource() {
    reset();
}

TRepSource::~TRepSource() {
    TRepTable::removeShortcut();
    QVASSERT(m_unorderedFields == nullptr || m_firstField == nullptr);
    if (m_unorderedFields != nullptr) {
        m_unorderedFields->clearAndDestroy();
        delete m_unorderedFields;
    }
    deleteFields(m_firstField);
    if (m_hiddenFields != nullptr) {
        m_hiddenFields->clearAndDestroy();
        delete m_hiddenFields;
    }
    delete m_xmlInfo;
    delete m_seblInfo;
    delete m_firstChildSource;
    // The chain of next sources is freed here one by one rather than by each in turn.
    TRepSource* next = m_nextSource;
    while (next != nullptr) {
        TRepSource* after = next->m_nextSource;
        next->m_nextSource = nullptr;
        delete next;
        next = after;
    }
}

void TRepSource::reset() {
    TRepSourceTarget::reset();
    m_tableKind = 0;
    m_objectType = 1;
    m_dbdId = 0;
    m_spareText1.clear();
    m_physicalName.clear();
    m_spareText2.clear();
    m_spareText3 = u"NONAME";
    m_ownerName.clear();
    m_selectionId = m_spareId1 = m_recordLength = m_physicalRecordLength = m_spareNumber1 = 0;
    std::fill(std::begin(m_spareIds), std::end(m_spareIds), 0u);
    m_spareText4.clear();
    m_statusText = u"Status";
    m_spareNumber2 = m_spareNumber3 = m_spareId8 = 0;
    m_ibmComp = 1;
    m_spareNumber4 = 0;
    m_firstField = nullptr;
    noteTableFieldLinks();
    m_dbd = nullptr;
    m_parentSource = m_nextSource = m_firstChildSource = nullptr;
    if (m_hiddenFields != nullptr) {
        m_hiddenFields->clearAndDestroy();
        delete m_hiddenFields;
        m_hiddenFields = nullptr;
    }
    delete m_xmlInfo;
    m_xmlInfo = nullptr;
    m_revision = 0;
}

// ==== kind ====

uint32_t TRepSource::getDbType() const {
    if (!QVASSERT(m_dbd != nullptr)) return 0;
    return m_dbd->getDbType();
}

uint32_t TRepSource::getDbSubType() const {
    if (!QVASSERT(m_dbd != nullptr)) return 0;
    return m_dbd->getDbSubType();
}

int TRepSource::hasFieldAttributes() const {
    return NRTSDbTypeHasFieldAttrs(const_cast<TRepSource*>(this));
}

int TRepSource::hasTableAttributes() const {
    return NRTSDbTypeHasTableAttrs(const_cast<TRepSource*>(this));
}

int TRepSource::isRelationalDBD() const {
    return m_dbd != nullptr && m_dbd->isRelational() ? 1 : 0;
}

// ==== fields ====

void TRepSource::setFirstField(TTableField* field) {
    auto* f = dynamic_cast<TSourceField*>(field);
    QVASSERT(field == nullptr || f != nullptr);
    m_firstField = f;
    noteTableFieldLinks();
}

TSourceField* TRepSource::findField(const QvUChar* name, uint32_t id, int skipDeleted, TSourceField* start) const {
    if (start == nullptr) start = m_firstField;
    if (name != nullptr) {
        const QvUString wanted(name);
        return depthFirst(start, [&](TSourceField* f) {
            return f->m_name.equalsIgnoreCase(wanted) && !(skipDeleted && f->isDeleted());
        });
    }
    if (!QVASSERT(id != 0)) return nullptr;
    return depthFirst(start, [id](TSourceField* f) { return f->m_fieldId == id; });
}

TTableField* TRepSource::getField(const QvUString& name) const {
    if (m_unorderedFields != nullptr) {
        for (TSourceField* f : *m_unorderedFields)
            if (f->m_name.equalsIgnoreCase(name)) return f;
        return nullptr;
    }
    return depthFirst(m_firstField, [&name](TSourceField* f) { return f->m_name.equalsIgnoreCase(name); });
}

TTableField* TRepSource::getField(uint32_t fieldId) const {
    if (fieldId == 0) return nullptr;
    if (m_unorderedFields != nullptr) {
        for (TSourceField* f : *m_unorderedFields)
            if (f->m_fieldId == fieldId) return f;
        return nullptr;
    }
    return depthFirst(m_firstField, [fieldId](TSourceField* f) { return f->m_fieldId == fieldId; });
}

uint32_t TRepSource::getFieldId(const QvUString& name) const {
    const TSourceField* f = findField(name.c_str(), 0, 1, nullptr);
    return f != nullptr ? f->m_fieldId : 0;
}

void TRepSource::getAllSourceFields(TSourceField* start, RWTValOrderedVector<TTableField*>& out) const {
    // What out holds is looked up in a set, so that a large tree costs no walk per field.
    std::unordered_set<const TTableField*> held(out.begin(), out.end());
    depthFirst(start != nullptr ? start : m_firstField, [&out, &held](TSourceField* f) {
        if (!f->isDeleted() && held.insert(f).second) out.append(f);
        return false;
    });
}

TSourceField* TRepSource::findPrevField(TSourceField* list, TSourceField* target, TSourceField* parent) {
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        if (target != nullptr && (f->m_sibling == target || f->m_firstChild == target)) return f;
        if (target != nullptr || (parent != nullptr && f->m_parentField != parent)) {
            if (TSourceField* found = findPrevField(f->m_firstChild, target, parent)) return found;
            continue;
        }
        TSourceField* last = f;
        while (last->m_sibling != nullptr) last = last->m_sibling;
        return last;
    }
    return nullptr;
}

int TRepSource::getPeopleSoftKeyFields(TSourceFieldVector& out) const {
    for (TSourceField* f = m_firstField; f != nullptr; f = f->m_sibling)
        if (!f->isDeleted() && f->isPeopleSoftKey()) out.append(f);
    return static_cast<int>(out.entries());
}

int TRepSource::iNewField(TTableField*& out) {
    out = nullptr;
    TRuntimeClass* rc = QvRuntimeClassManager::getRuntimeClass(CLASSID_TSourceField);
    auto* f = rc != nullptr ? dynamic_cast<TSourceField*>(rc->CreateObject()) : nullptr;
    if (f == nullptr) return -1;
    f->setParentTable(this);
    f->initializeAttrs();
    out = f;
    return 0;
}

int TRepSource::iMoveField(TTableField* field, TTableField* before) {
    auto* f = dynamic_cast<TSourceField*>(field);
    auto* b = dynamic_cast<TSourceField*>(before);
    if (f == nullptr || (before != nullptr && b == nullptr)) return -1;
    return moveField(f, nullptr, b) == 1 ? 0 : -1;
}

void TRepSource::deleteFields(TSourceField* list) {
    while (list != nullptr) {
        TSourceField* next = list->m_sibling;
        deleteFields(list->m_firstChild);
        delete list;
        list = next;
    }
}

TRepSource* TRepSource::find(uint32_t objectId) {
    for (TRepSource* s = this; s != nullptr; s = s->m_nextSource) {
        if (s->m_objectId == objectId) return s;
        if (s->m_firstChildSource != nullptr)
            if (TRepSource* found = s->m_firstChildSource->find(objectId)) return found;
    }
    return nullptr;
}

void TRepSource::setNextSource(TRepSource* source) {
    if (source == m_nextSource) return;
    delete m_nextSource;
    m_nextSource = source;
    if (source != nullptr) {
        source->m_parentSource = m_parentSource;
        source->m_dbd = m_dbd;
    }
}

void TRepSource::setFirstChildSource(TRepSource* source) {
    if (source == m_firstChildSource) return;
    delete m_firstChildSource;
    m_firstChildSource = source;
    if (source != nullptr) {
        source->m_parentSource = this;
        source->m_dbd = m_dbd;
    }
}

void TRepSource::setUnorderedFields(TSourceFieldSortedVector* fields) {
    if (m_unorderedFields != nullptr && m_unorderedFields != fields) {
        m_unorderedFields->clearAndDestroy();
        delete m_unorderedFields;
    }
    m_unorderedFields = fields;
}

// ==== expression references ====

int TRepSource::fieldLookup(const QvUChar* const* qualifiers, const QvUString& name, TTableField*& out, void** second,
                            void** third) const {
    out = nullptr;
    if (second != nullptr) *second = nullptr;
    if (third != nullptr) *third = nullptr;
    if (name.isEmpty()) return 0;
    QvUString sourceName, dbdName;
    int count = 0;
    for (const QvUChar* const* q = qualifiers; q != nullptr && *q != nullptr; ++q) {
        if (QvUString(*q) == u":SD") continue;
        if (count == 0)
            sourceName = *q;
        else if (count == 1)
            dbdName = *q;
        else
            return 0;
        ++count;
    }
    if (count >= 1 && !sourceName.equalsIgnoreCase(m_name)) return 0;
    if (count == 2 && (m_dbd == nullptr || !dbdName.equalsIgnoreCase(m_dbd->getName()))) return 0;
    out = getField(name);
    return out != nullptr ? 1 : 0;
}

int TRepSource::functionLookup(const QvUChar* const*, const QvUString&, void** metadata,
                               TRepositObject** transformation) const {
    if (metadata != nullptr) *metadata = nullptr;
    if (transformation != nullptr) *transformation = nullptr;
    return 0;
}

// ==== names ====

QvUString TRepSource::getExtraName() const {
    return m_dbd != nullptr ? m_dbd->getName() : QvUString();
}

QvUString TRepSource::getQualifiedName() const {
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

void TRepSource::getTableDisplayName(QvUString& out, int withName, int withDbd) const {
    const QvUString dbdName = getExtraName();
    if (m_businessName.isEmpty()) {
        out = m_name;
        if (withDbd) out += u" (" + dbdName + u")";
        return;
    }
    out = m_businessName;
    if (withName) {
        out += u" (";
        if (withDbd) out += dbdName + u":";
        out += m_name + u")";
    }
}

int TRepSource::iSetName(const QvUString& name, TCacheManager* cache, int checkDuplicates) {
    if (TRepSourceTarget::iSetName(name, cache, checkDuplicates) != 0) return -1;
    if (m_physicalName.isEmpty()) m_physicalName = name;
    return 0;
}

int TRepSource::iSetOwnerName(const QvUString& name) {
    if (!canChangeOwnerName(name)) return -1;
    m_ownerName = name;
    setModified(1);
    return 0;
}

int TRepSource::iChangeDBDName(const QvUString& name) {
    if (!QVASSERT(m_dbd != nullptr)) return -1;
    if (!canChangeDBDName(name)) return -1;
    m_dbd->setName(name);
    return 0;
}

uint32_t TRepSource::getTableIdFromBName(const QvUString& businessName, TCacheManager* cache) {
    if (!QVASSERT(cache != nullptr)) return 0;
    QvUString name;
    QvUString dbdName;
    const uint32_t id = cache->getSourceIdFromBusinessName(businessName, &name, &dbdName);
    if (id == 0) return 0;
    TRepSource* found = cache->getSource(id, 1, 0, 0, 1, 1);
    if (found != nullptr && !found->getBusinessName().equalsIgnoreCase(businessName))
        setError(QvUString::format(tsourceMsg(MSG_BNAME_OTHER_SOURCE).c_str(), name.c_str(), dbdName.c_str(),
                                   found->getBusinessName().c_str()));
    else
        setError(
            QvUString::format(tsourceMsg(TSOURCE_MSG_BNAME_TAKEN).c_str(), name.c_str(), dbdName.c_str()));
    return id;
}

int TRepSource::getUnderlyingSources(RWTValOrderedVector<TRepSource*>&, const TRuntimeClass*,
                                     const TRuntimeClass*, const TRuntimeClass*) {
    return 0;
}

int TRepSource::buildSourceFromSources(const RWTValOrderedVector<TRepSource*>&) {
    return 0;
}

// ==== groups ====

// A group made on a source through editing is an output group: a source only gives rows.
int TRepSource::iCreateGroup(const QvUString& name, uint32_t order, TTableGroup*& out) {
    if (TRepTable::iCreateGroup(name, order, out) != 0) return -1;
    if (QVASSERT(out != nullptr)) out->setTypeFlags(TTableGroup::GROUP_OUTPUT);
    return 0;
}

void TRepSource::iSetGroupType(TTableGroup* group) {
    if (QVASSERT(group != nullptr)) group->setTypeFlags(TTableGroup::GROUP_INPUT);
}

int TRepSource::iValidateOrderForField(TTableField* field, int position) {
    return iIsIndexValidForOutputGroupOrder(field, position - 1);
}

// ==== database type ====

int TRepSource::canChangeDBType(uint32_t type, uint32_t subType, int validityOnly) {
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    if (!QVASSERT(registry != nullptr)) return 0;
    if (!registry->isDBTypeValid(type, 1)) {
        setError(QvUString::format(tsourceMsg(TSOURCE_MSG_UNKNOWN_DB_TYPE).c_str(), type));
        return 0;
    }
    if (subType != 0 && !registry->isDBSubTypeValid(type, subType, 1)) {
        setError(QvUString::format(tsourceMsg(MSG_BAD_SUBTYPE).c_str(), type, subType));
        return 0;
    }
    if (validityOnly) return 1;
    const uint32_t current = getDbType(), currentSub = getDbSubType();
    if (registry->dbTypeInfoCanChangeDbTypeTo(type, subType, 1) &&
        registry->dbTypeInfoCanChangeDbTypeFrom(current, currentSub, 1))
        return 1;
    setError(QvUString::format(tsourceMsg(TSOURCE_MSG_CANNOT_CHANGE_TYPE).c_str(), type, current));
    return 0;
}

int TRepSource::iChangeDBType(uint32_t type, uint32_t subType, int storeOnly) {
    if (canChangeDBType(type, subType, 0) == 0) return -1;
    if (!QVASSERT(m_dbd != nullptr)) return -1;
    if (storeOnly) {
        resetNRTSFlags();
        m_dbd->setDbType(type, subType);
        return 0;
    }
    return changeDbType(type) == 1 ? 0 : -1;
}

void TRepSource::convertFields(TSourceField* list, int& result) {
    for (TSourceField* f = list; f != nullptr && result == 1; f = f->m_sibling) {
        if (f->isDeleted()) continue;
        if (f->m_firstChild == nullptr || f->m_firstChild->isDeleted()) {
            if (f->changeDbType(getDbType()) == 0) result = 0;
        }
        if (f->m_firstChild != nullptr && result == 1) convertFields(f->m_firstChild, result);
    }
}

int TRepSource::changeDbType(uint32_t type) {
    if (!QVASSERT(m_dbd != nullptr)) return 0;
    if (type != m_dbd->getDbType()) {
        resetNRTSFlags();
        return m_dbd->changeDbType(type);
    }
    int result = 1;
    convertFields(m_firstField, result);
    if (result != 1) return result;
    // One layout after every list is converted gives what a layout after each list would.
    fixOffsets();
    if (!m_dbd->isRelational()) {
        m_name = srcReplaceInvalidChars(m_name, type, m_repository);
        if (m_physicalName.isEmpty()) m_physicalName = m_name;
    } else if (!m_physicalName.isEmpty()) {
        m_physicalName = m_name;
    }
    if (m_nextSource != nullptr) result = m_nextSource->changeDbType(type);
    if (result == 1 && m_firstChildSource != nullptr) result = m_firstChildSource->changeDbType(type);
    return result;
}

// ==== shortcut, versions, persistence ====

void TRepSource::setVersionNumber(uint32_t version, int ownOnly) {
    if (m_dbd != nullptr && m_dbd->getVersionNumber(ownOnly) != version) {
        // The definition stores it and spreads it from its root source.
        m_dbd->setVersionNumber(version, ownOnly);
        return;
    }
    TRepSourceTarget::setVersionNumber(version, ownOnly);
    if (m_nextSource != nullptr) m_nextSource->setVersionNumber(version, ownOnly);
    if (m_firstChildSource != nullptr) m_firstChildSource->setVersionNumber(version, ownOnly);
}

void TRepSource::setUTCLastSavedTime(uint32_t time, int ownOnly) {
    TRepSourceTarget::setUTCLastSavedTime(time, ownOnly);
    if (m_nextSource != nullptr) m_nextSource->setUTCLastSavedTime(time, ownOnly);
    if (m_firstChildSource != nullptr) m_firstChildSource->setUTCLastSavedTime(time, ownOnly);
}

void TRepSource::fixVersionProps() {
    TRepSourceTarget::fixVersionProps();
    if (!QVASSERT(m_dbd != nullptr)) return;
    m_dbd->m_versionNumber = m_shortcut != nullptr ? m_shortcut->getVersionNumber(1) : m_versionNumber;
    if (m_versionProps == nullptr) return;
    TRepShortCut* dbdShortcut = m_dbd->getShortcutObject();
    if (dbdShortcut != nullptr) {
        m_versionProps->setObjectName(dbdShortcut->m_name);
        if (TRepVersionProps* theirs = dbdShortcut->getVersionProps(1)) theirs->setObjectName(m_dbd->getName());
    } else {
        m_versionProps->setObjectName(m_dbd->getName());
    }
}

void TRepSource::setPartOfShortCut(int part) {
    TRepSourceTarget::setPartOfShortCut(part);
    if (QVASSERT(m_dbd != nullptr)) m_dbd->setPartOfShortCut(part);
}

void TRepSource::removeShortcut() {
    TRepSourceTarget::removeShortcut();
    if (QVASSERT(m_dbd != nullptr)) m_dbd->removeShortcut();
}

int TRepSource::insertRep(zostream* log) {
    if (!QVASSERT(m_dbd != nullptr)) return -1;
    return m_dbd->insertRep(log);
}

int TRepSource::updateRep(zostream* log) {
    if (!QVASSERT(m_dbd != nullptr)) return -1;
    return m_dbd->updateRep(log);
}

int TRepSource::deleteRep(zostream* log) {
    if (!QVASSERT(m_dbd != nullptr)) return -1;
    return m_dbd->deleteRep(log);
}

void TRepSource::changeStatus() {
    TRepSourceTarget::changeStatus();
    if (m_dbd != nullptr) m_dbd->TRepositObject::changeStatus();
    depthFirst(m_firstField, [](TSourceField* f) {
        f->setNew(0);
        f->setModified(0);
        if (f->isDeleted()) f->setSaved(1);
        return false;
    });
}

// ==== layout ====

// Links fields through their stored chains, looking each id up by binary search in the set.
struct TRepSource::Linker {
    TRepSource& source;
    TSourceFieldSortedVector& set;
    std::vector<bool> linked;
    TSourceField key;  // the one probe reused for every look-up
    int relational;
    bool missing = false;

    Linker(TRepSource& s, TSourceFieldSortedVector& fields, int rel)
        : source(s), set(fields), linked(fields.entries(), false), relational(rel) {
        key.setParentTable(&s);
        key.m_tableId = s.m_objectId;
    }
    ~Linker() { key.setParentTable(nullptr); }

    // The index of the field with that id, or the set's count.
    size_t lookup(uint32_t id) {
        key.m_fieldId = id;
        size_t lo = 0, hi = set.entries();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (*set[mid] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < set.entries() && set[lo]->m_fieldId == id ? lo : set.entries();
    }
    // The unlinked field of that id, or null (then the chain ends there and that is noted).
    TSourceField* take(uint32_t id, const TSourceField* parent) {
        const size_t i = lookup(id);
        if (i == set.entries() || linked[i] || depthOf(parent) >= kMaxFieldDepth) {
            missing = true;
            return nullptr;
        }
        linked[i] = true;
        return set[i];
    }
    void link(TSourceField* f) {
        for (; f != nullptr; f = f->m_sibling) {
            f->m_firstChild = f->m_sibling = nullptr;
            f->setParentTable(&source);
            if (relational) {
                f->m_offset = CRTSGetAlignedFieldOffset(f->m_cDataType, source.m_recordLength);
                f->m_length = CRTSGetCDatatypeLength(f->m_cDataType, f->m_length);
                source.m_recordLength = f->m_offset + f->m_length;
            }
            if (f->m_nextFieldId != 0) {
                if (TSourceField* next = take(f->m_nextFieldId, f->m_parentField)) {
                    f->m_sibling = next;
                    next->m_parentField = f->m_parentField;
                }
            }
            if (f->m_childFieldId != 0) {
                if (TSourceField* child = take(f->m_childFieldId, f)) {
                    f->m_firstChild = child;
                    child->m_parentField = f;
                    link(child);
                }
            }
        }
    }
};

void TRepSource::linkFields(TSourceFieldSortedVector& set, TSourceField* root, int relational) {
    noteTableFieldLinks();
    Linker linker(*this, set, relational);
    if (root != nullptr) {
        const size_t i = linker.lookup(root->m_fieldId);
        if (i < set.entries()) linker.linked[i] = true;
        root->m_parentField = nullptr;
        if (m_firstField == nullptr) m_firstField = root;
        linker.link(root);
    } else {
        linker.missing = true;
    }
    if (!linker.missing) {
        for (size_t i = 0; i < set.entries(); ++i)
            if (!linker.linked[i]) linker.missing = true;
    }
    if (!linker.missing) return;
    // Nothing is dropped: what the chains did not reach joins the top level in id order.
    setError(QvUString::format(u"Source %s: the stored links of some fields are missing; they were kept at the top level.",
                               m_name.c_str()));
    TSourceField* last = m_firstField;
    while (last != nullptr && last->m_sibling != nullptr) last = last->m_sibling;
    for (size_t i = 0; i < set.entries(); ++i) {
        if (linker.linked[i] || set[i] == root) continue;
        TSourceField* f = set[i];
        f->m_sibling = f->m_firstChild = f->m_parentField = nullptr;
        f->setParentTable(this);
        if (last == nullptr)
            m_firstField = f;
        else
            last->m_sibling = f;
        last = f;
    }
}

int TRepSource::reorder(TSourceFieldSortedVector& fields) {
    const int relational = isRelationalDBD();
    if (relational) m_recordLength = 0;
    TSourceField* root = nullptr;
    for (TSourceField* f : fields) {
        if (!QVASSERT(f != nullptr)) continue;
        if (f->m_fieldId == m_firstFieldId) {
            root = f;
            break;
        }
    }
    QVASSERT(root != nullptr || fields.isEmpty());
    if (!fields.isEmpty()) linkFields(fields, root, relational);
    if (relational) m_recordLength = CRTSGetAlignedFieldOffset(CTYPE_RECORD_ALIGN, m_recordLength);
    return 0;
}

int TRepSource::reorderNormal(TSourceFieldVector& fields) {
    TSourceFieldSortedVector sorted(fields.entries() ? fields.entries() : 1);
    TSourceField* root = nullptr;
    for (TSourceField* f : fields) {
        if (!QVASSERT(f != nullptr)) continue;
        f->setParentTable(this);
        sorted.insert(f);
        if (root == nullptr && f->m_fieldNumber == 1) root = f;
    }
    QVASSERT(root != nullptr || sorted.isEmpty());
    if (!sorted.isEmpty()) linkFields(sorted, root, 0);
    return 0;
}

void TRepSource::fixOffsets(TSourceField* list, uint32_t& offset, uint32_t& physicalOffset) {
    uint32_t furthest = offset, furthestPhysical = physicalOffset;
    const int hasUsage = m_repository != nullptr && m_repository->getDbTypeRegistry() != nullptr &&
                         m_dbd != nullptr && NRTSDbTypeHasUsage(this);
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        if (f->isDeleted()) continue;
        if (!f->m_redefines.isEmpty()) {
            if (const TSourceField* over = findField(f->m_redefines.c_str(), 0, 1, nullptr)) {
                offset = over->m_offset;
                physicalOffset = over->m_physicalOffset;
            }
        }
        f->m_offset = offset;
        f->m_physicalOffset = physicalOffset;
        const uint32_t occurs = f->m_occurs > 1 ? f->m_occurs : 1;
        if (f->m_firstChild != nullptr) {
            // A group is as long as its children; its own type plays no part.
            fixOffsets(f->m_firstChild, offset, physicalOffset);
            f->m_length = offset - f->m_offset;
            f->m_physicalLength = physicalOffset - f->m_physicalOffset;
            if (occurs > 1) {
                offset = f->m_offset + f->m_length * occurs;
                physicalOffset = f->m_physicalOffset + f->m_physicalLength * occurs;
            }
        } else if (f->m_usage != 0 && hasUsage) {
            QvUString picture;
            recreatePicture(f->m_usage, f->m_dataType, f->m_precision, f->m_scale, picture);
            f->m_pictureText = picture;
            const int storage = extractPicture(picture, f->m_usage, static_cast<int>(m_ibmComp), 0, f);
            if (storage < 0) {
                // The field keeps its lengths and the rest of the list is still laid out.
                setError(QvUString::format(u"Field %s: the picture %s is not well formed.", f->m_name.c_str(),
                                           picture.c_str()));
            } else {
                unsigned nativeType = 0;
                if (m_repository->getDbTypeRegistry()->getBestNativeType(f->m_dataType, getDbType(), nativeType,
                                                                         nullptr) == 0)
                    f->m_nativeType = nativeType;
                f->m_cDataType = CRTSGetCDatatype(f->m_dataType, 0, f->m_precision, 0, 0);
                f->m_physicalLength = static_cast<uint32_t>(storage);
            }
            offset += f->m_length * occurs;
            physicalOffset += f->m_physicalLength * occurs;
        } else {
            f->m_length = CRTSGetDatatypeLength(f->m_dataType, f->m_precision, f->m_scale);
            f->m_physicalLength = f->m_precision > 0 ? static_cast<uint32_t>(f->m_precision) : 0;
            offset += f->m_length;
            physicalOffset += f->m_physicalLength;
        }
        furthest = std::max(furthest, offset);
        furthestPhysical = std::max(furthestPhysical, physicalOffset);
        offset = furthest;
        physicalOffset = furthestPhysical;
    }
}

void TRepSource::fixOffsets() {
    uint32_t offset = 0, physicalOffset = 0;
    fixOffsets(m_firstField, offset, physicalOffset);
    m_recordLength = offset;
    m_physicalRecordLength = physicalOffset;
    fixLevels(nullptr);
    uint32_t number = 1;
    fixUpNextIds(number, nullptr);
}

void TRepSource::fixLevels(TSourceField* list) {
    const bool whole = list == nullptr;
    if (whole) list = m_firstField;
    if (list == nullptr) return;
    const TSourceField* parent = list->m_parentField;
    uint32_t level = parent != nullptr ? parent->m_level + 1 : 0;
    bool anyChild = false;
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        level = std::max(level, f->m_level);
        if (f->m_firstChild != nullptr) anyChild = true;
    }
    if (whole) level = 1;
    if (anyChild && level == 0) level = 1;
    if (!anyChild && parent == nullptr) level = 0;
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        f->m_level = level;
        if (f->m_firstChild != nullptr) fixLevels(f->m_firstChild);
    }
}

void TRepSource::fixUpNextIds(uint32_t& number, TSourceField* list) {
    if (list == nullptr) {
        number = 1;
        m_firstFieldId = 0;
        list = m_firstField;
    }
    for (TSourceField* f = list; f != nullptr; f = f->m_sibling) {
        if (!f->isDeleted()) {
            f->m_fieldNumber = number++;
            f->m_nextFieldId = f->m_childFieldId = 0;
            if (m_firstFieldId == 0) m_firstFieldId = f->m_fieldId;
            TSourceField* next = f->m_sibling;
            while (next != nullptr && next->isDeleted()) {
                QVASSERT(next->m_firstChild == nullptr || next->m_firstChild->isDeleted());
                next = next->m_sibling;
            }
            if (next != nullptr) f->m_nextFieldId = next->m_fieldId;
            if (f->m_firstChild != nullptr && !f->m_firstChild->isDeleted()) f->m_childFieldId = f->m_firstChild->m_fieldId;
        }
        if (f->m_firstChild != nullptr) fixUpNextIds(number, f->m_firstChild);
    }
}

int TRepSource::moveField(TSourceField* field, TSourceField* newParent, TSourceField* before) {
    if (!QVASSERT(field != nullptr && field->m_parentSource == this && field != before)) return 0;
    noteTableFieldLinks();
    // Unlink; the field keeps its own subtree.
    TSourceField* prev = findPrevField(m_firstField, field, nullptr);
    if (prev == nullptr) {
        if (!QVASSERT(field == m_firstField)) return 0;
        m_firstField = field->m_sibling;
    } else if (prev->m_sibling == field) {
        prev->m_sibling = field->m_sibling;
    } else {
        prev->m_firstChild = field->m_sibling;
    }
    field->m_sibling = nullptr;
    // Insert.
    if (before != nullptr) {
        TSourceField* point = findPrevField(m_firstField, before, newParent);
        if (point == nullptr) {
            field->m_sibling = m_firstField;
            m_firstField = field;
        } else if (point->m_sibling == before) {
            field->m_sibling = before;
            point->m_sibling = field;
        } else {
            field->m_sibling = before;
            point->m_firstChild = field;
        }
    } else if (newParent != nullptr && newParent->m_firstChild == nullptr) {
        newParent->m_firstChild = field;
    } else {
        TSourceField* point = newParent != nullptr ? findPrevField(newParent->m_firstChild, nullptr, newParent)
                                                   : findPrevField(m_firstField, nullptr, nullptr);
        if (point == nullptr)
            m_firstField = field;
        else
            point->m_sibling = field;
    }
    field->m_parentField = newParent;
    fixOffsets();
    return 1;
}

// ==== picture clauses ====

void TRepSource::recreatePicture(uint32_t usage, int dataType, int precision, int scale, QvUString& out) {
    picRecreate(usage, dataType, precision, scale, out);
}

int TRepSource::extractPicture(const QvUString& picture, uint32_t usage, int ibmComp, uint32_t extra,
                               TSourceField* field) {
    if (!QVASSERT(field != nullptr)) return -1;
    QvPictureValues values{field->m_dataType, field->m_precision, field->m_scale, field->m_usage, field->m_length};
    const int storage = picExtract(picture, usage, ibmComp, extra, values);
    if (storage < 0) return -1;
    field->m_dataType = values.dataType;
    field->m_precision = values.precision;
    field->m_scale = values.scale;
    field->m_usage = values.usage;
    field->m_length = values.length;
    return storage;
}

// ==== TRepDBD ====

// Tag 7 is never written; a reader passes over it and any tag above 12.
const QvField<TRepDBD> TRepDBD::s_fields[] = {
    {0, &TRepDBD::m_name},
    {1, &TRepDBD::m_flatFileText},
    {2, &TRepDBD::m_objectId},
    {3, &TRepDBD::m_subjectId},
    {4, &TRepDBD::m_kind},
    {5, &TRepDBD::m_dbSubType},
    {6, &TRepDBD::m_dbType},
    {8, &TRepDBD::m_rootSourceId},
    qvField<&TRepDBD::m_source>(9, qvIfNotEmpty),
    qvField<&TRepDBD::m_shortcut>(10, qvIfNotEmpty),
    {11, &TRepDBD::m_partOfShortCut},
    {12, &TRepDBD::m_versionNumber},
};

TRepDBD::TRepDBD() {
    setCurObjVersion(1);
    reset();
}

TRepDBD::~TRepDBD() {
    deleteSources(m_source);
    delete m_shortcut;
    delete m_cacheId;
}

void TRepDBD::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TRepDBD::deserialize(QvArchive& ar, TObject*) {
    TRepositObject::deserialize(ar, nullptr);
    if (const QvArchContext* context = ar.getContext(); context != nullptr && context->getRepBase() != nullptr)
        changeReposit(context->getRepBase());
    qvReadBlock(ar, *this, s_fields);
    if (m_source != nullptr) m_source->m_dbd = this;
}

void TRepDBD::setSource(TRepSource* source) {
    if (source == m_source) return;
    delete m_source;
    m_source = source;
    if (source != nullptr) {
        source->m_dbd = this;
        m_rootSourceId = source->m_objectId;
    }
}

void TRepDBD::setDbType(uint32_t type, uint32_t subType) {
    NRTS* registry = m_repository != nullptr ? m_repository->getDbTypeRegistry() : nullptr;
    // Without a registry the kind cannot be known: the source says what the host left out.
    if (registry == nullptr && m_source != nullptr)
        m_source->setError(
            m_repository == nullptr
                ? QvUString::format(u"The database definition \"%s\" has no repository: call "
                                    u"changeReposit(repository) on it before setting its type",
                                    m_name.c_str())
                : QvUString(u"The repository has no database-type registry: the host creates one "
                            u"and calls setDbTypeRegistry before setting database types"));
    QVASSERT(registry != nullptr);
    m_dbType = type;
    m_dbSubType = subType != 0 || registry == nullptr ? subType : registry->getDefaultDBSubType(type);
    m_kind = registry != nullptr && registry->isDBTypeRelational(type) ? KIND_RELATIONAL : KIND_OTHER;
}

void TRepDBD::setVersionNumber(uint32_t version, int ownOnly) {
    if (m_shortcut == nullptr || ownOnly)
        m_versionNumber = version;
    else
        m_shortcut->setVersionNumber(version, 1);
    if (m_source != nullptr) m_source->setVersionNumber(version, ownOnly);
}

uint32_t TRepDBD::getVersionNumber(int ownOnly) const {
    return m_shortcut != nullptr && !ownOnly ? m_shortcut->getVersionNumber(1) : m_versionNumber;
}

int TRepDBD::changeDbType(uint32_t type) {
    if (type == m_dbType) return 1;
    setDbType(type, 0);
    return m_source != nullptr ? m_source->changeDbType(type) : 1;
}

void TRepDBD::fixOffsets(TRepSource* source) {
    if (source == nullptr) source = m_source;
    for (; source != nullptr; source = source->m_nextSource) {
        source->fixOffsets();
        if (source->m_firstChildSource != nullptr) fixOffsets(source->m_firstChildSource);
    }
}

void TRepDBD::logSave(zostream* log, int operation, int result) const {
    if (log == nullptr) return;
    // By operation (insert, update, delete): shortcut success, shortcut failure, DBD success,
    // DBD failure.
    static constexpr int kMessages[3][4] = {
        {22216, 22217, 22218, 22219},
        {22220, 22221, 22222, 22223},
        {22224, 22225, 22226, 22227},
    };
    const int column = (m_shortcut != nullptr ? 0 : 2) + (result == 0 ? 0 : 1);
    const QvUString sourceName = m_source != nullptr ? m_source->getName() : QvUString();
    *log << QvUString::format(qvGetMsg(kMessages[operation][column]).c_str(), m_name.c_str(), sourceName.c_str());
    *log << endl;
}

int TRepDBD::insertRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr && m_source != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr && m_shortcut->getRepository() != nullptr
                                      ? m_shortcut->getRepository()
                                      : m_repository;
    const int result =
        m_shortcut != nullptr ? repository->insertSourceShortCut(this, 0, 1) : repository->insertDBD(this, 0);
    logSave(log, 0, result);
    return result;
}

int TRepDBD::updateRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr && m_source != nullptr)) return -1;
    TRepositoryBase* repository = m_shortcut != nullptr && m_shortcut->getRepository() != nullptr
                                      ? m_shortcut->getRepository()
                                      : m_repository;
    const int result =
        m_shortcut != nullptr ? repository->updateSourceShortCut(this, 0, 1) : repository->updateDBD(this);
    logSave(log, 1, result);
    return result;
}

int TRepDBD::deleteRep(zostream* log) {
    if (!QVASSERT(m_repository != nullptr && m_source != nullptr)) return -1;
    (void)TRepositObject::deleteRep(log);
    TRepositoryBase* repository = m_shortcut != nullptr && m_shortcut->getRepository() != nullptr
                                      ? m_shortcut->getRepository()
                                      : m_repository;
    const int result =
        m_shortcut != nullptr ? repository->deleteSourceShortCut(this, 1) : repository->deleteDBD(this, 0);
    logSave(log, 2, result);
    return result;
}
