#pragma once
// Incremental caches: a short-lived overlay on one folder, used while a set of objects is
// validated or compared. A look-up is answered from the overlay's own table, then by borrowing
// the object from a primary folder cache (normally the client's), and only then by fetching it
// from the repository. The overlay frees exactly what it fetched: borrowed objects stay with the
// primary cache, which is neither filled nor emptied by the work.
//
// TIncrRepCacheManager is the repository cache manager that creates such overlays over a list of
// primary folder caches.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "reposit/cache/cachemgr.h"
#include "reposit/cache/foldcache.h"
#include "reposit/cache/rcachmgr.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepFolder;

// One entry of the overlay's table, or a key to search it with.
class TCachableObject {
  public:
    TCachableObject() = default;
    TCachableObject(const TCachableObject&) = default;
    TCachableObject& operator=(const TCachableObject&) = default;

    virtual ~TCachableObject();
    virtual unsigned getObjectId() const = 0;
    virtual unsigned getSubjectId() const = 0;
    virtual unsigned getObjectType() const = 0;
    virtual unsigned getVersionNumber() const = 0;
    virtual unsigned getRefTime() const = 0;
    virtual int isLatestVersion() const = 0;
    virtual TRepositObject* getObject() const = 0;
    virtual int wasBorrowed() const = 0;
    // Asked of a stored entry with the key as argument; not symmetric. Folder ids are not
    // compared. A key of type 23 meets every transformation with its id, 82 every task; a key of
    // version 0 and reference time 0 meets the latest version.
    virtual int operator==(const TCachableObject& key) const;

    // The table's hash: kind (transformations and tasks folded together) and id, mixed.
    static uint32_t hashOf(const TCachableObject& entry);
    // The integer mix applied to (kind << 25) + (id & 0x1FFFFFF).
    static uint32_t mix(uint32_t h);

  protected:
    int doesTypeAndIdMatch(const TCachableObject& key) const;
};

// A stored entry: the object (not owned by the entry) and whether it was borrowed.
class TCachedObject : public TCachableObject {
  public:
    // object: never null (reported).
    TCachedObject(TRepositObject* object, int borrowed);
    TCachedObject(const TCachedObject&) = default;
    TCachedObject& operator=(const TCachedObject&) = default;

    unsigned getObjectId() const override;
    unsigned getSubjectId() const override;
    unsigned getObjectType() const override;
    unsigned getVersionNumber() const override;
    unsigned getRefTime() const override;
    int isLatestVersion() const override;
    TRepositObject* getObject() const override { return m_object; }
    int wasBorrowed() const override { return m_borrowed; }

  private:
    TRepositObject* m_object;
    int m_borrowed;
};

// The key built for one search.
class TCachableObjectKey : public TCachableObject {
  public:
    TCachableObjectKey(unsigned objectId, unsigned folderId, unsigned objectType, unsigned version,
                       unsigned refTime)
        : m_objectId(objectId),
          m_folderId(folderId),
          m_objectType(objectType),
          m_version(version),
          m_refTime(refTime) {}
    unsigned getObjectId() const override { return m_objectId; }
    unsigned getSubjectId() const override { return m_folderId; }
    unsigned getObjectType() const override { return m_objectType; }
    unsigned getVersionNumber() const override { return m_version; }
    unsigned getRefTime() const override { return m_refTime; }
    int isLatestVersion() const override { return m_version == 0 ? 1 : 0; }
    TRepositObject* getObject() const override { return nullptr; }
    int wasBorrowed() const override { return 0; }

  private:
    unsigned m_objectId, m_folderId, m_objectType, m_version, m_refTime;
};

// The overlay's table: entries chained per bucket in insertion order; a search asks each entry of
// the key's bucket, in order, whether it equals the key. Grows by doubling past two entries a
// bucket. Owns its entries.
class TCachableObjectSet {
  public:
    explicit TCachableObjectSet(size_t buckets = 20);
    ~TCachableObjectSet();
    TCachableObjectSet(const TCachableObjectSet&) = delete;
    TCachableObjectSet& operator=(const TCachableObjectSet&) = delete;

    // Takes the entry.
    void insert(TCachableObject* entry);
    // The first entry of the key's bucket that equals the key, or null.
    TCachableObject* find(const TCachableObject& key) const;
    size_t entries() const { return m_entries; }
    size_t buckets() const { return m_buckets.size(); }
    // Every entry, bucket by bucket.
    void forEach(const std::function<void(TCachableObject*)>& visit) const;

  private:
    void grow();
    std::vector<std::vector<TCachableObject*>> m_buckets;
    size_t m_entries = 0;
};

class TIMVFolderCache : public TCacheManager {
  public:
    // Over a primary cache, of its repository and folder (both reported when missing); no manager;
    // the repository is not owned.
    explicit TIMVFolderCache(TCacheManager* primary);
    // primary may be null; manager is not owned; repository is deleted with the overlay when
    // ownsRepository is set.
    TIMVFolderCache(TRepositoryBase* repository, unsigned folderId, TCacheManager* primary,
                    TRepositCacheManager* manager, int ownsRepository);
    // The overlay owns what it fetched; a copy would free it twice.
    TIMVFolderCache(const TIMVFolderCache&) = delete;
    TIMVFolderCache& operator=(const TIMVFolderCache&) = delete;
    // Frees the objects the overlay fetched and leaves borrowed ones alone.
    ~TIMVFolderCache() override;

