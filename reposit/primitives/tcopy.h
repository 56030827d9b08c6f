#pragma once
// The deep-copy engine's old-to-new id maps. A copy records, per id sequence kind, every source id
// it meets together with the id its copy gets; new ids are drawn from the target repository in one
// request per kind, and references in the copies are then rewritten through the maps. The engine's
// copy passes grow in this class around these maps.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/primitives/tflatindex.h"

class TRepositoryBase;
class TRepositObject;
class TRepObjectAttr;
class TCopyIDMapHash;
class TCopyGraph;
class TCacheManager;
class TDeepCopyStateManager;
class QvUString;
class zostream;

// The sub ids one id-map entry records: (sub kind, old sub id) to new sub id. It answers as a
// table of TDeepCopy::kDefaultIdHashSize buckets holding the same entries would (iteration bucket
// by bucket, in insertion order within one), since that order decides which old sub id a reverse
// look-up finds, but it holds only its entries: most objects record a handful, and a table of
// that many buckets per object took kilobytes each.
class TCopySubIds {
  public:
    struct Entry {
        uint32_t kind;
        uint32_t oldId;
        uint32_t newId;
    };
    static constexpr uint32_t kBuckets = 101;

    // Appends; an equal key already there stays the one found.
    void add(uint32_t kind, uint32_t oldId, uint32_t newId);
    // The first entry added with the key, or null.
    const Entry* find(uint32_t kind, uint32_t oldId) const;
    // The first entry of the kind with that new sub id in iteration order, or null.
    const Entry* findByNewId(uint32_t kind, uint32_t newId) const;
    bool hasKind(uint32_t kind) const;
    // Every entry, in iteration order, put again under its new sub id as its old one.
    void rekey();

  private:
    static uint32_t bucketOf(const Entry& e);
    static uint64_t keyOf(uint32_t kind, uint32_t id) { return (uint64_t{kind} << 32) | id; }
    // The places of the entries in iteration order.
    std::vector<uint32_t> iterationOrder() const;

    std::vector<Entry> m_entries;  // in insertion order
    // Up to this many entries a question walks them; past it, an index answers, built on the first
    // question and kept right by each addition: a copy asks once per sub-object while it goes on
    // adding sub ids, so a walk per question would make it quadratic.
    static constexpr size_t kWalked = 16;
    struct Index {
        // The first of a key in iteration order: its place and its bucket, which is what decides
        // whether a later entry of the same key comes before it.
        struct First {
            uint32_t at;
            uint32_t bucket;
        };
        std::unordered_map<uint64_t, uint32_t> firstOfKey;  // insertion place
        std::unordered_map<uint64_t, First> firstByNewId;
        std::unordered_set<uint32_t> kinds;
        void note(const Entry& e, uint32_t at);
    };
    const Index* index() const;
    mutable std::unique_ptr<Index> m_index;
};

// One entry of an id map: (seqKind, oldId) is the key, newId 0 means "not yet allocated". In a
// sub-id map seqKind is the caller's sub-sequence kind.
struct TCopyIDMap {
    TCopyIDMap(uint32_t kind, uint32_t oldIdentity, uint32_t newIdentity)
        : seqKind(kind), oldId(oldIdentity), newId(newIdentity) {}
    // Entries are shared between a kind map and the current-pass list by address; a copy would
    // share them.
    TCopyIDMap(const TCopyIDMap&) = delete;
    TCopyIDMap& operator=(const TCopyIDMap&) = delete;

    bool operator==(const TCopyIDMap& other) const {
        return seqKind == other.seqKind && oldId == other.oldId;
    }
    bool operator<(const TCopyIDMap& other) const {
        return seqKind != other.seqKind ? seqKind < other.seqKind : oldId < other.oldId;
    }

    uint32_t seqKind;
    uint32_t oldId;
    uint32_t newId;
    std::unique_ptr<TCopySubIds> subIds;  // made on first use

    // Kept by the engine for its kind maps. mapOrder stamps the entry's latest insertion into its
    // kind map (0: in none), so that bucket and stamp give its place in the map's iteration order;
    // awaitingId says the entry is on the engine's list of entries that may still need an id.
    uint64_t mapOrder = 0;
    bool awaitingId = false;
};

// The bucket hash of an entry; it decides the iteration order of a map and therefore which source
// id receives which new id.
uint32_t hashCopyIDMap(uint32_t seqKind, uint32_t oldId);
inline uint32_t hashCopyIDMap(const TCopyIDMap& entry) {
    return hashCopyIDMap(entry.seqKind, entry.oldId);
}

