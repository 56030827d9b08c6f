#include "reposit/dbtypes/nrts.h"

#include "reposit/platform/assert/qvassert.h"

// The catalogue that answers these is built from the database-type tables; until it exists the
// questions are reported and answered with failure.

unsigned NRTS::getDBType(const QvUString& /*name*/, int /*unused*/) {
    qvassert(__FILE__, __LINE__);
    return kUnknownType;
}

unsigned NRTS::getDbSubTypeFromName(unsigned /*dbType*/, const QvUString& /*name*/) {
    qvassert(__FILE__, __LINE__);
    return kUnknownType;
}

int NRTS::isFlagSet(int /*dataType*/, int /*flag*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}
