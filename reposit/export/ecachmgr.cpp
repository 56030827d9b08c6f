/*
 * Holds the repository objects an export reads, so that later requests find them by key and one
 * holder deletes each. The manager keeps global objects, connections and servers itself and sends
 * other requests to one cache per folder, which asks the client's cache, then its own tables, then
 * the repository. Composite objects have their parts entered as objects of their own. Release
 * therefore first cuts composites loose from their parts, then lets the holders delete what they
 * hold, and deletes the collected source definitions last.
 */
#include "reposit/export/ecachmgr.h"

#include <algorithm>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tdepgrph.h"
#include "reposit/primitives/tdepobj.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/requestmsgs.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesinst.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/tsrctarg.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/taskinst.h"
#include "reposit/workflows/treptask.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

namespace {

// Single bits of the flags argument, so that a caller can combine them: a shortcut wanted in its
// visible state is 4 + 8 = 12.
constexpr unsigned kFlagExpanded = 1;
constexpr unsigned kFlagDeep = 2;
constexpr unsigned kFlagShortcut = 4;
constexpr unsigned kFlagVisible = 8;
constexpr unsigned kDbdBuckets = 23;
constexpr unsigned kGdrBuckets = 23;
// A bit of a component's override scope; it has the value of kFlagShortcut but is not tested
// against the same word.
constexpr unsigned kInstanceOverride = 4;

// The kinds whose parts are entered in the caches as objects of their own. A kind added here needs
// a branch in addDependentObjects, clearChildren and removeAndDeleteDepedentObjects as well: the
// first would otherwise treat it as a workflow, and the second would meet its assertion.
int ecachmgrIsComposite(unsigned kind) {
    return kind == 21 || kind == 44 || kind == 68 || kind == 70 || kind == 71 ? 1 : 0;
}

int ecachmgrIsConnection(unsigned type) {
    return type >= 73 && type <= 77 ? 1 : 0;
}

// The kind a composite is handled as: its shortcut's type when it is held through one.
unsigned ecachmgrKind(const TRepositObject* object) {
    if (TRepShortCut* shortcut = object->getShortcutObject())
        return static_cast<unsigned>(shortcut->getShortCutType());
    return object->getObjectType();
}

// The answer decides which container holds a mapping: 1 means the list of expanded mappings, 0 the
// entry table. Insertion and removal both ask here, so that an object is taken from the place it
// was put in. Null and objects of another type give 0.
[[nodiscard]] int ecachmgrIsExpanded(TRepositObject* object) {
    if (object == nullptr || object->getObjectType() != 21) return 0;
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    if (!QVASSERT(mapping != nullptr)) return 0;
    return mapping->isExpanded() ? 1 : 0;
}

// Type 22 is asked as a definition and everything else as a table; an object that is neither
// answers 0. addObject uses a 1 to hold the object without entering it under its key.
int ecachmgrPartOfShortcut(TRepositObject* object) {
    if (object->getObjectType() == 22) {
        auto* dbd = dynamic_cast<TRepDBD*>(object);
        return dbd != nullptr && dbd->isPartOfShortCut() ? 1 : 0;
    }
    auto* table = dynamic_cast<TRepTable*>(object);
    return table != nullptr && table->isPartOfShortCut() ? 1 : 0;
}

// Cuts the two links between a mapping and its expanded copy, so that either can go alone.
void ecachmgrUnlink(TLoaderMapping* plain, TLoaderMapping* expanded) {
    plain->setExpandedMapping(nullptr);
    expanded->setUnexpandedMapping(nullptr);
}

}  // namespace

// ---- keys ----

THashObject::THashObject(unsigned folderId, unsigned objectType, unsigned objectId, unsigned versionNumber)
    : m_folderId(folderId),
      m_objectId(objectId),
      m_objectType(foldType(objectType)),
      m_versionNumber(versionNumber) {}

// Builds a key from a live object. One reached through a shortcut takes the folder, version and
// type of the shortcut but keeps its own id, so it does not share a key with the original in its
// home folder. With owns 0 the result is a mere probe; otherwise its destructor deletes the
// object. A null object leaves the members at their defaults.
THashObject::THashObject(TRepositObject* object, int owns) {
    if (object == nullptr) return;
    m_objectId = object->getObjectId();
    if (TRepShortCut* shortcut = object->getShortcutObject()) {
        m_folderId = shortcut->getSubjectId(1);
        m_objectType = foldType(static_cast<unsigned>(shortcut->getShortCutType()));
        m_versionNumber = shortcut->getVersionNumber(1);
    } else {
        m_folderId = object->getSubjectId(1);
        m_objectType = foldType(object->getObjectType());
        m_versionNumber = object->getVersionNumber(1);
    }
    m_object = object;
    m_owns = owns ? 1 : 0;
}

THashObject::~THashObject() {
    if (m_object != nullptr && m_owns) delete m_object;
    m_object = nullptr;
}

// Hands the object out and gives up ownership, so that the entry can be deleted without the
// object. The release code does this first because disposeObject, not the entry, has to decide how
// an object is deleted.
TRepositObject* THashObject::takeObject() {
    TRepositObject* object = m_object;
    m_object = nullptr;
    m_owns = 0;
    return object;
}

// The comparison is not symmetric: version 0 in the probe accepts any stored version, while a
// stored 0 is matched only by a probe of 0. A stored version 3 equals probes with 3 and 0, but not
// one with 2.
int THashObject::operator==(const THashObject& probe) const {
    if (m_folderId != probe.m_folderId || m_objectId != probe.m_objectId ||
        m_objectType != probe.m_objectType)
        return 0;
    return m_versionNumber == probe.m_versionNumber || probe.m_versionNumber == 0 ? 1 : 0;
}

// Maps related types to one key type, so that an object is found whichever of them the caller
// names: 68 becomes 82, 75 becomes 83, 24 becomes 2 and 25 becomes 1. Type 44 is kept out of the
// widget group and needs a key of its own. Keys and probes both pass through here; comparing an
// unfolded type with a stored key would miss.
unsigned THashObject::foldType(unsigned objectType) {
    if ((TDepConfig::isWidget(objectType) || objectType == 23) && objectType != 44) return 23;
    if (TDepConfig::isTask(objectType) || objectType == 68) return 82;
    if (ecachmgrIsConnection(objectType)) return 83;
    if (objectType == 24) return 2;
    if (objectType == 25) return 1;
    return objectType;
}

// Spreads the bits of a key sum with shifts and additions that rely on unsigned wraparound. The
// argument has to stay unsigned and 32 bits wide: a wider type would keep the carries and give
// other values.
uint32_t THashObject::mix(uint32_t k) {
    k += ~(k << 15);
    k ^= (k >> 10);
    k += (k << 3);
    k ^= (k >> 6);
    k += ~(k << 11);
    k ^= (k >> 16);
    return k;
}

// The low seven bits of the type sit above 25 bits of the id: type 21 with id 5 gives 704643072 +
// 5 before mixing. Folder and version are left out, so all versions of one object share a bucket.
uint32_t THashObject::tableHash(const THashObject& key) {
    return mix((static_cast<uint32_t>(key.m_objectType) << 25) + (key.m_objectId & 0x01FFFFFFu));
}

// The global table holds objects of many folders, so the folder takes part here. Its low five bits
// start at bit 27, seven bits of the type at bit 20, and 20 bits of the id fill the rest. Folder
// 1, type 21 and id 5 give 134217728 + 22020096 + 5 = 156237829 before mixing.
uint32_t THashObject::gdrHash(const THashObject& key) {
    const uint32_t folder = static_cast<uint32_t>(key.m_folderId) << 27;
    const uint32_t type = (static_cast<uint32_t>(key.m_objectType) << 25) >> 5;
    return mix(folder + type + (key.m_objectId & 0x000FFFFFu));
}

// ---- the entry table ----

THashObjectTable::THashObjectTable(unsigned buckets, HashFn hash, size_t expected)
    : m_buckets(buckets == 0 ? 1 : buckets), m_hash(hash) {
    // Only the index by key is sized in advance. The number of buckets stays as constructed, which
    // costs lookups nothing because find goes through the index and does not scan a bucket.
    if (expected != 0) m_byKey.reserve(expected);
}

THashObjectTable::~THashObjectTable() {
    // Emptied slots hold null, which delete ignores. An entry still here deletes the object it
    // owns, so a holder that must dispose of its objects differently has to empty the table with
    // takeAll first.
    for (Bucket& bucket : m_buckets)
        for (THashObject* entry : bucket.slots) delete entry;
}

// The flat index takes its slot from the high bits: the last multiply leaves them well mixed.
uint64_t THashObjectTable::KeyHash::operator()(const Key& key) const {
    // Folder and type are packed into one 64-bit word, so that neither can overwrite the other:
    // folder 2 with type 21 starts as 0x200000015. The version is not hashed, because a record of
    // the index gathers all versions of an object.
    uint64_t h = (uint64_t{key.folderId} << 32 | key.objectType) * 0x9E3779B97F4A7C15ull;
    h ^= key.objectId + (h >> 29);
    return h * 0x9E3779B97F4A7C15ull;
}

// Looks up the record for folder, type and id, then takes the first version that satisfies the
// probe. With versions 3 and 5 inserted in that order, a probe for 5 finds the second, while a
// probe for 0 finds 3: the oldest insertion, not the highest version.
THashObject* THashObjectTable::find(const THashObject& probe) const {
    const Versions* found = m_byKey.find(keyOf(probe));
    if (found == nullptr) return nullptr;
    // The first equal one in insertion order is the first equal one of its bucket.
    const Versions& versions = *found;
    if (versions.first.matches(probe)) return versions.first.entry;
    for (const Placed& placed : versions.more)
        if (placed.matches(probe)) return placed.entry;
    return nullptr;
}

// Takes ownership of the entry without looking for an equal one; a caller that wants no duplicates
// calls find first. The entry is recorded in its bucket, which fixes the order of walking, and in
// the index, which makes it findable.
void THashObjectTable::insert(THashObject* entry) {
    Bucket& bucket = m_buckets[bucketOf(*entry)];
    // The size is read before push_back, so it is the slot number the entry is about to receive.
    // remove relies on it to reach the slot without a search.
    const Placed placed{entry, bucket.slots.size(), entry->getVersionNumber()};
    bucket.slots.push_back(entry);
    auto [versions, added] = m_byKey.tryEmplace(keyOf(*entry), Versions{placed, {}});
    // tryEmplace leaves an existing record as it is, so a further version goes behind the earlier
    // ones and insertion order is kept.
    if (!added) versions->more.push_back(placed);
    ++m_entries;
}

// Takes out the entry that find would return for the same probe and gives it to the caller, who
// must delete it. With no match the answer is null and the table is unchanged.
THashObject* THashObjectTable::remove(const THashObject& probe) {
    const Key key = keyOf(probe);
    Versions* held = m_byKey.find(key);
    if (held == nullptr) return nullptr;
    Versions& versions = *held;
    Placed found{nullptr, 0, 0};
    if (versions.first.matches(probe)) {
        // Copied by value, because the record that versions refers to may be erased next and the
        // bucket still needs the slot number.
        found = versions.first;
        if (versions.more.empty()) {
            m_byKey.erase(key);
        } else {
            // The oldest remaining version moves up: with 3, 5 and 7 held, removing 3 makes 5 the
            // first and leaves 7 behind it. A probe for version 0 then finds 5.
            versions.first = versions.more.front();
            versions.more.erase(versions.more.begin());
        }
    } else {
        for (auto p = versions.more.begin(); p != versions.more.end(); ++p) {
            if (!p->matches(probe)) continue;
            found = *p;
            versions.more.erase(p);
            break;
        }
        if (found.entry == nullptr) return nullptr;
    }
    Bucket& bucket = m_buckets[bucketOf(*found.entry)];
    // The slot is set to null instead of being erased. Erasing would shift the later entries and
    // make their slot numbers in the index wrong.
    bucket.slots[found.slot] = nullptr;
    ++bucket.empty;
    --m_entries;
    // Compacting when half the slots are empty keeps a removal constant on average.
    if (bucket.empty > 16 && 2 * bucket.empty > bucket.slots.size()) compact(bucket);
    return found.entry;
}

