#pragma once
// The C datatypes in which a column's values travel between the repository's clients and the
// engine, and how a transformation datatype code (the ODBC-style type of a column) maps to one.
// A fixed table of ours: the codes are stored with every column, so they never change.

#include <cstdint>

// C datatype codes.
enum : unsigned {
    CTYPE_UNKNOWN = 0,
    CTYPE_CHAR = 1,      // 8-bit text, length = precision
    CTYPE_WCHAR = 2,     // 16-bit text, length = precision
    CTYPE_SHORT = 3,     // 16-bit integer
    CTYPE_LONG = 4,      // 32-bit integer
    CTYPE_BIGINT = 5,    // 64-bit integer
    CTYPE_FLOAT = 6,     // 32-bit floating point
    CTYPE_DOUBLE = 7,    // 64-bit floating point
    CTYPE_DECIMAL = 8,   // high-precision decimal, held as text of precision + 2 characters
    CTYPE_DATETIME = 9,  // date and time
    CTYPE_BINARY = 10,   // bytes, length = precision
};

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
