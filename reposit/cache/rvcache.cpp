/*
 * Matches version records to objects held in folder caches and answers queries and edits from
 * those objects. A view keeps an owned, ordered list of wrappers and an index from folder id to
 * wrappers; a lookup goes through the index to the first wrapper whose cache holds the object.
 * Borrowed caches are registered with the view, so a cache that goes can have its wrapper dropped,
 * and a view that goes unregisters before deleting its wrappers. A change to the wrapper list must
 * be mirrored in the index. Resolution across repositories works from a snapshot of a view's
 * borrowed caches.
 */
#include "reposit/cache/rvcache.h"

#include <new>

#include "reposit/cache/foldcache.h"
#include "reposit/cache/incrcach.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"

// Yields the truth of expr, so a check can report a failure and steer the control flow in one
// condition. Callers still have to handle the false case themselves.
#define RV_ASSERT(expr) ((expr) ? true : (qvassert("common/reposit/rvcache", __LINE__), false))

namespace {

// Check-out status of a merged entry.
constexpr unsigned kCheckedOutInMemory = 1;
constexpr unsigned kCheckedOutInRepository = 2;
constexpr unsigned kCheckedOutBoth = 3;

// Two distinct repository objects count as the same when they share a nonzero id: 7 and 7 match, 0
// and 0 do not, because an id of 0 identifies nothing here. The same pointer matches whatever its
// id.
int rvcacheSameRepository(const TRepositoryBase* a, const TRepositoryBase* b) {
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    return a->getRepositID() != 0 && a->getRepositID() == b->getRepositID() ? 1 : 0;
}

// The version number is left out on purpose of the comparison: records of different versions of
// one object are still the same object to the merge.
int sameObject(const TRepVersionProps* a, const TRepVersionProps* b) {
    return a->getObjectId() == b->getObjectId() && a->getSubjectId() == b->getSubjectId() &&
                   a->getObjectType() == b->getObjectType() && a->getSubtype() == b->getSubtype()
               ? 1
               : 0;
}

}  // namespace

// ---- TCacheWrapper ----

TCacheWrapper::TCacheWrapper(TRepositoryBase* repository, TCacheManager* cache, unsigned folderId)
    : m_cache(cache),
      m_repository(repository),
      m_folderId(cache != nullptr ? cache->getSubjectId() : folderId) {
    // A null repository is only reported here; a wrapper around a given cache is still built, and
    // matches() later refuses it.
    RV_ASSERT(repository != nullptr);
    if (cache != nullptr) return;
    // A private cache needs a folder and a repository to read it from.
    if (!RV_ASSERT(folderId != 0) || repository == nullptr) return;
    // Ownership is set only when the allocation succeeded. After a failure the wrapper has no
    // cache, is not indexed and so is never found by a lookup.
    m_cache = new (std::nothrow) TFolderCacheManager(repository, folderId, 0);
    m_owned = RV_ASSERT(m_cache != nullptr) ? 1 : 0;
}

TCacheWrapper::~TCacheWrapper() {
    if (m_owned) delete m_cache;
}

// The folder id needs no comparison, since it follows from the cache. The duplicate check in
// addCacheManager relies on this operator.
int TCacheWrapper::operator==(const TCacheWrapper& other) const {
    return m_cache == other.m_cache && m_repository == other.m_repository ? 1 : 0;
}

// Shared by both record getters. A version number of 0 asks for the current version; otherwise the
// entry's own number is used, so a cache holding only another version may give no object.
TRepositObject* TCacheWrapper::lookUp(const TRepVersionProps* entry, int current) const {
    if (!RV_ASSERT(m_cache != nullptr) || !RV_ASSERT(entry != nullptr)) return nullptr;
    return m_cache->getRepositObject(entry->getObjectType(), entry->getObjectId(),
                                     current ? 0 : entry->getVersionNumber(), 0, 1, 1, 1, 0);
}

TRepVersionProps* TCacheWrapper::getVersionProps(const TRepVersionProps* entry, int current) const {
    TRepositObject* object = lookUp(entry, current);
    return object != nullptr ? object->getVersionProps(0) : nullptr;
}

