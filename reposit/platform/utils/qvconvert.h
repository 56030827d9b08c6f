#pragma once
// Whether a value of one C datatype (the codes ports store and the expression layer hands out,
// 1001 to 1020) can be passed where another is expected. Each C datatype travels as an ODBC-style
// SQL type; the answer is a property of the two SQL types' families.

class QvConverterFactory {
  public:
    // 1 when a value of C datatype from converts to C datatype to; 0 when it does not or when either
    // code is not a C datatype.
    static int isConvertible(int from, int to);
    // The SQL type a C datatype travels as; 0 for a code outside the table.
    static int sqlTypeOf(int cDataType);
};
