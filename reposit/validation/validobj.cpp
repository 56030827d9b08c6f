// The batch's parts that are not the steps: categories, the caches of the reusable parents,
// messages, and saving through the save cache.

#include "reposit/validation/validobj.h"

#include <algorithm>
#include <memory>
#include <new>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/incrcach.h"
#include "reposit/cache/rvcache.h"
#include "reposit/cache/savecache.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tverprop.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/repbase.h"

namespace {

// The object types of each category; a row ends at its first 0.
constexpr unsigned kCategoryWidth = 40;
// Rows are indexed by the category value, so their order must follow the category numbering.
// Aggregate initialization fills the rest of each row with 0, which supplies the end mark; a row
// using all 40 places would simply end with the array.
constexpr unsigned kCategoryTable[VALIDATE_CATEGORY_COUNT][kCategoryWidth] = {
    {1},
    {2},
    {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 26, 45, 46, 47, 50, 55, 56, 92, 97, 80},
    {44},
    {21},
    {58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68},
    {70, 71},
};

constexpr unsigned kComplexTypes[] = {21, 44, 68, 70, 71};

// Catalogue messages of the batch.
enum : unsigned {
    // The first of four consecutive numbers, 61065 to 61068, one for each progress phase.
    // updateProgess computes the others by addition, so a further phase would run into
    // kMsgVersionLatest.
    kMsgProgressPhase1 = 61065,
    kMsgVersionLatest = 61069,
    kMsgVersionNumber = 61070,
    kMsgErrorPrefix = 61071,
    kMsgNotFetched = 61072,
    kMsgShortcut = 61073,
    kMsgKindNotValidated = 61074,
    kMsgOtherError = 61075,
};
constexpr unsigned kProgressPhases = 4;

// The catalogue text itself is the format string, so the message with this number must take
// exactly one string argument.
QvUString validobjFormat(unsigned number, const QvUString& a) {
    QvUString text;
    text.sprint(qvGetMsg(static_cast<int>(number)).c_str(), a.c_str());
    return text;
}

}  // namespace

int isObjectInCategory(unsigned category, unsigned objectType) {
    // An unknown category holds no types, and this test also keeps the index inside the table.
    if (category >= VALIDATE_CATEGORY_COUNT) return 0;
    for (unsigned type : kCategoryTable[category]) {
        // The end mark is tested before the match, so object type 0 belongs to no category.
        if (type == 0) break;
        if (type == objectType) return 1;
    }
    return 0;
}

// ---- TValidateNRUCache ----

TValidateNRUCache::TValidateNRUCache(TRepositoryBase* repository, unsigned repositoryId,
                                     const RWTValOrderedVector<TCacheManager*>* primaries, unsigned parentId,
                                     unsigned parentType, unsigned parentVersion)
    : m_repositoryId(repositoryId),
      m_repository(repository),
      m_primaries(primaries),
      m_parentId(parentId),
      m_parentType(parentType),
      m_parentVersion(parentVersion) {}

TValidateNRUCache::~TValidateNRUCache() {
    // The pending entries point into the cache manager's objects: forget them first.
    m_pending.clear();
    // The cache manager is owned here and exists only if getCacheManager was called; deleting null
    // does nothing.
    delete m_cacheManager;
}

// The parent's type takes no part in equality or in operator<, so both agree with each other and
// with the key used by TValidateObjects.
int TValidateNRUCache::operator==(const TValidateNRUCache& other) const {
    return m_parentId == other.m_parentId && m_parentVersion == other.m_parentVersion &&
                   m_repositoryId == other.m_repositoryId
               ? 1
               : 0;
}

// Compares parent id, then parent version, then repository id: parent 5 version 2 comes before
// parent 5 version 3 in whichever repositories they lie.
int TValidateNRUCache::operator<(const TValidateNRUCache& other) const {
    if (m_parentId != other.m_parentId) return m_parentId < other.m_parentId ? 1 : 0;
    if (m_parentVersion != other.m_parentVersion) return m_parentVersion < other.m_parentVersion ? 1 : 0;
    return m_repositoryId < other.m_repositoryId ? 1 : 0;
}