TRepFatVersionProps* TCacheWrapper::getFatVersionProps(const TRepVersionProps* entry, int current) const {
    TRepositObject* object = lookUp(entry, current);
    return object != nullptr ? object->getFatVersionProps(0, 0) : nullptr;
}

int TCacheWrapper::matches(const TRepositoryBase* repository, const TRepVersionProps* entry,
                           int current) const {
    if (!RV_ASSERT(repository != nullptr) || !RV_ASSERT(m_repository != nullptr)) return 0;
    // The cheap tests come first: repository, then folder, and only then the object lookup in the
    // cache. A wrapper of the right folder still fails to match when its cache does not give the
    // object.
    if (!(*m_repository == *repository)) return 0;
    if (m_cache == nullptr || entry == nullptr || entry->getSubjectId() != m_cache->getSubjectId()) return 0;
    return getVersionProps(entry, current) != nullptr ? 1 : 0;
}

// Registration is what lets the cache reach the view through resetCacheManager when it goes.
// Private caches are not registered, because they live and die with their wrapper.
void TCacheWrapper::registerWith(TResultsViewCache* view) {
    if (m_cache != nullptr) m_cache->addRVCacheReference(view);
}

int TCacheWrapper::listCheckedOutObjects(const TRepositoryBase* repository, unsigned folderId,
                                         RWTPtrOrderedVector<TRepFatVersionProps>** out) {
    // Private caches are left out: only caches borrowed from the client contribute to the list. A
    // 0 here means nothing was added, not an error.
    if (m_owned || m_repository == nullptr || m_cache == nullptr || out == nullptr || *out == nullptr ||
        repository == nullptr)
        return 0;
    // Repositories are compared by name here, unlike in matches(), which uses the repository's own
    // equality operator.
    if (qvUStricmp(m_repository->getRepName().c_str(), repository->getRepName().c_str()) != 0) return 0;
    if (folderId != 0 && folderId != m_cache->getSubjectId()) return 0;
    return collectCheckedOutObjects(out);
}

int TCacheWrapper::collectCheckedOutObjects(RWTPtrOrderedVector<TRepFatVersionProps>** out) {
    if (m_cache == nullptr || out == nullptr || *out == nullptr) return 0;
    RWTValOrderedVector<TRepositObject*> objects(20);
    m_cache->getAllObjects(objects, 0);
    for (TRepositObject* object : objects) {
        if (!RV_ASSERT(object != nullptr)) continue;
        if (!object->canCheckoutObject()) continue;
        const int isNew = object->isNew();
        const int isDeleted = object->isDeleted();
        // Wanted are new objects, locked ones, and deleted ones whose deletion is not saved. An
        // object both new and deleted passes this test but is dropped by the next line, while a
        // locked, deleted and saved one is kept.
        const int wanted = isNew || object->isLocked() || (isDeleted && !object->isSaved());
        if (!wanted || (isNew && isDeleted)) continue;
        if (TRepFatVersionProps* props = object->getFatVersionProps(0, 0)) (*out)->append(props);
    }
    // The count covers the whole list, including what earlier wrappers appended: with 3 records
    // already there and 2 added, the result is 5.
    return static_cast<int>((*out)->entries());
}

// ---- TResultsViewCache ----

TResultsViewCache::TResultsViewCache() = default;

TResultsViewCache::~TResultsViewCache() {
    // Must come first, while the wrappers still lead to their caches; otherwise a cache that
    // outlives the view would keep a reference to a deleted one. The index holds plain pointers
    // and is emptied before the wrappers go.
    updateCacheManagers();
    m_byFolder.clear();
    m_wrappers.clearAndDestroy();
}

// A wrapper without a cache stays out of the index but remains in the owning list, so it is still
// deleted with the view.
void TResultsViewCache::indexWrapper(TCacheWrapper* wrapper) {
    if (wrapper->getCacheManager() != nullptr) m_byFolder[wrapper->getFolderId()].push_back(wrapper);
}

