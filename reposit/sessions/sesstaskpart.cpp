// How a session derives its partitioning from its mapping's graph: dead zones, pipelines,
// partition points, stages, the checks of partition information and the transaction-control
// and recovery marks.

#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/mappings/tgraph.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/platform/utils/zostream.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"

namespace {

// Largest count accepted at a partition point, and also the limit quoted in the message: 64
// passes, 65 is refused.
constexpr uint32_t kSesstaskpartMaxPartitions = 64;
constexpr uint32_t kSesstaskpartCustomType = 97;

enum : int {
    SESSTASKPART_MSG_POINT_COUNT = 32203,
    SESSTASKPART_MSG_TARGET_COUNTS_DIFFER = 32255,
};

// Goes from a mapping instance to the session instance bound to it. A null argument, an instance
// with no attribute object or an object of another class gives null, so callers have to test the
// result.
TSessWidgetInstance* sesstaskpartBound(TWidgetInstance* instance) {
    IRepositAttrObject* object = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return object != nullptr ? dynamic_cast<TSessWidgetInstance*>(object->getRepositObject()) : nullptr;
}

// The mapping's graph, built for the duration of a pass when it was empty.
class SesstaskpartGraphScope {
  public:
    // An empty graph is built here and cleared when the scope ends; one that already has content
    // is just reset and left standing. A scope opened inside another therefore does not clear the
    // graph the outer one still works on.
    explicit SesstaskpartGraphScope(TLoaderMapping* mapping) : m_mapping(mapping) {
        TGraph& graph = mapping->getGraph();
        m_built = graph.isEmpty() != 0;
        if (m_built)
            mapping->buildGraph(1, 0, 0);
        else
            graph.reset();
    }
    ~SesstaskpartGraphScope() {
        if (m_built) m_mapping->clearGraph();
    }
    // A copy would carry m_built along and clear the graph a second time, so the scope cannot be
    // copied.
    SesstaskpartGraphScope(const SesstaskpartGraphScope&) = delete;
    SesstaskpartGraphScope& operator=(const SesstaskpartGraphScope&) = delete;

  private:
    TLoaderMapping* m_mapping;
    bool m_built = false;
};

}  // namespace

void TSessionTask::clearStages() {
    // All of them go: the members forget them but keep their stage ids, which a new generation
    // reuses; the links between the stages need no undoing.
    RWTValOrderedVector<TSessWidgetInstance*> members(64);
    for (TSessStage* stage : m_pStages) {
        stage->getAllInstancesInStage(members);
        // An instance that by now points to another stage keeps that pointer. The test also covers
        // whatever the shared list still holds from an earlier stage, since those members were set
        // to null.
        for (TSessWidgetInstance* member : members)
            if (member->getStage() == stage) member->setStage(nullptr);
    }
    // The stages are freed after the members have let go of them; the other way round the
    // instances would point at freed stages.
    m_pStages.clearAndDestroy();
}

// Needs the graph for the lookup, hence the scope. It sets the mark without clearing it on other
// instances, and it returns 0 on both paths, so the result does not tell whether anything was
// found.
int TSessionTask::findAllDeadZones() {
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    SesstaskpartGraphScope graph(m_mapping);
    RWTValOrderedVector<TWidgetInstance*> dead(16);
    m_mapping->getDeadZoneWidgInsts(dead);
    for (TWidgetInstance* instance : dead)
        if (TSessWidgetInstance* bound = sesstaskpartBound(instance); QVASSERT(bound != nullptr))
            bound->setInDeadZone(1);
    return 0;
}

// Recomputes pipelines, points and stages in a fixed order. With byId 0 the previous instances are
// also handed to the lookup scope, which stays open over the whole run; with another byId the
// scope gets null.
int TSessionTask::processGraph(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId) {
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    // Every pass below looks instances up among the previous ones.
    const TSessWidgInstPreviousScope byName(byId == 0 ? previous : nullptr);
    setHighestPipelineStageId(previous);
    // generateStageIds appends to m_pStages without emptying it, so the old stages have to go
    // before it runs.
    clearStages();
    generatePipelineIds(previous, byId);
    initializeWidgetFlags();
    // Repartition points are settled first because both passes below take their starting points
    // from isRepartitionPoint().
    setupValidRepartitionPoints(previous, byId);
    setupValidPartitionPoints(previous, byId);
    generateStageIds(previous, byId);
    return 0;
}

