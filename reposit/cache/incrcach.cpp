/*
 * Holds a folder's repository objects for an overlay laid over an optional primary cache. A
 * request tries the overlay's own hash table first, then borrows from the primary, and goes to the
 * repository last. Whatever comes back passes through one holding routine that decides whether the
 * object enters the table, joins the list of foreign objects, or is dropped as a duplicate. Each
 * table entry records whether its object was borrowed, and the destructor relies on that to free
 * just what the overlay owns. A manager creates these overlays and pairs each with the primary for
 * the same folder and repository.
 */
#include "reposit/cache/incrcach.h"

#include <memory>

#include "reposit/cache/rvcache.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tfolder.h"
#include "reposit/object/tobjtype.h"
#include "reposit/object/tshrtcut.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"
#include "reposit/session_instances/tsesscfg.h"
#include "reposit/source_target/tsource.h"
#include "reposit/source_target/ttarget.h"
#include "reposit/transformations/twidget.h"
#include "reposit/workflows/tscheduler.h"
#include "reposit/workflows/tworkflow.h"

// Yields a bool and carries on after reporting, so callers can write if (!IC_ASSERT(x)) and take
// their own way out.
#define IC_ASSERT(expr) ((expr) ? true : (qvassert("common/reposit/incrcach", __LINE__), false))
#define IC_REPORT() qvassert("common/reposit/incrcach", __LINE__)

namespace {

constexpr int kShortcutMode = 1;            // fetch mode of single objects
constexpr int kIncrcachFetchWithParts = 3;  // fetch mode of schedulers and session configurations
constexpr unsigned kSessionType = 68;
constexpr unsigned kConnectionType = 83;
constexpr unsigned kDeepFetchSessionParts = 2;
// The low 25 bits of a hash seed hold the id (up to 33554431) and the upper 7 hold the type.
// Larger ids or types lose their high bits here, which can only cause collisions: matching
// compares the full values.
constexpr uint32_t kIdMask = 0x1FFFFFF;
constexpr unsigned kTypeShift = 25;

// Transformations and tasks are looked up under one kind each.
unsigned foldedType(unsigned type) {
    // Entries that can match one another must hash alike. A stored task has its concrete type
    // while a request may ask for CACHE_ALL_TASKS, so both are folded to one kind, or the look-up
    // would search the wrong bucket. Widgets follow the same rule.
    if (type == CACHE_WIDGET || TRepObjectType::isWidget(type)) return CACHE_WIDGET;
    if (type == CACHE_ALL_TASKS || TRepObjectType::isTask(type)) return CACHE_ALL_TASKS;
    return type;
}

int isTaskKind(unsigned type) {
    return type == CACHE_ALL_TASKS || TRepObjectType::isTask(type) ? 1 : 0;
}

// The object's own identity as a table key of this folder.
TCachableObjectKey incrcachKeyOf(const TRepositObject* object, unsigned folderId) {
    // The folder is passed in, not read from the object, so the key always names the overlay's
    // folder.
    return TCachableObjectKey(object->getObjectId(), folderId, object->getObjectType(),
                              object->getVersionNumber(0), object->getParentRefTime());
}

// Two handles on one repository: the same object, or the same non-zero id.
int incrcachSameRepository(const TRepositoryBase* a, const TRepositoryBase* b) {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    // An id of 0 proves nothing: two distinct handles that both report 0 count as different
    // repositories.
    return a->getRepositID() != 0 && a->getRepositID() == b->getRepositID() ? 1 : 0;
}

// Deletes what a fetch handed over; a source goes with the definition that owns it.
void deleteFetched(TRepositObject* object) {
    if (object == nullptr) return;
    // Children are cleared while the object is still alive, whichever of the two deletes below
    // follows.
    TFolderCacheManager::clearChildren(object);
    if (auto* source = dynamic_cast<TRepSource*>(object)) {
        if (TRepDBD* dbd = source->getDBD()) {
            delete dbd;
            return;
        }
    }
    delete object;
}

// Takes a fetch's out object whatever the status: a failed fetch keeps nothing. Called after the
// fetch, never with it as an argument: the out pointer must be read once the fetch has filled it.
template <class T>
TRepositObject* fetched(int status, T* object) {
    // Owning the object before the status is tested means that one filled in by a failed fetch is
    // still freed on the early return.
    std::unique_ptr<T> owned(object);
    if (status != 0) return nullptr;
    return owned.release();
}

}  // namespace

// ---- TCachableObject ----

TCachableObject::~TCachableObject() = default;

