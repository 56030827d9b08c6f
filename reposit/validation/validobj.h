#pragma once
// Batch validation of stored objects: a host hands over a list of version records, and the batch
// fetches each mapping, mapplet, session, worklet and workflow into a cache, validates it, records
// the verdict in the record and, when asked, saves what became valid. Non-reusable sessions and
// worklets live inside their reusable parent and can only be saved with it, so they wait in a
// per-parent cache until the parent is saved.

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class zostream;
class TRepositoryBase;
class TRepositObject;
class TRepFatVersionProps;
class TCacheManager;
class TIncrRepCacheManager;
class TRepTask;
class TWorkflow;

// Which object types a phase of the batch handles.
enum eValidateCategory : unsigned {
    VALIDATE_SOURCES = 0,
    VALIDATE_TARGETS = 1,
    VALIDATE_TRANSFORMATIONS = 2,
    VALIDATE_MAPPLETS = 3,
    VALIDATE_MAPPINGS = 4,
    VALIDATE_TASKS = 5,
    VALIDATE_WORKFLOWS = 6,
    VALIDATE_CATEGORY_COUNT = 7,
};

// 1 when the object type belongs to the category; a category out of range holds nothing.
int isObjectInCategory(unsigned category, unsigned objectType);

// An object that became valid and waits to be saved; it points at what others own.
class TValidateNRUObject {
  public:
    TValidateNRUObject() = default;
    TValidateNRUObject(TCacheManager* cacheManager, TRepositObject* object, TRepFatVersionProps* props)
        : m_cacheManager(cacheManager), m_object(object), m_props(props) {}
    TValidateNRUObject(const TValidateNRUObject&) = default;
    TValidateNRUObject& operator=(const TValidateNRUObject&) = default;

    // Entries of one object are one entry.
    int operator==(const TValidateNRUObject& other) const { return m_object == other.m_object ? 1 : 0; }

    TCacheManager* getCacheManager() const { return m_cacheManager; }
    TRepositObject* getObject() const { return m_object; }
    TRepFatVersionProps* getVersionProps() const { return m_props; }
    const QvUString& getSavedComments() const { return m_savedComments; }
    void setSavedComments(const QvUString& comments) { m_savedComments = comments; }

  private:
    TCacheManager* m_cacheManager = nullptr;  // not owned
    TRepositObject* m_object = nullptr;       // not owned
    TRepFatVersionProps* m_props = nullptr;   // the caller's record
    QvUString m_savedComments;
};

// The cache of one reusable parent: the parent and its non-reusable children are fetched through
// one cache manager, so that the children that became valid are saved with the parent.
class TValidateNRUCache {
  public:
    // repository and primaries are not owned; primaries may be null.
    TValidateNRUCache(TRepositoryBase* repository, unsigned repositoryId,
                      const RWTValOrderedVector<TCacheManager*>* primaries, unsigned parentId,
                      unsigned parentType, unsigned parentVersion);
    // The cache manager owns what was fetched through it, so copies are not made.
    TValidateNRUCache(const TValidateNRUCache&) = delete;
    TValidateNRUCache& operator=(const TValidateNRUCache&) = delete;
    ~TValidateNRUCache();

    // Same parent id, parent version and repository id; the type is not compared.
    int operator==(const TValidateNRUCache& other) const;
    // By parent id, then parent version, then repository id.
    int operator<(const TValidateNRUCache& other) const;

    unsigned getRepositoryId() const { return m_repositoryId; }
    unsigned getParentId() const { return m_parentId; }
    unsigned getParentType() const { return m_parentType; }
    unsigned getParentVersion() const { return m_parentVersion; }
    // Made on first call; the cache's.
    TIncrRepCacheManager* getCacheManager();
    // Appends a pending entry.
    void addObject(TCacheManager* cacheManager, TRepositObject* object, TRepFatVersionProps* props);
    RWTValOrderedVector<TValidateNRUObject>& getObjects() { return m_pending; }
    int hasObjects() const { return m_pending.isEmpty() ? 0 : 1; }

  private:
    unsigned m_repositoryId;
    TRepositoryBase* m_repository;                           // not owned
    const RWTValOrderedVector<TCacheManager*>* m_primaries;  // not owned
    unsigned m_parentId;
    unsigned m_parentType;
    unsigned m_parentVersion;
    TIncrRepCacheManager* m_cacheManager = nullptr;  // owned
    RWTValOrderedVector<TValidateNRUObject> m_pending{8};
};