// Closes the gaps of one bucket, keeps the order of its entries and corrects their slot numbers in
// the index. With 40 slots it runs at the 21st empty one, since 2 * 21 > 40; a bucket of 20 slots
// waits for the 17th.
void THashObjectTable::compact(Bucket& bucket) {
    size_t kept = 0;
    for (THashObject* entry : bucket.slots) {
        if (entry == nullptr) continue;
        // insert and remove keep bucket and index in step, so each entry met here has a record.
        // Neither this lookup nor the search below checks for a miss, and a change that breaks the
        // pairing would run past the end of the versions.
        Versions& versions = *m_byKey.find(keyOf(*entry));
        Placed* placed = &versions.first;
        for (size_t i = 0; placed->entry != entry; ++i) placed = &versions.more[i];
        placed->slot = kept;
        // kept does not run ahead of the slot being read, so writing in place only overwrites
        // slots already visited.
        bucket.slots[kept++] = entry;
    }
    bucket.slots.resize(kept);
    bucket.empty = 0;
}

// Empties the table and hands all entries to the caller, who must delete them. They come bucket by
// bucket in slot order. The table is already empty when the caller starts to delete.
std::vector<THashObject*> THashObjectTable::takeAll() {
    std::vector<THashObject*> all;
    all.reserve(m_entries);
    for (Bucket& bucket : m_buckets) {
        for (THashObject* entry : bucket.slots)
            if (entry != nullptr) all.push_back(entry);
        bucket.slots.clear();
        bucket.empty = 0;
    }
    m_byKey.clear();
    m_entries = 0;
    return all;
}

// ---- export cache: construction ----

TExportCache::TExportCache(unsigned folderId, TExpCacheManager* cacheManager, TDepGraph* graph)
    : m_folderId(folderId), m_cacheManager(cacheManager), m_graph(graph) {
    // Under a manager, released definitions are collected in the manager's set, since objects of
    // several folders can lead to the same one. A cache on its own collects them in m_ownDbds and
    // deletes them itself. The destructor compares this pointer with &m_ownDbds to tell the two
    // cases apart.
    m_sink = cacheManager != nullptr ? &cacheManager->dbdSink() : &m_ownDbds;
    QVASSERT(graph != nullptr);
    // The graph knows how many objects of this folder the export may ask for. Without a graph the
    // count is 0 and the table gets the smallest size.
    const unsigned objects = graph != nullptr ? graph->getNumberOfObjectsInFolder(folderId, 1) : 0;
    m_hashSize = getHashSize(objects);
    m_objectTable = std::make_unique<THashObjectTable>(m_hashSize, &THashObject::tableHash, objects);
    m_expandedMappings = std::make_unique<RWTValOrderedVector<TLoaderMapping*>>(10);
    m_dbdTable.resize(kDbdBuckets);
}

// Raises the bucket count in steps with the expected number of objects: 255 gives 65, 256 gives
// 129 and 4096 gives 1025. The result also sets the threshold in deleteObjectsInCache.
unsigned TExportCache::getHashSize(unsigned n) {
    if (n < 256) return 65;
    if (n < 1024) return 129;
    if (n < 4096) return 257;
    return 1025;
}

TRepositoryBase* TExportCache::getRepository() const {
    return m_cacheManager != nullptr ? m_cacheManager->getRepository() : nullptr;
}

TRepositCacheManager* TExportCache::getRepositCacheManager() {
    return m_cacheManager;
}

// Two caches are equal when they serve the same folder of the same repository. Repositories are
// compared by id, so two connections to one repository count as equal. If either cache has no
// repository the answer is 0.
int TExportCache::operator==(const TCacheManager& other) {
    TRepositoryBase* mine = getRepository();
    TRepositoryBase* theirs = other.getRepository();
    if (!QVASSERT(mine != nullptr && theirs != nullptr)) return 0;
    return other.getSubjectId() == m_folderId && mine->getRepositID() == theirs->getRepositID() ? 1 : 0;
}

TExpDbdSink& TExportCache::dbdSink() {
    return *m_sink;
}

// Lists what the entry table holds, filtered by the object's own type. 0 lets everything through,
// 82 also takes simple tasks, and 23 also takes widgets other than 44. Expanded mappings, objects
// that are only held and objects waiting for deletion are not in that table and so are not listed.
void TExportCache::getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const {
    objects.clear();
    if (!QVASSERT(m_objectTable != nullptr)) return;
    m_objectTable->forEach([&](THashObject* entry) {
        if (!QVASSERT(entry != nullptr && entry->getObject() != nullptr)) return;
        const unsigned t = entry->getObject()->getObjectType();
        if (objectType == 0 || objectType == t || (objectType == 82 && TRepObjectType::isSimpleTask(t)) ||
            (objectType == 23 && TRepObjectType::isWidget(t) && t != 44))
            objects.append(entry->getObject());
    });
}

// ---- export cache: lookups ----

TRepositObject* TExportCache::getObjectInCache(const THashObject& key, unsigned flags) {
    // The order of preference is the client's object, or a client shortcut saved later, and then
    // what the export holds itself. A caller can therefore receive an object that the client's
    // cache owns.
    TRepositObject* client = getObjectInClientCache(key, flags);
    // Version 0 accepts whatever the client has. Any other version must match exactly, or the
    // client's object is passed over and the export's own tables are asked.
    if (client != nullptr && key.getVersionNumber() != 0 &&
        client->getVersionNumber(0) != key.getVersionNumber())
        client = nullptr;
    TRepositObject* shortcut = nullptr;
    // Shortcuts in other folders stand in only for a plain request. With the shortcut or expanded
    // flag set, the caller wants one particular form that such a shortcut would not be.
    if ((flags & (kFlagShortcut | kFlagExpanded)) == 0 &&
        TRepObjectType::objectTypeSupportShortcut(key.getObjectType()) && m_cacheManager != nullptr)
        shortcut = m_cacheManager->findCorrespondingShortcutInClientCache(key);
    // The later save wins. The comparison is strict, so with equal times the shortcut is taken.
    if (client != nullptr && shortcut != nullptr)
        return client->getUTCLastSavedTime(0) > shortcut->getUTCLastSavedTime(1) ? client : shortcut;
    if (client != nullptr) return client;
    if (shortcut != nullptr) return shortcut;
    return findObjectInExportCache(key, flags);
}

// Asks the client's cache with cacheOnly set to 1, because a lookup here must not start a fetch.
// It answers null when there is no client cache or when the key names a folder other than the one
// that cache serves.
TRepositObject* TExportCache::getObjectInClientCache(const THashObject& key, unsigned flags) {
    if (m_clientCache == nullptr || m_clientCache->getSubjectId() != key.getFolderId()) return nullptr;
    const unsigned id = key.getObjectId();
    const unsigned v = key.getVersionNumber();
    TCacheManager* c = m_clientCache;
    switch (key.getObjectType()) {
        case 1:
        case 25:
            return c->getSource(id, v, 0, 1, 0, 0);
        case 2:
        case 24:
            return c->getTarget(id, v, 0, 1, 0, 0);
        case 21:
            return (flags & kFlagExpanded) ? c->getExpandedMapping(id, v, 0, 1, 0, 0)
                                           : c->getMapping(id, v, 0, 1, 0, 0);
        case 22:
            return c->getDbd(id, v, 0, 1, 0, 0);
        case 23:
            return c->getWidget(id, v, 0, 1, 0, 0);
        case 44:
            return c->getMapplet(id, v, 0, 1, 0, 0);
        case 69:
            return c->getScheduler(id, v, 0, 1, 0, 0);
        case 70:
            return c->getWorklet(id, v, 0, 1, 0, 0, 1);
        case 71:
            return c->getWorkflow(id, v, 0, 1, 0, 0, 1);
        case 72:
            return c->getSessCfg(id, v, 0, 1, 0, 0);
        case 82:
            return c->getTask(id, v, 0, 1, 0, 0, 1);
        case 41:
            // Connections and servers are kept above the folders, so the client's cache is asked
            // for them only when it has a manager behind it.
            return c->getRepositCacheManager() != nullptr ? c->getServer(id, 1, 0, 0) : nullptr;
        case 83:
            return c->getRepositCacheManager() != nullptr ? c->getConnection(id, 1, 0, 0) : nullptr;
        default:
            QVASSERT(false);
            return nullptr;
    }
}

// Searches what the export itself holds. The key picks the container: the manager's table for
// global ids, the manager's lists for connections and servers, separate containers for expanded
// mappings and definitions, and the entry table for the rest. The manager is called with cacheOnly
// 1, so a miss there comes back as null.
TRepositObject* TExportCache::findObjectInExportCache(const THashObject& key, unsigned flags) {
    if (!QVASSERT(key.getObjectId() != 0 && key.getObjectType() != 0)) return nullptr;
    // A global id that the manager does not hold is no final miss. An object reached through a
    // shortcut of this folder can carry a global id and still be entered here, so the search goes
    // on below.
    if (THashObject::isGDRId(key.getObjectId())) {
        if (QVASSERT(m_cacheManager != nullptr)) {
            if (TRepositObject* g = m_cacheManager->getGDRObject(key, 1)) {
                if (key.getObjectType() == 21 && (flags & kFlagExpanded)) {
                    auto* mapping = dynamic_cast<TLoaderMapping*>(g);
                    // The argument 1 asks for the copy to be made if there is none yet. The copy
                    // of a global mapping stays linked to it and is not entered in this cache.
                    TLoaderMapping* expanded = mapping != nullptr ? mapping->getExpandedMapping(1) : nullptr;
                    QVASSERT(expanded != nullptr);
                    return expanded;
                }
                return g;
            }
        }
    }
    if (key.getObjectType() == 83 || key.getObjectType() == 41) {
        if (!QVASSERT(m_cacheManager != nullptr)) return nullptr;
        return m_cacheManager->getGlobalObject(key, 1);
    }
    // Expanded mappings, and the definitions below, are matched by id alone; the version in the
    // key plays no part.
    if (key.getObjectType() == 21 && (flags & kFlagExpanded)) return findExpandedMapping(key.getObjectId());
    if (key.getObjectType() == 22) {
        // The bucket is the remainder of the id: id 50 is looked for in bucket 50 % 23 = 4. addDbd
        // and removeObject have to use the same divisor.
        for (const auto& pair : m_dbdTable[key.getObjectId() % kDbdBuckets])
            if (pair.first == key.getObjectId()) return pair.second;
        return nullptr;
    }
    if (!QVASSERT(m_objectTable != nullptr)) return nullptr;
    THashObject* entry = m_objectTable->find(key);
    return entry != nullptr ? entry->getObject() : nullptr;
}

TLoaderMapping* TExportCache::findExpandedMapping(unsigned mappingId) {
    if (!QVASSERT(m_expandedMappings != nullptr)) return nullptr;
    for (TLoaderMapping* mapping : *m_expandedMappings)
        if (QVASSERT(mapping != nullptr) && mapping->getMappingId() == mappingId) return mapping;
    return nullptr;
}

// Folder and repository must both be those of this cache. For a shortcut both are read from the
// shortcut and not from the object it leads to. A global id belongs to no folder unless a shortcut
// brings it into one. Repositories are compared by id.
int TExportCache::objectBelongToCache(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    TRepShortCut* shortcut = object->getShortcutObject();
    if (THashObject::isGDRId(object->getObjectId()) && shortcut == nullptr) return 0;
    unsigned folder = 0;
    const TRepositoryBase* repository = nullptr;
    if (shortcut != nullptr) {
        folder = shortcut->getSubjectId(1);
        repository = shortcut->getRepository();
    } else {
        folder = object->getSubjectId(1);
        repository = object->getRepository();
    }
    TRepositoryBase* mine = getRepository();
    if (!QVASSERT(repository != nullptr && mine != nullptr)) return 0;
    return folder == m_folderId && repository->getRepositID() == mine->getRepositID() ? 1 : 0;
}

// ---- export cache: typed getters ----

TRepositObject* TExportCache::typedGet(unsigned keyType, unsigned id, unsigned version, int cacheOnly) {
    if (!QVASSERT(id != 0)) return nullptr;
    // Connections and servers are kept without versions, so a version given by the caller is
    // dropped from their key.
    const int global = keyType == 83 || keyType == 41;
    THashObject key(m_folderId, keyType, id, global ? 0 : version);
    // The hit may belong to the client's cache, so callers must not delete what a getter returns.
    if (TRepositObject* found = getObjectInCache(key, 0)) return found;
    // With cacheOnly 1 a null only says that the object is not held, not that the repository lacks
    // it.
    if (cacheOnly == 1 || !QVASSERT(m_cacheManager != nullptr)) return nullptr;
    TRepositObject* fetched = m_cacheManager->getObjectFromRepository(key, 0);
    if (fetched == nullptr) return nullptr;
    // An object is held whether or not it could be entered, and the export of one that cannot be
    // looked up fails where it is written: the getter hands it out as it is.
    if (global) {
        (void)m_cacheManager->addGlobalObject(fetched);
    } else {
        (void)addObject(fetched);
    }
    return fetched;
}