// The match is one-sided: a general kind in the key accepts a concrete type in this entry, but a
// concrete type in the key does not accept a different stored one. Call it on the stored entry
// with the request as the argument.
int TCachableObject::doesTypeAndIdMatch(const TCachableObject& key) const {
    if (getObjectId() != key.getObjectId()) return 0;
    const unsigned mine = getObjectType();
    const unsigned asked = key.getObjectType();
    if (mine == asked) return 1;
    if (asked == CACHE_ALL_TASKS) return isTaskKind(mine);
    if (asked == CACHE_WIDGET) return mine == CACHE_WIDGET || TRepObjectType::isWidget(mine) ? 1 : 0;
    return 0;
}

// The same object always matches. Otherwise type and id must match, then the version, and for
// composite objects the ref time too. A key with version 0 and ref time 0 means "latest": it
// matches a stored version 7 if that entry is the latest, while a key with version 5 does not.
int TCachableObject::operator==(const TCachableObject& key) const {
    // The null test stops two sides that both lack an object from matching merely because their
    // pointers are equal.
    if (getObject() != nullptr && getObject() == key.getObject()) return 1;
    if (!doesTypeAndIdMatch(key)) return 0;
    const int sameVersion = getVersionNumber() == key.getVersionNumber();
    if (TRepObjectType::isCompositeObject(getObjectType())) {
        if (sameVersion && getRefTime() == key.getRefTime()) return 1;
    } else if (sameVersion) {
        return 1;
    }
    return key.getVersionNumber() == 0 && key.getRefTime() == 0 && isLatestVersion() ? 1 : 0;
}

// Spreads the type bits downwards, since they sit above bit 24 and a plain modulo could miss them.
// With 16 buckets an unmixed seed for id 5 would land in bucket 5 whatever its type. The
// arithmetic is unsigned, so overflow wraps in a defined way.
uint32_t TCachableObject::mix(uint32_t h) {
    h += ~(h << 15);
    h ^= h >> 10;
    h += h << 3;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
    return h;
}

uint32_t TCachableObject::hashOf(const TCachableObject& entry) {
    const uint32_t type = foldedType(entry.getObjectType());
    // For a folded type of 2 and id 5 the seed is (2 << 25) + 5 = 67108869. Version and ref time
    // stay out of it, so every version of an object shares a bucket and a "latest" key can find
    // them.
    return mix((type << kTypeShift) + (entry.getObjectId() & kIdMask));
}

// ---- TCachedObject ----

TCachedObject::TCachedObject(TRepositObject* object, int borrowed) : m_object(object), m_borrowed(borrowed) {
    IC_ASSERT(object != nullptr);
}

// This and the getters below read the live object and don't keep copies. An object's id and type
// must therefore not change while it is held, or its entry would sit in a bucket that look-ups no
// longer search.
unsigned TCachedObject::getObjectId() const {
    return m_object ? m_object->getObjectId() : 0;
}
unsigned TCachedObject::getSubjectId() const {
    return m_object ? m_object->getSubjectId(0) : 0;
}
unsigned TCachedObject::getObjectType() const {
    return m_object ? m_object->getObjectType() : 0;
}
unsigned TCachedObject::getVersionNumber() const {
    return m_object ? m_object->getVersionNumber(0) : 0;
}
unsigned TCachedObject::getRefTime() const {
    return m_object ? m_object->getParentRefTime() : 0;
}
// "Latest" is judged by the object's visibility flag, not by comparing version numbers with other
// entries.
int TCachedObject::isLatestVersion() const {
    return m_object && m_object->getIsVisible(0) ? 1 : 0;
}

// ---- TCachableObjectSet ----

TCachableObjectSet::TCachableObjectSet(size_t buckets) : m_buckets(buckets == 0 ? 1 : buckets) {}

// The set owns its entries, so a pointer returned by find or passed to a visitor is valid only as
// long as the set.
TCachableObjectSet::~TCachableObjectSet() {
    for (auto& bucket : m_buckets)
        for (TCachableObject* entry : bucket) delete entry;
}

void TCachableObjectSet::grow() {
    // Each entry must be placed again because its bucket depends on the bucket count. Entries with
    // equal hashes keep their relative order, so find still returns the earliest of several
    // matches.
    std::vector<std::vector<TCachableObject*>> bigger(m_buckets.size() * 2);
    for (auto& bucket : m_buckets)
        for (TCachableObject* entry : bucket)
            bigger[TCachableObject::hashOf(*entry) % bigger.size()].push_back(entry);
    m_buckets.swap(bigger);
}

