// The partitioning services of a session transformation instance: its valid partition types,
// default partitions, consistency checks, and transaction-control and recovery marks.

#include <deque>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "reposit/dbtypes/trepcnx.h"
#include "reposit/instances/allinst1.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widginst.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/session_instances/tsescomp.h"
#include "reposit/session_instances/tsesextn.h"
#include "reposit/session_instances/tsession.h"
#include "reposit/sessions/sessmatch.h"
#include "reposit/sessions/sessstg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tgroup.h"
#include "reposit/source_target/tsrctarg.h"

namespace {

// Session-configuration switches the valid partition types depend on.
constexpr uint32_t kTswdgnstpartCbloSwitchAttr = 3;
constexpr uint32_t kTswdgnstpartRecoveryAttr = 208;
// Compared with m_widgetType. isActiveSource runs an extra test for this type, and
// generatePipelineIds gives such an instance a pipeline of its own when two pipelines meet in it.
constexpr uint32_t kTswdgnstpartCustomType = 97;

enum : int {
    TSWDGNSTPART_MSG_TOO_MANY_AT_POINT = 32203,
    TSWDGNSTPART_MSG_TARGET_COUNTS_DIFFER = 32255,
    // This text and the next are used as format strings with one argument, the name of the
    // downstream instance, so each may hold one string placeholder and no more.
    TSWDGNSTPART_MSG_DOWNSTREAM_COUNT = 32259,
    TSWDGNSTPART_MSG_DOWNSTREAM_PARTITIONS = 32261,
    TSWDGNSTPART_MSG_NOT_A_POINT = 51062,
    TSWDGNSTPART_MSG_TYPE_NOT_VALID = 51068,
};

// The session's recovery and CBLO switches; 0 each when the session has no configuration.
void tswdgnstpartSwitches(TSessionTask* session, int& recovery, int& cblo) {
    // Both results are zeroed before the first early return, so a caller never reads an
    // uninitialised switch.
    recovery = 0;
    cblo = 0;
    TComponentInstance* config = session != nullptr ? session->getSessionConfigComponent(0) : nullptr;
    if (config == nullptr) return;
    // The property is read inside QVASSERT, so the macro has to evaluate its argument in every
    // build; otherwise the switches would silently stay 0.
    QVASSERT(config->getBooleanProperty(kTswdgnstpartRecoveryAttr, 0, recovery) == 0);
    QVASSERT(config->getBooleanProperty(kTswdgnstpartCbloSwitchAttr, 0, cblo) == 0);
}

// The name of the group with the id among the instance's groups; empty when none.
QvUString tswdgnstpartGroupName(const TSessWidgetInstance* instance, uint32_t groupId) {
    if (instance == nullptr || instance->getGroups() == nullptr) return QvUString();
    for (const TSessWidgetGroup* group : *instance->getGroups())
        if (group != nullptr && group->m_groupId == groupId) return group->m_groupName;
    return QvUString();
}

// The instance's type, or one of its group types, is type.
bool tswdgnstpartTypeInUse(const TSessWidgetInstance* instance, uint32_t type) {
    if (instance->getPartitionType(0) == type) return true;
    // With per-group partitioning the instance's own type is set to 0 and the real types sit in
    // the groups, so a miss on the instance is not yet an answer.
    if (instance->getGroups() == nullptr) return false;
    for (const TSessWidgetGroup* group : *instance->getGroups())
        if (group != nullptr && group->m_partitionType == type) return true;
    return false;
}

bool tswdgnstpartListed(const RWTValOrderedVector<TPartitionType>& list, uint32_t type) {
    for (const TPartitionType& entry : list)
        if (entry.m_type == type) return true;
    return false;
}

}  // namespace

// Crosses from an instance of the mapping to its counterpart in the session, through the session
// attribute object. The result is null for a null instance, for one with no such object, and for
// an object of another class, so callers test it before following a link.
TSessWidgetInstance* TSessWidgetInstance::boundSessionInstance(TWidgetInstance* instance) {
    IRepositAttrObject* object = instance != nullptr ? instance->getSessionAttrObject() : nullptr;
    return object != nullptr ? dynamic_cast<TSessWidgetInstance*>(object->getRepositObject()) : nullptr;
}

// ---- valid partition types ----

void TSessWidgetInstance::setValidPartitionTypes() {
    // Rebuilds the cached list that isPartitionTypeLegal and getDefaultPartitionType read. The
    // list depends on m_numPartitions, m_bTCRestricted and the two session switches, so it must be
    // rebuilt after any of these changes and before those methods are asked.
    int recovery = 0, cblo = 0;
    tswdgnstpartSwitches(m_sessionTask, recovery, cblo);
    std::vector<TPartitionType>& valid = makeValidPartitionTypes();
    // Cleared before the check below, so an instance with no mapping counterpart ends with an
    // empty list, for which no type is legal, rather than with a stale one.
    valid.clear();
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return;
    RWTValOrderedVector<TPartitionType> list(7);
    m_pWidgetInstance->getValidPartitionTypes(&list, m_numPartitions, recovery, cblo, m_bTCRestricted);
    for (const TPartitionType& entry : list) valid.push_back(entry);
}

// Searches the cached list as it stands and does not refresh it. Until setValidPartitionTypes has
// run there is no list, and every type is reported as not legal.
int TSessWidgetInstance::isPartitionTypeLegal(uint32_t type) const {
    if (m_pValidPartitionTypes == nullptr) return 0;
    for (const TPartitionType& entry : *m_pValidPartitionTypes)
        if (entry.m_type == type) return 1;
    return 0;
}

// Returns the first entry flagged as default. 0 means that there is no list or no flagged entry;
// changeToDefaultPartitionType takes it as a sign to leave the type alone.
uint32_t TSessWidgetInstance::getDefaultPartitionType() const {
    if (m_pValidPartitionTypes == nullptr) return 0;
    for (const TPartitionType& entry : *m_pValidPartitionTypes)
        if (entry.m_bDefault != 0) return entry.m_type;
    return 0;
}

// Tests the types in use against a list built here from the caller's recovery and cblo values, so
// settings the session does not have yet can be tried. The cached list is neither read nor
// changed. When the answer is 1, out receives the first type that failed; otherwise it is left as
// it was.
int TSessWidgetInstance::isPartitionTypeInvalid(int recovery, int cblo, uint32_t* out) {
    if (m_repartitionPoint == 0) return 0;
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 0;
    RWTValOrderedVector<TPartitionType> list(7);
    m_pWidgetInstance->getValidPartitionTypes(&list, m_numPartitions, recovery, cblo, m_bTCRestricted);
    auto invalid = [&](uint32_t type) {
        if (tswdgnstpartListed(list, type)) return false;
        if (out != nullptr) *out = type;
        return true;
    };
    // Without per-group partitions the instance's single type decides. With them each group is
    // checked and a group type of 0 is passed over as not set: for group types 0, A and B with
    // only A listed, out becomes B and the result is 1.
    if (m_pWidgetInstance->hasPerGroupPartitions() == 0) return invalid(m_partitionType) ? 1 : 0;
    if (!QVASSERT(m_groups != nullptr)) return 0;
    for (const TSessWidgetGroup* group : *m_groups)
        if (group != nullptr && group->m_partitionType != 0 && invalid(group->m_partitionType)) return 1;
    return 0;
}

// Refreshes the cached list, then copies it out. A null list pointer is replaced by a new vector
// that the caller must delete; a vector passed in is emptied and refilled, and stays with the
// caller.
void TSessWidgetInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>*& list) {
    setValidPartitionTypes();
    if (list == nullptr)
        list = new RWTValOrderedVector<TPartitionType>(7);
    else
        list->clear();
    for (const TPartitionType& entry : *m_pValidPartitionTypes) list->append(entry);
}

// Answers 1 or 0 from the cached list, so setValidPartitionTypes must have run since the last
// change of count or switches. The message is written only when the answer is 0.
int TSessWidgetInstance::canChangePartitionType(uint32_t type, QvUString& message, uint32_t groupId) {
    // Asking for the type already in place is reported as misuse, but the check goes on and
    // answers as for another type.
    QVASSERT(type != getPartitionType(groupId));
    if (m_repartitionPoint == 0) {
        message = qvGetMsg(TSWDGNSTPART_MSG_NOT_A_POINT);
        return 0;
    }
    if (isPartitionTypeLegal(type) != 0) return 1;
    message = qvGetMsg(TSWDGNSTPART_MSG_TYPE_NOT_VALID);
    return 0;
}

int TSessWidgetInstance::changePartitionType(uint32_t type, uint32_t groupId) {
    QvUString message;
    // A refused change would leave keys and types that no longer agree: nothing changes.
    if (!QVASSERT(canChangePartitionType(type, message, groupId) != 0)) return -1;
    // The old type is read before anything changes, because it decides what has to be thrown away:
    // hash keys belong to kHashUserKeys and ranges to kKeyRange, and neither has a meaning under
    // another type.
    const uint32_t current = getPartitionType(groupId);
    if (current == TPartitionType::kHashUserKeys) deleteHashKeys(groupId);
    if (current == TPartitionType::kKeyRange)
        for (TWidgetPartition* partition : m_partitions)
            if (QVASSERT(partition != nullptr)) partition->deleteKeyRanges(groupId);
    if (setPartitionType(type, groupId) != 0) return -1;
    markSessionChanged();
    return 0;
}

