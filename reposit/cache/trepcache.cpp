#include "reposit/cache/trepcache.h"

#include <cstdio>

#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/tobject.h"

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

char* TRepCacheId::dump(char* buf) const {
    std::snprintf(buf, kDumpSize, "oid=%d, fid=%d, otype=%d, pid=%d, vers=%d, sch=%d, flgs=%d",
                  static_cast<int>(m_objectId), static_cast<int>(m_folderId), static_cast<int>(m_objectType),
                  static_cast<int>(m_parentId), static_cast<int>(m_versionNumber), m_shortcut,
                  static_cast<int>(m_flags));
    return buf;
}

uint32_t hashRepCacheId(const TRepCacheId& key) {
    uint32_t h = key.getParentId();
    h = (h << 6) | key.getFolderId();
    h = (h << 8) | key.getVersionNumber();
    h = (h << 2) | key.getObjectType();
    h = h << 8;
    if (key.getName().isEmpty()) h |= key.getObjectId();
    return h;
}

TRepAgentCache::TRepAgentCache(uint32_t capacity, int writesAllowed)
    : m_capacity(capacity), m_writesAllowed(writesAllowed), m_entries(capacity ? capacity : 2) {}

TRepAgentCache::~TRepAgentCache() {
    // Objects nobody uses any more go with the cache; one still in use stays with its users.
    for (auto& entry : m_entries) {
        if (entry.second.useCount == 0) delete entry.second.object;
    }
}

int TRepAgentCache::addObject(TObject* obj, uint32_t useCount) {
    if (!QVASSERT(obj != nullptr)) return -1;
    const TRepCacheId* key = obj->getCacheId();
    if (!key) return -1;
    QVASSERT(key->getRepCache() == this);
    QVASSERT(useCount >= 1);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_entries.size() >= m_capacity || m_entries.count(key)) return -1;
    obj->setObjectRACached(1);
    m_entries.emplace(key, Holder{obj, useCount});
    return 0;
}

int TRepAgentCache::releaseObject(TObject* obj) {
    if (!QVASSERT(obj != nullptr && obj->isObjectRACached())) return -1;
    const TRepCacheId* key = obj->getCacheId();
    if (!key) return -1;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return -1;
    if (QVASSERT(it->second.useCount > 0)) --it->second.useCount;
    return 0;
}

long TRepAgentCache::useCount(const TObject* obj) const {
    if (!obj) return -1;
    const TRepCacheId* key = obj->getCacheId();
    if (!key) return -1;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_entries.find(key);
    return it == m_entries.end() ? -1 : static_cast<long>(it->second.useCount);
}
