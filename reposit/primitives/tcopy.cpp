/*
 * Copies a set of repository objects into a target repository, following the option the state
 * manager holds for each object: copy, replace, append, reuse or choose. copyObjects drives the
 * pass in a fixed order: processObject for the listed objects, then shortcuts, then assignNewIds,
 * then dependencies, and a failed pass frees the copies it made. Old and new ids meet in one
 * TCopyIDMapHash per sequence kind, filled while objects are counted, with a TCopySubIds under an
 * entry for the ids nested in it. allocateNewIds draws all missing ids at once between counting
 * and setting, so no object is written before the ids it may refer to exist. Buckets and insertion
 * order decide which id goes to which entry and which of several equal entries answers, so hash,
 * bucket count and order of insertion are part of the result.
 */
#include "reposit/primitives/tcopy.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/seqmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/primitives/tcpysmgr.h"
#include "reposit/repository/repbase.h"
#include "reposit/source_target/tsource.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/tworkflow.h"

// ---- TCopySubIds ----

// The order the answers follow is that of the table the engine once kept per entry.
static_assert(TCopySubIds::kBuckets == TDeepCopy::kDefaultIdHashSize);

// Entries lie in one plain vector and not in buckets. The number only ranks them the way a table
// of kBuckets buckets would have walked them.
uint32_t TCopySubIds::bucketOf(const Entry& e) {
    return hashCopyIDMap(e.kind, e.oldId) % kBuckets;
}

// Keeps the index in step with one entry at position at. Entries must be noted in the order they
// were added: the first one seen for an old id stays the answer of find, as it does in the plain
// walk.
void TCopySubIds::Index::note(const Entry& e, uint32_t at) {
    firstOfKey.try_emplace(keyOf(e.kind, e.oldId), at);
    // The new entry sits at the tail of its bucket: it comes first in iteration order only when
    // its bucket precedes the bucket of the key's current first entry.
    const uint32_t bucket = bucketOf(e);
    // Example: a new id first noted at position 0 in bucket 7 is taken over by a later entry in
    // bucket 3. A third one, also in bucket 3, changes nothing, because the comparison is strict
    // and the earlier entry of a bucket comes first.
    auto [it, inserted] = firstByNewId.try_emplace(keyOf(e.kind, e.newId), First{at, bucket});
    if (!inserted && bucket < it->second.bucket) it->second = First{at, bucket};
    kinds.insert(e.kind);
}

// Returns null while the list is short, which tells the caller to walk the entries itself. Past
// kWalked entries the first question builds the index, and add keeps it current from then on. This
// is a const method that may write m_index, so a lookup is not a pure read.
const TCopySubIds::Index* TCopySubIds::index() const {
    if (m_entries.size() <= kWalked) return nullptr;
    if (!m_index) {
        auto made = std::make_unique<Index>();
        made->firstOfKey.reserve(m_entries.size());
        made->firstByNewId.reserve(m_entries.size());
        // Ascending positions matter here, since note lets the first entry of a key win.
        for (uint32_t at = 0; at < m_entries.size(); ++at) made->note(m_entries[at], at);
        m_index = std::move(made);
    }
    return m_index.get();
}

// Duplicates are kept rather than replaced, and find answers with the first of them. The vector
// may grow here, so an Entry pointer from find or findByNewId must not be held across a call.
void TCopySubIds::add(uint32_t kind, uint32_t oldId, uint32_t newId) {
    m_entries.push_back(Entry{kind, oldId, newId});
    if (m_index) m_index->note(m_entries.back(), static_cast<uint32_t>(m_entries.size() - 1));
}

// Both paths give the entry that was added first for this kind and old id, so the answer does not
// change when the list grows past kWalked.
const TCopySubIds::Entry* TCopySubIds::find(uint32_t kind, uint32_t oldId) const {
    if (const Index* ix = index()) {
        const auto it = ix->firstOfKey.find(keyOf(kind, oldId));
        return it == ix->firstOfKey.end() ? nullptr : &m_entries[it->second];
    }
    for (const Entry& e : m_entries)
        if (e.kind == kind && e.oldId == oldId) return &e;
    return nullptr;
}

// Several entries may share a new id. The answer is the one in the lowest bucket and, within that
// bucket, the one added first; the index and the walk below must agree on this.
const TCopySubIds::Entry* TCopySubIds::findByNewId(uint32_t kind, uint32_t newId) const {
    if (const Index* ix = index()) {
        const auto it = ix->firstByNewId.find(keyOf(kind, newId));
        return it == ix->firstByNewId.end() ? nullptr : &m_entries[it->second.at];
    }
    const Entry* first = nullptr;
    uint32_t firstBucket = 0;
    for (const Entry& e : m_entries) {
        if (e.kind != kind || e.newId != newId) continue;
        const uint32_t bucket = bucketOf(e);
        // A strict comparison keeps the earlier entry when two lie in the same bucket.
        if (!first || bucket < firstBucket) {
            first = &e;
            firstBucket = bucket;
        }
    }
    return first;
}

bool TCopySubIds::hasKind(uint32_t kind) const {
    if (const Index* ix = index()) return ix->kinds.contains(kind);
    for (const Entry& e : m_entries)
        if (e.kind == kind) return true;
    return false;
}

// Gives positions into m_entries, sorted by bucket. With entries 0, 1 and 2 in buckets 5, 2 and 5
// the result is 1, 0, 2: the sort has to be stable, or entries 0 and 2 could change places.
std::vector<uint32_t> TCopySubIds::iterationOrder() const {
    std::vector<uint32_t> order(m_entries.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<uint32_t> buckets(m_entries.size());
    for (uint32_t i = 0; i < buckets.size(); ++i) buckets[i] = bucketOf(m_entries[i]);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return buckets[a] < buckets[b]; });
    return order;
}

// Turns each new id into the old id of the next pass: an entry with old id 10 and new id 900 is
// found under 900 afterwards. The entries are rewritten in iteration order, so where two now share
// a key, the one a bucket walk met first is the first of that key.
void TCopySubIds::rekey() {
    std::vector<Entry> rekeyed;
    rekeyed.reserve(m_entries.size());
    for (uint32_t i : iterationOrder()) {
        rekeyed.push_back(m_entries[i]);
        rekeyed.back().oldId = rekeyed.back().newId;
    }
    m_entries = std::move(rekeyed);
    // The old sub ids the index answers with have just changed.
    m_index.reset();
}