// Group 0 stands for the whole instance and drops every key; another id drops the keys of that
// group alone.
void TSessWidgetInstance::deleteHashKeys(uint32_t groupId) {
    if (groupId == 0) {
        m_hashKeys.clearAndDestroy();
        return;
    }
    // Runs from the last entry to the first because removeAt shifts later entries down. With three
    // keys i takes 2, 1, 0, and the test before the decrement keeps the unsigned index from
    // wrapping. Null entries are removed along the way.
    for (size_t i = m_hashKeys.entries(); i-- > 0;)
        if (m_hashKeys[i] == nullptr || m_hashKeys[i]->m_groupId == groupId) delete m_hashKeys.removeAt(i);
}

void TSessWidgetInstance::changeToDefaultPartitionType(uint32_t groupId) {
    const uint32_t type = getDefaultPartitionType();
    // With no default to fall back on the current type stays, even if it is not legal.
    // fixInvalidPartitionType therefore compares the type before and after instead of relying on
    // this call.
    if (type == 0) return;
    // A single type, the instance's or one group's, goes through changePartitionType, which also
    // drops the keys of the old type. Group 0 on an instance with groups means all groups and is
    // set in one step below.
    if (m_groups == nullptr || groupId != 0) {
        // A refused default is a misuse report, and leaves the type as it was.
        if (getPartitionType(groupId) != type) (void)changePartitionType(type, groupId);
        return;
    }
    setAllGroupPartitionTypes(type);
}

int TSessWidgetInstance::fixInvalidPartitionType() {
    // An instance that is not a partition point carries no type. Clearing it here is not reported
    // as a change: the result is 1 only when a type on a partition point was replaced.
    if (m_repartitionPoint == 0) {
        m_partitionType = 0;
        return 0;
    }
    // Both the legality test and the default below read the cached list, so it is brought up to
    // date first.
    setValidPartitionTypes();
    if (m_pWidgetInstance == nullptr || m_pWidgetInstance->hasPerGroupPartitions() == 0) {
        // A type of 0 means none was chosen, so there is nothing to repair.
        if (m_partitionType == 0 || isPartitionTypeLegal(m_partitionType) != 0) return 0;
        const uint32_t before = m_partitionType;
        changeToDefaultPartitionType(0);
        return m_partitionType != before ? 1 : 0;
    }
    if (!QVASSERT(m_groups != nullptr)) return 0;
    int changed = 0;
    for (TSessWidgetGroup* group : *m_groups) {
        if (group == nullptr || group->m_partitionType == 0 ||
            isPartitionTypeLegal(group->m_partitionType) != 0)
            continue;
        // changeToDefaultPartitionType reads group id 0 as all groups, so a group without an id
        // would make it overwrite the types of its valid neighbours.
        if (!QVASSERT(group->m_groupId != 0)) continue;
        const uint32_t before = group->m_partitionType;
        changeToDefaultPartitionType(group->m_groupId);
        if (group->m_partitionType != before) changed = 1;
    }
    return changed;
}

// ---- groups ----

int TSessWidgetInstance::createPartitionGroups(uint32_t type) {
    // The result tells whether the instance is partitioned by group, not whether a record was
    // created: it is 1 even when the definition has no groups.
    if (m_pWidgetInstance == nullptr || m_pWidgetInstance->hasPerGroupPartitions() == 0) return 0;
    const TRepTable* definition = m_pWidgetInstance->getWidget();
    RWTPtrOrderedVector<TTableGroup>* groups = definition != nullptr ? definition->getGroups() : nullptr;
    if (groups == nullptr) return 1;
    for (const TTableGroup* group : *groups) {
        // Data enters through input groups, so output groups get no partition type of their own;
        // groups marked deleted are left out as well.
        if (group == nullptr || group->isInputGroup() == 0 || group->isDeleted() != 0) continue;
        TSessWidgetGroup* record = createSessWidgetGroup();
        if (record == nullptr) continue;
        record->m_groupId = group->getId();
        record->m_groupName = group->getName();
        record->m_partitionType = type;
        addGroup(record);
    }
    return 1;
}

TSessWidgetGroup* TSessWidgetInstance::findFetchedGroup(const TSessWidgetGroup* group,
                                                        const RWTPtrOrderedVector<TSessWidgetGroup>* groups) {
    // Matches by name without regard to case, for callers whose two instances may number their
    // groups differently. The first match is returned, and the pointer still belongs to the list.
    if (group == nullptr || groups == nullptr) return nullptr;
    for (TSessWidgetGroup* candidate : *groups)
        if (candidate != nullptr && candidate->m_groupName.equalsIgnoreCase(group->m_groupName) != 0)
            return candidate;
    return nullptr;
}

// ---- default partitions ----

void TSessWidgetInstance::setHighestPartitionId(const TSessWidgetInstance* previous) {
    // Restarts the id counter at the highest id carried over, so new partitions cannot collide
    // with kept ones. It takes the maximum rather than the count because deletions leave gaps: ids
    // 1, 2 and 5 give 5. With no previous instance it is 0.
    m_lastPartitionId = 0;
    if (previous == nullptr) return;
    for (const TWidgetPartition* partition : previous->m_partitions)
        if (partition != nullptr && partition->getPartitionId() > m_lastPartitionId)
            m_lastPartitionId = partition->getPartitionId();
}

void TSessWidgetInstance::createDefaultPartitions(const TSessWidgetInstance* previous, int byId) {
    // The widget partitions come first because the extension partitions are built from them and
    // take over their ids. An extension id of 0 means there is no extension to fill.
    createDefaultWidgetPartitions(previous, byId);
    if (m_extensionId != 0) createDefaultExtensionPartitions(this);
}

void TSessWidgetInstance::createDefaultWidgetPartitions(const TSessWidgetInstance* previous, int byId) {
    // Rebuilds all partitions of this instance, taking over ids, descriptions, names and still
    // valid keys from previous by position. m_numPartitions, the partition types and the groups
    // must be set beforehand, since they decide how many partitions are made and which keys are
    // kept.
    m_partitions.clearAndDestroy();
    // A previous instance whose count disagrees with its partitions is not trusted for defaults.
    if (previous != nullptr && !QVASSERT(previous->m_numPartitions == previous->m_partitions.entries()))
        previous = nullptr;
    // Must follow the check above, which may drop previous, and must come before the first
    // nextPartitionId below.
    setHighestPartitionId(previous);
    const bool keyRanges = tswdgnstpartTypeInUse(this, TPartitionType::kKeyRange);
    // The group a carried-over key or range lands in; 0 for none, ~0 when it has no place here.
    auto groupFor = [&](uint32_t previousGroup) -> uint32_t {
        // Group 0 is the instance itself, and with byId set both sides share the same group ids,
        // so the id stands. Otherwise the id is translated through the name: group 7 called ORDERS
        // in previous becomes 3 if the group ORDERS has id 3 here.
        if (previousGroup == 0 || byId != 0) return previousGroup;
        const QvUString name = tswdgnstpartGroupName(previous, previousGroup);
        const TSessWidgetGroup* own = m_groups != nullptr && !name.isEmpty() ? getGroupByName(name) : nullptr;
        return own != nullptr ? own->m_groupId : ~0u;
    };
    // isKeyValid is told the group in one of two ways: by id with an empty name when byId is set,
    // or by name with id 0 when it is not. This supplies the name half.
    auto groupNameFor = [&](uint32_t previousGroup) {
        return byId != 0 || previousGroup == 0 ? QvUString() : tswdgnstpartGroupName(previous, previousGroup);
    };
    // Hash keys are replaced only if the new type still uses them and there is a previous instance
    // to take them from. In all other cases m_hashKeys is left untouched.
    if (previous != nullptr && tswdgnstpartTypeInUse(this, TPartitionType::kHashUserKeys)) {
        m_hashKeys.clearAndDestroy();
        for (THashKey* key : previous->m_hashKeys) {
            if (key == nullptr) continue;
            const uint32_t group = groupFor(key->m_groupId);
            if (group == ~0u) continue;
            // A key whose port or group no longer exists here is dropped rather than copied, so a
            // changed mapping does not leave keys pointing at nothing.
            if (isKeyValid(key->m_keyName, 0, byId != 0 ? key->m_groupId : 0, groupNameFor(key->m_groupId)) ==
                0)
                continue;
            THashKey* copy = createHashKey();
            if (copy == nullptr) continue;
            if (copy->copyObject(key, 0, nullptr) != 1) {
                delete copy;
                continue;
            }
            // The copy still names the previous instance and its group, so both are overwritten
            // before it joins this instance's keys.
            copy->m_sessWidgInstId = m_instanceId;
            copy->m_groupId = group;
            m_hashKeys.append(copy);
        }
    }
    const size_t carried = previous != nullptr ? previous->m_partitions.entries() : 0;
    // With two previous partitions of ids 1 and 4 and m_numPartitions 3, the first two rounds keep
    // 1 and 4 and the third asks nextPartitionId, whose counter starts from 4. If the new count is
    // smaller, the surplus previous partitions are simply not visited.
    for (uint32_t j = 0; j < m_numPartitions; ++j) {
        TWidgetPartition* partition = createWidgetPartition();
        if (partition == nullptr) return;
        if (j < carried) {
            const TWidgetPartition* old = previous->m_partitions[j];
            partition->setPartitionId(old->getPartitionId());
            partition->setDescription(old->getDescription());
            partition->setPartitionName(old->getPartitionNameText());
            if (keyRanges)
                for (const TPartitionKeyRange* range : old->getKeyRangeList()) {
                    if (range == nullptr) continue;
                    const uint32_t group = groupFor(range->m_groupId);
                    if (group == ~0u) continue;
                    if (isKeyValid(range->m_keyName, range->m_srcInstanceId, byId != 0 ? range->m_groupId : 0,
                                   groupNameFor(range->m_groupId)) == 0)
                        continue;
                    // The range is copied, not moved, because the previous instance keeps its own.
                    // The cast drops const so that createDeepCopy can be called on it.
                    auto* copy = dynamic_cast<TPartitionKeyRange*>(
                        const_cast<TPartitionKeyRange*>(range)->createDeepCopy(0, nullptr));
                    if (!QVASSERT(copy != nullptr)) continue;
                    copy->m_groupId = group;
                    partition->insertKeyRange(copy);
                }
        } else {
            partition->setPartitionId(nextPartitionId());
        }
        addPartition(partition);
        // Carried partitions keep the name set above; new ones are named once they are part of the
        // list. The attributes are also set after addPartition, when the partition already has its
        // owner.
        if (j >= carried) partition->makeName();
        partition->setAttributes();
    }
}

