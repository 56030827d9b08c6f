#include "reposit/primitives/tcopy.h"

#include <algorithm>

#include "reposit/object/seqmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"

TCopyIDMap::~TCopyIDMap() {
    if (subIdMap) {
        subIdMap->clearAndDestroy();
        delete subIdMap;
    }
}

uint32_t hashCopyIDMap(const TCopyIDMap& entry) {
    uint32_t key = (entry.seqKind << 26) + (entry.oldId & 0x03FFFFFFu);
    key += ~(key << 15);
    key ^= key >> 10;
    key += key << 3;
    key ^= key >> 6;
    key += ~(key << 11);
    key ^= key >> 16;
    return key;
}

// ---- TCopyIDMapHash ----

TCopyIDMapHash::TCopyIDMapHash(uint32_t buckets)
    : m_heads(buckets == 0 ? 2 : buckets, nullptr), m_tails(m_heads.size(), nullptr) {}

TCopyIDMapHash::~TCopyIDMapHash() {
    clear();
}

void TCopyIDMapHash::insert(TCopyIDMap* entry) {
    if (!QVASSERT(entry)) return;
    const uint32_t b = bucketOf(*entry);
    Link* link = newLink(entry);
    if (m_tails[b])
        m_tails[b]->next = link;
    else
        m_heads[b] = link;
    m_tails[b] = link;
    ++m_count;
    m_firstOfKey.emplace(keyOf(entry->seqKind, entry->oldId), link);  // keeps an earlier equal one
}

TCopyIDMap* TCopyIDMapHash::find(uint32_t seqKind, uint32_t oldId) const {
    auto it = m_firstOfKey.find(keyOf(seqKind, oldId));
    return it == m_firstOfKey.end() ? nullptr : it->second->entry;
}

TCopyIDMap* TCopyIDMapHash::remove(const TCopyIDMap& probe) {
    const uint64_t key = keyOf(probe.seqKind, probe.oldId);
    auto it = m_firstOfKey.find(key);
    if (it == m_firstOfKey.end()) return nullptr;
    Link* victim = it->second;
    const uint32_t b = bucketOf(*victim->entry);
    Link* before = nullptr;
    for (Link* link = m_heads[b]; link != victim; link = link->next) before = link;
    (before ? before->next : m_heads[b]) = victim->next;
    if (m_tails[b] == victim) m_tails[b] = before;
    // The next equal entry of the bucket, if any, becomes the first of its key.
    Link* next = victim->next;
    while (next && !(*next->entry == probe)) next = next->next;
    if (next)
        it->second = next;
    else
        m_firstOfKey.erase(it);
    TCopyIDMap* entry = victim->entry;
    freeLink(victim);
    --m_count;
    return entry;
}

TCopyIDMapHash::Link* TCopyIDMapHash::newLink(TCopyIDMap* entry) {
    constexpr size_t kChunk = 256;
    Link* link = m_freeLinks;
    if (link) {
        m_freeLinks = link->next;
    } else {
        if (m_chunks.empty() || m_chunkUsed == kChunk) {
            m_chunks.push_back(std::make_unique<Link[]>(kChunk));
            m_chunkUsed = 0;
        }
        link = &m_chunks.back()[m_chunkUsed++];
    }
    link->entry = entry;
    link->next = nullptr;
    return link;
}

void TCopyIDMapHash::freeLink(Link* link) {
    link->entry = nullptr;
    link->next = m_freeLinks;
    m_freeLinks = link;
}

void TCopyIDMapHash::clear() {
    std::fill(m_heads.begin(), m_heads.end(), nullptr);
    std::fill(m_tails.begin(), m_tails.end(), nullptr);
    m_chunks.clear();
    m_chunkUsed = 0;
    m_freeLinks = nullptr;
    m_firstOfKey.clear();
    m_count = 0;
}