class TValidateObjects {
  public:
    enum : unsigned {
        // Save what became valid, and the folders open in the host first.
        FLAG_SAVE = 1,
        // Check the saved objects in with the batch comments.
        FLAG_CHECK_IN = 2,
    };
    using ResultList = RWTValOrderedVector<TRepFatVersionProps*>;  // records of the caller's list

    // repository and log (may be null) are not owned; objects stays the caller's and must outlive
    // the batch.
    TValidateObjects(TRepositoryBase* repository, unsigned flags, const QvUString& comments,
                     RWTPtrOrderedVector<TRepFatVersionProps>& objects, zostream* log);
    // Shares the caller's list and copies the result lists; the NRU caches live only inside
    // validate, so there are none to copy.
    TValidateObjects(const TValidateObjects& other);
    TValidateObjects& operator=(const TValidateObjects&) = delete;
    virtual ~TValidateObjects();

    // ---- virtual operations, in slot order ----
    // Identity.
    virtual int operator==(const TValidateObjects& other) const { return this == &other ? 1 : 0; }
    // Runs the batch; the outcome is in the result lists. Always 0.
    virtual int validate();
    // Non-zero stops the run.
    virtual int isCancelled() { return 0; }
    // The host's open cache of that folder (out, may stay null). Non-zero ends the current step.
    virtual int getPrimaryCacheManager(unsigned repositoryId, unsigned folderId,
                                       TCacheManager*& cacheManager);
    // The host is asked before its modified folders are saved; non-zero aborts the run.
    [[nodiscard]] virtual int saveFolders(const RWTValOrderedVector<QvUString>& folderNames);
    virtual int updateProgess(unsigned phase, unsigned index);
    virtual void reportError(unsigned kind, unsigned index);
    // 0 makes a valid session or workflow count as invalid.
    virtual int doPhysicalValidation(TRepositObject* object);

    // ---- results: records of the caller's list ----
    RWTPtrOrderedVector<TRepFatVersionProps>& getAllObjects() const { return m_objects; }
    const ResultList& getSkippedObjects() const { return m_skipped; }
    const ResultList& getInvalidBeforeObjects() const { return m_invalidBefore; }
    const ResultList& getInvalidAfterObjects() const { return m_invalidAfter; }
    const ResultList& getValidObjects() const { return m_valid; }
    const ResultList& getSavedObjects() const { return m_saved; }
    const ResultList& getNotSavedObjects() const { return m_notSaved; }

    void setComments(const QvUString& comments) { m_comments = comments; }
    void setFlags(unsigned flags) { m_flags = flags; }
    unsigned getFlags() const { return m_flags; }
    zostream* getLogStream() const { return m_log; }

    // Writes a non-empty text as one line, when there is a log.
    void printOutputMessage(const QvUString& text);
    // The repository of that id: repository itself, its global repository, or one of the global
    // repository's locals; null when none has it.
    static TRepositoryBase* getRepositoryBase(TRepositoryBase* repository, unsigned repositoryId);
    // Object types whose validation fetches a tree of objects.
    static int isComplexObject(unsigned objectType);

    // ---- saving through the save cache ----
    // The save's result: 0 when saved.
    [[nodiscard]] int saveObject(TCacheManager* cacheManager, TRepositObject* object,
                                 TRepFatVersionProps* props);
    [[nodiscard]] int saveObjects(RWTValOrderedVector<TValidateNRUObject>& entries);
    // The object and every pending child of the cache in one save; the pending list is emptied.
    [[nodiscard]] int saveNRUCache(TValidateNRUCache* cache, TCacheManager* cacheManager,
                                   TRepositObject* object, TRepFatVersionProps* props);

    // ---- the caches of the reusable parents, live during validate ----
    // The cache of that key; made when absent and create is set, else null.
    TValidateNRUCache* getNRUCacheManager(TRepositoryBase* repository, unsigned repositoryId,
                                          const RWTValOrderedVector<TCacheManager*>* primaries,
                                          unsigned parentId, unsigned parentType, unsigned parentVersion,
                                          int create);
    void deleteNRUCache(TValidateNRUCache* cache);
    // The caches held, in their order.
    std::vector<TValidateNRUCache*> getNRUCaches() const {
        std::vector<std::pair<NRUCacheKey, TValidateNRUCache*>> held(m_nruCaches.begin(), m_nruCaches.end());
        std::sort(held.begin(), held.end(),
                  [](const auto& x, const auto& y) { return NRUCacheLess()(x.first, y.first); });
        std::vector<TValidateNRUCache*> out;
        out.reserve(held.size());
        for (const auto& entry : held) out.push_back(entry.second);
        return out;
    }
    size_t getNRUCacheCount() const { return m_nruCaches.size(); }