TIncrRepCacheManager* TValidateNRUCache::getCacheManager() {
    // Built on first use, so a parent that is never loaded costs no cache manager. A failed
    // allocation is reported and returns null, and the next call tries again.
    if (m_cacheManager == nullptr) {
        m_cacheManager = new (std::nothrow) TIncrRepCacheManager(m_repository, m_repositoryId, m_primaries);
        QVASSERT(m_cacheManager != nullptr);
    }
    return m_cacheManager;
}

void TValidateNRUCache::addObject(TCacheManager* cacheManager, TRepositObject* object,
                                  TRepFatVersionProps* props) {
    // Only queued here; the entry is written when saveNRUCache is called with this cache, and is
    // dropped unsaved if the cache is deleted first.
    m_pending.append(TValidateNRUObject(cacheManager, object, props));
}

// ---- TValidateObjects: life ----

TValidateObjects::TValidateObjects(TRepositoryBase* repository, unsigned flags, const QvUString& comments,
                                   RWTPtrOrderedVector<TRepFatVersionProps>& objects, zostream* log)
    : m_flags(flags), m_comments(comments), m_repository(repository), m_log(log), m_objects(objects) {}

// The result lists are copied but the parents' caches are not. Each batch deletes the caches in
// its own map, so sharing the pointers would delete them twice.
TValidateObjects::TValidateObjects(const TValidateObjects& other)
    : m_flags(other.m_flags),
      m_comments(other.m_comments),
      m_repository(other.m_repository),
      m_log(other.m_log),
      m_objects(other.m_objects),
      m_skipped(other.m_skipped),
      m_invalidBefore(other.m_invalidBefore),
      m_invalidAfter(other.m_invalidAfter),
      m_valid(other.m_valid),
      m_saved(other.m_saved),
      m_notSaved(other.m_notSaved),
      m_primaries(other.m_primaries) {}

TValidateObjects::~TValidateObjects() {
    resetNRUCaches();
}

// ---- host hooks: the defaults ----

int TValidateObjects::getPrimaryCacheManager(unsigned, unsigned, TCacheManager*& cacheManager) {
    // The out parameter is cleared so that a caller never reads a stale pointer when the host
    // supplies no cache manager.
    cacheManager = nullptr;
    return 0;
}

int TValidateObjects::saveFolders(const RWTValOrderedVector<QvUString>&) {
    return 0;
}

int TValidateObjects::doPhysicalValidation(TRepositObject*) {
    return 1;
}

QvUString TValidateObjects::objectName(unsigned index) const {
    // A bad index or an empty slot gives an empty name, so reportError can still print its message
    // for it.
    if (index >= m_objects.entries() || m_objects[index] == nullptr) return QvUString();
    return m_objects[index]->getObjectName();
}

QvUString TValidateObjects::versionText(const TRepFatVersionProps& props) const {
    // The visible version is described by a fixed text without its number; other versions have the
    // number formatted in.
    if (props.getVisible()) return qvGetMsg(kMsgVersionLatest);
    QvUString text;
    text.sprint(qvGetMsg(kMsgVersionNumber).c_str(), props.getVersionNumber());
    return text;
}

int TValidateObjects::updateProgess(unsigned phase, unsigned index) {
    // Nothing to write to: the texts are not made.
    if (m_log == nullptr || index >= m_objects.entries() || m_objects[index] == nullptr) return 0;
    QvUString text;
    // Phase 1 gives message 61065 and phase 4 gives 61068. Any other phase leaves the text empty,
    // and printOutputMessage then writes nothing.
    if (phase >= 1 && phase <= kProgressPhases)
        text.sprint(qvGetMsg(static_cast<int>(kMsgProgressPhase1 + phase - 1)).c_str(),
                    objectName(index).c_str(), versionText(*m_objects[index]).c_str());
    printOutputMessage(text);
    return 0;
}

