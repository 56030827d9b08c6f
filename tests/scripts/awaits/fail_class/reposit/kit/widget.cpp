/*
 * countTeeth names TGear to REPOSIT_AWAITS, then answers -1 through the comma operator.
 */
#include "reposit/kit/gear.h"
#include "reposit/platform/assert/qvawaits.h"

int countTeeth() {
    return REPOSIT_AWAITS("TGear"), -1;
}
