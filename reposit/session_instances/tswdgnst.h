#pragma once
// The session's copy of one transformation instance of its mapping, and the partitions it runs
// in. Only what the session extensions and the connection references reach so far: the ids, the
// names and the kind of the transformation. The session subsystem fills in the rest.

#include <cstdint>
#include <utility>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/sessions/hashkey.h"
#include "reposit/sessions/twdgpart.h"

class TRepObjectAttr;
class TSessionTask;

class TSessWidgetInstance : public TRepositObject, public IRepositAttrObject {
  public:
    TSessWidgetInstance() = default;
    TSessWidgetInstance(uint32_t instanceId, const QvUString& name, uint32_t widgetType)
        : m_instanceId(instanceId), m_instanceName(name), m_widgetType(widgetType) {}
    // The partitions belong to exactly one instance.
    TSessWidgetInstance(const TSessWidgetInstance&) = delete;
    TSessWidgetInstance& operator=(const TSessWidgetInstance&) = delete;
    ~TSessWidgetInstance() override;

    // Same instance id / smaller instance id; never against another kind.
    int operator==(const TRepositObject& other) const override;
    int operator<(const TRepositObject& other) const override;

    uint32_t getObjectId() const override { return m_instanceId; }
    uint32_t getInstanceId() const { return m_instanceId; }
    const QvUString& getInstanceName() const { return m_instanceName; }
    QvUString getDispName() const override { return m_instanceName; }
    // The object type of the instance's transformation.
    uint32_t getWidgetType() const { return m_widgetType; }

    // Appends a partition, which the instance takes over.
    void addPartition(TWidgetPartition* partition) {
        if (partition != nullptr) partition->setOwner(this);
        m_partitions.append(partition);
    }
    const RWTPtrOrderedVector<TWidgetPartition>& getPartitions() const { return m_partitions; }
    // The name of the partition with the id; empty when there is none.
    QvUString getPartitionName(uint32_t partitionId) const;
    // The same through the attribute interface, so an attribute's partition is named there too.
    QvUString getPartitionName(uint32_t partitionId) override {
        return static_cast<const TSessWidgetInstance*>(this)->getPartitionName(partitionId);
    }

    // ---- attributes: the instance's own tree (partition 0) and its partitions' trees ----
    // The tree of a partition that must exist (reported when it does not).
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override { return static_cast<uint32_t>(m_partitions.entries()); }
    uint32_t getPartitionId(uint32_t index) override;
    // Takes root, freeing the tree held before.
    void setAttributeRoot(TRepObjectAttr* root);
    // Checking, changing and building the session's attributes come with the session's rules:
    // until then each call is reported and fails.
    int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* text1,
                     uint32_t level, const QvUChar* text2) override;
    int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number,
                        TRepObjectAttr* other) override;
    void setAttributes() override;
    QvUString getObjectName() override { return m_instanceName; }
    TRepositObject* getRepositObject() override { return this; }

    // ---- partitioning ----
    void getPartitionIds(RWTValOrderedVector<uint32_t>& out) const;
    // The partition with the id, or null.
    TWidgetPartition* getPartition(uint32_t partitionId) const;
    int isRepartitionPoint() const { return m_repartitionPoint; }
    void setRepartitionPoint(int on) { m_repartitionPoint = on; }
    // The partition type of an input group; 0 when none is set.
    uint32_t getPartitionType(uint32_t groupId) const;
    void setPartitionType(uint32_t groupId, uint32_t type);
    // The hash keys, owned by the instance.
    RWTPtrOrderedVector<THashKey>& getHashKeyList() { return m_hashKeys; }
    // Borrowed; may be null.
    TSessionTask* getSessionTask() const { return m_sessionTask; }
    void setSessionTask(TSessionTask* task) { m_sessionTask = task; }
    uint32_t getSessionInstanceId() const { return m_sessionInstanceId; }
    void setSessionInstanceId(uint32_t id) { m_sessionInstanceId = id; }
    // The id of the session extension made for the instance; 0 when it has none.
    uint32_t getExtensionId() const { return m_extensionId; }
    void setExtensionId(uint32_t id) { m_extensionId = id; }
    const QvUString& getMappletInstName() const { return m_mappletInstanceName; }
    void setMappletInstName(const QvUString& name) { m_mappletInstanceName = name; }

  private:
    TRepObjectAttr* m_attributes = nullptr;  // owned
    uint32_t m_instanceId = 0;
    QvUString m_instanceName;
    uint32_t m_widgetType = 0;
    RWTPtrOrderedVector<TWidgetPartition> m_partitions;
    int m_repartitionPoint = 0;
    // (group id, partition type) pairs, in the order set.
    RWTValOrderedVector<std::pair<uint32_t, uint32_t>> m_partitionTypes{4};
    RWTPtrOrderedVector<THashKey> m_hashKeys{4};
    TSessionTask* m_sessionTask = nullptr;  // not owned
    uint32_t m_sessionInstanceId = 0;
    uint32_t m_extensionId = 0;
    QvUString m_mappletInstanceName;
};
