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

QvUString NRTS::getDBName(unsigned /*dbType*/) {
    qvassert(__FILE__, __LINE__);
    return QvUString();
}

int NRTS::isDBTypeValid(unsigned /*dbType*/, int /*side*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int NRTS::isDBSubTypeValid(unsigned /*dbType*/, unsigned /*subType*/, int /*side*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int NRTS::isPluginDbType(unsigned /*dbType*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int NRTS::isDataTypeValid(unsigned /*dbType*/, unsigned /*dataType*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}

int NRTS::isFldAttrValid(unsigned /*dbType*/, unsigned /*subType*/, unsigned /*attrId*/, int /*side*/) {
    qvassert(__FILE__, __LINE__);
    return 0;
}