void TCopyIDMapHash::clearAndDestroy() {
    std::vector<TCopyIDMap*> entries;
    entries.reserve(m_count);
    apply([&](TCopyIDMap* e) { entries.push_back(e); });
    clear();
    for (TCopyIDMap* e : entries) delete e;
}

// ---- TDeepCopy: id maps ----

namespace {
bool kindInRange(uint32_t kind) {
    return kind >= 1 && kind <= TDeepCopy::kIdMapKinds;
}
}  // namespace

TDeepCopy::TDeepCopy() {
    for (uint32_t& size : m_idHashSizes) size = kDefaultIdHashSize;
}

TDeepCopy::~TDeepCopy() {
    initAssocIdList();
}

void TDeepCopy::reset() {
    m_targetRepository = nullptr;
    m_sourceRepository = nullptr;
    initAssocIdList();
}

TCopyIDMapHash* TDeepCopy::mapOf(uint32_t kind) const {
    if (!QVASSERT(kindInRange(kind))) return nullptr;
    return m_idMaps[kind - 1];
}

TCopyIDMap* TDeepCopy::parentEntry(uint32_t kind, uint32_t oldId) const {
    TCopyIDMapHash* map = mapOf(kind);
    return map ? map->find(kind, oldId) : nullptr;
}

void TDeepCopy::addIds(uint32_t kind, uint32_t oldId, uint32_t newId, int convertToGlobal,
                       int convertToLocal) {
    if (newId != 0) {
        if (convertToGlobal && newId < kGlobalIdOffset)
            newId += kGlobalIdOffset;
        else if (convertToLocal && newId > kGlobalIdOffset)
            newId -= kGlobalIdOffset;
    }
    if (!QVASSERT(kindInRange(kind))) return;
    TCopyIDMapHash*& map = m_idMaps[kind - 1];
    TCopyIDMap* holder = nullptr;
    if (!map) {
        map = new TCopyIDMapHash(m_idHashSizes[kind - 1]);
    } else {
        holder = map->find(kind, oldId);
        if (holder) holder->newId = newId;
    }
    if (!holder) {
        holder = new TCopyIDMap(kind, oldId, newId);
        map->insert(holder);
    }
    if (TCopyIDMapHash* current = getCurrentObjectIDList()) current->insert(holder);
}

uint32_t TDeepCopy::getNewObjectId(uint32_t kind, uint32_t oldId) const {
    TCopyIDMap* entry = parentEntry(kind, oldId);
    if (!entry) return 0;
    QVASSERT(entry->seqKind == kind && entry->oldId == oldId);
    return entry->newId;
}

uint32_t TDeepCopy::getOldObjectId(uint32_t kind, uint32_t newId) const {
    TCopyIDMapHash* map = mapOf(kind);
    if (!map) return 0;
    uint32_t found = 0;
    bool done = false;
    map->apply([&](TCopyIDMap* e) {
        if (!done && e->seqKind == kind && e->newId == newId) {
            found = e->oldId;
            done = true;
        }
    });
    return found;
}

uint32_t TDeepCopy::parentOldId(uint32_t kind, uint32_t oldId, uint32_t newId) const {
    if (oldId != 0) return oldId;
    if (!QVASSERT(newId != 0)) return 0;
    const uint32_t found = getOldObjectId(kind, newId);
    QVASSERT(found != 0);
    return found;
}

void TDeepCopy::addSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t oldSubId,
                                 uint32_t newSubId) {
    TCopyIDMapHash* map = mapOf(kind);
    if (!QVASSERT(map)) return;
    TCopyIDMap* parent = map->find(kind, oldId);
    if (!QVASSERT(parent)) return;
    if (!parent->subIdMap) parent->subIdMap = new TCopyIDMapHash(kDefaultIdHashSize);
    parent->subIdMap->insert(new TCopyIDMap(subKind, oldSubId, newSubId));
}

void TDeepCopy::addSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                                 uint32_t oldSubId, uint32_t newSubId) {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return;
    addSubSequenceId(kind, parent, subKind, oldSubId, newSubId);
}