// Packs the kind above the low 26 bits of the id, then mixes the bits; kind 3 with id 5 starts as
// 201326592 + 5 = 201326597. Ids that differ only above bit 25 land in one bucket, which is
// harmless because lookups go by the full key. Changing the mixing changes bucket order, and with
// it the order in which allocateNewIds hands out ids.
uint32_t hashCopyIDMap(uint32_t seqKind, uint32_t oldId) {
    uint32_t key = (seqKind << 26) + (oldId & 0x03FFFFFFu);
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

// Frees the links only. The entries belong to whoever inserted them, unless clearAndDestroy is
// called first.
TCopyIDMapHash::~TCopyIDMapHash() {
    clear();
}

// Stores the pointer without taking ownership. Equal keys may be inserted more than once, and so
// may the very same entry; each insertion gets a link of its own.
void TCopyIDMapHash::insert(TCopyIDMap* entry) {
    if (!QVASSERT(entry)) return;
    const uint32_t b = bucketOf(*entry);
    Link* link = newLink(entry);
    // Appending at the tail keeps a bucket in insertion order, which insertIntoMap relies on when
    // it stamps mapOrder.
    link->prev = m_tails[b];
    if (m_tails[b])
        m_tails[b]->next = link;
    else
        m_heads[b] = link;
    m_tails[b] = link;
    ++m_count;
    // An earlier equal entry stays the first of the key.
    auto [it, inserted] = m_firstOfKey.try_emplace(keyOf(entry->seqKind, entry->oldId), KeyLinks{link, 1});
    // The count lets removeEntry stop early and tells unlink when the key itself must go.
    if (!inserted) ++it->second.count;
}

TCopyIDMap* TCopyIDMapHash::find(uint32_t seqKind, uint32_t oldId) const {
    auto it = m_firstOfKey.find(keyOf(seqKind, oldId));
    return it == m_firstOfKey.end() ? nullptr : it->second.first->entry;
}

// Takes out the first entry with the key of the probe and hands it back. It is not deleted, so the
// caller has to dispose of it or insert it again.
TCopyIDMap* TCopyIDMapHash::remove(const TCopyIDMap& probe) {
    auto it = m_firstOfKey.find(keyOf(probe.seqKind, probe.oldId));
    if (it == m_firstOfKey.end()) return nullptr;
    return unlink(it->second.first, it);
}

// Removes this very object and not merely one that compares equal. The entry must still carry the
// kind and old id it was inserted under, since both the key and the bucket are worked out from
// them.
bool TCopyIDMapHash::removeEntry(TCopyIDMap* entry) {
    if (!QVASSERT(entry)) return false;
    auto it = m_firstOfKey.find(keyOf(entry->seqKind, entry->oldId));
    if (it == m_firstOfKey.end()) return false;
    // Links of one key share a bucket; the entry is almost always the key's only one.
    Link* link = it->second.first;
    // Counts the equal entries that are not the one sought. If a key has three entries and none is
    // the right one, the walk ends at the third instead of running through the rest of the bucket.
    uint32_t seen = 0;
    for (; link; link = link->next) {
        // Entries with other keys may stand between those of this key, since they share the
        // bucket.
        if (!(*link->entry == *entry)) continue;
        if (link->entry == entry) break;
        if (++seen == it->second.count) return false;
    }
    if (!link) return false;
    unlink(link, it);
    return true;
}

// Shared end of remove and removeEntry; key must be the record of the victim's own key. The bucket
// is computed afresh from the entry, so an entry's old id must not change while it is linked here.
TCopyIDMap* TCopyIDMapHash::unlink(Link* victim, std::unordered_map<uint64_t, KeyLinks>::iterator key) {
    const uint32_t b = bucketOf(*victim->entry);
    (victim->prev ? victim->prev->next : m_heads[b]) = victim->next;
    (victim->next ? victim->next->prev : m_tails[b]) = victim->prev;
    // When the last link of the key goes, its record goes too, so that find does not follow a
    // pointer to a freed link. The iterator is not used after the erase.
    if (--key->second.count == 0) {
        m_firstOfKey.erase(key);
    } else if (key->second.first == victim) {
        // The next equal entry of the bucket becomes the first of its key.
        Link* next = victim->next;
        while (next && !(*next->entry == *victim->entry)) next = next->next;
        if (QVASSERT(next))
            key->second.first = next;
        else
            m_firstOfKey.erase(key);
    }
    // Read before freeLink, which clears the field.
    TCopyIDMap* entry = victim->entry;
    freeLink(victim);
    --m_count;
    return entry;
}

// Links come from the free list first, then from the newest chunk. Chunks are not moved or resized
// once made, so the prev, next and first-of-key pointers to their links stay valid until clear.
TCopyIDMapHash::Link* TCopyIDMapHash::newLink(TCopyIDMap* entry) {
    // Chunks grow from 8 links to 256: most maps (an object's sub ids, one map per object) hold
    // a handful, and a whole first chunk for each took several kB per object.
    auto chunkSize = [](size_t chunk) { return size_t{8} << std::min<size_t>(chunk, 5); };
    Link* link = m_freeLinks;
    if (link) {
        m_freeLinks = link->next;
    } else {
        // After the first 8 links there is one chunk and m_chunkUsed equals chunkSize(0), so a
        // second chunk of 16 is added. From the sixth chunk on the size stays at 256.
        if (m_chunks.empty() || m_chunkUsed == chunkSize(m_chunks.size() - 1)) {
            m_chunks.push_back(std::make_unique<Link[]>(chunkSize(m_chunks.size())));
            m_chunkUsed = 0;
        }
        link = &m_chunks.back()[m_chunkUsed++];
    }
    link->entry = entry;
    link->next = nullptr;
    link->prev = nullptr;
    return link;
}

// The link keeps its place in its chunk; its next field now threads the free list. It must already
// be out of its bucket, because unlink reads the neighbours first.
void TCopyIDMapHash::freeLink(Link* link) {
    link->entry = nullptr;
    link->next = m_freeLinks;
    m_freeLinks = link;
}

// Heads, tails, the free list and the key records all point into the chunks, so they are dropped
// together with them. The number of buckets stays, and the entries themselves are not touched.
void TCopyIDMapHash::clear() {
    std::fill(m_heads.begin(), m_heads.end(), nullptr);
    std::fill(m_tails.begin(), m_tails.end(), nullptr);
    m_chunks.clear();
    m_chunkUsed = 0;
    m_freeLinks = nullptr;
    m_firstOfKey.clear();
    m_count = 0;
}

// Collects the entries first, because clear takes away the links that lead to them. Each link
// causes one delete, so this is only for a map in which no entry is linked twice.
void TCopyIDMapHash::clearAndDestroy() {
    std::vector<TCopyIDMap*> entries;
    entries.reserve(m_count);
    apply([&](TCopyIDMap* e) { entries.push_back(e); });
    clear();
    for (TCopyIDMap* e : entries) delete e;
}

// ---- TDeepCopy: id maps ----

namespace {
// Kinds count from 1, while the arrays per kind count from 0. That is why the methods below index
// with kind - 1.
bool kindInRange(uint32_t kind) {
    return kind >= 1 && kind <= TDeepCopy::kIdMapKinds;
}
}  // namespace

// The hash sizes are set before anything else and are not part of reset, so sizes chosen through
// setIDHashSize last as long as the engine.
TDeepCopy::TDeepCopy() {
    for (uint32_t& size : m_idHashSizes) size = kDefaultIdHashSize;
    reset();
}

// The engine owns the entries of its id maps and the state manager it holds at this point.
TDeepCopy::~TDeepCopy() {
    initAssocIdList();
    delete m_stateManager;
}

void TDeepCopy::reset() {
    m_targetRepository = nullptr;
    m_sourceRepository = nullptr;
    m_targetCopyCacheMgr = nullptr;
    m_sourceCopyCacheMgr = nullptr;
    m_messageStream = nullptr;
    // Forgotten, not deleted: whoever resets an engine hands it a manager again.
    m_stateManager = nullptr;
    clearLists();
    initAssocIdList();
    m_globalCopyOptions = 0;
}

// Null has two meanings: the kind is out of range, which also trips the assert, or no id of that
// kind was recorded yet. Callers therefore have to test the result.
TCopyIDMapHash* TDeepCopy::mapOf(uint32_t kind) const {
    if (!QVASSERT(kindInRange(kind))) return nullptr;
    return m_idMaps[kind - 1];
}

TCopyIDMap* TDeepCopy::parentEntry(uint32_t kind, uint32_t oldId) const {
    TCopyIDMapHash* map = mapOf(kind);
    return map ? map->find(kind, oldId) : nullptr;
}

// Records that oldId becomes newId, where a new id of 0 means that allocateNewIds has yet to
// supply one. A second call for the same old id overwrites the new id of the existing entry
// instead of adding another, so sub ids already hung on it stay.
void TDeepCopy::addIds(uint32_t kind, uint32_t oldId, uint32_t newId, int convertToGlobal,
                       int convertToLocal) {
    // Zero is left alone, since adding the offset would make a waiting entry look as if it had its
    // id. A local id 7 becomes kGlobalIdOffset + 7 and the way back takes the offset off again; an
    // id that is already on the wanted side is not shifted twice.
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
        if (holder) {
            // The reverse index has to hear of the former new id, so it is told before the field
            // is overwritten.
            noteNewIdChange(kind, oldId, holder->newId, newId);
            holder->newId = newId;
        }
    }
    if (!holder) {
        holder = new TCopyIDMap(kind, oldId, newId);
        insertIntoMap(map, holder);
        noteNewIdChange(kind, oldId, 0, newId);
    }
    // This also covers an entry whose known id was just set back to 0: it waits again.
    if (newId == 0) noteAwaitingId(kind, holder);
    // Reached for known entries as well as new ones, so one entry can stand in the pass list
    // twice. The list only refers to it; the id map owns it.
    if (TCopyIDMapHash* current = getCurrentObjectIDList()) current->insert(holder);
}

// Entries of the id maps go in through here and not through insert directly, because
// allocateNewIds sorts by the stamp and drops waiting entries whose stamp is 0.
void TDeepCopy::insertIntoMap(TCopyIDMapHash* map, TCopyIDMap* entry) {
    map->insert(entry);
    // Insertion appends at the tail of the bucket, so a later stamp means a later place in it.
    entry->mapOrder = ++m_lastMapOrder;
}

// The flag keeps an entry from being listed twice, which would ask the repository for one id too
// many and number the entry a second time.
void TDeepCopy::noteAwaitingId(uint32_t kind, TCopyIDMap* entry) {
    if (entry->awaitingId) return;
    entry->awaitingId = true;
    m_awaitingIds[kind - 1].push_back(entry);
}

// Returns 0 both for an id that was not recorded and for one still waiting for allocation.
uint32_t TDeepCopy::getNewObjectId(uint32_t kind, uint32_t oldId) const {
    TCopyIDMap* entry = parentEntry(kind, oldId);
    if (!entry) return 0;
    QVASSERT(entry->seqKind == kind && entry->oldId == oldId);
    return entry->newId;
}