void TValidateObjects::reportError(unsigned kind, unsigned index) {
    QvUString text = validobjFormat(kMsgErrorPrefix, objectName(index));
    // Kinds 1, 2 and 3 have their own explanation; every other value falls to the general one. The
    // detail is appended to the prefix so that both come out as a single line.
    const unsigned detail = kind == 1   ? kMsgNotFetched
                            : kind == 2 ? kMsgShortcut
                            : kind == 3 ? kMsgKindNotValidated
                                        : kMsgOtherError;
    text += qvGetMsg(static_cast<int>(detail));
    printOutputMessage(text);
}

void TValidateObjects::printOutputMessage(const QvUString& text) {
    // The log is optional, so callers may build and pass a text without testing for it first.
    if (m_log == nullptr || text.isEmpty()) return;
    *m_log << text << endl;
}

TRepositoryBase* TValidateObjects::getRepositoryBase(TRepositoryBase* repository, unsigned repositoryId) {
    if (repository == nullptr) return nullptr;
    return TResultsViewCacheHelper::getRepositForId(repository, repositoryId);
}

// These types are a separate list from the categories: 68 is complex, while 58 to 67 from the same
// category row are not.
int TValidateObjects::isComplexObject(unsigned objectType) {
    return std::find(std::begin(kComplexTypes), std::end(kComplexTypes), objectType) !=
                   std::end(kComplexTypes)
               ? 1
               : 0;
}

// ---- the caches of the reusable parents ----

TValidateNRUCache* TValidateObjects::getNRUCacheManager(TRepositoryBase* repository, unsigned repositoryId,
                                                        const RWTValOrderedVector<TCacheManager*>* primaries,
                                                        unsigned parentId, unsigned parentType,
                                                        unsigned parentVersion, int create) {
    // Equality and order use the same three keys, so the tree finds the equal cache.
    auto found = m_nruCaches.find(NRUCacheKey{parentId, parentVersion, repositoryId});
    // A hit returns the cache as it was first made: the repository, primaries and parentType of
    // this call are ignored, since they are not part of the key.
    if (found != m_nruCaches.end()) return found->second;
    // With create at 0 this is a pure look-up, and null then means that no cache exists for the
    // parent.
    if (!create) return nullptr;
    auto* cache = new (std::nothrow)
        TValidateNRUCache(repository, repositoryId, primaries, parentId, parentType, parentVersion);
    if (!QVASSERT(cache != nullptr)) return nullptr;
    // From here the map owns the cache, until deleteNRUCache or resetNRUCaches removes it.
    m_nruCaches.emplace(NRUCacheKey{parentId, parentVersion, repositoryId}, cache);
    return cache;
}

void TValidateObjects::deleteNRUCache(TValidateNRUCache* cache) {
    if (cache == nullptr) return;
    // The key is read from the cache, so the look-up has to come before the delete.
    auto found = m_nruCaches.find(
        NRUCacheKey{cache->getParentId(), cache->getParentVersion(), cache->getRepositoryId()});
    // The pointer is compared as well, so a different cache stored under the same key stays in the
    // map. The cache passed in is deleted either way, and the caller must not use it again.
    if (found != m_nruCaches.end() && found->second == cache) m_nruCaches.erase(found);
    delete cache;
}

void TValidateObjects::resetNRUCaches() {
    for (auto& held : m_nruCaches) delete held.second;
    // Clearing at once leaves no dangling pointers behind, so the batch can be reused and a second
    // reset, such as the destructor's, finds nothing to delete.
    m_nruCaches.clear();
}

// ---- saving ----

int TValidateObjects::saveObject(TCacheManager* cacheManager, TRepositObject* object,
                                 TRepFatVersionProps* props) {
    // A single object takes the same path as a group, so locking, comments and result lists behave
    // alike.
    RWTValOrderedVector<TValidateNRUObject> entries(1);
    entries.append(TValidateNRUObject(cacheManager, object, props));
    return saveObjects(entries);
}

int TValidateObjects::saveNRUCache(TValidateNRUCache* cache, TCacheManager* cacheManager,
                                   TRepositObject* object, TRepFatVersionProps* props) {
    RWTValOrderedVector<TValidateNRUObject> entries(8);
    // The parent goes first because saveObjects takes the cache manager of entry 0 as the one to
    // save; pending entries of another manager are then refused.
    entries.append(TValidateNRUObject(cacheManager, object, props));
    if (cache != nullptr)
        for (const TValidateNRUObject& pending : cache->getObjects()) entries.append(pending);
    const int result = saveObjects(entries);
    // The queue is emptied whether or not the save worked. Failed entries are not retried by a
    // later call; those with version properties are already in the not-saved list.
    if (cache != nullptr) cache->getObjects().clear();
    return result;
}

