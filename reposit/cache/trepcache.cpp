/*
 * Keeps repository objects by key so that several users can share one copy, and holds the
 * repository's metadata lists beside them. Each entry sits in a hash bucket, which finds it, and
 * in a ring ordered by when it was stored, which decides what gives way when the cache is full.
 * Lookups raise an entry's use count and releaseObject lowers it; only an entry with no uses is
 * evicted or dropped as stale. While a write call is open, lookups and stores are refused, and
 * when the last one ends, entries stored up to then become stale. Entries are guarded by one
 * mutex, and the repository information and version by another.
 */
#include "reposit/cache/trepcache.h"

#include <cstdio>
#include <limits>
#include <unordered_set>

#include "reposit/cache/cachedentries.h"
#include "reposit/dbtypes/nrts.h"
#include "reposit/object/locvars.h"
#include "reposit/object/reposobj.h"
#include "reposit/object/tattrcat.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/textlink.h"
#include "reposit/object/tobjattr.h"
#include "reposit/object/tobjtype.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/runtime/nebguard.h"
#include "reposit/platform/serial/tobject.h"
#include "reposit/repository/cmnstorage.h"
#include "reposit/repository/repinfo.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/transformations/allwidg1.h"

TRepCacheId::TRepCacheId(uint32_t objectId, uint32_t folderId, uint32_t objectType, uint32_t parentId,
                         uint32_t versionNumber, int shortcut, uint32_t flags, const QvUString* name)
    : m_objectType(objectType),
      m_objectId(objectId),
      m_folderId(folderId),
      m_parentId(parentId),
      m_versionNumber(versionNumber),
      m_shortcut(shortcut),
      m_flags(flags) {
    if (name) m_name = *name;
}

// Members are listed by hand here and in the assignment, so a new member has to be added to both
// or copies lose it.
TRepCacheId::TRepCacheId(const TRepCacheId& other)
    : m_objectType(other.m_objectType),
      m_objectId(other.m_objectId),
      m_folderId(other.m_folderId),
      m_parentId(other.m_parentId),
      m_versionNumber(other.m_versionNumber),
      m_shortcut(other.m_shortcut),
      m_flags(other.m_flags),
      m_name(other.m_name),
      m_checkedOutUserId(other.m_checkedOutUserId) {}

TRepCacheId& TRepCacheId::operator=(const TRepCacheId& other) {
    if (this == &other) return *this;
    m_objectType = other.m_objectType;
    m_objectId = other.m_objectId;
    m_folderId = other.m_folderId;
    m_parentId = other.m_parentId;
    m_versionNumber = other.m_versionNumber;
    m_shortcut = other.m_shortcut;
    m_flags = other.m_flags;
    m_name = other.m_name;
    m_checkedOutUserId = other.m_checkedOutUserId;
    return *this;
}

// Two keys match when the object id or the name agrees and the other does not contradict it; an id
// of 0 or an empty name counts as unknown. With the remaining fields alike, id 0 named "a" matches
// id 5 named "a", but id 5 and id 7 differ even under one name. Equality is therefore not
// transitive: id 0 named "a" matches both of those. The checked-out user takes no part.
int TRepCacheId::operator==(const TRepCacheId& other) const {
    const bool idsDiffer = m_objectId != other.m_objectId;
    const bool namesDiffer = m_name != other.m_name;
    if (idsDiffer && namesDiffer) return 0;
    if (idsDiffer && m_objectId != 0 && other.m_objectId != 0) return 0;
    if (!m_name.isEmpty() && !other.m_name.isEmpty() && namesDiffer) return 0;
    if (m_folderId != other.m_folderId || m_objectType != other.m_objectType ||
        m_parentId != other.m_parentId || m_versionNumber != other.m_versionNumber ||
        m_shortcut != other.m_shortcut || m_flags != other.m_flags)
        return 0;
    return 1;
}

// buf must have room for kDumpSize characters; longer text is cut there. The numbers are printed
// as signed, so an id above 2147483647 shows as negative, and the name is left out.
char* TRepCacheId::dump(char* buf) const {
    std::snprintf(buf, kDumpSize, "oid=%d, fid=%d, otype=%d, pid=%d, vers=%d, sch=%d, flgs=%d",
                  static_cast<int>(m_objectId), static_cast<int>(m_folderId), static_cast<int>(m_objectType),
                  static_cast<int>(m_parentId), static_cast<int>(m_versionNumber), m_shortcut,
                  static_cast<int>(m_flags));
    return buf;
}

