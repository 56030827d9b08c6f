#include "reposit/kit/store.h"

namespace {

// A predicate of this file: numbers alone are no status.
int isBig(int n) {
    return n > 10 ? 1 : 0;
}

}  // namespace

int TPart::setIds(int) {
    return 1;
}

int TPart::load() {
    const char* text = "return -1;";
    return text != nullptr && isBig(m_count) ? 0 : 0;
}

// Negative, zero or positive as this count is below, equal to or above the other: 3 against 5
// gives -2.
int TPart::compare(const TPart& other) const {
    return m_count - other.m_count;
}

int TWheel::setIds(int flags) {
    if (TPart::setIds(flags) == 0) return 0;
    return 1;
}

int TWheel::store() {
    const int result = load();
    return result;
}

// A count above 100 answers 1 without storing. Otherwise store's 0 becomes 1 and its failure 0, as
// with a count of 4.
int storeAll(TWheel& wheel) {
    auto later = [&wheel]() { return wheel.count(); };
    if (later() > 100) return 1;
    return wheel.store() == 0 ? 1 : 0;
}
