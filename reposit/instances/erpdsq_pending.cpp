/*
 * Gathers each database type found among the qualifier's source instances once, in order of first
 * appearance; null instances and missing definitions are asserted and skipped, deleted ones still
 * count.
 */
#include "reposit/instances/twinst.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsource.h"

void TERPDSQInstance::getAllDbTypes(RWTValOrderedVector<uint32_t>& out) const {
    out.clear();
    for (TSourceInstance* instance : m_sourceInstances) {
        TRepTable* definition = instance ? instance->getWidget() : nullptr;
        if (!QVASSERT(definition != nullptr)) continue;
        const uint32_t type = definition->getDbType();
        if (!out.contains(type)) out.append(type);
    }
}