// Shifts the fields together, the later ones overlapping the earlier when they are large. Parent
// 0, folder 3, version 1, type 1 and id 5 without a name give 3, 769, 3077, 787712 and finally
// 787717. Shortcut and flags are not mixed in, so keys differing only there share a bucket and
// operator== tells them apart.
uint32_t hashRepCacheId(const TRepCacheId& key) {
    uint32_t h = key.getParentId();
    h = (h << 6) | key.getFolderId();
    h = (h << 8) | key.getVersionNumber();
    h = (h << 2) | key.getObjectType();
    h = h << 8;
    // A named key leaves its id out, so that a key with id 0 and one with the real id reach the
    // same bucket when they carry the same name.
    if (key.getName().isEmpty()) h |= key.getObjectId();
    return h;
}

// ---- TRepCacheHolder ----

TRepCacheHolder::TRepCacheHolder(TObject* object, const NEBTimeValue& storedAt, uint32_t useCount)
    : m_object(object), m_useCount(useCount), m_storedAt(storedAt) {}

// The holder deletes its object, so code that wants the object to survive must clear or replace
// m_object first.
TRepCacheHolder::~TRepCacheHolder() {
    delete m_object;
    m_object = nullptr;
    m_useCount = 0;
}

// ---- TRepAgentCache: entries ----

namespace {

// Before the first write ends nothing is stale, whatever time a caller stored an entry at.
const NEBTimeValue kNoWriteEnded(0, std::numeric_limits<int64_t>::min() / 2);

}  // namespace

// The bucket count is fixed here and is never 0, because hashes are reduced modulo it. With
// capacity 0 there are two buckets, but addObject then finds the cache full with nothing to evict
// and stores nothing.
TRepAgentCache::TRepAgentCache(uint32_t capacity, int writesAllowed)
    : m_capacity(capacity),
      m_writesAllowed(writesAllowed),
      m_lastWriteEnd(kNoWriteEnded),
      m_cacheMutex(std::make_unique<NEBThreadMutex>()),
      m_mdLock(std::make_unique<NEBThreadMutex>()),
      m_buckets(capacity ? capacity : 2, nullptr) {}

TRepAgentCache::~TRepAgentCache() {
    // Nobody else may use the cache any more, so no lock is taken.
    while (m_newest) {
        TRepCacheHolder* holder = m_newest;
        // Unlinking comes before the deletion because remove reads the key, which was borrowed
        // from the object, and the holder's neighbours in the ring.
        remove(holder);
        // An object still in use stays with its users.
        if (!QVASSERT(holder->m_useCount == 0)) holder->m_object = nullptr;
        delete holder;
    }
    // The host may hand the same object to two lists (a flat list of the types of the tree list):
    // each object is deleted once.
    std::unordered_set<const void*> deleted;
    // The set of freed addresses is shared by all the lists below, so an element that appears in
    // two of them is deleted at its first appearance and skipped at the second.
    auto destroy = [&deleted](auto* object) {
        if (object && deleted.insert(object).second) delete object;
    };
    auto destroyList = [&destroy](auto* list) {
        if (!list) return;
        for (auto* element : *list) destroy(element);
        delete list;
    };
    destroy(m_nrts);
    destroyList(m_objectTypes);
    destroyList(m_flatObjectTypes);
    destroyList(m_categories);
    destroyList(m_variables);
    destroyList(m_sessionConfigAttrs);
    destroyList(m_allObjectAttrs);
    destroyList(m_taskAttrs);
    destroyList(m_connectionTypes);
    destroyList(m_extensions);
    destroyList(m_dbtyp2Extns);
    destroyList(m_widgetType2Extns);
    // The repository information was taken over with its elements: they go with it.
    destroyList(m_repositoryInfo);
}

// The caller holds m_cacheMutex. Stale entries are returned too; judging them is left to lookUp.
TRepCacheHolder* TRepAgentCache::find(const TRepCacheId& key) const {
    for (TRepCacheHolder* h = m_buckets[hashRepCacheId(key) % m_buckets.size()]; h; h = h->m_bucketNext)
        if (*h->m_key == key) return h;
    return nullptr;
}