void TSessWidgetInstance::createDefaultExtensionPartitions(TSessWidgetInstance* source) {
    // Rebuilds the extension's partitions one for one from source, or from this instance when
    // source is null. Only the ids come from source; the extension looked up is the one of this
    // instance.
    if (source == nullptr) source = this;
    if (m_sessionTask == nullptr) return;
    TRepSessionExtension* extension = m_sessionTask->getSessionExtension(m_instanceId, m_extensionId);
    if (extension == nullptr || !QVASSERT(extension->getPartitions() != nullptr)) return;
    extension->getPartitions()->clearAndDestroy();
    for (const TWidgetPartition* widgetPartition : source->m_partitions) {
        if (widgetPartition == nullptr) continue;
        TExtnPartition* partition = extension->createExtnPartition();
        if (!QVASSERT(partition != nullptr)) return;
        partition->setPartitionId(widgetPartition->getPartitionId());
        partition->setName(extension->getPartitionName(widgetPartition->getPartitionId()));
        extension->addPartition(partition);
        partition->setAttributes();
        partition->setConnectionRefs();
    }
    // For any other kind of extension the work ends here; what follows copies these partitions to
    // the other extensions that share the same extension id.
    if (m_sessionTask->isDSQSessionExtension(extension) == 0) return;
    // The sources behind a qualifier mirror its extension partitions with their own references.
    RWTValOrderedVector<TRepSessionExtension*> sharing(4);
    // getSessionExtensions takes its list by reference to a pointer. Pointing it at a local vector
    // avoids the allocated list that callers passing a null pointer have to take over and delete.
    RWTValOrderedVector<TRepSessionExtension*>* sharingList = &sharing;
    m_sessionTask->getSessionExtensions(extension->getExtnId(), sharingList);
    for (TRepSessionExtension* other : sharing) {
        // The list can contain the extension just filled. Without this test its partitions would
        // be destroyed before they were copied.
        if (other == extension) continue;
        if (!QVASSERT(other->getPartitions() != nullptr)) continue;
        other->getPartitions()->clearAndDestroy();
        for (TExtnPartition* partition : *extension->getPartitions()) {
            auto* copy = dynamic_cast<TExtnPartition*>(partition->createDeepCopy(0, nullptr));
            if (!QVASSERT(copy != nullptr)) continue;
            // The copied attributes and connection references describe the first extension. They
            // are taken off the copy, and setAttributes runs only after addPartition has given it
            // its new owner.
            copy->setAttributeRoot(nullptr);
            if (copy->getCnxRefs() != nullptr) copy->getCnxRefs()->clearAndDestroy();
            other->addPartition(copy);
            copy->setAttributes();
            // Each partition gets its own deep copies of the references held by the extension it
            // now belongs to, so changing one partition's connection does not touch another's.
            if (other->getCnxRefs() != nullptr)
                for (TRepCnxRef* reference : *other->getCnxRefs()) {
                    auto* referenceCopy =
                        reference != nullptr
                            ? dynamic_cast<TRepCnxRef*>(reference->createDeepCopy(0, nullptr))
                            : nullptr;
                    if (QVASSERT(referenceCopy != nullptr)) copy->addCnxRef(referenceCopy);
                }
        }
    }
}

// ---- consistency checks ----

int TSessWidgetInstance::validatePartitionsForCorruption(TSessWidgetInstance* instance, QvUString& text) {
    // Starts the walk with an empty set of visited instances; the overload below does the work.
    // The result is 0 when the counts and partitions agree and 2 at the first disagreement, with
    // text naming the downstream instance.
    std::unordered_set<const TSessWidgetInstance*> walked;
    return validatePartitionsForCorruption(instance, text, walked);
}

int TSessWidgetInstance::validatePartitionsForCorruption(
    TSessWidgetInstance* instance, QvUString& text, std::unordered_set<const TSessWidgetInstance*>& walked) {
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->m_pWidgetInstance != nullptr)) return 0;
    // Each instance's own links are compared once, however many paths lead to it.
    if (!walked.insert(instance).second) return 0;
    const uint32_t n = instance->getNumberOfPartitions();
    const RWTValOrderedVector<TWidgetInstance*>* outputs = instance->m_pWidgetInstance->getOutputWidgetList();
    if (outputs == nullptr) return 0;
    for (TWidgetInstance* downstream : *outputs) {
        // A link that ends the pipeline, and below it a link into another stage, may legitimately
        // join different partition counts, so neither is compared or followed.
        if (TWidgetInstance::isEndOfPipeline(instance->m_pWidgetInstance, downstream) != 0) continue;
        TSessWidgetInstance* below = boundSessionInstance(downstream);
        if (!QVASSERT(below != nullptr)) continue;
        if (below->m_stageId != instance->m_stageId) continue;
        if (below->getNumberOfPartitions() != n) {
            text.sprint(qvGetMsg(TSWDGNSTPART_MSG_DOWNSTREAM_COUNT).c_str(), below->m_instanceName.c_str());
            return 2;
        }
        // With a single partition there is nothing to distribute, so canPartitionUpstream is asked
        // only when n is above 1. A refusal skips the loop and is reported with the same message
        // as a missing partition.
        bool missing = n > 1 && below->canPartitionUpstream(instance) == 0;
        // The counts were found equal above, so i stays within below's partitions as long as its
        // count matches its list. The loop ends at the first one that has no match upstream.
        for (uint32_t i = 0; i < n && !missing; ++i)
            missing = !instance->m_partitions.contains(below->m_partitions[i]);
        if (missing) {
            text.sprint(qvGetMsg(TSWDGNSTPART_MSG_DOWNSTREAM_PARTITIONS).c_str(),
                        below->m_instanceName.c_str());
            return 2;
        }
        if (validatePartitionsForCorruption(below, text, walked) != 0) return 2;
    }
    return 0;
}

uint32_t TSessWidgetInstance::getNumPartitionsForTarget(uint32_t pipelineId) {
    if (!QVASSERT(m_widgetType == TSessionTask::kTargetType) || !QVASSERT(m_pWidgetInstance != nullptr))
        return 0;
    // A target with a pipeline id of its own has one count, and the argument is not looked at. Id
    // 0 marks a target fed by several pipelines (see generatePipelineIds), where the count is that
    // of the input belonging to pipelineId: inputs in pipelines 1 and 2 with 4 and 2 partitions
    // give 2 for pipeline 2.
    if (m_pipelineId != 0) return getNumberOfPartitions();
    const RWTValOrderedVector<TWidgetInstance*>* inputs = m_pWidgetInstance->getInputWidgetList();
    if (!QVASSERT(inputs != nullptr)) return 0;
    for (TWidgetInstance* upstream : *inputs) {
        TSessWidgetInstance* feeding = boundSessionInstance(upstream);
        if (!QVASSERT(feeding != nullptr)) continue;
        if (feeding->m_pipelineId == pipelineId) return feeding->getNumberOfPartitions();
    }
    return 0;
}

int TSessWidgetInstance::arePartitionsValidForPullPipelines(TSessWidgetInstance* upstream,
                                                            TSessWidgetInstance* instance, uint32_t& count) {
    // Walks down through instances that have no stage until it meets one that has, and hands its
    // partition count back up through count. The result is 0 as soon as an instance on the way
    // cannot take more than one partition, otherwise 1.
    if (!QVASSERT(instance != nullptr) || !QVASSERT(instance->m_pWidgetInstance != nullptr)) return 0;
    const RWTValOrderedVector<TWidgetInstance*>* outputs = instance->m_pWidgetInstance->getOutputWidgetList();
    if (!QVASSERT(outputs != nullptr)) return 0;
    const int accepts = instance->canPartitionUpstream(upstream);
    for (TWidgetInstance* downstream : *outputs) {
        TSessWidgetInstance* below = boundSessionInstance(downstream);
        if (!QVASSERT(below != nullptr)) continue;
        if (below->m_stageId == 0) {
            if (arePartitionsValidForPullPipelines(instance, below, count) == 0) return 0;
        } else {
            count = below->getNumberOfPartitions();
        }
        // Tested after the step down because count is known only then. If the stage below runs 4
        // partitions and this instance refused its upstream, the answer is 0; with 1 partition the
        // refusal does not matter. count keeps the value of the branch visited last.
        if (accepts == 0 && count > 1) return 0;
    }
    return 1;
}

