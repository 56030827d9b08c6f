/*
 * The derived step runs the base step first and answers 0 if that does.
 */
#include "reposit/kit/store.h"

int TBase::fixDependencies(int) {
    return 1;
}

int TDerived::fixDependencies(int engine) {
    if (!TBase::fixDependencies(engine)) return 0;
    return 1;
}
