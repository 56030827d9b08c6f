/*
 * Groups the session's widget instances into stages, links neighbouring stages, and keeps
 * partition counts equal across stages that must change together. generateStage collects the
 * members through getAllInstancesInStage, stamps them with the stage, then registers connectors
 * with neighbours already built, one on each side. The later operations start from walkRegion,
 * which follows connectors as long as gluedToStage says the neighbour must share the count. The
 * glue answer depends on current counts and on the synchronized flag, so a region is collected in
 * full before its stages are altered. Visit marks live in the stages and instances themselves, so
 * two walks must not overlap.
 */
#include "reposit/sessions/sessstg.h"

#include <deque>
#include <unordered_set>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

constexpr uint32_t kSessstgJoinerType = 12;
constexpr uint32_t kSessstgCustomType = 97;
constexpr uint32_t kSessstgTargetType = 2;
constexpr uint32_t kSessstgERPQualifierType = 45;
constexpr uint32_t kSessstgMQQualifierType = 56;

// Each of these texts is formatted by sessstgMessage with one argument, the name of the instance
// that forces the single partition.
enum : int {
    SESSSTG_MSG_FORCED_ERP_EXEC_SQL = 51407,
    SESSSTG_MSG_FORCED_XML_TARGET = 51408,
    SESSSTG_MSG_FORCED_JOINER_1_TO_N = 51409,
    SESSSTG_MSG_FORCED_SELF_JOIN = 51410,
    SESSSTG_MSG_FORCED_CUSTOM = 51411,
    SESSSTG_MSG_FORCED_MQ = 51422,
};

// Inputs and outputs link the mapping's instances, while stages hold the session's; this steps
// from the first to the second. The result is null for a null instance, for one with no session
// object, and for an object of another class.
TSessWidgetInstance* sessstgBound(TWidgetInstance* instance) {
    IRepositAttrObject* object = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return object != nullptr ? dynamic_cast<TSessWidgetInstance*>(object->getRepositObject()) : nullptr;
}

// A joiner's master input: its first input, or the second when the first feeds its detail side.
TWidgetInstance* sessstgMasterInput(TWidgetInstance* joiner) {
    const RWTValOrderedVector<TWidgetInstance*>* inputs =
        joiner != nullptr ? joiner->getInputWidgetList() : nullptr;
    if (inputs == nullptr || inputs->isEmpty()) return nullptr;
    TWidgetInstance* first = (*inputs)[0];
    // isEndOfPipeline on an input and the joiner is the test for the master side throughout. A
    // lone input is returned without the test, as there is nothing to choose from.
    if (inputs->entries() == 1 || TWidgetInstance::isEndOfPipeline(first, joiner) != 0) return first;
    QVASSERT(inputs->entries() == 2);
    return (*inputs)[1];
}

QvUString sessstgMessage(int number, const TWidgetInstance* who) {
    QvUString text;
    text.sprint(qvGetMsg(number).c_str(), who != nullptr ? who->getInstanceName().c_str() : u"");
    return text;
}

}  // namespace

// ---- the membership walk ----

struct TSessWidgetInstance::StageWalk {
    // The first five members refer to the caller's lists, which the walk appends to and does not
    // clear, so they should come in empty.
    RWTValOrderedVector<TSessWidgetInstance*>& all;
    RWTValOrderedVector<TSessWidgetInstance*>& points;
    RWTValOrderedVector<TSessWidgetInstance*>& downstreamPoints;
    // Joiners whose master side this stage feeds; they are not reached through that link. The next
    // list holds the joiners that are members of the stage.
    RWTValOrderedVector<TSessWidgetInstance*>& masterJoiners;
    RWTValOrderedVector<TSessWidgetInstance*>& joiners;
    // An instance below can be reached from several members; these sets let it into its list once
    // while the list keeps the order of discovery.
    std::unordered_set<const TSessWidgetInstance*> downstreamSeen;
    std::unordered_set<const TSessWidgetInstance*> masterSeen;
};

