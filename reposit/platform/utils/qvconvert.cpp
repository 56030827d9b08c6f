#include "reposit/platform/utils/qvconvert.h"

namespace {

// SQL type codes the C datatypes travel as.
enum : int {
    SQL_SMALLINT = 5,
    SQL_INTEGER = 4,
    SQL_VARCHAR = 12,
    SQL_REAL = 7,
    SQL_DOUBLE = 8,
    SQL_BINARY = -2,
    SQL_TIMESTAMP = 11,
    SQL_DECIMAL = 3,
};

struct CTypeRow {
    int cDataType;
    int sqlType;
};

// 1009 is the 64-bit integer, which the expression layer treats as a decimal; 1020 is the type of
// NULL.
constexpr CTypeRow kQvconvertCTypes[] = {
    {1001, SQL_SMALLINT}, {1002, SQL_INTEGER}, {1003, SQL_VARCHAR},   {1004, SQL_REAL},
    {1005, SQL_DOUBLE},   {1006, SQL_BINARY},  {1007, SQL_TIMESTAMP}, {1008, SQL_DECIMAL},
    {1009, SQL_DECIMAL},  {1010, SQL_DECIMAL}, {1011, SQL_DECIMAL},   {1012, SQL_DECIMAL},
    {1013, SQL_DECIMAL},  {1014, SQL_VARCHAR}, {1020, SQL_DECIMAL},
};

enum Family { NONE, NUMBER, TEXT, DATE, BYTES };

Family familyOf(int sqlType) {
    switch (sqlType) {
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_REAL:
        case SQL_DOUBLE:
        case SQL_DECIMAL:
            return NUMBER;
        case SQL_VARCHAR:
            return TEXT;
        case SQL_TIMESTAMP:
            return DATE;
        case SQL_BINARY:
            return BYTES;
        default:
            return NONE;
    }
}

// Text converts to and from every family; the others only within their own.
constexpr bool kConvertible[5][5] = {
    //           NONE   NUMBER TEXT   DATE   BYTES
    /* NONE   */ {false, false, false, false, false},
    /* NUMBER */ {false, true, true, false, false},
    /* TEXT   */ {false, true, true, true, true},
    /* DATE   */ {false, false, true, true, false},
    /* BYTES  */ {false, false, true, false, true},
};

}  // namespace

int QvConverterFactory::sqlTypeOf(int cDataType) {
    for (const CTypeRow& row : kQvconvertCTypes)
        if (row.cDataType == cDataType) return row.sqlType;
    return 0;
}

int QvConverterFactory::isConvertible(int from, int to) {
    return kConvertible[familyOf(sqlTypeOf(from))][familyOf(sqlTypeOf(to))] ? 1 : 0;
}
