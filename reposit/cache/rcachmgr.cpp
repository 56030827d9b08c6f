/*
 * Serves a repository's folder caches, connections and servers from memory, and writes changed
 * connections and servers back. Folder caches sit in a list, which the destructor empties and
 * destroys, and in an index by folder id for look-up; both must change together. Connections and
 * servers share one look-up path: the held list first, then the repository, with an outdated held
 * object refreshed in place. Saving settles name clashes, writes according to the object's state,
 * unlocks it and only then resets that state. Connections also get permission entries when their
 * subtype supports them.
 */
#include "reposit/cache/rcachmgr.h"

#include <memory>

#include "reposit/cache/foldcache.h"
#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/tparser.h"
#include "reposit/object/tcnxtype.h"
#include "reposit/object/trepperm.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/repository/callback.h"
#include "reposit/repository/repbase.h"
#include "reposit/repository/tsrvinfo.h"

// Yields the outcome of the check, so a caller can either just report a broken condition and carry
// on, or test the result and return early.
#define RC_ASSERT(expr) ((expr) ? true : (qvassert("common/reposit/rcachmgr", __LINE__), false))
#define RC_REPORT() qvassert("common/reposit/rcachmgr", __LINE__)

namespace {

// Catalogue messages written when a save had to rename an object: old name, then new name.
constexpr int kMsgConnectionRenamed = 60014;
constexpr int kMsgServerRenamed = 60015;

// The host's answer to creation-information request 220, and the creation flag it stands for.
struct RcachmgrCreateInfoRow {
    int answer;
    uint32_t flag;
};
// An answer with no row leaves the flag at 0: answer 2 gives 64, answer 3 gives 0. Every flag here
// lies within the ten bits of kCreateInfoMask, so a stamped connection is recognised as stamped
// later.
constexpr RcachmgrCreateInfoRow kRcachmgrCreateInfoFlags[] = {{1, 2}, {2, 64}, {4, 4}, {6, 256}};
constexpr uint32_t kCreateInfoMask = 0x3FF;

// Default permissions of a new connection.
constexpr uint32_t kAllRights = 7;
// The one group that gets full rights on a new connection even when security is enabled.
constexpr unsigned kSharedGroupId = 2;

// byId takes the id getter as a parameter because connections and servers name theirs differently.
unsigned connectionIdOf(const TRepConnection* connection) {
    return connection->getObjectId();
}
unsigned serverIdOf(const TRepServerInfo* server) {
    return server->getServerId();
}

// The catalogue text serves as the format string, so it has to take two strings, old name first.
// Without a log the rename goes unannounced.
void writeRenamed(zostream* log, int msgNumber, const QvUString& oldName, const QvUString& newName) {
    if (log == nullptr) return;
    QvUString text;
    text.sprint(qvGetMsg(msgNumber).c_str(), oldName.c_str(), newName.c_str());
    *log << text << endl;
}

}  // namespace

// A null repository is only reported here, which is why the methods that need one check it again
// before use.
TRepositCacheManagerImpl::TRepositCacheManagerImpl(TRepositoryBase* repository) : m_repository(repository) {
    RC_ASSERT(repository != nullptr);
}

// The index points at the same caches as the list, so it is emptied before they are destroyed. The
// repository itself is not deleted here.
TRepositCacheManagerImpl::~TRepositCacheManagerImpl() {
    m_servers.clearAndDestroy();
    m_connections.clearAndDestroy();
    m_folderIndex.clear();
    m_folderCaches.clearAndDestroy();
}

int TRepositCacheManagerImpl::operator==(const TRepositCacheManagerImpl& other) const {
    return other.getRepository() == getRepository() ? 1 : 0;
}

// ---- folder caches ----

TCacheManager* TRepositCacheManagerImpl::indexedFolderCache(unsigned folderId) const {
    // find is used rather than operator[], which would insert a null entry for each unknown
    // folder.
    auto it = m_folderIndex.find(folderId);
    return it == m_folderIndex.end() ? nullptr : it->second;
}