int TDeepCopy::getNewSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t oldSubId,
                                   uint32_t* newSubId) const {
    if (!QVASSERT(newSubId)) return 0;
    TCopyIDMap* parent = parentEntry(kind, oldId);
    if (!parent || !parent->subIdMap) return 0;
    TCopyIDMap* sub = parent->subIdMap->find(subKind, oldSubId);
    *newSubId = sub ? sub->newId : 0;
    return 1;
}

int TDeepCopy::getNewSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                                   uint32_t oldSubId, uint32_t* newSubId) const {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return 0;
    return getNewSubSequenceId(kind, parent, subKind, oldSubId, newSubId);
}

int TDeepCopy::getOldSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t newSubId,
                                   uint32_t* oldSubId) const {
    if (!QVASSERT(oldSubId)) return 0;
    TCopyIDMap* parent = parentEntry(kind, oldId);
    if (!parent || !parent->subIdMap) return 0;
    int found = 0;
    parent->subIdMap->apply([&](TCopyIDMap* e) {
        if (!found && e->seqKind == subKind && e->newId == newSubId) {
            *oldSubId = e->oldId;
            found = 1;
        }
    });
    return found;
}

int TDeepCopy::getOldSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                                   uint32_t newSubId, uint32_t* oldSubId) const {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return 0;
    return getOldSubSequenceId(kind, parent, subKind, newSubId, oldSubId);
}

int TDeepCopy::hasSubSequenceIds(uint32_t kind, uint32_t oldId, uint32_t subKind) const {
    TCopyIDMap* parent = parentEntry(kind, oldId);
    if (!parent || !parent->subIdMap) return 0;
    int found = 0;
    parent->subIdMap->apply([&](TCopyIDMap* e) {
        if (e->seqKind == subKind) found = 1;
    });
    return found;
}

int TDeepCopy::hasSubSequenceIds(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind) const {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return 0;
    return hasSubSequenceIds(kind, parent, subKind);
}

int TDeepCopy::allocateNewIds() {
    uint32_t needed[kIdMapKinds] = {};
    for (uint32_t k = 0; k < kIdMapKinds; ++k) {
        if (!m_idMaps[k]) continue;
        m_idMaps[k]->apply([&](TCopyIDMap* e) {
            if (e->newId == 0) ++needed[k];
        });
    }
    // Kinds past the named sequences can be recorded but never drawn: fail before anything is
    // reserved in the repository.
    for (uint32_t k = kLastSequenceKind; k < kIdMapKinds; ++k)
        if (needed[k] != 0) return qvassert(__FILE__, __LINE__);
    if (!QVASSERT(m_targetRepository)) return 0;

    uint32_t first[kIdMapKinds] = {};
    for (uint32_t k = 0; k < kLastSequenceKind; ++k) {
        if (needed[k] == 0) continue;
        unsigned firstId = 0;
        if (m_targetRepository->getNextSequence(getSequenceName(k + 1), &firstId, needed[k]) != 0 ||
            firstId == 0)
            return 0;
        first[k] = firstId;
    }
    for (uint32_t k = 0; k < kIdMapKinds; ++k) {
        if (!m_idMaps[k] || needed[k] == 0) continue;
        QVASSERT(first[k] != 0);
        uint32_t next = first[k];
        m_idMaps[k]->apply([&](TCopyIDMap* e) {
            if (e->newId == 0) e->newId = next++;
        });
    }
    return 1;
}