int TSessWidgetInstance::isPartOfPullPipeline() const {
    // Sources and targets are ruled out first because a target can have pipeline id 0 for another
    // reason, namely that several pipelines feed it.
    if (m_widgetType == TWidgetInstance::WIDGET_SOURCE || m_widgetType == TSessionTask::kTargetType) return 0;
    return m_pipelineId == 0 ? 1 : 0;
}

// ---- transaction control and recovery ----

int TSessWidgetInstance::isTransGenerator(int sourceBasedCommit) {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 0;
    // A transaction-control widget generates transactions whatever the commit mode; an active
    // source does so only when commits are source-based.
    if (m_pWidgetInstance->isTCWidget() != 0) return 1;
    return sourceBasedCommit != 0 && isActiveSource() != 0 ? 1 : 0;
}

int TSessWidgetInstance::isActiveSource() {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 0;
    // The tests run from the general to the special: a qualifier, real or generated, or a
    // transformation scope of 2 settles the matter for any type. Only instances of the custom type
    // go on to the last test.
    if (m_pWidgetInstance->isDSQWidget() != 0 || m_pWidgetInstance->isGeneratedDSQ() != 0) return 1;
    if (m_pWidgetInstance->getTransformationScope(0) == 2) return 1;
    if (m_widgetType != kTswdgnstpartCustomType) return 0;
    auto* custom = dynamic_cast<TMGExternalProcInstance*>(m_pWidgetInstance);
    if (!QVASSERT(custom != nullptr)) return 0;
    // A custom transformation counts only if all three hold: it is active, its scope is 0, and its
    // inputs are not marked as coming from the same transaction-control point.
    return custom->GetIsActive(0) != 0 && custom->getTransformationScope(0) == 0 && m_bFromSameTCPoint == 0
               ? 1
               : 0;
}

int TSessWidgetInstance::isActiveForTCWidgetDownStream(int start, TCAnswers& answers) {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 1;
    // The starting instance does not test itself as a generator, so its answer can differ from the
    // one it would give when reached from above. It is therefore neither read from nor written to
    // answers, which holds results for start 0 only.
    if (start == 0) {
        if (auto known = answers.find(this); known != answers.end()) return known->second;
    }
    const int answer = isActiveForTCWidgetDownStreamOnce(start, answers);
    // Remembering the result means an instance reached over several branches is worked out once;
    // without this, repeated forks and joins would multiply the walk.
    if (start == 0) answers[this] = answer;
    return answer;
}

int TSessWidgetInstance::isActiveForTCWidgetDownStreamOnce(int start, TCAnswers& answers) {
    // Works out the answer and, on the way, sets m_bTCRestricted, which setValidPartitionTypes
    // passes on. This walk therefore has to come before the valid types are computed for them to
    // reflect it.
    const bool transactionScope = m_pWidgetInstance->getTransformationScope(0) == 1;
    // A generator ends the walk: the instances above it get 1 from this branch. If its own scope
    // is 1 it is restricted instead and answers 0.
    if (start == 0 && (m_pWidgetInstance->isTCWidget() != 0 || isActiveSource() != 0)) {
        if (!transactionScope) return 1;
        m_bTCRestricted = 1;
        return 0;
    }
    const RWTValOrderedVector<TWidgetInstance*>* outputs = m_pWidgetInstance->getOutputWidgetList();
    // The end of the flow was reached without meeting a generator, so this instance is restricted,
    // and the 0 travels back up to those that feed it.
    if (outputs == nullptr || outputs->isEmpty()) {
        m_bTCRestricted = 1;
        return 0;
    }
    int answer = 1;
    for (TWidgetInstance* downstream : *outputs) {
        if (TWidgetInstance::isEndOfPipeline(m_pWidgetInstance, downstream) != 0) {
            auto* joiner = dynamic_cast<TJoinerInstance*>(downstream);
            // A joiner entered over a pipeline-ending link that does not merge concurrently is
            // passed over: this branch neither restricts the instance nor is walked further.
            if (joiner != nullptr && joiner->isSortMergeConcurrent() == 0) {
                QVASSERT(joiner->getTransformationScope(0) != 1);
                continue;
            }
        }
        TSessWidgetInstance* below = boundSessionInstance(downstream);
        if (!QVASSERT(below != nullptr)) continue;
        // One branch answering 0 is enough to restrict this instance, but the loop goes on so that
        // the instances on the remaining branches get their marks too. The starting instance
        // ignores these answers.
        if (below->isActiveForTCWidgetDownStream(0, answers) == 0 && start == 0) {
            m_bTCRestricted = 1;
            answer = 0;
        }
    }
    // Placed after the loop so that everything downstream has been marked before this instance's
    // own scope overrides the answer.
    if (transactionScope) {
        m_bTCRestricted = 1;
        return 0;
    }
    return answer;
}

int TSessWidgetInstance::getOutputDataState() {
    // 0 means not computed yet. Once found, the state is kept, so a change to the inputs or to the
    // repeatability is not seen until the field is set back to 0.
    if (m_outputDataState != 0) return m_outputDataState;
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 2;
    const int repeatable = m_pWidgetInstance->getOutputIsRepeatable(0);
    const RWTValOrderedVector<TWidgetInstance*>* inputs = m_pWidgetInstance->getInputWidgetList();
    if (inputs == nullptr || inputs->isEmpty()) {
        m_outputDataState = repeatable == 2 ? 1 : 2;
        return m_outputDataState;
    }
    // The highest state of the inputs is combined with repeatable. If it is 0 or 1, repeatable 0
    // gives 2 and any other value gives 1. If it is 2, repeatable 2 gives 1, 0 gives 2 and 1 gives
    // 3. An input in state 3 gives 3 whatever the rest.
    int highest = 0;
    for (TWidgetInstance* upstream : *inputs) {
        TSessWidgetInstance* above = boundSessionInstance(upstream);
        if (!QVASSERT(above != nullptr)) continue;
        const int state = above->getOutputDataState();
        if (state > highest) highest = state;
        // Nothing can lower the result from here, so the remaining inputs are not asked. For
        // example, inputs in states 1 and 2 with repeatable 1 end here with 3.
        if (highest == 3 || (highest == 2 && repeatable == 1)) {
            m_outputDataState = 3;
            return m_outputDataState;
        }
    }
    // (inputs' state, repeatability) -> state; a state of 3 never reaches here.
    if (highest <= 1)
        m_outputDataState = repeatable == 0 ? 2 : 1;
    else
        m_outputDataState = repeatable == 2 ? 1 : 2;
    return m_outputDataState;
}

// ---- one partition more or less ----

void TSessWidgetInstance::addPartitionInfo() {
    // Adds one partition to this instance and to each extension sharing its extension id, all
    // under the same new id. m_numPartitions is raised last because the steps before it still
    // compare with the old count.
    const uint32_t id = nextPartitionId();
    TWidgetPartition* partition = createWidgetPartition();
    if (partition == nullptr) return;
    partition->setPartitionId(id);
    partition->setAttributes();
    addPartition(partition);
    partition->makeName();
    if (m_extensionId != 0 && m_sessionTask != nullptr) {
        RWTValOrderedVector<TRepSessionExtension*>* extensions = nullptr;
        m_sessionTask->getSessionExtensions(m_extensionId, extensions);
        // The null pointer passed in makes getSessionExtensions supply the list, which is deleted
        // here at the end of the block. The extensions in it belong to the session and are not
        // deleted.
        std::unique_ptr<RWTValOrderedVector<TRepSessionExtension*>> owned(extensions);
        for (TRepSessionExtension* extension : *extensions) {
            RWTPtrOrderedVector<TExtnPartition>* partitions = extension->getPartitions();
            // m_numPartitions is still the old count at this point: when going from 2 to 3, each
            // extension must hold 2 partitions. One that is out of step is skipped rather than
            // given a partition at the wrong position.
            if (!QVASSERT(partitions != nullptr && partitions->entries() == m_numPartitions)) continue;
            // The new partition takes its connections from the first existing partition, so it
            // starts out like its neighbours. The extension's own references serve when it has no
            // partitions yet.
            const RWTPtrOrderedVector<TRepCnxRef>* templates =
                !partitions->isEmpty() ? (*partitions)[0]->getCnxRefs() : extension->getCnxRefs();
            TExtnPartition* added = extension->createExtnPartition();
            if (!QVASSERT(added != nullptr)) continue;
            added->setPartitionId(id);
            added->setName(getPartitionName(id));
            added->setAttributes();
            if (QVASSERT(templates != nullptr))
                for (TRepCnxRef* reference : *templates) {
                    auto* copy = reference != nullptr
                                     ? dynamic_cast<TRepCnxRef*>(reference->createDeepCopy(0, nullptr))
                                     : nullptr;
                    if (QVASSERT(copy != nullptr)) added->addCnxRef(copy);
                }
            added->setupDefaultFilenames();
            extension->addPartition(added);
        }
    }
    if (m_repartitionPoint != 0 && tswdgnstpartTypeInUse(this, TPartitionType::kKeyRange))
        setNewPartitionKeyDataForKeyRange(id);
    ++m_numPartitions;
}

