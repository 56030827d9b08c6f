// The joiner instance: which upstream instance feeds which side, sorted input and partitioning,
// the hash keys taken from the join condition, and one cache directory for all partitions of a
// session unless the joiner is a repartition point.

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/widgdep.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1.h"
#include "reposit/transformations/allwidg1rules.h"

namespace {

// The joiner's attributes by their numbers within the kind.
enum : uint32_t {
    ATTR_CASE_SENSITIVE = 1,
    ATTR_CACHE_DIR = 2,
    ATTR_CONDITION = 3,
    ATTR_JOIN_TYPE = 4,
    ATTR_NULL_LOW_MASTER = 5,
    ATTR_NULL_LOW_DETAIL = 6,
    INSTJOINER_ATTR_TRACING = 9,
    // This number is never read from the tree: the algorithm follows from ATTR_SORTED, and the
    // number serves to look up the algorithm's display text.
    ATTR_ALGORITHM = 12,
    ATTR_INPUT_ORDER = 13,
    ATTR_SCOPE = 14,
    ATTR_SORTED = 15,
};
constexpr uint32_t kInstjoinerJoinerType = 12;

using InstanceList = RWTValOrderedVector<TWidgetInstance*>;
using InstjoinerPortList = RWTValOrderedVector<TTableField*>;

// Gives exactly 1 or 0 instead of the masked bit, because getGroupFieldList and getHashKeys
// compare the result with a 0/1 value of their own. The port must not be null.
int isMaster(const TTableField* port) {
    return (port->m_portType & TJoinerInstance::kMasterPort) != 0 ? 1 : 0;
}

// Several links usually come from one upstream instance, one for each connected port. Keeping the
// first occurrence leaves the list in link order, which is the order sideSource asks in.
void instjoinerAppendOnce(InstanceList& list, TWidgetInstance* instance) {
    if (!list.contains(instance)) list.append(instance);
}

// The first virtual source the instances of a side lead to, or null.
TWidgetInstance* sideSource(const InstanceList& side) {
    for (TWidgetInstance* instance : side) {
        TWidgetInstance* found = nullptr;
        // Only a result of 1 makes the found pointer count; after any other result the next
        // instance of the side is asked.
        if (instance->findVirtualSourceAux(found) == 1) return found;
    }
    return nullptr;
}

// Gives null both for a null object and for one whose repository object is of another class. The
// assertion reports it but does not stop the call, so callers test the result.
TSessWidgetInstance* sessionOf(IRepositAttrObject* object) {
    auto* session =
        object != nullptr ? dynamic_cast<TSessWidgetInstance*>(object->getRepositObject()) : nullptr;
    QVASSERT(session != nullptr);
    return session;
}

}  // namespace

void TJoinerInstance::bitwiseCopy(const TRepositObject* source) {
    const TJoinerInstance* copied = copyInstanceFields<TJoinerInstance>(source);
    // Without a source to copy from, the archived list and word of this joiner stay as they are.
    if (copied == nullptr) return;
    const TJoinerInstance& other = *copied;
    // Each joiner frees its own list, so a copy gets a list of its own with the same objects.
    m_archivedList.reset(other.m_archivedList ? new RWTValOrderedVector<TObject*>(*other.m_archivedList)
                                              : nullptr);
    m_archivedWord = other.m_archivedWord;
}

// ---- attributes ----

int TJoinerInstance::useCaseComparison(uint32_t partitionId) {
    // The partition number picks the attribute tree, so the same attribute may read differently in
    // two partitions. Code that needs one answer for the whole joiner asks for partition 0.
    return instattr::intOf(getAttributeRoot(partitionId), ATTR_CASE_SENSITIVE);
}

QvUString TJoinerInstance::getCacheDir(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), ATTR_CACHE_DIR);
}

QvUString TJoinerInstance::getJoinCondition(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), ATTR_CONDITION);
}

TJoinerInstance::QVEnumJoinType TJoinerInstance::getJoinType(uint32_t partitionId) {
    return static_cast<QVEnumJoinType>(instattr::intOf(getAttributeRoot(partitionId), ATTR_JOIN_TYPE));
}

// Side 1 is the master and any other value means the detail. A stored value other than 1 reads as
// 0.
int TJoinerInstance::isNullLow(int side) {
    return instattr::intOf(readAttributes(), side == 1 ? ATTR_NULL_LOW_MASTER : ATTR_NULL_LOW_DETAIL) == 1 ? 1
                                                                                                       : 0;
}

int TJoinerInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), INSTJOINER_ATTR_TRACING);
}

TJoinerInstance::QVEnumJoinInputOrder TJoinerInstance::getInputOrder(uint32_t partitionId) {
    return static_cast<QVEnumJoinInputOrder>(
        instattr::intOf(getAttributeRoot(partitionId), ATTR_INPUT_ORDER));
}

QvUString TJoinerInstance::getInputOrderString(uint32_t partitionId) {
    const QVEnumJoinInputOrder order = getInputOrder(partitionId);
    TRepObjectAttr* node = instattr::node(getAttributeRoot(partitionId), ATTR_INPUT_ORDER);
    // A tree without the attribute gives an empty text, although getInputOrder still returns a
    // number for it.
    return node != nullptr ? node->getValueString(order) : QvUString();
}

// The partition number is ignored, so the scope is the same for all partitions. canRepartitionHere
// and isActiveForTC both rest on this value.
int TJoinerInstance::getTransformationScope(uint32_t) {
    return instattr::ownScopeOf(readAttributes(), ATTR_SCOPE);
}

int TJoinerInstance::isSortedInput(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), ATTR_SORTED);
}

// Derived from the sorted-input attribute on each call, so the two cannot disagree: any nonzero
// value there means a merge join, zero a nested loop.
TJoinerInstance::QVEnumJoinAlgorithm TJoinerInstance::getJoinAlgorithm(uint32_t partitionId) {
    return isSortedInput(partitionId) != 0 ? JOIN_SORTED_MERGE : JOIN_NESTED_LOOP;
}

QvUString TJoinerInstance::getJoinAlgorithmString(uint32_t partitionId) {
    // The texts belong to the "Join Algorithm" attribute, which the tree need not hold.
    TRepObjectAttr algorithm;
    // Object type and attribute number together identify the attribute whose texts are wanted, so
    // both are set before the text is asked for.
    algorithm.setObjectType(kInstjoinerJoinerType);
    algorithm.setAttrId(ATTR_ALGORITHM);
    return algorithm.getValueString(getJoinAlgorithm(partitionId));
}

int TJoinerInstance::isSortMergeConcurrent() {
    return getJoinAlgorithm(0) == JOIN_SORTED_MERGE ? 1 : 0;
}

// ---- sides ----

TTableField* TJoinerInstance::joinerPort(const TWidgetDependency* link) const {
    TTableField* port = link->getToField();
    // A link without a target port is reported and null is still returned, so each caller checks
    // the port again.
    QVASSERT(port != nullptr);
    return port;
}

// The first matching link decides for the whole upstream instance. The answer 0 means the detail
// side, but also an upstream that has no matching link, so it does not prove a connection.
int TJoinerInstance::isMasterInput(TWidgetInstance* upstream, uint32_t groupId) {
    if (!QVASSERT(upstream != nullptr) || !QVASSERT(m_dependencies != nullptr)) return 0;
    const uint32_t upstreamId = upstream->getObjectId();
    for (const TWidgetDependency* link : *m_dependencies) {
        if (link == nullptr || link->m_fromInstanceId != upstreamId) continue;
        // Group 0 accepts a link from any port. Another number accepts just the links leaving
        // through that output group, which matters when an upstream instance feeds the master from
        // one group and the detail from another.
        if (groupId != 0) {
            const TTableField* from = link->getFromField();
            if (from == nullptr || from->m_outputGroupId != groupId) continue;
        }
        const TTableField* port = joinerPort(link);
        return port != nullptr ? isMaster(port) : 0;
    }
    return 0;
}

// Returns 1 when a single upstream instance feeds master and detail ports alike. More than one
// input instance rules this out before any link is looked at.
int TJoinerInstance::isSameInputInstanceJoin(TWidgetInstance* upstream) {
    if (!m_inputInstances || m_inputInstances->entries() != 1) return 0;
    if (!QVASSERT(upstream != nullptr) || !QVASSERT(m_dependencies != nullptr)) return 0;
    bool master = false;
    bool detail = false;
    for (const TWidgetDependency* link : *m_dependencies) {
        // Links that start at this joiner are its outputs and say nothing about its inputs.
        if (link == nullptr || link->m_fromInstanceId == m_instanceId) continue;
        if (link->m_fromInstanceId != upstream->getObjectId()) return 0;
        const TTableField* port = joinerPort(link);
        if (port == nullptr) continue;
        (isMaster(port) ? master : detail) = true;
    }
    if (!master || !detail) return 0;
    // One pipeline feeding both sides can only be joined by merging sorted input.
    QVASSERT(isSortMergeConcurrent());
    return 1;
}

