#include "reposit/sessions/twdgpart.h"

#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tswdgnst.h"

QV_IMPLEMENT_SERIAL(TWidgetPartition, TRepositObject, 507)
QV_IMPLEMENT_SERIAL(TPartitionKeyRange, TRepositObject, 508)

// ---- partition types ----

namespace {
// Display-name messages by partition type code.
constexpr int kTypeNames[] = {51262, 51267, 51263, 51265, 51266, 51264, 51385};
}  // namespace

QvUString TPartitionType::getDisplayName(uint32_t type) {
    if (type >= std::size(kTypeNames)) {
        qvassert(__FILE__, __LINE__);
        return QvUString();
    }
    return qvGetMsg(kTypeNames[type]);
}

// ---- key ranges ----

const QvField<TPartitionKeyRange> TPartitionKeyRange::s_fields[] = {
    {1, &TPartitionKeyRange::m_keyName},  {2, &TPartitionKeyRange::m_startRange},
    {3, &TPartitionKeyRange::m_endRange}, {4, &TPartitionKeyRange::m_srcInstanceId},
    {5, &TPartitionKeyRange::m_keyIndex}, {6, &TPartitionKeyRange::m_groupId, qvIfNotEmpty},
};

void TPartitionKeyRange::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TPartitionKeyRange::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    qvReadBlock(ar, *this, s_fields);
}

int TPartitionKeyRange::isIdentical(TRepositObject* other, int& identical) {
    const auto* o = dynamic_cast<const TPartitionKeyRange*>(other);
    identical = 0;
    if (!QVASSERT(o != nullptr)) return 0;
    identical = m_keyName.equalsIgnoreCase(o->m_keyName) != 0 && m_startRange == o->m_startRange &&
                        m_endRange == o->m_endRange
                    ? 1
                    : 0;
    return identical;
}

void TPartitionKeyRange::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TPartitionKeyRange*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    *this = *o;  // the base part keeps this object's own SDK link
}

// ---- partitions ----

const QvField<TWidgetPartition> TWidgetPartition::s_fields[] = {
    {1, &TWidgetPartition::m_partitionId},      {2, &TWidgetPartition::m_partitionName},
    {3, &TWidgetPartition::m_description},      {4, &TWidgetPartition::m_reserved4},
    qvField<&TWidgetPartition::m_keyRanges>(5), qvField<&TWidgetPartition::m_attributeRoot>(6, qvIfNotEmpty),
};

void TWidgetPartition::serialize(QvArchive& ar) const {
    TRepositObject::serialize(ar);
    qvWriteBlock(ar, *this, s_fields);
}

void TWidgetPartition::deserialize(QvArchive& ar, TObject* parent) {
    TRepositObject::deserialize(ar, parent);
    QVASSERT(ar.isLoading());
    if (QvArchContext* context = ar.getContext()) m_repository = context->getRepBase();
    qvReadBlock(ar, *this, s_fields);
}

TWidgetPartition::~TWidgetPartition() {
    m_keyRanges.clearAndDestroy();
    delete m_attributeRoot;
}

int TWidgetPartition::operator==(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetPartition*>(&other);
    return o != nullptr && o->m_partitionId == m_partitionId ? 1 : 0;
}

int TWidgetPartition::operator<(const TRepositObject& other) const {
    const auto* o = dynamic_cast<const TWidgetPartition*>(&other);
    return o != nullptr && m_partitionId < o->m_partitionId ? 1 : 0;
}

int TWidgetPartition::arePartitionKeyRangesIdentical(
    const RWTPtrOrderedVector<TPartitionKeyRange>& ranges,
    const RWTPtrOrderedVector<TPartitionKeyRange>& otherRanges) {
    if (ranges.entries() != otherRanges.entries()) return 0;
    for (size_t i = 0; i < ranges.entries(); ++i) {
        int same = 0;
        if (!QVASSERT(ranges[i] != nullptr && otherRanges[i] != nullptr)) return 0;
        if (ranges[i]->isIdentical(otherRanges[i], same) == 0) return 0;
    }
    return 1;
}

int TWidgetPartition::isIdentical(TRepositObject* other, int& identical) {
    auto* o = dynamic_cast<TWidgetPartition*>(other);
    identical = 0;
    if (!QVASSERT(o != nullptr)) return 0;
    identical = arePartitionKeyRangesIdentical(m_keyRanges, o->m_keyRanges) != 0 &&
                        TRepObjectAttr::areAttributesIdentical(m_attributeRoot, o->m_attributeRoot) != 0
                    ? 1
                    : 0;
    return identical;
}

void TWidgetPartition::bitwiseCopy(const TRepositObject* source) {
    const auto* o = dynamic_cast<const TWidgetPartition*>(source);
    if (!QVASSERT(o != nullptr && o != this)) return;
    TRepositObject::operator=(*o);
    m_partitionId = o->m_partitionId;
    m_partitionName = o->m_partitionName;
    m_description = o->m_description;
    m_reserved4 = o->m_reserved4;
    m_pSessWidgInst = o->m_pSessWidgInst;
    // Sharing the source's key ranges or tree would free them twice: copy them instead.
    m_keyRanges.clearAndDestroy();
    for (const TPartitionKeyRange* range : o->m_keyRanges)
        if (range != nullptr) m_keyRanges.append(new TPartitionKeyRange(*range));
    setAttributeRoot(o->m_attributeRoot != nullptr ? o->m_attributeRoot->copy() : nullptr);
}

void TWidgetPartition::setAttributeRoot(TRepObjectAttr* root) {
    if (root == m_attributeRoot) return;
    delete m_attributeRoot;
    m_attributeRoot = root;
}

void TWidgetPartition::insertKeyRange(TPartitionKeyRange* range) {
    if (!QVASSERT(range != nullptr)) return;
    size_t at = m_keyRanges.entries();
    while (at > 0 && m_keyRanges[at - 1] != nullptr && *range < *m_keyRanges[at - 1]) --at;
    m_keyRanges.insertAt(at, range);
}

void TWidgetPartition::deleteKeyRanges(uint32_t groupId) {
    if (groupId == 0) {
        m_keyRanges.clearAndDestroy();
        return;
    }
    for (size_t i = m_keyRanges.entries(); i-- > 0;)
        if (m_keyRanges[i] != nullptr && m_keyRanges[i]->m_groupId == groupId) delete m_keyRanges.removeAt(i);
}

void TWidgetPartition::getSourceKeyRange(RWTValOrderedVector<TPartitionKeyRange*>& out,
                                         uint32_t& count) const {
    for (TPartitionKeyRange* range : m_keyRanges) out.append(range);
    count = static_cast<uint32_t>(m_keyRanges.entries());
}

void TWidgetPartition::makeName() {
    uint32_t number = m_partitionId;
    if (m_pSessWidgInst != nullptr) {
        const RWTPtrOrderedVector<TWidgetPartition>& all = m_pSessWidgInst->getPartitions();
        for (size_t i = 0; i < all.entries(); ++i)
            if (all[i] == this) {
                number = static_cast<uint32_t>(i + 1);
                break;
            }
    }
    m_partitionName = qvGetMsg(51254) + QvUString::format(u"%u", number);
}
