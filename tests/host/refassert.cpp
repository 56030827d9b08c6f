#include "tests/host/refassert.h"

namespace {
std::vector<RefAssertReport>& recorded() {
    static std::vector<RefAssertReport> reports;
    return reports;
}

void recordAssert(const char* file, int line) {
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

void RefAssertScope::clear() {
    recorded().clear();
}