// Appends the holder to the end of its bucket's chain without looking for an equal key, so the
// caller must have ruled one out. The key is kept by pointer and must live as long as the entry
// does.
void TRepAgentCache::insert(TRepCacheHolder* holder, const TRepCacheId* key) {
    holder->m_key = key;
    holder->m_bucketNext = nullptr;
    TRepCacheHolder** link = &m_buckets[hashRepCacheId(*key) % m_buckets.size()];
    while (*link) link = &(*link)->m_bucketNext;
    *link = holder;
    ++m_entryCount;
}

// The ring is closed: the newest entry's m_newer is the oldest one, so both ends are reached from
// m_newest. Adding B to a ring holding only A makes A and B each other's older and newer
// neighbour, with B as m_newest.
void TRepAgentCache::addAtFront(TRepCacheHolder* holder) {
    holder->m_older = m_newest;
    if (m_newest) {
        holder->m_newer = m_newest->m_newer;
        m_newest->m_newer = holder;
    } else {
        holder->m_older = holder;
        holder->m_newer = holder;
    }
    // Closes the ring by letting the oldest entry point round to the new one; for a first entry
    // this is the holder itself.
    holder->m_newer->m_older = holder;
    m_newest = holder;
}

// Turns the ring by one place without changing a link: the oldest entry becomes the newest. With C
// newest, then B, then A, the order becomes A, C, B.
void TRepAgentCache::moveToFront() {
    if (m_newest) m_newest = m_newest->m_newer;
}

// Takes the holder out of the ring and its bucket but deletes neither it nor its object, so the
// caller can reuse or free them. Returns the key it was filed under, or null when it had none.
const TRepCacheId* TRepAgentCache::remove(TRepCacheHolder* holder) {
    // m_newest has to move on before the links change; a holder that is its own older neighbour is
    // the last one and leaves the ring empty.
    if (holder == m_newest) m_newest = holder->m_older == holder ? nullptr : holder->m_older;
    holder->m_older->m_newer = holder->m_newer;
    holder->m_newer->m_older = holder->m_older;
    const TRepCacheId* key = holder->m_key;
    if (!key) return nullptr;
    for (TRepCacheHolder** link = &m_buckets[hashRepCacheId(*key) % m_buckets.size()]; *link;
         link = &(*link)->m_bucketNext) {
        if (*link == holder) {
            *link = holder->m_bucketNext;
            --m_entryCount;
            break;
        }
    }
    holder->m_key = nullptr;
    holder->m_bucketNext = nullptr;
    return key;
}

// Walks from the oldest entry to the newest and returns the first without uses, or null when all
// are in use. Lookups do not move entries in the ring, so age here means time since storing, not
// since last use.
TRepCacheHolder* TRepAgentCache::findReleaseCandidate() const {
    if (!m_newest) return nullptr;
    TRepCacheHolder* h = m_newest->m_newer;
    for (;;) {
        if (h->m_useCount == 0) return h;
        if (h == m_newest) return nullptr;
        h = h->m_newer;
    }
}

// An entry stored at the very moment the last write ended counts as stale, since it may hold what
// was there before. An entry stored at 10 is stale after a write that ended at 12, one stored at
// 13 is not. Any m_writesAllowed other than 1 switches the test off.
bool TRepAgentCache::isStale(const TRepCacheHolder* holder) const {
    return m_writesAllowed == 1 && holder->m_storedAt <= m_lastWriteEnd;
}

void TRepAgentCache::logDebug(unsigned msgNo) const {
    // The global pointer is read once, so the function tested is the function called.
    if (QvLogFuncPtr log = g_logFuncPtr) log(NEB_LOG_AGENT_DEBUG, nullptr, msgNo, m_repoName.c_str());
}

void TRepAgentCache::logDebug(unsigned msgNo, unsigned value) const {
    if (QvLogFuncPtr log = g_logFuncPtr) log(NEB_LOG_AGENT_DEBUG, nullptr, msgNo, m_repoName.c_str(), value);
}

int TRepAgentCache::addObject(TObject* obj, const NEBTimeValue& storedAt, uint32_t useCount) {
    return addObject(obj, storedAt, useCount, nullptr, nullptr);
}