void TResultsViewCache::unindexWrapper(TCacheWrapper* wrapper) {
    // Uses the folder id stored in the wrapper, not the cache's, because this runs while the cache
    // may be in destruction. It must be the same key that indexWrapper used.
    auto it = m_byFolder.find(wrapper->getFolderId());
    if (it == m_byFolder.end()) return;
    std::vector<TCacheWrapper*>& list = it->second;
    for (auto w = list.begin(); w != list.end(); ++w) {
        if (*w == wrapper) {
            list.erase(w);
            break;
        }
    }
    // The emptied entry is dropped, so the index holds no folders without wrappers.
    if (list.empty()) m_byFolder.erase(it);
}

void TResultsViewCache::insertCache(TCacheWrapper* wrapper) {
    if (wrapper == nullptr) return;
    m_wrappers.append(wrapper);
    indexWrapper(wrapper);
}

void TResultsViewCache::addCacheManager(const TRepositoryBase* repository, const TCacheManager* cache) {
    // The candidate is built first because the list compares wrappers by value. A duplicate is
    // thrown away before it is indexed or registered; deleting it leaves the borrowed cache alone.
    auto* wrapper = new (std::nothrow)
        TCacheWrapper(const_cast<TRepositoryBase*>(repository), const_cast<TCacheManager*>(cache), 0);
    if (!RV_ASSERT(wrapper != nullptr)) return;
    if (m_wrappers.contains(wrapper)) {
        delete wrapper;
        return;
    }
    insertCache(wrapper);
    wrapper->registerWith(this);
}

TCacheWrapper* TResultsViewCache::findCacheWrapper(const TRepositoryBase* repository,
                                                   const TRepVersionProps* entry, int current) const {
    if (entry == nullptr) return nullptr;
    auto it = m_byFolder.find(entry->getSubjectId());
    if (it == m_byFolder.end()) return nullptr;
    // Several wrappers may share a folder, for example a borrowed cache that lacks the object and
    // a private one that has it. They are tried in insertion order and the first match wins.
    for (TCacheWrapper* wrapper : it->second) {
        if (!RV_ASSERT(wrapper != nullptr)) continue;
        if (wrapper->matches(repository, entry, current)) return wrapper;
    }
    return nullptr;
}

TCacheManager* TResultsViewCache::getCacheManager(const TRepositoryBase* repository,
                                                  const TRepVersionProps* entry) {
    if (!RV_ASSERT(entry != nullptr)) return nullptr;
    TCacheWrapper* wrapper = findCacheWrapper(repository, entry, 0);
    // A miss means that no cache gave this version of the object, not that the folder has no
    // cache. The new private wrapper is therefore added beside existing ones of the same folder,
    // and it is not registered.
    if (wrapper == nullptr) {
        wrapper = new (std::nothrow)
            TCacheWrapper(const_cast<TRepositoryBase*>(repository), nullptr, entry->getSubjectId());
        if (!RV_ASSERT(wrapper != nullptr)) return nullptr;
        insertCache(wrapper);
    }
    return wrapper->getCacheManager();
}

TRepVersionProps* TResultsViewCache::getRepVersionProps(const TRepositoryBase* repository,
                                                        const TRepVersionProps* entry, int current) const {
    TCacheWrapper* wrapper = findCacheWrapper(repository, entry, current);
    return wrapper != nullptr ? wrapper->getVersionProps(entry, current) : nullptr;
}

TRepFatVersionProps* TResultsViewCache::getCurrentFatVersionProps(const TRepositoryBase* repository,
                                                                  const TRepFatVersionProps* entry) {
    // The entry's version number is ignored: an entry for version 3 yields the record of version 5
    // if that is the current one in memory.
    TCacheWrapper* wrapper = findCacheWrapper(repository, entry, 1);
    if (wrapper == nullptr) return nullptr;
    TRepFatVersionProps* props = wrapper->getFatVersionProps(entry, 1);
    RV_ASSERT(props != nullptr);
    return props;
}

int TResultsViewCache::updateVersionComments(const TRepositoryBase* repository,
                                             const TRepFatVersionProps* entry) {
    // The record found is the object's own, so setting the comments changes the object in memory;
    // nothing is written to the repository here. A null entry finds no wrapper and ends in -1
    // before it is read.
    TRepVersionProps* props = getRepVersionProps(repository, entry, 0);
    if (props == nullptr) return -1;
    props->setComments(entry->getComments());
    return 0;
}

