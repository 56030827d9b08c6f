#include "reposit/platform/runtime/nebstack.h"

#include <pthread.h>

uintptr_t nebStackLow() {
    thread_local uintptr_t low = [] {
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
    }();
    return low;
}
