// Heap accounting for a benchmark's memory counters. It replaces the program's operator new and
// delete, which cannot be inline: include it in one file of a program only.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Every operator new of the process (the library's, the
// XML parser's, the host's; not SQLite's own malloc) counted by its usable size, the bytes live
// now and their high-water mark since the last reset.
namespace benchheap {
inline std::atomic<size_t> g_live{0};
inline std::atomic<size_t> g_peak{0};

inline void noteTaken(void* p) {
    const size_t size = malloc_usable_size(p);
    const size_t now = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
inline void* take(size_t n, size_t align = 0) noexcept {
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (std::max<size_t>(n, 1) + align - 1) / align * align)
                  : std::malloc(std::max<size_t>(n, 1));
    if (p != nullptr) noteTaken(p);
    return p;
}
// Kept out of line: inlined into operator delete, the compiler would pair its free with a new.
[[gnu::noinline]] inline void give(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
inline size_t live() {
    return g_live.load(std::memory_order_relaxed);
}
inline size_t peak() {
    return g_peak.load(std::memory_order_relaxed);
}
inline void resetPeak() {
    g_peak.store(live(), std::memory_order_relaxed);
}
}  // namespace benchheap

void* operator new(size_t n) {
    if (void* p = benchheap::take(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = benchheap::take(n)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, std::align_val_t a) {
    if (void* p = benchheap::take(n, static_cast<size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) {
    if (void* p = benchheap::take(n, static_cast<size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return benchheap::take(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return benchheap::take(n);
}
void operator delete(void* p) noexcept {
    benchheap::give(p);
}
void operator delete[](void* p) noexcept {
    benchheap::give(p);
}
void operator delete(void* p, size_t) noexcept {
    benchheap::give(p);
}
void operator delete[](void* p, size_t) noexcept {
    benchheap::give(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    benchheap::give(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    benchheap::give(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    benchheap::give(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    benchheap::give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    benchheap::give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    benchheap::give(p);
}