// This getter and the similar ones below name a key type and leave the work to typedGet; their
// unnamed parameters have no effect. The cast turns an object of another class into null.
TRepSource* TExportCache::getSource(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TRepSource*>(typedGet(1, id, version, cacheOnly));
}
TRepDBD* TExportCache::getDbd(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TRepDBD*>(typedGet(22, id, version, cacheOnly));
}
TRepTarget* TExportCache::getTarget(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TRepTarget*>(typedGet(2, id, version, cacheOnly));
}
TRepWidget* TExportCache::getWidget(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TRepWidget*>(typedGet(23, id, version, cacheOnly));
}
TMappletWidget* TExportCache::getMapplet(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TMappletWidget*>(typedGet(44, id, version, cacheOnly));
}
// Mapplets are keyed and fetched by widget id already (see case 44 in getObjectFromRepository), so
// the id needs no translation.
TMappletWidget* TExportCache::getMappletFromWidgetId(unsigned id, unsigned version, unsigned extra,
                                                     int cacheOnly, int addToCache, int skipDeleted) {
    return getMapplet(id, version, extra, cacheOnly, addToCache, skipDeleted);
}
TSessionConfig* TExportCache::getSessCfg(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TSessionConfig*>(typedGet(72, id, version, cacheOnly));
}
TRepScheduler* TExportCache::getScheduler(unsigned id, unsigned version, unsigned, int cacheOnly, int, int) {
    return dynamic_cast<TRepScheduler*>(typedGet(69, id, version, cacheOnly));
}
TRepConnection* TExportCache::getConnection(unsigned id, int cacheOnly, int, int) {
    return dynamic_cast<TRepConnection*>(typedGet(83, id, 0, cacheOnly));
}
TRepServerInfo* TExportCache::getServer(unsigned id, int cacheOnly, int, int) {
    return dynamic_cast<TRepServerInfo*>(typedGet(41, id, 0, cacheOnly));
}

// Reads the rest of a task that came from the repository in outline. On a nonzero result the
// object has been deleted, so the caller must drop its pointer and has nothing left to free. It
// must be called before the object is entered anywhere, or a holder would keep the deleted
// pointer.
int TExportCache::completeFetched(TRepositObject* object, unsigned objectType) {
    auto* task = dynamic_cast<TRepTask*>(object);
    if (!QVASSERT(task != nullptr)) {
        delete object;
        return -1;
    }
    // Set before the fetch, so that the task reads what it refers to through this cache.
    task->setCacheManager(this);
    int result = 0;
    if (objectType == 68) {
        auto* session = dynamic_cast<TSessionTask*>(object);
        TExportNode* node = nullptr;
        if (QVASSERT(m_graph != nullptr)) {
            TDepObject probe(m_folderId, 68, object->getObjectId(), object->getVersionNumber(1));
            node = dynamic_cast<TExportNode*>(m_graph->findNode(&probe));
        }
        QVASSERT(node != nullptr);
        // Only a session whose graph node says that its mapping is decoupled is read shallowly.
        // Without a graph or a node it is read in full.
        if (session != nullptr && node != nullptr && node->isMappingDecoupled())
            result = session->shallowFetch();
        else
            result = task->deepFetch(0);
    } else {
        result = task->deepFetch(0);
    }
    if (result != 0) delete object;
    return result;
}

// All task types share key type 82. An object found in a cache is returned as it is, whatever deep
// says. Of the newly fetched ones only sessions (68) are completed here; other tasks are handed
// out as the repository delivered them.
TRepTask* TExportCache::getTask(unsigned id, unsigned version, unsigned, int cacheOnly, int, int, int deep) {
    if (!QVASSERT(id != 0)) return nullptr;
    THashObject key(m_folderId, 82, id, version);
    if (TRepositObject* found = getObjectInCache(key, 0)) return dynamic_cast<TRepTask*>(found);
    if (cacheOnly == 1 || !QVASSERT(m_cacheManager != nullptr)) return nullptr;
    TRepositObject* fetched = m_cacheManager->getObjectFromRepository(key, 0);
    if (fetched == nullptr) return nullptr;
    if (deep && !fetched->isFetched() && fetched->getObjectType() == 68 && completeFetched(fetched, 68) != 0)
        return nullptr;
    (void)addObject(fetched);  // held either way (see addObject)
    return dynamic_cast<TRepTask*>(fetched);
}

TWorkflow* TExportCache::getWorkflow(unsigned id, unsigned version, unsigned, int cacheOnly, int, int,
                                     int deep) {
    TRepositObject* found = nullptr;
    if (!QVASSERT(id != 0)) return nullptr;
    THashObject key(m_folderId, 71, id, version);
    found = getObjectInCache(key, 0);
    if (found != nullptr) return dynamic_cast<TWorkflow*>(found);
    if (cacheOnly == 1 || !QVASSERT(m_cacheManager != nullptr)) return nullptr;
    TRepositObject* fetched = m_cacheManager->getObjectFromRepository(key, 0);
    if (fetched == nullptr) return nullptr;
    // Completion has to come before addObject: addDependentObjects enters nothing for a workflow
    // that is not fetched, and its parts would then be missing from the caches.
    if (deep && !fetched->isFetched() && completeFetched(fetched, 71) != 0) return nullptr;
    (void)addObject(fetched);  // held either way (see addObject)
    return dynamic_cast<TWorkflow*>(fetched);
}

// Follows the same path as getWorkflow under key type 70. Both kinds are represented by TWorkflow,
// so the type in the key is what keeps them apart.
TWorkflow* TExportCache::getWorklet(unsigned id, unsigned version, unsigned, int cacheOnly, int, int,
                                    int deep) {
    if (!QVASSERT(id != 0)) return nullptr;
    THashObject key(m_folderId, 70, id, version);
    if (TRepositObject* found = getObjectInCache(key, 0)) return dynamic_cast<TWorkflow*>(found);
    if (cacheOnly == 1 || !QVASSERT(m_cacheManager != nullptr)) return nullptr;
    TRepositObject* fetched = m_cacheManager->getObjectFromRepository(key, 0);
    if (fetched == nullptr) return nullptr;
    if (deep && !fetched->isFetched() && completeFetched(fetched, 70) != 0) return nullptr;
    (void)addObject(fetched);  // held either way (see addObject)
    return dynamic_cast<TWorkflow*>(fetched);
}

// Makes the expanded copy of a plain mapping and gives it a place of its own. addObject files it
// in the list of expanded mappings, where the next request with kFlagExpanded finds it. Null means
// the mapping could not be expanded; the plain mapping is then left as it was.
TLoaderMapping* TExportCache::enterExpandedCopy(TLoaderMapping* plain) {
    TLoaderMapping* expanded = plain->getExpandedMapping(1);
    if (!QVASSERT(expanded != nullptr)) return nullptr;
    ecachmgrUnlink(plain, expanded);
    (void)addObject(expanded);  // held either way (see addObject)
    return expanded;
}

TLoaderMapping* TExportCache::getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                         int addToCache, int skipDeleted) {
    return getMappingImpl(0, id, version, extra, cacheOnly, addToCache, skipDeleted);
}

TLoaderMapping* TExportCache::getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                                 int addToCache, int skipDeleted) {
    return getMappingImpl(1, id, version, extra, cacheOnly, addToCache, skipDeleted);
}

// Serves both forms of a mapping. For the expanded form the search goes from a copy already held,
// to a held plain mapping that can be expanded, and only then to the repository. The repository is
// asked for the plain form in either case, and that one is entered before its copy is made.
TLoaderMapping* TExportCache::getMappingImpl(int expanded, unsigned id, unsigned version, unsigned,
                                             int cacheOnly, int, int) {
    if (!QVASSERT(id != 0)) return nullptr;
    THashObject key(m_folderId, 21, id, version);
    if (TRepositObject* r = getObjectInCache(key, expanded ? kFlagExpanded : 0))
        return dynamic_cast<TLoaderMapping*>(r);
    if (expanded) {
        if (auto* plain = dynamic_cast<TLoaderMapping*>(getObjectInCache(key, 0))) {
            // A copy that is still linked is returned as it is: it is neither unlinked nor entered
            // here.
            if (TLoaderMapping* linked = plain->getExpandedMapping(0)) return linked;
            return enterExpandedCopy(plain);
        }
    }
    if (cacheOnly == 1 || !QVASSERT(m_cacheManager != nullptr)) return nullptr;
    auto* fetched = dynamic_cast<TLoaderMapping*>(m_cacheManager->getObjectFromRepository(key, 0));
    if (fetched == nullptr) return nullptr;
    (void)addObject(fetched);  // held either way (see addObject)
    return expanded ? enterExpandedCopy(fetched) : fetched;
}

// ---- export cache: getObject and getObjects ----

TRepositObject* TExportCache::getObject(unsigned objectId, unsigned t, unsigned version, unsigned fourth,
                                        int cacheOnly, int sixth, int seventh, unsigned flags) {
    if (!QVASSERT(objectId != 0 && t != 0)) return nullptr;
    // Requests for a shortcut or for the visible state take the general path, because only that
    // one can set a cached object aside as stale.
    if (flags & (kFlagShortcut | kFlagVisible))
        return fetchShortcutAndLatestObject(objectId, t, version, fourth, cacheOnly, sixth, seventh, flags);
    switch (t) {
        case 1:
            return getSource(objectId, version, 0, cacheOnly, 1, 1);
        case 2:
            return getTarget(objectId, version, 0, cacheOnly, 1, 1);
        case 21:
            return (flags & kFlagExpanded)
                       ? getExpandedMapping(objectId, version, 0, cacheOnly, sixth, seventh)
                       : getMapping(objectId, version, 0, cacheOnly, sixth, seventh);
        case 44:
            return getMapplet(objectId, version, 0, cacheOnly, 1, 1);
        case 69:
            return getScheduler(objectId, version, 0, cacheOnly, 1, 1);
        case 70:
            return getWorklet(objectId, version, fourth, cacheOnly, sixth, seventh,
                              static_cast<int>(flags & kFlagDeep));
        case 71:
            return getWorkflow(objectId, version, fourth, cacheOnly, sixth, seventh,
                               static_cast<int>(flags & kFlagDeep));
        case 72:
            return getSessCfg(objectId, version, 0, cacheOnly, 1, 1);
        // Type 29 is known but not served: it gives null without the assertion that an unknown
        // number meets at the end.
        case 29:
            return nullptr;
        default:
            break;
    }
    // Type 44 was handled in the switch, so a mapplet does not get here to be looked up as a plain
    // widget.
    if (TDepConfig::isWidget(t)) return getWidget(objectId, version, 0, cacheOnly, 1, 1);
    if (TDepConfig::isTask(t) || t == 68)
        return getTask(objectId, version, fourth, cacheOnly, sixth, seventh,
                       static_cast<int>(flags & kFlagDeep));
    QVASSERT(false);
    return nullptr;
}

TRepositObject* TExportCache::fetchShortcutAndLatestObject(unsigned objectId, unsigned t, unsigned version,
                                                           unsigned, int cacheOnly, int, int,
                                                           unsigned flags) {
    THashObject key(m_folderId, t, objectId, version);
    TRepositObject* r = getObjectInCache(key, flags);
    int stale = 0;
    // In a request for the visible state, a cached object that was modified or deleted does not
    // count if bit 2 of its visibility is set. The repository is asked instead, and stale records
    // that the key already had an object in a cache.
    if ((flags & kFlagVisible) && r != nullptr && (r->isModified() || r->isDeleted()) &&
        (r->getIsVisible((flags & kFlagShortcut) ? 0 : 1) & 2)) {
        r = nullptr;
        stale = 1;
    }
    if (r != nullptr && t == 21 && (flags & kFlagExpanded)) {
        auto* plain = dynamic_cast<TLoaderMapping*>(r);
        if (!QVASSERT(plain != nullptr)) return nullptr;
        // The cache may have answered with the expanded copy itself, with a plain mapping still
        // linked to a copy, or with a plain mapping alone. Only the last case needs a new copy.
        if (plain->isExpanded()) return plain;
        if (TLoaderMapping* linked = plain->getExpandedMapping(0)) return linked;
        return enterExpandedCopy(plain);
    }
    if (r != nullptr) return r;
    if (cacheOnly == 1 || !QVASSERT(m_cacheManager != nullptr)) return nullptr;
    TRepositObject* m = m_cacheManager->getObjectFromRepository(key, 0);
    if (m == nullptr) return nullptr;
    if (t == 21 && (flags & kFlagExpanded)) {
        auto* plain = dynamic_cast<TLoaderMapping*>(m);
        TLoaderMapping* x = plain != nullptr ? plain->getExpandedMapping(1) : nullptr;
        // Nothing holds the fetched mapping yet, so it has to be deleted here when no copy can be
        // made from it.
        if (!QVASSERT(x != nullptr)) {
            delete m;
            return nullptr;
        }
        ecachmgrUnlink(plain, x);
        if (stale) {
            // Neither replaces what the table holds: both are held, so that each is deleted once (their
            // dependents are held by the manager whether or not they could be entered).
            (void)addDependentObjects(m, m_cacheManager);
            holdOnce(m);
            (void)addDependentObjects(x, m_cacheManager);
            holdOnce(x);
        } else {
            // The plain mapping is entered too: the copy may share what it uses.
            (void)addObject(m);  // held either way (see addObject)
            (void)addObject(x);  // held either way (see addObject)
        }
        return x;
    }
    if ((t == 70 || t == 71) && (flags & kFlagDeep) && !m->isFetched() && completeFetched(m, t) != 0)
        return nullptr;
    // completeFetched has already deleted the session when it reports failure, so this return
    // leaves nothing behind.
    if (t == 68 && (flags & kFlagDeep) && !m->isFetched() && completeFetched(m, 68) != 0) return nullptr;
    if (!stale) {
        (void)addObject(m);  // held either way (see addObject)
    } else {
        // A stale replacement is held, not entered, so that it is deleted once.
        if (ecachmgrIsComposite(ecachmgrKind(m)))
            (void)addDependentObjects(m, m_cacheManager);  // held either way (see addObject)
        holdOnce(m);
    }
    return m;
}