void TJoinerInstance::findVirtualSources(InstanceList& out) {
    if (m_virtualSourceVisited) return;
    // Set before the walk, so reaching this joiner again by another path adds nothing. The flag is
    // not cleared here; until it is, a further search returns at once with nothing added.
    m_virtualSourceVisited = 1;
    if (!m_dependencies || !m_inputInstances || !QVASSERT(m_widget != nullptr)) return;
    InstanceList masters(4);
    InstanceList details(4);
    for (const TWidgetDependency* link : *m_dependencies) {
        if (link == nullptr) continue;
        for (TWidgetInstance* input : *m_inputInstances) {
            // A link names its source by number, so it is matched against the input instances to
            // get the object itself.
            if (input == nullptr || input->getObjectId() != link->m_fromInstanceId) continue;
            const TTableField* port = m_widget->getField(link->m_toFieldId);
            if (!QVASSERT(port != nullptr)) continue;
            instjoinerAppendOnce(isMaster(port) ? masters : details, input);
        }
    }
    // The master's source goes in before the detail's. Each side adds one source at most, and a
    // side that leads to none adds nothing, so position alone does not tell the sides apart.
    for (const InstanceList* side : {&masters, &details})
        if (TWidgetInstance* source = sideSource(*side)) out.append(source);
}

// Appends in port order and does not empty the list first. Any group other than the master's is
// treated as the detail group, after an assertion.
void TJoinerInstance::getGroupFieldList(InstjoinerPortList& list, uint32_t groupId) {
    auto* widget = dynamic_cast<TRepWidget*>(m_widget);
    if (!QVASSERT(widget != nullptr) || !QVASSERT(widget->getPorts() != nullptr)) return;
    if (groupId != MASTER_GROUP) QVASSERT(groupId == DETAIL_GROUP);
    const int wantMaster = groupId == MASTER_GROUP ? 1 : 0;
    for (TWidgetField* port : *widget->getPorts())
        if (port != nullptr && isMaster(port) == wantMaster) list.append(port);
}

// ---- partitioning and transactions ----

int TJoinerInstance::getHashKeys(InstjoinerPortList*& ports, QvUString&, int& flag, uint32_t groupId) {
    QVASSERT(getPartitionType(0) == TPartitionType::kHashAutoKeys);
    // Set before the first check that can fail, so the caller sees 1 on the error paths too.
    flag = 1;
    if (!QVASSERT(dynamic_cast<TJoinerWidget*>(m_widget) != nullptr)) return -1;
    // A list made here is handed to the caller through the reference and stays there even when -1
    // is returned.
    if (ports == nullptr) ports = new InstjoinerPortList(4);
    RWTPtrOrderedVector<QvUString> tokens;
    QVASSERT(TJoinerWidget::getExprTokens(getJoinCondition(0), &tokens) == 0);
    // The tokens come in fours: master port, operator, detail port, conjunction.
    const size_t n = tokens.entries();
    // One comparison takes at least three tokens. With "A = B AND C = D" there are seven, and the
    // loop stops at 0 and 4: the master keys are tokens 0 and 4 (A, C), the detail keys tokens 2
    // and 6 (B, D).
    int result = n < 3 ? -1 : 0;
    const bool master = groupId == MASTER_GROUP;
    if (!master) QVASSERT(groupId == DETAIL_GROUP);
    for (size_t i = 0; result == 0 && i < n; i += 4) {
        // A last comparison cut short fails the call: with five tokens, i is 4 and 6 is past the
        // end. Keys of earlier comparisons are in the list by then. The loop is left with break,
        // not return, so that the tokens are still freed below.
        if (i + 2 >= n) {
            result = -1;
            break;
        }
        TTableField* key = m_widget->getField(*tokens[master ? i : i + 2]);
        // A name that is no port, or a port of the other side, is reported and skipped without
        // changing the result.
        if (!QVASSERT(key != nullptr) || !QVASSERT(isMaster(key) == (master ? 1 : 0))) continue;
        ports->append(key);
    }
    tokens.clearAndDestroy();
    return result;
}

