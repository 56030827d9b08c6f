/*
 * Answers questions about a type code by range and equality tests, and keeps the high-precision
 * switch as a thread-local 0 or 1 that changes only through initIsHighPrecisionMode.
 */
#include "reposit/platform/expr/xtype.h"

namespace {
// Per thread, so that parsers on different threads never see each other's mode.
thread_local int t_highPrecision = 0;
}  // namespace

int XType::isCDataType() const {
    return ((m_code >= XTYPE_SMALLINT && m_code <= XTYPE_NSTRING) || m_code == XTYPE_NULL) ? 1 : 0;
}

int XType::isNumeric(int withDecimal) const {
    switch (m_code) {
        case XTYPE_SMALLINT:
        case XTYPE_INTEGER:
        case XTYPE_REAL:
        case XTYPE_DOUBLE:
            return 1;
        default:
            return (withDecimal && isDecimal()) ? 1 : 0;
    }
}

int XType::isString(int withWide) const {
    if (m_code == XTYPE_STRING) return 1;
    return (withWide && m_code == XTYPE_NSTRING) ? 1 : 0;
}

// An undescribed type, code -1, gives 1020 when nullForOther is set and -1 when it is 0.
int XType::toCDataType(int nullForOther) const {
    if (isCDataType() || !nullForOther) return m_code;
    return XTYPE_NULL;
}

void XType::initIsHighPrecisionMode(int isTransformation, int highPrecision) {
    t_highPrecision = (isTransformation && highPrecision) ? 1 : 0;
}

int XType::isHighPrecisionMode() {
    return t_highPrecision;
}
