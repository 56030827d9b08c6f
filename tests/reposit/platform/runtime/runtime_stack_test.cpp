#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reposit/platform/runtime/nebmemory.h"
#include "reposit/platform/runtime/nebstack.h"

namespace {

// The calling thread's lowest usable stack address as the thread library reports it.
uintptr_t reportedStackLow() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    size_t guard = 0;
    const bool known =
        pthread_attr_getstack(&attr, &addr, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    return known ? reinterpret_cast<uintptr_t>(addr) + guard : 0;
}

struct Bounds {
    uintptr_t taken = 0;
    uintptr_t reported = 0;
};

void* boundsOnThread(void* arg) {
    auto* bounds = static_cast<Bounds*>(arg);
    bounds->taken = nebStackLow();
    bounds->reported = reportedStackLow();
    return nullptr;
}

Bounds boundsOfAThreadWithStack(size_t stackSize) {
    Bounds bounds;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &boundsOnThread, &bounds);
    pthread_attr_destroy(&attr);
    if (rc == 0) pthread_join(thread, nullptr);
    return bounds;
}

}  // namespace

// The first thread's bounds are worked out without the thread library's slow path; they must be
// the ones it reports, and another thread, started after them, must get its own.
TEST(StackBounds, EveryThreadTakesTheLowEndOfItsOwnStack) {
    const uintptr_t first = nebStackLow();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first, reportedStackLow());
    EXPECT_EQ(first, nebStackLow());
    EXPECT_LT(first, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    for (size_t stackSize : {size_t(64) * 1024, size_t(1024) * 1024}) {
        const Bounds other = boundsOfAThreadWithStack(stackSize);
        ASSERT_NE(other.reported, 0u) << stackSize;
        EXPECT_EQ(other.taken, other.reported) << stackSize;
        EXPECT_NE(other.taken, first) << stackSize;
    }
}

// Bringing a buffer's pages in early never changes what it holds, whatever its size or alignment.
TEST(NebPrefault, KeepsWhatTheBufferHolds) {
    for (size_t size : {size_t(0), size_t(4096), size_t(300 * 1024 + 7), size_t(2 * 1024 * 1024)}) {
        for (size_t offset : {size_t(0), size_t(1)}) {
            std::vector<unsigned char> buffer(size + offset);
            for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 31 + 7);
            const std::vector<unsigned char> before = buffer;
            nebPrefault(buffer.data() + offset, size);
            EXPECT_EQ(buffer, before) << size << " bytes at offset " << offset;
        }
    }
    nebPrefault(nullptr, 1 << 20);  // nothing to bring in
}
