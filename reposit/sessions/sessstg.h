#pragma once
// A stage of a session's data flow: a partition point with everything it feeds up to the next
// partition points and everything upstream that reaches it without crossing one. All instances
// of a stage share their partition count and ids. Stages live in memory only; the session owns
// them.

#include <cstdint>

#include "reposit/platform/collections/rwtordvec.h"
#include "reposit/platform/i18n/qvustring.h"

class TSessStage;
class TSessWidgetInstance;
class TWidgetInstance;

// One border between two stages, kept by each of them.
struct TSessStageConnector {
    TSessStage* m_pStage = nullptr;              // the neighbour; not owned
    TSessWidgetInstance* m_pInstance = nullptr;  // the partition point or joiner at the border
    int m_bOtherUpstream = 0;                    // the neighbour feeds this stage
    int m_bThroughJoiner = 0;                    // a joiner's master input rather than a partition point
    bool operator==(const TSessStageConnector& o) const {
        return m_pStage == o.m_pStage && m_pInstance == o.m_pInstance &&
               m_bOtherUpstream == o.m_bOtherUpstream && m_bThroughJoiner == o.m_bThroughJoiner;
    }
};

class TSessStage {
  public:
    TSessStage(uint32_t stageId, int reserved, int regionSynchronized)
        : m_stageId(stageId), m_reserved(reserved), m_bRegionSynchronized(regionSynchronized) {}
    // The lists hold borrowed pointers: member-wise copies are right.
    TSessStage(const TSessStage&) = default;
    TSessStage& operator=(const TSessStage&) = default;
    ~TSessStage() = default;

    // Collects the members from start, marks them with this stage and links this stage with the
    // stages that already exist around it.
    void generateStage(TSessWidgetInstance* start);
    // Unmarks the members and unlinks the neighbours; the caller then deletes the stage.
    void ungenerateStage();
    // Every member takes the first partition point's count and partition ids.
    void synchronizeWithinStage();
    // A region not settled yet takes its largest allowed count.
    void synchronizePartitionRegion();
    void retrieveAllNonGluedMasterJoiners(RWTValOrderedVector<TSessWidgetInstance*>& out);
    // 1 with the reason in message when the region must keep one partition, else 0.
    int amIForcedToBe1Partition(QvUString& message);
    // Brings every glued stage to count partitions, deleting the indexes given (sorted; the
    // highest ones when empty).
    void changeNumPartitions(uint32_t count, const RWTValOrderedVector<uint32_t>& indexes,
                             int markSynchronized);
    void deletePartitions(uint32_t count, const RWTValOrderedVector<uint32_t>& indexes);
    void addPartitions(uint32_t count);
    // The region reached through connectors glued for count, treating instance as a partition
    // point (flag 1) or not (flag 0); no instance and flag 1 for the present state.
    void retrieveAllGluedStages(RWTValOrderedVector<TSessStage*>& out, uint32_t count,
                                TSessWidgetInstance* instance, int flag);
    void retrieveAllGluedRepartitionPoints(RWTValOrderedVector<TSessWidgetInstance*>& out, uint32_t count);
    TSessWidgetInstance* getAnyRepartitionPoint() const;
    void getAllInstancesInStage(RWTValOrderedVector<TSessWidgetInstance*>& out) const { out = m_instances; }
    // The largest count the region allows: 1 when a stage of it must keep one partition.
    uint32_t getMaxPartitions(TSessWidgetInstance* instance, int flag);
    uint32_t getPartitionCount() const { return m_partitionCount; }
    uint32_t getStageId() const { return m_stageId; }
    int isRegionSynchronized() const { return m_bRegionSynchronized; }
    const RWTValOrderedVector<TSessStageConnector>& getConnectors() const { return m_connectors; }
    const RWTValOrderedVector<TSessWidgetInstance*>& getPartitionPoints() const { return m_partitionPoints; }
    bool operator==(const TSessStage& o) const { return this == &o; }

  private:
    void removeStageLink(TSessStage* stage);
    void registerContiguousStages(TSessStage* stage, TSessWidgetInstance* instance, int otherUpstream,
                                  int throughJoiner);
    int gluedToStage(const TSessStageConnector& connector, uint32_t count, TSessWidgetInstance* instance,
                     int flag) const;
    // The region walk: the stages reached, this one first, in breadth-first order; every visit
    // mark is cleared again before it returns.
    void walkRegion(RWTValOrderedVector<TSessStage*>& out, uint32_t count, TSessWidgetInstance* instance,
                    int flag);
    // The reason a stage must keep one partition (message number and instance), or 0.
    int forcedByPartitionPoints(const TWidgetInstance*& who) const;

    int m_bVisited = 0;
    RWTValOrderedVector<TSessStageConnector> m_connectors{64};
    uint32_t m_partitionCount = 0;
    uint32_t m_stageId = 0;
    int m_reserved = 0;
    int m_bRegionSynchronized = 0;
    RWTValOrderedVector<TSessWidgetInstance*> m_instances{64};
    RWTValOrderedVector<TSessWidgetInstance*> m_partitionPoints{64};
    TWidgetInstance* m_pNonPartitionableCustom = nullptr;  // not owned
    TWidgetInstance* m_pSelfJoiner = nullptr;              // not owned
};
