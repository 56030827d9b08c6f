/*
 * Keeps the objects an import builds or reads, folder by folder, and looks further when one is not
 * held: in the folder's target cache, or in the repository when there is no target. A folder cache
 * files reusable objects in holders keyed by type, name and extra name, and lists non-reusable
 * ones apart. To save memory an object can be evicted, which leaves its holder and lookup in
 * place, and is fetched again when next asked for by name. Ownership is settled at the end, when
 * getAllObjectsToDelete leaves out what a target cache, workflow or definition frees.
 */
#include "reposit/import/icachemanager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/rcachmgr.h"
#include "reposit/copy/implkup.h"
#include "reposit/copy/tcopyhlp.h"
#include "reposit/copy/tcopyobj.h"
#include "reposit/copy/tlookupobj.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/import/importmgr.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/seqmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/prikeys.h"
#include "reposit/platform/utils/qvmemusage.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrcfld.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Set on a lookup when its object is detached; with it an empty holder is known to have lost its
// object to eviction and can be refilled.
constexpr uint32_t kIcmRemovedOption = 0x200;
// The object type numbers that the look-ups and fetches below branch on. The number also opens a
// holder's key, so equal names of different types do not clash.
constexpr unsigned kIcmSource = 1;
constexpr unsigned kIcmTarget = 2;
constexpr unsigned kIcmMapping = 21;
constexpr unsigned kIcmDbd = 22;
constexpr unsigned kIcmWidget = 23;
constexpr unsigned kIcmAllTargets = 24;
constexpr unsigned kIcmAllSources = 25;
constexpr unsigned kIcmServer = 41;
constexpr unsigned kIcmMapplet = 44;
constexpr unsigned kIcmScheduler = 69;
constexpr unsigned kIcmWorklet = 70;
constexpr unsigned kIcmWorkflow = 71;
constexpr unsigned kIcmSessionConfig = 72;
constexpr unsigned kIcmAllTasks = 82;
constexpr unsigned kIcmConnection = 83;
// The fetch mode the import asks the repository's object fetches for.
constexpr int kIcmFetchMode = 3;

// A separator no name holds keeps "AB"+"C" apart from "A"+"BC".
constexpr QvUChar kIcmKeySeparator = u'\0';

// Takes the key record of a table out of the list and deletes it, when there is one.
void icmDropKeys(RWTPtrSortedVector<TPriKeys>& keys, uint32_t tableId) {
    // A table without a record gives RW_NPOS and nothing happens. removeAt hands the record back
    // to the caller, hence the delete.
    const size_t at = TPriKeys::indexIn(keys, tableId);
    if (at != RW_NPOS) delete keys.removeAt(at);
}

// A source's fields depth first (a field, its children, its next sibling), deleted ones too, as
// their keys may have to go; each field once, however its links were stored.
void icmSourceFieldsDepthFirst(const TRepSource* source, std::vector<TTableField*>& out) {
    // Guards against a field reached twice through its links; without it a loop in the links would
    // never end.
    std::unordered_set<const TTableField*> seen;
    std::vector<TTableField*> pending;
    if (source->getFirstField() != nullptr) pending.push_back(source->getFirstField());
    while (!pending.empty()) {
        TTableField* field = pending.back();
        pending.pop_back();
        if (!seen.insert(field).second) continue;
        out.push_back(field);
        // The sibling is pushed before the child because the last one pushed is taken first. For A
        // with child B and sibling C, the order out is A, B, C.
        if (TTableField* next = field->getSibling(nullptr)) pending.push_back(next);
        if (TTableField* child = field->getChild()) pending.push_back(child);
    }
}

// Brings the key record of one table in line with its fields, in their order: a record is made
// at the first live primary key; entries of keys gone or deleted go, renamed ones follow, and a
// record left without entries goes. keyTypeOf gives a field's key flags (nothing for a field of
// the wrong family, which is passed by).
template <class KeyTypeOf>
void icmRefreshKeys(RWTPtrSortedVector<TPriKeys>& keys, uint32_t tableId, const QvUString& name,
                    const QvUString& qualifiedName, uint32_t dbType, const std::vector<TTableField*>& fields,
                    KeyTypeOf keyTypeOf) {
    // Null means the table has no record yet. It stays null until a live primary key turns up, so
    // a table without keys never gets an empty record.
    TPriKeys* record = TPriKeys::findIn(keys, tableId);
    for (TTableField* field : fields) {
        const std::optional<uint32_t> keyType = keyTypeOf(field);
        if (!keyType) continue;
        const bool liveKey = field->isPrimaryKey() && !field->isDeleted();
        if (record == nullptr) {
            if (!liveKey) continue;
            record = new TPriKeys(tableId, name, qualifiedName, dbType);
            keys.insert(record);
        }
        // Example: a record holds fields 7 and 9. If 7 is no longer a primary key, its entry goes;
        // if 9 was renamed, its entry takes the new name; a new live key 12 gets an entry.
        TPriFldKeys* entry = record->findField(field->m_fieldId);
        if (entry == nullptr) {
            if (liveKey)
                record->insertField(new TPriFldKeys(field->m_fieldId, *keyType, field->m_name, record));
        } else if (!liveKey) {
            record->removeField(field->m_fieldId);
        } else {
            if (!(entry->getName() == field->m_name)) entry->setName(field->m_name);
            // Other key flags (foreign, generated) may have changed with the name kept.
            entry->setKeyType(*keyType);
        }
    }
    // Checked after the loop, not inside it, since a record may lose its last old entry before a
    // later field adds a new one.
    if (record != nullptr && record->getFields().isEmpty()) icmDropKeys(keys, tableId);
}

// Folds character by character, so that names differing only in case end up in one key.
void icmAppendFolded(QvUString& key, const QvUString& text) {
    for (QvUChar c : text.view()) key.append(qvUFoldCase(c));
}

// The repository's current cache manager and folder are this cache's for one fetch, so that what
// the fetch reads through a cache comes from this one; both come back however the fetch ends.
class TIcmFetchScope {
  public:
    // The old cache manager is read in the initialiser list, before the body replaces it; read any
    // later, it would be this scope's own cache that is saved.
    TIcmFetchScope(TRepositoryBase* repository, TCacheManager* cache, unsigned folderId)
        : m_repository(repository),
          m_savedCache(repository->getCacheManager()),
          m_folder(repository, folderId) {
        repository->setCacheManager(cache);
    }
    // The cache comes back in the body, the folder just after it, when the member m_folder is
    // destroyed.
    ~TIcmFetchScope() { m_repository->setCacheManager(m_savedCache); }
    TIcmFetchScope(const TIcmFetchScope&) = delete;
    TIcmFetchScope& operator=(const TIcmFetchScope&) = delete;

  private:
    TRepositoryBase* m_repository;
    void* m_savedCache;
    TAutoSetResetSubjectId m_folder;
};

bool icmIsTask(unsigned type) {
    return TCopyObjectHelper::isTaskType(type) != 0;
}

}  // namespace

// ---- TImpCacheHolder ----

int TImpCacheHolder::operator==(const TImpCacheHolder& other) const {
    // An empty holder equals nothing, itself included. Types are not compared, so holders of a
    // source and a target with the same names would be equal.
    if (m_object == nullptr || other.m_object == nullptr) return 0;
    return m_object->getDispName().equalsIgnoreCase(other.m_object->getDispName()) &&
                   m_object->getExtraName().equalsIgnoreCase(other.m_object->getExtraName())
               ? 1
               : 0;
}

// Without a lookup there is nowhere to keep the mark, so such a holder never counts as removed and
// getObject does not try to refill it.
int TImpCacheHolder::isRemoved() const {
    return m_lookup != nullptr && m_lookup->isOptionset(kIcmRemovedOption) ? 1 : 0;
}

// Gives up the object without deleting it. The holder stays in place, empty, and the lookup loses
// its pointer too, so neither refers to an object that the caller may free.
TRepositObject* TImpCacheHolder::detachObject() {
    TRepositObject* object = m_object;
    m_object = nullptr;
    if (m_lookup != nullptr) {
        m_lookup->setObject(nullptr, 0, 0);
        m_lookup->setOptions(kIcmRemovedOption);
    }
    return object;
}