// Returns the held cache, or builds, connects and registers a new one when create is set. A
// repository passed in stays the caller's; with none, a private copy is made and set to the
// folder, and its ownership is offered to the new cache.
TCacheManager* TRepositCacheManagerImpl::getFolderCache(unsigned folderId, int create,
                                                        TRepositoryBase* repository) {
    RC_ASSERT(folderId != 0);
    if (TCacheManager* held = indexedFolderCache(folderId)) return held;
    if (!create) return nullptr;
    int ownsRepository = 0;
    if (repository == nullptr) {
        if (!RC_ASSERT(m_repository != nullptr)) return nullptr;
        repository = m_repository->deepCopyRepository();
        if (!RC_ASSERT(repository != nullptr)) return nullptr;
        repository->setProjId(folderId);
        ownsRepository = 1;
    }
    // Virtual call: a derived manager decides here which kind of folder cache is built, and may
    // answer null.
    TCacheManager* cache = createFolderCache(repository, folderId, ownsRepository);
    if (cache == nullptr) {
        // No cache took the copy over.
        if (ownsRepository) delete repository;
        return nullptr;
    }
    cache->setRepositCacheManager(this);
    // The manager is set before connecting, and the cache enters the list and index only after
    // connect succeeds, so a cache that failed to connect is never handed out.
    if (cache->connect() != 0) {
        // The next request tries again.
        delete cache;
        return nullptr;
    }
    m_folderCaches.append(cache);
    m_folderIndex.emplace(folderId, cache);
    return cache;
}

TCacheManager* TRepositCacheManagerImpl::createFolderCache(TRepositoryBase* repository, unsigned folderId,
                                                           int ownsRepository) {
    // The non-throwing new turns a failed allocation into null, which getFolderCache needs in
    // order to delete its repository copy.
    auto* cache = new (std::nothrow) TFolderCacheManager(repository, folderId, ownsRepository);
    RC_ASSERT(cache != nullptr);
    return cache;
}

// Registers a cache built elsewhere, at most one per folder. Adding the same cache again is
// harmless and gives 0; a different cache for the same folder is refused with -1 and stays with
// the caller. adopt only decides whether the cache is pointed at this manager: either way it joins
// the list that the destructor destroys.
int TRepositCacheManagerImpl::addFolderCache(TCacheManager* cache, int adopt) {
    if (!RC_ASSERT(cache != nullptr)) return -1;
    const unsigned folderId = cache->getSubjectId();
    TCacheManager* held = getFolderCache(folderId, 0, nullptr);
    if (held == cache) return 0;
    if (held != nullptr) {
        RC_REPORT();
        return -1;
    }
    if (adopt) cache->setRepositCacheManager(this);
    m_folderCaches.append(cache);
    m_folderIndex.emplace(folderId, cache);
    return 0;
}

// Drops the cache from list and index without deleting it. The index entry goes only if it names
// this very cache, so another cache registered under the same folder id stays reachable.
void TRepositCacheManagerImpl::takeOut(size_t index) {
    TCacheManager* cache = m_folderCaches.removeAt(index);
    auto it = m_folderIndex.find(cache->getSubjectId());
    if (it != m_folderIndex.end() && it->second == cache) m_folderIndex.erase(it);
}

int TRepositCacheManagerImpl::removeFolderCache(TCacheManager* cache) {
    if (!RC_ASSERT(cache != nullptr)) return -1;
    // The cache itself is the common case; equality by location is asked only when it is absent.
    for (size_t i = 0; i < m_folderCaches.entries(); ++i) {
        if (m_folderCaches[i] == cache) return takeOut(i), 0;
    }
    for (size_t i = 0; i < m_folderCaches.entries(); ++i) {
        TCacheManager* held = m_folderCaches[i];
        if (held != nullptr && *held == *cache) return takeOut(i), 0;
    }
    return -1;
}

// Hands the cache back undeleted: from here on the caller is responsible for it. Null means the
// folder has no cache here.
TCacheManager* TRepositCacheManagerImpl::removeFolderCache(unsigned folderId) {
    TCacheManager* cache = indexedFolderCache(folderId);
    if (cache == nullptr) return nullptr;
    for (size_t i = 0; i < m_folderCaches.entries(); ++i) {
        if (m_folderCaches[i] == cache) {
            takeOut(i);
            return cache;
        }
    }
    return nullptr;
}

// Forgets the caches without deleting them, unlike the destructor, so whoever else holds them must
// free them.
void TRepositCacheManagerImpl::clearAllFolderCaches() {
    m_folderCaches.clear();
    m_folderIndex.clear();
}

// ---- connections and servers ----