// Resolves dependency records from the caches first and with one multi-object request for the
// rest. The caller owns the returned list but not the objects in it. Cached objects come first and
// fetched ones after them, so the order can differ from that of records. Null means that there
// were no records, that the first type is not served or that the request failed as a whole.
RWTValOrderedVector<TRepositObject*>* TExportCache::getObjects(RWTPtrOrderedVector<TDependency>* records,
                                                               RWTValOrderedVector<TDependency*>* failed) {
    if (!QVASSERT(records != nullptr) || records->isEmpty()) return nullptr;
    TDependency* first = (*records)[0];
    if (!QVASSERT(first != nullptr)) return nullptr;
    // The first record speaks for the whole list: it must be a source, target or widget, and the
    // types of the later records are not checked.
    const unsigned firstType = first->getObjectType();
    if (!TDepConfig::isSource(firstType) && !TDepConfig::isTarget(firstType) &&
        !TDepConfig::isWidget(firstType))
        return nullptr;
    auto result = std::make_unique<RWTValOrderedVector<TRepositObject*>>(records->entries());
    std::vector<std::unique_ptr<THashObject>> missing;
    std::vector<TDependency*> missingRecords;
    for (TDependency* record : *records) {
        if (!QVASSERT(record != nullptr)) continue;
        auto key = std::make_unique<THashObject>(record->getFolderId(), record->getObjectType(),
                                                 record->getObjectId(), record->getVersionNumber());
        unsigned flags = record->getIsShortcut() ? kFlagShortcut : 0;
        if (record->getIsVisible()) flags += kFlagVisible;
        // cacheOnly is 1 in this call, so that a miss joins the batch below and does not cost a
        // fetch of its own.
        TRepositObject* o = key->getObjectId() != 0 && key->getObjectType() != 0
                                ? getObject(key->getObjectId(), key->getObjectType(), key->getVersionNumber(),
                                            0, 1, 1, 1, flags)
                                : nullptr;
        if (o != nullptr) {
            result->append(o);
        } else {
            // missing and missingRecords grow together and the requests are built in the same
            // order, so one index names the key, the record and the reply.
            missing.push_back(std::move(key));
            missingRecords.push_back(record);
        }
    }
    if (missing.empty()) return result.release();
    // These vectors hold plain pointers. Each way out from here on has to destroy the requests,
    // and after the call the replies too.
    RWTPtrOrderedVector<RMultiFetchReq> requests(missing.size());
    for (const auto& key : missing) {
        auto* request = new RMultiFetchReq;
        request->subjectId = m_folderId;
        request->objectId = key->getObjectId();
        request->versionNumber = key->getVersionNumber();
        request->objectType = key->getObjectType();
        request->shortcutMode = 1;
        requests.append(request);
    }
    missing.clear();
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) {
        requests.clearAndDestroy();
        return nullptr;
    }
    RWTPtrOrderedVector<RMultiFetchReply> replies;
    const int status = repository->multiObjFetchOnly(requests, replies, nullptr);
    requests.clearAndDestroy();
    if (status == -1) {
        replies.clearAndDestroy();
        return nullptr;
    }
    // Reply i answers request i. With five requests and three replies, the records at indexes 3
    // and 4 are reported as failed after this loop.
    for (size_t i = 0; i < replies.entries(); ++i) {
        RMultiFetchReply* reply = replies[i];
        if (!QVASSERT(reply != nullptr)) continue;
        if (reply->status == -1 || reply->object == nullptr) {
            QVASSERT(reply->status == -1);
            if (failed != nullptr && i < missingRecords.size()) failed->append(missingRecords[i]);
            continue;
        }
        TRepositObject* object = reply->object;
        // Cleared so that destroying the replies leaves the object alone: from here it belongs to
        // the cache and to the result list.
        reply->object = nullptr;
        result->append(object);
        (void)addObject(object);  // held either way (see addObject)
    }
    // A short reply list leaves the records it did not answer failed as well.
    if (failed != nullptr)
        for (size_t i = replies.entries(); i < missingRecords.size(); ++i) failed->append(missingRecords[i]);
    replies.clearAndDestroy();
    return result.release();
}

// ---- export cache: entering objects ----

void TExportCache::holdOnce(TRepositObject* object) {
    // The set tells whether the object is listed already, and the list gives the order of release.
    // An object listed twice would be disposed of twice by the destructor.
    if (m_heldSet.insert(object).second) m_heldObjects.append(object);
}

// Settles who holds an object and whether lookups can find it. It is passed over when it is the
// client's own instance, sent to the manager when it belongs elsewhere, held apart when its key is
// taken, and entered when the key is free. -1 says that a part of it was refused or that it could
// not be passed on. Null gives 0.
int TExportCache::addObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    THashObject k(object, 0);
    unsigned f = object->getShortcutObject() != nullptr ? kFlagShortcut : 0;
    if (ecachmgrIsExpanded(object)) f += kFlagExpanded;
    if (TRepositObject* client = getObjectInClientCache(k, f)) {
        // The client's object serves; a separate instance handed in has no other holder.
        if (client == object) return 0;
        const int result =
            ecachmgrIsComposite(ecachmgrKind(object)) ? addDependentObjects(object, m_cacheManager) : 0;
        holdOnce(object);
        return result == -1 ? -1 : 0;
    }
    if (!objectBelongToCache(object)) {
        // The manager chooses the holder of an object from elsewhere: another folder's cache, its
        // own tables or the hidden container.
        if (!QVASSERT(m_cacheManager != nullptr)) return -1;
        return m_cacheManager->addObject(object) == -1 ? -1 : 0;
    }
    const unsigned kind = ecachmgrKind(object);
    TRepositObject* g = findObjectInExportCache(k, f);
    if (g == object) return 0;
    // Another instance already serves this key and goes on doing so; the new one is held only to
    // be deleted later. Its parts are entered all the same, because clearChildren will cut it from
    // them at release and they need a holder by then.
    if (g != nullptr) {
        int result = 0;
        if (ecachmgrIsComposite(kind) && addDependentObjects(object, m_cacheManager) == -1) result = -1;
        holdOnce(object);
        return result;
    }
    // A source, target or widget that is part of a shortcut is held without a table entry, so a
    // lookup by its key does not return it.
    const unsigned type = object->getObjectType();
    if ((TDepConfig::isSource(type) || TDepConfig::isTarget(type) || TDepConfig::isWidget(type) ||
         type == 44) &&
        ecachmgrPartOfShortcut(object))
        holdOnce(object);
    else
        insertObject(object);
    // The parts follow the object itself. If one of them leads back to an object already entered,
    // addObject finds that same instance under its key and stops there.
    if (ecachmgrIsComposite(kind) && addDependentObjects(object, m_cacheManager) == -1) return -1;
    return 0;
}

// Files the object where lookups will search for it: an expanded mapping in its list, anything
// else in the entry table, and a definition in the definition table as well. From here on the
// cache owns the object. It does not check for an equal one; addObject has done that.
void TExportCache::insertObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    markObjectFetched(object);
    if (ecachmgrIsExpanded(object)) {
        if (QVASSERT(m_expandedMappings != nullptr))
            m_expandedMappings->append(static_cast<TLoaderMapping*>(object));
        return;
    }
    auto addDbd = [this](unsigned dbdId, TRepDBD* dbd) {
        auto& bucket = m_dbdTable[dbdId % kDbdBuckets];
        // The first definition under an id stays in the table. The source of a later one still
        // gets its own entry further down.
        for (const auto& pair : bucket)
            if (pair.first == dbdId) return;
        bucket.emplace_back(dbdId, dbd);
    };
    TRepositObject* keyed = object;
    // A source brings its definition along, so that a later request for type 22 finds the instance
    // this source belongs to and does not fetch a second one.
    if (object->getObjectType() == 1) {
        auto* source = dynamic_cast<TRepSource*>(object);
        if (QVASSERT(source != nullptr && source->getDBD() != nullptr))
            addDbd(source->getDBD()->getObjectId(), source->getDBD());
    } else if (object->getObjectType() == 22) {
        auto* dbd = dynamic_cast<TRepDBD*>(object);
        if (QVASSERT(dbd != nullptr)) {
            addDbd(dbd->getObjectId(), dbd);
            // The definition is found through the DBD table and sits under its root source.
            if (QVASSERT(dbd->getSource() != nullptr)) keyed = dbd->getSource();
        }
    }
    auto* entry = new THashObject(keyed, 1);
    // The moment to free objects released earlier, if the table has grown large enough. It comes
    // before the insertion, while the new entry is not in the table yet.
    deleteObjectsInCache();
    if (!QVASSERT(m_objectTable != nullptr)) {
        TExpDbdSink& sink = dbdSink();
        disposeObject(entry->takeObject(), sink);
        delete entry;
        return;
    }
    m_objectTable->insert(entry);
}

// Marks the graph's node for this object as fetched. The node is looked up with this cache's
// folder and, for a shortcut, with the shortcut's type and version, since the graph lists what was
// asked for and not what it leads to. An object without a node is passed over.
void TExportCache::markObjectFetched(TRepositObject* object) {
    if (!QVASSERT(object != nullptr && m_graph != nullptr)) return;
    unsigned type = object->getObjectType();
    unsigned version = object->getVersionNumber(1);
    if (TRepShortCut* shortcut = object->getShortcutObject()) {
        type = static_cast<unsigned>(shortcut->getShortCutType());
        version = shortcut->getVersionNumber(1);
    }
    TExportDep probe(m_folderId, type, object->getObjectId(), version);
    if (auto* node = dynamic_cast<TExportNode*>(m_graph->findNode(&probe))) node->setFetched();
}