void TSessWidgetInstance::getAllInstancesInStage(RWTValOrderedVector<TSessWidgetInstance*>& all,
                                                 RWTValOrderedVector<TSessWidgetInstance*>& points,
                                                 RWTValOrderedVector<TSessWidgetInstance*>& downstreamPoints,
                                                 RWTValOrderedVector<TSessWidgetInstance*>& masterJoiners,
                                                 RWTValOrderedVector<TSessWidgetInstance*>& joiners) {
    StageWalk walk{all, points, downstreamPoints, masterJoiners, joiners, {}, {}};
    getAllInstancesInStageRecursive(walk);
    // The marks must be back at 0 before the next walk, which would otherwise take these instances
    // as already visited and leave them out.
    for (TSessWidgetInstance* instance : all) instance->m_bStageWalkMark = 0;
}

// Follows outputs first, then inputs, so one stage can hold several partition points. Take points
// S1 and S2 that both feed U, which feeds point T. From S1 the walk goes down to U, records T as a
// downstream point, climbs to S2 and returns. The members are S1, U, S2, but the points are S2,
// S1, because a point is listed after its outputs are done. The first point is therefore not
// necessarily the start.
void TSessWidgetInstance::getAllInstancesInStageRecursive(StageWalk& walk) {
    if (isPartOfPullPipeline() != 0 || m_bStageWalkMark != 0) return;
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return;
    // Set before the recursion: each neighbour leads straight back here through its own inputs or
    // outputs, and the mark is what ends that.
    m_bStageWalkMark = 1;
    walk.all.append(this);
    if (m_widgetType == kSessstgJoinerType) walk.joiners.append(this);
    if (const RWTValOrderedVector<TWidgetInstance*>* outputs = m_pWidgetInstance->getOutputWidgetList())
        for (TWidgetInstance* output : *outputs) {
            TSessWidgetInstance* below = sessstgBound(output);
            if (!QVASSERT(below != nullptr)) continue;
            // Tested before the partition point case, so that a joiner fed on its master side is
            // recorded as a joiner border even when it is a partition point itself.
            if (TWidgetInstance::isEndOfPipeline(m_pWidgetInstance, output) != 0 &&
                output->getWidgetType() == kSessstgJoinerType) {
                if (walk.masterSeen.insert(below).second) walk.masterJoiners.append(below);
            } else if (below->m_repartitionPoint != 0) {
                if (walk.downstreamSeen.insert(below).second) walk.downstreamPoints.append(below);
            } else {
                below->getAllInstancesInStageRecursive(walk);
            }
        }
    // A partition point belongs to the stage it feeds. Its inputs lie in the stages above, so the
    // climb ends here.
    if (m_repartitionPoint != 0) {
        walk.points.append(this);
        return;
    }
    // The stage also ends at these instances when they are not partition points; their inputs do
    // not become members.
    if (m_pWidgetInstance->isDSQWidget() != 0 || m_pWidgetInstance->isGeneratedDSQ() != 0) return;
    if (const RWTValOrderedVector<TWidgetInstance*>* inputs = m_pWidgetInstance->getInputWidgetList())
        for (TWidgetInstance* input : *inputs) {
            // The master input belongs to the joiner's other side and is not climbed.
            // generateStage links it later through the joiners list.
            if (TWidgetInstance::isEndOfPipeline(input, m_pWidgetInstance) != 0) {
                QVASSERT(m_widgetType == kSessstgJoinerType);
                continue;
            }
            TSessWidgetInstance* above = sessstgBound(input);
            if (QVASSERT(above != nullptr)) above->getAllInstancesInStageRecursive(walk);
        }
}

// ---- building and unlinking ----

void TSessStage::registerContiguousStages(TSessStage* stage, TSessWidgetInstance* instance, int otherUpstream,
                                          int throughJoiner) {
    // Records one side of a border only. The caller must register the mirrored entry on the other
    // stage, or a region walk could cross the border in one direction and not in the other.
    TSessStageConnector connector;
    connector.m_pStage = stage;
    connector.m_pInstance = instance;
    connector.m_bOtherUpstream = otherUpstream;
    connector.m_bThroughJoiner = throughJoiner;
    m_connectors.append(connector);
}