// On 0 the cache owns obj and the caller holds useCount uses of it; on -1 obj stays the caller's,
// unchanged by this call. The time comes from the caller, so an object stored after a write ended
// but with an earlier storedAt is already stale at its first lookup.
int TRepAgentCache::addObject(TObject* obj, const NEBTimeValue& storedAt, uint32_t useCount,
                              BeforeStore before, void* arg) {
    if (!QVASSERT(obj != nullptr)) return -1;
    const TRepCacheId* key = obj->getCacheId();
    if (!key) return -1;
    QVASSERT(key->getRepCache() == this);
    int result = -1;
    TObject* replaced = nullptr;
    {
        NEBGuard guard(*m_cacheMutex);
        const size_t n = m_entryCount;
        // An equal key blocks the store even when its entry is stale; that entry has to be dropped
        // by a lookup first.
        if (m_writeInProgress.load(std::memory_order_relaxed) || find(*key)) return -1;
        TRepCacheHolder* holder = nullptr;
        if (n >= m_capacity) {
            if (m_debugMode.load(std::memory_order_relaxed)) logDebug(kMsgCacheFull, m_capacity);
            holder = findReleaseCandidate();
            if (!holder) return -1;
            // Must run while the holder still carries the old key, because that key leads to the
            // bucket to unlink it from.
            remove(holder);
            // The holder is reused; its object goes once the mutex is released.
            replaced = holder->m_object;
            holder->m_object = obj;
            holder->m_useCount = useCount;
            holder->m_storedAt = storedAt;
        } else {
            holder = new TRepCacheHolder(obj, storedAt, useCount);
        }
        QVASSERT(holder->m_object != nullptr && holder->m_useCount >= 1);
        // From here on nothing can refuse the store, which is why the callback may change the
        // object's contents. It runs under m_cacheMutex, so it must not call back into methods
        // that take it.
        if (before) before(obj, arg);
        // releaseObject refuses an object that does not carry this mark.
        obj->setObjectRACached(1);
        if (auto* mapplet = dynamic_cast<TMappletWidget*>(obj))
            // Only the mapplet and its shortcut: its mapping's reference stays.
            mapplet->TRepTable::changeReposit(nullptr);
        else if (obj->IsKindOf(QV_RUNTIME_CLASS(TRepositObject)))
            static_cast<TRepositObject*>(obj)->changeReposit(nullptr);
        if (m_debugMode.load(std::memory_order_relaxed) && (n + 1) % 100 == 0)
            logDebug(kMsgEntriesStored, static_cast<unsigned>(n));
        insert(holder, key);
        addAtFront(holder);
        result = 0;
    }
    delete replaced;
    return result;
}

// The shared path of the getters. take runs under the mutex and raises the use count there, so the
// entry cannot be evicted between being found and being handed out. A miss, a stale entry and an
// open write all give the empty result, which callers cannot tell apart.
template <class Result, class Take>
Result TRepAgentCache::lookUp(const TRepCacheId& key, Take take) {
    TRepCacheHolder* dropped = nullptr;
    Result result{};
    {
        NEBGuard guard(*m_cacheMutex);
        if (m_writeInProgress.load(std::memory_order_relaxed)) return result;
        TRepCacheHolder* holder = find(key);
        if (!holder) return result;
        if (!isStale(holder)) {
            result = take(holder);
        } else if (holder->m_useCount == 0) {
            // A stale entry in use stays until its users have given it back.
            remove(holder);
            dropped = holder;
        }
    }
    delete dropped;
    return result;
}

// Each non-null result adds one use, to be given back through releaseObject; until then the entry
// can be neither evicted nor dropped.
TObject* TRepAgentCache::getObject(const TRepCacheId& key) {
    return lookUp<TObject*>(key, [](TRepCacheHolder* holder) -> TObject* {
        ++holder->m_useCount;
        return holder->m_object;
    });
}

// Finds the entry directly rather than through lookUp, so uses can be given back during an open
// write and for stale entries.
int TRepAgentCache::releaseObject(TObject* obj) {
    if (!QVASSERT(obj != nullptr && obj->isObjectRACached())) return -1;
    const TRepCacheId* key = obj->getCacheId();
    if (!key) return -1;
    NEBGuard guard(*m_cacheMutex);
    TRepCacheHolder* holder = find(*key);
    if (!holder) return -1;
    // An entry that reaches 0 stays cached for later lookups and merely becomes a candidate for
    // eviction.
    if (QVASSERT(holder->m_useCount > 0)) --holder->m_useCount;
    return 0;
}