void TSessionTask::generatePipelineIds(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId) {
    m_pipelineIds.clear();
    // The set marks are taken off all instances before the first walk starts, so ids from an
    // earlier run do not count as already given.
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) instance->setPipelineIdSet(0);
    RWTValOrderedVector<TWidgetInstance*> qualifiers(16);
    m_mapping->getAllDSQInstances(qualifiers);
    for (TWidgetInstance* qualifier : qualifiers)
        if (TSessWidgetInstance* bound = sesstaskpartBound(qualifier); QVASSERT(bound != nullptr))
            bound->generatePipelineIds(nullptr, previous, byId);
}

void TSessionTask::setupValidRepartitionPoints(const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                               int byId) {
    resetProcessedGraph(0);
    RWTValOrderedVector<TWidgetInstance*> qualifiers(16);
    m_mapping->getAllDSQInstances(qualifiers);
    for (TWidgetInstance* qualifier : qualifiers)
        if (TSessWidgetInstance* bound = sesstaskpartBound(qualifier); QVASSERT(bound != nullptr))
            bound->setupValidRepartitionPoints(nullptr, previous, byId);
}

// A null list means all qualifiers of the mapping. A list that is given but empty starts no walk,
// yet the processed marks are still reset.
void TSessionTask::setupCanPartitionDownstreamFlag(const RWTValOrderedVector<TWidgetInstance*>* list) {
    resetProcessedGraph(1);
    RWTValOrderedVector<TWidgetInstance*> qualifiers(16);
    if (list == nullptr) {
        if (m_mapping != nullptr) m_mapping->getAllDSQInstances(qualifiers);
        // The local vector stands in for the argument and lives until the loop below is done.
        // Without a mapping it stays empty and nothing is walked.
        list = &qualifiers;
    }
    for (TWidgetInstance* start : *list)
        if (TSessWidgetInstance* bound = sesstaskpartBound(start); QVASSERT(bound != nullptr))
            bound->setupCanPartitionDownstreamFlag(nullptr);
}

// Appends to out without emptying it, in the order of m_sessWidgetInstances; generateStageIds
// hands out ids in that order.
void TSessionTask::getAllPartitionPointInstances(RWTValOrderedVector<TSessWidgetInstance*>& out) const {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance->isRepartitionPoint() != 0) out.append(instance);
}

void TSessionTask::setupValidPartitionPoints(const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                             int byId) {
    // Each partition made names itself after its instance and asks whether its extension is a
    // qualifier's; no instance or extension comes or goes meanwhile.
    TLookupScope index(*this);
    resetProcessedGraph(0);
    setupCanPartitionDownstreamFlag(nullptr);
    // The flag pass made its own reset with 1 and then walked the graph, so the marks are reset
    // once more before the points are walked.
    resetProcessedGraph(0);
    RWTValOrderedVector<TSessWidgetInstance*> points(16);
    getAllPartitionPointInstances(points);
    for (TSessWidgetInstance* point : points) point->setupValidPartitionPoints(nullptr, previous, byId);
}

// Gives a stage to each partition point whose stage id is not yet set. The id is looked for in
// three places: the point's own, then the one from the previous instances, then a new one; 0
// stands for no id.
void TSessionTask::generateStageIds(const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId) {
    // processGraph already holds such a scope; this one serves a call made directly.
    const TSessWidgInstPreviousScope byName(byId == 0 ? previous : nullptr);
    std::unordered_set<uint32_t> used;
    RWTValOrderedVector<TSessWidgetInstance*> points(16);
    getAllPartitionPointInstances(points);
    for (TSessWidgetInstance* point : points) {
        if (point->isStageIdSet() != 0) continue;
        uint32_t id = point->getStageId();
        if (id == 0) id = point->fetchStageId(previous, byId);
        // A kept id is used once. If two points both bring 5, the first keeps 5 and the second
        // gets nextStageId().
        if (id == 0 || used.count(id) != 0) id = nextStageId();
        used.insert(id);
        auto* stage = new TSessStage(id, 0, 0);
        stage->generateStage(point);
        m_pStages.append(stage);
    }
    // Runs after the loop because synchronizing goes over m_pStages, which is complete only then.
    synchronizeStages();
}