// Takes ownership of the entry and does not look for duplicates; callers check beforehand.
void TCachableObjectSet::insert(TCachableObject* entry) {
    if (entry == nullptr) return;
    // Keeps the average at two entries per bucket or fewer: with 4 buckets the ninth insert sees 9
    // > 8 and doubles them to 8. Growth has to come before the index is computed, as the modulo
    // uses the new size.
    if (m_entries + 1 > 2 * m_buckets.size()) grow();
    m_buckets[TCachableObject::hashOf(*entry) % m_buckets.size()].push_back(entry);
    ++m_entries;
}

// The stored entry stands on the left of the comparison because matching is one-sided: the key is
// the one allowed to ask for a general kind or the latest version.
TCachableObject* TCachableObjectSet::find(const TCachableObject& key) const {
    for (TCachableObject* entry : m_buckets[TCachableObject::hashOf(key) % m_buckets.size()])
        if (*entry == key) return entry;
    return nullptr;
}

// The visitor must not insert into the set, since growing or appending would invalidate the loops
// running here.
void TCachableObjectSet::forEach(const std::function<void(TCachableObject*)>& visit) const {
    for (const auto& bucket : m_buckets)
        for (TCachableObject* entry : bucket) visit(entry);
}

// ---- TIMVFolderCache: life ----

TIMVFolderCache::TIMVFolderCache(TCacheManager* primary) : m_primary(primary) {
    // Without a primary there is nothing to take the repository and folder from, so construction
    // stops after the report.
    if (!IC_ASSERT(primary != nullptr)) return;
    m_repository = primary->getRepository();
    IC_ASSERT(m_repository != nullptr);
    m_folderId = primary->getSubjectId();
    IC_ASSERT(m_folderId != 0);
}

TIMVFolderCache::TIMVFolderCache(TRepositoryBase* repository, unsigned folderId, TCacheManager* primary,
                                 TRepositCacheManager* manager, int ownsRepository)
    : m_primary(primary),
      m_folderId(folderId),
      m_repository(repository),
      m_ownsRepository(ownsRepository),
      m_manager(manager) {
    IC_ASSERT(repository != nullptr);
    IC_ASSERT(folderId != 0);
}

// Works in passes because objects refer to each other: workflows settle the fate of shared tasks
// while everything is alive, then the table's own objects are collected, and only then does
// deletion begin. The repository goes after the objects that were pointed at it.
TIMVFolderCache::~TIMVFolderCache() {
    // A task both a workflow the overlay fetched and the overlay hold goes by the workflow's rule:
    // a reusable one is the overlay's (or, borrowed, its primary's), the workflow frees its own.
    std::unordered_set<const void*> kept;
    auto holds = [this](const TRepTask* task) {
        auto* object = const_cast<TRepTask*>(task);
        return m_tableObjects.count(object) != 0 || m_shortcuts.contains(object) != 0;
    };
    auto handOver = [&holds, &kept](TRepositObject* object) {
        if (auto* workflow = dynamic_cast<TWorkflow*>(object)) workflow->handOverTasks(holds, kept);
    };
    m_table.forEach([&handOver](TCachableObject* entry) {
        // Borrowed workflows are left out, as their tasks are the primary's concern.
        if (!entry->wasBorrowed()) handOver(entry->getObject());
    });
    for (TRepositObject* object : m_shortcuts.items()) handOver(object);

    // Deletion waits until the walk is over. Deleting a definition also frees its source, which
    // may have an entry of its own further on, and visiting that entry would read freed memory.
    std::vector<TRepositObject*> own;
    m_table.forEach([&own, &kept](TCachableObject* entry) {
        if (entry->wasBorrowed()) return;
        TRepositObject* object = entry->getObject();
        if (!IC_ASSERT(object != nullptr)) return;
        TFolderCacheManager::clearChildren(object);
        // A source belongs to its definition.
        if (object->getObjectType() != CACHE_SOURCE && kept.count(object) == 0) own.push_back(object);
    });
    for (TRepositObject* object : own) delete object;
    for (TRepositObject* object : m_shortcuts.items())
        if (kept.count(object) == 0) delete object;
    m_shortcuts.clear();
    // The repository must not keep pointing at an overlay that is gone.
    if (m_repository != nullptr && m_repository->getCacheManager() == this)
        m_repository->setCacheManager(nullptr);
    if (m_ownsRepository) delete m_repository;
    delete m_folder;
}

