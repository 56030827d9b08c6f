#pragma once
// The instances of one load-order group to start at level 1, then at level 2, and so on.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "reposit/platform/collections/rwtordvec.h"

class TWidgetInstance;

class TExecutionPlan {
  public:
    explicit TExecutionPlan(uint32_t maxLevels);
    ~TExecutionPlan();
    // A plan owns its level lists: it is never copied, so no list is freed twice.
    TExecutionPlan(const TExecutionPlan&) = delete;
    TExecutionPlan& operator=(const TExecutionPlan&) = delete;

    uint32_t getMaxLevels() const { return m_maxLevels; }
    // level counts from 1; the instance goes there once.
    void addInstanceAtLevel(uint32_t level, TWidgetInstance* instance);
    // Puts instance at the first level that holds placed: 0, or -1 when none does.
    [[nodiscard]] int addInstanceWithInstance(TWidgetInstance* instance, TWidgetInstance* placed);
    // index counts from 0. A new list, the caller's, or null when the level is empty.
    RWTValOrderedVector<TWidgetInstance*>* getInstancesAtLevel(uint32_t index) const;

  private:
    struct Level {
        int32_t level;
        RWTValOrderedVector<TWidgetInstance*> instances{4};  // instances not owned
        // Membership of instances, kept once the level is wide (and then of all of them): a wide
        // level would otherwise make its filling quadratic, while most levels, and every level of a
        // serial plan, hold one instance and a set each would only cost allocations.
        static constexpr size_t kIndexFrom = 8;
        std::unordered_set<const TWidgetInstance*> held;
        bool contains(const TWidgetInstance* instance) const {
            if (instances.entries() >= kIndexFrom) return held.count(instance) != 0;
            for (const TWidgetInstance* i : instances)
                if (i == instance) return true;
            return false;
        }
        bool add(TWidgetInstance* instance) {
            if (contains(instance)) return false;
            instances.append(instance);
            if (instances.entries() == kIndexFrom)
                held.insert(instances.begin(), instances.end());
            else if (instances.entries() > kIndexFrom)
                held.insert(instance);
            return true;
        }
    };
    uint32_t m_maxLevels;
    std::vector<std::unique_ptr<Level>> m_levels;  // null where a level has no instance
};