// Write calls may overlap, so they are counted. With two open, the count goes 1, 2, 1, 0 and the
// cache is usable again only at 0. Each call needs its writeCallEnds, or lookups and stores stay
// refused.
void TRepAgentCache::writeCallStarts() {
    if (!m_writesAllowed) return;
    NEBGuard guard(*m_cacheMutex);
    if (m_debugMode.load(std::memory_order_relaxed) && !m_writeInProgress.load(std::memory_order_relaxed))
        logDebug(kMsgWriteOpens);
    ++m_openWrites;
    m_writeInProgress.store(1, std::memory_order_relaxed);
}

void TRepAgentCache::writeCallEnds() {
    if (!m_writesAllowed) return;
    NEBGuard guard(*m_cacheMutex);
    if (!QVASSERT(m_openWrites > 0)) return;
    if (--m_openWrites == 0) {
        m_writeInProgress.store(0, std::memory_order_relaxed);
        // Set under the same mutex that lookups take, so no lookup can see the write closed but
        // still judge entries by the previous end time.
        m_lastWriteEnd = NEBOS::getTimeOfDay();
        if (m_debugMode.load(std::memory_order_relaxed)) logDebug(kMsgWriteCloses);
    }
}

// Gives -1 for a null object, one without a key, or one whose key is not cached, which keeps these
// apart from a cached entry with 0 uses.
long TRepAgentCache::useCount(const TObject* obj) const {
    if (!obj) return -1;
    const TRepCacheId* key = obj->getCacheId();
    if (!key) return -1;
    NEBGuard guard(*m_cacheMutex);
    const TRepCacheHolder* holder = find(*key);
    return holder ? static_cast<long>(holder->m_useCount) : -1;
}

// Stale entries that no lookup has dropped yet are included.
size_t TRepAgentCache::entries() const {
    NEBGuard guard(*m_cacheMutex);
    return m_entryCount;
}

// ---- TRepAgentCache: metadata ----

namespace {

// Clears the repository reference of each element and reports whether there was a list at all. The
// setters below store only on true, so a null list leaves the previous one in place. Elements may
// be null.
template <class List>
bool detachAll(List* list) {
    if (!QVASSERT(list != nullptr)) return false;
    for (auto* element : *list)
        if (element) element->changeReposit(nullptr);
    return true;
}

}  // namespace

void TRepAgentCache::setNRTS(NRTS* registry) {
    // Setting the registry already held must stop here, because the deletion below would free the
    // very object being stored.
    if (!QVASSERT(registry != nullptr) || registry == m_nrts) return;
    // A registry another cache holds would be freed by both.
    if (!QVASSERT(!registry->isHeldByAgentCache())) return;
    // The former registry is freed at once, so pointers obtained from it end with this call.
    delete m_nrts;
    m_nrts = registry;
    registry->setHeldByAgentCache(1);
}

// A stored list and its elements become the cache's and are freed by its destructor. This setter
// and the similar ones below take no lock themselves.
void TRepAgentCache::setObjectListPtr(RWTPtrOrderedVector<TRepObjectType>* list) {
    if (detachAll(list)) m_objectTypes = list;
}

void TRepAgentCache::setFlatObjectListPtr(RWTPtrOrderedVector<TRepObjectType>* list) {
    if (detachAll(list)) m_flatObjectTypes = list;
}

void TRepAgentCache::setCategoryListPtr(RWTPtrOrderedVector<TRepAttrCategory>* list) {
    if (detachAll(list)) m_categories = list;
}

void TRepAgentCache::setVariables(RWTPtrOrderedVector<TRepServerLocaleVar>* list) {
    if (detachAll(list)) m_variables = list;
}

void TRepAgentCache::setMMDSessionConfigAttr(RWTValOrderedVector<TRepObjectAttr*>* list) {
    if (detachAll(list)) m_sessionConfigAttrs = list;
}

void TRepAgentCache::setAllObjectAttr(RWTValOrderedVector<TRepObjectAttr*>* list) {
    if (detachAll(list)) m_allObjectAttrs = list;
}

void TRepAgentCache::setMMDTaskAttr(RWTValOrderedVector<TRepObjectAttr*>* list) {
    if (detachAll(list)) m_taskAttrs = list;
}