int TJoinerInstance::canRepartitionHere() {
    return getTransformationScope(0) != 0 ? 1 : 0;
}

int TJoinerInstance::canPartitionUpstream(TWidgetInstance* upstream) {
    // A repartition point accepts partitions on both sides. Elsewhere an upstream that feeds the
    // master is refused.
    if (isRepartitionPoint()) return 1;
    return isMasterInput(upstream, 0) == 0 ? 1 : 0;
}

void TJoinerInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int a, int,
                                             int c) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    // A join without sorted input is offered hash partitioning alone, which brings equal keys of
    // both sides into one partition.
    if (getJoinAlgorithm(0) != JOIN_SORTED_MERGE) {
        list->append(TPartitionType(TPartitionType::kHashAutoKeys, 1));
        return;
    }
    // For a merge join, either flag or an enclosing transaction scope leaves pass-through as the
    // one choice.
    if (c != 0 || isInTransactionScope(0) || a != 0) {
        list->append(TPartitionType(TPartitionType::kPassThrough, 1));
        return;
    }
    // An unrestricted merge join gets both types, hash first. In each of the three outcomes
    // exactly one entry carries the second value 1.
    list->append(TPartitionType(TPartitionType::kHashAutoKeys, 1));
    list->append(TPartitionType(TPartitionType::kPassThrough, 0));
}

int TJoinerInstance::isActiveForTC() {
    // Narrower than canRepartitionHere, which takes any nonzero scope: with scope 1 the joiner can
    // repartition but is not active here.
    return getTransformationScope(0) == 2 ? 1 : 0;
}

// ---- cache directory ----

int TJoinerInstance::changeAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                     TRepObjectAttr* root) {
    return changingAttribute(name, attribute, attributeId, root, 0, 0);
}

int TJoinerInstance::revertAttribute(const QvUChar* name, int revertValue, TRepObjectAttr* attribute,
                                     uint32_t attributeId, TRepObjectAttr* root) {
    return changingAttribute(name, attribute, attributeId, root, 1, revertValue);
}

int TJoinerInstance::changingAttribute(const QvUChar* name, TRepObjectAttr* attribute, uint32_t attributeId,
                                       TRepObjectAttr* root, int revert, int revertValue) {
    // The base class makes the change first. The other partitions are aligned after it, so they
    // copy the new value, and a nonzero result leaves them untouched.
    const int result = TWidgetInstance::changeAttribute(name, attribute, attributeId, root);
    // The attribute may be named by its number or by the object passed in, so either one is enough
    // to recognise the cache directory.
    const bool cacheDir =
        attributeId == ATTR_CACHE_DIR || (attribute != nullptr && attribute->getAttrId() == ATTR_CACHE_DIR);
    if (m_sessionAttrObject == nullptr || result != 0 || !cacheDir) return result;
    TSessWidgetInstance* session = sessionOf(m_sessionAttrObject);
    if (session == nullptr) return result;
    QVASSERT(root != nullptr);
    // A repartition point regroups the rows, so each partition may keep a directory of its own.
    if (session->isRepartitionPoint()) return result;
    alignCacheDirOnChange(*session, ATTR_CACHE_DIR, revert, revertValue);
    return result;
}

void TJoinerInstance::alignCacheDirsForValidation() {
    TSessWidgetInstance* session = sessionOf(m_sessionAttrObject);
    if (session == nullptr) return;
    // At a repartition point the partitions keep their own directories; validation then just
    // resets their marks.
    alignCacheDirOnValidate(*session, ATTR_CACHE_DIR, session->isRepartitionPoint());
}

int TJoinerInstance::validateAtts(TRepObjectAttr* root, zostream* log, QvUString* error, const QvUChar* name,
                                  int mode, const QvUChar* name2) {
    // Alignment comes before the base check, so that the check sees the directories as they will
    // be used. A joiner outside a session has no partitions to align.
    if (m_sessionAttrObject != nullptr) alignCacheDirsForValidation();
    return TWidgetInstance::validateAtts(root, log, error, name, mode, name2);
}