// A fixed-size bucket table of id-map entries. Buckets are lists with insertion at the tail;
// iteration runs bucket by bucket and, within one, in list order. The table does not own its
// entries: clearAndDestroy deletes them, clear forgets them.
class TCopyIDMapHash {
  public:
    // A request for 0 buckets gives 2; the count never changes.
    explicit TCopyIDMapHash(uint32_t buckets);
    ~TCopyIDMapHash();
    TCopyIDMapHash(const TCopyIDMapHash&) = delete;
    TCopyIDMapHash& operator=(const TCopyIDMapHash&) = delete;

    uint32_t buckets() const { return static_cast<uint32_t>(m_heads.size()); }
    size_t entries() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Appends at the tail of the entry's bucket; equal entries are not looked for.
    void insert(TCopyIDMap* entry);
    // The first entry of the probe's bucket equal to it, or null.
    TCopyIDMap* find(const TCopyIDMap& probe) const { return find(probe.seqKind, probe.oldId); }
    TCopyIDMap* find(uint32_t seqKind, uint32_t oldId) const;
    // Takes the first equal entry out of the table and hands it back (not deleted); null when none.
    TCopyIDMap* remove(const TCopyIDMap& probe);
    // Takes this very entry out of the table (its first link when listed twice); false when absent.
    bool removeEntry(TCopyIDMap* entry);
    uint32_t bucketOf(const TCopyIDMap& entry) const { return hashCopyIDMap(entry) % buckets(); }
    void clear();
    void clearAndDestroy();

    // Calls f(entry) for every entry in iteration order. f must not change the table.
    template <class F>
    void apply(F&& f) const {
        for (const Link* head : m_heads)
            for (const Link* link = head; link; link = link->next) f(link->entry);
    }

  private:
    // Doubly linked, so that taking an entry out costs no walk of its bucket: the bucket count is
    // fixed while a map may hold a whole repository's ids.
    struct Link {
        TCopyIDMap* entry;
        Link* next;
        Link* prev;
    };
    // The first link of a key and how many links the key has: the next one is looked for only
    // when an entry with equal keys is removed, which is rare.
    struct KeyLinks {
        Link* first;
        uint32_t count;
    };
    static uint64_t keyOf(uint32_t seqKind, uint32_t oldId) { return (uint64_t{seqKind} << 32) | oldId; }

    Link* newLink(TCopyIDMap* entry);
    void freeLink(Link* link);
    TCopyIDMap* unlink(Link* victim, std::unordered_map<uint64_t, KeyLinks>::iterator key);

    std::vector<Link*> m_heads;
    std::vector<Link*> m_tails;
    // Links come from chunks of the table's own, so that recording an id costs no allocation of
    // its own for the link; freed links are reused.
    std::vector<std::unique_ptr<Link[]>> m_chunks;
    size_t m_chunkUsed = 0;
    Link* m_freeLinks = nullptr;
    size_t m_count = 0;
    // The first link of every key, so that a look-up costs the same however long the buckets grow:
    // the bucket count is fixed while a map may hold a whole repository's ids.
    std::unordered_map<uint64_t, KeyLinks> m_firstOfKey;
};

class TDeepCopy {
  public:
    // Map slots: sequence kinds 1 to 56 (55 and 56 can be recorded but have no sequence).
    static constexpr uint32_t kIdMapKinds = 56;
    static constexpr uint32_t kDefaultIdHashSize = 101;
    static constexpr uint32_t kMaxIdHashSize = 1009;
    // Ids of a global repository recorded for a local reference live above this offset.
    static constexpr uint32_t kGlobalIdOffset = 0x7FFFFFFF;

    // Copy options: the fate of one object (TCopyGraphNode::eCopyOption, and 64 never processed).
    enum : uint32_t {
        OptUndecided = 1,
        OptSkipped = 2,
        OptCopied = 4,
        OptReplaced = 8,
        OptReused = 16,
        OptChosen = 32,
        OptNone = 64,
        OptAppended = 128
    };
    // Engine flags of an object, kept by the state manager.
    enum : uint32_t {
        FlagProcessed = 0x1000,
        FlagShallowCounted = 0x2000,
        FlagShallowSet = 0x4000,
        FlagDeepCounted = 0x8000,
        FlagDeepSet = 0x10000,
        FlagFailed = 0x20000
    };
    // Copy-flag bits the engine itself reads.
    enum : uint32_t { CopyDropVersionInfo = 0x4, CopyShallowSetIds = 0x800, CopyAsMade = 0x4000000 };