void TSessWidgetInstance::setNewPartitionKeyDataForKeyRange(uint32_t partitionId) {
    // Gives the added partition the same key columns as the first one. When it is the only
    // partition there is no other to take them from.
    if (m_partitions.entries() <= 1) return;
    TWidgetPartition* added = getPartition(partitionId);
    TWidgetPartition* first = m_partitions[0];
    if (!QVASSERT(added != nullptr && first != nullptr && added != first)) return;
    const RWTPtrOrderedVector<TPartitionKeyRange>& ranges = first->getKeyRangeList();
    for (size_t i = 0; i < ranges.entries(); ++i) {
        const TPartitionKeyRange* range = ranges[i];
        if (range == nullptr) continue;
        // Only the key's identity is carried over: name, source instance and group. No limits are
        // copied, since the first partition's limits would make both partitions claim the same
        // rows.
        auto* empty = new TPartitionKeyRange;
        empty->m_keyName = range->m_keyName;
        empty->m_srcInstanceId = range->m_srcInstanceId;
        empty->m_groupId = range->m_groupId;
        // The index is the position in the first partition's list, counting null entries: if entry
        // 1 is null, entries 0 and 2 keep the indexes 0 and 2.
        empty->m_keyIndex = static_cast<uint32_t>(i);
        added->insertKeyRange(empty);
    }
}

void TSessWidgetInstance::deletePartitionInfo(uint32_t index) {
    // Takes a position in the list, not a partition id. The ids of the remaining partitions stay
    // as they are, and m_lastPartitionId is not lowered, so gaps in the ids are normal.
    if (!QVASSERT(index < m_partitions.entries())) return;
    delete m_partitions.removeAt(index);
    // The partitions behind the removed one have moved up a place, so all names are made afresh.
    for (TWidgetPartition* partition : m_partitions)
        if (partition != nullptr) partition->makeName();
    if (m_extensionId != 0 && m_sessionTask != nullptr) {
        RWTValOrderedVector<TRepSessionExtension*>* extensions = nullptr;
        m_sessionTask->getSessionExtensions(m_extensionId, extensions);
        std::unique_ptr<RWTValOrderedVector<TRepSessionExtension*>> owned(extensions);
        for (TRepSessionExtension* extension : *extensions) {
            RWTPtrOrderedVector<TExtnPartition>* partitions = extension->getPartitions();
            // The same position is removed from each extension, which relies on extension
            // partitions being in the same order as the widget partitions.
            if (QVASSERT(partitions != nullptr && index < partitions->entries()))
                delete partitions->removeAt(index);
        }
    }
    // The count is unsigned; the guard keeps it from wrapping to a huge number when it is already
    // 0.
    if (QVASSERT(m_numPartitions > 0)) --m_numPartitions;
}

void TSessWidgetInstance::removePartitionPointInfo(const RWTValOrderedVector<uint32_t>& ids,
                                                   uint32_t highestId) {
    // Makes this instance take over the partition ids given, as it must when it stops being a
    // partition point and joins another stage. Afterwards its count equals the number of ids, and
    // its counter equals highestId, so later ids continue from there.
    fixupWidgetPartitions(ids);
    if (m_extensionId != 0) fixupExtensionPartitions(ids);
    m_numPartitions = static_cast<uint32_t>(ids.entries());
    m_lastPartitionId = highestId;
}

void TSessWidgetInstance::fixupWidgetPartitions(const RWTValOrderedVector<uint32_t>& ids) {
    // Taken out first: the sorted list would reorder partitions while their ids change.
    std::vector<TWidgetPartition*> kept;
    kept.reserve(m_partitions.entries());
    for (TWidgetPartition* partition : m_partitions) kept.push_back(partition);
    // clear only empties the list without deleting; until addPartition below puts them back, kept
    // holds the only pointers to these partitions.
    m_partitions.clear();
    // Surplus partitions are deleted from the end and missing ones are appended. Partitions 1, 2,
    // 3 with ids 4 and 6 lose the third, and the first two become 4 and 6; settings stay with
    // their position, not with their id.
    while (kept.size() > ids.entries()) {
        delete kept.back();
        kept.pop_back();
    }
    while (kept.size() < ids.entries()) {
        TWidgetPartition* partition = createWidgetPartition();
        // If creation fails, kept stays shorter than ids. The last loop is bounded by kept, so ids
        // is still indexed within range.
        if (partition == nullptr) break;
        partition->setPartitionId(ids[kept.size()]);
        partition->setAttributes();
        kept.push_back(partition);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        kept[i]->setPartitionId(ids[i]);
        addPartition(kept[i]);
        kept[i]->makeName();
    }
}

void TSessWidgetInstance::fixupExtensionPartitions(const RWTValOrderedVector<uint32_t>& ids) {
    if (m_sessionTask == nullptr) return;
    RWTValOrderedVector<TRepSessionExtension*>* extensions = nullptr;
    m_sessionTask->getSessionExtensions(m_extensionId, extensions);
    std::unique_ptr<RWTValOrderedVector<TRepSessionExtension*>> owned(extensions);
    // The same steps as in fixupWidgetPartitions, for each extension sharing the id, so that both
    // sides end with the same ids in the same order. Here the names come from the extension,
    // looked up by the new id.
    for (TRepSessionExtension* extension : *extensions) {
        RWTPtrOrderedVector<TExtnPartition>* partitions = extension->getPartitions();
        if (!QVASSERT(partitions != nullptr)) continue;
        std::vector<TExtnPartition*> kept;
        kept.reserve(partitions->entries());
        for (TExtnPartition* partition : *partitions) kept.push_back(partition);
        partitions->clear();
        while (kept.size() > ids.entries()) {
            delete kept.back();
            kept.pop_back();
        }
        while (kept.size() < ids.entries()) {
            TExtnPartition* partition = extension->createExtnPartition();
            if (!QVASSERT(partition != nullptr)) break;
            partition->setPartitionId(ids[kept.size()]);
            partition->setAttributes();
            partition->setConnectionRefs();
            kept.push_back(partition);
        }
        for (size_t i = 0; i < kept.size(); ++i) {
            kept[i]->setPartitionId(ids[i]);
            kept[i]->setName(extension->getPartitionName(ids[i]));
            extension->addPartition(kept[i]);
        }
    }
}

void TSessWidgetInstance::synchronizePartitionIds(TSessWidgetInstance* target) {
    // Copies ids by position from this instance to target, which must have the same number of
    // partitions. Names, keys and other settings of target are not touched.
    if (!QVASSERT(target != nullptr) || target == this) return;
    if (!QVASSERT(target->m_partitions.entries() == m_partitions.entries())) return;
    for (size_t i = 0; i < m_partitions.entries(); ++i) {
        const uint32_t id = m_partitions[i]->getPartitionId();
        target->m_partitions[i]->setPartitionId(id);
        // The attributes below a partition carry its id as well, so they are stamped together with
        // it; otherwise they would still refer to the old id.
        TSessionTask::assignGroupIds(target->m_partitions[i]->getAttributeRoot(), id, 0x10);
    }
    if (target->m_extensionId != 0 && target->m_sessionTask != nullptr) {
        TRepSessionExtension* extension =
            target->m_sessionTask->getSessionExtension(target->m_instanceId, target->m_extensionId);
        RWTPtrOrderedVector<TExtnPartition>* partitions =
            extension != nullptr ? extension->getPartitions() : nullptr;
        if (QVASSERT(partitions != nullptr && partitions->entries() == m_partitions.entries()))
            for (size_t i = 0; i < m_partitions.entries(); ++i) {
                const uint32_t id = m_partitions[i]->getPartitionId();
                (*partitions)[i]->setPartitionId(id);
                TSessionTask::assignGroupIds((*partitions)[i]->getAttributeRoot(0), id, 0x10);
            }
    }
    // With the counter copied too, the next partition added to either instance gets the same id.
    target->m_lastPartitionId = m_lastPartitionId;
}

// ---- partitioning a session: pipelines, partition points, stages ----

TSessWidgetInstance* TSessWidgetInstance::findPrevious(
    const RWTPtrSortedVector<TSessWidgetInstance>* previous, int byId) const {
    // Finds this instance's counterpart in an earlier state of the session, or null. With byId 0
    // the ids may differ, so the index of the active scope is used if there is one, and the search
    // of TSessionTask otherwise.
    if (previous == nullptr) return nullptr;
    if (byId == 0) {
        if (const TSessWidgInstIndex* index = TSessWidgInstPreviousScope::indexFor(previous))
            return index->find(this);
        return TSessionTask::findFetchedSessWidgInst(this, *previous, 0);
    }
    // The list is sorted by instance id.
    size_t low = 0, high = previous->entries();
    // Finds the first entry whose id is not below ours. For ids 2, 5, 9 and wanted id 5: mid 1 is
    // not below, so high becomes 1; mid 0 is below, so low becomes 1, and entry 1 is the match.
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if ((*previous)[mid]->m_instanceId < m_instanceId)
            low = mid + 1;
        else
            high = mid;
    }
    // low equals the number of entries when every id is smaller, so the range is tested before the
    // entry is read.
    return low < previous->entries() && (*previous)[low]->m_instanceId == m_instanceId ? (*previous)[low]
                                                                                       : nullptr;
}