// Loads the folder once and makes it current; later calls return 0 at once. On failure it returns
// -1 with m_folder still null, so the call can be repeated.
int TIMVFolderCache::connect() {
    IC_ASSERT(m_repository != nullptr);
    IC_ASSERT(m_folderId != 0);
    if (m_folder != nullptr) return 0;
    if (m_repository == nullptr) return -1;
    // The folder stays in a smart pointer until the fetch succeeds, so the failure path frees it
    // and the member never holds a half-read folder.
    auto folder = std::make_unique<TRepFolder>();
    if (m_repository->fetchFolder(m_folderId, folder.get()) != 0) return -1;
    m_folder = folder.release();
    m_folderName = m_folder->getFolderName();
    m_repository->makeFolderCurrent(m_folderId, *m_folder);
    return 0;
}

// A primary answers if there is one. Otherwise the name is fetched once and remembered; a failed
// fetch leaves it empty, so the next call tries again.
QvUString TIMVFolderCache::getFolderName() {
    if (m_primary != nullptr) return m_primary->getFolderName();
    if (m_folderName.isEmpty() && IC_ASSERT(m_repository != nullptr)) {
        TRepFolder folder;
        if (m_repository->fetchFolder(m_folderId, &folder) == 0) m_folderName = folder.getFolderName();
    }
    return m_folderName;
}

unsigned TIMVFolderCache::getRepositId() const {
    if (!IC_ASSERT(m_repository != nullptr)) return 0;
    return m_repository->getRepositID();
}

// ---- look-up ----

TRepositObject* TIMVFolderCache::getRepositObject(unsigned objectType, unsigned id, unsigned version,
                                                  unsigned extra, int cacheOnly, int addToCache,
                                                  int skipDeleted, int deep) {
    // The overlay keeps what it fetches whatever the caller asked.
    if (!cacheOnly && !addToCache) IC_REPORT();
    // The overlay's own table comes first, so an object it already holds wins over the primary's
    // copy.
    if (TRepositObject* held = findObject(objectType, id, version, extra)) return held;
    if (TRepositObject* borrowed =
            getObjectFromPrimaryCache(objectType, id, version, extra, skipDeleted, deep))
        return borrowed;
    // A cache-only request still consults the primary above; it is just the repository that is
    // ruled out.
    if (cacheOnly) return nullptr;
    TRepositObject* object = getObjectFromRepository(objectType, id, version, extra, deep);
    // Use the returned pointer, not the fetched one: adding may delete the fetched object in
    // favour of one already held. For example, a key with version 0 and a non-zero ref time misses
    // a held version 5, but if the fetch yields version 5 again, the held object is returned.
    return object != nullptr ? addObject(object, 0, 1) : nullptr;
}

TRepositObject* TIMVFolderCache::findObject(unsigned objectType, unsigned id, unsigned version,
                                            unsigned refTime) const {
    const TCachableObject* entry =
        m_table.find(TCachableObjectKey(id, m_folderId, objectType, version, refTime));
    return entry != nullptr ? entry->getObject() : nullptr;
}

// Asks the primary for what it already has: cacheOnly is 1, and addToCache and deep are 0. A null
// result means "not usable from there", and the caller may go on to the repository.
TRepositObject* TIMVFolderCache::getObjectFromPrimaryCache(unsigned objectType, unsigned id, unsigned version,
                                                           unsigned refTime, int skipDeleted, int deep) {
    if (m_primary == nullptr) return nullptr;
    TRepositObject* object =
        m_primary->getRepositObject(objectType, id, version, refTime, 1, 0, skipDeleted, 0);
    if (object == nullptr) return nullptr;
    // The primary's answer is checked against an explicit version, and for composites against the
    // ref time. If version 4 is asked for and version 6 comes back, it is refused. With version 0
    // any answer is accepted.
    if (version != 0) {
        if (object->getVersionNumber(0) != version) return nullptr;
        if (TRepObjectType::isCompositeObject(object->getObjectType()) &&
            object->getParentRefTime() != refTime)
            return nullptr;
    }
    // The primary was asked without depth, so the parts are read now, into the primary's own
    // object. If that fails, the task is not borrowed.
    if (deep && isTaskKind(objectType)) {
        auto* task = dynamic_cast<TRepTask*>(object);
        if (task == nullptr || task->deepFetch(0) != 0) return nullptr;
    }
    // Marked as borrowed, so the overlay's destructor leaves it to the primary.
    return addObject(object, 1, 0);
}