void TRepAgentCache::setConnectionTypes(RWTPtrSortedVector<TRepCnxSubtype>* list) {
    if (detachAll(list)) m_connectionTypes = list;
}

RWTPtrSortedVector<TRepCnxSubtype>* TRepAgentCache::getConnectionTypes() const {
    // The assertion does not stop the call: before a list is set, the caller receives null.
    QVASSERT(m_connectionTypes != nullptr);
    return m_connectionTypes;
}

void TRepAgentCache::setExtensions(RWTPtrOrderedVector<TRepSessionExtension>* list) {
    if (detachAll(list)) m_extensions = list;
}

RWTPtrOrderedVector<TRepSessionExtension>* TRepAgentCache::getExtensions() const {
    QVASSERT(m_extensions != nullptr);
    return m_extensions;
}

void TRepAgentCache::setDbtyp2Extns(RWTPtrOrderedVector<TRepDbtyp2Extension>* list) {
    if (!QVASSERT(list != nullptr)) return;
    // The elements become the cache's; the container stays the caller's.
    auto* own = new RWTPtrOrderedVector<TRepDbtyp2Extension>(64);
    for (TRepDbtyp2Extension* extension : *list)
        if (extension != nullptr) own->append(extension);
    // Runs on the cache's own container, which has no null elements left, and clears the same
    // elements the caller's list still points to.
    detachAll(own);
    m_dbtyp2Extns = own;
}

RWTPtrOrderedVector<TRepDbtyp2Extension>* TRepAgentCache::getDbtyp2Extns() const {
    QVASSERT(m_dbtyp2Extns != nullptr);
    return m_dbtyp2Extns;
}

void TRepAgentCache::acquireMMDLock() {
    // The lock is taken inside the assertion, so QVASSERT must evaluate its argument in each
    // build. This is the mutex that the repository information, widget extension and version
    // methods take.
    QVASSERT(m_mdLock->acquire() == 0);
}

void TRepAgentCache::releaseMMDLock() {
    QVASSERT(m_mdLock->release() == 0);
}

RWTPtrOrderedVector<TRepositoryInfo>* TRepAgentCache::getRepositoryInfo() {
    NEBGuard guard(*m_mdLock);
    // The flag is changed under m_cacheMutex but read here under m_mdLock, so it has to be atomic.
    // Null during a write means that the caller must get the information elsewhere.
    if (m_writeInProgress.load(std::memory_order_relaxed)) return nullptr;
    QVASSERT(m_repositoryInfo != nullptr);
    return m_repositoryInfo;
}

// On 0 the cache takes over the container as well as the elements, unlike setWidgetType2Extension,
// which copies the pointers into a container of its own.
int TRepAgentCache::setRepositoryInfo(RWTPtrOrderedVector<TRepositoryInfo>* list) {
    if (list == nullptr) return -1;
    NEBGuard guard(*m_mdLock);
    // Accepted once: a second list stays its caller's.
    if (m_repositoryInfo != nullptr) return -1;
    detachAll(list);
    m_repositoryInfo = list;
    return 0;
}

RWTPtrOrderedVector<TRepWidgetType2Extension>* TRepAgentCache::getWidgetType2Extension() {
    NEBGuard guard(*m_mdLock);
    if (m_writeInProgress.load(std::memory_order_relaxed)) return nullptr;
    QVASSERT(m_widgetType2Extns != nullptr);
    return m_widgetType2Extns;
}

int TRepAgentCache::setWidgetType2Extension(RWTPtrOrderedVector<TRepWidgetType2Extension>* list) {
    if (list == nullptr) return -1;
    NEBGuard guard(*m_mdLock);
    // Accepted once, as with the repository information: on -1 both elements and container stay
    // the caller's.
    if (m_widgetType2Extns != nullptr) return -1;
    // The elements become the cache's; the container stays the caller's.
    auto* own = new RWTPtrOrderedVector<TRepWidgetType2Extension>(64);
    for (TRepWidgetType2Extension* extension : *list)
        if (extension != nullptr) own->append(extension);
    detachAll(own);
    m_widgetType2Extns = own;
    return 0;
}

