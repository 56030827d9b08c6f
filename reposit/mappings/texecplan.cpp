/*
 * Keeps instances in levels whose slots are created on first use; levels count from 1 when filling
 * and from 0 when reading, so what goes in at level 1 comes out at index 0.
 */
#include "reposit/mappings/texecplan.h"

#include "reposit/platform/assert/qvassert.h"

TExecutionPlan::TExecutionPlan(uint32_t maxLevels) : m_maxLevels(maxLevels) {
    m_levels.resize(maxLevels);
}

TExecutionPlan::~TExecutionPlan() = default;

void TExecutionPlan::addInstanceAtLevel(uint32_t level, TWidgetInstance* instance) {
    // With three levels, 1 to 3 are accepted; 0 or 4 fails the assertion and the instance is not
    // placed.
    if (!QVASSERT(level != 0 && level <= m_maxLevels)) return;
    std::unique_ptr<Level>& slot = m_levels[level - 1];
    if (!slot) {
        slot = std::make_unique<Level>();
        slot->level = static_cast<int32_t>(level);
    }
    slot->add(instance);
}

int TExecutionPlan::addInstanceWithInstance(TWidgetInstance* instance, TWidgetInstance* placed) {
    for (const std::unique_ptr<Level>& slot : m_levels) {
        if (!slot || !slot->contains(placed)) continue;
        // The result is 0 even when instance was already on that level, where add changes nothing.
        slot->add(instance);
        return 0;
    }
    return -1;
}

RWTValOrderedVector<TWidgetInstance*>* TExecutionPlan::getInstancesAtLevel(uint32_t index) const {
    if (!QVASSERT(index < m_maxLevels)) return nullptr;
    const std::unique_ptr<Level>& slot = m_levels[index];
    if (!slot || slot->instances.isEmpty()) return nullptr;
    auto* out = new RWTValOrderedVector<TWidgetInstance*>(64);
    for (TWidgetInstance* i : slot->instances) out->append(i);
    return out;
}
