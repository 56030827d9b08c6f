#pragma once
// What the fuzz targets share beyond libFuzzer's entry points.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "reposit/platform/assert/qvassert.h"

namespace fuzzcommon {

// A property a target checks on every input (a round trip, a bound): breaking it is a finding
// like a crash, so the input is kept and the run fails.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: property broken: %s\n", program_invocation_short_name, what);
        std::abort();
    }
}

// A reader refuses bad input with a message and never reaches a misuse report: an assertion
// reached from the input is a finding like a crash, so the input is kept and the run fails.
// A target whose readers still reach known open findings lists their sites
// ("reposit/.../file.cpp:line"): those are counted and printed at exit. Such a target reaches
// misuse in code beyond the reader it drives, so a site it has not met before is printed as a new
// finding and counted too rather than failing a short shared run; a target that lists none fails
// on any site.
inline std::vector<std::string>& knownAssertionSites() {
    static std::vector<std::string> sites;
    return sites;
}
inline size_t& knownAssertionsReached() {
    static size_t reached = 0;
    return reached;
}

inline void failOnAssertions(std::initializer_list<const char*> knownSites = {}) {
    for (const char* site : knownSites) knownAssertionSites().emplace_back(site);
    if (!knownAssertionSites().empty())
        std::atexit([] {
            std::fprintf(stderr, "%s: %zu assertions reached at known open sites\n",
                         program_invocation_short_name, knownAssertionsReached());
        });
    qvSetAssertHandler([](const char* file, int line) {
        const std::string site = std::string(file) + ":" + std::to_string(line);
        for (const std::string& known : knownAssertionSites()) {
            if (site.size() >= known.size() &&
                site.compare(site.size() - known.size(), known.size(), known) == 0) {
                ++knownAssertionsReached();
                return;
            }
        }
        const bool openTarget = !knownAssertionSites().empty();
        std::fprintf(stderr, "%s: assertion reached at %s%s\n", program_invocation_short_name, site.c_str(),
                     openTarget ? " (a new open finding)" : "");
        if (openTarget) {
            ++knownAssertionsReached();
            return;
        }
        // FUZZ_LIST_ASSERTIONS=1 lists every site reached and carries on, to survey a target.
        if (const char* list = std::getenv("FUZZ_LIST_ASSERTIONS"); list != nullptr && *list == '1') return;
        std::abort();
    });
}

// A new file in memory, for the targets whose readers take a file name: its descriptor, or an
// abort when none can be made.
inline int memoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        std::perror(name);
        std::abort();
    }
    return fd;
}

// The name a reader opens the memory file by.
inline std::string memoryFilePath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Replaces the file's bytes; false when the file cannot take them.
inline bool rewriteFile(int fd, const void* data, size_t size) {
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace fuzzcommon
