/*
 * Builds a port pair only from four non-zero ids, so a pair made here does not start out with an
 * unset id.
 */
#include "reposit/transformations/mpltpair.h"

#include "reposit/platform/assert/qvassert.h"

std::unique_ptr<TMappletIOFldPair> TMappletIOFldPair::create(uint32_t inputPortId, uint32_t inputInstanceId,
                                                             uint32_t outputPortId,
                                                             uint32_t outputInstanceId) {
    if (!QVASSERT(inputPortId != 0 && inputInstanceId != 0 && outputPortId != 0 && outputInstanceId != 0))
        return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TMappletIOFldPair>(
        new TMappletIOFldPair(inputPortId, inputInstanceId, outputPortId, outputInstanceId));
}