int TResultsViewCache::updateObjectStatus(const TRepositoryBase* repository,
                                          const TRepFatVersionProps* entry) {
    // Looks for exactly the entry's version, so the status of another version is not touched.
    TRepVersionProps* props = getRepVersionProps(repository, entry, 0);
    if (props == nullptr) return -1;
    props->setVersionStatus(entry->getVersionStatus());
    return 0;
}

TResultsViewCache* TResultsViewCache::getNewCacheUsingThis(TResultsViewCache* other) {
    if (other == nullptr) return nullptr;
    auto* view = new (std::nothrow) TResultsViewCache;
    if (!RV_ASSERT(view != nullptr)) return nullptr;
    // Each borrowed cache gets a wrapper and a registration of its own, so the two views can be
    // destroyed in either order. The caller owns the new view; a wrapper that cannot be allocated
    // is skipped and the rest are still copied.
    for (TCacheWrapper* wrapper : other->m_wrappers) {
        if (!RV_ASSERT(wrapper != nullptr) || wrapper->isOwned()) continue;
        TCacheManager* cache = wrapper->getCacheManager();
        if (!RV_ASSERT(cache != nullptr)) continue;
        auto* copy = new (std::nothrow) TCacheWrapper(cache->getRepository(), cache, 0);
        if (!RV_ASSERT(copy != nullptr)) continue;
        view->insertCache(copy);
        copy->registerWith(view);
    }
    return view;
}

void TResultsViewCache::resetCacheManager(TCacheManager* cache) {
    if (cache == nullptr) return;
    for (size_t i = 0; i < m_wrappers.entries(); ++i) {
        TCacheWrapper* wrapper = m_wrappers[i];
        if (!RV_ASSERT(wrapper != nullptr) || wrapper->isOwned()) continue;
        if (!RV_ASSERT(wrapper->getCacheManager() != nullptr)) continue;
        if (wrapper->getCacheManager() != cache) continue;
        // The index entry has to go before the wrapper is deleted, or later lookups would follow a
        // dangling pointer.
        unindexWrapper(wrapper);
        m_wrappers.removeAt(i);
        wrapper->setCacheManager(nullptr);
        delete wrapper;
        // Stopping here also keeps the loop correct, since the removal has shifted the later
        // wrappers down by one.
        return;
    }
}

void TResultsViewCache::getCacheManagers(RWTValOrderedVector<TCacheManager*>& caches) const {
    for (const TCacheWrapper* wrapper : m_wrappers)
        if (wrapper != nullptr && !wrapper->isOwned() && wrapper->getCacheManager() != nullptr)
            caches.append(wrapper->getCacheManager());
}

// Only withdraws this view's registrations; wrappers and index stay as they are. Once it has run,
// the caches no longer know the view, which is why the destructor calls it.
void TResultsViewCache::updateCacheManagers() {
    for (TCacheWrapper* wrapper : m_wrappers)
        if (wrapper != nullptr && !wrapper->isOwned() && wrapper->getCacheManager() != nullptr)
            wrapper->getCacheManager()->removeRVCacheReference(this);
}

int TResultsViewCache::listAllCheckedoutObjects(const TRepositoryBase* repository, unsigned folderId,
                                                RWTPtrOrderedVector<TRepFatVersionProps>** out) {
    if (repository == nullptr || out == nullptr || *out == nullptr) return -1;
    (*out)->clear();
    // Each wrapper applies the repository and folder filter itself and appends to the same list,
    // so the order follows the wrapper list.
    for (TCacheWrapper* wrapper : m_wrappers)
        if (wrapper != nullptr) wrapper->listCheckedOutObjects(repository, folderId, out);
    return 0;
}

