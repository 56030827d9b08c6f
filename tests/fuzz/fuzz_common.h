#pragma once
// What the fuzz targets share beyond libFuzzer's entry points.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fuzzcommon {

// A property a target checks on every input (a round trip, a bound): breaking it is a finding
// like a crash, so the input is kept and the run fails.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: property broken: %s\n", program_invocation_short_name, what);
        std::abort();
    }
}

}  // namespace fuzzcommon