void TSessStage::generateStage(TSessWidgetInstance* start) {
    if (!QVASSERT(start != nullptr)) return;
    RWTValOrderedVector<TSessWidgetInstance*> downstreamPoints(64), masterJoiners(64), joiners(64);
    start->getAllInstancesInStage(m_instances, m_partitionPoints, downstreamPoints, masterJoiners, joiners);
    m_partitionCount = start->getNumPartitions();
    for (TSessWidgetInstance* member : m_instances) {
        // Must be done for all members before the linking below, which recognises a self join by
        // finding this very stage on the far side of a joiner.
        member->setStage(this, m_stageId);
        auto* custom = dynamic_cast<TMGExternalProcInstance*>(member->getWidgetInstance());
        if (custom != nullptr && custom->getWidgetType() == kSessstgCustomType &&
            custom->isPartitionable() == 0)
            m_pNonPartitionableCustom = custom;
    }
    // Only stages that exist already are linked: built one after another, every border is
    // registered once on each side.
    for (TSessWidgetInstance* point : m_partitionPoints) {
        TWidgetInstance* mapped = point->getWidgetInstance();
        const RWTValOrderedVector<TWidgetInstance*>* inputs =
            mapped != nullptr ? mapped->getInputWidgetList() : nullptr;
        if (inputs == nullptr) continue;
        for (TWidgetInstance* input : *inputs) {
            // The master side of a joiner that is a partition point is linked by the last loop;
            // taking it here too would register that border a second time, as a plain one.
            if (point->getWidgetType() == kSessstgJoinerType &&
                TWidgetInstance::isEndOfPipeline(input, mapped) != 0)
                continue;
            TSessWidgetInstance* above = sessstgBound(input);
            TSessStage* upstream = above != nullptr ? above->getStage() : nullptr;
            if (upstream == nullptr) continue;
            // The two entries differ in the upstream flag. If stage 1 feeds this stage 2 at point
            // P, stage 2 keeps (stage 1, P, 1, 0) and stage 1 keeps (stage 2, P, 0, 0).
            registerContiguousStages(upstream, point, 1, 0);
            upstream->registerContiguousStages(this, point, 0, 0);
        }
    }
    for (TSessWidgetInstance* point : downstreamPoints) {
        TSessStage* downstream = point->getStage();
        if (downstream == nullptr) continue;
        registerContiguousStages(downstream, point, 0, 0);
        downstream->registerContiguousStages(this, point, 1, 0);
    }
    for (TSessWidgetInstance* joiner : masterJoiners) {
        TSessStage* other = joiner->getStage();
        if (other == nullptr) continue;
        // Master and detail side meet in one stage. No connector is made; the joiner is remembered
        // instead and later forces the stage to one partition.
        if (other == this) {
            m_pSelfJoiner = joiner->getWidgetInstance();
            continue;
        }
        registerContiguousStages(other, joiner, 0, 1);
        other->registerContiguousStages(this, joiner, 1, 1);
    }
    for (TSessWidgetInstance* joiner : joiners) {
        // The opposite view of the loop above: here the joiner is a member, and the stage of its
        // master input is the upstream neighbour. Between them the two loops link the border
        // whichever of the two stages is built first.
        TSessWidgetInstance* master = sessstgBound(sessstgMasterInput(joiner->getWidgetInstance()));
        TSessStage* other = master != nullptr ? master->getStage() : nullptr;
        if (other == nullptr) continue;
        if (other == this) {
            m_pSelfJoiner = joiner->getWidgetInstance();
            continue;
        }
        registerContiguousStages(other, joiner, 1, 1);
        other->registerContiguousStages(this, joiner, 0, 1);
    }
}

void TSessStage::removeStageLink(TSessStage* stage) {
    // Runs from the end so that a removal does not shift entries still to be checked. Two stages
    // may share several borders, and all of them go.
    for (size_t i = m_connectors.entries(); i-- > 0;)
        if (m_connectors[i].m_pStage == stage) m_connectors.removeAt(i);
}

void TSessStage::ungenerateStage() {
    // Without this, stages generated later would still find this one through getStage and link to
    // it.
    for (TSessWidgetInstance* member : m_instances) member->unsetStage();
    for (const TSessStageConnector& connector : m_connectors)
        if (connector.m_pStage != nullptr && connector.m_pStage != this)
            connector.m_pStage->removeStageLink(this);
    m_connectors.clear();
    m_instances.clear();
    m_partitionPoints.clear();
    m_pSelfJoiner = nullptr;
    m_pNonPartitionableCustom = nullptr;
}

// ---- glue and regions ----