void TImpCacheHolder::removeObject() {
    delete detachObject();
}

void TImpCacheHolder::setObject(TRepositObject* object) {
    // Refilling needs an empty holder: an object still in place would be dropped without being
    // freed.
    if (!QVASSERT(m_object == nullptr)) return;
    m_object = object;
    if (m_lookup != nullptr) m_lookup->setObject(object, 0, 1);
}

// ---- TDynCacheEntry, TDynCacheHandler ----

TDynCacheEntry::TDynCacheEntry(TLookupObject* lookup)
    : m_lookup(lookup), m_location(lookup != nullptr ? lookup->getNearestRefLocation() : 0) {}

// Orders by the next reference alone; the handler settles ties by its own sequence number.
int TDynCacheEntry::operator<(const TDynCacheEntry& other) const {
    return m_location < other.m_location ? 1 : 0;
}

// Lets the folder cache drop the object, which also marks the lookup as removed. The flag makes a
// second call do nothing. The result is 0 also when a precondition fails, so it tells the caller
// nothing about success.
int TDynCacheEntry::evict() {
    if (m_evicted) return 0;
    if (!QVASSERT(m_lookup != nullptr) || !QVASSERT(m_lookup->getObject() != nullptr) ||
        !QVASSERT(m_lookup->getFolder() != nullptr))
        return 0;
    TImportFolderCache* cache = m_lookup->getFolder()->getFolderCache();
    if (!QVASSERT(cache != nullptr)) return 0;
    // Refused only for an object the cache does not hold: nothing to release, and its reload finds it
    // in place.
    (void)cache->removeObject(m_lookup->getObject());
    m_evicted = 1;
    return 0;
}

int TDynCacheEntry::reload() {
    if (!QVASSERT(m_lookup != nullptr) || !QVASSERT(m_lookup->getFolder() != nullptr)) return -1;
    // An object that has already come back on another path needs no fetch.
    if (!m_lookup->isRemoved()) return 0;
    TImportFolderCache* cache = m_lookup->getFolder()->getFolderCache();
    if (!QVASSERT(cache != nullptr)) return -1;
    // Asking by name refills the emptied holder. The 1 for cacheOnly stops the search from going
    // on to the target cache, so the object can come only from its holder.
    TRepositObject* object =
        cache->getObject(m_lookup->getDispName(), m_lookup->getObjectType(), m_lookup->getExtraName(), 1);
    return object != nullptr ? 0 : -1;
}

int TDynCacheHandler::isRegistered(TLookupObject* lookup) const {
    return m_byLookup.count(lookup) != 0 ? 1 : 0;
}

// The place of the next reference is read once, when the entry is made; a lookup already
// registered keeps its old place.
void TDynCacheHandler::registerObject(TLookupObject* lookup) {
    if (!QVASSERT(lookup != nullptr) || isRegistered(lookup)) return;
    auto entry = std::make_unique<TDynCacheEntry>(lookup);
    // Equal next references keep their registration order.
    const Key key{entry->getLocation(), m_nextSequence++};
    m_entries.emplace(key, std::move(entry));
    m_byLookup.emplace(lookup, key);
    // m_live holds the candidates for eviction, while m_entries and m_byLookup keep an entry
    // through eviction and reload until it is unregistered.
    m_live.insert(key);
}

void TDynCacheHandler::unregisterObject(TLookupObject* lookup) {
    if (!QVASSERT(lookup != nullptr)) return;
    auto found = m_byLookup.find(lookup);
    if (found == m_byLookup.end()) return;
    // Copied, because the erase below destroys the element it comes from.
    const Key key = found->second;
    m_byLookup.erase(found);
    // An entry is in at most one of these two sets, or in neither once it was read back; erasing
    // from both covers the three states.
    m_live.erase(key);
    m_awaitingReload.erase(key);
    m_entries.erase(key);
}

// Takes the entry with the greatest key, whose next reference lies furthest on. With places 120,
// 450 and 450 registered in that order, the second 450 goes first, then the other, then 120. -1
// means there is nothing left to evict.
int TDynCacheHandler::evictOne() {
    if (m_live.empty()) return -1;
    const Key key = *m_live.rbegin();
    m_live.erase(key);
    m_entries[key]->evict();
    m_awaitingReload.insert(key);
    return 0;
}

// Example: places 200, 450 and 450 await reload and the first 450 is asked for. The second 450 is
// read back, then the first, and the walk stops at 200. For a lookup that is not registered the
// stop key {0, 0} lies below any key with a place above 0, so those are all read back.
int TDynCacheHandler::reloadUpTo(TLookupObject* lookup) {
    if (!QVASSERT(lookup != nullptr)) return -1;
    auto found = m_byLookup.find(lookup);
    // Only the evicted entries from the last down to the given one are read back; one read back
    // stays evicted (it is not a candidate again) and is not walked again.
    const Key stop = found != m_byLookup.end() ? found->second : Key{0, 0};
    while (!m_awaitingReload.empty()) {
        auto last = std::prev(m_awaitingReload.end());
        if (*last < stop) break;
        const Key key = *last;
        const int result = m_entries[key]->reload();
        // The failed entry stays in the waiting set, so a later call tries it again.
        if (result != 0) return result;
        m_awaitingReload.erase(key);
    }
    return 0;
}

// ---- TImportFolderCache ----

TImportFolderCache::TImportFolderCache(const QvUString& folderName, unsigned folderId)
    : m_buckets(kBuckets), m_folderId(folderId), m_folderName(folderName) {
    QVASSERT(!folderName.isEmpty());
    QVASSERT(folderId != 0);
    std::fill(std::begin(m_counters), std::end(m_counters), kFirstCounter);
}

TImportFolderCache::TImportFolderCache(TRepositoryBase* repository, TCacheManager* target)
    : m_target(target), m_repository(repository), m_buckets(kBuckets) {
    std::fill(std::begin(m_counters), std::end(m_counters), kFirstCounter);
}

// When a TImportRepositCache has collected the objects beforehand, the list comes back empty here
// and nothing is deleted twice.
TImportFolderCache::~TImportFolderCache() {
    RWTPtrOrderedVector<TRepositObject> doomed;
    getAllObjectsToDelete(doomed);
    for (TRepositObject* object : doomed) delete object;
}

unsigned TImportFolderCache::getSubjectId() const {
    QVASSERT(m_folderId != 0);
    return m_folderId;
}

int TImportFolderCache::operator==(const TImportFolderCache& other) const {
    return m_folderName.equalsIgnoreCase(other.m_folderName);
}

// Example: type 21, name Load and no extra name give the digits 21, a separator, the folded name
// and another separator. LOAD gives the same key.
QvUString TImportFolderCache::getKey(const QvUString& name, unsigned objectType, const QvUString& extraName) {
    // Sixteen characters hold the ten digits of the largest 32-bit number and the closing zero.
    char number[16];
    std::snprintf(number, sizeof number, "%u", objectType);
    QvUString key;
    for (const char* p = number; *p != '\0'; ++p) key.append(static_cast<QvUChar>(*p));
    key.append(kIcmKeySeparator);
    icmAppendFolded(key, name);
    key.append(kIcmKeySeparator);
    icmAppendFolded(key, extraName);
    return key;
}

// The key follows the object's present name, so an object renamed while it is held is no longer
// found through this overload.
QvUString TImportFolderCache::getKey(const TRepositObject& object) {
    return getKey(object.getDispName(), object.getObjectType(), object.getExtraName());
}

TImpCacheHolder* TImportFolderCache::getCacheHolder(const QvUString& key) const {
    auto found = m_byKey.find(key);
    return found == m_byKey.end() ? nullptr : found->second.holder;
}

TImpCacheHolder* TImportFolderCache::getCacheHolder(const TRepositObject& object) const {
    // An empty cache answers without building a key.
    return m_holderCount == 0 ? nullptr : getCacheHolder(getKey(object));
}