namespace {
// What the workflow frees itself among the tasks its instances' components may run: the copies
// of reusable tasks it carried in.
std::unordered_set<const TRepositObject*> ecachmgrFlowHeld(const TWorkflow& workflow) {
    const auto& retired = workflow.getRetiredObjects();
    return {retired.begin(), retired.end()};
}

// The workflow's scheduler or suspension e-mail task that the cache it reads through hands out
// itself: that cache frees it, whichever cache it is.
bool ecachmgrLentToFlow(const TWorkflow& workflow, const TRepositObject* object) {
    TCacheManager* lender = workflow.getCacheManager();
    if (lender == nullptr || object == nullptr) return false;
    // The lender is asked with cacheOnly 1 and version 0, and the answer is compared by address.
    // Another instance under the same id means that the workflow has a copy of its own, which
    // nobody lent it.
    if (object == workflow.m_scheduler)
        return lender->getScheduler(object->getObjectId(), 0, 0, 1, 0, 0) == object;
    return object == workflow.m_emailTask &&
           lender->getTask(object->getObjectId(), 0, 0, 1, 0, 0, 0) == object;
}

// The task a session instance's component runs that the export cache may hold: a reusable one,
// which belongs to a cache. A configuration is its session's or its cache's, a task of the
// instance's own or of its session's the instance or the session frees, and a copy in flowHeld
// its workflow frees; null for those.
TRepTask* ecachmgrInstanceTask(const TComponentInstance* component,
                               const std::unordered_set<const TRepositObject*>& flowHeld) {
    if (component == nullptr || component->isSessionConfig() != 0) return nullptr;
    auto* task = dynamic_cast<TRepTask*>(component->getRefObject());
    return task != nullptr && task->isReusable() != 0 && flowHeld.count(task) == 0 ? task : nullptr;
}

// The session the export already holds, read whole, in place of a workflow's unread copy of it,
// so that its instances do not read it again; null when the copy must stay. Only a plain,
// unchanged copy of a reusable session qualifies, run by instances that have not bound anything
// to it yet, and only in place of a session whose components refer to reusable tasks alone (an
// instance frees the others it refers to, which the cache holds).
TRepTask* ecachmgrSharedSession(const TWorkflow* workflow, TRepTask* task, TExpCacheManager* manager) {
    auto* copy = dynamic_cast<TSessionTask*>(task);
    if (copy == nullptr || copy->getObjectType() != 68 || copy->getShortcutObject() != nullptr ||
        copy->isReusable() == 0 || copy->isFetched() != 0 || copy->isShallowFetched() != 0 ||
        copy->isModified() != 0)
        return nullptr;
    for (const TTaskInstance* instance : workflow->getTaskInstances()) {
        if (instance == nullptr || instance->getTask() != copy) continue;
        const auto* sessionInstance = dynamic_cast<const TSessionInstance*>(instance);
        if (sessionInstance == nullptr || sessionInstance->isFetched() != 0 ||
            sessionInstance->isShallowFetched() != 0)
            return nullptr;
    }
    const THashObject key(copy, 0);
    TExportCache* cache = manager->getFolderCache(key.getFolderId());
    if (cache == nullptr || cache->objectBelongToCache(copy) != 1) return nullptr;
    auto* held = dynamic_cast<TSessionTask*>(cache->findObjectInExportCache(key, 0));
    // The version is compared once more although the key contains it, because a key with version 0
    // would match any version held.
    if (held == nullptr || held == copy || held->isFetched() != 1 ||
        held->getVersionNumber(1) != copy->getVersionNumber(1))
        return nullptr;
    for (const TComponentInstance* component : held->getComponents()) {
        const auto* referred =
            component != nullptr ? dynamic_cast<const TRepTask*>(component->getRefObject()) : nullptr;
        if (referred != nullptr && referred->isReusable() == 0) return nullptr;
    }
    return held;
}
}  // namespace

// Passes the parts of a composite to the manager, which files each with its proper holder. A
// session or workflow that is not fetched enters nothing and gives 0. clearChildren makes the same
// test at release, and the two have to agree: otherwise parts would lose their last holder or be
// deleted twice. Mappings, mapplets and sessions stop at the first refusal; a workflow goes on.
int TExportCache::addDependentObjects(TRepositObject* object, TExpCacheManager* manager) {
    if (!QVASSERT(object != nullptr)) return 0;
    const unsigned kind = ecachmgrKind(object);
    if (!QVASSERT(ecachmgrIsComposite(kind))) return 0;
    if (!QVASSERT(manager != nullptr)) return -1;
    auto enter = [manager](TRepositObject* dependent) { return manager->addObject(dependent) != 0 ? -1 : 0; };
    if (kind == 21) {
        auto* mapping = dynamic_cast<TLoaderMapping*>(object);
        if (!QVASSERT(mapping != nullptr)) return 0;
        for (TRepTable* used : mapping->m_usedObjects)
            if (used != nullptr && enter(used) != 0) return -1;
        return 0;
    }
    if (kind == 44) {
        auto* mapplet = dynamic_cast<TMappletWidget*>(object);
        if (!QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr)) return 0;
        // The inner mapping can list the mapplet itself among the objects it uses. It is skipped,
        // because it is not a part of itself.
        for (TRepTable* used : mapplet->getMapping()->m_usedObjects)
            if (QVASSERT(used != nullptr) && used != object && enter(used) != 0) return -1;
        return 0;
    }
    if (kind == 68) {
        auto* session = dynamic_cast<TSessionTask*>(object);
        if (!QVASSERT(session != nullptr) || !session->isFetched()) return 0;
        // Only what a cache handed out passes to the cache, which frees what it holds: a
        // configuration the session or its component frees stays with it.
        if (session->getSessionConfig() != nullptr && session->ownsSessionConfig() == 0 &&
            enter(static_cast<TRepositObject*>(session->getSessionConfig())) != 0)
            return -1;
        // Only what the session frees alone passes to the cache, which frees what it holds; a task
        // a copy holds jointly or a cache handed out stays with its holders.
        for (TRepTask* task : session->getComponentTasks())
            if (QVASSERT(task != nullptr) && session->ownsComponentTask(task) != 0 && enter(task) != 0)
                return -1;
        return 0;
    }
    auto* workflow = dynamic_cast<TWorkflow*>(object);
    if (!QVASSERT(workflow != nullptr) || !workflow->isFetched()) return 0;
    // Everything is entered even after a refusal: the release takes what hangs below the workflow
    // from the cache, and would lose what was never entered.
    // A scheduler or e-mail task another cache lends the workflow stays that cache's; what a cache
    // of the export lends it is held already.
    int result = 0;
    for (TRepositObject* dependent : {static_cast<TRepositObject*>(workflow->m_scheduler),
                                      static_cast<TRepositObject*>(workflow->m_emailTask)})
        if (dependent != nullptr && !ecachmgrLentToFlow(*workflow, dependent) && enter(dependent) != 0)
            result = -1;
    // The sessions the workflow brought as copies of its own, where the export already holds
    // them read whole: the copies are held apart as second instances.
    RWTValOrderedVector<TRepTask*> copies(4);
    for (TRepTask* task : workflow->getTasks())
        if (TRepTask* shared = ecachmgrSharedSession(workflow, task, manager))
            if (workflow->shareTask(task, shared) != 0) copies.append(task);
    // After the exchange the workflow lists the shared session in place of the copy, so the loop
    // over its tasks below no longer meets the copy. It is entered here to get a holder.
    for (TRepTask* copy : copies)
        if (enter(copy) != 0) result = -1;
    for (TRepTask* task : workflow->getTasks())
        if (QVASSERT(task != nullptr) && enter(task) != 0) result = -1;
    const std::unordered_set<const TRepositObject*> flowHeld = ecachmgrFlowHeld(*workflow);
    // The components of a session instance can refer to reusable tasks that the workflow does not
    // list itself, so these are entered separately.
    for (TTaskInstance* instance : workflow->getTaskInstances()) {
        auto* sessionInstance = dynamic_cast<TSessionInstance*>(instance);
        if (instance == nullptr || instance->getObjectType() != 68 || sessionInstance == nullptr) continue;
        for (TComponentInstance* component : sessionInstance->getComponents())
            if (QVASSERT(component != nullptr))
                if (TRepTask* task = ecachmgrInstanceTask(component, flowHeld);
                    task != nullptr && enter(task) != 0)
                    result = -1;
    }
    return result;
}

// ---- release ----

void TExportCache::disposeObject(TRepositObject* object, TExpDbdSink& dbds) {
    // Deletes an object, or puts the deletion off when a source definition is involved. A
    // definition keeps its sources and is deleted together with them, so a source is not deleted
    // here: its definition goes into dbds, and whoever owns that set deletes it at the end. Null
    // is ignored.
    if (object == nullptr) return;
    if (object->getObjectType() == 22) {
        if (auto* dbd = dynamic_cast<TRepDBD*>(object)) {
            dbds.insert(dbd);
            return;
        }
    }
    if (auto* source = dynamic_cast<TRepSource*>(object); source != nullptr && source->getDBD() != nullptr) {
        dbds.insert(source->getDBD());
        return;
    }
    delete object;
}

// Cuts a composite loose from its parts and deletes nothing. The parts have holders of their own
// by now, and the composite's destructor must not reach them. It therefore has to run on a
// composite before that composite or any of its parts is deleted.
void TExportCache::clearChildren(TRepositObject* object, TExpDbdSink* dbds) {
    if (!QVASSERT(object != nullptr)) return;
    auto detachMapping = [dbds](TLoaderMapping* mapping) {
        // The objects collected here have holders already, apart from the definitions: these go
        // into dbds to be deleted at the end of the release. With a null dbds they are not
        // collected.
        RWTValSortedVector<TObject*> set(10);
        mapping->appendWidgetSet(set);
        if (dbds != nullptr)
            for (TObject* held : set)
                if (auto* dbd = dynamic_cast<TRepDBD*>(held)) dbds->insert(dbd);
    };
    switch (object->getObjectType()) {
        case 21: {
            auto* mapping = dynamic_cast<TLoaderMapping*>(object);
            if (QVASSERT(mapping != nullptr)) detachMapping(mapping);
            return;
        }
        case 22:
            // A definition keeps its sources: it is deleted once, with them.
            QVASSERT(dynamic_cast<TRepDBD*>(object) != nullptr);
            return;
        case 44: {
            auto* mapplet = dynamic_cast<TMappletWidget*>(object);
            if (QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr))
                detachMapping(mapplet->getMapping());
            return;
        }
        case 68: {
            auto* session = dynamic_cast<TSessionTask*>(object);
            if (!QVASSERT(session != nullptr)) return;
            RWTValSortedVector<unsigned> set(5);
            session->appendTaskSet(set);
            session->setMapping(nullptr);
            session->getLoadedConnections().clear();
            session->clearComponents();
            // The configuration and component tasks were entered only for a fetched session;
            // otherwise the session stays their one holder.
            if (session->isFetched()) {
                session->setSessionConfig(nullptr);
                session->getComponentTasks().clear();
            }
            return;
        }
        case 70:
        case 71: {
            auto* workflow = dynamic_cast<TWorkflow*>(object);
            if (!QVASSERT(workflow != nullptr)) return;
            RWTValSortedVector<unsigned> set(5);
            workflow->appendTaskSet(set);
            // What hangs below was entered only for a fetched workflow; otherwise it stays the
            // workflow's.
            if (workflow->isFetched()) {
                workflow->releaseTasks();
                workflow->m_scheduler = nullptr;
                workflow->m_emailTask = nullptr;
            }
            return;
        }
        default:
            QVASSERT(false);
            return;
    }
}

// An object waits for deletion once, however often it is released. m_deletedSet mirrors
// m_deletedList, so code that takes an object from one has to take it from the other too.
void TExportCache::listDeleted(TRepositObject* object) {
    if (m_deletedSet.insert(object).second) m_deletedList.append(object);
}

// Gives back one use of an object and releases it when the count in the graph reaches 0. With a
// count of 2 the first call leaves 1 and the object stays; the second call makes it 0 and
// deleteObject runs. -1 means null or a key that is not held here. Without a graph or a node the
// object stays where it is and the answer is 0.
int TExportCache::removeAndDeleteObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    THashObject k(object, 0);
    QVASSERT(k.getFolderId() == m_folderId);
    const unsigned f = ecachmgrIsExpanded(object) ? kFlagExpanded : 0;
    if (findObjectInExportCache(k, f) == nullptr) return -1;
    if (!QVASSERT(m_graph != nullptr)) return 0;
    TDepObject probe(m_folderId, k.getObjectType(), k.getObjectId(), k.getVersionNumber());
    auto* node = dynamic_cast<TExportNode*>(m_graph->findNode(&probe));
    if (!QVASSERT(node != nullptr)) return 0;
    if (node->getRefCount() > 0) node->decrementRefCount();
    if (node->getRefCount() == 0) deleteObject(object);
    return 0;
}

// Takes the object out of the lookups and lists it for deletion; the memory is freed later by
// deleteObjectsInCache or the destructor. Its parts are handed back first, while the composite
// still lists them. The pointer therefore stays valid on return, but lookups no longer find it.
void TExportCache::deleteObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    THashObject k(object, 0);
    QVASSERT(k.getFolderId() == m_folderId);
    TExportNode* node = nullptr;
    if (QVASSERT(m_graph != nullptr)) {
        TDepObject probe(m_folderId, k.getObjectType(), k.getObjectId(), k.getVersionNumber());
        node = dynamic_cast<TExportNode*>(m_graph->findNode(&probe));
    }
    QVASSERT(node != nullptr);
    // An expanded mapping may share its parts with the plain one. If the plain mapping is not
    // held, the parts are handed back through the copy. If it is held and already exported, both
    // mappings go and the parts are handed back through the plain one. If it is held but not
    // exported yet, it keeps the parts and only the copy goes.
    if (k.getObjectType() == 21 && ecachmgrIsExpanded(object)) {
        TRepositObject* plain = findObjectInExportCache(k, 0);
        // A failed dependent removal leaves the composite's lists as they are and the dependent with
        // its holder: the object is released either way.
        if (plain == nullptr) {
            (void)removeAndDeleteDepedentObjects(object);
        } else if (node != nullptr && node->isExported()) {
            (void)removeAndDeleteDepedentObjects(plain);
            removeObject(plain);
            listDeleted(plain);
        }
        removeObject(object);
        listDeleted(object);
    } else {
        (void)removeAndDeleteDepedentObjects(object);  // as above
        removeObject(object);
        listDeleted(object);
    }
    if (node != nullptr && QVASSERT(node->getObject() != nullptr)) node->setDeleted();
}

