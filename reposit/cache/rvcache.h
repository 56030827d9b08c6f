#pragma once
// The results-view cache: finds the in-memory objects behind the version records a results view
// shows. It borrows the client's folder caches where they hold an object and creates private
// folder caches where they do not; it lists the objects checked out in memory and merges them with
// the repository's list; it copies comments and status edited in the view into the objects.
// TRVIncrCacheUtil does the same resolution across a repository and the repositories of its
// domain, through incremental repository cache managers.

#include <unordered_map>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/platform/collections/rwtordvec.h"

class TRepFatVersionProps;
class TRepVersionProps;
class TRepositoryBase;
class TResultsViewCache;

// One folder cache in use by a results-view cache.
class TCacheWrapper {
  public:
    // With a cache: borrows it. Without: creates (and owns) a private folder cache of folderId,
    // which must not be 0.
    TCacheWrapper(TRepositoryBase* repository, TCacheManager* cache, unsigned folderId);
    // An owned wrapper deletes its cache; a copy would do it twice.
    TCacheWrapper(const TCacheWrapper&) = delete;
    TCacheWrapper& operator=(const TCacheWrapper&) = delete;
    ~TCacheWrapper();

    // The same cache of the same repository.
    int operator==(const TCacheWrapper& other) const;
    TRepositoryBase* getRepository() const { return m_repository; }
    TCacheManager* getCacheManager() const { return m_cache; }
    int isOwned() const { return m_owned; }
    void setCacheManager(TCacheManager* cache) { m_cache = cache; }
    // The folder of the cache, as it was when the wrapper was made: it is asked while a borrowed
    // cache is being destroyed, when the cache can no longer answer for itself.
    unsigned getFolderId() const { return m_folderId; }

    // The held object's version record (the object's own), or null when it is not in memory.
    // current: ask for the current version instead of the record's.
    TRepVersionProps* getVersionProps(const TRepVersionProps* entry, int current) const;
    // A new record that the caller owns, or null.
    TRepFatVersionProps* getFatVersionProps(const TRepVersionProps* entry, int current) const;
    int matches(const TRepositoryBase* repository, const TRepVersionProps* entry, int current) const;
    void registerWith(TResultsViewCache* view);
    // Appends new records (owned by the list's owner); returns the list's length.
    int listCheckedOutObjects(const TRepositoryBase* repository, unsigned folderId,
                              RWTPtrOrderedVector<TRepFatVersionProps>** out);
    int collectCheckedOutObjects(RWTPtrOrderedVector<TRepFatVersionProps>** out);

  private:
    TRepositObject* lookUp(const TRepVersionProps* entry, int current) const;

    TCacheManager* m_cache = nullptr;
    TRepositoryBase* m_repository = nullptr;  // not owned
    int m_owned = 0;
    unsigned m_folderId = 0;
};

class TResultsViewCache {
  public:
    TResultsViewCache();
    // Copying would share the wrappers it owns.
    TResultsViewCache(const TResultsViewCache&) = delete;
    TResultsViewCache& operator=(const TResultsViewCache&) = delete;
    // Unregisters from the borrowed caches, then deletes every wrapper (and the private caches).
    virtual ~TResultsViewCache();

    int operator==(const TResultsViewCache& other) const { return this == &other ? 1 : 0; }
    // The wrappers, in order.
    const RWTPtrOrderedVector<TCacheWrapper>& getCaches() const { return m_wrappers; }

