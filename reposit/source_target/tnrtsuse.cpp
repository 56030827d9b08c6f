#include "reposit/source_target/tnrtsuse.h"

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"

// The registry's native-type catalogue is not part of the library yet: every question is
// reported and answered "not found".

int tblGetNativeType(NRTS*, unsigned&, unsigned, const QvUString&, int*) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int tblGetBestNativeType(NRTS*, int, unsigned, unsigned&) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int tblGetFlagValue(NRTS*, unsigned, unsigned, int, int& value) {
    qvassert(__FILE__, __LINE__);
    value = -1;
    return 0;
}

int tblConvertNativeType(NRTS*, unsigned, unsigned&, unsigned) {
    qvassert(__FILE__, __LINE__);
    return -1;
}

int tblGetNativeTypeName(NRTS*, unsigned, QvUString&) {
    qvassert(__FILE__, __LINE__);
    return -1;
}
