#pragma once
// Id pools and id maps of a deployment: blocks of fresh ids reserved from the target's named
// sequences, the old-to-new id map of every sequence, the counters of the child id spaces, and
// the stored map entries a target keeps from earlier deployments of a folder.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/collections/rwtsrtvec.h"
#include "reposit/platform/i18n/qvustring.h"
#include "reposit/platform/serial/tobject.h"

class TRepositoryBase;
template <class T>
struct QvField;

enum : unsigned short {
    CLASSID_TIdPool = 713,
    CLASSID_sequenceIdInfo_t = 722,
    CLASSID_sequenceIdInfo_t_temp = 723,
};

// One old-to-new id pair.
class sequenceIdInfo_t : public TObject {
    QV_DECLARE_SERIAL(sequenceIdInfo_t)

  public:
    sequenceIdInfo_t() = default;
    sequenceIdInfo_t(const sequenceIdInfo_t&) = default;
    sequenceIdInfo_t& operator=(const sequenceIdInfo_t&) = default;
    ~sequenceIdInfo_t() override;

    int operator==(const sequenceIdInfo_t& o) const {
        return oldId == o.oldId && oldParentId == o.oldParentId;
    }
    bool operator<(const sequenceIdInfo_t& o) const {
        return oldParentId != o.oldParentId ? oldParentId < o.oldParentId : oldId < o.oldId;
    }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t oldId = 0;
    uint32_t newId = 0;
    uint32_t versionNumber = 0;
    uint32_t oldParentId = 0;
    uint32_t newParentId = 0;
    uint32_t auxValue = 0;
    uint32_t auxType = 0;
    uint32_t idFlags = 0;
    uint32_t presetId = 0;
    int32_t unarchivedValue = 0;
    int32_t propertyId = 0;

  private:
    static const QvField<sequenceIdInfo_t> s_fields[];
};

// The id counter inside one parent object; a sorted vector holds the greatest key first.
struct parentSeqIdInfo_t {
    int32_t parentKey = 0;
    int32_t newParentValue = 0;
    uint32_t highestId = 0;

    parentSeqIdInfo_t() = default;
    explicit parentSeqIdInfo_t(int32_t key) : parentKey(key) {}
    uint32_t allocateNewId() { return ++highestId; }
    void setHighestId(uint32_t id) {
        if (id > highestId) highestId = id;
    }
    int operator==(const parentSeqIdInfo_t& o) const { return parentKey == o.parentKey; }
    bool operator<(const parentSeqIdInfo_t& o) const { return parentKey > o.parentKey; }
};

// One stored id-map entry of an earlier deployment.
class TIdPool : public TObject {
    QV_DECLARE_SERIAL(TIdPool)

  public:
    TIdPool() = default;
    TIdPool(uint32_t seqType, uint32_t oldId) : seqType(seqType), oldId(oldId) {}
    TIdPool(const TIdPool&) = default;
    TIdPool& operator=(const TIdPool&) = default;
    ~TIdPool() override;

    void reset() { *this = TIdPool(); }
    int operator==(const TIdPool& o) const {
        return seqType == o.seqType && oldParentId == o.oldParentId && oldId == o.oldId;
    }
    bool operator<(const TIdPool& o) const {
        if (seqType != o.seqType) return seqType < o.seqType;
        return oldParentId != o.oldParentId ? oldParentId < o.oldParentId : oldId < o.oldId;
    }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t seqType = 0;
    uint32_t storedValue = 0;
    uint32_t oldId = 0;
    uint32_t oldParentId = 0;
    uint32_t newId = 0;
    uint32_t newParentId = 0;
    uint32_t auxValue = 0;
    uint32_t auxType = 0;
    uint32_t deployTime = 0;

  private:
    static const QvField<TIdPool> s_fields[];
};

// The stored id maps of one source folder inside one target folder.
class existingSubjIdMap {
  public:
    existingSubjIdMap(uint32_t srcFolderId, int32_t srcIsGlobal)
        : srcIsGlobal(srcIsGlobal), srcFolderId(srcFolderId) {}
    existingSubjIdMap(const existingSubjIdMap& o);
    existingSubjIdMap& operator=(const existingSubjIdMap& o);
    virtual ~existingSubjIdMap();

    int operator==(const existingSubjIdMap& o) const {
        return srcFolderId == o.srcFolderId && srcIsGlobal == o.srcIsGlobal;
    }

    RWTPtrSortedVector<TIdPool> pools{1};  // owned
    RWTValSortedVector<uint32_t> ids{64};
    int32_t readForCheck = 0;
    int32_t srcIsGlobal = 0;
    uint32_t srcFolderId = 0;
};

