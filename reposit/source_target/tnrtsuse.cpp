#include "reposit/source_target/tnrtsuse.h"

#include "reposit/dbtypes/nrts.h"
#include "reposit/platform/assert/qvassert.h"

int tblGetNativeType(NRTS* registry, unsigned& nativeId, unsigned dbType, const QvUString& name, int* odbcType) {
    if (!QVASSERT(registry != nullptr)) return -1;
    return registry->getNativeType(nativeId, dbType, name.c_str(), odbcType, 0);
}

int tblGetBestNativeType(NRTS* registry, int odbcType, unsigned dbType, unsigned& nativeId) {
    if (!QVASSERT(registry != nullptr)) return -1;
    return registry->getBestNativeType(odbcType, dbType, nativeId, nullptr);
}

int tblGetFlagValue(NRTS* registry, unsigned dbType, unsigned nativeId, int flag, int& value) {
    if (!QVASSERT(registry != nullptr)) return 0;
    return registry->getFlagValue(dbType, nativeId, flag, value);
}

int tblConvertNativeType(NRTS* registry, unsigned nativeId, unsigned& converted, unsigned toDbType) {
    if (!QVASSERT(registry != nullptr)) return -1;
    return registry->convertNativeType(nativeId, converted, toDbType);
}

int tblGetNativeTypeName(NRTS* registry, unsigned nativeId, QvUString& name) {
    if (!QVASSERT(registry != nullptr)) return -1;
    return registry->getNativeTypeName(nativeId, name);
}
