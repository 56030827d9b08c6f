/*
 * load collects its status in rc, which starts at 0, and returns it.
 */
#include "reposit/kit/store.h"

int TKit::load() {
    int rc = 0;
    if (this == nullptr) rc = -1;
    return rc;
}
