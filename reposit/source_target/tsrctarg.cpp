#include "reposit/source_target/tsrctarg.h"

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/repository/repbase.h"

int TRepTable::changeAttribute(const QvUChar* /*value*/, TRepObjectAttr* /*attribute*/,
                               uint32_t /*attributeId*/, TRepObjectAttr* /*root*/) {
    // The table's attribute rules come with the table model; until then every change is refused.
    qvassert(__FILE__, __LINE__);
    return -1;
}

void TRepSourceTarget::initNRTSFlags(int force) {
    if (m_nrtsInitialized && !force) return;
    TRepositoryBase* repository = getRepository();
    if (!QVASSERT(repository != nullptr)) return;
    NRTS* registry = repository->getDbTypeRegistry();
    if (!QVASSERT(registry != nullptr)) return;
    const unsigned kind = getNRTSSrcType();
    QVASSERT(registry->getNRTSFlags(getDbType(), getDbSubType(), kind, m_nrtsHas, m_nrtsInfo, m_nrtsEdit) == 0);
    QVASSERT(registry->getNRTSDbtyp2WidgetAttrs(getDbType(), getDbSubType(), kind, m_nrtsWidgetAttrs) == 0);
    m_nrtsInitialized = 1;
}

void TRepSourceTarget::resetNRTSFlags() {
    m_nrtsHas = m_nrtsInfo = m_nrtsEdit = 0;
    m_nrtsWidgetAttrs.clear();
    m_nrtsInitialized = 0;
}