template <class T, class IdOf>
T* TRepositCacheManagerImpl::byId(RWTPtrOrderedVector<T>& list, unsigned id, IdOf idOf, int cacheOnly,
                                  int addToCache, int skipDeleted,
                                  int (TRepositoryBase::*fetch)(unsigned, T*&),
                                  int (TRepositCacheManagerImpl::*add)(T*)) {
    // Shared look-up behind getConnection and getServer. The first held object with the id
    // decides: a current one is returned, an outdated one is remembered as stale and refreshed
    // from the repository. Null covers an unknown id, a failed fetch and a cache-only miss alike.
    if (!RC_ASSERT(id != 0)) return nullptr;
    T* stale = nullptr;
    for (T* held : list) {
        if (held == nullptr || idOf(held) != id) continue;
        // A held object marked deleted settles the matter without a fetch: null when deleted ones
        // are skipped, otherwise the object itself, with no check for newer stored state.
        if (skipDeleted && held->isDeleted()) return nullptr;
        if (held->isDeleted() || held->hasChanged(0, 0) == 0) return held;
        stale = held;
        break;
    }
    // With cacheOnly an outdated object counts as a miss; it is not handed out.
    if (cacheOnly) return nullptr;
    if (!RC_ASSERT(m_repository != nullptr)) return nullptr;
    T* fetched = nullptr;
    const int status = (m_repository->*fetch)(id, fetched);
    // Takes charge before the status is tested, so an object delivered along with a failure is
    // freed too.
    std::unique_ptr<T> owned(fetched);
    if (status != 0 || fetched == nullptr) return nullptr;
    // The held object takes over the fetched state instead of being swapped out, so pointers to it
    // stay valid. The fetched copy is freed on return, and addToCache plays no part.
    if (stale != nullptr) {
        // A copy that cannot take the stored state would be handed out as if it were fresh.
        if (stale->replaceObject(fetched, 0, nullptr) == 0) return nullptr;
        return stale;
    }
    // Nothing in the manager refers to this object, so the caller has to delete it; objects
    // returned from the list must not be deleted.
    if (!addToCache) return owned.release();
    RC_ASSERT(fetched->getRepository() != nullptr);
    // An equal object held already stays the one handed out; the copy is not kept twice.
    if (T* equal = list.find(fetched)) return equal;
    (this->*add)(owned.release());
    return fetched;
}

TRepConnection* TRepositCacheManagerImpl::getConnection(unsigned id, int cacheOnly, int addToCache,
                                                        int skipDeleted) {
    return byId(m_connections, id, connectionIdOf, cacheOnly, addToCache, skipDeleted,
                &TRepositoryBase::fetchConnection, &TRepositCacheManagerImpl::addConnection);
}

TRepServerInfo* TRepositCacheManagerImpl::getServer(unsigned id, int cacheOnly, int addToCache,
                                                    int skipDeleted) {
    return byId(m_servers, id, serverIdOf, cacheOnly, addToCache, skipDeleted,
                &TRepositoryBase::FetchRepServerInfo, &TRepositCacheManagerImpl::addServer);
}

// Finds an id by name and type, 0 meaning none. Held objects are searched from the last added to
// the first, skipping deleted ones, and win over the repository.
unsigned TRepositCacheManagerImpl::getConnectionId(const QvUString& name, unsigned connectionType,
                                                   int cacheOnly) {
    for (size_t i = m_connections.entries(); i-- > 0;) {
        const TRepConnection* held = m_connections[i];
        if (held == nullptr || held->isDeleted() || held->getObjectType() != connectionType) continue;
        if (qvUStricmp(held->getName().c_str(), name.c_str()) == 0) return held->getObjectId();
    }
    // The repository check comes first, so a missing repository is reported even for a cache-only
    // search.
    if (!RC_ASSERT(m_repository != nullptr) || cacheOnly) return 0;
    unsigned id = 0;
    return m_repository->findConnectionId(name, connectionType, id) == 0 ? id : 0;
}

unsigned TRepositCacheManagerImpl::getServerId(const QvUString& name, int cacheOnly) {
    for (size_t i = m_servers.entries(); i-- > 0;) {
        const TRepServerInfo* held = m_servers[i];
        if (held == nullptr || held->isDeleted()) continue;
        if (qvUStricmp(held->getServerName().c_str(), name.c_str()) == 0) return held->getServerId();
    }
    if (!RC_ASSERT(m_repository != nullptr) || cacheOnly) return 0;
    unsigned id = 0;
    return m_repository->findServerId(name, id) == 0 ? id : 0;
}

