#pragma once
// The session's copy of one transformation instance of its mapping, and the partitions it runs
// in. Only what the session extensions and the connection references reach so far: the ids, the
// names and the kind of the transformation. The session subsystem fills in the rest.

#include <cstdint>

#include "reposit/object/reposobj.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/collections/rwtordvec.h"

class TRepObjectAttr;

// One partition of a session transformation instance.
class TWidgetPartition : public TRepositObject {
  public:
    TWidgetPartition() = default;
    TWidgetPartition(uint32_t partitionId, const QvUString& name)
        : m_partitionId(partitionId), m_name(name) {}
    // A partition owns its attribute tree.
    TWidgetPartition(const TWidgetPartition&) = delete;
    TWidgetPartition& operator=(const TWidgetPartition&) = delete;
    ~TWidgetPartition() override;

    uint32_t getPartitionId() const { return m_partitionId; }
    // The partition's name.
    QvUString getObjectName() const { return m_name; }
    QvUString getDispName() const override { return m_name; }
    // The partition's own attribute tree, or null.
    TRepObjectAttr* getAttributeRoot() const { return m_attributes; }
    // Takes root, freeing the tree held before.
    void setAttributeRoot(TRepObjectAttr* root);

  private:
    uint32_t m_partitionId = 0;
    QvUString m_name;
    TRepObjectAttr* m_attributes = nullptr;  // owned
};

// A key a partitioned session transformation instance hashes its rows by.
class THashKey : public TRepositObject {
  public:
    THashKey() = default;
    explicit THashKey(const QvUString& name) : m_name(name) {}
    THashKey(const THashKey&) = default;
    THashKey& operator=(const THashKey&) = default;
    ~THashKey() override = default;

    QvUString getDispName() const override { return m_name; }
    const QvUString& getName() const { return m_name; }

    QvUString m_name;
};

// A range of key values one partition reads.
class TPartitionKeyRange : public TRepositObject {
  public:
    TPartitionKeyRange() = default;
    explicit TPartitionKeyRange(const QvUString& name) : m_name(name) {}
    TPartitionKeyRange(const TPartitionKeyRange&) = default;
    TPartitionKeyRange& operator=(const TPartitionKeyRange&) = default;
    ~TPartitionKeyRange() override = default;

    QvUString getDispName() const override { return m_name; }
    const QvUString& getName() const { return m_name; }

    QvUString m_name;
};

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
    void addPartition(TWidgetPartition* partition) { m_partitions.append(partition); }
    const RWTPtrOrderedVector<TWidgetPartition>& getPartitions() const { return m_partitions; }
    // The name of the partition with the id; empty when there is none.
    QvUString getPartitionName(uint32_t partitionId) const;

    // ---- attributes: the instance's own tree (partition 0) and its partitions' trees ----
    // The tree of a partition that must exist (reported when it does not).
    TRepObjectAttr* getAttributeRoot(uint32_t partitionId) override;
    uint32_t getNumberOfPartitions() override { return static_cast<uint32_t>(m_partitions.entries()); }
    uint32_t getPartitionId(uint32_t index) override;
    // Takes root, freeing the tree held before.
    void setAttributeRoot(TRepObjectAttr* root);
    // Checking, changing and building the session's attributes come with the session's rules:
    // until then each call is reported and fails.
    int validateAtts(TRepObjectAttr* attr, zostream* log, QvUString* error, const QvUChar* text1, uint32_t level,
                     const QvUChar* text2) override;
    int changeAttribute(const QvUChar* name, TRepObjectAttr* attr, uint32_t number, TRepObjectAttr* other) override;
    void setAttributes() override;
    QvUString getObjectName() override { return m_instanceName; }
    TRepositObject* getRepositObject() override { return this; }

  private:
    TRepObjectAttr* m_attributes = nullptr;  // owned
    uint32_t m_instanceId = 0;
    QvUString m_instanceName;
    uint32_t m_widgetType = 0;
    RWTPtrOrderedVector<TWidgetPartition> m_partitions;
};
