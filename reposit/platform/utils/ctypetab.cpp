/*
 * Holds the constant tables that link native type codes, C datatypes and transformation datatypes,
 * with the functions that search them. A native code leads either to a C datatype, which gives the
 * size in a buffer, or to a transformation datatype, which gives name, flags, precision and scale.
 * Searches are linear and take the first matching row. Nothing here changes after start, so
 * returned row and name pointers stay valid.
 */
#include "reposit/platform/utils/ctypetab.h"

#include <cstddef>

namespace {

// For char, wchar, decimal and binary the size here is not the length of a value;
// CRTSGetCTypeLength works that out from the precision.
constexpr QvCTypeInfo kCtypetabCTypes[] = {
    {CTYPE_CHAR, "char", 1, 1},     {CTYPE_WCHAR, "wchar", 2, 2},     {CTYPE_SHORT, "short", 2, 2},
    {CTYPE_LONG, "long", 4, 4},     {CTYPE_BIGINT, "bigint", 8, 8},   {CTYPE_FLOAT, "float", 4, 4},
    {CTYPE_DOUBLE, "double", 8, 8}, {CTYPE_DECIMAL, "decimal", 1, 1}, {CTYPE_DATETIME, "datetime", 8, 8},
    {CTYPE_BINARY, "binary", 1, 1},
};

// Maps one native code to one C datatype; several codes may share a datatype, so the table cannot
// be read backwards to a single code.
struct DataTypeRow {
    int dataType;  // ODBC-style type code
    unsigned cType;
};

// Decimal and numeric (2, 3) are chosen by precision, outside this table.
constexpr DataTypeRow kCtypetabDataTypes[] = {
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

// Transformation datatypes. Precision and scale are fixed where the flags say so, else the
// largest allowed (0: no bound of the type's own).
struct PortTypeRow {
    int code;
    const char16_t* name;
    unsigned flags;
    int precision;
    int scale;
};

// For types whose precision and scale both come from the table rather than from the field.
constexpr unsigned kFixed = PRTS_FIXED_SCALE | PRTS_FIXED_PRECISION;

// Codes and names are each unique, so a search by either finds one row. The name serves both for
// display by code and for lookup by PRTSGetDataType, so changing one changes which texts are
// recognised.
constexpr PortTypeRow kCtypetabPortTypes[] = {
    {12, u"string", PRTS_FIXED_SCALE, 104857600, 0},
    {-9, u"nstring", PRTS_FIXED_SCALE, 104857600, 0},
    {-1, u"text", PRTS_FIXED_SCALE, 104857600, 0},
    {-10, u"ntext", PRTS_FIXED_SCALE, 104857600, 0},
    {4, u"integer", kFixed | PRTS_NUMERIC_DISPLAY_FORMAT, 10, 0},
    {5, u"small integer", kFixed | PRTS_NUMERIC_DISPLAY_FORMAT, 10, 0},
    {-5, u"bigint", kFixed | PRTS_NUMERIC_DISPLAY_FORMAT, 19, 0},
    {7, u"real", kFixed | PRTS_NUMERIC_DISPLAY_FORMAT, 7, 0},
    {8, u"double", kFixed | PRTS_NUMERIC_DISPLAY_FORMAT, 15, 0},
    {3, u"decimal", PRTS_NUMERIC_DISPLAY_FORMAT, 28, 28},
    {11, u"date/time", kFixed | PRTS_HAS_DISPLAY_FORMAT, 29, 9},
    {-2, u"binary", PRTS_FIXED_SCALE, 104857600, 0},
};

// Native (ODBC-style) type to the transformation datatype it travels as.
constexpr int kNativeToPort[][2] = {
    {1, 12},  {12, 12}, {-1, -1}, {-8, -9}, {-9, -9}, {-10, -10}, {4, 4},   {5, 5},  {-6, 5},
    {-7, 5},  {-5, -5}, {7, 7},   {6, 8},   {8, 8},   {2, 3},     {3, 3},   {9, 11}, {10, 11},
    {11, 11}, {91, 11}, {92, 11}, {93, 11}, {-2, -2}, {-3, -2},   {-4, -2},
};

// Shared by the lookups by code; null means the code has no row, and each caller turns that into
// its own failure answer.
const PortTypeRow* portType(int code) {
    for (const PortTypeRow& row : kCtypetabPortTypes)
        if (row.code == code) return &row;
    return nullptr;
}

// Digits a double carries exactly.
constexpr int kDoubleDigits = 15;

}  // namespace

const QvCTypeInfo* CRTSGetCTypeInfo(unsigned cType) {
    for (const QvCTypeInfo& row : kCtypetabCTypes)
        if (row.cType == cType) return &row;
    return nullptr;
}

unsigned CRTSGetCDatatype(int dataType, int /*unused*/, int precision, int /*scale*/, int highPrecision) {
    // Decimal storage needs both a precision above 15 and the caller's highPrecision. Precision 18
    // gives CTYPE_DECIMAL with it and CTYPE_DOUBLE without; precision 15 gives CTYPE_DOUBLE either
    // way.
    if (dataType == 2 || dataType == 3)
        return precision > kDoubleDigits && highPrecision ? CTYPE_DECIMAL : CTYPE_DOUBLE;
    for (const DataTypeRow& row : kCtypetabDataTypes)
        if (row.dataType == dataType) return row.cType;
    return CTYPE_UNKNOWN;
}

unsigned CRTSGetCTypeLength(unsigned cType, int precision) {
    const QvCTypeInfo* info = CRTSGetCTypeInfo(cType);
    if (info == nullptr) return 0;
    // A negative precision counts as 0. As p came from an int, doubling it or adding 2 below still
    // fits in an unsigned.
    const unsigned p = precision > 0 ? static_cast<unsigned>(precision) : 0;
    switch (cType) {
        case CTYPE_CHAR:
        case CTYPE_BINARY:
            return p;
        case CTYPE_WCHAR:
            // Two bytes for each character, so precision 10 takes 20.
            return 2 * p;
        case CTYPE_DECIMAL:
            // Precision 28 takes 30 bytes.
            return p + 2;  // sign and decimal point
        default:
            // Fixed-size kinds ignore the precision: a long takes 4 bytes whatever is passed.
            return info->size;
    }
}

int PRTSGetDataType(int& dataType, const QvUString& name) {
    for (const PortTypeRow& row : kCtypetabPortTypes)
        if (qvUStricmp(name.c_str(), row.name) == 0) {
            dataType = row.code;
            return 0;
        }
    // dataType is left as it was when no name matches.
    return -1;
}

// Several native types may fold into one: 1 and 12 both give 12, and tinyint and bit both give 5,
// small integer. An unlisted type returns -1 and leaves dataType alone.
int PRTSGetWidgetDataType(int nativeType, int& dataType) {
    for (const auto& row : kNativeToPort)
        if (row[0] == nativeType) {
            dataType = row[1];
            return 0;
        }
    return -1;
}

int PRTSGetTypeName(int dataType, QvUString& name) {
    const PortTypeRow* row = portType(dataType);
    // Unlike the other lookups this one overwrites its output on failure, leaving an empty name
    // beside the -1.
    name = row ? QvUString(row->name) : QvUString();
    return row ? 0 : -1;
}

// Points into the constant table, so the caller must not free it; null for an unknown code.
const QvUChar* PRTSGetTypeNameWV(int dataType) {
    const PortTypeRow* row = portType(dataType);
    return row ? row->name : nullptr;
}

int PRTSIsFlagSet(int dataType, unsigned flag) {
    const PortTypeRow* row = portType(dataType);
    // An unknown code and a clear flag both answer 0. Given several flags at once, one matching
    // bit is enough for 1.
    return row && (row->flags & flag) ? 1 : 0;
}

int PRTSGetPrecision(int dataType, int& precision) {
    const PortTypeRow* row = portType(dataType);
    if (!row) return -1;
    // Whether this is the fixed value or the upper limit depends on PRTS_FIXED_PRECISION: 28 is
    // the most a decimal may have, while 19 is what a bigint has.
    precision = row->precision;
    return 0;
}

int PRTSGetScale(int dataType, int& scale) {
    const PortTypeRow* row = portType(dataType);
    if (!row) return -1;
    // Read it like the precision, with PRTS_FIXED_SCALE: date/time is fixed at 9, decimal may go
    // up to 28.
    scale = row->scale;
    return 0;
}