// With local A, B and persistent A, C and both flags set, the walk from the end gives C status 2,
// then A status 3 and deletes the local A, and finally appends B with status 1: the result is C,
// A, B. Without includeUnmatched, C stays in persistent; without includeLocal, B stays in local.
int TResultsViewCache::mergeLCOsAndPCOs(const TRepositoryBase* repository, int includeLocal,
                                        int includeUnmatched, RWTPtrOrderedVector<TRepFatVersionProps>* local,
                                        RWTPtrOrderedVector<TRepFatVersionProps>* persistent,
                                        RWTPtrOrderedVector<TRepFatVersionProps>** out) {
    if (repository == nullptr || out == nullptr || *out == nullptr || local == nullptr ||
        persistent == nullptr)
        return -1;
    RWTPtrOrderedVector<TRepFatVersionProps>& result = **out;
    result.clear();
    // Local entries by identity, in list order, so that each persistent entry is matched without a
    // walk of the local list.
    struct Key {
        unsigned id, folder, type, subtype;
        bool operator==(const Key&) const = default;
    };
    // Collisions cost only time, because the map still compares all four fields for equality.
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return (static_cast<size_t>(k.id) * 1000003u) ^ (static_cast<size_t>(k.folder) << 20) ^
                   (static_cast<size_t>(k.type) << 8) ^ k.subtype;
        }
    };
    auto keyOf = [](const TRepVersionProps* p) {
        return Key{p->getObjectId(), p->getSubjectId(), p->getObjectType(), p->getSubtype()};
    };
    // A key maps to a list of slots because the local list may hold duplicates; each persistent
    // entry uses up at most one of them, the earliest still free.
    std::unordered_map<Key, std::vector<size_t>, KeyHash> localIndex;
    std::vector<TRepFatVersionProps*> localEntries(local->begin(), local->end());
    std::vector<char> taken(localEntries.size(), 0);
    for (size_t i = 0; i < localEntries.size(); ++i) {
        if (!RV_ASSERT(localEntries[i] != nullptr)) continue;
        localIndex[keyOf(localEntries[i])].push_back(i);
    }
    std::vector<TRepFatVersionProps*> kept;  // persistent entries that stay, last to first
    // Testing before decrementing lets the unsigned index stop at 0: three entries are visited as
    // 2, 1, 0, and an empty list not at all. Walking backwards also puts the persistent entries
    // into the result in reverse order.
    for (size_t i = persistent->entries(); i-- > 0;) {
        TRepFatVersionProps* entry = (*persistent)[i];
        if (!RV_ASSERT(entry != nullptr)) {
            kept.push_back(entry);
            continue;
        }
        TRepFatVersionProps* match = nullptr;
        auto it = localIndex.find(keyOf(entry));
        if (it != localIndex.end()) {
            for (size_t slot : it->second) {
                if (!taken[slot] && sameObject(localEntries[slot], entry)) {
                    match = localEntries[slot];
                    taken[slot] = 1;
                    break;
                }
            }
        }
        if (match != nullptr) {
            // The pointer in localEntries dangles from here on. The taken mark set above keeps
            // later matches and the final loop from touching it.
            delete match;
            entry->setCOStatus(kCheckedOutBoth);
            result.append(entry);
        } else {
            // The status is set even when the entry stays in the persistent list.
            entry->setCOStatus(kCheckedOutInRepository);
            if (includeUnmatched)
                result.append(entry);
            else
                kept.push_back(entry);
        }
    }
    // Clears only the pointers: every entry now lives in the result or in kept. Reading kept
    // backwards restores the original order.
    persistent->clear();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) persistent->append(*it);
    local->clear();
    for (size_t i = 0; i < localEntries.size(); ++i) {
        if (taken[i]) continue;
        TRepFatVersionProps* entry = localEntries[i];
        if (includeLocal) {
            // A null slot is dropped here, but put back into the local list when local entries are
            // not included.
            if (entry == nullptr) continue;  // reported above
            entry->setCOStatus(kCheckedOutInMemory);
            result.append(entry);
        } else {
            local->append(entry);
        }
    }
    return 0;
}

RWTValOrderedVector<unsigned>* TResultsViewCache::getOpenFolderList() const {
    auto* folders = new (std::nothrow) RWTValOrderedVector<unsigned>(5);
    if (!RV_ASSERT(folders != nullptr)) return nullptr;
    // A folder is listed once per borrowing wrapper, so its id can repeat.
    for (const TCacheWrapper* wrapper : m_wrappers)
        if (wrapper != nullptr && !wrapper->isOwned() && wrapper->getCacheManager() != nullptr)
            folders->append(wrapper->getCacheManager()->getSubjectId());
    return folders;
}