// Keeps the index from new id to old id usable without a rebuild in the common case. If old id 12
// goes from 0 to 500 and the index lacks 500, the pair is simply added. A change from 500 to 600,
// or a new id that is already present, drops the index, and the next getOldObjectId builds it
// again.
void TDeepCopy::noteNewIdChange(uint32_t kind, uint32_t oldId, uint32_t previousNewId, uint32_t newId) {
    if (!m_oldIdIndexValid[kind - 1] || previousNewId == newId) return;
    // A valid index holds every non-zero new id of the map, so an id it lacks is held by this
    // entry alone and the walk would find it; one it has is shared, and which entry the walk
    // meets first is the map's order to tell.
    if (previousNewId == 0 && m_oldIdIndex[kind - 1].emplace(newId, oldId).second) return;
    dropOldIdIndex(kind);
}

// Counterpart for a changed old id, called by rekeyCurrentIds before the entry moves. If no new id
// is shared and the index names the former old id, the value is corrected in place.
void TDeepCopy::noteOldIdChange(uint32_t kind, uint32_t newId, uint32_t previousOldId, uint32_t oldId) {
    if (!m_oldIdIndexValid[kind - 1] || newId == 0 || previousOldId == oldId) return;
    // Where entries share a new id, the walk's order picks the one answered, and moving an entry
    // in the map may change that order.
    auto it = m_oldIdIndex[kind - 1].find(newId);
    // The shared flag is set when the index is built and stays right while the index is valid:
    // noteNewIdChange drops the index rather than let a second entry take an id already in it.
    if (!m_oldIdIndexShared[kind - 1] && it != m_oldIdIndex[kind - 1].end() && it->second == previousOldId) {
        it->second = oldId;
        return;
    }
    dropOldIdIndex(kind);
}

// Reverse lookup that returns the old id, or 0 if there is none. Where several entries share a new
// id, the first in the map's iteration order answers.
uint32_t TDeepCopy::getOldObjectId(uint32_t kind, uint32_t newId) const {
    TCopyIDMapHash* map = mapOf(kind);
    if (!map) return 0;
    // The index leaves out entries without a new id, so this question needs a walk. It finds the
    // first entry still waiting.
    if (newId == 0) {
        // The walk goes on to the end of the map, so a flag marks the first hit. Testing found
        // against 0 would not do, as an old id may itself be 0.
        bool met = false;
        uint32_t found = 0;
        map->apply([&](TCopyIDMap* e) {
            if (met || e->seqKind != kind || e->newId != 0) return;
            met = true;
            found = e->oldId;
        });
        return found;
    }
    std::unordered_map<uint32_t, uint32_t>& index = m_oldIdIndex[kind - 1];
    if (!m_oldIdIndexValid[kind - 1]) {
        // Old contents may be left from before the index was dropped. emplace keeps the first pair
        // for a new id, which gives the answer of a plain walk, and its refusal reveals a shared
        // id.
        index.clear();
        bool shared = false;
        map->apply([&](TCopyIDMap* e) {
            if (e->seqKind == kind && e->newId != 0 && !index.emplace(e->newId, e->oldId).second)
                shared = true;
        });
        m_oldIdIndexValid[kind - 1] = true;
        m_oldIdIndexShared[kind - 1] = shared;
    }
    auto it = index.find(newId);
    return it != index.end() ? it->second : 0;
}

// Lets callers name the parent by either id. A non-zero old id wins without a lookup, and the new
// id is consulted only when the old one is 0.
uint32_t TDeepCopy::parentOldId(uint32_t kind, uint32_t oldId, uint32_t newId) const {
    if (oldId != 0) return oldId;
    if (!QVASSERT(newId != 0)) return 0;
    const uint32_t found = getOldObjectId(kind, newId);
    QVASSERT(found != 0);
    return found;
}

// The parent must have been recorded with addIds beforehand; otherwise the sub id is dropped after
// the assert. Most useful to know: duplicates are not checked, as TCopySubIds keeps them all.
void TDeepCopy::addSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t oldSubId,
                                 uint32_t newSubId) {
    TCopyIDMapHash* map = mapOf(kind);
    if (!QVASSERT(map)) return;
    TCopyIDMap* parent = map->find(kind, oldId);
    if (!QVASSERT(parent)) return;
    if (!parent->subIds) parent->subIds = std::make_unique<TCopySubIds>();
    parent->subIds->add(subKind, oldSubId, newSubId);
}

void TDeepCopy::addSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                                 uint32_t oldSubId, uint32_t newSubId) {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return;
    addSubSequenceId(kind, parent, subKind, oldSubId, newSubId);
}

// Returns 1 as soon as the parent has sub ids at all, even if this one is not among them; the
// output is then 0. On a return of 0 the output is left untouched. Callers have to look at both.
int TDeepCopy::getNewSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t oldSubId,
                                   uint32_t* newSubId) const {
    if (!QVASSERT(newSubId)) return 0;
    TCopyIDMap* parent = parentEntry(kind, oldId);
    if (!parent || !parent->subIds) return 0;
    const TCopySubIds::Entry* sub = parent->subIds->find(subKind, oldSubId);
    *newSubId = sub ? sub->newId : 0;
    return 1;
}

int TDeepCopy::getNewSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                                   uint32_t oldSubId, uint32_t* newSubId) const {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return 0;
    return getNewSubSequenceId(kind, parent, subKind, oldSubId, newSubId);
}

// Stricter than getNewSubSequenceId: a sub id that is not found gives 0 and leaves the output as
// it was.
int TDeepCopy::getOldSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t newSubId,
                                   uint32_t* oldSubId) const {
    if (!QVASSERT(oldSubId)) return 0;
    TCopyIDMap* parent = parentEntry(kind, oldId);
    if (!parent || !parent->subIds) return 0;
    const TCopySubIds::Entry* sub = parent->subIds->findByNewId(subKind, newSubId);
    if (!sub) return 0;
    *oldSubId = sub->oldId;
    return 1;
}

int TDeepCopy::getOldSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                                   uint32_t newSubId, uint32_t* oldSubId) const {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return 0;
    return getOldSubSequenceId(kind, parent, subKind, newSubId, oldSubId);
}

// Asks only whether a sub id of that kind was recorded, whatever its new id is.
int TDeepCopy::hasSubSequenceIds(uint32_t kind, uint32_t oldId, uint32_t subKind) const {
    TCopyIDMap* parent = parentEntry(kind, oldId);
    if (!parent || !parent->subIds) return 0;
    return parent->subIds->hasKind(subKind) ? 1 : 0;
}

int TDeepCopy::hasSubSequenceIds(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind) const {
    const uint32_t parent = parentOldId(kind, oldId, newId);
    if (parent == 0) return 0;
    return hasSubSequenceIds(kind, parent, subKind);
}

// Works in three steps: count what each kind still needs, reserve one range per kind, then hand
// the ranges out. It must run after all objects were counted and before any has its ids set.
int TDeepCopy::allocateNewIds() {
    uint32_t needed[kIdMapKinds] = {};
    for (uint32_t k = 0; k < kIdMapKinds; ++k) {
        // Entries given an id by other means since they were noted, or no longer in the map,
        // need none.
        std::vector<TCopyIDMap*>& awaiting = m_awaitingIds[k];
        // The flag is cleared along with the removal, so noteAwaitingId can list the entry again
        // if its new id goes back to 0.
        std::erase_if(awaiting, [](TCopyIDMap* e) {
            const bool done = e->newId != 0 || e->mapOrder == 0;
            if (done) e->awaitingId = false;
            return done;
        });
        needed[k] = static_cast<uint32_t>(awaiting.size());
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
        // One call reserves a consecutive range: with 3 ids needed and 100 as the first, the
        // entries get 100, 101 and 102. Sequence names go by kind, hence k + 1.
        if (m_targetRepository->getNextSequence(getSequenceName(k + 1), &firstId, needed[k]) != 0 ||
            firstId == 0)
            return idsRefused(getSequenceName(k + 1), needed[k]);
        first[k] = firstId;
    }
    // Ids are handed out only once each needed range has been reserved, so a refusal above leaves
    // the entries as they were, still waiting with a new id of 0.
    for (uint32_t k = 0; k < kIdMapKinds; ++k) {
        std::vector<TCopyIDMap*>& awaiting = m_awaitingIds[k];
        if (!m_idMaps[k] || awaiting.empty()) continue;
        QVASSERT(first[k] != 0);
        // Ids go out in the map's iteration order: bucket, then place within the bucket.
        const TCopyIDMapHash& map = *m_idMaps[k];
        // The sort key puts the bucket above bit 40 and the insertion stamp below it. Bucket 2
        // with stamp 9 thus comes before bucket 3 with stamp 1. This holds as long as stamps stay
        // below 2 to the power of 40.
        std::vector<std::pair<uint64_t, TCopyIDMap*>> order;
        order.reserve(awaiting.size());
        for (TCopyIDMap* e : awaiting)
            order.emplace_back((uint64_t{map.bucketOf(*e)} << 40) | e->mapOrder, e);
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        uint32_t next = first[k];
        for (auto& [place, e] : order) {
            // Must come before the assignment, because it needs the former value to tell whether
            // the reverse index can simply take the new pair.
            noteNewIdChange(k + 1, e->oldId, e->newId, next);
            e->newId = next++;
            e->awaitingId = false;
        }
        awaiting.clear();
    }
    return 1;
}