int TDeepCopy::allocateIds(const RWTValOrderedVector<uint32_t>& oldIds, RWTValOrderedVector<uint32_t>& newIds,
                           const char* sequenceName) {
    if (!QVASSERT(m_targetRepository) || !QVASSERT(sequenceName)) return 0;
    size_t needed = oldIds.entries();
    for (size_t i = 0; i < newIds.entries() && needed > 0; ++i)
        if (newIds[i] != 0) --needed;
    if (needed == 0) return 1;
    unsigned firstId = 0;
    if (m_targetRepository->getNextSequence(sequenceName, &firstId, static_cast<unsigned>(needed)) != 0)
        return 0;
    // A repository that answers success without a first id has reserved nothing usable.
    if (firstId == 0) return 0;
    uint32_t next = firstId;
    for (size_t i = 0; i < oldIds.entries(); ++i) {
        if (i >= newIds.entries())
            newIds.append(next++);
        else if (newIds[i] == 0)
            newIds[i] = next++;
    }
    QVASSERT(next - firstId == needed);
    return 1;
}

uint32_t TDeepCopy::getNewId(const RWTValOrderedVector<uint32_t>& oldIds,
                             const RWTValOrderedVector<uint32_t>& newIds, uint32_t id) const {
    for (size_t i = 0; i < oldIds.entries(); ++i) {
        if (oldIds[i] != id) continue;
        if (!QVASSERT(i < newIds.entries())) return 0;
        return newIds[i];
    }
    return 0;
}

uint32_t TDeepCopy::getOldId(const RWTValOrderedVector<uint32_t>& oldIds,
                             const RWTValOrderedVector<uint32_t>& newIds, uint32_t id) const {
    for (size_t i = 0; i < newIds.entries(); ++i) {
        if (newIds[i] != id) continue;
        if (!QVASSERT(i < oldIds.entries())) return 0;
        return oldIds[i];
    }
    return 0;
}

uint32_t TDeepCopy::getHashSizeBySequence(uint32_t kind) const {
    if (!QVASSERT(kindInRange(kind))) return 0;
    return m_idHashSizes[kind - 1];
}

void TDeepCopy::setIDHashSize(const uint32_t sizes[kIdMapKinds]) {
    if (!QVASSERT(sizes)) return;
    for (uint32_t k = 0; k < kIdMapKinds; ++k)
        if (sizes[k] != 0) m_idHashSizes[k] = sizes[k] > kMaxIdHashSize ? kMaxIdHashSize : sizes[k];
}

void TDeepCopy::initAssocIdList() {
    // The current-pass list refers to entries about to be deleted.
    if (m_currentPassList) m_currentPassList->clear();
    for (TCopyIDMapHash*& map : m_idMaps) {
        if (!map) continue;
        map->clearAndDestroy();
        delete map;
        map = nullptr;
    }
}

TCopyIDMapHash* TDeepCopy::getCurrentObjectIDList() {
    return nullptr;
}

TCopyIDMapHash* TDeepCopy::currentPassList() {
    if (!m_currentPassList) m_currentPassList = std::make_unique<TCopyIDMapHash>(kDefaultIdHashSize);
    return m_currentPassList.get();
}

void TDeepCopy::rekeyCurrentIds() {
    TCopyIDMapHash* current = getCurrentObjectIDList();
    if (!current) return;
    std::vector<TCopyIDMap*> entries;
    entries.reserve(current->entries());
    current->apply([&](TCopyIDMap* e) { entries.push_back(e); });
    for (TCopyIDMap* entry : entries) {
        if (!QVASSERT(entry)) continue;
        TCopyIDMapHash* map = mapOf(entry->seqKind);
        if (!QVASSERT(map)) continue;
        map->remove(*entry);
        entry->oldId = entry->newId;
        map->insert(entry);
        if (entry->subIdMap) {
            auto rekeyed = std::make_unique<TCopyIDMapHash>(kDefaultIdHashSize);
            entry->subIdMap->apply([&](TCopyIDMap* sub) {
                sub->oldId = sub->newId;
                rekeyed->insert(sub);
            });
            entry->subIdMap->clear();
            delete entry->subIdMap;
            entry->subIdMap = rekeyed.release();
        }
    }
    // The list goes with the pass; the next pass starts a fresh one. A list the variant keeps
    // itself stays its own to delete.
    current->clear();
    if (current == m_currentPassList.get()) m_currentPassList.reset();
}
