#pragma once
// The save of one folder cache: finds the objects that changed, orders them by kind so that what
// an object refers to is written before it, lets the repository server check them first, writes
// them one by one, checks them in and reports progress. A TSaveCacheData lives on the caller's
// stack for one call; it never owns the repository objects, which stay the folder cache's.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/repository/requestmsgs.h"

class zostream;
class TCacheManager;
class TRepositoryBase;
class TRepositObject;
class TRepTable;
class TRepTarget;
class TRepDBD;
class TRepWidget;
class TLoaderMapping;
class TRepTask;
class TWorkflow;
class TCacheWorkletHierarchy;

// One object to save and its place in the save order.
class TSaveCacheEntry {
  public:
    // object is not owned.
    explicit TSaveCacheEntry(TRepositObject* object);
    TSaveCacheEntry(const TSaveCacheEntry&) = default;
    TSaveCacheEntry& operator=(const TSaveCacheEntry&) = default;

    TRepositObject* getObject() const { return m_object; }
    int getRank() const { return m_rank; }
    // Entries are ordered, and equal, by rank alone.
    int operator<(const TSaveCacheEntry& other) const { return m_rank < other.m_rank ? 1 : 0; }
    int operator==(const TSaveCacheEntry& other) const { return m_rank == other.m_rank ? 1 : 0; }

    // The save rank of an object of that type: 0 sources first ... 13 non-reusable worklets
    // last; -1 (reported) for a type that is never saved through a folder cache.
    static int rankOf(uint32_t objectType, int reusable);

  private:
    TRepositObject* m_object;
    int m_rank;
};

// A pre-save check element that remembers the object it describes. It travels as its base.
class TPreSaveChkElem : public RPreSaveChkElem {
    QV_DECLARE_SERIAL(TPreSaveChkElem)

  public:
    TPreSaveChkElem() = default;
    TPreSaveChkElem(const TPreSaveChkElem&) = default;
    TPreSaveChkElem& operator=(const TPreSaveChkElem&) = default;
    ~TPreSaveChkElem() override;

    // 1 when the element was filled from object (then remembered), else 0.
    [[nodiscard]] int init(TRepositObject* object, unsigned saveAction);
    TRepositObject* getObject() const { return m_object; }

  private:
    TRepositObject* m_object = nullptr;  // not owned
};

// The objects to save in save order. Entries of one rank keep the order they were added in.
// A folder can hold thousands of changed objects, so membership is hashed and the order is a
// multimap keyed by rank (which appends after equal keys), not a searched vector.
class TSaveCacheList {
  public:
    TSaveCacheList() = default;
    TSaveCacheList(const TSaveCacheList&) = delete;
    TSaveCacheList& operator=(const TSaveCacheList&) = delete;
    ~TSaveCacheList() { clearAndDestroy(); }

    size_t entries() const { return m_byObject.size(); }
    int isEmpty() const { return m_byObject.empty() ? 1 : 0; }
    // Takes entry over; 0 (and entry deleted) when its object is listed already.
    [[nodiscard]] int insert(TSaveCacheEntry* entry);
    int contains(const TRepositObject* object) const { return m_byObject.count(object) ? 1 : 0; }
    // Position of the object's entry in save order, or 0xFFFFFFFF.
    unsigned indexOf(const TRepositObject* object) const;
    // Deletes the object's entry; 1 when it was listed.
    [[nodiscard]] int remove(const TRepositObject* object);
    // The entries in save order; they stay the list's.
    std::vector<TSaveCacheEntry*> snapshot() const;
    void clearAndDestroy();

  private:
    using Order = std::multimap<int, TSaveCacheEntry*>;
    Order m_order;
    std::unordered_map<const TRepositObject*, Order::iterator> m_byObject;
};

class TSaveCacheData {
  public:
    // Save options.
    enum : unsigned { SAVE_CHECK_IN = 1, SAVE_NON_INTERACTIVE = 2, SAVE_NO_IMPLICIT_CHECKOUT = 4 };
    // checkAndSaveData's result when the pre-save check stopped the save.
    enum { SAVE_STOPPED_BY_CHECK = 1 };

    // cacheManager and log are not owned; log may be null.
    TSaveCacheData(TCacheManager* cacheManager, unsigned saveOptions, zostream* log);
    ~TSaveCacheData();
    TSaveCacheData(const TSaveCacheData&) = delete;
    TSaveCacheData& operator=(const TSaveCacheData&) = delete;