// Returns 0 in every case, so that callers can pass its result straight on as their own failure.
int TDeepCopy::idsRefused(const char* sequenceName, unsigned count) {
    // The repository's own reason, when it gave one, says why; the copy says what it asked for.
    QvUString reason = m_targetRepository->getError();
    if (reason.isEmpty()) reason = m_targetRepository->getAppErrorStr();
    QvUString why = QvUString::format(
        u"repository %s gave none of the %u new ids the copy asked for from sequence %hs",
        m_targetRepository->getRepName().c_str(), count, sequenceName != nullptr ? sequenceName : "");
    if (!reason.isEmpty()) why += QvUString(u" (") + reason + u")";
    // This replaces the text the repository held, which is why the reason was read first and
    // placed in brackets.
    m_targetRepository->setError(why);
    return 0;
}

// Fills newIds to run parallel to oldIds, keeping the ids already there. With three old ids and
// newIds holding 0 and 7, two ids are needed; if the range starts at 50, the result is 50, 7, 51.
int TDeepCopy::allocateIds(const RWTValOrderedVector<uint32_t>& oldIds, RWTValOrderedVector<uint32_t>& newIds,
                           const char* sequenceName) {
    if (!QVASSERT(m_targetRepository) || !QVASSERT(sequenceName)) return 0;
    size_t needed = oldIds.entries();
    // Starts from one id per old id and takes off those already given. The test against 0 keeps
    // the unsigned count from wrapping when newIds holds more ids than there are old ones.
    for (size_t i = 0; i < newIds.entries() && needed > 0; ++i)
        if (newIds[i] != 0) --needed;
    if (needed == 0) return 1;
    unsigned firstId = 0;
    if (m_targetRepository->getNextSequence(sequenceName, &firstId, static_cast<unsigned>(needed)) != 0)
        return idsRefused(sequenceName, static_cast<unsigned>(needed));
    // A repository that answers success without a first id has reserved nothing usable.
    if (firstId == 0) return idsRefused(sequenceName, static_cast<unsigned>(needed));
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

// The two lists belong together by position. The first match counts, and 0 means either that the
// id is not listed or that its new id is still missing.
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

// A size of 0 leaves that kind as it is, and larger sizes are capped at kMaxIdHashSize. Only maps
// made later use the new size, because addIds reads it when it creates the map.
void TDeepCopy::setIDHashSize(const uint32_t sizes[kIdMapKinds]) {
    if (!QVASSERT(sizes)) return;
    for (uint32_t k = 0; k < kIdMapKinds; ++k)
        if (sizes[k] != 0) m_idHashSizes[k] = sizes[k] > kMaxIdHashSize ? kMaxIdHashSize : sizes[k];
}

// Deletes all id entries. The pass list, the waiting lists and the reverse index describe those
// entries, so they are emptied or marked invalid before the maps go.
void TDeepCopy::initAssocIdList() {
    // The current-pass list refers to entries about to be deleted.
    if (m_currentPassList) m_currentPassList->clear();
    for (bool& valid : m_oldIdIndexValid) valid = false;
    for (std::vector<TCopyIDMap*>& awaiting : m_awaitingIds) awaiting.clear();
    for (TCopyIDMapHash*& map : m_idMaps) {
        if (!map) continue;
        map->clearAndDestroy();
        delete map;
        map = nullptr;
    }
}

// With null here nothing is recorded per pass: addIds skips its last step and rekeyCurrentIds
// returns at once.
TCopyIDMapHash* TDeepCopy::getCurrentObjectIDList() {
    return nullptr;
}

// Made on first use, since rekeyCurrentIds throws the list away at the end of each pass. The
// engine keeps ownership.
TCopyIDMapHash* TDeepCopy::currentPassList() {
    if (!m_currentPassList) m_currentPassList = std::make_unique<TCopyIDMapHash>(kDefaultIdHashSize);
    return m_currentPassList.get();
}

// Prepares the maps for a further pass whose sources are the results of this one. An entry leading
// from 12 to 500 is afterwards found under old id 500. It must run after ids were allocated,
// because it makes the new id the key.
void TDeepCopy::rekeyCurrentIds() {
    TCopyIDMapHash* current = getCurrentObjectIDList();
    if (!current) return;
    // The pointers are taken out first, so the loop does not walk the list while the keys of its
    // entries change. Afterwards the list is only cleared, which needs no keys.
    std::vector<TCopyIDMap*> entries;
    entries.reserve(current->entries());
    current->apply([&](TCopyIDMap* e) { entries.push_back(e); });
    for (TCopyIDMap* entry : entries) {
        if (!QVASSERT(entry)) continue;
        TCopyIDMapHash* map = mapOf(entry->seqKind);
        if (!QVASSERT(map)) continue;
        // The former old id is still in the entry here, and the index compares against it.
        noteOldIdChange(entry->seqKind, entry->newId, entry->oldId, entry->newId);
        // This very entry, not the first of its key: an entry listed twice in the pass may by
        // now share its key with another, which must stay in the map.
        map->removeEntry(entry);
        // The change has to fall between removal and insertion. Made earlier, removeEntry would
        // search under the wrong key; made later, the entry would sit in the bucket of its former
        // id.
        entry->oldId = entry->newId;
        insertIntoMap(map, entry);
        if (entry->subIds) entry->subIds->rekey();
    }
    // The list goes with the pass; the next pass starts a fresh one. A list the variant keeps
    // itself stays its own to delete.
    current->clear();
    if (current == m_currentPassList.get()) m_currentPassList.reset();
}

// ---- TDeepCopy: object lists ----

bool TDeepCopy::ObjectList::contains(const TRepositObject* object) const {
    // Null is tracked by a flag of its own and does not enter the table of pointers.
    return object ? m_members.contains(object) : m_holdsNull;
}

// Returns true only for an object that was not yet in the list, so callers can test and mark in
// one step. The list does not own the objects.
bool TDeepCopy::ObjectList::add(TRepositObject* object) {
    if (object ? !m_members.tryEmplace(object, 1).second : m_holdsNull) return false;
    if (!object) m_holdsNull = true;
    return true;
}

void TDeepCopy::ObjectList::remove(TRepositObject* object) {
    if (object)
        m_members.erase(object);
    else
        m_holdsNull = false;
}

void TDeepCopy::ObjectList::clear() {
    m_members.clear();
    m_holdsNull = false;
}

// Empties only the engine's own lists. The marks set through setFlag are kept by the state manager
// and are not affected.
void TDeepCopy::clearLists() {
    m_deepCountedObjects.clear();
    m_deepSetObjects.clear();
    m_shallowCountedObjects.clear();
    m_shallowSetObjects.clear();
    m_shortcutFixedObjects.clear();
    m_dependencyFixedObjects.clear();
    m_logged.clear();
}

// ---- TDeepCopy: lifecycle ----

void TDeepCopy::setCopyStateManager(TDeepCopyStateManager* manager) {
    // The engine takes ownership, as its destructor deletes the manager. The one held before is
    // not deleted here, whereas setCopyGraph does delete it.
    m_stateManager = manager;
}

// Builds a manager on the graph and takes the repositories from it. A null graph leaves the engine
// without a manager, and the repositories stay as they were.
void TDeepCopy::setCopyGraph(TCopyGraph* graph) {
    delete m_stateManager;
    m_stateManager = nullptr;
    if (!graph) return;
    m_stateManager = new TGraphCopyStateManager(graph);
    m_sourceRepository = graph->getRepCopyFrom();
    m_targetRepository = graph->getRepCopyTo();
    m_globalTargetRepository = graph->getGlobalRepCopyTo();
}

// Starts a copy with empty lists and maps, so nothing from an earlier run counts as done. Missing
// repositories or a missing manager trip the asserts but do not change the result, which is 1.
int TDeepCopy::initCopy() {
    QVASSERT(m_sourceRepository);
    QVASSERT(m_targetRepository);
    if (QVASSERT(m_stateManager)) m_stateManager->initialize();
    clearLists();
    initAssocIdList();
    return 1;
}

// Forgets the records of a copy without freeing the copied objects. On failure
// deleteCopiesOnFailure has to run first, as it asks the manager which copies there are.
void TDeepCopy::clearCopy() {
    clearLists();
    initAssocIdList();
    if (QVASSERT(m_stateManager)) m_stateManager->reset();
}

int TDeepCopy::copy() {
    if (!initCopy()) return 0;
    if (!QVASSERT(m_stateManager)) return 0;
    RWTValOrderedVector<TRepositObject*> objects(10);
    m_stateManager->getObjectsToCopy(objects);
    return copyObjects(objects);
}

// ---- TDeepCopy: passes ----

int TDeepCopy::copyObjects(const RWTValOrderedVector<TRepositObject*>& objects) {
    if (!QVASSERT(m_stateManager)) return 0;
    const uint32_t options = getGlobalCopyOptions();
    RWTValOrderedVector<TRepositObject*> shortcutList(10);
    // One flat table sized for every object at once: a node-based set costs an allocation per copy.
    rpflat::FlatIndex<const TRepositObject*, char> inShortcutList;
    inShortcutList.reserve(objects.entries());
    for (size_t i = 0; i < objects.entries(); ++i) {
        TRepositObject* object = objects[i];
        if (!QVASSERT(object)) continue;
        // Objects with any other option are passed over here, so they do not count as failures.
        const uint32_t option = m_stateManager->getCopyOption(object);
        if (option != OptCopied && option != OptReplaced && option != OptAppended && option != OptReused &&
            option != OptChosen)
            continue;
        // Tells apart the two meanings of a null result. An object may be merged into another
        // source whose option is OptSkipped; that is no failure, while any other null ends the
        // copy.
        int skipped = 0;
        // While this is set, processObject keeps quiet about most decisions; logOutcome reports
        // them from the manager's lists once the whole copy has succeeded.
        m_listing = true;
        TRepositObject* result = processObject(object, options, &skipped);
        m_listing = false;
        if (!result) {
            if (skipped) continue;
            deleteCopiesOnFailure();
            clearCopy();
            return 0;
        }
        // Several objects can be merged into one source and so yield the same result, which must
        // enter the list once. Replaced, reused and chosen objects are left out.
        if ((option == OptCopied || option == OptAppended) && inShortcutList.tryEmplace(result, 1).second)
            shortcutList.append(result);
    }

    // The manager's list is used instead of the results above, because copying one object may have
    // made copies of others that need ids as well. Shortcuts are fixed before the ids are counted,
    // and dependencies come last, when the new ids are in place. Each step runs only if the one
    // before succeeded.
    RWTPtrOrderedVector<TRepositObject> copied(10);
    getCopiedObjectList(copied);
    int ok = fixShortcuts(shortcutList);
    if (ok) ok = assignNewIds(copied);
    if (ok) {
        RWTValOrderedVector<TRepositObject*> replaced(64);
        getReplacedObjectList(replaced);
        ok = fixIds(replaced);
    }
    if (ok) ok = fixIds(copied);
    if (!ok) {
        // Lets go of the pointers before the objects behind them are freed.
        copied.clear();
        deleteCopiesOnFailure();
        return 0;
    }
    logOutcome(copied);
    // The copies belong to the objects that refer to them, not to this list.
    copied.clear();
    return 1;
}

// Reports by source object. logDecision drops a source it has met before, so one that appears in
// two lists is reported under the first: copied, then replaced, then reused.
void TDeepCopy::logOutcome(const RWTPtrOrderedVector<TRepositObject>& copied) {
    if (!m_messageStream || !QVASSERT(m_stateManager)) return;
    // What the plan decided, object by object: an object met again inside another's copy (a
    // mapping's definitions, as its instances and its expanded form name them) is the same object.
    auto sourceOf = [this](TRepositObject* target) {
        TRepositObject* source = m_stateManager->getSourceObjectFromTarget(target);
        return source != nullptr ? source : target;
    };
    for (TRepositObject* copy : copied)
        if (copy != nullptr) logDecision(sourceOf(copy), OptCopied);
    RWTValOrderedVector<TRepositObject*> replaced(16), reused(16);
    m_stateManager->getReplacedObjectList(replaced);
    for (TRepositObject* target : replaced)
        if (target != nullptr) logDecision(sourceOf(target), OptReplaced);
    m_stateManager->getReusedObjectList(reused);
    for (TRepositObject* target : reused)
        if (target != nullptr) logDecision(sourceOf(target), OptReused);
}

void TDeepCopy::deleteCopiesOnFailure() {
    // The manager hands out only the copies this copy made, never a source.
    RWTPtrOrderedVector<TRepositObject> copies(10);
    // The clean-up has four stages whose order matters: mappings let go of shared copies,
    // workflows state what they will free themselves, the manager forgets the copies, and only
    // then are objects deleted.
    getCopiedObjectList(copies);
    // A mapping's copy, or a mapplet's, lists the copies of the definitions it uses, which are
    // entries here of their own, and what the copy reused, which is not the copy's to free: it lets
    // go of them first, so that each object is freed once.
    for (TRepositObject* copy : copies) {
        TLoaderMapping* mapping = dynamic_cast<TLoaderMapping*>(copy);
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(copy)) mapping = mapplet->getMapping();
        if (mapping == nullptr) continue;
        mapping->releaseEngineCopies(this);
        // The expanded form a session's copy was built on goes with the mapping's copy: no cache
        // holds either yet.
        if (TLoaderMapping* expanded = mapping->getExpandedMapping(0)) {
            expanded->deleteExpandedMapping();
            TFolderCacheManager::clearChildren(expanded);
            delete expanded;
        }
    }
    // A workflow's copy holds copies that are entries here too (its instances, the tasks they run,
    // its scheduler): by the workflow's rule this frees a reusable one, the workflow's copy its
    // own.
    std::unordered_set<const void*> kept;
    // Lets a workflow ask whether an object is one of the copies to be freed here. What it will
    // free itself it puts in kept, and destroy passes over that.
    std::unordered_set<const TRepositObject*> listed(copies.begin(), copies.end());
    auto holds = [&listed](const TRepositObject* object) { return listed.count(object) != 0; };
    std::vector<TRepositObject*> workflows, others;
    for (TRepositObject* copy : copies) {
        auto* workflow = dynamic_cast<TWorkflow*>(copy);
        (workflow != nullptr ? workflows : others).push_back(copy);
        if (workflow != nullptr) workflow->handOverCopies(holds, kept);
    }
    // Nodes and lists that still named a freed copy would hand it out, and delete it, again.
    if (QVASSERT(m_stateManager)) m_stateManager->forgetCopiedObjects();
    auto destroy = [&kept](TRepositObject* copy) {
        // Compares the address only. The object may already have been freed along with its
        // workflow, so nothing may be read through the pointer before this test.
        if (kept.count(copy) != 0) return;
        // A source is the root of its database definition: freeing the definition frees it.
        auto* source = dynamic_cast<TRepSource*>(copy);
        TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
        if (dbd != nullptr && dbd->getSource() == source)
            delete dbd;
        else
            delete copy;
    };
    // Workflows first: a session instance still asks its session what it owns as it goes.
    for (TRepositObject* copy : workflows) destroy(copy);
    for (TRepositObject* copy : others) destroy(copy);
    copies.clear();
}

