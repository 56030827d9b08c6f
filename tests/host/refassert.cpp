/*
 * Gathers failed assertions in one static list while a scope is alive. The constructor swaps in
 * the recording handler, remembers the one it replaced and empties the list; the destructor undoes
 * both. All scopes share the list, so a nested scope wipes what the outer one had gathered.
 */
#include "tests/host/refassert.h"

namespace {
std::vector<RefAssertReport>& recorded() {
    static std::vector<RefAssertReport> reports;
    return reports;
}

void recordAssert(const char* file, int line) {
    // A null file becomes an empty string, as a std::string cannot be built from null.
    recorded().push_back({file ? file : "", line});
}
}  // namespace

RefAssertScope::RefAssertScope() : m_previous(qvSetAssertHandler(&recordAssert)) {
    recorded().clear();
}

RefAssertScope::~RefAssertScope() {
    qvSetAssertHandler(m_previous);
    recorded().clear();
}

size_t RefAssertScope::count() const {
    return recorded().size();
}

const std::vector<RefAssertReport>& RefAssertScope::reports() const {
    return recorded();
}

std::string RefAssertScope::sites() const {
    std::string out;
    for (const RefAssertReport& report : recorded())
        out += report.file + ":" + std::to_string(report.line) + "\n";
    return out;
}

void RefAssertScope::clear() {
    recorded().clear();
}
