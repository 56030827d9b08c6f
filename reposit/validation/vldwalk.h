#pragma once
// The walk along a mapping's pipelines that the instance and mapplet rules share: depth first,
// every instance entered once, with the record of what was entered kept by the thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "reposit/instances/widginst.h"
#include "reposit/platform/assert/qvassert.h"

namespace vldwalk {

// What a walk keeps while it runs, kept by the thread from one walk to the next: a walk over a
// large mapping then neither allocates a node per instance entered nor hands a large block back
// to the system at its end, which made the next walk fault every page in again. The instances
// entered are an open-addressed table of pointers, emptied slot by slot, so a short walk costs
// what it enters however large an earlier walk made the table.
class WalkScratch {
  public:
    // False when the instance was entered already; it must not be null.
    bool enter(const TWidgetInstance* instance) {
        if ((m_used.size() + 1) * 2 > m_slots.size()) grow();
        size_t at = slotOf(instance);
        if (m_slots[at] == instance) return false;
        m_slots[at] = instance;
        m_used.push_back(at);
        return true;
    }
    void clear() {
        for (size_t at : m_used) m_slots[at] = nullptr;
        m_used.clear();
        stack.clear();
    }
    // The instances being walked, each with the position of the next neighbour to follow.
    std::vector<std::pair<TWidgetInstance*, size_t>> stack;

  private:
    // The slot holding the instance, or the empty slot where it belongs.
    size_t slotOf(const TWidgetInstance* instance) const {
        const size_t mask = m_slots.size() - 1;
        size_t at =
            static_cast<size_t>((reinterpret_cast<uintptr_t>(instance) >> 4) * 0x9E3779B97F4A7C15ull >>
                                (64 - m_bits)) &
            mask;
        while (m_slots[at] != nullptr && m_slots[at] != instance) at = (at + 1) & mask;
        return at;
    }
    void grow() {
        std::vector<const TWidgetInstance*> held;
        held.reserve(m_used.size());
        for (size_t at : m_used) held.push_back(m_slots[at]);
        m_bits = m_slots.empty() ? 6 : m_bits + 1;
        m_slots.assign(size_t{1} << m_bits, nullptr);
        m_used.clear();
        for (const TWidgetInstance* instance : held) {
            const size_t at = slotOf(instance);
            m_slots[at] = instance;
            m_used.push_back(at);
        }
    }

    std::vector<const TWidgetInstance*> m_slots;
    std::vector<size_t> m_used;  // the slots filled, in the order entered
    unsigned m_bits = 0;
};

// The thread's scratch while no walk of the thread holds it; a walk begun inside another (none
// is today) gets one of its own.
class WalkLease {
  public:
    WalkLease() {
        static thread_local WalkScratch shared;
        static thread_local bool held = false;
        if (!held) {
            held = true;
            m_held = &held;
            m_scratch = &shared;
        } else {
            m_own = std::make_unique<WalkScratch>();
            m_scratch = m_own.get();
        }
    }
    ~WalkLease() {
        m_scratch->clear();
        if (m_held != nullptr) *m_held = false;
    }
    WalkLease(const WalkLease&) = delete;
    WalkLease& operator=(const WalkLease&) = delete;
    WalkScratch& operator*() const { return *m_scratch; }

  private:
    WalkScratch* m_scratch = nullptr;
    std::unique_ptr<WalkScratch> m_own;
    bool* m_held = nullptr;
};

// Depth first from start through the lists next() gives, in list order. An instance whose list is
// empty asks deadEnd, which reports and answers true to end the walk with -1. Every instance is
// entered once: a diamond is walked once, a cycle ends where it closes, and the first dead end
// met is the one a plain recursive walk would report.
template <class Next, class DeadEnd>
[[nodiscard]] inline int walkOnce(TWidgetInstance* start, Next next, DeadEnd deadEnd) {
    const WalkLease lease;
    WalkScratch& entered = *lease;
    std::vector<std::pair<TWidgetInstance*, size_t>>& stack = entered.stack;
    auto enter = [&](TWidgetInstance* i) {
        if (!entered.enter(i)) return true;
        const RWTValOrderedVector<TWidgetInstance*>* list = next(i);
        if (list == nullptr || list->isEmpty()) return !deadEnd(i);
        stack.emplace_back(i, 0);
        return true;
    };
    if (!QVASSERT(start != nullptr)) return 0;
    if (!enter(start)) return -1;
    while (!stack.empty()) {
        auto& [instance, at] = stack.back();
        const RWTValOrderedVector<TWidgetInstance*>* list = next(instance);
        if (list == nullptr || at >= list->entries()) {
            stack.pop_back();
            continue;
        }
        TWidgetInstance* n = (*list)[at++];
        if (n == nullptr) continue;
        if (!enter(n)) return -1;
    }
    return 0;
}

}  // namespace vldwalk