// Files a holder under its object's present id. Entries under former ids may stay behind;
// findHeldById compares the object's id again and so passes them by.
void TImportFolderCache::indexById(TImpCacheHolder* holder) {
    TRepositObject* object = holder->getObject();
    auto slot = m_slotOf.find(holder);
    if (object == nullptr || !QVASSERT(slot != m_slotOf.end())) return;
    std::vector<Slot>& slots = m_byId[object->getObjectId()];
    for (const Slot& s : slots)
        if (s.holder == holder) return;
    slots.push_back(slot->second);
}

// Tries the id index, rebuilds it from the holders after a miss and tries again; then, unless
// tasksOnly is set, it walks the non-reusable objects. With tasksOnly the type argument is not
// looked at, and a reusable object of any task type matches.
TRepositObject* TImportFolderCache::findHeldById(unsigned id, unsigned objectType, bool tasksOnly) {
    auto matches = [&](const TRepositObject* object) {
        if (object == nullptr || object->getObjectId() != id) return false;
        if (tasksOnly) return object->isReusable() == 1 && icmIsTask(object->getObjectType());
        return object->getObjectType() == objectType;
    };
    auto best = [&]() -> TRepositObject* {
        auto found = m_byId.find(id);
        if (found == m_byId.end()) return nullptr;
        const Slot* first = nullptr;
        for (const Slot& slot : found->second) {
            if (!matches(slot.holder->getObject())) continue;
            // When several match, the lowest bucket and then the lowest position win, whatever
            // order they were indexed in: bucket 3, position 4 comes before bucket 5, position 0.
            if (first == nullptr || slot.bucket < first->bucket ||
                (slot.bucket == first->bucket && slot.position < first->position))
                first = &slot;
        }
        return first != nullptr ? first->holder->getObject() : nullptr;
    };
    if (TRepositObject* object = best()) return object;
    // Ids change while objects are held (the copy gives them their ids): a miss rebuilds the
    // index from what the holders hold now before it is believed.
    m_byId.clear();
    for (uint32_t b = 0; b < m_buckets.size(); ++b)
        for (uint32_t p = 0; p < m_buckets[b].size(); ++p) {
            TImpCacheHolder* holder = m_buckets[b][p].get();
            if (holder->getObject() != nullptr)
                m_byId[holder->getObject()->getObjectId()].push_back(Slot{holder, b, p});
        }
    if (TRepositObject* object = best()) return object;
    if (tasksOnly) return nullptr;
    // The list can contain the null holes that takeOutNonReusable leaves; matches refuses them.
    for (TRepositObject* object : m_nonReusable)
        if (matches(object)) return object;
    return nullptr;
}

// An object fetched from the repository is returned without being filed in a holder, so a second
// call fetches it again.
TRepositObject* TImportFolderCache::getObject(unsigned id, unsigned objectType, int cacheOnly) {
    TRepositObject* found = findHeldById(id, objectType, false);
    if (found != nullptr || cacheOnly != 0) return found;
    return m_target != nullptr ? getObjectFromTargetCache(id, objectType)
                               : fetchFromRepository(id, objectType);
}

// A holder with its object answers at once, and a holder emptied by eviction is refilled.
// Otherwise the search goes to the target cache or, without one, to the repository. cacheOnly
// stops this last step but not the refill, which can still read the repository.
TRepositObject* TImportFolderCache::getObject(const QvUString& name, unsigned objectType,
                                              const QvUString& extraName, int cacheOnly) {
    TRepositObject* found = nullptr;
    TImpCacheHolder* holder =
        m_holderCount != 0 ? getCacheHolder(getKey(name, objectType, extraName)) : nullptr;
    // A holder refilled after eviction serves its object without a second fetch.
    if (holder != nullptr && holder->getObject() != nullptr) {
        found = holder->getObject();
    } else if (holder != nullptr && holder->isRemoved()) {
        // A reload started by the branch below comes back to this method and lands here, where the
        // object is fetched straight into its waiting holder.
        if (isInExpandMode()) {
            const unsigned id = findObjectIdFromRepository(name, objectType, extraName);
            if (id != 0) {
                TRepositObject* fetched = fetchFromRepository(id, objectType);
                if (QVASSERT(fetched != nullptr)) {
                    holder->setObject(fetched);
                    indexById(holder);
                }
            }
        } else if (QVASSERT(m_dynCache != nullptr) && QVASSERT(holder->getLookup() != nullptr)) {
            // The mode makes the getObject calls that reloadUpTo triggers on this cache fetch
            // directly. Without it they would call reloadUpTo again, which would pick the same
            // last entry, and so on without end.
            setExpandMode();
            m_dynCache->reloadUpTo(holder->getLookup());
            resetExpandMode();
        }
        // Whether the refill worked is judged by the holder, not by a return value. A failure
        // leaves found null and lets the search below go on.
        if (QVASSERT(holder->getObject() != nullptr) && QVASSERT(holder->getLookup() != nullptr)) {
            // Eviction took the lookup out of the copy graph, so it has to go back in now that its
            // object is there again.
            addLookupToCopyGraph(holder->getLookup());
            found = holder->getObject();
        }
    }
    if (found != nullptr || cacheOnly != 0) return found;
    if (m_target != nullptr) {
        // The target is asked for the id first because the object itself is then looked up by id;
        // 0 means it knows no such name.
        const unsigned id = getObjectIdFromTargetCache(name, objectType, extraName);
        return id != 0 ? getObjectFromTargetCache(id, objectType) : nullptr;
    }
    const unsigned id = findObjectIdFromRepository(name, objectType, extraName);
    return id != 0 ? fetchFromRepository(id, objectType) : nullptr;
}

// An emptied holder, or a held object whose id is still 0, gives no answer here, and the search
// goes on unless cacheOnly is set.
unsigned TImportFolderCache::getObjectID(const QvUString& name, unsigned objectType,
                                         const QvUString& extraName, int cacheOnly) {
    unsigned id = 0;
    if (m_holderCount != 0)
        if (TImpCacheHolder* holder = getCacheHolder(getKey(name, objectType, extraName)))
            if (holder->getObject() != nullptr) id = holder->getObject()->getObjectId();
    if (id != 0 || cacheOnly != 0) return id;
    return m_target != nullptr ? getObjectIdFromTargetCache(name, objectType, extraName)
                               : findObjectIdFromRepository(name, objectType, extraName);
}

// Adding the same object again is accepted and changes nothing. Another object with the same key
// is refused with -1, even when the holder there has been emptied, and the cache has then not
// taken it over.
int TImportFolderCache::addObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    if (object->isReusable() == 0) {
        appendNonReusable(object);
        return 0;
    }
    QvUString key = getKey(*object);
    if (TImpCacheHolder* holder = getCacheHolder(key)) return holder->getObject() == object ? 0 : -1;
    // Holders are not taken out of a bucket one by one; getAllObjectsToDelete empties the buckets
    // together. That is why the position stored in the slot stays right.
    const uint32_t bucket = TLookupObject::hashString(key) % kBuckets;
    auto& list = m_buckets[bucket];
    list.push_back(std::make_unique<TImpCacheHolder>(object));
    TImpCacheHolder* holder = list.back().get();
    const Slot slot{holder, bucket, static_cast<uint32_t>(list.size() - 1)};
    // The key is moved into the map, so it must not be read after this line.
    m_byKey.emplace(std::move(key), slot);
    m_slotOf.emplace(holder, slot);
    ++m_holderCount;
    indexById(holder);
    return 0;
}

// Adds the lookup's object and ties its holder to the lookup. Eviction needs that tie: without it
// an emptied holder cannot be marked as removed and refilled.
int TImportFolderCache::addObject(TLookupObject* lookup) {
    if (!QVASSERT(lookup != nullptr) || !QVASSERT(lookup->getObject() != nullptr)) return -1;
    TRepositObject* object = lookup->getObject();
    if (addObject(object) != 0) return -1;
    TImpCacheHolder* holder = getCacheHolder(*object);
    // A non-reusable object goes to the plain list and gets no holder of its own, so a missing
    // holder is a mistake only for a reusable one.
    if (lookup->isReusable() && !QVASSERT(holder != nullptr)) return 0;
    if (holder != nullptr) holder->setLookup(lookup);
    return 0;
}