    TDeepCopy();
    virtual ~TDeepCopy();
    // An engine owns its maps and its state manager; a copy would share them.
    TDeepCopy(const TDeepCopy&) = delete;
    TDeepCopy& operator=(const TDeepCopy&) = delete;

    // Forgets the repositories, stream, cache manager and state manager (not deleted), the lists,
    // every map (bucket counts stay) and the options.
    virtual void reset();
    // Deletes the current manager; a graph gives a graph manager and the graph's repositories.
    virtual void setCopyGraph(TCopyGraph* graph);
    virtual int initCopy();
    [[nodiscard]] virtual int copy();

    // Repositories, stream and cache manager are borrowed.
    void setTargetRepository(TRepositoryBase* repository) { m_targetRepository = repository; }
    TRepositoryBase* getTargetReposit() const { return m_targetRepository; }
    void setSourceRepository(TRepositoryBase* repository) { m_sourceRepository = repository; }
    TRepositoryBase* getSourceReposit() const { return m_sourceRepository; }
    void setGlobalTargetRepository(TRepositoryBase* repository) { m_globalTargetRepository = repository; }
    void setMessageStream(zostream* stream) { m_messageStream = stream; }
    zostream* getMessageStream() const { return m_messageStream; }
    void setTargetCopyCacheMgr(TCacheManager* manager) { m_targetCopyCacheMgr = manager; }
    TCacheManager* getTargetCopyCacheMgr() const { return m_targetCopyCacheMgr; }
    // One handle can serve two folders: their caches tell the folders apart.
    void setSourceCopyCacheMgr(TCacheManager* manager) { m_sourceCopyCacheMgr = manager; }
    // Takes ownership of the manager (the one held before is not deleted).
    void setCopyStateManager(TDeepCopyStateManager* manager);
    TDeepCopyStateManager* getCopyStateManager() const { return m_stateManager; }
    uint32_t getGlobalCopyOptions() const { return m_globalCopyOptions; }
    // Adds bits; only resetGlobalCopyOptions clears them.
    void setGlobalCopyOptions(uint32_t options) { m_globalCopyOptions |= options; }
    void resetGlobalCopyOptions() { m_globalCopyOptions = 0; }

    // ---- passes ----
    [[nodiscard]] int copyObjects(const RWTValOrderedVector<TRepositObject*>& objects);
    // The object to refer to in place of object, or null; skipped (may be null) says whether the
    // object was skipped.
    virtual TRepositObject* processObject(TRepositObject* object, uint32_t flags, int* skipped);
    [[nodiscard]] virtual int countIds(TRepositObject* object, const TRepositObject* source, int findSource,
                                       int shallow, int convertToGlobal, int convertToLocal);
    [[nodiscard]] int setIds(TRepositObject* object, uint32_t flags);
    [[nodiscard]] int fixShortcut(TRepositObject* object, int mode);
    // A hook for variants that rename what they copy.
    virtual void makeNameUnique(TRepositObject* object);
    [[nodiscard]] int appendObject(TRepositObject* source, TRepositObject* target, uint32_t flags);
    // Lets the object be processed, counted, set and fixed again.
    void forgetObject(TRepositObject* object);
    // Lets go of what the copies so far recorded (the objects passed over, every id map and its
    // indexes) once nothing will ask about them again; the settings and the manager stay.
    void releaseRecords();

    // ---- statics ----
    // An unregistered copy as the object makes it; the caller owns it.
    static TRepositObject* deepCopy(TRepositObject* object, uint32_t flags);
    // Replaces target's contents with source's; target keeps its status, locks and last-saved data.
    [[nodiscard]] static int replaceObject(TRepositObject* source, TRepositObject* target, uint32_t flags,
                                           TDeepCopy* engine, int setModified);
    [[nodiscard]] static int replace(TRepositObject* source, TRepositObject* target, uint32_t flags,
                                     int setModified);
    // In-memory copies without new ids, in the order of objects; copies belong to the caller. A
    // child cloned with its parent is handed out as the copy made with the parent.
    static int clone(const RWTValOrderedVector<TRepositObject*>& objects,
                     RWTPtrOrderedVector<TRepositObject>& copies, TRepositoryBase* targetRepository,
                     TCacheManager* cacheManager);