// Two loops on purpose: the partition regions of all stages are synchronized before the first
// stage is synchronized within itself.
void TSessionTask::synchronizeStages() {
    for (TSessStage* stage : m_pStages) stage->synchronizePartitionRegion();
    for (TSessStage* stage : m_pStages) stage->synchronizeWithinStage();
}

// Answers 1 when nothing is wrong, also for a session without a mapping. It stops at the first
// qualifier whose walk finds a fault, so at most one message reaches the log; log may be null.
int TSessionTask::isPartitionInfoValid(zostream* log) {
    if (m_mapping == nullptr) return 1;
    resetProcessedGraph(0);
    RWTValOrderedVector<TWidgetInstance*> qualifiers(16);
    m_mapping->getAllDSQInstances(qualifiers);
    for (TWidgetInstance* qualifier : qualifiers) {
        TSessWidgetInstance* bound = sesstaskpartBound(qualifier);
        // A qualifier with no session instance trips the assertion and is passed over; it does not
        // make the answer 0.
        if (!QVASSERT(bound != nullptr)) continue;
        // Shared by the instances reached from this one qualifier; the next qualifier starts with
        // an empty set.
        std::unordered_set<uint32_t> checked;
        TSessWidgetInstance* offending = nullptr;
        QvUString message;
        if (bound->isPartitionInfoValid(nullptr, offending, message, checked) != 0) continue;
        QVASSERT(offending != nullptr);
        if (log != nullptr) {
            *log << message << endl;
        }
        return 0;
    }
    return 1;
}

// Returns 0 when all checks pass and 2 at the first failure, with text then describing it. Counts
// at the partition points are checked before the targets are compared.
int TSessionTask::validatePartitionsForCorruption(QvUString& text) {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        if (instance->isRepartitionPoint() == 0) continue;
        const uint32_t count = instance->getNumberOfPartitions();
        if (count == 0 || count > kSesstaskpartMaxPartitions) {
            text.sprint(qvGetMsg(SESSTASKPART_MSG_POINT_COUNT).c_str(), count, kSesstaskpartMaxPartitions,
                        instance->getInstanceName().c_str(), m_name.c_str());
            return 2;
        }
        if (TSessWidgetInstance::validatePartitionsForCorruption(instance, text) != 0) return 2;
    }
    // One pass over the targets: per pipeline the first count that is not 0, and the first
    // target that disagrees with it; the lowest pipeline that has one is reported.
    std::unordered_map<uint32_t, uint32_t> expected;
    // Ordered by pipeline, so begin() below is the lowest one; the expected counts need no order
    // and use a hash map.
    std::map<uint32_t, const TSessWidgetInstance*> offending;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        const uint32_t pipeline = instance->getPipelineId();
        // Pipeline 0 and numbers above m_lastPipelineId take no part in the comparison.
        if (instance->getWidgetType() != kTargetType || pipeline == 0 || pipeline > m_lastPipelineId)
            continue;
        if (offending.count(pipeline) != 0) continue;
        const uint32_t count = instance->getNumPartitionsForTarget(pipeline);
        // A new entry starts at 0, which means no count yet. Target counts 0, 4, 4, 3 in one
        // pipeline set the expectation to 4 at the second target and report the fourth. A 0 is
        // passed over just until a count is set: after a 4 it disagrees like any other number.
        uint32_t& first = expected[pipeline];
        if (first == 0)
            first = count;
        else if (count != first)
            offending[pipeline] = instance;
    }
    if (!offending.empty()) {
        text.sprint(qvGetMsg(SESSTASKPART_MSG_TARGET_COUNTS_DIFFER).c_str(),
                    offending.begin()->second->getInstanceName().c_str());
        return 2;
    }
    return 0;
}