int TResultsViewCache::getModifiedObjects(const TRepositoryBase*, unsigned,
                                          RWTPtrOrderedVector<TRepFatVersionProps>**) {
    return 0;
}

// ---- TRVIncrCacheUtil ----

TRVIncrCacheUtil::TRVIncrCacheUtil(TRepositoryBase* repository, TResultsViewCache* view)
    : m_repository(repository) {
    RV_ASSERT(view != nullptr);
    RV_ASSERT(repository != nullptr);
    if (view == nullptr) return;
    RWTValOrderedVector<TCacheManager*> caches(64);
    view->getCacheManagers(caches);
    // A copy taken once: caches that the view borrows later are not seen by this resolver. The
    // pointers are not registered, so the caches must stay alive while it is in use.
    for (TCacheManager* cache : caches) m_folderCaches.append(cache);
}

TRVIncrCacheUtil::~TRVIncrCacheUtil() {
    for (TRepositCacheManager* manager : m_managers) RV_ASSERT(manager != nullptr);
    // The managers were given the address of m_folderCaches, so they are destroyed before that
    // list is emptied.
    m_managers.clearAndDestroy();
    m_folderCaches.clear();
}

TRepositCacheManager* TRVIncrCacheUtil::getRepositCacheManager(const TRepVersionProps* entry) {
    if (!RV_ASSERT(entry != nullptr)) return nullptr;
    TRepositoryBase* repository =
        TResultsViewCacheHelper::getRepositForId(m_repository, entry->getRepositoryId());
    if (repository == nullptr) return nullptr;
    for (TRepositCacheManager* manager : m_managers) {
        if (!RV_ASSERT(manager != nullptr)) continue;
        // An existing manager is reused even when the repository is reached through another object
        // with the same nonzero id, which keeps one set of folder overlays per repository.
        if (rvcacheSameRepository(manager->getRepository(), repository)) return manager;
    }
    auto* manager =
        new (std::nothrow) TIncrRepCacheManager(repository, repository->getRepositID(), &m_folderCaches);
    if (!RV_ASSERT(manager != nullptr)) return nullptr;
    m_managers.append(manager);
    return manager;
}

TCacheManager* TRVIncrCacheUtil::getCacheManager(const TRepVersionProps* entry) {
    if (!RV_ASSERT(entry != nullptr)) return nullptr;
    TRepositCacheManager* manager = getRepositCacheManager(entry);
    // The folder cache is created on demand; null is left only when the manager or the cache
    // itself cannot be had.
    return manager != nullptr ? manager->getFolderCache(entry->getSubjectId(), 1, nullptr) : nullptr;
}

TRepositObject* TRVIncrCacheUtil::getRepositObject(const TRepVersionProps* entry) {
    TCacheManager* cache = getCacheManager(entry);
    if (cache == nullptr) return nullptr;
    return cache->getRepositObject(entry->getObjectType(), entry->getObjectId(), entry->getVersionNumber(), 0,
                                   0, 1, 1, 1);
}

// ---- TResultsViewCacheHelper ----

TRepositoryBase* TResultsViewCacheHelper::getRepositForId(TRepositoryBase* repository,
                                                          unsigned repositoryId) {
    if (!RV_ASSERT(repository != nullptr)) return nullptr;
    if (repository->getRepositID() == repositoryId) return repository;
    TRepositoryBase* global = repository->getGlobalRepository();
    // Without a global repository the given one serves as the root, and its own children are
    // searched. For example, from repository 4 under global 1 with children 4 and 9, id 9 is found
    // only in the last step.
    if (global == nullptr) global = repository;
    if (global->getRepositID() == repositoryId) return global;
    RWTPtrOrderedVector<TRepositoryBase>* children = global->getChildRepositories();
    if (children == nullptr) return nullptr;
    for (TRepositoryBase* child : *children) {
        if (!RV_ASSERT(child != nullptr)) continue;
        if (child->getRepositID() == repositoryId) return child;
    }
    return nullptr;
}

#undef RV_ASSERT