// The map from object to position makes the test for duplicates, and the later removal, work
// without a scan of the list.
void TImportFolderCache::appendNonReusable(TRepositObject* object) {
    if (m_nonReusableAt.count(object) != 0) return;
    m_nonReusableAt.emplace(object, m_nonReusable.size());
    m_nonReusable.push_back(object);
}

void TImportFolderCache::takeOutNonReusable(TRepositObject* object) {
    auto found = m_nonReusableAt.find(object);
    if (found == m_nonReusableAt.end()) return;
    // Leaving a hole instead of erasing keeps the positions in m_nonReusableAt right for the
    // others.
    m_nonReusable[found->second] = nullptr;
    m_nonReusableAt.erase(found);
    // Holes are squeezed out once they are half the list, so taking out stays constant on average
    // and the list keeps its order.
    if (++m_nonReusableHoles * 2 < m_nonReusable.size() + 1) return;
    // With five entries the first two removals just leave holes (2 < 6, then 4 < 6). At the third,
    // 6 < 6 fails, and the list is rebuilt with the two objects left.
    std::vector<TRepositObject*> kept;
    kept.reserve(m_nonReusableAt.size());
    for (TRepositObject* o : m_nonReusable)
        if (o != nullptr) {
            m_nonReusableAt[o] = kept.size();
            kept.push_back(o);
        }
    m_nonReusable.swap(kept);
    m_nonReusableHoles = 0;
}

// What must be deleted for the object to go: a source made for its database definition is that
// definition's, which deletes it; anything else is itself.
namespace {
// The definition is answered only when this source is the one it names as its own; for any other
// link, deleting the definition would not stand for deleting the source.
TRepositObject* icmOwnerOf(TRepositObject* object) {
    auto* source = dynamic_cast<TRepSource*>(object);
    TRepDBD* dbd = source != nullptr ? source->getDBD() : nullptr;
    return dbd != nullptr && dbd->getSource() == source ? dbd : object;
}
}  // namespace

// For a source fetched with its definition, erasing the map entry deletes the definition and the
// source with it, so no delete may follow.
void TImportFolderCache::destroyObject(TRepositObject* object) {
    if (object == nullptr) return;
    auto dbd = m_fetchedDbds.find(object);
    if (dbd != m_fetchedDbds.end()) {
        m_fetchedDbds.erase(dbd);  // the definition deletes its sources
        return;
    }
    delete icmOwnerOf(object);
}

// Deletes a held reusable object but leaves its holder for a later refill. -1 means the object is
// not the one in its holder, and then nothing has been changed.
int TImportFolderCache::removeObject(TRepositObject* object) {
    if (object == nullptr || m_holderCount == 0) return -1;
    TImpCacheHolder* holder = getCacheHolder(*object);
    if (holder == nullptr) return -1;
    if (!QVASSERT(holder->getObject() == object)) return -1;
    if (TLookupObject* lookup = holder->getLookup()) {
        RWTPtrOrderedVector<TRepositObject> children;
        // Done while the object still exists. The children that the copy graph gives back are
        // struck from the non-reusable list, or the final clean-up would still reach them there.
        removeLookupFromCopyGraph(lookup, children);
        for (TRepositObject* child : children) takeOutNonReusable(child);
    }
    // Detached first, so that holder and lookup no longer point at the object when it is deleted.
    destroyObject(holder->detachObject());
    return 0;
}

// The holder keeps the key built from the old object, so the new one must have the same type, name
// and extra name to be found. A non-reusable replacement goes to the end of the list, and the old
// object is only taken off it, not deleted.
int TImportFolderCache::replaceObject(TRepositObject* oldObject, TRepositObject* newObject) {
    if (!QVASSERT(oldObject != nullptr) || !QVASSERT(newObject != nullptr)) return -1;
    if (oldObject->isReusable() == 0) {
        takeOutNonReusable(oldObject);
        appendNonReusable(newObject);
        return 0;
    }
    TImpCacheHolder* holder = getCacheHolder(*oldObject);
    if (holder == nullptr || holder->getObject() != oldObject) return -1;
    holder->replaceObject(newObject);
    // The new object may have another id. Filing it now spares the next look-up by that id a
    // rebuild of the whole index.
    indexById(holder);
    return 0;
}

TRepositObject* TImportFolderCache::findObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !QVASSERT(object->isReusable())) return nullptr;
    TImpCacheHolder* holder = getCacheHolder(*object);
    if (holder == nullptr) return nullptr;
    // A namesake held in place of the object is reported but still returned, so the result need
    // not be the object passed in.
    QVASSERT(holder->getObject() == object);
    return holder->getObject();
}

// The set keeps an object from being queued twice; the vector keeps the order.
void TImportFolderCache::addObjectToDelete(TRepositObject* object) {
    if (!QVASSERT(object != nullptr) || !m_objectsToDeleteSet.insert(object).second) return;
    m_objectsToDelete.push_back(object);
}

// Looks in the deletion queue, the non-reusable list and the holders. A definition also counts as
// listed when its source is, since deleting the definition takes the source along.
int TImportFolderCache::listsObject(const TRepositObject* object) const {
    if (object == nullptr) return 0;
    auto lists = [this](const TRepositObject* o) {
        if (m_objectsToDeleteSet.count(o) != 0 || m_nonReusableAt.count(o) != 0) return true;
        // A namesake in the holder does not count, hence the comparison of pointers below.
        const TImpCacheHolder* holder = o->isReusable() ? getCacheHolder(*o) : nullptr;
        return holder != nullptr && holder->getObject() == o;
    };
    if (lists(object)) return 1;
    const auto* dbd = dynamic_cast<const TRepDBD*>(object);
    return dbd != nullptr && dbd->getSource() != nullptr && lists(dbd->getSource()) ? 1 : 0;
}

// Hands ownership over to the list: it collects what is held, leaves out what something else
// frees, adds the rest and then empties the cache. A second call therefore adds nothing.
void TImportFolderCache::getAllObjectsToDelete(RWTPtrOrderedVector<TRepositObject>& list) {
    std::vector<TRepositObject*> held;
    for (auto& bucket : m_buckets)
        for (auto& holder : bucket)
            if (holder->getObject() != nullptr) held.push_back(holder->getObject());
    for (TRepositObject* object : m_nonReusable)
        if (object != nullptr) held.push_back(object);
    held.insert(held.end(), m_objectsToDelete.begin(), m_objectsToDelete.end());

    if (!held.empty()) QVASSERT(m_target != nullptr);
    // Seeded from the list passed in, which may already hold the objects of other folders; an
    // object found in two folders is then listed once.
    std::unordered_set<const TRepositObject*> listed(list.begin(), list.end());
    // A workflow's own tasks are the workflow's to free, also where this cache lists them. That
    // holds for a workflow of the target cache too, held or set aside: a replace lists the
    // target's own task in place of the one the import built, and the target's workflow keeps it.
    std::unordered_set<const TRepositObject*> ownTasks;
    // The tasks are gathered before any object is judged, because a task may come before its
    // workflow in held.
    for (TRepositObject* object : held)
        if (const auto* workflow = dynamic_cast<const TWorkflow*>(object))
            for (const TRepTask* task : workflow->getTasks())
                if (task != nullptr && task->isReusable() == 0) ownTasks.insert(task);
    if (m_target != nullptr && !m_nonReusable.empty()) {
        // 70 and 71 are the worklet and workflow types, both kept as TWorkflow objects.
        for (const unsigned flowType : {70u, 71u}) {
            RWTValOrderedVector<TRepositObject*> flows(16);
            m_target->getAllObjects(flows, flowType);
            for (TRepositObject* object : flows) {
                const auto* workflow = dynamic_cast<const TWorkflow*>(object);
                if (workflow == nullptr) continue;
                for (const TRepTask* task : workflow->getTasks())
                    if (task != nullptr && task->isReusable() == 0) ownTasks.insert(task);
                // Retired objects still belong to their workflow and are left out like its tasks.
                for (const TRepositObject* retired : workflow->getRetiredObjects())
                    if (retired != nullptr && retired->isReusable() == 0) ownTasks.insert(retired);
            }
        }
    }
    for (TRepositObject* object : held) {
        if (ownTasks.count(object) != 0) continue;
        // A source read from the repository goes with its definition, which this cache keeps.
        if (m_fetchedDbds.count(object) != 0) continue;
        // An object without an id is new to the repository: no target cache holds it.
        TRepositObject* owned =
            m_target != nullptr && object->getObjectId() != 0
                ? m_target->getRepositObject(object->getObjectType(), object->getObjectId(), 0, 0, 1, 0, 0, 0)
                : nullptr;
        // The test compares pointers. An object that merely shares type and id with one in the
        // target cache is a separate copy, and it goes on to be deleted.
        if (owned == object) continue;  // the target cache owns it
        // A workflow refused before its own checks ran may still hold the scheduler that stood in
        // for its SCHEDULER child; clearing its children leaves schedulers to the lists that hold
        // them, and none holds that one.
        if (auto* workflow = dynamic_cast<TWorkflow*>(object)) workflow->dropStandInScheduler();
        TFolderCacheManager::clearChildren(object);
        // A source built by the import goes with its database definition, which deletes it.
        TRepositObject* owner = icmOwnerOf(object);
        // A definition and its source both lead to the definition as owner, and the set keeps it
        // from being listed twice.
        if (listed.insert(owner).second) list.append(owner);
    }
    // The holders die here, so the maps and m_defaultConfigHolder, which point at them, are reset
    // as well. m_fetchedDbds is left alone: its definitions are freed together with the cache
    // itself.
    for (auto& bucket : m_buckets) bucket.clear();
    m_byKey.clear();
    m_byId.clear();
    m_slotOf.clear();
    m_holderCount = 0;
    m_defaultConfigHolder = nullptr;
    m_nonReusable.clear();
    m_nonReusableAt.clear();
    m_nonReusableHoles = 0;
    m_objectsToDelete.clear();
    m_objectsToDelete.shrink_to_fit();
    m_objectsToDelete.reserve(64);
    m_objectsToDeleteSet.clear();
}

