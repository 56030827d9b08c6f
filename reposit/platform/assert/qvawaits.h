#pragma once
#include "reposit/platform/assert/qvassert.h"

// A member whose body needs a part of the library that is not built yet. It reports like a failed
// check and evaluates to 0, and the caller then returns its own failure value: never an answer
// that lets its caller go on as if the case were simply absent. The awaited name is a string
// literal naming a class ("TRepSessionExtension") or a member
// ("TRepSessionExtension::isPartitionable"); scripts/awaits lists every use as the ledger of what
// is not built yet, and fails once the awaited class or member exists, so the placeholder is built
// in the same change.
int qvAwaits(const char* what, const char* file, int line);
#define REPOSIT_AWAITS(what) qvAwaits("" what "", __FILE__, __LINE__)

// A base-class default that every derived kind overrides: reaching it is a caller's mistake,
// reported as such. Not a placeholder, so scripts/awaits does not list it.
#define REPOSIT_BASE_DEFAULT() qvassert(__FILE__, __LINE__)