// Asks the host once and remembers the result, including a result of 0. The answer comes back
// through the address passed in the message; if nothing is written there, it stays 0 and so does
// the flag.
unsigned TRepositCacheManagerImpl::getAppCreateInfoFlag() {
    if (m_createInfoKnown) return m_createInfoFlag;
    int answer = 0;
    SendRepMessage(eRepMsgCreateInfo, reinterpret_cast<long>(&answer), 0,
                   m_repository != nullptr ? m_repository->getMessageContext() : nullptr);
    m_createInfoKnown = 1;
    m_createInfoFlag = 0;
    for (const RcachmgrCreateInfoRow& row : kRcachmgrCreateInfoFlags)
        if (row.answer == answer) m_createInfoFlag = row.flag;
    return m_createInfoFlag;
}

int TRepositCacheManagerImpl::addConnection(TRepConnection* connection) {
    if (!RC_ASSERT(connection != nullptr)) return -1;
    // Only a connection with none of the ten creation bits set is stamped; existing creation
    // information is kept.
    if ((connection->getCreateInfo() & kCreateInfoMask) == 0)
        connection->setCreateInfo(getAppCreateInfoFlag());
    RC_ASSERT(connection->getRepository() != nullptr);
    // An equal object already held makes the call return 0 without appending. If it is a different
    // object, that is reported and the passed one is not held by the list.
    if (TRepConnection* held = m_connections.find(connection)) {
        RC_ASSERT(held == connection);
        return 0;
    }
    m_connections.append(connection);
    return 0;
}

int TRepositCacheManagerImpl::addServer(TRepServerInfo* server) {
    if (!RC_ASSERT(server != nullptr)) return -1;
    RC_ASSERT(server->getRepository() != nullptr);
    if (TRepServerInfo* held = m_servers.find(server)) {
        RC_ASSERT(held == server);
        return 0;
    }
    m_servers.append(server);
    return 0;
}

// ---- saving ----

int TRepositCacheManagerImpl::saveToRepository(TRepConnection* connection, zostream* log) {
    // Returns 1 on success and 0 on failure, the reverse of the add methods. Any failed step
    // returns at once, before the unlock and the status change, so the object keeps its pending
    // state.
    if (!RC_ASSERT(connection != nullptr) || !RC_ASSERT(m_repository != nullptr)) return 0;
    unsigned takenBy = 0;
    // A host may answer non-zero for a name that no connection has: only an id found counts.
    (void)m_repository->findConnectionId(connection->getName(), connection->getObjectType(), takenBy);
    // A name found in the repository counts as a clash only if the cache-only look-up cannot
    // supply its holder. The rename has to come before the write, so that the new name is the one
    // stored.
    if (takenBy != 0 && getConnection(takenBy, 1, 1, 0) == nullptr) {
        const QvUString oldName = connection->getName();
        makeConnectionNameUnique(connection);
        writeRenamed(log, kMsgConnectionRenamed, oldName, connection->getName());
    }
    if (!connection->isDeleted()) {
        if (connection->isNew()) {
            // An object without its ids must not reach the repository.
            if (connection->assignIds(nullptr) != 0) return 0;
            if (connection->insertRep(log) != 0) return 0;
            if (!updatePermissions(connection, log)) return 0;
        } else if (connection->isModified()) {
            if (connection->assignIds(nullptr) != 0) return 0;
            if (connection->updateRep(log) != 0) return 0;
            if (!updatePermissions(connection, nullptr)) return 0;
        } else {
            RC_REPORT();
        }
    } else if (!connection->isNew()) {
        if (connection->deleteRep(log) != 0) return 0;
    }
    // The save stands; a lock the host keeps is the host's to clear.
    (void)writeUnlock(connection);
    // Must stay last: the branches above and updatePermissions choose their work by asking isNew,
    // which relies on the status from before the save.
    connection->changeStatus();
    return 1;
}

