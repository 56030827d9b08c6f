/*
 * Wraps a list or a single object as a cache entry that may or may not own it, and derives the
 * entry's key from the identifiers it was built with. The key is made by the same makeKey that a
 * look-up uses, on the first setRepCacheId call, and is then tied to that cache. The entry does
 * not store the cached flag but hands it to its contents.
 */
#include "reposit/cache/cachedentries.h"

#include "reposit/object/locvars.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/session_instances/tsesfile.h"
#include "reposit/session_instances/tsession.h"

TCachedServerVariables::TCachedServerVariables(uint32_t serverId,
                                               RWTPtrOrderedVector<TRepServerLocaleVar>* list, int owns)
    : m_id(serverId), m_list(list), m_owns(owns) {}

// Ownership is read here and not at construction, so the last setOwns call decides whether the
// list and its elements go too.
TCachedServerVariables::~TCachedServerVariables() {
    if (m_owns && m_list) {
        for (TRepServerLocaleVar* var : *m_list) delete var;
        delete m_list;
    }
}

TRepCacheId TCachedServerVariables::makeKey(uint32_t serverId) {
    // The server id is the only part that varies, so storing and looking up agree as long as both
    // build the key here.
    return TRepCacheId(serverId, 0, TRepAgentCache::kServerVariablesType, 0, 1, 0, 0, nullptr);
}

void TCachedServerVariables::setRepCacheId(TRepAgentCache* cache, const TRepCacheId*) {
    // The first key stays: a later call with another cache leaves it tied to the first one. A call
    // refused for a null cache makes no key, so a later call can still do it.
    if (m_key) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_key = std::make_unique<TRepCacheId>(makeKey(m_id));
    m_key->setRepCache(cache);
}

void TCachedServerVariables::setObjectRACached(int cached) {
    if (!m_list) return;
    for (TRepServerLocaleVar* var : *m_list)
        if (var) var->setObjectRACached(cached);
}

TCachedSessionInfo::TCachedSessionInfo(uint32_t objectId, uint32_t folderId, uint32_t versionNumber,
                                       TSessionInfo* info, int owns)
    : m_objectId(objectId),
      m_folderId(folderId),
      m_versionNumber(versionNumber),
      m_info(info),
      m_owns(owns) {}

TCachedSessionInfo::~TCachedSessionInfo() {
    // Deleting null does nothing, so no test is needed as it is for the list entries, whose lists
    // are walked first.
    if (m_owns) delete m_info;
}

TRepCacheId TCachedSessionInfo::makeKey(uint32_t objectId, uint32_t folderId, uint32_t versionNumber) {
    // The version number is part of the key, so two versions of one session get different keys.
    return TRepCacheId(objectId, folderId, TRepAgentCache::kSessionInfoType, 0, versionNumber, 0, 0, nullptr);
}

void TCachedSessionInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId*) {
    if (m_key) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_key = std::make_unique<TRepCacheId>(makeKey(m_objectId, m_folderId, m_versionNumber));
    m_key->setRepCache(cache);
}

void TCachedSessionInfo::setObjectRACached(int cached) {
    if (m_info) m_info->setObjectRACached(cached);
}

TCachedPersistentFileInfo::TCachedPersistentFileInfo(uint32_t id1, uint32_t id2,
                                                     RWTPtrOrderedVector<TSessionPersistentFileInfo>* list,
                                                     int owns)
    : m_id1(id1), m_id2(id2), m_list(list), m_owns(owns) {}

TCachedPersistentFileInfo::~TCachedPersistentFileInfo() {
    if (m_owns && m_list) {
        for (TSessionPersistentFileInfo* info : *m_list) delete info;
        delete m_list;
    }
}

TRepCacheId TCachedPersistentFileInfo::makeKey(uint32_t id1, uint32_t id2) {
    // The second identifier leads and the first follows the type: for (7, 9) the key starts with 9
    // and carries 7 in fourth place. Swapped arguments therefore give another key.
    return TRepCacheId(id2, 0, TRepAgentCache::kPersistentFileInfoType, id1, 1, 0, 0, nullptr);
}

void TCachedPersistentFileInfo::setRepCacheId(TRepAgentCache* cache, const TRepCacheId*) {
    if (m_key) return;
    if (!QVASSERT(cache != nullptr)) return;
    m_key = std::make_unique<TRepCacheId>(makeKey(m_id1, m_id2));
    m_key->setRepCache(cache);
}

void TCachedPersistentFileInfo::setObjectRACached(int cached) {
    if (!m_list) return;
    for (TSessionPersistentFileInfo* info : *m_list)
        if (info) info->setObjectRACached(cached);
}