  protected:
    void markObjectsAsNotValidated();
    // Each step: 0 to go on, -1 on cancellation or a failed save.
    [[nodiscard]] int saveOpenFolders();
    int validateSources();
    int validateTargets();
    int validateWidgets();
    [[nodiscard]] int validateMapplets();
    [[nodiscard]] int validateMappings();
    [[nodiscard]] int validateTasks();
    [[nodiscard]] int validateWorkflows();
    void setSkippedObjects();
    void resetNRUCaches();

  private:
    struct Prepared;
    class ProjectGuard;
    enum PrepResult { PREP_LEFT, PREP_READY, PREP_CANCELLED, PREP_END_STEP };
    // The steps that every fetched object shares; prepared.repository is set whenever the result is
    // not PREP_LEFT through a shortcut.
    PrepResult prepareObject(unsigned index, Prepared& prepared);
    int reportCategory(unsigned category);
    [[nodiscard]] int validateMappingKind(unsigned category);
    // One pass of the workflow step over the non-reusable (reusable 0) or reusable objects.
    [[nodiscard]] int validateWorkflowPass(int reusable);
    // Finds a non-reusable task through the cache of its parent, retrying once with the parent the
    // task itself names; otherwise through temporary.
    TRepositObject* findTask(Prepared& prepared, int reusableParentKey, TValidateNRUCache*& cache,
                             TIncrRepCacheManager*& temporary, TCacheManager*& folderCache);
    void rememberPrimary(TCacheManager* cacheManager);
    QvUString versionText(const TRepFatVersionProps& props) const;
    QvUString objectName(unsigned index) const;
    // Appends a record; each record is listed once per list because each step visits it once.
    static void addResult(ResultList& list, TRepFatVersionProps* props);

    unsigned m_flags;
    QvUString m_comments;
    TRepositoryBase* m_repository;  // not owned
    zostream* m_log;                // not owned; may be null
    RWTPtrOrderedVector<TRepFatVersionProps>& m_objects;
    ResultList m_skipped{64};
    ResultList m_invalidBefore{64};
    ResultList m_invalidAfter{64};
    ResultList m_valid{64};
    ResultList m_saved{64};
    ResultList m_notSaved{64};
    // The key of a cache: parent id, parent version, repository id.
    struct NRUCacheKey {
        unsigned parentId, parentVersion, repositoryId;
        bool operator==(const NRUCacheKey& o) const {
            return parentId == o.parentId && parentVersion == o.parentVersion &&
                   repositoryId == o.repositoryId;
        }
    };
    struct NRUCacheHash {
        size_t operator()(const NRUCacheKey& k) const noexcept {
            uint64_t h = (uint64_t{k.parentId} << 32 | k.parentVersion) * 0x9E3779B97F4A7C15ull;
            h ^= (h >> 29) + k.repositoryId * 0xBF58476D1CE4E5B9ull;
            return static_cast<size_t>(h ^ (h >> 32));
        }
    };
    struct NRUCacheLess {
        bool operator()(const NRUCacheKey& x, const NRUCacheKey& y) const {
            if (x.parentId != y.parentId) return x.parentId < y.parentId;
            if (x.parentVersion != y.parentVersion) return x.parentVersion < y.parentVersion;
            return x.repositoryId < y.repositoryId;
        }
    };
    // The caches (owned) by their key. A batch can meet hundreds of thousands of parents and asks
    // for one per object it validates, so they are hashed: a look-up reads a bucket and a node
    // instead of a path down a tree spread over memory. Their order is made when it is asked for.
    // Their nodes come from a pool of their own, side by side rather than between the caches.
    std::pmr::unsynchronized_pool_resource m_nruNodes;
    std::pmr::unordered_map<NRUCacheKey, TValidateNRUCache*, NRUCacheHash> m_nruCaches{&m_nruNodes};
    // The host's caches met so far, reused by every cache manager the batch makes; not owned.
    RWTValOrderedVector<TCacheManager*> m_primaries{10};
};