// One id pair of a folder comparison; equal only to itself.
class sequenceIdInfo_t_temp : public TObject {
    QV_DECLARE_SERIAL(sequenceIdInfo_t_temp)

  public:
    sequenceIdInfo_t_temp() = default;
    sequenceIdInfo_t_temp(const sequenceIdInfo_t_temp&) = default;
    sequenceIdInfo_t_temp& operator=(const sequenceIdInfo_t_temp&) = default;
    ~sequenceIdInfo_t_temp() override;

    int operator==(const sequenceIdInfo_t_temp& o) const { return this == &o; }
    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;

    uint32_t oldId = 0;
    uint32_t newId = 0;
    uint32_t oldParentId = 0;  // kinds 57 to 61 only
    uint32_t newParentId = 0;
    uint32_t extra1 = 0;
    uint32_t extra2 = 0;
    uint32_t objectType = 0;
    uint32_t oldAux = 0;  // carried, never set by a comparison
    uint32_t newAux = 0;
    QvUString name;

  private:
    static const QvField<sequenceIdInfo_t_temp> s_fields[];
};

// The old-to-new map of one sequence, ordered by (oldParentId, oldId); an entry equal to ones
// already held goes after them, and a look-up finds the first one inserted. A table's ids arrive
// in any order, so look-ups go through a hash index and the order is only settled when the map is
// walked: the entries added since the last walk are sorted and merged behind the ordered ones.
// The index is one flat table probed in place: a deployment's maps hold hundreds of thousands of
// ids, far beyond the caches, and a table of linked nodes cost a miss for the bucket and another
// for the node at every look-up, and an allocation at every insert.
// An entry's key must not change while it is held.
class TSeqIdMap {
  public:
    using const_iterator = std::vector<sequenceIdInfo_t*>::const_iterator;

    TSeqIdMap() = default;
    TSeqIdMap(const TSeqIdMap&) = delete;
    TSeqIdMap& operator=(const TSeqIdMap&) = delete;
    ~TSeqIdMap() { clearAndDestroy(); }

    // Takes entry over.
    void insert(sequenceIdInfo_t* entry);
    // The first entry inserted with this key, or null.
    sequenceIdInfo_t* find(uint32_t oldId, uint32_t oldParentId) const;
    size_t entries() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.empty(); }
    // A walk in key order; an insert during the walk invalidates it.
    const_iterator begin() const {
        settleOrder();
        return m_entries.cbegin();
    }
    const_iterator end() const { return m_entries.cend(); }
    void clearAndDestroy();

  private:
    static uint64_t key(uint32_t oldId, uint32_t oldParentId) { return uint64_t(oldParentId) << 32 | oldId; }
    void settleOrder() const;
    // Where key is held, or the empty slot where it would go; the table must not be full.
    size_t probe(uint64_t key) const;
    void growIndex();

    // In key order up to m_ordered, then in the order inserted.
    mutable std::vector<sequenceIdInfo_t*> m_entries;  // owned
    mutable size_t m_ordered = 0;
    // Open addressing with linear probing, a power-of-two size at most half full; an empty slot
    // has no entry. The entry is the first inserted with the key.
    struct Slot {
        uint64_t key;
        sequenceIdInfo_t* entry;
    };
    std::vector<Slot> m_slots;
    size_t m_indexed = 0;
    int m_shift = 64;
};

// The ids of one seqMap row: reserved blocks and the old-to-new map.
class TSeqIdPool {
  public:
    struct Range {
        uint32_t high;
        uint32_t next;
        bool exhausted() const { return next > high; }
    };

    // The map's initial capacity is a hint a tree has no use for.
    TSeqIdPool(int32_t seqRow, size_t /*mapCapacity*/) : seqRow(seqRow) {}
    TSeqIdPool(const TSeqIdPool&) = delete;
    TSeqIdPool& operator=(const TSeqIdPool&) = delete;
    ~TSeqIdPool() { clear(); }

    void clear();
    // Map entries plus the reserved ids not yet handed out.
    uint64_t available() const;
    // 0 and the next reserved id, or -1 when none is left.
    [[nodiscard]] int allocate(uint32_t& id);
    // allocate, reserving one more id from repository when none is left.
    [[nodiscard]] int allocateId(uint32_t& id, TRepositoryBase* repository, int& errorCode,
                                 QvUString& errorText);
    // Reserves count ids of the row's sequence: 0, or -1 with errorCode 63 (a child id space or
    // no repository) or 220 and message 12404 (the repository refused); the ranges stay as they were.
    [[nodiscard]] int reserve(uint32_t count, TRepositoryBase* repository, int& errorCode,
                              QvUString& errorText);

    int32_t seqRow;
    RWTValOrderedVector<Range> ranges{1};
    TSeqIdMap idMap;
};
