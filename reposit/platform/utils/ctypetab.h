#pragma once
// The C datatypes in which a column's values travel between the repository's clients and the
// engine, and how a transformation datatype code (the ODBC-style type of a column) maps to one;
// and the transformation datatypes themselves (PRTS*): their names, flags and fixed or maximum
// precision and scale. Fixed tables of ours: the codes are stored with every column and port,
// and the expression layer names the C datatypes by these numbers.

#include <cstdint>

#include "reposit/platform/i18n/qvustring.h"

// C datatype codes.
enum : unsigned {
    CTYPE_UNKNOWN = 0,
    CTYPE_SHORT = 1001,     // 16-bit integer
    CTYPE_LONG = 1002,      // 32-bit integer
    CTYPE_CHAR = 1003,      // 8-bit text, length = precision
    CTYPE_FLOAT = 1004,     // 32-bit floating point
    CTYPE_DOUBLE = 1005,    // 64-bit floating point
    CTYPE_BINARY = 1006,    // bytes, length = precision
    CTYPE_DATETIME = 1007,  // date and time
    CTYPE_DECIMAL = 1008,   // high-precision decimal, held as text of precision + 2 characters
    CTYPE_BIGINT = 1009,    // 64-bit integer; the expression layer sees it as a decimal
    CTYPE_WCHAR = 1014,     // 16-bit text, length = precision
};

// Flags of a transformation datatype (PRTSIsFlagSet).
enum : unsigned {
    PRTS_FIXED_SCALE = 2,
    PRTS_FIXED_PRECISION = 4,
    PRTS_HAS_DISPLAY_FORMAT = 16,
    PRTS_NUMERIC_DISPLAY_FORMAT = 32,
};

// The code of a transformation datatype name (ignoring case): 0, or -1 for an unknown name.
[[nodiscard]] int PRTSGetDataType(int& dataType, const QvUString& name);
// The transformation datatype a native (ODBC-style) type travels as: 0, or -1 when none.
[[nodiscard]] int PRTSGetWidgetDataType(int nativeType, int& dataType);
// The name of a transformation datatype: 0, or -1 (name emptied) for an unknown code.
[[nodiscard]] int PRTSGetTypeName(int dataType, QvUString& name);
// The same name as a constant text; null for an unknown code.
const QvUChar* PRTSGetTypeNameWV(int dataType);
// 1 when the datatype carries the flag (any of the bits given), else 0; 0 for an unknown code.
int PRTSIsFlagSet(int dataType, unsigned flag);
// The fixed precision (or the largest one, 0 meaning unbounded) of the datatype: 0, or -1.
[[nodiscard]] int PRTSGetPrecision(int dataType, int& precision);
// The fixed scale (or the largest one) of the datatype: 0, or -1.
[[nodiscard]] int PRTSGetScale(int dataType, int& scale);

struct QvCTypeInfo {
    unsigned cType;
    const char* name;
    unsigned size;       // bytes of one fixed-size value; 0 for the kinds sized by precision
    unsigned alignment;  // alignment of the value in a row buffer
};

// The row of a C datatype; null for a code outside the table.
const QvCTypeInfo* CRTSGetCTypeInfo(unsigned cType);

// The C datatype of a column of that datatype code and precision. Decimal and numeric columns
// travel as doubles up to 15 digits; above that as high-precision decimals only when
// highPrecision is non-zero (a session's override), else as doubles. Scale and the unused
// argument do not change the choice. CTYPE_UNKNOWN for a datatype code outside the table.
unsigned CRTSGetCDatatype(int dataType, int unused, int precision, int scale, int highPrecision);

// The bytes a value of that C datatype and precision takes in a row buffer; 0 when unknown.
unsigned CRTSGetCTypeLength(unsigned cType, int precision);
