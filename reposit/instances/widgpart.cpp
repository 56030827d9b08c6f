// How an instance bound into a session answers partitioning questions, through the session's
// copy of the instance, and the defaults that decide the partition types a partition point may
// take.

#include <memory>

#include "reposit/instances/widginst.h"
#include "reposit/object/tattrobj.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/source_target/tsrctarg.h"

namespace {
// The partition types a partition point may take when nothing restricts it: database
// partitioning and hashing on automatic keys are never offered here.
constexpr uint32_t kWidgpartOfferedTypes[] = {TPartitionType::kPassThrough, TPartitionType::kRoundRobin,
                                              TPartitionType::kKeyRange, TPartitionType::kHashUserKeys};
}  // namespace

// Both ways to fail give null: there is no session attribute object, or the repository object it
// hands back is of another class. Callers in this file test the result and fall back to 0, an
// empty string or -1.
TSessWidgetInstance* TWidgetInstance::sessionInstance() const {
    if (!QVASSERT(m_sessionAttrObject != nullptr)) return nullptr;
    auto* instance = dynamic_cast<TSessWidgetInstance*>(m_sessionAttrObject->getRepositObject());
    QVASSERT(instance != nullptr);
    return instance;
}

uint32_t TWidgetInstance::getNumberOfPartitions() {
    TSessWidgetInstance* si = sessionInstance();
    return si != nullptr ? si->getNumberOfPartitions() : 0;
}

// Without a session copy the list stays exactly as it was passed in; nothing here clears it.
void TWidgetInstance::getPartitionIds(RWTValOrderedVector<uint32_t>& out) {
    if (TSessWidgetInstance* si = sessionInstance()) si->getPartitionIds(out);
}

int TWidgetInstance::isRepartitionPoint() {
    TSessWidgetInstance* si = sessionInstance();
    return si != nullptr ? si->isRepartitionPoint() : 0;
}

uint32_t TWidgetInstance::getPartitionType(uint32_t groupId) {
    TSessWidgetInstance* si = sessionInstance();
    return si != nullptr ? si->getPartitionType(groupId) : 0;
}

QvUString TWidgetInstance::getMappletInstName() {
    TSessWidgetInstance* si = sessionInstance();
    return si != nullptr ? si->getMappletInstName() : QvUString();
}

// Returns 0 with the ports of the group's hash keys, in key order, or -1. A null list is replaced
// by a new one that is left to the caller, and a given list is added to without being cleared.
// With keys of groups 1, 2, 1 and group 1 asked for, the first and third keys' ports are appended.
// A key that names no port ends the walk with the message in error, and the ports appended before
// it stay in the list.
int TWidgetInstance::getHashKeys(RWTValOrderedVector<TTableField*>*& ports, QvUString& error, int& flag,
                                 uint32_t groupId) {
    QVASSERT(getPartitionType(groupId) == TPartitionType::kHashUserKeys);
    flag = 0;
    TSessWidgetInstance* si = sessionInstance();
    if (si == nullptr || !QVASSERT(!si->getHashKeyList().isEmpty()) || !QVASSERT(m_widget != nullptr)) return -1;
    if (ports == nullptr) ports = new RWTValOrderedVector<TTableField*>(si->getHashKeyList().entries());
    for (const THashKey* key : si->getHashKeyList()) {
        if (key == nullptr || key->m_groupId != groupId) continue;
        TTableField* port = m_widget->getField(key->getName());
        if (port == nullptr) {
            error.clear();
            error.sprint(qvGetMsg(MSG_HASH_KEY_PORT).c_str(), m_name.c_str());
            return -1;
        }
        ports->append(port);
    }
    return 0;
}

// The ports come from the first partition alone, while ranges gets one list per partition, indexed
// by position. With 3 partitions and 2 ranges each in the group, ports gains 2 entries and ranges
// holds 3 lists of 2. An array passed in by the caller needs at least as many lists as there are
// partitions, and they must be empty, because their entry counts are compared with the first
// partition's.
int TWidgetInstance::getKeyRanges(RWTValOrderedVector<TTableField*>*& ports,
                                  RWTValOrderedVector<TPartitionKeyRange*>*& ranges, QvUString& error,
                                  uint32_t groupId) {
    QVASSERT(getPartitionType(groupId) == TPartitionType::kKeyRange);
    TSessWidgetInstance* si = sessionInstance();
    if (si == nullptr || !QVASSERT(m_widget != nullptr)) return -1;
    const uint32_t n = si->getNumberOfPartitions();
    if (!QVASSERT(n >= 2)) return -1;
    TWidgetPartition* first = si->getPartition(si->getPartitionId(0));
    if (!QVASSERT(first != nullptr)) return -1;
    if (ports == nullptr) ports = new RWTValOrderedVector<TTableField*>();
    size_t counted = 0;
    for (const TPartitionKeyRange* range : first->getKeyRangeList()) {
        if (range == nullptr || range->m_groupId != groupId) continue;
        ++counted;
        TTableField* port = m_widget->getField(range->getName());
        if (port == nullptr) {
            error.clear();
            error.sprint(qvGetMsg(MSG_KEY_RANGE_PORT).c_str(), m_name.c_str());
            return -1;
        }
        ports->append(port);
    }
    // A group without ranges fails here, before the array is made, so ranges is still what the
    // caller passed.
    if (!QVASSERT(counted > 0)) return -1;
    // Made with new[], so it has to be freed with delete[]. The ranges put into it are the
    // partitions' own objects, not copies.
    if (ranges == nullptr) ranges = new RWTValOrderedVector<TPartitionKeyRange*>[n];
    for (uint32_t i = 0; i < n; ++i) {
        TWidgetPartition* partition = si->getPartition(si->getPartitionId(i));
        if (!QVASSERT(partition != nullptr)) return -1;
        for (TPartitionKeyRange* range : partition->getKeyRangeList())
            if (range != nullptr && range->m_groupId == groupId) ranges[i].append(range);
        // Every partition splits the same keys: as many ranges as the first.
        if (!QVASSERT(ranges[i].entries() == counted)) return -1;
    }
    return 0;
}

void TWidgetInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int a, int b,
                                             int c) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    // One of the three flags, or a transformation scope of 1 for group 0, is enough to leave
    // pass-through as the single choice.
    if (a || b || c || getTransformationScope(0) == 1) {
        list->append(TPartitionType(TPartitionType::kPassThrough, 1));
        return;
    }
    // Appends four entries in the order of the array, where only pass-through carries 1 as its
    // second value.
    for (uint32_t type : kWidgpartOfferedTypes)
        list->append(TPartitionType(type, type == TPartitionType::kPassThrough ? 1 : 0));
}

// The conditional binds more loosely than the or, so either kind of DSQ gives 2 and everything
// else 1.
int TWidgetInstance::getOutputIsRepeatable(uint32_t) {
    return isDSQWidget() || isGeneratedDSQ() ? 2 : 1;
}