int TRepAgentCache::getRepositoryVersion(uint32_t* version, uint32_t* second) {
    if (!QVASSERT(version != nullptr && second != nullptr)) return -1;
    NEBGuard guard(*m_mdLock);
    // 0 in either number means not set yet; both outputs are then left untouched.
    if (m_repVersion == 0 || m_repVersion2 == 0) return -1;
    *version = m_repVersion;
    *second = m_repVersion2;
    return 0;
}

// A zero trips the assertion but is stored all the same, after which getRepositoryVersion answers
// -1.
void TRepAgentCache::setRepositoryVersion(uint32_t version, uint32_t second) {
    QVASSERT(version != 0 && second != 0);
    NEBGuard guard(*m_mdLock);
    m_repVersion = version;
    m_repVersion2 = second;
}

// A null cache is allowed and makes the guard do nothing.
RAMMDCacheAutoGuard::RAMMDCacheAutoGuard(TRepAgentCache* cache) : m_cache(cache) {
    if (m_cache) m_cache->acquireMMDLock();
}

void RAMMDCacheAutoGuard::releaseLock() {
    if (!m_cache) return;
    m_cache->releaseMMDLock();
    // Forgetting the cache makes a second release do nothing instead of releasing a mutex no
    // longer held.
    m_cache = nullptr;
}

// ---- TRepAgentCache: entries the cache builds itself ----

RWTPtrOrderedVector<TRepServerLocaleVar>* TRepAgentCache::getKXServerVariables(uint32_t serverId) {
    using List = RWTPtrOrderedVector<TRepServerLocaleVar>;
    // With three variables the store starts the count at 3 and one lookup makes it 6, so six
    // releases are needed before the entry can be evicted.
    return lookUp<List*>(TCachedServerVariables::makeKey(serverId), [](TRepCacheHolder* holder) -> List* {
        auto* entry = dynamic_cast<TCachedServerVariables*>(holder->m_object);
        // An empty list would add no uses, and the caller would hold a list that could be evicted
        // under it.
        if (!QVASSERT(entry != nullptr && entry->getList() != nullptr && !entry->getList()->isEmpty()))
            return nullptr;
        // Every element handed out counts as one use.
        holder->m_useCount += static_cast<uint32_t>(entry->getList()->entries());
        return entry->getList();
    });
}

// On 0 the variables become the cache's, with one use counted for each, while the caller's
// container stays the caller's. On -1 the variables stay the caller's too. Null elements are left
// out.
int TRepAgentCache::setKXServerVariables(uint32_t serverId, RWTPtrOrderedVector<TRepServerLocaleVar>* list) {
    if (!list || list->isEmpty()) return -1;
    auto ownList = std::make_unique<RWTPtrOrderedVector<TRepServerLocaleVar>>(64);
    for (TRepServerLocaleVar* var : *list)
        if (QVASSERT(var != nullptr)) ownList->append(var);
    if (ownList->isEmpty()) return -1;
    const auto uses = static_cast<uint32_t>(ownList->entries());
    auto entry = std::make_unique<TCachedServerVariables>(serverId, ownList.get(), 1);
    // addObject expects the entry's key to name this cache.
    entry->setRepCacheId(this, nullptr);
    // The elements change only once the entry is certain to be stored, so that a failed store
    // leaves them as they were.
    auto adopt = [](TObject* obj, void*) {
        auto* cached = static_cast<TCachedServerVariables*>(obj);
        const TRepCacheId* key = cached->getCacheId();
        for (TRepServerLocaleVar* var : *cached->getList()) {
            // Each variable takes the entry's key, so the key of any one of them leads back to the
            // entry whose uses it counts towards.
            var->setRepCacheId(key->getRepCache(), key);
            var->changeReposit(nullptr);
        }
    };
    if (addObject(entry.get(), NEBOS::getTimeOfDay(), uses, adopt, nullptr) != 0) {
        // The entry was created as owner of the list and its variables; giving that up first keeps
        // its destructor from freeing what goes back to the caller. ownList still frees the new
        // container.
        entry->setOwns(0);
        return -1;
    }
    // The cache now holds both by plain pointer, so the smart pointers must let go or they would
    // be freed twice.
    entry.release();
    ownList.release();
    return 0;
}