    // ---- questions, answered by the state manager ----
    uint32_t getCopyOption(const TRepositObject* object);
    int isReplacedObject(const TRepositObject* object);
    int isReusedObject(const TRepositObject* object);
    int isChosenObject(const TRepositObject* object);
    int isAppendedObject(const TRepositObject* object);
    int isReusedOrReplacedObject(const TRepositObject* object, int* isReplaced = nullptr);
    TRepositObject* getCopiedObject(TRepositObject* object);
    TRepositObject* getReusedObject(TRepositObject* object);
    TRepositObject* getReplacedObject(TRepositObject* object);
    TRepositObject* getNewObject(TRepositObject* object);
    TRepositObject* getSourceObject(TRepositObject* object, int* isReplaced = nullptr);
    TRepositObject* getSourceObjectFromTarget(TRepositObject* object);
    int setCopiedObject(TRepositObject* source, TRepositObject* copy);
    int shouldRemoveShortcut(const TRepositObject* object, int* convertToGlobal, int* convertToLocal);
    void getReplacedObjectList(RWTValOrderedVector<TRepositObject*>& objects);
    void getReusedObjectList(RWTValOrderedVector<TRepositObject*>& objects);
    int getAllReusedReplacedObjects(TRepositObject* object, RWTValOrderedVector<TRepositObject*>& objects);
    [[nodiscard]] int isSameCopyLocation();
    int isSameCopyRepository();
    int hasbeenProcessed(TRepositObject* object) { return isFlagSet(object, FlagProcessed); }
    int hasbeenShallowCounted(TRepositObject* object) { return isFlagSet(object, FlagShallowCounted); }
    int hasbeenShallowSet(TRepositObject* object) { return isFlagSet(object, FlagShallowSet); }
    int hasbeenDeepCounted(TRepositObject* object) { return isFlagSet(object, FlagDeepCounted); }
    int hasbeenDeepSet(TRepositObject* object) { return isFlagSet(object, FlagDeepSet); }
    void markProcessed(TRepositObject* object) { setFlag(object, FlagProcessed); }
    void markShallowCounted(TRepositObject* object) { setFlag(object, FlagShallowCounted); }
    void markShallowSet(TRepositObject* object) { setFlag(object, FlagShallowSet); }

    // ---- log, written only when a stream is set ----
    void log(const QvUString& text);
    void log(const QvUChar* text);
    TDeepCopy& operator<<(const QvUString& text);
    TDeepCopy& operator<<(const QvUChar* text);
    TDeepCopy& operator<<(zostream& (*manipulator)(zostream&));