// ---- the folder cache interface ----

void TImportFolderCache::getAllObjects(RWTValOrderedVector<TRepositObject*>& objects,
                                       unsigned objectType) const {
    // Lists what the target cache has; objects held here by the import are not added.
    if (QVASSERT(m_target != nullptr)) m_target->getAllObjects(objects, objectType);
}

int TImportFolderCache::takeChangedObjects(std::vector<TChangedObject>& changed) {
    return m_target != nullptr ? m_target->takeChangedObjects(changed) : 0;
}

void TImportFolderCache::keepChangedObject(TRepositObject* object) {
    if (m_target != nullptr) m_target->keepChangedObject(object);
}

TLoaderMapping* TImportFolderCache::getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                               int addToCache, int skipDeleted) {
    // Answers from the target cache even when a mapping with that id is held here;
    // TIntermediateFolderCache overrides this to look at its own objects first.
    return m_target != nullptr ? m_target->getMapping(id, version, extra, cacheOnly, addToCache, skipDeleted)
                               : nullptr;
}

TLoaderMapping* TImportFolderCache::getExpandedMapping(unsigned id, unsigned version, unsigned extra,
                                                       int cacheOnly, int addToCache, int skipDeleted) {
    return m_target != nullptr
               ? m_target->getExpandedMapping(id, version, extra, cacheOnly, addToCache, skipDeleted)
               : nullptr;
}

TRepositObject* TImportFolderCache::getTaskObj(unsigned id) {
    // The 0 is no real type: with tasksOnly set, the type is not looked at.
    return findHeldById(id, 0, true);
}

TRepTask* TImportFolderCache::getTask(unsigned id, unsigned, unsigned, int, int, int, int) {
    if (id == 0) return nullptr;
    // A task held by the import wins over the target's. The unnamed arguments have no effect on
    // either look-up.
    if (auto* task = dynamic_cast<TRepTask*>(getTaskObj(id))) return task;
    return m_target != nullptr ? m_target->getTask(id, 0, 0, 0, 1, 1, 1) : nullptr;
}

TSessionConfig* TImportFolderCache::getSessCfg(unsigned id, unsigned, unsigned, int, int, int) {
    // The 1 keeps the search to this cache, so a configuration known only to the target gives null
    // here. The scheduler, workflow and worklet getters below follow the same rule.
    return id == 0 ? nullptr : dynamic_cast<TSessionConfig*>(getObject(id, kIcmSessionConfig, 1));
}

TRepScheduler* TImportFolderCache::getScheduler(unsigned id, unsigned, unsigned, int, int, int) {
    return id == 0 ? nullptr : dynamic_cast<TRepScheduler*>(getObject(id, kIcmScheduler, 1));
}

TWorkflow* TImportFolderCache::getWorkflow(unsigned id, unsigned, unsigned, int, int, int, int) {
    return id == 0 ? nullptr : dynamic_cast<TWorkflow*>(getObject(id, kIcmWorkflow, 1));
}

TWorkflow* TImportFolderCache::getWorklet(unsigned id, unsigned, unsigned, int, int, int, int) {
    return id == 0 ? nullptr : dynamic_cast<TWorkflow*>(getObject(id, kIcmWorklet, 1));
}

TRepConnection* TImportFolderCache::getConnection(unsigned id, int cacheOnly, int addToCache,
                                                  int skipDeleted) {
    return m_target != nullptr ? m_target->getConnection(id, cacheOnly, addToCache, skipDeleted) : nullptr;
}

TRepServerInfo* TImportFolderCache::getServer(unsigned id, int, int, int) {
    return m_target != nullptr ? m_target->getServer(id, 0, 1, 1) : nullptr;
}

unsigned TImportFolderCache::getTaskId(const QvUString& name, unsigned taskType, int cacheOnly) {
    // The empty extra name is part of the key, so a held object that has an extra name is not
    // found this way. The other look-ups of ids by name that go through getObjectID do the same.
    return getObjectID(name, taskType, QvUString(), cacheOnly);
}

unsigned TImportFolderCache::getSessCfgId(const QvUString& name, int cacheOnly) {
    return getObjectID(name, kIcmSessionConfig, QvUString(), cacheOnly);
}

unsigned TImportFolderCache::getSchedulerId(const QvUString& name, int cacheOnly) {
    return getObjectID(name, kIcmScheduler, QvUString(), cacheOnly);
}

unsigned TImportFolderCache::getWorkflowId(const QvUString& name, int cacheOnly) {
    return getObjectID(name, kIcmWorkflow, QvUString(), cacheOnly);
}

unsigned TImportFolderCache::getWorkletId(const QvUString& name, int cacheOnly) {
    return getObjectID(name, kIcmWorklet, QvUString(), cacheOnly);
}

unsigned TImportFolderCache::getMappingId(const QvUString& name, unsigned folderId, int cacheOnly) {
    return m_target != nullptr ? m_target->getMappingId(name, folderId, cacheOnly) : 0;
}

unsigned TImportFolderCache::getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) {
    return m_target != nullptr ? m_target->getConnectionId(name, connectionType, cacheOnly) : 0;
}

unsigned TImportFolderCache::getServerId(const QvUString& name, int cacheOnly) {
    return m_target != nullptr ? m_target->getServerId(name, cacheOnly) : 0;
}

int TImportFolderCache::addTask(TRepTask* task) {
    return addObject(static_cast<TRepositObject*>(task));
}
int TImportFolderCache::addSessionConfig(TSessionConfig* config) {
    return addObject(static_cast<TRepositObject*>(config));
}
int TImportFolderCache::addScheduler(TRepScheduler* scheduler) {
    return addObject(static_cast<TRepositObject*>(scheduler));
}
int TImportFolderCache::addWorkflow(TWorkflow* workflow) {
    return addObject(static_cast<TRepositObject*>(workflow));
}
int TImportFolderCache::addWorklet(TWorkflow* worklet) {
    return addObject(static_cast<TRepositObject*>(worklet));
}

