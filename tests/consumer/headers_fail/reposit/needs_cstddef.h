#pragma once
// Uses size_t without including what declares it: the check must name this header.

inline size_t twice(size_t n) { return 2 * n; }