void TSessWidgetInstance::generatePipelineIds(TSessWidgetInstance* upstream,
                                              const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                              int byId) {
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return;
    // Called with a null upstream at the head of a flow, then by recursion for each output. The
    // first arrival hands down the upstream id; later arrivals must decide what to do when two
    // pipelines meet here.
    if (upstream != nullptr) {
        if (TWidgetInstance::isEndOfPipeline(upstream->m_pWidgetInstance, m_pWidgetInstance) != 0) return;
        if (m_bPipelineIdSet == 0) {
            QVASSERT(upstream->m_pipelineId != 0);
            m_pipelineId = upstream->m_pipelineId;
            m_bPipelineIdSet = 1;
        } else if (m_widgetType == kTswdgnstpartCustomType) {
            // A second path within the same pipeline brings nothing new, and everything below has
            // been visited already.
            if (upstream->m_pipelineId == m_pipelineId) return;
            // Reached from two pipelines: it starts a pipeline of its own.
            m_pipelineId = 0;
            // Clearing the flag makes the two blocks below choose an id as for the head of a
            // pipeline; the recursion then carries it to the outputs.
            m_bPipelineIdSet = 0;
        } else {
            if (upstream->m_pipelineId == m_pipelineId) return;
            auto* target = dynamic_cast<TTargetInstance*>(m_pWidgetInstance);
            const TRepTable* definition = m_pWidgetInstance->getWidget();
            const bool manyGroups = definition != nullptr && definition->getGroups() != nullptr &&
                                    definition->getGroups()->entries() > 1;
            // An XML target or one with several groups can be loaded by several pipelines at once,
            // so it gets id 0, for which getNumPartitionsForTarget looks at the inputs. Other
            // instances take the id of the path that arrived last and pass it on downstream.
            if (m_widgetType == TSessionTask::kTargetType &&
                ((target != nullptr && target->isXMLTarget() != 0) || manyGroups))
                m_pipelineId = 0;
            else
                m_pipelineId = upstream->m_pipelineId;
        }
    }
    if (m_bPipelineIdSet == 0) {
        if (TSessWidgetInstance* counterpart = findPrevious(previous, byId)) {
            m_pipelineId = counterpart->m_pipelineId;
            // The earlier id is kept so that pipelines hold their numbers from one state to the
            // next, unless it is 0 or another pipeline of this session has already taken it.
            if (m_pipelineId == 0 || m_sessionTask->isPipelineIdInUse(m_pipelineId) != 0) {
                m_pipelineId = m_sessionTask->nextPipelineId();
                m_sessionTask->addPipelineId(m_pipelineId);
            }
            m_bPipelineIdSet = 1;
        }
    }
    if (m_bPipelineIdSet == 0) {
        if (!QVASSERT(m_sessionTask != nullptr)) return;
        m_pipelineId = m_sessionTask->nextPipelineId();
        m_sessionTask->addPipelineId(m_pipelineId);
        m_bPipelineIdSet = 1;
    }
    // Comes last because each output reads m_pipelineId from here and expects it to be set.
    if (const RWTValOrderedVector<TWidgetInstance*>* outputs = m_pWidgetInstance->getOutputWidgetList())
        for (TWidgetInstance* output : *outputs)
            if (TSessWidgetInstance* below = boundSessionInstance(output); QVASSERT(below != nullptr))
                below->generatePipelineIds(this, previous, byId);
}

void TSessWidgetInstance::setupValidRepartitionPoints(TSessWidgetInstance* upstream,
                                                      const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                                      int byId) {
    // m_bProcessed is shared by three passes: this one, setupCanPartitionDownstreamFlag and
    // setupValidPartitionPoints. It has to be reset on all instances between them, or the next
    // pass returns at once.
    if (m_bProcessed != 0 || !QVASSERT(m_pWidgetInstance != nullptr)) return;
    // Must be set before canCreateRepartitionPoint is called below, since that refuses any
    // instance where this flag is 0.
    m_bCanRepartitionHere = m_pWidgetInstance->canRepartitionHere();
    if (TSessWidgetInstance* counterpart = findPrevious(previous, byId)) {
        // The earlier state decides first: no point there means none here. A point there is taken
        // over only if this instance may still have one. Instances with no counterpart fall back
        // on the automatic rule.
        if (counterpart->m_repartitionPoint == 0) {
            m_repartitionPoint = 0;
        } else if (m_repartitionPoint == 0) {
            QvUString message;
            int confirm = 0;
            uint32_t maxPartitions = 0;
            RWTValOrderedVector<TSessWidgetInstance*> affected(4);
            m_repartitionPoint = canCreateRepartitionPoint(message, confirm, maxPartitions, affected, 0);
        }
    } else if (m_pWidgetInstance->isAutoRepartitionPoint() != 0) {
        m_repartitionPoint = 1;
    }
    (void)upstream;
    // Applied last so that a forced point wins over whatever the earlier state said.
    // canRemoveRepartitionPoint later relies on this flag.
    m_bForcedRepartitionPoint = m_pWidgetInstance->forceRepartitionPoint();
    if (m_bForcedRepartitionPoint != 0) m_repartitionPoint = 1;
    if (const RWTValOrderedVector<TWidgetInstance*>* outputs = m_pWidgetInstance->getOutputWidgetList())
        for (TWidgetInstance* output : *outputs) {
            if (TWidgetInstance::isEndOfPipeline(m_pWidgetInstance, output) != 0) continue;
            if (TSessWidgetInstance* below = boundSessionInstance(output); QVASSERT(below != nullptr))
                below->setupValidRepartitionPoints(this, previous, byId);
        }
    m_bProcessed = 1;
}

void TSessWidgetInstance::setupCanPartitionDownstreamFlag(TSessWidgetInstance* upstream) {
    if (m_bProcessed != 0 || !QVASSERT(m_pWidgetInstance != nullptr)) return;
    // A refusal normally rules out partitioning from here down. A joiner is exempt, because it may
    // refuse only when both its inputs come from the same instance, which the assertion checks.
    if (canPartitionUpstream(upstream) == 0) {
        if (m_widgetType != TWidgetInstance::WIDGET_JOINER)
            m_bCanPartitionDownstream = 0;
        else
            QVASSERT(upstream != nullptr && dynamic_cast<TJoinerInstance*>(m_pWidgetInstance)
                                                ->isSameInputInstanceJoin(upstream->m_pWidgetInstance));
    }
    if (const RWTValOrderedVector<TWidgetInstance*>* outputs = m_pWidgetInstance->getOutputWidgetList())
        for (TWidgetInstance* output : *outputs) {
            TSessWidgetInstance* below = boundSessionInstance(output);
            if (!QVASSERT(below != nullptr)) continue;
            // Links inside the pipeline are followed. A link that ends the pipeline blocks
            // partitioning unless it leads into a joiner that is itself a partition point.
            if (TWidgetInstance::isEndOfPipeline(m_pWidgetInstance, output) == 0)
                below->setupCanPartitionDownstreamFlag(this);
            else if (output->getWidgetType() != TWidgetInstance::WIDGET_JOINER ||
                     below->m_repartitionPoint == 0)
                m_bCanPartitionDownstream = 0;
        }
    // A joiner that cannot be partitioned, or is not a partition point, also holds back the
    // pipeline feeding its master side. Those instances may have been processed already, so they
    // and everything above them are corrected directly.
    if (m_widgetType == TWidgetInstance::WIDGET_JOINER &&
        (m_bCanPartitionDownstream == 0 || m_repartitionPoint == 0))
        if (const RWTValOrderedVector<TWidgetInstance*>* inputs = m_pWidgetInstance->getInputWidgetList())
            for (TWidgetInstance* input : *inputs) {
                if (TWidgetInstance::isEndOfPipeline(input, m_pWidgetInstance) == 0) continue;
                TSessWidgetInstance* master = boundSessionInstance(input);
                if (!QVASSERT(master != nullptr)) continue;
                master->m_bCanPartitionDownstream = 0;
                master->fixFlagForJoinerAsNonRepartitionPoint();
            }
    // Runs after the outputs were visited, so a block found far downstream climbs back one level
    // with each return of the recursion.
    if (upstream != nullptr && m_bCanPartitionDownstream == 0) upstream->m_bCanPartitionDownstream = 0;
    m_bProcessed = 1;
}

void TSessWidgetInstance::fixFlagForJoinerAsNonRepartitionPoint() {
    // An explicit stack: chains upstream may be long.
    std::vector<TSessWidgetInstance*> pending{this};
    while (!pending.empty()) {
        TSessWidgetInstance* at = pending.back();
        pending.pop_back();
        const RWTValOrderedVector<TWidgetInstance*>* inputs =
            at->m_pWidgetInstance != nullptr ? at->m_pWidgetInstance->getInputWidgetList() : nullptr;
        if (inputs == nullptr) continue;
        for (TWidgetInstance* input : *inputs) {
            TSessWidgetInstance* above = boundSessionInstance(input);
            // A cleared flag is taken to have been spread upstream already, so that branch is not
            // climbed again. This also ensures that the loop ends.
            if (above == nullptr || above->m_bCanPartitionDownstream == 0) continue;
            above->m_bCanPartitionDownstream = 0;
            pending.push_back(above);
        }
    }
}