// Takes the object out of its container without deleting it; the caller has to list it for
// deletion or dispose of it, or nobody will. An object that is not entered, or whose key belongs
// to another instance, meets an assertion and the tables stay as they are.
void TExportCache::removeObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    THashObject k(object, 0);
    QVASSERT(k.getFolderId() == m_folderId);
    if (ecachmgrIsExpanded(object)) {
        if (!QVASSERT(m_expandedMappings != nullptr)) return;
        const size_t at = m_expandedMappings->index(static_cast<TLoaderMapping*>(object));
        if (QVASSERT(at != RW_NPOS)) m_expandedMappings->removeAt(at);
        return;
    }
    if (!QVASSERT(m_objectTable != nullptr)) return;
    // A definition sits under its root source.
    THashObject probe(object->getObjectType() == 22 && static_cast<TRepDBD*>(object)->getSource() != nullptr
                          ? static_cast<TRepDBD*>(object)->getSource()
                          : object,
                      0);
    THashObject* entry = m_objectTable->find(probe);
    if (!QVASSERT(entry != nullptr)) return;
    // find goes by key, so it may answer with another instance. Only the object itself, or for a
    // definition its root source, may be taken out.
    const bool same = entry->getObject() == object ||
                      (object->getObjectType() == 22 && entry->getObject() == probe.getObject());
    if (!QVASSERT(same)) return;
    entry = m_objectTable->remove(probe);
    entry->takeObject();
    delete entry;
    // The definition leaves with its root source.
    TRepDBD* dbd = object->getObjectType() == 22 ? static_cast<TRepDBD*>(object) : nullptr;
    // Only the root source takes its definition out of the definition table. When another source
    // of the same definition goes, the definition can still be found.
    if (auto* source = dynamic_cast<TRepSource*>(object);
        source != nullptr && source->getDBD() != nullptr && source->getDBD()->getSource() == source)
        dbd = source->getDBD();
    if (dbd != nullptr) {
        auto& bucket = m_dbdTable[dbd->getObjectId() % kDbdBuckets];
        // Compared by address, because the table may have kept an earlier definition with the same
        // id, and that one must stay.
        for (auto it = bucket.begin(); it != bucket.end(); ++it)
            if (it->second == dbd) {
                bucket.erase(it);
                break;
            }
    }
}

// Gives back one use of each part of a composite and answers 0 for any other kind. A helper stops
// at the first part that fails, answers -1 and leaves the list it was walking uncleared.
int TExportCache::removeAndDeleteDepedentObjects(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return 0;
    switch (ecachmgrKind(object)) {
        case 21:
            return removeAndDeleteMappingDepedents(object);
        case 44:
            return removeAndDeleteMappletDepedents(object);
        case 68:
            return removeAndDeleteSessionDepedents(object);
        case 70:
        case 71:
            return removeAndDeleteWorkflowDepedents(object);
        default:
            return 0;
    }
}

namespace {
// Hands each object to the cache or manager that holds it; the first failure stops the walk.
template <class List, class Remove>
[[nodiscard]] int ecachmgrRemoveEach(const List& list, Remove remove, bool backwards,
                                     const TRepositObject* except) {
    const size_t n = list.entries();
    for (size_t j = 0; j < n; ++j) {
        // With three items the indexes run 2, 1, 0 when walking backwards. The count is read once
        // before the loop, so remove must not shorten the list it is called from.
        const size_t i = backwards ? n - 1 - j : j;
        auto* item = list[i];
        if (!QVASSERT(item != nullptr) || item == except) continue;
        if (remove(item) != 0) return -1;
    }
    return 0;
}
}  // namespace

int TExportCache::removeAndDeleteMappingDepedents(TRepositObject* object) {
    auto* mapping = dynamic_cast<TLoaderMapping*>(object);
    if (!QVASSERT(mapping != nullptr)) return 0;
    // A part can lie in another folder's cache or in the manager's tables, so the manager looks
    // for its holder. Without a manager this cache is the only place left to ask.
    auto remove = [this](TRepositObject* o) {
        return m_cacheManager != nullptr ? m_cacheManager->removeAndDeleteObject(o)
                                         : removeAndDeleteObject(o);
    };
    if (ecachmgrRemoveEach(mapping->m_usedObjects, remove, false, nullptr) != 0) return -1;
    releaseMappingLists(mapping);
    return 0;
}

// Call this only after the used objects have been handed back. Both lists are cleared because the
// mapping waits for deletion longer than its parts may live, and must not refer to them any more.
void TExportCache::releaseMappingLists(TLoaderMapping* mapping) {
    // The definitions the mapping owned have no other holder now: they go with the released ones.
    for (TRepDBD* dbd : mapping->m_dbdList)
        if (dbd != nullptr) dbdSink().insert(dbd);
    mapping->m_dbdList.clear();
    mapping->m_usedObjects.clear();
}

int TExportCache::removeAndDeleteMappletDepedents(TRepositObject* object) {
    auto* mapplet = dynamic_cast<TMappletWidget*>(object);
    if (!QVASSERT(mapplet != nullptr && mapplet->getMapping() != nullptr)) return 0;
    TLoaderMapping* mapping = mapplet->getMapping();
    auto remove = [this](TRepositObject* o) {
        return m_cacheManager != nullptr ? m_cacheManager->removeAndDeleteObject(o)
                                         : removeAndDeleteObject(o);
    };
    // The mapplet itself is skipped, as it was when its parts were entered. Handing it back here
    // would release it from within its own release.
    if (ecachmgrRemoveEach(mapping->m_usedObjects, remove, true, object) != 0) return -1;
    releaseMappingLists(mapping);
    return 0;
}

int TExportCache::removeAndDeleteSessionDepedents(TRepositObject* object) {
    auto* session = dynamic_cast<TSessionTask*>(object);
    if (!QVASSERT(session != nullptr) || !session->isFetched()) return 0;
    auto remove = [this](TRepositObject* o) {
        return m_cacheManager != nullptr ? m_cacheManager->removeAndDeleteObject(o)
                                         : removeAndDeleteObject(o);
    };
    // Mirrors addDependentObjects: only a configuration lent by a cache was entered, so only such
    // a one is handed back. One that the session or a component owns stays with its owner.
    if (session->getSessionConfig() != nullptr && session->ownsSessionConfig() == 0) {
        if (remove(static_cast<TRepositObject*>(session->getSessionConfig())) != 0) return -1;
        // The configuration may have been released by the call above, so the session must not keep
        // its pointer.
        session->setSessionConfig(nullptr);
    }
    // The tasks entered with the session: those it freed alone.
    RWTValOrderedVector<TRepTask*> owned(session->getComponentTasks().entries() + 1);
    for (TRepTask* task : session->getComponentTasks())
        if (task != nullptr && session->ownsComponentTask(task) != 0) owned.append(task);
    if (ecachmgrRemoveEach(owned, remove, false, nullptr) != 0) return -1;
    session->getComponentTasks().clear();
    return 0;
}

// Hands back the reusable tasks that the components of one session instance refer to. flowHeld
// names the copies the workflow frees itself, which must not be released here as well. An instance
// that was not fetched has nothing to give back.
int TExportCache::removeAndDeleteSessionInstanceDepedents(
    TRepositObject* object, const std::unordered_set<const TRepositObject*>& flowHeld) {
    auto* instance = dynamic_cast<TSessionInstance*>(object);
    if (!QVASSERT(instance != nullptr) || !instance->isFetched()) return 0;
    auto remove = [this](TRepositObject* o) {
        return m_cacheManager != nullptr ? m_cacheManager->removeAndDeleteObject(o)
                                         : removeAndDeleteObject(o);
    };
    for (TComponentInstance* component : instance->getComponents()) {
        if (!QVASSERT(component != nullptr)) continue;
        TRepTask* task = ecachmgrInstanceTask(component, flowHeld);
        // Only a component with the instance bit in its override scope gives its task back: scope
        // 6 contains bit 4, scope 3 does not.
        if (task != nullptr && (component->getOverrideScope() & kInstanceOverride) && remove(task) != 0)
            return -1;
    }
    return 0;
}

// Hands back the parts of a fetched workflow: scheduler, e-mail task, tasks, and then the tasks of
// its session instances. The two single pointers are cleared as soon as their object is handed
// back, so that a failure further on does not leave the workflow pointing at something already
// released.
int TExportCache::removeAndDeleteWorkflowDepedents(TRepositObject* object) {
    auto* workflow = dynamic_cast<TWorkflow*>(object);
    if (!QVASSERT(workflow != nullptr) || !workflow->isFetched()) return 0;
    auto remove = [this](TRepositObject* o) {
        return m_cacheManager != nullptr ? m_cacheManager->removeAndDeleteObject(o)
                                         : removeAndDeleteObject(o);
    };
    // What a cache outside the export lends the workflow was never entered: it stays with it.
    auto entered = [this, workflow](TRepositObject* o) {
        // An object that was not lent was entered together with the workflow. A lent one counts as
        // entered only if the export's cache for its folder holds exactly this instance; one lent
        // from outside the export has to be left alone.
        if (!ecachmgrLentToFlow(*workflow, o)) return true;
        const THashObject key(o, 0);
        TExportCache* holder =
            m_cacheManager != nullptr ? m_cacheManager->getFolderCache(key.getFolderId()) : this;
        return holder != nullptr && holder->findObjectInExportCache(
                                        key, o->getShortcutObject() != nullptr ? kFlagShortcut : 0) == o;
    };
    if (workflow->m_scheduler != nullptr) {
        TRepositObject* scheduler = workflow->m_scheduler;
        if (entered(scheduler) && remove(scheduler) != 0) return -1;
        workflow->m_scheduler = nullptr;
    }
    if (workflow->m_emailTask != nullptr) {
        if (entered(workflow->m_emailTask) && remove(workflow->m_emailTask) != 0) return -1;
        workflow->m_emailTask = nullptr;
    }
    if (ecachmgrRemoveEach(workflow->getTasks(), remove, false, nullptr) != 0) return -1;
    workflow->releaseTasks();
    const std::unordered_set<const TRepositObject*> flowHeld = ecachmgrFlowHeld(*workflow);
    for (TTaskInstance* instance : workflow->getTaskInstances())
        if (instance != nullptr && instance->getObjectType() == 68 &&
            removeAndDeleteSessionInstanceDepedents(instance, flowHeld) != 0)
            return -1;
    return 0;
}

// Frees the objects listed by deleteObject, but only once the table holds ten entries for each
// bucket: with 65 buckets from 650 entries on. Below that they wait for the destructor. Any
// pointer to a released object may become invalid here, which means during an insertion.
void TExportCache::deleteObjectsInCache() {
    if (!m_objectTable || m_objectTable->entries() < 10u * m_hashSize || m_deletedList.isEmpty()) return;
    TExpDbdSink& sink = dbdSink();
    while (!m_deletedList.isEmpty()) {
        TRepositObject* object = m_deletedList.removeFirst();
        // Erased before the object is deleted. A new object may be allocated at the same address,
        // and listDeleted would take it for one already listed.
        m_deletedSet.erase(object);
        if (!QVASSERT(object != nullptr)) continue;
        // Its parts may still be held by a cache or wait further down in this list, so the
        // composite must be cut from them before it is deleted.
        if (ecachmgrIsComposite(object->getObjectType())) clearChildren(object, &sink);
        disposeObject(object, sink);
    }
}

// The first pass of a release, over the entry table, the held objects and the objects waiting for
// deletion. It has to be finished in all caches before any of them deletes an object, because the
// parts of a composite can lie in another folder's cache. Expanded mappings are not covered;
// deleteExpandedMapping cuts them loose itself.
void TExportCache::clearCompositeObjects() {
    TExpDbdSink& sink = dbdSink();
    if (m_objectTable)
        m_objectTable->forEach([&](THashObject* entry) {
            if (!QVASSERT(entry != nullptr && entry->getObject() != nullptr)) return;
            if (ecachmgrIsComposite(entry->getObject()->getObjectType()))
                clearChildren(entry->getObject(), &sink);
        });
    for (TRepositObject* object : m_heldObjects)
        if (QVASSERT(object != nullptr) && ecachmgrIsComposite(object->getObjectType()))
            clearChildren(object, &sink);
    for (TRepositObject* object : m_deletedList)
        if (QVASSERT(object != nullptr) && ecachmgrIsComposite(object->getObjectType()))
            clearChildren(object, &sink);
}

