// The mapplet instance's questions about the mapplet it stands for, and the readers of the router,
// active external procedure and transaction control instances.

#include "reposit/instances/allinst1.h"
#include "reposit/instances/instattrread.h"
#include "reposit/instances/twinst.h"
#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tfield.h"
#include "reposit/transformations/allwidg1.h"

namespace {

constexpr uint32_t kDSQWidgetType = 3;

// Whether a qualifier of the mapplet overrides its query: through its own override reader.
int overridesQuery(TWidgetInstance& qualifier) {
    if (auto* plain = dynamic_cast<TDataSrcQualInstance*>(&qualifier))
        return plain->getSQLOverride().isEmpty() ? 0 : 1;
    if (auto* erp = dynamic_cast<TERPDSQInstance*>(&qualifier))
        return erp->getSQLOverride().isEmpty() ? 0 : 1;
    QVASSERT(!"a qualifier of another kind");
    return 0;
}

}  // namespace

// ---- mapplet ----

int TMappletInstance::isSource() {
    auto* mapplet = dynamic_cast<TMappletWidget*>(m_widget);
    if (!QVASSERT(mapplet != nullptr)) return 0;
    return mapplet->isSource();
}

int TMappletInstance::getERPDSQInstances(RWTValOrderedVector<TWidgetInstance*>& out) {
    if (!QVASSERT(m_mapping != nullptr)) return 0;
    // The mapping this instance sits in, not the mapplet behind it.
    m_mapping->getInstancesOfType(out, kERPDSQWidgetType);
    if (out.isEmpty()) return 0;
    QVASSERT(out.entries() == 1);
    return 1;
}

int TMappletInstance::hasSQLOverride() {
    auto* mapplet = dynamic_cast<TMappletWidget*>(m_widget);
    if (!QVASSERT(mapplet != nullptr) || !QVASSERT(mapplet->getMapping() != nullptr)) return 0;
    const TLoaderMapping& inner = *mapplet->getMapping();
    int result = 0;
    for (const uint32_t widgetType : {kDSQWidgetType, kERPDSQWidgetType}) {
        RWTValOrderedVector<TWidgetInstance*> qualifiers;
        inner.getInstancesOfType(qualifiers, widgetType);
        // Every qualifier is asked, not only up to the first that overrides.
        for (TWidgetInstance* qualifier : qualifiers)
            if (QVASSERT(qualifier != nullptr) && overridesQuery(*qualifier)) result = 1;
    }
    return result;
}

int TMappletInstance::numberOfDisconnectedOutputPorts() {
    if (!QVASSERT(m_widget != nullptr)) return 0;
    RWTValOrderedVector<TTableField*> ports;
    // A source's, target's or transformation's field list answers no failure (the base's is a misuse report).
    (void)m_widget->getAllFields(ports, 1);
    for (TTableField* port : ports) port->m_marker = nullptr;
    if (m_dependencies) {
        for (const TWidgetDependency* link : *m_dependencies) {
            if (link->m_fromInstanceId != m_instanceId) continue;
            TTableField* from = link->getFromField();
            if (QVASSERT(from != nullptr)) from->m_marker = this;
        }
    }
    int count = 0;
    for (const TTableField* port : ports)
        if (!port->isDeleted() && port->isOutputField() && port->m_marker == nullptr) ++count;
    return count;
}

// ---- router, active external procedure, transaction control ----

int TRouterInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, 1);
}

void TActiveExternalProcInstance::getValidPartitionTypes(RWTValOrderedVector<TPartitionType>* list,
                                                         uint32_t groupId, int, int, int) {
    TWidgetInstance::getValidPartitionTypes(list, groupId, 0, 0, 0);
}

QvUString TTransControlInstance::getTransControlExpression(uint32_t partitionId) {
    return instattr::text(*this, partitionId, 1);
}

int TTransControlInstance::getInstTracingLevel(uint32_t partitionId) {
    return instattr::integer(*this, partitionId, 2);
}