void TSessWidgetInstance::setupValidPartitionPoints(TSessWidgetInstance*,
                                                    const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                                    int byId) {
    if (m_bProcessed != 0) return;
    // Has to be called on a partition point. It fixes the partition count of the whole stage, then
    // gives every member its types and default partitions.
    if (!QVASSERT(m_repartitionPoint != 0)) return;
    TSessWidgetInstance* counterpart = findPrevious(previous, byId);
    // A previous instance whose count disagrees with its partitions gives no defaults.
    if (counterpart != nullptr && counterpart->m_numPartitions != counterpart->m_partitions.entries())
        counterpart = nullptr;
    // The count comes from the counterpart of the partition point alone and holds for the whole
    // stage; a member's own earlier count is not used. Without a usable counterpart the stage
    // starts with 1.
    m_numPartitions = counterpart != nullptr ? counterpart->m_numPartitions : 1;
    if (m_numPartitions == 0) m_numPartitions = 1;
    RWTValOrderedVector<TSessWidgetInstance*> members(16), points(4), below(4), masters(4), joiners(4);
    getAllInstancesInStage(members, points, below, masters, joiners);
    for (TSessWidgetInstance* member : members) {
        // An instance belongs to one stage, so meeting a processed member here means that stages
        // overlap. It is left as the first stage set it up.
        if (!QVASSERT(member->m_bProcessed == 0)) continue;
        member->m_bProcessed = 1;
        TSessWidgetInstance* old = member->findPrevious(previous, byId);
        // A previous instance whose count disagrees with its partitions is not used for defaults.
        if (old != nullptr && old->m_numPartitions != old->m_partitions.entries()) old = nullptr;
        if (member->m_pWidgetInstance != nullptr)
            member->m_bCanRepartitionHere = member->m_pWidgetInstance->canRepartitionHere();
        // Set before setValidPartitionTypes, which passes the count on; the legality tests and the
        // fallback below then refer to the new count.
        member->m_numPartitions = m_numPartitions;
        member->setValidPartitionTypes();
        if (member->m_repartitionPoint != 0) {
            const uint32_t fallback = member->getDefaultPartitionType();
            if (member->m_groups != nullptr && !member->m_groups->isEmpty()) {
                // When there are groups they hold the types, and the instance's own type stays 0.
                member->m_partitionType = 0;
                for (TSessWidgetGroup* group : *member->m_groups) {
                    if (group == nullptr) continue;
                    const TSessWidgetGroup* was = nullptr;
                    if (old != nullptr && old->m_groups != nullptr) {
                        if (byId != 0) {
                            for (const TSessWidgetGroup* candidate : *old->m_groups)
                                if (candidate != nullptr && candidate->m_groupId == group->m_groupId)
                                    was = candidate;
                        } else {
                            was = findFetchedGroup(group, old->m_groups);
                        }
                    }
                    // The earlier type survives only if it is still legal for the new count and
                    // switches. If a group had type A and A is no longer listed, it gets the
                    // default; so does a group with no counterpart.
                    group->m_partitionType =
                        was != nullptr && member->isPartitionTypeLegal(was->m_partitionType) != 0
                            ? was->m_partitionType
                            : fallback;
                }
            } else {
                member->m_partitionType = old != nullptr && old->m_partitionType != 0 &&
                                                  member->isPartitionTypeLegal(old->m_partitionType) != 0
                                              ? old->m_partitionType
                                              : fallback;
            }
        } else {
            // Inside a stage the data keeps the distribution of the partition point, so the other
            // members carry no type.
            member->m_partitionType = 0;
            if (member->m_groups != nullptr) member->setAllGroupPartitionTypes(0);
        }
        // Comes last because it reads the types, groups and count just set to decide how many
        // partitions to make and which keys to carry over.
        member->createDefaultPartitions(old, byId);
    }
}

uint32_t TSessWidgetInstance::fetchStageId(const RWTPtrSortedVector<TSessWidgetInstance>* previous,
                                           int byId) const {
    // An earlier stage id is reused only if the instance was a partition point then and is one
    // now. 0 tells the caller that there is no id to keep.
    const TSessWidgetInstance* counterpart = findPrevious(previous, byId);
    return counterpart != nullptr && counterpart->m_repartitionPoint != 0 && m_repartitionPoint != 0
               ? counterpart->m_stageId
               : 0;
}

int TSessWidgetInstance::isPartitionInfoValid(TSessWidgetInstance* upstream, TSessWidgetInstance*& offending,
                                              QvUString& message, std::unordered_set<uint32_t>& checked) {
    if (checked.count(m_instanceId) != 0) return 1;
    if (!QVASSERT(m_pWidgetInstance != nullptr)) return 1;
    // A refusal matters only with more than one partition. offending and message are written here
    // alone, so they are meaningful only when the result is 0.
    if (getNumberOfPartitions() > 1 && canPartitionUpstream(upstream) == 0) {
        offending = this;
        message.sprint(qvGetMsg(51107).c_str(), m_instanceName.c_str(), getNumberOfPartitions());
        return 0;
    }
    if (const RWTValOrderedVector<TWidgetInstance*>* outputs = m_pWidgetInstance->getOutputWidgetList())
        for (TWidgetInstance* output : *outputs) {
            if (TWidgetInstance::isEndOfPipeline(m_pWidgetInstance, output) != 0) continue;
            TSessWidgetInstance* below = boundSessionInstance(output);
            if (!QVASSERT(below != nullptr)) continue;
            if (below->isPartitionInfoValid(this, offending, message, checked) == 0) return 0;
        }
    // Entered only once everything below has passed, so finding an id in checked means that its
    // whole branch is in order. A failure leaves the walk at once without being recorded.
    checked.insert(m_instanceId);
    return 1;
}

// ---- editing partition points and partitions ----

namespace {
// A joiner's master input (the first input, or the second when the first feeds the detail side).
TWidgetInstance* tswdgnstpartMasterInput(TWidgetInstance* joiner) {
    const RWTValOrderedVector<TWidgetInstance*>* inputs =
        joiner != nullptr ? joiner->getInputWidgetList() : nullptr;
    if (inputs == nullptr || inputs->isEmpty()) return nullptr;
    TWidgetInstance* first = (*inputs)[0];
    // The link from the master side is the one that ends its pipeline. A single input is returned
    // without that test.
    if (inputs->entries() == 1 || TWidgetInstance::isEndOfPipeline(first, joiner) != 0) return first;
    QVASSERT(inputs->entries() == 2);
    return (*inputs)[1];
}

// Every instance of the glued stages whose count differs from count.
void tswdgnstpartAffected(const RWTValOrderedVector<TSessStage*>& stages, uint32_t count,
                          RWTValOrderedVector<TSessWidgetInstance*>& affected) {
    for (TSessStage* stage : stages) {
        // A stage that already has the wanted count will not change, so none of its members is
        // listed.
        if (stage->getPartitionCount() == count) continue;
        RWTValOrderedVector<TSessWidgetInstance*> members(16);
        stage->getAllInstancesInStage(members);
        for (TSessWidgetInstance* member : members) affected.append(member);
    }
}
}  // namespace

int TSessWidgetInstance::canCreateRepartitionPoint(QvUString& message, int& confirm, uint32_t& maxPartitions,
                                                   RWTValOrderedVector<TSessWidgetInstance*>& affected,
                                                   int effectCheck) {
    // With effectCheck 0 only the yes or no is worked out, and maxPartitions and affected stay as
    // the caller passed them. Otherwise affected lists the instances whose count would change, and
    // confirm is 1 if there are any.
    confirm = 0;
    if (m_bInDeadZone != 0 || m_bCanRepartitionHere == 0) {
        message = qvGetMsg(51061);
        return 0;
    }
    if (m_repartitionPoint != 0) {
        message = qvGetMsg(51079);
        return 0;
    }
    if (effectCheck == 0) return 1;
    const RWTValOrderedVector<TWidgetInstance*>* inputs =
        m_pWidgetInstance != nullptr ? m_pWidgetInstance->getInputWidgetList() : nullptr;
    // Making a joiner a partition point ties the stage feeding its master side to other stages,
    // which must then share one count. A joiner with a single input has no second side to bring
    // into line.
    if (m_widgetType == TWidgetInstance::WIDGET_JOINER && inputs != nullptr && inputs->entries() > 1) {
        QVASSERT(inputs->entries() == 2);
        TSessWidgetInstance* master = boundSessionInstance(tswdgnstpartMasterInput(m_pWidgetInstance));
        TSessStage* stage = master != nullptr ? master->getStage() : nullptr;
        if (QVASSERT(stage != nullptr)) {
            maxPartitions = stage->getMaxPartitions(this, 1);
            RWTValOrderedVector<TSessStage*> glued(16);
            stage->retrieveAllGluedStages(glued, maxPartitions, this, 1);
            tswdgnstpartAffected(glued, maxPartitions, affected);
        }
    }
    // Looks at the whole list, including anything the caller had put there, so affected should be
    // passed in empty.
    confirm = affected.isEmpty() ? 0 : 1;
    return 1;
}

int TSessWidgetInstance::canRemoveRepartitionPoint(QvUString& message, int& confirm, uint32_t& maxPartitions,
                                                   RWTValOrderedVector<TSessWidgetInstance*>& affected) {
    confirm = 0;
    if (m_repartitionPoint == 0) {
        message = qvGetMsg(TSWDGNSTPART_MSG_NOT_A_POINT);
        return 0;
    }
    // A forced point would be set again by the next setupValidRepartitionPoints, so removal is
    // refused.
    if (m_bForcedRepartitionPoint != 0) {
        message = qvGetMsg(51063);
        return 0;
    }
    if (m_widgetType == TWidgetInstance::WIDGET_JOINER) {
        TSessWidgetInstance* master = boundSessionInstance(tswdgnstpartMasterInput(m_pWidgetInstance));
        TSessStage* stage = master != nullptr ? master->getStage() : nullptr;
        if (QVASSERT(stage != nullptr)) {
            maxPartitions = stage->getMaxPartitions(this, 0);
            RWTValOrderedVector<TSessStage*> glued(16);
            stage->retrieveAllGluedStages(glued, maxPartitions, this, 0);
            tswdgnstpartAffected(glued, maxPartitions, affected);
        }
    }
    confirm = affected.isEmpty() ? 0 : 1;
    return 1;
}

