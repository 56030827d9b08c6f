#include "reposit/platform/utils/qvhostname.h"

#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <cstring>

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

QvUString QvGetCurrentComputerFullyQualifiedName() {
    const std::string name = hostName();
    if (name.empty()) return QvUString();
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string canonical = name;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found) {
        if (found->ai_canonname && *found->ai_canonname) canonical = found->ai_canonname;
        freeaddrinfo(found);
    }
    return QvUString(canonical.c_str());
}