// Answers with the remembered default configuration, else with the first one found in the buckets,
// else with one made on the spot. 0 means that making one failed.
unsigned TImportFolderCache::getDefaultSessionConfigId() {
    // The one found or made before answers while it is still held and still the default.
    if (m_defaultConfigHolder != nullptr) {
        const auto* config = dynamic_cast<const TSessionConfig*>(m_defaultConfigHolder->getObject());
        if (config != nullptr && config->isDefault()) return config->getObjectId();
    }
    for (const auto& bucket : m_buckets)
        for (const auto& holder : bucket) {
            TRepositObject* object = holder->getObject();
            if (object == nullptr || object->getObjectType() != kIcmSessionConfig) continue;
            auto* config = dynamic_cast<TSessionConfig*>(object);
            if (!QVASSERT(config != nullptr)) continue;
            if (config->isDefault()) {
                // A plain pointer will do: a holder is allocated on its own and does not move when
                // its bucket grows, and the pointer is reset when the buckets are emptied.
                m_defaultConfigHolder = holder.get();
                return config->getObjectId();
            }
        }
    // The unique_ptr owns the new configuration until addObject has taken it, so the two early
    // returns below free it.
    auto config = std::make_unique<TSessionConfig>();
    config->changeReposit(m_repository);
    config->setDefault(1);
    config->setName(u"default_session_config");
    config->setDescription(u"Default session configuration object");
    if (config->assignIds(this) != 0) return 0;
    // The name becomes part of the holder's key, so it must be final before addObject.
    makeSessCfgNameUnique(config.get());
    TSessionConfig* made = config.get();
    if (addObject(static_cast<TRepositObject*>(made)) != 0) return 0;
    config.release();  // the cache holds it now
    made->setAttributes();
    m_defaultConfigHolder = getCacheHolder(*made);
    return made->getObjectId();
}

// Hands out a block of count temporary ids by moving the kind's counter down; firstValue receives
// the lowest of the block. With the counter at -10 and count 3, the counter becomes -13 and the
// block is -13, -12 and -11.
int TImportFolderCache::getNextSequence(const char* sequenceName, unsigned* firstValue, unsigned count) {
    if (!QVASSERT(sequenceName != nullptr) || !QVASSERT(firstValue != nullptr) || !QVASSERT(count != 0))
        return -1;
    const unsigned kind = getSequenceKind(sequenceName);
    if (kind == 0 || kind >= kSequenceCounters) return -1;
    // Temporary ids stay negative: a block that would run past the lowest number is refused.
    const int64_t next = int64_t{m_counters[kind]} - count;
    // The subtraction was done in 64 bits, so it cannot wrap before this test. On refusal the
    // counter keeps its value.
    if (next < std::numeric_limits<int32_t>::min()) return -1;
    m_counters[kind] = static_cast<int32_t>(next);
    *firstValue = static_cast<unsigned>(m_counters[kind]);
    return 0;
}

// Serves the requests one by one by the same counting as getNextSequence. A request of an unknown
// kind, or one that would run past the lowest number, is passed over with its firstId unchanged,
// and the result is still 0.
int TImportFolderCache::getNextSequences(RWTPtrOrderedVector<RMultiNextSeq>& requests) {
    for (RMultiNextSeq* request : requests) {
        if (request == nullptr) continue;
        const unsigned kind = getSequenceKind(request->getSeqName());
        if (kind == 0 || kind >= kSequenceCounters) continue;
        const int64_t next = int64_t{m_counters[kind]} - request->count;
        if (next < std::numeric_limits<int32_t>::min()) continue;
        m_counters[kind] = static_cast<int32_t>(next);
        request->firstId = static_cast<unsigned>(m_counters[kind]);
    }
    return 0;
}

int TImportFolderCache::synchronize(const TUpdateObjectContext* context) {
    return QVASSERT(m_target != nullptr) ? m_target->synchronize(context) : 0;
}

TWorkflow* TImportFolderCache::getLockableObject(TWorkflow* workflow,
                                                 RWTValOrderedVector<TWorkflow*>& worklets) {
    return QVASSERT(m_target != nullptr) ? m_target->getLockableObject(workflow, worklets) : nullptr;
}

// Updates the caller's list in place for the sources held here; records of other tables stay as
// they are. Evicted sources have no object in their holder and are passed by.
int TImportFolderCache::getAllPriSourceKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned, int) {
    for (const auto& bucket : m_buckets)
        for (const auto& holder : bucket) {
            TRepositObject* object = holder->getObject();
            if (object == nullptr || object->getObjectType() != kIcmSource) continue;
            const auto* source = dynamic_cast<const TRepSource*>(object);
            if (!QVASSERT(source != nullptr)) continue;
            const uint32_t tableId = source->getObjectId();
            if (source->isDeleted()) {
                icmDropKeys(keys, tableId);
                continue;
            }
            const TRepDBD* dbd = source->getDBD();
            // A source ITEMS in a definition Sales gives Sales:ITEMS; without a definition it is
            // :ITEMS.
            const QvUString qualifiedName =
                (dbd != nullptr ? dbd->getName() : QvUString()) + u":" + source->getName();
            const uint32_t dbType = dbd != nullptr ? source->getDbType() : 0;
            if (TPriKeys* record = TPriKeys::findIn(keys, tableId)) {
                // Comparing the qualified name catches a renamed definition as well as a renamed
                // source. The database type below is written in either case.
                if (!(record->getQualifiedName() == qualifiedName)) {
                    record->setName(source->getName());
                    record->setQualifiedName(qualifiedName);
                }
                record->setDbType(dbType);
            }
            // Deleted fields are in the list too, so that icmRefreshKeys can take out the entries
            // they left.
            std::vector<TTableField*> fields;
            icmSourceFieldsDepthFirst(source, fields);
            icmRefreshKeys(keys, tableId, source->getName(), qualifiedName, dbType, fields,
                           [](const TTableField* f) {
                               const auto* field = dynamic_cast<const TSourceField*>(f);
                               return QVASSERT(field != nullptr) ? std::optional<uint32_t>(field->m_keyType)
                                                                 : std::nullopt;
                           });
        }
    return 0;
}

int TImportFolderCache::getAllPriTargetKeys(RWTPtrSortedVector<TPriKeys>& keys, unsigned, int) {
    for (const auto& bucket : m_buckets)
        for (const auto& holder : bucket) {
            TRepositObject* object = holder->getObject();
            if (object == nullptr || object->getObjectType() != kIcmTarget) continue;
            const auto* target = dynamic_cast<const TRepTarget*>(object);
            if (!QVASSERT(target != nullptr)) continue;
            const uint32_t tableId = target->getObjectId();
            // A deleted target loses its whole record, so its fields need not be looked at.
            if (target->isDeleted()) {
                icmDropKeys(keys, tableId);
                continue;
            }
            // A target's name is all that qualifies it, and its record keeps the type it came with.
            if (TPriKeys* record = TPriKeys::findIn(keys, tableId);
                record != nullptr && !(record->getQualifiedName() == target->getName())) {
                record->setName(target->getName());
                record->setQualifiedName(target->getName());
            }
            RWTValOrderedVector<TTableField*> list;
            // A source's, target's or transformation's field list answers no failure (the base's is a misuse
            // report).
            (void)target->getAllFields(list, 1);
            const std::vector<TTableField*> fields(list.begin(), list.end());
            // The 0 is the database type for a record made here; a record already in the list is
            // not touched by it.
            icmRefreshKeys(keys, tableId, target->getName(), target->getName(), 0, fields,
                           [](const TTableField* f) {
                               const auto* field = dynamic_cast<const TTargetField*>(f);
                               return QVASSERT(field != nullptr) ? std::optional<uint32_t>(field->m_keyFlags)
                                                                 : std::nullopt;
                           });
        }
    return 0;
}

void TImportFolderCache::setCreateInfo(TRepositObject* object) {
    // Creation information is the target cache's to set; reaching this is a caller's mistake.
    QVASSERT(object != nullptr);
    qvassert(__FILE__, __LINE__);
}