    void setSaveOptions(unsigned options) { m_saveOptions |= options; }
    unsigned getSaveOptions() const { return m_saveOptions; }
    void setOutputStream(zostream* log) { m_log = log; }
    // Objects the collections of the process looked at so far.
    static uint64_t objectsLookedAt() { return s_objectsLookedAt.load(std::memory_order_relaxed); }

    int hasModifiedData();
    // Appends the objects (borrowed) in save order; returns their count.
    int getAllModifiedObjects(RWTValOrderedVector<TRepositObject*>& objects);
    // 0 when the objects were saved or there was nothing to save; SAVE_STOPPED_BY_CHECK when the
    // pre-save check stopped the save; otherwise the failing step's result.
    int checkAndSaveData();
    // 1 when the save may go on.
    [[nodiscard]] int preSaveCheck();
    [[nodiscard]] int saveToRepository();

    static int needToSaveObject(TRepositObject*& object, TCacheManager* cacheManager);
    static int needToSaveSource(TRepositObject*& object);
    static int needToSaveWorklet(TWorkflow* worklet, TCacheManager* cacheManager);
    static int canSkipSaving(TRepositObject* object);
    // root 0 for a part saved with its root (a source's definition): only its own status counts.
    static int objectNeedsSaving(TRepositObject* object, int root = 1);
    // The import's refusal of the object's name, by the check the import makes of its kind, or
    // empty when the import would take it: the save refuses what could not be imported again.
    static QvUString refusedName(TRepositObject* object);
    // 1 for an object neither marked new nor ever stored (no id, or an id drawn here): a save
    // would pass it by as fetched.
    static int isNeverStored(const TRepositObject* object);
    // 1 for a stored object changed (or its change delayed) while neither it nor its parent held
    // the write lock: the save will not write it over what may have changed since it was read.
    static int isUnlockedChange(const TRepositObject* object);

    // The fixed texts of the save.
    static const char* const kSaveErrorText;
    static const char* const kCheckingInText;
    static const char* const kFailedText;
    static const char* const kDoneText;
    static const char16_t* const kNeverStoredText;

  protected:
    [[nodiscard]] int collectModifiedObjectsFromCache();
    // Adds the objects the cache noticed changing since it was last asked; 0 when the cache does
    // not follow changes.
    [[nodiscard]] int takeChangedObjects(std::map<uint64_t, TRepositObject*>& candidates);
    // Writes "Not saved: <kind> <id> "<name>": why" to the log and keeps it as the repository's
    // error; returns -1.
    [[nodiscard]] int reportUnsaved(TRepositObject* object, const QvUString& why);
    // A step that wrote to the repository failed: names the object and the step, with the host's reason.
    [[nodiscard]] int reportWriteFailed(TRepositObject* object, const QvUChar* step);
    void addObjectToModifiedList(TRepositObject* object);
    unsigned findObjectInModifiedList(TRepositObject* object) const;
    void removeObjectFromModifiedList(TRepositObject* object);
    void addObjectToCheckInList(TRepositObject* object);
    int checkInOnSave() const;
    int allowImplicitCheckout() const;
    void initializeSaveList(RWTPtrOrderedVector<RPreSaveChkElem>& checks);
    [[nodiscard]] int processPreSaveReply(RWTPtrOrderedVector<RPreSaveChkElem>& checks,
                                          RWTPtrOrderedVector<RPreSaveChkReplyElem>& replies,
                                          int& messageShown);
    [[nodiscard]] int onPreSaveObjectType(uint32_t objectType);
    int onEndSaveObjectTypes(uint32_t objectType);
    [[nodiscard]] int saveNonReusableWorklets(RWTValOrderedVector<TWorkflow*>& worklets);
    [[nodiscard]] int saveHierarchy(TCacheWorkletHierarchy* node);
    TWorkflow* getParent(TWorkflow* worklet, const RWTValOrderedVector<TWorkflow*>& worklets) const;
    static TCacheWorkletHierarchy* getParentNode(TCacheWorkletHierarchy* node,
                                                 const RWTValOrderedVector<TCacheWorkletHierarchy*>& nodes);
    [[nodiscard]] int checkInObjects();
    int clearDeferredObjectStatus();
    void clearStateAfterSave();
    // The host's answer (6 yes, 7 no).
    int doMessageBox(const QvUString& text, int style);
    void outputSaveMsgHeader();
    void outputEndSaveMsg();

