#pragma once
// The agent cache of the repository server: the key under which it finds an object, and the
// part of the cache that objects handed out by it need to give themselves back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "reposit/platform/i18n/qvustring.h"

class TObject;
class TRepAgentCache;

// Key of an object in the agent cache. The owning cache is no part of the key's value.
class TRepCacheId {
  public:
    TRepCacheId() = default;
    // name: null gives an empty name; the text is copied.
    TRepCacheId(uint32_t objectId, uint32_t folderId, uint32_t objectType, uint32_t parentId,
                uint32_t versionNumber, int shortcut, uint32_t flags, const QvUString* name);
    // A copy starts without an owning cache; an assigned key keeps its own.
    TRepCacheId(const TRepCacheId& other);
    TRepCacheId& operator=(const TRepCacheId& other);
    ~TRepCacheId() = default;

    uint32_t getObjectType() const { return m_objectType; }
    uint32_t getObjectId() const { return m_objectId; }
    uint32_t getFolderId() const { return m_folderId; }
    uint32_t getParentId() const { return m_parentId; }
    uint32_t getVersionNumber() const { return m_versionNumber; }
    int IsShortCut() const { return m_shortcut; }
    uint32_t getFlags() const { return m_flags; }
    const QvUString& getName() const { return m_name; }
    uint32_t getCheckedOutUserId() const { return m_checkedOutUserId; }
    TRepAgentCache* getRepCache() const { return m_repCache; }

    void setObjectType(uint32_t v) { m_objectType = v; }
    void setObjectId(uint32_t v) { m_objectId = v; }
    void setFolderId(uint32_t v) { m_folderId = v; }
    void setParentId(uint32_t v) { m_parentId = v; }
    void setVersionNumber(uint32_t v) { m_versionNumber = v; }
    void setIsShortCut(int v) { m_shortcut = v; }
    void setFlags(uint32_t v) { m_flags = v; }
    void setName(const QvUString& name) { m_name = name; }
    void setCheckedOutUserId(uint32_t v) { m_checkedOutUserId = v; }
    // Binds the key to the cache that holds its object (not owned).
    void setRepCache(TRepAgentCache* cache) { m_repCache = cache; }

    // Equal when folder, type, parent, version, shortcut flag and flags agree, the names agree or
    // one is empty, and the object ids agree or one is 0 while the names agree. 1 or 0.
    int operator==(const TRepCacheId& other) const;

    // Writes the numbers of the key as 8-bit text into buf (at least kDumpSize bytes); returns buf.
    static constexpr size_t kDumpSize = 122;
    char* dump(char* buf) const;

  private:
    uint32_t m_objectType = 0;
    uint32_t m_objectId = 0;
    uint32_t m_folderId = 0;
    uint32_t m_parentId = 0;
    uint32_t m_versionNumber = 0;
    int m_shortcut = 0;
    uint32_t m_flags = 0;
    QvUString m_name;
    uint32_t m_checkedOutUserId = 0;
    TRepAgentCache* m_repCache = nullptr;
};

// Hash of a key for the agent cache's map; a named key leaves the object id out.
uint32_t hashRepCacheId(const TRepCacheId& key);

// The bounded object cache of the repository server's agent. Only what objects handed out by it
// need so far: storing an object under its own key with a use count, and giving a use back.
class TRepAgentCache {
  public:
    TRepAgentCache() : TRepAgentCache(32, 0) {}
    TRepAgentCache(uint32_t capacity, int writesAllowed);
    virtual ~TRepAgentCache();
    TRepAgentCache(const TRepAgentCache&) = delete;
    TRepAgentCache& operator=(const TRepAgentCache&) = delete;

    int areWritesAllowed() const { return m_writesAllowed; }

    // Stores obj (which must carry a key of this cache) with useCount holds; 0 when stored, -1
    // when it has no key, is already cached or the cache is full. The cache then owns obj.
    int addObject(TObject* obj, uint32_t useCount);
    // Gives back one use of a cached object; 0 when its entry was found, -1 otherwise.
    int releaseObject(TObject* obj);
    // Current use count of the entry holding obj, or -1 when obj is not stored.
    long useCount(const TObject* obj) const;

  private:
    struct KeyHash {
        size_t operator()(const TRepCacheId* key) const { return hashRepCacheId(*key); }
    };
    struct KeyEqual {
        bool operator()(const TRepCacheId* a, const TRepCacheId* b) const { return (*a == *b) != 0; }
    };
    struct Holder {
        TObject* object = nullptr;
        uint32_t useCount = 0;
    };

    uint32_t m_capacity;
    int m_writesAllowed;
    mutable std::mutex m_mutex;
    // Keyed by the stored object's own key, which lives as long as the object.
    std::unordered_map<const TRepCacheId*, Holder, KeyHash, KeyEqual> m_entries;
};