// Fetches by kind and returns an object the caller must hold or free, or null on failure. It does
// not enter the object in the table itself.
TRepositObject* TIMVFolderCache::getObjectFromRepository(unsigned objectType, unsigned id, unsigned version,
                                                         unsigned refTime, int deep) {
    if (!IC_ASSERT(m_repository != nullptr)) return nullptr;
    TRepositoryBase& repository = *m_repository;
    repository.setCacheManager(this);
    // This must remain a named local: a temporary would be destroyed at the end of the statement,
    // before any fetch ran.
    TAutoSetResetSubjectId folder(m_repository, m_folderId);
    TRepositObject* object = nullptr;
    switch (objectType) {
        case CACHE_SOURCE:
        case CACHE_ALL_SOURCES: {
            // A source is not fetched by itself: its id is translated to that of its definition,
            // the definition is fetched, and the source is taken from it.
            const unsigned dbdId = repository.getSourceDBDId(id);
            if (dbdId == 0) return nullptr;
            TRepDBD* dbd = nullptr;
            const int status = repository.fetchDBD(dbdId, version, refTime, dbd, kShortcutMode, 0);
            // Until the source is known to exist, the smart pointer frees the definition on the
            // way out. After release, the definition is reached and freed through the source's
            // getDBD().
            std::unique_ptr<TRepDBD> owned(dbd);
            if (status != 0 || dbd == nullptr || dbd->getSource() == nullptr) return nullptr;
            owned.release();
            // The shared step at the end repoints only the returned object, here the source, so
            // the definition is repointed separately.
            dbd->changeReposit(m_repository);
            object = dbd->getSource();
            break;
        }
        case CACHE_TARGET:
        case CACHE_ALL_TARGETS: {
            TRepTarget* target = nullptr;
            const int status = repository.fetchTarget(id, version, refTime, target, kShortcutMode, 0);
            object = fetched(status, target);
            break;
        }
        case CACHE_MAPPING: {
            TLoaderMapping* mapping = nullptr;
            const int status =
                repository.fetchMapping(id, version, refTime, mapping, kShortcutMode, nullptr, 0, 0);
            object = fetched(status, mapping);
            break;
        }
        case CACHE_DBD: {
            TRepDBD* dbd = nullptr;
            const int status = repository.fetchDBD(id, version, refTime, dbd, kShortcutMode, 0);
            object = fetched(status, dbd);
            break;
        }
        case CACHE_SERVER: {
            TRepServerInfo* server = nullptr;
            const int status = repository.FetchRepServerInfo(id, server);
            object = fetched(status, server);
            break;
        }
        case CACHE_MAPPLET: {
            TMappletWidget* mapplet = nullptr;
            const int status =
                repository.fetchMappletFromWidgetId(id, version, refTime, mapplet, kShortcutMode, nullptr, 0);
            object = fetched(status, mapplet);
            break;
        }
        case CACHE_SCHEDULER: {
            TRepositObject* scheduler = nullptr;
            const int status = repository.fetchScheduler(m_folderId, id, version, refTime, scheduler,
                                                         kIncrcachFetchWithParts);
            object = fetched(status, scheduler);
            break;
        }
        case CACHE_SESSION_CONFIG: {
            TRepositObject* config = nullptr;
            const int status = repository.fetchSessionConfig(m_folderId, id, CACHE_SESSION_CONFIG, version, 0,
                                                             config, kIncrcachFetchWithParts);
            object = fetched(status, config);
            break;
        }
        case kConnectionType: {
            TRepConnection* connection = nullptr;
            const int status = repository.fetchConnection(id, connection);
            object = fetched(status, connection);
            break;
        }
        // Tasks and widgets cover many concrete types, recognised by predicates that can't serve
        // as case labels, so they are handled here. An unknown type is reported and gives null.
        default:
            if (objectType == CACHE_WORKLET || objectType == CACHE_WORKFLOW || isTaskKind(objectType)) {
                TRepositObject* task = nullptr;
                const int status =
                    repository.fetchTask(m_folderId, id, version, refTime, task, kShortcutMode);
                object = fetched(status, task);
                if (object != nullptr && deep) {
                    auto* asTask = dynamic_cast<TRepTask*>(object);
                    // Only a request for the general task kind asks for the extra session parts; a
                    // concrete task type, workflow or worklet passes 0.
                    const unsigned parts = objectType == CACHE_ALL_TASKS ? kDeepFetchSessionParts : 0;
                    if (asTask == nullptr || asTask->deepFetch(parts) != 0) {
                        // A task whose parts could not be read is never kept.
                        deleteFetched(object);
                        return nullptr;
                    }
                }
            } else if (objectType == CACHE_WIDGET || TRepObjectType::isWidget(objectType)) {
                TRepTable* widget = nullptr;
                const int status = repository.fetchWidget(id, version, refTime, widget, kShortcutMode, 0, 0);
                object = fetched(status, widget);
            } else {
                IC_REPORT();
                return nullptr;
            }
            break;
    }
    if (object == nullptr) return nullptr;
    object->changeReposit(m_repository);
    return object;
}