TSessionInfo* TRepAgentCache::getSessionInfo(uint32_t objectId, uint32_t folderId, uint32_t versionNumber) {
    // The version is part of the key, so versions of one session are cached as separate entries.
    return lookUp<TSessionInfo*>(TCachedSessionInfo::makeKey(objectId, folderId, versionNumber),
                                 [](TRepCacheHolder* holder) -> TSessionInfo* {
                                     auto* entry = dynamic_cast<TCachedSessionInfo*>(holder->m_object);
                                     if (!QVASSERT(entry != nullptr && entry->getInfo() != nullptr))
                                         return nullptr;
                                     ++holder->m_useCount;
                                     return entry->getInfo();
                                 });
}

// On 0 info belongs to the cache and the caller has one use of it; on -1 it stays the caller's.
int TRepAgentCache::setSessionInfo(uint32_t objectId, uint32_t folderId, uint32_t versionNumber,
                                   TSessionInfo* info) {
    if (!QVASSERT(info != nullptr)) return -1;
    auto entry = std::make_unique<TCachedSessionInfo>(objectId, folderId, versionNumber, info, 1);
    entry->setRepCacheId(this, nullptr);
    // The information takes the key only once the entry is certain to be stored, so that a
    // failed store leaves it as it was.
    auto adopt = [](TObject* obj, void*) {
        auto* cached = static_cast<TCachedSessionInfo*>(obj);
        cached->getInfo()->setRepCacheId(cached->getCacheId()->getRepCache(), cached->getCacheId());
    };
    if (addObject(entry.get(), NEBOS::getTimeOfDay(), 1, adopt, nullptr) != 0) {
        // Without this the entry's destructor would delete the info that the caller keeps.
        entry->setOwns(0);
        return -1;
    }
    entry.release();
    return 0;
}

RWTPtrOrderedVector<TSessionPersistentFileInfo>* TRepAgentCache::getSessionPersistentFileInfo(uint32_t id1,
                                                                                              uint32_t id2) {
    using List = RWTPtrOrderedVector<TSessionPersistentFileInfo>;
    // An empty list needs no test here because the setter refuses to store one.
    return lookUp<List*>(TCachedPersistentFileInfo::makeKey(id1, id2), [](TRepCacheHolder* holder) -> List* {
        auto* entry = dynamic_cast<TCachedPersistentFileInfo*>(holder->m_object);
        if (!QVASSERT(entry != nullptr && entry->getList() != nullptr)) return nullptr;
        // Every element handed out counts as one use.
        holder->m_useCount += static_cast<uint32_t>(entry->getList()->entries());
        return entry->getList();
    });
}

// Takes over the caller's container itself on success, not a copy as setKXServerVariables does, so
// the caller must not delete it afterwards. One null element refuses the whole list.
int TRepAgentCache::setSessionPersistentFileInfo(uint32_t id1, uint32_t id2,
                                                 RWTPtrOrderedVector<TSessionPersistentFileInfo>* list) {
    if (!QVASSERT(list != nullptr) || list->isEmpty()) return -1;
    for (TSessionPersistentFileInfo* info : *list)
        if (!QVASSERT(info != nullptr)) return -1;
    const auto uses = static_cast<uint32_t>(list->entries());
    auto entry = std::make_unique<TCachedPersistentFileInfo>(id1, id2, list, 1);
    entry->setRepCacheId(this, nullptr);
    // Passes the entry's key to the elements once the store is certain, so a refused list goes
    // back with its keys unchanged.
    auto adopt = [](TObject* obj, void*) {
        auto* cached = static_cast<TCachedPersistentFileInfo*>(obj);
        const TRepCacheId* key = cached->getCacheId();
        for (TSessionPersistentFileInfo* info : *cached->getList())
            info->setRepCacheId(key->getRepCache(), key);
    };
    if (addObject(entry.get(), NEBOS::getTimeOfDay(), uses, adopt, nullptr) != 0) {
        entry->setOwns(0);
        return -1;
    }
    entry.release();
    return 0;
}

// Persisted mapping variables are never kept: the agent asks the repository for them each time.
RWTPtrOrderedVector<TMapVariable>* TRepAgentCache::getSessionPersistedMapVars(
    uint32_t, RWTPtrOrderedVector<TMapVariable>*) {
    return nullptr;
}

int TRepAgentCache::setSessionPersistedMapVars(uint32_t, RWTPtrOrderedVector<TMapVariable>*) {
    // As with the other setters, -1 means the list was not taken over.
    return -1;
}
