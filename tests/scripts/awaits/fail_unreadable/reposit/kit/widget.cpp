#include "reposit/platform/assert/qvawaits.h"

// The ledger cannot say what this one waits for.
int grow(const char* what) {
    return REPOSIT_AWAITS(what), -1;
}