    // ---- id maps ----
    void addIds(uint32_t kind, uint32_t oldId, uint32_t newId, int convertToGlobal, int convertToLocal);
    uint32_t getNewObjectId(uint32_t kind, uint32_t oldId) const;
    // A scan of the kind's map in iteration order.
    uint32_t getOldObjectId(uint32_t kind, uint32_t newId) const;
    void addSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t oldSubId,
                          uint32_t newSubId);
    void addSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind, uint32_t oldSubId,
                          uint32_t newSubId);
    int getNewSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t oldSubId,
                            uint32_t* newSubId) const;
    int getNewSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                            uint32_t oldSubId, uint32_t* newSubId) const;
    int getOldSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t subKind, uint32_t newSubId,
                            uint32_t* oldSubId) const;
    int getOldSubSequenceId(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind,
                            uint32_t newSubId, uint32_t* oldSubId) const;
    int hasSubSequenceIds(uint32_t kind, uint32_t oldId, uint32_t subKind) const;
    int hasSubSequenceIds(uint32_t kind, uint32_t oldId, uint32_t newId, uint32_t subKind) const;
    // Fills every new id still 0 from the target repository, one request per kind: 1 done, 0 failed
    // (then no entry has been given an id).
    int allocateNewIds();
    // sizes[0] is kind 1's bucket count; 0 keeps the current count, a larger value is capped.
    void setIDHashSize(const uint32_t sizes[kIdMapKinds]);
    // Re-keys every entry of the current-pass list by its new id, then drops the list.
    void rekeyCurrentIds();

  protected:
    [[nodiscard]] virtual int replaceObject(TRepositObject* source, TRepositObject* target, uint32_t flags,
                                            int setModified);
    void clearCopy();
    int fixShortcuts(const RWTValOrderedVector<TRepositObject*>& objects);
    int assignNewIds(const RWTPtrOrderedVector<TRepositObject>& objects);
    [[nodiscard]] int fixIds(const RWTValOrderedVector<TRepositObject*>& objects);
    [[nodiscard]] int fixIds(const RWTPtrOrderedVector<TRepositObject>& objects);
    TRepositObject* makeDeepCopy(TRepositObject* object, uint32_t flags);
    void getCopiedObjectList(RWTPtrOrderedVector<TRepositObject>& copies);
    void markObjectFailed(TRepositObject* object) { setFlag(object, FlagFailed); }
    int isFlagSet(TRepositObject* object, uint32_t flag);
    void setFlag(TRepositObject* object, uint32_t flag);
    void resetFlag(TRepositObject* object, uint32_t flag);

    int allocateIds(const RWTValOrderedVector<uint32_t>& oldIds, RWTValOrderedVector<uint32_t>& newIds,
                    const char* sequenceName);
    uint32_t getNewId(const RWTValOrderedVector<uint32_t>& oldIds,
                      const RWTValOrderedVector<uint32_t>& newIds, uint32_t id) const;
    uint32_t getOldId(const RWTValOrderedVector<uint32_t>& oldIds,
                      const RWTValOrderedVector<uint32_t>& newIds, uint32_t id) const;
    uint32_t getHashSizeBySequence(uint32_t kind) const;
    // Destroys every map and its entries; the current-pass list is emptied with them.
    void initAssocIdList();
    // The list of entries met in the current pass, or null when the engine keeps none (the base).
    virtual TCopyIDMapHash* getCurrentObjectIDList();
    // For a variant that keeps a current-pass list: the list, made with 101 buckets on first use.
    TCopyIDMapHash* currentPassList();

    TRepositoryBase* m_targetRepository = nullptr;        // borrowed
    TRepositoryBase* m_sourceRepository = nullptr;        // borrowed
    TRepositoryBase* m_globalTargetRepository = nullptr;  // borrowed

    zostream* m_messageStream = nullptr;              // borrowed, may be null
    TDeepCopyStateManager* m_stateManager = nullptr;  // owned
    TCacheManager* m_targetCopyCacheMgr = nullptr;    // borrowed, may be null
    TCacheManager* m_sourceCopyCacheMgr = nullptr;    // borrowed, may be null
    uint32_t m_globalCopyOptions = 0;

  private:
    // The objects the engine has passed over in one pass. Nothing asks in what order they were
    // met, so only membership is kept, indexed: a large copy asks it for every object it meets and
    // an import forgets objects one by one, and a list searched for each would make both quadratic.
    class ObjectList {
      public:
        bool contains(const TRepositObject* object) const;
        // Adds the object unless it is there; true when it was added.
        bool add(TRepositObject* object);
        void remove(TRepositObject* object);
        void clear();
        // Room for `objects` more members without growing the index.
        void reserve(size_t objects) { m_members.reserve(m_members.size() + objects); }
        size_t entries() const { return m_members.size() + (m_holdsNull ? 1 : 0); }

      private:
        rpflat::FlatIndex<const TRepositObject*, char> m_members;
        bool m_holdsNull = false;  // the index keeps no null key
    };
    void clearLists();
    // Deletes the copies the manager lists for this copy.
    void deleteCopiesOnFailure();
    void logObject(int message, TRepositObject* object);
    // The repository refused new ids: its error names the sequence and the count, with its own
    // reason; 0.
    int idsRefused(const char* sequenceName, unsigned count);
    // Writes once per object what the copy does with it (copy, replace, append to, reuse).
    void logDecision(TRepositObject* source, uint32_t option);
    // After the copy's own list is copied: a line per object of the plan, from what it decided.
    void logOutcome(const RWTPtrOrderedVector<TRepositObject>& copied);
    // The objects logDecision has written a line for in this copy.
    ObjectList m_logged;
    // While the copy's own list is copied nothing is said as it is met: the plan's outcome is
    // written once the whole list is copied (logOutcome).
    bool m_listing = false;

    // The kind's map, or null for a kind without one (and for a kind outside 1..56).
    TCopyIDMapHash* mapOf(uint32_t kind) const;
    TCopyIDMap* parentEntry(uint32_t kind, uint32_t oldId) const;
    // The old id of a parent given by old or new id, as the six-argument forms take it; 0 reported.
    uint32_t parentOldId(uint32_t kind, uint32_t oldId, uint32_t newId) const;

    TCopyIDMapHash* m_idMaps[kIdMapKinds] = {};  // owned, with their entries
    // The reverse lookups per kind (new id to old id), made from one walk of the kind's map:
    // callers ask once per copied object, and a walk per question would make a copy quadratic.
    // The walk keeps the first entry it meets for a new id, so the index follows additions (and
    // the ids an allocation hands out) only while their new id is one no other entry holds, and
    // an entry's old id changing only while no two entries share a new id; any other change
    // drops it, to be walked again. An import allocates and rekeys once per object while the
    // maps keep growing, so a walk after each would make it quadratic. New id 0 (an id still to
    // come) is never indexed: many entries share it.
    mutable std::unordered_map<uint32_t, uint32_t> m_oldIdIndex[kIdMapKinds];
    mutable bool m_oldIdIndexValid[kIdMapKinds] = {};
    mutable bool m_oldIdIndexShared[kIdMapKinds] = {};  // the walk met a new id twice
    void dropOldIdIndex(uint32_t kind) const { m_oldIdIndexValid[kind - 1] = false; }
    void noteNewIdChange(uint32_t kind, uint32_t oldId, uint32_t previousNewId, uint32_t newId);
    void noteOldIdChange(uint32_t kind, uint32_t newId, uint32_t previousOldId, uint32_t oldId);
    uint32_t m_idHashSizes[kIdMapKinds];
    // Per kind, the entries recorded with new id 0 since the last allocation (an entry once, as
    // its awaitingId says); one given an id by other means meanwhile is skipped when allocating.
    // An import allocates once per object while the maps keep growing, so a walk of every map
    // per allocation would make it quadratic.
    std::vector<TCopyIDMap*> m_awaitingIds[kIdMapKinds];
    uint64_t m_lastMapOrder = 0;
    // Puts an entry (again) into its kind's map, stamping its place in the map's order.
    void insertIntoMap(TCopyIDMapHash* map, TCopyIDMap* entry);
    void noteAwaitingId(uint32_t kind, TCopyIDMap* entry);
    // Shares its entries with the kind maps; owns none of them.
    std::unique_ptr<TCopyIDMapHash> m_currentPassList;

    ObjectList m_deepCountedObjects;
    ObjectList m_deepSetObjects;
    ObjectList m_shallowCountedObjects;
    ObjectList m_shallowSetObjects;
    ObjectList m_shortcutFixedObjects;
    ObjectList m_dependencyFixedObjects;
};

