/*
 * save turns a load result of 0 into 1, anything else into 0.
 */
#include "reposit/kit/store.h"

int TKit::load() {
    return 0;
}

int TKit::save() {
    if (load() != 0) return 0;
    return 1;
}