    // ---- the per-object steps ----
    int preSaveObject(TRepositObject* object);
    [[nodiscard]] int saveObject(TRepositObject* object);
    [[nodiscard]] int invalidateRelatedObjects(TRepositObject* object);
    int releaseLocksAfterSave(TRepositObject* object);
    int postSaveObject(TRepositObject* object);
    [[nodiscard]] int preUpdateObject(TRepositObject* object);
    [[nodiscard]] int updateSequenceValues(TLoaderMapping* mapping);
    [[nodiscard]] int postDeleteObject(TRepositObject* object);
    [[nodiscard]] int invalidateMappings(TRepDBD* dbd);
    [[nodiscard]] int invalidateMappings(TRepTarget* target);
    [[nodiscard]] int invalidateMappings(TRepWidget* widget);
    [[nodiscard]] int invalidateMappingsInCache(TRepTable* table);
    [[nodiscard]] int invalidateMappletsInCache(TRepTable* table);
    int invalidateWorkflowsWithTask(TRepTask* task);
    int invalidateSessionWithTask(TRepTask* task);
    [[nodiscard]] int saveWorklet(TWorkflow* worklet);
    int preSaveUpdateObjects();
    // Brings the names a mapplet or a mapping keeps twice into agreement before anything is written;
    // -1 (reported, naming the object) when two edits of one name disagree.
    [[nodiscard]] int updateMappletWidgetsBeforeSave(const RWTValOrderedVector<TRepositObject*>& objects);
    void synchronizeCache(const RWTValOrderedVector<TRepTable*>& tables);
    void synchronizeCache(const RWTValOrderedVector<TRepositObject*>& objects);

    // Lines to the output stream, when there is one.
    void writeLine(const QvUString& text);
    void writeText(const QvUString& text);
    void queueForSynchronisation(TRepTable* table);

    TCacheManager* m_cacheManager;  // not owned
    static inline std::atomic<uint64_t> s_objectsLookedAt{0};
    TRepositoryBase* m_repository;  // not owned
    zostream* m_log;                // not owned; may be null
    unsigned m_saveOptions;
    int m_collected = 0;
    int m_workletCheckDone = 0;
    std::unique_ptr<TSaveCacheList> m_modifiedList;
    std::unique_ptr<RWTValOrderedVector<TRepositObject*>> m_checkInList;  // objects not owned
    RWTValOrderedVector<TRepTable*> m_tablesToSync{10};                   // not owned
    std::unordered_set<const TRepTable*> m_tablesQueued;                  // the same, for look-ups
    // Mappings already warned about (reply 162): one warning per mapping for this save cache,
    // however many of its parts or check attempts reply.
    std::unordered_set<const TLoaderMapping*> m_warnedMappings;

    // The mappings of the cache (or of its mapplets) that hold each definition, so that a saved
    // table finds its holders without walking every mapping. Looked up by the identity a mapping
    // matches (object id and type), and by the definition itself for one a write renumbered since.
    // Candidates only: each is checked again before it is invalidated.
    struct Holder {
        TRepositObject* holder;   // the mapping, or the mapplet transformation
        TLoaderMapping* mapping;  // what is checked and invalidated
    };
    struct HolderIndex {
        std::unordered_map<uint64_t, std::vector<Holder>> byIdentity;
        std::unordered_map<const TRepTable*, std::vector<Holder>> byDefinition;
        bool built = false;
    };
    void indexHolders(HolderIndex& index, uint32_t holderType);
    void invalidateHolders(HolderIndex& index, uint32_t holderType, TRepTable* table);
    void forgetHolders();
    HolderIndex m_mappingHolders;
    HolderIndex m_mappletHolders;
    // Set for the length of saveToRepository: only then are the indexes kept between tables.
    int m_saving = 0;
    RWTValOrderedVector<TWorkflow*> m_modifiedWorkflows{10};  // not owned
    RWTValOrderedVector<TWorkflow*> m_savedWorklets{10};      // not owned
    RWTValOrderedVector<TWorkflow*> m_savedWorkflows{10};     // not owned
};
