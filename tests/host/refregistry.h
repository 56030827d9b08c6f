#pragma once
// What the walks over the class registry need to know about classes that are created by id but
// never archived: writing one is reported and an archive naming one fails to read. Their own
// tests check that; the walks that round-trip every class leave them out.

#include <cstring>

#include "reposit/platform/serial/tobject.h"

inline bool refIsNeverArchived(const TRuntimeClass* rc) {
    // The query records assert on writing; the interface wrappers report any attempt.
    static const char* const kNames[] = {"TQueryDep", "TQueryMultiVerDep", "TQuerySingleVerDep", "SDKRep",
                                         "SDKRoot"};
    for (const char* name : kNames)
        if (std::strcmp(name, rc->getClassName()) == 0) return true;
    return false;
}
