#pragma once
// What the host's fetch of a mapping answers: the mapping with its rows, and a record per
// instance with the attribute and initialisation-property values the fetch binds to it.

#include <cstdint>
#include <memory>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/serial/tobject.h"

class QvArchive;
class TLoaderMapping;
class TWidgetDependency;
class TWidgetInstance;
class TAttrValue;
class TRepInitProp;
class TRepCacheId;
class TRepAgentCache;
template <class T>
struct QvField;

// One instance's values, found by (transformation id, instance id, widget type).
class TWidgetInstInfo : public TObject {
    QV_DECLARE_SERIAL(TWidgetInstInfo)

  public:
    TWidgetInstInfo() = default;
    TWidgetInstInfo(uint32_t widgetId, uint32_t instanceId, uint32_t widgetType)
        : m_widgetId(widgetId), m_instanceId(instanceId), m_widgetType(widgetType) {}
    // The record owns its lists: it is not copied.
    TWidgetInstInfo(const TWidgetInstInfo&) = delete;
    TWidgetInstInfo& operator=(const TWidgetInstInfo&) = delete;
    // Deletes the lists and what they hold.
    ~TWidgetInstInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // Transformation and instance ids equal; the widget types too unless either is 0.
    int operator==(const TWidgetInstInfo& other) const;
    // Forgets every field without deleting anything: whoever took the lists keeps them.
    void clear();

    uint32_t m_widgetId = 0;
    uint32_t m_instanceId = 0;
    uint32_t m_widgetType = 0;
    RWTPtrOrderedVector<TAttrValue>* m_attrValues = nullptr;  // owned, with what it holds
    RWTPtrOrderedVector<TRepInitProp>* m_initProps = nullptr;  // owned, with what it holds

  private:
    static const QvField<TWidgetInstInfo> s_fields[];
};

class TMapFetchInfo : public TObject {
    QV_DECLARE_SERIAL(TMapFetchInfo)

  public:
    TMapFetchInfo() = default;
    TMapFetchInfo(const TMapFetchInfo&) = delete;
    TMapFetchInfo& operator=(const TMapFetchInfo&) = delete;
    // Deletes the mapping, the lists and what they hold, the carried object and the key.
    ~TMapFetchInfo() override;

    void serialize(QvArchive& ar) const override;
    void deserialize(QvArchive& ar, TObject* parent) override;
    // The agent cache's key (kept by this record), or null.
    TRepCacheId* getCacheId() const override { return m_cacheId; }
    // Nothing when a key is held; else a copy of id, or a key made from the mapping when id is
    // null, bound to cache.
    void setRepCacheId(TRepAgentCache* cache, const TRepCacheId* id) override;
    void setObjectRACached(int cached) override { m_cached = cached; }
    int isObjectRACached() const override { return m_cached; }
    // Forgets every field without deleting anything: the fetch has taken the lists over.
    void clear();

    TLoaderMapping* m_mapping = nullptr;                          // owned
    RWTPtrOrderedVector<TWidgetDependency>* m_links = nullptr;    // owned, with what it holds
    RWTValOrderedVector<uint32_t>* m_dbdIds = nullptr;            // owned
    RWTPtrOrderedVector<TWidgetInstance>* m_instances = nullptr;  // owned, with what it holds
    RWTPtrOrderedVector<TWidgetInstInfo>* m_instanceInfo = nullptr;  // owned, with what it holds
    TObject* m_carried = nullptr;                                 // owned; the library reads nothing of it
    TRepCacheId* m_cacheId = nullptr;                             // owned; not archived
    int32_t m_cached = 0;                                         // not archived

  private:
    static const QvField<TMapFetchInfo> s_fields[];
};
