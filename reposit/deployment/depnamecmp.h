#pragma once
// The comparison of folder object names ignoring case that folder sorts and searches weigh
// pairwise.

#include <algorithm>
#include <cstddef>

#include "reposit/platform/i18n/qvustring.h"

// compareIgnoreCase's order (-1, 0, 1). Names in one folder share long prefixes: units already
// equal, and ASCII ones, need no trip through the case tables.
[[nodiscard]] inline int depCompareNamesIgnoringCase(const QvUString& a, const QvUString& b) {
    auto fold = [](QvUChar c) {
        if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<QvUChar>(c - u'A' + u'a') : c;
        return qvUFoldCase(c);
    };
    const QvUChar* x = a.c_str();
    const QvUChar* y = b.c_str();
    const size_t n = std::min(a.length(), b.length());
    for (size_t i = 0; i < n; ++i) {
        if (x[i] == y[i]) continue;
        const QvUChar fx = fold(x[i]), fy = fold(y[i]);
        if (fx != fy) return fx < fy ? -1 : 1;
    }
    return a.length() < b.length() ? -1 : (a.length() > b.length() ? 1 : 0);
}
