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

// The stored parts of one session, under the session's object id, folder id and version number.
class TCachedSessionInfo : public TObject {
  public:
    // info: owned when owns is set.
    TCachedSessionInfo(uint32_t objectId, uint32_t folderId, uint32_t versionNumber, TSessionInfo* info,
                       int owns);
    ~TCachedSessionInfo() override;
    TCachedSessionInfo(const TCachedSessionInfo&) = delete;
    TCachedSessionInfo& operator=(const TCachedSessionInfo&) = delete;

    int isRACachingSupported() const override { return 1; }
    TRepCacheId* getCacheId() const override { return m_key.get(); }
    // Builds the key from the identifiers once; the key argument is not used.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    // Passes the flag on to the information.
    void setObjectRACached(int cached) override;
    int isObjectRACached() const override { return 1; }

    TSessionInfo* getInfo() const { return m_info; }
    void setOwns(int owns) { m_owns = owns; }

    static TRepCacheId makeKey(uint32_t objectId, uint32_t folderId, uint32_t versionNumber);

  private:
    uint32_t m_objectId;
    uint32_t m_folderId;
    uint32_t m_versionNumber;
    TSessionInfo* m_info;
    std::unique_ptr<TRepCacheId> m_key;
    int m_owns;
};

// The persistent-file records of one session, under two identifiers of the host's.
class TCachedPersistentFileInfo : public TObject {
  public:
    // list: owned when owns is set (the list and its elements).
    TCachedPersistentFileInfo(uint32_t id1, uint32_t id2,
                              RWTPtrOrderedVector<TSessionPersistentFileInfo>* list, int owns);
    ~TCachedPersistentFileInfo() override;
    TCachedPersistentFileInfo(const TCachedPersistentFileInfo&) = delete;
    TCachedPersistentFileInfo& operator=(const TCachedPersistentFileInfo&) = delete;

    int isRACachingSupported() const override { return 1; }
    TRepCacheId* getCacheId() const override { return m_key.get(); }
    // Builds the key from the identifiers once; the key argument is not used.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    // Passes the flag on to every element.
    void setObjectRACached(int cached) override;
    int isObjectRACached() const override { return 1; }

    RWTPtrOrderedVector<TSessionPersistentFileInfo>* getList() const { return m_list; }
    void setOwns(int owns) { m_owns = owns; }

    static TRepCacheId makeKey(uint32_t id1, uint32_t id2);

  private:
    uint32_t m_id1;
    uint32_t m_id2;
    RWTPtrOrderedVector<TSessionPersistentFileInfo>* m_list;
    std::unique_ptr<TRepCacheId> m_key;
    int m_owns;
};