    // Borrows a folder cache (once per cache and repository).
    void addCacheManager(const TRepositoryBase* repository, const TCacheManager* cache);
    // The cache that holds the entry's object, or a new private cache of its folder.
    TCacheManager* getCacheManager(const TRepositoryBase* repository, const TRepVersionProps* entry);
    // A new record (the caller owns it) of the in-memory object's current version, or null.
    TRepFatVersionProps* getCurrentFatVersionProps(const TRepositoryBase* repository,
                                                   const TRepFatVersionProps* entry);
    // Copy the entry's comments, or status, into the in-memory object: 0, or -1 when not in memory.
    [[nodiscard]] int updateVersionComments(const TRepositoryBase* repository,
                                            const TRepFatVersionProps* entry);
    [[nodiscard]] int updateObjectStatus(const TRepositoryBase* repository, const TRepFatVersionProps* entry);
    // Takes a non-null wrapper.
    void insertCache(TCacheWrapper* wrapper);
    // A new cache borrowing the same client caches (not the private ones); null for null.
    static TResultsViewCache* getNewCacheUsingThis(TResultsViewCache* other);
    // Called by a folder cache that goes: drops the first borrowing wrapper of it.
    void resetCacheManager(TCacheManager* cache);
    void getCacheManagers(RWTValOrderedVector<TCacheManager*>& caches) const;
    void updateCacheManagers();
    // The in-memory checked-out objects of the repository's borrowed caches (folderId 0: all).
    [[nodiscard]] int listAllCheckedoutObjects(const TRepositoryBase* repository, unsigned folderId,
                                               RWTPtrOrderedVector<TRepFatVersionProps>** out);
    // Merges the local list into the repository's (check-out status 3 both, 2 repository only, 1
    // memory only); entries moved to *out belong to its owner; a matched local entry is deleted.
    int mergeLCOsAndPCOs(const TRepositoryBase* repository, int includeLocal, int includeUnmatched,
                         RWTPtrOrderedVector<TRepFatVersionProps>* local,
                         RWTPtrOrderedVector<TRepFatVersionProps>* persistent,
                         RWTPtrOrderedVector<TRepFatVersionProps>** out);
    // A new list (the caller owns it) of the borrowed caches' folder ids.
    RWTValOrderedVector<unsigned>* getOpenFolderList() const;
    // Nothing to do; 0.
    int getModifiedObjects(const TRepositoryBase* repository, unsigned folderId,
                           RWTPtrOrderedVector<TRepFatVersionProps>** out);

  protected:
    TCacheWrapper* findCacheWrapper(const TRepositoryBase* repository, const TRepVersionProps* entry,
                                    int current) const;
    TRepVersionProps* getRepVersionProps(const TRepositoryBase* repository, const TRepVersionProps* entry,
                                         int current) const;

  private:
    void indexWrapper(TCacheWrapper* wrapper);
    void unindexWrapper(TCacheWrapper* wrapper);

    RWTPtrOrderedVector<TCacheWrapper> m_wrappers{64};  // owned
    // The wrappers by their cache's folder, in order: only those can match an entry of a folder.
    std::unordered_map<unsigned, std::vector<TCacheWrapper*>> m_byFolder;
};

// Resolves entries of a repository's domain through incremental repository cache managers.
class TRVIncrCacheUtil {
  public:
    TRVIncrCacheUtil(TRepositoryBase* repository, TResultsViewCache* view);
    // The managers are owned; a copy would free them twice.
    TRVIncrCacheUtil(const TRVIncrCacheUtil&) = delete;
    TRVIncrCacheUtil& operator=(const TRVIncrCacheUtil&) = delete;
    ~TRVIncrCacheUtil();

    // The entry's object, fetched when needed; held by the overlay of its folder.
    TRepositObject* getRepositObject(const TRepVersionProps* entry);
    TCacheManager* getCacheManager(const TRepVersionProps* entry);
    TRepositCacheManager* getRepositCacheManager(const TRepVersionProps* entry);

  private:
    TRepositoryBase* m_repository = nullptr;                  // not owned
    RWTValOrderedVector<TCacheManager*> m_folderCaches{10};   // borrowed
    RWTPtrOrderedVector<TRepositCacheManager> m_managers{2};  // owned
};

class TResultsViewCacheHelper {
  public:
    // The repository of that id among repository, its domain's global repository and that one's
    // children; null when none.
    static TRepositoryBase* getRepositForId(TRepositoryBase* repository, unsigned repositoryId);
};
