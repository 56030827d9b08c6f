/*
 * Reserves blocks of ids from a repository's named sequences, hands them out one at a time and
 * remembers which old id became which new one. A TSeqIdPool serves ids from its ranges and turns
 * to the repository once these are used up, while its idMap owns the pairs. The map keeps a list
 * for walking beside a hash index for look-ups; insert updates both, and sorting waits until a
 * walk begins. The serialized records each pass one field table to both writing and reading, so
 * the two directions cover the same fields.
 */
#include "reposit/deployment/depidpool.h"

#include <algorithm>

#include "reposit/deployment/depcatlg.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvarchive.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/repository/repbase.h"

QV_IMPLEMENT_SERIAL(sequenceIdInfo_t, TObject, CLASSID_sequenceIdInfo_t)
QV_IMPLEMENT_SERIAL(TIdPool, TObject, CLASSID_TIdPool)
QV_IMPLEMENT_SERIAL(sequenceIdInfo_t_temp, TObject, CLASSID_sequenceIdInfo_t_temp)

#define DEP_FIELD_ARCHIVE(Class)                       \
    void Class::serialize(QvArchive& ar) const {       \
        TObject::serialize(ar);                        \
        qvWriteBlock(ar, *this, s_fields);             \
    }                                                  \
    void Class::deserialize(QvArchive& ar, TObject*) { \
        TObject::deserialize(ar, nullptr);             \
        qvReadBlock(ar, *this, s_fields);              \
    }

const QvField<sequenceIdInfo_t> sequenceIdInfo_t::s_fields[] = {
    {1, &sequenceIdInfo_t::oldId},          {2, &sequenceIdInfo_t::newId},
    {10, &sequenceIdInfo_t::versionNumber}, {3, &sequenceIdInfo_t::oldParentId},
    {4, &sequenceIdInfo_t::newParentId},    {5, &sequenceIdInfo_t::auxValue},
    {6, &sequenceIdInfo_t::auxType},        {7, &sequenceIdInfo_t::idFlags},
    {8, &sequenceIdInfo_t::presetId},
};
sequenceIdInfo_t::~sequenceIdInfo_t() = default;
DEP_FIELD_ARCHIVE(sequenceIdInfo_t)

const QvField<TIdPool> TIdPool::s_fields[] = {
    {1, &TIdPool::seqType},     {2, &TIdPool::storedValue}, {3, &TIdPool::oldId},
    {4, &TIdPool::oldParentId}, {5, &TIdPool::newId},       {6, &TIdPool::newParentId},
    {7, &TIdPool::auxValue},    {8, &TIdPool::auxType},     {9, &TIdPool::deployTime},
};
TIdPool::~TIdPool() = default;
DEP_FIELD_ARCHIVE(TIdPool)

const QvField<sequenceIdInfo_t_temp> sequenceIdInfo_t_temp::s_fields[] = {
    {1, &sequenceIdInfo_t_temp::oldId},       {2, &sequenceIdInfo_t_temp::newId},
    {3, &sequenceIdInfo_t_temp::oldParentId}, {4, &sequenceIdInfo_t_temp::newParentId},
    {5, &sequenceIdInfo_t_temp::extra1},      {6, &sequenceIdInfo_t_temp::extra2},
    {7, &sequenceIdInfo_t_temp::name},        {8, &sequenceIdInfo_t_temp::objectType},
    {9, &sequenceIdInfo_t_temp::oldAux},      {10, &sequenceIdInfo_t_temp::newAux},
};
sequenceIdInfo_t_temp::~sequenceIdInfo_t_temp() = default;
DEP_FIELD_ARCHIVE(sequenceIdInfo_t_temp)

// ---- existingSubjIdMap ----

existingSubjIdMap::existingSubjIdMap(const existingSubjIdMap& o)
    : pools(o.pools.entries() ? o.pools.entries() : 1),
      ids(o.ids),
      readForCheck(o.readForCheck),
      srcIsGlobal(o.srcIsGlobal),
      srcFolderId(o.srcFolderId) {
    // The pools vector owns its entries, so each one is cloned; copying the pointers would make
    // both destructors delete the same objects.
    for (const TIdPool* p : o.pools) pools.insert(new TIdPool(*p));
}

existingSubjIdMap& existingSubjIdMap::operator=(const existingSubjIdMap& o) {
    // Without this test a self-assignment would destroy the very entries it is about to copy.
    if (this == &o) return *this;
    pools.clearAndDestroy();
    for (const TIdPool* p : o.pools) pools.insert(new TIdPool(*p));
    ids = o.ids;
    readForCheck = o.readForCheck;
    srcIsGlobal = o.srcIsGlobal;
    srcFolderId = o.srcFolderId;
    return *this;
}

existingSubjIdMap::~existingSubjIdMap() {
    pools.clearAndDestroy();
}

// ---- TSeqIdMap ----

void TSeqIdMap::insert(sequenceIdInfo_t* entry) {
    // Ownership passes here even when the key is already known: a duplicate is kept for walks and
    // for the final delete, though the index won't point to it.
    m_entries.push_back(entry);
    // Growing before the probe guarantees a free slot, without which probe would loop forever. The
    // first insert makes 16 slots; with 8 keys indexed, the next insert sees 18 > 16 and doubles
    // them to 32.
    if (2 * (m_indexed + 1) > m_slots.size()) growIndex();
    const uint64_t k = key(entry->oldId, entry->oldParentId);
    Slot& slot = m_slots[probe(k)];
    if (slot.entry != nullptr) return;
    slot = Slot{k, entry};
    ++m_indexed;
}