// Brings one source to its counterpart in the target and returns that counterpart. Merged objects
// are first led back to their common source, so that they share one result. Null means failure
// unless skipped is set to 1.
TRepositObject* TDeepCopy::processObject(TRepositObject* object, uint32_t flags, int* skipped) {
    if (!object) return nullptr;
    if (!QVASSERT(m_stateManager)) return nullptr;
    TRepositObject* source = m_stateManager->getMergedSourceObject(object);
    if (!QVASSERT(source)) return nullptr;
    const uint32_t option = m_stateManager->getCopyOption(source);
    // Set before the early return below, so a repeated request for a skipped object is reported as
    // skipped too.
    if (skipped) *skipped = option == OptSkipped ? 1 : 0;
    // A repeated request gets whatever the manager has recorded, and the work is not done twice.
    // The mark is set before the work starts, so objects that refer to each other do not recurse
    // without end.
    if (hasbeenProcessed(source)) return m_stateManager->getNewObject(source);
    markProcessed(source);
    flags |= m_stateManager->getObjectSpecificFlags(source);

    TRepositObject* result = nullptr;
    switch (option) {
        case OptReplaced: {
            if (!m_listing) logDecision(source, option);
            result = m_stateManager->getNewObject(source);
            if (!QVASSERT(result)) {
                markObjectFailed(source);
                return nullptr;
            }
            // Runs while the target still has its former contents, which the next step overwrites.
            TCopyObjectHelper::setInvalidateFlags(source, result);
            if (!replaceObject(source, result, flags, 1)) {
                markObjectFailed(source);
                return nullptr;
            }
            makeNameUnique(result);
            // Counting here, during processing, lets any ids this object still needs join the
            // single allocation in assignNewIds. The source is passed along, so countIds need not
            // look it up.
            if (!countIds(result, source, 1, 0, 0, 0)) {
                markObjectFailed(source);
                return nullptr;
            }
            result->changeReposit(m_targetRepository);
            break;
        }
        case OptAppended: {
            result = m_stateManager->getNewObject(source);
            if (!QVASSERT(result)) {
                markObjectFailed(source);
                return nullptr;
            }
            // No list of the plan names what was appended to: it is said here, once.
            logDecision(source, option);
            if (!appendObject(source, result, flags) || !countIds(result, source, 1, 0, 0, 0)) {
                markObjectFailed(source);
                return nullptr;
            }
            result->changeReposit(m_targetRepository);
            break;
        }
        case OptReused:
        case OptChosen:
            // The object in the target is left as it is. Only its ids are counted against those of
            // the source.
            if (!m_listing) logDecision(source, option);
            result = m_stateManager->getNewObject(source);
            if (!QVASSERT(result) || !countIds(result, source, 1, 0, 0, 0)) {
                markObjectFailed(source);
                return nullptr;
            }
            break;
        // Nothing is made for these. Only OptSkipped has set the skipped output; for the other two
        // copyObjects would take the null as a failure.
        case OptUndecided:
        case OptSkipped:
        case OptNone:
            return nullptr;
        default:
            // An unknown option trips the assert and is then treated as a plain copy.
            QVASSERT(option == OptCopied);
            if (!m_listing) logDecision(source, option);
            result = makeDeepCopy(source, flags);
            if (!result) {
                markObjectFailed(source);
                return nullptr;
            }
            // Sources the manager regards as global references go to the global target repository,
            // the others to the normal one.
            result->changeReposit(m_stateManager->isGlobalReference(source) ? m_globalTargetRepository
                                                                            : m_targetRepository);
            break;
    }
    return result;
}

