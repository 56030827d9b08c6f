/*
 * Both functions turn text into 1 or 0; null text gives 0, and readDelimiters then names splitList
 * to REPOSIT_AWAITS.
 */
#include "reposit/platform/assert/qvawaits.h"

int splitList(const char* text, int binary) {
    if (binary) return 0;
    return text != nullptr ? 1 : 0;
}

int readDelimiters(const char* text) {
    if (text == nullptr) return REPOSIT_AWAITS("splitList"), 0;
    return 1;
}
