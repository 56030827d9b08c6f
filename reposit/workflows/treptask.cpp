#include "reposit/workflows/treptask.h"

#include "reposit/platform/assert/qvassert.h"

int TRepTask::deepFetch(unsigned /*flags*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int TRepTask::updateObject(const TUpdateObjectContext* /*context*/) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

void TRepTask::propagateParentID(uint32_t /*parentId*/, uint32_t /*parentVersion*/, int /*flag*/) {
    qvassert(__FILE__, __LINE__);
}

void TRepTask::propagateRefTime(uint32_t /*refTime*/) {
    qvassert(__FILE__, __LINE__);
}