// Has the object copy itself, then gives the copy the state of a newly made one: version 1, no
// saved times, no comments. Otherwise it would carry the history of its source.
TRepositObject* TDeepCopy::makeDeepCopy(TRepositObject* object, uint32_t flags) {
    if (!QVASSERT(object)) return nullptr;
    TRepositObject* copy = object->createDeepCopy(flags, this);
    // With CopyAsMade the caller wants the copy just as the object made it, so the reset below is
    // left out. clone works this way.
    if (!copy || (flags & CopyAsMade)) return copy;
    copy->setNew(1);
    copy->setObjBCmptReadOnly(0);
    copy->setLastSaved(QvUString());
    copy->setUTCLastSavedTime(0, 0);
    copy->setVersionNumber(1, 0);
    copy->setUTCRefTime(0, 0);
    copy->setVersionStatus(0, 0);
    copy->setParentRefTime(0);
    copy->setIsVisible(m_targetRepository && m_targetRepository->isVersioningEnabled() ? 2 : 1, 0);
    if (TRepVersionProps* props = copy->getVersionProps(0)) {
        props->setComments(QvUString());
        props->setVersionNumber(1);
    }
    return copy;
}

// Has an object record its old and new ids, at most once at each depth. A deep count also settles
// a later shallow one, while a deep count after a shallow one still runs.
int TDeepCopy::countIds(TRepositObject* object, const TRepositObject* source, int findSource, int shallow,
                        int convertToGlobal, int convertToLocal) {
    if (!QVASSERT(object) || !QVASSERT(m_stateManager)) return 0;
    if (hasbeenDeepCounted(object)) return 1;
    TRepositObject* from = const_cast<TRepositObject*>(source);
    // Only when the caller named no source is one looked up, and it is used only if the target
    // existed before the copy. A fresh copy is counted with a null source.
    if (!from && findSource) {
        TRepositObject* found = m_stateManager->getSourceObjectFromTarget(object);
        if (found) {
            const uint32_t option = m_stateManager->getCopyOption(found);
            if (option == OptReplaced || option == OptAppended || option == OptReused || option == OptChosen)
                from = found;
        }
    }
    if (shallow) {
        if (hasbeenShallowCounted(object)) return 1;
        m_shallowCountedObjects.add(object);
        markShallowCounted(object);
    } else {
        // Marked before the object counts, so a reference that leads back to it ends at the check
        // above. The source is marked as well and will not be counted on its own.
        setFlag(object, FlagDeepCounted);
        m_deepCountedObjects.add(object);
        if (from) {
            m_deepCountedObjects.add(from);
            setFlag(from, FlagDeepCounted);
        }
    }
    return object->countIds(from, this, shallow, convertToGlobal, convertToLocal);
}

// Writes the allocated ids into an object. Targets with any other option, such as reused ones,
// keep their ids, and that counts as success.
int TDeepCopy::setIds(TRepositObject* object, uint32_t flags) {
    if (!QVASSERT(object) || !QVASSERT(m_stateManager)) return 0;
    if (hasbeenDeepSet(object)) return 1;
    const uint32_t option = m_stateManager->getTargetObjectCopyOption(object);
    if (option != OptCopied && option != OptReplaced && option != OptAppended) return 1;
    if (flags & CopyShallowSetIds) {
        // The list itself answers whether a shallow pass has been here, so a second one ends at
        // once.
        if (!m_shallowSetObjects.add(object)) return 1;
        markShallowSet(object);
    } else {
        m_deepSetObjects.add(object);
        setFlag(object, FlagDeepSet);
    }
    return object->setIds(this, flags);
}

// Three full rounds over the objects: count all, allocate once, set all. They must not be merged
// into one loop, because an object may refer to an id that belongs to a later one.
int TDeepCopy::assignNewIds(const RWTPtrOrderedVector<TRepositObject>& objects) {
    // Each object is counted and set once: the lists are sized for them at once instead of being
    // rehashed again and again on the way.
    m_deepCountedObjects.reserve(objects.entries());
    m_deepSetObjects.reserve(objects.entries());
    for (size_t i = 0; i < objects.entries(); ++i) {
        if (!countIds(objects[i], nullptr, 1, 0, 0, 0)) {
            markObjectFailed(objects[i]);
            return 0;
        }
    }
    if (!allocateNewIds()) {
        // A refused allocation cannot be pinned on one object, so the last of the list stands for
        // the group.
        if (!objects.isEmpty()) markObjectFailed(objects[objects.entries() - 1]);
        return 0;
    }
    for (size_t i = 0; i < objects.entries(); ++i) {
        if (!setIds(objects[i], 0)) {
            markObjectFailed(objects[i]);
            return 0;
        }
    }
    return 1;
}

int TDeepCopy::fixShortcut(TRepositObject* object, int mode) {
    if (!QVASSERT(object)) return 0;
    // A repeated call returns 1 without trying again; the outcome of the first attempt was
    // reported by that attempt.
    if (!m_shortcutFixedObjects.add(object)) return 1;
    return object->fixShortcut(this, mode);
}

int TDeepCopy::fixShortcuts(const RWTValOrderedVector<TRepositObject*>& objects) {
    // Every shortcut is tried; a copy holding a shortcut that could not be fixed is not kept.
    int ok = 1;
    for (size_t i = 0; i < objects.entries(); ++i) {
        if (!QVASSERT(objects[i])) continue;
        if (!fixShortcut(objects[i], 0)) ok = 0;
    }
    return ok;
}

// Stops at the first object that fails, unlike fixShortcuts. Both forms of this method share one
// list, so an object that is both in the replaced and the copied list is fixed once.
int TDeepCopy::fixIds(const RWTValOrderedVector<TRepositObject*>& objects) {
    for (size_t i = 0; i < objects.entries(); ++i) {
        TRepositObject* object = objects[i];
        if (!QVASSERT(object)) continue;
        if (!m_dependencyFixedObjects.add(object)) continue;
        if (!object->fixDependencies(this)) return 0;
    }
    return 1;
}

int TDeepCopy::fixIds(const RWTPtrOrderedVector<TRepositObject>& objects) {
    m_dependencyFixedObjects.reserve(objects.entries());
    for (size_t i = 0; i < objects.entries(); ++i) {
        TRepositObject* object = objects[i];
        if (!QVASSERT(object)) continue;
        if (!m_dependencyFixedObjects.add(object)) continue;
        if (!object->fixDependencies(this)) return 0;
    }
    return 1;
}

// Does nothing in this class. processObject calls it right after a replace, when the target has
// taken over the contents of the source.
void TDeepCopy::makeNameUnique(TRepositObject*) {}