// ---- holding ----

int TIMVFolderCache::belongsToThisFolder(TRepositObject* object) const {
    const TRepShortCut* shortcut = object->getShortcutObject();
    const TRepositoryBase* repository =
        shortcut != nullptr ? shortcut->getRepository() : object->getRepository();
    const unsigned folderId = shortcut != nullptr ? shortcut->getSubjectId(0) : object->getSubjectId(0);
    if (!IC_ASSERT(repository != nullptr)) return 0;
    if (folderId != m_folderId || repository->getRepositID() != getRepositId()) return 0;
    if (const auto* table = dynamic_cast<const TRepTable*>(object)) return table->isPartOfShortCut() ? 0 : 1;
    return 1;
}

void TIMVFolderCache::listForeign(TRepositObject* object) {
    // An object already in the table is not listed too, as the destructor would then delete it
    // from both places.
    if (object == nullptr || m_tableObjects.count(object)) return;
    m_shortcuts.appendOnce(object);
}

void TIMVFolderCache::putEntry(TRepositObject* object, int borrowed) {
    // The pointer set keeps one entry per object; a second entry for an owned object would mean a
    // second delete. A null object is ignored, so callers may pass a missing source.
    if (object == nullptr || m_tableObjects.count(object)) return;
    m_table.insert(new TCachedObject(object, borrowed));
    m_tableObjects.insert(object);
}

// Decides where an object is kept and returns the pointer to use from then on. With borrowed 0 the
// overlay takes ownership. Only with replaceDuplicates set can the passed object be deleted, and
// then the equal held one is returned.
TRepositObject* TIMVFolderCache::addObject(TRepositObject* object, int borrowed, int replaceDuplicates) {
    if (!IC_ASSERT(object != nullptr)) return nullptr;
    if (!belongsToThisFolder(object)) {
        // A borrowed object stays its primary cache's: only what the overlay fetched is listed
        // (and so freed) here.
        if (borrowed) return object;
        auto* source = dynamic_cast<TRepSource*>(object);
        // The definition is listed instead of its source, because deleting it frees both; listing
        // the source would leave the definition behind.
        listForeign(source != nullptr && source->getDBD() != nullptr ? source->getDBD() : object);
        return object;
    }
    if (m_tableObjects.count(object)) return object;
    const TCachableObject* entry = m_table.find(incrcachKeyOf(object, m_folderId));
    if (entry != nullptr) {
        TRepositObject* held = entry->getObject();
        const int sameVersion = held->getVersionNumber(0) == object->getVersionNumber(0);
        const int sameRefTime = held->getParentRefTime() == object->getParentRefTime();
        // If version 3 is held and version 3 is fetched again, the new copy is deleted and the
        // held one returned, so pointers given out earlier stay valid. Composites need the same
        // ref time as well, since the same version under another parent state is a different
        // object.
        if (replaceDuplicates && !borrowed && sameVersion &&
            (!TRepObjectType::isCompositeObject(object->getObjectType()) || sameRefTime)) {
            deleteFetched(object);
            return held;
        }
        // An equal object that may not be replaced is reported but still held below. Look-ups go
        // on returning the earlier one.
        if (sameVersion && sameRefTime) IC_REPORT();
    }
    putEntry(object, borrowed);
    if (auto* source = dynamic_cast<TRepSource*>(object)) {
        // The definition owns the source, so it is held (and freed) wherever it belongs.
        if (TRepDBD* dbd = source->getDBD()) {
            if (belongsToThisFolder(dbd))
                putEntry(dbd, borrowed);
            else if (!borrowed)
                listForeign(dbd);
        }
    } else if (object->getObjectType() == CACHE_DBD) {
        // The source gets its own entry so that it can be found by its id. The destructor skips
        // sources, so the shared flag does not lead to a double delete.
        if (auto* dbd = dynamic_cast<TRepDBD*>(object)) putEntry(dbd->getSource(), borrowed);
    }
    return object;
}

