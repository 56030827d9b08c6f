#pragma once
// The client's repository cache manager: the folder caches of one repository (one per folder,
// created on demand and owned) and the repository-wide objects that belong to no folder, the
// connections and server registrations. It refreshes a held connection or server that the
// repository reports as changed, and saves connections (with their permissions) and servers after
// making their names unique.
//
// Ownership: the manager owns every folder cache in its list, every held connection and every held
// server; pointers handed out are borrowed, except a fetched object that the caller asked not to
// add, which the caller owns.

#include <cstdint>
#include <unordered_map>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/collections/rwtordvec.h"

class TPermField;

class TRepositCacheManagerImpl : public TRepositCacheManager {
  public:
    // Bits of a connection subtype's flag word: the kind carries access permissions.
    static constexpr uint32_t kCnxHasPermissions = 0x10;

    // repository: not owned; reported when null.
    explicit TRepositCacheManagerImpl(TRepositoryBase* repository);
    // The manager owns what its lists hold; a copy would free it twice.
    TRepositCacheManagerImpl(const TRepositCacheManagerImpl&) = delete;
    TRepositCacheManagerImpl& operator=(const TRepositCacheManagerImpl&) = delete;
    ~TRepositCacheManagerImpl() override;

    // 1 when both managers serve the same repository object.
    int operator==(const TRepositCacheManagerImpl& other) const;

    TRepositoryBase* getRepository() const override { return m_repository; }
    // A held object unless stale; a stale one is refreshed in place from the repository.
    TRepConnection* getConnection(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    TRepServerInfo* getServer(unsigned id, int cacheOnly, int addToCache, int skipDeleted) override;
    // The most recently added held object of that name (and type) that is not deleted, else the
    // repository's answer.
    unsigned getConnectionId(const QvUString& name, unsigned connectionType, int cacheOnly) override;
    unsigned getServerId(const QvUString& name, int cacheOnly) override;
    // 0 (the object is held unless an equal one already was), -1 for a null object.
    [[nodiscard]] int addConnection(TRepConnection* connection) override;
    [[nodiscard]] int addServer(TRepServerInfo* server) override;
    // 1 when saved, 0 at the first failing step (the object keeps its flags and lock then).
    [[nodiscard]] int saveToRepository(TRepConnection* connection, zostream* log) override;
    [[nodiscard]] int saveToRepository(TRepServerInfo* server, zostream* log) override;
    TCacheManager* getFolderCache(unsigned folderId, int create, TRepositoryBase* repository) override;
    const RWTPtrOrderedVector<TCacheManager>* getFolderCaches() override { return &m_folderCaches; }
    // A new folder cache; repository is deleted with it when ownsRepository is set.
    virtual TCacheManager* createFolderCache(TRepositoryBase* repository, unsigned folderId,
                                             int ownsRepository);

    // 1 on success or when the connection's kind has no permissions, 0 on failure.
    [[nodiscard]] int updatePermissions(TRepConnection* connection, zostream* log);
    // The entries of a new object: everyone, owner, group, in that order. The list owns them.
    static void createPermissions(unsigned ownerId, unsigned groupId, RWTPtrOrderedVector<TPermField>& list,
                                  int securityEnabled);
    // 1 when the connection's kind carries permissions, 0 when not, -1 when the kinds cannot be listed.
    int isPermissionsApplicable(TRepConnection* connection);

    // Registers a cache made elsewhere (it becomes the manager's); -1 when another cache holds
    // its folder. adopt makes this the cache's manager.
    [[nodiscard]] int addFolderCache(TCacheManager* cache, int adopt);
    // Take a cache out of the list without deleting it; the caller owns it afterwards.
    [[nodiscard]] int removeFolderCache(TCacheManager* cache);
    TCacheManager* removeFolderCache(unsigned folderId);
    // Forgets every folder cache without deleting it.
    void clearAllFolderCaches();

  protected:
    // The application's creation flag, asked from the host once per manager.
    unsigned getAppCreateInfoFlag();

    TRepositoryBase* m_repository = nullptr;  // not owned

  private:
    template <class T, class IdOf>
    T* byId(RWTPtrOrderedVector<T>& list, unsigned id, IdOf idOf, int cacheOnly, int addToCache,
            int skipDeleted, int (TRepositoryBase::*fetch)(unsigned, T*&),
            int (TRepositCacheManagerImpl::*add)(T*));
    TCacheManager* indexedFolderCache(unsigned folderId) const;
    void takeOut(size_t index);

    RWTPtrOrderedVector<TRepConnection> m_connections{64};
    RWTPtrOrderedVector<TRepServerInfo> m_servers{64};
    int m_createInfoKnown = 0;
    uint32_t m_createInfoFlag = 0;
    RWTPtrOrderedVector<TCacheManager> m_folderCaches{10};
    // Folder id to its cache, so that a repository's many folders are found without a scan.
    std::unordered_map<unsigned, TCacheManager*> m_folderIndex;
};