int TSessWidgetInstance::canChangeNumPartitions(QvUString& message, uint32_t count,
                                                RWTValOrderedVector<TSessWidgetInstance*>& affected) {
    // Checks whether the stage can go to count partitions and, if so, lists in affected every
    // instance of the tied stages whose count would change. The stages themselves are not altered.
    if (m_repartitionPoint == 0) {
        message = qvGetMsg(TSWDGNSTPART_MSG_NOT_A_POINT);
        return 0;
    }
    // Reached, for example, when canDeletePartition is asked about the last partition: 1 - 1 gives
    // 0.
    if (count == 0) {
        message = qvGetMsg(51066);
        return 0;
    }
    // 64 itself is allowed. An instance with 64 partitions gets here through canAddPartition with
    // 65 and is refused.
    if (count > 64) {
        message.sprint(qvGetMsg(51065).c_str(), 64);
        return 0;
    }
    if (!QVASSERT(m_pStage != nullptr)) return 0;
    // Asked only when leaving a single partition, since a stage held at one partition cannot have
    // more to begin with. The stage writes the reason into message.
    if (m_numPartitions == 1 && count > 1 && m_pStage->amIForcedToBe1Partition(message) != 0) return 0;
    RWTValOrderedVector<TSessStage*> glued(16);
    m_pStage->retrieveAllGluedStages(glued, count, nullptr, 1);
    tswdgnstpartAffected(glued, count, affected);
    return 1;
}

int TSessWidgetInstance::canAddPartition(QvUString& message) {
    RWTValOrderedVector<TSessWidgetInstance*> affected(16);
    return canChangeNumPartitions(message, m_numPartitions + 1, affected);
}

int TSessWidgetInstance::canDeletePartition(QvUString& message, uint32_t, int) {
    RWTValOrderedVector<TSessWidgetInstance*> affected(16);
    // Neither the index nor the last argument affects the answer. With a count of 0 the unsigned
    // subtraction wraps to a huge number, which the upper limit then refuses.
    return canChangeNumPartitions(message, m_numPartitions - 1, affected);
}

TSessWidgetInstance* TSessWidgetInstance::getInputSessWidgetInstance() const {
    const RWTValOrderedVector<TWidgetInstance*>* inputs =
        m_pWidgetInstance != nullptr ? m_pWidgetInstance->getInputWidgetList() : nullptr;
    if (inputs == nullptr) return nullptr;
    auto* joiner = dynamic_cast<TJoinerInstance*>(m_pWidgetInstance);
    for (TWidgetInstance* input : *inputs) {
        TSessWidgetInstance* above = boundSessionInstance(input);
        if (above == nullptr) continue;
        if (joiner != nullptr) {
            // For a joiner the wanted input is the one in its own pipeline, not the master side,
            // whose link ends there. If both sides come from the same instance, either link will
            // do.
            if (TWidgetInstance::isEndOfPipeline(input, m_pWidgetInstance) == 0 ||
                joiner->isSameInputInstanceJoin(input) != 0)
                return above;
        } else if (above->m_stageId != 0) {
            return above;
        }
    }
    return nullptr;
}

int TSessWidgetInstance::createRepartitionPoint(uint32_t type) {
    QvUString message;
    int confirm = 0;
    uint32_t maxPartitions = 0;
    RWTValOrderedVector<TSessWidgetInstance*> affected(4);
    // The legality test below reads the cached list, so it is refreshed first.
    setValidPartitionTypes();
    if (!QVASSERT(canCreateRepartitionPoint(message, confirm, maxPartitions, affected, 0) != 0)) return -1;
    if (!QVASSERT(isPartitionTypeLegal(type) != 0)) return -1;
    TSessWidgetInstance* input = getInputSessWidgetInstance();
    // Until now this instance took its partitions from the stage of its input, so the two counts
    // must be equal. The input also supplies the id counter below.
    if (!QVASSERT(input != nullptr && input->m_numPartitions == m_numPartitions)) return -1;
    if (!QVASSERT(m_sessionTask != nullptr)) return -1;
    if (m_pWidgetInstance->hasPerGroupPartitions() != 0) {
        if (!QVASSERT(m_groups != nullptr)) return -1;
        setAllGroupPartitionTypes(type);
        m_partitionType = 0;
    } else {
        m_partitionType = type;
    }
    // The new point continues the numbering of the stage it splits from, so ids given out later do
    // not repeat ids already in use there.
    m_lastPartitionId = input->currentPartitionId();
    m_repartitionPoint = 1;
    // The session is told only after the type, counter and flag are in place, so it sees the
    // instance as a finished partition point. removeRepartitionPoint keeps the same order.
    m_sessionTask->createRepartitionPoint(this);
    return 0;
}

int TSessWidgetInstance::removeRepartitionPoint() {
    QvUString message;
    int confirm = 0;
    uint32_t maxPartitions = 0;
    RWTValOrderedVector<TSessWidgetInstance*> affected(4);
    if (!QVASSERT(canRemoveRepartitionPoint(message, confirm, maxPartitions, affected) != 0)) return -1;
    if (!QVASSERT(m_sessionTask != nullptr)) return -1;
    m_repartitionPoint = 0;
    // Keys, ranges and types mean something only at a partition point, so they are all removed
    // with it. Left behind, they would reappear if the point were created again.
    m_hashKeys.clearAndDestroy();
    for (TWidgetPartition* partition : m_partitions)
        if (partition != nullptr) partition->deleteKeyRanges(0);
    m_partitionType = 0;
    if (m_groups != nullptr) setAllGroupPartitionTypes(0);
    m_sessionTask->removeRepartitionPoint(this);
    return 0;
}

int TSessWidgetInstance::changeNumPartitions(uint32_t count, const RWTValOrderedVector<uint32_t>& indexes) {
    QvUString message;
    RWTValOrderedVector<TSessWidgetInstance*> affected(16);
    if (!QVASSERT(canChangeNumPartitions(message, count, affected) != 0)) return -1;
    // m_pStage needs no test here: canChangeNumPartitions has already refused an instance without
    // a stage. The change itself is made by the stage, since all its members must keep the same
    // count.
    m_pStage->changeNumPartitions(count, indexes, 0);
    return 0;
}

int TSessWidgetInstance::addPartition(uint32_t& newId) {
    if (!QVASSERT(m_pStage != nullptr)) return -1;
    // The new count is the larger of the stage's maximum and one more than now: with 3 partitions
    // and a maximum of 3 it is 4.
    uint32_t count = m_pStage->getMaxPartitions(nullptr, 1);
    if (count < m_numPartitions + 1) count = m_numPartitions + 1;
    const uint32_t before = m_lastPartitionId;
    if (changeNumPartitions(count, RWTValOrderedVector<uint32_t>(1)) != 0) return -1;
    // The new id is read back from the counter after the change, which is right only if exactly
    // one id was handed out. newId is written on success alone.
    QVASSERT(m_lastPartitionId == before + 1);
    newId = m_lastPartitionId;
    return 0;
}

int TSessWidgetInstance::deletePartition(uint32_t index) {
    RWTValOrderedVector<uint32_t> indexes(1);
    indexes.append(index);
    // index is a position, not an id. Deleting the only partition asks for a count of 0, which
    // changeNumPartitions refuses with -1.
    return changeNumPartitions(m_numPartitions - 1, indexes);
}

int TSessWidgetInstance::isWidgetPartitionable() {
    if (m_repartitionPoint == 0) return 0;
    // The flag worked out by setupCanPartitionDownstreamFlag answers at once when set. When it is
    // clear, the stage is walked, because the flag can also have been cleared by something outside
    // this stage.
    if (m_bCanPartitionDownstream != 0) return 1;
    QvUString message;
    return stageIsPartitionable(nullptr, message);
}

int TSessWidgetInstance::stageIsPartitionable(TSessWidgetInstance* upstream, QvUString& message) {
    // Visits the stage breadth first, keeping each instance with the one it was reached from,
    // since canPartitionUpstream depends on that pair. The explicit queue avoids deep recursion on
    // long chains.
    std::deque<std::pair<TSessWidgetInstance*, TSessWidgetInstance*>> queue{{this, upstream}};
    std::unordered_set<uint32_t> visited;
    const QvUString name =
        m_pWidgetInstance != nullptr ? m_pWidgetInstance->getInstanceName() : m_instanceName;
    while (!queue.empty()) {
        // The pair is copied out, so both pointers stay usable after pop_front has removed the
        // entry.
        auto [at, above] = queue.front();
        queue.pop_front();
        if (at->canPartitionUpstream(above) == 0) {
            // The message names the instance the question was asked about, not the one further
            // down that refused.
            message = name;
            return 0;
        }
        const RWTValOrderedVector<TWidgetInstance*>* outputs =
            at->m_pWidgetInstance != nullptr ? at->m_pWidgetInstance->getOutputWidgetList() : nullptr;
        if (outputs == nullptr) continue;
        for (TWidgetInstance* output : *outputs) {
            TSessWidgetInstance* below = boundSessionInstance(output);
            // The next partition point starts a stage of its own, so the walk ends before it.
            if (below == nullptr || below->m_repartitionPoint != 0) continue;
            if (TWidgetInstance::isEndOfPipeline(at->m_pWidgetInstance, output) != 0) {
                // An instance across a pipeline-ending link is asked whether it accepts the
                // partitions, but its outputs are not walked.
                if (below->canPartitionUpstream(at) == 0) {
                    message = name;
                    return 0;
                }
                continue;
            }
            // Each instance is queued once, with the first upstream that reaches it, so branches
            // that join again are not walked twice.
            if (visited.insert(output->getObjectId()).second) queue.emplace_back(below, at);
        }
    }
    return 1;
}
