#include "reposit/mappings/loadmap.h"

#include "reposit/instances/twinst.h"
#include "reposit/platform/assert/qvassert.h"

TLoaderMapping* TLoaderMapping::getExpandedMapping(int build) {
    if (m_expandedMapping == nullptr && build) qvassert(__FILE__, __LINE__);
    return m_expandedMapping;
}

void TLoaderMapping::setExpandedMapping(TLoaderMapping* expanded) {
    if (m_expandedMapping != nullptr && m_expandedMapping != expanded)
        m_expandedMapping->m_unexpandedMapping = nullptr;
    m_expandedMapping = expanded;
    if (expanded != nullptr) expanded->m_unexpandedMapping = this;
}

void TLoaderMapping::deleteExpandedMapping() {
    if (m_unexpandedMapping != nullptr && m_unexpandedMapping->m_expandedMapping == this)
        m_unexpandedMapping->m_expandedMapping = nullptr;
    m_unexpandedMapping = nullptr;
}

void TLoaderMapping::setWidgetDependencyPointers() {
    qvassert(__FILE__, __LINE__);
}

TWidgetInstance* TLoaderMapping::getWidgetInstance(uint32_t instanceId) const {
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance && instance->getObjectId() == instanceId) return instance;
    return nullptr;
}

TWidgetInstance* TLoaderMapping::findInstanceByName(const QvUString& name, uint32_t widgetType) const {
    for (TWidgetInstance* instance : m_widgetInstances)
        if (instance && instance->getObjectType() == widgetType && instance->getInstanceName().equalsIgnoreCase(name))
            return instance;
    return nullptr;
}
