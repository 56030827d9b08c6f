#pragma once
// The deep-copy engine's old-to-new id maps. A copy records, per id sequence kind, every source id
// it meets together with the id its copy gets; new ids are drawn from the target repository in one
// request per kind, and references in the copies are then rewritten through the maps. The engine's
// copy passes grow in this class around these maps.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"

class TRepositoryBase;
class TCopyIDMapHash;

// One entry of an id map: (seqKind, oldId) is the key, newId 0 means "not yet allocated". In a
// sub-id map seqKind is the caller's sub-sequence kind.
struct TCopyIDMap {
    TCopyIDMap(uint32_t kind, uint32_t oldIdentity, uint32_t newIdentity)
        : seqKind(kind), oldId(oldIdentity), newId(newIdentity) {}
    // Deletes the sub-id map and every entry in it.
    ~TCopyIDMap();
    // Entries are shared between a kind map and the current-pass list by address; a copy would
    // share the owned sub-id map.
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
    TCopyIDMapHash* subIdMap = nullptr;  // owned; made on first use
};

// The bucket hash of an entry; it decides the iteration order of a map and therefore which source
// id receives which new id.
uint32_t hashCopyIDMap(const TCopyIDMap& entry);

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
    void clear();
    void clearAndDestroy();

    // Calls f(entry) for every entry in iteration order. f must not change the table.
    template <class F>
    void apply(F&& f) const {
        for (const Link* head : m_heads)
            for (const Link* link = head; link; link = link->next) f(link->entry);
    }

  private:
    struct Link {
        TCopyIDMap* entry;
        Link* next;
    };
    static uint64_t keyOf(uint32_t seqKind, uint32_t oldId) { return (uint64_t{seqKind} << 32) | oldId; }
    uint32_t bucketOf(const TCopyIDMap& entry) const { return hashCopyIDMap(entry) % buckets(); }

    Link* newLink(TCopyIDMap* entry);
    void freeLink(Link* link);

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
    std::unordered_map<uint64_t, Link*> m_firstOfKey;
};

class TDeepCopy {
  public:
    // Map slots: sequence kinds 1 to 56 (55 and 56 can be recorded but have no sequence).
    static constexpr uint32_t kIdMapKinds = 56;
    static constexpr uint32_t kDefaultIdHashSize = 101;
    static constexpr uint32_t kMaxIdHashSize = 1009;
    // Ids of a global repository recorded for a local reference live above this offset.
    static constexpr uint32_t kGlobalIdOffset = 0x7FFFFFFF;

    TDeepCopy();
    virtual ~TDeepCopy();
    // An engine owns its maps; a copy would share them.
    TDeepCopy(const TDeepCopy&) = delete;
    TDeepCopy& operator=(const TDeepCopy&) = delete;

    // Forgets the repositories and every map (bucket counts stay).
    virtual void reset();

    // Repositories are borrowed.
    void setTargetRepository(TRepositoryBase* repository) { m_targetRepository = repository; }
    TRepositoryBase* getTargetReposit() const { return m_targetRepository; }
    void setSourceRepository(TRepositoryBase* repository) { m_sourceRepository = repository; }
    TRepositoryBase* getSourceReposit() const { return m_sourceRepository; }
    void setGlobalTargetRepository(TRepositoryBase* repository) { m_globalTargetRepository = repository; }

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

  private:
    // The kind's map, or null for a kind without one (and for a kind outside 1..56).
    TCopyIDMapHash* mapOf(uint32_t kind) const;
    TCopyIDMap* parentEntry(uint32_t kind, uint32_t oldId) const;
    // The old id of a parent given by old or new id, as the six-argument forms take it; 0 reported.
    uint32_t parentOldId(uint32_t kind, uint32_t oldId, uint32_t newId) const;

    TCopyIDMapHash* m_idMaps[kIdMapKinds] = {};  // owned, with their entries
    uint32_t m_idHashSizes[kIdMapKinds];
    // Shares its entries with the kind maps; owns none of them.
    std::unique_ptr<TCopyIDMapHash> m_currentPassList;
};
