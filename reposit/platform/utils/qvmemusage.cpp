#include "reposit/platform/utils/qvmemusage.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The kernel's own estimate of what can be had without swapping counts as free: buffers and page
// cache would otherwise make a quiet machine look full.
int qvReadMeminfoPercent() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return 0;
    unsigned long long total = 0;
    unsigned long long available = 0;
    char line[256];
    // The two lines come first; a bounded number of lines is read whatever the file holds.
    for (int i = 0; i < 64 && std::fgets(line, sizeof line, file) != nullptr; ++i) {
        unsigned long long value = 0;
        if (std::sscanf(line, "MemTotal: %llu", &value) == 1) total = value;
        if (std::sscanf(line, "MemAvailable: %llu", &value) == 1) available = value;
        if (total != 0 && available != 0) break;
    }
    std::fclose(file);
    if (total == 0 || available > total) return 0;
    return static_cast<int>((total - available) * 100 / total);
}

std::atomic<QvMemoryUsageFn> g_memoryUsageReader{nullptr};

}  // namespace

int QvGetSystemMemoryUsagePercent() {
    QvMemoryUsageFn reader = g_memoryUsageReader.load();
    const int percent = reader != nullptr ? reader() : qvReadMeminfoPercent();
    return percent < 0 ? 0 : (percent > 100 ? 100 : percent);
}

QvMemoryUsageFn qvSetMemoryUsageReader(QvMemoryUsageFn reader) {
    return g_memoryUsageReader.exchange(reader);
}