int TImportFolderCache::saveToRepository(zostream* log) {
    return QVASSERT(m_target != nullptr) ? m_target->saveModifiedData(log, 0) : -1;
}

// ---- reaching the target cache and the repository ----

unsigned TImportFolderCache::getObjectIdFromTargetCache(const QvUString& name, unsigned objectType,
                                                        const QvUString& extraName) {
    if (!QVASSERT(objectType != 0) || !QVASSERT(m_target != nullptr)) return 0;
    // The target cache's own dispatch by type reaches the typed look-ups a copy operation would
    // call, without making one for every name asked.
    return m_target->getObjectId(name, objectType, 0, &extraName);
}

TRepositObject* TImportFolderCache::getObjectFromTargetCache(unsigned id, unsigned objectType) {
    if (!QVASSERT(objectType != 0) || !QVASSERT(m_target != nullptr)) return nullptr;
    // A temporary TCopyObjects does the dispatch by type; it has to be told the target cache
    // before it is asked for the object.
    TCopyObjects copy;
    copy.setTargetCopyCacheMgr(m_target);
    return copy.getObjectFromTargetCache(id, objectType, 0, 0, 1, 1, 1, QvUString());
}

// 0 stands for a name not found, for a failed query and for a type without a look-up, so a caller
// cannot tell these apart.
unsigned TImportFolderCache::findObjectIdFromRepository(const QvUString& name, unsigned objectType,
                                                        const QvUString& extraName) {
    if (!QVASSERT(m_repository != nullptr)) return 0;
    // The look-ups below take no folder argument; they depend on the repository's current folder,
    // which is this one until the function returns.
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    unsigned id = 0;
    unsigned spare = 0;
    unsigned spare2 = 0;
    QvUString text;
    // Starts as a failure, so the branch for an unknown type ends in 0.
    int status = -1;
    switch (objectType) {
        case kIcmSource:
        case kIcmAllSources:
            status = m_repository->findSourceId(name, extraName, id, spare, spare2, text, 0, 0, 1);
            // A source outside any database definition is not one the import can use.
            if (status == 0 && id != 0 && m_repository->getSourceDBDId(id) == 0) id = 0;
            break;
        case kIcmTarget:
        case kIcmAllTargets:
            status = m_repository->findTargetId(name, id, spare, spare2, text, 0, 0, 1);
            break;
        case kIcmMapping:
            status = m_repository->findMappingId(name, id, spare, spare2, text, 0, 0, 1);
            break;
        case kIcmMapplet:
            status = m_repository->findMappletId(name, id, spare, spare2, text, 0, 0, 1);
            break;
        case kIcmSessionConfig:
            status = m_repository->findSessionConfigId(name, id, spare, spare2, text, 0, 1);
            break;
        case kIcmScheduler:
            status = m_repository->findSchedulerId(name, id, spare, spare2, text, 0, 1);
            break;
        default:
            if (TCacheManager::isWidgetType(objectType))
                status = m_repository->findWidgetId(name, objectType, id, spare, spare2, text, 0, 0, 1);
            else if (TCacheManager::isTaskType(objectType))
                status = m_repository->findTaskId(name, objectType, id, spare, spare2, text, 0, 1);
            else
                qvassert(__FILE__, __LINE__);
            break;
    }
    return status == 0 ? id : 0;
}

// Fetches one object by type and id. Several repository calls fill a pointer of the exact class,
// so a typed local receives the result and is then stored as the base pointer. The object is not
// filed in a holder here; getObject does that when it refills one.
TRepositObject* TImportFolderCache::fetchFromRepository(unsigned id, unsigned objectType) {
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    TIcmFetchScope scope(m_repository, this, m_folderId);
    TRepositObject* fetched = nullptr;
    int status = -1;
    if (objectType == kIcmSource) {
        // A source is read through its definition, so its id is first turned into the
        // definition's. 0 means it has none and cannot be fetched.
        const unsigned dbdId = m_repository->getSourceDBDId(id);
        if (dbdId == 0) return nullptr;
        TRepDBD* dbd = nullptr;
        status = m_repository->fetchDBD(dbdId, 0, 0, dbd, 1, 0);
        // Taken over before the status is looked at, so a definition handed back by a failed fetch
        // is freed as well.
        std::unique_ptr<TRepDBD> owned(dbd);
        if (status != 0 || owned == nullptr || owned->getSource() == nullptr) return nullptr;
        TRepSource* source = owned->getSource();
        source->changeReposit(m_repository);
        // The source cannot leave its definition: the cache keeps the definition for it.
        m_fetchedDbds.emplace(source, std::move(owned));
        return source;
    }
    if (objectType == kIcmDbd) {
        TRepDBD* dbd = nullptr;
        status = m_repository->fetchDBD(id, 0, 0, dbd, 1, 0);
        fetched = dbd;
    } else if (objectType == kIcmTarget) {
        TRepTarget* target = nullptr;
        status = m_repository->fetchTarget(id, 0, 0, target, 1, 0);
        fetched = target;
    } else if (objectType == kIcmWidget || TCacheManager::isWidgetType(objectType)) {
        TRepTable* widget = nullptr;
        status = m_repository->fetchWidget(id, 0, 0, widget, 1, 0, 0);
        fetched = widget;
    } else if (objectType == kIcmMapplet) {
        TMappletWidget* mapplet = nullptr;
        status = m_repository->fetchMappletFromWidgetId(id, 0, 0, mapplet, 1, nullptr, 0);
        fetched = mapplet;
    } else if (objectType == kIcmMapping) {
        TLoaderMapping* mapping = nullptr;
        status = m_repository->fetchMapping(id, 0, 0, mapping, 1, nullptr, 0, 0);
        fetched = mapping;
    } else if (objectType == kIcmAllTasks || objectType == kIcmWorklet || objectType == kIcmWorkflow ||
               TCacheManager::isTaskType(objectType)) {
        status = m_repository->fetchTask(m_folderId, id, 0, 0, fetched, kIcmFetchMode);
    } else if (objectType == kIcmSessionConfig) {
        status =
            m_repository->fetchSessionConfig(m_folderId, id, kIcmSessionConfig, 0, 0, fetched, kIcmFetchMode);
    } else if (objectType == kIcmScheduler) {
        status = m_repository->fetchScheduler(m_folderId, id, 0, 0, fetched, kIcmFetchMode);
    } else if (objectType == kIcmConnection || TCacheManager::isConnectionType(objectType)) {
        TRepConnection* connection = nullptr;
        status = m_repository->fetchConnection(id, connection);
        fetched = connection;
    } else if (objectType == kIcmServer) {
        TRepServerInfo* server = nullptr;
        status = m_repository->FetchRepServerInfo(id, server);
        fetched = server;
    } else {
        qvassert(__FILE__, __LINE__);
        return nullptr;
    }
    // fetched was set before this test, so that an object left behind by a failed call is deleted;
    // deleting null does nothing.
    if (status != 0) {
        delete fetched;
        return nullptr;
    }
    // A status of 0 without an object is passed on as null.
    if (fetched != nullptr) fetched->changeReposit(m_repository);
    return fetched;
}

// ---- TImportRepositCache ----

TImportRepositCache::TImportRepositCache()
    : m_folderCaches(std::make_unique<RWTValOrderedVector<TImportFolderCache*>>(3)) {}

// The folder caches go first, then the managers and the eviction handler, and the collected
// objects last. One list serves all folders, so an object that two of them hold is deleted once.
TImportRepositCache::~TImportRepositCache() {
    // Every folder's objects are collected before any folder cache goes: a folder's objects may
    // refer to another's.
    RWTPtrOrderedVector<TRepositObject> doomed;
    if (m_folderCaches) {
        for (TImportFolderCache* cache : *m_folderCaches)
            if (cache != nullptr) cache->getAllObjectsToDelete(doomed);
        for (TImportFolderCache* cache : *m_folderCaches) delete cache;
        m_folderCaches.reset();
    }
    // After takeShared these two belong to another cache, which frees them.
    if (!m_shared) {
        delete m_gdrCache;
        delete m_targetManager;
    }
    delete m_dynCache;
    for (TRepositObject* object : doomed) delete object;
}

