#pragma once
// The calling thread's remaining stack, for readers whose nesting follows their input (archives,
// expression texts): each level compares its frame with a floor taken when the read starts, and
// nesting that would eat into the reserve below it fails the read cleanly instead of overflowing
// a small thread stack.

#include <cstddef>
#include <cstdint>

// gcc says it builds with the address sanitizer through __SANITIZE_ADDRESS__, clang through
// __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEB_STACK_UNDER_ASAN 1
#endif
#endif

// Stack kept free below the deepest level, for what a level calls without nesting further
// (lookups, error texts). Sanitizers make frames larger.
#if defined(__SANITIZE_ADDRESS__) || defined(NEB_STACK_UNDER_ASAN)
constexpr size_t NEB_STACK_RESERVE = 24 * 1024;
#else
constexpr size_t NEB_STACK_RESERVE = 12 * 1024;
#endif

// The lowest usable address of the calling thread's stack (above its guard); 0 when it cannot
// be known.
uintptr_t nebStackLow();

// The address below which the calling thread keeps reserve bytes free; 0 when the stack's bounds
// cannot be known (nothing is then refused).
inline uintptr_t nebStackFloor(size_t reserve = NEB_STACK_RESERVE) {
    const uintptr_t low = nebStackLow();
    return low ? low + reserve : 0;
}

// True when the caller's frame has reached below floor.
__attribute__((always_inline)) inline bool nebStackExhausted(uintptr_t floor) {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}