// Walks the objects a shortcut mapping uses and lists them as foreign. A mapplet is not listed
// itself; its inner mapping is walked instead, if the mapplet is foreign and not yet listed.
int TIMVFolderCache::addAllWidgetsToSCList(TLoaderMapping* mapping) {
    if (!IC_ASSERT(mapping != nullptr)) return 0;
    for (TRepositObject* used : mapping->m_usedObjects) {
        if (!IC_ASSERT(used != nullptr)) continue;
        if (used->getObjectType() == CACHE_MAPPLET) {
            auto* mapplet = dynamic_cast<TMappletWidget*>(used);
            if (!IC_ASSERT(mapplet != nullptr)) continue;
            if (!belongsToThisFolder(mapplet) && !m_shortcuts.contains(mapplet) &&
                mapplet->getMapping() != nullptr && mapplet->getMapping() != mapping)
                addAllWidgetsToSCList(mapplet->getMapping());
            continue;
        }
        listForeign(used);
    }
    return 0;
}

// Like the add methods below, this gives the object to the overlay and returns 0 whatever happens,
// even for null, which is only reported.
int TIMVFolderCache::addSource(TRepSource* source) {
    return addObject(source, 0, 0), 0;
}
int TIMVFolderCache::addTarget(TRepTarget* target) {
    return addObject(target, 0, 0), 0;
}
int TIMVFolderCache::addWidget(TRepWidget* widget) {
    return addObject(widget, 0, 0), 0;
}
int TIMVFolderCache::addMapping(TLoaderMapping* mapping) {
    addObject(mapping, 0, 0);
    // The mapping can still be read here because it was added with replaceDuplicates 0, which
    // never deletes the passed object.
    if (mapping != nullptr && mapping->getShortcutObject() != nullptr) addAllWidgetsToSCList(mapping);
    return 0;
}
int TIMVFolderCache::addMapplet(TMappletWidget* mapplet) {
    addObject(mapplet, 0, 0);
    if (mapplet != nullptr && mapplet->getShortcutObject() != nullptr && mapplet->getMapping() != nullptr)
        addAllWidgetsToSCList(mapplet->getMapping());
    return 0;
}
int TIMVFolderCache::addTask(TRepTask* task) {
    return addObject(task, 0, 0), 0;
}
int TIMVFolderCache::addSessionConfig(TSessionConfig* config) {
    return addObject(config, 0, 0), 0;
}
int TIMVFolderCache::addScheduler(TRepScheduler* scheduler) {
    return addObject(scheduler, 0, 0), 0;
}
int TIMVFolderCache::addWorkflow(TWorkflow* workflow) {
    return addObject(workflow, 0, 0), 0;
}
int TIMVFolderCache::addWorklet(TWorkflow* worklet) {
    return addObject(worklet, 0, 0), 0;
}

// ---- listings ----

void TIMVFolderCache::getAllObjects(RWTValOrderedVector<TRepositObject*>& objects,
                                    unsigned objectType) const {
    // Earlier contents of the caller's list are discarded. The result comes in bucket order,
    // includes borrowed objects, and leaves out foreign ones, which are not in the table.
    objects.clear();
    if (objectType == CACHE_ALL_SOURCES) objectType = CACHE_SOURCE;
    if (objectType == CACHE_ALL_TARGETS) objectType = CACHE_TARGET;
    m_table.forEach([&](TCachableObject* entry) {
        TRepositObject* object = entry->getObject();
        if (!IC_ASSERT(object != nullptr)) return;
        const unsigned type = object->getObjectType();
        // Type 0 selects everything. The widget kind leaves out mapplets, and the task kind takes
        // only simple tasks and sessions, which is narrower than what a look-up by that kind
        // accepts.
        if (objectType == 0 || objectType == type ||
            (objectType == CACHE_WIDGET && TRepObjectType::isWidget(type) && type != CACHE_MAPPLET) ||
            (objectType == CACHE_ALL_TASKS && (TRepObjectType::isSimpleTask(type) || type == kSessionType)))
            objects.append(object);
    });
}

void TIMVFolderCache::getObjectsInCache(RWTValOrderedVector<TCachableObject*>& entries) const {
    // Appends without clearing the list first. The entries remain the table's property and must
    // not be deleted by the caller.
    m_table.forEach([&entries](TCachableObject* entry) { entries.append(entry); });
}

// ---- typed getters ----

