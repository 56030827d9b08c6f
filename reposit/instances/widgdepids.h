#pragma once
// The four ids of a widget link (TWidgetDependency) are plain members written in several places.
// An instance of many links finds a duplicate among them through an index by those ids
// (TWidgetInstance::addDependency), which it trusts only while no held link's ids have been
// written since it was built: every write of the ids of a link that may be held calls
// linkIdsChanged(), and the next add builds its index anew.

#include <atomic>
#include <cstdint>

namespace widgdepids {

inline std::atomic<uint64_t> g_writes{0};

// A link's ids are about to be (or have just been) written.
inline void linkIdsChanged() {
    g_writes.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t linkIdWrites() {
    return g_writes.load(std::memory_order_relaxed);
}

}  // namespace widgdepids
