#include "reposit/instances/allinst1.h"

#include "reposit/dimensional_erp/tsapflow.h"
#include "reposit/instances/twinst.h"
#include "reposit/object/tobjattr.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/serial/qvfields.h"
#include "reposit/platform/serial/qvkindblock.h"
#include "reposit/transformations/twidget.h"

// Every kind writes a block of its own below its base class's, empty unless the kind names
// fields in s_kindFields.
#define QV_INSTANCE_KIND_ARCHIVE_IMPL(ClassName, BaseName) \
    void ClassName::serialize(QvArchive& ar) const {       \
        BaseName::serialize(ar);                           \
        qvWriteKindBlock(ar, *this);                       \
    }                                                      \
    void ClassName::deserialize(QvArchive& ar, TObject*) { \
        BaseName::deserialize(ar, nullptr);                \
        qvReadKindBlock(ar, *this);                        \
    }

// The class record of a kind: class id, base, display name and archive block.
#define QV_INSTANCE_KIND_RECORD(ClassName, BaseName, classId, displayName) \
    QV_IMPLEMENT_SERIAL(ClassName, BaseName, classId)                      \
    QvUString ClassName::getObjectTypeName() const {                       \
        return QvUString(displayName);                                     \
    }                                                                      \
    QV_INSTANCE_KIND_ARCHIVE_IMPL(ClassName, BaseName)

// A kind without fields of its own also copies as the base does.
#define QV_INSTANCE_KIND_IMPL(ClassName, BaseName, classId, displayName) \
    QV_INSTANCE_KIND_RECORD(ClassName, BaseName, classId, displayName)   \
    void ClassName::bitwiseCopy(const TRepositObject* source) {          \
        copyInstanceFields<ClassName>(source);                           \
    }

QV_INSTANCE_KIND_IMPL(TSourceInstance, TWidgetInstance, 229, u"Source")
QV_INSTANCE_KIND_IMPL(TDataDrivenInstance, TWidgetInstance, 241, u"Update Strategy")
QV_INSTANCE_KIND_IMPL(TExpressionInstance, TWidgetInstance, 234, u"Expression")
QV_INSTANCE_KIND_IMPL(TSPInstance, TWidgetInstance, 231, u"Stored Procedure")
QV_INSTANCE_KIND_IMPL(TSeqInstance, TWidgetInstance, 232, u"Sequence Generator")
QV_INSTANCE_KIND_IMPL(TExternalProcInstance, TWidgetInstance, 240, u"External Procedure")
QV_INSTANCE_KIND_IMPL(TAggregateInstance, TWidgetInstance, 238, u"Aggregator")
QV_INSTANCE_KIND_IMPL(TLookupInstance, TWidgetInstance, 233, u"Lookup")
QV_INSTANCE_KIND_IMPL(TRouterInstance, TWidgetInstance, 249, u"Router")
QV_INSTANCE_KIND_IMPL(TRankInstance, TAggregateInstance, 239, u"Rank")
QV_INSTANCE_KIND_IMPL(TMappletInstance, TWidgetInstance, 244, u"Mapplet")
QV_INSTANCE_KIND_IMPL(TInputInstance, TWidgetInstance, 246, u"Mapplet Input")
QV_INSTANCE_KIND_IMPL(TOutputInstance, TWidgetInstance, 247, u"Mapplet Output")
QV_INSTANCE_KIND_IMPL(TActiveExternalProcInstance, TExternalProcInstance, 248, u"Active External Procedure")
QV_INSTANCE_KIND_IMPL(TMQDSQInstance, TWidgetInstance, 250, u"MQ Source Qualifier")
QV_INSTANCE_KIND_IMPL(TSorterInstance, TWidgetInstance, 416, u"Sorter")
QV_INSTANCE_KIND_IMPL(TTransControlInstance, TWidgetInstance, 424, u"Transaction Control")
// Kinds with fields of their own copy them in their bitwiseCopy, beside their rules.
QV_INSTANCE_KIND_RECORD(TTargetInstance, TWidgetInstance, 230, u"Target")
QV_INSTANCE_KIND_RECORD(TDataSrcQualInstance, TWidgetInstance, 235, u"Source Qualifier")
QV_INSTANCE_KIND_RECORD(TJoinerInstance, TWidgetInstance, 236, u"Joiner")
QV_INSTANCE_KIND_RECORD(TFilterInstance, TWidgetInstance, 237, u"Filter")
QV_INSTANCE_KIND_RECORD(TNormalInstance, TWidgetInstance, 242, u"Normalizer")
QV_INSTANCE_KIND_RECORD(TXMLDSQInstance, TWidgetInstance, 243, u"XML Source Qualifier")
QV_INSTANCE_KIND_RECORD(TERPDSQInstance, TWidgetInstance, 245, u"ERP Source Qualifier")
QV_INSTANCE_KIND_RECORD(TSDKDSQInstance, TWidgetInstance, 422, u"SDK Source Qualifier")
QV_INSTANCE_KIND_RECORD(TMGExternalProcInstance, TWidgetInstance, 426, u"Custom Transformation")