sequenceIdInfo_t* TSeqIdMap::find(uint32_t oldId, uint32_t oldParentId) const {
    // A table without slots can't be probed: the mask would wrap to all ones and the read would go
    // past the end.
    if (m_slots.empty()) return nullptr;
    return m_slots[probe(key(oldId, oldParentId))].entry;
}

size_t TSeqIdMap::probe(uint64_t k) const {
    const size_t mask = m_slots.size() - 1;
    // Multiplicative hashing: the high bits of the product mix every bit of the two ids.
    size_t i = static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> m_shift);
    while (m_slots[i].entry != nullptr && m_slots[i].key != k) i = (i + 1) & mask;
    return i;
}

void TSeqIdMap::growIndex() {
    // Slots depend on the table size, so the indexed keys are placed anew. They are all different,
    // so the order of moving them can't change which entry find returns.
    std::vector<Slot> old(m_slots.empty() ? 16 : 2 * m_slots.size(), Slot{0, nullptr});
    old.swap(m_slots);
    // Ends as 64 minus the base-two logarithm of the size: 16 slots give 60, so the top four bits
    // of the product select slot 0 to 15.
    m_shift = 64;
    for (size_t n = m_slots.size(); n > 1; n >>= 1) --m_shift;
    for (const Slot& slot : old)
        if (slot.entry != nullptr) m_slots[probe(slot.key)] = slot;
}

void TSeqIdMap::settleOrder() const {
    if (m_ordered == m_entries.size()) return;
    // Both steps are stable, so equal keys keep the order they were inserted in.
    auto less = [](const sequenceIdInfo_t* a, const sequenceIdInfo_t* b) { return *a < *b; };
    // Only the tail is sorted: with 100 entries of which 80 are settled, 20 are sorted and then
    // merged into the rest.
    const auto mid = m_entries.begin() + static_cast<std::ptrdiff_t>(m_ordered);
    std::stable_sort(mid, m_entries.end(), less);
    std::inplace_merge(m_entries.begin(), mid, m_entries.end(), less);
    m_ordered = m_entries.size();
}

void TSeqIdMap::clearAndDestroy() {
    // Entries are deleted through the list, which holds duplicates too; going through the index
    // would leak them.
    for (sequenceIdInfo_t* e : m_entries) delete e;
    m_entries.clear();
    std::vector<Slot>().swap(m_slots);
    m_indexed = 0;
    m_shift = 64;
    m_ordered = 0;
}

// ---- TSeqIdPool ----

void TSeqIdPool::clear() {
    idMap.clearAndDestroy();
    ranges.clear();
}

uint64_t TSeqIdPool::available() const {
    uint64_t n = idMap.entries();
    // Both ends of a range count: high 20 and next 18 leave 3 ids. The sum is 64 bits wide because
    // a full range exceeds 32 bits.
    for (const Range& r : ranges)
        if (!r.exhausted()) n += uint64_t(r.high) - r.next + 1;
    return n;
}

int TSeqIdPool::allocate(uint32_t& id) {
    for (size_t i = 0; i < ranges.entries(); ++i) {
        Range& r = ranges[i];
        if (r.exhausted()) continue;
        id = r.next;
        // The last id of the whole space: mark the range used up rather than wrap to 0.
        if (r.next == 0xFFFFFFFFu)
            r.high = 0, r.next = 1;
        else
            ++r.next;
        return 0;
    }
    return -1;
}

int TSeqIdPool::allocateId(uint32_t& id, TRepositoryBase* repository, int& errorCode, QvUString& errorText) {
    if (allocate(id) == 0) return 0;
    if (repository && reserve(1, repository, errorCode, errorText) == 0) return allocate(id);
    return -1;
}

int TSeqIdPool::reserve(uint32_t count, TRepositoryBase* repository, int& errorCode, QvUString& errorText) {
    // The bounds also protect the seqMap access below, so they must be checked first.
    if (seqRow > 56 || seqRow < 0 || repository == nullptr) {
        errorCode = 63;
        return -1;
    }
    if (count == 0) return 0;
    const char* name = seqMap[seqRow].name;
    QVASSERT(name[0] != '\0');
    unsigned first = 0;
    if (repository->reserveSequenceIds(name, &first, count) != 0) {
        errorText = QvUString::format(qvGetMsg(12404).c_str(), QvUString(name).c_str());
        errorCode = 220;
        return -1;
    }
    // A block that would run past the last id is cut there.
    const uint64_t last = uint64_t(first) + count - 1;
    // For example, first 0xFFFFFFFE with count 5 gives a range of just two ids, ending at
    // 0xFFFFFFFF.
    const Range fresh{last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(last), first};
    // Overwriting a used-up range keeps the vector short when allocateId reserves ids one by one.
    for (size_t i = 0; i < ranges.entries(); ++i) {
        if (ranges[i].exhausted()) {
            ranges[i] = fresh;
            return 0;
        }
    }
    ranges.append(fresh);
    return 0;
}

#undef DEP_FIELD_ARCHIVE