int TDeepCopy::appendObject(TRepositObject* source, TRepositObject* target, uint32_t flags) {
    if (!QVASSERT(source) || !QVASSERT(target)) return 0;
    if (!target->appendObject(source, flags, this)) return 0;
    if (m_targetRepository) target->changeReposit(m_targetRepository);
    target->setModified(1);
    target->setDeleted(0);
    target->setTemporary(0);
    // assignIds reports success as 0, the reverse of the methods here, so its result is turned
    // round.
    return target->assignIds(nullptr) == 0 ? 1 : 0;
}

// Lets an object be processed and counted as if new. The lists know objects by address alone, so
// an object made later at the same address would otherwise pass as already done.
void TDeepCopy::forgetObject(TRepositObject* object) {
    resetFlag(object, FlagProcessed);
    m_deepCountedObjects.remove(object);
    m_deepSetObjects.remove(object);
    m_shortcutFixedObjects.remove(object);
    m_dependencyFixedObjects.remove(object);
}

// Goes further than clearCopy by giving back the memory as well: swapping with an empty container
// frees what clear may keep. The emptied reverse index is not mistaken for a complete one, because
// initAssocIdList has already marked it invalid.
void TDeepCopy::releaseRecords() {
    clearLists();
    initAssocIdList();
    m_currentPassList.reset();
    for (uint32_t kind = 0; kind < kIdMapKinds; ++kind) {
        std::unordered_map<uint32_t, uint32_t>().swap(m_oldIdIndex[kind]);
        m_oldIdIndexShared[kind] = false;
        std::vector<TCopyIDMap*>().swap(m_awaitingIds[kind]);
    }
}

// ---- TDeepCopy: statics ----

TRepositObject* TDeepCopy::deepCopy(TRepositObject* object, uint32_t flags) {
    // Without an engine there are no plan, no id maps and no version reset; the caller gets what
    // the object makes of itself.
    if (!QVASSERT(object)) return nullptr;
    return object->createDeepCopy(flags, nullptr);
}

int TDeepCopy::replaceObject(TRepositObject* source, TRepositObject* target, uint32_t flags,
                             int setModified) {
    return replaceObject(source, target, flags, this, setModified);
}

int TDeepCopy::replaceObject(TRepositObject* source, TRepositObject* target, uint32_t flags,
                             TDeepCopy* engine, int setModified) {
    // An object cannot be replaced by itself, since the target's contents are overwritten from the
    // source.
    if (!QVASSERT(source) || !QVASSERT(target) || !QVASSERT(source != target)) return 0;
    // The target's base-object state (status, locks, last-saved data) survives the replace.
    TRepositObject saved;
    saved.bitwiseCopy(target);
    const int replaced = target->replaceObject(source, flags, engine);
    // The qualified call restores the base part only and leaves the replaced contents alone. It
    // runs before the result is checked, so a failed replace gives the state back as well.
    target->TRepositObject::bitwiseCopy(&saved);
    if (!replaced) return 0;
    if (engine && engine->m_targetRepository) target->changeReposit(engine->m_targetRepository);
    // Only the value 1 marks the target as modified; any other value leaves the restored state as
    // it is.
    if (setModified == 1) target->setModified(1);
    target->setDeleted(0);
    target->setTemporary(0);
    return target->assignIds(nullptr) == 0 ? 1 : 0;
}

int TDeepCopy::replace(TRepositObject* source, TRepositObject* target, uint32_t flags, int setModified) {
    return replaceObject(source, target, flags, nullptr, setModified);
}

// Copies objects with a short-lived engine and the plain default manager. No ids are counted or
// allocated. On failure the copies made so far may remain in the list, for the caller to deal
// with.
int TDeepCopy::clone(const RWTValOrderedVector<TRepositObject*>& objects,
                     RWTPtrOrderedVector<TRepositObject>& copies, TRepositoryBase* targetRepository,
                     TCacheManager* cacheManager) {
    copies.clear();
    TDeepCopy engine;
    engine.setCopyStateManager(new TDefaultCopyStateManager(objects));
    engine.setTargetCopyCacheMgr(cacheManager);
    for (size_t i = 0; i < objects.entries(); ++i) {
        TRepositObject* object = objects[i];
        if (!QVASSERT(object)) return 0;
        // The repositories are taken from the first object and then hold for the whole list.
        if (i == 0) {
            engine.setSourceRepository(object->getRepository());
            engine.setTargetRepository(targetRepository ? targetRepository : object->getRepository());
        }
        // An object may already have been copied as part of an earlier one. Its copy is used
        // again, so the result keeps one copy per position.
        TRepositObject* copy = engine.getCopiedObject(object);
        if (!copy) copy = engine.processObject(object, CopyAsMade, nullptr);
        // A copy that could not be made fails the clone; the caller says which.
        if (!copy) return 0;
        copies.append(copy);
    }
    // Left until all copies exist, so that an object can find the copy of one that comes after it
    // in the list.
    for (size_t i = 0; i < copies.entries(); ++i) {
        const uint32_t type = copies[i]->getObjectType();
        if ((type == 21 || type == 44) && copies[i]->fixDependencies(&engine) == 0) return 0;
    }
    return QVASSERT(copies.entries() == objects.entries()) ? 1 : 0;
}

// ---- TDeepCopy: questions ----

uint32_t TDeepCopy::getCopyOption(const TRepositObject* object) {
    // Without a manager the answer is OptUndecided, so the questions below all come out as 0.
    if (!QVASSERT(m_stateManager)) return OptUndecided;
    return m_stateManager->getCopyOption(object);
}

int TDeepCopy::isReplacedObject(const TRepositObject* object) {
    return getCopyOption(object) == OptReplaced ? 1 : 0;
}
int TDeepCopy::isReusedObject(const TRepositObject* object) {
    return getCopyOption(object) == OptReused ? 1 : 0;
}
int TDeepCopy::isChosenObject(const TRepositObject* object) {
    return getCopyOption(object) == OptChosen ? 1 : 0;
}
int TDeepCopy::isAppendedObject(const TRepositObject* object) {
    return getCopyOption(object) == OptAppended ? 1 : 0;
}

int TDeepCopy::isReusedOrReplacedObject(const TRepositObject* object, int* isReplaced) {
    const uint32_t option = getCopyOption(object);
    // Written even when the answer is no, so the caller need not set it beforehand.
    if (isReplaced) *isReplaced = option == OptReplaced ? 1 : 0;
    return option == OptReplaced || option == OptReused ? 1 : 0;
}

TRepositObject* TDeepCopy::getCopiedObject(TRepositObject* object) {
    return QVASSERT(m_stateManager) ? m_stateManager->getCopiedObject(object) : nullptr;
}
TRepositObject* TDeepCopy::getReusedObject(TRepositObject* object) {
    return QVASSERT(m_stateManager) ? m_stateManager->getReusedObject(object) : nullptr;
}
TRepositObject* TDeepCopy::getReplacedObject(TRepositObject* object) {
    return QVASSERT(m_stateManager) ? m_stateManager->getReplacedObject(object) : nullptr;
}
TRepositObject* TDeepCopy::getNewObject(TRepositObject* object) {
    if (!object) return nullptr;
    return QVASSERT(m_stateManager) ? m_stateManager->getNewObject(object) : nullptr;
}
TRepositObject* TDeepCopy::getSourceObject(TRepositObject* object, int* isReplaced) {
    return QVASSERT(m_stateManager) ? m_stateManager->getSourceObject(object, isReplaced) : nullptr;
}
TRepositObject* TDeepCopy::getSourceObjectFromTarget(TRepositObject* object) {
    return QVASSERT(m_stateManager) ? m_stateManager->getSourceObjectFromTarget(object) : nullptr;
}

// What is recorded here comes back through getCopiedObjectList, from which copyObjects assigns ids
// and the failure path picks the objects to free.
int TDeepCopy::setCopiedObject(TRepositObject* source, TRepositObject* copy) {
    if (QVASSERT(m_stateManager)) m_stateManager->setCopiedObject(source, copy);
    return 1;
}

int TDeepCopy::shouldRemoveShortcut(const TRepositObject* object, int* convertToGlobal, int* convertToLocal) {
    if (!QVASSERT(m_stateManager)) return 0;
    return m_stateManager->shouldRemoveShortcut(object, convertToGlobal, convertToLocal);
}

// Does not empty the list first, unlike the two methods after it.
void TDeepCopy::getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies) {
    if (QVASSERT(m_stateManager)) m_stateManager->getCopiedObjectList(copies);
}

void TDeepCopy::getReplacedObjectList(RWTValOrderedVector<TRepositObject*>& objects) {
    objects.clear();
    if (QVASSERT(m_stateManager)) m_stateManager->getReplacedObjectList(objects);
}

