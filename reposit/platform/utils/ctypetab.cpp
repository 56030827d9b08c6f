#include "reposit/platform/utils/ctypetab.h"

#include <cstddef>

namespace {

constexpr QvCTypeInfo kCTypes[] = {
    {CTYPE_CHAR, "char", 1, 1},       {CTYPE_WCHAR, "wchar", 2, 2},        {CTYPE_SHORT, "short", 2, 2},
    {CTYPE_LONG, "long", 4, 4},       {CTYPE_BIGINT, "bigint", 8, 8},      {CTYPE_FLOAT, "float", 4, 4},
    {CTYPE_DOUBLE, "double", 8, 8},   {CTYPE_DECIMAL, "decimal", 1, 1},    {CTYPE_DATETIME, "datetime", 8, 8},
    {CTYPE_BINARY, "binary", 1, 1},
};

struct DataTypeRow {
    int dataType;  // ODBC-style type code
    unsigned cType;
};

// Decimal and numeric (2, 3) are chosen by precision, outside this table.
constexpr DataTypeRow kDataTypes[] = {
    {1, CTYPE_CHAR},       // char
    {12, CTYPE_CHAR},      // varchar
    {-1, CTYPE_CHAR},      // long varchar
    {-8, CTYPE_WCHAR},     // wide char
    {-9, CTYPE_WCHAR},     // wide varchar
    {-10, CTYPE_WCHAR},    // wide long varchar
    {4, CTYPE_LONG},       // integer
    {5, CTYPE_SHORT},      // smallint
    {-6, CTYPE_SHORT},     // tinyint
    {-7, CTYPE_SHORT},     // bit
    {-5, CTYPE_BIGINT},    // bigint
    {7, CTYPE_FLOAT},      // real
    {6, CTYPE_DOUBLE},     // float
    {8, CTYPE_DOUBLE},     // double
    {9, CTYPE_DATETIME},   // datetime
    {10, CTYPE_DATETIME},  // time
    {11, CTYPE_DATETIME},  // timestamp
    {91, CTYPE_DATETIME},  // date
    {92, CTYPE_DATETIME},  // time
    {93, CTYPE_DATETIME},  // timestamp
    {-2, CTYPE_BINARY},    // binary
    {-3, CTYPE_BINARY},    // varbinary
    {-4, CTYPE_BINARY},    // long varbinary
};

// Digits a double carries exactly.
constexpr int kDoubleDigits = 15;

}  // namespace

const QvCTypeInfo* CRTSGetCTypeInfo(unsigned cType) {
    for (const QvCTypeInfo& row : kCTypes)
        if (row.cType == cType) return &row;
    return nullptr;
}

unsigned CRTSGetCDatatype(int dataType, int /*unused*/, int precision, int /*scale*/, int highPrecision) {
    if (dataType == 2 || dataType == 3)
        return precision > kDoubleDigits && highPrecision ? CTYPE_DECIMAL : CTYPE_DOUBLE;
    for (const DataTypeRow& row : kDataTypes)
        if (row.dataType == dataType) return row.cType;
    return CTYPE_UNKNOWN;
}

unsigned CRTSGetCTypeLength(unsigned cType, int precision) {
    const QvCTypeInfo* info = CRTSGetCTypeInfo(cType);
    if (info == nullptr) return 0;
    const unsigned p = precision > 0 ? static_cast<unsigned>(precision) : 0;
    switch (cType) {
        case CTYPE_CHAR:
        case CTYPE_BINARY:
            return p;
        case CTYPE_WCHAR:
            return 2 * p;
        case CTYPE_DECIMAL:
            return p + 2;  // sign and decimal point
        default:
            return info->size;
    }
}
