#include "reposit/platform/runtime/nebstack.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "reposit/platform/runtime/nebmemory.h"

namespace {

// The stack limit up to which the kernel keeps every other mapping out of the process's first
// stack: it places them at least this far below the stack's top. Under a larger or unlimited
// limit a neighbour may cut the stack short, which only the thread library's answer sees.
constexpr rlim_t kMaxPlainLimit = 128u * 1024u * 1024u;

// What the thread library reports. Exact, but for the process's first thread it reads the whole
// memory map of the process (a millisecond or more).
uintptr_t reportedStackLow() {
    uintptr_t result = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        size_t guard = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            pthread_attr_getguardsize(&attr, &guard);
            result = reinterpret_cast<uintptr_t>(addr) + guard;
        }
        pthread_attr_destroy(&attr);
    }
    return result;
}

// The same answer for the process's first thread, without the memory map. The kernel puts the
// program's file name at the very top of that stack, followed only by a null word that ends on a
// page boundary; the stack may grow from there down by its limit. 0 when the layout is not that
// (a program started through the dynamic loader, an emulator) or the limit lets neighbours in.
uintptr_t firstThreadStackLow() {
    const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    const uintptr_t page = getauxval(AT_PAGESZ);
    rlimit limit{};
    if (name == nullptr || page == 0 || getrlimit(RLIMIT_STACK, &limit) != 0 ||
        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMaxPlainLimit) {
        return 0;
    }
    const uintptr_t end = reinterpret_cast<uintptr_t>(name) + std::strlen(name) + 1;
    const uintptr_t top = end + sizeof(void*);
    // Checked before the word is read: it then lies in the page that holds the name's end.
    if (top % page != 0) return 0;
    uintptr_t word = 0;
    std::memcpy(&word, reinterpret_cast<const void*>(end), sizeof word);
    if (word != 0) return 0;
    const uintptr_t size = static_cast<uintptr_t>(limit.rlim_cur) & ~(page - 1);
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (size >= top || here >= top || here < top - size) return 0;
    return top - size;
}

}  // namespace

uintptr_t nebStackLow() {
    thread_local uintptr_t low = [] {
        const uintptr_t first = gettid() == getpid() ? firstThreadStackLow() : 0;
        return first != 0 ? first : reportedStackLow();
    }();
    return low;
}

// ---- memory about to be filled ----

namespace {

// Below this a buffer takes few faults: the call would cost as much as it saves.
constexpr size_t kPrefaultMin = 256 * 1024;

}  // namespace

void nebPrefault(void* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (data == nullptr || size < kPrefaultMin) return;
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || (page & (page - 1)) != 0) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    // A refusal (an old kernel, memory that cannot be populated) leaves the pages to fault in as
    // they are written, as without the call.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}
