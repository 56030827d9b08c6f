// Aggregator and rank instances (their group-by, aggregate and rank ports, hash keys, sorted
// input and partitioning) and the external procedure instance (its procedure settings and the
// editing of its initialisation properties).

#include <memory>

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/utils/qvmsg.h"
#include "reposit/sessions/tswdgnst.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1rules.h"
#include "reposit/transformations/trinprop.h"
#include "reposit/transformations/twidget.h"

namespace {

using InstaggPortList = RWTValOrderedVector<TTableField*>;

// Attributes by their numbers within each kind.
enum : uint32_t { AGG_CACHE_DIR = 1, INSTAGG_AGG_TRACING = 2, AGG_SORTED = 3, AGG_SCOPE = 6 };
// A number means something else in each kind: 3 is the sorted input flag for an aggregator, the
// rank count for a rank and the procedure name for an external procedure.
enum : uint32_t {
    RANK_TOP = 2,
    INSTAGG_RANK_COUNT = 3,
    RANK_CASE_SENSITIVE = 4,
    INSTAGG_RANK_TRACING = 5,
    RANK_SCOPE = 8
};
enum : uint32_t {
    EP_TYPE = 1,
    EP_MODULE = 2,
    EP_PROCEDURE = 3,
    EP_RUNTIME_LOCATION = 4,
    EP_CONFIG_FILE = 5,
    EP_TRACING = 6,
    EP_PARTITIONABLE = 7,
};

// The edit flags a property of the procedure's own gets: the fourth for type 2, else the
// fifth and the first.
constexpr int kTypeTwoFlag = 3;
constexpr int kOtherFlags[] = {4, 0};

}  // namespace

// ---- aggregator ----

QvUString TAggregateInstance::getCacheDir(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), AGG_CACHE_DIR);
}

int TAggregateInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), INSTAGG_AGG_TRACING);
}

int TAggregateInstance::isInputSorted(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), AGG_SORTED);
}

// The partition argument is ignored; the scope comes from readAttributes() and is the same for
// every partition.
int TAggregateInstance::getTransformationScope(uint32_t) {
    return instattr::ownScopeOf(readAttributes(), AGG_SCOPE);
}

// Walks the definition's expressions and collects the output port of each one of the wanted type,
// in expression order. The caller owns the returned list, but not the ports in it. Null means no
// usable definition or no expressions at all; expressions without a match give an empty list, so
// callers have to handle both.
InstaggPortList* TAggregateInstance::portsOfExpressions(int exprType, bool assertMissing) {
    auto* widget = dynamic_cast<TRepWidget*>(m_widget);
    if (!QVASSERT(widget != nullptr) || !QVASSERT(widget->getEvalObjects() != nullptr)) return nullptr;
    const TEvalObjectList& expressions = *widget->getEvalObjects();
    if (expressions.isEmpty()) return nullptr;
    auto* ports = new InstaggPortList(64);
    for (const TEvalObject* expression : expressions) {
        if (expression == nullptr || expression->m_exprType != exprType) continue;
        TTableField* port = widget->getField(expression->m_outputFieldId);
        // A port the list cannot give would fail whoever walks it: it is left out.
        if (port == nullptr) {
            // Group-by and rank ports are expected to exist, so a missing one is asserted; for
            // aggregates it is passed over quietly.
            if (assertMissing) qvassert(__FILE__, __LINE__);
            continue;
        }
        ports->append(port);
    }
    return ports;
}

InstaggPortList* TAggregateInstance::getGroupByList() {
    return portsOfExpressions(TEvalObject::EXPR_GROUPBY, true);
}

InstaggPortList* TAggregateInstance::getAggregateList() {
    return portsOfExpressions(TEvalObject::EXPR_AGGREGATE, false);
}

// Appends the group-by ports to the caller's list and keeps what is already in it. If ports is
// null, a new list is made that the caller must free. The return value and flag are 0 in every
// case, so they say nothing about whether keys were found.
int TAggregateInstance::getHashKeys(InstaggPortList*& ports, QvUString&, int& flag, uint32_t) {
    QVASSERT(getPartitionType(0) == TPartitionType::kHashAutoKeys);
    flag = 0;
    // Frees only the temporary list when the method ends; the ports copied from it remain valid.
    std::unique_ptr<InstaggPortList> groupBy(getGroupByList());
    // Also runs when there is no group-by list, so ports is never null on return.
    if (ports == nullptr) ports = new InstaggPortList(groupBy ? groupBy->entries() : 0);
    if (groupBy)
        for (TTableField* port : *groupBy) ports->append(port);
    return 0;
}

// Unsorted input gives 1; any non-zero sorted setting gives 0. As in getValidPartitionTypes,
// partition 0 stands for all.
int TAggregateInstance::isAutoRepartitionPoint() {
    return isInputSorted(0) == 0 ? 1 : 0;
}

void TAggregateInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list, uint32_t, int, int,
                                                int c) {
    // Without a list there is nothing to fill: making one here would only leave it unfreed.
    if (list == nullptr) return;
    // Any one of these conditions limits the choice to pass-through. Otherwise automatic hash keys
    // come first, which is the type getHashKeys asserts before it supplies the group-by ports.
    if (c != 0 || isInTransactionScope(0) || isInputSorted(0) != 0) {
        list->append(TPartitionType(TPartitionType::kPassThrough, 1));
        return;
    }
    list->append(TPartitionType(TPartitionType::kHashAutoKeys, 1));
    list->append(TPartitionType(TPartitionType::kPassThrough, 0));
}

int TAggregateInstance::isActiveForTC() {
    return getTransformationScope(0) == 2 ? 1 : 0;
}

// ---- rank ----

int TRankInstance::isTop(uint32_t partitionId) {
    // Only a stored 1 means top; an unset or different value gives 0.
    return instattr::intOf(getAttributeRoot(partitionId), RANK_TOP) == 1 ? 1 : 0;
}

int TRankInstance::NumberOfRanks(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), INSTAGG_RANK_COUNT);
}

int TRankInstance::useCaseComparison(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), RANK_CASE_SENSITIVE);
}

int TRankInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), INSTAGG_RANK_TRACING);
}

int TRankInstance::getTransformationScope(uint32_t) {
    return instattr::ownScopeOf(readAttributes(), RANK_SCOPE);
}

// Uses the same walk as the aggregator's lists, with missing ports asserted. The result may be
// null and is the caller's to free.
InstaggPortList* TRankInstance::getRankPorts() {
    return portsOfExpressions(TEvalObject::EXPR_RANKPORT, true);
}

// ---- external procedure ----

TExternalProcInstance::QVEnumExternalProcType TExternalProcInstance::GetProcType(uint32_t partitionId) {
    // The stored number is cast without a range check, so a value outside the enumeration reaches
    // the caller as it is.
    return static_cast<QVEnumExternalProcType>(instattr::intOf(getAttributeRoot(partitionId), EP_TYPE));
}

QvUString TExternalProcInstance::GetModuleOrProgID(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), EP_MODULE);
}

QvUString TExternalProcInstance::GetProcName(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), EP_PROCEDURE);
}

QvUString TExternalProcInstance::GetRuntimeLocation(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), EP_RUNTIME_LOCATION);
}

QvUString TExternalProcInstance::GetConfigFile(uint32_t partitionId) {
    return instattr::textOf(getAttributeRoot(partitionId), EP_CONFIG_FILE);
}

int TExternalProcInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::intOf(getAttributeRoot(partitionId), EP_TRACING);
}

// Has no partition argument: the answer applies to the procedure as a whole.
int TExternalProcInstance::isPartitionable() {
    return instattr::intOf(readAttributes(), EP_PARTITIONABLE);
}

// Callers have to test for -1 before they use the result as an index.
int TExternalProcInstance::getFirstQVPropIndex(uint32_t partitionId) {
    return GetProcType(partitionId) == EP_VEXMORIANT ? -1 : 1;
}

// Sets the edit flags of every property according to the procedure type. Null props means the
// instance's own properties; if those or their list are missing, nothing is changed and 0 is
// returned.
int TExternalProcInstance::preEditProps(TRepInitProps* props) {
    const int type = instattr::intOf(readAttributes(), EP_TYPE);
    if (props == nullptr) props = m_initProps.get();
    if (!QVASSERT(props != nullptr) || !QVASSERT(props->getProps() != nullptr)) return 0;
    const uint32_t firstUserIndex = getFirstUserPropIndex();
    for (TRepInitProp* property : *props->getProps()) {
        if (!QVASSERT(property != nullptr)) continue;
        // Flags are cleared before the index test, so that user properties end up with none and
        // flags set under an earlier procedure type do not linger.
        property->clearEditFlags();
        // Indexes below the first user index belong to the procedure itself. With a first user
        // index of 3, properties 1 and 2 get flags and 3 onwards stay clear.
        if (property->m_index >= firstUserIndex) continue;
        if (type == EP_VEXMORIANT) {
            property->m_editFlags[kTypeTwoFlag] = 1;
        } else {
            for (int f : kOtherFlags) property->m_editFlags[f] = 1;
        }
    }
    return 1;
}

// Returns 1 when found and 0 when not. The instance's error is set only if the lookup gave a text,
// so a 0 may come without a message.
int TExternalProcInstance::canFindInitProperty(const QvUString& name, TRepInitProp*& property) {
    QvUString error;
    if (widgetrules::findInitProperty(m_initProps.get(), name, property, error)) return 1;
    if (!error.isEmpty()) setError(error);
    return 0;
}

// Success is 0 and failure -1, the reverse of canFindInitProperty. Any non-zero result of the
// helper is folded into -1.
int TExternalProcInstance::iUpdateInitPropertyValue(const QvUString& name, const QvUString& value) {
    QvUString error;
    if (widgetrules::updateInitPropertyValue(m_initProps.get(), name, value, error) == 0) return 0;
    if (!error.isEmpty()) setError(error);
    return -1;
}
