// Heap accounting for a test program: replaces the program's operator new and delete (they cannot
// be inline), so include it in one file of a program only. Every allocation is counted by its
// usable size: the bytes live now and their high-water mark since the last resetPeak.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testheap {
inline std::atomic<size_t> g_live{0};
inline std::atomic<size_t> g_peak{0};

inline void* take(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t size = malloc_usable_size(p);
    const size_t now = g_live.fetch_add(size) + size;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
inline void* takeOrNull(size_t n) noexcept {
    try {
        return take(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Kept out of line: inlined into operator delete, the compiler would pair its free with a new.
[[gnu::noinline]] inline void give(void* p) noexcept {
    if (!p) return;
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
inline size_t live() {
    return g_live.load();
}
inline size_t peak() {
    return g_peak.load();
}
inline void resetPeak() {
    g_peak.store(g_live.load());
}
}  // namespace testheap

// Every form that allocates or frees without alignment, so that each pair meets the same functions.
void* operator new(size_t n) {
    return testheap::take(n);
}
void* operator new[](size_t n) {
    return testheap::take(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return testheap::takeOrNull(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return testheap::takeOrNull(n);
}
void operator delete(void* p) noexcept {
    testheap::give(p);
}
void operator delete[](void* p) noexcept {
    testheap::give(p);
}
void operator delete(void* p, size_t) noexcept {
    testheap::give(p);
}
void operator delete[](void* p, size_t) noexcept {
    testheap::give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    testheap::give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    testheap::give(p);
}