int TSessStage::gluedToStage(const TSessStageConnector& connector, uint32_t count,
                             TSessWidgetInstance* instance, int flag) const {
    // A plain partition point border glues in every case; the rest of the method decides about
    // joiner borders.
    if (connector.m_bThroughJoiner == 0) {
        QVASSERT(m_reserved == 0);
        return 1;
    }
    TSessWidgetInstance* joiner = connector.m_pInstance;
    if (!QVASSERT(joiner != nullptr)) return 0;
    // For the instance asked about, the flag replaces its present state, which lets a caller test
    // a change before making it. A joiner that counts as a partition point glues its two sides.
    const bool counts = instance == joiner ? flag != 0 : joiner->isRepartitionPoint() != 0;
    if (counts) return 1;
    auto* mapped = dynamic_cast<TJoinerInstance*>(joiner->getWidgetInstance());
    if (mapped != nullptr) {
        if (mapped->forcesMasterDetailToBe1ToN() != 0) return 0;
        if (mapped->forcesMasterDetailToBeNToN() != 0) return 1;
    }
    const TSessStage* other = connector.m_pStage;
    const TSessStage* master = connector.m_bOtherUpstream != 0 ? other : this;
    // Before synchronization a master with one partition leaves the detail side free. Master 1 and
    // detail 4 stay separate; master 2 and detail 4 are glued, and synchronizing brings both to 4
    // if nothing forces 1.
    if (m_bRegionSynchronized == 0) return master->m_partitionCount > 1 ? 1 : 0;
    // Once synchronized, the answer depends on the side asking. The detail side takes the master
    // along when both have the same count above 1: with 4 and 4, a change of the detail to 1
    // reaches the master too.
    if (connector.m_bOtherUpstream != 0)
        return m_partitionCount > 1 && other->m_partitionCount == m_partitionCount ? 1 : 0;
    // Asked from the master side, a master of 4 going to 1 leaves the detail at 4, while 4 to 2 or
    // 1 to 3 takes the detail along.
    return m_partitionCount == 1 || count != 1 ? 1 : 0;
}

void TSessStage::walkRegion(RWTValOrderedVector<TSessStage*>& out, uint32_t count,
                            TSessWidgetInstance* instance, int flag) {
    std::deque<TSessStage*> queue{this};
    while (!queue.empty()) {
        TSessStage* stage = queue.front();
        queue.pop_front();
        // Stages are marked when taken out, not when queued, so one reached by two connectors can
        // be in the queue twice; the second copy is dropped here.
        if (stage->m_bVisited != 0) continue;
        stage->m_bVisited = 1;
        out.append(stage);
        for (const TSessStageConnector& connector : stage->m_connectors)
            if (connector.m_pStage != nullptr && connector.m_pStage->m_bVisited == 0 &&
                stage->gluedToStage(connector, count, instance, flag) != 0)
                queue.push_back(connector.m_pStage);
    }
    for (TSessStage* stage : out) stage->m_bVisited = 0;
}

void TSessStage::retrieveAllGluedStages(RWTValOrderedVector<TSessStage*>& out, uint32_t count,
                                        TSessWidgetInstance* instance, int flag) {
    walkRegion(out, count, instance, flag);
}

void TSessStage::retrieveAllGluedRepartitionPoints(RWTValOrderedVector<TSessWidgetInstance*>& out,
                                                   uint32_t count) {
    RWTValOrderedVector<TSessStage*> region(16);
    walkRegion(region, count, nullptr, 1);
    for (TSessStage* stage : region)
        for (const TSessStageConnector& connector : stage->m_connectors) {
            // Both stages of a plain border hold a connector with the same point, so it is taken
            // from the downstream side, to which it belongs. A joiner is listed if it is a
            // partition point at present.
            if (connector.m_bThroughJoiner != 0) {
                if (connector.m_pInstance != nullptr && connector.m_pInstance->isRepartitionPoint() != 0)
                    out.append(connector.m_pInstance);
            } else if (connector.m_bOtherUpstream != 0) {
                out.append(connector.m_pInstance);
            }
        }
}