// ---- stages around an edited partition point ----

void TSessionTask::createRepartitionPoint(TSessWidgetInstance* point) {
    // Replaces the stage around the point by a new one grown from the point, then gives stages to
    // the inputs that are left without one.
    if (!QVASSERT(point != nullptr)) return;
    if (TSessStage* old = point->getStage(); QVASSERT(old != nullptr)) {
        // The stage is taken apart while it is still alive and listed; then it leaves the list and
        // is freed, since remove() hands the pointer back without destroying it.
        old->ungenerateStage();
        delete m_pStages.remove(old);
    }
    auto* stage = new TSessStage(nextStageId(), 0, 1);
    stage->generateStage(point);
    m_pStages.append(stage);
    TWidgetInstance* mapped = point->getWidgetInstance();
    if (const RWTValOrderedVector<TWidgetInstance*>* inputs =
            mapped != nullptr ? mapped->getInputWidgetList() : nullptr)
        for (TWidgetInstance* input : *inputs) {
            // A joiner's input that ends its own pipeline gets no new stage here.
            if (point->getWidgetType() == TWidgetInstance::WIDGET_JOINER &&
                TWidgetInstance::isEndOfPipeline(input, mapped) != 0)
                continue;
            TSessWidgetInstance* above = sesstaskpartBound(input);
            // Sources belong to no stage; nor do pull pipelines.
            if (above == nullptr || above->getStage() != nullptr || above->isPartOfPullPipeline() != 0 ||
                above->getWidgetType() == TWidgetInstance::WIDGET_SOURCE)
                continue;
            // The stage test above is repeated for each input, so an input already taken into the
            // stage of an earlier one does not get a second.
            auto* upstream = new TSessStage(nextStageId(), 0, 1);
            upstream->generateStage(above);
            m_pStages.append(upstream);
        }
    // The partition count is worked out last, when the stages of the inputs exist as well.
    stage->changeNumPartitions(stage->getMaxPartitions(nullptr, 1), RWTValOrderedVector<uint32_t>(1), 0);
}

void TSessionTask::removeRepartitionPoint(TSessWidgetInstance* point) {
    // The reverse of createRepartitionPoint: the stages of the point and of its inputs are
    // dissolved, and one new stage is grown from the point.
    if (!QVASSERT(point != nullptr)) return;
    if (TSessStage* old = point->getStage(); QVASSERT(old != nullptr)) {
        old->ungenerateStage();
        delete m_pStages.remove(old);
    }
    TSessWidgetInstance* master = nullptr;
    TWidgetInstance* mapped = point->getWidgetInstance();
    if (const RWTValOrderedVector<TWidgetInstance*>* inputs =
            mapped != nullptr ? mapped->getInputWidgetList() : nullptr)
        for (TWidgetInstance* input : *inputs) {
            TSessWidgetInstance* above = sesstaskpartBound(input);
            if (above == nullptr) continue;
            if (point->getWidgetType() == TWidgetInstance::WIDGET_JOINER &&
                TWidgetInstance::isEndOfPipeline(input, mapped) != 0) {
                // This input keeps its stage through the loop and has its partition count brought
                // up to date at the end.
                master = above;
                continue;
            }
            // Read anew for each input. When two inputs share a stage, the second must find null
            // here, so ungenerateStage() has to detach the members before the stage is deleted.
            if (TSessStage* upstream = above->getStage()) {
                upstream->ungenerateStage();
                delete m_pStages.remove(upstream);
            }
        }
    auto* stage = new TSessStage(nextStageId(), 0, 1);
    stage->generateStage(point);
    m_pStages.append(stage);
    stage->changeNumPartitions(stage->getMaxPartitions(nullptr, 1), RWTValOrderedVector<uint32_t>(1), 0);
    // Checked again at this point because the master may have been a member of one of the stages
    // dissolved above.
    if (master != nullptr && master->getStage() != nullptr)
        master->getStage()->changeNumPartitions(master->getStage()->getMaxPartitions(nullptr, 1),
                                                RWTValOrderedVector<uint32_t>(1), 0);
}