int TRepositCacheManagerImpl::saveToRepository(TRepServerInfo* server, zostream* log) {
    if (!RC_ASSERT(server != nullptr) || !RC_ASSERT(m_repository != nullptr)) return 0;
    unsigned takenBy = 0;
    // Stricter than the connection save: a non-zero status from the name search ends the save
    // here.
    if (m_repository->findServerId(server->getServerName(), takenBy) != 0) return 0;
    if (takenBy != 0 && getServer(takenBy, 1, 1, 0) == nullptr) {
        const QvUString oldName = server->getServerName();
        makeServerNameUnique(server);
        writeRenamed(log, kMsgServerRenamed, oldName, server->getServerName());
    }
    if (!server->isDeleted()) {
        if (server->isNew()) {
            if (server->assignIds(nullptr) != 0) return 0;
            if (server->insertRep(log) != 0) return 0;
        } else if (server->isModified()) {
            if (server->assignIds(nullptr) != 0) return 0;
            if (server->updateRep(log) != 0) return 0;
        } else {
            // An object neither new, modified nor deleted is reported and not written, yet it is
            // still unlocked and the save returns 1.
            RC_REPORT();
        }
    } else if (!server->isNew()) {
        if (server->deleteRep(log) != 0) return 0;
    }
    // The save stands; a lock the host keeps is the host's to clear.
    (void)writeUnlock(server);
    server->changeStatus();
    return 1;
}

// ---- permissions ----

int TRepositCacheManagerImpl::updatePermissions(TRepConnection* connection, zostream* log) {
    if (!RC_ASSERT(connection != nullptr)) return 0;
    const int applicable = isPermissionsApplicable(connection);
    // Three outcomes: negative means the subtype options could not be read and fails the save, 0
    // means there is nothing to write and counts as success, positive goes on.
    if (applicable < 0) return 0;
    if (applicable == 0) return 1;
    RC_ASSERT(connection->getOwnerId() != 0 && connection->getGroupId() != 0);
    if (!RC_ASSERT(m_repository != nullptr)) return 0;
    RC_ASSERT(m_repository->getUser() != nullptr);
    RWTPtrOrderedVector<TPermField> permissions(10);
    // A new connection gets the default entries; a stored one has its current entries read and
    // written back.
    if (connection->isNew()) {
        createPermissions(connection->getOwnerId(), connection->getGroupId(), permissions,
                          TOptions::m_bIsSecurityEnabled);
    } else if (m_repository->fetchPermissions(connection, static_cast<unsigned short>(-1),
                                              static_cast<unsigned>(-1), permissions) != 0) {
        // Writing back a list that could not be read would strip the connection's entries.
        permissions.clearAndDestroy();
        return 0;
    }
    const int status = connection->updatePermissions(permissions, log);
    permissions.clearAndDestroy();
    return status == 0 ? 1 : 0;
}

// Appends three entries that the caller must destroy. With security on, everyone gets 0, the owner
// 7, and the group 7 only if its id is 2; with security off, all three get 7.
void TRepositCacheManagerImpl::createPermissions(unsigned ownerId, unsigned groupId,
                                                 RWTPtrOrderedVector<TPermField>& list, int securityEnabled) {
    list.append(new TPermField(TPermField::USER_TYPE_EVERYONE, 0, securityEnabled ? 0 : kAllRights));
    list.append(new TPermField(TPermField::USER_TYPE_USER, ownerId, kAllRights));
    list.append(new TPermField(TPermField::USER_TYPE_GROUP, groupId,
                               groupId == kSharedGroupId || !securityEnabled ? kAllRights : 0));
}

// Returns the masked option bit rather than 1, so callers should test the sign, not compare with
// 1. Failure to read the subtypes gives -1.
int TRepositCacheManagerImpl::isPermissionsApplicable(TRepConnection* connection) {
    if (!RC_ASSERT(connection != nullptr) || !RC_ASSERT(m_repository != nullptr)) return 0;
    RWTPtrOrderedVector<TRepCnxSubtype> subtypes(5);
    if (m_repository->listConnectionSubTypes(connection->getObjectType(), subtypes) != 0) {
        // Not knowing the kind's options must not pass for a kind without permissions.
        subtypes.clearAndDestroy();
        return -1;
    }
    // Stays 0 when no listed subtype matches both type and subtype, so an unlisted connection is
    // treated as having no permissions.
    uint32_t result = 0;
    for (const TRepCnxSubtype* subtype : subtypes) {
        if (subtype != nullptr && subtype->getCnxType() == connection->getObjectType() &&
            subtype->getCnxSubtype() == connection->getObjectSubType()) {
            result = subtype->getBitOptions() & kCnxHasPermissions;
            break;
        }
    }
    subtypes.clearAndDestroy();
    return static_cast<int>(result);
}

#undef RC_ASSERT
#undef RC_REPORT