void TSessStage::retrieveAllNonGluedMasterJoiners(RWTValOrderedVector<TSessWidgetInstance*>& out) {
    RWTValOrderedVector<TSessStage*> region(16);
    walkRegion(region, 0, nullptr, 1);
    for (TSessStage* stage : region)
        for (const TSessStageConnector& connector : stage->m_connectors) {
            // Keeps the connectors in which this region's stage is the master side. A joiner has
            // one master input, so it should turn up once, which the assertion below checks.
            if (connector.m_bThroughJoiner == 0 || connector.m_bOtherUpstream != 0) continue;
            if (stage->gluedToStage(connector, 0, nullptr, 1) != 0) continue;
            if (QVASSERT(!out.contains(connector.m_pInstance))) out.append(connector.m_pInstance);
        }
}

TSessWidgetInstance* TSessStage::getAnyRepartitionPoint() const {
    return m_partitionPoints.isEmpty() ? nullptr : m_partitionPoints[0];
}

// ---- single partition ----

int TSessStage::forcedByPartitionPoints(const TWidgetInstance*& who) const {
    // The first reason found wins: a self join, then the partition points in list order, then the
    // custom instance. The caller gets the instance for the message in who, and null there when
    // the result is 0.
    who = nullptr;
    if (m_pSelfJoiner != nullptr) {
        who = m_pSelfJoiner;
        return SESSSTG_MSG_FORCED_SELF_JOIN;
    }
    for (TSessWidgetInstance* point : m_partitionPoints) {
        TWidgetInstance* mapped = point->getWidgetInstance();
        if (mapped == nullptr) continue;
        who = mapped;
        if (mapped->getWidgetType() == kSessstgERPQualifierType) {
            auto* erp = dynamic_cast<TERPDSQInstance*>(mapped);
            if (erp != nullptr && erp->getExecSQL(0) != 0) return SESSSTG_MSG_FORCED_ERP_EXEC_SQL;
        } else if (mapped->getWidgetType() == kSessstgTargetType) {
            auto* target = dynamic_cast<TTargetInstance*>(mapped);
            if (target != nullptr && target->isXMLTarget() != 0) return SESSSTG_MSG_FORCED_XML_TARGET;
        } else if (mapped->getWidgetType() == kSessstgMQQualifierType) {
            if (point->canPartitionUpstream(nullptr) == 0) return SESSSTG_MSG_FORCED_MQ;
        }
    }
    if (!m_partitionPoints.isEmpty() && m_pNonPartitionableCustom != nullptr) {
        who = m_pNonPartitionableCustom;
        return SESSSTG_MSG_FORCED_CUSTOM;
    }
    who = nullptr;
    return 0;
}

namespace {
// A joiner link to a downstream stage whose joiner, as no partition point, forces 1 to N.
bool sessstgForcingJoiner(const TSessStageConnector& connector, TSessWidgetInstance* instance, int flag) {
    if (connector.m_bThroughJoiner == 0 || connector.m_bOtherUpstream != 0) return false;
    TSessWidgetInstance* joiner = connector.m_pInstance;
    if (joiner == nullptr) return false;
    // The hypothetical state: without an instance the joiner as it is, with one the flag given.
    const bool point = instance == nullptr ? joiner->isRepartitionPoint() != 0 : flag != 0;
    if (point) return false;
    auto* mapped = dynamic_cast<TJoinerInstance*>(joiner->getWidgetInstance());
    return mapped != nullptr && mapped->forcesMasterDetailToBe1ToN() != 0;
}
}  // namespace

uint32_t TSessStage::getMaxPartitions(TSessWidgetInstance* instance, int flag) {
    uint32_t result = m_partitionCount;
    RWTValOrderedVector<TSessStage*> region(16);
    // Count 0 means that no target is set. As it differs from 1, gluedToStage lets a synchronized
    // master reach its detail side. The walk has cleared its marks by the time it returns, so the
    // early returns below leave none behind.
    walkRegion(region, 0, instance, flag);
    for (TSessStage* stage : region) {
        // The largest count now present in the region is the answer unless a stage forces 1:
        // counts 1, 4 and 2 give 4.
        if (stage->m_partitionCount > result) result = stage->m_partitionCount;
        const TWidgetInstance* who = nullptr;
        if (stage->forcedByPartitionPoints(who) != 0) return 1;
        for (const TSessStageConnector& connector : stage->m_connectors)
            if (sessstgForcingJoiner(connector, instance, flag)) return 1;
    }
    return result;
}

