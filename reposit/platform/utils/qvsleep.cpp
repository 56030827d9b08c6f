/*
 * Sends each pause through one atomic function pointer, which starts at the real sleep and can be
 * swapped while other threads call it.
 */
#include "reposit/platform/utils/qvsleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void realSleep(unsigned amount, int unit) {
    if (unit == kQvSleepSeconds)
        std::this_thread::sleep_for(std::chrono::seconds(amount));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(amount));
}

std::atomic<QvSleepFunction> s_sleep{&realSleep};

}  // namespace

void QvSleep(unsigned amount, int unit) {
    s_sleep.load()(amount, unit);
}

QvSleepFunction qvSetSleepFunction(QvSleepFunction function) {
    QvSleepFunction previous = s_sleep.exchange(function ? function : &realSleep);
    // The real pause is reported as null, so handing the result back restores it.
    return previous == &realSleep ? nullptr : previous;
}
