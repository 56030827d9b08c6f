// What a mapplet transformation asks of its mapping. The analyses, port building and revert of
// the mapping's children are the mapping's own work; until they are built here, those calls are
// reported and fail.

#include "reposit/instances/widgdep.h"
#include "reposit/mappings/loadmap.h"
#include "reposit/platform/assert/qvassert.h"
#include "reposit/source_target/tsrctarg.h"

void TLoaderMapping::cleanUpAnalyzeDependencies() {
    for (TWidgetDependency* dependency : m_analyzeDependencies) delete dependency;
    m_analyzeDependencies.clear();
}

void TLoaderMapping::markNonReusableWidgetsNew() {
    for (TRepTable* definition : m_usedObjects)
        if (definition != nullptr && !definition->isReusable()) definition->setNew(1);
}

int TLoaderMapping::validateMapping(zostream* /*log*/, int /*flag*/) {
    qvassert(__FILE__, __LINE__);  // mapping validation is not built yet
    return 0;
}

void TLoaderMapping::propagateParentID(uint32_t /*id*/, uint32_t /*version*/, int /*flag*/) {
    qvassert(__FILE__, __LINE__);  // not built yet
}

void TLoaderMapping::propagateRefTime(uint32_t /*time*/) {
    qvassert(__FILE__, __LINE__);  // not built yet
}

int TLoaderMapping::updateMappletWidget(int /*flag*/) {
    qvassert(__FILE__, __LINE__);  // mapplet port building is not built yet
    return -1;
}

int TLoaderMapping::doRevertChildren(TRevertManager* /*manager*/, TDepGraph* /*graph*/, int /*flag*/) {
    qvassert(__FILE__, __LINE__);  // not built yet: no child is reported as needing a revert
    return 0;
}

int TLoaderMapping::revertChildren(TRevertManager* /*manager*/, TDepGraph* /*graph*/,
                                   TDependency* /*dependency*/, uint32_t /*flags*/) {
    qvassert(__FILE__, __LINE__);  // not built yet
    return -1;
}

void TLoaderMapping::clearMappingShortcutForRevert() {
    qvassert(__FILE__, __LINE__);  // not built yet
}