int TSessStage::amIForcedToBe1Partition(QvUString& message) {
    RWTValOrderedVector<TSessStage*> region(16);
    walkRegion(region, 0, nullptr, 1);
    int found = 0;
    for (TSessStage* stage : region) {
        const TWidgetInstance* who = nullptr;
        if (const int number = stage->forcedByPartitionPoints(who); number != 0) {
            message = sessstgMessage(number, who);
            return 1;
        }
        // A joiner's reason is provisional: the next stage's own reason, if it has one, has just
        // replaced the message above. The result is 1 either way, and message stays untouched when
        // it is 0.
        if (found != 0) break;
        for (const TSessStageConnector& connector : stage->m_connectors)
            if (sessstgForcingJoiner(connector, nullptr, 1)) {
                message = sessstgMessage(SESSSTG_MSG_FORCED_JOINER_1_TO_N,
                                         connector.m_pInstance->getWidgetInstance());
                found = 1;
            }
    }
    return found;
}

// ---- changing the count ----

void TSessStage::changeNumPartitions(uint32_t count, const RWTValOrderedVector<uint32_t>& indexes,
                                     int markSynchronized) {
    RWTValOrderedVector<TSessStage*> region(16);
    // The region is complete before the first count changes. Altering stages during the walk would
    // change the glue answers and could cut off stages that belong to it.
    walkRegion(region, count, nullptr, 1);
    for (TSessStage* stage : region) {
        if (count < stage->m_partitionCount)
            stage->deletePartitions(count, indexes);
        else if (count > stage->m_partitionCount)
            stage->addPartitions(count);
        // Set after the deletion, because deletePartitions repairs partition types only while the
        // flag is still 0.
        if (markSynchronized != 0) stage->m_bRegionSynchronized = 1;
    }
}

void TSessStage::deletePartitions(uint32_t count, const RWTValOrderedVector<uint32_t>& indexes) {
    if (!QVASSERT(count >= 1 && count <= m_partitionCount)) return;
    std::vector<uint32_t> left(indexes.begin(), indexes.end());
    if (left.empty())
        for (uint32_t i = count; i < m_partitionCount; ++i) left.push_back(i);
    // Indexes are taken from the back, highest first, so a deletion does not shift those still to
    // come. Going from 5 to 3 with no indexes given fills the list with 3 and 4 and deletes 4,
    // then 3; with 1 and 3 given it deletes 3, then 1.
    while (m_partitionCount > count) {
        if (!QVASSERT(!left.empty())) break;
        const uint32_t index = left.back();
        left.pop_back();
        for (TSessWidgetInstance* member : m_instances) member->deletePartitionInfo(index);
        --m_partitionCount;
    }
    if (m_bRegionSynchronized != 0) return;
    for (TSessWidgetInstance* member : m_instances) member->fixInvalidPartitionType();
    for (TSessWidgetInstance* point : m_partitionPoints) point->changeToDefaultPartitionType(0);
}

void TSessStage::addPartitions(uint32_t count) {
    if (!QVASSERT(count >= m_partitionCount)) return;
    while (m_partitionCount < count) {
        for (TSessWidgetInstance* member : m_instances) member->addPartitionInfo();
        // Raised once per round, after every member has its new entry, so the stage's count keeps
        // step with the members' partition lists.
        ++m_partitionCount;
    }
}

void TSessStage::synchronizePartitionRegion() {
    if (m_bRegionSynchronized != 0) return;
    // The 1 is a capacity, so the index list is empty and a reduction drops the highest
    // partitions. The whole region is marked settled, and a later call on another of its stages
    // returns at once.
    changeNumPartitions(getMaxPartitions(nullptr, 1), RWTValOrderedVector<uint32_t>(1), 1);
}

void TSessStage::synchronizeWithinStage() {
    TSessWidgetInstance* point = getAnyRepartitionPoint();
    if (!QVASSERT(point != nullptr)) return;
    // The count is read again from the first point, which need not be the instance the stage was
    // generated from. The other members then take their partition ids from that same point.
    m_partitionCount = point->getNumPartitions();
    for (TSessWidgetInstance* member : m_instances)
        if (member != point) point->synchronizePartitionIds(member);
}
