#pragma once
// The repository-level caches of an XML import: one import folder cache per target folder, the
// cache manager of the target repository from which they take their target caches, the import
// cache of the global repository, and the dynamic caching that releases saved objects while
// memory is short. The intermediate variants mirror an import cache for a nested import.

#include "reposit/import/impfoldcache.h"
#include "reposit/platform/collections/rwtordvec.h"

class TRepositCacheManagerImpl;
class TLookupObject;

class TImportRepositCache {
  public:
    TImportRepositCache();
    // The cache owns its folder caches, global cache, handler and manager: it is never copied.
    TImportRepositCache(const TImportRepositCache&) = delete;
    TImportRepositCache& operator=(const TImportRepositCache&) = delete;
    // Deletes every folder cache and every imported object the target caches do not own.
    virtual ~TImportRepositCache();

    // The first folder cache whose folder name equals the name ignoring case; null when none.
    virtual TImportFolderCache* getFolderCache(const QvUString& folderName);
    // A new folder cache (owned by this cache); without a target cache, the target folder's cache
    // of the target repository's manager.
    virtual TImportFolderCache* createFolderCache(const QvUString& folderName, unsigned folderId,
                                                  TCacheManager* targetCache);
    virtual TRepositoryBase* getRepository() const;
    // Replaces the target repository's cache manager by one for repository.
    virtual void setRepository(TRepositoryBase* repository);

    // The folder cache of that name, made when absent, takes the target cache.
    void setTargetCacheMgr(const QvUString& folderName, unsigned folderId, TCacheManager* targetCache);
    const RWTValOrderedVector<TImportFolderCache*>* getFolderCacheList() const {
        return m_folderCaches.get();
    }
    TRepositCacheManagerImpl* getTargetRepositCacheMgr() const { return m_targetManager; }
    // The import cache of the global repository, made on the first request (kept by this cache).
    TImportRepositCache* getGDRCache();
    // Only once: the cache takes it.
    void setGDRCache(TImportRepositCache* cache);
    // Makes the dynamic-cache handler; a second call keeps the first.
    void enableDynCaching();
    TDynCacheHandler* getDynCacheHandler() const { return m_dynCache; }
    // Releases eviction candidates while memory use is above percent: 0, or -1 when nothing is
    // left to release.
    [[nodiscard]] int shrink(int percent);
    // Saves the folder of the entry's object; keeps the object as a candidate when the file refers
    // to it again, else releases it with the dependencies only it used. 0 or -1.
    [[nodiscard]] int saveToRepository(TLookupObject* lookup, zostream* log);

  protected:
    // Uses the other cache's manager and global cache, which stay the other's to delete.
    void takeShared(const TImportRepositCache& other);
    void appendFolderCache(TImportFolderCache* cache) { m_folderCaches->append(cache); }

  private:
    std::unique_ptr<RWTValOrderedVector<TImportFolderCache*>> m_folderCaches;  // caches owned
    TImportRepositCache* m_gdrCache = nullptr;                                 // owned unless shared
    TDynCacheHandler* m_dynCache = nullptr;                                    // owned
    TRepositCacheManagerImpl* m_targetManager = nullptr;                       // owned unless shared
    bool m_shared = false;  // the manager and the global cache are another cache's
};

// The folder cache of a nested import: mappings held here answer before the target cache is
// asked; it takes no part in dynamic caching.
class TIntermediateFolderCache : public TImportFolderCache {
  public:
    TIntermediateFolderCache(const QvUString& folderName, unsigned folderId)
        : TImportFolderCache(folderName, folderId) {}
    ~TIntermediateFolderCache() override = default;

    TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TLoaderMapping* getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted) override;
};

class TIntermediateRepositCache : public TImportRepositCache {
  public:
    TIntermediateRepositCache() = default;
    ~TIntermediateRepositCache() override = default;

    TImportFolderCache* createFolderCache(const QvUString& folderName, unsigned folderId,
                                          TCacheManager* targetCache) override;
    // Uses the import cache's manager and global cache, which the import cache keeps deleting:
    // this cache never deletes them, whichever of the two goes first.
    void shareFrom(const TImportRepositCache& importCache) { takeShared(importCache); }
};