TRepSource* TIMVFolderCache::getSource(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    // In these getters v is the version, x the ref time, c cacheOnly, a addToCache, s skipDeleted
    // and d, where present, deep. An object of another class gives null through the cast, yet it
    // stays held by the overlay.
    return dynamic_cast<TRepSource*>(getRepositObject(CACHE_SOURCE, id, v, x, c, a, s, 1));
}
TRepDBD* TIMVFolderCache::getDbd(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TRepDBD*>(getRepositObject(CACHE_DBD, id, v, x, c, a, s, 1));
}
TRepTarget* TIMVFolderCache::getTarget(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TRepTarget*>(getRepositObject(CACHE_TARGET, id, v, x, c, a, s, 1));
}
TRepWidget* TIMVFolderCache::getWidget(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TRepWidget*>(getRepositObject(CACHE_WIDGET, id, v, x, c, a, s, 1));
}
TLoaderMapping* TIMVFolderCache::getMapping(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TLoaderMapping*>(getRepositObject(CACHE_MAPPING, id, v, x, c, a, s, 1));
}
TLoaderMapping* TIMVFolderCache::getExpandedMapping(unsigned id, unsigned v, unsigned x, int c, int a,
                                                    int s) {
    TLoaderMapping* mapping = getMapping(id, v, x, c, a, s);
    // The expansion is asked of the mapping on each call; only the unexpanded mapping is looked up
    // and held here.
    return mapping != nullptr ? mapping->getExpandedMapping(0) : nullptr;
}
TMappletWidget* TIMVFolderCache::getMapplet(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TMappletWidget*>(getRepositObject(CACHE_MAPPLET, id, v, x, c, a, s, 1));
}
TMappletWidget* TIMVFolderCache::getMappletFromWidgetId(unsigned id, unsigned v, unsigned x, int c, int a,
                                                        int s) {
    // Same request as getMapplet: the repository fetch for mapplets takes a widget id in both
    // cases.
    return dynamic_cast<TMappletWidget*>(getRepositObject(CACHE_MAPPLET, id, v, x, c, a, s, 1));
}
TRepTask* TIMVFolderCache::getTask(unsigned id, unsigned v, unsigned x, int c, int a, int s, int d) {
    return dynamic_cast<TRepTask*>(getRepositObject(CACHE_ALL_TASKS, id, v, x, c, a, s, d));
}
TSessionConfig* TIMVFolderCache::getSessCfg(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TSessionConfig*>(getRepositObject(CACHE_SESSION_CONFIG, id, v, x, c, a, s, 1));
}
TRepScheduler* TIMVFolderCache::getScheduler(unsigned id, unsigned v, unsigned x, int c, int a, int s) {
    return dynamic_cast<TRepScheduler*>(getRepositObject(CACHE_SCHEDULER, id, v, x, c, a, s, 1));
}
TWorkflow* TIMVFolderCache::getWorkflow(unsigned id, unsigned v, unsigned x, int c, int a, int s, int d) {
    return dynamic_cast<TWorkflow*>(getRepositObject(CACHE_WORKFLOW, id, v, x, c, a, s, d));
}
TWorkflow* TIMVFolderCache::getWorklet(unsigned id, unsigned v, unsigned x, int c, int a, int s, int d) {
    return dynamic_cast<TWorkflow*>(getRepositObject(CACHE_WORKLET, id, v, x, c, a, s, d));
}

// ---- TIncrRepCacheManager ----

TIncrRepCacheManager::TIncrRepCacheManager(TRepositoryBase* repository, unsigned repositoryId,
                                           const RWTValOrderedVector<TCacheManager*>* primaries)
    : TRepositCacheManagerImpl(repository) {
    // A repository id of 0 keeps the repository given to the base class; any other id replaces it
    // with the one the helper finds.
    if (repositoryId != 0) {
        m_repository = TResultsViewCacheHelper::getRepositForId(repository, repositoryId);
        IC_ASSERT(m_repository != nullptr);
    }
    if (primaries != nullptr)
        for (TCacheManager* primary : *primaries) m_primaries.append(primary);
}

TIncrRepCacheManager::~TIncrRepCacheManager() {
    // Empties the list without deleting the primaries, which belong to others.
    m_primaries.clear();
}

// The first primary with the same folder and repository is used. If none matches, the overlay gets
// a null primary and serves requests from its table and the repository alone. A non-zero
// ownsRepository makes the overlay delete the repository when it is destroyed.
TCacheManager* TIncrRepCacheManager::createFolderCache(TRepositoryBase* repository, unsigned folderId,
                                                       int ownsRepository) {
    TCacheManager* primary = nullptr;
    for (TCacheManager* candidate : m_primaries) {
        if (!IC_ASSERT(candidate != nullptr)) continue;
        if (candidate->getSubjectId() == folderId &&
            incrcachSameRepository(candidate->getRepository(), getRepository())) {
            primary = candidate;
            break;
        }
    }
    // A failed allocation gives null instead of throwing, so the caller must be ready for a null
    // overlay.
    auto* overlay = new (std::nothrow) TIMVFolderCache(repository, folderId, primary, this, ownsRepository);
    IC_ASSERT(overlay != nullptr);
    return overlay;
}

#undef IC_ASSERT
#undef IC_REPORT