void TDeepCopy::getReusedObjectList(RWTValOrderedVector<TRepositObject*>& objects) {
    objects.clear();
    if (QVASSERT(m_stateManager)) m_stateManager->getReusedObjectList(objects);
}

// Leaves at most one object in the list, the source behind a reused or replaced object. For any
// other object the result is 1 with an empty list; 0 is kept for a null object.
int TDeepCopy::getAllReusedReplacedObjects(TRepositObject* object,
                                           RWTValOrderedVector<TRepositObject*>& objects) {
    if (!QVASSERT(object)) return 0;
    objects.clear();
    int isReplaced = 0;
    if (!isReusedOrReplacedObject(object, &isReplaced)) return 1;
    int reportedReplaced = 0;
    TRepositObject* source = getSourceObject(object, &reportedReplaced);
    QVASSERT(reportedReplaced == isReplaced);
    if (source && !objects.contains(source)) objects.append(source);
    return 1;
}

int TDeepCopy::isSameCopyLocation() {
    return TCopyObjectHelper::isSameLocation(m_sourceRepository, m_sourceCopyCacheMgr, m_targetRepository,
                                             m_targetCopyCacheMgr);
}

// Compares names without regard to case, so two separate repository objects with the same name
// count as one repository. isSameCopyLocation also takes the cache managers into account.
int TDeepCopy::isSameCopyRepository() {
    if (!QVASSERT(m_sourceRepository) || !QVASSERT(m_targetRepository)) return 0;
    return m_sourceRepository->getRepName().equalsIgnoreCase(m_targetRepository->getRepName()) ? 1 : 0;
}

// The three flag methods pass through to the state manager, which keeps the marks. They do not
// touch the engine's own object lists.
int TDeepCopy::isFlagSet(TRepositObject* object, uint32_t flag) {
    return QVASSERT(m_stateManager) ? m_stateManager->isObjectFlagSet(object, flag) : 0;
}
void TDeepCopy::setFlag(TRepositObject* object, uint32_t flag) {
    if (QVASSERT(m_stateManager)) m_stateManager->setObjectFlag(object, flag);
}
void TDeepCopy::resetFlag(TRepositObject* object, uint32_t flag) {
    if (QVASSERT(m_stateManager)) m_stateManager->resetObjectFlag(object, flag);
}

// ---- TDeepCopy: log ----

void TDeepCopy::logObject(int message, TRepositObject* object) {
    if (!m_messageStream || !object) return;
    // The catalogue text is the format; the object's words only ever go in as arguments.
    const QvUString typeName = object->getObjectTypeName().toLower();
    const QvUString name = object->getDispName();
    *m_messageStream << QvUString::format(qvGetMsg(message).c_str(), typeName.c_str(), name.c_str()) << endl;
}

// Writes at most one line per source, and only for reusable objects. Callers may therefore report
// the same decision from several places.
void TDeepCopy::logDecision(TRepositObject* source, uint32_t option) {
    if (!m_messageStream || !source || !source->isReusable() || !QVASSERT(m_stateManager)) return;
    if (!m_logged.add(source)) return;
    switch (option) {
        case OptCopied:
            logObject(60010, source);
            break;
        case OptReplaced:
            logObject(60011, source);
            break;
        case OptAppended:
            // Names the object that was appended to, while copied and replaced objects are named
            // by their source.
            logObject(60012, m_stateManager->getNewObject(source));
            break;
        case OptReused:
        case OptChosen: {
            // No catalogue text says it: the folder's own object stands in for the copy.
            TRepositObject* kept = m_stateManager->getNewObject(source);
            if (kept == nullptr) kept = source;
            *m_messageStream << QvUString::format(u"Reusing %s %s of the target folder",
                                                  kept->getObjectTypeName().toLower().c_str(),
                                                  kept->getDispName().c_str())
                             << endl;
            break;
        }
        default:
            break;
    }
}

void TDeepCopy::log(const QvUString& text) {
    if (m_messageStream) *m_messageStream << text;
}
void TDeepCopy::log(const QvUChar* text) {
    if (m_messageStream && text) *m_messageStream << text;
}
TDeepCopy& TDeepCopy::operator<<(const QvUString& text) {
    log(text);
    return *this;
}
TDeepCopy& TDeepCopy::operator<<(const QvUChar* text) {
    log(text);
    return *this;
}
TDeepCopy& TDeepCopy::operator<<(zostream& (*manipulator)(zostream&)) {
    // Applies manipulators such as endl to the stream itself. Without a message stream the log
    // calls do nothing.
    if (m_messageStream && manipulator) manipulator(*m_messageStream);
    return *this;
}

// ---- TRetainVersionInfo ----

TRetainVersionInfo::TRetainVersionInfo(TRepositObject* object, TDeepCopy* engine, uint32_t flags)
    : m_object(object) {
    if (!QVASSERT(object)) return;
    // Version data is kept only for a copy that runs under an engine and was not asked to drop it.
    // Otherwise nothing is read here and the destructor writes nothing back.
    m_active = engine && !(flags & TDeepCopy::CopyDropVersionInfo) ? 1 : 0;
    if (!m_active) return;
    m_versionNumber = object->getVersionNumber(1);
    m_utcLastSavedTime = object->getUTCLastSavedTime(1);
    m_isVisible = object->getIsVisible(1);
    m_versionStatus = object->getVersionStatus(1);
    m_utcRefTime = object->getUTCRefTime(1);
    m_parentRefTime = object->getParentRefTime();
}

// Puts the saved values back when the scope ends, whatever the code in between did to them. The
// object must therefore outlive this guard.
TRetainVersionInfo::~TRetainVersionInfo() {
    if (!m_active || !QVASSERT(m_object)) return;
    m_object->setVersionNumber(m_versionNumber, 1);
    m_object->setUTCLastSavedTime(m_utcLastSavedTime, 1);
    m_object->setIsVisible(m_isVisible, 1);
    m_object->setVersionStatus(m_versionStatus, 1);
    m_object->setUTCRefTime(m_utcRefTime, 1);
    m_object->setParentRefTime(m_parentRefTime);
}

// ---- TDeepCopyHelper ----

namespace {

// Copies value, status and override scope only. The fields that identify the attribute are
// expected to match already and are checked, not copied.
void copyAttributeNode(const TRepObjectAttr& source, TRepObjectAttr& target) {
    QVASSERT(source.getObjectTypeOfAttr() == target.getObjectTypeOfAttr());
    QVASSERT(source.getAttrId() == target.getAttrId());
    QVASSERT(source.getSiblingId() == target.getSiblingId());
    QVASSERT(source.getChildId() == target.getChildId());
    QVASSERT(source.getAttrType() == target.getAttrType());
    QVASSERT(source.getAttrDataType() == target.getAttrDataType());
    QVASSERT(source.getAttrScope() == target.getAttrScope());
    target.setValue(source.getAttrValue());
    target.setStatusWord(source.getStatus());
    target.setOverrideScope(source.getOverrideScope());
}

// Sibling chains of attribute trees can be long, so the walk keeps its own stack. The order is
// the node, then everything along its sibling chain, then its children.
void copyAttributeTrees(const TRepObjectAttr* source, TRepObjectAttr* target) {
    std::vector<std::pair<const TRepObjectAttr*, TRepObjectAttr*>> pending;
    pending.emplace_back(source, target);
    while (!pending.empty()) {
        auto [s, t] = pending.back();
        pending.pop_back();
        if (!s && !t) continue;
        // If only one side has a node here, the trees differ in shape; that branch is dropped and
        // the rest of the walk goes on.
        if (!QVASSERT(s && t)) continue;
        copyAttributeNode(*s, *t);
        // The last pair pushed is taken first, so siblings come before children. A node A with
        // child B and sibling C is visited as A, C, B.
        pending.emplace_back(s->getChild(), t->getChild());
        pending.emplace_back(s->getNext(), t->getNext());
    }
}

}  // namespace

// Copies the whole tree without a filter and returns 1 even where the two shapes differ.
int TDeepCopyHelper::replaceAttributes(const TRepObjectAttr* source, TRepObjectAttr* target) {
    copyAttributeTrees(source, target);
    return 1;
}

int TDeepCopyHelper::replaceAttributes(const TRepObjectAttr* source, TRepObjectAttr* target,
                                       uint32_t scopeMask) {
    if (!source && !target) return 1;
    if (!QVASSERT(source && target)) return 1;
    // The test for a change or a matching scope applies to this first node alone. Its siblings and
    // children are copied below in full, whatever their scope.
    if (source->isModified() || (static_cast<uint32_t>(source->getOverrideScope()) & scopeMask))
        copyAttributeNode(*source, *target);
    copyAttributeTrees(source->getNext(), target->getNext());
    copyAttributeTrees(source->getChild(), target->getChild());
    return 1;
}
