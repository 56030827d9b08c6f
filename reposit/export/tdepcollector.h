#pragma once
// The collector of the objects an object depends on: each object's getDependents records its
// referenced objects here with their dependency kinds, filtered by the collector's kind bits.

#include <atomic>
#include <cstdint>
#include <unordered_set>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TRepositObject;

class TDepedencycollector {
  public:
    static constexpr uint32_t kDefaultFilter = 0xFF07;

    TDepedencycollector();
    ~TDepedencycollector() = default;
    TDepedencycollector(const TDepedencycollector&) = default;
    TDepedencycollector& operator=(const TDepedencycollector&) = default;

    // Records the object (borrowed) when the filter has a bit of the type.
    void addChild(TRepositObject* object, uint32_t dependencyType);
    size_t getNoChildren() const { return m_children.entries(); }
    // The child at that position (borrowed); null, reported, past the end.
    TRepositObject* getChildAt(size_t index) const;
    // The copy-graph child kind of the child at that position: 256 instance, 512 global
    // reference, 128 dependency, 0 part.
    uint32_t getNodeTypeAt(size_t index) const;
    uint32_t getDependencyTypeAt(size_t index) const;
    uint32_t getFilter() const { return m_filter; }
    // Chooses the dependency kinds the collector records.
    void setFilter(uint32_t filter) { m_filter = filter; }
    // Whether a recorded child has the object's id, type, folder and version number.
    int contains(const TRepositObject* object) const;
    // The first child of that object type (borrowed), or null.
    TRepositObject* getChild(uint32_t objectType) const;
    // Bits that steer what some kinds report (a mapping: 1 its instances, 2 the definitions
    // behind them, 4 the non-reusable definitions too). Bits are only ever added.
    void setOptions(uint32_t options) { m_options |= options; }
    uint32_t getOptions() const { return m_options; }
    int getScope() const { return m_scope; }
    // The kind of analysis the collector serves (4: a session instance's overrides only).
    void setScope(int scope) { m_scope = scope; }

    // Switches the getDependents implementations consult.
    void skipInstchildren() { m_skipInstChildren = 1; }
    void skipInstances() { m_skipInstances = 1; }
    int isSkipInstchildren() const { return m_skipInstChildren; }
    int isSkipInstances() const { return m_skipInstances; }

    // The first object that object reports under exactly that dependency type (borrowed from
    // object), or null.
    static TRepositObject* getChild(TRepositObject* object, uint32_t dependencyType);
    // The first object, in the order object reports them under exactly that dependency type,
    // whose display name and extra name equal the given ones ignoring case and whose object type
    // is objectType; null when none.
    static TRepositObject* getChildByName(TRepositObject* object, uint32_t dependencyType,
                                          const QvUString& name, uint32_t objectType,
                                          const QvUString& extraName);
    // The dependency type under which the instance that refers to an object of dependencyType is
    // collected (1 -> 2, 4 -> 8, 2048 -> 4096, 8192 -> 16384); 0 for any other.
    static uint32_t getInstanceDepTypeFromDepType(uint32_t dependencyType);
    // Children recorded by every collector of the process so far.
    static uint64_t childrenAdded() { return s_childrenAdded.load(std::memory_order_relaxed); }

  private:
    // What contains compares, kept per child so that a kind testing each child before adding it
    // does not scan the list each time.
    struct Identity {
        uint32_t objectId, objectType, folderId, version;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        size_t operator()(const Identity& k) const {
            uint64_t h = (uint64_t(k.objectId) << 32) ^ (uint64_t(k.objectType) << 20) ^
                         (uint64_t(k.folderId) << 8) ^ k.version;
            return std::hash<uint64_t>()(h);
        }
    };
    static Identity identityOf(const TRepositObject* object);

    struct Child {
        TRepositObject* object;  // borrowed
        uint32_t type;
    };
    static inline std::atomic<uint64_t> s_childrenAdded{0};
    RWTValOrderedVector<Child> m_children{64};
    std::unordered_multiset<Identity, IdentityHash> m_identities;
    uint32_t m_filter = kDefaultFilter;
    uint32_t m_options = 0;
    int m_scope = 0;
    int m_skipInstChildren = 0;
    int m_skipInstances = 0;
};