// Frees what this cache owned and borrows the manager and m_gdrCache of the other. From then on
// m_shared keeps the destructor from deleting them, so their owner must outlive this cache's use
// of them.
void TImportRepositCache::takeShared(const TImportRepositCache& other) {
    if (!m_shared) {
        delete m_gdrCache;
        delete m_targetManager;
    }
    m_targetManager = other.m_targetManager;
    m_gdrCache = other.m_gdrCache;
    m_shared = true;
}

TImportFolderCache* TImportRepositCache::getFolderCache(const QvUString& folderName) {
    if (!m_folderCaches) return nullptr;
    for (TImportFolderCache* cache : *m_folderCaches)
        if (cache != nullptr && cache->getFolderName().equalsIgnoreCase(folderName)) return cache;
    return nullptr;
}

// Does not look for an existing folder cache of that name, so callers check with getFolderCache
// first, as setTargetCacheMgr does. Without a targetCache the manager's cache for the folder is
// used.
TImportFolderCache* TImportRepositCache::createFolderCache(const QvUString& folderName, unsigned folderId,
                                                           TCacheManager* targetCache) {
    if (!QVASSERT(!folderName.isEmpty()) || !QVASSERT(folderId != 0) || !QVASSERT(m_folderCaches != nullptr))
        return nullptr;
    if (targetCache == nullptr) {
        if (!QVASSERT(m_targetManager != nullptr)) return nullptr;
        targetCache = m_targetManager->getFolderCache(folderId, 1, nullptr);
    }
    auto* cache = new TImportFolderCache(folderName, folderId);
    cache->setTargetCacheMgr(targetCache);
    cache->setRepository(targetCache != nullptr ? targetCache->getRepository() : nullptr);
    // The handler pointer is copied now, so enableDynCaching has to run before the folder cache is
    // made if its evicted objects are to be reloaded.
    cache->setDynCacheHandler(m_dynCache);
    m_folderCaches->append(cache);
    return cache;
}

void TImportRepositCache::setTargetCacheMgr(const QvUString& folderName, unsigned folderId,
                                            TCacheManager* targetCache) {
    if (!QVASSERT(m_folderCaches != nullptr) || !QVASSERT(folderId != 0)) return;
    TImportFolderCache* cache = getFolderCache(folderName);
    if (cache == nullptr) cache = createFolderCache(folderName, folderId, targetCache);
    if (QVASSERT(cache != nullptr)) cache->setTargetCacheMgr(targetCache);
}

TRepositoryBase* TImportRepositCache::getRepository() const {
    return QVASSERT(m_targetManager != nullptr) ? m_targetManager->getRepository() : nullptr;
}

void TImportRepositCache::setRepository(TRepositoryBase* repository) {
    // A shared manager is the import cache's: replacing it here would free it under that cache.
    if (!QVASSERT(repository != nullptr) || !QVASSERT(!m_shared)) return;
    delete m_targetManager;
    m_targetManager = new TRepositCacheManagerImpl(repository);
}

// Made on first use. It is given a repository only when this cache's own repository has a global
// one; otherwise it comes back without.
TImportRepositCache* TImportRepositCache::getGDRCache() {
    if (m_gdrCache != nullptr) return m_gdrCache;
    m_gdrCache = new TImportRepositCache();
    TRepositoryBase* repository = m_targetManager != nullptr ? m_targetManager->getRepository() : nullptr;
    if (repository != nullptr && repository->getGlobalRepository() != nullptr)
        m_gdrCache->setRepository(repository->getGlobalRepository());
    return m_gdrCache;
}

// Accepted only while none is set, and one made by getGDRCache counts too, so this has to come
// before the first use of that method.
void TImportRepositCache::setGDRCache(TImportRepositCache* cache) {
    if (!QVASSERT(m_gdrCache == nullptr)) return;
    m_gdrCache = cache;
}

void TImportRepositCache::enableDynCaching() {
    // A second call keeps the handler and the entries registered with it.
    if (m_dynCache == nullptr) m_dynCache = new TDynCacheHandler();
}

// Evicts one object at a time and measures again, until memory use is at or below percent. The
// result is -1 when the candidates run out before that.
int TImportRepositCache::shrink(int percent) {
    if (!QVASSERT(m_dynCache != nullptr)) return -1;
    while (QvGetSystemMemoryUsagePercent() > percent) {
        const int result = m_dynCache->evictOne();
        if (result != 0) return result;
    }
    return 0;
}

// Saves the folder's changes first and then decides about memory. A lookup with a further
// reference is registered for eviction and keeps its object for now; one without is released at
// once, together with the lookups that unlinkDependencies lists. A failed save releases nothing.
int TImportRepositCache::saveToRepository(TLookupObject* lookup, zostream* log) {
    if (!QVASSERT(lookup != nullptr) || !QVASSERT(lookup->getFolder() != nullptr)) return -1;
    TImportFolderCache* cache = lookup->getFolder()->getFolderCache();
    if (!QVASSERT(cache != nullptr)) return -1;
    if (cache->saveToRepository(log) != 0) return -1;
    if (lookup->getNearestRefLocation() != 0) {
        if (QVASSERT(m_dynCache != nullptr)) m_dynCache->registerObject(lookup);
        return 0;
    }
    RWTPtrOrderedVector<TLookupObject> released;
    // The list starts with the lookup itself, so the loop below releases it in the same way as the
    // others.
    released.append(lookup);
    lookup->unlinkDependencies(released);
    for (TLookupObject* entry : released) {
        if (!QVASSERT(entry != nullptr) || !QVASSERT(entry->getFolder() != nullptr)) continue;
        // Unregistered before the object goes, so that the handler keeps no entry it could try to
        // evict or reload.
        if (QVASSERT(m_dynCache != nullptr)) m_dynCache->unregisterObject(entry);
        // The cache is taken from the entry's own folder, which need not be the folder that was
        // saved.
        TImportFolderCache* own = entry->getFolder()->getFolderCache();
        // Refused only for an object the cache does not hold: there is nothing of it to release.
        if (QVASSERT(own != nullptr) && entry->getObject() != nullptr)
            (void)own->removeObject(entry->getObject());
    }
    return 0;
}

// ---- the intermediate caches ----

TImportFolderCache* TIntermediateRepositCache::createFolderCache(const QvUString& folderName,
                                                                 unsigned folderId,
                                                                 TCacheManager* targetCache) {
    // Follows the steps of the base class but makes the intermediate kind of folder cache, and
    // hands it no eviction handler.
    if (!QVASSERT(!folderName.isEmpty()) || !QVASSERT(folderId != 0)) return nullptr;
    if (targetCache == nullptr) {
        if (!QVASSERT(getTargetRepositCacheMgr() != nullptr)) return nullptr;
        targetCache = getTargetRepositCacheMgr()->getFolderCache(folderId, 1, nullptr);
    }
    auto* cache = new TIntermediateFolderCache(folderName, folderId);
    cache->setTargetCacheMgr(targetCache);
    cache->setRepository(targetCache != nullptr ? targetCache->getRepository() : nullptr);
    appendFolderCache(cache);
    return cache;
}

TLoaderMapping* TIntermediateFolderCache::getMapping(unsigned id, unsigned, unsigned, int cacheOnly, int,
                                                     int) {
    // Looks among the objects held here first and goes on to the target cache or the repository
    // unless cacheOnly is set. The cast gives null for an object of another class.
    return dynamic_cast<TLoaderMapping*>(getObject(id, kIcmMapping, cacheOnly));
}

TLoaderMapping* TIntermediateFolderCache::getExpandedMapping(unsigned id, unsigned version, unsigned extra,
                                                             int cacheOnly, int addToCache, int skipDeleted) {
    // The 1 keeps this first look to mappings already held, which expand themselves; a miss goes
    // to the target cache through the base class.
    if (TLoaderMapping* held = getMapping(id, version, extra, 1, addToCache, skipDeleted))
        return held->getExpandedMapping(1);
    return TImportFolderCache::getExpandedMapping(id, version, extra, cacheOnly, addToCache, skipDeleted);
}