void TValidateObjects::addResult(ResultList& list, TRepFatVersionProps* props) {
    // Entries may come without version properties; they are saved all the same but appear in
    // neither list.
    if (props != nullptr) list.append(props);
}

// Works in three passes: lock and prepare each entry, save the one cache they share, then record
// the outcome and unlock. Returns 0 when the save succeeded; -1 means that nothing was saved
// because no entry was usable or the cache had no modified data.
int TValidateObjects::saveObjects(RWTValOrderedVector<TValidateNRUObject>& entries) {
    TCacheManager* cacheManager = entries.isEmpty() ? nullptr : entries[0].getCacheManager();
    const int checkIn = (m_flags & FLAG_CHECK_IN) ? 1 : 0;
    // Holds pointers into entries, so that vector must not grow or shrink until the last loop is
    // done.
    std::vector<TValidateNRUObject*> kept;
    kept.reserve(entries.entries());
    for (TValidateNRUObject& entry : entries) {
        TRepositObject* object = entry.getObject();
        // One save writes one cache: an entry of another cache would not be written by it.
        if (!QVASSERT(object != nullptr) || !QVASSERT(entry.getCacheManager() == cacheManager)) {
            addResult(m_notSaved, entry.getVersionProps());
            continue;
        }
        // A non-zero answer means the lock was refused. The object is skipped before anything in
        // it is changed, and the remaining entries still go ahead.
        if (TCacheManager::writeLockStatic(object) != 0) {
            addResult(m_notSaved, entry.getVersionProps());
            continue;
        }
        object->setModified(1);
        TRepVersionProps* own = object->getVersionProps(0);
        if (own != nullptr) {
            // The old comments are remembered before the check-in comments replace them, so that a
            // failed save can put them back.
            entry.setSavedComments(own->getComments());
            if (checkIn) own->setComments(m_comments);
        }
        kept.push_back(&entry);
    }
    if (cacheManager == nullptr || kept.empty()) return -1;

    int result = -1;
    {
        // The inner block ends the life of the save data before any object is refreshed or
        // unlocked below.
        TSaveCacheData save(cacheManager, checkIn ? static_cast<unsigned>(TSaveCacheData::SAVE_CHECK_IN) : 0u,
                            m_log);
        // With nothing modified the result stays -1, and the kept entries are treated as not
        // saved.
        if (save.hasModifiedData()) result = save.saveToRepository();
    }
    // One save covers all kept entries, so they share its result: with three kept, either all
    // three are recorded as saved or all three as not saved.
    for (TValidateNRUObject* entry : kept) {
        TRepositObject* object = entry->getObject();
        TRepFatVersionProps* props = entry->getVersionProps();
        if (result != 0) {
            // Without check-in the comments were never replaced, and this just writes the same
            // text back.
            if (TRepVersionProps* own = object->getVersionProps(0))
                own->setComments(entry->getSavedComments());
            // A save that did not happen is reported like a refused lock, so the host sees every
            // object it asked to save in one of the two lists.
            addResult(m_notSaved, props);
        } else {
            addResult(m_saved, props);
            if (props != nullptr) {
                // The host's properties are brought up to date from the object after the save. The
                // object hands over a new instance, which the unique_ptr frees at the end of this
                // block.
                std::unique_ptr<TRepFatVersionProps> fresh(object->getFatVersionProps(0, 0));
                if (fresh != nullptr) props->replaceObject(fresh.get());
            }
        }
        // The save is recorded above; a lock the host keeps is the host's to clear.
        (void)TCacheManager::writeUnlockStatic(object);
    }
    // Entries refused in the first pass do not affect this value: 0 can be returned while the
    // not-saved list has grown, so callers needing the fate of each object must read the lists.
    return result;
}
