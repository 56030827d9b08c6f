#pragma once
// Entries that the agent cache builds itself among the objects it caches, under keys with
// reserved object types.

#include <cstdint>
#include <memory>

#include "reposit/cache/trepcache.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/tobject.h"

// The server variables of one server. The elements carry copies of the entry's key, so each can
// be given back to the cache on its own.
class TCachedServerVariables : public TObject {
  public:
    // list: owned when owns is set (the list and its elements).
    TCachedServerVariables(uint32_t serverId, RWTPtrOrderedVector<TRepServerLocaleVar>* list, int owns);
    ~TCachedServerVariables() override;
    TCachedServerVariables(const TCachedServerVariables&) = delete;
    TCachedServerVariables& operator=(const TCachedServerVariables&) = delete;

    int isRACachingSupported() const override { return 1; }
    TRepCacheId* getCacheId() const override { return m_key.get(); }
    // Builds the key from the server id once; the key argument is not used.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    // Passes the flag on to every element.
    void setObjectRACached(int cached) override;
    int isObjectRACached() const override { return 1; }

    RWTPtrOrderedVector<TRepServerLocaleVar>* getList() const { return m_list; }
    void setOwns(int owns) { m_owns = owns; }

    // The key of the entry of a server, for lookups.
    static TRepCacheId makeKey(uint32_t serverId);

  private:
    uint32_t m_id;
    RWTPtrOrderedVector<TRepServerLocaleVar>* m_list;
    std::unique_ptr<TRepCacheId> m_key;
    int m_owns;
};