// ---- transaction control and recovery ----

void TSessionTask::initializeWidgetFlags() {
    // Without a mapping or instances nothing below runs, so the restriction flags and the recovery
    // flag keep their earlier values.
    if (m_mapping == nullptr || m_sessWidgetInstances.isEmpty()) return;
    // Held to the end of the method: isFromSameTransControlPoint() reads the graph, and the two
    // passes after the loop run while it still stands.
    SesstaskpartGraphScope graph(m_mapping);
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        // A null mapping instance also casts to null and is skipped by the same test.
        auto* custom = dynamic_cast<TMGExternalProcInstance*>(instance->getWidgetInstance());
        if (custom == nullptr || custom->getWidgetType() != kSesstaskpartCustomType) continue;
        if (custom->GetIsActive(0) != 0 && custom->getTransformationScope(0) == 0)
            instance->setFromSameTCPoint(m_mapping->getGraph().isFromSameTransControlPoint(custom));
    }
    initializePartitionTypeFlags(isSourceBasedCommit());
    setupRecoveryFlag();
}

void TSessionTask::initializePartitionTypeFlags(int sourceBasedCommit) {
    // Saving and clearing finish for all instances before any generator is handled. In a single
    // loop, a restriction set on a later instance would be saved as its old value and then wiped.
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) {
        instance->setSavedTCRestricted(instance->isTCRestricted());
        instance->setTCRestricted(0);
    }
    // One set of answers serves all generators of this run and is dropped with it.
    TSessWidgetInstance::TCAnswers answers;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance->getWidgetInstance() != nullptr && instance->isTransGenerator(sourceBasedCommit) != 0)
            instance->setupTCWidgetFlags(&answers);
}

// Undoes one run of initializePartitionTypeFlags. A second run before this call saves the flags of
// the first, and the earlier ones are lost.
void TSessionTask::restorePartitionTypeFlags() {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        instance->setTCRestricted(instance->getSavedTCRestricted());
}

void TSessionTask::setupRecoveryFlag() {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances) instance->setOutputDataState(0);
    // Recovery counts as possible until an input of a target answers something other than 1. No
    // mapping, no list or no targets therefore leaves it at 1.
    m_bRecoveryPossible = 1;
    if (m_mapping == nullptr) return;
    // The list belongs to the caller and is freed here; the instances in it stay the mapping's.
    std::unique_ptr<RWTValOrderedVector<TWidgetInstance*>> targets(m_mapping->getAllInstances(kTargetType));
    if (targets == nullptr) return;
    for (TWidgetInstance* target : *targets) {
        const RWTValOrderedVector<TWidgetInstance*>* inputs = target->getInputWidgetList();
        if (!QVASSERT(inputs != nullptr)) continue;
        for (TWidgetInstance* input : *inputs) {
            TSessWidgetInstance* bound = sesstaskpartBound(input);
            if (!QVASSERT(bound != nullptr)) continue;
            if (bound->getOutputDataState() != 1) {
                m_bRecoveryPossible = 0;
                return;
            }
        }
    }
}

// ---- sweeps over every instance ----

int TSessionTask::fixPartitionTypesForAllWgtInst() {
    // Runs through to the end instead of stopping at the first change, because each instance may
    // need its own fix.
    int changed = 0;
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance->fixInvalidPartitionType() != 0) changed = 1;
    return changed;
}

// Answers 1 when no instance has an invalid type and 0 at the first that has. The two unnamed
// parameters have no influence.
int TSessionTask::checkPartitionTypesForAllWgtInst(int, QvUString, int recovery, int cblo) {
    for (TSessWidgetInstance* instance : m_sessWidgetInstances)
        if (instance->isPartitionTypeInvalid(recovery, cblo, nullptr) != 0) return 0;
    return 1;
}