// Deletes the expanded copies, last one first. It runs before the entry table is emptied, while
// the objects the copies were built from still exist.
void TExportCache::deleteExpandedMapping() {
    if (!m_expandedMappings) return;
    TExpDbdSink& sink = dbdSink();
    while (!m_expandedMappings->isEmpty()) {
        TLoaderMapping* mapping = m_expandedMappings->removeLast();
        if (!QVASSERT(mapping != nullptr)) continue;
        clearChildren(mapping, &sink);
        mapping->deleteExpandedMapping();
        // Undoing the expansion deleted the copy's own mapplet transformations; what the
        // expansion parked besides (the mapplets' transformations and source definitions) is
        // held by this cache, which deletes it once with the rest.
        mapping->m_parkedWidgets.clear();
        mapping->m_parkedDBDs.clear();
        delete mapping;
    }
    // Dropping the container makes a second call return at once, and insertObject then meets its
    // assertion instead of filling a list that nobody would empty.
    m_expandedMappings.reset();
}

TExportCache::~TExportCache() {
    // The sink may be the manager's set, so the manager has to outlive its caches. It deletes them
    // in releaseObjects while that set still exists.
    TExpDbdSink* sink = m_sink;
    // The borrowed pointers are dropped first, so that nothing run by the deletions below can
    // reach the client's cache, the manager or the graph through this cache.
    m_clientCache = nullptr;
    m_cacheManager = nullptr;
    m_graph = nullptr;
    // A manager has already done this for all its caches before deleting the first one. A cache on
    // its own has to do it here, ahead of its own deletions.
    clearCompositeObjects();
    // Without a manager nobody else deletes the expanded copies.
    if (sink == &m_ownDbds) deleteExpandedMapping();
    if (m_objectTable) {
        for (THashObject* entry : m_objectTable->takeAll()) {
            disposeObject(entry->takeObject(), *sink);
            delete entry;
        }
        m_objectTable.reset();
    }
    for (TRepositObject* object : m_heldObjects)
        if (QVASSERT(object != nullptr)) disposeObject(object, *sink);
    m_heldObjects.clear();
    for (TRepositObject* object : m_deletedList)
        if (QVASSERT(object != nullptr)) disposeObject(object, *sink);
    m_deletedList.clear();
    m_dbdTable.clear();
    // Definitions come last, because they take the sources with them that disposeObject put off.
    // Under a manager this set is empty, since the manager's sink was used.
    for (TRepDBD* dbd : m_ownDbds) delete dbd;
    m_ownDbds.clear();
}

// ---- adding by kind ----