// Keeps a replaced target's own version data: built at the start of a replace, it writes the data
// back when the replace is done. Inactive without an engine or when the copy flags drop the data.
class TRetainVersionInfo {
  public:
    // The object is borrowed and must outlive the guard.
    TRetainVersionInfo(TRepositObject* object, TDeepCopy* engine, uint32_t flags);
    ~TRetainVersionInfo();
    TRetainVersionInfo(const TRetainVersionInfo&) = default;
    TRetainVersionInfo& operator=(const TRetainVersionInfo&) = default;

  private:
    TRepositObject* m_object;
    int m_active = 0;
    uint32_t m_versionNumber = 0;
    uint32_t m_utcLastSavedTime = 0;
    uint32_t m_isVisible = 0;
    uint32_t m_versionStatus = 0;
    uint32_t m_utcRefTime = 0;
    uint32_t m_parentRefTime = 0;
};

// Carries attribute values between two attribute trees of the same shape.
class TDeepCopyHelper {
  public:
    // Copies value text, status bits and override scope node by node (the node, then its sibling
    // chain, then its children). Both null gives 1; a node missing on one side or nodes that do not
    // match are reported, and the copy goes on with what it was given. Always 1.
    static int replaceAttributes(const TRepObjectAttr* source, TRepObjectAttr* target);
    // The same, except that the two root nodes are copied only when the source root is modified
    // or its override scope shares a bit with scopeMask; siblings and children are always copied.
    static int replaceAttributes(const TRepObjectAttr* source, TRepObjectAttr* target, uint32_t scopeMask);

  private:
    [[maybe_unused]] uint32_t m_word = 0;
};

// One word that nothing reads.
class TCopyOptions {
  public:
    TCopyOptions() = default;
    TCopyOptions(const TCopyOptions&) = default;
    TCopyOptions& operator=(const TCopyOptions&) = default;

  private:
    [[maybe_unused]] uint32_t m_word = 0;
};
