#pragma once
// A cacheable object for the agent-cache tests: it carries its own key and counts its deletion.

#include <atomic>
#include <cstdint>

#include "reposit/cache/trepcache.h"
#include "reposit/platform/serial/tobject.h"

class CacheTestObject : public TObject {
  public:
    // deleted: raised by one when the object is deleted (may be null).
    CacheTestObject(TRepAgentCache* cache, uint32_t id, std::atomic<int>* deleted = nullptr,
                    const char* name = nullptr)
        : m_deleted(deleted) {
        QvUString n(name);
        m_key = TRepCacheId(id, 1, 2, 0, 1, 0, 0, name ? &n : nullptr);
        m_key.setRepCache(cache);
    }
    ~CacheTestObject() override {
        if (m_deleted) m_deleted->fetch_add(1);
    }
    TRepCacheId* getCacheId() const override { return const_cast<TRepCacheId*>(&m_key); }
    void setObjectRACached(int cached) override { m_cached = cached; }
    int isObjectRACached() const override { return m_cached; }

    static TRepCacheId key(uint32_t id, const char* name = nullptr) {
        QvUString n(name);
        return TRepCacheId(id, 1, 2, 0, 1, 0, 0, name ? &n : nullptr);
    }

    TRepCacheId m_key;
    int m_cached = 0;
    std::atomic<int>* m_deleted;
};