// ---- the kinds' own archive fields ----

namespace {
// The flow is the qualifier's alone, and points back at it.
void writeFlow(QvArchive& ar, const TERPDSQInstance& dsq, short tag) {
    ar.writeObject(tag, dsq.getProgramFlowInfo());
}
void readFlow(QvArchive& ar, TERPDSQInstance& dsq) {
    // A second flow would free the first, which what was read since may point into.
    if (dsq.getProgramFlowInfo() != nullptr) {
        qvFailRead(ar);
        return;
    }
    // A null leaves the instance without a flow, as when the field is absent.
    auto* flow = ar.readOwnedObject<TERPDSQProgramFlowInfo>(QV_RUNTIME_CLASS(TERPDSQProgramFlowInfo));
    if (flow == nullptr) return;
    flow->setERPDSQInstance(&dsq);
    dsq.setProgramFlowInfo(flow);
}
bool hasNoFlow(const TERPDSQInstance& dsq) {
    return dsq.getProgramFlowInfo() == nullptr;
}
constexpr QvFieldOps<TERPDSQInstance> kFlowOps{&writeFlow, &readFlow, &hasNoFlow};
}  // namespace

const QvField<TTargetInstance> TTargetInstance::s_kindFields[1] = {
    {0, &TTargetInstance::m_targetLoadOrder},
};

const QvField<TDataSrcQualInstance> TDataSrcQualInstance::s_kindFields[2] = {
    qvRefs<&TDataSrcQualInstance::m_sourceInstances>(0, qvIfNotEmpty),
    {1, &TDataSrcQualInstance::m_archivedWord},
};

// The list is the joiner's, its objects are not: they are references, each claimed by its owner.
const QvField<TJoinerInstance> TJoinerInstance::s_kindFields[2] = {
    qvRefs<&TJoinerInstance::m_archivedList>(0, qvIfNotEmpty),
    {1, &TJoinerInstance::m_archivedWord},
};

const QvField<TERPDSQInstance> TERPDSQInstance::s_kindFields[3] = {
    {0, &kFlowOps, qvIfNotEmpty},
    qvRefs<&TERPDSQInstance::m_sourceInstances>(1, qvIfNotEmpty),
    {2, &TERPDSQInstance::m_archivedWord},
};

#define QV_INSTANCE_NOT_PARTITIONABLE_IMPL(ClassName) \
    int ClassName::isPartitionable(uint32_t) {        \
        qvassert(__FILE__, __LINE__);                 \
        return 0;                                     \
    }                                                 \
    void ClassName::setIsPartitionValue(int) {        \
        qvassert(__FILE__, __LINE__);                 \
    }

QV_INSTANCE_NOT_PARTITIONABLE_IMPL(TDataSrcQualInstance)
QV_INSTANCE_NOT_PARTITIONABLE_IMPL(TNormalInstance)
QV_INSTANCE_NOT_PARTITIONABLE_IMPL(TXMLDSQInstance)
QV_INSTANCE_NOT_PARTITIONABLE_IMPL(TMappletInstance)
QV_INSTANCE_NOT_PARTITIONABLE_IMPL(TERPDSQInstance)
QV_INSTANCE_NOT_PARTITIONABLE_IMPL(TMQDSQInstance)

// ---- generated source qualifiers: the definition decides, and a qualifier without one counts
// as generated ----

namespace {
int generatedOrUnbound(const TRepTable* definition) {
    return definition == nullptr ? 1 : definition->isGeneratedDSQ();
}

// Whether a normalizer was generated for a VSAM source: such a normalizer carries that source's
// id. Reported when the definition is not a normalizer.
int isVSAMNormalizer(const TRepTable* definition) {
    const auto* normalizer = dynamic_cast<const TNormalWidget*>(definition);
    if (!QVASSERT(normalizer != nullptr)) return 0;
    return normalizer->m_assocSourceId != 0 ? 1 : 0;
}
}  // namespace

