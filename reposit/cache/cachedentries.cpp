#include "reposit/cache/cachedentries.h"

#include "reposit/object/locvars.h"
#include "reposit/platform/assert/qvassert.h"

TCachedServerVariables::TCachedServerVariables(uint32_t serverId,
                                               RWTPtrOrderedVector<TRepServerLocaleVar>* list, int owns)
    : m_id(serverId), m_list(list), m_owns(owns) {}

TCachedServerVariables::~TCachedServerVariables() {
    if (m_owns && m_list) {
        for (TRepServerLocaleVar* var : *m_list) delete var;
        delete m_list;
    }
}

TRepCacheId TCachedServerVariables::makeKey(uint32_t serverId) {
    return TRepCacheId(serverId, 0, TRepAgentCache::kServerVariablesType, 0, 1, 0, 0, nullptr);
}

void TCachedServerVariables::setRepCacheId(TRepAgentCache* cache, const TRepCacheId*) {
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