int TExportCache::addSource(TRepSource* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
// These add methods answer -1 for null, whereas addObject itself answers 0.
int TExportCache::addTarget(TRepTarget* o) {
    return QVASSERT(o != nullptr) ? addObject(static_cast<TRepositObject*>(o)) : -1;
}
int TExportCache::addWidget(TRepWidget* o) {
    return QVASSERT(o != nullptr) ? addObject(static_cast<TRepositObject*>(o)) : -1;
}
int TExportCache::addMapping(TLoaderMapping* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
int TExportCache::addMapplet(TMappletWidget* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
int TExportCache::addTask(TRepTask* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
int TExportCache::addSessionConfig(TSessionConfig* o) {
    return QVASSERT(o != nullptr) ? addObject(static_cast<TRepositObject*>(o)) : -1;
}
int TExportCache::addScheduler(TRepScheduler* o) {
    return QVASSERT(o != nullptr) ? addObject(static_cast<TRepositObject*>(o)) : -1;
}
int TExportCache::addWorkflow(TWorkflow* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
int TExportCache::addWorklet(TWorkflow* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
int TExportCache::addConnection(TRepConnection* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}
int TExportCache::addServer(TRepServerInfo* o) {
    return QVASSERT(o != nullptr) ? addObject(o) : -1;
}

// ---- the manager ----

TExpCacheManager::TExpCacheManager(TRepositoryBase* repository, TDepGraph* graph,
                                   TRepositCacheManager* clientCacheManager)
    : m_repository(repository), m_clientCacheManager(clientCacheManager), m_graph(graph) {}

// Finds the cache of a folder or makes it, so only folder 0 gives null. A new cache is tied to the
// client's cache for the folder, if there is one. Since the list can grow here, a loop over
// m_folderCaches must not call this for a folder that may be new.
TExportCache* TExpCacheManager::getFolderCache(unsigned folderId) {
    if (folderId == 0) return nullptr;
    for (TExportCache* cache : m_folderCaches)
        if (QVASSERT(cache != nullptr) && cache->getSubjectId() == folderId) return cache;
    auto* cache = new TExportCache(folderId, this, m_graph);
    if (m_clientCacheManager != nullptr)
        if (TCacheManager* client = m_clientCacheManager->getFolderCache(folderId, 0, nullptr))
            cache->setClientCache(client);
    m_folderCaches.append(cache);
    return cache;
}

// Sends a request to the right holder. A global id goes to the global table unless the type asked
// for is a shortcut, connections and servers go to the manager's lists, and the rest goes to the
// folder's cache. A folder, id or type of 0 gives null, also for connections, although those are
// kept without a folder.
TRepositObject* TExpCacheManager::getObject(uint32_t f, uint32_t i, uint32_t t, uint32_t v, uint32_t fifth,
                                            int c, int seventh, int eighth, uint32_t flags) {
    if (f == 0 || i == 0 || t == 0) return nullptr;
    THashObject key(f, t, i, v);
    if (THashObject::isGDRId(i) && !TDepConfig::isShortcut(t)) return getGDRObject(key, c);
    if (ecachmgrIsConnection(t) || t == 41) return getGlobalObject(key, c);
    TExportCache* cache = getFolderCache(f);
    return cache != nullptr ? cache->getObject(i, t, v, fifth, c, seventh, eighth, flags) : nullptr;
}

// Chooses the holder of an object: a list for connections and servers, the global table, a folder
// cache, or the hidden container for what fits none of them. 0 also covers an object whose key is
// taken by another. After -1 the caller must not delete the object, because it has been given a
// holder nevertheless.
int TExpCacheManager::addObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    // An object never given an id can be neither looked up nor written, and the export of what
    // holds it fails; kept with the hidden objects, it is still deleted once.
    if (object->getObjectId() == 0) {
        addToHiddenContainer(object);
        return -1;
    }
    THashObject k(object, 0);
    if (k.getObjectType() == 83 || k.getObjectType() == 41) {
        QVASSERT(k.getFolderId() != 0);  // global objects have no folder cache
        return addGlobalObject(object);
    }
    TExportCache* cache = getFolderCache(k.getFolderId());
    // A global object reached through a shortcut of this folder is filed in the folder's cache,
    // under the shortcut's key; any other goes into the one table shared by all folders.
    if (THashObject::isGDRId(k.getObjectId()) &&
        !(object->getShortcutObject() != nullptr && cache != nullptr && cache->objectBelongToCache(object))) {
        TRepositObject* g = getGDRObject(k, 1);
        if (g != nullptr) {
            // The table keeps the instance that came first. A second one is put away, so that it
            // is still deleted with the manager.
            if (g != object) addToHiddenContainer(object);
            return 0;
        }
        if (!m_gdrTable) m_gdrTable = std::make_unique<THashObjectTable>(kGdrBuckets, &THashObject::gdrHash);
        m_gdrTable->insert(new THashObject(object, 1));
        return 0;
    }
    if (!QVASSERT(cache != nullptr)) {
        // Nothing will hold it: kept with the hidden objects so that it is still deleted once.
        addToHiddenContainer(object);
        return -1;
    }
    // An object of another repository has no folder cache here (and the cache would hand it
    // back): it is kept with the hidden objects.
    if (!cache->objectBelongToCache(object)) {
        addToHiddenContainer(object);
        return 0;
    }
    return cache->addObject(object);
}

TRepositObject* TExpCacheManager::getGDRObject(const THashObject& key, int cacheOnly) {
    TRepositObject* r = nullptr;
    if (m_gdrTable)
        if (THashObject* entry = m_gdrTable->find(key)) r = entry->getObject();
    if (r != nullptr || cacheOnly) return r;
    r = getObjectFromRepository(key, 0);
    if (r == nullptr) return nullptr;
    if (!m_gdrTable) m_gdrTable = std::make_unique<THashObjectTable>(kGdrBuckets, &THashObject::gdrHash);
    // The object is entered without its parts, and the release code relies on that: a global
    // object is not cut loose but deletes what it refers to itself.
    m_gdrTable->insert(new THashObject(r, 1));
    return r;
}

// Finds a connection or server by id alone; folder and version of the key play no part. A type
// other than 83 is searched among the servers. Without cacheOnly a miss is fetched and added to
// the list, which then owns it.
TRepositObject* TExpCacheManager::getGlobalObject(const THashObject& key, int cacheOnly) {
    TRepositObject* found = nullptr;
    if (key.getObjectType() == 83) {
        if (m_connections)
            for (TRepConnection* connection : *m_connections)
                if (QVASSERT(connection != nullptr) && connection->getObjectId() == key.getObjectId())
                    found = connection;
    } else if (m_servers) {
        for (TRepServerInfo* server : *m_servers)
            if (QVASSERT(server != nullptr) && server->getObjectId() == key.getObjectId()) found = server;
    }
    if (found != nullptr || cacheOnly) return found;
    TRepositObject* r = getObjectFromRepository(key, 0);
    if (r == nullptr) return nullptr;
    return addGlobalObject(r) == 0 ? r : nullptr;
}

// Adds a server or connection to its list, which is made on first use. The check for duplicates
// compares pointers, so two instances with the same id are both kept and both deleted. An object
// of an unexpected class goes to the hidden container, and the answer is still 0 because it has a
// holder.
int TExpCacheManager::addGlobalObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    const unsigned kind = ecachmgrKind(object);
    if (kind == 41) {
        auto* server = dynamic_cast<TRepServerInfo*>(object);
        if (!QVASSERT(server != nullptr)) {
            addToHiddenContainer(object);
            return 0;
        }
        if (!m_servers) m_servers = std::make_unique<RWTValOrderedVector<TRepServerInfo*>>(5);
        if (!m_servers->contains(server)) m_servers->append(server);
        return 0;
    }
    auto* connection = dynamic_cast<TRepConnection*>(object);
    if (!QVASSERT(ecachmgrIsConnection(kind) && connection != nullptr)) {
        addToHiddenContainer(object);
        return 0;
    }
    if (!m_connections) m_connections = std::make_unique<RWTValOrderedVector<TRepConnection*>>(10);
    if (!m_connections->contains(connection)) m_connections->append(connection);
    return 0;
}

// Fetches one object, enters it nowhere and gives it to the caller, who has to find it a holder or
// delete it. Null covers a failed fetch, an empty answer and an unknown key type alike.
TRepositObject* TExpCacheManager::getObjectFromRepository(const THashObject& key, unsigned flags) {
    if (!QVASSERT(m_repository != nullptr)) return nullptr;
    TExportCache* cache = getFolderCache(key.getFolderId());
    void* savedCache = m_repository->getCacheManager();
    const unsigned savedProject = m_repository->getProjId();
    // The repository works for one cache and one project at a time, so both are switched for the
    // fetch. The destructor puts them back on each of the many returns. If a fetch for folder 7
    // starts during one for folder 5, the outer one finds its 5 again afterwards.
    struct Restore {
        TRepositoryBase* repository;
        void* cache;
        unsigned project;
        ~Restore() {
            repository->setCacheManager(cache);
            repository->setProjId(project);
        }
    } restore{m_repository, savedCache, savedProject};
    if (key.getObjectType() != 83 && key.getObjectType() != 41) {
        // Connections and servers belong to no folder; the others fetch for theirs.
        if (!QVASSERT(cache != nullptr)) return nullptr;
        // The repository hands this pointer back as void*, so it must be stored as a TCacheManager
        // pointer and read back as the same type; a conversion from another class could give a
        // different address.
        m_repository->setCacheManager(static_cast<TCacheManager*>(cache));
        m_repository->setProjId(cache->getSubjectId());
    }
    const unsigned i = key.getObjectId();
    const unsigned v = key.getVersionNumber();
    const unsigned f = key.getFolderId();
    TRepositObject* out = nullptr;
    // The common end of the fetches. After a failure it deletes whatever was delivered, since the
    // caller only learns of null; after a success it ties the object to this repository.
    auto take = [&](int status, TRepositObject* object) -> TRepositObject* {
        if (status != 0 || object == nullptr) {
            delete object;
            return nullptr;
        }
        object->changeReposit(m_repository);
        return object;
    };
    switch (key.getObjectType()) {
        case 1: {
            // A source is fetched by way of its definition, whose id is looked up first; 0 means
            // there is none. Only the root source is returned, and the definition stays reachable
            // through it: insertObject enters it from there and disposeObject releases it from
            // there.
            const unsigned d = m_repository->getSourceDBDId(i);
            if (d == 0) return nullptr;
            TRepDBD* dbd = nullptr;
            const int status = m_repository->fetchDBD(d, v, 0, dbd, 1, 0);
            if (status != 0 || dbd == nullptr || dbd->getSource() == nullptr) {
                delete dbd;
                return nullptr;
            }
            dbd->changeReposit(m_repository);
            dbd->getSource()->changeReposit(m_repository);
            return dbd->getSource();
        }
        case 2: {
            TRepTarget* target = nullptr;
            const int status = m_repository->fetchTarget(i, v, 0, target, 1, 0);
            return take(status, static_cast<TRepositObject*>(target));
        }
        case 21: {
            TLoaderMapping* mapping = nullptr;
            const int status =
                m_repository->fetchMapping(i, v, 0, mapping, 1, nullptr, static_cast<int>(flags & 1), 0);
            return take(status, mapping);
        }
        case 22: {
            TRepDBD* dbd = nullptr;
            const int status = m_repository->fetchDBD(i, v, 0, dbd, 1, 0);
            return take(status, dbd);
        }
        case 23: {
            TRepTable* widget = nullptr;
            const int status = m_repository->fetchWidget(i, v, 0, widget, 1, 0, 0);
            return take(status, widget);
        }
        case 41: {
            TRepServerInfo* server = nullptr;
            const int status = m_repository->FetchRepServerInfo(i, server);
            return take(status, server);
        }
        case 44: {
            TMappletWidget* mapplet = nullptr;
            const int status = m_repository->fetchMappletFromWidgetId(i, v, 0, mapplet, 1, nullptr, 0);
            return take(status, mapplet);
        }
        case 69: {
            const int status = m_repository->fetchScheduler(f, i, v, 0, out, 3);
            return take(status, out);
        }
        case 70:
        case 71:
        case 82: {
            const int status = m_repository->fetchTask(f, i, v, 0, out, 3);
            return take(status, out);
        }
        case 72: {
            const int status = m_repository->fetchObjectOfType(f, i, 72, v, 0, out, 3);
            return take(status, out);
        }
        case 83: {
            TRepConnection* connection = nullptr;
            const int status = m_repository->fetchConnection(i, connection);
            return take(status, connection);
        }
        default:
            QVASSERT(false);
            return nullptr;
    }
}

// Asks the client's caches first, then the manager's own list and, unless cacheOnly is set, the
// repository. The key has folder 0, for which there is no folder cache; getObjectFromRepository
// accepts that for connections and servers only.
TRepConnection* TExpCacheManager::getConnection(unsigned id, int cacheOnly, int, int) {
    if (!QVASSERT(id != 0)) return nullptr;
    if (m_clientCacheManager != nullptr)
        if (TRepConnection* found = m_clientCacheManager->getConnection(id, 1, 0, 1)) return found;
    return dynamic_cast<TRepConnection*>(getGlobalObject(THashObject(0, 83, id, 0), cacheOnly));
}

TRepServerInfo* TExpCacheManager::getServer(unsigned id, int cacheOnly, int, int) {
    if (!QVASSERT(id != 0)) return nullptr;
    if (m_clientCacheManager != nullptr)
        if (TRepServerInfo* found = m_clientCacheManager->getServer(id, 1, 0, 1)) return found;
    return dynamic_cast<TRepServerInfo*>(getGlobalObject(THashObject(0, 41, id, 0), cacheOnly));
}

// Finds a connection by type and by name, ignoring case, and answers 0 when there is none. The
// client's caches come first, then the manager's list, then the repository. Deleted connections in
// the list are passed over. The last step looks up the id only; the connection itself is not
// fetched.
unsigned TExpCacheManager::getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) {
    if (!QVASSERT(!name.isEmpty() && connectionType != 0)) return 0;
    if (m_clientCacheManager != nullptr)
        if (unsigned id = m_clientCacheManager->getConnectionId(name, connectionType, 0)) return id;
    if (m_connections)
        for (TRepConnection* connection : *m_connections)
            if (QVASSERT(connection != nullptr) && connection->getObjectType() == connectionType &&
                qvUStricmp(connection->getName().c_str(), name.c_str()) == 0 && !connection->isDeleted())
                return connection->getObjectId();
    if (cacheOnly || !QVASSERT(m_repository != nullptr)) return 0;
    unsigned id = 0;
    // A nonzero status means that the lookup failed, and whatever it left in id is then not used.
    return m_repository->findConnectionId(name, connectionType, id) != 0 ? 0 : id;
}

// Works like getConnectionId, but servers have no type to compare and are matched by display name.
unsigned TExpCacheManager::getServerId(const QvUString& name, int cacheOnly) {
    if (!QVASSERT(!name.isEmpty())) return 0;
    if (m_clientCacheManager != nullptr)
        if (unsigned id = m_clientCacheManager->getServerId(name, 0)) return id;
    if (m_servers)
        for (TRepServerInfo* server : *m_servers)
            if (QVASSERT(server != nullptr) && qvUStricmp(server->getDispName().c_str(), name.c_str()) == 0 &&
                !server->isDeleted())
                return server->getObjectId();
    if (cacheOnly || !QVASSERT(m_repository != nullptr)) return 0;
    unsigned id = 0;
    return m_repository->findServerId(name, id) != 0 ? 0 : id;
}

// Searches the client's other folders for shortcuts to the object of this key and returns the one
// saved last, or null. The shortcuts are probed by the id of the object they lead to, with the
// shortcut type that belongs to the type of the key.
TRepositObject* TExpCacheManager::findCorrespondingShortcutInClientCache(const THashObject& key) {
    if (m_clientCacheManager == nullptr) return nullptr;
    const RWTPtrOrderedVector<TCacheManager>* clientCaches = m_clientCacheManager->getFolderCaches();
    if (clientCaches == nullptr) return nullptr;
    TRepositObject* best = nullptr;
    uint32_t newest = 0;
    // The list may grow while it is walked (getFolderCache makes caches): walk by index.
    std::vector<unsigned> folders;
    for (size_t i = 0; i < clientCaches->entries(); ++i) {
        const TCacheManager* client = (*clientCaches)[i];
        // The key's own folder is left out, since getObjectInCache has already asked the client
        // about it.
        if (QVASSERT(client != nullptr) && client->getSubjectId() != key.getFolderId())
            folders.push_back(client->getSubjectId());
    }
    for (unsigned folder : folders) {
        TExportCache* cache = getFolderCache(folder);
        if (!QVASSERT(cache != nullptr)) continue;
        THashObject probe(folder, TRepObjectType::getShortcutType(key.getObjectType()), key.getObjectId(),
                          key.getVersionNumber());
        TRepositObject* s = cache->getObjectInClientCache(probe, 0);
        if (s == nullptr || s->getShortcutObject() == nullptr) continue;
        if (key.getVersionNumber() != 0 && s->getVersionNumber(1) != key.getVersionNumber()) continue;
        // The comparison is strict, so of two shortcuts saved at the same time the one from the
        // earlier folder wins, and a save time of 0 is not accepted at all.
        if (s->getUTCLastSavedTime(1) > newest) {
            best = s;
            newest = s->getUTCLastSavedTime(1);
        }
    }
    return best;
}

// The holder for objects that no table can serve. Lookups do not search it; it exists so that
// these objects are deleted with the manager. The parts of a composite are entered nevertheless,
// because releaseObjects will cut the composite loose from them.
void TExpCacheManager::addToHiddenContainer(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return;
    if (!m_hiddenContainer) m_hiddenContainer = std::make_unique<RWTValOrderedVector<TRepositObject*>>(20);
    // An object already here had its parts entered on its first arrival, and a second entry would
    // have it disposed of twice.
    if (m_hiddenContainer->contains(object)) return;
    // A dependent is held by the manager whether or not it could be entered.
    if (ecachmgrIsComposite(ecachmgrKind(object))) (void)TExportCache::addDependentObjects(object, this);
    m_hiddenContainer->append(object);
}

// Passes a release to the container that holds the object. Folder objects are counted in the
// graph, so they may survive the call. Global objects, connections and servers are not counted:
// the first call takes them out and disposes of them. -1 means that no container holds the object.
int TExpCacheManager::removeAndDeleteObject(TRepositObject* object) {
    if (!QVASSERT(object != nullptr)) return -1;
    THashObject k(object, 0);
    if (THashObject::isGDRId(k.getObjectId()) && object->getShortcutObject() == nullptr) {
        if (!m_gdrTable) return -1;
        THashObject* found = m_gdrTable->find(k);
        // Another instance may sit under the same key; it must not be released in place of the one
        // handed in.
        if (found == nullptr || found->getObject() != object) return -1;
        THashObject* entry = m_gdrTable->remove(k);
        QVASSERT(entry == found);
        // Nothing a global object refers to was entered anywhere: it is not detached.
        TExportCache::disposeObject(entry->takeObject(), m_dbds);
        delete entry;
        return 0;
    }
    if (k.getObjectType() == 83) {
        auto* connection = dynamic_cast<TRepConnection*>(object);
        if (!m_connections || !QVASSERT(connection != nullptr)) return -1;
        const size_t at = m_connections->index(connection);
        if (at == RW_NPOS) return -1;
        delete m_connections->removeAt(at);
        return 0;
    }
    if (k.getObjectType() == 41) {
        auto* server = dynamic_cast<TRepServerInfo*>(object);
        if (!m_servers || !QVASSERT(server != nullptr)) return -1;
        const size_t at = m_servers->index(server);
        if (at == RW_NPOS) return -1;
        delete m_servers->removeAt(at);
        return 0;
    }
    // The list is searched directly, because getFolderCache would make a new and empty cache for a
    // folder that has none.
    for (TExportCache* cache : m_folderCaches)
        if (cache != nullptr && cache->getSubjectId() == k.getFolderId())
            return cache->removeAndDeleteObject(object);
    return -1;
}

TExpCacheManager::~TExpCacheManager() {
    // Cleared ahead of the release, so that nothing run by the deletions can use the repository,
    // the graph or the client's caches through the manager.
    m_repository = nullptr;
    m_graph = nullptr;
    m_clientCacheManager = nullptr;
    releaseObjects();
}

// Releases everything in a fixed order. First all composites, in every folder cache and in the
// hidden container, are cut loose from their parts; then the holders delete their objects; the
// definitions collected on the way go last. Deleting one cache before the composites of another
// were cut loose would leave those with pointers to freed parts.
void TExpCacheManager::releaseObjects() {
    for (TExportCache* cache : m_folderCaches) {
        if (!QVASSERT(cache != nullptr)) continue;
        cache->clearCompositeObjects();
        cache->deleteExpandedMapping();
    }
    if (m_hiddenContainer)
        for (TRepositObject* object : *m_hiddenContainer)
            if (object != nullptr && ecachmgrIsComposite(object->getObjectType()))
                TExportCache::clearChildren(object, &m_dbds);
    // The objects of the global table are not detached: nothing they refer to was entered
    // anywhere, so each deletes what it holds.
    for (TExportCache* cache : m_folderCaches) delete cache;
    m_folderCaches.clear();
    if (m_gdrTable) {
        for (THashObject* entry : m_gdrTable->takeAll()) {
            TExportCache::disposeObject(entry->takeObject(), m_dbds);
            delete entry;
        }
        m_gdrTable.reset();
    }
    if (m_connections)
        for (TRepConnection* connection : *m_connections) delete connection;
    m_connections.reset();
    if (m_servers)
        for (TRepServerInfo* server : *m_servers) delete server;
    m_servers.reset();
    if (m_hiddenContainer)
        for (TRepositObject* object : *m_hiddenContainer)
            if (QVASSERT(object != nullptr)) TExportCache::disposeObject(object, m_dbds);
    m_hiddenContainer.reset();
    // All holders have emptied themselves into this set by now, so no definition is deleted while
    // a source of it is still due to be looked at.
    for (TRepDBD* dbd : m_dbds) delete dbd;
    m_dbds.clear();
}