    TCacheManager* getPrimaryCacheManager() const { return m_primary; }
    TRepositoryBase* getRepository() const override { return m_repository; }
    unsigned getSubjectId() const override { return m_folderId; }
    QvUString getFolderName() override;
    TRepositCacheManager* getRepositCacheManager() override { return m_manager; }
    void setRepositCacheManager(TRepositCacheManager* manager) override { m_manager = manager; }
    // The repository's id (reported without a repository).
    virtual unsigned getRepositId() const;

    // Own table, then the primary cache, then (unless cache-only) the repository.
    TRepositObject* getRepositObject(unsigned objectType, unsigned id, unsigned version, unsigned extra,
                                     int cacheOnly, int addToCache, int skipDeleted, int deep) override;
    // Empties objects, then appends the table's objects of that kind, borrowed ones included.
    void getAllObjects(RWTValOrderedVector<TRepositObject*>& objects, unsigned objectType) const override;
    // Appends every entry of the table.
    void getObjectsInCache(RWTValOrderedVector<TCachableObject*>& entries) const;

    TRepSource* getSource(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TRepDBD* getDbd(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                    int skipDeleted) override;
    TRepTarget* getTarget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TRepWidget* getWidget(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted) override;
    TLoaderMapping* getMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    // The mapping's expanded form, built in memory; not held by the overlay.
    TLoaderMapping* getExpandedMapping(unsigned id, unsigned version, unsigned extra, int cacheOnly,
                                       int addToCache, int skipDeleted) override;
    TMappletWidget* getMapplet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TMappletWidget* getMappletFromWidgetId(unsigned widgetId, unsigned version, unsigned extra, int cacheOnly,
                                           int addToCache, int skipDeleted) override;
    TRepTask* getTask(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                      int skipDeleted, int deep) override;
    TSessionConfig* getSessCfg(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                               int skipDeleted) override;
    TRepScheduler* getScheduler(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                                int skipDeleted) override;
    TWorkflow* getWorkflow(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                           int skipDeleted, int deep) override;
    TWorkflow* getWorklet(unsigned id, unsigned version, unsigned extra, int cacheOnly, int addToCache,
                          int skipDeleted, int deep) override;

    // Each returns 0; the overlay holds (and owns) the object afterwards.
    [[nodiscard]] int addSource(TRepSource* source) override;
    [[nodiscard]] int addTarget(TRepTarget* target) override;
    [[nodiscard]] int addWidget(TRepWidget* widget) override;
    [[nodiscard]] int addMapping(TLoaderMapping* mapping) override;
    [[nodiscard]] int addMapplet(TMappletWidget* mapplet) override;
    [[nodiscard]] int addTask(TRepTask* task) override;
    [[nodiscard]] int addSessionConfig(TSessionConfig* config) override;
    [[nodiscard]] int addScheduler(TRepScheduler* scheduler) override;
    [[nodiscard]] int addWorkflow(TWorkflow* workflow) override;
    [[nodiscard]] int addWorklet(TWorkflow* worklet) override;

    // The objects of other folders the overlay holds (owned).
    const RWTValOrderedVector<TRepositObject*>& getShortcutList() const { return m_shortcuts.items(); }

  protected:
    // 0 when the folder is read (or was), -1 when it could not be; a failed read keeps nothing,
    // so a later connect reads again.
    [[nodiscard]] int connect() override;
    TRepositObject* findObject(unsigned objectType, unsigned id, unsigned version, unsigned refTime) const;
    TRepositObject* getObjectFromPrimaryCache(unsigned objectType, unsigned id, unsigned version,
                                              unsigned refTime, int skipDeleted, int deep);
    TRepositObject* getObjectFromRepository(unsigned objectType, unsigned id, unsigned version,
                                            unsigned refTime, int deep);
    // The object held afterwards (the held one when the new one was a duplicate and deleted).
    TRepositObject* addObject(TRepositObject* object, int borrowed, int replaceDuplicates);
    int belongsToThisFolder(TRepositObject* object) const;
    int addAllWidgetsToSCList(TLoaderMapping* mapping);

  private:
    void putEntry(TRepositObject* object, int borrowed);
    // Appends to the owned list of other folders' objects unless held anywhere already.
    void listForeign(TRepositObject* object);

    TCacheManager* m_primary = nullptr;  // not owned
    unsigned m_folderId = 0;
    QvUString m_folderName;
    TRepFolder* m_folder = nullptr;           // owned
    TRepositoryBase* m_repository = nullptr;  // owned when m_ownsRepository
    int m_ownsRepository = 0;
    TRepositCacheManager* m_manager = nullptr;  // not owned
    TCachableObjectSet m_table{20};
    // The objects of the table, for identity tests.
    std::unordered_set<TRepositObject*> m_tableObjects;
    TFolderCachePtrList<TRepositObject> m_shortcuts{20};
};

class TIncrRepCacheManager : public TRepositCacheManagerImpl {
  public:
    // repositoryId, when not 0, names the repository (of repository's domain) to serve;
    // primaries (may be null) is copied: the primary caches are not owned.
    TIncrRepCacheManager(TRepositoryBase* repository, unsigned repositoryId,
                         const RWTValOrderedVector<TCacheManager*>* primaries);
    ~TIncrRepCacheManager() override;
    // An overlay over the primary cache of that folder and this repository, if any.
    TCacheManager* createFolderCache(TRepositoryBase* repository, unsigned folderId,
                                     int ownsRepository) override;

  private:
    RWTValOrderedVector<TCacheManager*> m_primaries{10};
};
