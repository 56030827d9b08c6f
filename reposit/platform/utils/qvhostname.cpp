#include "reposit/platform/utils/qvhostname.h"

#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace {
std::string hostName() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
    return std::string(buf);
}
}  // namespace

QvUString QvGetCurrentComputerName() {
    return QvUString(hostName().c_str());
}

// Every saved object records the machine that saved it, and a resolver round trip per save would
// dominate a large save (and stall it whenever name service is slow), so the canonical name is
// resolved once per host name and kept.
QvUString QvGetCurrentComputerFullyQualifiedName() {
    const std::string name = hostName();
    if (name.empty()) return QvUString();
    static std::mutex guard;
    static std::string resolvedFor, resolved;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (name == resolvedFor) return QvUString(resolved.c_str());
    }
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string canonical = name;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname && *found->ai_canonname) canonical = found->ai_canonname;
        freeaddrinfo(found);
    }
    std::lock_guard<std::mutex> lock(guard);
    resolvedFor = name;
    resolved = canonical;
    return QvUString(canonical.c_str());
}
