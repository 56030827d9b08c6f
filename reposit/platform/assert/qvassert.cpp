/*
 * Sends failed checks through one process-wide handler held in an atomic, so it can be swapped
 * while other threads report; qvAwaits prints the awaited name first, then takes the same path.
 */
#include "reposit/platform/assert/qvassert.h"
#include "reposit/platform/assert/qvawaits.h"

#include <atomic>
#include <cstdio>

namespace {
void defaultHandler(const char* file, int line) {
    // A report with no line carries its whole text in place of the file.
    if (line <= 0)
        std::fprintf(stderr, "assertion failed: %s\n", file ? file : "?");
    else
        std::fprintf(stderr, "assertion failed: %s:%d\n", file ? file : "?", line);
}
std::atomic<QvAssertHandler> g_assertHandler{&defaultHandler};
}  // namespace

int qvassert(const char* file, int line) {
    // Never null: the slot starts at defaultHandler, and qvSetAssertHandler stores that in place
    // of null.
    QvAssertHandler h = g_assertHandler.load(std::memory_order_acquire);
    h(file, line);
    return 0;
}

QvAssertHandler qvSetAssertHandler(QvAssertHandler handler) {
    return g_assertHandler.exchange(handler ? handler : &defaultHandler, std::memory_order_acq_rel);
}

int qvAwaits(const char* what, const char* file, int line) {
    std::fprintf(stderr, "not built yet: %s\n", what ? what : "?");
    return qvassert(file, line);
}