int TNormalInstance::isGeneratedDSQ() const {
    return m_widget == nullptr ? 1 : isVSAMNormalizer(m_widget);
}

uint32_t TNormalInstance::getExtensionType() const {
    return isVSAMNormalizer(m_widget) ? 78 : 0;
}

int TXMLDSQInstance::isGeneratedDSQ() const {
    return generatedOrUnbound(m_widget);
}

int TMQDSQInstance::isGeneratedDSQ() const {
    return generatedOrUnbound(m_widget);
}

int TSDKDSQInstance::isGeneratedDSQ() const {
    return generatedOrUnbound(m_widget);
}

// ---- classification ----

namespace {
int allinst1IsKind(const TWidgetInstance* instance, const TRuntimeClass* kind) {
    return instance->IsKindOf(kind);
}

// The activity of a mapplet for transaction control is the mapplet transformation's.
int mappletActiveForTC(const TWidgetInstance* instance) {
    auto* mapplet = dynamic_cast<TMappletWidget*>(instance->getWidget());
    return QVASSERT(mapplet != nullptr) ? mapplet->isActiveForTC() : 0;
}

int isActiveInOwnRight(TWidgetInstance* instance) {
    return allinst1IsKind(instance, QV_RUNTIME_CLASS(TAggregateInstance)) ||
                   allinst1IsKind(instance, QV_RUNTIME_CLASS(TRankInstance)) ||
                   allinst1IsKind(instance, QV_RUNTIME_CLASS(TJoinerInstance)) ||
                   allinst1IsKind(instance, QV_RUNTIME_CLASS(TSorterInstance))
               ? 1
               : 0;
}

// The rules the two activity predicates share, from the aggregator rule on.
int sharedActivity(TWidgetInstance* instance) {
    if (isActiveInOwnRight(instance)) return instance->isActiveForTC();
    if (TGlobalInstanceFunctions::isDSQ(instance)) return 1;
    if (allinst1IsKind(instance, QV_RUNTIME_CLASS(TMappletInstance))) return mappletActiveForTC(instance);
    if (allinst1IsKind(instance, QV_RUNTIME_CLASS(TActiveExternalProcInstance))) return 1;
    return 0;
}
}  // namespace

int TGlobalInstanceFunctions::isDSQ(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    static const TRuntimeClass* const kQualifiers[] = {
        QV_RUNTIME_CLASS(TDataSrcQualInstance), QV_RUNTIME_CLASS(TERPDSQInstance),
        QV_RUNTIME_CLASS(TXMLDSQInstance), QV_RUNTIME_CLASS(TSDKDSQInstance),
        QV_RUNTIME_CLASS(TMQDSQInstance)};
    for (const TRuntimeClass* kind : kQualifiers)
        if (allinst1IsKind(instance, kind)) return 1;
    if (allinst1IsKind(instance, QV_RUNTIME_CLASS(TNormalInstance))) {
        const auto* normalizer = dynamic_cast<const TNormalWidget*>(instance->getWidget());
        return normalizer != nullptr && normalizer->m_assocSourceId != 0 ? 1 : 0;
    }
    return 0;
}

int TGlobalInstanceFunctions::isDataActive(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    if (auto* custom = dynamic_cast<TMGExternalProcInstance*>(instance))
        return custom->getGenerateTrans(0) != 1 && custom->getTransformationScope(0) == 2 ? 1 : 0;
    return sharedActivity(instance);
}

int TGlobalInstanceFunctions::isActiveForTC(TWidgetInstance* instance) {
    if (!QVASSERT(instance != nullptr)) return 0;
    if (allinst1IsKind(instance, QV_RUNTIME_CLASS(TTransControlInstance))) return 1;
    if (allinst1IsKind(instance, QV_RUNTIME_CLASS(TMGExternalProcInstance))) return instance->isActiveForTC();
    return sharedActivity(instance);
}

#undef QV_INSTANCE_KIND_ARCHIVE_IMPL
#undef QV_INSTANCE_KIND_RECORD
#undef QV_INSTANCE_KIND_IMPL
#undef QV_INSTANCE_NOT_PARTITIONABLE_IMPL
